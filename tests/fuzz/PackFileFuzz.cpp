// libFuzzer target: a pack file's header and directory as the engine reads them, then lookups.
#include "core/PackFile.h"

#include <cstring>
#include <vector>

using namespace Kz;

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	if ((size < kPackFileHeaderSize) || (size > 0xFFFFFFF0))
	{
		return (0);
	}

	bool foreign;
	uint32 directorySize;
	if (PackFile::ReadHeader(data, (uint32) size, &foreign, &directorySize) != kEngineOkay)
	{
		return (0);
	}

	// An exact-size copy: the sanitizer sees every read past the directory.
	std::vector<uint8> directory(data + kPackFileHeaderSize, data + kPackFileHeaderSize + directorySize);
	uint32 dataSize = (uint32) size - kPackFileHeaderSize - directorySize;
	if (PackFile::PrepareDirectory(directory.data(), directorySize, foreign, dataSize) != kEngineOkay)
	{
		return (0);
	}

	static const char *const names[] = {"a", "Kz/engine", "Kz/Sub/deep", "x/y/z/w", "top"};
	for (const char *name : names)
	{
		for (Type type : {(Type) 'cfg', (Type) 'str', (Type) 0})
		{
			uint32 position;
			uint32 length;
			if ((PackFile::FindDirectoryEntry(directory.data(), name, type, &position, &length)) && ((uint64) position * kPackDataAlignment + length > dataSize))
			{
				__builtin_trap();
			}
		}
	}

	return (0);
}
