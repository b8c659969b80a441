/*
 * Shows the pictures around a game and the dialog for a start that failed. Each class publishes
 * itself in a global in its constructor and clears it in its destructor, and the opening functions
 * rely on that to keep one instance. LoadingInterface is a small state machine advanced by
 * InterfaceTask: draw, start the game, then delete itself, or on failure wait and open
 * StartFailedWindow. IntroWindow counts down to the menu background, or as the outro waits for its
 * button and quits. Several methods delete their own object, so what follows the deletion uses
 * globals only.
 */
#include "story/IntroWindow.h"
#include "story/MainMenu.h"

#include "application/GameApplication.h"
#include "core/TimeMgr.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/Widgets.h"

using namespace Kz;

namespace Kz
{
	LoadingInterface *TheLoadingInterface = nullptr;
	IntroWindow *TheIntroWindow = nullptr;
	StartFailedWindow *TheStartFailedWindow = nullptr;
}

namespace
{
	constexpr float kStartFailedWidth = 460.0F;
	constexpr float kStartFailedHeight = 140.0F;

	// A result's tag as its two letters, where they are letters.
	char ResultTagCharacter(EngineResult result, int32 shift)
	{
		// The result carries one character in bits 24 to 31 and one in bits 16 to 23. A result of
		// 0x41420005 gives 'A' and 'B', while a byte outside 0x20 to 0x7E, such as 0x07 or 0x90,
		// becomes '?' and cannot upset the log line.
		char c = char((result >> shift) & 0xFF);
		return (((c >= 0x20) && (c < 0x7F)) ? c : '?');
	}
}

LoadingInterface::LoadingInterface()
{
	TheLoadingInterface = this;

	float width = (float) InterfaceMgr::GetDisplayWidth();
	float height = (float) InterfaceMgr::GetDisplayHeight();
	picture = new ImageElement(width, height, "texture/interface/menu/loading");
	if (picture)
	{
		AppendSubnode(picture);
	}

	// Nothing is to be clicked while the world loads.
	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->SetCursorShown(false);
	}

	step = 0;
}

LoadingInterface::~LoadingInterface()
{
	TheLoadingInterface = nullptr;
}

void LoadingInterface::Create(void)
{
	if (TheLoadingInterface)
	{
		return;
	}

	// The count has to be taken before the screen is made, or failures inside the constructor
	// would go unnoticed. A rejected screen is deleted, and its destructor clears the global, so a
	// later call can try again.
	uint64 failed = GetThreadFailedRequestCount();
	LoadingInterface *screen = new LoadingInterface;
	if (KeepBuiltScreen(screen, failed))
	{
		TheGameApplication->AddInterface(screen);
	}
}

void LoadingInterface::InterfaceTask(void)
{
	// After a good start the steps take three calls: the first only moves on to step 1, the second
	// loads the world and sets step 2, and the third reaches the default case and deletes the
	// screen.
	switch (step)
	{
		case 0:

			// This frame draws the picture; loading would hold it back until the world is there.
			step = 1;
			break;

		case 1:
		{
			// Without a hook the start counts as successful, so the screen still moves on and goes
			// away.
			EngineResult result = (TheGameScreenHooks.startGame) ? (*TheGameScreenHooks.startGame)() : kEngineOkay;
			if (result != kEngineOkay)
			{
				HandleStartFailure(result);
				break;
			}

			step = 2;
			break;
		}

		case kStepStartFailed:

			// The dialog waits for the main menu, which would otherwise open over it; without a menu world
			// there is no main menu to wait for.
			if ((TheMenuWorldInterface) && (!TheMainMenuWindow))
			{
				break;
			}

			StartFailedWindow::Open();
			delete this;
			break;

		default:

			delete this;
			break;
	}
}

void LoadingInterface::HandleStartFailure(EngineResult result)
{
	const char *worldName = (TheGameApplication) ? (const char *) TheGameApplication->GetStartSettings().worldName : "";
	String<255> text("The game could not be started: the world \"");
	text += worldName;
	text += "\" did not load (result ";
	// The third character ends the string. For 0x41420005 the text reads "(result AB 5)", the
	// number being the low 16 bits.
	char tag[3] = {ResultTagCharacter(result, 24), ResultTagCharacter(result, 16), 0};
	text += tag;
	text += " ";
	text += String<15>(int32(result & 0xFFFF));
	text += ")";
	Engine::Report(text, kReportLog | kReportError | kReportPlainText);

	// Create keeps no screen that had a failed heap request, so the picture exists here. It must
	// be hidden because this interface lives on until the dialog opens and would cover the menu
	// world.
	picture->Hide();
	if (TheGameScreenHooks.createMenuBackground)
	{
		(*TheGameScreenHooks.createMenuBackground)(false);
	}

	step = kStepStartFailed;
}

IntroWindow::IntroWindow(bool outroMode) :
		GameWindow((float) InterfaceMgr::GetDisplayWidth(), (float) InterfaceMgr::GetDisplayHeight(), kGamePlainFlags)
{
	TheIntroWindow = this;

	float width = GetElementWidth();
	float height = GetElementHeight();
	outro = outroMode;
	picture = new ImageElement(width, height, (outro) ? "game/outro" : "game/intro");
	if (picture)
	{
		AppendSubnode(picture);
	}

	// Stays null in the intro; the keyboard handler tests it before triggering.
	exitButton = nullptr;
	if (outro)
	{
		Font *font = Font::Get("font/Sword");
		exitButton = new MenuButtonElement("Exit", font);
		if (font)
		{
			font->Release();
		}

		if (exitButton)
		{
			exitButton->SetTextAlignment(kTextAlignRight);
			// Right alignment makes the position the text's right end. On a 1280 by 720 display
			// with a line height of 24 it is (1230, 616), so the line ends 80 above the bottom
			// edge.
			exitButton->SetElementPosition(Point3D(width - 50.0F, height - exitButton->GetLineHeight() - 80.0F, 0.0F));
			AppendSubnode(exitButton);
		}
	}

	remainingTime = kIntroTime;
}

IntroWindow::~IntroWindow()
{
	TheIntroWindow = nullptr;
}

void IntroWindow::Open(bool outroMode)
{
	// The requested mode is not looked at when a window exists: an open intro stays an intro.
	if (TheIntroWindow)
	{
		TheInterfaceMgr->SetActiveWindow(TheIntroWindow);
		return;
	}

	uint64 failed = GetThreadFailedRequestCount();
	IntroWindow *window = new IntroWindow(outroMode);
	if (KeepBuiltScreen(window, failed))
	{
		TheGameApplication->AddWindow(window);
	}
}

void IntroWindow::InterfaceTask(void)
{
	if (!outro)
	{
		// The interface manager shows the pointer whenever a window opens; the intro has nothing to click.
		TheInterfaceMgr->SetCursorShown(false);

		// Tested before the countdown, so the call that brings the time to 0 still keeps the
		// picture and the next one closes it. The return below matters, since the window is gone
		// by then and the base class task must not run on it.
		if (remainingTime == 0)
		{
			delete this;
			if (TheGameScreenHooks.createMenuBackground)
			{
				(*TheGameScreenHooks.createMenuBackground)(false);
			}

			return;
		}

		remainingTime -= (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
		// The time must stop at exactly 0 for the test above: with 10 left and a frame of 16 it
		// would otherwise become -6 and skip past it.
		remainingTime = (remainingTime > 0) ? remainingTime : 0;
	}

	Window::InterfaceTask();
}

bool IntroWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if ((eventType == kEventKeyDown) && (key == kKeyCodeEnter))
	{
		if (exitButton)
		{
			exitButton->TriggerElement();
		}

		// Enter is consumed in the intro too, where it has no button to trigger. The trigger may
		// have deleted this window, so nothing but the constant is returned.
		return (true);
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

void IntroWindow::HandleElementTrigger(Element *element)
{
	if (element == exitButton)
	{
		// The window goes first, then the game is ended, and only then is the engine told to quit.
		delete this;
		if (TheGameScreenHooks.endGame)
		{
			(*TheGameScreenHooks.endGame)();
		}

		TheEngine->Quit();
	}
}

StartFailedWindow::StartFailedWindow() : GameWindow(kStartFailedWidth, kStartFailedHeight, kGameDialogFlags)
{
	TheStartFailedWindow = this;

	BuildDialogFrame(GetMenuString(StringID('MAIN', 'SNGL', 'DEMO')));
	AddLabel(GetMenuString(StringID('MAIN', 'SNGL', 'FAIL', 'TEXT')), 20.0F, 40.0F);
	AddLabel(GetMenuString(StringID('MAIN', 'SNGL', 'FAIL', 'LOGF')), 20.0F, 64.0F);
	// With the dialog's size of 460 by 140 the button lands at x = 380, y = 110.
	okayButton = AddDialogButton(GetMenuString(StringID('BTTN', 'OKAY')), kStartFailedWidth - 80.0F);
}

StartFailedWindow::~StartFailedWindow()
{
	TheStartFailedWindow = nullptr;
}

void StartFailedWindow::Open(void)
{
	// The new window is made in a lambda inside this member function, which may use the private
	// constructor. The cast gives the lambda the GameWindow pointer as its return type.
	OpenMenuWindow(TheStartFailedWindow, [] { return (static_cast<GameWindow *>(new StartFailedWindow)); });
}

bool StartFailedWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	return (HandleDialogKeyboardEvent(eventType, key, modifiers, okayButton, okayButton));
}

void StartFailedWindow::HandleElementTrigger(Element *element)
{
	if (element == okayButton)
	{
		Close();
	}
}
