#include "GamePlay.h"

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
using KzTest::GamePlayFixture;

namespace
{
	class FreeTourPlayTest : public GamePlayFixture
	{
		protected:

			FreeTourPlayTest()
			{
				commandLine = "load world/m42World";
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
