#pragma once

#include "core/Types.h"

namespace Kz
{
	// Decodes count elements (texels, or 4 by 4 blocks) from sourceSize bytes of run-length packets into
	// target. Packets come from files, so every read and write is bounded: a packet that runs past the
	// source gives ('PK', 1), one that would write past count elements gives ('PK', 2). The target then
	// holds a partial image and is not to be used.
	typedef EngineResult ImageDecompressProc(const void *source, uint32 sourceSize, void *target, int32 count);

	// The engine's image functions. The run-length packets are the Targa form: a header byte whose low
	// seven bits give 1 to 128 elements and whose top bit marks a run (one element repeated) rather than a
	// literal packet (that many elements). Depth packets have a 16-bit header in the machine's order, 1 to
	// 32768 elements and the run bit 0x8000.
	class Image
	{
		public:

			// Packets of count elements into output, which must hold at least the raw size. Returns the bytes
			// written, or 0 when the packets would not be smaller than the raw elements. RGBA32 stores each
			// texel with bytes 0 and 2 exchanged (R, G, B, A as B, G, R, A); the others store elements as
			// they are in memory. DXT1 elements are 8-byte blocks, DXT5 elements 16-byte blocks.
			KZ_EXPORT static uint32 CompressImageRLE_RGBA32(const void *source, uint8 *output, int32 count);
			static uint32 CompressImageRLE_LA16(const void *source, uint8 *output, int32 count);
			static uint32 CompressImageRLE_L8(const void *source, uint8 *output, int32 count);
			static uint32 CompressImageRLE_DEPTH16(const void *source, uint8 *output, int32 count);
			static uint32 CompressImageRLE_DXT1(const void *source, uint8 *output, int32 count);
			static uint32 CompressImageRLE_DXT5(const void *source, uint8 *output, int32 count);

			// The decoders of the packets above, each giving the elements as they were before coding.
			static EngineResult DecompressImageRLE_RGBA32(const void *source, uint32 sourceSize, void *target, int32 count);
			static EngineResult DecompressImageRLE_LA16(const void *source, uint32 sourceSize, void *target, int32 count);
			static EngineResult DecompressImageRLE_L8(const void *source, uint32 sourceSize, void *target, int32 count);
			static EngineResult DecompressImageRLE_DEPTH16(const void *source, uint32 sourceSize, void *target, int32 count);
			static EngineResult DecompressImageRLE_DXT1(const void *source, uint32 sourceSize, void *target, int32 count);
			static EngineResult DecompressImageRLE_DXT5(const void *source, uint32 sourceSize, void *target, int32 count);

			// Decoders of Targa pixel packets into 32-bit RGBA texels (red in the lowest byte), or 16-bit
			// luminance-alpha texels for grey: 1-byte grey, 2-byte little-endian 5-5-5 (bit 15 ignored),
			// 3-byte B, G, R and 4-byte B, G, R, x. Pixels without alpha get alpha 255.
			static EngineResult DecompressImageRLE_L8(const void *source, uint32 sourceSize, uint32 *target, int32 count);
			static EngineResult DecompressImageRLE_L8(const void *source, uint32 sourceSize, uint16 *target, int32 count);
			static EngineResult DecompressImageRLE_RGB16(const void *source, uint32 sourceSize, uint32 *target, int32 count);
			static EngineResult DecompressImageRLE_RGB24(const void *source, uint32 sourceSize, uint32 *target, int32 count);
			static EngineResult DecompressImageRLE_RGB32(const void *source, uint32 sourceSize, uint32 *target, int32 count);

			// One S3TC block of width by height texels (1 to 4 each) whose rows are rowLength texels apart:
			// an 8-byte DXT1 colour block from 32-bit texels (red in the lowest byte, the fourth byte ignored),
			// and an 8-byte grey block (the alpha half of DXT5) from bytes. The endpoints are searched among a
			// few candidates around the ends of the colours' principal axis, keeping the block of least error;
			// with fourColorOnly the three-colour mode (which has black for an index) is never chosen. Texels
			// of a smaller block outside the size keep index 0.
			KZ_EXPORT static void CompressColorBlock(int32 width, int32 height, int32 rowLength, bool fourColorOnly, const uint32 *texels, uint8 *block);
			KZ_EXPORT static void CompressGrayBlock(int32 width, int32 height, int32 rowLength, const uint8 *values, uint8 *block);

			// Maps derived from height images for tools that prepare texture files. Sizes are powers of two:
			// neighbours wrap around the edges. The normal and parallax maps read heights from byte 0 and keep
			// byte 3 of the input (parallax writes the height there); the ambient-occlusion channel reads byte 3
			// and writes its occlusion there, keeping bytes 0 to 2. A horizon map encodes eight of 32 directions
			// in its four bytes: the first set with second 0, the other with second set.
			KZ_EXPORT static void CalculateNormalMap(int32 width, int32 height, float scale, const uint32 *heights, uint32 *normals);
			KZ_EXPORT static void CalculateParallaxMap(int32 width, int32 height, float scale, const uint32 *heights, uint32 *output);
			KZ_EXPORT static void CalculateAmbientOcclusionChannel(int32 width, int32 height, float scale, const uint32 *heights, uint32 *output);
			KZ_EXPORT static void CalculateHorizonMap(int32 width, int32 height, float scale, int32 second, const uint32 *heights, uint32 *output);

			// The number of levels down to all sizes 1, and the texels of all of them (of one image).
			KZ_EXPORT static int32 CalculateMipmapChainSize2D(int32 width, int32 height, int32 *texelCount);
			KZ_EXPORT static int32 CalculateMipmapChainSize3D(int32 width, int32 height, int32 depth, int32 *texelCount);

			// Fill the levels after the base images (imageCount of them for arrays and cube faces, each level
			// holding all images in order) by box averages of the base. Flags of the 32-bit form: bit 0 bytes 0
			// to 2 are a normal, renormalised; bit 1 byte 3 of level k is halved k - 1 more times.
			KZ_EXPORT static void GenerateMipmaps2D(int32 imageCount, int32 width, int32 height, uint32 *data, uint32 flags = 0);
			KZ_EXPORT static void GenerateMipmaps2D(int32 imageCount, int32 width, int32 height, uint16 *data);
			KZ_EXPORT static void GenerateMipmaps2D(int32 imageCount, int32 width, int32 height, uint8 *data);
			KZ_EXPORT static void GenerateMipmaps3D(int32 width, int32 height, int32 depth, uint32 *data);
			KZ_EXPORT static void GenerateMipmaps3D(int32 width, int32 height, int32 depth, uint16 *data);
			KZ_EXPORT static void GenerateMipmaps3D(int32 width, int32 height, int32 depth, uint8 *data);
	};
}
