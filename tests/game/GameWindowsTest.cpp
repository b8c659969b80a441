/*
 * Exercises the intro and outro window, the subtitle panel, the loading screen and the common
 * dialog frame by feeding keys, mouse events and frames to a running interface and reading back
 * state, colours and hook counters. The application opens the intro and the panel at the start, so
 * a test that wants a window of its own closes the intro first. Mouse events take display pixels,
 * which ScreenPoint works out from an element's local coordinates, and Frame must run before drawn
 * colours or time-driven changes can be checked.
 */
#include "GameScreenFixture.h"

#include "story/IntroWindow.h"
#include "story/SubtitleInterface.h"

#include "core/HeapRequests.h"
#include "interface/Widgets.h"

#include <string>
#include <vector>

using namespace Kz;
using KzTest::GameScreenFixture;

namespace
{
	// A dialog in the game's look, with the two bottom-row buttons and the dialog keys.
	class TestDialog : public GameWindow
	{
		public:

			MenuButtonElement			*okButton;
			MenuButtonElement			*cancelButton;
			// Triggered elements in order of arrival, so a test can check which button fired and
			// that nothing fired twice.
			std::vector<Element *>		triggers;

			// The button calls give only a horizontal position; the frame chooses the height,
			// which puts the buttons 30 above the bottom edge of the 200 high window.
			TestDialog() : GameWindow(300.0F, 200.0F, kGameDialogFlags)
			{
				BuildDialogFrame("Test");
				AddSectionHeading("Weather", 8.0F, 32.0F, 250.0F);
				AddLabel("Hour", 16.0F, 64.0F);
				okButton = AddDialogButton("OK", 230.0F);
				cancelButton = AddDialogButton("Cancel", 100.0F);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override
			{
				// The shared handler maps Enter to the first button passed and Escape to the
				// second, and returns false for a key it does not use.
				return (HandleDialogKeyboardEvent(eventType, key, modifiers, okButton, cancelButton));
			}

			// Recording instead of closing keeps the dialog open, so one test can send several
			// presses to the same buttons.
			void HandleElementTrigger(Element *element) override
			{
				triggers.push_back(element);
			}
	};

	bool SameColor(const ColorRGBA& a, const ColorRGBA& b)
	{
		// The channels are compared exactly, which works because the tests compare colours that
		// are set or copied, not computed.
		return ((a.red == b.red) && (a.green == b.green) && (a.blue == b.blue) && (a.alpha == b.alpha));
	}

	class GameWindowsTest : public GameScreenFixture
	{
		protected:

			TestDialog		*dialog = nullptr;

			// The intro gives way to a dialog of our own.
			void OpenDialog(void)
			{
				// The intro is the active window until it is closed; the dialog then takes its
				// place and gets the keys.
				TheIntroWindow->Close();
				dialog = new TestDialog;
				TheGameApplication->AddWindow(dialog);
				// One frame runs before a test asks for positions or sends events to the new
				// dialog.
				Frame();
			}

			// The middle of a button's text, in display pixels.
			static Point3D Middle(const MenuButtonElement *button)
			{
				Box2D box;
				// The box is in the button's own coordinates and follows the text's alignment, so
				// its middle is on the text even where the text reaches left of the anchor.
				button->CalculatePickBox(&box);
				return (ScreenPoint(button, (box.min.x + box.max.x) * 0.5F, (box.min.y + box.max.y) * 0.5F));
			}

			// Waits for the mixer to play the sound out, then lets the sound manager stop it.
			static void PlayOut(Sound *sound)
			{
				// The wait is in real time because the mixer runs apart from the test's frames. It
				// gives up after 400 waits of 5 ms, about two seconds, so a sound that never ends
				// fails the caller's check instead of hanging the test.
				for (int32 a = 0; (a < 400) && (sound->GetSoundState() == kSoundStatePlaying); a++)
				{
					SDL_Delay(5);
				}

				// The sound's state becomes stopped only when the sound manager's task has seen
				// the end of playback.
				TheSoundMgr->SoundTask();
			}
	};
}

TEST_F(GameWindowsTest, TheApplicationOpensTheIntroAndTheSubtitlePanelAndDeletesThemWithIt)
{
	ASSERT_NE(TheIntroWindow, nullptr);
	ASSERT_NE(TheSubtitleInterface, nullptr);
	// The intro is a window and can be active; the panel is not one, so it hangs directly below
	// the interface's root and is counted in the application's other list.
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), TheIntroWindow);
	EXPECT_EQ(TheSubtitleInterface->GetSuperNode(), TheInterfaceMgr->GetElementRoot());
	EXPECT_EQ(application->GetWindowList()->GetElementCount(), 1);
	EXPECT_EQ(application->GetInterfaceList()->GetElementCount(), 1);

	// Deleting the application must clear both global pointers and leave nothing in the interface
	// manager, which itself lives on.
	delete application;
	application = nullptr;
	EXPECT_EQ(TheIntroWindow, nullptr);
	EXPECT_EQ(TheSubtitleInterface, nullptr);
	EXPECT_EQ(TheInterfaceMgr->GetWindowList()->GetElementCount(), 0);
	EXPECT_EQ(TheInterfaceMgr->GetElementRoot()->GetFirstSubnode(), nullptr);
}

TEST_F(GameWindowsTest, OpeningAnOpenScreenActivatesItAndBuildsNoSecond)
{
	IntroWindow *intro = TheIntroWindow;
	Window *other = new Window(100.0F, 100.0F, "Other", 0);
	// This window goes to the interface manager directly and not through the application, which is
	// why the manager counts two windows below while the application counts one.
	TheInterfaceMgr->AddElement(other);
	ASSERT_EQ(TheInterfaceMgr->GetActiveWindow(), other);

	// Asking for the outro while the intro is open brings the intro back as it is.
	IntroWindow::Open(true);
	EXPECT_EQ(TheIntroWindow, intro);
	// The argument counts only when a window is built, so the open intro does not turn into an
	// outro.
	EXPECT_FALSE(intro->GetOutro());
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), intro);
	EXPECT_EQ(TheInterfaceMgr->GetWindowList()->GetElementCount(), 2);
	EXPECT_EQ(application->GetWindowList()->GetElementCount(), 1);

	SubtitleInterface *panel = TheSubtitleInterface;
	SubtitleInterface::Create();
	EXPECT_EQ(TheSubtitleInterface, panel);
	EXPECT_EQ(application->GetInterfaceList()->GetElementCount(), 1);

	// Closing clears the instance and the application's list, so the next Open builds anew.
	intro->Close();
	EXPECT_EQ(TheIntroWindow, nullptr);
	EXPECT_EQ(application->GetWindowList()->GetElementCount(), 0);
	IntroWindow::Open(true);
	ASSERT_NE(TheIntroWindow, nullptr);
	EXPECT_TRUE(TheIntroWindow->GetOutro());

	// Deleting the panel directly must do the same tidying as closing a window: the global pointer
	// is cleared and the list entry goes.
	delete panel;
	EXPECT_EQ(TheSubtitleInterface, nullptr);
	EXPECT_EQ(application->GetInterfaceList()->GetElementCount(), 0);
}

TEST_F(GameWindowsTest, ASubtitlePanelWithoutMemoryIsNotMadeAndTheNextCreateMakesIt)
{
	delete TheSubtitleInterface;
	// The count without the panel is what each failed attempt has to leave behind.
	int32 screens = application->GetInterfaceList()->GetElementCount();

	// The heap gives out at each point of the construction in turn, until the panel is whole.
	int64 limit = 0;
	for (; !TheSubtitleInterface; limit++)
	{
		// The bound stops the test if the panel cannot be built however many requests are allowed.
		ASSERT_LT(limit, 1000);
		// The limit is lifted straight after Create, before the checks run, because the checks and
		// their messages may need memory themselves.
		SetThreadRequestLimit(limit);
		SubtitleInterface::Create();
		SetThreadRequestLimit(-1);
		if (!TheSubtitleInterface)
		{
			// A panel that failed halfway must not stay in the application's list, or the list
			// would hold a pointer to something already gone.
			ASSERT_EQ(application->GetInterfaceList()->GetElementCount(), screens) << limit;
			ASSERT_EQ(TheSubtitleInterface, nullptr) << limit;
		}
	}

	// The loop raises the limit once more after the Create that succeeds, so a value above 1 means
	// that at least the attempt with limit 0 failed.
	EXPECT_GT(limit, 1) << "the panel and its text are both asked for";
	ASSERT_NE(TheSubtitleInterface->GetMessageText(), nullptr);
	EXPECT_EQ(application->GetInterfaceList()->GetElementCount(), screens + 1);
}

TEST_F(GameWindowsTest, TheDialogFramePlacesItsButtonsAndAnswersEnterAndEscape)
{
	OpenDialog();
	EXPECT_TRUE(SameColor(dialog->GetBackgroundElement()->GetQuadColor(), ColorRGBA(0.3F, 0.3F, 0.3F, 0.75F)));
	EXPECT_EQ(dialog->okButton->GetElementPosition().x, 230.0F);
	// 170 is the window's height of 200 less 30.
	EXPECT_EQ(dialog->okButton->GetElementPosition().y, 170.0F);
	EXPECT_TRUE(SameColor(dialog->okButton->GetTextColor(), dialog->okButton->GetNormalColor()));

	// Centred on the display below the menu bar's row.
	const Point3D& corner = dialog->GetElementPosition();
	EXPECT_EQ(corner.x, 170.0F);

	// An orange title strip over the grey plate, and a grey section heading.
	int32 x = (int32) corner.x;
	int32 y = (int32) corner.y;
	// The sample lies inside the title strip, away from its edges. Orange shows as red over green
	// over blue, each by more than 20, so the check does not depend on an exact shade.
	ColorRGB strip = Mean(x + 100, y + 2, x + 290, y + 18);
	EXPECT_GT(strip.red, strip.green + 20.0F);
	EXPECT_GT(strip.green, strip.blue + 20.0F);
	// The heading runs from 8 to 258 across the dialog, and the sample takes its right part from
	// 150 to 250, clear of the word at its left end. Grey means that red and blue agree.
	ColorRGB heading = Mean(x + 150, y + 34, x + 250, y + 49);
	EXPECT_NEAR(heading.red, heading.blue, 4.0F);
	EXPECT_GT(heading.red, 60.0F);

	KeyDown(kKeyCodeEnter);
	// Releasing Enter must not trigger the button a second time; with the unused 'a' below, the
	// four key events give two triggers.
	TheInterfaceMgr->HandleKeyboardEvent(kEventKeyUp, kKeyCodeEnter, 0);
	KeyDown(kKeyCodeEscape);
	KeyDown('a');
	ASSERT_EQ(dialog->triggers.size(), 2U);
	EXPECT_EQ(dialog->triggers[0], dialog->okButton);
	EXPECT_EQ(dialog->triggers[1], dialog->cancelButton);
	EXPECT_FALSE(dialog->HandleKeyboardEvent(kEventKeyDown, 'a', 0));
}

TEST_F(GameWindowsTest, AMenuButtonPicksByItsAlignment)
{
	OpenDialog();
	MenuButtonElement *button = dialog->okButton;
	float w = button->GetFormattedTextWidth();
	float line = button->GetLineHeight();
	// The points tried below lie a few pixels from the text's edges, so the text has to be larger
	// than that.
	ASSERT_GT(w, 4.0F);
	ASSERT_GT(line, 4.0F);

	struct Case { TextAlignment alignment; float left; };
	// The anchor is at 0 and the text moves around it: it starts there when left aligned, half its
	// width before it when centred and its whole width before it when right aligned.
	const Case cases[] = {{kTextAlignLeft, 0.0F}, {kTextAlignCenter, -w * 0.5F}, {kTextAlignRight, -w}};
	for (const Case& c : cases)
	{
		button->SetTextAlignment(c.alignment);
		Box2D box;
		ASSERT_TRUE(button->CalculatePickBox(&box));
		EXPECT_FLOAT_EQ(box.min.x, c.left) << c.alignment;
		EXPECT_FLOAT_EQ(box.max.x, c.left + w) << c.alignment;
		EXPECT_EQ(box.min.y, 0.0F);
		EXPECT_EQ(box.max.y, line);
		// The box's own corner belongs to the button.
		EXPECT_EQ(button->TestPickPoint(Point3D(c.left, 0.0F, 0.0F)), kPartButton);
	}

	// Centred, the text reaches left of its anchor, and so does the button.
	button->SetTextAlignment(kTextAlignCenter);
	// The changed alignment has to reach the drawn text and the element's place before mouse
	// events are aimed at it.
	button->Invalidate();
	Frame();
	// One pixel inside the left edge of the centred text. With left alignment this point would
	// miss the button.
	Point3D left = ScreenPoint(button, -w * 0.5F + 1.0F, line * 0.5F);
	Mouse(kEventMouseMove, left.x, left.y);
	Mouse(kEventMouseLeftDown, left.x, left.y);
	Mouse(kEventMouseLeftUp, left.x, left.y);
	ASSERT_EQ(dialog->triggers.size(), 1U);
	EXPECT_EQ(dialog->triggers[0], button);

	// Three pixels left of the text, a press and release leave the count at one.
	Point3D beyond = ScreenPoint(button, -w * 0.5F - 3.0F, line * 0.5F);
	Mouse(kEventMouseLeftDown, beyond.x, beyond.y);
	Mouse(kEventMouseLeftUp, beyond.x, beyond.y);
	EXPECT_EQ(dialog->triggers.size(), 1U);
}

TEST_F(GameWindowsTest, AMenuButtonTriggersOnlyWhenReleasedOnItsText)
{
	OpenDialog();
	MenuButtonElement *button = dialog->okButton;
	Point3D inside = Middle(button);
	// 40 pixels below the middle is beyond the one line of text but still on the display.
	Point3D outside = inside + Vector3D(0.0F, 40.0F, 0.0F);

	Mouse(kEventMouseMove, inside.x, inside.y);
	Mouse(kEventMouseLeftDown, inside.x, inside.y);
	// Selection follows the pointer while the button of the mouse is held: it goes when the
	// pointer leaves and comes back when it returns.
	EXPECT_TRUE(button->GetElementState() & kElementSelected);
	// The colour changes when the button is next built, so a frame has to pass before it can be
	// read.
	Frame();
	EXPECT_TRUE(SameColor(button->GetTextColor(), button->GetPressedColor()));

	Mouse(kEventMouseMove, outside.x, outside.y);
	EXPECT_FALSE(button->GetElementState() & kElementSelected);
	Mouse(kEventMouseLeftUp, outside.x, outside.y);
	EXPECT_TRUE(dialog->triggers.empty());

	// Back inside before the release: the press counts.
	Mouse(kEventMouseMove, inside.x, inside.y);
	Mouse(kEventMouseLeftDown, inside.x, inside.y);
	Mouse(kEventMouseMove, outside.x, outside.y);
	Mouse(kEventMouseMove, inside.x, inside.y);
	EXPECT_TRUE(button->GetElementState() & kElementSelected);
	Mouse(kEventMouseLeftUp, inside.x, inside.y);
	ASSERT_EQ(dialog->triggers.size(), 1U);
	EXPECT_EQ(dialog->triggers[0], button);
	EXPECT_FALSE(button->GetElementState() & kElementSelected);
}

TEST_F(GameWindowsTest, RestingOnAMenuButtonPlaysTheHoverSoundOnce)
{
	Sound *hover = new Sound;
	Sound *click = new Sound;
	ASSERT_EQ(hover->Load("sound/interface/hover"), kEngineOkay);
	ASSERT_EQ(click->Load("sound/interface/click"), kEngineOkay);
	// The test reads both sounds' states after playback has ended and releases them itself, so
	// they are marked persistent; the other flags are kept.
	hover->SetSoundFlags(hover->GetSoundFlags() | kSoundPersistent);
	click->SetSoundFlags(click->GetSoundFlags() | kSoundPersistent);
	// The hooks are global and outlast this test, so they are set back to null before the sounds
	// are released.
	TheGameScreenHooks.hoverSound = hover;
	TheGameScreenHooks.clickSound = click;

	OpenDialog();
	MenuButtonElement *ok = dialog->okButton;
	MenuButtonElement *cancel = dialog->cancelButton;
	EXPECT_EQ(hover->GetSoundState(), kSoundStateStopped);

	Point3D point = Middle(ok);
	Mouse(kEventMouseMove, point.x, point.y);
	Frame();
	Frame();
	EXPECT_TRUE(ok->GetElementState() & kElementHover);
	EXPECT_TRUE(SameColor(ok->GetTextColor(), ok->GetHoverColor()));
	EXPECT_EQ(MenuButtonElement::GetHoverSoundButton(), ok);
	// Compared with stopped instead of playing, so the check does not depend on how far the sound
	// has got.
	EXPECT_NE(hover->GetSoundState(), kSoundStateStopped);

	// However long the pointer rests and however often the button is built again, no second sound.
	PlayOut(hover);
	ASSERT_EQ(hover->GetSoundState(), kSoundStateStopped);
	for (int32 a = 0; a < 10; a++)
	{
		// Each rebuild goes through the hover drawing again; the button remembered as the last to
		// sound keeps it from starting the sound anew.
		ok->SetBuildFlag();
		Frame();
	}

	EXPECT_EQ(hover->GetSoundState(), kSoundStateStopped);

	// The pointer leaves, the button is drawn plain again, and the next button sounds.
	point = Middle(cancel);
	Mouse(kEventMouseMove, point.x, point.y);
	Frame();
	Frame();
	EXPECT_TRUE(SameColor(ok->GetTextColor(), ok->GetNormalColor()));
	EXPECT_EQ(MenuButtonElement::GetHoverSoundButton(), cancel);
	EXPECT_NE(hover->GetSoundState(), kSoundStateStopped);

	EXPECT_EQ(click->GetSoundState(), kSoundStateStopped);
	Mouse(kEventMouseLeftDown, point.x, point.y);
	// The click sounds on the press, before the release that triggers the button.
	EXPECT_NE(click->GetSoundState(), kSoundStateStopped);
	Mouse(kEventMouseLeftUp, point.x, point.y);

	// The dialog and its buttons go first, while the hooks and sounds they may use still exist.
	delete dialog;
	TheGameScreenHooks.hoverSound = nullptr;
	TheGameScreenHooks.clickSound = nullptr;
	hover->Release();
	click->Release();
}

TEST_F(GameWindowsTest, TheIntroHidesThePointerAndGivesWayAfterTenSecondsAndAFrame)
{
	IntroWindow *intro = TheIntroWindow;
	ASSERT_NE(intro, nullptr);
	EXPECT_EQ(intro->GetExitButton(), nullptr);
	Frame();
	EXPECT_FALSE(TheInterfaceMgr->CursorShown());

	// The intro's bus fills a good part of the display.
	EXPECT_GT(ColorShare(0xE8C818, 40), 0.06F);

	// Enter does nothing in the intro.
	KeyDown(kKeyCodeEnter);
	EXPECT_EQ(TheIntroWindow, intro);
	EXPECT_FALSE(TheEngine->GetEngineFlags() & kEngineQuit);

	// 20 ms of game time went by in the first frame.
	for (int32 a = 1; a < 500; a++)
	{
		Frame();
		ASSERT_FALSE(TheInterfaceMgr->CursorShown()) << a;
	}

	EXPECT_EQ(intro->GetRemainingTime(), 0);
	EXPECT_EQ(TheIntroWindow, intro);
	EXPECT_EQ(hooks.menuCount, 0);

	Frame();
	EXPECT_EQ(TheIntroWindow, nullptr);
	EXPECT_EQ(hooks.menuCount, 1);
	EXPECT_FALSE(hooks.menuOverGame);
	// The end hook belongs to the outro; the intro calls the menu hook once, not over a game.
	EXPECT_EQ(hooks.endCount, 0);
}

TEST_F(GameWindowsTest, TheOutroShowsThePointerAndItsExitEndsTheProgram)
{
	TheIntroWindow->Close();
	IntroWindow::Open(true);
	IntroWindow *outro = TheIntroWindow;
	ASSERT_NE(outro, nullptr);
	MenuButtonElement *exit = outro->GetExitButton();
	ASSERT_NE(exit, nullptr);
	EXPECT_STREQ(exit->GetText(), "Exit");
	EXPECT_EQ(exit->GetTextAlignment(), kTextAlignRight);
	EXPECT_EQ(exit->GetElementPosition().x, (float) kWidth - 50.0F);
	// The exit's height depends on the font's line height, so the expected value is built from it,
	// 80 above the bottom.
	EXPECT_EQ(exit->GetElementPosition().y, (float) kHeight - exit->GetLineHeight() - 80.0F);

	// The outro keeps the pointer and stays for as long as it is not answered.
	Frame(5000);
	Frame(6000);
	EXPECT_TRUE(TheInterfaceMgr->CursorShown());
	EXPECT_EQ(TheIntroWindow, outro);

	KeyDown(kKeyCodeEnter);
	EXPECT_EQ(TheIntroWindow, nullptr);
	EXPECT_EQ(hooks.endCount, 1);
	EXPECT_TRUE(TheEngine->GetEngineFlags() & kEngineQuit);

	// A click on Exit does the same.
	IntroWindow::Open(true);
	Frame();
	// The text is right aligned and reaches left from its anchor, so a point 4 to the left is on
	// it.
	Point3D point = ScreenPoint(TheIntroWindow->GetExitButton(), -4.0F, 4.0F);
	Mouse(kEventMouseMove, point.x, point.y);
	Mouse(kEventMouseLeftDown, point.x, point.y);
	Mouse(kEventMouseLeftUp, point.x, point.y);
	EXPECT_EQ(TheIntroWindow, nullptr);
	// The second outro adds to the same counter, one end per outro answered.
	EXPECT_EQ(hooks.endCount, 2);
	EXPECT_EQ(application->GetWindowList()->GetElementCount(), 0);
}

TEST_F(GameWindowsTest, TheLoadingPictureIsOnScreenBeforeTheGameStarts)
{
	TheIntroWindow->Close();
	Frame();
	// A nearly empty share before the picture shows that the later rise comes from the picture
	// itself.
	EXPECT_LT(ColorShare(0xD8C020, 40), 0.01F);

	LoadingInterface::Create();
	LoadingInterface *loading = TheLoadingInterface;
	ASSERT_NE(loading, nullptr);
	LoadingInterface::Create();
	EXPECT_EQ(TheLoadingInterface, loading);
	EXPECT_FALSE(TheInterfaceMgr->CursorShown());
	// The picture covers the whole display.
	EXPECT_EQ(loading->GetPicture()->GetElementWidth(), (float) kWidth);
	EXPECT_EQ(loading->GetPicture()->GetElementHeight(), (float) kHeight);

	// First frame: the picture is drawn and nothing is loading yet.
	Frame();
	// The step counts frames, and the game may start only once the picture has been drawn, because
	// starting blocks and no frame would come in between.
	EXPECT_EQ(loading->GetStep(), 1);
	EXPECT_EQ(hooks.startCount, 0);
	EXPECT_GT(ColorShare(0xD8C020, 40), 0.05F);

	// Second: the game starts, blocking. Third: the screen goes.
	Frame();
	EXPECT_EQ(loading->GetStep(), 2);
	EXPECT_EQ(hooks.startCount, 1);
	Frame();
	EXPECT_EQ(TheLoadingInterface, nullptr);
	EXPECT_EQ(hooks.startCount, 1);
	// The one screen left is the subtitle panel, which the loading screen does not touch.
	EXPECT_EQ(application->GetInterfaceList()->GetElementCount(), 1);
	EXPECT_LT(ColorShare(0xD8C020, 40), 0.01F);
}
