/*
 * Drives the front-end menus as a player would, through button triggers and key presses, and
 * checks which window or background is open afterwards. The menus publish themselves through
 * global pointers, so a non-null pointer means open and a null one means closed, and a closed
 * window's pointer must be read again before it is used. The background comes up with a menu world
 * of its own or over a running game; its side panel slides in, the main menu opens, and leaving
 * plays this backwards. Time moves only when a test runs a frame, so fades and slides are stepped
 * in exact milliseconds. Calls that would reach the game are counted in menuHooks, and the last
 * tests limit the heap to check that a failed opening leaves nothing behind.
 */
#include "MenuFixture.h"

#include "story/IntroWindow.h"
#include "story/KeyBindingWindow.h"
#include "story/SettingsWindows.h"

#include "application/GameLinks.h"
#include "core/HeapRequests.h"
#include "application/GameWorld.h"
#include "interface/EditableText.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/Viewport.h"
#include "interface/Widgets.h"
#include "world/Camera.h"

#include <string>

using namespace Kz;
using KzTest::MenuFixture;

namespace
{
	// Adds the two starting points the tests share: a background with its own menu world, or a
	// loaded world that plays the part of a game. Both helpers use fatal assertions, which only
	// leave the helper itself, so callers wrap them in ASSERT_NO_FATAL_FAILURE to stop as well.
	class MenuTest : public MenuFixture
	{
		protected:

			// The menu background over the menu world, slid in with the main menu open.
			void OpenMenuOverMenuWorld(void)
			{
				// False asks for the background with its own world; true, used elsewhere, lays it
				// over the world already loaded.
				MenuWorldInterface::Create(false);
				ASSERT_NE(TheMenuWorldInterface, nullptr);
				ASSERT_NE(TheMenuWorldInterface->GetMenuWorld(), nullptr) << "world/menu loads";
				// The main menu opens only after the fade and the slide. RunUntil allows 400
				// frames of 20 ms, so 8 seconds of game time, well beyond the two-second fade.
				ASSERT_TRUE(RunUntil([] { return (TheMainMenuWindow != nullptr); }));
			}

			// A world standing for a running game, faded in, with the local player in it.
			void StartRunningGame(void)
			{
				// The menu's world file is enough here, since the menus only need some loaded
				// world to lie over.
				ASSERT_EQ(TheWorldMgr->LoadWorld("world/menu"), kEngineOkay);
				static_cast<GameWorld *>(TheWorldMgr->GetWorld())->StartScreenFade(ScreenFade::kFadeIn, 0.1F);
				// This provides the local player.
				TheMessageMgr->BeginSinglePlayerGame();
				// The fade result is set once the fade is over, so a test starts with a fully
				// visible game and no fade of its own still running.
				ASSERT_TRUE(RunUntil([] { return (static_cast<GameWorld *>(TheWorldMgr->GetWorld())->GetScreenFade()->GetFadeResult() == ScreenFade::kFadeIn); }));
			}

			// Left edge of the side panel in pixels: kWidth when it is out of sight, kWidth - 200
			// when fully in. It reads through the global background, so it may be called only
			// while that exists.
			static float PanelX(void)
			{
				return (TheMenuWorldInterface->GetSidePanel()->GetElementPosition().x);
			}
	};
}

TEST_F(MenuTest, TheMenuWorldFadesInThenThePanelSlidesInAndTheMainMenuOpens)
{
	MenuWorldInterface::Create(false);
	ASSERT_NE(TheMenuWorldInterface, nullptr);
	// Kept so that the world the background reports can be compared with the one the world manager
	// runs; they must be the same object.
	World *world = TheMenuWorldInterface->GetMenuWorld();
	ASSERT_NE(world, nullptr);
	EXPECT_EQ(TheWorldMgr->GetWorld(), world);
	ASSERT_NE(world->GetCamera(), nullptr);
	EXPECT_STREQ(world->GetCamera()->GetNodeName(), "MenuCamera");
	EXPECT_EQ(TheMenuWorldInterface->GetFirstSubnode(), TheMenuWorldInterface->GetViewport());
	// The player is held once, because the menu world has a local player who must not act. Over a
	// running game this hook is not called.
	EXPECT_EQ(menuHooks.holdCount, 1);
	EXPECT_NE(TheMessageMgr->GetLocalPlayer(), nullptr);
	EXPECT_EQ(InputMgr::GetInputMode(), (uint32) kInputInactive);
	ASSERT_NE(TheMenuWorldInterface->GetHoverSound(), nullptr);
	// The background lends its sounds to the screens through the shared hooks, and the hooks must
	// let go of them when it goes.
	EXPECT_EQ(TheGameScreenHooks.hoverSound, TheMenuWorldInterface->GetHoverSound());
	EXPECT_EQ(TheGameScreenHooks.clickSound, TheMenuWorldInterface->GetClickSound());
	EXPECT_EQ(TheInterfaceMgr->GetMousePosition().x, kWidth / 2);

	// While the two-second fade-in runs the panel waits just beyond the right edge.
	for (int a = 0; a < 50; a++)
	{
		// 50 frames of 20 ms make one second, half of the fade, so the panel must not have moved
		// yet.
		WorldFrame();
	}

	EXPECT_EQ(TheMenuWorldInterface->GetState(), MenuWorldInterface::kStateSlidingIn);
	EXPECT_EQ(PanelX(), (float) kWidth);
	EXPECT_EQ(TheMainMenuWindow, nullptr);

	// Stops on the first frame in which the panel has moved, so the step measured next lies wholly
	// inside the slide.
	ASSERT_TRUE(RunUntil([] { return (PanelX() < (float) kWidth); }));
	float x = PanelX();
	// A frame of 30 ms instead of the usual 20 shows that the movement follows elapsed time and
	// not the number of frames. The panel has 200 pixels to go, so this step cannot run into its
	// end position.
	WorldFrame(30);
	EXPECT_NEAR(x - PanelX(), 30.0F, 0.01F) << "a pixel a millisecond";

	ASSERT_TRUE(RunUntil([] { return (TheMainMenuWindow != nullptr); }));
	EXPECT_EQ(TheMenuWorldInterface->GetState(), MenuWorldInterface::kStateShown);
	EXPECT_EQ(PanelX(), (float) (kWidth - 200));

	// No game runs: the new-game button in the second place and no way back or to end a game.
	EXPECT_EQ(TheMainMenuWindow->GetBackButton(), nullptr);
	EXPECT_EQ(TheMainMenuWindow->GetEndGameButton(), nullptr);
	ASSERT_NE(TheMainMenuWindow->GetNewGameButton(), nullptr);
	// The buttons have fixed places: 0 belongs to the back button, which is missing here, and new
	// game keeps its place at 20 instead of moving up.
	EXPECT_EQ(TheMainMenuWindow->GetNewGameButton()->GetElementPosition().y, 20.0F);
	EXPECT_STREQ(Text(TheMainMenuWindow->GetNewGameButton()), "New Game");
	EXPECT_EQ(TheMainMenuWindow->GetElementPosition().x, (float) (kWidth - 200));
	// The menu shares the panel's left edge and is centred as a block 300 pixels high.
	EXPECT_EQ(TheMainMenuWindow->GetElementPosition().y, (float) ((kHeight - 300) / 2));

	// The clock shows the game time with seconds.
	WorldFrame();
	TextElement *clock = TheMenuWorldInterface->GetClockText();
	ASSERT_NE(clock, nullptr);
	EXPECT_FALSE(clock->GetElementState() & kElementHidden);
	EXPECT_EQ(std::string(Text(clock)), std::string(TheGameTimer->GetCurrentTime().GetString(true, false, false)));
	// Eight characters are two digits each for hours, minutes and seconds with two separators, as
	// in 12:34:56.
	EXPECT_EQ(std::string(Text(clock)).size(), 8U);

	// Escape has no game to go back to.
	KeyDown(kKeyCodeEscape);
	// A frame is run so that a wrongly started slide or close would have shown itself before the
	// checks.
	WorldFrame();
	EXPECT_NE(TheMainMenuWindow, nullptr);
	EXPECT_EQ(TheMenuWorldInterface->GetState(), MenuWorldInterface::kStateShown);
}

TEST_F(MenuTest, TheMenusButtonsOpenTheirWindowsAndTheWindowsComeBack)
{
	ASSERT_NO_FATAL_FAILURE(OpenMenuOverMenuWorld());

	Trigger(TheMainMenuWindow->GetOptionsButton());
	EXPECT_EQ(TheMainMenuWindow, nullptr);
	ASSERT_NE(TheOptionsWindow, nullptr);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), TheOptionsWindow);

	// One settings window reached from the options menu. The loop needs a fresh options menu for
	// each row, because opening a settings window closes it.
	struct Row
	{
		// A pointer to member and not a button, since the options menu is made anew each time and
		// its buttons with it.
		MenuButtonElement *(OptionsWindow::*button)(void) const;
		// The address of the global pointer, so that the loop sees it change from null to the open
		// window and back.
		Window **window;
		// A function, because the cancel button does not exist until its window is open.
		Element *(*cancel)(void);
	};

	const Row rows[] =
	{
		{&OptionsWindow::GetGraphicsButton, reinterpret_cast<Window **>(&TheGraphicsSettingsWindow), [] { return (static_cast<Element *>(TheGraphicsSettingsWindow->GetCancelButton())); }},
		{&OptionsWindow::GetSoundButton, reinterpret_cast<Window **>(&TheSoundSettingsWindow), [] { return (static_cast<Element *>(TheSoundSettingsWindow->GetCancelButton())); }},
		{&OptionsWindow::GetControlsButton, reinterpret_cast<Window **>(&TheControlSettingsWindow), [] { return (static_cast<Element *>(TheControlSettingsWindow->GetCancelButton())); }},
		{&OptionsWindow::GetGameButton, reinterpret_cast<Window **>(&TheGameSettingsWindow), [] { return (static_cast<Element *>(TheGameSettingsWindow->GetCancelButton())); }}
	};

	for (const Row& row : rows)
	{
		ASSERT_NE(TheOptionsWindow, nullptr);
		// The button is looked up in the options menu that is open now, not in the one from the
		// previous round.
		Trigger((TheOptionsWindow->*row.button)());
		EXPECT_EQ(TheOptionsWindow, nullptr);
		ASSERT_NE(*row.window, nullptr);
		EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), *row.window);

		// Cancel brings the options menu back.
		Trigger(row.cancel());
		EXPECT_EQ(*row.window, nullptr);
		ASSERT_NE(TheOptionsWindow, nullptr);
	}

	// Escape in the options menu returns to the main menu.
	Frame();
	KeyDown(kKeyCodeEscape);
	EXPECT_EQ(TheOptionsWindow, nullptr);
	ASSERT_NE(TheMainMenuWindow, nullptr);

	Trigger(TheMainMenuWindow->GetNewGameButton());
	EXPECT_EQ(TheMainMenuWindow, nullptr);
	ASSERT_NE(TheNewGameWindow, nullptr);
	Trigger(TheNewGameWindow->GetCancelButton());
	EXPECT_EQ(TheNewGameWindow, nullptr);
	ASSERT_NE(TheMainMenuWindow, nullptr);

	// Quit hands over to the outro.
	Trigger(TheMainMenuWindow->GetQuitButton());
	EXPECT_EQ(TheMainMenuWindow, nullptr);
	ASSERT_NE(TheIntroWindow, nullptr);
	// The intro's window class also serves as the outro, so being open is not enough; the flag
	// tells which of the two it is.
	EXPECT_TRUE(TheIntroWindow->GetOutro());
}

TEST_F(MenuTest, EscapeOverAGamePausesAndTintsItAndBackResumesIt)
{
	ASSERT_NO_FATAL_FAILURE(StartRunningGame());
	// Remembered to show that the menu neither replaces nor reloads the game's world, both while
	// it is open and after it has gone.
	World *game = TheWorldMgr->GetWorld();

	// With true there is no menu world, and so no viewport, no clock and no hold on the player.
	// The game is paused and its cockpit display hidden instead.
	MenuWorldInterface::Create(true);
	ASSERT_NE(TheMenuWorldInterface, nullptr);
	EXPECT_EQ(TheMenuWorldInterface->GetMenuWorld(), nullptr);
	EXPECT_EQ(TheMenuWorldInterface->GetClockText(), nullptr);
	EXPECT_EQ(TheMenuWorldInterface->GetViewport(), nullptr);
	EXPECT_EQ(TheWorldMgr->GetWorld(), game);
	EXPECT_EQ(menuHooks.pauseCount, 1);
	EXPECT_EQ(menuHooks.hideCount, 1);
	EXPECT_EQ(menuHooks.holdCount, 0);
	// The tint is a colour matrix applied to the finished picture, switched on by this world flag.
	EXPECT_TRUE(game->GetWorldFlags() & kWorldFinalColorMatrix);

	ASSERT_TRUE(RunUntil([] { return (TheMainMenuWindow != nullptr); }));
	ASSERT_NE(TheMainMenuWindow->GetBackButton(), nullptr);
	EXPECT_EQ(TheMainMenuWindow->GetBackButton()->GetElementPosition().y, 0.0F);
	ASSERT_NE(TheMainMenuWindow->GetEndGameButton(), nullptr);
	EXPECT_EQ(TheMainMenuWindow->GetEndGameButton()->GetElementPosition().y, 220.0F);
	// Back and end game take the place of new game; the running game has to be ended before
	// another is started.
	EXPECT_EQ(TheMainMenuWindow->GetNewGameButton(), nullptr);

	// Escape in the menu is the back button: the panel slides out and the game goes on.
	KeyDown(kKeyCodeEscape);
	EXPECT_EQ(TheMainMenuWindow, nullptr);
	ASSERT_NE(TheMenuWorldInterface, nullptr);
	EXPECT_EQ(TheMenuWorldInterface->GetState(), MenuWorldInterface::kStateSlidingOut);
	// The game stays paused while the panel slides out and is resumed only when the background is
	// deleted, so resume and restore are both counted after the wait.
	EXPECT_EQ(menuHooks.resumeCount, 0);
	ASSERT_TRUE(RunUntil([] { return (TheMenuWorldInterface == nullptr); }));
	EXPECT_EQ(menuHooks.resumeCount, 1);
	EXPECT_EQ(menuHooks.restoreCount, 1);
	EXPECT_EQ(TheWorldMgr->GetWorld(), game);
	// The same slide also precedes a new game; going back must not open the loading screen.
	EXPECT_EQ(TheLoadingInterface, nullptr);
	EXPECT_EQ(TheGameScreenHooks.hoverSound, nullptr);
}

TEST_F(MenuTest, EndGameEndsTheRunningGameAndBringsTheMenuWorldBack)
{
	ASSERT_NO_FATAL_FAILURE(StartRunningGame());
	MenuWorldInterface::Create(true);
	ASSERT_TRUE(RunUntil([] { return (TheMainMenuWindow != nullptr); }));
	Trigger(TheMainMenuWindow->GetEndGameButton());
	// Ending takes effect within the trigger itself, as no frame is run between it and the checks.
	EXPECT_EQ(hooks.endCount, 1);
	EXPECT_EQ(menuHooks.resumeCount, 1) << "the game ends from its running state";
	// The global now holds a second background with a world of its own, in place of the one that
	// lay over the game.
	ASSERT_NE(TheMenuWorldInterface, nullptr);
	EXPECT_NE(TheMenuWorldInterface->GetMenuWorld(), nullptr);
	EXPECT_EQ(TheWorldMgr->GetWorld(), TheMenuWorldInterface->GetMenuWorld());
	// The single hold comes from the new background, since the one over the game made none.
	EXPECT_EQ(menuHooks.holdCount, 1);
}

TEST_F(MenuTest, StartingAGameSlidesThePanelOutFadesTheMenuWorldAndOpensTheLoadingScreen)
{
	ASSERT_NO_FATAL_FAILURE(OpenMenuOverMenuWorld());
	// True means that a game is to start once the panel is away. The order is sliding out,
	// finished, fade to dark, then the background deletes itself and the loading screen opens.
	TheMenuWorldInterface->StartLeaving(true);
	EXPECT_TRUE(TheMenuWorldInterface->GetClockText()->GetElementState() & kElementHidden);

	// Finished describes the panel only; the background lives on until the fade is done, so PanelX
	// may still be read here.
	ASSERT_TRUE(RunUntil([] { return (TheMenuWorldInterface->GetState() == MenuWorldInterface::kStateFinished); }));
	EXPECT_EQ(PanelX(), (float) kWidth);
	const ScreenFade *fade = static_cast<GameWorld *>(TheWorldMgr->GetWorld())->GetScreenFade();
	EXPECT_EQ(fade->GetFadeState(), ScreenFade::kFadeOut);

	// The loading screen waits for the dark screen.
	WorldFrame();
	EXPECT_EQ(TheLoadingInterface, nullptr);
	ASSERT_TRUE(RunUntil([] { return (TheMenuWorldInterface == nullptr); }));
	EXPECT_NE(TheLoadingInterface, nullptr);
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr) << "the menu world goes with its background";
	// The local player that came with the menu world is gone too, leaving none behind for the game
	// to come.
	EXPECT_EQ(TheMessageMgr->GetLocalPlayer(), nullptr);
}

TEST_F(MenuTest, ADisplayChangeKeepsThePanelAtTheRightEdge)
{
	ASSERT_NO_FATAL_FAILURE(OpenMenuOverMenuWorld());
	// The application's display handler lays the open menu out again.
	EXPECT_TRUE(TheGameApplication->GetDisplayLink()->MainMenuOpen());
	// The new mode is 800 by 600, so a panel 200 wide belongs at 800 - 200 = 600 and is 600 high.
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(800, 600, 1, 0), kEngineOkay);

	QuadElement *panel = TheMenuWorldInterface->GetSidePanel();
	EXPECT_EQ(panel->GetElementPosition().x, 600.0F);
	EXPECT_EQ(panel->GetElementHeight(), 600.0F);
	EXPECT_EQ(panel->GetElementWidth(), 200.0F);
	// The clock must follow the new height into the bottom 50 pixels, while its x of 100 is half
	// the panel's width.
	EXPECT_GT(TheMenuWorldInterface->GetClockText()->GetElementPosition().y, 550.0F);
	EXPECT_EQ(TheMenuWorldInterface->GetClockText()->GetElementPosition().x, 100.0F);
}

TEST_F(MenuTest, WithoutAWorldTheMenuStillOpensAndEscapeBeforeAGameDoesNothing)
{
	// Escape during the intro has no game to lie over.
	MenuWorldInterface::Create(true);
	// Without a world to lie over, creating the background for a game makes nothing at all.
	EXPECT_EQ(TheMenuWorldInterface, nullptr);

	// A menu world that cannot be loaded leaves the menu on a plain background.
	TheWorldMgr->SetWorldConstructor([](const char *, void *) -> World * { return (nullptr); });
	MenuWorldInterface::Create(false);
	// The constructor that returns null is taken away at once, so that only the menu world's
	// loading fails.
	TheWorldMgr->SetWorldConstructor(nullptr);
	ASSERT_NE(TheMenuWorldInterface, nullptr);
	EXPECT_EQ(TheMenuWorldInterface->GetMenuWorld(), nullptr);
	ASSERT_TRUE(RunUntil([] { return (TheMainMenuWindow != nullptr); }));

	// No game runs and none is shown: the menu offers what it can, and leaving ends cleanly.
	TheMenuWorldInterface->StartLeaving(true);
	// There is no world to fade here, so leaving must not wait for a fade result that would never
	// come.
	ASSERT_TRUE(RunUntil([] { return (TheMenuWorldInterface == nullptr); }));
	EXPECT_NE(TheLoadingInterface, nullptr);
}

TEST_F(MenuTest, TheNewGameDialogShowsTheSavedStartAndConfirmingSavesTheChoice)
{
	// The settings are bits in one number: 3 opens the dialog with the system time box ticked, and
	// confirming with it cleared must leave 1, so the other bit is kept.
	TheEngine->InitVariable("gameSettings", "3")->SetValue("3");
	TheEngine->InitVariable("startHour", "0")->SetValue("6");
	TheEngine->InitVariable("startMinute", "0")->SetValue("45");
	TheEngine->InitVariable("weatherMode", "0")->SetValue("2");
	NewGameWindow::Open();
	NewGameWindow *dialog = TheNewGameWindow;
	ASSERT_NE(dialog, nullptr);

	EXPECT_EQ(dialog->GetSystemTimeBox()->GetValue(), 1);
	// With the system time chosen the arrows are disabled, yet the fields still show the saved
	// 06:45.
	EXPECT_TRUE(dialog->GetHourUpButton()->GetElementState() & kElementDisabled);
	EXPECT_TRUE(dialog->GetMinuteDownButton()->GetElementState() & kElementDisabled);
	EXPECT_STREQ(dialog->GetHourField()->GetText(), "06");
	EXPECT_STREQ(dialog->GetMinuteField()->GetText(), "45");
	EXPECT_EQ(dialog->GetWeatherPopup()->GetSelection(), 2);
	EXPECT_EQ(dialog->GetCampaignList()->GetItemCount(), 1);
	EXPECT_EQ(dialog->GetCampaignList()->GetSelection(), 0);
	EXPECT_STREQ(dialog->GetCampaignList()->GetSelectionText(), "Tutorial: Learning to Drive");

	// Clearing the box gives the arrows back.
	dialog->GetSystemTimeBox()->SetValue(0);
	// Setting the value alone changes the box; the trigger then runs the dialog's reaction, which
	// enables the arrows.
	Trigger(dialog->GetSystemTimeBox());
	EXPECT_FALSE(dialog->GetHourUpButton()->GetElementState() & kElementDisabled);
	// Takes the saved hour from 6 to 7, which is followed below through the start record, the
	// variable, the script and the reopened dialog.
	Trigger(dialog->GetHourUpButton());
	dialog->GetWeatherPopup()->SetSelection(1);

	Frame();
	// Enter acts as the confirm button: the choice is stored, written to the script and handed to
	// the game's hooks.
	KeyDown(kKeyCodeEnter);
	EXPECT_EQ(TheNewGameWindow, nullptr);
	ASSERT_EQ(menuHooks.startCount, 1);
	EXPECT_EQ(menuHooks.start.route, 0);
	EXPECT_EQ(menuHooks.start.chapter, 0);
	EXPECT_EQ(menuHooks.start.weatherMode, 1);
	EXPECT_EQ(menuHooks.start.startTime.GetHour(), 7);
	EXPECT_EQ(menuHooks.start.startTime.GetMinute(), 45);
	EXPECT_EQ(menuHooks.start.startTime.GetSecond(), 0);
	EXPECT_STREQ(menuHooks.start.worldName, "world/m42Tutorial");
	EXPECT_STREQ(menuHooks.start.gameDataName, "game/tutorial");
	EXPECT_EQ(menuHooks.gameMode, 2);
	EXPECT_EQ(Variable("gameSettings"), "1");
	// The variable holds the plain number, 7, while the field pads it to 07.
	EXPECT_EQ(Variable("startHour"), "7");
	EXPECT_EQ(Variable("weatherMode"), "1");
	EXPECT_EQ(Variable("selectedRoute"), "0");
	// Read from the fixture's own folder, which starts without any saved scripts, so this text can
	// only come from the run of this test.
	std::string script = ReadScript("variables");
	EXPECT_NE(script.find("$startHour = \"7\";"), std::string::npos);
	EXPECT_NE(script.find("$gameSettings = \"1\";"), std::string::npos);

	// The tutorial's controls come next; Back returns to the dialog, which now shows the box cleared.
	ASSERT_NE(TheTutorialIntroWindow, nullptr);
	Trigger(TheTutorialIntroWindow->GetBackButton());
	EXPECT_EQ(TheTutorialIntroWindow, nullptr);
	ASSERT_NE(TheNewGameWindow, nullptr);
	EXPECT_EQ(TheNewGameWindow->GetSystemTimeBox()->GetValue(), 0);
	EXPECT_STREQ(TheNewGameWindow->GetHourField()->GetText(), "07");

	// Cancel from the reopened dialog goes on to the main menu.
	Trigger(TheNewGameWindow->GetCancelButton());
	// The dialog was opened directly, with no main menu before it, so cancel has to open one and
	// not merely uncover it.
	EXPECT_NE(TheMainMenuWindow, nullptr);
}

TEST_F(MenuTest, TheTimeArrowsWrapAndShowTwoDigits)
{
	// Zero leaves the system time box cleared; otherwise the arrows would be disabled.
	TheEngine->InitVariable("gameSettings", "0")->SetValue("0");
	NewGameWindow::Open();
	NewGameWindow *dialog = TheNewGameWindow;

	// One press of an arrow: the number put in the field, the arrow and field as pointers to
	// members, and the two-digit text expected.
	struct Step
	{
		int						start;
		InterfaceButtonElement	*(NewGameWindow::*arrow)(void) const;
		EditableTextElement		*(NewGameWindow::*field)(void) const;
		const char				*expect;
	};

	const Step steps[] =
	{
		{23, &NewGameWindow::GetHourUpButton, &NewGameWindow::GetHourField, "00"},
		{0, &NewGameWindow::GetHourDownButton, &NewGameWindow::GetHourField, "23"},
		{4, &NewGameWindow::GetHourUpButton, &NewGameWindow::GetHourField, "05"},
		{59, &NewGameWindow::GetMinuteUpButton, &NewGameWindow::GetMinuteField, "00"},
		{0, &NewGameWindow::GetMinuteDownButton, &NewGameWindow::GetMinuteField, "59"},
		{10, &NewGameWindow::GetMinuteDownButton, &NewGameWindow::GetMinuteField, "09"}
	};

	for (const Step& step : steps)
	{
		// Sets the field directly, so each row is independent of the one before. For 23 and hour
		// up, the step gives 24, which wraps to 00.
		NewGameWindow::SetFieldNumber((dialog->*step.field)(), step.start);
		Trigger((dialog->*step.arrow)());
		EXPECT_STREQ((dialog->*step.field)()->GetText(), step.expect) << step.start;
	}

	// A field holding no number counts as 0, one out of range as the nearest time.
	dialog->GetHourField()->SetText("");
	// The empty field reads as 0 and the press adds one, giving 01.
	Trigger(dialog->GetHourUpButton());
	EXPECT_STREQ(dialog->GetHourField()->GetText(), "01");
	dialog->GetMinuteField()->SetText("75");
	// 75 is first brought down to 59 and then lowered by one to 58; it is neither wrapped nor
	// lowered to 74.
	Trigger(dialog->GetMinuteDownButton());
	EXPECT_STREQ(dialog->GetMinuteField()->GetText(), "58");
}

TEST_F(MenuTest, SavedStartSettingsOutOfRangeOpenAsTheNearestChoice)
{
	// Three saved texts and what the dialog should make of them.
	struct Saved
	{
		const char	*hour;
		const char	*minute;
		const char	*weather;
		const char	*expectHour;
		const char	*expectMinute;
		int32		expectWeather;
	};

	// Hours are limited to 0 to 23, minutes to 0 to 59 and weather to 0 to 2, so 99, -5 and 7
	// become 23, 00 and 2. Text without a number counts as 0, and 12abc is read up to its first
	// letter as 12.
	const Saved cases[] =
	{
		{"99", "-5", "7", "23", "00", 2},
		{"x", "", "-1", "00", "00", 0},
		{"12abc", "59", "1", "12", "59", 1}
	};

	TheEngine->InitVariable("gameSettings", "0")->SetValue("0");
	for (const Saved& c : cases)
	{
		TheEngine->InitVariable("startHour", "0")->SetValue(c.hour);
		TheEngine->InitVariable("startMinute", "0")->SetValue(c.minute);
		TheEngine->InitVariable("weatherMode", "0")->SetValue(c.weather);
		NewGameWindow::Open();
		ASSERT_NE(TheNewGameWindow, nullptr);
		EXPECT_STREQ(TheNewGameWindow->GetHourField()->GetText(), c.expectHour) << c.hour;
		EXPECT_STREQ(TheNewGameWindow->GetMinuteField()->GetText(), c.expectMinute) << c.minute;
		EXPECT_EQ(TheNewGameWindow->GetWeatherPopup()->GetSelection(), c.expectWeather) << c.weather;

		// Confirming shows that the game receives the corrected values too, not just the fields on
		// the screen.
		Trigger(TheNewGameWindow->GetConfirmButton());
		EXPECT_EQ(menuHooks.start.startTime.GetHour(), Text::StringToInteger(c.expectHour));
		EXPECT_EQ(menuHooks.start.weatherMode, c.expectWeather);
		// Confirming opened the tutorial's window; it is closed so that the next round starts
		// without it.
		TheTutorialIntroWindow->Close();
	}
}

TEST_F(MenuTest, TheTutorialIntroductionListsItsControlsAndNextLetsTheMenuLeave)
{
	ASSERT_NO_FATAL_FAILURE(OpenMenuOverMenuWorld());
	Trigger(TheMainMenuWindow->GetNewGameButton());
	Trigger(TheNewGameWindow->GetConfirmButton());
	ASSERT_NE(TheTutorialIntroWindow, nullptr);

	int rows = 0;
	for (const Element *element = TheTutorialIntroWindow->GetFirstSubnode(); element; element = element->Next())
	{
		// The rows are recognised by their column at x = 200, which tells them apart from the
		// window's other elements.
		if ((element->GetElementType() == kElementText) && (element->GetElementPosition().x == 200.0F))
		{
			rows++;
			EXPECT_EQ(static_cast<const TextElement *>(element)->GetTextScale(), 0.75F);
			// The missing marker would mean that a row's text was not found.
			EXPECT_STRNE(Text(static_cast<const TextElement *>(element)), "<missing>");
		}
	}

	EXPECT_EQ(rows, TutorialIntroWindow::kRowCount);

	Frame();
	KeyDown(kKeyCodeEnter);
	EXPECT_EQ(TheTutorialIntroWindow, nullptr);
	ASSERT_NE(TheMenuWorldInterface, nullptr);
	EXPECT_EQ(TheMenuWorldInterface->GetState(), MenuWorldInterface::kStateSlidingOut);
	// This flag separates leaving for a game from going back to one; both slide the panel out.
	EXPECT_TRUE(TheMenuWorldInterface->GetStartGame());
}

TEST_F(MenuTest, MenusWithoutMemoryAreNeverOpenedHalfMade)
{
	// One window to be opened with too little memory: a name for the messages, its opening
	// function and the address of its global pointer, which tells whether the opening succeeded.
	struct Row
	{
		const char		*name;
		void			(*open)(void);
		Window			**instance;
	};

	const Row rows[] =
	{
		{"main menu", [] { MainMenuWindow::Open(); }, reinterpret_cast<Window **>(&TheMainMenuWindow)},
		{"options", [] { OptionsWindow::Open(); }, reinterpret_cast<Window **>(&TheOptionsWindow)},
		{"outro", [] { IntroWindow::Open(true); }, reinterpret_cast<Window **>(&TheIntroWindow)},
		{"new game", [] { NewGameWindow::Open(); }, reinterpret_cast<Window **>(&TheNewGameWindow)},
		{"tutorial intro", [] { TutorialIntroWindow::Open(); }, reinterpret_cast<Window **>(&TheTutorialIntroWindow)},
		{"graphics", [] { GraphicsSettingsWindow::Open(); }, reinterpret_cast<Window **>(&TheGraphicsSettingsWindow)},
		{"sound", [] { SoundSettingsWindow::Open(); }, reinterpret_cast<Window **>(&TheSoundSettingsWindow)},
		{"game", [] { GameSettingsWindow::Open(); }, reinterpret_cast<Window **>(&TheGameSettingsWindow)},
		{"controls", [] { ControlSettingsWindow::Open(); }, reinterpret_cast<Window **>(&TheControlSettingsWindow)}
	};

	// The heap gives out at each point of the construction in turn, until the window is whole.
	for (const Row& row : rows)
	{
		// The state before the first attempt. A failed opening must leave both the window list and
		// the active window exactly so.
		int32 windows = application->GetWindowList()->GetElementCount();
		Window *active = TheInterfaceMgr->GetActiveWindow();
		// Each attempt allows one more heap request than the last. If a window needs 12, limits 0
		// to 11 each break off at a different point and 12 succeeds, which ends the loop.
		for (int64 limit = 0; !*row.instance; limit++)
		{
			// Stops a window that never opens from looping for ever.
			ASSERT_LT(limit, 10000) << row.name;
			SetThreadRequestLimit(limit);
			row.open();
			// The limit is lifted before any check, so that the test's own assertions and messages
			// can allocate.
			SetThreadRequestLimit(-1);
			if (!*row.instance)
			{
				ASSERT_EQ(application->GetWindowList()->GetElementCount(), windows) << row.name << " " << limit;
				ASSERT_EQ(TheInterfaceMgr->GetActiveWindow(), active) << row.name << " " << limit;
			}
		}

		EXPECT_EQ(application->GetWindowList()->GetElementCount(), windows + 1) << row.name;
		// Removes the finished window so that the next one is tried without it.
		delete *row.instance;
	}

	// Over a running game: the game paused by a half-made background is resumed and untinted with it.
	// The resource manager's records of sounds are made by the first background, as in a running program.
	ASSERT_NO_FATAL_FAILURE(StartRunningGame());
	MenuWorldInterface::Create(true);
	ASSERT_NE(TheMenuWorldInterface, nullptr);
	// Deleting must also clear the global pointer, since the loop below runs only while it is
	// null. The pause and resume counts are even again at this point.
	delete TheMenuWorldInterface;
	int32 screens = application->GetInterfaceList()->GetElementCount();
	for (int64 limit = 0; !TheMenuWorldInterface; limit++)
	{
		ASSERT_LT(limit, 10000);
		SetThreadRequestLimit(limit);
		MenuWorldInterface::Create(true);
		SetThreadRequestLimit(-1);
		if (!TheMenuWorldInterface)
		{
			ASSERT_EQ(application->GetInterfaceList()->GetElementCount(), screens) << limit;
			// Equal counts mean that each pause made by a failed attempt was undone, whether the
			// attempt broke off before or after pausing.
			ASSERT_EQ(menuHooks.pauseCount, menuHooks.resumeCount) << limit;
			ASSERT_EQ(menuHooks.hideCount, menuHooks.restoreCount) << limit;
			// Green in the second entry is on the matrix's diagonal, so 1 is its untinted value.
			ASSERT_EQ(TheWorldMgr->GetWorld()->GetFinalColorTransform()[1].green, 1.0F) << limit;
		}
	}

	// Only the background that now stands has an unanswered pause.
	EXPECT_EQ(menuHooks.pauseCount, menuHooks.resumeCount + 1);
	ASSERT_TRUE(RunUntil([] { return (TheMainMenuWindow != nullptr); }));
	ASSERT_NE(TheMainMenuWindow->GetBackButton(), nullptr);
}

TEST_F(MenuTest, AMenuWhoseNextWindowHasNoMemoryStaysOpen)
{
	ASSERT_NO_FATAL_FAILURE(OpenMenuOverMenuWorld());

	// One button that leads on to another window, and the menu it belongs to. The button is a
	// function because its menu may not be open when the table is made.
	struct Row
	{
		const char			*name;
		MenuButtonElement	*(*button)(void);
		Window				**menu;
	};

	// The main menu's rows come first: the loop moves on to the options menu once and does not go
	// back, so a main menu row placed later would find no menu.
	const Row rows[] =
	{
		{"new game", [] { return (TheMainMenuWindow->GetNewGameButton()); }, reinterpret_cast<Window **>(&TheMainMenuWindow)},
		{"quit", [] { return (TheMainMenuWindow->GetQuitButton()); }, reinterpret_cast<Window **>(&TheMainMenuWindow)},
		{"options", [] { return (TheMainMenuWindow->GetOptionsButton()); }, reinterpret_cast<Window **>(&TheMainMenuWindow)},
		{"graphics", [] { return (TheOptionsWindow->GetGraphicsButton()); }, reinterpret_cast<Window **>(&TheOptionsWindow)},
		{"sound", [] { return (TheOptionsWindow->GetSoundButton()); }, reinterpret_cast<Window **>(&TheOptionsWindow)},
		{"controls", [] { return (TheOptionsWindow->GetControlsButton()); }, reinterpret_cast<Window **>(&TheOptionsWindow)},
		{"game", [] { return (TheOptionsWindow->GetGameButton()); }, reinterpret_cast<Window **>(&TheOptionsWindow)},
		{"return", [] { return (TheOptionsWindow->GetReturnButton()); }, reinterpret_cast<Window **>(&TheOptionsWindow)}
	};

	for (const Row& row : rows)
	{
		// Each menu is reached with memory; only the next window has none.
		if ((row.menu == reinterpret_cast<Window **>(&TheOptionsWindow)) && (!TheOptionsWindow))
		{
			// Needed only for the first options row, as the failed triggers after it must leave
			// the options menu open.
			Trigger(TheMainMenuWindow->GetOptionsButton());
		}

		// The pointer is kept to check that the same window survives, not a new one made in its
		// place.
		Window *menu = *row.menu;
		ASSERT_NE(menu, nullptr) << row.name;
		int32 windows = application->GetWindowList()->GetElementCount();
		// A limit of 0 refuses the very first request, so the next window cannot be made. The old
		// menu may therefore close only after its successor exists.
		SetThreadRequestLimit(0);
		Trigger(row.button());
		SetThreadRequestLimit(-1);
		EXPECT_EQ(*row.menu, menu) << row.name;
		EXPECT_EQ(application->GetWindowList()->GetElementCount(), windows) << row.name;
		// The old menu must also still be the active window, or it would be visible but out of the
		// player's reach.
		EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), menu) << row.name;
	}

	// With memory back the buttons work.
	Trigger(TheOptionsWindow->GetReturnButton());
	EXPECT_EQ(TheOptionsWindow, nullptr);
	EXPECT_NE(TheMainMenuWindow, nullptr);
}
