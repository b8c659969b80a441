#pragma once

#include "controllers/Controller.h"
#include "core/TimeMgr.h"
#include "devices/MessageMgr.h"

namespace Kz
{
	class FrameAnimator;
	class Model;

	enum : uint32
	{
		kControllerAnimation		= 'ANIM'
	};

	enum : uint32
	{
		kAnimationMessageState		= 0
	};

	enum : uint32
	{
		kFunctionPlayAnimation		= 'PLAY',
		kFunctionStopAnimation		= 'STOP'
	};

	// The mode words of the frame interpolator: play forward or backward, loop, oscillate; 0 is stopped.
	enum : uint32
	{
		kAnimationPlayForward		= kInterpolatorForward,
		kAnimationPlayBackward		= kInterpolatorBackward,
		kAnimationLoop				= kInterpolatorLoop,
		kAnimationOscillate			= kInterpolatorOscillate
	};

	constexpr int32 kMaxAnimationNameLength = 95;

	// What a joining player needs to show an animation controller's animation where everyone else sees it.
	class AnimationStateMessage final : public ControllerMessage
	{
		private:

			uint32								animationMode;
			float								animationTime;
			String<kMaxAnimationNameLength>		animationName;

		public:

			explicit AnimationStateMessage(int32 index);
			AnimationStateMessage(int32 index, uint32 mode, float time, const char *name);

			uint32 GetAnimationMode(void) const
			{
				return (animationMode);
			}

			float GetAnimationTime(void) const
			{
				return (animationTime);
			}

			const char *GetAnimationName(void) const
			{
				return (animationName);
			}

			void Compress(Compressor& data) const override;

			// A longer name than 95 characters is cut; the message still reads on after all of it.
			bool Decompress(Decompressor& data) override;
	};

	// Plays one named animation on a model: it gives the model a frame animator as its root animator when the
	// model enters the world, and animates the model every frame. Scripts change the animation with the
	// functions 'PLAY' and 'STOP'.
	class AnimationController final : public Controller
	{
		private:

			uint32								animationMode;
			String<kMaxAnimationNameLength>		animationName;

			// Owned by the model as its root animator.
			FrameAnimator						*frameAnimator;

			// A copy plays nothing until it is given an animation.
			AnimationController(const AnimationController& controller);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			AnimationController();
			~AnimationController() override;

			uint32 GetAnimationMode(void) const
			{
				return (animationMode);
			}

			void SetAnimationMode(uint32 mode)
			{
				animationMode = mode;
			}

			const char *GetAnimationName(void) const
			{
				return (animationName);
			}

			// Cut to 95 characters.
			void SetAnimationName(const char *name);

			Model *GetTargetModel(void) const;

			// The controller's frame animator while the model still has it as its root animator, else null.
			FrameAnimator *GetFrameAnimator(void) const;

			// Plays the named animation from its start in the mode; what 'PLAY' and the state message do.
			void PlayAnimation(const char *name, uint32 mode);

			// Stops the animation where it is; loop and oscillate stay for the next play.
			void StopAnimation(void);

			Controller *Replicate(void) const override;

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void SendInitialStateMessages(Player *player) const override;

			// Outside the editor: a frame animator over the model's whole table, playing the animation.
			void Preprocess(void) override;
			void Move(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);

			// Registers 'PLAY' and 'STOP' with the registration of the animation controller, once.
			static void RegisterFunctions(ControllerRegistration *registration);
	};

	// Plays an animation in a mode on the controller; it replaces an earlier 'PLAY' or 'STOP'.
	class PlayAnimationFunction final : public Function
	{
		private:

			uint32								animationMode;
			String<kMaxAnimationNameLength>		animationName;

			PlayAnimationFunction(const PlayAnimationFunction& function);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PlayAnimationFunction();
			~PlayAnimationFunction() override;

			uint32 GetAnimationMode(void) const
			{
				return (animationMode);
			}

			void SetAnimationMode(uint32 mode)
			{
				animationMode = mode;
			}

			const char *GetAnimationName(void) const
			{
				return (animationName);
			}

			void SetAnimationName(const char *name)
			{
				animationName = name;
			}

			Function *Replicate(void) const override;

			// The mode and the name follow the function's data, so that a call sent to other machines plays
			// the same animation there.
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;

			bool OverridesFunction(const Function *function) const override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Stops the controller's animation where it is.
	class StopAnimationFunction final : public Function
	{
		public:

			StopAnimationFunction();
			~StopAnimationFunction() override;

			Function *Replicate(void) const override;
			bool OverridesFunction(const Function *function) const override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
	};
}
