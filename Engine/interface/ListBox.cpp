/*
 * Implements a scrolling list box and a row of tabs over a framed page, both drawn from vertex
 * arrays held in the element itself. A list box keeps its items in a linked list but draws them
 * through a fixed set of row texts, which Build refills from the first visible item on. Changes to
 * items, selection or scrolling mostly just update indexes and set the build flag, and the
 * geometry follows in the next Build. Tabs hang on their pane box twice, as subnodes and through a
 * link in its list, and UpdateTabs computes the spans that the pane's Build uses to open the frame
 * under the selected tab.
 */
#include "interface/ListBox.h"
#include "interface/Font.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"
#include "interface/Widgets.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Kz;
using namespace Kz::InterfaceGeometry;

namespace
{
	// The focus ring, the background and the selection bar; without the focus the last two.
	const uint16 kListBoxIndex[36] =
	{
		0, 1, 2, 0, 2, 3, 1, 4, 6, 1, 6, 2, 4, 5, 7, 4, 7, 6, 5, 0, 3, 5, 3, 7,
		8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15
	};

	// The ring fills the first 8 * 3 = 24 entries of kListBoxIndex, so Build leaves it out by
	// starting at entry 24. The order in that table therefore matters: ring, background, selection
	// bar.
	constexpr int32 kListBoxRingTriangles = 8;

	// Six border triangles, four for the light bevel, four for the dark one, and last the two that
	// fill a selected tab. Drawing 14 instead of 16 leaves out just the fill, so those two must
	// stay at the end.
	const uint16 kTabIndex[48] =
	{
		0, 1, 3, 0, 3, 2, 2, 3, 4, 3, 5, 4, 4, 5, 7, 4, 7, 6,
		8, 9, 11, 8, 11, 10, 10, 11, 12, 11, 13, 12,
		14, 15, 17, 14, 17, 16, 16, 17, 18, 17, 19, 18,
		20, 21, 23, 21, 22, 23
	};

	const uint16 kPaneIndex[108] =
	{
		0, 3, 1, 0, 2, 3, 3, 4, 5, 3, 2, 4, 4, 7, 5, 4, 6, 7, 6, 8, 7, 7, 8, 9, 8, 11, 9, 8, 10, 11,
		12, 14, 13, 13, 14, 15, 14, 17, 15, 14, 16, 17, 16, 18, 17, 17, 18, 19,
		20, 23, 21, 20, 22, 23, 22, 24, 23, 23, 24, 25, 26, 29, 27, 26, 28, 29, 30, 32, 31, 31, 32, 33,
		34, 37, 35, 34, 36, 37, 36, 38, 37, 37, 38, 39, 40, 43, 41, 40, 42, 43, 42, 44, 43, 43, 44, 45,
		46, 49, 47, 46, 48, 49, 50, 52, 51, 51, 52, 53
	};

	// Both shades start from three quarters of the background color, and the light one adds 0.25
	// to each channel. A channel of 0.8 gives 0.6 dark and 0.85 light; a full 1.0 gives exactly
	// 1.0 light, so no clamping is needed for channels up to one.
	ColorRGBA GetBevelColor(bool light)
	{
		ColorRGB color = InterfaceMgr::GetColor(kInterfaceColorBackground).GetColorRGB() * 0.75F;
		float add = (light) ? 0.25F : 0.0F;
		return (ColorRGBA(color.red + add, color.green + add, color.blue + add, 1.0F));
	}

	// Reads x and y in pairs, so xy must hold twice count floats.
	void SetPoints(Point3D *position, const float *xy, int32 count)
	{
		for (int32 a = 0; a < count; a++)
		{
			position[a].Set(xy[a * 2], xy[a * 2 + 1], 0.0F);
		}
	}
}

ListBoxItem::ListBoxItem(const char *text) : itemText(text)
{
	listBox = nullptr;
	iconImage = nullptr;
}

ListBoxItem::~ListBoxItem()
{
	// This has to come before the icon is deleted, because RemoveListItem still reads iconImage to
	// take it out of the list box.
	if (listBox)
	{
		listBox->RemoveListItem(this);
	}

	delete iconImage;
}

void ListBoxItem::SetIcon(ImageElement *icon)
{
	delete iconImage;
	iconImage = icon;
	// The new icon is not attached here. The next Build makes it a subnode if the item's row is in
	// view.
	if (listBox)
	{
		listBox->SetBuildFlag();
	}
}

void ListBoxItem::Detach(void)
{
	// Unlinking through the base class alone would leave the list box counting an item it no
	// longer has, with its selection index off by one for later items.
	if (listBox)
	{
		listBox->RemoveListItem(this);
	}
	else
	{
		ListElement<ListBoxItem>::Detach();
	}
}

ListBoxElement::ListBoxElement(float width, float height, int32 rows, float spacing, Font *font) :
		RenderableElement(kElementListBox, kRenderIndexedTriangles, width, height)
{
	listFont = font;
	if (font)
	{
		font->AddReference();
	}

	itemSpacing = spacing;
	itemCount = 0;
	rowCount = MaxInt(rows, 0);
	topItem = 0;
	selectionIndex = -1;
	textOffsetX = 2.0F;
	iconOffsetX = 0.0F;
	iconOffsetY = 0.0F;

	// At least one slot is allocated even for no rows. The array holds just pointers; the texts
	// themselves are subnodes of the list box.
	rowText = new TextElement *[MaxInt(rowCount, 1)];
	for (int32 a = 0; a < rowCount; a++)
	{
		TextElement *text = new TextElement(nullptr, font);
		if (!text)
		{
			// Without memory for a row the list shows the rows it got.
			rowCount = a;
			break;
		}

		text->SetTextFlags(kTextLiteral | kTextClipped);
		// Rows keep their place for good: with a spacing of 14, row 3 stands at y = 42. Scrolling
		// changes which item's text a row shows, not where the row is.
		text->SetElementPosition(Point3D(0.0F, (float) a * spacing, 0.0F));
		AppendSubnode(text);
		rowText[a] = text;
	}

	// Without memory for the scroll bar the list still scrolls by the wheel and the keys.
	scrollBar = new ScrollBarElement(height, 0);
	if (scrollBar)
	{
		// The bar takes the rightmost 16 units, the same strip that Build keeps free of
		// background, text and selection bar.
		scrollBar->SetElementPosition(Point3D(width - 16.0F, 0.0F, 0.0F));
		// A page is one row less than the view, so one row stays visible across the jump. With 0
		// or 1 rows the step is still 1.
		scrollBar->pageStep = MaxInt(rowCount - 1, 1);
		scrollBar->SetTriggerProc(&ScrollBarProc, this);
		AppendSubnode(scrollBar);
	}

	// Vertices 0 to 7 are the focus ring, 8 to 11 the background and 12 to 15 the selection bar.
	// Build writes positions but not colors, so what the color setters put here lasts through
	// rebuilds.
	SetColors(&listColor[0], 8, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	SetColors(&listColor[8], 4, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	SetColors(&listColor[12], 4, InterfaceMgr::GetColor(kInterfaceColorHilite));

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, false);
	renderable->SetVertexArray(kArrayPosition, listPosition, 3);
	renderable->SetVertexArray(kArrayColor, listColor, 4);
	renderable->SetVertexCount(16);

	SetElementState(GetElementState() | kElementFocusable | kElementWheelTracking);
}

ListBoxElement::~ListBoxElement()
{
	// Icons of visible items are subelements; the items delete them.
	for (ListBoxItem *item = itemList.First(); item; item = item->Next())
	{
		// With the pointer cleared, an item destroyed by the purge below does not call
		// RemoveListItem on a list box that is itself being torn down.
		item->listBox = nullptr;
	}

	itemList.Purge();
	delete[] rowText;

	if (listFont)
	{
		listFont->Release();
	}
}

// Takes the bar's value over as the first visible item. It does not go through ScrollTo, which
// would write the same value back into the bar that just reported it.
void ListBoxElement::ScrollBarProc(Element *, void *cookie)
{
	ListBoxElement *listBox = static_cast<ListBoxElement *>(cookie);
	listBox->topItem = listBox->scrollBar->GetValue();
	listBox->SetBuildFlag();
}

// Stores the value as given, so callers must pass one between 0 and the greater of itemCount -
// rowCount and 0. The scroll bar is optional; topItem is what Build reads.
void ListBoxElement::ScrollTo(int32 top)
{
	topItem = top;
	if (scrollBar)
	{
		scrollBar->SetValue(top);
	}

	SetBuildFlag();
}

void ListBoxElement::AddListItem(ListBoxItem *item)
{
	// An item the heap could not give is passed over.
	if (!item)
	{
		return;
	}

	// This also covers an item that is already in this list box: it is taken out first and so
	// moves to the end, without being counted twice.
	if (item->listBox)
	{
		item->listBox->RemoveListItem(item);
	}

	itemList.Append(item);
	item->listBox = this;
	itemCount++;
	SetBuildFlag();
}

void ListBoxElement::RemoveListItem(ListBoxItem *item)
{
	if (item->listBox != this)
	{
		return;
	}

	// The position has to be found while the item is still linked, since the selection is kept as
	// an index and not as a pointer.
	int32 index = 0;
	for (const ListBoxItem *i = itemList.First(); (i) && (i != item); i = i->Next())
	{
		index++;
	}

	// Keeps the same item selected when an earlier one goes. With item 5 selected, removing item 2
	// makes the selection 4, removing item 5 clears it to -1, and removing item 7 leaves it alone.
	if (selectionIndex == index)
	{
		selectionIndex = -1;
	}
	else if (selectionIndex > index)
	{
		selectionIndex--;
	}

	itemCount--;
	itemList.Remove(item);
	item->listBox = nullptr;
	// The icon is a subnode only if its item was in view at the last Build. It is detached from
	// the tree but still belongs to the item.
	if ((item->iconImage) && (item->iconImage->GetSuperNode() == this))
	{
		item->iconImage->Detach();
	}

	// Keeps the view from running past the end. With 20 items, 8 rows and the view at 12, removing
	// one item lowers the top to 11.
	topItem = MinInt(topItem, MaxInt(itemCount - rowCount, 0));
	SetBuildFlag();
}

void ListBoxElement::PurgeItemList(void)
{
	SetSelection(-1);
	for (;;)
	{
		ListBoxItem *item = itemList.First();
		if (!item)
		{
			break;
		}

		// The item's destructor takes it out of the list through RemoveListItem, which is what
		// makes First() move on and the loop end.
		delete item;
	}

	itemCount = 0;
	ScrollTo(0);
}

void ListBoxElement::SortItemList(void)
{
	// The pointers are gathered first because the relinking below changes the list's order, so it
	// could not be walked at the same time.
	std::vector<ListBoxItem *> items;
	for (ListBoxItem *item = itemList.First(); item; item = item->Next())
	{
		items.push_back(item);
	}

	std::stable_sort(items.begin(), items.end(), [](const ListBoxItem *a, const ListBoxItem *b) { return (Text::CompareTextLessThan(a->GetText(), b->GetText())); });
	for (ListBoxItem *item : items)
	{
		// Appending an item that is already linked moves it to the end, so appending them in
		// sorted order leaves the whole list sorted. The item count and the items' list box
		// pointers need no change.
		itemList.Append(item);
	}

	SetBuildFlag();
}

void ListBoxElement::SetSelection(int32 index)
{
	// An empty list turns any index of 0 or more into -1, the value for no selection.
	index = MinInt(index, itemCount - 1);
	if (index == selectionIndex)
	{
		return;
	}

	selectionIndex = index;
	// Scrolls only if the item is out of view. With 100 items and 10 rows, item 50 puts the top at
	// 45, item 98 would give 93 but is held to 90, and item 2 gives 0.
	if ((index >= 0) && ((index - topItem < 0) || (index - topItem > rowCount - 1)))
	{
		ScrollTo(MaxInt(0, MinInt(index - rowCount / 2, itemCount - rowCount)));
	}

	SetBuildFlag();
}

const char *ListBoxElement::GetSelectionText(void) const
{
	const ListBoxItem *item = GetSelectedListItem();
	return ((item) ? item->GetText() : nullptr);
}

ListBoxItem *ListBoxElement::GetSelectedListItem(void) const
{
	return ((selectionIndex >= 0) ? itemList[selectionIndex] : nullptr);
}

void ListBoxElement::SetBackgroundColor(const ColorRGBA& color)
{
	SetColors(&listColor[8], 4, color);
}

void ListBoxElement::SetHiliteColor(const ColorRGBA& color)
{
	SetColors(&listColor[12], 4, color);
}

// Serves Home and End, which trigger the list only if the selection really changes. The arrow keys
// call TriggerElement themselves on each press.
void ListBoxElement::SelectAndTrigger(int32 index)
{
	if (index != selectionIndex)
	{
		SetSelection(index);
		TriggerElement();
	}
}

Type ListBoxElement::TestPickPoint(const Point3D& position) const
{
	return ((position.x < GetElementWidth() - 15.0F) ? kPartListBox : 0);
}

void ListBoxElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (eventType == kEventMouseLeftDown)
	{
		if (itemSpacing <= 0.0F)
		{
			return;
		}

		// With a spacing of 14 and the view at item 10, a press at y = 45 gives 45 / 14 = 3.2, so
		// row 3 and item 13. A press below the last item fails the range test and does nothing.
		int32 index = (int32) std::trunc(position.y / itemSpacing) + topItem;
		if ((index >= 0) && (index < itemCount))
		{
			if (index != selectionIndex)
			{
				// Set directly, since SetSelection would scroll if the press fell below the last
				// whole row. The trigger that follows also fires for an item that was already
				// selected.
				selectionIndex = index;
				SetBuildFlag();
			}

			TriggerElement();
		}
	}
	else if ((eventType == kEventMouseWheel) && (itemCount > rowCount))
	{
		// For a wheel event position.y is the amount turned, not a place. From item 5 an amount of
		// 3 moves the top to 2; an amount below one truncates to no movement.
		int32 top = MinInt(MaxInt(topItem - (int32) std::trunc(position.y), 0), itemCount - rowCount);
		if (top != topItem)
		{
			ScrollTo(top);
		}
	}
}

// Only the two arrow keys report the key as handled. Home, End and the page keys act on the list
// and still return false.
bool ListBoxElement::HandleKeyboardEvent(EventType eventType, int32 key, uint32)
{
	if (eventType != kEventKeyDown)
	{
		return (false);
	}

	switch (key)
	{
		case kKeyCodeHome:
			// Scrolls separately because SelectAndTrigger does nothing if the first item is
			// already selected, even when it is out of view. End does the same for the last item.
			ScrollTo(0);
			if (itemCount >= 1)
			{
				SelectAndTrigger(0);
			}

			return (false);

		case kKeyCodeEnd:
			if (itemCount > rowCount)
			{
				ScrollTo(itemCount - rowCount);
			}

			if (itemCount >= 1)
			{
				SelectAndTrigger(itemCount - 1);
			}

			return (false);

		case kKeyCodePageUp:
			if (itemCount > rowCount)
			{
				// The page keys move the view and leave the selection where it is. With 10 rows
				// and the view at 12, Page Up goes to 3, keeping one row in common.
				ScrollTo(MinInt(MaxInt(topItem - (rowCount - 1), 0), itemCount - rowCount));
			}

			return (false);

		case kKeyCodePageDown:
			if (itemCount > rowCount)
			{
				ScrollTo(MinInt(topItem + rowCount - 1, itemCount - rowCount));
			}

			return (false);

		case kKeyCodeUpArrow:
			// With nothing selected, Up begins at the last item and Down at the first. At either
			// end the selection stays put rather than wrapping round.
			SetSelection((selectionIndex < 0) ? itemCount - 1 : MaxInt(selectionIndex - 1, 0));
			TriggerElement();
			return (true);

		case kKeyCodeDownArrow:
			SetSelection((selectionIndex < 0) ? 0 : MinInt(selectionIndex + 1, itemCount - 1));
			TriggerElement();
			return (true);
	}

	return (false);
}

void ListBoxElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	SetBox(&listPosition[8], 0.0F, 0.0F, w - 16.0F, h);

	Renderable *renderable = GetRenderable();
	int32 triangleCount = 2;
	// Starts past the ring with the background's two triangles. Focus moves the start back and
	// adds eight, and a selected row in view adds two at the end.
	const uint16 *index = &kListBoxIndex[kListBoxRingTriangles * 3];

	// The focus ring's corners are set even while it is not drawn, so the array never holds stale or
	// unset positions.
	listPosition[0].Set(-5.0F, -5.0F, 0.0F);
	listPosition[1].Set(-5.0F, h + 5.0F, 0.0F);
	listPosition[2].Set(-3.0F, h + 3.0F, 0.0F);
	listPosition[3].Set(-3.0F, -3.0F, 0.0F);
	listPosition[4].Set(w + 5.0F, h + 5.0F, 0.0F);
	listPosition[5].Set(w + 5.0F, -5.0F, 0.0F);
	listPosition[6].Set(w + 3.0F, h + 3.0F, 0.0F);
	listPosition[7].Set(w + 3.0F, -3.0F, 0.0F);
	// The bar stays an empty box unless the row loop below meets the selected item.
	SetBox(&listPosition[12], 0.0F, 0.0F, 0.0F, 0.0F);
	if ((GetElementState() & (kElementFocus | 0x0100)) == kElementFocus)
	{
		index = kListBoxIndex;
		triangleCount += kListBoxRingTriangles;
	}

	if (scrollBar)
	{
		// The largest scroll value is the number of items that do not fit: 100 items in 10 rows
		// give 90, and a list that fits gives 0.
		scrollBar->SetMaxValue(MaxInt(itemCount - rowCount, 0));
		scrollBar->Build();
	}

	ListBoxItem *item = itemList.First();
	// Walks up to the first visible item, taking icons that have scrolled out above off the tree.
	// Without this they would stay drawn at their old rows; the last loop does the same below the
	// view.
	for (int32 a = 0; (a < topItem) && (item); a++, item = item->Next())
	{
		if ((item->iconImage) && (item->iconImage->GetSuperNode() == this))
		{
			item->iconImage->Detach();
		}
	}

	for (int32 row = 0; row < rowCount; row++)
	{
		TextElement *text = rowText[row];
		if (item)
		{
			text->SetText(item->GetText());
			text->SetElementSize(w - 16.0F, 0.0F);
			text->SetTextRenderOffset(Vector3D(textOffsetX, 0.0F, 0.0F));

			ImageElement *icon = item->iconImage;
			if (icon)
			{
				icon->SetElementPosition(Point3D(iconOffsetX + 2.0F, (float) row * itemSpacing + iconOffsetY, 0.0F));
				AppendSubnode(icon);
				icon->Invalidate();
			}

			if (topItem + row == selectionIndex)
			{
				float y = (float) row * itemSpacing;
				SetBox(&listPosition[12], 0.0F, y, w - 16.0F, y + itemSpacing);
				triangleCount += 2;
			}

			item = item->Next();
		}
		else
		{
			// A row past the end of the list would otherwise keep the text from an earlier Build.
			text->SetText(nullptr);
		}

		text->Build();
	}

	for (; item; item = item->Next())
	{
		if ((item->iconImage) && (item->iconImage->GetSuperNode() == this))
		{
			item->iconImage->Detach();
		}
	}

	renderable->SetIndexArray(index);
	SetTriangleCount(renderable, triangleCount);
	RenderableElement::Build();
}

PaneBoxItem::PaneBoxItem(const char *title) :
		TextElement(kElementPaneItem, title, nullptr),
		paneLink(this),
		tabRenderable(kRenderIndexedTriangles, 0)
{
	paneBox = nullptr;
	PrepareRenderable(&tabRenderable, this, nullptr, false);
	tabRenderable.SetVertexArray(kArrayPosition, tabPosition, 3);
	tabRenderable.SetVertexArray(kArrayColor, tabColor, 4);
	tabRenderable.SetIndexArray(kTabIndex);
	tabRenderable.SetVertexCount(24);
	// Without the selection fill; UpdateTabs raises the count to 16 for the selected tab.
	SetTriangleCount(&tabRenderable, 14);
}

PaneBoxItem::~PaneBoxItem()
{
	if (paneBox)
	{
		paneBox->RemovePaneItem(this);
	}
}

void PaneBoxItem::Detach(void)
{
	// RemovePaneItem only takes the tab off the pane box's list. Leaving the element tree is left
	// to the base class call after it.
	if (paneBox)
	{
		paneBox->RemovePaneItem(this);
	}

	TextElement::Detach();
}

void PaneBoxItem::Render(List<Renderable> *renderList)
{
	// The frame and fill go into the list ahead of the text, which belongs on top of them.
	renderList->Append(&tabRenderable);
	TextElement::Render(renderList);
}

void PaneBoxItem::Build(void)
{
	TextElement::Build();

	float tw = GetFormattedTextWidth();
	float f = (GetFont()) ? GetFont()->GetGlyphHeight() : 0.0F;
	// The points run around the text, tw wide and f high: 8 for a black border open at the bottom,
	// 6 for the light left and top bevel, 6 for the dark right and bottom bevel, and 4 for the
	// fill. The color ranges below follow the same split.
	const float corner[48] =
	{
		-7.0F, f + 2.0F, -6.0F, f + 2.0F, -7.0F, -3.0F, -6.0F, -2.0F, tw + 7.0F, -3.0F, tw + 6.0F, -2.0F, tw + 7.0F, f + 2.0F, tw + 6.0F, f + 2.0F,
		-6.0F, f + 1.0F, -5.0F, f, -6.0F, -2.0F, -5.0F, -1.0F, tw + 6.0F, -2.0F, tw + 5.0F, -1.0F,
		tw + 6.0F, -2.0F, tw + 5.0F, -1.0F, tw + 6.0F, f + 1.0F, tw + 5.0F, f, -6.0F, f + 1.0F, -5.0F, f,
		-6.0F, -2.0F, -6.0F, f + 1.0F, tw + 6.0F, f + 1.0F, tw + 6.0F, -2.0F
	};

	SetPoints(tabPosition, corner, 24);

	const ColorRGBA& hilite = InterfaceMgr::GetColor(kInterfaceColorHilite);
	SetColors(&tabColor[0], 8, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	SetColors(&tabColor[8], 6, GetBevelColor(true));
	SetColors(&tabColor[14], 6, GetBevelColor(false));
	SetColors(&tabColor[20], 4, ColorRGBA(hilite.red * 0.5F, hilite.green * 0.5F, hilite.blue * 0.5F, hilite.alpha * 0.5F));
}

PaneBoxElement::PaneBoxElement(float width, float height, Font *font) : RenderableElement(kElementPaneBox, kRenderIndexedTriangles, width, height)
{
	totalTabWidth = 0.0F;
	selectedStart = 0.0F;
	selectedEnd = 0.0F;
	paneFont = font;
	if (font)
	{
		font->AddReference();
	}

	tabCount = 0;
	selectionIndex = -1;

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, false);
	renderable->SetVertexArray(kArrayPosition, panePosition, 3);
	renderable->SetVertexArray(kArrayColor, paneColor, 4);
	renderable->SetIndexArray(kPaneIndex);
	renderable->SetVertexCount(54);
	SetTriangleCount(renderable, 36);
}

PaneBoxElement::~PaneBoxElement()
{
	// The tabs are subelements; they leave the list as they go.
	for (PaneBoxLink *link = tabList.First(); link; link = link->Next())
	{
		// The tabs are destroyed later as subnodes. With paneBox cleared, their destructors do not
		// call RemovePaneItem on a pane box that is already gone.
		link->GetItem()->paneBox = nullptr;
	}

	tabList.RemoveAll();
	if (paneFont)
	{
		paneFont->Release();
	}
}

float PaneBoxElement::GetTabRowHeight(void) const
{
	return (((paneFont) ? paneFont->GetGlyphHeight() : 0.0F) + 2.0F);
}

void PaneBoxElement::AddPaneItem(PaneBoxItem *tab)
{
	tabList.Append(&tab->paneLink);
	tabCount++;
	tab->paneBox = this;
	// Tabs take the pane box's font, since UpdateTabs and the mouse code measure their titles with
	// it.
	tab->SetFont(paneFont);
	AppendSubnode(tab);
	UpdateTabs();
}

void PaneBoxElement::RemovePaneItem(PaneBoxItem *tab)
{
	if (tab->paneBox != this)
	{
		return;
	}

	int32 index = 0;
	for (const PaneBoxLink *link = tabList.First(); (link) && (link->GetItem() != tab); link = link->Next())
	{
		index++;
	}

	if (selectionIndex == index)
	{
		selectionIndex = -1;
	}
	else if (selectionIndex > index)
	{
		selectionIndex--;
	}

	tabCount--;
	tabList.Remove(&tab->paneLink);
	tab->paneBox = nullptr;
	// The tab is still a subnode after this; PaneBoxItem::Detach is what also takes it out of the
	// tree.
	UpdateTabs();
}

void PaneBoxElement::SetSelection(int32 index)
{
	index = MinInt(index, tabCount - 1);
	if (index != selectionIndex)
	{
		selectionIndex = index;
		UpdateTabs();
	}
}

void PaneBoxElement::UpdateTabs(void)
{
	float x = 0.0F;
	float top = -GetTabRowHeight();
	selectedStart = 0.0F;
	selectedEnd = 0.0F;

	int32 index = 0;
	for (const PaneBoxLink *link = tabList.First(); link; link = link->Next(), index++)
	{
		PaneBoxItem *tab = link->GetItem();
		// A hidden tab takes no room but still uses up an index, so the selection is a position in
		// the whole list.
		if (tab->GetElementState() & kElementHidden)
		{
			continue;
		}

		tab->SetElementPosition(Point3D(x + 6.0F, top, 0.0F));
		tab->Invalidate();
		tab->SetBuildFlag();

		// A border reaches 7 units beyond the text on both sides, and tabs advance by text plus
		// 13, so neighbors share one border line. For a text of 40 the next tab starts 53 further
		// on. HandleMouseEvent must use the same sum.
		float width = ((paneFont) ? paneFont->GetTextWidth(tab->GetText()) : 0.0F) + 13.0F;
		bool selected = (index == selectionIndex);
		SetTriangleCount(&tab->tabRenderable, (selected) ? 16 : 14);
		if (selected)
		{
			selectedStart = x;
			selectedEnd = x + width;
		}

		x += width;
	}

	totalTabWidth = x;
	Invalidate();
	SetBuildFlag();
}

bool PaneBoxElement::CalculatePickBox(Box2D *box) const
{
	// Covers just the tab row, which lies above the element at negative y. The page below it is
	// not part of the pick box.
	box->Set(0.0F, -GetTabRowHeight(), totalTabWidth, 0.0F);
	return (true);
}

Type PaneBoxElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void PaneBoxElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (eventType != kEventMouseLeftDown)
	{
		return;
	}

	float x = 0.0F;
	int32 index = 0;
	for (const PaneBoxLink *link = tabList.First(); link; link = link->Next(), index++)
	{
		const PaneBoxItem *tab = link->GetItem();
		if (tab->GetElementState() & kElementHidden)
		{
			continue;
		}

		float width = ((paneFont) ? paneFont->GetTextWidth(tab->GetText()) : 0.0F) + 13.0F;
		// The first tab that ends beyond the pointer is the one hit. With widths 50 and 60, x = 70
		// passes the first and lands in the second, which ends at 110. Beyond the last tab nothing
		// is selected or triggered.
		if (x + width > position.x)
		{
			SetSelection(index);
			TriggerElement();
			return;
		}

		x += width;
	}
}

void PaneBoxElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	float s = selectedStart;
	float e = selectedEnd;
	float t = totalTabWidth;
	float y = -GetTabRowHeight();

	// The inner border and bevel break off between s and e, so the selected tab opens into the
	// page; with none selected both are 0 and the gap closes. The last 20 points are the outer
	// frame, which steps down at t, where the tabs end.
	const float corner[108] =
	{
		s, -1.0F, s, 0.0F, -1.0F, -1.0F, 0.0F, 0.0F, -1.0F, h + 1.0F, 0.0F, h, w + 1.0F, h + 1.0F, w, h, w + 1.0F, -1.0F, w, 0.0F, e, -1.0F, e, 0.0F,
		s, -1.0F, s + 1.0F, -2.0F, s, 0.0F, s + 1.0F, 1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, h, 1.0F, h - 1.0F,
		0.0F, h, 1.0F, h - 1.0F, w, h, w - 1.0F, h - 1.0F, w, 0.0F, w - 1.0F, 1.0F,
		w, 0.0F, w - 1.0F, 1.0F, e - 1.0F, 0.0F, e - 2.0F, 1.0F,
		e - 1.0F, 0.0F, e - 2.0F, 1.0F, e - 1.0F, -1.0F, e - 2.0F, -2.0F,
		t + 1.0F, y - 4.0F, t, y - 3.0F, -2.0F, y - 4.0F, -1.0F, y - 3.0F, -2.0F, h + 2.0F, -1.0F, h + 1.0F,
		-2.0F, h + 2.0F, -1.0F, h + 1.0F, w + 2.0F, h + 2.0F, w + 1.0F, h + 1.0F, w + 2.0F, -2.0F, w + 1.0F, -1.0F,
		w + 2.0F, -2.0F, w + 1.0F, -1.0F, t + 1.0F, -2.0F, t, -1.0F,
		t + 1.0F, -2.0F, t, -1.0F, t + 1.0F, y - 4.0F, t, y - 3.0F
	};

	SetPoints(panePosition, corner, 54);

	ColorRGBA light = GetBevelColor(true);
	ColorRGBA dark = GetBevelColor(false);
	SetColors(&paneColor[0], 12, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	SetColors(&paneColor[12], 8, light);
	SetColors(&paneColor[20], 6, dark);
	SetColors(&paneColor[26], 4, light);
	SetColors(&paneColor[30], 4, dark);
	// The outer frame has its shades the other way round from the inner bevel: dark at the left
	// and top, light at the right and bottom.
	SetColors(&paneColor[34], 6, dark);
	SetColors(&paneColor[40], 6, light);
	SetColors(&paneColor[46], 4, dark);
	SetColors(&paneColor[50], 4, light);

	RenderableElement::Build();
}
