/*
 * Builds menus and the two controls that open them, a popup field and a menu bar with pulldown
 * titles. A Menu holds the items, while a MenuElement is the short-lived window that shows them,
 * made on opening and usually deleted by its own mouse handling. The opener hands it a completion
 * procedure, which reads the highlighted item before the window goes. Since the window keeps only
 * a pointer to the Menu, the items must outlive it, and the openers close an active menu of theirs
 * when they are destroyed.
 */
#include "interface/Menus.h"
#include "interface/Font.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"
#include "interface/Widgets.h"
#include "core/HeapRequests.h"
#include "core/TimeMgr.h"

#include <cmath>

using namespace Kz;
using namespace Kz::InterfaceGeometry;

namespace
{
	// A menu is armed this long after it opened, or at once by a press inside it.
	constexpr int32 kMenuArmTime = 250;

	// A popup opens with its selected item over itself, whatever the item height.
	constexpr float kPopupItemOffset = 13.0F;

	// The check mark of a marked item.
	const char kCheckMark[2] = {char(0x95), 0};

	// A menu that lacks the text of an item would let the player choose what he cannot read: it is not opened.
	bool KeepWholeMenu(MenuElement *menu, uint64 failedBefore)
	{
		// The caller reads the thread's count of failed requests before it builds the menu. Any
		// rise since then means that some part of it may be lacking, so the menu is deleted even
		// though the object itself exists. A null menu ends up in the same place.
		if ((menu) && (GetThreadFailedRequestCount() == failedBefore))
		{
			return (true);
		}

		delete menu;
		return (false);
	}

	TextElement *NewMenuText(const char *text, Font *font, float x, float y, TextAlignment alignment)
	{
		TextElement *element = new TextElement(text, font);
		if (!element)
		{
			// The constructor passes over a missing text. KeepWholeMenu notices it afterwards by
			// the failed request count.
			return (nullptr);
		}

		element->SetTextAlignment(alignment);
		element->SetTextColor(InterfaceMgr::GetColor(kInterfaceColorMenuTitle));
		element->SetElementPosition(Point3D(x, y, 0.0F));
		return (element);
	}
}

MenuItem::MenuItem(const char *text, MenuItemProc *proc, void *cookie) : itemText(text)
{
	itemProc = proc;
	itemCookie = cookie;
	itemFlags = 0;
	shortcutKey = 0;
}

// The buffer must have room for kMaxMenuItemTextLength characters and the terminator, as the
// arrays in MenuElement's constructor do. It is left untouched if the item has no shortcut.
bool MenuItem::GetShortcutText(char *text) const
{
	if (shortcutKey == 0)
	{
		return (false);
	}

	String<kMaxMenuItemTextLength> label(InterfaceMgr::GetMenuKeyLabelText((itemFlags & kMenuItemShiftShortcut) ? kMenuKeyLabelCommandShift : kMenuKeyLabelCommand));
	// Codes above 32 are added as the character itself, so the code of 'S' gives the command label
	// followed by S. Arrow keys have a label of their own, and other codes show the command label
	// alone.
	if (shortcutKey > 32)
	{
		label += char(shortcutKey);
	}
	else if ((shortcutKey >= kKeyCodeLeftArrow) && (shortcutKey <= kKeyCodeDownArrow))
	{
		// Depends on the arrow labels standing in the same order as the arrow key codes.
		label += InterfaceMgr::GetMenuKeyLabelText(kMenuKeyLabelLeft + shortcutKey - kKeyCodeLeftArrow);
	}

	Text::CopyText(label, text, kMaxMenuItemTextLength);
	return (true);
}

Menu::~Menu()
{
	List<MenuItem>::Purge();
}

void Menu::PurgeMenu(void)
{
	List<MenuItem>::Purge();
}

// Goes through the items twice: first to find the widest one, then to place the texts, because
// shortcuts are aligned to the right edge and need the final width. The width passed in is a
// minimum. The menu is kept by pointer and read again on mouse events.
MenuElement::MenuElement(float width, float height, Font *font, int32 initial, const Menu *menu, MenuStyle style) : RenderableElement(kElementMenu, kRenderQuads)
{
	elementMenu = menu;
	menuStyle = style;
	itemCount = menu->GetElementCount();
	menuFont = font;
	if (font)
	{
		font->AddReference();
	}

	itemHeight = height;
	timeOpen = 0;
	initialItem = -1;
	highlightItem = -1;

	float margin = (style == kMenuStyleMenuBar) ? 10.0F : 0.0F;
	float menuWidth = width;
	for (const MenuItem *item = menu->First(); item; item = item->Next())
	{
		if ((item->Separator()) || (!font))
		{
			continue;
		}

		float itemWidth = font->GetTextWidth(item->GetText());
		char shortcut[kMaxMenuItemTextLength + 1];
		if (item->GetShortcutText(shortcut))
		{
			// The 24 units are the least gap between an item's text and its shortcut.
			itemWidth += font->GetTextWidth(shortcut) + 24.0F;
		}

		// In a menu bar menu, a text of 80 with a shortcut of 30 takes 80 + 30 + 24 = 134, and
		// with two margins of 10 and 8 more the menu is at least 162 wide.
		menuWidth = Fmax(menuWidth, margin * 2.0F + itemWidth + 8.0F);
	}

	// The 4 extra units are a border of 2 above the first item and 2 below the last, which is why
	// the body runs from -2 to height - 2.
	float menuHeight = (float) itemCount * height + 4.0F;
	SetElementSize(menuWidth, menuHeight);

	int32 index = 0;
	// Separators use up a row like other items, so a row number is also an index into the menu.
	// FindItem and the highlight rely on that.
	for (const MenuItem *item = menu->First(); item; item = item->Next(), index++)
	{
		float y = (float) index * height;
		if (item->Separator())
		{
			QuadElement *line = new QuadElement(menuWidth, 1.0F, ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F));
			if (line)
			{
				// The line spans the body from its left edge at -4 and runs through the middle of
				// the row: a height of 15 puts it 7 units down.
				line->SetElementPosition(Point3D(-4.0F, y + std::floor(height * 0.5F), 0.0F));
				AppendSubnode(line);
			}

			continue;
		}

		// Up to three texts for a row: title, shortcut and check mark. An entry stays null if the
		// item has no such part or its text could not be made.
		TextElement *texts[3] = {NewMenuText(item->GetText(), font, margin, y, kTextAlignLeft), nullptr, nullptr};

		char shortcut[kMaxMenuItemTextLength + 1];
		if (item->GetShortcutText(shortcut))
		{
			texts[1] = NewMenuText(shortcut, font, menuWidth - margin - 8.0F, y, kTextAlignRight);
		}

		if ((style == kMenuStyleMenuBar) && (item->GetMenuItemFlags() & kMenuItemMarked))
		{
			texts[2] = NewMenuText(kCheckMark, font, margin - 2.0F, y, kTextAlignRight);
		}

		for (TextElement *text : texts)
		{
			if (text)
			{
				if (item->GetMenuItemFlags() & kMenuItemDisabled)
				{
					// Replaces the color that NewMenuText gave, for the shortcut and the check
					// mark as well as the title.
					text->SetTextColor(ColorRGBA(0.0F, 0.0F, 0.0F, 0.5F));
				}

				AppendSubnode(text);
			}
		}
	}

	// Four border boxes use vertices 0 to 15, the body 16 to 19 and the highlight 20 to 23. The
	// highlight comes last so that Build can drop it by lowering the vertex count.
	SetColors(&menuColor[0], 16, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	SetColors(&menuColor[16], 4, ColorRGBA(0.75F, 0.75F, 0.75F, 0.96875F));
	const ColorRGBA& hilite = InterfaceMgr::GetColor(kInterfaceColorHilite);
	SetColors(&menuColor[20], 4, ColorRGBA(hilite.red * 0.5F, hilite.green * 0.5F, hilite.blue * 0.5F, hilite.alpha * 0.5F));

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, false);
	renderable->SetVertexArray(kArrayPosition, menuPosition, 3);
	renderable->SetVertexArray(kArrayColor, menuColor, 4);

	// An index outside the menu, such as the -1 of an opener with nothing selected, leaves the
	// menu without a highlight. initialItem marks the item the menu opened on, which a mere
	// release must not choose.
	if ((initial >= 0) && (initial < itemCount))
	{
		initialItem = initial;
		highlightItem = initial;
	}
}

MenuElement::~MenuElement()
{
	if (TheInterfaceMgr)
	{
		// The interface manager is told of the deletion here because a menu can be deleted in
		// several ways, among them by itself.
		TheInterfaceMgr->RemoveMenu(this);
	}

	if (menuFont)
	{
		menuFont->Release();
	}
}

const MenuItem *MenuElement::GetItem(int32 index) const
{
	return ((*elementMenu)[index]);
}

MenuItem *MenuElement::GetHighlightedMenuItem(void) const
{
	return ((highlightItem >= 0) ? (*elementMenu)[highlightItem] : nullptr);
}

// Gives the index of the item at a point, or -1 for a point outside the rows, a separator or a
// disabled item. These can therefore be neither highlighted nor chosen.
int32 MenuElement::FindItem(const Point3D& position) const
{
	float w = GetElementWidth();
	if ((itemCount <= 0) || (itemHeight <= 0.0F) || (position.x < -4.0F) || (position.x > w - 4.0F) || (position.y < 1.0F) || (position.y > (float) itemCount * itemHeight))
	{
		return (-1);
	}

	// With a height of 16, y = 33 gives (33 - 1) / 16 = 2, the third item. The minimum keeps the
	// result inside the menu at the lower edge.
	int32 index = MinInt((int32) std::trunc((position.y - 1.0F) / itemHeight), itemCount - 1);
	const MenuItem *item = GetItem(index);
	if ((!item) || (item->Separator()) || (item->GetMenuItemFlags() & kMenuItemDisabled))
	{
		return (-1);
	}

	return (index);
}

bool MenuElement::CalculatePickBox(Box2D *box) const
{
	// The same box that Build draws as the menu's body, without the border line around it.
	box->Set(-4.0F, -2.0F, GetElementWidth() - 4.0F, GetElementHeight() - 2.0F);
	return (true);
}

Type MenuElement::TestPickPoint(const Point3D&) const
{
	return (kPartMenu);
}

void MenuElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	int32 index = FindItem(position);
	if (index != highlightItem)
	{
		highlightItem = index;
		// Once the pointer has left the item the menu opened on, that item can be chosen like the
		// others when the pointer comes back to it.
		initialItem = -1;
		SetBuildFlag();
	}

	if (eventType == kEventMouseLeftDown)
	{
		// A press inside the menu is deliberate, so the release after it counts even if the menu
		// has just opened or the pointer is still on the first item.
		timeOpen = kMenuArmTime;
		initialItem = -1;
	}
	else if (eventType == kEventMouseLeftUp)
	{
		if (index < 0)
		{
			if (menuStyle != kMenuStyleMenuBar)
			{
				// A release off the items closes a plain menu, while a menu bar menu stays open.
				// No member may be touched after the deletion.
				delete this;
			}
		}
		else if ((timeOpen >= kMenuArmTime) && (index != initialItem))
		{
			// The completion procedure reads the highlighted item from this object, so it must run
			// before the deletion.
			CallCompletionProc();
			delete this;
		}
	}
}

// Adds up the time the menu has been open, which HandleMouseEvent compares with kMenuArmTime on a
// release.
void MenuElement::TrackTask(Type, const Point3D&)
{
	if (TheTimeMgr)
	{
		timeOpen += TheTimeMgr->GetSystemDeltaTime();
	}
}

void MenuElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	SetBox(&menuPosition[0], -5.0F, -3.0F, w - 3.0F, -2.0F);
	SetBox(&menuPosition[4], -5.0F, h - 2.0F, w - 3.0F, h - 1.0F);
	SetBox(&menuPosition[8], -5.0F, -2.0F, -4.0F, h - 2.0F);
	SetBox(&menuPosition[12], w - 4.0F, -2.0F, w - 3.0F, h - 2.0F);
	SetBox(&menuPosition[16], -4.0F, -2.0F, w - 4.0F, h - 2.0F);

	// The highlight's four vertices are drawn only if there is one. Item 2 at a height of 16 is
	// covered from y = 32 to 48.
	int32 vertexCount = 20;
	if (highlightItem >= 0)
	{
		float y = (float) highlightItem * itemHeight;
		SetBox(&menuPosition[20], -2.0F, y, w - 6.0F, y + itemHeight);
		vertexCount = 24;
	}

	GetRenderable()->SetVertexCount(vertexCount);
	RenderableElement::Build();
}

void PopupMenuElement::PopupMenu::PurgeMenu(void)
{
	Menu::PurgeMenu();
	// The value -2 matches no result of SetSelection for -1 or more, so the next call after a
	// purge sets the text again, even for index 0 or -1.
	popupElement->selection = -2;
	popupElement->SetText(nullptr);
	popupElement->SetBuildFlag();
}

PopupMenuElement::PopupMenuElement(float width, float height, float menuItemHeight, Font *font) :
		TextElement(kElementPopupMenu, nullptr, font),
		popupMenu(this),
		colorAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)),
		boxRenderable(kRenderQuads, 0)
{
	itemHeight = menuItemHeight;
	selection = -2;
	SetTextFlags(kTextLiteral | kTextClipped);
	SetElementSize(width, height);

	attributeList.Append(&colorAttribute);
	PrepareRenderable(&boxRenderable, this, &attributeList, true);
	boxRenderable.SetVertexArray(kArrayPosition, boxPosition, 3);
	boxRenderable.SetVertexArray(kArrayTexcoord0, boxTexcoord, 2);
}

PopupMenuElement::~PopupMenuElement()
{
	// An open menu of this field reads its items.
	if ((TheInterfaceMgr) && (TheInterfaceMgr->GetActiveMenu()) && (TheInterfaceMgr->GetActiveMenu()->GetMenu() == &popupMenu))
	{
		// The destructor's body runs before popupMenu is destroyed, so the items still exist while
		// the open menu is dismissed.
		TheInterfaceMgr->SetActiveMenu(nullptr);
	}
}

// Takes the chosen item's text as the field's own. An index past the end is lowered to the last
// item, and on an empty menu becomes -1, which clears the text. It does not trigger the element;
// MenuComplete does that for a choice made by the user.
void PopupMenuElement::SetSelection(int32 index)
{
	index = MinInt(index, popupMenu.GetElementCount() - 1);
	if (index != selection)
	{
		selection = index;
		const MenuItem *item = (index >= 0) ? popupMenu[index] : nullptr;
		SetText((item) ? item->GetText() : nullptr);
	}
}

void PopupMenuElement::MenuComplete(MenuElement *menu, void *cookie)
{
	PopupMenuElement *popup = static_cast<PopupMenuElement *>(cookie);
	int32 index = menu->GetHighlightItem();
	// Choosing the item that is already selected changes nothing and so does not trigger the
	// field.
	if ((index >= 0) && (index != popup->selection))
	{
		popup->SetSelection(index);
		popup->TriggerElement();
	}
}

bool PopupMenuElement::CalculatePickBox(Box2D *box) const
{
	box->Set(-4.0F, -2.0F, GetElementWidth() + 4.0F, GetElementHeight() + 2.0F);
	return (true);
}

Type PopupMenuElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void PopupMenuElement::HandleMouseEvent(EventType eventType, Type, const Point3D&)
{
	if ((eventType != kEventMouseLeftDown) || (!TheInterfaceMgr))
	{
		return;
	}

	// Must be read before the menu is made, or failures during its construction would already be
	// in the count.
	uint64 failed = GetThreadFailedRequestCount();
	// The menu is at least as wide as the field. A selection of -2 is raised to -1, which opens
	// the menu with no item highlighted.
	MenuElement *menu = new MenuElement(GetElementWidth(), itemHeight, GetFont(), MaxInt(selection, -1), &popupMenu, kMenuStylePlain);
	if (!KeepWholeMenu(menu, failed))
	{
		return;
	}

	menu->SetCompletionProc(&MenuComplete, this);

	Point3D position = GetWorldPosition();
	// With item 3 selected the menu starts 3 * 13 = 39 units higher; with item 0 or none selected
	// it starts at the field itself.
	position.y -= kPopupItemOffset * (float) MaxInt(selection, 0);
	menu->SetElementPosition(position);
	TheInterfaceMgr->SetActiveMenu(menu, true);
}

void PopupMenuElement::Render(List<Renderable> *renderList)
{
	if (!(GetElementState() & kElementAlternate))
	{
		renderList->Append(&boxRenderable);
	}

	TextElement::Render(renderList);
}

void PopupMenuElement::Build(void)
{
	TextElement::Build();

	float w = GetElementWidth();
	float h = GetElementHeight();
	// The box is 8 higher than the element, and each end piece is half that height wide. For a
	// height of 16 the box is 24 high with ends of 12.
	float d = h + 8.0F;
	// The middle piece takes texture in proportion to its width, at 0.125 for each d, so it keeps
	// the scale of the ends. At d = 24 a middle of 48 takes 0.25. The limit of 0.375 stops it at
	// 0.4375, where the right end's texture begins; a wider box stretches the middle.
	float m = Fmin((w + 12.0F - d) / d * 0.125F, 0.375F);
	SetQuad(&boxPosition[0], -6.0F, -3.0F, d * 0.5F - 6.0F, h + 5.0F);
	SetQuad(&boxPosition[4], d * 0.5F - 6.0F, -3.0F, w + 6.0F - d * 0.5F, h + 5.0F);
	SetQuad(&boxPosition[8], w + 6.0F - d * 0.5F, -3.0F, w + 6.0F, h + 5.0F);
	SetQuadTexcoords(&boxTexcoord[0], 0.0F, 0.0625F, 0.125F, 0.25F);
	SetQuadTexcoords(&boxTexcoord[4], 0.0625F, 0.0625F + m, 0.125F, 0.25F);
	SetQuadTexcoords(&boxTexcoord[8], 0.4375F, 0.5F, 0.125F, 0.25F);
	boxRenderable.SetVertexCount(12);

	colorAttribute.SetAttributeColor(ColorRGBA(1.0F, 1.0F, 1.0F, (GetElementState() & kElementDisabled) ? 0.5F : 1.0F));
}

PulldownMenuElement::PulldownMenuElement(const char *title, Font *titleFont, float menuItemHeight, Font *font) :
		TextElement(kElementPulldownMenu, title, titleFont),
		pulldownLink(this)
{
	itemHeight = menuItemHeight;
	menuFont = font;
	if (font)
	{
		font->AddReference();
	}

	SetTextColor(InterfaceMgr::GetColor(kInterfaceColorMenuTitle));
}

PulldownMenuElement::~PulldownMenuElement()
{
	// An open menu of this pulldown reads its items.
	if ((TheInterfaceMgr) && (TheInterfaceMgr->GetActiveMenu()) && (TheInterfaceMgr->GetActiveMenu()->GetMenu() == &pulldownMenu))
	{
		TheInterfaceMgr->SetActiveMenu(nullptr);
	}

	if (menuFont)
	{
		menuFont->Release();
	}
}

void PulldownMenuElement::SetMenuFont(Font *font)
{
	// The new font is referenced before the old one is released, so setting the same font again
	// cannot drop its last reference in between.
	if (font)
	{
		font->AddReference();
	}

	if (menuFont)
	{
		menuFont->Release();
	}

	menuFont = font;
}

MenuBarElement::MenuBarElement(float width, float height, float spacing) :
		RenderableElement(kElementMenuBar, kRenderQuads, width, height),
		textureAttribute("Kz/gui1"),
		hiliteRenderable(kRenderQuads, 0)
{
	titleSpacing = spacing;
	pressedFlag = false;

	attributeList.Append(&textureAttribute);
	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, &attributeList, false);
	renderable->SetVertexArray(kArrayPosition, barPosition, 3);
	renderable->SetVertexArray(kArrayTexcoord0, barTexcoord, 2);

	const ColorRGBA& hilite = InterfaceMgr::GetColor(kInterfaceColorHilite);
	SetColors(hiliteColor, 4, ColorRGBA(hilite.red * 0.5F, hilite.green * 0.5F, hilite.blue * 0.5F, hilite.alpha * 0.5F));
	PrepareRenderable(&hiliteRenderable, this, nullptr, false);
	hiliteRenderable.SetVertexArray(kArrayPosition, hilitePosition, 3);
	hiliteRenderable.SetVertexArray(kArrayColor, hiliteColor, 4);
	hiliteRenderable.SetVertexCount(4);
	// Empty until HandleMouseEvent finds a title under the pointer and gives the box that title's
	// span.
	SetBox(hilitePosition, 0.0F, 0.0F, 0.0F, height);
}

MenuBarElement::~MenuBarElement()
{
	delete GetOpenMenu();
}

void MenuBarElement::AppendMenu(PulldownMenuElement *menu)
{
	pulldownList.Append(menu->GetPulldownLink());
	AppendSubnode(menu);
	SetBuildFlag();
}

void MenuBarElement::PrependMenu(PulldownMenuElement *menu)
{
	pulldownList.Prepend(menu->GetPulldownLink());
	// The place among the subnodes does not matter for the layout: Build and HandleMouseEvent walk
	// pulldownList, so that list alone sets the order from left to right.
	AppendSubnode(menu);
	SetBuildFlag();
}

void MenuBarElement::InsertMenuBefore(PulldownMenuElement *menu, PulldownMenuElement *before)
{
	pulldownList.InsertBefore(menu->GetPulldownLink(), before->GetPulldownLink());
	AppendSubnode(menu);
	SetBuildFlag();
}

void MenuBarElement::InsertMenuAfter(PulldownMenuElement *menu, PulldownMenuElement *after)
{
	pulldownList.InsertAfter(menu->GetPulldownLink(), after->GetPulldownLink());
	AppendSubnode(menu);
	SetBuildFlag();
}

void MenuBarElement::RemoveMenu(PulldownMenuElement *menu)
{
	// Takes the title off both the list and the tree but does not delete it.
	pulldownList.Remove(menu->GetPulldownLink());
	RemoveSubnode(menu);
	SetBuildFlag();
}

void MenuBarElement::MenuComplete(MenuElement *menu, void *)
{
	MenuItem *item = menu->GetHighlightedMenuItem();
	if (item)
	{
		item->CallItemProc();
	}
}

Type MenuBarElement::TestPickPoint(const Point3D&) const
{
	return (kPartMenu);
}

void MenuBarElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (eventType == kEventMouseLeftUp)
	{
		pressedFlag = false;
		return;
	}

	float height = GetElementHeight();
	// Moves count as well as presses, so sliding along the bar changes the open menu. Events at or
	// below the bar's lower edge are ignored.
	if (((eventType != kEventMouseLeftDown) && (eventType != kEventMouseMove)) || (position.y >= height))
	{
		return;
	}

	float start = 0.0F;
	PulldownMenuElement *pulldown = nullptr;
	for (const PulldownLink *link = pulldownList.First(); link; link = link->Next())
	{
		// A title owns its text width plus one spacing. With a spacing of 20 and texts of 40 and
		// 50 the spans are 0 to 60 and 60 to 130, so x = 75 finds the second. Build must lay the
		// titles out by the same sum.
		float end = start + link->GetMenu()->GetFormattedTextWidth() + titleSpacing;
		if (end > position.x)
		{
			pulldown = link->GetMenu();
			SetBox(hilitePosition, start, 0.0F, end, height);
			break;
		}

		start = end;
	}

	if (eventType == kEventMouseLeftDown)
	{
		pressedFlag = true;
	}

	if (!pulldown)
	{
		return;
	}

	MenuElement *open = GetOpenMenu();
	// Without this test each move over the title would delete its open menu and build it anew.
	if ((open) && (open->GetMenu() == pulldown->GetMenu()))
	{
		return;
	}

	// The former menu goes before the new one is built, so if that one cannot be made whole, no
	// menu of the bar is left open.
	delete open;
	if (!TheInterfaceMgr)
	{
		return;
	}

	uint64 failed = GetThreadFailedRequestCount();
	MenuElement *menu = new MenuElement(0.0F, pulldown->GetItemHeight(), pulldown->GetMenuFont(), -1, pulldown->GetMenu(), kMenuStyleMenuBar);
	if (!KeepWholeMenu(menu, failed))
	{
		return;
	}

	menu->SetCompletionProc(&MenuComplete, this);
	menu->SetElementPosition(Point3D(start + GetWorldPosition().x + titleSpacing * 0.5F - 1.0F, height + 3.0F, 0.0F));
	openMenuLink.SetTarget(menu);
	AppendSubnode(menu);
	TheInterfaceMgr->SetActiveMenu(menu, pressedFlag);
}

void MenuBarElement::Render(List<Renderable> *renderList)
{
	RenderableElement::Render(renderList);
	// The highlight shows only while a menu is open, although its box keeps the span of the last
	// title found.
	if (GetOpenMenu())
	{
		renderList->Append(&hiliteRenderable);
	}
}

void MenuBarElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	SetQuad(barPosition, 0.0F, 0.0F, w, h + 1.0F);
	SetQuadTexcoords(barTexcoord, 0.0F, 1.0F, 0.0F, (h + 1.0F) / 512.0F);
	GetRenderable()->SetVertexCount(4);

	// Half a spacing before the first title centers the text in the span that HandleMouseEvent
	// gives it.
	float x = titleSpacing * 0.5F;
	for (const PulldownLink *link = pulldownList.First(); link; link = link->Next())
	{
		PulldownMenuElement *title = link->GetMenu();
		const Font *font = title->GetFont();
		// Centers the title vertically and rounds down to a whole unit: a bar of 24 and glyphs of
		// 15 give floor(4.5) = 4. Without a font the title stands at the top.
		float y = (font) ? std::floor((h - font->GetGlyphHeight()) * 0.5F) : 0.0F;
		title->SetElementPosition(Point3D(x, y, 0.0F));
		title->Invalidate();
		x += title->GetFormattedTextWidth() + titleSpacing;
	}

	RenderableElement::Build();
}
