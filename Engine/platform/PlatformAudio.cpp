#include "platform/PlatformAudio.h"

#include <SDL.h>
#include <string.h>

#include <chrono>
#include <thread>

using namespace Kz;
using namespace Kz::Platform;

namespace
{
	// Starts the audio subsystem and opens the default device of the kind (output or capture), paused, with
	// 16-bit samples and the callback. False when either fails; what did start is for CloseAudioDevice.
	bool OpenAudioDevice(int capture, int32 rate, int32 channels, int32 samples, SDL_AudioCallback callback, void *cookie, uint32 *deviceID, bool *subsystemStarted)
	{
		if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
		{
			return (false);
		}

		*subsystemStarted = true;

		SDL_AudioSpec desired;
		SDL_zero(desired);
		desired.freq = rate;
		desired.format = AUDIO_S16LSB;
		desired.channels = uint8(channels);
		desired.samples = uint16(samples);
		desired.callback = callback;
		desired.userdata = cookie;

		SDL_AudioSpec obtained;
		*deviceID = SDL_OpenAudioDevice(nullptr, capture, &desired, &obtained, 0);
		return (*deviceID != 0);
	}

	void CloseAudioDevice(uint32 *deviceID, bool *subsystemStarted)
	{
		if (*deviceID != 0)
		{
			SDL_CloseAudioDevice(*deviceID);
			*deviceID = 0;
		}

		if (*subsystemStarted)
		{
			SDL_QuitSubSystem(SDL_INIT_AUDIO);
			*subsystemStarted = false;
		}
	}

	void PauseAudioDevice(uint32 deviceID, int pause)
	{
		if (deviceID != 0)
		{
			SDL_PauseAudioDevice(deviceID, pause);
		}
	}
}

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
	framesRunning = false;
}

AudioOutput::~AudioOutput()
{
	Close();
}

bool AudioOutput::Open(const void *half0, const void *half1, uint32 size, AudioBufferEndProc *proc, void *cookie)
{
	Close();

	halfData[0] = static_cast<const uint8 *>(half0);
	halfData[1] = static_cast<const uint8 *>(half1);
	halfSize = size;
	halfReady[0] = false;
	halfReady[1] = false;
	playHalf = 0;
	playOffset = 0;
	bufferEndProc = proc;
	bufferEndCookie = cookie;

	if (followsFrames)
	{
		frameOutput = this;
		return (true);
	}

	if (!OpenAudioDevice(0, kAudioOutputRate, kAudioOutputChannels, kAudioOutputDeviceFrames, &AudioCallback, this, &deviceID, &subsystemStarted))
	{
		Close();
		return (false);
	}

	return (true);
}

void AudioOutput::Close(void)
{
	if (frameOutput == this)
	{
		frameOutput = nullptr;
	}

	framesRunning = false;
	CloseAudioDevice(&deviceID, &subsystemStarted);
	halfReady[0] = false;
	halfReady[1] = false;
}

void AudioOutput::SubmitHalf(int32 half)
{
	halfReady[half & 1].store(true, std::memory_order_release);
}

void AudioOutput::Start(void)
{
	framesRunning = true;
	PauseAudioDevice(deviceID, 0);
}

void AudioOutput::Stop(void)
{
	framesRunning = false;
	PauseAudioDevice(deviceID, 1);
}

namespace
{
	// Waits for the mixer's thread to hand a half over; false after a long time, when it is stuck.
	bool AwaitHalf(const std::atomic<bool>& ready)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!ready.load(std::memory_order_acquire))
		{
			if (std::chrono::steady_clock::now() > end)
			{
				return (false);
			}

			std::this_thread::yield();
		}

		return (true);
	}
}

void AudioOutput::AudioCallback(void *cookie, uint8 *stream, int len)
{
	static_cast<AudioOutput *>(cookie)->Play(stream, (len > 0) ? uint32(len) : 0, false);
}

void AudioOutput::PlayFrames(uint32 count, AudioTapProc *tap, void *cookie)
{
	AudioOutput *output = frameOutput;
	if ((!output) || (!output->framesRunning))
	{
		return;
	}

	int16 buffer[kAudioOutputDeviceFrames * kAudioOutputChannels];
	while (count != 0)
	{
		uint32 frames = (count < kAudioOutputDeviceFrames) ? count : uint32(kAudioOutputDeviceFrames);
		output->Play(reinterpret_cast<uint8 *>(buffer), frames * 4, true);
		if (tap)
		{
			(*tap)(buffer, frames, cookie);
		}

		count -= frames;
	}
}

void AudioOutput::Play(uint8 *stream, uint32 size, bool wait)
{
	uint32 remaining = size;
	while (remaining != 0)
	{
		int32 half = playHalf;
		if ((!halfReady[half].load(std::memory_order_acquire)) && ((!wait) || (!AwaitHalf(halfReady[half]))))
		{
			// The mixer is late: play silence and pick the half up where it left off once it arrives.
			memset(stream, 0, remaining);
			return;
		}

		uint32 count = halfSize - playOffset;
		if (count > remaining)
		{
			count = remaining;
		}

		memcpy(stream, halfData[half] + playOffset, count);
		stream += count;
		remaining -= count;
		playOffset += count;

		if (playOffset >= halfSize)
		{
			playOffset = 0;
			playHalf = half ^ 1;
			halfReady[half].store(false, std::memory_order_release);
			(*bufferEndProc)(half, bufferEndCookie);
			if (wait)
			{
				// The half is mixed again now rather than at some moment of the mixer's thread, so that the
				// sounds' changes of the next frames reach it in the same order on any machine.
				AwaitHalf(halfReady[half]);
			}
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

	captureProc = proc;
	captureCookie = cookie;
	stagedSize = 0;

	if (!OpenAudioDevice(1, kAudioCaptureRate, 1, kAudioCaptureHalfSamples, &CaptureCallback, this, &deviceID, &subsystemStarted))
	{
		Close();
		return (false);
	}

	return (true);
}

void AudioCapture::Close(void)
{
	CloseAudioDevice(&deviceID, &subsystemStarted);
	stagedSize = 0;
}

void AudioCapture::Start(void)
{
	PauseAudioDevice(deviceID, 0);
}

void AudioCapture::Stop(void)
{
	PauseAudioDevice(deviceID, 1);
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
