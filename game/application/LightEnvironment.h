#pragma once

#include "core/Vector.h"

namespace Kz
{
	class ParticleSystem;
	class StreetLampList;

	// Rain particle system states.
	enum : int32
	{
		kRainStateStart			= 1,
		kRainStateFadeIn		= 2,
		kRainStateRunning		= 3,
		kRainStateFadeOut		= 4,
		kRainStateOff			= 5
	};

	// What the light and sky controllers, the daylight, the weather and the street lamps read of the game around
	// them and ask of it. The base asks the daylight manager while it is active and the game clock while it
	// exists, and otherwise answers as a clear noon would: a white sun at full brightness, full ambient light,
	// 12:00; the street lamps are the game world's and the icons the cockpit display's, when there is one. What
	// only the game player and its vehicle can tell it answers as a game without them: blinker state 0, the menu
	// background closed and no local vehicle.
	// Tests install doubles.
	class LightEnvironment
	{
		public:

			// Where the camera is against the local player's vehicle.
			enum : int32
			{
				kNoLocalVehicle,
				kCameraOutsideVehicle,
				kCameraInsideVehicle
			};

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

			// The game world's street lamps, or null without a game world.
			virtual StreetLampList *GetStreetLamps(void) const;

			// While the menu's background world is open every lamp near or far is wanted.
			virtual bool IsMenuBackgroundOpen(void) const;

			// The camera position against the local player's vehicle, with no margin.
			virtual int32 GetCameraVehiclePlace(void) const;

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
