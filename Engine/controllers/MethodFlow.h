#pragma once

#include "controllers/Method.h"
#include "core/TimeMgr.h"

// The engine's methods for flow, values, nodes and controllers. A method that acts on another node finds it
// through its target selector; without a target, or when the target lacks what the method needs, it completes
// at once without effect. Changes to shared state travel as journaled controller messages, so every machine
// applies them and players who join later receive the latest of each kind.
namespace Kz
{
	class Function;

	// A box of the script editor around other methods; it completes at once and is left out of graphs that are
	// not read for editing.
	class SectionMethod final : public Method
	{
		private:

			float			sectionWidth;
			float			sectionHeight;
			ColorRGBA		sectionColor;
			String<0>		sectionComment;

			SectionMethod(const SectionMethod& sectionMethod);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			SectionMethod();
			~SectionMethod() override;

			float GetSectionWidth(void) const
			{
				return (sectionWidth);
			}

			float GetSectionHeight(void) const
			{
				return (sectionHeight);
			}

			void SetSectionSize(float width, float height)
			{
				sectionWidth = width;
				sectionHeight = height;
			}

			const ColorRGBA& GetSectionColor(void) const
			{
				return (sectionColor);
			}

			const char *GetSectionComment(void) const
			{
				return (sectionComment);
			}

			void SetSectionComment(const char *comment)
			{
				sectionComment = comment;
			}

			Method *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Calls a function of the target's controller: locally, completing when the function does, or for a remote
	// function as a message to every machine, completing at once.
	class FunctionMethod final : public Method
	{
		private:

			Function		*methodFunction;

			FunctionMethod(const FunctionMethod& functionMethod);

			static void FunctionComplete(Function *function, void *cookie);

			// The target's controller when it is of the function's controller type, else null.
			Controller *GetFunctionController(const ScriptState *state) const;

		public:

			FunctionMethod();

			// Takes ownership of the function.
			explicit FunctionMethod(Function *function);

			~FunctionMethod() override;

			Function *GetFunction(void) const
			{
				return (methodFunction);
			}

			// Takes ownership of the function and deletes the one it had.
			void SetFunction(Function *function);

			Method *Replicate(void) const override;

			// The input values go to the function's settings, not the method's.
			void ProcessInputValues(ScriptState *state) override;

			void Execute(ScriptState *state) override;
			void Resume(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// Sends its settings, then the input-value settings that took their values, to the object of the target
	// node in one category, as journaled setting messages.
	class SettingMethod final : public Method
	{
		private:

			Type			settingCategory;
			List<Setting>	settingList;

			SettingMethod(const SettingMethod& settingMethod);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			SettingMethod();
			~SettingMethod() override;

			Type GetSettingCategory(void) const
			{
				return (settingCategory);
			}

			void SetSettingCategory(Type category)
			{
				settingCategory = category;
			}

			const List<Setting> *GetSettingList(void) const
			{
				return (&settingList);
			}

			// The method takes ownership.
			void AddSetting(Setting *setting)
			{
				settingList.Append(setting);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// Activates the target's controller on this machine with the state's trigger and initiator.
	class ActivateMethod final : public Method
	{
		public:

			ActivateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Copies an object-scope value of the target's script (not of its runs) to the output.
	class GetVariableMethod final : public Method
	{
		public:

			enum : int32
			{
				kMaxVariableNameLength = 15
			};

		private:

			String<kMaxVariableNameLength>	variableName;

		public:

			GetVariableMethod();
			explicit GetVariableMethod(const char *name);

			const char *GetVariableName(void) const
			{
				return (variableName);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Completes after its delay of game time, counted by a timer of the time manager; a delay of 0 completes at
	// the next time task. A saved delay stores what remains of it and waits that long once restored.
	class DelayMethod final : public Method
	{
		private:

			int32		delayTime;
			Timer		delayTimer;

			DelayMethod(const DelayMethod& delayMethod);

			static void TimerComplete(DeferredEvent *event, void *cookie);

		public:

			DelayMethod();
			explicit DelayMethod(int32 time);
			~DelayMethod() override;

			// Milliseconds.
			int32 GetDelayTime(void) const
			{
				return (delayTime);
			}

			void SetDelayTime(int32 time)
			{
				delayTime = time;
			}

			// What is left of the delay while it counts, else the delay.
			int32 GetRemainingTime(void) const;

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Wakes the target's controller, or without one, when the target is a plain group node, the controllers of
	// its direct subnodes.
	class WakeControllerMethod final : public Method
	{
		public:

			WakeControllerMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Puts controllers to sleep as WakeControllerMethod wakes them.
	class SleepControllerMethod final : public Method
	{
		public:

			SleepControllerMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// True when the target's controller is awake.
	class GetWakeStateMethod final : public Method
	{
		public:

			GetWakeStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Enables the target and its subtree.
	class EnableNodeMethod final : public Method
	{
		public:

			EnableNodeMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Disables the target and its subtree.
	class DisableNodeMethod final : public Method
	{
		public:

			DisableNodeMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// True when the target exists and is not disabled.
	class GetEnableStateMethod final : public Method
	{
		public:

			GetEnableStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Deletes the target; never the script's own node or a node above it.
	class DeleteNodeMethod final : public Method
	{
		public:

			DeleteNodeMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Enables the target's interaction property.
	class EnableInteractivityMethod final : public Method
	{
		public:

			EnableInteractivityMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Disables the target's interaction property.
	class DisableInteractivityMethod final : public Method
	{
		public:

			DisableInteractivityMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// True when the target has an interaction property that is not disabled.
	class GetInteractivityStateMethod final : public Method
	{
		public:

			GetInteractivityStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// An integer from the minimum to the maximum, both included.
	class RandomIntegerMethod final : public Method
	{
		private:

			int32		minValue;
			int32		maxValue;

		public:

			RandomIntegerMethod();

			int32 GetMinValue(void) const
			{
				return (minValue);
			}

			int32 GetMaxValue(void) const
			{
				return (maxValue);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// A float from the minimum up to the maximum.
	class RandomFloatMethod final : public Method
	{
		private:

			float		minValue;
			float		maxValue;

		public:

			RandomFloatMethod();

			float GetMinValue(void) const
			{
				return (minValue);
			}

			float GetMaxValue(void) const
			{
				return (maxValue);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The length of its string, normally set from a value through an input setting bound to 'ISTR'.
	class GetStringLengthMethod final : public Method
	{
		public:

			enum : int32
			{
				kMaxStringLength = 255
			};

		private:

			String<kMaxStringLength>	stringValue;

		public:

			GetStringLengthMethod();

			const char *GetString(void) const
			{
				return (stringValue);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};
}
