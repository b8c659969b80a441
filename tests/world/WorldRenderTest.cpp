#include "devices/SoundMgr.h"
#include "support/MeshBuilder.h"
#include "world/Camera.h"
#include "world/Portal.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/ZoneObject.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace Kz;

namespace
{
	// Which nodes the traversal asked about, by node: a node in a zone the view never reaches is never asked.
	struct VisibilityRecord
	{
		static inline std::map<const Node *, NodeVisibilityProc *> original;
		static inline std::map<const Node *, int> asked;

		static bool Record(const Node *node, const Region *region)
		{
			asked[node]++;
			return ((*original[node])(node, region));
		}

		static void Watch(Node *node)
		{
			if (node->GetVisibilityProc() != &Record)
			{
				original[node] = node->GetVisibilityProc();
				node->SetVisibilityProc(&Record);
			}
		}

		static void Clear(void)
		{
			original.clear();
			asked.clear();
		}
	};

	// The turn that takes a node's z axis to the direction, with its x axis on the other given axis.
	Transform4D Facing(const Vector3D& x, const Vector3D& z, const Point3D& position)
	{
		return (Transform4D(x, Cross(z, x), z, position));
	}

	BoxZone *NewBoxZone(const Vector3D& size, const Point3D& position, uint32 flags = 0)
	{
		BoxZone *zone = new BoxZone(size);
		zone->GetObject()->SetZoneFlags(flags);
		zone->SetNodePosition(position);
		return (zone);
	}

	// A 4 by 4 direct portal in the plane x = planeX, its front (and so the side it is seen from) toward +x or
	// -x, spanning y 3 to 7 and z 0 to 4.
	DirectPortal *NewDoor(float planeX, float front, Zone *destination)
	{
		DirectPortal *door = new DirectPortal(Vector2D(4.0F, 4.0F));
		Vector3D z(front, 0.0F, 0.0F);
		Vector3D x = (front > 0.0F) ? Vector3D(0.0F, 1.0F, 0.0F) : Vector3D(0.0F, 0.0F, 1.0F);
		door->SetNodeTransform(Facing(x, z, Point3D(planeX, 3.0F, 0.0F)));
		door->SetConnectedZone(destination);
		return (door);
	}

	// Three rooms in a row along x: west [-10, 0], middle [0, 10] and east [10, 20], 10 deep in y and 4 high,
	// each with a box in its middle. The middle room has a door into each neighbour; the camera stands in it.
	struct Rooms
	{
		std::unique_ptr<World>	world;
		InfiniteZone			*root;
		BoxZone					*west;
		BoxZone					*middle;
		BoxZone					*east;
		DirectPortal			*westDoor;
		DirectPortal			*eastDoor;
		MeshGeometry			*box[3];
		FrustumCamera			*camera;

		Rooms()
		{
			VisibilityRecord::Clear();
			root = new InfiniteZone;
			ZoneObject *object = new InfiniteZoneObject;
			root->SetObject(object);
			object->Release();

			west = NewBoxZone(Vector3D(10.0F, 10.0F, 4.0F), Point3D(-10.0F, 0.0F, 0.0F));
			middle = NewBoxZone(Vector3D(10.0F, 10.0F, 4.0F), Point3D(0.0F, 0.0F, 0.0F));
			east = NewBoxZone(Vector3D(10.0F, 10.0F, 4.0F), Point3D(10.0F, 0.0F, 0.0F));
			root->AppendSubnode(west);
			root->AppendSubnode(middle);
			root->AppendSubnode(east);

			// Each door faces into the middle room, where it is seen from.
			eastDoor = NewDoor(10.0F, -1.0F, east);
			westDoor = NewDoor(0.0F, 1.0F, west);
			middle->AppendSubnode(eastDoor);
			middle->AppendSubnode(westDoor);

			Zone *zone[3] = {west, middle, east};
			for (int a = 0; a < 3; a++)
			{
				box[a] = KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(4.5F, 4.5F, 1.0F));
				zone[a]->AppendSubnode(box[a]);
			}

			camera = new FrustumCamera(2.0F, 0.75F);
			middle->AppendSubnode(camera);
			world.reset(new World(root));
			EXPECT_EQ(world->Preprocess(), kEngineOkay);
			world->SetCamera(camera);

			for (MeshGeometry *geometry : box)
			{
				VisibilityRecord::Watch(geometry);
			}
		}

		// Puts the node in the zone and prepares the zone again, which gives the boxes their own tests back.
		void Add(Zone *zone, Node *node)
		{
			zone->AppendSubnode(node);
			zone->Preprocess();
			root->Update();
			for (MeshGeometry *geometry : box)
			{
				VisibilityRecord::Watch(geometry);
			}
		}

		// The camera at the position looking along the direction.
		void Look(const Point3D& position, const Vector3D& direction)
		{
			camera->SetNodePosition(position);
			camera->LookInDirection(direction);
			camera->Invalidate();
			root->Update();
		}

		// Which boxes the view asked about: w, m and e.
		std::string Render(void)
		{
			VisibilityRecord::asked.clear();
			world->ResetWorldCounters();
			world->BeginRendering();
			world->Render();
			world->EndRendering();

			std::string seen;
			const char name[3] = {'w', 'm', 'e'};
			for (int a = 0; a < 3; a++)
			{
				if (VisibilityRecord::asked[box[a]] != 0)
				{
					seen += name[a];
				}
			}

			return (seen);
		}

		uint32 Counter(int32 index) const
		{
			return (world->GetWorldCounter(index));
		}
	};
}

TEST(WorldRenderTest, ViewReachesOnlyTheZonesItSeesThroughPortals)
{
	Rooms rooms;

	// Looking east the west room, behind the camera, is never visited.
	rooms.Look(Point3D(2.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
	EXPECT_EQ(rooms.Render(), "me");
	EXPECT_EQ(rooms.Counter(kWorldCounterDirectPortal), 1U);
	EXPECT_EQ(rooms.Counter(kWorldCounterGeometry), 2U);
	EXPECT_EQ(rooms.Counter(kWorldCounterVisibleGeometry), 2U);

	// Looking west the east room is left out.
	rooms.Look(Point3D(8.0F, 5.0F, 2.0F), Vector3D(-1.0F, 0.0F, 0.0F));
	EXPECT_EQ(rooms.Render(), "wm");
	EXPECT_EQ(rooms.Counter(kWorldCounterDirectPortal), 1U);

	// Looking north at a wall no door is in view.
	rooms.Look(Point3D(5.0F, 2.0F, 2.0F), Vector3D(0.0F, 1.0F, 0.0F));
	EXPECT_EQ(rooms.Render(), "m");
	EXPECT_EQ(rooms.Counter(kWorldCounterDirectPortal), 0U);

	// A camera outside every zone but the root sees nothing of the rooms; without a camera nothing renders.
	rooms.Look(Point3D(5.0F, 50.0F, 2.0F), Vector3D(0.0F, -1.0F, 0.0F));
	EXPECT_EQ(rooms.Render(), "");
	rooms.world->SetCamera(nullptr);
	EXPECT_EQ(rooms.Render(), "");
}

TEST(WorldRenderTest, PortalsPassTheViewOnlyWhenOpenAndFacingTheCamera)
{
	struct PortalCase
	{
		const char		*label;
		Point3D			position;
		bool			disabled;
		bool			turned;
		const char		*seen;
	};

	const PortalCase cases[] =
	{
		{"open", Point3D(2.0F, 5.0F, 2.0F), false, false, "me"},
		{"disabled", Point3D(2.0F, 5.0F, 2.0F), true, false, "m"},
		{"turned away", Point3D(2.0F, 5.0F, 2.0F), false, true, "m"},
		{"camera in the doorway", Point3D(9.9F, 5.0F, 2.0F), false, false, "me"},
		{"camera in the plane beside the door", Point3D(9.9F, 1.0F, 2.0F), false, false, "m"}
	};

	for (const PortalCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Rooms rooms;
		if (c.disabled)
		{
			rooms.eastDoor->SetNodeFlags(rooms.eastDoor->GetNodeFlags() | Node::kNodeDisabled);
		}

		if (c.turned)
		{
			rooms.eastDoor->SetNodeTransform(Facing(Vector3D(0.0F, 1.0F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F), Point3D(10.0F, 3.0F, 0.0F)));
			rooms.eastDoor->Invalidate();
		}

		rooms.Look(c.position, Vector3D(1.0F, 0.0F, 0.0F));
		EXPECT_EQ(rooms.Render(), c.seen);
	}
}

TEST(WorldRenderTest, OccluderHidesThePortalsAndGeometryBehindIt)
{
	Rooms rooms;
	OcclusionPortal *wall = new OcclusionPortal(Vector2D(10.0F, 10.0F));
	wall->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(7.0F, 0.0F, -3.0F)));
	rooms.Add(rooms.middle, wall);

	// The box of the middle room at x 4.5 to 5.5 is in front of the wall at x = 7; the east door behind it.
	rooms.Look(Point3D(2.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
	EXPECT_EQ(rooms.Render(), "m");
	EXPECT_EQ(rooms.Counter(kWorldCounterOcclusionRegion), 1U);
	EXPECT_EQ(rooms.Counter(kWorldCounterDirectPortal), 0U);
	EXPECT_EQ(rooms.Counter(kWorldCounterGeometry), 1U);

	// Seen from behind, the occluder hides nothing.
	rooms.Look(Point3D(8.0F, 5.0F, 2.0F), Vector3D(-1.0F, 0.0F, 0.0F));
	EXPECT_EQ(rooms.Render(), "wm");
	EXPECT_EQ(rooms.Counter(kWorldCounterOcclusionRegion), 0U);
}

TEST(WorldRenderTest, GeometryIsCollectedOnceUnlessItsFlagsKeepItOut)
{
	struct FlagCase
	{
		const char		*label;
		uint32			geometryFlags;
		uint32			exclusionFlags;
		uint32			nodeFlags;
		uint32			collected;
	};

	const FlagCase cases[] =
	{
		{"plain", 0, 0, 0, 2},
		{"invisible", kGeometryInvisible, 0, 0, 1},
		{"out of direct views", 0, kExcludeDirectView, 0, 1},
		{"out of reflections only", 0, kExcludeReflectionView, 0, 2},
		{"render excluded", 0, 0, Node::kNodeRenderExclude, 1},
		{"hidden by a sector", 0, 0, Node::kNodeSectorHidden, 1},
		{"disabled", 0, 0, Node::kNodeDisabled, 1}
	};

	for (const FlagCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Rooms rooms;
		MeshGeometry *geometry = rooms.box[2];
		geometry->GetGeometryObject()->SetGeometryFlags(c.geometryFlags);
		geometry->SetExclusionFlags(c.exclusionFlags);
		geometry->SetNodeFlags(geometry->GetNodeFlags() | c.nodeFlags);
		rooms.Look(Point3D(2.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
		rooms.Render();
		EXPECT_EQ(rooms.Counter(kWorldCounterGeometry), c.collected);
	}

	// A geometry that a neighbour zone holds by a bond is collected there too, once per view.
	Rooms rooms;
	Bond *bond = new Bond(rooms.box[1], rooms.east, rooms.box[1]->GetBondList());
	rooms.east->GetGeometryBondList()->Append(bond);
	rooms.Look(Point3D(2.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
	rooms.Render();
	EXPECT_EQ(rooms.Counter(kWorldCounterGeometry), 2U);
	EXPECT_EQ(VisibilityRecord::asked[rooms.box[1]], 2);
	rooms.Render();
	EXPECT_EQ(rooms.Counter(kWorldCounterGeometry), 2U);
	EXPECT_TRUE(rooms.world->GetVisibleGeometryList()->Empty());
}

TEST(WorldRenderTest, FogFoundByTheViewGivesTheFogRegionItsPlane)
{
	struct FogCase
	{
		const char		*label;
		Point3D			position;
		Vector3D		direction;
		uint32			exclusion;
		bool			throughDoor;
		bool			found;
	};

	// Fog up to z = 1 over the east room.
	const FogCase cases[] =
	{
		{"seen from above", Point3D(12.0F, 5.0F, 3.0F), Vector3D(1.0F, 0.0F, -0.5F), 0, false, true},
		{"camera inside", Point3D(12.0F, 5.0F, 0.5F), Vector3D(1.0F, 0.0F, 0.0F), 0, false, true},
		{"seen from above through the door", Point3D(2.0F, 5.0F, 3.0F), Vector3D(1.0F, 0.0F, -0.2F), 0, true, true},
		{"door keeps fog out", Point3D(2.0F, 5.0F, 3.0F), Vector3D(1.0F, 0.0F, -0.2F), 0, false, false},
		{"excluded from direct views", Point3D(12.0F, 5.0F, 3.0F), Vector3D(1.0F, 0.0F, -0.5F), kFogExcludeDirect, false, false}
	};

	for (const FogCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Rooms rooms;
		FogSpace *fog = new FogSpace(Vector2D(10.0F, 10.0F));
		fog->SetNodePosition(Point3D(10.0F, 0.0F, 1.0F));
		static_cast<FogSpaceObject *>(fog->GetObject())->SetExclusionMask(c.exclusion);
		rooms.Add(rooms.east, fog);
		if ((!c.throughDoor) && (c.position.x < 10.0F))
		{
			rooms.eastDoor->GetObject()->SetPortalFlags(kPortalFogInhibit);
		}

		rooms.Look(c.position, Normalize(c.direction));
		rooms.Render();
		const Vector4D& plane = rooms.world->GetFogRegion()->GetPlaneArray()[0];
		if (c.found)
		{
			EXPECT_FLOAT_EQ(plane.z, 1.0F);
			EXPECT_FLOAT_EQ(plane.w, -1.0F);
		}
		else
		{
			EXPECT_FLOAT_EQ(plane.w, 0.0F);
		}
	}

	// Seen from outside the fog, the geometry wholly above it is drawn without fog; the box inside it is not.
	Rooms rooms;
	FogSpace *fog = new FogSpace(Vector2D(10.0F, 10.0F));
	fog->SetNodePosition(Point3D(10.0F, 0.0F, 1.5F));
	rooms.east->AppendSubnode(fog);
	MeshGeometry *high = KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(6.0F, 2.0F, 2.5F));
	rooms.Add(rooms.east, high);
	rooms.Look(Point3D(12.0F, 5.0F, 3.5F), Normalize(Vector3D(1.0F, 0.0F, -0.4F)));
	rooms.Render();
	EXPECT_TRUE(high->GetDrawFlags() & kDrawFogless);
	EXPECT_FALSE(rooms.box[2]->GetDrawFlags() & kDrawFogless);
}

TEST(WorldRenderTest, FogHidesWhatLiesDeeperThanItsFunctionSees)
{
	// Black fog with an opaque distance of 6.25 up to z = 3 over the middle room, seen from just above it, and
	// through the door a small box deep down in the east room: constant fog hides what lies 6.25 below its
	// surface, every other function what lies 2.5 below, the box among it.
	const uint32 functions[3] = {kFogFunctionConstant, kFogFunctionLinear, 'XXXX'};
	uint32 visible[3] = {};
	for (int32 a = 0; a < 3; a++)
	{
		SCOPED_TRACE(a);
		Rooms rooms;
		FogSpace *fog = new FogSpace(Vector2D(10.0F, 10.0F));
		fog->SetNodePosition(Point3D(0.0F, 0.0F, 3.0F));
		FogSpaceObject *object = static_cast<FogSpaceObject *>(fog->GetObject());
		object->SetFogColor(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
		object->SetFogDensity(logf(256.0F) / 6.25F);
		object->SetFogFunction(functions[a]);
		rooms.Add(rooms.middle, fog);
		rooms.Add(rooms.east, KzTest::NewBoxMesh(Vector3D(0.2F, 0.2F, 0.2F), Point3D(5.0F, 5.0F, 0.1F)));

		rooms.Look(Point3D(2.0F, 5.0F, 3.5F), Normalize(Vector3D(1.0F, 0.0F, -0.25F)));
		rooms.Render();
		visible[a] = rooms.Counter(kWorldCounterVisibleGeometry);
	}

	EXPECT_GE(visible[0], 2U);
	EXPECT_EQ(visible[1], visible[0] - 1);
	EXPECT_EQ(visible[2], visible[0] - 1);
}

TEST(WorldRenderTest, CameraPortalRendersItsCameraAtTheFittedSize)
{
	Rooms rooms;
	rooms.world->SetDisplaySize(640, 480);

	// A camera in the west room shows its box through a screen on the east wall of the middle room.
	FrustumCamera *remote = new FrustumCamera(2.0F, 1.0F);
	remote->SetNodePosition(Point3D(-8.0F, 5.0F, 2.0F));
	remote->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
	rooms.west->AppendSubnode(remote);

	CameraPortal *screen = new CameraPortal(Vector2D(4.0F, 4.0F), 2000, 500);
	screen->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(9.0F, 3.0F, 0.0F)));
	screen->SetTargetCamera(remote);
	std::vector<std::pair<int32, int32>> sizes;
	screen->SetSizeProc([](int32 width, int32 height, void *cookie) { static_cast<std::vector<std::pair<int32, int32>> *>(cookie)->emplace_back(width, height); }, &sizes);
	rooms.Add(rooms.middle, screen);

	// The screen stands before the east door: the view reaches the west room only through the camera.
	rooms.Look(Point3D(2.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
	EXPECT_EQ(rooms.Render(), "wme");
	ASSERT_EQ(sizes.size(), 1U);
	EXPECT_EQ(sizes[0], std::make_pair(640, 160));
	EXPECT_EQ(rooms.world->GetDisplayWidth(), 640);
	EXPECT_EQ(rooms.world->GetCameraPortalDepth(), 0);
	EXPECT_EQ(rooms.world->GetFrameRenderFlags(), (uint32) kRenderMainView);

	// Without a camera the screen shows nothing.
	screen->SetTargetCamera(nullptr);
	EXPECT_EQ(rooms.Render(), "me");
	EXPECT_EQ(sizes.size(), 1U);
}

TEST(WorldRenderTest, MirrorRendersTheViewReflectedOnceAndNotInsideAnotherReflection)
{
	Rooms rooms;

	// Mirrors on the north and south walls of the middle room face each other.
	auto mirror = [&](float y, float front) -> RemotePortal *
	{
		RemotePortal *portal = new RemotePortal(Vector2D(8.0F, 4.0F));
		Vector3D z(0.0F, front, 0.0F);
		Vector3D x = (front < 0.0F) ? Vector3D(1.0F, 0.0F, 0.0F) : Vector3D(-1.0F, 0.0F, 0.0F);
		portal->SetNodeTransform(Facing(x, z, Point3D((front < 0.0F) ? 1.0F : 9.0F, y, 0.0F)));
		static_cast<RemotePortalObject *>(portal->GetObject())->SetRemoteType(kRemoteReflection);
		portal->SetConnectedZone(rooms.middle);
		rooms.Add(rooms.middle, portal);
		return (portal);
	};

	RemotePortal *north = mirror(9.5F, -1.0F);

	// Looking at the north mirror: one reflected view.
	rooms.Look(Point3D(5.0F, 2.0F, 2.0F), Vector3D(0.0F, 1.0F, 0.0F));
	rooms.Render();
	EXPECT_EQ(rooms.Counter(kWorldCounterPortalView), 1U);
	EXPECT_EQ(rooms.world->GetRemotePortalDepth(), 0);
	EXPECT_EQ(rooms.world->GetCurrentRemoteType(), 0U);
	EXPECT_FALSE(north->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_NE(north->GetPreviousRemoteTransform()(3, 3), 0.0F);

	// The south mirror seen in the north mirror's view is not rendered inside it.
	mirror(0.5F, 1.0F);
	rooms.Render();
	EXPECT_EQ(rooms.Counter(kWorldCounterPortalView), 1U);

	// A mirror the camera does not face renders nothing.
	rooms.Look(Point3D(5.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
	rooms.Render();
	EXPECT_EQ(rooms.Counter(kWorldCounterPortalView), 0U);
}

TEST(WorldRenderTest, CollisionOctreesOfTheGeometryInViewAreDrawnInWorldSpaceWhenAsked)
{
	World::DeleteDebugRenderables();
	World::CreateDebugRenderables();
	const DebugRenderable *octree = World::GetOctreeRenderable();
	{
		Rooms rooms;
		for (MeshGeometry *box : rooms.box)
		{
			ASSERT_TRUE(box->GetGeometryObject()->BuildCollisionData());
		}

		// Without the debug flag nothing is drawn.
		rooms.Look(Point3D(2.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
		rooms.Render();
		EXPECT_EQ(octree->GetVertexCount(), 0);

		// The regions are drawn in the order they were built, so the last box drawn is the one seen through
		// the door: each of its twelve triangles, at the box's place in the world.
		struct LookCase
		{
			Vector3D		direction;
			float			boxX;
		};

		rooms.world->SetDebugFlags(kWorldDebugCollisionOctrees);
		for (const LookCase& c : {LookCase{Vector3D(1.0F, 0.0F, 0.0F), 14.5F}, LookCase{Vector3D(-1.0F, 0.0F, 0.0F), -5.5F}})
		{
			rooms.Look(Point3D(5.0F, 5.0F, 2.0F), c.direction);
			rooms.Render();
			ASSERT_EQ(octree->GetVertexCount(), 36) << c.boxX;
			const Point3D *vertex = static_cast<const Point3D *>(octree->GetVertexArray(kArrayPosition));
			for (int32 k = 0; k < 36; k++)
			{
				EXPECT_TRUE((vertex[k].x >= c.boxX) && (vertex[k].x <= c.boxX + 1.0F) && (vertex[k].y >= 4.5F) && (vertex[k].y <= 5.5F) && (vertex[k].z >= 1.0F) && (vertex[k].z <= 2.0F)) << c.boxX << " " << k;
			}
		}
	}

	World::DeleteDebugRenderables();
}

TEST(WorldRenderTest, FinalColorTransformKeepsItsForm)
{
	World world(new InfiniteZone);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	EXPECT_EQ(world.GetFinalColorTransform()[0], ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));

	world.SetFinalColorTransform(ColorRGBA(1.0F, 0.0F, 0.0F, 0.0F), ColorRGBA(0.0F, 1.0F, 0.0F, 0.0F), ColorRGBA(0.0F, 0.0F, 1.0F, 0.0F), ColorRGBA(0.1F, 0.1F, 0.1F, 0.0F));
	EXPECT_TRUE(world.GetWorldFlags() & kWorldFinalColorMatrix);
	EXPECT_EQ(world.GetFinalColorTransform()[2], ColorRGBA(0.0F, 0.0F, 1.0F, 0.0F));
	EXPECT_EQ(world.GetFinalColorTransform()[3], ColorRGBA(0.1F, 0.1F, 0.1F, 0.0F));

	world.SetFinalColorTransform(ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	EXPECT_FALSE(world.GetWorldFlags() & kWorldFinalColorMatrix);
	EXPECT_EQ(world.GetFinalColorTransform()[0], ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F));
	EXPECT_EQ(world.GetFinalColorTransform()[3], ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
}

TEST(WorldRenderTest, ListenerTakesTheRoomOfTheCamerasZone)
{
	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);
	{
		Rooms rooms;
		AcousticsSpace *middleSpace = new AcousticsSpace(Vector3D(10.0F, 10.0F, 4.0F));
		AcousticsSpace *eastSpace = new AcousticsSpace(Vector3D(10.0F, 10.0F, 4.0F));
		rooms.Add(rooms.middle, middleSpace);
		rooms.Add(rooms.east, eastSpace);
		ASSERT_TRUE(middleSpace->GetSoundRoom());

		struct ListenerCase
		{
			Point3D			position;
			SoundRoom		*room;
		};

		const ListenerCase cases[] =
		{
			{Point3D(5.0F, 5.0F, 2.0F), middleSpace->GetSoundRoom()},
			{Point3D(15.0F, 5.0F, 2.0F), eastSpace->GetSoundRoom()},
			{Point3D(-5.0F, 5.0F, 2.0F), nullptr},
			{Point3D(5.0F, 5.0F, 2.0F), middleSpace->GetSoundRoom()}
		};

		for (const ListenerCase& c : cases)
		{
			rooms.Look(c.position, Vector3D(1.0F, 0.0F, 0.0F));
			rooms.Render();
			EXPECT_EQ(TheSoundMgr->GetListenerRoom(), c.room);
			EXPECT_EQ(rooms.world->GetListenerUpdatePending(), 0U);
		}

		// A world that keeps the listener to itself leaves the room alone.
		rooms.world->SetWorldFlags(rooms.world->GetWorldFlags() | kWorldListenerInhibit);
		rooms.Look(Point3D(15.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
		rooms.Render();
		EXPECT_EQ(TheSoundMgr->GetListenerRoom(), middleSpace->GetSoundRoom());
	}

	Manager<SoundMgr>::Delete();
}
