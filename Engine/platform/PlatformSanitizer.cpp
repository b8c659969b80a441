#include "platform/PlatformSanitizer.h"
#include "platform/PlatformSystem.h"

#if defined(KZ_SANITIZE) || defined(KZ_SANITIZE_THREAD)
	#include <dlfcn.h>
	#include <link.h>
	#include <string.h>
#endif

using namespace Kz;

// What the sanitizers are told about libraries outside this project. Every program of the build links this (the
// engine, the test programs and the benchmarks), so a program that a test starts reports exactly what the test
// program would. Other builds never call these.

// Mesa's software renderer runs threads with locking of its own.
extern "C" KZ_EXPORT const char *__tsan_default_suppressions(void)
{
	return ("race:swrast_dri.so\nmutex:swrast_dri.so\ndeadlock:swrast_dri.so\n");
}

// Leaks inside the desktop bus library that SDL loads, and inside the GL driver.
extern "C" KZ_EXPORT const char *__lsan_default_suppressions(void)
{
	return ("leak:libdbus-1.so\nleak:swrast_dri.so\n");
}

#if defined(KZ_SANITIZE) || defined(KZ_SANITIZE_THREAD)

namespace
{
	int KeepLibraryLoaded(dl_phdr_info *info, size_t, void *cookie)
	{
		// The program's own modules and plug-ins come and go; everything else stays. Opening a loaded library
		// again with no-delete marks it so for good; the handle is never closed.
		const char *ownFolder = static_cast<const char *>(cookie);
		const char *name = info->dlpi_name;
		if ((name) && (name[0] == '/') && (strncmp(name, ownFolder, strlen(ownFolder)) != 0))
		{
			dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
		}

		return (0);
	}
}

void Platform::KeepOutsideLibrariesLoaded(void)
{
	dl_iterate_phdr(&KeepLibraryLoaded, const_cast<char *>(GetExecutableFolder()));
}

#else

void Platform::KeepOutsideLibrariesLoaded(void)
{
}

#endif
