#include "PackedTree.h"

#include "core/Engine.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Marker.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Kz;

namespace
{
	// A room: a box zone with a table in it and a door leading out into the world's root zone.
	Node *BuildRoom(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		BoxZone *room = new BoxZone(Vector3D(4.0F, 4.0F, 3.0F));
		room->SetNodeName("room");
		BoxGeometry *table = new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F));
		table->SetNodeName("table");
		room->AppendSubnode(table);
		DirectPortal *door = new DirectPortal(Vector2D(1.0F, 2.0F));
		door->SetNodeName("door");
		door->SetConnectedZone(root);
		room->AppendSubnode(door);
		root->AppendSubnode(room);
		return (root);
	}

	// A world whose root holds reference markers naming the worlds, one after another along x.
	Node *BuildReferences(std::initializer_list<const char *> names)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		float x = 0.0F;
		for (const char *name : names)
		{
			ReferenceMarker *marker = new ReferenceMarker(name);
			marker->SetNodePosition(Point3D(x, 0.0F, 0.0F));
			root->AppendSubnode(marker);
			x += 10.0F;
		}

		return (root);
	}

	std::vector<ReferenceMarker *> FindReferences(Node *root)
	{
		std::vector<ReferenceMarker *> markers;
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			if ((node->GetNodeType() == kNodeMarker) && (static_cast<Marker *>(node)->GetMarkerType() == kMarkerReference))
			{
				markers.push_back(static_cast<ReferenceMarker *>(node));
			}
		}

		return (markers);
	}

	void RecordReport(const char *text, uint32 flags, void *cookie)
	{
		static_cast<std::vector<std::pair<std::string, uint32>> *>(cookie)->emplace_back(text, flags);
	}

	class ReferenceWorldTest : public KzTest::WorldFolderTest
	{
		protected:

			std::vector<std::pair<std::string, uint32>>		reports;
			ReportHandler									handler{&RecordReport, &reports};

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartWorlds("references"));
				Engine::AddReportHandler(&handler);
			}

			void TearDown(void) override
			{
				handler.Detach();
				KzTest::WorldFolderTest::TearDown();
			}
	};
}

TEST_F(ReferenceWorldTest, ReferencesExpandAndCollapseBackToTheSameTree)
{
	SaveWorld(BuildRoom(), "room");
	SaveWorld(BuildReferences({"room", "room", "missing"}), "house");
	KzTest::TreeBytes original;
	{
		Node *house = BuildReferences({"room", "room", "missing"});
		original = KzTest::PackMemoryForm(house);
		delete house;
	}

	World *world = LoadWorld("house");
	ASSERT_TRUE(world);
	Zone *root = world->GetRootNode();
	std::vector<ReferenceMarker *> marker = FindReferences(root);
	ASSERT_EQ(marker.size(), 3U);

	// The room is read once: both markers are in its one record, the second holding a copy of the first's.
	Map<ReferencedWorld> *map = world->GetReferencedWorldMap();
	ASSERT_EQ(map->GetElementCount(), 1);
	EXPECT_STREQ(map->First()->GetWorldName(), "room");
	EXPECT_EQ(map->First()->GetMarkerList()->GetElementCount(), 2);
	for (int i = 0; i < 2; i++)
	{
		SCOPED_TRACE(i);
		ASSERT_TRUE(marker[i]->Expanded());
		Zone *room = static_cast<Zone *>(marker[i]->GetFirstSubnode());
		ASSERT_TRUE(room);
		EXPECT_STREQ(room->GetNodeName(), "room");
		EXPECT_EQ(room->GetWorldPosition(), Point3D(10.0F * (float) i, 0.0F, 0.0F));
		EXPECT_TRUE(room->GetNodeFlags() & Node::kNodeNonpersistent);

		// The door that led into the room's world leads into the zone that holds the marker.
		Portal *door = static_cast<Portal *>(room->GetLastSubnode());
		EXPECT_STREQ(door->GetNodeName(), "door");
		EXPECT_EQ(door->GetConnectedZone(), root);
		EXPECT_EQ(root->GetSubzoneList()->GetElementCount(), 2);
	}

	// A name that no world has leaves its marker as it was.
	EXPECT_FALSE(marker[2]->Expanded());
	EXPECT_EQ(marker[2]->GetFirstSubnode(), nullptr);

	// The expanded content is never written with the world, and collapsing gives the tree as it was stored.
	EXPECT_EQ(KzTest::PackMemoryForm(root), original);
	marker[0]->Collapse();
	marker[1]->Collapse();
	EXPECT_EQ(marker[0]->GetFirstSubnode(), nullptr);
	EXPECT_EQ(map->First()->GetMarkerList()->GetElementCount(), 0);
	EXPECT_EQ(KzTest::PackMemoryForm(root), original);

	// Expanding at run time reads the room again, prepared for the world.
	ASSERT_EQ(marker[1]->Expand(), kEngineOkay);
	ASSERT_EQ(marker[0]->Expand(), kEngineOkay);
	EXPECT_EQ(map->First()->GetMarkerList()->First()->GetMarker(), marker[1]);
	for (int i = 0; i < 2; i++)
	{
		Zone *room = static_cast<Zone *>(marker[i]->GetFirstSubnode());
		ASSERT_TRUE(room);
		EXPECT_EQ(room->GetWorld(), world);
		EXPECT_EQ(room->GetWorldPosition(), Point3D(10.0F * (float) i, 0.0F, 0.0F));
		EXPECT_EQ(static_cast<Portal *>(room->GetLastSubnode())->GetConnectedZone(), root);
	}

	EXPECT_EQ(root->GetSubzoneList()->GetElementCount(), 2);
	EXPECT_TRUE(reports.empty());
}

TEST_F(ReferenceWorldTest, FanOutStopsAtTheWorldsNodeBoundWithAnError)
{
	// Eight levels of four references each would make 65536 rooms.
	SaveWorld(BuildRoom(), "fan8");
	for (int i = 0; i < 8; i++)
	{
		std::string next = "fan" + std::to_string(i + 1);
		SaveWorld(BuildReferences({next.c_str(), next.c_str(), next.c_str(), next.c_str()}), ("fan" + std::to_string(i)).c_str());
	}

	World *world = LoadWorld("fan0");
	ASSERT_TRUE(world);
	Zone *root = world->GetRootNode();
	int32 nodeCount = 0;
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		nodeCount++;
	}

	// The world's own root and four markers, and at most the bound's worth of expanded nodes.
	EXPECT_LE(nodeCount, kMaxReferencedNodeCount + 5);
	EXPECT_EQ(nodeCount, world->GetReferencedNodeCount() + 5);
	std::vector<ReferenceMarker *> marker = FindReferences(root);
	ASSERT_FALSE(marker.empty());
	EXPECT_TRUE(marker[0]->Expanded());
	EXPECT_FALSE(marker.back()->Expanded());
	EXPECT_EQ(marker.back()->Expand(world, 0), kWorldReferenceSize);
	ASSERT_FALSE(reports.empty());
	EXPECT_TRUE(reports[0].second & kReportError);
	EXPECT_NE(reports[0].first.find("too many nodes: fan"), std::string::npos);

	// Collapsing gives the nodes back to the bound.
	marker[0]->Collapse();
	EXPECT_EQ(world->GetReferencedNodeCount(), 0);
}

TEST_F(ReferenceWorldTest, WorldsThatEncloseThemselvesStopWithAnError)
{
	SaveWorld(BuildReferences({"loop"}), "loop");
	SaveWorld(BuildReferences({"ping"}), "pong");
	SaveWorld(BuildReferences({"pong"}), "ping");
	for (int i = 0; i < 12; i++)
	{
		std::string next = "deep" + std::to_string(i + 1);
		SaveWorld(BuildReferences({next.c_str()}), ("deep" + std::to_string(i)).c_str());
	}

	struct Case
	{
		const char		*world;
		int				expanded;
		const char		*refused;
	};

	// A world naming itself; two naming each other; a chain deeper than references may nest.
	const Case kCases[] =
	{
		{"loop", 0, "loop"},
		{"ping", 1, "ping"},
		{"deep0", kMaxReferenceDepth, "deep9"}
	};

	for (const Case& c : kCases)
	{
		SCOPED_TRACE(c.world);
		reports.clear();
		World *world = LoadWorld(c.world);
		ASSERT_TRUE(world);
		std::vector<ReferenceMarker *> marker = FindReferences(world->GetRootNode());
		ASSERT_EQ(marker.size(), (size_t) c.expanded + 1);
		for (int i = 0; i < c.expanded; i++)
		{
			EXPECT_TRUE(marker[i]->Expanded());
		}

		EXPECT_FALSE(marker.back()->Expanded());
		EXPECT_STREQ(marker.back()->GetWorldName(), c.refused);
		ASSERT_EQ(reports.size(), 1U);
		EXPECT_TRUE(reports[0].second & kReportError);
		EXPECT_NE(reports[0].first.find(c.refused), std::string::npos);
		EXPECT_EQ(marker.back()->Expand(world, 0), (c.expanded == kMaxReferenceDepth) ? kWorldReferenceDepth : kWorldReferenceCycle);
	}
}
