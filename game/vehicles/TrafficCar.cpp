#include "vehicles/TrafficCar.h"

#include "application/GamePlayer.h"
#include "application/GameProperties.h"
#include "application/GameWorld.h"
#include "vehicles/VehicleController.h"
#include "vehicles/TrafficMgr.h"

#include "core/Text.h"
#include "devices/MessageMgr.h"
#include "core/TimeMgr.h"
#include "world/Marker.h"
#include "world/Trigger.h"
#include "world/Zone.h"

#include <math.h>

using namespace Kz;

namespace
{
	constexpr float kPi = 3.14159265F;

	// The car ahead is whichever car of the route is nearer to this point before the car than to the car.
	constexpr float kAheadProbeDistance = 2.0F;

	// A car stopping at a signal comes to rest over this distance.
	constexpr float kSignalBrakeDistance = 15.0F;

	// Followers keep this much room to the car ahead, and a queued car starts again once it has this much.
	constexpr float kFollowMargin = 2.0F;
	constexpr float kQueueStartGap = 3.0F;
	constexpr float kQueueStartSpeed = 5.0F;
	constexpr float kStandingSpeed = 0.5F;
	constexpr float kRestSpeed = 0.1F;

	// A player's vehicle whose middle is nearer than this to a car's line of travel blocks its lane: a lane is
	// 3.5 m wide, a car about 1.8 m and a bus 2.5 m.
	constexpr float kLaneBlockDistance = 2.0F;

	// A car leaves a curve at its cruise speed this far before the curve's end.
	constexpr float kCurveExitLength = 0.5F;

	// A braking distance shorter than this would make a follower speed up or stop in a single frame.
	constexpr float kMinBrakingDistance = 0.1F;

	const char *const kWheelName[6] = {"steer_left", "steer_right", "middle_left", "middle_right", "rear_left", "rear_right"};
	const char *const kLightName[5] = {"brake", "light", "left_blink", "right_blink", "taxi"};

	float WrapAngle(float angle)
	{
		angle = fmodf(angle, 2.0F * kPi);
		if (angle > kPi)
		{
			angle -= 2.0F * kPi;
		}
		else if (angle < -kPi)
		{
			angle += 2.0F * kPi;
		}

		return (angle);
	}

	// The angle between two directions, 0 when either has no length.
	float AngleBetween(const Vector3D& a, const Vector3D& b)
	{
		float m = Magnitude(a) * Magnitude(b);
		if (m <= 0.0F)
		{
			return (0.0F);
		}

		float c = Dot(a, b) / m;
		return (acosf((c > 1.0F) ? 1.0F : ((c < -1.0F) ? -1.0F : c)));
	}

	void ShowNode(Node *node, bool show)
	{
		if (!node)
		{
			return;
		}

		if (show)
		{
			node->Enable();
		}
		else
		{
			node->Disable();
		}
	}

	bool NodeEnabled(const Node *node)
	{
		return ((node->GetNodeFlags() & Node::kNodeDisabled) == 0);
	}

	TrafficCarController *CarOf(const TrafficCarEntry *entry)
	{
		return (static_cast<TrafficCarController *>(entry->GetController()));
	}
}

TrafficPathController::TrafficPathController(TrafficCarEntry *entry, PathComponent *segment) : Controller(kControllerTrafficCar), routeEntry(entry), currentSegment(segment), carPosition(0.0F, 0.0F, 0.0F)
{
	pathTransform.SetIdentity();
}

void TrafficPathController::Preprocess(void)
{
	Controller::Preprocess();

	Node *target = GetTargetNode();
	chassisNode = Node::FindSubnodeByName(target, "chassis");
	const BoundingSphere *sphere = (chassisNode) ? chassisNode->GetBoundingSphere() : nullptr;
	if (!sphere)
	{
		removeFlag = true;
		return;
	}

	carLength = sphere->radius * 2.0F;
	halfLength = sphere->radius;
	accelerationTime = 2000.0F;
	const CarProperty *property = static_cast<const CarProperty *>(chassisNode->GetProperty('carp'));
	cruiseSpeed = (property) ? property->GetCarValue(CarProperty::kCarMaxSpeed) * 0.5F / 3.6F : 0.0F;
	carAcceleration = (property) ? property->GetCarValue(CarProperty::kCarAcceleration) : 0.0F;

	pathTransform = routeEntry->GetRoute()->GetPathNode()->GetWorldTransform();
	carPosition = pathTransform * currentSegment->GetBeginPosition();
	StartSegment();
}

void TrafficPathController::StartSegment(void)
{
	segmentLength = routeEntry->GetRoute()->GetSegmentLength(currentSegment);
	segmentParam = 0.0F;
	segmentEndParam = 1.0F;
	remainingLength = segmentLength;
	inverseSegmentLength = (segmentLength > 0.0F) ? 1.0F / segmentLength : 0.0F;
	segmentEndReached = false;
}

Vector3D TrafficPathController::GetSegmentDirection(float param) const
{
	Vector3D direction = (currentSegment->GetComponentType() == kPathComponentLinear) ? currentSegment->GetEndPosition() - currentSegment->GetBeginPosition() : currentSegment->GetTangent(param);
	return (pathTransform * direction);
}

void TrafficPathController::Move(void)
{
	if (removeFlag)
	{
		return;
	}

	float d = currentSpeed * TheTimeMgr->GetFloatGameDeltaTime() * 0.001F;

	// A segment without length is passed at once rather than divided by.
	segmentParam = (inverseSegmentLength > 0.0F) ? segmentParam + d * inverseSegmentLength : segmentEndParam;
	if (segmentParam >= segmentEndParam)
	{
		segmentParam = segmentEndParam;
		segmentEndReached = true;
	}

	remainingLength -= d;

	Node *target = GetTargetNode();
	const Node *super = target->GetSuperNode();
	const Transform4D& superInverse = super->GetInverseWorldTransform();
	carPosition = pathTransform * currentSegment->GetPosition(segmentParam);
	Transform4D transform = target->GetNodeTransform();
	transform.SetTranslation(superInverse * carPosition);

	// A direction without length, or straight up, leaves the car turned as it was.
	Vector3D forward = GetSegmentDirection(segmentParam);
	Vector3D side = Cross(forward, Vector3D(0.0F, 0.0F, 1.0F));
	if ((SquaredMagnitude(forward) > 0.0F) && (SquaredMagnitude(side) > 0.0F))
	{
		forward.Normalize();
		side.Normalize();
		Vector3D up = Normalize(Cross(side, forward));
		transform.SetMatrix3D(superInverse.GetMatrix3D() * Matrix3D(side, forward, up));
	}

	target->SetNodeTransform(transform);
	target->Invalidate();
	Controller::Move();

	if (segmentEndReached)
	{
		currentSegment = currentSegment->Next();
		if (!currentSegment)
		{
			removeFlag = true;
			return;
		}

		StartSegment();
	}

	const GameWorld *world = (TheTrafficMgr) ? TheTrafficMgr->GetWorld() : nullptr;
	if ((world) && (TrafficMgr::HorizontalDistance(carPosition, TrafficMgr::GetCameraPosition(world)) > kRemoveDistance))
	{
		removeFlag = true;
	}
}

TrafficCarController::TrafficCarController(TrafficCarEntry *entry, PathComponent *segment) : TrafficPathController(entry, segment)
{
}

TrafficCarController::~TrafficCarController()
{
	wheelList.Purge();
}

void TrafficCarController::Preprocess(void)
{
	TrafficPathController::Preprocess();

	Node *target = GetTargetNode();
	wheelList.Purge();
	for (int32 a = 0; a < 6; a++)
	{
		Node *node = Node::FindSubnodeByName(target, kWheelName[a]);
		if (node)
		{
			const TireProperty *tire = static_cast<const TireProperty *>(node->GetProperty('tire'));
			Wheel *wheel = new Wheel(node, node->GetNodeTransform().GetMatrix3D(), (tire) ? tire->GetTireRadius() : 0.0F, (a < 2));
			if (wheel)
			{
				wheelList.Append(wheel);
			}
		}
	}

	for (int32 a = 0; a < kLightCount; a++)
	{
		lightNode[a] = Node::FindSubnodeByName(target, kLightName[a]);
		ShowNode(lightNode[a], false);
	}
}

void TrafficCarController::Move(void)
{
	TrafficPathController::Move();
	if (removeFlag)
	{
		// Deletes the model and with it this controller.
		routeEntry->GetRoute()->RemoveCar(routeEntry);
		return;
	}

	float seconds = TheTimeMgr->GetFloatGameDeltaTime() * 0.001F;
	FindCarAhead();
	FindVehicleAhead();
	UpdateSpeed(seconds);
	UpdateWheels(seconds);
	UpdateBlinker(TheTimeMgr->GetGameDeltaTime());
	ShowLights();
}

float TrafficCarController::GapTo(const TrafficCarController *car) const
{
	const Node *other = car->GetChassisNode();
	return (Magnitude(other->GetWorldPosition() - chassisNode->GetWorldPosition()) - halfLength - car->GetHalfLength());
}

void TrafficCarController::FindCarAhead(void)
{
	carAhead = nullptr;
	Vector3D forward = GetTargetNode()->GetWorldTransform()[1];
	float m = Magnitude(forward);
	if (m <= 0.0F)
	{
		return;
	}

	Point3D probe = carPosition + forward * (kAheadProbeDistance / m);
	float nearest = 0.0F;
	for (const TrafficCarEntry *entry = routeEntry->GetRoute()->GetFirstCar(); entry; entry = entry->Next())
	{
		TrafficCarController *car = CarOf(entry);
		if ((car == this) || (!car) || (!car->GetChassisNode()) || (car->GetRemoveFlag()))
		{
			continue;
		}

		const Point3D& position = car->GetCarPosition();
		float distance = Magnitude(position - carPosition);
		if ((Magnitude(position - probe) < distance) && ((!carAhead) || (distance < nearest)))
		{
			carAhead = car;
			nearest = distance;
		}
	}
}

// The traffic is kinematic and meets nothing of the physics: without this a car drives through a bus that
// stands at a stop in its lane.
void TrafficCarController::FindVehicleAhead(void)
{
	leader = Leader();
	if (carAhead)
	{
		leader.present = true;
		leader.gap = GapTo(carAhead);
		leader.speed = carAhead->GetCurrentSpeed();
		leader.targetSpeed = carAhead->GetTargetSpeed();
		leader.trigger = carAhead->GetObeyedTrigger();
	}

	Vector3D forward = GetTargetNode()->GetWorldTransform()[1];
	forward.z = 0.0F;
	float m = Magnitude(forward);
	if ((!TheMessageMgr) || (!chassisNode) || (m <= 0.0F))
	{
		return;
	}

	forward /= m;
	Point3D probe = carPosition + forward * kAheadProbeDistance;
	for (Player *player = TheMessageMgr->GetFirstPlayer(); player; player = player->MapElement<Player>::Next())
	{
		VehicleController *vehicle = static_cast<GamePlayer *>(player)->GetVehicleController();
		const Node *chassis = (vehicle) ? vehicle->GetChassisNode() : nullptr;
		const BoundingSphere *sphere = (chassis) ? chassis->GetBoundingSphere() : nullptr;
		if (!sphere)
		{
			continue;
		}

		Vector3D offset = sphere->center - carPosition;
		offset.z = 0.0F;
		float across = fabsf(forward.x * offset.y - forward.y * offset.x);
		Vector3D fromProbe = sphere->center - probe;
		fromProbe.z = 0.0F;
		if ((across >= kLaneBlockDistance) || (Magnitude(fromProbe) >= Magnitude(offset)))
		{
			continue;
		}

		// A vehicle that has pulled in over the car is not followed: the car could never get clear of it.
		float gap = Magnitude(sphere->center - chassisNode->GetWorldPosition()) - halfLength - sphere->radius;
		if ((gap < 0.0F) || ((leader.present) && (gap >= leader.gap)))
		{
			continue;
		}

		// Only the part of its motion along the lane carries the car along; the vehicle drives forward along -x.
		Vector3D heading = -vehicle->GetTargetNode()->GetWorldTransform()[0];
		float speed = vehicle->GetSpeed() * (heading.x * forward.x + heading.y * forward.y);
		speed = (speed > kRestSpeed) ? speed : 0.0F;
		leader.present = true;
		leader.vehicle = true;
		leader.gap = gap;
		leader.speed = speed;
		leader.targetSpeed = speed;
		leader.trigger = nullptr;
	}
}

void TrafficCarController::CheckSignal(void)
{
	Node *target = GetTargetNode();
	Zone *zone = target->GetOwningZone();
	Vector3D forward = target->GetWorldTransform()[1];
	float m = Magnitude(forward);
	if ((!zone) || (m <= 0.0F))
	{
		return;
	}

	Point3D probe = target->GetWorldPosition() + forward * (halfLength / m);
	for (ZoneLink<Trigger> *link = zone->GetTriggerList()->First(); link; link = link->Next())
	{
		Trigger *trigger = link->GetNode();
		if (trigger->GetTriggerType() != kTriggerSignal)
		{
			continue;
		}

		SignalTrigger *signal = static_cast<SignalTrigger *>(trigger);
		if (!signal->InteriorPoint(probe, Vector3D(0.0F, 0.0F, 0.0F)))
		{
			continue;
		}

		if (NodeEnabled(signal))
		{
			obeyedTrigger = signal;
		}

		// A named trigger tells which way the road turns after it.
		const char *name = signal->GetNodeName();
		if (name)
		{
			carFlags |= (Text::CompareText(name, "left")) ? kCarBlinkLeft : kCarBlinkRight;
		}

		return;
	}
}

void TrafficCarController::UpdateSpeed(float seconds)
{
	if (!obeyedTrigger)
	{
		CheckSignal();
	}

	float& v = currentSpeed;
	float& t = targetSpeed;
	float& D = brakingDistance;
	float& L = speedToLose;

	if (drivingMode == kModeDriving)
	{
		uint32 type = currentSegment->GetComponentType();
		if ((type != kPathComponentElliptical) || (D != 0.0F))
		{
			const PathComponent *next = currentSegment->Next();
			if ((next) && (next->GetComponentType() == kPathComponentElliptical) && (remainingLength < kCurveBrakeLength))
			{
				if ((v > kCurveSpeed) && (t != kCurveSpeed))
				{
					t = kCurveSpeed;
					D = remainingLength;
					L = v - kCurveSpeed;
				}
			}
			else
			{
				t = cruiseSpeed;
			}
		}
		else if (remainingLength < kCurveExitLength)
		{
			t = cruiseSpeed;
		}

		float gap = leader.gap;
		bool following = ((leader.present) && (gap < kFollowGap));
		if (following)
		{
			float speed = leader.speed;
			t = speed;
			L = v - speed;
			if (leader.targetSpeed == 0.0F)
			{
				t = 0.0F;
				L = v;
				drivingMode = kModeQueued;
			}

			D = gap - kFollowMargin;
		}

		// A car queues behind one that waits at the same signal; any other car ahead would lead it through a
		// red light, so only a follower of that car is excused from the signal.
		if ((obeyedTrigger) && ((!following) || (leader.trigger != obeyedTrigger)))
		{
			L = v;
			t = 0.0F;
			D = kSignalBrakeDistance;
			drivingMode = kModeStopping;
		}
	}
	else if (drivingMode == kModeStopping)
	{
		if (!obeyedTrigger)
		{
			drivingMode = kModeDriving;
			t = cruiseSpeed;
		}
	}
	else if (!leader.present)
	{
		drivingMode = kModeDriving;
		t = cruiseSpeed;
	}
	else if (v == 0.0F)
	{
		if (leader.gap > kQueueStartGap)
		{
			float target = leader.targetSpeed;
			t = ((leader.speed < kStandingSpeed) && (target == 0.0F)) ? kQueueStartSpeed : target;
			drivingMode = kModeDriving;
		}
	}

	if ((t == 0.0F) && (v < kRestSpeed))
	{
		v = 0.0F;
		D = 0.0F;
		L = 0.0F;
	}

	if (v > t)
	{
		carFlags |= kCarBraking;
		if (D != 0.0F)
		{
			// Losing L over the distance D: the speed falls in proportion to itself, so the car covers about D.
			float distance = (D > kMinBrakingDistance) ? D : kMinBrakingDistance;
			v -= (L / distance) * v * seconds;
			v = (v > 0.0F) ? v : 0.0F;
		}
	}
	else if ((v < t) && (drivingMode == kModeDriving))
	{
		carFlags &= ~kCarBraking;
		v += carAcceleration * carAcceleration * seconds * accelerationTime * 0.001F;
		v = (v < t) ? v : t;
	}

	if (v <= t)
	{
		D = 0.0F;
		L = 0.0F;
	}

	if ((obeyedTrigger) && (!NodeEnabled(obeyedTrigger)))
	{
		obeyedTrigger = nullptr;
	}
}

void TrafficCarController::UpdateWheels(float seconds)
{
	if (currentSegment->GetComponentType() == kPathComponentElliptical)
	{
		Vector3D current = GetSegmentDirection(GetSegmentParam());
		float angle = (GetSegmentParam() < 0.5F) ? AngleBetween(GetSegmentDirection(0.0F), current) : AngleBetween(current, GetSegmentDirection(1.0F));

		// The road turns right when its end lies on the car's right, beyond the first subnode's own offset.
		const Node *first = GetTargetNode()->GetFirstSubnode();
		if (first)
		{
			Point3D end = first->GetInverseWorldTransform() * (routeEntry->GetRoute()->GetPathNode()->GetWorldTransform() * currentSegment->GetEndPosition());
			if (end.x > first->GetNodePosition().x)
			{
				angle = -angle;
			}
		}

		steeringAngle = angle * 0.5F;
		carFlags |= kCarTurning;
	}
	else
	{
		steeringAngle = 0.0F;
		if (carFlags & kCarTurning)
		{
			SwitchOffBlinker();
			carFlags &= ~kCarTurning;
		}
	}

	Node *target = GetTargetNode();
	for (Wheel *wheel = wheelList.First(); wheel; wheel = wheel->Next())
	{
		if (wheel->radius > 0.0F)
		{
			wheel->spinAngle = WrapAngle(wheel->spinAngle - currentSpeed * seconds / wheel->radius);
		}

		if (wheel->steering)
		{
			wheel->steerAngle = steeringAngle;
		}

		Node *node = wheel->wheelNode;
		Transform4D transform = node->GetNodeTransform();
		transform.SetMatrix3D(Matrix3D().SetRotationAboutX(wheel->spinAngle) * wheel->restRotation);
		node->SetNodeTransform(transform);
		node->Invalidate();

		// The pivot turns for steering; a wheel hung straight on the car has none, and the car is not turned.
		Node *pivot = node->GetSuperNode();
		if ((pivot) && (pivot != target))
		{
			Transform4D pivotTransform = pivot->GetNodeTransform();
			pivotTransform.SetMatrix3D(Matrix3D().SetRotationAboutZ(wheel->steerAngle));
			pivot->SetNodeTransform(pivotTransform);
			pivot->Invalidate();
		}
	}
}

void TrafficCarController::SwitchOffBlinker(void)
{
	if (carFlags & kCarBlinkLeft)
	{
		ShowNode(lightNode[kLightLeftBlink], false);
	}

	if (carFlags & kCarBlinkRight)
	{
		ShowNode(lightNode[kLightRightBlink], false);
	}

	carFlags &= ~(kCarBlinkLeft | kCarBlinkRight);
	blinkerTimer = 0;
}

void TrafficCarController::UpdateBlinker(int32 deltaTime)
{
	if (!(carFlags & (kCarBlinkLeft | kCarBlinkRight)))
	{
		return;
	}

	if (blinkerTimer > 0)
	{
		blinkerTimer -= deltaTime;
		if (blinkerTimer > 0)
		{
			return;
		}
	}

	Node *node = lightNode[(carFlags & kCarBlinkLeft) ? kLightLeftBlink : kLightRightBlink];
	if (node)
	{
		ShowNode(node, !NodeEnabled(node));
	}

	blinkerTimer = kBlinkTime;
}

void TrafficCarController::ShowLights(void)
{
	ShowNode(lightNode[kLightBrake], (carFlags & kCarBraking) != 0);
	const GameWorld *world = (TheTrafficMgr) ? TheTrafficMgr->GetWorld() : nullptr;
	ShowNode(lightNode[kLightHead], (world) && (world->GetStreetLampsOn()));
}
