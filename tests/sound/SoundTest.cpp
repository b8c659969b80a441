#include "WaveFiles.h"
#include "world/Node.h"

#include <algorithm>
#include <math.h>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Counts a callback's calls and remembers the sound it was given.
	struct CallbackRecord
	{
		int32		calls = 0;
		Sound		*sound = nullptr;
		Sound		*releaseOther = nullptr;		// released from inside the callback

		static void Record(Sound *sound, void *cookie)
		{
			CallbackRecord *record = static_cast<CallbackRecord *>(cookie);
			record->calls++;
			record->sound = sound;
			if (record->releaseOther)
			{
				record->releaseOther->Release();
				record->releaseOther = nullptr;
			}
		}
	};

	bool InSoundList(const Sound *sound)
	{
		for (const Sound *s = TheSoundMgr->GetFirstSound(); s; s = s->Next())
		{
			if (s == sound)
			{
				return (true);
			}
		}

		return (false);
	}

	class SoundTest : public SoundFileTest
	{
		protected:

			std::vector<int16_t>	ramp;

			// A mono file of 44100 Hz whose frame i holds i + 1, so that every output frame tells its source.
			Sound *LoadRamp(int32 frames, bool persistent = true)
			{
				ramp.resize(size_t(frames));
				for (int32 i = 0; i < frames; i++)
				{
					ramp[size_t(i)] = int16_t(i % 30000 + 1);
				}

				WriteWave("ramp", PcmWave(1, 44100, ramp));
				Sound *sound = new Sound;
				EXPECT_EQ(sound->Load("ramp"), kEngineOkay);
				if (persistent)
				{
					sound->SetSoundFlags(sound->GetSoundFlags() | kSoundPersistent);
				}

				return (sound);
			}
	};
}

TEST_F(SoundTest, PlayedOnceANonPersistentSoundIsDeletedAfterItsCompletionCallback)
{
	Sound *sound = LoadRamp(1000, false);
	CallbackRecord completion;
	sound->SetCompletionProc(&CallbackRecord::Record, &completion);

	ASSERT_EQ(sound->Play(), kEngineOkay);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);
	EXPECT_GE(sound->GetSlotIndex(), 0);
	Mix();
	EXPECT_EQ(Left(0), 1);
	EXPECT_EQ(Right(999), 1000);
	EXPECT_EQ(Left(1000), 0);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateFinished);

	Frame(10);
	EXPECT_EQ(completion.calls, 1);
	EXPECT_EQ(completion.sound, sound);
	EXPECT_FALSE(InSoundList(sound));
	EXPECT_EQ(TheSoundMgr->GetMixerSlot(0), nullptr);
}

TEST_F(SoundTest, StopHandsAPersistentSoundBackABlockLaterAndPlayStartsOver)
{
	Sound *sound = LoadRamp(10000);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	Mix();
	EXPECT_EQ(sound->GetPlayPosition(), kSoundBlockFrames);

	sound->Stop();
	EXPECT_EQ(sound->GetSoundState(), kSoundStateStopping);
	Mix();
	EXPECT_EQ(Left(0), 0);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateStopped);
	Frame(10);
	EXPECT_EQ(sound->GetSlotIndex(), -1);
	EXPECT_TRUE(InSoundList(sound));

	ASSERT_EQ(sound->Play(), kEngineOkay);
	Mix();
	EXPECT_EQ(Left(0), 1);

	// A paused sound stops like a playing one; one without a slot stops at once.
	sound->Pause();
	sound->Stop();
	EXPECT_EQ(sound->GetSoundState(), kSoundStateStopping);
	Mix();
	Frame(10);
	sound->Delay(100);
	sound->Stop();
	EXPECT_EQ(sound->GetSoundState(), kSoundStateStopped);
}

TEST_F(SoundTest, StopReleasesASoundThatIsNotPersistent)
{
	Sound *sound = LoadRamp(10000, false);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	sound->Stop();
	EXPECT_EQ(sound->GetSoundState(), kSoundStateReleased);

	// The sound task waits for the mixer to let it go.
	Frame(10);
	EXPECT_TRUE(InSoundList(sound));
	Mix();
	EXPECT_EQ(Left(0), 0);
	EXPECT_TRUE(sound->GetMixerReleasedFlag());
	Frame(10);
	EXPECT_FALSE(InSoundList(sound));

	// Without a slot, a loaded sound goes at once.
	sound = LoadRamp(100, false);
	sound->Stop();
	EXPECT_EQ(TheSoundMgr->GetFirstSound(), nullptr);
}

TEST_F(SoundTest, PauseCountsOnceAndResumeContinues)
{
	Sound *sound = LoadRamp(20000);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	Mix();

	sound->Pause();
	sound->Pause();
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePaused);
	EXPECT_EQ(sound->GetPauseCount(), 1);
	Mix();
	EXPECT_EQ(Left(0), 0);
	EXPECT_EQ(sound->GetSlotIndex(), 0);

	sound->Resume();
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);
	Mix();
	EXPECT_EQ(Left(0), kSoundBlockFrames + 1);

	// Pausing a delayed sound holds its countdown.
	sound->Delay(100);
	sound->Pause();
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePausedDelayed);
	Frame(200);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePausedDelayed);
	sound->Resume();
	EXPECT_EQ(sound->GetSoundState(), kSoundStateDelayed);
	Frame(60);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateDelayed);
	Frame(40);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);
	Mix();
	EXPECT_EQ(Left(0), 1);
}

TEST_F(SoundTest, FadeWithStopRunsTheVolumeDownThenStopsABlockLater)
{
	Sound *sound = LoadRamp(30000);
	sound->SetLoopCount(-1);
	CallbackRecord volume;
	sound->SetVolumeProc(&CallbackRecord::Record, &volume);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	Mix();

	sound->Fade(0.0F, 2000, true);
	EXPECT_EQ(sound->GetFadeFlags(), uint32(kSoundFading | kSoundFadeStop));
	Frame(100);
	EXPECT_NEAR(sound->GetVolume(), 0.95F, 1e-5F);
	EXPECT_NEAR(sound->GetMixerVoice().targetLeft, 0.95F, 1e-5F);
	int32 frames = 1;
	while ((frames < 30) && !(sound->GetFadeFlags() & kSoundFadeReached))
	{
		Frame(100);
		frames++;
	}

	// Twenty steps of 0.05, give or take the rounding of the last.
	EXPECT_GE(frames, 20);
	EXPECT_LE(frames, 21);
	EXPECT_EQ(sound->GetVolume(), 0.0F);
	EXPECT_EQ(sound->GetFadeFlags(), uint32(kSoundFading | kSoundFadeStop | kSoundFadeReached));
	EXPECT_FALSE(sound->GetMixedFlag());

	// Nothing happens until the mixer has played the silent target.
	Frame(100);
	EXPECT_EQ(volume.calls, 0);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);
	Mix();
	Frame(100);
	EXPECT_EQ(volume.calls, 1);
	EXPECT_EQ(sound->GetFadeFlags(), 0U);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateStopping);
}

TEST_F(SoundTest, FadeUpwardsAndAtOnce)
{
	Sound *sound = LoadRamp(30000);
	CallbackRecord volume;
	sound->SetVolumeProc(&CallbackRecord::Record, &volume);

	// Only a delayed or playing sound fades.
	sound->Fade(0.5F, 0, false);
	EXPECT_EQ(volume.calls, 0);

	ASSERT_EQ(sound->Play(), kEngineOkay);
	sound->SetVolume(0.25F);
	sound->Fade(0.75F, 100, false);
	Frame(60);
	EXPECT_NEAR(sound->GetVolume(), 0.55F, 1e-5F);
	Frame(60);
	EXPECT_EQ(sound->GetVolume(), 0.75F);
	Mix();
	Frame(10);
	EXPECT_EQ(volume.calls, 1);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);

	// At once: the volume, both update flags and the callback, even in the middle of a fade.
	sound->Fade(0.0F, 1000, false);
	sound->Fade(0.5F, 0, false);
	EXPECT_EQ(sound->GetVolume(), 0.5F);
	EXPECT_EQ(sound->GetFadeFlags(), 0U);
	EXPECT_EQ(sound->GetUpdateFlags(), uint32(kSoundUpdateVolume | kSoundUpdateFrequency));
	EXPECT_EQ(volume.calls, 2);
	Frame(10);
	EXPECT_EQ(sound->GetMixerVoice().targetLeft, 0.5F);
	EXPECT_EQ(sound->GetUpdateFlags(), 0U);
}

TEST_F(SoundTest, LoopCountPlaysThatManyPassesAndCallsBackBetweenThem)
{
	Sound *sound = LoadRamp(5000);
	sound->SetLoopCount(3);
	CallbackRecord loops;
	CallbackRecord completion;
	sound->SetLoopProc(&CallbackRecord::Record, &loops);
	sound->SetCompletionProc(&CallbackRecord::Record, &completion);
	ASSERT_EQ(sound->Play(), kEngineOkay);

	std::vector<int16> heard;
	for (int32 block = 0; block < 5; block++)
	{
		Mix();
		for (int32 i = 0; i < kSoundBlockFrames; i++)
		{
			heard.push_back(Left(i));
		}

		Frame(10);
	}

	EXPECT_EQ(loops.calls, 2);
	EXPECT_EQ(completion.calls, 1);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateStopped);
	for (int32 pass = 0; pass < 3; pass++)
	{
		EXPECT_EQ(heard[size_t(pass * 5000)], 1) << pass;
		EXPECT_EQ(heard[size_t(pass * 5000 + 4999)], 5000) << pass;
	}

	EXPECT_EQ(heard[15000], 0);
}

TEST_F(SoundTest, StartOffsetAndDistanceDelaySetTheStartPosition)
{
	Sound *sound = LoadRamp(10000);
	sound->SetStartOffset(100);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	EXPECT_EQ(sound->GetPlayPosition(), 4410);
	Mix();
	EXPECT_EQ(Left(0), 4411);
	sound->Stop();
	Mix();

	// A source 343 m away is heard a second late; with a start offset, at once.
	Transformable source;
	Transform4D place;
	place.SetIdentity();
	place.SetTranslation(0.0F, 343.0F, 0.0F);
	source.SetWorldTransform(place);
	sound->SetPositionProvider(&source);
	sound->SetRange(1000.0F);
	sound->SetSoundFlags(sound->GetSoundFlags() | kSoundPositional | kSoundDistanceDelay);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	EXPECT_EQ(sound->GetPlayPosition(), 4410);
	sound->Stop();
	Mix();

	sound->SetStartOffset(0);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	EXPECT_EQ(sound->GetPlayPosition(), -44100);
	sound->Stop();
	Mix();
	sound->SetPositionProvider(nullptr);
}

// Data below the output rate is raised to it when loaded: the sound then plays twice the frames at the rate
// ratio 1, for the same time.
TEST_F(SoundTest, DurationFollowsTheSampleRate)
{
	WriteWave("half", PcmWave(1, 22050, std::vector<int16_t>(44100, 0)));
	Sound *sound = new Sound;
	EXPECT_EQ(sound->GetDuration(), 0);
	ASSERT_EQ(sound->Load("half"), kEngineOkay);
	EXPECT_EQ(sound->GetDuration(), 2000);
	EXPECT_EQ(sound->GetFrameCount(), 88200);
	EXPECT_FLOAT_EQ(sound->GetRateRatio(), 1.0F);
}

// A voice recorded below the output rate, loaded and mixed, keeps the level of its band and mirrors none of it
// upward: the strongest component above the data's own half rate stays more than 50 dB below the voice's
// tones. Interpolation alone, from one frame to the next, would leave the copy of a 2.9 kHz tone about 33 dB
// down and take 4 dB off that tone at 8000 Hz.
TEST_F(SoundTest, LowRateVoiceIsRaisedWithoutImagesOfItsBand)
{
	constexpr int32 kBlock = kSoundBlockFrames;
	const double kTones[3] = {400.0, 1400.0, 2900.0};
	for (int32 rate : {8000, 11025, 16000, 22050})
	{
		std::vector<int16_t> voice(static_cast<size_t>(rate));
		for (int32 i = 0; i < rate; i++)
		{
			double v = 0.0;
			for (double f : kTones)
			{
				v += 6000.0 * sin(2.0 * M_PI * f * i / rate);
			}

			voice[size_t(i)] = int16_t(lrint(v));
		}

		std::string name = "voice" + std::to_string(rate);
		WriteWave(name, PcmWave(1, uint32_t(rate), voice));
		Sound *sound = new Sound;
		ASSERT_EQ(sound->Load(name.c_str()), kEngineOkay) << rate;
		sound->SetSoundFlags(sound->GetSoundFlags() | kSoundPersistent);
		ASSERT_EQ(sound->Play(), kEngineOkay);
		Mix();
		Mix();

		// The second block's spectrum through a Blackman-Harris window, whose leakage lies 92 dB down.
		std::vector<double> x(kBlock);
		double power = 0.0;
		for (int32 n = 0; n < kBlock; n++)
		{
			double a = 2.0 * M_PI * n / (kBlock - 1);
			double w = 0.35875 - 0.48829 * cos(a) + 0.14128 * cos(2.0 * a) - 0.01168 * cos(3.0 * a);
			x[size_t(n)] = w * Left(n);
			power += double(Left(n)) * double(Left(n));
		}

		double band = 0.0;
		double images = 0.0;
		double imageFrequency = 0.0;
		for (int32 k = 1; k < kBlock / 2; k++)
		{
			// Goertzel's recurrence for bin k.
			double c = 2.0 * cos(2.0 * M_PI * k / kBlock);
			double s1 = 0.0;
			double s2 = 0.0;
			for (int32 n = 0; n < kBlock; n++)
			{
				double s0 = x[size_t(n)] + c * s1 - s2;
				s2 = s1;
				s1 = s0;
			}

			double magnitude = sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
			double frequency = double(k) * kSoundOutputRate / kBlock;
			if (frequency < rate * 0.5)
			{
				band = std::max(band, magnitude);
			}
			else if ((frequency > rate * 0.5 + 100.0) && (magnitude > images))
			{
				images = magnitude;
				imageFrequency = frequency;
			}
		}

		double down = 20.0 * log10(band / std::max(images, 1.0e-9));
		EXPECT_GT(down, 50.0) << rate << " Hz: the strongest image, at " << imageFrequency << " Hz, is " << down << " dB down";
		EXPECT_NEAR(sqrt(power / kBlock), 6000.0 * sqrt(1.5), 6000.0 * sqrt(1.5) * 0.03) << rate << " Hz: the band's level";

		sound->Stop();
	}
}

TEST_F(SoundTest, NoFreeSlotFinishesTheSound)
{
	std::vector<Sound *> sounds;
	for (int32 i = 0; i < kSoundMixerSlotCount; i++)
	{
		sounds.push_back(LoadRamp(10000));
		ASSERT_EQ(sounds.back()->Play(), kEngineOkay);
	}

	Sound *extra = LoadRamp(10000);
	EXPECT_EQ(extra->Play(), kSoundNoSlot);
	EXPECT_EQ(extra->GetSoundState(), kSoundStateFinished);
	EXPECT_EQ(extra->GetSlotIndex(), -1);

	// Once a slot is free again, the sound plays.
	sounds[5]->Stop();
	Mix();
	Frame(10);
	EXPECT_EQ(extra->GetSoundState(), kSoundStateStopped);
	EXPECT_EQ(extra->Play(), kEngineOkay);
	EXPECT_EQ(extra->GetSlotIndex(), 5);
}

TEST_F(SoundTest, GroupAndMasterVolumesReachTheMixer)
{
	SoundGroup *music = new SoundGroup('MUSC', "Music");
	TheSoundMgr->GetSoundGroupMap()->Insert(music);
	TheSoundMgr->SetDefaultSoundGroup(music);

	Sound *sound = LoadRamp(30000);
	sound->SetLoopCount(-1);
	EXPECT_EQ(sound->GetSoundGroup(), music);
	Sound *other = LoadRamp(30000);
	other->SetSoundGroup(nullptr);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	ASSERT_EQ(other->Play(), kEngineOkay);

	music->SetVolume(0.5F);
	EXPECT_EQ(sound->GetUpdateFlags(), uint32(kSoundUpdateVolume));
	Frame(10);
	EXPECT_EQ(sound->GetMixerVoice().targetLeft, 0.5F);
	EXPECT_EQ(other->GetMixerVoice().targetLeft, 1.0F);

	TheSoundMgr->SetMasterVolume(0.5F);
	Frame(10);
	EXPECT_EQ(sound->GetMixerVoice().targetLeft, 0.25F);
	EXPECT_EQ(other->GetMixerVoice().targetRight, 0.5F);

	// The gain ramps over the next block: two sounds of the same data at 0.25 and 0.5 give 0.75 at the end.
	Mix();
	Mix();
	EXPECT_EQ(Left(0), int16(0.75F * float(kSoundBlockFrames + 1)));

	// A deleted group leaves its sounds at the master volume alone.
	delete music;
	TheSoundMgr->SetMasterVolume(1.0F);
	Frame(10);
	EXPECT_EQ(sound->GetSoundGroup(), nullptr);
	EXPECT_EQ(sound->GetMixerVoice().targetLeft, 1.0F);
}

TEST_F(SoundTest, StopPauseAndResumeAllSounds)
{
	Sound *playing = LoadRamp(30000);
	Sound *delayed = LoadRamp(30000);
	Sound *stopped = LoadRamp(30000);
	Sound *loose = LoadRamp(30000, false);
	ASSERT_EQ(playing->Play(), kEngineOkay);
	delayed->Delay(500);
	ASSERT_EQ(loose->Play(), kEngineOkay);

	TheSoundMgr->PauseAllSounds();
	EXPECT_EQ(playing->GetSoundState(), kSoundStatePaused);
	EXPECT_EQ(delayed->GetSoundState(), kSoundStatePausedDelayed);
	EXPECT_EQ(stopped->GetSoundState(), kSoundStateStopped);
	TheSoundMgr->ResumeAllSounds();
	EXPECT_EQ(playing->GetSoundState(), kSoundStatePlaying);
	EXPECT_EQ(delayed->GetSoundState(), kSoundStateDelayed);

	TheSoundMgr->StopAllSounds();
	EXPECT_EQ(playing->GetSoundState(), kSoundStateStopping);
	EXPECT_EQ(delayed->GetSoundState(), kSoundStateStopped);
	EXPECT_EQ(stopped->GetSoundState(), kSoundStateStopped);
	EXPECT_EQ(loose->GetSoundState(), kSoundStateReleased);
}

TEST_F(SoundTest, CallbacksMayReleaseOtherSoundsDuringTheTask)
{
	Sound *first = LoadRamp(100);
	Sound *second = LoadRamp(100);
	Sound *third = LoadRamp(100);
	CallbackRecord completion;
	completion.releaseOther = second;
	first->SetCompletionProc(&CallbackRecord::Record, &completion);
	third->SetCompletionProc(&CallbackRecord::Record, &completion);
	ASSERT_EQ(first->Play(), kEngineOkay);
	ASSERT_EQ(third->Play(), kEngineOkay);
	Mix();

	// The first callback deletes the second sound, next in the list; the task carries on with the third.
	Frame(10);
	EXPECT_EQ(completion.calls, 2);
	EXPECT_FALSE(InSoundList(second));
	EXPECT_EQ(first->GetSoundState(), kSoundStateStopped);
	EXPECT_EQ(third->GetSoundState(), kSoundStateStopped);

	// A sound that is not persistent may release itself from its own callback.
	Sound *loose = LoadRamp(100, false);
	CallbackRecord own;
	own.releaseOther = loose;
	loose->SetCompletionProc(&CallbackRecord::Record, &own);
	ASSERT_EQ(loose->Play(), kEngineOkay);
	Mix();
	Frame(10);
	EXPECT_EQ(own.calls, 1);
	EXPECT_FALSE(InSoundList(loose));
}

TEST_F(SoundTest, StreamedSoundPlaysItsFileThroughTheMixer)
{
	// At 44100 Hz and gain 1 the mixer passes the decoded samples through unchanged; a long file takes
	// several stream buffers.
	std::vector<int16_t> samples = TestSignal(400000, 7);
	AdpcmWave wave = EncodeAdpcm(1, 44100, 500, samples);
	WriteWave("long", wave.file);

	WaveStreamer *streamer = new WaveStreamer;
	ASSERT_EQ(streamer->AddComponent("long"), kEngineOkay);
	Sound *sound = new Sound;
	ASSERT_EQ(sound->Stream(streamer), kEngineOkay);
	CallbackRecord completion;
	sound->SetCompletionProc(&CallbackRecord::Record, &completion);
	ASSERT_EQ(sound->Play(), kEngineOkay);
	EXPECT_EQ(sound->GetMixerVoice().history[0], float(wave.decoded[0]));

	std::vector<int16_t> heard;
	int32 refills = 0;
	for (int32 block = 0; (block < 200) && (sound->GetSoundState() == kSoundStatePlaying); block++)
	{
		Mix();
		for (int32 i = 0; i < kSoundBlockFrames; i++)
		{
			heard.push_back(Left(i));
		}

		// What the streaming thread does when the sound task wakes it.
		for (int32 b = 0; b < 2; b++)
		{
			StreamBuffer *buffer = streamer->GetStreamBuffer(b);
			if (buffer->ready.load() == 0)
			{
				sound->FillStreamBuffer(buffer);
				refills++;
			}
		}

		Frame(10);
	}

	EXPECT_GE(refills, 2);
	ASSERT_GE(heard.size(), wave.decoded.size());
	EXPECT_EQ(std::vector<int16_t>(heard.begin(), heard.begin() + ptrdiff_t(wave.decoded.size())), wave.decoded);
	EXPECT_EQ(heard[wave.decoded.size()], 0);

	Frame(10);
	EXPECT_EQ(completion.calls, 1);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateStopped);

	// A streamer with nothing to stream leaves the sound as it was.
	Sound *empty = new Sound;
	ASSERT_EQ(empty->Stream(new WaveStreamer), kEngineOkay);
	EXPECT_EQ(empty->Play(), kSoundNoSlot);
	EXPECT_EQ(empty->GetSoundState(), kSoundStateStopped);
}

// A stream below the output rate is raised as it plays, through the filter that raises resident data: what the
// mixer plays is, frame for frame, the resident conversion of the decoded frames, across the stream buffers,
// over a loop's restart and to the stream's end.
TEST_F(SoundTest, LowRateStreamPlaysAsTheResidentConversionOfItsFrames)
{
	struct StreamCase { uint32_t channels; uint32_t rate; int32 frames; int32 loops; };
	const StreamCase cases[] = {{1, 8000, 150000, 2}, {2, 22050, 200000, 1}};
	for (const StreamCase& c : cases)
	{
		// At half its level the signal stays clear of the output limiter's ceiling.
		std::vector<int16_t> samples = TestSignal(c.frames * int32(c.channels), 11);
		for (int16_t& v : samples)
		{
			v = int16_t(v / 2);
		}

		AdpcmWave wave = EncodeAdpcm(c.channels, c.rate, 500, samples);
		std::string name = "stream" + std::to_string(c.rate);
		WriteWave(name, wave.file);

		std::vector<int16_t> passes;
		for (int32 pass = 0; pass < c.loops; pass++)
		{
			passes.insert(passes.end(), wave.decoded.begin(), wave.decoded.end());
		}

		int32 decodedFrames = int32(passes.size() / c.channels);
		std::vector<int16> expected(size_t(SoundResampler::GetOutputFrameCount(decodedFrames, int32(c.rate))) * c.channels);
		SoundResampler resampler(int32(c.rate));
		resampler.Convert(passes.data(), decodedFrames, int32(c.channels), expected.data());

		WaveStreamer *streamer = new WaveStreamer;
		ASSERT_EQ(streamer->AddComponent(name.c_str()), kEngineOkay);
		Sound *sound = new Sound;
		ASSERT_EQ(sound->Stream(streamer), kEngineOkay);
		EXPECT_FLOAT_EQ(sound->GetRateRatio(), 1.0F) << c.rate;
		EXPECT_EQ(sound->GetDuration(), int32(int64(c.frames) * 1000 / c.rate)) << c.rate;
		sound->SetLoopCount(c.loops);
		CallbackRecord loop;
		sound->SetLoopProc(&CallbackRecord::Record, &loop);
		ASSERT_EQ(sound->Play(), kEngineOkay);

		std::vector<int16> heard;
		int32 refills = 0;
		for (int32 block = 0; (block < 600) && (sound->GetSoundState() == kSoundStatePlaying); block++)
		{
			Mix();
			heard.insert(heard.end(), output.begin(), output.end());
			for (int32 b = 0; b < 2; b++)
			{
				StreamBuffer *buffer = sound->GetStreamBuffer(b);
				if (buffer->ready.load() == 0)
				{
					sound->FillStreamBuffer(buffer);
					refills++;
				}
			}

			Frame(10);
		}

		EXPECT_GE(refills, 2) << c.rate;
		EXPECT_EQ(loop.calls, c.loops - 1) << c.rate;
		EXPECT_EQ(sound->GetSoundState(), kSoundStateStopped) << c.rate;

		// Mono plays on both channels.
		size_t count = expected.size() / c.channels;
		ASSERT_GT(heard.size() / 2, count) << c.rate;
		int32 differing = 0;
		for (size_t n = 0; n < count; n++)
		{
			for (uint32_t channel = 0; channel < 2; channel++)
			{
				differing += (heard[n * 2 + channel] != expected[n * c.channels + channel % c.channels]) ? 1 : 0;
			}
		}

		EXPECT_EQ(differing, 0) << c.rate;
		EXPECT_EQ(heard[count * 2], 0) << c.rate;
		sound->Release();
	}
}

namespace
{
	class SoundStreamThreadTest : public PackFolderTest
	{
	};
}

TEST_F(SoundStreamThreadTest, AStreamedFilePlaysToItsEndOnTheSoundThreads)
{
	WriteFile("Data/Main/music.wav", EncodeAdpcm(2, 44100, 500, TestSignal(2 * 44100 * 3 / 10, 3)).file);
	StartResources();
	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);

	WaveStreamer *streamer = new WaveStreamer;
	ASSERT_EQ(streamer->AddComponent("music"), kEngineOkay);
	Sound *sound = new Sound;
	sound->Stream(streamer);
	sound->SetSoundFlags(0);
	CallbackRecord completion;
	sound->SetCompletionProc(&CallbackRecord::Record, &completion);
	ASSERT_EQ(sound->Play(), kEngineOkay);

	for (int32 i = 0; (i < 2000) && (completion.calls == 0); i++)
	{
		TheSoundMgr->SoundTask();
		usleep(5000);
	}

	EXPECT_EQ(completion.calls, 1);
	EXPECT_EQ(TheSoundMgr->GetFirstSound(), nullptr);
	Manager<SoundMgr>::Delete();
}
