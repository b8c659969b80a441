#pragma once

#include "controllers/Method.h"
#include "world/Link.h"

// The engine's methods for sound, geometry visibility, material colours and shader parameters. The sound plays
// on the machine that runs the script only; the rest travels as journaled controller messages that the target
// node's controller applies on every machine.
namespace Kz
{
	class Sound;
	class Source;

	// Plays a sound resource, resident or streamed, a number of times or without end, optionally fading in, and
	// completes when the sound ends. A sound that cannot be had plays "Kz/missing" instead.
	class PlaySoundMethod final : public Method
	{
		public:

			enum : int32
			{
				kMaxSoundNameLength = 95
			};

		private:

			String<kMaxSoundNameLength>		soundName;
			bool							streamFlag;
			bool							endlessFlag;
			int32							loopCount;
			float							soundVolume;
			int32							fadeTime;

			// The sound being played; the method releases it. Copies do not share it.
			Sound							*methodSound;

			PlaySoundMethod(const PlaySoundMethod& playSoundMethod);

			static void SoundComplete(Sound *sound, void *cookie);

			// The sound of the name ready to play, "Kz/missing" when it cannot be had, or null when neither can.
			Sound *NewSound(void) const;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PlaySoundMethod();
			PlaySoundMethod(const char *name, bool stream);
			~PlaySoundMethod() override;

			const char *GetSoundName(void) const
			{
				return (soundName);
			}

			bool GetStreamFlag(void) const
			{
				return (streamFlag);
			}

			bool GetEndlessFlag(void) const
			{
				return (endlessFlag);
			}

			int32 GetLoopCount(void) const
			{
				return (loopCount);
			}

			// The count is given to the sound as it is: -1 plays without end.
			void SetLoopCount(int32 count)
			{
				loopCount = count;
				endlessFlag = (count == -1);
			}

			float GetSoundVolume(void) const
			{
				return (soundVolume);
			}

			void SetSoundVolume(float volume)
			{
				soundVolume = volume;
			}

			// Milliseconds; 0 plays at the volume from the start.
			int32 GetFadeTime(void) const
			{
				return (fadeTime);
			}

			void SetFadeTime(int32 time)
			{
				fadeTime = time;
			}

			Sound *GetSound(void) const
			{
				return (methodSound);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Shows every geometry of the target's subtree.
	class ShowGeometryMethod final : public Method
	{
		public:

			ShowGeometryMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Hides every geometry of the target's subtree.
	class HideGeometryMethod final : public Method
	{
		public:

			HideGeometryMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// True when the target is a geometry node whose geometry is hidden.
	class GetVisibilityStateMethod final : public Method
	{
		public:

			GetVisibilityStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Starts the target source and completes when it ends; a looping source, which never ends, completes at once.
	class PlaySourceMethod final : public Method
	{
		private:

			// The source waited on, so that a method that goes first cuts its callback.
			Link			waitLink;

			static void SourceComplete(Source *source, void *cookie);

			void Wait(Source *source);

		public:

			PlaySourceMethod();
			PlaySourceMethod(const PlaySourceMethod& playSourceMethod);
			~PlaySourceMethod() override;

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
			void Resume(ScriptState *state) override;
	};

	// Stops the target source, and completes a method that waits for it to end.
	class StopSourceMethod final : public Method
	{
		public:

			StopSourceMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// Sets the colour of the first attribute of a type in every material of the target geometry or skybox.
	class SetMaterialColorMethod final : public Method
	{
		private:

			Type			attributeType;
			ColorRGBA		materialColor;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			SetMaterialColorMethod();
			SetMaterialColorMethod(Type attribute, const ColorRGBA& color);

			Type GetAttributeType(void) const
			{
				return (attributeType);
			}

			const ColorRGBA& GetMaterialColor(void) const
			{
				return (materialColor);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Sets a parameter slot (0 to 7) of the shaders of the target geometry's materials. The three registered
	// kinds differ only in how their settings show the parameter.
	class ShaderParameterMethod : public Method
	{
		public:

			enum : int32
			{
				kParameterSlotCount = 8
			};

		private:

			int32			parameterSlot;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			Vector4D		parameterValue;

			ShaderParameterMethod(Type type, int32 slot, const Vector4D& value);

			// The slot menu, setting 0 of every kind.
			Setting *GetSlotSetting(void) const;

		public:

			int32 GetParameterSlot(void) const
			{
				return (parameterSlot);
			}

			const Vector4D& GetParameterValue(void) const
			{
				return (parameterValue);
			}

			void Execute(ScriptState *state) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Applies the slot menu; the kinds apply their value settings and pass the rest here.
			void SetSetting(const Setting *setting) override;
	};

	// One number for all four components.
	class SetShaderScalarParameterMethod final : public ShaderParameterMethod
	{
		public:

			SetShaderScalarParameterMethod();
			SetShaderScalarParameterMethod(int32 slot, float value);

			Method *Replicate(void) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class SetShaderVectorParameterMethod final : public ShaderParameterMethod
	{
		public:

			SetShaderVectorParameterMethod();
			SetShaderVectorParameterMethod(int32 slot, const Vector4D& value);

			Method *Replicate(void) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Red, green, blue and alpha become x, y, z and w.
	class SetShaderColorParameterMethod final : public ShaderParameterMethod
	{
		public:

			SetShaderColorParameterMethod();
			SetShaderColorParameterMethod(int32 slot, const ColorRGBA& color);

			Method *Replicate(void) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};
}
