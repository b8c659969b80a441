/*
 * Renders a system font into the same FontSource that a hand-drawn source parses to.
 * ParseFontRecipe reads the face, size and spacings from key and value lines, and RasterizeFont
 * opens that face with FreeType and draws the 256 codes one by one. GetFontCharacter links the
 * engine's 8-bit codes to the Unicode characters the face is asked for. Codes without a character
 * or a glyph stay undefined.
 */
#include "FontRaster.h"
#include "SourceText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace Kz;
using namespace KzTools;

const char KzTools::kSystemFontFolder[] = "/usr/share/fonts";

namespace
{
	// Windows-1252 from 0x80 to 0x9F; 0 where it has no character.
	const uint16 kUpperControlCharacters[32] = {
		0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
		0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2713, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

	// Frees the library and the face on every path.
	struct FreeTypeFace
	{
		FT_Library		library = nullptr;
		FT_Face			face = nullptr;

		// The face belongs to the library, so it goes first; FT_Done_FreeType would free it as
		// well and leave a dangling pointer. Both start null, so a failed opening releases only
		// what exists.
		~FreeTypeFace()
		{
			if (face)
			{
				FT_Done_Face(face);
			}

			if (library)
			{
				FT_Done_FreeType(library);
			}
		}
	};

	// FreeType measures in 64ths of a pixel: 64 gives 1 and 65 gives 2.
	int RoundUp26(FT_Pos value)
	{
		return ((int) ((value + 63) >> 6));
	}

	// The shift rounds toward minus infinity, so a descender of -130 (just over 2 pixels) gives -3
	// and its lowest row is kept.
	int RoundDown26(FT_Pos value)
	{
		return ((int) (value >> 6));
	}
}

uint32 KzTools::GetFontCharacter(uint32 code)
{
	if ((code < 32) || (code == 127))
	{
		return (0);
	}

	if ((code >= 0x80) && (code < 0xA0))
	{
		return (kUpperControlCharacters[code - 0x80]);
	}

	// From 0xA0 to 0xFF the code and its Unicode character are the same number.
	return ((code < 256) ? code : 0);
}

bool KzTools::ParseFontRecipe(const std::string& text, FontRecipe& recipe, std::string& error)
{
	recipe = FontRecipe();
	std::vector<SourceLine> lines;
	if (!SplitSourceLines(text, lines, error))
	{
		return (false);
	}

	// Lines may come in any order, and a repeated key replaces the earlier value.
	for (const SourceLine& line : lines)
	{
		const std::vector<std::string>& words = line.words;
		if (words.size() != 2)
		{
			error = LineError(line.number, "a line is a key and one value");
			return (false);
		}

		float number = 0.0F;
		bool isNumber = ParseFloat(words[1], number);
		if (words[0] == "face")
		{
			if (!ResolveSourcePath(kSystemFontFolder, words[1], recipe.facePath))
			{
				error = LineError(line.number, "the face is a file below " + std::string(kSystemFontFolder));
				return (false);
			}
		}
		else if ((words[0] == "size") && (isNumber) && (number >= 4.0F) && (number <= 48.0F) && (number == (float) (int) number))
		{
			recipe.pixelSize = (int) number;
		}
		else if (((words[0] == "spacing") || (words[0] == "gap")) && (isNumber))
		{
			((words[0] == "spacing") ? recipe.spacing : recipe.lineGap) = number;
		}
		else
		{
			error = LineError(line.number, "'" + words[0] + " " + words[1] + "' is not understood (the size is a whole number from 4 to 48)");
			return (false);
		}
	}

	// Only the face and the size are required; the spacings may be left out.
	if ((recipe.facePath.empty()) || (recipe.pixelSize == 0))
	{
		error = LineError(GetLastLineNumber(text), "the font needs a face and a size");
		return (false);
	}

	return (true);
}

bool KzTools::RasterizeFont(const FontRecipe& recipe, FontSource& font, std::string& error)
{
	font = FontSource();
	FreeTypeFace holder;
	// The face is opened only if the library started. Index 0 takes the first face of a file that
	// holds several.
	if ((FT_Init_FreeType(&holder.library) != 0) || (FT_New_Face(holder.library, recipe.facePath.c_str(), 0, &holder.face) != 0))
	{
		error = recipe.facePath + ": not a font FreeType can open";
		return (false);
	}

	FT_Face face = holder.face;
	if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt) recipe.pixelSize) != 0)
	{
		error = recipe.facePath + ": no size " + std::to_string(recipe.pixelSize);
		return (false);
	}

	int ascender = RoundUp26(face->size->metrics.ascender);
	int descender = RoundDown26(face->size->metrics.descender);
	// The descender is negative below the baseline: 12 and -3 give 15 rows, with the baseline 12
	// from the top.
	font.glyphHeight = ascender - descender;
	font.baseline = (float) ascender;
	font.spacing = recipe.spacing;
	font.lineGap = recipe.lineGap;
	for (uint32 code = 0; code < kFontMaxGlyphCount; code++)
	{
		uint32 character = GetFontCharacter(code);
		// Glyph index 0 is the face's missing-glyph sign, which would otherwise be drawn for each
		// absent character.
		if ((character == 0) || (FT_Get_Char_Index(face, character) == 0))
		{
			continue;
		}

		if (FT_Load_Char(face, character, FT_LOAD_RENDER) != 0)
		{
			error = recipe.facePath + ": character " + std::to_string(character) + " cannot be rendered";
			return (false);
		}

		FT_GlyphSlot slot = face->glyph;
		FontGlyphImage& glyph = font.glyph[code];
		font.defined[code] = true;
		// Rounds the advance to the nearest pixel: 351 / 64 gives 5 and 352 / 64 gives 6. This is
		// also the image's width, so ink outside it is cut off below.
		glyph.width = (int) ((slot->advance.x + 32) >> 6);
		glyph.ink.assign((size_t) glyph.width * (size_t) font.glyphHeight, 0);

		const FT_Bitmap& bitmap = slot->bitmap;
		for (int row = 0; row < (int) bitmap.rows; row++)
		{
			// bitmap_top counts upward from the baseline, while rows count down from the line's
			// top: with an ascender of 12 and a top of 9, the bitmap starts in row 3.
			int y = ascender - slot->bitmap_top + row;
			if ((y < 0) || (y >= font.glyphHeight))
			{
				continue;
			}

			for (int column = 0; column < (int) bitmap.width; column++)
			{
				int x = slot->bitmap_left + column;
				if ((x >= 0) && (x < glyph.width))
				{
					// Rows are pitch bytes apart, which can be more than the bitmap's width.
					glyph.ink[(size_t) y * (size_t) glyph.width + (size_t) x] = bitmap.buffer[row * bitmap.pitch + column];
				}
			}
		}
	}

	return (true);
}
