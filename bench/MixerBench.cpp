#include "devices/SoundMgr.h"
#include "world/Node.h"

#include <benchmark/benchmark.h>
#include <math.h>
#include <vector>

using namespace Kz;

namespace
{
	enum MixKind
	{
		kMixPlain,				// mono, no position: the cheapest loop
		kMixPositional,			// mono with pan, distance and low-pass
		kMixReverb,				// positional in four rooms, two of them connected
		kMixGlide,				// positional with a pitch glide every block
		kMixStereo
	};

	// The time to mix one 4096-frame block of 64 playing sounds of one kind.
	void MixBlock64(benchmark::State& state)
	{
		MixKind kind = MixKind(state.range(0));
		*Manager<SoundMgr>::GetManagerGlobal() = Manager<SoundMgr>::GetManagerObject();
		TheSoundMgr->ConstructMixer();

		Transformable listener;
		TheSoundMgr->SetListenerTransform(&listener);

		std::vector<int16> data(2 * 44100);
		for (size_t i = 0; i < data.size(); i++)
		{
			data[i] = int16((i * 7919) % 20000 - 10000);
		}

		std::vector<SoundRoom *> rooms;
		for (int32 i = 0; i < kSoundRoomSlotCount; i++)
		{
			SoundRoom *room = new SoundRoom(Vector3D(10.0F + float(i), 5.0F, 3.0F));
			room->SetReflectionGain(0.5F);
			room->SetReverbDecayTime(1500.0F);
			room->SetRoomPosition(Point3D(float(i) * 10.0F, 0.0F, 0.0F));
			rooms.push_back(room);
		}

		rooms[1]->SetConnectedRoom(rooms[0]);
		rooms[3]->SetConnectedRoom(rooms[2]);

		std::vector<Transformable> sources(kSoundMixerSlotCount);
		for (int32 i = 0; i < kSoundMixerSlotCount; i++)
		{
			Transform4D transform;
			transform.SetIdentity();
			transform.SetTranslation(float(i % 8) * 3.0F - 12.0F, 0.0F, float(i / 8) * 4.0F);
			sources[i].SetWorldTransform(transform);

			Sound *sound = new Sound;
			int32 channels = (kind == kMixStereo) ? 2 : 1;
			sound->SetSampleData(data.data(), int32(data.size()) / channels, channels, (i & 1) ? 22050 : 44100);
			sound->SetSoundFlags(kSoundPersistent | ((kind != kMixPlain) ? kSoundPositional | kSoundReverb : 0));
			sound->SetLoopCount(-1);
			sound->SetRange(20.0F);
			sound->SetPositionProvider(&sources[i]);
			if (kind == kMixReverb)
			{
				sound->SetSoundRoom(rooms[i & 3]);
			}

			TheSoundMgr->AddSound(sound);
			sound->UpdateVolume();
			sound->UpdateFrequency();
			sound->UpdateReverb();
			sound->InitializeVoice(0.0F);
			TheSoundMgr->AllocateSlot(sound);
			sound->SetSoundState(kSoundStatePlaying);
		}

		std::vector<int16> output(kSoundBlockFrames * 2);
		float glide = 1.0F;
		for (auto _ : state)
		{
			if (kind == kMixGlide)
			{
				glide = (glide > 1.0F) ? 0.8F : 1.25F;
				for (Sound *sound = TheSoundMgr->GetFirstSound(); sound; sound = sound->Next())
				{
					sound->SetFrequencyFactor(glide);
					sound->UpdateFrequency();
				}
			}

			TheSoundMgr->MixBlock(output.data());
			benchmark::DoNotOptimize(output.data());
		}

		TheSoundMgr->DestructMixer();
		for (SoundRoom *room : rooms)
		{
			delete room;
		}

		*Manager<SoundMgr>::GetManagerGlobal() = nullptr;
	}
}

BENCHMARK(MixBlock64)->Arg(kMixPlain)->Arg(kMixPositional)->Arg(kMixReverb)->Arg(kMixGlide)->Arg(kMixStereo)->Unit(benchmark::kMicrosecond);

namespace
{
	// The time to raise three seconds of a mono voice at the given rate to the output rate, as a sound's first
	// load of it does on the main thread.
	void RaiseVoice(benchmark::State& state)
	{
		int32 rate = int32(state.range(0));
		std::vector<int16> voice(size_t(rate) * 3);
		for (size_t i = 0; i < voice.size(); i++)
		{
			voice[i] = int16((i * 7919) % 20000 - 10000);
		}

		std::vector<int16> output(size_t(SoundResampler::GetOutputFrameCount(int32(voice.size()), rate)));
		for (auto _ : state)
		{
			SoundResampler resampler(rate);
			resampler.Convert(voice.data(), int32(voice.size()), 1, output.data());
			benchmark::DoNotOptimize(output.data());
		}
	}
}

BENCHMARK(RaiseVoice)->Arg(8000)->Arg(22050)->Unit(benchmark::kMillisecond);

namespace
{
	// The time the output limiter takes for one block, at rest on quiet sound (0) and turning down a sum of
	// twice full scale (1).
	void LimitBlock(benchmark::State& state)
	{
		float level = (state.range(0) != 0) ? 65536.0F : 16000.0F;
		std::vector<float> block(kSoundBlockFrames * 2);
		for (size_t i = 0; i < block.size(); i++)
		{
			block[i] = level * sinf(float(i) * 0.031F);
		}

		std::vector<int16> output(block.size());
		SoundLimiter limiter;
		for (auto _ : state)
		{
			limiter.Process(block.data(), output.data(), kSoundBlockFrames);
			benchmark::DoNotOptimize(output.data());
		}
	}
}

BENCHMARK(LimitBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
