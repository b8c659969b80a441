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

	// The kernel's cut-off in cycles per input frame, and the Kaiser window's shape: with 48 frames under it,
	// the transition band reaches from about 0.41 to 0.5 and the stop band lies about 70 dB down.
	constexpr double kResamplerCutoff = 0.45;
	constexpr double kResamplerBeta = 6.76;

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

	int16 RoundSample(float v)
	{
		return (ConvertSample((v < 0.0F) ? v - 0.5F : v + 0.5F));
	}

	// The modified Bessel function of the first kind of order 0, by its power series.
	double BesselI0(double x)
	{
		double sum = 1.0;
		double term = 1.0;
		double q = x * x * 0.25;
		for (int32 k = 1; k < 64; k++)
		{
			term *= q / (double(k) * double(k));
			sum += term;
			if (term < sum * 1.0e-12)
			{
				break;
			}
		}

		return (sum);
	}

	int32 GreatestCommonDivisor(int32 a, int32 b)
	{
		while (b != 0)
		{
			int32 r = a % b;
			a = b;
			b = r;
		}

		return (a);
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

SoundResampler::SoundResampler(int32 rate)
{
	inputRate = rate;
	phaseCount = 0;
	phaseStep = 0;
	tablePhases = 0;
	kernel = nullptr;
	if ((!SoundSampleRateSupported(uint32(rate))) || (rate >= kSoundOutputRate))
	{
		return;
	}

	int32 divisor = GreatestCommonDivisor(kSoundOutputRate, rate);
	phaseCount = kSoundOutputRate / divisor;
	phaseStep = rate / divisor;
	tablePhases = (phaseCount < kMaxResamplerPhases) ? phaseCount : kMaxResamplerPhases;

	// One kernel more, at the fraction 1, for fractions that round up to it.
	kernel = static_cast<float *>(MemoryMgr::mainHeap.Allocate(machine_size(tablePhases + 1) * kResamplerTaps * sizeof(float), kMemBlockArray));
	if (!kernel)
	{
		return;
	}

	constexpr int32 kHalf = kResamplerTaps / 2;
	double windowScale = 1.0 / BesselI0(kResamplerBeta);
	for (int32 phase = 0; phase <= tablePhases; phase++)
	{
		// Tap k weighs the input frame k - (kHalf - 1) frames from the one before the output's position.
		double fraction = double(phase) / double(tablePhases);
		float *taps = kernel + phase * kResamplerTaps;
		double total = 0.0;
		double weight[kResamplerTaps];
		for (int32 k = 0; k < kResamplerTaps; k++)
		{
			double d = double(k - (kHalf - 1)) - fraction;
			double x = 2.0 * kResamplerCutoff * d;
			double sinc = (fabs(x) < 1.0e-9) ? 1.0 : sin(M_PI * x) / (M_PI * x);
			double u = d / double(kHalf);
			double window = (fabs(u) < 1.0) ? BesselI0(kResamplerBeta * sqrt(1.0 - u * u)) * windowScale : 0.0;
			weight[k] = sinc * window;
			total += weight[k];
		}

		// Each phase passes a constant level unchanged.
		for (int32 k = 0; k < kResamplerTaps; k++)
		{
			taps[k] = float(weight[k] / total);
		}
	}
}

SoundResampler::~SoundResampler()
{
	MemoryMgr::mainHeap.Release(kernel, true);
}

int64 SoundResampler::GetOutputFrameCount(int32 frames, int32 rate)
{
	if ((frames <= 0) || (rate <= 0))
	{
		return (0);
	}

	return ((int64(frames) * kSoundOutputRate + rate - 1) / rate);
}

const float *SoundResampler::GetTaps(int32 phase) const
{
	int32 entry = (tablePhases == phaseCount) ? phase : int32((int64(phase) * tablePhases + phaseCount / 2) / phaseCount);
	return (kernel + entry * kResamplerTaps);
}

void SoundResampler::Interpolate(const int16 *first, int32 channels, int32 phase, int16 *output) const
{
	const float *taps = GetTaps(phase);
	for (int32 c = 0; c < channels; c++)
	{
		const int16 *x = first + c;
		float sum = 0.0F;
		for (int32 k = 0; k < kResamplerTaps; k++)
		{
			sum += taps[k] * float(x[k * channels]);
		}

		output[c] = RoundSample(sum);
	}
}

void SoundResampler::Convert(const int16 *input, int32 frames, int32 channels, int16 *output) const
{
	constexpr int32 kHalf = kResamplerTaps / 2;
	if ((!kernel) || (frames <= 0) || (channels < 1))
	{
		return;
	}

	int64 count = GetOutputFrameCount(frames, inputRate);
	int32 last = frames - 1;
	for (int64 n = 0; n < count; n++)
	{
		// The output frame lies at n * M / L input frames: frame i and the fraction phase / L beyond it.
		int64 position = n * phaseStep;
		int32 i = int32(position / phaseCount);
		int32 phase = int32(position % phaseCount);
		int32 first = i - (kHalf - 1);
		if ((first >= 0) && (first + kResamplerTaps - 1 <= last))
		{
			Interpolate(input + first * channels, channels, phase, output + n * channels);
			continue;
		}

		const float *taps = GetTaps(phase);
		for (int32 c = 0; c < channels; c++)
		{
			float sum = 0.0F;
			for (int32 k = 0; k < kResamplerTaps; k++)
			{
				int32 j = first + k;
				j = (j < 0) ? 0 : ((j > last) ? last : j);
				sum += taps[k] * float(input[j * channels + c]);
			}

			output[n * channels + c] = RoundSample(sum);
		}
	}
}

StreamResampler::StreamResampler(int32 rate, int32 channels, uint32 bufferSize) : resampler(rate)
{
	channelCount = channels;
	sourceBufferSize = bufferSize;
	outputCapacity = 0;
	bufferMemory = nullptr;
	outputBuffer[0] = nullptr;
	outputBuffer[1] = nullptr;
	pending = nullptr;
	Reset();

	int32 sourceFrames = int32(bufferSize / uint32(channels * 2));
	if ((!resampler.Valid()) || (sourceFrames <= 0))
	{
		return;
	}

	// An output buffer holds what one buffer of decoded frames gives; the pending frames hold such a buffer
	// beside a kernel's worth of older frames and the copies of the last frame that flush the end.
	outputCapacity = int32(SoundResampler::GetOutputFrameCount(sourceFrames, rate));
	uint32 outputBytes = ((uint32(outputCapacity * channels * 2) + 3) & ~3U) + uint32(sizeof(StreamBuffer));
	uint32 pendingFrames = uint32(sourceFrames + SoundResampler::kResamplerTaps * 2);
	char *block = static_cast<char *>(MemoryMgr::mainHeap.Allocate(machine_size(outputBytes) * 2 + pendingFrames * uint32(channels * 2), kMemBlockArray));
	if (!block)
	{
		return;
	}

	bufferMemory = block;
	for (int32 i = 0; i < 2; i++)
	{
		StreamBuffer *buffer = new(block + outputBytes * i) StreamBuffer;
		buffer->ready.store(0, std::memory_order_relaxed);
		buffer->end = 0;
		buffer->frameCount = 0;
		buffer->loopPoint = StreamBuffer::kNoLoopPoint;
		outputBuffer[i] = buffer;
	}

	pending = reinterpret_cast<int16 *>(block + outputBytes * 2);
}

StreamResampler::~StreamResampler()
{
	MemoryMgr::mainHeap.Release(bufferMemory, true);
}

void StreamResampler::Reset(void)
{
	pendingCount = 0;
	position = SoundResampler::kResamplerTaps / 2 - 1;
	phase = 0;
	endIndex = -1;
	loopIndex = -1;
	started = false;
}

bool StreamResampler::Pull(Sound *sound)
{
	constexpr int32 kHalf = SoundResampler::kResamplerTaps / 2;
	int32 channels = channelCount;

	// Frames behind the kernel are done with.
	int32 done = position - (kHalf - 1);
	if ((started) && (done > 0))
	{
		MemoryMgr::CopyMemory(pending + done * channels, pending, machine_size(pendingCount - done) * channels * 2);
		pendingCount -= done;
		position -= done;
		loopIndex = (loopIndex >= 0) ? loopIndex - done : -1;
	}

	StreamBuffer *source = sound->GetSoundStreamer()->GetStreamBuffer(0);
	sound->FillSourceBuffer(source);
	int32 frames = source->frameCount;
	const int16 *decoded = source->GetFrames();

	// The stream's first frame stands for the frames before it, as the resident conversion takes it.
	int32 offset = pendingCount;
	if (!started)
	{
		started = true;
		offset = kHalf - 1;
		for (int32 i = 0; i < offset * channels; i++)
		{
			pending[i] = (frames > 0) ? decoded[i % channels] : 0;
		}
	}

	MemoryMgr::CopyMemory(decoded, pending + offset * channels, machine_size(frames) * channels * 2);
	if (source->loopPoint != StreamBuffer::kNoLoopPoint)
	{
		loopIndex = offset + int32(source->loopPoint);
	}

	pendingCount = offset + frames;
	if (source->end)
	{
		// The last frame stands for the frames after it.
		endIndex = pendingCount;
		const int16 *last = pending + (pendingCount - 1) * channels;
		for (int32 i = 0; i < kHalf * channels; i++)
		{
			pending[pendingCount * channels + i] = (pendingCount > 0) ? last[i % channels] : 0;
		}

		pendingCount += kHalf;
	}

	return ((frames > 0) || (source->end));
}

void StreamResampler::Fill(Sound *sound, StreamBuffer *buffer)
{
	constexpr int32 kHalf = SoundResampler::kResamplerTaps / 2;
	int32 channels = channelCount;
	int32 step = resampler.GetPhaseStep();
	int32 count = resampler.GetPhaseCount();

	buffer->frameCount = 0;
	buffer->end = 0;
	buffer->loopPoint = StreamBuffer::kNoLoopPoint;
	int16 *output = buffer->GetFrames();
	while (buffer->frameCount < outputCapacity)
	{
		if ((endIndex >= 0) && (position >= endIndex))
		{
			buffer->end = 1;
			break;
		}

		// A stream that has nothing more for now leaves the buffer short.
		if ((endIndex < 0) && (position + kHalf >= pendingCount))
		{
			if (!Pull(sound))
			{
				break;
			}

			continue;
		}

		if ((loopIndex >= 0) && (position >= loopIndex))
		{
			buffer->loopPoint = uint32(buffer->frameCount);
			loopIndex = -1;
		}

		resampler.Interpolate(pending + (position - (kHalf - 1)) * channels, channels, phase, output + buffer->frameCount * channels);
		buffer->frameCount++;
		phase += step;
		while (phase >= count)
		{
			phase -= count;
			position++;
		}
	}

	buffer->ready.store(1, std::memory_order_release);
}
