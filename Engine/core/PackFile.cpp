/*
 * Finds resources by name and type, first inside pack files and then as loose files in the
 * subfolders of a root. A pack holds a header, a directory of records linked by byte offsets, and
 * the data. Open checks every record reachable from the root folder and puts its words into native
 * byte order. Later searches follow the links with no bounds checks of their own, so they depend
 * on that pass having succeeded. The catalog opens its packs once, on construction, and asks them
 * in list order.
 */
#include "core/PackFile.h"
#include "core/Packing.h"
#include "core/Text.h"

#include <cstring>

using namespace Kz;

namespace
{
	// A record does not state its own kind; the link that led to it decides how its words are
	// read.
	struct PendingRecord
	{
		uint32		recordOffset;
		uint32		recordKind;
	};

	// Copies the bytes, so the offset needs no particular alignment.
	inline uint32 ReadDirectoryWord(const uint8 *directory, uint32 offset)
	{
		uint32 word;
		MemoryMgr::CopyMemory(directory + offset, &word, 4);
		return (word);
	}

	// The records still to be checked; each is marked when it is queued, so none is queued twice.
	class DirectoryWalk
	{
		private:

			RecordMarks		recordMarks;
			MemoryBlock		pendingBlock;
			uint32			pendingCount;

		public:

			// Allows one entry per kPackRecordSize bytes of directory, plus one so that a size of
			// 0 still requests memory. Queue stores without testing this limit and relies on the
			// marks to refuse repeats.
			explicit DirectoryWalk(uint32 size) :
					recordMarks(size),
					pendingBlock((size / kPackRecordSize + 1) * sizeof(PendingRecord))
			{
				pendingCount = 0;
			}

			bool Ready(void) const
			{
				return ((recordMarks.Ready()) && (pendingBlock.GetData()));
			}

			bool Empty(void) const
			{
				return (pendingCount == 0);
			}

			// A refusal makes the whole pack invalid. A link back to a queued record is refused
			// too, so cycles cannot keep the walk or a later search running.
			bool Queue(uint32 offset, uint32 kind)
			{
				if (!recordMarks.MarkRecord(offset, kPackRecordSize))
				{
					return (false);
				}

				static_cast<PendingRecord *>(pendingBlock.GetData())[pendingCount++] = {offset, kind};
				return (true);
			}

			// Takes the newest entry. Call it only while Empty is false, because the unsigned
			// count would wrap below 0.
			PendingRecord Next(void)
			{
				return (static_cast<PendingRecord *>(pendingBlock.GetData())[--pendingCount]);
			}
	};

	// A link of 0 means none: the root folder at offset 0 is never the target of a link.
	bool QueueLink(DirectoryWalk& walk, uint32 offset, uint32 kind)
	{
		return ((offset == 0) || (walk.Queue(offset, kind)));
	}

	// Words 0 and 1 link to the lower and higher neighbours in the record's own tree. A folder's
	// words 2 and 3 lead to its types and subfolders; a type's are its value and its files; a
	// file's are its position and size. The words must already be in native order.
	bool CheckRecord(DirectoryWalk& walk, uint8 *directory, uint32 size, const PendingRecord& record, uint32 dataSize)
	{
		uint32 offset = record.recordOffset;
		uint32 word[4];
		MemoryMgr::CopyMemory(directory + offset, word, 16);

		if (record.recordKind == kPackRecordType)
		{
			return ((QueueLink(walk, word[0], kPackRecordType)) && (QueueLink(walk, word[1], kPackRecordType)) && (QueueLink(walk, word[3], kPackRecordFile)));
		}

		// The name must end inside the directory, so that every comparison with it stops there.
		uint32 nameOffset = offset + kPackRecordSize;
		// The first test also keeps size - nameOffset from wrapping.
		if ((nameOffset >= size) || (!memchr(directory + nameOffset, 0, size - nameOffset)))
		{
			return (false);
		}

		if (record.recordKind == kPackRecordFolder)
		{
			return ((QueueLink(walk, word[0], kPackRecordFolder)) && (QueueLink(walk, word[1], kPackRecordFolder)) && (QueueLink(walk, word[2], kPackRecordType)) && (QueueLink(walk, word[3], kPackRecordFolder)));
		}

		// The position counts units of kPackDataAlignment. In 32 bits a large one could wrap to a
		// small offset and pass.
		if ((uint64) word[2] * kPackDataAlignment + word[3] > dataSize)
		{
			return (false);
		}

		return ((QueueLink(walk, word[0], kPackRecordFile)) && (QueueLink(walk, word[1], kPackRecordFile)));
	}

	// Folder and file trees are ordered by the caseless order; a name is found only when it matches exactly.
	uint32 SearchNameTree(const uint8 *directory, uint32 offset, const char *name)
	{
		while (offset != 0)
		{
			const char *recordName = reinterpret_cast<const char *>(directory + offset + kPackRecordSize);
			if (Text::CompareText(name, recordName))
			{
				return (offset);
			}

			// Word 0 leads to lower names, word 1 to the rest. A name differing only in case is
			// neither equal nor lower, so the search goes on through word 1.
			offset = ReadDirectoryWord(directory, offset + ((Text::CompareTextLessThan(name, recordName)) ? 0 : 4));
		}

		return (0);
	}

	uint32 SearchTypeTree(const uint8 *directory, uint32 offset, Type type)
	{
		while (offset != 0)
		{
			Type recordType = ReadDirectoryWord(directory, offset + 8);
			if (type == recordType)
			{
				return (offset);
			}

			offset = ReadDirectoryWord(directory, offset + ((type < recordType) ? 0 : 4));
		}

		return (0);
	}
}

PackFile::PackFile()
{
	packDirectory = nullptr;
	directorySize = 0;
	dataBase = 0;
}

PackFile::~PackFile()
{
	Close();
}

// Clearing the pointer keeps a second Close, such as the destructor's, from releasing the same
// block again.
void PackFile::Close(void)
{
	packFile.Close();
	MemoryMgr::mainHeap.Release(packDirectory);
	packDirectory = nullptr;
	directorySize = 0;
	dataBase = 0;
}

EngineResult PackFile::PrepareDirectory(void *directory, uint32 size, bool foreign, uint32 dataSize)
{
	uint8 *base = static_cast<uint8 *>(directory);
	DirectoryWalk walk(size);
	if ((!walk.Ready()) || (!walk.Queue(0, kPackRecordFolder)))
	{
		return (kResourceInvalidPack);
	}

	while (!walk.Empty())
	{
		PendingRecord record = walk.Next();
		if (foreign)
		{
			// Reverses each record once, just before its links are read; a second reversal would
			// undo the first. The name after the four words is left alone.
			ReverseWords(base + record.recordOffset, 4);
		}

		if (!CheckRecord(walk, base, size, record, dataSize))
		{
			return (kResourceInvalidPack);
		}
	}

	return (kEngineOkay);
}

// For "a/b/c" it descends from the root folder at offset 0 to a, then b, picks the tree of the
// wanted type there and looks up c. The position returned is still in alignment units.
bool PackFile::FindDirectoryEntry(const void *directory, const char *name, Type type, uint32 *position, uint32 *size)
{
	const uint8 *base = static_cast<const uint8 *>(directory);
	uint32 folder = 0;
	for (;;)
	{
		int32 length = Text::FindChar(name, '/');
		if (length < 0)
		{
			break;
		}

		char component[kMaxResourceNameLength + 1];
		// Rejects empty parts, as in "a//b" or a leading slash, and parts too long for the buffer
		// and its terminator.
		if ((length == 0) || (length > kMaxResourceNameLength))
		{
			return (false);
		}

		Text::CopyText(name, component, length);
		folder = SearchNameTree(base, ReadDirectoryWord(base, folder + 12), component);
		if (folder == 0)
		{
			return (false);
		}

		name += length + 1;
	}

	uint32 typeRecord = SearchTypeTree(base, ReadDirectoryWord(base, folder + 8), type);
	if (typeRecord == 0)
	{
		return (false);
	}

	uint32 file = SearchNameTree(base, ReadDirectoryWord(base, typeRecord + 12), name);
	if (file == 0)
	{
		return (false);
	}

	*position = ReadDirectoryWord(base, file + 8);
	*size = ReadDirectoryWord(base, file + 12);
	return (true);
}

// The first word doubles as the byte order mark: anything but 1 is taken as reversed, and the
// signature test then decides whether it is a pack.
EngineResult PackFile::ReadHeader(const void *header, uint32 fileSize, bool *foreign, uint32 *directorySize)
{
	uint32 word[4];
	MemoryMgr::CopyMemory(header, word, kPackFileHeaderSize);
	*foreign = (word[0] != 1);
	if (*foreign)
	{
		ReverseWords(&word[1], 3);
	}

	// The directory size comes from the file: it must fit the file before anything is allocated for it.
	*directorySize = word[3];
	// The size test comes first so that the subtraction cannot wrap.
	if ((fileSize < kPackFileHeaderSize) || (word[2] != kPackFileSignature) || (word[3] > fileSize - kPackFileHeaderSize))
	{
		return (kResourceInvalidPack);
	}

	return (kEngineOkay);
}

EngineResult PackFile::Open(const char *path, const char *name)
{
	Close();
	if (Text::GetTextLength(name) > kMaxResourceLocationLength)
	{
		return (kResourceInvalidPack);
	}

	if (packFile.Open(path, kFileReadOnly) != kEngineOkay)
	{
		return (kResourceInvalidPack);
	}

	uint32 header[4];
	bool foreign;
	uint32 size;
	uint32 fileSize = packFile.GetSize();
	if ((packFile.Read(header, kPackFileHeaderSize) != kEngineOkay) || (ReadHeader(header, fileSize, &foreign, &size) != kEngineOkay))
	{
		Close();
		return (kResourceInvalidPack);
	}

	packDirectory = MemoryMgr::mainHeap.Allocate(size, kMemBlockArray);
	// The order matters: each step needs the one before. What remains of the file after header and
	// directory limits the data, and ReadHeader has ensured that this difference is not negative.
	if ((!packDirectory) || (packFile.Read(packDirectory, size) != kEngineOkay) || (PrepareDirectory(packDirectory, size, foreign, fileSize - kPackFileHeaderSize - size) != kEngineOkay))
	{
		Close();
		return (kResourceInvalidPack);
	}

	directorySize = size;
	dataBase = size + kPackFileHeaderSize;
	packName = name;
	return (kEngineOkay);
}

// Turns the position into a byte offset in the file. The sum fits 32 bits because the directory
// check kept each file's data within the file.
bool PackFile::FindResource(const char *name, Type type, uint32 *start, uint32 *size) const
{
	uint32 position;
	if ((!packDirectory) || (!FindDirectoryEntry(packDirectory, name, type, &position, size)))
	{
		return (false);
	}

	*start = dataBase + position * kPackDataAlignment;
	return (true);
}

PackResourceCatalog::PackResourceCatalog(const char *root) : ResourceCatalog(root)
{
	struct PackFilter
	{
		static bool Accept(const char *name, uint32 flags, void *)
		{
			int32 length = Text::GetTextLength(name);
			return ((!(flags & kFileReferenceFolder)) && (name[0] != '.') && (length > 4) && (Text::CompareText(name + length - 4, ".pak")));
		}
	};

	List<FileReference> packNameList;
	FileMgr::BuildFileList(root, &packNameList, &PackFilter::Accept);
	for (const FileReference *reference = packNameList.First(); reference; reference = reference->Next())
	{
		String<kMaxResourcePathLength> path(root);
		path += reference->GetName();
		// A shorter result means the path was cut off, so it would name the wrong file.
		if (Text::GetTextLength(path) != GetRootLength() + Text::GetTextLength(reference->GetName()))
		{
			continue;
		}

		String<kMaxResourceLocationLength> name(reference->GetName());
		name[Text::GetTextLength(name) - 4] = 0;

		PackFile *pack = new PackFile;
		// A pack that fails to open is dropped, and the others still load.
		if ((pack) && (pack->Open(path, name) == kEngineOkay))
		{
			packList.Append(pack);
		}
		else
		{
			delete pack;
		}
	}

	BuildSubfolderList();
}

PackResourceCatalog::~PackResourceCatalog()
{
}

void PackResourceCatalog::BuildSubfolderList(void)
{
	subfolderList.Purge();
	FileMgr::BuildFileList(GetRootPath(), &subfolderList, &FileMgr::DirectoryFilter);
}

bool PackResourceCatalog::BuildLoosePath(const char *subfolder, const ResourceDescriptor *descriptor, const char *name, String<kMaxResourcePathLength>& path) const
{
	// Root and subfolder, then the name, then the extension; a path that would not fit is not tried.
	int32 stemLength = GetRootLength() + Text::GetTextLength(subfolder) + 1 + Text::GetTextLength(name);
	if ((GetRootLength() + Text::GetTextLength(subfolder) > kMaxResourcePathStemLength - 1) || (stemLength > kMaxResourcePathStemLength))
	{
		return (false);
	}

	path = GetRootPath();
	path += subfolder;
	path += "/";
	path += name;
	if (!(descriptor->GetFlags() & kResourceNoExtension))
	{
		path += descriptor->GetExtension();
	}

	return (true);
}

EngineResult PackResourceCatalog::OpenResource(ResourceLoader *loader, const ResourceDescriptor *descriptor, const char *name, ResourceLocation *location)
{
	EngineResult result = ResourceMgr::CheckResourceName(name);
	if (result != kEngineOkay)
	{
		return (result);
	}

	// The first pack with a match wins, and any pack hides a loose file of the same name and type.
	for (PackFile *pack = packList.First(); pack; pack = pack->Next())
	{
		uint32 start;
		uint32 size;
		if (pack->FindResource(name, descriptor->GetType(), &start, &size))
		{
			SetLoaderSource(loader, pack->GetFile(), start, size);
			if (location)
			{
				*location = pack->GetPackName();
			}

			return (kEngineOkay);
		}
	}

	File *file = loader->GetOwnFile();
	// Searches the folders found by the last BuildSubfolderList; one created since is not seen
	// until that runs again.
	for (const FileReference *subfolder = subfolderList.First(); subfolder; subfolder = subfolder->Next())
	{
		String<kMaxResourcePathLength> path;
		if ((BuildLoosePath(subfolder->GetName(), descriptor, name, path)) && (file->Open(path, kFileReadOnly) == kEngineOkay))
		{
			SetLoaderSource(loader, file, 0, file->GetSize());
			if (location)
			{
				*location = subfolder->GetName();
			}

			return (kEngineOkay);
		}
	}

	return (kResourceNotFound);
}

// Lists loose files only, not pack contents. A null or empty subfolder means the top of each
// folder.
void PackResourceCatalog::BuildResourceList(Type type, const char *subfolder, List<FileReference> *list)
{
	bool appendSubfolder = ((subfolder) && (subfolder[0] != 0));
	if ((appendSubfolder) && (ResourceMgr::CheckResourceName(subfolder) != kEngineOkay))
	{
		return;
	}

	for (const FileReference *folder = subfolderList.First(); folder; folder = folder->Next())
	{
		int32 length = GetRootLength() + Text::GetTextLength(folder->GetName()) + ((appendSubfolder) ? 1 + Text::GetTextLength(subfolder) : 0);
		if (length > kMaxResourcePathLength)
		{
			continue;
		}

		String<kMaxResourcePathLength> path(GetRootPath());
		path += folder->GetName();
		if (appendSubfolder)
		{
			path += "/";
			path += subfolder;
		}

		BuildTypeList(path, type, list);
	}
}
