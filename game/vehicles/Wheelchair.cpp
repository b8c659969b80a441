/*
 * Turns requests into messages sent to every player, and lets the received message, not the
 * request, change the chair's motion. ReceiveMessage sets the mode, target and turn rate, and Move
 * then works through them: it turns first, then pushes along the ground toward the target and
 * spins the wheels. Arrival and the end of a turn on the spot are sent as messages too, so the
 * mode returns to rest only when they are received. While the held flag is set, the chair takes
 * its parent's alignment and Travel does nothing.
 */
#include "vehicles/Wheelchair.h"

#include "core/TimeMgr.h"
#include "vehicles/FigureMessages.h"
#include "vehicles/Human.h"
#include "world/Model.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kWheelchairRadius = 0.25F;
	constexpr float kWheelchairHeight = 0.5F;

	constexpr float kRollForce = 0.00002F;
	// Measured in the ground plane, because RollStep first gives the target the chair's own
	// height.
	constexpr float kArrivalDistance = 0.1F;

	// Wheel diameters: the big wheels and the castors.
	constexpr float kMainWheelSize = 0.323F;
	constexpr float kSteeringWheelSize = 0.086F;

	float GameFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}

	bool HasLocalPlayer(void)
	{
		return ((TheMessageMgr) && (TheMessageMgr->GetLocalPlayer()));
	}

	// Sets the angle outright instead of adding to it, so callers keep the running total. Only the
	// rotation part is replaced and the node keeps its place. A null node is accepted because a
	// model may lack the named wheels.
	void TurnAboutY(Node *node, float angle)
	{
		if (!node)
		{
			return;
		}

		Matrix3D turn;
		turn.SetRotationAboutY(angle);
		Transform4D transform = node->GetNodeTransform();
		transform.SetMatrix3D(turn);
		node->SetNodeTransform(transform);
		node->Invalidate();
	}
}

WheelchairController::WheelchairController() : GameCharacterController(kControllerWheelchair, kCharacterKindWheelchair, kWheelchairRadius, kWheelchairHeight)
{
	homePosition.Set(0.0F, 0.0F, 0.0F);
	homeGiven = false;
	// Reads homePosition for the collider and the target, so the home has to be set before this
	// call.
	InitializeWheelchair();
}

WheelchairController::WheelchairController(const Point3D& position, float angle) : GameCharacterController(kControllerWheelchair, kCharacterKindWheelchair, kWheelchairRadius, kWheelchairHeight, position)
{
	homePosition = position;
	homeGiven = true;
	InitializeWheelchair();
	// Has to follow InitializeWheelchair, which sets the heading to 0.
	heading = angle;
}

WheelchairController::~WheelchairController()
{
}

void WheelchairController::InitializeWheelchair(void)
{
	SetCollisionKind((uint32) kCollisionCharacter | kCollisionPerson);
	SetCollisionExclusionMask(kPersonExclusion);
	SetColliderPosition(homePosition);
	SetColliderMotion(Vector3D(0.0F, 0.0F, 0.0F));

	motionMode = kWheelchairAtRest;
	wheelchairFlags = 0;
	heading = 0.0F;
	turnRate = 0.0F;
	targetHeading = 0.0F;
	targetPosition = homePosition;
	remainingDistance = 0.0F;
	mountNode = nullptr;
	mainWheelNode = nullptr;
	steeringWheelNode = nullptr;
	mainWheelAngle = 0.0F;
	steeringWheelAngle = 0.0F;
}

bool WheelchairController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

// Checks the zone before it asks for a model, and the model before it makes the controller, so a
// failed spawn leaves nothing half built.
WheelchairController *WheelchairController::Spawn(const Point3D& position, float angle)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	Zone *zone = (world) ? world->FindZone(position) : nullptr;
	if (!zone)
	{
		return (nullptr);
	}

	Model *model = Model::Get(kModelWheelchair);
	if (!model)
	{
		return (nullptr);
	}

	WheelchairController *chair = new WheelchairController(position, angle);
	model->SetController(chair);
	// The position is given in world space, while a node's position is relative to its zone.
	model->SetNodePosition(zone->GetInverseWorldTransform() * position);
	model->SetNodeFlags(model->GetNodeFlags() | Node::kNodeNonpersistent);
	zone->AppendSubnode(model);
	model->Invalidate();
	model->Update();
	model->Preprocess();
	return (chair);
}

void WheelchairController::SeatPerson(GameCharacterController *person)
{
	WheelchairSeat::SeatPerson(this, person);
}

void WheelchairController::UnseatPerson(GameCharacterController *person, const Point3D& point)
{
	WheelchairSeat::UnseatPerson(person, point);
}

void WheelchairController::RollTo(const Point3D& position, Node *target)
{
	// The node is offered only during the send. The roll handler copies it into targetNode; a roll
	// handled at any other time finds null here and goes to the fixed point.
	requestedTarget.SetTarget(target);
	SendToAll(PositionMessage(kWheelchairMessageRoll, GetControllerIndex(), position));
	requestedTarget.SetTarget(nullptr);
}

// The class made for each type has to match the cast in ReceiveMessage, which reads the message
// without checking its class.
ControllerMessage *WheelchairController::ConstructMessage(uint32 type) const
{
	int32 index = GetControllerIndex();
	switch (type)
	{
		case kWheelchairMessageRoll:
		case kWheelchairMessageStop:
		case kWheelchairMessageLiftOn:
		case kWheelchairMessageLiftOff:

			return (new PositionMessage(type, index));

		case kWheelchairMessageTurn:
		case kWheelchairMessageStopTurning:

			return (new FloatValueMessage(type, index));

		case kWheelchairMessageSeatOn:
		case kWheelchairMessageSeatOff:

			return (new SeatMessage(type, index));
	}

	return (GameCharacterController::ConstructMessage(type));
}

void WheelchairController::SetHeld(bool held)
{
	wheelchairFlags = (held) ? (wheelchairFlags | kWheelchairHeld) : (wheelchairFlags & ~kWheelchairHeld);
	SetCollisionExclusionMask((held) ? kCarriedExclusion : kPersonExclusion);
}

void WheelchairController::ReceiveMessage(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	// Relies on the wheelchair's message numbers being contiguous, 5 to 12; other types belong to
	// the base class.
	if ((type < kWheelchairMessageRoll) || (type > kWheelchairMessageLiftOff))
	{
		GameCharacterController::ReceiveMessage(message);
		return;
	}

	if (!HasLocalPlayer())
	{
		return;
	}

	switch (type)
	{
		case kWheelchairMessageRoll:
		{
			targetNode.SetTarget(requestedTarget.GetTarget());
			Point3D model = GetModelPosition();
			const Point3D& p = static_cast<const PositionMessage *>(message)->GetPosition();
			// Taking the chair's own height keeps the distance flat: from (1, 1) to (4, 5) it is
			// 5, and the heading is atan2(4, 3), about 0.927.
			targetPosition.Set(p.x, p.y, model.z);
			Vector3D d = targetPosition - model;
			remainingDistance = Magnitude(d);
			targetHeading = std::atan2(d.y, d.x);
			// The whole signed angle still to turn. 0 means the chair already faces the target,
			// and TurnStep then has nothing to do.
			turnRate = targetHeading - heading;
			motionMode = kWheelchairRolling;
			break;
		}

		case kWheelchairMessageStop:

			// The turn rate is left alone, so a turn begun by the roll is still finished at rest.
			targetPosition = GetModelPosition();
			targetNode.SetTarget(nullptr);
			remainingDistance = 0.0F;
			motionMode = kWheelchairAtRest;
			break;

		case kWheelchairMessageTurn:

			targetHeading = static_cast<const FloatValueMessage *>(message)->GetValue();
			turnRate = targetHeading - heading;
			motionMode = kWheelchairTurning;
			break;

		case kWheelchairMessageStopTurning:

			turnRate = 0.0F;
			motionMode = kWheelchairAtRest;
			break;

		case kWheelchairMessageSeatOn:
		case kWheelchairMessageSeatOff:
		case kWheelchairMessageLiftOn:
		case kWheelchairMessageLiftOff:
		{
			// The offset from the first seat message gives 0 to 3: seat on, seat off, lift on,
			// lift off. A positive result holds the chair, a negative one frees it and 0 leaves it
			// as it is.
			int32 carried = ReceiveCarriage((int32) (type - kWheelchairMessageSeatOn), message, &heading);
			if (carried != 0)
			{
				SetHeld(carried > 0);
			}

			break;
		}
	}
}

void WheelchairController::Preprocess(void)
{
	GameCharacterController::Preprocess();

	// A wheelchair that a world file placed stands where its node stands.
	Node *node = GetTargetNode();
	if ((!homeGiven) && (node))
	{
		// Taken once, so preparing the chair again returns it to its first home.
		homePosition = node->GetWorldPosition();
		homeGiven = true;
	}

	SetCharacterFlags(GetCharacterFlags() | kCharacterImmobile | kCharacterAirForce);
	SetCharacterState(homePosition, Vector3D(0.0F, 0.0F, 0.0F));

	const Model *model = GetTargetModel();
	mountNode = (model) ? model->FindNode("mount") : nullptr;
	mainWheelNode = (model) ? model->FindNode("mainWheels") : nullptr;
	steeringWheelNode = (model) ? model->FindNode("steeringWheels") : nullptr;
	// Clears the immobile flag set above, through the override below.
	Wake();
}

void WheelchairController::Wake(void)
{
	GameCharacterController::Wake();
	SetCharacterFlags(GetCharacterFlags() & ~kCharacterImmobile);
}

void WheelchairController::TurnStep(void)
{
	// A turn on the spot goes on to AdvanceTurn even with a rate of 0, so a turn to the present
	// heading still ends with its message.
	if (((turnRate == 0.0F) && (motionMode != kWheelchairTurning)) || (!AdvanceTurn(&heading, turnRate, targetHeading)))
	{
		return;
	}

	if (motionMode == kWheelchairTurning)
	{
		SendToAll(FloatValueMessage(kWheelchairMessageStopTurning, GetControllerIndex(), heading));
	}
	else
	{
		turnRate = 0.0F;
	}
}

void WheelchairController::TurnWheels(void)
{
	const Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	// Only motion along the node's x axis counts, and its sign makes the wheels spin backward in
	// reverse.
	float v = Dot(GetVelocity(GetElapsedTime()), node->GetWorldTransform()[0]) * 2.0F;
	// With v at 0.01 the big wheels gain about 0.19 radians and the castors 0.73. Wrapping keeps
	// the totals from growing without end.
	mainWheelAngle = CharacterMath::WrapAngle(mainWheelAngle + K::two_pi / kMainWheelSize * v);
	steeringWheelAngle = CharacterMath::WrapAngle(steeringWheelAngle + K::two_pi / kSteeringWheelSize * v);
	TurnAboutY(mainWheelNode, mainWheelAngle);
	TurnAboutY(steeringWheelNode, steeringWheelAngle);
}

void WheelchairController::RollStep(Vector3D *force)
{
	const Node *target = static_cast<const Node *>(targetNode.GetTarget());
	Point3D model = GetModelPosition();
	if (target)
	{
		// Read again at each step, so a node that moves is followed.
		targetPosition = target->GetWorldPosition();
	}

	targetPosition.z = model.z;
	Vector3D d = targetPosition - model;
	remainingDistance = Magnitude(d);
	if (remainingDistance <= kArrivalDistance)
	{
		// The stop handler takes the chair's own position, so the point sent is only a filler. The
		// force stays zero.
		SendToAll(PositionMessage(kWheelchairMessageStop, GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
		remainingDistance = 0.0F;
		return;
	}

	float m = std::atan2(d.y, d.x);
	// Until the first turn is done, TurnStep owns the heading; afterwards it tracks the target
	// directly. The push goes toward the target in both cases.
	if (turnRate == 0.0F)
	{
		heading = m;
	}

	force->Set(std::cos(m) * kRollForce, std::sin(m) * kRollForce, 0.0F);
	TurnWheels();
}

void WheelchairController::Move(void)
{
	Premove();
	// Comes before the node is turned, so the node shows this step's heading.
	TurnStep();

	if (wheelchairFlags & kWheelchairHeld)
	{
		// Held by the vehicle, it takes its holder's turn.
		AlignNodeWithParent();
	}
	else
	{
		TurnNode(heading);
	}

	Vector3D force(0.0F, 0.0F, 0.0F);
	if (motionMode == kWheelchairRolling)
	{
		RollStep(&force);
	}

	ApplyForce(force);
	GameCharacterController::Move();
}

void WheelchairController::Travel(void)
{
	// A held chair is moved by its holder, so its own path must not move it as well.
	if (wheelchairFlags & kWheelchairHeld)
	{
		return;
	}

	GameCharacterController::Travel();
	TravelAsPerson();
}
