#pragma once

#include <atomic>

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Manager.h"
#include "core/ResourceTypes.h"
#include "core/Thread.h"
#include "core/Vector.h"
#include "platform/PlatformAudio.h"
#include "world/Link.h"

namespace Kz
{
	class Sound;
	class SoundMgr;
	class SoundRoom;
	class Transformable;
	class Variable;

	enum : EngineResult
	{
		kSoundStartFailed			= MakeResult('SD', 1),
		kSoundNotFound				= MakeResult('SD', 2),		// the resource does not exist or cannot be opened
		kSoundNoSlot				= MakeResult('SD', 3),		// no free mixer slot, or no such stream component
		kSoundUnsupportedFormat		= MakeResult('SD', 4),		// also a malformed file
		kSoundTooLarge				= MakeResult('SD', 5)
	};

	enum
	{
		kSoundOutputRate			= 44100,
		kSoundBlockFrames			= 4096,				// one output half, about 92.9 ms
		kSoundBlockBytes			= kSoundBlockFrames * 4,
		kSoundMixBufferFrames		= 16384,			// four blocks; the ring that reverb taps write ahead into
		kSoundMixerSlotCount		= 64,
		kSoundRoomSlotCount			= 4,
		kSoundRoomLineCount			= 5,				// the input line and four comb lines
		kSoundTapCount				= 6,
		kSoundMaxTapDelay			= 16383,
		kSoundLowPassHistory		= 64,
		kSoundMaxRoomTailLength		= 38,				// blocks: ceil(4000 ms / 106.32653 ms)
		kSoundMaxEmissionPoints		= 4,
		kSoundMaxFrameCount			= 2097152,			// a 22.10 position holds fewer whole frames
		kSoundStreamBufferBytes		= 262144,			// at most, of decoded frames in a stream buffer
		kMaxWaveFormatBytes			= 150,				// the part of a stream's "fmt " chunk that is kept
		kMaxAdpcmCoefficientCount	= 32				// the pairs that fit into those bytes
	};

	// Sound flags.
	enum
	{
		kSoundPersistent			= 1 << 0,
		kSoundPositional			= 1 << 1,
		kSoundDoppler				= 1 << 2,
		kSoundDistanceDelay			= 1 << 3,
		kSoundReverb				= 1 << 4,
		kSoundDirectional			= 1 << 5
	};

	enum
	{
		kSoundStateUnloaded,
		kSoundStateStopped,
		kSoundStateStopping,
		kSoundStateDelayed,
		kSoundStatePlaying,
		kSoundStatePaused,
		kSoundStatePausedDelayed,
		kSoundStateFinished,
		kSoundStateReleased
	};

	enum
	{
		kSoundUpdateVolume			= 1 << 0,
		kSoundUpdateFrequency		= 1 << 1,
		kSoundUpdateReverb			= 1 << 2
	};

	enum
	{
		kSoundStreamerStarved		= 1 << 0
	};

	// Fade flags.
	enum
	{
		kSoundFading				= 1 << 0,
		kSoundFadeStop				= 1 << 1,			// stop when the fade is complete
		kSoundFadeReached			= 1 << 2
	};

	// One of a streamed sound's two buffers. The streaming thread fills it while the ready flag is clear and
	// sets the flag when done; the mixer plays it while the flag is set and clears it when done. The 16-bit
	// frames (channels interleaved) follow the header.
	struct StreamBuffer
	{
		std::atomic<uint8>		ready;
		uint8					end;				// the stream ended inside this buffer
		int32					frameCount;
		uint32					loopPoint;			// frame where a loop restarted, or kNoLoopPoint

		static constexpr uint32 kNoLoopPoint = 0xFFFFFFFF;

		int16 *GetFrames(void)
		{
			return (reinterpret_cast<int16 *>(this + 1));
		}

		const int16 *GetFrames(void) const
		{
			return (reinterpret_cast<const int16 *>(this + 1));
		}
	};

	static_assert(sizeof(StreamBuffer) == 12);

	// A source of streamed sound data. A subclass decodes its stream into the two stream buffers, a buffer
	// at a time, on the streaming thread.
	class SoundStreamer
	{
		private:

			std::atomic<uint32>		streamerFlags;
			int32					channelCount;
			int32					sampleRate;
			uint32					workSize;
			uint32					bufferSize;

			char					*workArea;
			StreamBuffer			*streamBuffer[2];

		protected:

			SoundStreamer();

			void SetStreamFormat(int32 channels, int32 rate)
			{
				channelCount = channels;
				sampleRate = rate;
			}

			// Replaces any previous block with one block holding the work area and the two stream buffers,
			// each with room for bufferSize bytes of frames. False when the memory is not available.
			bool AllocateStreamMemory(uint32 workAreaSize, uint32 streamBufferSize);

		public:

			virtual ~SoundStreamer();

			SoundStreamer(const SoundStreamer&) = delete;
			SoundStreamer& operator =(const SoundStreamer&) = delete;

			uint32 GetStreamerFlags(void) const
			{
				return (streamerFlags.load(std::memory_order_acquire));
			}

			void SetStreamerFlags(uint32 flags)
			{
				streamerFlags.store(flags, std::memory_order_release);
			}

			int32 GetChannelCount(void) const
			{
				return (channelCount);
			}

			int32 GetSampleRate(void) const
			{
				return (sampleRate);
			}

			char *GetWorkArea(void) const
			{
				return (workArea);
			}

			uint32 GetStreamBufferSize(void) const
			{
				return (bufferSize);
			}

			StreamBuffer *GetStreamBuffer(int32 index) const
			{
				return (streamBuffer[index & 1]);
			}

			virtual int32 GetTotalFrameCount(void);
			virtual EngineResult StartStream(void) = 0;
			virtual EngineResult StartStreamComponent(int32 index);

			// Decodes at most byteCount bytes of frames into destination and reports the frames written; false
			// when the stream ended within this call.
			virtual bool FillBuffer(uint32 byteCount, void *destination, int32 *frames) = 0;
	};

	// Keeps the mixed output below full scale. One gain for both channels falls ahead of a loud frame, looking
	// up to kLimiterLookahead frames ahead within the block, so that no frame leaves above the ceiling, and
	// recovers with a time constant of 200 ms. A quiet block passes unchanged while the gain is at rest; only
	// a block that opens loud has its first frames turned down at once, as nothing was seen of it before.
	class SoundLimiter
	{
		public:

			static constexpr int32 kLimiterLookahead = 64;			// frames, about 1.5 ms; a power of 2
			static constexpr float kLimiterCeiling = 32000.0F;		// about 0.2 dB below full scale

		private:

			float		heldGain;									// after the release, before the attack's average
			float		gainHistory[kLimiterLookahead];				// the held gains of the last frames
			int32		historyIndex;
			float		frameGain[kSoundBlockFrames];				// what each frame of the block may be given
			float		windowGain[kSoundBlockFrames];				// scratch for the minima over the look-ahead

			void ProcessBlock(const float *input, int16 *output, int32 count);

		public:

			SoundLimiter();

			void Reset(void);

			// The gain is at rest at 1 and nothing is turned down.
			bool Resting(void) const;

			// Converts count interleaved stereo frames to 16-bit samples, truncated toward zero.
			void Process(const float *input, int16 *output, int32 count);
	};

	// Raises 16-bit data below the output rate to the output rate through a windowed-sinc low-pass (Kaiser
	// window, 48 input frames under the kernel), exactly in the ratio of the rates. The copies of the data's
	// band that raising it mirrors above its own half rate fall in the filter's stop band, about 70 dB down;
	// interpolation from one frame to the next leaves those of speech only 15 to 30 dB down.
	class SoundResampler
	{
		public:

			static constexpr int32 kResamplerTaps = 48;
			static constexpr int32 kMaxResamplerPhases = 1024;

		private:

			int32		inputRate;
			int32		phaseCount;			// output frames before the ratio repeats (L)
			int32		phaseStep;			// input frames in that time (M)
			int32		tablePhases;		// kernels in the table, at most kMaxResamplerPhases, plus one at 1
			float		*kernel;

			const float *GetTaps(int32 phase) const;

		public:

			// A rate of 1000 to 44099 Hz; any other rate gives a resampler that is not valid.
			explicit SoundResampler(int32 rate);
			~SoundResampler();

			SoundResampler(const SoundResampler&) = delete;
			SoundResampler& operator =(const SoundResampler&) = delete;

			// False for an unsupported rate or when the kernel memory is not available.
			bool Valid(void) const
			{
				return (kernel != nullptr);
			}

			// The frames at the output rate that frames at the given rate last.
			static int64 GetOutputFrameCount(int32 frames, int32 rate);

			int32 GetInputRate(void) const
			{
				return (inputRate);
			}

			int32 GetPhaseCount(void) const
			{
				return (phaseCount);
			}

			int32 GetPhaseStep(void) const
			{
				return (phaseStep);
			}

			// Writes GetOutputFrameCount(frames) frames of the same channel count; the data is taken to hold its
			// first and last frames beyond its ends, so that an edge does not ring.
			void Convert(const int16 *input, int32 frames, int32 channels, int16 *output) const;

			// One output frame at the fraction phase / GetPhaseCount() beyond the input frame kResamplerTaps / 2 - 1
			// frames after first, from the kResamplerTaps frames that begin there.
			void Interpolate(const int16 *first, int32 channels, int32 phase, int16 *output) const;
	};

	// Raises a stream below the output rate to the output rate on the streaming thread, through the filter that
	// raises resident data. The streamer's first buffer takes the decoded frames, a buffer at a time, and the
	// resampler's two buffers, which the mixer plays in place of the streamer's, take the raised frames, which
	// lag the decoded ones by half the kernel; the end of the stream flushes them.
	class StreamResampler : public MainMemory
	{
		private:

			SoundResampler		resampler;
			int32				channelCount;
			uint32				sourceBufferSize;		// bytes of the streamer's buffers
			int32				outputCapacity;			// frames of an output buffer
			char				*bufferMemory;
			StreamBuffer		*outputBuffer[2];

			int16				*pending;				// decoded frames under and ahead of the kernel
			int32				pendingCount;
			int32				position;				// the pending frame at or before the next output frame
			int32				phase;					// how far beyond it, in 1 / the phase count
			int32				endIndex;				// one past the stream's last frame once it has ended, else -1
			int32				loopIndex;				// the pending frame where a loop restarted, or -1
			bool				started;

			bool Pull(Sound *sound);

		public:

			StreamResampler(int32 rate, int32 channels, uint32 bufferSize);
			~StreamResampler();

			StreamResampler(const StreamResampler&) = delete;
			StreamResampler& operator =(const StreamResampler&) = delete;

			bool Valid(void) const
			{
				return (bufferMemory != nullptr);
			}

			bool Matches(int32 rate, int32 channels, uint32 bufferSize) const
			{
				return ((resampler.GetInputRate() == rate) && (channelCount == channels) && (sourceBufferSize == bufferSize));
			}

			StreamBuffer *GetOutputBuffer(int32 index) const
			{
				return (outputBuffer[index & 1]);
			}

			// Forgets what was decoded, for a stream that starts over.
			void Reset(void);

			// Fills one of its buffers, decoding through the sound as the kernel needs more frames.
			void Fill(Sound *sound, StreamBuffer *buffer);
	};

	// Sample rates from 1000 to 192000 Hz: beyond them the pitch leaves the mixer's fixed-point range, and a
	// rate of 0 would never advance. Inline, so that the sound tool checks a rate without the sound manager.
	constexpr bool SoundSampleRateSupported(uint32 rate)
	{
		return ((rate >= 1000) && (rate <= 192000));
	}

	// Delta grows by at most 768/256 a sample; capped so that the product never leaves 32 bits.
	constexpr int32 kMaxAdpcmDelta = 0x7FFFFFFF / 768;
	constexpr int32 kMinAdpcmDelta = 16;

	extern const int32 kAdpcmAdaptation[16];

	// One channel's Microsoft ADPCM decoder state between samples; the data tools' encoder tracks the
	// decoder through it.
	struct AdpcmChannel
	{
		int32		coefficient1;
		int32		coefficient2;
		int32		delta;
		int32		sample1;
		int32		sample2;

		// A predictor with no coefficient pair in the file predicts nothing: the codes alone carry the signal.
		void Start(const int16 (*coefficient)[2], int32 coefficientCount, int32 predictor, int16 initialDelta, int16 first, int16 second);

		// The sample the coefficients predict from the last two.
		int32 Predict(void) const;

		// The next sample from a 4-bit code, which also adapts the step.
		int16 Decode(int32 code);
	};

	// The fields of a WAV file's "fmt " chunk, read from its 18 little-endian bytes (16 for plain PCM, which
	// has no extra size).
	struct WaveHeader
	{
		uint16		formatTag;
		uint16		channelCount;
		uint32		samplesPerSecond;
		uint32		averageBytesPerSecond;
		uint16		blockAlign;
		uint16		bitsPerSample;
		uint16		extraSize;
	};

	// A WAV file ("wav"). Preprocess walks the RIFF chunks and finds the format and the samples; a resident
	// sound plays the samples in place, or, below the output rate, a copy raised to it that the resource keeps.
	// A file whose chunks run past its end, or whose samples would not be 16-bit aligned, keeps neither, and a
	// sound refuses it.
	class SoundResource : public Resource<SoundResource>
	{
		private:

			WaveHeader		waveHeader;
			bool			formatFound;
			const int16		*sampleData;
			int32			sampleCount;

			int16			*outputRateData;		// made by the first sound that plays data below the output rate
			int32			outputRateFrames;

		public:

			SoundResource(const char *name, ResourceCatalog *catalog);
			~SoundResource();

			EngineResult Preprocess(void) override;

			// Null when the file has no (whole) "fmt " chunk.
			const WaveHeader *GetWaveHeader(void) const
			{
				return ((formatFound) ? &waveHeader : nullptr);
			}

			// Null when the file has no "data" chunk.
			const int16 *GetSampleData(void) const
			{
				return (sampleData);
			}

			// 16-bit samples of all channels.
			int32 GetSampleCount(void) const
			{
				return (sampleCount);
			}

			// The samples raised to the output rate when the file's rate is below it (made at the first call and
			// kept with the resource), else the file's own samples; null when there are none, or when the raised
			// data would be too long for the mixer or its memory is not available. The frame count goes to frames.
			const int16 *GetOutputRateData(int32 *frames);

			// Reads the header of the "fmt " chunk through a loader, without loading the file: the loader's result
			// code, or ('SD', 4) when there is no whole "fmt " chunk.
			static EngineResult LoadWaveHeader(ResourceLoader *loader, WaveHeader *header);
	};

	// One Microsoft ADPCM WAV file of a stream. It keeps its file open and reads a buffer's worth of blocks at
	// a time on the streaming thread.
	class WaveComponent : public ListElement<WaveComponent>, public MainMemory
	{
		friend class WaveStreamer;

		private:

			ResourceLoader		componentLoader;
			SoundResource		*soundResource;
			int32				sampleCount;				// frames, from the "fact" chunk
			uint32				dataOffset;
			uint32				dataSize;

			WaveHeader			waveHeader;
			int32				samplesPerBlock;
			int32				coefficientCount;
			int16				coefficient[kMaxAdpcmCoefficientCount][2];

			EngineResult ReadFormat(uint32 offset, uint32 size);
			EngineResult ReadChunks(void);

		public:

			WaveComponent();
			~WaveComponent();

			WaveComponent(const WaveComponent&) = delete;
			WaveComponent& operator =(const WaveComponent&) = delete;

			EngineResult Open(const char *name);

			int32 GetSampleCount(void) const
			{
				return (sampleCount);
			}

			const WaveHeader& GetWaveHeader(void) const
			{
				return (waveHeader);
			}

			int32 GetSamplesPerBlock(void) const
			{
				return (samplesPerBlock);
			}
	};

	// Streams a chain of Microsoft ADPCM WAV files back to back, decoding a stream buffer at a time.
	class WaveStreamer : public SoundStreamer, public MainMemory
	{
		private:

			typedef void BlockDecoder(const uint8 *block, int16 *output, int32 frames, const WaveComponent *component);

			List<WaveComponent>		componentList;
			WaveComponent			*currentComponent;

			int32					samplesPerBlock;
			int32					blocksPerBuffer;
			uint32					blockBytes;				// one ADPCM block
			uint32					decodedBlockBytes;		// its frames as 16-bit samples
			uint32					readOffset;
			int32					framesDecoded;

			BlockDecoder			*blockDecoder;

			bool Matches(const WaveComponent *component) const;
			bool StartComponent(WaveComponent *component);

		public:

			WaveStreamer();
			~WaveStreamer();

			// Appends a WAV file by resource name: ('SD', 2) when it cannot be opened, ('SD', 4) when it is not
			// Microsoft ADPCM, is malformed, or does not match the format of the first file.
			EngineResult AddComponent(const char *name);

			int32 GetTotalFrameCount(void) override;
			EngineResult StartStream(void) override;
			EngineResult StartStreamComponent(int32 index) override;
			bool FillBuffer(uint32 byteCount, void *destination, int32 *frames) override;

			// Decode one block into frames (at most the block's samples); the header's samples come first.
			static void DecodeMono(const uint8 *block, int16 *output, int32 frames, const WaveComponent *component);
			static void DecodeStereo(const uint8 *block, int16 *output, int32 frames, const WaveComponent *component);
	};

	// A volume shared by the sounds assigned to it. The owner enters it in the sound manager's group map and
	// deletes it; the title is not copied.
	class SoundGroup : public MapElement<SoundGroup>, public LinkTarget, public MainMemory
	{
		private:

			Type			groupType;
			const char		*groupTitle;
			float			groupVolume;

		public:

			typedef Type KeyType;

			SoundGroup(Type type, const char *title);
			~SoundGroup();

			KeyType GetKey(void) const
			{
				return (groupType);
			}

			const char *GetGroupTitle(void) const
			{
				return (groupTitle);
			}

			float GetVolume(void) const
			{
				return (groupVolume);
			}

			void SetVolume(float volume);
	};

	// The reverb of an acoustic space: its sounds feed a bank of four feedback comb lines in one of the
	// mixer's four room buffers while it holds a room slot. Links to a room read null once it is deleted.
	class SoundRoom : public ListElement<SoundRoom>, public LinkTarget, public MainMemory
	{
		friend class SoundMgr;

		private:

			int32			slotIndex;
			int32			slotCountdown;			// blocks left before the slot is given up
			int32			tailLength;				// blocks

			Link			connectedRoom;

			Point3D			roomPosition;
			float			outputGain[2];
			Vector3D		roomSize;

			float			reflectionGain;
			float			dampingFactor;
			float			attenuationBase;		// per metre
			float			decayFactor;			// comb feedback; 0 means no reverb

		public:

			explicit SoundRoom(const Vector3D& size);
			~SoundRoom();

			int32 GetSlotIndex(void) const
			{
				return (slotIndex);
			}

			int32 GetSlotCountdown(void) const
			{
				return (slotCountdown);
			}

			int32 GetTailLength(void) const
			{
				return (tailLength);
			}

			SoundRoom *GetConnectedRoom(void) const
			{
				return (static_cast<SoundRoom *>(connectedRoom.GetTarget()));
			}

			void SetConnectedRoom(SoundRoom *room)
			{
				connectedRoom.SetTarget(room);
			}

			const Point3D& GetRoomPosition(void) const
			{
				return (roomPosition);
			}

			float GetOutputGain(int32 channel) const
			{
				return (outputGain[channel & 1]);
			}

			const Vector3D& GetRoomSize(void) const
			{
				return (roomSize);
			}

			void SetRoomSize(const Vector3D& size)
			{
				roomSize = size;
			}

			float GetDecayFactor(void) const
			{
				return (decayFactor);
			}

			float GetReflectionGain(void) const
			{
				return (reflectionGain);
			}

			void SetReflectionGain(float gain)
			{
				reflectionGain = gain;
			}

			float GetDampingFactor(void) const
			{
				return (dampingFactor);
			}

			void SetDampingFactor(float factor)
			{
				dampingFactor = factor;
			}

			float GetAttenuationBase(void) const
			{
				return (attenuationBase);
			}

			void SetAttenuationBase(float base)
			{
				attenuationBase = base;
			}

			// The time in milliseconds for the reverb to fall by 60 dB; 0 (or less) turns it off.
			void SetReverbDecayTime(float ms);

			// Stores the position and pans the room's output by its place seen from the listener.
			void SetRoomPosition(const Point3D& position);

			// Hands the room to the sound manager, which deletes it once its tail has played out.
			void Release(void);
	};

	// A point a positional sound is heard from.
	struct EmissionPoint
	{
		const Point3D	*position;				// world position, owned by the caller
		float			distanceOffset;
		float			distanceScale;
	};

	// The mixer's state of one sound. The main thread writes the targets and tap parameters through the
	// update routines under the mixer lock; the mixer ramps the current values toward them over one block.
	struct MixerVoice
	{
		float			leftGain;
		float			rightGain;
		float			targetLeft;
		float			targetRight;
		float			leftStep;
		float			rightStep;

		float			lowPassCoefficient;		// 1 = unfiltered

		float			pitch;					// source frames per output frame, rate ratio included
		float			targetPitch;
		float			pitchFactor;			// per frame while gliding

		float			reverbGain;
		float			targetReverbGain;
		float			reverbStep;
		float			reverbTapFactor;

		Link			room1;
		float			*room1Buffer;
		int32			tapDelay1[kSoundTapCount];
		float			tapGain1[kSoundTapCount];
		float			tapFactor1[kSoundTapCount];

		Link			room2;
		float			*room2Buffer;
		int32			tapDelay2[kSoundTapCount];
		float			tapGain2[kSoundTapCount];
		float			tapFactor2[kSoundTapCount];

		int32			historyIndex;
		float			historySum;
		float			history[kSoundLowPassHistory];
	};

	typedef void SoundCallback(Sound *sound, void *cookie);

	// One playable sound: resident 16-bit frames or a stream. It plays in one of the mixer's 64 slots.
	class Sound : public ListElement<Sound>, public Memory<Sound>
	{
		friend class SoundMgr;

		private:

			SoundCallback			*completionProc;
			void					*completionCookie;

			std::atomic<uint32>		soundFlags;				// read by the mixer once a block
			std::atomic<int32>		soundState;
			int32					slotIndex;

			SoundResource			*soundResource;
			SoundStreamer			*soundStreamer;			// owned
			StreamResampler			*streamResampler;		// owned; for a stream below the output rate

			const int16				*sampleData;
			int32					frameCount;
			int32					playPosition;			// frames; negative while a start delay runs
			int32					streamBufferIndex;

			int32					channelCount;
			int32					sampleRate;
			float					rateRatio;

			uint32					updateFlags;

			std::atomic<uint8>		mixedFlag;
			std::atomic<uint8>		loopPassedFlag;
			std::atomic<uint8>		mixerReleasedFlag;
			std::atomic<uint8>		streamReleasedFlag;

			int32					delayCountdown;			// ms
			int32					startOffset;			// ms
			int32					pauseCount;

			Link					soundGroup;

			float					soundVolume;
			float					positionalGain;
			float					lowPassFactor;
			float					reverbLevel;
			float					reverbTapFactor;
			float					outsideVolumeFactor;
			float					outsideLowPassFactor;
			float					innerConeCosine;
			float					outerConeCosine;
			float					frequencyFactor;
			float					soundRange;

			int32					loopCount;				// 0 and 1 play once, n plays n times, -1 for ever
			int32					loopComponent;			// the stream component where a loop restarts

			SoundCallback			*loopProc;
			void					*loopCookie;

			uint32					fadeFlags;
			float					fadeTarget;
			float					fadeRate;				// volume per ms

			SoundCallback			*volumeProc;
			void					*volumeCookie;

			const Transformable		*positionProvider;
			Vector3D				soundVelocity;

			int32					emissionPointCount;
			EmissionPoint			emissionPoint[kSoundMaxEmissionPoints];

			Link					soundRoom;

			MixerVoice				mixerVoice;

			bool GetSourcePosition(Point3D *position) const;
			void ReleaseResource(void);
			float PrepareResident(void);
			EngineResult PrepareStream(float *firstSample);
			void ProcessFade(float dt);

		public:

			Sound();

			// Leaves its slot and the manager's list, releases its resource and deletes its streamer.
			~Sound();

			Sound(const Sound&) = delete;
			Sound& operator =(const Sound&) = delete;

			uint32 GetSoundFlags(void) const
			{
				return (soundFlags.load(std::memory_order_relaxed));
			}

			void SetSoundFlags(uint32 flags)
			{
				soundFlags.store(flags, std::memory_order_relaxed);
			}

			int32 GetSoundState(void) const
			{
				return (soundState.load(std::memory_order_acquire));
			}

			void SetSoundState(int32 state)
			{
				soundState.store(state, std::memory_order_release);
			}

			int32 GetSlotIndex(void) const
			{
				return (slotIndex);
			}

			SoundStreamer *GetSoundStreamer(void) const
			{
				return (soundStreamer);
			}

			// Takes the streamer's format and owns it from now on; a previous streamer is not deleted (Stream
			// does that).
			void SetSoundStreamer(SoundStreamer *streamer);

			SoundResource *GetSoundResource(void) const
			{
				return (soundResource);
			}

			// Called once when the sound has finished playing. A sound without kSoundPersistent is deleted
			// after it returns, unless the callback has released it already.
			void SetCompletionProc(SoundCallback *proc, void *cookie = nullptr)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			// Called after each loop pass.
			void SetLoopProc(SoundCallback *proc, void *cookie = nullptr)
			{
				loopProc = proc;
				loopCookie = cookie;
			}

			// Called when a fade has completed, or when Fade sets the volume at once.
			void SetVolumeProc(SoundCallback *proc, void *cookie = nullptr)
			{
				volumeProc = proc;
				volumeCookie = cookie;
			}

			// Resident 16-bit PCM from a "wav" resource: ('SD', 2) when it cannot be had, ('SD', 4) when it is
			// not 16-bit PCM in one or two channels or is malformed, ('SD', 5) for 2097152 frames or more. A
			// loaded sound is not persistent; set kSoundPersistent afterwards to keep it.
			EngineResult Load(const char *name);

			// Plays from the streamer, which the sound owns from now on; the sound becomes persistent.
			EngineResult Stream(SoundStreamer *streamer);

			// Starts a stopped or delayed sound: ('SD', 3) when no mixer slot is free (the sound is then
			// finished), or the streamer's failure to start (nothing changes). Other states are left alone.
			EngineResult Play(void);

			// A persistent sound stops (the mixer hands it back a block later when it holds a slot); any
			// other sound is released.
			void Stop(void);

			// Deletes the sound, at once when it holds no slot, else through SoundTask once the mixer and the
			// streaming thread have let it go. The caller forgets the pointer.
			void Release(void);

			// Plays after ms milliseconds of game time.
			void Delay(int32 ms);

			void Pause(void);
			void Resume(void);

			// Moves the volume linearly to the target over ms milliseconds (at once for 0), then stops the sound
			// when stop is true. Only a delayed or playing sound fades.
			void Fade(float volume, int32 ms, bool stop);

			// Milliseconds of one pass.
			int32 GetDuration(void);

			int32 GetStartOffset(void) const
			{
				return (startOffset);
			}

			// Milliseconds from the start where a resident sound begins to play.
			void SetStartOffset(int32 ms)
			{
				startOffset = ms;
			}

			uint32 GetFadeFlags(void) const
			{
				return (fadeFlags);
			}

			int32 GetPauseCount(void) const
			{
				return (pauseCount);
			}

			// Resident frames (channels interleaved), owned by the caller; at most kSoundMaxFrameCount - 1.
			void SetSampleData(const int16 *data, int32 frames, int32 channels, int32 rate);

			const int16 *GetSampleData(void) const
			{
				return (sampleData);
			}

			int32 GetFrameCount(void) const
			{
				return (frameCount);
			}

			int32 GetChannelCount(void) const
			{
				return (channelCount);
			}

			float GetRateRatio(void) const
			{
				return (rateRatio);
			}

			// Play position and stream buffer index are the mixer's while the sound is mixed; both take the
			// mixer lock.
			int32 GetPlayPosition(void) const;
			void SetPlayPosition(int32 position);

			int32 GetStreamBufferIndex(void) const
			{
				return (streamBufferIndex);
			}

			// Takes the mixer lock.
			void SetStreamBufferIndex(int32 index);

			uint32 GetUpdateFlags(void) const
			{
				return (updateFlags);
			}

			void SetUpdateFlags(uint32 flags)
			{
				updateFlags = flags;
			}

			bool GetMixedFlag(void) const
			{
				return (mixedFlag.load(std::memory_order_acquire) != 0);
			}

			void SetMixedFlag(bool flag)
			{
				mixedFlag.store(flag, std::memory_order_release);
			}

			bool GetLoopPassedFlag(void) const
			{
				return (loopPassedFlag.load(std::memory_order_acquire) != 0);
			}

			void SetLoopPassedFlag(bool flag)
			{
				loopPassedFlag.store(flag, std::memory_order_release);
			}

			bool GetMixerReleasedFlag(void) const
			{
				return (mixerReleasedFlag.load(std::memory_order_acquire) != 0);
			}

			void SetMixerReleasedFlag(bool flag)
			{
				mixerReleasedFlag.store(flag, std::memory_order_release);
			}

			bool GetStreamReleasedFlag(void) const
			{
				return (streamReleasedFlag.load(std::memory_order_acquire) != 0);
			}

			void SetStreamReleasedFlag(bool flag)
			{
				streamReleasedFlag.store(flag, std::memory_order_release);
			}

			SoundGroup *GetSoundGroup(void) const
			{
				return (static_cast<SoundGroup *>(soundGroup.GetTarget()));
			}

			void SetSoundGroup(SoundGroup *group)
			{
				soundGroup.SetTarget(group);
			}

			float GetVolume(void) const
			{
				return (soundVolume);
			}

			void SetVolume(float volume)
			{
				soundVolume = volume;
			}

			void SetPositionalGain(float gain)
			{
				positionalGain = gain;
			}

			void SetLowPassFactor(float factor)
			{
				lowPassFactor = factor;
			}

			void SetReverbLevel(float level)
			{
				reverbLevel = level;
			}

			void SetReverbTapFactor(float factor)
			{
				reverbTapFactor = factor;
			}

			// The cone around the source's local z axis, as cosines of the half angles, and the volume and
			// low-pass factors outside it.
			void SetCone(float innerCosine, float outerCosine, float outsideVolume, float outsideLowPass)
			{
				innerConeCosine = innerCosine;
				outerConeCosine = outerCosine;
				outsideVolumeFactor = outsideVolume;
				outsideLowPassFactor = outsideLowPass;
			}

			float GetFrequencyFactor(void) const
			{
				return (frequencyFactor);
			}

			void SetFrequencyFactor(float factor)
			{
				frequencyFactor = factor;
			}

			float GetRange(void) const
			{
				return (soundRange);
			}

			void SetRange(float range)
			{
				soundRange = range;
			}

			int32 GetLoopCount(void) const
			{
				return (loopCount);
			}

			// The mixer counts the passes of a resident sound down; takes the mixer lock.
			void SetLoopCount(int32 count);

			void SetLoopComponent(int32 component)
			{
				loopComponent = component;
			}

			const Transformable *GetPositionProvider(void) const
			{
				return (positionProvider);
			}

			void SetPositionProvider(const Transformable *provider)
			{
				positionProvider = provider;
			}

			const Vector3D& GetVelocity(void) const
			{
				return (soundVelocity);
			}

			void SetVelocity(const Vector3D& velocity)
			{
				soundVelocity = velocity;
			}

			int32 GetEmissionPointCount(void) const
			{
				return (emissionPointCount);
			}

			// Replaces the emission points; at most kSoundMaxEmissionPoints are kept.
			void SetEmissionPoints(int32 count, const EmissionPoint *point);

			SoundRoom *GetSoundRoom(void) const
			{
				return (static_cast<SoundRoom *>(soundRoom.GetTarget()));
			}

			void SetSoundRoom(SoundRoom *room)
			{
				soundRoom.SetTarget(room);
			}

			// The mixer's state; read it under the mixer lock while the sound holds a slot.
			const MixerVoice& GetMixerVoice(void) const
			{
				return (mixerVoice);
			}

			// Turn the sound's parameters into mixer targets (main thread).
			void UpdateVolume(void);
			void UpdateFrequency(void);
			void UpdateReverb(void);

			// The stream buffer the mixer plays: the streamer's own, or the resampler's for a stream below the
			// output rate.
			StreamBuffer *GetStreamBuffer(int32 index) const;

			// Fills one of the buffers GetStreamBuffer gives (streaming thread).
			void FillStreamBuffer(StreamBuffer *buffer);

			// Fills one of the streamer's buffers from the streamer, restarting at the loop component when the
			// stream ends and the loop count asks for another pass.
			void FillSourceBuffer(StreamBuffer *buffer);

			// Starts the voice at its targets with no ramp, and fills the low-pass history with one sample so
			// that filtering starts without a click.
			void InitializeVoice(float firstSample);
	};

	// Produces all sound output: a time-critical mixer thread mixes the sounds of 64 slots into one 16-bit
	// stereo output at 44100 Hz, a block of 4096 frames each time the output finishes playing a half.
	class SoundMgr : public Manager<SoundMgr>
	{
		friend class Sound;
		friend class SoundRoom;

		public:

			enum
			{
				kSoundMgrReverb		= 1 << 0
			};

			typedef int32 (SoundMgr::*MixLoop)(MixerVoice *voice, const int16 *samples, int32 frames, int64 *position, int32 count, int32 offset);

		private:

			Platform::AudioOutput		audioOutput;

			Signal						*mixerSignal;
			Thread						*mixerThread;

			int16						*outputBuffer;
			int16						*outputHalf[2];

			Signal						*streamSignal;
			Thread						*streamThread;

			std::atomic<uint32>			soundMgrFlags;
			float						masterVolume;

			float						soundSpeed;				// metres per millisecond
			float						samplesPerMetre;

			const Transformable			*listenerTransform;
			Vector3D					listenerVelocity;
			Link						listenerRoom;

			Map<SoundGroup>				soundGroupMap;
			Link						defaultSoundGroup;

			int32						mixBlockIndex;
			int32						mixBlockBase;

			SoundLimiter				outputLimiter;

			float						*mixBuffer;
			float						*roomBuffer[kSoundRoomSlotCount];

			List<Sound>					soundList;
			List<SoundRoom>				releasedRoomList;

			// SoundTask's place in the sound list: callbacks may delete sounds, which then move these on.
			Sound						*taskSound;
			Sound						*taskNextSound;
			bool						taskSoundDeleted;

			Sound						*mixerSlot[kSoundMixerSlotCount];
			SoundRoom					*roomSlotOwner[kSoundRoomSlotCount];

			// Held by the mixer for a whole block and by the main thread while it changes what the mixer reads.
			Mutex						mixerMutex;

			static void OnBufferEnd(int32 half, void *cookie);
			static void MixerThread(const Thread *thread, void *cookie);
			static void StreamThread(const Thread *thread, void *cookie);
			static void HandleReverbChange(Variable *variable, void *cookie);

			void FreeMixer(void);
			void SoundDeleted(Sound *sound);
			void ProcessSound(Sound *sound, int32 dt, float floatDt);
			void ProcessPlayingSound(Sound *sound, float floatDt);

			int32 AcquireRoomSlot(SoundRoom *room);
			int32 AcquireListenerRoomSlot(void);
			void ProcessRoom(float *buffer, int32 blockBase, float decay, float leftGain, float rightGain);
			void MixPlayingSound(Sound *sound);

			MixLoop PrepareMonoLoop(Sound *sound);
			MixLoop PrepareStereoLoop(Sound *sound);
			bool MixResidentVoice(Sound *sound, MixLoop loop);
			void MixStreamedVoice(Sound *sound, MixLoop loop);

			// Resident voices return true when their data has ended; streamed voices finish themselves at the
			// end of their stream.
			bool MixVoice(Sound *sound);
			bool MixVoiceStereo(Sound *sound);
			void MixStreamVoice(Sound *sound);
			void MixStreamVoiceStereo(Sound *sound);

			// The inner loops: each mixes up to count frames at the block offset from the 22.10 position and
			// returns the frames produced (fewer when the data ends).
			template <bool glide, bool filter, bool reverb> int32 MixMonoLoop(MixerVoice *voice, const int16 *samples, int32 frames, int64 *position, int32 count, int32 offset);
			template <bool glide> int32 MixStereoLoop(MixerVoice *voice, const int16 *samples, int32 frames, int64 *position, int32 count, int32 offset);

			// The loop of each kind of voice.
			static const MixLoop MixMono;
			static const MixLoop MixMonoGlide;
			static const MixLoop MixMonoFiltered;
			static const MixLoop MixMonoFilteredGlide;
			static const MixLoop MixMonoReverb;
			static const MixLoop MixMonoReverbGlide;
			static const MixLoop MixStereo;
			static const MixLoop MixStereoGlide;

		public:

			SoundMgr();
			~SoundMgr();

			EngineResult Construct(void);

			// Ends the threads and the output, deletes every sound and released room and flushes the cache of
			// released sound resources.
			void Destruct(void);

			// Once a frame on the main thread, with the game frame time: starts delayed sounds, runs fades and
			// callbacks, updates mixer targets and deletes what has finished or been released.
			void SoundTask(void);

			// Stop on every delayed, playing or paused sound.
			void StopAllSounds(void);
			void PauseAllSounds(void);
			void ResumeAllSounds(void);

			// The mixer's buffers and state alone, without an output device or threads: Construct runs it
			// first, and tests drive MixBlock by hand on a mixer started this way.
			bool ConstructMixer(void);
			void DestructMixer(void);

			Mutex *GetMixerMutex(void)
			{
				return (&mixerMutex);
			}

			bool GetReverbFlag(void) const
			{
				return ((soundMgrFlags.load(std::memory_order_acquire) & kSoundMgrReverb) != 0);
			}

			void SetReverbFlag(bool reverb);

			float GetMasterVolume(void) const
			{
				return (masterVolume);
			}

			void SetMasterVolume(float volume);

			float GetGlobalSoundSpeed(void) const
			{
				return (soundSpeed);
			}

			float GetSamplesPerMetre(void) const
			{
				return (samplesPerMetre);
			}

			void SetGlobalSoundSpeed(float speed);

			// The listener's transform record (world transform, position and inverse), or null for none.
			const Transformable *GetListenerTransform(void) const
			{
				return (listenerTransform);
			}

			void SetListenerTransform(const Transformable *transform)
			{
				listenerTransform = transform;
			}

			const Vector3D& GetListenerVelocity(void) const
			{
				return (listenerVelocity);
			}

			void SetListenerVelocity(const Vector3D& velocity)
			{
				listenerVelocity = velocity;
			}

			SoundRoom *GetListenerRoom(void) const
			{
				return (static_cast<SoundRoom *>(listenerRoom.GetTarget()));
			}

			void SetListenerRoom(SoundRoom *room);

			Map<SoundGroup> *GetSoundGroupMap(void)
			{
				return (&soundGroupMap);
			}

			SoundGroup *GetDefaultSoundGroup(void) const
			{
				return (static_cast<SoundGroup *>(defaultSoundGroup.GetTarget()));
			}

			void SetDefaultSoundGroup(SoundGroup *group)
			{
				defaultSoundGroup.SetTarget(group);
			}

			Sound *GetFirstSound(void) const
			{
				return (soundList.First());
			}

			// The manager deletes the sounds of its list when it is deleted.
			void AddSound(Sound *sound)
			{
				soundList.Append(sound);
			}

			Sound *GetMixerSlot(int32 index) const
			{
				return (mixerSlot[index]);
			}

			SoundRoom *GetRoomSlotOwner(int32 index) const
			{
				return (roomSlotOwner[index]);
			}

			const float *GetRoomBuffer(int32 index) const
			{
				return (roomBuffer[index]);
			}

			int32 GetMixBlockIndex(void) const
			{
				return (mixBlockIndex);
			}

			// Wakes the streaming thread to fill every stream buffer that is not ready.
			void RefillStreams(void);

			// Puts the sound in the first free mixer slot; -1 when all 64 are in use.
			int32 AllocateSlot(Sound *sound);
			void FreeSlot(Sound *sound);

			// Mixes the next block of every playing sound into output (4096 stereo frames).
			void MixBlock(int16 *output);
	};

	KZ_DECLARE_MANAGER(SoundMgr)

	KZ_EXPORT extern SoundMgr *TheSoundMgr;

	// The mixer lock, for the main thread's changes to what the mixer and the streaming thread read; nothing
	// to lock without a manager.
	class MixerLock
	{
		private:

			Mutex	*mutex;

		public:

			MixerLock()
			{
				mutex = (TheSoundMgr) ? TheSoundMgr->GetMixerMutex() : nullptr;
				if (mutex)
				{
					mutex->Lock();
				}
			}

			~MixerLock()
			{
				if (mutex)
				{
					mutex->Unlock();
				}
			}

			MixerLock(const MixerLock&) = delete;
			MixerLock& operator =(const MixerLock&) = delete;
	};
}
