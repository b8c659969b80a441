#include "PlayFixture.h"

#include "application/GamePlayer.h"
#include "vehicles/BusStops.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/VehicleController.h"

#include "world/Marker.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <cmath>
#include <cstdio>
#include <vector>

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	class FreeTourPlayTest : public PlayFixture
	{
		protected:

			FreeTourPlayTest()
			{
				commandLine = "load world/m42World";
			}

			static GamePlayer *LocalPlayer(void)
			{
				return (GamePlayer::GetLocal());
			}

			static Node *BusNode(void)
			{
				GamePlayer *player = LocalPlayer();
				VehicleController *bus = (player) ? player->GetVehicleController() : nullptr;
				return ((bus) ? bus->GetTargetNode() : nullptr);
			}

			static Node *FigureNode(void)
			{
				GamePlayer *player = LocalPlayer();
				Controller *figure = (player) ? player->GetCharacterController() : nullptr;
				return ((figure) ? figure->GetTargetNode() : nullptr);
			}

			static PlayerController *Figure(void)
			{
				GamePlayer *player = LocalPlayer();
				return ((player) ? static_cast<PlayerController *>(player->GetCharacterController()) : nullptr);
			}

			static VehicleController *Bus(void)
			{
				GamePlayer *player = LocalPlayer();
				return ((player) ? player->GetVehicleController() : nullptr);
			}

			// The angle from the direction to the target, counterclockwise positive, in -pi .. pi.
			static float TurnAngle(float heading, const Point3D& from, const Point3D& to)
			{
				float angle = std::atan2(to.y - from.y, to.x - from.x) - heading;
				while (angle > K::pi)
				{
					angle -= K::two_pi;
				}

				while (angle < -K::pi)
				{
					angle += K::two_pi;
				}

				return (angle);
			}

			static float Across(const Point3D& a, const Point3D& b)
			{
				return (std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)));
			}

			// The figure turned by the mouse toward the target, and walked there with W.
			static bool WalkTo(const Point3D& target, float within)
			{
				bool walking = false;
				for (int step = 0; step < 2000; step++)
				{
					Point3D here = FigureNode()->GetWorldPosition();
					float distance = Across(here, target);
					if (distance < within)
					{
						break;
					}

					float angle = TurnAngle(Figure()->GetAzimuth(), here, target);
					if (std::fabs(angle) > 0.1F)
					{
						if (walking)
						{
							KeyEvent(SDLK_w, false);
							walking = false;
						}

						// Each pixel to the right turns the figure clockwise.
						int dx = (int) (-angle / 0.005F);
						dx = (dx > 40) ? 40 : ((dx < -40) ? -40 : dx);
						Look((dx != 0) ? dx : ((angle > 0.0F) ? -1 : 1), 0);
						continue;
					}

					if (!walking)
					{
						KeyEvent(SDLK_w, true);
						walking = true;
					}

					Frame();
				}

				if (walking)
				{
					KeyEvent(SDLK_w, false);
				}

				Wait(0.5F);
				return (Across(FigureNode()->GetWorldPosition(), target) < within + 0.3F);
			}

			// The driving keys a player holds, pressed and let go as the bus needs them.
			struct DrivingKeys
			{
				bool	accelerate = false;
				bool	brake = false;
				bool	left = false;
				bool	right = false;

				static void Set(SDL_Keycode key, bool& held, bool down)
				{
					if (held != down)
					{
						KeyEvent(key, down);
						held = down;
					}
				}

				// Letting go of either steering key centres the wheel, so one key is let go before the other is
				// pressed.
				void Steer(float angle)
				{
					bool toLeft = (angle > 0.04F);
					bool toRight = (angle < -0.04F);
					Set(SDLK_LEFT, left, left && toLeft);
					Set(SDLK_RIGHT, right, right && toRight);
					Set(SDLK_LEFT, left, toLeft);
					Set(SDLK_RIGHT, right, toRight);
				}

				void Speed(float speed, float wanted)
				{
					Set(SDLK_UP, accelerate, speed < wanted - 0.3F);
					Set(SDLK_DOWN, brake, speed > wanted + 1.5F);
				}

				void Release(void)
				{
					Set(SDLK_UP, accelerate, false);
					Set(SDLK_LEFT, left, false);
					Set(SDLK_RIGHT, right, false);
				}
			};

			// The bus's heading: it drives toward its model's -x.
			static float BusHeading(void)
			{
				const Vector3D& x = BusNode()->GetWorldTransform()[0];
				return (std::atan2(-x.y, -x.x));
			}

			// Steers the bus by the arrow keys through the points in turn, at about the given speed.
			static bool DriveThrough(DrivingKeys& keys, const std::vector<Point3D>& points, float speed)
			{
				size_t next = 0;
				for (int step = 0; (step < 4000) && (next < points.size()); step++)
				{
					Point3D here = BusNode()->GetWorldPosition();
					if (Across(here, points[next]) < 3.5F)
					{
						next++;
						continue;
					}

					float angle = TurnAngle(BusHeading(), here, points[next]);
					keys.Steer(angle);
					keys.Speed(std::fabs(Bus()->GetSpeed()), (std::fabs(angle) > 0.4F) ? speed * 0.6F : speed);
					Frame();
				}

				return (next == points.size());
			}

			static PassengerBusStop *FindStop(const char *name)
			{
				for (BusStop *stop = TheGameApplication->GetBusStopList()->First(); stop; stop = stop->Next())
				{
					if (Text::CompareText(stop->GetLocator()->GetNodeName(), name))
					{
						return (static_cast<PassengerBusStop *>(stop));
					}
				}

				return (nullptr);
			}

			static PassengerController *PassengerInPhase(const PassengerBusStop *stop, uint32 phase)
			{
				for (const PassengerEntry *entry = stop->GetWaitingList()->First(); entry; entry = entry->Next())
				{
					PassengerController *passenger = entry->GetPassenger();
					if ((passenger) && (passenger->GetPassengerPhase() == phase))
					{
						return (passenger);
					}
				}

				return (nullptr);
			}

			static Node *FindBusMarker(const char *name)
			{
				return (Node::FindSubnodeByName(BusNode(), name));
			}

			static std::string Where(void)



			{
				char text[256] = "";
				Node *bus = BusNode();
				Node *figure = FigureNode();
				if ((bus) && (figure))
				{
					Point3D b = bus->GetWorldPosition();
					Vector3D x = bus->GetWorldTransform()[0];
					Point3D f = figure->GetWorldPosition();
					std::snprintf(text, sizeof(text), "bus (%.1f %.1f %.1f) x axis (%.2f %.2f) figure (%.1f %.1f %.1f) mode %d", b.x, b.y, b.z, x.x, x.y, f.x, f.y, f.z, LocalPlayer()->GetCameraMode());
				}

				return (text);
			}
	};
}

// The free tour as a player meets it: started by the program's command line, the driver walks to the bus, gets
// in, drives out of the depot to the first stop of the route on the way, kneels the bus and opens the door, and
// the stop calls its passengers. Then a call comes in, and the phone key answers it.
TEST_F(FreeTourPlayTest, DriveToAStopAndAnswerThePhone)
{
	// The stop's passengers are drawn at random when the tour starts; a player who finds none there starts again.
	PassengerBusStop *stop = nullptr;
	for (int attempt = 0; (attempt < 8) && (!stop); attempt++)
	{
		if (attempt != 0)
		{
			RestartProgram(commandLine.c_str());
		}

		ASSERT_TRUE(RunUntil([] { return ((TheWorldMgr->GetWorld()) && (BusNode()) && (FigureNode())); }, 10.0F)) << log.Errors();
		stop = FindStop("BS_1");
		ASSERT_NE(stop, nullptr);
		stop = (stop->GetWaitingList()->First()) ? stop : nullptr;
	}

	ASSERT_NE(stop, nullptr) << "passengers wait at the stop";
	Wait(2.0F);

	// Into the driver's seat.
	Node *entry = Node::FindSubnodeByName(BusNode(), "driverEntry");
	ASSERT_NE(entry, nullptr);
	ASSERT_TRUE(WalkTo(entry->GetWorldPosition(), 0.4F)) << Where();
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 2.0F)) << Where();

	// Motor on, the door shut, the hand brake off and the lever in D.
	Key(SDLK_m);
	Wait(1.0F);
	ASSERT_NE(Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	Key(SDLK_2);
	Wait(1.0F);
	EXPECT_FALSE(LocalPlayer()->GetBusDisplayState().frontDoorOpen);
	if (Bus()->GetHandBrakeEngaged())
	{
		Key(SDLK_b);
	}

	Key(SDLK_PAGEDOWN);
	Wait(0.5F);
	ASSERT_FALSE(Bus()->GetHandBrakeEngaged());
	ASSERT_EQ(Bus()->GetDriveDirection(), 1);

	// Out through the hall's gate, across the yard and the field south of the streets, and around into the
	// street past the stop, whose door side is the bus's right.
	DrivingKeys keys;
	std::vector<Point3D> route = {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {50.0F, -20.0F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, route, 8.0F)) << Where();
	std::vector<Point3D> turn = {{60.0F, -20.0F, 0.0F}, {68.5F, -16.5F, 0.0F}, {72.0F, -8.0F, 0.0F}, {68.5F, 0.5F, 0.0F}, {60.0F, 3.5F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, turn, 4.0F)) << Where();

	Node *door = FindBusMarker("bus_entry");
	ASSERT_NE(door, nullptr);
	const Point3D waiting = stop->GetLocator()->GetWorldPosition();
	for (int step = 0; (step < 1000) && (door->GetWorldPosition().x > waiting.x + 1.0F); step++)
	{
		Point3D here = BusNode()->GetWorldPosition();
		keys.Steer(TurnAngle(BusHeading(), here, Point3D(here.x - 20.0F, 3.5F, 0.0F)));
		keys.Speed(std::fabs(Bus()->GetSpeed()), (door->GetWorldPosition().x > waiting.x + 12.0F) ? 5.0F : 2.0F);
		Frame();
	}

	keys.Release();
	DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
	ASSERT_TRUE(RunUntil([] { return (Bus()->GetSpeed() == 0.0F); }, 10.0F));
	Key(SDLK_b);
	DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
	Wait(0.5F);
	EXPECT_EQ(Bus()->GetSpeed(), 0.0F) << Where();
	ASSERT_EQ(LocalPlayer()->GetCurrentStop(), stop) << "the bus stands at the stop " << Where();

	// Kneel, and open the front door: the passengers come one by one.
	Key(SDLK_q);
	EXPECT_TRUE(RunUntil([] { return (Bus()->GetKneelAngle() < 0.0F); }, 3.0F)) << "the bus kneels";
	Key(SDLK_1);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F));

	// The first waiting passenger is called to the bus within the boarding time.
	EXPECT_TRUE(RunUntil([stop] { return (PassengerInPhase(stop, 0) != stop->GetWaitingList()->First()->GetPassenger()); }, 5.0F)) << "the stop calls its passengers";

	// A call comes in (in the story a chapter calls): the phone key answers it.
	MobilePhone *phone = LocalPlayer()->GetMobilePhone();
	ASSERT_NE(phone, nullptr);
	phone->Ring();
	Wait(1.0F);
	EXPECT_EQ(phone->GetDeviceState(), uint32(Conversation::kStateRinging));
	Key(SDLK_p);
	EXPECT_TRUE(RunUntil([phone] { return (phone->GetDeviceState() == Conversation::kStateIdle); }, 5.0F)) << "answered, the empty call ends";
	EXPECT_EQ(log.Errors(), "");
}
