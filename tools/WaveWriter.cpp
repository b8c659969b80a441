/*
 * Builds WAV files in memory: the PCM writer and the ADPCM encoder each assemble chunk contents
 * and hand them to one RIFF writer, which adds the types and sizes. The encoder cuts the samples
 * into fixed blocks, puts each channel of a block through EncodeChannel with one predictor or with
 * all seven, and packs the chosen trial's header fields and 4-bit codes. A trial steps the
 * engine's AdpcmChannel as it goes, so each prediction rests on decoded samples and not on the
 * source. Numbers are written low byte first on any machine.
 */
#include "WaveWriter.h"

#include <cmath>

using namespace Kz;
using namespace KzTools;

// Each pair weighs the last and the next to last sample in units of 1/256, as Microsoft ADPCM
// defines them. With {512, -256}, samples 90 and then 100 predict (100 * 512 - 90 * 256) / 256 =
// 110. Blocks store an index into this table, so its order matters.
const int16 KzTools::kAdpcmStandardCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

namespace
{
	constexpr int kPredictorCount = 7;
	constexpr int kAdpcmBlockHeaderBytes = 7;			// a channel's predictor, delta and two samples

	void PutU16(Bytes& bytes, uint32 value)
	{
		bytes.push_back((uint8) value);
		bytes.push_back((uint8) (value >> 8));
	}

	void PutU32(Bytes& bytes, uint32 value)
	{
		PutU16(bytes, value & 0xFFFF);
		PutU16(bytes, value >> 16);
	}

	// The highest byte goes first, unlike the numbers, so that 'WAVE' stands in the file as
	// readable text.
	void PutType(Bytes& bytes, Type type)
	{
		for (int a = 3; a >= 0; a--)
		{
			bytes.push_back((uint8) (type >> (a * 8)));
		}
	}

	// One channel of one block: the header fields and the codes, with the decoded samples.
	struct EncodedChannel
	{
		int32					predictor = 0;
		int16					delta = 0;
		std::vector<uint8>		codes;
		std::vector<int16>		decoded;
		double					error = 0.0;
	};

	EncodedChannel EncodeChannel(const std::vector<int16>& input, int predictor)
	{
		EncodedChannel result;
		result.predictor = predictor;
		// The starting delta is a quarter of the first coded jump: 1000 and then 1400 give 100.
		// The modulo serves a block of two frames, which has no third sample.
		int32 step = std::abs((int32) input[2 % input.size()] - (int32) input[1]) / 4;
		result.delta = (int16) ((step < kMinAdpcmDelta) ? kMinAdpcmDelta : ((step > 32767) ? 32767 : step));

		AdpcmChannel channel;
		channel.Start(kAdpcmStandardCoefficients, kPredictorCount, predictor, result.delta, input[1], input[0]);
		result.decoded = {input[0], input[1]};
		for (size_t f = 2; f < input.size(); f++)
		{
			int32 predicted = channel.Predict();
			// A code counts deltas from the prediction: predicted 1000, sample 1250 and delta 100
			// give 2.5, rounded to 3. Only -8 to 7 fit in four bits, and -3 is stored as 13.
			int32 code = (int32) lround((double) ((int32) input[f] - predicted) / (double) channel.delta);
			code = (code < -8) ? -8 : ((code > 7) ? 7 : code);
			// Decoding also moves the channel on, so the next prediction starts from what a player
			// will have, rounding errors included.
			int16 value = channel.Decode(code & 15);
			result.codes.push_back((uint8) (code & 15));
			result.decoded.push_back(value);
			double difference = (double) value - (double) input[f];
			result.error += difference * difference;
		}

		return (result);
	}
}

Bytes KzTools::WriteRiffWave(const std::vector<WaveChunk>& chunks)
{
	Bytes body;
	PutType(body, 'WAVE');
	for (const WaveChunk& chunk : chunks)
	{
		PutType(body, chunk.type);
		PutU32(body, (uint32) chunk.contents.size());
		body.insert(body.end(), chunk.contents.begin(), chunk.contents.end());
	}

	Bytes file;
	PutType(file, 'RIFF');
	// The size leaves out the RIFF type and itself: one chunk of 16 bytes gives 4 + 8 + 16 = 28 in
	// a file of 36 bytes.
	PutU32(file, (uint32) body.size());
	file.insert(file.end(), body.begin(), body.end());
	return (file);
}

Bytes KzTools::MakeFormatChunk(const WaveHeader& header, const Bytes& extra)
{
	Bytes bytes;
	PutU16(bytes, header.formatTag);
	PutU16(bytes, header.channelCount);
	PutU32(bytes, header.samplesPerSecond);
	PutU32(bytes, header.averageBytesPerSecond);
	PutU16(bytes, header.blockAlign);
	PutU16(bytes, header.bitsPerSample);
	if (!extra.empty())
	{
		PutU16(bytes, (uint32) extra.size());
		bytes.insert(bytes.end(), extra.begin(), extra.end());
	}

	return (bytes);
}

Bytes KzTools::WritePcmWave(int channels, uint32 rate, const std::vector<int16>& samples)
{
	WaveHeader header = {};
	header.formatTag = 1;
	header.channelCount = (uint16) channels;
	header.samplesPerSecond = rate;
	header.blockAlign = (uint16) (channels * 2);
	header.averageBytesPerSecond = rate * header.blockAlign;
	header.bitsPerSample = 16;

	Bytes data;
	for (int16 sample : samples)
	{
		PutU16(data, (uint16) sample);
	}

	return (WriteRiffWave({{'fmt ', MakeFormatChunk(header)}, {'data', data}}));
}

// The channel count must be 1 or 2, since a block keeps room for two encoded channels.
AdpcmWave KzTools::EncodeAdpcmWave(int channels, uint32 rate, int samplesPerBlock, const std::vector<int16>& samples, bool rotate, const std::vector<WaveChunk>& extraChunks)
{
	AdpcmWave wave;
	wave.decoded.assign(samples.size(), 0);
	size_t frames = samples.size() / (size_t) channels;
	Bytes data;
	for (size_t start = 0, block = 0; start < frames; start += (size_t) samplesPerBlock, block++)
	{
		size_t count = (frames - start < (size_t) samplesPerBlock) ? frames - start : (size_t) samplesPerBlock;
		EncodedChannel encoded[2];
		for (int c = 0; c < channels; c++)
		{
			std::vector<int16> input((size_t) samplesPerBlock, 0);
			for (size_t f = 0; f < count; f++)
			{
				input[f] = samples[(start + f) * (size_t) channels + (size_t) c];
			}

			if (rotate)
			{
				encoded[c] = EncodeChannel(input, (int) ((block + (size_t) c) % kPredictorCount));
				continue;
			}

			for (int predictor = 0; predictor < kPredictorCount; predictor++)
			{
				EncodedChannel trial = EncodeChannel(input, predictor);
				// Only a smaller error replaces the choice, so equal predictors leave the lowest
				// index.
				if ((predictor == 0) || (trial.error < encoded[c].error))
				{
					encoded[c] = trial;
				}
			}
		}

		// The header fields go channel by channel within each field.
		for (int c = 0; c < channels; c++)
		{
			data.push_back((uint8) encoded[c].predictor);
		}

		for (int c = 0; c < channels; c++)
		{
			PutU16(data, (uint16) encoded[c].delta);
		}

		for (int c = 0; c < channels; c++)
		{
			// The newer sample comes before the older one, the order in which the decoder's start
			// takes them.
			PutU16(data, (uint16) encoded[c].decoded[1]);
		}

		for (int c = 0; c < channels; c++)
		{
			PutU16(data, (uint16) encoded[c].decoded[0]);
		}

		// Codes from frame 2 on, high nibble first: mono two frames a byte, stereo left and right.
		size_t codeCount = (size_t) samplesPerBlock - 2;
		if (channels == 1)
		{
			// Codes are taken in pairs, which is why samplesPerBlock must be even. Codes 3 and 13
			// make the byte 0x3D.
			for (size_t f = 0; f < codeCount; f += 2)
			{
				data.push_back((uint8) ((encoded[0].codes[f] << 4) | encoded[0].codes[f + 1]));
			}
		}
		else
		{
			for (size_t f = 0; f < codeCount; f++)
			{
				data.push_back((uint8) ((encoded[0].codes[f] << 4) | encoded[1].codes[f]));
			}
		}

		for (size_t f = 0; f < count; f++)
		{
			for (int c = 0; c < channels; c++)
			{
				wave.decoded[(start + f) * (size_t) channels + (size_t) c] = encoded[c].decoded[f];
			}
		}
	}

	WaveHeader header = {};
	header.formatTag = 2;
	header.channelCount = (uint16) channels;
	header.samplesPerSecond = rate;
	// For 500 frames a block, mono takes 7 + 249 = 256 bytes and stereo 512.
	header.blockAlign = (uint16) (channels * (kAdpcmBlockHeaderBytes + (samplesPerBlock - 2) / 2));
	header.averageBytesPerSecond = (uint32) ((uint64) rate * header.blockAlign / (uint32) samplesPerBlock);
	header.bitsPerSample = 4;

	Bytes extra;
	PutU16(extra, (uint32) samplesPerBlock);
	PutU16(extra, kPredictorCount);
	for (const auto& pair : kAdpcmStandardCoefficients)
	{
		PutU16(extra, (uint16) pair[0]);
		PutU16(extra, (uint16) pair[1]);
	}

	Bytes fact;
	PutU32(fact, (uint32) frames);
	std::vector<WaveChunk> chunks = {{'fmt ', MakeFormatChunk(header, extra)}, {'fact', fact}};
	chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
	chunks.push_back({'data', data});
	wave.file = WriteRiffWave(chunks);
	return (wave);
}
