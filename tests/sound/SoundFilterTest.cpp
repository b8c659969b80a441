#include "devices/SoundMgr.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <vector>

using namespace Kz;

namespace
{
	constexpr float kCeiling = SoundLimiter::kLimiterCeiling;

	// Stereo frames of float samples, as the mixer sums them.
	std::vector<float> Silence(int32 frames)
	{
		return (std::vector<float>(size_t(frames) * 2, 0.0F));
	}

	void AddTone(std::vector<float>& frames, int32 first, int32 count, float amplitude, float frequency)
	{
		for (int32 i = first; i < first + count; i++)
		{
			float v = amplitude * sinf(2.0F * float(M_PI) * frequency * float(i) / float(kSoundOutputRate));
			frames[size_t(i) * 2] += v;
			frames[size_t(i) * 2 + 1] -= v;
		}
	}

	void AddLevel(std::vector<float>& frames, int32 first, int32 count, float level)
	{
		for (int32 i = first; i < first + count; i++)
		{
			frames[size_t(i) * 2] += level;
			frames[size_t(i) * 2 + 1] += level;
		}
	}

	// The limiter run over the frames block by block, as the mixer runs it.
	std::vector<int16> Limit(SoundLimiter& limiter, const std::vector<float>& frames)
	{
		std::vector<int16> output(frames.size());
		int32 count = int32(frames.size() / 2);
		for (int32 i = 0; i < count; i += kSoundBlockFrames)
		{
			int32 n = (count - i < kSoundBlockFrames) ? count - i : kSoundBlockFrames;
			limiter.Process(frames.data() + size_t(i) * 2, output.data() + size_t(i) * 2, n);
		}

		return (output);
	}

	int32 Peak(const std::vector<int16>& samples, size_t first = 0, size_t end = ~size_t(0))
	{
		int32 peak = 0;
		for (size_t a = first; (a < samples.size()) && (a < end); a++)
		{
			peak = std::max(peak, abs(int32(samples[a])));
		}

		return (peak);
	}
}

// Whatever comes at once, no sample leaves the limiter at or above the ceiling, and loud sound stays loud.
TEST(SoundLimiterTest, NoLoudInputReachesTheCeiling)
{
	struct LoudCase { const char *name; std::vector<float> frames; };
	std::vector<LoudCase> cases;

	std::vector<float> frames = Silence(kSoundBlockFrames * 4);
	AddLevel(frames, 0, kSoundBlockFrames * 4, 60000.0F);
	cases.push_back({"two full-scale sounds held", frames});

	frames = Silence(kSoundBlockFrames * 4);
	AddTone(frames, 0, kSoundBlockFrames * 4, 3.0F * 32767.0F, 440.0F);
	cases.push_back({"a tone three times full scale", frames});

	frames = Silence(kSoundBlockFrames * 4);
	AddTone(frames, 0, kSoundBlockFrames * 4, 20000.0F, 200.0F);
	AddTone(frames, 2000, 3000, 50000.0F, 3100.0F);
	cases.push_back({"a crash in the middle of a block over a tone", frames});

	frames = Silence(kSoundBlockFrames * 4);
	AddTone(frames, kSoundBlockFrames, kSoundBlockFrames, 90000.0F, 1000.0F);
	cases.push_back({"a crash that opens a block after silence", frames});

	frames = Silence(kSoundBlockFrames * 4);
	srand(7);
	for (float& v : frames)
	{
		v = float(rand() % 200001 - 100000);
	}

	cases.push_back({"noise three times full scale", frames});

	for (const LoudCase& c : cases)
	{
		SoundLimiter limiter;
		std::vector<int16> output = Limit(limiter, c.frames);
		EXPECT_LE(Peak(output), int32(kCeiling)) << c.name;
		EXPECT_GE(Peak(output), int32(kCeiling * 0.9F)) << c.name;
	}
}

// Sound below the ceiling passes as the plain conversion gives it: truncated toward zero, bit for bit.
TEST(SoundLimiterTest, QuietSoundPassesUnchanged)
{
	std::vector<float> frames = Silence(kSoundBlockFrames * 2);
	AddTone(frames, 0, kSoundBlockFrames * 2, 31999.0F, 997.0F);
	frames[10] = -31999.7F;
	frames[11] = 0.9F;

	SoundLimiter limiter;
	std::vector<int16> output = Limit(limiter, frames);
	for (size_t a = 0; a < frames.size(); a++)
	{
		ASSERT_EQ(output[a], int16(int32(frames[a]))) << a;
	}

	EXPECT_TRUE(limiter.Resting());
}

// A single loud moment over a steady level: the gain ramps down over the look-ahead to meet it, without a step,
// and comes back with its 200 ms time constant until the level passes unchanged again.
TEST(SoundLimiterTest, TheGainRampsAheadOfAPeakAndRecoversSlowly)
{
	constexpr int32 kPeakFrame = 2000;
	constexpr float kLevel = 10000.0F;
	constexpr int32 kLookahead = SoundLimiter::kLimiterLookahead;
	std::vector<float> frames = Silence(kSoundBlockFrames * 40);
	AddLevel(frames, 0, kSoundBlockFrames * 40, kLevel);
	AddLevel(frames, kPeakFrame, 1, 4.0F * kLevel);

	SoundLimiter limiter;
	std::vector<int16> output = Limit(limiter, frames);
	auto gain = [&output](int32 frame) { return (float(output[size_t(frame) * 2]) / kLevel); };

	EXPECT_EQ(gain(kPeakFrame - kLookahead), 1.0F) << "untouched before the look-ahead";
	EXPECT_NEAR(gain(kPeakFrame - kLookahead / 2), 0.82F, 0.01F) << "halfway down the ramp";
	EXPECT_LE(float(output[kPeakFrame * 2]), kCeiling);
	EXPECT_GE(float(output[kPeakFrame * 2]), kCeiling - 200.0F);

	float largestStep = 0.0F;
	for (int32 i = 1; i < kPeakFrame + 2 * kLookahead; i++)
	{
		if ((i != kPeakFrame) && (i != kPeakFrame + 1))
		{
			largestStep = std::max(largestStep, fabsf(gain(i) - gain(i - 1)));
		}
	}

	EXPECT_LT(largestStep, 0.012F) << "the ramp's steps are 0.36 / 64 at most";

	// 200 ms after it, the gain has come back by all but 1/e of the way.
	EXPECT_NEAR(gain(kPeakFrame + kLookahead + 8820), 1.0F - 0.36F * expf(-1.0F), 0.01F);
	EXPECT_EQ(gain(kSoundBlockFrames * 40 - 1), 1.0F);
	EXPECT_TRUE(limiter.Resting());
}

TEST(SoundResamplerTest, RaisedDataKeepsItsLevelsChannelsAndLength)
{
	struct RateCase { int32 rate; int32 frames; int64 expect; };
	const RateCase cases[] =
	{
		{22050, 1000, 2000},
		{11025, 1000, 4000},
		{8000, 1000, 5513},				// 5512.5, rounded up
		{16000, 3, 9},
		{44099, 44099, 44100}
	};

	for (const RateCase& c : cases)
	{
		EXPECT_EQ(SoundResampler::GetOutputFrameCount(c.frames, c.rate), c.expect) << c.rate;

		// A steady level on each channel stays that level throughout, to its ends.
		std::vector<int16> input(size_t(c.frames) * 2);
		for (int32 i = 0; i < c.frames; i++)
		{
			input[size_t(i) * 2] = -20000;
			input[size_t(i) * 2 + 1] = 12345;
		}

		SoundResampler resampler(c.rate);
		ASSERT_TRUE(resampler.Valid()) << c.rate;
		std::vector<int16> output(size_t(c.expect) * 2);
		resampler.Convert(input.data(), c.frames, 2, output.data());
		for (int64 n = 0; n < c.expect; n++)
		{
			ASSERT_EQ(output[size_t(n) * 2], -20000) << c.rate << " frame " << n;
			ASSERT_EQ(output[size_t(n) * 2 + 1], 12345) << c.rate << " frame " << n;
		}
	}

	// Only rates below the output rate are raised.
	for (int32 rate : {0, 999, 44100, 48000})
	{
		EXPECT_FALSE(SoundResampler(rate).Valid()) << rate;
	}
}
