/*
 * Builds a pack from named resources: a header, a directory of linked records and then the
 * resource data. AddResource and AddResourceFile check a resource and put it in a tree of folders,
 * types and files, which Write and WriteFile leave unchanged. Both of those go through WriteTo,
 * which has DirectoryLayout give each record and each piece of data its place before the first
 * byte goes out. The data is then written in the order the layout placed it, with the gaps filled
 * by zeros.
 */
#include "PackWriter.h"
#include "core/PackFile.h"
#include "core/Packing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

using namespace Kz;
using namespace KzTools;

// One folder of the tree. Files are grouped by type, so two resources may share a name if their
// types differ. Members stay in the order they were added; the layout sorts pointers to them.
struct PackWriter::Folder
{
	struct FileEntry
	{
		std::string		name;
		Bytes			data;
		std::string		path;			// when set, the data is read from this file as the pack is written
		// Fixed when the resource is added. For a file read later, WriteTo compares it with what
		// is actually read.
		uint64			size;
	};

	struct TypeEntry
	{
		Type						type;
		std::vector<FileEntry>		files;
	};

	std::string								name;
	std::vector<std::unique_ptr<Folder>>	subfolders;
	std::vector<TypeEntry>					types;
};

namespace
{
	typedef PackWriter::Folder Folder;

	// Folder and file trees are ordered by the engine's caseless order.
	bool NameLess(const std::string& a, const std::string& b)
	{
		return (Text::CompareTextLessThan(a.c_str(), b.c_str()));
	}

	bool SameNameCaseless(const std::string& a, const std::string& b)
	{
		return (Text::CompareTextCaseless(a.c_str(), b.c_str()));
	}

	// Rounds up to a multiple of the alignment, which must be a power of two: size 5 with
	// alignment 4 gives 8 & ~3 = 8.
	uint32 AlignSize(uint64 size, uint32 alignment)
	{
		return ((uint32) ((size + alignment - 1) & ~(uint64) (alignment - 1)));
	}

	// One directory record. Words 0 and 1 link the left and right neighbours in the record's tree.
	// Words 2 and 3 are the type tree and subfolder tree of a folder, the type code and file tree
	// of a type, or the data position and size of a file.
	struct DirectoryRecord
	{
		uint32			offset;
		uint32			word[4];
		std::string		name;
		// Tells a type record, which has no name field, from the root folder, whose name is empty
		// but still takes four zero bytes.
		bool			named;
	};

	// Places the records of a directory (root folder first, at offset 0) and the data they point to.
	class DirectoryLayout
	{
		public:

			std::vector<DirectoryRecord>	records;
			// Runs parallel to dataPositions. Both are in the order of placement, so the positions
			// never go down, as WriteTo requires.
			std::vector<const Folder::FileEntry *>	dataList;
			std::vector<uint32>				dataPositions;
			uint32							directorySize = 0;
			uint64							dataSize = 0;

			size_t AddRecord(const std::string *name)
			{
				DirectoryRecord record = {directorySize, {0, 0, 0, 0}, (name) ? *name : std::string(), name != nullptr};
				// The name takes its length plus at least one zero byte, rounded up to 4: "abc"
				// takes 4 bytes, "abcd" takes 8. WriteTo has to pad by the same rule.
				directorySize += kPackRecordSize + ((name) ? AlignSize(name->size() + 1, 4) : 0);
				records.push_back(record);
				return (records.size() - 1);
			}

			// Returns the folder's record index; the caller links it into its tree.
			size_t PlaceFolder(const Folder& folder);
			uint32 PlaceFolderTree(const std::vector<const Folder *>& folders, int lo, int hi);
			uint32 PlaceTypeTree(const std::vector<const Folder::TypeEntry *>& types, int lo, int hi);
			uint32 PlaceFileTree(const std::vector<const Folder::FileEntry *>& files, int lo, int hi);
	};

	// Every tree is built from its sorted members, the middle one at the root, so lookups stay short.
	uint32 DirectoryLayout::PlaceFolderTree(const std::vector<const Folder *>& folders, int lo, int hi)
	{
		// An empty range gives 0, the mark for no link. It cannot be mistaken for a record, since
		// offset 0 is the root folder and nothing links to that.
		if (lo > hi)
		{
			return (0);
		}

		// Five members, 0 to 4, put 2 at the root, 0 and 3 below it, then 1 and 4, so a lookup
		// visits at most three.
		int mid = (lo + hi) / 2;
		size_t index = PlaceFolder(*folders[mid]);
		uint32 left = PlaceFolderTree(folders, lo, mid - 1);
		uint32 right = PlaceFolderTree(folders, mid + 1, hi);
		// Records are reached by index here because placing the subtrees adds records, which can
		// move the vector's storage.
		records[index].word[0] = left;
		records[index].word[1] = right;
		return (records[index].offset);
	}

	size_t DirectoryLayout::PlaceFolder(const Folder& folder)
	{
		size_t index = AddRecord(&folder.name);

		std::vector<const Folder::TypeEntry *> types;
		for (const Folder::TypeEntry& type : folder.types)
		{
			types.push_back(&type);
		}

		std::sort(types.begin(), types.end(), [](const Folder::TypeEntry *a, const Folder::TypeEntry *b) { return (a->type < b->type); });
		uint32 typeRoot = PlaceTypeTree(types, 0, (int) types.size() - 1);

		std::vector<const Folder *> subfolders;
		for (const auto& subfolder : folder.subfolders)
		{
			subfolders.push_back(subfolder.get());
		}

		std::sort(subfolders.begin(), subfolders.end(), [](const Folder *a, const Folder *b) { return (NameLess(a->name, b->name)); });
		uint32 subfolderRoot = PlaceFolderTree(subfolders, 0, (int) subfolders.size() - 1);

		// Only the content links are set here. The neighbour links belong to PlaceFolderTree, and
		// in the root folder they stay 0.
		records[index].word[2] = typeRoot;
		records[index].word[3] = subfolderRoot;
		return (index);
	}

	uint32 DirectoryLayout::PlaceTypeTree(const std::vector<const Folder::TypeEntry *>& types, int lo, int hi)
	{
		if (lo > hi)
		{
			return (0);
		}

		int mid = (lo + hi) / 2;
		size_t index = AddRecord(nullptr);
		const Folder::TypeEntry& type = *types[mid];

		std::vector<const Folder::FileEntry *> files;
		for (const Folder::FileEntry& file : type.files)
		{
			files.push_back(&file);
		}

		// The tree is built by halving a sorted list, so this order must be the one that lookups
		// compare names by.
		std::sort(files.begin(), files.end(), [](const Folder::FileEntry *a, const Folder::FileEntry *b) { return (NameLess(a->name, b->name)); });
		uint32 left = PlaceTypeTree(types, lo, mid - 1);
		uint32 right = PlaceTypeTree(types, mid + 1, hi);
		uint32 fileRoot = PlaceFileTree(files, 0, (int) files.size() - 1);

		// The reference is taken only now, after the last call that can add a record. One taken
		// earlier could be left dangling.
		DirectoryRecord& record = records[index];
		record.word[0] = left;
		record.word[1] = right;
		record.word[2] = type.type;
		record.word[3] = fileRoot;
		return (record.offset);
	}

	uint32 DirectoryLayout::PlaceFileTree(const std::vector<const Folder::FileEntry *>& files, int lo, int hi)
	{
		if (lo > hi)
		{
			return (0);
		}

		int mid = (lo + hi) / 2;
		const Folder::FileEntry& file = *files[mid];
		size_t index = AddRecord(&file.name);

		// Positions count blocks of kPackDataAlignment bytes from the start of the data, not bytes
		// from the start of the pack.
		uint32 position = (uint32) (dataSize / kPackDataAlignment);
		dataList.push_back(&file);
		dataPositions.push_back(position);
		dataSize = AlignSize(dataSize + file.size, kPackDataAlignment);

		uint32 left = PlaceFileTree(files, lo, mid - 1);
		uint32 right = PlaceFileTree(files, mid + 1, hi);

		DirectoryRecord& record = records[index];
		record.word[0] = left;
		record.word[1] = right;
		record.word[2] = position;
		record.word[3] = (uint32) file.size;
		return (record.offset);
	}
}

Type KzTools::MakeResourceType(const std::string& extension)
{
	if (extension.size() != 3)
	{
		return (0);
	}

	// The first letter goes highest: "fnt" becomes 0x666E74. The uint8 casts keep a character
	// above 127 from spreading its sign into the other bytes.
	return (((uint32) (uint8) extension[0] << 16) | ((uint32) (uint8) extension[1] << 8) | (uint8) extension[2]);
}

PackWriter::PackWriter() : rootFolder(std::make_unique<Folder>())
{
}

PackWriter::~PackWriter()
{
}

bool PackWriter::AddResource(const std::string& name, Type type, Bytes data, std::string& error)
{
	uint64 size = data.size();
	return (AddEntry(name, type, std::move(data), std::string(), size, error));
}

bool PackWriter::AddResourceFile(const std::string& name, Type type, const std::string& path, std::string& error)
{
	std::error_code code;
	std::uintmax_t size = std::filesystem::file_size(path, code);
	if (code)
	{
		error = "cannot be read";
		return (false);
	}

	// A file record holds the size in 32 bits.
	if (size > 0xFFFFFFFFULL)
	{
		error = "is larger than 4 GB";
		return (false);
	}

	return (AddEntry(name, type, Bytes(), path, size, error));
}

bool PackWriter::AddEntry(const std::string& name, Type type, Bytes data, const std::string& path, uint64 size, std::string& error)
{
	// Functions given c_str() stop at the first zero byte. Comparing lengths refuses a name with
	// such a byte inside, of which only the front would be checked.
	if ((name.size() != (size_t) Text::GetTextLength(name.c_str())) || (ResourceMgr::CheckResourceName(name.c_str()) != kEngineOkay))
	{
		error = "\"" + name + "\" is not a valid resource name";
		return (false);
	}

	Folder *folder = rootFolder.get();
	size_t start = 0;
	// For "a/b/name" the loop enters or makes "a", then "b", and leaves start at 5 - 1 = 4, where
	// the file name begins. A leading or doubled slash gives an empty component and is refused.
	for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start))
	{
		std::string component = name.substr(start, slash - start);
		if (component.empty())
		{
			error = "\"" + name + "\" has an empty folder name";
			return (false);
		}

		Folder *next = nullptr;
		for (const auto& subfolder : folder->subfolders)
		{
			if (subfolder->name == component)
			{
				// Only an exact match is entered. A folder that differs in case alone is an error,
				// because the two would have equal places in the caseless tree.
				next = subfolder.get();
			}
			else if (SameNameCaseless(subfolder->name, component))
			{
				error = "folder \"" + component + "\" of \"" + name + "\" differs from \"" + subfolder->name + "\" only in letter case";
				return (false);
			}
		}

		if (!next)
		{
			folder->subfolders.push_back(std::make_unique<Folder>());
			next = folder->subfolders.back().get();
			next->name = component;
		}

		folder = next;
		start = slash + 1;
	}

	std::string fileName = name.substr(start);
	Folder::TypeEntry *typeEntry = nullptr;
	for (Folder::TypeEntry& entry : folder->types)
	{
		if (entry.type == type)
		{
			typeEntry = &entry;
		}
	}

	if (!typeEntry)
	{
		folder->types.push_back({type, {}});
		// Taken after the push, which may have moved the entries.
		typeEntry = &folder->types.back();
	}

	for (const Folder::FileEntry& file : typeEntry->files)
	{
		if (SameNameCaseless(file.name, fileName))
		{
			error = "\"" + name + "\" is added twice, or differs from another only in letter case";
			return (false);
		}
	}

	typeEntry->files.push_back({fileName, std::move(data), path, size});
	return (true);
}

// The caller's pack is replaced only on success; after a failure it still holds what it held
// before.
bool PackWriter::Write(bool foreign, Bytes& pack, std::string& error) const
{
	Bytes output;
	bool written = WriteTo(foreign, [&output](const uint8 *bytes, size_t size)
	{
		output.insert(output.end(), bytes, bytes + size);
		return (true);
	}, error);

	if (written)
	{
		pack = std::move(output);
	}

	return (written);
}

bool PackWriter::WriteFile(const std::string& path, bool foreign, std::string& error) const
{
	std::ofstream output(path, std::ios::binary | std::ios::trunc);
	// Parent folders are made only when the first open fails. The stream is then cleared of that
	// failure before the second try.
	if ((!output) && (MakeParentFolders(path)))
	{
		output.clear();
		output.open(path, std::ios::binary | std::ios::trunc);
	}

	bool written = WriteTo(foreign, [&output](const uint8 *bytes, size_t size)
	{
		output.write(reinterpret_cast<const char *>(bytes), (std::streamsize) size);
		return (static_cast<bool>(output));
	}, error);

	// Buffered bytes can still fail to reach the disk, so success is known only after the flush.
	if ((written) && (!output.flush()))
	{
		error = "cannot be written";
		written = false;
	}

	if (!written)
	{
		// Half a pack must not pass for a built one.
		output.close();
		std::error_code code;
		std::filesystem::remove(path, code);
	}

	return (written);
}

bool PackWriter::WriteTo(bool foreign, const std::function<bool (const uint8 *, size_t)>& write, std::string& error) const
{
	DirectoryLayout layout;
	layout.PlaceFolder(*rootFolder);

	uint64 packSize = (uint64) kPackFileHeaderSize + layout.directorySize + layout.dataSize;
	if (packSize > 0xFFFFFFFFULL)
	{
		error = "the pack would be larger than 4 GB";
		return (false);
	}

	uint32 dataBase = kPackFileHeaderSize + layout.directorySize;
	Bytes directory(dataBase, 0);
	Packer packer(directory.data(), (uint32) directory.size());
	packer << (int32) kPackNativeOrder << (uint32) 0 << kPackFileSignature << layout.directorySize;
	for (const DirectoryRecord& record : layout.records)
	{
		packer << record.word[0] << record.word[1] << record.word[2] << record.word[3];
		if (record.named)
		{
			packer.WriteData(record.name.c_str(), (uint32) record.name.size());
			packer.WriteZero(AlignSize(record.name.size() + 1, 4) - (uint32) record.name.size());
		}
	}

	// The layout counted the directory's size without writing it. Any difference here means that
	// the offsets stored in the records would be wrong.
	if ((packer.Overflowed()) || (packer.GetSize() != directory.size()))
	{
		error = "the pack's size was miscounted";
		return (false);
	}

	if (foreign)
	{
		// Only the four header words and the four words of each record are reversed. Names are
		// plain bytes, and resource data goes out as it was given.
		ReverseWords(directory.data(), 4);
		for (const DirectoryRecord& record : layout.records)
		{
			ReverseWords(directory.data() + kPackFileHeaderSize + record.offset, 4);
		}
	}

	if (!write(directory.data(), directory.size()))
	{
		error = "cannot be written";
		return (false);
	}

	// The data goes out a resource at a time: a pack of a whole game is too large to be made in memory first,
	// and a file named by its path is read into the one buffer that every such file shares.
	const uint8 zero[kPackDataAlignment] = {};
	Bytes buffer;
	uint64 position = dataBase;
	for (size_t a = 0; a < layout.dataList.size(); a++)
	{
		const Folder::FileEntry& file = *layout.dataList[a];
		// The layout's block number turned back into a byte position. Alignment is counted from
		// dataBase, so the first resource follows the directory without a gap.
		uint64 start = dataBase + (uint64) layout.dataPositions[a] * kPackDataAlignment;
		const Bytes *data = &file.data;
		if (!file.path.empty())
		{
			// The size is already in the directory that has been written, so a file that has grown
			// or shrunk since it was added cannot be used.
			if ((!ReadFileBytes(file.path, buffer)) || (buffer.size() != file.size))
			{
				error = file.path + " cannot be read, or changed while the pack was written";
				return (false);
			}

			data = &buffer;
		}

		// A gap is at most one block of zeros. A start before the current position would mean
		// overlapping data.
		if ((start < position) || (start - position > sizeof(zero)) || (data->size() != file.size))
		{
			error = "the pack's size was miscounted";
			return (false);
		}

		if ((!write(zero, (size_t) (start - position))) || (!write(data->data(), data->size())))
		{
			error = "cannot be written";
			return (false);
		}

		position = start + data->size();
	}

	if ((packSize < position) || (packSize - position > sizeof(zero)))
	{
		error = "the pack's size was miscounted";
		return (false);
	}

	// Pads the last resource to its full block, so that the pack ends at the size the layout
	// counted.
	if (!write(zero, (size_t) (packSize - position)))
	{
		error = "cannot be written";
		return (false);
	}

	return (true);
}
