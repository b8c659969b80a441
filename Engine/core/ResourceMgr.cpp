/*
 * Finds, loads, shares and caches named resources. A request expands and checks the name, picks a
 * catalog and its record for the type, and looks the name up in the record's hash table; on a miss
 * the catalog opens a loader and the resource reads its data through it. The manager holds one
 * reference to each resource in a table and callers hold the rest. When the last caller releases a
 * resource, it waits in the record's release cache, within a byte budget, until it is asked for
 * again, evicted or flushed. Construct must run before the default catalog can be used.
 */
#include "core/ResourceMgr.h"
#include "core/Engine.h"
#include "core/PackFile.h"

KZ_DEFINE_MANAGER(ResourceMgr, TheResourceMgr)

using namespace Kz;

namespace
{
	const char kDataFolder[] = "Data/";
	const char *dataFolder = kDataFolder;

	// Loaded resources of one type per catalog: 16 buckets, growing at 4 per bucket.
	constexpr int32 kResourceBucketCount = 16;
	constexpr int32 kResourceLoadFactor = 4;

	// Appends text to a buffer of max characters; false when it does not fit.
	bool AppendText(char *buffer, int32& length, int32 max, const char *text, int32 count)
	{
		// Comparing with the room left, rather than adding count to length, cannot overflow.
		// Callers size their buffers one character beyond max.
		if (count > max - length)
		{
			return (false);
		}

		Text::CopyText(text, buffer + length, count);
		length += count;
		return (true);
	}

	bool AppendText(char *buffer, int32& length, int32 max, const char *text)
	{
		return (AppendText(buffer, length, max, text, Text::GetTextLength(text)));
	}
}

ResourceDescriptor::ResourceDescriptor(const char *extension, uint32 flags, uint32 cache)
{
	// The three characters are packed with the first one highest, so "tex" becomes 0x746578.
	// BuildTypeList packs file extensions the same way but in lower case, so an extension given
	// here in capitals would match no file there.
	resourceType = ((uint32) (uint8) extension[0] << 16) | ((uint32) (uint8) extension[1] << 8) | (uint8) extension[2];
	resourceExtension[0] = '.';
	Text::CopyText(extension, &resourceExtension[1], 3);
	resourceFlags = flags;
	cacheSize = cache;
}

ResourceLoader::ResourceLoader()
{
	resourceFile = nullptr;
	startOffset = 0;
	resourceSize = 0;
}

EngineResult ResourceLoader::Read(void *buffer, uint32 offset, uint32 size)
{
	// The offset is tested first so that the subtraction cannot wrap: of 100 bytes, a read of 20
	// at offset 90 fails because only 10 remain.
	if ((!resourceFile) || (offset > resourceSize) || (size > resourceSize - offset))
	{
		return (kResourceLoadFailed);
	}

	// A pack's file is shared by every loader on it, so the read leaves the file's position alone.
	return ((resourceFile->ReadAt(startOffset + offset, buffer, size) == kEngineOkay) ? kEngineOkay : kResourceLoadFailed);
}

ResourceBase::ResourceBase(const char *name, ResourceCatalog *catalog)
{
	// This first reference is the manager's. GetResource raises the count to 2 when it hands a new
	// resource out, and sets the type record only then.
	referenceCount = 1;
	resourceName = name;
	dataSize = 0;
	resourceData = nullptr;
	resourceCatalog = catalog;
	typeRecord = nullptr;
}

ResourceBase::~ResourceBase()
{
	// A resource in the release cache must leave it before FreeData clears dataSize, because the
	// record subtracts that size from its total.
	if ((typeRecord) && (ListElement<ResourceBase>::GetOwningList()))
	{
		typeRecord->UncacheResource(this);
	}

	FreeData();
}

void ResourceBase::FreeData(void)
{
	MemoryMgr::mainHeap.Release(resourceData, true);
	resourceData = nullptr;
	dataSize = 0;
}

// Load calls this once the data is in place; a result other than kEngineOkay makes Load free the
// data again. This version accepts the data as it is.
EngineResult ResourceBase::Preprocess(void)
{
	return (kEngineOkay);
}

// Returns the references left, or 0 when the object has been deleted. A result of 1 can mean that
// it now sits in the cache, where a later release may evict it, so the caller must not use it
// again.
int32 ResourceBase::Release(void)
{
	int32 count = --referenceCount;
	if (count <= 0)
	{
		delete this;
		return (0);
	}

	// Only the manager's reference is left: keep the resource for reuse while its type's cache has room.
	if ((count == 1) && (typeRecord))
	{
		uint32 budget = typeRecord->cacheSize;
		// A budget of 0 turns caching off for the type, and a resource without data has nothing
		// worth keeping. One larger than the whole budget must stop here, or CacheResource would
		// empty the list and still find no room.
		if ((budget == 0) || (!resourceData) || (dataSize > budget))
		{
			delete this;
			return (0);
		}

		typeRecord->CacheResource(this);
	}

	return (count);
}

EngineResult ResourceBase::Load(ResourceLoader *loader)
{
	FreeData();

	// One byte more than the data holds a terminator, so that text resources are always terminated.
	uint32 size = loader->GetSize();
	// The cast comes before the addition, so the sum is made in machine_size and not in uint32.
	uint8 *data = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate((machine_size) size + 1, kMemBlockArray));
	if (!data)
	{
		return (kResourceLoadFailed);
	}

	EngineResult result = loader->Read(data, 0, size);
	if (result != kEngineOkay)
	{
		MemoryMgr::mainHeap.Release(data, true);
		return (result);
	}

	data[size] = 0;
	// The members are set before Preprocess runs, so that it can reach the data through them.
	resourceData = data;
	dataSize = size;

	result = Preprocess();
	if (result != kEngineOkay)
	{
		FreeData();
	}

	return (result);
}

// Opens the resource's source through its own catalog, for reads outside Load. Pair each success
// with CloseLoader.
EngineResult ResourceBase::OpenLoader(ResourceLoader *loader, const ResourceDescriptor *descriptor, ResourceLocation *location)
{
	return (resourceCatalog->OpenResource(loader, descriptor, resourceName, location));
}

void ResourceBase::CloseLoader(ResourceLoader *loader)
{
	resourceCatalog->CloseResource(loader);
}

ResourceTypeRecord::ResourceTypeRecord(const ResourceDescriptor *descriptor) : resourceTable(kResourceBucketCount, kResourceLoadFactor)
{
	// The type and budget come from the descriptor that first asked for the type in this catalog;
	// later descriptors of the same type share this record and its budget.
	recordType = descriptor->GetType();
	cacheSize = descriptor->GetCacheSize();
	cachedBytes = 0;
}

ResourceTypeRecord::~ResourceTypeRecord()
{
	// Cached resources first, while the record that counts them is whole; then those still in use.
	FlushCache();
	for (int32 bucket = 0; bucket < resourceTable.GetBucketCount(); bucket++)
	{
		// These go whatever their reference count, so holders must be done with them before the
		// record is destroyed. The loop counts on deletion to unlink each one from its bucket.
		while (ResourceBase *resource = resourceTable.GetFirstBucketElement((uint32) bucket))
		{
			resource->typeRecord = nullptr;
			delete resource;
		}
	}
}

void ResourceTypeRecord::UncacheResource(ResourceBase *resource)
{
	releaseCache.Remove(resource);
	cachedBytes -= resource->dataSize;
}

void ResourceTypeRecord::CacheResource(ResourceBase *resource)
{
	// Evict the oldest until the newcomer fits; the caller never offers one larger than the budget.
	while (cachedBytes + resource->dataSize > cacheSize)
	{
		// Deleting the oldest runs UncacheResource from its destructor, which advances the list
		// and lowers cachedBytes. With a budget of 100, entries of 40 and 50 and a newcomer of 30,
		// dropping the 40 leaves 50 + 30 = 80, which fits.
		ResourceBase *oldest = releaseCache.First();
		oldest->referenceCount = 0;
		delete oldest;
	}

	releaseCache.Append(resource);
	cachedBytes += resource->dataSize;
}

void ResourceTypeRecord::FlushCache(void)
{
	while (ResourceBase *resource = releaseCache.First())
	{
		resource->referenceCount = 0;
		delete resource;
	}
}

ResourceBase *ResourceTypeRecord::FindResource(const char *name, uint32 hash) const
{
	for (ResourceBase *resource = resourceTable.GetFirstBucketElement(hash); resource; resource = resource->HashTableElement<ResourceBase>::Next())
	{
		// Different hashes can share a bucket, so the stored hash is compared first and the name
		// only when it agrees.
		if ((resource->GetHashValue() == hash) && (Text::CompareTextCaseless(resource->resourceName, name)))
		{
			return (resource);
		}
	}

	return (nullptr);
}

ResourceCatalog::ResourceCatalog(const char *root)
{
	rootPath = root;
	rootLength = Text::GetTextLength(rootPath);
}

ResourceCatalog::~ResourceCatalog()
{
}

ResourceTypeRecord *ResourceCatalog::GetTypeRecord(const ResourceDescriptor *descriptor)
{
	ResourceTypeRecord *record = typeRecordMap.Find(descriptor->GetType());
	if (!record)
	{
		record = new ResourceTypeRecord(descriptor);
		if (record)
		{
			typeRecordMap.Insert(record);
		}
	}

	return (record);
}

void ResourceCatalog::CloseResource(ResourceLoader *loader)
{
	loader->GetOwnFile()->Close();
}

void ResourceCatalog::BuildResourceList(Type, const char *, List<FileReference> *)
{
}

// Lists the folders in path and the files whose three-character extension matches type; names that
// begin with a dot are left out.
void ResourceCatalog::BuildTypeList(const char *path, Type type, List<FileReference> *list)
{
	struct TypeFilter
	{
		static bool Accept(const char *name, uint32 flags, void *cookie)
		{
			if (name[0] == '.')
			{
				return (false);
			}

			if (flags & kFileReferenceFolder)
			{
				return (true);
			}

			int32 length = Text::GetTextLength(name);
			// At least one character must precede the dot: "a.tex" has five characters and passes,
			// while ".tex" does not.
			if ((length <= 4) || (name[length - 4] != '.'))
			{
				return (false);
			}

			Type expected = *static_cast<const Type *>(cookie);
			Type extension = 0;
			for (int32 a = length - 3; a < length; a++)
			{
				uint32 c = (uint8) name[a];
				// Capitals are folded to lower case, so "ROCK.TEX" and "rock.tex" both give
				// 0x746578.
				extension = (extension << 8) | (((c >= 'A') && (c <= 'Z')) ? c + 32 : c);
			}

			return (extension == expected);
		}
	};

	FileMgr::BuildFileList(path, list, &TypeFilter::Accept, &type);
}

GenericResourceCatalog::GenericResourceCatalog(const char *root) : ResourceCatalog(root)
{
}

EngineResult GenericResourceCatalog::GetResourcePath(const ResourceDescriptor *descriptor, const char *name, String<kMaxResourcePathLength>& path) const
{
	return (GetResourcePath(descriptor, name, nullptr, path));
}

// Joins root, optional location, name and extension: "Data/", "extra", "rock" and "tex" give
// "Data/extra/rock.tex". No slash is added after the root, so the root must end in one.
EngineResult GenericResourceCatalog::GetResourcePath(const ResourceDescriptor *descriptor, const char *name, const ResourceLocation *location, String<kMaxResourcePathLength>& path) const
{
	EngineResult result = ResourceMgr::CheckResourceName(name);
	if (result != kEngineOkay)
	{
		return (result);
	}

	char buffer[kMaxResourcePathLength + 1];
	int32 length = 0;
	// Everything before the extension is held to the stem limit. The append of the extension is
	// not checked, so the full limit must exceed the stem limit by at least its four characters.
	bool fits = AppendText(buffer, length, kMaxResourcePathStemLength, GetRootPath());
	if ((location) && ((*location)[0] != 0))
	{
		// The location obeys the same rules as a name, so it cannot climb out of the root with
		// "..".
		fits = fits && (ResourceMgr::CheckResourceName(*location) == kEngineOkay) && AppendText(buffer, length, kMaxResourcePathStemLength, *location) && AppendText(buffer, length, kMaxResourcePathStemLength, "/");
	}

	fits = fits && AppendText(buffer, length, kMaxResourcePathStemLength, name);
	if (!fits)
	{
		return (kResourceNameInvalid);
	}

	if (!(descriptor->GetFlags() & kResourceNoExtension))
	{
		AppendText(buffer, length, kMaxResourcePathLength, descriptor->GetExtension());
	}

	path = buffer;
	return (kEngineOkay);
}

// The location is ignored here. Any failure to open the file is reported as not found.
EngineResult GenericResourceCatalog::OpenResource(ResourceLoader *loader, const ResourceDescriptor *descriptor, const char *name, ResourceLocation *)
{
	String<kMaxResourcePathLength> path;
	EngineResult result = GetResourcePath(descriptor, name, path);
	if (result != kEngineOkay)
	{
		return (result);
	}

	File *file = loader->GetOwnFile();
	if (file->Open(path, kFileReadOnly) != kEngineOkay)
	{
		return (kResourceNotFound);
	}

	SetLoaderSource(loader, file, 0, file->GetSize());
	return (kEngineOkay);
}

// A subfolder that is invalid or too long leaves the list as it was, with no error.
void GenericResourceCatalog::BuildResourceList(Type type, const char *subfolder, List<FileReference> *list)
{
	char path[kMaxResourcePathLength + 1];
	int32 length = 0;
	if (!AppendText(path, length, kMaxResourcePathLength, GetRootPath()))
	{
		return;
	}

	if ((subfolder) && (subfolder[0] != 0))
	{
		if ((ResourceMgr::CheckResourceName(subfolder) != kEngineOkay) || (!AppendText(path, length, kMaxResourcePathLength, subfolder)))
		{
			return;
		}
	}

	BuildTypeList(path, type, list);
}

ResourceMgr::ResourceMgr()
{
	folderCatalog = nullptr;
	defaultCatalog = nullptr;
}

ResourceMgr::~ResourceMgr()
{
}

EngineResult ResourceMgr::Construct(void)
{
	folderCatalog = new GenericResourceCatalog(dataFolder);
	defaultCatalog = new PackResourceCatalog(dataFolder);
	return (kEngineOkay);
}

// Only the pointer is kept and Construct reads it, so call this before Construct and keep the text
// alive until then.
void ResourceMgr::SetDataFolder(const char *folder)
{
	dataFolder = folder;
}

void ResourceMgr::Destruct(void)
{
	delete defaultCatalog;
	defaultCatalog = nullptr;
	delete folderCatalog;
	folderCatalog = nullptr;
}

ResourceCatalog *ResourceMgr::GetDefaultCatalog(void) const
{
	return (defaultCatalog);
}

uint32 ResourceMgr::HashName(const char *name)
{
	uint32 hash = 1368212165;
	// Reading unsigned bytes gives the same hash whether char is signed or not; the arithmetic
	// wraps at 32 bits.
	for (const uint8 *byte = reinterpret_cast<const uint8 *>(name); *byte != 0; byte++)
	{
		uint32 b = *byte;
		hash = hash * b + (b ^ 0x7F) + 1;
	}

	return (hash);
}

EngineResult ResourceMgr::CheckResourceName(const char *name, int32 length)
{
	if ((length <= 0) || (length > kMaxResourceNameLength) || (name[0] == '/'))
	{
		return (kResourceNameInvalid);
	}

	int32 componentStart = 0;
	for (int32 a = 0; a <= length; a++)
	{
		// A slash is imagined after the last character, so that the final component is tested too:
		// "a/.." is refused at a = 4, while "a/..b" passes because its last component has three
		// characters.
		char c = (a < length) ? name[a] : '/';
		if ((c == 0) || (c == '\\'))
		{
			return (kResourceNameInvalid);
		}

		if (c == '/')
		{
			if ((a - componentStart == 2) && (name[componentStart] == '.') && (name[componentStart + 1] == '.'))
			{
				return (kResourceNameInvalid);
			}

			componentStart = a + 1;
		}
	}

	return (kEngineOkay);
}

EngineResult ResourceMgr::CheckResourceName(const char *name)
{
	int32 length = Text::GetTextLength(name);
	return (CheckResourceName(name, length));
}

EngineResult ResourceMgr::ExpandResourceName(const char *name, String<kMaxResourceNameLength>& expanded)
{
	char buffer[kMaxResourceNameLength + 1];
	int32 length = 0;
	for (;;)
	{
		const char *reference = name;
		while ((reference[0] != 0) && ((reference[0] != '(') || (reference[1] != '$')))
		{
			reference++;
		}

		if (!AppendText(buffer, length, kMaxResourceNameLength, name, (int32) (reference - name)))
		{
			return (kResourceNameInvalid);
		}

		if (reference[0] == 0)
		{
			break;
		}

		// "($" name ")": the variable's value stands in for it when the variable exists.
		int32 close = Text::FindChar(reference + 2, ')');
		const Variable *variable = nullptr;
		// The length limit protects variableName, and the engine may not exist yet. In either case
		// the text is treated as an unknown variable.
		if ((close >= 0) && (close <= kMaxResourceNameLength) && (TheEngine))
		{
			char variableName[kMaxResourceNameLength + 1];
			Text::CopyText(reference + 2, variableName, close);
			variable = TheEngine->GetVariable(variableName);
		}

		if (variable)
		{
			if (!AppendText(buffer, length, kMaxResourceNameLength, variable->GetValue()))
			{
				return (kResourceNameInvalid);
			}

			// Skips "($", the name and ")": for "($lang)/menu" close is 4, so the scan resumes 7
			// characters on, at "/menu". The value itself is not scanned for further references.
			name = reference + close + 3;
		}
		else
		{
			// Only the "($" is copied as plain text, so a proper reference later in the same
			// stretch is still found.
			if (!AppendText(buffer, length, kMaxResourceNameLength, reference, 2))
			{
				return (kResourceNameInvalid);
			}

			name = reference + 2;
		}
	}

	buffer[length] = 0;
	expanded = buffer;
	return (kEngineOkay);
}

ResourceBase *ResourceMgr::LoadResource(ResourceBase *resource, const ResourceDescriptor *descriptor, ResourceLocation *location)
{
	ResourceLoader loader;
	ResourceCatalog *catalog = resource->resourceCatalog;
	EngineResult result = catalog->OpenResource(&loader, descriptor, resource->resourceName, location);
	if (result == kEngineOkay)
	{
		// The loader is closed whether or not the load succeeds; only a failed open skips it.
		result = resource->Load(&loader);
		catalog->CloseResource(&loader);
	}

	return ((result == kEngineOkay) ? resource : nullptr);
}

ResourceBase *ResourceMgr::GetResource(const ResourceDescriptor *descriptor, ResourceCatalog *catalog, const char *name, uint32 flags, ResourceLocation *location, ResourceConstructProc *proc)
{
	String<kMaxResourceNameLength> expanded;
	// The check follows the expansion because a variable's value can bring in a ".." or a leading
	// slash.
	if ((ExpandResourceName(name, expanded) != kEngineOkay) || (CheckResourceName(expanded) != kEngineOkay))
	{
		return (nullptr);
	}

	if (!catalog)
	{
		catalog = defaultCatalog;
		if (!catalog)
		{
			return (nullptr);
		}
	}

	ResourceTypeRecord *record = catalog->GetTypeRecord(descriptor);
	if (!record)
	{
		return (nullptr);
	}

	uint32 hash = HashName(expanded);
	ResourceBase *resource = record->FindResource(expanded, hash);
	if (resource)
	{
		// A resource first requested with kResourceNoLoad has no data yet and is loaded here. If
		// that fails it stays in the table with its count unchanged.
		if ((!resource->resourceData) && (!(flags & kResourceNoLoad)) && (!LoadResource(resource, descriptor, location)))
		{
			return (nullptr);
		}

		// Going from 1 to 2 means that only the manager held it, so it must leave the release
		// cache before an eviction can delete it in use.
		if (++resource->referenceCount == 2)
		{
			if (resource->ListElement<ResourceBase>::GetOwningList())
			{
				record->UncacheResource(resource);
			}
		}

		return (resource);
	}

	resource = (*proc)(expanded, catalog);
	if (!resource)
	{
		return (nullptr);
	}

	if ((!(flags & kResourceNoLoad)) && (!LoadResource(resource, descriptor, location)))
	{
		// The count is still 1 and no type record is set, so this deletes the object. It never
		// entered the table, and the next request tries afresh.
		resource->Release();
		return (nullptr);
	}

	// One reference is the manager's and one the caller's.
	resource->referenceCount = 2;
	resource->typeRecord = record;
	record->resourceTable.Insert(resource, hash);
	return (resource);
}

void ResourceMgr::FlushCache(const ResourceDescriptor *descriptor, ResourceCatalog *catalog)
{
	if (!catalog)
	{
		catalog = defaultCatalog;
		if (!catalog)
		{
			return;
		}
	}

	// Find is used so that flushing a type never requested does not create a record. Resources
	// still in use are untouched.
	ResourceTypeRecord *record = catalog->typeRecordMap.Find(descriptor->GetType());
	if (record)
	{
		record->FlushCache();
	}
}

EngineResult ResourceMgr::CreateDirectoryPath(const char *path)
{
	EngineResult result = FileMgr::CreateDirectoryPath(path);
	if ((result == kEngineOkay) && (defaultCatalog))
	{
		// The default catalog's subfolder list is rebuilt so that it can take in the new folders.
		defaultCatalog->BuildSubfolderList();
	}

	return (result);
}
