#pragma once

#include <time.h>

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		// The high-resolution counter: monotonic nanoseconds.
		inline uint64 Counter(void)
		{
			timespec ts;
			clock_gettime(CLOCK_MONOTONIC, &ts);
			return ((uint64) ts.tv_sec * 1000000000ULL + (uint64) ts.tv_nsec);
		}

		inline uint64 CounterFrequency(void)
		{
			return (1000000000ULL);
		}

		// Sleeps the calling thread; 0 yields the processor.
		void SleepMilliseconds(int32 milliseconds);

		// The local wall-clock date and time; month and day count from 1.
		struct DateTime
		{
			int32	year;
			int32	month;
			int32	day;
			int32	hour;
			int32	minute;
			int32	second;
		};

		void GetLocalDateTime(DateTime *dateTime);

		// The local date and time as text in the system locale's formats; each buffer holds size bytes
		// with the terminator, and an empty text means the format did not fit.
		void GetLocalDateTimeText(char *date, char *time, int32 size);
	}
}
