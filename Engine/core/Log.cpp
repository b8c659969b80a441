/*
 * Writes the engine's HTML log and turns result codes into messages. OpenLog opens the file and
 * reports the page head and a table of system facts; LogResult and LogSource add to it, and
 * CloseLog reports the closing tags before it closes the file. All of them hand their text to
 * Report, while LogWriter puts text flagged for the log into the shared file, wrapped in tags
 * chosen by the flags. Outside text is escaped through GetMarkupEntity, either in ReportBuffer or
 * in LogWriter.
 */
#include "core/Engine.h"
#include "core/File.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "platform/PlatformSystem.h"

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

	// Owns messages base + 1 to base + count, so the numbers within a tag start at 1.
	struct ResultTag
	{
		uint32		tag;
		int32		base;
		int32		count;
	};

	// Each base is the previous base plus its count, ending at 20 + 9 = 29, the last index of
	// kResultMessage. A message inserted in the middle needs its tag's count and every later base
	// raised.
	const ResultTag kResultTag[] =
	{
		{'Kz', 0, 3}, {'FL', 3, 6}, {'RS', 9, 3}, {'GR', 12, 3}, {'SD', 15, 5}, {'NW', 20, 9}
	};
}

// Splits the result into a tag and a 16-bit number. An unknown tag or a number outside the tag's
// range gives null, so callers must test for it.
const char *Engine::GetResultMessage(EngineResult result)
{
	uint32 tag = GetResultTag(result);
	int32 number = (int32) (result & 0xFFFF);

	switch (tag)
	{
		case 'AC': return ("Audio capture unavailable");
		case 'DS': return ("DisplayMgr initialization failed");
		case 'IF': return ("InterfaceMgr initialization failed");
		case 'IN': return ("InputMgr initialization failed");
		case 'WD': return ("World failed to load");
	}

	for (const ResultTag& entry : kResultTag)
	{
		if (entry.tag == tag)
		{
			if ((number >= 1) && (number <= entry.count))
			{
				// 'SD' with number 2 gives index 15 + 2 = 17, "Sound load failed".
				return (kResultMessage[entry.base + number]);
			}

			break;
		}
	}

	return (nullptr);
}

namespace
{
	const char kEngineVersion[] = "1.5.5";

	const char kLogHead[] =
		"<html>\r\n<head>\r\n<title>Kz Log File</title>\r\n<style type=\"text/css\">\r\n"
		"body {background-color: #F0F0F0; font-family: arial; font-size: 10pt;}\r\n"
		"table {background-color: white; border-top: solid 1px #444;}\r\n"
		"th {width: 240px; font-size: 10pt; font-weight: bold; text-align: left; vertical-align: top; "
			"padding: 4px 6px 4px 4px; border-left: solid 1px #444; border-right: solid 1px #444; border-bottom: solid 1px #444;}\r\n"
		"td {width: 400px; font-size: 10pt; vertical-align: top; padding: 4px 4px 4px 6px; "
			"border-right: solid 1px #444; border-bottom: solid 1px #444;}\r\n"
		"table.source {border: solid 1px #444; margin: 16px 0px 16px 0px;}\r\n"
		"td.line {text-align: right; font-family: 'courier new', monospace; background-color: #AAA; width: auto; "
			"border: none; padding: 1px 4px 1px 4px;}\r\n"
		"td.source {text-align: left; font-family: 'courier new', monospace; background-color: white; width: auto; "
			"border: none; padding: 1px 8px 1px 8px;}\r\n"
		"</style>\r\n</head>\r\n<body>\r\n"
		"<div style=\"width: 800px; font-size: 18pt; font-weight: bold; background-color: #C05050; "
			"padding: 0px 0px 2px 12px; margin-bottom: 20px;\">Kz Engine</div>\r\n";

	const char kHeadingStart[] = "<div style=\"width: 800px; font-size: 18pt; font-weight: bold; "
		"border-top: solid 2px #808080; margin: 20px 0px 15px 0px;\">";

	// The log is one file for the whole run; while it is closed every write fails silently.
	File logFile;

	void WriteLog(const char *text, int32 length)
	{
		if (length > 0)
		{
			logFile.Write(text, (uint32) length);
		}
	}

	void WriteLog(const char *text)
	{
		WriteLog(text, Text::GetTextLength(text));
	}

	// Writes the characters between entities as one run rather than singly. Two special characters
	// in a row leave an empty run, which WriteLog skips.
	void WriteEscapedLog(const char *text)
	{
		const char *run = text;
		for (;; text++)
		{
			char c = *text;
			const char *entity = Engine::GetMarkupEntity(c);
			if ((entity) || (c == 0))
			{
				WriteLog(run, (int32) (text - run));
				if (c == 0)
				{
					break;
				}

				WriteLog(entity);
				run = text + 1;
			}
		}
	}

	// Collects a report from pieces; a piece that fits is never split, so an entity reaches the log whole.
	class ReportBuffer
	{
		private:

			static constexpr int32 kBufferSize = 512;

			char		buffer[kBufferSize + 1];
			int32		length = 0;

		public:

			~ReportBuffer()
			{
				Flush();
			}

			void Flush(void)
			{
				if (length != 0)
				{
					Engine::Report(buffer, kReportLog);
					length = 0;
				}
			}

			void Append(const char *text, int32 count)
			{
				// At length 510 a 6-character entity would end at 516, so the 510 characters go
				// out first and the entity starts a fresh buffer.
				if (length + count > kBufferSize)
				{
					Flush();
				}

				for (int32 i = 0; i < count; i++)
				{
					// Reached only within a piece longer than 512 characters, which goes out in
					// chunks of that size.
					if (length >= kBufferSize)
					{
						Flush();
					}

					buffer[length++] = text[i];
					buffer[length] = 0;
				}
			}

			void Append(const char *text)
			{
				Append(text, Text::GetTextLength(text));
			}

			// Appends one character of outside text, as an entity where markup would read it.
			void AppendEscaped(char c)
			{
				const char *entity = Engine::GetMarkupEntity(c);
				if (entity)
				{
					Append(entity);
				}
				else
				{
					Append(&c, 1);
				}
			}
	};
}

// Turns one report into up to three writes: opening tag, text and closing tag. Reports without
// kReportLog are ignored.
void Engine::LogWriter(const char *text, uint32 flags, void *)
{
	if ((flags & kReportLog) == 0)
	{
		return;
	}

	const char *start = nullptr;
	const char *end = nullptr;
	// The first match wins, so a heading that also carries kReportError is styled as a heading.
	if (flags & kReportHeading)
	{
		start = kHeadingStart;
		end = "</div>\r\n";
	}
	else if (flags & kReportFormatted)
	{
		start = "\r\n<br/><pre>\r\n";
		end = "</pre>\r\n";
	}
	else if (flags & kReportError)
	{
		start = "<span style=\"color: #800000;\">";
		end = "</span>";
	}
	else if (flags & kReportSuccess)
	{
		start = "<span style=\"color: #006000;\">";
		end = "</span>";
	}

	if (start)
	{
		WriteLog(start);
	}

	// A preformatted block is always a listing, never markup.
	if (flags & (kReportPlainText | kReportFormatted))
	{
		WriteEscapedLog(text);
	}
	else
	{
		// This text may hold its own tags, so whoever reports it must already have escaped any
		// outside characters.
		WriteLog(text);
	}

	if (end)
	{
		WriteLog(end);
	}
}

void Engine::LogResult(EngineResult result)
{
	if (result == kEngineOkay)
	{
		Report("<b>Success</b>", kReportLog | kReportSuccess);
		return;
	}

	String<31> text("<b>Error:</b> ");
	text += Text::IntegerToHexString8(result);
	text += "<br/>";
	Report(text, kReportLog);

	const char *message = GetResultMessage(result);
	if (message)
	{
		// Sent without kReportPlainText because one of the messages contains code tags, which
		// escaping would show as text.
		Report(message, kReportLog | kReportError);
	}
}

// Writes a listing as a table with one numbered row per line. Empty text gives one empty row, and
// a newline at the end gives an empty last row.
void Engine::LogSource(const char *text)
{
	ReportBuffer buffer;
	buffer.Append("<table class=\"source\" cellspacing=\"0\" cellpadding=\"0\">\r\n");

	int32 lineNumber = 1;
	for (;;)
	{
		buffer.Append("<tr><td class=\"line\">");
		buffer.Append(String<15>(lineNumber));
		buffer.Append("</td><td class=\"source\">");

		// Tabs become spaces up to the next stop; each entity written counts as one column.
		int32 column = 0;
		char c = *text;
		while ((c != 0) && (c != '\n'))
		{
			if (c == '\t')
			{
				// Counting columns from 0, the stops lie at 3, 7, 11 and so on: a tab at column 0
				// gives three spaces, one at column 3 gives four.
				for (int32 count = 4 - (column + 1) % 4; count > 0; count--)
				{
					buffer.Append("&nbsp;");
					column++;
				}
			}
			else
			{
				buffer.AppendEscaped(c);
				column++;
			}

			c = *++text;
		}

		buffer.Append("</td></tr>\r\n");
		if (c == 0)
		{
			break;
		}

		text++;
		lineNumber++;
	}

	buffer.Append("</table>\r\n");
}

void Engine::OpenLog(void)
{
	logFile.Close();
	logFile.Open("KzLog.html", kFileCreate);

	Report(kLogHead);
	Report("<table cellspacing=\"0\" cellpadding=\"0\">\r\n<tr><th>Engine version</th><td>");
	Report(kEngineVersion);

	ReportBuffer row;
	// Closes the previous cell and row before opening the next. The version row above is left open
	// for this, and the last row is closed at the end of OpenLog.
	auto beginRow = [&row](const char *label)
	{
		row.Append("</td></tr>\r\n<tr><th>");
		row.Append(label);
		row.Append("</th><td>");
	};

	auto appendFact = [&row](const char *fact)
	{
		for (; *fact != 0; fact++)
		{
			row.AppendEscaped(*fact);
		}
	};

	beginRow("Application name");
	appendFact(engineName);

	beginRow("Time stamp");
	String<127> date;
	String<127> time;
	TimeMgr::GetDateTimeStrings(&date, &time);
	appendFact(date);
	row.Append("<br/>");
	appendFact(time);

	Platform::SystemFacts facts;
	Platform::GetSystemFacts(&facts);
	if (facts.operatingSystem[0] != 0)
	{
		beginRow("Operating system");
		appendFact(facts.operatingSystem);
	}

	if ((facts.processorName[0] != 0) || (facts.processorVendor[0] != 0) || (facts.processorSpeed != 0))
	{
		beginRow("Hardware");
		// Stays empty until a fact is written, so a break stands only between two facts, whichever
		// of the three are present.
		const char *separator = "";
		if (facts.processorName[0] != 0)
		{
			appendFact(facts.processorName);
			separator = "<br/>";
		}

		if (facts.processorVendor[0] != 0)
		{
			row.Append(separator);
			appendFact(facts.processorVendor);
			separator = "<br/>";
		}

		if (facts.processorSpeed != 0)
		{
			row.Append(separator);
			row.Append(String<15>(facts.processorSpeed));
			row.Append(" MHz");
		}
	}

	beginRow("Processor features");
	struct FeatureName
	{
		uint32		flag;
		const char	*name;
	};

	static const FeatureName kFeatureName[] =
	{
		{kProcessorSIMD, "SIMD "}, {kProcessorSSE, "SSE "}, {kProcessorSSE2, "SSE2 "}, {kProcessor3DNow, "3DNow! "}, {kProcessorAltivec, "Altivec "}
	};

	for (const FeatureName& feature : kFeatureName)
	{
		if (processorFeatures & feature.flag)
		{
			row.Append(feature.name);
		}
	}

	beginRow("Processor count");
	row.Append(String<15>(processorCount));

	// The bytes are cut to whole megabytes and then raised to a multiple of 32: 1000 becomes 1024,
	// and 1024 stays as it is.
	if (facts.physicalMemory != 0)
	{
		// Firmware keeps some memory back, so the total is rounded up to the size actually fitted.
		uint64 megabytes = ((facts.physicalMemory >> 20) + 31) & ~(uint64) 31;
		beginRow("Memory");
		row.Append(String<31>((int64) megabytes));
		row.Append(" MB");
	}

	// What the buffer still holds goes out when row is destroyed on return, so later reports
	// follow the finished table.
	row.Append("</td></tr>\r\n</table>\r\n");
}

void Engine::CloseLog(void)
{
	// Reported before Close, since writes to a closed log are lost.
	Report("</body></html>\r\n");
	logFile.Close();
}

// Gives the entity for a character that HTML could read as markup, or null, also for the
// terminator, when there is none. The strings are literals, so callers must not free them.
const char *Engine::GetMarkupEntity(char c)
{
	switch (c)
	{
		case '<': return ("&lt;");
		case '>': return ("&gt;");
		case '&': return ("&amp;");
		case '"': return ("&quot;");
		case '\'': return ("&#39;");
	}

	return (nullptr);
}
