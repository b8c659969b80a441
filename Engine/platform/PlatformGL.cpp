/*
 * Wraps SDL's OpenGL calls behind opaque window and context pointers, so that callers need no SDL
 * types. A context is created for a window that supports GL and made current on the calling
 * thread; the format, swap interval and extension queries then answer for what is current there.
 * The extension string comes from GLX or EGL, chosen by SDL's video driver.
 */
#include "platform/PlatformGL.h"
#include "platform/PlatformSanitizer.h"

#include <SDL.h>
#include <string.h>

using namespace Kz;

namespace
{
	// The binding's own calls are looked up by name, so that no X or EGL library is linked for them;
	// displays and contexts are passed as opaque pointers.
	typedef void *GetCurrentProc(void);
	typedef int QueryContextProc(void *display, void *context, int attribute, int *value);
	typedef const char *QueryExtensionsProc(void *display, int screen);
	typedef const char *QueryStringProc(void *display, int name);

	const int kGlxScreen = 0x800C;
	const int kEglExtensions = 0x3055;

	const char *GetGlxExtensions(void)
	{
		GetCurrentProc *getDisplay = (GetCurrentProc *) SDL_GL_GetProcAddress("glXGetCurrentDisplay");
		GetCurrentProc *getContext = (GetCurrentProc *) SDL_GL_GetProcAddress("glXGetCurrentContext");
		QueryContextProc *queryContext = (QueryContextProc *) SDL_GL_GetProcAddress("glXQueryContext");
		QueryExtensionsProc *queryExtensions = (QueryExtensionsProc *) SDL_GL_GetProcAddress("glXQueryExtensionsString");
		if ((!getDisplay) || (!getContext) || (!queryContext) || (!queryExtensions))
		{
			return (nullptr);
		}

		void *display = getDisplay();
		void *context = getContext();
		if ((!display) || (!context))
		{
			return (nullptr);
		}

		// Stays 0, the first screen, if the query stores nothing, since its result is not checked.
		int screen = 0;
		queryContext(display, context, kGlxScreen, &screen);
		return (queryExtensions(display, screen));
	}

	const char *GetEglExtensions(void)
	{
		GetCurrentProc *getDisplay = (GetCurrentProc *) SDL_GL_GetProcAddress("eglGetCurrentDisplay");
		QueryStringProc *queryString = (QueryStringProc *) SDL_GL_GetProcAddress("eglQueryString");
		if ((!getDisplay) || (!queryString))
		{
			return (nullptr);
		}

		void *display = getDisplay();
		// Without a display EGL would answer with its client extensions, or an error, instead of a
		// display's own list.
		return ((display) ? queryString(display, kEglExtensions) : nullptr);
	}
}

bool Platform::WindowSupportsGL(void *window)
{
	return ((window) && ((SDL_GetWindowFlags(static_cast<SDL_Window *>(window)) & SDL_WINDOW_OPENGL) != 0));
}

void *Platform::CreateGLContext(void *window)
{
	SDL_GLContext context = SDL_GL_CreateContext(static_cast<SDL_Window *>(window));
	if (context)
	{
		// Creating a context can load the driver's libraries, so this comes after it, and only on
		// success.
		KeepOutsideLibrariesLoaded();
	}

	return (context);
}

bool Platform::MakeGLContextCurrent(void *window, void *context)
{
	return (SDL_GL_MakeCurrent(static_cast<SDL_Window *>(window), static_cast<SDL_GLContext>(context)) == 0);
}

void Platform::DeleteGLContext(void *context)
{
	if (context)
	{
		// Releases whatever context is current on this thread, even one other than that being
		// deleted; a caller with several must make its own current again.
		SDL_GL_MakeCurrent(nullptr, nullptr);
		SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
	}
}

bool Platform::GetGLFormat(GLFormat *format)
{
	int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0, buffers = 0, samples = 0;
	// The chain stops at the first failure and later sizes stay 0: if the depth query fails, the
	// colour bits are still stored, stencil is 0 and the result is false.
	bool success = (SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red) == 0)
		&& (SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &green) == 0)
		&& (SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &blue) == 0)
		&& (SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha) == 0)
		&& (SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth) == 0)
		&& (SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil) == 0);

	// A framebuffer without sample buffers reports no sample count at all.
	if ((SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers) == 0) && (buffers != 0))
	{
		SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
	}

	format->redBits = red;
	format->greenBits = green;
	format->blueBits = blue;
	format->alphaBits = alpha;
	format->depthBits = depth;
	format->stencilBits = stencil;
	format->samples = samples;
	return (success);
}

bool Platform::SetSwapInterval(int32 interval)
{
	// SDL refuses this without a current context.
	return (SDL_GL_SetSwapInterval(interval) == 0);
}

void Platform::SwapGLBuffers(void *window)
{
	SDL_GL_SwapWindow(static_cast<SDL_Window *>(window));
}

void *Platform::GetGLProcAddress(const char *name)
{
	return (SDL_GL_GetProcAddress(name));
}

// Null when the needed functions or a current display are not found, or under X11 when no GLX
// context is current.
const char *Platform::GetWindowSystemExtensions(void)
{
	const char *driver = SDL_GetCurrentVideoDriver();
	if ((driver) && (strcmp(driver, "x11") == 0))
	{
		return (GetGlxExtensions());
	}

	return (GetEglExtensions());
}
