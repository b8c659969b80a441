#pragma once

#include "controllers/Controller.h"
#include "core/Vector.h"
#include "world/Link.h"

namespace Kz
{
	class MaterialObject;
	class ParticleSystem;

	enum : Type
	{
		kControllerSkyDome			= 'dome',
		kControllerMaterialColor	= 'dcol'
	};

	// Keeps the sky dome around the camera and colours it with the daylight. The weather manager switches it
	// between clear weather and rain; in rain it darkens the sky, lets the rain particle system fall and brightens
	// the sky again once the rain fades. Its star and rain particle systems are effect subnodes of its node; a
	// dome without one of them leaves that one alone.
	class SkyDomeController final : public Controller
	{
		public:

			enum : int32
			{
				kWeatherClear		= 0,
				kWeatherRain		= 1
			};

			enum : int32
			{
				kRainPhaseBegin		= 0,
				kRainPhaseDarken	= 1,
				kRainPhaseRaining	= 2,
				kRainPhaseBrighten	= 3
			};

		private:

			Link		starSystem;
			Link		rainSystem;

			int32		weatherMode;
			int32		rainPhase;
			float		skyFactor;
			float		rainFactor;
			float		rainDuration;		// seconds, -1 without end
			float		transitionTime;		// seconds

			void FollowCamera(Node *node) const;
			void UpdateRain(const ColorRGB& sunColor, float sunBrightness);
			// The rain factor rises toward its limit as the sky darkens toward 0.
			void Darken(float sunBrightness, float dt);

		public:

			SkyDomeController();
			~SkyDomeController() override;

			int32 GetWeatherMode(void) const
			{
				return (weatherMode);
			}

			void SetWeatherMode(int32 mode)
			{
				weatherMode = mode;
			}

			int32 GetRainPhase(void) const
			{
				return (rainPhase);
			}

			void SetRainPhase(int32 phase)
			{
				rainPhase = phase;
			}

			float GetSkyFactor(void) const
			{
				return (skyFactor);
			}

			float GetRainFactor(void) const
			{
				return (rainFactor);
			}

			float GetRainDuration(void) const
			{
				return (rainDuration);
			}

			void SetRainDuration(float duration)
			{
				rainDuration = duration;
			}

			float GetTransitionTime(void) const
			{
				return (transitionTime);
			}

			void SetTransitionTime(float time)
			{
				transitionTime = time;
			}

			// Found when preprocessed; null when the dome has none.
			ParticleSystem *GetStarSystem(void) const;
			ParticleSystem *GetRainSystem(void) const;

			void Preprocess(void) override;
			void Move(void) override;
	};

	// Dims one colour of its geometry's materials with the daylight, never below a minimum brightness, and can
	// switch the materials' emission maps on at night and off by day.
	class MaterialColorController final : public Controller
	{
		public:

			enum : uint32
			{
				// Switch emission maps with the time of day.
				kMaterialColorEmissionMaps	= 1 << 0
			};

			enum : int32
			{
				kAttributeTypeCount		= 6
			};

		private:

			Type		attributeType;
			ColorRGBA	baseColor;
			bool		baseColorFound;
			float		minBrightness;
			uint32		mapFlags;
			uint32		emissionState;

			MaterialColorController(const MaterialColorController& materialColorController);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			void UpdateEmissionMaps(void);
			void SetEmissionColor(const ColorRGBA& color) const;

		public:

			MaterialColorController();
			~MaterialColorController() override;

			Type GetAttributeType(void) const
			{
				return (attributeType);
			}

			void SetAttributeType(Type type)
			{
				attributeType = type;
			}

			// The colour of the attribute found when preprocessed.
			const ColorRGBA& GetBaseColor(void) const
			{
				return (baseColor);
			}

			float GetMinBrightness(void) const
			{
				return (minBrightness);
			}

			void SetMinBrightness(float brightness)
			{
				minBrightness = brightness;
			}

			uint32 GetMapFlags(void) const
			{
				return (mapFlags);
			}

			void SetMapFlags(uint32 flags)
			{
				mapFlags = flags;
			}

			bool GetEmissionState(void) const
			{
				return (emissionState != 0);
			}

			// The attribute types the setting offers, in menu order.
			static const Type attributeTypeTable[kAttributeTypeCount];

			Controller *Replicate(void) const override;

			void Preprocess(void) override;
			void Move(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// Only on geometry.
			static bool ValidNode(const Node *node);
	};
}
