/*
 * Turns keyboard, mouse, joystick and pad input into calls on bound actions. Each device owns a
 * tree of controls, and each control links to at most one action. InputTask runs once per pass,
 * letting active devices read their input and hand values to controls, which call Begin, End, Move
 * or Update on the action. In kInputConfigMode the same devices report the control that was used
 * instead of driving its action. Mouse movement gathers in mouseDelta and may be smoothed.
 * Construct must register the built-in actions before it creates devices, since keys and mouse
 * axes look them up while being built.
 */
#include "devices/InputMgr.h"
#include "core/Engine.h"
#include "platform/PlatformInput.h"
#include "platform/PlatformWindow.h"

KZ_DEFINE_MANAGER(InputMgr, TheInputMgr)

using namespace Kz;

uint32 InputMgr::inputMode = kInputInactive;
uint32 InputMgr::previousMode = kInputInactive;

namespace
{
	// Records fetched per read into a stack array; a longer backlog takes several reads.
	constexpr int32 kInputBatchSize = 32;
	// Buffered key and button data has this bit set while the button is down, so a record without
	// it counts as a release.
	constexpr uint32 kBufferedButtonMask = 0x80;
	// Pad buttons arrive as 0 or 1 rather than with a high bit, so any set bit counts as down.
	constexpr uint32 kPadButtonMask = 0xFFFFFFFF;

	// The key left of 1 opens the console and Escape escapes, on every layout.
	constexpr uint32 kConsoleScanCode = 0x29;
	constexpr uint32 kEscapeScanCode = 0x01;

	// Built-in actions are neither written to the bindings script nor cleared.
	constexpr uint32 kBuiltInActionFlags = kActionNoBindingWrite | kActionPermanent;

	// Used when there is no engine to hold variables. Construct gives the "sensitivity" variable
	// the text "25", so change both together.
	constexpr int32 kDefaultSensitivity = 25;
	constexpr float kSensitivityScale = 0.0002F;

	float MinFloat(float a, float b)
	{
		return ((a < b) ? a : b);
	}

	float MaxFloat(float a, float b)
	{
		return ((a > b) ? a : b);
	}

	float AbsFloat(float a)
	{
		return ((a < 0.0F) ? -a : a);
	}

	// Links keep pointing at the built-in actions until the manager lets go of them.
	void ReleaseLinks(Action *action)
	{
		// Clearing a link takes it off the action's list, so the first link is a new one each time
		// and the loop ends when none is left.
		while (Link *link = action->GetFirstLink())
		{
			link->SetTarget(nullptr);
		}
	}

	struct PadControlInfo
	{
		const char	*name;
		int32		axisIndex;
		int32		deadZone;
	};

	// The order is tied to GetPadButtonBit: entry 10, "A", reads bit 12, and entry 13, "Y", reads
	// bit 15. Moving a name here without changing that mapping would label the wrong button.
	const char *const kPadButtonName[XInputDevice::kPadButtonCount] =
	{
		"Up", "Down", "Left", "Right", "Start", "Back", "Left Thumb", "Right Thumb", "Left Shoulder",
		"Right Shoulder", "A", "B", "X", "Y"
	};

	const char *const kPadTriggerName[XInputDevice::kPadTriggerCount] = {"Left Trigger", "Right Trigger"};

	// Must stay in the order left X, left Y, right X, right Y, because ProcessEvents fills its
	// thumb array in that order and pairs the two by index.
	const PadControlInfo kPadThumbInfo[XInputDevice::kPadThumbCount] =
	{
		{"Left Thumb X Axis", 0, 7849}, {"Left Thumb Y Axis", 1, 7849}, {"Right Thumb X Axis", 0, 8689}, {"Right Thumb Y Axis", 1, 8689}
	};

	constexpr int32 kTriggerDeadZone = 30;

	// Buttons 0-9 follow the bits of the same number; A, B, X and Y follow bits 12-15.
	int32 GetPadButtonBit(int32 button)
	{
		return ((button < 10) ? button : button + 2);
	}
}

Action::~Action()
{
}

void Action::Begin(void)
{
}

void Action::End(void)
{
}

void Action::Move(int32)
{
}

void Action::Update(float)
{
}

// Type 0 marks an action owned by its control: InputControl::SetControlAction deletes such an
// action when the control is given another. Actions with a nonzero type are shared and survive
// rebinding.
CommandAction::CommandAction(const char *text) : Action(0), commandText(text)
{
	SetActionFlags(kActionPermanent);
}

CommandAction::~CommandAction()
{
}

void CommandAction::Begin(void)
{
	// The command may rebind this control and so destroy this action while it runs.
	String<255> text(commandText);
	if (TheEngine)
	{
		TheEngine->ExecuteText(text);
	}
}

InputControl::InputControl(const char *name) : controlName(name)
{
	controlType = 0;
	controlDevice = nullptr;
	dataOffset = 0;
}

InputControl::InputControl(Type type, InputDevice *device, const char *name) : controlName(name)
{
	controlType = type;
	controlDevice = device;
	dataOffset = 0;
}

InputControl::~InputControl()
{
}

// The early return matters for command actions: binding the same one again would otherwise delete
// the action just set. The link moves to the new action before the old one is deleted, so it never
// points at a destroyed object.
void InputControl::SetControlAction(Action *action)
{
	Action *previous = GetControlAction();
	if (previous == action)
	{
		return;
	}

	actionLink.SetTarget(action);
	if ((previous) && (previous->GetActionType() == 0))
	{
		delete previous;
	}
}

// Several controls may share an action, so presses are counted and only the first one calls Begin.
// The count goes up even for a locked action, which keeps it in step with the releases. Begin
// comes last, because a command run from it may destroy the action.
void InputControl::PressAction(void)
{
	Action *action = GetControlAction();
	if (!action)
	{
		return;
	}

	heldLink.SetTarget(action);
	if ((action->pressCount++ == 0) && (!(action->actionFlags & kActionLocked)))
	{
		action->Begin();
	}
}

// Counterpart of PressAction. With two keys held on one action the count goes from 2 to 1 without
// End, then from 1 to 0 with it. A release that finds the count already at 0, as after
// ResetAction, changes nothing and calls no End.
void InputControl::LetGoOfAction(Action *action)
{
	if (!action)
	{
		return;
	}

	heldLink.SetTarget(nullptr);
	if ((action->pressCount > 0) && (action->pressCount-- == 1) && (!(action->actionFlags & kActionLocked)))
	{
		action->End();
	}
}

void InputControl::ReleaseAction(void)
{
	LetGoOfAction(GetControlAction());
}

// Works on the action recorded by PressAction rather than the current binding, so a control that
// is not held has nothing to release. Devices use this when they are deactivated.
void InputControl::ReleaseHeldAction(void)
{
	LetGoOfAction(GetHeldAction());
}

// Drops all presses of the action at once, whichever controls made them. When several controls
// share it, the first one visited calls End and the others find a count of 0. Releases that arrive
// afterwards are ignored by LetGoOfAction.
void InputControl::ResetAction(void)
{
	Action *action = GetControlAction();
	if ((action) && (action->pressCount > 0))
	{
		action->pressCount = 0;
		if (!(action->actionFlags & kActionLocked))
		{
			action->End();
		}
	}
}

// Returns true even when no controlProc is installed. That result travels back through
// ProcessEvents and ends InputTask's walk over the devices, so one pass reports at most one
// control.
bool InputControl::ReportControl(float value)
{
	if ((TheInputMgr) && (TheInputMgr->controlProc))
	{
		(*TheInputMgr->controlProc)(this, value, TheInputMgr->controlCookie);
	}

	return (true);
}

void InputControl::HandleValue(int32)
{
}

bool InputControl::ReportValue(int32)
{
	return (false);
}

ButtonControl::ButtonControl(Type type, InputDevice *device, const char *name, uint32 mask) : InputControl(type, device, name)
{
	buttonMask = mask;
}

void ButtonControl::HandleValue(int32 value)
{
	if (((uint32) value & buttonMask) != 0)
	{
		PressAction();
	}
	else
	{
		ReleaseAction();
	}
}

// Only a press is reported; letting the button go while choosing a binding reports nothing.
bool ButtonControl::ReportValue(int32 value)
{
	if (((uint32) value & buttonMask) == 0)
	{
		return (false);
	}

	return (ReportControl(1.0F));
}

AxisControl::AxisControl(Type type, InputDevice *device, const char *name, int32 index) : InputControl(type, device, name)
{
	axisIndex = index;
	negativeRange = -1.0F;
	positiveRange = 1.0F;
	axisCenter = 0.0F;
	deadZone = 0.0F;
	axisScale = 1.0F;
}

// The centre is the midpoint, so both halves have equal length and one scale serves both. For
// -32768 to 32767 with a zone of 7849, the centre is -0.5, the half range 32767.5 and the scale 1
// / 24918.5. The zone must be smaller than the half range, or the scale has no usable value.
void AxisControl::SetAxisRange(int32 minimum, int32 maximum, int32 zone)
{
	axisCenter = ((float) minimum + (float) maximum) * 0.5F;
	negativeRange = (float) minimum - axisCenter;
	positiveRange = (float) maximum - axisCenter;
	deadZone = (float) zone;
	axisScale = 1.0F / (positiveRange - deadZone);
}

// Maps a raw position to -1 through 1, with 0 inside the dead zone. The zone is subtracted from
// what remains, so the output grows from 0 at its edge instead of jumping. With the range -32768
// to 32767 and a zone of 7849, 20000 gives 12151.5 / 24918.5, about 0.49, and 32767 gives 1.
float AxisControl::GetAxisValue(int32 value) const
{
	float x = (float) value - axisCenter;
	if (AbsFloat(x) <= deadZone)
	{
		return (0.0F);
	}

	if (x > 0.0F)
	{
		return ((MinFloat(x, positiveRange) - deadZone) * axisScale);
	}

	return ((MaxFloat(x, negativeRange) + deadZone) * axisScale);
}

void AxisControl::HandleValue(int32 value)
{
	Action *action = GetControlAction();
	if (action)
	{
		action->Update(GetAxisValue(value));
	}
}

bool AxisControl::ReportValue(int32 value)
{
	if (AbsFloat((float) value - axisCenter) <= deadZone)
	{
		return (false);
	}

	return (ReportControl(GetAxisValue(value)));
}

DeltaControl::DeltaControl(InputDevice *device, const char *name, int32 index) : AxisControl('DELT', device, name, index)
{
}

// Passes on the raw distance moved since the last record, with no range or scale applied, unlike
// the absolute position of AxisControl. A zero movement carries nothing, so it is skipped.
void DeltaControl::HandleValue(int32 value)
{
	Action *action = GetControlAction();
	if ((action) && (value != 0))
	{
		action->Update((float) value);
	}
}

bool DeltaControl::ReportValue(int32 value)
{
	if (value == 0)
	{
		return (false);
	}

	// Moving the mouse to reach the binding window must not count as choosing it.
	const InputDevice *device = GetControlDevice();
	if ((device) && (device->GetDeviceType() == 'MOUS') && (GetAxisIndex() < 2))
	{
		return (false);
	}

	return (ReportControl((float) value));
}

SliderControl::SliderControl(InputDevice *device, const char *name) : InputControl('SLID', device, name)
{
	sliderMaximum = 1.0F;
	sliderThreshold = 0.0F;
	sliderScale = 1.0F;
}

// The zone lies above the minimum, since a slider rests at one end and not in the middle. The
// threshold must stay below the maximum, because the scale divides by their difference.
void SliderControl::SetSliderRange(int32 minimum, int32 maximum, int32 zone)
{
	sliderMaximum = (float) maximum;
	sliderThreshold = (float) minimum + (float) zone;
	sliderScale = 1.0F / (sliderMaximum - sliderThreshold);
}

// Gives 0 up to the threshold and 1 at the maximum or beyond. With a range of 0 to 255 and a zone
// of 30, the threshold is 30 and the scale 1 / 225, so 142 gives 112 / 225, about 0.5.
float SliderControl::GetSliderValue(int32 value) const
{
	float v = (float) value;
	if (v <= sliderThreshold)
	{
		return (0.0F);
	}

	return ((MinFloat(v, sliderMaximum) - sliderThreshold) * sliderScale);
}

void SliderControl::HandleValue(int32 value)
{
	Action *action = GetControlAction();
	if (action)
	{
		action->Update(GetSliderValue(value));
	}
}

bool SliderControl::ReportValue(int32 value)
{
	if ((float) value <= sliderThreshold)
	{
		return (false);
	}

	return (ReportControl(GetSliderValue(value)));
}

DpadControl::DpadControl(InputDevice *device, const char *name) : InputControl('DPAD', device, name)
{
	dpadStep = 4500;
}

// A low word of 0xFFFF means the hat is centred and becomes -1. Other values are divided into
// steps of 4500: 0 gives direction 0, 9000 gives 2 and 31500 gives 7.
void DpadControl::HandleValue(int32 value)
{
	Action *action = GetControlAction();
	if (!action)
	{
		return;
	}

	if (((uint32) value & 0xFFFF) == 0xFFFF)
	{
		action->Move(-1);
	}
	else
	{
		action->Move(value / dpadStep);
	}
}

bool DpadControl::ReportValue(int32 value)
{
	if (((uint32) value & 0xFFFF) == 0xFFFF)
	{
		return (false);
	}

	return (ReportControl((float) (value / dpadStep)));
}

// The root control has type 0 and an empty name. It only anchors the tree; walks start at its
// first subnode, so it is never bound or listed itself.
InputDevice::InputDevice(Type type, const char *name) : rootControl(0, this, ""), deviceName(name)
{
	deviceType = type;
	activeFlag = false;
}

// A virtual call from a destructor no longer reaches derived classes, so the base version is named
// outright. It ends the held actions, while DirectInputDevice's destructor, which runs earlier,
// has already unacquired the platform device.
InputDevice::~InputDevice()
{
	if (activeFlag)
	{
		InputDevice::Deactivate();
	}
}

InputControl *InputDevice::FindControl(const char *name) const
{
	const InputControl *root = &rootControl;
	for (InputControl *control = root->GetFirstSubnode(); control; control = root->GetNextNode(control))
	{
		if (Text::CompareTextCaseless(control->GetControlName(), name))
		{
			return (control);
		}
	}

	return (nullptr);
}

void InputDevice::Activate(void)
{
	activeFlag = true;
}

// Ends held actions because their release events will not be seen once the device stops being
// read; without this an action could stay begun.
void InputDevice::Deactivate(void)
{
	activeFlag = false;
	ReleaseHeldActions();
}

bool InputDevice::ProcessEvents(uint32, bool)
{
	return (false);
}

// Acts only when the device's bit changes state. Switching between two modes that both contain the
// bit leaves the device running and its held actions untouched.
void InputDevice::ApplyDeviceMode(uint32 mode, uint32 bit)
{
	if ((mode & bit) != 0)
	{
		if (!activeFlag)
		{
			Activate();
		}
	}
	else if (activeFlag)
	{
		Deactivate();
	}
}

void InputDevice::ReleaseHeldActions(void)
{
	for (InputControl *control = rootControl.GetFirstSubnode(); control; control = rootControl.GetNextNode(control))
	{
		control->ReleaseHeldAction();
	}
}

void InputDevice::ResetActions(void)
{
	for (InputControl *control = rootControl.GetFirstSubnode(); control; control = rootControl.GetNextNode(control))
	{
		control->ResetAction();
	}
}

DirectInputDevice::DirectInputDevice(Type type, int32 device) : InputDevice(type, Platform::GetInputDeviceName(device))
{
	platformDevice = device;
	controlCount = 0;
	tableSize = 0;
	controlTable = nullptr;
}

DirectInputDevice::~DirectInputDevice()
{
	// The active flag is still set here, since the base destructor that clears it runs afterwards.
	// Only the lookup table is freed below, not the controls it points to.
	if (Active())
	{
		Platform::UnacquireInputDevice(platformDevice);
	}

	Heap::Release(controlTable, true);
}

// Makes one control per platform object and files it in controlTable under the object's number,
// the same number that input records carry. Objects that cannot be described, or whose kind has no
// case, leave a null entry, which ProcessEvents skips.
void DirectInputDevice::BuildControls(void)
{
	int32 objectCount = Platform::GetInputObjectCount(platformDevice);
	if (objectCount <= 0)
	{
		return;
	}

	controlTable = static_cast<InputControl **>(Memory<InputDevice>::heap.Allocate(objectCount * sizeof(InputControl *), kMemBlockArray));
	if (!controlTable)
	{
		return;
	}

	// Set only once the table exists. If the allocation fails, tableSize stays 0 and the range
	// check in ProcessEvents turns down every record.
	tableSize = objectCount;
	for (int32 object = 0; object < objectCount; object++)
	{
		controlTable[object] = nullptr;

		Platform::InputObjectInfo info;
		if (!Platform::GetInputObject(platformDevice, object, &info))
		{
			continue;
		}

		InputControl *control = nullptr;
		Type defaultAction = 0;
		switch (info.kind)
		{
			case Platform::kInputObjectKey:
				control = new ButtonControl('KEYB', this, info.name, kBufferedButtonMask);
				if ((info.scanCode == kConsoleScanCode) || (info.name[0] == '`'))
				{
					defaultAction = 'CONS';
				}
				else if (info.scanCode == kEscapeScanCode)
				{
					defaultAction = 'ESCP';
				}

				break;

			case Platform::kInputObjectButton:
				control = new ButtonControl('BTTN', this, info.name, kBufferedButtonMask);
				break;

			case Platform::kInputObjectAxis:
			case Platform::kInputObjectRotationAxis:
			{
				AxisControl *axis = new AxisControl((info.kind == Platform::kInputObjectAxis) ? 'AXIS' : 'RTAX', this, info.name, info.axisIndex);
				if (axis)
				{
					axis->SetAxisRange(info.minimum, info.maximum, 0);
				}

				control = axis;
				break;
			}

			case Platform::kInputObjectRelativeAxis:
			{
				static const Type mouseAction[3] = {'MOSX', 'MOSY', 'MOSZ'};
				control = new DeltaControl(this, info.name, info.axisIndex);
				if ((GetDeviceType() == 'MOUS') && (info.axisIndex >= 0) && (info.axisIndex < 3))
				{
					defaultAction = mouseAction[info.axisIndex];
				}

				break;
			}

			case Platform::kInputObjectSlider:
			{
				SliderControl *slider = new SliderControl(this, info.name);
				if (slider)
				{
					// A sixteenth of the travel counts as rest. For a range of 0 to 65535 that is
					// 4095, so the slider gives 0 up to there.
					slider->SetSliderRange(info.minimum, info.maximum, (info.maximum - info.minimum) / 16);
				}

				control = slider;
				break;
			}

			case Platform::kInputObjectHat:
				control = new DpadControl(this, info.name);
				break;
		}

		if (!control)
		{
			continue;
		}

		if ((defaultAction != 0) && (TheInputMgr))
		{
			// This finds the built-in actions only because Construct has already put them in
			// actionList.
			control->SetControlAction(TheInputMgr->FindAction(defaultAction));
		}

		control->SetDataOffset(object);
		controlTable[object] = control;
		GetRootControl()->AppendSubnode(control);
		controlCount++;
	}
}

void DirectInputDevice::Activate(void)
{
	InputDevice::Activate();
	Platform::AcquireInputDevice(platformDevice);
}

// Unacquires first, so that input has stopped by the time the base class ends the held actions.
void DirectInputDevice::Deactivate(void)
{
	Platform::UnacquireInputDevice(platformDevice);
	InputDevice::Deactivate();
}

// In kInputConfigMode one record is read per call and offered to ReportValue, without touching any
// action. In the other modes records are read in batches and handed to HandleValue in the order
// they arrived. The result is true only when a control was reported.
bool DirectInputDevice::ProcessEvents(uint32 mode, bool discard)
{
	Platform::InputRecord record[kInputBatchSize];
	int32 count = 0;

	if (mode == kInputConfigMode)
	{
		Platform::InputReadResult result = Platform::ReadInputDevice(platformDevice, record, 1, &count);
		if (result == Platform::kInputReadLost)
		{
			Platform::AcquireInputDevice(platformDevice);
			return (false);
		}

		if ((count == 1) && (record[0].object >= 0) && (record[0].object < tableSize) && (controlTable[record[0].object]))
		{
			return (controlTable[record[0].object]->ReportValue(record[0].data));
		}

		return (false);
	}

	for (;;)
	{
		Platform::InputReadResult result = Platform::ReadInputDevice(platformDevice, record, kInputBatchSize, &count);
		if (result == Platform::kInputReadLost)
		{
			Platform::AcquireInputDevice(platformDevice);
			// Releases may have gone by while the device was lost, so pressed actions are ended
			// here instead of waiting for key-up records that may never come.
			ResetActions();
			break;
		}

		// Discarded records have still been read from the device, so they do not reach the actions
		// on a later pass.
		if (!discard)
		{
			for (int32 a = 0; a < count; a++)
			{
				int32 object = record[a].object;
				if ((object >= 0) && (object < tableSize) && (controlTable[object]))
				{
					controlTable[object]->HandleValue(record[a].data);
				}
			}
		}

		// Reads again only while the platform signals an overflow and still delivers records. The
		// count test keeps an overflow without records from looping forever.
		if ((result != Platform::kInputReadOverflow) || (count == 0))
		{
			break;
		}
	}

	return (false);
}

KeyboardDevice::KeyboardDevice(int32 device) : DirectInputDevice('KYBD', device)
{
	BuildControls();
}

KeyboardDevice::~KeyboardDevice()
{
}

void KeyboardDevice::SetDeviceMode(uint32 mode)
{
	ApplyDeviceMode(mode, kInputKeyboardActive);
}

// Interception has no effect in kInputConfigMode, because the base class returns there before it
// looks at the discard flag.
bool KeyboardDevice::ProcessEvents(uint32 mode, bool discard)
{
	// Keys that an interceptor (a text field) takes do not also drive actions.
	bool intercepted = (TheEngine) && (!TheEngine->keyboardEventInterceptorList.Empty());
	return (DirectInputDevice::ProcessEvents(mode, (discard) || (intercepted)));
}

MouseDevice::MouseDevice(int32 device) : DirectInputDevice('MOUS', device)
{
	BuildControls();
}

MouseDevice::~MouseDevice()
{
}

void MouseDevice::SetDeviceMode(uint32 mode)
{
	// The state from before the change is kept so that the code below runs only on a switch. A
	// mode change that leaves the mouse active, or inactive, does neither step.
	bool wasActive = Active();
	ApplyDeviceMode(mode, kInputMouseActive);

	if ((!wasActive) && (Active()))
	{
		Platform::CaptureMouse(false);
	}
	else if ((wasActive) && (!Active()) && (TheEngine))
	{
		// The window no longer hears the mouse, so a button it saw go down would never come up.
		TheEngine->ReleaseMouseButton();
	}
}

JoystickDevice::JoystickDevice(int32 device) : DirectInputDevice('JSTK', device)
{
	BuildControls();
}

JoystickDevice::~JoystickDevice()
{
}

void JoystickDevice::SetDeviceMode(uint32 mode)
{
	ApplyDeviceMode(mode, kInputJoystickActive);
}

bool JoystickDevice::ProcessEvents(uint32 mode, bool discard)
{
	// Polled before the read so that the device's current state is there to be fetched.
	Platform::PollInputDevice(GetPlatformDevice());
	return (DirectInputDevice::ProcessEvents(mode, discard));
}

// padControl holds the buttons first, then the triggers, then the thumb axes. With 14 buttons and
// 2 triggers, the triggers start at index 14 and the thumb axes at 16. ProcessEvents relies on
// this layout when it sets up its pointers into the array.
XInputDevice::XInputDevice(int32 index) : InputDevice('XBOX', "Xbox 360 Controller")
{
	padIndex = index;
	packetNumber = 0xFFFFFFFF;

	for (int32 a = 0; a < kPadButtonCount; a++)
	{
		buttonState[a] = 0;
		padControl[a] = new ButtonControl('BTTN', this, kPadButtonName[a], kPadButtonMask);
	}

	for (int32 a = 0; a < kPadTriggerCount; a++)
	{
		triggerState[a] = 0;
		SliderControl *slider = new SliderControl(this, kPadTriggerName[a]);
		if (slider)
		{
			slider->SetSliderRange(0, 255, kTriggerDeadZone);
		}

		padControl[kPadButtonCount + a] = slider;
	}

	for (int32 a = 0; a < kPadThumbCount; a++)
	{
		thumbState[a] = 0;
		const PadControlInfo& info = kPadThumbInfo[a];
		AxisControl *axis = new AxisControl('AXIS', this, info.name, info.axisIndex);
		if (axis)
		{
			axis->SetAxisRange(-32768, 32767, info.deadZone);
		}

		padControl[kPadButtonCount + kPadTriggerCount + a] = axis;
	}

	for (int32 a = 0; a < kPadControlCount; a++)
	{
		if (padControl[a])
		{
			padControl[a]->SetDataOffset(a);
			GetRootControl()->AppendSubnode(padControl[a]);
		}
	}
}

XInputDevice::~XInputDevice()
{
}

void XInputDevice::SetDeviceMode(uint32 mode)
{
	ApplyDeviceMode(mode, kInputJoystickActive);
}

// The pad is read as a whole state, not as a list of events, so changes are found by comparing
// with the values kept from earlier packets. An unchanged packet number means nothing moved, and
// the comparison is skipped.
bool XInputDevice::ProcessEvents(uint32 mode, bool)
{
	Platform::PadState state;
	if ((!Platform::GetPadState(padIndex, &state)) || (state.packetNumber == packetNumber))
	{
		return (false);
	}

	packetNumber = state.packetNumber;
	const uint8 trigger[kPadTriggerCount] = {state.leftTrigger, state.rightTrigger};
	const int16 thumb[kPadThumbCount] = {state.thumbLX, state.thumbLY, state.thumbRX, state.thumbRY};
	InputControl *const *triggerControl = &padControl[kPadButtonCount];
	InputControl *const *thumbControl = &padControl[kPadButtonCount + kPadTriggerCount];
	bool configuring = (mode == kInputConfigMode);

	for (int32 a = 0; a < kPadButtonCount; a++)
	{
		uint8 bit = (uint8) ((state.buttons >> GetPadButtonBit(a)) & 1);
		if (configuring)
		{
			// Held buttons report every frame; their states are not kept while configuring.
			if ((bit != 0) && (padControl[a]) && (padControl[a]->ReportValue(1)))
			{
				return (true);
			}
		}
		else if (bit != buttonState[a])
		{
			buttonState[a] = bit;
			if (padControl[a])
			{
				padControl[a]->HandleValue(bit);
			}
		}
	}

	for (int32 a = 0; a < kPadTriggerCount; a++)
	{
		if (trigger[a] == triggerState[a])
		{
			continue;
		}

		triggerState[a] = trigger[a];
		if (!triggerControl[a])
		{
			continue;
		}

		if (!configuring)
		{
			triggerControl[a]->HandleValue(trigger[a]);
		}
		else if (triggerControl[a]->ReportValue(trigger[a]))
		{
			return (true);
		}
	}

	for (int32 a = 0; a < kPadThumbCount; a++)
	{
		if (thumb[a] == thumbState[a])
		{
			continue;
		}

		thumbState[a] = thumb[a];
		if (!thumbControl[a])
		{
			continue;
		}

		if (!configuring)
		{
			thumbControl[a]->HandleValue(thumb[a]);
		}
		else if (thumbControl[a]->ReportValue(thumb[a]))
		{
			return (true);
		}
	}

	return (false);
}

ConsoleAction::ConsoleAction() : Action('CONS')
{
	SetActionFlags(kBuiltInActionFlags);
}

void ConsoleAction::Begin(void)
{
	if ((TheInputMgr) && (TheInputMgr->consoleProc))
	{
		(*TheInputMgr->consoleProc)(TheInputMgr->consoleCookie);
	}
}

EscapeAction::EscapeAction() : Action('ESCP')
{
	SetActionFlags(kBuiltInActionFlags);
}

void EscapeAction::Begin(void)
{
	if ((TheInputMgr) && (TheInputMgr->escapeProc))
	{
		(*TheInputMgr->escapeProc)(TheInputMgr->escapeCookie);
	}
}

MouseAction::MouseAction(Type type) : Action(type)
{
	SetActionFlags(kBuiltInActionFlags);
}

// Adds to the total because one pass can deliver many records: X movements of 3 and 4 leave
// delta.x at -7. InputTask clears the total before the devices are read, and mouseMultiplier is
// not applied here.
void MouseAction::Update(float value)
{
	if (!TheInputMgr)
	{
		return;
	}

	Vector3D& delta = TheInputMgr->mouseDelta;
	switch (GetActionType())
	{
		case 'MOSX': delta.x -= value; break;
		case 'MOSY': delta.y += value; break;
		case 'MOSZ': delta.z += value; break;
		default: break;
	}
}

InputMgr::InputMgr() :
		mouseXAction('MOSX'),
		mouseYAction('MOSY'),
		mouseZAction('MOSZ')
{
	mouseFlags = 0;
	mouseHistory.Set(0.0F, 0.0F, 0.0F);
	consoleProc = nullptr;
	consoleCookie = nullptr;
	escapeProc = nullptr;
	escapeCookie = nullptr;
	controlProc = nullptr;
	controlCookie = nullptr;
	mouseSensitivity = kDefaultSensitivity;
	mouseMultiplier.Set(0.0F, 0.0F, 0.0F);
	mouseDelta.Set(0.0F, 0.0F, 0.0F);
}

InputMgr::~InputMgr()
{
}

// The actions are listed first because CreateDevices binds keys and mouse axes to them through
// FindAction.
EngineResult InputMgr::Construct(void)
{
	inputMode = kInputInactive;
	previousMode = kInputInactive;

	actionList.Append(&consoleAction);
	actionList.Append(&escapeAction);
	actionList.Append(&mouseXAction);
	actionList.Append(&mouseYAction);
	actionList.Append(&mouseZAction);

	if (!Platform::InitializeInput())
	{
		return (kInputInitFailed);
	}

	CreateDevices();

	consoleProc = nullptr;
	escapeProc = nullptr;
	controlProc = nullptr;
	mouseFlags = 0;
	mouseHistory.Set(0.0F, 0.0F, 0.0F);
	mouseDelta.Set(0.0F, 0.0F, 0.0F);

	if (TheEngine)
	{
		TheEngine->InitVariable("sensitivity", "25", kVariablePermanent, &SensitivityProc, this);
		TheEngine->InitVariable("invertMouse", "0", kVariablePermanent, &InvertMouseProc, this);
		TheEngine->InitVariable("smoothMouse", "1", kVariablePermanent, &SmoothMouseProc, this);
	}
	else
	{
		// Sensitivity goes first: SetMouseFlags takes its scale from mouseMultiplier.x, which is
		// still 0 until then.
		SetMouseSensitivity(kDefaultSensitivity);
		SetMouseFlags(kMouseSmooth);
	}

	ReportDevices();
	return (kEngineOkay);
}

void InputMgr::CreateDevices(void)
{
	int32 deviceCount = Platform::GetInputDeviceCount();
	for (int32 device = 0; device < deviceCount; device++)
	{
		InputDevice *inputDevice = nullptr;
		switch (Platform::GetInputDeviceKind(device))
		{
			case Platform::kInputDeviceKeyboard: inputDevice = new KeyboardDevice(device); break;
			case Platform::kInputDeviceMouse: inputDevice = new MouseDevice(device); break;
			case Platform::kInputDeviceJoystick: inputDevice = new JoystickDevice(device); break;
			case Platform::kInputDevicePad: inputDevice = new XInputDevice(Platform::GetInputPadIndex(device)); break;
		}

		if (inputDevice)
		{
			deviceList.Append(inputDevice);
		}
	}

	// A second pass removes devices that ended up without controls. The next pointer is fetched
	// before the delete, since the device cannot be asked for it afterwards.
	InputDevice *inputDevice = deviceList.First();
	while (inputDevice)
	{
		InputDevice *next = inputDevice->Next();
		if (!inputDevice->GetRootControl()->GetFirstSubnode())
		{
			delete inputDevice;
		}

		inputDevice = next;
	}
}

void InputMgr::Destruct(void)
{
	inputMode = kInputInactive;

	// These actions are members of the manager, not heap objects. They are taken off the list
	// before Purge, and their links are cleared so that no control still points at them.
	Action *builtIn[5] = {&mouseYAction, &mouseXAction, &mouseZAction, &escapeAction, &consoleAction};
	for (Action *action : builtIn)
	{
		ReleaseLinks(action);
		action->Detach();
	}

	actionList.Purge();
	deviceList.Purge();
	absentBindingList.Purge();
	// Comes after the devices are purged, because destroying an active device still calls the
	// platform to unacquire it.
	Platform::TerminateInput();
}

// Writes an HTML table with one row per device. Device and control names carry kReportPlainText,
// which sets them apart from the markup written around them.
void InputMgr::ReportDevices(void) const
{
	Engine::Report("Input Manager", kReportLog | kReportHeading);
	Engine::Report("<table cellspacing=\"0\" cellpadding=\"0\">\r\n");
	for (const InputDevice *device = deviceList.First(); device; device = device->Next())
	{
		Engine::Report("<tr><th>");
		Engine::Report(device->GetDeviceName(), kReportLog | kReportPlainText);
		if (device->GetDeviceType() == 'KYBD')
		{
			Engine::Report("<br/><span style=\"font-weight: normal;\">(Keyboard)</span>");
		}
		else if (device->GetDeviceType() == 'MOUS')
		{
			Engine::Report("<br/><span style=\"font-weight: normal;\">(Mouse)</span>");
		}

		Engine::Report("</th><td><div style=\"height: 128px; overflow: auto;\">\r\n");
		const InputControl *root = device->GetRootControl();
		for (const InputControl *control = root->GetFirstSubnode(); control; control = root->GetNextNode(control))
		{
			if (control->GetControlType() != 0)
			{
				Engine::Report(control->GetControlName(), kReportLog | kReportPlainText);
				Engine::Report("<br/>\r\n");
			}
		}

		Engine::Report("</div></td></tr>\r\n");
	}

	Engine::Report("</table>\r\n");
}

InputDevice *InputMgr::FindDevice(const char *name) const
{
	for (InputDevice *device = deviceList.First(); device; device = device->Next())
	{
		if (Text::CompareTextCaseless(device->GetDeviceName(), name))
		{
			return (device);
		}
	}

	return (nullptr);
}

InputDevice *InputMgr::FindDevice(Type type) const
{
	for (InputDevice *device = deviceList.First(); device; device = device->Next())
	{
		if (device->GetDeviceType() == type)
		{
			return (device);
		}
	}

	return (nullptr);
}

Action *InputMgr::FindAction(Type type) const
{
	for (Action *action = actionList.First(); action; action = action->Next())
	{
		if (action->GetActionType() == type)
		{
			return (action);
		}
	}

	return (nullptr);
}

// n counts from 1 and runs across all devices in list order, so 2 gives the second control bound
// to the action, even on another device. A null action matches unbound controls. The result is
// null when there are fewer than n matches.
InputControl *InputMgr::GetActionControl(const Action *action, int32 n) const
{
	if (n < 1)
	{
		return (nullptr);
	}

	for (InputDevice *device = deviceList.First(); device; device = device->Next())
	{
		InputControl *root = device->GetRootControl();
		for (InputControl *control = root->GetFirstSubnode(); control; control = root->GetNextNode(control))
		{
			if ((control->GetControlAction() == action) && (--n == 0))
			{
				return (control);
			}
		}
	}

	return (nullptr);
}

void InputMgr::ClearAllControlActions(void)
{
	for (InputDevice *device = deviceList.First(); device; device = device->Next())
	{
		InputControl *root = device->GetRootControl();
		for (InputControl *control = root->GetFirstSubnode(); control; control = root->GetNextNode(control))
		{
			const Action *action = control->GetControlAction();
			if ((action) && ((action->GetActionFlags() & kActionPermanent) == 0))
			{
				control->SetControlAction(nullptr);
			}
		}
	}
}

// The new mode is stored before the devices are told, so an End called while one deactivates
// already sees it. previousMode keeps the old mode until the next InputTask overwrites it.
void InputMgr::SetInputMode(uint32 mode)
{
	if (mode == inputMode)
	{
		return;
	}

	previousMode = inputMode;
	inputMode = mode;
	for (InputDevice *device = deviceList.First(); device; device = device->Next())
	{
		device->SetDeviceMode(mode);
	}

	// Drops the half movement kept for smoothing, so motion from the old mode does not leak into
	// the first pass of the new one.
	mouseHistory.Set(0.0F, 0.0F, 0.0F);
}

// A sensitivity of 25 gives a scale of 0.005. X always keeps the plain scale; inversion flips the
// signs of Y and Z, which are opposite to each other.
void InputMgr::SetMouseSensitivity(int32 sensitivity)
{
	mouseSensitivity = sensitivity;
	float scale = (float) sensitivity * kSensitivityScale;
	mouseMultiplier.x = scale;
	mouseMultiplier.y = (mouseFlags & kMouseInverted) ? scale : -scale;
	mouseMultiplier.z = (mouseFlags & kMouseInverted) ? -scale : scale;
}

void InputMgr::SetMouseFlags(uint32 flags)
{
	mouseFlags = flags;
	// X is never negated, so the scale can be taken from it without working it out from the
	// sensitivity again.
	float scale = mouseMultiplier.x;
	mouseMultiplier.y = (flags & kMouseInverted) ? scale : -scale;
	mouseMultiplier.z = (flags & kMouseInverted) ? -scale : scale;
}

// Clearing the delta comes before the mode test, so an inactive manager shows no movement rather
// than the last one. A device that returns true has reported a control, and the devices after it
// wait for the next pass.
void InputMgr::InputTask(void)
{
	mouseDelta.Set(0.0F, 0.0F, 0.0F);
	previousMode = inputMode;
	if (inputMode == kInputInactive)
	{
		return;
	}

	for (InputDevice *device = deviceList.First(); device; device = device->Next())
	{
		if ((device->Active()) && (device->ProcessEvents(inputMode, false)))
		{
			break;
		}
	}

	// Spreads each movement over two passes without losing any of it. A movement of 10 followed by
	// none gives 5 and keeps 5, then gives 0 + 5, so the total is still 10.
	if (mouseFlags & kMouseSmooth)
	{
		Vector3D half(mouseDelta.x * 0.5F, mouseDelta.y * 0.5F, mouseDelta.z * 0.5F);
		mouseDelta.Set(mouseHistory.x + half.x, mouseHistory.y + half.y, mouseHistory.z + half.z);
		mouseHistory = half;
	}
}

void InputMgr::SensitivityProc(Variable *variable, void *cookie)
{
	int32 sensitivity = Text::StringToInteger(variable->GetValue());
	// Holds the value between 1 and 100: "0" acts as 1 and "250" as 100. The variable's own text
	// is not rewritten.
	sensitivity = (sensitivity < 1) ? 1 : ((sensitivity > 100) ? 100 : sensitivity);
	static_cast<InputMgr *>(cookie)->SetMouseSensitivity(sensitivity);
}

void InputMgr::InvertMouseProc(Variable *variable, void *cookie)
{
	InputMgr *manager = static_cast<InputMgr *>(cookie);
	// Only the inversion bit is replaced, so the smoothing choice survives; SmoothMouseProc does
	// the reverse.
	uint32 flags = manager->mouseFlags & ~kMouseInverted;
	if (Text::StringToInteger(variable->GetValue()) != 0)
	{
		flags |= kMouseInverted;
	}

	manager->SetMouseFlags(flags);
}

void InputMgr::SmoothMouseProc(Variable *variable, void *cookie)
{
	InputMgr *manager = static_cast<InputMgr *>(cookie);
	uint32 flags = manager->mouseFlags & ~kMouseSmooth;
	if (Text::StringToInteger(variable->GetValue()) != 0)
	{
		flags |= kMouseSmooth;
	}

	manager->SetMouseFlags(flags);
}

// Looks first on the device named by the "device" variable. The keyboard is searched when that
// variable is missing, names no listed device, or names one without such a control.
InputControl *InputMgr::FindBindingControl(const char *controlName) const
{
	InputDevice *keyboard = FindDevice('KYBD');
	const Variable *variable = (TheEngine) ? TheEngine->GetVariable("device") : nullptr;
	InputDevice *device = (variable) ? FindDevice(variable->GetValue()) : nullptr;

	InputControl *control = (device) ? device->FindControl(controlName) : nullptr;
	if ((!control) && (keyboard))
	{
		control = keyboard->FindControl(controlName);
	}

	return (control);
}

// Remembers a binding meant for a named device that is not in deviceList; listed devices and empty
// names are left to the caller. Entries are matched by device and control name together, ignoring
// case, so binding again replaces the text. Empty action text removes the entry, and deleting a
// null pointer when none was found is harmless.
void InputMgr::KeepAbsentBinding(const char *deviceName, const char *controlName, const char *actionText)
{
	if ((!deviceName) || (deviceName[0] == 0) || (FindDevice(deviceName)))
	{
		return;
	}

	AbsentBinding *binding = absentBindingList.First();
	while ((binding) && ((!Text::CompareTextCaseless(binding->deviceName, deviceName)) || (!Text::CompareTextCaseless(binding->controlName, controlName))))
	{
		binding = binding->Next();
	}

	if (actionText[0] == 0)
	{
		delete binding;
		return;
	}

	if (!binding)
	{
		binding = new AbsentBinding;
		binding->deviceName = deviceName;
		binding->controlName = controlName;
		absentBindingList.Append(binding);
	}

	binding->bindingText = actionText;
}

// The old action is cleared first, so empty or unusable text leaves the control unbound. Text
// starting with "%" names an existing action by its four-character type: "%MOSX" has length 5 and
// looks up 'MOSX'. Other text becomes a new CommandAction, which the control deletes when it is
// bound again.
void InputMgr::BindControl(const char *controlName, const char *actionText)
{
	const Variable *variable = (TheEngine) ? TheEngine->GetVariable("device") : nullptr;
	KeepAbsentBinding((variable) ? variable->GetValue() : nullptr, controlName, actionText);

	InputControl *control = FindBindingControl(controlName);
	if (!control)
	{
		return;
	}

	control->SetControlAction(nullptr);
	if (actionText[0] == 0)
	{
		return;
	}

	// A "%" text of another length names no action; it must not become a command either.
	if (actionText[0] == '%')
	{
		if (Text::GetTextLength(actionText) == 5)
		{
			control->SetControlAction(FindAction(Text::StringToType(&actionText[1])));
		}

		return;
	}

	CommandAction *action = new CommandAction(actionText);
	if (action)
	{
		AddAction(action);
		control->SetControlAction(action);
	}
}

void InputMgr::UnbindControl(const char *controlName)
{
	const Variable *variable = (TheEngine) ? TheEngine->GetVariable("device") : nullptr;
	// The empty text makes KeepAbsentBinding forget any binding kept for this control on an absent
	// device.
	KeepAbsentBinding((variable) ? variable->GetValue() : nullptr, controlName, "");

	InputControl *control = FindBindingControl(controlName);
	if (control)
	{
		control->SetControlAction(nullptr);
	}
}
