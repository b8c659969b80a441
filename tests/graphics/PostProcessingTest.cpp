#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "world/Camera.h"

#include <gtest/gtest.h>

using namespace Kz;

namespace
{
	struct Pixel
	{
		int32	red, green, blue;
	};

	// A frame of the main camera whose scene is drawn by rectangles of colour in GL window coordinates.
	class PostProcessingTest : public KzTest::DisplayFixture
	{
		protected:

			FrustumCameraObject		camera{2.0F, 0.75F};

			void PrepareEngine(void) override
			{
				SetVariable("postGlowEffects", "0");
				SetVariable("postMotionBlur", "0");
				SetVariable("postDistortion", "0");
				SetVariable("postBrightness", "1.0");
			}

			void SetUp(void) override
			{
				DisplayFixture::SetUp();
				camera.SetViewRect(0, 0, 640, 480);
				camera.SetNearDepth(0.1F);
				camera.SetFarDepth(100.0F);
				camera.SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
				camera.SetClearColor(ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
			}

			static void Fill(int32 x, int32 y, int32 width, int32 height, float r, float g, float b, float a)
			{
				glScissor(x, y, width, height);
				glClearColor(r, g, b, a);
				glClear(GL_COLOR_BUFFER_BIT);
				glScissor(0, 0, 640, 480);
			}

			// Begins the frame with the camera's clear; the caller draws and then finishes.
			void BeginScene(void)
			{
				TheGraphicsMgr->BeginFrame();
				TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
				TheGraphicsMgr->SetCamera(&camera, nullptr);
			}

			void FinishScene(void)
			{
				TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
				EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetNone);
				EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
			}

			// A white bar four pixels wide and eighty high with its lower-left corner at (320, 200).
			void DrawBar(void)
			{
				Fill(320, 200, 4, 80, 1.0F, 1.0F, 1.0F, 1.0F);
			}

			// The window pixel at GL coordinates (x, y).
			static Pixel Read(int32 x, int32 y)
			{
				uint32 pixel = 0;
				int32 row = 480 - 1 - y;
				TheGraphicsMgr->ReadImageBuffer({x, row, x + 1, row + 1}, &pixel, 1, {0, 0});
				return (Pixel{(int32) (pixel & 0xFF), (int32) ((pixel >> 8) & 0xFF), (int32) ((pixel >> 16) & 0xFF)});
			}

			static void ExpectPixel(const Pixel& pixel, int32 r, int32 g, int32 b, const char *label)
			{
				EXPECT_NEAR(pixel.red, r, 2) << label;
				EXPECT_NEAR(pixel.green, g, 2) << label;
				EXPECT_NEAR(pixel.blue, b, 2) << label;
			}
	};
}

TEST_F(PostProcessingTest, ColourTransformAndBrightnessScaleTheImage)
{
	struct Case
	{
		const char		*label;
		const char		*brightness;
		int32			form;				// 0 scale and offset, 1 rows
		ColorRGBA		a, b, c, offset;	// the scale, or the three rows
		Pixel			expect;
	};

	const ColorRGBA one(1.0F, 1.0F, 1.0F, 1.0F);
	const ColorRGBA zero(0.0F, 0.0F, 0.0F, 0.0F);
	const Case cases[] =
	{
		{"plain", "1.0", 0, one, zero, zero, zero, {128, 64, 255}},
		{"half brightness", "0.5", 0, one, zero, zero, zero, {64, 32, 128}},
		{"no brightness", "0", 0, one, zero, zero, zero, {0, 0, 0}},
		{"scale and offset", "1.0", 0, ColorRGBA(0.5F, 1.0F, 0.25F, 1.0F), zero, zero, ColorRGBA(0.1F, 0.0F, 0.0F, 0.0F), {90, 64, 64}},
		{"brightness times the offset", "2.0", 0, ColorRGBA(0.25F, 0.5F, 0.25F, 1.0F), zero, zero, ColorRGBA(0.1F, 0.0F, 0.0F, 0.0F), {115, 64, 128}},
		{"rows exchange red and blue", "1.0", 1, ColorRGBA(0.0F, 0.0F, 1.0F, 0.0F), ColorRGBA(0.0F, 1.0F, 0.0F, 0.0F), ColorRGBA(1.0F, 0.0F, 0.0F, 0.0F), zero, {255, 64, 128}},
		{"rows with brightness", "0.5", 1, ColorRGBA(1.0F, 0.0F, 0.0F, 0.0F), ColorRGBA(0.0F, 1.0F, 0.0F, 0.0F), ColorRGBA(0.0F, 0.0F, 1.0F, 0.0F), ColorRGBA(0.0F, 0.0F, 0.5F, 0.0F), {64, 32, 191}}
	};

	camera.SetClearColor(ColorRGBA(0.5F, 0.25F, 1.0F, 1.0F));
	for (int32 pass = 0; pass < 2; pass++)
	{
		for (const Case& c : cases)
		{
			SetVariable("postBrightness", c.brightness);
			if (c.form == 0)
			{
				TheGraphicsMgr->SetFinalColorTransform(c.a, c.offset);
			}
			else
			{
				TheGraphicsMgr->SetFinalColorTransform(c.a, c.b, c.c, c.offset);
			}

			BeginScene();
			FinishScene();
			ExpectPixel(Read(320, 240), c.expect.red, c.expect.green, c.expect.blue, c.label);
			TheGraphicsMgr->EndFrame();
		}

		// A world going away purges the programs only the caches hold: they are made again.
		FragmentProgram::PurgeUnused();
		VertexProgram::PurgeUnused();
	}
}

TEST_F(PostProcessingTest, GlowSpreadsABrightPixelOnlyWhenOnAndDrawn)
{
	struct Case
	{
		const char		*label;
		const char		*option;
		bool			glowDrawn;
		bool			spread;
	};

	const Case cases[] =
	{
		{"glow drawn", "1", true, true},
		{"option off", "0", true, false},
		{"nothing glowing drawn", "1", false, false}
	};

	for (const Case& c : cases)
	{
		SetVariable("postGlowEffects", c.option);
		BeginScene();

		// A white square whose alpha marks it as glowing.
		Fill(320, 240, 4, 4, 1.0F, 1.0F, 1.0F, 1.0F);
		if (c.glowDrawn)
		{
			TheGraphicsMgr->SetShaderFlagState(kShaderFlagGlow, 0.0F);
			TheGraphicsMgr->SetShaderFlagState(0, 0.0F);
		}

		FinishScene();
		ExpectPixel(Read(321, 241), 255, 255, 255, c.label);
		Pixel right = Read(325, 241);
		Pixel above = Read(321, 246);
		if (c.spread)
		{
			EXPECT_GT(right.red, 20) << c.label;
			EXPECT_GT(above.red, 5) << c.label;
			EXPECT_EQ(right.red, right.blue) << c.label;
		}
		else
		{
			ExpectPixel(right, 0, 0, 0, c.label);
			ExpectPixel(above, 0, 0, 0, c.label);
		}

		ExpectPixel(Read(360, 241), 0, 0, 0, c.label);
		ExpectPixel(Read(321, 280), 0, 0, 0, c.label);
		TheGraphicsMgr->EndFrame();
	}
}

TEST_F(PostProcessingTest, MotionBlurSmearsOnlyAlongTheMotionWhereItMoved)
{
	// Off at start-up: no velocity image, and its target cannot be chosen.
	EXPECT_FALSE(TheGraphicsMgr->VelocityTargetPresent());
	BeginScene();
	EXPECT_FALSE(TheGraphicsMgr->BeginVelocityRendering(Transform4D(K::identity_4D), kVelocityClearColor, 1.0F, 1.0F));
	TheGraphicsMgr->SetRenderTarget(kRenderTargetVelocity);
	EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetPrimary);
	FinishScene();
	TheGraphicsMgr->EndFrame();

	// Switched on later, it makes the image it draws into.
	SetVariable("postMotionBlur", "1");
	ASSERT_TRUE(TheGraphicsMgr->VelocityTargetPresent());

	for (int32 moving = 0; moving < 2; moving++)
	{
		const char *label = (moving) ? "moving cells" : "still cells";
		BeginScene();
		DrawBar();

		// The camera did not turn: the background stands still. The block above y = 240 moves along x.
		ASSERT_TRUE(TheGraphicsMgr->BeginVelocityRendering(Transform4D(K::identity_4D), kVelocityClearColor, 1.0F, 1.0F));
		EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetVelocity);
		Fill(280, 240, 100, 60, 1.0F, 0.5F, 1.0F, 0.0F);
		if (moving)
		{
			uint8 *mask = TheGraphicsMgr->GetMotionBlurTileMask();
			for (int32 a = 0; a < kMotionBlurTileCount; a++)
			{
				mask[a] = 1;
			}
		}

		TheGraphicsMgr->EndVelocityRendering();
		EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetPrimary);
		EXPECT_NE(TheGraphicsMgr->GetRenderFlags() & kRenderMotionBlurPending, 0U);
		FinishScene();
		EXPECT_EQ(TheGraphicsMgr->GetRenderFlags() & kRenderMotionBlurPending, 0U);

		// Where it moved the bar is smeared sideways and dimmed.
		EXPECT_GT(Read(328, 260).red, 20) << label;
		EXPECT_GT(Read(316, 260).red, 20) << label;
		EXPECT_LT(Read(321, 260).red, 200) << label;

		// Not along y: above the bar's end it stays black.
		ExpectPixel(Read(321, 285), 0, 0, 0, label);

		// Where nothing moved the bar is as drawn.
		ExpectPixel(Read(328, 220), 0, 0, 0, label);
		ExpectPixel(Read(321, 220), 255, 255, 255, label);
		TheGraphicsMgr->EndFrame();
	}

	SetVariable("postMotionBlur", "0");
	BeginScene();
	DrawBar();
	EXPECT_FALSE(TheGraphicsMgr->BeginVelocityRendering(Transform4D(K::identity_4D), kVelocityClearColor, 1.0F, 1.0F));
	FinishScene();
	ExpectPixel(Read(328, 260), 0, 0, 0, "off");
	ExpectPixel(Read(321, 260), 255, 255, 255, "off");
	TheGraphicsMgr->EndFrame();
}

TEST_F(PostProcessingTest, DistortionShiftsPixelsWhereASurfaceIs)
{
	for (const char *option : {"1", "0"})
	{
		bool on = (option[0] == '1');
		SetVariable("postDistortion", option);
		BeginScene();
		DrawBar();
		EXPECT_EQ(TheGraphicsMgr->BeginDistortionRendering(), on);
		if (on)
		{
			// Offsets of half a unit in x, twenty pixels a unit at this width: ten pixels.
			EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetRefraction);
			Fill(300, 240, 16, 20, 0.5F, 0.0F, 0.0F, 0.0F);
			TheGraphicsMgr->EndDistortionRendering();
		}

		FinishScene();
		Pixel shifted = Read(311, 250);
		if (on)
		{
			ExpectPixel(shifted, 255, 255, 255, option);
		}
		else
		{
			ExpectPixel(shifted, 0, 0, 0, option);
		}

		ExpectPixel(Read(311, 230), 0, 0, 0, option);
		ExpectPixel(Read(305, 250), 0, 0, 0, option);
		ExpectPixel(Read(321, 250), 255, 255, 255, option);
		TheGraphicsMgr->EndFrame();
	}
}

TEST_F(PostProcessingTest, StartUpStoresTheMarginsTheGridAndTheDistortionScale)
{
	const float *margin = TheGraphicsMgr->GetMotionBlurMargins();
	EXPECT_FLOAT_EQ(margin[0], 0.5F - 8.0F / 640.0F);
	EXPECT_FLOAT_EQ(margin[1], 0.5F + 8.0F / 640.0F);
	EXPECT_FLOAT_EQ(margin[2], 0.5F - 8.0F / 480.0F);
	EXPECT_FLOAT_EQ(margin[3], 0.5F + 8.0F / 480.0F);

	const float *scale = Render::GetFragmentProgramParameter(16);
	EXPECT_EQ(scale[0], 20.0F);
	EXPECT_EQ(scale[1], 20.0F);

	// The grid's last row and column lie exactly on the edge.
	const float *grid = TheGraphicsMgr->GetDistortionGrid();
	EXPECT_EQ(grid[0], -1.0F);
	EXPECT_EQ(grid[1], -1.0F);
	EXPECT_EQ(grid[2], -1.0F + 1.0F / 8.0F);
	EXPECT_EQ(grid[16 * 2], 1.0F);
	EXPECT_EQ(grid[(12 * 17) * 2 + 1], 1.0F);
	EXPECT_FLOAT_EQ(grid[(11 * 17) * 2 + 1], 11.0F / 6.0F - 1.0F);
	EXPECT_EQ(grid[(kDistortionGridVertexCount - 1) * 2], 1.0F);
}

TEST_F(PostProcessingTest, RenderTargetsOutOfRangeAreIgnored)
{
	BeginScene();
	for (int32 index : {-2, 4, 100})
	{
		TheGraphicsMgr->SetRenderTarget(index);
		EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetPrimary) << index;
	}

	FinishScene();
	TheGraphicsMgr->EndFrame();
}
