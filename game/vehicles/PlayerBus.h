#pragma once

#include "application/GamePlayer.h"
#include "vehicles/GameCharacter.h"
#include "vehicles/VehicleController.h"

#include "world/Link.h"

namespace Kz
{
	class CaptionProperty;
	class LiftController;
	class LocatorMarker;
	class MaterialObject;
	class OmniSource;
	class WindscreenRainTexture;
	class WiperController;

	enum : Type
	{
		kControllerPlayerBus	= 'pbus'
	};

	// What the bus needs of the game around it: the players' state, their bus stops and the HUD. The game's
	// player code installs one; without it the bus drives, sounds and animates, but has no player state to
	// show or change, and no HUD.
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

			// Puts a walking figure at rest at the world position (its node is then moved by the caller).
			virtual void PlaceCharacter(Controller *character, const Point3D& position) = 0;
	};

	// The city bus the player drives: the physical vehicle with its cockpit, motor sounds, lights, blinkers,
	// doors, kneeling, lift, wipers and destination display. Every command reaches it as a vehicle command
	// message on every machine.
	class PlayerBusController final : public VehicleController, public CharacterVehicle
	{
		public:

			enum : int32
			{
				kLeverReverse,
				kLeverNeutral,
				kLeverDrive,
				kLeverSecond,
				kLeverFirst,
				kLeverPositionCount
			};

			enum : int32
			{
				kSoundStartMotor		= 0,
				kSoundStopMotor			= 1,
				kSoundMotorStand		= 2,
				kSoundMotor				= 3,
				kSoundDriveLever		= 4,
				kSoundKneelingDown1		= 5,
				kSoundKneelingDown2		= 6,
				kSoundKneelingUp		= 7,
				kSoundBackward			= 8,
				kSoundBrake1			= 9,
				kSoundBeforeStand		= 13,
				kSoundPressure1			= 14,
				kSoundPressure2			= 15,
				kSoundAccelerate		= 16,
				kSoundHorn				= 17,
				kSoundLiftControl		= 18,
				kSoundDriveEffect1		= 19,
				kSoundCount				= 40
			};

			enum : int32
			{
				kDoorFrontLeft,
				kDoorFrontRight,
				kDoorBackLeft,
				kDoorBackRight,
				kDoorCount
			};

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
				kLightBusLights,
				kLightCount
			};

			enum : int32
			{
				kPassengerMarkerCount = 6
			};

		private:

			Node					*steeringWheel = nullptr;
			Transform4D				steeringWheelTransform;
			Node					*driveLever = nullptr;
			float					leverAngle[kLeverPositionCount] = {};
			int32					leverPosition = kLeverNeutral;

			Controller				*doorController[kDoorCount] = {};
			Node					*lightNode[kLightCount] = {};
			CaptionProperty			*liftCaption = nullptr;

			WiperController			*wiperController[2] = {};
			LiftController			*liftController = nullptr;
			WindscreenRainTexture	*windscreenRain = nullptr;
			MaterialObject			*rainMaterial[2] = {};

			// The sources live in the model, which deletes them before the bus when it goes.
			Link					soundSource[kSoundCount];
			LocatorMarker			*passengerMarker[kPassengerMarkerCount] = {};

			int32					blinkerCancel = 0;

			int32					currentGear = 1;
			float					gearRange = 6.0F;
			float					gearStartSpeed = 0.0F;
			float					shiftOffset = 0.0F;
			bool					gearShifting = false;

			float					coastSpeed = 0.0F;
			float					coastPitch = 0.0F;

			float					liftModeValue = 0.0F;

			// The brake value the command being received asks for; given to the tires when it is done.
			float					brakeRequest = 0.0F;
			int32					lastCommand = 0;

			float					driveEffectTimer = 0.0F;
			float					pressureTimer = 0.0F;
			int32					driveSoundState = 0;

			Point3D					framePosition;

			static BusGameLink		*gameLink;

			PlayerBusController(const PlayerBusController& playerBusController);

			BusDisplayState *GetDisplayState(void) const;
			BusDisplayState *GetLocalDisplayState(void) const;
			bool MotorRunning(void) const;

			void CreateSounds(void);
			void FindPassengerMarkers(void);
			void CreateWipersAndLift(void);
			void CreateWindscreenRain(void);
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
			void UpdateGearbox(float speed, float dt);
			void UpdateMotorSound(float dt);
			void UpdateDriveSounds(float dt);
			void UpdateStop(const Point3D& start, const Point3D& end);

			void BeginBusCommand(int32 command);
			void EndBusCommand(int32 command);
			void ChangeBusCommand(int32 command, float value);
			void ReceiveStateMessage(uint32 type);
			void ResetBus(void);
			void SetDoor(int32 first, bool open, bool atOnce, bool BusDisplayState::*doorOpen, int32 icon, uint32 stopFlag);

		public:

			explicit PlayerBusController(const char *table);
			PlayerBusController();
			~PlayerBusController() override;

			static void SetGameLink(BusGameLink *link)
			{
				gameLink = link;
			}

			static BusGameLink *GetGameLink(void)
			{
				return (gameLink);
			}

			// Fills in the game flow's entries for the player's bus: making it, telling it apart, its lift and
			// its doors; the removal clears only entries that are still the bus's.
			static void RegisterGameHooks(void);
			static void UnregisterGameHooks(void);

			int32 GetLeverPosition(void) const
			{
				return (leverPosition);
			}

			float GetLeverAngle(int32 position) const
			{
				return (leverAngle[position]);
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

			Controller *GetDoorController(int32 index) const
			{
				return (doorController[index]);
			}

			Node *GetLightNode(int32 light) const
			{
				return (lightNode[light]);
			}

			WiperController *GetWiperController(int32 index) const
			{
				return (wiperController[index]);
			}

			LiftController *GetLiftController(void) const
			{
				return (liftController);
			}

			WindscreenRainTexture *GetWindscreenRain(void) const
			{
				return (windscreenRain);
			}

			// Null for a source the model has no node for, or that went with its node.
			OmniSource *GetSoundSource(int32 slot) const;

			// In the order "bus_entry", "bus_pay", "bus_sit", "bus_leaveStart", "bus_leaveEnd", "bus_wheelChair";
			// null where the model has none.
			LocatorMarker *GetPassengerMarker(int32 index) const
			{
				return (passengerMarker[index]);
			}

			static bool ValidNode(const Node *node);

			Controller *Replicate(void) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void SendInitialStateMessages(Player *player) const override;
			void Preprocess(void) override;
			void Move(void) override;

			void SetHandBrake(float value) override;

			void SetFrontDoor(bool open, bool atOnce);
			void SetRearDoor(bool open, bool atOnce);

			// Poses the lever for its position, sets the drive direction and speed limit, and the reversing light.
			void UpdateDriveLever(void);

			// Enables the destination display's subnode at the local player's index and disables the others.
			void UpdateDestinationDisplay(void);

			// A passenger sits or stands at the node: placed at rest there and carried by it.
			void AttachCharacter(Controller *character, Node *node);

			void StopSounds(void);

			// Puts the figure at rest at the world place and makes its node a subnode of the carrier there.
			static void CarryCharacter(Controller *character, Node *carrier, const Point3D& place);

			// Puts the figure back into the zone at the place of the node that carries it now.
			static void ReleaseCharacter(Controller *character);

			// CharacterVehicle: the bus as the passengers and wheelchair users see it.
			float GetVehicleSpeed(void) const override;
			bool FrontDoorOpen(void) const override;
			Node *GetReferenceNode(void) const override;
			Node *GetMarker(int32 index) const override;
			Node *FindSeatNode(const char *name) const override;

			// Without a seat the figure takes the passengers' seat marker.
			void AttachCharacter(Node *seat, GameCharacterController *character) override;

			bool HasLift(void) const override;
			void AttachToLift(GameCharacterController *character) override;
			void DetachFromLift(GameCharacterController *character) override;
	};
}
