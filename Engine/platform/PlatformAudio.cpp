#include "platform/PlatformAudio.h"

#include <SDL.h>
#include <string.h>

using namespace Kz;
using namespace Kz::Platform;

// Open sets up the halves and the callback; until then nothing reads them.
AudioOutput::AudioOutput() : halfData{nullptr, nullptr}, halfReady{false, false}
{
	deviceID = 0;
	subsystemStarted = false;
	halfSize = 0;
	playHalf = 0;
	playOffset = 0;
	bufferEndProc = nullptr;
	bufferEndCookie = nullptr;
}

AudioOutput::~AudioOutput()
{
	Close();
}

bool AudioOutput::Open(const void *half0, const void *half1, uint32 size, AudioBufferEndProc *proc, void *cookie)
{
	Close();

	if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
	{
		return (false);
	}

	subsystemStarted = true;
	halfData[0] = static_cast<const uint8 *>(half0);
	halfData[1] = static_cast<const uint8 *>(half1);
	halfSize = size;
	halfReady[0] = false;
	halfReady[1] = false;
	playHalf = 0;
	playOffset = 0;
	bufferEndProc = proc;
	bufferEndCookie = cookie;

	SDL_AudioSpec desired;
	SDL_zero(desired);
	desired.freq = kAudioOutputRate;
	desired.format = AUDIO_S16LSB;
	desired.channels = kAudioOutputChannels;
	desired.samples = kAudioOutputDeviceFrames;
	desired.callback = &AudioCallback;
	desired.userdata = this;

	SDL_AudioSpec obtained;
	deviceID = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
	if (deviceID == 0)
	{
		Close();
		return (false);
	}

	return (true);
}

void AudioOutput::Close(void)
{
	if (deviceID != 0)
	{
		SDL_CloseAudioDevice(deviceID);
		deviceID = 0;
	}

	if (subsystemStarted)
	{
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		subsystemStarted = false;
	}

	halfReady[0] = false;
	halfReady[1] = false;
}

void AudioOutput::SubmitHalf(int32 half)
{
	halfReady[half & 1].store(true, std::memory_order_release);
}

void AudioOutput::Start(void)
{
	if (deviceID != 0)
	{
		SDL_PauseAudioDevice(deviceID, 0);
	}
}

void AudioOutput::Stop(void)
{
	if (deviceID != 0)
	{
		SDL_PauseAudioDevice(deviceID, 1);
	}
}

void AudioOutput::AudioCallback(void *cookie, uint8 *stream, int len)
{
	AudioOutput *output = static_cast<AudioOutput *>(cookie);
	uint32 remaining = (len > 0) ? uint32(len) : 0;
	while (remaining != 0)
	{
		int32 half = output->playHalf;
		if (!output->halfReady[half].load(std::memory_order_acquire))
		{
			// The mixer is late: play silence and pick the half up where it left off once it arrives.
			memset(stream, 0, remaining);
			return;
		}

		uint32 count = output->halfSize - output->playOffset;
		if (count > remaining)
		{
			count = remaining;
		}

		memcpy(stream, output->halfData[half] + output->playOffset, count);
		stream += count;
		remaining -= count;
		output->playOffset += count;

		if (output->playOffset >= output->halfSize)
		{
			output->playOffset = 0;
			output->playHalf = half ^ 1;
			output->halfReady[half].store(false, std::memory_order_release);
			(*output->bufferEndProc)(half, output->bufferEndCookie);
		}
	}
}

AudioCapture::AudioCapture()
{
	deviceID = 0;
	subsystemStarted = false;
	captureProc = nullptr;
	captureCookie = nullptr;
	stagedSize = 0;
}

AudioCapture::~AudioCapture()
{
	Close();
}

bool AudioCapture::Open(AudioCaptureProc *proc, void *cookie)
{
	Close();

	if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
	{
		return (false);
	}

	subsystemStarted = true;
	captureProc = proc;
	captureCookie = cookie;
	stagedSize = 0;

	SDL_AudioSpec desired;
	SDL_zero(desired);
	desired.freq = kAudioCaptureRate;
	desired.format = AUDIO_S16LSB;
	desired.channels = 1;
	desired.samples = kAudioCaptureHalfSamples;
	desired.callback = &CaptureCallback;
	desired.userdata = this;

	SDL_AudioSpec obtained;
	deviceID = SDL_OpenAudioDevice(nullptr, 1, &desired, &obtained, 0);
	if (deviceID == 0)
	{
		Close();
		return (false);
	}

	return (true);
}

void AudioCapture::Close(void)
{
	if (deviceID != 0)
	{
		SDL_CloseAudioDevice(deviceID);
		deviceID = 0;
	}

	if (subsystemStarted)
	{
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		subsystemStarted = false;
	}

	stagedSize = 0;
}

void AudioCapture::Start(void)
{
	if (deviceID != 0)
	{
		SDL_PauseAudioDevice(deviceID, 0);
	}
}

void AudioCapture::Stop(void)
{
	if (deviceID != 0)
	{
		SDL_PauseAudioDevice(deviceID, 1);
	}
}

void AudioCapture::Deliver(const void *data, uint32 size)
{
	// The device need not deliver whole halves: portions are staged until one is complete.
	const uint8 *bytes = static_cast<const uint8 *>(data);
	while (size != 0)
	{
		uint32 count = kAudioCaptureHalfBytes - stagedSize;
		count = (count < size) ? count : size;
		memcpy(stagedBytes + stagedSize, bytes, count);
		bytes += count;
		size -= count;
		stagedSize += count;
		if (stagedSize < kAudioCaptureHalfBytes)
		{
			break;
		}

		stagedSize = 0;
		int16 half[kAudioCaptureHalfSamples];
		for (int32 i = 0; i < kAudioCaptureHalfSamples; i++)
		{
			half[i] = int16(stagedBytes[i * 2] | (stagedBytes[i * 2 + 1] << 8));
		}

		if (captureProc)
		{
			(*captureProc)(half, captureCookie);
		}
	}
}

void AudioCapture::CaptureCallback(void *cookie, uint8 *stream, int len)
{
	if (len > 0)
	{
		static_cast<AudioCapture *>(cookie)->Deliver(stream, uint32(len));
	}
}
