#pragma once

#include <atomic>

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		enum
		{
			kAudioOutputRate			= 44100,
			kAudioOutputChannels		= 2,
			kAudioOutputDeviceFrames	= 1024
		};

		// Called on the audio device's thread when a submitted half has been played out; it must only signal.
		typedef void AudioBufferEndProc(int32 half, void *cookie);

		// Receives what an output paced by frames has just played: interleaved stereo frames.
		typedef void AudioTapProc(const int16 *samples, uint32 frameCount, void *cookie);

		// A 16-bit stereo output at 44100 Hz fed from two halves that the owner fills and submits alternately.
		// The device plays the halves in turn; a half that has not been submitted again when its turn comes gives
		// silence, and playback resumes with it once it arrives.
		class AudioOutput
		{
			private:

				uint32							deviceID;
				bool							subsystemStarted;

				const uint8						*halfData[2];
				uint32							halfSize;
				std::atomic<bool>				halfReady[2];

				// Touched only by the device thread once the device runs.
				int32							playHalf;
				uint32							playOffset;

				AudioBufferEndProc				*bufferEndProc;
				void							*bufferEndCookie;

				bool							framesRunning;
				static inline AudioOutput		*frameOutput = nullptr;

				void Play(uint8 *stream, uint32 size, bool wait);
				static void AudioCallback(void *cookie, uint8 *stream, int len);

			public:

				// Set before Open, by a test that runs the program by its own clock: no device is opened and the
				// halves are played only by PlayFrames, each half mixed before the call returns, so what is heard
				// and when a sound ends follow the frames, whatever the machine's load.
				static inline bool followsFrames = false;

				AudioOutput();
				~AudioOutput();

				AudioOutput(const AudioOutput&) = delete;
				AudioOutput& operator =(const AudioOutput&) = delete;

				// Opens the device paused. The two halves (each size bytes, a multiple of 4) stay owned by the
				// caller and must outlive Close. False when no output device can be opened.
				bool Open(const void *half0, const void *half1, uint32 size, AudioBufferEndProc *proc, void *cookie);
				void Close(void);

				// Hands a filled half to the device; it is played in its turn.
				void SubmitHalf(int32 half);

				void Start(void);
				void Stop(void);

				// Plays the given number of frames of the output opened while followsFrames was set, handing them
				// to the tap when there is one. Nothing happens without such an output or while it is stopped.
				static void PlayFrames(uint32 count, AudioTapProc *tap = nullptr, void *cookie = nullptr);
		};

		enum
		{
			kAudioCaptureRate			= 8000,
			kAudioCaptureHalfSamples	= 1024,
			kAudioCaptureHalfBytes		= kAudioCaptureHalfSamples * 2
		};

		// Called on the capture device's thread with one half of 1024 16-bit mono samples at 8000 Hz.
		typedef void AudioCaptureProc(const int16 *samples, void *cookie);

		// The voice-capture device: 16-bit mono at 8000 Hz, handed over in halves of 1024 samples whatever
		// portions the device delivers.
		class AudioCapture
		{
			private:

				uint32							deviceID;
				bool							subsystemStarted;

				AudioCaptureProc				*captureProc;
				void							*captureCookie;

				// Touched only by the device thread (or by Deliver) once the device is open.
				uint32							stagedSize;
				uint8							stagedBytes[kAudioCaptureHalfBytes];

				static void CaptureCallback(void *cookie, uint8 *stream, int len);

			public:

				AudioCapture();
				~AudioCapture();

				AudioCapture(const AudioCapture&) = delete;
				AudioCapture& operator =(const AudioCapture&) = delete;

				// Opens the default capture device paused; false when there is none.
				bool Open(AudioCaptureProc *proc, void *cookie);
				void Close(void);

				bool IsOpen(void) const
				{
					return (deviceID != 0);
				}

				void Start(void);
				void Stop(void);

				// The path the device's samples take (little-endian 16-bit bytes, any amount). The device thread
				// calls it; so may a test that feeds known samples into a capture that is open but stopped.
				void Deliver(const void *data, uint32 size);
		};
	}
}
