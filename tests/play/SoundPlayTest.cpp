#include "PlayFixture.h"

#include "devices/SoundMgr.h"
#include "story/StoryChapter.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <cstdlib>

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	// What is heard while the game is played: the sound output goes to a file through SDL's disk driver.
	class SoundPlayTest : public PlayFixture
	{
		protected:

			SoundPlayTest()
			{
				recordAudio = true;
			}

			// The names of the sounds playing now, one a line.
			static std::string PlayingSounds(void)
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

			static bool Playing(const char *prefix)
			{
				return (PlayingSounds().find(prefix) != std::string::npos);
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

			// The loudest sample heard, and how many samples reached full scale.
			struct Level
			{
				int32	peak = 0;
				int32	fullScale = 0;
			};

			static Level Measure(const std::vector<int16>& samples, size_t first = 0)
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
	};
}

// Walking with W plays the footsteps of the surface under the figure; standing still stops them.
TEST_F(SoundPlayTest, WalkingPlaysFootsteps)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	EXPECT_FALSE(Playing("sound/footsteps/"));
	SetRealTime(true);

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
