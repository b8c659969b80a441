/*
 * Drives a four-wheeled vehicle as a Newton rigid body with a vehicle joint. Setup reads masses,
 * limits and tire data from a string table, builds body and joint, and adds four tires. In each
 * Move the input becomes target torque and steering angle stored in the tires, which the joint's
 * tire callback hands to Newton. The resulting pose returns through ApplyResult, and the next Move
 * places the vehicle and wheel nodes from it. Contact callbacks set friction, count collisions and
 * post impact sounds. Hit data is shared under hitMutex.
 */
#include "vehicles/VehicleController.h"

#include "application/WeatherMgr.h"
#include "newton/Newton.h"
#include "story/GameParticles.h"
#include "vehicles/PhysicsMgr.h"

#include "core/StringTable.h"
#include "devices/Compressor.h"
#include "core/TimeMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitiveShapes.h"
#include "world/Source.h"

#include <algorithm>
#include <math.h>

using namespace Kz;

VehicleController::WeatherModeQuery *VehicleController::weatherModeQuery = nullptr;
VehicleController::HudIconHandler *VehicleController::hudIconHandler = nullptr;

namespace
{
	// The order is that of vehicleTire, and GetSteerAngle relies on the first two entries being
	// the pair it averages. The codes are also part of the table keys from which AddTires reads
	// each wheel.
	const Type kWheelCode[VehicleController::kWheelCount] = {'FLTR', 'FRTR', 'RLTR', 'RRTR'};

	// The spring that carries the vehicle on its suspension length, per unit of mass.
	constexpr float kSpringLength = 1962.0001F;
	constexpr float kTireLowering = 1.25F;
	constexpr float kTireWidthScale = 1.25F;

	constexpr float kStandingSpeed = 0.1F;
	// Upper bound on the frame time used by GetSpeedFactor: with it the factor reaches 1 at 50 m/s
	// (50 * 0.02).
	constexpr float kSpeedFactorFrameSeconds = 0.02F;
	// Distance the vehicle must get from its last counted hit before a new touch of the same body
	// counts again.
	constexpr float kHitTravel = 2.0F;
	constexpr float kImpactSpeed = 1.0F;
	constexpr float kImpactVolumeScale = 0.25F;
	constexpr float kImpactVolumeLimit = 1.0F;
	constexpr float kGravity = 9.81F;

	// At 0.01 per second, going down to -0.05 takes 5 seconds. At that angle the lift of 2.5
	// lowers the vehicle by 0.125.
	constexpr float kKneelRate = 0.01F;
	constexpr float kKneelLowest = -0.05F;
	constexpr float kKneelLift = 2.5F;
	constexpr int32 kHudIconKneeling = 6;

	// Two thresholds keep the refilling from switching on and off around one level: it starts
	// below 0.6 and stops at 0.93.
	constexpr float kReservoirLow = 0.6F;
	constexpr float kReservoirFull = 0.93F;

	// Text that the readers here treat as an absent table entry, the same as a null string.
	const char kMissingText[] = "<missing>";

	enum : int32
	{
		kReservoirIdle,
		kReservoirRefilling,
		kReservoirConsuming
	};

	bool Finite(float value)
	{
		return (isfinite(value) != 0);
	}

	// Walks the tree from the root itself onwards, so the root can match too and the first match
	// in tree order wins. Nodes without a name are skipped.
	Node *FindNamedNode(Node *root, const char *name)
	{
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			const char *nodeName = node->GetNodeName();
			if ((nodeName) && (Text::CompareText(nodeName, name)))
			{
				return (node);
			}
		}

		return (nullptr);
	}

	// The body's shape: a model may wrap it in a plain node of the same name, so a geometry of the name comes first.
	Node *FindChassis(Node *root)
	{
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			const char *nodeName = node->GetNodeName();
			if ((node->GetNodeType() == kNodeGeometry) && (nodeName) && (Text::CompareText(nodeName, "chassis")))
			{
				return (node);
			}
		}

		return (FindNamedNode(root, "chassis"));
	}

	// Each test guards the cast after it: the node must be a geometry before its geometry type is
	// read, and a primitive before its object is. Null means "no box here", and callers use it as
	// such.
	const SizedPrimitiveGeometryObject *GetBoxObject(const Node *node)
	{
		if ((!node) || (node->GetNodeType() != kNodeGeometry) || (static_cast<const Geometry *>(node)->GetGeometryType() != kGeometryPrimitive))
		{
			return (nullptr);
		}

		const PrimitiveGeometryObject *object = static_cast<const PrimitiveGeometry *>(node)->GetPrimitiveObject();
		return (((object) && (object->GetPrimitiveType() == kPrimitiveBox)) ? static_cast<const SizedPrimitiveGeometryObject *>(object) : nullptr);
	}

	// The tire friction in each direction (static 0, kinetic 0, static 1, kinetic 1).
	const float kTireFrictionOther[4] = {1.5F, 1.0F, 1.2F, 1.0F};
	const float kTireFrictionStreet[4] = {1.0F, 1.0F, 0.8F, 0.8F};
	const float kTireFrictionRain[4] = {1.0F, 0.2F, 0.8F, 1.8F};
}

// One class serves the begin, end and value messages, told apart by type. BeginCommand and
// EndCommand leave the value at its default.
VehicleCommandMessage::VehicleCommandMessage(uint32 type, int32 index, int32 command, float value) : ControllerMessage(type, index)
{
	commandNumber = command;
	commandValue = value;
}

void VehicleCommandMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << commandNumber << commandValue;
}

// Reads in the order Compress wrote. The values go into locals first, so a message that is cut
// short, has an unknown command or a value that isn't finite leaves commandNumber and commandValue
// as they were. The range test depends on Motor being the lowest and Horn the highest command, so
// a command added outside that range is refused until the test is widened.
bool VehicleCommandMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	int32 command = 0;
	float value = 0.0F;
	data >> command >> value;
	if ((data.Failed()) || (command < kVehicleCommandMotor) || (command > kVehicleCommandHorn) || (!Finite(value)))
	{
		return (false);
	}

	commandNumber = command;
	commandValue = value;
	return (true);
}

VehicleResetMessage::VehicleResetMessage(int32 index, int32 value) : ControllerMessage(kVehicleMessageReset, index)
{
	resetValue = value;
}

void VehicleResetMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << resetValue;
}

// Here a complete read is the one condition: whatever integer arrives is accepted, so its range is
// up to the receiver.
bool VehicleResetMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	int32 value = 0;
	data >> value;
	if (data.Failed())
	{
		return (false);
	}

	resetValue = value;
	return (true);
}

VehicleController::VehicleController(Type type, const char *table) : RigidBodyController(type)
{
	tableName = table;
	parameterTable = new StringTable(table);
	bodyPose.SetIdentity();
	chassisToNode.SetIdentity();
}

// Without a table the vehicle can't be set up: SetupVehicle returns kVehicleNoPhysics while
// parameterTable is null.
VehicleController::VehicleController(Type type) : RigidBodyController(type)
{
	bodyPose.SetIdentity();
	chassisToNode.SetIdentity();
}

VehicleController::VehicleController(const VehicleController& controller) : RigidBodyController(controller)
{
	tableName = controller.tableName;
	if (controller.parameterTable)
	{
		// The destructor deletes parameterTable, so the copy loads a table of its own; sharing the
		// pointer would delete it twice.
		parameterTable = new StringTable(tableName);
	}

	// The copy drives nothing until it is set up: the body and the tires stay with the original.
	newtonBody = nullptr;
	newtonWorld = nullptr;
	vehicleFlags = controller.vehicleFlags.load();
	maxTorque = controller.maxTorque;
	maxSteeringAngle = controller.maxSteeringAngle;
	driveSpeedLimit = controller.driveSpeedLimit;
	firstSpeedLimit = controller.firstSpeedLimit;
	secondSpeedLimit = controller.secondSpeedLimit;
	reverseSpeedLimit = controller.reverseSpeedLimit;
	currentSpeedLimit = controller.currentSpeedLimit.load();
	accelerationFactor = controller.accelerationFactor;
	handBrakeValue = controller.handBrakeValue;
	normalBrakeValue = controller.normalBrakeValue;
	brakeForce = controller.brakeForce;
	steeringFollow = controller.steeringFollow;
	bodyPose.SetIdentity();
	chassisToNode.SetIdentity();
}

VehicleController::~VehicleController()
{
	// A vehicle that goes while physics runs takes its body and tires with it, so that no callback reaches it.
	if ((newtonBody) && (ThePhysicsMgr) && (ThePhysicsMgr->GetNewtonWorld() == newtonWorld))
	{
		NewtonBodySetUserData(newtonBody, nullptr);
		if (vehicleJoint)
		{
			NewtonVehicleSetTireCallback(vehicleJoint, nullptr);
		}

		NewtonDestroyBody(newtonWorld, newtonBody);
		newtonBody = nullptr;
	}

	FreeTires();
	delete parameterTable;
}

// Clears the pointers after deleting, so it can run twice, as when DestroyBody has freed the tires
// before the destructor does. The joint is only forgotten here; it belongs to the body and goes
// with it.
void VehicleController::FreeTires(void)
{
	for (int32 a = 0; a < kWheelCount; a++)
	{
		delete vehicleTire[a];
		vehicleTire[a] = nullptr;
	}

	vehicleJoint = nullptr;
}

// Converts the game's milliseconds to seconds. Without a time manager the result is 0, which also
// makes the speed factor 0 and leaves torque and steering unreduced.
float VehicleController::GetFrameSeconds(void)
{
	return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() * 0.001F : 0.0F);
}

float VehicleController::GetSpeedFactor(void) const
{
	// How much less steering, torque and more downforce a speed gives, per frame time. Frames longer than 20 ms
	// count as 20 ms: a slow renderer would leave a fast bus without steering or with torque against its way.
	return (fabsf(GetForwardVelocity()) * fminf(GetFrameSeconds(), kSpeedFactorFrameSeconds));
}

Node *VehicleController::FindVehicleNode(const char *name) const
{
	Node *node = GetTargetNode();
	return ((node) ? FindNamedNode(node, name) : nullptr);
}

// With no query installed the mode is 0, which ProcessContact treats as not raining.
int32 VehicleController::GetWeatherMode(void)
{
	return ((weatherModeQuery) ? (*weatherModeQuery)() : 0);
}

void VehicleController::SetHudIcon(int32 icon, bool on) const
{
	if (hudIconHandler)
	{
		(*hudIconHandler)(icon, on);
	}
}

float VehicleController::GetSpeedLimit(DriveRange range) const
{
	switch (range)
	{
		case kDriveReverse:
			return (reverseSpeedLimit);
		case kDriveSecond:
			return (secondSpeedLimit);
		case kDriveFirst:
			return (firstSpeedLimit);
		default:
			break;
	}

	return (driveSpeedLimit);
}

// Sets direction and limit together; the torque follows in the next Move. Neutral has no limit of
// its own and falls to the drive limit, but its direction of 0 makes the drive input 0.
void VehicleController::SelectDriveRange(DriveRange range)
{
	driveDirection = (range == kDriveReverse) ? -1 : ((range == kDriveNeutral) ? 0 : 1);
	currentSpeedLimit = GetSpeedLimit(range);
}

// Starts a new draw of air and replaces one still running instead of adding to it. UpdateReservoir
// then takes it from the level over the following frames. Move updates the reservoirs with index 0
// and 1.
void VehicleController::ConsumeAir(int32 index, float amount)
{
	airReservoir[index].consumption = amount;
	airReservoir[index].reservoirState = kReservoirConsuming;
}

float VehicleController::GetHitDistance(void)
{
	std::lock_guard<std::mutex> lock(hitMutex);
	return (hitDistance);
}

// Picks the class by ranges of the type value, so the order of the message constants matters:
// command messages up to kVehicleMessageCommandValue, then plain ones, then the reset, and what
// lies above goes to the base class. The class made here has to match the one that was sent, or
// Decompress would read other fields.
ControllerMessage *VehicleController::ConstructMessage(uint32 type) const
{
	if (type <= kVehicleMessageCommandValue)
	{
		return (new VehicleCommandMessage(type, GetControllerIndex()));
	}

	if (type < kVehicleMessageReset)
	{
		return (new ControllerMessage(type, GetControllerIndex()));
	}

	if (type == kVehicleMessageReset)
	{
		return (new VehicleResetMessage(GetControllerIndex()));
	}

	return (RigidBodyController::ConstructMessage(type));
}

void VehicleController::Preprocess(void)
{
	RigidBodyController::Preprocess();

	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	chassisNode = FindChassis(node);
	// ContainsPoint and GetBoundingBox both depend on this node, and they report false if it is
	// absent or isn't a box.
	boundingNode = FindNamedNode(node, "chassisBounding");

	// No rain falls inside the vehicle.
	RainParticleSystem *rain = (TheWeatherMgr) ? TheWeatherMgr->GetRainSystem() : nullptr;
	if ((rain) && (GetBoxObject(boundingNode)))
	{
		rain->AddShelter(boundingNode);
	}
}

// Gives NAN for a missing entry, so a caller can tell it from a real 0. Comparisons with NAN are
// false, which is why the callers test with Finite or with a negated comparison such as !(mass >
// 0).
float VehicleController::ReadFloat(const StringID& identifier) const
{
	const char *text = parameterTable->GetString(identifier);
	if ((!text) || (Text::CompareText(text, kMissingText)))
	{
		return (NAN);
	}

	return (Text::StringToFloat(text));
}

EngineResult VehicleController::InitializeVehicle(void)
{
	EngineResult result = SetupVehicle();
	if (result != kEngineOkay)
	{
		return (result);
	}

	// The brake goes on after the setup because it is stored in the tires. Called earlier,
	// SetHandBrake would record the value as current without reaching a tire, and a later call
	// with the same value would return at once.
	handBrakeEngaged = true;
	SetHandBrake(handBrakeValue);
	return (kEngineOkay);
}

// Writes the members first and checks them afterwards, so they hold usable values only if the
// result is kEngineOkay. Speeds are divided by 3.6, as from km/h to m/s: an entry of 72 becomes
// 20. A missing entry stays NAN through the arithmetic and ends as kVehicleBadTable.
EngineResult VehicleController::ReadVehicleData(void)
{
	maxTorque = ReadFloat(StringID('DATA', 'MAXV', 'TORQ'));
	maxSteeringAngle = ReadFloat(StringID('DATA', 'MAXV', 'STER')) * K::radians;
	driveSpeedLimit = ReadFloat(StringID('DATA', 'MAXV', 'SPED')) / 3.6F;
	firstSpeedLimit = ReadFloat(StringID('DATA', 'MAXV', 'TEM1')) / 3.6F;
	secondSpeedLimit = ReadFloat(StringID('DATA', 'MAXV', 'TEM2')) / 3.6F;
	reverseSpeedLimit = ReadFloat(StringID('DATA', 'MAXV', 'BACK')) / 3.6F;
	accelerationFactor = ReadFloat(StringID('DATA', 'ENGI', 'ACCL'));
	handBrakeValue = ReadFloat(StringID('DATA', 'BRAK', 'HAND'));
	normalBrakeValue = ReadFloat(StringID('DATA', 'BRAK', 'NORM'));
	brakeForce = ReadFloat(StringID('DATA', 'BRAK', 'FORC'));
	steeringFollow = ReadFloat(StringID('DATA', 'STER', 'PARM'));

	const float value[] = {maxTorque, maxSteeringAngle, driveSpeedLimit, firstSpeedLimit, secondSpeedLimit, reverseSpeedLimit, accelerationFactor, handBrakeValue, normalBrakeValue, brakeForce};
	for (float v : value)
	{
		if ((!Finite(v)) || (v < 0.0F))
		{
			return (kVehicleBadTable);
		}
	}

	// A follow factor above 1 overshoots its target and swings the wheels ever wider.
	if ((!Finite(steeringFollow)) || (steeringFollow <= 0.0F) || (steeringFollow > 1.0F))
	{
		return (kVehicleBadTable);
	}

	// Set only once the values have passed; UpdateTires compares the speed with this limit.
	currentSpeedLimit = driveSpeedLimit;
	return (kEngineOkay);
}

// Needs chassisNode and vehicleJoint, and stops at the first wheel that fails. Tires added before
// that stay in place, and SetupVehicle removes them together with the body.
EngineResult VehicleController::AddTires(void)
{
	Node *node = GetTargetNode();
	const Transform4D& chassisInverse = chassisNode->GetInverseWorldTransform();
	for (int32 a = 0; a < kWheelCount; a++)
	{
		Type code = kWheelCode[a];
		const char *name = parameterTable->GetString(StringID('NODE', code));
		Node *wheel = ((name) && (!Text::CompareText(name, kMissingText))) ? FindNamedNode(node, name) : nullptr;
		if (!wheel)
		{
			return (kVehicleBadModel);
		}

		VehicleTire *tire = new VehicleTire(code, this);
		// Stored before the checks below, so that FreeTires finds the tire if one of them fails.
		vehicleTire[a] = tire;
		tire->wheelNode = wheel;
		tire->tireWidth = ReadFloat(StringID('NODE', code, 'WIDT'));
		tire->tireRadius = ReadFloat(StringID('NODE', code, 'RADI'));
		tire->tireMass = ReadFloat(StringID('NODE', code, 'MASS'));
		float suspension = ReadFloat(StringID('NODE', code, 'SUSP'));
		const char *flags = parameterTable->GetString(StringID('NODE', code, 'FLAG'));
		tire->tireFlags = ((flags) && (!Text::CompareText(flags, kMissingText))) ? (uint32) Text::StringToInteger(flags) : 0;
		// The negated comparisons also reject NAN, which a plain "less than" would let through.
		// The sum tests three values at once: none is negative here, so an infinite one can't be
		// cancelled by another.
		if ((!(tire->tireWidth >= 0.0F)) || (!(tire->tireRadius > 0.0F)) || (!(tire->tireMass > 0.0F)) || (!(suspension > 0.0F)) || (!Finite(tire->tireRadius + tire->tireWidth + suspension)))
		{
			return (kVehicleBadTable);
		}

		// The tire hangs below its wheel node, in the chassis's space.
		float lowering = kTireLowering * suspension;
		Transform4D local = chassisInverse * wheel->GetWorldTransform();
		local.SetTranslation(local.GetTranslation() - Vector3D(0.0F, 0.0F, lowering));
		// Kept in the space of the wheel's super node, unlike the matrix above, because PlaceNodes
		// writes it back as a node transform.
		tire->wheelPosition = wheel->GetNodePosition() - Vector3D(0.0F, 0.0F, lowering);

		// A shorter suspension gets a stiffer spring. A length of 0.2 gives a spring of about 9810
		// and, as its square root, a damping of about 99; the tire is then lowered by 0.25.
		float spring = kSpringLength / suspension;
		const float pin[3] = {0.0F, 1.0F, 0.0F};
		if (!NewtonVehicleAddTire(vehicleJoint, &local(0,0), pin, tire->tireMass, kTireWidthScale * tire->tireWidth, tire->tireRadius, sqrtf(spring), spring, suspension, tire, kCollisionTire))
		{
			return (kVehicleBadTable);
		}
	}

	return (kEngineOkay);
}

// Builds body, joint and tires in that order, as each needs the one before. The table is checked
// before the body is created, so a bad entry there needs no cleanup; a failure in AddTires undoes
// the body as well. A vehicle that already has a body is refused.
EngineResult VehicleController::SetupVehicle(void)
{
	Node *node = GetTargetNode();
	if ((!ThePhysicsMgr) || (!ThePhysicsMgr->GetNewtonWorld()) || (!node) || (!parameterTable) || (newtonBody))
	{
		return (kVehicleNoPhysics);
	}

	// Preprocess normally finds the chassis; this covers a setup that comes before it.
	if (!chassisNode)
	{
		chassisNode = FindChassis(node);
	}

	if ((!chassisNode) || (chassisNode->GetNodeType() != kNodeGeometry))
	{
		return (kVehicleBadModel);
	}

	float mass = ReadFloat(StringID('NODE', 'CHAS', 'MASS'));
	Point3D centre(ReadFloat(StringID('NODE', 'CHAS', 'CENT', 'XPOS')), ReadFloat(StringID('NODE', 'CHAS', 'CENT', 'YPOS')), ReadFloat(StringID('NODE', 'CHAS', 'CENT', 'ZPOS')));
	if ((!(mass > 0.0F)) || (!Finite(mass)))
	{
		return (kVehicleBadTable);
	}

	// A centre the table leaves out is the shape's own.
	centre.Set(Finite(centre.x) ? centre.x : 0.0F, Finite(centre.y) ? centre.y : 0.0F, Finite(centre.z) ? centre.z : 0.0F);

	EngineResult result = ReadVehicleData();
	if (result != kEngineOkay)
	{
		return (result);
	}

	NewtonWorld *world = ThePhysicsMgr->GetNewtonWorld();
	NewtonBody *body = ThePhysicsMgr->CreateBody(static_cast<Geometry *>(chassisNode), node, mass, centre, kCollisionVehicleChassis);
	if (!body)
	{
		return (kVehicleBadModel);
	}

	SetNewtonBody(world, body);
	bodyMass = mass;

	// A box chassis gets the inertia of its box: the unit inertia of a bare primitive lets a heavy vehicle
	// tip over at its first contact.
	const SizedPrimitiveGeometryObject *box = GetBoxObject(chassisNode);
	if (box)
	{
		float x = box->GetShapeSize(0);
		float y = box->GetShapeSize(1);
		float z = box->GetShapeSize(2);
		// Solid box: mass / 12 times the sum of the squares of the two other sides. For a mass of
		// 12000 and a box of 10 by 2.5 by 3, the inertia is 15250 about x, 109000 about y and
		// 106250 about z, so rolling about the long axis is the easiest turn.
		float unit = mass / 12.0F;
		NewtonBodySetMassMatrix(body, mass, unit * (y * y + z * z), unit * (x * x + z * z), unit * (x * x + y * y));
	}

	// The body moves the chassis; the vehicle's node keeps its place relative to it.
	chassisToNode = Inverse(node->GetInverseWorldTransform() * chassisNode->GetWorldTransform());

	float matrix[16];
	NewtonBodyGetMatrix(body, matrix);
	// Element 8 starts the third row of the matrix, the body's z axis, which Newton takes as the
	// vehicle's up direction.
	vehicleJoint = NewtonConstraintCreateVehicle(world, &matrix[8], body);
	NewtonJointSetUserData(vehicleJoint, this);
	NewtonVehicleSetTireCallback(vehicleJoint, &UpdateTires);
	NewtonBodySetLinearDamping(body, 0.0F);
	const float noDamping[3] = {0.0F, 0.0F, 0.0F};
	NewtonBodySetAngularDamping(body, noDamping);

	result = AddTires();
	if (result != kEngineOkay)
	{
		// The body goes with its joint; its destructor callback frees the tires.
		NewtonBodySetUserData(body, nullptr);
		NewtonDestroyBody(world, body);
		FreeTires();
		SetNewtonBody(nullptr, nullptr);
		return (result);
	}

	const PhysicsMaterialGroup *group = ThePhysicsMgr->FindMaterialGroup(kPhysicsMaterialVehicle);
	if (group)
	{
		NewtonBodySetMaterialGroupID(body, group->groupID);
	}

	NewtonVehicleReset(vehicleJoint);
	NewtonBodySetAutoFreeze(body, 0);

	std::lock_guard<std::mutex> lock(hitMutex);
	// Distances to the last hit are measured from here until the first hit sets a place of its
	// own.
	lastHitPosition = node->GetWorldPosition();
	return (kEngineOkay);
}

// Newton calls this for the joint during a step. It takes the torque, brake and target angle that
// the set methods left in the tires, so those methods need no Newton call themselves. Null user
// data means that the vehicle is going away.
void VehicleController::UpdateTires(const NewtonJoint *joint)
{
	VehicleController *vehicle = static_cast<VehicleController *>(NewtonJointGetUserData(joint));
	if (!vehicle)
	{
		return;
	}

	float speed = fabsf(vehicle->GetSpeed());
	float limit = vehicle->currentSpeedLimit.load();
	for (void *id = NewtonVehicleGetFirstTireID(joint); id; id = NewtonVehicleGetNextTireID(joint, id))
	{
		VehicleTire *tire = static_cast<VehicleTire *>(NewtonVehicleGetTireUserData(joint, id));
		if (tire->tireFlags & VehicleTire::kTireDriven)
		{
			// The speed has no sign here, so the limit holds in both directions, and torque is
			// passed on only up to the limit.
			if (speed > limit)
			{
				NewtonVehicleTireLostTraction(joint, id);
			}
			else
			{
				NewtonVehicleSetTireTorque(joint, id, tire->tireTorque.load());
			}

			float brake = tire->brakeValue.load();
			if (brake > 0.0F)
			{
				float acceleration = NewtonVehicleTireCalculateMaxBrakeAcceleration(joint, id);
				NewtonVehicleTireSetBrakeAcceleration(joint, id, acceleration, brake * vehicle->brakeForce);
				NewtonVehicleSetTireMaxSideSleepSpeed(joint, id, NewtonVehicleGetTireLongitudinalSpeed(joint, id) * 0.1F);
			}
			else if (brake < 0.0F)
			{
				// A negative brake value is used up in one step: it becomes 0, and no brake is set
				// for it.
				tire->brakeValue = 0.0F;
			}
		}

		if (tire->tireFlags & VehicleTire::kTireSteered)
		{
			float angle = NewtonVehicleGetTireSteerAngle(joint, id);
			// Moves a fixed share of the remaining way in each step. With a follow factor of 0.25,
			// a target of 0.4 and a start at 0, the angle goes to 0.1, then 0.175, and nears the
			// target ever more slowly. A factor of 1 jumps there at once.
			angle += (tire->targetAngle.load() - angle) * vehicle->steeringFollow;
			tire->steerAngle = angle;
			NewtonVehicleSetTireSteerAngle(joint, id, angle);
		}
	}
}

float VehicleController::GetForwardVelocity(void) const
{
	if (!newtonBody)
	{
		return (0.0F);
	}

	float velocity[3];
	float matrix[16];
	NewtonBodyGetVelocity(newtonBody, velocity);
	NewtonBodyGetMatrix(newtonBody, matrix);
	// Projects the velocity on the body's x axis and negates it, since the vehicle drives towards
	// its negative x. For the same reason SetDrive uses a negative torque to go forward.
	return (-(velocity[0] * matrix[0] + velocity[1] * matrix[1] + velocity[2] * matrix[2]));
}

// Speeds up to 0.1 count as standing, so the small jitter of a resting body doesn't read as
// motion. The sign is kept: reversing is negative.
float VehicleController::GetSpeed(void) const
{
	float speed = GetForwardVelocity();
	return ((fabsf(speed) > kStandingSpeed) ? speed : 0.0F);
}

float VehicleController::GetDriveTorque(void) const
{
	float sum = 0.0F;
	int32 count = 0;
	for (const VehicleTire *tire : vehicleTire)
	{
		if ((tire) && (tire->tireFlags & VehicleTire::kTireDriven))
		{
			sum += tire->tireTorque.load();
			count++;
		}
	}

	return ((count > 0) ? sum / (float) count : 0.0F);
}

// Averages the angles the tires have reached, not their targets, so the result trails the input by
// the steering follow.
float VehicleController::GetSteerAngle(void) const
{
	if ((!vehicleTire[0]) || (!vehicleTire[1]))
	{
		return (0.0F);
	}

	return ((vehicleTire[0]->steerAngle.load() + vehicleTire[1]->steerAngle.load()) * 0.5F);
}

void VehicleController::SetSteering(float input)
{
	// Steering fades with speed but keeps at least a tenth, reached at 45 m/s with frames of 20 ms
	// or more. An input of 1 at 20 m/s then gives 0.6 of the maximum angle.
	float factor = fmaxf(1.0F - GetSpeedFactor(), 0.1F);
	for (VehicleTire *tire : vehicleTire)
	{
		if ((tire) && (tire->tireFlags & VehicleTire::kTireSteered))
		{
			tire->targetAngle = maxSteeringAngle * input * factor;
		}
	}
}

// Only the sign of the input chooses the torque; its size has no effect. Reverse gets half the
// forward torque with the opposite sign, and 0 clears it.
void VehicleController::SetDrive(float input)
{
	float factor = 1.0F - GetSpeedFactor();
	float torque = 0.0F;
	if (input > 0.0F)
	{
		torque = -(maxTorque * accelerationFactor * factor);
	}
	else if (input < 0.0F)
	{
		torque = 0.5F * accelerationFactor * maxTorque * factor;
	}

	for (VehicleTire *tire : vehicleTire)
	{
		if ((tire) && (tire->tireFlags & VehicleTire::kTireDriven))
		{
			tire->tireTorque = torque;
		}
	}
}

// An unchanged value returns early, so repeated calls use no air. A change in either direction, on
// or off, starts a draw from reservoir 0. The value goes to the driven tires, the ones for which
// UpdateTires reads it.
void VehicleController::SetHandBrake(float value)
{
	if (value == currentHandBrake)
	{
		return;
	}

	for (VehicleTire *tire : vehicleTire)
	{
		if ((tire) && (tire->tireFlags & VehicleTire::kTireDriven))
		{
			tire->brakeValue = value;
		}
	}

	currentHandBrake = value;
	ConsumeAir(0, 0.1F);
}

// Only sends the message; no vehicle state changes here. The same holds for EndCommand and
// SetCommandValue.
void VehicleController::BeginCommand(int32 command)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->SendMessageAll(VehicleCommandMessage(kVehicleMessageBeginCommand, GetControllerIndex(), command));
	}
}

void VehicleController::EndCommand(int32 command)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->SendMessageAll(VehicleCommandMessage(kVehicleMessageEndCommand, GetControllerIndex(), command));
	}
}

void VehicleController::SetCommandValue(int32 command, float value)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->SendMessageAll(VehicleCommandMessage(kVehicleMessageCommandValue, GetControllerIndex(), command, value));
	}
}

// The angle runs between kKneelLowest and 0, and direction 0 means that no movement is under way.
// Both ends clamp the angle, so a long frame can't overshoot.
void VehicleController::UpdateKneeling(float dt)
{
	if (kneelDirection == 0)
	{
		return;
	}

	kneelAngle += dt * kKneelRate * (float) kneelDirection;
	if (kneelDirection < 0)
	{
		if (kneelAngle <= kKneelLowest)
		{
			kneelAngle = kKneelLowest;
			kneelDirection = 0;
		}
	}
	else if (kneelAngle >= 0.0F)
	{
		kneelAngle = 0.0F;
		kneelDirection = 0;
		// Flag and icon are cleared only when the vehicle is fully up again; at the lowest point
		// it stops but still counts as kneeling.
		vehicleFlags &= ~kVehicleKneeling;
		SetHudIcon(kHudIconKneeling, false);
	}
}

void VehicleController::UpdateReservoir(AirReservoir *reservoir, float dt)
{
	switch (reservoir->reservoirState)
	{
		case kReservoirIdle:

			if (reservoir->airLevel < kReservoirLow)
			{
				reservoir->reservoirState = kReservoirRefilling;
			}

			break;

		case kReservoirRefilling:
		{
			// The compressor refills fastest while driving, slower with the motor idling.
			float refill = 0.0F;
			// Forward motion under torque is enough here, whatever the motor flag says. Reversing
			// has a negative speed and falls to the motor's rates. From 0.6 to 0.93 takes about
			// 6.6 seconds at 20, 19.8 at 60 and 39.6 at 120.
			if ((GetDriveTorque() != 0.0F) && (GetSpeed() > 0.2F))
			{
				refill = 20.0F;
			}
			else if (vehicleFlags.load() & kVehicleMotorRunning)
			{
				refill = (acceleratorAmount == 0.0F) ? 120.0F : 60.0F;
			}
			else
			{
				// With the motor off the state stays at refilling, so the refill goes on when the
				// motor starts.
				break;
			}

			if (reservoir->airLevel >= kReservoirFull)
			{
				reservoir->reservoirState = kReservoirIdle;
			}
			else
			{
				reservoir->airLevel += dt / refill;
			}

			break;
		}

		case kReservoirConsuming:
		{
			// The consumption itself runs down by a fifth per second while the level falls in
			// proportion to what is left. A draw of 0.1 lasts half a second and lowers the level
			// by about 0.005, not by 0.1. Once it is used up the state goes to idle, where the low
			// mark is checked again.
			float remaining = reservoir->consumption - dt / 5.0F;
			if (remaining <= 0.0F)
			{
				reservoir->consumption = 0.0F;
				reservoir->reservoirState = kReservoirIdle;
			}
			else
			{
				reservoir->airLevel -= reservoir->consumption * dt / 5.0F;
				reservoir->consumption = remaining;
			}

			break;
		}
	}
}

// The frame's update: input first, then kneeling and air, then the nodes, so the kneel angle found
// here shows in the same frame.
void VehicleController::Move(void)
{
	SetDrive((float) driveDirection * acceleratorAmount);
	SetSteering(steeringInput);

	float dt = GetFrameSeconds();
	uint32 simulation = kVehicleAirSimulation | kVehicleKneelSimulation;
	// Both flags must be set; one alone runs neither simulation.
	if ((vehicleFlags.load() & simulation) == simulation)
	{
		UpdateKneeling(dt);
		UpdateReservoir(&airReservoir[0], dt);
		UpdateReservoir(&airReservoir[1], dt);
	}

	// Until a first pose has come from ApplyResult or PlaceAtNode, bodyPose is just the identity
	// and would move the vehicle to the origin.
	if (poseSet)
	{
		PlaceNodes();
	}

	Node *node = GetTargetNode();
	if (node)
	{
		std::lock_guard<std::mutex> lock(hitMutex);
		// Measuring stops once the distance has reached kHitTravel. The vehicle may then come back
		// to the same place and the next touch still counts as new.
		if ((lastHitBody) && (hitDistance < kHitTravel))
		{
			hitDistance = Magnitude(node->GetWorldPosition() - lastHitPosition);
		}
	}

	Controller::Move();
}

void VehicleController::PlaceNodes(void)
{
	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	const Node *super = node->GetSuperNode();
	Transform4D superWorld = (super) ? super->GetWorldTransform() : K::identity_4D;
	Transform4D superInverse = (super) ? super->GetInverseWorldTransform() : K::identity_4D;

	Transform4D kneel;
	kneel.SetRotationAboutX(kneelAngle);
	Transform4D nodePose = bodyPose * chassisToNode;
	Transform4D pose = nodePose * kneel;
	// The tilt turns about the node's own origin; the negative angle then also lowers the node, by
	// 0.125 at the lowest point.
	pose.SetTranslation(nodePose.GetTranslation() + Vector3D(0.0F, 0.0F, kKneelLift * kneelAngle));

	// The wheels' super nodes follow the vehicle's new place at once: their place relative to it stays.
	Transform4D vehicleWorld = superWorld * (superInverse * pose);
	// Taken before the node is moved: together with the wheel super nodes' world transforms of the
	// same moment it gives their place relative to the vehicle.
	Transform4D vehicleInverse = node->GetInverseWorldTransform();
	node->SetNodeTransform(superInverse * pose);

	if (vehicleJoint)
	{
		for (void *id = NewtonVehicleGetFirstTireID(vehicleJoint); id; id = NewtonVehicleGetNextTireID(vehicleJoint, id))
		{
			VehicleTire *tire = static_cast<VehicleTire *>(NewtonVehicleGetTireUserData(vehicleJoint, id));
			Node *wheel = tire->wheelNode;
			const Node *wheelSuper = wheel->GetSuperNode();
			if (!wheelSuper)
			{
				continue;
			}

			Transform4D tireMatrix;
			NewtonVehicleGetTireMatrix(vehicleJoint, id, &tireMatrix(0,0));
			Transform4D wheelSuperWorld = vehicleWorld * (vehicleInverse * wheelSuper->GetWorldTransform());
			Transform4D local = Inverse(wheelSuperWorld) * tireMatrix;
			// Only the height and the rotation come from Newton's tire. Sideways and lengthwise
			// the wheel keeps its modeled place, so it doesn't drift in the wheel arch.
			local.SetTranslation(tire->wheelPosition.x, tire->wheelPosition.y, local.GetTranslation().z);
			wheel->SetNodeTransform(local);
		}
	}

	node->Invalidate();
}

// Puts the vehicle where the given node is, at rest. Body, joint and bodyPose are changed
// together, so the next Move shows the new place without waiting for a physics step.
void VehicleController::PlaceAtNode(const Node *node)
{
	if ((!newtonBody) || (!node))
	{
		return;
	}

	// A pose the last step found would put the vehicle back.
	if (ThePhysicsMgr)
	{
		ThePhysicsMgr->CancelResults(this);
	}

	Transform4D transform = node->GetWorldTransform() * Inverse(chassisToNode);
	NewtonBodySetMatrix(newtonBody, &transform(0,0));
	const float zero[3] = {0.0F, 0.0F, 0.0F};
	NewtonBodySetVelocity(newtonBody, zero);
	NewtonBodySetOmega(newtonBody, zero);
	if (vehicleJoint)
	{
		NewtonVehicleReset(vehicleJoint);
	}

	bodyPose = transform;
	poseSet = true;
}

// Tests in the box's own space, where it reaches from 0 to its size on each axis. A side of 10
// with a margin of 0.5 accepts -0.5 to 10.5, borders included. The margin runs along the box's
// axes, not the world's.
bool VehicleController::ContainsPoint(const Point3D& point, const Vector3D& margin) const
{
	const SizedPrimitiveGeometryObject *box = GetBoxObject(boundingNode);
	if (!box)
	{
		return (false);
	}

	Point3D p = boundingNode->GetInverseWorldTransform() * point;
	const float coordinate[3] = {p.x, p.y, p.z};
	const float pad[3] = {margin.x, margin.y, margin.z};
	for (int32 a = 0; a < 3; a++)
	{
		if ((coordinate[a] < -pad[a]) || (coordinate[a] > box->GetShapeSize(a) + pad[a]))
		{
			return (false);
		}
	}

	return (true);
}

// On false neither output is written.
bool VehicleController::GetBoundingBox(Transform4D *transform, Vector3D *size) const
{
	const SizedPrimitiveGeometryObject *box = GetBoxObject(boundingNode);
	if (!box)
	{
		return (false);
	}

	*transform = boundingNode->GetWorldTransform();
	size->Set(box->GetShapeSize(0), box->GetShapeSize(1), box->GetShapeSize(2));
	return (true);
}

// Only stores the pose; PlaceNodes moves the nodes in the next Move. A crash that arrives while
// the impact sound still plays is dropped, so the sound isn't restarted. An impact speed of 2
// plays at half volume, and 4 or more at full.
void VehicleController::ApplyResult(const RigidBodyResult& result)
{
	if (result.resultFlags & RigidBodyResult::kTransform)
	{
		bodyPose = result.bodyTransform;
		poseSet = true;
	}

	if ((result.resultFlags & RigidBodyResult::kImpact) && (impactSource) && ((impactSource->GetSourceState() & kSourceStatePlaying) == 0))
	{
		// Harder crashes are louder up to the sound's own level: beyond it the mix would clip, and the output's
		// limiter would hold everything else down for as long as the crash sounds.
		impactSource->SetSourceVolume(fminf(result.impactSpeed * kImpactVolumeScale, kImpactVolumeLimit));
		impactSource->Play();
	}
}

// The tires go only if it is this vehicle's current body; another body's end must not free them.
void VehicleController::DestroyBody(const NewtonBody *body)
{
	if (body == newtonBody)
	{
		FreeTires();
	}

	RigidBodyController::DestroyBody(body);
}

// Newton's callback for a moved body. The matrix is posted rather than applied, so no node changes
// here.
void VehicleController::SetTransform(const NewtonBody *, const float *matrix)
{
	PostTransform(matrix);
}

void VehicleController::ApplyForceAndTorque(const NewtonBody *body)
{
	float mass, ixx, iyy, izz;
	NewtonBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);

	// A downforce that grows with speed keeps the vehicle on its tires over bumps.
	float force[3] = {0.0F, 0.0F, -kGravity * mass * (1.0F + GetSpeedFactor())};
	NewtonBodySetForce(body, force);
}

// Tells whether the body was touched recently, and records this touch either way. A body last
// touched at step 400 is still the same touch at step 520, but a new one at 521. The caller holds
// hitMutex, which guards touchedBodies too.
bool VehicleController::StillTouching(const NewtonBody *body, int32 step)
{
	// A body knocked along the hull leaves it and meets it again a moment later: within two seconds (of the
	// physics manager's 60 steps a second) of its last touch it is the same touch.
	constexpr int32 kTouchGapSteps = 120;

	bool touching = false;
	for (auto entry = touchedBodies.begin(); entry != touchedBodies.end();)
	{
		// Old entries are dropped during the search, which keeps the list short. An entry later
		// than the current step means that the count has started over, so it is dropped as well.
		if ((step < entry->second) || (step - entry->second > kTouchGapSteps))
		{
			entry = touchedBodies.erase(entry);
			continue;
		}

		if (entry->first == body)
		{
			touching = true;
			entry->second = step;
		}

		++entry;
	}

	if (!touching)
	{
		touchedBodies.emplace_back(body, step);
	}

	return (touching);
}

int32 VehicleController::BeginContact(const NewtonMaterial *material, const NewtonBody *body0, const NewtonBody *body1)
{
	RigidBodyController::BeginContact(material, body0, body1);
	// Cleared for each new pair, since EndContact would otherwise judge it by the kind of the pair
	// before. Returning 1 lets Newton go on with the contact.
	contactKind = kContactNone;
	return (1);
}

int32 VehicleController::ProcessContact(const NewtonMaterial *material, const NewtonContact *contact)
{
	contactCollisionID[0] = NewtonMaterialGetBodyCollisionID(material, contactBody[0]);
	contactCollisionID[1] = NewtonMaterialGetBodyCollisionID(material, contactBody[1]);
	if (contactCollisionID[0] == kCollisionVehicleChassis)
	{
		const NewtonBody *staticBody = (ThePhysicsMgr) ? ThePhysicsMgr->GetStaticBody() : nullptr;
		contactKind = ((staticBody) && (contactBody[1] == staticBody)) ? kContactStatic : kContactBody;

		std::lock_guard<std::mutex> lock(hitMutex);

		// A touch that goes on from step to step is one collision, however far the body is pushed or dragged
		// along and whichever other body is touched meanwhile; a new touch of the last hit body counts only
		// some way on, since the whole static world is one body.
		bool touching = StillTouching(contactBody[1], (ThePhysicsMgr) ? ThePhysicsMgr->GetStepCount() : 0);
		if ((!touching) && ((contactBody[1] != lastHitBody) || (hitDistance >= kHitTravel)))
		{
			// The body's place is the vehicle node's, read here without touching the node.
			float matrix[16];
			NewtonBodyGetMatrix(contactBody[0], matrix);
			lastHitBody = contactBody[1];
			lastHitPosition.Set(matrix[12], matrix[13], matrix[14]);
			collisionCount++;
			// Starts the measuring in Move anew from this hit.
			hitDistance = 0.0F;
		}

		for (int32 a = 0; a < 2; a++)
		{
			NewtonMaterialSetContactStaticFrictionCoef(material, 0.7F, a);
			NewtonMaterialSetContactKineticFrictionCoef(material, 0.3F, a);
		}
	}
	else if (contactCollisionID[0] == kCollisionTire)
	{
		const float *friction = kTireFrictionOther;
		// A face attribute other than 0 selects the street values, or the rain values in weather
		// mode 1; faces with attribute 0 keep the other set in all weather.
		if (NewtonMaterialGetContactFaceAttribute(material) != 0)
		{
			friction = (GetWeatherMode() == 1) ? kTireFrictionRain : kTireFrictionStreet;
		}

		for (int32 a = 0; a < 2; a++)
		{
			// Each direction takes a pair from the array: entries 0 and 1 for direction 0, entries
			// 2 and 3 for direction 1.
			NewtonMaterialSetContactStaticFrictionCoef(material, friction[a * 2], a);
			NewtonMaterialSetContactKineticFrictionCoef(material, friction[a * 2 + 1], a);
		}

		uint32 none = 0;
		// Sets the touched flag only if the flags are exactly 0, in one atomic step, so a flag set
		// meanwhile by other code isn't overwritten.
		vehicleFlags.compare_exchange_strong(none, kVehicleTouched);
	}

	return (RigidBodyController::ProcessContact(material, contact));
}

void VehicleController::EndContact(const NewtonMaterial *)
{
	// Only hits against the static world make the crash sound, and only above a normal speed of 1,
	// so rolling and light scraping stay silent. The sound itself is played later, in ApplyResult.
	if ((impactSource) && (contactKind == kContactStatic) && (maxNormalSpeed > kImpactSpeed))
	{
		PostImpact(maxNormalSpeed);
	}
}
