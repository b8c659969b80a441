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
	}
}
