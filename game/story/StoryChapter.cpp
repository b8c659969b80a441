#include "story/StoryChapter.h"
#include "story/SubtitleInterface.h"
#include "story/CockpitDisplay.h"

#include "application/GameApplication.h"
#include "application/GameCameras.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameProperties.h"
#include "application/GameWorld.h"
#include "vehicles/BusLift.h"
#include "vehicles/FigureMessages.h"
#include "vehicles/Passenger.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/Wheelchair.h"

#include "core/TimeMgr.h"
#include "devices/InputMgr.h"
#include "devices/MessageMgr.h"
#include "devices/SoundMgr.h"
#include "interface/InterfaceMgr.h"
#include "interface/TextElement.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitiveShapes.h"
#include "world/Marker.h"
#include "world/Source.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace
{
	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);

	// Codes "0001" to "9999" of the node keys; larger counts are not codes.
	constexpr int32 kMaxChapterNodeCount = 9999;

	// The range of a line played from a voice node.
	constexpr float kVoiceNodeRange = 64.0F;

	const Type kWalkingActions[] = {'frwd', 'bkwd', 'left', 'rght', 'jump', 'trun'};

	const Type kBusControls[] =
	{
		'motr', 'lblk', 'rblk', 'warn', 'lamp', 'knee', 'ofdr', 'cfdr', 'obdr', 'cbdr', 'forw', 'back',
		'hand', 'accl', 'brak', 'stlf', 'strh', 'lift', 'lfex', 'lfre', 'lfup', 'lfdn', 'lfeu', 'lfrd'
	};

	// The chapter last made; the flow's chapter is a story chapter only when it is this one.
	Chapter *constructedChapter = nullptr;

	// A walk that comes no nearer its goal by the headway within the time is held up.
	constexpr float kWalkHeadway = 0.05F;
	constexpr float kWalkStallTime = 4.0F;

	// A person stands in a walker's way when the bodies would touch on the way to the goal, less than the gap
	// ahead; the walker stops and waits, and after a while steps round beside the person, as far beyond the
	// touch as the clearance. A way round or a side step is only taken where the body passes free of geometry.
	constexpr float kWayGap = 0.3F;
	constexpr float kWayMargin = 0.05F;
	constexpr float kWaitBeforeStepping = 1.5F;
	constexpr float kStepRoundClearance = 0.3F;
	constexpr float kSideStep = 0.8F;
	constexpr float kSweepInset = 0.02F;

	// The places round someone (or something) in the way that are tried, on rings this much wider each; a way on
	// from one that meets geometry (above a kerb's height, which the walk steps up) costs as much as this many
	// metres more.
	constexpr int32 kStepRoundPlaces = 8;
	constexpr int32 kStepRoundRings = 2;
	constexpr float kStepRoundRingWidth = 0.5F;
	constexpr float kStepAbove = 0.35F;
	constexpr float kBlockedWayCost = 3.0F;
	constexpr float kPersonAgainCost = 1.5F;

	// A body a metre above or below is on another floor.
	constexpr float kSameLevel = 1.0F;

	// How much of a figure, and of a place, the player's camera must not see before a figure is put somewhere.
	constexpr float kSightHeight = 0.9F;
	constexpr float kSightRadius = 1.0F;

	// The distance of two points across the ground.
	float Across(const Point3D& a, const Point3D& b)
	{
		return (std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)));
	}

	// The least distance across the ground from the point to the straight way from the one end to the other.
	float AcrossToWay(const Point3D& point, const Point3D& from, const Point3D& to)
	{
		float wx = to.x - from.x;
		float wy = to.y - from.y;
		float vx = point.x - from.x;
		float vy = point.y - from.y;
		float w2 = wx * wx + wy * wy;
		float t = (w2 > 0.0F) ? std::fmin(std::fmax((vx * wx + vy * wy) / w2, 0.0F), 1.0F) : 0.0F;
		float dx = vx - wx * t;
		float dy = vy - wy * t;
		return (std::sqrt(dx * dx + dy * dy));
	}

	// Seconds of game time of this frame.
	float FrameSeconds(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() * 0.001F : 0.0F);
	}

	bool Missing(const char *text)
	{
		return ((!text) || (Text::CompareText(text, "<missing>")));
	}

	// The first node of the subtree, the root included, depth first, that has the name.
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

	// The position messages carry directions as points.
	Point3D AsPoint(const Vector3D& v)
	{
		return (Point3D(v.x, v.y, v.z));
	}

	float NodeAzimuth(const Node *node)
	{
		const Vector3D& axis = node->GetWorldTransform()[0];
		return (std::atan2(axis.y, axis.x));
	}

	void SendToAll(const Message& message)
	{
		if (TheMessageMgr)
		{
			TheMessageMgr->SendMessageAll(message, true);
		}
	}

	// The person's name property: on the model node or, as the person reads it, on its first geometry.
	HumanProperty *FindHumanProperty(Node *model)
	{
		HumanProperty *property = static_cast<HumanProperty *>(model->GetProperty('humn'));
		for (Node *node = model; (node) && (!property); node = model->GetNextNode(node))
		{
			if (node->GetNodeType() == 'GEOM')
			{
				property = static_cast<HumanProperty *>(node->GetProperty('humn'));
				break;
			}
		}

		return (property);
	}

	// The sound source a line of a voice node plays: the node's first subnode.
	OmniSource *GetVoiceSource(const ChapterNode *voiceNode)
	{
		Node *node = voiceNode->GetNode();
		Node *source = (node) ? node->GetFirstSubnode() : nullptr;
		return (((source) && (source->GetNodeType() == kNodeSource)) ? static_cast<OmniSource *>(source) : nullptr);
	}

	void SetActionLock(Type code, bool lock)
	{
		Action *action = (TheInputMgr) ? TheInputMgr->FindAction(code) : nullptr;
		if (action)
		{
			uint32 flags = action->GetActionFlags();
			action->SetActionFlags((lock) ? (flags | kActionLocked) : (flags & ~kActionLocked));
		}
	}

	// A spoken line's subtitle stays a moment after its voice so that a reader finishes it; the next line or
	// text takes its place at once.
	void LingerSubtitle(const char *text)
	{
		if (TheGameApplication)
		{
			float seconds = float(Text::GetTextLength(text)) * 0.04F;
			TheGameApplication->LingerSubtitle(std::fmin(std::fmax(seconds, 1.5F), 3.0F));
		}
	}

	bool AnswerKeysBound(void)
	{
		for (Type type : {Type('iyes'), Type('inon')})
		{
			Action *action = (TheInputMgr) ? TheInputMgr->FindAction(type) : nullptr;
			if ((!action) || (!TheInputMgr->GetActionControl(action, 1)))
			{
				return (false);
			}
		}

		return (true);
	}

	void ClearSubtitle(void)
	{
		if (TheGameApplication)
		{
			TheGameApplication->ShowSubtitle(nullptr, -1.0F, 0.0F, 0.0F);
			TheGameApplication->SetSubtitleColor(kWhite);
		}
	}

	// How near the player comes to a way marker's place (its box on the ground) to have reached it.
	constexpr float kWayReach = 3.0F;
	constexpr float kWayReachHeight = 5.0F;


	bool Enabled(const Node *node)
	{
		return (!(node->GetNodeFlags() & Node::kNodeDisabled));
	}

	// The place of a way marker: the box of the node that holds the marker's look ("wayMarker").
	const BoxGeometryObject *WayMarkerPlace(const Node *node)
	{
		if ((node->GetNodeType() != kNodeGeometry) || (static_cast<const Geometry *>(node)->GetGeometryType() != kGeometryPrimitive))
		{
			return (nullptr);
		}

		const PrimitiveGeometry *primitive = static_cast<const PrimitiveGeometry *>(node);
		if (primitive->GetPrimitiveType() != kPrimitiveBox)
		{
			return (nullptr);
		}

		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			const char *name = subnode->GetNodeName();
			if ((name) && (Text::CompareText(name, "wayMarker")))
			{
				return (static_cast<const BoxGeometryObject *>(primitive->GetPrimitiveObject()));
			}
		}

		return (nullptr);
	}

	// The point's distance from the marker's box seen from above, and its height over the box's base.
	float WayMarkerDistance(const Node *node, const BoxGeometryObject *box, const Point3D& point, float *height = nullptr)
	{
		Point3D p = node->GetInverseWorldTransform() * point;
		Vector3D size = box->GetBoxSize();
		float dx = std::fmax(std::fmax(-p.x, p.x - size.x), 0.0F);
		float dy = std::fmax(std::fmax(-p.y, p.y - size.y), 0.0F);
		if (height)
		{
			*height = p.z;
		}

		return (std::sqrt(dx * dx + dy * dy));
	}

	// A marker's caption on the message panel, when it has one: whole from the chapter's table, else the
	// node's own.
	void ShowMarkerCaption(const ChapterNode *entry)
	{
		const char *text = entry->GetCaptionText();
		if (!text)
		{
			const CaptionProperty *caption = static_cast<const CaptionProperty *>(entry->GetNode()->GetProperty('capt'));
			text = (caption) ? caption->GetCaptionText() : nullptr;
		}

		if ((text) && (text[0] != 0) && (TheSubtitleInterface))
		{
			TheSubtitleInterface->AddText(text);
		}
	}

	// Whether the point lies within reach of the marker's box, seen from above.
	bool WayMarkerReached(const Node *node, const BoxGeometryObject *box, const Point3D& point)
	{
		float height = 0.0F;
		return ((WayMarkerDistance(node, box, point, &height) <= kWayReach) && (std::fabs(height) < kWayReachHeight));
	}

	// Shows or hides a marker, touching the node only when that changes.
	void SetNodeShown(Node *node, bool shown)
	{
		if ((node) && (shown != Enabled(node)))
		{
			if (shown)
			{
				node->Enable();
			}
			else
			{
				node->Disable();
			}
		}
	}
}

ChapterNode::ChapterNode(Node *node, Chapter *chapter) : nodeLink(node), owningChapter(chapter)
{
}

StoryAction::StoryAction(Type type) : actionType(type)
{
}

StoryAction *StoryAction::NewMove(const Point3D& point, Node *node)
{
	StoryAction *action = new StoryAction('MOVE');
	action->targetPoint = point;
	action->targetNode.SetTarget(node);
	return (action);
}

StoryAction *StoryAction::NewTurn(float azimuth)
{
	StoryAction *action = new StoryAction('TURN');
	action->actionValue = azimuth;
	return (action);
}

StoryAction *StoryAction::NewTurnToNode(ChapterNode *node)
{
	StoryAction *action = new StoryAction('TUTO');
	action->faceNode = node;
	return (action);
}

StoryAction *StoryAction::NewWait(float seconds)
{
	StoryAction *action = new StoryAction('DELA');
	action->actionValue = seconds;
	return (action);
}

DialogueLine::DialogueLine(const char *voice, const char *subtitle, float delay, int32 speaker, int32 motion, bool keep) : voiceName(voice), subtitleText(subtitle), delayTime(delay), speakerIndex(speaker), speakerMotion(motion), keepSubtitle(keep)
{
}

StoryActor::StoryActor(Chapter *chapter, const char *name, const char *folder) : actorName(name), modelFolder(folder), owningChapter(chapter), subtitleColor(1.0F, 0.75F, 0.0F, 1.0F)
{
}

StoryActor::~StoryActor()
{
	Despawn();
}

StoryCharacterController *StoryActor::GetCharacter(void) const
{
	return ((characterNode.GetTarget()) ? character : nullptr);
}

WheelchairController *StoryActor::GetChair(void) const
{
	if ((!GetCharacter()) || (!chairNode.GetTarget()))
	{
		return (nullptr);
	}

	GameCharacterController *chair = character->GetWheelchair();
	return (((chair) && (chair->GetControllerType() == kControllerWheelchair)) ? static_cast<WheelchairController *>(chair) : nullptr);
}

bool StoryActor::StandsStill(void) const
{
	const WheelchairController *chair = GetChair();
	if (chair)
	{
		return (chair->GetMotionMode() == kWheelchairAtRest);
	}

	return (character->GetMotionState() == kHumanMotionIdle);
}

void StoryActor::SendOrder(const ControllerMessage& message) const
{
	SendToAll(message);
}

void StoryActor::SendTurn(float azimuth)
{
	const WheelchairController *chair = GetChair();
	if (chair)
	{
		SendOrder(FloatValueMessage(kWheelchairMessageTurn, chair->GetControllerIndex(), azimuth));
	}
	else
	{
		SendOrder(FloatValueMessage(kHumanMessageTurn, character->GetControllerIndex(), azimuth));
	}

	actorState = kActorTurning;
}

void StoryActor::Update(void)
{
	if (!GetCharacter())
	{
		return;
	}

	if ((actorState != kActorIdle) && (StandsStill()))
	{
		actorState = kActorIdle;
	}

	bool interacted = (interactionPending == 1);
	interactionPending = 0;
	if (interacted)
	{
		actorState = kActorAddressed;
		if ((!owningChapter->GetQuestionPending()) && (interactionProc))
		{
			(*interactionProc)(this, interactionCookie);
		}
	}

	// A done action leaves the queue before its completion runs, which may queue more or despawn the actor.
	StoryAction *action = actionQueue.First();
	while ((action) && (action->GetActionState() == kStoryActionDone))
	{
		actionQueue.Remove(action);
		action->CallCompletionProc();
		delete action;
		action = actionQueue.First();
	}

	if ((!action) || (!GetCharacter()))
	{
		return;
	}

	Type type = action->GetActionType();
	int32 state = action->GetActionState();
	if (type == 'DELA')
	{
		float rest = action->GetActionValue() - FrameSeconds();
		action->SetActionValue(rest);
		action->SetActionState((rest > 0.0F) ? kStoryActionRunning : kStoryActionDone);
		return;
	}

	if ((type != 'MOVE') && (type != 'TURN') && (type != 'TUTO'))
	{
		return;
	}

	if (state == kStoryActionRunning)
	{
		if ((type == 'MOVE') ? WatchWalk(action) : (actorState == kActorIdle))
		{
			action->SetActionState(kStoryActionDone);
		}

		return;
	}

	if (state != kStoryActionQueued)
	{
		return;
	}

	if (type == 'MOVE')
	{
		WheelchairController *chair = GetChair();
		if (chair)
		{
			chair->RollTo(action->GetTargetPoint(), action->GetTargetNode());
		}
		else
		{
			character->WalkTo(action->GetTargetPoint(), action->GetTargetNode());
		}

		actorState = kActorMoving;
		walkClosest = 1.0e9F;
		walkStalled = 0.0F;
		walkWay = kWalkOn;
		walkWaited = 0.0F;
	}
	else if (type == 'TURN')
	{
		SendTurn(action->GetActionValue());
	}
	else
	{
		// A node that is gone has no direction to turn to.
		const ChapterNode *face = action->GetFaceNode();
		Node *node = (face) ? face->GetNode() : nullptr;
		if (!node)
		{
			action->SetActionState(kStoryActionDone);
			return;
		}

		Vector3D d = node->GetWorldPosition() - GetPosition();
		SendTurn(std::atan2(d.y, d.x));
	}

	action->SetActionState(kStoryActionRunning);
}

GameCharacterController *StoryActor::GetBody(void) const
{
	WheelchairController *chair = GetChair();
	return ((chair) ? static_cast<GameCharacterController *>(chair) : GetCharacter());
}

void StoryActor::SendWalk(const Point3D& point, Node *node)
{
	WheelchairController *chair = GetChair();
	if (chair)
	{
		chair->RollTo(point, node);
	}
	else
	{
		character->WalkTo(point, node);
	}

	actorState = kActorMoving;
}

void StoryActor::Halt(void)
{
	const WheelchairController *chair = GetChair();
	if (chair)
	{
		SendOrder(PositionMessage(kWheelchairMessageStop, chair->GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
	}
	else
	{
		SendOrder(PositionMessage(kHumanMessageStop, character->GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
	}
}

const CharacterController *StoryActor::FindPersonInWay(const Point3D& goal, Point3D *where) const
{
	const GameCharacterController *body = GetBody();
	const Node *node = body->GetTargetNode();
	World *world = (node) ? node->GetWorld() : nullptr;
	if (!world)
	{
		return (nullptr);
	}

	Point3D here = node->GetWorldPosition();
	Vector3D way(goal.x - here.x, goal.y - here.y, 0.0F);
	float length = Magnitude(way);
	if (!(length > 0.001F))
	{
		return (nullptr);
	}

	way /= length;
	const CharacterController *nearest = nullptr;
	float nearestAlong = 1.0e9F;
	const Controller *rider = GetCharacter();
	for (Collider *collider = world->GetColliderList()->First(); collider; collider = collider->GetNextCollider())
	{
		// The player's figure as well as the people: neither is walked through. A carried figure (seated, on the
		// lift, in a wheelchair) is where its carrier is.
		uint32 kind = collider->GetCollisionKind();
		if ((collider == body) || (collider == rider) || (!(kind & kCollisionCharacter)) || (!(kind & (kCollisionPerson | kCollisionPlayerFigure))) || (collider->GetCollisionExclusionMask() == kCarriedExclusion))
		{
			continue;
		}

		const Node *other = collider->GetTargetNode();
		if (!other)
		{
			continue;
		}

		Point3D there = other->GetWorldPosition();
		Vector3D v(there.x - here.x, there.y - here.y, 0.0F);
		float along = Dot(v, way);
		float reach = body->GetColliderRadius() + static_cast<const CharacterController *>(collider)->GetColliderRadius();
		if ((!(along > 0.0F)) || (along > length + reach) || (std::fabs(there.z - here.z) > kSameLevel))
		{
			continue;
		}

		if ((Magnitude(v - way * along) < reach + kWayMargin) && (Magnitude(v) - reach < kWayGap) && (along < nearestAlong))
		{
			nearest = static_cast<const CharacterController *>(collider);
			nearestAlong = along;
			*where = there;
		}
	}

	return (nearest);
}

bool StoryActor::WayIsFree(const Point3D& from, const Point3D& to, float above) const
{
	const GameCharacterController *body = GetBody();
	const Node *node = body->GetTargetNode();
	const World *world = (node) ? node->GetWorld() : nullptr;
	if (!world)
	{
		return (false);
	}

	float radius = body->GetColliderRadius();
	Point3D bottom(from.x, from.y, from.z + radius + above);
	Vector3D move(to.x - from.x, to.y - from.y, 0.0F);
	CollisionData data;
	return ((SquaredMagnitude(move) > 0.0F) && (!world->DetectCapsuleCollision(bottom, body->GetColliderAxis(), radius - kSweepInset, move, body->GetCollisionKind(), &data, node)));
}

bool StoryActor::StepRound(const Point3D& goal, const CharacterController *person, const Point3D& personPosition)
{
	// The places round the person (or, without one, a side step or a step back to either side) that the body
	// reaches straight and free; of those, the one on the shortest way to the goal, better one from where the way
	// on is free as well.
	Point3D here = GetPosition();
	Vector3D way(goal.x - here.x, goal.y - here.y, 0.0F);
	float length = Magnitude(way);
	if (!(length > 0.001F))
	{
		return (false);
	}

	way /= length;
	Point3D centre = (person) ? personPosition : here;
	float reach = (person) ? GetBody()->GetColliderRadius() + person->GetColliderRadius() : 0.0F;
	float bestCost = 1.0e9F;
	Point3D best;
	for (int32 ring = 0; ring < ((person) ? kStepRoundRings : 1); ring++)
	{
		float distance = (person) ? reach + kStepRoundClearance + kStepRoundRingWidth * float(ring) : kSideStep;
		for (int32 a = 0; a < kStepRoundPlaces; a++)
		{
			float angle = K::two_pi * float(a) / float(kStepRoundPlaces);
			float c = std::cos(angle);
			float s = std::sin(angle);
			Vector3D offset((way.x * c - way.y * s) * distance, (way.x * s + way.y * c) * distance, 0.0F);
			if ((!person) && (Dot(offset, way) > 0.0F))
			{
				// Ahead is where the walk was held.
				continue;
			}

			// The way to a place round a person must not go through them.
			Point3D point(centre.x + offset.x, centre.y + offset.y, here.z);
			Point3D other;
			if ((person) && (AcrossToWay(personPosition, here, point) < reach))
			{
				continue;
			}

			if ((!WayIsFree(here, point, 0.0F)) || (FindPersonInWay(point, &other)))
			{
				continue;
			}

			float cost = Across(here, point) + Across(point, goal);
			if (!WayIsFree(point, goal, kStepAbove))
			{
				cost += kBlockedWayCost;
			}

			// From a place where the way on still meets the person, the walk is held by them again and goes round
			// once more: dearer than a place that passes them, cheaper than a way that meets geometry.
			if ((person) && (AcrossToWay(personPosition, point, goal) < reach))
			{
				cost += kPersonAgainCost;
			}

			if (cost < bestCost)
			{
				bestCost = cost;
				best = point;
			}
		}
	}

	if (bestCost >= 1.0e9F)
	{
		return (false);
	}

	SendWalk(best, nullptr);
	walkDetour = best;
	walkWay = kWalkRound;
	walkClosest = 1.0e9F;
	walkStalled = 0.0F;
	return (true);
}

bool StoryActor::InPlayersSight(const Point3D& point)
{
	const World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	const FrustumCamera *camera = (world) ? world->GetCamera() : nullptr;
	return ((camera) && (camera->SphereVisible(point + Vector3D(0.0F, 0.0F, kSightHeight), kSightRadius)));
}

bool StoryActor::WatchWalk(const StoryAction *action)
{
	Node *node = action->GetTargetNode();
	Point3D goal = (node) ? node->GetWorldPosition() : action->GetTargetPoint();
	Point3D here = GetPosition();
	Point3D person;
	const CharacterController *inWay = FindPersonInWay((walkWay == kWalkRound) ? walkDetour : goal, &person);

	if (walkWay == kWalkWaiting)
	{
		// Stopped before someone in the way: on once the way is clear; beside the goal when the other stands on
		// it; round them after a while, when there is room.
		if (!inWay)
		{
			SendWalk(action->GetTargetPoint(), node);
			walkWay = kWalkOn;
			walkClosest = 1.0e9F;
			walkStalled = 0.0F;
			return (false);
		}

		float reach = GetBody()->GetColliderRadius() + inWay->GetColliderRadius();
		if (Across(person, goal) < reach + kWayMargin)
		{
			return (true);
		}

		walkWaited += FrameSeconds();
		if ((walkWaited >= kWaitBeforeStepping) && (!StepRound(goal, inWay, person)))
		{
			// No room to pass: wait on, and look again in a second.
			walkWaited = kWaitBeforeStepping - 1.0F;
		}

		return (false);
	}

	if (inWay)
	{
		Halt();
		walkWay = kWalkWaiting;
		walkWaited = 0.0F;
		return (false);
	}

	if (actorState == kActorIdle)
	{
		// The body stands: at the goal, or at the end of a step round, from where the walk goes on.
		if (walkWay != kWalkRound)
		{
			return (true);
		}

		SendWalk(action->GetTargetPoint(), node);
		walkWay = kWalkOn;
		walkClosest = 1.0e9F;
		walkStalled = 0.0F;
		return (false);
	}

	Point3D aim = (walkWay == kWalkRound) ? walkDetour : goal;
	float left = Across(aim, here);
	if (left < walkClosest - kWalkHeadway)
	{
		walkClosest = left;
		walkStalled = 0.0F;
		return (false);
	}

	walkStalled += FrameSeconds();
	if (walkStalled < kWalkStallTime)
	{
		return (false);
	}

	// Held by something that is no person (a wall, a shut door, a step the body cannot take). Out of the player's
	// sight, at the goal as well, the actor finds its way there at last; in sight it steps aside and tries again.
	walkStalled = 0.0F;
	walkClosest = 1.0e9F;
	if ((!InPlayersSight(here)) && (!InPlayersSight(goal)))
	{
		SetPosition(goal);
		if (walkWay == kWalkRound)
		{
			SendWalk(action->GetTargetPoint(), node);
			walkWay = kWalkOn;
		}

		return (false);
	}

	if (walkWay == kWalkRound)
	{
		SendWalk(action->GetTargetPoint(), node);
		walkWay = kWalkOn;
		return (false);
	}

	StepRound(goal, nullptr, here);
	return (false);
}

void StoryActor::Spawn(const ChapterNode *chapterNode, bool inWheelchair)
{
	Node *node = (chapterNode) ? chapterNode->GetNode() : nullptr;
	if ((GetCharacter()) || (!node))
	{
		return;
	}

	String<kMaxModelFolderLength + 8> modelName(modelFolder);
	modelName += "model";
	Point3D position = node->GetWorldPosition();
	float azimuth = NodeAzimuth(node);

	WheelchairController *chair = (inWheelchair) ? WheelchairController::Spawn(position, azimuth) : nullptr;
	if ((inWheelchair) && (!chair))
	{
		return;
	}

	StoryCharacterController *spawned = StoryCharacterController::Spawn(modelName, modelFolder, position, azimuth, chair);
	if (!spawned)
	{
		if (chair)
		{
			delete chair->GetTargetNode();
		}

		return;
	}

	character = spawned;
	characterNode.SetTarget(spawned->GetTargetNode());
	chairNode.SetTarget((chair) ? chair->GetTargetNode() : nullptr);

	if (chair)
	{
		SendOrder(PositionMessage(kHumanMessageChairOn, spawned->GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
	}

	HumanProperty *property = FindHumanProperty(spawned->GetTargetNode());
	if (property)
	{
		property->SetHumanName(actorName);
	}

	actorState = kActorIdle;
}

void StoryActor::Despawn(void)
{
	// The character may ride on its wheelchair's node: it goes first, and the links see what is left.
	delete static_cast<Node *>(characterNode.GetTarget());
	delete static_cast<Node *>(chairNode.GetTarget());

	character = nullptr;
	actorState = kActorNotSpawned;
	vehiclePlace = kActorOutside;
	actionQueue.Purge();
}

void StoryActor::Queue(StoryAction *action)
{
	actionQueue.Append(action);
}

void StoryActor::MoveTo(const Point3D& point)
{
	if (GetCharacter())
	{
		Queue(StoryAction::NewMove(point, nullptr));
	}
}

void StoryActor::MoveToNode(const ChapterNode *node)
{
	Node *target = (node) ? node->GetNode() : nullptr;
	if ((GetCharacter()) && (target))
	{
		Queue(StoryAction::NewMove(target->GetWorldPosition(), target));
	}
}

void StoryActor::TurnTo(float azimuth)
{
	if (GetCharacter())
	{
		Queue(StoryAction::NewTurn(azimuth));
	}
}

void StoryActor::TurnToward(const Vector3D& direction)
{
	if (GetCharacter())
	{
		Queue(StoryAction::NewTurn(std::atan2(direction.y, direction.x)));
	}
}

void StoryActor::TurnToNode(ChapterNode *node)
{
	if (GetCharacter())
	{
		Queue(StoryAction::NewTurnToNode(node));
	}
}

void StoryActor::Wait(float seconds)
{
	if (GetCharacter())
	{
		Queue(StoryAction::NewWait(seconds));
	}
}

void StoryActor::SetLastActionDoneProc(StoryAction::CompletionProc *proc, void *cookie)
{
	StoryAction *action = actionQueue.Last();
	if (action)
	{
		action->SetCompletionProc(proc, cookie);
	}
}

Point3D StoryActor::GetPosition(void) const
{
	const Node *node = static_cast<const Node *>((chairNode.GetTarget()) ? chairNode.GetTarget() : characterNode.GetTarget());
	return ((node) ? node->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F));
}

void StoryActor::SetPosition(const Point3D& point)
{
	if (!GetCharacter())
	{
		return;
	}

	WheelchairController *chair = GetChair();
	if (chair)
	{
		chair->SetCharacterPosition(point);
	}
	else
	{
		character->SetCharacterPosition(point);
	}
}

float StoryActor::GetAzimuth(void) const
{
	if (!GetCharacter())
	{
		return (0.0F);
	}

	const WheelchairController *chair = GetChair();
	return ((chair) ? chair->GetHeading() : character->GetHeading());
}

void StoryActor::SetAzimuth(const Vector3D& direction)
{
	if (!GetCharacter())
	{
		return;
	}

	float azimuth = std::atan2(direction.y, direction.x);
	WheelchairController *chair = GetChair();
	if (chair)
	{
		chair->SetHeading(azimuth);
	}
	else
	{
		character->SetHeading(azimuth);
	}
}

void StoryActor::Board(const Vector3D& direction, const Controller *controller, const char *seatName)
{
	if ((!GetCharacter()) || (!controller))
	{
		return;
	}

	const WheelchairController *chair = GetChair();
	Type type = controller->GetControllerType();
	if (type == kControllerLift)
	{
		if (chair)
		{
			SendOrder(PositionMessage(kWheelchairMessageLiftOn, chair->GetControllerIndex(), AsPoint(direction)));
		}
		else
		{
			SendOrder(PositionMessage(kHumanMessageLiftOn, character->GetControllerIndex(), AsPoint(direction)));
		}

		vehiclePlace = kActorOnLift;
	}
	else if (type == kControllerPlayerBus)
	{
		if (chair)
		{
			SendOrder(SeatMessage(kWheelchairMessageSeatOn, chair->GetControllerIndex(), seatName, direction));
		}
		else
		{
			SendOrder(SeatMessage(kHumanMessageSit, character->GetControllerIndex(), seatName, direction));
		}

		vehiclePlace = kActorSeated;
	}
}

void StoryActor::Leave(void)
{
	if ((!GetCharacter()) || (vehiclePlace == kActorOutside))
	{
		return;
	}

	const WheelchairController *chair = GetChair();
	const Vector3D zero(0.0F, 0.0F, 0.0F);
	if (vehiclePlace == kActorSeated)
	{
		if (chair)
		{
			SendOrder(SeatMessage(kWheelchairMessageSeatOff, chair->GetControllerIndex(), "", zero));
		}
		else
		{
			SendOrder(SeatMessage(kHumanMessageStand, character->GetControllerIndex(), "", zero));
		}
	}
	else if (chair)
	{
		SendOrder(PositionMessage(kWheelchairMessageLiftOff, chair->GetControllerIndex(), AsPoint(zero)));
	}
	else
	{
		SendOrder(PositionMessage(kHumanMessageLiftOff, character->GetControllerIndex(), AsPoint(zero)));
	}

	vehiclePlace = kActorOutside;
}

void StoryActor::AddLine(const char *voiceName, const char *subtitleText, float delay, bool keepSubtitle, int32 speakerMotion)
{
	owningChapter->AddLine(voiceName, subtitleText, delay, owningChapter->GetActorIndex(this), speakerMotion, keepSubtitle);
}

Chapter::Chapter(const char *tableName, const char *title, int32 chapterNumber) : stringTable(tableName), chapterTitle(title), sceneIndex(chapterNumber)
{
	ReadNodeGroup();

	// The chapter starts the game with the settings it was chosen with.
	if (TheGameApplication)
	{
		GameStartInfo info = TheGameApplication->GetStartSettings();
		TheGameApplication->SetStartSettings(info);
	}

	constructedChapter = this;
}

Chapter::~Chapter()
{
	if (constructedChapter == this)
	{
		constructedChapter = nullptr;
	}

	Node *group = FindGroupNode();
	if (group)
	{
		group->Disable();
	}

	// A game that ends while a line plays leaves the tip key free for the next.
	if (!dialogueQueue.Empty())
	{
		UnlockAction('tips');
	}

	dialogueQueue.Purge();
	actorList.Purge();
	nodeList.Purge();

	UnlockWalkingActions();
	UnlockBusActions();
}

Node *Chapter::FindGroupNode(void) const
{
	GameWorld *world = GameWorld::Get();
	Node *marker = (world) ? world->GetStoryLocator() : nullptr;
	const char *name = GetString(StringID('NODE'));
	if ((!marker) || (Missing(name)))
	{
		return (nullptr);
	}

	return (FindNamedNode(marker, name));
}

void Chapter::ReadNodeGroup(void)
{
	Node *group = FindGroupNode();
	if (!group)
	{
		return;
	}

	group->Enable();

	const char *countText = GetString(StringID('NODE', 'COUN'));
	int32 count = (Missing(countText)) ? 0 : std::min(Text::StringToInteger(countText), kMaxChapterNodeCount);
	for (int32 number = 1; number <= count; number++)
	{
		Type code = GetNodeCode(number);
		const char *name = GetString(StringID('NODE', code));
		if (Missing(name))
		{
			continue;
		}

		String<kMaxNodeNameLength> nodeName(name);
		Node *node = FindNamedNode(group, nodeName);
		if (!node)
		{
			continue;
		}

		ChapterNode *entry = new ChapterNode(node, this);
		nodeList.Append(entry);

		const char *disable = GetString(StringID('NODE', code, 'IDIS'));
		if ((!Missing(disable)) && (Text::StringToInteger(disable) != 0))
		{
			node->Disable();
		}

		const char *caption = GetString(StringID('NODE', code, 'CAPT'));
		CaptionProperty *property = static_cast<CaptionProperty *>(node->GetProperty('capt'));
		if ((!Missing(caption)) && (property))
		{
			property->SetCaptionText(caption);
			entry->SetCaptionText(caption);
		}
	}
}

void Chapter::Update(void)
{
	for (StoryActor *actor = actorList.First(); actor;)
	{
		StoryActor *next = actor->Next();
		if (actor->GetActorState() != kActorNotSpawned)
		{
			actor->Update();
		}

		actor = next;
	}

	RunDialogue();

	if ((questionPending) && (answerProc) && (answer != 0))
	{
		questionPending = false;
		(*answerProc)(this);
		answer = 0;
	}

	Action *action = GetAwaitedAction();
	if ((action) && (!(storyFlags & kStoryDialogue)) && (action->GetPressCount() > 0))
	{
		Type code = action->GetActionType();
		awaitedAction.SetTarget(nullptr);
		if (actionProc)
		{
			(*actionProc)(this, code);
		}
	}
}

void Chapter::Start(void)
{
}

void Chapter::SetRearDoorOpen(int32)
{
}

void Chapter::Tick(void)
{
	if ((!TheMessageMgr) || (!TheMessageMgr->GetLocalPlayer()))
	{
		return;
	}

	if (storyFlags & kStoryFinished)
	{
		CallCompletionProc();
		return;
	}

	const GameWorld *world = GameWorld::Get();
	int32 fade = (world) ? world->GetScreenFade()->GetFadeResult() : ScreenFade::kFadeNone;
	storyFlags &= ~(kStoryFadedIn | kStoryFadedOut);
	if (fade == ScreenFade::kFadeIn)
	{
		storyFlags |= kStoryFadedIn;
	}
	else if (fade == ScreenFade::kFadeOut)
	{
		storyFlags |= kStoryFadedOut;
	}

	if (delayTime == 0.0F)
	{
		Update();
	}
	else
	{
		delayTime -= FrameSeconds();
		if (delayTime <= 0.0F)
		{
			delayTime = 0.0F;
		}
	}

	if (!(storyFlags & kStoryFinished))
	{
		ShowTheWay();
		ShowReachedCaption();
	}
}

void Chapter::ShowTheWay(void)
{
	// A place may have more than one entry (its way from different starts): it stands while any of them shows it.
	constexpr int32 kMaxWays = 32;
	bool placeShown[kMaxWays];
	int32 count = (wayCount < kMaxWays) ? wayCount : kMaxWays;
	for (int32 a = 0; a < count; a++)
	{
		const ChapterWay& way = wayTable[a];
		bool shown = false;
		for (int32 state : way.storyStates)
		{
			if (state == 0)
			{
				break;
			}

			shown |= (state == storyState);
		}

		if (way.turnNames)
		{
			if (shown)
			{
				// The place's own marker waits until the last turn has been reached.
				shown = !ShowTurns(way);
			}
			else
			{
				// Shown again later (a lesson tried again), the way starts at its first turn.
				if (turnWay == &way)
				{
					turnWay = nullptr;
				}

				for (const char *const *name = way.turnNames; *name; name++)
				{
					const ChapterNode *turn = FindNode(*name);
					SetNodeShown((turn) ? turn->GetNode() : nullptr, false);
				}
			}
		}

		placeShown[a] = shown;
	}

	for (int32 a = 0; a < count; a++)
	{
		bool shown = false;
		for (int32 b = 0; b < count; b++)
		{
			shown |= ((placeShown[b]) && (Text::CompareText(wayTable[b].nodeName, wayTable[a].nodeName)));
		}

		const ChapterNode *entry = FindNode(wayTable[a].nodeName);
		SetNodeShown((entry) ? entry->GetNode() : nullptr, shown);
	}
}

bool Chapter::ShowTurns(const ChapterWay& way)
{
	const Node *body = GetPlayerBodyNode();
	const ChapterNode *placeEntry = FindNode(way.nodeName);
	Node *place = (placeEntry) ? placeEntry->GetNode() : nullptr;
	const BoxGeometryObject *placeBox = (place) ? WayMarkerPlace(place) : nullptr;
	if ((!body) || (!placeBox))
	{
		return (false);
	}

	Point3D position = body->GetWorldPosition();
	if (turnWay != &way)
	{
		turnWay = &way;
		nextTurn = 0;
	}

	// At the place itself, whichever way the player came, no turn is left.
	if ((turnsPassed) || (WayMarkerReached(place, placeBox, position)))
	{
		while (way.turnNames[nextTurn])
		{
			nextTurn++;
		}

		turnsPassed = false;
	}

	// Reaching a turn, or one further on (the player found a way of their own), leaves those before it behind;
	// a turn missing from the world is passed over.
	for (int32 a = nextTurn; way.turnNames[a]; a++)
	{
		const ChapterNode *entry = FindNode(way.turnNames[a]);
		Node *node = (entry) ? entry->GetNode() : nullptr;
		const BoxGeometryObject *box = (node) ? WayMarkerPlace(node) : nullptr;
		if (!box)
		{
			nextTurn += (a == nextTurn);
			continue;
		}

		if (WayMarkerReached(node, box, position))
		{
			// Its caption says where to go from here.
			ShowMarkerCaption(entry);

			nextTurn = a + 1;
		}
	}

	for (int32 a = 0; way.turnNames[a]; a++)
	{
		const ChapterNode *entry = FindNode(way.turnNames[a]);
		SetNodeShown((entry) ? entry->GetNode() : nullptr, (a == nextTurn));
	}

	return (way.turnNames[nextTurn] != nullptr);
}

const Node *Chapter::GetPlayerBodyNode(void) const
{
	// The player is where the walking figure is, or, driving, where the vehicle is.
	const GamePlayer *player = GamePlayer::GetLocal();
	const Controller *body = ((player) && (player->GetCameraMode() == kCameraModeWalking)) ? GetPlayerCharacter() : GetPlayerVehicle();
	return ((body) ? body->GetTargetNode() : nullptr);
}

void Chapter::ShowReachedCaption(void)
{
	const Node *bodyNode = GetPlayerBodyNode();
	const ChapterNode *reached = nullptr;
	if (bodyNode)
	{
		Point3D position = bodyNode->GetWorldPosition();
		for (const ChapterNode *entry = nodeList.First(); (entry) && (!reached); entry = entry->Next())
		{
			Node *node = entry->GetNode();
			const BoxGeometryObject *box = ((node) && (Enabled(node))) ? WayMarkerPlace(node) : nullptr;
			if ((box) && (node->GetProperty('capt')) && (WayMarkerReached(node, box, position)))
			{
				reached = entry;
			}
		}
	}

	// Told once on the message panel as the player arrives, so that the subtitle line stays free for the
	// dialogue and for what the player looks at (a person's name, a thing's caption).
	Node *reachedNode = (reached) ? reached->GetNode() : nullptr;
	if (reachedNode == captionMarker.GetTarget())
	{
		return;
	}

	captionMarker.SetTarget(reachedNode);
	if (reached)
	{
		ShowMarkerCaption(reached);
	}
}

float Chapter::DistanceToPlace(const char *name, const Point3D& point) const
{
	const ChapterNode *entry = FindNode(name);
	const Node *node = (entry) ? entry->GetNode() : nullptr;
	const BoxGeometryObject *box = (node) ? WayMarkerPlace(node) : nullptr;
	if (!box)
	{
		return (-1.0F);
	}

	return (WayMarkerDistance(node, box, point));
}

bool Chapter::FindNearestWayMarker(const Point3D& from, Point3D *place) const
{
	float nearest = -1.0F;
	for (const ChapterNode *entry = nodeList.First(); entry; entry = entry->Next())
	{
		const Node *node = entry->GetNode();
		const BoxGeometryObject *box = ((node) && (Enabled(node))) ? WayMarkerPlace(node) : nullptr;
		if (box)
		{
			Point3D middle = node->GetWorldTransform() * Point3D(box->GetBoxSize() * 0.5F);
			float distance = (middle.x - from.x) * (middle.x - from.x) + (middle.y - from.y) * (middle.y - from.y);
			if ((nearest < 0.0F) || (distance < nearest))
			{
				nearest = distance;
				*place = middle;
			}
		}
	}

	return (nearest >= 0.0F);
}

StoryActor *Chapter::GetActor(int32 index) const
{
	StoryActor *actor = actorList.First();
	for (; (actor) && (index > 0); index--)
	{
		actor = actor->Next();
	}

	return ((index == 0) ? actor : nullptr);
}

int32 Chapter::GetActorIndex(const StoryActor *actor) const
{
	int32 index = 0;
	for (const StoryActor *a = actorList.First(); a; a = a->Next(), index++)
	{
		if (a == actor)
		{
			return (index);
		}
	}

	return (-1);
}

void Chapter::RunDialogue(void)
{
	DialogueLine *line = dialogueQueue.First();
	if (!line)
	{
		// Lines taken back emptied the queue: the dialogue ends as it does after its last spoken line.
		if (storyFlags & kStoryDialogue)
		{
			storyFlags &= ~kStoryDialogue;
			UnlockAction('tips');
			if (dialogueDoneProc)
			{
				(*dialogueDoneProc)(this);
			}
		}

		return;
	}

	LockAction('tips');
	storyFlags |= kStoryDialogue;

	if (line->lineState == kLineFinished)
	{
		if (line->keepSubtitle)
		{
			// A question stays on the line until it is answered, with the keys that answer it.
			const StoryActor *speaker = (line->speakerIndex != kPlayerSpeaker) ? GetActor(line->speakerIndex) : nullptr;
			heldSubtitle = line->subtitleText;
			heldSubtitleColor = (speaker) ? speaker->GetSubtitleColor() : kWhite;
			if ((TheGameApplication) && (AnswerKeysBound()))
			{
				const StringTable& strings = TheGameApplication->GetStringTable();
				heldSubtitle += "   ";
				heldSubtitle += GameApplication::FillKeyName(strings.GetString(StringID('DISP', 'HINT', 'ANSY')), 'iyes');
				heldSubtitle += "   ";
				heldSubtitle += GameApplication::FillKeyName(strings.GetString(StringID('DISP', 'HINT', 'ANSN')), 'inon');
				TheGameApplication->ShowSubtitle(heldSubtitle, -1.0F, 0.0F, 0.0F);
				TheGameApplication->SetSubtitleColor(heldSubtitleColor);
			}
		}
		else if (line->skipped)
		{
			// Cut short by the player: the next line or nothing at once.
			ClearSubtitle();
		}
		else
		{
			LingerSubtitle(line->subtitleText);
		}

		delete line;
		line = dialogueQueue.First();
		if (!line)
		{
			UnlockAction('tips');
			storyFlags &= ~kStoryDialogue;
			if (dialogueDoneProc)
			{
				(*dialogueDoneProc)(this);
			}

			return;
		}
	}

	if (line->lineState == kLineWaiting)
	{
		line->delayTime -= FrameSeconds();
		if (line->delayTime > 0.0F)
		{
			return;
		}

		StartLine(line);
	}

	if ((line->lineState == kLineSpeaking) && (line->speakerIndex != kPlayerSpeaker))
	{
		const StoryActor *actor = GetActor(line->speakerIndex);
		const ChapterNode *voiceNode = (actor) ? actor->GetVoiceNode() : nullptr;
		if (voiceNode)
		{
			// A source that is gone has stopped as well.
			OmniSource *source = GetVoiceSource(voiceNode);
			if ((!source) || ((source->GetSourceState() & kSourceStatePlaying) == 0))
			{
				delete source;
				line->lineState = kLineFinished;
			}
		}
	}
}

void Chapter::StartLine(DialogueLine *line)
{
	line->lineState = kLineSpeaking;
	heldSubtitle = "";

	if (line->speakerIndex == kPlayerSpeaker)
	{
		// Without the player's figure no one could speak the line, and the dialogue would stop for good.
		Controller *player = GetPlayerCharacter();
		if (!player)
		{
			line->lineState = kLineFinished;
			return;
		}

		SendToAll(TalkMessage(kPlayerMessageTalk, player->GetControllerIndex(), line->voiceName, line->subtitleText, kWhite, line->speakerMotion));
		return;
	}

	StoryActor *actor = GetActor(line->speakerIndex);
	const ChapterNode *voiceNode = (actor) ? actor->GetVoiceNode() : nullptr;
	Node *node = (voiceNode) ? voiceNode->GetNode() : nullptr;
	if (node)
	{
		CharacterMath::PlayVoice(node, line->voiceName, kVoiceNodeRange);
		if ((line->subtitleText[0] != 0) && (TheGameApplication))
		{
			TheGameApplication->ShowSubtitle(line->subtitleText, -1.0F, 0.0F, 0.0F);
			TheGameApplication->SetSubtitleColor(actor->GetSubtitleColor());
		}

		return;
	}

	StoryCharacterController *character = (actor) ? actor->GetCharacter() : nullptr;
	if (!character)
	{
		line->lineState = kLineFinished;
		return;
	}

	SendToAll(TalkMessage(kHumanMessageTalk, character->GetControllerIndex(), line->voiceName, line->subtitleText, actor->GetSubtitleColor(), line->speakerMotion));
}

Controller *Chapter::GetSpeakingFigure(void) const
{
	const DialogueLine *line = dialogueQueue.First();
	if ((!line) || (line->lineState != kLineSpeaking))
	{
		return (nullptr);
	}

	if (line->speakerIndex == kPlayerSpeaker)
	{
		return (GetPlayerCharacter());
	}

	// A line of a voice node ends with its source, not with a figure's voice.
	const StoryActor *actor = GetActor(line->speakerIndex);
	return (((actor) && (!actor->GetVoiceNode())) ? actor->GetCharacter() : nullptr);
}

void Chapter::FinishSpokenLine(const Controller *speaker)
{
	if ((speaker) && (speaker == GetSpeakingFigure()))
	{
		dialogueQueue.First()->lineState = kLineFinished;
	}
}

void Chapter::SkipDialogueLine(void)
{
	DialogueLine *line = dialogueQueue.First();
	if (!line)
	{
		return;
	}

	line->skipped = true;

	if (line->speakerIndex == kPlayerSpeaker)
	{
		Controller *player = GetPlayerCharacter();
		if (player)
		{
			SendToAll(ControllerMessage(kPlayerMessageStopTalking, player->GetControllerIndex()));
		}

		return;
	}

	StoryActor *actor = GetActor(line->speakerIndex);
	if (!actor)
	{
		return;
	}

	const ChapterNode *voiceNode = actor->GetVoiceNode();
	if (voiceNode)
	{
		delete GetVoiceSource(voiceNode);
		line->lineState = kLineFinished;
		return;
	}

	StoryCharacterController *character = actor->GetCharacter();
	if (character)
	{
		SendToAll(ControllerMessage(kHumanMessageStopTalking, character->GetControllerIndex()));
	}
}

void Chapter::WithdrawTableLine(Type scene, Type speaker)
{
	const char *voice = GetString(StringID('TALK', scene, speaker));
	if (Text::CompareText(voice, "<missing>"))
	{
		return;
	}

	for (DialogueLine *line = dialogueQueue.First(), *next = nullptr; line; line = next)
	{
		next = line->Next();
		if (!Text::CompareText(line->voiceName, voice))
		{
			continue;
		}

		if (line->lineState == kLineWaiting)
		{
			// The dialogue's run reports its end when this empties the queue.
			delete line;
		}
		else if ((line->lineState == kLineSpeaking) && (line == dialogueQueue.First()))
		{
			SkipDialogueLine();
		}
	}
}

void Chapter::MarkInteractedActor(void)
{
	for (StoryActor *actor = actorList.First(); actor; actor = actor->Next())
	{
		const StoryCharacterController *character = actor->GetCharacter();
		if ((actor->GetActorState() != kActorNotSpawned) && (character) && (character->GetHumanFlags() & kHumanNameShown))
		{
			if (actor->GetActorState() != kActorAddressed)
			{
				actor->SetInteractionPending(1);
			}

			return;
		}
	}
}

void Chapter::AwaitAction(Type code)
{
	awaitedAction.SetTarget((TheInputMgr) ? TheInputMgr->FindAction(code) : nullptr);
}

Action *Chapter::GetAwaitedAction(void) const
{
	return (static_cast<Action *>(awaitedAction.GetTarget()));
}

Controller *Chapter::GetPlayerCharacter(void) const
{
	return ((playerCharacterNode.GetTarget()) ? playerCharacter : nullptr);
}

VehicleController *Chapter::GetPlayerVehicle(void) const
{
	return ((playerVehicleNode.GetTarget()) ? playerVehicle : nullptr);
}

Type Chapter::GetNodeCode(int32 number)
{
	String<7> code((number < 10) ? "000" : (number < 100) ? "00" : (number < 1000) ? "0" : "");
	code += String<7>(number);
	return (Text::StringToType(code));
}

ChapterNode *Chapter::FindNode(const char *name) const
{
	for (ChapterNode *chapterNode = nodeList.First(); chapterNode; chapterNode = chapterNode->Next())
	{
		const Node *node = chapterNode->GetNode();
		const char *nodeName = (node) ? node->GetNodeName() : nullptr;
		if ((nodeName) && (Text::CompareText(nodeName, name)))
		{
			return (chapterNode);
		}
	}

	return (nullptr);
}

bool Chapter::IsNodeUsed(const ChapterNode *chapterNode)
{
	const Node *node = (chapterNode) ? chapterNode->GetNode() : nullptr;
	const CaptionProperty *property = (node) ? static_cast<const CaptionProperty *>(node->GetProperty('capt')) : nullptr;
	return ((property) && (property->GetActivatorNode() != nullptr));
}

void Chapter::EnableNode(const ChapterNode *chapterNode)
{
	Node *node = (chapterNode) ? chapterNode->GetNode() : nullptr;
	if ((node) && (node->GetNodeFlags() & Node::kNodeDisabled))
	{
		node->Enable();
	}
}

void Chapter::AppendChapterNode(Node *node)
{
	if (node)
	{
		nodeList.Append(new ChapterNode(node, this));
	}
}

void Chapter::SetPlayerCharacter(Controller *controller)
{
	playerCharacter = controller;
	playerCharacterNode.SetTarget((controller) ? controller->GetTargetNode() : nullptr);
}

void Chapter::SetPlayerVehicle(VehicleController *vehicle)
{
	playerVehicle = vehicle;
	playerVehicleNode.SetTarget((vehicle) ? vehicle->GetTargetNode() : nullptr);
	if (!vehicle)
	{
		return;
	}

	if (vehicle->GetControllerType() == kControllerPlayerBus)
	{
		const PlayerBusController *bus = static_cast<const PlayerBusController *>(vehicle);
		for (int32 a = 0; a < PlayerBusController::kPassengerMarkerCount; a++)
		{
			AppendChapterNode(bus->GetPassengerMarker(a));
		}

		const LiftController *lift = bus->GetLiftController();
		AppendChapterNode((lift) ? lift->GetTargetNode() : nullptr);
	}

	AppendChapterNode(vehicle->FindVehicleNode("transceiver"));
}

StoryActor *Chapter::AddActor(const char *name, const char *modelFolder)
{
	StoryActor *actor = new StoryActor(this, name, modelFolder);
	actorList.Append(actor);
	return (actor);
}

void Chapter::AddLine(const char *voiceName, const char *subtitleText, float delay, int32 speaker, int32 speakerMotion, bool keepSubtitle)
{
	dialogueQueue.Append(new DialogueLine(voiceName, subtitleText, delay, speaker, speakerMotion, keepSubtitle));
}

void Chapter::AddPlayerLine(const char *voiceName, const char *subtitleText, float delay, int32 speakerMotion)
{
	AddLine(voiceName, subtitleText, delay, kPlayerSpeaker, speakerMotion, false);
}

void Chapter::AddTableLine(StoryActor *actor, Type scene, Type speaker, float delay, bool keepSubtitle, int32 speakerMotion)
{
	const char *voice = GetString(StringID('TALK', scene, speaker));
	const char *subtitle = GetString(StringID('TALK', scene, speaker, 'SUBT'));
	if (actor)
	{
		actor->AddLine(voice, subtitle, delay, keepSubtitle, (speakerMotion < 0) ? kActorTalkMotion : speakerMotion);
	}
	else
	{
		AddLine(voice, subtitle, delay, kPlayerSpeaker, (speakerMotion < 0) ? kPlayerTalkMotion : speakerMotion, keepSubtitle);
	}
}

void Chapter::LockAction(Type code)
{
	SetActionLock(code, true);
}

void Chapter::UnlockAction(Type code)
{
	SetActionLock(code, false);
}

void Chapter::LockWalkingActions(void)
{
	for (Type code : kWalkingActions)
	{
		LockAction(code);
	}
}

void Chapter::UnlockWalkingActions(void)
{
	for (Type code : kWalkingActions)
	{
		UnlockAction(code);
	}
}

void Chapter::LockBusControls(void)
{
	for (Type code : kBusControls)
	{
		LockAction(code);
	}
}

void Chapter::LockBusActions(void)
{
	LockAction('togv');
	LockBusControls();
}

void Chapter::UnlockBusActions(void)
{
	UnlockAction('togv');
	for (Type code : kBusControls)
	{
		UnlockAction(code);
	}
}

void Chapter::SpawnPlayerDriver(void)
{
	GamePlayer *player = GamePlayer::GetLocal();
	if (player)
	{
		player->SpawnDriver();
	}
}

void Chapter::SpawnPlayerVehicle(int32 kind)
{
	GamePlayer *player = GamePlayer::GetLocal();
	if (player)
	{
		player->SpawnVehicle(kind);
	}
}

void Chapter::SetDriverSpawnNode(const ChapterNode *node)
{
	if (TheGameApplication)
	{
		TheGameApplication->SetPlayerSpawnPoint((node) ? node->GetNode() : nullptr);
	}
}

void Chapter::SetVehicleSpawnNode(Node *node)
{
	if (TheGameApplication)
	{
		TheGameApplication->SetVehicleSpawnPoint(node);
	}
}

void Chapter::SetVehicleSpawnNode(const ChapterNode *node)
{
	SetVehicleSpawnNode((node) ? node->GetNode() : nullptr);
}

void Chapter::RemovePlayerCharacter(void)
{
	// The player lets go of the figure before it goes.
	GamePlayer *player = GamePlayer::GetLocal();
	if (player)
	{
		player->SetCharacterController(nullptr);
	}

	delete static_cast<Node *>(playerCharacterNode.GetTarget());
	playerCharacter = nullptr;
}

void Chapter::PlacePlayerCharacter(const Node *node) const
{
	Controller *player = GetPlayerCharacter();
	if ((!player) || (!node))
	{
		return;
	}

	// The view of the node's x axis: its turn about the vertical and its rise.
	const Vector3D& axis = node->GetWorldTransform()[0];
	float azimuth = std::atan2(axis.y, axis.x);
	float altitude = std::atan2(axis.z, std::sqrt(axis.x * axis.x + axis.y * axis.y));
	SendToAll(PlayerStateMessage(kPlayerMessagePlace, player->GetControllerIndex(), node->GetWorldPosition(), Vector3D(0.0F, 0.0F, 0.0F), azimuth, altitude));
}

void Chapter::FadeIn(float seconds)
{
	GameWorld *world = GameWorld::Get();
	if (world)
	{
		world->StartScreenFade(ScreenFade::kFadeIn, seconds);
	}
}

void Chapter::FadeOut(float seconds)
{
	GameWorld *world = GameWorld::Get();
	if (world)
	{
		world->StartScreenFade(ScreenFade::kFadeOut, seconds);
	}
}

LookAtCamera *Chapter::GetLookAtCamera(void)
{
	GameWorld *world = GameWorld::Get();
	return ((world) ? world->GetLookAtCamera() : nullptr);
}

void Chapter::ShowLookAtCamera(const Point3D& point, Node *target)
{
	GameWorld *world = GameWorld::Get();
	if (world)
	{
		world->SelectLookAtCamera(point, target);
	}
}

void Chapter::PlaySound(const char *name)
{
	if ((!TheSoundMgr) || (!name))
	{
		return;
	}

	Sound *sound = new Sound;
	if (sound->Load(name) != kEngineOkay)
	{
		sound->Release();
		return;
	}

	// Not persistent: the sound deletes itself once it has played.
	sound->SetSoundGroup((TheGameApplication) ? TheGameApplication->GetSoundGroup('efct') : nullptr);
	sound->SetUpdateFlags(sound->GetUpdateFlags() | kSoundUpdateVolume);
	sound->Play();
}

void Chapter::ShowPicture(const char *textureName, int32 time, float alpha)
{
	if (!TheDisplayInterface)
	{
		return;
	}

	if (!textureName)
	{
		TheDisplayInterface->RemoveScreenImage();
		return;
	}

	float width = (float) InterfaceMgr::GetDisplayWidth();
	float height = (float) InterfaceMgr::GetDisplayHeight();
	TheDisplayInterface->ShowScreenImage(Point3D(0.0F, 0.0F, 0.0F), textureName, width, height, time, alpha);
}

void Chapter::ShowCountdown(void)
{
	if (TheDisplayInterface)
	{
		TheDisplayInterface->SetPartVisible(DisplayInterface::kPartCountdown, true);
	}
}

void Chapter::StartChapter(void)
{
	Start();
}

void Chapter::ChapterTask(void)
{
	Tick();
}

const StringTable *Chapter::GetChapterTable(void) const
{
	return (&stringTable);
}

const char *Chapter::GetHeldSubtitle(ColorRGBA *color) const
{
	if (heldSubtitle[0] == 0)
	{
		return (nullptr);
	}

	*color = heldSubtitleColor;
	return (heldSubtitle);
}

Chapter *StoryChapters::GetRunningChapter(void)
{
	const StoryChapter *chapter = (TheGameApplication) ? TheGameApplication->GetStoryChapter() : nullptr;
	return (((chapter) && (chapter == constructedChapter)) ? constructedChapter : nullptr);
}

bool Chapter::ToggleRequestedCamera(bool& request)
{
	if (!request)
	{
		return (false);
	}

	GameWorld *world = GameWorld::Get();
	if (world)
	{
		world->ToggleWalkingCamera();
	}

	request = false;
	return (true);
}
