/*
 * Compiles string table sources into binary tables, then checks lookups by code path, the handling
 * of damaged tables and the compiler's error messages. PrepareTable must accept a table before
 * FindString may read it; it checks the data and converts it in place, which is why the tests give
 * it copies. The corruption tests work on raw bytes, while the lookup tests go through StringTable
 * and the resource manager. The last test reads the engine's own table from its pack.
 */
#include "DataFolder.h"
#include "core/StringTable.h"

#include "StringTableCompiler.h"

#include <cstring>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Covers nesting, both comment styles, escapes and an empty text. The UTF-8 pair C3 A9 becomes
	// the single byte E9, while the escape \xA9 gives its byte directly. 'LAST' has to stay the
	// final entry, because the prefix test looks for its text at the end of the table.
	const char kSource[] =
		"// a table with three levels\n"
		"'CATG' \"Category\"\n"
		"{\n"
		"\t'TYPE' \"A type\"   # a comment\n"
		"\t{\n"
		"\t\t'SETT' \"Say \\\"hi\\\"\\tnow\"\n"
		"\t}\n"
		"\t'EMPT' \"\"\n"
		"}\n"
		"'LAST' \"Caf\xC3\xA9 \\xA9\"\n";

	// Set foreign to get the table in the opposite byte order. A compile error is reported with
	// its message, but the calling test goes on.
	Bytes Compile(const char *source, bool foreign)
	{
		Bytes table;
		std::string error;
		EXPECT_TRUE(KzTools::CompileStringTable(source, foreign, table, error)) << error;
		return (table);
	}

	class StringTableTest : public PackFolderTest
	{
	};
}

TEST_F(StringTableTest, LooksUpOneAndTwoLevelsInEitherByteOrder)
{
	WriteFile("Data/Main/Kz/native.str", Compile(kSource, false));
	WriteFile("Data/Main/Kz/foreign.str", Compile(kSource, true));
	StartResources();

	for (const char *name : {"Kz/native", "Kz/foreign"})
	{
		StringTable table(name);
		EXPECT_STREQ(table.GetString(StringID('CATG')), "Category") << name;
		EXPECT_STREQ(table.GetString(StringID('CATG', 'TYPE')), "A type") << name;
		EXPECT_STREQ(table.GetString(StringID('CATG', 'TYPE', 'SETT')), "Say \"hi\"\tnow") << name;
		// An entry with an empty text gives "", which is different from an entry that does not
		// exist.
		EXPECT_STREQ(table.GetString(StringID('CATG', 'EMPT')), "") << name;
		EXPECT_STREQ(table.GetString(StringID('LAST')), "Caf\xE9 \xA9") << name;

		// A path must match at every level: one code too many, or a code that exists only under
		// another parent, finds nothing.
		EXPECT_STREQ(table.GetString(StringID('CATG', 'TYPE', 'SETT', 'MORE')), "<missing>") << name;
		EXPECT_STREQ(table.GetString(StringID('LAST', 'TYPE')), "<missing>") << name;
		EXPECT_STREQ(table.GetString(StringID('TYPE')), "<missing>") << name;
		EXPECT_STREQ(table.GetString(StringID('CATG', 'NONE')), "<missing>") << name;
	}

	StringTable missing("Kz/none");
	EXPECT_STREQ(missing.GetString(StringID('CATG')), "<missing>");
}

TEST_F(StringTableTest, EveryPrefixAndCorruptionIsRefusedOrReadSafely)
{
	for (bool foreign : {false, true})
	{
		// The last entry's text ends the table; only its padding may be cut.
		Bytes full = Compile(kSource, foreign);
		const std::string lastText = "Caf\xE9 \xA9";
		// The added 1 is for the terminator, without which the last text would be unfinished.
		size_t textEnd = std::string(full.begin(), full.end()).find(lastText) + lastText.size() + 1;
		for (size_t length = 0; length < full.size(); length++)
		{
			// Exact-size copies, so that a sanitizer build catches any read past the prefix.
			Bytes prefix(full.begin(), full.begin() + length);
			// Four bytes are the header word alone, which is a valid empty table.
			bool valid = (length == 4) || (length >= textEnd);
			EngineResult result = StringTableResource::PrepareTable(prefix.data(), (uint32) length);
			EXPECT_EQ(result, (valid) ? kEngineOkay : kResourceLoadFailed) << "prefix " << length;
		}

		// Each word of the table changed in turn: whatever is accepted is read within the table.
		for (size_t offset = 0; offset + 4 <= full.size(); offset += 4)
		{
			// Small values can point back into the table, even at an entry already visited. Large
			// ones can wrap when added to a position: 4 + 0xFFFFFFFC is 0 in 32 bits.
			for (uint32 value : {0U, 4U, 12U, 0x7FFFFFFFU, 0xFFFFFFFCU})
			{
				Bytes table = full;
				memcpy(table.data() + offset, &value, 4);
				if (StringTableResource::PrepareTable(table.data(), (uint32) table.size()) != kEngineOkay)
				{
					continue;
				}

				const char *text = StringTableResource::FindString(table.data(), (uint32) table.size(), StringID('CATG', 'TYPE', 'SETT'));
				if (text)
				{
					EXPECT_GE(text, reinterpret_cast<const char *>(table.data()));
					// The terminator itself must lie inside the table, hence less than and not
					// less or equal.
					EXPECT_LT(text + strlen(text), reinterpret_cast<const char *>(table.data() + table.size()));
				}
			}
		}
	}

	// Two chains that share an entry would convert it twice: refused.
	Bytes shared = Compile("'AAAA' \"a\" { 'BBBB' \"b\" } 'CCCC' \"c\"", false);
	uint32 childOffset;
	// The first entry starts after the 4-byte header, with its sibling offset at byte 4 and its
	// child offset at byte 8. Copying the child offset over the sibling offset makes 'BBBB' both
	// child and sibling of 'AAAA'.
	memcpy(&childOffset, shared.data() + 4 + 8, 4);
	uint32 siblingOffset = childOffset;
	memcpy(shared.data() + 4 + 4, &siblingOffset, 4);
	EXPECT_EQ(StringTableResource::PrepareTable(shared.data(), (uint32) shared.size()), kResourceLoadFailed);
}

TEST_F(StringTableTest, CompilerRefusesMalformedSources)
{
	struct SourceCase { const char *source; const char *error; };
	// Each error is matched as a part of the message, so a case may leave out the line number.
	const SourceCase cases[] =
	{
		{"'ABC' \"x\"", "line 1: a code is four characters"},
		{"'ABCD' x", "line 1: an entry's code is followed by its text"},
		{"'ABCD' \"x", "a text is not closed"},
		{"'ABCD' \"x\" {\n'EFGH' \"y\"", "line 2: a '{' is not closed"},
		{"}", "a '}' closes nothing"},
		{"'ABCD' \"x\"\n'ABCD' \"y\"", "line 2: a code appears twice among siblings (first on line 1)"},
		{"'ABCD' \"a\\qb\"", "unknown escape"},
		{"'ABCD' \"\\x00\"", "never the terminator"},
		{"'ABCD' \"\xE2\x82\xAC\"", "outside the engine's 8-bit text"},
		{"'ABCD' \"two\nlines\"", "ends on its own line"},
		{"'A' \"a\" { 'B' \"b\" }", "four characters"},
		{"'AAAA' \"\" { 'BBBB' \"\" { 'CCCC' \"\" { 'DDDD' \"\" { 'EEEE' \"\" { 'FFFF' \"\" } } } } }", "at most 5 deep"}
	};

	for (const SourceCase& c : cases)
	{
		Bytes table;
		std::string error;
		EXPECT_FALSE(KzTools::CompileStringTable(c.source, false, table, error)) << c.source;
		EXPECT_NE(error.find(c.error), std::string::npos) << c.source << " gave " << error;
	}

	Bytes empty = Compile("# nothing\n", false);
	// A source without entries still gives the header word.
	EXPECT_EQ(empty.size(), 4U);
	EXPECT_EQ(StringTableResource::PrepareTable(empty.data(), 4), kEngineOkay);
}

TEST(StringTableShippedTest, EngineTableComesFromTheDataBuild)
{
	// The test runs in the build folder, where the data build put the engine's pack.
	ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
	// The resource manager is created after the engine and deleted before it.
	ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
	{
		// The inner block destroys the table, and with it its hold on the resource, before the
		// managers are deleted.
		StringTable table("Kz/engine");
		EXPECT_STREQ(table.GetString(StringID('NODE')), "Node");
		EXPECT_STREQ(table.GetString(StringID('NODE', 'NODE', 'CTRG', 'RANG')), "100");
		EXPECT_STREQ(table.GetString(StringID('LITE', 'SHAD', 'FORM', 'INTS')), "Intensity");
	}

	Manager<ResourceMgr>::Delete();
	Manager<Engine>::Delete();
}
