#include "interface/Font.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/Packing.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Texture.h"
#include "platform/PlatformWindow.h"
#include "support/DataFolderTest.h"
#include "support/TestSupport.h"

#include "FontCompiler.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>

using namespace Kz;
using namespace KzTest;
using KzTools::Bytes;

namespace
{
	// Letters advance 10, a space 4, '-' and '/' 6; line ends and codes from 128 have no width. With
	// spacing 1, "ab" measures 21.
	std::vector<GlyphData> MakeGlyphs(int32 count)
	{
		std::vector<GlyphData> glyphs(kFontMaxGlyphCount, GlyphData{});
		for (int32 code = 0; code < (int32) kFontMaxGlyphCount; code++)
		{
			GlyphData& glyph = glyphs[(size_t) code];
			glyph.glyphWord = (uint32) code;
			glyph.advance = (code > ' ') ? 10.0F : 0.0F;
			glyph.left = (float) code / 256.0F;
			glyph.top = 0.25F;
			glyph.right = (float) (code + 1) / 256.0F;
			glyph.bottom = 0.5F;
		}

		glyphs[' '].advance = 4.0F;
		glyphs['-'].advance = 6.0F;
		glyphs['/'].advance = 6.0F;
		glyphs.resize((size_t) count);
		return (glyphs);
	}

	FontHeader MakeFontHeader(float spacing, int32 count)
	{
		FontHeader header = {};
		header.headerWord0 = 0x11223344;
		header.glyphHeight = 12.0F;
		header.baseline = 9.5F;
		header.characterSpacing = spacing;
		header.lineGap = 2.0F;
		header.glyphCount = count;
		header.headerWord6 = 0x55667788;
		return (header);
	}

	Bytes MakeFontFile(float spacing = 1.0F, bool foreign = false, int32 count = 128)
	{
		return (KzTools::WriteFontFile(MakeFontHeader(spacing, count), MakeGlyphs(count), foreign));
	}

	void PutWord(Bytes& file, uint32 offset, uint32 value, bool foreign)
	{
		if (foreign)
		{
			value = ReverseBytes(value);
		}

		memcpy(&file[offset], &value, 4);
	}

	uint32 FloatBits(float value)
	{
		uint32 bits;
		memcpy(&bits, &value, 4);
		return (bits);
	}

	// A working folder holding the loose folder "Data/Test/font/", the engine and the resource manager; with graphics also the
	// window and the display with its graphics manager.
	class FontTest : public DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartData("font", {"font"}));
			}

			static void WriteFile(const std::string& name, const Bytes& data)
			{
				std::ofstream stream("Data/Test/" + name, std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}

			static void WriteFont(const char *name, const Bytes& data)
			{
				WriteFile(std::string("font/") + name + ".fnt", data);
			}
	};

	// Releases a font at the end of a scope.
	class FontHolder
	{
		private:

			Font	*heldFont;

		public:

			explicit FontHolder(Font *font) : heldFont(font)
			{
			}

			~FontHolder()
			{
				if (heldFont)
				{
					heldFont->Release();
				}
			}

			FontHolder(const FontHolder&) = delete;
			FontHolder& operator =(const FontHolder&) = delete;

			Font *operator ->(void) const
			{
				return (heldFont);
			}

			Font *Get(void) const
			{
				return (heldFont);
			}
	};

	// The measuring font "font/Test" (spacing 1) and its twin "font/Half" (spacing 1.5).
	class FontMeasureTest : public FontTest
	{
		protected:

			Font	*font = nullptr;
			Font	*half = nullptr;

			void SetUp(void) override
			{
				FontTest::SetUp();
				WriteFont("Test", MakeFontFile(1.0F));
				WriteFont("Half", MakeFontFile(1.5F));
				font = Font::Get("font/Test");
				half = Font::Get("font/Half");
				ASSERT_NE(font, nullptr);
				ASSERT_NE(half, nullptr);
			}

			void TearDown(void) override
			{
				for (Font *f : {font, half})
				{
					if (f)
					{
						EXPECT_EQ(f->Release(), 0);
					}
				}

				FontTest::TearDown();
			}
	};
}

TEST_F(FontTest, LoadsMetricsAndGlyphsInEitherByteOrder)
{
	for (bool foreign : {false, true})
	{
		WriteFont("Test", MakeFontFile(1.0F, foreign));
		FontHolder font(Font::Get("font/Test"));
		ASSERT_NE(font.Get(), nullptr) << foreign;
		EXPECT_STREQ(font->GetName(), "font/Test");
		EXPECT_EQ(font->GetGlyphHeight(), 12.0F);
		EXPECT_EQ(font->GetBaseline(), 9.5F);
		EXPECT_EQ(font->GetCharacterSpacing(), 1.0F);
		EXPECT_EQ(font->GetLineGap(), 2.0F);
		EXPECT_EQ(font->GetGlyphCount(), 128);

		const GlyphData *glyph = font->GetGlyphData('A');
		EXPECT_EQ(glyph->glyphWord, (uint32) 'A');
		EXPECT_EQ(glyph->advance, 10.0F);
		EXPECT_EQ(glyph->left, 65.0F / 256.0F);
		EXPECT_EQ(glyph->top, 0.25F);
		EXPECT_EQ(glyph->right, 66.0F / 256.0F);
		EXPECT_EQ(glyph->bottom, 0.5F);
		EXPECT_EQ(font->GetGlyphAdvance(' '), 4.0F);

		// A code past the table has an empty record, not a read past the file.
		const GlyphData *missing = font->GetGlyphData(200);
		EXPECT_EQ(missing->advance, 0.0F);
		EXPECT_EQ(missing->right, 0.0F);
		EXPECT_EQ(font->GetGlyphAdvance(0xFFFFFFFF), 0.0F);

		// No graphics manager, so no glyph texture; the font measures all the same.
		EXPECT_EQ(font->GetTexture(), nullptr);
	}
}

TEST_F(FontMeasureTest, MeasuresTextWidths)
{
	EXPECT_EQ(font->GetTextWidth(""), 0.0F);
	EXPECT_EQ(font->GetTextWidth("a"), 10.0F);
	EXPECT_EQ(font->GetTextWidth("ab"), 21.0F);
	EXPECT_EQ(font->GetTextWidth("a b"), 26.0F);
	EXPECT_EQ(font->GetTextWidth("abc", 2), 21.0F);
	EXPECT_EQ(font->GetTextWidth("ab", 5), 21.0F);
	EXPECT_EQ(font->GetTextWidth("ab", 0), 0.0F);
	EXPECT_EQ(font->GetTextWidth("ab", -3), 0.0F);

	// Characters the font lacks take no width but still the spacing after them.
	EXPECT_EQ(font->GetTextWidth("a\xC8" "b"), 22.0F);

	// With a count, the spacing is cut to whole pixels; without one it is used as stored.
	EXPECT_EQ(half->GetTextWidth("ab"), 21.5F);
	EXPECT_EQ(half->GetTextWidth("ab", 2), 21.0F);
}

TEST_F(FontMeasureTest, FitsTextToAWidth)
{
	float width = -1.0F;
	EXPECT_EQ(font->GetTextLengthFitWidth("ab", 21.0F, &width), 2);
	EXPECT_EQ(width, 21.0F);
	EXPECT_EQ(font->GetTextLengthFitWidth("ab", 20.9F, &width), 1);
	EXPECT_EQ(width, 10.0F);
	EXPECT_EQ(font->GetTextLengthFitWidth("ab", 9.0F, &width), 0);
	EXPECT_EQ(width, 0.0F);
	EXPECT_EQ(font->GetTextLengthFitWidth("", 50.0F, &width), 0);
	EXPECT_EQ(width, 0.0F);
	EXPECT_EQ(font->GetTextLengthFitWidth("abcd", 2, 100.0F, &width), 2);
	EXPECT_EQ(width, 21.0F);
	EXPECT_EQ(font->GetTextLengthFitWidth("abcd", 100.0F, nullptr), 4);

	// The three-argument form cuts the spacing: "ab" is 21 wide there and 21.5 in the other.
	EXPECT_EQ(half->GetTextLengthFitWidth("ab", 21.0F, &width), 2);
	EXPECT_EQ(width, 21.0F);
	EXPECT_EQ(half->GetTextLengthFitWidth("ab", 2, 21.0F, &width), 1);
	EXPECT_EQ(width, 10.0F);

	EXPECT_EQ(font->GetReverseTextLengthFitWidth("abcd", 4, 21.0F, &width), 2);
	EXPECT_EQ(width, 21.0F);
	EXPECT_EQ(font->GetReverseTextLengthFitWidth("ab d", 4, 26.0F, &width), 3);
	EXPECT_EQ(width, 26.0F);
	EXPECT_EQ(font->GetReverseTextLengthFitWidth("abcd", 2, 100.0F, &width), 2);
	EXPECT_EQ(font->GetReverseTextLengthFitWidth("abcd", 4, 5.0F, &width), 0);
	EXPECT_EQ(width, 0.0F);

	// A length past the NUL counts only what is there.
	EXPECT_EQ(font->GetReverseTextLengthFitWidth("ab", 40, 100.0F, &width), 2);
	EXPECT_EQ(width, 21.0F);
}

namespace
{
	struct BreakCase
	{
		const char	*text;
		int32		count;			// -1 for the form without a count
		float		width;
		bool		breakWords;
		int32		length;
		float		resultWidth;
		bool		hardBreak;
	};

	// Letters 10 wide, spaces 4, '-' 6, spacing 1.
	const BreakCase kBreakCases[] =
	{
		{"hello world", -1, 90.0F, true, 6, 54.0F, false},		// 8 characters fit; the line ends after the space
		{"hello world", -1, 54.0F, false, 6, 54.0F, false},		// "hello" exactly fits; the space after it breaks
		{"hello world", -1, 500.0F, true, 11, 114.0F, false},
		{"abcdefgh", -1, 35.0F, true, 3, 32.0F, false},			// a word wider than the line is cut
		{"abcdefgh", -1, 35.0F, false, 0, 0.0F, false},			// or not taken at all
		{"ab\ncd", -1, 500.0F, true, 3, 21.0F, true},
		{"ab\rcd", -1, 500.0F, true, 3, 21.0F, true},
		{"ab\r\ncd", -1, 500.0F, true, 4, 21.0F, true},			// the pair is one break
		{"\ncd", -1, 500.0F, true, 1, 0.0F, true},
		{"ab\n  cd", -1, 500.0F, true, 5, 21.0F, true},			// the next line starts at a character
		{"ab  cd", 3, 500.0F, true, 3, 21.0F, false},			// but never past the count
		{"ab\ncd", 2, 500.0F, true, 2, 21.0F, false},			// the count ends the scan before the break
		{"abcd", 2, 500.0F, true, 2, 21.0F, false},
		{"well-known", -1, 70.0F, true, 5, 50.0F, false},		// the '-' stays on its line
		{"and/or", -1, 45.0F, true, 4, 39.0F, false},
		{"ab   cd", -1, 30.0F, true, 5, 21.0F, false},			// the spaces after the break go with the line
		{"ab  ", -1, 500.0F, true, 4, 21.0F, false},			// trailing spaces take no width
		{"a b cdefghij", -1, 60.0F, false, 4, 26.0F, false},		// the last break before the long word
		{"abc", -1, 5.0F, true, 0, 0.0F, false},					// not one character fits
		{"", -1, 100.0F, true, 0, 0.0F, false}
	};
}

TEST_F(FontMeasureTest, BreaksTextIntoLines)
{
	for (const BreakCase& c : kBreakCases)
	{
		float width = -1.0F;
		bool hard = !c.hardBreak;
		int32 length = (c.count < 0) ? font->GetBrokenTextLengthFitWidth(c.text, c.width, c.breakWords, &width, &hard)
				: font->GetBrokenTextLengthFitWidth(c.text, c.count, c.width, c.breakWords, &width, &hard);
		EXPECT_EQ(length, c.length) << c.text << " at " << c.width;
		EXPECT_EQ(width, c.resultWidth) << c.text << " at " << c.width;
		EXPECT_EQ(hard, c.hardBreak) << c.text << " at " << c.width;

		// The result pointers may be null.
		EXPECT_EQ((c.count < 0) ? font->GetBrokenTextLengthFitWidth(c.text, c.width, c.breakWords)
				: font->GetBrokenTextLengthFitWidth(c.text, c.count, c.width, c.breakWords), c.length) << c.text;
	}
}

TEST_F(FontMeasureTest, CountsBrokenLines)
{
	struct LineCase
	{
		const char	*text;
		float		width;
		int32		lines;
	};

	const LineCase cases[] =
	{
		{"", 100.0F, 0},
		{"hello world", 90.0F, 2},
		{"hello world", 500.0F, 1},
		{"ab\n", 500.0F, 1},				// a closing line feed opens no empty line
		{"ab\ncd", 500.0F, 2},
		{"ab\r\n\r\ncd", 500.0F, 3},
		{"abcdefgh", 35.0F, 3},			// cut words: 3, 3 and 2 characters
		{"abc", 5.0F, 3},				// nothing fits: a character to a line, so the count ends
		{"\xC8\xC8\xC8", 5.0F, 1}		// characters without width fit any line
	};

	for (const LineCase& c : cases)
	{
		EXPECT_EQ(font->CountBrokenTextLines(c.text, c.width), c.lines) << c.text << " at " << c.width;
	}
}

TEST_F(FontTest, SharesOneFontPerResource)
{
	WriteFont("Test", MakeFontFile());
	Font *first = Font::Get("font/Test");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetReferenceCount(), 1);

	Font *second = Font::Get("font/Test");
	EXPECT_EQ(second, first);
	EXPECT_EQ(first->GetReferenceCount(), 2);

	// The font holds one reference on its resource, the manager the other.
	FontResource *resource = FontResource::Get("font/Test");
	ASSERT_NE(resource, nullptr);
	EXPECT_EQ(resource->GetReferenceCount(), 3);
	resource->Release();

	EXPECT_EQ(second->Release(), 1);
	EXPECT_EQ(first->Release(), 0);

	// The resource forgot the deleted font, so the next Get builds a new one.
	Font *third = Font::Get("font/Test");
	ASSERT_NE(third, nullptr);
	EXPECT_EQ(third->GetReferenceCount(), 1);
	EXPECT_EQ(third->GetTextWidth("ab"), 21.0F);
	EXPECT_EQ(third->Release(), 0);
}

TEST_F(FontTest, FallsBackToTheInterfaceFont)
{
	// Without "font/Gui" there is no font at all.
	EXPECT_EQ(Font::Get("font/Missing"), nullptr);
	EXPECT_EQ(Font::Get(nullptr), nullptr);

	WriteFont("Gui", MakeFontFile());
	Bytes broken = MakeFontFile();
	broken.resize(40);
	WriteFont("Broken", broken);

	FontHolder gui(Font::Get("font/Gui"));
	ASSERT_NE(gui.Get(), nullptr);
	for (const char *name : {"font/Missing", "font/Broken", "../font/Gui", ""})
	{
		Font *font = Font::Get(name);
		EXPECT_EQ(font, gui.Get()) << name;
		if (font)
		{
			EXPECT_STREQ(font->GetName(), "font/Gui");
			font->Release();
		}
	}

	EXPECT_EQ(gui->GetReferenceCount(), 1);
}

TEST_F(FontTest, RefusesTruncatedAndInconsistentFiles)
{
	struct Damage
	{
		const char	*what;
		uint32		size;			// the file is cut to this size; 0 keeps it whole
		uint32		offset;			// a word written there unless the offset is 0
		uint32		value;
	};

	const uint32 whole = kFontFileHeaderSize + 128 * kFontGlyphDataSize;
	const Damage damages[] =
	{
		{"empty", 1, 0, 0},
		{"no header", 31, 0, 0},
		{"cut glyph record", whole - 1, 0, 0},
		{"header only", kFontFileHeaderSize, 0, 0},
		{"negative count", 0, 24, 0xFFFFFFFF},
		{"count past 256", 0, 24, 257},
		{"count past the file", 0, 24, 129},
		{"huge count", 0, 24, 0x7FFFFFFF},
		{"NaN height", 0, 8, FloatBits(std::numeric_limits<float>::quiet_NaN())},
		{"infinite spacing", 0, 16, FloatBits(std::numeric_limits<float>::infinity())},
		{"NaN advance", 0, kFontFileHeaderSize + 65 * kFontGlyphDataSize + 4, FloatBits(std::numeric_limits<float>::quiet_NaN())},
		{"infinite rectangle", 0, kFontFileHeaderSize + 127 * kFontGlyphDataSize + 20, FloatBits(-std::numeric_limits<float>::infinity())}
	};

	for (bool foreign : {false, true})
	{
		for (const Damage& d : damages)
		{
			Bytes file = MakeFontFile(1.0F, foreign);
			ASSERT_EQ(file.size(), whole);
			if (d.size != 0)
			{
				file.resize(d.size);
			}

			if (d.offset != 0)
			{
				PutWord(file, d.offset, d.value, foreign);
			}

			// Checked in memory, a refused file is left as it came.
			Bytes copy = file;
			EXPECT_EQ(FontResource::PrepareFont(copy.data(), (uint32) copy.size()), kResourceLoadFailed) << d.what << (foreign ? " foreign" : "");
			EXPECT_EQ(copy, file) << d.what;

			// Through the resource manager there is no font, and no fallback either.
			WriteFont("Damaged", file);
			Font *font = Font::Get("font/Damaged");
			EXPECT_EQ(font, nullptr) << d.what << (foreign ? " foreign" : "");
			if (font)
			{
				font->Release();
			}
		}
	}

	// Fewer than 256 records is a font all the same; the rest of the codes have no glyph.
	Bytes small = MakeFontFile(1.0F, true, 0);
	EXPECT_EQ(FontResource::PrepareFont(small.data(), (uint32) small.size()), kEngineOkay);
	Bytes full = MakeFontFile(1.0F, false, 256);
	full.push_back(0);
	EXPECT_EQ(FontResource::PrepareFont(full.data(), (uint32) full.size()), kEngineOkay);
}

TEST_F(FontTest, DamagedFilesNeverReadOutOfBounds)
{
	std::mt19937 random(1021);
	const Bytes original = MakeFontFile(1.0F, true, 40);
	for (int32 round = 0; round < 2000; round++)
	{
		Bytes file = original;
		file.resize((size_t) random() % (original.size() + 8), 0);
		for (int32 flip = (int32) (random() % 6); flip > 0; flip--)
		{
			if (!file.empty())
			{
				file[random() % file.size()] = (uint8) random();
			}
		}

		// Each round gets an exactly sized heap copy, so a read past the end shows under a sanitizer.
		std::unique_ptr<uint8[]> data(new uint8[file.size() + 1]);
		memcpy(data.get(), file.data(), file.size());
		if (FontResource::PrepareFont(data.get(), (uint32) file.size()) != kEngineOkay)
		{
			continue;
		}

		const FontHeader *header = reinterpret_cast<const FontHeader *>(data.get() + 4);
		ASSERT_GE(header->glyphCount, 0);
		ASSERT_LE(file.size(), original.size() + 8);
		ASSERT_GE(file.size(), kFontFileHeaderSize + (size_t) header->glyphCount * kFontGlyphDataSize);
	}
}

TEST_F(FontTest, OutlivesItsCatalog)
{
	WriteFont("Test", MakeFontFile());
	Font *font = Font::Get("font/Test");
	ASSERT_NE(font, nullptr);

	// Deleting the manager deletes its catalogs' resources also while they are in use.
	Manager<ResourceMgr>::Delete();
	EXPECT_STREQ(font->GetName(), "");
	EXPECT_EQ(font->GetGlyphCount(), 0);
	EXPECT_EQ(font->GetTextWidth("ab"), 0.0F);

	// Nothing has width any more, so any line takes the whole text.
	EXPECT_EQ(font->GetBrokenTextLengthFitWidth("ab cd", 10.0F, true), 5);
	EXPECT_EQ(font->Release(), 0);
	ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
}

TEST_F(FontTest, TakesItsGlyphTextureFromTheSameName)
{
	ASSERT_NO_FATAL_FAILURE(StartGraphics());

	KzTools::FontSource source;
	std::string error;
	ASSERT_TRUE(KzTools::ParseFontSource("height 3\nbaseline 2\nspacing 1\ngap 1\nglyph 'A'\n.X.\nX.X\nXXX\nglyph 32\n..\n..\n..\n", source, error)) << error;
	Bytes fontFile;
	Bytes textureFile;
	ASSERT_TRUE(KzTools::BuildFont(source, false, fontFile, textureFile, error)) << error;
	WriteFont("Tiny", fontFile);
	WriteFile("font/Tiny.tex", textureFile);
	WriteFont("Bare", fontFile);

	{
		FontHolder font(Font::Get("font/Tiny"));
		ASSERT_NE(font.Get(), nullptr);
		Texture *texture = font->GetTexture();
		ASSERT_NE(texture, nullptr);
		EXPECT_TRUE(texture->Active());
		EXPECT_EQ(texture->GetTextureWidth(), 256);
		EXPECT_EQ(texture->GetTextureHeight(), 4);
		EXPECT_EQ(font->GetTextWidth("A A"), 10.0F);

		// The glyph's rectangle covers its ink in the texture.
		const GlyphData *glyph = font->GetGlyphData('A');
		int32 left = (int32) std::lround(glyph->left * 256.0F);
		int32 top = (int32) std::lround(glyph->top * 4.0F);
		EXPECT_EQ(glyph->right * 256.0F - (float) left, 3.0F);
		EXPECT_EQ(glyph->bottom * 4.0F - (float) top, 3.0F);

		Render::BindTexture(0, texture->GetTextureObject());

		// Drawn smaller, the glyphs blend between their reduced levels instead of dropping rows of texels.
		GLint filter = 0;
		GLint maxLevel = 0;
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
		EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
		EXPECT_EQ(maxLevel, 2);

		std::vector<uint8> image(256 * 4 * 2, 0xEE);
		glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, image.data());
		const char *ink = ".X.X.XXXX";
		for (int32 row = 0; row < 3; row++)
		{
			for (int32 column = 0; column < 3; column++)
			{
				size_t texel = (size_t) (((top + row) * 256 + left + column) * 2);
				EXPECT_EQ(image[texel], 255);
				EXPECT_EQ(image[texel + 1], (ink[row * 3 + column] == 'X') ? 255 : 0) << row << ", " << column;
			}
		}

		// A font without its texture still measures.
		FontHolder bare(Font::Get("font/Bare"));
		ASSERT_NE(bare.Get(), nullptr);
		EXPECT_EQ(bare->GetTexture(), nullptr);
		EXPECT_EQ(bare->GetTextWidth("AA"), 7.0F);
	}

	EXPECT_EQ(GetTestTextureCount(), 0);
}

TEST(FontCompilerTest, RefusesBadSources)
{
	struct SourceCase
	{
		const char	*source;
		const char	*error;
	};

	const SourceCase cases[] =
	{
		{"", "line 0: the font has no height"},
		{"glyph 'A'\nX\n", "line 1: the height comes before the glyphs"},
		{"height 2\nglyph 'A'\nX\nX\nheight 3\n", "line 5: metrics come before the glyphs"},
		{"height 2.5\n", "line 1: the height is a whole number from 1 to 64"},
		{"height 2\nspacing one\n", "line 2: 'one' is not a number"},
		{"height 2\nglyph 256\n", "line 2: '256' is no character code"},
		{"height 2\nglyph 'A'\nX\nXX\n", "line 4: the rows of a glyph differ in width"},
		{"height 2\nglyph 'A'\nX\nglyph 'B'\n", "line 4: the glyph before has too few rows"},
		{"height 2\nglyph 'A'\nX\nX\nX\n", "line 5: a row outside a glyph"},
		{"height 2\nglyph 'A'\nX\nX\nglyph 65\n", "line 5: character 65 has a glyph already"},
		{"height 2\nglyph 'A'\nX\n", "line 3: the last glyph has too few rows"},
		{"height 2\ncolour red\n", "line 2: 'colour' is not understood"}
	};

	for (const SourceCase& c : cases)
	{
		KzTools::FontSource font;
		std::string error;
		EXPECT_FALSE(KzTools::ParseFontSource(c.source, font, error)) << c.source;
		EXPECT_EQ(error, c.error) << c.source;
	}
}

TEST(FontCompilerTest, BuildsAllRecordsInEitherByteOrder)
{
	KzTools::FontSource source;
	std::string error;
	ASSERT_TRUE(KzTools::ParseFontSource("# two glyphs\nheight 2\nbaseline 1.5\nspacing 2\ngap 0.5\nglyph 'a'\nXX\n.X\nglyph 98\nX\nX\n", source, error)) << error;

	Bytes native;
	Bytes foreign;
	Bytes texture;
	ASSERT_TRUE(KzTools::BuildFont(source, false, native, texture, error));
	ASSERT_TRUE(KzTools::BuildFont(source, true, foreign, texture, error));
	ASSERT_EQ(native.size(), kFontFileHeaderSize + 256 * kFontGlyphDataSize);
	ASSERT_NE(native, foreign);

	for (Bytes *file : {&native, &foreign})
	{
		ASSERT_EQ(FontResource::PrepareFont(file->data(), (uint32) file->size()), kEngineOkay);
		FontHeader header;
		memcpy(&header, file->data() + 4, sizeof(header));
		EXPECT_EQ(header.glyphHeight, 2.0F);
		EXPECT_EQ(header.baseline, 1.5F);
		EXPECT_EQ(header.characterSpacing, 2.0F);
		EXPECT_EQ(header.lineGap, 0.5F);
		EXPECT_EQ(header.glyphCount, 256);

		GlyphData a;
		GlyphData b;
		GlyphData c;
		memcpy(&a, file->data() + kFontFileHeaderSize + 'a' * kFontGlyphDataSize, sizeof(a));
		memcpy(&b, file->data() + kFontFileHeaderSize + 'b' * kFontGlyphDataSize, sizeof(b));
		memcpy(&c, file->data() + kFontFileHeaderSize + 'c' * kFontGlyphDataSize, sizeof(c));
		EXPECT_EQ(a.advance, 2.0F);
		EXPECT_EQ(b.advance, 1.0F);
		EXPECT_EQ(c.advance, 0.0F);

		// Cells on a grid of four texels, an empty cell apart, in a 256 x 2 texture.
		EXPECT_EQ(a.left, 0.0F);
		EXPECT_EQ(a.right, 2.0F / 256.0F);
		EXPECT_EQ(b.left, 8.0F / 256.0F);
		EXPECT_EQ(b.top, 0.0F);
		EXPECT_EQ(b.bottom, 1.0F);
	}
}

TEST(BuiltFontTest, InterfaceFontIsInTheEnginePack)
{
	// Run from the build folder, whose Data/ holds the built packs.
	ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak"));
	ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
	ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);

	Font *font = Font::Get("font/Gui");
	ASSERT_NE(font, nullptr);
	EXPECT_EQ(font->GetGlyphCount(), 256);
	EXPECT_GT(font->GetGlyphHeight(), 10.0F);

	// Every printable character has a glyph, the upper half's too (0x95 is the menus' check mark); the
	// interface font never draws a blank in their place.
	for (uint32 code = 33; code < 256; code++)
	{
		if ((code >= 127) && (code < 0xA0) && (code != 0x80) && (code != 0x95))
		{
			continue;
		}

		EXPECT_GT(font->GetGlyphAdvance(code), 0.0F) << code;
	}

	font->Release();
	Manager<ResourceMgr>::Delete();
	Manager<Engine>::Delete();
}
