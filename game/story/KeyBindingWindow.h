#pragma once

#include "core/StringTable.h"
#include "story/GameWindows.h"

namespace Kz
{
	class Action;
	class CheckBoxElement;
	class ControlSettingsWindow;
	class InputControl;
	class ScrollBarElement;
	class SliderElement;
	struct BindingRow;

	extern ControlSettingsWindow *TheControlSettingsWindow;

	// A field of the controls table that shows the name of an input control (a key, button or axis of any
	// device). A click, or Enter while it has the focus, makes it wait for the player to press the control
	// to show; meanwhile its accent blinks and the pointer is hidden. Backspace and Delete empty it.
	class KeyBindingElement : public TextElement
	{
		public:

			enum : uint32
			{
				kCaptureBlink	= 1,
				kCapturing		= 2
			};

			enum : int32
			{
				kVertexCount = 12
			};

		private:

			ControlSettingsWindow	*settingsWindow;
			BindingRow				*bindingRow;
			InputControl			*bindingControl;

			uint32					captureState;
			int32					blinkTimer;

			// An accent rectangle fading into the field's grey, and a grey border around it.
			Renderable				fieldRenderable;
			Point3D					fieldPosition[kVertexCount];
			ColorRGBA				fieldColor[kVertexCount];

			void SetAccentColor(const ColorRGBA& color);

		public:

			KeyBindingElement(ControlSettingsWindow *window, BindingRow *row, InputControl *control, Font *font);
			~KeyBindingElement() override;

			InputControl *GetControl(void) const
			{
				return (bindingControl);
			}

			BindingRow *GetRow(void) const
			{
				return (bindingRow);
			}

			uint32 GetCaptureState(void) const
			{
				return (captureState);
			}

			const ColorRGBA& GetAccentColor(void) const
			{
				return (fieldColor[0]);
			}

			// Null empties the field. A control ends a capture; one that a protected action holds is refused,
			// any other is shown here and taken from every other field of the table that shows it.
			void SetControl(InputControl *control);

			void BeginCapture(void);
			void EndCapture(void);

			// Only the text and the name of the control: the table's own fields are cleared by SetControl.
			void ClearControl(void);

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void SetElementState(uint32 state) override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void FocusTask(void) override;
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};

	// A row of the controls table: an action and the two controls shown for it.
	struct BindingRow : public ListElement<BindingRow>, public MainMemory
	{
		Action				*action = nullptr;
		TextElement			*label = nullptr;
		KeyBindingElement	*firstBinding = nullptr;
		KeyBindingElement	*secondBinding = nullptr;
	};

	// The controls dialog: a scrolling table with two binding fields for every action that may be rebound,
	// and the mouse and camera settings. Nothing is bound while it is open; OK binds what the table shows
	// and saves the bindings and the variables.
	class ControlSettingsWindow : public GameWindow, public CompletionNotifier<ControlSettingsWindow>
	{
		friend class KeyBindingElement;

		public:

			enum : int32
			{
				kVisibleRowCount	= 9,
				kRowSpacing			= 23
			};

		private:

			StringTable				inputTable;

			MenuButtonElement		*okButton;
			MenuButtonElement		*cancelButton;
			Element					*rowContainer;
			List<BindingRow>		rowList;
			int32					rowCount;
			ScrollBarElement		*scrollBar;

			SliderElement			*mouseSlider;
			TextElement				*mouseNumber;
			CheckBoxElement			*invertMouseBox;
			CheckBoxElement			*smoothMouseBox;
			SliderElement			*cameraSlider;
			TextElement				*cameraNumber;
			CheckBoxElement			*invertXBox;
			CheckBoxElement			*invertYBox;

			bool					captureActive;

			ControlSettingsWindow();

			void BuildRows(void);
			void BuildMouseAndCamera(void);

			BindingRow *GetRow(int32 index) const;
			int32 GetRowIndex(const BindingRow *row) const;

			void ShowRows(void);
			void KeepRowVisible(int32 index);

			// Moves the focus to a field of the row in the column (0 or 1), keeping the row visible.
			void FocusField(int32 index, int32 column);

			void Confirm(void);

			static void ControlProc(InputControl *control, float value, void *cookie);

		public:

			~ControlSettingsWindow() override;

			static void Open(void);

			int32 GetRowCount(void) const
			{
				return (rowCount);
			}

			const List<BindingRow> *GetRowList(void) const
			{
				return (&rowList);
			}

			Element *GetRowContainer(void) const
			{
				return (rowContainer);
			}

			ScrollBarElement *GetScrollBar(void) const
			{
				return (scrollBar);
			}

			bool GetCaptureActive(void) const
			{
				return (captureActive);
			}

			MenuButtonElement *GetOkButton(void) const
			{
				return (okButton);
			}

			MenuButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			SliderElement *GetMouseSlider(void) const
			{
				return (mouseSlider);
			}

			TextElement *GetMouseNumber(void) const
			{
				return (mouseNumber);
			}

			CheckBoxElement *GetInvertMouseBox(void) const
			{
				return (invertMouseBox);
			}

			CheckBoxElement *GetSmoothMouseBox(void) const
			{
				return (smoothMouseBox);
			}

			SliderElement *GetCameraSlider(void) const
			{
				return (cameraSlider);
			}

			TextElement *GetCameraNumber(void) const
			{
				return (cameraNumber);
			}

			CheckBoxElement *GetInvertXBox(void) const
			{
				return (invertXBox);
			}

			CheckBoxElement *GetInvertYBox(void) const
			{
				return (invertYBox);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};
}
