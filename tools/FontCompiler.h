#pragma once

#include "ToolFile.h"
#include "interface/Font.h"

#include <string>
#include <vector>

// Turns the readable source of a bitmap font into the engine's "fnt" resource and its glyph texture
// ("tex", same name).
//
// Source form (ASCII):
//
//     # a comment
//     height 9        rows of every glyph: the glyph height
//     baseline 7      from the top of a line
//     spacing 1       added after every advance
//     gap 2           added to the height between lines
//     glyph 'A'       a character in quotes, or its code 0 to 255
//     .XXX.
//     X...X           height rows of equal width: 'X' is ink, '.' is empty;
//     ...             the width is the character's advance
//
// Metrics come before the first glyph. Characters without a glyph get an empty record.
namespace KzTools
{
	struct FontGlyphImage
	{
		int						width = 0;
		std::vector<Kz::uint8>	ink;			// width x height coverage, 255 for full ink, rows from the top
	};

	struct FontSource
	{
		int							glyphHeight = 0;
		float						baseline = 0.0F;
		float						spacing = 0.0F;
		float						lineGap = 0.0F;
		bool						defined[Kz::kFontMaxGlyphCount] = {};
		FontGlyphImage				glyph[Kz::kFontMaxGlyphCount];
	};

	// On failure, error holds "line N: what".
	bool ParseFontSource(const std::string& text, FontSource& font, std::string& error);

	// A font file of the header and the records (the glyph count is the header's), in this machine's byte
	// order or, when foreign is set, in the other one.
	Bytes WriteFontFile(const Kz::FontHeader& header, const std::vector<Kz::GlyphData>& glyphs, bool foreign);

	// The glyph texture of a font: luminance and alpha, white ink whose alpha is its coverage (0 to 255),
	// filtered linearly between texels and between its first three mipmap levels, and never reduced by the
	// detail level.
	Bytes WriteGlyphTexture(int width, int height, const std::vector<Kz::uint8>& alpha);

	// Lays the glyphs out in a texture (a power of two on each side) and writes both files; all 256
	// records, each glyph's rectangle one advance wide and one glyph high, starting on a grid of 4 texels
	// with 4 empty texels around it, so that the mipmap levels keep the glyphs apart.
	bool BuildFont(const FontSource& font, bool foreign, Bytes& fontFile, Bytes& textureFile, std::string& error);
}
