#include "devices/SoundMgr.h"

#include <math.h>

using namespace Kz;

namespace
{
	// The gain comes back toward 1 by this share of the way each frame: a time constant of 200 ms.
	constexpr float kLimiterRelease = 1.0F / (0.2F * float(kSoundOutputRate));

	// A gain this close to 1 is taken as 1, so that a recovered gain rests exactly and quiet sound passes
	// unchanged again; much closer, the release's steps would be lost below the float's precision.
	constexpr float kLimiterRest = 0.999F;

	int16 ConvertSample(float v)
	{
		if (v >= 32767.0F)
		{
			return (32767);
		}

		if (v > -32768.0F)
		{
			return (int16(int32(v)));
		}

		return ((v <= -32768.0F) ? -32768 : 0);
	}
}

SoundLimiter::SoundLimiter()
{
	Reset();
}

void SoundLimiter::Reset(void)
{
	heldGain = 1.0F;
	historyIndex = 0;
	for (int32 k = 0; k < kLimiterLookahead; k++)
	{
		gainHistory[k] = 1.0F;
	}
}

bool SoundLimiter::Resting(void) const
{
	if (heldGain != 1.0F)
	{
		return (false);
	}

	for (int32 k = 0; k < kLimiterLookahead; k++)
	{
		if (gainHistory[k] != 1.0F)
		{
			return (false);
		}
	}

	return (true);
}

void SoundLimiter::Process(const float *input, int16 *output, int32 count)
{
	while (count > 0)
	{
		int32 n = (count < kSoundBlockFrames) ? count : kSoundBlockFrames;
		ProcessBlock(input, output, n);
		input += n * 2;
		output += n * 2;
		count -= n;
	}
}

void SoundLimiter::ProcessBlock(const float *input, int16 *output, int32 count)
{
	float peak = 0.0F;
	for (int32 i = 0; i < count * 2; i++)
	{
		peak = fmaxf(peak, fabsf(input[i]));
	}

	if ((peak <= kLimiterCeiling) && (Resting()))
	{
		for (int32 i = 0; i < count * 2; i++)
		{
			output[i] = ConvertSample(input[i]);
		}

		return;
	}

	// What each frame needs to stay at the ceiling.
	for (int32 j = 0; j < count; j++)
	{
		float a = fmaxf(fabsf(input[j * 2]), fabsf(input[j * 2 + 1]));
		frameGain[j] = (a > kLimiterCeiling) ? kLimiterCeiling / a : 1.0F;
	}

	// Each frame may have no more than the least of its own need and that of the frames up to
	// kLimiterLookahead - 1 ahead, which average it in: the minimum over the window, from the minima toward
	// the end and from the start of blocks of the window's length.
	constexpr int32 kWindow = kLimiterLookahead;
	for (int32 b = 0; b < count; b += kWindow)
	{
		int32 end = (b + kWindow < count) ? b + kWindow : count;
		windowGain[b] = frameGain[b];
		for (int32 i = b + 1; i < end; i++)
		{
			windowGain[i] = fminf(windowGain[i - 1], frameGain[i]);
		}

		for (int32 i = end - 2; i >= b; i--)
		{
			frameGain[i] = fminf(frameGain[i], frameGain[i + 1]);
		}
	}

	for (int32 k = 0; k < count; k++)
	{
		int32 last = (k + kWindow - 1 < count) ? k + kWindow - 1 : count - 1;
		if (last / kWindow != k / kWindow)
		{
			frameGain[k] = fminf(frameGain[k], windowGain[last]);
		}
	}

	// The gains held before this block did not see it coming: none of them may stay above what its first
	// frames need, which makes the only step in the gain, at the start of a block that opens loud.
	double sum = 0.0;
	for (int32 k = 0; k < kLimiterLookahead; k++)
	{
		gainHistory[k] = fminf(gainHistory[k], frameGain[0]);
		sum += gainHistory[k];
	}

	// Each frame gets the average of the last kLimiterLookahead held gains: a ramp down that ends at the
	// loud frame, where every gain averaged is at most what that frame needs.
	constexpr double kInverseLookahead = 1.0 / double(kLimiterLookahead);
	float held = heldGain;
	for (int32 i = 0; i < count; i++)
	{
		held += (1.0F - held) * kLimiterRelease;
		held = (held > kLimiterRest) ? 1.0F : held;
		held = fminf(held, frameGain[i]);

		sum += double(held) - double(gainHistory[historyIndex]);
		gainHistory[historyIndex] = held;
		historyIndex = (historyIndex + 1) & (kLimiterLookahead - 1);

		float gain = float(sum * kInverseLookahead);
		output[i * 2] = ConvertSample(input[i * 2] * gain);
		output[i * 2 + 1] = ConvertSample(input[i * 2 + 1] * gain);
	}

	heldGain = held;
}
