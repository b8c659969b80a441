/*
 * Carries voice chat both ways, as 16-sample blocks that are cosine-transformed, quantised to
 * bytes and trimmed. On capture, the device thread fills two halves in turn and hands each over
 * through an atomic flag; AudioCaptureTask takes at most one per call, sends it if it is voice and
 * gives it back. On reception, messages are decoded into a ring at their sample position, which
 * the streaming thread plays and clears under the mixer lock. Received byte counts go into the
 * history entry that AudioCaptureTask last opened, which yields the receive rate.
 */
#include "devices/AudioCaptureMgr.h"
#include "core/TimeMgr.h"
#include "devices/MessageMgr.h"

#include <cmath>

KZ_DEFINE_MANAGER(AudioCaptureMgr, TheAudioCaptureMgr)

using namespace Kz;

namespace
{
	// A half is voice when its peak-to-peak level exceeds this.
	constexpr int32 kVoiceThreshold = 2048;

	// A captured half travels as four messages of 14 blocks and one of 8.
	constexpr int32 kVoiceMessageBlocks = 14;

	constexpr int32 kStreamSamples = 1024;
	constexpr int32 kStarvedDistance = 16383;

	// The larger coefficients carry less weight, so they are coded more coarsely.
	constexpr int32 kEncoderShift[kVoiceBlockSamples] = {10, 20, 20, 20, 21, 21, 21, 21, 22, 22, 23, 23, 24, 24, 24, 24};

	// The 16-point cosine transform scaled by 1448.1547, truncated toward zero: T[n][k].
	struct TransformTable
	{
		int16	value[kVoiceBlockSamples][kVoiceBlockSamples];

		TransformTable()
		{
			const double pi = 3.14159265358979323846;
			for (int32 n = 0; n < kVoiceBlockSamples; n++)
			{
				for (int32 k = 0; k < kVoiceBlockSamples; k++)
				{
					value[n][k] = int16(1448.1547 * cos(pi * double(2 * n + 1) * double(k) / 32.0));
				}
			}
		}
	};

	// The table is built on the first call and shared by encoder and decoder, which must use the
	// same values to invert each other.
	const TransformTable& GetTransformTable(void)
	{
		static const TransformTable table;
		return (table);
	}

	int32 ClampByte(int32 value)
	{
		return ((value < -128) ? -128 : ((value > 127) ? 127 : value));
	}

	int16 ClampSample(int32 value)
	{
		return (int16((value < -32768) ? -32768 : ((value > 32767) ? 32767 : value)));
	}

	// One block of 16 samples: its count byte, the DC term and the coefficients up to the last one that
	// matters. Returns the bytes written.
	int32 EncodeBlock(const int16 *x, uint8 *output)
	{
		const TransformTable& table = GetTransformTable();
		int32 value[kVoiceBlockSamples];

		int32 sum = 0;
		for (int32 n = 0; n < kVoiceBlockSamples; n++)
		{
			sum += x[n];
		}

		// The DC term is the block's mean in steps of 64, so it clips for means beyond about 8128.
		// Sixteen samples of 1000 sum to 16000, which gives 15 and decodes to 15 * 1024 >> 4 =
		// 960.
		value[0] = ClampByte(sum >> 10);
		for (int32 k = 1; k < kVoiceBlockSamples; k++)
		{
			int32 c = 0;
			for (int32 n = 0; n < kVoiceBlockSamples; n++)
			{
				c += int32(x[n]) * table.value[n][k];
			}

			value[k] = ClampByte(c >> kEncoderShift[k]);
		}

		// Trailing values of -1, 0 and 1 are not worth sending.
		int32 count = 1;
		// Scans down from the highest coefficient. If the last one outside -1 to 1 is at k = 5,
		// the count is 6 and the block takes 7 bytes; if there is none, only the DC term is sent.
		for (int32 k = kVoiceBlockSamples - 1; k > 0; k--)
		{
			if ((value[k] > 1) || (value[k] < -1))
			{
				count = k + 1;
				break;
			}
		}

		output[0] = uint8(count);
		for (int32 k = 0; k < count; k++)
		{
			output[k + 1] = uint8(int8(value[k]));
		}

		return (count + 1);
	}
}

void VoiceChatMessage::Encode(int32 blocks, uint32 position, const int16 *samples)
{
	Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	SetPlayerKey((player) ? player->GetPlayerKey() : 0);
	samplePosition = position;

	blocks = (blocks < 1) ? 1 : ((blocks > kMaxVoiceBlockCount) ? kMaxVoiceBlockCount : blocks);
	blockCount = blocks;

	int32 size = 0;
	for (int32 b = 0; b < blocks; b++)
	{
		// Blocks vary in length, so the running size is also the offset where the next block
		// begins.
		size += EncodeBlock(samples + b * kVoiceBlockSamples, voiceData + size);
	}

	dataSize = size;
}

// Writes 16 samples per block from the given ring index, wrapping at the ring's end, and returns
// the bytes consumed. The ring must hold kVoiceRingSamples samples, a power of two for the mask to
// work.
int32 VoiceChatMessage::Decode(int16 *ring, int32 start) const
{
	const TransformTable& table = GetTransformTable();

	// Decompress has checked that the blocks fill the data exactly.
	int32 position = 0;
	int32 sampleIndex = start;
	for (int32 b = 0; b < blockCount; b++)
	{
		int32 count = voiceData[position];
		const int8 *value = reinterpret_cast<const int8 *>(voiceData + position + 1);
		for (int32 n = 0; n < kVoiceBlockSamples; n++)
		{
			int32 v = int32(value[0]) * 1024;
			for (int32 k = 1; k < count; k++)
			{
				// The shift restores what the encoder dropped beyond 20 bits: k = 14 was shifted
				// down by 24, so it goes up by 4. The final shift by 4 removes the rest of the
				// transform's scale.
				v += (int32(value[k]) << (kEncoderShift[k] - 20)) * table.value[n][k];
			}

			ring[sampleIndex & (kVoiceRingSamples - 1)] = ClampSample(v >> 4);
			sampleIndex++;
		}

		position += count + 1;
	}

	return (position);
}

ChatStreamer::ChatStreamer()
{
	startedFlag = false;
	basePosition = 0;
	highestPosition = 0;
	readPosition = 0;
	// Sizes are in bytes, two per sample.
	AllocateStreamMemory(kVoiceRingSamples * 2, kStreamSamples * 2);
	SetStreamFormat(1, kVoiceSampleRate);
}

ChatStreamer::~ChatStreamer()
{
}

EngineResult ChatStreamer::StartStream(void)
{
	int16 *ring = GetRing();
	if (!ring)
	{
		return (kSoundNoSlot);
	}

	startedFlag = false;
	basePosition = 0;
	highestPosition = 0;
	readPosition = 0;
	MemoryMgr::ClearMemory(ring, kVoiceRingSamples * 2);

	// Nothing plays before the first phrase arrives.
	SetStreamerFlags(GetStreamerFlags() | kSoundStreamerStarved);
	SetStreamFormat(1, kVoiceSampleRate);
	return (kEngineOkay);
}

void ChatStreamer::AddVoiceMessage(const VoiceChatMessage *message)
{
	int16 *ring = GetRing();
	if (!ring)
	{
		return;
	}

	uint32 position = message->GetSamplePosition();
	int32 blocks = message->GetBlockCount();
	int32 bytes = 0;
	{
		// The lock keeps the positions, the ring and the starved flag consistent for FillBuffer on
		// the streaming thread.
		MixerLock lock;
		if (!startedFlag)
		{
			startedFlag = true;
			basePosition = position;
			highestPosition = position;
			readPosition = position;
			// The first message defines ring index 0, so later positions are taken relative to it.
			bytes = message->Decode(ring, 0);
		}
		else if (position - readPosition < uint32((192 - blocks) * kVoiceBlockSamples))
		{
			// The unsigned difference in the test turns a position behind the reader into a huge
			// number, which fails. A 14-block message passes if it starts less than 178 * 16 =
			// 2848 samples ahead, so it ends within 3072 of the ring's 4096 samples and cannot
			// wrap onto the reader.
			bytes = message->Decode(ring, int32(position - basePosition));
		}
		else
		{
			// Too far ahead, or older than what already played: the stream jumps to the phrase.
			basePosition += position - readPosition;
			// The base has moved by the same distance, computed from the old read position, so the
			// reader's ring index does not change. With base 0, read 1000 and a message at 9000,
			// the base becomes 8000 and the index stays 1000.
			readPosition = position;
			bytes = message->Decode(ring, int32(readPosition - basePosition));
		}

		// The signed difference keeps the comparison right when positions wrap around 32 bits.
		if (int32(position - highestPosition) > 0)
		{
			highestPosition = position;
		}

		SetStreamerFlags(GetStreamerFlags() & ~kSoundStreamerStarved);
	}

	if (TheAudioCaptureMgr)
	{
		TheAudioCaptureMgr->AddReceivedBytes(bytes);
	}
}

bool ChatStreamer::FillBuffer(uint32 byteCount, void *destination, int32 *frames)
{
	int16 *ring = GetRing();
	int32 count = int32(byteCount / 2);
	count = (count < kStreamSamples) ? count : kStreamSamples;

	int16 *output = static_cast<int16 *>(destination);
	uint32 index = readPosition - basePosition;
	for (int32 i = 0; i < count; i++)
	{
		// What played is cleared, so a phrase lost on the way leaves silence.
		int16 *sample = &ring[(index + uint32(i)) & (kVoiceRingSamples - 1)];
		output[i] = *sample;
		*sample = 0;
	}

	readPosition += uint32(count);
	// The reader runs on through silence after the last phrase. The distance is measured from the
	// start of the newest message, not its end.
	if (int32(readPosition - highestPosition) > kStarvedDistance)
	{
		SetStreamerFlags(GetStreamerFlags() | kSoundStreamerStarved);
	}

	*frames = count;
	return (true);
}

AudioCaptureMgr::AudioCaptureMgr() : halfReady{false, false}
{
	captureFlags = 0;
	captureProc = nullptr;
	captureCookie = nullptr;
	ClearCaptureState();
}

AudioCaptureMgr::~AudioCaptureMgr()
{
}

// Called while the device is not open, so the capture thread cannot be using the halves.
void AudioCaptureMgr::ClearCaptureState(void)
{
	halfReady[0] = false;
	halfReady[1] = false;
	halfVoice[0] = false;
	halfVoice[1] = false;
	deviceHalf = 0;
	sendHalf = 0;
	capturePosition = 0;
	accumulatedTime = 0;
	historyIndex = 0;
	for (HistoryEntry& entry : history)
	{
		entry = HistoryEntry{0, 0};
	}
}

EngineResult AudioCaptureMgr::Construct(void)
{
	captureFlags = 0;
	ClearCaptureState();

	// Without a device voice chat only receives.
	audioCapture.Open(&CaptureHalf, this);
	return (kEngineOkay);
}

// Capture stops before the device closes, and the callback is dropped last.
void AudioCaptureMgr::Destruct(void)
{
	StopAudioCapture();
	audioCapture.Close();
	captureProc = nullptr;
	captureCookie = nullptr;
}

// Starting again while running changes nothing, not even the pause state. A paused start leaves
// the device idle until ResumeAudioCapture.
EngineResult AudioCaptureMgr::StartAudioCapture(bool paused)
{
	if (!audioCapture.IsOpen())
	{
		return (kAudioCaptureNoDevice);
	}

	if (captureFlags & kCaptureRunning)
	{
		return (kEngineOkay);
	}

	capturePosition = 0;
	captureFlags = (paused) ? kCaptureRunning | kCapturePaused : kCaptureRunning;
	if (!paused)
	{
		audioCapture.Start();
	}

	return (kEngineOkay);
}

void AudioCaptureMgr::StopAudioCapture(void)
{
	if (!(captureFlags & kCaptureRunning))
	{
		return;
	}

	// Once the device is stopped its thread no longer touches the halves.
	captureFlags = 0;
	audioCapture.Stop();
	// Discards halves not yet sent and sets both sides back to half 0, so the next start begins in
	// step.
	halfReady[0] = false;
	halfReady[1] = false;
	deviceHalf = 0;
	sendHalf = 0;
}

// The halves and their order are kept, so a half already captured is still sent and resuming
// continues the alternation.
void AudioCaptureMgr::PauseAudioCapture(void)
{
	if ((captureFlags & (kCaptureRunning | kCapturePaused)) == kCaptureRunning)
	{
		captureFlags |= kCapturePaused;
		audioCapture.Stop();
	}
}

void AudioCaptureMgr::ResumeAudioCapture(void)
{
	if (captureFlags & kCapturePaused)
	{
		captureFlags &= ~kCapturePaused;
		audioCapture.Start();
	}
}

// Runs on the capture thread and expects kVoiceHalfSamples samples.
void AudioCaptureMgr::CaptureHalf(const int16 *samples, void *cookie)
{
	AudioCaptureMgr *manager = static_cast<AudioCaptureMgr *>(cookie);
	int32 half = manager->deviceHalf;
	// The index moves on even when the half is dropped below, so AudioCaptureTask cannot rely on
	// strict alternation.
	manager->deviceHalf = half ^ 1;

	// A half the main thread has not taken yet is dropped.
	if (manager->halfReady[half].load(std::memory_order_acquire))
	{
		return;
	}

	int16 *block = manager->sampleBlock[half];
	int32 minimum = 32767;
	int32 maximum = -32768;
	for (int32 i = 0; i < kVoiceHalfSamples; i++)
	{
		int32 s = samples[i];
		block[i] = int16(s);
		minimum = (s < minimum) ? s : minimum;
		maximum = (s > maximum) ? s : maximum;
	}

	// Peak-to-peak ignores a constant offset: samples from 500 to 2548 span exactly 2048 and are
	// not voice.
	manager->halfVoice[half] = (maximum - minimum > kVoiceThreshold);
	// Must come last: the release store publishes the samples and the voice flag to the main
	// thread.
	manager->halfReady[half].store(true, std::memory_order_release);
}

void AudioCaptureMgr::SendVoice(const int16 *samples)
{
	if (!TheMessageMgr)
	{
		return;
	}

	for (int32 offset = 0; offset < kVoiceHalfSamples; offset += kVoiceMessageBlocks * kVoiceBlockSamples)
	{
		int32 blocks = (kVoiceHalfSamples - offset) / kVoiceBlockSamples;
		blocks = (blocks < kVoiceMessageBlocks) ? blocks : kVoiceMessageBlocks;

		VoiceChatMessage message;
		// Offsets run 0, 224, 448, 672 and 896. Each message carries its own position, so the
		// receiver can place it even if an earlier one was lost.
		message.Encode(blocks, capturePosition + uint32(offset), samples + offset);
		TheMessageMgr->SendMessage(kPlayerServer, message);
	}
}

void AudioCaptureMgr::AudioCaptureTask(void)
{
	int32 half = sendHalf;
	if (!halfReady[half].load(std::memory_order_acquire))
	{
		// After a drop the expected half may be empty while the other is full, so that one is
		// tried too.
		half ^= 1;
	}

	if (halfReady[half].load(std::memory_order_acquire))
	{
		const int16 *samples = sampleBlock[half];
		if (halfVoice[half])
		{
			SendVoice(samples);
		}

		if (captureProc)
		{
			(*captureProc)(capturePosition, samples, kVoiceHalfSamples, captureCookie);
		}

		// Only after sending and the callback are done with the samples, because the capture
		// thread may overwrite them from here on.
		halfReady[half].store(false, std::memory_order_release);
		sendHalf = half ^ 1;
		// Unvoiced halves advance the position too, so pauses in speech keep their length at the
		// receiver.
		capturePosition += kVoiceHalfSamples;
	}

	int32 dt = (TheTimeMgr) ? TheTimeMgr->GetSystemDeltaTime() : 0;
	historyIndex = (historyIndex + 1) & (kVoiceHistoryCount - 1);
	accumulatedTime += dt;
	// Overwrites the oldest entry with a zero count, to which AddReceivedBytes adds until the next
	// call.
	history[historyIndex] = HistoryEntry{accumulatedTime, 0};
}

int32 AudioCaptureMgr::GetChatReceiveRate(void) const
{
	const HistoryEntry& newest = history[historyIndex];
	// In the circular history the slot after the newest is the oldest.
	const HistoryEntry& oldest = history[(historyIndex + 1) & (kVoiceHistoryCount - 1)];
	int32 span = newest.time - oldest.time;
	if (span <= 0)
	{
		return (0);
	}

	int64 bytes = 0;
	for (const HistoryEntry& entry : history)
	{
		bytes += entry.byteCount;
	}

	// The 64-bit sum keeps the product from overflowing: 1260 bytes over a span of 1050 give 1200.
	return (int32(bytes * 1000 / span));
}
