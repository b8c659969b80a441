#pragma once

#include "core/Containers.h"
#include "core/Heap.h"

namespace Kz
{
	class DistanceFogController;
	class Geometry;
	class MaterialObject;
	class Node;
	class OmniSource;
	class RainParticleSystem;
	class SkyDomeController;

	// Switches the world between normal weather, rain and fog by driving its distance fog and its sky dome, makes
	// the wet surfaces dark and shiny while it rains, and cross-fades the rain's sound outdoors and inside the
	// bus. There is one while a game runs.
	class WeatherMgr : public MainMemory
	{
		public:

			enum : int32
			{
				kWeatherNone	= -1,
				kWeatherNormal	= 0,
				kWeatherRain	= 1,
				kWeatherFog		= 2
			};

		private:

			// A material that the weather makes wet; the entry holds a reference on it.
			class WetMaterial : public ListElement<WetMaterial>, public MainMemory
			{
				public:

					MaterialObject		*material;

					explicit WetMaterial(MaterialObject *object);
					~WetMaterial();

					WetMaterial(const WetMaterial&) = delete;
					WetMaterial& operator =(const WetMaterial&) = delete;
			};

			bool					activeFlag;
			int32					weatherMode;

			DistanceFogController	*fogController;
			SkyDomeController		*skyDomeController;

			float					rainDuration;			// seconds, -1 without end
			float					rainTransitionTime;		// seconds

			List<WetMaterial>		wetMaterialList;
			float					wetness;
			float					rainTimer;				// seconds

			OmniSource				*rainSource;
			OmniSource				*rainBusSource;
			bool					outdoorSoundFlag;

			WeatherMgr();
			~WeatherMgr();

			void Construct(void);
			void FindControllers(Node *root);
			void CollectWetMaterials(Node *root);
			bool AddWetMaterial(MaterialObject *material);
			void AddRainShelters(Node *root) const;

		public:

			WeatherMgr(const WeatherMgr&) = delete;
			WeatherMgr& operator =(const WeatherMgr&) = delete;

			// Makes the manager for the world manager's world unless it exists: finds the fog and the sky dome,
			// the rain's sound sources, the wet materials and the rain's shelters.
			static void Create(void);
			static void Release(void);

			bool GetActiveFlag(void) const
			{
				return (activeFlag);
			}

			int32 GetWeatherMode(void) const
			{
				return (weatherMode);
			}

			DistanceFogController *GetFogController(void) const
			{
				return (fogController);
			}

			SkyDomeController *GetSkyDomeController(void) const
			{
				return (skyDomeController);
			}

			// The sky dome's rain, which the windscreen reads; null without one.
			RainParticleSystem *GetRainSystem(void) const;

			float GetRainDuration(void) const
			{
				return (rainDuration);
			}

			float GetRainTransitionTime(void) const
			{
				return (rainTransitionTime);
			}

			int32 GetWetMaterialCount(void) const
			{
				return (wetMaterialList.GetElementCount());
			}

			float GetWetness(void) const
			{
				return (wetness);
			}

			float GetRainTimer(void) const
			{
				return (rainTimer);
			}

			OmniSource *GetRainSource(void) const
			{
				return (rainSource);
			}

			OmniSource *GetRainBusSource(void) const
			{
				return (rainBusSource);
			}

			bool GetOutdoorSoundFlag(void) const
			{
				return (outdoorSoundFlag);
			}

			// What the next switch to rain gives the sky dome; seconds, a duration of -1 rains without end.
			void SetRainTiming(float transitionTime, float duration);

			void SetWeatherMode(int32 mode);

			// Once a frame while active.
			void Update(void);

			// Wetness 0 leaves the wet materials as they were made; 0.5 is a surface soaked by a whole rain.
			void SetWetness(float w);

			void UpdateRainSounds(void);
	};

	extern WeatherMgr *TheWeatherMgr;
}
