#include "interface/InterfaceFixture.h"
#include "interface/EditableText.h"
#include "interface/Font.h"

#include <cmath>

using namespace Kz;

namespace
{
	class EditableTextTest : public KzTest::InterfaceFixture
	{
		protected:

			Font		*font = nullptr;
			int			triggers = 0;

			void SetUp(void) override
			{
				Start(true);
				font = GetGuiFont();
			}

			EditableTextElement *MakeBox(float width, int32 maxLength, uint32 flags = 0)
			{
				EditableTextElement *box = new EditableTextElement(width, 13.0F, maxLength, font);
				box->SetEditableTextFlags(flags);
				box->SetTriggerProc([](Element *, void *cookie) { (*static_cast<int *>(cookie))++; }, &triggers);
				return (box);
			}

			static void Type(EditableTextElement *box, const char *text)
			{
				for (const char *c = text; *c != 0; c++)
				{
					box->HandleKeyboardEvent(kEventKeyDown, uint8(*c), 0);
				}
			}
	};
}

TEST_F(EditableTextTest, FiltersLimitsAndWidthRefuseCharactersWithoutTriggering)
{
	struct FilterCase
	{
		KeyFilterProc	*filter;
		const char		*typed;
		const char		*kept;
	};

	const FilterCase kFilterCases[] =
	{
		{&EditableTextElement::NumberKeyFilter, "1-2.3e_a", "123"},
		{&EditableTextElement::SignedNumberKeyFilter, "1-2.3e_a", "1-23"},
		{&EditableTextElement::FloatNumberKeyFilter, "1-2.3eE_a", "1-2.3eE"},
		{&EditableTextElement::AlphanumericKeyFilter, "a_B-9 ", "aB9"},
		{&EditableTextElement::IdentifierKeyFilter, "a_B-9 $", "a_B9"}
	};

	for (const FilterCase& c : kFilterCases)
	{
		EditableTextElement *box = MakeBox(200.0F, 20, kEditableOverflow);
		box->SetKeyFilter(c.filter);
		triggers = 0;
		Type(box, c.typed);
		EXPECT_STREQ(box->GetText(), c.kept) << c.typed;
		EXPECT_EQ(triggers, (int) strlen(c.kept)) << c.typed;
		delete box;
	}

	// A full box takes nothing; a single-line box without overflow takes nothing that would not fit.
	EditableTextElement *full = MakeBox(200.0F, 3);
	Type(full, "abcd");
	EXPECT_STREQ(full->GetText(), "abc");
	EditableTextElement *narrow = MakeBox(font->GetTextWidth("ab") + 0.5F, 10);
	Type(narrow, "abc");
	EXPECT_STREQ(narrow->GetText(), "ab");
	narrow->SetEditableTextFlags(kEditableOverflow);
	Type(narrow, "c");
	EXPECT_STREQ(narrow->GetText(), "abc");
	delete full;
	delete narrow;
}

TEST_F(EditableTextTest, KeysEditSelectAndTrigger)
{
	EditableTextElement *box = MakeBox(200.0F, 30);
	Type(box, "bus stop");
	triggers = 0;

	// Home and End trigger though the text stays; Shift and the arrows select.
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeHome, 0);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeEnd, 0);
	EXPECT_EQ(triggers, 2);
	for (int a = 0; a < 4; a++)
	{
		box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeLeftArrow, kModifierKeyShift);
	}

	int32 start, end;
	box->GetSelection(&start, &end);
	EXPECT_EQ(start, 4);
	EXPECT_EQ(end, 8);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeRightArrow, kModifierKeyShift);
	box->GetSelection(&start, &end);
	EXPECT_EQ(start, 5);

	// A character replaces the selection; Backspace and Delete remove one character.
	Type(box, "X");
	EXPECT_STREQ(box->GetText(), "bus sX");
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeBackspace, 0);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeHome, 0);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDelete, 0);
	EXPECT_STREQ(box->GetText(), "us s");

	// The focus selects everything; giving it up drops the selection.
	box->SetElementState(box->GetElementState() | kElementFocus);
	box->GetSelection(&start, &end);
	EXPECT_EQ(end - start, 4);
	box->SetElementState(box->GetElementState() & ~kElementFocus);
	box->GetSelection(&start, &end);
	EXPECT_EQ(start, end);
	delete box;
}

TEST_F(EditableTextTest, ReadOnlyBoxesCopyButNeitherCutNorPaste)
{
	EditableTextElement *box = MakeBox(200.0F, 30, kEditableReadOnly);
	box->SetText("fixed");
	box->SetSelection(0, 3);
	TheInterfaceMgr->SetClipboardText("");

	EXPECT_TRUE(box->HandleKeyboardEvent(kEventKeyCommand, 'X', 0));
	EXPECT_STREQ(TheInterfaceMgr->GetClipboardText(), "fix");
	EXPECT_STREQ(box->GetText(), "fixed");
	EXPECT_FALSE(box->HandleKeyboardEvent(kEventKeyCommand, 'V', 0));
	EXPECT_TRUE(box->HandleKeyboardEvent(kEventKeyDown, 'a', 0));
	EXPECT_STREQ(box->GetText(), "fixed");
	EXPECT_EQ(triggers, 0);
	delete box;
}

TEST_F(EditableTextTest, MultilineBoxesMoveByLinesAndKeepTheCaretInView)
{
	// Lines of the same letters, so that a column by x is a column by count in a proportional font too.
	EditableTextElement *box = MakeBox(font->GetTextWidth("abcd") + 1.0F, 100, kEditableMultiline);
	box->SetRenderLineCount(2);
	box->SetText("abcd\nabcd\nabcd\nabcd");
	box->SetSelection(0, 0);
	BorrowedList<Renderable> list;
	box->RenderTree(&list);

	// Down keeps the column; on the last line it goes to the end; Up on the first to the start.
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeRightArrow, 0);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDownArrow, 0);
	EXPECT_EQ(box->GetCaretPosition(), 6);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDownArrow, 0);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDownArrow, 0);
	EXPECT_EQ(box->GetCaretPosition(), 16);

	// The key moved the caret below the drawn lines: the next build scrolls it in.
	list.RemoveAll();
	box->RenderTree(&list);
	EXPECT_EQ(box->GetFirstRenderLine(), 2);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDownArrow, 0);
	EXPECT_EQ(box->GetCaretPosition(), 19);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeUpArrow, kModifierKeyShift);
	int32 start, end;
	box->GetSelection(&start, &end);
	EXPECT_EQ(end, 19);
	EXPECT_LT(start, 15);

	// The wheel scrolls within the lines.
	box->HandleMouseEvent(kEventMouseWheel, kPartText, Point3D(0.0F, 5.0F, 0.0F));
	EXPECT_EQ(box->GetFirstRenderLine(), 0);
	box->HandleMouseEvent(kEventMouseWheel, kPartText, Point3D(0.0F, -9.0F, 0.0F));
	EXPECT_EQ(box->GetFirstRenderLine(), 2);
	// An empty box has no lines to move in.
	box->SetText("");
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDownArrow, 0);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeUpArrow, kModifierKeyShift);
	list.RemoveAll();
	box->RenderTree(&list);
	EXPECT_EQ(box->GetCaretPosition(), 0);
	list.RemoveAll();
	delete box;

	// Under narrow letters, Down lands where the wide ones reach as far, not at the same count; Up
	// comes back to where the caret was.
	box = MakeBox(font->GetTextWidth("mmmmmm") + 1.0F, 100, kEditableMultiline);
	box->SetText("iiiiii\nmmmmmm");
	box->SetSelection(6, 6);
	box->RenderTree(&list);
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDownArrow, 0);
	int32 column = box->GetCaretPosition() - 7;
	ASSERT_GE(column, 0);
	EXPECT_LT(column, 6);
	EXPECT_LT(std::fabs(font->GetTextWidth("mmmmmm", column) - font->GetTextWidth("iiiiii")), font->GetGlyphAdvance('m'));
	box->HandleKeyboardEvent(kEventKeyDown, kKeyCodeUpArrow, 0);
	EXPECT_EQ(box->GetCaretPosition(), 6);
	list.RemoveAll();
	delete box;
}
