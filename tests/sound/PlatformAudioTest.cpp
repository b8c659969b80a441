#include "core/Engine.h"
#include "core/Variables.h"
#include "devices/SoundMgr.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kz;

namespace
{
	// Sets an environment variable for one scope and puts the old value back.
	class EnvironmentScope
	{
		private:

			std::string		name;
			std::string		oldValue;
			bool			hadValue;

		public:

			EnvironmentScope(const char *variable, const char *value) : name(variable)
			{
				const char *old = getenv(variable);
				hadValue = (old != nullptr);
				if (old)
				{
					oldValue = old;
				}

				setenv(variable, value, 1);
			}

			~EnvironmentScope()
			{
				if (hadValue)
				{
					setenv(name.c_str(), oldValue.c_str(), 1);
				}
				else
				{
					unsetenv(name.c_str());
				}
			}
	};

	// Starts a looping sound of one level at once, as the sound's Play does for the mixer.
	Sound *StartLevel(const std::vector<int16>& data, float volume)
	{
		Sound *sound = new Sound;
		sound->SetSampleData(data.data(), int32(data.size()), 1, kSoundOutputRate);
		sound->SetLoopCount(-1);
		sound->SetVolume(volume);
		TheSoundMgr->AddSound(sound);
		sound->UpdateVolume();
		sound->UpdateFrequency();
		sound->InitializeVoice(float(data[0]));
		sound->SetSoundState(kSoundStatePlaying);
		EXPECT_GE(TheSoundMgr->AllocateSlot(sound), 0);
		return (sound);
	}

	// Polls until the condition holds; false after ten seconds. Only a broken output takes that long.
	template <class F> bool WaitFor(F condition)
	{
		for (int32 i = 0; i < 2000; i++)
		{
			if (condition())
			{
				return (true);
			}

			usleep(5000);
		}

		return (false);
	}

	std::vector<int16> ReadFrames(const std::string& path)
	{
		std::vector<int16> samples;
		FILE *file = fopen(path.c_str(), "rb");
		if (file)
		{
			int16 buffer[4096];
			size_t count;
			while ((count = fread(buffer, sizeof(int16), 4096, file)) != 0)
			{
				samples.insert(samples.end(), buffer, buffer + count);
			}

			fclose(file);
		}

		return (samples);
	}
}

TEST(PlatformAudioTest, StartUpOpensTheOutputAndTheMixerThreadMixesPlayingSounds)
{
	Manager<Engine>::New();
	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);
	ASSERT_NE(TheSoundMgr, nullptr);

	// The reverb switch is an engine variable.
	Variable *variable = TheEngine->GetVariable("soundReverb");
	ASSERT_NE(variable, nullptr);
	EXPECT_STREQ(variable->GetValue(), "1");
	EXPECT_TRUE(TheSoundMgr->GetReverbFlag());
	variable->SetValue("0");
	EXPECT_FALSE(TheSoundMgr->GetReverbFlag());
	variable->SetValue("2");
	EXPECT_TRUE(TheSoundMgr->GetReverbFlag());

	std::vector<int16> data(1000, 1000);
	Sound *sound = StartLevel(data, 0.5F);
	EXPECT_TRUE(WaitFor([sound]() { return (sound->GetMixedFlag()); }));
	EXPECT_GT(sound->GetPlayPosition(), 0);

	Manager<SoundMgr>::Delete();
	EXPECT_EQ(TheSoundMgr, nullptr);
	Manager<Engine>::Delete();
}

TEST(PlatformAudioTest, DiskDriverReceivesTheMixedBlocks)
{
	std::string path = KzTest::MakeTemporaryFolder("PlatformAudioDisk") + "/output.raw";
	EnvironmentScope driver("SDL_AUDIODRIVER", "disk");
	EnvironmentScope file("SDL_DISKAUDIOFILE", path.c_str());
	EnvironmentScope delay("SDL_DISKAUDIODELAY", "1");

	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);
	std::vector<int16> data(1000, 1000);
	StartLevel(data, 0.5F);

	// Wait for two whole blocks of the sound after the two silent halves that start the output. Each look reads
	// only the whole frames written since the last: the driver writes megabytes a second, and reading the whole
	// file every time never ended in a sanitizer build.
	size_t readSamples = 0;
	int32 levelFrames = 0;
	auto countLevel = [&]()
	{
		FILE *output = fopen(path.c_str(), "rb");
		if (output)
		{
			int16 buffer[4096];
			fseek(output, long(readSamples * sizeof(int16)), SEEK_SET);
			size_t count = fread(buffer, sizeof(int16), 4096, output) & ~size_t(1);
			while (count != 0)
			{
				for (size_t i = 0; i < count; i += 2)
				{
					levelFrames += (buffer[i] == 500);
				}

				readSamples += count;
				fseek(output, long(readSamples * sizeof(int16)), SEEK_SET);
				count = fread(buffer, sizeof(int16), 4096, output) & ~size_t(1);
			}

			fclose(output);
		}

		return (levelFrames);
	};

	EXPECT_TRUE(WaitFor([&countLevel]() { return (countLevel() >= kSoundBlockFrames * 2); }));
	Manager<SoundMgr>::Delete();

	std::vector<int16> samples = ReadFrames(path);
	ASSERT_GE(samples.size(), size_t(kSoundBlockFrames * 8));
	for (int32 i = 0; i < kSoundBlockFrames * 4; i++)
	{
		ASSERT_EQ(samples[i], 0) << i;
	}

	// A late mixer gives whole frames of silence, never a damaged frame.
	for (size_t i = 0; i + 1 < samples.size(); i += 2)
	{
		ASSERT_TRUE(((samples[i] == 0) && (samples[i + 1] == 0)) || ((samples[i] == 500) && (samples[i + 1] == 500))) << i;
	}
}

TEST(PlatformAudioTest, NoOutputDeviceFailsStartUpWithSoundCodeOne)
{
	{
		EnvironmentScope driver("SDL_AUDIODRIVER", "nosuchdriver");
		EXPECT_EQ(Manager<SoundMgr>::New(), MakeResult('SD', 1));
		EXPECT_EQ(TheSoundMgr, nullptr);
	}

	// Nothing of the failed start stays behind.
	ASSERT_EQ(Manager<SoundMgr>::New(), kEngineOkay);
	Manager<SoundMgr>::Delete();
}
