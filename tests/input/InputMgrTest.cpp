/*
 * Checks input handling at two levels: single controls fed raw values by hand, and a running
 * InputMgr fed through SDL. In the second kind, pushed events or virtual joystick states wait
 * until Frame pumps them into the device rings and then runs InputTask, which hands them to
 * controls and through those to actions. RecordAction turns the calls it receives into short
 * texts, and Take returns and empties that log, so a check sees only what happened since the last
 * one. The fixtures derive from InputMgrTest, which creates engine, video, devices and managers in
 * dependency order and removes them in reverse.
 */
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "devices/InputMgr.h"
#include "interface/PluginMgr.h"
#include "platform/PlatformInput.h"
#include "platform/PlatformWindow.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Kz;

namespace
{
	// Records every call an action receives, in order: "B", "E", "M<n>", "U<value>".
	class RecordAction : public Action
	{
		public:

			std::vector<std::string>	calls;
			// The unrounded arguments of Update, kept beside the texts because a stream prints a
			// float with only six significant digits. Take does not clear this list, so its size
			// counts the updates over the whole test.
			std::vector<float>			values;

			explicit RecordAction(Type type = 'test') : Action(type)
			{
			}

			void Begin(void) override
			{
				calls.push_back("B");
			}

			void End(void) override
			{
				calls.push_back("E");
			}

			void Move(int32 value) override
			{
				calls.push_back("M" + std::to_string(value));
			}

			void Update(float value) override
			{
				values.push_back(value);
				std::ostringstream text;
				text << "U" << value;
				calls.push_back(text.str());
			}

			// Swapping with an empty vector hands over the log and clears it in one step. A second
			// Take with no calls between returns an empty list, which is how the tests show that
			// nothing happened.
			std::vector<std::string> Take(void)
			{
				std::vector<std::string> result;
				result.swap(calls);
				return (result);
			}
	};

	// A device with no hardware behind it, so a test can build its control tree by hand and switch
	// it on and off directly, without an InputMgr.
	class TestDevice : public InputDevice
	{
		public:

			TestDevice(Type type, const char *name) : InputDevice(type, name)
			{
			}

			void SetDeviceMode(uint32 mode) override
			{
				// The mode passes through with the joystick flag as the one this device answers
				// to: kInputAllActive turns it on and kInputInactive turns it off.
				ApplyDeviceMode(mode, kInputJoystickActive);
			}
	};

	typedef std::vector<std::string> Calls;

	struct ControlReport
	{
		std::string		name;
		float			value;
	};

	// Matches the manager's control callback. The cookie must point to a vector of ControlReport,
	// because the cast is unchecked; ListenForControls passes the fixture's reports.
	void RecordControl(InputControl *control, float value, void *cookie)
	{
		static_cast<std::vector<ControlReport> *>(cookie)->push_back({control->GetControlName(), value});
	}

	// Counts calls through a cookie that must point to an int32, such as the escape counter of the
	// keyboard test.
	void CountCall(void *cookie)
	{
		(*static_cast<int32 *>(cookie))++;
	}

	// Queues a key event without delivering it; an action hears of it only after PumpEvents and
	// InputTask have run. The event starts zeroed, so the fields not set here, such as the repeat
	// count, are 0.
	void PushKey(SDL_Scancode scancode, bool down)
	{
		SDL_Event event = {};
		event.type = (down) ? SDL_KEYDOWN : SDL_KEYUP;
		event.key.state = (down) ? SDL_PRESSED : SDL_RELEASED;
		event.key.keysym.scancode = scancode;
		event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
		SDL_PushEvent(&event);
	}

	// The movement is relative, in SDL's direction with y growing downwards. Several motions
	// queued before one frame add up: 10 and 2 give a total of 12.
	void PushMouseMotion(int32 dx, int32 dy)
	{
		SDL_Event event = {};
		event.type = SDL_MOUSEMOTION;
		event.motion.xrel = dx;
		event.motion.yrel = dy;
		SDL_PushEvent(&event);
	}

	void PushMouseButton(Uint8 button, bool down)
	{
		SDL_Event event = {};
		event.type = (down) ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		event.button.button = button;
		event.button.state = (down) ? SDL_PRESSED : SDL_RELEASED;
		SDL_PushEvent(&event);
	}

	// Takes whole wheel notches, positive or negative. The manager reports 120 units for a notch,
	// so PushWheel(-1) arrives as -120.
	void PushWheel(int32 notches)
	{
		SDL_Event event = {};
		event.type = SDL_MOUSEWHEEL;
		event.wheel.y = notches;
		event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
		SDL_PushEvent(&event);
	}

	// Simulates the window losing the keyboard focus without needing a real window, to check that
	// held keys are let go.
	void PushFocusLost(void)
	{
		SDL_Event event = {};
		event.type = SDL_WINDOWEVENT;
		event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
		SDL_PushEvent(&event);
	}

	// The window's event pump, which also fills the input manager's device rings.
	void PumpEvents(void)
	{
		// The window events themselves are dropped. The loop runs until the queue is empty, so an
		// event pushed before the call does not slip into a later frame.
		Platform::WindowEvent event;
		while (Platform::PollWindowEvent(&event))
		{
		}
	}

	// The engine object, the event system and the input manager with the machine's devices.
	class InputMgrTest : public testing::Test
	{
		protected:

			// Filled only after ListenForControls. It is handed out by address as the callback's
			// cookie, so it must outlive the manager's use of it, which a fixture member does.
			std::vector<ControlReport>	reports;

			void SetUp(void) override
			{
				// The order matters: the engine holds the variables and commands, the video start
				// brings up the event system, and virtual devices must be attached before
				// InputMgr::New looks for them.
				Manager<Engine>::New();
				ASSERT_TRUE(Platform::InitializeVideo());
				StartDevices();
				ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);

				// Registers the "bind" and "unbind" commands.
				ASSERT_EQ(Manager<PluginMgr>::New(), kEngineOkay);
				// Drains the events that starting up left behind, so the first Frame of a test
				// handles only what the test pushed.
				PumpEvents();
			}

			void TearDown(void) override
			{
				// The reverse of SetUp. The managers go before the devices they read, and the
				// engine goes last because the managers registered their variables and commands
				// with it.
				Manager<PluginMgr>::Delete();
				Manager<InputMgr>::Delete();
				StopDevices();
				Platform::TerminateVideo();
				Manager<Engine>::Delete();
			}

			// Fixtures attach virtual devices here, before the manager looks for them.
			virtual void StartDevices(void)
			{
			}

			virtual void StopDevices(void)
			{
			}

			// One turn of the input loop. Pumping comes first so that events pushed just before
			// the call are in the device rings when InputTask reads them; the other way round they
			// would act one frame late.
			void Frame(void)
			{
				PumpEvents();
				TheInputMgr->InputTask();
			}

			void ListenForControls(void)
			{
				TheInputMgr->controlProc = &RecordControl;
				TheInputMgr->controlCookie = &reports;
			}

			// Finds a control by device type and name, or gives null when either is missing. Names
			// match without regard to case: the tests look up both "escape" and "Escape" and reach
			// the same key.
			static InputControl *Control(Type deviceType, const char *name)
			{
				InputDevice *device = TheInputMgr->FindDevice(deviceType);
				return ((device) ? device->FindControl(name) : nullptr);
			}

			static std::string Value(const char *name)
			{
				const Variable *variable = TheEngine->GetVariable(name);
				return ((variable) ? variable->GetValue() : "<none>");
			}
	};
}

TEST(InputControlTest, ButtonsSharingAnActionBeginWithTheFirstAndEndWithTheLast)
{
	RecordAction action;
	ButtonControl left('KEYB', nullptr, "Left", 0x80);
	ButtonControl right('KEYB', nullptr, "Right", 0x80);
	left.SetControlAction(&action);
	right.SetControlAction(&action);

	// A release without a press calls nothing and leaves the count at 0.
	left.HandleValue(0);
	EXPECT_EQ(action.GetPressCount(), 0);

	// The count goes from 0 to 1 and begins the action; the second button takes it to 2 without
	// another Begin. Each button also remembers the action it holds, so its release can be matched
	// to its press.
	left.HandleValue(0x80);
	right.HandleValue(0x80);
	EXPECT_EQ(action.Take(), Calls({"B"}));
	EXPECT_EQ(action.GetPressCount(), 2);
	EXPECT_EQ(left.GetHeldAction(), &action);

	// The count falls from 2 to 1, so the action keeps running although this button no longer
	// holds it.
	left.HandleValue(0);
	EXPECT_TRUE(action.Take().empty());
	EXPECT_EQ(left.GetHeldAction(), nullptr);
	right.HandleValue(0);
	// The repeated release finds nothing held, so it neither ends the action twice nor takes the
	// count below 0.
	right.HandleValue(0);
	EXPECT_EQ(action.Take(), Calls({"E"}));
	EXPECT_EQ(action.GetPressCount(), 0);

	// Only bits of the mask press: 0x7F is no key press, but any bit presses a pad button.
	ButtonControl padButton('BTTN', nullptr, "A", 0xFFFFFFFF);
	padButton.SetControlAction(&action);
	// 0x7F & 0x80 is 0, so the key stays up. The single Begin below therefore comes from the pad
	// button, for which 1 & 0xFFFFFFFF is not 0.
	left.HandleValue(0x7F);
	padButton.HandleValue(1);
	EXPECT_EQ(action.Take(), Calls({"B"}));
}

// A locked action counts the buttons that hold it but neither begins nor ends; unlocked, it works again.
TEST(InputControlTest, ALockedActionIsCountedButNotRun)
{
	RecordAction action;
	ButtonControl key('KEYB', nullptr, "Key", 0x80);
	key.SetControlAction(&action);
	action.SetActionFlags(kActionLocked);

	key.HandleValue(0x80);
	EXPECT_EQ(action.GetPressCount(), 1);
	key.HandleValue(0);
	EXPECT_EQ(action.GetPressCount(), 0);
	key.HandleValue(0x80);
	// Resetting drops a held press without a release value. The count must return to 0 here too,
	// or the action would count as held after it is unlocked; being locked, it hears no End.
	key.ResetAction();
	EXPECT_EQ(action.GetPressCount(), 0);
	EXPECT_TRUE(action.Take().empty());

	action.SetActionFlags(0);
	key.HandleValue(0x80);
	key.HandleValue(0);
	EXPECT_EQ(action.Take(), Calls({"B", "E"}));
}

TEST(InputControlTest, AxesGiveZeroInTheDeadZoneAndReachTheEnds)
{
	// The expected values follow from the middle of the range. For -32768..32767 the middle is
	// -0.5 and each half is 32767.5 long. The distance from the middle loses the zone and is
	// divided by what remains of the half. For 0..100 with zone 10, the value 80 is 30 from the
	// middle 50, so it gives (30 - 10) / (50 - 10) = 0.5.
	struct AxisCase { int32 minimum; int32 maximum; int32 zone; int32 value; double expect; };
	const AxisCase cases[] =
	{
		{-32768, 32767, 7849, 0, 0.0}, {-32768, 32767, 7849, -1, 0.0}, {-32768, 32767, 7849, 7848, 0.0},
		{-32768, 32767, 7849, -7849, 0.0}, {-32768, 32767, 7849, -7850, -0.5 / (32767.5 - 7849.0)}, {-32768, 32767, 7849, 32767, 1.0}, {-32768, 32767, 7849, -32768, -1.0},
		{-32768, 32767, 7849, 20000, (20000.5 - 7849.0) / (32767.5 - 7849.0)},
		{-32768, 32767, 7849, -20000, (-19999.5 + 7849.0) / (32767.5 - 7849.0)},
		{0, 65535, 0, 32767, -0.5 / 32767.5}, {0, 65535, 0, 65535, 1.0}, {0, 65535, 0, 0, -1.0},
		{0, 65535, 0, 70000, 1.0}, {0, 65535, 0, -5, -1.0}, {0, 100, 10, 80, 20.0 / 40.0}
	};

	// The pair -7849 and -7850 pins down the zone's edge: they lie 7848.5 and 7849.5 from the
	// middle, so the first is still 0 and the second just leaves the zone. Values beyond the
	// range, such as 70000 in 0..65535, are held at 1 or -1.
	for (const AxisCase& c : cases)
	{
		AxisControl axis('AXIS', nullptr, "X", 0);
		axis.SetAxisRange(c.minimum, c.maximum, c.zone);
		EXPECT_FLOAT_EQ(axis.GetAxisValue(c.value), (float) c.expect) << c.minimum << ".." << c.maximum << " " << c.value;
	}

	// The dead zone gives exactly 0, and Update hears it.
	RecordAction action;
	AxisControl axis('AXIS', nullptr, "X", 0);
	axis.SetAxisRange(-32768, 32767, 7849);
	axis.SetControlAction(&action);
	// 100 lies well inside the zone, yet the action must still be told, or it would keep the last
	// value it had when the stick came back to rest.
	axis.HandleValue(100);
	axis.HandleValue(32767);
	EXPECT_EQ(action.Take(), Calls({"U0", "U1"}));
}

TEST(InputControlTest, SlidersDeltasAndDirectionPadsDriveTheirActions)
{
	// A slider has its dead zone at the low end only and runs from 0 to 1. With range 0..255 and
	// zone 30, the value 142 gives (142 - 30) / (255 - 30) = 112 / 225, and 300 is held at 1.
	struct SliderCase { int32 value; double expect; };
	const SliderCase sliderCases[] = {{0, 0.0}, {30, 0.0}, {31, 1.0 / 225.0}, {142, 112.0 / 225.0}, {255, 1.0}, {300, 1.0}};
	SliderControl slider(nullptr, "Trigger");
	slider.SetSliderRange(0, 255, 30);
	for (const SliderCase& c : sliderCases)
	{
		EXPECT_FLOAT_EQ(slider.GetSliderValue(c.value), (float) c.expect) << c.value;
	}

	RecordAction action;
	DeltaControl delta(nullptr, "Wheel", 2);
	delta.SetControlAction(&action);
	// No movement makes no call, so the log below holds only the -240, which is passed on
	// unscaled.
	delta.HandleValue(0);
	delta.HandleValue(-240);
	EXPECT_EQ(action.Take(), Calls({"U-240"}));

	DpadControl dpad(nullptr, "Hat");
	dpad.SetControlAction(&action);
	// Angles come in hundredths of a degree, clockwise from up, and are cut into eight steps of
	// 4500: 4499 is still 0, 4500 is 1, 9000 is 2 and 35999 is 7. Both 0xFFFF and -1 mean a
	// centred pad and give -1.
	for (int32 value : {0, 4499, 4500, 9000, 31500, 35999, 0xFFFF, -1})
	{
		dpad.HandleValue(value);
	}

	EXPECT_EQ(action.Take(), Calls({"M0", "M0", "M1", "M2", "M7", "M7", "M-1", "M-1"}));

	// A control without an action ignores its values.
	DpadControl unbound(nullptr, "Hat");
	unbound.HandleValue(9000);
	EXPECT_TRUE(action.calls.empty());
}

TEST(InputControlTest, RebindingDestroysTheCommandActionTheControlOwned)
{
	ButtonControl key('KEYB', nullptr, "K", 0x80);
	RecordAction action;

	CommandAction *command = new CommandAction("$x = 1");
	// The link loses its target when the action is destroyed, so the test can see the destruction
	// without touching a dangling pointer.
	Link watch(command);
	key.SetControlAction(command);
	// Binding the same action again must not destroy it; a control that released its old action
	// without comparing would be left with a dead one.
	key.SetControlAction(command);
	EXPECT_EQ(watch.GetTarget(), command);
	key.SetControlAction(&action);
	EXPECT_EQ(watch.GetTarget(), nullptr);
	EXPECT_EQ(key.GetControlAction(), &action);

	command = new CommandAction("$x = 2");
	watch.SetTarget(command);
	// Clearing the binding with null destroys an owned command just as replacing it does.
	key.SetControlAction(command);
	key.SetControlAction(nullptr);
	EXPECT_EQ(watch.GetTarget(), nullptr);
	EXPECT_EQ(key.GetControlAction(), nullptr);

	// A destroyed action leaves the controls bound to or holding it unbound.
	RecordAction *gone = new RecordAction;
	// Pressing the key makes the action both bound and held, so deleting it has to clear two
	// separate references. A leftover held pointer would be used at the next release.
	key.SetControlAction(gone);
	key.HandleValue(0x80);
	delete gone;
	EXPECT_EQ(key.GetControlAction(), nullptr);
	EXPECT_EQ(key.GetHeldAction(), nullptr);
}

TEST(InputControlTest, DeactivationReleasesTheHeldActions)
{
	TestDevice device('JSTK', "Stick");
	ButtonControl *first = new ButtonControl('BTTN', &device, "1", 0x80);
	ButtonControl *second = new ButtonControl('BTTN', &device, "2", 0x80);
	device.GetRootControl()->AppendSubnode(first);
	device.GetRootControl()->AppendSubnode(second);

	RecordAction action;
	first->SetControlAction(&action);
	second->SetControlAction(&action);
	device.SetDeviceMode(kInputAllActive);
	first->HandleValue(0x80);
	second->HandleValue(0x80);
	// Both buttons are still down when the device goes inactive. Each gives up its hold, taking
	// the count from 2 to 0, so the action hears one End rather than two, and no release value is
	// needed.
	device.SetDeviceMode(kInputInactive);

	EXPECT_EQ(action.Take(), Calls({"B", "E"}));
	EXPECT_EQ(action.GetPressCount(), 0);
	EXPECT_EQ(first->GetHeldAction(), nullptr);
	EXPECT_FALSE(device.Active());
	EXPECT_EQ(device.FindControl("2"), second);
	EXPECT_EQ(device.FindControl("3"), nullptr);
}

TEST_F(InputMgrTest, TheKeyboardAndMouseComeWithTheirBuiltInBindings)
{
	// The keyboard must be first in the list. In configuration mode the devices are read in list
	// order and the first report ends the frame.
	const InputDevice *keyboard = TheInputMgr->deviceList.First();
	ASSERT_NE(keyboard, nullptr);
	EXPECT_EQ(keyboard->GetDeviceType(), 'KYBD');
	EXPECT_EQ(TheInputMgr->FindDevice("keyboard"), keyboard);
	EXPECT_EQ(keyboard->GetRootControl()->GetSubnodeCount(), 227);

	// Collected in list order, so the comparison below checks which built-in actions exist and
	// also the order in which they were added.
	std::vector<Type> actions;
	for (const Action *action = TheInputMgr->actionList.First(); action; action = action->Next())
	{
		actions.push_back(action->GetActionType());
		EXPECT_EQ(action->GetActionFlags(), uint32(kActionNoBindingWrite | kActionPermanent));
	}

	EXPECT_EQ(actions, std::vector<Type>({'CONS', 'ESCP', 'MOSX', 'MOSY', 'MOSZ'}));

	struct BindingCase { Type device; const char *control; Type type; Type action; };
	const BindingCase cases[] =
	{
		{'KYBD', "`", 'KEYB', 'CONS'}, {'KYBD', "escape", 'KEYB', 'ESCP'}, {'KYBD', "A", 'KEYB', 0},
		{'MOUS', "X Axis", 'DELT', 'MOSX'}, {'MOUS', "Y Axis", 'DELT', 'MOSY'}, {'MOUS', "Wheel", 'DELT', 'MOSZ'},
		{'MOUS', "Left Button", 'BTTN', 0}
	};

	// A type of 0 in the last column means the control must exist but have no action, as the
	// letter A and the left mouse button do.
	for (const BindingCase& c : cases)
	{
		const InputControl *control = Control(c.device, c.control);
		ASSERT_NE(control, nullptr) << c.control;
		EXPECT_EQ(control->GetControlType(), c.type) << c.control;
		const Action *action = control->GetControlAction();
		EXPECT_EQ((action) ? action->GetActionType() : 0, c.action) << c.control;
	}

	// The defaults of the manager's variables are in force.
	EXPECT_EQ(Value("sensitivity"), "25");
	EXPECT_EQ(TheInputMgr->GetMouseFlags(), uint32(kMouseSmooth));
}

TEST_F(InputMgrTest, KeysDriveActionsOnlyWhileTheKeyboardIsRead)
{
	RecordAction jump('jump');
	TheInputMgr->AddAction(&jump);
	Control('KYBD', "Space")->SetControlAction(&jump);

	int32 escapes = 0;
	TheInputMgr->escapeProc = &CountCall;
	TheInputMgr->escapeCookie = &escapes;

	// Keys pressed before the keyboard is read are thrown away when it starts.
	TheInputMgr->SetInputMode(kInputKeyboardActive);
	// This press is pumped into the keyboard's ring but no InputTask reads it, so it is still
	// waiting when the mode changes.
	PushKey(SDL_SCANCODE_SPACE, true);
	PumpEvents();
	TheInputMgr->SetInputMode(kInputInactive);
	TheInputMgr->SetInputMode(kInputKeyboardActive);
	// previousMode keeps the mode from before the last change until an InputTask has run; the
	// Frame below brings it level with the current mode.
	EXPECT_EQ(InputMgr::previousMode, uint32(kInputInactive));
	Frame();
	EXPECT_TRUE(jump.Take().empty());
	EXPECT_EQ(InputMgr::previousMode, uint32(kInputKeyboardActive));

	PushKey(SDL_SCANCODE_SPACE, true);
	PushKey(SDL_SCANCODE_ESCAPE, true);
	Frame();
	EXPECT_EQ(jump.Take(), Calls({"B"}));
	EXPECT_EQ(escapes, 1);

	// A text field that intercepts the keys takes them from the actions.
	KeyboardEventInterceptor interceptor(nullptr, nullptr);
	TheEngine->keyboardEventInterceptorList.Append(&interceptor);
	// The interceptor swallows this release, so the action is not ended and its press count stays
	// at 1. The loss of focus further down has something to let go of because of this.
	PushKey(SDL_SCANCODE_SPACE, false);
	Frame();
	EXPECT_TRUE(jump.Take().empty());
	interceptor.Detach();

	// Losing the focus ends the actions the keys held.
	EXPECT_EQ(jump.GetPressCount(), 1);
	PushFocusLost();
	Frame();
	EXPECT_EQ(jump.Take(), Calls({"E"}));
	EXPECT_EQ(jump.GetPressCount(), 0);

	PushKey(SDL_SCANCODE_SPACE, true);
	Frame();
	EXPECT_EQ(jump.Take(), Calls({"B"}));

	// Leaving the mode releases what is held, and nothing is read afterwards.
	TheInputMgr->SetInputMode(kInputMouseActive);
	// The key never came up, so this End comes from the mode change alone.
	EXPECT_EQ(jump.Take(), Calls({"E"}));
	PushKey(SDL_SCANCODE_SPACE, true);
	Frame();
	EXPECT_TRUE(jump.Take().empty());
	jump.Detach();
}

TEST_F(InputMgrTest, MouseMovementIsSmoothedAndScaled)
{
	TheEngine->GetVariable("smoothMouse")->SetValue("0");
	TheInputMgr->SetInputMode(kInputAllActive);
	PushMouseMotion(10, -4);
	PushMouseMotion(2, 0);
	PushWheel(1);
	Frame();
	// The two motions sum to 12 and the horizontal axis is reversed, giving -12. Vertical movement
	// keeps its sign, and one notch becomes 120 on z.
	EXPECT_EQ(TheInputMgr->mouseDelta.x, -12.0F);
	EXPECT_EQ(TheInputMgr->mouseDelta.y, -4.0F);
	EXPECT_EQ(TheInputMgr->mouseDelta.z, 120.0F);

	// A frame without events must read 0; a delta left over from the last frame would keep the
	// view turning.
	Frame();
	EXPECT_EQ(TheInputMgr->mouseDelta.x, 0.0F);

	// Smoothed, a single frame of movement is split over two frames.
	TheEngine->GetVariable("smoothMouse")->SetValue("1");
	// Each frame gives the mean of its own movement and that of the frame before. For x that is
	// (-10 + 0) / 2 = -5, then (0 - 10) / 2 = -5, then 0, so the total of -10 is kept.
	const float expectX[3] = {-5.0F, -5.0F, 0.0F};
	const float expectY[3] = {3.0F, 3.0F, 0.0F};
	PushMouseMotion(10, 6);
	for (int32 frame = 0; frame < 3; frame++)
	{
		Frame();
		EXPECT_EQ(TheInputMgr->mouseDelta.x, expectX[frame]) << frame;
		EXPECT_EQ(TheInputMgr->mouseDelta.y, expectY[frame]) << frame;
	}

	// A mode change starts the history afresh.
	PushMouseMotion(8, 0);
	Frame();
	EXPECT_EQ(TheInputMgr->mouseDelta.x, -4.0F);
	// Without a reset of the history, the next frame would still deliver the other half, -4.
	TheInputMgr->SetInputMode(kInputMouseActive);
	Frame();
	EXPECT_EQ(TheInputMgr->mouseDelta.x, 0.0F);

	// The text is read as a whole number and held to 1..100; text that is no number ends at 1.
	// Each multiplier is 0.0002 times the result, so 40 gives 0.008 and 150 becomes 100 and gives
	// 0.02. Inverting flips the signs of y and z but not of x.
	struct SensitivityCase { const char *text; bool invert; int32 sensitivity; Vector3D multiplier; };
	const SensitivityCase cases[] =
	{
		{"25", false, 25, {0.005F, -0.005F, 0.005F}}, {"40", true, 40, {0.008F, 0.008F, -0.008F}},
		{"0", false, 1, {0.0002F, -0.0002F, 0.0002F}}, {"-3", false, 1, {0.0002F, -0.0002F, 0.0002F}},
		{"150", false, 100, {0.02F, -0.02F, 0.02F}}, {"fast", true, 1, {0.0002F, 0.0002F, -0.0002F}}
	};

	for (const SensitivityCase& c : cases)
	{
		TheEngine->GetVariable("invertMouse")->SetValue((c.invert) ? "1" : "0");
		TheEngine->GetVariable("sensitivity")->SetValue(c.text);
		EXPECT_EQ(TheInputMgr->mouseSensitivity, c.sensitivity) << c.text;
		EXPECT_FLOAT_EQ(TheInputMgr->mouseMultiplier.x, c.multiplier.x) << c.text;
		EXPECT_FLOAT_EQ(TheInputMgr->mouseMultiplier.y, c.multiplier.y) << c.text;
		EXPECT_FLOAT_EQ(TheInputMgr->mouseMultiplier.z, c.multiplier.z) << c.text;
	}

	EXPECT_EQ(TheInputMgr->GetMouseFlags(), uint32(kMouseInverted | kMouseSmooth));
}

// The real pointer of the X server, moved as a hand moves it, through SDL's warping relative mode (the one a virtual
// display gives): a window's focus is enough for the look to work, and neither the capture nor a regained focus
// counts as a move, while the player's first move after either counts in full.
TEST_F(InputMgrTest, CapturingThePointerNeverTurnsTheLookAndTheFirstMoveCounts)
{
	// Destroys the second window on leaving the test, including when an ASSERT returns early, so
	// it is gone before TearDown ends the video system.
	struct PointerWindow
	{
		SDL_Window	*window = nullptr;

		~PointerWindow()
		{
			if (window)
			{
				SDL_DestroyWindow(window);
			}
		}
	};

	// Focus is granted by the window system some time after it is asked for, so this pumps events
	// for up to 100 rounds of 20 ms, about two seconds, and returns whether the window got it.
	auto waitForFocus = [this](SDL_Window *window)
	{
		for (int32 a = 0; (a < 100) && (SDL_GetKeyboardFocus() != window); a++)
		{
			Frame();
			SDL_Delay(20);
		}

		return (SDL_GetKeyboardFocus() == window);
	};

	// What the look received while the server's events come in, the mouse x reversed as the look takes it.
	auto settle = [this](void)
	{
		Vector3D sum(0.0F, 0.0F, 0.0F);
		// Runs 15 frames with 20 ms before each, about 300 ms, because pointer events arrive from
		// the server with a delay and may be spread over several frames. Summing makes the result
		// independent of that spread.
		for (int32 a = 0; a < 15; a++)
		{
			SDL_Delay(20);
			Frame();
			sum += TheInputMgr->mouseDelta;
		}

		return (sum);
	};

	// Moves from wherever the pointer is now, since relative mode may have put it somewhere the
	// test does not know.
	auto movePointer = [](int32 dx, int32 dy)
	{
		int x = 0, y = 0;
		SDL_GetGlobalMouseState(&x, &y);
		SDL_WarpMouseGlobal(x + dx, y + dy);
	};

	// The hint has to be set before the input mode turns relative mode on, because SDL picks its
	// method at that moment. Smoothing is off so that a frame's delta is the plain movement.
	SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_MODE_WARP, "1");
	TheEngine->GetVariable("smoothMouse")->SetValue("0");
	ASSERT_TRUE(Platform::CreateMainWindow("Kz Engine", 640, 480));
	SDL_Window *window = static_cast<SDL_Window *>(Platform::GetMainWindow());
	Platform::ShowMainWindow();
	ASSERT_TRUE(waitForFocus(window));

	// The pointer rests far from the window's middle when the play mode starts.
	int x = 0, y = 0;
	SDL_GetWindowPosition(window, &x, &y);
	// In a 640 by 480 window this is 280 left of the middle and 200 below it, so a jump to the
	// middle counted as movement would show up clearly in the sums.
	SDL_WarpMouseGlobal(x + 40, y + 440);
	// Lets the events of this warp pass before the capture, so they cannot be mistaken for
	// movement caused by it.
	settle();
	TheInputMgr->SetInputMode(kInputAllActive);
	EXPECT_TRUE(SDL_GetRelativeMouseMode());
	Vector3D look = settle();
	EXPECT_EQ(look.x, 0.0F) << "the capture turned the look";
	EXPECT_EQ(look.y, 0.0F) << "the capture turned the look";

	movePointer(25, 0);
	look = settle();
	EXPECT_EQ(look.x, -25.0F) << "the first move after the capture";
	movePointer(0, -12);
	EXPECT_EQ(settle().y, -12.0F);

	// Another window takes the focus for a while.
	PointerWindow other;
	other.window = SDL_CreateWindow("Other", 0, 0, 200, 200, SDL_WINDOW_HIDDEN);
	ASSERT_NE(other.window, nullptr) << SDL_GetError();
	SDL_ShowWindow(other.window);
	SDL_SetWindowInputFocus(other.window);
	ASSERT_TRUE(waitForFocus(other.window));
	// Gives the manager frames in which to notice the lost focus before the focus is handed back.
	settle();

	// The focus comes back: the pointer is captured again without a turn, and the next move counts.
	SDL_HideWindow(other.window);
	SDL_SetWindowInputFocus(window);
	ASSERT_TRUE(waitForFocus(window));
	look = settle();
	EXPECT_EQ(look.x, 0.0F) << "the regained focus turned the look";
	EXPECT_EQ(look.y, 0.0F) << "the regained focus turned the look";
	movePointer(-15, 0);
	EXPECT_EQ(settle().x, 15.0F) << "the first move after the focus came back";

	TheInputMgr->SetInputMode(kInputInactive);
	EXPECT_FALSE(SDL_GetRelativeMouseMode());
	// Hints belong to the whole process, so this one is put back to keep later tests on SDL's
	// default method.
	SDL_ResetHint(SDL_HINT_MOUSE_RELATIVE_MODE_WARP);
	Platform::DestroyMainWindow();
}

TEST_F(InputMgrTest, SettingTheCurrentModeChangesNothing)
{
	TheInputMgr->SetInputMode(kInputMouseActive);
	TheInputMgr->InputTask();
	EXPECT_EQ(InputMgr::previousMode, uint32(kInputMouseActive));

	// Repeating the mode must leave previousMode alone. The real change below then records the
	// mouse mode as the one that was left.
	TheInputMgr->SetInputMode(kInputMouseActive);
	EXPECT_EQ(InputMgr::previousMode, uint32(kInputMouseActive));
	TheInputMgr->SetInputMode(kInputInactive);
	EXPECT_EQ(InputMgr::previousMode, uint32(kInputMouseActive));
	EXPECT_EQ(InputMgr::inputMode, uint32(kInputInactive));
	EXPECT_FALSE(TheInputMgr->FindDevice('MOUS')->Active());
}

TEST_F(InputMgrTest, ConfigurationModeReportsTheFirstControlMoved)
{
	ListenForControls();
	RecordAction action;
	// Both controls get an action so that the empty log later proves that configuration mode
	// reports controls instead of running what they are bound to.
	Control('MOUS', "Wheel")->SetControlAction(&action);
	Control('KYBD', "B")->SetControlAction(&action);
	TheInputMgr->SetInputMode(kInputConfigMode);

	// Sideways movement never reports; the wheel does, and drives no action.
	PushMouseMotion(30, 0);
	Frame();
	EXPECT_TRUE(reports.empty());
	PushWheel(-1);
	Frame();
	ASSERT_EQ(reports.size(), 1U);
	EXPECT_EQ(reports[0].name, "Wheel");
	EXPECT_EQ(reports[0].value, -120.0F);
	EXPECT_TRUE(action.calls.empty());

	// The keyboard comes first in the list: its report stops the mouse being read that frame.
	reports.clear();
	PushKey(SDL_SCANCODE_B, true);
	PushMouseButton(SDL_BUTTON_LEFT, true);
	Frame();
	ASSERT_EQ(reports.size(), 1U);
	EXPECT_EQ(reports[0].name, "B");
	EXPECT_EQ(reports[0].value, 1.0F);

	// The mouse press was left in its ring by the last frame. A key release makes no report, so
	// the reading now goes on to the mouse and the waiting button is reported.
	PushKey(SDL_SCANCODE_B, false);
	Frame();
	ASSERT_EQ(reports.size(), 2U);
	EXPECT_EQ(reports[1].name, "Left Button");
	EXPECT_TRUE(action.calls.empty());
}

TEST_F(InputMgrTest, BindCommandsBindByNameTypeCodeOrCommandText)
{
	RecordAction jump('jump');
	RecordAction fire('fire');
	TheInputMgr->AddAction(&jump);
	TheInputMgr->AddAction(&fire);

	// Each command tries one rule: a name matches in either case, an empty text or %none unbinds,
	// and $device picks the device first searched. "Right Button" comes before $device is set, so
	// it is looked for on the keyboard, which has none, and the mouse stays unbound. "Tab" is not
	// on the mouse and falls back to the keyboard.
	TheEngine->ExecuteText(
		"bind \"Space\" %jump; bind w %fire; bind q %none; bind \"Right Button\" %jump; "
		"$device = \"Mouse\"; bind \"Left Button\" \"$fired = yes\"; bind \"Tab\" %fire; "
		"$device = \"Nothing\"; bind \"Left Button\" %fire; bind \"W\" \"\"; unbind \"NoSuchKey\"");

	EXPECT_EQ(Control('KYBD', "Space")->GetControlAction(), &jump);
	EXPECT_EQ(Control('KYBD', "W")->GetControlAction(), nullptr);
	EXPECT_EQ(Control('KYBD', "Q")->GetControlAction(), nullptr);
	EXPECT_EQ(Control('KYBD', "Tab")->GetControlAction(), &fire);
	EXPECT_EQ(Control('MOUS', "Right Button")->GetControlAction(), nullptr);

	// The named device's control, then the keyboard's when the device has none or is missing.
	const Action *command = Control('MOUS', "Left Button")->GetControlAction();
	ASSERT_NE(command, nullptr);
	EXPECT_EQ(command->GetActionType(), Type(0));
	EXPECT_STREQ(command->GetActionName(), "$fired = yes");
	// A binding to command text creates its own action and appends it to the manager's list,
	// behind the two added by the test.
	EXPECT_EQ(TheInputMgr->actionList.Last(), command);

	TheInputMgr->SetInputMode(kInputAllActive);
	PushMouseButton(SDL_BUTTON_LEFT, true);
	Frame();
	EXPECT_EQ(Value("fired"), "yes");

	// The index counts an action's controls from 1; 0 or a number past the last gives null. W was
	// bound to fire as well but was later unbound, so Tab is its first.
	EXPECT_EQ(TheInputMgr->GetActionControl(&fire, 1), Control('KYBD', "Tab"));
	EXPECT_EQ(TheInputMgr->GetActionControl(&jump, 1), Control('KYBD', "Space"));
	EXPECT_EQ(TheInputMgr->GetActionControl(&jump, 2), nullptr);
	EXPECT_EQ(TheInputMgr->GetActionControl(&jump, 0), nullptr);

	// Clearing keeps the built-in and command bindings.
	TheInputMgr->ClearAllControlActions();
	EXPECT_EQ(Control('KYBD', "Space")->GetControlAction(), nullptr);
	EXPECT_EQ(Control('MOUS', "Left Button")->GetControlAction(), command);
	EXPECT_EQ(Control('KYBD', "Escape")->GetControlAction(), TheInputMgr->FindAction('ESCP'));

	TheEngine->ExecuteText("$device = \"Mouse\"; unbind \"Left Button\"");
	EXPECT_EQ(Control('MOUS', "Left Button")->GetControlAction(), nullptr);
	// With the command action gone from the end of the list, fire is last again, which shows that
	// unbinding removed the action as well as the binding.
	EXPECT_EQ(TheInputMgr->actionList.Last(), &fire);
	jump.Detach();
	fire.Detach();
}

TEST_F(InputMgrTest, TheDeviceReportListsDevicesAndControlsAsPlainText)
{
	std::vector<std::pair<std::string, uint32>> log;
	ReportHandler handler([](const char *text, uint32 flags, void *cookie)
	{
		static_cast<std::vector<std::pair<std::string, uint32>> *>(cookie)->emplace_back(text, flags);
	}, &log);

	// The fixture's manager is already running and has made its report, so it is replaced while
	// the handler listens. The handler is detached right after, leaving only the start-up report
	// in the log.
	Manager<InputMgr>::Delete();
	Engine::AddReportHandler(&handler);
	ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);
	handler.Detach();

	// An ASSERT, because the checks below index the first five entries and would read past the end
	// of a shorter log.
	ASSERT_GE(log.size(), 5U);
	EXPECT_EQ(log[0], std::make_pair(std::string("Input Manager"), uint32(kReportLog | kReportHeading)));
	EXPECT_EQ(log[1].first, "<table cellspacing=\"0\" cellpadding=\"0\">\r\n");
	EXPECT_EQ(log[2].first, "<tr><th>");
	EXPECT_EQ(log[3], std::make_pair(std::string("Keyboard"), uint32(kReportLog | kReportPlainText)));
	EXPECT_EQ(log[4].first, "<br/><span style=\"font-weight: normal;\">(Keyboard)</span>");
	EXPECT_EQ(log.back().first, "</table>\r\n");

	int32 names = 0;
	for (const auto& entry : log)
	{
		// The comparison adds 1 for an entry flagged as plain text and 0 for markup, so the sum is
		// the number of device and control names.
		names += ((entry.second & kReportPlainText) != 0);
	}

	// Two device names, 227 keys and the mouse's 8 controls.
	EXPECT_EQ(names, 2 + 227 + 8);
}

TEST_F(InputMgrTest, ShutDownLetsGoOfEveryActionAndARestartKeepsTheVariables)
{
	// Allocated on the heap because deleting the manager destroys the actions still in its list,
	// which the cleared link confirms.
	RecordAction *game = new RecordAction('game');
	TheInputMgr->AddAction(game);
	Link gameLink(game);
	Link escapeLink(TheInputMgr->FindAction('ESCP'));
	TheEngine->GetVariable("sensitivity")->SetValue("60");
	TheInputMgr->SetInputMode(kInputAllActive);

	Manager<InputMgr>::Delete();
	EXPECT_EQ(gameLink.GetTarget(), nullptr);
	EXPECT_EQ(escapeLink.GetTarget(), nullptr);
	EXPECT_EQ(InputMgr::inputMode, uint32(kInputInactive));

	ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);
	// The variable lives in the engine, which was not restarted, so the new manager takes up its
	// value of 60 instead of the default of 25.
	EXPECT_EQ(TheInputMgr->mouseSensitivity, 60);
	EXPECT_EQ(TheInputMgr->actionList.GetElementCount(), 5);
	EXPECT_EQ(Control('KYBD', "Escape")->GetControlAction(), TheInputMgr->FindAction('ESCP'));

	// A key with a built-in action can still be bound to something else.
	TheEngine->ExecuteText("bind \"Escape\" \"$pressed = 1\"");
	EXPECT_STREQ(Control('KYBD', "Escape")->GetControlAction()->GetActionName(), "$pressed = 1");
}

namespace
{
	// Scripts live in a folder of their own, as the program's "Data/" folder.
	class InputScriptTest : public InputMgrTest
	{
		protected:

			char	previousFolder[PATH_MAX];

			void SetUp(void) override
			{
				// The working folder is changed before the managers start, so the relative "Data/"
				// path leads to the temporary folder. The old folder is saved first because
				// TearDown must return to it for the tests that follow.
				ASSERT_NE(getcwd(previousFolder, sizeof(previousFolder)), nullptr);
				std::string folder = KzTest::MakeTemporaryFolder("input");
				ASSERT_FALSE(folder.empty());
				ASSERT_EQ(chdir(folder.c_str()), 0);
				ASSERT_EQ(mkdir("Data", 0755), 0);
				InputMgrTest::SetUp();
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				// The resource manager was created last and goes first; the folder is restored
				// once nothing uses it any more.
				Manager<ResourceMgr>::Delete();
				InputMgrTest::TearDown();
				EXPECT_EQ(chdir(previousFolder), 0);
			}
	};
}

TEST_F(InputScriptTest, WrittenBindingsReadBackFromTheInputScript)
{
	RecordAction jump('jump');
	TheInputMgr->AddAction(&jump);
	// After C++ and then the script have each removed a level of escaping, the action's text is
	// $say = "hi". Its quotes have to be escaped again when the binding is written.
	TheEngine->ExecuteText("bind \"Space\" %jump; bind \"Left Ctrl\" \"$say = \\\"hi\\\"\"; $device = \"Mouse\"; bind \"Middle Button\" %jump");

	TheEngine->WriteBindings("input");
	// The mouse button is unbound while $device still names the mouse. After the undef, the name
	// would be looked for on the keyboard.
	TheEngine->ExecuteText("unbind \"Middle Button\"; undef $device; unbind Space; unbind \"Left Ctrl\"");
	EXPECT_EQ(TheInputMgr->GetActionControl(&jump, 1), nullptr);

	ASSERT_TRUE(TheEngine->ExecuteFile("input"));
	// Controls are counted in device order, so the keyboard's comes before the mouse's.
	EXPECT_EQ(TheInputMgr->GetActionControl(&jump, 1), Control('KYBD', "Space"));
	EXPECT_EQ(TheInputMgr->GetActionControl(&jump, 2), Control('MOUS', "Middle Button"));

	const Action *command = Control('KYBD', "Left Ctrl")->GetControlAction();
	ASSERT_NE(command, nullptr);
	EXPECT_STREQ(command->GetActionName(), "$say = \"hi\"");
	EXPECT_EQ(Control('KYBD', "`")->GetControlAction(), TheInputMgr->FindAction('CONS'));
	jump.Detach();
}

// A device that is not attached keeps what a script bound on it (a later binding replaces it, an unbinding drops
// it), and the written bindings carry it in a section of its own even after every attached binding was cleared,
// as the controls dialog does before it binds and writes.
TEST_F(InputScriptTest, BindingsOfADeviceNotAttachedAreWrittenBack)
{
	RecordAction jump('jump');
	RecordAction fire('fire');
	TheInputMgr->AddAction(&jump);
	TheInputMgr->AddAction(&fire);
	TheEngine->ExecuteText("bind \"Space\" %jump; $device = \"Pad\"; bind \"Right Thumb X Axis\" %jump; bind \"Right Thumb Y Axis\" \"$look = \\\"up\\\"\"; "
		"bind \"Back\" %jump; unbind \"Back\"; bind \"Right Thumb X Axis\" %fire; $device = \"Wheel\"; bind \"Pedal\" %fire; undef $device");
	// Three remain: the X axis counts once although it was bound twice, the Y axis and the pedal
	// count once each, and "Back" was dropped by its unbind.
	EXPECT_EQ(TheInputMgr->GetAbsentBindingList()->GetElementCount(), 3);

	TheInputMgr->ClearAllControlActions();
	TheEngine->WriteBindings("input");
	std::ifstream file("Data/input.cfg");
	// The extra parentheses around the first iterator keep the line from being read as a function
	// declaration.
	std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	// The X axis appears with its later action but still ahead of the Y axis, so a replaced
	// binding keeps its place. The closing undef stops the last device name from affecting scripts
	// run afterwards.
	EXPECT_NE(script.find("$device = \"Pad\";\r\nbind \"Right Thumb X Axis\" %fire;\r\nbind \"Right Thumb Y Axis\" \"$look = \\\"up\\\"\";\r\n\r\n"
		"$device = \"Wheel\";\r\nbind \"Pedal\" %fire;\r\n\r\nundef $device;\r\n"), std::string::npos) << script;
	EXPECT_EQ(script.find("bind \"Back\""), std::string::npos) << script;
	EXPECT_EQ(script.find("Space"), std::string::npos) << "cleared, not written\n" << script;

	// Read back on a machine still without them, the bindings are kept again as they were.
	jump.Detach();
	fire.Detach();
	// Both actions are on the stack and had to leave the list first, since deleting the manager
	// destroys the actions it still lists.
	Manager<InputMgr>::Delete();
	ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);
	TheInputMgr->AddAction(&jump);
	TheInputMgr->AddAction(&fire);
	ASSERT_TRUE(TheEngine->ExecuteFile("input"));
	TheEngine->WriteBindings("input");
	std::ifstream again("Data/input.cfg");
	// Reading the script and writing it again must give the same text to the byte, so repeated
	// saving neither loses nor reorders bindings.
	EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), script);
	jump.Detach();
	fire.Detach();
}

namespace
{
	// A virtual pad (SDL index 0) and a virtual joystick with seven axes, two buttons and a hat (index 1).
	class VirtualDeviceTest : public InputMgrTest
	{
		protected:

			SDL_Joystick	*pad = nullptr;
			SDL_Joystick	*stick = nullptr;

			// Called from SetUp after the video start and before the manager is created, so the
			// manager finds the virtual devices in its first search. The indices are checked
			// because later code detaches the stick by its index.
			void StartDevices(void) override
			{
				ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
				int padIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
				int stickIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 7, 2, 1);
				ASSERT_EQ(padIndex, 0);
				ASSERT_EQ(stickIndex, 1);
				// Setting a virtual device's state needs an open handle, so the test holds its own
				// beside whatever the manager opens.
				pad = SDL_JoystickOpen(padIndex);
				stick = SDL_JoystickOpen(stickIndex);
			}

			void StopDevices(void) override
			{
				SDL_JoystickClose(pad);
				SDL_JoystickClose(stick);
				// Goes from the highest index down, since detaching one device shifts those after
				// it. The count is read afresh because a test may already have detached the stick.
				for (int index = SDL_NumJoysticks() - 1; index >= 0; index--)
				{
					SDL_JoystickDetachVirtual(index);
				}

				SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
			}

			// Walks the tree below the root and returns the names in that order. The types are
			// appended to the caller's list without clearing it, so a caller using the list again
			// must empty it first.
			static std::vector<std::string> ControlNames(const InputDevice *device, std::vector<Type> *types)
			{
				std::vector<std::string> names;
				const InputControl *root = device->GetRootControl();
				for (const InputControl *control = root->GetFirstSubnode(); control; control = root->GetNextNode(control))
				{
					names.push_back(control->GetControlName());
					types->push_back(control->GetControlType());
				}

				return (names);
			}
	};
}

TEST_F(VirtualDeviceTest, PadsAndJoysticksAreFoundOnceWithTheirControls)
{
	std::vector<Type> devices;
	for (const InputDevice *device = TheInputMgr->deviceList.First(); device; device = device->Next())
	{
		devices.push_back(device->GetDeviceType());
	}

	// The pad is also a joystick to SDL, so the list is compared whole: a pad picked up a second
	// time would show as another 'JSTK'.
	ASSERT_EQ(devices, std::vector<Type>({'KYBD', 'MOUS', 'XBOX', 'JSTK'}));

	const InputDevice *padDevice = TheInputMgr->FindDevice('XBOX');
	EXPECT_STREQ(padDevice->GetDeviceName(), "Xbox 360 Controller");
	std::vector<Type> types;
	const std::vector<std::string> padNames =
	{
		"Up", "Down", "Left", "Right", "Start", "Back", "Left Thumb", "Right Thumb", "Left Shoulder", "Right Shoulder",
		"A", "B", "X", "Y", "Left Trigger", "Right Trigger", "Left Thumb X Axis", "Left Thumb Y Axis",
		"Right Thumb X Axis", "Right Thumb Y Axis"
	};

	EXPECT_EQ(ControlNames(padDevice, &types), padNames);
	// The first 14 names are buttons, followed by two triggers as sliders and four thumb axes, 20
	// in all.
	std::vector<Type> padTypes(14, 'BTTN');
	padTypes.insert(padTypes.end(), {'SLID', 'SLID', 'AXIS', 'AXIS', 'AXIS', 'AXIS'});
	EXPECT_EQ(types, padTypes);

	types.clear();
	const std::vector<std::string> stickNames =
	{
		"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation", "Slider 1", "Button 1", "Button 2", "Hat Switch 1"
	};

	EXPECT_EQ(ControlNames(TheInputMgr->FindDevice('JSTK'), &types), stickNames);
	// The seven axes are given out in order: three straight, three rotating, and the seventh as a
	// slider.
	EXPECT_EQ(types, std::vector<Type>({'AXIS', 'AXIS', 'AXIS', 'RTAX', 'RTAX', 'RTAX', 'SLID', 'BTTN', 'BTTN', 'DPAD'}));
}

TEST_F(VirtualDeviceTest, PadChangesReachTheirActionsOnce)
{
	RecordAction button;
	RecordAction thumb;
	RecordAction trigger;
	Control('XBOX', "A")->SetControlAction(&button);
	Control('XBOX', "Up")->SetControlAction(&button);
	Control('XBOX', "Left Thumb Y Axis")->SetControlAction(&thumb);
	Control('XBOX', "Left Trigger")->SetControlAction(&trigger);
	TheInputMgr->SetInputMode(kInputJoystickActive);

	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -20000);
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
	Frame();
	EXPECT_EQ(button.Take(), Calls({"B"}));

	// Up on the stick is positive, and a full trigger is 1.
	ASSERT_EQ(thumb.values.size(), 1U);
	// SDL gives a negative y for up, so the value is negated before it is scaled: 20000 lies
	// 20000.5 from the middle, and (20000.5 - 7849) / 24918.5 is about 0.488.
	EXPECT_FLOAT_EQ(thumb.values[0], (float) ((20000.5 - 7849.0) / (32767.5 - 7849.0)));
	ASSERT_EQ(trigger.values.size(), 1U);
	EXPECT_EQ(trigger.values[0], 1.0F);

	// An unchanged state calls nothing; a second button on the action only adds to its count.
	Frame();
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
	Frame();
	// Up was pressed before A is let go, so the count runs 1, 2, 1 and the action carries on
	// without a call. It ends only when Up is released as well.
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
	Frame();
	EXPECT_TRUE(button.calls.empty());
	EXPECT_EQ(thumb.values.size(), 1U);
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
	Frame();
	EXPECT_EQ(button.Take(), Calls({"E"}));
	ASSERT_EQ(thumb.values.size(), 2U);
	EXPECT_EQ(thumb.values[1], 0.0F);

	// In configuration mode held buttons report every frame, and changed axes once.
	ListenForControls();
	TheInputMgr->SetInputMode(kInputConfigMode);
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
	Frame();
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
	Frame();
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 0);
	Frame();
	// Three frames give three reports. In the second, the held B is reported again and ends the
	// frame, so the axis that has already moved waits until the third, after B is released.
	ASSERT_EQ(reports.size(), 3U);
	EXPECT_EQ(reports[0].name, "B");
	EXPECT_EQ(reports[1].name, "B");
	EXPECT_EQ(reports[2].name, "Right Thumb X Axis");
	EXPECT_FLOAT_EQ(reports[2].value, 1.0F);
	EXPECT_TRUE(button.calls.empty());
}

TEST_F(VirtualDeviceTest, JoysticksArePolledAndEndTheirActionsWhenLost)
{
	RecordAction axis;
	RecordAction slider;
	RecordAction button;
	RecordAction hat;
	Control('JSTK', "X Axis")->SetControlAction(&axis);
	Control('JSTK', "Slider 1")->SetControlAction(&slider);
	Control('JSTK', "Button 2")->SetControlAction(&button);
	Control('JSTK', "Hat Switch 1")->SetControlAction(&hat);
	TheInputMgr->SetInputMode(kInputAllActive);

	SDL_JoystickSetVirtualAxis(stick, 0, 16384);
	SDL_JoystickSetVirtualAxis(stick, 6, 32767);
	SDL_JoystickSetVirtualButton(stick, 1, 1);
	SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
	Frame();
	ASSERT_EQ(axis.values.size(), 1U);
	// This axis has no dead zone: 16384 is 16384.5 from the middle -0.5, divided by the half range
	// of 32767.5.
	EXPECT_FLOAT_EQ(axis.values[0], (float) (16384.5 / 32767.5));
	EXPECT_EQ(slider.Take(), Calls({"U1"}));
	EXPECT_EQ(button.Take(), Calls({"B"}));
	// Right is 90 degrees, or 9000, which makes step 2. Button index 1 and hat index 0 appear as
	// "Button 2" and "Hat Switch 1" because the names count from 1.
	EXPECT_EQ(hat.Take(), Calls({"M2"}));

	SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
	Frame();
	EXPECT_EQ(hat.Take(), Calls({"M-1"}));

	// The button is still down when the stick disappears, so no release will ever arrive. Two
	// frames are allowed for the loss to be noticed, after which the action must have ended with
	// its count at 0.
	ASSERT_EQ(SDL_JoystickDetachVirtual(1), 0);
	Frame();
	Frame();
	EXPECT_EQ(button.Take(), Calls({"E"}));
	EXPECT_EQ(button.GetPressCount(), 0);
}
