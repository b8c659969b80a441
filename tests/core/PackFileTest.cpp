/*
 * Builds small packs in memory, stores them in a test data folder and checks that their resources
 * are found, or that damaged packs are refused. MakePack fills a PackWriter and returns the
 * finished bytes, which a test may alter before WriteFile stores them. Tests that go through the
 * resource manager write their files and set the data folder first, then call StartResources and
 * read with ReadConfig. Each config text from FillWriter names its pack and resource, so a result
 * like "A:Kz/engine" also tells which pack served it. Other tests call PackFile or PackWriter
 * directly, without a manager.
 */
#include "DataFolder.h"
#include "core/PackFile.h"
#include "core/Packing.h"
#include "core/StringTable.h"

#include <cstring>
#include <filesystem>

using namespace Kz;
using namespace KzTest;

namespace
{
	const Type kConfigType = 'cfg';

	class PackFileTest : public PackFolderTest
	{
		protected:

			// Every resource's size is a multiple of 16, so the pack ends with the last byte of data.
			static void FillWriter(KzTools::PackWriter& writer, const char *tag)
			{
				std::string error;
				const char *names[] = {"Kz/engine", "Kz/Sub/deep", "Kz/alpha", "Kzz/other", "top", "Worlds/City/block7"};
				for (const char *name : names)
				{
					// "A:Kz/engine" is 11 characters and gets 21 dots. A tag and name together
					// must stay within 32 characters, or resize would cut the name, and neither
					// may hold a dot, because ReadConfig ends the text at the first one.
					std::string text = std::string(tag) + ":" + name;
					text.resize(32, '.');
					ASSERT_TRUE(writer.AddResource(name, kConfigType, MakeBytes(text), error)) << error;
				}

				// Gives one name two types, so that a lookup has to compare the type as well as
				// the name.
				ASSERT_TRUE(writer.AddResource("Kz/engine", 'str', MakeBytes(std::string(16, 's')), error)) << error;
			}

			static Bytes MakePack(const char *tag, bool foreign)
			{
				KzTools::PackWriter writer;
				FillWriter(writer, tag);
				Bytes pack;
				std::string error;
				// EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value
				// and so need a void function.
				EXPECT_TRUE(writer.Write(foreign, pack, error)) << error;
				return (pack);
			}

			static std::string ReadConfig(const char *name, ResourceLocation *location = nullptr)
			{
				ConfigResource *resource = ConfigResource::Get(name, 0, nullptr, location);
				if (!resource)
				{
					return ("(none)");
				}

				// The text is copied before Release, after which the resource may no longer be
				// used. A loose file's text without a dot comes back whole, because find then
				// returns npos.
				std::string text = resource->GetText();
				resource->Release();
				return (text.substr(0, text.find('.')));
			}
	};
}

TEST_F(PackFileTest, PacksAreSearchedInNameOrderBeforeLooseFiles)
{
	// B is written before A, so that the expected order A, B can't come from the order of
	// creation.
	WriteFile("Data/B.pak", MakePack("B", false));
	WriteFile("Data/A.pak", MakePack("A", false));
	WriteFile("Data/Main/Kz/engine.cfg", "loose");
	WriteFile("Data/Main/Kz/onlyloose.cfg", "only loose");
	WriteFile("Data/C.PAK", "not a pack: upper-case extension");
	StartResources();

	ResourceLocation location;
	// Kz/engine exists in A, in B and as a loose file: the first pack by name wins, and the
	// location receives that pack's name. Kz/onlyloose is in no pack, so the search goes on to the
	// loose files and reports their folder, "Main".
	EXPECT_EQ(ReadConfig("Kz/engine", &location), "A:Kz/engine");
	EXPECT_STREQ(location, "A");
	EXPECT_EQ(ReadConfig("Kz/onlyloose", &location), "only loose");
	EXPECT_STREQ(location, "Main");

	const PackFile *first = static_cast<const PackResourceCatalog *>(TheResourceMgr->GetDefaultCatalog())->GetFirstPackFile();
	ASSERT_NE(first, nullptr);
	EXPECT_STREQ(first->GetPackName(), "A");
	ASSERT_NE(first->Next(), nullptr);
	EXPECT_STREQ(first->Next()->GetPackName(), "B");
	EXPECT_EQ(first->Next()->Next(), nullptr);
}

TEST_F(PackFileTest, AnotherDataFolderServesItsLooseFilesInsteadOfThePacks)
{
	// What the collision tool does with the data build's staging folder.
	WriteFile("Data/A.pak", MakePack("A", false));
	WriteFile("Stage/Main/Kz/engine.cfg", "staged");
	// The folder must be set before the manager starts. Setting it back right after the start must
	// not disturb the running manager, which the reads below still expect to serve from "Stage/".
	ResourceMgr::SetDataFolder("Stage/");
	StartResources();
	ResourceMgr::SetDataFolder("Data/");

	ResourceLocation location;
	EXPECT_EQ(ReadConfig("Kz/engine", &location), "staged");
	EXPECT_STREQ(location, "Main");
	// "top" exists only in Data/A.pak, so finding nothing shows that the pack isn't searched.
	EXPECT_EQ(ReadConfig("top"), "(none)");
	EXPECT_EQ(static_cast<const PackResourceCatalog *>(TheResourceMgr->GetDefaultCatalog())->GetFirstPackFile(), nullptr);

	// The next manager opens "Data/" again.
	StopResources();
	StartResources();
	EXPECT_EQ(ReadConfig("Kz/engine"), "A:Kz/engine");
}

TEST_F(PackFileTest, LookupMatchesWholeNamesAndTypes)
{
	WriteFile("Data/Game.pak", MakePack("P", false));
	StartResources();

	struct LookupCase { const char *name; const char *expect; };
	const LookupCase cases[] =
	{
		{"Kz/engine", "P:Kz/engine"},
		{"Kz/Sub/deep", "P:Kz/Sub/deep"},
		{"Kzz/other", "P:Kzz/other"},
		{"top", "P:top"},
		{"Worlds/City/block7", "P:Worlds/City/block7"},
		{"K/engine", "(none)"},				// a folder matches only by its whole name
		{"Kz/other", "(none)"},
		{"kz/engine", "(none)"},			// letter case must match in a pack
		{"Kz/Engine", "(none)"},
		{"Kz/Sub", "(none)"},				// a folder is not a resource
		{"Kz/Sub/deep/x", "(none)"},
		{"Kz//engine", "(none)"}
	};

	for (const LookupCase& c : cases)
	{
		EXPECT_EQ(ReadConfig(c.name), c.expect) << c.name;
	}

	// Finds the 'str' resource that shares its name with a 'cfg' one. Its data is just 16 filler
	// bytes, hence kResourceNoLoad.
	StringTableResource *table = StringTableResource::Get("Kz/engine", kResourceNoLoad);
	ASSERT_NE(table, nullptr);
	table->Release();
}

TEST_F(PackFileTest, ForeignPackReadsLikeItsNativeTwin)
{
	Bytes native = MakePack("P", false);
	Bytes foreign = MakePack("P", true);
	// Only the byte order of the stored numbers differs, so both packs have the same length but
	// not the same bytes.
	ASSERT_EQ(native.size(), foreign.size());
	EXPECT_NE(native, foreign);
	// The pack begins with a marker word of 1. A little-endian machine's foreign pack stores it as
	// 00 00 00 01, which puts the 1 in byte 3.
	EXPECT_EQ(foreign[3], 1);

	WriteFile("Data/Foreign.pak", foreign);
	StartResources();
	for (const char *name : {"Kz/engine", "Kz/Sub/deep", "Kzz/other", "Worlds/City/block7"})
	{
		EXPECT_EQ(ReadConfig(name), std::string("P:") + name) << name;
	}
}

TEST_F(PackFileTest, APackWrittenFromFilesHasTheBytesOfOneMadeInMemory)
{
	// The same resources as FillWriter's, each in a file that is read only as the pack is written.
	const char *names[] = {"Kz/engine", "Kz/Sub/deep", "Kz/alpha", "Kzz/other", "top", "Worlds/City/block7"};
	KzTools::PackWriter writer;
	std::string error;
	for (const char *name : names)
	{
		std::string text = std::string("F:") + name;
		text.resize(32, '.');
		WriteFile(std::string("stage/") + name + ".cfg", text);
		ASSERT_TRUE(writer.AddResourceFile(name, kConfigType, std::string("stage/") + name + ".cfg", error)) << error;
	}

	WriteFile("stage/Kz/engine.str", std::string(16, 's'));
	ASSERT_TRUE(writer.AddResourceFile("Kz/engine", 'str', "stage/Kz/engine.str", error)) << error;
	// The refused file must leave no trace in the writer: the packs written below still have to
	// equal MakePack's byte for byte.
	EXPECT_FALSE(writer.AddResourceFile("Kz/missing", kConfigType, "stage/Kz/missing.cfg", error));

	// One writer produces both byte orders in turn, so writing must not use up or alter the
	// resources it holds.
	for (bool foreign : {false, true})
	{
		ASSERT_TRUE(writer.WriteFile("out/F.pak", foreign, error)) << error;
		Bytes pack;
		ASSERT_TRUE(KzTools::ReadFileBytes("out/F.pak", pack));
		EXPECT_EQ(pack, MakePack("F", foreign)) << foreign;
	}

	// A file that grew or shrank after it was added fails the pack, and no half-written pack stays behind.
	for (size_t size : {48, 16})
	{
		WriteFile("stage/top.cfg", std::string(size, 't'));
		EXPECT_FALSE(writer.WriteFile("out/G.pak", false, error)) << size;
		EXPECT_FALSE(std::filesystem::exists("out/G.pak")) << size;
	}
}

TEST_F(PackFileTest, EveryPrefixOfAPackIsRefused)
{
	for (bool foreign : {false, true})
	{
		Bytes pack = MakePack("P", foreign);
		// Even the longest prefix, one byte short, loses resource data, because the pack has no
		// padding after its last resource.
		for (size_t length = 0; length < pack.size(); length++)
		{
			WriteFile("Data/cut.pak", Bytes(pack.begin(), pack.begin() + length));
			PackFile file;
			EXPECT_EQ(file.Open("Data/cut.pak", "cut"), kResourceInvalidPack) << "prefix " << length;
		}

		// The whole pack opens under the same path, which shows that the refusals above came from
		// the cut alone.
		WriteFile("Data/cut.pak", pack);
		PackFile file;
		EXPECT_EQ(file.Open("Data/cut.pak", "cut"), kEngineOkay);
	}
}

TEST_F(PackFileTest, CorruptDirectoriesAreRefused)
{
	// Root folder at 0 (its type tree at 20), the 'cfg' type record at 20 (its file tree at 36), and the
	// file record "a" at 36 holding 16 bytes at data position 0.
	auto makeDirectory = []
	{
		// Thirteen words make 52 bytes, and the four zeroed bytes after them hold the name "a"
		// with its terminator, 56 in all. The offsets in the cases below count from the start of
		// this array: offset 8 is the root's link to its types, 32 the type's link to its files,
		// 44 and 48 the file's position and size.
		const uint32 words[] = {0, 0, 20, 0, 0, 0, 0, kConfigType, 36, 0, 0, 0, 16};
		Bytes directory(sizeof(words) + 4, 0);
		memcpy(directory.data(), words, sizeof(words));
		directory[sizeof(words)] = 'a';
		return (directory);
	};

	Bytes valid = makeDirectory();
	ASSERT_EQ(PackFile::PrepareDirectory(valid.data(), (uint32) valid.size(), false, 16), kEngineOkay);
	// Starts at a wrong value, so that the expected 0 must have been written by the lookup.
	uint32 position = 1;
	uint32 size = 0;
	EXPECT_TRUE(PackFile::FindDirectoryEntry(valid.data(), "a", kConfigType, &position, &size));
	EXPECT_EQ(position, 0U);
	EXPECT_EQ(size, 16U);

	struct CorruptCase { const char *what; uint32 offset; uint32 value; };
	// Each case spoils one word. A type record at 48 would need 16 bytes and end at 64, past 56;
	// position 1 plus size 16 gives 17, past the 16-byte data area; and the last value fills the
	// four name bytes with "abcd", leaving no zero before the end.
	const CorruptCase cases[] =
	{
		{"a link past the directory", 8, 1000},
		{"a record running past the directory", 8, 48},
		{"a link into the root's words", 32, 4},
		{"a record linked to itself", 20, 20},
		{"one record reached twice", 24, 36},
		{"file data past the data area", 44, 1},
		{"file size past the data area", 48, 17},
		{"a name without a terminator", 52, 0x64636261}
	};

	for (const CorruptCase& c : cases)
	{
		Bytes directory = makeDirectory();
		memcpy(directory.data() + c.offset, &c.value, 4);
		EXPECT_EQ(PackFile::PrepareDirectory(directory.data(), (uint32) directory.size(), false, 16), kResourceInvalidPack) << c.what;
	}
}

TEST_F(PackFileTest, BadPacksAreLeftOutAndTheOthersServe)
{
	Bytes wrongSignature = MakePack("W", false);
	// Flipping all bits of the byte makes sure that it differs, whatever it was.
	wrongSignature[8] ^= 0xFF;
	Bytes hugeDirectory = MakePack("H", false);
	// Far larger than the file, yet still positive as a signed 32-bit number, so a test for a
	// negative size wouldn't catch it.
	uint32 size = 0x7FFFFFF0;
	memcpy(hugeDirectory.data() + 12, &size, 4);

	WriteFile("Data/A.pak", wrongSignature);
	WriteFile("Data/B.pak", hugeDirectory);
	WriteFile("Data/C.pak", MakePack("C", false));
	WriteFile("Data/D.pak", Bytes());
	StartResources();

	// Two bad packs sort before C and an empty one after it. They must neither end the search nor
	// stay in the list of packs.
	EXPECT_EQ(ReadConfig("Kz/engine"), "C:Kz/engine");
	const PackFile *first = static_cast<const PackResourceCatalog *>(TheResourceMgr->GetDefaultCatalog())->GetFirstPackFile();
	ASSERT_NE(first, nullptr);
	EXPECT_STREQ(first->GetPackName(), "C");
	EXPECT_EQ(first->Next(), nullptr);
}

TEST_F(PackFileTest, WriterRefusesAmbiguousAndInvalidNames)
{
	KzTools::PackWriter writer;
	std::string error;
	EXPECT_TRUE(writer.AddResource("Kz/engine", kConfigType, MakeBytes("x"), error));
	EXPECT_FALSE(writer.AddResource("Kz/engine", kConfigType, MakeBytes("y"), error));
	EXPECT_FALSE(writer.AddResource("Kz/ENGINE", kConfigType, MakeBytes("y"), error));
	// The resource name is new here, but its folder differs from the existing "Kz" only in letter
	// case, which is refused just like a resource name that does.
	EXPECT_FALSE(writer.AddResource("kz/other", kConfigType, MakeBytes("y"), error));
	EXPECT_FALSE(writer.AddResource("../escape", kConfigType, MakeBytes("y"), error));
	EXPECT_FALSE(writer.AddResource("a//b", kConfigType, MakeBytes("y"), error));
	// The same name is accepted under another type, since name and type together identify a
	// resource.
	EXPECT_TRUE(writer.AddResource("Kz/engine", 'str', MakeBytes("z"), error));
}
