/*
 * Runs the people who ride the player's bus, and the story characters placed in the world. A
 * passenger moves through phases: to the door, to the pay point, paying, to the seat, seated, then
 * alighting and done. Move advances the phase, while Travel checks the queue and the state of the
 * bus and halts or releases the walker. The walkIssued flag ties these together: it keeps a walk
 * from being sent twice, and clearing it lets the phase send a new one. Story characters have no
 * phases; they only choose their clips by motion state and are tracked in a static list.
 */
#include "vehicles/Passenger.h"

#include "application/GameApplication.h"
#include "application/GameProperties.h"
#include "application/GameTime.h"
#include "core/Random.h"
#include "core/TimeMgr.h"
#include "vehicles/FigureMessages.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace
{
	// A rider whose way out has come no closer by this much for this long (ms) is held.
	constexpr float kExitProgress = 0.05F;
	constexpr float kExitStallTime = 1500.0F;

	// A walking passenger keeps this far behind the one before it, and walks on once the gap has opened to the
	// second distance.
	constexpr float kQueueStopDistance = 1.0F;
	constexpr float kQueueGoDistance = 1.5F;

	// Beyond this distance from the bus, boarding people wait.
	constexpr float kBoardingDistance = 10.0F;

	// How far out from the bus's body a passenger walks round it: its own radius and room for the mirrors.
	constexpr float kWayRoundMargin = 0.5F;

	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);

	const uint32 kForwardLoop = kInterpolatorForward | kInterpolatorLoop;

	// "NT0" or "CS0" followed by the digit, as a string-table code.
	Type NumberedCode(Type prefix, int32 n)
	{
		// Clears the lowest byte, the trailing space of a code such as 'NT0 ', and puts the digit
		// there, so 'NT0 ' with 3 gives 'NT03'. One byte holds one digit, so n must stay within 0
		// to 9.
		return ((prefix & 0xFFFFFF00) | (uint32) ('0' + n));
	}

	// The folder of the registered model type's resource: what comes before its last slash, slash included.
	String<kMaxAnimationNameLength> ModelFolder(const Model *model)
	{
		String<kMaxAnimationNameLength> folder;
		const ModelRegistration *registration = (model) ? Registrable<Model, ModelRegistration>::FindRegistration(model->GetModelType()) : nullptr;
		const char *name = (registration) ? registration->GetResourceName() : nullptr;
		if (!name)
		{
			return (folder);
		}

		// The cut ends just past the last slash: "people/anna/body" gives 12 and so
		// "people/anna/". A name without a slash leaves it at 0.
		int32 cut = 0;
		for (int32 a = 0; name[a] != 0; a++)
		{
			if (name[a] == '/')
			{
				cut = a + 1;
			}
		}

		// A folder too long for the string is dropped whole and comes back empty, since a
		// shortened path would name some other place.
		if (cut <= kMaxAnimationNameLength)
		{
			Text::CopyText(name, folder, cut);
		}

		return (folder);
	}

	// The voice folder of the person: "sound/speak/passenger/" + gender + voice id.
	String<kMaxVoiceNameLength> VoiceFolder(const HumanProperty *person)
	{
		String<kMaxVoiceNameLength> voice("sound/speak/passenger/");
		// Without a person property the voice falls back to "male1".
		voice += ((person) && (person->GetHumanType() != 0)) ? "female" : "male";
		voice += String<15>((person) ? person->GetVoiceID() : 1);
		return (voice);
	}

	// Both Spawn methods call this after the controller and the node position are set. The node
	// joins its parent before Update, so its world transform is worked out under that parent, and
	// Preprocess comes last, so the controller finds its node already in place.
	void SetUpNewFigure(Node *node, Node *super)
	{
		node->SetNodeFlags(node->GetNodeFlags() | Node::kNodeNonpersistent);
		super->AppendSubnode(node);
		node->Invalidate();
		node->Update();
		node->Preprocess();
	}
}

PassengerEntry::PassengerEntry(PassengerController *passenger) : entryPassenger(passenger)
{
}

// Entry and passenger point at each other and either may go first. Each destructor clears the
// other's pointer, so neither is left pointing at a deleted object.
PassengerEntry::~PassengerEntry()
{
	if (entryPassenger)
	{
		entryPassenger->SetStopEntry(nullptr);
	}
}

PassengerController::PassengerController() : HumanController(kControllerPassenger)
{
	InitializePassenger();
	paysByCard = true;
}

PassengerController::PassengerController(const Point3D& position, float heading) : HumanController(kControllerPassenger, position)
{
	InitializePassenger();
	SetHeading(heading);
	// Two of the three values 0 to 2 choose the card, so about one passenger in three pays cash.
	paysByCard = (Math::Random(3) != 2);
}

PassengerController::~PassengerController()
{
	if (stopEntry)
	{
		stopEntry->ClearPassenger();
	}
}

void PassengerController::InitializePassenger(void)
{
	passengerFlags = 0;
	markerIndex = 0;
	stopEntry = nullptr;
	mood = kMoodNotGreeted;
	walkIssued = false;
	voiceStage = 0;
	wayCornerCount = 0;
	wayCornerIndex = 0;
	exitBest = 0.0F;
	exitStall = 0.0F;
	exitBlocked = false;
}

bool PassengerController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

// Creates a passenger standing on the marker, or returns null when the marker is in no world or
// the model cannot be had. The figure becomes a subnode of the marker, and WaitAgain later sends
// it back to the place of its parent node.
PassengerController *PassengerController::Spawn(uint32 modelType, Marker *marker)
{
	if ((!marker) || (!marker->GetWorld()))
	{
		return (nullptr);
	}

	Model *model = Model::Get(modelType);
	if (!model)
	{
		return (nullptr);
	}

	const Transform4D& frame = marker->GetWorldTransform();
	Point3D position = frame.GetTranslation();
	// The controller takes the world position, while the node gets a zero position relative to the
	// marker. The heading is the direction of the marker's x axis in the ground plane: an axis of
	// (0, 1) gives a quarter turn.
	PassengerController *passenger = new PassengerController(position, std::atan2(frame[0].y, frame[0].x));
	model->SetController(passenger);
	model->SetNodePosition(Point3D(0.0F, 0.0F, 0.0F));
	SetUpNewFigure(model, marker);
	return (passenger);
}

String<kMaxAnimationNameLength> PassengerController::AnimationName(const char *name) const
{
	String<kMaxAnimationNameLength> text(animationFolder);
	text += name;
	return (text);
}

// The vehicle is that of the local player, so it is null when there is no such player or the
// player has none. Callers must allow for null.
CharacterVehicle *PassengerController::GetVehicle(void) const
{
	Player *local = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	return ((local) ? GetCharacterHost()->GetVehicle(local) : nullptr);
}

void PassengerController::SendPhase(uint32 phase)
{
	SendToAll(PassengerPhaseMessage(kHumanMessagePhase, GetControllerIndex(), (int32) phase));
}

void PassengerController::SetMotionState(uint32 state)
{
	HumanController::SetMotionState(state);
	const char *name = (state == kHumanMotionIdle) ? "idle" : ((state == kHumanMotionWalk) ? "walk" : ((state == kHumanMotionPay) ? "pay" : nullptr));
	if (name)
	{
		// The pay clip runs once where the others loop, because StepPayment waits for it to end.
		// States without a clip here, such as talking, leave the running one alone.
		animation.Play(AnimationName(name), (state == kHumanMotionPay) ? kInterpolatorForward : kForwardLoop, 0.0F, true);
	}

	// The completion call is set on the animator that is about to take over and cleared on the
	// other, so the end of the old clip is not taken for the end of the new one. Both calls must
	// come before ExchangeIndices, which changes the index they are based on.
	animation.SetCompletion(animation.GetNextIndex(), &HandleTurnFinished, this);
	animation.SetCompletion(animation.GetNextIndex() ^ 1, nullptr, nullptr);
	animation.ExchangeIndices();
}

void PassengerController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() != kHumanMessagePhase)
	{
		HumanController::ReceiveMessage(message);
		return;
	}

	if ((!TheMessageMgr) || (!TheMessageMgr->GetLocalPlayer()))
	{
		return;
	}

	uint32 phase = (uint32) static_cast<const PassengerPhaseMessage *>(message)->GetPassengerPhase();
	SetPassengerPhase(phase);
	// The pay clip starts from the message rather than in StepPayment, so it plays wherever the
	// phase message is received.
	if (phase == kPassengerPayingPhase)
	{
		SetMotionState(kHumanMotionPay);
	}
}

void PassengerController::Preprocess(void)
{
	HumanController::Preprocess();
	// The folder is looked up only while it is still empty, and it must be known before the first
	// clip name is built below.
	if (animationFolder[0] == 0)
	{
		animationFolder = ModelFolder(GetTargetModel());
	}

	Node *node = GetTargetNode();
	if ((node) && (!node->GetManipulator()))
	{
		animation.PlayBoth(AnimationName("idle"), kForwardLoop);
	}

	SetHumanFlags(GetHumanFlags() & ~kHumanShowsName);
	walkIssued = false;
	voiceStage = 0;
}

// Sends the passenger to where the marker is at this moment; the point does not follow a moving
// bus. On false walkIssued is left as it was, so the walks begun in StepPhase are tried again on a
// later Move.
bool PassengerController::WalkToMarker(int32 index)
{
	CharacterVehicle *vehicle = GetVehicle();
	const Node *marker = (vehicle) ? vehicle->GetMarker(index) : nullptr;
	if (!marker)
	{
		return (false);
	}

	markerIndex = (uint32) index;
	WalkTo(marker->GetWorldPosition());
	walkIssued = true;
	return (true);
}

// Plans the way to the front door, sends the first leg and leaves any further corners to
// WalkOnRound.
bool PassengerController::WalkToEntry(void)
{
	CharacterVehicle *vehicle = GetVehicle();
	const Node *entry = (vehicle) ? vehicle->GetMarker(CharacterVehicle::kMarkerEntry) : nullptr;
	if (!entry)
	{
		return (false);
	}

	// Straight to the door where nothing stands between; else round the bus's nearer end, on a way that keeps
	// within the distance at which the bus lets people walk to it.
	wayCornerCount = 0;
	wayCornerIndex = 0;
	Transform4D box;
	Vector3D size;
	const Node *node = GetTargetNode();
	const Node *reference = vehicle->GetReferenceNode();
	if ((node) && (reference) && (vehicle->GetBodyBox(&box, &size)))
	{
		// Where no way round stays near the bus, the passenger is held (GetBoardingHold) until the bus comes closer.
		wayCornerCount = std::max(CharacterMath::WayRoundBox(box, size, kWayRoundMargin, node->GetWorldPosition(), entry->GetWorldPosition(), reference->GetWorldPosition(), kBoardingDistance, wayCorner), 0);
	}

	// The marker index names the door even while the first leg leads to a corner.
	markerIndex = CharacterVehicle::kMarkerEntry;
	WalkTo((wayCornerCount > 0) ? wayCorner[0] : entry->GetWorldPosition());
	walkIssued = true;
	return (true);
}

// Takes the next leg after a corner is reached and returns false when no leg is left. With two
// corners, WalkToEntry sends corner 0, the first call here sends corner 1, the second sends the
// door, and the third returns false, so StepPhase knows the door itself is reached.
bool PassengerController::WalkOnRound(void)
{
	if (wayCornerIndex >= wayCornerCount)
	{
		return (false);
	}

	if (++wayCornerIndex < wayCornerCount)
	{
		WalkTo(wayCorner[wayCornerIndex]);
		walkIssued = true;
		return (true);
	}

	// The last corner passed, on to the door.
	CharacterVehicle *vehicle = GetVehicle();
	const Node *entry = (vehicle) ? vehicle->GetMarker(CharacterVehicle::kMarkerEntry) : nullptr;
	if (!entry)
	{
		return (false);
	}

	WalkTo(entry->GetWorldPosition());
	walkIssued = true;
	return (true);
}

void PassengerController::Speak(const char *voice, const char *subtitle, uint32 stage)
{
	// The stage records which line was spoken last, 1 for the greeting and 2 for the cash
	// sentence. StepPayment reads it to decide what comes next.
	voiceStage = stage;
	SendToAll(TalkMessage(kHumanMessageTalk, GetControllerIndex(), voice, (subtitle) ? subtitle : "", kWhite, kHumanMotionTalk));
}

void PassengerController::SpeakGreeting(void)
{
	String<kMaxVoiceNameLength> voice = VoiceFolder(GetPersonProperty());
	voice += "/greetings/";

	const GameTime *time = (TheGameTimer) ? &TheGameTimer->GetCurrentTime() : nullptr;
	int32 hour = (time) ? time->GetHour() : 12;
	int32 second = (time) ? time->GetSecond() : 0;
	Type key;
	// The parity of the game clock's second chooses between a greeting for the time of day and a
	// neutral one. Hours up to 10 are morning, 11 to 17 day and later ones evening, so an even
	// second at 9 o'clock may give "morning2" with the subtitle 'MORN'. Both recordings for a time
	// of day share one subtitle, while each neutral one has its own. With no game timer, hour 12
	// and second 0 lead to "day".
	if ((second & 1) == 0)
	{
		int32 n = (int32) Math::Random(2) + 1;
		const char *part = (hour <= 10) ? "morning" : ((hour <= 17) ? "day" : "evening");
		key = (hour <= 10) ? 'MORN' : ((hour <= 17) ? 'GDAY' : 'EVEN');
		voice += part;
		voice += String<15>(n);
	}
	else
	{
		int32 n = (int32) Math::Random(6) + 1;
		key = NumberedCode('NT0 ', n);
		voice += "neutral";
		voice += String<15>(n);
	}

	const char *subtitle = (TheGameApplication) ? TheGameApplication->GetSubtitleTable().GetString(StringID('GREE', key)) : nullptr;
	Speak(voice, subtitle, 1);
}

// One number picks both the recording and its subtitle, so they match: 4 gives "cash4" and 'CS04'.
// The range of 1 to 9 is as far as NumberedCode can go.
void PassengerController::SpeakCashSentence(void)
{
	int32 n = (int32) Math::Random(9) + 1;
	String<kMaxVoiceNameLength> voice = VoiceFolder(GetPersonProperty());
	voice += "/pay/cash";
	voice += String<15>(n);
	const char *subtitle = (TheGameApplication) ? TheGameApplication->GetSubtitleTable().GetString(StringID('PAYS', NumberedCode('CS0 ', n))) : nullptr;
	Speak(voice, subtitle, 2);
}

// Runs on each Move of the paying phase and does one step at a time. A card payer goes straight to
// the payment. A cash payer whose last line was the greeting first waits for it to end and says
// the cash sentence; that sets the stage to 2, so the next calls pass on to the payment.
void PassengerController::StepPayment(void)
{
	CharacterHost *host = GetCharacterHost();
	bool cash = ((!paysByCard) && (voiceStage != 2));
	if ((cash) && (voiceStage == 1))
	{
		if (!(GetHumanFlags() & kHumanTalking))
		{
			SpeakCashSentence();
		}

		return;
	}

	// The flag lets the payment begin only once. It is set when the passenger is idle, so the pay
	// clip does not cut into a sentence.
	if (!(passengerFlags & kPassengerPaying))
	{
		if (Idle())
		{
			passengerFlags |= kPassengerPaying;
			SendPhase(kPassengerPayingPhase);
			host->BeginPayment(paysByCard);
		}

		return;
	}

	// A cash payer waits for the driver to end the payment.
	if ((GetTurnFinished()) && ((paysByCard) || (!host->PaymentShown())))
	{
		host->EndPayment();
		// The payment is closed before the walk to the seat. The counts change only once that walk
		// is sent, moving one person from the first count to the second; alighting later takes one
		// from the second and the third.
		if (WalkToMarker(CharacterVehicle::kMarkerSit))
		{
			SetPassengerPhase(kPassengerToSeat);
			host->ChangePassengerCounts(-1, 1, 0);
		}
	}
}

// The entry goes first, so the others in the queue no longer find this passenger as their
// predecessor. Deleting the node destroys this object too, so callers must return without touching
// a member; StepPhase and Move do nothing more after it.
void PassengerController::Remove(void)
{
	delete stopEntry;
	stopEntry = nullptr;

	// The node owns this controller: nothing may follow.
	delete GetTargetNode();
}

bool PassengerController::StalledOutside(void)
{
	// Someone waiting where the walk ends, a post or the kerb can hold a rider short of the end point for good;
	// out of the door, the rider has got off all the same.
	float left = GetRemainingDistance();
	// Progress is measured against the best distance so far, not the last one, so slow creeping
	// still adds up. From a best of 4.00, a distance of 3.97 lets the timer run on, while 3.90
	// becomes the new best and resets it.
	if (left < exitBest - kExitProgress)
	{
		exitBest = left;
		exitStall = 0.0F;
		return (false);
	}

	exitStall += (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;
	if (exitStall < kExitStallTime)
	{
		return (false);
	}

	CharacterVehicle *vehicle = GetVehicle();
	const Node *node = GetTargetNode();
	Transform4D box;
	Vector3D size;
	// With no body box to test against, the stalled rider counts as outside, so alighting can
	// still end.
	if ((!vehicle) || (!node) || (!vehicle->GetBodyBox(&box, &size)))
	{
		return (true);
	}

	// In the space of the body box the bus spans 0 to size on each axis, so two range checks tell
	// whether the rider is still inside; height is ignored. A rider inside is marked as blocked
	// and keeps walking. The stall time is not reset, so the check is repeated on each Move until
	// the rider makes progress or is outside.
	Point3D p = Inverse(box) * node->GetWorldPosition();
	exitBlocked = ((p.x >= 0.0F) && (p.x <= size.x) && (p.y >= 0.0F) && (p.y <= size.y));
	return (!exitBlocked);
}

// Each phase is left only when its own condition is met, so a call with nothing ready changes
// nothing. No case here enters the alighting phase; it has to be set from outside this switch.
void PassengerController::StepPhase(void)
{
	switch (GetPassengerPhase())
	{
		case kPassengerToEntry:
		case kPassengerToPayPoint:
		{
			bool entry = (GetPassengerPhase() == kPassengerToEntry);
			// Idle alone would not do: walkIssued tells a passenger who has yet to start from one
			// whose walk was sent and has ended.
			if ((Idle()) && (!walkIssued))
			{
				if (entry)
				{
					SetCharacterFlags(GetCharacterFlags() & ~kCharacterImmobile);
					WalkToEntry();
				}
				else
				{
					WalkToMarker(CharacterVehicle::kMarkerPay);
				}
			}
			else if ((walkIssued) && (Arrived()))
			{
				// Reaching a corner of the way round is an arrival too. Only when WalkOnRound has
				// no leg left does the passenger go on to the pay point.
				if ((entry) && (WalkOnRound()))
				{
					break;
				}

				walkIssued = false;
				if (!entry)
				{
					// The greeting is sent before the paying phase begins, so StepPayment finds
					// the stage at 1.
					SpeakGreeting();
				}

				SetPassengerPhase((entry) ? kPassengerToPayPoint : kPassengerPayingPhase);
			}

			break;
		}

		case kPassengerPayingPhase:

			StepPayment();
			break;

		case kPassengerToSeat:

			if (Arrived())
			{
				SetMotionState(kHumanMotionIdle);
				SetPassengerPhase(kPassengerSeatedPhase);
			}

			break;

		case kPassengerSeatedPhase:

			if (passengerFlags & kPassengerRemoveAtEnd)
			{
				Remove();
			}

			break;

		case kPassengerAlighting:

			if ((Idle()) && (!walkIssued))
			{
				SetCharacterFlags(GetCharacterFlags() & ~kCharacterImmobile);
				WalkToMarker(CharacterVehicle::kMarkerLeaveEnd);
				exitBest = GetRemainingDistance();
				exitStall = 0.0F;
			}
			else if ((walkIssued) && ((Arrived()) || (StalledOutside())))
			{
				// A rider who was let off by StalledOutside still has distance left; setting it to
				// zero ends that walk. The phase then changes to done, so the counts and the
				// host's notice happen once for each rider.
				SetRemainingDistance(0.0F);
				CharacterHost *host = GetCharacterHost();
				host->ChangePassengerCounts(0, -1, -1);
				host->PassengerAlighted();
				walkIssued = false;
				SetPassengerPhase(kPassengerDone);
			}

			break;

		case kPassengerDone:

			passengerFlags &= ~kPassengerPaying;
			if (passengerFlags & kPassengerRemoveAtEnd)
			{
				Remove();
			}

			break;
	}
}

void PassengerController::Move(void)
{
	HumanController::Move();
	// A halted passenger makes no progress in its phase. Travel still runs the queue check, which
	// is what releases it again.
	if ((GetHumanFlags() & kHumanHalted) || (!TheMessageMgr) || (!TheMessageMgr->GetLocalPlayer()))
	{
		return;
	}

	StepPhase();
}

// The predecessor is the passenger of the entry before this one in the stop's list. It is null for
// the first in the queue, and also when that entry has already lost its passenger.
const PassengerController *PassengerController::GetPredecessor(void) const
{
	const PassengerEntry *entry = (stopEntry) ? stopEntry->Previous() : nullptr;
	return ((entry) ? entry->GetPassenger() : nullptr);
}

// Gives up boarding and returns to the waiting place. Clearing the halt and walkIssued lets a
// later boarding start afresh, as if no walk had been sent.
void PassengerController::WaitAgain(void)
{
	Node *node = GetTargetNode();
	const Node *place = (node) ? node->GetSuperNode() : nullptr;
	SendPhase(kPassengerWaiting);
	SetHumanFlags(GetHumanFlags() & ~kHumanHalted);
	walkIssued = false;
	if (place)
	{
		WalkTo(place->GetWorldPosition());
	}
}

bool PassengerController::WithinBoardingReach(void) const
{
	const CharacterVehicle *vehicle = GetVehicle();
	const Node *reference = (vehicle) ? vehicle->GetReferenceNode() : nullptr;
	const Node *node = GetTargetNode();
	Point3D position = (node) ? node->GetWorldPosition() : GetCurrentPosition();
	// With no vehicle or reference node there is nothing to measure, and the passenger counts as
	// near enough.
	return ((!reference) || (Magnitude(reference->GetWorldPosition() - position) <= kBoardingDistance));
}

// Returns the first reason that holds the passenger, tested from the bus's motion to the way round
// it, so a moving bus with a shut door reports moving. Any speed other than exactly zero holds.
uint32 PassengerController::GetBoardingHold(void) const
{
	CharacterVehicle *vehicle = GetVehicle();
	if (!vehicle)
	{
		return (kBoardingFree);
	}

	if (vehicle->GetVehicleSpeed() != 0.0F)
	{
		return (kBoardingBusMoving);
	}

	if (!vehicle->FrontDoorOpen())
	{
		return (kBoardingDoorShut);
	}

	if (!WithinBoardingReach())
	{
		return (kBoardingTooFar);
	}

	const Node *node = GetTargetNode();
	const Node *reference = vehicle->GetReferenceNode();
	Point3D position = (node) ? node->GetWorldPosition() : GetCurrentPosition();

	// The door on the far side of the bus, and no way round it that stays near enough.
	if ((reference) && (GetPassengerPhase() == kPassengerToEntry) && (wayCornerIndex >= wayCornerCount))
	{
		const Node *entry = vehicle->GetMarker(CharacterVehicle::kMarkerEntry);
		Transform4D box;
		Vector3D size;
		Point3D corner[4];
		if ((entry) && (vehicle->GetBodyBox(&box, &size)) && (CharacterMath::WayRoundBox(box, size, kWayRoundMargin, position, entry->GetWorldPosition(), reference->GetWorldPosition(), kBoardingDistance, corner) < 0))
		{
			return (kBoardingTooFar);
		}
	}

	return (kBoardingFree);
}

bool PassengerController::Blocked(void) const
{
	const Node *node = GetTargetNode();
	Point3D position = (node) ? node->GetWorldPosition() : GetCurrentPosition();
	bool blocked = false;
	const PassengerController *predecessor = GetPredecessor();
	const Node *before = (predecessor) ? predecessor->GetTargetNode() : nullptr;
	if (before)
	{
		float gap = Magnitude(before->GetWorldPosition() - position);
		// Two distances keep the passenger from stopping and starting at every small change. At a
		// gap of 1.2 a walking passenger goes on, since 1.2 is not below 1.0, while a halted one
		// stays held, since it is below 1.5. The halted test comes second so that it decides when
		// both apply.
		if (GetMotionState() == kHumanMotionWalk)
		{
			blocked = (gap < kQueueStopDistance);
		}

		if (GetHumanFlags() & kHumanHalted)
		{
			blocked = (gap < kQueueGoDistance);
		}
	}

	// Without a vehicle only the queue holds the passenger.
	return ((GetVehicle()) ? ((blocked) || (GetBoardingHold() != kBoardingFree)) : blocked);
}

void PassengerController::UpdateQueue(void)
{
	bool seated = ((GetHumanFlags() & kHumanSeated) != 0);
	bool halted = ((GetHumanFlags() & kHumanHalted) != 0);
	bool blocked = Blocked();
	// The stop message goes out only on the change to halted; the flag keeps it from being sent
	// again on every Travel. With walkIssued cleared, the walks to the door and the pay point are
	// planned anew from where the passenger then stands.
	if (((seated) || (blocked)) && (!halted))
	{
		SendToAll(PositionMessage(kHumanMessageStop, GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
		SetHumanFlags(GetHumanFlags() | kHumanHalted);
		walkIssued = false;
	}
	else if ((!seated) && (!blocked) && (halted))
	{
		SetMotionState(kHumanMotionWalk);
		SetHumanFlags(GetHumanFlags() & ~kHumanHalted);
	}
}

void PassengerController::Travel(void)
{
	HumanController::Travel();
	uint32 phase = GetPassengerPhase();
	// The range test relies on the boarding phases having ascending values, from the walk to the
	// door up to seated.
	if ((phase >= kPassengerToEntry) && (phase <= kPassengerSeatedPhase))
	{
		UpdateQueue();
	}
}

StoryCharacterEntry::StoryCharacterEntry(StoryCharacterController *character) : entryCharacter(character)
{
}

StoryCharacterEntry::~StoryCharacterEntry()
{
	// The character's pointer is cleared only if it still names this entry, so deleting one entry
	// cannot break a link to another.
	if ((entryCharacter) && (entryCharacter->listEntry == this))
	{
		entryCharacter->listEntry = nullptr;
	}
}

List<StoryCharacterEntry> StoryCharacterController::characterList;

StoryCharacterController::StoryCharacterController() : HumanController(kControllerStoryCharacter), listEntry(nullptr)
{
}

StoryCharacterController::StoryCharacterController(const Point3D& position, float heading, const char *prefix) : HumanController(kControllerStoryCharacter, position), animationPrefix(prefix), listEntry(nullptr)
{
	SetHeading(heading);
}

StoryCharacterController::~StoryCharacterController()
{
	if (listEntry)
	{
		// The entry must forget the character before it is deleted, or its destructor would reach
		// back into an object being destroyed.
		listEntry->entryCharacter = nullptr;
		delete listEntry;
	}
}

bool StoryCharacterController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

String<kMaxAnimationNameLength> StoryCharacterController::AnimationName(const char *name) const
{
	String<kMaxAnimationNameLength> text(animationPrefix);
	text += name;
	return (text);
}

void StoryCharacterController::Preprocess(void)
{
	HumanController::Preprocess();
	// Both animators start on the same clip, the seated one for a character in a wheelchair. Spawn
	// therefore has to set the wheelchair before Preprocess runs.
	animation.PlayBoth(AnimationName((GetWheelchair()) ? "sitIdle" : "idle"), kForwardLoop);
	SetCharacterFlags(GetCharacterFlags() & ~kCharacterImmobile);
}

void StoryCharacterController::SetMotionState(uint32 state)
{
	HumanController::SetMotionState(state);
	const char *name = nullptr;
	switch (state)
	{
		case kHumanMotionIdle:
		case kHumanMotionTurn:

			// Turning has no clip of its own and shows the idle one.
			name = "idle";
			break;

		case kHumanMotionWalk:

			name = "walk";
			break;

		case kHumanMotionTalk:

			name = "talk";
			break;

		case kHumanMotionSeated:

			name = "sitIdle";
			break;

		case kHumanMotionSeatedTalk:

			name = "sitTalk";
			break;

		case kHumanMotionSitDown:

			// Sitting down holds the first pose of both animators, with no fade.
			animation.PlayBoth(AnimationName("sit"), kInterpolatorStop);
			break;
	}

	if (name)
	{
		animation.Play(AnimationName(name), kForwardLoop, 0.0F, true);
	}

	animation.ExchangeIndices();
}

// Places a story character at a world position, with a chair or null. The zone is looked up before
// anything is created, so a point outside all zones returns null with nothing to undo.
StoryCharacterController *StoryCharacterController::Spawn(const char *modelName, const char *prefix, const Point3D& position, float heading, GameCharacterController *chair)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	Zone *zone = (world) ? world->FindZone(position) : nullptr;
	if (!zone)
	{
		return (nullptr);
	}

	Model *model = Model::New(modelName);
	if (!model)
	{
		return (nullptr);
	}

	StoryCharacterController *character = new StoryCharacterController(position, heading, prefix);
	character->SetWheelchair(chair);
	model->SetController(character);
	// The node's position is relative to its zone: for an unrotated zone at (10, 0, 0), the world
	// point (12, 3, 0) becomes (2, 3, 0).
	model->SetNodePosition(zone->GetInverseWorldTransform() * position);
	SetUpNewFigure(model, zone);

	// Only characters made here get an entry; one built by the default constructor is not in the
	// list.
	StoryCharacterEntry *entry = new StoryCharacterEntry(character);
	character->listEntry = entry;
	characterList.Append(entry);
	return (character);
}

void StoryCharacterController::PurgeCharacters(void)
{
	// Empties the list of entries. Each entry's destructor only unlinks its character and does not
	// delete the character or its node.
	characterList.Purge();
}
