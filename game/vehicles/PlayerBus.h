#pragma once

#include "application/GamePlayer.h"
#include "vehicles/DrivenVehicle.h"
#include "vehicles/GameCharacter.h"

#include "world/Link.h"

namespace Kz
{
	class CaptionProperty;
	class LiftController;
	class LocatorMarker;
	class MaterialObject;
	class WindscreenRainTexture;
	class WiperController;

	enum : Type
	{
		kControllerPlayerBus	= 'pbus'
	};

	// The city bus the player drives: the physical vehicle with its cockpit, motor sounds, lights, blinkers,
	// doors, kneeling, lift, wipers and destination display. Every command reaches it as a vehicle command
	// message on every machine.
	class PlayerBusController final : public DrivenVehicleController, public CharacterVehicle
	{
		public:

			enum : int32
			{
				kLeverSecond = kLeverDrive + 1,
				kLeverFirst,
				kLeverPositionCount
			};

			enum : int32
			{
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
				kLightBusLights = kLightOwn
			};

			enum : int32
			{
				kPassengerMarkerCount = 6
			};

		private:

			Node					*driveLever = nullptr;
			float					leverAngle[kLeverPositionCount] = {};

			Controller				*doorController[kDoorCount] = {};
			CaptionProperty			*liftCaption = nullptr;

			WiperController			*wiperController[2] = {};
			LiftController			*liftController = nullptr;
			WindscreenRainTexture	*windscreenRain = nullptr;
			MaterialObject			*rainMaterial[2] = {};

			LocatorMarker			*passengerMarker[kPassengerMarkerCount] = {};

			float					driveEffectTimer = 0.0F;
			float					pressureTimer = 0.0F;
			int32					driveSoundState = 0;

			PlayerBusController(const PlayerBusController& playerBusController);

			void CreateSounds(void);
			void FindPassengerMarkers(void);
			void CreateWipersAndLift(void);
			void CreateWindscreenRain(void);

			void UpdateDriveSounds(float dt);
			void UpdateStop(const Point3D& start, const Point3D& end);

			void SetDoor(int32 first, bool open, bool atOnce, bool BusDisplayState::*doorOpen, int32 icon, uint32 stopFlag);

			// Why a key of the lift's panel does not move the lift now (a refusal), or 0 when it does.
			Type LiftControlRefusal(int32 liftCommand) const;

		protected:

			void BeginVehicleCommand(int32 command) override;
			void MotorStarted(void) override;
			bool HandBrakeMovable(void) const override;
			void ResetVehicle(void) override;

		public:

			explicit PlayerBusController(const char *table);
			PlayerBusController();
			~PlayerBusController() override;

			// Fills in the game flow's entries for the player's bus: making it, telling it apart, its lift and
			// its doors; the removal clears only entries that are still the bus's.
			static void RegisterGameHooks(void);
			static void UnregisterGameHooks(void);

			float GetLeverAngle(int32 position) const
			{
				return (leverAngle[position]);
			}

			Controller *GetDoorController(int32 index) const
			{
				return (doorController[index]);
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

			// In the order "bus_entry", "bus_pay", "bus_sit", "bus_leaveStart", "bus_leaveEnd", "bus_wheelChair";
			// null where the model has none.
			LocatorMarker *GetPassengerMarker(int32 index) const
			{
				return (passengerMarker[index]);
			}

			void ChooseGear(float speed, GearChoice *choice) const override;

			Controller *Replicate(void) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Move(void) override;

			void SetFrontDoor(bool open, bool atOnce);
			void SetRearDoor(bool open, bool atOnce);

			// Poses the lever for its position, sets the drive direction and speed limit, and the reversing light.
			void UpdateDriveLever(void) override;

			// Enables the destination display's subnode at the local player's index and disables the others.
			void UpdateDestinationDisplay(void);

			// A passenger sits or stands at the node: placed at rest there and carried by it.
			void AttachCharacter(Controller *character, Node *node);

			// Puts the figure at rest at the world place and makes its node a subnode of the carrier there.
			static void CarryCharacter(Controller *character, Node *carrier, const Point3D& place);

			// Puts the figure back into the zone at the place of the node that carries it now.
			static void ReleaseCharacter(Controller *character);

			// CharacterVehicle: the bus as the passengers and wheelchair users see it.
			float GetVehicleSpeed(void) const override;
			bool FrontDoorOpen(void) const override;
			Node *GetReferenceNode(void) const override;
			Node *GetMarker(int32 index) const override;
			bool GetBodyBox(Transform4D *transform, Vector3D *size) const override;
			Node *FindSeatNode(const char *name) const override;

			// Without a seat the figure takes the passengers' seat marker.
			void AttachCharacter(Node *seat, GameCharacterController *character) override;

			bool HasLift(void) const override;
			void AttachToLift(GameCharacterController *character) override;
			void DetachFromLift(GameCharacterController *character) override;
	};
}
