#include "PlayFixture.h"

#include "story/StoryChapter.h"

#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	class PlayStartTest : public PlayFixture
	{
	};
}

TEST_F(PlayStartTest, FromTheMainMenuIntoTheTutorial)
{
	// The intro gives way to the menu world and its main menu.
	ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << "the main menu opens\n" << InterfaceTexts() << log.lines.size() << " log lines; application " << TheGameApplication;
	ClickText("New Game");
	ASSERT_TRUE(RunUntil([] { return (FindText("Tutorial: Learning to Drive") != nullptr); }, 5.0F));
	ClickText("OK");
	ASSERT_TRUE(RunUntil([] { return (FindText("Before You Start") != nullptr); }, 5.0F));
	ClickText("Next");

	ASSERT_TRUE(RunUntil([] { return ((TheGameApplication->GetStoryChapter()) && (TheWorldMgr->GetWorld())); }, 60.0F)) << "the tutorial starts";
	const StoryChapter *chapter = TheGameApplication->GetStoryChapter();
	ASSERT_TRUE(RunUntil([chapter] { return (chapter->GetStoryState() != 0); }, 20.0F));
	Wait(2.0F);
	EXPECT_EQ(log.Errors(), "");
}
