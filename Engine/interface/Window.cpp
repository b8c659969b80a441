/*
 * Builds dialog windows from flag bits and runs their focus, sub-windows and closing. The
 * constructor creates the chrome parts the flags ask for and ends in SetElementSize, which places
 * them and does so again on every later resize. A sub-window sits both in its owner's
 * subwindowList and among its subelements, and MoveSubwindowToTop, Detach and the destructor keep
 * the two in step. Keys and the per-frame task both go to the element in focusLink, which
 * SetFocusElement keeps matched with the kElementFocus state bit. The interface manager is told of
 * changes only while it exists.
 */
#include "interface/Window.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/InterfaceMgr.h"
#include "interface/Widgets.h"

#include <cmath>

using namespace Kz;

namespace
{
	// What Tab stops at: can take the focus, enabled and visible.
	constexpr uint32 kFocusStopMask = kElementFocusable | kElementDisabled | kElementHidden;

	// The close box answers its own part code, so that a press on it closes an inactive window at once.
	class CloseBoxElement : public InterfaceButtonElement
	{
		public:

			CloseBoxElement() : InterfaceButtonElement(18.0F, 18.0F, Point2D(0.1875F, 0.875F), Point2D(0.125F, 0.125F))
			{
				SetButtonColor(ColorRGBA(1.0F, 0.125F, 0.25F, 1.0F));
			}

			Type TestPickPoint(const Point3D&) const override
			{
				return (kPartCloseBox);
			}
	};

	// Follows last subelements down to a leaf, which is the final element of the subtree in
	// depth-first order. An element without subelements is returned itself.
	Element *GetDeepestLastElement(Element *element)
	{
		for (;;)
		{
			Element *last = element->GetLastSubnode();
			if (!last)
			{
				return (element);
			}

			element = last;
		}
	}
}

Interface::Interface(Type type) : Element(type)
{
}

// The object must come from the heap, and a caller must not touch it after this returns.
void Interface::Close(void)
{
	delete this;
}

void Interface::InterfaceTask(void)
{
}

Window::Window(float width, float height, const char *title, uint32 flags) :
		Interface(kElementWindow),
		windowLink(this)
{
	windowFlags = flags;
	ownerWindow = nullptr;
	// SetElementSize tests these pointers, so a part left out by the flags has to be null before
	// the constructor calls it.
	frameElement = nullptr;
	titleElement = nullptr;
	backgroundElement = nullptr;
	closeBox = nullptr;
	resizeBox = nullptr;
	minWidth = 0.0F;
	minHeight = 0.0F;

	float top = (float) kInterfaceMenuBarHeight;
	// The title bar adds its 19 units only when kWindowTitleBar is set and kWindowPlain is not,
	// since a plain window gets no title.
	if ((flags & (kWindowTitleBar | kWindowPlain)) == kWindowTitleBar)
	{
		top += 19.0F;
	}

	float displayWidth = (float) InterfaceMgr::GetDisplayWidth();
	float displayHeight = (float) InterfaceMgr::GetDisplayHeight();

	if (flags & kWindowMaximize)
	{
		if (flags & kWindowPlain)
		{
			// On an 800 by 600 display the window is 796 wide and ends at y = 598, a margin of 2
			// on each side and below the menu bar.
			SetElementPosition(Point3D(2.0F, top + 2.0F, 0.0F));
			width = displayWidth - 4.0F;
			height = displayHeight - 4.0F - top;
		}
		else
		{
			// The wider margins leave room for the frame: on an 800 by 600 display the content
			// runs from x = 8 to 792 and ends at y = 592.
			SetElementPosition(Point3D(8.0F, top + 7.0F, 0.0F));
			width = displayWidth - 16.0F;
			height = displayHeight - 15.0F - top;
		}
	}
	else if (flags & kWindowCenter)
	{
		// A window taller than the space below the menu bar keeps its top edge on screen.
		float x = std::floor((displayWidth - width) * 0.5F);
		// With top at 40 and a display height of 600, a height of 200 gives y = 220, while a
		// height of 700 gives -30, which is raised to 40.
		float y = std::floor(top + (displayHeight - top - height) * 0.5F);
		SetElementPosition(Point3D(x, Fmax(y, top), 0.0F));
	}

	if (!(flags & kWindowPlain))
	{
		// A part the heap could not give is left out; the window still works without its chrome.
		frameElement = new WindowFrameElement;
		if (frameElement)
		{
			AppendSubnode(frameElement);
		}

		if ((flags & kWindowTitleBar) && (frameElement))
		{
			Font *font = Font::Get("font/Title");
			titleElement = new TextElement(title, font);
			if (font)
			{
				font->Release();
			}

			if (titleElement)
			{
				titleElement->SetTextFlags(kTextClipped);
				titleElement->SetElementPosition(Point3D(1.0F, -21.0F, 0.0F));
				frameElement->AppendSubnode(titleElement);
				SetTitleColor(1.0F);
			}

			if (flags & kWindowCloseBox)
			{
				closeBox = new CloseBoxElement;
				if (closeBox)
				{
					closeBox->SetTriggerProc(&CloseBoxProc, this);
					frameElement->AppendSubnode(closeBox);
				}
			}
		}

		if (flags & kWindowResizeBox)
		{
			resizeBox = new WindowResizeElement;
			if (resizeBox)
			{
				AppendSubnode(resizeBox);
			}
		}
	}

	if (!(flags & kWindowNoBackground))
	{
		backgroundElement = new QuadElement(width, height, InterfaceMgr::GetColor(kInterfaceColorBackground));
		if (backgroundElement)
		{
			AppendSubnode(backgroundElement);
		}
	}

	// Has to come last, as it places only the parts that exist by now, and it uses the size that
	// kWindowMaximize may have replaced. Inside the constructor the call reaches this class's
	// version, not an override in a derived class.
	SetElementSize(width, height);
}

// The cookie is the window given to SetTriggerProc. Close is virtual; the base version deletes the
// window, and the close box that triggered goes with it.
void Window::CloseBoxProc(Element *, void *cookie)
{
	static_cast<Window *>(cookie)->Close();
}

// Scales red, green and blue but not alpha. It starts from the interface colour each time, so
// repeated activation and deactivation do not darken the title further.
void Window::SetTitleColor(float scale)
{
	if (titleElement)
	{
		const ColorRGBA& color = InterfaceMgr::GetColor(kInterfaceColorWindowTitle);
		titleElement->SetTextColor(ColorRGBA(color.red * scale, color.green * scale, color.blue * scale, color.alpha));
	}
}

void Window::SetElementSize(float width, float height)
{
	Interface::SetElementSize(width, height);

	if (frameElement)
	{
		frameElement->SetElementSize(width, height);
		frameElement->Invalidate();
	}

	if (closeBox)
	{
		// For a width of 300 the 18-wide box starts at 282 and ends flush with the content's right
		// edge.
		closeBox->SetElementPosition(Point3D(width - 18.0F, -20.0F, 0.0F));
		closeBox->Invalidate();
	}

	if (titleElement)
	{
		// The title starts at x = 1, so at a width of 300 it ends at 279 beside a close box, 3
		// short of it, and at 299 without one.
		titleElement->SetElementSize((closeBox) ? width - 22.0F : width - 2.0F, 0.0F);
	}

	if (resizeBox)
	{
		resizeBox->SetElementPosition(Point3D(width + 2.0F, height + 2.0F, 0.0F));
		resizeBox->Invalidate();
	}

	if (backgroundElement)
	{
		backgroundElement->SetElementSize(width, height);
		backgroundElement->Invalidate();
	}
}

void Window::Activate(void)
{
	SetTitleColor(1.0F);
	Interface::Activate();
}

void Window::Deactivate(void)
{
	SetTitleColor(0.75F);
	Interface::Deactivate();
}

Window::~Window()
{
	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->RemoveElement(this);
	}

	// The sub-windows go first, so that each leaves the manager while its owner is whole; then the other
	// subelements, which may still clear this window's focus on the way out.
	for (;;)
	{
		WindowLink *link = subwindowList.Last();
		if (!link)
		{
			break;
		}

		// The list is read afresh each round, so the loop ends because a destroyed window's link
		// leaves it. The window leaves the subelements too, so the second loop does not meet it.
		delete link->GetWindow();
	}

	for (;;)
	{
		Element *subnode = GetLastSubnode();
		if (!subnode)
		{
			break;
		}

		delete subnode;
	}
}

void Window::PostWindowEvent(EventType eventType)
{
	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->PostWindowEvent(eventType, this);
	}
}

Window *Window::GetFirstSubwindow(void) const
{
	WindowLink *link = subwindowList.First();
	return ((link) ? link->GetWindow() : nullptr);
}

void Window::AddSubwindow(Window *w)
{
	// Adding a window to itself or to one of its own descendants would close a loop in the tree,
	// so the call does nothing.
	if ((w == this) || (IsDescendantOf(w)))
	{
		return;
	}

	// A window placed by its flags was placed in display coordinates.
	if (w->windowFlags & (kWindowCenter | kWindowMaximize))
	{
		const Point3D& ownerPosition = GetWorldPosition();
		const Point3D& position = w->GetElementPosition();
		// Subtracting the owner's position keeps the window where it was on the display: with the
		// owner at (100, 50), a window at (300, 200) gets (200, 150).
		w->SetElementPosition(Point3D(position.x - ownerPosition.x, position.y - ownerPosition.y, 0.0F));
	}

	w->windowFlags |= kWindowSubwindow;

	MoveSubwindowToTop(w);
	if ((TheInterfaceMgr) && (TheInterfaceMgr->GetActiveWindow() == this))
	{
		TheInterfaceMgr->SetActiveWindow(w);
	}

	w->PostWindowEvent(kEventWindowAdd);
}

void Window::MoveSubwindowToTop(Window *w)
{
	if (w->ownerWindow != this)
	{
		// Detach clears ownerWindow, so the new owner is stored only after it.
		w->Detach();
		w->ownerWindow = this;
	}

	AppendSubnode(w);
	subwindowList.Append(&w->windowLink);
}

// Null clears the focus. Only the kElementFocus bit changes in either element, and setting the
// current focus again does nothing. Whether the element can take the focus is left to the caller;
// MoveFocus checks it first.
Element *Window::SetFocusElement(Element *element)
{
	Element *focus = GetFocusElement();
	if (element == focus)
	{
		return (focus);
	}

	if (focus)
	{
		focus->SetElementState(focus->GetElementState() & ~kElementFocus);
	}

	focusLink.SetTarget(element);
	if (element)
	{
		element->SetElementState(element->GetElementState() | kElementFocus);
	}

	return (element);
}

Element *Window::GetNextFocusCandidate(Element *element) const
{
	Element *next = GetNextNode(element);
	return ((next) ? next : GetFirstSubnode());
}

// Steps backwards through depth-first order: to the deepest last element of the previous sibling,
// else to the super element. The window itself is skipped by wrapping to the end. With A holding
// A1 and A2, followed by B, the walk from B gives A2, A1, A and then B again.
Element *Window::GetPreviousFocusCandidate(Element *element) const
{
	if (element != this)
	{
		Element *previous = element->Previous();
		if (previous)
		{
			return (GetDeepestLastElement(previous));
		}

		Element *super = element->GetSuperNode();
		if (super != this)
		{
			return (super);
		}
	}

	Element *last = GetLastSubnode();
	return ((last) ? GetDeepestLastElement(last) : nullptr);
}

Element *Window::MoveFocus(Element *(Window::*step)(Element *) const)
{
	// A focus element that was moved out of the window does not anchor the walk.
	Element *focus = GetFocusElement();
	if ((focus) && (!focus->IsDescendantOf(this)))
	{
		focus = nullptr;
	}

	Element *first = nullptr;
	Element *element = (focus) ? focus : this;
	for (;;)
	{
		element = (this->*step)(element);
		// Null means the window has no subelements. Reaching the focus again ends a full circle;
		// without a focus, the first rejected element marks the circle instead, so a window with
		// nothing to stop at does not loop forever.
		if ((!element) || (element == focus) || (element == first))
		{
			break;
		}

		// Equality demands the focusable bit set and both the disabled and hidden bits clear.
		if ((element->GetElementState() & kFocusStopMask) == kElementFocusable)
		{
			return (SetFocusElement(element));
		}

		if (!first)
		{
			first = element;
		}
	}

	return (GetFocusElement());
}

Element *Window::SetNextFocusElement(void)
{
	return (MoveFocus(&Window::GetNextFocusCandidate));
}

Element *Window::SetPreviousFocusElement(void)
{
	return (MoveFocus(&Window::GetPreviousFocusCandidate));
}

void Window::Detach(void)
{
	windowLink.Detach();
	ownerWindow = nullptr;
	Interface::Detach();
}

// The event follows the state change, so observers find the new state. Hide, Enable and Disable
// keep the same order.
void Window::Show(void)
{
	Interface::Show();
	PostWindowEvent(kEventWindowChange);
}

void Window::Hide(void)
{
	Interface::Hide();
	PostWindowEvent(kEventWindowChange);
}

void Window::Enable(void)
{
	Interface::Enable();
	PostWindowEvent(kEventWindowChange);
}

void Window::Disable(void)
{
	Interface::Disable();
	PostWindowEvent(kEventWindowChange);
}

// Tab counts as handled even when the focus has nowhere to go. Sent as a command key it is not
// special and goes to the focus element, whose answer is returned; without a focus the answer is
// false.
bool Window::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if ((eventType != kEventKeyDown) && (eventType != kEventKeyCommand))
	{
		return (false);
	}

	if ((eventType == kEventKeyDown) && (key == kKeyCodeTab))
	{
		if (modifiers & kModifierKeyShift)
		{
			SetPreviousFocusElement();
		}
		else
		{
			SetNextFocusElement();
		}

		return (true);
	}

	Element *focus = GetFocusElement();
	return ((focus) && (focus->HandleKeyboardEvent(eventType, key, modifiers)));
}

void Window::InterfaceTask(void)
{
	if ((TheInterfaceMgr) && (TheInterfaceMgr->GetActiveWindow() == this))
	{
		Element *focus = GetFocusElement();
		if (focus)
		{
			focus->FocusTask();
		}
	}

	// The next window is taken first, so that a task may delete its own window.
	WindowLink *link = subwindowList.First();
	while (link)
	{
		WindowLink *next = link->Next();
		// Sub-windows run whether or not this window is active, and each passes the call on to its
		// own sub-windows.
		link->GetWindow()->InterfaceTask();
		link = next;
	}
}

// The base lets every command through, so only a window that overrides this can stop one.
bool Window::PretriggerMenuCommand(const MenuItem *)
{
	return (true);
}

void Window::HandleElementTrigger(Element *)
{
}
