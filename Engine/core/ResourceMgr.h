#pragma once

#include "core/FileMgr.h"
#include "core/Heap.h"
#include "core/Manager.h"
#include "core/Text.h"

namespace Kz
{
	class ResourceCatalog;
	class ResourceTypeRecord;
	class GenericResourceCatalog;
	class PackResourceCatalog;

	enum : EngineResult
	{
		kResourceNotFound		= MakeResult('RS', 1),
		kResourceLoadFailed		= MakeResult('RS', 2),
		kResourceInvalidPack	= MakeResult('RS', 3),
		// A name that would leave its folder or does not fit its field; refused before any path is built.
		kResourceNameInvalid	= MakeResult('RS', 4)
	};

	enum
	{
		kMaxResourceNameLength		= 95,
		kMaxResourceLocationLength	= 127,
		kMaxResourcePathLength		= 127,

		// A folder path and a name together leave room for a dot and three letters.
		kMaxResourcePathStemLength	= kMaxResourcePathLength - 4
	};

	// Descriptor flags.
	enum
	{
		kResourceNoExtension	= 1 << 0
	};

	// GetResource flags.
	enum
	{
		kResourceNoLoad			= 1 << 0
	};

	// One per resource type: the type code is the extension's three letters, first letter highest.
	class ResourceDescriptor
	{
		private:

			Type		resourceType;
			char		resourceExtension[5];
			uint32		resourceFlags;
			uint32		cacheSize;

		public:

			ResourceDescriptor(const char *extension, uint32 flags = 0, uint32 cache = 0);

			Type GetType(void) const
			{
				return (resourceType);
			}

			// A dot and the three letters.
			const char *GetExtension(void) const
			{
				return (resourceExtension);
			}

			uint32 GetFlags(void) const
			{
				return (resourceFlags);
			}

			// Bytes of released resources of this type kept for reuse; 0 keeps none.
			uint32 GetCacheSize(void) const
			{
				return (cacheSize);
			}
	};

	// Where a resource was found: the pack's name or the "Data/" subfolder.
	class ResourceLocation : public String<kMaxResourceLocationLength>
	{
		public:

			ResourceLocation() = default;

			ResourceLocation& operator =(const char *text)
			{
				String<kMaxResourceLocationLength>::operator =(text);
				return (*this);
			}
	};

	// The bytes of one resource: a file of its own, or a stretch of a pack file. Reads are bounded by the
	// resource's size.
	class ResourceLoader
	{
		friend class ResourceCatalog;

		private:

			File		loaderFile;
			File		*resourceFile;
			uint32		startOffset;
			uint32		resourceSize;

		public:

			ResourceLoader();

			ResourceLoader(const ResourceLoader&) = delete;
			ResourceLoader& operator =(const ResourceLoader&) = delete;

			uint32 GetSize(void) const
			{
				return (resourceSize);
			}

			File *GetOwnFile(void)
			{
				return (&loaderFile);
			}

			// The loader covers size bytes of the file from start.
			void SetSource(File *file, uint32 start, uint32 size)
			{
				resourceFile = file;
				startOffset = start;
				resourceSize = size;
			}

			// ('RS', 2) when the stretch lies outside the resource or the file cannot be read.
			EngineResult Read(void *buffer, uint32 offset, uint32 size);
	};

	// A named block of data of one type, loaded whole and shared by reference count. A managed resource
	// (one the resource manager handed out) keeps a reference of the manager's own; while only that one
	// remains, the resource waits in its type's release cache.
	class ResourceBase : public HashTableElement<ResourceBase>, public ListElement<ResourceBase>, public MainMemory
	{
		friend class ResourceMgr;
		friend class ResourceTypeRecord;

		private:

			int32								referenceCount;
			String<kMaxResourceNameLength>		resourceName;
			uint32								dataSize;
			uint8								*resourceData;
			ResourceCatalog						*resourceCatalog;
			ResourceTypeRecord					*typeRecord;

			void FreeData(void);

		protected:

			ResourceBase(const char *name, ResourceCatalog *catalog);

		public:

			typedef const char *KeyType;

			virtual ~ResourceBase();

			// Drops a reference and returns the count left.
			virtual int32 Release(void);

			// Runs after the data is loaded; a failure unloads the data again and fails the load.
			virtual EngineResult Preprocess(void);

			KeyType GetKey(void) const
			{
				return (resourceName);
			}

			const char *GetName(void) const
			{
				return (resourceName);
			}

			int32 GetReferenceCount(void) const
			{
				return (referenceCount);
			}

			uint32 GetSize(void) const
			{
				return (dataSize);
			}

			// Null until loaded. A terminator byte always follows the data, so a text resource reads as text.
			const void *GetData(void) const
			{
				return (resourceData);
			}

			void *GetData(void)
			{
				return (resourceData);
			}

			ResourceCatalog *GetCatalog(void) const
			{
				return (resourceCatalog);
			}

			bool Managed(void) const
			{
				return (typeRecord != nullptr);
			}

			EngineResult Load(ResourceLoader *loader);

			// Opens this resource's bytes through its catalog without loading them, for readers that take it
			// piece by piece.
			EngineResult OpenLoader(ResourceLoader *loader, const ResourceDescriptor *descriptor, ResourceLocation *location = nullptr);
			void CloseLoader(ResourceLoader *loader);
	};

	typedef ResourceBase *ResourceConstructProc(const char *name, ResourceCatalog *catalog);

	// Each resource class is Resource<itself>, with a public constructor (name, catalog) and its descriptor
	// defined beside the table of types in ResourceTypes.cpp.
	template <class classType> class Resource : public ResourceBase
	{
		protected:

			Resource(const char *name, ResourceCatalog *catalog) : ResourceBase(name, catalog)
			{
			}

		private:

			static ResourceBase *ConstructResource(const char *name, ResourceCatalog *catalog)
			{
				return (new classType(name, catalog));
			}

		public:

			static ResourceDescriptor descriptor;

			// A reference to the resource of that name, loaded unless flags has kResourceNoLoad; null when it
			// cannot be had. The default catalog serves when none is given.
			static classType *Get(const char *name, uint32 flags = 0, ResourceCatalog *catalog = nullptr, ResourceLocation *location = nullptr);
	};

	// The resources of one type in one catalog: looked up by name hash, released ones kept in a cache
	// bounded in bytes (oldest first).
	class ResourceTypeRecord : public MapElement<ResourceTypeRecord>, public MainMemory
	{
		friend class ResourceMgr;
		friend class ResourceBase;

		private:

			Type						recordType;
			HashTable<ResourceBase>		resourceTable;
			uint32						cacheSize;
			uint32						cachedBytes;
			List<ResourceBase>			releaseCache;

			void CacheResource(ResourceBase *resource);
			void UncacheResource(ResourceBase *resource);

		public:

			typedef Type KeyType;

			explicit ResourceTypeRecord(const ResourceDescriptor *descriptor);
			~ResourceTypeRecord();

			KeyType GetKey(void) const
			{
				return (recordType);
			}

			// Always the sum of the sizes of the resources in the cache.
			uint32 GetCachedBytes(void) const
			{
				return (cachedBytes);
			}

			const ResourceBase *GetFirstCachedResource(void) const
			{
				return (releaseCache.First());
			}

			ResourceBase *FindResource(const char *name, uint32 hash) const;

			void FlushCache(void);
	};

	// Where resources come from.
	class ResourceCatalog : public MainMemory
	{
		friend class ResourceMgr;

		private:

			String<kMaxResourcePathLength>		rootPath;
			int32								rootLength;
			Map<ResourceTypeRecord>				typeRecordMap;

			ResourceTypeRecord *GetTypeRecord(const ResourceDescriptor *descriptor);

		protected:

			explicit ResourceCatalog(const char *root);

			void SetLoaderSource(ResourceLoader *loader, File *file, uint32 start, uint32 size) const
			{
				loader->SetSource(file, start, size);
			}

			// Lists the loose files of the type (and the folders) in one folder.
			static void BuildTypeList(const char *path, Type type, List<FileReference> *list);

		public:

			ResourceCatalog(const ResourceCatalog&) = delete;
			ResourceCatalog& operator =(const ResourceCatalog&) = delete;

			// Deletes every resource of the catalog, also those still in use.
			virtual ~ResourceCatalog();

			// Points the loader at the resource's bytes; ('RS', 1) when no source holds it.
			virtual EngineResult OpenResource(ResourceLoader *loader, const ResourceDescriptor *descriptor, const char *name, ResourceLocation *location) = 0;

			// Closes the loader's own file.
			virtual void CloseResource(ResourceLoader *loader);

			virtual void BuildResourceList(Type type, const char *subfolder, List<FileReference> *list);

			const char *GetRootPath(void) const
			{
				return (rootPath);
			}

			int32 GetRootLength(void) const
			{
				return (rootLength);
			}

			const ResourceTypeRecord *FindTypeRecord(Type type) const
			{
				return (typeRecordMap.Find(type));
			}

			// The records in type order; Next() walks on.
			const ResourceTypeRecord *GetFirstTypeRecord(void) const
			{
				return (typeRecordMap.First());
			}
	};

	// A catalog on one plain folder.
	class GenericResourceCatalog : public ResourceCatalog
	{
		public:

			explicit GenericResourceCatalog(const char *root);

			// The root, the name and (unless the type uses none) the extension. A name that is not a valid
			// resource name, or a path that would not fit, is refused rather than cut.
			EngineResult GetResourcePath(const ResourceDescriptor *descriptor, const char *name, String<kMaxResourcePathLength>& path) const;

			// The same below a location, when the location is not empty.
			EngineResult GetResourcePath(const ResourceDescriptor *descriptor, const char *name, const ResourceLocation *location, String<kMaxResourcePathLength>& path) const;

			EngineResult OpenResource(ResourceLoader *loader, const ResourceDescriptor *descriptor, const char *name, ResourceLocation *location) override;
			void BuildResourceList(Type type, const char *subfolder, List<FileReference> *list) override;
	};

	class ResourceMgr : public Manager<ResourceMgr>
	{
		private:

			GenericResourceCatalog		*folderCatalog;
			PackResourceCatalog			*defaultCatalog;

			static uint32 HashName(const char *name);
			ResourceBase *LoadResource(ResourceBase *resource, const ResourceDescriptor *descriptor, ResourceLocation *location);

		public:

			ResourceMgr();
			~ResourceMgr();

			// Opens the catalogs on "Data/" below the working folder, or on the folder set before.
			EngineResult Construct(void);
			void Destruct(void);

			// The folder that the next manager's catalogs open instead of "Data/", ending in a slash: a content
			// tool reads there the loose files that are not packed yet. The text must outlive the manager.
			static void SetDataFolder(const char *folder);

			GenericResourceCatalog *GetFolderCatalog(void) const
			{
				return (folderCatalog);
			}

			ResourceCatalog *GetDefaultCatalog(void) const;

			// A reference to the resource, or null. Every "($name)" naming an engine variable is replaced by the
			// variable's value first; the name that results must be a valid resource name.
			ResourceBase *GetResource(const ResourceDescriptor *descriptor, ResourceCatalog *catalog, const char *name, uint32 flags, ResourceLocation *location, ResourceConstructProc *proc);

			// Deletes the released resources of the type kept in the catalog's cache (default catalog when null).
			void FlushCache(const ResourceDescriptor *descriptor, ResourceCatalog *catalog = nullptr);

			// Creates the folders of the path; the default catalog then sees new "Data/" subfolders.
			EngineResult CreateDirectoryPath(const char *path);

			// A resource name is relative, at most kMaxResourceNameLength characters, and has no backslash and
			// no ".." component; with a length given, it also holds no NUL within it. Every place that turns
			// a name from outside into a path checks it with this.
			static EngineResult CheckResourceName(const char *name);
			static EngineResult CheckResourceName(const char *name, int32 length);

			// Replaces "($name)" by the value of the engine variable of that name; a reference to no variable
			// stays as written. A result longer than kMaxResourceNameLength is refused.
			static EngineResult ExpandResourceName(const char *name, String<kMaxResourceNameLength>& expanded);
	};

	KZ_DECLARE_MANAGER(ResourceMgr)

	KZ_EXPORT extern ResourceMgr *TheResourceMgr;

	template <class classType> classType *Resource<classType>::Get(const char *name, uint32 flags, ResourceCatalog *catalog, ResourceLocation *location)
	{
		if (!TheResourceMgr)
		{
			return (nullptr);
		}

		return (static_cast<classType *>(TheResourceMgr->GetResource(&descriptor, catalog, name, flags, location, &ConstructResource)));
	}
}
