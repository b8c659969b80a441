#pragma once

#include "core/Manager.h"
#include "core/Containers.h"
#include "core/Variables.h"

namespace Kz
{
	class Application;
	class File;
	class Module;
	class ResourceCatalog;
	class Window;

	struct Point
	{
		int32	x;
		int32	y;
	};

	// A rectangle of pixels: right and bottom lie just outside it. Window rectangles count rows downward
	// from the top edge.
	struct Rect
	{
		int32	left;
		int32	top;
		int32	right;
		int32	bottom;
	};

	enum EventType
	{
		kEventMouseLeftDown = 1,
		kEventMouseLeftUp,
		kEventMouseRightDown,
		kEventMouseRightUp,
		kEventMouseMiddleDown,
		kEventMouseMiddleUp,
		kEventMouseMove,
		kEventMouseWheel,
		kEventKeyDown,
		kEventKeyUp,
		kEventKeyCommand,
		kEventDisplayChange,
		kEventWindowAdd,
		kEventWindowRemove,
		kEventWindowChange
	};

	// Key codes delivered with key events besides plain characters.
	enum
	{
		kKeyCodeHome		= 1,
		kKeyCodeEnd			= 4,
		kKeyCodeBackspace	= 8,
		kKeyCodeTab			= 9,
		kKeyCodePageUp		= 11,
		kKeyCodePageDown	= 12,
		kKeyCodeEnter		= 13,
		kKeyCodeEscape		= 27,
		kKeyCodeLeftArrow	= 28,
		kKeyCodeRightArrow	= 29,
		kKeyCodeUpArrow		= 30,
		kKeyCodeDownArrow	= 31,
		kKeyCodeDelete		= 127
	};

	enum
	{
		kModifierKeyShift	= 1 << 0
	};

	enum
	{
		kEngineActive		= 1 << 0,
		kEngineVisible		= 1 << 1,
		kEngineQuit			= 1 << 2,

		// The graphics capability report is in this run's log.
		kEngineGraphicsReported	= 1 << 3
	};

	enum
	{
		kProcessorSIMD		= 1 << 0,
		kProcessorSSE		= 1 << 1,
		kProcessorSSE2		= 1 << 2,
		kProcessorSSE3		= 1 << 3,
		kProcessor3DNow		= 1 << 4,
		kProcessorAltivec	= 1 << 5
	};

	enum
	{
		kReportLog			= 1 << 0,
		kReportError		= 1 << 1,
		kReportSuccess		= 1 << 2,
		kReportHeading		= 1 << 3,
		kReportFormatted	= 1 << 4,
		kReportPlainText	= 1 << 5		// text from outside (names, listings): the log shows it, never as markup
	};

	typedef void MouseEventProc(EventType eventType, const Point& position, void *cookie);
	typedef void KeyboardEventProc(EventType eventType, int32 key, uint32 modifiers, void *cookie);
	typedef void KeyboardInterceptProc(EventType eventType, int32 key, int32 virtualKey, uint32 modifiers, void *cookie);
	typedef void WindowEventProc(EventType eventType, Window *window, void *cookie);
	typedef void ReportProc(const char *text, uint32 flags, void *cookie);

	// A list element that holds a callback and its cookie; one shape serves every handler kind.
	template <class handlerType, typename procType> class EventHandler : public ListElement<handlerType>
	{
		protected:

			procType	*handlerProc;
			void		*handlerCookie;

			EventHandler(procType *proc, void *cookie)
			{
				handlerProc = proc;
				handlerCookie = cookie;
			}

		public:

			procType *GetHandlerProc(void) const
			{
				return (handlerProc);
			}

			void *GetCookie(void) const
			{
				return (handlerCookie);
			}
	};

	class MouseEventHandler : public EventHandler<MouseEventHandler, MouseEventProc>
	{
		public:

			MouseEventHandler(MouseEventProc *proc, void *cookie) : EventHandler(proc, cookie) {}

			void HandleEvent(EventType eventType, const Point& position)
			{
				(*handlerProc)(eventType, position, handlerCookie);
			}
	};

	class KeyboardEventHandler : public EventHandler<KeyboardEventHandler, KeyboardEventProc>
	{
		public:

			KeyboardEventHandler(KeyboardEventProc *proc, void *cookie) : EventHandler(proc, cookie) {}

			void HandleEvent(EventType eventType, int32 key, uint32 modifiers)
			{
				(*handlerProc)(eventType, key, modifiers, handlerCookie);
			}
	};

	class KeyboardEventInterceptor : public EventHandler<KeyboardEventInterceptor, KeyboardInterceptProc>
	{
		public:

			KeyboardEventInterceptor(KeyboardInterceptProc *proc, void *cookie) : EventHandler(proc, cookie) {}

			void HandleEvent(EventType eventType, int32 key, int32 virtualKey, uint32 modifiers)
			{
				(*handlerProc)(eventType, key, virtualKey, modifiers, handlerCookie);
			}
	};

	class WindowEventHandler : public EventHandler<WindowEventHandler, WindowEventProc>
	{
		public:

			WindowEventHandler(WindowEventProc *proc, void *cookie) : EventHandler(proc, cookie) {}

			void HandleEvent(EventType eventType, Window *window)
			{
				(*handlerProc)(eventType, window, handlerCookie);
			}
	};

	class ReportHandler : public EventHandler<ReportHandler, ReportProc>
	{
		public:

			ReportHandler(ReportProc *proc, void *cookie) : EventHandler(proc, cookie) {}

			void HandleReport(const char *text, uint32 flags)
			{
				(*handlerProc)(text, flags, handlerCookie);
			}
	};

	namespace Platform
	{
		struct WindowEvent;
	}

	// The stages of the frame loop whose time the engine keeps, in the order they run.
	enum : int32
	{
		kEngineStageTime,
		kEngineStageFile,
		kEngineStageInterface,
		kEngineStageReceive,
		kEngineStageInput,
		kEngineStageCapture,
		kEngineStageApplication,
		kEngineStagePlugin,
		kEngineStageMove,
		kEngineStageSend,
		kEngineStageSound,
		kEngineStageBeginRender,
		kEngineStageRender,
		kEngineStageApplicationRender,
		kEngineStageInterfaceRender,
		kEngineStageApplicationInterfaceRender,
		kEngineStageEndRender,
		kEngineStageCount
	};

	// Owns the window, the managers and the frame loop. Everything runs on the main thread.
	class Engine : public Manager<Engine>
	{
		public:

			// Called before each step of a frame with the step's name; a diagnostic hook for tests.
			typedef void FrameTraceProc(const char *step, void *cookie);

		private:

			uint32			engineFlags;
			int32			processorCount;
			uint32			processorFeatures;
			int32			sleepTime;
			const char		*engineName;

			Module			*applicationModule;

			Map<Command>	commandMap;
			Map<Variable>	variableMap;
			int32			scriptDepth;

			// The command line runs before the managers, the application and the plug-ins have added their
			// commands; what it names that is unknown then waits here for the end of start-up.
			bool			deferUnknownCommands;
			String<0>		deferredCommands;

			ReportHandler	logWriter;

			int32			mouseButtonState;
			Point			cursorPosition;

			FrameTraceProc	*frameTraceProc;
			void			*frameTraceCookie;

			// Counter ticks each stage took in the last whole frame (0 for a stage that did not run), and in
			// the frame running now.
			uint64			stageTicks[kEngineStageCount];
			uint64			frameStageTicks[kEngineStageCount];
			uint64			stageStart;
			int32			currentStage;

			void BeginStage(int32 stage, const char *step);
			void EndStage(void);

			static BorrowedList<ReportHandler>	reportHandlerList;
			static Application					*(*builtInApplication)(void);

			template <class T> EngineResult NewManager(const char *name);
			template <class T> void DeleteManager(const char *name);

			void DetectProcessor(void);
			EngineResult ConstructManagers(const char *commandLine);
			void DestructManagers(void);

			void Trace(const char *step)
			{
				if (frameTraceProc)
				{
					(*frameTraceProc)(step, frameTraceCookie);
				}
			}

			static void LogWriter(const char *text, uint32 flags, void *cookie);

			static void AppendScriptString(String<0>& script, const char *text);
			String<0> BuildVariableScript(void) const;
			String<0> BuildBindingScript(void) const;

		public:

			List<MouseEventHandler>			mouseEventHandlerList;
			List<KeyboardEventHandler>		keyboardEventHandlerList;
			List<KeyboardEventInterceptor>	keyboardEventInterceptorList;

			Engine();
			~Engine();

			EngineResult Construct(void);
			void Destruct(void);

			uint32 GetEngineFlags(void) const
			{
				return (engineFlags);
			}

			void AddEngineFlags(uint32 flags)
			{
				engineFlags |= flags;
			}

			int32 GetProcessorCount(void) const
			{
				return (processorCount);
			}

			uint32 GetProcessorFeatures(void) const
			{
				return (processorFeatures);
			}

			int32 GetSleepTime(void) const
			{
				return (sleepTime);
			}

			const char *GetEngineName(void) const
			{
				return (engineName);
			}

			Module *GetApplicationModule(void) const
			{
				return (applicationModule);
			}

			// The platform counter's ticks that a stage of the frame loop took in the last whole frame.
			uint64 GetStageTicks(int32 stage) const
			{
				return (stageTicks[stage]);
			}

			void SetFrameTraceProc(FrameTraceProc *proc, void *cookie)
			{
				frameTraceProc = proc;
				frameTraceCookie = cookie;
			}

			EngineResult Initialize(const char *commandLine);
			void Run(void);
			void Quit(void);
			void Terminate(void);

			// Runs one pass of the frame loop's body; Run repeats it until quit is requested.
			void RunFrame(void);

			// The inactive frame's sleep: the previous sleep moved halfway toward a 40 ms frame, at least 1.
			static int32 CalculateSleepTime(int32 previousSleep, int32 gameDelta);

			void ReleaseMouseButton(void);

			// Routing of the window's events; each returns true when the event was consumed.
			bool HandleWindowEvent(const Platform::WindowEvent& event);
			bool HandleMouseEvent(const Platform::WindowEvent& event);
			bool HandleKeyboardEvent(const Platform::WindowEvent& event);
			void DispatchWindowEvent(const Platform::WindowEvent& event);

			// Engine variables and commands, ordered by caseless name.
			Variable *GetVariable(const char *name) const;

			// The first command and variable in caseless name order; Next() walks on.
			Command *GetFirstCommand(void) const
			{
				return (commandMap.First());
			}

			Variable *GetFirstVariable(void) const
			{
				return (variableMap.First());
			}

			bool AddCommand(Command *command);
			Variable *InitVariable(const char *name, const char *value, uint32 flags = 0, VariableProc *proc = nullptr, void *cookie = nullptr);

			// Script text: commands separated by semicolons outside quotes, "//" comments.
			void ExecuteCommand(const char *text);
			void ExecuteText(const char *text);
			bool ExecuteFile(const char *name, ResourceCatalog *catalog = nullptr);

			// Write the variables and the input bindings back as the scripts of those names.
			void WriteVariables(const char *name) const;
			void WriteBindings(const char *name) const;

			// Writes text to go between double quotes in a script, escaped so that it stays one string.
			static void WriteString(File *file, const char *text);

			void LoadApplicationModule(void);
			EngineResult LoadApplicationModule(const char *name);

			// A program that links its application in (the play tests) names its constructor before
			// Initialize; the module named by "applicName" is then not loaded.
			static void SetBuiltInApplication(Application *(*proc)(void))
			{
				builtInApplication = proc;
			}

			void UnloadApplicationModule(void);

			static void AddReportHandler(ReportHandler *handler)
			{
				reportHandlerList.Append(handler);
			}

			static void Report(const char *text, uint32 flags = kReportLog);
			static void LogResult(EngineResult result);

			// What the user is told when start-up fails with the result, or null when nothing is shown.
			static const char *GetStartFailureText(EngineResult result);

			// The entity that stands for a character with a meaning in markup, else null: outside text
			// reaches the log as text, never as markup.
			static const char *GetMarkupEntity(char c);
			static void LogSource(const char *text);
			static const char *GetResultMessage(EngineResult result);

			void OpenLog(void);
			void CloseLog(void);
	};

	KZ_DECLARE_MANAGER(Engine)

	KZ_EXPORT extern Engine *TheEngine;
}
