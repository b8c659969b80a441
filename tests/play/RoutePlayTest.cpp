#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "story/CockpitDisplay.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/TrafficCar.h"
#include "vehicles/TrafficMgr.h"
#include "vehicles/VehicleController.h"

#include "interface/TextElement.h"
#include "world/Marker.h"
#include "world/Path.h"
#include "world/Trigger.h"
#include "world/WorldMgr.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// The bus model's hull: 12 m by 2.54 m, its node at the front left corner of the body.
	constexpr float kBusLength = 12.0F;
	constexpr float kBusWidth = 2.54F;

	float Dot2(const Vector3D& a, const Vector3D& b)
	{
		return (a.x * b.x + a.y * b.y);
	}

	float Cross2(const Vector3D& a, const Vector3D& b)
	{
		return (a.x * b.y - a.y * b.x);
	}

	Vector3D Flat(const Vector3D& v)
	{
		float m = std::sqrt(v.x * v.x + v.y * v.y);
		return ((m > 0.0F) ? Vector3D(v.x / m, v.y / m, 0.0F) : Vector3D(0.0F, 0.0F, 0.0F));
	}

	std::string Text(const TextElement *element)
	{
		const char *text = (element) ? element->GetText() : nullptr;
		return ((text) ? text : "");
	}

	class RoutePlayTest : public GamePlayFixture
	{
		protected:

			// What the traffic did while the bus drove, seen after every frame; nothing here changes the game.
			struct TrafficWatch
			{
				// The farthest a car was seen from the line of the lane segment it drives on.
				float		laneError = 0.0F;
				std::string	laneFault;

				// Cars at rest before an enabled signal trigger, and how many of those drove on once it was off.
				std::map<const TrafficCarController *, const SignalTrigger *>	atRed;
				int32		stoppedAtRed = 0;
				int32		droveOnAtGreen = 0;
				std::string	redFault;

				// Cars at rest behind the bus in its lane while it stood at a stop, and the first car seen inside it.
				std::set<const TrafficCarController *>	queued;
				std::string	overlapFault;

				float		maxSpeed = 0.0F;
				int32		carsSeen = 0;
				std::set<const TrafficCarController *>	seen;

				void Look(void)
				{
					if (!TheTrafficMgr)
					{
						return;
					}

					std::set<const TrafficCarController *> present;
					for (TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
					{
						const Transform4D& path = route->GetPathNode()->GetWorldTransform();
						for (TrafficCarEntry *entry = route->GetFirstCar(); entry; entry = entry->Next())
						{
							const TrafficCarController *car = static_cast<const TrafficCarController *>(entry->GetController());
							if ((!car) || (car->GetRemoveFlag()) || (!car->GetSegment()))
							{
								continue;
							}

							present.insert(car);
							if (seen.insert(car).second)
							{
								carsSeen++;
							}

							LookAtLane(car, path);
							LookAtSignal(car);
							LookAtBus(car);
							maxSpeed = std::max(maxSpeed, car->GetCurrentSpeed());
						}
					}

					// A car that has gone is forgotten: its controller's memory may serve a new car.
					for (auto a = atRed.begin(); a != atRed.end();)
					{
						a = (present.count(a->first)) ? std::next(a) : atRed.erase(a);
					}

					for (auto a = queued.begin(); a != queued.end();)
					{
						a = (present.count(*a)) ? std::next(a) : queued.erase(a);
					}

					seen = present;
				}

				// The city's lanes are straight from junction to junction: a car stays on its segment's line and
				// faces along it.
				void LookAtLane(const TrafficCarController *car, const Transform4D& path)
				{
					const PathComponent *segment = car->GetSegment();
					if (segment->GetComponentType() != kPathComponentLinear)
					{
						return;
					}

					Point3D begin = path * segment->GetBeginPosition();
					Point3D end = path * segment->GetEndPosition();
					Vector3D along = Flat(end - begin);
					Point3D at = car->GetCarPosition();
					// The frame a car takes over a segment from the curve before it, it still faces the curve's end.
					if (Dot2(along, at - begin) < 0.5F)
					{
						return;
					}

					float off = std::fabs(Cross2(along, at - begin));
					float facing = Dot2(along, Flat(car->GetTargetNode()->GetWorldTransform()[1]));
					float error = std::max(off, (1.0F - facing) * 10.0F);
					if (error > laneError)
					{
						laneError = error;
						char text[160];
						std::snprintf(text, sizeof(text), "car at (%.1f %.1f) is %.2f m off its lane (%.1f %.1f)-(%.1f %.1f), facing %.3f", at.x, at.y, off, begin.x, begin.y, end.x, end.y, facing);
						laneFault = text;
					}
				}

				void LookAtSignal(const TrafficCarController *car)
				{
					const SignalTrigger *trigger = car->GetObeyedTrigger();
					auto waiting = atRed.find(car);
					if (waiting != atRed.end())
					{
						bool enabled = ((waiting->second->GetNodeFlags() & Node::kNodeDisabled) == 0);
						if (car->GetCurrentSpeed() > 1.0F)
						{
							if (enabled)
							{
								redFault = "a car drove off while its signal was still red";
							}
							else
							{
								droveOnAtGreen++;
							}

							atRed.erase(waiting);
						}

						return;
					}

					if ((trigger) && ((trigger->GetNodeFlags() & Node::kNodeDisabled) == 0) && (car->GetCurrentSpeed() == 0.0F) && (car->GetDrivingMode() == TrafficCarController::kModeStopping))
					{
						atRed[car] = trigger;
						stoppedAtRed++;
					}
				}

				// While the bus stands at a stop, a car of the lane it stands in waits behind it.
				void LookAtBus(const TrafficCarController *car)
				{
					GamePlayer *player = LocalPlayer();
					Node *bus = BusNode();
					if ((!bus) || (!player->GetCurrentStop()) || (Bus()->GetSpeed() != 0.0F))
					{
						return;
					}

					const Transform4D& transform = bus->GetWorldTransform();
					Point3D middle = transform * Point3D(kBusLength * 0.5F, kBusWidth * 0.5F, 0.0F);
					Vector3D forward = Flat(car->GetTargetNode()->GetWorldTransform()[1]);
					Vector3D toBus = middle - car->GetCarPosition();
					float across = std::fabs(Cross2(forward, toBus));
					float along = Dot2(forward, toBus);
					if ((across > 2.0F) || (along < 0.0F))
					{
						return;
					}

					// The gap from the car's front to the bus's rear.
					float gap = along - car->GetHalfLength() - kBusLength * 0.5F;
					if ((gap < 0.0F) && (overlapFault.empty()))
					{
						char text[160];
						std::snprintf(text, sizeof(text), "a car drove into the standing bus: %.1f m inside it, %.1f m beside its middle line, at %.1f m/s", -gap, across, car->GetCurrentSpeed());
						overlapFault = text;
					}

					if ((gap >= 0.0F) && (gap < 15.0F) && (car->GetCurrentSpeed() == 0.0F))
					{
						queued.insert(car);
						queuedCars.insert(car);
					}
				}

				// Every car that ever queued behind the bus.
				std::set<const TrafficCarController *>	queuedCars;
			};

			static inline TrafficWatch *watch = nullptr;
			TrafficWatch traffic;

			RoutePlayTest()
			{
				commandLine = "load world/m42World";

				// Everything goes by the frames' time; frames of 50 ms drive the long route in fewer of them.
				frameTime = 50;
			}

			void TearDown(void) override
			{
				watch = nullptr;
				GamePlayFixture::TearDown();
				frameTime = 20;
			}

			// The waiting people of a stop and the bus's door, for failure messages.
			static std::string Waiting(const PassengerBusStop *stop)
			{
				std::string text = Where();
				char line[200];
				Node *door = FindBusMarker("bus_entry");
				Point3D d = (door) ? door->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F);
				std::snprintf(line, sizeof(line), "\n door (%.1f %.1f %.1f) speed %.2f", d.x, d.y, d.z, Bus()->GetSpeed());
				text += line;
				for (const PassengerEntry *entry = stop->GetWaitingList()->First(); entry; entry = entry->Next())
				{
					const PassengerController *passenger = entry->GetPassenger();
					Point3D p = passenger->GetTargetNode()->GetWorldPosition();
					std::snprintf(line, sizeof(line), "\n passenger phase %u motion %u flags %x at (%.1f %.1f %.1f) remaining %.2f", passenger->GetPassengerPhase(), passenger->GetMotionState(), passenger->GetHumanFlags(), p.x, p.y, p.z, passenger->GetRemainingDistance());
					text += line;
				}

				return (text);
			}

			static std::string Line(const TextElement *element)
			{
				return (Text(element));
			}

			static int32 Counter(int32 row)
			{
				return (std::atoi(Text(TheDisplayInterface->GetPassengerCounter(row)).c_str()));
			}

			// Whether the tour shows the "go here" marker at the stop: its place beside it, hidden at the others.
			static bool Marked(const PassengerBusStop *stop)
			{
				std::string name = std::string(stop->GetLocator()->GetNodeName()) + "Place";
				Node *root = TheWorldMgr->GetWorld()->GetRootNode();
				for (Node *node = root; node; node = root->GetNextNode(node))
				{
					if ((node->GetNodeName()) && (name == node->GetNodeName()))
					{
						return ((node->GetNodeFlags() & Node::kNodeDisabled) == 0);
					}
				}

				return (false);
			}

			static std::string Marks(PassengerBusStop *const *stops)
			{
				std::string text;
				for (int32 a = 0; a < 3; a++)
				{
					text += (Marked(stops[a])) ? "1" : "0";
				}

				return (text);
			}

			static bool Showing(uint32 part)
			{
				return ((TheDisplayInterface->GetVisibleFlags() & part) != 0);
			}

			// The bus's front left corner kept on a line (a point of it and its direction) until the condition
			// holds, at the speed asked for.
			static bool FollowLine(DrivingKeys& keys, const Point3D& point, const Vector3D& direction, const std::function<bool (void)>& done, const std::function<float (void)>& speed, int32 limit = 6000)
			{
				for (int32 step = 0; step < limit; step++)
				{
					if (done())
					{
						return (true);
					}

					Point3D here = BusNode()->GetWorldPosition();
					float ahead = Dot2(direction, here - point) + 15.0F;
					Point3D target = point + direction * ahead;
					keys.Steer(TurnAngle(BusHeading(), here, target));
					keys.Speed(std::fabs(Bus()->GetSpeed()), speed());
					Frame();
				}

				return (done());
			}

			// Along the lane to the stop until the front door is beside the waiting people, then braked to rest
			// and the hand brake on.
			static void DriveToStop(DrivingKeys& keys, const PassengerBusStop *stop, const Point3D& lane, const Vector3D& direction)
			{
				Node *door = FindBusMarker("bus_entry");
				ASSERT_NE(door, nullptr);
				Point3D waiting = stop->GetLocator()->GetWorldPosition();
				auto left = [door, waiting, direction] { return (Dot2(direction, waiting - door->GetWorldPosition())); };
				ASSERT_TRUE(FollowLine(keys, lane, direction, [left] { return (left() < 1.0F); }, [left] { return ((left() > 40.0F) ? 8.0F : ((left() > 12.0F) ? 5.0F : 2.0F)); })) << Where();

				ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, stop));
			}

			// Off again: doors shut, the bus up from its kneel, the hand brake off.
			static void LeaveStop(void)
			{
				Key(SDLK_2);
				Key(SDLK_4);
				if (Bus()->GetKneelAngle() < 0.0F)
				{
					// Q raises the bus only once it has knelt all the way, which takes longer on little air.
					ASSERT_TRUE(RunUntil([] { return (Bus()->GetKneelDirection() == 0); }, 10.0F)) << "the bus has knelt";
					Key(SDLK_q);
					ASSERT_TRUE(RunUntil([] { return (Bus()->GetKneelAngle() == 0.0F); }, 10.0F)) << "the bus rises " << Bus()->GetKneelAngle() << " " << Bus()->GetKneelDirection();
				}

				Wait(1.0F);
				if (Bus()->GetHandBrakeEngaged())
				{
					Key(SDLK_b);
				}

				Wait(0.5F);
				ASSERT_FALSE(Bus()->GetHandBrakeEngaged());
				ASSERT_FALSE(LocalPlayer()->GetBusDisplayState().frontDoorOpen);
			}
	};
}

// Route 0 as a player drives it on a free tour: on foot to the bus, in, motor on, out of the depot and along the
// streets to the route's first three stops in order. At each the bus stands, kneels and opens its doors: the
// riders due to leave get off by the rear door, the waiting people board by the front door and pay, and the
// driver takes the cash of one who pays so. The passenger panel follows every step, and all along the traffic
// keeps its lanes, waits at red lights and queues behind the standing bus.
TEST_F(RoutePlayTest, RouteZeroFromTheDepotToItsFirstStops)
{
	auto start = std::chrono::steady_clock::now();

	// Who waits where is drawn when the tour starts, and how many riders leave at a stop when the bus comes
	// there (fewer than ride, perhaps none). A player who finds the first stop not full, or no one at the first
	// two stops who pays cash, starts again: with three riders from the first stop someone is likely to get off
	// at the next two.
	PassengerBusStop *stops[3] = {};
	const char *const names[3] = {"BS_15", "BS_1", "BS_2"};
	bool ready = false;
	int32 attempt = 0;
	for (; (attempt < 200) && (!ready); attempt++)
	{
		if (attempt != 0)
		{
			RestartProgram(commandLine.c_str());
		}

		ASSERT_TRUE(RunUntil([] { return ((TheWorldMgr->GetWorld()) && (BusNode()) && (FigureNode())); }, 10.0F)) << log.Errors();
		ASSERT_EQ(LocalPlayer()->GetRoute(), 0);
		BusStop *first = TheGameApplication->GetBusStopList()->First();
		ASSERT_NE(first, nullptr);
		ASSERT_STREQ(first->GetLocator()->GetNodeName(), "BS_15") << "route 0 begins at stop 15";
		for (int32 a = 0; a < 3; a++)
		{
			stops[a] = FindStop(names[a]);
			ASSERT_NE(stops[a], nullptr);
		}

		ASSERT_EQ(first->Next(), stops[1]);
		ASSERT_EQ(stops[1]->Next(), stops[2]);
		bool cash = false;
		for (int32 a = 0; a < 2; a++)
		{
			for (const PassengerEntry *entry = stops[a]->GetWaitingList()->First(); entry; entry = entry->Next())
			{
				cash |= !entry->GetPassenger()->PaysByCard();
			}
		}

		ready = ((cash) && (stops[0]->GetWaitingList()->GetElementCount() == 3));
	}

	std::printf("route play: ready after %d starts, %.0f s\n", attempt, std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count());
	ASSERT_TRUE(ready) << "three people wait at the first stop, and one of the first two stops' pays cash";
	DrawOnlyWhenNeeded();
	watch = &traffic;
	AddFrameObserver([](uint64) { watch->Look(); });
	uint64 gameStart = fakeTime;
	Wait(2.0F);

	// The route's first stop is marked, the others not.
	EXPECT_EQ(Marks(stops), "100");

	// At the bus's door the information line names the key that gets the figure in. Into the driver's seat; the
	// passenger panel shows with the cockpit, and above it the stop the route leads to.
	ASSERT_NE(TheDisplayInterface, nullptr);
	ASSERT_TRUE(WalkTo(DriverDoor(), 0.6F)) << Where();
	EXPECT_EQ(Line(TheDisplayInterface->GetInfoText()), "F: get into the bus");
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 2.0F)) << Where();
	EXPECT_TRUE(Shown(TheDisplayInterface->GetPassengerPanel()));
	EXPECT_EQ(Counter(0), 0);
	EXPECT_TRUE(Shown(TheDisplayInterface->GetNextStopText()));
	EXPECT_EQ(Line(TheDisplayInterface->GetNextStopText()), "Next stop: Bus stop 15");

	// Motor on, the door shut, the hand brake off and the lever in D.
	Key(SDLK_m);
	Wait(1.0F);
	ASSERT_NE(Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	Key(SDLK_2);
	Wait(1.0F);
	if (Bus()->GetHandBrakeEngaged())
	{
		Key(SDLK_b);
	}

	Key(SDLK_PAGEDOWN);
	Wait(0.5F);
	ASSERT_FALSE(Bus()->GetHandBrakeEngaged());
	ASSERT_EQ(Bus()->GetDriveDirection(), 1);

	// Out of the hall, across the yard and the field south of the streets to the junction beyond stop 15, and
	// around into the westbound lane of the street on the city's south edge.
	DrivingKeys keys;
	std::vector<Point3D> field = {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {198.0F, -20.0F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, field, 10.0F)) << Where();
	std::vector<Point3D> turn = {{208.0F, -20.0F, 0.0F}, {216.5F, -16.5F, 0.0F}, {220.0F, -8.0F, 0.0F}, {216.5F, 0.5F, 0.0F}, {208.0F, 3.5F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, turn, 4.0F)) << Where();

	const Point3D westLane(0.0F, 3.5F, 0.0F);
	const Vector3D west(-1.0F, 0.0F, 0.0F);
	int32 aboard = 0;
	int32 alighted = 0;
	bool tookCash = false;
	for (int32 s = 0; s < 3; s++)
	{
		PassengerBusStop *stop = stops[s];
		SCOPED_TRACE(names[s]);
		if (s > 0)
		{
			// Away from the stop served, the boarding counter ends and the marker stands at the next stop.
			ASSERT_TRUE(FollowLine(keys, westLane, west, [] { return (LocalPlayer()->GetCurrentStop() == nullptr); }, [] { return (5.0F); })) << Where();
			Frame();
			EXPECT_EQ(Counter(1), 0);
			EXPECT_EQ(Marks(stops), (s == 1) ? "010" : "001");
			EXPECT_EQ(Line(TheDisplayInterface->GetNextStopText()), std::string("Next stop: Bus stop ") + (names[s] + 3));
		}

		if (s == 0)
		{
			ASSERT_NO_FATAL_FAILURE(DriveToStop(keys, stop, westLane, west));
		}
		else if (s == 1)
		{
			ASSERT_NO_FATAL_FAILURE(DriveToStop(keys, stop, westLane, west));
		}
		else
		{
			// West past the junction onto the open ground, north, and around into the eastbound lane of the
			// next street along x.
			ASSERT_TRUE(FollowLine(keys, westLane, west, [] { return (BusNode()->GetWorldPosition().x < -12.0F); }, [] { return (8.0F); })) << Where();
			std::vector<Point3D> north = {{-21.0F, 5.5F, 0.0F}, {-26.0F, 10.0F, 0.0F}, {-27.5F, 16.0F, 0.0F}, {-27.5F, 40.0F, 0.0F}};
			ASSERT_TRUE(DriveThrough(keys, north, 5.0F)) << Where();
			std::vector<Point3D> east = {{-27.0F, 50.0F, 0.0F}, {-24.0F, 60.0F, 0.0F}, {-18.0F, 67.0F, 0.0F}, {-10.0F, 70.5F, 0.0F}, {5.0F, 70.5F, 0.0F}};
			ASSERT_TRUE(DriveThrough(keys, east, 4.0F)) << Where();
			ASSERT_NO_FATAL_FAILURE(DriveToStop(keys, stop, Point3D(0.0F, 70.5F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F)));
		}

		std::printf("route play: at %s after %.0f s, %.0f s of game time\n", names[s], std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count(), float(fakeTime - gameStart) * 0.001F);
		std::fflush(stdout);

		// At the stop the panel shows who waits here, and how many of the riders get off.
		int32 waiting = stop->GetWaitingList()->GetElementCount();
		int32 leaving = LocalPlayer()->GetAlightingCount();
		EXPECT_EQ(Counter(1), waiting);
		EXPECT_EQ(Counter(0), aboard);
		if (aboard > 0)
		{
			EXPECT_GE(leaving, 0);
			EXPECT_LT(leaving, aboard);
			EXPECT_EQ(Counter(2), leaving);
		}

		Key(SDLK_q);
		EXPECT_TRUE(RunUntil([] { return (Bus()->GetKneelAngle() < 0.0F); }, 3.0F)) << "the bus kneels";

		// The riders due here leave by the rear door, one each time it opens.
		for (int32 a = 0; a < leaving; a++)
		{
			Key(SDLK_3);
			ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F));
			int32 before = LocalPlayer()->GetPassengersAboard();
			ASSERT_TRUE(RunUntil([before] { return (LocalPlayer()->GetPassengersAboard() == before - 1); }, 20.0F)) << "a rider gets off";
			aboard--;
			alighted++;
			EXPECT_EQ(Counter(0), aboard);
			EXPECT_EQ(Counter(2), leaving - a - 1);
			Key(SDLK_4);
			Wait(1.0F);
		}

		// The waiting people board one by one; a cash payer stays at the pay point until the driver takes the
		// money, and the ticket shows for three seconds after.
		Key(SDLK_1);
		ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F));
		PaymentIndicator *payment = LocalPlayer()->GetPaymentIndicator();
		for (int32 a = 0; a < waiting; a++)
		{
			ASSERT_TRUE(RunUntil([payment] { return (payment->GetPaymentKind() != PaymentIndicator::kPaymentNone); }, 40.0F)) << "passenger " << a << " pays " << Waiting(stop);
			if (payment->GetPaymentKind() == PaymentIndicator::kPaymentCash)
			{
				EXPECT_TRUE(Showing(DisplayInterface::kPartCash));
				Wait(3.0F);
				EXPECT_EQ(payment->GetPaymentKind(), uint32(PaymentIndicator::kPaymentCash)) << "the cash payer waits for the driver";
				Key(SDLK_c);
				EXPECT_EQ(payment->GetPaymentKind(), uint32(PaymentIndicator::kPaymentNone));
				EXPECT_FALSE(Showing(DisplayInterface::kPartCash));
				EXPECT_TRUE(Showing(DisplayInterface::kPartTicket));
				tookCash = true;
			}
			else
			{
				EXPECT_TRUE(Showing(DisplayInterface::kPartTravelCard));
			}

			ASSERT_TRUE(RunUntil([payment] { return (payment->GetPaymentKind() == PaymentIndicator::kPaymentNone); }, 10.0F));
			aboard++;
			EXPECT_EQ(Counter(0), aboard);
			EXPECT_EQ(Counter(1), waiting - a - 1);
		}

		ASSERT_TRUE(RunUntil([stop] { return (stop->GetWaitingList()->First() == nullptr); }, 20.0F)) << "every waiting passenger has boarded and sat down";
		EXPECT_EQ(LocalPlayer()->GetPassengersAboard(), aboard);
		EXPECT_TRUE(RunUntil([] { return (!Showing(DisplayInterface::kPartTicket)); }, 3.5F)) << "the ticket goes again";

		// A player waits a while at the stop when the traffic behind has not come up yet.
		RunUntil([this] { return (!traffic.queued.empty()); }, (s == 2) ? 0.0F : 20.0F);
		ASSERT_NO_FATAL_FAILURE(LeaveStop());
	}

	keys.Release();
	EXPECT_TRUE(tookCash) << "one passenger paid cash";
	EXPECT_GT(aboard + alighted, 2) << "passengers boarded";
	std::printf("route play: %d aboard, %d got off, %d cars seen, %d stopped at red and %d of them drove on at green, %d queued behind the bus; %.0f s of game time in %.0f s\n",
			aboard, alighted, traffic.carsSeen, traffic.stoppedAtRed, traffic.droveOnAtGreen, int32(traffic.queuedCars.size()), float(fakeTime - gameStart) * 0.001F,
			std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count());

	// The traffic all along the way.
	EXPECT_LT(traffic.laneError, 0.05F) << traffic.laneFault;
	EXPECT_GT(traffic.stoppedAtRed, 0) << "cars wait at red lights";
	EXPECT_GT(traffic.droveOnAtGreen, 0) << "and drive on at green";
	EXPECT_EQ(traffic.redFault, "");
	EXPECT_FALSE(traffic.queuedCars.empty()) << "cars queue behind the standing bus";
	EXPECT_EQ(traffic.overlapFault, "");
	EXPECT_EQ(log.Errors(), "");
}
