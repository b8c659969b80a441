/*
 * Routes mouse, keyboard and display events to the open menu, the menu bar and the windows, and
 * runs the tool tips. A press is resolved by a hit test and usually makes the element found the
 * tracking element, which then receives the moves and the release wherever the pointer is. An open
 * menu comes before the menu bar, and the bar before the windows. Hit tests and local points rest
 * on current transforms, so UpdateMouseTargets has to run before them. Handlers may delete
 * elements or change the tracking, which is why pointers are read again after calls and tracking
 * is set before them.
 */
#include "interface/InterfaceMgr.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/Menus.h"
#include "interface/Widgets.h"
#include "core/TimeMgr.h"

using namespace Kz;

namespace
{
	int32 GetEventTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetSystemTime() : 0);
	}

	Point3D GetLocalPoint(const Element *element, const Point& position)
	{
		return (element->GetInverseWorldTransform() * Point3D((float) position.x, (float) position.y, 0.0F));
	}

	bool PressEvent(EventType eventType)
	{
		return ((eventType == kEventMouseLeftDown) || (eventType == kEventMouseRightDown) || (eventType == kEventMouseMiddleDown));
	}

	bool ReleaseEvent(EventType eventType)
	{
		return ((eventType == kEventMouseLeftUp) || (eventType == kEventMouseRightUp) || (eventType == kEventMouseMiddleUp));
	}
}

// A depth-first search from front to back. The pick box is tested with the untransformed point,
// the element's own test with the point in its local space. A miss returns null and leaves part
// untouched.
Element *InterfaceMgr::FindElement(Element *root, const Point3D& point, uint32 stateMask, Type *part)
{
	const Box2D *box = root->GetPickBox();
	if ((!box) || (!box->Contains(point.x, point.y)))
	{
		return (nullptr);
	}

	// A disabled or hidden element takes its whole subtree out of the search, and whatever lies
	// behind it can be found instead.
	uint32 state = root->GetElementState();
	if (state & (kElementDisabled | kElementHidden))
	{
		return (nullptr);
	}

	// Later siblings count as being in front, so the last one is tried first and the first hit
	// wins.
	for (Element *subnode = root->GetLastSubnode(); subnode; subnode = subnode->Previous())
	{
		Element *element = FindElement(subnode, point, stateMask, part);
		if (element)
		{
			return (element);
		}
	}

	// Checked after the subnodes, so an element without the wanted bits can still lead to one that
	// has them. A mask of 0 accepts every element.
	if ((state & stateMask) != stateMask)
	{
		return (nullptr);
	}

	Type code = root->TestPickPoint(root->GetInverseWorldTransform() * point);
	if (code == 0)
	{
		return (nullptr);
	}

	if (part)
	{
		*part = code;
	}

	return (root);
}

void InterfaceMgr::HandleKeyboardEventProc(EventType eventType, int32 key, uint32 modifiers, void *cookie)
{
	static_cast<InterfaceMgr *>(cookie)->HandleKeyboardEvent(eventType, key, modifiers);
}

void InterfaceMgr::HandleMouseEventProc(EventType eventType, const Point& position, void *cookie)
{
	static_cast<InterfaceMgr *>(cookie)->HandleMouseEvent(eventType, position);
}

void InterfaceMgr::HandleDisplayEventProc(uint32 eventType, int32, void *cookie)
{
	if (eventType == kEventDisplayChange)
	{
		static_cast<InterfaceMgr *>(cookie)->HandleDisplayEvent();
	}
}

void InterfaceMgr::EscapeProc(void *cookie)
{
	static_cast<InterfaceMgr *>(cookie)->ShowMenuBar();
}

void InterfaceMgr::ShowMenuBar(void)
{
	menuBar->Show();
	UpdateInputMode();
}

// The open menu is deleted with the bar; when there is none, delete on null does nothing.
void InterfaceMgr::HideMenuBar(void)
{
	delete activeMenu;
	menuBar->Hide();
	UpdateInputMode();
}

// Makes the menu the only open one; null just closes the current one. Passing the menu that is
// already active keeps it instead of deleting it.
void InterfaceMgr::SetActiveMenu(MenuElement *menu, bool track)
{
	if ((activeMenu) && (activeMenu != menu))
	{
		// Its destructor clears the pointers that lead to it.
		delete activeMenu;
	}

	activeMenu = menu;
	if (!menu)
	{
		return;
	}

	if (track)
	{
		SetTrackingElement(menu, kPartMenu);
	}

	menu->Invalidate();
	menu->Update();
}

// Clears the pointers to a menu that is going away without deleting it. A menu that is neither
// active nor tracked changes nothing.
void InterfaceMgr::RemoveMenu(MenuElement *menu)
{
	if (activeMenu == menu)
	{
		activeMenu = nullptr;
	}

	if (trackingElement == menu)
	{
		SetTrackingElement(nullptr);
	}
}

void InterfaceMgr::UpdateMouseTargets(void)
{
	windowRoot->Update();
	if (menuBar)
	{
		menuBar->Update();
	}

	// A menu with a super node is left to the update of the tree it hangs in.
	if ((activeMenu) && (!activeMenu->GetSuperNode()))
	{
		activeMenu->Update();
	}
}

void InterfaceMgr::HandleMouseEvent(EventType eventType, const Point& position)
{
	if (eventType == kEventMouseWheel)
	{
		// The wheel acts at the last position; the event's y carries the amount.
		if (activeWindow)
		{
			UpdateMouseTargets();
			Point3D point((float) mousePosition.x, (float) mousePosition.y, 0.0F);
			Type part = 0;
			// Only the active window is searched, so the wheel does nothing over other windows.
			Element *element = FindElement(activeWindow, point, kElementWheelTracking, &part);
			if (element)
			{
				element->HandleMouseEvent(kEventMouseWheel, part, Point3D(0.0F, (float) position.y, 0.0F));
			}
		}

		return;
	}

	// Saved before the new position is stored, as the motion below is the difference between the
	// two.
	Point previous = mousePosition;
	SetMousePosition(position);
	Point point = mousePosition;

	UpdateMouseTargets();

	if (PressEvent(eventType))
	{
		HandleMousePress(eventType, point);
	}
	else if (ReleaseEvent(eventType))
	{
		// With a menu of the bar open, the bar hears of the release as well, unless it is the
		// tracking element and gets it below.
		if ((activeMenu) && (activeMenu->GetMenuStyle() == kMenuStyleMenuBar) && (trackingElement != menuBar))
		{
			menuBar->HandleMouseEvent(eventType, kPartMenu, GetLocalPoint(menuBar, point));
		}

		// Read only now, because the bar's handler may have closed the menu and ended its
		// tracking.
		Element *element = trackingElement;
		if (element)
		{
			// Tracking ends first: the release may delete the element or start a new tracking.
			Type part = trackingPart;
			SetTrackingElement(nullptr);
			element->HandleMouseEvent(eventType, part, GetLocalPoint(element, point));
		}
	}
	else if (eventType == kEventMouseMove)
	{
		MenuElement *menu = activeMenu;
		if ((menu) && (menu != trackingElement))
		{
			// Read before the menu handles the move, since the menu may be gone afterwards.
			bool barMenu = (menu->GetMenuStyle() == kMenuStyleMenuBar);
			menu->HandleMouseEvent(kEventMouseMove, kPartMenu, GetLocalPoint(menu, point));
			if ((barMenu) && (trackingElement != menuBar))
			{
				menuBar->HandleMouseEvent(kEventMouseMove, kPartMenu, GetLocalPoint(menuBar, point));
			}
		}

		Element *element = trackingElement;
		if (element)
		{
			// The distance since the last mouse position: from x 100 to 104 gives 4. It is stored
			// only while something is tracked.
			mouseMotion.Set((float) (point.x - previous.x), (float) (point.y - previous.y), 0.0F);
			// The menu handlers above may have changed the layout, and the local point needs the
			// current transforms.
			UpdateMouseTargets();
			element->HandleMouseEvent(kEventMouseMove, trackingPart, GetLocalPoint(element, point));
		}
	}
}

void InterfaceMgr::HandleMousePress(EventType eventType, const Point& point)
{
	int32 now = GetEventTime();
	if (eventType == kEventMouseLeftDown)
	{
		int32 dx = point.x - lastPressPosition.x;
		int32 dy = point.y - lastPressPosition.y;
		// The press must come soon enough and near enough on both axes, limits included. It is
		// compared with the press just before it, so a third quick press counts as a double click
		// again.
		doubleClick = ((TimeDifference(now, lastPressTime) <= doubleClickTime) && (dx <= kInterfaceDoubleClickDistance) && (dx >= -kInterfaceDoubleClickDistance)
				&& (dy <= kInterfaceDoubleClickDistance) && (dy >= -kInterfaceDoubleClickDistance));
		lastPressTime = now;
	}
	else
	{
		doubleClick = false;
		// Puts the last press just out of reach, so that a left press right after another button
		// cannot pair with it. With a doubleClickTime of 500 and now at 10000 it becomes 9499,
		// which is 501 away.
		lastPressTime = AddTime(now, -(doubleClickTime + 1));
	}

	lastPressPosition = point;
	Point3D position((float) point.x, (float) point.y, 0.0F);
	Type part = 0;

	if (activeMenu)
	{
		MenuElement *menu = activeMenu;
		if (!FindElement(menu, position, 0, &part))
		{
			// A press outside closes the menu and reaches nothing else.
			SetActiveMenu(nullptr);
			return;
		}

		// Tracking is set before the handler runs: if the handler deletes the menu, RemoveMenu
		// clears it, while setting it afterwards would keep a dead pointer.
		SetTrackingElement(menu, kPartMenu);
		menu->HandleMouseEvent(eventType, kPartMenu, GetLocalPoint(menu, point));
		return;
	}

	if ((!(menuBar->GetElementState() & kElementHidden)) && (FindElement(menuBar, position, 0, &part)))
	{
		SetTrackingElement(menuBar, part);
		menuBar->HandleMouseEvent(eventType, part, GetLocalPoint(menuBar, point));
		return;
	}

	// Another button is already holding an element; it keeps the tracking and this press is
	// dropped.
	if (trackingElement)
	{
		return;
	}

	Element *element = FindElement(windowRoot, position, 0, &part);
	if (!element)
	{
		return;
	}

	// The hit may be the window itself or something inside it; the type code decides whether the
	// cast is valid.
	Window *window = (element->GetElementType() == kElementWindow) ? static_cast<Window *>(element) : element->GetOwningWindow();
	if (window)
	{
		// Focus moves only within the window that is already active; the press that activates a
		// window does not set it.
		if ((window == activeWindow) && (element->GetElementState() & kElementFocusable))
		{
			window->SetFocusElement(element);
		}

		// A close box works on an inactive window without activating it first.
		if ((window != activeWindow) && (part != kPartCloseBox))
		{
			SetActiveWindow(window);

			// A title bar can be dragged at once; any other press only activates.
			if (part != kPartTitleBar)
			{
				return;
			}
		}
	}

	// Such an element gets the press alone; without tracking, no moves or release follow.
	if (element->GetElementState() & kElementPassivePress)
	{
		element->HandleMouseEvent(eventType, part, GetLocalPoint(element, point));
		return;
	}

	SetTrackingElement(element, part);
	element->HandleMouseEvent(eventType, part, GetLocalPoint(element, point));
}

void InterfaceMgr::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	doubleClick = false;
	// A key between two presses keeps them from pairing. With a doubleClickTime of 500, a press at
	// 1000 now counts as 499, so one at 1100 comes 601 later.
	lastPressTime -= doubleClickTime + 1;

	// An open menu swallows every key, and only Escape has an effect.
	if (activeMenu)
	{
		if ((eventType == kEventKeyDown) && (key == kKeyCodeEscape))
		{
			SetActiveMenu(nullptr);
		}

		return;
	}

	// The active window goes first; when it returns true, neither Escape nor a menu shortcut is
	// handled here.
	if ((activeWindow) && (activeWindow->HandleKeyboardEvent(eventType, key, modifiers)))
	{
		return;
	}

	if ((eventType == kEventKeyDown) && (key == kKeyCodeEscape))
	{
		if (!WindowOpen())
		{
			HideMenuBar();
		}
	}
	else if (eventType == kEventKeyCommand)
	{
		RunMenuShortcut(key, modifiers);
	}
}

// Searches the pulldown menus in list order and runs the first item whose key and shift state both
// match.
void InterfaceMgr::RunMenuShortcut(int32 key, uint32 modifiers)
{
	bool shift = ((modifiers & kModifierKeyShift) != 0);
	for (const PulldownLink *link = menuBar->GetPulldownList()->First(); link; link = link->Next())
	{
		for (MenuItem *item = link->GetMenu()->GetMenu()->First(); item; item = item->Next())
		{
			uint32 flags = item->GetMenuItemFlags();
			if ((item->GetShortcutKey() != key) || (((flags & kMenuItemShiftShortcut) != 0) != shift))
			{
				continue;
			}

			// The first match decides: if it is disabled or the active window refuses it, the
			// search ends and no later item with the same shortcut is tried.
			if ((flags & kMenuItemDisabled) || ((activeWindow) && (!activeWindow->PretriggerMenuCommand(item))))
			{
				return;
			}

			item->CallItemProc();
			return;
		}
	}
}

void InterfaceMgr::HandleDisplayEvent(void)
{
	int32 width = GetDisplayWidth();
	int32 height = GetDisplayHeight();
	// The bar takes the new display width and keeps its height.
	menuBar->SetElementSize((float) width, menuBar->GetElementHeight());
	SetMousePosition(mousePosition);

	for (const WindowLink *link = windowList.First(); link; link = link->Next())
	{
		Window *window = link->GetWindow();
		const Point3D& position = window->GetWorldPosition();
		// Only windows whose origin lies past the right or bottom limit are moved. On a display
		// 800 wide, one at x 790 stays, while one at 900 that is 200 wide goes to 592.
		if ((position.x > (float) (width - 4)) || (position.y > (float) (height - 4)))
		{
			Point3D local = window->GetElementPosition();
			// Once a window is moved, both axes are limited, including the one that did not cause
			// the move.
			local.x = Fmin(local.x, (float) width - 8.0F - window->GetElementWidth());
			local.y = Fmin(local.y, (float) height - 8.0F - window->GetElementHeight());
			window->SetElementPosition(local);
			window->Invalidate();
		}
	}
}

void InterfaceMgr::ForgetHover(void)
{
	Element *element = GetHoverElement();
	if (element)
	{
		if (element->GetElementState() & kElementHover)
		{
			element->SetElementState(element->GetElementState() & ~kElementHover);
		}

		delete element->GetToolTipElement();
		hoverLink.SetTarget(nullptr);
	}
}

// Adds up how long the pointer rests on one element and shows its tip after the delay. Each call
// adds one system time delta, so it is meant to run once a frame.
void InterfaceMgr::ToolTipTask(void)
{
	UpdateMouseTargets();
	Point3D point((float) mousePosition.x, (float) mousePosition.y, 0.0F);
	Element *element = FindElement(windowRoot, point, 0);
	// Drops anything outside the active window, and everything when there is none. ShowToolTip
	// uses activeWindow without a test and depends on this.
	if ((element) && ((!activeWindow) || ((element != activeWindow) && (element->GetOwningWindow() != activeWindow))))
	{
		element = nullptr;
	}

	Element *hover = GetHoverElement();
	if (!element)
	{
		ForgetHover();
		return;
	}

	if (element != hover)
	{
		// Read before ForgetHover, which deletes the tip. If one was showing, the count for the
		// new element starts at the chain time instead of 0.
		bool shown = ((hover) && (hover->GetToolTipElement()));
		ForgetHover();
		hoverLink.SetTarget(element);
		hoverTime = (shown) ? kInterfaceToolTipChainTime : 0;
		return;
	}

	hoverTime += (TheTimeMgr) ? TheTimeMgr->GetSystemDeltaTime() : 0;
	const char *text = element->GetToolTipText();
	if ((!element->GetToolTipElement()) && (hoverTime > kInterfaceToolTipDelay) && (text))
	{
		ShowToolTip(element, text, point);
	}

	uint32 state = element->GetElementState();
	// True only for an element that is highlighted but not yet marked as hovered, so the state is
	// set once rather than on every call.
	if ((state & (kElementHilite | kElementHover)) == kElementHilite)
	{
		element->SetElementState(state | kElementHover);
	}
}

void InterfaceMgr::ShowToolTip(Element *element, const char *text, const Point3D& point)
{
	Font *font = Font::Get("font/Gui");
	// The padding is 4 across and 2 down: text 60 wide with glyphs 14 high makes a tip of 64 by
	// 16. Without a font only the padding remains.
	float width = ((font) ? font->GetTextWidth(text) : 0.0F) + 4.0F;
	float height = ((font) ? font->GetGlyphHeight() : 0.0F) + 2.0F;

	// The tip stays on the display.
	float x = Fmin(point.x + 10.0F, (float) GetDisplayWidth() - width);
	// Near the bottom edge the tip slides up: on a display 600 high, a tip 16 high for a pointer
	// at y 590 starts at 584 instead of 606.
	float y = Fmin(point.y + 16.0F, (float) GetDisplayHeight() - height);

	// Without memory for it the tip is simply not shown; the next rest on an element tries again.
	QuadElement *tip = new QuadElement(width, height, ColorRGBA(0.0F, 0.0F, 0.0F, 0.5F));
	TextElement *tipText = (tip) ? new TextElement(text, font) : nullptr;
	if (font)
	{
		// Gives back the reference that Get added, whether or not the text element was made.
		font->Release();
	}

	// Covers both failures, as no text is made without a tip; deleting a null tip does nothing.
	if (!tipText)
	{
		delete tip;
		return;
	}

	const Point3D& origin = activeWindow->GetWorldPosition();
	// Turns display coordinates into the window's, because the tip becomes its subnode: x 736 with
	// the window at 500 gives 236.
	tip->SetElementPosition(Point3D(x - origin.x, y - origin.y, 0.0F));
	tipText->SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	tipText->SetElementPosition(Point3D(2.0F, 2.0F, 0.0F));
	tip->AppendSubnode(tipText);

	activeWindow->AppendSubnode(tip);
	// Lets ForgetHover find and delete the tip, and keeps ToolTipTask from making a second one.
	element->SetToolTipElement(tip);
}
