// libFuzzer target: the header block of a texture file, as a texture reads it before it trusts any offset.
// Input: a 32-bit marker, a 32-bit header count, then the block.
#include "graphics/Texture.h"

#include <cstring>
#include <vector>

using namespace Kz;

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	if ((size < 8) || (size > 0x1000000))
	{
		return (0);
	}

	int32 marker;
	int32 headerCount;
	memcpy(&marker, data, 4);
	memcpy(&headerCount, data + 4, 4);
	if (marker != 1)
	{
		headerCount = (int32) __builtin_bswap32((uint32) headerCount);
	}

	// Exact-size copies: the sanitizer sees every read past the block.
	uint32 blockSize = (uint32) (size - 8);
	std::vector<uint8> source(data + 8, data + size);
	std::vector<uint8> target(blockSize);
	if (TextureResource::PrepareHeaderBlock(source.data(), target.data(), blockSize, headerCount, marker) != kEngineOkay)
	{
		return (0);
	}

	// What the texture code then reads without further bounds checks must lie inside the block.
	for (int32 a = 0; a < headerCount; a++)
	{
		TextureHeader header;
		memcpy(&header, target.data() + (size_t) a * kTextureHeaderSize, sizeof(TextureHeader));
		uint64 position = (uint64) a * kTextureHeaderSize;
		if (header.mipmapDataOffset != 0)
		{
			uint64 entries = (uint64) header.mipmapCount * ((header.textureType == 'CUBE') ? 6 : 1);
			if ((header.mipmapCount < 1) || (position + header.mipmapDataOffset + entries * kTextureMipmapDataSize > blockSize))
			{
				__builtin_trap();
			}
		}

		if ((header.auxiliaryDataOffset != 0) && (position + header.auxiliaryDataOffset + header.auxiliaryDataSize > blockSize))
		{
			__builtin_trap();
		}
	}

	return (0);
}
