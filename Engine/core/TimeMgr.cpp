#include "core/TimeMgr.h"
#include "platform/PlatformTime.h"

KZ_DEFINE_MANAGER(TimeMgr, TheTimeMgr)

using namespace Kz;

TimeMgr::TimeMgr()
{
	counterFrequency = Platform::CounterFrequency();
	counterBase = 0;
	previousBase = 0;
	timeScale = 1.0F;
	gameDeltaTime = 0;
	floatGameDeltaTime = 0.0F;
	carriedFraction = 0.0F;
	gameTime = 0;
	systemDeltaTime = 0;
	floatSystemDeltaTime = 0.0F;
	systemTime = 0;
}

TimeMgr::~TimeMgr()
{
}

EngineResult TimeMgr::Construct(void)
{
	ResetTime();
	return (kEngineOkay);
}

void TimeMgr::Destruct(void)
{
}

void TimeMgr::ResetTime(void)
{
	counterBase = Platform::Counter();
	previousBase = counterBase;
	gameDeltaTime = 0;
	floatGameDeltaTime = 0.0F;
	carriedFraction = 0.0F;
	systemDeltaTime = 0;
	floatSystemDeltaTime = 0.0F;
}

void TimeMgr::TimeTask(void)
{
	uint64 counter = Platform::Counter();
	uint64 millisecondCounts = counterFrequency / 1000;
	uint64 elapsed = (counter - counterBase) / millisecondCounts;

	previousBase = counterBase;
	counterBase += elapsed * millisecondCounts;

	int32 delta = (int32) elapsed;
	systemDeltaTime = delta;
	floatSystemDeltaTime = (float) delta;
	systemTime += delta;

	// Long stalls (a debugger, a window drag) must not make the game leap ahead.
	if (delta > 250)
	{
		delta = 250;
	}

	float scaled = (float) delta * timeScale + carriedFraction;
	int32 whole = (int32) scaled;
	carriedFraction = scaled - (float) whole;
	gameDeltaTime = whole;
	floatGameDeltaTime = (float) whole;
	gameTime += whole;
}
