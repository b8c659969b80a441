#include "application/DoorController.h"
#include "application/GameApplication.h"
#include "application/GameProperties.h"
#include "application/LightControllers.h"
#include "story/WindscreenRainTexture.h"
#include "vehicles/BusLift.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/PlayerBus.h"

#include "core/Engine.h"
#include "devices/Compressor.h"
#include "devices/MessageMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/VehicleWorldTest.h"
#include "support/WorldTrees.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Source.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// The player's state, cockpit view and HUD as the game would keep them, recorded.
	class TestGameLink final : public BusGameLink
	{
		public:

			BusDisplayState				state;
			int32						cameraMode = 4;
			VehicleController			*localVehicle = nullptr;
			std::vector<int32>			leverShown;
			std::vector<std::string>	infoShown;
			std::vector<uint32>			stopFlags;
			int							placed = 0;

			BusDisplayState *GetDisplayState(Player *) override
			{
				return (&state);
			}

			int32 GetCameraMode(Player *) override
			{
				return (cameraMode);
			}

			VehicleController *GetLocalVehicle(void) override
			{
				return (localVehicle);
			}

			Node *GetStandingStopTrigger(Player *) override
			{
				return (nullptr);
			}

			void LeaveStop(Player *) override
			{
			}

			void SetStopFlag(Player *, uint32 flag, bool set) override
			{
				stopFlags.push_back((set) ? flag : flag << 8);
			}

			void ShowDriveLever(int32 position) override
			{
				leverShown.push_back(position);
			}

			void ShowInfoText(const char *text) override
			{
				infoShown.push_back(text);
			}

			void PlaceCharacter(Controller *, const Point3D&) override
			{
				placed++;
			}
	};

	std::vector<int> busIcons;

	void RecordBusIcon(int32 icon, bool on)
	{
		busIcons.push_back(on ? icon : -icon);
	}

	bool Has(const std::vector<int>& list, int value)
	{
		return (std::find(list.begin(), list.end(), value) != list.end());
	}

	// The street of the vehicle tests with the game's kinds and models, the player's state and HUD recorded; the
	// bus is the shipped model with the shipped "game/bus".
	class PlayerBusTest : public KzTest::VehicleWorldTest
	{
		protected:

			GameApplication		*game = nullptr;
			TestGameLink		link;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartStreet("street", KzTest::NewRootZone()));
				game = GameApplication::NewKindsOnly();
				ASSERT_NE(game, nullptr);
				busIcons.clear();
				PlayerBusController::SetGameLink(&link);
				VehicleController::SetHudIconHandler(&RecordBusIcon);
			}

			void TearDown(void) override
			{
				PlayerBusController::SetGameLink(nullptr);
				PhysicsMgr::Release();

				// The world's models go before their registrations.
				if (TheWorldMgr)
				{
					WorldMgr::Delete();
				}

				delete game;
				KzTest::VehicleWorldTest::TearDown();
			}

			// The registered bus model, dropped onto the street with its body's front left lower corner at the
			// position, driven by the local player; it settles for a second.
			PlayerBusController *SpawnBus(const Point3D& position = Point3D(0.0F, 0.0F, 0.6F))
			{
				Model *model = Model::Get(kControllerPlayerBus);
				EXPECT_NE(model, nullptr);
				if (!model)
				{
					return (nullptr);
				}

				PlayerBusController *bus = new PlayerBusController("game/bus");
				Spawn(model, bus, position);
				bus->SetOwningPlayer(TheMessageMgr->GetLocalPlayer());
				link.localVehicle = bus;
				EXPECT_EQ(bus->InitializeVehicle(), kEngineOkay);
				Drive(60);
				return (bus);
			}

			static void Send(const Controller *controller, uint32 type)
			{
				TheMessageMgr->SendMessageAll(ControllerMessage(type, controller->GetControllerIndex()));
			}

			static void Reset(const Controller *controller, int32 value)
			{
				TheMessageMgr->SendMessageAll(VehicleResetMessage(controller->GetControllerIndex(), value));
			}

			static bool Playing(const OmniSource *source)
			{
				return ((source) && ((source->GetSourceState() & kSourceStatePlaying) != 0));
			}

			// Whether a sound source is below the node (the doors sound at their markers, once).
			static bool SoundsBelow(const Node *node)
			{
				for (const Node *sub = node->GetFirstSubnode(); sub; sub = node->GetNextNode(sub))
				{
					if (sub->GetNodeType() == kNodeSource)
					{
						return (true);
					}
				}

				return (false);
			}

			// Drives frame by frame until a sound appears below the node; false when none did.
			bool DriveUntilSound(const Node *node, int frames)
			{
				for (int a = 0; a < frames; a++)
				{
					Drive(1);
					if (SoundsBelow(node))
					{
						return (true);
					}
				}

				return (false);
			}

			Node *BusNode(const PlayerBusController *bus, const char *name) const
			{
				Node *root = bus->GetTargetNode();
				for (Node *node = root; node; node = root->GetNextNode(node))
				{
					if ((node->GetNodeName()) && (std::string(node->GetNodeName()) == name))
					{
						return (node);
					}
				}

				return (nullptr);
			}
	};
}

// The shipped bus is built as the vehicle expects it: its chassis is the body's hull from the model's origin,
// its wheels are found, and it settles level on its tires with its body 0.3 m above the street; its parts,
// sounds, markers, wipers, lift and windscreen rain are all found or made.
TEST_F(PlayerBusTest, TheShippedBusStandsOnItsTiresWithEveryPartFound)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	Node *chassis = bus->GetChassisNode();
	ASSERT_NE(chassis, nullptr);
	ASSERT_EQ(chassis->GetNodeType(), kNodeGeometry);
	EXPECT_EQ(static_cast<Geometry *>(chassis)->GetGeometryType(), kGeometryMesh);
	EXPECT_NE(static_cast<Geometry *>(chassis)->GetGeometryObject()->GetGeometryFlags() & kGeometryInvisible, 0U);
	EXPECT_TRUE(chassis->GetNodeTransform() == K::identity_4D);
	ASSERT_NE(bus->GetBoundingNode(), nullptr);

	Drive(120);
	Node *node = bus->GetTargetNode();
	EXPECT_NEAR(node->GetWorldPosition().z, 0.3F, 0.05F);
	EXPECT_NEAR(node->GetWorldTransform()(2, 2), 1.0F, 1.0e-3F);
	EXPECT_EQ(bus->GetSpeed(), 0.0F);
	for (int a = 0; a < 4; a++)
	{
		EXPECT_NEAR(bus->GetVehicleTire(a)->wheelNode->GetWorldPosition().z, 0.5F, 0.05F) << a;
	}

	// The driver sits at the front: toward the vehicle's forward, -x.
	EXPECT_LT(BusNode(bus, "cockpitCam")->GetWorldPosition().x, node->GetWorldPosition().x + 2.0F);
	EXPECT_TRUE(bus->ContainsPoint(BusNode(bus, "playerCockpit")->GetWorldPosition(), Vector3D(0.0F, 0.0F, 0.0F)));

	for (int a = 0; a < PlayerBusController::kDoorCount; a++)
	{
		ASSERT_NE(bus->GetDoorController(a), nullptr) << a;
		EXPECT_EQ(bus->GetDoorController(a)->GetControllerType(), kControllerDoor);
	}

	for (int a = 0; a < PlayerBusController::kLightCount; a++)
	{
		EXPECT_NE(bus->GetLightNode(a), nullptr) << a;
	}

	for (int a = 0; a < PlayerBusController::kSoundCount; a++)
	{
		ASSERT_NE(bus->GetSoundSource(a), nullptr) << a;
		EXPECT_FALSE(Playing(bus->GetSoundSource(a))) << a;
	}

	EXPECT_TRUE(bus->GetSoundSource(PlayerBusController::kSoundMotor)->GetObject()->GetSourceFlags() & kSourceLoop);
	for (int a = 0; a < PlayerBusController::kPassengerMarkerCount; a++)
	{
		EXPECT_NE(bus->GetPassengerMarker(a), nullptr) << a;
	}

	EXPECT_EQ(std::string(bus->GetPassengerMarker(2)->GetNodeName()), "bus_sit");
	ASSERT_NE(bus->GetWiperController(0), nullptr);
	ASSERT_NE(bus->GetWiperController(1), nullptr);
	EXPECT_EQ(std::string(bus->GetWiperController(1)->GetAnimationName()), "model/bus/wiperRight");
	ASSERT_NE(bus->GetLiftController(), nullptr);
	EXPECT_NE(bus->GetLiftController()->GetLiftTarget(), nullptr);
	EXPECT_NE(bus->GetWindscreenRain(), nullptr);

	const CaptionProperty *caption = static_cast<const CaptionProperty *>(BusNode(bus, "liftInteraction")->GetProperty('capt'));
	ASSERT_NE(caption, nullptr);
	EXPECT_EQ(std::string(caption->GetCaptionText()), "Lift control");

	// The lever stands in N, and the display shows the first destination only.
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverNeutral);
	EXPECT_EQ(bus->GetDriveDirection(), 0);
	const Node *display = BusNode(bus, "targetDisplay");
	EXPECT_FALSE(display->GetFirstSubnode()->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_TRUE(display->GetFirstSubnode()->Next()->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_EQ(bus->GetVehicleFlags() & 0xC0U, 0xC0U);
}

// Driven by its commands: the motor starts with its sound, the hand brake comes off, the lever goes to D, and
// the bus speeds up toward its nose with the motor's pitch rising; steering left turns it left and the wheel in
// the cockpit with it; the brake stops it and lights the brake lamps.
TEST_F(PlayerBusTest, TheBusStartsDrivesSteersAndBrakes)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	Node *node = bus->GetTargetNode();
	Point3D start = node->GetWorldPosition();
	Vector3D nose = -node->GetWorldTransform()[0];

	bus->BeginCommand(kVehicleCommandMotor);
	EXPECT_NE(bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_TRUE(Playing(bus->GetSoundSource(PlayerBusController::kSoundStartMotor)));
	EXPECT_TRUE(Playing(bus->GetSoundSource(PlayerBusController::kSoundMotorStand)));

	// Accelerating in N moves nothing.
	bus->BeginCommand(kVehicleCommandHandBrake);
	EXPECT_FALSE(bus->GetHandBrakeEngaged());
	EXPECT_EQ(bus->GetCurrentHandBrake(), 0.0F);
	EXPECT_TRUE(Has(busIcons, -5));
	bus->BeginCommand(kVehicleCommandAccelerate);
	Drive(60);
	EXPECT_EQ(bus->GetSpeed(), 0.0F);
	bus->EndCommand(kVehicleCommandAccelerate);

	bus->BeginCommand(kVehicleCommandLeverBack);
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverDrive);
	EXPECT_EQ(link.leverShown.back(), PlayerBusController::kLeverDrive);
	EXPECT_NEAR(bus->GetCurrentSpeedLimit(), 60.0F / 3.6F, 1.0e-4F);
	bus->BeginCommand(kVehicleCommandAccelerate);
	Drive(300);
	float speed = bus->GetSpeed();
	EXPECT_GT(speed, 4.0F);
	Vector3D moved = node->GetWorldPosition() - start;
	EXPECT_GT(Dot(moved, nose), 10.0F);
	EXPECT_LT(fabsf(Dot(moved, node->GetWorldTransform()[1])), 0.5F);
	EXPECT_TRUE(Playing(bus->GetSoundSource(PlayerBusController::kSoundMotor)));
	EXPECT_GT(bus->GetSoundSource(PlayerBusController::kSoundMotor)->GetSourceFrequency(), 1.0F);
	EXPECT_GE(bus->GetCurrentGear(), 1);

	// Left steering turns the bus and its steering wheel to the left.
	Transform4D wheelBefore = BusNode(bus, "steeringWheel")->GetNodeTransform();
	float yaw = Yaw(node);
	bus->EndCommand(kVehicleCommandAccelerate);
	bus->BeginCommand(kVehicleCommandSteerLeft);
	Drive(90);
	EXPECT_GT(bus->GetSteerAngle(), 0.2F);
	EXPECT_GT(Yaw(node) - yaw, 0.1F);
	EXPECT_FALSE(BusNode(bus, "steeringWheel")->GetNodeTransform() == wheelBefore);
	bus->EndCommand(kVehicleCommandSteerLeft);
	EXPECT_EQ(bus->GetSteeringInput(), 0.0F);

	bus->BeginCommand(kVehicleCommandBrake);
	EXPECT_EQ(bus->GetCurrentHandBrake(), bus->GetNormalBrakeValue());
	EXPECT_FALSE(bus->GetLightNode(PlayerBusController::kLightBrake)->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_TRUE(Has(busIcons, 10));
	Drive(300);
	EXPECT_EQ(bus->GetSpeed(), 0.0F);
	bus->EndCommand(kVehicleCommandBrake);
	EXPECT_EQ(bus->GetCurrentHandBrake(), 0.0F);
	EXPECT_TRUE(bus->GetLightNode(PlayerBusController::kLightBrake)->GetNodeFlags() & Node::kNodeDisabled);

	// Motor off: its sound stops and the stop sound plays.
	bus->BeginCommand(kVehicleCommandMotor);
	EXPECT_EQ(bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_TRUE(Playing(bus->GetSoundSource(PlayerBusController::kSoundStopMotor)));
	EXPECT_FALSE(Playing(bus->GetSoundSource(PlayerBusController::kSoundMotor)));
	EXPECT_EQ(bus->GetAcceleratorAmount(), 0.0F);
}

// A brake key let go while the story had the controls locked sends no end: the next press must not add a second
// share that its end cannot take away, or the bus brakes for ever.
TEST_F(PlayerBusTest, ABrakeKeyWhoseEndWasLostIsLetGoByTheNextPress)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	const float parked = bus->GetCurrentHandBrake();
	bus->BeginCommand(kVehicleCommandBrake);
	bus->BeginCommand(kVehicleCommandBrake);
	EXPECT_EQ(bus->GetCurrentHandBrake(), parked + bus->GetNormalBrakeValue());
	bus->EndCommand(kVehicleCommandBrake);
	EXPECT_EQ(bus->GetCurrentHandBrake(), parked);
	EXPECT_TRUE(bus->GetLightNode(PlayerBusController::kLightBrake)->GetNodeFlags() & Node::kNodeDisabled);

	// An end without its press takes nothing from the hand brake.
	bus->EndCommand(kVehicleCommandBrake);
	EXPECT_EQ(bus->GetCurrentHandBrake(), parked);
}

// The lever cannot reach R while the bus rolls forward, nor D while it rolls back; in R the reversing light
// shows and the bus backs up; the hand brake does not move without air.
TEST_F(PlayerBusTest, TheLeverAndTheHandBrakeGuardThemselves)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	bus->BeginCommand(kVehicleCommandMotor);
	bus->BeginCommand(kVehicleCommandHandBrake);
	bus->BeginCommand(kVehicleCommandLeverBack);
	bus->BeginCommand(kVehicleCommandAccelerate);
	Drive(120);
	ASSERT_GT(bus->GetSpeed(), 0.5F);
	bus->EndCommand(kVehicleCommandAccelerate);
	bus->BeginCommand(kVehicleCommandLeverForward);
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverNeutral);
	bus->BeginCommand(kVehicleCommandLeverForward);
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverNeutral);

	bus->BeginCommand(kVehicleCommandBrake);
	Drive(300);
	bus->EndCommand(kVehicleCommandBrake);
	ASSERT_EQ(bus->GetSpeed(), 0.0F);
	bus->BeginCommand(kVehicleCommandLeverForward);
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverReverse);
	EXPECT_EQ(bus->GetDriveDirection(), -1);
	EXPECT_FALSE(bus->GetLightNode(PlayerBusController::kLightBackward)->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_TRUE(Playing(bus->GetSoundSource(PlayerBusController::kSoundBackward)));
	bus->BeginCommand(kVehicleCommandAccelerate);
	Drive(120);
	ASSERT_LT(bus->GetSpeed(), -0.5F);
	bus->EndCommand(kVehicleCommandAccelerate);
	bus->BeginCommand(kVehicleCommandLeverBack);
	bus->BeginCommand(kVehicleCommandLeverBack);
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverNeutral);
	EXPECT_TRUE(bus->GetLightNode(PlayerBusController::kLightBackward)->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_FALSE(Playing(bus->GetSoundSource(PlayerBusController::kSoundBackward)));

	// At 0.6 or less in the first reservoir the hand brake stays as it is.
	bus->GetAirReservoir(0)->airLevel = 0.6F;
	bus->GetAirReservoir(0)->reservoirState = 0;
	bool engaged = bus->GetHandBrakeEngaged();
	bus->BeginCommand(kVehicleCommandHandBrake);
	EXPECT_EQ(bus->GetHandBrakeEngaged(), engaged);

	// Below 0.575 the brakes close by themselves and hold at once.
	bus->GetAirReservoir(0)->airLevel = 0.5F;
	bus->SetHandBrakeEngaged(false);
	bus->SetHandBrake(0.0F);
	Drive(1);
	EXPECT_TRUE(bus->GetHandBrakeEngaged());
	EXPECT_EQ(bus->GetVehicleTire(2)->brakeValue.load(), bus->GetHandBrakeValue());
}

// Pedals and a wheel give values: the accelerator follows its pedal, the brake pedal's full travel brakes as the
// brake key does on top of the hand brake, and the steering follows the wheel.
TEST_F(PlayerBusTest, PedalsAndWheelGiveValues)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	ASSERT_TRUE(bus->GetHandBrakeEngaged());
	float hand = bus->GetHandBrakeValue();
	float normal = bus->GetNormalBrakeValue();

	struct PedalCase { int32 command; float value; float accelerator; float brake; float steering; };
	const PedalCase cases[] =
	{
		{kVehicleCommandAccelerate, 1.0F, 0.0F, hand, 0.0F},
		{kVehicleCommandAccelerate, 0.0F, 0.5F, hand, 0.0F},
		{kVehicleCommandAccelerate, -1.0F, 1.0F, hand, 0.0F},
		{kVehicleCommandBrake, -1.0F, 1.0F, hand + normal, 0.0F},
		{kVehicleCommandBrake, 0.0F, 1.0F, hand + 0.5F * normal, 0.0F},
		{kVehicleCommandBrake, 1.0F, 1.0F, hand, 0.0F},
		{kVehicleCommandSteerLeft, 0.5F, 1.0F, hand, -0.5F},
		{kVehicleCommandSteerRight, -1.0F, 1.0F, hand, 1.0F}
	};

	for (const PedalCase& c : cases)
	{
		bus->SetCommandValue(c.command, c.value);
		EXPECT_EQ(bus->GetAcceleratorAmount(), c.accelerator) << c.command << " " << c.value;
		EXPECT_EQ(bus->GetCurrentHandBrake(), c.brake) << c.command << " " << c.value;
		EXPECT_EQ(bus->GetVehicleTire(2)->brakeValue.load(), c.brake) << c.command << " " << c.value;
		EXPECT_EQ(bus->GetSteeringInput(), c.steering) << c.command << " " << c.value;
		EXPECT_EQ(bus->GetLastCommand(), c.command);
	}

	EXPECT_TRUE(bus->GetLightNode(PlayerBusController::kLightBrake)->GetNodeFlags() & Node::kNodeDisabled);
}

// Kneeling lowers the bus with its sound and icon and raises it again; the doors open and close through their
// controllers with their sounds, consuming air, and the player's state and the stop follow.
TEST_F(PlayerBusTest, KneelingAndDoors)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	Node *node = bus->GetTargetNode();
	float standing = node->GetWorldPosition().z;

	// Without the motor nothing kneels.
	bus->BeginCommand(kVehicleCommandKneel);
	EXPECT_EQ(bus->GetKneelDirection(), 0);
	bus->BeginCommand(kVehicleCommandMotor);
	bus->BeginCommand(kVehicleCommandKneel);
	EXPECT_EQ(bus->GetKneelDirection(), -1);
	EXPECT_TRUE(Has(busIcons, 6));
	EXPECT_TRUE((Playing(bus->GetSoundSource(PlayerBusController::kSoundKneelingDown1))) || (Playing(bus->GetSoundSource(PlayerBusController::kSoundKneelingDown2))));
	Drive(360);
	EXPECT_EQ(bus->GetKneelAngle(), -0.05F);
	EXPECT_LT(node->GetWorldPosition().z, standing - 0.1F);
	bus->BeginCommand(kVehicleCommandKneel);
	EXPECT_EQ(bus->GetKneelDirection(), 1);
	EXPECT_TRUE(Playing(bus->GetSoundSource(PlayerBusController::kSoundKneelingUp)));
	Drive(360);
	EXPECT_EQ(bus->GetKneelAngle(), 0.0F);
	EXPECT_TRUE(Has(busIcons, -6));

	Node *leaf = BusNode(bus, "frontLeftAxis");
	Point3D closed = leaf->GetNodePosition();
	bus->GetAirReservoir(1)->reservoirState = 0;
	bus->SetFrontDoor(true, false);
	EXPECT_TRUE(link.state.frontDoorOpen);
	EXPECT_TRUE(Has(busIcons, 8));
	EXPECT_EQ(bus->GetAirReservoir(1)->reservoirState, 2);
	EXPECT_EQ(link.stopFlags.back(), 2U);
	EXPECT_TRUE(DriveUntilSound(BusNode(bus, "frontLeftOpen"), 120));
	Drive(60);
	EXPECT_GT(Magnitude(leaf->GetNodePosition() - closed), 1.0F);
	EXPECT_EQ(static_cast<DoorController *>(bus->GetDoorController(0))->GetDoorState(), kDoorOpen);

	// Opening an open door does nothing; closing brings the leaf back.
	busIcons.clear();
	bus->SetFrontDoor(true, false);
	EXPECT_TRUE(busIcons.empty());
	bus->SetFrontDoor(false, false);
	EXPECT_FALSE(link.state.frontDoorOpen);
	EXPECT_TRUE(DriveUntilSound(BusNode(bus, "frontLeftClosed"), 120));
	Drive(60);
	EXPECT_LT(Magnitude(leaf->GetNodePosition() - closed), 0.01F);

	// At once, the rear door stands open in the same frame.
	bus->SetRearDoor(true, true);
	EXPECT_TRUE(link.state.rearDoorOpen);
	EXPECT_EQ(static_cast<DoorController *>(bus->GetDoorController(2))->GetDoorState(), kDoorOpen);
	EXPECT_EQ(link.stopFlags.back(), 4U);
}

// The blinkers run by their controllers and cancel themselves when the wheels come back; the lights switch
// their nodes; the destination display wraps both ways; a reset with value 0 parks the bus, another value
// changes nothing.
TEST_F(PlayerBusTest, BlinkersLightsDestinationsAndReset)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	const BlinkController *left = static_cast<const BlinkController *>(bus->GetLightNode(PlayerBusController::kLightLeftBlink)->GetController());
	const BlinkController *right = static_cast<const BlinkController *>(bus->GetLightNode(PlayerBusController::kLightRightBlink)->GetController());
	ASSERT_NE(left, nullptr);
	ASSERT_NE(right, nullptr);

	Send(bus, kVehicleMessageLeftBlinker);
	EXPECT_EQ(link.state.blinkerState, 1);
	EXPECT_NE(left->GetBlinkActive(), 0);
	EXPECT_EQ(right->GetBlinkActive(), 0);
	Send(bus, kVehicleMessageRightBlinker);
	EXPECT_EQ(link.state.blinkerState, 0);
	EXPECT_EQ(left->GetBlinkActive(), 0);
	Send(bus, kVehicleMessageHazard);
	EXPECT_EQ(link.state.blinkerState, 3);
	EXPECT_NE(left->GetBlinkActive(), 0);
	EXPECT_NE(right->GetBlinkActive(), 0);
	Send(bus, kVehicleMessageLeftBlinker);
	EXPECT_EQ(link.state.blinkerState, 3);
	Send(bus, kVehicleMessageHazard);
	EXPECT_EQ(link.state.blinkerState, 0);
	EXPECT_EQ(right->GetBlinkActive(), 0);

	// Turning the wheel left arms the left blinker's cancel; straightening switches it off.
	Send(bus, kVehicleMessageLeftBlinker);
	bus->BeginCommand(kVehicleCommandSteerLeft);
	Drive(120);
	EXPECT_EQ(bus->GetBlinkerCancel(), 1);
	EXPECT_EQ(link.state.blinkerState, 1);
	bus->EndCommand(kVehicleCommandSteerLeft);
	Drive(120);
	EXPECT_EQ(bus->GetBlinkerCancel(), 0);
	EXPECT_EQ(link.state.blinkerState, 0);
	EXPECT_EQ(left->GetBlinkActive(), 0);

	// The right one arms below -0.3 and goes off only once the wheels pass 0.1 to the left.
	Send(bus, kVehicleMessageRightBlinker);
	bus->BeginCommand(kVehicleCommandSteerRight);
	Drive(120);
	EXPECT_EQ(bus->GetBlinkerCancel(), -1);
	bus->EndCommand(kVehicleCommandSteerRight);
	Drive(120);
	EXPECT_EQ(link.state.blinkerState, 2);
	bus->BeginCommand(kVehicleCommandSteerLeft);
	Drive(60);
	EXPECT_EQ(link.state.blinkerState, 0);
	EXPECT_EQ(right->GetBlinkActive(), 0);
	bus->EndCommand(kVehicleCommandSteerLeft);

	Node *low = bus->GetLightNode(PlayerBusController::kLightHeadlamps);
	Node *high = bus->GetLightNode(PlayerBusController::kLightBlendlamps);
	Send(bus, kVehicleMessageHighBeam);
	EXPECT_FALSE(link.state.highBeam);
	Send(bus, kVehicleMessageLights);
	EXPECT_TRUE(link.state.lowBeam);
	EXPECT_FALSE(low->GetNodeFlags() & Node::kNodeDisabled);
	Send(bus, kVehicleMessageHighBeam);
	EXPECT_TRUE(link.state.highBeam);
	EXPECT_FALSE(high->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_TRUE(low->GetNodeFlags() & Node::kNodeDisabled);
	Send(bus, kVehicleMessageLights);
	EXPECT_FALSE(link.state.lowBeam);
	EXPECT_FALSE(link.state.highBeam);
	EXPECT_TRUE(high->GetNodeFlags() & Node::kNodeDisabled);
	Send(bus, kVehicleMessageCockpitLight);
	Send(bus, kVehicleMessageBusLights);
	EXPECT_TRUE(link.state.cockpitLight);
	EXPECT_TRUE(link.state.busLights);
	EXPECT_FALSE(bus->GetLightNode(PlayerBusController::kLightBusLights)->GetNodeFlags() & Node::kNodeDisabled);

	bus->BeginCommand(kVehicleCommandPreviousDestination);
	EXPECT_EQ(link.state.destinationIndex, 3);
	EXPECT_EQ(link.infoShown.back(), "Not in Service");
	bus->BeginCommand(kVehicleCommandNextDestination);
	EXPECT_EQ(link.state.destinationIndex, 0);
	EXPECT_EQ(link.infoShown.back(), "15 Depot - Central Station");

	bus->BeginCommand(kVehicleCommandMotor);
	bus->BeginCommand(kVehicleCommandHandBrake);
	bus->BeginCommand(kVehicleCommandLeverBack);
	Send(bus, kVehicleMessageLights);
	Reset(bus, 1);
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverDrive);
	EXPECT_TRUE(link.state.lowBeam);
	Send(bus, kVehicleMessageLeftBlinker);
	Reset(bus, 0);
	EXPECT_EQ(bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverNeutral);
	EXPECT_TRUE(bus->GetHandBrakeEngaged());
	EXPECT_FALSE(link.state.lowBeam);
	EXPECT_EQ(left->GetBlinkActive(), 0);
	EXPECT_EQ(link.state.blinkerState, 1);
	EXPECT_FALSE(Playing(bus->GetSoundSource(PlayerBusController::kSoundMotorStand)));
}

// The wipers wipe once a second while on and the motor runs, telling the windscreen rain; switched off mid-wipe
// the wipe finishes; with the motor off a wipe freezes.
TEST_F(PlayerBusTest, TheWipersSweepWhileTheMotorRuns)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	WiperController *wiper = bus->GetWiperController(0);
	ASSERT_NE(wiper, nullptr);
	Node *arm = static_cast<Model *>(wiper->GetTargetNode())->FindNode("arm");
	ASSERT_NE(arm, nullptr);
	Transform4D rest = arm->GetNodeTransform();

	// Off without the motor.
	bus->BeginCommand(kVehicleCommandWipers);
	EXPECT_FALSE(wiper->GetWiperRunning());

	bus->BeginCommand(kVehicleCommandMotor);
	bus->BeginCommand(kVehicleCommandWipers);
	EXPECT_TRUE(wiper->GetWiperRunning());
	EXPECT_TRUE(bus->GetWiperController(1)->GetWiperRunning());
	Drive(1);
	EXPECT_FALSE(wiper->GetWiperReady());
	EXPECT_EQ(wiper->GetWipeCountdown(), 1000);
	EXPECT_TRUE(bus->GetWindscreenRain()->GetWiperRunning());
	Drive(30);
	EXPECT_FALSE(arm->GetNodeTransform() == rest);

	// The wipe of 1.16 s ends; 1 s later the next begins.
	Drive(45);
	EXPECT_TRUE(wiper->GetWiperReady());
	EXPECT_FALSE(bus->GetWindscreenRain()->GetWiperRunning());
	Drive(50);
	EXPECT_TRUE(wiper->GetWiperReady());
	Drive(20);
	EXPECT_FALSE(wiper->GetWiperReady());

	bus->BeginCommand(kVehicleCommandWipers);
	EXPECT_FALSE(wiper->GetWiperRunning());
	EXPECT_FALSE(wiper->GetWiperReady());
	Drive(80);
	EXPECT_TRUE(wiper->GetWiperReady());
	Drive(80);
	EXPECT_TRUE(wiper->GetWiperReady());

	// With the motor off, a wipe under way stands still.
	bus->BeginCommand(kVehicleCommandWipers);
	Drive(10);
	ASSERT_FALSE(wiper->GetWiperReady());
	bus->BeginCommand(kVehicleCommandMotor);
	Drive(1);
	Transform4D frozen = arm->GetNodeTransform();
	Drive(60);
	EXPECT_TRUE(arm->GetNodeTransform() == frozen);
	EXPECT_FALSE(wiper->GetWiperReady());
}

// The lift switch turned off again ends lift mode once the motor's revving has died down, with the lever in D
// as well, and the panel no longer works the lift.
TEST_F(PlayerBusTest, TheLiftSwitchTurnedOffEndsLiftMode)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	LiftController *lift = bus->GetLiftController();
	ASSERT_NE(lift, nullptr);
	bus->BeginCommand(kVehicleCommandMotor);
	bus->BeginCommand(kVehicleCommandLeverBack);
	ASSERT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverDrive);
	bus->BeginCommand(kVehicleCommandLift);
	Drive(120);
	ASSERT_TRUE(link.state.liftMode);
	bus->BeginCommand(kVehicleCommandLift);
	EXPECT_EQ(bus->GetLiftModeValue(), 0.0F);
	EXPECT_TRUE(Has(busIcons, -7));
	Drive(600);
	EXPECT_FALSE(link.state.liftMode);

	bus->SetRearDoor(true, true);
	static_cast<CaptionProperty *>(BusNode(bus, "liftInteraction")->GetProperty('capt'))->SetActivatorNode(bus->GetTargetNode());
	bus->BeginCommand(kVehicleCommandFirstLiftControl);
	Drive(10);
	EXPECT_EQ(lift->GetLiftState(), 0);
}

// The lift runs its sequence from its panel with the lift mode on and the rear door open: out, up, down, in,
// and both moves at once; a command out of turn or during a move is ignored, and it never folds away someone
// standing on it.
TEST_F(PlayerBusTest, TheLiftRunsItsSequence)
{
	PlayerBusController *bus = SpawnBus();
	ASSERT_NE(bus, nullptr);
	LiftController *lift = bus->GetLiftController();
	ASSERT_NE(lift, nullptr);
	Node *plate = static_cast<Model *>(lift->GetTargetNode())->FindNode("platform");
	ASSERT_NE(plate, nullptr);
	CaptionProperty *caption = static_cast<CaptionProperty *>(BusNode(bus, "liftInteraction")->GetProperty('capt'));

	// Not yet: no lift mode, no open door, nobody at the panel.
	bus->BeginCommand(kVehicleCommandMotor);
	bus->BeginCommand(kVehicleCommandFirstLiftControl);
	EXPECT_EQ(lift->GetLiftState(), 0);
	bus->BeginCommand(kVehicleCommandLift);
	EXPECT_TRUE(link.state.liftMode);
	EXPECT_EQ(bus->GetLiftModeValue(), 1.0F);
	EXPECT_TRUE(Has(busIcons, 7));
	bus->SetRearDoor(true, true);
	bus->BeginCommand(kVehicleCommandFirstLiftControl);
	EXPECT_EQ(lift->GetLiftState(), 0);
	caption->SetActivatorNode(bus->GetTargetNode());

	struct Step { int32 command; int32 state; int32 phase; };
	const Step steps[] =
	{
		{kVehicleCommandFirstLiftControl + 2, 0, LiftController::kPhaseStowed},		// up: not from stowed
		{kVehicleCommandFirstLiftControl + 0, 1, LiftController::kPhaseExtended},		// out at the kerb
		{kVehicleCommandFirstLiftControl + 2, 3, LiftController::kPhaseLowered},		// up to the floor
		{kVehicleCommandFirstLiftControl + 0, 3, LiftController::kPhaseLowered},		// out: not now
		{kVehicleCommandFirstLiftControl + 3, 4, LiftController::kPhaseExtended},		// down to the kerb
		{kVehicleCommandFirstLiftControl + 1, 0, LiftController::kPhaseStowed},		// in
		{kVehicleCommandFirstLiftControl + 4, 5, LiftController::kPhaseLowered},		// out and up
		{kVehicleCommandFirstLiftControl + 5, 0, LiftController::kPhaseStowed}		// down and in
	};

	for (const Step& step : steps)
	{
		bus->BeginCommand(step.command);
		Drive(300);
		EXPECT_EQ(lift->GetLiftState(), step.state) << step.command;
		EXPECT_EQ(lift->GetLiftPhase(), step.phase) << step.command;
		EXPECT_TRUE(lift->GetLiftReady()) << step.command;
		if (step.phase != LiftController::kPhaseStowed)
		{
			// Out at the kerb, or up at the floor.
			EXPECT_NEAR(plate->GetNodePosition().z, (step.phase == LiftController::kPhaseExtended) ? -0.2F : 0.0F, 1.0e-3F) << step.command;
		}
		else
		{
			EXPECT_NEAR(plate->GetNodePosition().y, 0.0F, 1.0e-3F) << step.command;
		}
	}

	// A second command while the lift moves is ignored.
	bus->BeginCommand(kVehicleCommandFirstLiftControl);
	EXPECT_TRUE(Playing(bus->GetSoundSource(PlayerBusController::kSoundLiftControl)));
	Drive(2);
	EXPECT_FALSE(lift->GetLiftReady());
	bus->BeginCommand(kVehicleCommandFirstLiftControl + 1);
	Drive(300);
	EXPECT_EQ(lift->GetLiftState(), 1);
	EXPECT_EQ(lift->GetLiftPhase(), LiftController::kPhaseExtended);

	// Someone steps on: carried by the lift's target at its place, at rest, it keeps the lift from retracting.
	Controller *figure = new Controller('figr');
	Node *rider = Spawn(new Node, figure, Point3D(3.0F, 4.0F, 0.02F));
	lift->AttachCharacter(figure);
	EXPECT_EQ(rider->GetSuperNode(), lift->GetLiftTarget());
	EXPECT_EQ(link.placed, 1);
	world->GetRootNode()->Update();
	EXPECT_NEAR(rider->GetWorldPosition().x, lift->GetLiftTarget()->GetWorldPosition().x, 1.0e-4F);
	EXPECT_NEAR(rider->GetWorldPosition().z, 0.04F, 1.0e-4F);
	bus->BeginCommand(kVehicleCommandFirstLiftControl + 1);
	Drive(300);
	EXPECT_EQ(lift->GetLiftState(), 1);

	// Stepping off, the figure stays where it stands and belongs to the zone there.
	Point3D standing = rider->GetWorldPosition();
	lift->DetachCharacter(figure);
	EXPECT_EQ(rider->GetSuperNode(), world->GetRootNode());
	world->GetRootNode()->Update();
	EXPECT_NEAR(Magnitude(rider->GetWorldPosition() - lift->GetLiftTarget()->GetWorldPosition()), 0.0F, 1.0e-3F);
	EXPECT_NEAR(rider->GetWorldPosition().y, standing.y, 1.0e-3F);
	bus->BeginCommand(kVehicleCommandFirstLiftControl + 1);
	Drive(300);
	EXPECT_EQ(lift->GetLiftState(), 0);

	// The lift message keeps its command on the wire and refuses one the lift does not know.
	auto roundTrip = [lift](int32 command, uint32 cut) -> std::unique_ptr<ControllerMessage>
	{
		uint8 buffer[32];
		Compressor compressor(buffer, sizeof(buffer));
		LiftMessage(lift->GetControllerIndex(), command).Compress(compressor);
		std::unique_ptr<ControllerMessage> copy(lift->ConstructMessage(0));
		Decompressor decompressor(buffer, compressor.GetSize() - cut);
		uint8 type = 0;
		uint16 index = 0;
		decompressor >> type >> index;
		return ((copy->Decompress(decompressor)) ? std::move(copy) : nullptr);
	};

	std::unique_ptr<ControllerMessage> copy = roundTrip(5, 0);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(static_cast<LiftMessage *>(copy.get())->GetLiftCommand(), 5);
	EXPECT_EQ(roundTrip(7, 0), nullptr);
	EXPECT_EQ(roundTrip(0, 0), nullptr);
	EXPECT_EQ(roundTrip(3, 1), nullptr);
}

// A bus on a model that lacks its parts takes every command and message without harm; with no chassis or
// wheels it builds no body, and without a player it keeps no state.
TEST_F(PlayerBusTest, AModelWithoutItsPartsIsHandled)
{
	struct ModelCase { const char *what; bool chassis; bool geometryChassis; };
	const ModelCase cases[] = {{"nothing", false, false}, {"a plain chassis", true, false}, {"a box chassis without wheels", true, true}};
	for (const ModelCase& c : cases)
	{
		Model *model = new Model('test');
		if (c.chassis)
		{
			Node *chassis = (c.geometryChassis) ? static_cast<Node *>(new BoxGeometry(Vector3D(4.0F, 2.0F, 1.0F))) : new Node;
			chassis->SetNodeName("chassis");
			model->AppendSubnode(chassis);
		}

		// Nodes named for parts they are not: a door axis that blinks, a blinker without its controller.
		Node *axis = new Node;
		axis->SetNodeName("frontLeftAxis");
		axis->SetController(new BlinkController);
		model->AppendSubnode(axis);
		Node *blinker = new Node;
		blinker->SetNodeName("left_blink");
		model->AppendSubnode(blinker);

		PlayerBusController *bus = new PlayerBusController("game/bus");
		Spawn(model, bus, Point3D(0.0F, 0.0F, 1.0F));
		EXPECT_EQ(bus->InitializeVehicle(), kVehicleBadModel) << c.what;
		EXPECT_EQ(bus->GetNewtonBody(), nullptr) << c.what;
		EXPECT_EQ(bus->GetWiperController(0), nullptr) << c.what;
		EXPECT_EQ(bus->GetLiftController(), nullptr) << c.what;
		EXPECT_EQ(bus->GetDoorController(0), nullptr) << c.what;

		for (int pass = 0; pass < 2; pass++)
		{
			// The second pass has no player: the bus keeps no state of its own then.
			bus->SetOwningPlayer((pass == 0) ? TheMessageMgr->GetLocalPlayer() : nullptr);
			for (int32 command = kVehicleCommandMotor; command <= kVehicleCommandHorn; command++)
			{
				bus->BeginCommand(command);
				bus->SetCommandValue(command, 0.5F);
				bus->EndCommand(command);
			}

			for (uint32 type = kVehicleMessageLeftBlinker; type <= kVehicleMessageBeacon; type++)
			{
				Send(bus, type);
			}

			bus->SetFrontDoor(true, false);
			bus->SetRearDoor(true, true);
			Reset(bus, 0);
			Drive(10);
		}

		EXPECT_EQ(bus->GetSpeed(), 0.0F) << c.what;
		delete model;
	}
}

// A bus whose model is its own (no prototype shares its glass) goes with its model: the model's sources and
// glass go first, and the bus still gives the glass its textures back.
TEST_F(PlayerBusTest, ABusGoesWithItsOwnModel)
{
	Model *model = Model::New("model/bus/playerBus", kControllerPlayerBus);
	ASSERT_NE(model, nullptr);
	PlayerBusController *bus = new PlayerBusController("game/bus");
	Spawn(model, bus, Point3D(0.0F, 0.0F, 0.6F));
	bus->SetOwningPlayer(TheMessageMgr->GetLocalPlayer());
	link.localVehicle = bus;
	ASSERT_EQ(bus->InitializeVehicle(), kEngineOkay);
	ASSERT_NE(bus->GetWindscreenRain(), nullptr);
	bus->BeginCommand(kVehicleCommandMotor);
	bus->BeginCommand(kVehicleCommandWipers);
	Drive(30);
	link.localVehicle = nullptr;
	delete model;
	Drive(2);
}
