#include "newton/Newton.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/VehicleController.h"

#include "StringTableCompiler.h"

#include "core/Engine.h"
#include "core/JobMgr.h"
#include "devices/Compressor.h"
#include "devices/MessageMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/MeshBuilder.h"
#include "support/VehicleWorldTest.h"
#include "support/WorldTrees.h"
#include "world/Source.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// The values of the test car's table that the cases change; an empty text leaves the entry out.
	struct CarValues
	{
		std::string		mass = "1000";
		std::string		radius = "0.3";
		std::string		suspension = "0.3";
		std::string		follow = "0.1";
		std::string		frontLeft = "wheelFL";
	};

	std::string Entry(const char *code, const std::string& value)
	{
		return ((value.empty()) ? std::string() : std::string("'") + code + "' \"" + value + "\"\n");
	}

	// A 1000 kg car steered on the front tires and driven on the rear ones: 500 Nm, 30 degrees, 36 km/h in
	// drive, 10 and 20 km/h in the low ranges, 18 km/h in reverse.
	std::string CarTable(const CarValues& v)
	{
		std::string source = "'NODE' \"Nodes\"\n{\n'CHAS' \"Chassis\"\n{\n" + Entry("MASS", v.mass) + "}\n";
		const char *code[4] = {"FLTR", "FRTR", "RLTR", "RRTR"};
		const std::string name[4] = {v.frontLeft, "wheelFR", "wheelRL", "wheelRR"};
		for (int a = 0; a < 4; a++)
		{
			source += std::string("'") + code[a] + "' \"" + name[a] + "\"\n{\n" + Entry("WIDT", "0.2") + Entry("RADI", v.radius) + Entry("MASS", "20") + Entry("SUSP", v.suspension) + Entry("FLAG", (a < 2) ? "1" : "2") + "}\n";
		}

		source += "}\n'DATA' \"Data\"\n{\n'MAXV' \"Limits\"\n{\n" + Entry("TORQ", "500") + Entry("STER", "30") + Entry("SPED", "36") + Entry("TEM1", "10") + Entry("TEM2", "20") + Entry("BACK", "18") + "}\n";
		source += "'ENGI' \"Engine\"\n{\n" + Entry("ACCL", "1") + "}\n'BRAK' \"Brakes\"\n{\n" + Entry("HAND", "2") + Entry("NORM", "1") + Entry("FORC", "1000") + "}\n";
		source += "'STER' \"Steering\"\n{\n" + Entry("PARM", v.follow) + "}\n}\n";
		return (source);
	}

	// A vehicle that records the command messages it receives.
	class TestVehicle final : public VehicleController
	{
		public:

			struct Received
			{
				uint32		type;
				int32		command;
				float		value;
			};

			std::vector<Received>		received;

			explicit TestVehicle(const char *table) : VehicleController('tveh', table)
			{
				impactSoundName = "sound/crash";
			}

			void ReceiveMessage(const ControllerMessage *message) override
			{
				uint32 type = message->GetControllerMessageType();
				if (type <= kVehicleMessageCommandValue)
				{
					const VehicleCommandMessage *command = static_cast<const VehicleCommandMessage *>(message);
					received.push_back({type, command->GetCommandNumber(), command->GetCommandValue()});
					return;
				}

				VehicleController::ReceiveMessage(message);
			}
	};

	std::vector<int> iconLog;

	void RecordIcon(int32 icon, bool on)
	{
		iconLog.push_back(on ? icon : -icon);
	}

	// A loaded world on a 200 m ground slab saved as the static collision, the game's materials, a single-player
	// message manager and running physics; the test car's tables are loose files of the data folder.
	class VehicleTest : public KzTest::VehicleWorldTest
	{
		protected:

			void SetUp(void) override
			{
				InfiniteZone *root = KzTest::NewRootZone();
				BoxGeometry *wall = KzTest::Placed(new BoxGeometry(Vector3D(1.0F, 20.0F, 3.0F)), Point3D(30.0F, -10.0F, 0.0F));
				wall->SetNodeName("phyWall");
				root->AppendSubnode(wall);
				ASSERT_NO_FATAL_FAILURE(StartStreet("yard", root));
				ASSERT_NO_FATAL_FAILURE(WriteTable("testCar", CarValues()));
			}

			void WriteTable(const char *name, const CarValues& values)
			{
				KzTools::Bytes table;
				std::string error;
				ASSERT_TRUE(KzTools::CompileStringTable(CarTable(values), false, table, error)) << error;
				std::filesystem::create_directories("Data/Test/game");
				std::ofstream file(std::string("Data/Test/game/") + name + ".str", std::ios::binary | std::ios::trunc);
				file.write(reinterpret_cast<const char *>(table.data()), (std::streamsize) table.size());
				ASSERT_TRUE(file.good());
			}

			// The car's node at the height, its chassis a 4 x 2 x 1 m box from the node's origin, its wheels at
			// the corners (front at x = 0.5, forward being -x) hung so that a tire at full extension has its
			// centre at the node's height, and its bounding box.
			TestVehicle *SpawnCar(const char *table, float height, float x = 0.0F)
			{
				Node *node = new Node;
				Node *chassis = KzTest::NewBoxMesh(Vector3D(4.0F, 2.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F));
				chassis->SetNodeName("chassis");
				node->AppendSubnode(chassis);
				BoxGeometry *bounding = new BoxGeometry(Vector3D(4.0F, 2.0F, 1.5F));
				bounding->SetNodeName("chassisBounding");
				node->AppendSubnode(bounding);

				const char *name[4] = {"wheelFL", "wheelFR", "wheelRL", "wheelRR"};
				const float place[4][2] = {{0.5F, 2.0F}, {0.5F, 0.0F}, {3.5F, 2.0F}, {3.5F, 0.0F}};
				for (int a = 0; a < 4; a++)
				{
					Node *wheel = KzTest::Placed(new Node, Point3D(place[a][0], place[a][1], 1.25F * 0.3F));
					wheel->SetNodeName(name[a]);
					node->AppendSubnode(wheel);
				}

				TestVehicle *vehicle = new TestVehicle(table);
				Spawn(node, vehicle, Point3D(x, 0.0F, height));
				return (vehicle);
			}
	};
}

// Built from its table, the car drops onto its tires and settles with 40 percent of its travel used, level and
// still, its wheel nodes on the tires; the hand brake is on, and its tires have touched the street.
TEST_F(VehicleTest, TheCarSettlesOnItsTires)
{
	TestVehicle *car = SpawnCar("game/testCar", 0.6F);
	EXPECT_EQ(car->GetChassisNode()->GetNodeName(), std::string("chassis"));
	ASSERT_EQ(car->InitializeVehicle(), kEngineOkay);
	ASSERT_NE(car->GetNewtonBody(), nullptr);
	EXPECT_TRUE(car->GetHandBrakeEngaged());
	EXPECT_EQ(car->GetCurrentHandBrake(), 2.0F);
	EXPECT_EQ(car->GetVehicleTire(2)->brakeValue.load(), 2.0F);
	EXPECT_EQ(car->GetVehicleTire(0)->brakeValue.load(), 0.0F);
	EXPECT_NEAR(car->GetMaxSteeringAngle(), 30.0F * K::radians, 1.0e-6F);
	EXPECT_NEAR(car->GetCurrentSpeedLimit(), 10.0F, 1.0e-5F);

	Drive(180);
	Node *node = car->GetTargetNode();
	EXPECT_NEAR(node->GetWorldPosition().z, 0.3F - 0.12F, 0.01F);
	EXPECT_NEAR(node->GetWorldPosition().x, 0.0F, 0.01F);
	EXPECT_NEAR(node->GetWorldTransform()(2, 2), 1.0F, 1.0e-4F);
	EXPECT_EQ(car->GetSpeed(), 0.0F);
	EXPECT_NE(car->GetVehicleFlags() & VehicleController::kVehicleTouched, 0U);
	for (int a = 0; a < 4; a++)
	{
		const Node *wheel = car->GetVehicleTire(a)->wheelNode;
		EXPECT_NEAR(wheel->GetWorldPosition().z, 0.3F, 0.01F) << a;
		EXPECT_NEAR(wheel->GetNodePosition().x, (a < 2) ? 0.5F : 3.5F, 1.0e-5F) << a;
	}

	EXPECT_TRUE(car->ContainsPoint(node->GetWorldTransform() * Point3D(2.0F, 1.0F, 0.5F), Vector3D(0.0F, 0.0F, 0.0F)));
	EXPECT_FALSE(car->ContainsPoint(node->GetWorldTransform() * Point3D(4.5F, 1.0F, 0.5F), Vector3D(0.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(car->ContainsPoint(node->GetWorldTransform() * Point3D(4.5F, 1.0F, 0.5F), Vector3D(1.0F, 0.0F, 0.0F)));

	// Placed at another node, the car starts there again and settles on its tires.
	Node *spot = KzTest::Placed(new Node, Point3D(10.0F, 5.0F, 1.0F));
	world->GetRootNode()->AppendSubnode(spot);
	world->GetRootNode()->Update();
	car->PlaceAtNode(spot);
	Drive(180);
	EXPECT_NEAR(node->GetWorldPosition().x, 10.0F, 0.01F);
	EXPECT_NEAR(node->GetWorldPosition().y, 5.0F, 0.01F);
	EXPECT_NEAR(node->GetWorldPosition().z, 0.18F, 0.01F);

	// Stopping the physics destroys the body, and with it the tires.
	ThePhysicsMgr->Stop();
	EXPECT_EQ(car->GetNewtonBody(), nullptr);
	EXPECT_EQ(car->GetVehicleTire(0), nullptr);
	EXPECT_EQ(car->GetVehicleJoint(), nullptr);
}

// Released and in drive, the car speeds up toward its forward -x up to the range's speed limit and no further;
// steering to the left turns it to the left; the brake stops it and holds it; in reverse it backs up.
TEST_F(VehicleTest, TheCarDrivesTurnsAndBrakes)
{
	TestVehicle *car = SpawnCar("game/testCar", 0.6F);
	ASSERT_EQ(car->InitializeVehicle(), kEngineOkay);
	Drive(60);
	Node *node = car->GetTargetNode();

	car->SetHandBrake(0.0F);
	car->SelectDriveRange(VehicleController::kDriveForward);
	car->SetAcceleratorAmount(1.0F);
	Drive(120);
	EXPECT_GT(car->GetSpeed(), 4.0F);
	EXPECT_LT(car->GetSpeed(), 8.0F);
	EXPECT_LT(node->GetWorldPosition().x, -3.0F);
	EXPECT_NEAR(node->GetWorldPosition().y, 0.0F, 0.05F);
	EXPECT_NEAR(car->GetDriveTorque(), -500.0F * (1.0F - car->GetForwardVelocity() * 0.016F), 30.0F);

	Drive(360);
	EXPECT_GT(car->GetSpeed(), 9.0F);
	EXPECT_LT(car->GetSpeed(), 10.5F);

	car->SetAcceleratorAmount(0.0F);
	car->SetSteeringInput(1.0F);
	Drive(60);
	EXPECT_GT(car->GetSteerAngle(), 0.2F);
	EXPECT_GT(Yaw(node), 0.3F);

	car->SetSteeringInput(0.0F);
	car->SetHandBrake(car->GetNormalBrakeValue());
	Drive(240);
	EXPECT_EQ(car->GetSpeed(), 0.0F);
	Point3D stopped = node->GetWorldPosition();
	Drive(120);
	EXPECT_NEAR(node->GetWorldPosition().x, stopped.x, 0.02F);
	EXPECT_NEAR(node->GetWorldPosition().y, stopped.y, 0.02F);
	EXPECT_NEAR(car->GetSteerAngle(), 0.0F, 0.01F);

	car->SetHandBrake(0.0F);
	car->SelectDriveRange(VehicleController::kDriveReverse);
	car->SetAcceleratorAmount(1.0F);
	Drive(120);
	EXPECT_LT(car->GetSpeed(), -1.0F);
	EXPECT_GT(car->GetDriveTorque(), 0.0F);
}

// The drive lever's ranges set the direction and the speed limit; the drive gives the driven tires the full
// torque forward (negative) and half of it backward, steering only the steered ones; the hand brake changes
// the driven tires' brakes and takes air only when its value changes.
TEST_F(VehicleTest, RangesTorqueSteeringAndHandBrake)
{
	TestVehicle *car = SpawnCar("game/testCar", 0.6F);
	ASSERT_EQ(car->InitializeVehicle(), kEngineOkay);

	struct RangeCase { VehicleController::DriveRange range; int32 direction; float limit; };
	const RangeCase ranges[] =
	{
		{VehicleController::kDriveReverse, -1, 5.0F},
		{VehicleController::kDriveNeutral, 0, 10.0F},
		{VehicleController::kDriveForward, 1, 10.0F},
		{VehicleController::kDriveSecond, 1, 20.0F / 3.6F},
		{VehicleController::kDriveFirst, 1, 10.0F / 3.6F}
	};

	for (const RangeCase& c : ranges)
	{
		car->SelectDriveRange(c.range);
		EXPECT_EQ(car->GetDriveDirection(), c.direction) << c.range;
		EXPECT_NEAR(car->GetCurrentSpeedLimit(), c.limit, 1.0e-5F) << c.range;
	}

	struct DriveCase { float input; float torque; };
	const DriveCase drives[] = {{1.0F, -500.0F}, {-1.0F, 250.0F}, {0.0F, 0.0F}};
	for (const DriveCase& c : drives)
	{
		car->SetDrive(c.input);
		EXPECT_NEAR(car->GetVehicleTire(2)->tireTorque.load(), c.torque, 1.0e-3F) << c.input;
		EXPECT_NEAR(car->GetVehicleTire(3)->tireTorque.load(), c.torque, 1.0e-3F) << c.input;
		EXPECT_EQ(car->GetVehicleTire(0)->tireTorque.load(), 0.0F) << c.input;
	}

	car->SetSteering(-0.5F);
	EXPECT_NEAR(car->GetVehicleTire(1)->targetAngle.load(), -15.0F * K::radians, 1.0e-5F);
	EXPECT_EQ(car->GetVehicleTire(3)->targetAngle.load(), 0.0F);

	// The steered tires follow their target by the follow factor each step.
	Drive(1);
	EXPECT_NEAR(car->GetVehicleTire(1)->steerAngle.load(), -0.1F * 15.0F * K::radians, 1.0e-5F);

	// At speed the bus steers and pulls less; frames slower than 20 ms take no more from it than 20 ms do.
	const float moving[3] = {-12.0F, 0.0F, 0.0F};
	for (int32 ms : {20, 100, 250})
	{
		Frame(ms);
		NewtonBodySetVelocity(car->GetNewtonBody(), moving);
		car->SetSteering(-0.5F);
		car->SetDrive(1.0F);
		EXPECT_NEAR(car->GetVehicleTire(1)->targetAngle.load(), -15.0F * K::radians * 0.76F, 1.0e-4F) << ms << " ms frames";
		EXPECT_NEAR(car->GetVehicleTire(2)->tireTorque.load(), -500.0F * 0.76F, 1.0e-2F) << ms << " ms frames";
	}

	car->SetDrive(0.0F);

	VehicleController::AirReservoir *air = car->GetAirReservoir(0);
	air->reservoirState = 0;
	air->consumption = 0.0F;
	car->SetHandBrake(car->GetCurrentHandBrake());
	EXPECT_EQ(air->reservoirState, 0);
	car->SetHandBrake(0.5F);
	EXPECT_EQ(air->reservoirState, 2);
	EXPECT_NEAR(air->consumption, 0.1F, 1.0e-6F);
	EXPECT_EQ(car->GetVehicleTire(3)->brakeValue.load(), 0.5F);
	EXPECT_EQ(car->GetVehicleTire(1)->brakeValue.load(), 0.0F);
}

// Kneeling runs with the air simulation: down it stops at -0.05 and lowers and tilts the node, up it stops at
// exactly 0 and clears the kneeling flag and its HUD icon. The reservoir takes what is consumed, then refills
// while the motor runs.
TEST_F(VehicleTest, KneelingAndAirReservoirs)
{
	iconLog.clear();
	VehicleController::SetHudIconHandler(&RecordIcon);
	TestVehicle *car = SpawnCar("game/testCar", 0.6F);
	ASSERT_EQ(car->InitializeVehicle(), kEngineOkay);
	Drive(120);
	float standing = car->GetTargetNode()->GetWorldPosition().z;

	car->SetVehicleFlags(car->GetVehicleFlags() | VehicleController::kVehicleAirSimulation | VehicleController::kVehicleKneelSimulation | VehicleController::kVehicleKneeling);
	car->SetKneelDirection(-1);
	Drive(240);
	EXPECT_EQ(car->GetKneelDirection(), -1);
	Drive(120);
	EXPECT_EQ(car->GetKneelAngle(), -0.05F);
	EXPECT_EQ(car->GetKneelDirection(), 0);
	EXPECT_NEAR(car->GetTargetNode()->GetWorldPosition().z, standing - 0.125F, 0.01F);

	car->SetKneelDirection(1);
	Drive(360);
	EXPECT_EQ(car->GetKneelAngle(), 0.0F);
	EXPECT_EQ(car->GetKneelDirection(), 0);
	EXPECT_EQ(car->GetVehicleFlags() & VehicleController::kVehicleKneeling, 0U);
	EXPECT_EQ(iconLog, std::vector<int>{-6});

	// 0.2 of consumption drains 0.004 of air over its second, and the reservoir then rests below 0.6 until
	// the running motor refills it.
	VehicleController::AirReservoir *air = car->GetAirReservoir(1);
	air->airLevel = 0.59F;
	car->ConsumeAir(1, 0.2F);
	Drive(120);
	EXPECT_EQ(air->reservoirState, 1);
	float drained = air->airLevel;
	EXPECT_LT(drained, 0.59F);
	Drive(60);
	EXPECT_EQ(air->airLevel, drained);
	car->SetVehicleFlags(car->GetVehicleFlags() | VehicleController::kVehicleMotorRunning);
	Drive(60);
	EXPECT_GT(air->airLevel, drained);
}

// The commands travel as vehicle messages to every machine and reach the vehicle's own message handling; each
// message kind is built for its type and keeps its data on the wire; damaged data is refused.
TEST_F(VehicleTest, CommandsTravelAsMessages)
{
	TestVehicle *car = SpawnCar("game/testCar", 0.6F);
	car->BeginCommand(kVehicleCommandAccelerate);
	car->EndCommand(kVehicleCommandAccelerate);
	car->SetCommandValue(kVehicleCommandSteerLeft, -0.5F);
	ASSERT_EQ(car->received.size(), 3U);
	EXPECT_EQ(car->received[0].type, 0U);
	EXPECT_EQ(car->received[0].command, 5);
	EXPECT_EQ(car->received[0].value, 0.0F);
	EXPECT_EQ(car->received[1].type, 1U);
	EXPECT_EQ(car->received[2].type, 2U);
	EXPECT_EQ(car->received[2].command, 7);
	EXPECT_EQ(car->received[2].value, -0.5F);

	for (uint32 type = 0; type <= 11; type++)
	{
		std::unique_ptr<ControllerMessage> message(car->ConstructMessage(type));
		ASSERT_NE(message, nullptr) << type;
		EXPECT_EQ(message->GetControllerMessageType(), type);
		EXPECT_EQ(message->GetControllerIndex(), car->GetControllerIndex());
	}

	auto roundTrip = [car](const ControllerMessage& sent, uint32 cut, std::unique_ptr<ControllerMessage> *copy) -> bool
	{
		uint8 buffer[64];
		Compressor compressor(buffer, sizeof(buffer));
		sent.Compress(compressor);
		copy->reset(car->ConstructMessage(sent.GetControllerMessageType()));
		Decompressor decompressor(buffer, compressor.GetSize() - cut);
		uint8 type = 0;
		uint16 index = 0;
		decompressor >> type >> index;
		return ((*copy)->Decompress(decompressor));
	};

	std::unique_ptr<ControllerMessage> copy;
	ASSERT_TRUE(roundTrip(VehicleCommandMessage(kVehicleMessageCommandValue, car->GetControllerIndex(), kVehicleCommandBrake, 0.25F), 0, &copy));
	EXPECT_EQ(static_cast<VehicleCommandMessage *>(copy.get())->GetCommandNumber(), kVehicleCommandBrake);
	EXPECT_EQ(static_cast<VehicleCommandMessage *>(copy.get())->GetCommandValue(), 0.25F);
	ASSERT_TRUE(roundTrip(VehicleResetMessage(car->GetControllerIndex(), 7), 0, &copy));
	EXPECT_EQ(static_cast<VehicleResetMessage *>(copy.get())->GetResetValue(), 7);

	EXPECT_FALSE(roundTrip(VehicleCommandMessage(kVehicleMessageBeginCommand, car->GetControllerIndex(), kVehicleCommandHorn), 1, &copy));
	EXPECT_FALSE(roundTrip(VehicleResetMessage(car->GetControllerIndex(), 0), 1, &copy));
	for (int32 command : {0, 21, -1})
	{
		EXPECT_FALSE(roundTrip(VehicleCommandMessage(kVehicleMessageBeginCommand, car->GetControllerIndex(), command), 0, &copy)) << command;
	}

	EXPECT_FALSE(roundTrip(VehicleCommandMessage(kVehicleMessageCommandValue, car->GetControllerIndex(), kVehicleCommandBrake, std::nanf("")), 0, &copy));
}

// A table that cannot carry a car, or a model without the wheel it names, builds nothing and leaves no body in
// the world; without running physics nothing is built either.
TEST_F(VehicleTest, UnusableTablesAndModelsAreRefused)
{
	struct BadCase { const char *name; CarValues values; EngineResult result; };
	std::vector<BadCase> cases;
	cases.push_back({"noMass", CarValues(), kVehicleBadTable});
	cases.back().values.mass = "";
	cases.push_back({"zeroMass", CarValues(), kVehicleBadTable});
	cases.back().values.mass = "0";
	cases.push_back({"negativeRadius", CarValues(), kVehicleBadTable});
	cases.back().values.radius = "-0.3";
	cases.push_back({"noSuspension", CarValues(), kVehicleBadTable});
	cases.back().values.suspension = "0";
	cases.push_back({"wildSteering", CarValues(), kVehicleBadTable});
	cases.back().values.follow = "1.5";
	cases.push_back({"missingWheel", CarValues(), kVehicleBadModel});
	cases.back().values.frontLeft = "wheelXX";

	int32 bodies = NewtonWorldGetBodyCount(ThePhysicsMgr->GetNewtonWorld());
	for (const BadCase& c : cases)
	{
		ASSERT_NO_FATAL_FAILURE(WriteTable(c.name, c.values));
		std::string table = std::string("game/") + c.name;
		TestVehicle *car = SpawnCar(table.c_str(), 0.6F);
		EXPECT_EQ(car->InitializeVehicle(), c.result) << c.name;
		EXPECT_EQ(car->GetNewtonBody(), nullptr) << c.name;
		EXPECT_EQ(car->GetVehicleTire(0), nullptr) << c.name;
		EXPECT_FALSE(car->GetHandBrakeEngaged()) << c.name;
		EXPECT_EQ(NewtonWorldGetBodyCount(ThePhysicsMgr->GetNewtonWorld()), bodies) << c.name;
		Drive(1);
	}

	TestVehicle *absent = SpawnCar("game/absentCar", 0.6F);
	EXPECT_EQ(absent->InitializeVehicle(), kVehicleBadTable);

	ThePhysicsMgr->Stop();
	TestVehicle *late = SpawnCar("game/testCar", 0.6F);
	EXPECT_EQ(late->InitializeVehicle(), kVehicleNoPhysics);
}

// Backing into a wall of the static world counts one collision however long the chassis keeps touching it, and
// sounds the impact at the speed of the hit; the tires' contacts count none.
TEST_F(VehicleTest, AHitOnTheStaticWorldCountsOnceAndSounds)
{
	TestVehicle *car = SpawnCar("game/testCar", 0.6F, 22.0F);
	ASSERT_EQ(car->InitializeVehicle(), kEngineOkay);
	ASSERT_NE(car->GetImpactSource(), nullptr);
	car->GetImpactSource()->SetSourceVolume(0.0F);
	Drive(60);
	EXPECT_EQ(car->GetCollisionCount(), 0);
	EXPECT_EQ(car->GetImpactSource()->GetSourceVolume(), 0.0F);

	car->SetHandBrake(0.0F);
	car->SelectDriveRange(VehicleController::kDriveReverse);
	car->SetAcceleratorAmount(1.0F);
	Drive(240);
	EXPECT_EQ(car->GetCollisionCount(), 1);
	EXPECT_GT(car->GetTargetNode()->GetWorldPosition().x, 25.0F);
	EXPECT_LT(car->GetTargetNode()->GetWorldPosition().x, 26.1F);
	// The volume is set only by a hit: the chassis met the wall at more than 2 m/s.
	EXPECT_GT(car->GetImpactSource()->GetSourceVolume(), 0.5F);

	// Pulled 3 m away and backed in again, it counts a second hit.
	car->SelectDriveRange(VehicleController::kDriveForward);
	Drive(90);
	car->SetAcceleratorAmount(0.0F);
	car->SetHandBrake(car->GetNormalBrakeValue());
	Drive(120);
	EXPECT_LT(car->GetTargetNode()->GetWorldPosition().x, 23.0F);
	car->SetHandBrake(0.0F);
	car->SelectDriveRange(VehicleController::kDriveReverse);
	car->SetAcceleratorAmount(1.0F);
	Drive(240);
	EXPECT_EQ(car->GetCollisionCount(), 2);
}

// A hit at the car's top speed sounds the crash at the sound's own level and no louder: above it the mix would clip
// and the output's limiter would hold every other sound down while the crash lasts.
TEST_F(VehicleTest, AHardHitSoundsNoLouderThanTheSoundsOwnLevel)
{
	TestVehicle *car = SpawnCar("game/testCar", 0.6F, 0.0F);
	ASSERT_EQ(car->InitializeVehicle(), kEngineOkay);
	ASSERT_NE(car->GetImpactSource(), nullptr);
	car->GetImpactSource()->SetSourceVolume(0.0F);
	Drive(60);
	car->SetHandBrake(0.0F);
	car->SelectDriveRange(VehicleController::kDriveReverse);
	car->SetAcceleratorAmount(1.0F);

	float speed = 0.0F;
	for (int a = 0; (a < 1200) && (car->GetCollisionCount() == 0); a++)
	{
		speed = std::fabs(car->GetSpeed());
		Drive(1);
	}

	ASSERT_EQ(car->GetCollisionCount(), 1);
	EXPECT_GT(speed, 4.5F) << "the car meets the wall at close to its 5 m/s in reverse";
	EXPECT_EQ(car->GetImpactSource()->GetSourceVolume(), 1.0F);
}
