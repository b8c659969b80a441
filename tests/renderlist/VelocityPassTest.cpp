#include "renderlist/RenderFixture.h"
#include "core/Bounding.h"
#include "world/Node.h"

#include <gtest/gtest.h>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	struct Pixel
	{
		int32	red, green, blue;
	};

	// A square of side 1 about its origin in the z = 0 plane of its transformable, facing a camera that looks
	// along +z, with a previous transform of its own.
	class MovingSquare : public QuadRenderable
	{
		public:

			Transformable		transformable;
			Transform4D			previousTransform;
			AlignedBox			box;

			// Seen by the identity camera at distance z, where a unit is 128 pixels when z is 5.
			MovingSquare(const Point3D& position, const Point3D& previousPosition) : QuadRenderable(-0.5F, 0.5F, 0.5F, -0.5F, 0.0F, kRenderQuads)
			{
				Place(position, previousPosition);
				box.Set(Point3D(-0.5F, -0.5F, -0.1F), Point3D(0.5F, 0.5F, 0.1F));
				SetDrawFlags(0);
				SetTransformable(&transformable);
				SetPreviousTransform(&previousTransform);
				SetMotionBox(&box);
			}

			void Place(const Point3D& position, const Point3D& previousPosition)
			{
				Transform4D transform(K::identity_4D);
				transform.SetTranslation(position);
				transformable.SetWorldTransform(transform);
				previousTransform = Transform4D(K::identity_4D);
				previousTransform.SetTranslation(previousPosition);
			}
	};

	// The frustum camera at the origin looking along +z (x to the right, y down on the screen), with motion blur
	// on; the scene is painted by rectangles of colour in GL window coordinates.
	class VelocityPassTest : public RenderFixture
	{
		protected:

			Transform4D					cameraTransform = Transform4D(K::identity_4D);
			BorrowedList<Renderable>	renderList;

			void SetUp(void) override
			{
				RenderFixture::SetUp();
				ASSERT_FALSE(HasFatalFailure());
				SetVariable("postGlowEffects", "0");
				SetVariable("postDistortion", "0");
				SetVariable("postMotionBlur", "1");
				ASSERT_TRUE(TheGraphicsMgr->VelocityTargetPresent());
				frustumCamera.SetClearColor(ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
			}

			void TearDown(void) override
			{
				renderList.RemoveAll();
				RenderFixture::TearDown();
			}

			void BeginScene(void)
			{
				TheGraphicsMgr->BeginFrame();
				TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
				TheGraphicsMgr->SetCamera(&frustumCamera, &cameraTransform);
			}

			void FinishScene(void)
			{
				TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
				EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
			}

			static void Fill(int32 x, int32 y, int32 width, int32 height, float r, float g, float b)
			{
				glScissor(x, y, width, height);
				glClearColor(r, g, b, 1.0F);
				glClear(GL_COLOR_BUFFER_BIT);
				glScissor(0, 0, 640, 480);
			}

			// The pixel of the image bound for reading at GL coordinates (x, y).
			static Pixel Read(int32 x, int32 y)
			{
				uint32 pixel = ReadPixel(x, y);
				return (Pixel{(int32) (pixel & 0xFF), (int32) ((pixel >> 8) & 0xFF), (int32) ((pixel >> 16) & 0xFF)});
			}

			// The velocity image stores a screen motion (x, y) as bytes biased to 128.
			static void ExpectMotion(const Pixel& pixel, int32 x, int32 y, const std::string& label)
			{
				EXPECT_NEAR(pixel.red, x, 2) << label;
				EXPECT_NEAR(pixel.green, y, 2) << label;
			}

			static std::string TileText(const uint8 *mask)
			{
				std::string text;
				for (int32 row = kMotionBlurTileRows - 1; row >= 0; row--)
				{
					for (int32 column = 0; column < kMotionBlurTileColumns; column++)
					{
						text += (mask[row * kMotionBlurTileColumns + column]) ? '#' : '.';
					}

					text += '\n';
				}

				return (text);
			}
	};
}

TEST_F(VelocityPassTest, BoxesMarkTheTilesTheyCoverInFrontOfTheNearPlane)
{
	struct Case
	{
		const char		*label;
		Point3D			min, max;
		bool			tiles;						// the renderable asks to mark tiles
		int32			column0, column1, row0, row1;	// -1: nothing marked
	};

	// The near plane is at 0.1. Screen x is 2 x / z and screen y is -2 y / (0.75 z), grown by eight pixels.
	const Case cases[] =
	{
		{"in front", Point3D(-0.6F, -0.6F, 5.0F), Point3D(0.6F, 0.6F, 6.0F), true, 5, 10, 3, 8},
		{"off to the right and below", Point3D(0.95F, 0.6F, 4.0F), Point3D(1.3F, 1.3F, 4.5F), true, 11, 13, 0, 4},
		{"behind the camera", Point3D(-0.6F, -0.6F, -6.0F), Point3D(0.6F, 0.6F, -5.0F), true, -1, 0, 0, 0},
		{"through the near plane", Point3D(0.5F, -0.5F, -1.0F), Point3D(1.5F, 0.5F, 3.0F), true, 10, 15, 0, 11},
		{"not asking", Point3D(-0.6F, -0.6F, 5.0F), Point3D(0.6F, 0.6F, 6.0F), false, -1, 0, 0, 0}
	};

	MovingSquare square(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));
	renderList.Append(&square);
	for (const Case& c : cases)
	{
		square.box.Set(c.min, c.max);
		square.SetDrawFlags((c.tiles) ? kDrawVelocityTiles : 0);

		BeginScene();
		ASSERT_TRUE(TheGraphicsMgr->BeginVelocityRendering(cameraTransform, kVelocityClearColor, 1.0F, 1.0F));
		TheGraphicsMgr->DrawVelocityRenderList(&renderList);
		TheGraphicsMgr->EndVelocityRendering();

		uint8 expect[kMotionBlurTileCount] = {};
		for (int32 row = c.row0; (c.column0 >= 0) && (row <= c.row1); row++)
		{
			for (int32 column = c.column0; column <= c.column1; column++)
			{
				expect[row * kMotionBlurTileColumns + column] = 1;
			}
		}

		EXPECT_EQ(TileText(TheGraphicsMgr->GetMotionBlurTileMask()), TileText(expect)) << c.label;
		FinishScene();
		TheGraphicsMgr->EndFrame();
	}
}

TEST_F(VelocityPassTest, VelocityIsWrittenWhereThingsMovedAndBlurredOnlyAlongTheMotion)
{
	struct Case
	{
		const char		*label;
		float			cameraTurn;			// radians about the camera's y axis since the previous frame
		float			squareShift;		// x of the moving square's previous position below its current one
		int32			background, moving, still;	// red bytes of their velocities
	};

	// The motion is limited to one unit per axis after scaling: a shift of a quarter unit saturates it. The
	// camera turned toward -x: all it sees moved toward +x.
	const Case cases[] =
	{
		{"still camera, moving square", 0.0F, 0.25F, 128, 255, 128},
		{"still camera, still scene", 0.0F, 0.0F, 128, 128, 128},
		{"turning camera", 0.02F, 0.0F, 255, 255, 255}
	};

	// Squares at depth 5: the moving one covers x 256-384, the still one x 64-192, both y 176-304.
	MovingSquare moving(Point3D(0.0F, 0.0F, 5.0F), Point3D(0.0F, 0.0F, 5.0F));
	MovingSquare still(Point3D(-1.5F, 0.0F, 5.0F), Point3D(-1.5F, 0.0F, 5.0F));
	renderList.Append(&moving);
	renderList.Append(&still);

	for (const Case& c : cases)
	{
		moving.Place(Point3D(0.0F, 0.0F, 5.0F), Point3D(-c.squareShift, 0.0F, 5.0F));
		Transform4D previousCamera(K::identity_4D);
		previousCamera.SetRotationAboutY(c.cameraTurn);

		BeginScene();
		Fill(330, 220, 4, 40, 1.0F, 1.0F, 1.0F);
		Fill(130, 220, 4, 40, 1.0F, 1.0F, 1.0F);

		int32 renderTriangles = TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles);
		ASSERT_TRUE(TheGraphicsMgr->BeginVelocityRendering(previousCamera, kVelocityClearColor, 1.0F, 1.0F));
		TheGraphicsMgr->DrawVelocityRenderList(&renderList);

		ExpectMotion(Read(20, 240), c.background, 128, std::string(c.label) + ": background");
		ExpectMotion(Read(300, 240), c.moving, 128, std::string(c.label) + ": moving square");
		ExpectMotion(Read(100, 240), c.still, 128, std::string(c.label) + ": still square");

		TheGraphicsMgr->EndVelocityRendering();
		EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles), renderTriangles) << c.label;
		EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticVelocityTriangles), 2) << c.label;
		FinishScene();

		Pixel beside = Read(338, 240);
		if (c.squareShift != 0.0F)
		{
			// Where the square moved the bar is smeared sideways, not along y.
			EXPECT_GT(beside.red, 20) << c.label;
			EXPECT_LT(Read(331, 240).red, 200) << c.label;
		}
		else if (c.cameraTurn == 0.0F)
		{
			EXPECT_EQ(beside.red, 0) << c.label;
			EXPECT_GT(Read(331, 240).red, 250) << c.label;
		}

		EXPECT_EQ(Read(331, 266).red, 0) << c.label;
		EXPECT_EQ(Read(331, 214).red, 0) << c.label;
		TheGraphicsMgr->EndFrame();
	}
}

TEST_F(VelocityPassTest, StillModesKeepNoMotionAndAChangeOfModeRemakesThePrograms)
{
	struct Case
	{
		const char		*label;
		const char		*motionBlur;
		uint32			flags;
		uint32			drawFlags;
		bool			distortionOnly;
		int32			red, blue;			// of the square's velocity; blue -1: not checked
	};

	// Distortion alone still runs the pass for its depth, and a world may ask for that mode with motion blur
	// on; a renderable's draw flags may keep it still, with or without its depth.
	const Case cases[] =
	{
		{"distortion alone", "0", kVelocityClearColor, kDrawVelocityTiles, true, 128, -1},
		{"motion blur", "1", kVelocityClearColor, kDrawVelocityTiles, false, 255, -1},
		{"asked for distortion only", "1", kVelocityClearColor | kVelocityDistortionOnly, kDrawVelocityTiles, true, 128, -1},
		{"still with its depth", "1", kVelocityClearColor, kDrawMotionBlur, false, 128, 255},
		{"still without depth", "1", kVelocityClearColor, kDrawMotionBlur | kDrawMotionBlurAlternate, false, 128, 0},
		{"motion blur again", "1", kVelocityClearColor, kDrawVelocityTiles, false, 255, -1}
	};

	SetVariable("postDistortion", "1");
	MovingSquare moving(Point3D(0.0F, 0.0F, 5.0F), Point3D(-0.25F, 0.0F, 5.0F));
	renderList.Append(&moving);

	for (const Case& c : cases)
	{
		SetVariable("postMotionBlur", c.motionBlur);
		if (moving.GetDrawFlags() != c.drawFlags)
		{
			// The velocity programs depend on the flags: their owner lets them go when it changes them.
			moving.SetDrawFlags(c.drawFlags);
			moving.GetFirstRenderSegment()->InvalidateShaderData();
		}

		BeginScene();

		// Never inside a reflection or refraction view.
		TheGraphicsMgr->SetRenderTarget(kRenderTargetReflection);
		EXPECT_FALSE(TheGraphicsMgr->BeginVelocityRendering(cameraTransform, c.flags, 1.0F, 1.0F)) << c.label;
		TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);

		ASSERT_TRUE(TheGraphicsMgr->BeginVelocityRendering(cameraTransform, c.flags, 1.0F, 1.0F)) << c.label;
		EXPECT_EQ((TheGraphicsMgr->GetVelocityModeFlags() & kVelocityDistortionOnly) != 0, c.distortionOnly) << c.label;
		EXPECT_EQ((TheGraphicsMgr->GetRenderFlags() & kRenderMotionBlurPending) != 0, c.motionBlur[0] == '1') << c.label;
		TheGraphicsMgr->DrawVelocityRenderList(&renderList);
		Pixel pixel = Read(300, 240);
		ExpectMotion(pixel, c.red, 128, c.label);
		if (c.blue >= 0)
		{
			EXPECT_NEAR(pixel.blue, c.blue, 2) << c.label;
		}

		TheGraphicsMgr->EndVelocityRendering();

		uint8 none[kMotionBlurTileCount] = {};
		bool marked = ((c.drawFlags & kDrawVelocityTiles) && (!c.distortionOnly));
		EXPECT_EQ(TileText(TheGraphicsMgr->GetMotionBlurTileMask()) != TileText(none), marked) << c.label;
		FinishScene();
		TheGraphicsMgr->EndFrame();
	}
}

TEST_F(VelocityPassTest, AChangeOfModeRemakesOnlyTheVelocityPrograms)
{
	SetVariable("postDistortion", "1");
	MovingSquare moving(Point3D(0.0F, 0.0F, 5.0F), Point3D(-0.25F, 0.0F, 5.0F));
	renderList.Append(&moving);
	ShaderData *ambient = MakeColorShaderData(&moving);
	const RenderSegment *segment = moving.GetFirstRenderSegment();

	BeginScene();
	ASSERT_TRUE(TheGraphicsMgr->BeginVelocityRendering(cameraTransform, kVelocityClearColor, 1.0F, 1.0F));
	TheGraphicsMgr->DrawVelocityRenderList(&renderList);
	TheGraphicsMgr->EndVelocityRendering();
	FinishScene();
	TheGraphicsMgr->EndFrame();
	ASSERT_NE(segment->GetShaderData(kShaderVelocity, 0), nullptr);

	// Motion blur off leaves the pass to distortion alone: the velocity programs go, the others stay.
	SetVariable("postMotionBlur", "0");
	BeginScene();
	ASSERT_TRUE(TheGraphicsMgr->BeginVelocityRendering(cameraTransform, kVelocityClearColor, 1.0F, 1.0F));
	EXPECT_EQ(segment->GetShaderData(kShaderVelocity, 0), nullptr);
	EXPECT_EQ(segment->GetShaderData(kShaderAmbient, moving.GetShaderDataSlot()), ambient);
	TheGraphicsMgr->DrawVelocityRenderList(&renderList);
	EXPECT_NE(segment->GetShaderData(kShaderVelocity, 0), nullptr);
	TheGraphicsMgr->EndVelocityRendering();
	FinishScene();
	TheGraphicsMgr->EndFrame();
}
