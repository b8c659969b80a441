#pragma once

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		// What the window's framebuffer really got, read back from the current context.
		struct GLFormat
		{
			int32	redBits;
			int32	greenBits;
			int32	blueBits;
			int32	alphaBits;
			int32	depthBits;
			int32	stencilBits;
			int32	samples;
		};

		// The window must have been created for OpenGL; false when it was not.
		bool WindowSupportsGL(void *window);

		// Creates a compatibility-profile context on the window; null on failure.
		void *CreateGLContext(void *window);

		// Makes the context current on the window; false on failure.
		bool MakeGLContextCurrent(void *window, void *context);

		// Makes no context current, then deletes the context.
		void DeleteGLContext(void *context);

		bool GetGLFormat(GLFormat *format);

		// True when the driver accepted the interval; a virtual X server refuses every interval.
		bool SetSwapInterval(int32 interval);

		void SwapGLBuffers(void *window);

		// Never null for "gl" names, even unknown ones: callers decide by extension flags alone.
		void *GetGLProcAddress(const char *name);

		// The window-system binding's extension string for the current context (GLX, or EGL without X), or null.
		const char *GetWindowSystemExtensions(void);
	}
}
