#pragma once

#include "controllers/Controller.h"
#include "core/Text.h"
#include "devices/MessageMgr.h"
#include "world/Link.h"

namespace Kz
{
	class FrameAnimator;
	class Interpolator;
	class Model;
	class WindscreenRainTexture;

	enum : Type
	{
		kControllerLift		= 'lift',
		kControllerWiper	= 'wipr'
	};

	// The lift's commands. It is stowed under the floor and slides out at the height of the kerb: 1 out, 2 in,
	// 3 up to the floor, 4 down to the kerb, 5 out and up in one, 6 down and in in one.
	enum : int32
	{
		kLiftCommandExtend			= 1,
		kLiftCommandRetract			= 2,
		kLiftCommandUp				= 3,
		kLiftCommandDown			= 4,
		kLiftCommandExtendUp		= 5,
		kLiftCommandDownRetract		= 6
	};

	// Controller message 0 of the lift: the command, as a big-endian 32-bit integer.
	class LiftMessage : public ControllerMessage
	{
		private:

			int32		liftCommand;

		public:

			LiftMessage(int32 index, int32 command = 0);

			int32 GetLiftCommand(void) const
			{
				return (liftCommand);
			}

			void Compress(Compressor& data) const override;

			// A message cut short or a command the lift does not know is refused.
			bool Decompress(Decompressor& data) override;
	};

	// The bus's wheelchair lift: plays its model's animations on lift commands and carries the characters
	// that stand on "liftTarget".
	class LiftController final : public Controller
	{
		public:

			enum : int32
			{
				kPhaseStowed,
				kPhaseAnimating,
				kPhaseExtended,		// out at the kerb
				kPhaseLowered		// out at the floor
			};

			// Why a lift command would be ignored now.
			enum : int32
			{
				kCommandTaken,
				kCommandUnknown,
				kCommandWhileMoving,
				kCommandOccupied,
				kCommandNotFromHere
			};

		private:

			int32				liftState = 0;
			bool				liftReady = true;
			int32				liftPhase = kPhaseStowed;
			FrameAnimator		*frameAnimator = nullptr;
			// Both live in the lift's model, which deletes them before the lift when it goes.
			Link				liftTarget;
			Link				liftPosition;

			LiftController(const LiftController& liftController);

			void StartCommand(int32 command);

			static void AnimationComplete(Interpolator *interpolator, void *cookie);

		public:

			LiftController();
			~LiftController() override;

			int32 GetLiftState(void) const
			{
				return (liftState);
			}

			bool GetLiftReady(void) const
			{
				return (liftReady);
			}

			int32 GetLiftPhase(void) const
			{
				return (liftPhase);
			}

			// Null when the lift's model has no "liftPosition".
			Node *GetLiftTarget(void) const;
			Node *GetLiftPosition(void) const;

			static bool ValidNode(const Node *node);

			// What the lift does with the command now: takes it, or one of the reasons it ignores it.
			int32 CheckCommand(int32 command) const;

			Controller *Replicate(void) const override;
			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Move(void) override;

			// A character steps onto the lift and rides on it, or steps off into the zone it stands in.
			void AttachCharacter(Controller *character);
			void DetachCharacter(Controller *character);
	};

	// One windscreen wiper: a wipe every second while switched on and while the motor of the local player's
	// vehicle runs.
	class WiperController final : public Controller
	{
		public:

			enum : int32
			{
				kMaxAnimationNameLength = 63,
				kWipeInterval = 1000
			};

			enum : uint32
			{
				kWiperMessageStart	= 0,
				kWiperMessageStop	= 1
			};

		private:

			String<kMaxAnimationNameLength>		animationName;
			FrameAnimator						*frameAnimator = nullptr;
			bool								wiperReady = true;
			bool								wiperRunning = false;
			int32								wipeCountdown = 0;

			WiperController(const WiperController& wiperController);

			static void AnimationComplete(Interpolator *interpolator, void *cookie);

		public:

			explicit WiperController(const char *name = "");
			~WiperController() override;

			const char *GetAnimationName(void) const
			{
				return (animationName);
			}

			bool GetWiperReady(void) const
			{
				return (wiperReady);
			}

			bool GetWiperRunning(void) const
			{
				return (wiperRunning);
			}

			int32 GetWipeCountdown(void) const
			{
				return (wipeCountdown);
			}

			static bool ValidNode(const Node *node);

			Controller *Replicate(void) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Move(void) override;
	};
}
