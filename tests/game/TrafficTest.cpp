/*
 * Checks the traffic on small worlds built in code and, at the end, on shipped ones. A typical
 * test builds a node tree, has Install load it as the game world, starts the traffic, which reads
 * that world for routes, sectors and lights, and then steps the fixture's clock frame by frame.
 * The world must therefore be complete before StartTraffic. Frame and RunFor update the traffic
 * but do not move the world's controllers, so started cars stay at their spawn points and the
 * counts and distances can be foretold.
 */
#include "TrafficFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Adds nothing to the fixture but a suite name; gtest makes a new fixture object for each
	// test, so no world, car or setting is handed on.
	class TrafficTest : public TrafficFixture
	{
	};
}

TEST_F(TrafficTest, SegmentsAreMeasuredAlongTheirCurves)
{
	// A quarter circle of radius 10 and an S-shaped Bezier curve: the chords follow the curve closely.
	EllipticalPathComponent arc(Point3D(0.0F, 0.0F, 0.0F), Point3D(10.0F, 10.0F, 0.0F), Point3D(10.0F, 0.0F, 0.0F));
	// The control points swing to y = 8 and y = -8, so the curve bends both ways and its length is
	// well apart from the straight 30 between its ends.
	BezierPathComponent bend(Point3D(0.0F, 0.0F, 0.0F), Point3D(10.0F, 8.0F, 0.0F), Point3D(20.0F, -8.0F, 0.0F), Point3D(30.0F, 0.0F, 0.0F));
	// The ends differ by (3, 4, 0), which gives the length of exactly 5 expected below.
	LinearPathComponent line(Point3D(1.0F, 2.0F, 3.0F), Point3D(4.0F, 6.0F, 3.0F));
	// All four control points coincide, so there is no length to divide by or to converge on.
	BezierPathComponent point(Point3D(5.0F, 5.0F, 0.0F), Point3D(5.0F, 5.0F, 0.0F), Point3D(5.0F, 5.0F, 0.0F), Point3D(5.0F, 5.0F, 0.0F));

	struct Case { const PathComponent *segment; const char *what; };
	const Case cases[] = {{&arc, "arc"}, {&bend, "bend"}, {&line, "line"}};
	for (const Case& c : cases)
	{
		// The reference: a fine polyline.
		double expected = 0.0;
		Point3D p = c.segment->GetPosition(0.0F);
		// The sum is kept in double because 100000 tiny chords added in float would lose digits.
		for (int32 k = 1; k <= 100000; k++)
		{
			Point3D q = c.segment->GetPosition(float(k) / 100000.0F);
			expected += Magnitude(q - p);
			p = q;
		}

		// The tolerance is 0.1 % of the length plus a small constant: for the line of length 5
		// that is 0.0051.
		EXPECT_NEAR(TrafficRoute::MeasureSegment(c.segment), expected, expected * 0.001 + 1e-4) << c.what;
	}

	// A quarter of a circle of radius 10 is 2 * pi * 10 / 4 = 5 * pi, about 15.708, which checks
	// the result without the polyline.
	EXPECT_NEAR(TrafficRoute::MeasureSegment(&arc), 5.0F * 3.14159265F, 0.02F);
	EXPECT_FLOAT_EQ(TrafficRoute::MeasureSegment(&line), 5.0F);

	// Every chord of a curve without extent is 0: the sampling still ends, with nothing measured.
	EXPECT_NEAR(TrafficRoute::MeasureSegment(&point), 0.0F, 1e-5F);
}

TEST_F(TrafficTest, RoutesKeepTheLengthOfEachSegmentInPathOrder)
{
	InfiniteZone *root = KzTest::NewRootZone();
	// The lengths are 50 (a 30-40-50 triangle), 5 * pi and 10. They all differ, so a mix-up in the
	// order shows.
	PathMarker *lane = NewPath("lane", {Line(0.0F, 0.0F, 30.0F, 40.0F), new EllipticalPathComponent(Point3D(30.0F, 40.0F, 0.0F), Point3D(40.0F, 50.0F, 0.0F), Point3D(40.0F, 40.0F, 0.0F)), Line(40.0F, 50.0F, 40.0F, 60.0F)});
	root->AppendSubnode(lane);
	Node *group = Named(new Node, "streets");
	// This path hangs below a plain node, not directly below the root, so it is found only if the
	// whole tree is walked.
	group->AppendSubnode(NewPath("inner", {Line(0.0F, 0.0F, 0.0F, 7.0F)}));
	root->AppendSubnode(group);
	// A path without components still becomes a route, one with no segments.
	root->AppendSubnode(NewPath("empty", {}));
	ASSERT_NO_FATAL_FAILURE(Install(root));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());
	EXPECT_TRUE(TrafficMgr::Running());

	// Every path of the tree is a route, however deep it lies.
	ASSERT_EQ(TheTrafficMgr->GetRouteCount(), 3);
	// The routes are expected in the order of the tree: lane, inner, empty. The Next() calls below
	// rely on it.
	const TrafficRoute *route = TheTrafficMgr->GetFirstRoute();
	ASSERT_EQ(route->GetPathNode(), lane);
	ASSERT_EQ(route->GetSegmentCount(), 3);
	EXPECT_FLOAT_EQ(route->GetSegmentLength(0), 50.0F);
	EXPECT_NEAR(route->GetSegmentLength(1), 5.0F * 3.14159265F, 0.02F);
	EXPECT_FLOAT_EQ(route->GetSegmentLength(2), 10.0F);
	// Indices past either end, here 3 of 3 segments and -1, give 0.
	EXPECT_FLOAT_EQ(route->GetSegmentLength(3), 0.0F);
	EXPECT_FLOAT_EQ(route->GetSegmentLength(-1), 0.0F);
	// A length can also be asked for by the component itself; the third one must agree with index
	// 2.
	const PathComponent *third = lane->GetPath()->GetFirstComponent()->Next()->Next();
	EXPECT_FLOAT_EQ(route->GetSegmentLength(third), 10.0F);
	EXPECT_FLOAT_EQ(route->Next()->GetSegmentLength(0), 7.0F);
	EXPECT_EQ(route->Next()->Next()->GetSegmentCount(), 0);

	// TearDown releases the traffic again, so Release must also accept that there is no manager
	// left.
	TrafficMgr::Release();
	EXPECT_EQ(TheTrafficMgr, nullptr);
	EXPECT_FALSE(TrafficMgr::Running());
}

TEST_F(TrafficTest, TrafficOffInAFreeTourMakesNoRoutesButRunsTheLights)
{
	// The fixture sets this to 1. It is changed before the traffic starts, because the routes are
	// already counted straight after StartTraffic.
	TheEngine->GetVariable("gameSettings")->SetValue("2");
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 100.0F, 0.0F)}));
	// The box holds the lane's start, so this sector would get a spawn point if the lane became a
	// route.
	root->AppendSubnode(NewSector("block", Point3D(-10.0F, -10.0F, -10.0F), Vector3D(200.0F, 20.0F, 20.0F)));
	root->AppendSubnode(NewSignal("signal", true, {"red1", "red2", "yellow1", "yellow2", "green1", "green2", "walk1", "walk2"}));
	ASSERT_NO_FATAL_FAILURE(Install(root));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	EXPECT_EQ(TheTrafficMgr->GetRouteCount(), 0);
	EXPECT_EQ(TheTrafficMgr->GetSectorCount(), 0);
	EXPECT_EQ(TheTrafficMgr->GetLightCount(), 1);
	// 104 frames of 250 ms reach 26 s, one second into the first yellow, which lasts from 25 s to
	// 30 s. The lights thus run on though there are no routes.
	RunFor(26000, 250);
	EXPECT_TRUE(TheTrafficMgr->GetLampSwitch(TrafficMgr::kLampYellow1));
}

TEST_F(TrafficTest, SectorsTakeTheNonCurvedSegmentsThatStartInsideThem)
{
	InfiniteZone *root = KzTest::NewRootZone();
	// The segments start at x = 0, 100, 140 and 150. The box of "west" ends at x = 145, so the arc
	// at 140 lies inside and is left out only for its type, while the last line is left out for
	// its place.
	PathMarker *lane = NewPath("lane", {Line(0.0F, 0.0F, 100.0F, 0.0F), Line(100.0F, 0.0F, 140.0F, 0.0F), new EllipticalPathComponent(Point3D(140.0F, 0.0F, 0.0F), Point3D(150.0F, 10.0F, 0.0F), Point3D(150.0F, 0.0F, 0.0F)), Line(150.0F, 10.0F, 150.0F, 300.0F)});
	root->AppendSubnode(lane);

	// The path node is moved: the sectors compare the segments' starts in world space.
	PathMarker *moved = NewPath("moved", {Line(0.0F, 0.0F, 10.0F, 0.0F)});
	// The segment starts at 0 in the path's own space but at 500 in the world, where the box of
	// "east" reaches from 490 to 510.
	moved->SetNodePosition(Point3D(500.0F, 0.0F, 0.0F));
	root->AppendSubnode(moved);

	root->AppendSubnode(NewSector("west", Point3D(-10.0F, -10.0F, -10.0F), Vector3D(155.0F, 20.0F, 20.0F)));
	root->AppendSubnode(NewSector("east", Point3D(490.0F, -10.0F, -10.0F), Vector3D(20.0F, 20.0F, 20.0F)));
	// No segment starts in this box, so the sector gets no traffic data.
	root->AppendSubnode(NewSector("empty", Point3D(1000.0F, 1000.0F, 0.0F), Vector3D(10.0F, 10.0F, 10.0F)));
	// A sector marker with a negative range and no zone is also expected to get no traffic here;
	// in the tutorial, tested at the end, the same kind takes every route.
	root->AppendSubnode(Named(new SectorMarker(-1.0F), "always"));
	ASSERT_NO_FATAL_FAILURE(Install(root));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	// "west" holds the starts of the two lines (not the arc's, nor the last line's); "east" the moved path's.
	ASSERT_EQ(TheTrafficMgr->GetSectorCount(), 2);
	const TrafficSector *west = TheTrafficMgr->GetFirstSector();
	const TrafficSector *east = west->Next();
	ASSERT_EQ(west->GetSpawnPointCount(), 2);
	const TrafficSpawnPoint *first = west->GetFirstSpawnPoint();
	EXPECT_EQ(first->GetSegment(), lane->GetPath()->GetFirstComponent());
	EXPECT_EQ(first->Next()->GetSegment(), lane->GetPath()->GetFirstComponent()->Next());
	EXPECT_FLOAT_EQ(first->Next()->GetPosition().x, 100.0F);
	EXPECT_EQ(first->GetRoute(), TheTrafficMgr->GetFirstRoute());
	// With the timer at 0 and the first point next in turn, the very first update makes an
	// attempt. Other tests rely on this to get a car after a single frame.
	EXPECT_EQ(west->GetNextSpawnPoint(), first);
	EXPECT_EQ(west->GetSpawnTimer(), 0);
	ASSERT_EQ(east->GetSpawnPointCount(), 1);
	EXPECT_FLOAT_EQ(east->GetFirstSpawnPoint()->GetPosition().x, 500.0F);

	// Each world sector knows its traffic sector; the dropped ones and the one without traffic have none.
	int32 withTraffic = 0;
	// The world keeps its sectors in lists by state, so both are searched for the two that carry
	// traffic data.
	for (int32 state = 0; state < 2; state++)
	{
		for (Sector *sector = world->GetSectorList(state)->First(); sector; sector = sector->Next())
		{
			const TrafficSector *data = static_cast<const TrafficSector *>(sector->GetTrafficData());
			if (data)
			{
				EXPECT_EQ(data->GetSector(), sector);
				withTraffic++;
			}
		}
	}

	EXPECT_EQ(withTraffic, 2);
	TrafficMgr::Release();
	// The world's sectors outlive the traffic, so Release has to clear the pointers they hold to
	// it.
	for (Sector *sector = world->GetSectorList(0)->First(); sector; sector = sector->Next())
	{
		EXPECT_EQ(sector->GetTrafficData(), nullptr);
	}
}

TEST_F(TrafficTest, ASpawnPointStartsACarOnlyBetween100And400FromTheCamera)
{
	// The camera's height is ignored; 100 and 400 are inside, 99 and 401 outside.
	struct Case { float x; bool spawns; };
	const Case cases[] = {{99.0F, false}, {100.0F, true}, {250.0F, true}, {400.0F, true}, {401.0F, false}, {-250.0F, true}};

	InfiniteZone *root = KzTest::NewRootZone();
	PathMarker *lane = NewPath("lane", {Line(0.0F, 0.0F, 10.0F, 0.0F)});
	root->AppendSubnode(lane);
	root->AppendSubnode(NewSector("block", Point3D(-10.0F, -10.0F, -10.0F), Vector3D(20.0F, 20.0F, 20.0F)));
	ASSERT_NO_FATAL_FAILURE(Install(root));
	for (const Case& c : cases)
	{
		// The height of 300 would change the outcome if it counted: from x = 99 the full distance
		// is about 316, which would start a car, and from x = 400 it is 500, which would not.
		MoveCamera(Point3D(c.x, 0.0F, 300.0F));
		// The traffic is made anew for each case, so the timer is at 0 again and one frame is
		// enough for the attempt.
		ASSERT_NO_FATAL_FAILURE(StartTraffic());
		Frame(16);
		const TrafficRoute *route = TheTrafficMgr->GetFirstRoute();
		EXPECT_EQ(route->GetCarCount(), c.spawns ? 1 : 0) << c.x;
		EXPECT_EQ(CountCarsInWorld(), c.spawns ? 1 : 0) << c.x;
		// Releasing the traffic must take its cars out of the world, which stays loaded for the
		// next case.
		TrafficMgr::Release();
		EXPECT_EQ(CountCarsInWorld(), 0) << c.x;
	}
}

TEST_F(TrafficTest, SpawnedCarsAreUnsavedModelsInThePathsZoneDrivenByATrafficCarController)
{
	InfiniteZone *root = KzTest::NewRootZone();
	Zone *town = new BoxZone(Vector3D(1000.0F, 1000.0F, 100.0F));
	Named(town, "town", Point3D(-500.0F, -500.0F, -50.0F));
	PathMarker *lane = NewPath("lane", {Line(0.0F, 0.0F, 10.0F, 0.0F)});
	// The zone's corner at (-500, -500, -50) and this offset add up to (20, 0, 0) in the world,
	// the place the car is checked against. A car placed without regard to the zone would be far
	// off.
	lane->SetNodePosition(Point3D(520.0F, 500.0F, 50.0F));
	town->AppendSubnode(lane);
	root->AppendSubnode(town);
	root->AppendSubnode(NewSector("block", Point3D(0.0F, -10.0F, -10.0F), Vector3D(40.0F, 20.0F, 20.0F)));
	// The camera is 180 from the spawn point, inside the range of 100 to 400.
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(200.0F, 0.0F, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());
	Frame(16);

	TrafficRoute *route = TheTrafficMgr->GetFirstRoute();
	ASSERT_EQ(route->GetCarCount(), 1);
	TrafficCarEntry *entry = route->GetFirstCar();
	ASSERT_NE(entry, nullptr);
	Node *car = entry->GetCarNode();
	ASSERT_NE(car, nullptr);
	EXPECT_EQ(entry->GetRoute(), route);
	EXPECT_EQ(car->GetNodeType(), kNodeModel);
	// The car must hang in the zone that holds the path, not below the root.
	EXPECT_EQ(car->GetSuperNode(), town);
	EXPECT_NE(car->GetNodeFlags() & Node::kNodeNonpersistent, 0U);
	EXPECT_NEAR(car->GetWorldPosition().x, 20.0F, 1e-4F);
	EXPECT_NEAR(car->GetWorldPosition().y, 0.0F, 1e-4F);
	// The route's entry and the model node must share one controller, and that controller must
	// lead back to the entry.
	ASSERT_EQ(entry->GetController(), car->GetController());
	ASSERT_EQ(entry->GetController()->GetControllerType(), kControllerTrafficCar);
	const TrafficCarController *controller = static_cast<const TrafficCarController *>(entry->GetController());
	EXPECT_EQ(controller->GetRouteEntry(), entry);
	EXPECT_EQ(controller->GetSegment(), lane->GetPath()->GetFirstComponent());
	ASSERT_EQ(carModelList.chosenModels.size(), 1U);
	// The list has three models and the last is never taken, so only 0 and 1 may be chosen.
	EXPECT_LT(carModelList.chosenModels[0], 2);

	// Removing the entry also takes the car's model out of the world, as the count below shows.
	route->RemoveCar(entry);
	EXPECT_EQ(route->GetCarCount(), 0);
	EXPECT_EQ(route->GetFirstCar(), nullptr);
	EXPECT_EQ(CountCarsInWorld(), 0);
}

TEST_F(TrafficTest, SectorsTryTheirSpawnPointsInTurnAtRandomIntervals)
{
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 60.0F, 0.0F), Line(60.0F, 0.0F, 120.0F, 0.0F), Line(120.0F, 0.0F, 180.0F, 0.0F)}));
	root->AppendSubnode(NewSector("block", Point3D(-10.0F, -10.0F, -10.0F), Vector3D(200.0F, 20.0F, 20.0F)));

	// Far from every spawn point: the sector only cycles.
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(2000.0F, 0.0F, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());
	const TrafficSector *sector = TheTrafficMgr->GetFirstSector();
	std::vector<const TrafficSpawnPoint *> points;
	for (const TrafficSpawnPoint *point = sector->GetFirstSpawnPoint(); point; point = point->Next())
	{
		points.push_back(point);
	}

	ASSERT_EQ(points.size(), 3U);
	int32 attempts = 0;
	const TrafficSpawnPoint *expected = points[0];
	// 2000 frames of 10 ms cover 20 s.
	for (int32 frame = 0; frame < 2000; frame++)
	{
		// The timer and the point are read before the frame, as they decide what this update does.
		int32 timer = sector->GetSpawnTimer();
		const TrafficSpawnPoint *before = sector->GetNextSpawnPoint();
		Frame(10);
		if (timer > 0)
		{
			// A running timer only counts down by the frame time.
			EXPECT_EQ(sector->GetNextSpawnPoint(), before);
			// The timer may pass below 0: from 7 it goes to -3, and the attempt follows only in
			// the next frame.
			EXPECT_EQ(sector->GetSpawnTimer(), timer - 10);
			continue;
		}

		ASSERT_EQ(before, expected);
		attempts++;
		// The turn passes on even though no car was started, and goes back to the first point
		// after the third.
		expected = points[size_t(attempts) % points.size()];
		EXPECT_EQ(sector->GetNextSpawnPoint(), expected);
		// The new timer lies from 0 to 1999 ms; with 0 the next frame already makes another
		// attempt.
		EXPECT_GE(sector->GetSpawnTimer(), 0);
		EXPECT_LT(sector->GetSpawnTimer(), 2000);
	}

	// At most 2 s apart, about 1 s on average.
	EXPECT_GE(attempts, 10);
	EXPECT_LE(attempts, 40);
	EXPECT_EQ(TheTrafficMgr->GetFirstRoute()->GetCarCount(), 0);

	// The camera comes near: now the same turns start cars.
	MoveCamera(Point3D(90.0F, 200.0F, 0.0F));
	// The spawn points are now about 202 to 219 away. Three turns take little more than 6 s at the
	// longest, so 8 s suffice, and with 60 between the points no car blocks another.
	RunFor(8000);
	EXPECT_EQ(TheTrafficMgr->GetFirstRoute()->GetCarCount(), 3);
}

TEST_F(TrafficTest, ARouteHoldsAtMostFiveCarsPerDensityStep)
{
	// Twelve spawn points 60 apart on one route, all in range of the camera; density 2 allows 10 cars.
	InfiniteZone *root = KzTest::NewRootZone();
	PathMarker *lane = NewPath("lane", {});
	for (int32 k = 0; k < 12; k++)
	{
		// Neighbouring starts are 60 apart, more than the 50 a new car needs, so only the limit on
		// the route's cars can keep a point empty.
		lane->GetPath()->AppendComponent(Line(float(k) * 60.0F, 0.0F, float(k + 1) * 60.0F, 0.0F));
	}

	root->AppendSubnode(lane);
	root->AppendSubnode(NewSector("block", Point3D(-10.0F, -10.0F, -10.0F), Vector3D(800.0F, 20.0F, 20.0F)));
	// The nearest starts are about 124 from the camera and the farthest about 351, so all twelve
	// are in range.
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(330.0F, 120.0F, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());
	EXPECT_EQ(TheTrafficMgr->GetMaxRouteCars(), 10);

	TrafficRoute *route = TheTrafficMgr->GetFirstRoute();
	int32 most = 0;
	for (int32 t = 0; t < 60000; t += 50)
	{
		Frame(50);
		// The highest count is taken after each frame, so even a brief excess over the limit would
		// show.
		most = std::max(most, route->GetCarCount());
	}

	EXPECT_EQ(most, 10);
	EXPECT_EQ(route->GetCarCount(), 10);
	EXPECT_EQ(CountCarsInWorld(), 10);
	for (int32 index : carModelList.chosenModels)
	{
		EXPECT_LT(index, 2) << "the last car model is never driven";
	}

	// A car that leaves makes room for one more.
	route->RemoveCar(route->GetFirstCar());
	EXPECT_EQ(route->GetCarCount(), 9);
	// With 9 cars left, some of the twelve points are free, and 60 s bring each of them its turn
	// several times.
	RunFor(60000);
	EXPECT_EQ(route->GetCarCount(), 10);
}

TEST_F(TrafficTest, NoCarStartsWithin50OfACarOfItsRoute)
{
	// Two spawn points 40 apart on one route and one of another route beside them.
	InfiniteZone *root = KzTest::NewRootZone();
	// The starts are only 40 apart, so whichever gets its car first blocks the other for good, as
	// the cars stand still.
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 40.0F, 0.0F), Line(40.0F, 0.0F, 80.0F, 0.0F)}));
	// This start is 5 from the lane's first one, so it would be blocked if cars of other routes
	// counted.
	root->AppendSubnode(NewPath("other", {Line(0.0F, 5.0F, 40.0F, 5.0F)}));
	root->AppendSubnode(NewSector("block", Point3D(-10.0F, -10.0F, -10.0F), Vector3D(70.0F, 20.0F, 20.0F)));
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(20.0F, 200.0F, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());
	RunFor(30000);

	const TrafficRoute *lane = TheTrafficMgr->GetFirstRoute();
	EXPECT_EQ(lane->GetCarCount(), 1);
	EXPECT_EQ(lane->Next()->GetCarCount(), 1) << "a car of another route does not block";
}

TEST_F(TrafficTest, WithoutACarModelListTheSectorsCycleAndNothingIsMade)
{
	// The list is taken away before the start. The camera below is in range of both points, so the
	// missing list is the only reason for no cars.
	TrafficMgr::SetCarModelList(nullptr);
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 60.0F, 0.0F), Line(60.0F, 0.0F, 120.0F, 0.0F)}));
	root->AppendSubnode(NewSector("block", Point3D(-10.0F, -10.0F, -10.0F), Vector3D(200.0F, 20.0F, 20.0F)));
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(60.0F, 200.0F, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	const TrafficSector *sector = TheTrafficMgr->GetFirstSector();
	Frame(16);
	// The first attempt uses up its turn although it makes nothing.
	EXPECT_EQ(sector->GetNextSpawnPoint(), sector->GetFirstSpawnPoint()->Next());
	RunFor(10000);
	EXPECT_EQ(TheTrafficMgr->GetFirstRoute()->GetCarCount(), 0);
	EXPECT_EQ(CountCarsInWorld(), 0);
}

TEST_F(TrafficTest, LightsRunTheirPhasesAndSwitchTheStopTriggers)
{
	InfiniteZone *root = KzTest::NewRootZone();
	// "walk2" is left out on purpose: a signal head may lack lamps, and the node for that one is
	// then null.
	LocatorMarker *signal = NewSignal("signal", true, {"red1", "red2", "yellow1", "yellow2", "green1", "green2", "walk1"});
	root->AppendSubnode(signal);

	// Without the property a signal head is left alone; only the first group of each name counts.
	LocatorMarker *plain = NewSignal("plain", false, {"green1"});
	root->AppendSubnode(plain);
	LocatorMarker *groupS = NewTriggerGroup("TriggersS");
	LocatorMarker *groupA = NewTriggerGroup("TriggersA");
	LocatorMarker *secondS = NewTriggerGroup("TriggersS");
	root->AppendSubnode(groupS);
	root->AppendSubnode(groupA);
	root->AppendSubnode(secondS);
	ASSERT_NO_FATAL_FAILURE(Install(root));
	// Both nodes are put into the state the traffic would change if it wrongly took them: green1
	// is lit from the start, and the triggers S are switched on at 25 s.
	plain->GetFirstSubnode()->Disable();
	secondS->Disable();
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	ASSERT_EQ(TheTrafficMgr->GetLightCount(), 1);
	const TrafficLight *light = TheTrafficMgr->GetFirstLight();
	EXPECT_EQ(light->GetLampNode(TrafficMgr::kLampWalk2), nullptr);
	EXPECT_EQ(TheTrafficMgr->GetStopTriggersS(), groupS);
	EXPECT_EQ(TheTrafficMgr->GetStopTriggersA(), groupA);
	EXPECT_FALSE(Enabled(plain->GetFirstSubnode()));
	EXPECT_FALSE(Enabled(secondS));

	// Seconds after the start, in frames of 250 ms: green 25 s and yellow 5 s for each group in turn.
	struct Step { int32 second; int32 phase; bool red1, yellow1, green1, walk1, red2, yellow2, green2, triggersS, triggersA; };
	// The rows sample both sides of the switches at 25 s and 30 s, then the second half and the
	// start of the next 60 s cycle, where 60 matches 0 and 85 matches 25. Stop triggers are off
	// only while their own way is green: S with green1, A with green2. During either yellow both
	// are on.
	const Step steps[] =
	{
		{0, 0, false, false, true, true, true, false, false, false, true},
		{24, 0, false, false, true, true, true, false, false, false, true},
		{25, 0, false, true, false, true, true, false, false, true, true},
		{29, 0, false, true, false, true, true, false, false, true, true},
		{30, 1, true, false, false, false, false, false, true, true, false},
		{54, 1, true, false, false, false, false, false, true, true, false},
		{55, 1, true, false, false, false, false, true, false, true, true},
		{60, 0, false, false, true, true, true, false, false, false, true},
		{85, 0, false, true, false, true, true, false, false, true, true}
	};

	int32 elapsed = 0;
	for (const Step& s : steps)
	{
		// The elapsed time carries over from row to row. The row for 0 s runs no frame at all, so
		// it checks what starting the traffic has set by itself.
		for (; elapsed < s.second * 1000; elapsed += 250)
		{
			Frame(250);
		}

		// The order must match the lamp constants that index it. The table has no column for
		// walk2, which is the opposite of walk1.
		const bool expected[TrafficMgr::kLampCount] = {s.red1, s.red2, s.yellow1, s.yellow2, s.green1, s.green2, s.walk1, !s.walk1};
		for (int32 lamp = 0; lamp < TrafficMgr::kLampCount; lamp++)
		{
			// A switch exists for every lamp, even if no node does; for walk2 only the switch can
			// be checked.
			EXPECT_EQ(TheTrafficMgr->GetLampSwitch(lamp), expected[lamp]) << s.second << " s, lamp " << lamp;
			const Node *node = light->GetLampNode(lamp);
			if (node)
			{
				EXPECT_EQ(Enabled(node), expected[lamp]) << s.second << " s, lamp node " << lamp;
			}
		}

		EXPECT_EQ(TheTrafficMgr->GetSignalPhase(), s.phase) << s.second << " s";
		EXPECT_EQ(Enabled(groupS), s.triggersS) << s.second << " s";
		// The triggers inside a group must switch together with the group node.
		EXPECT_EQ(Enabled(groupS->GetFirstSubnode()), s.triggersS) << s.second << " s";
		EXPECT_EQ(Enabled(groupA), s.triggersA) << s.second << " s";
	}

	EXPECT_FALSE(Enabled(plain->GetFirstSubnode()));
	EXPECT_FALSE(Enabled(secondS));
}

TEST_F(TrafficTest, LightsRunWithoutTriggerGroups)
{
	InfiniteZone *root = KzTest::NewRootZone();
	// Only two lamps and no trigger groups: the phase changes must cope with both gaps.
	root->AppendSubnode(NewSignal("signal", true, {"green1", "yellow1"}));
	ASSERT_NO_FATAL_FAILURE(Install(root));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());
	EXPECT_EQ(TheTrafficMgr->GetStopTriggersS(), nullptr);
	// 31 s pass the change to yellow at 25 s and the change of phase at 30 s, so each kind of
	// switch is run without groups.
	RunFor(31000, 250);
	EXPECT_EQ(TheTrafficMgr->GetSignalPhase(), 1);
	EXPECT_FALSE(Enabled(TheTrafficMgr->GetFirstLight()->GetLampNode(TrafficMgr::kLampGreen1)));
}

// The shipped city: its lanes become routes, and its two stop-trigger groups start as group 1's way demands.
TEST_F(TrafficTest, TheShippedCityHasItsLanesAsRoutesAndItsTriggerGroups)
{
	ASSERT_EQ(TheWorldMgr->LoadWorld("world/m42World"), kEngineOkay);
	// Install is not used here, since it loads only trees built in code; the world pointer that
	// StartTraffic reads must be set by hand.
	world = static_cast<GameWorld *>(TheWorldMgr->GetWorld());
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	int32 paths = 0;
	// The paths are counted by a walk over the tree, independent of the manager's own list.
	for (const Node *node = world->GetRootNode(); node; node = world->GetRootNode()->GetNextNode(node))
	{
		paths += ((node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerPath));
	}

	ASSERT_GT(paths, 0);
	EXPECT_EQ(TheTrafficMgr->GetRouteCount(), paths);
	for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
	{
		// This has to stop the test on failure, because the loop below steps through the
		// components by the route's count.
		ASSERT_EQ(route->GetSegmentCount(), route->GetPathNode()->GetPath()->GetComponentCount());
		const PathComponent *segment = route->GetPathNode()->GetPath()->GetFirstComponent();
		for (int32 k = 0; k < route->GetSegmentCount(); k++, segment = segment->Next())
		{
			EXPECT_GT(route->GetSegmentLength(k), 0.0F);
			// Only a straight segment has a length that follows directly from its ends.
			if (segment->GetComponentType() == kPathComponentLinear)
			{
				EXPECT_FLOAT_EQ(route->GetSegmentLength(k), Magnitude(segment->GetEndPosition() - segment->GetBeginPosition()));
			}
		}
	}

	Node *groupS = TheTrafficMgr->GetStopTriggersS();
	Node *groupA = TheTrafficMgr->GetStopTriggersA();
	ASSERT_NE(groupS, nullptr);
	ASSERT_NE(groupA, nullptr);
	// Group 1 begins with green, so its stop triggers are off and the other way's are on.
	EXPECT_FALSE(Enabled(groupS));
	EXPECT_TRUE(Enabled(groupA));
	// 100 frames of 250 ms end exactly at the change to yellow, when the first group's triggers
	// come on.
	RunFor(25000, 250);
	EXPECT_TRUE(Enabled(groupS));
}

// In the tutorial every route counts for every sector, even one marked to carry no traffic.
TEST_F(TrafficTest, InTheTutorialEverySectorTakesEveryRoute)
{
	// The city is the counter-check: the same added sector must get every segment in the tutorial
	// and none there.
	for (const char *name : {"world/m42Tutorial", "world/m42World"})
	{
		ASSERT_EQ(TheWorldMgr->LoadWorld(name), kEngineOkay) << name;
		world = static_cast<GameWorld *>(TheWorldMgr->GetWorld());
		SectorMarker *everywhere = new SectorMarker(-1.0F);
		world->GetRootNode()->AppendSubnode(Named(everywhere, "everywhere", Point3D(5000.0F, 5000.0F, 0.0F)));
		// The marker joins a world that is already loaded, so it is preprocessed and the world
		// updated and its sectors set up again before the traffic reads them.
		everywhere->Preprocess();
		world->Update();
		world->InitSectors();
		ASSERT_NO_FATAL_FAILURE(StartTraffic());

		int32 segments = 0;
		for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
		{
			for (const PathComponent *segment = route->GetPathNode()->GetPath()->GetFirstComponent(); segment; segment = segment->Next())
			{
				// Only elliptical segments are left out of the count; Bezier ones would be
				// included.
				segments += (segment->GetComponentType() != kPathComponentElliptical);
			}
		}

		ASSERT_GT(segments, 0) << name;
		const TrafficSector *found = nullptr;
		for (const TrafficSector *sector = TheTrafficMgr->GetFirstSector(); sector; sector = sector->Next())
		{
			if (sector->GetSector()->GetMarker() == everywhere)
			{
				// Stays null if the traffic made no sector for the marker, which is the expected
				// result in the city.
				found = sector;
			}
		}

		if (std::string(name) == "world/m42Tutorial")
		{
			ASSERT_NE(found, nullptr) << name;
			// The count covers the whole world, so the sector must have taken segments wherever
			// they start.
			EXPECT_EQ(found->GetSpawnPointCount(), segments) << name;
		}
		else
		{
			EXPECT_EQ(found, nullptr) << name;
		}

		// The traffic goes before its world is unloaded, since its cars are nodes of that world;
		// the next pass then starts from nothing.
		TrafficMgr::Release();
		TheWorldMgr->UnloadWorld();
	}
}
