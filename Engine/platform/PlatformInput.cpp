/*
 * Keeps a list of SDL input devices and serves them by two routes. Keyboard and mouse events, and
 * the changes found by polling joysticks, become records in a small ring per device, which the
 * reader drains; pads bypass the rings and are read as one whole state on demand. InitializeInput
 * fills the list, and most of the other functions name a device by its index there. A ring takes
 * records only while its device is acquired, and a lost device stays silent until it is acquired
 * anew. Acquiring the mouse also turns on SDL's relative mode, which waits for a window with the
 * keyboard focus.
 */
#include "platform/PlatformInput.h"

#include <SDL.h>

#include <vector>

using namespace Kz;
using namespace Kz::Platform;

namespace
{
	// Counted in records, not events: a diagonal mouse motion takes two slots, so 16 of them
	// between two reads fill the ring.
	constexpr int32 kInputRingSize = 32;
	// Controllers found beyond this number are opened as plain joysticks instead.
	constexpr int32 kMaxInputPads = 4;
	// Tied to the button names in AddMouse and to the object numbers 3-7 in GetMouseButtonObject;
	// the three must change together.
	constexpr int32 kMouseButtonCount = 5;

	// Where a polled joystick object takes its value from.
	enum PollSource
	{
		// Zero, so that an object cleared by MakeObject starts with it; keys and mouse controls
		// keep it, as events feed them.
		kPollNone,
		kPollAxis,
		kPollButton,
		kPollHat
	};

	struct InputObject
	{
		InputObjectInfo		info;
		PollSource			source;
		int32				sourceIndex;
		// The value seen by the latest poll; a record is made only when a new reading differs from
		// it.
		int32				lastValue;
	};

	struct InputDeviceRecord
	{
		InputDeviceKind				kind;
		char						name[256];
		// At most one of these two handles is set, depending on the kind. The record holds it open
		// until TerminateInput closes it.
		SDL_Joystick				*joystick;
		SDL_GameController			*controller;
		int32						padIndex;
		std::vector<InputObject>	objects;

		// Set by acquiring and cleared by unacquiring. Losing the input leaves it set, so a device
		// can be acquired and lost at once.
		bool						acquired;
		// Set when the focus goes away or a joystick is detached; only acquiring the device again
		// clears it.
		bool						lost;
		bool						overflow;
		// Index of the oldest record. With start 30 and count 5 the records lie in slots 30, 31,
		// 0, 1 and 2, and the next one goes to slot 3.
		int32						ringStart;
		int32						ringCount;
		InputRecord					ring[kInputRingSize];

		// The state GetPadState returned last, kept to decide whether the packet number moves on.
		PadState					padState;
	};

	// The index in this vector is the device number that callers use. Adding a device may move the
	// records, so a pointer to one must not be kept across NewDevice.
	std::vector<InputDeviceRecord> inputDevices;
	bool joystickSupport = false;

	// The object of each scan code on the keyboard, -1 for a code without a name.
	int32 keyObject[SDL_NUM_SCANCODES];

	struct ScanCodeEntry
	{
		SDL_Scancode	scancode;
		uint32			code;
	};

	// PC set-1 codes, with 0x80 added for the extended (E0) keys, as keyboard drivers have long numbered them.
	const ScanCodeEntry kScanCodeTable[] =
	{
		{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
		{SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
		{SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
		{SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
		{SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
		{SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
		{SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
		{SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
		{SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
		{SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
		{SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
		{SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
		{SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
		{SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
		{SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
		{SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
		{SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C},
		{SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
		{SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
		{SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
		{SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B},
		{SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
		{SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
		{SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
		{SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
		{SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_PAUSE, 0xC5},
		{SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_LEFT, 0xCB},
		{SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
		{SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC},
		{SDL_SCANCODE_APPLICATION, 0xDD}
	};

	// Returns 0 for a key outside the table. The reverse is not unique: backslash and the non-US
	// hash key both give 0x2B.
	uint32 GetScanCode(SDL_Scancode scancode)
	{
		for (const ScanCodeEntry& entry : kScanCodeTable)
		{
			if (entry.scancode == scancode)
			{
				return (entry.code);
			}
		}

		return (0);
	}

	// Clears the whole object first, so the scan code, the range and the poll source are zero
	// unless the caller sets them afterwards.
	InputObject MakeObject(InputObjectKind kind, const char *name, int32 axisIndex = 0)
	{
		InputObject object = {};
		object.info.kind = kind;
		object.info.axisIndex = axisIndex;
		SDL_strlcpy(object.info.name, name, sizeof(object.info.name));
		return (object);
	}

	// Appends a record that is not acquired and has an empty ring. The pointer returned is good
	// only until the next device is added.
	InputDeviceRecord *NewDevice(InputDeviceKind kind, const char *name)
	{
		inputDevices.emplace_back();
		InputDeviceRecord *device = &inputDevices.back();
		device->kind = kind;
		SDL_strlcpy(device->name, name, sizeof(device->name));
		device->joystick = nullptr;
		device->controller = nullptr;
		device->padIndex = -1;
		device->acquired = false;
		device->lost = false;
		device->overflow = false;
		device->ringStart = 0;
		device->ringCount = 0;
		device->padState = PadState();
		return (device);
	}

	void AddKeyboard(void)
	{
		InputDeviceRecord *device = NewDevice(kInputDeviceKeyboard, "Keyboard");
		for (int32 scancode = 0; scancode < SDL_NUM_SCANCODES; scancode++)
		{
			// Objects are numbered without gaps while scan codes have many, so this map is needed
			// to find the object of a key event. PushRecord drops the -1 of an unnamed code.
			keyObject[scancode] = -1;
			const char *name = SDL_GetScancodeName((SDL_Scancode) scancode);
			if ((name) && (name[0] != 0))
			{
				InputObject object = MakeObject(kInputObjectKey, name);
				object.info.scanCode = GetScanCode((SDL_Scancode) scancode);
				keyObject[scancode] = (int32) device->objects.size();
				device->objects.push_back(object);
			}
		}
	}

	// Objects 0-2 are the movement and the wheel, then the buttons.
	void AddMouse(void)
	{
		InputDeviceRecord *device = NewDevice(kInputDeviceMouse, "Mouse");
		// RecordInputEvent pushes to objects 0, 1 and 2 by number, so the order of these three
		// lines matters.
		device->objects.push_back(MakeObject(kInputObjectRelativeAxis, "X Axis", 0));
		device->objects.push_back(MakeObject(kInputObjectRelativeAxis, "Y Axis", 1));
		device->objects.push_back(MakeObject(kInputObjectRelativeAxis, "Wheel", 2));

		static const char *const buttonName[kMouseButtonCount] = {"Left Button", "Right Button", "Middle Button", "Button 4", "Button 5"};
		for (const char *name : buttonName)
		{
			device->objects.push_back(MakeObject(kInputObjectButton, name));
		}
	}

	// The rest value is what the first poll compares with: a control that still has it then makes
	// no record.
	void AddPolledObject(InputDeviceRecord *device, InputObject object, PollSource source, int32 index, int32 restValue)
	{
		object.source = source;
		object.sourceIndex = index;
		object.lastValue = restValue;
		device->objects.push_back(object);
	}

	// Axes 0-2 are position axes and 3-5 rotation axes; further axes are sliders.
	void AddJoystick(SDL_Joystick *joystick, const char *name)
	{
		InputDeviceRecord *device = NewDevice(kInputDeviceJoystick, (name) ? name : "Joystick");
		device->joystick = joystick;

		static const char *const axisName[6] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation"};
		int32 axisCount = SDL_JoystickNumAxes(joystick);
		for (int32 axis = 0; axis < axisCount; axis++)
		{
			char objectName[32];
			// Used only from axis 6 on, so the first slider, axis 6, becomes "Slider 1".
			SDL_snprintf(objectName, sizeof(objectName), "Slider %d", axis - 5);
			// Axis 4, for example, is a rotation axis named "Y Rotation" with index 4 % 3 = 1.
			InputObject object = (axis < 6) ? MakeObject((axis < 3) ? kInputObjectAxis : kInputObjectRotationAxis, axisName[axis], axis % 3)
				: MakeObject(kInputObjectSlider, objectName);

			object.info.minimum = -32768;
			object.info.maximum = 32767;
			// Starting from the current position keeps an axis that rests away from zero from
			// being reported as moved by the first poll.
			AddPolledObject(device, object, kPollAxis, axis, SDL_JoystickGetAxis(joystick, axis));
		}

		int32 buttonCount = SDL_JoystickNumButtons(joystick);
		for (int32 button = 0; button < buttonCount; button++)
		{
			char objectName[32];
			SDL_snprintf(objectName, sizeof(objectName), "Button %d", button + 1);
			AddPolledObject(device, MakeObject(kInputObjectButton, objectName), kPollButton, button, 0);
		}

		int32 hatCount = SDL_JoystickNumHats(joystick);
		for (int32 hat = 0; hat < hatCount; hat++)
		{
			char objectName[32];
			SDL_snprintf(objectName, sizeof(objectName), "Hat Switch %d", hat + 1);
			// A centred hat reads as -1, since 0 already means north.
			AddPolledObject(device, MakeObject(kInputObjectHat, objectName), kPollHat, hat, -1);
		}
	}

	// The diagonals are values of their own, so right and down together give 13500. The centred
	// position, and a combination not listed, give -1.
	int32 GetHatAngle(Uint8 hat)
	{
		switch (hat)
		{
			case SDL_HAT_UP: return (0);
			case SDL_HAT_RIGHTUP: return (4500);
			case SDL_HAT_RIGHT: return (9000);
			case SDL_HAT_RIGHTDOWN: return (13500);
			case SDL_HAT_DOWN: return (18000);
			case SDL_HAT_LEFTDOWN: return (22500);
			case SDL_HAT_LEFT: return (27000);
			case SDL_HAT_LEFTUP: return (31500);
		}

		return (-1);
	}

	// Brings each source to the form that records carry: the raw axis value, 0x80 or 0 for a
	// button, the angle or -1 for a hat.
	int32 ReadPolledValue(SDL_Joystick *joystick, const InputObject& object)
	{
		switch (object.source)
		{
			case kPollAxis: return (SDL_JoystickGetAxis(joystick, object.sourceIndex));
			case kPollButton: return ((SDL_JoystickGetButton(joystick, object.sourceIndex) != 0) ? 0x80 : 0);
			case kPollHat: return (GetHatAngle(SDL_JoystickGetHat(joystick, object.sourceIndex)));
			default: break;
		}

		return (0);
	}

	bool ValidDevice(int32 device)
	{
		return ((device >= 0) && (device < (int32) inputDevices.size()));
	}

	// Drops the unread records and the overflow mark too, so that old losses are not reported for
	// a new acquisition.
	void ClearRing(InputDeviceRecord *device)
	{
		device->ringStart = 0;
		device->ringCount = 0;
		device->overflow = false;
	}

	// A full ring keeps what it holds and drops the newcomer, as the reader cannot catch up anyway.
	void PushRecord(InputDeviceRecord *device, int32 object, int32 data)
	{
		// The one gate in front of all rings. Callers may pass the -1 of an unknown key or button
		// and need not check whether the device is acquired.
		if ((!device->acquired) || (device->lost) || (object < 0))
		{
			return;
		}

		if (device->ringCount == kInputRingSize)
		{
			device->overflow = true;
			return;
		}

		InputRecord& record = device->ring[(device->ringStart + device->ringCount) % kInputRingSize];
		record.object = object;
		record.data = data;
		device->ringCount++;
	}

	InputDeviceRecord *FindDevice(InputDeviceKind kind)
	{
		for (InputDeviceRecord& device : inputDevices)
		{
			if (device.kind == kind)
			{
				return (&device);
			}
		}

		return (nullptr);
	}

	// The numbers follow from AddMouse: three axes come first, so the left button is object 3. A
	// further button gives -1, which PushRecord ignores.
	int32 GetMouseButtonObject(Uint8 button)
	{
		switch (button)
		{
			case SDL_BUTTON_LEFT: return (3);
			case SDL_BUTTON_RIGHT: return (4);
			case SDL_BUTTON_MIDDLE: return (5);
			case SDL_BUTTON_X1: return (6);
			case SDL_BUTTON_X2: return (7);
		}

		return (-1);
	}

	// Whether an acquired mouse wants the pointer captured; the capture waits for a window with the focus.
	bool captureWanted = false;

	// Set when the pointer was stepped off the centre: the next motion is that step, not the player's.
	bool captureStepPending = false;

	// When SDL emulates relative mode by warping, it centres the pointer on a capture and on a regained focus, then
	// takes the next motion as its reference and drops its movement: that would be the player's first look. A
	// pixel's step of our own becomes that motion instead, and is dropped here whatever SDL makes of it.
	void StepOffCentre(SDL_Window *window)
	{
		if (!SDL_GetHintBoolean(SDL_HINT_MOUSE_RELATIVE_MODE_WARP, SDL_FALSE))
		{
			return;
		}

		int x = 0, y = 0, width = 0, height = 0, pointerX = 0, pointerY = 0;
		SDL_GetWindowPosition(window, &x, &y);
		SDL_GetWindowSize(window, &width, &height);
		SDL_GetGlobalMouseState(&pointerX, &pointerY);

		// A warp to where the pointer already is makes no motion, and the player's next move would be dropped.
		int stepX = x + width / 2 + 1;
		// With x 100 and a width of 800 the step goes to 501, or to 499 when the pointer already
		// stands at 501.
		if (pointerX == stepX)
		{
			stepX -= 2;
		}

		// Marked only when the warp succeeded; otherwise no motion of ours would follow and the
		// player's next one would be swallowed.
		if (SDL_WarpMouseGlobal(stepX, y + height / 2) == 0)
		{
			captureStepPending = true;
		}
	}

	// Without a focused window this does nothing; the event for a gained focus calls it again
	// while the capture is still wanted.
	void CaptureWithFocus(void)
	{
		SDL_Window *focus = SDL_GetKeyboardFocus();
		if (!focus)
		{
			return;
		}

		if (!SDL_GetRelativeMouseMode())
		{
			SDL_SetRelativeMouseMode(SDL_TRUE);
		}

		// Done even when relative mode was already on, because a regained focus centres the
		// pointer again.
		StepOffCentre(focus);
	}

	void SetRelativeMouse(bool relative)
	{
		// Remembered before the check for video, so a mouse acquired before there is a window is
		// captured once one gains the focus.
		captureWanted = relative;
		if (!SDL_WasInit(SDL_INIT_VIDEO))
		{
			return;
		}

		if (!relative)
		{
			// A step still awaited must not swallow an ordinary motion after the release.
			captureStepPending = false;
			SDL_SetRelativeMouseMode(SDL_FALSE);
		}
		else if (!SDL_GetRelativeMouseMode())
		{
			CaptureWithFocus();
		}
	}

	// The lowest value has no positive counterpart in 16 bits: negating -32768 gives 32768, so it
	// is held at 32767.
	int16 NegateAxis(Sint16 value)
	{
		return ((int16) ((value == -32768) ? 32767 : -value));
	}

	// Maps 0-32767 to 0-255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
	// count as not pressed.
	uint8 ScaleTrigger(Sint16 value)
	{
		return ((uint8) ((value > 0) ? value * 255 / 32767 : 0));
	}
}

// Adds the keyboard and mouse before anything else, which gives them numbers 0 and 1. Failing
// joystick support still counts as success and leaves just these two.
bool Platform::InitializeInput(void)
{
	if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
	{
		return (false);
	}

	inputDevices.clear();
	inputDevices.reserve(2 + SDL_NumJoysticks());
	AddKeyboard();
	AddMouse();

	joystickSupport = (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0);
	if (!joystickSupport)
	{
		return (true);
	}

	int32 joystickCount = SDL_NumJoysticks();
	inputDevices.reserve(2 + joystickCount);
	int32 padCount = 0;
	for (int32 index = 0; index < joystickCount; index++)
	{
		const char *name = SDL_JoystickNameForIndex(index);
		// A controller that cannot be opened as a pad falls through to the joystick path, and
		// takes no pad number.
		if ((padCount < kMaxInputPads) && (SDL_IsGameController(index)))
		{
			SDL_GameController *controller = SDL_GameControllerOpen(index);
			if (controller)
			{
				InputDeviceRecord *device = NewDevice(kInputDevicePad, (name) ? name : "Controller");
				device->controller = controller;
				device->padIndex = padCount++;
				continue;
			}
		}

		// A device that fails to open here is skipped, so device numbers need not match SDL's
		// joystick indices plus two.
		SDL_Joystick *joystick = SDL_JoystickOpen(index);
		if (joystick)
		{
			AddJoystick(joystick, name);
		}
	}

	return (true);
}

// Releases the pointer and closes the handles while their subsystems still run, then quits those
// subsystems.
void Platform::TerminateInput(void)
{
	for (InputDeviceRecord& device : inputDevices)
	{
		if ((device.kind == kInputDeviceMouse) && (device.acquired))
		{
			SetRelativeMouse(false);
		}

		if (device.controller)
		{
			SDL_GameControllerClose(device.controller);
		}

		if (device.joystick)
		{
			SDL_JoystickClose(device.joystick);
		}
	}

	inputDevices.clear();
	if (joystickSupport)
	{
		// Quit only if its start succeeded, as SDL counts the starts and stops of each subsystem.
		SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
		joystickSupport = false;
	}

	SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

int32 Platform::GetInputDeviceCount(void)
{
	return ((int32) inputDevices.size());
}

// An index out of range also reads as a joystick, so the kind alone does not show that a device
// exists.
Platform::InputDeviceKind Platform::GetInputDeviceKind(int32 device)
{
	return ((ValidDevice(device)) ? inputDevices[device].kind : kInputDeviceJoystick);
}

const char *Platform::GetInputDeviceName(int32 device)
{
	return ((ValidDevice(device)) ? inputDevices[device].name : "");
}

int32 Platform::GetInputPadIndex(int32 device)
{
	return ((ValidDevice(device)) ? inputDevices[device].padIndex : -1);
}

int32 Platform::GetInputObjectCount(int32 device)
{
	return ((ValidDevice(device)) ? (int32) inputDevices[device].objects.size() : 0);
}

bool Platform::GetInputObject(int32 device, int32 object, InputObjectInfo *info)
{
	if ((!ValidDevice(device)) || (object < 0) || (object >= (int32) inputDevices[device].objects.size()))
	{
		return (false);
	}

	*info = inputDevices[device].objects[object].info;
	return (true);
}

// Also the way back after a loss. Acquiring a device that is already acquired discards its unread
// records.
void Platform::AcquireInputDevice(int32 device)
{
	if (!ValidDevice(device))
	{
		return;
	}

	InputDeviceRecord *record = &inputDevices[device];
	ClearRing(record);
	record->acquired = true;
	record->lost = false;
	if (record->kind == kInputDeviceMouse)
	{
		SetRelativeMouse(true);
	}
}

void Platform::UnacquireInputDevice(int32 device)
{
	if ((!ValidDevice(device)) || (!inputDevices[device].acquired))
	{
		return;
	}

	InputDeviceRecord *record = &inputDevices[device];
	ClearRing(record);
	record->acquired = false;
	if (record->kind == kInputDeviceMouse)
	{
		SetRelativeMouse(false);
	}
}

// A device that is unknown, not acquired or lost gives the same result and a count of 0.
Platform::InputReadResult Platform::ReadInputDevice(int32 device, InputRecord *records, int32 max, int32 *count)
{
	*count = 0;
	if (!ValidDevice(device))
	{
		return (kInputReadLost);
	}

	InputDeviceRecord *record = &inputDevices[device];
	if ((!record->acquired) || (record->lost))
	{
		return (kInputReadLost);
	}

	// With start 30, count 5 and max 3 this takes slots 30, 31 and 0, then leaves start at 1 and
	// count at 2.
	int32 taken = (record->ringCount < max) ? record->ringCount : max;
	for (int32 a = 0; a < taken; a++)
	{
		records[a] = record->ring[(record->ringStart + a) % kInputRingSize];
	}

	record->ringStart = (record->ringStart + taken) % kInputRingSize;
	record->ringCount -= taken;
	*count = taken;

	// Reported by one read and then cleared. The records copied above are valid even with the
	// overflow result.
	bool overflow = record->overflow;
	record->overflow = false;
	return ((overflow) ? kInputReadOverflow : kInputReadOkay);
}

// Does nothing for devices without a joystick handle, which includes the keyboard, the mouse and
// the pads.
void Platform::PollInputDevice(int32 device)
{
	if ((!ValidDevice(device)) || (!inputDevices[device].joystick))
	{
		return;
	}

	InputDeviceRecord *record = &inputDevices[device];
	SDL_JoystickUpdate();
	if (!SDL_JoystickGetAttached(record->joystick))
	{
		record->lost = true;
		ClearRing(record);
		return;
	}

	int32 count = (int32) record->objects.size();
	for (int32 object = 0; object < count; object++)
	{
		InputObject& entry = record->objects[object];
		int32 value = ReadPolledValue(record->joystick, entry);
		if (value != entry.lastValue)
		{
			// Updated even when PushRecord drops the change, so movement polled while the joystick
			// is not acquired is not reported later.
			entry.lastValue = value;
			PushRecord(record, object, value);
		}
	}
}

// Looks up the pad number, not the device number, and ignores acquisition and focus. The state is
// written only on success.
bool Platform::GetPadState(int32 pad, PadState *state)
{
	InputDeviceRecord *record = nullptr;
	for (InputDeviceRecord& device : inputDevices)
	{
		if ((device.kind == kInputDevicePad) && (device.padIndex == pad))
		{
			record = &device;
			break;
		}
	}

	if (!record)
	{
		return (false);
	}

	SDL_GameControllerUpdate();
	SDL_GameController *controller = record->controller;
	if (!SDL_GameControllerGetAttached(controller))
	{
		return (false);
	}

	// The position in this table is the bit in the buttons mask: A is entry 12 and sets 0x1000.
	// Bits 10 and 11 have no button and stay 0.
	static const SDL_GameControllerButton buttonOfBit[16] =
	{
		SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
		SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK,
		SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
		SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_BUTTON_INVALID,
		SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y
	};

	PadState current = {};
	for (int32 bit = 0; bit < 16; bit++)
	{
		if ((buttonOfBit[bit] != SDL_CONTROLLER_BUTTON_INVALID) && (SDL_GameControllerGetButton(controller, buttonOfBit[bit])))
		{
			current.buttons |= 1U << bit;
		}
	}

	current.leftTrigger = ScaleTrigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
	current.rightTrigger = ScaleTrigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));

	// Pad thumbs count up as positive; SDL counts down.
	current.thumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
	current.thumbLY = NegateAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
	current.thumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
	current.thumbRY = NegateAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));

	PadState& last = record->padState;
	// Copied first, so an unchanged state keeps its number; one or several changes since the last
	// call raise it by one.
	current.packetNumber = last.packetNumber;
	if ((current.buttons != last.buttons) || (current.leftTrigger != last.leftTrigger) || (current.rightTrigger != last.rightTrigger)
		|| (current.thumbLX != last.thumbLX) || (current.thumbLY != last.thumbLY) || (current.thumbRX != last.thumbRX)
		|| (current.thumbRY != last.thumbRY))
	{
		current.packetNumber++;
	}

	last = current;
	*state = current;
	return (true);
}

void Platform::RecordInputEvent(const SDL_Event *event)
{
	switch (event->type)
	{
		case SDL_WINDOWEVENT:
			if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
			{
				if ((captureWanted) && (SDL_WasInit(SDL_INIT_VIDEO)))
				{
					CaptureWithFocus();
				}
			}
			else if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
			{
				// Input belongs to the window in front: an acquired device loses it and must be acquired again.
				for (InputDeviceRecord& device : inputDevices)
				{
					// Pads are left out, as they have no ring and GetPadState reads them directly.
					if ((device.acquired) && (device.kind != kInputDevicePad))
					{
						device.lost = true;
						ClearRing(&device);
					}
				}
			}

			break;

		case SDL_KEYDOWN:
		case SDL_KEYUP:
		{
			SDL_Scancode scancode = event->key.keysym.scancode;
			InputDeviceRecord *keyboard = FindDevice(kInputDeviceKeyboard);
			// Automatic repeats are dropped, so a held key gives one 0x80 and, on release, one 0.
			// The range check guards the index into keyObject.
			if ((keyboard) && (event->key.repeat == 0) && (scancode >= 0) && (scancode < SDL_NUM_SCANCODES))
			{
				PushRecord(keyboard, keyObject[scancode], (event->type == SDL_KEYDOWN) ? 0x80 : 0);
			}

			break;
		}

		case SDL_MOUSEMOTION:
		{
			// The whole motion is dropped, both axes, and only once.
			if (captureStepPending)
			{
				captureStepPending = false;
				break;
			}

			InputDeviceRecord *mouse = FindDevice(kInputDeviceMouse);
			if ((mouse) && (event->motion.xrel != 0))
			{
				PushRecord(mouse, 0, event->motion.xrel);
			}

			if ((mouse) && (event->motion.yrel != 0))
			{
				PushRecord(mouse, 1, event->motion.yrel);
			}

			break;
		}

		case SDL_MOUSEWHEEL:
		{
			InputDeviceRecord *mouse = FindDevice(kInputDeviceMouse);
			// A flipped wheel reports the opposite sign, so -1 becomes 1 notch and is recorded as
			// 120.
			int32 notches = (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) ? -event->wheel.y : event->wheel.y;
			if ((mouse) && (notches != 0))
			{
				PushRecord(mouse, 2, notches * 120);
			}

			break;
		}

		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		{
			InputDeviceRecord *mouse = FindDevice(kInputDeviceMouse);
			if (mouse)
			{
				PushRecord(mouse, GetMouseButtonObject(event->button.button), (event->type == SDL_MOUSEBUTTONDOWN) ? 0x80 : 0);
			}

			break;
		}

		default:
			break;
	}
}
