/*
 * Checks how resources are named, found, loaded, shared, cached and listed, using real files in a
 * data folder. A test typically writes its files, calls StartResources, and then gets resources by
 * name or asks a catalog directly. Two small resource types are defined here: one with a cache
 * budget, to watch eviction, and one whose Preprocess can refuse its data. Each successful Get is
 * balanced by a Release, because the reference count decides whether an object stays in use, moves
 * to its type's cache or is deleted.
 */
#include "DataFolder.h"
#include "core/PackFile.h"
#include "core/ResourceTypes.h"

using namespace Kz;
using namespace KzTest;

namespace
{
	// A resource type with the sound type's cache budget.
	class CachedResource : public Resource<CachedResource>
	{
		public:

			CachedResource(const char *name, ResourceCatalog *catalog) : Resource<CachedResource>(name, catalog)
			{
			}
	};

	// Refuses data that does not start with "ok", like a reader whose header check fails.
	class CheckedResource : public Resource<CheckedResource>
	{
		public:

			CheckedResource(const char *name, ResourceCatalog *catalog) : Resource<CheckedResource>(name, catalog)
			{
			}

			// Runs on the loaded data, and a failure here makes Get return null. The size is
			// compared first, so a file shorter than two bytes is refused without reading text[1].
			// "ok!" passes and "no" fails.
			EngineResult Preprocess(void) override
			{
				const char *text = static_cast<const char *>(GetData());
				return (((GetSize() >= 2) && (text[0] == 'o') && (text[1] == 'k')) ? kEngineOkay : kResourceLoadFailed);
			}
	};

}

namespace Kz
{
	// The first argument is the file extension added to a name, the last the number of bytes the
	// type may keep cached. CheckedResource names no budget.
	template <> ResourceDescriptor Resource<CachedResource>::descriptor("wav", 0, kSoundResourceCacheSize);
	template <> ResourceDescriptor Resource<CheckedResource>::descriptor("chk");
}

namespace
{
	class ResourceTest : public PackFolderTest
	{
		protected:

			// The record holds a type's cache state: the list of unused resources, oldest first,
			// and their total bytes.
			const ResourceTypeRecord *GetRecord(const ResourceDescriptor& descriptor) const
			{
				return (TheResourceMgr->GetDefaultCatalog()->FindTypeRecord(descriptor.GetType()));
			}

			// Bytes of a cached resource's file, which the cache counts.
			static constexpr uint32 kSoundSize = 400000;

			// The first letter of the name fills the file, so the sounds differ in content but
			// weigh the same in the cache.
			void WriteSound(const char *name)
			{
				WriteFile(std::string("Data/Sounds/") + name + ".wav", Bytes(kSoundSize, (uint8) name[0]));
			}

			// Leaves the resource unused but cached. Release returns 1 because one reference
			// remains while the cache keeps the object; 0 would mean that it was deleted. A failed
			// ASSERT leaves only this helper, not the calling test.
			void GetAndRelease(const char *name)
			{
				CachedResource *resource = CachedResource::Get(name);
				ASSERT_NE(resource, nullptr) << name;
				EXPECT_EQ(resource->Release(), 1) << name;
			}
	};
}

TEST_F(ResourceTest, TwoGetsShareOneObjectUntilBothRelease)
{
	WriteFile("Data/Main/Kz/settings.cfg", "$a = 1;\n");
	StartResources();

	ResourceLocation location;
	ConfigResource *first = ConfigResource::Get("Kz/settings", 0, nullptr, &location);
	ConfigResource *second = ConfigResource::Get("Kz/settings");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first, second);
	// One reference for each of the two gets, and one that the resource system holds itself.
	EXPECT_EQ(first->GetReferenceCount(), 3);
	EXPECT_STREQ(first->GetText(), "$a = 1;\n");
	// The size is that of the file, without the terminator that the text comparison above relies
	// on.
	EXPECT_EQ(first->GetSize(), 8U);
	EXPECT_STREQ(location, "Main");

	// "cfg" keeps nothing cached: the last release deletes it.
	EXPECT_EQ(first->Release(), 2);
	// The count goes from 2 to 0 because the system's own reference is dropped with the last
	// user's. Neither pointer may be used after this.
	EXPECT_EQ(second->Release(), 0);
	EXPECT_EQ(GetRecord(ConfigResource::descriptor)->GetFirstCachedResource(), nullptr);
}

TEST_F(ResourceTest, ReleasingPastTheBudgetEvictsTheOldest)
{
	for (const char *name : {"a", "b", "c", "d"})
	{
		WriteSound(name);
	}

	// One byte over the budget is the smallest size that can never be cached.
	WriteFile("Data/Sounds/huge.wav", Bytes(kSoundResourceCacheSize + 1, 1));
	StartResources();

	GetAndRelease("a");
	GetAndRelease("b");
	const ResourceTypeRecord *record = GetRecord(CachedResource::descriptor);
	EXPECT_EQ(record->GetCachedBytes(), 2 * kSoundSize);

	// a, b and c do not fit together: a, the oldest, goes.
	GetAndRelease("c");
	// Three sounds would take 1,200,000 bytes, which is over the budget, while two take 800,000
	// and fit.
	EXPECT_EQ(record->GetCachedBytes(), 2 * kSoundSize);
	EXPECT_STREQ(record->GetFirstCachedResource()->GetName(), "b");

	// Taking b back out of the cache uncounts it; releasing it again makes it the newest.
	CachedResource *b = CachedResource::Get("b");
	EXPECT_EQ(b->GetReferenceCount(), 2);
	// Only c is counted now, since a resource in use does not weigh on the budget.
	EXPECT_EQ(record->GetCachedBytes(), kSoundSize);
	b->Release();
	EXPECT_STREQ(record->GetFirstCachedResource()->GetName(), "c");

	// A resource larger than the whole budget is not kept, and evicts nothing.
	CachedResource *huge = CachedResource::Get("huge");
	ASSERT_NE(huge, nullptr);
	EXPECT_EQ(huge->Release(), 0);
	EXPECT_EQ(record->GetCachedBytes(), 2 * kSoundSize);

	uint32 sum = 0;
	// The byte total is kept separately from the list, so the sizes in the list are added up to
	// show that the two agree.
	for (const ResourceBase *resource = record->GetFirstCachedResource(); resource; resource = resource->ListElement<ResourceBase>::Next())
	{
		sum += resource->GetSize();
	}

	EXPECT_EQ(sum, record->GetCachedBytes());
}

TEST_F(ResourceTest, FlushCacheSparesResourcesInUse)
{
	WriteSound("a");
	WriteSound("b");
	StartResources();

	// This reference is kept across the flush, so b is the only resource in the cache when
	// FlushCache runs.
	CachedResource *held = CachedResource::Get("a");
	GetAndRelease("b");
	TheResourceMgr->FlushCache(&CachedResource::descriptor);

	const ResourceTypeRecord *record = GetRecord(CachedResource::descriptor);
	EXPECT_EQ(record->GetFirstCachedResource(), nullptr);
	EXPECT_EQ(record->GetCachedBytes(), 0U);
	EXPECT_EQ(held->GetReferenceCount(), 2);
	// The flushed type still knows the object by its name. This get adds a reference, hence the
	// two releases below.
	EXPECT_EQ(CachedResource::Get("a"), held);
	held->Release();
	held->Release();
}

TEST_F(ResourceTest, VariableReferencesExpandOnlyWhenTheVariableExists)
{
	WriteFile("Data/Main/Text/de.cfg", "german");
	// An unknown variable leaves its reference in the name unchanged, so this file name contains
	// it literally.
	WriteFile("Data/Main/Text/($none).cfg", "as written");
	StartResources();
	TheEngine->InitVariable("lang", "de");

	struct NameCase { const char *name; const char *expect; };
	// References are replaced wherever they stand, twice in the second case. An unknown or
	// unclosed one stays as ordinary text and is no error.
	const NameCase cases[] =
	{
		{"Text/($lang)", "Text/de"},
		{"($lang)($lang)/x", "dede/x"},
		{"Text/($none)", "Text/($none)"},
		{"Text/($lang", "Text/($lang"},
		{"plain", "plain"}
	};

	for (const NameCase& c : cases)
	{
		String<kMaxResourceNameLength> expanded;
		EXPECT_EQ(ResourceMgr::ExpandResourceName(c.name, expanded), kEngineOkay) << c.name;
		EXPECT_STREQ(expanded, c.expect) << c.name;
	}

	ConfigResource *german = ConfigResource::Get("Text/($lang)");
	ConfigResource *unexpanded = ConfigResource::Get("Text/($none)");
	ASSERT_NE(german, nullptr);
	ASSERT_NE(unexpanded, nullptr);
	EXPECT_STREQ(german->GetText(), "german");
	EXPECT_STREQ(unexpanded->GetText(), "as written");
	german->Release();
	unexpanded->Release();

	// A value that makes the name too long is refused, not cut.
	TheEngine->InitVariable("long", std::string(60, 'x').c_str());
	String<kMaxResourceNameLength> expanded;
	// Each reference becomes 60 characters, so the result would have 60 + 1 + 60 = 121, above the
	// limit of 95.
	EXPECT_EQ(ResourceMgr::ExpandResourceName("($long)/($long)", expanded), kResourceNameInvalid);
}

TEST_F(ResourceTest, NamesThatLeaveTheFolderAreRefused)
{
	struct NameCase { const char *name; EngineResult expect; };
	// A ".." is refused only as a whole part of the path, with either kind of slash around it, so
	// "a/..b/c" passes. "a/.." is refused even though it would not leave the folder.
	const NameCase cases[] =
	{
		{"Kz/engine", kEngineOkay},
		{"a/..b/c", kEngineOkay},
		{"..a", kEngineOkay},
		{"/etc/passwd", kResourceNameInvalid},
		{"..", kResourceNameInvalid},
		{"../secret", kResourceNameInvalid},
		{"a/../../secret", kResourceNameInvalid},
		{"a/..", kResourceNameInvalid},
		{"a\\..\\b", kResourceNameInvalid},
		{"", kResourceNameInvalid}
	};

	for (const NameCase& c : cases)
	{
		EXPECT_EQ(ResourceMgr::CheckResourceName(c.name), c.expect) << c.name;
	}

	std::string longest(kMaxResourceNameLength, 'n');
	EXPECT_EQ(ResourceMgr::CheckResourceName(longest.c_str()), kEngineOkay);
	EXPECT_EQ(ResourceMgr::CheckResourceName((longest + "n").c_str()), kResourceNameInvalid);
	// The length is passed because the zero would otherwise end the name, and only "a" would be
	// checked.
	EXPECT_EQ(ResourceMgr::CheckResourceName("a\0b", 3), kResourceNameInvalid);

	// The file exists where the refused name leads: the name never becomes a path.
	WriteFile("Data/secret.cfg", "secret");
	// Also creates Data/Main, the folder from which "../secret" would lead to the file above.
	WriteFile("Data/Main/x.cfg", "x");
	StartResources();
	EXPECT_EQ(ConfigResource::Get("../secret"), nullptr);

	ResourceLoader loader;
	// Get returns null for a missing file as well. The result codes here and below show that the
	// name itself is the reason.
	EXPECT_EQ(TheResourceMgr->GetDefaultCatalog()->OpenResource(&loader, &ConfigResource::descriptor, "../secret", nullptr), kResourceNameInvalid);

	String<kMaxResourcePathLength> path;
	EXPECT_EQ(TheResourceMgr->GetFolderCatalog()->GetResourcePath(&ConfigResource::descriptor, "../secret", path), kResourceNameInvalid);
}

TEST_F(ResourceTest, FolderCatalogBuildsPathsWithoutCuttingNames)
{
	// No file is written in this test: a path is built whether or not anything exists there.
	StartResources();
	GenericResourceCatalog *catalog = TheResourceMgr->GetFolderCatalog();

	String<kMaxResourcePathLength> path;
	EXPECT_EQ(catalog->GetResourcePath(&ConfigResource::descriptor, "variables", path), kEngineOkay);
	EXPECT_STREQ(path, "Data/variables.cfg");

	ResourceLocation location;
	location = "Save";
	EXPECT_EQ(catalog->GetResourcePath(&ConfigResource::descriptor, "slot1", &location, path), kEngineOkay);
	EXPECT_STREQ(path, "Data/Save/slot1.cfg");

	// "Data/" and 95 characters fit; the same under a long location would not, and is refused.
	std::string name(kMaxResourceNameLength, 'n');
	// The whole path has 5 + 95 + 4 = 104 characters, counting ".cfg".
	EXPECT_EQ(catalog->GetResourcePath(&ConfigResource::descriptor, name.c_str(), path), kEngineOkay);
	location = std::string(30, 'l').c_str();
	// With the location and its slash it would have 5 + 30 + 1 + 95 + 4 = 135.
	EXPECT_EQ(catalog->GetResourcePath(&ConfigResource::descriptor, name.c_str(), &location, path), kResourceNameInvalid);
}

TEST_F(ResourceTest, EmptyDataFolderFindsNothing)
{
	StartResources();
	ResourceLoader loader;
	EXPECT_EQ(TheResourceMgr->GetDefaultCatalog()->OpenResource(&loader, &ConfigResource::descriptor, "variables", nullptr), kResourceNotFound);
	EXPECT_EQ(ConfigResource::Get("variables"), nullptr);
}

TEST_F(ResourceTest, FailedLoadsLeaveNothingBehind)
{
	WriteFile("Data/Main/bad.chk", "no");
	WriteFile("Data/Main/good.chk", "ok!");
	StartResources();

	EXPECT_EQ(CheckedResource::Get("bad"), nullptr);
	EXPECT_EQ(CheckedResource::Get("missing"), nullptr);
	CheckedResource *good = CheckedResource::Get("good");
	ASSERT_NE(good, nullptr);
	EXPECT_STREQ(static_cast<const char *>(good->GetData()), "ok!");

	// Without loading, the resource exists with no data; a later get loads it.
	CheckedResource *unloaded = CheckedResource::Get("later", kResourceNoLoad);
	ASSERT_NE(unloaded, nullptr);
	EXPECT_EQ(unloaded->GetData(), nullptr);
	// Written after StartResources, so the next get has to look in the folder at that moment.
	WriteFile("Data/Main/later.chk", "ok");
	// The get fills the existing object instead of making a second one, so the pointer obtained
	// earlier now has data too.
	EXPECT_EQ(CheckedResource::Get("later"), unloaded);
	EXPECT_NE(unloaded->GetData(), nullptr);
	EXPECT_EQ(unloaded->GetReferenceCount(), 3);

	unloaded->Release();
	unloaded->Release();
	good->Release();
}

TEST_F(ResourceTest, NameInAnotherCaseIsAResourceOfItsOwn)
{
	WriteFile("Data/Main/Kz/Name.cfg", "text");
	StartResources();

	// The file is found in either case, but objects are matched by exact name, so one file is
	// loaded into two objects.
	ConfigResource *exact = ConfigResource::Get("Kz/Name");
	ConfigResource *other = ConfigResource::Get("kz/name");
	ASSERT_NE(exact, nullptr);
	ASSERT_NE(other, nullptr);
	EXPECT_NE(exact, other);
	EXPECT_STREQ(other->GetName(), "kz/name");
	exact->Release();
	other->Release();
}

TEST_F(ResourceTest, LoaderReadsOnlyWithinItsResource)
{
	WriteFile("Data/Main/part.cfg", "0123456789");
	StartResources();

	ResourceLoader loader;
	ResourceCatalog *catalog = TheResourceMgr->GetDefaultCatalog();
	ASSERT_EQ(catalog->OpenResource(&loader, &ConfigResource::descriptor, "part", nullptr), kEngineOkay);
	char buffer[16] = {};
	// Reads 3 bytes from offset 4. The zeroed buffer supplies the terminator for the comparison.
	EXPECT_EQ(loader.Read(buffer, 4, 3), kEngineOkay);
	EXPECT_STREQ(buffer, "456");
	EXPECT_EQ(loader.Read(buffer, 8, 3), kResourceLoadFailed);
	// In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a check of the plain sum against the size would let
	// this read through.
	EXPECT_EQ(loader.Read(buffer, 0xFFFFFFFF, 2), kResourceLoadFailed);
	catalog->CloseResource(&loader);
}

TEST_F(ResourceTest, ResourceListsHoldLooseFilesOfTheType)
{
	WriteFile("Data/Main/Worlds/one.cfg", "1");
	WriteFile("Data/Main/Worlds/TWO.CFG", "2");
	WriteFile("Data/Main/Worlds/three.wav", "3");
	WriteFile("Data/Main/Worlds/.hidden.cfg", "4");
	WriteFile("Data/Main/Worlds/cfg", "5");
	std::filesystem::create_directories("Data/Main/Worlds/Sub");
	StartResources();

	List<FileReference> list;
	TheResourceMgr->GetDefaultCatalog()->BuildResourceList(ConfigResource::descriptor.GetType(), "Worlds", &list);

	std::vector<std::string> names;
	for (const FileReference *reference = list.First(); reference; reference = reference->Next())
	{
		names.push_back(reference->GetName());
	}

	// The extension matches in any case and folders are listed too, but names starting with a dot
	// or lacking an extension are left out. The order ignores case; a plain byte order would put
	// "Sub" first.
	EXPECT_EQ(names, (std::vector<std::string>{"one.cfg", "Sub", "TWO.CFG"}));
}
