#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Manager.h"
#include "core/Text.h"
#include "core/Variables.h"
#include "core/Vector.h"
#include "world/Link.h"
#include "world/Tree.h"

namespace Kz
{
	class InputDevice;
	class InputControl;

	enum : EngineResult
	{
		kInputInitFailed		= MakeResult('IN', 1)
	};

	// Which devices the input manager reads. Whatever it does not read, the window's own mouse and key
	// events serve the interface.
	enum : uint32
	{
		kInputInactive			= 0,
		kInputMouseActive		= 1 << 0,
		kInputKeyboardActive	= 1 << 1,
		kInputJoystickActive	= 1 << 2,
		kInputAllActive			= 7,

		// Every device is read, and controls report activity to the control callback instead of driving
		// their actions, so that a binding window can learn which control the user moved.
		kInputConfigMode		= 0xFFFFFFFF
	};

	enum
	{
		kActionNoBindingWrite	= 1 << 0,		// the bindings script leaves out the controls bound to it
		kActionPermanent		= 1 << 1,		// ClearAllControlActions leaves its controls bound
		kActionLocked			= 1 << 2		// its controls are still counted, but it neither begins nor ends
	};

	enum
	{
		kMouseInverted			= 1 << 0,
		kMouseSmooth			= 1 << 1
	};

	typedef void InputProc(void *cookie);
	typedef void ControlProc(InputControl *control, float value, void *cookie);

	// Something the program does in answer to input, named by a type code; type 0 marks an action
	// made from command text, which bindings name by that text. Controls bound to an action read null
	// once it is destroyed.
	class Action : public ListElement<Action>, public LinkTarget
	{
		friend class InputControl;
		friend class InputDevice;

		private:

			Type		actionType;
			uint32		actionFlags;

			// How many bound buttons hold the action now; never below 0.
			int32		pressCount;

		protected:

			explicit Action(Type type)
			{
				actionType = type;
				actionFlags = 0;
				pressCount = 0;
			}

		public:

			~Action() override;

			Type GetActionType(void) const
			{
				return (actionType);
			}

			uint32 GetActionFlags(void) const
			{
				return (actionFlags);
			}

			void SetActionFlags(uint32 flags)
			{
				actionFlags = flags;
			}

			int32 GetPressCount(void) const
			{
				return (pressCount);
			}

			// Begin comes with the first of the bound buttons pressed, End with the last released. Axes,
			// deltas and sliders call Update; direction pads call Move with 0-7 clockwise from north, -1 centred.
			virtual void Begin(void);
			virtual void End(void);
			virtual void Move(int32 value);
			virtual void Update(float value);

			// The text by which a binding names an action without a type code.
			virtual const char *GetActionName(void) const
			{
				return ("");
			}
	};

	// An action made by the "bind" command from command text, which it executes when it begins. It
	// belongs to the one control it is bound to.
	class CommandAction : public Action, public Memory<InputDevice>
	{
		private:

			String<255>		commandText;

		public:

			explicit CommandAction(const char *text);
			~CommandAction() override;

			void Begin(void) override;

			const char *GetActionName(void) const override
			{
				return (commandText);
			}
	};

	// One key, button or axis of a device. The controls of a device are the subnodes of its root
	// control, which has type 0 and an empty name.
	class InputControl : public Tree<InputControl>, public Memory<InputDevice>
	{
		private:

			Type			controlType;
			InputDevice		*controlDevice;
			Link			actionLink;
			Link			heldLink;
			String<127>		controlName;

			// The control's place in its device's buffered data.
			int32			dataOffset;

			// Clears the held link and takes one press from the action; the last press ends it.
			void LetGoOfAction(Action *action);

		protected:

			// Calls the input manager's control callback; true also when none is set.
			bool ReportControl(float value);

		public:

			explicit InputControl(const char *name = "");
			InputControl(Type type, InputDevice *device, const char *name);
			~InputControl() override;

			Type GetControlType(void) const
			{
				return (controlType);
			}

			InputDevice *GetControlDevice(void) const
			{
				return (controlDevice);
			}

			const char *GetControlName(void) const
			{
				return (controlName);
			}

			int32 GetDataOffset(void) const
			{
				return (dataOffset);
			}

			void SetDataOffset(int32 offset)
			{
				dataOffset = offset;
			}

			Action *GetControlAction(void) const
			{
				return (static_cast<Action *>(actionLink.GetTarget()));
			}

			// The action that this control, a pressed button, holds now.
			Action *GetHeldAction(void) const
			{
				return (static_cast<Action *>(heldLink.GetTarget()));
			}

			// Binds the action (null unbinds). A command action bound before is destroyed, as it belongs
			// to this control. Press counts and the held action stay as they are.
			void SetControlAction(Action *action);

			// A pressed button holds its action until it is released or its device lets go of it.
			void PressAction(void);
			void ReleaseAction(void);

			// Lets go of the held action as a release would; when the device stops delivering input.
			void ReleaseHeldAction(void);

			// Ends the bound action when any button holds it, without a release; after lost input.
			void ResetAction(void);

			// A new raw value outside configuration mode.
			virtual void HandleValue(int32 value);

			// A new raw value in configuration mode; true when the control reported itself.
			virtual bool ReportValue(int32 value);
	};

	// Keys and buttons: pressed while the raw value has a bit of the mask.
	class ButtonControl : public InputControl
	{
		private:

			uint32		buttonMask;

		public:

			ButtonControl(Type type, InputDevice *device, const char *name, uint32 mask);

			void HandleValue(int32 value) override;
			bool ReportValue(int32 value) override;
	};

	// Absolute and rotation axes, giving -1 to 1 with a dead zone around the centre.
	class AxisControl : public InputControl
	{
		private:

			int32		axisIndex;
			float		negativeRange;
			float		positiveRange;
			float		axisCenter;
			float		deadZone;
			float		axisScale;

		public:

			AxisControl(Type type, InputDevice *device, const char *name, int32 index);

			int32 GetAxisIndex(void) const
			{
				return (axisIndex);
			}

			void SetAxisRange(int32 minimum, int32 maximum, int32 zone);
			float GetAxisValue(int32 value) const;

			void HandleValue(int32 value) override;
			bool ReportValue(int32 value) override;
	};

	// Relative axes (mouse movement and wheel): each change goes to the action as it is.
	class DeltaControl : public AxisControl
	{
		public:

			DeltaControl(InputDevice *device, const char *name, int32 index);

			void HandleValue(int32 value) override;
			bool ReportValue(int32 value) override;
	};

	// Sliders and triggers, giving 0 to 1 above a threshold.
	class SliderControl : public InputControl
	{
		private:

			float		sliderMaximum;
			float		sliderThreshold;
			float		sliderScale;

		public:

			SliderControl(InputDevice *device, const char *name);

			void SetSliderRange(int32 minimum, int32 maximum, int32 zone);
			float GetSliderValue(int32 value) const;

			void HandleValue(int32 value) override;
			bool ReportValue(int32 value) override;
	};

	// Direction pads: the raw value is an angle in hundredths of a degree clockwise from north, or
	// 0xFFFF in its low half when centred.
	class DpadControl : public InputControl
	{
		private:

			int32		dpadStep;

		public:

			DpadControl(InputDevice *device, const char *name);

			void HandleValue(int32 value) override;
			bool ReportValue(int32 value) override;
	};

	class InputDevice : public ListElement<InputDevice>, public Memory<InputDevice>
	{
		private:

			Type			deviceType;
			bool			activeFlag;
			InputControl	rootControl;
			String<255>		deviceName;

		protected:

			// Activates the device while the mode has the bit, deactivates it otherwise.
			void ApplyDeviceMode(uint32 mode, uint32 bit);

			// Ends every action a button of the device holds: what it would do if the device could tell.
			void ReleaseHeldActions(void);

			// Ends every bound action that any button holds, after the device lost its input.
			void ResetActions(void);

		public:

			InputDevice(Type type, const char *name);
			~InputDevice() override;

			Type GetDeviceType(void) const
			{
				return (deviceType);
			}

			const char *GetDeviceName(void) const
			{
				return (deviceName);
			}

			bool Active(void) const
			{
				return (activeFlag);
			}

			InputControl *GetRootControl(void)
			{
				return (&rootControl);
			}

			const InputControl *GetRootControl(void) const
			{
				return (&rootControl);
			}

			// The first control in depth-first order with the name, ignoring case.
			InputControl *FindControl(const char *name) const;

			virtual void Activate(void);
			virtual void Deactivate(void);
			virtual void SetDeviceMode(uint32 mode) = 0;

			// Feeds the new values to the controls; true when a control reported in configuration mode.
			virtual bool ProcessEvents(uint32 mode, bool discard);
	};

	// Keyboards, mice and joysticks: devices that buffer their changes as (control, value) records.
	class DirectInputDevice : public InputDevice
	{
		private:

			int32			platformDevice;
			int32			controlCount;

			// The control of each data offset, null where none is.
			int32			tableSize;
			InputControl	**controlTable;

		protected:

			DirectInputDevice(Type type, int32 device);

			// Builds the controls from the device's objects; keys and buttons get mask 0x80. Mouse
			// movement and the console and escape keys are bound to the built-in actions.
			void BuildControls(void);

			int32 GetPlatformDevice(void) const
			{
				return (platformDevice);
			}

		public:

			~DirectInputDevice() override;

			int32 GetControlCount(void) const
			{
				return (controlCount);
			}

			void Activate(void) override;
			void Deactivate(void) override;
			bool ProcessEvents(uint32 mode, bool discard) override;
	};

	class KeyboardDevice : public DirectInputDevice
	{
		public:

			explicit KeyboardDevice(int32 device);
			~KeyboardDevice() override;

			void SetDeviceMode(uint32 mode) override;
			bool ProcessEvents(uint32 mode, bool discard) override;
	};

	class MouseDevice : public DirectInputDevice
	{
		public:

			explicit MouseDevice(int32 device);
			~MouseDevice() override;

			void SetDeviceMode(uint32 mode) override;
	};

	class JoystickDevice : public DirectInputDevice
	{
		public:

			explicit JoystickDevice(int32 device);
			~JoystickDevice() override;

			void SetDeviceMode(uint32 mode) override;
			bool ProcessEvents(uint32 mode, bool discard) override;
	};

	// Pads are read as a whole state each frame; only what changed reaches the controls.
	class XInputDevice : public InputDevice
	{
		public:

			enum
			{
				kPadButtonCount		= 14,
				kPadTriggerCount	= 2,
				kPadThumbCount		= 4,
				kPadControlCount	= kPadButtonCount + kPadTriggerCount + kPadThumbCount
			};

		private:

			int32			padIndex;
			uint32			packetNumber;
			uint8			buttonState[kPadButtonCount];
			uint8			triggerState[kPadTriggerCount];
			int16			thumbState[kPadThumbCount];
			InputControl	*padControl[kPadControlCount];

		public:

			explicit XInputDevice(int32 index);
			~XInputDevice() override;

			int32 GetPadIndex(void) const
			{
				return (padIndex);
			}

			void SetDeviceMode(uint32 mode) override;
			bool ProcessEvents(uint32 mode, bool discard) override;
	};

	// The built-in actions of the input manager.
	class ConsoleAction : public Action
	{
		public:

			ConsoleAction();
			void Begin(void) override;
	};

	class EscapeAction : public Action
	{
		public:

			EscapeAction();
			void Begin(void) override;
	};

	// 'MOSX', 'MOSY' and 'MOSZ' add their movement to the frame's mouse delta; x is negated.
	class MouseAction : public Action
	{
		public:

			explicit MouseAction(Type type);
			void Update(float value) override;
	};

	// A binding that a script gave a control of a device that is not attached (a pad unplugged since the script
	// was written, or the shipped pad bindings on a machine without one), kept as it was given so that the
	// bindings written back still hold it for a start with the device.
	class AbsentBinding : public ListElement<AbsentBinding>
	{
		public:

			String<255>		deviceName;
			String<127>		controlName;
			String<255>		bindingText;
	};

	class InputMgr : public Manager<InputMgr>
	{
		private:

			ConsoleAction	consoleAction;
			EscapeAction	escapeAction;
			MouseAction		mouseXAction;
			MouseAction		mouseYAction;
			MouseAction		mouseZAction;

			uint32			mouseFlags;

			// Half of the previous frame's raw movement, for smoothing.
			Vector3D		mouseHistory;

			List<AbsentBinding>	absentBindingList;

			void CreateDevices(void);
			void ReportDevices(void) const;

			// Keeps, replaces or (for an empty text) forgets the binding of a control of a device that is not
			// attached; nothing for an attached device or none named.
			void KeepAbsentBinding(const char *deviceName, const char *controlName, const char *actionText);

			static void SensitivityProc(Variable *variable, void *cookie);
			static void InvertMouseProc(Variable *variable, void *cookie);
			static void SmoothMouseProc(Variable *variable, void *cookie);

		public:

			// The mode the manager reads devices in, and the mode the window's event routing obeys: the mode
			// before the last change until the next input task.
			static uint32	inputMode;
			static uint32	previousMode;

			// The input devices in the order they were found, and the registered actions; the manager owns both.
			List<InputDevice>	deviceList;
			List<Action>		actionList;

			// 'CONS' runs the console callback, 'ESCP' the escape callback; the control callback hears
			// which control moved in configuration mode.
			InputProc		*consoleProc;
			void			*consoleCookie;
			InputProc		*escapeProc;
			void			*escapeCookie;
			ControlProc		*controlProc;
			void			*controlCookie;

			// 1 to 100; the multipliers scale mouseDelta, whose x is negated and z is the wheel.
			int32			mouseSensitivity;
			Vector3D		mouseMultiplier;
			Vector3D		mouseDelta;

			InputMgr();
			~InputMgr();

			EngineResult Construct(void);
			void Destruct(void);

			static uint32 GetInputMode(void)
			{
				return (inputMode);
			}

			static uint32 GetFrameInputMode(void)
			{
				return (previousMode);
			}

			uint32 GetMouseFlags(void) const
			{
				return (mouseFlags);
			}

			InputDevice *FindDevice(const char *name) const;
			InputDevice *FindDevice(Type type) const;
			Action *FindAction(Type type) const;

			void AddAction(Action *action)
			{
				actionList.Append(action);
			}

			// The n-th control (from 1) bound to the action, devices in list order and controls depth first.
			InputControl *GetActionControl(const Action *action, int32 n) const;

			void ClearAllControlActions(void);

			void SetInputMode(uint32 mode);
			void SetMouseSensitivity(int32 sensitivity);
			void SetMouseFlags(uint32 flags);

			// Reads the active devices; called once a frame, only while the application is active.
			void InputTask(void);

			// Binds a control of the device named by the "device" variable (else the keyboard) by name:
			// an empty action unbinds, "%" and four characters name an action by type code, any other "%"
			// text only unbinds, and any other text becomes a command action. The binding of a named device
			// that is not attached is kept for the bindings script (and falls back to the keyboard's control of
			// that name, if any).
			void BindControl(const char *controlName, const char *actionText);
			void UnbindControl(const char *controlName);

			// The kept bindings of devices that are not attached, in the order they were given.
			const List<AbsentBinding> *GetAbsentBindingList(void) const
			{
				return (&absentBindingList);
			}
			InputControl *FindBindingControl(const char *controlName) const;
	};

	KZ_DECLARE_MANAGER(InputMgr)

	KZ_EXPORT extern InputMgr *TheInputMgr;
}
