/*
 * Starts the engine, runs its frames and shuts it down again. Initialize opens the window, builds
 * the managers in a fixed order, loads the application and runs the start scripts; Run then
 * repeats RunFrame until kEngineQuit is set, and Terminate takes everything down in reverse. Each
 * frame runs the managers' tasks in sequence, times them by stage and drains the window events,
 * which become mouse, keyboard or state changes for the registered handlers. The active and
 * visible bits in engineFlags, set by window events, decide whether a frame reads input, renders
 * or sleeps.
 */
#include "core/Engine.h"
#include "core/Application.h"
#include "core/DisplayMgr.h"
#include "core/FileMgr.h"
#include "core/JobMgr.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "devices/AudioCaptureMgr.h"
#include "devices/InputMgr.h"
#include "devices/MessageMgr.h"
#include "devices/NetworkMgr.h"
#include "devices/SoundMgr.h"
#include "graphics/GraphicsMgr.h"
#include "interface/InterfaceMgr.h"
#include "interface/PluginMgr.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformTime.h"
#include "platform/PlatformWindow.h"
#include "world/WorldMgr.h"

KZ_DEFINE_MANAGER(Engine, TheEngine)

using namespace Kz;

// Shared by the class rather than held by an object, so Report can be called without an Engine, as
// the display-loss callback does.
BorrowedList<ReportHandler> Engine::reportHandlerList;
// When set, this function supplies the application and no library is loaded. Its return value is
// ignored: Initialize looks only at TheApplication afterwards.
Application *(*Engine::builtInApplication)(void) = nullptr;

namespace
{
	// One bit for each button. mouseButtonState holds one of these or 0, and HandleMouseEvent
	// masks them to find out whether another button is down.
	enum
	{
		kMouseButtonLeft	= 1,
		kMouseButtonRight	= 2,
		kMouseButtonMiddle	= 4
	};
}

Engine::Engine() : logWriter(&LogWriter, this)
{
	engineFlags = 0;
	processorCount = 1;
	processorFeatures = 0;
	sleepTime = 0;
	engineName = "Kz Engine";
	applicationModule = nullptr;
	scriptDepth = 0;
	deferUnknownCommands = false;
	mouseButtonState = 0;
	cursorPosition = {0, 0};
	frameTraceProc = nullptr;
	frameTraceCookie = nullptr;

	for (int32 stage = 0; stage < kEngineStageCount; stage++)
	{
		stageTicks[stage] = 0;
		frameStageTicks[stage] = 0;
	}

	stageStart = 0;
	// A value of -1 means that no stage is being timed, which makes the first EndStage do nothing.
	currentStage = -1;
}

Engine::~Engine()
{
	// Handlers belong to their subsystems; these lists only borrow them.
	mouseEventHandlerList.RemoveAll();
	keyboardEventHandlerList.RemoveAll();
	keyboardEventInterceptorList.RemoveAll();
	reportHandlerList.RemoveAll();
	commandMap.RemoveAll();
}

EngineResult Engine::Construct(void)
{
	// Starting as active and visible lets the first frame read input and render without waiting
	// for a window event to say so.
	engineFlags = kEngineActive | kEngineVisible;
	sleepTime = 0;
	mouseButtonState = 0;
	DetectProcessor();
	// From here on reports reach the log writer. Before this, a report goes only to handlers that
	// were added earlier, if there are any.
	AddReportHandler(&logWriter);
	return (kEngineOkay);
}

void Engine::Destruct(void)
{
	mouseEventHandlerList.RemoveAll();
	keyboardEventHandlerList.RemoveAll();
	keyboardEventInterceptorList.RemoveAll();
	reportHandlerList.RemoveAll();

	// The engine owns its variables; commands belong to their creators (often static objects),
	// so they are only unlinked.
	variableMap.Purge();
	commandMap.RemoveAll();
}

// Each SSE level counts only if the one below it is present: a processor reporting SSE and SSE3
// but not SSE2 gets kProcessorSSE alone. 3DNow is tested independently of them.
void Engine::DetectProcessor(void)
{
	processorCount = Platform::GetProcessorCount();

	Platform::ProcessorFeatures features = Platform::GetProcessorFeatures();
	uint32 flags = 0;
	if (features.sse)
	{
		flags |= kProcessorSSE;
		if (features.sse2)
		{
			flags |= kProcessorSIMD | kProcessorSSE2;
			if (features.sse3)
			{
				flags |= kProcessorSSE3;
			}
		}
	}

	if (features.amd3DNow)
	{
		flags |= kProcessor3DNow;
	}

	processorFeatures = flags;
}

// Chooses the text by the result's subsystem tag, not its number, so display and graphics failures
// share one message. Other tags give null, which the caller must test for.
const char *Engine::GetStartFailureText(EngineResult result)
{
	static const char kGraphicsFailureText[] = "The engine was unable to create a suitable graphics context.\r\n\r\n"
		"Please make sure your graphics hardware meets the minimum requirements.\r\n\r\n"
		"If you're running in windowed mode for the first time and you see this message,\r\n"
		"make sure your desktop color depth is set to 32-bit color.";

	static const char kSoundFailureText[] = "The engine was unable to initialize the sound system.\r\n\r\n"
		"Please make sure that an audio output device is available.\r\n\r\n"
		"Also make sure that you have a sound driver installed.";

	uint32 tag = GetResultTag(result);
	if ((tag == 'DS') || (tag == 'GR'))
	{
		return (kGraphicsFailureText);
	}

	return ((tag == 'SD') ? kSoundFailureText : nullptr);
}

EngineResult Engine::Initialize(const char *commandLine)
{
	engineName = "Kz Engine";

	// A display server that goes away ends the program at once; the log still gets its end.
	Platform::SetDisplayLossProc([]
	{
		// The callback captures nothing and can run when no engine exists, so it goes through the
		// global and tests it first.
		if (TheEngine)
		{
			Report("The connection to the display server was lost.", kReportLog | kReportError | kReportPlainText);
			TheEngine->CloseLog();
		}
	});

	if ((!Platform::InitializeVideo()) || (!Platform::CreateMainWindow(engineName, 640, 480)))
	{
		return (MakeResult('DS', 1));
	}

	EngineResult result = ConstructManagers(commandLine);
	if (result != kEngineOkay)
	{
		Report("<br/><br/>", kReportLog);
		LogResult(result);

		// Where the message box cannot be answered (no display of one's own), the log keeps what it said.
		const char *text = GetStartFailureText(result);
		if (text)
		{
			Report(text, kReportLog | kReportError | kReportPlainText);
		}

		// Runs on a partly built engine: managers that were never reached are still null, and
		// Terminate has to pass over them.
		Terminate();
		return (result);
	}

	LoadApplicationModule();
	if (!TheApplication)
	{
		// The frame loop calls TheApplication without a test, so a plain Application stands in
		// when no module supplied one.
		new Application;
	}

	Report("", kReportLog | kReportHeading);
	Trace("ExecuteInput");
	// Runs after the application module is loaded, so the script can use commands which that
	// module adds.
	ExecuteFile("input");

	// A command line's "load" and the like find their commands now; anything still unknown is reported.
	String<0> commands(deferredCommands);
	// Emptied before the run so that the text is not executed twice. deferUnknownCommands is
	// already false, so nothing is held back again.
	deferredCommands = "";
	ExecuteText(commands);
	return (kEngineOkay);
}

template <class T> EngineResult Engine::NewManager(const char *name)
{
	// Traced before the construction, so if a start stops short, the last name traced is the
	// manager that was being built.
	Trace(name);
	return (Manager<T>::New());
}

template <class T> void Engine::DeleteManager(const char *name)
{
	// Only a manager that exists is traced. After a failed start the trace therefore shows just
	// what had been built.
	if (*Manager<T>::GetManagerGlobal())
	{
		Trace(name);
	}

	Manager<T>::Delete();
}

// Builds the managers in dependency order and stops at the first failure of the display, sound,
// input or interface manager. It cleans nothing up itself; Initialize calls Terminate for that.
EngineResult Engine::ConstructManagers(const char *commandLine)
{
	NewManager<FileMgr>("FileMgr");
	NewManager<TimeMgr>("TimeMgr");
	Trace("OpenLog");
	// The log opens after FileMgr and TimeMgr are built, and DestructManagers closes it before
	// deleting them. Keep the two orders matched.
	OpenLog();
	NewManager<ResourceMgr>("ResourceMgr");

	// The command line runs after the script, so its assignments win.
	Trace("ExecuteVariables");
	ExecuteFile("variables");
	Trace("ExecuteCommandLine");
	// Most managers and the application do not exist yet, so a command such as "load" may still be
	// unknown. While this flag is set such commands are held for Initialize to run later, but
	// variable assignments take effect now.
	deferUnknownCommands = true;
	ExecuteText(commandLine);
	deferUnknownCommands = false;

	// Has to follow the scripts, because DisplayMgr reads its size, samples and full-screen
	// setting from variables while it is constructed.
	EngineResult result = NewManager<DisplayMgr>("DisplayMgr");
	if (result != kEngineOkay)
	{
		return (result);
	}

	result = NewManager<SoundMgr>("SoundMgr");
	if (result != kEngineOkay)
	{
		return (result);
	}

	NewManager<AudioCaptureMgr>("AudioCaptureMgr");

	result = NewManager<InputMgr>("InputMgr");
	if (result != kEngineOkay)
	{
		return (result);
	}

	// The frame loop runs the interface every frame: without it there is no program.
	result = NewManager<InterfaceMgr>("InterfaceMgr");
	if (result != kEngineOkay)
	{
		return (result);
	}

	NewManager<NetworkMgr>("NetworkMgr");
	NewManager<MessageMgr>("MessageMgr");
	NewManager<JobMgr>("JobMgr");
	NewManager<WorldMgr>("WorldMgr");
	NewManager<PluginMgr>("PluginMgr");
	return (kEngineOkay);
}

// The exact reverse of ConstructManagers, so that a manager can still use those built before it
// while it is being deleted. A manager added there needs its place here too.
void Engine::DestructManagers(void)
{
	DeleteManager<PluginMgr>("PluginMgr");
	DeleteManager<WorldMgr>("WorldMgr");
	DeleteManager<JobMgr>("JobMgr");
	DeleteManager<MessageMgr>("MessageMgr");
	DeleteManager<NetworkMgr>("NetworkMgr");
	DeleteManager<InterfaceMgr>("InterfaceMgr");
	DeleteManager<InputMgr>("InputMgr");
	DeleteManager<AudioCaptureMgr>("AudioCaptureMgr");
	DeleteManager<SoundMgr>("SoundMgr");
	DeleteManager<DisplayMgr>("DisplayMgr");
	DeleteManager<ResourceMgr>("ResourceMgr");
	Trace("CloseLog");
	CloseLog();
	DeleteManager<TimeMgr>("TimeMgr");
	DeleteManager<FileMgr>("FileMgr");
}

void Engine::Terminate(void)
{
	// The application goes before its module is unloaded, because its destructor may be code
	// inside that module.
	delete TheApplication;

	if (ThePluginMgr)
	{
		ThePluginMgr->UnloadPlugins();
	}

	UnloadApplicationModule();
	DestructManagers();

	// The window outlives the managers: DisplayMgr may still have to leave full screen, and the
	// graphics manager renders to it until it is deleted.
	Platform::DestroyMainWindow();
	Platform::TerminateVideo();
}

void Engine::Quit(void)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->DisconnectAll();
	}

	// Only marks the end. The current frame runs to its close, and Run tests the flag after it.
	engineFlags |= kEngineQuit;
}

int32 Engine::CalculateSleepTime(int32 previousSleep, int32 gameDelta)
{
	// Moves the sleep by half the distance between the last game delta and 40. From a sleep of 0,
	// a delta of 20 gives 0 + 20 / 2 = 10; from 20, a delta of 100 gives 20 - 30 = -10, which is
	// raised to 1. At a delta of 40 the sleep stays as it is.
	int32 sleep = previousSleep + (40 - gameDelta) / 2;
	return ((sleep < 1) ? 1 : sleep);
}

void Engine::Run(void)
{
	TheTimeMgr->ResetTime();
	// The test comes last, so one frame runs even if a start script has already asked to quit.
	do
	{
		RunFrame();
	} while ((engineFlags & kEngineQuit) == 0);
}

void Engine::BeginStage(int32 stage, const char *step)
{
	// Closes the stage before it, so consecutive stages need no EndStage between them. Only one
	// stage is open at a time; they cannot be nested.
	EndStage();
	currentStage = stage;
	stageStart = Platform::Counter();
	Trace(step);
}

void Engine::EndStage(void)
{
	if (currentStage >= 0)
	{
		// Assigns rather than adds: a stage begun twice in one frame would keep only its last
		// time. RunFrame begins each stage at most once.
		frameStageTicks[currentStage] = Platform::Counter() - stageStart;
		currentStage = -1;
	}
}

void Engine::RunFrame(void)
{
	BeginStage(kEngineStageTime, "TimeTask");
	TheTimeMgr->TimeTask();

	BeginStage(kEngineStageFile, "FileTask");
	TheFileMgr->FileTask();

	// Closes the file stage here so that the time spent on window events is not charged to any
	// stage.
	EndStage();
	Trace("WindowMessages");
	Platform::WindowEvent event;
	// Takes every waiting event before going on, so the interface and input stages of this frame
	// already see the new active and visible state.
	while (Platform::PollWindowEvent(&event))
	{
		DispatchWindowEvent(event);
	}

	BeginStage(kEngineStageInterface, "InterfaceTask");
	TheInterfaceMgr->InterfaceTask();

	BeginStage(kEngineStageReceive, "ReceiveTask");
	TheMessageMgr->ReceiveTask();

	// A skipped stage keeps the 0 left by the previous frame's reset, so its time reads as 0 and
	// not as an old value. The render stages below work the same way.
	if (engineFlags & kEngineActive)
	{
		BeginStage(kEngineStageInput, "InputTask");
		TheInputMgr->InputTask();
	}

	BeginStage(kEngineStageCapture, "AudioCaptureTask");
	TheAudioCaptureMgr->AudioCaptureTask();

	BeginStage(kEngineStageApplication, "ApplicationTask");
	TheApplication->ApplicationTask();

	BeginStage(kEngineStagePlugin, "PluginTask");
	ThePluginMgr->PluginTask();

	BeginStage(kEngineStageMove, "WorldTask");
	TheWorldMgr->WorldTask();

	BeginStage(kEngineStageSend, "SendTask");
	TheMessageMgr->SendTask();

	BeginStage(kEngineStageSound, "SoundTask");
	TheSoundMgr->SoundTask();

	if (engineFlags & kEngineVisible)
	{
		BeginStage(kEngineStageBeginRender, "BeginFrame");
		TheGraphicsMgr->BeginFrame();

		BeginStage(kEngineStageRender, "WorldRenderTask");
		TheWorldMgr->RenderTask();

		BeginStage(kEngineStageApplicationRender, "ApplicationWorldRenderTask");
		TheApplication->WorldRenderTask();

		BeginStage(kEngineStageInterfaceRender, "InterfaceRenderTask");
		TheInterfaceMgr->RenderTask();

		BeginStage(kEngineStageApplicationInterfaceRender, "ApplicationInterfaceRenderTask");
		TheApplication->InterfaceRenderTask();

		BeginStage(kEngineStageEndRender, "EndFrame");
		TheGraphicsMgr->EndFrame();
	}

	EndStage();

	// Readers during the next frame see this one whole.
	for (int32 stage = 0; stage < kEngineStageCount; stage++)
	{
		// The finished times are published together and the working copy is cleared for the next
		// frame.
		stageTicks[stage] = frameStageTicks[stage];
		frameStageTicks[stage] = 0;
	}

	// A multiplayer server keeps full speed even in the background so that its clients do not stall.
	bool serving = (TheMessageMgr->Server()) && (TheMessageMgr->Multiplayer());
	if (((engineFlags & kEngineActive) == 0) && (!serving))
	{
		// Done after the stage times are stored, so the sleep is in none of them. The last
		// sleepTime is the starting point of the next, which lets the delay settle over several
		// background frames.
		sleepTime = CalculateSleepTime(sleepTime, TheTimeMgr->GetGameDeltaTime());
		Trace("Sleep");
		Platform::SleepMilliseconds(sleepTime);
	}
}

void Engine::DispatchWindowEvent(const Platform::WindowEvent& event)
{
	switch (event.kind)
	{
		case Platform::kWindowEventClose:
		case Platform::kWindowEventActivate:
		case Platform::kWindowEventShow:
			HandleWindowEvent(event);
			break;

		case Platform::kWindowEventLeave:
			if ((TheDisplayMgr) && ((TheDisplayMgr->GetDisplayFlags() & kDisplayFullscreen) == 0))
			{
				// Over its own window the engine hides the system cursor. It is shown when the
				// pointer leaves a window, and the next mouse event hides it again; in full screen
				// it stays hidden.
				TheDisplayMgr->ShowCursor();
			}

			break;

		case Platform::kWindowEventKeyDown:
		case Platform::kWindowEventKeyUp:
			HandleKeyboardEvent(event);
			break;

		case Platform::kWindowEventMouseMove:
		case Platform::kWindowEventButtonDown:
		case Platform::kWindowEventButtonUp:
		case Platform::kWindowEventWheel:
			if ((TheDisplayMgr) && ((TheDisplayMgr->GetDisplayFlags() & kDisplayFullscreen) == 0))
			{
				TheDisplayMgr->HideCursor();
			}

			HandleMouseEvent(event);
			break;

		case Platform::kWindowEventResolve:
			if (TheNetworkMgr)
			{
				TheNetworkMgr->HandleResolveMessage((uint32) event.value, event.handle);
			}

			break;

		default:
			break;
	}
}

bool Engine::HandleWindowEvent(const Platform::WindowEvent& event)
{
	bool fullscreen = (TheDisplayMgr) && ((TheDisplayMgr->GetDisplayFlags() & kDisplayFullscreen) != 0);

	switch (event.kind)
	{
		case Platform::kWindowEventActivate:
			if (event.value != 0)
			{
				engineFlags |= kEngineActive;
				if (fullscreen)
				{
					// A full-screen window is minimised when it loses activation, so it has to be
					// restored when activation returns.
					Platform::RestoreMainWindow();
				}

				if (TheInterfaceMgr)
				{
					// The clipboard is exchanged only at activation changes: read from the system
					// on the way in, written back on the way out.
					TheInterfaceMgr->ReadSystemClipboard();
				}
			}
			else
			{
				engineFlags &= ~kEngineActive;
				if (fullscreen)
				{
					Platform::MinimizeMainWindow();
				}

				if (TheInterfaceMgr)
				{
					TheInterfaceMgr->WriteSystemClipboard();
				}
			}

			return (true);

		case Platform::kWindowEventShow:
			if (event.value != 0)
			{
				// Showing the window does not make it active; that waits for its own activate
				// event. Hiding it below clears both bits, which stops input as well as rendering.
				engineFlags |= kEngineVisible;
			}
			else
			{
				engineFlags &= ~(kEngineActive | kEngineVisible);
			}

			return (true);

		case Platform::kWindowEventClose:
			// Closing the window ends the loop; unlike Quit, it does not disconnect players.
			engineFlags |= kEngineQuit;
			return (true);

		default:
			break;
	}

	return (false);
}

bool Engine::HandleMouseEvent(const Platform::WindowEvent& event)
{
	// While the input manager has the mouse, the event is dropped whole: no handler runs, and
	// cursorPosition and the button state stay as they were.
	if ((TheInputMgr) && (TheInputMgr->GetFrameInputMode() & kInputMouseActive))
	{
		return (true);
	}

	Point position = {event.x, event.y};
	// Stored before the wheel case reuses position, so it always holds a real pointer place for
	// ReleaseMouseButton.
	cursorPosition = position;

	EventType eventType = kEventMouseMove;
	switch (event.kind)
	{
		case Platform::kWindowEventButtonDown:
		{
			// Button numbers 1, 2 and 3 in event.value select left, right and middle.
			static const int32 buttonBit[4] = {0, kMouseButtonLeft, kMouseButtonRight, kMouseButtonMiddle};
			static const EventType downEvent[4] = {kEventMouseMove, kEventMouseLeftDown, kEventMouseRightDown, kEventMouseMiddleDown};

			int32 bit = buttonBit[event.value];
			// With left held (1), a right press has bit 2, and 1 & ~2 = 1, so it is dropped. A
			// repeated left press gives 1 & ~1 = 0 and passes.
			if ((mouseButtonState & ~bit) != 0)
			{
				// Only one button is tracked at a time; a second one held with it gives no events.
				return (true);
			}

			mouseButtonState = bit;
			Platform::CaptureMouse(true);
			eventType = downEvent[event.value];
			break;
		}

		case Platform::kWindowEventButtonUp:
		{
			static const int32 buttonBit[4] = {0, kMouseButtonLeft, kMouseButtonRight, kMouseButtonMiddle};
			static const EventType upEvent[4] = {kEventMouseMove, kEventMouseLeftUp, kEventMouseRightUp, kEventMouseMiddleUp};

			int32 bit = buttonBit[event.value];
			// Drops the release of a button whose press was not tracked. With left held, letting
			// go of right compares 1 with 2 and changes nothing.
			if (mouseButtonState != bit)
			{
				return (true);
			}

			mouseButtonState = 0;
			Platform::CaptureMouse(false);
			eventType = upEvent[event.value];
			break;
		}

		case Platform::kWindowEventWheel:
			eventType = kEventMouseWheel;
			// For the wheel event, y carries the wheel amount instead of a coordinate; x is still
			// the pointer's.
			position.y = event.value;
			break;

		default:
			break;
	}

	MouseEventHandler *handler = mouseEventHandlerList.First();
	while (handler)
	{
		// Read before the call, since a handler may remove itself while it handles the event. The
		// other handler loops here do the same.
		MouseEventHandler *next = handler->Next();
		handler->HandleEvent(eventType, position);
		handler = next;
	}

	return (true);
}

// Ends a held button without waiting for the platform: handlers get the matching up event at the
// last known cursor position. With no button held nothing is sent.
void Engine::ReleaseMouseButton(void)
{
	EventType eventType;
	switch (mouseButtonState)
	{
		case kMouseButtonLeft: eventType = kEventMouseLeftUp; break;
		case kMouseButtonRight: eventType = kEventMouseRightUp; break;
		case kMouseButtonMiddle: eventType = kEventMouseMiddleUp; break;
		default: return;
	}

	// Cleared before the handlers run, so a nested call finds no button held. The real release,
	// when it comes, no longer matches and is dropped, so handlers do not see two.
	mouseButtonState = 0;
	Platform::CaptureMouse(false);

	MouseEventHandler *handler = mouseEventHandlerList.First();
	while (handler)
	{
		MouseEventHandler *next = handler->Next();
		handler->HandleEvent(eventType, cursorPosition);
		handler = next;
	}
}

bool Engine::HandleKeyboardEvent(const Platform::WindowEvent& event)
{
	// Decides between two separate routes: ordinary handlers when the input manager does not have
	// the keyboard, interceptors when it does. One event never goes to both.
	bool intercepting = (TheInputMgr) && ((TheInputMgr->GetFrameInputMode() & kInputKeyboardActive) != 0);
	if ((intercepting) && (keyboardEventInterceptorList.Empty()))
	{
		return (true);
	}

	int32 key = event.key;
	if (key == 0)
	{
		return (true);
	}

	EventType eventType;
	uint32 modifiers = 0;
	if (event.kind == Platform::kWindowEventKeyDown)
	{
		modifiers = (event.shift) ? kModifierKeyShift : 0;
		if (event.control)
		{
			eventType = kEventKeyCommand;
			if ((key >= 'a') && (key <= 'z'))
			{
				// Command keys are reported in upper case whatever the shift state: 'c' (99)
				// becomes 'C' (67). Shift itself is still told through modifiers.
				key -= 32;
			}
		}
		else
		{
			eventType = kEventKeyDown;
		}
	}
	else
	{
		// The console key's release would otherwise reach the console it just opened.
		if (key == '`')
		{
			return (true);
		}

		eventType = kEventKeyUp;
	}

	if (!intercepting)
	{
		KeyboardEventHandler *handler = keyboardEventHandlerList.First();
		while (handler)
		{
			KeyboardEventHandler *next = handler->Next();
			handler->HandleEvent(eventType, key, modifiers);
			handler = next;
		}
	}
	else if (eventType != kEventKeyCommand)
	{
		// Control combinations do not come this far, so interceptors get only key-down and key-up
		// events. Unlike ordinary handlers they also receive the virtual key.
		KeyboardEventInterceptor *interceptor = keyboardEventInterceptorList.First();
		while (interceptor)
		{
			KeyboardEventInterceptor *next = interceptor->Next();
			interceptor->HandleEvent(eventType, key, event.virtualKey, modifiers);
			interceptor = next;
		}
	}

	return (true);
}

void Engine::LoadApplicationModule(void)
{
	if (builtInApplication)
	{
		Report("Application Module", kReportLog | kReportHeading);
		Report("built in", kReportLog);
		(*builtInApplication)();
		return;
	}

	// The variable can be set by the variables script or the command line, since both have run by
	// now; without it the name "Application" is used.
	const Variable *variable = GetVariable("applicName");
	LoadApplicationModule((variable) ? variable->GetValue() : "Application");
}

EngineResult Engine::LoadApplicationModule(const char *name)
{
	char moduleName[128];
	int32 length = 0;
	// Copies at most 127 characters and leaves room for the final zero, so a name of 130
	// characters is cut to its first 127.
	while ((name[length] != 0) && (length < 127))
	{
		moduleName[length] = name[length];
		length++;
	}

	moduleName[length] = 0;

	Report("Application Module", kReportLog | kReportHeading);
	Report("<table cellspacing=\"0\" cellpadding=\"0\"><tr><th>", kReportLog);
	Report(moduleName, kReportLog | kReportPlainText);
	Report("</th><td>", kReportLog);

	// The earlier module goes before the new one is tried, so a failed load leaves none at all. An
	// application object whose code is in the old module must be gone by then.
	UnloadApplicationModule();
	ApplicationModule *module = new ApplicationModule;
	EngineResult result = (module) ? module->Load(moduleName) : kEngineModuleLoadFailed;
	if (result != kEngineOkay)
	{
		// Deleting the holder frees a library that did load.
		delete module;
	}
	else
	{
		applicationModule = module;
	}

	LogResult(result);
	Report("</td></tr></table>\r\n", kReportLog);
	return (result);
}

void Engine::UnloadApplicationModule(void)
{
	delete applicationModule;
	// Cleared so that a second call, such as the one in Terminate after a failed load, deletes
	// null and does nothing.
	applicationModule = nullptr;
}

void Engine::Report(const char *text, uint32 flags)
{
	// Passes the text to each handler in list order, within the call. With an empty list, as after
	// Destruct, the report is lost.
	ReportHandler *handler = reportHandlerList.First();
	while (handler)
	{
		ReportHandler *next = handler->Next();
		handler->HandleReport(text, flags);
		handler = next;
	}
}
