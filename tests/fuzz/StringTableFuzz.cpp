// libFuzzer target: a string table as the engine loads it, then look-ups along the paths it holds.
#include "core/StringTable.h"

#include <cstring>
#include <vector>

using namespace Kz;

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	if (size > 0x1000000)
	{
		return (0);
	}

	// An exact-size copy: the sanitizer sees every read past the table.
	std::vector<uint8> table(data, data + size);
	if (StringTableResource::PrepareTable(table.data(), (uint32) size) != kEngineOkay)
	{
		return (0);
	}

	// Codes taken from the input itself reach real entries often enough to walk every level.
	Type code[kMaxStringIDLevels] = {};
	for (int32 a = 0; (a < kMaxStringIDLevels) && (size >= 4); a++)
	{
		memcpy(&code[a], data + (4 + 16 * (size_t) a) % (size - 3), 4);
	}

	const StringID identifiers[] =
	{
		StringID(code[0]), StringID(code[0], code[1]), StringID(code[0], code[1], code[2]),
		StringID(code[0], code[1], code[2], code[3]), StringID(code[0], code[1], code[2], code[3], code[4])
	};

	for (const StringID& identifier : identifiers)
	{
		const char *text = StringTableResource::FindString(table.data(), (uint32) size, identifier);
		if ((text) && (text + strlen(text) >= reinterpret_cast<const char *>(table.data() + size)))
		{
			__builtin_trap();
		}
	}

	return (0);
}
