#include "core/Engine.h"
#include "devices/SoundMgr.h"
#include "world/Node.h"

#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>
#include <vector>

using namespace Kz;

namespace
{
	Transform4D Translation(float x, float y, float z)
	{
		Transform4D transform;
		transform.SetIdentity();
		transform.SetTranslation(x, y, z);
		return (transform);
	}

	// A mixer without an output device or threads, driven block by block.
	class MixerTest : public testing::Test
	{
		protected:

			std::vector<int16>	output;
			Transformable		listener;
			Transformable		source;

			MixerTest() : output(kSoundBlockFrames * 2)
			{
			}

			void SetUp() override
			{
				*Manager<SoundMgr>::GetManagerGlobal() = Manager<SoundMgr>::GetManagerObject();
				ASSERT_TRUE(TheSoundMgr->ConstructMixer());
				TheSoundMgr->SetListenerTransform(&listener);
			}

			void TearDown() override
			{
				TheSoundMgr->DestructMixer();
				*Manager<SoundMgr>::GetManagerGlobal() = nullptr;
			}

			// What the sound's Play does for the mixer: targets, a voice at its targets, a slot, playing.
			Sound *Start(const int16 *data, int32 frames, int32 channels = 1, uint32 flags = 0, int32 rate = kSoundOutputRate)
			{
				Sound *sound = new Sound;
				sound->SetSampleData(data, frames, channels, rate);
				sound->SetSoundFlags(flags | kSoundPersistent);
				if (flags & kSoundPositional)
				{
					sound->SetPositionProvider(&source);
				}

				TheSoundMgr->AddSound(sound);
				return (Restart(sound));
			}

			Sound *Restart(Sound *sound)
			{
				sound->UpdateVolume();
				sound->UpdateFrequency();
				sound->UpdateReverb();
				sound->InitializeVoice(sound->GetSampleData()[0]);
				if (sound->GetSlotIndex() < 0)
				{
					EXPECT_GE(TheSoundMgr->AllocateSlot(sound), 0);
				}

				sound->SetSoundState(kSoundStatePlaying);
				return (sound);
			}

			// A positional sound whose reverb feeds the room.
			Sound *StartInRoom(const int16 *data, int32 frames, SoundRoom *room)
			{
				Sound *sound = Start(data, frames, 1, kSoundPositional | kSoundReverb);
				sound->SetSoundRoom(room);
				sound->UpdateReverb();
				return (sound);
			}

			void Mix(int32 blocks = 1)
			{
				for (int32 i = 0; i < blocks; i++)
				{
					TheSoundMgr->MixBlock(output.data());
				}
			}

			int16 Left(int32 frame) const
			{
				return (output[frame * 2]);
			}

			int16 Right(int32 frame) const
			{
				return (output[frame * 2 + 1]);
			}
	};

	// One value repeated: a level that passes the mixer unchanged at gain 1.
	std::vector<int16> Constant(int32 frames, int16 value, int32 channels = 1)
	{
		return (std::vector<int16>(frames * channels, value));
	}
}

TEST_F(MixerTest, VolumeRampsLinearlyOverOneBlockThenHolds)
{
	std::vector<int16> data = Constant(100, 1000);
	Sound *sound = Start(data.data(), 100);
	sound->SetLoopCount(-1);
	sound->SetVolume(0.5F);
	Restart(sound);

	Mix();
	EXPECT_EQ(Left(0), 500);
	EXPECT_EQ(Right(4095), 500);

	sound->SetVolume(1.0F);
	sound->UpdateVolume();
	Mix();
	for (int32 frame : {0, 1, 2048, 4095})
	{
		EXPECT_EQ(Left(frame), int16(1000.0 * (0.5 + frame / 8192.0))) << frame;
		EXPECT_EQ(Right(frame), Left(frame));
	}

	Mix();
	EXPECT_EQ(Left(0), 1000);
	EXPECT_EQ(Left(4095), 1000);
	EXPECT_FLOAT_EQ(sound->GetMixerVoice().leftGain, 1.0F);
	EXPECT_TRUE(sound->GetMixedFlag());

	// The master volume scales every sound and marks it for a volume update.
	sound->SetUpdateFlags(0);
	TheSoundMgr->SetMasterVolume(0.25F);
	EXPECT_EQ(sound->GetUpdateFlags(), uint32(kSoundUpdateVolume));
	sound->UpdateVolume();
	Mix(2);
	EXPECT_EQ(Left(100), 250);
}

TEST_F(MixerTest, GroupVolumeScalesItsSounds)
{
	SoundGroup group('MUSC', "Music");
	std::vector<int16> data = Constant(5000, 1000);
	Sound *sound = Start(data.data(), 5000);
	sound->SetSoundGroup(&group);
	group.SetVolume(0.5F);
	EXPECT_TRUE(sound->GetUpdateFlags() & kSoundUpdateVolume);
	Restart(sound);
	Mix();
	EXPECT_EQ(Left(10), 500);
}

// Quiet sums are truncated toward zero; sums beyond full scale are turned down by the output limiter to just
// below its ceiling instead of being clipped.
TEST_F(MixerTest, SamplesTruncateTowardZeroAndLoudSumsStayBelowFullScale)
{
	struct LevelCase { int16 value; int32 copies; float volume; int32 low; int32 high; };
	const LevelCase cases[] =
	{
		{1000, 1, 0.3333F, 333, 333},
		{-1000, 1, 0.3333F, -333, -333},
		{30000, 2, 1.0F, 31900, 32000},
		{-30000, 2, 1.0F, -32000, -31900},
		{32767, 3, 1.0F, 31900, 32000},
		{-32768, 3, 1.0F, -32000, -31900}
	};

	for (const LevelCase& c : cases)
	{
		std::vector<int16> data = Constant(5000, c.value);
		std::vector<Sound *> sounds;
		for (int32 i = 0; i < c.copies; i++)
		{
			Sound *sound = Start(data.data(), 5000);
			sound->SetVolume(c.volume);
			sounds.push_back(Restart(sound));
		}

		Mix();
		for (int32 frame : {7, 4000})
		{
			EXPECT_GE(Left(frame), c.low) << c.value << " x" << c.copies << " frame " << frame;
			EXPECT_LE(Right(frame), c.high) << c.value << " x" << c.copies << " frame " << frame;
		}

		for (Sound *sound : sounds)
		{
			delete sound;
		}
	}
}

TEST_F(MixerTest, SixtyFourSoundsMixTogetherAndASixtyFifthFindsNoSlot)
{
	std::vector<int16> data = Constant(5000, 1000);
	for (int32 i = 0; i < kSoundMixerSlotCount; i++)
	{
		Sound *sound = Start(data.data(), 5000);
		sound->SetVolume(0.5F);
		Restart(sound);
	}

	Sound extra;
	EXPECT_EQ(TheSoundMgr->AllocateSlot(&extra), -1);
	EXPECT_EQ(extra.GetSlotIndex(), -1);

	Mix();
	EXPECT_EQ(Left(0), 32000);
	EXPECT_EQ(Right(4095), 32000);

	// A freed slot is the first one taken again.
	Sound *third = TheSoundMgr->GetMixerSlot(2);
	TheSoundMgr->FreeSlot(third);
	EXPECT_EQ(TheSoundMgr->AllocateSlot(&extra), 2);
	TheSoundMgr->FreeSlot(&extra);
}

TEST_F(MixerTest, PositionalGainFallsWithDistanceAndPans)
{
	struct PanCase { Point3D position; float left; float right; };
	const PanCase cases[] =
	{
		{Point3D(0.0F, 0.0F, -5.0F), 1.0F, 1.0F},		// ahead, within range
		{Point3D(0.0F, 0.0F, 20.0F), 0.5F, 0.5F},		// twice the range
		{Point3D(5.0F, 0.0F, 0.0F), 0.0F, 1.0F},		// straight to the right
		{Point3D(-40.0F, 0.0F, 0.0F), 0.25F, 0.0F},
		{Point3D(3.0F, 0.0F, 4.0F), 0.4F, 1.0F},
		{Point3D(0.0F, 0.0F, 0.0F), 1.0F, 1.0F}		// at the listener: centred, not undefined
	};

	std::vector<int16> data = Constant(20000, 1000);
	Sound *sound = Start(data.data(), 20000, 1, kSoundPositional);
	sound->SetRange(10.0F);
	sound->SetLoopCount(-1);
	for (const PanCase& c : cases)
	{
		source.SetWorldTransform(Translation(c.position.x, c.position.y, c.position.z));
		Restart(sound);
		Mix();
		EXPECT_NEAR(Left(100), 1000.0F * c.left, 1.0F) << c.position.x << " " << c.position.z;
		EXPECT_NEAR(Right(100), 1000.0F * c.right, 1.0F) << c.position.x << " " << c.position.z;
	}

	// The source is seen from the listener: turned half a circle, the listener hears it on the other side.
	Transform4D turned;
	turned.SetRotationAboutY(3.14159265F);
	listener.SetWorldTransform(turned);
	source.SetWorldTransform(Translation(5.0F, 0.0F, 0.0F));
	sound->UpdateVolume();
	EXPECT_NEAR(sound->GetMixerVoice().targetLeft, 1.0F, 1e-5F);
	EXPECT_NEAR(sound->GetMixerVoice().targetRight, 0.0F, 1e-5F);
}

TEST_F(MixerTest, EmissionPointsTakeTheLoudestPerChannel)
{
	Point3D far(-20.0F, 0.0F, 0.0F);
	Point3D near(5.0F, 0.0F, 0.0F);
	Point3D offset(0.0F, 0.0F, 10.0F);
	const EmissionPoint points[3] = {{&far, 0.0F, 1.0F}, {&near, 0.0F, 1.0F}, {&offset, 10.0F, 1.0F}};

	std::vector<int16> data = Constant(5000, 1000);
	Sound *sound = Start(data.data(), 5000, 1, kSoundPositional);
	sound->SetRange(10.0F);

	sound->SetEmissionPoints(2, points);
	sound->UpdateVolume();
	EXPECT_FLOAT_EQ(sound->GetMixerVoice().targetLeft, 0.5F);
	EXPECT_FLOAT_EQ(sound->GetMixerVoice().targetRight, 1.0F);

	// Distance 10 plus an offset of 10 is twice the range.
	sound->SetEmissionPoints(1, points + 2);
	sound->UpdateVolume();
	EXPECT_FLOAT_EQ(sound->GetMixerVoice().targetLeft, 0.5F);
	EXPECT_FLOAT_EQ(sound->GetMixerVoice().targetRight, 0.5F);

	// With a room, the nearest point sets the room attenuation: base^t, at most 1.
	SoundRoom room(Vector3D(1.0F, 0.0F, 0.0F));
	room.SetAttenuationBase(0.9F);
	sound->SetSoundRoom(&room);
	sound->SetEmissionPoints(2, points);
	sound->UpdateVolume();
	EXPECT_NEAR(sound->GetMixerVoice().lowPassCoefficient, powf(0.9F, 5.0F), 1e-6F);

	sound->SetEmissionPoints(0, points);
	source.SetWorldTransform(Translation(0.0F, 0.0F, 2.0F));
	sound->SetLowPassFactor(0.5F);
	sound->UpdateVolume();
	EXPECT_NEAR(sound->GetMixerVoice().lowPassCoefficient, 0.5F * 0.81F, 1e-6F);
}

TEST_F(MixerTest, DirectionalConeScalesVolumeAndLowPassOutsideItsAngles)
{
	struct ConeCase { Point3D listenerPosition; float factor; };
	const ConeCase cases[] =
	{
		{Point3D(0.0F, 0.0F, 10.0F), 0.0F},								// on the axis: inside
		{Point3D(0.0F, 8.660254F, 5.0F), 0.5F},						// 60 degrees: halfway between the cones
		{Point3D(10.0F, 0.0F, 0.0F), 1.0F},								// on the outer cone
		{Point3D(0.0F, 0.0F, -10.0F), 1.0F}								// behind
	};

	std::vector<int16> data = Constant(5000, 1000);
	Sound *sound = Start(data.data(), 5000, 1, kSoundPositional | kSoundDirectional);
	sound->SetRange(100.0F);
	sound->SetCone(1.0F, 0.0F, 0.2F, 0.4F);
	for (const ConeCase& c : cases)
	{
		listener.SetWorldTransform(Translation(c.listenerPosition.x, c.listenerPosition.y, c.listenerPosition.z));
		sound->UpdateVolume();
		const MixerVoice& voice = sound->GetMixerVoice();
		float volume = 1.0F + (0.2F - 1.0F) * c.factor;
		EXPECT_NEAR(voice.lowPassCoefficient, 1.0F + (0.4F - 1.0F) * c.factor, 1e-5F) << c.listenerPosition.y;
		EXPECT_NEAR((voice.targetLeft > voice.targetRight) ? voice.targetLeft : voice.targetRight, volume, 1e-5F) << c.listenerPosition.y;
	}
}

TEST_F(MixerTest, DopplerFactorFollowsRelativeVelocityWithinItsLimits)
{
	struct DopplerCase { float sourceVelocity; float listenerVelocity; float expect; };
	const DopplerCase cases[] =
	{
		{0.0F, 0.0F, 1.0F},
		{-0.1715F, 0.0F, 2.0F},				// source approaching at half the speed of sound
		{-0.343F, 0.0F, 4.0F},				// at the speed of sound: clamped
		{-0.686F, 0.0F, 4.0F},				// faster than sound still sounds high, not low
		{3.43F, 0.0F, 0.25F},				// receding fast: never below a quarter
		{0.0F, 0.1715F, 1.5F},				// listener approaching
		{0.0F, -0.686F, 0.25F}				// listener outrunning the sound
	};

	std::vector<int16> data = Constant(5000, 0);
	Sound *sound = Start(data.data(), 5000, 1, kSoundPositional | kSoundDoppler, 22050);
	source.SetWorldTransform(Translation(100.0F, 0.0F, 0.0F));
	for (const DopplerCase& c : cases)
	{
		sound->SetVelocity(Vector3D(c.sourceVelocity, 0.0F, 0.0F));
		TheSoundMgr->SetListenerVelocity(Vector3D(c.listenerVelocity, 0.0F, 0.0F));
		sound->UpdateFrequency();
		EXPECT_NEAR(sound->GetMixerVoice().targetPitch, 0.5F * c.expect, 1e-5F) << c.sourceVelocity << " " << c.listenerVelocity;
	}

	// Without the Doppler flag only the frequency factor and the rate ratio count.
	sound->SetSoundFlags(kSoundPositional);
	sound->SetFrequencyFactor(1.5F);
	sound->UpdateFrequency();
	EXPECT_FLOAT_EQ(sound->GetMixerVoice().targetPitch, 0.75F);
}

TEST_F(MixerTest, PitchStepsThroughTheDataWithLinearInterpolation)
{
	std::vector<int16> data(20000);
	for (int32 i = 0; i < 20000; i++)
	{
		data[i] = int16(i % 1000 * 10);
	}

	Sound *sound = Start(data.data(), 20000);
	sound->SetFrequencyFactor(0.5F);
	Restart(sound);
	Mix();
	EXPECT_EQ(Left(0), 0);
	EXPECT_EQ(Left(1), 5);				// halfway between 0 and 10
	EXPECT_EQ(Left(3), 15);
	EXPECT_EQ(sound->GetPlayPosition(), 2048);

	sound->SetPlayPosition(0);
	sound->SetFrequencyFactor(2.0F);
	Restart(sound);
	Mix();
	EXPECT_EQ(Left(1), 20);
	EXPECT_EQ(Left(7), 140);
	EXPECT_EQ(sound->GetPlayPosition(), 8192);

	// The last frame is not interpolated past the end.
	sound->SetPlayPosition(19999);
	sound->SetFrequencyFactor(0.5F);
	sound->SetLoopCount(0);
	Restart(sound);
	Mix();
	EXPECT_EQ(Left(0), 9990);
	EXPECT_EQ(Left(1), 9990);
	EXPECT_EQ(Left(2), 0);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateFinished);
}

// Mono data below the output rate is raised by linear interpolation in every loop a mono sound can take, so
// that the mirrored copies of its band above the data's own half rate stay far below the band: a 1 kHz tone at
// 22050 Hz, held from one sample to the next instead, puts an image 27 dB down at 21050 Hz.
TEST_F(MixerTest, EveryMonoLoopInterpolatesDataBelowTheOutputRate)
{
	constexpr int32 kRate = 22050;
	std::vector<int16> data(20000);
	for (int32 i = 0; i < 20000; i++)
	{
		data[i] = int16(16000.0 * sin(2.0 * M_PI * 1000.0 * i / kRate));
	}

	struct LoopCase { const char *loop; uint32 flags; bool glide; };
	const LoopCase cases[] =
	{
		{"MixMono", 0, false},
		{"MixMonoGlide", 0, true},
		{"MixMonoFiltered", kSoundPositional, false},
		{"MixMonoFilteredGlide", kSoundPositional, true},
		{"MixMonoReverb", kSoundPositional | kSoundReverb, false},
		{"MixMonoReverbGlide", kSoundPositional | kSoundReverb, true}
	};

	TheSoundMgr->SetReverbFlag(true);
	for (const LoopCase& c : cases)
	{
		SoundRoom room(Vector3D(3.0F, 4.0F, 0.0F));
		room.SetReflectionGain(0.5F);
		room.SetReverbDecayTime(500.0F);
		Sound *sound = Start(data.data(), 20000, 1, c.flags, kRate);
		if (c.flags & kSoundReverb)
		{
			sound->SetSoundRoom(&room);
			sound->UpdateReverb();
		}

		// A rise of 10% glides over the block.
		if (c.glide)
		{
			sound->SetFrequencyFactor(1.1F);
			sound->UpdateFrequency();
		}

		Mix();
		EXPECT_EQ(room.GetSlotIndex() >= 0, (c.flags & kSoundReverb) != 0) << c.loop;
		if (c.glide)
		{
			EXPECT_FLOAT_EQ(sound->GetMixerVoice().pitch, 0.55F) << c.loop;
		}

		// The block's spectrum through a Hann window: the share of its energy above 11025 Hz.
		double band = 0.0;
		double images = 0.0;
		for (int32 k = 1; k < kSoundBlockFrames / 2; k++)
		{
			double re = 0.0;
			double im = 0.0;
			for (int32 n = 0; n < kSoundBlockFrames; n++)
			{
				double w = 0.5 - 0.5 * cos(2.0 * M_PI * n / kSoundBlockFrames);
				double a = 2.0 * M_PI * double(k) * n / kSoundBlockFrames;
				re += w * Left(n) * cos(a);
				im -= w * Left(n) * sin(a);
			}

			double energy = re * re + im * im;
			((k * kSoundOutputRate / kSoundBlockFrames < kRate / 2) ? band : images) += energy;
		}

		EXPECT_GT(band, 0.0) << c.loop;
		EXPECT_LT(images / band, 1.0e-4) << c.loop;		// 40 dB down

		TheSoundMgr->FreeSlot(sound);
		delete sound;
	}
}

TEST_F(MixerTest, SmallPitchChangesJumpAndLargeOnesGlideOverOneBlock)
{
	std::vector<int16> data = Constant(100000, 100);
	Sound *sound = Start(data.data(), 100000);

	// 1%: the whole next block runs at the new pitch.
	sound->SetFrequencyFactor(1.01F);
	sound->UpdateFrequency();
	Mix();
	EXPECT_EQ(sound->GetPlayPosition(), 4096 * int32(1.01F * 1024.0F) / 1024);

	// 10%: a geometric glide, which covers 0.1 / ln 1.1 blocks' worth of frames.
	sound->SetPlayPosition(0);
	sound->SetFrequencyFactor(1.0F);
	Restart(sound);
	sound->SetFrequencyFactor(1.1F);
	sound->UpdateFrequency();
	Mix();
	double expect = 4096.0 * 0.1 / log(1.1);
	EXPECT_NEAR(sound->GetPlayPosition(), expect, 4.0);
	EXPECT_FLOAT_EQ(sound->GetMixerVoice().pitch, 1.1F);
}

TEST_F(MixerTest, LoopCountPlaysTheDataThatManyTimes)
{
	struct LoopCase { int32 loopCount; int32 soundingFrames; bool finished; };
	const LoopCase cases[] =
	{
		{0, 1000, true},
		{1, 1000, true},
		{3, 3000, true},
		{-1, 4096, false}
	};

	std::vector<int16> data = Constant(1000, 1000);
	for (const LoopCase& c : cases)
	{
		Sound *sound = Start(data.data(), 1000);
		sound->SetLoopCount(c.loopCount);
		Mix();
		EXPECT_EQ(Left(c.soundingFrames - 1), 1000) << c.loopCount;
		if (c.soundingFrames < 4096)
		{
			EXPECT_EQ(Left(c.soundingFrames), 0) << c.loopCount;
		}

		EXPECT_EQ(sound->GetSoundState() == kSoundStateFinished, c.finished) << c.loopCount;
		EXPECT_EQ(sound->GetLoopPassedFlag(), c.loopCount != 0 && c.loopCount != 1) << c.loopCount;
		delete sound;
	}
}

TEST_F(MixerTest, StartDelaySkipsFramesUntilThePositionReachesZero)
{
	// 343 m away at 0.343 m/ms: 1000 ms, or 44100 frames at rate ratio 1.
	std::vector<int16> data = Constant(50000, 1000);
	Sound *sound = Start(data.data(), 50000, 1, kSoundPositional);
	sound->SetRange(1000.0F);
	sound->SetPlayPosition(-44100);
	Mix(10);
	EXPECT_EQ(Left(4095), 0);
	EXPECT_EQ(sound->GetPlayPosition(), -44100 + 40960);

	Mix();
	EXPECT_EQ(Left(3139), 0);
	EXPECT_EQ(Left(3140), 1000);
	EXPECT_EQ(Right(4095), 1000);
}

TEST_F(MixerTest, StereoDataKeepsItsChannels)
{
	std::vector<int16> data(2 * 5000);
	for (int32 i = 0; i < 5000; i++)
	{
		data[i * 2] = 1000;
		data[i * 2 + 1] = -2000;
	}

	Sound *sound = Start(data.data(), 5000, 2, kSoundPositional);
	sound->SetVolume(0.5F);
	Restart(sound);
	Mix();
	EXPECT_EQ(Left(5), 500);
	EXPECT_EQ(Right(5), -1000);
	EXPECT_EQ(sound->GetPlayPosition(), 4096);
}

TEST_F(MixerTest, LowPassAveragesTheLastSixtyFourSamples)
{
	// A step from 0 to 6400 with the coefficient 0: the output is the running average.
	std::vector<int16> data = Constant(5000, 6400);
	data[0] = 0;
	Sound *sound = Start(data.data(), 5000, 1, kSoundPositional);
	sound->SetRange(10.0F);
	sound->SetLowPassFactor(0.0F);
	Restart(sound);
	Mix();
	EXPECT_EQ(Left(0), 0);
	EXPECT_EQ(Left(1), 100);
	EXPECT_EQ(Left(32), 3200);
	EXPECT_EQ(Left(64), 6400);
}

TEST_F(MixerTest, StoppingAndReleasedSoundsAreHandedBackByTheMixer)
{
	std::vector<int16> data = Constant(5000, 1000);
	Sound *stopping = Start(data.data(), 5000);
	Sound *released = Start(data.data(), 5000);
	stopping->SetSoundState(kSoundStateStopping);
	released->SetSoundState(kSoundStateReleased);
	Mix();
	EXPECT_EQ(stopping->GetSoundState(), kSoundStateStopped);
	EXPECT_TRUE(released->GetMixerReleasedFlag());
	EXPECT_EQ(Left(0), 0);
}

TEST_F(MixerTest, DecayTimeSetsFeedbackAndTail)
{
	struct DecayCase { float ms; float decay; int32 tail; };
	const DecayCase cases[] =
	{
		{0.0F, 0.0F, 0},
		{-50.0F, 0.0F, 0},
		{106.32653F, 1.0F / 1024.0F, 1},
		{1000.0F, powf(1.0F / 1024.0F, 106.32653F / 1000.0F), 10},
		{4000.0F, powf(1.0F / 1024.0F, 106.32653F / 4000.0F), 38},
		{20000.0F, powf(1.0F / 1024.0F, 106.32653F / 20000.0F), 38}
	};

	for (const DecayCase& c : cases)
	{
		SoundRoom room(Vector3D(1.0F, 0.0F, 0.0F));
		room.SetReverbDecayTime(c.ms);
		EXPECT_NEAR(room.GetDecayFactor(), c.decay, 1e-6F) << c.ms;
		EXPECT_EQ(room.GetTailLength(), c.tail) << c.ms;
	}
}

TEST_F(MixerTest, RoomPositionPansItsOutput)
{
	SoundRoom room(Vector3D(1.0F, 0.0F, 0.0F));
	EXPECT_EQ(room.GetOutputGain(0), 0.0F);

	room.SetRoomPosition(Point3D(4.0F, 0.0F, 0.0F));
	EXPECT_FLOAT_EQ(room.GetOutputGain(0), 0.0F);
	EXPECT_FLOAT_EQ(room.GetOutputGain(1), 0.25F);

	room.SetRoomPosition(Point3D(-0.3F, 0.0F, 0.4F));
	EXPECT_FLOAT_EQ(room.GetOutputGain(0), 1.0F);
	EXPECT_FLOAT_EQ(room.GetOutputGain(1), 0.4F);

	TheSoundMgr->SetListenerRoom(&room);
	EXPECT_EQ(room.GetOutputGain(0), 1.0F);
	EXPECT_EQ(room.GetOutputGain(1), 1.0F);
	TheSoundMgr->SetListenerRoom(nullptr);
}

TEST_F(MixerTest, ReverbTapsFollowRoomSizeAndDistance)
{
	SoundRoom room(Vector3D(3.0F, 4.0F, 0.0F));
	room.SetReflectionGain(0.5F);
	room.SetDampingFactor(0.75F);
	room.SetRoomPosition(Point3D(30.0F, 40.0F, 0.0F));

	std::vector<int16> data = Constant(5000, 0);
	Sound *sound = Start(data.data(), 5000, 1, kSoundPositional | kSoundReverb);
	sound->SetRange(10.0F);
	sound->SetSoundRoom(&room);
	sound->UpdateReverb();

	const float m[kSoundTapCount] = {1.0F, 0.65F, 0.83F, 1.23F, 1.57F, 1.89F};
	float perMetre = 44.1F / 0.343F;
	const MixerVoice& voice = sound->GetMixerVoice();
	EXPECT_EQ(voice.room1.GetTarget(), &room);
	EXPECT_EQ(voice.room2.GetTarget(), nullptr);
	EXPECT_EQ(voice.tapDelay1[0], 964);
	EXPECT_NEAR(voice.tapGain1[0], 5.0F / 7.5F, 1e-6F);
	for (int32 k = 0; k < kSoundTapCount; k++)
	{
		float distance = 7.5F * m[k];
		EXPECT_EQ(voice.tapDelay1[k], int32(perMetre * distance)) << k;
		EXPECT_NEAR(voice.tapGain1[k], fminf(1.0F, 5.0F / distance), 1e-6F) << k;
		EXPECT_EQ(voice.tapFactor1[k], 0.75F) << k;
	}

	// The connected room is reached from room 1's position, 50 m from the source.
	SoundRoom next(Vector3D(0.0F, 0.0F, 10.0F));
	next.SetReflectionGain(1.0F);
	next.SetDampingFactor(0.5F);
	room.SetConnectedRoom(&next);
	sound->UpdateReverb();
	EXPECT_EQ(voice.room2.GetTarget(), &next);
	EXPECT_EQ(voice.tapDelay2[0], int32(perMetre * 50.0F) + int32(perMetre * 5.0F));
	EXPECT_NEAR(voice.tapGain2[0], 10.0F * 0.2F / 5.0F, 1e-6F);
	EXPECT_EQ(voice.tapFactor2[5], 0.5F);

	// Far rooms clamp their delays to the ring.
	room.SetRoomPosition(Point3D(200.0F, 0.0F, 0.0F));
	sound->UpdateReverb();
	EXPECT_EQ(voice.tapDelay2[0], kSoundMaxTapDelay);

	// A room deleted under a sound leaves no dangling taps, and no room clears them.
	room.SetConnectedRoom(nullptr);
	sound->SetSoundRoom(nullptr);
	sound->UpdateReverb();
	EXPECT_EQ(voice.room1.GetTarget(), nullptr);
	EXPECT_EQ(voice.room2.GetTarget(), nullptr);
}

TEST_F(MixerTest, ListenerRoomReverberatesAnImpulseThroughItsCombs)
{
	SoundRoom room(Vector3D(1.0F, 0.0F, 0.0F));
	room.SetReflectionGain(1.0F);
	room.SetReverbDecayTime(1000.0F);
	TheSoundMgr->SetListenerRoom(&room);

	std::vector<int16> data = Constant(5000, 0);
	data[0] = 1024;
	Sound *sound = StartInRoom(data.data(), 5000, &room);
	Mix();

	const MixerVoice& voice = sound->GetMixerVoice();
	EXPECT_EQ(room.GetSlotIndex(), 0);
	EXPECT_EQ(room.GetSlotCountdown(), room.GetTailLength() - 1);
	EXPECT_EQ(Left(0), 1024);
	EXPECT_EQ(Left(1), 0);

	// Each tap arrives once at its delay, then as the negated first comb's echo 1641 frames later, and 1641
	// frames after that scaled by the decay.
	float decay = room.GetDecayFactor();
	for (int32 k = 0; k < kSoundTapCount; k++)
	{
		float tap = 1024.0F * voice.tapGain1[k];
		int32 delay = voice.tapDelay1[k];
		EXPECT_EQ(Left(delay), int16(tap)) << k;
		EXPECT_EQ(Right(delay), int16(tap)) << k;
		EXPECT_EQ(Left(delay + 1641), int16(-tap)) << k;
		EXPECT_NEAR(Left(delay + 3282), -decay * tap, 1.0F) << k;
	}

	// The listener room loses its slot only when nothing feeds it, and gets it back at the next block.
	TheSoundMgr->SetReverbFlag(false);
	Mix(int32(room.GetTailLength()) + 1);
	EXPECT_EQ(room.GetSlotIndex(), -1);
	TheSoundMgr->SetReverbFlag(true);
	TheSoundMgr->SetListenerRoom(nullptr);
}

TEST_F(MixerTest, FourRoomSlotsServeTheFirstRoomsAndAFifthPlaysDry)
{
	std::vector<int16> data = Constant(5000, 1000);
	std::vector<SoundRoom *> rooms;
	std::vector<Sound *> sounds;
	for (int32 i = 0; i < 5; i++)
	{
		SoundRoom *room = new SoundRoom(Vector3D(1.0F, 0.0F, 0.0F));
		room->SetReflectionGain(1.0F);
		room->SetReverbDecayTime(4000.0F);
		rooms.push_back(room);

		Sound *sound = StartInRoom(data.data(), 5000, room);
		sound->SetLoopCount(-1);
		sounds.push_back(sound);
	}

	Mix();
	for (int32 i = 0; i < 4; i++)
	{
		EXPECT_EQ(rooms[i]->GetSlotIndex(), i);
		EXPECT_EQ(TheSoundMgr->GetRoomSlotOwner(i), rooms[i]);
	}

	EXPECT_EQ(rooms[4]->GetSlotIndex(), -1);

	// After its last sound a room keeps its slot for its tail: 38 blocks at 4000 ms.
	TheSoundMgr->FreeSlot(sounds[0]);
	Mix(37);
	EXPECT_EQ(rooms[0]->GetSlotIndex(), 0);
	Mix();
	EXPECT_EQ(rooms[0]->GetSlotIndex(), -1);
	EXPECT_EQ(TheSoundMgr->GetRoomSlotOwner(0), nullptr);
	Mix();
	EXPECT_EQ(rooms[4]->GetSlotIndex(), 0);

	// The listener's room takes the slot closest to running out when all four are owned.
	SoundRoom listenerRoom(Vector3D(1.0F, 0.0F, 0.0F));
	TheSoundMgr->FreeSlot(sounds[2]);
	Mix();
	TheSoundMgr->SetListenerRoom(&listenerRoom);
	Mix();
	EXPECT_EQ(rooms[2]->GetSlotIndex(), -1);
	EXPECT_EQ(rooms[1]->GetSlotIndex(), 1);
	EXPECT_EQ(rooms[3]->GetSlotIndex(), 3);
	TheSoundMgr->SetListenerRoom(nullptr);

	// With reverb off no room gets a new slot.
	TheSoundMgr->SetReverbFlag(false);
	Mix(40);
	for (SoundRoom *room : rooms)
	{
		EXPECT_EQ(room->GetSlotIndex(), -1);
	}

	TheSoundMgr->SetReverbFlag(true);
	for (SoundRoom *room : rooms)
	{
		delete room;
	}
}

TEST_F(MixerTest, ReleasedRoomIsDeletedOnceItsTailHasPlayed)
{
	SoundRoom *room = new SoundRoom(Vector3D(1.0F, 0.0F, 0.0F));
	room->SetReverbDecayTime(200.0F);
	std::vector<int16> data = Constant(5000, 1000);
	Sound *sound = StartInRoom(data.data(), 5000, room);
	Mix();
	EXPECT_EQ(room->GetSlotIndex(), 0);

	room->Release();
	TheSoundMgr->SoundTask();
	EXPECT_EQ(sound->GetSoundRoom(), room);

	// Released, it gets no slot back once its tail has run out.
	Mix(room->GetTailLength() + 2);
	EXPECT_EQ(room->GetSlotIndex(), -1);
	TheSoundMgr->SoundTask();
	EXPECT_EQ(sound->GetSoundRoom(), nullptr);
	EXPECT_EQ(sound->GetMixerVoice().room1.GetTarget(), nullptr);
	Mix();
	EXPECT_EQ(TheSoundMgr->GetRoomSlotOwner(0), nullptr);
}

TEST_F(MixerTest, DeletingARoomThatHoldsASlotFreesIt)
{
	SoundRoom *room = new SoundRoom(Vector3D(1.0F, 0.0F, 0.0F));
	room->SetReverbDecayTime(4000.0F);
	std::vector<int16> data = Constant(5000, 1000);
	StartInRoom(data.data(), 5000, room);
	Mix();
	EXPECT_EQ(TheSoundMgr->GetRoomSlotOwner(0), room);
	delete room;
	EXPECT_EQ(TheSoundMgr->GetRoomSlotOwner(0), nullptr);
	Mix();
	EXPECT_EQ(Left(10), 1000);
}

namespace
{
	// A stream of whole passes of counted frames: frame i of a pass holds i.
	class CountingStreamer : public SoundStreamer
	{
		public:

			int32		passFrames;
			int32		cursor = 0;
			int32		starts = 0;
			int32		componentStarts = 0;

			CountingStreamer(int32 frames, uint32 bufferBytes) : passFrames(frames)
			{
				SetStreamFormat(1, kSoundOutputRate);
				AllocateStreamMemory(64, bufferBytes);
			}

			EngineResult StartStream(void) override
			{
				starts++;
				cursor = 0;
				return (kEngineOkay);
			}

			EngineResult StartStreamComponent(int32 index) override
			{
				componentStarts++;
				return ((index == 0) ? StartStream() : MakeResult('SD', 3));
			}

			bool FillBuffer(uint32 byteCount, void *destination, int32 *frames) override
			{
				int16 *out = static_cast<int16 *>(destination);
				int32 count = 0;
				while ((count < int32(byteCount / 2)) && (cursor < passFrames))
				{
					out[count++] = int16(cursor++);
				}

				*frames = count;
				return (cursor < passFrames);
			}
	};

	void FillReady(StreamBuffer *buffer, int32 frames, int16 value, bool end)
	{
		for (int32 i = 0; i < frames; i++)
		{
			buffer->GetFrames()[i] = value;
		}

		buffer->frameCount = frames;
		buffer->end = end;
		buffer->loopPoint = StreamBuffer::kNoLoopPoint;
		buffer->ready.store(1);
	}
}

TEST_F(MixerTest, StreamedSoundPlaysItsBuffersInTurn)
{
	CountingStreamer streamer(100000, 3000 * 2);
	std::vector<int16> first = Constant(1, 1000);
	Sound *sound = Start(first.data(), 1);
	sound->SetSoundStreamer(&streamer);

	FillReady(streamer.GetStreamBuffer(0), 3000, 1000, false);
	FillReady(streamer.GetStreamBuffer(1), 3000, 2000, false);
	streamer.GetStreamBuffer(1)->loopPoint = 500;
	Mix();
	EXPECT_EQ(Left(2999), 1000);
	EXPECT_EQ(Left(3000), 2000);
	EXPECT_EQ(streamer.GetStreamBuffer(0)->ready.load(), 0);
	EXPECT_EQ(sound->GetStreamBufferIndex(), 1);
	EXPECT_EQ(sound->GetPlayPosition(), 1096);
	EXPECT_TRUE(sound->GetLoopPassedFlag());
	EXPECT_EQ(streamer.GetStreamBuffer(1)->loopPoint, StreamBuffer::kNoLoopPoint);

	// The next buffer is late: the rest of the block is silent, and play resumes where it stopped.
	Mix();
	EXPECT_EQ(Left(1903), 2000);
	EXPECT_EQ(Left(1904), 0);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);

	// A starved streamer mixes nothing at all.
	FillReady(streamer.GetStreamBuffer(0), 3000, 3000, true);
	streamer.SetStreamerFlags(kSoundStreamerStarved);
	Mix();
	EXPECT_EQ(Left(0), 0);
	streamer.SetStreamerFlags(0);

	// The buffer marked as the stream's end finishes the sound.
	Mix();
	EXPECT_EQ(Left(0), 3000);
	EXPECT_EQ(Left(2999), 3000);
	EXPECT_EQ(Left(3000), 0);
	EXPECT_EQ(sound->GetSoundState(), kSoundStateFinished);
	sound->SetSoundStreamer(nullptr);
}

TEST_F(MixerTest, StreamBufferFillsLoopPassesAndMarksTheEnd)
{
	// Two passes of 1000 frames fit into a buffer of 4000: the loop point marks the restart.
	CountingStreamer streamer(1000, 4000 * 2);
	Sound sound;
	sound.SetSoundStreamer(&streamer);
	sound.SetLoopCount(2);
	streamer.StartStream();

	StreamBuffer *buffer = streamer.GetStreamBuffer(0);
	sound.FillStreamBuffer(buffer);
	EXPECT_EQ(buffer->ready.load(), 1);
	EXPECT_EQ(buffer->frameCount, 2000);
	EXPECT_EQ(buffer->loopPoint, 1000U);
	EXPECT_EQ(buffer->end, 1);
	EXPECT_EQ(buffer->GetFrames()[999], 999);
	EXPECT_EQ(buffer->GetFrames()[1000], 0);

	// Looping for ever fills the buffer exactly; a stream that gives nothing after a restart ends instead
	// of spinning.
	sound.SetLoopCount(-1);
	streamer.StartStream();
	sound.FillStreamBuffer(buffer);
	EXPECT_EQ(buffer->frameCount, 4000);
	EXPECT_EQ(buffer->end, 0);

	CountingStreamer empty(0, 4000 * 2);
	sound.SetSoundStreamer(&empty);
	sound.FillStreamBuffer(empty.GetStreamBuffer(1));
	EXPECT_EQ(empty.GetStreamBuffer(1)->frameCount, 0);
	EXPECT_EQ(empty.GetStreamBuffer(1)->end, 1);
	sound.SetSoundStreamer(nullptr);
}

TEST(SoundThreadTest, StreamingThreadKeepsAPlayingStreamFed)
{
	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);

	// Passes of 1000 frames, looping for ever: each refilled buffer holds a loop point for the mixer to pass.
	CountingStreamer streamer(1000, 2500 * 2);
	Sound *sound = new Sound;
	sound->SetSoundStreamer(&streamer);
	sound->SetLoopCount(-1);
	TheSoundMgr->AddSound(sound);
	sound->UpdateVolume();
	sound->UpdateFrequency();
	sound->InitializeVoice(0.0F);
	streamer.StartStream();
	sound->SetSoundState(kSoundStatePlaying);
	ASSERT_GE(TheSoundMgr->AllocateSlot(sound), 0);

	int32 passes = 0;
	for (int32 i = 0; (i < 2000) && (passes < 3); i++)
	{
		TheSoundMgr->RefillStreams();
		sound->UpdateVolume();
		if (sound->GetLoopPassedFlag())
		{
			sound->SetLoopPassedFlag(false);
			passes++;
		}

		usleep(5000);
	}

	EXPECT_EQ(passes, 3);

	// A released sound is acknowledged by both threads before it may be deleted.
	sound->SetSoundState(kSoundStateReleased);
	for (int32 i = 0; (i < 2000) && !(sound->GetMixerReleasedFlag() && sound->GetStreamReleasedFlag()); i++)
	{
		TheSoundMgr->RefillStreams();
		usleep(5000);
	}

	EXPECT_TRUE(sound->GetMixerReleasedFlag());
	EXPECT_TRUE(sound->GetStreamReleasedFlag());
	TheSoundMgr->FreeSlot(sound);
	sound->SetSoundStreamer(nullptr);
	delete sound;
	Manager<SoundMgr>::Delete();
}
