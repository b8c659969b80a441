/*
 * Lists the displays with their usable modes, opens the main window in a chosen size and builds
 * the graphics manager on it. Construct reads the display variables, fits a windowed size to the
 * screen and passes the result to SetDisplayMode. A mode change deletes the graphics manager
 * first, then reshapes the window, records the new mode, builds a new graphics manager and last
 * tells the display handlers. Destruct also serves as the clean-up for a failed start, so it has
 * to cope with a half-built state.
 */
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/Text.h"
#include "core/Variables.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformWindow.h"

KZ_DEFINE_MANAGER(DisplayMgr, TheDisplayMgr)

using namespace Kz;

namespace
{
	int32 InitIntegerVariable(const char *name, const char *value)
	{
		// Converts what the variable holds after InitVariable, not the text passed in. The engine
		// runs the variables script and the command line before it builds this manager.
		return (Text::StringToInteger(TheEngine->InitVariable(name, value, kVariablePermanent)->GetValue()));
	}

	struct WindowSize
	{
		int32	width;
		int32	height;
	};

	// The window sizes of common screens and their usual windowed fractions, most pixels first.
	const WindowSize kUsualWindowSize[] =
	{
		{1920, 1080}, {1680, 1050}, {1600, 900}, {1440, 900}, {1366, 768}, {1280, 1024}, {1280, 800}, {1280, 720},
		{1152, 864}, {1024, 768}, {800, 600}, {640, 480}
	};
}

DisplayDevice::DisplayDevice(const char *name)
{
	// The limit of 31 characters leaves the last byte of the 32-byte field for the terminating
	// zero.
	Text::CopyText(name, deviceName, sizeof(deviceName) - 1);
}

void DisplayDevice::AddMode(int32 width, int32 height, int32 bytesPerPixel, int32 refreshRate)
{
	if ((width < 640) || (height < 480) || (width < height) || (bytesPerPixel < 4))
	{
		return;
	}

	// A rate outside 60 to 75 is stored as 0, which ranks below every real rate kept here. If one
	// size is listed at 144, 60, 75 and 60 hertz, the stored value goes 0, 60, 75, and the last 60
	// is dropped because 75 is already held.
	int32 frequency = ((refreshRate >= 60) && (refreshRate <= 75)) ? refreshRate : 0;

	DisplayMode *existing = modeList.First();
	while ((existing) && ((existing->GetWidth() != width) || (existing->GetHeight() != height)))
	{
		existing = existing->Next();
	}

	if ((existing) && (existing->GetFrequency() >= frequency))
	{
		return;
	}

	DisplayMode *mode = new DisplayMode(width, height, frequency);
	if (mode)
	{
		// A better frequency replaces the earlier mode of that size, and the mode moves to the end.
		delete existing;
		modeList.Append(mode);
	}
}

const DisplayMode *DisplayDevice::FindMode(int32 width, int32 height) const
{
	// Sizes must match exactly. The result points into this device's own list, so it must not be
	// kept after the mode is replaced or the device list is purged.
	const DisplayMode *mode = modeList.First();
	while (mode)
	{
		if ((mode->GetWidth() == width) && (mode->GetHeight() == height))
		{
			return (mode);
		}

		mode = mode->Next();
	}

	return (nullptr);
}

void DisplayMgr::FitWindowSize(int32 screenWidth, int32 screenHeight, int32 *width, int32 *height)
{
	if ((screenWidth <= 0) || (screenHeight <= 0) || ((*width <= screenWidth) && (*height <= screenHeight)))
	{
		return;
	}

	// The products are taken in 64 bits because the size comes from user variables: 65536 by 65536
	// would already overflow 32 bits.
	int64 pixels = int64(*width) * int64(*height);
	for (const WindowSize& size : kUsualWindowSize)
	{
		// The first entry that passes is taken. For 1920 by 1080 on a free area of 1366 by 728,
		// the entries before 1280 by 720 are too wide or too tall, so 1280 by 720 is chosen.
		if ((size.width <= screenWidth) && (size.height <= screenHeight) && (int64(size.width) * int64(size.height) <= pixels))
		{
			*width = size.width;
			*height = size.height;
			return;
		}
	}

	// Nothing usual fits: the smallest size the engine draws for.
	*width = 640;
	*height = 480;
}

DisplayMgr::DisplayMgr()
{
	currentDevice = nullptr;
	displayWidth = 0;
	displayHeight = 0;
	displaySamples = 1;
	displayFlags = 0;
	fullscreenActive = false;
	// Must agree with the real cursor at the start, since ShowCursor and HideCursor call the
	// platform only when this flag changes.
	cursorVisible = true;
	renderWindow = nullptr;
}

DisplayMgr::~DisplayMgr()
{
	// Handlers belong to their subsystems; this list only borrows them.
	displayEventHandlerList.RemoveAll();
}

void DisplayMgr::EnumerateDevices(void)
{
	int32 displayCount = Platform::GetDisplayCount();
	for (int32 display = 0; display < displayCount; display++)
	{
		char name[32];
		Platform::GetDisplayName(display, name, sizeof(name));
		DisplayDevice *device = new DisplayDevice(name);
		if (!device)
		{
			break;
		}

		int32 modeCount = Platform::GetDisplayModeCount(display);
		for (int32 index = 0; index < modeCount; index++)
		{
			Platform::DisplayModeInfo mode;
			if (Platform::GetDisplayMode(display, index, &mode))
			{
				// AddMode filters the modes, so a device can end up with an empty list; it then
				// serves windowed modes only.
				device->AddMode(mode.width, mode.height, mode.bytesPerPixel, mode.refreshRate);
			}
		}

		// Display 0 is the primary one.
		if (display == 0)
		{
			deviceList.Prepend(device);
		}
		else
		{
			deviceList.Append(device);
		}
	}
}

EngineResult DisplayMgr::Construct(void)
{
	EnumerateDevices();
	// The primary display was put at the front, so it becomes the current device.
	currentDevice = deviceList.First();
	if (!currentDevice)
	{
		Destruct();
		return (kDisplayFailed);
	}

	renderWindow = nullptr;
	displayFlags = 0;
	fullscreenActive = false;
	cursorVisible = true;

	int32 samples = InitIntegerVariable("displaySamples", "1");
	int32 sync = InitIntegerVariable("displaySync", "0");
	int32 width = InitIntegerVariable("displayWidth", "640");
	int32 height = InitIntegerVariable("displayHeight", "480");
	int32 full = InitIntegerVariable("displayFull", "0");

	// A window larger than the screen would hide its own edges (and the instruments along them). Full screen
	// takes a mode the display lists, which fits by itself.
	uint32 flags = ((full != 0) ? kDisplayFullscreen : 0) | ((sync != 0) ? kDisplaySync : 0);
	if (!(flags & kDisplayFullscreen))
	{
		int32 screenWidth, screenHeight;
		Platform::GetDisplayUsableSize(&screenWidth, &screenHeight);
		FitWindowSize(screenWidth, screenHeight, &width, &height);
	}

	EngineResult result = SetDisplayMode(width, height, samples, flags);
	// An unlisted full-screen size, for example, fails in the first call and falls back to 640 by
	// 480 here. The size test avoids repeating an attempt that was already made at 640 by 480.
	if ((result != kEngineOkay) && ((width != 640) || (height != 480)))
	{
		// The smallest mode is the one most likely to work; it is tried once.
		result = SetDisplayMode(640, 480, samples, flags);
	}

	// A failed start leaves nothing behind, so that a later start begins afresh.
	if (result != kEngineOkay)
	{
		Destruct();
	}

	return (result);
}

void DisplayMgr::Destruct(void)
{
	// The graphics manager renders to the window, so it goes before the window leaves full screen.
	Manager<GraphicsMgr>::Delete();
	ShowCursor();
	renderWindow = nullptr;

	if (fullscreenActive)
	{
		fullscreenActive = false;
		Platform::ExitMainWindowFullscreen();
	}

	// Purge deletes the devices, which this class owns; currentDevice points into that list and
	// has to be cleared with it.
	deviceList.Purge();
	currentDevice = nullptr;
	displayEventHandlerList.RemoveAll();
}

bool DisplayMgr::PrepareWindow(int32 width, int32 height, int32 samples, uint32 flags, const DisplayMode *mode)
{
	// Counts below 1 compare as 1, so asking for 0 samples keeps an existing one-sample window.
	if (Platform::GetMainWindowSamples() != ((samples > 1) ? samples : 1))
	{
		if (!Platform::RecreateMainWindow(samples))
		{
			return (false);
		}
	}

	if (flags & kDisplayFullscreen)
	{
		// SetDisplayMode has already refused a full-screen request without a mode, so the pointer
		// is not null here; for a window it may be.
		if (!Platform::SetMainWindowFullscreen(width, height, mode->GetFrequency()))
		{
			return (false);
		}

		fullscreenActive = true;
	}
	else
	{
		if (fullscreenActive)
		{
			fullscreenActive = false;
			Platform::ExitMainWindowFullscreen();
		}

		Platform::CenterMainWindow(width, height);
	}

	Platform::ShowMainWindow();
	return (true);
}

EngineResult DisplayMgr::SetDisplayMode(int32 width, int32 height, int32 samples, uint32 flags)
{
	const DisplayMode *mode = (currentDevice) ? currentDevice->FindMode(width, height) : nullptr;
	if ((flags & kDisplayFullscreen) && (!mode))
	{
		return (kDisplayFailed);
	}

	// From here on the old mode is gone: a later failure returns with no graphics manager and a
	// null render window.
	Manager<GraphicsMgr>::Delete();
	ShowCursor();
	renderWindow = nullptr;

	if (!PrepareWindow(width, height, samples, flags, mode))
	{
		return (kDisplayFailed);
	}

	renderWindow = Platform::GetMainWindow();

	// Stored before the graphics manager is built, so that the getters already describe the new
	// mode during its construction.
	displayWidth = width;
	displayHeight = height;
	displaySamples = samples;
	displayFlags = flags;

	EngineResult result = Manager<GraphicsMgr>::New();
	if (result != kEngineOkay)
	{
		renderWindow = nullptr;
		return (result);
	}

	HideCursor();

	DisplayEventHandler *handler = displayEventHandlerList.First();
	while (handler)
	{
		// The next handler is read first, because a handler may unlink or delete itself during the
		// call.
		DisplayEventHandler *next = handler->Next();
		handler->HandleEvent(kEventDisplayChange, 0);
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
	// The engine calls this for every windowed mouse event, so repeated calls have to stop at the
	// flag.
	if (cursorVisible)
	{
		cursorVisible = false;
		Platform::SetCursorVisible(false);
	}
}
