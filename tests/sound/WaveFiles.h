#pragma once

#include "../core/DataFolder.h"
#include "core/TimeMgr.h"
#include "devices/SoundMgr.h"

#include <math.h>
#include <stdint.h>
#include <vector>

// WAV files built in the tests: plain PCM, and Microsoft ADPCM from a small encoder that also reports the
// samples a correct decoder must give back.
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
		return (RiffFile({FormatChunk(1, channels, rate, channels * 2, 16), Chunk("data", SampleBytes(samples))}));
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

	const int16_t kAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
	const int32_t kAdpcmAdaptationTable[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

	struct AdpcmWave
	{
		Bytes					file;
		std::vector<int16_t>	decoded;		// interleaved, what a decoder must produce
	};

	// Microsoft ADPCM of interleaved samples: each block and channel uses the predictor of its turn (all seven
	// are used), and the last block is padded to the full block size. Extra chunks go before "data".
	inline AdpcmWave EncodeAdpcm(uint32_t channels, uint32_t rate, uint32_t samplesPerBlock, const std::vector<int16_t>& samples, const std::vector<Bytes>& extraChunks = {})
	{
		struct State
		{
			int32_t c1, c2, delta, s1, s2;
		};

		AdpcmWave wave;
		wave.decoded.assign(samples.size(), 0);
		uint32_t frames = uint32_t(samples.size() / channels);
		uint32_t blockAlign = channels * (samplesPerBlock / 2 + 6);
		Bytes data;
		for (uint32_t start = 0, block = 0; start < frames; start += samplesPerBlock, block++)
		{
			uint32_t n = (frames - start < samplesPerBlock) ? frames - start : samplesPerBlock;
			auto sample = [&](uint32_t f, uint32_t c) -> int32_t
			{
				return ((f < n) ? samples[(start + f) * channels + c] : 0);
			};

			State state[2];
			Bytes header[4];
			for (uint32_t c = 0; c < channels; c++)
			{
				int32_t predictor = int32_t((block + c) % 7);
				State& s = state[c];
				s.c1 = kAdpcmCoefficients[predictor][0];
				s.c2 = kAdpcmCoefficients[predictor][1];
				s.s2 = sample(0, c);
				s.s1 = sample(1, c);
				int32_t step = abs(sample(2, c) - s.s1) / 4;
				s.delta = (step < 16) ? 16 : ((step > 32767) ? 32767 : step);
				header[0].push_back(uint8_t(predictor));
				PutU16(header[1], uint16_t(s.delta));
				PutU16(header[2], uint16_t(s.s1));
				PutU16(header[3], uint16_t(s.s2));
			}

			for (const Bytes& h : header)
			{
				data.insert(data.end(), h.begin(), h.end());
			}

			auto encode = [&](uint32_t f, uint32_t c) -> uint8_t
			{
				State& s = state[c];
				int32_t predicted = (s.s1 * s.c1 + s.s2 * s.c2) >> 8;
				int32_t error = sample(f, c) - predicted;
				int32_t code = int32_t(lround(double(error) / s.delta));
				code = (code < -8) ? -8 : ((code > 7) ? 7 : code);
				int32_t value = predicted + code * s.delta;
				value = (value < -32768) ? -32768 : ((value > 32767) ? 32767 : value);
				s.s2 = s.s1;
				s.s1 = value;
				int32_t nibble = code & 15;
				s.delta = (s.delta * kAdpcmAdaptationTable[nibble]) >> 8;
				s.delta = (s.delta < 16) ? 16 : s.delta;
				if (f < n)
				{
					wave.decoded[(start + f) * channels + c] = int16_t(value);
				}

				return (uint8_t(nibble));
			};

			for (uint32_t c = 0; c < channels; c++)
			{
				for (uint32_t f = 0; (f < 2) && (f < n); f++)
				{
					wave.decoded[(start + f) * channels + c] = int16_t(sample(f, c));
				}
			}

			if (channels == 1)
			{
				for (uint32_t f = 2; f < samplesPerBlock; f += 2)
				{
					uint8_t high = encode(f, 0);
					data.push_back(uint8_t((high << 4) | encode(f + 1, 0)));
				}
			}
			else
			{
				for (uint32_t f = 2; f < samplesPerBlock; f++)
				{
					uint8_t high = encode(f, 0);
					data.push_back(uint8_t((high << 4) | encode(f, 1)));
				}
			}

			EXPECT_EQ(data.size() % blockAlign, 0U);
		}

		Bytes extra;
		PutU16(extra, samplesPerBlock);
		PutU16(extra, 7);
		for (const auto& pair : kAdpcmCoefficients)
		{
			PutU16(extra, uint16_t(pair[0]));
			PutU16(extra, uint16_t(pair[1]));
		}

		Bytes fact;
		PutU32(fact, frames);
		std::vector<Bytes> chunks = {FormatChunk(2, channels, rate, blockAlign, 4, extra), Chunk("fact", fact)};
		chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
		chunks.push_back(Chunk("data", data));
		wave.file = RiffFile(chunks);
		return (wave);
	}

	// A counter in microseconds that the test moves by hand.
	inline uint64_t soundTestCounter = 0;

	inline Kz::uint64 SoundTestCounter(void)
	{
		return (soundTestCounter);
	}

	// A fresh working folder with "Data/Main/", the engine, resources, a hand-driven clock and a mixer
	// without an output device or threads.
	class SoundFileTest : public DataFolderTest
	{
		protected:

			std::vector<Kz::int16>	output = std::vector<Kz::int16>(Kz::kSoundBlockFrames * 2);

			void SetUp(void) override
			{
				DataFolderTest::SetUp();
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
				DataFolderTest::TearDown();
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
