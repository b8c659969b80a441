#include "SoundRecipe.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// One spoken line of the data build, as the sound tool speaks it: the synthesizer is loaded before the loop,
// and each line pays for its own speech and its share of the new helper that takes over every 64 lines.
namespace
{
	void SpeakLine(benchmark::State& state)
	{
		const std::string text = "Lena from the depot needs a hand this morning. She's waiting for you across the yard.";
		std::vector<float> samples;
		Kz::uint32 rate = 0;
		std::string error;
		if (!KzTools::SpeakText(text, "en-us", 150, 32, samples, rate, error))
		{
			state.SkipWithError(error.c_str());
			return;
		}

		for (auto _ : state)
		{
			KzTools::SpeakText(text, "en-us", 150, 32, samples, rate, error);
			benchmark::DoNotOptimize(samples.data());
		}

		state.counters["seconds"] = (double) samples.size() / (double) rate;
	}

	BENCHMARK(SpeakLine)->Unit(benchmark::kMillisecond)->UseRealTime();
}
