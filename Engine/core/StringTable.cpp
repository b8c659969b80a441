/*
 * Checks a string table once at load and then answers lookups in it without further bounds checks.
 * Preprocess passes the loaded bytes to PrepareTable, which walks the reachable entries, puts
 * their header words in native order and rewrites the marker. FindString relies on that and
 * follows the same sibling and child offsets. StringTable holds one reference to the resource for
 * its whole life.
 */
#include "core/StringTable.h"
#include "core/Packing.h"

#include <cstring>

using namespace Kz;

namespace
{
	const char kMissingString[] = "<missing>";

	constexpr uint32 kTableHeaderSize = 4;
	constexpr uint32 kEntryHeaderSize = 12;

	inline uint32 ReadTableWord(const uint8 *table, uint64 offset)
	{
		// Copied bytewise because texts of any length lie between entries, so an entry need not
		// start at a multiple of four.
		uint32 word;
		memcpy(&word, table + offset, 4);
		return (word);
	}

	// Checks and converts the entries of a table. Each entry's header is marked when it is reached, so none
	// is converted twice. Levels below the deepest a string identifier reaches are never read, so they are
	// not walked.
	class TableWalk
	{
		private:

			uint8			*tableData;
			uint32			tableSize;
			bool			foreignOrder;
			RecordMarks		entryMarks;

		public:

			TableWalk(uint8 *data, uint32 size, bool foreign) : entryMarks(size)
			{
				tableData = data;
				tableSize = size;
				foreignOrder = foreign;
			}

			bool Ready(void) const
			{
				return (entryMarks.Ready());
			}

			bool WalkChain(uint64 offset, int32 level);
	};

	bool TableWalk::WalkChain(uint64 offset, int32 level)
	{
		for (;;)
		{
			if (!entryMarks.MarkRecord(offset, kEntryHeaderSize))
			{
				return (false);
			}

			if (foreignOrder)
			{
				// The links below are read from this header, so it is reversed first. The text
				// behind it is plain bytes and has no order.
				ReverseWords(tableData + offset, 3);
			}

			uint64 textOffset = offset + kEntryHeaderSize;
			// Even an empty text needs its terminator inside the table, so a header that ends
			// exactly at the table's end is refused.
			if ((textOffset >= tableSize) || (!memchr(tableData + textOffset, 0, tableSize - textOffset)))
			{
				return (false);
			}

			uint32 child = ReadTableWord(tableData, offset + 8);
			// Children recurse while siblings loop, so the stack holds at most five frames, levels
			// 0 to 4, however long a chain is.
			if ((child != 0) && (level + 1 < kMaxStringIDLevels) && (!WalkChain(offset + child, level + 1)))
			{
				return (false);
			}

			uint32 sibling = ReadTableWord(tableData, offset + 4);
			if (sibling == 0)
			{
				return (true);
			}

			// The sum is 64 bits wide, so a large link cannot wrap to a low offset: 4 + 0xFFFFFFFC
			// stays 0x100000000.
			offset += sibling;
		}
	}
}

StringID::StringID(Type a)
{
	idCount = 1;
	idCode[0] = a;
}

StringID::StringID(Type a, Type b)
{
	idCount = 2;
	idCode[0] = a;
	idCode[1] = b;
}

StringID::StringID(Type a, Type b, Type c)
{
	idCount = 3;
	idCode[0] = a;
	idCode[1] = b;
	idCode[2] = c;
}

StringID::StringID(Type a, Type b, Type c, Type d)
{
	idCount = 4;
	idCode[0] = a;
	idCode[1] = b;
	idCode[2] = c;
	idCode[3] = d;
}

StringID::StringID(Type a, Type b, Type c, Type d, Type e)
{
	idCount = 5;
	idCode[0] = a;
	idCode[1] = b;
	idCode[2] = c;
	idCode[3] = d;
	idCode[4] = e;
}

StringTableResource::StringTableResource(const char *name, ResourceCatalog *catalog) : Resource<StringTableResource>(name, catalog)
{
}

StringTableResource::~StringTableResource()
{
}

EngineResult StringTableResource::Preprocess(void)
{
	return (PrepareTable(GetData(), GetSize()));
}

EngineResult StringTableResource::PrepareTable(void *data, uint32 size)
{
	uint8 *table = static_cast<uint8 *>(data);
	if (size < kTableHeaderSize)
	{
		return (kResourceLoadFailed);
	}

	int32 marker = (int32) ReadTableWord(table, 0);
	// A marker with no entries is a valid, empty table; FindString answers null for that size
	// before it reads an entry.
	if (size == kTableHeaderSize)
	{
		return (kEngineOkay);
	}

	TableWalk walk(table, size, (marker != kPackNativeOrder));
	if ((!walk.Ready()) || (!walk.WalkChain(kTableHeaderSize, 0)))
	{
		return (kResourceLoadFailed);
	}

	// The table now reads in this machine's order.
	int32 native = kPackNativeOrder;
	// Written only after the whole walk succeeds. Preparing the same bytes again then finds the
	// native marker and swaps nothing.
	memcpy(table, &native, 4);
	return (kEngineOkay);
}

const char *StringTableResource::FindString(const void *data, uint32 size, const StringID& identifier)
{
	const uint8 *table = static_cast<const uint8 *>(data);
	int32 count = identifier.GetCount();
	if ((size <= kTableHeaderSize) || (count <= 0) || (count > kMaxStringIDLevels))
	{
		return (nullptr);
	}

	uint64 offset = kTableHeaderSize;
	for (int32 level = 0;; level++)
	{
		while (ReadTableWord(table, offset) != identifier[level])
		{
			uint32 sibling = ReadTableWord(table, offset + 4);
			if (sibling == 0)
			{
				return (nullptr);
			}

			offset += sibling;
		}

		if (level == count - 1)
		{
			return (reinterpret_cast<const char *>(table + offset + kEntryHeaderSize));
		}

		uint32 child = ReadTableWord(table, offset + 8);
		if (child == 0)
		{
			return (nullptr);
		}

		// A link counts from the start of the entry that holds it: an entry at 4 whose first child
		// starts at 20 stores 16.
		offset += child;
	}
}

StringTable::StringTable(const char *name)
{
	tableResource = StringTableResource::Get(name);
}

StringTable::~StringTable()
{
	if (tableResource)
	{
		tableResource->Release();
	}
}

const char *StringTable::GetString(const StringID& identifier) const
{
	if (tableResource)
	{
		// The text points into the resource's own data, so it is valid only while the resource is
		// held.
		const char *text = StringTableResource::FindString(tableResource->GetData(), tableResource->GetSize(), identifier);
		if (text)
		{
			return (text);
		}
	}

	return (kMissingString);
}
