#pragma once

#include "interface/TextElement.h"

namespace Kz
{
	// Bits of a text box's flags.
	enum : uint32
	{
		kEditableSelectAll		= 1 << 0,		// text set while the box has the focus is selected whole
		kEditableOverflow		= 1 << 1,		// a single-line box takes characters beyond its width
		kEditableMultiline		= 1 << 2,
		kEditableReadOnly		= 1 << 3
	};

	// The part code of a text box.
	constexpr Type kPartText = 'TEXT';

	// Whether a typed character may go into a text box.
	typedef bool KeyFilterProc(uint32 code);

	// A framed text field of a fixed maximum length with a blinking caret, a selection made with the mouse
	// or with Shift and the arrows, the interface's clipboard through Ctrl+C, Ctrl+X and Ctrl+V, and an
	// optional key filter. A single-line box scrolls sideways to keep the caret in view, a multi-line box
	// by lines. Its text is always literal. Every change the user makes triggers it.
	class EditableTextElement : public TextElement
	{
		private:

			// Bits of the internal flags.
			enum : uint32
			{
				kCaretVisible		= 1 << 0,
				kCaretHidden		= 1 << 1,		// its line is not drawn, or the box is read-only
				kKeyChange			= 1 << 2,		// the next build scrolls the caret into view
				kRememberedX		= 1 << 3,
				kSelection			= 1 << 4,
				kMouseSelecting		= 1 << 5
			};

			Array<Point3D>			selectionPosition;
			BorrowedList<Attribute>	selectionAttributeList;
			DiffuseAttribute		selectionColorAttribute;
			BorrowedList<Attribute>	caretAttributeList;
			DiffuseAttribute		caretColorAttribute;

			Renderable				boxRenderable;
			Renderable				selectionRenderable;
			Renderable				caretRenderable;
			Point3D					boxPosition[12];
			ColorRGBA				boxColor[12];
			Point3D					caretQuad[4];

			uint32					editableFlags;
			uint32					internalFlags;
			float					paddingSize;

			int32					editLength;
			int32					maxEditLength;
			char					*editBuffer;

			int32					caretIndex;
			float					rememberedX;
			int32					blinkTimer;
			int32					scrollCounter;
			int32					anchorPosition;
			int32					selectionDirection;
			int32					selectionStart;
			int32					selectionEnd;

			ColorRGBA				borderColor;
			ColorRGBA				backgroundColor;
			KeyFilterProc			*keyFilter;

			bool Multiline(void) const
			{
				return ((editableFlags & kEditableMultiline) != 0);
			}

			bool HasSelection(void) const
			{
				return ((internalFlags & kSelection) != 0);
			}

			void ShowCaret(void);
			void DropSelection(void);
			void UpdateText(void);

			float GetLineHeight(void) const;
			float GetHalfSpace(void) const;

			// The line that holds a character position, and the start and end of a line.
			int32 GetLineOfPosition(int32 position);
			void GetLineRange(int32 line, int32 *start, int32 *end) const;

			int32 GetPointPosition(const Point3D& position);

			// Moves the caret to position, the selection running from its fixed end to it.
			void ExtendSelection(int32 position);
			void SelectFromAnchor(int32 position);
			void SelectWord(int32 position);

			bool InsertCharacter(int32 c);
			void DeleteSelection(void);
			void DeleteRange(int32 start, int32 end);

			bool HandleCommandKey(int32 key);
			void MoveVertically(int32 direction, bool shift);

			void BuildSelection(float top, float caretHeight);

		public:

			EditableTextElement(float width, float height, int32 maxLength, Font *font);
			~EditableTextElement() override;

			uint32 GetEditableTextFlags(void) const
			{
				return (editableFlags);
			}

			// A multi-line box breaks its text into lines and takes the wheel; a single-line one clips it.
			void SetEditableTextFlags(uint32 flags);

			float GetPaddingSize(void) const
			{
				return (paddingSize);
			}

			void SetPaddingSize(float size);
			void SetBorderColor(const ColorRGBA& color);
			void SetBackgroundColor(const ColorRGBA& color);

			KeyFilterProc *GetKeyFilter(void) const
			{
				return (keyFilter);
			}

			// Null accepts every character.
			void SetKeyFilter(KeyFilterProc *filter)
			{
				keyFilter = filter;
			}

			const char *GetText(void) const
			{
				return (editBuffer);
			}

			int32 GetMaxTextLength(void) const
			{
				return (maxEditLength);
			}

			int32 GetCaretPosition(void) const
			{
				return (caretIndex);
			}

			bool CaretVisible(void) const
			{
				return ((internalFlags & (kCaretVisible | kCaretHidden)) == kCaretVisible);
			}

			// At most the maximum length is copied; null empties the box.
			void SetText(const char *text);

			// The selection, or the caret position twice.
			void GetSelection(int32 *start, int32 *end) const;
			void SetSelection(int32 start, int32 end);
			void SelectAll(void);

			static bool NumberKeyFilter(uint32 key);
			static bool SignedNumberKeyFilter(uint32 key);
			static bool FloatNumberKeyFilter(uint32 key);
			static bool AlphanumericKeyFilter(uint32 key);
			static bool IdentifierKeyFilter(uint32 key);

			bool CalculatePickBox(Box2D *box) const override;
			void Activate(void) override;
			void Deactivate(void) override;
			void SetElementState(uint32 state) override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void TrackTask(Type part, const Point3D& position) override;
			void FocusTask(void) override;
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};
}
