/*
 * Takes a font recipe through the tools and the engine: the text is parsed, rasterized, built into
 * a font file and a texture file, saved in the test's data folder and loaded again by name. The
 * metrics and texels found there are then compared with what FreeType gives for the same face and
 * size. The second test runs without engine or graphics and checks the exact messages, line
 * numbers included, that unusable recipes produce.
 */
#include "FontRaster.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Texture.h"
#include "interface/Font.h"
#include "support/DataFolderTest.h"

#include <filesystem>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

using namespace Kz;
using namespace KzTools;

namespace
{
	class FontToolsTest : public KzTest::DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				// A fatal assertion inside a helper leaves only that helper; the wrapper makes
				// SetUp stop as well.
				ASSERT_NO_FATAL_FAILURE(StartData("fonttools", {"font"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
			}
	};

	// What FreeType itself says of a character at a pixel size: the advance and the ink inside the glyph's
	// cell (one advance wide, from the ascender to the descender).
	struct FaceGlyph
	{
		int			advance = 0;
		// Sum of the 8-bit coverage values, so both a shifted shade and a missing pixel change it.
		uint32		inkTotal = 0;
	};

	FaceGlyph MeasureWithFreeType(const std::string& path, int size, uint32 character, int *ascender, int *height)
	{
		FaceGlyph result;
		FT_Library library = nullptr;
		FT_Face face = nullptr;
		EXPECT_EQ(FT_Init_FreeType(&library), 0);
		EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
		// Face metrics are in 1/64 pixel. The ascender rounds up and the negative descender rounds
		// down, so the cell encloses both: 774 gives 13, -198 gives -4, and the height is 17.
		FT_Set_Pixel_Sizes(face, 0, (FT_UInt) size);
		*ascender = (int) ((face->size->metrics.ascender + 63) >> 6);
		*height = *ascender - (int) (face->size->metrics.descender >> 6);
		// The rendered bitmap lives in the face's glyph slot, so it must be read before the face
		// is released.
		EXPECT_EQ(FT_Load_Char(face, character, FT_LOAD_RENDER), 0);
		FT_GlyphSlot slot = face->glyph;
		// Rounds to the nearest pixel: 500/64 becomes 532 >> 6 = 8.
		result.advance = (int) ((slot->advance.x + 32) >> 6);
		for (int row = 0; row < (int) slot->bitmap.rows; row++)
		{
			// bitmap_top counts upward from the baseline while y counts down from the cell's top:
			// with an ascender of 13 and a bitmap_top of 10, the first row lies at y = 3.
			int y = *ascender - slot->bitmap_top + row;
			for (int column = 0; column < (int) slot->bitmap.width; column++)
			{
				int x = slot->bitmap_left + column;
				// Ink that overhangs the cell is left out, because the test sums just the cell's
				// texels on the engine's side.
				if ((x >= 0) && (x < result.advance) && (y >= 0) && (y < *height))
				{
					result.inkTotal += slot->bitmap.buffer[row * slot->bitmap.pitch + column];
				}
			}
		}

		FT_Done_Face(face);
		FT_Done_FreeType(library);
		return (result);
	}
}

TEST_F(FontToolsTest, GlyphMetricsAndInkMatchFreeType)
{
	FontRecipe recipe;
	std::string error;
	ASSERT_TRUE(ParseFontRecipe("face truetype/dejavu/DejaVuSans.ttf  # the face\nsize 13\nspacing 1\ngap 3\n", recipe, error)) << error;
	FontSource source;
	ASSERT_TRUE(RasterizeFont(recipe, source, error)) << error;
	Bytes fontFile;
	Bytes textureFile;
	ASSERT_TRUE(BuildFont(source, false, fontFile, textureFile, error)) << error;
	ASSERT_TRUE(WriteFileBytes("Data/Test/font/Sans.fnt", fontFile));
	ASSERT_TRUE(WriteFileBytes("Data/Test/font/Sans.tex", textureFile));

	Font *font = Font::Get("font/Sans");
	ASSERT_NE(font, nullptr);
	ASSERT_STREQ(font->GetName(), "font/Sans");
	Texture *texture = font->GetTexture();
	ASSERT_NE(texture, nullptr);
	int width = texture->GetTextureWidth();
	int height = texture->GetTextureHeight();
	// Two bytes a texel: luminance, then alpha.
	std::vector<uint8> texels((size_t) width * (size_t) height * 2);
	Render::BindTexture(0, texture->GetTextureObject());
	glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, texels.data());

	EXPECT_EQ(font->GetCharacterSpacing(), 1.0F);
	EXPECT_EQ(font->GetLineGap(), 3.0F);

	// ASCII, a Latin-1 letter, the euro sign of the 0x80 row and the check mark the menus draw as 0x95.
	const uint32 codes[][2] = {{'A', 'A'}, {'g', 'g'}, {'W', 'W'}, {'.', '.'}, {0xE9, 0xE9}, {0x80, 0x20AC}, {0x95, 0x2713}};
	// The first code is the engine's, the second the Unicode character FreeType is asked for; they
	// differ for 0x80 and 0x95.
	for (const auto& code : codes)
	{
		int ascender = 0;
		int cellHeight = 0;
		FaceGlyph expected = MeasureWithFreeType(recipe.facePath, 13, code[1], &ascender, &cellHeight);
		EXPECT_EQ(font->GetGlyphHeight(), (float) cellHeight);
		EXPECT_EQ(font->GetBaseline(), (float) ascender);
		EXPECT_EQ(font->GetGlyphAdvance(code[0]), (float) expected.advance) << code[0];

		const GlyphData *glyph = font->GetGlyphData(code[0]);
		// Texture coordinates are fractions of the texture's size; adding a half before the cast
		// returns the whole texel despite float error.
		int left = (int) (glyph->left * (float) width + 0.5F);
		int top = (int) (glyph->top * (float) height + 0.5F);
		EXPECT_EQ((int) (glyph->right * (float) width + 0.5F) - left, expected.advance) << code[0];
		EXPECT_EQ((int) (glyph->bottom * (float) height + 0.5F) - top, cellHeight) << code[0];
		uint32 inkTotal = 0;
		for (int y = top; y < top + cellHeight; y++)
		{
			for (int x = left; x < left + expected.advance; x++)
			{
				// The + 1 picks the alpha byte, which carries the coverage.
				inkTotal += texels[((size_t) y * (size_t) width + (size_t) x) * 2 + 1];
			}
		}

		// Without this, two blank glyphs would count as a match.
		EXPECT_GT(expected.inkTotal, 0U) << code[0];
		EXPECT_EQ(inkTotal, expected.inkTotal) << code[0];
	}

	// Codes without a character in the engine's text have an empty record.
	EXPECT_EQ(font->GetGlyphAdvance(0x81), 0.0F);
	EXPECT_EQ(font->GetGlyphAdvance(10), 0.0F);
	// Zero shows that the test held the last reference.
	EXPECT_EQ(font->Release(), 0);
}

TEST(FontRecipeTest, RefusesBadSourcesWithTheirLine)
{
	struct BadCase
	{
		const char		*source;
		const char		*error;
	};

	const BadCase cases[] = {
		{"face truetype/dejavu/DejaVuSans.ttf\n", "line 1: the font needs a face and a size"},
		{"size 12\n\n# no face\n", "line 3: the font needs a face and a size"},
		{"", "line 1: the font needs a face and a size"},
		{"face ../../etc/passwd\nsize 12\n", "line 1: the face is a file below /usr/share/fonts"},
		{"face /etc/passwd\nsize 12\n", "line 1: the face is a file below /usr/share/fonts"},
		{"face truetype/dejavu/DejaVuSans.ttf\nsize 12.5\n", "line 2: 'size 12.5' is not understood (the size is a whole number from 4 to 48)"},
		{"face truetype/dejavu/DejaVuSans.ttf\nsize 12\nweight bold\n", "line 3: 'weight bold' is not understood (the size is a whole number from 4 to 48)"},
	};

	for (const BadCase& c : cases)
	{
		FontRecipe recipe;
		std::string error;
		EXPECT_FALSE(ParseFontRecipe(c.source, recipe, error)) << c.source;
		EXPECT_EQ(error, c.error) << c.source;
	}

	FontRecipe recipe;
	std::string error;
	// Parsing accepts a well-formed path without opening it; the absent file comes to light in
	// RasterizeFont, whose message must name it.
	ASSERT_TRUE(ParseFontRecipe("face truetype/absent/None.ttf\nsize 12\n", recipe, error));
	FontSource font;
	EXPECT_FALSE(RasterizeFont(recipe, font, error));
	EXPECT_NE(error.find("None.ttf"), std::string::npos);
}
