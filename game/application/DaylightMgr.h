#pragma once

#include "core/Heap.h"
#include "core/Vector.h"

namespace Kz
{
	class GameTime;
	class Light;
	class Zone;

	// A colour moving in a straight line over a time in milliseconds. It is not clamped at its end: the one who
	// steps it stops using it once it reports that no time is left.
	class ColorRamp
	{
		private:

			ColorRGB		currentColor;
			ColorRGB		colorChange;			// per millisecond
			float			duration;
			float			remainingTime;
			float			lastStep;

		public:

			ColorRamp();

			const ColorRGB& GetCurrentColor(void) const
			{
				return (currentColor);
			}

			float GetDuration(void) const
			{
				return (duration);
			}

			float GetRemainingTime(void) const
			{
				return (remainingTime);
			}

			// Refused, leaving the ramp as it was, when the time is not above 0.
			bool Begin(const ColorRGB& start, const ColorRGB& end, float time);

			// True while time is left after the step.
			bool Step(float dt);

			void Clear(void);
	};

	// Colours and turns the sun by the game clock, colours the fog and the root zone's ambient light by the sun's
	// brightness, and switches the street lamps on at night and off by day. There is one while a game runs.
	class DaylightMgr : public MainMemory
	{
		public:

			enum : int32
			{
				kPhaseNight,
				kPhaseNightToSunrise,
				kPhaseSunriseToDay,
				kPhaseDay,
				kPhaseDayToSunset,
				kPhaseSunsetToNight
			};

			enum : int32
			{
				kColorNight,
				kColorSunrise,
				kColorDay,
				kColorSunset,
				kColorRain,
				kPhaseColorCount
			};

		private:

			bool			activeFlag;
			Light			*sunLight;

			float			dayAngle;
			float			sunElevation;
			ColorRGB		sunColor;
			float			sunBrightness;

			ColorRGB		phaseColor[kPhaseColorCount];

			Zone			*rootZone;
			float			minZoneBrightness;
			float			maxZoneBrightness;
			ColorRGB		zoneAmbient;

			ColorRamp		colorRamp;
			int32			sunPhase;
			ColorRGB		rampTarget;
			float			targetBrightness;

			DaylightMgr();
			~DaylightMgr();

			void ReadPhaseColors(void);

			// Starts the ramp from the sun colour to the target over the time, keeping the target.
			void BeginRamp(const ColorRGB& target, float time);

			// The next ramp by the hour once the last one has run out.
			void BeginNextRamp(const GameTime& time);

			void TurnSun(const GameTime& time);
			void ColorFog(int32 weatherMode) const;
			void SetZoneAmbient(void);
			void SwitchByTimeOfDay(const GameTime& time, int32 weatherMode, bool& sunEnabled) const;

		public:

			DaylightMgr(const DaylightMgr&) = delete;
			DaylightMgr& operator =(const DaylightMgr&) = delete;

			// Makes the manager unless it exists.
			static void Create(void);
			static void Release(void);

			bool GetActiveFlag(void) const
			{
				return (activeFlag);
			}

			Light *GetSunLight(void) const
			{
				return (sunLight);
			}

			float GetDayAngle(void) const
			{
				return (dayAngle);
			}

			float GetSunElevation(void) const
			{
				return (sunElevation);
			}

			const ColorRGB& GetSunColor(void) const
			{
				return (sunColor);
			}

			float GetSunBrightness(void) const
			{
				return (sunBrightness);
			}

			const ColorRGB& GetPhaseColor(int32 index) const
			{
				return (phaseColor[index]);
			}

			const ColorRGB& GetRainColor(void) const
			{
				return (phaseColor[kColorRain]);
			}

			float GetMinZoneBrightness(void) const
			{
				return (minZoneBrightness);
			}

			float GetMaxZoneBrightness(void) const
			{
				return (maxZoneBrightness);
			}

			const ColorRGB& GetZoneAmbient(void) const
			{
				return (zoneAmbient);
			}

			const ColorRamp& GetColorRamp(void) const
			{
				return (colorRamp);
			}

			int32 GetSunPhase(void) const
			{
				return (sunPhase);
			}

			const ColorRGB& GetRampTarget(void) const
			{
				return (rampTarget);
			}

			// The mean of the target the colour ramp leads to.
			float GetTargetBrightness(void) const
			{
				return (targetBrightness);
			}

			// After a world has loaded: finds the infinite light "Sun" of the world manager's world, reads the
			// phase colours and the zone limits of the game's table and colours the sun for the clock. Without a
			// sun the manager stays inactive.
			void Initialize(void);

			// The sun colour for the clock's current time, leaving the ramp where that time puts it.
			ColorRGB CalculateSunColor(void);

			// Once a frame while active.
			void Update(void);

			// The sky dome's calls when rain begins and ends; milliseconds.
			void BeginRainColor(float time);
			void BeginDaylightColor(float time);
	};

	extern DaylightMgr *TheDaylightMgr;
}
