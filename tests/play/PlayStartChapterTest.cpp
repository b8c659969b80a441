#include "GamePlay.h"

#include "story/StoryChapter.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <string>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// The program started with a chapter of the story asked for on its command line, in a world where that
	// chapter is not played.
	class PlayStartChapterTest : public GamePlayFixture
	{
		protected:

			PlayStartChapterTest()
			{
				commandLine = "$startChapter = 0; load world/m42World";
			}

			static std::string WorldName(void)
			{
				const World *world = TheWorldMgr->GetWorld();
				return ((world) ? world->GetWorldName() : "");
			}

			static int32 ChapterIndex(void)
			{
				const StoryChapter *chapter = TheGameApplication->GetStoryChapter();
				return ((chapter) ? static_cast<const Chapter *>(chapter)->GetSceneIndex() : -1);
			}

			// A story chapter runs in the named world and has begun its story.
			static bool ChapterRuns(const char *world)
			{
				const StoryChapter *chapter = TheGameApplication->GetStoryChapter();
				return ((chapter) && (chapter->GetStoryState() != 0) && (WorldName() == world));
			}
	};
}

// "startChapter" is read at every load of a world: the tutorial asked for in the city is refused with a line in the
// log and the city starts as a free tour; a chapter set at the console later starts with the next load, in its own
// world.
TEST_F(PlayStartChapterTest, AChapterStartsOnlyInItsOwnWorld)
{
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << "the city starts as a free tour\n" << log.Errors();
	EXPECT_EQ(WorldName(), "world/m42World");
	EXPECT_EQ(TheGameApplication->GetStoryChapter(), nullptr) << "no tutorial in the city";
	EXPECT_NE(log.Errors().find("Chapter 0 is played in world/m42Tutorial, not started in: [#FFF]world/m42World"), std::string::npos) << log.Errors();

	// Typed at the console after the start: chapter 1 begins in the city with the next load.
	log.errors.clear();
	TheEngine->ExecuteText("$startChapter = 1; load world/m42World");
	ASSERT_TRUE(RunUntil([] { return (ChapterRuns("world/m42World")); }, 30.0F)) << log.Errors();
	EXPECT_EQ(ChapterIndex(), 1);

	// The tutorial in its own world is taken.
	TheEngine->ExecuteText("$startChapter = 0; load world/m42Tutorial");
	ASSERT_TRUE(RunUntil([] { return (ChapterRuns("world/m42Tutorial")); }, 30.0F)) << log.Errors();
	EXPECT_EQ(ChapterIndex(), 0);

	// Chapter 1 asked for in the tutorial's world is refused too, and no chapter of before is carried over.
	TheEngine->ExecuteText("$startChapter = 1; load world/m42Tutorial");
	Wait(2.0F);
	EXPECT_EQ(WorldName(), "world/m42Tutorial");
	EXPECT_EQ(TheGameApplication->GetStoryChapter(), nullptr);
	EXPECT_NE(log.Errors().find("Chapter 1 is played in world/m42World, not started in: [#FFF]world/m42Tutorial"), std::string::npos) << log.Errors();

	// A chapter asked for serves one load: the load after it is a free tour, with nothing refused.
	TheEngine->ExecuteText("$startChapter = 0; load world/m42Tutorial");
	ASSERT_TRUE(RunUntil([] { return (ChapterRuns("world/m42Tutorial")); }, 30.0F)) << log.Errors();
	log.errors.clear();
	TheEngine->ExecuteText("load world/m42World");
	ASSERT_TRUE(RunUntil([] { return ((TourRunning()) && (WorldName() == "world/m42World")); }, 30.0F)) << log.Errors();
	EXPECT_EQ(TheGameApplication->GetStoryChapter(), nullptr);
	EXPECT_EQ(log.Errors(), "");
}
