/*
 * Answers questions about the process and its machine: whether another instance runs, what
 * processor and memory it has, and where the executable lies. GetSystemFacts clears the caller's
 * structure and then fills it from uname, /proc/cpuinfo and /proc/meminfo, so a source that cannot
 * be read leaves its fields empty or zero. The instance lock and the executable's folder are kept
 * in file-level state: the lock lasts from AcquireInstanceLock until ReleaseInstanceLock or the
 * end of the process, and the folder is worked out on first use.
 */
#include "platform/PlatformSystem.h"

#include <SDL.h>
#include <cpuid.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace Kz;

namespace
{
	int instanceLockFile = -1;
	char executableFolder[4096];

	// The text arrays of SystemFacts share one size, so the size of one serves for all; longer
	// text is cut and still terminated.
	void CopyFact(char *fact, const char *text)
	{
		snprintf(fact, sizeof(Platform::SystemFacts::operatingSystem), "%s", text);
	}

	// Splits a "key : value" line of a /proc file; false when the line has no colon.
	bool SplitProcLine(char *line, const char **key, const char **value)
	{
		char *colon = strchr(line, ':');
		if (!colon)
		{
			return (false);
		}

		char *end = colon;
		while ((end > line) && ((end[-1] == ' ') || (end[-1] == '\t')))
		{
			end--;
		}

		*end = 0;

		char *text = colon + 1;
		while ((*text == ' ') || (*text == '\t'))
		{
			text++;
		}

		size_t length = strlen(text);
		while ((length > 0) && ((unsigned char) text[length - 1] <= ' '))
		{
			text[--length] = 0;
		}

		*key = line;
		*value = text;
		return (true);
	}

	// The tests for an empty field make the first value found win, so the facts must be cleared
	// before the call.
	void ReadProcessorFacts(Platform::SystemFacts *facts)
	{
		FILE *file = fopen("/proc/cpuinfo", "re");
		if (!file)
		{
			return;
		}

		// Only the first processor's entries count; later processors repeat them.
		char line[1024];
		while (fgets(line, sizeof(line), file))
		{
			const char *key, *value;
			if ((!SplitProcLine(line, &key, &value)) || (value[0] == 0))
			{
				continue;
			}

			if ((strcmp(key, "model name") == 0) && (facts->processorName[0] == 0))
			{
				CopyFact(facts->processorName, value);
			}
			else if ((strcmp(key, "vendor_id") == 0) && (facts->processorVendor[0] == 0))
			{
				CopyFact(facts->processorVendor, value);
			}
			else if ((strcmp(key, "cpu MHz") == 0) && (facts->processorSpeed == 0))
			{
				double speed = strtod(value, nullptr);
				// The range keeps the cast to int32 valid and drops text that is no number;
				// 2399.998 rounds to 2400.
				if ((speed > 0.0) && (speed < 1.0e6))
				{
					facts->processorSpeed = (int32) (speed + 0.5);
				}
			}
		}

		fclose(file);
	}

	uint64 ReadPhysicalMemory(void)
	{
		FILE *file = fopen("/proc/meminfo", "re");
		if (!file)
		{
			return (0);
		}

		uint64 memory = 0;
		char line[256];
		while (fgets(line, sizeof(line), file))
		{
			const char *key, *value;
			// strtoull stops at the unit after the number, so "16384 kB" gives 16384 * 1024 =
			// 16777216 bytes.
			if ((SplitProcLine(line, &key, &value)) && (strcmp(key, "MemTotal") == 0))
			{
				// The size is given in kibibytes.
				memory = (uint64) strtoull(value, nullptr, 10) * 1024;
				break;
			}
		}

		fclose(file);
		return (memory);
	}
}

bool Platform::AcquireInstanceLock(const char *name)
{
	// The first variable that is set and not empty names the folder. Processes that resolve
	// different folders do not see each other's lock.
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
	// snprintf returns the length it needed; a cut path would name a different lock file.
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

	// The lock belongs to the open file, so the descriptor must stay open while it is held. The
	// system drops it when the process ends, so a crash leaves no stale lock even though the file
	// remains.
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
	// Leaf 0x80000000 returns the highest extended leaf in a, so the feature leaf is read only
	// where it exists.
	if ((__get_cpuid(0x80000000, &a, &b, &c, &d)) && (a >= 0x80000001))
	{
		__get_cpuid(0x80000001, &a, &b, &c, &d);
		features.amd3DNow = ((d & 0x80000000U) != 0);
	}
#endif

	return (features);
}

void Platform::GetSystemFacts(SystemFacts *facts)
{
	*facts = {};

	utsname name;
	if (uname(&name) == 0)
	{
		snprintf(facts->operatingSystem, sizeof(facts->operatingSystem), "%s %s", name.sysname, name.release);
	}

	ReadProcessorFacts(facts);
	facts->physicalMemory = ReadPhysicalMemory();
}

const char *Platform::GetExecutableFolder(void)
{
	if (executableFolder[0] == 0)
	{
		char path[4096];
		// readlink writes no terminator, so one byte is kept back for it.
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
			// Cuts after the last slash: "/opt/game/run" becomes "/opt/game/".
			slash[1] = 0;
		}

		strcpy(executableFolder, path);
	}

	return (executableFolder);
}
