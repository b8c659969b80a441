#pragma once

#include "application/GameMessages.h"
#include "core/Text.h"
#include "devices/InputMgr.h"

namespace Kz
{
	class Player;
	class SpectatorCamera;

	// Game message types that the actions send to the server, by the names the actions use; the rest are the
	// messages' own.
	enum : uint32
	{
		kGameMessageMovementBegin		= 23,
		kGameMessageMovementEnd			= 24,
		kGameMessageMovementChange		= 25,
		kGameMessageInteractionBegin	= 26,
		kGameMessageInteractionEnd		= 27,
		kGameMessageVehicleBegin		= 38,
		kGameMessageVehicleEnd			= 39,
		kGameMessageVehicleValue		= 40,
		kGameMessageDoorRequest			= 41,
		kGameMessageRightBlinker		= 44,
		kGameMessageHazardLights		= 45,
		kGameMessageLights				= 46,
		kGameMessageHighBeam			= 47,
		kGameMessageCockpitLight		= 48
	};

	// Walking: the direction bit of the action, for the walking character's movement messages or, without a
	// character, the spectator camera's movement flags.
	class WalkAction final : public Action
	{
		private:

			uint32		messageBit;
			uint32		spectatorBit;

			// Sends the movement message for the local player's walking character; false without one.
			bool SendMovement(uint32 type, uint32 bits) const;

			// The spectator camera of the game world, or null without one.
			static SpectatorCamera *GetSpectatorCamera(void);

		public:

			WalkAction(Type type, uint32 bit);

			uint32 GetMessageBit(void) const
			{
				return (messageBit);
			}

			void Begin(void) override;
			void End(void) override;

			// A pad direction, 0 to 7 clockwise from forward.
			void Move(int32 value) override;

			// The direction bits of the pad direction; 0 for centred or out of range.
			static uint32 GetPadDirectionBits(int32 value);
	};

	// Using what the walking character is engaged with, and talking to story characters.
	class InteractAction final : public Action
	{
		public:

			InteractAction();

			void Begin(void) override;
			void End(void) override;
	};

	// The yes ('iyes') and no ('inon') answers to a story question.
	class AnswerAction final : public Action
	{
		public:

			explicit AnswerAction(Type type);

			void Begin(void) override;
	};

	// Keys that switch something or view something while held: running, cameras, doors, lights, mirrors.
	class ToggleAction final : public Action
	{
		private:

			void RequestDoor(Player *player, bool rear, bool open) const;

		public:

			explicit ToggleAction(Type type);

			void Begin(void) override;
			void End(void) override;
	};

	// Driving commands of the player's vehicle, sent to the server.
	class VehicleControlAction final : public Action
	{
		public:

			explicit VehicleControlAction(Type type);

			// The command number of the action in the camera mode: while walking only the lift controls count,
			// else only the driving commands; 0 for a code that does not count.
			static int32 GetBeginCommand(Type type, int32 cameraMode);

			// The analog commands (accelerate, brake, steer) outside walking; 0 otherwise.
			static int32 GetAnalogCommand(Type type, int32 cameraMode);

			void Begin(void) override;
			void End(void) override;
			void Update(float value) override;
	};

	// Writes the frame as "Screenshots/screenshot" + number + ".tga".
	class ScreenshotAction final : public Action
	{
		public:

			ScreenshotAction();

			// The file name of the screenshot of the number: four digits with leading zeros, more from 10000 on.
			static String<63> GetScreenshotName(int32 number);

			// How many screenshots were asked for since the module was loaded.
			static int32 GetScreenshotCount(void);

			void Begin(void) override;
	};

	// One axis of the walking figure's look from a pad's stick: the stick's value, -1 to 1, becomes the
	// application's look input for the axis, which the application's look factor turns into a turning rate.
	class LookAction final : public Action
	{
		public:

			enum : int32
			{
				kLookHorizontal,
				kLookVertical
			};

		private:

			int32		lookAxis;

		public:

			LookAction(Type type, int32 axis);

			void Update(float value) override;
	};

		// The game's 58 actions, made in the order the key-binding lists show them, all of them offered to the
	// input manager; each action leaves the manager's list as it is destroyed.
	class GameActionSet : public MainMemory
	{
		public:

			static constexpr int32 kActionCount = 58;

		private:

			WalkAction				walkAction[5];
			InteractAction			interactAction;
			AnswerAction			answerAction[2];
			ToggleAction			playerToggleAction[2];
			VehicleControlAction	vehicleAction[20];
			ToggleAction			vehicleToggleAction[24];
			ToggleAction			greetAction[3];
			ScreenshotAction		screenshotAction;

			Action					*actionTable[kActionCount];

			// Quick save and quick load, offered for binding after the others.
			ToggleAction			saveAction[2];

		public:

			GameActionSet();

			GameActionSet(const GameActionSet&) = delete;
			GameActionSet& operator =(const GameActionSet&) = delete;

			// The n-th action in order of construction.
			Action *GetAction(int32 index) const
			{
				return (actionTable[index]);
			}

			// 0 quick save, 1 quick load.
			Action *GetSaveAction(int32 index)
			{
				return (&saveAction[index]);
			}

			// Appends the actions to the input manager's list, where they can be bound.
			void RegisterActions(void);
	};
}
