#include "MessageFixture.h"
#include "devices/AudioCaptureMgr.h"
#include "devices/SoundMgr.h"

#include <cmath>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Two tones, loud enough to count as voice.
	std::vector<int16> Speech(int32 count, int32 amplitude = 6000)
	{
		std::vector<int16> samples((size_t) count);
		for (int32 i = 0; i < count; i++)
		{
			double t = double(i) / 8000.0;
			samples[(size_t) i] = int16(amplitude * sin(2.0 * K::pi * 300.0 * t) + amplitude / 2 * sin(2.0 * K::pi * 700.0 * t));
		}

		return (samples);
	}

	// What the codec makes of the samples, as a listener's ring holds them.
	std::vector<int16> CodecRoundTrip(const std::vector<int16>& samples)
	{
		std::vector<int16> ring(kVoiceRingSamples);
		for (int32 offset = 0; offset < (int32) samples.size(); offset += 224)
		{
			int32 blocks = std::min<int32>(14, ((int32) samples.size() - offset) / 16);
			VoiceChatMessage message;
			message.Encode(blocks, (uint32) offset, samples.data() + offset);
			message.Decode(ring.data(), offset);
		}

		ring.resize(samples.size());
		return (ring);
	}

	// The next samples a stream plays.
	std::vector<int16> Play(ChatStreamer *streamer, int32 count)
	{
		std::vector<int16> output;
		while ((int32) output.size() < count)
		{
			int16 buffer[1024];
			int32 frames = 0;
			EXPECT_TRUE(streamer->FillBuffer(sizeof(buffer), buffer, &frames));
			output.insert(output.end(), buffer, buffer + frames);
		}

		output.resize((size_t) count);
		return (output);
	}

	// Feeds samples through the capture device's own path, in portions that are not whole halves.
	void Speak(AudioCaptureMgr *capture, const std::vector<int16>& samples)
	{
		const uint8 *bytes = reinterpret_cast<const uint8 *>(samples.data());
		uint32 size = (uint32) samples.size() * 2;
		for (uint32 offset = 0; offset < size; offset += 1000)
		{
			capture->GetAudioCapture()->Deliver(bytes + offset, std::min<uint32>(1000, size - offset));
		}
	}

	class VoiceChatTest : public MessageTest
	{
		protected:

			std::unique_ptr<AudioCaptureMgr>	capture;

			void SetUp() override
			{
				MessageTest::SetUp();
				*Manager<SoundMgr>::GetManagerGlobal() = Manager<SoundMgr>::GetManagerObject();
				ASSERT_TRUE(TheSoundMgr->ConstructMixer());

				// The dummy driver's device stays stopped: the test's samples are all it captures.
				capture = std::make_unique<AudioCaptureMgr>();
				TheAudioCaptureMgr = capture.get();
				ASSERT_EQ(capture->Construct(), kEngineOkay);
				ASSERT_TRUE(capture->HasDevice());
				ASSERT_EQ(capture->StartAudioCapture(true), kEngineOkay);
			}

			void TearDown() override
			{
				capture->Destruct();
				capture.reset();
				TheAudioCaptureMgr = nullptr;
				TheSoundMgr->DestructMixer();
				*Manager<SoundMgr>::GetManagerGlobal() = nullptr;
				MessageTest::TearDown();
			}
	};
}

TEST_F(VoiceChatTest, CapturedVoiceReachesTheListenersStreamsOverLoopback)
{
	Side host, ann, bob;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	for (Side *client : {&ann, &bob})
	{
		client->Activate();
		ASSERT_EQ(client->messages->Connect(host.Address()), kEngineOkay);
		ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return (client->messages->Synchronized()); }));
	}

	ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return (bob.messages->GetPlayerCount() == 3); }));
	int32 annKey = ann.Local()->GetPlayerKey();
	Player *annOnHost = host.messages->GetPlayer(annKey);
	Player *annOnBob = bob.messages->GetPlayer(annKey);
	ASSERT_TRUE((annOnHost) && (annOnBob));
	new Channel(annOnHost, host.Local());
	new Channel(annOnHost, host.messages->GetPlayer(bob.Local()->GetPlayerKey()));

	SoundGroup voices('VOIC', "Voices");
	annOnHost->SetChatVolume(0.5F);

	// Two halves of speech: ten messages from Ann's capture to the host, played there and sent on to Bob.
	std::vector<int16> speech = Speech(2048);
	Speak(capture.get(), speech);
	for (int32 half = 0; half < 2; half++)
	{
		ann.Activate();
		capture->AudioCaptureTask();
	}

	EXPECT_EQ(capture->GetCapturePosition(), 2048U);
	auto heard = [](Player *player)
	{
		ChatStreamer *streamer = player->GetChatStreamer();
		return ((streamer) && (streamer->GetHighestPosition() == 1024 + 896));
	};

	ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return ((heard(annOnHost)) && (heard(annOnBob))); }));

	// Unordered phrases may overtake each other: the stragglers get a moment.
	int32 frames = 0;
	Pump({&host, &ann, &bob}, {}, [&] { return (++frames == 20); });

	std::vector<int16> expected = CodecRoundTrip(speech);
	for (Player *listener : {annOnHost, annOnBob})
	{
		std::vector<int16> output = Play(listener->GetChatStreamer(), 2048);
		EXPECT_EQ(output, expected);

		double error = 0.0, level = 0.0;
		for (size_t i = 0; i < speech.size(); i++)
		{
			error += double(output[i] - speech[i]) * double(output[i] - speech[i]);
			level += double(speech[i]) * double(speech[i]);
		}

		EXPECT_LT(sqrt(error / level), 0.1);
	}

	// The host's stream of Ann plays as her chat settings say, also when they change later.
	Sound *sound = annOnHost->GetChatSound();
	ASSERT_NE(sound, nullptr);
	EXPECT_EQ(sound->GetVolume(), 0.5F);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);
	annOnHost->SetChatSoundGroup(&voices);
	EXPECT_EQ(sound->GetSoundGroup(), &voices);
	EXPECT_TRUE(sound->GetUpdateFlags() & kSoundUpdateVolume);

	// Nobody hears their own voice, and Ann's own machine made no stream for it.
	EXPECT_EQ(ann.Local()->GetChatStreamer(), nullptr);
	EXPECT_EQ(host.Local()->GetChatStreamer(), nullptr);

	// The receive rate counts the coded bytes both listeners took (this process's one capture manager keeps
	// the history of both) over the frames since.
	int32 bytes = 0;
	for (int32 offset = 0; offset < 2048; offset += 16)
	{
		VoiceChatMessage block;
		block.Encode(1, 0, speech.data() + offset);
		bytes += block.GetDataSize();
	}

	Advance(16);
	capture->AudioCaptureTask();
	Advance(16);
	capture->AudioCaptureTask();
	EXPECT_EQ(capture->GetChatReceiveRate(), 2 * bytes * 1000 / 32);
}

TEST_F(VoiceChatTest, CaptureSendsVoicedHalvesAsFiveMessages)
{
	Peer server(4);
	Side client;
	ASSERT_NO_FATAL_FAILURE(ConnectToServer(&client, &server));
	std::string payload;

	std::vector<uint32> positions;
	auto recordHalf = [](uint32 position, const int16 *, int32 count, void *cookie)
	{
		EXPECT_EQ(count, 1024);
		static_cast<std::vector<uint32> *>(cookie)->push_back(position);
	};

	capture->SetCaptureProc(recordHalf, &positions);

	// A quiet half (peak to peak 2048) is handed to the callback but never sent; one click makes voice.
	std::vector<int16> quiet(1024, 1000), click(1024, 0);
	quiet[500] = -1048;
	click[300] = 2049;
	Speak(capture.get(), quiet);
	Speak(capture.get(), click);
	client.Activate();
	capture->AudioCaptureTask();
	capture->AudioCaptureTask();
	capture->AudioCaptureTask();
	EXPECT_EQ(positions, (std::vector<uint32>{0, 1024}));

	std::vector<std::pair<uint32, int32>> received;
	while (received.size() < 5)
	{
		ASSERT_TRUE(Receive({&client}, &server, &payload));
		for (MessagePointer& message : Unpack(payload))
		{
			ASSERT_EQ(message->GetMessageType(), kMessageVoiceChat);
			const VoiceChatMessage *voice = static_cast<VoiceChatMessage *>(message.get());
			received.emplace_back(voice->GetSamplePosition(), voice->GetBlockCount());
		}
	}

	std::sort(received.begin(), received.end());
	const std::vector<std::pair<uint32, int32>> expected = {{1024, 14}, {1248, 14}, {1472, 14}, {1696, 14}, {1920, 8}};
	EXPECT_EQ(received, expected);
}

TEST(VoiceCodecTest, BlocksCodeAsTheirLastSignificantValue)
{
	// Sixteen equal samples keep only their DC term, which decodes to 64 times itself.
	for (int16 level : {1000, -5000, 32767})
	{
		std::vector<int16> flat(16, level);
		VoiceChatMessage message;
		message.Encode(1, 0, flat.data());
		int32 dc = std::min(127, (16 * level) >> 10);
		ASSERT_EQ(message.GetDataSize(), 2) << level;
		EXPECT_EQ(message.GetVoiceData()[0], 1);
		EXPECT_EQ((int8) message.GetVoiceData()[1], dc);

		std::vector<int16> ring(kVoiceRingSamples, 7);
		EXPECT_EQ(message.Decode(ring.data(), kVoiceRingSamples - 8), 2);
		for (int32 i = 0; i < 16; i++)
		{
			// The block wraps around the end of the ring.
			EXPECT_EQ(ring[(size_t) ((kVoiceRingSamples - 8 + i) % kVoiceRingSamples)], 64 * dc) << level;
		}
	}

	// A ripple too small to survive its coefficient's shift leaves two bytes.
	std::vector<int16> ripple(16, 2000);
	ripple[3] += 40;
	VoiceChatMessage small;
	small.Encode(1, 0, ripple.data());
	EXPECT_EQ(small.GetDataSize(), 2);

	// A full block keeps all sixteen values, and a coded message passes its own checks.
	std::vector<int16> speech = Speech(224, 12000);
	VoiceChatMessage full;
	full.Encode(14, 9, speech.data());
	EXPECT_GT(full.GetDataSize(), 28);
	uint8 buffer[kMaxMessagePayloadSize];
	Compressor compressor(buffer, sizeof(buffer));
	full.Compress(compressor);
	Decompressor decompressor(buffer, compressor.GetSize());
	VoiceChatMessage copy;
	EXPECT_TRUE(copy.Decompress(decompressor));
}

TEST(VoiceCodecTest, StreamsPlaceResynchroniseAndStarve)
{
	std::vector<int16> speech = Speech(224);
	auto phrase = [&](uint32 position)
	{
		auto message = std::make_unique<VoiceChatMessage>();
		message->Encode(14, position, speech.data());
		return (message);
	};

	std::vector<int16> expected = CodecRoundTrip(speech);
	ChatStreamer streamer;
	ASSERT_EQ(streamer.StartStream(), kEngineOkay);
	EXPECT_TRUE(streamer.GetStreamerFlags() & kSoundStreamerStarved);

	// The first phrase sets the reader; one 2000 samples ahead is stored in place.
	auto first = phrase(10000);
	auto ahead = phrase(12000);
	streamer.AddVoiceMessage(first.get());
	streamer.AddVoiceMessage(ahead.get());
	EXPECT_FALSE(streamer.GetStreamerFlags() & kSoundStreamerStarved);
	std::vector<int16> output = Play(&streamer, 2224);
	EXPECT_EQ(std::vector<int16>(output.begin(), output.begin() + 224), expected);
	EXPECT_EQ(std::vector<int16>(output.begin() + 224, output.begin() + 2000), std::vector<int16>(1776, 0));
	EXPECT_EQ(std::vector<int16>(output.begin() + 2000, output.end()), expected);

	// Beyond (192 - 14) x 16 = 2848 samples ahead, the reader jumps to the phrase.
	uint32 read = streamer.GetReadPosition();
	auto far = phrase(read + 3000);
	streamer.AddVoiceMessage(far.get());
	EXPECT_EQ(streamer.GetReadPosition(), read + 3000);
	EXPECT_EQ(Play(&streamer, 224), expected);

	// A phrase older than the reader is played now rather than never.
	auto late = phrase(5);
	streamer.AddVoiceMessage(late.get());
	EXPECT_EQ(streamer.GetReadPosition(), 5U);
	EXPECT_EQ(Play(&streamer, 224), expected);

	// After more than 16383 samples without a phrase, the stream is no longer mixed.
	ChatStreamer quiet;
	ASSERT_EQ(quiet.StartStream(), kEngineOkay);
	auto start = phrase(0);
	quiet.AddVoiceMessage(start.get());
	Play(&quiet, 15 * 1024);
	EXPECT_FALSE(quiet.GetStreamerFlags() & kSoundStreamerStarved);
	Play(&quiet, 1024);
	EXPECT_TRUE(quiet.GetStreamerFlags() & kSoundStreamerStarved);
	auto next = phrase(16384);
	quiet.AddVoiceMessage(next.get());
	EXPECT_FALSE(quiet.GetStreamerFlags() & kSoundStreamerStarved);
	EXPECT_EQ(Play(&quiet, 224), expected);
}
