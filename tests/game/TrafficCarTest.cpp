#include "TrafficFixture.h"

#include "world/Trigger.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Cars on routes built in code, driven by frames of a running game: the world moves them, then the traffic
	// updates, then the world places its nodes.
	class TrafficCarTest : public TrafficFixture
	{
		protected:

			static constexpr int32 kFrame = 20;

			// A car of the first route, started at the route's segment of the index.
			TrafficCarController *Spawn(int32 segmentIndex = 0)
			{
				TrafficRoute *route = TheTrafficMgr->GetFirstRoute();
				PathComponent *segment = route->GetPathNode()->GetPath()->GetFirstComponent();
				for (int32 k = 0; k < segmentIndex; k++)
				{
					segment = segment->Next();
				}

				TrafficCarEntry *entry = route->SpawnCar(segment);
				return ((entry) ? static_cast<TrafficCarController *>(entry->GetController()) : nullptr);
			}

			static Node *CarNode(const TrafficCarController *car, const char *name)
			{
				return (Node::FindSubnodeByName(car->GetTargetNode(), name));
			}

			// A signal trigger box of the size at the place, in the root.
			static SignalTrigger *NewSignalTrigger(Zone *root, const char *name, const Point3D& corner, const Vector3D& size)
			{
				SignalTrigger *trigger = new SignalTrigger(size);
				if (name)
				{
					trigger->SetNodeName(name);
				}

				trigger->SetNodePosition(corner);
				root->AppendSubnode(trigger);
				return (trigger);
			}

			int32 CarCount(void) const
			{
				return (TheTrafficMgr->GetFirstRoute()->GetCarCount());
			}

			// The shipped city, its camera over the middle junction, with its traffic started.
			void StartShippedCity(void)
			{
				ASSERT_EQ(TheWorldMgr->LoadWorld("world/m42World"), kEngineOkay);
				world = static_cast<GameWorld *>(TheWorldMgr->GetWorld());
				world->Move();
				MoveCamera(Point3D(222.0F, 222.0F, 3.0F));
				ASSERT_NO_FATAL_FAILURE(StartTraffic());
			}

			// Drives until the condition holds or the time runs out; false when it ran out.
			template <class Condition> bool DriveUntil(Condition condition, int32 ms = 60000)
			{
				for (int32 t = 0; t < ms; t += kFrame)
				{
					if (condition())
					{
						return (true);
					}

					DriveFrame(kFrame);
				}

				return (condition());
			}
	};

	bool NearlyEqual(const Vector3D& a, const Vector3D& b, float tolerance = 1e-3F)
	{
		return (Magnitude(a - b) <= tolerance);
	}

	// Half a street of the shipped cities (14 m streets): from a junction's middle to its edge.
	constexpr float kCityHalfStreet = 7.0F;

	float Horizontal(const Vector3D& v)
	{
		return (sqrtf(v.x * v.x + v.y * v.y));
	}

	Point3D TriggerCentre(const SignalTrigger *trigger)
	{
		const Vector3D& size = static_cast<const BoxTriggerObject *>(trigger->GetObject())->GetBoxSize();
		return (trigger->GetWorldTransform() * Point3D(size.x * 0.5F, size.y * 0.5F, size.z * 0.5F));
	}

	bool IsSignalTrigger(const Node *node)
	{
		return ((node->GetNodeType() == kNodeTrigger) && (static_cast<const Trigger *>(node)->GetTriggerType() == kTriggerSignal));
	}
}

// A straight line, a left curve and a straight line: the car keeps its y axis along the road, cruises at
// half its top speed, slows to 8 before the curve, steers the curve with its front wheels alone, and leaves
// the route at its end.
TEST_F(TrafficCarTest, ACarDrivesItsRouteSlowsForTheCurveAndSteersWithItsFrontWheels)
{
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 150.0F, 0.0F), new EllipticalPathComponent(Point3D(150.0F, 0.0F, 0.0F), Point3D(170.0F, 20.0F, 0.0F), Point3D(170.0F, 0.0F, 0.0F)), Line(170.0F, 20.0F, 170.0F, 120.0F)}));

	// A disabled trigger stops nobody, but its name still says which way the road turns.
	SignalTrigger *turn = NewSignalTrigger(root, "right", Point3D(30.0F, -3.0F, -1.0F), Vector3D(5.0F, 6.0F, 3.0F));
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(100.0F, 50.0F, 0.0F)));
	turn->Disable();
	ASSERT_NO_FATAL_FAILURE(StartTraffic());
	world->SwitchStreetLampsOn();

	TrafficCarController *car = Spawn();
	ASSERT_NE(car, nullptr);
	EXPECT_EQ(car->GetWheelCount(), 4);
	EXPECT_GT(car->GetHalfLength(), 1.5F);
	const float cruise = car->GetCruiseSpeed();
	ASSERT_GT(cruise, 12.0F);
	EXPECT_EQ(car->GetCurrentSpeed(), 0.0F);

	Node *model = car->GetTargetNode();
	Node *steerPivot = CarNode(car, "steer_left_pivot");
	Node *rearPivot = CarNode(car, "rear_right_pivot");
	Node *wheel = CarNode(car, "steer_left");
	ASSERT_NE(steerPivot, nullptr);
	ASSERT_NE(rearPivot, nullptr);
	EXPECT_FALSE(Enabled(CarNode(car, "brake")));

	// Up to speed on the straight, along x, on the line, its head lights on with the street lamps.
	ASSERT_TRUE(DriveUntil([&]() { return (car->GetCurrentSpeed() >= cruise); }));
	EXPECT_EQ(car->GetSegment(), TheTrafficMgr->GetFirstRoute()->GetPathNode()->GetPath()->GetFirstComponent());
	EXPECT_TRUE(NearlyEqual(model->GetWorldTransform()[1], Vector3D(1.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(NearlyEqual(model->GetWorldTransform()[0], Vector3D(0.0F, -1.0F, 0.0F)));
	EXPECT_NEAR(model->GetWorldPosition().y, 0.0F, 1e-4F);
	EXPECT_TRUE(Enabled(CarNode(car, "light")));
	EXPECT_FALSE(Enabled(CarNode(car, "brake")));
	EXPECT_EQ(car->GetObeyedTrigger(), nullptr);
	EXPECT_EQ(car->GetCarFlags() & (TrafficPathController::kCarBlinkLeft | TrafficPathController::kCarBlinkRight), TrafficPathController::kCarBlinkRight);

	// The wheels spin about their axles, which stay across the car.
	Vector3D spokeBefore = wheel->GetNodeTransform()[0];
	DriveFrame(kFrame);
	EXPECT_FALSE(NearlyEqual(wheel->GetNodeTransform()[0], spokeBefore));
	EXPECT_TRUE(NearlyEqual(wheel->GetNodeTransform()[2], Vector3D(1.0F, 0.0F, 0.0F)));

	// Within 5 of the curve it brakes, with its brake lights, to 8 at the curve.
	ASSERT_TRUE(DriveUntil([&]() { return (car->GetCarFlags() & TrafficPathController::kCarBraking); }));
	EXPECT_LT(car->GetRemainingLength(), 5.0F);
	DriveFrame(kFrame);
	EXPECT_TRUE(Enabled(CarNode(car, "brake")));
	ASSERT_TRUE(DriveUntil([&]() { return (car->GetSegment()->GetComponentType() == kPathComponentElliptical); }));
	EXPECT_NEAR(car->GetCurrentSpeed(), 8.0F, 0.6F);

	// In the curve the front pivots turn left by half the turn still ahead; the rear ones stay straight.
	float most = 0.0F;
	float cruiseResumedAt = -1.0F;
	while (car->GetSegment()->GetComponentType() == kPathComponentElliptical)
	{
		float angle = car->GetSteeringAngle();
		most = fmaxf(most, angle);
		EXPECT_GE(angle, 0.0F);
		EXPECT_TRUE(NearlyEqual(steerPivot->GetNodeTransform()[0], Vector3D(cosf(angle), sinf(angle), 0.0F)));
		EXPECT_TRUE(NearlyEqual(rearPivot->GetNodeTransform()[0], Vector3D(1.0F, 0.0F, 0.0F)));
		Vector3D tangent = Normalize(car->GetSegment()->GetTangent(car->GetSegmentParam()));
		EXPECT_TRUE(NearlyEqual(model->GetWorldTransform()[1], tangent, 2e-3F));
		if ((cruiseResumedAt < 0.0F) && (car->GetTargetSpeed() == cruise))
		{
			cruiseResumedAt = car->GetRemainingLength();
		}

		DriveFrame(kFrame);
	}

	EXPECT_GT(most, 0.3F);
	EXPECT_LT(most, 0.8F);
	EXPECT_GE(cruiseResumedAt, 0.0F);
	EXPECT_LT(cruiseResumedAt, 0.5F);

	// Out of the curve the wheels are straight again, and the car heads along y.
	DriveFrame(kFrame);
	EXPECT_EQ(car->GetSteeringAngle(), 0.0F);
	EXPECT_TRUE(NearlyEqual(steerPivot->GetNodeTransform()[0], Vector3D(1.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(NearlyEqual(model->GetWorldTransform()[1], Vector3D(0.0F, 1.0F, 0.0F)));
	EXPECT_EQ(car->GetCarFlags() & (TrafficPathController::kCarTurning | TrafficPathController::kCarBlinkRight), 0U);

	// Leaving the curve switched the blinker off for good.
	for (int32 t = 0; t < 1500; t += kFrame)
	{
		DriveFrame(kFrame);
		EXPECT_FALSE(Enabled(CarNode(car, "right_blink")));
	}

	// The end of the route takes the car away.
	ASSERT_TRUE(DriveUntil([&]() { return (CarCount() == 0); }));
	EXPECT_EQ(CountCarsInWorld(), 0);
}

// A signal trigger named "left" across the road: the car comes to rest within 15 of where it met it,
// blinking left 500 ms on and 500 ms off, and drives on when the trigger is disabled.
TEST_F(TrafficCarTest, ACarStopsAtAnEnabledSignalAndDrivesOnWhenItIsDisabled)
{
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 300.0F, 0.0F)}));
	SignalTrigger *signal = NewSignalTrigger(root, "left", Point3D(120.0F, -3.0F, -1.0F), Vector3D(5.0F, 6.0F, 3.0F));
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(150.0F, 50.0F, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	TrafficCarController *car = Spawn();
	ASSERT_NE(car, nullptr);
	Node *model = car->GetTargetNode();
	Node *blinker = CarNode(car, "left_blink");
	ASSERT_TRUE(DriveUntil([&]() { return (car->GetObeyedTrigger() != nullptr); }));
	EXPECT_EQ(car->GetObeyedTrigger(), signal);
	float metAt = model->GetWorldPosition().x;
	EXPECT_NEAR(metAt + car->GetHalfLength(), 120.0F, 1.0F);

	// The blinker turns at once, then every 500 ms.
	std::vector<int32> toggles;
	bool shown = Enabled(blinker);
	EXPECT_TRUE(shown);
	for (int32 t = 0; t < 5000; t += kFrame)
	{
		DriveFrame(kFrame);
		if (Enabled(blinker) != shown)
		{
			shown = !shown;
			toggles.push_back(t);
		}
	}

	ASSERT_GE(toggles.size(), 8U);
	for (size_t k = 1; k < toggles.size(); k++)
	{
		EXPECT_EQ(toggles[k] - toggles[k - 1], 500);
	}

	EXPECT_FALSE(Enabled(CarNode(car, "right_blink")));
	EXPECT_EQ(car->GetDrivingMode(), (uint32) TrafficCarController::kModeStopping);

	// At rest, and standing while the signal stays enabled.
	ASSERT_TRUE(DriveUntil([&]() { return (car->GetCurrentSpeed() == 0.0F); }, 10000));
	float restAt = model->GetWorldPosition().x;
	EXPECT_GT(restAt, metAt + 10.0F);
	EXPECT_LE(restAt, metAt + 15.0F);
	EXPECT_TRUE(Enabled(CarNode(car, "brake")));
	for (int32 t = 0; t < 3000; t += kFrame)
	{
		DriveFrame(kFrame);
	}

	EXPECT_EQ(model->GetWorldPosition().x, restAt);

	signal->Disable();
	DriveFrame(kFrame);
	EXPECT_EQ(car->GetObeyedTrigger(), nullptr);
	ASSERT_TRUE(DriveUntil([&]() { return (model->GetWorldPosition().x > restAt + 20.0F); }, 10000));
	EXPECT_EQ(car->GetDrivingMode(), (uint32) TrafficCarController::kModeDriving);
	EXPECT_FALSE(Enabled(CarNode(car, "brake")));
}

// Two cars of one route meet a red signal: the second queues behind the first without touching it, and
// starts only once the first has moved more than 3 away.
TEST_F(TrafficCarTest, AQueuedCarStartsOnlyWhenTheCarInFrontHasMovedAway)
{
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 40.0F, 0.0F), Line(40.0F, 0.0F, 300.0F, 0.0F)}));
	SignalTrigger *signal = NewSignalTrigger(root, nullptr, Point3D(120.0F, -3.0F, -1.0F), Vector3D(5.0F, 6.0F, 3.0F));
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(150.0F, 50.0F, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	TrafficCarController *front = Spawn(1);
	TrafficCarController *back = Spawn(0);
	ASSERT_NE(front, nullptr);
	ASSERT_NE(back, nullptr);
	auto gap = [&]()
	{
		Vector3D d = front->GetChassisNode()->GetWorldPosition() - back->GetChassisNode()->GetWorldPosition();
		return (Magnitude(d) - front->GetHalfLength() - back->GetHalfLength());
	};

	// The follower stops short of the car in front and edges up until it is within 3 of it.
	float closest = 1000.0F;
	bool queued = false;
	for (int32 t = 0; t < 45000; t += kFrame)
	{
		DriveFrame(kFrame);
		closest = fminf(closest, gap());
		queued |= (back->GetDrivingMode() == TrafficCarController::kModeQueued);
	}

	// An unnamed signal sets no blinker on either car.
	EXPECT_EQ(front->GetCarFlags() & (TrafficPathController::kCarBlinkLeft | TrafficPathController::kCarBlinkRight), 0U);
	EXPECT_EQ(back->GetCarAhead(), front);
	EXPECT_EQ(front->GetCarAhead(), nullptr);
	EXPECT_TRUE(queued);
	EXPECT_EQ(front->GetCurrentSpeed(), 0.0F);
	EXPECT_EQ(back->GetCurrentSpeed(), 0.0F);
	EXPECT_GT(closest, 2.5F);
	EXPECT_LE(gap(), 3.0F);

	signal->Disable();
	ASSERT_TRUE(DriveUntil([&]() { return (back->GetCurrentSpeed() > 0.0F); }, 10000));
	EXPECT_GT(front->GetCurrentSpeed(), 0.0F);
	EXPECT_GT(gap(), 3.0F);
	EXPECT_LT(gap(), 4.0F);
	EXPECT_EQ(back->GetDrivingMode(), (uint32) TrafficCarController::kModeDriving);
}

// A car leaves its route when it gets farther than 250 from the camera; a car model without a chassis and
// a segment without length are passed over without harm.
TEST_F(TrafficCarTest, CarsLeaveFarFromTheCameraAndBadRoutesOrModelsDoNoHarm)
{
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(NewPath("lane", {Line(0.0F, 0.0F, 0.0F, 0.0F), Line(0.0F, 0.0F, 600.0F, 0.0F)}));
	ASSERT_NO_FATAL_FAILURE(Install(root, Point3D(0.0F, 0.0F, 30.0F)));
	ASSERT_NO_FATAL_FAILURE(StartTraffic());

	TrafficCarController *car = Spawn();
	ASSERT_NE(car, nullptr);
	Node *model = car->GetTargetNode();
	DriveFrame(kFrame);
	EXPECT_NE(car->GetSegment(), TheTrafficMgr->GetFirstRoute()->GetPathNode()->GetPath()->GetFirstComponent());
	EXPECT_FALSE(std::isnan(model->GetWorldPosition().x));
	float last = 0.0F;
	ASSERT_TRUE(DriveUntil([&]()
	{
		if (CarCount() == 0)
		{
			return (true);
		}

		last = model->GetWorldPosition().x;
		return (false);
	}));

	EXPECT_GT(last, 240.0F);
	EXPECT_LE(last, 250.0F + 1.0F);
	EXPECT_EQ(CountCarsInWorld(), 0);

	// A person is no car: without a chassis it leaves at its first move.
	carModels[0].reset();
	carModels[1].reset();
	carModels.emplace_back(new ModelRegistration('c001', nullptr, "model/characters/general/Anna01/model"));
	carModels.emplace_back(new ModelRegistration('c002', nullptr, "model/characters/general/Anna01/model"));
	TrafficCarController *walker = Spawn(1);
	ASSERT_NE(walker, nullptr);
	EXPECT_EQ(walker->GetChassisNode(), nullptr);
	EXPECT_EQ(CarCount(), 1);
	DriveFrame(kFrame);
	EXPECT_EQ(CarCount(), 0);
	EXPECT_EQ(CountCarsInWorld(), 0);
}

// The shipped city with traffic on: its sectors start cars near the camera, which drive their lanes, stop at
// the red signals and never stray beyond 250 from the camera; once the camera is far away, the cars are gone.
TEST_F(TrafficCarTest, TheShippedCityRunsItsTraffic)
{
	ASSERT_NO_FATAL_FAILURE(StartShippedCity());
	// A sector around each of the 7 x 7 junctions, each with the starts of the lanes that leave it.
	EXPECT_EQ(TheTrafficMgr->GetSectorCount(), 49);
	for (const TrafficSector *sector = TheTrafficMgr->GetFirstSector(); sector; sector = sector->Next())
	{
		EXPECT_GE(sector->GetSpawnPointCount(), 2);
	}

	// Where each car was first seen. A car moves less than a metre a frame: one that jumps is a new car in an
	// old one's memory, and so may be one that stands where it was seen last, just started at the same spawn
	// point, which only its first move takes away when it is beyond 250.
	std::map<const TrafficCarController *, Point3D> firstSeen;
	std::map<const TrafficCarController *, Point3D> lastSeen;
	int32 most = 0;
	bool stopped = false;
	float farthest = 0.0F;
	float longest = 0.0F;
	for (int32 t = 0; t < 60000; t += 50)
	{
		DriveFrame(50);
		int32 cars = 0;
		for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
		{
			EXPECT_LE(route->GetCarCount(), TheTrafficMgr->GetMaxRouteCars());
			for (const TrafficCarEntry *entry = route->GetFirstCar(); entry; entry = entry->Next())
			{
				const TrafficCarController *car = static_cast<const TrafficCarController *>(entry->GetController());
				// A car starts up to 400 from the camera; once it has moved, it is never beyond 250.
				const Point3D& p = car->GetCarPosition();
				auto last = lastSeen.find(car);
				if ((last == lastSeen.end()) || (Magnitude(p - last->second) > 1.5F))
				{
					firstSeen[car] = p;
				}
				else if (p != last->second)
				{
					farthest = fmaxf(farthest, sqrtf((p.x - 222.0F) * (p.x - 222.0F) + (p.y - 222.0F) * (p.y - 222.0F)));
				}

				stopped |= (car->GetDrivingMode() == TrafficCarController::kModeStopping) && (car->GetCurrentSpeed() == 0.0F);

				lastSeen[car] = p;
				longest = fmaxf(longest, Magnitude(p - firstSeen[car]));
				cars++;
			}
		}

		most = (cars > most) ? cars : most;
	}

	EXPECT_GT(most, 5);
	EXPECT_TRUE(stopped);
	EXPECT_LE(farthest, 250.0F + 1.0F);
	EXPECT_GT(longest, 150.0F);
	int32 listed = 0;
	for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
	{
		listed += route->GetCarCount();
	}

	EXPECT_EQ(CountCarsInWorld(), listed);

	MoveCamera(Point3D(5000.0F, 5000.0F, 3.0F));
	DriveFrame(50);
	EXPECT_EQ(CountCarsInWorld(), 0);
	for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
	{
		EXPECT_EQ(route->GetCarCount(), 0);
	}
}

// Both shipped cities, walked along every lane: each lane that enters a signalled junction meets one stop
// trigger, of its street's group ("TriggersS" along x, "TriggersA" along y), early enough that a car meeting
// it comes to rest short of the junction; a lane meets no trigger anywhere else, so a car leaving a junction
// is never held by its light. Every signal trigger is switched by the lights, and one that is named (and so
// sets a blinker) stands only before a curve to the side it names.
TEST_F(TrafficCarTest, TheShippedCitiesHoldOnlyTheLanesEnteringASignalledJunction)
{
	for (const char *name : {"world/m42World", "world/m42Tutorial"})
	{
		SCOPED_TRACE(name);
		ASSERT_EQ(TheWorldMgr->LoadWorld(name), kEngineOkay);
		world = static_cast<GameWorld *>(TheWorldMgr->GetWorld());
		world->Move();
		ASSERT_NO_FATAL_FAILURE(StartTraffic());

		// The lights stand at a corner of their junctions, within 20 of the ends of the lanes that enter them.
		std::vector<Point3D> lights;
		for (const TrafficLight *light = TheTrafficMgr->GetFirstLight(); light; light = light->Next())
		{
			ASSERT_NE(light->GetLampNode(0), nullptr);
			lights.push_back(light->GetLampNode(0)->GetWorldPosition());
		}

		ASSERT_FALSE(lights.empty());

		std::map<const SignalTrigger *, int32> groupOf;
		Node *groups[2] = {TheTrafficMgr->GetStopTriggersS(), TheTrafficMgr->GetStopTriggersA()};
		for (int32 g = 0; g < 2; g++)
		{
			ASSERT_NE(groups[g], nullptr);
			for (Node *node = groups[g]->GetFirstSubnode(); node; node = groups[g]->GetNextNode(node))
			{
				if (IsSignalTrigger(node))
				{
					groupOf[static_cast<const SignalTrigger *>(node)] = g;
				}
			}
		}

		int32 signalTriggers = 0;
		for (const Node *node = world->GetRootNode(); node; node = world->GetRootNode()->GetNextNode(node))
		{
			signalTriggers += IsSignalTrigger(node);
		}

		EXPECT_EQ(signalTriggers, (int32) groupOf.size());

		std::set<const SignalTrigger *> met;
		int32 entering = 0;
		for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
		{
			const Transform4D& path = route->GetPathNode()->GetWorldTransform();
			for (const PathComponent *segment = route->GetPathNode()->GetPath()->GetFirstComponent(); segment; segment = segment->Next())
			{
				Point3D begin = path * segment->GetBeginPosition();
				Point3D end = path * segment->GetEndPosition();
				std::string where = std::string(route->GetPathNode()->GetNodeName()) + " to " + std::to_string(end.x) + " " + std::to_string(end.y);
				bool signalled = false;
				for (const Point3D& light : lights)
				{
					signalled |= (Horizontal(light - end) < 20.0F);
				}

				// Each trigger a car's front meets along the segment, with how far before the segment's end it first
				// meets it.
				std::map<const SignalTrigger *, float> firstMet;
				float length = route->GetSegmentLength(segment);
				for (float s = 0.0F; s <= length; s += 0.25F)
				{
					Point3D p = path * segment->GetPosition(s / length);
					for (const auto& [trigger, group] : groupOf)
					{
						if (trigger->InteriorPoint(p, Vector3D(0.0F, 0.0F, 0.0F)))
						{
							firstMet.emplace(trigger, length - s);
						}
					}
				}

				if (!signalled)
				{
					EXPECT_TRUE(firstMet.empty()) << where;
					continue;
				}

				entering++;
				ASSERT_EQ(firstMet.size(), 1U) << where;
				const SignalTrigger *trigger = firstMet.begin()->first;
				float before = firstMet.begin()->second - kCityHalfStreet;
				met.insert(trigger);
				Vector3D along = end - begin;
				EXPECT_EQ(groupOf[trigger], (fabsf(along.x) > fabsf(along.y)) ? 0 : 1) << where;
				EXPECT_GE(before, 15.0F) << where;
				EXPECT_LE(before, 20.0F) << where;

				const char *turn = trigger->GetNodeName();
				if (turn)
				{
					const PathComponent *next = segment->Next();
					ASSERT_NE(next, nullptr) << where;
					ASSERT_EQ(next->GetComponentType(), (uint32) kPathComponentElliptical) << where;
					bool left = (Cross(next->GetBeginTangent(), next->GetEndTangent()).z > 0.0F);
					EXPECT_EQ(std::string(turn) == "left", left) << where;
				}
			}
		}

		EXPECT_EQ(entering, 4 * (int32) lights.size());
		EXPECT_EQ(met.size(), groupOf.size());

		TrafficMgr::Release();
		TheWorldMgr->UnloadWorld();
	}
}

// The shipped city's traffic for a minute, through both groups' red phases: a car obeys only the stop trigger
// before the junction its lane enters, never one behind it, and comes to rest short of that junction; as the
// city's lanes run straight through every junction, no car ever blinks.
TEST_F(TrafficCarTest, InTheShippedCityCarsStopOnlyBeforeTheJunctionAheadAndNeverBlink)
{
	ASSERT_NO_FATAL_FAILURE(StartShippedCity());

	int32 obeying = 0;
	int32 resting = 0;
	int32 heldBehind = 0;
	int32 restingInside = 0;
	int32 blinking = 0;
	std::set<int32> phases;
	for (int32 t = 0; t < 60000; t += 50)
	{
		DriveFrame(50);
		phases.insert(TheTrafficMgr->GetSignalPhase());
		for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
		{
			const Transform4D& path = route->GetPathNode()->GetWorldTransform();
			for (const TrafficCarEntry *entry = route->GetFirstCar(); entry; entry = entry->Next())
			{
				const TrafficCarController *car = static_cast<const TrafficCarController *>(entry->GetController());
				blinking += ((car->GetCarFlags() & (TrafficPathController::kCarBlinkLeft | TrafficPathController::kCarBlinkRight)) != 0);
				blinking += Enabled(CarNode(car, "left_blink")) + Enabled(CarNode(car, "right_blink"));

				const SignalTrigger *trigger = car->GetObeyedTrigger();
				if (!trigger)
				{
					continue;
				}

				// The junction ahead ends the car's segment; the one behind begins it.
				obeying++;
				Point3D ahead = path * car->GetSegment()->GetEndPosition();
				Point3D behind = path * car->GetSegment()->GetBeginPosition();
				Point3D centre = TriggerCentre(trigger);
				heldBehind += (Horizontal(ahead - centre) >= Horizontal(behind - centre));
				if ((car->GetDrivingMode() == TrafficCarController::kModeStopping) && (car->GetCurrentSpeed() == 0.0F))
				{
					resting++;
					Vector3D forward = Normalize(car->GetTargetNode()->GetWorldTransform()[1]);
					Point3D front = car->GetCarPosition() + forward * car->GetHalfLength();
					restingInside += (Dot(ahead - front, forward) < kCityHalfStreet);
				}
			}
		}
	}

	EXPECT_EQ(phases.size(), 2U);
	EXPECT_GT(obeying, 0);
	EXPECT_GT(resting, 0);
	EXPECT_EQ(heldBehind, 0);
	EXPECT_EQ(restingInside, 0);
	EXPECT_EQ(blinking, 0);
}
