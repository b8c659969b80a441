#pragma once

#include <atomic>

#include "core/Manager.h"
#include "devices/SoundMgr.h"
#include "platform/PlatformAudio.h"

namespace Kz
{
	class VoiceChatMessage;

	enum : EngineResult
	{
		kAudioCaptureNoDevice		= MakeResult('AC', 1)
	};

	enum
	{
		kVoiceHalfSamples			= Platform::kAudioCaptureHalfSamples,
		kVoiceSampleRate			= Platform::kAudioCaptureRate,
		kVoiceBlockSamples			= 16,
		kVoiceMaxBlockBytes			= kVoiceBlockSamples + 1,
		kVoiceRingSamples			= 4096,
		kVoiceHistoryCount			= 64
	};

	// Receives the voice of one remote player: decodes its messages into a ring of 4096 samples that a
	// streamed sound plays at 8000 Hz. The message layer writes the ring on the main thread under the mixer
	// lock; the streaming thread reads it under the same lock.
	class ChatStreamer : public SoundStreamer, public MainMemory
	{
		private:

			bool		startedFlag;
			uint32		basePosition;			// sample position of ring index 0
			uint32		highestPosition;
			uint32		readPosition;

			int16 *GetRing(void) const
			{
				return (reinterpret_cast<int16 *>(GetWorkArea()));
			}

		public:

			ChatStreamer();
			~ChatStreamer();

			uint32 GetReadPosition(void) const
			{
				return (readPosition);
			}

			uint32 GetHighestPosition(void) const
			{
				return (highestPosition);
			}

			void AddVoiceMessage(const VoiceChatMessage *message);

			EngineResult StartStream(void) override;

			// Always a stream buffer of 1024 samples; the stream never ends. A stream that has heard nothing for
			// more than 16383 samples starves until the next message.
			bool FillBuffer(uint32 byteCount, void *destination, int32 *frames) override;
	};

	// Records the voice-capture device in halves of 1024 samples and sends the voiced halves to the server.
	class AudioCaptureMgr : public Manager<AudioCaptureMgr>
	{
		public:

			// Called on the main thread for every captured half, voiced or not.
			typedef void CaptureProc(uint32 position, const int16 *samples, int32 count, void *cookie);

		private:

			enum
			{
				kCaptureRunning		= 1 << 0,
				kCapturePaused		= 1 << 1
			};

			struct HistoryEntry
			{
				int32		time;
				int32		byteCount;
			};

			Platform::AudioCapture		audioCapture;
			uint32						captureFlags;

			// A half belongs to the capture thread while its ready flag is clear and to the main thread while
			// it is set.
			std::atomic<bool>			halfReady[2];
			bool						halfVoice[2];
			int32						deviceHalf;				// the half the next capture fills
			int32						sendHalf;
			uint32						capturePosition;
			int16						sampleBlock[2][kVoiceHalfSamples];

			CaptureProc					*captureProc;
			void						*captureCookie;

			int32						accumulatedTime;
			int32						historyIndex;
			HistoryEntry				history[kVoiceHistoryCount];

			static void CaptureHalf(const int16 *samples, void *cookie);

			void ClearCaptureState(void);
			void SendVoice(const int16 *samples);

		public:

			AudioCaptureMgr();
			~AudioCaptureMgr();

			// Never fails: without a capture device voice chat only receives.
			EngineResult Construct(void);
			void Destruct(void);

			bool HasDevice(void) const
			{
				return (audioCapture.IsOpen());
			}

			bool Running(void) const
			{
				return ((captureFlags & kCaptureRunning) != 0);
			}

			bool Paused(void) const
			{
				return ((captureFlags & kCapturePaused) != 0);
			}

			// The platform device, where its samples enter.
			Platform::AudioCapture *GetAudioCapture(void)
			{
				return (&audioCapture);
			}

			uint32 GetCapturePosition(void) const
			{
				return (capturePosition);
			}

			void SetCaptureProc(CaptureProc *proc, void *cookie)
			{
				captureProc = proc;
				captureCookie = cookie;
			}

			// ('AC', 1) without a device.
			EngineResult StartAudioCapture(bool paused = false);
			void StopAudioCapture(void);
			void PauseAudioCapture(void);
			void ResumeAudioCapture(void);

			// Bytes of voice received per second over the last 64 frames.
			int32 GetChatReceiveRate(void) const;

			// Counts received voice into the current frame's history entry.
			void AddReceivedBytes(int32 count)
			{
				history[historyIndex].byteCount += count;
			}

			void AudioCaptureTask(void);
	};

	KZ_DECLARE_MANAGER(AudioCaptureMgr)

	KZ_EXPORT extern AudioCaptureMgr *TheAudioCaptureMgr;
}
