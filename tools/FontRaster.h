#pragma once

#include "FontCompiler.h"

#include <string>

// Renders a font of an installed font package with FreeType into the glyph source that BuildFont lays out,
// so outline fonts and the bitmap glyph source make the same kind of "fnt" resource.
//
// Source form (".font"):
//
//     face truetype/dejavu/DejaVuSans.ttf     a font file below /usr/share/fonts
//     size 12                                 pixels per em
//     spacing 0                               added after every advance (default 0)
//     gap 2                                   added to the glyph height between lines (default 0)
//
// Codes 32 to 126 are ASCII; the upper half is the engine's 8-bit text, Windows-1252, except that 0x95
// draws a check mark (the menus' mark). A code whose character the face lacks gets an empty record.
namespace KzTools
{
	struct FontRecipe
	{
		std::string		facePath;		// resolved below the font folder
		int				pixelSize = 0;
		float			spacing = 0.0F;
		float			lineGap = 0.0F;
	};

	// The folder the face paths are relative to.
	extern const char kSystemFontFolder[];

	bool ParseFontRecipe(const std::string& text, FontRecipe& recipe, std::string& error);

	// The Unicode character an 8-bit code stands for, or 0 for a code without one.
	Kz::uint32 GetFontCharacter(Kz::uint32 code);

	// Glyph images as FreeType renders them with its default hinting: each glyph one advance wide (ink
	// beyond it is cut), rows from the ascender down to the descender, the baseline at the ascender.
	bool RasterizeFont(const FontRecipe& recipe, FontSource& font, std::string& error);
}
