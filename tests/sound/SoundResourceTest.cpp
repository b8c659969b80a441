/*
 * Builds wave files in memory, writes them to disk and checks what Sound and WaveStreamer make of
 * them. PCM files go through Sound::Load, which shares a SoundResource between sounds; ADPCM files
 * go through WaveStreamer::AddComponent and StartStream, after which repeated fills hand out
 * decoded samples. Results are compared sample by sample with the input, with the decoded signal
 * the encoder returns, or with values worked out by hand. Other tests cover refused files, the
 * resource cache, looping, damaged input and streaming from a pack on a second thread. A stream
 * must be started before it is drained, and starting it again goes back to its beginning.
 */
#include "WaveFiles.h"

#include <atomic>
#include <random>
#include <thread>

using namespace Kz;
using namespace KzTest;

namespace
{
	std::vector<int16_t> Interleaved(const Sound *sound)
	{
		// The pointer refers to the sound's own data, so the samples are copied out; a comparison
		// then still holds after the sound loads something else. Needs a loaded sound, and counts
		// samples as frames times channels: 1000 stereo frames give 2000 values.
		const int16 *data = sound->GetSampleData();
		return (std::vector<int16_t>(data, data + sound->GetFrameCount() * sound->GetChannelCount()));
	}

	// Everything a streamer gives until it ends, through FillBuffer calls of one buffer's size, or of less.
	std::vector<int16_t> Drain(WaveStreamer *streamer, uint32 byteCount = 0)
	{
		std::vector<int16_t> all;
		// The stream buffer size is in bytes and a sample takes two. The vector has room for one
		// full fill, so a byteCount passed in must not exceed GetStreamBufferSize().
		std::vector<int16_t> buffer(streamer->GetStreamBufferSize() / 2);
		byteCount = (byteCount != 0) ? byteCount : streamer->GetStreamBufferSize();
		// The bound turns a stream that does not end into a failed comparison instead of a test
		// that hangs.
		for (int32 guard = 0; guard < 100000; guard++)
		{
			// Starting at -1 lets the check below catch a fill that returns without setting the
			// count.
			int32 frames = -1;
			bool more = streamer->FillBuffer(byteCount, buffer.data(), &frames);
			EXPECT_GE(frames, 0);
			// Appended before looking at the result, because the call that reports the end can
			// still deliver the last frames.
			all.insert(all.end(), buffer.begin(), buffer.begin() + frames * streamer->GetChannelCount());
			if (!more)
			{
				break;
			}
		}

		return (all);
	}

	class SoundResourceTest : public SoundFileTest
	{
		protected:

			// A new sound loaded from the file; the manager owns it.
			Sound *LoadSound(const char *name, EngineResult expect = kEngineOkay)
			{
				Sound *sound = new Sound;
				EXPECT_EQ(sound->Load(name), expect) << name;
				// A sound that was meant to fail is deleted here, so that none stays behind with
				// the manager; the test of refused files relies on this when it expects
				// GetFirstSound() to be null.
				if (expect != kEngineOkay)
				{
					delete sound;
					return (nullptr);
				}

				return (sound);
			}
	};
}

// Data at the output rate plays in place from the resource; data below it plays from one copy raised to the
// output rate, which the resource keeps for every sound that loads it.
TEST_F(SoundResourceTest, PcmWaveLoadsItsSamplesInPlaceOrRaisedToTheOutputRate)
{
	struct Case
	{
		const char	*name;
		uint32_t	channels;
		uint32_t	rate;
		int32		frames;
	};

	// The first case is at the output rate and keeps its 1000 frames. The second is at half of it,
	// so its 1000 frames become 2000.
	const Case kCases[] = {{"mono", 1, 44100, 1000}, {"stereo", 2, 22050, 2000}};
	for (const Case& c : kCases)
	{
		std::vector<int16_t> samples = TestSignal(int32_t(1000 * c.channels), int32_t(c.channels));
		// Both ends of the 16-bit range, where a wrong sign or an overflow would show first.
		samples[0] = -32768;
		samples[1] = 32767;
		WriteWave(c.name, PcmWave(c.channels, c.rate, samples));

		std::vector<int16_t> played = samples;
		if (c.rate < 44100)
		{
			// The expected samples come from SoundResampler itself. The test thus proves that
			// loading gives the same result as one conversion of the whole sound, not that the
			// conversion sounds right.
			played.resize(size_t(c.frames) * c.channels);
			SoundResampler(int32(c.rate)).Convert(samples.data(), 1000, int32(c.channels), played.data());
		}

		Sound *sound = LoadSound(c.name);
		ASSERT_NE(sound, nullptr);
		EXPECT_EQ(Interleaved(sound), played) << c.name;
		EXPECT_EQ(sound->GetFrameCount(), c.frames) << c.name;
		EXPECT_EQ(sound->GetChannelCount(), int32(c.channels));
		// The ratio is 1 for the 22050 file too, because its data has already been raised to the
		// output rate.
		EXPECT_FLOAT_EQ(sound->GetRateRatio(), 1.0F);
		EXPECT_EQ(sound->GetSoundState(), kSoundStateStopped);
		EXPECT_EQ(sound->GetSoundFlags() & kSoundPersistent, 0U);

		SoundResource *resource = sound->GetSoundResource();
		int32 frames = 0;
		// The resource keeps the samples as the file has them; only GetOutputRateData gives the
		// raised ones. The two pointers may be equal just when no conversion was needed, which the
		// last check of this group tests.
		EXPECT_EQ(std::vector<int16_t>(resource->GetSampleData(), resource->GetSampleData() + resource->GetSampleCount()), samples) << c.name;
		EXPECT_EQ(resource->GetOutputRateData(&frames), sound->GetSampleData()) << c.name;
		EXPECT_EQ(frames, c.frames);
		EXPECT_EQ(resource->GetSampleData() == sound->GetSampleData(), c.rate == 44100) << c.name;

		// A failed load leaves what the sound had; a load after a stream ends the stream.
		EXPECT_EQ(sound->Load("missing"), kSoundNotFound);
		EXPECT_EQ(Interleaved(sound), played);
		// An empty streamer is enough here: attaching it must drop the resource, and the load that
		// follows must drop the streamer in turn.
		sound->Stream(new WaveStreamer);
		EXPECT_EQ(sound->GetSoundResource(), nullptr);
		ASSERT_EQ(sound->Load(c.name), kEngineOkay);
		EXPECT_EQ(sound->GetSoundStreamer(), nullptr);
		EXPECT_EQ(Interleaved(sound), played);
	}
}

TEST_F(SoundResourceTest, OtherChunksAreSkippedAndAShortFormatChunkIsPlainPcm)
{
	// A "fmt " of 16 bytes has no extra size; an odd chunk before the data would misalign the samples.
	std::vector<int16_t> samples = {1, -2, 3, -4};
	WriteWave("skip", RiffFile({Chunk("LIST", Bytes(6, 'x')), FormatChunk(1, 1, 8000, 2, 16), Chunk("junk", Bytes(2, 0)), Chunk("data", SampleBytes(samples))}));
	Sound *sound = LoadSound("skip");
	ASSERT_NE(sound, nullptr);
	const SoundResource *resource = sound->GetSoundResource();
	EXPECT_EQ(std::vector<int16_t>(resource->GetSampleData(), resource->GetSampleData() + resource->GetSampleCount()), samples);
	// Four samples at 8000 per second last half a millisecond, which is 0 in whole milliseconds.
	EXPECT_EQ(sound->GetDuration(), 0);
	EXPECT_EQ(resource->GetWaveHeader()->extraSize, 0);
}

TEST_F(SoundResourceTest, UnsupportedAndMalformedFilesAreRefused)
{
	std::vector<int16_t> samples = TestSignal(100, 1);
	Bytes good = PcmWave(1, 44100, samples);
	// One byte less leaves the file shorter than its chunk sizes say.
	Bytes truncated(good.begin(), good.end() - 1);
	Bytes notWave = good;
	// Byte 8 is the first letter of "WAVE", after "RIFF" and the four bytes of size.
	notWave[8] = 'X';
	AdpcmWave adpcm = EncodeAdpcm(1, 44100, 500, samples);

	struct Case
	{
		const char		*name;
		Bytes			file;
		EngineResult	expect;
	};

	// Each file built by hand breaks one rule and keeps its other fields consistent, so that the
	// refusal has a single cause. "threechannels" has the right block size for three channels, 6
	// bytes, while "blockalign" gives 2 bytes where two 16-bit channels need 4. "tiny" ends one
	// byte before the 12-byte RIFF header is complete. "datasize" claims nearly 4 GB, a size that
	// would wrap if it were added to an offset in 32 bits.
	const Case kCases[] = {
		{"truncated", truncated, kSoundUnsupportedFormat},
		{"notwave", notWave, kSoundUnsupportedFormat},
		{"tiny", Bytes(good.begin(), good.begin() + 11), kSoundUnsupportedFormat},
		{"empty", Bytes(), kSoundUnsupportedFormat},
		{"nofmt", RiffFile({Chunk("data", SampleBytes(samples))}), kSoundUnsupportedFormat},
		{"nodata", RiffFile({FormatChunk(1, 1, 44100, 2, 16)}), kSoundUnsupportedFormat},
		{"eightbit", RiffFile({FormatChunk(1, 1, 44100, 1, 8), Chunk("data", Bytes(100, 128))}), kSoundUnsupportedFormat},
		{"adpcm", adpcm.file, kSoundUnsupportedFormat},
		{"threechannels", RiffFile({FormatChunk(1, 3, 44100, 6, 16), Chunk("data", Bytes(60, 0))}), kSoundUnsupportedFormat},
		{"blockalign", RiffFile({FormatChunk(1, 2, 44100, 2, 16), Chunk("data", Bytes(60, 0))}), kSoundUnsupportedFormat},
		{"rate0", RiffFile({FormatChunk(1, 1, 0, 2, 16), Chunk("data", Bytes(60, 0))}), kSoundUnsupportedFormat},
		{"shortfmt", RiffFile({Chunk("fmt ", Bytes(10, 1)), Chunk("data", Bytes(60, 0))}), kSoundUnsupportedFormat},
		{"datasize", RiffFile({FormatChunk(1, 1, 44100, 2, 16), Chunk("data", Bytes(60, 0), 0xFFFFFFF0)}), kSoundUnsupportedFormat},
		{"misaligned", RiffFile({FormatChunk(1, 1, 44100, 2, 16), Chunk("odd!", Bytes(1, 0)), Chunk("data", Bytes(60, 0))}), kSoundUnsupportedFormat}};

	for (const Case& c : kCases)
	{
		WriteWave(c.name, c.file);
		LoadSound(c.name, c.expect);
	}

	LoadSound("missing", kSoundNotFound);
	// The loop above wrote a file called "truncated" into this folder, so the path leads to
	// something that exists. Not found, rather than unsupported format, shows that the name is
	// refused before the file is read.
	LoadSound("../Main/truncated", kSoundNotFound);
	EXPECT_EQ(TheSoundMgr->GetFirstSound(), nullptr);
}

TEST_F(SoundResourceTest, TooManyFramesIsTooLarge)
{
	// The limit itself is already too large; the biggest sound accepted has one frame less. The
	// second file has two channels and so nearly twice as many samples, which shows that frames
	// are counted and not samples.
	WriteWave("huge", PcmWave(1, 44100, std::vector<int16_t>(size_t(kSoundMaxFrameCount), 0)));
	LoadSound("huge", kSoundTooLarge);

	WriteWave("largest", PcmWave(2, 44100, std::vector<int16_t>(size_t(kSoundMaxFrameCount - 1) * 2, 0)));
	ASSERT_NE(LoadSound("largest"), nullptr);
}

TEST_F(SoundResourceTest, ReleasedResourcesWaitInTheCacheUntilTheSoundSystemEnds)
{
	WriteWave("cached", PcmWave(1, 44100, TestSignal(1000, 2)));
	Sound *sound = LoadSound("cached");
	// This pointer is used after the sound is deleted. That works only because a released resource
	// stays in the cache instead of being destroyed.
	const SoundResource *resource = sound->GetSoundResource();
	delete sound;

	const ResourceTypeRecord *record = TheResourceMgr->GetDefaultCatalog()->FindTypeRecord(SoundResource::descriptor.GetType());
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->GetCachedBytes(), resource->GetSize());

	// Loading again takes the cached resource, without reading the file, which is gone now.
	std::filesystem::remove(workFolder + "/Data/Main/cached.wav");
	sound = LoadSound("cached");
	EXPECT_EQ(sound->GetSoundResource(), resource);
	// A resource in use does not count as cached, so taking it back brings the total to zero.
	EXPECT_EQ(record->GetCachedBytes(), 0U);

	// Loading another file into the same sound releases the first.
	WriteWave("other", PcmWave(1, 44100, TestSignal(10, 3)));
	ASSERT_EQ(sound->Load("other"), kEngineOkay);
	EXPECT_EQ(record->GetCachedBytes(), resource->GetSize());
	delete sound;

	// The sound system takes its cache with it when it ends.
	TheSoundMgr->Destruct();
	*Manager<SoundMgr>::GetManagerGlobal() = nullptr;
	// The record comes from the resource manager's catalog, which is still running, so it can be
	// read after the sound manager has ended. The resource pointer is no longer used from here on.
	EXPECT_EQ(record->GetCachedBytes(), 0U);
	EXPECT_EQ(record->GetFirstCachedResource(), nullptr);
}

TEST_F(SoundResourceTest, WaveHeaderIsReadThroughALoader)
{
	WriteWave("header", RiffFile({Chunk("LIST", Bytes(4, 0)), FormatChunk(2, 2, 22050, 1024, 4, Bytes(32, 0)), Chunk("data", Bytes(8, 0))}));
	WriteWave("noformat", RiffFile({Chunk("data", Bytes(8, 0))}));

	// kResourceNoLoad gives the resource object without loading its samples, so the test can open
	// a loader and read the header alone. The loader is closed before the resource is released,
	// and can then be opened for the next file.
	SoundResource *resource = SoundResource::Get("header", kResourceNoLoad);
	ASSERT_NE(resource, nullptr);
	ResourceLoader loader;
	ASSERT_EQ(resource->OpenLoader(&loader, &SoundResource::descriptor), kEngineOkay);
	WaveHeader header{};
	EXPECT_EQ(SoundResource::LoadWaveHeader(&loader, &header), kEngineOkay);
	EXPECT_EQ(header.formatTag, 2);
	EXPECT_EQ(header.channelCount, 2);
	EXPECT_EQ(header.samplesPerSecond, 22050U);
	// The field is read back as the file stores it, here the rate times the block size, and is not
	// computed from the samples per block.
	EXPECT_EQ(header.averageBytesPerSecond, 22050U * 1024U);
	EXPECT_EQ(header.blockAlign, 1024);
	EXPECT_EQ(header.bitsPerSample, 4);
	EXPECT_EQ(header.extraSize, 32);
	resource->CloseLoader(&loader);
	resource->Release();

	resource = SoundResource::Get("noformat", kResourceNoLoad);
	ASSERT_NE(resource, nullptr);
	ASSERT_EQ(resource->OpenLoader(&loader, &SoundResource::descriptor), kEngineOkay);
	// The header still holds the values of the first file, so the result code is what tells that
	// this file has no format chunk.
	EXPECT_EQ(SoundResource::LoadWaveHeader(&loader, &header), kSoundUnsupportedFormat);
	resource->CloseLoader(&loader);
	resource->Release();
}

namespace
{
	// One block by hand, so that a mistake shared by the encoder and the decoder still shows.
	Bytes HandBlockFile(uint32_t channels, const Bytes& block, uint32_t samplesPerBlock, uint32_t frames, uint32_t coefficientPairs = 7)
	{
		// The extra format data holds the samples per block, the number of coefficient pairs and
		// then the pairs. The count also indexes kAdpcmCoefficients, so it must not exceed that
		// table.
		Bytes extra;
		PutU16(extra, samplesPerBlock);
		PutU16(extra, coefficientPairs);
		for (uint32_t i = 0; i < coefficientPairs; i++)
		{
			// The cast keeps the bits of a negative coefficient: -256 is stored as 0xFF00.
			PutU16(extra, uint16_t(kAdpcmCoefficients[i][0]));
			PutU16(extra, uint16_t(kAdpcmCoefficients[i][1]));
		}

		// The fact count can be lower than what the block holds, which lets a test end the stream
		// in the middle of a block.
		Bytes fact;
		PutU32(fact, frames);
		return (RiffFile({FormatChunk(2, channels, 44100, uint32_t(block.size()), 4, extra), Chunk("fact", fact), Chunk("data", block)}));
	}
}

TEST_F(SoundResourceTest, AdpcmBlocksDecodeHeaderSamplesFirstThenNibblesHighFirst)
{
	// Mono, predictor 0 (256, 0), delta 16, sample 1 = 100, sample 2 = 50; codes 1 then -1:
	// 100 + 16 = 116 (delta 16 x 230 / 256 = 14 rises to 16), then 116 - 16 = 100.
	Bytes mono = {0, 16, 0, 100, 0, 50, 0, 0x1F};
	// The seven header bytes are the predictor, then delta, sample 1 and sample 2, low byte first.
	// Sample 2 is the older one and plays first. With the two codes in 0x1F that makes the 4
	// samples of the block: 50, 100, 116, 100.
	WriteWave("hand1", HandBlockFile(1, mono, 4, 4));

	// Stereo: left predictor 1 (512, -256), right predictor 0; deltas 20 and 32; samples 1 = 10 and -10,
	// samples 2 = 0 and 5. Byte 0x2E: left code 2: 2 x 10 - 0 + 40 = 60; right code -2: -10 - 64 = -74.
	Bytes stereo = {1, 0, 20, 0, 32, 0, 10, 0, 0xF6, 0xFF, 0, 0, 5, 0, 0x2E, 0};
	// The block has room for 4 frames: two from the header and one from each code byte. The fact
	// count of 3 stops the stream after 0x2E, so the final zero byte must not be heard.
	WriteWave("hand2", HandBlockFile(2, stereo, 4, 3));

	// A predictor without coefficients predicts 0: code 7 x delta 16 = 112.
	Bytes unknown = {9, 16, 0, 100, 0, 50, 0, 0x70};
	// Only two coefficient pairs are stored, so predictor 9 points past them. The fact count of 3
	// leaves out the low half of 0x70.
	WriteWave("hand3", HandBlockFile(1, unknown, 4, 3, 2));

	struct Case
	{
		const char				*name;
		std::vector<int16_t>	expect;
	};

	const Case kCases[] = {{"hand1", {50, 100, 116, 100}}, {"hand2", {0, 5, 10, -10, 60, -74}}, {"hand3", {50, 100, 112}}};
	for (const Case& c : kCases)
	{
		WaveStreamer streamer;
		ASSERT_EQ(streamer.AddComponent(c.name), kEngineOkay) << c.name;
		ASSERT_EQ(streamer.StartStream(), kEngineOkay);
		EXPECT_EQ(Drain(&streamer), c.expect) << c.name;
	}
}

TEST_F(SoundResourceTest, AdpcmStreamsDecodeExactly)
{
	struct Case
	{
		const char	*name;
		uint32_t	channels;
		uint32_t	samplesPerBlock;
		int32_t		frames;
	};

	// Whole blocks, a last block cut short, and one frame past a byte boundary.
	const Case kCases[] = {{"m1", 1, 500, 5000}, {"m2", 1, 1012, 3001}, {"s1", 2, 500, 4321}, {"s2", 2, 2036, 2037}};
	// 5000 frames fill ten blocks of 500; 3001 fill two of 1012 and leave 977; 4321 fill eight of
	// 500 and leave 321; 2037 fill one of 2036 and leave a single frame.
	for (const Case& c : kCases)
	{
		AdpcmWave wave = EncodeAdpcm(c.channels, 22050, c.samplesPerBlock, TestSignal(c.frames * int32_t(c.channels), 5));
		WriteWave(c.name, wave.file);

		WaveStreamer streamer;
		ASSERT_EQ(streamer.AddComponent(c.name), kEngineOkay) << c.name;
		EXPECT_EQ(streamer.GetChannelCount(), int32(c.channels));
		EXPECT_EQ(streamer.GetSampleRate(), 22050);
		EXPECT_EQ(streamer.GetTotalFrameCount(), c.frames);
		// The buffer is the largest whole number of decoded blocks that fits in 262144 bytes. Mono
		// blocks of 500 samples take 1000 bytes, so 262 of them give 262000; stereo blocks of 2036
		// take 8144 bytes, so 32 give 260608.
		EXPECT_EQ(streamer.GetStreamBufferSize(), uint32(262144 / (c.channels * c.samplesPerBlock * 2)) * c.channels * c.samplesPerBlock * 2);
		ASSERT_EQ(streamer.StartStream(), kEngineOkay);
		// ADPCM loses detail, so the stream is compared with the encoder's decoded result and not
		// with the signal that went in.
		EXPECT_EQ(Drain(&streamer), wave.decoded) << c.name;

		// Starting again gives the same samples.
		ASSERT_EQ(streamer.StartStreamComponent(0), kEngineOkay);
		EXPECT_EQ(Drain(&streamer), wave.decoded) << c.name;
	}
}

TEST_F(SoundResourceTest, ComponentsPlayBackToBackAndLoopAtTheLoopComponent)
{
	// Both lengths end inside a block, 1200 after two blocks and 200 frames, 700 after one and
	// 200. The join between the files and the loop point therefore fall where a decoder working in
	// whole blocks would add stray samples.
	AdpcmWave first = EncodeAdpcm(1, 44100, 500, TestSignal(1200, 1));
	AdpcmWave second = EncodeAdpcm(1, 44100, 500, TestSignal(700, 2));
	WriteWave("first", first.file);
	WriteWave("second", second.file);

	WaveStreamer *streamer = new WaveStreamer;
	ASSERT_EQ(streamer->AddComponent("first"), kEngineOkay);
	ASSERT_EQ(streamer->AddComponent("second"), kEngineOkay);
	EXPECT_EQ(streamer->GetTotalFrameCount(), 1900);
	// With two components the valid indices are 0 and 1, so this is the first one past the end.
	EXPECT_EQ(streamer->StartStreamComponent(2), kSoundNoSlot);
	EXPECT_EQ(streamer->StartStreamComponent(-1), kSoundNoSlot);

	Sound *sound = new Sound;
	// From here the streamer belongs with the sound: the test releases only the sound at its end
	// and does not delete the streamer.
	ASSERT_EQ(sound->Stream(streamer), kEngineOkay);
	EXPECT_EQ(sound->GetSoundFlags() & kSoundPersistent, kSoundPersistent);
	EXPECT_EQ(sound->GetDuration(), 1900 * 1000 / 44100);
	sound->SetLoopCount(-1);
	// Loops restart at the second file, so the first one is heard once, as an introduction.
	sound->SetLoopComponent(1);
	ASSERT_EQ(streamer->StartStream(), kEngineOkay);

	StreamBuffer *buffer = streamer->GetStreamBuffer(0);
	sound->FillStreamBuffer(buffer);
	// Counted in blocks, the buffer falls a little short where files end inside a block.
	int32 capacity = int32(streamer->GetStreamBufferSize() / 2);
	// The files are mono, so samples and frames are the same: 262000 bytes hold 131000 frames. The
	// shortfall must stay below one block of 500.
	ASSERT_LE(buffer->frameCount, capacity);
	ASSERT_GT(buffer->frameCount, capacity - 500);
	EXPECT_EQ(buffer->end, 0);

	// The loop point marks the last restart inside the buffer.
	EXPECT_EQ((buffer->loopPoint - 1900) % 700, 0U);
	// The first pass ends at 1200 + 700 = 1900, so restarts fall at 1900, 2600, 3300 and so on. If
	// more than 700 frames followed the loop point, another restart would lie inside the buffer
	// and this would not be the last.
	EXPECT_GE(buffer->loopPoint + 700, uint32(buffer->frameCount));

	// The expected buffer is the first file once, then the second repeated until it is long
	// enough, cut to the frames delivered.
	std::vector<int16_t> expect = first.decoded;
	while (int32(expect.size()) < buffer->frameCount)
	{
		expect.insert(expect.end(), second.decoded.begin(), second.decoded.end());
	}

	expect.resize(size_t(buffer->frameCount));
	EXPECT_EQ(std::vector<int16_t>(buffer->GetFrames(), buffer->GetFrames() + buffer->frameCount), expect);

	// Without loops the stream ends inside the buffer after both files.
	sound->SetLoopCount(0);
	// The looping fill left the stream within the second file; starting again returns to the
	// first, so that all 1900 frames are counted.
	ASSERT_EQ(streamer->StartStream(), kEngineOkay);
	sound->FillStreamBuffer(buffer);
	EXPECT_EQ(buffer->frameCount, 1900);
	EXPECT_EQ(buffer->end, 1);
	sound->Release();
}

TEST_F(SoundResourceTest, UnsupportedAndMalformedStreamsAreRefused)
{
	std::vector<int16_t> samples = TestSignal(3000, 1);
	AdpcmWave good = EncodeAdpcm(1, 44100, 500, samples);
	WriteWave("good", good.file);

	// The format chunk of the good file starts after "RIFF", its size, "WAVE" and the chunk header.
	auto patched = [&](size_t offset, std::vector<uint8_t> bytes)
	{
		// Offsets count from the start of the format data at byte 20: channels at 2, rate at 4,
		// block size at 12, bits at 14, samples per block at 18. The bytes are replaced in place,
		// so the chunk sizes stay right.
		Bytes file = good.file;
		std::copy(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(20 + offset));
		return (file);
	};

	Bytes truncatedData(good.file.begin(), good.file.end() - 1);
	// This format chunk has no extra data, so neither the samples per block nor the coefficients
	// are there to decode with.
	Bytes shortFormat = RiffFile({FormatChunk(2, 1, 44100, 256, 4), Chunk("data", Bytes(256, 0))});

	struct Case
	{
		const char		*name;
		Bytes			file;
		EngineResult	expect;
	};

	// In the good file a mono block of 500 samples takes 7 header bytes and 498 half-byte codes,
	// 256 bytes in all. "blockalign" says 255 and no longer fits that; "oddblock" says 511 samples
	// (0x01FF), more than 256 bytes can hold. "header" ends inside the format data, and "nodata"
	// keeps only the format chunk, 8 + 50 bytes.
	const Case kCases[] = {
		{"pcm", PcmWave(1, 44100, samples), kSoundUnsupportedFormat},
		{"truncated", truncatedData, kSoundUnsupportedFormat},
		{"header", Bytes(good.file.begin(), good.file.begin() + 30), kSoundUnsupportedFormat},
		{"channels", patched(2, {3, 0}), kSoundUnsupportedFormat},
		{"bits", patched(14, {3, 0}), kSoundUnsupportedFormat},
		{"blockalign", patched(12, {255, 0}), kSoundUnsupportedFormat},
		{"oddblock", patched(18, {255, 1}), kSoundUnsupportedFormat},
		{"rate", patched(4, {0, 0, 0, 0}), kSoundUnsupportedFormat},
		{"shortformat", shortFormat, kSoundUnsupportedFormat},
		{"nodata", RiffFile({Bytes(good.file.begin() + 12, good.file.begin() + 20 + 50)}), kSoundUnsupportedFormat}};

	for (const Case& c : kCases)
	{
		WriteWave(c.name, c.file);
		WaveStreamer streamer;
		EXPECT_EQ(streamer.AddComponent(c.name), c.expect) << c.name;
		// A refused file must not be left in the chain, so there is no component to start.
		EXPECT_EQ(streamer.StartStream(), kSoundNoSlot) << c.name;
	}

	WaveStreamer streamer;
	EXPECT_EQ(streamer.AddComponent("missing"), kSoundNotFound);
	EXPECT_EQ(streamer.AddComponent("../Main/good"), kSoundNotFound);

	// A file of another format does not join the chain; the first still plays.
	WriteWave("stereo", EncodeAdpcm(2, 44100, 500, TestSignal(1000, 1)).file);
	// The first component that is accepted sets the format for the chain. The stereo file is valid
	// by itself, but its two channels do not match the one channel of "good".
	ASSERT_EQ(streamer.AddComponent("good"), kEngineOkay);
	EXPECT_EQ(streamer.AddComponent("stereo"), kSoundUnsupportedFormat);
	ASSERT_EQ(streamer.StartStream(), kEngineOkay);
	EXPECT_EQ(Drain(&streamer), good.decoded);
}

TEST_F(SoundResourceTest, FactCountIsBoundedByTheDataAndSupplied)
{
	std::vector<int16_t> samples = TestSignal(1000, 4);
	AdpcmWave wave = EncodeAdpcm(1, 44100, 500, samples);

	// A count beyond the two blocks of data stops at them; no count at all takes the whole blocks.
	Bytes overstated = wave.file;
	// The format data of 50 bytes starts at byte 20, and the header of the fact chunk takes 8
	// more, so the count is at byte 78. Setting its third byte to 0x10 adds 0x100000, which turns
	// 1000 into 1049576.
	size_t fact = 20 + 50 + 8;
	overstated[fact + 2] = 0x10;
	WriteWave("overstated", overstated);
	// The slices leave out the 12 bytes of the fact chunk, an 8-byte header and the 4-byte count.
	// Since 1000 frames are exactly two blocks of 500, counting whole blocks gives the same
	// length.
	WriteWave("nofact", RiffFile({Bytes(wave.file.begin() + 12, wave.file.begin() + 20 + 50), Bytes(wave.file.begin() + 20 + 50 + 12, wave.file.end())}));

	const char *kNames[] = {"overstated", "nofact"};
	for (const char *name : kNames)
	{
		WaveStreamer streamer;
		ASSERT_EQ(streamer.AddComponent(name), kEngineOkay) << name;
		EXPECT_EQ(streamer.GetTotalFrameCount(), 1000) << name;
		ASSERT_EQ(streamer.StartStream(), kEngineOkay);
		EXPECT_EQ(Drain(&streamer), wave.decoded) << name;
	}
}

TEST_F(SoundResourceTest, CorruptedFilesNeverCrashTheReaders)
{
	// The fixed seed makes each run produce the same files, so a failing round can be repeated.
	std::mt19937 random(1234);
	std::vector<Bytes> originals = {PcmWave(2, 44100, TestSignal(600, 1)), EncodeAdpcm(1, 22050, 500, TestSignal(1500, 2)).file, EncodeAdpcm(2, 44100, 500, TestSignal(1500, 3)).file};
	for (int32 round = 0; round < 300; round++)
	{
		Bytes file = originals[size_t(round) % originals.size()];
		int32 edits = 1 + int32(random() % 8);
		for (int32 e = 0; e < edits; e++)
		{
			size_t at = random() % file.size();
			file[at] = uint8_t(random());
		}

		// About one file in four is also cut, at a length from 0 to one byte less than before, so
		// an empty file is possible.
		if (random() % 4 == 0)
		{
			file.resize(random() % file.size());
		}

		std::string name = "fuzz" + std::to_string(round);
		WriteWave(name, file);

		Sound *sound = new Sound;
		// Either result is acceptable, since an edit may hit a sample and leave a valid file. The
		// same holds for the streamer below, whose decoded samples are dropped; Drain only has to
		// come to an end.
		if (sound->Load(name.c_str()) == kEngineOkay)
		{
			EXPECT_LE(sound->GetFrameCount() * sound->GetChannelCount() * 2, int32(file.size()));
		}

		WaveStreamer *streamer = new WaveStreamer;
		if ((streamer->AddComponent(name.c_str()) == kEngineOkay) && (streamer->StartStream() == kEngineOkay))
		{
			Drain(streamer);
		}

		// This streamer was not handed to a sound, so the test deletes it itself.
		delete streamer;
		delete sound;
	}
}

TEST_F(SoundResourceTest, StreamReadsFromAPackWhileTheMainThreadReadsIt)
{
	// Each reader of a pack must get its own bytes even while another thread reads the same file; a file
	// position shared between the threads would also show under ThreadSanitizer.
	std::vector<int16_t> clickSamples = TestSignal(2000, 9);
	AdpcmWave music = EncodeAdpcm(2, 44100, 500, TestSignal(2 * 30000, 8));
	KzTools::PackWriter writer;
	std::string error;
	ASSERT_TRUE(writer.AddResource("sounds/music", SoundResource::descriptor.GetType(), music.file, error)) << error;
	ASSERT_TRUE(writer.AddResource("sounds/click", SoundResource::descriptor.GetType(), PcmWave(1, 44100, clickSamples), error)) << error;
	Bytes pack;
	ASSERT_TRUE(writer.Write(false, pack, error)) << error;
	WriteFile("Data/Sounds.pak", pack);
	// The resource manager is created anew once the pack is on disk, so that it starts with the
	// pack in place. This comes before the streamer and the sounds exist, as they take their data
	// through it.
	Manager<ResourceMgr>::Delete();
	ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);

	WaveStreamer streamer;
	ASSERT_EQ(streamer.AddComponent("sounds/music"), kEngineOkay);
	// Both values are shared between the threads and so are atomic. The streaming thread only
	// counts wrong passes; the total is checked after the join.
	std::atomic<int32> mismatches(0);
	std::atomic<bool> done(false);
	std::thread streaming([&]()
	{
		// A block at a time, so that the reads are many and small.
		while (!done.load())
		{
			streamer.StartStream();
			// 2000 bytes are one decoded block: 500 frames of two 16-bit channels. The 30000
			// frames of music thus take about 60 fills for each pass.
			mismatches += (Drain(&streamer, 2000) != music.decoded);
		}
	});

	for (int32 i = 0; i < 1000; i++)
	{
		Sound *click = new Sound;
		ASSERT_EQ(click->Load("sounds/click"), kEngineOkay);
		EXPECT_EQ(Interleaved(click), clickSamples);
		delete click;
		// Without the flush the next load would take the cached resource and not read the pack. It
		// comes after the delete, because only then has the resource been released to the cache.
		TheResourceMgr->FlushCache(&SoundResource::descriptor);
	}

	// The flag must be set before the join, or the thread would go on streaming and the join would
	// wait forever. The thread looks at it between passes, so it finishes the current one first.
	// The join must come before the function ends, as the thread uses local variables by
	// reference.
	done = true;
	streaming.join();
	EXPECT_EQ(mismatches.load(), 0);
}
