/*
 * Drives list boxes and pane boxes with key, mouse and wheel events and reads back the selection,
 * the scroll position and how often the trigger ran. The fixture starts the interface and fetches
 * the font before a test builds its lists. A shared counter, raised by the trigger callback, tells
 * selection by the user from selection by code.
 */
#include "interface/InterfaceFixture.h"
#include "interface/Font.h"
#include "interface/ListBox.h"
#include "interface/Widgets.h"

#include <string>

using namespace Kz;

namespace
{
	class ListBoxTest : public KzTest::InterfaceFixture
	{
		protected:

			Font			*font = nullptr;
			int				triggers = 0;

			void SetUp(void) override
			{
				Start(true);
				font = GetGuiFont();
			}

			// The height is rows times 13, so that many lines show at once: 20 items in 4 rows
			// scroll no further than item 16. The caller deletes the list.
			ListBoxElement *MakeList(int32 itemCount, int32 rows = 4)
			{
				ListBoxElement *list = new ListBoxElement(120.0F, 13.0F * (float) rows, rows, 13.0F, font);
				for (int32 a = 0; a < itemCount; a++)
				{
					list->AddListItem(new ListBoxItem(("Item " + std::to_string(a)).c_str()));
				}

				// The lambda captures nothing, so it can serve as a plain function pointer; the
				// counter reaches it through the cookie.
				list->SetTriggerProc([](Element *, void *cookie) { (*static_cast<int *>(cookie))++; }, &triggers);
				return (list);
			}
	};
}

TEST_F(ListBoxTest, SelectionScrollsIntoTheMiddleAndFollowsRemovals)
{
	ListBoxElement *list = MakeList(20);

	// An index past the end is cut to the last item: 25 becomes 19, and the top item to 20 - 4 =
	// 16.
	list->SetSelection(25);
	EXPECT_EQ(list->GetSelection(), 19);
	EXPECT_EQ(list->GetTopItem(), 16);

	// Out of view: centred; in view: no scrolling; -1 keeps the scroll position.
	list->SetSelection(8);
	// Half of the 4 rows go above the selection: 8 - 2 = 6. Rows 6 to 9 then show, so selecting 7
	// moves nothing.
	EXPECT_EQ(list->GetTopItem(), 6);
	list->SetSelection(7);
	EXPECT_EQ(list->GetTopItem(), 6);
	list->SetSelection(-1);
	EXPECT_EQ(list->GetSelection(), -1);
	EXPECT_EQ(list->GetTopItem(), 6);
	EXPECT_EQ(list->GetScrollBar()->GetValue(), 6);
	// Selecting from code leaves the trigger alone.
	EXPECT_EQ(triggers, 0);

	// Removing an item above the selection keeps the same item selected; removing it clears it.
	list->SetSelection(5);
	delete (*list->GetItemList())[2];
	EXPECT_EQ(list->GetSelection(), 4);
	EXPECT_STREQ(list->GetSelectionText(), "Item 5");
	list->GetSelectedListItem()->Detach();
	EXPECT_EQ(list->GetSelection(), -1);
	EXPECT_EQ(list->GetItemCount(), 18);

	delete list;
}

TEST_F(ListBoxTest, KeysSelectAndScrollAndShortListsIgnoreTheWheel)
{
	ListBoxElement *list = MakeList(10);

	// Home and End select and trigger but leave the key to the window; the arrows keep it.
	EXPECT_FALSE(list->HandleKeyboardEvent(kEventKeyDown, kKeyCodeEnd, 0));
	EXPECT_EQ(list->GetSelection(), 9);
	EXPECT_EQ(list->GetTopItem(), 6);
	EXPECT_FALSE(list->HandleKeyboardEvent(kEventKeyDown, kKeyCodeHome, 0));
	EXPECT_EQ(list->GetSelection(), 0);
	EXPECT_EQ(triggers, 2);
	EXPECT_TRUE(list->HandleKeyboardEvent(kEventKeyDown, kKeyCodeDownArrow, 0));
	EXPECT_EQ(list->GetSelection(), 1);
	// A page is one row less than the 4 shown, so the top goes from 0 to 3 and the selection
	// stays.
	EXPECT_FALSE(list->HandleKeyboardEvent(kEventKeyDown, kKeyCodePageDown, 0));
	EXPECT_EQ(list->GetTopItem(), 3);
	EXPECT_EQ(list->GetSelection(), 1);

	// The same item clicked twice triggers twice.
	list->HandleMouseEvent(kEventMouseLeftDown, kPartListBox, Point3D(10.0F, 14.0F, 0.0F));
	list->HandleMouseEvent(kEventMouseLeftDown, kPartListBox, Point3D(10.0F, 14.0F, 0.0F));
	EXPECT_EQ(list->GetSelection(), 4);
	EXPECT_EQ(triggers, 5);

	ListBoxElement *shortList = MakeList(3);
	// The wheel distance travels in y. Three items fit in four rows, so there is no range to
	// scroll.
	shortList->HandleMouseEvent(kEventMouseWheel, kPartListBox, Point3D(0.0F, -2.0F, 0.0F));
	EXPECT_FALSE(shortList->HandleKeyboardEvent(kEventKeyDown, kKeyCodePageDown, 0));
	EXPECT_EQ(shortList->GetTopItem(), 0);
	BorrowedList<Renderable> renderList;
	shortList->RenderTree(&renderList);
	EXPECT_EQ(shortList->GetScrollBar()->GetMaxValue(), 0);
	EXPECT_EQ(shortList->GetScrollBar()->TestPickPoint(Point3D(8.0F, 20.0F, 0.0F)), 0U);

	delete list;
	delete shortList;
}

TEST_F(ListBoxTest, LongNamesStayWholeAndSortingIsCaselessAndStable)
{
	ListBoxElement *list = MakeList(0);
	std::string name = "Folder/" + std::string(100, 'x') + ".wld";
	list->AddListItem(new ListBoxItem(name.c_str()));
	for (const char *text : {"bravo", "Alpha", "alpha", "Charlie"})
	{
		list->AddListItem(new ListBoxItem(text));
	}

	list->SortItemList();
	std::string order;
	// Cutting each name to 7 characters shortens the long one to "Folder/". "Alpha" was added
	// before "alpha" and must stay ahead of it.
	for (const ListBoxItem *item = list->GetItemList()->First(); item; item = item->Next())
	{
		order += std::string(item->GetText()).substr(0, 7) + " ";
	}

	EXPECT_EQ(order, "Alpha alpha bravo Charlie Folder/ ");
	list->SetSelection(4);
	EXPECT_EQ(std::string(list->GetSelectionText()), name);
	delete list;
}

TEST_F(ListBoxTest, PaneBoxSelectsTheTabUnderAClickOnItsRowOnly)
{
	PaneBoxElement pane(200.0F, 50.0F, font);
	PaneBoxItem *tabs[3] = {new PaneBoxItem("One"), new PaneBoxItem("Two"), new PaneBoxItem("Three")};
	for (PaneBoxItem *tab : tabs)
	{
		pane.AddPaneItem(tab);
	}

	pane.SetTriggerProc([](Element *, void *cookie) { (*static_cast<int *>(cookie))++; }, &triggers);
	// The tab row lies above the pane's origin, hence the negative y; this x falls just inside the
	// second tab.
	float width = font->GetTextWidth("One") + 13.0F;
	pane.HandleMouseEvent(kEventMouseLeftDown, kPartButton, Point3D(width + 2.0F, -5.0F, 0.0F));
	EXPECT_EQ(pane.GetSelection(), 1);
	EXPECT_EQ(triggers, 1);
	EXPECT_EQ(tabs[1]->GetTabRenderable()->GetFirstRenderSegment()->GetPrimitiveCount(), 16);
	EXPECT_EQ(tabs[0]->GetTabRenderable()->GetFirstRenderSegment()->GetPrimitiveCount(), 14);

	// Right of the last tab nothing happens; the pick box covers only the tab row.
	pane.HandleMouseEvent(kEventMouseLeftDown, kPartButton, Point3D(pane.GetTotalTabWidth() + 1.0F, -5.0F, 0.0F));
	EXPECT_EQ(triggers, 1);
	Box2D box;
	pane.CalculatePickBox(&box);
	EXPECT_EQ(box.max.y, 0.0F);
	EXPECT_EQ(box.max.x, pane.GetTotalTabWidth());

	// A hidden tab takes no room, and removing the selected tab clears the selection.
	tabs[0]->Hide();
	pane.UpdateTabs();
	EXPECT_EQ(tabs[1]->GetElementPosition().x, 6.0F);
	delete tabs[1];
	EXPECT_EQ(pane.GetSelection(), -1);
	// The hidden tab still counts.
	EXPECT_EQ(pane.GetTabCount(), 2);
}
