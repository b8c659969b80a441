/*
 * Owns the engine's single SDL window and turns SDL's events, display modes and clipboard into the
 * engine's own terms. InitializeVideo comes first; CreateMainWindow then makes a hidden window
 * that ShowMainWindow reveals. PollWindowEvent drains SDL's queue, hands each event to
 * RecordInputEvent and returns the next one that has a WindowEvent form, with key events passing
 * through FillKeyEvent and TranslateKey. PostResolveEvent feeds finished host look-ups into the
 * same queue. Text is held in code page 1252 and converted to and from UTF-8 at the clipboard.
 */
#include "platform/PlatformWindow.h"
#include "platform/PlatformInput.h"
#include "platform/PlatformSanitizer.h"

#include <SDL.h>

using namespace Kz;

namespace
{
	SDL_Window *mainWindow = nullptr;

	// The sample count of the GL attributes in force. Contexts are made with the attributes too, so they
	// stay as the window was made with them, and the window always has this count.
	int32 windowSamples = 1;

	// SDL applies these attributes to windows made afterwards, so a new count needs a new window
	// (RecreateMainWindow). A count of 1 or less turns multisampling off and is stored as 1.
	void SetSampleAttributes(int32 samples)
	{
		bool multisample = (samples > 1);
		SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, (multisample) ? 1 : 0);
		SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, (multisample) ? samples : 0);
		windowSamples = (multisample) ? samples : 1;
	}
	// The value (Uint32) -1 means not registered; SDL_RegisterEvents also returns it on failure,
	// so the next InitializeVideo tries again.
	Uint32 resolveEventType = (Uint32) -1;

	// The character each key's key-down produced, reused by its key-up.
	int32 keyDownCharacter[SDL_NUM_SCANCODES];

	// Indexed by the digit on a US keyboard: Shift+2 gives ')!@'[2], which is '@'.
	const char kShiftedDigit[] = ")!@#$%^&*(";

	int32 ShiftPunctuation(int32 c)
	{
		switch (c)
		{
			case '`': return ('~');
			case '-': return ('_');
			case '=': return ('+');
			case '[': return ('{');
			case ']': return ('}');
			case '\\': return ('|');
			case ';': return (':');
			case '\'': return ('"');
			case ',': return ('<');
			case '.': return ('>');
			case '/': return ('?');
		}

		return (c);
	}

	// Returns 0 for a key outside the keypad, which is unambiguous because no keypad key listed
	// here yields 0. Num Lock plays no part: keypad 7 gives '7' in either state.
	int32 TranslateKeypad(int32 key)
	{
		switch (key)
		{
			case SDLK_KP_DIVIDE: return ('/');
			case SDLK_KP_MULTIPLY: return ('*');
			case SDLK_KP_MINUS: return ('-');
			case SDLK_KP_PLUS: return ('+');
			case SDLK_KP_ENTER: return (13);
			case SDLK_KP_PERIOD: return ('.');
			case SDLK_KP_0: return ('0');
		}

		// SDL numbers keypad 1 to 9 consecutively with 0 after 9, so 0 needs its own case above.
		if ((key >= SDLK_KP_1) && (key <= SDLK_KP_9))
		{
			return ('1' + (key - SDLK_KP_1));
		}

		return (0);
	}

	// Takes the character at key-down and repeats it at key-up, so that the two match even if a
	// modifier changed between them. When Shift+2 gives '@' and Shift is released first, the
	// key-up still says '@' and not '2'.
	void FillKeyEvent(const SDL_KeyboardEvent& key, Platform::WindowEvent *event)
	{
		event->virtualKey = key.keysym.sym;
		event->shift = ((key.keysym.mod & KMOD_SHIFT) != 0);
		event->control = ((key.keysym.mod & KMOD_CTRL) != 0);

		SDL_Scancode scancode = key.keysym.scancode;
		// The scancode indexes keyDownCharacter, so one outside the table is reported with
		// character 0.
		if ((scancode < 0) || (scancode >= SDL_NUM_SCANCODES))
		{
			event->key = 0;
			return;
		}

		if (key.type == SDL_KEYDOWN)
		{
			// Alt combinations and F10 are system keys; they never reach the engine.
			if (((key.keysym.mod & KMOD_ALT) != 0) || (key.keysym.sym == SDLK_F10))
			{
				// The table is left alone: a key already held when Alt goes down still gets its
				// character at key-up. The virtual key and the Shift and Control flags are filled
				// in even here.
				event->key = 0;
				return;
			}

			int32 c = Platform::TranslateKey(key.keysym.sym, event->shift, (key.keysym.mod & KMOD_CAPS) != 0);
			keyDownCharacter[scancode] = c;
			event->key = c;
		}
		else
		{
			event->key = keyDownCharacter[scancode];
			// Cleared so that a key-up without a new key-down gives 0 and not an old character.
			keyDownCharacter[scancode] = 0;
		}
	}
}

bool Platform::InitializeVideo(void)
{
	// A display server that is busy accepting other clients can refuse a connection for a moment.
	for (int32 attempt = 0; SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0; attempt++)
	{
		// Attempts 0 to 3 make four tries, with 100 ms between them, so failure is reported after
		// at least 300 ms.
		if (attempt == 3)
		{
			return (false);
		}

		SDL_Delay(100);
	}

	// Registered once for the process; a later InitializeVideo keeps the type and does not use up
	// another.
	if (resolveEventType == (Uint32) -1)
	{
		resolveEventType = SDL_RegisterEvents(1);
	}

	KeepOutsideLibrariesLoaded();
	return (true);
}

void Platform::TerminateVideo(void)
{
	KeepOutsideLibrariesLoaded();
	// SDL counts initialisations of a subsystem, so this undoes one successful InitializeVideo.
	SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool Platform::CreateMainWindow(const char *title, int32 width, int32 height)
{
	// The attributes must be set before SDL_CreateWindow, since they choose the pixel format the
	// window is made with. The sample attributes are not touched here and stay as
	// SetSampleAttributes left them.
	SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

	mainWindow = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
	if (mainWindow)
	{
		WatchDisplayLoss(mainWindow);
	}

	// Keys held while the old window existed must not lend their characters to key-ups in the new
	// one.
	for (int32 &c : keyDownCharacter)
	{
		c = 0;
	}

	return (mainWindow != nullptr);
}

void Platform::DestroyMainWindow(void)
{
	if (mainWindow)
	{
		KeepOutsideLibrariesLoaded();
		SDL_DestroyWindow(mainWindow);
		// Null makes the functions that test for a window do nothing until another is created.
		mainWindow = nullptr;
	}
}

void *Platform::GetMainWindow(void)
{
	return (mainWindow);
}

void Platform::ShowMainWindow(void)
{
	if (mainWindow)
	{
		SDL_ShowWindow(mainWindow);
	}
}

void Platform::SetMainWindowSize(int32 width, int32 height)
{
	if (mainWindow)
	{
		SDL_SetWindowSize(mainWindow, width, height);
	}
}

void Platform::RestoreMainWindow(void)
{
	if (mainWindow)
	{
		SDL_RestoreWindow(mainWindow);
	}
}

void Platform::MinimizeMainWindow(void)
{
	if (mainWindow)
	{
		SDL_MinimizeWindow(mainWindow);
	}
}

int32 Platform::GetDisplayCount(void)
{
	int count = SDL_GetNumVideoDisplays();
	return ((count > 0) ? count : 0);
}

void Platform::GetDisplayName(int32 display, char *name, int32 size)
{
	const char *displayName = SDL_GetDisplayName(display);
	// An unknown display gives an empty name, and a long one is cut to size with its terminator.
	SDL_strlcpy(name, (displayName) ? displayName : "", size);
}

int32 Platform::GetDisplayModeCount(int32 display)
{
	int count = SDL_GetNumDisplayModes(display);
	return ((count > 0) ? count : 0);
}

bool Platform::GetDisplayMode(int32 display, int32 index, DisplayModeInfo *mode)
{
	SDL_DisplayMode displayMode;
	if (SDL_GetDisplayMode(display, index, &displayMode) != 0)
	{
		return (false);
	}

	mode->width = displayMode.w;
	mode->height = displayMode.h;

	// True-colour modes come as XRGB8888, which SDL counts as 24 bits but 4 bytes per pixel.
	mode->bytesPerPixel = SDL_BYTESPERPIXEL(displayMode.format);
	mode->refreshRate = displayMode.refresh_rate;
	return (true);
}

// Looks only at the modes of display 0 and needs an exact size with at least 4 bytes per pixel.
// The window is untouched when no mode qualifies.
bool Platform::SetMainWindowFullscreen(int32 width, int32 height, int32 frequency)
{
	if (!mainWindow)
	{
		return (false);
	}

	// SDL lists the modes of one size from the highest frequency down.
	SDL_DisplayMode chosen;
	bool found = false;
	int count = SDL_GetNumDisplayModes(0);
	for (int index = 0; index < count; index++)
	{
		SDL_DisplayMode mode;
		if ((SDL_GetDisplayMode(0, index, &mode) != 0) || (mode.w != width) || (mode.h != height)
			|| (SDL_BYTESPERPIXEL(mode.format) < 4))
		{
			continue;
		}

		// The first match stands in until one with the wanted frequency replaces it. Given 144, 60
		// and 50 Hz, a request for 60 ends with 60, while a request for 75 keeps 144.
		if ((!found) || (mode.refresh_rate == frequency))
		{
			chosen = mode;
			found = true;
		}
	}

	if (!found)
	{
		return (false);
	}

	// Full screen takes the display the window is on; place it on the primary one first.
	SDL_Rect bounds;
	if (SDL_GetDisplayBounds(0, &bounds) == 0)
	{
		SDL_SetWindowPosition(mainWindow, bounds.x, bounds.y);
	}

	// The mode has to be set before the switch, because SDL_WINDOW_FULLSCREEN uses the mode stored
	// with the window.
	if (SDL_SetWindowDisplayMode(mainWindow, &chosen) != 0)
	{
		return (false);
	}

	return (SDL_SetWindowFullscreen(mainWindow, SDL_WINDOW_FULLSCREEN) == 0);
}

void Platform::ExitMainWindowFullscreen(void)
{
	if (mainWindow)
	{
		SDL_SetWindowFullscreen(mainWindow, 0);
	}
}

bool Platform::GetDisplayUsableSize(int32 *width, int32 *height)
{
	SDL_Rect bounds;
	if ((SDL_GetDisplayUsableBounds(0, &bounds) != 0) || (bounds.w <= 0) || (bounds.h <= 0))
	{
		*width = 0;
		*height = 0;
		return (false);
	}

	*width = bounds.w;
	*height = bounds.h;
	return (true);
}

void Platform::CenterMainWindow(int32 width, int32 height)
{
	if (!mainWindow)
	{
		return;
	}

	SDL_SetWindowSize(mainWindow, width, height);

	SDL_Rect bounds;
	if (SDL_GetDisplayBounds(0, &bounds) == 0)
	{
		// On a display 1920 wide starting at x = 0, a window 800 wide goes to 960 - 400 = 560.
		// Adding bounds.x and bounds.y keeps this right when the display does not start at 0.
		SDL_SetWindowPosition(mainWindow, bounds.x + bounds.w / 2 - width / 2, bounds.y + bounds.h / 2 - height / 2);
	}
}

int32 Platform::GetMainWindowSamples(void)
{
	return (windowSamples);
}

// Replaces the window by one with the given sample count, keeping title and size. The new window
// is hidden and has a new pointer, so callers must fetch GetMainWindow again. False can still
// leave a usable window with one sample; GetMainWindowSamples tells the count in force.
bool Platform::RecreateMainWindow(int32 samples)
{
	char title[256] = "";
	int width = 640;
	int height = 480;
	if (mainWindow)
	{
		// SDL owns the title string and frees it with the window, so it is copied before the
		// window is destroyed.
		SDL_strlcpy(title, SDL_GetWindowTitle(mainWindow), sizeof(title));
		SDL_GetWindowSize(mainWindow, &width, &height);
		DestroyMainWindow();
	}

	SetSampleAttributes(samples);
	if (CreateMainWindow(title, width, height))
	{
		return (true);
	}

	// The engine never runs without its window: a count the display cannot give falls back to one sample.
	if (windowSamples > 1)
	{
		SetSampleAttributes(1);
		CreateMainWindow(title, width, height);
	}

	return (false);
}

void Platform::SetCursorVisible(bool visible)
{
	SDL_ShowCursor((visible) ? SDL_ENABLE : SDL_DISABLE);
}

void Platform::CaptureMouse(bool capture)
{
	SDL_CaptureMouse((capture) ? SDL_TRUE : SDL_FALSE);
}

// Alt is reported as the Option flag and Ctrl as the Command flag.
uint32 Platform::GetModifierState(void)
{
	SDL_Keymod mod = SDL_GetModState();
	uint32 state = 0;
	if (mod & KMOD_SHIFT)
	{
		state |= kModifierStateShift;
	}

	if (mod & KMOD_ALT)
	{
		state |= kModifierStateOption;
	}

	if (mod & KMOD_CTRL)
	{
		state |= kModifierStateCommand;
	}

	return (state);
}

namespace
{
	// The characters of code page 1252 from 0x80 to 0x9F; the five it leaves undefined keep their code.
	const uint16 kCodePageHigh[32] =
	{
		0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
		0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178
	};

	// Outside 0x80 to 0x9F the code page agrees with Unicode, so the byte is its own code point.
	uint32 GetCodePoint(uint8 c)
	{
		return (((c >= 0x80) && (c < 0xA0)) ? kCodePageHigh[c - 0x80] : c);
	}

	// The inverse of GetCodePoint: 0x20AC is found at index 0 and becomes 0x80. A code point the
	// page lacks, including the 0xFFFD of a malformed sequence, becomes '?'.
	char GetTextCharacter(uint32 code)
	{
		if ((code < 0x80) || ((code >= 0xA0) && (code <= 0xFF)))
		{
			return (char(code));
		}

		for (int32 a = 0; a < 32; a++)
		{
			if (kCodePageHigh[a] == code)
			{
				return (char(0x80 + a));
			}
		}

		return ('?');
	}

	// The code point of the sequence at text, and its length in bytes; a malformed sequence is one byte
	// standing for a character the text lacks.
	uint32 DecodeUtf8(const uint8 *text, int32 *length)
	{
		uint8 c = text[0];
		// The lead byte's high bits give the length; 0 marks a stray continuation byte or a value
		// that cannot start a sequence.
		int32 count = (c < 0x80) ? 1 : ((c & 0xE0) == 0xC0) ? 2 : ((c & 0xF0) == 0xE0) ? 3 : ((c & 0xF8) == 0xF0) ? 4 : 0;
		if (count == 0)
		{
			*length = 1;
			return (0xFFFD);
		}

		// The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
		// For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
		uint32 code = (count == 1) ? c : c & (0x7F >> count);
		for (int32 a = 1; a < count; a++)
		{
			// The text's terminating zero fails this test too, so a sequence cut short at the end
			// is not read past it.
			if ((text[a] & 0xC0) != 0x80)
			{
				*length = 1;
				return (0xFFFD);
			}

			code = (code << 6) | (text[a] & 0x3F);
		}

		// The smallest code that needs each length; anything below is an overlong form. C0 AF
		// decodes to 0x2F, under 0x80, and is rejected.
		static const uint32 kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
		*length = count;
		return ((code < kSmallest[count]) ? 0xFFFD : code);
	}
}

// Each decoded sequence yields one byte of text. Size must be at least 1 for the terminator; text
// that does not fit is cut, and the count returned leaves the terminator out.
int32 Platform::ConvertUtf8ToText(const char *utf8, char *text, int32 size)
{
	const uint8 *source = reinterpret_cast<const uint8 *>(utf8);
	int32 count = 0;
	while ((count < size - 1) && (*source != 0))
	{
		int32 length;
		uint32 code = DecodeUtf8(source, &length);
		text[count++] = GetTextCharacter(code);
		source += length;
	}

	text[count] = 0;
	return (count);
}

int32 Platform::ConvertTextToUtf8(const char *text, char *utf8, int32 size)
{
	int32 count = 0;
	for (const uint8 *c = reinterpret_cast<const uint8 *>(text); *c != 0; c++)
	{
		uint32 code = GetCodePoint(*c);
		// Three bytes are enough, since the highest code point in the code page is 0x2122.
		char bytes[3];
		int32 length = 1;
		if (code < 0x80)
		{
			bytes[0] = char(code);
		}
		else if (code < 0x800)
		{
			bytes[0] = char(0xC0 | (code >> 6));
			bytes[1] = char(0x80 | (code & 0x3F));
			length = 2;
		}
		else
		{
			bytes[0] = char(0xE0 | (code >> 12));
			bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
			bytes[2] = char(0x80 | (code & 0x3F));
			length = 3;
		}

		// Stops before a character that would not fit whole, so the output does not end in a
		// partial sequence. The euro sign takes 3 bytes and therefore needs a size of 4.
		if (count + length > size - 1)
		{
			break;
		}

		for (int32 a = 0; a < length; a++)
		{
			utf8[count++] = bytes[a];
		}
	}

	utf8[count] = 0;
	return (count);
}

bool Platform::GetClipboardText(char *text, int32 size)
{
	// Emptied first, so that the caller has a valid text when the result is false.
	text[0] = 0;
	if (!SDL_HasClipboardText())
	{
		return (false);
	}

	char *clipboard = SDL_GetClipboardText();
	if (!clipboard)
	{
		return (false);
	}

	ConvertUtf8ToText(clipboard, text, size);
	SDL_free(clipboard);
	return (true);
}

void Platform::SetClipboardText(const char *text)
{
	// Three bytes of UTF-8 at most for each character of the code page.
	int32 size = SDL_strlen(text) * 3 + 1;
	char *utf8 = static_cast<char *>(SDL_malloc(size));
	if (utf8)
	{
		ConvertTextToUtf8(text, utf8, size);
		SDL_SetClipboardText(utf8);
		SDL_free(utf8);
	}
}

// Gives the engine's character for a key, or 0 when it has none. Editing and movement keys come
// first, then the keypad, then printable ASCII with the US layout's Shift pairs.
int32 Platform::TranslateKey(int32 virtualKey, bool shift, bool capsLock)
{
	switch (virtualKey)
	{
		case SDLK_HOME: return (1);
		case SDLK_END: return (4);
		case SDLK_PAGEUP: return (11);
		case SDLK_PAGEDOWN: return (12);
		case SDLK_LEFT: return (28);
		case SDLK_RIGHT: return (29);
		case SDLK_UP: return (30);
		case SDLK_DOWN: return (31);
		case SDLK_DELETE: return (127);
		case SDLK_BACKSPACE: return (8);
		case SDLK_TAB: return (9);
		case SDLK_RETURN: return (13);
		case SDLK_ESCAPE: return (27);
		case SDLK_INSERT: return (0);
	}

	int32 keypad = TranslateKeypad(virtualKey);
	if (keypad != 0)
	{
		return (keypad);
	}

	// Keys of other layouts outside printable ASCII give no character.
	if ((virtualKey < 32) || (virtualKey > 126))
	{
		return (0);
	}

	int32 c = virtualKey;
	if ((c >= 'a') && (c <= 'z'))
	{
		// Shift and Caps Lock cancel each other: either alone turns 'a' (97) into 'A' (65), both
		// together leave 'a'. Caps Lock affects letters only.
		return ((shift != capsLock) ? c - 32 : c);
	}

	if (!shift)
	{
		return (c);
	}

	if ((c >= '0') && (c <= '9'))
	{
		return (kShiftedDigit[c - '0']);
	}

	return (ShiftPunctuation(c));
}

// Called from the look-up threads; SDL_PushEvent may be used from any thread and copies the event.
// The handle travels as a number in the pointer field and is not dereferenced.
void Platform::PostResolveEvent(uint32 status, uintptr handle)
{
	SDL_Event event = {};
	event.type = resolveEventType;
	event.user.code = (Sint32) status;
	event.user.data1 = (void *) handle;
	SDL_PushEvent(&event);
}

// Returns one translated event per call, so callers repeat it until false, which means the queue
// is empty. Events without a translation are passed over inside the loop.
bool Platform::PollWindowEvent(WindowEvent *event)
{
	SDL_Event e;
	while (SDL_PollEvent(&e))
	{
		// The input manager's own devices read the same events as the window's handlers.
		RecordInputEvent(&e);

		*event = WindowEvent();
		switch (e.type)
		{
			case SDL_QUIT:
				// SDL can send both SDL_QUIT and a window close for one click, so the receiver may
				// see two close events.
				event->kind = kWindowEventClose;
				return (true);

			case SDL_WINDOWEVENT:
				switch (e.window.event)
				{
					case SDL_WINDOWEVENT_CLOSE:
						event->kind = kWindowEventClose;
						return (true);
					case SDL_WINDOWEVENT_FOCUS_GAINED:
						event->kind = kWindowEventActivate;
						event->value = 1;
						return (true);
					case SDL_WINDOWEVENT_FOCUS_LOST:
						event->kind = kWindowEventActivate;
						event->value = 0;
						return (true);
					case SDL_WINDOWEVENT_SHOWN:
						event->kind = kWindowEventShow;
						event->value = 1;
						return (true);
					case SDL_WINDOWEVENT_HIDDEN:
						event->kind = kWindowEventShow;
						event->value = 0;
						return (true);
					case SDL_WINDOWEVENT_LEAVE:
						event->kind = kWindowEventLeave;
						return (true);
				}

				break;

			case SDL_KEYDOWN:
			case SDL_KEYUP:
				event->kind = (e.type == SDL_KEYDOWN) ? kWindowEventKeyDown : kWindowEventKeyUp;
				FillKeyEvent(e.key, event);
				return (true);

			case SDL_MOUSEMOTION:
				event->kind = kWindowEventMouseMove;
				event->x = e.motion.x;
				event->y = e.motion.y;
				return (true);

			case SDL_MOUSEBUTTONDOWN:
			case SDL_MOUSEBUTTONUP:
			{
				int32 button = 0;
				if (e.button.button == SDL_BUTTON_LEFT) button = 1;
				else if (e.button.button == SDL_BUTTON_RIGHT) button = 2;
				else if (e.button.button == SDL_BUTTON_MIDDLE) button = 3;
				if (button == 0)
				{
					// Leaves the switch and not the loop: other buttons give no window event,
					// though RecordInputEvent has already had them.
					break;
				}

				event->kind = (e.type == SDL_MOUSEBUTTONDOWN) ? kWindowEventButtonDown : kWindowEventButtonUp;
				event->x = e.button.x;
				event->y = e.button.y;
				event->value = button;
				return (true);
			}

			case SDL_MOUSEWHEEL:
			{
				int x = 0, y = 0;
				// The position is where the mouse is now, as the wheel event is not asked for one.
				SDL_GetMouseState(&x, &y);
				event->kind = kWindowEventWheel;
				event->x = x;
				event->y = y;
				// A flipped device reports the opposite sign; negating it gives the same direction
				// for both kinds.
				event->value = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) ? -e.wheel.y : e.wheel.y;
				return (true);
			}

			default:
				// The type is known only at run time, so it cannot be a case label.
				if (e.type == resolveEventType)
				{
					event->kind = kWindowEventResolve;
					event->value = e.user.code;
					event->handle = (uintptr) e.user.data1;
					return (true);
				}

				break;
		}
	}

	return (false);
}
