/*
 * Turns driver commands and light messages into motor, brake, lever and lamp state, and derives
 * the steering wheel, gear and motor sound from the vehicle's motion. ReceiveMessage is the entry:
 * commands gather their brake change in brakeRequest, which reaches the tires once per command
 * through SetHandBrake, while light messages change the display state that the game link holds for
 * the owning player. PreprocessCockpit has to find the wheel and the lamps and CreateSound has to
 * fill the sound slots before they can be seen or heard; an absent lamp or sound is skipped. The
 * gear and the coasting record kept between frames decide the pitch in UpdateMotorSound.
 */
#include "vehicles/DrivenVehicle.h"

#include "application/LightControllers.h"

#include "core/TimeMgr.h"
#include "world/Model.h"
#include "world/Source.h"
#include "world/World.h"

#include <math.h>

using namespace Kz;

// Shared by all vehicles and may be null, so each use tests it first.
BusGameLink *DrivenVehicleController::gameLink = nullptr;

namespace
{
	// Wheel turn for the full steering angle before the clamp in UpdateSteeringWheel; the clamp at
	// one full turn is reached at half the steering angle.
	constexpr float kSteeringWheelTurn = 4.0F * K::pi;
	// A steer angle beyond this arms the blinker's self-cancelling; smaller corrections leave the
	// blinker running.
	constexpr float kBlinkerArm = 0.3F;
	constexpr float kBlinkerRelease = 0.1F;
	// Speed above which the lever refuses to go from N into the opposite direction of travel.
	constexpr float kLeverGuardSpeed = 0.5F;

	// The position in this list is the light's index in lightNode, so the order must match the
	// light constants. The slot after the last name belongs to the light given to
	// PreprocessCockpit.
	const char *const kLightNodeName[DrivenVehicleController::kLightOwn] = {"left_blink", "right_blink", "stand", "headlamps", "blendlamps", "backward_light", "brake_light", "cockpit"};

	// The motor's pitch in each gear: the rise over the gear's range, the pitch at its start, the highest.
	struct GearPitch
	{
		float	rise;
		float	base;
		float	highest;
	};

	// Indexed by currentGear, so ChooseGear may only choose gears 0 to 3. The highest pitch can
	// cut the rise short: the last gear would climb from 2.0 to 3.2 over its range but stops at
	// 2.2.
	const GearPitch kGearPitch[4] = {{1.5F, 1.0F, 2.5F}, {1.5F, 1.4F, 2.9F}, {1.2F, 1.6F, 2.8F}, {1.2F, 2.0F, 2.2F}};
}

DrivenVehicleController::DrivenVehicleController(Type type, const char *table, int32 top) : VehicleController(type, table), topLever(top)
{
	impactSoundName = "sound/contact/crash1";
	steeringWheelTransform.SetIdentity();
	framePosition.Set(0.0F, 0.0F, 0.0F);
}

DrivenVehicleController::DrivenVehicleController(Type type, int32 top) : VehicleController(type), topLever(top)
{
	impactSoundName = "sound/contact/crash1";
	steeringWheelTransform.SetIdentity();
	framePosition.Set(0.0F, 0.0F, 0.0F);
}

// The steering wheel node, the lamps and the sound sources are not taken over; the copy needs its
// own PreprocessCockpit and CreateSound calls to get them. A gear shift in progress and the
// coasting record are not copied either.
DrivenVehicleController::DrivenVehicleController(const DrivenVehicleController& controller) : VehicleController(controller)
{
	steeringWheelTransform = controller.steeringWheelTransform;
	topLever = controller.topLever;
	leverPosition = controller.leverPosition;
	blinkerCancel = controller.blinkerCancel;
	currentGear = controller.currentGear;
	gearRange = controller.gearRange;
	gearStartSpeed = controller.gearStartSpeed;
	liftModeValue = controller.liftModeValue;
	lastCommand = controller.lastCommand;
	framePosition = controller.framePosition;
}

DrivenVehicleController::~DrivenVehicleController()
{
	DeleteSounds();
}

// Gives null for a null node, a node without a controller and a controller of another type, so a
// caller needs a single test.
Controller *DrivenVehicleController::ControllerOfType(const Node *node, Type type)
{
	Controller *controller = (node) ? node->GetController() : nullptr;
	return (((controller) && (controller->GetControllerType() == type)) ? controller : nullptr);
}

bool DrivenVehicleController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

// The state of whoever drives this vehicle, null without a driver or a game link; callers must
// test it.
BusDisplayState *DrivenVehicleController::GetDisplayState(void) const
{
	Player *player = GetOwningPlayer();
	return (((gameLink) && (player)) ? gameLink->GetDisplayState(player) : nullptr);
}

// The state of this machine's own player, whichever vehicle that player drives.
BusDisplayState *DrivenVehicleController::GetLocalDisplayState(void) const
{
	Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	return (((gameLink) && (player)) ? gameLink->GetDisplayState(player) : nullptr);
}

bool DrivenVehicleController::MotorRunning(void) const
{
	return ((GetVehicleFlags() & kVehicleMotorRunning) != 0);
}

void DrivenVehicleController::SendInitialStateMessages(Player *) const
{
}

// Returns false when the wheel and the lamps were not looked up, either for lack of a target node
// or because the node carries a manipulator. The base class is preprocessed in both cases.
bool DrivenVehicleController::PreprocessCockpit(const char *ownLight)
{
	VehicleController::Preprocess();

	Node *node = GetTargetNode();
	if ((!node) || (node->GetManipulator()))
	{
		return (false);
	}

	steeringWheel = FindVehicleNode("steeringWheel");
	if (steeringWheel)
	{
		// The wheel's rest position. UpdateSteeringWheel builds every turn from it, so rotations
		// do not add up from frame to frame.
		steeringWheelTransform = steeringWheel->GetNodeTransform();
	}

	for (int32 a = 0; a < kLightOwn; a++)
	{
		lightNode[a] = FindVehicleNode(kLightNodeName[a]);
	}

	lightNode[kLightOwn] = FindVehicleNode(ownLight);
	return (true);
}

// Hands back the position from before the move, which can serve as the start of the path for
// ActivateTriggers. Without a node it gives the start of the last move and returns false.
bool DrivenVehicleController::MoveVehicle(Point3D *start)
{
	Node *node = GetTargetNode();
	*start = (node) ? node->GetWorldPosition() : framePosition;
	framePosition = *start;
	VehicleController::Move();
	return (node != nullptr);
}

bool DrivenVehicleController::SoundsMade(void) const
{
	for (const Link& link : soundSource)
	{
		if (link.GetTarget())
		{
			return (true);
		}
	}

	return (false);
}

// With no parent node the slot stays empty, and playing, stopping or fading it later does nothing.
void DrivenVehicleController::CreateSound(int32 slot, const char *name, float range, Node *super, bool looping)
{
	if (!super)
	{
		return;
	}

	OmniSource *source = new OmniSource(name, range, true);
	SourceObject *object = source->GetObject();
	if (object)
	{
		// Without Doppler the pitch heard is the one set through SetSourceFrequency, not one
		// shifted by the vehicle's motion.
		uint32 flags = object->GetSourceFlags() & ~(kSourceDoppler | kSourceDistance);
		object->SetSourceFlags((looping) ? flags | kSourceLoop : flags);
		object->SetSoundGroup('efct');
	}

	source->SetNodeFlags(source->GetNodeFlags() | Node::kNodeNonpersistent);
	// Stopped before it joins the tree, so that it stays silent until PlaySound or FadeSound
	// starts it.
	source->Stop();
	super->AppendSubnode(source);
	source->Preprocess();
	soundSource[slot].SetTarget(source);
}

// The cast relies on CreateSound, which puts an OmniSource into the slot. An empty slot gives
// null.
OmniSource *DrivenVehicleController::GetSoundSource(int32 slot) const
{
	return (static_cast<OmniSource *>(static_cast<Node *>(soundSource[slot].GetTarget())));
}

void DrivenVehicleController::DeleteSounds(void)
{
	// A source that went with its node reads null.
	for (int32 a = 0; a < kMaxSoundCount; a++)
	{
		delete GetSoundSource(a);
	}
}

void DrivenVehicleController::PlaySound(int32 slot) const
{
	OmniSource *source = GetSoundSource(slot);
	if (source)
	{
		source->Play();
	}
}

void DrivenVehicleController::StopSound(int32 slot) const
{
	OmniSource *source = GetSoundSource(slot);
	if (source)
	{
		source->Stop();
	}
}

bool DrivenVehicleController::SoundPlaying(int32 slot) const
{
	const OmniSource *source = GetSoundSource(slot);
	return ((source) && ((source->GetSourceState() & kSourceStatePlaying) != 0));
}

// A volume above 0 selects the fade in, 0 the fade out. UpdateMotorSound asks for the same fade
// frame after frame, so repeating a call must not restart the sound.
void DrivenVehicleController::FadeSound(int32 slot, float time, float volume) const
{
	OmniSource *source = GetSoundSource(slot);
	if (!source)
	{
		return;
	}

	// A fade in starts a silent source and leaves a playing one; a fade out lets a silent one be.
	if (volume > 0.0F)
	{
		source->FadeIn(time, volume);
	}
	else
	{
		source->FadeOut(time, volume);
	}
}

// The sources stay in their slots and can be played again, unlike after DeleteSounds.
void DrivenVehicleController::StopSounds(void)
{
	for (int32 a = 0; a < kMaxSoundCount; a++)
	{
		StopSound(a);
	}
}

void DrivenVehicleController::ShowLight(int32 light, bool show) const
{
	Node *node = lightNode[light];
	if (node)
	{
		if (show)
		{
			node->Enable();
		}
		else
		{
			node->Disable();
		}
	}
}

void DrivenVehicleController::SendToController(const Controller *controller, const ControllerMessage& message) const
{
	if (!controller)
	{
		return;
	}

	// Without a world's table the controller cannot be reached by index; it gets the message at once.
	if ((TheMessageMgr) && (controller->GetControllerIndex() >= 0))
	{
		TheMessageMgr->SendMessageAll(message);
	}
	else
	{
		const_cast<Controller *>(controller)->ReceiveMessage(&message);
	}
}

// Null is dropped before the index is read, so callers can pass the result of GetBlinker untested
// for a vehicle without that blinker.
void DrivenVehicleController::SendPlainMessage(const Controller *controller, uint32 type) const
{
	if (controller)
	{
		SendToController(controller, ControllerMessage(type, controller->GetControllerIndex()));
	}
}

Controller *DrivenVehicleController::GetBlinker(int32 light) const
{
	return (ControllerOfType(lightNode[light], kControllerBlink));
}

void DrivenVehicleController::SendBlinkers(uint32 type) const
{
	SendPlainMessage(GetBlinker(kLightLeftBlink), type);
	SendPlainMessage(GetBlinker(kLightRightBlink), type);
}

void DrivenVehicleController::UpdateDriveLever(void)
{
	// Indexed by lever position, so the order must follow the lever's positions, and topLever must
	// not exceed 4.
	static const DriveRange range[5] = {kDriveReverse, kDriveNeutral, kDriveForward, kDriveSecond, kDriveFirst};
	SelectDriveRange(range[leverPosition]);
	ShowLight(kLightBackward, leverPosition == kLeverReverse);
	if (gameLink)
	{
		gameLink->ShowDriveLever(leverPosition);
	}
}

// The order of the tests decides which single reason the driver is told. With the motor off, the
// hand brake on and the lever in N, only the motor is named.
Type DrivenVehicleController::AcceleratorRefusal(void) const
{
	// Why the pedal leaves the vehicle where it stands, or 0 when it drives.
	if (!MotorRunning())
	{
		return (kRefusalMotorOff);
	}

	if (liftModeValue != 0.0F)
	{
		return (kRefusalLiftMode);
	}

	if (GetHandBrakeEngaged())
	{
		return (kRefusalHandBrake);
	}

	return ((leverPosition == kLeverNeutral) ? kRefusalNeutral : 0);
}

void DrivenVehicleController::Refuse(Type reason) const
{
	// Every machine runs the command; only the driver's is told.
	if ((gameLink) && (gameLink->GetLocalVehicle() == this))
	{
		gameLink->ShowRefusal(reason);
	}
}

void DrivenVehicleController::SetHandBrake(float value)
{
	VehicleController::SetHandBrake(value);

	// The coasting record holds the speed and the motor's pitch from when braking began.
	if ((value == 0.0F) || (coastSpeed != 0.0F))
	{
		coastSpeed = 0.0F;
		coastPitch = 0.0F;
		return;
	}

	float speed = GetSpeed();
	// Standing or rolling back leaves no record, and UpdateMotorSound then does not derive a
	// coasting pitch.
	if (speed > 0.0F)
	{
		coastSpeed = speed;
		coastPitch = (GetSoundSource(kSoundMotor)) ? GetSoundSource(kSoundMotor)->GetSourceFrequency() : 0.0F;
	}
}

void DrivenVehicleController::ReceiveMessage(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	// Everything numbered up to this type is cast to a command message, so a new type that is not
	// a command has to be numbered above it.
	if (type <= kVehicleMessageCommandValue)
	{
		const VehicleCommandMessage *command = static_cast<const VehicleCommandMessage *>(message);
		int32 number = command->GetCommandNumber();
		// Starts from the brake now in force, so commands can add or take away their own share and
		// a command that does not brake writes the same value back.
		brakeRequest = GetCurrentHandBrake();
		if (type == kVehicleMessageBeginCommand)
		{
			BeginVehicleCommand(number);
		}
		else if (type == kVehicleMessageEndCommand)
		{
			switch (number)
			{
				case kVehicleCommandAccelerate:
				{
					// In lift mode neither pressing nor releasing the key changes the accelerator;
					// the motor then revs by liftModeValue.
					if (liftModeValue == 0.0F)
					{
						SetAcceleratorAmount(0.0F);
					}

					// Told again as the pedal comes up: a line shown as it went down is gone after a long press.
					Type refusal = AcceleratorRefusal();
					if (refusal != 0)
					{
						Refuse(refusal);
					}

					break;
				}

				case kVehicleCommandBrake:

					// Takes back only a press that was counted. If a pedal value or a reset came
					// in between, the key's share is already gone and must not be subtracted
					// again.
					if ((brakeKeyDown) && (brakeRequest > 0.0F))
					{
						brakeRequest -= GetNormalBrakeValue();
						ShowLight(kLightBrake, false);
						SetHudIcon(kHudIconBrake, false);
					}

					brakeKeyDown = false;
					break;

				case kVehicleCommandSteerLeft:
				case kVehicleCommandSteerRight:

					SetSteeringInput(0.0F);
					break;

				default:

					break;
			}
		}
		else
		{
			float value = command->GetCommandValue();
			switch (number)
			{
				case kVehicleCommandAccelerate:

					// The pedal's axis runs from 1 when released to -1 when fully pressed: 1 gives
					// 0, 0 gives 0.5 and -1 gives 1.
					SetAcceleratorAmount((1.0F - value) * 0.5F);
					break;

				case kVehicleCommandBrake:
				{
					// The pedal's full travel brakes as the brake key does, on top of the hand brake.
					float pedal = (1.0F - value) * 0.5F * GetNormalBrakeValue();
					// Set outright instead of added, because the axis can report many values
					// during one press. This replaces a held brake key's share too, so the key's
					// flag is cleared with it.
					brakeRequest = ((GetHandBrakeEngaged()) ? GetHandBrakeValue() : 0.0F) + pedal;
					brakeKeyDown = false;
					ShowLight(kLightBrake, pedal != 0.0F);
					SetHudIcon(kHudIconBrake, pedal != 0.0F);
					break;
				}

				case kVehicleCommandSteerLeft:
				case kVehicleCommandSteerRight:

					// The axis is positive to the right, while steering input is positive to the
					// left, as the key commands show.
					SetSteeringInput(-value);
					break;

				default:

					break;
			}
		}

		// The tires get the (possibly changed) brake once per command.
		SetHandBrake(fmaxf(brakeRequest, 0.0F));
		lastCommand = number;
		return;
	}

	if ((type >= kVehicleMessageLeftBlinker) && (type <= kVehicleMessageCockpitLight))
	{
		ReceiveLightMessage(type);
		return;
	}

	if (type == kVehicleMessageReset)
	{
		// Any other reset value is consumed here without effect and does not reach the base class.
		if (static_cast<const VehicleResetMessage *>(message)->GetResetValue() == 0)
		{
			ResetVehicle();
		}

		return;
	}

	VehicleController::ReceiveMessage(message);
}

// Hook for derived vehicles, called once the running flag is set and the start sounds have been
// asked for.
void DrivenVehicleController::MotorStarted(void)
{
}

// Hook for derived vehicles: while it returns false, the hand brake command changes nothing and
// the driver is told of the air pressure.
bool DrivenVehicleController::HandBrakeMovable(void) const
{
	return (true);
}

// Changes the brake only through brakeRequest, so it has to run between the lines of
// ReceiveMessage that read and write the brake.
void DrivenVehicleController::BeginVehicleCommand(int32 command)
{
	switch (command)
	{
		case kVehicleCommandMotor:

			if (MotorRunning())
			{
				SetVehicleFlags(GetVehicleFlags() & ~kVehicleMotorRunning);
				FadeSound(kSoundMotorStand, 1.0F, 0.0F);
				StopSound(kSoundMotor);
				PlaySound(kSoundStopMotor);
				// The pedal is dropped with the motor, so a key still held does not drive the
				// vehicle after a restart until a new pedal command comes.
				SetAcceleratorAmount(0.0F);
			}
			else
			{
				SetVehicleFlags(GetVehicleFlags() | kVehicleMotorRunning);
				PlaySound(kSoundStartMotor);
				FadeSound(kSoundMotorStand, 1.0F, 1.0F);
				MotorStarted();
			}

			break;

		case kVehicleCommandHandBrake:

			if (HandBrakeMovable())
			{
				bool engaged = GetHandBrakeEngaged();
				SetHandBrakeEngaged(!engaged);
				// Only the hand brake's own share is added or removed, so a brake key held at the
				// same time keeps braking. If the hand brake is worth 4 and the key 2, releasing
				// the hand brake leaves 2.
				brakeRequest += (engaged) ? -GetHandBrakeValue() : GetHandBrakeValue();
				SetHudIcon(kHudIconHandBrake, !engaged);
			}
			else
			{
				Refuse(kRefusalAirPressure);
			}

			break;

		case kVehicleCommandLeverForward:

			// Not into R while rolling forward.
			if (leverPosition > kLeverReverse)
			{
				leverPosition--;
				if ((leverPosition == kLeverReverse) && (GetSpeed() > kLeverGuardSpeed))
				{
					// R is entered from N, so this puts the lever back where it was and the drive
					// range needs no update. At speed 3 in N, the step to R is undone because 3 is
					// above 0.5.
					leverPosition = kLeverNeutral;
					Refuse(kRefusalReverseMoving);
				}
				else
				{
					UpdateDriveLever();
				}
			}

			break;

		case kVehicleCommandLeverBack:

			// Not into D while rolling back.
			if (leverPosition < topLever)
			{
				leverPosition++;
				if ((leverPosition == kLeverDrive) && (GetSpeed() < -kLeverGuardSpeed))
				{
					leverPosition = kLeverNeutral;
					Refuse(kRefusalDriveMoving);
				}
				else
				{
					UpdateDriveLever();
				}
			}

			break;

		case kVehicleCommandAccelerate:

		{
			// The hand brake and N do not stop the accelerator from being set, although both are
			// reported as refusals: UpdateMotorSound needs the amount to rev the motor in N.
			if ((MotorRunning()) && (liftModeValue == 0.0F))
			{
				SetAcceleratorAmount(1.0F);
			}

			Type refusal = AcceleratorRefusal();
			if (refusal != 0)
			{
				Refuse(refusal);
			}

			break;
		}

		case kVehicleCommandBrake:

			// A repeated press while the key is down adds its share only once, matching the single
			// subtraction at release.
			if (!brakeKeyDown)
			{
				brakeRequest += GetNormalBrakeValue();
				brakeKeyDown = true;
			}

			ShowLight(kLightBrake, true);
			SetHudIcon(kHudIconBrake, true);
			break;

		case kVehicleCommandSteerLeft:

			SetSteeringInput(1.0F);
			break;

		case kVehicleCommandSteerRight:

			SetSteeringInput(-1.0F);
			break;

		default:

			break;
	}
}

// Without a display state the message is dropped whole, so the lamps never change without the
// state that records them.
void DrivenVehicleController::ReceiveLightMessage(uint32 type)
{
	BusDisplayState *state = GetDisplayState();
	if (!state)
	{
		return;
	}

	Controller *leftBlinker = GetBlinker(kLightLeftBlink);
	Controller *rightBlinker = GetBlinker(kLightRightBlink);
	switch (type)
	{
		case kVehicleMessageLeftBlinker:
		case kVehicleMessageRightBlinker:
		{
			bool left = (type == kVehicleMessageLeftBlinker);
			int32 same = (left) ? BusDisplayState::kBlinkerLeft : BusDisplayState::kBlinkerRight;
			int32 other = (left) ? BusDisplayState::kBlinkerRight : BusDisplayState::kBlinkerLeft;
			// A side already blinking stays on, and the hazard lights lock out both sides until
			// they are switched off.
			if ((state->blinkerState == same) || (state->blinkerState == BusDisplayState::kBlinkerHazard))
			{
				break;
			}

			// The opposite side first only switches off, as a real blinker lever passes its
			// middle. With the left blinking, one message for the right gives off and a second one
			// starts the right.
			if (state->blinkerState == other)
			{
				SendBlinkers(BlinkController::kBlinkMessageStop);
				state->blinkerState = BusDisplayState::kBlinkerOff;
				blinkerCancel = 0;
			}
			else
			{
				SendPlainMessage((left) ? leftBlinker : rightBlinker, BlinkController::kBlinkMessageStart);
				state->blinkerState = same;
			}

			break;
		}

		case kVehicleMessageHazard:

			// Both sides are stopped even when hazard is about to begin, so that a side already
			// blinking starts anew together with the other.
			SendBlinkers(BlinkController::kBlinkMessageStop);
			if (state->blinkerState == BusDisplayState::kBlinkerHazard)
			{
				state->blinkerState = BusDisplayState::kBlinkerOff;
			}
			else
			{
				SendBlinkers(BlinkController::kBlinkMessageStart);
				state->blinkerState = BusDisplayState::kBlinkerHazard;
			}

			break;

		case kVehicleMessageLights:

			if (state->lowBeam)
			{
				state->lowBeam = false;
				SetHudIcon(kHudIconLowBeam, false);
				ShowLight(kLightHeadlamps, false);
				// High beam cannot outlast the lights being switched off, since the high beam
				// message is ignored while lowBeam is false.
				if (state->highBeam)
				{
					state->highBeam = false;
					SetHudIcon(kHudIconHighBeam, false);
					ShowLight(kLightBlendlamps, false);
				}
			}
			else
			{
				state->lowBeam = true;
				SetHudIcon(kHudIconLowBeam, true);
				ShowLight(kLightHeadlamps, true);
			}

			break;

		case kVehicleMessageHighBeam:

			// lowBeam stays true while the high beam burns and so means that the lights are on.
			// The blendlamps then take the place of the headlamps, and the next message swaps them
			// back.
			if (state->lowBeam)
			{
				state->highBeam = !state->highBeam;
				ShowLight(kLightBlendlamps, state->highBeam);
				SetHudIcon(kHudIconHighBeam, state->highBeam);
				ShowLight(kLightHeadlamps, !state->highBeam);
				SetHudIcon(kHudIconLowBeam, !state->highBeam);
			}

			break;

		case kVehicleMessageCockpitLight:

			state->cockpitLight = !state->cockpitLight;
			ShowLight(kLightCockpit, state->cockpitLight);
			break;

		default:

			break;
	}
}

// Parks the vehicle, but the drive lever, the gear and the cockpit lamp keep their state.
void DrivenVehicleController::ResetVehicle(void)
{
	SetVehicleFlags(GetVehicleFlags() & ~kVehicleMotorRunning);
	SetAcceleratorAmount(0.0F);

	// Parked on the full hand brake: a value of 1 would not hold the vehicle on its tires.
	SetHandBrakeEngaged(true);
	SetHandBrake(GetHandBrakeValue());
	// The value just set holds no share of the brake key, so a key released after the reset must
	// not subtract one.
	brakeKeyDown = false;
	SetSteeringInput(0.0F);
	SendBlinkers(BlinkController::kBlinkMessageStop);

	BusDisplayState *state = GetDisplayState();
	if (state)
	{
		state->lowBeam = false;
		state->highBeam = false;
	}

	// Outside the test of the state, so the lamps and icons go out even when nobody drives.
	ShowLight(kLightHeadlamps, false);
	ShowLight(kLightBlendlamps, false);
	SetHudIcon(kHudIconLowBeam, false);
	SetHudIcon(kHudIconHighBeam, false);
	SetHudIcon(kHudIconHandBrake, true);
	SetHudIcon(kHudIconBrake, false);
	StopSounds();
}

void DrivenVehicleController::ActivateTriggers(const Point3D& start, const Point3D& end) const
{
	Node *node = GetTargetNode();
	World *world = (node) ? node->GetWorld() : nullptr;
	if (world)
	{
		// Raises the whole path along z, so the sweep does not run at the height of the node's
		// origin.
		Vector3D lift(0.0F, 0.0F, kTriggerLift);
		world->ActivateTriggers(start + lift, end + lift, kTriggerRadius, node);
	}
}

void DrivenVehicleController::UpdateSteeringWheel(void)
{
	float angle = GetSteerAngle();
	BusDisplayState *state = GetDisplayState();
	if (state)
	{
		// 0 means not armed, 1 armed for the left and -1 armed for the right. With the left
		// blinking, a steer angle of 0.35 arms it and coming back to 0.05 switches it off.
		if (blinkerCancel == 0)
		{
			if ((angle > kBlinkerArm) && (state->blinkerState == BusDisplayState::kBlinkerLeft))
			{
				blinkerCancel = 1;
			}
			else if ((angle < -kBlinkerArm) && (state->blinkerState == BusDisplayState::kBlinkerRight))
			{
				blinkerCancel = -1;
			}
		}
		else if (((blinkerCancel > 0) && (angle < kBlinkerRelease)) || ((blinkerCancel < 0) && (angle > kBlinkerRelease)))
		{
			SendPlainMessage(GetBlinker((blinkerCancel > 0) ? kLightLeftBlink : kLightRightBlink), BlinkController::kBlinkMessageStop);
			state->blinkerState = BusDisplayState::kBlinkerOff;
			blinkerCancel = 0;
		}
	}

	float maxAngle = GetMaxSteeringAngle();
	if ((steeringWheel) && (maxAngle > 0.0F))
	{
		// With a largest angle of 0.6, an angle of 0.15 turns the wheel by half a turn and 0.3 by
		// a full one, where it stays for anything beyond. The test above keeps the division away
		// from zero.
		float turn = fminf(fmaxf(kSteeringWheelTurn / maxAngle * angle, -K::two_pi), K::two_pi);
		Transform4D rotation;
		rotation.SetRotationAboutZ(turn);
		steeringWheel->SetNodeTransform(steeringWheelTransform * rotation);
		steeringWheel->Invalidate();
	}
}

void DrivenVehicleController::UpdateGearbox(float speed, float dt)
{
	// Preset to the current gear, so a ChooseGear that changes nothing causes no shift.
	GearChoice choice = {currentGear, speed, speed};
	ChooseGear(speed, &choice);
	int32 target = choice.gear;

	if ((target != currentGear) && (!gearShifting))
	{
		gearShifting = true;
		// An upshift counts down from 0.5 by dt; a downshift starts below zero and is completed in
		// this same call.
		shiftOffset = ((target > currentGear) && (target != 0)) ? 0.5F : -1.0F;
	}

	if (!gearShifting)
	{
		return;
	}

	if (shiftOffset > 0.0F)
	{
		shiftOffset -= dt;
	}

	if (shiftOffset <= 0.0F)
	{
		bool down = (target < currentGear);
		// The gear taken is the one chosen now, not the one that began the shift, as the speed may
		// have changed during the countdown.
		currentGear = target;
		gearRange = choice.range;
		// After a downshift the current speed counts as the gear's start, so the pitch begins at
		// the gear's base.
		gearStartSpeed = (down) ? speed : choice.startSpeed;
		shiftOffset = 0.0F;
		gearShifting = false;
	}
}

void DrivenVehicleController::UpdateMotorSound(float dt)
{
	if (!MotorRunning())
	{
		return;
	}

	float v = GetSpeed();
	float s = fabsf(v);
	bool accelerating = (GetAcceleratorAmount() != 0.0F);
	OmniSource *motor = GetSoundSource(kSoundMotor);

	if (v != 0.0F)
	{
		// The standing sound gives way above speed 1 while the motor sound fades out only at 0.5
		// and below, so the two overlap in between.
		if (s > 1.0F)
		{
			FadeSound(kSoundMotorStand, 1.0F, 0.0F);
		}
		else if (s < 1.0F)
		{
			FadeSound(kSoundMotorStand, 1.0F, 1.0F);
		}
	}

	if (accelerating)
	{
		// Gears change only under acceleration; releasing the pedal during an upshift holds the
		// countdown where it is.
		UpdateGearbox(s, dt);
	}

	if ((v != 0.0F) && (liftModeValue == 0.0F))
	{
		if (s <= 0.5F)
		{
			FadeSound(kSoundMotor, 1.0F, 0.0F);
		}
		else if (motor)
		{
			if (!SoundPlaying(kSoundMotor))
			{
				FadeSound(kSoundMotor, 1.0F, 1.0F);
				motor->SetSourceFrequency(1.0F);
			}

			if (accelerating)
			{
				const GearPitch& gear = kGearPitch[currentGear];
				// The pitch sags while an upshift runs: with 0.2 of the countdown left, it is
				// lowered by 0.3.
				float shift = (shiftOffset == 0.0F) ? 0.0F : 0.5F - shiftOffset;
				float range = (gearRange > 0.0F) ? gearRange : 1.0F;
				// In gear 0 with a range of 10 and a start speed of 0, speed 4 gives 1.5 / 10 * 4
				// + 1.0 = 1.6. The clamp below keeps the sag of a shift from going under the
				// gear's base.
				float pitch = gear.rise / range * (s - gearStartSpeed) + gear.base - shift;
				motor->SetSourceFrequency(fminf(fmaxf(pitch, gear.base), gear.highest));
			}
			else if ((coastPitch != 0.0F) && (coastSpeed != 0.0F))
			{
				// The pitch falls in proportion to the speed: recorded as 2.0 at speed 10, it is
				// 1.0 at speed 5.
				motor->SetSourceFrequency(coastPitch / coastSpeed * v);
			}
		}

		return;
	}

	// Standing, the motor revs only in N or for the lift, and settles once the lift switch is off.
	BusDisplayState *state = GetDisplayState();
	bool liftMode = ((liftModeValue != 0.0F) || ((state) && (state->liftMode)));
	if (((leverPosition != kLeverNeutral) && (!liftMode)) || (!motor))
	{
		return;
	}

	// The lift takes precedence over the pedal.
	float input = (liftModeValue != 0.0F) ? liftModeValue : GetAcceleratorAmount();
	if (input != 0.0F)
	{
		if (!SoundPlaying(kSoundMotor))
		{
			// Revving starts low and climbs by 0.5 per unit of dt, so it takes 3 units to get from
			// 0.5 to 2.0.
			motor->SetSourceFrequency(0.5F);
			FadeSound(kSoundMotor, 1.0F, 1.0F);
		}
		else if (motor->GetSourceFrequency() < 2.0F)
		{
			motor->SetSourceFrequency(motor->GetSourceFrequency() + 0.5F * dt);
		}
	}
	else if (SoundPlaying(kSoundMotor))
	{
		// Sinks at the rate it climbed and fades out only at the bottom, so a short touch of the
		// pedal does not cut the sound off.
		if (motor->GetSourceFrequency() > 0.5F)
		{
			motor->SetSourceFrequency(motor->GetSourceFrequency() - 0.5F * dt);
		}
		else
		{
			FadeSound(kSoundMotor, 1.0F, 0.0F);

			// The lift switch turned off ends lift mode only here, once the motor has settled.
			if (liftMode)
			{
				liftModeValue = 0.0F;
				if (state)
				{
					state->liftMode = false;
				}
			}
		}
	}
}
