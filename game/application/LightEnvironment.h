#pragma once

#include "core/Vector.h"

namespace Kz
{
	class ParticleSystem;

	// Rain particle system states.
	enum : int32
	{
		kRainStateStart			= 1,
		kRainStateFadeIn		= 2,
		kRainStateRunning		= 3,
		kRainStateFadeOut		= 4,
		kRainStateOff			= 5
	};

	// What the light and sky controllers read of the game around them and ask of it: the daylight manager's
	// colours and ramps, the game clock, the local player's blinker state, the HUD's indicator icons and the
	// game's own particle systems. The base answers as a clear noon without a player, a HUD or game particle
	// systems would: a white sun at full brightness, full ambient light, 12:00, blinker state 0, no icons, no
	// smoke or heat shimmer, and a rain system that stays off. The game installs an environment that asks its
	// managers; tests install doubles.
	class LightEnvironment
	{
		public:

			LightEnvironment() = default;
			virtual ~LightEnvironment() = default;

			LightEnvironment(const LightEnvironment&) = delete;
			LightEnvironment& operator =(const LightEnvironment&) = delete;

			// The daylight manager's current sun colour, its rain phase colour, the brightness its colour ramp
			// leads to, and the mean of the root zone's ambient value.
			virtual ColorRGB GetSunColor(void) const;
			virtual ColorRGB GetRainColor(void) const;
			virtual float GetTargetBrightness(void) const;
			virtual float GetZoneAmbientLevel(void) const;

			// Starts the daylight manager's ramp to the rain colour or back to the daylight colour (milliseconds).
			virtual void BeginRainColor(float time);
			virtual void BeginDaylightColor(float time);

			// The game clock's current time of day, in milliseconds since midnight.
			virtual int32 GetClockTime(void) const;

			// The local game player's blinker state: 1 left, 2 right, anything else hazard lights.
			virtual int32 GetBlinkerState(void) const;

			// Switch a HUD icon to its on or off image.
			virtual void SetIconOn(int32 icon);
			virtual void SetIconOff(int32 icon);

			// The game's smoke and heat-shimmer particle systems with their two settings; null when there are none.
			virtual ParticleSystem *NewSmokeParticleSystem(float size, float time);
			virtual ParticleSystem *NewHeatShimmerParticleSystem(float size, float time);

			// The state of a rain particle system, and starting it with a duration (seconds, -1 without end) and
			// fade times (seconds).
			virtual int32 GetRainState(const ParticleSystem *rain) const;
			virtual void StartRain(ParticleSystem *rain, float duration, float fadeInTime, float fadeOutTime);

			// The installed environment, or the base when none is.
			static LightEnvironment *Get(void);

			// Not owned; null puts the base back.
			static void Install(LightEnvironment *environment);
	};

	inline float AverageBrightness(const ColorRGB& color)
	{
		return ((color.red + color.green + color.blue) * (1.0F / 3.0F));
	}
}
