#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

// Times a product and its baseline in turns inside one benchmark, so that both see the same load from the rest
// of the machine, and reports the ratio of their medians as the counter "ratio" (with the two medians in
// seconds as "product" and "baseline"). Work outside the two timed calls (set-up, clean-up) is not counted. The
// times are the thread's processor time, kernel time included, so that a busy machine that takes the processor
// away in the middle of a call does not count against either side.
class RatioTimer
{
	private:

		std::vector<double>		productTimes;
		std::vector<double>		baselineTimes;

		template <class Work> static double Time(Work work)
		{
			timespec start, end;
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
			work();
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
			return (double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1.0e-9);
		}

		static double Median(std::vector<double>& times)
		{
			if (times.empty())
			{
				return (0.0);
			}

			auto middle = times.begin() + times.size() / 2;
			std::nth_element(times.begin(), middle, times.end());
			return (*middle);
		}

	public:

		template <class Work> void TimeProduct(Work work)
		{
			productTimes.push_back(Time(work));
		}

		template <class Work> void TimeBaseline(Work work)
		{
			baselineTimes.push_back(Time(work));
		}

		void Report(benchmark::State& state)
		{
			double product = Median(productTimes);
			double baseline = Median(baselineTimes);
			state.counters["product"] = product;
			state.counters["baseline"] = baseline;
			state.counters["ratio"] = (baseline > 0.0) ? product / baseline : 0.0;
		}
};
