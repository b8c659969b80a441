#include "application/LightEnvironment.h"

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

ParticleSystem *LightEnvironment::NewSmokeParticleSystem(float, float)
{
	return (nullptr);
}

ParticleSystem *LightEnvironment::NewHeatShimmerParticleSystem(float, float)
{
	return (nullptr);
}

int32 LightEnvironment::GetRainState(const ParticleSystem *) const
{
	return (kRainStateOff);
}

void LightEnvironment::StartRain(ParticleSystem *, float, float, float)
{
}

LightEnvironment *LightEnvironment::Get(void)
{
	return ((installedEnvironment) ? installedEnvironment : &neutralEnvironment);
}

void LightEnvironment::Install(LightEnvironment *environment)
{
	installedEnvironment = environment;
}
