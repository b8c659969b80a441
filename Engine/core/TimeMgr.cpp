/*
 * Turns a counter into whole-millisecond frame deltas and running clocks, and drives deferred
 * events and interpolators from them. TimeTask is the per-frame entry: it measures the frame,
 * stores the system delta and the scaled game delta, and walks the event list last, so timers and
 * callbacks see the new deltas. Interpolators are not in that list; their owner calls an update
 * function once a frame, since each call advances by the full game delta.
 */
#include "core/TimeMgr.h"
#include "core/Text.h"
#include "platform/PlatformTime.h"

#include <math.h>

KZ_DEFINE_MANAGER(TimeMgr, TheTimeMgr)

using namespace Kz;

namespace
{
	// A frame longer than this gives no more game time, so a stall never makes the game leap ahead.
	constexpr float kMaxGameFrameTime = 250.0F;
}

DeferredEvent::DeferredEvent(CompletionProc *proc, void *cookie)
{
	completionProc = proc;
	completionCookie = cookie;
	// Kept by default, so an event that did not come from new is not deleted after its callback.
	keepFlag = true;
}

DeferredEvent::~DeferredEvent()
{
	DeferredEvent::Detach();
}

void DeferredEvent::Detach(void)
{
	// The walk's cursor moves on while this event is still linked, because Next must still lead to
	// the follower. Without this the walk would go on from an event that has left the list.
	if ((TheTimeMgr) && (TheTimeMgr->nextDeferredEvent == this))
	{
		TheTimeMgr->nextDeferredEvent = Next();
	}

	ListElement<DeferredEvent>::Detach();
}

bool DeferredEvent::Ready(void)
{
	return (true);
}

Timer::Timer(CompletionProc *proc, void *cookie) : DeferredEvent(proc, cookie)
{
	timerTime = 0;
}

Timer::Timer(int32 time, CompletionProc *proc, void *cookie) : DeferredEvent(proc, cookie)
{
	timerTime = time;
}

Timer::~Timer()
{
}

bool Timer::Ready(void)
{
	// Each call takes off the frame's delta, so Ready must run just once a frame. With 16 ms
	// frames a timer of 20 goes to 4, then to -12, and is due.
	timerTime -= TheTimeMgr->GetGameDeltaTime();
	return (timerTime <= 0);
}

Interpolator::Interpolator()
{
	completionProc = nullptr;
	completionCookie = nullptr;
	interpolatorValue = 0.0F;
	minValue = 0.0F;
	maxValue = 1.0F;
	interpolatorRate = 0.0F;
	interpolatorMode = kInterpolatorStop;
	interpolatorFunction = &Linear;
	loopProc = nullptr;
	loopCookie = nullptr;
}

Interpolator::Interpolator(float value, float rate, uint32 mode, InterpolatorFunction *function)
{
	completionProc = nullptr;
	completionCookie = nullptr;
	interpolatorValue = value;
	minValue = 0.0F;
	maxValue = 1.0F;
	interpolatorRate = rate;
	interpolatorMode = mode;
	interpolatorFunction = function;
	loopProc = nullptr;
	loopCookie = nullptr;
}

Interpolator::~Interpolator()
{
}

float Interpolator::Linear(float x)
{
	return (x);
}

float Interpolator::Smooth(float x)
{
	return (x * x * (3.0F - 2.0F * x));
}

float Interpolator::Sine(float x)
{
	float s = sinf(x * 1.5707964F);
	return (s * s);
}

void Interpolator::StopAt(float value)
{
	interpolatorValue = value;
	// The mode is cleared before the callback, so the callback can start a new run through Set.
	// Advance still reads the interpolator afterwards, so the callback must not destroy it.
	interpolatorMode = kInterpolatorStop;
	if (completionProc)
	{
		(*completionProc)(this, completionCookie);
	}
}

void Interpolator::PassMaximum(float v, bool reversed)
{
	// A reversed range runs from a high minimum down to a low maximum, so every limit is mirrored.
	if (interpolatorMode & kInterpolatorOscillate)
	{
		// Oscillation turns around here even without the loop flag; PassMinimum decides whether it
		// then stops. In a range of 0 to 1, a v of 1.2 reflects to 0.8, and the clamp keeps a very
		// long step from passing the minimum.
		interpolatorMode ^= kInterpolatorForward | kInterpolatorBackward;
		float reflected = 2.0F * maxValue - v;
		interpolatorValue = (reversed) ? fminf(reflected, minValue) : fmaxf(reflected, minValue);
		return;
	}

	if ((interpolatorMode & kInterpolatorLoop) == 0)
	{
		StopAt(maxValue);
		return;
	}

	// The overshoot carries into the next lap: in a range of 0 to 1, a v of 1.2 becomes 0.2.
	float wrapped = minValue + (v - maxValue);
	interpolatorValue = (reversed) ? fmaxf(wrapped, maxValue) : fminf(wrapped, maxValue);
	if (loopProc)
	{
		(*loopProc)(this, loopCookie);
	}
}

void Interpolator::PassMinimum(float v)
{
	if ((interpolatorMode & kInterpolatorLoop) == 0)
	{
		StopAt(minValue);
		return;
	}

	if (interpolatorMode & kInterpolatorOscillate)
	{
		interpolatorMode ^= kInterpolatorForward | kInterpolatorBackward;
		interpolatorValue = fminf(2.0F * minValue - v, maxValue);
	}
	else
	{
		interpolatorValue = fmaxf(v + (maxValue - minValue), minValue);
	}

	if (loopProc)
	{
		(*loopProc)(this, loopCookie);
	}
}

float Interpolator::Advance(bool reversible)
{
	uint32 mode = interpolatorMode;
	if (mode != kInterpolatorStop)
	{
		float step = interpolatorRate * TheTimeMgr->GetFloatGameDeltaTime();
		// Forward wins when both direction bits are set.
		if (mode & kInterpolatorForward)
		{
			if ((reversible) && (minValue > maxValue))
			{
				float v = interpolatorValue - step;
				if (v >= maxValue)
				{
					interpolatorValue = v;
				}
				else
				{
					PassMaximum(v, true);
				}
			}
			else
			{
				float v = interpolatorValue + step;
				if (v <= maxValue)
				{
					interpolatorValue = v;
				}
				else
				{
					PassMaximum(v, false);
				}
			}
		}
		else if (mode & kInterpolatorBackward)
		{
			float v = interpolatorValue - step;
			if (v >= minValue)
			{
				interpolatorValue = v;
			}
			else
			{
				PassMinimum(v);
			}
		}
	}

	return ((*interpolatorFunction)(interpolatorValue));
}

float Interpolator::UpdateValue(void)
{
	return (Advance(false));
}

float Interpolator::UpdateValueEx(void)
{
	return (Advance(true));
}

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
	counterProc = nullptr;
	counterProcFrequency = 0;
	nextDeferredEvent = nullptr;
}

TimeMgr::~TimeMgr()
{
	// Events belong to their owners; the list only borrows them.
	deferredEventList.RemoveAll();
}

EngineResult TimeMgr::Construct(void)
{
	counterFrequency = (counterProc) ? counterProcFrequency : Platform::CounterFrequency();
	timeScale = 1.0F;
	gameTime = 0;
	systemTime = 0;
	ResetTime();
	return (kEngineOkay);
}

void TimeMgr::Destruct(void)
{
	deferredEventList.RemoveAll();
}

void TimeMgr::SetCounterProc(CounterProc *proc, uint64 frequency)
{
	counterProc = proc;
	// A frequency of 0 becomes 1, because TimeTask divides by it.
	counterProcFrequency = (frequency != 0) ? frequency : 1;
	counterFrequency = (proc) ? counterProcFrequency : Platform::CounterFrequency();
	ResetTime();
}

void TimeMgr::ResetTime(void)
{
	// The base moves to the present count, so time before the reset enters no delta. The game and
	// system time totals are left as they are.
	counterBase = (counterProc) ? (*counterProc)() : Platform::Counter();
	previousBase = counterBase;
	gameDeltaTime = 0;
	floatGameDeltaTime = 0.0F;
	carriedFraction = 0.0F;
	systemDeltaTime = 0;
	floatSystemDeltaTime = 0.0F;
}

void TimeMgr::TimeTask(void)
{
	previousBase = counterBase;
	uint64 counter = (counterProc) ? (*counterProc)() : Platform::Counter();

	// Whole milliseconds, split so that neither product overflows 64 bits; a counter that went back counts 0.
	uint64 frequency = counterFrequency;
	int64 elapsed = (int64) (counter - counterBase);
	uint64 d = 0;
	if (elapsed > 0)
	{
		uint64 counts = (uint64) elapsed;
		// At 10,000,000 counts a second, 166,667 counts give 16 ms; the base then moves by 160,000
		// and 6,667 counts wait for the next frame.
		d = counts / frequency * 1000 + counts % frequency * 1000 / frequency;
		if (d > 0x7FFFFFFF)
		{
			d = 0x7FFFFFFF;
		}
	}

	// The part of a millisecond not counted stays in the counter for the next frame.
	counterBase += d / 1000 * frequency + d % 1000 * frequency / 1000;

	int32 delta = (int32) d;
	systemDeltaTime.store(delta, std::memory_order_relaxed);
	floatSystemDeltaTime.store((float) delta, std::memory_order_relaxed);
	systemTime = AddTime(systemTime, delta);

	// Only game time is capped; system time has already taken the full delta.
	float c = fminf((float) delta, kMaxGameFrameTime);
	// The carried fraction keeps scaled time from drifting: at a scale of 0.5, two 17 ms frames
	// give 8 with 0.5 carried, then 9.
	float m = timeScale * c + carriedFraction;
	float whole = floorf(m);
	carriedFraction = m - whole;
	gameDeltaTime.store((int32) whole, std::memory_order_relaxed);
	floatGameDeltaTime.store(whole, std::memory_order_relaxed);
	gameTime = AddTime(gameTime, (int32) whole);

	RunDeferredEvents();
}

void TimeMgr::RunDeferredEvents(void)
{
	DeferredEvent *event = deferredEventList.First();
	while (event)
	{
		nextDeferredEvent = event->Next();
		if (event->Ready())
		{
			// The flag is read first because the callback may destroy a kept event. With the flag
			// cleared, the callback must leave the deletion to this walk.
			bool keep = event->GetKeepFlag();
			event->Complete();
			if (!keep)
			{
				delete event;
			}
		}

		event = nextDeferredEvent;
	}
}

void TimeMgr::GetDateTime(DateTime *dateTime)
{
	Platform::GetLocalDateTime(dateTime);
}

void TimeMgr::GetDateTimeStrings(String<127> *date, String<127> *time)
{
	Platform::GetLocalDateTimeText(*date, *time, 64);
}
