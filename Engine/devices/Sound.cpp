#include "devices/SoundMgr.h"
#include "world/Node.h"

using namespace Kz;

namespace
{
	bool ResidentFormatSupported(const WaveHeader *header)
	{
		uint32 channels = header->channelCount;
		return ((header->formatTag == 1) && (header->bitsPerSample == 16) && ((channels == 1) || (channels == 2)) && (header->blockAlign == channels * 2)
				&& (SoundSampleRateSupported(header->samplesPerSecond)));
	}
}

void Sound::ReleaseResource(void)
{
	if (soundResource)
	{
		soundResource->Release();
		soundResource = nullptr;
	}
}

EngineResult Sound::Load(const char *name)
{
	if (!TheSoundMgr)
	{
		return (kSoundStartFailed);
	}

	if (soundStreamer)
	{
		MixerLock lock;
		delete soundStreamer;
		SetSoundStreamer(nullptr);
	}

	SoundResource *resource = SoundResource::Get(name);
	if (!resource)
	{
		return (kSoundNotFound);
	}

	const WaveHeader *header = resource->GetWaveHeader();
	const int16 *samples = resource->GetSampleData();
	if ((!header) || (!samples) || (!ResidentFormatSupported(header)))
	{
		resource->Release();
		return (kSoundUnsupportedFormat);
	}

	int32 channels = header->channelCount;
	int32 frames = resource->GetSampleCount() / channels;
	if (frames >= kSoundMaxFrameCount)
	{
		resource->Release();
		return (kSoundTooLarge);
	}

	// Data below the output rate plays from a band-limited copy at the output rate, shared by every sound of
	// the resource: the mixer's interpolation alone would mirror the band, of speech above all, up into
	// audible images. Data whose copy would be too long for the mixer plays at its own rate.
	int32 rate = int32(header->samplesPerSecond);
	int32 outputFrames = 0;
	const int16 *outputData = resource->GetOutputRateData(&outputFrames);
	if (outputData)
	{
		samples = outputData;
		frames = outputFrames;
		rate = (outputData != resource->GetSampleData()) ? kSoundOutputRate : rate;
	}

	{
		// The mixer may still be playing the previous data.
		MixerLock lock;
		ReleaseResource();
		soundResource = resource;
		SetSampleData(samples, frames, channels, rate);
	}

	SetSoundFlags(GetSoundFlags() & ~kSoundPersistent);
	SetSoundState(kSoundStateStopped);
	TheSoundMgr->AddSound(this);
	return (kEngineOkay);
}

EngineResult Sound::Stream(SoundStreamer *streamer)
{
	if (!TheSoundMgr)
	{
		return (kSoundStartFailed);
	}

	{
		MixerLock lock;
		if (soundStreamer != streamer)
		{
			delete soundStreamer;
		}

		ReleaseResource();
		SetSoundStreamer(streamer);
	}

	SetSoundFlags(GetSoundFlags() | kSoundPersistent);
	SetSoundState(kSoundStateStopped);
	TheSoundMgr->AddSound(this);
	return (kEngineOkay);
}

float Sound::PrepareResident(void)
{
	int32 position = 0;
	if (startOffset != 0)
	{
		int64 p = int64(startOffset) * sampleRate / 1000;
		p = (p < frameCount) ? p : frameCount;
		position = int32((p > -(kSoundMaxFrameCount - 1)) ? p : -(kSoundMaxFrameCount - 1));
	}

	float first = 0.0F;
	if ((channelCount == 1) && (frameCount > 0))
	{
		int32 i = (position < 0) ? 0 : ((position < frameCount) ? position : frameCount - 1);
		first = float(sampleData[i]);
	}

	uint32 delayFlags = kSoundPositional | kSoundDistanceDelay;
	Point3D source;
	if (((GetSoundFlags() & delayFlags) == delayFlags) && (position == 0) && (GetSourcePosition(&source)))
	{
		// The sound starts as late as it takes to travel from the source to the listener.
		const Transformable *listener = TheSoundMgr->GetListenerTransform();
		Point3D ear = (listener) ? listener->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F);
		float frames = Magnitude(source - ear) * TheSoundMgr->GetSamplesPerMetre() * rateRatio;
		float limit = float(kSoundMaxFrameCount - 1);
		position = -int32((frames < limit) ? frames : limit);
	}

	playPosition = position;
	return (first);
}

EngineResult Sound::PrepareStream(float *firstSample)
{
	SoundStreamer *streamer = soundStreamer;
	StreamBuffer *first = streamer->GetStreamBuffer(0);
	if ((!first) || (!streamer->GetStreamBuffer(1)))
	{
		return (kSoundNoSlot);
	}

	EngineResult result = streamer->StartStream();
	if (result != kEngineOkay)
	{
		return (result);
	}

	SetSoundStreamer(streamer);
	if (streamResampler)
	{
		streamResampler->Reset();
		first = streamResampler->GetOutputBuffer(0);
	}

	playPosition = 0;
	streamBufferIndex = 0;
	FillStreamBuffer(first);
	FillStreamBuffer(GetStreamBuffer(1));

	*firstSample = ((channelCount == 1) && (first->frameCount > 0)) ? float(first->GetFrames()[0]) : 0.0F;
	return (kEngineOkay);
}

EngineResult Sound::Play(void)
{
	SoundMgr *manager = TheSoundMgr;
	int32 state = GetSoundState();
	if ((!manager) || (state < kSoundStateStopped) || (state > kSoundStateDelayed))
	{
		return (kEngineOkay);
	}

	// The streaming thread fills only playing sounds, but a stopping one may still be in its hands.
	MixerLock lock;
	float first = 0.0F;
	if (soundStreamer)
	{
		EngineResult result = PrepareStream(&first);
		if (result != kEngineOkay)
		{
			return (result);
		}
	}
	else
	{
		first = PrepareResident();
	}

	if (state != kSoundStateDelayed)
	{
		fadeFlags = 0;
	}

	SetMixedFlag(false);
	SetLoopPassedFlag(false);
	pauseCount = 0;

	updateFlags = 0;
	UpdateVolume();
	UpdateFrequency();
	UpdateReverb();
	InitializeVoice(first);

	if ((slotIndex < 0) && (manager->AllocateSlot(this) < 0))
	{
		SetSoundState(kSoundStateFinished);
		return (kSoundNoSlot);
	}

	SetSoundState(kSoundStatePlaying);
	return (kEngineOkay);
}

void Sound::Stop(void)
{
	// There is nothing to stop before a load, and a released sound already belongs to the sound task.
	int32 state = GetSoundState();
	if ((state == kSoundStateUnloaded) || (state == kSoundStateReleased))
	{
		return;
	}

	fadeFlags = 0;
	if (!(GetSoundFlags() & kSoundPersistent))
	{
		Release();
		return;
	}

	MixerLock lock;
	SetSoundState((slotIndex < 0) ? kSoundStateStopped : kSoundStateStopping);
}

void Sound::Release(void)
{
	if (slotIndex < 0)
	{
		delete this;
		return;
	}

	// Without a streaming thread there is nobody else to acknowledge the release of a stream.
	MixerLock lock;
	SetMixerReleasedFlag(false);
	SetStreamReleasedFlag((!soundStreamer) || (!TheSoundMgr->streamThread));
	SetSoundState(kSoundStateReleased);
}

void Sound::Delay(int32 ms)
{
	int32 state = GetSoundState();
	if ((state == kSoundStateUnloaded) || (state == kSoundStateReleased))
	{
		return;
	}

	MixerLock lock;
	delayCountdown = ms;
	playPosition = 0;
	fadeFlags = 0;
	SetSoundState(kSoundStateDelayed);
}

void Sound::Pause(void)
{
	MixerLock lock;
	int32 state = GetSoundState();
	if ((state == kSoundStatePlaying) || (state == kSoundStateDelayed))
	{
		if (++pauseCount == 1)
		{
			SetSoundState((state == kSoundStatePlaying) ? kSoundStatePaused : kSoundStatePausedDelayed);
		}
	}
}

void Sound::Resume(void)
{
	MixerLock lock;
	int32 state = GetSoundState();
	if ((state == kSoundStatePaused) || (state == kSoundStatePausedDelayed))
	{
		if (--pauseCount <= 0)
		{
			pauseCount = 0;
			SetSoundState((state == kSoundStatePaused) ? kSoundStatePlaying : kSoundStateDelayed);
		}
	}
}

void Sound::Fade(float volume, int32 ms, bool stop)
{
	int32 state = GetSoundState();
	if ((state != kSoundStateDelayed) && (state != kSoundStatePlaying))
	{
		return;
	}

	if (ms > 0)
	{
		fadeFlags = (stop) ? kSoundFading | kSoundFadeStop : kSoundFading;
		fadeTarget = volume;
		fadeRate = (volume - soundVolume) / float(ms);
		return;
	}

	// A volume set at once also ends a fade still running toward another.
	fadeFlags = 0;
	soundVolume = volume;
	updateFlags |= kSoundUpdateVolume | kSoundUpdateFrequency;
	if (volumeProc)
	{
		(*volumeProc)(this, volumeCookie);
	}

	if (stop)
	{
		Stop();
	}
}

void Sound::ProcessFade(float dt)
{
	float volume = soundVolume + fadeRate * dt;
	bool reached = (fadeRate > 0.0F) ? (volume >= fadeTarget) : (volume <= fadeTarget);
	if (reached)
	{
		volume = fadeTarget;
		fadeFlags |= kSoundFadeReached;
		SetMixedFlag(false);
	}

	soundVolume = volume;
}

int32 Sound::GetDuration(void)
{
	// A stream counts its frames at its own rate, also when it is raised to the output rate.
	int32 frames = (soundStreamer) ? soundStreamer->GetTotalFrameCount() : frameCount;
	double rate = (soundStreamer) ? double(soundStreamer->GetSampleRate()) : double(rateRatio) * double(kSoundOutputRate);
	if (!(rate > 0.0))
	{
		return (0);
	}

	double ms = double(frames) * 1000.0 / rate;
	return ((ms < 2147483647.0) ? int32(ms) : 2147483647);
}
