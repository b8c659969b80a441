#pragma once

#include <atomic>

#include "core/Manager.h"
#include "core/Containers.h"
#include "platform/PlatformTime.h"

namespace Kz
{
	template <int32 len> class String;

	typedef Platform::DateTime DateTime;

	// The millisecond clocks are 32-bit sums that wrap after 2^31 ms (24.9 days of running or of game time).
	// Times are added with a defined wrap and compared only through their difference, which stays right
	// across the wrap for times less than 24.9 days apart.
	inline int32 AddTime(int32 time, int32 delta)
	{
		return ((int32) ((uint32) time + (uint32) delta));
	}

	inline int32 TimeDifference(int32 later, int32 earlier)
	{
		return ((int32) ((uint32) later - (uint32) earlier));
	}

	// A callback that the time manager runs on a later frame. The owner appends it to the time manager's
	// list and takes it out again; while it stays in the list and is ready, it fires every frame.
	class DeferredEvent : public ListElement<DeferredEvent>
	{
		public:

			typedef void CompletionProc(DeferredEvent *event, void *cookie);

		private:

			CompletionProc		*completionProc;
			void				*completionCookie;
			bool				keepFlag;

		public:

			DeferredEvent(CompletionProc *proc, void *cookie);
			~DeferredEvent() override;

			// Leaves the time manager's list; the time task's walk over the list steps past it first.
			void Detach(void) override;

			// Whether the event is due this frame; a plain deferred event always is.
			virtual bool Ready(void);

			CompletionProc *GetCompletionProc(void) const
			{
				return (completionProc);
			}

			void *GetCompletionCookie(void) const
			{
				return (completionCookie);
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			bool GetKeepFlag(void) const
			{
				return (keepFlag);
			}

			// With the keep flag cleared, the time manager deletes the event after its callback,
			// so such an event must come from new.
			void SetKeepFlag(bool keep)
			{
				keepFlag = keep;
			}

			void Complete(void)
			{
				if (completionProc)
				{
					(*completionProc)(this, completionCookie);
				}
			}
	};

	// Counts game time down; ready on the frame its remaining time reaches 0, and on every frame after.
	class Timer : public DeferredEvent
	{
		private:

			int32		timerTime;

		public:

			Timer(CompletionProc *proc, void *cookie);
			Timer(int32 time, CompletionProc *proc, void *cookie);
			~Timer() override;

			int32 GetTime(void) const
			{
				return (timerTime);
			}

			void SetTime(int32 time)
			{
				timerTime = time;
			}

			bool Ready(void) override;
	};

	enum
	{
		kInterpolatorStop		= 0,
		kInterpolatorForward	= 1 << 0,
		kInterpolatorBackward	= 1 << 1,
		kInterpolatorLoop		= 1 << 2,
		kInterpolatorOscillate	= 1 << 3
	};

	// Moves a value between a minimum and a maximum at a rate per millisecond of game time.
	// The stored value is linear; the update functions return it through the easing function.
	class Interpolator
	{
		public:

			typedef void CompletionProc(Interpolator *interpolator, void *cookie);
			typedef float InterpolatorFunction(float x);

		private:

			CompletionProc			*completionProc;
			void					*completionCookie;

			float					interpolatorValue;
			float					minValue;
			float					maxValue;
			float					interpolatorRate;
			uint32					interpolatorMode;

			InterpolatorFunction	*interpolatorFunction;

			CompletionProc			*loopProc;
			void					*loopCookie;

			void StopAt(float value);
			void PassMaximum(float v, bool reversed);
			void PassMinimum(float v);

			float Advance(bool reversible);

		public:

			Interpolator();
			Interpolator(float value, float rate, uint32 mode, InterpolatorFunction *function = &Linear);
			virtual ~Interpolator();

			float GetValue(void) const
			{
				return (interpolatorValue);
			}

			void SetValue(float value)
			{
				interpolatorValue = value;
			}

			float GetMinValue(void) const
			{
				return (minValue);
			}

			float GetMaxValue(void) const
			{
				return (maxValue);
			}

			void SetRange(float min, float max)
			{
				minValue = min;
				maxValue = max;
			}

			float GetRate(void) const
			{
				return (interpolatorRate);
			}

			void SetRate(float rate)
			{
				interpolatorRate = rate;
			}

			uint32 GetMode(void) const
			{
				return (interpolatorMode);
			}

			void SetMode(uint32 mode)
			{
				interpolatorMode = mode;
			}

			InterpolatorFunction *GetInterpolatorFunction(void) const
			{
				return (interpolatorFunction);
			}

			void SetInterpolatorFunction(InterpolatorFunction *function)
			{
				interpolatorFunction = function;
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			void SetLoopProc(CompletionProc *proc, void *cookie)
			{
				loopProc = proc;
				loopCookie = cookie;
			}

			void Set(float value, float rate, uint32 mode)
			{
				interpolatorValue = value;
				interpolatorRate = rate;
				interpolatorMode = mode;
			}

			float UpdateValue(void);

			// As UpdateValue, but a forward interpolator whose minimum lies above its maximum runs downward.
			float UpdateValueEx(void);

			static float Linear(float x);
			static float Smooth(float x);
			static float Sine(float x);
	};

	// Measures each frame with the high-resolution counter; deltas are whole milliseconds.
	// Updated on the main thread only; other threads may read the deltas.
	class TimeMgr : public Manager<TimeMgr>
	{
		friend class DeferredEvent;

		public:

			// A monotonic counter and its counts per second; tests install a fake one.
			typedef uint64 CounterProc(void);

		private:

			uint64					counterFrequency;
			uint64					counterBase;
			uint64					previousBase;

			float					timeScale;
			std::atomic<int32>		gameDeltaTime;
			std::atomic<float>		floatGameDeltaTime;
			float					carriedFraction;
			int32					gameTime;
			std::atomic<int32>		systemDeltaTime;
			std::atomic<float>		floatSystemDeltaTime;
			int32					systemTime;

			CounterProc				*counterProc;
			uint64					counterProcFrequency;

			// The event the time task visits next. A callback may destroy any event, the next one included.
			DeferredEvent			*nextDeferredEvent;

			void RunDeferredEvents(void);

		public:

			List<DeferredEvent>		deferredEventList;

			TimeMgr();
			~TimeMgr();

			EngineResult Construct(void);
			void Destruct(void);

			int32 GetGameDeltaTime(void) const
			{
				return (gameDeltaTime.load(std::memory_order_relaxed));
			}

			float GetFloatGameDeltaTime(void) const
			{
				return (floatGameDeltaTime.load(std::memory_order_relaxed));
			}

			int32 GetGameTime(void) const
			{
				return (gameTime);
			}

			int32 GetSystemDeltaTime(void) const
			{
				return (systemDeltaTime.load(std::memory_order_relaxed));
			}

			float GetFloatSystemDeltaTime(void) const
			{
				return (floatSystemDeltaTime.load(std::memory_order_relaxed));
			}

			int32 GetSystemTime(void) const
			{
				return (systemTime);
			}

			float GetTimeScale(void) const
			{
				return (timeScale);
			}

			void SetTimeScale(float scale)
			{
				timeScale = scale;
			}

			// Replaces the counter (null restores the platform's) and restarts the count from it.
			void SetCounterProc(CounterProc *proc, uint64 frequency);

			void ResetTime(void);
			void TimeTask(void);

			static void GetDateTime(DateTime *dateTime);

			// The local date and time in the system locale's formats, at most 63 characters each.
			static void GetDateTimeStrings(String<127> *date, String<127> *time);
	};

	KZ_DECLARE_MANAGER(TimeMgr)

	KZ_EXPORT extern TimeMgr *TheTimeMgr;
}
