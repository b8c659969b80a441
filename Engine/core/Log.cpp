#include "core/Engine.h"

using namespace Kz;

namespace
{
	// One array of messages, indexed by a base per tag plus the number; index 0 holds none.
	const char *const kResultMessage[] =
	{
		nullptr,
		"Module failed to load",
		"Module failed to initialize",
		"<code>Construct()</code> function missing",
		"File open failed",
		"File is not open",
		"File read/write failed",
		"File creation failed",
		"File deletion failed",
		"File async operation pending",
		"Resource not found",
		"Resource load failed",
		"Invalid pack file",
		"Graphics context format failed",
		"Graphics context initialization failed",
		"Graphics hardware insufficient",
		"SoundMgr initialization failed",
		"Sound load failed",
		"Sound play failed",
		"Sound invalid format",
		"Sound too large for non-stream",
		"NetworkMgr initialization failed",
		"Network no connection",
		"Network packet too large",
		"Network buffer full",
		"Network no packet available",
		"Network unresolved domain",
		"Network domain resolve pending",
		"Network domain resolve failed",
		"Network domain not found"
	};

	struct ResultTag
	{
		uint32		tag;
		int32		base;
		int32		count;
	};

	const ResultTag kResultTag[] =
	{
		{'Kz', 0, 3}, {'FL', 3, 6}, {'RS', 9, 3}, {'GR', 12, 3}, {'SD', 15, 5}, {'NW', 20, 9}
	};
}

const char *Engine::GetResultMessage(EngineResult result)
{
	uint32 tag = GetResultTag(result);
	int32 number = (int32) (result & 0xFFFF);

	switch (tag)
	{
		case 'AC': return ("Audio capture unavailable");
		case 'DS': return ("DisplayMgr initialization failed");
		case 'IN': return ("InputMgr initialization failed");
		case 'WD': return ("World failed to load");
	}

	for (const ResultTag& entry : kResultTag)
	{
		if (entry.tag == tag)
		{
			if ((number >= 1) && (number <= entry.count))
			{
				return (kResultMessage[entry.base + number]);
			}

			break;
		}
	}

	return (nullptr);
}

void Engine::LogResult(EngineResult result)
{
	if (result == kEngineOkay)
	{
		Report("<b>Success</b>", kReportLog | kReportSuccess);
		return;
	}

	static const char kHexDigit[] = "0123456789ABCDEF";
	char text[32] = "<b>Error:</b> ";
	char *hex = text + 14;
	for (int32 shift = 28; shift >= 0; shift -= 4)
	{
		*hex++ = kHexDigit[(result >> shift) & 0xF];
	}

	const char *lineBreak = "<br/>";
	while (*lineBreak)
	{
		*hex++ = *lineBreak++;
	}

	*hex = 0;
	Report(text, kReportLog);

	const char *message = GetResultMessage(result);
	if (message)
	{
		Report(message, kReportLog | kReportError);
	}
}

void Engine::LogWriter(const char *, uint32, void *)
{
	// The log file is written once files exist; until then reports reach no file.
}

void Engine::OpenLog(void)
{
}

void Engine::CloseLog(void)
{
}
