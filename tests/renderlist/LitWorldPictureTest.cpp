#include "renderlist/WorldPicture.h"
#include "core/TimeMgr.h"
#include "effects/Cloth.h"
#include "geometry/PrimitiveGeometry.h"
#include "graphics/Attribute.h"
#include "support/MeshBuilder.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	uint32 Brightness(uint32 pixel)
	{
		return ((pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF));
	}

	MeshGeometry *NewShadowBox(const Vector3D& size, const Point3D& position, MaterialObject *material)
	{
		MeshGeometry *mesh = NewBoxMesh(size, position, material);
		GeometryObject *object = static_cast<GeometryObject *>(mesh->GetObject());
		EXPECT_TRUE(AddShadowArrays(object));
		object->SetGeometryFlags(object->GetGeometryFlags() | kGeometryShadowMapCaster);
		return (mesh);
	}

	// A plain white diffuse material; the caller releases it.
	MaterialObject *NewWhiteMaterial(void)
	{
		MaterialObject *material = new MaterialObject;
		material->AddAttribute(new DiffuseAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
		return (material);
	}

	// An empty world's root zone in dim ambient light.
	InfiniteZone *NewDimRoot(void)
	{
		InfiniteZone *root = new InfiniteZone;
		ZoneObject *rootObject = new InfiniteZoneObject;
		rootObject->SetAmbientColor(ColorRGBA(0.05F, 0.05F, 0.05F, 1.0F));
		root->SetObject(rootObject);
		rootObject->Release();
		return (root);
	}

	// A white ground 20 m square with a box of 1 by 1 by 2 m standing on it at the origin, in dim ambient light,
	// and a camera above the ground at x = -8 looking down toward the box along +x.
	InfiniteZone *BuildYard(FrustumCamera **cameraResult, bool box = true)
	{
		InfiniteZone *root = NewDimRoot();

		MaterialObject *material = NewWhiteMaterial();
		root->AppendSubnode(NewShadowBox(Vector3D(20.0F, 20.0F, 0.2F), Point3D(-10.0F, -10.0F, -0.2F), material));
		if (box)
		{
			root->AppendSubnode(NewShadowBox(Vector3D(1.0F, 1.0F, 2.0F), Point3D(0.0F, 0.0F, 0.0F), material));
		}

		material->Release();

		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(Point3D(-8.0F, 0.5F, 10.0F));
		camera->LookInDirection(Vector3D(8.5F, 0.0F, -10.0F).Normalize());
		root->AppendSubnode(camera);
		*cameraResult = camera;
		return (root);
	}

	template <class WorldType = World> std::unique_ptr<WorldType> StartYard(InfiniteZone *root, FrustumCamera *camera)
	{
		std::unique_ptr<WorldType> world(new WorldType(root));
		EXPECT_EQ(world->Preprocess(), kEngineOkay);
		world->SetCamera(camera);
		world->SetMaxLightingDistance(100.0F);
		world->SetMaxShadowDistance(100.0F);
		world->SetMaxSoftShadowDistance(100.0F);
		world->Update();
		return (world);
	}

	// A room 10 m square and 4 m high in dim ambient light, spanning x 0 to 10 and y -5 to 5.
	BoxZone *AddDimRoom(InfiniteZone *root)
	{
		BoxZone *room = new BoxZone(Vector3D(10.0F, 10.0F, 4.0F));
		room->SetNodePosition(Point3D(0.0F, -5.0F, 0.0F));
		room->GetObject()->SetAmbientColor(ColorRGBA(0.05F, 0.05F, 0.05F, 1.0F));
		root->AppendSubnode(room);
		return (room);
	}

	uint32 ReadBrightness(const Point& p)
	{
		uint32 pixel = 0;
		TheGraphicsMgr->ReadImageBuffer({p.x, p.y, p.x + 1, p.y + 1}, &pixel, 1, {0, 0});
		return (Brightness(pixel & 0xFFFFFF));
	}

	// The brightness at two window points in one frame.
	void RenderYard(World *world, const Point& p1, const Point& p2, uint32 *b1, uint32 *b2)
	{
		TheGraphicsMgr->BeginFrame();
		world->BeginRendering();
		world->Render();
		world->EndRendering();
		*b1 = ReadBrightness(p1);
		*b2 = ReadBrightness(p2);
		TheGraphicsMgr->EndFrame();
	}
}

namespace
{
	// Sets the light shining from above at 45 degrees from +x and adds it; with a size, also a shadow space of it
	// centred over the origin from 1 m below the ground, as the light's shadow space.
	void AddSun(InfiniteZone *root, InfiniteLight *sun, const Point3D& position, const Vector3D *spaceSize)
	{
		const float h = 0.70710678F;
		sun->SetNodeTransform(Transform4D(Vector3D(h, 0.0F, -h), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(h, 0.0F, h), position));
		root->AppendSubnode(sun);
		if (spaceSize)
		{
			ShadowSpace *space = new ShadowSpace(*spaceSize);
			space->SetNodePosition(Point3D(spaceSize->x * -0.5F, spaceSize->y * -0.5F, -1.0F));
			root->AppendSubnode(space);
			sun->GetShadowSpaceConnector()->SetTarget(space);
		}
	}
}

// A box standing on a white ground under a point light: the ground behind the box, seen from the light, stays
// dark while ground a little farther from the light beside the box is lit; a light that casts no shadows
// lights both.
TEST_F(WorldPictureTest, PointLightCastsTheBoxsStencilShadowOnTheGround)
{
	FrustumCamera *camera;
	InfiniteZone *root = BuildYard(&camera);
	PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 15.0F);
	lamp->SetNodePosition(Point3D(4.0F, 0.5F, 3.0F));
	root->AppendSubnode(lamp);
	std::unique_ptr<World> world = StartYard(root, camera);

	// The light's ray over the box's top edge meets the ground at x = -4: (-2, 0.5) lies in the shadow, and
	// (-2, 4) is in the open.
	for (bool shadows : {true, false})
	{
		lamp->GetObject()->SetLightFlags((shadows) ? 0 : kLightShadowInhibit);
		uint32 shaded, open;
		RenderYard(world.get(), Project(camera, Point3D(-2.0F, 0.5F, 0.0F)), Project(camera, Point3D(-2.0F, 4.0F, 0.0F)), &shaded, &open);
		EXPECT_GT(open, 120U);
		if (shadows)
		{
			EXPECT_LT(shaded, 60U);
		}
		else
		{
			EXPECT_GT(shaded, open);
		}
	}
}

namespace
{
	// Notes the light's scissor and how many members it draws as each light pass draws.
	class LightPassWorld : public World
	{
		public:

			std::vector<Rect>	scissor;
			std::vector<int32>	litCount;

			explicit LightPassWorld(Zone *root) : World(root)
			{
			}

			void DrawLightRenderList(const Light *light, BorrowedList<Renderable> *list) override
			{
				GLint box[4] = {};
				glGetIntegerv(GL_SCISSOR_BOX, box);
				scissor.push_back({box[0], box[1], box[0] + box[2], box[1] + box[3]});
				litCount.push_back(list->GetElementCount());
				World::DrawLightRenderList(light, list);
			}
	};
}

// A plain box is drawn again in a lamp's pass only where a face of it turned toward the lamp shows: a lamp beyond
// the box leaves it out of the pass, one on the camera's side lights the face the camera sees.
TEST_F(WorldPictureTest, ALampBeyondAPlainBoxLeavesItOutOfItsPass)
{
	for (float x : {3.0F, -3.0F})
	{
		SCOPED_TRACE(x);
		FrustumCamera *camera;
		InfiniteZone *root = BuildYard(&camera, false);
		MaterialObject *material = NewWhiteMaterial();
		BoxGeometry *box = new BoxGeometry(Vector3D(1.0F, 1.0F, 2.0F));
		box->SetMaterialObject(0, material);
		material->Release();
		root->AppendSubnode(box);
		PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 15.0F);
		lamp->SetNodePosition(Point3D(x, 0.5F, 1.0F));
		root->AppendSubnode(lamp);
		std::unique_ptr<LightPassWorld> world = StartYard<LightPassWorld>(root, camera);

		uint32 face, ground;
		RenderYard(world.get(), Project(camera, Point3D(0.0F, 0.5F, 1.0F)), Project(camera, Point3D(-2.0F, 4.0F, 0.0F)), &face, &ground);
		ASSERT_EQ(world->litCount.size(), 1U);
		EXPECT_GT(ground, 60U);
		if (x > 0.0F)
		{
			EXPECT_EQ(world->litCount[0], 1);
			EXPECT_LT(face, 60U);
		}
		else
		{
			EXPECT_EQ(world->litCount[0], 2);
			EXPECT_GT(face, 120U);
		}
	}
}

namespace
{
	BoxGeometry *NewPlainBox(const Vector3D& size, const Point3D& position)
	{
		MaterialObject *material = NewWhiteMaterial();
		BoxGeometry *box = new BoxGeometry(size);
		box->SetMaterialObject(0, material);
		material->Release();
		box->SetNodePosition(position);
		return (box);
	}
}

// A lamp beside a low wall of plain boxes: the wall's shadow is drawn where it falls on lit ground beyond the
// wall, and not at all when nothing lit lies beyond it, since the wall hides what lies inside it.
TEST_F(WorldPictureTest, AWallsLampShadowIsDrawnOnlyWhereItFallsOnLitGround)
{
	for (bool beyond : {true, false})
	{
		SCOPED_TRACE(beyond);
		InfiniteZone *root = NewDimRoot();
		root->AppendSubnode(NewPlainBox(Vector3D(10.0F, 10.0F, 0.2F), Point3D(-10.0F, -4.5F, -0.2F)));
		if (beyond)
		{
			root->AppendSubnode(NewPlainBox(Vector3D(10.0F, 10.0F, 0.2F), Point3D(0.0F, -4.5F, -0.2F)));
		}

		root->AppendSubnode(NewPlainBox(Vector3D(0.5F, 10.0F, 1.0F), Point3D(0.0F, -4.5F, 0.0F)));
		PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 15.0F);
		lamp->SetNodePosition(Point3D(-3.0F, 0.5F, 1.5F));
		root->AppendSubnode(lamp);
		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(Point3D(-8.0F, 0.5F, 10.0F));
		camera->LookInDirection(Vector3D(10.0F, 0.0F, -10.0F).Normalize());
		root->AppendSubnode(camera);
		std::unique_ptr<World> world = StartYard(root, camera);

		// The ray over the wall's top meets the ground at x = 6: (2, 0.5) lies in the shadow.
		uint32 shaded, open;
		RenderYard(world.get(), Project(camera, Point3D(2.0F, 0.5F, 0.0F)), Project(camera, Point3D(-2.0F, 3.0F, 0.0F)), &shaded, &open);
		EXPECT_GT(open, 120U);
		if (beyond)
		{
			EXPECT_LT(shaded, 60U);
			EXPECT_GT(TheGraphicsMgr->GetRenderStatistic(kStatisticShadowCommands), 0);
		}
		else
		{
			EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticShadowCommands), 0);
		}
	}
}

// A room seen from outside through a window, its lamp's range holding the camera: the lamp's passes keep to the
// window's rectangle on the screen, and the wall seen through the window is lit all the same.
TEST_F(WorldPictureTest, LightOfARoomSeenThroughAWindowKeepsToTheWindow)
{
	InfiniteZone *root = NewDimRoot();

	// The window, 2 m square, is in the room's west side facing the camera.
	BoxZone *room = AddDimRoom(root);
	DirectPortal *window = new DirectPortal(Vector2D(2.0F, 2.0F));
	window->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(0.0F, -1.0F, 1.0F)));
	window->SetConnectedZone(room);
	root->AppendSubnode(window);

	MaterialObject *material = NewWhiteMaterial();
	room->AppendSubnode(NewShadowBox(Vector3D(1.0F, 10.0F, 4.0F), Point3D(8.0F, 0.0F, 0.0F), material));
	material->Release();
	PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 20.0F);
	lamp->SetNodePosition(Point3D(5.0F, 5.0F, 2.0F));
	room->AppendSubnode(lamp);

	FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
	camera->SetNodePosition(Point3D(-10.0F, 0.0F, 2.0F));
	camera->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
	root->AppendSubnode(camera);

	std::unique_ptr<LightPassWorld> world = StartYard<LightPassWorld>(root, camera);

	Point centre = Project(camera, Point3D(8.0F, 0.0F, 2.0F));
	uint32 brightness[2];
	for (bool on : {false, true})
	{
		(on) ? lamp->Enable() : lamp->Disable();
		world->scissor.clear();
		uint32 unused;
		RenderYard(world.get(), centre, centre, &brightness[on], &unused);
	}

	EXPECT_GT(brightness[1], brightness[0] + 100);

	// The window covers x 256 to 384 and y 176 to 304 of the 640 by 480 window.
	ASSERT_EQ(world->scissor.size(), 1U);
	const Rect& rect = world->scissor[0];
	EXPECT_GE(rect.left, 254);
	EXPECT_LE(rect.right, 386);
	EXPECT_GE(rect.bottom, 174);
	EXPECT_LE(rect.top, 306);
	EXPECT_LT(rect.left, centre.x);
	EXPECT_GT(rect.right, centre.x);
}

// A lamp in a room near its open doorway, seen from the yard outside: outside the room it lights only the ground
// it reaches through the doorway, so its passes keep below the doorway's top and to the ground beyond it, and
// that ground is lit all the same. Its range would reach high above the room.
TEST_F(WorldPictureTest, LightThroughADoorwayKeepsToWhatItReaches)
{
	InfiniteZone *root = NewDimRoot();

	// The doorway, 4 m wide and 2 m high, is in the room's west side. The ground outside is the root zone's; the
	// grounds cast no shadows.
	BoxZone *room = AddDimRoom(root);
	DirectPortal *doorway = new DirectPortal(Vector2D(4.0F, 2.0F));
	doorway->SetNodeTransform(Facing(Vector3D(0.0F, 1.0F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 3.0F, 0.0F)));
	doorway->SetConnectedZone(root);
	room->AppendSubnode(doorway);
	DirectPortal *entrance = new DirectPortal(Vector2D(4.0F, 2.0F));
	entrance->SetNodeTransform(Facing(Vector3D(0.0F, -1.0F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(0.0F, 2.0F, 0.0F)));
	entrance->SetConnectedZone(room);
	root->AppendSubnode(entrance);

	MaterialObject *material = NewWhiteMaterial();
	root->AppendSubnode(NewBoxMesh(Vector3D(20.0F, 20.0F, 0.2F), Point3D(-20.0F, -10.0F, -0.2F), material));
	room->AppendSubnode(NewBoxMesh(Vector3D(10.0F, 10.0F, 0.2F), Point3D(0.0F, 0.0F, -0.2F), material));
	room->AppendSubnode(NewShadowBox(Vector3D(10.0F, 0.2F, 4.0F), Point3D(0.0F, -0.2F, 0.0F), material));
	room->AppendSubnode(NewShadowBox(Vector3D(10.0F, 0.2F, 4.0F), Point3D(0.0F, 10.0F, 0.0F), material));
	room->AppendSubnode(NewShadowBox(Vector3D(0.2F, 10.0F, 4.0F), Point3D(10.0F, 0.0F, 0.0F), material));
	room->AppendSubnode(NewShadowBox(Vector3D(10.0F, 10.0F, 0.2F), Point3D(0.0F, 0.0F, 4.0F), material));
	room->AppendSubnode(NewShadowBox(Vector3D(0.2F, 10.0F, 2.0F), Point3D(-0.2F, 0.0F, 2.0F), material));
	room->AppendSubnode(NewShadowBox(Vector3D(0.2F, 3.0F, 2.0F), Point3D(-0.2F, 0.0F, 0.0F), material));
	room->AppendSubnode(NewShadowBox(Vector3D(0.2F, 3.0F, 2.0F), Point3D(-0.2F, 7.0F, 0.0F), material));
	material->Release();
	PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 8.0F);
	lamp->SetNodePosition(Point3D(2.0F, 5.0F, 1.0F));
	room->AppendSubnode(lamp);

	FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
	camera->SetNodePosition(Point3D(-12.0F, 0.0F, 3.0F));
	camera->LookInDirection(Vector3D(1.0F, 0.0F, -0.15F).Normalize());
	root->AppendSubnode(camera);

	std::unique_ptr<LightPassWorld> world = StartYard<LightPassWorld>(root, camera);

	// The ground a metre outside the doorway, and the room's floor seen through it.
	Point outside = Project(camera, Point3D(-1.0F, 0.0F, 0.0F));
	Point inside = Project(camera, Point3D(1.5F, 0.0F, 0.0F));
	uint32 brightness[2][2];
	for (bool on : {false, true})
	{
		(on) ? lamp->Enable() : lamp->Disable();
		world->scissor.clear();
		RenderYard(world.get(), outside, inside, &brightness[on][0], &brightness[on][1]);
	}

	EXPECT_GT(brightness[1][0], brightness[0][0] + 30);
	EXPECT_GT(brightness[1][1], brightness[0][1] + 60);

	// The scissor's rows count up from the bottom (its top member holds the lowest row, its bottom member the
	// highest), the projected points' down from the top: the doorway's top edge, and the top of the lamp's
	// range above it.
	ASSERT_EQ(world->scissor.size(), 1U);
	const Rect& rect = world->scissor[0];
	int32 doorwayTop = 480 - Project(camera, Point3D(0.0F, 0.0F, 2.0F)).y;
	int32 rangeTop = 480 - Project(camera, Point3D(2.0F, 0.0F, 9.0F)).y;
	EXPECT_GT(rangeTop, doorwayTop + 40);
	EXPECT_LE(rect.bottom, doorwayTop + 2);
	EXPECT_LT(rect.top, 480 - outside.y);
}

namespace
{
	// A time manager whose frames last exactly as long as the test says, for as long as it lives.
	class SteppedClock
	{
		private:

			static inline uint64 counter = 0;

			static uint64 Counter(void)
			{
				return (counter);
			}

		public:

			SteppedClock()
			{
				counter = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&Counter, 1000000);
				EXPECT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
			}

			~SteppedClock()
			{
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			void Tick(int32 ms)
			{
				counter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
			}
	};
}

// A cloth 2 m square lying flat 3 m above the ground, held along its edge at x = 1, under a point light beyond its
// other edge: its shadow first covers the ground under it, then, as the cloth swings down and hangs from its
// held edge, shrinks to the strip beyond the held edge. The shadow comes from the positions and face planes the
// cloth's controller writes, not from the flat mesh the cloth was built as.
TEST_F(WorldPictureTest, HangingClothCastsAStencilShadowThatFollowsItsMotion)
{
	SteppedClock clock;
	ASSERT_TRUE(TheTimeMgr);

	FrustumCamera *camera;
	InfiniteZone *root = BuildYard(&camera, false);
	camera->SetNodePosition(Point3D(0.5F, -9.0F, 9.0F));
	camera->LookInDirection(Vector3D(0.0F, 1.0F, -1.0F).Normalize());

	ClothGeometry *cloth = new ClothGeometry(Vector2D(2.0F, 2.0F), 9, 9);
	ClothGeometryObject *object = cloth->GetClothObject();
	object->SetAttachmentFlags(kClothEdge2);
	object->ResetFlexibility();
	ASSERT_TRUE(object->Build(cloth));
	MaterialObject *material = NewWhiteMaterial();
	cloth->SetMaterialObject(0, material);
	material->Release();
	cloth->SetNodePosition(Point3D(-1.0F, -1.0F, 3.0F));
	root->AppendSubnode(cloth);

	PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 20.0F);
	lamp->SetNodePosition(Point3D(-1.5F, 0.0F, 8.0F));
	root->AppendSubnode(lamp);
	std::unique_ptr<World> world = StartYard(root, camera);
	ClothController *controller = cloth->GetClothController();
	ASSERT_TRUE(controller);

	// Under the middle of the flat cloth; beyond the held edge, shaded flat and hanging; and in the open.
	const Point3D place[3] = {Point3D(0.2F, 0.3F, 0.0F), Point3D(2.0F, 0.3F, 0.0F), Point3D(0.2F, -3.5F, 0.0F)};
	auto render = [&](uint32 *brightness)
	{
		TheGraphicsMgr->BeginFrame();
		world->BeginRendering();
		world->Render();
		world->EndRendering();
		for (int32 k = 0; k < 3; k++)
		{
			brightness[k] = ReadBrightness(Project(camera, place[k]));
		}

		TheGraphicsMgr->EndFrame();
	};

	uint32 flat[3];
	render(flat);
	EXPECT_LT(flat[0], 60U);
	EXPECT_LT(flat[1], 60U);
	EXPECT_GT(flat[2], 120U);

	// Eight seconds of frames, each drawn as far as the cloth is concerned, let it swing down and settle.
	for (int32 frame = 0; frame < 400; frame++)
	{
		clock.Tick(20);
		world->Move();
		if (controller->GetControllerFlags() & Controller::kControllerUpdate)
		{
			controller->Update();
		}

		world->Update();
	}

	EXPECT_LT(controller->GetPositionArray()[0].z, -1.5F);

	uint32 hanging[3];
	render(hanging);
	EXPECT_GT(hanging[0], 120U);
	EXPECT_LT(hanging[1], 60U);
	EXPECT_GT(hanging[2], 120U);
}

// The same box under a depth light shining from above at 45 degrees from +x: the box's shadow in the light's
// shadow map darkens the ground from x = 0 to x = -2, and nothing beside it.
TEST_F(WorldPictureTest, DepthLightCastsTheBoxsShadowThroughItsShadowMap)
{
	FrustumCamera *camera;
	InfiniteZone *root = BuildYard(&camera);
	const Vector3D spaceSize(20.0F, 20.0F, 6.0F);
	DepthLight *sun = new DepthLight(ColorRGB(1.0F, 1.0F, 1.0F));
	sun->GetObject()->SetLightFlags(kLightShadowInhibit);
	AddSun(root, sun, Point3D(5.0F, 0.5F, 5.0F), &spaceSize);
	std::unique_ptr<World> world = StartYard(root, camera);
	ASSERT_TRUE(TheGraphicsMgr->ShadowMapPresent());

	uint32 shaded, open;
	RenderYard(world.get(), Project(camera, Point3D(-1.0F, 0.5F, 0.0F)), Project(camera, Point3D(-1.0F, 4.0F, 0.0F)), &shaded, &open);
	EXPECT_EQ(world->GetShadowMapLight(), sun);
	EXPECT_GT(open, 120U);
	EXPECT_LT(shaded * 2, open);
}

// The box under an infinite light from above at 45 degrees from +x, casting stencil shadow volumes: the ground
// from x = 0 to x = -2 behind the box stays dark and the ground beside it is lit, whether or not a shadow space
// bounds the volumes; without shadows both are lit.
TEST_F(WorldPictureTest, InfiniteLightCastsTheBoxsStencilShadowOnTheGround)
{
	for (bool bounded : {false, true})
	{
		SCOPED_TRACE(bounded);
		FrustumCamera *camera;
		InfiniteZone *root = BuildYard(&camera);
		const Vector3D spaceSize(20.0F, 20.0F, 6.0F);
		InfiniteLight *sun = new InfiniteLight(ColorRGB(1.0F, 1.0F, 1.0F));
		AddSun(root, sun, Point3D(5.0F, 0.5F, 5.0F), (bounded) ? &spaceSize : nullptr);
		std::unique_ptr<World> world = StartYard(root, camera);
		for (bool shadows : {true, false})
		{
			sun->GetObject()->SetLightFlags((shadows) ? 0 : kLightShadowInhibit);
			uint32 shaded, open;
			RenderYard(world.get(), Project(camera, Point3D(-1.0F, 0.5F, 0.0F)), Project(camera, Point3D(-1.0F, 4.0F, 0.0F)), &shaded, &open);
			EXPECT_GT(open, 120U);
			if (shadows)
			{
				EXPECT_LT(shaded * 2, open);
			}
			else
			{
				EXPECT_GE(shaded + 6, open);
			}
		}
	}
}

// The same box left out of the view: the camera may stand in its shadow, so its volume is counted by depth
// fail with its caps. Behind a lit shelf that hides the box, the volume and its caps lie wholly beyond the shelf
// and must cancel out; the ground in the box's shadow stays dark.
TEST_F(WorldPictureTest, AVolumeCountedByDepthFailShadowsOnlyWhatLiesInIt)
{
	FrustumCamera *camera;
	InfiniteZone *root = BuildYard(&camera, false);
	MaterialObject *material = NewWhiteMaterial();
	MeshGeometry *box = NewShadowBox(Vector3D(1.0F, 1.0F, 2.0F), Point3D(0.0F, 0.0F, 0.0F), material);
	box->SetExclusionFlags(kExcludeDirectView);
	root->AppendSubnode(box);
	root->AppendSubnode(NewBoxMesh(Vector3D(2.0F, 3.0F, 0.2F), Point3D(-5.0F, -1.0F, 5.8F), material));
	material->Release();
	AddSun(root, new InfiniteLight(ColorRGB(1.0F, 1.0F, 1.0F)), Point3D(5.0F, 0.5F, 5.0F), nullptr);
	std::unique_ptr<World> world = StartYard(root, camera);

	uint32 shelf, open, shaded, unused;
	RenderYard(world.get(), Project(camera, Point3D(-4.0F, 0.5F, 6.0F)), Project(camera, Point3D(-1.0F, 4.0F, 0.0F)), &shelf, &open);
	RenderYard(world.get(), Project(camera, Point3D(-1.0F, 0.5F, 0.0F)), Project(camera, Point3D(-1.0F, 4.0F, 0.0F)), &shaded, &unused);
	EXPECT_GT(open, 120U);
	EXPECT_GT(shelf * 2, open);
	EXPECT_LT(shaded * 2, open);
}

// A terrain floor held up above the ground casts into a depth light's shadow map: the patches the main view takes
// are the map's casters, and the ground below the light's rays past the floor's top is dark.
TEST_F(WorldPictureTest, TerrainCastsIntoADepthLightsShadowMap)
{
	FrustumCamera *camera;
	InfiniteZone *root = BuildYard(&camera);

	// A block 8 m square whose floor's top lies at 3.875 m over x 0 to 8, y -4 to 4; a coarse patch stands for the
	// fine ones only from afar. The box of the yard stands under it.
	MaterialObject *material = NewWhiteMaterial();
	Block *block = NewFloorBlock(2, ConstVector4D{1.0F, 1.0F, 1.0F, 1.0F});
	AddPatch(block, Coordinates(0, 0, 0), 1, ConstVector4D{1.0F, 1.0F, 1.0F, 1.0F});
	for (Node *node = block->GetFirstSubnode(); node; node = node->Next())
	{
		static_cast<Geometry *>(node)->SetMaterialObject(0, material);
	}

	material->Release();
	block->SetNodePosition(Point3D(0.0F, -4.0F, 2.0F));
	root->AppendSubnode(block);

	const Vector3D spaceSize(40.0F, 40.0F, 10.0F);
	DepthLight *sun = new DepthLight(ColorRGB(1.0F, 1.0F, 1.0F));
	sun->GetObject()->SetLightFlags(kLightShadowInhibit);
	AddSun(root, sun, Point3D(8.0F, 0.0F, 8.0F), &spaceSize);
	std::unique_ptr<World> world = StartYard(root, camera);
	ASSERT_TRUE(TheGraphicsMgr->ShadowMapPresent());

	// The floor's top edge at x = 0 throws its shadow to x = -3.875 on the ground; y = 5 lies beside the block.
	uint32 shaded, open;
	RenderYard(world.get(), Project(camera, Point3D(-3.0F, -2.0F, 0.0F)), Project(camera, Point3D(-3.0F, 5.0F, 0.0F)), &shaded, &open);
	EXPECT_EQ(world->GetShadowMapLight(), sun);
	EXPECT_GT(open, 120U);
	EXPECT_LT(shaded * 2, open);

	// The ground, the box and the four fine patches; the coarse patch is not taken this near the camera.
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterShadowCaster), 6U);
}

// Golden pictures of lit materials: three strips of ground, diffuse, specular and microfacet, under a point light
// in two places. Each picture is kept as the mean colour of each 16 by 16 block of the window, which allows for
// rounding in the rasteriser but not for a wrong term. KZ_WRITE_GOLDEN=1 writes them anew.
namespace
{
	constexpr int32 kBlock = 16;
	constexpr int32 kBlockTolerance = 6;

	std::string MakeBlocks(void)
	{
		int32 width = TheDisplayMgr->GetDisplayWidth();
		int32 height = TheDisplayMgr->GetDisplayHeight();
		std::vector<uint32> pixels(size_t(width) * size_t(height));
		TheGraphicsMgr->ReadImageBuffer({0, 0, width, height}, pixels.data(), width, {0, 0});

		std::ostringstream text;
		text << width / kBlock << " " << height / kBlock << "\n";
		for (int32 row = 0; row < height / kBlock; row++)
		{
			for (int32 column = 0; column < width / kBlock; column++)
			{
				uint32 sum[3] = {0, 0, 0};
				for (int32 y = 0; y < kBlock; y++)
				{
					for (int32 x = 0; x < kBlock; x++)
					{
						uint32 pixel = pixels[size_t(row * kBlock + y) * size_t(width) + size_t(column * kBlock + x)];
						for (int32 c = 0; c < 3; c++)
						{
							sum[c] += (pixel >> (c * 8)) & 0xFF;
						}
					}
				}

				char block[8];
				snprintf(block, sizeof(block), "%02X%02X%02X", sum[0] / (kBlock * kBlock), sum[1] / (kBlock * kBlock), sum[2] / (kBlock * kBlock));
				text << block;
			}

			text << "\n";
		}

		return (text.str());
	}

	// The number of blocks whose channels differ by more than the tolerance; -1 for pictures of other sizes.
	int32 CountDifferentBlocks(const std::string& a, const std::string& b)
	{
		std::istringstream sa(a);
		std::istringstream sb(b);
		std::string la, lb;
		std::getline(sa, la);
		std::getline(sb, lb);
		if (la != lb)
		{
			return (-1);
		}

		int32 count = 0;
		while ((std::getline(sa, la)) && (std::getline(sb, lb)))
		{
			for (size_t c = 0; (c + 6 <= la.size()) && (c + 6 <= lb.size()); c += 6)
			{
				for (size_t k = 0; k < 6; k += 2)
				{
					if (std::abs(std::stoi(la.substr(c + k, 2), nullptr, 16) - std::stoi(lb.substr(c + k, 2), nullptr, 16)) > kBlockTolerance)
					{
						count++;
						break;
					}
				}
			}
		}

		return (count);
	}
}

TEST_F(WorldPictureTest, LitMaterialsMatchTheirGoldenPicturesAndFollowTheLight)
{
	InfiniteZone *root = NewDimRoot();

	// Strips across the view, from the camera's left to its right: diffuse, specular, microfacet. They have no
	// edges, so they cast no shadows: an edgeless level's caps alone once darkened the strips behind them.
	MaterialObject *material[3] = {new MaterialObject, new MaterialObject, new MaterialObject};
	for (MaterialObject *m : material)
	{
		m->AddAttribute(new DiffuseAttribute(ColorRGBA(0.6F, 0.6F, 0.6F, 1.0F)));
	}

	material[1]->AddAttribute(new SpecularAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), 20.0F));
	material[2]->AddAttribute(new MicrofacetAttribute(ColorRGBA(1.0F, 0.8F, 0.6F, 1.0F), Vector2D(0.3F, 0.3F), 1.0F));
	for (int32 k = 0; k < 3; k++)
	{
		root->AppendSubnode(NewBoxMesh(Vector3D(12.0F, 4.0F, 0.2F), Point3D(-4.0F, 2.0F - 4.0F * (float) k, -0.2F), material[k]));
		material[k]->Release();
	}

	FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
	camera->SetNodePosition(Point3D(-8.0F, 0.0F, 8.0F));
	camera->LookInDirection(Vector3D(1.0F, 0.0F, -0.8F).Normalize());
	root->AppendSubnode(camera);

	PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 14.0F);
	root->AppendSubnode(lamp);
	std::unique_ptr<World> world = StartYard(root, camera);

	const Point3D place[2] = {Point3D(2.0F, 3.0F, 2.5F), Point3D(4.0F, -3.0F, 2.5F)};
	std::string picture[2];
	for (int32 k = 0; k < 2; k++)
	{
		lamp->SetNodePosition(place[k]);
		lamp->Invalidate();
		world->Update();

		TheGraphicsMgr->BeginFrame();
		world->BeginRendering();
		world->Render();
		world->EndRendering();
		picture[k] = MakeBlocks();
		TheGraphicsMgr->EndFrame();

		std::string path = std::string(KZ_GOLDEN_FOLDER) + "/LitMaterials" + std::to_string(k) + ".blocks";
		const char *write = getenv("KZ_WRITE_GOLDEN");
		if ((write) && (write[0] == '1'))
		{
			std::ofstream(path) << picture[k];
			continue;
		}

		std::ifstream file(path);
		std::stringstream golden;
		golden << file.rdbuf();
		ASSERT_FALSE(golden.str().empty()) << path;
		EXPECT_EQ(CountDifferentBlocks(golden.str(), picture[k]), 0) << path;
	}

	// Moving the light changes the picture over a good part of the window.
	EXPECT_GT(CountDifferentBlocks(picture[0], picture[1]), 100);
}
