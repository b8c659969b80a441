/*
 * Edits text in a character buffer whose capacity is set at construction, as a clipped line or as
 * a wrapped block, and draws it with a box, a selection and a caret. Keyboard, clipboard and mouse
 * handlers turn input into positions in the buffer, and each edit ends in UpdateText, which hands
 * the buffer to the base text element. While the selection flag is set, selectionStart is below
 * selectionEnd, the caret stands at the end that moves, and selectionDirection tells which end
 * that is. Handlers change state and ask for a build; Build then scrolls as needed and computes
 * the geometry that Render appends.
 */
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"
#include "core/TimeMgr.h"

#include <cmath>
#include <cstring>

using namespace Kz;
using namespace Kz::InterfaceGeometry;

namespace
{
	// Auto-scroll while a mouse selection is dragged outside the box: a step every 32 ms.
	constexpr int32 kEditScrollInterval = 32;
	constexpr float kEditScrollPixels = 6.0F;

	// The first two triangles fill the background from vertices 0 to 3. The other eight join the
	// inner corners 4 to 7 to the outer corners 8 to 11 as a frame. Vertices 0 to 3 and 4 to 7
	// share positions but differ in color, so they can't be merged.
	const uint16 kEditBoxIndex[30] = {0, 1, 2, 0, 2, 3, 8, 9, 4, 4, 9, 5, 9, 10, 5, 5, 10, 6, 10, 11, 6, 6, 11, 7, 11, 8, 7, 7, 8, 4};

	bool DigitKey(uint32 key)
	{
		return ((key >= '0') && (key <= '9'));
	}

	bool LetterKey(uint32 key)
	{
		return (((key >= 'A') && (key <= 'Z')) || ((key >= 'a') && (key <= 'z')));
	}

	// A byte above 127 ends a word: as a uint32 it falls outside the digit and letter ranges,
	// whether char is signed or not.
	bool WordCharacter(char c)
	{
		return ((c == '$') || (c == '_') || DigitKey(c) || LetterKey(c));
	}

	// Without a time manager no time passes, so blinking and auto-scroll stand still.
	int32 GetFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetSystemDeltaTime() : 0);
	}
}

EditableTextElement::EditableTextElement(float width, float height, int32 maxLength, Font *font) :
		TextElement(kElementEditableText, "", font),
		selectionColorAttribute(InterfaceMgr::GetColor(kInterfaceColorHilite)),
		caretColorAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)),
		boxRenderable(kRenderIndexedTriangles, 0),
		selectionRenderable(kRenderQuads, 0),
		caretRenderable(kRenderQuads, 0),
		borderColor(0.25F, 0.25F, 0.25F, 1.0F),
		backgroundColor(1.0F, 1.0F, 1.0F, 1.0F)
{
	internalFlags = 0;
	paddingSize = 2.0F;
	editLength = 0;
	maxEditLength = MaxInt(maxLength, 0);
	// The extra byte holds the terminator, so even a maximum length of 0 leaves a valid empty
	// string.
	editBuffer = new char[maxEditLength + 1];
	editBuffer[0] = 0;
	caretIndex = 0;
	rememberedX = 0.0F;
	blinkTimer = 0;
	scrollCounter = 0;
	anchorPosition = 0;
	selectionDirection = 1;
	selectionStart = 0;
	selectionEnd = 0;
	keyFilter = nullptr;

	selectionAttributeList.Append(&selectionColorAttribute);
	caretAttributeList.Append(&caretColorAttribute);

	PrepareRenderable(&boxRenderable, this, nullptr, false);
	// These arrays are members that Build rewrites in place, so they are attached once. The
	// selection's array varies in size and is attached in BuildSelection.
	boxRenderable.SetVertexArray(kArrayPosition, boxPosition, 3);
	boxRenderable.SetVertexArray(kArrayColor, boxColor, 4);
	boxRenderable.SetIndexArray(kEditBoxIndex);
	boxRenderable.SetVertexCount(12);
	SetTriangleCount(&boxRenderable, 10);

	PrepareRenderable(&selectionRenderable, this, &selectionAttributeList, false);
	PrepareRenderable(&caretRenderable, this, &caretAttributeList, false);
	caretRenderable.SetVertexArray(kArrayPosition, caretQuad, 3);
	caretRenderable.SetVertexCount(4);

	SetElementSize(width, height);
	SetRenderLineCount(1);
	SetEditableTextFlags(0);
	SetElementState(GetElementState() | kElementFocusable);
}

EditableTextElement::~EditableTextElement()
{
	delete[] editBuffer;
}

// Replaces all the flags at once. The render offset goes back to zero because a horizontal scroll
// left over from a single line would shift the wrapped lines, which scroll by whole lines instead.
void EditableTextElement::SetEditableTextFlags(uint32 flags)
{
	editableFlags = flags;
	SetTextFlags((flags & kEditableMultiline) ? kTextLiteral | kTextWrapped : kTextLiteral | kTextClipped);
	SetTextRenderOffset(Vector3D(0.0F, 0.0F, 0.0F));

	uint32 state = GetElementState();
	SetElementState((flags & kEditableMultiline) ? state | kElementWheelTracking : state & ~kElementWheelTracking);
}

void EditableTextElement::SetPaddingSize(float size)
{
	paddingSize = size;
	SetBuildFlag();
}

void EditableTextElement::SetBorderColor(const ColorRGBA& color)
{
	borderColor = color;
	SetBuildFlag();
}

void EditableTextElement::SetBackgroundColor(const ColorRGBA& color)
{
	backgroundColor = color;
	SetBuildFlag();
}

bool EditableTextElement::NumberKeyFilter(uint32 key)
{
	return (DigitKey(key));
}

// The filters judge one character without its place in the text: "5-3" passes here and "1.2.E"
// passes the float filter, so an accepted text need not be a number.
bool EditableTextElement::SignedNumberKeyFilter(uint32 key)
{
	return ((DigitKey(key)) || (key == '-'));
}

bool EditableTextElement::FloatNumberKeyFilter(uint32 key)
{
	return ((DigitKey(key)) || (key == '-') || (key == '.') || (key == 'E') || (key == 'e'));
}

bool EditableTextElement::AlphanumericKeyFilter(uint32 key)
{
	return ((DigitKey(key)) || (LetterKey(key)));
}

bool EditableTextElement::IdentifierKeyFilter(uint32 key)
{
	return ((DigitKey(key)) || (LetterKey(key)) || (key == '_'));
}

// Restarts the blink period, so that the caret stays visible for a full interval after it moves.
void EditableTextElement::ShowCaret(void)
{
	internalFlags |= kCaretVisible;
	blinkTimer = (TheInterfaceMgr) ? TheInterfaceMgr->GetCaretBlinkTime() : kInterfaceCaretBlinkTime;
	SetBuildFlag();
}

// Only the flag is cleared. The caret stays where it is, and selectionStart and selectionEnd keep
// old values that mean nothing until the flag is set again.
void EditableTextElement::DropSelection(void)
{
	internalFlags &= ~kSelection;
	SetBuildFlag();
}

// Calls the base version by name, since this class's SetText would copy the buffer onto itself and
// adjust the selection.
void EditableTextElement::UpdateText(void)
{
	TextElement::SetText(editBuffer);
}

// Text beyond maxEditLength is cut off, and null empties the element and puts the caret at 0. The
// key filter is not asked and the element is not triggered.
void EditableTextElement::SetText(const char *text)
{
	if (!text)
	{
		editLength = 0;
		editBuffer[0] = 0;
		caretIndex = 0;
		DropSelection();
		ShowCaret();
		UpdateText();
		return;
	}

	int32 length = MinInt(Text::GetTextLength(text), maxEditLength);
	memmove(editBuffer, text, machine_size(length));
	editBuffer[length] = 0;
	editLength = length;
	UpdateText();

	if ((editableFlags & kEditableSelectAll) && (GetElementState() & kElementFocus))
	{
		SelectAll();
	}
	else if (HasSelection())
	{
		// Clamps the old range to the new length: a selection of 2 to 8 over a new text of 5
		// characters becomes 2 to 5, and over 2 characters it collapses to a caret.
		SetSelection(selectionStart, selectionEnd);
	}
	else
	{
		caretIndex = MinInt(caretIndex, editLength);
	}

	SetBuildFlag();
}

void EditableTextElement::GetSelection(int32 *start, int32 *end) const
{
	if (HasSelection())
	{
		*start = selectionStart;
		*end = selectionEnd;
	}
	else
	{
		*start = caretIndex;
		*end = caretIndex;
	}
}

// The arguments may come in either order, and the caret goes to the second. SetSelection(7, 3) on
// a long enough text selects 3 to 7 with the caret at 3 and direction -1.
void EditableTextElement::SetSelection(int32 start, int32 end)
{
	start = MinInt(MaxInt(start, 0), editLength);
	end = MinInt(MaxInt(end, 0), editLength);
	caretIndex = end;
	selectionDirection = 1;
	if (start == end)
	{
		DropSelection();
		ShowCaret();
		return;
	}

	selectionStart = MinInt(start, end);
	selectionEnd = MaxInt(start, end);
	selectionDirection = (end < start) ? -1 : 1;
	internalFlags |= kSelection;
	SetBuildFlag();
}

// The caret goes to the start, so Build shows the beginning of a long line, and a following
// Shift+Right moves the start of the selection rather than its end.
void EditableTextElement::SelectAll(void)
{
	caretIndex = 0;
	if (editLength == 0)
	{
		DropSelection();
		ShowCaret();
		return;
	}

	selectionStart = 0;
	selectionEnd = editLength;
	selectionDirection = -1;
	internalFlags |= kSelection;
	SetBuildFlag();
}

float EditableTextElement::GetLineHeight(void) const
{
	const Font *font = GetFont();
	return ((font) ? (font->GetGlyphHeight() + font->GetLineGap() + GetTextLeading()) * GetTextScale() : 1.0F);
}

// Added to a horizontal distance before characters are fitted into it, so a point slightly short
// of a character's right edge already counts as past that character.
float EditableTextElement::GetHalfSpace(void) const
{
	const Font *font = GetFont();
	return ((font) ? font->GetGlyphAdvance(' ') * 0.5F : 0.0F);
}

void EditableTextElement::GetLineRange(int32 line, int32 *start, int32 *end) const
{
	// An empty text has no lines: the caret stands on an empty one.
	if (line >= GetLineCount())
	{
		*start = editLength;
		*end = editLength;
		return;
	}

	const int32 *table = GetLineTable();
	*start = (line > 0) ? table[line - 1] : 0;
	*end = table[line];
}

int32 EditableTextElement::GetLineOfPosition(int32 position)
{
	SplitLines();
	int32 lineCount = GetLineCount();
	const int32 *table = GetLineTable();
	for (int32 line = 0; line < lineCount; line++)
	{
		if (position < table[line])
		{
			return (line);
		}
	}

	return (MaxInt(lineCount - 1, 0));
}

int32 EditableTextElement::GetPointPosition(const Point3D& position)
{
	const Font *font = GetFont();
	if (!font)
	{
		return (0);
	}

	float x = position.x + GetHalfSpace() - GetTextRenderOffset().x;
	if (!Multiline())
	{
		return (font->GetTextLengthFitWidth(editBuffer, editLength, x));
	}

	SplitLines();
	int32 lineCount = GetLineCount();
	int32 first = MaxInt(GetFirstRenderLine(), 0);
	int32 drawn = lineCount - first;
	if (GetRenderLineCount() > 0)
	{
		drawn = MinInt(drawn, GetRenderLineCount());
	}

	int32 line = (int32) std::floor(position.y / GetLineHeight());
	line = MinInt(MaxInt(line, 0), MaxInt(drawn - 1, 0)) + first;
	if (line >= lineCount)
	{
		return (editLength);
	}

	int32 start;
	int32 end;
	GetLineRange(line, &start, &end);
	int32 index = MinInt(start + font->GetTextLengthFitWidth(editBuffer + start, end - start, x), end);

	// A line's closing line feed belongs before the caret of the next line.
	if ((index == end) && (index > start) && ((editBuffer[index - 1] == '\n') || (editBuffer[index - 1] == '\r')))
	{
		index--;
	}

	return (index);
}

// Moves the caret's end and keeps the other end fixed. With 3 to 7 selected and the caret at 3,
// the fixed end is 7, so extending to 9 selects 7 to 9 and turns the direction to 1.
void EditableTextElement::ExtendSelection(int32 position)
{
	int32 fixed = (HasSelection()) ? ((selectionDirection < 0) ? selectionEnd : selectionStart) : caretIndex;
	caretIndex = position;
	if (position == fixed)
	{
		DropSelection();
		return;
	}

	selectionStart = MinInt(position, fixed);
	selectionEnd = MaxInt(position, fixed);
	selectionDirection = (position < fixed) ? -1 : 1;
	internalFlags |= kSelection;
	SetBuildFlag();
}

void EditableTextElement::SelectFromAnchor(int32 position)
{
	if (position == anchorPosition)
	{
		caretIndex = position;
		DropSelection();
		ShowCaret();
		return;
	}

	// With the selection dropped, ExtendSelection takes caretIndex as its fixed end, which makes
	// the anchor that end however often the drag changes sides.
	DropSelection();
	caretIndex = anchorPosition;
	ExtendSelection(position);
}

// Grows both ways from the position, so a click just behind a word still selects it. With no word
// character on either side the range is empty and only the caret is placed.
void EditableTextElement::SelectWord(int32 position)
{
	int32 start = position;
	while ((start > 0) && (WordCharacter(editBuffer[start - 1])))
	{
		start--;
	}

	int32 end = position;
	while ((end < editLength) && (WordCharacter(editBuffer[end])))
	{
		end++;
	}

	anchorPosition = start;
	SetSelection(start, end);
}

// Needs 0 <= start <= end <= editLength. The one extra byte moved is the terminator: deleting 2 to
// 5 of 9 characters moves 5 bytes. The selection flag is left to the caller.
void EditableTextElement::DeleteRange(int32 start, int32 end)
{
	memmove(editBuffer + start, editBuffer + end, machine_size(editLength - end + 1));
	editLength -= end - start;
	caretIndex = start;
	UpdateText();
}

void EditableTextElement::DeleteSelection(void)
{
	if (HasSelection())
	{
		DeleteRange(selectionStart, selectionEnd);
		DropSelection();
	}
}

bool EditableTextElement::InsertCharacter(int32 c)
{
	if ((keyFilter) && (!(*keyFilter)(c)))
	{
		return (false);
	}

	// Comes after the filter, so a filtered character leaves the selection alone, and before the
	// length test, so the room the selection frees counts for the new character.
	DeleteSelection();

	const Font *font = GetFont();
	if ((editLength >= maxEditLength) || (!font))
	{
		return (false);
	}

	// A single line without kEditableOverflow takes only what fits the element's width; wrapped or
	// overflowing text is limited by maxEditLength alone.
	if ((!Multiline()) && (!(editableFlags & kEditableOverflow)))
	{
		char one[2] = {char(c), 0};
		if (font->GetTextWidth(editBuffer) + font->GetCharacterSpacing() + font->GetTextWidth(one) > GetElementWidth())
		{
			return (false);
		}
	}

	memmove(editBuffer + caretIndex + 1, editBuffer + caretIndex, machine_size(editLength - caretIndex + 1));
	editBuffer[caretIndex] = char(c);
	caretIndex++;
	editLength++;
	UpdateText();
	return (true);
}

// Returns whether the key was used. Copy and cut count as used even with nothing selected, and cut
// on a read-only element only copies.
bool EditableTextElement::HandleCommandKey(int32 key)
{
	bool readOnly = ((editableFlags & kEditableReadOnly) != 0);
	if ((key == 'C') || (key == 'X'))
	{
		if ((HasSelection()) && (TheInterfaceMgr))
		{
			String<0> text;
			text.Set(editBuffer + selectionStart, selectionEnd - selectionStart);
			TheInterfaceMgr->SetClipboardText(text);
			if ((key == 'X') && (!readOnly))
			{
				DeleteSelection();
				ShowCaret();
				TriggerElement();
			}
		}

		return (true);
	}

	if ((key != 'V') || (readOnly))
	{
		return (false);
	}

	const char *clipboard = (TheInterfaceMgr) ? TheInterfaceMgr->GetClipboardText() : nullptr;
	if ((!clipboard) || (clipboard[0] == 0))
	{
		return (true);
	}

	// The text may change while it is pasted; it is pasted as it was.
	String<0> text(clipboard);
	DeleteSelection();
	for (const char *c = text; *c != 0; c++)
	{
		// The cast keeps bytes above 127 in the range 128 to 255, as typed keys are, instead of
		// handing the filter a huge value. A refused character is skipped and the next one is
		// still tried.
		InsertCharacter(uint8(*c));
	}

	internalFlags |= kKeyChange;
	ShowCaret();
	TriggerElement();
	return (true);
}

void EditableTextElement::MoveVertically(int32 direction, bool shift)
{
	int32 line = GetLineOfPosition(caretIndex);
	int32 lineCount = GetLineCount();
	int32 target = line + direction;

	int32 position;
	if ((target < 0) || (target >= lineCount))
	{
		// Past the first or last line: to the start or the end of the text.
		position = (direction < 0) ? 0 : editLength;
		if ((!shift) && (HasSelection()))
		{
			position = (direction < 0) ? selectionStart : selectionEnd;
		}
	}
	else
	{
		const Font *font = GetFont();
		int32 start;
		int32 end;
		// The column is measured on the first vertical move and kept through the following ones,
		// so the caret returns to it after crossing a shorter line.
		if (!(internalFlags & kRememberedX))
		{
			GetLineRange(line, &start, &end);
			rememberedX = (font) ? font->GetTextWidth(editBuffer + start, caretIndex - start) : 0.0F;
			internalFlags |= kRememberedX;
		}

		GetLineRange(target, &start, &end);
		position = (font) ? MinInt(start + font->GetTextLengthFitWidth(editBuffer + start, end - start, rememberedX + GetHalfSpace()), end) : start;
		// The end of a line counts as the start of the next, so the caret steps back over a
		// closing space or line break to stay on the target line. With entries 6 and 11, position
		// 6 becomes 5.
		if ((position == end) && (position > start) && ((editBuffer[position - 1] == ' ') || (editBuffer[position - 1] == '\n') || (editBuffer[position - 1] == '\r')))
		{
			position--;
		}
	}

	if (shift)
	{
		ExtendSelection(position);
	}
	else
	{
		DropSelection();
		caretIndex = position;
	}
}

bool EditableTextElement::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if (eventType == kEventKeyCommand)
	{
		return (HandleCommandKey(key));
	}

	if (eventType != kEventKeyDown)
	{
		return (false);
	}

	// Key presses are swallowed here, but copying still works because command keys were handled
	// above.
	if (editableFlags & kEditableReadOnly)
	{
		return (true);
	}

	bool shift = ((modifiers & kModifierKeyShift) != 0);
	bool trigger = false;
	switch (key)
	{
		case kKeyCodeHome:
			DropSelection();
			caretIndex = 0;
			trigger = true;
			break;

		case kKeyCodeEnd:
			DropSelection();
			caretIndex = editLength;
			trigger = true;
			break;

		case kKeyCodeBackspace:
			if (HasSelection())
			{
				DeleteSelection();
			}
			else if (caretIndex > 0)
			{
				DeleteRange(caretIndex - 1, caretIndex);
			}

			trigger = true;
			break;

		case kKeyCodeDelete:
			if (HasSelection())
			{
				DeleteSelection();
			}
			else if (caretIndex < editLength)
			{
				DeleteRange(caretIndex, caretIndex + 1);
			}

			trigger = true;
			break;

		case kKeyCodeLeftArrow:
		case kKeyCodeRightArrow:
		{
			int32 step = (key == kKeyCodeLeftArrow) ? -1 : 1;
			if (shift)
			{
				int32 position = caretIndex + step;
				if ((position >= 0) && (position <= editLength))
				{
					ExtendSelection(position);
				}
			}
			else if (HasSelection())
			{
				// Without Shift, an arrow only collapses the selection to the edge on its side and
				// does not step further.
				caretIndex = (step < 0) ? selectionStart : selectionEnd;
				DropSelection();
			}
			else
			{
				caretIndex = MinInt(MaxInt(caretIndex + step, 0), editLength);
			}

			break;
		}

		case kKeyCodeUpArrow:
		case kKeyCodeDownArrow:
			if (!Multiline())
			{
				// Reported as unhandled, since a single line has no use for vertical movement.
				return (false);
			}

			MoveVertically((key == kKeyCodeUpArrow) ? -1 : 1, shift);
			break;

		default:
			// Control characters are left to others, and codes above 255 don't fit the buffer's
			// one-byte characters.
			if ((key < 32) || (key == 127) || (key > 255))
			{
				return (false);
			}

			// A refused character changes nothing and tells nobody.
			trigger = InsertCharacter(key);
			break;
	}

	if (!HasSelection())
	{
		ShowCaret();
	}

	if (trigger)
	{
		TriggerElement();
	}

	internalFlags |= kKeyChange;
	// Any other handled key ends a run of vertical moves, so the next one measures its column
	// afresh.
	if ((key != kKeyCodeUpArrow) && (key != kKeyCodeDownArrow))
	{
		internalFlags &= ~kRememberedX;
	}

	SetBuildFlag();
	return (true);
}

void EditableTextElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	switch (eventType)
	{
		case kEventMouseLeftDown:
		{
			if (!GetFont())
			{
				break;
			}

			int32 index = GetPointPosition(position);
			scrollCounter = 0;
			if (InterfaceMgr::GetShiftKey())
			{
				if (HasSelection())
				{
					// A Shift-click outside the selection anchors at the far end: with 3 to 7
					// selected, a click at 1 gives 1 to 7 and one at 9 gives 3 to 9. A click
					// inside changes nothing.
					if (index < selectionStart)
					{
						anchorPosition = selectionEnd;
					}
					else if (index > selectionEnd)
					{
						anchorPosition = selectionStart;
					}
					else
					{
						break;
					}
				}
				else
				{
					anchorPosition = caretIndex;
				}

				SelectFromAnchor(index);
				internalFlags |= kMouseSelecting;
			}
			else if ((TheInterfaceMgr) && (TheInterfaceMgr->GetDoubleClick()) && (!HasSelection()))
			{
				// kMouseSelecting is not set here, so moving the mouse before the button is
				// released keeps the whole word selected.
				SelectWord(index);
			}
			else
			{
				anchorPosition = index;
				caretIndex = index;
				DropSelection();
				ShowCaret();
				internalFlags |= kMouseSelecting;
			}

			break;
		}

		case kEventMouseLeftUp:
			internalFlags &= ~(kMouseSelecting | kRememberedX);
			blinkTimer = (TheInterfaceMgr) ? TheInterfaceMgr->GetCaretBlinkTime() : kInterfaceCaretBlinkTime;
			break;

		case kEventMouseMove:
			if (internalFlags & kMouseSelecting)
			{
				SelectFromAnchor(GetPointPosition(position));
			}

			break;

		case kEventMouseWheel:
			if (Multiline())
			{
				SplitLines();
				int32 maxLine = MaxInt(GetLineCount() - GetRenderLineCount(), 0);
				SetFirstRenderLine(MinInt(MaxInt(GetFirstRenderLine() - (int32) std::trunc(position.y), 0), maxLine));
			}

			break;

		default:
			break;
	}
}

// Scrolls a drag by elapsed time, so it goes on while the mouse rests outside the box and sends no
// move events.
void EditableTextElement::TrackTask(Type, const Point3D& position)
{
	if (!(internalFlags & kMouseSelecting))
	{
		return;
	}

	float w = GetElementWidth();
	float h = GetElementHeight();
	bool before = (Multiline()) ? (position.y < 0.0F) : (position.x < 0.0F);
	bool after = (Multiline()) ? (position.y > h) : (position.x > w);
	if ((!before) && (!after))
	{
		scrollCounter = 0;
		return;
	}

	scrollCounter += GetFrameTime();
	// The remainder is carried over, so speed doesn't depend on the frame rate: with 20 ms frames
	// the first gives no step, and the second reaches 40 ms, gives one step and leaves 8.
	int32 steps = scrollCounter / kEditScrollInterval;
	scrollCounter %= kEditScrollInterval;
	if (steps == 0)
	{
		return;
	}

	if (Multiline())
	{
		SplitLines();
		int32 maxLine = MaxInt(GetLineCount() - GetRenderLineCount(), 0);
		int32 line = GetFirstRenderLine() + ((before) ? -steps : steps);
		SetFirstRenderLine(MinInt(MaxInt(line, 0), maxLine));
	}
	else
	{
		Vector3D offset = GetTextRenderOffset();
		// May overshoot the ends of the text; Build brings the offset back into range.
		offset.x += ((before) ? kEditScrollPixels : -kEditScrollPixels) * (float) steps;
		SetTextRenderOffset(offset);
	}

	// The text has moved under a resting pointer, so the position there must be worked out again.
	SelectFromAnchor(GetPointPosition(position));
}

void EditableTextElement::FocusTask(void)
{
	if ((HasSelection()) || (internalFlags & kMouseSelecting))
	{
		return;
	}

	blinkTimer -= GetFrameTime();
	if (blinkTimer < 0)
	{
		internalFlags ^= kCaretVisible;
		blinkTimer = (TheInterfaceMgr) ? TheInterfaceMgr->GetCaretBlinkTime() : kInterfaceCaretBlinkTime;
	}
}

void EditableTextElement::SetElementState(uint32 state)
{
	uint32 previous = GetElementState();
	TextElement::SetElementState(state);
	// Only a change of focus goes on; other state bits must not disturb the selection or the
	// caret.
	if (!((previous ^ state) & kElementFocus))
	{
		return;
	}

	if (state & kElementFocus)
	{
		if (editLength != 0)
		{
			SelectAll();
		}
		else
		{
			ShowCaret();
		}
	}
	else
	{
		internalFlags &= ~kCaretVisible;
		DropSelection();
	}
}

void EditableTextElement::Activate(void)
{
	if ((GetElementState() & kElementFocus) && (!HasSelection()))
	{
		ShowCaret();
	}

	TextElement::Activate();
}

void EditableTextElement::Deactivate(void)
{
	internalFlags &= ~kCaretVisible;
	TextElement::Deactivate();
}

// Covers the padding as well, matching the background that Build draws but not the frame one unit
// wide around it.
bool EditableTextElement::CalculatePickBox(Box2D *box) const
{
	float m = paddingSize;
	box->Set(-m, -m, GetElementWidth() + m, GetElementHeight() + m);
	return (true);
}

Type EditableTextElement::TestPickPoint(const Point3D&) const
{
	return (kPartText);
}

// Appends from back to front: box, selection, text, caret. The selection's vertex count is zero
// when it lies wholly outside the drawn lines.
void EditableTextElement::Render(List<Renderable> *renderList)
{
	renderList->Append(&boxRenderable);
	if (!GetFont())
	{
		return;
	}

	if ((HasSelection()) && (selectionRenderable.GetVertexCount() != 0))
	{
		renderList->Append(&selectionRenderable);
	}

	TextElement::Render(renderList);
	if (CaretVisible())
	{
		renderList->Append(&caretRenderable);
	}
}

// Needs a font, and needs Build to have settled the scrolling first, since the boxes are placed
// relative to the text offset or the first drawn line.
void EditableTextElement::BuildSelection(float top, float caretHeight)
{
	const Font *font = GetFont();
	float w = GetElementWidth();
	int32 quadCount = 0;

	if (!Multiline())
	{
		float offset = GetTextRenderOffset().x;
		float left = Fmax(font->GetTextWidth(editBuffer, selectionStart) + offset, 0.0F) - 1.0F;
		float right = Fmin(font->GetTextWidth(editBuffer, selectionEnd) + offset, w) + 1.0F;
		if (selectionPosition.SetElementCount(4))
		{
			SetBox(selectionPosition, left, top - 1.0F, right, top + caretHeight);
			quadCount = 1;
		}
	}
	else
	{
		int32 first = MaxInt(GetFirstRenderLine(), 0);
		int32 lineCount = GetLineCount();
		int32 last = (GetRenderLineCount() > 0) ? MinInt(lineCount, first + GetRenderLineCount()) : lineCount;
		int32 startLine = MaxInt(GetLineOfPosition(selectionStart), first);
		int32 endLine = MinInt(GetLineOfPosition(selectionEnd), last - 1);
		float lineHeight = GetLineHeight();
		if ((endLine >= startLine) && (selectionPosition.SetElementCount((endLine - startLine + 1) * 4)))
		{
			for (int32 line = startLine; line <= endLine; line++)
			{
				int32 start;
				int32 end;
				GetLineRange(line, &start, &end);
				// A selection that ends exactly at a line's start reaches that line by
				// GetLineOfPosition but covers none of its characters, so the line gets no box.
				// quadCount therefore counts the boxes written, not the lines visited.
				if ((selectionEnd <= start) && (line != startLine))
				{
					continue;
				}

				float y = (float) (line - first) * lineHeight;
				float left = Fmax(font->GetTextWidth(editBuffer + start, MaxInt(selectionStart - start, 0)), 0.0F) - 1.0F;
				float right = Fmin(font->GetTextWidth(editBuffer + start, MinInt(selectionEnd, end) - start), w) + 1.0F;
				SetBox(static_cast<Point3D *>(selectionPosition) + quadCount * 4, left, y - 1.0F, right, y + caretHeight);
				quadCount++;
			}
		}
	}

	// Attached on every build because resizing may have moved the array.
	selectionRenderable.SetVertexArray(kArrayPosition, selectionPosition, 3);
	selectionRenderable.SetVertexCount(quadCount * 4);
}

void EditableTextElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	float m = paddingSize;
	SetBox(&boxPosition[0], -m, -m, w + m, h + m);
	SetBox(&boxPosition[4], -m, -m, w + m, h + m);
	SetBox(&boxPosition[8], -m - 1.0F, -m - 1.0F, w + m + 1.0F, h + m + 1.0F);
	SetColors(&boxColor[0], 4, backgroundColor);
	SetColors(&boxColor[4], 8, borderColor);

	const Font *font = GetFont();
	if (font)
	{
		internalFlags &= ~kCaretHidden;
		float caretX = 0.0F;
		float top = 0.0F;

		if (Multiline())
		{
			int32 line = GetLineOfPosition(caretIndex);
			int32 first = MaxInt(GetFirstRenderLine(), 0);
			int32 count = GetRenderLineCount();
			if ((line < first) || ((count > 0) && (line >= first + count)))
			{
				// Only a key or a paste scrolls the text to the caret. After the wheel has moved
				// the text, the caret is hidden instead, or the view would jump straight back.
				if (internalFlags & kKeyChange)
				{
					first = (line < first) ? line : line - count + 1;
					SetFirstRenderLine(first);
				}
				else
				{
					internalFlags |= kCaretHidden;
				}
			}

			int32 start;
			int32 end;
			GetLineRange(line, &start, &end);
			caretX = font->GetTextWidth(editBuffer + start, caretIndex - start);
			top = (float) (line - first) * GetLineHeight();
		}
		else
		{
			float textX = font->GetTextWidth(editBuffer, caretIndex);
			Vector3D offset = GetTextRenderOffset();
			if (textX + offset.x < 0.0F)
			{
				offset.x = -textX;
			}
			else if (textX + offset.x > w)
			{
				offset.x = w - textX;
			}

			// Keeps the text against the box edges: 150 units of text in a box of 100 may shift
			// between -50 and 0, while text that fits stays at 0.
			offset.x = Fmin(Fmax(offset.x, Fmin(0.0F, w - font->GetTextWidth(editBuffer))), 0.0F);
			if (offset.x != GetTextRenderOffset().x)
			{
				SetTextRenderOffset(offset);
			}

			caretX = textX + offset.x;
		}

		// Lies between baseline and glyph height: a height of 16 and a baseline of 12 give 14 +
		// 1.5 = 15.5.
		float caretHeight = font->GetGlyphHeight() * 0.875F + font->GetBaseline() * 0.125F;
		SetBox(caretQuad, caretX, top, caretX + 1.0F, top + caretHeight - 1.0F);

		if (HasSelection())
		{
			BuildSelection(top, caretHeight);
		}

		if (editableFlags & kEditableReadOnly)
		{
			internalFlags |= kCaretHidden;
		}
	}

	internalFlags &= ~kKeyChange;
	// Runs last, so the base element builds with the offset and first line chosen above.
	TextElement::Build();
}
