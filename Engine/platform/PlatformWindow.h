#pragma once

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		enum WindowEventKind
		{
			kWindowEventNone,
			kWindowEventClose,
			kWindowEventActivate,		// value 1 gained, 0 lost
			kWindowEventShow,			// value 1 shown, 0 hidden
			kWindowEventLeave,			// the cursor left the client area
			kWindowEventKeyDown,
			kWindowEventKeyUp,
			kWindowEventMouseMove,
			kWindowEventButtonDown,		// button 1 left, 2 right, 3 middle
			kWindowEventButtonUp,
			kWindowEventWheel,			// value: notches, positive away from the user
			kWindowEventResolve			// a host lookup finished: value status, handle
		};

		struct WindowEvent
		{
			WindowEventKind		kind;
			int32				x;
			int32				y;
			int32				value;
			uintptr				handle;

			// Key events: the engine key code (0 when the key gives no character), the platform key,
			// and the modifier state at the time of the event.
			int32				key;
			int32				virtualKey;
			bool				shift;
			bool				control;
		};

		// One mode a display lists, before the engine's own filtering.
		struct DisplayModeInfo
		{
			int32		width;
			int32		height;
			int32		bytesPerPixel;
			int32		refreshRate;		// 0 when the display states none
		};

		// Starts SDL's video and event subsystems.
		bool InitializeVideo(void);
		void TerminateVideo(void);

		// The one window that is both the main and the render window; created hidden.
		bool CreateMainWindow(const char *title, int32 width, int32 height);
		void DestroyMainWindow(void);
		void *GetMainWindow(void);

		void ShowMainWindow(void);
		void SetMainWindowSize(int32 width, int32 height);
		void RestoreMainWindow(void);
		void MinimizeMainWindow(void);

		// Displays in the system's order; display 0 is the primary one.
		int32 GetDisplayCount(void);
		void GetDisplayName(int32 display, char *name, int32 size);
		int32 GetDisplayModeCount(int32 display);
		bool GetDisplayMode(int32 display, int32 index, DisplayModeInfo *mode);

		// Changes the primary display to width by height at 32 bits per pixel (with the frequency when it
		// is nonzero) and gives it to the main window alone; false when the display refuses.
		bool SetMainWindowFullscreen(int32 width, int32 height, int32 frequency);

		// Gives the display back to the desktop in its own mode.
		void ExitMainWindowFullscreen(void);

		// The primary display's area that windows may take (without task bars and the like); false, with 0 by 0,
		// when the display cannot tell.
		bool GetDisplayUsableSize(int32 *width, int32 *height);

		// Sizes the main window's client area and centres it on the primary display.
		void CenterMainWindow(int32 width, int32 height);

		// The framebuffer's sample count is fixed when the window is made, so a new count needs a new
		// window. The pointer from GetMainWindow changes; the new window is hidden until shown. Windows
		// made later keep the count until it is changed again.
		int32 GetMainWindowSamples(void);
		bool RecreateMainWindow(int32 samples);

		void SetCursorVisible(bool visible);
		void CaptureMouse(bool capture);

		enum : uint32
		{
			kModifierStateShift		= 1 << 0,
			kModifierStateOption	= 1 << 1,
			kModifierStateCommand	= 1 << 2
		};

		// Which of Shift, Alt and Ctrl are down at the moment of the call.
		uint32 GetModifierState(void);

		// The clipboard's text in the engine's 8-bit text, as many characters as fit size bytes with the
		// NUL; false, with text empty, when the clipboard holds no text. size is at least 1.
		bool GetClipboardText(char *text, int32 size);

		// Puts the engine's 8-bit text on the clipboard.
		void SetClipboardText(const char *text);

		// The engine's 8-bit text is Windows code page 1252. UTF-8 becomes it character by character, a
		// character it lacks and a malformed sequence becoming '?'; at most size - 1 characters are written,
		// with a NUL, and their count returned.
		int32 ConvertUtf8ToText(const char *utf8, char *text, int32 size);

		// The other way: whole characters only, within size bytes with the NUL; returns the bytes written.
		int32 ConvertTextToUtf8(const char *text, char *utf8, int32 size);

		// Takes the next pending event, translated; false when none is left.
		bool PollWindowEvent(WindowEvent *event);

		// When the display server goes away under the program, the procedure runs and the program ends with
		// status 0. The window is the main window (an SDL window); CreateMainWindow watches it.
		typedef void DisplayLossProc(void);
		void SetDisplayLossProc(DisplayLossProc *proc);
		void WatchDisplayLoss(void *window);

		// Queues a host-lookup completion for the main thread; safe from any thread.
		void PostResolveEvent(uint32 status, uintptr handle);

		// Translates a key as the keyboard layout would with Shift (not Control) applied;
		// 0 when the key gives no character and is swallowed.
		int32 TranslateKey(int32 virtualKey, bool shift, bool capsLock);
	}
}
