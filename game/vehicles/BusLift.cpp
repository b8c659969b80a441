/*
 * Plays the animations of a bus's wheelchair lift and windscreen wipers, each through an animator
 * set on its model. A lift command arrives as a message, is checked against the current state and
 * starts an animation, which Move advances until the completion callback marks the lift ready
 * again. The wiper follows the same pattern with a pause between wipes, and tells the local bus's
 * rain texture when it is wiping. Both controllers need Preprocess to have made the animator
 * before they can play anything.
 */
#include "vehicles/BusLift.h"

#include "story/WindscreenRainTexture.h"
#include "vehicles/PlayerBus.h"

#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "world/Animator.h"
#include "world/Model.h"
#include "world/World.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	// One row per lift command. The accepted states are values of liftState, which holds the last
	// command started, or 0 once the lift is stowed.
	struct LiftCommand
	{
		const char		*animation;
		bool			forward;
		int32			acceptedState[2];
		bool			needsEmptyLift;
	};

	// Indexed by command - 1; a state of -1 accepts nothing.
	const LiftCommand kLiftCommand[6] =
	{
		{"model/bus/liftExtendRetract", true, {0, -1}, false},
		{"model/bus/liftExtendRetract", false, {1, 4}, true},
		{"model/bus/liftUpDown", true, {1, -1}, false},
		{"model/bus/liftUpDown", false, {3, 5}, false},
		{"model/bus/liftExtendRetractUpDown", false, {0, -1}, false},
		{"model/bus/liftExtendRetractUpDown", true, {3, 5}, true}
	};

	constexpr float kLiftTargetRise = 0.1F;
	constexpr float kLiftStandHeight = 0.02F;

	// Null when the controller has no node or the node is no model; the type is tested before the
	// cast.
	Model *AnimatedModel(const Controller *controller)
	{
		Node *node = controller->GetTargetNode();
		return (((node) && (node->GetNodeType() == kNodeModel)) ? static_cast<Model *>(node) : nullptr);
	}

	// The model's animator from now on, reporting the end of each animation.
	FrameAnimator *NewRootAnimator(Model *model, Interpolator::CompletionProc *proc, void *cookie)
	{
		FrameAnimator *animator = new FrameAnimator(model);
		// The callbacks cast the cookie back to their controller, so callers must pass the
		// controller itself.
		animator->GetFrameInterpolator()->SetCompletionProc(proc, cookie);
		model->SetRootAnimator(animator);
		return (animator);
	}

	// The windscreen rain of the local player's vehicle, when it is a bus that has one.
	WindscreenRainTexture *LocalWindscreenRain(void)
	{
		BusGameLink *link = PlayerBusController::GetGameLink();
		VehicleController *vehicle = (link) ? link->GetLocalVehicle() : nullptr;
		return (((vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus)) ? static_cast<PlayerBusController *>(vehicle)->GetWindscreenRain() : nullptr);
	}

	bool LocalMotorRunning(void)
	{
		BusGameLink *link = PlayerBusController::GetGameLink();
		VehicleController *vehicle = (link) ? link->GetLocalVehicle() : nullptr;
		return ((vehicle) && ((vehicle->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0));
	}

	// Does nothing when the local player has no bus with windscreen rain.
	void SetLocalWiping(bool wiping)
	{
		WindscreenRainTexture *rain = LocalWindscreenRain();
		if (rain)
		{
			rain->SetWiperRunning(wiping);
		}
	}
}

// The default command 0 is no valid command; it serves for an empty message that Decompress fills
// in.
LiftMessage::LiftMessage(int32 index, int32 command) : ControllerMessage(0, index)
{
	liftCommand = command;
}

void LiftMessage::Compress(Compressor& data) const
{
	// The base part goes first, and Decompress must read in the same order.
	ControllerMessage::Compress(data);
	data << liftCommand;
}

bool LiftMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	int32 command = 0;
	data >> command;
	// Only 1 to 6 pass, and they are read into a local first, so a refused message leaves
	// liftCommand as it was.
	if ((data.Failed()) || (command < kLiftCommandExtend) || (command > kLiftCommandDownRetract))
	{
		return (false);
	}

	liftCommand = command;
	return (true);
}

LiftController::LiftController() : Controller(kControllerLift)
{
}

// State, animator and links are not copied: the copy starts stowed and ready, and sets up its own
// in Preprocess.
LiftController::LiftController(const LiftController& liftController) : Controller(liftController)
{
}

LiftController::~LiftController()
{
	delete GetLiftTarget();
}

Node *LiftController::GetLiftTarget(void) const
{
	return (static_cast<Node *>(liftTarget.GetTarget()));
}

Node *LiftController::GetLiftPosition(void) const
{
	return (static_cast<Node *>(liftPosition.GetTarget()));
}

bool LiftController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

Controller *LiftController::Replicate(void) const
{
	return (new LiftController(*this));
}

ControllerMessage *LiftController::ConstructMessage(uint32 type) const
{
	if (type == 0)
	{
		return (new LiftMessage(GetControllerIndex()));
	}

	return (Controller::ConstructMessage(type));
}

void LiftController::Preprocess(void)
{
	Controller::Preprocess();

	Model *model = AnimatedModel(this);
	// A model that already has a manipulator is left alone, and a second call makes no second
	// animator. Without an animator CheckCommand takes no command.
	if ((!model) || (model->GetManipulator()) || (frameAnimator))
	{
		return;
	}

	frameAnimator = NewRootAnimator(model, &AnimationComplete, this);
	Node *position = model->FindNode("liftPosition");
	liftPosition.SetTarget(position);
	if ((position) && (!GetLiftTarget()))
	{
		Node *target = new Node;
		target->SetNodeName("liftTarget");
		target->SetNodeFlags(target->GetNodeFlags() | Node::kNodeNonpersistent | Node::kNodeCloneInhibit | Node::kNodeAnimateInhibit);

		Transform4D turn;
		// A quarter turn clockwise about z relative to the position node. Move sets the target's
		// position anew each time, so the turn is the part meant to last.
		turn.SetRotationAboutZ(-K::pi_over_2);
		target->SetNodeTransform(position->GetNodeTransform() * turn);
		position->AppendSubnode(target);
		target->Preprocess();
		liftTarget.SetTarget(target);
	}

	model->Invalidate();
	Wake();
}

// Changes nothing, so it can be asked before a command is sent. The range test comes first because
// it guards the table index below.
int32 LiftController::CheckCommand(int32 command) const
{
	if ((command < kLiftCommandExtend) || (command > kLiftCommandDownRetract))
	{
		return (kCommandUnknown);
	}

	// A lift that has no animator gives the same answer as one in motion.
	if ((!liftReady) || (!frameAnimator))
	{
		return (kCommandWhileMoving);
	}

	const LiftCommand& entry = kLiftCommand[command - 1];
	// With liftState 3, for example, only commands 4 and 6 are accepted; with 0, only 1 and 5.
	if ((entry.acceptedState[0] != liftState) && (entry.acceptedState[1] != liftState))
	{
		return (kCommandNotFromHere);
	}

	// Nobody is folded away with the lift.
	const Node *target = GetLiftTarget();
	// Characters ride as subnodes of the target, so a first subnode means that someone is on the
	// lift.
	return (((entry.needsEmptyLift) && (target) && (target->GetFirstSubnode())) ? kCommandOccupied : kCommandTaken);
}

// Expects a command that CheckCommand has taken, since neither the index nor the animator is
// tested here.
void LiftController::StartCommand(int32 command)
{
	const LiftCommand& entry = kLiftCommand[command - 1];
	// Set before the animation starts, because AnimationComplete may be called directly below and
	// its result must not be overwritten.
	liftReady = false;
	liftPhase = kPhaseAnimating;
	liftState = command;

	frameAnimator->SetAnimation(entry.animation);
	Interpolator *interpolator = frameAnimator->GetFrameInterpolator();
	if (entry.forward)
	{
		interpolator->SetMode(kInterpolatorForward);
	}
	else
	{
		// Playing backward has to start at the end. The duration belongs to the animation just
		// set, so this must follow SetAnimation.
		interpolator->SetValue(frameAnimator->GetAnimationDuration());
		interpolator->SetMode(kInterpolatorBackward);
	}

	// An animation that cannot be had ends at once.
	if (!frameAnimator->GetAnimationHeader())
	{
		AnimationComplete(interpolator, this);
	}
}

// Turns the finished command into a resting phase. Both ways of stowing reset liftState to 0, from
// which commands 1 and 5 are accepted again, while 3 and 5 fall to the default case.
void LiftController::AnimationComplete(Interpolator *, void *cookie)
{
	LiftController *lift = static_cast<LiftController *>(cookie);
	lift->liftReady = true;
	switch (lift->liftState)
	{
		case kLiftCommandExtend:
		case kLiftCommandDown:

			lift->liftPhase = kPhaseExtended;
			break;

		case kLiftCommandRetract:
		case kLiftCommandDownRetract:

			lift->liftState = 0;
			lift->liftPhase = kPhaseStowed;
			break;

		default:

			lift->liftPhase = kPhaseLowered;
			break;
	}
}

void LiftController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() == 0)
	{
		int32 command = static_cast<const LiftMessage *>(message)->GetLiftCommand();
		// Checked on arrival, since the lift may have moved or been boarded after the command was
		// sent. A refused command is dropped without an answer.
		if (CheckCommand(command) == kCommandTaken)
		{
			StartCommand(command);
		}
	}

	Controller::ReceiveMessage(message);
}

void LiftController::Move(void)
{
	Model *model = AnimatedModel(this);
	if ((model) && (liftPhase == kPhaseAnimating))
	{
		model->Animate();
	}

	Node *target = GetLiftTarget();
	const Node *position = GetLiftPosition();
	if ((target) && (position))
	{
		const Node *super = target->GetSuperNode();
		// The world position is brought into the space of the target's supernode. While that
		// supernode is liftPosition itself, the result is its origin, and the target ends at (0,
		// 0.1, 0).
		Point3D place = super->GetInverseWorldTransform() * position->GetWorldPosition();
		place.y += kLiftTargetRise;
		target->SetNodePosition(place);
		target->Invalidate();
	}

	Controller::Move();
}

void LiftController::AttachCharacter(Controller *character)
{
	Node *figure = (character) ? character->GetTargetNode() : nullptr;
	Node *liftNode = GetLiftTarget();
	if ((!figure) || (!liftNode))
	{
		return;
	}

	Point3D target = liftNode->GetWorldPosition();
	// The character moves to the middle of the target but keeps its own height plus 0.02: a figure
	// at z = 0.30 is placed at 0.32.
	PlayerBusController::CarryCharacter(character, liftNode, Point3D(target.x, target.y, figure->GetWorldPosition().z + kLiftStandHeight));
}

void LiftController::DetachCharacter(Controller *character)
{
	PlayerBusController::ReleaseCharacter(character);
}

WiperController::WiperController(const char *name) : Controller(kControllerWiper)
{
	animationName = name;
}

WiperController::WiperController(const WiperController& wiperController) : Controller(wiperController)
{
	// Only the name is copied; the copy starts switched off, ready and without an animator.
	animationName = wiperController.animationName;
}

WiperController::~WiperController()
{
}

bool WiperController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

Controller *WiperController::Replicate(void) const
{
	return (new WiperController(*this));
}

void WiperController::Preprocess(void)
{
	Controller::Preprocess();

	Model *model = AnimatedModel(this);
	if ((!model) || (model->GetManipulator()) || (frameAnimator))
	{
		return;
	}

	frameAnimator = NewRootAnimator(model, &AnimationComplete, this);
	// A start message that came before the animator was made does not carry over.
	wiperRunning = false;
}

void WiperController::ReceiveMessage(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	if (type == kWiperMessageStart)
	{
		wiperRunning = true;
	}
	else if (type == kWiperMessageStop)
	{
		wiperRunning = false;
		// The next start then wipes without a pause. A wipe under way is not cut off, since Move
		// goes on animating until wiperReady is set.
		wipeCountdown = 0;
	}

	Controller::ReceiveMessage(message);
}

void WiperController::AnimationComplete(Interpolator *, void *cookie)
{
	static_cast<WiperController *>(cookie)->wiperReady = true;
	SetLocalWiping(false);
}

void WiperController::Move(void)
{
	if ((wiperRunning) && (wiperReady) && (frameAnimator))
	{
		if (wipeCountdown > 0)
		{
			int32 dt = (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
			// Stops at zero: with 10 ms left and a frame of 16 ms, the wipe starts in this same
			// call.
			wipeCountdown = (wipeCountdown > dt) ? wipeCountdown - dt : 0;
		}

		if (wipeCountdown == 0)
		{
			wiperReady = false;
			frameAnimator->SetAnimation(animationName);
			frameAnimator->GetFrameInterpolator()->SetMode(kInterpolatorForward);
			SetLocalWiping(true);
			// The countdown runs only while wiperReady is set, so the 1000 ms lie between the end
			// of one wipe and the start of the next.
			wipeCountdown = kWipeInterval;
			// An animation that cannot be had would never report its end, so the wipe is completed
			// here.
			if (!frameAnimator->GetAnimationHeader())
			{
				AnimationComplete(frameAnimator->GetFrameInterpolator(), this);
			}
		}
	}

	// Outside the test of wiperRunning, so that a wipe already begun still finishes after a stop
	// message.
	if (!wiperReady)
	{
		Model *model = AnimatedModel(this);
		if (LocalMotorRunning())
		{
			if (model)
			{
				model->Animate();
			}
		}
		else
		{
			// With the motor off the blade stops where it is.
			SetLocalWiping(false);
			wipeCountdown = 0;
		}
	}

	Controller::Move();
}
