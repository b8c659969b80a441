#pragma once

#include "ToolFile.h"
#include "graphics/Texture.h"

#include <string>
#include <vector>

// Writes texture files ("tex") with the engine's header, mipmap table and image codings: every image format,
// mipmap chains reduced by a box filter, cube maps, 3D and array textures, run-length coded levels where
// they come out smaller, the 'S3TC' forms through the engine's block compressor, and the auxiliary chunks
// (parallax scale, palette tiles, cursor hotspot).
namespace KzTools
{
	// Texels as 32-bit words with red in the lowest byte, then green, blue and alpha: faces (6 for a cube map,
	// else 1) of depth slices (or array layers) of height rows of width texels.
	struct TextureImage
	{
		int				width = 0;
		int				height = 0;
		int				depth = 1;
		int				faces = 1;
		std::vector<Kz::uint32>	texels;

		void Resize(int w, int h, int d, int f)
		{
			width = w;
			height = h;
			depth = d;
			faces = f;
			texels.assign((size_t) w * h * d * f, 0);
		}

		Kz::uint32& At(int face, int slice, int x, int y)
		{
			return (texels[(((size_t) face * depth + slice) * height + y) * width + x]);
		}

		Kz::uint32 At(int face, int slice, int x, int y) const
		{
			return (texels[(((size_t) face * depth + slice) * height + y) * width + x]);
		}
	};

	struct TextureDescription
	{
		Kz::Type		textureType = '2D2D';
		Kz::uint32		textureFlags = 0;
		Kz::Type		colorSemantic = 'DIFF';
		Kz::Type		alphaSemantic = 0;			// 0: the image has no alpha
		Kz::Type		imageFormat = 'RGBA';
		Kz::Type		wrapMode[3] = {'REPT', 'REPT', 'REPT'};
		bool			mipmaps = true;				// a full chain down to 1 texel, else level 0 alone
		int				mipmapLimit = 0;			// with mipmaps, at most this many levels; 0: no limit
		bool			runLength = true;			// code levels whose packets come out smaller
		bool			hasHotspot = false;
		Kz::int32		hotspot[2] = {0, 0};		// texels from the top-left corner
		bool			hasParallax = false;
		float			parallaxScale = 0.0F;
		bool			hasPalette = false;
		Kz::int32		paletteTiles[2] = {0, 0};	// across, down
	};

	// The image formats a texture file may hold, in the engine's order.
	bool IsTextureFormat(Kz::Type format);

	// Level 0 halved with a rounded box filter, each size never below 1; the depth halves only for a 3D
	// texture (array layers stay).
	TextureImage ReduceTextureImage(const TextureImage& image, bool volume);

	// The stored bytes of one face (or the slices of a level) in the format: texels, or 4 by 4 blocks for
	// 'S3TC' (the DXT5 form when hasAlpha).
	Bytes EncodeTextureImage(const TextureImage& image, int face, Kz::Type format, bool hasAlpha);

	// A whole texture file of one header, in this machine's byte order or, when foreign is set, the other.
	// On failure, error says why (a size the engine refuses, a format that does not fit the kind).
	bool WriteTextureFile(const TextureDescription& description, const TextureImage& image, bool foreign, Bytes& file, std::string& error);
}
