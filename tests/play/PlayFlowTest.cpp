#include "PlayFixture.h"

#include "PackWriter.h"

#include "story/IntroWindow.h"
#include "story/MainMenu.h"
#include "story/StoryChapter.h"

#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	class PlayFlowTest : public PlayFixture
	{
		protected:

			static bool MainMenuOverMenuWorld(void)
			{
				const World *world = TheWorldMgr->GetWorld();
				return ((TheMainMenuWindow) && (MenuWorldInterface::MenuWorldShown()) && (world) && (Text::CompareText(world->GetWorldName(), "world/menu")));
			}
	};
}

// A damaged tutorial world: New Game ends back at the main menu over the menu world with a dialog that says so,
// the log tells why, and Escape closes the dialog and leaves the main menu, never a screen without a menu.
TEST_F(PlayFlowTest, AStartThatFailsReturnsToTheMainMenu)
{
	// Packs are searched before loose files and in name order, so the damaged world goes into a pack that
	// sorts before the game's own.
	KzTools::PackWriter writer;
	std::string error;
	KzTools::Bytes damaged(64, 0xA5);
	ASSERT_TRUE(writer.AddResource("world/m42Tutorial", KzTools::MakeResourceType("wld"), damaged, error)) << error;
	KzTools::Bytes pack;
	ASSERT_TRUE(writer.Write(false, pack, error)) << error;
	ASSERT_TRUE(KzTools::WriteFileBytes("Data/0Damaged.pak", pack));
	ASSERT_NO_FATAL_FAILURE(RestartProgram());

	ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << "the main menu opens\n" << InterfaceTexts();
	ClickText("New Game");
	ASSERT_TRUE(RunUntil([] { return (FindText("Tutorial: Learning to Drive") != nullptr); }, 5.0F));
	ClickText("OK");
	ASSERT_TRUE(RunUntil([] { return (FindText("Before You Start") != nullptr); }, 5.0F));
	ClickText("Next");

	ASSERT_TRUE(RunUntil([] { return ((TheStartFailedWindow) && (MainMenuOverMenuWorld())); }, 60.0F)) << InterfaceTexts();
	EXPECT_NE(FindText("The game could not be started."), nullptr);
	EXPECT_EQ(TheGameApplication->GetStoryChapter(), nullptr);
	EXPECT_EQ(TheLoadingInterface, nullptr);
	EXPECT_NE(log.Errors().find("world/m42Tutorial"), std::string::npos) << log.Errors();

	Key(SDLK_ESCAPE);
	Frame(5);
	EXPECT_EQ(TheStartFailedWindow, nullptr);
	EXPECT_TRUE(MainMenuOverMenuWorld());
	Key(SDLK_ESCAPE);
	Frame(5);
	EXPECT_TRUE(MainMenuOverMenuWorld());
	EXPECT_NE(FindText("New Game"), nullptr) << InterfaceTexts();
}

// No menu starts chapters 6 to 9: the program's command line does, as the README tells a player. Such a chapter
// finishes at once on its dark screen and the menu world and its main menu come back.
TEST_F(PlayFlowTest, AnEmptyChapterEndsInTheMenuWorld)
{
	// Watched from the program's first frame: the chapter may be over before the start's own frames are.
	bool cityShown = false;
	int observer = AddFrameObserver([&cityShown](uint64)
	{
		const World *world = TheWorldMgr->GetWorld();
		cityShown |= ((world) && (Text::CompareText(world->GetWorldName(), "world/m42World")));
	});

	RestartProgram("$startChapter = 6; load world/m42World");
	ASSERT_TRUE(RunUntil([&cityShown] { return (cityShown); }, 60.0F)) << "chapter 6 starts";
	RemoveFrameObserver(observer);
	ASSERT_TRUE(RunUntil([] { return (MainMenuOverMenuWorld()); }, 60.0F)) << "the menu comes back\n" << InterfaceTexts();
	EXPECT_EQ(TheGameApplication->GetStoryChapter(), nullptr);
	EXPECT_NE(FindText("New Game"), nullptr) << InterfaceTexts();
	EXPECT_EQ(log.Errors(), "");
}
