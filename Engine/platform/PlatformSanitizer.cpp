#include "platform/PlatformSanitizer.h"
#include "platform/PlatformSystem.h"

#if defined(KZ_SANITIZE) || defined(KZ_SANITIZE_THREAD)
	#include <dlfcn.h>
	#include <link.h>
	#include <mutex>
	#include <string.h>
	#include <string>
	#include <unordered_set>
	#include <vector>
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

// Undefined behaviour ends the program as the address sanitizer's reports do: a report that only printed would
// leave a passing test with its output unread.
extern "C" KZ_EXPORT const char *__ubsan_default_options(void)
{
	return ("halt_on_error=1:print_stacktrace=1");
}

// Leaks inside the desktop bus library that SDL loads, and inside the GL driver.
extern "C" KZ_EXPORT const char *__lsan_default_suppressions(void)
{
	return ("leak:libdbus-1.so\nleak:swrast_dri.so\n");
}

#if defined(KZ_SANITIZE) || defined(KZ_SANITIZE_THREAD)

namespace
{
	struct LibraryWalk
	{
		const char					*ownFolder;
		std::vector<std::string>	names;
	};

	// The libraries kept so far. Each is opened once: the sanitizers' dlopen walks every loaded module and maps
	// and unmaps memory for each, so opening all of them on every call took most of a program's start and end.
	std::mutex keptLibraryMutex;
	std::unordered_set<std::string> keptLibraries;

	typedef void *OpenProc(const char *, int);

	OpenProc *FindLibraryOpen(void)
	{
		void *library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
		void *proc = (library) ? dlsym(library, "dlopen") : nullptr;
		return ((proc) ? reinterpret_cast<OpenProc *>(proc) : &dlopen);
	}

	int CollectLibrary(dl_phdr_info *info, size_t, void *cookie)
	{
		// The program's own modules and plug-ins come and go; everything else stays. Only collected here: opening
		// a library inside the loader's walk would walk the modules again for every one.
		LibraryWalk *walk = static_cast<LibraryWalk *>(cookie);
		const char *name = info->dlpi_name;
		if ((name) && (name[0] == '/') && (strncmp(name, walk->ownFolder, strlen(walk->ownFolder)) != 0))
		{
			walk->names.emplace_back(name);
		}

		return (0);
	}
}

void Platform::KeepOutsideLibrariesLoaded(void)
{
	LibraryWalk walk = {GetExecutableFolder(), {}};
	dl_iterate_phdr(&CollectLibrary, &walk);

	// Opening a loaded library again with no-delete marks it so for good; the handle is never closed. The C
	// library's own dlopen is called, past the sanitizer's: these calls load nothing, so it has nothing to learn
	// from them, and it would walk every module again for each.
	std::lock_guard<std::mutex> guard(keptLibraryMutex);
	static OpenProc *openLibrary = FindLibraryOpen();
	for (const std::string& name : walk.names)
	{
		if (keptLibraries.insert(name).second)
		{
			(*openLibrary)(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
		}
	}
}

#else

void Platform::KeepOutsideLibrariesLoaded(void)
{
}

#endif
