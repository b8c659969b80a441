#include "graphics/Texture.h"
#include "core/Packing.h"

#include <cstring>

using namespace Kz;

namespace
{
	constexpr int32 kHeaderWordCount = kTextureHeaderSize / 4;
	constexpr int32 kMipmapWordCount = kTextureMipmapDataSize / 4;

	// Reads records of 32-bit words from a header block in the block's byte order and stores them at the
	// same place of the target in this machine's order. Every record is read from the source, so data that
	// several headers share is converted the same way each time and never twice over.
	class HeaderBlockWalk
	{
		private:

			const uint8		*blockSource;
			uint8			*blockTarget;
			uint32			blockSize;
			Unpacker		blockData;

			// Leaves the unpacker with its truncation error.
			void Truncate(void)
			{
				blockData.SetCursor(blockSource + blockSize);
				blockData.Skip(1);
			}

			bool Seek(uint64 offset, uint64 size);
			int32 GetChunkWordCount(uint32 type) const;

		public:

			HeaderBlockWalk(const void *source, void *target, uint32 size, int32 marker) : blockData(source, size, marker, 0)
			{
				blockSource = static_cast<const uint8 *>(source);
				blockTarget = static_cast<uint8 *>(target);
				blockSize = size;
			}

			EngineResult GetResult(void) const
			{
				return (blockData.GetResult());
			}

			bool CopyWords(uint64 offset, int32 count, uint32 *words);
			bool CopyHeader(int32 index, TextureHeader *header);
			bool CopyMipmapTable(int32 index, const TextureHeader *header);
			bool CopyAuxiliaryData(int32 index, const TextureHeader *header);
	};

	bool HeaderBlockWalk::Seek(uint64 offset, uint64 size)
	{
		// Offsets come from 32-bit fields, so these sums cannot wrap.
		if (offset + size > blockSize)
		{
			Truncate();
			return (false);
		}

		blockData.SetCursor(blockSource + offset);
		return (blockData.GetResult() == kEngineOkay);
	}

	bool HeaderBlockWalk::CopyWords(uint64 offset, int32 count, uint32 *words)
	{
		if (!Seek(offset, (uint64) count * 4))
		{
			return (false);
		}

		blockData.ReadArray(count, words);
		if (blockData.GetResult() != kEngineOkay)
		{
			return (false);
		}

		memcpy(blockTarget + offset, words, (machine_size) count * 4);
		return (true);
	}

	bool HeaderBlockWalk::CopyHeader(int32 index, TextureHeader *header)
	{
		uint32 words[kHeaderWordCount];
		if (!CopyWords((uint64) index * kTextureHeaderSize, kHeaderWordCount, words))
		{
			return (false);
		}

		memcpy(header, words, kTextureHeaderSize);
		return (true);
	}

	bool HeaderBlockWalk::CopyMipmapTable(int32 index, const TextureHeader *header)
	{
		if (header->mipmapDataOffset == 0)
		{
			return (true);
		}

		if ((header->mipmapCount < 1) || (header->mipmapCount > kMaxTextureMipmapCount))
		{
			blockData.Invalidate();
			return (false);
		}

		int32 entryCount = header->mipmapCount * ((header->textureType == 'CUBE') ? kTextureCubeFaceCount : 1);
		uint64 offset = (uint64) index * kTextureHeaderSize + header->mipmapDataOffset;
		for (int32 a = 0; a < entryCount; a++)
		{
			uint32 words[kMipmapWordCount];
			if (!CopyWords(offset + (uint64) a * kTextureMipmapDataSize, kMipmapWordCount, words))
			{
				return (false);
			}
		}

		return (true);
	}

	int32 HeaderBlockWalk::GetChunkWordCount(uint32 type) const
	{
		switch (type)
		{
			case 'PLAX':
				return (1);
			case 'CENT':
			case 'PLTS':
			case kTextureHotspotChunk:
				return (2);
		}

		// The data of other chunks is not read by the engine and stays as stored.
		return (0);
	}

	bool HeaderBlockWalk::CopyAuxiliaryData(int32 index, const TextureHeader *header)
	{
		if (header->auxiliaryDataOffset == 0)
		{
			return (true);
		}

		uint64 offset = (uint64) index * kTextureHeaderSize + header->auxiliaryDataOffset;
		uint64 end = offset + header->auxiliaryDataSize;
		if (!Seek(offset, header->auxiliaryDataSize))
		{
			return (false);
		}

		while (offset < end)
		{
			uint32 chunk[2];
			if ((end - offset < sizeof(ChunkHeader)) || (!CopyWords(offset, 2, chunk)))
			{
				blockData.Invalidate();
				return (false);
			}

			offset += sizeof(ChunkHeader);
			int32 wordCount = GetChunkWordCount(chunk[0]);
			if ((chunk[1] > end - offset) || (chunk[1] < (uint32) wordCount * 4))
			{
				blockData.Invalidate();
				return (false);
			}

			uint32 words[2];
			if ((wordCount != 0) && (!CopyWords(offset, wordCount, words)))
			{
				return (false);
			}

			offset += chunk[1];
		}

		return (true);
	}
}

namespace
{
	EngineResult WalkHeaderBlock(const void *source, void *target, uint32 size, int32 headerCount, int32 marker)
	{
		HeaderBlockWalk walk(source, target, size, marker);
		for (int32 index = 0; index < headerCount; index++)
		{
			TextureHeader header;
			if ((!walk.CopyHeader(index, &header)) || (!walk.CopyMipmapTable(index, &header)) || (!walk.CopyAuxiliaryData(index, &header)))
			{
				break;
			}
		}

		return (walk.GetResult());
	}
}

TextureResource::TextureResource(const char *name, ResourceCatalog *catalog) : Resource<TextureResource>(name, catalog)
{
	for (int32 a = 0; a < kTextureResourceSlotCount; a++)
	{
		textureSlot[a] = nullptr;
	}
}

TextureResource::~TextureResource()
{
	// A catalog deletes its resources also while they are in use; the textures must not reach back then.
	for (int32 a = 0; a < kTextureResourceSlotCount; a++)
	{
		if (textureSlot[a])
		{
			textureSlot[a]->textureResource = nullptr;
		}
	}
}

EngineResult TextureResource::ReadPrologue(const void *prologue, uint32 fileSize, int32 *marker, uint32 *headerDataSize, int32 *headerCount)
{
	Unpacker markerData(prologue, 4, kPackNativeOrder, 0);
	markerData >> *marker;

	Unpacker countData(static_cast<const uint8 *>(prologue) + 4, 8, *marker, 0);
	countData >> *headerDataSize >> *headerCount;

	if (*headerDataSize > fileSize - kTexturePrologueSize)
	{
		return (kPackDataTruncated);
	}

	if ((*headerCount < 1) || ((uint64) *headerCount * kTextureHeaderSize > *headerDataSize))
	{
		return (kPackDataInvalid);
	}

	return (kEngineOkay);
}

EngineResult TextureResource::PrepareHeaderBlock(const void *source, void *target, uint32 size, int32 headerCount, int32 marker)
{
	if ((headerCount < 1) || ((uint64) headerCount * kTextureHeaderSize > size))
	{
		return (kPackDataInvalid);
	}

	// Bytes that are not converted (image data, unknown chunks) keep their stored form.
	if (target != source)
	{
		memcpy(target, source, size);
	}

	EngineResult result = WalkHeaderBlock(source, target, size, headerCount, marker);
	if ((result != kEngineOkay) || (marker == kPackNativeOrder))
	{
		return (result);
	}

	// Records that overlap at different word boundaries convert into something other than what was checked,
	// so the converted block is checked again as it now stands.
	return (WalkHeaderBlock(target, target, size, headerCount, kPackNativeOrder));
}

EngineResult TextureResource::Preprocess(void)
{
	uint8 *data = static_cast<uint8 *>(GetData());
	uint32 size = GetSize();
	if (size < kTexturePrologueSize)
	{
		return (kPackDataTruncated);
	}

	int32 marker;
	uint32 headerDataSize;
	int32 headerCount;
	EngineResult result = ReadPrologue(data, size, &marker, &headerDataSize, &headerCount);
	if (result != kEngineOkay)
	{
		return (result);
	}

	uint8 *block = data + kTexturePrologueSize;
	if (marker == kPackNativeOrder)
	{
		return (PrepareHeaderBlock(block, block, headerDataSize, headerCount, marker));
	}

	// Converted from a copy: headers may share their tables and chunks.
	MemoryBlock stored(headerDataSize);
	if (!stored.GetData())
	{
		return (kTextureMemoryFailed);
	}

	memcpy(stored.GetData(), block, headerDataSize);
	result = PrepareHeaderBlock(stored.GetData(), block, headerDataSize, headerCount, marker);
	if (result == kEngineOkay)
	{
		memcpy(data + 4, &headerDataSize, 4);
		memcpy(data + 8, &headerCount, 4);
	}

	return (result);
}
