#pragma once

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		struct ProcessorFeatures
		{
			bool	sse;
			bool	sse2;
			bool	sse3;
			bool	amd3DNow;
		};

		// Facts about the machine for the log; an empty text or a zero means the machine does not say.
		struct SystemFacts
		{
			char	operatingSystem[256];
			char	processorName[256];
			char	processorVendor[256];
			int32	processorSpeed;			// MHz
			uint64	physicalMemory;			// bytes
		};

		// Takes the single-instance lock named name; false when another process holds it.
		bool AcquireInstanceLock(const char *name);
		void ReleaseInstanceLock(void);

		// Shows a message box (skipped when KZ_NO_MESSAGEBOX is set) and writes the text to stderr.
		void ShowMessageBox(const char *title, const char *text);

		int32 GetProcessorCount(void);
		ProcessorFeatures GetProcessorFeatures(void);
		void GetSystemFacts(SystemFacts *facts);

		// The folder of the running executable, ending in a slash.
		const char *GetExecutableFolder(void);
	}
}
