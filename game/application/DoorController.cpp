/*
 * Runs two kinds of networked door: one slides its node between marker nodes, the other swings it
 * about the z axis. Open and close requests travel as controller messages, and ReceiveMessage
 * turns them into state changes. Move then advances a fraction between 0 and 1 and places the
 * target node from it. Preprocess has to come first, because it finds the markers and takes a door
 * out of the inert state, in which Move does nothing. Players who join get the current state in a
 * DoorStateMessage. State and settings are saved as chunks, while sound sources are made at run
 * time and held through links.
 */
#include "application/DoorController.h"

#include "application/ControllerLinkProperty.h"
#include "application/GameApplication.h"
#include "controllers/ScriptValue.h"
#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "devices/SoundMgr.h"
#include "geometry/Geometry.h"
#include "interface/EditableText.h"
#include "world/Portal.h"
#include "world/Source.h"
#include "world/SourceObject.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	// Pack and UnpackChunk of both doors share these values, and they are part of the saved data:
	// a changed value would leave chunks saved earlier unrecognised. The revolving door writes no
	// flag or move chunk.
	enum : uint32
	{
		kDoorChunkData		= 'data',
		kDoorChunkFlags		= 'flag',
		kDoorChunkOpen		= 'open',
		kDoorChunkClose		= 'clos',
		kDoorChunkMove		= 'move'
	};

	// Must equal the bytes Pack writes after the header: seven four-byte fields and a vector of
	// three floats, 28 + 12 = 40.
	constexpr uint32 kDoorDataSize = 40;
	// Six four-byte fields, 6 * 4 = 24.
	constexpr uint32 kRevolvingDoorDataSize = 24;
	constexpr Type kEffectsSoundGroup = 'efct';

	// The moving and swinging sounds carry further than the short sound at the end of a movement.
	constexpr float kMoveSoundRange = 64.0F;
	constexpr float kStopSoundRange = 32.0F;

	// Longest texts of the number settings.
	constexpr int32 kDoorNumberLength = 11;
	constexpr int32 kRevolvingDoorNumberLength = 7;

	// A title of the game's table at {'CTRL', type, code}; empty while no game application holds the table.
	const char *DoorString(Type type, Type code)
	{
		return ((TheGameApplication) ? TheGameApplication->GetStringTable().GetString(StringID('CTRL', type, code)) : "");
	}

	Node *LinkedNode(const Link& link)
	{
		return (static_cast<Node *>(link.GetTarget()));
	}

	// The cast holds because the links passed here, moveSource and soundSource, are only ever set
	// to an OmniSource or null.
	OmniSource *LinkedSource(const Link& link)
	{
		return (static_cast<OmniSource *>(LinkedNode(link)));
	}

	void DeleteLinkedNode(const Link& link)
	{
		// The link reads null as soon as the node dies.
		delete LinkedNode(link);
	}

	// Without a time manager no time passes, so a door in motion stands still unless its leg has
	// no length.
	float FrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}

	// A source of the effects group playing the sound. Without Doppler shift and distance fading the sound of a
	// door sounds the same from anywhere within its range.
	OmniSource *NewDoorSource(const char *name, float range, bool persistent, bool flat)
	{
		OmniSource *source = new OmniSource(name, range, persistent);
		if (!source)
		{
			return (nullptr);
		}

		OmniSourceObject *object = source->GetObject();
		if (object)
		{
			if (flat)
			{
				// Clears just these two bits and leaves the object's other source flags as they
				// were. The stop sound is made with flat false and so keeps both.
				object->SetSourceFlags(object->GetSourceFlags() & ~(kSourceDoppler | kSourceDistance));
			}

			object->SetSoundGroup(kEffectsSoundGroup);
		}

		// Made at run time and made again after a restore: never saved.
		source->SetNodeFlags(source->GetNodeFlags() | Node::kNodeNonpersistent);
		return (source);
	}

	// The source joins the tree before it is preprocessed, so that its Preprocess already finds it
	// under its super node.
	void AttachSource(Node *super, OmniSource *source)
	{
		super->AppendSubnode(source);
		source->Preprocess();
	}

	// Moving geometry keeps no cached stencil shadow. With a link controller, each geometry is also tagged with a
	// link property that names it.
	void PrepareMovingGeometry(Node *target, bool includeTarget, Controller *linkController)
	{
		// Walks the subtree below the target. The sliding door leaves the target itself out, the
		// revolving door includes it.
		Node *node = (includeTarget) ? target : target->GetNextNode(target);
		for (; node; node = target->GetNextNode(node))
		{
			if (node->GetNodeType() != kNodeGeometry)
			{
				continue;
			}

			GeometryObject *object = static_cast<Geometry *>(node)->GetGeometryObject();
			if (object)
			{
				object->SetGeometryFlags(object->GetGeometryFlags() | kGeometryShadowCacheInhibit);
			}

			if (linkController)
			{
				// A node set up before keeps the property it has.
				ControllerLinkProperty *property = new ControllerLinkProperty('scrt', linkController);
				if ((property) && (!node->AddProperty(property)))
				{
					// The node did not take the property, so it is still owned here and has to be
					// deleted.
					delete property;
				}
			}
		}
	}

	// Only sends the request. The door changes state when the message comes back through
	// ReceiveMessage, so the machines all follow the same path; without a message manager nothing
	// happens.
	void SendDoorRequest(const Controller *controller, uint32 type)
	{
		if (TheMessageMgr)
		{
			TheMessageMgr->SendMessageAll(ControllerMessage(type, controller->GetControllerIndex()), true);
		}
	}

	// Makes the blank message that Decompress then fills in. Null means the type is none of the
	// doors' own, and the callers then ask the base class.
	ControllerMessage *ConstructDoorMessage(uint32 type, int32 index)
	{
		switch (type)
		{
			case kDoorMessageOpen:
			case kDoorMessageClose:
				return (new ControllerMessage(type, index));
			case kDoorMessageState:
				return (new DoorStateMessage(index));
		}

		return (nullptr);
	}

	void PackSoundName(Packer& data, uint32 type, const char *name)
	{
		// An empty name writes no chunk at all, so a door read back without one keeps the name it
		// was constructed with.
		if (name[0] != 0)
		{
			data << ChunkHeader{type, Packer::GetStringSize(name)};
			data.WriteString(name);
		}
	}

	// The open and close sound chunks of either door; false for any other chunk.
	bool UnpackSoundChunk(const ChunkHeader *chunk, Unpacker& data, DoorSoundName *open, DoorSoundName *close)
	{
		// Picks the destination from the chunk type first, so that nothing is read from the data
		// of a chunk that belongs to somebody else.
		DoorSoundName *name = (chunk->chunkType == kDoorChunkOpen) ? open : ((chunk->chunkType == kDoorChunkClose) ? close : nullptr);
		if (!name)
		{
			return (false);
		}

		ReadCutString(data, name);
		return (true);
	}

	// The settings of either door for its initial state and its open and close sounds; false for any other.
	bool SetCommonSetting(const Setting *setting, int32 *initialState, DoorSoundName *open, DoorSoundName *close)
	{
		bool check = false;
		if (ScriptSetting::GetBoolean(setting, 'INOP', &check))
		{
			*initialState = (check) ? kDoorOpen : kDoorClosed;
			return (true);
		}

		const char *name = ScriptSetting::GetResourceName(setting, 'OPEN');
		// Name and target change together: if the setting is not the open sound, both move on to
		// the close sound.
		DoorSoundName *target = open;
		if (!name)
		{
			name = ScriptSetting::GetResourceName(setting, 'CLOS');
			target = close;
		}

		if (!name)
		{
			return (false);
		}

		*target = name;
		return (true);
	}

	Setting *NewNumberSetting(Type type, Type code, float value, int32 maxLength)
	{
		// The key filter limits what can be typed to number characters, and GetNumberSetting turns
		// the text back into a float.
		return (new TextSetting(code, String<TextSetting::kMaxFloatTextLength>(value), DoorString(type, code), maxLength, &EditableTextElement::FloatNumberKeyFilter));
	}

	Setting *NewSoundSetting(Type type, Type code, Type pickerCode, const char *name)
	{
		return (new ResourceSetting(code, name, DoorString(type, code), DoorString(type, pickerCode), &SoundResource::descriptor));
	}

	// The number a text setting of the identifier holds; false for any other setting.
	bool GetNumberSetting(const Setting *setting, Type identifier, float *value)
	{
		const char *text = ScriptSetting::GetText(setting, identifier);
		if (!text)
		{
			return (false);
		}

		*value = Text::StringToFloat(text);
		return (true);
	}

	// Seconds as whole milliseconds, rounded; negative times give 0.
	int32 SecondsToMilliseconds(float seconds)
	{
		// Adding a half makes the cast round to nearest: 2.5 s gives 2500.5 and so 2500, while
		// 0.0017 s gives 2.2 and so 2. The negated test below also catches a value that is not a
		// number, which fails every comparison.
		float ms = seconds * 1000.0F + 0.5F;
		if (!(ms > 0.0F))
		{
			return (0);
		}

		// The largest float below the integer limit.
		return ((ms < 2147483520.0F) ? (int32) ms : 2147483520);
	}

	// Metres per second as metres per millisecond, never below a millimetre per second.
	float SlideSpeed(float metresPerSecond)
	{
		// 2 m/s becomes 0.002 m/ms. The lower limit keeps a speed of zero or less from leaving the
		// door stuck or running backwards; a value that is not a number fails the comparison and
		// gets the limit too.
		return (((metresPerSecond >= 0.001F) ? metresPerSecond : 0.001F) * 0.001F);
	}

	// The share of a leg of the given length that the door covers in dt milliseconds. A leg of no length is
	// covered at once rather than dividing by zero.
	float LegStep(float dt, float speed, float length)
	{
		// At 0.002 m/ms a 16 ms frame covers 0.032 m, which is 0.008 of a 4 m leg, so the leg
		// takes 125 frames or 2 seconds.
		return ((length > 0.0F) ? dt * speed / length : 1.0F);
	}
}

DoorStateMessage::DoorStateMessage(int32 index, int32 state, float position) : ControllerMessage(kDoorMessageState, index)
{
	doorState = state;
	doorPosition = position;
}

void DoorStateMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	// The state has to lie between 0 and 255 here. A pending door's -1 would become 255, which
	// Decompress refuses, so SendInitialStateMessages replaces it beforehand.
	data << (uint8) doorState << doorPosition;
}

bool DoorStateMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	// Read into locals first, so a refused message leaves the fields untouched.
	uint8 state = 0;
	float position = 0.0F;
	data >> state >> position;
	// The byte is unsigned, so one upper limit covers the states 0 to 6. The position tests are
	// written as negations so that a value that is not a number is refused as well.
	if ((data.Failed()) || (state > kDoorClosingLastLeg) || (!(position >= 0.0F)) || (!(position <= 1.0F)))
	{
		return (false);
	}

	doorState = state;
	doorPosition = position;
	return (true);
}

bool Kz::DoorRequestAccepted(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	// State messages are turned down here, so a client can ask a door to move but cannot set its
	// state outright.
	if ((type != kDoorMessageOpen) && (type != kDoorMessageClose))
	{
		return (false);
	}

	const World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	const Controller *controller = (world) ? world->GetController(message->GetControllerIndex()) : nullptr;
	if (!controller)
	{
		return (false);
	}

	// The message type is just a small number and does not show what kind of controller the index
	// names, so that is checked separately.
	Type controllerType = controller->GetControllerType();
	return ((controllerType == kControllerDoor) || (controllerType == kControllerRevolvingDoor));
}

// The defaults are a closed door that stays open for 5 seconds and slides at 2 m/s both ways. It
// is inert until Preprocess has found its markers.
DoorController::DoorController() : Controller(kControllerDoor)
{
	doorState = kDoorInert;
	initialState = kDoorClosed;
	doorFlags = 0;
	openTime = 5000;
	openSpeed = 0.002F;
	closeSpeed = 0.002F;
	firstLength = 0.0F;
	secondLength = 0.0F;
	positionOffset.Set(0.0F, 0.0F, 0.0F);
	doorPosition = 0.0F;
	remainingOpenTime = 0;
}

// Copies the settings but none of the running state: the links stay empty and the state inert, so
// the copy is set up by its own Preprocess from its own node and markers.
DoorController::DoorController(const DoorController& door) : Controller(door)
{
	doorState = kDoorInert;
	initialState = door.initialState;
	doorFlags = door.doorFlags;
	openTime = door.openTime;
	openSpeed = door.openSpeed;
	closeSpeed = door.closeSpeed;
	firstLength = 0.0F;
	secondLength = 0.0F;
	positionOffset.Set(0.0F, 0.0F, 0.0F);
	doorPosition = 0.0F;
	remainingOpenTime = 0;
	openSound = door.openSound;
	closeSound = door.closeSound;
	moveSound = door.moveSound;
}

DoorController::~DoorController()
{
	// The moving sound hangs in the super node rather than below the door, so it would outlive the
	// door if it were not deleted here.
	DeleteLinkedNode(moveSource);
}

Node *DoorController::GetOpenNode(void) const
{
	return (LinkedNode(openNode));
}

Node *DoorController::GetCloseNode(void) const
{
	return (LinkedNode(closeNode));
}

Node *DoorController::GetShiftNode(void) const
{
	return (LinkedNode(shiftNode));
}

OmniSource *DoorController::GetMoveSource(void) const
{
	return (LinkedSource(moveSource));
}

void DoorController::SetSoundNames(const char *open, const char *close, const char *move)
{
	openSound = (open) ? open : "";
	closeSound = (close) ? close : "";
	moveSound = (move) ? move : "";
}

Controller *DoorController::Replicate(void) const
{
	return (new DoorController(*this));
}

ControllerMessage *DoorController::ConstructMessage(uint32 type) const
{
	ControllerMessage *message = ConstructDoorMessage(type, GetControllerIndex());
	return ((message) ? message : Controller::ConstructMessage(type));
}

// Every portal of the zone is switched, whether or not it lies in the doorway.
void DoorController::SetBlocked(bool blocked) const
{
	Node *target = GetTargetNode();
	// Without the flag, a target or an owning zone there is nothing to switch, so callers need not
	// check for any of these.
	Zone *zone = ((doorFlags & kDoorBlockPortals) && (target)) ? target->GetOwningZone() : nullptr;
	if (!zone)
	{
		return;
	}

	for (ZoneLink<Portal> *link = zone->GetPortalList()->First(); link; link = link->Next())
	{
		Portal *portal = link->GetNode();
		uint32 flags = portal->GetNodeFlags();
		portal->SetNodeFlags((blocked) ? flags | Node::kNodeDisabled : flags & ~Node::kNodeDisabled);
	}

	// Follows the loop so that light regions are worked out again with the new portal flags.
	zone->InvalidateLightRegions();
}

// The moving sound plays from between the two end markers for as long as the door moves.
void DoorController::StartMoveSound(void)
{
	Node *target = GetTargetNode();
	Node *super = (target) ? target->GetSuperNode() : nullptr;
	Node *open = GetOpenNode();
	Node *close = GetCloseNode();
	// An existing source is left alone. That lets a door be started again while it still moves, as
	// a state message may do, without a second sound.
	if ((moveSound[0] == 0) || (moveSource.GetTarget()) || (!super) || (!open) || (!close))
	{
		return;
	}

	OmniSource *source = NewDoorSource(moveSound, kMoveSoundRange, true, true);
	if (!source)
	{
		return;
	}

	// The middle is found in world space and then brought into the super node's space, because a
	// node position is relative to the super node. With markers at world x 2 and 6 and an
	// unrotated super node at x 1, the source is placed at x 3.
	Point3D middle = (open->GetWorldPosition() + close->GetWorldPosition()) * 0.5F;
	source->SetNodePosition(super->GetInverseWorldTransform() * middle);
	moveSource.SetTarget(source);
	AttachSource(super, source);
}

// The moving sound ends; the sound of the end of the movement plays once at the marker and then deletes itself.
void DoorController::PlayStopSound(const char *name, Node *marker)
{
	// Deleting the source also empties the link, which is what allows StartMoveSound to make a new
	// one for the next movement.
	DeleteLinkedNode(moveSource);
	if ((name[0] != 0) && (marker))
	{
		OmniSource *source = NewDoorSource(name, kStopSoundRange, false, false);
		if (source)
		{
			AttachSource(marker, source);
		}
	}

	Node *target = GetTargetNode();
	if (target)
	{
		// Reached even when there is no sound to play, since both ends of a movement rely on this
		// call to stop the target.
		target->StopMotion();
	}
}

// The offset is the gap between door and marker measured in Preprocess. A door set up closed at x
// 1 with its marker at x 0 has offset 1, so an open marker at x 3 puts it at x 4. The target must
// exist; callers check that.
void DoorController::PlaceTarget(const Point3D& position) const
{
	Node *target = GetTargetNode();
	target->SetNodePosition(position + positionOffset);
	target->Invalidate();
}

// Shared by both kinds of path. The position is set to exactly 0 here, and the caller places the
// target afterwards, so the door ends on the closed marker without overshoot.
void DoorController::FinishClosing(void)
{
	doorPosition = 0.0F;
	doorState = kDoorClosed;
	SetBlocked(true);
	PlayStopSound(closeSound, GetCloseNode());
}

void DoorController::ReceiveOpenRequest(void)
{
	// States not listed ignore the request: a door already open or opening, an inert one, and one
	// still waiting for its first Move.
	switch (doorState)
	{
		case kDoorClosed:

			StartMoveSound();
			// Portals are opened at the start of the movement but blocked again only in
			// FinishClosing, so the view through the doorway exists for as long as there is a gap.
			SetBlocked(false);
			doorState = (GetShiftNode()) ? kDoorOpeningFirstLeg : kDoorOpening;
			break;

		case kDoorClosing:

			// Turning round keeps doorPosition, because opening and closing measure the same leg
			// in the same direction. A door closing at 0.3 opens again from 0.3, and the moving
			// sound just plays on.
			doorState = kDoorOpening;
			break;

		case kDoorClosingLastLeg:

			// The last leg of closing and the first leg of opening are the same stretch between
			// closed and shift marker, so the fraction carries over here too.
			doorState = kDoorOpeningFirstLeg;
			break;
	}
}

void DoorController::ReceiveCloseRequest(void)
{
	// Mirrors ReceiveOpenRequest: an open door starts from position 1, and a door on its way turns
	// round on the leg it is on.
	switch (doorState)
	{
		case kDoorOpen:

			StartMoveSound();
			doorState = kDoorClosing;
			break;

		case kDoorOpening:

			doorState = kDoorClosing;
			break;

		case kDoorOpeningFirstLeg:

			doorState = kDoorClosingLastLeg;
			break;
	}
}

void DoorController::ReceiveDoorState(const DoorStateMessage *message)
{
	// A door without its markers stays inert whatever it is told.
	Node *open = GetOpenNode();
	Node *close = GetCloseNode();
	if ((!open) || (!close) || (!GetTargetNode()))
	{
		return;
	}

	// The position is taken along with the state, so a door met in mid-movement continues from the
	// same point of its leg.
	doorState = message->GetDoorState();
	doorPosition = message->GetDoorPosition();
	if ((doorState == kDoorOpen) && (initialState != kDoorOpen))
	{
		PlaceTarget(open->GetNodePosition());
	}
	else if ((doorState == kDoorClosed) && (initialState != kDoorClosed))
	{
		PlaceTarget(close->GetNodePosition());
	}
	else if (doorState >= kDoorOpening)
	{
		// No placing is needed here, because the next Move places a moving door from doorPosition.
		StartMoveSound();
	}

	SetBlocked(doorState == kDoorClosed);
}

void DoorController::ReceiveMessage(const ControllerMessage *message)
{
	switch (message->GetControllerMessageType())
	{
		case kDoorMessageOpen:

			ReceiveOpenRequest();
			return;

		case kDoorMessageClose:

			ReceiveCloseRequest();
			return;

		case kDoorMessageState:

			// The cast relies on ConstructDoorMessage making a DoorStateMessage for this type.
			ReceiveDoorState(static_cast<const DoorStateMessage *>(message));
			return;
	}

	Controller::ReceiveMessage(message);
}

void DoorController::SendInitialStateMessages(Player *player) const
{
	// A door that has not moved since it was set up is closed.
	int32 state = (doorState == kDoorClosedPending) ? kDoorClosed : doorState;
	player->SendMessage(DoorStateMessage(GetControllerIndex(), state, doorPosition));
}

void DoorController::Preprocess(void)
{
	Controller::Preprocess();

	Node *target = GetTargetNode();
	if (!target)
	{
		return;
	}

	Node *open = target->GetConnectedNode('OPEN');
	Node *close = target->GetConnectedNode('CLOS');
	Node *shift = target->GetConnectedNode('SHFT');
	// The links are set before the manipulator test, so a door with a manipulator still knows its
	// markers although the rest of the setup is skipped.
	openNode.SetTarget(open);
	closeNode.SetTarget(close);
	shiftNode.SetTarget(shift);
	if (target->GetManipulator())
	{
		return;
	}

	PrepareMovingGeometry(target, false, (doorFlags & kDoorLinkProperties) ? this : nullptr);
	if ((!open) || (!close))
	{
		doorState = kDoorInert;
		return;
	}

	if (shift)
	{
		// Despite the names, firstLength is the leg between shift and open marker, used by
		// kDoorOpening and kDoorClosing. secondLength is the one between closed and shift marker,
		// used by kDoorOpeningFirstLeg and kDoorClosingLastLeg.
		firstLength = Magnitude(open->GetNodePosition() - shift->GetNodePosition());
		secondLength = Magnitude(shift->GetNodePosition() - close->GetNodePosition());
	}
	else
	{
		// Without a shift marker the whole way is a single leg, and secondLength is not used.
		firstLength = Magnitude(open->GetNodePosition() - close->GetNodePosition());
	}

	// A door read back from a saved game keeps the state, position and offset it was saved with.
	if (doorState == kDoorInert)
	{
		if (initialState == kDoorOpen)
		{
			positionOffset = target->GetNodePosition() - open->GetNodePosition();
			// remainingOpenTime stays 0, so a door that starts open is not closed by the countdown
			// until Activate has set it.
			doorState = kDoorOpen;
			doorPosition = 1.0F;
		}
		else
		{
			positionOffset = target->GetNodePosition() - close->GetNodePosition();
			// The portals are not blocked yet; the first Move does that and makes the state
			// kDoorClosed.
			doorState = kDoorClosedPending;
		}
	}

	// States above kDoorClosed are the four moving ones. Only a restored door can be in one here,
	// and its sound source was not saved.
	if (doorState > kDoorClosed)
	{
		StartMoveSound();
	}
}

void DoorController::MoveOneLeg(float dt, Node *open, Node *close)
{
	if (doorState == kDoorOpening)
	{
		doorPosition += LegStep(dt, openSpeed, firstLength);
		if (doorPosition >= 1.0F)
		{
			doorPosition = 1.0F;
			// The countdown is set on every machine but runs down only on the host, in Move.
			remainingOpenTime = openTime;
			doorState = kDoorOpen;
			PlayStopSound(openSound, open);
		}
	}
	else
	{
		// Move lets only kDoorOpening and kDoorClosing in here, so this branch is always a closing
		// door.
		doorPosition -= LegStep(dt, closeSpeed, firstLength);
		if (doorPosition <= 0.0F)
		{
			FinishClosing();
		}
	}

	// A blend of the two markers: with closed at x 0 and open at x 4, position 0.25 gives x 1. It
	// comes after the limits above, so a finished door stands exactly on its marker.
	PlaceTarget(close->GetNodePosition() * (1.0F - doorPosition) + open->GetNodePosition() * doorPosition);
}

// doorPosition measures the current leg alone, with 1 at the end nearer to open. With closed at x
// 0, shift at x 1 and open at x 5, opening at 2 m/s runs from 0 to 1 in 500 ms on the first leg,
// then from 0 to 1 again in 2000 ms.
void DoorController::MoveTwoLegs(float dt, Node *open, Node *close, Node *shift)
{
	const Point3D& openPosition = open->GetNodePosition();
	const Point3D& closePosition = close->GetNodePosition();
	const Point3D& shiftPosition = shift->GetNodePosition();
	switch (doorState)
	{
		case kDoorOpening:

			doorPosition += LegStep(dt, openSpeed, firstLength);
			if (doorPosition >= 1.0F)
			{
				doorPosition = 1.0F;
				remainingOpenTime = openTime;
				doorState = kDoorOpen;
				PlayStopSound(openSound, open);
			}

			PlaceTarget(shiftPosition * (1.0F - doorPosition) + openPosition * doorPosition);
			break;

		case kDoorClosing:

			doorPosition -= LegStep(dt, closeSpeed, firstLength);
			if (doorPosition > 0.0F)
			{
				PlaceTarget(openPosition * doorPosition + shiftPosition * (1.0F - doorPosition));
			}
			else
			{
				// The door is at the shift marker, which is 0 on the leg just finished but 1 on
				// the one that follows. Leaving it at 0 would end the last leg at once and make
				// the door jump to closed.
				doorPosition = 1.0F;
				doorState = kDoorClosingLastLeg;
				PlaceTarget(shiftPosition);
			}

			break;

		case kDoorOpeningFirstLeg:

			doorPosition += LegStep(dt, openSpeed, secondLength);
			if (doorPosition < 1.0F)
			{
				PlaceTarget(closePosition * (1.0F - doorPosition) + shiftPosition * doorPosition);
			}
			else
			{
				// The reverse change: the shift marker is 1 on this leg and 0 on the next. What
				// the step had left over is dropped, so the door passes exactly through the
				// marker.
				doorPosition = 0.0F;
				doorState = kDoorOpening;
				PlaceTarget(shiftPosition);
			}

			break;

		case kDoorClosingLastLeg:

			doorPosition -= LegStep(dt, closeSpeed, secondLength);
			if (doorPosition <= 0.0F)
			{
				FinishClosing();
			}

			PlaceTarget(shiftPosition * doorPosition + closePosition * (1.0F - doorPosition));
			break;
	}
}

void DoorController::Move(void)
{
	Controller::Move();

	Node *open = GetOpenNode();
	Node *close = GetCloseNode();
	// Looked up again on each call, because a link reads null once its node has been deleted; the
	// door then simply stops.
	if ((!GetTargetNode()) || (!open) || (!close))
	{
		return;
	}

	switch (doorState)
	{
		case kDoorClosedPending:

			SetBlocked(true);
			doorState = kDoorClosed;
			doorPosition = 0.0F;
			return;

		case kDoorOpen:

			// Only the host closes a door by itself; the others hear it from the host.
			if ((remainingOpenTime != 0) && (TheMessageMgr) && (TheMessageMgr->Server()))
			{
				// A remaining time of 0 means no countdown, which is how an open time of 0 keeps
				// the door open. With 5000 ms and frames of 16 ms the request goes out on the
				// 313th frame.
				remainingOpenTime -= (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
				if (remainingOpenTime <= 0)
				{
					// Sent once: the countdown starts again only when the door opens again or is activated.
					remainingOpenTime = 0;
					SendDoorRequest(this, kDoorMessageClose);
				}
			}

			return;

		case kDoorOpening:
		case kDoorClosing:
		case kDoorOpeningFirstLeg:
		case kDoorClosingLastLeg:
		{
			Node *shift = GetShiftNode();
			if (shift)
			{
				MoveTwoLegs(FrameTime(), open, close, shift);
			}
			else if (doorState <= kDoorClosing)
			{
				// The two leg states are kept out: MoveOneLeg takes anything but kDoorOpening for
				// closing and would run a door on its first leg the wrong way.
				MoveOneLeg(FrameTime(), open, close);
			}

			return;
		}
	}
}

void DoorController::Activate(Node *, Node *)
{
	switch (doorState)
	{
		case kDoorOpen:

			// Starts the full open time again on the machine where the door is activated, and
			// sends no message.
			remainingOpenTime = openTime;
			break;

		case kDoorClosed:
		case kDoorClosing:
		case kDoorClosingLastLeg:

			// A closing door is turned round by this request rather than having to close first.
			SendDoorRequest(this, kDoorMessageOpen);
			break;
	}
}

void DoorController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	data << ChunkHeader{kDoorChunkData, kDoorDataSize};
	// UnpackChunk reads the fields in this same order. A new field needs a change there and in
	// kDoorDataSize, and would not fit data saved before.
	data << doorState << initialState << openTime << openSpeed << closeSpeed << positionOffset << doorPosition << remainingOpenTime;
	data << ChunkHeader{kDoorChunkFlags, 4} << doorFlags;

	PackSoundName(data, kDoorChunkOpen, openSound);
	PackSoundName(data, kDoorChunkClose, closeSound);
	PackSoundName(data, kDoorChunkMove, moveSound);
	data << TerminatorChunk;
}

void DoorController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &DoorController::UnpackChunk, data, unpackFlags);
}

bool DoorController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kDoorChunkData:
		{
			// A chunk cut short changes nothing.
			int32 state, initial, time, remaining;
			float open, close, position;
			Vector3D offset;
			// Goes through locals so that the state, speeds and position are taken over together
			// or not at all.
			data >> state >> initial >> time >> open >> close >> offset >> position >> remaining;
			if (data.GetResult() == kEngineOkay)
			{
				doorState = state;
				initialState = initial;
				openTime = time;
				openSpeed = open;
				closeSpeed = close;
				positionOffset = offset;
				doorPosition = position;
				remainingOpenTime = remaining;
			}

			// Reports the chunk as recognised even when its contents were not usable.
			return (true);
		}

		case kDoorChunkFlags:

			ReadWhole(data, &doorFlags);
			return (true);

		case kDoorChunkMove:

			ReadCutString(data, &moveSound);
			return (true);
	}

	return (UnpackSoundChunk(chunk, data, &openSound, &closeSound));
}

int32 DoorController::GetSettingCount(void) const
{
	// Has to match the cases of GetSetting, whose indices run from 0 to 8.
	return (9);
}

Setting *DoorController::GetSetting(int32 index) const
{
	Type type = kControllerDoor;
	switch (index)
	{
		case 0:
			return (new BooleanSetting('INOP', initialState == kDoorOpen, DoorString(type, 'INOP')));
		case 1:
			return (new BooleanSetting('BLCK', (doorFlags & kDoorBlockPortals) != 0, DoorString(type, 'BLCK')));
		case 2:
			return (new BooleanSetting('SCRT', (doorFlags & kDoorLinkProperties) != 0, DoorString(type, 'SCRT')));
		case 3:
			// Shown in seconds and kept in milliseconds: 5000 appears as 5. SetSetting converts
			// back.
			return (NewNumberSetting(type, 'OTIM', (float) openTime * 0.001F, kDoorNumberLength));
		case 4:
			// Shown in metres per second: a stored 0.002 appears as 2.
			return (NewNumberSetting(type, 'OSPD', openSpeed * 1000.0F, kDoorNumberLength));
		case 5:
			return (NewNumberSetting(type, 'CSPD', closeSpeed * 1000.0F, kDoorNumberLength));
		case 6:
			// The first code identifies the setting and finds its title; the second finds the
			// title of the picker.
			return (NewSoundSetting(type, 'OPEN', 'OSND', openSound));
		case 7:
			return (NewSoundSetting(type, 'CLOS', 'CSND', closeSound));
		case 8:
			return (NewSoundSetting(type, 'MOVE', 'MSND', moveSound));
	}

	return (nullptr);
}

void DoorController::SetSetting(const Setting *setting)
{
	// A setting carries one identifier, so the tests are tried in turn and the first that matches
	// ends the call.
	if (SetCommonSetting(setting, &initialState, &openSound, &closeSound))
	{
		return;
	}

	bool check = false;
	if (ScriptSetting::GetBoolean(setting, 'BLCK', &check))
	{
		// Changes this one bit, so the other flags survive whichever order the settings arrive in.
		doorFlags = (check) ? doorFlags | kDoorBlockPortals : doorFlags & ~kDoorBlockPortals;
		return;
	}

	if (ScriptSetting::GetBoolean(setting, 'SCRT', &check))
	{
		doorFlags = (check) ? doorFlags | kDoorLinkProperties : doorFlags & ~kDoorLinkProperties;
		return;
	}

	float value = 0.0F;
	if (GetNumberSetting(setting, 'OTIM', &value))
	{
		openTime = SecondsToMilliseconds(value);
		return;
	}

	if (GetNumberSetting(setting, 'OSPD', &value))
	{
		openSpeed = SlideSpeed(value);
		return;
	}

	if (GetNumberSetting(setting, 'CSPD', &value))
	{
		closeSpeed = SlideSpeed(value);
		return;
	}

	const char *name = ScriptSetting::GetResourceName(setting, 'MOVE');
	if (name)
	{
		moveSound = name;
	}
}

RevolvingDoorController::RevolvingDoorController() : Controller(kControllerRevolvingDoor)
{
	doorState = kDoorInert;
	initialState = kDoorClosed;
	swingAngle = 90.0F;
	// Here a speed is a share of the swing per millisecond, so 0.002 means 500 ms for the full
	// swing whatever its angle.
	openSpeed = 0.002F;
	closeSpeed = 0.002F;
	doorPosition = 0.0F;
	startPosition.Set(0.0F, 0.0F, 0.0F);
	swingRadians = swingAngle * K::radians;
}

RevolvingDoorController::RevolvingDoorController(const RevolvingDoorController& door) : Controller(door)
{
	// The copy begins inert like a new door; its sound source and shift marker links are left
	// empty for its own Preprocess and messages to fill.
	doorState = kDoorInert;
	initialState = door.initialState;
	swingAngle = door.swingAngle;
	openSpeed = door.openSpeed;
	closeSpeed = door.closeSpeed;
	doorPosition = 0.0F;
	openSound = door.openSound;
	closeSound = door.closeSound;
	startPosition.Set(0.0F, 0.0F, 0.0F);
	swingRadians = swingAngle * K::radians;
}

RevolvingDoorController::~RevolvingDoorController()
{
	DeleteLinkedNode(soundSource);
}

Node *RevolvingDoorController::GetShiftNode(void) const
{
	return (LinkedNode(shiftNode));
}

OmniSource *RevolvingDoorController::GetSoundSource(void) const
{
	return (LinkedSource(soundSource));
}

void RevolvingDoorController::SetSoundNames(const char *open, const char *close)
{
	openSound = (open) ? open : "";
	closeSound = (close) ? close : "";
}

Controller *RevolvingDoorController::Replicate(void) const
{
	return (new RevolvingDoorController(*this));
}

ControllerMessage *RevolvingDoorController::ConstructMessage(uint32 type) const
{
	ControllerMessage *message = ConstructDoorMessage(type, GetControllerIndex());
	return ((message) ? message : Controller::ConstructMessage(type));
}

// A source left over from the other direction is used again for this one.
void RevolvingDoorController::PlaySound(void)
{
	const char *name = (doorState == kDoorOpening) ? openSound : closeSound;
	Node *target = GetTargetNode();
	if (!target)
	{
		return;
	}

	OmniSource *source = GetSoundSource();
	// Without a source and without a name the door moves silently.
	if ((!source) && (name[0] != 0))
	{
		source = NewDoorSource(name, kMoveSoundRange, true, true);
		soundSource.SetTarget(source);
	}

	if (source)
	{
		// Unlike the sliding door's moving sound, this source hangs below the door itself and
		// travels with it.
		AttachSource(target, source);
	}
}

// The turn replaces any other orientation the node had; its place stays unless it slides to the shift marker.
void RevolvingDoorController::Pose(float position) const
{
	Node *target = GetTargetNode();
	Transform4D transform = target->GetNodeTransform();
	Matrix3D rotation;
	// Worked out from the closed end each time instead of added to the last turn, so no error
	// builds up. For a 90 degree swing, position 0.5 gives 45 degrees.
	transform.SetMatrix3D(rotation.SetRotationAboutZ(swingRadians * position));

	Node *shift = GetShiftNode();
	if (shift)
	{
		// Starts from the place stored in Preprocess, not from the current one, since the current
		// one changes with every call.
		transform.SetTranslation(startPosition + (shift->GetNodePosition() - startPosition) * position);
	}

	target->SetNodeTransform(transform);
	target->Invalidate();
}

void RevolvingDoorController::ReceiveMessage(const ControllerMessage *message)
{
	switch (message->GetControllerMessageType())
	{
		case kDoorMessageOpen:

			// Requests count only at rest: a swinging door does not turn round the way the sliding
			// one does.
			if (doorState == kDoorClosed)
			{
				doorState = kDoorOpening;
				doorPosition = 0.0F;
				PlaySound();
			}

			return;

		case kDoorMessageClose:

			if (doorState == kDoorOpen)
			{
				doorState = kDoorClosing;
				doorPosition = 1.0F;
				PlaySound();
			}

			return;

		case kDoorMessageState:

			// The position is not taken: a swing always runs from one end to the other.
			doorState = static_cast<const DoorStateMessage *>(message)->GetDoorState();
			if (!GetTargetNode())
			{
				return;
			}

			if ((doorState == kDoorOpen) || (doorState == kDoorClosed))
			{
				// Sets the end pose directly, with no swing and no sound.
				Pose((doorState == kDoorOpen) ? 1.0F : 0.0F);
			}
			else if ((doorState == kDoorOpening) || (doorState == kDoorClosing))
			{
				PlaySound();
			}

			return;
	}

	Controller::ReceiveMessage(message);
}

void RevolvingDoorController::SendInitialStateMessages(Player *player) const
{
	// The position is sent as 0 because the receiving door does not read it.
	player->SendMessage(DoorStateMessage(GetControllerIndex(), doorState, 0.0F));
}

void RevolvingDoorController::Preprocess(void)
{
	Controller::Preprocess();

	Node *target = GetTargetNode();
	if ((!target) || (target->GetManipulator()))
	{
		return;
	}

	// The target is included because it may itself be the geometry that swings.
	PrepareMovingGeometry(target, true, nullptr);
	// Worked out anew here because the angle may have been changed by a setting or by Unpack since
	// construction.
	swingRadians = swingAngle * K::radians;

	Node *shift = target->GetConnectedNode('SHFT');
	shiftNode.SetTarget(shift);
	if (shift)
	{
		startPosition = target->GetNodePosition();
	}

	// A door with a saved state skips this and keeps it.
	if (doorState == kDoorInert)
	{
		doorState = initialState;
		if (doorState == kDoorOpen)
		{
			// Applied here rather than sent: while a world loads, no messages reach its controllers yet.
			DoorStateMessage message(GetControllerIndex(), kDoorOpen, 0.0F);
			ReceiveMessage(&message);
		}
	}
}

void RevolvingDoorController::Move(void)
{
	Controller::Move();

	Node *target = GetTargetNode();
	if (!target)
	{
		return;
	}

	switch (doorState)
	{
		case kDoorOpen:
		case kDoorClosed:
		{
			const OmniSource *source = GetSoundSource();
			// The sound may last longer than the swing, so a door at rest waits until it has
			// stopped playing before deleting the source. The link then reads null and PlaySound
			// makes a new one.
			if ((source) && (!(source->GetSourceState() & kSourceStatePlaying)))
			{
				delete source;
			}

			return;
		}

		case kDoorOpening:

			// At 0.002 per ms a 16 ms frame adds 0.032, so the 32nd frame reaches 1.024 and is cut
			// to 1, which makes the last pose exact.
			doorPosition += openSpeed * FrameTime();
			if (doorPosition >= 1.0F)
			{
				doorPosition = 1.0F;
				doorState = kDoorOpen;
				target->StopMotion();
			}

			break;

		case kDoorClosing:

			doorPosition -= closeSpeed * FrameTime();
			if (doorPosition <= 0.0F)
			{
				doorPosition = 0.0F;
				doorState = kDoorClosed;
				target->StopMotion();
			}

			break;

		default:

			// Inert doors, and the two leg states that a state message can carry, leave the node's
			// transform alone.
			return;
	}

	Pose(doorPosition);
}

void RevolvingDoorController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	data << ChunkHeader{kDoorChunkData, kRevolvingDoorDataSize};
	// Same order as in UnpackChunk. The angle goes out in degrees; swingRadians is not saved,
	// since Preprocess derives it.
	data << doorState << initialState << swingAngle << openSpeed << closeSpeed << doorPosition;

	PackSoundName(data, kDoorChunkOpen, openSound);
	PackSoundName(data, kDoorChunkClose, closeSound);
	data << TerminatorChunk;
}

void RevolvingDoorController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &RevolvingDoorController::UnpackChunk, data, unpackFlags);
}

bool RevolvingDoorController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kDoorChunkData)
	{
		// Sound chunks are the only others this door knows; for anything else the result is false.
		return (UnpackSoundChunk(chunk, data, &openSound, &closeSound));
	}

	int32 state, initial;
	float angle, open, close, position;
	data >> state >> initial >> angle >> open >> close >> position;
	if (data.GetResult() == kEngineOkay)
	{
		doorState = state;
		initialState = initial;
		swingAngle = angle;
		openSpeed = open;
		closeSpeed = close;
		doorPosition = position;
	}

	return (true);
}

int32 RevolvingDoorController::GetSettingCount(void) const
{
	// Has to match the cases 0 to 5 of GetSetting.
	return (6);
}

Setting *RevolvingDoorController::GetSetting(int32 index) const
{
	Type type = kControllerRevolvingDoor;
	switch (index)
	{
		case 0:
			return (new BooleanSetting('INOP', initialState == kDoorOpen, DoorString(type, 'INOP')));
		case 1:
			return (NewNumberSetting(type, 'ANGL', swingAngle, kRevolvingDoorNumberLength));
		case 2:
			// Shown just as stored, in shares of the swing per millisecond, without the sliding
			// door's conversion to metres per second.
			return (NewNumberSetting(type, 'OSPD', openSpeed, kRevolvingDoorNumberLength));
		case 3:
			return (NewNumberSetting(type, 'CSPD', closeSpeed, kRevolvingDoorNumberLength));
		case 4:
			return (NewSoundSetting(type, 'OPEN', 'OSND', openSound));
		case 5:
			return (NewSoundSetting(type, 'CLOS', 'CSND', closeSound));
	}

	return (nullptr);
}

void RevolvingDoorController::SetSetting(const Setting *setting)
{
	// The first call that recognises the setting stores its value and ends the chain, so the later
	// ones are not tried.
	if ((SetCommonSetting(setting, &initialState, &openSound, &closeSound)) || (GetNumberSetting(setting, 'ANGL', &swingAngle)) || (GetNumberSetting(setting, 'OSPD', &openSpeed)))
	{
		return;
	}

	// The last candidate, so its result does not matter: an unknown setting changes nothing.
	GetNumberSetting(setting, 'CSPD', &closeSpeed);
}
