#pragma once

#include "core/ResourceTypes.h"
#include "graphics/Image.h"
#include "graphics/Render.h"

namespace Kz
{
	struct GraphicsLimits;
	struct Rect;
	class Texture;

	enum : EngineResult
	{
		// An image format, a coding of the levels or a texture kind that this machine cannot upload.
		kTextureFormatUnsupported		= MakeResult('TX', 1),
		// No graphics manager, so no GL context to build a texture in.
		kTextureGraphicsMissing			= MakeResult('TX', 2),
		kTextureMemoryFailed			= MakeResult('TX', 3)
	};

	// Bits of textureFlags that the engine reads.
	enum
	{
		kTextureRenderTarget			= 1 << 1,
		kTextureDepthCompare			= 1 << 5,
		kTextureFilterNearest			= 1 << 8,
		kTextureAnisotropyOff			= 1 << 9,
		kTextureDetailFixed				= 1 << 11,
		kTexturePalette					= 1 << 16
	};

	// Texture file sizes.
	enum : uint32
	{
		kTexturePrologueSize			= 12,
		kTextureHeaderSize				= 60,
		kTextureMipmapDataSize			= 16
	};

	enum
	{
		// A level 0 larger than this in any direction is refused: no driver takes it, and sizes computed
		// from it stay far from overflow.
		kMaxTextureDimension			= 32768,
		kMaxTextureMipmapCount			= 16,
		kTextureCubeFaceCount			= 6,
		kTextureResourceSlotCount		= 2
	};

	// Auxiliary chunk of a cursor texture: two int32, the texel of the image that lies at the mouse point,
	// counted from the top-left corner. Files without it have the hotspot (0, 0).
	constexpr Type kTextureHotspotChunk = 'HOTS';

	// One texture of a texture file, or of an image held in memory. Offsets are counted from the start of
	// this header, so a header block can be copied or placed in memory unchanged.
	struct TextureHeader
	{
		Type		textureType;			// '2D2D', '3D3D', 'CUBE', 'RECT' or 'AR2D'
		uint32		textureFlags;
		Type		colorSemantic;
		Type		alphaSemantic;			// 0 when the image has no alpha
		Type		imageFormat;
		int32		textureWidth;
		int32		textureHeight;
		int32		textureDepth;			// depth of a 3D texture, layer count of an array
		Type		wrapMode[3];			// s, t, r
		int32		mipmapCount;
		uint32		mipmapDataOffset;		// 0 in an in-memory header whose level images follow it
		uint32		auxiliaryDataSize;
		uint32		auxiliaryDataOffset;	// 0 when there are no auxiliary chunks
	};

	static_assert(sizeof(TextureHeader) == kTextureHeaderSize);

	// One level, or one face of a level of a cube map. The stored images of a header lie one after the
	// other in entry order.
	struct TextureMipmapData
	{
		uint32		imageOffset;			// from the start of this entry
		uint32		imageSize;
		uint32		chainSize;				// bytes from this entry's image to the end of the whole chain
		uint32		compression;			// 0 for raw texels, else run-length coded
	};

	static_assert(sizeof(TextureMipmapData) == kTextureMipmapDataSize);

	// A texture file ("tex"). Textures open the file themselves and read only what they upload; the resource
	// keeps the textures made from its first two headers, so that a second request finds them.
	class TextureResource : public Resource<TextureResource>
	{
		friend class Texture;

		private:

			Texture		*textureSlot[kTextureResourceSlotCount];

		public:

			TextureResource(const char *name, ResourceCatalog *catalog);
			~TextureResource();

			// A file loaded whole has its prologue and headers (with their mipmap tables and auxiliary chunks)
			// turned to this machine's byte order; the marker stays as stored, telling the images' order.
			EngineResult Preprocess(void) override;

			// Reads the 12-byte prologue of a file of fileSize bytes (at least 12): the marker, and the size
			// and count of the header block that follows, which must fit the file.
			static EngineResult ReadPrologue(const void *prologue, uint32 fileSize, int32 *marker, uint32 *headerDataSize, int32 *headerCount);

			// Checks the header block of a texture file: at least one header, every mipmap table and auxiliary
			// chunk inside the block. When the marker is foreign, the block is written to target in this
			// machine's order and checked again as written; source and target must then be different buffers,
			// since headers may share data. A native block is only checked, and target may be the source.
			// Returns ('PK', 1) or ('PK', 2) for a truncated or inconsistent block.
			static EngineResult PrepareHeaderBlock(const void *source, void *target, uint32 size, int32 headerCount, int32 marker);
	};

	// A reference-counted OpenGL texture made from one header of a texture file or from a header and image in
	// memory. An active texture owns its GL texture; deactivation (detail settings, a new context, shut-down)
	// deletes only that, and activation builds it again with the settings then in force. All of it runs on
	// the main thread.
	class Texture : public ListElement<Texture>, public MapElement<Texture>, public MainMemory
	{
		friend class TextureResource;

		public:

			// In-memory textures are found by header address, then image pointer.
			struct KeyType
			{
				const TextureHeader		*header;
				const void				*image;

				bool operator <(const KeyType& key) const;
			};

		private:

			int32						referenceCount;

			Render::TextureObject		textureObject;
			Type						textureType;
			uint32						textureFlags;
			int32						textureWidth;
			int32						textureHeight;
			int32						skipLevel;
			Type						alphaSemantic;
			float						parallaxScale[2];
			int32						paletteValue[2];
			int32						hotspot[2];
			bool						activeFlag;

			TextureResource				*textureResource;
			int32						textureIndex;
			const TextureHeader			*textureHeader;
			const void					*textureImage;
			uint32						chargedBytes;

			static int32				activeTextureCount;
			static uint64				textureMemoryTotal;

			Texture(TextureResource *resource, int32 index);
			Texture(const TextureHeader *header, const void *image);

			Texture(const Texture&) = delete;
			Texture& operator =(const Texture&) = delete;

			void Initialize(void);
			void CopyHeader(const TextureHeader *header);
			void ApplyAuxiliaryData(const uint8 *chunk, uint32 size);
			uint32 ConstructObject(const TextureHeader *header);
			void SetParameters(const TextureHeader *header, uint32 kind, int32 levelCount);
			void Upload(const TextureHeader *header, uint32 kind, uint32 format, int32 levelCount, const Render::TextureImageData *imageData);

			EngineResult ActivateFile(void);
			EngineResult UploadFile(const TextureHeader *header, const uint8 *entry, ResourceLoader& loader, uint64 entryPosition, int32 marker, uint32 format);

			// Builds the GL texture of an in-memory texture.
			EngineResult Activate(const TextureHeader *header, const void *image);

		public:

			virtual ~Texture();

			// Drops a reference and returns the count left; the last one destroys the texture.
			virtual int32 Release(void);

			int32 AddReference(void)
			{
				return (++referenceCount);
			}

			int32 GetReferenceCount(void) const
			{
				return (referenceCount);
			}

			KeyType GetKey(void) const
			{
				return {textureHeader, textureImage};
			}

			// The texture of header index (0 or 1) of the texture file name, with one more reference; null when
			// it cannot be made, and then the reason goes to result when given. Callers put a fallback of their
			// own in place of null.
			static Texture *Get(const char *name, int32 index = 0, EngineResult *result = nullptr);

			// For names that come from files and settings: the texture of the name when it is a valid, non-empty
			// resource name and can be made, else texture 0 of the fallback (none when null).
			static Texture *GetWithFallback(const char *name, int32 index, const char *fallback);

			// The texture of an in-memory header and image (null: the image follows the header, or comes from
			// the header's first mipmap entry), with one more reference; null when it cannot be made. The
			// header and image must outlive the texture.
			static Texture *Get(const TextureHeader *header, void *image = nullptr);

			// Builds the GL texture unless it is built; 0 or the reason it could not be.
			EngineResult Activate(void);
			void Deactivate(void);

			// Uploads a rectangle (right and bottom exclusive) of an active in-memory rectangle texture again
			// from its image; an inactive texture is activated instead.
			void Update(const Rect& rect);

			// Every texture that was ever activated, in the order they first were.
			static void DeactivateAll(void);
			static void ActivateAll(void);

			static int32 GetActiveTextureCount(void)
			{
				return (activeTextureCount);
			}

			// Bytes of texture files read by the active textures.
			static uint64 GetTextureMemoryTotal(void)
			{
				return (textureMemoryTotal);
			}

			// The render layer's texture kind for a texture type; unknown types are 2D.
			static uint32 GetTextureKind(Type type);

			// How many of the stored levels are left out: the detail level (palette textures also the palette
			// detail level when they are large), then halving until the size limit of the kind is met, but
			// never the smallest stored level.
			static int32 CalculateSkipLevel(const TextureHeader *header, int32 textureDetailLevel, int32 paletteDetailLevel, const GraphicsLimits *limits);

			// The decoder of a run-length coded entry in the header's image format (the alpha form of 'S3TC'
			// when alphaSemantic is nonzero); null for a raw entry or a format that is never run-length coded.
			// The count it takes is the level's texels, or its 4 by 4 blocks for 'S3TC'.
			static ImageDecompressProc *GetDecompressor(const TextureHeader *header, const TextureMipmapData *mipmapData);

			// The bias and maximum level that let the terrain programs count a palette texture's level of
			// detail in tiles: width is the uploaded width.
			static float CalculatePaletteLodBias(int32 width, const int32 *palette);
			static int32 CalculatePaletteMaxLevel(int32 width);

			const Render::TextureObject *GetTextureObject(void) const
			{
				return (&textureObject);
			}

			Type GetTextureType(void) const
			{
				return (textureType);
			}

			uint32 GetTextureFlags(void) const
			{
				return (textureFlags);
			}

			int32 GetTextureWidth(void) const
			{
				return (textureWidth);
			}

			int32 GetTextureHeight(void) const
			{
				return (textureHeight);
			}

			int32 GetSkipLevel(void) const
			{
				return (skipLevel);
			}

			Type GetAlphaSemantic(void) const
			{
				return (alphaSemantic);
			}

			const float *GetParallaxScale(void) const
			{
				return (parallaxScale);
			}

			// Tiles across (0) and down (1) of a palette texture; both 0 for other textures.
			int32 GetPaletteValue(int32 index) const
			{
				return (paletteValue[index]);
			}

			// The texel at the mouse point of a cursor texture, x then y from the top-left corner.
			const int32 *GetHotspot(void) const
			{
				return (hotspot);
			}

			bool Active(void) const
			{
				return (activeFlag);
			}

			TextureResource *GetTextureResource(void) const
			{
				return (textureResource);
			}

			int32 GetTextureIndex(void) const
			{
				return (textureIndex);
			}

			uint32 GetChargedBytes(void) const
			{
				return (chargedBytes);
			}
	};
}
