#include "story/IntroWindow.h"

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
}

LoadingInterface::LoadingInterface()
{
	TheLoadingInterface = this;

	float width = (float) InterfaceMgr::GetDisplayWidth();
	float height = (float) InterfaceMgr::GetDisplayHeight();
	picture = new ImageElement(width, height, "texture/interface/menu/loading");
	AppendSubnode(picture);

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
	if (!TheLoadingInterface)
	{
		TheGameApplication->AddInterface(new LoadingInterface);
	}
}

void LoadingInterface::InterfaceTask(void)
{
	switch (step)
	{
		case 0:

			// This frame draws the picture; loading would hold it back until the world is there.
			step = 1;
			break;

		case 1:

			if (TheGameScreenHooks.startGame)
			{
				(*TheGameScreenHooks.startGame)();
			}

			step = 2;
			break;

		default:

			delete this;
			break;
	}
}

IntroWindow::IntroWindow(bool outroMode) :
		GameWindow((float) InterfaceMgr::GetDisplayWidth(), (float) InterfaceMgr::GetDisplayHeight(), kGamePlainFlags)
{
	TheIntroWindow = this;

	float width = GetElementWidth();
	float height = GetElementHeight();
	outro = outroMode;
	picture = new ImageElement(width, height, (outro) ? "game/outro" : "game/intro");
	AppendSubnode(picture);

	exitButton = nullptr;
	if (outro)
	{
		Font *font = Font::Get("font/Sword");
		exitButton = new MenuButtonElement("Exit", font);
		if (font)
		{
			font->Release();
		}

		exitButton->SetTextAlignment(kTextAlignRight);
		exitButton->SetElementPosition(Point3D(width - 50.0F, height - exitButton->GetLineHeight() - 80.0F, 0.0F));
		AppendSubnode(exitButton);
	}

	remainingTime = kIntroTime;
}

IntroWindow::~IntroWindow()
{
	TheIntroWindow = nullptr;
}

void IntroWindow::Open(bool outroMode)
{
	if (TheIntroWindow)
	{
		TheInterfaceMgr->SetActiveWindow(TheIntroWindow);
		return;
	}

	TheGameApplication->AddWindow(new IntroWindow(outroMode));
}

void IntroWindow::InterfaceTask(void)
{
	if (!outro)
	{
		// The interface manager shows the pointer whenever a window opens; the intro has nothing to click.
		TheInterfaceMgr->SetCursorShown(false);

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

		return (true);
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

void IntroWindow::HandleElementTrigger(Element *element)
{
	if (element == exitButton)
	{
		delete this;
		if (TheGameScreenHooks.endGame)
		{
			(*TheGameScreenHooks.endGame)();
		}

		TheEngine->Quit();
	}
}
