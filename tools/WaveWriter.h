#pragma once

#include "ToolFile.h"
#include "devices/SoundMgr.h"

#include <string>
#include <vector>

// WAV files as the engine's sound readers take them: 16-bit PCM for resident sounds, and Microsoft ADPCM
// with its "fact" chunk for streams. The ADPCM encoder tracks the engine's own decoder step, so the samples
// it reports are exactly what the engine will play.
namespace KzTools
{
	struct WaveChunk
	{
		Kz::Type		type;			// "LIST" and the like, written before "data"
		Bytes			contents;
	};

	struct AdpcmWave
	{
		Bytes					file;
		std::vector<Kz::int16>	decoded;		// interleaved, what the decoder gives back
	};

	// The seven predictor pairs every encoder writes.
	extern const Kz::int16 kAdpcmStandardCoefficients[7][2];

	// A RIFF/WAVE file of the chunks in order.
	Bytes WriteRiffWave(const std::vector<WaveChunk>& chunks);

	// The "fmt " contents of a header; the extra bytes (and their size) only when given.
	Bytes MakeFormatChunk(const Kz::WaveHeader& header, const Bytes& extra = Bytes());

	// Interleaved 16-bit samples of one or two channels.
	Bytes WritePcmWave(int channels, Kz::uint32 rate, const std::vector<Kz::int16>& samples);

	// Interleaved samples in blocks of samplesPerBlock frames (even, at least 2); the last block is padded
	// with silence and the "fact" chunk gives the true frame count. Each block and channel takes the
	// predictor with the least error, or with rotate set the predictor of its turn (for tests that need every
	// predictor used).
	AdpcmWave EncodeAdpcmWave(int channels, Kz::uint32 rate, int samplesPerBlock, const std::vector<Kz::int16>& samples, bool rotate = false, const std::vector<WaveChunk>& extraChunks = {});
}
