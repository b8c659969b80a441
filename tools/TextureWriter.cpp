/*
 * Encodes an image of 32-bit texels into the bytes of a texture file. WriteTextureFile checks its
 * input, builds the mipmap chain, encodes and perhaps packs each face of each level, and then lays
 * out prologue, header, entry table, auxiliary chunks and images in one buffer. All sizes are
 * summed before that buffer is made, so a field added to the output must be added to the sums as
 * well. The foreign byte order is applied last, to the finished buffer.
 */
#include "TextureWriter.h"
#include "core/Packing.h"
#include "graphics/Image.h"

#include <cstring>

using namespace Kz;
using namespace KzTools;

namespace
{
	constexpr int kBlockSize = 4;

	uint8 Channel(uint32 texel, int index)
	{
		return ((uint8) (texel >> (index * 8)));
	}

	// The weights add up to 256, so the shift divides by their sum and 128 rounds: white stays 255
	// and pure green gives 149.
	uint8 Luminance(uint32 texel)
	{
		return ((uint8) ((Channel(texel, 0) * 77 + Channel(texel, 1) * 150 + Channel(texel, 2) * 29 + 128) >> 8));
	}

	// Bytes of one texel; 0 for the block-coded format.
	int GetTexelSize(Type format)
	{
		switch (format)
		{
			case 'RGBA':
			case 'BGRA':
			case 'ARGB':
			case 'DEP4':
				return (4);
			case 'LMAL':
			case 'DEP2':
				return (2);
			case 'LUMI':
			case 'INTS':
				return (1);
		}

		return (0);
	}

	// A side never falls below 1, so the longer side can go on shrinking alone: 5, 2, 1, 1.
	int Halve(int size)
	{
		return ((size > 1) ? size >> 1 : 1);
	}

	// Packets of the engine's run-length coder for the format, or 0 when they are not smaller than the raw
	// entry or the format is never coded.
	uint32 CompressEntry(const Bytes& raw, Type format, bool hasAlpha, Bytes& packets)
	{
		packets.resize(raw.size());
		int texelSize = GetTexelSize(format);
		// The coder counts texels, or blocks of 16 or 8 bytes for the block-coded format, not
		// bytes.
		int32 count = (texelSize != 0) ? (int32) (raw.size() / (size_t) texelSize) : (int32) (raw.size() / ((hasAlpha) ? 16 : 8));
		switch (format)
		{
			case 'RGBA':
			case 'BGRA':
			case 'ARGB':
				return (Image::CompressImageRLE_RGBA32(raw.data(), packets.data(), count));
			case 'LMAL':
				return (Image::CompressImageRLE_LA16(raw.data(), packets.data(), count));
			case 'LUMI':
			case 'INTS':
				return (Image::CompressImageRLE_L8(raw.data(), packets.data(), count));
			case 'DEP2':
				return (Image::CompressImageRLE_DEPTH16(raw.data(), packets.data(), count));
			case 'S3TC':
				return ((hasAlpha) ? Image::CompressImageRLE_DXT5(raw.data(), packets.data(), count) : Image::CompressImageRLE_DXT1(raw.data(), packets.data(), count));
		}

		return (0);
	}

	// Writes GetTexelSize bytes for the format, so the two switches must agree. Values wider than
	// a byte are copied with memcpy, as output need not be aligned for them.
	void EncodeTexel(uint32 texel, Type format, uint8 *output)
	{
		uint8 r = Channel(texel, 0);
		uint8 g = Channel(texel, 1);
		uint8 b = Channel(texel, 2);
		uint8 a = Channel(texel, 3);
		switch (format)
		{
			case 'RGBA':
			{
				uint8 bytes[4] = {r, g, b, a};
				memcpy(output, bytes, 4);
				break;
			}
			case 'BGRA':
			{
				uint8 bytes[4] = {b, g, r, a};
				memcpy(output, bytes, 4);
				break;
			}
			case 'ARGB':
			{
				// Uploaded as one 32-bit word per texel with red in its lowest bits.
				uint32 word = (uint32) r | ((uint32) g << 8) | ((uint32) b << 16) | ((uint32) a << 24);
				memcpy(output, &word, 4);
				break;
			}
			case 'LMAL':
				output[0] = Luminance(texel);
				output[1] = a;
				break;
			case 'LUMI':
			case 'INTS':
				output[0] = Luminance(texel);
				break;
			case 'DEP2':
			{
				// Depth comes from the red channel, widened to the full range.
				uint16 depth = (uint16) (r * 257);
				memcpy(output, &depth, 2);
				break;
			}
			case 'DEP4':
			{
				uint32 depth = (uint32) r * 0x01010101U;
				memcpy(output, &depth, 4);
				break;
			}
		}
	}

	void EncodeBlocks(const TextureImage& image, int face, int slice, bool hasAlpha, Bytes& output)
	{
		// Planes lie face after face, and within a face slice after slice, each as rows of the
		// image's width.
		const uint32 *plane = &image.texels[((size_t) face * image.depth + slice) * image.height * image.width];
		for (int y = 0; y < image.height; y += kBlockSize)
		{
			for (int x = 0; x < image.width; x += kBlockSize)
			{
				// Blocks at the right and lower edges may hold fewer texels: at a width of 10 the
				// third block starts at x 8 and is 2 wide.
				int w = (image.width - x < kBlockSize) ? image.width - x : kBlockSize;
				int h = (image.height - y < kBlockSize) ? image.height - y : kBlockSize;
				const uint32 *texels = plane + (size_t) y * image.width + x;
				uint8 block[16];
				uint8 *colorBlock = block;
				if (hasAlpha)
				{
					uint8 alpha[kBlockSize * kBlockSize];
					for (int j = 0; j < h; j++)
					{
						for (int i = 0; i < w; i++)
						{
							// Alpha is gathered into an array with rows of 4, the step passed to
							// CompressGrayBlock, while the colours are read in place with the
							// image's width as their step.
							alpha[j * kBlockSize + i] = Channel(texels[(size_t) j * image.width + i], 3);
						}
					}

					Image::CompressGrayBlock(w, h, kBlockSize, alpha, block);
					colorBlock = block + 8;
				}

				// The colour half of a DXT5 block is always read in four-colour mode.
				Image::CompressColorBlock(w, h, image.width, hasAlpha, texels, colorBlock);
				output.insert(output.end(), block, block + ((hasAlpha) ? 16 : 8));
			}
		}
	}

	// Every level of the chain, largest first.
	std::vector<TextureImage> BuildChain(const TextureDescription& description, const TextureImage& image)
	{
		// A 64 by 16 image gives 7 levels, down to 1 by 1. A rectangle texture keeps only the
		// first one whatever the mipmap setting.
		std::vector<TextureImage> chain(1, image);
		bool volume = (description.textureType == '3D3D');
		if ((!description.mipmaps) || (description.textureType == 'RECT'))
		{
			return (chain);
		}

		for (;;)
		{
			// The reference is taken anew in each round because push_back may move the levels in
			// memory.
			const TextureImage& last = chain.back();
			if ((last.width == 1) && (last.height == 1) && ((!volume) || (last.depth == 1)))
			{
				break;
			}

			// The limit counts the full-size level too, and 0 means no limit.
			if ((description.mipmapLimit > 0) && ((int) chain.size() >= description.mipmapLimit))
			{
				break;
			}

			chain.push_back(ReduceTextureImage(last, volume));
		}

		return (chain);
	}

	bool CheckDescription(const TextureDescription& description, const TextureImage& image, std::string& error)
	{
		if (!IsTextureFormat(description.imageFormat))
		{
			error = "unknown image format";
			return (false);
		}

		if ((image.width < 1) || (image.height < 1) || (image.depth < 1) || (image.width > kMaxTextureDimension) || (image.height > kMaxTextureDimension) || (image.depth > kMaxTextureDimension))
		{
			error = "the size is outside 1 to " + std::to_string(kMaxTextureDimension);
			return (false);
		}

		// The encoders index texels by these dimensions without a check, so a mismatch has to be
		// stopped here.
		if (image.texels.size() != (size_t) image.width * image.height * image.depth * image.faces)
		{
			error = "the image does not hold its texels";
			return (false);
		}

		bool cube = (description.textureType == 'CUBE');
		if ((image.faces != ((cube) ? kTextureCubeFaceCount : 1)) || ((cube) && (image.width != image.height)))
		{
			error = "a cube map has six square faces, other kinds one";
			return (false);
		}

		bool layered = ((description.textureType == '3D3D') || (description.textureType == 'AR2D'));
		if ((!layered) && (image.depth != 1))
		{
			error = "only 3D and array textures have depth";
			return (false);
		}

		if ((description.imageFormat == 'S3TC') && (description.textureType == '3D3D'))
		{
			error = "3D textures have no block-coded form";
			return (false);
		}

		return (true);
	}
}

// GetTexelSize gives 0 for unknown codes as well as for S3TC, which is why S3TC is named apart.
// The recipe parser uses the same test, so a new format needs its size there to be accepted by
// both.
bool KzTools::IsTextureFormat(Type format)
{
	return ((GetTexelSize(format) != 0) || (format == 'S3TC'));
}

// Averages 2 by 2 texels, or 2 by 2 by 2 for a volume, into one. Array layers are not mixed and
// keep their number. Each channel is averaged by itself, so alpha does not weight the colour.
TextureImage KzTools::ReduceTextureImage(const TextureImage& image, bool volume)
{
	TextureImage reduced;
	int depthStep = ((volume) && (image.depth > 1)) ? 2 : 1;
	reduced.Resize(Halve(image.width), Halve(image.height), (volume) ? Halve(image.depth) : image.depth, image.faces);
	for (int face = 0; face < image.faces; face++)
	{
		for (int slice = 0; slice < reduced.depth; slice++)
		{
			for (int y = 0; y < reduced.height; y++)
			{
				for (int x = 0; x < reduced.width; x++)
				{
					uint32 sum[4] = {};
					uint32 count = 0;
					for (int k = 0; k < depthStep; k++)
					{
						for (int j = 0; j < 2; j++)
						{
							for (int i = 0; i < 2; i++)
							{
								int sx = x * 2 + i;
								int sy = y * 2 + j;
								// Happens when a side is already 1 and has no second texel; count
								// then holds only the texels that were read, 2 for an image 1 wide
								// and 4 high.
								if ((sx >= image.width) || (sy >= image.height))
								{
									continue;
								}

								uint32 texel = image.At(face, slice * depthStep + k, sx, sy);
								for (int c = 0; c < 4; c++)
								{
									sum[c] += Channel(texel, c);
								}

								count++;
							}
						}
					}

					uint32 texel = 0;
					for (int c = 0; c < 4; c++)
					{
						// Half of count rounds to nearest: 10, 11, 11 and 12 sum to 44, and 46 / 4
						// gives 11. The result is at most 255 and stays within its byte.
						texel |= ((sum[c] + count / 2) / count) << (c * 8);
					}

					reduced.At(face, slice, x, y) = texel;
				}
			}
		}
	}

	return (reduced);
}

// Encodes all slices of one face in order. The face must exist in the image; the block coder takes
// slices one by one, the other formats treat them as one run of texels.
Bytes KzTools::EncodeTextureImage(const TextureImage& image, int face, Type format, bool hasAlpha)
{
	Bytes output;
	if (format == 'S3TC')
	{
		for (int slice = 0; slice < image.depth; slice++)
		{
			EncodeBlocks(image, face, slice, hasAlpha, output);
		}

		return (output);
	}

	int texelSize = GetTexelSize(format);
	size_t count = (size_t) image.width * image.height * image.depth;
	output.resize(count * (size_t) texelSize);
	const uint32 *texels = &image.texels[(size_t) face * count];
	for (size_t a = 0; a < count; a++)
	{
		EncodeTexel(texels[a], format, &output[a * (size_t) texelSize]);
	}

	return (output);
}

bool KzTools::WriteTextureFile(const TextureDescription& description, const TextureImage& image, bool foreign, Bytes& file, std::string& error)
{
	error.clear();
	if (!CheckDescription(description, image, error))
	{
		return (false);
	}

	std::vector<TextureImage> chain = BuildChain(description, image);
	if (chain.size() > (size_t) kMaxTextureMipmapCount)
	{
		error = "too many mipmap levels";
		return (false);
	}

	// Entries in the engine's order: level after level, each level's faces in order.
	bool hasAlpha = (description.alphaSemantic != 0);
	std::vector<Bytes> entries;
	std::vector<uint32> compression;
	for (const TextureImage& level : chain)
	{
		for (int face = 0; face < level.faces; face++)
		{
			Bytes raw = EncodeTextureImage(level, face, description.imageFormat, hasAlpha);
			Bytes packets;
			// A size of 0 means that packing gained nothing or is not done for the format, and the
			// raw bytes are stored. entries and compression grow together and share one index.
			uint32 packedSize = (description.runLength) ? CompressEntry(raw, description.imageFormat, hasAlpha, packets) : 0;
			if (packedSize != 0)
			{
				packets.resize(packedSize);
				entries.push_back(packets);
				compression.push_back(1);
			}
			else
			{
				entries.push_back(raw);
				compression.push_back(0);
			}
		}
	}

	std::vector<ChunkHeader> chunkHeaders;
	std::vector<std::vector<uint32>> chunkWords;
	if (description.hasParallax)
	{
		uint32 word;
		// The number's bits are kept as a word, so all chunks can be written, and reversed for a
		// foreign file, as plain words.
		memcpy(&word, &description.parallaxScale, 4);
		chunkHeaders.push_back({'PLAX', 4});
		chunkWords.push_back({word});
	}

	if (description.hasPalette)
	{
		chunkHeaders.push_back({'PLTS', 8});
		chunkWords.push_back({(uint32) description.paletteTiles[0], (uint32) description.paletteTiles[1]});
	}

	if (description.hasHotspot)
	{
		chunkHeaders.push_back({kTextureHotspotChunk, 8});
		chunkWords.push_back({(uint32) description.hotspot[0], (uint32) description.hotspot[1]});
	}

	uint32 tableSize = (uint32) entries.size() * kTextureMipmapDataSize;
	uint32 auxiliarySize = 0;
	for (const ChunkHeader& chunk : chunkHeaders)
	{
		// chunkSize covers only the words behind a chunk's header, so the header is added here.
		auxiliarySize += (uint32) sizeof(ChunkHeader) + chunk.chunkSize;
	}

	uint32 headerDataSize = kTextureHeaderSize + tableSize + auxiliarySize;
	uint32 imageTotal = 0;
	for (const Bytes& entry : entries)
	{
		imageTotal += (uint32) entry.size();
	}

	file.assign(kTexturePrologueSize + headerDataSize + imageTotal, 0);
	Packer packer(file.data(), (uint32) file.size());
	packer << kPackNativeOrder << headerDataSize << (int32) 1;

	TextureHeader header = {};
	header.textureType = description.textureType;
	header.textureFlags = description.textureFlags;
	header.colorSemantic = description.colorSemantic;
	header.alphaSemantic = description.alphaSemantic;
	header.imageFormat = description.imageFormat;
	header.textureWidth = image.width;
	header.textureHeight = image.height;
	header.textureDepth = image.depth;
	header.wrapMode[0] = description.wrapMode[0];
	header.wrapMode[1] = description.wrapMode[1];
	header.wrapMode[2] = description.wrapMode[2];
	header.mipmapCount = (int32) chain.size();
	header.mipmapDataOffset = kTextureHeaderSize;
	header.auxiliaryDataSize = auxiliarySize;
	header.auxiliaryDataOffset = (auxiliarySize != 0) ? kTextureHeaderSize + tableSize : 0;
	packer << header.textureType << header.textureFlags << header.colorSemantic << header.alphaSemantic << header.imageFormat;
	packer << header.textureWidth << header.textureHeight << header.textureDepth;
	packer << header.wrapMode[0] << header.wrapMode[1] << header.wrapMode[2];
	packer << header.mipmapCount << header.mipmapDataOffset << header.auxiliaryDataSize << header.auxiliaryDataOffset;

	// Each entry's offset runs from the entry itself to its image behind the header block.
	uint32 imagePosition = kTexturePrologueSize + headerDataSize;
	uint32 chainSize = imageTotal;
	for (size_t e = 0; e < entries.size(); e++)
	{
		uint32 entryPosition = packer.GetSize();
		uint32 size = (uint32) entries[e].size();
		// The entry's position has to be read before anything of it is written. For two entries of
		// 100 and 40 bytes without chunks, the offsets are 32 and 116, and the chain sizes, which
		// count from this image to the last, are 140 and 40.
		packer << (imagePosition - entryPosition) << size << chainSize << compression[e];
		imagePosition += size;
		chainSize -= size;
	}

	for (size_t c = 0; c < chunkHeaders.size(); c++)
	{
		packer << chunkHeaders[c];
		for (uint32 word : chunkWords[c])
		{
			packer << word;
		}
	}

	for (const Bytes& entry : entries)
	{
		packer.WriteData(entry.data(), (uint32) entry.size());
	}

	if (foreign)
	{
		// Every value of the prologue and the header block is a 32-bit word; of the images only depth
		// values are stored in the file's order.
		ReverseWords(file.data(), (kTexturePrologueSize + headerDataSize) / 4);
		// The 32-bit depth format needs no swap, since EncodeTexel repeats one byte four times and
		// the reversed word is the same.
		if (description.imageFormat == 'DEP2')
		{
			// position must move on before e does, as it adds the size of the entry just finished.
			for (size_t e = 0, position = kTexturePrologueSize + headerDataSize; e < entries.size(); position += entries[e].size(), e++)
			{
				// Only packed entries are refused, so a foreign texture of this format is written
				// when run-length coding is off or makes no entry smaller.
				if (compression[e] != 0)
				{
					error = "run-length coded depth has no foreign form";
					return (false);
				}

				for (size_t b = 0; b + 1 < entries[e].size(); b += 2)
				{
					std::swap(file[position + b], file[position + b + 1]);
				}
			}
		}
	}

	return (!packer.Overflowed());
}
