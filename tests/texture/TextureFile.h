/*
 * Builds complete texture files in memory from descriptions of their headers, images and chunks. A
 * test fills one TextureContent per header, with MakeHeader first and then AddChain, which takes
 * its sizes from that header, and hands the list to TextureFileBuilder::Build. Build walks the
 * contents once to fix the positions in a TextureLayout and only then fills a zeroed buffer, since
 * headers and tables hold offsets to data that comes later. Words go through Put, which turns them
 * around for a foreign file; Poke changes a finished file.
 */
#pragma once

#include "graphics/Texture.h"

#include <cstring>
#include <vector>

// Lays out texture files for the tests: the prologue, the header block (headers, then each header's
// mipmap table, then the auxiliary chunks) and the images behind it, in either byte order.
namespace KzTest
{
	typedef std::vector<Kz::uint8> Bytes;

	struct AuxiliaryChunk
	{
		Kz::Type					type;
		std::vector<Kz::uint32>		words;			// stored as 32-bit words, reversed in a foreign file
	};

	struct TextureContent
	{
		Kz::TextureHeader				header = {};		// offsets are filled in by the builder
		std::vector<Bytes>				images;				// one per mipmap entry, in entry order
		// When not empty, it needs a value for every image, as Build indexes it by entry.
		std::vector<Kz::uint32>			compression;		// per entry; empty for all raw
		std::vector<AuxiliaryChunk>		chunks;
		// The header still needs chunks of its own: with none, Build gives it a zero size and
		// offset. Their words are not written. Has no effect on the first header.
		bool							shareChunks = false;	// point at the previous header's chunks
	};

	// Where the builder put things, for tests that damage a file on purpose.
	struct TextureLayout
	{
		// Build appends to these lists but reads them from index 0, so it needs a layout that is
		// still empty.
		std::vector<Kz::uint32>		headerPosition;
		std::vector<Kz::uint32>		tablePosition;
		std::vector<Kz::uint32>		chunkPosition;
		std::vector<Kz::uint32>		imagePosition;		// of each header's first image
		// Counts headers, tables and chunks, without the prologue before them.
		Kz::uint32					headerDataSize = 0;
	};

	inline Kz::TextureHeader MakeHeader(Kz::Type type, Kz::Type format, Kz::int32 width, Kz::int32 height, Kz::int32 levels, Kz::Type alpha = 0)
	{
		Kz::TextureHeader header = {};
		header.textureType = type;
		header.imageFormat = format;
		header.alphaSemantic = alpha;
		header.textureWidth = width;
		header.textureHeight = height;
		header.textureDepth = 1;
		header.wrapMode[0] = header.wrapMode[1] = header.wrapMode[2] = 'REPT';
		header.mipmapCount = levels;
		return (header);
	}

	// width x height x depth texels of size bytes, each byte seed + its index.
	inline Bytes MakeImage(Kz::int32 width, Kz::int32 height, Kz::int32 depth, Kz::int32 size, Kz::uint8 seed)
	{
		Bytes image((size_t) (width * height * depth * size));
		for (size_t a = 0; a < image.size(); a++)
		{
			// Wraps at 256: seed 240 gives 240 to 255, then 0 again.
			image[a] = (Kz::uint8) (seed + a);
		}

		return (image);
	}

	// Images of every level (and face) of a chain, level after level, seeds 16 apart.
	inline void AddChain(TextureContent& content, Kz::int32 texelSize, Kz::int32 faces = 1)
	{
		const Kz::TextureHeader& h = content.header;
		bool volume = (h.textureType == '3D3D');
		for (Kz::int32 level = 0; level < h.mipmapCount; level++)
		{
			Kz::int32 w = (h.textureWidth >> level) ? h.textureWidth >> level : 1;
			Kz::int32 t = (h.textureHeight >> level) ? h.textureHeight >> level : 1;
			// Only a volume halves its depth, as in 8, 4, 2; an array keeps its number of layers
			// on every level.
			Kz::int32 d = (!volume) ? ((h.textureType == 'AR2D') ? h.textureDepth : 1) : ((h.textureDepth >> level) ? h.textureDepth >> level : 1);
			for (Kz::int32 face = 0; face < faces; face++)
			{
				// The seed wraps as well: images 0 and 16 both start at 0.
				content.images.push_back(MakeImage(w, t, d, texelSize, (Kz::uint8) (content.images.size() * 16)));
			}
		}
	}

	class TextureFileBuilder
	{
		private:

			Bytes		fileData;
			bool		foreignOrder = false;

			void Put(Kz::uint32 position, Kz::uint32 value)
			{
				if (foreignOrder)
				{
					value = __builtin_bswap32(value);
				}

				// Copied as bytes, so position need not be aligned.
				memcpy(&fileData[position], &value, 4);
			}

			void PutWords(Kz::uint32 position, const void *words, size_t count)
			{
				for (size_t a = 0; a < count; a++)
				{
					Kz::uint32 value;
					memcpy(&value, static_cast<const Kz::uint8 *>(words) + a * 4, 4);
					Put((Kz::uint32) (position + a * 4), value);
				}
			}

		public:

			Bytes Build(const std::vector<TextureContent>& contents, bool foreign, TextureLayout *layout = nullptr)
			{
				TextureLayout local;
				if (!layout)
				{
					layout = &local;
				}

				foreignOrder = foreign;
				Kz::uint32 position = Kz::kTexturePrologueSize;
				for (size_t a = 0; a < contents.size(); a++, position += Kz::kTextureHeaderSize)
				{
					layout->headerPosition.push_back(position);
				}

				for (const TextureContent& c : contents)
				{
					layout->tablePosition.push_back(position);
					position += (Kz::uint32) (c.images.size() * Kz::kTextureMipmapDataSize);
				}

				std::vector<Kz::uint32> chunkSize;
				for (size_t a = 0; a < contents.size(); a++)
				{
					Kz::uint32 size = 0;
					for (const AuxiliaryChunk& chunk : contents[a].chunks)
					{
						// Eight bytes for type and size, then the payload: a chunk of two words
						// takes 16 bytes.
						size += 8 + (Kz::uint32) chunk.words.size() * 4;
					}

					// The first header has none before it to share with. A sharing header takes
					// over position and size and adds no bytes, so a run of them leads back to one
					// block.
					bool shared = (contents[a].shareChunks) && (a > 0);
					layout->chunkPosition.push_back((shared) ? layout->chunkPosition[a - 1] : position);
					chunkSize.push_back((shared) ? chunkSize[a - 1] : size);
					position += (shared) ? 0 : size;
				}

				layout->headerDataSize = position - Kz::kTexturePrologueSize;
				for (const TextureContent& c : contents)
				{
					layout->imagePosition.push_back(position);
					for (const Bytes& image : c.images)
					{
						position += (Kz::uint32) image.size();
					}
				}

				fileData.assign(position, 0);
				// Read in native order, a foreign file shows this 1 as 0x01000000.
				Put(0, 1);
				Put(4, layout->headerDataSize);
				Put(8, (Kz::uint32) contents.size());

				for (size_t a = 0; a < contents.size(); a++)
				{
					const TextureContent& c = contents[a];
					Kz::uint32 headerPosition = layout->headerPosition[a];
					Kz::TextureHeader header = c.header;
					// Offsets count from the header itself, so two headers that share chunks store
					// different offsets to the same place.
					header.mipmapDataOffset = layout->tablePosition[a] - headerPosition;
					header.auxiliaryDataSize = (c.chunks.empty()) ? 0 : chunkSize[a];
					header.auxiliaryDataOffset = (c.chunks.empty()) ? 0 : layout->chunkPosition[a] - headerPosition;
					PutWords(headerPosition, &header, 15);

					Kz::uint32 chain = 0;
					for (const Bytes& image : c.images)
					{
						chain += (Kz::uint32) image.size();
					}

					Kz::uint32 imagePosition = layout->imagePosition[a];
					for (size_t e = 0; e < c.images.size(); e++)
					{
						Kz::uint32 entry = layout->tablePosition[a] + (Kz::uint32) e * Kz::kTextureMipmapDataSize;
						// The image offset counts from this entry. The third word holds the bytes
						// from this image to the end of the header's last one: images of 128, 32,
						// 8 and 4 bytes give 172, 44, 12 and 4.
						Put(entry, imagePosition - entry);
						Put(entry + 4, (Kz::uint32) c.images[e].size());
						Put(entry + 8, chain);
						Put(entry + 12, (c.compression.empty()) ? 0 : c.compression[e]);

						Bytes image = c.images[e];
						// Two-byte depth texels are turned around in the copy, so the content
						// stays as it was for another Build.
						if ((foreign) && (c.header.imageFormat == 'DEP2'))
						{
							for (size_t b = 0; b + 1 < image.size(); b += 2)
							{
								std::swap(image[b], image[b + 1]);
							}
						}

						memcpy(&fileData[imagePosition], image.data(), image.size());
						chain -= (Kz::uint32) image.size();
						imagePosition += (Kz::uint32) image.size();
					}

					// A sharing header's chunks are already in place from the header before it.
					if ((!c.chunks.empty()) && ((!c.shareChunks) || (a == 0)))
					{
						Kz::uint32 chunkPosition = layout->chunkPosition[a];
						for (const AuxiliaryChunk& chunk : c.chunks)
						{
							Put(chunkPosition, chunk.type);
							Put(chunkPosition + 4, (Kz::uint32) chunk.words.size() * 4);
							PutWords(chunkPosition + 8, chunk.words.data(), chunk.words.size());
							chunkPosition += 8 + (Kz::uint32) chunk.words.size() * 4;
						}
					}
				}

				return (fileData);
			}
	};

	// Stores value at position in the file's own (native) order.
	inline void Poke(Bytes& file, Kz::uint32 position, Kz::uint32 value)
	{
		// For a foreign file the caller has to turn value around first.
		memcpy(&file[position], &value, 4);
	}
}
