/*
 * Answers what light and sky code asks about the game from the game's global objects, and passes
 * its requests on to them. The globals are looked up at the time of the call and not cached, so
 * answers follow the game as managers, player and world come and go. Where the object concerned is
 * absent, a getter returns a fixed neutral value and a request does nothing. Callers reach the
 * virtual methods through the one shared object that Get returns, which is either the installed
 * replacement or the static base.
 */
#include "application/LightEnvironment.h"

#include "application/DaylightMgr.h"
#include "application/GameTime.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "vehicles/VehicleController.h"
#include "story/CockpitDisplay.h"
#include "story/MainMenu.h"
#include "story/SmokeParticles.h"

using namespace Kz;

namespace
{
	// Milliseconds from midnight to noon: 12 hours of 3600000 ms make 43200000.
	constexpr int32 kNoonTime = 12 * 3600000;

	LightEnvironment neutralEnvironment;
	LightEnvironment *installedEnvironment = nullptr;

	// An inactive manager is treated like a missing one, so the daylight getters fall back to
	// neutral values and the two ramp requests are dropped.
	DaylightMgr *ActiveDaylight(void)
	{
		return (((TheDaylightMgr) && (TheDaylightMgr->GetActiveFlag())) ? TheDaylightMgr : nullptr);
	}
}

ColorRGB LightEnvironment::GetSunColor(void) const
{
	const DaylightMgr *daylight = ActiveDaylight();
	return ((daylight) ? daylight->GetSunColor() : ColorRGB(1.0F, 1.0F, 1.0F));
}

ColorRGB LightEnvironment::GetRainColor(void) const
{
	const DaylightMgr *daylight = ActiveDaylight();
	return ((daylight) ? daylight->GetRainColor() : ColorRGB(1.0F, 1.0F, 1.0F));
}

float LightEnvironment::GetTargetBrightness(void) const
{
	const DaylightMgr *daylight = ActiveDaylight();
	return ((daylight) ? daylight->GetTargetBrightness() : 1.0F);
}

float LightEnvironment::GetZoneAmbientLevel(void) const
{
	const DaylightMgr *daylight = ActiveDaylight();
	return ((daylight) ? AverageBrightness(daylight->GetZoneAmbient()) : 1.0F);
}

void LightEnvironment::BeginRainColor(float time)
{
	DaylightMgr *daylight = ActiveDaylight();
	if (daylight)
	{
		daylight->BeginRainColor(time);
	}
}

void LightEnvironment::BeginDaylightColor(float time)
{
	DaylightMgr *daylight = ActiveDaylight();
	if (daylight)
	{
		daylight->BeginDaylightColor(time);
	}
}

int32 LightEnvironment::GetClockTime(void) const
{
	return ((TheGameTimer) ? TheGameTimer->GetCurrentTime().GetTimeValue() : kNoonTime);
}

int32 LightEnvironment::GetBlinkerState(void) const
{
	GamePlayer *player = GamePlayer::GetLocal();
	return ((player) ? player->GetBusDisplayState().blinkerState : 0);
}

void LightEnvironment::SetIconOn(int32 icon)
{
	DisplayInterface::SwitchIcon(icon, true);
}

void LightEnvironment::SetIconOff(int32 icon)
{
	DisplayInterface::SwitchIcon(icon, false);
}

// The object comes from new and no pointer to it is kept here, so the caller has to take charge of
// it.
ParticleSystem *LightEnvironment::NewSmokeParticleSystem(float size, float time)
{
	return (new SmokeParticleSystem(size, time));
}

ParticleSystem *LightEnvironment::NewHeatShimmerParticleSystem(float size, float time)
{
	return (new HeatShimmerParticleSystem(size, time));
}

// Only the game's rain runs the state machine; any other system reads as off.
int32 LightEnvironment::GetRainState(const ParticleSystem *rain) const
{
	if ((!rain) || (rain->GetParticleSystemType() != 'rain'))
	{
		return (kRainStateOff);
	}

	return (static_cast<const RainParticleSystem *>(rain)->GetIntensityState());
}

void LightEnvironment::StartRain(ParticleSystem *rain, float duration, float fadeInTime, float fadeOutTime)
{
	// The type test has to come before the downcast below; a system of another type is left
	// unchanged.
	if ((!rain) || (rain->GetParticleSystemType() != 'rain'))
	{
		return;
	}

	RainParticleSystem *system = static_cast<RainParticleSystem *>(rain);
	system->SetRainTimes(duration, fadeInTime, fadeOutTime);
	system->SetIntensityState(RainParticleSystem::kRainStart);
	system->Enable();
}

StreetLampList *LightEnvironment::GetStreetLamps(void) const
{
	GameWorld *world = GameWorld::Get();
	return ((world) ? world->GetStreetLamps() : nullptr);
}

bool LightEnvironment::IsMenuBackgroundOpen(void) const
{
	return (TheMenuWorldInterface != nullptr);
}

int32 LightEnvironment::GetCameraVehiclePlace(void) const
{
	GamePlayer *player = GamePlayer::GetLocal();
	const VehicleController *vehicle = (player) ? player->GetVehicleController() : nullptr;
	GameWorld *world = GameWorld::Get();
	// A vehicle without a game world also reads as kNoLocalVehicle, because there is then no
	// camera position to test.
	if ((!vehicle) || (!world))
	{
		return (kNoLocalVehicle);
	}

	const Point3D& camera = world->GetCameraTransform().GetTranslation();
	return ((vehicle->ContainsPoint(camera, Vector3D(0.0F, 0.0F, 0.0F))) ? kCameraInsideVehicle : kCameraOutsideVehicle);
}

LightEnvironment *LightEnvironment::Get(void)
{
	return ((installedEnvironment) ? installedEnvironment : &neutralEnvironment);
}

// The bare pointer is stored and handed out by Get, so the environment must stay alive until
// another one or null is installed.
void LightEnvironment::Install(LightEnvironment *environment)
{
	installedEnvironment = environment;
}
