/*
 * Draws whole frames through the graphics manager and reads texels back, to check that a camera
 * panel item shows the camera its key names and that its texture has a usable size. The fixture
 * replaces the time manager's counter, so time moves on only when Frame adds to it. The keyed
 * cameras look away from the panel and see nothing but the clear colour, so the colour found in
 * the texture tells whether, and when, a view was drawn.
 */
#include "effects/PanelController.h"
#include "effects/PanelEffect.h"

#include "core/TimeMgr.h"
#include "graphics/DisplayFixture.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Texture.h"
#include "graphics/GLEntryPoints.h"
#include "world/Camera.h"
#include "world/Connector.h"
#include "world/Portal.h"
#include "world/Property.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/ZoneObject.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace Kz;

namespace
{
	// Kept outside the fixture because the counter is installed as a plain function pointer, which
	// cannot carry a fixture object with it.
	Kz::uint64 panelCameraCounter = 0;

	Kz::uint64 PanelCameraCounter(void)
	{
		return (panelCameraCounter);
	}

	// A world drawn through the real graphics manager, so that camera portals render into their textures.
	class PanelCameraTest : public KzTest::DisplayFixture
	{
		protected:

			void SetUp(void) override
			{
				DisplayFixture::SetUp();
				// A fatal failure in the base SetUp returns only from that function. Without this
				// test the managers would be created with no display behind them.
				if (HasFatalFailure())
				{
					return;
				}

				panelCameraCounter = 1000000;
				// Installed before the time manager is created, so that a time it reads while
				// starting already comes from the fake counter.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&PanelCameraCounter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				// Undoes SetUp in reverse: worlds go before the time manager, and the display goes
				// last.
				WorldMgr::Delete();
				Manager<TimeMgr>::Delete();
				// Removed only once the manager is gone, so that no later test in the process
				// keeps reading this counter.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				DisplayFixture::TearDown();
			}

			// Runs one frame. Time advances before Move, so that controllers see the new step, and
			// Update settles the nodes before they are drawn.
			static void Frame(World *world)
			{
				panelCameraCounter += 10000;
				TheTimeMgr->TimeTask();
				world->Move();
				world->Update();
				TheGraphicsMgr->BeginFrame();
				world->BeginRendering();
				world->Render();
				world->EndRendering();
				TheGraphicsMgr->EndFrame();
			}

			// The colour of a texel of the item's rectangle texture, without alpha.
			static uint32 ReadTexel(const Texture *texture, int32 x, int32 y)
			{
				int32 width = texture->GetTextureWidth();
				std::vector<uint32> image((size_t) (width * texture->GetTextureHeight()));
				Render::BindTexture(0, texture->GetTextureObject());
				glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
				// The bytes are in the order R, G, B, A, so on a little-endian machine red is the
				// low byte of the word and the mask drops alpha. That is why kRed is 0x0000FF.
				return (image[(size_t) (y * width + x)] & 0xFFFFFF);
			}
	};
}

TEST_F(PanelCameraTest, CameraItemShowsTheViewOfTheCameraItsKeyNames)
{
	constexpr uint32 kRed = 0x0000FF;
	constexpr uint32 kGreen = 0x00FF00;

	InfiniteZone *root = new InfiniteZone;
	ZoneObject *zoneObject = new InfiniteZoneObject;
	root->SetObject(zoneObject);
	// Gives up the creator's reference and leaves the object to the root.
	zoneObject->Release();
	ClearProperty *clear = new ClearProperty(ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));
	root->AddProperty(clear);

	PanelEffect *panel = new PanelEffect(Vector2D(2.0F, 1.0F));
	PanelController *controller = static_cast<PanelController *>(panel->GetController());
	controller->SetItemSize(200.0F, 100.0F);
	controller->SetAnimationHold(100001);
	root->AppendSubnode(panel);

	// The fractional size is deliberate: the texture must come out at whole pixels, 64 by 32, cut
	// down rather than rounded up.
	CameraPanelItem *view = new CameraPanelItem(64.9F, 32.5F);
	view->SetItemKey('view');
	view->SetCameraKey('east');
	controller->AddPanelItem(view);

	// Two cameras the panel is connected to, and the player's camera in front of the panel.
	FrustumCamera *cameras[2];
	// The cameras stand back to back, at x = 20 looking along +x and at x = -20 looking along -x,
	// so the panel near the origin is behind both.
	for (int32 i = 0; i < 2; i++)
	{
		cameras[i] = new FrustumCamera(2.0F, 1.0F);
		cameras[i]->SetNodePosition(Point3D((i == 0) ? 20.0F : -20.0F, 0.0F, 0.0F));
		cameras[i]->LookInDirection(Vector3D((i == 0) ? 1.0F : -1.0F, 0.0F, 0.0F));
		root->AppendSubnode(cameras[i]);
	}

	panel->AddConnector(new Connector('east', Connector::kAnyType, cameras[0]));
	panel->AddConnector(new Connector('west', Connector::kAnyType, cameras[1]));

	FrustumCamera *player = new FrustumCamera(2.0F, 0.75F);
	player->SetNodePosition(Point3D(1.0F, 0.5F, 3.0F));
	player->LookInDirection(Vector3D(0.0F, 0.0F, -1.0F));
	root->AppendSubnode(player);

	std::unique_ptr<World> world(new World(root));
	ASSERT_EQ(world->Preprocess(), kEngineOkay);
	world->SetCamera(player);

	ASSERT_TRUE(view->GetCameraPortal());
	const Texture *texture = view->GetImageElement()->GetTexture();
	ASSERT_TRUE(texture);
	EXPECT_EQ(view->GetCameraPortal()->GetTargetTexture(), texture);
	EXPECT_EQ(texture->GetTextureWidth(), 64);
	EXPECT_EQ(texture->GetTextureHeight(), 32);

	Frame(world.get());
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
	EXPECT_EQ(ReadTexel(texture, 10, 10), kRed);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
	// Rectangle textures are addressed in pixels, so the right edge is 64 and not 1.
	EXPECT_FLOAT_EQ(view->GetImageElement()->GetImageTexcoords()[4], 64.0F);

	// Each step changes the key through the script function and the world's clear colour, then draws a frame;
	// without a camera the texture keeps what it showed.
	struct Case
	{
		uint32		key;
		ColorRGBA	clearColor;
		uint32		shown;
	};

	// Each expected colour can tell a draw from no draw: for 'none' the world is already green but
	// the texture must stay red, and 'west' then turns it green.
	const Case kCases[] =
	{
		{'none', ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F), kRed},
		{'west', ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F), kGreen},
		{'east', ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F), kRed}
	};

	for (const Case& k : kCases)
	{
		CameraKeyFunction function;
		function.SetItemKey('view');
		function.SetCameraKey(k.key);
		function.Execute(controller, nullptr, nullptr);
		clear->SetClearColor(k.clearColor);

		// The first frame connects the camera, the second draws through it.
		Frame(world.get());
		Frame(world.get());
		EXPECT_EQ(ReadTexel(texture, 10, 10), k.shown) << Text::TypeToString(k.key);
	}

	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(PanelCameraTest, CameraItemTexturesStayWithinTheDriversLimit)
{
	InfiniteZone *root = new InfiniteZone;
	ZoneObject *zoneObject = new InfiniteZoneObject;
	root->SetObject(zoneObject);
	zoneObject->Release();

	PanelEffect *panel = new PanelEffect(Vector2D(2.0F, 1.0F));
	PanelController *controller = static_cast<PanelController *>(panel->GetController());
	controller->SetItemSize(200.0F, 100.0F);
	root->AppendSubnode(panel);

	// Sizes as a file may give them: they reach the texture as whole pixels, from 1 to the driver's limit.
	const int32 limit = TheGraphicsMgr->GetLimits()->maxTextureSize;
	struct Case { float width; float height; int32 pixelWidth; int32 pixelHeight; };
	// Converting 1.0e30 or a NaN straight to an integer is undefined in C++, so the range has to
	// be settled while the size is still a float. Zero, negative and NaN sizes all end at 1 pixel.
	const Case kCases[] =
	{
		{1.0e30F, 32.5F, limit, 32},
		{float(limit) + 1.0F, 8.0F, limit, 8},
		{std::nanf(""), 0.0F, 1, 1},
		{-5.0F, 16.0F, 1, 16}
	};

	// Borrowed pointers, kept in the order of kCases so that one index serves both; the controller
	// receives the items.
	std::vector<CameraPanelItem *> items;
	for (const Case& c : kCases)
	{
		items.push_back(new CameraPanelItem(c.width, c.height));
		controller->AddPanelItem(items.back());
	}

	FrustumCamera *player = new FrustumCamera(2.0F, 0.75F);
	root->AppendSubnode(player);
	std::unique_ptr<World> world(new World(root));
	ASSERT_EQ(world->Preprocess(), kEngineOkay);
	world->SetCamera(player);

	for (size_t a = 0; a < items.size(); a++)
	{
		// No frame has been drawn yet: the textures must already exist after Preprocess.
		const Texture *texture = items[a]->GetImageElement()->GetTexture();
		ASSERT_TRUE(texture) << a;
		EXPECT_EQ(texture->GetTextureWidth(), kCases[a].pixelWidth) << a;
		EXPECT_EQ(texture->GetTextureHeight(), kCases[a].pixelHeight) << a;
	}

	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}
