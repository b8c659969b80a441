#include "GamePiecesFixture.h"

#include "application/DoorController.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "story/CockpitDisplay.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"

#include "devices/MessageMgr.h"
#include "interface/Widgets.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/World.h"
#include "world/Zone.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	typedef KzTest::GamePiecesFixture GamePiecesTest;

	bool Hidden(const Element *element)
	{
		return ((element->GetElementState() & kElementHidden) != 0);
	}

	bool LampOn(int32 icon)
	{
		return (!Hidden(TheDisplayInterface->GetIconImage(icon, true)));
	}

	float NeedleAngle(const Element *needle)
	{
		const Transform4D& t = needle->GetElementTransform();
		return (std::atan2(t(1,0), t(0,0)));
	}
}

// A free tour on the shipped city with the real bus and HUD: the bus stands at the route's vehicle point, the
// player takes its seat, the HUD shows the bus's lamps and speed, the flow's door request moves its doors, and
// the end of the game takes the HUD and the bus; the module's teardown leaves nothing filled in.
TEST_F(GamePiecesTest, AFreeTourHasItsBusAndItsCockpitDisplay)
{
	ASSERT_NO_FATAL_FAILURE(StartFreeTour(2));

	GamePlayer *player = GamePlayer::GetLocal();
	ASSERT_NE(player, nullptr);
	ASSERT_NE(TheDisplayInterface, nullptr);
	EXPECT_EQ(PlayerBusController::GetGameLink()->GetDisplayState(player), &player->GetBusDisplayState());

	// The bus: the controller of the shipped model at the route's vehicle point, owned by the player, with its
	// front door opened at once by the free tour.
	VehicleController *vehicle = player->GetVehicleController();
	ASSERT_NE(vehicle, nullptr);
	ASSERT_EQ(vehicle->GetControllerType(), kControllerPlayerBus);
	PlayerBusController *bus = static_cast<PlayerBusController *>(vehicle);
	Node *model = bus->GetTargetNode();
	ASSERT_EQ(model->GetNodeType(), kNodeModel);
	EXPECT_EQ(static_cast<Model *>(model)->GetModelType(), kControllerPlayerBus);
	EXPECT_EQ(bus->GetOwningPlayer(), player);
	Point3D spawn = application->GetVehicleSpawnPoint()->GetWorldPosition();
	EXPECT_LT(Magnitude(model->GetWorldPosition() - spawn), 1.0e-3F);
	EXPECT_TRUE(player->GetBusDisplayState().frontDoorOpen);
	ASSERT_NE(bus->GetDoorController(PlayerBusController::kDoorFrontLeft), nullptr);
	EXPECT_EQ(static_cast<DoorController *>(bus->GetDoorController(PlayerBusController::kDoorFrontLeft))->GetDoorState(), kDoorOpen);
	EXPECT_TRUE(Hidden(TheDisplayInterface->GetSpeedDial()));

	// The tour fades in; the HUD's instruments wait for it.
	ASSERT_NO_FATAL_FAILURE(FadeIn());

	// Into the cockpit from the driver's entry, where the player's figure is put: the instruments show, with the
	// lamps read from the bus.
	Node *entry = FindNamed(model, "driverEntry");
	ASSERT_NE(entry, nullptr);
	ASSERT_NE(player->GetCharacterController(), nullptr);
	ASSERT_EQ(player->GetCharacterController()->GetControllerType(), kControllerDriver);
	static_cast<PlayerController *>(player->GetCharacterController())->PlaceAt(entry->GetWorldPosition(), 0.0F, 0.0F);
	GameFrame();

	player->SetCameraMode(kCameraModeCockpit);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	EXPECT_NE(TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartCockpit, 0U);
	EXPECT_FALSE(Hidden(TheDisplayInterface->GetSpeedDial()));
	EXPECT_FALSE(Hidden(TheDisplayInterface->GetIndicatorBar()));
	EXPECT_TRUE(LampOn(DisplayInterface::kIconFrontDoor));
	EXPECT_FALSE(LampOn(DisplayInterface::kIconRearDoor));
	EXPECT_EQ(LampOn(DisplayInterface::kIconHandBrake), bus->GetHandBrakeEngaged());

	// The bus's lights light the headlamp lamp.
	EXPECT_FALSE(LampOn(DisplayInterface::kIconHeadlamps));
	Send(bus, kVehicleMessageLights);
	EXPECT_TRUE(player->GetBusDisplayState().lowBeam);
	EXPECT_TRUE(LampOn(DisplayInterface::kIconHeadlamps));

	// The flow's door request shuts the front door and opens the rear one, and the lamps follow.
	TheMessageMgr->SendMessage(kPlayerServer, DoorRequestMessage(kGameMessageCloseDoor, 0, 1, true));
	TheMessageMgr->SendMessage(kPlayerServer, DoorRequestMessage(kGameMessageOpenDoor, 1, 0, true));
	GameFrame();
	EXPECT_FALSE(player->GetBusDisplayState().frontDoorOpen);
	EXPECT_TRUE(player->GetBusDisplayState().rearDoorOpen);
	EXPECT_FALSE(LampOn(DisplayInterface::kIconFrontDoor));
	EXPECT_TRUE(LampOn(DisplayInterface::kIconRearDoor));
	TheMessageMgr->SendMessage(kPlayerServer, DoorRequestMessage(kGameMessageCloseDoor, 1, 1, true));
	GameFrame();
	EXPECT_FALSE(player->GetBusDisplayState().rearDoorOpen);

	// Driving: the lever reaches the HUD, and the speed needle leaves its rest.
	const float rest = NeedleAngle(TheDisplayInterface->GetSpeedNeedle());
	EXPECT_NEAR(rest, DisplayInterface::kSpeedStartAngle, 1.0e-4F);
	bus->BeginCommand(kVehicleCommandMotor);
	GameFrames(60);
	if (bus->GetHandBrakeEngaged())
	{
		bus->BeginCommand(kVehicleCommandHandBrake);
	}

	bus->BeginCommand(kVehicleCommandLeverBack);
	ASSERT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverDrive);
	EXPECT_STREQ(TheDisplayInterface->GetLeverLetter()->GetText(), "D");
	bus->BeginCommand(kVehicleCommandAccelerate);
	GameFrames(120);
	bus->EndCommand(kVehicleCommandAccelerate);
	EXPECT_GT(std::fabs(bus->GetSpeed()), 0.5F);
	EXPECT_GT(NeedleAngle(TheDisplayInterface->GetSpeedNeedle()), rest + 0.01F);

	// The end of the game takes the HUD and the bus with the world.
	application->EndGame();
	EXPECT_EQ(TheDisplayInterface, nullptr);
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	EXPECT_EQ(GamePlayer::GetLocal(), nullptr);

	delete application;
	application = nullptr;
	EXPECT_TRUE(NoHookFilled(TheGamePieceHooks));
	EXPECT_EQ(PlayerBusController::GetGameLink(), nullptr);
	EXPECT_EQ(CockpitSource::Get()->GetPlayerState(nullptr), false);
}
