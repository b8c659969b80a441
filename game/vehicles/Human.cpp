#include "vehicles/Human.h"

#include "application/GameProperties.h"
#include "application/GameWorld.h"
#include "core/TimeMgr.h"
#include "vehicles/FigureMessages.h"
#include "world/Model.h"
#include "world/Source.h"
#include "world/World.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kHumanRadius = 0.25F;
	constexpr float kHumanHeight = 1.7F;
	constexpr float kLookAboveHead = 0.5F;

	constexpr float kWalkForce = 0.00002F;
	constexpr float kArrivalDistance = 0.1F;
	constexpr float kVoiceRange = 80.0F;


	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);

	float GameFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}

	bool HasLocalPlayer(void)
	{
		return ((TheMessageMgr) && (TheMessageMgr->GetLocalPlayer()));
	}

	// Whether the ray from the origin along the direction meets the upright cylinder standing on the feet.
	bool RayMeetsBody(const Point3D& origin, const Vector3D& direction, const Point3D& feet, float radius, float height)
	{
		float dx = origin.x - feet.x;
		float dy = origin.y - feet.y;
		float a = direction.x * direction.x + direction.y * direction.y;
		float c = dx * dx + dy * dy - radius * radius;
		float enter = 0.0F;
		float leave = 1.0e6F;
		if (a < 1.0e-8F)
		{
			// Straight up or down: inside the body's circle or nowhere.
			if (c > 0.0F)
			{
				return (false);
			}
		}
		else
		{
			float b = dx * direction.x + dy * direction.y;
			float d = b * b - a * c;
			if (d < 0.0F)
			{
				return (false);
			}

			float root = std::sqrt(d);
			enter = std::fmax((-b - root) / a, 0.0F);
			leave = (-b + root) / a;
			if (leave < enter)
			{
				return (false);
			}
		}

		// Along the stretch inside the circle the ray's height changes linearly: it meets the body where that
		// range overlaps the body's height.
		float z1 = origin.z + direction.z * enter - feet.z;
		float z2 = origin.z + direction.z * leave - feet.z;
		return ((std::fmax(z1, z2) >= 0.0F) && (std::fmin(z1, z2) <= height));
	}

	HumanProperty *FindPersonProperty(const Node *root)
	{
		for (const Node *node = root; node; node = root->GetNextNode(node))
		{
			if (node->GetNodeType() == 'GEOM')
			{
				return (static_cast<HumanProperty *>(node->GetProperty('humn')));
			}
		}

		return (nullptr);
	}
}

int32 HumanController::humanCount = 0;
HumanController *HumanController::markedHuman = nullptr;

HumanController::HumanController(Type type) : GameCharacterController(type, kCharacterKindHuman, kHumanRadius, kHumanHeight)
{
	homePosition.Set(0.0F, 0.0F, 0.0F);
	homeGiven = false;
	InitializeHuman();
}

HumanController::HumanController(Type type, const Point3D& position) : GameCharacterController(type, kCharacterKindHuman, kHumanRadius, kHumanHeight, position)
{
	homePosition = position;
	homeGiven = true;
	InitializeHuman();
}

HumanController::~HumanController()
{
	// Leaving the mark would leave the game showing a name nobody has.
	if (markedHuman == this)
	{
		markedHuman = nullptr;
	}

	if (--humanCount == 0)
	{
		markedHuman = nullptr;
	}
}

void HumanController::InitializeHuman(void)
{
	humanCount++;
	SetCollisionKind((uint32) kCollisionCharacter | kCollisionPerson);
	SetCollisionExclusionMask(kPersonExclusion);
	SetColliderPosition(homePosition);
	SetColliderMotion(Vector3D(0.0F, 0.0F, 0.0F));

	humanFlags = kHumanShowsName;
	heading = 0.0F;
	motionState = kHumanMotionIdle;
	passengerPhase = 0;
	personProperty = nullptr;
	voiceSource = nullptr;
	turnRate = 0.0F;
	targetAngle = 0.0F;
	wheelchair = nullptr;
	targetPosition = homePosition;
	remainingDistance = 0.0F;
	turnFinished = false;
}

void HumanController::HandleTurnFinished(Interpolator *, void *cookie)
{
	static_cast<HumanController *>(cookie)->turnFinished = true;
}

void HumanController::WalkTo(const Point3D& position, Node *target)
{
	requestedTarget.SetTarget(target);
	SendToAll(PositionMessage(kHumanMessageWalk, GetControllerIndex(), position));
	requestedTarget.SetTarget(nullptr);
}

void HumanController::SetMotionState(uint32 state)
{
	motionState = state;
	turnFinished = false;
}

ControllerMessage *HumanController::ConstructMessage(uint32 type) const
{
	int32 index = GetControllerIndex();
	switch (type)
	{
		case kHumanMessagePhase:

			return (new PassengerPhaseMessage(type, index));

		case kHumanMessageWalk:
		case kHumanMessageStop:
		case kHumanMessageLiftOn:
		case kHumanMessageLiftOff:
		case kHumanMessageChairOn:
		case kHumanMessageChairOff:

			return (new PositionMessage(type, index));

		case kHumanMessageTurn:
		case kHumanMessageStopTurning:

			return (new FloatValueMessage(type, index));

		case kHumanMessageTalk:

			return (new TalkMessage(type, index));

		case kHumanMessageStopTalking:

			return (new ControllerMessage(type, index));

		case kHumanMessageSit:
		case kHumanMessageStand:

			return (new SeatMessage(type, index));
	}

	return (GameCharacterController::ConstructMessage(type));
}

void HumanController::SetSeated(bool seated)
{
	humanFlags = (seated) ? (humanFlags | kHumanSeated) : (humanFlags & ~kHumanSeated);
	SetCollisionExclusionMask((seated) ? kCarriedExclusion : kPersonExclusion);
	SetCharacterFlags((seated) ? (GetCharacterFlags() | kCharacterImmobile) : (GetCharacterFlags() & ~kCharacterImmobile));
}

void HumanController::ReceiveWalk(const Point3D& position)
{
	targetNode.SetTarget(requestedTarget.GetTarget());
	Point3D model = GetModelPosition();
	targetPosition.Set(position.x, position.y, model.z);
	Vector3D d = targetPosition - model;
	remainingDistance = Magnitude(d);
	heading = std::atan2(d.y, d.x);
	SetMotionState(kHumanMotionWalk);
}

void HumanController::ReceiveTalk(const TalkMessage *message)
{
	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	delete voiceSource;
	voiceSource = CharacterMath::PlayVoice(node, message->GetVoiceName(), kVoiceRange);
	humanFlags |= kHumanTalking;
	if (message->GetTalkText()[0] != 0)
	{
		GetCharacterHost()->ShowSubtitle(message->GetTalkText(), message->GetTextColor());
	}

	uint32 state = (uint32) message->GetTalkState();
	if (state == kHumanMotionTalk)
	{
		SetMotionState((wheelchair) ? kHumanMotionSeatedTalk : kHumanMotionTalk);
	}
	else if (state != motionState)
	{
		SetMotionState(state);
	}
}

void HumanController::EndTalking(void)
{
	delete voiceSource;
	voiceSource = nullptr;
	humanFlags &= ~kHumanTalking;
	if (motionState != kHumanMotionSitDown)
	{
		SetMotionState(GetRestState());
	}
}

void HumanController::ReceiveMessage(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	if ((type < kHumanMessagePhase) || (type > kHumanMessageChairOff))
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
		case kHumanMessageWalk:

			ReceiveWalk(static_cast<const PositionMessage *>(message)->GetPosition());
			break;

		case kHumanMessageStop:

			targetNode.SetTarget(nullptr);
			targetPosition = GetModelPosition();
			remainingDistance = 0.0F;
			SetMotionState(kHumanMotionIdle);
			break;

		case kHumanMessageTurn:

			targetAngle = static_cast<const FloatValueMessage *>(message)->GetValue();
			turnRate = targetAngle - heading;
			SetMotionState(kHumanMotionTurn);
			break;

		case kHumanMessageStopTurning:

			turnRate = 0.0F;
			SetMotionState(kHumanMotionIdle);
			break;

		case kHumanMessageTalk:

			ReceiveTalk(static_cast<const TalkMessage *>(message));
			break;

		case kHumanMessageStopTalking:

			if (voiceSource)
			{
				EndTalking();
				GetCharacterHost()->ClearSpeakerMark(this);
			}

			break;

		case kHumanMessageSit:
		case kHumanMessageStand:
		case kHumanMessageLiftOn:
		case kHumanMessageLiftOff:
		{
			int32 carried = ReceiveCarriage((int32) (type - kHumanMessageSit), message, &heading);
			if (carried != 0)
			{
				SetSeated(carried > 0);
			}

			break;
		}

		case kHumanMessageChairOn:

			if ((wheelchair) && (WheelchairSeat::SeatPerson(wheelchair, this)))
			{
				SetSeated(true);
				Node *node = GetTargetNode();
				const Node *super = node->GetSuperNode();
				float x = 0.0F, y = 0.0F, z = 0.0F;
				if (super)
				{
					super->GetWorldTransform().GetMatrix3D().GetEulerAngles(&x, &y, &z);
				}

				Matrix3D turn;
				turn.SetRotationAboutY(x);
				Transform4D transform = node->GetNodeTransform();
				transform.SetMatrix3D((super) ? super->GetInverseWorldTransform().GetMatrix3D() * turn : turn);
				node->SetNodeTransform(transform);
				node->Invalidate();
				node->Update();
				SetMotionState(kHumanMotionSeated);
			}

			break;

		case kHumanMessageChairOff:

			if (wheelchair)
			{
				WheelchairSeat::UnseatPerson(this, static_cast<const PositionMessage *>(message)->GetPosition());
				SetSeated(false);
			}

			break;
	}
}

void HumanController::Preprocess(void)
{
	GameCharacterController::Preprocess();
	if (wheelchair)
	{
		motionState = kHumanMotionSeated;
	}

	// A person that a world file placed stands where its node stands.
	Node *node = GetTargetNode();
	if ((!homeGiven) && (node))
	{
		homePosition = node->GetWorldPosition();
		homeGiven = true;
	}

	SetCharacterFlags(GetCharacterFlags() | kCharacterImmobile | kCharacterAirForce);
	SetCharacterState(homePosition, Vector3D(0.0F, 0.0F, 0.0F));

	animation.Build(GetTargetModel());
	animation.SetCompletion(1, &HandleTurnFinished, this);
	personProperty = (node) ? FindPersonProperty(node) : nullptr;
}

void HumanController::Wake(void)
{
	GameCharacterController::Wake();
	uint32 rest = GetRestState();
	if (motionState != rest)
	{
		SetMotionState(rest);
	}

	SetCharacterFlags(GetCharacterFlags() & ~kCharacterImmobile);
}

void HumanController::TurnStep(void)
{
	if (((motionState == kHumanMotionTurn) || (turnRate != 0.0F)) && (AdvanceTurn(&heading, turnRate, targetAngle)))
	{
		turnRate = 0.0F;
		SendToAll(FloatValueMessage(kHumanMessageStopTurning, GetControllerIndex(), heading));
	}
}

void HumanController::WalkStep(Vector3D *force)
{
	const Node *target = GetTargetNodeOfWalk();
	Point3D model = GetModelPosition();
	if (target)
	{
		targetPosition = target->GetWorldPosition();
	}

	targetPosition.z = model.z;
	Vector3D d = targetPosition - model;
	remainingDistance = Magnitude(d);
	if (remainingDistance <= kArrivalDistance)
	{
		SendToAll(PositionMessage(kHumanMessageStop, GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
		remainingDistance = 0.0F;
		return;
	}

	heading = std::atan2(d.y, d.x);
	force->Set(std::cos(heading) * kWalkForce, std::sin(heading) * kWalkForce, 0.0F);
}

void HumanController::Move(void)
{
	Premove();
	TurnStep();

	if (humanFlags & kHumanSeated)
	{
		// Seated, the person takes its seat's turn.
		AlignNodeWithParent();
	}
	else
	{
		TurnNode(heading);
	}

	if ((voiceSource) && (CharacterMath::VoiceEnded(voiceSource)))
	{
		EndTalking();
		CharacterHost *host = GetCharacterHost();
		if (host->ChapterRunning())
		{
			host->ClearSpeakerMark(this);
		}
		else
		{
			host->ShowSubtitle("", kWhite);
		}
	}

	Vector3D force(0.0F, 0.0F, 0.0F);
	if (motionState == kHumanMotionWalk)
	{
		WalkStep(&force);
	}

	ApplyForce(force);
	GameCharacterController::Move();
	animation.Animate();
}

void HumanController::Travel(void)
{
	GameCharacterController::Travel();
	Node *node = GetTargetNode();
	if ((humanFlags & kHumanSeated) && (node))
	{
		node->SetNodePosition(Point3D(0.0F, 0.0F, 0.0F));
		node->Invalidate();
		UpdateNameHint();
		return;
	}

	TravelAsPerson();
	UpdateNameHint();
}

void HumanController::UpdateNameHint(void)
{
	CharacterHost *host = GetCharacterHost();
	GameWorld *world = GameWorld::Get();
	Node *node = GetTargetNode();
	Player *local = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;

	// A person who shows no name now, or a player who no longer walks, ends the mark: left standing, it would
	// keep every other name off the line and E from reaching anyone.
	if ((!(humanFlags & kHumanShowsName)) || (!world) || (!node) || (!local) || (host->GetCameraMode(local) != kCameraModeWalking))
	{
		if (markedHuman == this)
		{
			ClearNameHint();
		}

		return;
	}

	if (host->DialogueActive())
	{
		return;
	}

	// Measured from the figure, not the camera, which may sit metres behind it; a pane or an open door between
	// does not hide the person, since only the line of the view is followed.
	const Node *figure = host->GetFigureNode(local);
	const Transform4D& camera = world->GetCameraTransform();
	Point3D person = node->GetWorldPosition();
	Vector3D offset = person - ((figure) ? figure->GetWorldPosition() : camera.GetTranslation());
	offset.z = 0.0F;
	// The person's name shows where the view's centre line passes through the body, feet to head, or just over
	// the head: a player looks at a face, and a view tilted a little up still means the person in front.
	float limit = (world->GetCurrentCamera() == world->GetThirdPersonCamera()) ? CharacterMath::kLookReachFromBehind : CharacterMath::kTalkReach;
	float margin = CharacterMath::kLookMargin;
	bool seen = ((personProperty) && (Magnitude(offset) < limit) && (RayMeetsBody(camera.GetTranslation(), camera[2], person, GetColliderRadius() + margin, kHumanHeight + kLookAboveHead)));
	if (seen)
	{
		// The person looked at is the one E talks to, whatever the line shows. As the look begins, the name takes
		// the line from whatever was left on it (a finished line, a tip, a hint), but not from a call under way
		// or a question waiting for its answer; while the look stays, a line that took the name's place keeps it
		// until it ends, and then the name shows again.
		const char *shown = host->GetSubtitle();
		bool show = false;
		if (!markedHuman)
		{
			markedHuman = this;
			humanFlags |= kHumanNameShown;
			show = ((shown[0] == 0) || (!host->SubtitleKept()));
		}
		else if (markedHuman == this)
		{
			show = (shown[0] == 0);
		}

		if (show)
		{
			host->ShowSubtitle(personProperty->GetHumanName(), kWhite);
		}
	}
	else if (markedHuman == this)
	{
		ClearNameHint();
	}
}

void HumanController::ClearNameHint(void)
{
	// Only the name goes: a line that has taken its place (a question on screen, a tip) stays, and a question
	// the name stood in front of comes back.
	CharacterHost *host = GetCharacterHost();
	if ((personProperty) && (Text::CompareText(host->GetSubtitle(), personProperty->GetHumanName())))
	{
		host->RestoreSubtitle();
	}

	humanFlags &= ~kHumanNameShown;
	markedHuman = nullptr;
}

bool WheelchairSeat::SeatPerson(GameCharacterController *chair, GameCharacterController *person)
{
	const Model *model = chair->GetTargetModel();
	Node *mount = (model) ? model->FindNode("mount") : nullptr;
	Node *node = person->GetTargetNode();
	if ((!mount) || (!node))
	{
		return (false);
	}

	person->SetCharacterPosition(mount->GetWorldPosition());
	node->SetNodePosition(Point3D(0.0F, 0.0F, 0.0F));
	mount->AppendSubnode(node);
	node->Invalidate();
	return (true);
}

void WheelchairSeat::UnseatPerson(GameCharacterController *person, const Point3D& point)
{
	person->SetCharacterPosition(point);
	Node *node = person->GetTargetNode();
	World *world = (node) ? node->GetWorld() : nullptr;
	Zone *zone = (world) ? world->FindZone(point) : nullptr;
	if (!zone)
	{
		return;
	}

	node->SetNodePosition(zone->GetInverseWorldTransform() * point);
	zone->AppendSubnode(node);
	node->Invalidate();
}
