#include "application/LightEnvironment.h"

#include "story/SmokeParticles.h"

using namespace Kz;

namespace
{
	constexpr int32 kNoonTime = 12 * 3600000;

	LightEnvironment neutralEnvironment;
	LightEnvironment *installedEnvironment = nullptr;
}

ColorRGB LightEnvironment::GetSunColor(void) const
{
	return (ColorRGB(1.0F, 1.0F, 1.0F));
}

ColorRGB LightEnvironment::GetRainColor(void) const
{
	return (ColorRGB(1.0F, 1.0F, 1.0F));
}

float LightEnvironment::GetTargetBrightness(void) const
{
	return (1.0F);
}

float LightEnvironment::GetZoneAmbientLevel(void) const
{
	return (1.0F);
}

void LightEnvironment::BeginRainColor(float)
{
}

void LightEnvironment::BeginDaylightColor(float)
{
}

int32 LightEnvironment::GetClockTime(void) const
{
	return (kNoonTime);
}

int32 LightEnvironment::GetBlinkerState(void) const
{
	return (0);
}

void LightEnvironment::SetIconOn(int32)
{
}

void LightEnvironment::SetIconOff(int32)
{
}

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
	if ((!rain) || (rain->GetParticleSystemType() != 'rain'))
	{
		return;
	}

	RainParticleSystem *system = static_cast<RainParticleSystem *>(rain);
	system->SetRainTimes(duration, fadeInTime, fadeOutTime);
	system->SetIntensityState(RainParticleSystem::kRainStart);
	system->Enable();
}

LightEnvironment *LightEnvironment::Get(void)
{
	return ((installedEnvironment) ? installedEnvironment : &neutralEnvironment);
}

void LightEnvironment::Install(LightEnvironment *environment)
{
	installedEnvironment = environment;
}
