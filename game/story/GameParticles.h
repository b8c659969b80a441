#pragma once

#include "effects/ParticleSystem.h"
#include "world/Link.h"

namespace Kz
{
	class Node;
	class StringID;

	// The particle of the game's rain, smoke and heat shimmer: the common head and one more word.
	struct GameParticle : Particle
	{
		uint32		extraWord;			// rain: always 0; smoke and heat shimmer: the spin rate
	};

	// The file form of a particle is the head's 56 bytes (and the extra word), whatever padding the
	// record carries in memory.
	constexpr uint32 kParticleHeadWordCount = 14;

	// A pool inside its system whose particles are written in the game's file form.
	template <class type, int32 count> class GameParticlePool : public FixedParticlePool<type, count>
	{
		public:

			GameParticlePool()
			{
				this->SetPackedWordCount(kParticleHeadWordCount + ((sizeof(type) > sizeof(Particle)) ? 1 : 0));
			}
	};

	// Registers a game particle system class with a default constructor; the name is not copied.
	template <class classType> class GameParticleSystemReg : public ParticleSystemRegistration
	{
		public:

			GameParticleSystemReg(uint32 type, const char *name) : ParticleSystemRegistration(type, name)
			{
			}

			ParticleSystem *Construct(void) const override
			{
				return (new classType);
			}
	};

	namespace GameParticles
	{
		// The frame time in whole and in float milliseconds.
		int32 FrameTime(void);
		float FloatFrameTime(void);

		// A display text of the game's table, or an empty text while no game application runs.
		const char *GameString(const StringID& identifier);

		// The number in a text setting, with a negative number taken as 0.
		float ReadNonnegative(const char *text);
	}

	// Rain: drops start on the top of the emitter volume, fall as streaks and vanish below the emitter's base
	// or inside shelter boxes. Its strength follows a small state machine that the weather drives.
	class RainParticleSystem final : public ParticleSystem
	{
		public:

			enum : int32
			{
				kRainStart = 1,
				kRainRampUp = 2,
				kRainHold = 3,
				kRainRampDown = 4,
				kRainOff = 5,

				kMaxRainParticles = 4096
			};

		private:

			// One shelter box; owned by the system. The link lets go of a box that is deleted.
			class Shelter : public ListElement<Shelter>, public MainMemory
			{
				public:

					Link		shelterLink;

					explicit Shelter(Node *node) : shelterLink(node)
					{
					}
			};

			float										targetIntensity;
			float										currentIntensity;
			ColorRGBA									minColor;
			ColorRGBA									maxColor;

			int32										intensityState;
			float										holdTime;
			float										rampUpTime;
			float										rampDownTime;
			float										holdCountdown;

			List<Shelter>								shelterList;
			GameParticlePool<GameParticle, kMaxRainParticles>	particlePool;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void StepIntensity(float dt);
			bool Sheltered(const Point3D& position, const Point3D& cameraPosition) const;

		public:

			RainParticleSystem();
			~RainParticleSystem() override;

			float GetTargetIntensity(void) const
			{
				return (targetIntensity);
			}

			void SetTargetIntensity(float intensity)
			{
				targetIntensity = intensity;
			}

			// The intensity the drops are emitted with; the windscreen rain reads it.
			float GetCurrentIntensity(void) const
			{
				return (currentIntensity);
			}

			const ColorRGBA& GetMinColor(void) const
			{
				return (minColor);
			}

			const ColorRGBA& GetMaxColor(void) const
			{
				return (maxColor);
			}

			// The weather writes these and starts the rain with state 1; the system runs the rest.
			int32 GetIntensityState(void) const
			{
				return (intensityState);
			}

			void SetIntensityState(int32 state)
			{
				intensityState = state;
			}

			// Seconds; a hold time of -1 holds until the state is changed from outside.
			void SetRainTimes(float hold, float rampUp, float rampDown)
			{
				holdTime = hold;
				rampUpTime = rampUp;
				rampDownTime = rampDown;
			}

			float GetRampUpTime(void) const
			{
				return (rampUpTime);
			}

			float GetRampDownTime(void) const
			{
				return (rampDownTime);
			}

			// Takes a box primitive geometry node as a shelter; any other node is ignored.
			void AddShelter(Node *node);

			int32 GetShelterCount(void) const
			{
				return (shelterList.GetElementCount());
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			bool AnimateParticles(void) override;

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};
}
