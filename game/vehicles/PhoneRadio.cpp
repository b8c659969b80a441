/*
 * Runs the player's phone and radio conversations and the footsteps of the walking figure. A call
 * goes from idle to ringing, to talking once answered, to finished and back to idle, where the
 * completion procedure runs; one update a frame drives it. Phone and radio share the line queue
 * and differ in how the call and the voices sound: the phone holds sounds directly, the radio
 * places sources in the vehicle's model. Subtitles and the player's own speech go through an
 * installable source object. Footsteps are selected first and switched at a later update, and the
 * hooks at the end connect the devices to the game flow.
 */
#include "vehicles/PhoneRadio.h"

#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "controllers/Character.h"
#include "core/TimeMgr.h"
#include "devices/SoundMgr.h"
#include "story/CockpitDisplay.h"
#include "vehicles/BusStops.h"
#include "vehicles/VehicleController.h"
#include "world/Source.h"
#include "world/SourceObject.h"

#include <cmath>

using namespace Kz;

namespace
{
	const char kRingtoneName[] = "sound/mobilephone/ringtone";

	const ColorRGBA kPlayerColor(1.0F, 1.0F, 1.0F, 1.0F);
	const ColorRGBA kCallerColor(1.0F, 0.75F, 0.0F, 1.0F);

	constexpr float kRadioRange = 64.0F;
	constexpr int32 kPhoneMotionState = 8;
	constexpr int32 kRadioMotionState = 0;
	constexpr float kStillSpeed = 0.001F;

	ConversationSource neutralConversationSource;
	ConversationSource *installedConversationSource = nullptr;

	// Milliseconds of game time in this frame; 0 without a time manager, so timers then stand
	// still.
	int32 GameFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0);
	}

	SoundGroup *FindSoundGroup(Type type)
	{
		return ((TheSoundMgr) ? TheSoundMgr->GetSoundGroupMap()->Find(type) : nullptr);
	}

	// A resident sound of the group, or null when it cannot be had.
	Sound *LoadSound(const char *name, uint32 flags, Type group)
	{
		if ((!TheSoundMgr) || (!name) || (name[0] == 0))
		{
			return (nullptr);
		}

		Sound *sound = new Sound;
		if (sound->Load(name) != kEngineOkay)
		{
			sound->Release();
			return (nullptr);
		}

		sound->SetSoundFlags(flags);
		sound->SetSoundGroup(FindSoundGroup(group));
		return (sound);
	}

	// Paused with the game still counts as sounding, so that a line never ends while the game is paused.
	bool IsSounding(const Sound *sound)
	{
		if (!sound)
		{
			return (false);
		}

		int32 state = sound->GetSoundState();
		return ((state == kSoundStatePlaying) || (state == kSoundStateDelayed) || (state == kSoundStateStopping) || (state == kSoundStatePaused) || (state == kSoundStatePausedDelayed));
	}

	// Starts a sound again from the start: a persistent sound that has played out stays finished until it is
	// stopped, and one still stopping may start at once.
	void PlayFromStart(Sound *sound)
	{
		if (sound->GetSoundState() == kSoundStateFinished)
		{
			sound->Stop();
		}

		sound->Play();
	}

	// A positional source at the transceiver: the other party's voice or the call, in the group, without
	// Doppler shift or distance delay, kept out of saved worlds.
	OmniSource *NewTransceiverSource(Node *transceiver, const char *name, bool persistent, Type group)
	{
		OmniSource *source = new OmniSource(name, kRadioRange, persistent);
		SourceObject *object = source->GetObject();
		if (object)
		{
			object->SetSoundGroup(group);
			object->SetSourceFlags(object->GetSourceFlags() & ~(kSourceDoppler | kSourceDistance));
		}

		// The source is stopped before it joins the model, so it waits for the caller's Play.
		source->SetNodeFlags(source->GetNodeFlags() | Node::kNodeNonpersistent);
		source->Stop();
		transceiver->AppendSubnode(source);
		source->Preprocess();
		return (source);
	}

	// The walking-surface codes: k in four decimal digits.
	Type SurfaceCode(int32 k)
	{
		Type code = 0;
		for (int32 divisor = 1000; divisor > 0; divisor /= 10)
		{
			code = (code << 8) | (Type) ('0' + (k / divisor) % 10);
		}

		return (code);
	}

	// A string of the application's table, or null when it is missing.
	const char *GetGameString(const StringID& identifier)
	{
		if (!TheGameApplication)
		{
			return (nullptr);
		}

		const char *text = TheGameApplication->GetStringTable().GetString(identifier);
		return (((text) && (!Text::CompareText(text, "<missing>"))) ? text : nullptr);
	}
}

ConversationLine::ConversationLine(const char *voice, const char *text, bool player, float wait) :
		voiceName((voice) ? voice : ""),
		subtitle((text) ? text : ""),
		playerSpeaks(player),
		delay(wait),
		lineState(kLineWaiting)
{
}

void ConversationSource::ShowSubtitle(const char *, const ColorRGBA&)
{
}

bool ConversationSource::SendPlayerTalk(const char *, const char *, const ColorRGBA&, int32)
{
	return (false);
}

bool ConversationSource::IsPlayerVoicePlaying(void) const
{
	return (false);
}

// Searches the whole node tree of the vehicle from its root and takes the first match. The result
// is looked up afresh for each new source, since the player's vehicle can change between calls.
Node *ConversationSource::GetTransceiverNode(void) const
{
	CockpitPlayerState player;
	if ((!CockpitSource::Get()->GetPlayerState(&player)) || (!player.vehicle))
	{
		return (nullptr);
	}

	Node *root = player.vehicle->GetTargetNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		const char *name = node->GetNodeName();
		if ((name) && (Text::CompareText(name, "transceiver")))
		{
			return (node);
		}
	}

	return (nullptr);
}

// Never null, so callers use the result without a check.
ConversationSource *ConversationSource::Get(void)
{
	return ((installedConversationSource) ? installedConversationSource : &neutralConversationSource);
}

// The pointer is kept as it is, so a source must be uninstalled before it is destroyed.
void ConversationSource::Install(ConversationSource *source)
{
	installedConversationSource = source;
}

ConversationSource *ConversationSource::GetInstalled(void)
{
	return (installedConversationSource);
}

Conversation::~Conversation()
{
	lineList.Purge();
}

// The queue owns the new line; Step deletes it once it has finished, or the destructor does. Its
// delay starts to run when the line reaches the front of the queue, not when it is added.
void Conversation::AddMessage(const char *voiceName, const char *subtitle, bool playerSpeaks, float delay)
{
	lineList.Append(new ConversationLine(voiceName, subtitle, playerSpeaks, delay));
}

void Conversation::Answer(void)
{
	if (deviceState != kStateRinging)
	{
		return;
	}

	// Blinking may have left the image hidden at this moment, so it is switched on explicitly
	// below.
	deviceState = kStateTalking;
	StopCall();

	// The image stays while the call runs.
	ShowImage(imagePart, true);
}

void Conversation::ShowImage(uint32 part, bool visible)
{
	if (TheDisplayInterface)
	{
		TheDisplayInterface->SetPartVisible(part, visible);
	}
}

void Conversation::Blink(void)
{
	blinkTimer -= GameFrameTime();
	if (blinkTimer > 0)
	{
		return;
	}

	// Adding the period keeps the overshoot: a timer at -16 goes to 484, so the blinking holds its
	// pace. After a frame longer than a period the sum is still not positive, as with -700 giving
	// -200, and a full period starts instead of several toggles in a row.
	blinkTimer += kBlinkTime;
	if (blinkTimer <= 0)
	{
		blinkTimer = kBlinkTime;
	}

	ShowImage(imagePart, (TheDisplayInterface) && (!(TheDisplayInterface->GetVisibleFlags() & imagePart)));
}

// Advances the first line by at most one state a call: waiting, playing, finished, deleted. Even a
// line without delay or voice therefore takes three calls, and an answered call with an empty
// queue finishes at once.
void Conversation::Step(void)
{
	ConversationLine *line = lineList.First();
	if (!line)
	{
		deviceState = kStateFinished;
		return;
	}

	ConversationSource *source = ConversationSource::Get();
	switch (line->lineState)
	{
		case ConversationLine::kLineFinished:

			source->ShowSubtitle(nullptr, kPlayerColor);
			// EndVoice reads the line, so it must run before the delete; the delete also unlinks
			// the line from the queue, which the Empty test relies on.
			EndVoice(line);
			delete line;
			if (lineList.Empty())
			{
				deviceState = kStateFinished;
			}

			break;

		case ConversationLine::kLineWaiting:

			// The delay is in seconds, the frame time in milliseconds. A delay of 0.5 at 16 ms a
			// frame has 0.004 left after 31 steps and starts the line on the 32nd.
			line->delay -= (float) GameFrameTime() * 0.001F;
			if (line->delay > 0.0F)
			{
				break;
			}

			if (line->playerSpeaks)
			{
				// The result is not needed: if the figure cannot speak, the next step finds no
				// voice sounding and finishes the line.
				source->SendPlayerTalk(line->voiceName, line->subtitle, kPlayerColor, GetTalkMotionState());
			}
			else
			{
				StartVoice(line);
				if (line->subtitle[0] != 0)
				{
					source->ShowSubtitle(line->subtitle, kCallerColor);
				}
			}

			line->lineState = ConversationLine::kLinePlaying;
			break;

		default:
		{
			bool sounding = (line->playerSpeaks) ? source->IsPlayerVoicePlaying() : IsVoicePlaying();
			if (!sounding)
			{
				line->lineState = ConversationLine::kLineFinished;
			}

			break;
		}
	}
}

MobilePhone::MobilePhone() : Conversation(DisplayInterface::kPartPhone)
{
	ringtone = LoadSound(kRingtoneName, kSoundPersistent, 'efct');
	if (ringtone)
	{
		// Looped, because nothing plays the ringtone again while the phone rings; StopCall ends
		// it.
		ringtone->SetLoopCount(-1);
	}
}

MobilePhone::~MobilePhone()
{
	if (voiceSound)
	{
		voiceSound->Release();
	}

	if (ringtone)
	{
		ringtone->Release();
	}
}

void MobilePhone::Ring(void)
{
	if (deviceState == kStateRinging)
	{
		return;
	}

	deviceState = kStateRinging;
	blinkTimer = 0;
	if (ringtone)
	{
		PlayFromStart(ringtone);
	}
}

void MobilePhone::StopCall(void)
{
	if (ringtone)
	{
		ringtone->Stop();
	}
}

void MobilePhone::Update(void)
{
	switch (deviceState)
	{
		case kStateRinging:
			Blink();
			break;

		case kStateTalking:
			Step();
			break;

		case kStateFinished:

			// Idle state and hidden image come before the procedure: set afterwards, they would
			// wipe out a call that the procedure starts.
			deviceState = kStateIdle;
			ShowImage(imagePart, false);

			// The procedure may ring again at once.
			CallCompletionProc();
			break;

		default:
			break;
	}
}

void MobilePhone::StartVoice(const ConversationLine *line)
{
	if (voiceSound)
	{
		voiceSound->Release();
	}

	// The voice must be persistent even without a ringtone to copy flags from, since its pointer
	// is still polled and released after the sound has played out.
	uint32 flags = ((ringtone) ? ringtone->GetSoundFlags() : 0) | kSoundPersistent;
	// A voice that cannot be loaded leaves null here, which counts as not sounding, so the line
	// finishes at the next step.
	voiceSound = LoadSound(line->voiceName, flags, 'voic');
	if (voiceSound)
	{
		voiceSound->Play();
	}
}

bool MobilePhone::IsVoicePlaying(void) const
{
	return (IsSounding(voiceSound));
}

void MobilePhone::EndVoice(const ConversationLine *line)
{
	// A line of the player's figure has no sound here. Clearing the pointer keeps StartVoice and
	// the destructor from releasing the same sound twice.
	if ((!line->playerSpeaks) && (voiceSound))
	{
		voiceSound->Release();
		voiceSound = nullptr;
	}
}

int32 MobilePhone::GetTalkMotionState(void) const
{
	return (kPhoneMotionState);
}

Transceiver::Transceiver() : Conversation(DisplayInterface::kPartRadio), callSoundName(kRingtoneName)
{
}

Transceiver::~Transceiver()
{
	delete GetVoiceSource();
	delete GetCallSource();
}

// The link holds a plain node; the downcast holds because the only targets set are sources from
// NewTransceiverSource.
OmniSource *Transceiver::GetCallSource(void) const
{
	return (static_cast<OmniSource *>(static_cast<Node *>(callSource.GetTarget())));
}

OmniSource *Transceiver::GetVoiceSource(void) const
{
	return (static_cast<OmniSource *>(static_cast<Node *>(voiceSource.GetTarget())));
}

// An existing source is reused as it is, so a changed call sound name takes effect only after the
// old source is gone, which happens when a conversation finishes.
bool Transceiver::MakeCallSource(void)
{
	if (GetCallSource())
	{
		return (true);
	}

	Node *transceiver = ConversationSource::Get()->GetTransceiverNode();
	if (!transceiver)
	{
		return (false);
	}

	// It stays after each play, so that a repeating call plays it again.
	callSource.SetTarget(NewTransceiverSource(transceiver, callSoundName, true, 'efct'));
	return (true);
}

// Counts the play and shows the subtitle even when there is no source to sound. With a count of 3,
// Ring leaves 2 and two repeats bring it to 0, three plays in all; -1 is not counted down and so
// repeats without end.
void Transceiver::PlayCall(void)
{
	OmniSource *source = GetCallSource();
	if (source)
	{
		source->Play();
	}

	if (repeatCount > 0)
	{
		repeatCount--;
	}

	if (callSubtitle[0] != 0)
	{
		ConversationSource::Get()->ShowSubtitle(callSubtitle, kPlayerColor);
	}
}

void Transceiver::Ring(bool silent)
{
	// These two run even when the radio already rings, so a second call can change the silent
	// flag, or make the source if the vehicle had no node for it before.
	silentFlag = silent;
	MakeCallSource();

	if (deviceState == kStateRinging)
	{
		return;
	}

	deviceState = kStateRinging;
	blinkTimer = 0;
	repeatTimer = repeatInterval;
	if (!silent)
	{
		PlayCall();
	}
}

// The source is stopped but kept; Update deletes it when the conversation has finished.
void Transceiver::StopCall(void)
{
	OmniSource *source = GetCallSource();
	if (source)
	{
		source->Stop();
	}
}

void Transceiver::Update(void)
{
	switch (deviceState)
	{
		case kStateRinging:
		{
			// A silent call has nothing but the image to show it.
			Blink();
			if (silentFlag)
			{
				break;
			}

			OmniSource *source = GetCallSource();
			// The subtitle lasts as long as the call sounds. It is cleared before the repeat
			// below, which may show it again in the same frame.
			if ((!source) || (!(source->GetSourceState() & kSourceStatePlaying)))
			{
				ConversationSource::Get()->ShowSubtitle(nullptr, kPlayerColor);
			}

			if ((repeatCount > 0) || (repeatCount == -1))
			{
				repeatTimer -= GameFrameTime();
				if (repeatTimer <= 0)
				{
					PlayCall();
					// The interval counts from this play, without carrying the overshoot over. An
					// interval of 0 would repeat the call at every update.
					repeatTimer = repeatInterval;
				}
			}

			break;
		}

		case kStateTalking:
			Step();
			break;

		case kStateFinished:

			deviceState = kStateIdle;
			ShowImage(imagePart, false);

			// Deleted before the procedure runs, so a call it starts gets a fresh source with the
			// current sound name. Deleting null does nothing when the vehicle's model took the
			// source along.
			delete GetCallSource();
			CallCompletionProc();
			break;

		default:
			break;
	}
}

void Transceiver::StartVoice(const ConversationLine *line)
{
	// A voice left from before goes first, so at most one sounds. Without a transceiver node none
	// starts, and the line ends at the next step.
	delete GetVoiceSource();

	Node *transceiver = ConversationSource::Get()->GetTransceiverNode();
	if (!transceiver)
	{
		return;
	}

	// It goes by itself when its sound has ended; the link then reads null.
	OmniSource *source = NewTransceiverSource(transceiver, line->voiceName, false, 'voic');
	voiceSource.SetTarget(source);
	source->Play();
}

bool Transceiver::IsVoicePlaying(void) const
{
	const OmniSource *source = GetVoiceSource();
	return ((source) && ((source->GetSourceState() & kSourceStatePlaying) != 0));
}

void Transceiver::EndVoice(const ConversationLine *)
{
	delete GetVoiceSource();
}

int32 Transceiver::GetTalkMotionState(void) const
{
	return (kRadioMotionState);
}

FootstepSounds::FootstepSounds()
{
	Load();
}

FootstepSounds::~FootstepSounds()
{
	ReleaseSounds();
}

void FootstepSounds::ReleaseSounds(void)
{
	// The current sound is borrowed from the table, so it is stopped while the table's reference
	// still holds it.
	if (currentSound)
	{
		currentSound->Stop();
	}

	for (int32 kind = 0; kind < surfaceCount; kind++)
	{
		for (Sound *sound : surfaceTable[kind].sound)
		{
			if (sound)
			{
				sound->Release();
			}
		}
	}

	delete[] surfaceTable;
	surfaceTable = nullptr;
	surfaceCount = 0;
	currentSound = nullptr;
	pendingSound = nullptr;
	pendingFlag = false;
}

void FootstepSounds::Load(void)
{
	// Clearing first means that a missing count, or one outside 1 to 9999, leaves an empty table
	// and silence.
	ReleaseSounds();

	const char *countText = GetGameString(StringID('PROP', 'wlks', 'COUN'));
	int32 count = (countText) ? Text::StringToInteger(countText) : 0;
	if ((count <= 0) || (count > kMaxSurfaceCount))
	{
		return;
	}

	static const Type kGaitCode[kSoundKindCount] = {'WALK', 'RUNN', 'RWLK', 'RRUN'};

	// The new entries hold no valid pointers until the loop has filled all four gaits of each
	// surface. Kind 0 reads the strings under '0001', kind 11 those under '0012'.
	surfaceTable = new Surface[count];
	surfaceCount = count;
	for (int32 kind = 0; kind < count; kind++)
	{
		Type code = SurfaceCode(kind + 1);
		for (int32 gait = 0; gait < kSoundKindCount; gait++)
		{
			const char *name = GetGameString(StringID('PROP', 'wlks', code, kGaitCode[gait]));
			surfaceTable[kind].sound[gait] = LoadSound(name, kSoundPersistent, 'efct');
		}
	}
}

Sound *FootstepSounds::GetSurfaceSound(int32 kind, int32 index) const
{
	if ((kind < 0) || (kind >= surfaceCount) || (index < 0) || (index >= kSoundKindCount))
	{
		return (nullptr);
	}

	return (surfaceTable[kind].sound[index]);
}

// Only notes the change; Update makes the switch. The separate flag is needed because null is a
// valid choice, meaning silence.
void FootstepSounds::SelectSound(int32 index)
{
	Sound *sound = GetSurfaceSound(surfaceKind, index);
	if (sound != currentSound)
	{
		pendingSound = sound;
		pendingFlag = true;
		noSurfaceFlag = false;
		soundIndex = index;
	}
}

// The step now sounding may play out; the flag merely keeps Update from starting it again.
void FootstepSounds::ClearSurface(void)
{
	noSurfaceFlag = true;
}

void FootstepSounds::Update(const Vector3D& velocity, uint32 characterFlags)
{
	if ((!currentSound) && (!pendingSound))
	{
		return;
	}

	// Vertical speed sets the flag and ground contact clears it, in that order, so walking on a
	// slope does not count as airborne. At the top of a jump the speed is near zero, but the flag
	// stays until the figure lands.
	if (std::fabs(velocity.z) > kStillSpeed)
	{
		airborneFlag = true;
	}

	if (characterFlags & kCharacterGround)
	{
		airborneFlag = false;
	}

	if ((airborneFlag) || ((std::fabs(velocity.x) < kStillSpeed) && (std::fabs(velocity.y) < kStillSpeed)))
	{
		// Returning here leaves a pending sound in place; it takes over once the figure moves on
		// the ground.
		if (currentSound)
		{
			currentSound->Stop();
		}

		return;
	}

	if (pendingFlag)
	{
		if (currentSound)
		{
			currentSound->Stop();
		}

		// Silence, when the surface has no sound for the gait.
		currentSound = pendingSound;
		pendingSound = nullptr;
		pendingFlag = false;
		if (currentSound)
		{
			PlayFromStart(currentSound);
		}
	}
	else if (!noSurfaceFlag)
	{
		// Not null here: a pending sound is set and cleared together with its flag, so without the
		// flag the test at the top has found a current one.
		int32 state = currentSound->GetSoundState();
		// No loop count is set on these sounds, so this restart keeps the steps going. It also
		// resumes them after a stop for standing or jumping.
		if ((state != kSoundStatePlaying) && (state != kSoundStateDelayed))
		{
			PlayFromStart(currentSound);
		}
	}
}

namespace
{
	// The radio speaks and the ticket runs out only while the player drives; the phone rings wherever the
	// player is.
	void UpdatePlayerDevices(GamePlayer *player, bool driving)
	{
		// Without these updates the radio's call and conversation stand still while the player is
		// on foot, and go on from the same state when it drives again.
		if ((driving) && (player->GetTransceiver()))
		{
			player->GetTransceiver()->Update();
		}

		if ((driving) && (player->GetPaymentIndicator()))
		{
			player->GetPaymentIndicator()->Update();
		}

		if (player->GetMobilePhone())
		{
			player->GetMobilePhone()->Update();
		}
	}

	void AnswerPhone(GamePlayer *player)
	{
		if (player->GetMobilePhone())
		{
			player->GetMobilePhone()->Answer();
		}
	}

	void AnswerRadio(GamePlayer *player)
	{
		if (player->GetTransceiver())
		{
			player->GetTransceiver()->Answer();
		}
	}
}

void Kz::RegisterPlayerDeviceHooks(void)
{
	TheGamePieceHooks.updatePlayerDevices = &UpdatePlayerDevices;
	TheGamePieceHooks.answerPhone = &AnswerPhone;
	TheGamePieceHooks.answerRadio = &AnswerRadio;
}

void Kz::UnregisterPlayerDeviceHooks(void)
{
	ClearPieceHook(TheGamePieceHooks.updatePlayerDevices, &UpdatePlayerDevices);
	ClearPieceHook(TheGamePieceHooks.answerPhone, &AnswerPhone);
	ClearPieceHook(TheGamePieceHooks.answerRadio, &AnswerRadio);
}
