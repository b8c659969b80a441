#include "platform/PlatformSystem.h"

#include <SDL.h>
#include <cpuid.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Kz;

namespace
{
	int instanceLockFile = -1;
	char executableFolder[4096];
}

bool Platform::AcquireInstanceLock(const char *name)
{
	const char *folder = getenv("KZ_LOCK_DIR");
	if ((!folder) || (folder[0] == 0))
	{
		folder = getenv("XDG_RUNTIME_DIR");
	}

	if ((!folder) || (folder[0] == 0))
	{
		folder = getenv("TMPDIR");
	}

	if ((!folder) || (folder[0] == 0))
	{
		folder = "/tmp";
	}

	char path[4096];
	if (snprintf(path, sizeof(path), "%s/%s.lock", folder, name) >= (int) sizeof(path))
	{
		return (false);
	}

	int file = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (file < 0)
	{
		// Without a lock file the instance check cannot be made; run rather than refuse.
		return (true);
	}

	if (flock(file, LOCK_EX | LOCK_NB) != 0)
	{
		close(file);
		return (false);
	}

	instanceLockFile = file;
	return (true);
}

void Platform::ReleaseInstanceLock(void)
{
	if (instanceLockFile >= 0)
	{
		flock(instanceLockFile, LOCK_UN);
		close(instanceLockFile);
		instanceLockFile = -1;
	}
}

void Platform::ShowMessageBox(const char *title, const char *text)
{
	fprintf(stderr, "%s: %s\n", title, text);

	// A message box blocks forever under a virtual X server, so tests switch it off.
	const char *noBox = getenv("KZ_NO_MESSAGEBOX");
	if ((noBox) && (noBox[0] != 0))
	{
		return;
	}

	SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

int32 Platform::GetProcessorCount(void)
{
	long count = sysconf(_SC_NPROCESSORS_ONLN);
	return ((count > 0) ? (int32) count : 1);
}

Platform::ProcessorFeatures Platform::GetProcessorFeatures(void)
{
	ProcessorFeatures features = {};

#if defined(__x86_64__) || defined(__i386__)
	__builtin_cpu_init();
	features.sse = __builtin_cpu_supports("sse");
	features.sse2 = __builtin_cpu_supports("sse2");
	features.sse3 = __builtin_cpu_supports("sse3");

	unsigned int a = 0, b = 0, c = 0, d = 0;
	if ((__get_cpuid(0x80000000, &a, &b, &c, &d)) && (a >= 0x80000001))
	{
		__get_cpuid(0x80000001, &a, &b, &c, &d);
		features.amd3DNow = ((d & 0x80000000U) != 0);
	}
#endif

	return (features);
}

const char *Platform::GetExecutableFolder(void)
{
	if (executableFolder[0] == 0)
	{
		char path[4096];
		ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
		if (length <= 0)
		{
			strcpy(executableFolder, "./");
			return (executableFolder);
		}

		path[length] = 0;
		char *slash = strrchr(path, '/');
		if (slash)
		{
			slash[1] = 0;
		}

		strcpy(executableFolder, path);
	}

	return (executableFolder);
}
