/*
 * Tests the engine core: frame pacing, loading an application module, result texts, the routing of
 * mouse and keyboard events, reports, and the whole life of the engine from start-up to shutdown.
 * The smaller tests create an engine through EngineScope, hand events straight to it and compare
 * what the handlers recorded through their cookie pointers. The two full tests call Initialize and
 * Terminate on SDL's offscreen driver; one of them also runs the frame loop with an application
 * that scripts its own window events. Engine, managers and application are global, so each test
 * has to leave them deleted for the next.
 */
#include "core/Application.h"
#include "core/Engine.h"
#include "core/FileMgr.h"
#include "devices/InputMgr.h"
#include "devices/MessageMgr.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformTime.h"
#include "platform/PlatformWindow.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// Tells whether a module is in memory without loading it: RTLD_NOLOAD makes dlopen return a
	// handle only for a library that is already resident. Such a handle still counts as a
	// reference, so it is closed again; otherwise the check itself would keep the module loaded.
	bool ModuleIsLoaded(const char *name)
	{
		std::string path = std::string(Platform::GetExecutableFolder()) + name + ".so";
		void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
		if (handle)
		{
			dlclose(handle);
		}

		return (handle != nullptr);
	}

	// Holds the engine for the length of a test and deletes it even when a failed ASSERT returns
	// early. Declare it first: locals are destroyed in reverse order, so handlers and applications
	// declared after it are gone before the engine is.
	struct EngineScope
	{
		EngineScope()
		{
			Manager<Engine>::New();
		}

		~EngineScope()
		{
			Manager<Engine>::Delete();
		}
	};
}

TEST(EngineTest, SleepMovesHalfwayTowardFortyMillisecondFrames)
{
	struct SleepCase { int32 previous; int32 delta; int32 expect; };
	// The new sleep is the previous one plus half the distance from the frame time to 40, with a
	// floor of 1. For 20 and 10 that is 20 + 30 / 2 = 35; for 10 and 100 it is 10 - 30 = -20,
	// raised to 1. The pair 5 and 37 shows the truncation upward: 3 / 2 gives 1, so the result is
	// 6.
	const SleepCase cases[] =
	{
		{20, 10, 35},		// a fast frame raises the sleep by 15
		{50, 100, 20},		// a slow frame lowers it by 30
		{10, 100, 1},		// never below 1
		{1, 41, 1},			// (40 - 41) / 2 truncates toward zero
		{0, 40, 1},
		{5, 37, 6}
	};

	for (const SleepCase& c : cases)
	{
		EXPECT_EQ(Engine::CalculateSleepTime(c.previous, c.delta), c.expect) << c.previous << " " << c.delta;
	}
}

TEST(EngineTest, FailingModulesAreUnloadedWithTheirResult)
{
	struct ModuleCase { const char *name; EngineResult expect; };
	// A name with a folder in it, whether relative, absolute or below the program's own folder,
	// gets the same result as a module that does not exist, even where the file name alone would
	// be found.
	const ModuleCase cases[] =
	{
		{"NoSuchModule", MakeResult('Kz', 1)},
		{"NullApplication", MakeResult('Kz', 2)},
		{"NoExportApplication", MakeResult('Kz', 3)},
		{"../NullApplication", MakeResult('Kz', 1)},
		{"/tmp/NullApplication", MakeResult('Kz', 1)},
		{"Plugins/AlphaPlugin", MakeResult('Kz', 1)}
	};

	// One engine serves all the cases, so a failed load must also leave nothing behind that
	// disturbs the next one.
	EngineScope scope;
	for (const ModuleCase& c : cases)
	{
		EXPECT_EQ(TheEngine->LoadApplicationModule(c.name), c.expect) << c.name;
		EXPECT_EQ(TheEngine->GetApplicationModule(), nullptr) << c.name;
		EXPECT_EQ(TheApplication, nullptr) << c.name;
	}

	// A null module pointer does not prove the library was released, so the loader is asked as
	// well.
	EXPECT_FALSE(ModuleIsLoaded("NullApplication"));
	EXPECT_FALSE(ModuleIsLoaded("NoExportApplication"));
}

TEST(EngineTest, ModuleConstructsTheApplicationAndUnloadsAfterIt)
{
	EngineScope scope;
	ASSERT_EQ(TheEngine->LoadApplicationModule("TestApplication"), kEngineOkay);
	ASSERT_NE(TheApplication, nullptr);
	EXPECT_TRUE(ModuleIsLoaded("TestApplication"));

	// The application goes first, because its destructor is code inside the module; unloading
	// before that would leave the delete calling into unmapped memory.
	delete TheApplication;
	EXPECT_EQ(TheApplication, nullptr);
	TheEngine->UnloadApplicationModule();
	EXPECT_FALSE(ModuleIsLoaded("TestApplication"));
}

TEST(EngineTest, ResultMessagesFollowTheirTags)
{
	EXPECT_STREQ(Engine::GetResultMessage(MakeResult('FL', 5)), "File deletion failed");
	EXPECT_STREQ(Engine::GetResultMessage(MakeResult('WD', 1)), "World failed to load");
	EXPECT_STREQ(Engine::GetResultMessage(MakeResult('NW', 9)), "Network domain not found");
	EXPECT_STREQ(Engine::GetResultMessage(MakeResult('Kz', 3)), "<code>Construct()</code> function missing");
	// A known tag with an unlisted code and an unknown tag both give null, so callers have to be
	// ready for a result without a text.
	EXPECT_EQ(Engine::GetResultMessage(MakeResult('FL', 7)), nullptr);
	EXPECT_EQ(Engine::GetResultMessage(MakeResult('XX', 1)), nullptr);
}

namespace
{
	// Keeps the order of mouse events and drops their positions. The handler's cookie must point
	// to the record.
	struct MouseRecord
	{
		std::vector<EventType>	events;

		static void Handle(EventType eventType, const Point&, void *cookie)
		{
			static_cast<MouseRecord *>(cookie)->events.push_back(eventType);
		}
	};

	// Keeps events with their keys in one list and the modifiers in another; Handle appends to
	// both, so equal indices belong to the same event.
	struct KeyRecord
	{
		std::vector<std::pair<EventType, int32>>	events;
		std::vector<uint32>							modifiers;

		static void Handle(EventType eventType, int32 key, uint32 modifiers, void *cookie)
		{
			static_cast<KeyRecord *>(cookie)->events.emplace_back(eventType, key);
			static_cast<KeyRecord *>(cookie)->modifiers.push_back(modifiers);
		}

		// Interceptors receive one argument more than handlers do. It is dropped here so that both
		// kinds record in the same form and can be compared alike.
		static void Intercept(EventType eventType, int32 key, int32, uint32 modifiers, void *cookie)
		{
			Handle(eventType, key, modifiers, cookie);
		}
	};

	// Builds a mouse event at the fixed point 10, 20. The last argument lands in the event's
	// general value field, which is a button number for presses and a notch count for the wheel.
	Platform::WindowEvent MouseEvent(Platform::WindowEventKind kind, int32 button)
	{
		Platform::WindowEvent event = {};
		event.kind = kind;
		event.x = 10;
		event.y = 20;
		event.value = button;
		return (event);
	}

	// Sets the key and the virtual key to the same code and leaves the remaining fields zero.
	Platform::WindowEvent KeyEvent(Platform::WindowEventKind kind, int32 key, bool shift, bool control)
	{
		Platform::WindowEvent event = {};
		event.kind = kind;
		event.key = key;
		event.virtualKey = key;
		event.shift = shift;
		event.control = control;
		return (event);
	}
}

TEST(EngineTest, OnlyOneMouseButtonIsTrackedAtATime)
{
	EngineScope scope;
	MouseRecord record;
	MouseEventHandler handler(&MouseRecord::Handle, &record);
	TheEngine->mouseEventHandlerList.Append(&handler);

	// Button 1 is held first, so the press and release of button 2 go unreported while the move
	// still passes. The second release of button 1 finds nothing held and is dropped. Button 3 is
	// the middle one; ReleaseMouseButton ends it with an ordinary up event, and calling it again
	// does nothing.
	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventButtonDown, 1));
	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventButtonDown, 2));
	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventButtonUp, 2));
	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventMouseMove, 0));
	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventButtonUp, 1));
	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventButtonUp, 1));
	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventButtonDown, 3));
	TheEngine->ReleaseMouseButton();
	TheEngine->ReleaseMouseButton();

	const std::vector<EventType> expect = {kEventMouseLeftDown, kEventMouseMove, kEventMouseLeftUp,
		kEventMouseMiddleDown, kEventMouseMiddleUp};
	EXPECT_EQ(record.events, expect);
}

TEST(EngineTest, WheelReportsNotchesInY)
{
	EngineScope scope;
	std::vector<Point> positions;
	// The lambda captures nothing, so it can convert to the plain function pointer the handler
	// takes; the list travels through the cookie instead.
	MouseEventHandler handler([](EventType eventType, const Point& position, void *cookie)
	{
		if (eventType == kEventMouseWheel) static_cast<std::vector<Point> *>(cookie)->push_back(position);
	}, &positions);
	TheEngine->mouseEventHandlerList.Append(&handler);

	TheEngine->HandleMouseEvent(MouseEvent(Platform::kWindowEventWheel, -2));
	ASSERT_EQ(positions.size(), 1U);
	EXPECT_EQ(positions[0].x, 10);
	// For a wheel event the notches replace y, with their sign, while x still holds the pointer's
	// position. Handlers must not read y as a coordinate here.
	EXPECT_EQ(positions[0].y, -2);
}

TEST(EngineTest, ControlKeysBecomeCommandEventsThatInterceptorsNeverSee)
{
	EngineScope scope;
	KeyRecord handled;
	KeyRecord intercepted;
	KeyboardEventHandler handler(&KeyRecord::Handle, &handled);
	KeyboardEventInterceptor interceptor(&KeyRecord::Intercept, &intercepted);
	TheEngine->keyboardEventHandlerList.Append(&handler);

	// Of these five events three arrive. Control with 'a' becomes a command for the upper-case
	// 'A', and its modifiers are 0 because control is expressed by the event type. The backquote's
	// release and the key code 0 are not reported to handlers.
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyDown, 'a', false, true));
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyDown, 'A', true, false));
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyUp, 'A', false, false));
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyUp, '`', false, false));
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyDown, 0, false, false));

	const std::vector<std::pair<EventType, int32>> expect = {{kEventKeyCommand, 'A'}, {kEventKeyDown, 'A'}, {kEventKeyUp, 'A'}};
	EXPECT_EQ(handled.events, expect);
	const std::vector<uint32> modifiers = {0, kModifierKeyShift, 0};
	EXPECT_EQ(handled.modifiers, modifiers);

	// With the input manager owning the keyboard, keys go to interceptors only, and command keys to nobody.
	ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);
	TheInputMgr->SetInputMode(kInputKeyboardActive);
	TheInputMgr->InputTask();
	handled.events.clear();

	// No interceptor is in the list yet, so this key reaches nobody. The handler is still
	// attached, and the final check that it recorded nothing covers this key too.
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyDown, 'x', false, false));
	EXPECT_TRUE(intercepted.events.empty());

	TheEngine->keyboardEventInterceptorList.Append(&interceptor);
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyDown, 'a', false, true));
	// A code below the printable range still goes to the interceptor, as an ordinary key-down
	// event.
	TheEngine->HandleKeyboardEvent(KeyEvent(Platform::kWindowEventKeyDown, 30, false, false));
	// Handing the keyboard back has to happen before the engine goes away at the end of the scope.
	Manager<InputMgr>::Delete();

	const std::vector<std::pair<EventType, int32>> interceptExpect = {{kEventKeyDown, 30}};
	EXPECT_EQ(intercepted.events, interceptExpect);
	EXPECT_TRUE(handled.events.empty());
}

TEST(EngineTest, ManagerDeleteAfterFailedNewDoesNothing)
{
	// No input manager exists at this point, which also shows that earlier tests removed theirs.
	// Delete must accept that, so cleanup can call it without first checking.
	EXPECT_EQ(TheInputMgr, nullptr);
	Manager<InputMgr>::Delete();
	EXPECT_EQ(TheInputMgr, nullptr);
}

TEST(EngineTest, ConnectionEventsAreReportedWithTheirAddress)
{
	EngineScope scope;
	std::vector<std::string> reports;
	ReportHandler handler([](const char *text, uint32 flags, void *cookie)
	{
		// Ordinary reports have no flags set; others are left out so that they cannot upset the
		// exact comparison below.
		if (flags == 0) static_cast<std::vector<std::string> *>(cookie)->push_back(text);
	}, &reports);
	Engine::AddReportHandler(&handler);

	Application application;
	// The address is a number with its first byte on top: 0x7F000001 is 127, 0, 0, 1. The port
	// follows the colon in the report.
	NetworkAddress address = {0x7F000001, 28327};
	application.HandleConnectionEvent(kConnectionClientOpened, address, nullptr);
	application.HandleConnectionEvent(kConnectionClientTimedOut, address, nullptr);
	// This event produces no report, so only two lines are expected from three calls.
	application.HandleConnectionEvent((ConnectionEvent) 8, address, nullptr);

	const std::vector<std::string> expect = {"[#FFF]Open: [#8FF]127.0.0.1:28327", "[#FFF]Timeout: [#8FF]127.0.0.1:28327"};
	EXPECT_EQ(reports, expect);
}

namespace
{
	// Drives the frame loop from inside: on chosen frames it pushes window events that the next
	// frame's message step delivers.
	class ScriptedApplication : public Application
	{
		public:

			// Counts the calls to ApplicationTask, one for each frame, so after the loop it holds
			// the number of frames run.
			int32	frame = 0;

			void ApplicationTask(void) override
			{
				SDL_Event event = {};
				event.type = SDL_WINDOWEVENT;
				// The event must name the main window's SDL id, or it could not be matched to the
				// engine's window.
				event.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(Platform::GetMainWindow()));

				// Window messages are handled earlier in a frame than this task, so an event
				// pushed in frame n takes effect in frame n + 1: focus is lost in frame 2 and
				// regained in 3, the window is hidden in 4, and the close arrives in 6. Frames 0
				// and 4 push nothing.
				switch (frame++)
				{
					case 1:
						event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
						SDL_PushEvent(&event);
						break;
					case 2:
						event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
						SDL_PushEvent(&event);
						break;
					case 3:
						event.window.event = SDL_WINDOWEVENT_HIDDEN;
						SDL_PushEvent(&event);
						break;
					case 5:
						event.window.event = SDL_WINDOWEVENT_CLOSE;
						SDL_PushEvent(&event);
						break;
				}
			}
	};

	// Lets the window system's own start-up events (map, focus) arrive before a test scripts its own.
	void SettleWindowEvents(void)
	{
		// Polls for a fixed span and does not stop at the first empty queue, since a window system
		// may deliver its events after a pause.
		uint64 end = Platform::Counter() + 300000000ULL;
		while (Platform::Counter() < end)
		{
			Platform::WindowEvent event;
			while (Platform::PollWindowEvent(&event))
			{
				TheEngine->DispatchWindowEvent(event);
			}

			Platform::SleepMilliseconds(10);
		}
	}
}

TEST(EngineTest, FrameLoopRunsTasksInOrderAndSkipsByState)
{
	// Windows of other tests on the shared X server take the focus at will; the offscreen driver
	// delivers only the events this test scripts.
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	EngineScope scope;
	KzTest::FrameTrace trace;
	// Set before Initialize so that the start-up steps are recorded as well.
	TheEngine->SetFrameTraceProc(&KzTest::FrameTrace::Record, &trace);
	ASSERT_EQ(TheEngine->Initialize(""), kEngineOkay);

	const std::vector<std::string> startOrder = {"FileMgr", "TimeMgr", "OpenLog", "ResourceMgr", "ExecuteVariables",
		"ExecuteCommandLine", "DisplayMgr", "SoundMgr", "AudioCaptureMgr", "InputMgr", "InterfaceMgr", "NetworkMgr",
		"MessageMgr", "JobMgr", "WorldMgr", "PluginMgr", "ExecuteInput"};
	EXPECT_EQ(trace.steps, startOrder);
	// Cleared so that the trace holds only the loop's frames and Frame(0) is the first one of Run.
	trace.steps.clear();

	// No module named Application exists here, so the engine runs a plain application.
	ASSERT_NE(TheApplication, nullptr);
	EXPECT_EQ(TheEngine->GetApplicationModule(), nullptr);
	// There is one global application, so the plain one is removed before the scripted one is
	// made. Nothing passes the new object to the engine: constructing it is what puts it in place.
	delete TheApplication;

	ScriptedApplication *application = new ScriptedApplication;
	SettleWindowEvents();
	// The frames compared below assume an active and visible start, so a window that never got the
	// focus stops the test here.
	ASSERT_EQ(TheEngine->GetEngineFlags() & (kEngineActive | kEngineVisible), uint32(kEngineActive | kEngineVisible));

	TheMessageMgr->SetMultiplayer(true);
	TheMessageMgr->SetServer(false);

	TheEngine->Run();

	// Frames 0 to 6 ran. The close was delivered early in frame 6, and that frame was still
	// completed.
	EXPECT_EQ(application->frame, 7);

	const std::vector<std::string> activeVisible = {"TimeTask", "FileTask", "WindowMessages", "InterfaceTask",
		"ReceiveTask", "InputTask", "AudioCaptureTask", "ApplicationTask", "PluginTask", "WorldTask", "SendTask",
		"SoundTask", "BeginFrame", "WorldRenderTask", "ApplicationWorldRenderTask", "InterfaceRenderTask",
		"ApplicationInterfaceRenderTask", "EndFrame"};
	EXPECT_EQ(trace.Frame(0), activeVisible);

	// Frame 2 runs after focus was lost: no input, and an adaptive sleep at the end.
	std::vector<std::string> inactiveVisible = activeVisible;
	// Index 5 is InputTask. Rendering goes on, because the window is still visible without the
	// focus.
	inactiveVisible.erase(inactiveVisible.begin() + 5);
	inactiveVisible.push_back("Sleep");
	EXPECT_EQ(trace.Frame(2), inactiveVisible);
	EXPECT_EQ(trace.Frame(3), activeVisible);

	// Hiding the window drops both the visible and the active bit.
	const std::vector<std::string> hidden = {"TimeTask", "FileTask", "WindowMessages", "InterfaceTask",
		"ReceiveTask", "AudioCaptureTask", "ApplicationTask", "PluginTask", "WorldTask", "SendTask", "SoundTask", "Sleep"};
	EXPECT_EQ(trace.Frame(4), hidden);

	// Closing the window ends the loop after that frame, without disconnecting players.
	EXPECT_EQ(trace.Frame(6), hidden);
	EXPECT_TRUE(trace.Frame(7).empty());
	EXPECT_NE(TheEngine->GetEngineFlags() & kEngineQuit, 0U);
	EXPECT_TRUE(TheMessageMgr->Multiplayer());

	// Quitting disconnects every player.
	TheMessageMgr->SetServer(true);
	// A player is added so that the count of 0 after Quit shows a real disconnection and not an
	// empty list from the start.
	ASSERT_NE(TheMessageMgr->NewPlayer(5), nullptr);
	TheEngine->Quit();
	EXPECT_EQ(TheMessageMgr->GetPlayerCount(), 0);

	trace.steps.clear();
	TheEngine->Terminate();
	// The trace is destroyed before the engine scope, so the engine must not keep a pointer to it.
	TheEngine->SetFrameTraceProc(nullptr, nullptr);

	// The exact reverse of the start order, with CloseLog answering OpenLog. The steps that
	// execute variables, command line and input have nothing to undo.
	const std::vector<std::string> stopOrder = {"PluginMgr", "WorldMgr", "JobMgr", "MessageMgr", "NetworkMgr",
		"InterfaceMgr", "InputMgr", "AudioCaptureMgr", "SoundMgr", "DisplayMgr", "ResourceMgr", "CloseLog", "TimeMgr",
		"FileMgr"};
	EXPECT_EQ(trace.steps, stopOrder);
	EXPECT_EQ(TheApplication, nullptr);
	EXPECT_EQ(TheMessageMgr, nullptr);
	EXPECT_EQ(TheFileMgr, nullptr);
}

// The command line runs before the plug-in manager and the application have added their commands; the ones it
// names that are unknown then run at the end of start-up, after its assignments, and only what is still
// unknown is reported.
TEST(EngineTest, CommandLineCommandsRunOnceStartUpIsDone)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	EngineScope scope;
	std::vector<std::string> errors;
	ReportHandler handler([](const char *text, uint32 flags, void *cookie)
	{
		if (flags & kReportError)
		{
			static_cast<std::vector<std::string> *>(cookie)->emplace_back(text);
		}
	}, &errors);
	// Attached before Initialize, because the errors of interest are reported during start-up.
	Engine::AddReportHandler(&handler);

	// "undef" is still unknown when the line first runs, so it waits until the assignments are
	// done: "late" is set to 2 and then removed, while "early" keeps its 1. The last command is
	// never known and ends up as an error.
	ASSERT_EQ(TheEngine->Initialize("$early = \"1\"; $late = \"2\"; undef $late; nosuchcommand"), kEngineOkay);
	ASSERT_NE(TheEngine->GetVariable("early"), nullptr);
	EXPECT_STREQ(TheEngine->GetVariable("early")->GetValue(), "1");
	EXPECT_EQ(TheEngine->GetVariable("late"), nullptr) << "\"undef\" ran after the assignment";

	int unknown = 0;
	for (const std::string& error : errors)
	{
		// Each matching report adds 1. Other errors may turn up during start-up and are not
		// counted.
		unknown += (error.find("nosuchcommand") != std::string::npos);
	}

	EXPECT_EQ(unknown, 1) << "reported once, after start-up";

	// Stops the recording before shutdown, so reports made by Terminate no longer reach the list.
	handler.Detach();
	delete TheApplication;
	TheEngine->Terminate();
}
