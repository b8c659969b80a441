#pragma once

#include "graphics/Attribute.h"
#include "graphics/GraphicsCapabilities.h"
#include "interface/TextElement.h"
#include "interface/Window.h"

namespace Kz
{
	class CheckBoxElement;
	class EditableTextElement;
	class PushButtonElement;
	class ScrollBarElement;
	class TextElement;

	enum : Type
	{
		kElementGraph			= 'GRPH'
	};

	// A bar chart of the last 48 samples, one pixel a bar, growing upward from the element's origin by the
	// sample's value in pixels; the newest is on the right.
	class GraphElement : public RenderableElement
	{
		public:

			enum : int32
			{
				kGraphSampleCount = 48
			};

		private:

			float					sampleValue[kGraphSampleCount];
			Point3D					graphPosition[kGraphSampleCount * 4];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;

		public:

			explicit GraphElement(const ColorRGBA& color);
			~GraphElement() override;

			float GetSample(int32 index) const
			{
				return (sampleValue[index]);
			}

			// Drops the oldest sample.
			void AddSample(float value);

			void Build(void) override;
	};

	// The look the first five diagnostic windows share: title bar, close box, passive (they do not hold the
	// game's input), a dark plate, and Ctrl+W closes them. Their tasks read the engine's figures every frame.
	class DiagnosticWindow : public Window
	{
		protected:

			DiagnosticWindow(float width, float height, Type title);

			// A white text in "font/Normal", right-aligned to x unless left is set.
			TextElement *AddText(const char *text, float x, float y, TextAlignment alignment = kTextAlignLeft);

		public:

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
	};

	// Frames per second over the last 47 frame intervals, with graphs of the frame time and, where the
	// graphics manager measures it, of the GPU time.
	class FrameRateWindow : public DiagnosticWindow
	{
		private:

			static FrameRateWindow		*instance;

			int32				frameTime[GraphElement::kGraphSampleCount];
			int32				sampleCount;
			bool				gpuTimeFlag;

			TextElement			*rateText;
			GraphElement		*frameGraph;
			GraphElement		*gpuGraph;

			static bool GpuTimeMeasured(void);

		public:

			FrameRateWindow();
			~FrameRateWindow() override;

			static FrameRateWindow *Get(void)
			{
				return (instance);
			}

			// Activates the open window, or opens one.
			static void Open(void);

			// The rate ten times over, as the text shows it: "00.0 fps" below 100, " 000 fps" from 100 on.
			static void FormatRate(int32 rate, char *text);

			TextElement *GetRateText(void) const
			{
				return (rateText);
			}

			GraphElement *GetFrameGraph(void) const
			{
				return (frameGraph);
			}

			void InterfaceTask(void) override;
	};

	// The heap allocations of the last frame: their number and a graph of their bytes.
	class MemoryWindow : public DiagnosticWindow
	{
		private:

			static MemoryWindow		*instance;

			TextElement			*countText;
			GraphElement		*byteGraph;

		public:

			MemoryWindow();
			~MemoryWindow() override;

			static MemoryWindow *Get(void)
			{
				return (instance);
			}

			static void Open(void);

			TextElement *GetCountText(void) const
			{
				return (countText);
			}

			GraphElement *GetByteGraph(void) const
			{
				return (byteGraph);
			}

			void InterfaceTask(void) override;
	};

	// What the last frame drew (the graphics manager's counters) and what the world holds and saw.
	class StatisticsWindow : public DiagnosticWindow
	{
		public:

			enum : int32
			{
				kStatisticRowCount = 27
			};

		private:

			static StatisticsWindow		*instance;

			// The face and command columns; rows with one number use only the second.
			TextElement			*faceText[kStatisticRowCount];
			TextElement			*commandText[kStatisticRowCount];

			void SetNumber(int32 row, int32 faces, int32 commands);
			void SetNumber(int32 row, uint32 value);

		public:

			StatisticsWindow();
			~StatisticsWindow() override;

			static StatisticsWindow *Get(void)
			{
				return (instance);
			}

			static void Open(void);

			// The row of a label code ('REND', 'VOBJ', ...), or -1.
			static int32 FindRow(Type code);

			TextElement *GetFaceText(int32 row) const
			{
				return (faceText[row]);
			}

			TextElement *GetCommandText(int32 row) const
			{
				return (commandText[row]);
			}

			void InterfaceTask(void) override;
	};

	// The ticks of each stage of the frame loop, read once a second of game time while a world is loaded.
	class TaskWindow : public DiagnosticWindow
	{
		private:

			static TaskWindow		*instance;

			TextElement			*tickText[kEngineStageCount];
			int32				updateTime;

		public:

			TaskWindow();
			~TaskWindow() override;

			static TaskWindow *Get(void)
			{
				return (instance);
			}

			static void Open(void);

			TextElement *GetTickText(int32 stage) const
			{
				return (tickText[stage]);
			}

			void InterfaceTask(void) override;
	};

	// The network manager's connections and packet counters, and the rate at which voice chat arrives.
	class NetworkWindow : public DiagnosticWindow
	{
		public:

			enum : int32
			{
				kNetworkRowCount = 7,
				kNetworkChatRow = 6
			};

		private:

			static NetworkWindow	*instance;

			TextElement			*numberText[kNetworkRowCount];

		public:

			NetworkWindow();
			~NetworkWindow() override;

			static NetworkWindow *Get(void)
			{
				return (instance);
			}

			static void Open(void);

			TextElement *GetNumberText(int32 row) const
			{
				return (numberText[row]);
			}

			void InterfaceTask(void) override;
	};

	// The graphics extensions the engine knows, each with a check box that switches it; OK starts the graphics
	// manager again with the new choice.
	class ExtensionsWindow : public Window
	{
		public:

			enum : int32
			{
				kExtensionRowCount = kExtensionCount + 1 + kWglExtensionCount,
				kExtensionVisibleRowCount = 14
			};

		private:

			static ExtensionsWindow		*instance;

			Element				*rowContainer;
			CheckBoxElement		*checkBox[kExtensionRowCount];
			ScrollBarElement	*scrollBar;
			PushButtonElement	*okayButton;
			PushButtonElement	*cancelButton;

			static void ScrollBarProc(Element *element, void *cookie);

			void ScrollTo(int32 value);
			void ApplyChoice(void);

		public:

			ExtensionsWindow();
			~ExtensionsWindow() override;

			static ExtensionsWindow *Get(void)
			{
				return (instance);
			}

			static void Open(void);

			// Whether the driver offers a row of the extension table, whatever the row's switch says.
			static bool ExtensionAvailable(int32 row);

			// Null for the empty row between the table and the two further switches.
			CheckBoxElement *GetCheckBox(int32 row) const
			{
				return (checkBox[row]);
			}

			ScrollBarElement *GetScrollBar(void) const
			{
				return (scrollBar);
			}

			PushButtonElement *GetOkayButton(void) const
			{
				return (okayButton);
			}

			PushButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// The engine's console: the listing commands write their lines into it, and a command typed into its box
	// runs when Enter is pressed. The engine makes none; a host or plug-in that wants one constructs it, and
	// TheConsoleWindow points to it while it exists.
	class ConsoleWindow : public Window
	{
		private:

			String<0>				consoleText;
			bool					changedFlag;
			TextElement				*textElement;
			EditableTextElement		*commandBox;

		public:

			enum : int32
			{
				kMaxCommandLength = 255,

				// Older lines are dropped beyond this much text.
				kMaxConsoleTextLength = 16384
			};

			ConsoleWindow();
			~ConsoleWindow() override;

			const char *GetConsoleText(void) const
			{
				return (consoleText);
			}

			EditableTextElement *GetCommandBox(void) const
			{
				return (commandBox);
			}

			// Starts a new line with the text; null adds a line break alone.
			void AddText(const char *text);

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void InterfaceTask(void) override;
	};

	KZ_EXPORT extern ConsoleWindow *TheConsoleWindow;
}
