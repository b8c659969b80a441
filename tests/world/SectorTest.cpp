#include "controllers/Controller.h"
#include "core/Engine.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Marker.h"
#include "world/Sector.h"
#include "world/Trigger.h"
#include "world/World.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Kz;

namespace
{
	// Counts its moves; registered under a type of its own so that it travels in the world file.
	template <Type type> class CountingController final : public Controller
	{
		public:

			int		moves = 0;

			CountingController() : Controller(type)
			{
			}

			void Move(void) override
			{
				moves++;
			}
	};

	// The sector-woken kind of the application, and a plain one tested by camera distance.
	typedef CountingController<'dcol'> SectorController;
	typedef CountingController<'TSTC'> DistanceController;

	Node *Named(Node *node, const char *name, const Point3D& position)
	{
		node->SetNodeName(name);
		node->SetNodePosition(position);
		return (node);
	}

	// A sector 50 m around (100, 0, 0) with a house seen up to 30 m (its controller sector-woken) and a
	// trigger; a sector that is always active; a sector marker with a range but no box; and a post far off
	// whose controller the distance test wakes.
	Node *BuildSectorWorld(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		SectorMarker *town = new SectorMarker(50.0F);
		Named(town, "town", Point3D(100.0F, 0.0F, 0.0F));
		town->AppendSubnode(Named(new BoxZone(Vector3D(10.0F, 10.0F, 10.0F)), "town box", Point3D(-5.0F, -5.0F, -5.0F)));
		BoxGeometry *house = new BoxGeometry(Vector3D(2.0F, 2.0F, 2.0F));
		Named(house, "house", Point3D(-1.0F, -1.0F, 0.0F));
		house->AddProperty(new VisibleProperty(30.0F));
		house->SetController(new SectorController);
		town->AppendSubnode(house);
		Trigger *trigger = new SphereTrigger(Vector3D(1.0F, 1.0F, 1.0F));
		trigger->SetNodeFlags(Node::kNodeRenderExclude | Node::kNodeDisabled | Node::kNodeApplicationFlag);
		town->AppendSubnode(Named(trigger, "trigger", Point3D(0.0F, 0.0F, 0.0F)));
		root->AppendSubnode(town);

		SectorMarker *everywhere = new SectorMarker(-1.0F);
		root->AppendSubnode(Named(everywhere, "everywhere", Point3D(-100.0F, 0.0F, 0.0F)));
		root->AppendSubnode(Named(new SectorMarker(50.0F), "boxless", Point3D(0.0F, 100.0F, 0.0F)));

		Node *post = Named(new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F)), "post", Point3D(200.0F, 0.0F, 0.0F));
		post->SetNodeFlags(Node::kNodeControllerDistanceTest);
		post->SetController(new DistanceController);
		root->AppendSubnode(post);

		root->AppendSubnode(Named(new FrustumCamera(2.0F, 0.75F), "camera", Point3D(0.0F, 0.0F, 0.0F)));
		return (root);
	}

	void RecordReport(const char *text, uint32 flags, void *cookie)
	{
		static_cast<std::vector<std::pair<std::string, uint32>> *>(cookie)->emplace_back(text, flags);
	}

	class SectorTest : public KzTest::WorldFolderTest
	{
		protected:

			ControllerReg<SectorController>		sectorRegistration{'dcol', nullptr};
			ControllerReg<DistanceController>	distanceRegistration{'TSTC', nullptr};
			FrustumCamera						*camera = nullptr;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartWithWorld("sectors", BuildSectorWorld()));
				camera = static_cast<FrustumCamera *>(Find("camera"));
				world->SetCamera(camera);
			}

			// Moves the camera and runs two frames: the first after a camera change moves no controller.
			void MoveCamera(const Point3D& position)
			{
				camera->SetNodePosition(position);
				camera->Invalidate();
				Frame();
				Frame();
			}
	};
}

TEST_F(SectorTest, SectorsHideAndWakeByHorizontalCameraDistance)
{
	// A trigger the application adds at run time, never saved, and without the render bit.
	Trigger *added = new SphereTrigger(Vector3D(1.0F, 1.0F, 1.0F));
	added->SetNodeFlags(Node::kNodeNonpersistent | Node::kNodeAnimateInhibit);
	Find("town")->AppendSubnode(Named(added, "added", Point3D(0.0F, 0.0F, 0.0F)));

	std::vector<std::pair<std::string, uint32>> reports;
	ReportHandler handler(&RecordReport, &reports);
	Engine::AddReportHandler(&handler);
	world->InitSectors();
	handler.Detach();

	// The marker without a box is left out, with a line in the log; the box zone of the other is gone.
	EXPECT_EQ(world->GetSectorList(0)->GetElementCount(), 2);
	ASSERT_EQ(reports.size(), 1U);
	EXPECT_NE(reports[0].first.find("boxless"), std::string::npos);
	EXPECT_TRUE(reports[0].second & kReportError);
	EXPECT_EQ(Find("town box"), nullptr);
	// Triggers in a sector are never drawn, and keep whether they are disabled and whether they are saved.
	EXPECT_EQ(Find("trigger")->GetNodeFlags(), Node::kNodeRenderExclude | Node::kNodeDisabled);
	EXPECT_EQ(Find("added")->GetNodeFlags(), Node::kNodeRenderExclude | Node::kNodeNonpersistent);

	Node *town = Find("town");
	Node *house = Find("house");
	SectorController *controller = static_cast<SectorController *>(house->GetController());
	const Sector *townSector = world->GetSectorList(0)->First();
	EXPECT_EQ(townSector->GetCenter(), Point3D(100.0F, 0.0F, 0.0F));
	EXPECT_TRUE(townSector->InteriorPoint(Point3D(104.0F, 4.0F, 4.0F), Vector3D(0.0F, 0.0F, 0.0F)));
	EXPECT_FALSE(townSector->InteriorPoint(Point3D(106.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F)));

	struct Step
	{
		Point3D		camera;
		bool		townHidden;
		bool		houseHidden;
		bool		houseAwake;
	};

	// Far off the town is hidden; within its range the house shows only within 30 m, however high the camera.
	const Step kSteps[] =
	{
		{{0.0F, 0.0F, 0.0F}, true, false, true},
		{{60.0F, 0.0F, 0.0F}, false, true, false},
		{{80.0F, 0.0F, 500.0F}, false, false, true},
		{{55.0F, 0.0F, 0.0F}, false, true, false},
		{{-300.0F, 0.0F, 0.0F}, true, true, false}
	};

	for (const Step& s : kSteps)
	{
		SCOPED_TRACE(s.camera.x);
		MoveCamera(s.camera);
		EXPECT_EQ((town->GetNodeFlags() & Node::kNodeSectorHidden) != 0, s.townHidden);
		EXPECT_EQ((house->GetNodeFlags() & Node::kNodeSectorHidden) != 0, s.houseHidden);
		EXPECT_EQ(!(controller->GetControllerFlags() & Controller::kControllerAsleep), s.houseAwake);
		int moves = controller->moves;
		MoveCamera(s.camera);
		EXPECT_EQ(controller->moves > moves, s.houseAwake);
	}

	// The sector without a range never goes to sleep.
	EXPECT_EQ(world->GetSectorList(1)->GetElementCount(), 1);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterSector), 2U);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterActiveSector), 1U);
}

TEST_F(SectorTest, DistanceTestedControllersSleepFarAndWakeNear)
{
	world->InitControllerTestList();
	Node *post = Find("post");
	DistanceController *controller = static_cast<DistanceController *>(post->GetController());
	ASSERT_EQ(world->GetControllerTestList()->GetElementCount(), 1);

	// The range comes from the engine's strings, 100 m as shipped.
	EXPECT_EQ(world->GetControllerTestRange(), 100.0F);
	MoveCamera(Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_TRUE(controller->GetControllerFlags() & Controller::kControllerAsleep);
	int moves = controller->moves;
	Frame();
	EXPECT_EQ(controller->moves, moves);

	// Near it, the camera wakes it; it moves the same frame.
	MoveCamera(Point3D(150.0F, 0.0F, 0.0F));
	EXPECT_FALSE(controller->GetControllerFlags() & Controller::kControllerAsleep);
	EXPECT_GT(controller->moves, moves);

	// With the visibility test, a node within range but out of view sleeps. The camera looks along +z.
	post->SetNodeFlags(post->GetNodeFlags() | Node::kNodeControllerVisibleTest);
	MoveCamera(Point3D(150.0F, 0.0F, 0.0F));
	EXPECT_TRUE(controller->GetControllerFlags() & Controller::kControllerAsleep);

	// A controller that leaves the world leaves the test list.
	delete post;
	EXPECT_EQ(world->GetControllerTestList()->GetElementCount(), 0);
	MoveCamera(Point3D(0.0F, 0.0F, 0.0F));
}

// The world takes each sector's box out of its tree as it reads it; a saved game puts the boxes back, so the
// world restored from it has its sectors where the base world had them.
TEST_F(SectorTest, ASavedWorldKeepsItsSectorBoxes)
{
	std::vector<std::pair<std::string, uint32>> reports;
	ReportHandler handler(&RecordReport, &reports);
	Engine::AddReportHandler(&handler);
	world->InitSectors();
	ASSERT_EQ(TheWorldMgr->SaveDeltaWorld("sectors-save"), kEngineOkay);
	EXPECT_EQ(Find("town box"), nullptr) << "the running world is left as it was";
	EXPECT_EQ(Find("town")->GetFirstSubnode(), Find("house"));

	ASSERT_EQ(TheWorldMgr->RestoreDeltaWorld("sectors-save"), kEngineOkay);
	world = TheWorldMgr->GetWorld();
	reports.clear();
	world->InitSectors();
	handler.Detach();

	// Only the marker that never had a box is left out again.
	ASSERT_EQ(reports.size(), 1U);
	EXPECT_NE(reports[0].first.find("boxless"), std::string::npos);
	ASSERT_EQ(world->GetSectorList(0)->GetElementCount(), 2);
	const Sector *townSector = world->GetSectorList(0)->First();
	EXPECT_EQ(townSector->GetCenter(), Point3D(100.0F, 0.0F, 0.0F));
	EXPECT_TRUE(townSector->InteriorPoint(Point3D(104.0F, 4.0F, 4.0F), Vector3D(0.0F, 0.0F, 0.0F)));
	EXPECT_FALSE(townSector->InteriorPoint(Point3D(106.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F)));
}
