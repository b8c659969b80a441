#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Text.h"

namespace Kz
{
	// A time of day in the game's own clock, with a day counter. The time value is the milliseconds since
	// midnight of the time's day; a negative value stands for a time before day 0's midnight and stays negative,
	// which is how a countdown tells that it has run out.
	class GameTime : public ListElementBase
	{
		public:

			enum : int32
			{
				kMillisecondsPerDay = 86400000
			};

		private:

			int32		timeValue;
			int32		timeDay;
			int32		timeHour;
			int32		timeMinute;
			int32		timeSecond;

		public:

			GameTime();
			GameTime(int32 hour, int32 minute, int32 second, int32 day);

			// Copies the day and the fields; the value is computed from the fields.
			GameTime(const GameTime& time);

			// The value on day 0, normalised.
			explicit GameTime(int32 value);

			~GameTime() override;

			int32 GetTimeValue(void) const
			{
				return (timeValue);
			}

			int32 GetDay(void) const
			{
				return (timeDay);
			}

			int32 GetHour(void) const
			{
				return (timeHour);
			}

			int32 GetMinute(void) const
			{
				return (timeMinute);
			}

			int32 GetSecond(void) const
			{
				return (timeSecond);
			}

			// The fields as given, unnormalised until something calls ComputeTime.
			void Set(int32 hour, int32 minute, int32 second, int32 day);

			GameTime& operator =(const GameTime& time);
			GameTime& operator =(int32 value);

			// A new time of day 0 from the sum or difference of the values.
			GameTime operator +(const GameTime& time) const;
			GameTime operator +(int32 milliseconds) const;
			GameTime operator -(const GameTime& time) const;
			GameTime operator -(int32 milliseconds) const;

			GameTime& operator +=(const GameTime& time);
			GameTime& operator +=(int32 milliseconds);
			GameTime& operator -=(const GameTime& time);
			GameTime& operator -=(int32 milliseconds);

			// The time of day only: the day and the value are not compared.
			bool operator ==(const GameTime& time) const;
			bool operator !=(const GameTime& time) const;

			// By value.
			bool operator <(const GameTime& time) const;
			bool operator >(const GameTime& time) const;
			bool operator <=(const GameTime& time) const;
			bool operator >=(const GameTime& time) const;

			void ComputeTimeValue(void);

			// Sets the day and the fields from the value.
			void ComputeTime(void);

			// "hh:mm" or "hh:mm:ss". Under the application's twelve-hour option (unless force24 is set) the hour
			// runs 12, 1 to 11 twice and withAmPm appends " am" or " pm".
			String<31> GetString(bool withSeconds, bool withAmPm, bool force24) const;
	};

	// The game's clock of the time of day, advanced once a frame by the application's task. There is one, made by
	// Create and removed by Release.
	class GameTimer : public MainMemory
	{
		public:

			enum : uint32
			{
				// The next task starts the current time again from the start time.
				kTimerResetPending	= 2,
				kTimerRunning		= 4
			};

		private:

			uint32		timerFlags;
			GameTime	startTime;
			GameTime	currentTime;
			GameTime	countdownTime;
			int32		lastStep;
			int32		speedFactor;

			GameTimer();
			~GameTimer();

		public:

			GameTimer(const GameTimer&) = delete;
			GameTimer& operator =(const GameTimer&) = delete;

			// Makes the clock unless it exists.
			static void Create(void);
			static void Release(void);

			uint32 GetTimerFlags(void) const
			{
				return (timerFlags);
			}

			void SetTimerFlags(uint32 flags)
			{
				timerFlags = flags;
			}

			GameTime& GetStartTime(void)
			{
				return (startTime);
			}

			GameTime& GetCurrentTime(void)
			{
				return (currentTime);
			}

			// A script starts a countdown by assigning it a number of milliseconds; the clock stops it at 0.
			GameTime& GetCountdownTime(void)
			{
				return (countdownTime);
			}

			// The milliseconds of game time added in the last task.
			int32 GetLastStep(void) const
			{
				return (lastStep);
			}

			int32 GetSpeedFactor(void) const
			{
				return (speedFactor);
			}

			void SetSpeedFactor(int32 factor)
			{
				speedFactor = factor;
			}

			// Stops the clock and has the next task start it from the given time.
			void Initialize(const GameTime& start);

			void Set(const GameTime& start, const GameTime& current);

			// Once a frame: the pending reset, then, while running, the frame's game time times the speed.
			void TimerTask(void);

			// The computer's time of day, on day 0.
			static GameTime GetSystemTime(void);
	};

	extern GameTimer *TheGameTimer;
}
