#include "FileBytes.h"
#include "TreeKinds.h"

#include "core/Engine.h"
#include "devices/SoundMgr.h"
#include "geometry/Geometry.h"
#include "geometry/GeometryObject.h"
#include "support/TestSupport.h"
#include "world/Camera.h"
#include "world/Marker.h"
#include "world/Portal.h"
#include "world/Skybox.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kz;
using KzTest::Bytes;
using KzTest::ReadBytes;
using KzTest::WriteBytes;
using KzTest::TestNode;
using KzTest::TestObject;
using KzTest::TreeKindCounts;

namespace
{
	// The nodes of a small world, by name, once it is loaded.
	struct SmallWorld
	{
		Zone		*root;
		Zone		*room;
		Zone		*hall;
		Portal		*door;
		Marker		*marker;
		TestNode	*thing;
	};

	const ColorRGBA kClearColor(0.25F, 0.5F, 0.75F, 1.0F);

	// root (infinite zone, clear colour) -- room (box zone) -- door (direct portal into the hall), marker, thing
	//                                    -- hall (box zone)
	// thing carries a controller of index 4, so the file holds 5 controllers.
	InfiniteZone *BuildSmallWorld(void)
	{
		InfiniteZone *root = new InfiniteZone;
		ZoneObject *rootObject = new InfiniteZoneObject;
		root->SetObject(rootObject);
		rootObject->Release();
		root->AddProperty(new ClearProperty(kClearColor));

		BoxZone *room = new BoxZone(Vector3D(4.0F, 4.0F, 3.0F));
		BoxZone *hall = new BoxZone(Vector3D(8.0F, 2.0F, 3.0F));
		hall->SetNodePosition(Point3D(4.0F, 0.0F, 0.0F));
		root->AppendSubnode(room);
		root->AppendSubnode(hall);

		DirectPortal *door = new DirectPortal(Vector2D(1.0F, 2.0F));
		door->SetConnectedZone(hall);
		room->AppendSubnode(door);
		room->AppendSubnode(new ConnectionMarker);

		TestNode *thing = new TestNode(7);
		TestObject *object = new TestObject(70);
		thing->SetObject(object);
		object->Release();
		Controller *controller = new Controller('TCTL');
		controller->SetControllerIndex(4);
		thing->SetController(controller);
		room->AppendSubnode(thing);
		return (root);
	}

	SmallWorld FindSmallWorld(World *world)
	{
		SmallWorld small{};
		small.root = world->GetRootNode();
		small.room = static_cast<Zone *>(small.root->GetFirstSubnode());
		small.hall = static_cast<Zone *>(small.room->Next());
		for (Node *node = small.room->GetFirstSubnode(); node; node = node->Next())
		{
			switch (node->GetNodeType())
			{
				case kNodePortal:
					small.door = static_cast<Portal *>(node);
					break;
				case kNodeMarker:
					small.marker = static_cast<Marker *>(node);
					break;
				case 'TNOD':
					small.thing = static_cast<TestNode *>(node);
					break;
			}
		}

		return (small);
	}

	// A geometry with a unit bounding sphere about its origin.
	class TestGeometry : public Geometry
	{
		public:

			float	boundingRadius = 1.0F;

			TestGeometry() : Geometry('MESH')
			{
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->center.Set(0.0F, 0.0F, 0.0F);
				sphere->radius = boundingRadius;
				return (true);
			}
	};

	// A camera that steers itself each frame.
	class SteeringCamera : public FrustumCamera
	{
		public:

			int		moveCount = 0;

			SteeringCamera() : FrustumCamera(2.0F, 1.0F)
			{
			}

			void Move(void) override
			{
				moveCount++;
			}
	};

	// The application's own world kind, as a game installs it.
	class GameWorld : public World
	{
		public:

			static inline int	liveWorlds = 0;
			int					updateCount = 0;

			explicit GameWorld(const char *name) : World(name)
			{
				liveWorlds++;
			}

			~GameWorld() override
			{
				liveWorlds--;
			}

			void Update(void) override
			{
				World::Update();
				updateCount++;
			}

			static World *Construct(const char *name, void *cookie)
			{
				(*static_cast<int *>(cookie))++;
				return (new GameWorld(name));
			}
	};

	// Worlds live in "Data/Worlds" and saved games in "Save" of a fresh working folder.
	class WorldTest : public testing::Test
	{
		protected:

			KzTest::TreeKindConstructors	constructors;
			std::string						folder;
			std::string						previousFolder;

			void SetUp(void) override
			{
				TreeKindCounts::liveNodes = 0;
				TreeKindCounts::liveObjects = 0;
				folder = KzTest::MakeTemporaryFolder("world");
				ASSERT_FALSE(folder.empty());
				std::filesystem::create_directories(folder + "/Data/Worlds");
				previousFolder = std::filesystem::current_path().string();
				ASSERT_EQ(chdir(folder.c_str()), 0);
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);

				Node *root = BuildSmallWorld();
				ASSERT_EQ(root->SaveTree("Data/Worlds/small.wld", 0), kEngineOkay);
				delete root;
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				EXPECT_EQ(TreeKindCounts::liveNodes, 0);
				EXPECT_EQ(TreeKindCounts::liveObjects, 0);
				std::error_code code;
				std::filesystem::remove_all(folder, code);
			}
	};
}

TEST_F(WorldTest, LoadedWorldIsPreprocessedAndUnloadsWhole)
{
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();
	ASSERT_TRUE(world);
	EXPECT_STREQ(world->GetWorldName(), "small");
	SmallWorld small = FindSmallWorld(world);
	ASSERT_TRUE(small.door && small.marker && small.thing);

	// The zones know their subzones, portals and markers; every node knows its world.
	ASSERT_EQ(small.root->GetSubzoneList()->GetElementCount(), 2);
	EXPECT_EQ(small.root->GetSubzoneList()->First()->GetNode(), small.room);
	ASSERT_EQ(small.room->GetPortalList()->GetElementCount(), 1);
	EXPECT_EQ(small.room->GetPortalList()->First()->GetNode(), small.door);
	EXPECT_EQ(small.door->GetConnectedZone(), small.hall);
	ASSERT_EQ(small.room->GetMarkerList()->GetElementCount(), 1);
	EXPECT_EQ(small.room->GetMarkerList()->First()->GetMarker(), small.marker);
	for (Node *node = small.root; node; node = small.root->GetNextNode(node))
	{
		EXPECT_EQ(node->GetWorld(), world);
	}

	// Transforms and bounds are ready.
	EXPECT_EQ(small.hall->GetWorldPosition(), Point3D(4.0F, 0.0F, 0.0F));
	EXPECT_TRUE(small.room->GetBoundingSphere());

	// The root's clear colour, no skybox, and the table of the file's five controllers, where only the thing's
	// controller took its stored index.
	EXPECT_TRUE(world->GetWorldFlags() & kWorldClearColor);
	ASSERT_TRUE(world->GetClearColor());
	EXPECT_EQ(*world->GetClearColor(), kClearColor);
	EXPECT_EQ(world->GetSkyboxNode(), nullptr);
	EXPECT_EQ(world->GetControllerCount(), 5);
	EXPECT_EQ(world->GetLoadedControllerCount(), 5);
	for (int32 i = -1; i <= 5; i++)
	{
		EXPECT_EQ(world->GetController(i), (i == 4) ? small.thing->GetController() : nullptr) << i;
	}

	EXPECT_FLOAT_EQ(world->GetFrameInterval(), 16.666666F);
	EXPECT_EQ(world->GetCamera(), nullptr);

	// The distances come from the engine's variables; a missing one sets no limit.
	EXPECT_EQ(world->GetMaxLightingDistance(), K::infinity);

	TheWorldMgr->UnloadWorld();
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	EXPECT_EQ(TreeKindCounts::liveNodes, 0);
	EXPECT_EQ(TreeKindCounts::liveObjects, 0);
}

TEST_F(WorldTest, DistancesComeFromTheEngineVariables)
{
	TheEngine->InitVariable("maxLightingDistance", "120");
	TheEngine->InitVariable("maxShadowDistance", "80.5");
	TheEngine->InitVariable("maxSoftShadowDistance", "20");
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();
	EXPECT_FLOAT_EQ(world->GetMaxLightingDistance(), 120.0F);
	EXPECT_FLOAT_EQ(world->GetMaxShadowDistance(), 80.5F);
	EXPECT_FLOAT_EQ(world->GetMaxSoftShadowDistance(), 20.0F);
}

TEST_F(WorldTest, BadOrMissingWorldGivesTheWorldErrorAndNoWorld)
{
	Bytes good = ReadBytes("Data/Worlds/small.wld");

	// A tree whose root is not a zone cannot be a world.
	Node plain;
	ASSERT_EQ(plain.SaveTree("Data/Worlds/plain.wld", 0), kEngineOkay);

	// A controller count no world could hold, and one far beyond what this file holds.
	Bytes huge(good);
	const uint32 count = 0x7FFFFFF0;
	memcpy(&huge[8], &count, 4);
	WriteBytes("Data/Worlds/huge.wld", huge);
	Bytes many(good);
	const uint32 manyCount = 1U << 20;
	memcpy(&many[8], &manyCount, 4);
	WriteBytes("Data/Worlds/many.wld", many);

	WriteBytes("Data/Worlds/cut.wld", Bytes(good.begin(), good.begin() + (long) good.size() / 2));
	Bytes damaged(good);
	damaged[24] ^= 0x5A;
	WriteBytes("Data/Worlds/damaged.wld", damaged);

	// A world file outside the data folder must not be reachable by its path.
	WriteBytes("escape.wld", good);

	const std::string longName(200, 's');
	const char *const kNames[] =
	{
		"missing", "plain", "huge", "many", "cut", "damaged", "../escape", "/escape", "", "Worlds\\small", longName.c_str()
	};

	for (const char *name : kNames)
	{
		ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
		EXPECT_EQ(TheWorldMgr->LoadWorld(name), kWorldLoadFailed) << name;
		EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr) << name;
		EXPECT_EQ(TreeKindCounts::liveNodes, 0) << name;
		EXPECT_EQ(TreeKindCounts::liveObjects, 0) << name;
	}

	// Every prefix of the file is refused or read whole, never half.
	for (size_t size = 0; size < good.size(); size += 7)
	{
		WriteBytes("Data/Worlds/prefix.wld", Bytes(good.begin(), good.begin() + (long) size));
		EXPECT_EQ(TheWorldMgr->LoadWorld("prefix"), kWorldLoadFailed) << size;
		EXPECT_EQ(TreeKindCounts::liveNodes, 0) << size;
	}
}

TEST_F(WorldTest, ApplicationBuildsItsOwnWorlds)
{
	int constructed = 0;
	TheWorldMgr->SetWorldConstructor(&GameWorld::Construct, &constructed);
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	EXPECT_EQ(constructed, 1);
	EXPECT_EQ(GameWorld::liveWorlds, 1);

	GameWorld *world = static_cast<GameWorld *>(TheWorldMgr->GetWorld());
	TheWorldMgr->WorldTask();
	EXPECT_EQ(world->updateCount, 1);

	// A world of the application's kind that fails is deleted like any other.
	EXPECT_EQ(TheWorldMgr->LoadWorld("missing"), kWorldLoadFailed);
	EXPECT_EQ(constructed, 2);
	EXPECT_EQ(GameWorld::liveWorlds, 0);

	// An application that cannot make a world gets the world error.
	TheWorldMgr->SetWorldConstructor([](const char *, void *) -> World * { return (nullptr); });
	EXPECT_EQ(TheWorldMgr->LoadWorld("small"), kWorldLoadFailed);
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	TheWorldMgr->SetWorldConstructor(nullptr);
}

TEST_F(WorldTest, SavedGameRestoresOverTheLoadedOrAnotherWorld)
{
	// Without a world nothing is saved.
	EXPECT_NE(TheWorldMgr->SaveDeltaWorld("empty"), kEngineOkay);
	EXPECT_FALSE(std::filesystem::exists("Save/empty.sav"));

	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	SmallWorld small = FindSmallWorld(TheWorldMgr->GetWorld());
	TestObject *changed = static_cast<TestObject *>(small.thing->GetObject());
	changed->value = 71;
	changed->SetModifiedFlag(true);
	Object *roomObject = small.room->GetObject();

	// The first save makes the folder.
	ASSERT_EQ(TheWorldMgr->SaveDeltaWorld("slot"), kEngineOkay);
	ASSERT_TRUE(std::filesystem::exists("Save/slot.sav"));

	// Over the loaded base world: its unchanged objects are used again, and the old world is gone.
	ASSERT_EQ(TheWorldMgr->RestoreDeltaWorld("slot"), kEngineOkay);
	World *restored = TheWorldMgr->GetWorld();
	ASSERT_TRUE(restored);
	EXPECT_STREQ(restored->GetWorldName(), "small");
	EXPECT_TRUE(restored->GetWorldFlags() & kWorldRestore);
	EXPECT_EQ(restored->GetPreviousWorld(), nullptr);
	small = FindSmallWorld(restored);
	ASSERT_TRUE(small.thing);
	EXPECT_EQ(small.room->GetObject(), roomObject);
	EXPECT_EQ(static_cast<TestObject *>(small.thing->GetObject())->value, 71);
	EXPECT_EQ(restored->GetControllerCount(), 5);
	ASSERT_EQ(small.room->GetPortalList()->GetElementCount(), 1);
	EXPECT_EQ(small.door->GetConnectedZone(), small.hall);
	EXPECT_EQ(small.thing->GetWorld(), restored);

	// With no world loaded, everything comes from the base world's file.
	TheWorldMgr->UnloadWorld();
	ASSERT_EQ(TheWorldMgr->RestoreDeltaWorld("slot"), kEngineOkay);
	small = FindSmallWorld(TheWorldMgr->GetWorld());
	ASSERT_TRUE(small.thing);
	EXPECT_EQ(static_cast<TestObject *>(small.thing->GetObject())->value, 71);

	// A save that is refused, missing or damaged leaves the running world as it was.
	Bytes save = ReadBytes("Save/slot.sav");
	WriteBytes("Save/cut.sav", Bytes(save.begin(), save.end() - 9));
	Bytes badBase(save);
	badBase[24] ^= 0x5A;
	WriteBytes("Save/badbase.sav", badBase);
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *running = TheWorldMgr->GetWorld();
	int32 liveNodes = TreeKindCounts::liveNodes;
	int32 liveObjects = TreeKindCounts::liveObjects;
	for (const char *name : {"../slot", "/slot", "", "missing", "cut", "badbase"})
	{
		EXPECT_EQ(TheWorldMgr->RestoreDeltaWorld(name), kWorldLoadFailed) << name;
		EXPECT_EQ(TheWorldMgr->GetWorld(), running) << name;
		EXPECT_EQ(running->GetPreviousWorld(), nullptr) << name;
		EXPECT_EQ(TreeKindCounts::liveNodes, liveNodes) << name;
		EXPECT_EQ(TreeKindCounts::liveObjects, liveObjects) << name;
	}

	EXPECT_NE(TheWorldMgr->SaveDeltaWorld("../slot"), kEngineOkay);
	small = FindSmallWorld(running);
	ASSERT_TRUE(small.thing);
	EXPECT_EQ(small.thing->GetWorld(), running);
	running->Move();
	running->Update();

	// Still restorable afterwards, and a failed restore without a world leaves none.
	ASSERT_EQ(TheWorldMgr->RestoreDeltaWorld("slot"), kEngineOkay);
	TheWorldMgr->UnloadWorld();
	EXPECT_EQ(TheWorldMgr->RestoreDeltaWorld("cut"), kWorldLoadFailed);
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	EXPECT_EQ(TreeKindCounts::liveNodes, 0);
	EXPECT_EQ(TreeKindCounts::liveObjects, 0);
}

TEST_F(WorldTest, ControllerTableReusesOnlyIndicesBeyondTheFile)
{
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();
	ASSERT_EQ(world->GetControllerCount(), 5);

	EXPECT_EQ(world->NewControllerIndex(), 5);
	EXPECT_EQ(world->NewControllerIndex(), 6);

	// An awake controller joins the moving list; a generic one starts asleep and does not.
	Controller fifth('TCTL');
	fifth.SetControllerIndex(5);
	world->AddController(&fifth);
	EXPECT_EQ(world->GetController(5), &fifth);
	EXPECT_EQ(fifth.GetOwningList(), world->GetMovingControllerList());

	Controller second;
	second.SetControllerIndex(2);
	world->AddController(&second);
	EXPECT_EQ(world->GetController(2), &second);
	EXPECT_EQ(second.GetOwningList(), nullptr);

	// Freed indices come back oldest first; those of the file never do.
	world->RemoveController(&fifth);
	EXPECT_EQ(world->GetController(5), nullptr);
	EXPECT_EQ(fifth.GetOwningList(), nullptr);
	world->RemoveController(&second);
	EXPECT_EQ(world->GetController(2), nullptr);
	EXPECT_EQ(world->NewControllerIndex(), 5);
	EXPECT_EQ(world->NewControllerIndex(), 7);

	// A controller beyond the table grows it, with empty entries between; one without an index gets the next.
	Controller ninth('TCTL');
	ninth.SetControllerIndex(9);
	world->AddController(&ninth);
	EXPECT_EQ(world->GetControllerCount(), 10);
	EXPECT_EQ(world->GetController(8), nullptr);
	EXPECT_EQ(world->GetController(9), &ninth);

	Controller fresh('TCTL');
	world->AddController(&fresh);
	EXPECT_EQ(fresh.GetControllerIndex(), 10);
	EXPECT_EQ(world->GetController(10), &fresh);

	world->RemoveController(&ninth);
	world->RemoveController(&fresh);
	EXPECT_EQ(world->NewControllerIndex(), 9);
	EXPECT_EQ(world->NewControllerIndex(), 10);
	EXPECT_EQ(world->NewControllerIndex(), 11);

	// A controller added at a free index takes it off the free list, so it is never handed out twice.
	world->AddController(&ninth);
	world->AddController(&fresh);
	world->RemoveController(&ninth);
	world->RemoveController(&fresh);
	Controller returning('TCTL');
	returning.SetControllerIndex(10);
	world->AddController(&returning);
	EXPECT_EQ(world->GetController(10), &returning);
	EXPECT_EQ(world->NewControllerIndex(), 9);
	EXPECT_EQ(world->NewControllerIndex(), 12);

	// An index that another controller holds is refused, and the holder keeps it.
	Controller intruder('TCTL');
	intruder.SetControllerIndex(10);
	world->AddController(&intruder);
	EXPECT_EQ(world->GetController(10), &returning);
	EXPECT_EQ(intruder.GetOwningList(), nullptr);
	world->RemoveController(&intruder);
	EXPECT_EQ(world->GetController(10), &returning);
	world->RemoveController(&returning);
}

TEST_F(WorldTest, WorldFromAGivenRootLoadsNothing)
{
	InfiniteZone *root = new InfiniteZone;
	Skybox *skybox = new Skybox(8, 0);
	root->AppendSubnode(new Node);
	root->AppendSubnode(skybox);
	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	EXPECT_STREQ(world.GetWorldName(), "");
	EXPECT_EQ(world.GetRootNode(), root);
	EXPECT_EQ(world.GetSkyboxNode(), skybox);
	EXPECT_EQ(world.GetClearColor(), nullptr);
	EXPECT_FALSE(world.GetWorldFlags() & kWorldClearColor);
	EXPECT_EQ(world.GetLoadedControllerCount(), 0);
	EXPECT_EQ(world.GetControllerCount(), 0);
	EXPECT_EQ(world.NewControllerIndex(), 0);
	EXPECT_EQ(skybox->GetWorld(), &world);
}

TEST_F(WorldTest, AClearColourFlagWithoutItsPropertyClearsDepthOnly)
{
	// Made with the flag but without a 'CLER' property: there is no colour to copy, before or after
	// preprocessing.
	World world(new InfiniteZone, kWorldClearColor);
	SteeringCamera *camera = new SteeringCamera;
	FrustumCameraObject *object = static_cast<FrustumCameraObject *>(camera->GetObject());
	world.GetRootNode()->AppendSubnode(camera);
	world.SetCamera(camera);
	EXPECT_EQ(object->GetClearFlags(), 6U);

	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	EXPECT_FALSE(world.GetWorldFlags() & kWorldClearColor);
	world.SetCamera(camera);
	EXPECT_EQ(object->GetClearFlags(), 6U);

	// The change is known until the next Move.
	EXPECT_TRUE(world.CameraChanged());
	world.Move();
	EXPECT_FALSE(world.CameraChanged());
}

TEST_F(WorldTest, TasksRunWithAndWithoutAWorld)
{
	// Nothing to move or render.
	TheWorldMgr->WorldTask();
	TheWorldMgr->RenderTask();

	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();

	int calls = 0;
	WorldCallback counter([](WorldCallback *, void *cookie) { (*static_cast<int *>(cookie))++; }, &calls);
	WorldCallback empty(nullptr, nullptr);
	world->AddWorldCallback(&counter);

	// A callback that removes itself when it runs: the walk has taken the next one already.
	world->AddWorldCallback(new WorldCallback([](WorldCallback *callback, void *cookie) { (*static_cast<int *>(cookie)) += 10; delete callback; }, &calls));
	world->AddWorldCallback(&empty);

	// A moved node is placed again by the task's updates.
	SmallWorld small = FindSmallWorld(world);
	small.hall->SetNodePosition(Point3D(6.0F, 0.0F, 0.0F));
	small.hall->Invalidate();

	TheWorldMgr->WorldTask();
	EXPECT_EQ(calls, 11);
	EXPECT_EQ(small.hall->GetWorldPosition(), Point3D(6.0F, 0.0F, 0.0F));
	TheWorldMgr->WorldTask();
	EXPECT_EQ(calls, 12);

	// The render task asks for the listener unless the world keeps the listener to itself.
	TheWorldMgr->RenderTask();
	EXPECT_EQ(world->GetListenerUpdatePending(), 1U);

	// Paused, the world is still updated, and the first five counters read zero; the others stay.
	TestGeometry geometry;
	geometry.Update();
	FrustumCamera camera(2.0F, 0.75F);
	world->ProcessGeometry(&geometry, &camera);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterVisibleGeometry), 1U);

	world->SetWorldFlags(world->GetWorldFlags() | kWorldPaused);
	TheWorldMgr->WorldTask();
	EXPECT_EQ(calls, 13);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterVisibleGeometry), 1U);

	world->SetWorldFlags(world->GetWorldFlags() & ~kWorldPaused);
	TheWorldMgr->WorldTask();
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterVisibleGeometry), 0U);

	counter.Detach();
	empty.Detach();
}

TEST_F(WorldTest, CameraTakesTheWorldsSettingsAndTheDisplay)
{
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();

	SteeringCamera *camera = new SteeringCamera;
	FrustumCameraObject *object = static_cast<FrustumCameraObject *>(camera->GetObject());
	world->GetRootNode()->AppendSubnode(camera);

	world->SetCamera(camera);
	EXPECT_EQ(world->GetCamera(), camera);
	EXPECT_EQ(camera->GetWorld(), world);
	EXPECT_EQ(object->GetClearFlags(), 7U);
	EXPECT_EQ(object->GetClearColor(), kClearColor);
	EXPECT_FLOAT_EQ(object->GetNearDepth(), 0.1F);
	EXPECT_FLOAT_EQ(object->GetFarDepth(), 500.0F);
	EXPECT_EQ(object->GetProjectionFlags(), 1U);

	// The view follows the display unless the world fixes it.
	world->SetDisplaySize(800, 600);
	world->Update();
	EXPECT_EQ(camera->moveCount, 1);
	EXPECT_EQ(object->GetViewRect().right, 800);
	EXPECT_EQ(object->GetViewRect().bottom, 600);
	EXPECT_FLOAT_EQ(object->GetAspectRatio(), 0.75F);

	world->SetWorldFlags(world->GetWorldFlags() | kWorldFixedView);
	world->SetDisplaySize(1024, 512);
	world->Update();
	EXPECT_EQ(object->GetViewRect().right, 800);

	// The first move after the change keeps the counters; the next clears them.
	TestGeometry geometry;
	geometry.Update();
	world->ProcessGeometry(&geometry, camera);
	world->Move();
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterVisibleGeometry), 1U);
	world->Move();
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterVisibleGeometry), 0U);

	// A camera that dies leaves the world without one.
	delete camera;
	EXPECT_EQ(world->GetCamera(), nullptr);
	world->Update();
}

TEST_F(WorldTest, SoundListenerFollowsTheCameraUnlessTheWorldKeepsIt)
{
	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();

	FrustumCamera *camera = new FrustumCamera(2.0F, 1.0F);
	world->GetRootNode()->AppendSubnode(camera);

	world->SetCamera(camera);
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), camera);
	world->SetCamera(nullptr);
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), nullptr);

	world->SetWorldFlags(world->GetWorldFlags() | kWorldListenerInhibit);
	world->SetCamera(camera);
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), nullptr);
	TheWorldMgr->RenderTask();
	EXPECT_EQ(world->GetListenerUpdatePending(), 0U);

	// A world that goes lets go of the listener.
	world->SetWorldFlags(world->GetWorldFlags() & ~kWorldListenerInhibit);
	world->SetCamera(camera);
	TheWorldMgr->UnloadWorld();
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), nullptr);
	Manager<SoundMgr>::Delete();
}

TEST_F(WorldTest, ADeletedCameraStopsBeingTheSoundListener)
{
	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);
	ASSERT_EQ(TheWorldMgr->LoadWorld("small"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();
	Zone *root = world->GetRootNode();

	FrustumCamera *camera = new FrustumCamera(2.0F, 1.0F);
	root->AppendSubnode(camera);
	world->SetCamera(camera);
	delete camera;
	EXPECT_EQ(world->GetCamera(), nullptr);
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), nullptr);

	// A camera that was replaced is no longer the listener, so its death leaves the new one in place.
	FrustumCamera *first = new FrustumCamera(2.0F, 1.0F);
	FrustumCamera *second = new FrustumCamera(2.0F, 1.0F);
	root->AppendSubnode(first);
	root->AppendSubnode(second);
	world->SetCamera(first);
	world->SetCamera(second);
	delete first;
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), second);

	// A world that keeps its hands off the listener leaves someone else's in place when its camera dies.
	world->SetCamera(nullptr);
	world->SetWorldFlags(world->GetWorldFlags() | kWorldListenerInhibit);
	TheSoundMgr->SetListenerTransform(second);
	FrustumCamera *third = new FrustumCamera(2.0F, 1.0F);
	root->AppendSubnode(third);
	world->SetCamera(third);
	delete third;
	EXPECT_EQ(TheSoundMgr->GetListenerTransform(), second);
	TheSoundMgr->SetListenerTransform(nullptr);

	TheWorldMgr->UnloadWorld();
	Manager<SoundMgr>::Delete();
}

TEST_F(WorldTest, LevelOfDetailFollowsTheProjectedSize)
{
	World world(new InfiniteZone);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);

	FrustumCamera camera(2.0F, 0.75F);
	camera.Update();

	struct Case
	{
		const char	*name;
		float		distance;
		int32		minLevel;
		bool		blending;
		int32		level;
		int32		blendLevel;
		float		blendFactor;
		float		radius = 1.0F;
	};

	// With focal length 2 and radius 1 the level is the integer part of ln(d / 2) - 1.5, at most 2.
	const Case kCases[] =
	{
		{"near", 20.0F, 0, false, 0, 0, 1.0F},
		{"middle", 30.0F, 0, false, 1, 0, 1.0F},
		{"far", 100.0F, 0, false, 2, 0, 1.0F},
		{"beyond the last level", 100000.0F, 0, false, 2, 0, 1.0F},
		{"raised minimum", 20.0F, 1, false, 1, 0, 1.0F},
		{"at the camera", 0.0F, 1, true, 1, 0, 1.0F},
		{"blended far", 20.0F, 0, true, 0, 1, 0.0F},
		{"blended near", 2.0F * std::exp(-0.75F), 0, true, 0, 0, 0.75F},

		// A point of a geometry (a file may give a radius of 0) has no projected size: the coarsest level.
		{"no radius", 20.0F, 0, true, 2, 1, 0.0F, 0.0F},
		{"radius not a number", 20.0F, 0, true, 2, 1, 0.0F, std::nanf("")},
		{"endless radius", 20.0F, 1, true, 1, 0, 1.0F, INFINITY}
	};

	std::vector<std::unique_ptr<TestGeometry>> reported;
	for (const Case& c : kCases)
	{
		GeometryObject *object = new GeometryObject('MESH', 3);
		object->SetGeometryFlags((c.blending) ? (uint32) kGeometryLevelBlend : 0U);
		reported.emplace_back(new TestGeometry);
		TestGeometry& geometry = *reported.back();
		geometry.boundingRadius = c.radius;
		geometry.SetObject(object);
		object->Release();
		geometry.SetMinGeometryLevel(c.minLevel);
		geometry.SelectGeometryLevel(2);
		geometry.SetBlendLevel(1, 0.5F);
		geometry.SetNodePosition(Point3D(c.distance, 0.0F, 0.0F));
		geometry.Update();

		world.ProcessGeometry(&geometry, &camera);
		EXPECT_EQ(geometry.GetGeometryLevel(), c.level) << c.name;
		if (c.blending)
		{
			EXPECT_EQ(geometry.GetBlendLevel(), c.blendLevel) << c.name;
			EXPECT_NEAR(geometry.GetBlendFactor(), c.blendFactor, 1.0e-5F) << c.name;
		}
	}

	// Each report is kept and counted under the level the geometry had.
	const uint32 count = sizeof(kCases) / sizeof(kCases[0]);
	EXPECT_EQ(world.GetVisibleGeometryList()->GetElementCount(), (int32) count);
	EXPECT_EQ(world.GetVisibleGeometryList()->First(), reported.front().get());
	EXPECT_EQ(world.GetWorldCounter(kWorldCounterVisibleGeometry), count);
	EXPECT_EQ(world.GetWorldCounter(kWorldCounterGeometryLevel2), count);
	world.ClearVisibleGeometry();
	EXPECT_TRUE(world.GetVisibleGeometryList()->Empty());
}

namespace
{
	// Lets the test reach the line and plane functions of the light code.
	struct LineWorld : World
	{
		using World::CalculateIntersectionLine;
		using World::CalculateLinePointPlane;
		using World::CalculateLineDirectionPlane;
	};
}

TEST(WorldLineTest, PlanesThroughTheLineOfTwoPlanesHoldIt)
{
	// x = 1 and y = 2 meet in the vertical line through (1, 2, 0).
	const Vector4D p(1.0F, 0.0F, 0.0F, -1.0F);
	const Vector4D q(0.0F, 1.0F, 0.0F, -2.0F);
	WorldLine line = LineWorld::CalculateIntersectionLine(p, q);
	EXPECT_FLOAT_EQ(Magnitude(Cross(line.direction, Vector3D(0.0F, 0.0F, 1.0F))), 0.0F);

	const Point3D onLine[2] = {Point3D(1.0F, 2.0F, 0.0F), Point3D(1.0F, 2.0F, 7.0F)};
	const Point3D point(5.0F, -3.0F, 4.0F);
	Vector4D throughPoint = LineWorld::CalculateLinePointPlane(line, point);
	EXPECT_GT(Magnitude(throughPoint.GetVector3D()), 0.0F);
	EXPECT_NEAR(Dot(throughPoint, point), 0.0F, 1.0e-4F);

	const Vector3D along(1.0F, 1.0F, 0.0F);
	Vector4D parallel = LineWorld::CalculateLineDirectionPlane(line, along);
	EXPECT_GT(Magnitude(parallel.GetVector3D()), 0.0F);
	EXPECT_NEAR(Dot(parallel.GetVector3D(), along), 0.0F, 1.0e-5F);

	for (const Point3D& x : onLine)
	{
		EXPECT_NEAR(Dot(throughPoint, x), 0.0F, 1.0e-4F);
		EXPECT_NEAR(Dot(parallel, x), 0.0F, 1.0e-4F);
	}
}
