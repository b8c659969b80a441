#include "interface/TextElement.h"
#include "interface/Font.h"
#include "graphics/Texture.h"
#include "support/DataFolderTest.h"

#include "FontCompiler.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Kz;
using namespace KzTest;
using KzTools::Bytes;

namespace
{
	// Letters and other visible characters advance 8, a space 4, the rest 0; spacing 2, glyph height 16,
	// baseline 12, line gap 4 (lines 20 apart). The glyph of code n spans s from n/256 to (n + 1)/256 and t
	// from 0.25 to 0.5.
	Bytes MakeTestFont(void)
	{
		std::vector<GlyphData> glyphs(128, GlyphData{});
		for (int32 code = 0; code < 128; code++)
		{
			GlyphData& glyph = glyphs[(size_t) code];
			glyph.advance = (code > ' ') ? 8.0F : 0.0F;
			glyph.left = (float) code / 256.0F;
			glyph.top = 0.25F;
			glyph.right = (float) (code + 1) / 256.0F;
			glyph.bottom = 0.5F;
		}

		glyphs[' '].advance = 4.0F;

		FontHeader header = {};
		header.glyphHeight = 16.0F;
		header.baseline = 12.0F;
		header.characterSpacing = 2.0F;
		header.lineGap = 4.0F;
		header.glyphCount = 128;
		return (KzTools::WriteFontFile(header, glyphs, false));
	}

	void WriteDataFile(const std::string& name, const Bytes& data)
	{
		std::ofstream stream("Data/Test/" + name, std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	}

	// One quad as the element writes it: (left, top), (left, bottom), (right, bottom), (right, top).
	struct Quad
	{
		float		left;
		float		top;
		float		right;
		float		bottom;
		float		s1;				// texture coordinates of the left and right edges
		float		s2;
		ColorRGBA	color;
	};

	std::vector<Quad> GetQuads(const Renderable *renderable)
	{
		std::vector<Quad> quads;
		if (!renderable)
		{
			return (quads);
		}

		const float *position = static_cast<const float *>(renderable->GetVertexArray(kArrayPosition));
		const float *color = static_cast<const float *>(renderable->GetVertexArray(kArrayColor));
		const float *texcoord = static_cast<const float *>(renderable->GetVertexArray(kArrayTexcoord0));
		for (int32 q = 0; q < renderable->GetVertexCount() / 4; q++)
		{
			const float *p = position + q * 12;
			const float *c = color + q * 16;
			Quad quad = {p[0], p[1], p[6], p[7], 0.0F, 0.0F, ColorRGBA(c[0], c[1], c[2], c[3])};

			// The corners must form the rectangle in the order the quad is drawn, in one colour.
			const float corner[12] = {quad.left, quad.top, 0.0F, quad.left, quad.bottom, 0.0F, quad.right, quad.bottom, 0.0F, quad.right, quad.top, 0.0F};
			for (int32 a = 0; a < 12; a++)
			{
				EXPECT_EQ(p[a], corner[a]) << "quad " << q << " float " << a;
			}

			for (int32 a = 4; a < 16; a++)
			{
				EXPECT_EQ(c[a], c[a & 3]) << "quad " << q;
			}

			if (texcoord)
			{
				const float *t = texcoord + q * 8;
				quad.s1 = t[0];
				quad.s2 = t[4];
				const float expected[8] = {t[0], 0.25F, t[0], 0.5F, t[4], 0.5F, t[4], 0.25F};
				for (int32 a = 0; a < 8; a++)
				{
					EXPECT_EQ(t[a], expected[a]) << "quad " << q << " texcoord " << a;
				}
			}

			quads.push_back(quad);
		}

		return (quads);
	}

	std::vector<float> GetLefts(const std::vector<Quad>& quads)
	{
		std::vector<float> lefts;
		for (const Quad& quad : quads)
		{
			lefts.push_back(quad.left);
		}

		return (lefts);
	}

	std::vector<float> GetTops(const std::vector<Quad>& quads)
	{
		std::vector<float> tops;
		for (const Quad& quad : quads)
		{
			tops.push_back(quad.top);
		}

		return (tops);
	}

	std::vector<int32> GetLineTable(const TextElement& element)
	{
		return (std::vector<int32>(element.GetLineTable(), element.GetLineTable() + element.GetLineCount()));
	}

	bool SameColor(const ColorRGBA& a, const ColorRGBA& b)
	{
		return ((a.red == b.red) && (a.green == b.green) && (a.blue == b.blue) && (a.alpha == b.alpha));
	}

	// A text element that counts its builds.
	class CountingText : public TextElement
	{
		public:

			int32	buildCount = 0;

			CountingText(const char *text, Font *font) : TextElement(text, font)
			{
			}

			void Build(void) override
			{
				buildCount++;
				TextElement::Build();
			}
	};

	// A working folder with the font "font/Test"; it checks that the elements gave their references back.
	class TextElementTest : public DataFolderTest
	{
		protected:

			Font	*font = nullptr;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartData("textelem", {"font"}));
				WriteDataFile("font/Test.fnt", MakeTestFont());
				font = Font::Get("font/Test");
				ASSERT_NE(font, nullptr);
			}

			void TearDown(void) override
			{
				if (font)
				{
					EXPECT_EQ(font->Release(), 0);
				}

				DataFolderTest::TearDown();
			}

			// Builds the element as the interface does and returns what it draws, in drawing order.
			static std::vector<Renderable *> Draw(TextElement *element)
			{
				BorrowedList<Renderable> list;
				element->RenderTree(&list);

				std::vector<Renderable *> drawn;
				for (Renderable *renderable = list.First(); renderable; renderable = renderable->Next())
				{
					drawn.push_back(renderable);
				}

				return (drawn);
			}

			static std::vector<Quad> DrawGlyphs(TextElement *element)
			{
				Draw(element);
				return (GetQuads(element->GetRenderable()));
			}

			static std::vector<Quad> DrawUnderlines(TextElement *element)
			{
				Draw(element);
				const Renderable *underline = element->GetUnderlineRenderable();
				return ((underline) ? GetQuads(underline) : std::vector<Quad>());
			}
	};
}

TEST_F(TextElementTest, LaysOutOneQuadPerVisibleCharacter)
{
	TextElement text("ab c", font);
	EXPECT_EQ(text.GetElementType(), Type('TEXT'));
	EXPECT_EQ(font->GetReferenceCount(), 2);
	text.SetTextRenderOffset(Vector3D(5.0F, 7.0F, 0.0F));

	std::vector<Renderable *> drawn = Draw(&text);
	ASSERT_EQ(drawn.size(), 1U);
	EXPECT_EQ(drawn[0], text.GetRenderable());
	EXPECT_EQ(text.GetRenderable()->GetRenderType(), kRenderQuads);
	EXPECT_EQ(text.GetRenderable()->GetVertexCount(), 12);

	// The space takes no quad but moves the pen by its advance and the spacing.
	std::vector<Quad> quads = GetQuads(text.GetRenderable());
	ASSERT_EQ(quads.size(), 3U);
	const float left[3] = {5.0F, 15.0F, 31.0F};
	const char character[3] = {'a', 'b', 'c'};
	for (int32 q = 0; q < 3; q++)
	{
		EXPECT_EQ(quads[q].left, left[q]) << q;
		EXPECT_EQ(quads[q].right, left[q] + 8.0F) << q;
		EXPECT_EQ(quads[q].top, 7.0F);
		EXPECT_EQ(quads[q].bottom, 23.0F);
		EXPECT_EQ(quads[q].s1, (float) character[q] / 256.0F);
		EXPECT_EQ(quads[q].s2, (float) (character[q] + 1) / 256.0F);
		EXPECT_TRUE(SameColor(quads[q].color, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)));
	}

	// The glyphs are drawn with the font's texture, through the element's own attribute list.
	const List<Attribute> *attributes = text.GetRenderable()->GetFirstRenderSegment()->GetAttributeList();
	ASSERT_NE(attributes, nullptr);
	EXPECT_EQ(attributes->First(), text.GetTextureAttribute());
	EXPECT_EQ(attributes->First()->GetAttributeType(), kAttributeTextureMap);
	EXPECT_EQ(attributes->First()->Next(), nullptr);

	// Scale multiplies the glyph size, the advance and the spacing; colour and alpha go to every vertex.
	text.SetTextScale(2.0F);
	text.SetTextColor(ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F));
	text.SetTextAlpha(0.5F);
	quads = DrawGlyphs(&text);
	ASSERT_EQ(quads.size(), 3U);
	EXPECT_EQ(GetLefts(quads), (std::vector<float>{5.0F, 25.0F, 57.0F}));
	EXPECT_EQ(quads[2].right, 73.0F);
	EXPECT_EQ(quads[2].bottom, 39.0F);
	EXPECT_TRUE(SameColor(quads[1].color, ColorRGBA(0.25F, 0.5F, 0.75F, 0.5F)));
}

TEST_F(TextElementTest, TextWithoutVisibleCharactersOrFontDrawsNothing)
{
	const char *const texts[] = {"   ", "", " \n\t ", nullptr};
	for (const char *string : texts)
	{
		TextElement text(string, font);
		EXPECT_TRUE(Draw(&text).empty()) << (string ? string : "null");
		EXPECT_EQ(text.GetRenderable()->GetVertexCount(), 0);
	}

	TextElement bare("ab", nullptr);
	EXPECT_TRUE(Draw(&bare).empty());
	EXPECT_EQ(bare.GetFormattedTextWidth(), 0.0F);
	EXPECT_EQ(bare.GetTextureAttribute()->GetTexture(), nullptr);

	// A text that was drawn and then taken away draws nothing any more.
	TextElement text("ab", font);
	EXPECT_EQ(Draw(&text).size(), 1U);
	text.SetText(nullptr);
	EXPECT_EQ(text.GetText(), nullptr);
	EXPECT_TRUE(Draw(&text).empty());
	EXPECT_EQ(text.GetFormattedTextWidth(), 0.0F);
}

TEST_F(TextElementTest, AlignsTextWithinTheElementWidth)
{
	struct AlignCase
	{
		const char		*text;
		TextAlignment	alignment;
		uint32			exclusionMask;
		float			scale;
		float			firstLeft;
	};

	// "ab" is 18 wide; the element 100.
	const AlignCase cases[] =
	{
		{"ab", kTextAlignLeft, kTextFormatAlignment, 1.0F, 0.0F},
		{"ab", kTextAlignCenter, kTextFormatAlignment, 1.0F, 41.0F},
		{"ab", kTextAlignRight, kTextFormatAlignment, 1.0F, 82.0F},
		{"ab  \n", kTextAlignRight, kTextFormatAlignment, 1.0F, 82.0F},		// trailing spaces and line ends take no width
		{"ab", kTextAlignCenter, kTextFormatAlignment, 1.5F, 36.0F},		// 27 wide: the offset is rounded down
		{"ab", kTextAlignCenter, kTextFormatAlignment, 2.0F, 32.0F},
		{"[CENT]ab", kTextAlignLeft, kTextFormatAlignment, 1.0F, 0.0F},		// by default the code is dropped
		{"[CENT]ab", kTextAlignLeft, 0, 1.0F, 41.0F},
		{"[rght]ab", kTextAlignCenter, 0, 1.0F, 82.0F},
		{"[RGHT]ab", kTextAlignRight, 0, 1.0F, 82.0F},						// a code that changes nothing
		{"[#F00][RGHT]ab", kTextAlignRight, 0, 1.0F, 82.0F},
		{"[LEFT]ab", kTextAlignRight, 0, 1.0F, 0.0F},
		{"ab[RGHT]cd", kTextAlignCenter, kTextFormatAlignment, 1.0F, 31.0F}	// a dropped code does not end the measure
	};

	for (const AlignCase& c : cases)
	{
		TextElement text(c.text, font);
		text.SetElementSize(100.0F, 20.0F);
		text.SetTextAlignment(c.alignment);
		text.SetTextFormatExclusionMask(c.exclusionMask);
		text.SetTextScale(c.scale);
		std::vector<Quad> quads = DrawGlyphs(&text);
		ASSERT_GE(quads.size(), 2U) << c.text;
		EXPECT_EQ(quads[0].left, c.firstLeft) << c.text << " alignment " << c.alignment;
	}

	// An alignment code places the rest of the line by the width of the rest alone.
	TextElement text("ab[RGHT]cd", font);
	text.SetElementSize(100.0F, 20.0F);
	text.SetTextFormatExclusionMask(0);
	EXPECT_EQ(GetLefts(DrawGlyphs(&text)), (std::vector<float>{0.0F, 10.0F, 82.0F, 92.0F}));
}

TEST_F(TextElementTest, FormattedWidthLeavesOutCodes)
{
	struct WidthCase
	{
		const char	*text;
		uint32		flags;
		uint32		exclusionMask;
		float		width;
	};

	const WidthCase cases[] =
	{
		{"", 0, kTextFormatAlignment, 0.0F},
		{"ab", 0, kTextFormatAlignment, 18.0F},
		{"ab  ", 0, kTextFormatAlignment, 18.0F},
		{"  ", 0, kTextFormatAlignment, 0.0F},
		{"[#F00]a[+UND]b", 0, kTextFormatAlignment, 18.0F},
		{"a[#F00]b", 0, kTextFormatAlignment, 18.0F},					// as drawn: the spacing stays between the two
		{"[#F00]ab", kTextLiteral, kTextFormatAlignment, 78.0F},			// literal: eight characters
		{"ab[RGHT]cd", 0, kTextFormatAlignment, 38.0F},
		{"ab[RGHT]cd", 0, 0, 18.0F},										// up to the first code that places text
		{"[CENT]ab", 0, 0, 18.0F},
		{"[ABCD]", 0, kTextFormatAlignment, 58.0F}						// no code: drawn as it is
	};

	for (const WidthCase& c : cases)
	{
		TextElement text(c.text, font);
		text.SetTextFlags(c.flags);
		text.SetTextFormatExclusionMask(c.exclusionMask);
		EXPECT_EQ(text.GetFormattedTextWidth(), c.width) << c.text;
	}

	TextElement scaled("ab", font);
	scaled.SetTextScale(1.5F);
	EXPECT_EQ(scaled.GetFormattedTextWidth(), 27.0F);
}

TEST_F(TextElementTest, ColorCodesSetTextAndUnderlineColor)
{
	TextElement text("[#FFF]a[#f80]b[#xyz]c", font);
	text.SetTextAlpha(0.5F);
	std::vector<Quad> quads = DrawGlyphs(&text);
	ASSERT_EQ(quads.size(), 3U);
	EXPECT_EQ(GetLefts(quads), (std::vector<float>{0.0F, 10.0F, 20.0F}));

	// F is fifteen sixteenths, not 1; lower-case digits count; what is no digit counts 0; alpha stays.
	EXPECT_TRUE(SameColor(quads[0].color, ColorRGBA(0.9375F, 0.9375F, 0.9375F, 0.5F)));
	EXPECT_TRUE(SameColor(quads[1].color, ColorRGBA(0.9375F, 0.5F, 0.0F, 0.5F)));
	EXPECT_TRUE(SameColor(quads[2].color, ColorRGBA(0.0F, 0.0F, 0.0F, 0.5F)));

	// The underline takes the colour of the code too.
	TextElement underlined("[+UND][#0F0]a", font);
	underlined.SetUnderlineColor(ColorRGBA(1.0F, 1.0F, 1.0F, 0.25F));
	std::vector<Quad> lines = DrawUnderlines(&underlined);
	ASSERT_EQ(lines.size(), 1U);
	EXPECT_TRUE(SameColor(lines[0].color, ColorRGBA(0.0F, 0.9375F, 0.0F, 0.25F)));

	// With the colour class excluded the code is dropped and has no effect.
	text.SetTextFormatExclusionMask(kTextFormatColor);
	quads = DrawGlyphs(&text);
	ASSERT_EQ(quads.size(), 3U);
	EXPECT_EQ(quads[1].left, 10.0F);
	EXPECT_TRUE(SameColor(quads[1].color, ColorRGBA(0.0F, 0.0F, 0.0F, 0.5F)));
}

TEST_F(TextElementTest, OnlyWholeCodesAreTakenOutOfTheText)
{
	struct CodeCase
	{
		const char	*text;
		uint32		flags;
		const char	*drawn;		// the characters that get a quad, in order
	};

	const CodeCase cases[] =
	{
		{"[ABCD]x", 0, "[ABCD]x"},				// not a code
		{"[CENTx", 0, "[CENTx"},
		{"[ab[#F00]c", 0, "[abc"},				// a bracket inside starts the search again
		{"[[#F00]c", 0, "[c"},
		{"a[#F0", 0, "a[#F0"},					// cut short by the end
		{"a[+UN", 0, "a[+UN"},
		{"[#F00]a", kTextLiteral, "[#F00]a"},	// literal text has no codes
		{"[save][init][rstr]a", 0, "a"}
	};

	for (const CodeCase& c : cases)
	{
		TextElement text(c.text, font);
		text.SetTextFlags(c.flags);
		std::vector<Quad> quads = DrawGlyphs(&text);
		std::string drawn;
		for (const Quad& quad : quads)
		{
			drawn.push_back((char) std::lround(quad.s1 * 256.0F));
		}

		EXPECT_EQ(drawn, c.drawn) << c.text;
	}
}

TEST_F(TextElementTest, UnderlinesFollowTheOpenCodes)
{
	// Two opened, one closed: still on for b; the second close ends it before c.
	TextElement text("[+UND][+UND]a[-UND]b[-UND]c", font);
	text.SetTextRenderOffset(Vector3D(10.0F, 5.0F, 0.0F));
	text.SetUnderlineColor(ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));

	std::vector<Renderable *> drawn = Draw(&text);
	ASSERT_EQ(drawn.size(), 2U);
	EXPECT_EQ(drawn[0], text.GetUnderlineRenderable());
	EXPECT_EQ(drawn[1], text.GetRenderable());

	// Each reaches half the spacing past its glyph on either side, from the baseline plus the offset down by
	// the thickness.
	std::vector<Quad> lines = GetQuads(text.GetUnderlineRenderable());
	ASSERT_EQ(lines.size(), 2U);
	EXPECT_EQ(GetLefts(lines), (std::vector<float>{9.0F, 19.0F}));
	EXPECT_EQ(lines[1].right, 29.0F);
	EXPECT_EQ(lines[0].top, 18.0F);
	EXPECT_EQ(lines[0].bottom, 19.0F);
	EXPECT_TRUE(SameColor(lines[0].color, ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F)));

	// Spaces are underlined too; scale moves the line but leaves its thickness.
	text.SetText("[+UND]a b");
	text.SetTextScale(2.0F);
	lines = DrawUnderlines(&text);
	ASSERT_EQ(lines.size(), 3U);
	EXPECT_EQ(GetLefts(lines), (std::vector<float>{8.0F, 28.0F, 40.0F}));
	EXPECT_EQ(lines[1].right, 40.0F);
	EXPECT_EQ(lines[0].top, 31.0F);
	EXPECT_EQ(lines[0].bottom, 32.0F);

	// A close without an open does not turn underlining on, and a text without underlines draws none.
	for (const char *string : {"[-UND]a", "[-UND][+UND][-UND]a", "a"})
	{
		text.SetText(string);
		EXPECT_TRUE(DrawUnderlines(&text).empty()) << string;
		EXPECT_EQ(Draw(&text).size(), 1U) << string;
	}

	// A stray close is ignored, so the open after it counts.
	text.SetText("[-UND][+UND]a");
	EXPECT_EQ(DrawUnderlines(&text).size(), 1U);

	// Excluded underline codes do nothing.
	text.SetText("[+UND]a");
	text.SetTextFormatExclusionMask(kTextFormatUnderline);
	EXPECT_TRUE(DrawUnderlines(&text).empty());
}

TEST_F(TextElementTest, StateCodesSaveRestoreAndReset)
{
	struct StateCase
	{
		const char	*text;
		float		red[3];				// of the three glyphs a, b and c
	};

	// The initial colour is blue, so red 0 with blue 1 tells it apart from a code's black.
	const StateCase cases[] =
	{
		{"[#F00][SAVE][#800]a[RSTR]b[INIT]c", {0.5F, 0.9375F, 0.0F}},
		{"[#F00]a[RSTR]b[#800]c", {0.9375F, 0.0F, 0.5F}},				// nothing saved: back to the initial format
		{"[SAVE][#F00]a[RSTR]b[#800]c", {0.9375F, 0.0F, 0.5F}}
	};

	for (const StateCase& c : cases)
	{
		TextElement text(c.text, font);
		text.SetTextColor(ColorRGBA(0.0F, 0.0F, 1.0F, 1.0F));
		std::vector<Quad> quads = DrawGlyphs(&text);
		ASSERT_EQ(quads.size(), 3U) << c.text;
		for (int32 q = 0; q < 3; q++)
		{
			EXPECT_EQ(quads[q].color.red, c.red[q]) << c.text << " glyph " << q;
		}
	}

	// [INIT] and [RSTR] leave the alignment, and close underlines opened after the saved point.
	TextElement text("[SAVE][CENT][+UND]a[RSTR]b[INIT]c", font);
	text.SetElementSize(100.0F, 20.0F);
	text.SetTextFormatExclusionMask(0);
	std::vector<Quad> quads = DrawGlyphs(&text);
	ASSERT_EQ(quads.size(), 3U);
	EXPECT_EQ(quads[0].left, 36.0F);
	EXPECT_EQ(DrawUnderlines(&text).size(), 1U);
}

TEST_F(TextElementTest, BreaksTextIntoLinesAtTheWidth)
{
	struct LineCase
	{
		const char				*text;
		float					width;
		std::vector<int32>		lineEnds;
	};

	// "ab cd" is 44 wide.
	const LineCase cases[] =
	{
		{"ab cd ef", 45.0F, {6, 8}},
		{"ab cd ef", 500.0F, {8}},
		{"ab\ncd\n", 500.0F, {3, 6}},					// a closing line feed opens no empty line
		{"ab\r\n\r\ncd", 500.0F, {4, 6, 8}},
		{"abcdefg", 45.0F, {4, 7}},						// a word too long for the line is cut
		{"ab[#F00]cd ef", 45.0F, {11, 13}},				// the codes take no width
		{"ab[#F00]cdefg", 45.0F, {8, 12, 13}},			// the word after a code moves to the next line whole
		{"[#F00]ab", 45.0F, {8}},
		{"ab[RGHT]cd ef", 45.0F, {13}},					// after an alignment code the whole width is free again
		{"ab", 5.0F, {2}},								// nothing fits: the rest is one line
		{"", 45.0F, {}}
	};

	for (const LineCase& c : cases)
	{
		TextElement text(c.text, font);
		text.SetTextFlags(kTextWrapped);
		text.SetElementSize(c.width, 100.0F);
		text.SplitLines();
		EXPECT_EQ(GetLineTable(text), c.lineEnds) << c.text << " at " << c.width;
	}

	TextElement empty(nullptr, font);
	empty.SplitLines();
	EXPECT_EQ(GetLineTable(empty), (std::vector<int32>{0}));

	// Lines are drawn a line height apart (glyph height, gap and leading, scaled), each aligned by itself.
	TextElement text("ab\nabcd", font);
	text.SetTextFlags(kTextWrapped);
	text.SetElementSize(100.0F, 100.0F);
	text.SetTextAlignment(kTextAlignCenter);
	text.SetTextLeading(3.0F);
	text.SetTextRenderOffset(Vector3D(1.0F, 2.0F, 0.0F));
	std::vector<Quad> quads = DrawGlyphs(&text);
	EXPECT_EQ(GetLefts(quads), (std::vector<float>{42.0F, 52.0F, 32.0F, 42.0F, 52.0F, 62.0F}));
	EXPECT_EQ(GetTops(quads), (std::vector<float>{2.0F, 2.0F, 25.0F, 25.0F, 25.0F, 25.0F}));

	// A size change finds the lines again.
	text.SetText("ab cd ef");
	text.SetTextAlignment(kTextAlignLeft);
	DrawGlyphs(&text);
	EXPECT_EQ(GetLineTable(text), (std::vector<int32>{8}));
	text.SetElementSize(45.0F, 100.0F);
	quads = DrawGlyphs(&text);
	EXPECT_EQ(GetLineTable(text), (std::vector<int32>{6, 8}));
	EXPECT_EQ(GetTops(quads), (std::vector<float>{2.0F, 2.0F, 2.0F, 2.0F, 25.0F, 25.0F}));

	// Without the line flag, line feeds are only characters of one line.
	text.SetTextFlags(0);
	text.SetText("ab\ncd");
	EXPECT_EQ(GetLefts(DrawGlyphs(&text)), (std::vector<float>{1.0F, 11.0F, 23.0F, 33.0F}));
}

TEST_F(TextElementTest, DrawsOnlyTheChosenLines)
{
	struct RangeCase
	{
		int32				first;
		int32				count;
		std::vector<float>	tops;
		std::string			drawn;
	};

	// Four lines "ab", "cd", "ef", "gh".
	const RangeCase cases[] =
	{
		{0, 0, {4.0F, 4.0F, 24.0F, 24.0F, 44.0F, 44.0F, 64.0F, 64.0F}, "abcdefgh"},
		{2, 1, {4.0F, 4.0F}, "ef"},						// the third line, at the render offset
		{-5, 2, {4.0F, 4.0F, 24.0F, 24.0F}, "abcd"},		// a negative first line counts as 0
		{3, 5, {4.0F, 4.0F}, "gh"},
		{4, 0, {}, ""},
		{70000, 0x7FFFFFFF, {}, ""}
	};

	for (const RangeCase& c : cases)
	{
		TextElement text("ab\ncd\nef\ngh", font);
		text.SetTextFlags(kTextWrapped);
		text.SetElementSize(100.0F, 100.0F);
		text.SetTextRenderOffset(Vector3D(0.0F, 4.0F, 0.0F));
		text.SetFirstRenderLine(c.first);
		text.SetRenderLineCount(c.count);
		std::vector<Quad> quads = DrawGlyphs(&text);
		std::string drawn;
		for (const Quad& quad : quads)
		{
			drawn.push_back((char) std::lround(quad.s1 * 256.0F));
		}

		EXPECT_EQ(drawn, c.drawn) << c.first << ", " << c.count;
		EXPECT_EQ(GetTops(quads), c.tops) << c.first << ", " << c.count;
	}

	// The format carries from line to line, but the codes of lines above the first drawn one are not applied.
	TextElement text("[#F00]ab\ncd", font);
	text.SetTextFlags(kTextWrapped);
	text.SetElementSize(100.0F, 100.0F);
	std::vector<Quad> quads = DrawGlyphs(&text);
	ASSERT_EQ(quads.size(), 4U);
	EXPECT_EQ(quads[3].color.red, 0.9375F);
	text.SetFirstRenderLine(1);
	quads = DrawGlyphs(&text);
	ASSERT_EQ(quads.size(), 2U);
	EXPECT_EQ(quads[0].color.red, 0.0F);
}

TEST_F(TextElementTest, ClipsGlyphsAndUnderlinesAtTheEdges)
{
	// Glyphs at -11 (outside), -1 (cut on the left), 9 (whole), 19 (cut on the right) and 29 (outside).
	TextElement text("[+UND]aabcd", font);
	text.SetTextFlags(kTextClipped);
	text.SetElementSize(25.0F, 20.0F);
	text.SetTextRenderOffset(Vector3D(-11.0F, 0.0F, 0.0F));

	std::vector<Quad> quads = DrawGlyphs(&text);
	ASSERT_EQ(quads.size(), 3U);
	EXPECT_EQ(quads[0].left, 0.0F);
	EXPECT_EQ(quads[0].right, 7.0F);
	EXPECT_EQ(quads[0].s1, 97.0F / 256.0F + 1.0F / 2048.0F);			// moved right by an eighth of the glyph
	EXPECT_EQ(quads[0].s2, 98.0F / 256.0F);
	EXPECT_EQ(quads[1].left, 9.0F);
	EXPECT_EQ(quads[1].right, 17.0F);
	EXPECT_EQ(quads[2].left, 19.0F);
	EXPECT_EQ(quads[2].right, 25.0F);
	EXPECT_EQ(quads[2].s1, 99.0F / 256.0F);
	EXPECT_EQ(quads[2].s2, 100.0F / 256.0F - 1.0F / 1024.0F);			// moved left by a quarter

	// Underlines run from x - 1 to x + 9, cut to 0 and 25; the first (-12 to -2) and last (28 to 38) are left out.
	std::vector<Quad> lines = DrawUnderlines(&text);
	ASSERT_EQ(lines.size(), 3U);
	EXPECT_EQ(GetLefts(lines), (std::vector<float>{0.0F, 8.0F, 18.0F}));
	EXPECT_EQ(lines[0].right, 8.0F);
	EXPECT_EQ(lines[2].right, 25.0F);

	// Without the flag nothing is cut.
	text.SetTextFlags(0);
	EXPECT_EQ(GetLefts(DrawGlyphs(&text)), (std::vector<float>{-11.0F, -1.0F, 9.0F, 19.0F, 29.0F}));
	EXPECT_EQ(DrawUnderlines(&text).size(), 5U);
}

TEST_F(TextElementTest, RebuildsOnlyAfterAChange)
{
	WriteDataFile("font/Other.fnt", MakeTestFont());
	Font *other = Font::Get("font/Other");
	ASSERT_NE(other, nullptr);

	CountingText text("ab", font);
	Draw(&text);
	Draw(&text);
	EXPECT_EQ(text.buildCount, 1);

	struct Change
	{
		const char				*what;
		std::function<void ()>	apply;
		bool					rebuilds;
	};

	const Change changes[] =
	{
		{"same font", [&]() { text.SetFont(font); }, false},
		{"wheel state bit", [&]() { text.SetElementState(kElementWheelTracking); }, false},
		{"text", [&]() { text.SetText("abc"); }, true},
		{"font", [&]() { text.SetFont(other); }, true},
		{"size", [&]() { text.SetElementSize(50.0F, 10.0F); }, true},
		{"first line", [&]() { text.SetFirstRenderLine(1); }, true},
		{"line count", [&]() { text.SetRenderLineCount(1); }, true},
		{"exclusion mask", [&]() { text.SetTextFormatExclusionMask(0); }, true},
		{"colour", [&]() { text.SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)); }, true},
		{"focus state bit", [&]() { text.SetElementState(kElementWheelTracking | kElementFocus); }, true}
	};

	for (const Change& change : changes)
	{
		int32 before = text.buildCount;
		change.apply();
		Draw(&text);
		Draw(&text);
		EXPECT_EQ(text.buildCount, before + (change.rebuilds ? 1 : 0)) << change.what;
	}

	// The element holds one reference on its font and moves it with SetFont.
	EXPECT_EQ(font->GetReferenceCount(), 1);
	EXPECT_EQ(other->GetReferenceCount(), 2);
	text.SetFont(nullptr);
	EXPECT_EQ(other->GetReferenceCount(), 1);
	EXPECT_TRUE(Draw(&text).empty());
	EXPECT_EQ(other->Release(), 0);
}

TEST_F(TextElementTest, KeepsTheTextStorageWhileLargeEnough)
{
	TextElement text("abcdefgh", font);
	const char *storage = text.GetText();
	ASSERT_NE(storage, nullptr);
	EXPECT_STREQ(storage, "abcdefgh");

	// Up to 8 visible characters fit the first 32 vertices, and the text its 16 bytes.
	text.SetText("hgfedcb");
	EXPECT_EQ(text.GetText(), storage);
	text.SetText(text.GetText() + 2);
	EXPECT_EQ(text.GetText(), storage);
	EXPECT_STREQ(text.GetText(), "fedcb");

	// A longer text needs a larger block; the new text may come out of the old one.
	std::string longText(40, 'x');
	text.SetText(longText.c_str());
	EXPECT_NE(text.GetText(), storage);
	EXPECT_EQ(DrawGlyphs(&text).size(), 40U);
	text.SetText(text.GetText() + 30);
	EXPECT_EQ(text.GetTextLength(), 10);
	EXPECT_EQ(DrawGlyphs(&text).size(), 10U);

	// The underline block follows a text that grows after it was made.
	text.SetText("[+UND]ab");
	EXPECT_EQ(DrawUnderlines(&text).size(), 2U);
	std::string longUnderline = "[+UND]" + std::string(100, 'y');
	text.SetText(longUnderline.c_str());
	std::vector<Quad> lines = DrawUnderlines(&text);
	ASSERT_EQ(lines.size(), 100U);
	EXPECT_EQ(lines[99].left, 989.0F);
}

TEST_F(TextElementTest, GlyphTextureIsTheFontsTexture)
{
	ASSERT_NO_FATAL_FAILURE(StartGraphics());
	WriteDataFile("font/Lit.fnt", MakeTestFont());
	WriteDataFile("font/Lit.tex", KzTools::WriteGlyphTexture(16, 16, std::vector<uint8>(256, 255)));
	Font *lit = Font::Get("font/Lit");
	ASSERT_NE(lit, nullptr);
	ASSERT_NE(lit->GetTexture(), nullptr);

	{
		TextElement text("ab", lit);
		Draw(&text);
		EXPECT_EQ(text.GetTextureAttribute()->GetTexture(), lit->GetTexture());

		// Another font brings its own texture; a font without one leaves the attribute empty.
		text.SetFont(font);
		Draw(&text);
		EXPECT_EQ(text.GetTextureAttribute()->GetTexture(), nullptr);
	}

	EXPECT_EQ(lit->Release(), 0);
}
