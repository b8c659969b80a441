/*
 * Reads RIFF/WAVE sounds in two ways: whole in memory as 16-bit samples, or streamed from the file
 * as ADPCM blocks decoded a buffer at a time. Both walk the file with the same chunk reader. A
 * resource locates its samples in Preprocess and converts them to the output rate on first
 * request, keeping the result. A streamer needs its components added before it starts, and the
 * first one fixes the channels, rate and block layout the others must match. Each fill then reads
 * and decodes blocks at the current offset, going on to the next component when one runs out of
 * samples.
 */
#include "devices/SoundMgr.h"

using namespace Kz;

namespace
{
	constexpr uint32 kRiffHeaderBytes = 12;
	constexpr uint32 kChunkHeaderBytes = 8;
	constexpr uint32 kPcmFormatBytes = 16;			// a "fmt " chunk without the extra size
	constexpr uint32 kWaveHeaderBytes = 18;
	constexpr uint32 kAdpcmFormatBytes = 22;		// the header, samples per block and coefficient count

	uint16 ReadWaveU16(const uint8 *p)
	{
		return (uint16(p[0] | (p[1] << 8)));
	}

	int16 ReadWaveI16(const uint8 *p)
	{
		// The cast brings back the sign: the bytes FE FF read as 0xFFFE and become -2.
		return (int16(ReadWaveU16(p)));
	}

	uint32 ReadWaveU32(const uint8 *p)
	{
		// Each byte is widened before its shift, because a byte promoted to a signed int has no
		// room for a value of 0x80 or more at bit 24. The bytes 44 AC 00 00 give 0xAC44, which is
		// 44100.
		return (uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24));
	}

	// A chunk identifier in type-code order, its first character highest.
	Type ReadChunkType(const uint8 *p)
	{
		// This order lets the result be compared with literals such as 'RIFF': the bytes 52 49 46
		// 46 give 0x52494646, where the little-endian ReadWaveU32 would give 0x46464952.
		return ((uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]));
	}

	// The header fields from the first bytes of a "fmt " chunk; size is at least kPcmFormatBytes.
	void ParseWaveHeader(const uint8 *p, uint32 size, WaveHeader *header)
	{
		header->formatTag = ReadWaveU16(p);
		header->channelCount = ReadWaveU16(p + 2);
		header->samplesPerSecond = ReadWaveU32(p + 4);
		header->averageBytesPerSecond = ReadWaveU32(p + 8);
		header->blockAlign = ReadWaveU16(p + 12);
		header->bitsPerSample = ReadWaveU16(p + 14);
		// A 16-byte chunk ends just before this field, so reading it regardless would take two
		// bytes that belong to whatever follows.
		header->extraSize = (size >= kWaveHeaderBytes) ? ReadWaveU16(p + 16) : 0;
	}

	// Walks the chunks of a RIFF/WAVE file, in memory or through a loader. Every chunk it hands out lies
	// wholly inside the file; a chunk that runs past the end stops the walk with ('SD', 4). Odd-sized chunks
	// are followed directly by the next header, with no pad byte.
	class WaveChunkReader
	{
		private:

			const uint8			*fileData;
			ResourceLoader		*fileLoader;
			uint32				fileSize;
			uint32				chunkOffset;

		public:

			Type				chunkType;
			uint32				chunkStart;			// where the chunk's contents begin
			uint32				chunkSize;

			// Whichever of fileData and fileLoader is set decides where Read gets its bytes. The
			// data or loader is borrowed and must outlive the reader. The walk begins at byte 12,
			// whether or not CheckRiffHeader was called.
			WaveChunkReader(const uint8 *data, uint32 size) : fileData(data), fileLoader(nullptr), fileSize(size), chunkOffset(kRiffHeaderBytes)
			{
			}

			explicit WaveChunkReader(ResourceLoader *loader) : fileData(nullptr), fileLoader(loader), fileSize(loader->GetSize()), chunkOffset(kRiffHeaderBytes)
			{
			}

			// Reads bytes that lie inside the file: the loader's result code, or ('SD', 4) for bytes outside.
			EngineResult Read(uint32 offset, uint32 size, void *buffer) const
			{
				// The size is compared with what is left after the offset, not added to it, since
				// offset + size could wrap around in 32 bits and pass. In a file of 100 bytes,
				// offset 90 takes a size of up to 10. The offset has to be tested first, or the
				// subtraction itself would wrap.
				if ((offset > fileSize) || (size > fileSize - offset))
				{
					return (kSoundUnsupportedFormat);
				}

				if (fileData)
				{
					MemoryMgr::CopyMemory(fileData + offset, buffer, size);
					return (kEngineOkay);
				}

				return (fileLoader->Read(buffer, offset, size));
			}

			// ('SD', 4) when the file does not start as RIFF/WAVE.
			EngineResult CheckRiffHeader(void) const
			{
				uint8 header[kRiffHeaderBytes];
				EngineResult result = Read(0, kRiffHeaderBytes, header);
				if (result != kEngineOkay)
				{
					return (result);
				}

				// The length stored in bytes 4 to 7 is not consulted; the walk is bounded by the
				// real size of the file instead.
				return (((ReadChunkType(header) == 'RIFF') && (ReadChunkType(header + 8) == 'WAVE')) ? kEngineOkay : kSoundUnsupportedFormat);
			}

			// The next chunk into the public fields; false at the end of the file or on an error in result.
			bool NextChunk(EngineResult *result)
			{
				*result = kEngineOkay;
				// Fewer than eight bytes left cannot hold a chunk header, so they end the walk
				// normally, with kEngineOkay in result. Callers tell this end from a failure by
				// looking at result after the loop.
				if ((chunkOffset > fileSize) || (fileSize - chunkOffset < kChunkHeaderBytes))
				{
					return (false);
				}

				uint8 header[kChunkHeaderBytes];
				*result = Read(chunkOffset, kChunkHeaderBytes, header);
				if (*result != kEngineOkay)
				{
					return (false);
				}

				chunkType = ReadChunkType(header);
				chunkStart = chunkOffset + kChunkHeaderBytes;
				chunkSize = ReadWaveU32(header + 4);
				// The header was read inside the file, so chunkStart is at most fileSize and the
				// subtraction cannot wrap. This test is what lets Preprocess point straight at a
				// chunk's contents without a check of its own.
				if (chunkSize > fileSize - chunkStart)
				{
					*result = kSoundUnsupportedFormat;
					return (false);
				}

				// A chunk at offset 12 with 16 bytes of contents has them at 20 and puts the next
				// header at 36. The offset moves only after the size has been checked, so it stays
				// within the file.
				chunkOffset = chunkStart + chunkSize;
				return (true);
			}
	};
}

SoundResource::SoundResource(const char *name, ResourceCatalog *catalog) : Resource<SoundResource>(name, catalog)
{
	waveHeader = WaveHeader{};
	formatFound = false;
	sampleData = nullptr;
	sampleCount = 0;
	outputRateData = nullptr;
	outputRateFrames = 0;
}

SoundResource::~SoundResource()
{
	// Only the converted copy is released here; sampleData points into the resource's own data.
	MemoryMgr::mainHeap.Release(outputRateData, true);
}

const int16 *SoundResource::GetOutputRateData(int32 *frames)
{
	*frames = 0;
	// The header counts only when formatFound is set, because Preprocess may have parsed a header
	// and then rejected the file. Zero channels are turned away here too, before the divisions by
	// the channel count below.
	int32 channels = (formatFound) ? waveHeader.channelCount : 0;
	if ((!sampleData) || (channels < 1))
	{
		return (nullptr);
	}

	int32 rate = int32(waveHeader.samplesPerSecond);
	// Sounds at or above the output rate are handed out as they are, so the caller gets the
	// resource's own samples and no copy is made. The division drops an incomplete last frame: 7
	// stereo samples are 3 frames.
	if (rate >= kSoundOutputRate)
	{
		*frames = sampleCount / channels;
		return (sampleData);
	}

	// The conversion is done once and kept until Preprocess or the destructor releases it. The
	// members are set only after Convert has run, so a failed attempt leaves nothing behind and
	// the next call tries again.
	if (!outputRateData)
	{
		int64 count = SoundResampler::GetOutputFrameCount(sampleCount / channels, rate);
		if ((count <= 0) || (count >= kSoundMaxFrameCount))
		{
			return (nullptr);
		}

		SoundResampler resampler(rate);
		if (!resampler.Valid())
		{
			return (nullptr);
		}

		int16 *data = static_cast<int16 *>(MemoryMgr::mainHeap.Allocate(machine_size(count) * channels * sizeof(int16), kMemBlockArray));
		if (!data)
		{
			return (nullptr);
		}

		resampler.Convert(sampleData, sampleCount / channels, channels, data);
		outputRateData = data;
		outputRateFrames = int32(count);
	}

	*frames = outputRateFrames;
	return (outputRateData);
}

EngineResult SoundResource::Preprocess(void)
{
	// A malformed file still loads, with nothing found in it, so that the sound can tell it from a
	// missing one.
	formatFound = false;
	sampleData = nullptr;
	sampleCount = 0;
	// The converted copy belongs to the samples of the previous load, so it has to go before new
	// ones are looked for; otherwise GetOutputRateData would go on returning the old sound.
	MemoryMgr::mainHeap.Release(outputRateData, true);
	outputRateData = nullptr;
	outputRateFrames = 0;

	const uint8 *data = static_cast<const uint8 *>(GetData());
	WaveChunkReader reader(data, GetSize());
	if (reader.CheckRiffHeader() != kEngineOkay)
	{
		return (kEngineOkay);
	}

	// Results are gathered in locals and stored only when the whole walk has succeeded. A file
	// that breaks off at a later chunk therefore ends with no format and no samples, even if both
	// had been seen.
	bool format = false;
	const int16 *samples = nullptr;
	int32 count = 0;

	EngineResult result = kEngineOkay;
	while (reader.NextChunk(&result))
	{
		if ((reader.chunkType == 'fmt ') && (reader.chunkSize >= kPcmFormatBytes))
		{
			ParseWaveHeader(data + reader.chunkStart, reader.chunkSize, &waveHeader);
			format = true;
		}
		else if (reader.chunkType == 'data')
		{
			// Samples after an odd-sized chunk would be misaligned.
			if (reader.chunkStart & 1)
			{
				return (kEngineOkay);
			}

			samples = reinterpret_cast<const int16 *>(data + reader.chunkStart);
			uint32 n = reader.chunkSize / 2;
			// The count is in samples, not frames, and is capped at two channels' worth of the
			// largest frame count, which also keeps it in an int32. An odd last byte is dropped: 9
			// bytes hold 4 samples.
			count = (n < uint32(kSoundMaxFrameCount) * 2) ? int32(n) : kSoundMaxFrameCount * 2;
		}
	}

	if (result == kEngineOkay)
	{
		formatFound = format;
		sampleData = samples;
		sampleCount = count;
	}

	return (kEngineOkay);
}

EngineResult SoundResource::LoadWaveHeader(ResourceLoader *loader, WaveHeader *header)
{
	WaveChunkReader reader(loader);
	EngineResult result = kEngineOkay;
	while (reader.NextChunk(&result))
	{
		if (reader.chunkType == 'fmt ')
		{
			if (reader.chunkSize < kPcmFormatBytes)
			{
				return (kSoundUnsupportedFormat);
			}

			uint8 bytes[kWaveHeaderBytes];
			// At most 18 bytes are read, enough for the common header fields; longer format data
			// is left alone. A chunk of 16 or 17 bytes is read as it is, and ParseWaveHeader then
			// sets extraSize to 0.
			uint32 size = (reader.chunkSize < kWaveHeaderBytes) ? reader.chunkSize : kWaveHeaderBytes;
			result = reader.Read(reader.chunkStart, size, bytes);
			if (result == kEngineOkay)
			{
				ParseWaveHeader(bytes, size, header);
			}

			return (result);
		}
	}

	// The walk ended without a format chunk: either reading failed, and that code is passed on, or
	// the file simply has none.
	return ((result != kEngineOkay) ? result : kSoundUnsupportedFormat);
}

WaveComponent::WaveComponent()
{
	soundResource = nullptr;
	sampleCount = 0;
	dataOffset = 0;
	dataSize = 0;
	waveHeader = WaveHeader{};
	samplesPerBlock = 0;
	coefficientCount = 0;
}

WaveComponent::~WaveComponent()
{
	// soundResource is set only once the loader has been opened, so this test covers both. The
	// loader is closed before the reference to its resource is given up.
	if (soundResource)
	{
		soundResource->CloseLoader(&componentLoader);
		soundResource->Release();
	}
}

EngineResult WaveComponent::Open(const char *name)
{
	// The resource is fetched without loading its data, because the component reads the file piece
	// by piece through its own loader.
	SoundResource *resource = SoundResource::Get(name, kResourceNoLoad);
	if (!resource)
	{
		return (kSoundNotFound);
	}

	if (resource->OpenLoader(&componentLoader, &SoundResource::descriptor) != kEngineOkay)
	{
		resource->Release();
		return (kSoundNotFound);
	}

	// A file that cannot be read is as good as missing.
	soundResource = resource;
	// Ownership has already passed to soundResource, so the destructor closes the loader even when
	// ReadChunks fails. Read errors become kSoundNotFound, while a wrong format keeps its own
	// code.
	EngineResult result = ReadChunks();
	return (((result == kEngineOkay) || (result == kSoundUnsupportedFormat)) ? result : kSoundNotFound);
}

EngineResult WaveComponent::ReadFormat(uint32 offset, uint32 size)
{
	WaveChunkReader reader(&componentLoader);
	uint8 bytes[kMaxWaveFormatBytes];
	uint32 count = (size < uint32(kMaxWaveFormatBytes)) ? size : uint32(kMaxWaveFormatBytes);
	if (count < kAdpcmFormatBytes)
	{
		return (kSoundUnsupportedFormat);
	}

	EngineResult result = reader.Read(offset, count, bytes);
	if (result != kEngineOkay)
	{
		return (result);
	}

	ParseWaveHeader(bytes, count, &waveHeader);
	samplesPerBlock = ReadWaveU16(bytes + 18);

	// Coefficient pairs beyond the bytes kept are not there to use.
	int32 pairs = ReadWaveU16(bytes + 20);
	// Each pair takes four bytes after the 22 fixed ones: a chunk of 50 bytes has room for (50 -
	// 22) / 4 = 7 pairs, whatever larger count it states.
	int32 room = int32(count - kAdpcmFormatBytes) / 4;
	coefficientCount = (pairs < room) ? pairs : room;
	for (int32 i = 0; i < coefficientCount; i++)
	{
		coefficient[i][0] = ReadWaveI16(bytes + kAdpcmFormatBytes + i * 4);
		coefficient[i][1] = ReadWaveI16(bytes + kAdpcmFormatBytes + i * 4 + 2);
	}

	// The block size must be what the samples per block need, so that no block reads past its bytes.
	uint32 channels = waveHeader.channelCount;
	// Per channel a block has 7 header bytes, which carry two samples, and half a byte for each
	// further one: 7 + (n - 2) / 2 = n / 2 + 6. With 1012 samples, a stereo block must be 2 * (506
	// + 6) = 1024 bytes. The sample count must be even for the codes to fill whole bytes. Passing
	// this test also makes blockAlign at least 7, which ReadChunks relies on when dividing by it.
	bool valid = (waveHeader.formatTag == 2) && ((channels == 1) || (channels == 2)) && (waveHeader.bitsPerSample == 4)
			&& (samplesPerBlock >= 2) && ((samplesPerBlock & 1) == 0) && (waveHeader.blockAlign == channels * uint32(samplesPerBlock / 2 + 6))
			&& (SoundSampleRateSupported(waveHeader.samplesPerSecond));
	return ((valid) ? kEngineOkay : kSoundUnsupportedFormat);
}

EngineResult WaveComponent::ReadChunks(void)
{
	WaveChunkReader reader(&componentLoader);
	EngineResult result = reader.CheckRiffHeader();
	if (result != kEngineOkay)
	{
		return (result);
	}

	bool format = false;
	bool data = false;
	// Minus one stands for no usable 'fact' chunk, so that a stated count of 0 is still taken as a
	// count.
	int64 factCount = -1;
	while (reader.NextChunk(&result))
	{
		if (reader.chunkType == 'fmt ')
		{
			result = ReadFormat(reader.chunkStart, reader.chunkSize);
			if (result != kEngineOkay)
			{
				return (result);
			}

			format = true;
		}
		else if ((reader.chunkType == 'fact') && (reader.chunkSize >= 4))
		{
			uint8 bytes[4];
			result = reader.Read(reader.chunkStart, 4, bytes);
			if (result != kEngineOkay)
			{
				return (result);
			}

			factCount = ReadWaveU32(bytes);
		}
		else if (reader.chunkType == 'data')
		{
			dataOffset = reader.chunkStart;
			dataSize = reader.chunkSize;
			data = true;
		}
	}

	if (result != kEngineOkay)
	{
		return (result);
	}

	if ((!format) || (!data))
	{
		return (kSoundUnsupportedFormat);
	}

	// No more samples than the data's blocks hold, the last one perhaps cut short; without a count, the
	// whole blocks.
	uint32 blockBytes = waveHeader.blockAlign;
	// With 1024-byte blocks of 1012 samples, 2500 bytes of data are 2 whole blocks and 3 started
	// ones. Without a stated count the result is 2024; a stated 2500 is kept; a stated 9999 is
	// lowered to 3036. The sums are done in 64 bits before the result is capped for the int32.
	int64 wholeBlocks = dataSize / blockBytes;
	int64 startedBlocks = (int64(dataSize) + blockBytes - 1) / blockBytes;
	int64 count = (factCount >= 0) ? factCount : wholeBlocks * samplesPerBlock;
	int64 limit = startedBlocks * samplesPerBlock;
	count = (count < limit) ? count : limit;
	sampleCount = int32((count < 0x7FFFFFFF) ? count : 0x7FFFFFFF);
	return (kEngineOkay);
}

WaveStreamer::WaveStreamer()
{
	currentComponent = nullptr;
	samplesPerBlock = 0;
	blocksPerBuffer = 0;
	blockBytes = 0;
	decodedBlockBytes = 0;
	readOffset = 0;
	framesDecoded = 0;
	blockDecoder = nullptr;
}

WaveStreamer::~WaveStreamer()
{
}

bool WaveStreamer::Matches(const WaveComponent *component) const
{
	const WaveHeader& header = component->waveHeader;
	// The block size in bytes needs no test of its own, since ReadFormat has already tied it to
	// the channels and samples per block.
	return ((header.channelCount == GetChannelCount()) && (int32(header.samplesPerSecond) == GetSampleRate()) && (component->samplesPerBlock == samplesPerBlock));
}

EngineResult WaveStreamer::AddComponent(const char *name)
{
	WaveComponent *component = new WaveComponent;
	EngineResult result = component->Open(name);
	bool first = componentList.Empty();
	if ((result == kEngineOkay) && (!first) && (!Matches(component)))
	{
		result = kSoundUnsupportedFormat;
	}

	// Until it is appended, the component is owned here and must be deleted on each failing path.
	if (result != kEngineOkay)
	{
		delete component;
		return (result);
	}

	// The buffers are sized from the first component, and so must hold for the rest. If the
	// allocation fails the list stays empty, so the next component added is again the first and
	// sets these values anew.
	if (first)
	{
		const WaveHeader& header = component->waveHeader;
		int32 channels = header.channelCount;
		samplesPerBlock = component->samplesPerBlock;
		blockBytes = uint32(channels * (samplesPerBlock / 2 + 6));
		decodedBlockBytes = uint32(channels * samplesPerBlock * 2);
		blocksPerBuffer = int32(kSoundStreamBufferBytes / decodedBlockBytes);
		blockDecoder = (channels == 2) ? &DecodeStereo : &DecodeMono;
		if (!AllocateStreamMemory(blockBytes * uint32(blocksPerBuffer), decodedBlockBytes * uint32(blocksPerBuffer)))
		{
			delete component;
			return (kSoundTooLarge);
		}

		SetStreamFormat(channels, int32(header.samplesPerSecond));
	}

	// The streaming thread may be walking the list.
	MixerLock lock;
	componentList.Append(component);
	return (kEngineOkay);
}

int32 WaveStreamer::GetTotalFrameCount(void)
{
	int64 total = 0;
	for (const WaveComponent *component = componentList.First(); component; component = component->Next())
	{
		total += component->sampleCount;
	}

	return (int32((total < 0x7FFFFFFF) ? total : 0x7FFFFFFF));
}

bool WaveStreamer::StartComponent(WaveComponent *component)
{
	currentComponent = component;
	// Starting a null component is how the stream ends: FillBuffer finds no current component and
	// returns false.
	readOffset = (component) ? component->dataOffset : 0;
	framesDecoded = 0;
	return (component != nullptr);
}

EngineResult WaveStreamer::StartStream(void)
{
	return ((StartComponent(componentList.First())) ? kEngineOkay : kSoundNoSlot);
}

EngineResult WaveStreamer::StartStreamComponent(int32 index)
{
	WaveComponent *component = (index >= 0) ? componentList[index] : nullptr;
	return ((StartComponent(component)) ? kEngineOkay : kSoundNoSlot);
}

bool WaveStreamer::FillBuffer(uint32 byteCount, void *destination, int32 *frames)
{
	int16 *output = static_cast<int16 *>(destination);
	uint8 *work = reinterpret_cast<uint8 *>(GetWorkArea());
	int32 channels = GetChannelCount();
	int32 written = 0;

	// The budget is counted in whole decoded blocks, so the output cannot overrun the buffer even
	// when a component ends partway through a block. The second limit keeps the encoded bytes
	// within the work area.
	int32 blocks = (decodedBlockBytes != 0) ? int32(byteCount / decodedBlockBytes) : 0;
	blocks = (blocks < blocksPerBuffer) ? blocks : blocksPerBuffer;
	while (blocks > 0)
	{
		WaveComponent *component = currentComponent;
		if (!component)
		{
			*frames = written;
			return (false);
		}

		int32 remaining = component->sampleCount - framesDecoded;
		if (remaining <= 0)
		{
			// The next component goes on filling the same buffer, right after the last frame
			// written. After the last component this sets a null one, and the following turn of
			// the loop returns false with the frames so far.
			StartComponent(component->Next());
			continue;
		}

		// Rounded up so that a partly used last block is still read: 2500 samples left in blocks
		// of 1012 need 3 blocks, which decode to 1012, 1012 and 476 frames.
		int32 count = int32((int64(remaining) + samplesPerBlock - 1) / samplesPerBlock);
		count = (count < blocks) ? count : blocks;

		// The last block of the data may be cut short; its missing bytes decode as silence.
		uint32 bytes = uint32(count) * blockBytes;
		uint32 dataEnd = component->dataOffset + component->dataSize;
		uint32 available = (dataEnd > readOffset) ? dataEnd - readOffset : 0;
		uint32 readBytes = (bytes < available) ? bytes : available;
		if ((readBytes != 0) && (component->componentLoader.Read(work, readOffset, readBytes) != kEngineOkay))
		{
			// A file that fails under us ends the stream rather than playing noise.
			StartComponent(nullptr);
			*frames = written;
			return (false);
		}

		MemoryMgr::ClearMemory(work + readBytes, bytes - readBytes);
		for (int32 b = 0; b < count; b++)
		{
			int32 n = (remaining < samplesPerBlock) ? remaining : samplesPerBlock;
			(*blockDecoder)(work + b * blockBytes, output + written * channels, n, component);
			written += n;
			remaining -= n;
			framesDecoded += n;
		}

		// The offset advances by whole blocks even when the file had fewer bytes, so after a short
		// last block it can lie past the data; available is then 0 rather than a wrapped
		// difference.
		readOffset += bytes;
		blocks -= count;
	}

	*frames = written;
	return (true);
}

void WaveStreamer::DecodeMono(const uint8 *block, int16 *output, int32 frames, const WaveComponent *component)
{
	AdpcmChannel channel;
	// The 7 header bytes are one selector byte and three 16-bit values at offsets 1, 3 and 5.
	channel.Start(component->coefficient, component->coefficientCount, block[0], ReadWaveI16(block + 1), ReadWaveI16(block + 3), ReadWaveI16(block + 5));

	// The older sample comes first.
	const int32 head = (frames < 2) ? frames : 2;
	const int16 start[2] = {int16(channel.sample2), int16(channel.sample1)};
	for (int32 k = 0; k < head; k++)
	{
		output[k] = start[k];
	}

	const uint8 *codes = block + 7;
	for (int32 k = 2; k < frames; k++)
	{
		int32 i = k - 2;
		uint8 byte = codes[i >> 1];
		// Two samples share a byte, the high half first: frame 2 takes the high half of codes[0],
		// frame 3 its low half, frame 4 the high half of codes[1]. Decoding must run in order, as
		// both calls go through the same channel state.
		output[k] = channel.Decode((i & 1) ? (byte & 15) : (byte >> 4));
	}
}

void WaveStreamer::DecodeStereo(const uint8 *block, int16 *output, int32 frames, const WaveComponent *component)
{
	AdpcmChannel left;
	AdpcmChannel right;
	// The header fields of the two channels alternate: selectors at 0 and 1, then pairs of 16-bit
	// values from 2, 6 and 10, the left one first. The codes follow at byte 14.
	left.Start(component->coefficient, component->coefficientCount, block[0], ReadWaveI16(block + 2), ReadWaveI16(block + 6), ReadWaveI16(block + 10));
	right.Start(component->coefficient, component->coefficientCount, block[1], ReadWaveI16(block + 4), ReadWaveI16(block + 8), ReadWaveI16(block + 12));

	if (frames >= 1)
	{
		output[0] = int16(left.sample2);
		output[1] = int16(right.sample2);
	}

	if (frames >= 2)
	{
		output[2] = int16(left.sample1);
		output[3] = int16(right.sample1);
	}

	const uint8 *codes = block + 14;
	for (int32 k = 2; k < frames; k++)
	{
		// One byte holds one frame, left in the high half and right in the low half. Frame 2 comes
		// from codes[0] and goes to output[4] and output[5].
		uint8 byte = codes[k - 2];
		output[k * 2] = left.Decode(byte >> 4);
		output[k * 2 + 1] = right.Decode(byte & 15);
	}
}
