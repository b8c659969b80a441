#pragma once

#include "core/ResourceMgr.h"

namespace Kz
{
	// Pack file header: marker, reserved word, signature, directory size; the directory follows.
	constexpr uint32 kPackFileHeaderSize = 16;
	constexpr uint32 kPackFileSignature = 'KzKz';

	// Resource data in a pack starts at multiples of this from the data area's start.
	constexpr uint32 kPackDataAlignment = 16;

	// Every directory record starts with four words: two tree links and two kind-specific words.
	// Folder and file records carry their names right behind them.
	constexpr uint32 kPackRecordSize = 16;

	enum
	{
		kPackRecordFolder,
		kPackRecordType,
		kPackRecordFile
	};

	// One opened pack file. Its file stays open for reading from start-up to shut-down, and its directory
	// is kept in memory in this machine's byte order, checked whole when the pack is opened.
	class PackFile : public ListElement<PackFile>, public MainMemory
	{
		private:

			String<kMaxResourceLocationLength>	packName;
			File								packFile;
			void								*packDirectory;
			uint32								directorySize;
			uint32								dataBase;

		public:

			PackFile();
			~PackFile();

			const char *GetPackName(void) const
			{
				return (packName);
			}

			File *GetFile(void)
			{
				return (&packFile);
			}

			// Opens the pack at the path; the name (without extension) is what a resource location receives.
			// Any fault of the header or directory gives ('RS', 3) and leaves the pack closed.
			EngineResult Open(const char *path, const char *name);
			void Close(void);

			// Finds a resource by its path relative to "Data/" and its type; gives the start of its bytes in
			// the pack's file and their size.
			bool FindResource(const char *name, Type type, uint32 *start, uint32 *size) const;

			// Checks the header of a pack file of the given size; gives its byte order and directory size.
			static EngineResult ReadHeader(const void *header, uint32 fileSize, bool *foreign, uint32 *directorySize);

			// Swaps a directory to this machine's order when it is foreign and checks every record reached
			// from the root: each lies inside the directory, is reached once, has its name terminated inside
			// the directory, and each file's data lies inside a data area of the given size.
			static EngineResult PrepareDirectory(void *directory, uint32 size, bool foreign, uint32 dataSize);

			// Looks a name up in a directory that PrepareDirectory accepted; gives the file record's data
			// position (in units of kPackDataAlignment) and size.
			static bool FindDirectoryEntry(const void *directory, const char *name, Type type, uint32 *position, uint32 *size);
	};

	// The default catalog: the pack files directly in its root folder, searched in sorted name order before
	// the loose files in the root's subfolders. A pack that cannot be read is left out.
	class PackResourceCatalog : public ResourceCatalog
	{
		private:

			List<PackFile>			packList;
			List<FileReference>		subfolderList;

			bool BuildLoosePath(const char *subfolder, const ResourceDescriptor *descriptor, const char *name, String<kMaxResourcePathLength>& path) const;

		public:

			explicit PackResourceCatalog(const char *root);
			~PackResourceCatalog();

			const PackFile *GetFirstPackFile(void) const
			{
				return (packList.First());
			}

			// Lists the root's subfolders again, so that folders made since are searched.
			void BuildSubfolderList(void);

			EngineResult OpenResource(ResourceLoader *loader, const ResourceDescriptor *descriptor, const char *name, ResourceLocation *location) override;
			void BuildResourceList(Type type, const char *subfolder, List<FileReference> *list) override;
	};
}
