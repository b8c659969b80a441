#include "interface/EngineDriver.h"
#include "interface/Font.h"
#include "interface/TextElement.h"
#include "interface/Widgets.h"
#include "core/Application.h"
#include "core/DisplayMgr.h"
#include "graphics/GraphicsMgr.h"
#include "support/TestSupport.h"

#include "FontCompiler.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kz;
using KzTest::EngineDriver;

// Text drawn smaller or larger than its font keeps every stroke of its glyphs: drawn white on black at a
// scale and at quarter-pixel offsets, each bar, gap and stem of an F and an E holds about the ink that the
// glyph resampled to that scale holds there.
namespace
{
	// Bars one row high and stems one column wide: the strokes that are lost first when texels are dropped.
	constexpr int32 kGlyphWidth = 8;
	constexpr int32 kGlyphHeight = 13;

	const char *const kGlyphF[kGlyphHeight] =
	{
		"........", ".XXXXXX.", ".X......", ".X......", ".X......", ".X......", ".XXXXX..",
		".X......", ".X......", ".X......", ".X......", ".X......", "........"
	};

	const char *const kGlyphE[kGlyphHeight] =
	{
		"........", ".XXXXXX.", ".X......", ".X......", ".X......", ".X......", ".XXXXX..",
		".X......", ".X......", ".X......", ".X......", ".XXXXXX.", "........"
	};

	std::string FontSourceText(void)
	{
		std::string text = "height 13\nbaseline 11\nspacing 0\ngap 0\nglyph 'F'\n";
		for (const char *row : kGlyphF)
		{
			text += std::string(row) + "\n";
		}

		text += "glyph 'E'\n";
		for (const char *row : kGlyphE)
		{
			text += std::string(row) + "\n";
		}

		return (text);
	}

	// The ink of the glyph inside a rectangle of glyph texels, each texel's share by its overlap.
	float SourceInk(const char *const *glyph, float x0, float x1, float y0, float y1)
	{
		float ink = 0.0F;
		for (int32 y = 0; y < kGlyphHeight; y++)
		{
			float h = Fmax(Fmin(y1, (float) (y + 1)) - Fmax(y0, (float) y), 0.0F);
			for (int32 x = 0; x < kGlyphWidth; x++)
			{
				float w = Fmax(Fmin(x1, (float) (x + 1)) - Fmax(x0, (float) x), 0.0F);
				ink += (glyph[y][x] == 'X') ? w * h : 0.0F;
			}
		}

		return (ink);
	}

	class CaptureApplication : public Application
	{
		public:

			std::vector<uint32>		pixels;
			int32					width = 0;
			int32					height = 0;

			void InterfaceRenderTask(void) override
			{
				width = TheDisplayMgr->GetDisplayWidth();
				height = TheDisplayMgr->GetDisplayHeight();
				pixels.assign(size_t(width) * size_t(height), 0);
				TheGraphicsMgr->ReadImageBuffer({0, 0, width, height}, pixels.data(), width, {0, 0});
			}

			// The coverage (0 to 1) at a display pixel, x to the right and y down, of white ink on black.
			float Ink(int32 x, int32 y) const
			{
				if ((x < 0) || (y < 0) || (x >= width) || (y >= height))
				{
					return (0.0F);
				}

				return ((float) (pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)] & 0xFF) / 255.0F);
			}
	};

	// A glyph as drawn: its top-left corner on the display and its scale.
	struct DrawnGlyph
	{
		const CaptureApplication	*capture;
		float						left;
		float						top;
		float						scale;

		// The ink in a rectangle of glyph texels, in texels: the pixels whose centres lie inside it.
		float Ink(float x0, float x1, float y0, float y1) const
		{
			float ink = 0.0F;
			for (int32 y = (int32) floorf(top + y0 * scale) - 1; y <= (int32) ceilf(top + y1 * scale); y++)
			{
				float v = ((float) y + 0.5F - top) / scale;
				if ((v < y0) || (v >= y1))
				{
					continue;
				}

				for (int32 x = (int32) floorf(left + x0 * scale) - 1; x <= (int32) ceilf(left + x1 * scale); x++)
				{
					float u = ((float) x + 0.5F - left) / scale;
					if ((u >= x0) && (u < x1))
					{
						ink += capture->Ink(x, y);
					}
				}
			}

			return (ink / (scale * scale));
		}
	};

	class TextScaleTest : public EngineDriver
	{
		protected:

			std::string		startFolder;
			std::string		workFolder;
			CaptureApplication	*capture = nullptr;

			// The engine starts in a folder of its own, with the engine's pack and the test's font beside it.
			void SetUp(void) override
			{
				startFolder = std::filesystem::current_path().string();
				ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				workFolder = KzTest::MakeTemporaryFolder("textscale");
				ASSERT_FALSE(workFolder.empty());
				std::filesystem::create_directories(workFolder + "/Data/Test/font");
				std::filesystem::create_symlink(startFolder + "/Data/Engine.pak", workFolder + "/Data/Engine.pak");

				KzTools::FontSource source;
				std::string error;
				ASSERT_TRUE(KzTools::ParseFontSource(FontSourceText(), source, error)) << error;
				KzTools::Bytes fontFile;
				KzTools::Bytes textureFile;
				ASSERT_TRUE(KzTools::BuildFont(source, false, fontFile, textureFile, error)) << error;
				std::ofstream(workFolder + "/Data/Test/font/Bars.fnt", std::ios::binary).write(reinterpret_cast<const char *>(fontFile.data()), (std::streamsize) fontFile.size());
				std::ofstream(workFolder + "/Data/Test/font/Bars.tex", std::ios::binary).write(reinterpret_cast<const char *>(textureFile.data()), (std::streamsize) textureFile.size());

				ASSERT_EQ(chdir(workFolder.c_str()), 0);
				EngineDriver::SetUp();
			}

			void TearDown(void) override
			{
				EngineDriver::TearDown();
				if (!startFolder.empty())
				{
					EXPECT_EQ(chdir(startFolder.c_str()), 0);
					std::error_code code;
					std::filesystem::remove_all(workFolder, code);
				}
			}
	};
}

TEST_F(TextScaleTest, GlyphsKeepTheirStrokesAtAnyScale)
{
	delete TheApplication;
	capture = new CaptureApplication;

	Font *font = Font::Get("font/Bars");
	ASSERT_NE(font, nullptr);
	ASSERT_STREQ(font->GetName(), "font/Bars");
	TheInterfaceMgr->AddElement(new QuadElement(640.0F, 480.0F, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)));

	// Every scale at four offsets a quarter of a pixel apart: whichever rows a scale would drop, one of
	// the offsets drops a bar's row or a stem's column.
	const float scales[] = {1.0F, 0.75F, 0.6F, 1.5F};
	const float offsets[] = {0.0F, 0.25F, 0.5F, 0.75F};
	std::vector<DrawnGlyph> drawn;
	for (int32 i = 0; i < 4; i++)
	{
		for (int32 j = 0; j < 4; j++)
		{
			float left = 40.0F + 100.0F * (float) j + offsets[j];
			float top = 40.0F + 60.0F * (float) i + offsets[j];
			TextElement *text = new TextElement("FE", font);
			text->SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
			text->SetTextScale(scales[i]);
			text->SetElementPosition(Point3D(left, top, 0.0F));
			TheInterfaceMgr->AddElement(text);
			drawn.push_back({capture, left, top, scales[i]});
		}
	}

	font->Release();
	Frame(3);
	ASSERT_EQ(capture->width, 640);

	// The bars of each letter, and the empty rows between them right of the stem.
	struct Band
	{
		float	top;
		float	bottom;
	};

	const Band bars[2][3] = {{{-0.5F, 3.5F}, {4.5F, 8.5F}, {0.0F, 0.0F}}, {{-0.5F, 3.5F}, {4.5F, 8.5F}, {9.5F, 13.0F}}};
	const Band gaps[2][2] = {{{3.0F, 5.0F}, {8.5F, 11.5F}}, {{3.0F, 5.0F}, {8.0F, 10.0F}}};
	const char *const *glyphs[2] = {kGlyphF, kGlyphE};
	const char letters[2] = {'F', 'E'};

	for (size_t d = 0; d < drawn.size(); d++)
	{
		for (int32 g = 0; g < 2; g++)
		{
			DrawnGlyph glyph = drawn[d];
			glyph.left += (float) (kGlyphWidth * g) * glyph.scale;
			std::string where = std::string(1, letters[g]) + " at scale " + std::to_string(glyph.scale) + ", (" + std::to_string(glyph.left) + ", " + std::to_string(glyph.top) + ")";

			for (const Band& bar : bars[g])
			{
				if (bar.bottom <= bar.top)
				{
					continue;
				}

				float expected = SourceInk(glyphs[g], 2.5F, 8.0F, bar.top, bar.bottom);
				float ink = glyph.Ink(2.5F, 8.0F, bar.top, bar.bottom);
				EXPECT_GT(ink, expected * 0.5F) << "the bar between rows " << bar.top << " and " << bar.bottom << " of " << where;
				EXPECT_LT(ink, expected * 1.6F) << "the bar between rows " << bar.top << " and " << bar.bottom << " of " << where;
			}

			// Filtering spreads a bar by a row or so; the rows between two bars stay far darker than a bar.
			float middleBar = SourceInk(glyphs[g], 2.5F, 8.0F, bars[g][1].top, bars[g][1].bottom);
			for (const Band& gap : gaps[g])
			{
				EXPECT_LT(glyph.Ink(2.5F, 8.0F, gap.top, gap.bottom), middleBar * 0.3F) << "the gap between rows " << gap.top << " and " << gap.bottom << " of " << where;
			}

			// The stem runs unbroken from the top bar to the bottom row: every pixel row holds its share.
			for (int32 y = (int32) ceilf(glyph.top + 1.5F * glyph.scale - 0.5F); (float) y + 0.5F < glyph.top + 11.5F * glyph.scale; y++)
			{
				float v = ((float) y + 0.5F - glyph.top) / glyph.scale;
				float ink = glyph.Ink(0.0F, 2.5F, v - 0.01F, v + 0.01F) * glyph.scale;
				EXPECT_GT(ink, 0.4F) << "the stem at row " << v << " of " << where;
			}
		}
	}
}
