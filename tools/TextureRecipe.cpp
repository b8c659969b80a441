/*
 * Reads a texture recipe line by line and paints the picture it describes into an image of 32-bit
 * texels. Each line is offered to ReadSetting first, and what that leaves unhandled goes to
 * DrawStep, which paints one area of the current face and slice. Size and type must come before
 * the first face, layer or drawing line, because Allocate then fixes the image and later changes
 * of either are refused. Steps run in source order over the same texels, so a later one covers or
 * blends with an earlier one. A bottom origin is applied once all steps are done.
 */
#include "TextureRecipe.h"
#include "PngFile.h"
#include "SourceText.h"

#include <cmath>
#include <map>
#include <utility>

using namespace Kz;
using namespace KzTools;

namespace
{
	// A rectangle in texels of the image. Parse checks an area given with "in" against the image,
	// because the steps index texels without a bounds check of their own.
	struct Area
	{
		int		x;
		int		y;
		int		width;
		int		height;
	};

	// Channel 0 is the lowest byte and channel 3, the alpha, the highest: of 0x80FF0000 channel 2
	// gives 255 and channel 3 gives 128.
	float ChannelValue(uint32 color, int c)
	{
		return ((float) ((color >> (c * 8)) & 0xFF));
	}

	// Blends each channel by itself, alpha included. Clamping t here lets callers pass values
	// outside 0..1, as the radial gradient does in its corners and SkyColor does towards the
	// ground.
	uint32 MixColors(uint32 c0, uint32 c1, float t)
	{
		t = (t < 0.0F) ? 0.0F : ((t > 1.0F) ? 1.0F : t);
		uint32 result = 0;
		for (int c = 0; c < 4; c++)
		{
			float v = ChannelValue(c0, c) + (ChannelValue(c1, c) - ChannelValue(c0, c)) * t;
			// Adding 0.5 before the cut rounds to nearest. As t is clamped, v stays within 0..255
			// and cannot spill into the next channel.
			result |= (uint32) (v + 0.5F) << (c * 8);
		}

		return (result);
	}

	// Source over destination, weighted by the source's alpha times coverage.
	uint32 BlendOver(uint32 destination, uint32 source, float coverage)
	{
		float a = ChannelValue(source, 3) / 255.0F * coverage;
		float da = ChannelValue(destination, 3) / 255.0F;
		float outAlpha = a + da * (1.0F - a);
		uint32 result = 0;
		for (int c = 0; c < 3; c++)
		{
			// Colours are weighted by alpha and divided by the resulting alpha, so an edge drawn
			// over a transparent texel keeps its full colour: opaque red at coverage 0.25 over
			// nothing gives red 255 with alpha 64. Where both are transparent there is nothing to
			// divide by and the colour becomes 0.
			float v = (outAlpha > 0.0F) ? (ChannelValue(source, c) * a + ChannelValue(destination, c) * da * (1.0F - a)) / outAlpha : 0.0F;
			result |= (uint32) (v + 0.5F) << (c * 8);
		}

		return (result | ((uint32) (outAlpha * 255.0F + 0.5F) << 24));
	}

	// BlendOver with no coverage, whatever the source: the destination, or nothing where it is transparent.
	uint32 BlendNone(uint32 destination)
	{
		return (((destination >> 24) == 0) ? 0 : destination);
	}

	// A lattice value in 0..1 from a seed and integer coordinates.
	float LatticeValue(uint32 seed, int x, int y)
	{
		// The hash depends on its three inputs alone, so the same recipe draws the same noise each
		// time. Sixteen bits divided by 65535 make both 0 and 1 possible.
		uint32 h = seed * 0x9E3779B9U ^ (uint32) x * 0x85EBCA6BU ^ (uint32) y * 0xC2B2AE35U;
		h ^= h >> 16;
		h *= 0x7FEB352DU;
		h ^= h >> 15;
		h *= 0x846CA68BU;
		h ^= h >> 16;
		return ((float) (h & 0xFFFF) / 65535.0F);
	}

	float SmoothStep(float t)
	{
		return (t * t * (3.0F - 2.0F * t));
	}

	// Value noise over cells of cell texels that repeats every period cells, so it tiles.
	float NoiseValue(uint32 seed, float x, float y, int periodX, int periodY)
	{
		int ix = (int) floorf(x);
		int iy = (int) floorf(y);
		float fx = SmoothStep(x - (float) ix);
		float fy = SmoothStep(y - (float) iy);
		// The remainder takes the sign of i, so the period is added and the remainder taken again
		// to get an index from 0 up. With a period of 4, cell 4 reads column 0 and cell -1 reads
		// column 3, which lets the last cell run into the first. Periods must be at least 1.
		auto wrapped = [&](int i, int j) { return (LatticeValue(seed, ((i % periodX) + periodX) % periodX, ((j % periodY) + periodY) % periodY)); };
		float top = wrapped(ix, iy) + (wrapped(ix + 1, iy) - wrapped(ix, iy)) * fx;
		float bottom = wrapped(ix, iy + 1) + (wrapped(ix + 1, iy + 1) - wrapped(ix, iy + 1)) * fx;
		return (top + (bottom - top) * fy);
	}

	// The direction of a texel of a cube face in the standard orientation, not normalised.
	void FaceDirection(int face, float s, float t, float *direction)
	{
		// Rows follow the order of faceNames in ReadSetting, so both must change together. s and t
		// run from -1 to 1 across the face, with t growing downwards; the middle of face 0 gives
		// (1, 0, 0).
		const float table[6][3] = {{1.0F, -t, -s}, {-1.0F, -t, s}, {s, 1.0F, t}, {s, -1.0F, -t}, {s, -t, 1.0F}, {-s, -t, -1.0F}};
		for (int a = 0; a < 3; a++)
		{
			direction[a] = table[face][a];
		}
	}

	uint32 SkyColor(float up, uint32 zenith, uint32 horizon, uint32 ground)
	{
		if (up >= 0.0F)
		{
			return (MixColors(horizon, zenith, sqrtf(up)));
		}

		// The factor 4 reaches the full ground colour at up -0.25, and MixColors clamps whatever
		// lies lower.
		return (MixColors(horizon, ground, -up * 4.0F));
	}

	// 4096 by 4096, or 256 cubed.
	constexpr int64 kMaxRecipeTexels = 1 << 24;

	// Holds the state of one parse. It refers to the caller's objects, so it must not outlive
	// them, and it draws straight into the caller's image, which may be left half drawn after a
	// failure.
	class TextureRecipeParser
	{
		private:

			const std::string&			sourceFolder;
			TextureDescription&			description;
			TextureImage&				image;
			std::string&				error;

			int							size[3] = {0, 0, 1};
			bool						allocated = false;
			// The plane that Texel addresses. Face and slice stay as set until the next face or
			// layer line, so the steps in between share them.
			int							face = 0;
			int							slice = 0;
			std::map<char, uint32>		keys;
			int							lineNumber = 0;
			bool						bottomOrigin = false;

			bool Fail(const std::string& what)
			{
				error = LineError(lineNumber, what);
				return (false);
			}

			bool Allocate(void);
			bool ReadSetting(const std::vector<std::string>& words, bool& handled);
			bool ReadColors(const std::vector<std::string>& words, size_t first, size_t count, uint32 *colors);
			bool DrawStep(const std::vector<std::string>& words, const Area& area, const std::vector<SourceLine>& lines, size_t& index);
			bool DrawPixels(const Area& area, const std::vector<SourceLine>& lines, size_t& index);

			uint32& Texel(int x, int y)
			{
				return (image.At(face, slice, x, y));
			}

			// The share of 4 by 4 samples of a texel for which the test holds.
			template <class F> static float Coverage(int x, int y, F inside)
			{
				int count = 0;
				for (int j = 0; j < 4; j++)
				{
					for (int i = 0; i < 4; i++)
					{
						// The samples lie at 0.125, 0.375, 0.625 and 0.875 of the texel in both
						// directions. If 8 of the 16 pass, the coverage is 0.5.
						count += (inside((float) x + ((float) i + 0.5F) * 0.25F, (float) y + ((float) j + 0.5F) * 0.25F)) ? 1 : 0;
					}
				}

				return ((float) count / 16.0F);
			}

			template <class F> void ForArea(const Area& area, F f)
			{
				for (int y = 0; y < area.height; y++)
				{
					for (int x = 0; x < area.width; x++)
					{
						f(x, y, Texel(area.x + x, area.y + y));
					}
				}
			}

		public:

			TextureRecipeParser(const std::string& folder, TextureDescription& d, TextureImage& i, std::string& e) : sourceFolder(folder), description(d), image(i), error(e)
			{
			}

			bool Parse(const std::string& text);
	};

	// Creates the image on the first successful call and does nothing after that. Face, layer and
	// drawing lines call it, and so does the end of Parse, so a recipe of settings alone still
	// yields an image.
	bool TextureRecipeParser::Allocate(void)
	{
		if (allocated)
		{
			return (true);
		}

		if (size[0] == 0)
		{
			return (Fail("the size comes before the image"));
		}

		// Sizes each within the engine's limit can still ask for more memory than a machine has.
		int faces = (description.textureType == 'CUBE') ? kTextureCubeFaceCount : 1;
		// The cast makes the whole product run in 64 bits. Cube faces count too: six of 1024 by
		// 1024 make 6291456 texels and pass, six of 2048 by 2048 make 25165824 and are refused.
		if ((int64) size[0] * size[1] * size[2] * faces > kMaxRecipeTexels)
		{
			return (Fail("the image has at most " + std::to_string(kMaxRecipeTexels) + " texels"));
		}

		image.Resize(size[0], size[1], size[2], faces);
		allocated = true;
		return (true);
	}

	// Expects the colours to be the last words of the line, with first as the index of the first
	// one; a word too many or too few is an error. The message counts the values after the step's
	// name, so a frame, with first 2 and count 1, asks for 2.
	bool TextureRecipeParser::ReadColors(const std::vector<std::string>& words, size_t first, size_t count, uint32 *colors)
	{
		if (words.size() != first + count)
		{
			return (Fail("'" + words[0] + "' takes " + std::to_string(first + count - 1) + " values"));
		}

		for (size_t a = 0; a < count; a++)
		{
			if (!ParseColor(words[first + a], colors[a]))
			{
				return (Fail("'" + words[first + a] + "' is no colour"));
			}
		}

		return (true);
	}

	// There are three outcomes: false is an error already reported, true with handled set is a
	// setting taken in, and true with handled cleared passes the line on to be drawn. A setting
	// with the wrong number of values mostly falls through to the last case and is refused later,
	// by Allocate if no size is known yet or else by DrawStep.
	bool TextureRecipeParser::ReadSetting(const std::vector<std::string>& words, bool& handled)
	{
		static const std::map<std::string, Type> typeNames = {{"2D", '2D2D'}, {"3D", '3D3D'}, {"CUBE", 'CUBE'}, {"RECT", 'RECT'}, {"ARRAY", 'AR2D'}};
		static const std::map<std::string, uint32> flagNames = {{"nearest", kTextureFilterNearest}, {"no-anisotropy", kTextureAnisotropyOff}, {"fixed-detail", kTextureDetailFixed}, {"palette", kTexturePalette}};

		handled = true;
		const std::string& key = words[0];
		size_t count = words.size() - 1;
		if ((key == "size") && ((count == 2) || (count == 3)))
		{
			if (allocated)
			{
				return (Fail("the size comes before the image"));
			}

			for (size_t a = 0; a < count; a++)
			{
				int32 value;
				if ((!ParseInteger(words[a + 1], value)) || (value < 1) || (value > kMaxTextureDimension))
				{
					return (Fail("a size is from 1 to " + std::to_string(kMaxTextureDimension)));
				}

				size[a] = value;
			}

			return (true);
		}

		if ((key == "type") && (count == 1))
		{
			auto found = typeNames.find(words[1]);
			if ((found == typeNames.end()) || (allocated))
			{
				return (Fail("the type is 2D, 3D, CUBE, RECT or ARRAY, before the image"));
			}

			description.textureType = found->second;
			return (true);
		}

		uint32 code = 0;
		if (((key == "format") || (key == "color")) && (count == 1) && (ParseTypeCode(words[1], code)))
		{
			if ((key == "format") && (!IsTextureFormat(code)))
			{
				return (Fail("'" + words[1] + "' is no image format"));
			}

			((key == "format") ? description.imageFormat : description.colorSemantic) = code;
			return (true);
		}

		if ((key == "alpha") && (count == 1))
		{
			// For "none" nothing is parsed and code keeps its 0, which WriteTextureFile takes as a
			// texture without alpha.
			if ((words[1] != "none") && (!ParseTypeCode(words[1], code)))
			{
				return (Fail("the alpha semantic is a type code or none"));
			}

			description.alphaSemantic = code;
			return (true);
		}

		if ((key == "wrap") && (count >= 1) && (count <= 3))
		{
			for (size_t a = 0; a < 3; a++)
			{
				// Modes that are not given repeat the last one that is: "wrap CLMP REPT" sets
				// CLMP, REPT, REPT.
				if (!ParseTypeCode(words[(a < count) ? a + 1 : count], description.wrapMode[a]))
				{
					return (Fail("a wrap mode is a type code"));
				}
			}

			return (true);
		}

		if (key == "flags")
		{
			for (size_t a = 1; a < words.size(); a++)
			{
				auto found = flagNames.find(words[a]);
				if (found == flagNames.end())
				{
					return (Fail("'" + words[a] + "' is no texture flag"));
				}

				description.textureFlags |= found->second;
			}

			return (true);
		}

		if (((key == "mipmaps") || (key == "rle")) && (count == 1) && ((words[1] == "on") || (words[1] == "off")))
		{
			((key == "mipmaps") ? description.mipmaps : description.runLength) = (words[1] == "on");
			return (true);
		}

		// The count matters here: "tiles" with two values is the palette setting, while the
		// drawing step of the same name has five and must fall through to DrawStep.
		if (((key == "hotspot") || (key == "tiles")) && (count == 2))
		{
			int32 *target = (key == "hotspot") ? description.hotspot : description.paletteTiles;
			if ((!ParseInteger(words[1], target[0])) || (!ParseInteger(words[2], target[1])))
			{
				return (Fail("'" + key + "' takes two whole numbers"));
			}

			((key == "hotspot") ? description.hasHotspot : description.hasPalette) = true;
			return (true);
		}

		if ((key == "origin") && (count == 1) && ((words[1] == "top") || (words[1] == "bottom")))
		{
			// The last origin line wins. The preview in TextureTool.cpp relies on this when it
			// appends "origin top" to the source text.
			bottomOrigin = (words[1] == "bottom");
			return (true);
		}

		if ((key == "parallax") && (count == 1))
		{
			description.hasParallax = true;
			return ((ParseFloat(words[1], description.parallaxScale)) ? true : Fail("the parallax scale is a number"));
		}

		if ((key == "face") && (count == 1))
		{
			static const char *const faceNames[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
			for (int a = 0; a < 6; a++)
			{
				if ((words[1] == faceNames[a]) && (description.textureType == 'CUBE'))
				{
					face = a;
					return (Allocate());
				}
			}

			return (Fail("faces are +X -X +Y -Y +Z -Z, of a cube map"));
		}

		if ((key == "layer") && (count == 1))
		{
			int32 value;
			if ((!ParseInteger(words[1], value)) || (value < 0) || (value >= size[2]))
			{
				return (Fail("the layer is below the depth"));
			}

			slice = value;
			return (Allocate());
		}

		if ((key == "key") && (count == 2) && (words[1].size() == 1))
		{
			uint32 color;
			if (!ParseColor(words[2], color))
			{
				return (Fail("'" + words[2] + "' is no colour"));
			}

			keys[words[1][0]] = color;
			return (true);
		}

		handled = false;
		return (true);
	}

	// Reads the rows below a "pixels" line and moves the caller's index along, leaving it on the
	// "end" line so that the loop in Parse goes on behind it. lineNumber follows each row, so an
	// error names the row and not the start of the block.
	bool TextureRecipeParser::DrawPixels(const Area& area, const std::vector<SourceLine>& lines, size_t& index)
	{
		int row = 0;
		for (index++; index < lines.size(); index++, row++)
		{
			const SourceLine& line = lines[index];
			lineNumber = line.number;
			// Only a row of this one word closes the block. The words of other rows are joined, so
			// a row may be split into groups, and "e nd" draws three texels.
			if ((line.words.size() == 1) && (line.words[0] == "end"))
			{
				return (true);
			}

			std::string text;
			for (const std::string& word : line.words)
			{
				text += word;
			}

			if ((row >= area.height) || ((int) text.size() > area.width))
			{
				return (Fail("the pixels run outside the area"));
			}

			for (size_t x = 0; x < text.size(); x++)
			{
				auto found = keys.find(text[x]);
				if (found != keys.end())
				{
					uint32& texel = Texel(area.x + (int) x, area.y + row);
					texel = BlendOver(texel, found->second, 1.0F);
				}
			}
		}

		return (Fail("the pixels have no end"));
	}

	bool TextureRecipeParser::DrawStep(const std::vector<std::string>& words, const Area& area, const std::vector<SourceLine>& lines, size_t& index)
	{
		const std::string& step = words[0];
		uint32 colors[3];
		float cx = (float) area.width * 0.5F;
		float cy = (float) area.height * 0.5F;
		float radius = (cx < cy) ? cx : cy;
		if (step == "fill")
		{
			if (!ReadColors(words, 1, 1, colors))
			{
				return (false);
			}

			ForArea(area, [&](int, int, uint32& texel) { texel = colors[0]; });
			return (true);
		}

		if ((step == "gradient") && (words.size() >= 2))
		{
			const std::string& form = words[1];
			if (((form != "horizontal") && (form != "vertical") && (form != "radial")) || (!ReadColors(words, 2, 2, colors)))
			{
				// ReadColors may have reported the error already, and its message must not be
				// replaced. An empty error means that the form was wrong; this works because
				// ParseTextureRecipe clears error and the first failure ends the parse.
				return ((error.empty()) ? Fail("a gradient is horizontal, vertical or radial") : false);
			}

			ForArea(area, [&](int x, int y, uint32& texel)
			{
				float t = 0.0F;
				if (form == "horizontal")
				{
					t = (area.width > 1) ? (float) x / (float) (area.width - 1) : 0.0F;
				}
				else if (form == "vertical")
				{
					t = (area.height > 1) ? (float) y / (float) (area.height - 1) : 0.0F;
				}
				else
				{
					// The radius is half the shorter side. In a 64 by 64 area the corner texel
					// lies about 44.5 from the centre, so t is about 1.39 and is clamped to the
					// second colour.
					t = hypotf((float) x + 0.5F - cx, (float) y + 0.5F - cy) / radius;
				}

				texel = MixColors(colors[0], colors[1], t);
			});

			return (true);
		}

		if ((step == "checker") || (step == "noise"))
		{
			bool noise = (step == "noise");
			size_t numberCount = (noise) ? 3 : 1;
			int32 number[3] = {};
			for (size_t a = 0; a < numberCount; a++)
			{
				// A seed may be 0, but a cell size or an octave count may not. A checker has its
				// cell size in the seed's place, so 0 passes here and is caught after the loop.
				if ((words.size() <= a + 1) || (!ParseInteger(words[a + 1], number[a])) || (number[a] < ((a == 0) ? 0 : 1)))
				{
					return (Fail("'" + step + "' takes " + ((noise) ? "a seed, a cell size and an octave count" : "a cell size") + " first"));
				}
			}

			if ((!noise) && (number[0] < 1))
			{
				return (Fail("the cell size is at least 1"));
			}

			if (!ReadColors(words, numberCount + 1, 2, colors))
			{
				return (false);
			}

			ForArea(area, [&](int x, int y, uint32& texel)
			{
				if (!noise)
				{
					// With a cell size of 8, texel (9, 3) gives 1 + 0, which is odd, and takes the
					// second colour.
					texel = colors[((x / number[0]) + (y / number[0])) & 1];
					return;
				}

				float value = 0.0F;
				float amplitude = 0.5F;
				float total = 0.0F;
				int cell = number[1];
				// Each octave halves the weight and the cell and takes the next seed. Dividing by
				// the summed weights, 0.875 for three octaves, brings the result back to 0..1
				// whatever their number.
				for (int octave = 0; octave < number[2]; octave++, amplitude *= 0.5F)
				{
					// Rounding up keeps the period at 1 or more even for a cell larger than the
					// area. A side of 64 with cells of 16 has a period of 4, which ends exactly at
					// the area's edge.
					int periodX = (area.width + cell - 1) / cell;
					int periodY = (area.height + cell - 1) / cell;
					value += amplitude * NoiseValue((uint32) number[0] + (uint32) octave, ((float) x + 0.5F) / (float) cell, ((float) y + 0.5F) / (float) cell, periodX, periodY);
					total += amplitude;
					cell = (cell > 1) ? cell / 2 : 1;
				}

				texel = MixColors(colors[0], colors[1], value / total);
			});

			return (true);
		}

		if (step == "falloff")
		{
			if (!ReadColors(words, 1, 2, colors))
			{
				return (false);
			}

			float edge = expf(-4.0F);
			ForArea(area, [&](int x, int y, uint32& texel)
			{
				float r = hypotf((float) x + 0.5F - cx, (float) y + 0.5F - cy) / radius;
				// Taking edge away and rescaling makes the curve exactly 1 at the centre and 0 at
				// the radius, without a visible rim. At half the radius it gives about 0.36;
				// beyond the radius it is negative and MixColors clamps it.
				texel = MixColors(colors[1], colors[0], (expf(-4.0F * r * r) - edge) / (1.0F - edge));
			});

			return (true);
		}

		// Joints of a wall, a pavement or a roof: rows of tiles, every other row shifted as bricks are laid.
		if (step == "tiles")
		{
			int32 number[4] = {};
			for (size_t a = 0; a < 4; a++)
			{
				if ((words.size() <= a + 1) || (!ParseInteger(words[a + 1], number[a])) || (number[a] < ((a == 2) ? 0 : 1)))
				{
					return (Fail("'tiles' takes a tile width and height, a shift of every other row and a joint width first"));
				}
			}

			if (!ReadColors(words, 5, 1, colors))
			{
				return (false);
			}

			ForArea(area, [&](int x, int y, uint32& texel)
			{
				// Joints fill the first texels of each tile. With "tiles 16 8 8 1" the row from y
				// 8 to 15 is shifted by 8, so its upright joints lie at x 8, 24 and so on. The
				// single test for both directions blends a crossing only once.
				int shift = ((y / number[1]) & 1) ? number[2] : 0;
				if ((y % number[1] < number[3]) || ((x + shift) % number[0] < number[3]))
				{
					texel = BlendOver(texel, colors[0], 1.0F);
				}
			});

			return (true);
		}

		if ((step == "frame") || (step == "bevel"))
		{
			bool bevel = (step == "bevel");
			int32 width;
			if ((words.size() < 2) || (!ParseInteger(words[1], width)) || (width < 1))
			{
				return (Fail("'" + step + "' takes a width of at least 1 first"));
			}

			if (!ReadColors(words, 2, (bevel) ? 2 : 1, colors))
			{
				return (false);
			}

			ForArea(area, [&](int x, int y, uint32& texel)
			{
				bool nearStart = ((x < width) || (y < width));
				bool nearEnd = ((x >= area.width - width) || (y >= area.height - width));
				if ((nearStart) || (nearEnd))
				{
					// A bevel is lit from the top left: its corners split along the diagonal.
					int startDistance = (x < y) ? x : y;
					int endDistance = (area.width - 1 - x < area.height - 1 - y) ? area.width - 1 - x : area.height - 1 - y;
					// The nearer pair of sides decides, and a tie goes to the light one. In an 8
					// by 8 area texel (7, 0) has distances 0 and 0 and is light, while (7, 1) has
					// 1 and 0 and is dark.
					bool light = (startDistance <= endDistance);
					texel = (!bevel) ? colors[0] : colors[(light) ? 0 : 1];
				}
			});

			return (true);
		}

		if (step == "sky")
		{
			if (!ReadColors(words, 1, 3, colors))
			{
				return (false);
			}

			bool cube = (description.textureType == 'CUBE');
			ForArea(area, [&](int x, int y, uint32& texel)
			{
				float up = 1.0F - 2.0F * ((float) y + 0.5F) / (float) area.height;
				if (cube)
				{
					float direction[3];
					// Position is taken on the whole face, not within the area, so a sky drawn in
					// parts joins up and meets the neighbouring faces. The third component is up,
					// hence face +Z holds the zenith.
					FaceDirection(face, ((float) (area.x + x) + 0.5F) / (float) image.width * 2.0F - 1.0F, ((float) (area.y + y) + 0.5F) / (float) image.height * 2.0F - 1.0F, direction);
					up = direction[2] / sqrtf(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
				}

				texel = SkyColor(up, colors[0], colors[1], colors[2]);
			});

			return (true);
		}

		if (step == "disc")
		{
			// One colour, or a second one that it shades into from top to bottom.
			if (!ReadColors(words, 1, (words.size() == 3) ? 2 : 1, colors))
			{
				return (false);
			}

			uint32 bottom = (words.size() == 3) ? colors[1] : colors[0];
			ForArea(area, [&](int x, int y, uint32& texel)
			{
				float coverage = Coverage(x, y, [&](float px, float py) { return ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius); });
				texel = BlendOver(texel, MixColors(colors[0], bottom, (area.height > 1) ? (float) y / (float) (area.height - 1) : 0.0F), coverage);
			});

			return (true);
		}

		if (step == "line")
		{
			float value[5];
			for (size_t a = 0; a < 5; a++)
			{
				if ((words.size() != 7) || (!ParseFloat(words[a + 1], value[a])))
				{
					return (Fail("'line' takes x0 y0 x1 y1 width and a colour"));
				}
			}

			if (!ReadColors(words, 6, 1, colors))
			{
				return (false);
			}

			// Distance from the segment, with round ends.
			float dx = value[2] - value[0];
			float dy = value[3] - value[1];
			float lengthSquared = dx * dx + dy * dy;
			float halfWidth = value[4] * 0.5F;

			// A texel more than a texel away from the line's box has no sample on it: the sixteen tests are
			// skipped there, which is most of a large texture.
			float reach = fabsf(halfWidth) + 1.0F;
			float left = fminf(value[0], value[2]) - reach;
			float right = fmaxf(value[0], value[2]) + reach;
			float top = fminf(value[1], value[3]) - reach;
			float bottom = fmaxf(value[1], value[3]) + reach;
			ForArea(area, [&](int x, int y, uint32& texel)
			{
				if (((float) x + 1.0F < left) || ((float) x > right) || ((float) y + 1.0F < top) || ((float) y > bottom))
				{
					// BlendOver at coverage 0 clears the colour of a fully transparent texel and
					// keeps other texels. The shortcut has to do the same, or the result would
					// depend on whether a texel lies inside the box.
					texel = BlendNone(texel);
					return;
				}

				float coverage = Coverage(x, y, [&](float px, float py)
				{
					// t is the nearest point along the segment; clamping it to 0..1 makes the
					// round ends. A line of no length keeps t at 0 and becomes a dot.
					float t = (lengthSquared > 0.0F) ? ((px - value[0]) * dx + (py - value[1]) * dy) / lengthSquared : 0.0F;
					t = (t < 0.0F) ? 0.0F : ((t > 1.0F) ? 1.0F : t);
					float ex = px - value[0] - dx * t;
					float ey = py - value[1] - dy * t;
					return (ex * ex + ey * ey <= halfWidth * halfWidth);
				});

				texel = BlendOver(texel, colors[0], coverage);
			});

			return (true);
		}

		if ((step == "png") && (words.size() == 2))
		{
			std::string path;
			TextureImage picture;
			std::string message;
			if (!ResolveSourcePath(sourceFolder, words[1], path))
			{
				return (Fail("'" + words[1] + "' is not a file beside the source"));
			}

			if (!ReadPngFile(path, picture, message))
			{
				return (Fail(message));
			}

			ForArea(area, [&](int x, int y, uint32& texel)
			{
				if ((x < picture.width) && (y < picture.height))
				{
					texel = BlendOver(texel, picture.At(0, 0, x, y), 1.0F);
				}
			});

			return (true);
		}

		if ((step == "pixels") && (words.size() == 1))
		{
			return (DrawPixels(area, lines, index));
		}

		return (Fail("'" + step + "' is not understood"));
	}

	bool TextureRecipeParser::Parse(const std::string& text)
	{
		std::vector<SourceLine> lines;
		if (!SplitSourceLines(text, lines, error))
		{
			return (false);
		}

		for (size_t index = 0; index < lines.size(); index++)
		{
			// A copy, because an "in" prefix is erased from it below so that DrawStep finds the
			// step's name at index 0, while lines must stay whole for DrawPixels.
			std::vector<std::string> words = lines[index].words;
			lineNumber = lines[index].number;
			bool handled = false;
			if (!ReadSetting(words, handled))
			{
				return (false);
			}

			if (handled)
			{
				continue;
			}

			if (!Allocate())
			{
				return (false);
			}

			Area area = {0, 0, image.width, image.height};
			if (words[0] == "in")
			{
				int32 value[4];
				for (size_t a = 0; a < 4; a++)
				{
					if ((words.size() < 6) || (!ParseInteger(words[a + 1], value[a])))
					{
						return (Fail("'in' takes x, y, width and height and a step"));
					}
				}

				if ((value[0] < 0) || (value[1] < 0) || (value[2] < 1) || (value[3] < 1) || (value[0] + value[2] > image.width) || (value[1] + value[3] > image.height))
				{
					return (Fail("the area lies outside the image"));
				}

				area = {value[0], value[1], value[2], value[3]};
				words.erase(words.begin(), words.begin() + 5);
			}

			if (!DrawStep(words, area, lines, index))
			{
				return (false);
			}
		}

		if (!Allocate())
		{
			return (false);
		}

		// The steps draw a picture from its top row down; texture coordinate t then runs from the top.
		// Art addressed from the bottom, as the interface's, stores its rows the other way.
		if (bottomOrigin)
		{
			for (int f = 0; f < image.faces; f++)
			{
				for (int z = 0; z < image.depth; z++)
				{
					// Going to half the height swaps each pair once; the middle row of an odd
					// height stays where it is.
					for (int y = 0; y < image.height / 2; y++)
					{
						for (int x = 0; x < image.width; x++)
						{
							std::swap(image.At(f, z, x, y), image.At(f, z, x, image.height - 1 - y));
						}
					}
				}
			}
		}

		return (true);
	}
}

// Resets all three results first, so nothing of an earlier call remains.
bool KzTools::ParseTextureRecipe(const std::string& text, const std::string& folder, TextureDescription& description, TextureImage& image, std::string& error)
{
	error.clear();
	description = TextureDescription();
	image = TextureImage();
	return (TextureRecipeParser(folder, description, image, error).Parse(text));
}
