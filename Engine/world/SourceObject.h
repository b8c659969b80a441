#pragma once

#include "core/Heap.h"
#include "core/Text.h"
#include "world/Object.h"

namespace Kz
{
	enum : uint32
	{
		kObjectSource		= 'SORC'
	};

	// Source types, shared by the source nodes and their objects.
	enum : uint32
	{
		kSourceAmbient		= 'AMBT',
		kSourceOmni			= 'OMNI',
		kSourceDirected		= 'DRCT'
	};

	// Source flags. Doppler, distance and reverb mean something only to the positional kinds.
	enum : uint32
	{
		kSourceStream		= 1 << 1,		// the sounds are streamed one after another
		kSourcePlay			= 1 << 2,		// starts when its node is prepared
		kSourceLoop			= 1 << 3,
		kSourceDoppler		= 1 << 4,
		kSourceDistance		= 1 << 5,
		kSourceReverb		= 1 << 6
	};

	constexpr int32 kMaxSoundNameLength = 95;

	// One sound resource name of a source object.
	class SoundData : public ListElement<SoundData>, public MainMemory
	{
		private:

			String<kMaxSoundNameLength>		soundName;

		public:

			// Cut to 95 characters.
			explicit SoundData(const char *name);

			const char *GetSoundName(void) const
			{
				return (soundName);
			}
	};

	// The configuration a sound source node plays by: the sound resources, whether they are streamed, started by
	// themselves and looped, the sound group and, for the positional kinds, the range and the spatial options.
	// Several nodes may share one object; the source type follows the object type in the packed type data.
	class SourceObject : public Object, public MainMemory
	{
		private:

			uint32				sourceType;
			uint32				sourceFlags;
			uint32				soundGroup;
			List<SoundData>		soundList;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The name, when not null, becomes the one sound.
			SourceObject(uint32 type, const char *name);

			// The kinds' own chunk lists, written and read after the base's list.
			virtual void PackSourceChunks(Packer& data, uint32 packFlags) const;
			virtual void UnpackSourceChunks(Unpacker& data, uint32 unpackFlags);

		public:

			~SourceObject() override;

			uint32 GetSourceType(void) const
			{
				return (sourceType);
			}

			uint32 GetSourceFlags(void) const
			{
				return (sourceFlags);
			}

			void SetSourceFlags(uint32 flags)
			{
				sourceFlags = flags;
			}

			// The type code of the sound group the sounds play in; 0 for none.
			uint32 GetSoundGroup(void) const
			{
				return (soundGroup);
			}

			void SetSoundGroup(uint32 group)
			{
				soundGroup = group;
			}

			const SoundData *GetFirstSoundData(void) const
			{
				return (soundList.First());
			}

			int32 GetSoundCount(void) const
			{
				return (soundList.GetElementCount());
			}

			// Appends a name; nothing when memory runs out.
			void AddSound(const char *name);
			void PurgeSounds(void);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// One category, 'SORC'. With kConfigureMultiple only the spatial settings are offered.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// An empty object of the kind whose source type is at the cursor, which stays there; null for a type
			// that names no kind.
			static SourceObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class AmbientSourceObject final : public SourceObject
	{
		private:

			int32		fadeInTime;			// milliseconds; 0 starts at full volume

			bool UnpackAmbientChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			void PackSourceChunks(Packer& data, uint32 packFlags) const override;
			void UnpackSourceChunks(Unpacker& data, uint32 unpackFlags) override;

		public:

			explicit AmbientSourceObject(const char *name = nullptr);

			int32 GetFadeInTime(void) const
			{
				return (fadeInTime);
			}

			void SetFadeInTime(int32 time)
			{
				fadeInTime = time;
			}

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A positional source heard in every direction. Its range makes its audible range (32 times it) and the
	// sound's reference distance (a sixteenth of it).
	class OmniSourceObject : public SourceObject
	{
		private:

			float		sourceRange;
			float		reflectionVolume;
			float		reflectionHFRatio;

			bool UnpackOmniChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			OmniSourceObject(uint32 type, const char *name, float range);

			void PackSourceChunks(Packer& data, uint32 packFlags) const override;
			void UnpackSourceChunks(Unpacker& data, uint32 unpackFlags) override;

		public:

			OmniSourceObject();
			OmniSourceObject(const char *name, float range);

			float GetSourceRange(void) const
			{
				return (sourceRange);
			}

			void SetSourceRange(float range)
			{
				sourceRange = range;
			}

			float GetReflectionVolume(void) const
			{
				return (reflectionVolume);
			}

			void SetReflectionVolume(float volume)
			{
				reflectionVolume = volume;
			}

			float GetReflectionHFRatio(void) const
			{
				return (reflectionHFRatio);
			}

			void SetReflectionHFRatio(float ratio)
			{
				reflectionHFRatio = ratio;
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A positional source with a cone about its local z axis; outside the cone its sound is quieter and duller.
	class DirectedSourceObject final : public OmniSourceObject
	{
		private:

			float		sourceApex;			// the cotangent of the cone's half angle
			float		coneOuterVolume;
			float		coneOuterHFRatio;

			bool UnpackDirectedChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			void PackSourceChunks(Packer& data, uint32 packFlags) const override;
			void UnpackSourceChunks(Unpacker& data, uint32 unpackFlags) override;

		public:

			DirectedSourceObject();
			DirectedSourceObject(const char *name, float range, float apex);

			float GetSourceApex(void) const
			{
				return (sourceApex);
			}

			void SetSourceApex(float apex)
			{
				sourceApex = apex;
			}

			// apex / sqrt(apex^2 + 1).
			float GetConeCosine(void) const;

			float GetConeOuterVolume(void) const
			{
				return (coneOuterVolume);
			}

			void SetConeOuterVolume(float volume)
			{
				coneOuterVolume = volume;
			}

			float GetConeOuterHFRatio(void) const
			{
				return (coneOuterHFRatio);
			}

			void SetConeOuterHFRatio(float ratio)
			{
				coneOuterHFRatio = ratio;
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};
}
