/*
 * Checks the HTML log character by character, with the engine working in a temporary folder and
 * KzLog.html read back afterwards. LogOf takes the reports as a lambda, opens the log, runs them,
 * closes it and returns what lies between the system table and the closing tags; tests of the
 * table itself read the whole file. The log has to be closed, by CloseLog or Terminate, before it
 * is read. Expected text is put together from the markup constants and the row helpers.
 */
#include "core/Application.h"
#include "core/Engine.h"
#include "platform/PlatformSystem.h"
#include "support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Kz;

namespace
{
	const char kRed[] = "<span style=\"color: #800000;\">";
	const char kGreen[] = "<span style=\"color: #006000;\">";
	const char kHeading[] = "<div style=\"width: 800px; font-size: 18pt; font-weight: bold; "
		"border-top: solid 2px #808080; margin: 20px 0px 15px 0px;\">";
	const char kSystemTableEnd[] = "</td></tr>\r\n</table>\r\n";
	const char kLogEnd[] = "</body></html>\r\n";

	std::string ReadLog(void)
	{
		// Binary mode keeps the carriage returns that the expected strings contain. A missing file
		// gives an empty string.
		std::ifstream file("KzLog.html", std::ios::binary);
		std::stringstream text;
		text << file.rdbuf();
		return (text.str());
	}

	// The text of every tag name in order; "/name" for a closing tag.
	std::vector<std::string> GetTags(const std::string& text)
	{
		std::vector<std::string> tags;
		for (size_t start = text.find('<'); start != std::string::npos; start = text.find('<', start + 1))
		{
			// The search starts two characters on, past the slash of a closing tag: a closing td
			// gives "/td", and a br with its slash at the end gives "br". Attributes are cut off
			// at the space.
			size_t end = text.find_first_of(" >/", start + 2);
			tags.push_back(text.substr(start + 1, end - start - 1));
		}

		return (tags);
	}

	// Every element closes in order, inside one html element; line breaks are the only empty elements.
	bool IsWellFormed(const std::string& text)
	{
		std::vector<std::string> open;
		for (const std::string& tag : GetTags(text))
		{
			if (tag == "br")
			{
				continue;
			}

			if (tag[0] != '/')
			{
				open.push_back(tag);
				continue;
			}

			// The stack holds the elements still open, so a closing tag must match the last one
			// pushed. Opening b, then i, then closing b fails here, as does a closing tag with
			// nothing open.
			if ((open.empty()) || (open.back() != tag.substr(1)))
			{
				return (false);
			}

			open.pop_back();
		}

		return ((open.empty()) && (text.compare(0, 6, "<html>") == 0));
	}

	// Each test works in its own folder, where the engine writes its log.
	class LogTest : public testing::Test
	{
		protected:

			std::string		previousFolder;

			void SetUp() override
			{
				char folder[4096];
				ASSERT_NE(getcwd(folder, sizeof(folder)), nullptr);
				previousFolder = folder;

				std::string workFolder = KzTest::MakeTemporaryFolder("log");
				ASSERT_FALSE(workFolder.empty());
				// The log is opened by a name without a folder, so the current folder changes
				// before the engine is created, and TearDown changes it back only after the engine
				// is deleted.
				ASSERT_EQ(chdir(workFolder.c_str()), 0);
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
			}

			void TearDown() override
			{
				Manager<Engine>::Delete();
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
			}

			// What the reports between opening and closing the log wrote after the system table.
			template <class F> std::string LogOf(F reports)
			{
				TheEngine->OpenLog();
				reports();
				TheEngine->CloseLog();

				std::string text = ReadLog();
				// The first match is needed, since a source table ends in the same characters as
				// the system table. sizeof counts the terminating null, hence the - 1 below: the
				// log's ending is 16 characters long and must be the last thing in the file.
				size_t start = text.find(kSystemTableEnd);
				size_t end = text.rfind(kLogEnd);
				if ((start == std::string::npos) || (end == std::string::npos) || (end + sizeof(kLogEnd) - 1 != text.size()))
				{
					return ("(malformed log)");
				}

				start += sizeof(kSystemTableEnd) - 1;
				return (text.substr(start, end - start));
			}
	};

	struct ReportCase
	{
		uint32			flags;
		const char		*text;
		std::string		expect;
	};
}

TEST_F(LogTest, WriterAppliesTheFirstRuleThatMatches)
{
	// Without kReportLog nothing is written. A heading wins over an error, formatted text over an
	// error, and an error over success. Plain text combines instead: it is escaped and still takes
	// the colour.
	const ReportCase cases[] =
	{
		{0, "x", ""},
		{kReportError, "x", ""},
		{kReportLog, "<b>x</b><br/>", "<b>x</b><br/>"},
		{kReportLog | kReportError, "x", std::string(kRed) + "x</span>"},
		{kReportLog | kReportSuccess, "x", std::string(kGreen) + "x</span>"},
		{kReportLog | kReportError | kReportSuccess, "x", std::string(kRed) + "x</span>"},
		{kReportLog | kReportHeading, "Title", std::string(kHeading) + "Title</div>\r\n"},
		{kReportLog | kReportHeading | kReportError, "Title", std::string(kHeading) + "Title</div>\r\n"},
		{kReportLog | kReportHeading, "", std::string(kHeading) + "</div>\r\n"},
		{kReportLog | kReportFormatted | kReportError, "if (a < b && c)", "\r\n<br/><pre>\r\nif (a &lt; b &amp;&amp; c)</pre>\r\n"},
		{kReportLog | kReportPlainText, "<i>&amp;", "&lt;i&gt;&amp;amp;"},
		{kReportLog | kReportPlainText | kReportError, "a>b", std::string(kRed) + "a&gt;b</span>"}
	};

	for (const ReportCase& c : cases)
	{
		// Each case expects its own text alone, so OpenLog has to start the file afresh every
		// time.
		EXPECT_EQ(LogOf([&c] { Engine::Report(c.text, c.flags); }), c.expect) << c.flags << " " << c.text;
	}
}

TEST_F(LogTest, ReportsOutsideTheOpenLogAreLost)
{
	Engine::Report("before");
	EXPECT_EQ(LogOf([] {}), "");
	Engine::Report("after");

	std::string text = ReadLog();
	EXPECT_EQ(text.find("before"), std::string::npos);
	EXPECT_EQ(text.find("after"), std::string::npos);

	// A log that cannot be created leaves the program running without one.
	ASSERT_EQ(unlink("KzLog.html"), 0);
	// A folder of the same name makes opening the file for writing fail. The calls below then have
	// no log to write to, and the test passes if they return.
	ASSERT_EQ(mkdir("KzLog.html", 0700), 0);
	TheEngine->OpenLog();
	Engine::Report("lost");
	Engine::LogResult(MakeResult('FL', 1));
	TheEngine->CloseLog();
}

TEST_F(LogTest, ResultsGiveTheirCodeAndMessage)
{
	// The letters fill the upper 16 bits and the number the lower: F is 46 and L is 4C in
	// hexadecimal, so FL with 5 gives 464C0005. A result without a message, such as FL with 7,
	// writes its code alone. The flags field carries the result here, and text is unused.
	const ReportCase cases[] =
	{
		{MakeResult('FL', 5), "", std::string("<b>Error:</b> 464C0005<br/>") + kRed + "File deletion failed</span>"},
		{MakeResult('WD', 1), "", std::string("<b>Error:</b> 57440001<br/>") + kRed + "World failed to load</span>"},
		{MakeResult('Kz', 3), "", std::string("<b>Error:</b> 4B7A0003<br/>") + kRed + "<code>Construct()</code> function missing</span>"},
		{MakeResult('AC', 7), "", std::string("<b>Error:</b> 41430007<br/>") + kRed + "Audio capture unavailable</span>"},
		{MakeResult('FL', 7), "", "<b>Error:</b> 464C0007<br/>"},
		{MakeResult('NW', 0), "", "<b>Error:</b> 4E570000<br/>"},
		{MakeResult('XY', 1), "", "<b>Error:</b> 58590001<br/>"},
		{kEngineOkay, "", std::string(kGreen) + "<b>Success</b></span>"}
	};

	for (const ReportCase& c : cases)
	{
		EXPECT_EQ(LogOf([&c] { Engine::LogResult(c.flags); }), c.expect) << std::hex << c.flags;
	}
}

namespace
{
	std::string SourceRow(int32 line, const std::string& text)
	{
		return ("<tr><td class=\"line\">" + std::to_string(line) + "</td><td class=\"source\">" + text + "</td></tr>\r\n");
	}

	std::string SourceTable(const std::string& rows)
	{
		return ("<table class=\"source\" cellspacing=\"0\" cellpadding=\"0\">\r\n" + rows + "</table>\r\n");
	}

	std::string Spaces(int32 count)
	{
		std::string text;
		while (count-- > 0)
		{
			text += "&nbsp;";
		}

		return (text);
	}
}

TEST_F(LogTest, SourceListingNumbersLinesAndExpandsTabs)
{
	struct TabCase { const char *line; std::string expect; };
	// A tab fills up to column 3, then 7, counting from 0: after one character it gives 2 spaces,
	// after three it gives 4. An escaped character counts as one column, so the tab in the last
	// case also gives 2.
	const TabCase cases[] =
	{
		{"a\tb", "a" + Spaces(2) + "b"},
		{"\tx", Spaces(3) + "x"},
		{"ab\tc", "ab" + Spaces(1) + "c"},
		{"abc\td", "abc" + Spaces(4) + "d"},
		{"\t\tx", Spaces(3) + Spaces(4) + "x"},
		{"<\t>", "&lt;" + Spaces(2) + "&gt;"}
	};

	for (const TabCase& c : cases)
	{
		EXPECT_EQ(LogOf([&c] { Engine::LogSource(c.line); }), SourceTable(SourceRow(1, c.expect))) << c.line;
	}

	// A final line feed gives a last, empty row.
	std::string rows = SourceRow(1, "int a;") + SourceRow(2, "") + SourceRow(3, "a &amp;= b;") + SourceRow(4, "");
	EXPECT_EQ(LogOf([] { Engine::LogSource("int a;\n\na &= b;\n"); }), SourceTable(rows));

	// A long line reaches the log whole, with no entity cut in two.
	std::string longLine(700, '<');
	std::string escaped;
	for (int32 i = 0; i < 700; i++)
	{
		escaped += "&lt;";
	}

	EXPECT_EQ(LogOf([&longLine] { Engine::LogSource(longLine.c_str()); }), SourceTable(SourceRow(1, escaped)));
}

TEST_F(LogTest, SystemTableComesFromThisMachine)
{
	TheEngine->OpenLog();
	TheEngine->CloseLog();
	std::string text = ReadLog();

	EXPECT_TRUE(IsWellFormed(text)) << text;
	EXPECT_NE(text.find("<title>Kz Log File</title>"), std::string::npos);
	EXPECT_NE(text.find("padding: 0px 0px 2px 12px; margin-bottom: 20px;\">Kz Engine</div>"), std::string::npos);
	EXPECT_NE(text.find("<tr><th>Engine version</th><td>1.5.5</td></tr>"), std::string::npos);
	EXPECT_NE(text.find("<tr><th>Application name</th><td>Kz Engine</td></tr>"), std::string::npos);
	EXPECT_NE(text.find("<tr><th>Time stamp</th><td>"), std::string::npos);
	EXPECT_EQ(text.find("DirectX"), std::string::npos);
	EXPECT_EQ(text.find("driver version"), std::string::npos);

	Platform::SystemFacts facts;
	Platform::GetSystemFacts(&facts);
	ASSERT_NE(facts.operatingSystem[0], 0);
	ASSERT_GT(facts.physicalMemory, 0U);
	EXPECT_NE(text.find(std::string("<tr><th>Operating system</th><td>") + facts.operatingSystem + "</td></tr>"), std::string::npos);
	EXPECT_NE(text.find("<tr><th>Processor count</th><td>" + std::to_string(Platform::GetProcessorCount()) + "</td></tr>"),
		std::string::npos);

	// The memory is rounded up to a multiple of 32 MB.
	size_t memory = text.find("<tr><th>Memory</th><td>");
	ASSERT_NE(memory, std::string::npos);
	// The offset 23 is the length of the text just found, so parsing starts at the number and
	// stops at the first character that is not a digit.
	uint64 megabytes = strtoull(text.c_str() + memory + 23, nullptr, 10);
	EXPECT_EQ(megabytes % 32, 0U);
	// The shift by 20 turns bytes into megabytes. For 15900 MB the table shows 15904, the next
	// multiple of 32, which lies between 15900 and 15932.
	EXPECT_GE(megabytes, facts.physicalMemory >> 20);
	EXPECT_LT(megabytes, (facts.physicalMemory >> 20) + 32);

	if (facts.processorName[0] != 0)
	{
		EXPECT_NE(text.find(std::string("<tr><th>Hardware</th><td>") + facts.processorName), std::string::npos);
	}
}

TEST_F(LogTest, FailedModuleLoadWritesItsResult)
{
	std::string log = LogOf([] { TheEngine->LoadApplicationModule("Missing<b>Module"); });
	// The name has to be escaped, or its b tag would open an element that never closes.
	std::string expect = std::string(kHeading) + "Application Module</div>\r\n"
		"<table cellspacing=\"0\" cellpadding=\"0\"><tr><th>Missing&lt;b&gt;Module</th><td>"
		"<b>Error:</b> 4B7A0001<br/>" + kRed + "Module failed to load</span></td></tr></table>\r\n";
	EXPECT_EQ(log, expect);
}

TEST_F(LogTest, StartUpAndShutDownWriteAWholeLog)
{
	// The offscreen driver keeps other tests' windows on the shared X server out of this one.
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	ASSERT_EQ(TheEngine->Initialize(""), kEngineOkay);
	// The application is deleted before the engine terminates. Terminate also completes the log,
	// so the file is read only after it.
	delete TheApplication;
	TheEngine->Terminate();

	std::string text = ReadLog();
	EXPECT_TRUE(IsWellFormed(text)) << text;

	size_t table = text.find(kSystemTableEnd);
	size_t module = text.find(std::string(kHeading) + "Application Module</div>");
	size_t separator = text.find(std::string(kHeading) + "</div>");
	ASSERT_NE(table, std::string::npos);
	// A missing module heading gives npos, the largest value, and so fails the second comparison.
	// The separator is a heading without text.
	EXPECT_LT(table, module);
	EXPECT_LT(module, separator);
	EXPECT_EQ(text.compare(text.size() - (sizeof(kLogEnd) - 1), std::string::npos, kLogEnd), 0);
}
