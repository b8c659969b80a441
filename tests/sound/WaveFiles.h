#pragma once

#include "../core/DataFolder.h"
#include "core/TimeMgr.h"
#include "devices/SoundMgr.h"

#include "WaveWriter.h"

#include <math.h>
#include <stdint.h>
#include <vector>

// WAV files built in the tests: plain PCM and Microsoft ADPCM from the data tools' writers (the encoder also
// reports the samples a correct decoder must give back), and chunks laid by hand for malformed files.
namespace KzTest
{
	inline void PutU16(Bytes& b, uint32_t v)
	{
		b.push_back(uint8_t(v));
		b.push_back(uint8_t(v >> 8));
	}

	inline void PutU32(Bytes& b, uint32_t v)
	{
		PutU16(b, v & 0xFFFF);
		PutU16(b, v >> 16);
	}

	inline void PutId(Bytes& b, const char *id)
	{
		b.insert(b.end(), id, id + 4);
	}

	// One chunk: identifier, size (the contents' size unless given) and contents.
	inline Bytes Chunk(const char *id, const Bytes& contents, int64_t size = -1)
	{
		Bytes b;
		PutId(b, id);
		PutU32(b, uint32_t((size >= 0) ? size : int64_t(contents.size())));
		b.insert(b.end(), contents.begin(), contents.end());
		return (b);
	}

	inline Bytes RiffFile(const std::vector<Bytes>& chunks)
	{
		Bytes body;
		PutId(body, "WAVE");
		for (const Bytes& c : chunks)
		{
			body.insert(body.end(), c.begin(), c.end());
		}

		Bytes file;
		PutId(file, "RIFF");
		PutU32(file, uint32_t(body.size()));
		file.insert(file.end(), body.begin(), body.end());
		return (file);
	}

	inline Bytes FormatChunk(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t blockAlign, uint32_t bits, const Bytes& extra = Bytes())
	{
		Bytes f;
		PutU16(f, tag);
		PutU16(f, channels);
		PutU32(f, rate);
		PutU32(f, rate * blockAlign);
		PutU16(f, blockAlign);
		PutU16(f, bits);
		if (!extra.empty())
		{
			PutU16(f, uint32_t(extra.size()));
			f.insert(f.end(), extra.begin(), extra.end());
		}

		return (Chunk("fmt ", f));
	}

	inline Bytes SampleBytes(const std::vector<int16_t>& samples)
	{
		Bytes b;
		for (int16_t s : samples)
		{
			PutU16(b, uint16_t(s));
		}

		return (b);
	}

	inline Bytes PcmWave(uint32_t channels, uint32_t rate, const std::vector<int16_t>& samples)
	{
		return (KzTools::WritePcmWave((int) channels, rate, samples));
	}

	// A signal with some of everything: a slow sine, a fast one and steps that make the encoder clamp.
	inline std::vector<int16_t> TestSignal(int32_t count, int32_t seed)
	{
		std::vector<int16_t> samples(size_t(count), 0);
		for (int32_t i = 0; i < count; i++)
		{
			double v = 12000.0 * sin(i * 0.01 * (seed + 1)) + 6000.0 * sin(i * 0.37 + seed);
			v += ((i / 700) & 1) ? 9000.0 : -9000.0;
			v = (v > 32767.0) ? 32767.0 : ((v < -32768.0) ? -32768.0 : v);
			samples[size_t(i)] = int16_t(v);
		}

		return (samples);
	}

	using KzTools::AdpcmWave;
	inline const auto& kAdpcmCoefficients = KzTools::kAdpcmStandardCoefficients;

	// Microsoft ADPCM of interleaved samples from the data tools' encoder, each block and channel with the
	// predictor of its turn so that all seven are used.
	inline AdpcmWave EncodeAdpcm(uint32_t channels, uint32_t rate, uint32_t samplesPerBlock, const std::vector<int16_t>& samples)
	{
		return (KzTools::EncodeAdpcmWave((int) channels, rate, (int) samplesPerBlock, samples, true));
	}

	// A counter in microseconds that the test moves by hand.
	inline uint64_t soundTestCounter = 0;

	inline Kz::uint64 SoundTestCounter(void)
	{
		return (soundTestCounter);
	}

	// A fresh working folder with "Data/Main/", the engine, resources, a hand-driven clock and a mixer
	// without an output device or threads.
	class SoundFileTest : public PackFolderTest
	{
		protected:

			std::vector<Kz::int16>	output = std::vector<Kz::int16>(Kz::kSoundBlockFrames * 2);

			void SetUp(void) override
			{
				PackFolderTest::SetUp();
				std::filesystem::create_directories(workFolder + "/Data/Main");
				StartResources();

				soundTestCounter = 5000000;
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(&SoundTestCounter, 1000000);
				ASSERT_EQ(Kz::Manager<Kz::TimeMgr>::New(), Kz::kEngineOkay);

				*Kz::Manager<Kz::SoundMgr>::GetManagerGlobal() = Kz::Manager<Kz::SoundMgr>::GetManagerObject();
				ASSERT_TRUE(Kz::TheSoundMgr->ConstructMixer());
			}

			void TearDown(void) override
			{
				// Sounds hold resources: they go before the resource manager does.
				if (Kz::TheSoundMgr)
				{
					Kz::TheSoundMgr->DestructMixer();
					Kz::TheResourceMgr->FlushCache(&Kz::SoundResource::descriptor);
					*Kz::Manager<Kz::SoundMgr>::GetManagerGlobal() = nullptr;
				}

				Kz::Manager<Kz::TimeMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				PackFolderTest::TearDown();
			}

			// Writes "Data/Main/<name>.wav"; the sound's resource name is then name.
			static void WriteWave(const std::string& name, const Bytes& data)
			{
				WriteFile("Data/Main/" + name + ".wav", data);
			}

			// One frame of ms milliseconds: the clock moves, then the sound task runs.
			void Frame(int32_t ms)
			{
				soundTestCounter += uint64_t(ms) * 1000;
				Kz::TheTimeMgr->TimeTask();
				Kz::TheSoundMgr->SoundTask();
			}

			void Mix(void)
			{
				Kz::TheSoundMgr->MixBlock(output.data());
			}

			Kz::int16 Left(int32_t frame) const
			{
				return (output[size_t(frame) * 2]);
			}

			Kz::int16 Right(int32_t frame) const
			{
				return (output[size_t(frame) * 2 + 1]);
			}
	};
}
