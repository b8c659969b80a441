#include "platform/PlatformWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

using namespace Kz;

namespace
{
	Platform::DisplayLossProc *displayLossProc = nullptr;

	// Xlib's own handler for a lost connection ends the program itself when the server went away; this one
	// leaves that to the connection's exit handler below.
	int ReportDisplayLoss(Display *)
	{
		return (0);
	}

	// Nothing may touch the connection after this, and the graphics library's own teardown does: the program
	// ends here, with what the engine must finish on every exit done by the procedure, and the status of a
	// quit. Xlib's default would exit from inside the engine and run the static destructors under it.
	void EndOnDisplayLoss(Display *, void *)
	{
		if (displayLossProc)
		{
			(*displayLossProc)();
		}

		_exit(0);
	}
}

void Platform::WatchDisplayLoss(void *window)
{
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if ((!SDL_GetWindowWMInfo(static_cast<SDL_Window *>(window), &info)) || (info.subsystem != SDL_SYSWM_X11))
	{
		return;
	}

	// SDL loads the library itself, so the functions are looked up in the copy already loaded.
	void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
	if (!library)
	{
		return;
	}

	typedef void SetExitHandlerProc(Display *, void (*)(Display *, void *), void *);
	typedef int (*ErrorHandler)(Display *);
	typedef ErrorHandler SetErrorHandlerProc(ErrorHandler);
	SetExitHandlerProc *setExitHandler = reinterpret_cast<SetExitHandlerProc *>(dlsym(library, "XSetIOErrorExitHandler"));
	SetErrorHandlerProc *setErrorHandler = reinterpret_cast<SetErrorHandlerProc *>(dlsym(library, "XSetIOErrorHandler"));
	if ((setExitHandler) && (setErrorHandler))
	{
		(*setErrorHandler)(&ReportDisplayLoss);
		(*setExitHandler)(info.info.x11.display, &EndOnDisplayLoss, nullptr);
	}

	dlclose(library);
}

void Platform::SetDisplayLossProc(DisplayLossProc *proc)
{
	displayLossProc = proc;
}
