#include "graphics/Texture.h"
#include "core/Engine.h"
#include "core/Packing.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Image.h"

#include <cstring>

using namespace Kz;

namespace
{
	constexpr int32 kMaxImageDataCount = kMaxTextureMipmapCount * kTextureCubeFaceCount;

	// The upload format rows of an image format, without and with alpha.
	struct ImageFormatData
	{
		Type		imageFormat;
		uint32		uploadFormat[2];
	};

	const ImageFormatData kImageFormatData[] =
	{
		{'RGBA', {Render::kTextureFormatRGBFromRGBA, Render::kTextureFormatRGBA}},
		{'BGRA', {Render::kTextureFormatRGBFromBGRA, Render::kTextureFormatBGRA}},
		{'ARGB', {Render::kTextureFormatRGBFromRGBAReversed, Render::kTextureFormatRGBAReversed}},
		{'LMAL', {Render::kTextureFormatLuminanceAlpha, Render::kTextureFormatLuminanceAlpha}},
		{'LUMI', {Render::kTextureFormatLuminance, Render::kTextureFormatLuminance}},
		{'INTS', {Render::kTextureFormatIntensity, Render::kTextureFormatIntensity}},
		{'S3TC', {Render::kTextureFormatDXT1, Render::kTextureFormatDXT5}},
		{'DEP2', {Render::kTextureFormatDepth16, Render::kTextureFormatDepth16}},
		{'DEP4', {Render::kTextureFormatDepth24, Render::kTextureFormatDepth24}}
	};

	int32 Max(int32 a, int32 b)
	{
		return ((a > b) ? a : b);
	}

	int32 Min(int32 a, int32 b)
	{
		return ((a < b) ? a : b);
	}

	int32 HalveLevel(int32 size, int32 level)
	{
		return (Max(size >> level, 1));
	}

	bool KnownTextureType(Type type)
	{
		return ((type == '2D2D') || (type == '3D3D') || (type == 'CUBE') || (type == 'RECT') || (type == 'AR2D'));
	}

	// The upload row of the header's image format, or -1 for a format outside the table.
	int32 GetUploadFormat(const TextureHeader *header)
	{
		int32 alpha = (header->alphaSemantic != 0) ? 1 : 0;
		if (header->textureFlags & kTextureRenderTarget)
		{
			return ((alpha) ? Render::kTextureFormatTargetRGBA : Render::kTextureFormatTargetRGB);
		}

		for (const ImageFormatData& data : kImageFormatData)
		{
			if (data.imageFormat == header->imageFormat)
			{
				return ((int32) data.uploadFormat[alpha]);
			}
		}

		return (-1);
	}

	// Bytes of one image of a level: texels, or 4 by 4 blocks of a compressed format, times the depth or layers.
	uint64 GetImageSize(uint32 format, int32 width, int32 height, int32 depth)
	{
		uint64 byteCount = Render::textureFormatData[format].byteCount;
		if (Render::FormatCompressed(format))
		{
			return ((uint64) ((width + 3) >> 2) * (uint64) ((height + 3) >> 2) * (uint64) depth * byteCount);
		}

		return ((uint64) width * (uint64) height * (uint64) depth * byteCount);
	}

	uint32 GetWrapMode(Type mode)
	{
		switch (mode)
		{
			case 'CLMP':
				return (GL_CLAMP_TO_EDGE);
			case 'CBDR':
				return (GL_CLAMP_TO_BORDER);
			case 'MRPT':
				return (GL_MIRRORED_REPEAT);
			case 'MCLP':
				return (GL_MIRROR_CLAMP_TO_EDGE_EXT);
			case 'MCBD':
				return (GL_MIRROR_CLAMP_TO_BORDER_EXT);
		}

		return (GL_REPEAT);
	}

	bool ValidDimension(int32 size)
	{
		return ((size >= 1) && (size <= kMaxTextureDimension));
	}

	// A header whose sizes and level count make sense, in a format and kind that this machine can upload.
	EngineResult CheckHeader(const TextureHeader *header, int32 *format)
	{
		*format = GetUploadFormat(header);
		if (*format < 0)
		{
			return (kTextureFormatUnsupported);
		}

		uint32 kind = Texture::GetTextureKind(header->textureType);
		bool layered = ((kind == Render::kTexture3D) || (kind == Render::kTextureArray2D));
		if ((!ValidDimension(header->textureWidth)) || (!ValidDimension(header->textureHeight)) || ((layered) && (!ValidDimension(header->textureDepth))))
		{
			return (kPackDataInvalid);
		}

		// No level may be stored beyond the one that is 1 texel in every direction.
		int32 size = Max(header->textureWidth, header->textureHeight);
		if (kind == Render::kTexture3D)
		{
			size = Max(size, header->textureDepth);
		}

		if ((header->mipmapCount < 1) || (header->mipmapCount > 32 - Cntlz((uint32) size)))
		{
			return (kPackDataInvalid);
		}

		if ((kind == Render::kTextureCube) && (header->textureWidth != header->textureHeight))
		{
			return (kPackDataInvalid);
		}

		if (Render::FormatCompressed(*format))
		{
			// GL has no compressed 3D or rectangle textures of these formats.
			if ((!TheGraphicsMgr->FeatureAvailable(kFeatureTextureCompressionS3TC)) || (kind == Render::kTexture3D) || (kind == Render::kTextureRectangle))
			{
				return (kTextureFormatUnsupported);
			}
		}

		if ((kind == Render::kTextureArray2D) && (!TheGraphicsMgr->FeatureAvailable(kFeatureTextureArray)))
		{
			return (kTextureFormatUnsupported);
		}

		return (kEngineOkay);
	}

	// Bytes of one image (one face) of a stored level, raw.
	uint64 GetLevelImageSize(const TextureHeader *header, uint32 format, int32 level)
	{
		uint32 kind = Texture::GetTextureKind(header->textureType);
		bool layered = ((kind == Render::kTexture3D) || (kind == Render::kTextureArray2D));
		int32 width = HalveLevel(header->textureWidth, level);
		int32 height = HalveLevel(header->textureHeight, level);
		int32 depth = (!layered) ? 1 : ((kind == Render::kTexture3D) ? HalveLevel(header->textureDepth, level) : header->textureDepth);
		return (GetImageSize(format, width, height, depth));
	}

	int32 GetFaceCount(const TextureHeader *header)
	{
		return ((Texture::GetTextureKind(header->textureType) == Render::kTextureCube) ? kTextureCubeFaceCount : 1);
	}

	// Raw bytes of every uploaded image when any of their entries is run-length coded, else 0: the
	// decoded levels need a block of their own.
	uint64 GetDecodedChainSize(const TextureHeader *header, uint32 format, int32 skip, int32 levelCount, const uint8 *entries)
	{
		int32 faceCount = GetFaceCount(header);
		uint64 size = 0;
		bool coded = false;
		for (int32 level = 0; level < levelCount; level++)
		{
			for (int32 face = 0; face < faceCount; face++)
			{
				TextureMipmapData entry;
				memcpy(&entry, entries + (machine_size) (level * faceCount + face) * kTextureMipmapDataSize, kTextureMipmapDataSize);
				coded |= (entry.compression != 0);
				size += GetLevelImageSize(header, format, skip + level);
			}
		}

		return ((coded) ? size : 0);
	}

	// Points the image data at the uploaded levels: every image of a level (each face of a cube map), level
	// after level, follows the one before. With mipmap entries (a file) each image takes its entry's stored
	// size, checked against the available bytes; a raw one must hold what the level needs, a run-length
	// coded one is decoded into the decoded block, raw images laid out one after the other. Without entries
	// (memory) the images are raw and consecutive, and a null base uploads levels without data.
	EngineResult LayOutLevels(const TextureHeader *header, uint32 format, int32 skip, int32 levelCount, const uint8 *base,
		const uint8 *entries, uint64 available, uint8 *decoded, Render::TextureImageData *imageData)
	{
		int32 faceCount = GetFaceCount(header);
		uint64 offset = 0;
		uint64 decodedOffset = 0;

		for (int32 level = 0; level < levelCount; level++)
		{
			uint64 needed = GetLevelImageSize(header, format, skip + level);
			for (int32 face = 0; face < faceCount; face++)
			{
				Render::TextureImageData& data = imageData[level * faceCount + face];
				data.image = (base) ? base + offset : nullptr;
				data.conversionProc = nullptr;
				data.compressedSize = (uint32) needed;
				if (!entries)
				{
					offset += needed;
					continue;
				}

				TextureMipmapData entry;
				memcpy(&entry, entries + (machine_size) (level * faceCount + face) * kTextureMipmapDataSize, kTextureMipmapDataSize);
				if (offset + entry.imageSize > available)
				{
					return (kPackDataInvalid);
				}

				if (entry.compression != 0)
				{
					ImageDecompressProc *decompressor = Texture::GetDecompressor(header, &entry);
					if (!decompressor)
					{
						return (kTextureFormatUnsupported);
					}

					// The decoders count elements in 32 bits; a larger level could only be a damaged header.
					uint64 elementCount = needed / Render::textureFormatData[format].byteCount;
					if (elementCount > 0x7FFFFFFFU)
					{
						return (kPackDataInvalid);
					}

					uint8 *target = decoded + decodedOffset;
					EngineResult result = (*decompressor)(base + offset, entry.imageSize, target, (int32) elementCount);
					if (result != kEngineOkay)
					{
						return (result);
					}

					data.image = target;
					decodedOffset += needed;
				}
				else if (entry.imageSize < needed)
				{
					return (kPackDataInvalid);
				}

				offset += entry.imageSize;
			}
		}

		return (kEngineOkay);
	}

	// Where the image of an in-memory header is when none was given with it: behind its first mipmap entry,
	// or directly behind the header. A render-target header has none.
	const void *GetMemoryImage(const TextureHeader *header)
	{
		if (header->textureFlags & kTextureRenderTarget)
		{
			return (nullptr);
		}

		if (header->mipmapDataOffset != 0)
		{
			const uint8 *entry = reinterpret_cast<const uint8 *>(header) + header->mipmapDataOffset;
			return (entry + reinterpret_cast<const TextureMipmapData *>(entry)->imageOffset);
		}

		return (header + 1);
	}

	// Closes a resource's loader on every path.
	class LoaderCloser
	{
		private:

			TextureResource		*loaderResource;
			ResourceLoader		*resourceLoader;

		public:

			LoaderCloser(TextureResource *resource, ResourceLoader *loader)
			{
				loaderResource = resource;
				resourceLoader = loader;
			}

			~LoaderCloser()
			{
				loaderResource->CloseLoader(resourceLoader);
			}

			LoaderCloser(const LoaderCloser&) = delete;
			LoaderCloser& operator =(const LoaderCloser&) = delete;
	};

	// The header block of a texture file in this machine's order, checked, read from an open loader.
	class HeaderBlock
	{
		private:

			void		*storedBlock = nullptr;
			void		*nativeBlock = nullptr;
			int32		blockMarker = kPackNativeOrder;
			int32		headerCount = 0;

		public:

			HeaderBlock() = default;

			~HeaderBlock()
			{
				if (nativeBlock != storedBlock)
				{
					Heap::Release(nativeBlock, true);
				}

				Heap::Release(storedBlock, true);
			}

			HeaderBlock(const HeaderBlock&) = delete;
			HeaderBlock& operator =(const HeaderBlock&) = delete;

			const uint8 *GetBlock(void) const
			{
				return (static_cast<const uint8 *>(nativeBlock));
			}

			int32 GetMarker(void) const
			{
				return (blockMarker);
			}

			int32 GetHeaderCount(void) const
			{
				return (headerCount);
			}

			EngineResult Read(ResourceLoader *loader);
	};

	EngineResult HeaderBlock::Read(ResourceLoader *loader)
	{
		uint32 fileSize = loader->GetSize();
		uint8 prologue[kTexturePrologueSize];
		if (fileSize < kTexturePrologueSize)
		{
			return (kPackDataTruncated);
		}

		uint32 headerDataSize;
		EngineResult result = loader->Read(prologue, 0, kTexturePrologueSize);
		if (result == kEngineOkay)
		{
			result = TextureResource::ReadPrologue(prologue, fileSize, &blockMarker, &headerDataSize, &headerCount);
		}

		if (result != kEngineOkay)
		{
			return (result);
		}

		storedBlock = MemoryMgr::mainHeap.Allocate(headerDataSize, kMemBlockArray);
		if (!storedBlock)
		{
			return (kTextureMemoryFailed);
		}

		result = loader->Read(storedBlock, kTexturePrologueSize, headerDataSize);
		if (result != kEngineOkay)
		{
			return (result);
		}

		// A foreign block is converted into a second one; a native block is only checked.
		nativeBlock = storedBlock;
		if (blockMarker != kPackNativeOrder)
		{
			nativeBlock = MemoryMgr::mainHeap.Allocate(headerDataSize, kMemBlockArray);
			if (!nativeBlock)
			{
				return (kTextureMemoryFailed);
			}
		}

		return (TextureResource::PrepareHeaderBlock(storedBlock, nativeBlock, headerDataSize, headerCount, blockMarker));
	}

	// The header that a texture index uses: the last one for an index past the end; without texture arrays,
	// array headers are passed over to the header that follows them. -1 when only array headers remain.
	int32 ChooseHeader(const uint8 *block, int32 headerCount, int32 index)
	{
		int32 headerIndex = Min(index, headerCount - 1);
		if (TheGraphicsMgr->FeatureAvailable(kFeatureTextureArray))
		{
			return (headerIndex);
		}

		for (; headerIndex < headerCount; headerIndex++)
		{
			Type type;
			memcpy(&type, block + (machine_size) headerIndex * kTextureHeaderSize, 4);
			if (type != 'AR2D')
			{
				return (headerIndex);
			}
		}

		return (-1);
	}

	void ReverseWords16(uint8 *data, uint32 size)
	{
		for (uint32 a = 0; a + 1 < size; a += 2)
		{
			uint8 byte = data[a];
			data[a] = data[a + 1];
			data[a + 1] = byte;
		}
	}
}

uint32 Texture::GetTextureKind(Type type)
{
	switch (type)
	{
		case '3D3D':
			return (Render::kTexture3D);
		case 'CUBE':
			return (Render::kTextureCube);
		case 'RECT':
			return (Render::kTextureRectangle);
		case 'AR2D':
			return (Render::kTextureArray2D);
	}

	return (Render::kTexture2D);
}

int32 Texture::CalculateSkipLevel(const TextureHeader *header, int32 textureDetailLevel, int32 paletteDetailLevel, const GraphicsLimits *limits)
{
	// A rectangle texture has one level, always uploaded whole.
	uint32 kind = GetTextureKind(header->textureType);
	if (kind == Render::kTextureRectangle)
	{
		return (0);
	}

	int32 size = Max(header->textureWidth, header->textureHeight);
	int32 limit = limits->maxTextureSize;
	if (kind == Render::kTexture3D)
	{
		size = Max(size, header->textureDepth);
		limit = limits->max3DTextureSize;
	}
	else if (kind == Render::kTextureCube)
	{
		limit = limits->maxCubeTextureSize;
	}

	int32 skip = 0;
	if (!(header->textureFlags & kTextureDetailFixed))
	{
		skip = textureDetailLevel;
		if ((header->textureFlags & kTexturePalette) && (size >= ((kind == Render::kTexture2D) ? 4096 : 1024)))
		{
			skip = Max(skip, paletteDetailLevel);
		}

		size >>= skip;
	}

	while (size > limit)
	{
		skip++;
		size >>= 1;
	}

	return (Max(Min(skip, header->mipmapCount - 1), 0));
}

ImageDecompressProc *Texture::GetDecompressor(const TextureHeader *header, const TextureMipmapData *mipmapData)
{
	if (mipmapData->compression == 0)
	{
		return (nullptr);
	}

	switch (header->imageFormat)
	{
		case 'RGBA':
		case 'BGRA':
		case 'ARGB':
			return (&Image::DecompressImageRLE_RGBA32);
		case 'LMAL':
			return (&Image::DecompressImageRLE_LA16);
		case 'LUMI':
		case 'INTS':
			return (static_cast<ImageDecompressProc *>(&Image::DecompressImageRLE_L8));
		case 'S3TC':
			return ((header->alphaSemantic != 0) ? &Image::DecompressImageRLE_DXT5 : &Image::DecompressImageRLE_DXT1);
		case 'DEP2':
			return (&Image::DecompressImageRLE_DEPTH16);
	}

	return (nullptr);
}

float Texture::CalculatePaletteLodBias(int32 width, const int32 *palette)
{
	uint32 tiles = (uint32) Min(palette[0], palette[1]);
	return ((float) (Cntlz(tiles) - Cntlz((uint32) width) - 1));
}

int32 Texture::CalculatePaletteMaxLevel(int32 width)
{
	// The smallest level used is 32 texels wide.
	return (Max(26 - Cntlz((uint32) width), 0));
}

void Texture::CopyHeader(const TextureHeader *header)
{
	textureType = header->textureType;
	textureFlags = header->textureFlags;
	textureWidth = header->textureWidth;
	textureHeight = header->textureHeight;
	alphaSemantic = header->alphaSemantic;
}

// The chunks were checked against the header block when it was read; each is still taken only whole.
void Texture::ApplyAuxiliaryData(const uint8 *chunk, uint32 size)
{
	while (size >= sizeof(ChunkHeader))
	{
		ChunkHeader header;
		memcpy(&header, chunk, sizeof(ChunkHeader));
		chunk += sizeof(ChunkHeader);
		size -= sizeof(ChunkHeader);
		if (header.chunkSize > size)
		{
			return;
		}

		if ((header.chunkType == 'PLAX') && (header.chunkSize >= 4))
		{
			float scale;
			memcpy(&scale, chunk, 4);
			parallaxScale[0] = scale / (float) textureWidth;
			parallaxScale[1] = scale / (float) textureHeight;
		}
		else if ((header.chunkType == 'CENT') && (header.chunkSize >= 8))
		{
			memcpy(parallaxScale, chunk, 8);
		}
		else if ((header.chunkType == 'PLTS') && (header.chunkSize >= 8))
		{
			memcpy(paletteValue, chunk, 8);
		}
		else if ((header.chunkType == kTextureHotspotChunk) && (header.chunkSize >= 8))
		{
			memcpy(hotspot, chunk, 8);
		}

		chunk += header.chunkSize;
		size -= header.chunkSize;
	}
}

uint32 Texture::ConstructObject(const TextureHeader *header)
{
	uint32 kind = GetTextureKind(header->textureType);
	textureObject.Construct(kind);
	return (kind);
}

void Texture::SetParameters(const TextureHeader *header, uint32 kind, int32 levelCount)
{
	textureObject.SetSWrapMode(GetWrapMode(header->wrapMode[0]));
	textureObject.SetTWrapMode(GetWrapMode(header->wrapMode[1]));
	if (kind == Render::kTexture3D)
	{
		textureObject.SetRWrapMode(GetWrapMode(header->wrapMode[2]));
	}

	// The chain ends at the last uploaded level even when the file stops before 1 by 1: otherwise GL would
	// count the texture incomplete and sample black.
	bool paletteTexture = ((textureFlags & kTexturePalette) && (kind == Render::kTexture2D));
	if (paletteTexture)
	{
		int32 width = HalveLevel(textureWidth, skipLevel);
		textureObject.SetLodBias(CalculatePaletteLodBias(width, paletteValue));
		textureObject.SetMaxLevel(Min(CalculatePaletteMaxLevel(width), levelCount - 1));
	}
	else
	{
		textureObject.SetMaxLevel(levelCount - 1);
	}

	// Rectangle textures take no mipmap filters.
	bool mipmaps = ((header->mipmapCount >= 2) && (kind != Render::kTextureRectangle));
	if (textureFlags & kTextureFilterNearest)
	{
		textureObject.SetMinFilterMode((mipmaps) ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
		textureObject.SetMagFilterMode(GL_NEAREST);
	}
	else
	{
		textureObject.SetMinFilterMode((mipmaps) ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
		textureObject.SetMagFilterMode(GL_LINEAR);

		if ((TheGraphicsMgr->ExtensionUsable(kExtensionTextureFilterAnisotropic)) && (!(textureFlags & kTextureAnisotropyOff)) && (!paletteTexture) && (kind != Render::kTexture3D))
		{
			// GL refuses a maximum below 1.
			float anisotropy = (float) Max(TheGraphicsMgr->GetTextureAnisotropy(), 1);
			float limit = TheGraphicsMgr->GetLimits()->maxTextureAnisotropy;
			textureObject.SetMaxAnisotropy((anisotropy < limit) ? anisotropy : limit);
		}
	}

	if (textureFlags & kTextureDepthCompare)
	{
		textureObject.SetDepthCompare();
	}
}

void Texture::Upload(const TextureHeader *header, uint32 kind, uint32 format, int32 levelCount, const Render::TextureImageData *imageData)
{
	int32 width = HalveLevel(textureWidth, skipLevel);
	int32 height = HalveLevel(textureHeight, skipLevel);
	bool compressed = Render::FormatCompressed(format);

	switch (kind)
	{
		case Render::kTexture2D:

			if (compressed)
			{
				textureObject.SetCompressedImage2D(width, height, format, levelCount, imageData);
			}
			else
			{
				textureObject.SetImage2D(width, height, format, levelCount, imageData);
			}

			break;

		case Render::kTexture3D:

			textureObject.SetImage3D(width, height, HalveLevel(header->textureDepth, skipLevel), format, levelCount, imageData);
			break;

		case Render::kTextureCube:

			if (compressed)
			{
				textureObject.SetCompressedImageCube(width, format, levelCount, imageData);
			}
			else
			{
				textureObject.SetImageCube(width, format, levelCount, imageData);
			}

			break;

		case Render::kTextureArray2D:

			if (compressed)
			{
				textureObject.SetCompressedImageArray2D(width, height, header->textureDepth, format, levelCount, imageData);
			}
			else
			{
				textureObject.SetImageArray2D(width, height, header->textureDepth, format, levelCount, imageData);
			}

			break;

		case Render::kTextureRectangle:

			textureObject.SetImageRect(format, textureWidth, textureHeight, textureWidth, imageData[0].image);
			break;
	}
}

EngineResult Texture::ActivateFile(void)
{
	ResourceLoader loader;
	EngineResult result = textureResource->OpenLoader(&loader, &TextureResource::descriptor);
	if (result != kEngineOkay)
	{
		return (result);
	}

	LoaderCloser closer(textureResource, &loader);
	HeaderBlock headerBlock;
	result = headerBlock.Read(&loader);
	if (result != kEngineOkay)
	{
		return (result);
	}

	const uint8 *block = headerBlock.GetBlock();
	int32 marker = headerBlock.GetMarker();
	int32 headerIndex = ChooseHeader(block, headerBlock.GetHeaderCount(), textureIndex);
	if (headerIndex < 0)
	{
		return (kTextureFormatUnsupported);
	}

	const uint8 *headerData = block + (machine_size) headerIndex * kTextureHeaderSize;
	const TextureHeader *header = reinterpret_cast<const TextureHeader *>(headerData);
	int32 format;
	result = CheckHeader(header, &format);
	if (result != kEngineOkay)
	{
		return (result);
	}

	// The images are found only through the mipmap table.
	if (header->mipmapDataOffset == 0)
	{
		return (kPackDataInvalid);
	}

	CopyHeader(header);
	parallaxScale[0] = 0.0F;
	parallaxScale[1] = 0.0F;
	paletteValue[0] = 0;
	paletteValue[1] = 0;
	hotspot[0] = 0;
	hotspot[1] = 0;
	if (header->auxiliaryDataOffset != 0)
	{
		ApplyAuxiliaryData(headerData + header->auxiliaryDataOffset, header->auxiliaryDataSize);
	}

	skipLevel = CalculateSkipLevel(header, TheGraphicsMgr->GetTextureDetailLevel(), TheGraphicsMgr->GetPaletteDetailLevel(), TheGraphicsMgr->GetLimits());
	int32 faceCount = (header->textureType == 'CUBE') ? kTextureCubeFaceCount : 1;
	uint64 entryOffset = (uint64) headerIndex * kTextureHeaderSize + header->mipmapDataOffset + (uint64) (skipLevel * faceCount) * kTextureMipmapDataSize;
	return (UploadFile(header, block + entryOffset, loader, kTexturePrologueSize + entryOffset, marker, (uint32) format));
}

// Reads the chain from the first uploaded entry on in one piece: the levels left out are never read.
EngineResult Texture::UploadFile(const TextureHeader *header, const uint8 *entry, ResourceLoader& loader, uint64 entryPosition, int32 marker, uint32 format)
{
	uint32 kind = GetTextureKind(header->textureType);
	if (!KnownTextureType(header->textureType))
	{
		ConstructObject(header);
		SetParameters(header, kind, 1);
		return (kEngineOkay);
	}

	TextureMipmapData first;
	memcpy(&first, entry, kTextureMipmapDataSize);
	uint64 imagePosition = entryPosition + first.imageOffset;
	if (imagePosition + first.chainSize > loader.GetSize())
	{
		return (kPackDataTruncated);
	}

	MemoryBlock image(first.chainSize);
	uint8 *imageBytes = static_cast<uint8 *>(image.GetData());
	if (!imageBytes)
	{
		return (kTextureMemoryFailed);
	}

	EngineResult result = loader.Read(imageBytes, (uint32) imagePosition, first.chainSize);
	if (result != kEngineOkay)
	{
		return (result);
	}

	if ((marker != kPackNativeOrder) && (header->imageFormat == 'DEP2'))
	{
		ReverseWords16(imageBytes, first.chainSize);
	}

	int32 levelCount = (kind == Render::kTextureRectangle) ? 1 : header->mipmapCount - skipLevel;
	uint64 decodedSize = GetDecodedChainSize(header, format, skipLevel, levelCount, entry);
	MemoryBlock decoded((machine_size) decodedSize);
	if ((decodedSize != 0) && (!decoded.GetData()))
	{
		return (kTextureMemoryFailed);
	}

	Render::TextureImageData imageData[kMaxImageDataCount];
	result = LayOutLevels(header, format, skipLevel, levelCount, imageBytes, entry, first.chainSize, static_cast<uint8 *>(decoded.GetData()), imageData);
	if (result != kEngineOkay)
	{
		return (result);
	}

	ConstructObject(header);
	SetParameters(header, kind, levelCount);
	Upload(header, kind, format, levelCount, imageData);
	chargedBytes = first.chainSize;
	return (kEngineOkay);
}

EngineResult Texture::Activate(const TextureHeader *header, const void *image)
{
	int32 format;
	EngineResult result = CheckHeader(header, &format);
	if (result != kEngineOkay)
	{
		return (result);
	}

	// Images in memory are raw and uploaded whole: the parallax pair and palette values stay zero.
	CopyHeader(header);
	skipLevel = 0;
	if (!image)
	{
		image = GetMemoryImage(header);
	}

	uint32 kind = GetTextureKind(header->textureType);
	int32 levelCount = (kind == Render::kTextureRectangle) ? 1 : header->mipmapCount;
	Render::TextureImageData imageData[kMaxImageDataCount];
	LayOutLevels(header, (uint32) format, 0, levelCount, static_cast<const uint8 *>(image), nullptr, 0, nullptr, imageData);

	ConstructObject(header);
	SetParameters(header, kind, levelCount);
	if ((KnownTextureType(header->textureType)) && (kind != Render::kTextureArray2D))
	{
		Upload(header, kind, (uint32) format, levelCount, imageData);
	}

	chargedBytes = 0;
	return (kEngineOkay);
}

void Texture::Update(const Rect& rect)
{
	if (!activeFlag)
	{
		Activate();
		return;
	}

	if ((textureType != 'RECT') || (!textureHeader))
	{
		return;
	}

	const uint8 *image = static_cast<const uint8 *>((textureImage) ? textureImage : GetMemoryImage(textureHeader));
	int32 left = Max(rect.left, 0);
	int32 top = Max(rect.top, 0);
	int32 right = Min(rect.right, textureWidth);
	int32 bottom = Min(rect.bottom, textureHeight);
	if ((!image) || (right <= left) || (bottom <= top))
	{
		return;
	}

	image += ((machine_size) top * (machine_size) textureWidth + (machine_size) left) * 4;
	textureObject.UpdateImageRect(left, top, right - left, bottom - top, textureWidth, image);
}
