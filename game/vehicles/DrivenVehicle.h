#pragma once

#include "application/GamePlayer.h"
#include "vehicles/VehicleController.h"

#include "world/Link.h"

namespace Kz
{
	class OmniSource;

	// What the player's vehicles need of the game around them: the players' state, their bus stops and the HUD.
	// The game's player code installs one; without it a vehicle drives, sounds and animates, but has no player
	// state to show or change, and no HUD.
	class BusGameLink
	{
		public:

			virtual ~BusGameLink() = default;

			// The state the player keeps for its vehicle; null for no player.
			virtual BusDisplayState *GetDisplayState(Player *player) = 0;

			// The player's camera mode (1 is the cockpit view).
			virtual int32 GetCameraMode(Player *player) = 0;

			// The vehicle of this machine's player, or null.
			virtual VehicleController *GetLocalVehicle(void) = 0;

			// The trigger of the stop at which the player's bus stands, or null when it stands at none.
			virtual Node *GetStandingStopTrigger(Player *player) = 0;

			// The bus has left the stop it stood at: the host is told and the stop's information shown again.
			virtual void LeaveStop(Player *player) = 0;

			// Sets or clears a flag of the player's current stop (2 front door open, 4 rear door open).
			virtual void SetStopFlag(Player *player, uint32 flag, bool set) = 0;

			// The drive lever's position (0 R, 1 N, 2 D, 3 second, 4 first) and a line of information on the HUD.
			virtual void ShowDriveLever(int32 position) = 0;
			virtual void ShowInfoText(const char *text) = 0;

			// A driver's command the vehicle of this machine's player refused: the player is told why on the
			// message panel, and what to do instead.
			virtual void ShowRefusal(Type)
			{
			}

			// Puts a walking figure at rest at the world position (its node is then moved by the caller).
			virtual void PlaceCharacter(Controller *character, const Point3D& position) = 0;
	};

	// What the bus and the service car have in common: a cockpit with a steering wheel, blinkers that cancel
	// themselves, lights, a drive lever that starts in N, an automatic gearbox heard in the motor's sound, and
	// the driver's commands and light switches, which every machine receives as vehicle messages.
	class DrivenVehicleController : public VehicleController
	{
		public:

			enum : int32
			{
				kLeverReverse,
				kLeverNeutral,
				kLeverDrive
			};

			// The slots every driven vehicle fills with its motor's sounds; the others are each vehicle's own.
			enum : int32
			{
				kSoundStartMotor		= 0,
				kSoundStopMotor			= 1,
				kSoundMotorStand		= 2,
				kSoundMotor				= 3,
				kMaxSoundCount			= 40
			};

			// The ninth light is each vehicle's own: the bus's lights or the car's beacon.
			enum : int32
			{
				kLightLeftBlink,
				kLightRightBlink,
				kLightStand,
				kLightHeadlamps,
				kLightBlendlamps,
				kLightBackward,
				kLightBrake,
				kLightCockpit,
				kLightOwn,
				kLightCount
			};

			enum : int32
			{
				kHudIconLowBeam		= 3,
				kHudIconHighBeam	= 4,
				kHudIconHandBrake	= 5,
				kHudIconBrake		= 10
			};

			// The world's triggers meet the vehicle this far above its node, within this radius.
			static constexpr float kTriggerLift = 4.0F;
			static constexpr float kTriggerRadius = 8.0F;

			// A gear with the speed at which it starts and the speed range it covers.
			struct GearChoice
			{
				int32	gear;
				float	startSpeed;
				float	range;
			};

		private:

			Node					*steeringWheel = nullptr;
			Transform4D				steeringWheelTransform;
			Node					*lightNode[kLightCount] = {};

			// The sources live in the model, which deletes them before the vehicle when it goes.
			Link					soundSource[kMaxSoundCount];

			int32					topLever;
			int32					blinkerCancel = 0;

			int32					currentGear = 1;
			float					gearRange = 6.0F;
			float					gearStartSpeed = 0.0F;
			float					shiftOffset = 0.0F;
			bool					gearShifting = false;

			float					coastSpeed = 0.0F;
			float					coastPitch = 0.0F;

			int32					lastCommand = 0;
			Point3D					framePosition;

			static BusGameLink		*gameLink;

			void UpdateGearbox(float speed, float dt);
			void ReceiveLightMessage(uint32 type);

		protected:

			int32					leverPosition = kLeverNeutral;

			// Held by the bus's lift: the motor revs for it and the accelerator is the lift's.
			float					liftModeValue = 0.0F;

			// The brake value the command being received asks for; given to the tires when it is done.
			float					brakeRequest = 0.0F;

			// Whether the brake key's share is in the brake: a key let go while its action was locked never ended
			// it, and the next press must then not add a second share that its end cannot take away.
			bool					brakeKeyDown = false;

			DrivenVehicleController(Type type, const char *table, int32 top);
			DrivenVehicleController(Type type, int32 top);
			DrivenVehicleController(const DrivenVehicleController& controller);

			// The node's controller when it is of the type: a message meant for one kind means something else to another.
			static Controller *ControllerOfType(const Node *node, Type type);

			BusDisplayState *GetDisplayState(void) const;
			BusDisplayState *GetLocalDisplayState(void) const;
			bool MotorRunning(void) const;

			// The vehicle's preprocessing, then the steering wheel and the lights, the ninth by the vehicle's own
			// name; false, with nothing found, for a vehicle being edited.
			bool PreprocessCockpit(const char *ownLight);

			// Records where the frame starts and moves the vehicle; false without a node to move.
			bool MoveVehicle(Point3D *start);

			bool SoundsMade(void) const;
			void CreateSound(int32 slot, const char *name, float range, Node *super, bool looping);
			void DeleteSounds(void);

			void PlaySound(int32 slot) const;
			void StopSound(int32 slot) const;
			bool SoundPlaying(int32 slot) const;
			void FadeSound(int32 slot, float time, float volume) const;

			void ShowLight(int32 light, bool show) const;
			void SendToController(const Controller *controller, const ControllerMessage& message) const;
			void SendPlainMessage(const Controller *controller, uint32 type) const;
			Controller *GetBlinker(int32 light) const;
			void SendBlinkers(uint32 type) const;

			void UpdateSteeringWheel(void);

			// Tells the driver why a command did nothing, when this machine's player drives the vehicle.
			void Refuse(Type reason) const;
			Type AcceleratorRefusal(void) const;

			// Standing sound, gearbox and motor pitch; nothing while the motor is off.
			void UpdateMotorSound(float dt);

			// The world's triggers along the frame's way, raised to the vehicle's height.
			void ActivateTriggers(const Point3D& start, const Point3D& end) const;

			// The commands each vehicle has beyond the shared ones (motor, hand brake, lever, pedals, steering).
			virtual void BeginVehicleCommand(int32 command);

			// The motor has just started.
			virtual void MotorStarted(void);

			// Whether the hand brake may be moved now.
			virtual bool HandBrakeMovable(void) const;

			// Parks the vehicle: motor off, hand brake on, wheels straight, blinkers, beams and sounds off.
			virtual void ResetVehicle(void);

		public:

			~DrivenVehicleController() override;

			// Why a driver's command did nothing: told to the player who drives the vehicle.
			enum : Type
			{
				kRefusalMotorOff		= 'MOTR',
				kRefusalHandBrake		= 'HAND',
				kRefusalNeutral			= 'NEUT',
				kRefusalReverseMoving	= 'TORV',
				kRefusalDriveMoving		= 'TODR',
				kRefusalLiftMode		= 'LFON',
				kRefusalAirPressure		= 'AIRP',
				kRefusalLiftMoving		= 'LFMV',
				kRefusalLiftOff			= 'LFOF',
				kRefusalRearDoor		= 'RDOR',
				kRefusalLiftPanel		= 'LFPN',
				kRefusalLiftMotor		= 'LFMT',
				kRefusalLiftRolling		= 'LFRL',
				kRefusalLiftBusy		= 'LFBZ',
				kRefusalLiftOccupied	= 'LFOC',
				kRefusalLiftFoldedIn	= 'LFIN',
				kRefusalLiftOut			= 'LFGO',
				kRefusalLiftDown		= 'LFGD',
				kRefusalLiftUp			= 'LFUP'
			};

			static void SetGameLink(BusGameLink *link)
			{
				gameLink = link;
			}

			static BusGameLink *GetGameLink(void)
			{
				return (gameLink);
			}

			static bool ValidNode(const Node *node);

			int32 GetLeverPosition(void) const
			{
				return (leverPosition);
			}

			int32 GetCurrentGear(void) const
			{
				return (currentGear);
			}

			float GetLiftModeValue(void) const
			{
				return (liftModeValue);
			}

			int32 GetLastCommand(void) const
			{
				return (lastCommand);
			}

			int32 GetBlinkerCancel(void) const
			{
				return (blinkerCancel);
			}

			Node *GetLightNode(int32 light) const
			{
				return (lightNode[light]);
			}

			// Null for a source the model has no node for, or that went with its node.
			OmniSource *GetSoundSource(int32 slot) const;

			void StopSounds(void);

			// The gear for the absolute speed; a choice left as it comes keeps the engaged gear from that speed.
			virtual void ChooseGear(float speed, GearChoice *choice) const = 0;

			// Sets the drive direction and the speed limit of the lever's position, and the reversing light.
			virtual void UpdateDriveLever(void);

			void ReceiveMessage(const ControllerMessage *message) override;
			void SendInitialStateMessages(Player *player) const override;
			void SetHandBrake(float value) override;
	};
}
