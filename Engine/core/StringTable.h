#pragma once

#include "core/ResourceTypes.h"

namespace Kz
{
	enum
	{
		kMaxStringIDLevels		= 5
	};

	// A path of four-character codes through a string table, from the top level down.
	class StringID
	{
		private:

			int32		idCount;
			Type		idCode[kMaxStringIDLevels];

		public:

			explicit StringID(Type a);
			StringID(Type a, Type b);
			StringID(Type a, Type b, Type c);
			StringID(Type a, Type b, Type c, Type d);
			StringID(Type a, Type b, Type c, Type d, Type e);

			int32 GetCount(void) const
			{
				return (idCount);
			}

			Type operator [](int32 level) const
			{
				return (idCode[level]);
			}
	};

	// A string table ("str"): a byte-order marker, then chains of entries (code, offset to the next sibling,
	// offset to the first child, text). The table is checked whole when it is loaded and converted in place
	// to this machine's byte order.
	class StringTableResource : public Resource<StringTableResource>
	{
		public:

			StringTableResource(const char *name, ResourceCatalog *catalog);
			~StringTableResource();

			EngineResult Preprocess(void) override;

			// Converts a table to this machine's byte order when its marker says it is foreign, and checks every
			// entry a string identifier can reach: each lies inside the table, is reached once, and has its text
			// terminated inside the table. ('RS', 2) when it is not a valid table.
			static EngineResult PrepareTable(void *data, uint32 size);

			// The text at the path in a table that PrepareTable accepted, or null.
			static const char *FindString(const void *data, uint32 size, const StringID& identifier);
	};

	// The display texts of one table, by string identifier. A table that cannot be had answers every
	// identifier with "<missing>".
	class StringTable
	{
		private:

			StringTableResource		*tableResource;

		public:

			explicit StringTable(const char *name);
			~StringTable();

			StringTable(const StringTable&) = delete;
			StringTable& operator =(const StringTable&) = delete;

			const char *GetString(const StringID& identifier) const;
	};
}
