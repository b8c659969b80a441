#include "core/DisplayMgr.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformWindow.h"

KZ_DEFINE_MANAGER(DisplayMgr, TheDisplayMgr)

using namespace Kz;

DisplayMgr::DisplayMgr()
{
	displayWidth = 0;
	displayHeight = 0;
	displaySamples = 1;
	displayFlags = 0;
	fullscreenActive = false;
	cursorVisible = true;
}

DisplayMgr::~DisplayMgr()
{
	// Handlers belong to their subsystems; this list only borrows them.
	displayEventHandlerList.RemoveAll();
}

EngineResult DisplayMgr::Construct(void)
{
	displayFlags = 0;
	fullscreenActive = false;
	cursorVisible = true;
	return (SetDisplayMode(640, 480, 1, 0));
}

void DisplayMgr::Destruct(void)
{
	Manager<GraphicsMgr>::Delete();
	ShowCursor();
	displayEventHandlerList.RemoveAll();
}

EngineResult DisplayMgr::SetDisplayMode(int32 width, int32 height, int32 samples, uint32 flags)
{
	Manager<GraphicsMgr>::Delete();
	ShowCursor();

	Platform::SetMainWindowSize(width, height);
	Platform::ShowMainWindow();

	displayWidth = width;
	displayHeight = height;
	displaySamples = samples;
	displayFlags = flags;

	EngineResult result = Manager<GraphicsMgr>::New();
	if (result != kEngineOkay)
	{
		return (result);
	}

	HideCursor();

	DisplayEventHandler *handler = displayEventHandlerList.First();
	while (handler)
	{
		DisplayEventHandler *next = handler->Next();
		handler->HandleEvent(12, 0);
		handler = next;
	}

	return (kEngineOkay);
}

void DisplayMgr::ShowCursor(void)
{
	if (!cursorVisible)
	{
		cursorVisible = true;
		Platform::SetCursorVisible(true);
	}
}

void DisplayMgr::HideCursor(void)
{
	if (cursorVisible)
	{
		cursorVisible = false;
		Platform::SetCursorVisible(false);
	}
}
