#pragma once

#include "core/Types.h"

union SDL_Event;

namespace Kz
{
	namespace Platform
	{
		// Device 0 is the keyboard and device 1 the mouse; the joysticks and pads follow in the order
		// the system lists them.
		enum InputDeviceKind
		{
			kInputDeviceKeyboard,
			kInputDeviceMouse,
			kInputDeviceJoystick,
			kInputDevicePad
		};

		enum InputObjectKind
		{
			kInputObjectKey,
			kInputObjectButton,
			kInputObjectAxis,				// absolute, index 0-2
			kInputObjectRotationAxis,		// absolute, index 0-2
			kInputObjectRelativeAxis,		// deltas, index 0-2 (2 the wheel)
			kInputObjectSlider,
			kInputObjectHat					// angle in hundredths of a degree clockwise from north, -1 centred
		};

		// One control of a buffered device (keyboard, mouse, joystick), as the engine builds its controls from.
		struct InputObjectInfo
		{
			InputObjectKind		kind;
			int32				axisIndex;
			int32				minimum;			// range of absolute axes and sliders
			int32				maximum;
			uint32				scanCode;			// keys: the PC set-1 code (0x80 added for extended keys), 0 when none
			char				name[128];
		};

		// A buffered change: the index of the object and its new value (0x80 or 0 for keys and buttons,
		// movement for relative axes, the wheel in 120ths of a notch).
		struct InputRecord
		{
			int32		object;
			int32		data;
		};

		enum InputReadResult
		{
			kInputReadOkay,
			kInputReadOverflow,			// records were lost since the last read; more may follow
			kInputReadLost				// the device lost its input (focus went away, or it was detached)
		};

		// A pad's state in the layout of the pad controls: buttons 0-3 the direction pad (up, down, left,
		// right), 4 start, 5 back, 6-7 the thumb buttons, 8-9 the shoulders, 12-15 A, B, X, Y; triggers
		// 0-255; thumbs signed with up positive. The packet number changes whenever the state does.
		struct PadState
		{
			uint32		packetNumber;
			uint32		buttons;
			uint8		leftTrigger;
			uint8		rightTrigger;
			int16		thumbLX;
			int16		thumbLY;
			int16		thumbRX;
			int16		thumbRY;
		};

		// Opens every device present now; devices attached later are not seen. False only when the
		// event system is missing; without joystick support there are simply no joysticks or pads.
		bool InitializeInput(void);
		void TerminateInput(void);

		int32 GetInputDeviceCount(void);
		InputDeviceKind GetInputDeviceKind(int32 device);
		const char *GetInputDeviceName(int32 device);

		// Pads are numbered 0-3 in the order found; -1 for a device that is no pad.
		int32 GetInputPadIndex(int32 device);

		int32 GetInputObjectCount(int32 device);
		bool GetInputObject(int32 device, int32 object, InputObjectInfo *info);

		// Acquiring empties the device's ring and starts filling it; an acquired mouse moves in relative mode, from the
		// moment a window has the focus (the capture itself never counts as a move).
		void AcquireInputDevice(int32 device);
		void UnacquireInputDevice(int32 device);

		// Takes up to max records, oldest first, into records; count receives how many were taken.
		// A device that lost its input gives no records until it is acquired again.
		InputReadResult ReadInputDevice(int32 device, InputRecord *records, int32 max, int32 *count);

		// Joysticks are polled: the changes since the last poll join the ring of an acquired joystick.
		void PollInputDevice(int32 device);

		// False when the pad is gone.
		bool GetPadState(int32 pad, PadState *state);

		// The window's event pump hands every event here first: keys and mouse fill the rings of the
		// acquired devices, and a lost focus takes their input away.
		void RecordInputEvent(const SDL_Event *event);
	}
}
