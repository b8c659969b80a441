#include "application/GameApplication.h"
#include "application/GameFlow.h"
#include "application/GameMessages.h"
#include "application/LightControllers.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/ServiceCar.h"

#include "devices/MessageMgr.h"
#include "support/VehicleWorldTest.h"
#include "support/WorldTrees.h"
#include "world/Model.h"
#include "world/Source.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// The player's state as the game keeps it; the car asks nothing else of the game.
	class CarGameLink final : public BusGameLink
	{
		public:

			BusDisplayState		state;
			int					leverShown = 0;

			BusDisplayState *GetDisplayState(Player *) override
			{
				return (&state);
			}

			int32 GetCameraMode(Player *) override
			{
				return (1);
			}

			VehicleController *GetLocalVehicle(void) override
			{
				return (nullptr);
			}

			Node *GetStandingStopTrigger(Player *) override
			{
				return (nullptr);
			}

			void LeaveStop(Player *) override
			{
			}

			void SetStopFlag(Player *, uint32, bool) override
			{
			}

			void ShowDriveLever(int32) override
			{
				leverShown++;
			}

			void ShowInfoText(const char *) override
			{
			}

			void PlaceCharacter(Controller *, const Point3D&) override
			{
			}
	};

	std::vector<int> carIcons;

	void RecordCarIcon(int32 icon, bool on)
	{
		carIcons.push_back(on ? icon : -icon);
	}

	bool Has(const std::vector<int>& list, int value)
	{
		return (std::find(list.begin(), list.end(), value) != list.end());
	}

	bool Disabled(const Node *node)
	{
		return ((node->GetNodeFlags() & Node::kNodeDisabled) != 0);
	}

	bool Playing(const OmniSource *source)
	{
		return ((source) && ((source->GetSourceState() & kSourceStatePlaying) != 0));
	}

	// The street of the vehicle tests with the game's kinds; the car is the shipped model with the shipped
	// "game/serviceCar", driven by the local player.
	class ServiceCarTest : public KzTest::VehicleWorldTest
	{
		protected:

			GameApplication		*game = nullptr;
			CarGameLink			link;
			Model				*carModel = nullptr;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartStreet("street", KzTest::NewRootZone()));
				game = GameApplication::NewKindsOnly();
				ASSERT_NE(game, nullptr);
				carIcons.clear();
				DrivenVehicleController::SetGameLink(&link);
				VehicleController::SetHudIconHandler(&RecordCarIcon);
			}

			void TearDown(void) override
			{
				DrivenVehicleController::SetGameLink(nullptr);
				PhysicsMgr::Release();
				if (TheWorldMgr)
				{
					WorldMgr::Delete();
				}

				delete game;
				KzTest::VehicleWorldTest::TearDown();
			}

			// Dropped onto the street; it settles for two seconds.
			ServiceCarController *SpawnCar(void)
			{
				carModel = Model::New("model/serviceCar/playerServiceCar", kControllerServiceCar);
				EXPECT_NE(carModel, nullptr);
				if (!carModel)
				{
					return (nullptr);
				}

				ServiceCarController *car = new ServiceCarController("game/serviceCar");
				Spawn(carModel, car, Point3D(0.0F, 0.0F, 0.3F));
				car->SetOwningPlayer(TheMessageMgr->GetLocalPlayer());
				EXPECT_EQ(car->InitializeVehicle(), kEngineOkay);
				Drive(120);
				return (car);
			}

			static void Send(const Controller *controller, uint32 type)
			{
				TheMessageMgr->SendMessageAll(ControllerMessage(type, controller->GetControllerIndex()));
			}

			static void Reset(const Controller *controller, int32 value)
			{
				TheMessageMgr->SendMessageAll(VehicleResetMessage(controller->GetControllerIndex(), value));
			}

			Node *CarNode(const char *name) const
			{
				return (carModel->FindNode(name));
			}

			// The index of the one enabled beacon lamp, or -1 when none or several are lit.
			int LitBeacon(void) const
			{
				int lit = -1;
				int index = 0;
				for (const Node *sub = CarNode("signal")->GetFirstSubnode(); sub; sub = sub->Next(), index++)
				{
					if (!Disabled(sub))
					{
						if (lit != -1)
						{
							return (-1);
						}

						lit = index;
					}
				}

				return (lit);
			}
	};
}

// The shipped car stands on its tires, its model around its body, with its cockpit, lights and ten sounds
// found or made; the lever is in N
// with the reversing light off, and the beacon is off. The game makes it for spawn kind 2 and still makes the
// bus for kind 1.
TEST_F(ServiceCarTest, TheShippedCarStandsWithEveryPartFound)
{
	ServiceCarController *car = SpawnCar();
	ASSERT_NE(car, nullptr);
	ASSERT_NE(car->GetNewtonBody(), nullptr);
	EXPECT_EQ(car->GetSpeed(), 0.0F);
	EXPECT_NEAR(car->GetTargetNode()->GetWorldTransform()(2, 2), 1.0F, 1.0e-3F);

	// The body is the chassis box off the model's origin; the model stays where it was put, around it.
	EXPECT_NEAR(car->GetTargetNode()->GetWorldPosition().x, 0.0F, 0.02F);
	EXPECT_NEAR(car->GetTargetNode()->GetWorldPosition().y, 0.0F, 0.02F);
	EXPECT_NEAR(car->GetChassisNode()->GetWorldPosition().x, -2.2F, 0.02F);
	EXPECT_TRUE(car->ContainsPoint(CarNode("playerCockpit")->GetWorldPosition(), Vector3D(0.0F, 0.0F, 0.0F)));

	// Put at a node, the model stands there, not its body.
	Node *place = Spawn(new Node, nullptr, Point3D(10.0F, 5.0F, 0.15F));
	car->PlaceAtNode(place);
	Drive(1);
	EXPECT_NEAR(car->GetTargetNode()->GetWorldPosition().x, 10.0F, 0.05F);
	EXPECT_NEAR(car->GetTargetNode()->GetWorldPosition().y, 5.0F, 0.05F);
	Drive(60);
	for (int a = 0; a < 4; a++)
	{
		EXPECT_NEAR(car->GetVehicleTire(a)->wheelNode->GetWorldPosition().z, 0.32F, 0.05F) << a;
	}

	for (int a = 0; a < DrivenVehicleController::kLightCount; a++)
	{
		EXPECT_NE(car->GetLightNode(a), nullptr) << a;
	}

	EXPECT_EQ(car->GetLightNode(ServiceCarController::kLightSignal), CarNode("signal"));
	const char *const names[ServiceCarController::kSoundCount] = {"sound/bus/startMotor", "sound/bus/stopMotor", "sound/serviceCar/motorStand", "sound/serviceCar/motor", "sound/bus/brake1", "sound/bus/brake2", "sound/bus/brake3", "sound/bus/brake4", "sound/bus/beforeStand", "sound/bus/accelerate"};
	for (int a = 0; a < ServiceCarController::kSoundCount; a++)
	{
		const OmniSource *source = car->GetSoundSource(a);
		ASSERT_NE(source, nullptr) << a;
		EXPECT_EQ(source->GetSuperNode(), car->GetChassisNode()) << a;
		EXPECT_FALSE(Playing(source)) << a;
		ASSERT_NE(source->GetObject(), nullptr) << a;
		ASSERT_NE(source->GetObject()->GetFirstSoundData(), nullptr) << a;
		EXPECT_EQ(std::string(source->GetObject()->GetFirstSoundData()->GetSoundName()), names[a]) << a;
		bool looping = ((source->GetObject()->GetSourceFlags() & kSourceLoop) != 0);
		EXPECT_EQ(looping, (a == ServiceCarController::kSoundMotorStand) || (a == ServiceCarController::kSoundMotor)) << a;
		EXPECT_EQ(source->GetObject()->GetSoundGroup(), Type('efct')) << a;
	}

	EXPECT_EQ(car->GetSoundSource(ServiceCarController::kSoundCount), nullptr);
	EXPECT_EQ(car->GetLeverPosition(), DrivenVehicleController::kLeverNeutral);
	EXPECT_EQ(car->GetDriveDirection(), 0);
	EXPECT_NEAR(car->GetCurrentSpeedLimit(), 90.0F / 3.6F, 1.0e-4F);
	EXPECT_TRUE(Disabled(car->GetLightNode(DrivenVehicleController::kLightBackward)));
	EXPECT_TRUE(Disabled(CarNode("signal")));
	EXPECT_EQ(car->GetVehicleFlags() & 0xC0U, 0U);
	// The lever posed in N is shown on the cockpit display, as the bus's is.
	EXPECT_EQ(link.leverShown, 1);

	std::unique_ptr<Controller> copy(car->Replicate());
	EXPECT_EQ(copy->GetControllerType(), kControllerServiceCar);
	EXPECT_EQ(static_cast<ServiceCarController *>(copy.get())->GetLeverPosition(), DrivenVehicleController::kLeverNeutral);

	// A car placed in a world is made by its registration, without a table.
	std::unique_ptr<Controller> registered(Controller::New(kControllerServiceCar));
	ASSERT_NE(registered, nullptr);
	EXPECT_EQ(std::string(static_cast<ServiceCarController *>(registered.get())->GetTableName()), "");

	PlayerBusController::RegisterGameHooks();
	std::unique_ptr<VehicleController> made((*TheGamePieceHooks.newVehicleController)(kSpawnServiceCar, "game/serviceCar"));
	std::unique_ptr<VehicleController> bus((*TheGamePieceHooks.newVehicleController)(kSpawnBus, "game/bus"));
	std::unique_ptr<VehicleController> none((*TheGamePieceHooks.newVehicleController)(kSpawnDriver, "game/bus"));
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->GetControllerType(), kControllerServiceCar);
	EXPECT_EQ(std::string(made->GetTableName()), "game/serviceCar");
	EXPECT_FALSE((*TheGamePieceHooks.isBus)(made.get()));
	EXPECT_EQ((*TheGamePieceHooks.getLiftState)(made.get()), -1);
	ASSERT_NE(bus, nullptr);
	EXPECT_EQ(bus->GetControllerType(), kControllerPlayerBus);
	EXPECT_EQ(none, nullptr);
	PlayerBusController::UnregisterGameHooks();
}

// Started, with the hand brake off and the lever in D, the accelerator drives the car forward with the motor's
// pitch rising through the gears; the brake stops it and lights the brake lamps. The hand brake needs no air,
// and the lever stops at D.
TEST_F(ServiceCarTest, TheCarStartsDrivesAndBrakes)
{
	ServiceCarController *car = SpawnCar();
	ASSERT_NE(car, nullptr);
	Node *node = car->GetTargetNode();
	Point3D start = node->GetWorldPosition();
	Vector3D forward = -node->GetWorldTransform()[0];

	// The car looks the way it drives: head lamps, steered wheels and driver ahead, brake lamps behind, the
	// driver on the left.
	auto ahead = [&](const char *name) -> float
	{
		const Node *part = Node::FindSubnodeByName(node, name);
		return ((part) ? Dot(part->GetWorldPosition() - start, forward) : 0.0F);
	};

	EXPECT_GT(ahead("LowBeam"), 1.5F);
	EXPECT_GT(ahead("HeadLeft"), 1.5F);
	EXPECT_GT(ahead("steer_left"), 1.0F);
	EXPECT_LT(ahead("rear_left"), -1.0F);
	EXPECT_LT(ahead("Brake"), -1.5F);
	EXPECT_LT(ahead("BrakeLeft"), -1.5F);
	const Node *driver = Node::FindSubnodeByName(node, "driver");
	ASSERT_NE(driver, nullptr);
	EXPECT_GT(Dot(driver->GetWorldPosition() - start, Cross(Vector3D(0.0F, 0.0F, 1.0F), forward)), 0.2F);
	EXPECT_GT(Dot(Node::FindSubnodeByName(node, "cockpitCam")->GetWorldTransform()[0], forward), 0.99F);

	// Without the motor the accelerator does nothing.
	car->BeginCommand(kVehicleCommandAccelerate);
	EXPECT_EQ(car->GetAcceleratorAmount(), 0.0F);
	car->BeginCommand(kVehicleCommandMotor);
	EXPECT_NE(car->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_TRUE(Playing(car->GetSoundSource(ServiceCarController::kSoundStartMotor)));
	EXPECT_TRUE(Playing(car->GetSoundSource(ServiceCarController::kSoundMotorStand)));

	car->GetAirReservoir(0)->airLevel = 0.1F;
	car->BeginCommand(kVehicleCommandHandBrake);
	EXPECT_FALSE(car->GetHandBrakeEngaged());
	EXPECT_EQ(car->GetCurrentHandBrake(), 0.0F);
	EXPECT_TRUE(Has(carIcons, -5));

	car->BeginCommand(kVehicleCommandLeverBack);
	car->BeginCommand(kVehicleCommandLeverBack);
	EXPECT_EQ(car->GetLeverPosition(), DrivenVehicleController::kLeverDrive);
	EXPECT_EQ(car->GetDriveDirection(), 1);
	EXPECT_NEAR(car->GetCurrentSpeedLimit(), 90.0F / 3.6F, 1.0e-4F);

	car->BeginCommand(kVehicleCommandAccelerate);
	EXPECT_EQ(car->GetAcceleratorAmount(), 1.0F);
	Drive(240);
	float speed = car->GetSpeed();
	EXPECT_GT(speed, 8.0F);
	EXPECT_GT(Dot(node->GetWorldPosition() - start, forward), 20.0F);
	EXPECT_TRUE(Playing(car->GetSoundSource(ServiceCarController::kSoundMotor)));
	EXPECT_GT(car->GetSoundSource(ServiceCarController::kSoundMotor)->GetSourceFrequency(), 1.0F);
	EXPECT_GE(car->GetCurrentGear(), 1);
	car->EndCommand(kVehicleCommandAccelerate);
	EXPECT_EQ(car->GetAcceleratorAmount(), 0.0F);

	// Rolling forward, the lever cannot reach R.
	car->BeginCommand(kVehicleCommandLeverForward);
	car->BeginCommand(kVehicleCommandLeverForward);
	EXPECT_EQ(car->GetLeverPosition(), DrivenVehicleController::kLeverNeutral);

	car->BeginCommand(kVehicleCommandBrake);
	EXPECT_EQ(car->GetCurrentHandBrake(), car->GetNormalBrakeValue());
	EXPECT_FALSE(Disabled(car->GetLightNode(DrivenVehicleController::kLightBrake)));
	EXPECT_TRUE(Has(carIcons, 10));
	Drive(300);
	EXPECT_EQ(car->GetSpeed(), 0.0F);
	car->EndCommand(kVehicleCommandBrake);
	EXPECT_EQ(car->GetCurrentHandBrake(), 0.0F);
	EXPECT_TRUE(Disabled(car->GetLightNode(DrivenVehicleController::kLightBrake)));
	EXPECT_TRUE(Has(carIcons, -10));

	// In R the reversing light is on, the limit is the reverse one, and the car backs up.
	car->BeginCommand(kVehicleCommandLeverForward);
	EXPECT_EQ(car->GetLeverPosition(), DrivenVehicleController::kLeverReverse);
	EXPECT_EQ(car->GetDriveDirection(), -1);
	EXPECT_NEAR(car->GetCurrentSpeedLimit(), 20.0F / 3.6F, 1.0e-4F);
	EXPECT_FALSE(Disabled(car->GetLightNode(DrivenVehicleController::kLightBackward)));
	car->BeginCommand(kVehicleCommandAccelerate);
	Drive(120);
	EXPECT_LT(car->GetSpeed(), -0.5F);
	car->EndCommand(kVehicleCommandAccelerate);

	// Rolling back, the lever cannot reach D.
	car->BeginCommand(kVehicleCommandLeverBack);
	car->BeginCommand(kVehicleCommandLeverBack);
	EXPECT_EQ(car->GetLeverPosition(), DrivenVehicleController::kLeverNeutral);
	EXPECT_TRUE(Disabled(car->GetLightNode(DrivenVehicleController::kLightBackward)));

	car->BeginCommand(kVehicleCommandMotor);
	EXPECT_EQ(car->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_TRUE(Playing(car->GetSoundSource(ServiceCarController::kSoundStopMotor)));
	EXPECT_FALSE(Playing(car->GetSoundSource(ServiceCarController::kSoundMotor)));
}

// The car's gearbox shifts at 8, 16 and 24 m/s, its top gear spanning up to the drive limit.
TEST_F(ServiceCarTest, TheGearboxShiftsAtTheCarsSpeeds)
{
	ServiceCarController *car = SpawnCar();
	ASSERT_NE(car, nullptr);
	float top = 90.0F / 3.6F;

	struct GearCase { float speed; int32 gear; float start; float range; };
	const GearCase cases[] = {{0.0F, 0, 0.0F, 8.0F}, {7.99F, 0, 0.0F, 8.0F}, {8.0F, 1, 8.0F, 8.0F}, {15.9F, 1, 8.0F, 8.0F}, {16.0F, 2, 16.0F, 8.0F}, {24.0F, 3, 24.0F, top - 24.0F}, {40.0F, 3, 24.0F, top - 24.0F}};
	for (const GearCase& c : cases)
	{
		DrivenVehicleController::GearChoice choice = {1, c.speed, c.speed};
		car->ChooseGear(c.speed, &choice);
		EXPECT_EQ(choice.gear, c.gear) << c.speed;
		EXPECT_EQ(choice.startSpeed, c.start) << c.speed;
		EXPECT_NEAR(choice.range, c.range, 1.0e-4F) << c.speed;
	}
}

// Standing, the motor revs with the accelerator only in N; in D against the hand brake it stays quiet.
TEST_F(ServiceCarTest, StandingTheMotorRevsOnlyInNeutral)
{
	ServiceCarController *car = SpawnCar();
	ASSERT_NE(car, nullptr);
	const OmniSource *motor = car->GetSoundSource(ServiceCarController::kSoundMotor);
	car->BeginCommand(kVehicleCommandMotor);
	car->BeginCommand(kVehicleCommandLeverBack);
	car->BeginCommand(kVehicleCommandAccelerate);
	Drive(30);
	ASSERT_EQ(car->GetSpeed(), 0.0F);
	EXPECT_FALSE(Playing(motor));
	car->EndCommand(kVehicleCommandAccelerate);

	car->BeginCommand(kVehicleCommandLeverForward);
	car->BeginCommand(kVehicleCommandAccelerate);
	Drive(1);
	EXPECT_TRUE(Playing(motor));
	float pitch = motor->GetSourceFrequency();
	EXPECT_NEAR(pitch, 0.5F, 0.02F);
	Drive(60);
	EXPECT_GT(motor->GetSourceFrequency(), pitch + 0.3F);
	car->EndCommand(kVehicleCommandAccelerate);
	Drive(180);
	EXPECT_LE(motor->GetSourceFrequency(), 0.5F);
}

// The blinkers run by their controllers and cancel themselves when the wheels come back; the beams and the
// cockpit light switch their nodes, the player's state and the icons; the beacon lights its four lamps in
// turn every 30 ms while on, and the bus's lights are not the car's.
TEST_F(ServiceCarTest, BlinkersLightsAndBeacon)
{
	ServiceCarController *car = SpawnCar();
	ASSERT_NE(car, nullptr);
	const BlinkController *left = static_cast<const BlinkController *>(car->GetLightNode(DrivenVehicleController::kLightLeftBlink)->GetController());
	const BlinkController *right = static_cast<const BlinkController *>(car->GetLightNode(DrivenVehicleController::kLightRightBlink)->GetController());
	ASSERT_NE(left, nullptr);
	ASSERT_NE(right, nullptr);

	Send(car, kVehicleMessageRightBlinker);
	EXPECT_EQ(link.state.blinkerState, 2);
	EXPECT_NE(right->GetBlinkActive(), 0);
	Send(car, kVehicleMessageHazard);
	EXPECT_EQ(link.state.blinkerState, 3);
	EXPECT_NE(left->GetBlinkActive(), 0);
	Send(car, kVehicleMessageHazard);
	EXPECT_EQ(link.state.blinkerState, 0);
	EXPECT_EQ(left->GetBlinkActive(), 0);
	EXPECT_EQ(right->GetBlinkActive(), 0);

	Send(car, kVehicleMessageLeftBlinker);
	car->BeginCommand(kVehicleCommandSteerLeft);
	Drive(120);
	EXPECT_EQ(car->GetBlinkerCancel(), 1);
	Transform4D turned = CarNode("steeringWheel")->GetNodeTransform();
	car->EndCommand(kVehicleCommandSteerLeft);
	Drive(120);
	EXPECT_EQ(car->GetBlinkerCancel(), 0);
	EXPECT_EQ(link.state.blinkerState, 0);
	EXPECT_EQ(left->GetBlinkActive(), 0);
	EXPECT_FALSE(CarNode("steeringWheel")->GetNodeTransform() == turned);

	Node *low = car->GetLightNode(DrivenVehicleController::kLightHeadlamps);
	Node *high = car->GetLightNode(DrivenVehicleController::kLightBlendlamps);
	Send(car, kVehicleMessageLights);
	EXPECT_TRUE(link.state.lowBeam);
	EXPECT_FALSE(Disabled(low));
	EXPECT_TRUE(Has(carIcons, 3));
	Send(car, kVehicleMessageHighBeam);
	EXPECT_TRUE(link.state.highBeam);
	EXPECT_FALSE(Disabled(high));
	EXPECT_TRUE(Disabled(low));
	EXPECT_TRUE(Has(carIcons, 4));
	Send(car, kVehicleMessageLights);
	EXPECT_FALSE(link.state.lowBeam);
	EXPECT_FALSE(link.state.highBeam);
	EXPECT_TRUE(Disabled(high));
	EXPECT_TRUE(Has(carIcons, -4));
	Send(car, kVehicleMessageCockpitLight);
	EXPECT_TRUE(link.state.cockpitLight);
	EXPECT_FALSE(Disabled(car->GetLightNode(DrivenVehicleController::kLightCockpit)));
	Send(car, kVehicleMessageBusLights);
	EXPECT_FALSE(link.state.busLights);

	// On: the lamps light one at a time, 0 to 3 and round again, a step each 30 ms (two frames of 16 ms).
	Send(car, kVehicleMessageBeacon);
	EXPECT_TRUE(link.state.beacon);
	EXPECT_FALSE(Disabled(CarNode("signal")));
	EXPECT_EQ(car->GetBeaconPhase(), 0);
	EXPECT_EQ(car->GetBeaconCountdown(), 0);
	std::vector<int> lit;
	for (int a = 0; a < 10; a++)
	{
		Drive(1);
		lit.push_back(LitBeacon());
	}

	EXPECT_EQ(lit, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 0, 0}));
	EXPECT_EQ(car->GetBeaconCountdown(), 14);

	// Off: the beacon goes dark and stands still; on again, it starts over at the first lamp.
	Send(car, kVehicleMessageBeacon);
	EXPECT_FALSE(link.state.beacon);
	EXPECT_TRUE(Disabled(CarNode("signal")));
	int32 phase = car->GetBeaconPhase();
	Drive(10);
	EXPECT_EQ(car->GetBeaconPhase(), phase);
	Send(car, kVehicleMessageBeacon);
	Drive(1);
	EXPECT_EQ(LitBeacon(), 0);
}

// The bus's wipers, kneeling, lift, destinations and horn are not the car's: those commands change nothing.
// A reset with value 0 parks the car but leaves its lever where it is; another value changes nothing.
TEST_F(ServiceCarTest, BusCommandsChangeNothingAndResetParks)
{
	ServiceCarController *car = SpawnCar();
	ASSERT_NE(car, nullptr);
	car->BeginCommand(kVehicleCommandMotor);
	car->BeginCommand(kVehicleCommandHandBrake);
	car->BeginCommand(kVehicleCommandLeverBack);
	Send(car, kVehicleMessageLights);
	Send(car, kVehicleMessageLeftBlinker);
	Drive(2);

	BusDisplayState before = link.state;
	uint32 flags = car->GetVehicleFlags();
	float brake = car->GetCurrentHandBrake();
	size_t icons = carIcons.size();
	for (int32 command = kVehicleCommandWipers; command <= kVehicleCommandHorn; command++)
	{
		car->BeginCommand(command);
		car->SetCommandValue(command, 0.5F);
		car->EndCommand(command);
		EXPECT_EQ(car->GetLastCommand(), command);
	}

	Drive(2);
	EXPECT_EQ(std::memcmp(&before, &link.state, sizeof(BusDisplayState)), 0);
	EXPECT_EQ(car->GetVehicleFlags(), flags);
	EXPECT_EQ(car->GetCurrentHandBrake(), brake);
	EXPECT_EQ(car->GetKneelAngle(), 0.0F);
	EXPECT_EQ(car->GetLeverPosition(), DrivenVehicleController::kLeverDrive);
	EXPECT_EQ(car->GetAcceleratorAmount(), 0.0F);
	EXPECT_EQ(carIcons.size(), icons);
	for (int a = 0; a < ServiceCarController::kSoundCount; a++)
	{
		if (a != ServiceCarController::kSoundMotorStand)
		{
			EXPECT_FALSE(Playing(car->GetSoundSource(a))) << a;
		}
	}

	Reset(car, 1);
	EXPECT_NE(car->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_TRUE(link.state.lowBeam);

	const BlinkController *left = static_cast<const BlinkController *>(car->GetLightNode(DrivenVehicleController::kLightLeftBlink)->GetController());
	car->BeginCommand(kVehicleCommandAccelerate);
	car->BeginCommand(kVehicleCommandSteerRight);
	Drive(20);
	carIcons.clear();
	Reset(car, 0);
	EXPECT_EQ(car->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_EQ(car->GetAcceleratorAmount(), 0.0F);
	EXPECT_EQ(car->GetSteeringInput(), 0.0F);
	EXPECT_TRUE(car->GetHandBrakeEngaged());
	EXPECT_EQ(car->GetCurrentHandBrake(), car->GetHandBrakeValue());
	EXPECT_EQ(car->GetLeverPosition(), DrivenVehicleController::kLeverDrive);
	EXPECT_EQ(left->GetBlinkActive(), 0);
	EXPECT_EQ(link.state.blinkerState, 1);
	EXPECT_FALSE(link.state.lowBeam);
	EXPECT_TRUE(Disabled(car->GetLightNode(DrivenVehicleController::kLightHeadlamps)));
	for (int icon : {-3, -4, 5, -10})
	{
		EXPECT_TRUE(Has(carIcons, icon)) << icon;
	}

	for (int a = 0; a < ServiceCarController::kSoundCount; a++)
	{
		EXPECT_FALSE(Playing(car->GetSoundSource(a))) << a;
	}

	// Parked, it stays where it stands.
	Point3D parked = car->GetTargetNode()->GetWorldPosition();
	Drive(120);
	EXPECT_EQ(car->GetSpeed(), 0.0F);
	EXPECT_LT(Magnitude(car->GetTargetNode()->GetWorldPosition() - parked), 0.5F);
}

// A car on a model without its parts, with or without its table and a player, takes every command and message
// without harm and builds no body.
TEST_F(ServiceCarTest, ACarWithoutItsPartsIsHandled)
{
	for (int pass = 0; pass < 2; pass++)
	{
		Model *model = new Model('test');
		Node *signal = new Node;
		signal->SetNodeName("signal");
		model->AppendSubnode(signal);

		ServiceCarController *car = (pass == 0) ? new ServiceCarController("game/serviceCar") : new ServiceCarController;
		Spawn(model, car, Point3D(0.0F, 0.0F, 1.0F));
		EXPECT_NE(car->InitializeVehicle(), kEngineOkay) << pass;
		car->SetOwningPlayer((pass == 0) ? TheMessageMgr->GetLocalPlayer() : nullptr);
		for (int32 command = kVehicleCommandMotor; command <= kVehicleCommandHorn; command++)
		{
			car->BeginCommand(command);
			car->SetCommandValue(command, 0.5F);
			car->EndCommand(command);
		}

		for (uint32 type = kVehicleMessageLeftBlinker; type <= kVehicleMessageBeacon; type++)
		{
			Send(car, type);
		}

		Reset(car, 0);
		Drive(10);
		EXPECT_EQ(car->GetSpeed(), 0.0F) << pass;
		// Switched on by the first pass; the second, without a player, changes no player's state.
		EXPECT_TRUE(link.state.beacon) << pass;
		delete model;
	}
}
