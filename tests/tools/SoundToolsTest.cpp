#include "SoundRecipe.h"
#include "ToolFile.h"
#include "sound/WaveFiles.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Kz;
using namespace KzTools;

namespace
{
	class SoundToolsTest : public KzTest::SoundFileTest
	{
		protected:

			static SoundRecipe Parse(const std::string& source)
			{
				SoundRecipe recipe;
				std::string error;
				EXPECT_TRUE(ParseSoundRecipe(source, recipe, error)) << error;
				return (recipe);
			}

			static std::vector<int16> Write(const char *name, const SoundRecipe& recipe)
			{
				Bytes file;
				std::vector<int16> decoded;
				std::string error;
				EXPECT_TRUE(WriteSoundFile(recipe, file, &decoded, error)) << error;
				WriteWave(name, file);
				return (decoded);
			}

			static std::vector<int16> Streamed(const char *name)
			{
				WaveStreamer streamer;
				EXPECT_EQ(streamer.AddComponent(name), kEngineOkay);
				EXPECT_EQ(streamer.StartStream(), kEngineOkay);
				std::vector<int16> all;
				std::vector<int16> buffer(streamer.GetStreamBufferSize() / 2);
				for (int guard = 0; guard < 1000; guard++)
				{
					int32 frames = 0;
					bool more = streamer.FillBuffer(streamer.GetStreamBufferSize(), buffer.data(), &frames);
					all.insert(all.end(), buffer.begin(), buffer.begin() + frames * streamer.GetChannelCount());
					if (!more)
					{
						break;
					}
				}

				return (all);
			}
	};

	const char kChord[] =
		"rate 22050\nchannels 2\nlength 0.5\nvolume 0.8\n"
		"layer\nwave sine 440\nenvelope 0.01 0.1 0.7 0.1\npan -0.5\n"
		"layer\nwave saw 220 330   # a glide\nlowpass 2000\ngain 0.4\npan 0.5\n"
		"layer\nnoise 3\nhighpass 4000\ngain 0.1\nstart 0.2\nduration 0.1\ntremolo 20 1\n";
}

TEST_F(SoundToolsTest, PcmPlaysBackTheRenderedSamples)
{
	SoundRecipe recipe = Parse(kChord);
	std::vector<int16> rendered = Write("chord", recipe);
	ASSERT_EQ(rendered.size(), 11025U * 2);

	// The file holds the rendered frames; the sound plays them raised to the output rate.
	Sound *sound = new Sound;
	ASSERT_EQ(sound->Load("chord"), kEngineOkay);
	EXPECT_EQ(sound->GetChannelCount(), 2);
	EXPECT_EQ(sound->GetFrameCount(), 22050);
	const SoundResource *resource = sound->GetSoundResource();
	ASSERT_EQ(resource->GetSampleCount(), 11025 * 2);
	const int16 *data = resource->GetSampleData();
	EXPECT_EQ(std::vector<int16>(data, data + rendered.size()), rendered);
	delete sound;

	// The peak is the volume asked for, and the panned layers differ between the channels.
	int peak = 0;
	int64 difference = 0;
	for (size_t a = 0; a < rendered.size(); a += 2)
	{
		peak = std::max({peak, std::abs((int) rendered[a]), std::abs((int) rendered[a + 1])});
		difference += std::abs(rendered[a] - rendered[a + 1]);
	}

	EXPECT_NEAR(peak, 0.8 * 32767, 1.0);
	EXPECT_GT(difference, 0);

	// The same source gives the same file.
	Bytes first;
	Bytes second;
	std::string error;
	ASSERT_TRUE(WriteSoundFile(recipe, first, nullptr, error));
	ASSERT_TRUE(WriteSoundFile(Parse(kChord), second, nullptr, error));
	EXPECT_EQ(first, second);
}

TEST_F(SoundToolsTest, AdpcmStreamsDecodeToTheSourceWithinItsError)
{
	SoundRecipe pcm = Parse(kChord);
	std::vector<int16> source = Write("source", pcm);
	SoundRecipe adpcm = pcm;
	adpcm.adpcm = true;
	adpcm.samplesPerBlock = 500;
	std::vector<int16> decoded = Write("coded", adpcm);

	// The engine's decoder gives exactly what the encoder reported, and that follows the source closely.
	std::vector<int16> streamed = Streamed("coded");
	ASSERT_EQ(streamed, decoded);
	ASSERT_EQ(streamed.size(), source.size());
	double error = 0.0;
	double power = 0.0;
	for (size_t a = 0; a < source.size(); a++)
	{
		error += std::pow((double) streamed[a] - (double) source[a], 2.0);
		power += std::pow((double) source[a], 2.0);
	}

	EXPECT_LT(error / power, 0.01);
}

TEST_F(SoundToolsTest, SpokenTextIsHeardAndTheSameEachTime)
{
	const char *source = "rate 22050\nvolume 0.9\nlayer\nspeak \"Next stop, city hall.\"\nvoice en-us\nspeed 170\n";
	SoundRecipe recipe = Parse(source);
	std::vector<int16> voice = Write("voice", recipe);

	// Another line in another voice between the two leaves the synthesizer as it was, and so does each of
	// them for the other: the breathy voice draws random numbers.
	const char *other = "layer\nspeak \"Thank you, have a nice day.\"\nvoice en+f3\npitch 70\n";
	std::vector<int16> breathy = Write("other", Parse(other));
	EXPECT_EQ(Write("again", Parse(source)), voice);
	EXPECT_EQ(Write("otherAgain", Parse(other)), breathy);

	// About a second of speech, loud in places and quiet between the words.
	EXPECT_GT(voice.size(), 22050U / 2);
	EXPECT_LT(voice.size(), 22050U * 4);
	int loud = 0;
	int quiet = 0;
	for (int16 sample : voice)
	{
		loud += (std::abs(sample) > 8000) ? 1 : 0;
		quiet += (std::abs(sample) < 200) ? 1 : 0;
	}

	EXPECT_GT(loud, 100);
	EXPECT_GT(quiet, 1000);

	Sound *sound = new Sound;
	ASSERT_EQ(sound->Load("voice"), kEngineOkay);
	EXPECT_EQ(sound->GetSoundResource()->GetSampleCount(), (int32) voice.size());
	delete sound;
}

// A run of many lines passes to a fresh helper now and then; the line spoken by the next one is the same.
TEST(SpeechTest, ALineIsTheSameAfterManyOthers)
{
	std::vector<float> first;
	std::vector<float> again;
	std::vector<float> other;
	uint32 rate = 0;
	std::string error;
	ASSERT_TRUE(SpeakText("Mind the gap.", "en+f2", 160, 50, first, rate, error)) << error;
	for (int a = 0; a < 70; a++)
	{
		ASSERT_TRUE(SpeakText("Yes.", (a & 1) ? "en-us" : "en+m3", 200, a, other, rate, error)) << error;
	}

	ASSERT_TRUE(SpeakText("Mind the gap.", "en+f2", 160, 50, again, rate, error)) << error;
	EXPECT_EQ(again, first);
}

TEST_F(SoundToolsTest, AnUnknownVoiceFailsAndTheNextLineIsStillSpoken)
{
	SoundRecipe recipe = Parse("layer\nspeak \"Hello.\"\nvoice nosuchvoice\n");
	Bytes file;
	std::string error;
	EXPECT_FALSE(WriteSoundFile(recipe, file, nullptr, error));
	EXPECT_EQ(error, "espeak-ng could not speak 'Hello.' with the voice 'nosuchvoice'");

	EXPECT_GT(Write("hello", Parse("layer\nspeak \"Hello.\"\n")).size(), 1000U);
}

TEST_F(SoundToolsTest, OneRunConvertsEveryPairAndReportsTheBadOnes)
{
	std::string folder = workFolder + "/pairs/";
	std::filesystem::create_directories(folder);
	const char *sources[] = {"a.sound", "bad.sound", "b.sound"};
	const char *texts[] = {"layer\nwave sine 440\nlength 0.1\n", "layer\n", "layer\nnoise 2\nlength 0.2\n"};
	std::vector<std::string> arguments = {"kzsound"};
	for (int a = 0; a < 3; a++)
	{
		ASSERT_TRUE(WriteFileBytes(folder + sources[a], Bytes(texts[a], texts[a] + strlen(texts[a]))));
		arguments.push_back(folder + sources[a]);
		arguments.push_back(folder + ((a == 2) ? "made/here/" : "") + sources[a] + ".wav");
	}

	auto run = [](std::vector<std::string> words)
	{
		std::vector<char *> argv;
		for (std::string& word : words)
		{
			argv.push_back(word.data());
		}

		return (RunSourceTool((int) argv.size(), argv.data(), "kzsound source.sound output.wav", [](const std::string& source, Bytes& output, std::string& error)
		{
			SoundRecipe recipe;
			return ((ParseSoundRecipe(source, recipe, error)) && (WriteSoundFile(recipe, output, nullptr, error)));
		}));
	};

	// The bad source in the middle fails the run, and the pairs around it are still written, the last into
	// folders that the run makes.
	EXPECT_EQ(run(arguments), 1);
	Bytes bytes;
	EXPECT_TRUE(ReadFileBytes(folder + "a.sound.wav", bytes));
	EXPECT_TRUE(ReadFileBytes(folder + "made/here/b.sound.wav", bytes));
	EXPECT_FALSE(ReadFileBytes(folder + "bad.sound.wav", bytes));

	arguments.erase(arguments.begin() + 3, arguments.begin() + 5);
	EXPECT_EQ(run(arguments), 0);
	arguments.pop_back();
	EXPECT_EQ(run(arguments), 2);
	EXPECT_EQ(run({"kzsound"}), 2);
}

TEST_F(SoundToolsTest, LoopsJoinWithoutAClick)
{
	// 0.3 s of 330 Hz is 99 cycles: cut there plainly, the end jumps back to the start.
	const char *plain = "length 0.3\nlayer\nwave sine 331\ngain 0.9\n";
	std::vector<int16> cut = Write("cut", Parse(plain));
	std::vector<int16> looped = Write("looped", Parse(std::string(plain) + "loop\n"));
	ASSERT_EQ(cut.size(), looped.size());

	// The largest step between neighbours inside the sound bounds a smooth join.
	auto largestStep = [](const std::vector<int16>& s)
	{
		int step = 0;
		for (size_t a = 1; a < s.size(); a++)
		{
			step = std::max(step, std::abs(s[a] - s[a - 1]));
		}

		return (step);
	};

	EXPECT_GT(std::abs(cut.front() - cut.back()), 2 * largestStep(cut));
	EXPECT_LE(std::abs(looped.front() - looped.back()), largestStep(looped));
}

TEST(SoundRecipeTest, RefusesBadSourcesWithTheirLine)
{
	struct BadCase
	{
		const char		*source;
		const char		*error;
	};

	const BadCase cases[] = {
		{"rate 500\n", "line 1: the rate is a whole number from 1000 to 192000"},
		{"channels 3\n", "line 1: a sound has 1 or 2 channels"},
		{"format adpcm 7\n", "line 1: ADPCM blocks hold an even number of frames from 4 to 4096"},
		{"wave sine 440\n", "line 1: 'wave' belongs to a layer"},
		{"layer\nwave hum 440\n", "line 2: a wave is sine, square, saw or triangle, and one or two frequencies above 0"},
		{"layer\nwave sine 440\nnoise 1\n", "line 3: a layer has one source"},
		{"layer\nspeak hello\nvoice ../x\n", "line 3: '../x' is no voice name"},
		{"layer\nwave sine 440\nenvelope 0 0 2 0\n", "line 3: an envelope's times are not below 0 and its level is from 0 to 1"},
		{"layer\nwave sine 440\ngain\n", "line 3: 'gain' takes 1 number"},
		{"layer\n", "line 1: a layer has no wave, noise or speech"},
		{"layer\nwave sine 440\n\nlayer\ngain 0.5\n", "line 4: a layer has no wave, noise or speech"},
		{"length 1\n", "line 1: the sound has no layer"},
		{"length 1\n# only a length\n", "line 2: the sound has no layer"},
		{"layer\nwave sine 440\nlength 100000000\n", "line 3: the length is at most 2097 s"},
		{"layer\nwave sine 440\nstart 3000\n", "line 3: the start is at most 2097 s"},
	};

	for (const BadCase& c : cases)
	{
		SoundRecipe recipe;
		std::string error;
		EXPECT_FALSE(ParseSoundRecipe(c.source, recipe, error)) << c.source;
		EXPECT_EQ(error, c.error) << c.source;
	}

	// A wave needs to know how long it lasts.
	SoundRecipe recipe;
	std::string error;
	std::vector<float> samples;
	ASSERT_TRUE(ParseSoundRecipe("layer\nwave sine 440\n", recipe, error));
	EXPECT_FALSE(RenderSound(recipe, samples, error));

	// Times a source allows come to more frames than the engine plays at a high rate: refused before they are
	// made, not rendered into memory the machine lacks.
	ASSERT_TRUE(ParseSoundRecipe("rate 192000\nlayer\nwave sine 440\nduration 2000\n", recipe, error));
	EXPECT_FALSE(RenderSound(recipe, samples, error));
	EXPECT_EQ(error, "the sound is empty or longer than the engine plays");
	ASSERT_TRUE(ParseSoundRecipe("rate 192000\nlength 2000\nlayer\nwave sine 440\n", recipe, error));
	EXPECT_FALSE(RenderSound(recipe, samples, error));
}
