/*
 * Drives one lever-controlled vehicle on top of the shared cockpit, motion and motor sound code,
 * adding its own gear bands and a flashing beacon. Preprocess sets up the cockpit, lever, sounds
 * and a dark beacon; after that Move runs the per-frame work. A beacon message flips the flag in
 * the display state together with the light node, and UpdateBeacon reads only the node, so the two
 * must change together.
 */
#include "vehicles/ServiceCar.h"

#include "core/TimeMgr.h"
#include "world/Source.h"

using namespace Kz;

namespace
{
	struct CarSound
	{
		const char		*name;
		float			range;
		bool			looping;
	};

	// The brake, stand and acceleration sounds are made as the bus has them, but the car never plays them.
	const CarSound kCarSound[ServiceCarController::kSoundCount] =
	{
		{"sound/bus/startMotor", 256.0F, false},
		{"sound/bus/stopMotor", 256.0F, false},
		{"sound/serviceCar/motorStand", 256.0F, true},
		{"sound/serviceCar/motor", 256.0F, true},
		{"sound/bus/brake1", 64.0F, false},
		{"sound/bus/brake2", 64.0F, false},
		{"sound/bus/brake3", 64.0F, false},
		{"sound/bus/brake4", 64.0F, false},
		{"sound/bus/beforeStand", 64.0F, false},
		{"sound/bus/accelerate", 64.0F, false}
	};
}

ServiceCarController::ServiceCarController(const char *table) : DrivenVehicleController(kControllerServiceCar, table, kLeverDrive)
{
}

ServiceCarController::ServiceCarController() : DrivenVehicleController(kControllerServiceCar, kLeverDrive)
{
}

ServiceCarController::ServiceCarController(const ServiceCarController& serviceCarController) : DrivenVehicleController(serviceCarController)
{
	beaconPhase = serviceCarController.beaconPhase;
	beaconCountdown = serviceCarController.beaconCountdown;
}

Controller *ServiceCarController::Replicate(void) const
{
	return (new ServiceCarController(*this));
}

void ServiceCarController::Preprocess(void)
{
	if (!PreprocessCockpit("signal"))
	{
		return;
	}

	leverPosition = kLeverNeutral;
	UpdateDriveLever();
	CreateSounds();

	// The beacon starts switched off, as the player's beacon flag does.
	ShowLight(kLightSignal, false);
}

void ServiceCarController::CreateSounds(void)
{
	// Keeps a repeated Preprocess from making a second set of sounds.
	if (SoundsMade())
	{
		return;
	}

	Node *chassis = GetChassisNode();
	for (int32 a = 0; a < kSoundCount; a++)
	{
		CreateSound(a, kCarSound[a].name, kCarSound[a].range, chassis, kCarSound[a].looping);
	}
}

// Each choice holds the gear, the speed where its band starts and the band's width: speed 10 gives
// {1, 8, 8}, 2 into the band. A speed exactly on a bound takes the higher gear.
void ServiceCarController::ChooseGear(float speed, GearChoice *choice) const
{
	if (speed < 8.0F)
	{
		*choice = {0, 0.0F, 8.0F};
	}
	else if (speed < 16.0F)
	{
		*choice = {1, 8.0F, 8.0F};
	}
	else if (speed < 24.0F)
	{
		*choice = {2, 16.0F, 8.0F};
	}
	else
	{
		*choice = {3, 24.0F, GetSpeedLimit(kDriveForward) - 24.0F};
	}
}

void ServiceCarController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() == kVehicleMessageBeacon)
	{
		ToggleBeacon();
		return;
	}

	DrivenVehicleController::ReceiveMessage(message);
}

void ServiceCarController::ToggleBeacon(void)
{
	BusDisplayState *state = GetDisplayState();
	if (!state)
	{
		return;
	}

	if (state->beacon)
	{
		ShowLight(kLightSignal, false);
		state->beacon = false;
	}
	else
	{
		ShowLight(kLightSignal, true);
		state->beacon = true;
		// Zero in both makes the next UpdateBeacon show the first subnode without waiting.
		beaconPhase = 0;
		beaconCountdown = 0;
	}
}

void ServiceCarController::UpdateBeacon(void)
{
	Node *signal = GetLightNode(kLightSignal);
	if ((!signal) || (signal->GetNodeFlags() & Node::kNodeDisabled))
	{
		return;
	}

	if (beaconCountdown > 0)
	{
		int32 dt = (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
		// Stops at 0 and drops the excess: with 16 ms frames, 30 becomes 14, then 0, and the phase
		// changes. A long frame therefore advances one phase, not several.
		beaconCountdown = (beaconCountdown > dt) ? beaconCountdown - dt : 0;
	}

	if (beaconCountdown != 0)
	{
		return;
	}

	int32 index = 0;
	for (Node *sub = signal->GetFirstSubnode(); sub; sub = sub->Next(), index++)
	{
		if (index == beaconPhase)
		{
			sub->Enable();
		}
		else
		{
			sub->Disable();
		}
	}

	// Stores the phase to show next, so GetBeaconPhase runs one ahead of the lit subnode; 3 wraps
	// to 0.
	beaconPhase = (beaconPhase + 1) % kBeaconPhaseCount;
	beaconCountdown = kBeaconStep;
}

void ServiceCarController::Move(void)
{
	Point3D start;
	if (!MoveVehicle(&start))
	{
		return;
	}

	UpdateSteeringWheel();
	UpdateMotorSound(GetFrameSeconds());
	UpdateBeacon();
	// Needs the position from before the move as well as the new one, so it follows MoveVehicle.
	ActivateTriggers(start, GetTargetNode()->GetWorldPosition());
}
