#include "GamePlay.h"

#include "application/WeatherMgr.h"
#include "devices/SoundMgr.h"
#include "story/StoryChapter.h"
#include "world/Source.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cmath>
#include <cstdlib>

using namespace Kz;
using KzTest::GamePlayFixture;
using KzTest::PlayFixture;

namespace
{
	// The names of the sounds playing now, one a line.
	std::string PlayingSounds(void)
	{
		std::string text;
		for (Sound *sound = TheSoundMgr->GetFirstSound(); sound; sound = sound->Next())
		{
			if ((sound->GetSoundState() == kSoundStatePlaying) && (sound->GetSoundResource()))
			{
				text += std::string(sound->GetSoundResource()->GetName()) + "\n";
			}
		}

		return (text);
	}

	bool Playing(const char *prefix)
	{
		return (PlayingSounds().find(prefix) != std::string::npos);
	}

	// The loudest sample heard, and how many samples reached full scale.
	struct Level
	{
		int32	peak = 0;
		int32	fullScale = 0;
	};

	Level Measure(const std::vector<int16>& samples, size_t first = 0)
	{
		Level level;
		for (size_t a = first; a < samples.size(); a++)
		{
			int32 v = std::abs(int32(samples[a]));
			level.peak = (v > level.peak) ? v : level.peak;
			level.fullScale += (v >= 32767) ? 1 : 0;
		}

		return (level);
	}

	// What is heard while the game is played: the sound output goes to a file through SDL's disk driver.
	class SoundPlayTest : public PlayFixture
	{
		protected:

			SoundPlayTest()
			{
				recordAudio = true;
			}

			// From the main menu into the tutorial, where the player stands beside the bus on foot.
			void StartTutorial(void)
			{
				ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F));
				ClickText("New Game");
				ASSERT_TRUE(RunUntil([] { return (FindText("Tutorial: Learning to Drive") != nullptr); }, 5.0F));
				ClickText("OK");
				ASSERT_TRUE(RunUntil([] { return (FindText("Before You Start") != nullptr); }, 5.0F));
				ClickText("Next");
				ASSERT_TRUE(RunUntil([] { return ((TheGameApplication->GetStoryChapter()) && (TheWorldMgr->GetWorld())); }, 60.0F));
				const StoryChapter *chapter = TheGameApplication->GetStoryChapter();
				ASSERT_TRUE(RunUntil([chapter] { return (chapter->GetStoryState() != 0); }, 20.0F));
				Wait(2.0F);
			}
	};

	// A free tour in the rain, started by the program's command line, with its sound recorded.
	class DrivingSoundPlayTest : public GamePlayFixture
	{
		protected:

			DrivingSoundPlayTest()
			{
				recordAudio = true;
				commandLine = "$weatherMode = 1; load world/m42World";
			}

			// The body's hull runs 12 m back from its front left corner, the node's origin.
			static Point3D Rear(const Node *bus)
			{
				return (bus->GetWorldTransform() * Point3D(12.0F, 1.27F, 0.0F));
			}

			// Interleaved stereo samples in the given seconds of the recording.
			static size_t Samples(float seconds)
			{
				return (size_t(seconds * float(kSoundOutputRate)) * 2);
			}
	};
}

// Walking with W plays the footsteps of the surface under the figure; standing still stops them.
TEST_F(SoundPlayTest, WalkingPlaysFootsteps)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	EXPECT_FALSE(Playing("sound/footsteps/"));

	KeyEvent(SDLK_w, true);
	bool heard = RunUntil([] { return (Playing("sound/footsteps/")); }, 3.0F);
	std::string playing = PlayingSounds();
	Wait(1.0F);
	KeyEvent(SDLK_w, false);
	EXPECT_TRUE(heard) << playing;

	EXPECT_TRUE(RunUntil([] { return (!Playing("sound/footsteps/")); }, 3.0F)) << PlayingSounds();

	// What was heard, the tutorial's street and the steps, stays below full scale.
	std::vector<int16> heardSamples = RecordedAudio();
	EXPECT_GT(heardSamples.size(), size_t(44100 * 2));
	Level level = Measure(heardSamples);
	EXPECT_EQ(level.fullScale, 0) << "peak " << level.peak;
	EXPECT_GT(level.peak, 0);
	EXPECT_EQ(log.Errors(), "");
}

// The bus driven at full throttle out of the depot's hall and south across the yard into the wall at the city's
// edge, in the rain, with the driver greeting (5) all the way, and pushed on against the wall. The crash is heard
// loud over the motor, the rain and the voice, and no sample of the mix reaches full scale.
TEST_F(DrivingSoundPlayTest, ACrashAtFullThrottleInTheRainWhileTheDriverSpeaksStaysBelowFullScale)
{
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	ASSERT_NE(TheWeatherMgr, nullptr);
	ASSERT_EQ(TheWeatherMgr->GetWeatherMode(), 1) << "rain was chosen";
	DrawOnlyWhenNeeded();
	const Node *body = Bus()->GetTargetNode();
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());

	// Out of the hall straight ahead, until its tail has passed the open east side.
	const Zone *hall = GameWorld::Get()->GetHallZone();
	ASSERT_NE(hall, nullptr);
	float hallSide = (hall->GetWorldTransform() * Point3D(static_cast<const BoxZoneObject *>(hall->GetObject())->GetBoxSize().x, 0.0F, 0.0F)).x;
	DrivingKeys keys;
	ASSERT_TRUE(RunUntil([&keys, body, hallSide]
	{
		keys.Steer(std::remainder(0.0F - BusHeading(), K::two_pi));
		keys.Speed(Bus()->GetSpeed(), 5.0F);
		return (Rear(body).x > hallSide + 1.0F);
	}, 40.0F)) << Where();

	// From here on every frame is drawn, as on a player's screen (drawing finds which sources are heard).
	drawingWanted = true;
	bool spokeAtCrash = false;
	float speed = 0.0F;
	float impactSpeed = 0.0F;
	size_t crashSample = 0;
	bool crashed = RunUntil([&]
	{
		keys.Steer(std::remainder(-K::pi * 0.5F - BusHeading(), K::two_pi));
		DrivingKeys::Set(SDLK_UP, keys.accelerate, true);
		if (!Playing("sound/speak/"))
		{
			Key(SDLK_5);
		}

		if (Playing("sound/contact/crash1"))
		{
			spokeAtCrash = Playing("sound/speak/");
			impactSpeed = speed;
			crashSample = RecordedAudio().size();
			return (true);
		}

		speed = std::fabs(Bus()->GetSpeed());
		return (false);
	}, 40.0F);

	ASSERT_TRUE(crashed) << "the bus hits the wall " << Where();
	EXPECT_GT(impactSpeed, 4.0F) << "hard enough to play the crash at its own level, the most it plays at " << Where();
	EXPECT_TRUE(spokeAtCrash) << PlayingSounds();
	EXPECT_TRUE(Playing("sound/ambience/rain")) << PlayingSounds();

	// Still at full throttle against the wall, then let go.
	Wait(2.0F);
	keys.Release();
	Wait(1.0F);

	std::vector<int16> heard = RecordedAudio();
	ASSERT_GT(heard.size(), crashSample + Samples(1.0F));
	Level all = Measure(heard);
	Level crash = Measure(std::vector<int16>(heard.begin() + ptrdiff_t(crashSample - std::min(crashSample, Samples(0.5F))), heard.begin() + ptrdiff_t(crashSample + Samples(1.0F))));
	RecordProperty("peak", all.peak);
	RecordProperty("crashPeak", crash.peak);
	EXPECT_EQ(all.fullScale, 0) << "peak " << all.peak;
	EXPECT_GT(crash.peak, 15000) << "the crash is heard loud, at its own level";
	EXPECT_EQ(log.Errors(), "");
}
