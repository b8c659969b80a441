/*
 * Plays sounds and streams through a software mixer, with panning, Doppler pitch, low-pass
 * filtering and room reverb. The game side computes target gains, pitch and tap tables in
 * SoundTask; the mixer thread ramps toward them block by block in MixBlock; the streaming thread
 * refills stream buffers that the mixer has emptied. Sounds reach the two threads through the
 * mixer slots, which both walk under mixerMutex. State changes are handed back and forth: the
 * mixer marks a sound finished or stopped, and SoundTask then frees its slot and runs callbacks.
 * Voices add into a ring of blocks, rooms add their echoes, and the limiter writes the device's
 * samples.
 */
#include "devices/SoundMgr.h"
#include "core/Engine.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "world/Node.h"

#include <math.h>

KZ_DEFINE_MANAGER(SoundMgr, TheSoundMgr)

using namespace Kz;

namespace
{
	constexpr int32 kMixBufferFloats = kSoundMixBufferFrames * 2;
	constexpr int32 kRoomBufferFloats = kSoundRoomLineCount * kMixBufferFloats;
	constexpr machine_size kFloatBufferBytes = (kMixBufferFloats + kSoundRoomSlotCount * kRoomBufferFloats) * sizeof(float);
	static_assert(kFloatBufferBytes == 2752512);

	// 4689 frames at 44.1 frames per millisecond. SetReverbDecayTime measures a decay in passes
	// through this comb, so it has to follow the last entry of kCombDelay.
	constexpr float kLongestCombMilliseconds = 106.32653F;		// 4689 frames
	constexpr int32 kCombDelay[4] = {1641, 2954, 3985, 4689};
	// Spread of the reflections: UpdateReverb multiplies these by a base length taken from the
	// room's diagonal, so that the taps do not arrive together.
	constexpr float kTapDistance[kSoundTapCount] = {1.0F, 0.65F, 0.83F, 1.23F, 1.57F, 1.89F};

	// min(1, numerator / distance), without a division by zero: a source at the distance 0 is at full gain.
	float GainOverDistance(float numerator, float distance)
	{
		if (distance > 0.0F)
		{
			// A numerator of 2 gives 0.25 at the distance 8, and is capped at 1 for distances
			// below 2.
			float g = numerator / distance;
			return ((g < 1.0F) ? g : 1.0F);
		}

		// A distance below 0 ends here too, which the scale and offset of an emission point can
		// produce. A range of 0 stays silent even at the listener.
		return ((numerator > 0.0F) ? 1.0F : 0.0F);
	}

	// Splits gain g between the channels by the sideways part n of the direction to the source (-1 left,
	// 1 right): the far channel falls to 0 for a source straight to one side.
	void PanGain(float g, float n, float *left, float *right)
	{
		// With g = 0.8 and n = 0.5 the right channel gets 0.8 and the left 0.4; with n = 0 both
		// get the full 0.8.
		if (n > 0.0F)
		{
			*right = g;
			*left = g * (1.0F - n);
		}
		else
		{
			*left = g;
			*right = g * (1.0F + n);
		}
	}

	// A world point seen from the listener; the listener stands at the origin when there is none.
	Point3D ToListenerSpace(const Point3D& p)
	{
		const Transformable *listener = TheSoundMgr->GetListenerTransform();
		return ((listener) ? listener->GetInverseWorldTransform() * p : p);
	}

	// Distance and sideways part of a point in listener space; a point at the listener is centred.
	float GetPanDirection(const Point3D& q, float *distance)
	{
		float d = Magnitude(q);
		*distance = d;
		// Sideways is the listener's x axis: the point (3, 0, 4) lies at the distance 5 with a
		// sideways part of 0.6.
		return ((d > 0.0F) ? q.x / d : 0.0F);
	}
}

SoundStreamer::SoundStreamer() : streamerFlags(0)
{
	channelCount = 1;
	sampleRate = kSoundOutputRate;
	workSize = 0;
	bufferSize = 0;
	workArea = nullptr;
	streamBuffer[0] = nullptr;
	streamBuffer[1] = nullptr;
}

// The two stream buffers lie in the same block as the work area, so this one release covers all
// three.
SoundStreamer::~SoundStreamer()
{
	MemoryMgr::mainHeap.Release(workArea, true);
}

// Takes one block for the work area and both stream buffers, replacing the block held before. On
// failure it returns false with the pointers null and the sizes 0.
bool SoundStreamer::AllocateStreamMemory(uint32 workAreaSize, uint32 streamBufferSize)
{
	MemoryMgr::mainHeap.Release(workArea, true);
	workArea = nullptr;
	streamBuffer[0] = nullptr;
	streamBuffer[1] = nullptr;
	workSize = 0;
	bufferSize = 0;

	// The work area is rounded up to 16 bytes and the frames to 4, so that the buffer headers
	// behind them stay aligned: 100 bytes of work area take 112, and 1001 bytes of frames take
	// 1004 plus the header.
	uint32 workBytes = (workAreaSize + 15) & ~15U;
	uint32 bufferBytes = ((streamBufferSize + 3) & ~3U) + sizeof(StreamBuffer);
	char *block = static_cast<char *>(MemoryMgr::mainHeap.Allocate(machine_size(workBytes) + machine_size(bufferBytes) * 2, kMemBlockArray));
	if (!block)
	{
		return (false);
	}

	workArea = block;
	workSize = workAreaSize;
	bufferSize = streamBufferSize;
	for (int32 i = 0; i < 2; i++)
	{
		StreamBuffer *buffer = new(block + workBytes + bufferBytes * i) StreamBuffer;
		// Not ready means that the buffer belongs to the streaming thread, which fills it and sets
		// the flag; the mixer clears the flag when it has played the buffer out.
		buffer->ready.store(0, std::memory_order_relaxed);
		buffer->end = 0;
		buffer->frameCount = 0;
		buffer->loopPoint = StreamBuffer::kNoLoopPoint;
		streamBuffer[i] = buffer;
	}

	return (true);
}

int32 SoundStreamer::GetTotalFrameCount(void)
{
	return (0);
}

// The component index is ignored here, so looping back to any component restarts the whole stream.
EngineResult SoundStreamer::StartStreamComponent(int32)
{
	return (StartStream());
}

SoundGroup::SoundGroup(Type type, const char *title)
{
	groupType = type;
	groupTitle = title;
	groupVolume = 1.0F;
}

SoundGroup::~SoundGroup()
{
}

void SoundGroup::SetVolume(float volume)
{
	// A group can be set up before the sound manager starts, or in a program that plays nothing.
	groupVolume = volume;
	if (!TheSoundMgr)
	{
		return;
	}

	// Sounds of other groups are flagged as well; for them UpdateVolume merely arrives at the same
	// result again.
	for (Sound *sound = TheSoundMgr->GetFirstSound(); sound; sound = sound->Next())
	{
		sound->SetUpdateFlags(sound->GetUpdateFlags() | kSoundUpdateVolume);
	}
}

SoundRoom::SoundRoom(const Vector3D& size)
{
	// -1 stands for a room without a reverb buffer. The mixer hands one out when a sound first
	// feeds the room and takes it back after the tail.
	slotIndex = -1;
	slotCountdown = 0;
	tailLength = 0;
	roomPosition.Set(0.0F, 0.0F, 0.0F);
	outputGain[0] = 0.0F;
	outputGain[1] = 0.0F;
	roomSize = size;
	reflectionGain = 0.0F;
	dampingFactor = 1.0F;
	attenuationBase = 1.0F;
	decayFactor = 0.0F;
}

SoundRoom::~SoundRoom()
{
	// A room deleted while it still owns a buffer must not leave the mixer processing a dead owner.
	if ((slotIndex >= 0) && (TheSoundMgr))
	{
		MixerLock lock;
		TheSoundMgr->roomSlotOwner[slotIndex] = nullptr;
		slotIndex = -1;
	}
}

// Sets the time in which the echoes fall to 1/1024, about 60 dB down. The time is turned into
// passes through the longest comb, and the feedback is the root that reaches 1/1024 after that
// many passes. For 1063.2653 ms there are 10 passes, which gives a factor of 0.5 and a tail of 10
// blocks.
void SoundRoom::SetReverbDecayTime(float ms)
{
	MixerLock lock;

	// A negative time would make the comb feedback grow without end.
	if (!(ms > 0.0F))
	{
		// A NaN lands here as well, because the test asks for a time above 0 and negates the
		// answer.
		decayFactor = 0.0F;
		tailLength = 0;
		return;
	}

	float a = ms / kLongestCombMilliseconds;
	decayFactor = powf(1.0F / 1024.0F, 1.0F / a);
	float blocks = ceilf(a);
	// The comparison is made in floats, before the conversion, so that a huge decay time cannot
	// overflow the integer.
	tailLength = (blocks < float(kSoundMaxRoomTailLength)) ? int32(blocks) : kSoundMaxRoomTailLength;
}

// The output gains are worked out from where the listener stands at this moment; when the listener
// moves, they stay as they are until the next call.
void SoundRoom::SetRoomPosition(const Point3D& position)
{
	roomPosition = position;

	float d = 0.0F;
	float n = GetPanDirection(ToListenerSpace(position), &d);
	MixerLock lock;
	PanGain(GainOverDistance(1.0F, d), n, &outputGain[0], &outputGain[1]);
}

// Hands the room over for deletion. On the released list it can get no new reverb buffer, so a
// tail still sounding runs out, and SoundTask then deletes the room. The caller must not use the
// pointer afterwards.
void SoundRoom::Release(void)
{
	TheSoundMgr->releasedRoomList.Append(this);
}

Sound::Sound() : soundState(kSoundStateUnloaded), mixedFlag(0), loopPassedFlag(0), mixerReleasedFlag(0), streamReleasedFlag(0)
{
	completionProc = nullptr;
	completionCookie = nullptr;
	soundFlags = kSoundPersistent;
	slotIndex = -1;
	soundResource = nullptr;
	soundStreamer = nullptr;
	streamResampler = nullptr;
	sampleData = nullptr;
	frameCount = 0;
	playPosition = 0;
	streamBufferIndex = 0;
	channelCount = 1;
	sampleRate = kSoundOutputRate;
	rateRatio = 1.0F;
	updateFlags = 0;
	delayCountdown = 0;
	startOffset = 0;
	pauseCount = 0;

	soundVolume = 1.0F;
	positionalGain = 1.0F;
	lowPassFactor = 1.0F;
	reverbLevel = 1.0F;
	reverbTapFactor = 1.0F;
	outsideVolumeFactor = 0.0F;
	outsideLowPassFactor = 1.0F;
	innerConeCosine = 1.0F;
	outerConeCosine = 0.0F;
	frequencyFactor = 1.0F;
	soundRange = 1.0F;

	loopCount = 0;
	loopComponent = 0;
	loopProc = nullptr;
	loopCookie = nullptr;
	fadeFlags = 0;
	fadeTarget = 0.0F;
	fadeRate = 0.0F;
	volumeProc = nullptr;
	volumeCookie = nullptr;
	positionProvider = nullptr;
	soundVelocity.Set(0.0F, 0.0F, 0.0F);
	emissionPointCount = 0;

	MixerVoice *voice = &mixerVoice;
	voice->leftGain = voice->rightGain = 0.0F;
	voice->targetLeft = voice->targetRight = 0.0F;
	voice->leftStep = voice->rightStep = 0.0F;
	voice->lowPassCoefficient = 1.0F;
	voice->pitch = voice->targetPitch = 1.0F;
	voice->pitchFactor = 1.0F;
	voice->reverbGain = voice->targetReverbGain = voice->reverbStep = 0.0F;
	voice->reverbTapFactor = 1.0F;
	voice->room1Buffer = nullptr;
	voice->room2Buffer = nullptr;
	for (int32 k = 0; k < kSoundTapCount; k++)
	{
		voice->tapDelay1[k] = voice->tapDelay2[k] = 0;
		voice->tapGain1[k] = voice->tapGain2[k] = 0.0F;
		voice->tapFactor1[k] = voice->tapFactor2[k] = 0.0F;
	}

	// Copies the targets set above into the running gains and pitch, so it has to come after them,
	// and fills the low-pass history with silence.
	InitializeVoice(0.0F);

	if (TheSoundMgr)
	{
		soundGroup.SetTarget(TheSoundMgr->GetDefaultSoundGroup());
	}
}

Sound::~Sound()
{
	// Normally a sound has left its slot before it dies; this keeps the mixer and the streaming thread off
	// a dead sound if not.
	if (TheSoundMgr)
	{
		if (slotIndex >= 0)
		{
			// Both threads reach sounds through the slots, so after this neither can touch the
			// streamer and resampler deleted below.
			TheSoundMgr->FreeSlot(this);
		}

		TheSoundMgr->SoundDeleted(this);
	}

	delete streamResampler;
	delete soundStreamer;
	ReleaseResource();
}

// Attaches a stream in place of resident data and decides whether it is converted to the output
// rate. The destructor deletes the streamer that is set at that time. Passing null detaches the
// stream and drops the resampler.
void Sound::SetSoundStreamer(SoundStreamer *streamer)
{
	soundStreamer = streamer;
	sampleData = nullptr;
	frameCount = 0;
	if (!streamer)
	{
		delete streamResampler;
		streamResampler = nullptr;
		return;
	}

	channelCount = (streamer->GetChannelCount() == 2) ? 2 : 1;
	sampleRate = streamer->GetSampleRate();
	rateRatio = float(sampleRate) / float(kSoundOutputRate);

	// A stream below the output rate is raised on the streaming thread, for the reason resident data is
	// raised when it is loaded; one that cannot be plays at its own rate.
	uint32 bufferSize = streamer->GetStreamBufferSize();
	// The channel count above is forced to 1 or 2; a streamer whose real count differs is kept
	// away from the resampler, which would misread its frames.
	bool raise = ((sampleRate < kSoundOutputRate) && (SoundSampleRateSupported(uint32(sampleRate))) && (streamer->GetChannelCount() == channelCount));
	// A resampler that still fits the stream is kept, which saves building its kernel and buffers
	// again.
	if ((streamResampler) && ((!raise) || (!streamResampler->Matches(sampleRate, channelCount, bufferSize))))
	{
		delete streamResampler;
		streamResampler = nullptr;
	}

	if ((raise) && (!streamResampler))
	{
		streamResampler = new StreamResampler(sampleRate, channelCount, bufferSize);
		if ((streamResampler) && (!streamResampler->Valid()))
		{
			delete streamResampler;
			streamResampler = nullptr;
		}
	}

	if (streamResampler)
	{
		// From here on the mixer sees converted buffers, so the pitch must not correct for the
		// rate again: a 22050 Hz stream has the ratio 1 with a resampler, and 0.5 at an output
		// rate of 44100 without one.
		sampleRate = kSoundOutputRate;
		rateRatio = 1.0F;
	}
}

// The mixer, the streaming thread and the refill check all get their buffers here. With a
// resampler these are its output buffers, and the streamer's own buffer 0 serves as its decoding
// space.
StreamBuffer *Sound::GetStreamBuffer(int32 index) const
{
	if (streamResampler)
	{
		return (streamResampler->GetOutputBuffer(index));
	}

	return ((soundStreamer) ? soundStreamer->GetStreamBuffer(index) : nullptr);
}

// Keeps the pointer without copying, so the samples must outlive their use by the mixer.
void Sound::SetSampleData(const int16 *data, int32 frames, int32 channels, int32 rate)
{
	soundStreamer = nullptr;
	sampleData = data;
	// Null data or a length out of range leaves 0 frames, which MixResidentVoice treats as a sound
	// that has already ended.
	frameCount = ((data) && (frames > 0) && (frames < kSoundMaxFrameCount)) ? frames : 0;
	channelCount = (channels == 2) ? 2 : 1;
	sampleRate = rate;
	rateRatio = float(rate) / float(kSoundOutputRate);
}

int32 Sound::GetPlayPosition(void) const
{
	MixerLock lock;
	return (playPosition);
}

// The position counts source frames, and a negative one is a start delay: at pitch 1, -4410 gives
// 4410 silent output frames before the first sample, at pitch 0.5 twice as many.
void Sound::SetPlayPosition(int32 position)
{
	MixerLock lock;
	playPosition = position;
}

void Sound::SetStreamBufferIndex(int32 index)
{
	MixerLock lock;
	streamBufferIndex = index & 1;
}

// The count is the number of passes: it is lowered at the end of a pass, and the sound ends when
// it is then 0. So 3 plays three times, 0 and 1 both play once, and a negative count loops without
// end.
void Sound::SetLoopCount(int32 count)
{
	MixerLock lock;
	loopCount = count;
}

// The entries are copied, but each holds a pointer to its position, which UpdateVolume follows
// later, so those points must stay alive. A count of 0 returns the sound to its single position.
void Sound::SetEmissionPoints(int32 count, const EmissionPoint *point)
{
	if (count < 0)
	{
		count = 0;
	}
	else if (count > kSoundMaxEmissionPoints)
	{
		count = kSoundMaxEmissionPoints;
	}

	emissionPointCount = count;
	for (int32 i = 0; i < count; i++)
	{
		emissionPoint[i] = point[i];
	}
}

bool Sound::GetSourcePosition(Point3D *position) const
{
	if (!positionProvider)
	{
		// The caller's point is left untouched, and the callers count on it: they set a fallback
		// position before they ask.
		return (false);
	}

	*position = positionProvider->GetWorldPosition();
	return (true);
}

// Makes a voice start at its targets, so that the first block does not ramp from the gains of an
// earlier play. The history is filled with the first sample, so that the low-pass average starts
// at the signal's level instead of climbing from 0.
void Sound::InitializeVoice(float firstSample)
{
	MixerLock lock;
	MixerVoice *voice = &mixerVoice;
	voice->leftGain = voice->targetLeft;
	voice->rightGain = voice->targetRight;
	voice->leftStep = 0.0F;
	voice->rightStep = 0.0F;
	voice->reverbGain = voice->targetReverbGain;
	voice->reverbStep = 0.0F;
	voice->pitch = voice->targetPitch;
	voice->pitchFactor = 1.0F;

	voice->historyIndex = 0;
	voice->historySum = firstSample * float(kSoundLowPassHistory);
	for (int32 i = 0; i < kSoundLowPassHistory; i++)
	{
		voice->history[i] = firstSample;
	}
}

// Combines the master, sound and group volumes with distance, panning and cone into the voice's
// targets. Nothing is heard at once: the mixer ramps to the targets over its next block.
void Sound::UpdateVolume(void)
{
	const SoundMgr *manager = TheSoundMgr;
	float base = manager->GetMasterVolume() * soundVolume;
	const SoundGroup *group = GetSoundGroup();
	if (group)
	{
		base *= group->GetVolume();
	}

	// Neither the filter nor the reverb gain is set here, because the mixing loops for sounds
	// without a position use neither.
	if (!(soundFlags & kSoundPositional))
	{
		MixerLock lock;
		mixerVoice.targetLeft = base;
		mixerVoice.targetRight = base;
		return;
	}

	const SoundRoom *room = GetSoundRoom();
	float left = 0.0F;
	float right = 0.0F;
	float a = 1.0F;

	if (emissionPointCount == 0)
	{
		// Without a position provider the source stays at the listener's own place: centred, at
		// the distance 0.
		Point3D source(0.0F, 0.0F, 0.0F);
		if (GetSourcePosition(&source))
		{
			source = ToListenerSpace(source);
		}

		float d = 0.0F;
		float n = GetPanDirection(source, &d);
		PanGain(GainOverDistance(soundRange, d), n, &left, &right);
		if (room)
		{
			// The attenuation base is the share of the high frequencies kept per unit of distance:
			// 0.5 over a distance of 2 leaves 0.25. The cap keeps a base above 1 from amplifying
			// them.
			float attenuation = powf(room->GetAttenuationBase(), d);
			a = (attenuation < 1.0F) ? attenuation : 1.0F;
		}
	}
	else
	{
		if (room)
		{
			// The loop below looks for the largest value, so it has to start from 0; without a
			// room the factor stays at 1, which is no damping.
			a = 0.0F;
		}

		for (int32 i = 0; i < emissionPointCount; i++)
		{
			const EmissionPoint *point = &emissionPoint[i];
			float d = 0.0F;
			float n = GetPanDirection(ToListenerSpace(*point->position), &d);
			// Loudness and damping use this adjusted distance, while panning uses the real
			// direction: d = 10 with the scale 0.5 and the offset 2 counts as 7.
			float t = d * point->distanceScale + point->distanceOffset;

			float l = 0.0F;
			float r = 0.0F;
			PanGain(GainOverDistance(soundRange, t), n, &l, &r);
			// Each channel takes the loudest point rather than the sum, so a source made of many
			// points does not grow louder with their number.
			left = (l > left) ? l : left;
			right = (r > right) ? r : right;

			if (room)
			{
				float attenuation = powf(room->GetAttenuationBase(), t);
				attenuation = (attenuation < 1.0F) ? attenuation : 1.0F;
				a = (attenuation > a) ? attenuation : a;
			}
		}
	}

	float s = positionalGain * base;
	if ((soundFlags & kSoundDirectional) && (positionProvider))
	{
		const Transformable *listener = manager->GetListenerTransform();
		Point3D listenerPosition = (listener) ? listener->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F);
		// This is the listener as seen from the source, whose z axis is the direction it faces; c
		// below is the cosine of the angle off that axis. A listener exactly at the source counts
		// as inside the cone.
		Vector3D direction = positionProvider->GetInverseWorldTransform() * listenerPosition;
		float m = Magnitude(direction);
		float c = (m > 0.0F) ? direction.z / m : 1.0F;

		if (c < innerConeCosine)
		{
			float u = 1.0F;
			// Between the cones u rises from 0 to 1: with the cosines 0.8 inner and 0.4 outer, c =
			// 0.6 gives 0.5. Beyond the outer cone it stays 1, and equal cosines skip the division
			// by zero.
			if ((c >= outerConeCosine) && (innerConeCosine > outerConeCosine))
			{
				u = (innerConeCosine - c) / (innerConeCosine - outerConeCosine);
			}

			s *= 1.0F + (outsideVolumeFactor - 1.0F) * u;
			a *= 1.0F + (outsideLowPassFactor - 1.0F) * u;
		}
	}

	MixerLock lock;
	mixerVoice.targetLeft = s * left;
	mixerVoice.targetRight = s * right;
	mixerVoice.lowPassCoefficient = lowPassFactor * a;
	// The reverb follows the plain volume, without direct distance, panning or cone: the tap gains
	// from UpdateReverb carry the distances of the reflections.
	mixerVoice.targetReverbGain = reverbLevel * base;
	mixerVoice.reverbTapFactor = reverbTapFactor;
}

// Works out the target pitch as source frames per output frame: the sound's own factor times the
// ratio of the rates, and for a Doppler source the ratio of the speeds along the line to the
// listener.
void Sound::UpdateFrequency(void)
{
	const SoundMgr *manager = TheSoundMgr;
	float pitch = frequencyFactor * rateRatio;

	const Transformable *listener = manager->GetListenerTransform();
	if (((soundFlags & (kSoundPositional | kSoundDoppler)) == (kSoundPositional | kSoundDoppler)) && (listener) && (positionProvider))
	{
		Vector3D u = positionProvider->GetWorldPosition() - listener->GetWorldPosition();
		float m = Magnitude(u);
		if (m > 0.0F)
		{
			// The unit vector points from the listener to the source, so a listener moving along
			// it raises the pitch and a source moving along it lowers it. At the speed 0.343, a
			// source approaching at 0.0343 gives 0.343 / 0.3087, about 1.11.
			u *= 1.0F / m;
			float speed = manager->GetGlobalSoundSpeed();
			float numerator = speed + Dot(manager->GetListenerVelocity(), u);
			float denominator = speed + Dot(soundVelocity, u);

			// A source closing in at or above the speed of sound gives a denominator of 0 or less; its sound is
			// raised to the limit, not dropped to the bottom of the range.
			float factor = (denominator > 0.0F) ? numerator / denominator : 4.0F;
			// The shift is kept within two octaves either way.
			factor = (factor < 4.0F) ? factor : 4.0F;
			factor = (factor > 0.25F) ? factor : 0.25F;
			pitch *= factor;
		}
	}

	MixerLock lock;
	// A negative or NaN pitch becomes 0, which makes the voice stand still rather than run
	// backward through its samples.
	mixerVoice.targetPitch = (pitch > 0.0F) ? pitch : 0.0F;
}

// Builds the tap tables that spread a voice into its room and into the one room connected to it.
// The whole rebuild holds the lock, so the mixer cannot pair new delays with old gains.
void Sound::UpdateReverb(void)
{
	const SoundMgr *manager = TheSoundMgr;
	MixerLock lock;

	MixerVoice *voice = &mixerVoice;
	SoundRoom *room = GetSoundRoom();
	if (!room)
	{
		// Without a room target, MixPlayingSound feeds no reverb, so the old tap tables can stay
		// as they are.
		voice->room1.SetTarget(nullptr);
		voice->room2.SetTarget(nullptr);
		return;
	}

	float samplesPerMetre = manager->GetSamplesPerMetre();
	float maxDelay = float(kSoundMaxTapDelay);

	voice->room1.SetTarget(room);
	float length1 = Magnitude(room->GetRoomSize());
	for (int32 k = 0; k < kSoundTapCount; k++)
	{
		// A diagonal of 10 m puts the first reflection at 15 m, which is 1928 frames late at the
		// default speed of sound.
		float distance = 1.5F * length1 * kTapDistance[k];
		float delay = samplesPerMetre * distance;
		voice->tapDelay1[k] = (delay < maxDelay) ? int32(delay) : kSoundMaxTapDelay;
		voice->tapGain1[k] = GainOverDistance(room->GetReflectionGain() * soundRange, distance);
		voice->tapFactor1[k] = room->GetDampingFactor();
	}

	SoundRoom *connected = room->GetConnectedRoom();
	voice->room2.SetTarget(connected);
	if (!connected)
	{
		return;
	}

	// Without a provider the room's own position stands in for the source, so the distance is 0
	// and the gain into the connected room is full for any range above 0.
	Point3D source = room->GetRoomPosition();
	GetSourcePosition(&source);
	float roomDistance = Magnitude(source - room->GetRoomPosition());
	float g0 = GainOverDistance(soundRange, roomDistance);

	float length2 = Magnitude(connected->GetRoomSize());
	float roomDelay = samplesPerMetre * roomDistance;
	// Both parts of the delay are limited before they are added, and the sum again, so a distant
	// room can neither overflow the integer nor exceed the longest tap.
	int32 roomFrames = (roomDelay < maxDelay) ? int32(roomDelay) : kSoundMaxTapDelay;
	for (int32 k = 0; k < kSoundTapCount; k++)
	{
		float distance = 0.5F * length2 * kTapDistance[k];
		float delay = samplesPerMetre * distance;
		int32 frames = roomFrames + ((delay < maxDelay) ? int32(delay) : kSoundMaxTapDelay);
		voice->tapDelay2[k] = (frames < kSoundMaxTapDelay) ? frames : kSoundMaxTapDelay;
		// The sound loses strength twice: over the way to the room's position, in g0, and over the
		// reflection inside the connected room.
		voice->tapGain2[k] = GainOverDistance(soundRange * connected->GetReflectionGain() * g0, distance);
		voice->tapFactor2[k] = connected->GetDampingFactor();
	}
}

// A resampler's output buffer is filled by conversion, any other buffer directly. The resampler
// itself calls FillSourceBuffer for its input, which keeps the two from calling each other in a
// circle.
void Sound::FillStreamBuffer(StreamBuffer *buffer)
{
	if ((streamResampler) && ((buffer == streamResampler->GetOutputBuffer(0)) || (buffer == streamResampler->GetOutputBuffer(1))))
	{
		streamResampler->Fill(this, buffer);
		return;
	}

	FillSourceBuffer(buffer);
}

// Decodes into one buffer until it is full or the stream has ended. A stream with passes left is
// restarted within the same buffer, so that the loop has no gap.
void Sound::FillSourceBuffer(StreamBuffer *buffer)
{
	SoundStreamer *streamer = soundStreamer;
	uint32 frameBytes = uint32(channelCount) * 2;
	// Cut to whole frames: 1001 bytes of stereo become 1000, since a frame there takes 4.
	uint32 space = streamer->GetStreamBufferSize() / frameBytes * frameBytes;

	buffer->frameCount = 0;
	buffer->loopPoint = StreamBuffer::kNoLoopPoint;
	buffer->end = 0;

	int32 passFrames = 0;
	bool restarted = false;
	while (space != 0)
	{
		int32 frames = 0;
		// True ends the filling, even with fewer frames than asked for; false means that the
		// stream has reached its end and has to loop or finish.
		bool full = streamer->FillBuffer(space, buffer->GetFrames() + buffer->frameCount * channelCount, &frames);

		// A streamer reporting more than it was given room for is not believed.
		uint32 maxFrames = space / frameBytes;
		frames = (frames < 0) ? 0 : ((uint32(frames) > maxFrames) ? int32(maxFrames) : frames);
		buffer->frameCount += frames;
		passFrames += frames;
		space -= uint32(frames) * frameBytes;
		if (full)
		{
			break;
		}

		int32 count = loopCount;
		if (count > 0)
		{
			loopCount = --count;
		}

		// A restarted stream that gives no frames at all would loop here for ever.
		if ((count == 0) || ((restarted) && (passFrames == 0)))
		{
			buffer->end = 1;
			break;
		}

		// A loop component that cannot be started falls back to the start of the stream.
		if (streamer->StartStreamComponent(loopComponent) != kEngineOkay)
		{
			streamer->StartStreamComponent(0);
		}

		// The mixer raises the loop-passed flag when playback reaches this frame. A second restart
		// in the same buffer replaces the first, so a buffer reports one loop at most.
		buffer->loopPoint = uint32(buffer->frameCount);
		passFrames = 0;
		// The first pass may be empty, when the previous buffer ended exactly at the stream's end;
		// from here on an empty pass ends the sound.
		restarted = true;
	}

	// The release order makes the frames and fields above visible to a thread that reads the flag
	// as 1 with acquire.
	buffer->ready.store(1, std::memory_order_release);
}

SoundMgr::SoundMgr() : soundMgrFlags(kSoundMgrReverb)
{
	mixerSignal = nullptr;
	mixerThread = nullptr;
	outputBuffer = nullptr;
	outputHalf[0] = nullptr;
	outputHalf[1] = nullptr;
	streamSignal = nullptr;
	streamThread = nullptr;
	masterVolume = 1.0F;
	soundSpeed = 0.343F;
	// Speeds are in metres per millisecond: 44.1 frames per millisecond over 0.343 gives about
	// 128.6 frames per metre.
	samplesPerMetre = 44.1F / 0.343F;
	listenerTransform = nullptr;
	listenerVelocity.Set(0.0F, 0.0F, 0.0F);
	mixBlockIndex = 0;
	mixBlockBase = 0;
	mixBuffer = nullptr;
	taskSound = nullptr;
	taskNextSound = nullptr;
	taskSoundDeleted = false;
	for (int32 i = 0; i < kSoundRoomSlotCount; i++)
	{
		roomBuffer[i] = nullptr;
		roomSlotOwner[i] = nullptr;
	}

	for (int32 i = 0; i < kSoundMixerSlotCount; i++)
	{
		mixerSlot[i] = nullptr;
	}
}

SoundMgr::~SoundMgr()
{
	// Groups belong to their owners; the map only borrows them.
	soundGroupMap.RemoveAll();
}

// Sets up the mixer's state and its one float block, without touching a device or thread. It
// resets what the constructor set, so the manager can be started again after a stop.
bool SoundMgr::ConstructMixer(void)
{
	masterVolume = 1.0F;
	SetGlobalSoundSpeed(0.343F);
	listenerTransform = nullptr;
	listenerVelocity.Set(0.0F, 0.0F, 0.0F);
	listenerRoom.SetTarget(nullptr);
	soundMgrFlags.store(kSoundMgrReverb, std::memory_order_release);

	mixBuffer = static_cast<float *>(MemoryMgr::mainHeap.Allocate(kFloatBufferBytes, kMemBlockArray));
	if (!mixBuffer)
	{
		return (false);
	}

	// The room buffers are left uncleared here, because they are cleared when a slot is given to a
	// room.
	MemoryMgr::ClearMemory(mixBuffer, kMixBufferFloats * sizeof(float));
	for (int32 i = 0; i < kSoundRoomSlotCount; i++)
	{
		roomBuffer[i] = mixBuffer + kMixBufferFloats + i * kRoomBufferFloats;
		roomSlotOwner[i] = nullptr;
	}

	for (int32 i = 0; i < kSoundMixerSlotCount; i++)
	{
		mixerSlot[i] = nullptr;
	}

	mixBlockIndex = 0;
	mixBlockBase = 0;
	outputLimiter.Reset();
	return (true);
}

// Expects both threads to have ended, since it takes the slots and buffers apart without the
// mixer's lock.
void SoundMgr::DestructMixer(void)
{
	soundList.Purge();
	releasedRoomList.Purge();

	// Rooms the world still holds keep their links, but no longer a buffer.
	for (int32 i = 0; i < kSoundRoomSlotCount; i++)
	{
		if (roomSlotOwner[i])
		{
			roomSlotOwner[i]->slotIndex = -1;
			roomSlotOwner[i] = nullptr;
		}
	}

	for (int32 i = 0; i < kSoundMixerSlotCount; i++)
	{
		if (mixerSlot[i])
		{
			mixerSlot[i]->slotIndex = -1;
			mixerSlot[i] = nullptr;
		}
	}

	listenerRoom.SetTarget(nullptr);
	listenerTransform = nullptr;
	FreeMixer();
}

// The room buffers are parts of the mix allocation, so they are not released themselves but must
// not be used after it.
void SoundMgr::FreeMixer(void)
{
	MemoryMgr::mainHeap.Release(mixBuffer, true);
	mixBuffer = nullptr;
	for (int32 i = 0; i < kSoundRoomSlotCount; i++)
	{
		roomBuffer[i] = nullptr;
	}
}

// Brings up memory, device and threads in that order. A failure undoes the steps before it and
// returns kSoundStartFailed.
EngineResult SoundMgr::Construct(void)
{
	if (!ConstructMixer())
	{
		return (kSoundStartFailed);
	}

	if (TheEngine)
	{
		TheEngine->InitVariable("soundReverb", "1", kVariablePermanent, &HandleReverbChange, this);
	}

	outputBuffer = static_cast<int16 *>(MemoryMgr::mainHeap.Allocate(kSoundBlockBytes * 2, kMemBlockArray));
	if (!outputBuffer)
	{
		FreeMixer();
		return (kSoundStartFailed);
	}

	outputHalf[0] = outputBuffer;
	// A half holds one block of interleaved stereo samples, hence two per frame.
	outputHalf[1] = outputBuffer + kSoundBlockFrames * 2;

	if (!audioOutput.Open(outputHalf[0], outputHalf[1], kSoundBlockBytes, &OnBufferEnd, this))
	{
		MemoryMgr::mainHeap.Release(outputBuffer, true);
		outputBuffer = nullptr;
		FreeMixer();
		return (kSoundStartFailed);
	}

	// Both halves are mixed before the device runs, so that it never starts on an empty half.
	MixBlock(outputHalf[0]);
	// Mixing on the calling thread works here because the mixer thread does not exist yet.
	MixBlock(outputHalf[1]);
	audioOutput.SubmitHalf(0);
	audioOutput.SubmitHalf(1);

	// Event 0 ends the mixer thread, and the events 1 and 2 name the half that has finished
	// playing. The streaming thread's signal below needs just the end and a refill event.
	mixerSignal = new Signal(3);
	mixerThread = new Thread(&MixerThread, this, 0, mixerSignal);
	mixerThread->SetThreadPriority(kThreadPriorityCritical);

	streamSignal = new Signal(2);
	streamThread = new Thread(&StreamThread, this, 0, streamSignal);

	// Comes last, because a running device calls OnBufferEnd, which triggers mixerSignal.
	audioOutput.Start();
	return (kEngineOkay);
}

void SoundMgr::Destruct(void)
{
	// The streaming thread ends first, while the sounds and streamers it reads still exist; its
	// signal goes after it, since the thread waits on it.
	delete streamThread;
	streamThread = nullptr;
	delete streamSignal;
	streamSignal = nullptr;

	// The device stops first, so no buffer-end signal reaches a mixer that is gone.
	audioOutput.Stop();
	delete mixerThread;
	mixerThread = nullptr;
	// The mixer thread submits halves to the device, so the device is closed after the thread is
	// gone; the memory behind the halves follows after that.
	audioOutput.Close();
	delete mixerSignal;
	mixerSignal = nullptr;

	MemoryMgr::mainHeap.Release(outputBuffer, true);
	outputBuffer = nullptr;
	outputHalf[0] = nullptr;
	outputHalf[1] = nullptr;

	DestructMixer();

	// The sounds released their resources above; what waits in the cache goes with the sound system.
	if (TheResourceMgr)
	{
		TheResourceMgr->FlushCache(&SoundResource::descriptor);
	}
}

void SoundMgr::HandleReverbChange(Variable *variable, void *cookie)
{
	static_cast<SoundMgr *>(cookie)->SetReverbFlag(Text::StringToInteger(variable->GetValue()) != 0);
}

// Turning the reverb off stops sounds from feeding rooms, but a room that holds a buffer still
// plays out its tail. The flags change atomically, as the mixer reads them from its own thread.
void SoundMgr::SetReverbFlag(bool reverb)
{
	if (reverb)
	{
		soundMgrFlags.fetch_or(kSoundMgrReverb, std::memory_order_acq_rel);
	}
	else
	{
		soundMgrFlags.fetch_and(~uint32(kSoundMgrReverb), std::memory_order_acq_rel);
	}
}

void SoundMgr::SetMasterVolume(float volume)
{
	masterVolume = volume;
	for (Sound *sound = soundList.First(); sound; sound = sound->Next())
	{
		sound->updateFlags |= kSoundUpdateVolume;
	}
}

// The speed is a divisor, so it must be above 0. Tap delays already in the voices keep the old
// speed until UpdateReverb runs for their sounds.
void SoundMgr::SetGlobalSoundSpeed(float speed)
{
	soundSpeed = speed;
	samplesPerMetre = 44.1F / speed;
}

// The listener stands inside this room, so its echoes come at full gain from both sides and its
// link to another room is cut.
void SoundMgr::SetListenerRoom(SoundRoom *room)
{
	MutexLock lock(&mixerMutex);
	listenerRoom.SetTarget(room);
	if (room)
	{
		room->connectedRoom.SetTarget(nullptr);
		room->outputGain[0] = 1.0F;
		room->outputGain[1] = 1.0F;
	}
}

// Called from a sound's destructor to keep SoundTask's walk valid when a callback deletes sounds.
// While A is processed and B is next, deleting B moves the walk on to C; deleting A sets a flag
// that stops further use of it.
void SoundMgr::SoundDeleted(Sound *sound)
{
	if (sound == taskSound)
	{
		taskSoundDeleted = true;
	}

	if (sound == taskNextSound)
	{
		taskNextSound = sound->Next();
	}
}

void SoundMgr::SoundTask(void)
{
	int32 dt = (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	float floatDt = (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;

	Sound *sound = soundList.First();
	while (sound)
	{
		// Taken before processing, because the sound may be deleted there, and kept in a member so
		// that SoundDeleted can correct it.
		taskNextSound = sound->Next();
		taskSound = sound;
		taskSoundDeleted = false;
		ProcessSound(sound, dt, floatDt);
		sound = taskNextSound;
	}

	taskSound = nullptr;
	taskNextSound = nullptr;

	// A released room is deleted once the mixer has played out its tail and given up its slot.
	MutexLock lock(&mixerMutex);
	SoundRoom *room = releasedRoomList.First();
	while (room)
	{
		SoundRoom *next = room->Next();
		// The destructor of a room that still held a slot would cut its tail short; such a room
		// waits for a later task.
		if (room->slotIndex < 0)
		{
			delete room;
		}

		room = next;
	}
}

// Carries out what the threads cannot do themselves: freeing slots, running callbacks and deleting
// sounds. The mixer sets the finished state, and this turns it into a stop.
void SoundMgr::ProcessSound(Sound *sound, int32 dt, float floatDt)
{
	switch (sound->GetSoundState())
	{
		case kSoundStateStopped:

			if (sound->slotIndex >= 0)
			{
				FreeSlot(sound);
			}

			break;

		case kSoundStateDelayed:

			sound->delayCountdown -= dt;
			if (sound->delayCountdown <= 0)
			{
				sound->Play();
			}

			break;

		case kSoundStatePlaying:

			ProcessPlayingSound(sound, floatDt);
			break;

		case kSoundStateFinished:
		{
			// The state and the slot are settled before the completion callback, so that the
			// callback finds a stopped sound it can play again.
			sound->SetSoundState(kSoundStateStopped);
			FreeSlot(sound);

			// The flag as it was before the callback decides: the callback may make the sound persistent
			// only for its next play.
			bool persistent = ((sound->GetSoundFlags() & kSoundPersistent) != 0);
			if (sound->completionProc)
			{
				(*sound->completionProc)(sound, sound->completionCookie);
			}

			if ((!persistent) && (!taskSoundDeleted))
			{
				delete sound;
			}

			break;
		}

		case kSoundStateReleased:

			// Deleting takes an acknowledgement from both threads. The streaming thread sleeps
			// until it is triggered, so it is woken on each task until it has set its flag; the
			// mixer sets its own while mixing a block.
			if (!sound->GetStreamReleasedFlag())
			{
				RefillStreams();
			}
			else if (sound->GetMixerReleasedFlag())
			{
				FreeSlot(sound);
				delete sound;
			}

			break;
	}
}

void SoundMgr::ProcessPlayingSound(Sound *sound, float floatDt)
{
	SoundStreamer *streamer = sound->soundStreamer;
	if (streamer)
	{
		for (int32 b = 0; b < 2; b++)
		{
			const StreamBuffer *buffer = sound->GetStreamBuffer(b);
			// The mixer marks an emptied buffer but does not wake the streaming thread. That
			// happens here, so the other buffer has to last until the next task and the refill.
			if ((buffer) && (buffer->ready.load(std::memory_order_acquire) == 0))
			{
				RefillStreams();
				break;
			}
		}
	}

	if (sound->GetLoopPassedFlag())
	{
		// Cleared before the callback, so that a loop passed meanwhile is not lost. Several loops
		// between two tasks give one call.
		sound->SetLoopPassedFlag(false);
		if (sound->loopProc)
		{
			(*sound->loopProc)(sound, sound->loopCookie);
			if (taskSoundDeleted)
			{
				return;
			}
		}
	}

	// A positional sound is updated in every task, flagged or not, since the listener or the
	// source may have moved.
	bool positional = ((sound->GetSoundFlags() & kSoundPositional) != 0);
	uint32 flags = sound->updateFlags;
	if (sound->fadeFlags & kSoundFading)
	{
		if (!(sound->fadeFlags & kSoundFadeReached))
		{
			sound->ProcessFade(floatDt);
		}
		else if (sound->GetMixedFlag())
		{
			// The target volume has been heard for a block: the fade is complete.
			bool stop = ((sound->fadeFlags & kSoundFadeStop) != 0);
			// Reset before the callback, so that the callback can begin a new fade; the stop was
			// noted above and still takes place after it.
			sound->fadeFlags = 0;
			if (sound->volumeProc)
			{
				(*sound->volumeProc)(sound, sound->volumeCookie);
				if (taskSoundDeleted)
				{
					return;
				}
			}

			if (stop)
			{
				sound->Stop();
				// Stopping may delete the sound, so nothing below may touch it.
				return;
			}
		}

		sound->UpdateVolume();
	}
	else if ((flags & kSoundUpdateVolume) || (positional))
	{
		sound->UpdateVolume();
	}

	if ((flags & kSoundUpdateFrequency) || (positional))
	{
		sound->UpdateFrequency();
	}

	if (flags & kSoundUpdateReverb)
	{
		sound->UpdateReverb();
	}

	sound->updateFlags = 0;
}

void SoundMgr::StopAllSounds(void)
{
	Sound *sound = soundList.First();
	while (sound)
	{
		// Stopping a sound that is not persistent may delete it.
		Sound *next = sound->Next();
		int32 state = sound->GetSoundState();
		// This range depends on the numeric order of the state values from delayed to paused.
		if ((state >= kSoundStateDelayed) && (state <= kSoundStatePaused))
		{
			sound->Stop();
		}

		sound = next;
	}
}

void SoundMgr::PauseAllSounds(void)
{
	for (Sound *sound = soundList.First(); sound; sound = sound->Next())
	{
		sound->Pause();
	}
}

void SoundMgr::ResumeAllSounds(void)
{
	for (Sound *sound = soundList.First(); sound; sound = sound->Next())
	{
		sound->Resume();
	}
}

void SoundMgr::RefillStreams(void)
{
	if (streamSignal)
	{
		streamSignal->Trigger(1);
	}
}

// Puts the sound in the first free slot, where both threads can see it from then on, or returns -1
// when all are taken.
int32 SoundMgr::AllocateSlot(Sound *sound)
{
	MutexLock lock(&mixerMutex);
	for (int32 i = 0; i < kSoundMixerSlotCount; i++)
	{
		if (!mixerSlot[i])
		{
			mixerSlot[i] = sound;
			sound->slotIndex = i;
			return (i);
		}
	}

	return (-1);
}

// Both threads hold this mutex while they work on a slot's sound, so once this returns neither is
// in the middle of using it. A sound without a slot passes through unharmed.
void SoundMgr::FreeSlot(Sound *sound)
{
	MutexLock lock(&mixerMutex);
	int32 index = sound->slotIndex;
	if ((index >= 0) && (mixerSlot[index] == sound))
	{
		mixerSlot[index] = nullptr;
	}

	sound->slotIndex = -1;
}

// Does no mixing itself: half 0 becomes event 1 and half 1 event 2, as event 0 is kept for ending
// the thread.
void SoundMgr::OnBufferEnd(int32 half, void *cookie)
{
	static_cast<SoundMgr *>(cookie)->mixerSignal->Trigger(half + 1);
}

void SoundMgr::MixerThread(const Thread *, void *cookie)
{
	SoundMgr *manager = static_cast<SoundMgr *>(cookie);
	for (;;)
	{
		int32 event = manager->mixerSignal->Wait(-1);
		if (event == 0)
		{
			break;
		}

		if ((event == 1) || (event == 2))
		{
			// The half that has just played is mixed anew and queued again while the device plays
			// the other one.
			manager->MixBlock(manager->outputHalf[event - 1]);
			manager->audioOutput.SubmitHalf(event - 1);
		}
	}
}

void SoundMgr::StreamThread(const Thread *, void *cookie)
{
	SoundMgr *manager = static_cast<SoundMgr *>(cookie);
	for (;;)
	{
		{
			// The pass holds the mutex from start to end, which keeps FreeSlot waiting: a sound
			// cannot be deleted while its buffer is being filled.
			MutexLock lock(&manager->mixerMutex);
			for (int32 i = 0; i < kSoundMixerSlotCount; i++)
			{
				Sound *sound = manager->mixerSlot[i];
				if (!sound)
				{
					continue;
				}

				int32 state = sound->GetSoundState();
				if (state == kSoundStateReleased)
				{
					sound->SetStreamReleasedFlag(true);
				}
				else if ((state == kSoundStatePlaying) && (sound->soundStreamer))
				{
					for (int32 b = 0; b < 2; b++)
					{
						StreamBuffer *buffer = sound->GetStreamBuffer(b);
						if ((buffer) && (buffer->ready.load(std::memory_order_acquire) == 0))
						{
							sound->FillStreamBuffer(buffer);
						}
					}
				}
			}
		}

		// The wait comes after the inner scope has released the mutex; waiting with it held would
		// block the mixer until the next trigger.
		if (manager->streamSignal->Wait(-1) == 0)
		{
			break;
		}
	}
}

// Finds or gives the room a reverb buffer and needs mixerMutex held, as it is within MixBlock. -1
// means that the voice plays without this room, either because the room is released or because all
// slots are taken.
int32 SoundMgr::AcquireRoomSlot(SoundRoom *room)
{
	if (room->GetOwningList() == &releasedRoomList)
	{
		return (-1);
	}

	if (room->slotIndex >= 0)
	{
		return (room->slotIndex);
	}

	for (int32 i = 0; i < kSoundRoomSlotCount; i++)
	{
		if (!roomSlotOwner[i])
		{
			// The buffer may still hold the echoes of its former owner.
			MemoryMgr::ClearMemory(roomBuffer[i], kRoomBufferFloats * sizeof(float));
			roomSlotOwner[i] = room;
			room->slotIndex = i;
			return (i);
		}
	}

	return (-1);
}

// Like AcquireRoomSlot, but it takes a buffer from another room when none is free.
int32 SoundMgr::AcquireListenerRoomSlot(void)
{
	SoundRoom *room = GetListenerRoom();
	if ((!room) || (room->GetOwningList() == &releasedRoomList))
	{
		return (-1);
	}

	int32 index = -1;
	for (int32 i = 0; i < kSoundRoomSlotCount; i++)
	{
		if (!roomSlotOwner[i])
		{
			index = i;
			break;
		}
	}

	if (index < 0)
	{
		// The listener's own room matters most: it takes the slot closest to running out.
		index = 0;
		for (int32 i = 1; i < kSoundRoomSlotCount; i++)
		{
			if (roomSlotOwner[i]->slotCountdown < roomSlotOwner[index]->slotCountdown)
			{
				index = i;
			}
		}

		// The room that loses its buffer falls silent at once; it can get a slot again when a
		// sound next feeds it.
		roomSlotOwner[index]->slotIndex = -1;
	}

	MemoryMgr::ClearMemory(roomBuffer[index], kRoomBufferFloats * sizeof(float));
	roomSlotOwner[index] = room;
	room->slotIndex = index;
	// With 0 the slot is given up at the end of this block unless a sound feeding the room raises
	// the countdown first.
	room->slotCountdown = 0;
	return (index);
}

// Runs one block of a room: the input line goes through four feedback combs, and the result is
// added to the mix. With a decay of 0.5, an input of 1 comes back from the first comb after 1641
// frames as -1 and after 3282 as -0.5.
void SoundMgr::ProcessRoom(float *buffer, int32 blockBase, float decay, float leftGain, float rightGain)
{
	float *input = buffer;
	float *line[4];
	for (int32 k = 0; k < 4; k++)
	{
		line[k] = buffer + (k + 1) * kMixBufferFloats;
	}

	float *output = mixBuffer;
	for (int32 i = 0; i < kSoundBlockFrames; i++)
	{
		int32 n = (blockBase + i) * 2;
		float x[2] = {input[n], input[n + 1]};
		float value[4][2];
		for (int32 k = 0; k < 4; k++)
		{
			float *comb = line[k];
			value[k][0] = comb[n];
			value[k][1] = comb[n + 1];

			// The echo is written ahead into the ring. The mask wraps it and needs the ring's
			// length to be a power of two.
			int32 m = ((blockBase + i + kCombDelay[k]) & (kSoundMixBufferFrames - 1)) * 2;
			comb[m] += x[0] + decay * value[k][0];
			comb[m + 1] += x[1] + decay * value[k][1];
			// A frame that has been read is emptied, because the next lap of the ring adds to what
			// it finds.
			comb[n] = 0.0F;
			comb[n + 1] = 0.0F;
		}

		// The combs enter with alternating signs beside the undelayed input, so that they do not
		// all add up on a constant level.
		output[n] += leftGain * (x[0] - value[0][0] + value[1][0] - value[2][0] + value[3][0]);
		output[n + 1] += rightGain * (x[1] - value[0][1] + value[1][1] - value[2][1] + value[3][1]);
		input[n] = 0.0F;
		input[n + 1] = 0.0F;
	}
}

// Produces one block under mixerMutex. The voices go first, since their shortest taps can fall
// within this same block, then the rooms, then the limiter over the sum.
void SoundMgr::MixBlock(int16 *output)
{
	MutexLock lock(&mixerMutex);

	mixBlockBase = mixBlockIndex * kSoundBlockFrames;
	// The base walks through four blocks and starts over; mix and room rings share it, which is
	// why a tap written ahead is read at the right time.
	mixBlockIndex = (mixBlockIndex + 1) & 3;

	SoundRoom *listener = GetListenerRoom();
	if ((GetReverbFlag()) && (listener) && (listener->slotIndex < 0))
	{
		// Done before the voices, so that the listener's room gets a buffer before their rooms
		// take the free ones.
		AcquireListenerRoomSlot();
	}

	for (int32 i = 0; i < kSoundMixerSlotCount; i++)
	{
		Sound *sound = mixerSlot[i];
		if (!sound)
		{
			continue;
		}

		int32 state = sound->GetSoundState();
		if (state == kSoundStatePlaying)
		{
			MixPlayingSound(sound);
		}
		else if (state == kSoundStateStopping)
		{
			// The mixer confirms the stop here, and SoundTask frees the slot afterwards.
			sound->SetSoundState(kSoundStateStopped);
		}
		else if (state == kSoundStateReleased)
		{
			sound->SetMixerReleasedFlag(true);
		}
	}

	for (int32 i = 0; i < kSoundRoomSlotCount; i++)
	{
		SoundRoom *room = roomSlotOwner[i];
		if (!room)
		{
			continue;
		}

		ProcessRoom(roomBuffer[i], mixBlockBase, room->decayFactor, room->outputGain[0], room->outputGain[1]);
		// The countdown is set anew by each block that feeds the room. With a tail of 10 the room
		// runs in the last fed block and 10 more before it loses its slot.
		if (--room->slotCountdown < 0)
		{
			room->slotIndex = -1;
			roomSlotOwner[i] = nullptr;
		}
	}

	// Sounds that meet at their loudest would clip: the limiter turns the sum down smoothly instead.
	float *block = mixBuffer + mixBlockBase * 2;
	outputLimiter.Process(block, output, kSoundBlockFrames);

	// The voices add into this block again when the ring comes round, so it must be left at 0.
	MemoryMgr::ClearMemory(block, kSoundBlockFrames * 2 * sizeof(float));
}

// Mixes one voice into the current block: sets the ramps, finds the room buffers, then picks the
// resident or streamed path.
void SoundMgr::MixPlayingSound(Sound *sound)
{
	constexpr float kInverseBlock = 1.0F / float(kSoundBlockFrames);

	MixerVoice *voice = &sound->mixerVoice;
	voice->leftStep = (voice->targetLeft - voice->leftGain) * kInverseBlock;
	voice->rightStep = (voice->targetRight - voice->rightGain) * kInverseBlock;
	// Looked up anew for each block, as a room can lose its slot in between.
	voice->room1Buffer = nullptr;
	voice->room2Buffer = nullptr;

	bool stereo = (sound->channelCount == 2);
	// A stereo sound takes the plain stereo loop even when it is flagged as positional: it gets
	// the target gains, but no filter or reverb.
	bool positional = ((sound->soundFlags & kSoundPositional) != 0) && (!stereo);
	if (positional)
	{
		voice->reverbStep = (voice->targetReverbGain - voice->reverbGain) * kInverseBlock;

		SoundRoom *room1 = static_cast<SoundRoom *>(voice->room1.GetTarget());
		if ((sound->soundFlags & kSoundReverb) && (GetReverbFlag()) && (room1))
		{
			int32 slot = AcquireRoomSlot(room1);
			if (slot >= 0)
			{
				voice->room1Buffer = roomBuffer[slot];
				room1->slotCountdown = room1->tailLength;

				SoundRoom *room2 = static_cast<SoundRoom *>(voice->room2.GetTarget());
				if (room2)
				{
					slot = AcquireRoomSlot(room2);
					if (slot >= 0)
					{
						voice->room2Buffer = roomBuffer[slot];
						room2->slotCountdown = room2->tailLength;
					}
				}
			}
		}
	}

	SoundStreamer *streamer = sound->soundStreamer;
	if (streamer)
	{
		if (!(streamer->GetStreamerFlags() & kSoundStreamerStarved))
		{
			if (stereo)
			{
				MixStreamVoiceStereo(sound);
			}
			else
			{
				MixStreamVoice(sound);
			}
		}
	}
	else
	{
		bool ended = (stereo) ? MixVoiceStereo(sound) : MixVoice(sound);
		if (ended)
		{
			sound->SetSoundState(kSoundStateFinished);
		}
	}

	if (positional)
	{
		voice->reverbGain = voice->targetReverbGain;
	}

	// Set exactly, which removes the rounding of the ramp and also finishes it when the voice
	// ended or ran dry within the block.
	voice->leftGain = voice->targetLeft;
	voice->rightGain = voice->targetRight;
	voice->pitch = voice->targetPitch;
	// Tells ProcessPlayingSound that the current volume has been mixed, which a finished fade
	// waits for.
	sound->SetMixedFlag(true);
}

namespace
{
	// Chooses between the constant and the gliding loop: a pitch change of less than 1/64 takes effect at
	// once, a larger one glides geometrically over the block.
	bool PrepareGlide(MixerVoice *voice)
	{
		float target = voice->targetPitch;
		if (voice->pitch > 0.0F)
		{
			// From 1 to 1.01 the ratio is off by less than 1/64, so the pitch jumps; from 1 to 2
			// it glides and passes about 1.41 in mid-block.
			float r = target / voice->pitch;
			if (fabsf(r - 1.0F) >= 1.0F / 64.0F)
			{
				voice->pitchFactor = powf(r, 1.0F / float(kSoundBlockFrames));
				return (true);
			}
		}

		// A voice at pitch 0 has no ratio to glide by and jumps as well. The pitch is stored here
		// because VoiceRamp starts from it.
		voice->pitch = target;
		voice->pitchFactor = 1.0F;
		return (false);
	}

	// The per-frame motion shared by every inner loop: gains ramp by their steps, a gliding pitch grows by its
	// factor, and the 22.10 position advances by the pitch in whole 1/1024 frames.
	template <bool glide> struct VoiceRamp
	{
		float		left;
		float		right;
		float		leftStep;
		float		rightStep;
		float		pitch;
		float		pitchFactor;
		int32		step;

		explicit VoiceRamp(const MixerVoice *voice)
		{
			left = voice->leftGain;
			right = voice->rightGain;
			leftStep = voice->leftStep;
			rightStep = voice->rightStep;
			pitch = voice->pitch;
			pitchFactor = voice->pitchFactor;
			// Cut to whole 1/1024 frames: a pitch of 0.5 gives 512, and one below 1/1024 does not
			// move at all.
			step = int32(pitch * 1024.0F);
		}

		void Advance(int64 *position)
		{
			left += leftStep;
			right += rightStep;
			if (glide)
			{
				pitch *= pitchFactor;
				step = int32(pitch * 1024.0F);
			}

			*position += step;
		}

		// Writes the progress back, so that another run within the same block, after a loop or a
		// change of buffer, carries the ramps on.
		void Store(MixerVoice *voice) const
		{
			voice->leftGain = left;
			voice->rightGain = right;
			voice->pitch = pitch;
		}
	};
}

// Must run after the room buffers are set, since room1Buffer decides on the reverb loop. The
// choice holds for the whole block.
SoundMgr::MixLoop SoundMgr::PrepareMonoLoop(Sound *sound)
{
	MixerVoice *voice = &sound->mixerVoice;
	bool glide = PrepareGlide(voice);
	if (!(sound->soundFlags & kSoundPositional))
	{
		return ((glide) ? MixMonoGlide : MixMono);
	}

	if (voice->room1Buffer)
	{
		return ((glide) ? MixMonoReverbGlide : MixMonoReverb);
	}

	return ((glide) ? MixMonoFilteredGlide : MixMonoFiltered);
}

SoundMgr::MixLoop SoundMgr::PrepareStereoLoop(Sound *sound)
{
	return ((PrepareGlide(&sound->mixerVoice)) ? MixStereoGlide : MixStereo);
}

bool SoundMgr::MixVoice(Sound *sound)
{
	return (MixResidentVoice(sound, PrepareMonoLoop(sound)));
}

bool SoundMgr::MixVoiceStereo(Sound *sound)
{
	return (MixResidentVoice(sound, PrepareStereoLoop(sound)));
}

void SoundMgr::MixStreamVoice(Sound *sound)
{
	MixStreamedVoice(sound, PrepareMonoLoop(sound));
}

void SoundMgr::MixStreamVoiceStereo(Sound *sound)
{
	MixStreamedVoice(sound, PrepareStereoLoop(sound));
}

// Runs the loop until the block is full, starting over at the end of the data while passes are
// left. It returns true when the sound has ended, also when it has no data.
bool SoundMgr::MixResidentVoice(Sound *sound, MixLoop loop)
{
	const int16 *samples = sound->sampleData;
	int32 frames = sound->frameCount;
	if ((!samples) || (frames <= 0))
	{
		return (true);
	}

	MixerVoice *voice = &sound->mixerVoice;
	// 64 bits are needed: 3,000,000 frames times 1024 is already past the range of int32.
	int64 position = int64(sound->playPosition) * 1024;
	int32 produced = 0;
	bool ended = false;
	for (;;)
	{
		// A short sound may wrap several times in a block; the frames produced so far are the
		// offset at which the next run goes on.
		produced += (this->*loop)(voice, samples, frames, &position, kSoundBlockFrames - produced, produced);
		if ((position >> 10) >= frames)
		{
			int32 count = sound->loopCount;
			if (count > 0)
			{
				sound->loopCount = --count;
			}

			if (count == 0)
			{
				// Leaves the play position at the sound's length, without the overshoot of the
				// last step.
				position = int64(frames) << 10;
				ended = true;
				break;
			}

			position = 0;
			sound->SetLoopPassedFlag(true);
		}

		if (produced >= kSoundBlockFrames)
		{
			break;
		}
	}

	sound->playPosition = int32(position >> 10);
	return (ended);
}

// Plays through the two stream buffers in turn, giving each back when it is used up. Unlike the
// resident path it sets the finished state itself.
void SoundMgr::MixStreamedVoice(Sound *sound, MixLoop loop)
{
	MixerVoice *voice = &sound->mixerVoice;
	int32 index = sound->streamBufferIndex;
	int64 position = int64(sound->playPosition) * 1024;
	int32 produced = 0;

	while (produced < kSoundBlockFrames)
	{
		// A buffer that is not back from the streaming thread leaves the rest of the block silent.
		StreamBuffer *buffer = sound->GetStreamBuffer(index);
		if ((!buffer) || (buffer->ready.load(std::memory_order_acquire) == 0))
		{
			break;
		}

		int32 frames = buffer->frameCount;
		produced += (this->*loop)(voice, buffer->GetFrames(), frames, &position, kSoundBlockFrames - produced, produced);

		int64 whole = position >> 10;
		if ((buffer->loopPoint != StreamBuffer::kNoLoopPoint) && (whole >= int64(buffer->loopPoint)))
		{
			sound->SetLoopPassedFlag(true);
			// Cleared so that the same loop is reported once, although a buffer may last for
			// several blocks.
			buffer->loopPoint = StreamBuffer::kNoLoopPoint;
		}

		if (whole < frames)
		{
			continue;
		}

		if (buffer->end)
		{
			sound->SetSoundState(kSoundStateFinished);
			break;
		}

		// After this the streaming thread may refill the buffer, so its end and loop point have to
		// be read before.
		buffer->ready.store(0, std::memory_order_release);
		index ^= 1;
		position = 0;
	}

	sound->playPosition = int32(position >> 10);
	sound->streamBufferIndex = index;
}

// Mixes up to count frames of a mono voice and returns how many it produced, silent ones included.
// The template flags remove the unused parts from the frame loop. It stops early at the end of the
// samples, and the caller decides what follows.
template <bool glide, bool filter, bool reverb> int32 SoundMgr::MixMonoLoop(MixerVoice *voice, const int16 *samples, int32 frames, int64 *position, int32 count, int32 offset)
{
	constexpr float kInverseHistory = 1.0F / float(kSoundLowPassHistory);

	int32 blockPosition = mixBlockBase + offset;
	float *output = mixBuffer + blockPosition * 2;
	int64 p = *position;
	int64 end = int64(frames) << 10;
	int32 last = frames - 1;

	VoiceRamp<glide> ramp(voice);
	float reverbGain = voice->reverbGain;
	const float reverbStep = voice->reverbStep;

	// A start delay: the frames before position 0 pass in silence while the ramps run on.
	int32 n = 0;
	for (; (p < 0) && (n < count); n++)
	{
		if (reverb)
		{
			reverbGain += reverbStep;
		}

		ramp.Advance(&p);
	}

	float *history = voice->history;
	int32 historyIndex = voice->historyIndex;
	float historySum = voice->historySum;
	const float coefficient = voice->lowPassCoefficient;

	float *room1 = voice->room1Buffer;
	float *room2 = voice->room2Buffer;
	float tapScale1[kSoundTapCount];
	float tapScale2[kSoundTapCount];
	if (reverb)
	{
		// These factors are constant over the block, so they are multiplied once rather than for
		// each frame.
		for (int32 k = 0; k < kSoundTapCount; k++)
		{
			tapScale1[k] = voice->tapFactor1[k] * voice->reverbTapFactor;
			tapScale2[k] = voice->tapFactor2[k] * voice->reverbTapFactor;
		}
	}

	for (; n < count; n++)
	{
		if (p >= end)
		{
			break;
		}

		int32 i = int32(p >> 10);
		// The last sample is its own neighbour, so nothing is read beyond the end.
		int32 j = (i < last) ? i + 1 : last;
		int32 a = samples[i];
		// Interpolates in integers: between 100 and 200 at the fraction 256 it gives 100 + (100 *
		// 256 >> 10) = 125.
		float x = float(a + (((samples[j] - a) * int32(p & 1023)) >> 10));

		float y = x;
		float average = 0.0F;
		if (filter)
		{
			// Whole-number samples keep the running sum exact in a float.
			historySum += x - history[historyIndex];
			history[historyIndex] = x;
			historyIndex = (historyIndex + 1) & (kSoundLowPassHistory - 1);
			average = historySum * kInverseHistory;
			// A coefficient of 1 passes the sample unchanged and 0 leaves the average: for a
			// sample of 1000, an average of 200 and 0.25 the result is 400.
			y = average + (x - average) * coefficient;
		}

		float *frame = output + n * 2;
		frame[0] += y * ramp.left;
		frame[1] += y * ramp.right;

		if (reverb)
		{
			float e = y * reverbGain - average;
			int32 base = blockPosition + n;
			for (int32 k = 0; k < kSoundTapCount; k++)
			{
				// For y = 400, a reverb gain of 0.5 and an average of 100, e is 100; a tap scale
				// of 0.5 then gives 150, and a tap gain of 0.2 adds 30 to the room.
				float v = (average + e * tapScale1[k]) * voice->tapGain1[k];
				float *tap = room1 + ((base + voice->tapDelay1[k]) & (kSoundMixBufferFrames - 1)) * 2;
				// Both channels get the same value; the room's left and right output gains place
				// it later.
				tap[0] += v;
				tap[1] += v;
			}

			if (room2)
			{
				for (int32 k = 0; k < kSoundTapCount; k++)
				{
					float v = (average + e * tapScale2[k]) * voice->tapGain2[k];
					float *tap = room2 + ((base + voice->tapDelay2[k]) & (kSoundMixBufferFrames - 1)) * 2;
					tap[0] += v;
					tap[1] += v;
				}
			}

			reverbGain += reverbStep;
		}

		ramp.Advance(&p);
	}

	ramp.Store(voice);
	voice->reverbGain = reverbGain;
	voice->historyIndex = historyIndex;
	voice->historySum = historySum;
	*position = p;
	return (n);
}

// Mixes interleaved stereo without interpolation: the position 2560, which is 2.5 frames, takes
// frame 2, the samples 4 and 5. Negative positions pass in silence while the ramps run on.
template <bool glide> int32 SoundMgr::MixStereoLoop(MixerVoice *voice, const int16 *samples, int32 frames, int64 *position, int32 count, int32 offset)
{
	float *output = mixBuffer + (mixBlockBase + offset) * 2;
	int64 p = *position;
	int64 end = int64(frames) << 10;

	VoiceRamp<glide> ramp(voice);

	int32 n = 0;
	for (; n < count; n++)
	{
		if (p >= end)
		{
			break;
		}

		if (p >= 0)
		{
			const int16 *source = samples + (p >> 10) * 2;
			float *frame = output + n * 2;
			frame[0] += float(source[0]) * ramp.left;
			frame[1] += float(source[1]) * ramp.right;
		}

		ramp.Advance(&p);
	}

	ramp.Store(voice);
	*position = p;
	return (n);
}

// The template arguments are glide, filter and reverb. Reverb comes with the filter in both of its
// loops, because its taps are built from the filter's average.
const SoundMgr::MixLoop SoundMgr::MixMono = &SoundMgr::MixMonoLoop<false, false, false>;
const SoundMgr::MixLoop SoundMgr::MixMonoGlide = &SoundMgr::MixMonoLoop<true, false, false>;
const SoundMgr::MixLoop SoundMgr::MixMonoFiltered = &SoundMgr::MixMonoLoop<false, true, false>;
const SoundMgr::MixLoop SoundMgr::MixMonoFilteredGlide = &SoundMgr::MixMonoLoop<true, true, false>;
const SoundMgr::MixLoop SoundMgr::MixMonoReverb = &SoundMgr::MixMonoLoop<false, true, true>;
const SoundMgr::MixLoop SoundMgr::MixMonoReverbGlide = &SoundMgr::MixMonoLoop<true, true, true>;
const SoundMgr::MixLoop SoundMgr::MixStereo = &SoundMgr::MixStereoLoop<false>;
const SoundMgr::MixLoop SoundMgr::MixStereoGlide = &SoundMgr::MixStereoLoop<true>;
