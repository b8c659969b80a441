#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/StringTable.h"
#include "core/Text.h"
#include "support/ShippedDataTest.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using namespace Kz;

// The tips of the tutorial and the story's chapters against the states the chapters' code and worlds name: the
// tip key (F4) shows the tip of the story state, so every state the story can wait in needs one.
namespace
{
	std::string ReadText(const std::string& relative)
	{
		std::ifstream stream(std::string(KZ_SOURCE_DIR) + "/" + relative);
		std::stringstream text;
		text << stream.rdbuf();
		return (text.str());
	}

	// The text of the block that opens with the first match of the pattern, up to its closing brace.
	std::string Block(const std::string& text, const std::string& opening)
	{
		std::smatch match;
		if (!std::regex_search(text, match, std::regex(opening)))
		{
			return ("");
		}

		size_t start = size_t(match.position(0));
		size_t at = text.find('{', start);
		int depth = 0;
		for (size_t end = at; end < text.size(); end++)
		{
			depth += (text[end] == '{') ? 1 : ((text[end] == '}') ? -1 : 0);
			if (depth == 0)
			{
				return (text.substr(start, end + 1 - start));
			}
		}

		return ("");
	}

	// The numbers of the chapter's range written in the text by the pattern's first group.
	void Collect(const std::string& text, const std::regex& pattern, int32 first, std::set<int32> *states)
	{
		for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m)
		{
			int32 state = std::stoi((*m)[1].str());
			if ((state >= first) && (state < first + 1000))
			{
				states->insert(state);
			}
		}
	}

	struct ChapterCase
	{
		const char		*table;
		const char		*source;
		const char		*owner;			// the class whose functions hold the script; null: the whole file
		int32			first;			// the chapter's states are first .. first + 999
		const char		*world;
		const char		*group;
	};

	void PrintTo(const ChapterCase& chapter, std::ostream *stream)
	{
		*stream << chapter.table;
	}

	// The story states a chapter's code names (sets, tests, waits in, or lists in its tables), and those its
	// world's story triggers follow and set: the code's states are its integers of the chapter's range written
	// in its own functions, not inside quotes (scene codes like '1010' are text).
	std::set<int32> NamedStates(const ChapterCase& chapter)
	{
		std::set<int32> states;
		std::string code = ReadText(chapter.source);
		std::string script;
		if (chapter.owner)
		{
			std::regex function(std::string("\\n[A-Za-z][^\\n;]*\\b") + chapter.owner + "::\\w+\\([^\\n;]*\\)[^\\n;]*\\n\\{");
			for (std::sregex_iterator m(code.begin(), code.end(), function), end; m != end; ++m)
			{
				script += Block(code.substr(size_t(m->position(0))), "\\{");
			}
		}
		else
		{
			script = code;
		}

		Collect(script, std::regex("(?:^|[^'\\w.])(\\d{4})(?![\\w.'])"), chapter.first, &states);

		std::string world = Block(ReadText(std::string("Data-source/Game/world/") + chapter.world + ".world"), std::string("node \"") + chapter.group + "\" \\{");
		Collect(world, std::regex("StoryState == (\\d{4})"), chapter.first, &states);
		Collect(world, std::regex("setting TRIG STOR \"(\\d{4})\""), chapter.first, &states);
		return (states);
	}

	class StoryTipsTest : public KzTest::ShippedDataTest<testing::TestWithParam<ChapterCase>>
	{
	};
}

TEST_P(StoryTipsTest, EveryStateTheStoryCanWaitInHasATip)
{
	const ChapterCase& chapter = GetParam();
	std::set<int32> states = NamedStates(chapter);

	// The chapter's opening state and a state its world leads on from are among them: the reading found both.
	ASSERT_EQ(states.count(chapter.first), 1U) << chapter.source;
	ASSERT_GT(states.size(), 5U) << chapter.source;

	StringTable table(chapter.table);
	std::string missing;
	for (int32 state : states)
	{
		std::string digits = std::to_string(state);
		const char *tip = table.GetString(StringID('TALK', Text::StringToType(digits.c_str()), 'TIPP'));
		if ((!tip) || (Text::CompareText(tip, "<missing>")))
		{
			missing += " " + digits;
		}
	}

	EXPECT_EQ(missing, "") << chapter.table << " has no tip for these states";
}

INSTANTIATE_TEST_SUITE_P(Chapters, StoryTipsTest, testing::Values(
	ChapterCase{"game/Tutorial", "game/story/TutorialChapter.cpp", nullptr, 1000, "m42Tutorial", "Tutorial"},
	ChapterCase{"game/Chapter1", "game/story/StoryChapters.cpp", "Chapter1", 1000, "m42World", "Chapter1"},
	ChapterCase{"game/Chapter2", "game/story/StoryChapters.cpp", "Chapter2", 2000, "m42World", "Chapter2"},
	ChapterCase{"game/Chapter3", "game/story/StoryChapters.cpp", "Chapter3", 3000, "m42World", "Chapter3"},
	ChapterCase{"game/Chapter4", "game/story/StoryChapters.cpp", "Chapter4", 4000, "m42World", "Chapter4"},
	ChapterCase{"game/Chapter5", "game/story/StoryChapters.cpp", "Chapter5", 5000, "m42World", "Chapter5"}),
	[](const testing::TestParamInfo<ChapterCase>& info) { return (std::string(info.param.group)); });

// The screen has no compass: a tip names what the player sees (the yellow marker, a landmark, left or right at a
// named place), never a point of the compass.
TEST(StoryTipsWordingTest, NoTipGivesTheWayByTheCompass)
{
	const std::regex tip("'TIPP'\\s*\"([^\"]*)\"");
	const std::regex compass("\\b(north|south|east|west)", std::regex::icase);
	int32 tips = 0;
	std::string found;
	for (const char *table : {"Tutorial", "Chapter1", "Chapter2", "Chapter3", "Chapter4", "Chapter5", "Chapter6", "Chapter7", "Chapter8", "Chapter9"})
	{
		std::string text = ReadText(std::string("Data-source/Game/game/") + table + ".strings");
		for (std::sregex_iterator m(text.begin(), text.end(), tip), end; m != end; ++m)
		{
			tips++;
			std::string line = (*m)[1].str();
			std::smatch word;
			if (std::regex_search(line, word, compass))
			{
				found += std::string("\n") + table + ": \"" + word.str(0) + "\" in: " + line;
			}
		}
	}

	EXPECT_GT(tips, 100) << "the tables' tips were read";
	EXPECT_EQ(found, "");
}
