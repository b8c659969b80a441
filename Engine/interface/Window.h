#pragma once

#include "interface/Element.h"

namespace Kz
{
	class InterfaceButtonElement;
	class MenuItem;
	class QuadElement;
	class TextElement;
	class Window;
	class WindowFrameElement;
	class WindowResizeElement;

	// Bits of a window's flags.
	enum : uint32
	{
		kWindowTitleBar			= 0x001,		// the title text and the close box go in the frame
		kWindowCloseBox			= 0x002,		// only with kWindowTitleBar
		kWindowPlain			= 0x004,		// no frame, title, close box or resize box
		kWindowNoBackground		= 0x008,
		kWindowCenter			= 0x010,		// centred on the display when constructed
		kWindowMaximize			= 0x020,		// fills the display when constructed
		kWindowResizeBox		= 0x040,		// not with kWindowPlain
		kWindowEvenSize			= 0x080,		// the resize box gives even sizes only
		kWindowPassive			= 0x100,		// not an open window for the input mode and Escape
		kWindowSubwindow		= 0x200,		// set by AddSubwindow
		kWindowMenuBar			= 0x400			// the menu bar is shown when the window becomes active
	};

	// The top-level pieces of the interface: windows and full-screen interfaces, element trees with a task
	// that the interface manager runs every frame and a way to close.
	class Interface : public Element
	{
		public:

			explicit Interface(Type type);

			// Deletes the interface through its virtual destructor.
			virtual void Close(void);

			// Per-frame work; nothing in the base.
			virtual void InterfaceTask(void);
	};

	// Links a window into the interface manager's stacking list or its owner's sub-window list. The lists
	// only borrow: a window belongs to the element tree it lies in.
	class WindowLink : public ListElement<WindowLink>
	{
		private:

			Window		*linkWindow;

		public:

			explicit WindowLink(Window *window)
			{
				linkWindow = window;
			}

			Window *GetWindow(void) const
			{
				return (linkWindow);
			}
	};

	// A movable dialog window: keyboard focus with Tab order, and sub-windows (child windows that stay with
	// their owner, such as a dialog the window opened). Its position is the top-left of its content.
	class Window : public Interface
	{
		private:

			WindowLink			windowLink;
			uint32				windowFlags;

			// A link, so that a focus element that is deleted after it left the window never dangles.
			Link				focusLink;

			Window				*ownerWindow;
			BorrowedList<WindowLink>	subwindowList;

			// The chrome, subelements of the window; each may be absent by the flags.
			WindowFrameElement		*frameElement;
			TextElement				*titleElement;
			QuadElement				*backgroundElement;
			InterfaceButtonElement	*closeBox;
			WindowResizeElement		*resizeBox;

			float				minWidth;
			float				minHeight;

			static void CloseBoxProc(Element *element, void *cookie);
			void SetTitleColor(float scale);

			void PostWindowEvent(EventType eventType);

			// The element after or before element in the window's depth-first order, wrapping around.
			Element *GetNextFocusCandidate(Element *element) const;
			Element *GetPreviousFocusCandidate(Element *element) const;

			// Walks by step from the focus (or the window) to the first element Tab stops at; the walk ends
			// when it comes back around.
			Element *MoveFocus(Element *(Window::*step)(Element *) const);

		public:

			// The flags place the window: kWindowMaximize fills the display below the menu bar,
			// kWindowCenter centres the given size; otherwise it stays at (0, 0) for its owner to place.
			// They also choose its chrome: a frame unless kWindowPlain, with the title (kWindowTitleBar) in
			// "font/Title" and a close box (kWindowCloseBox with the title bar), a resize box
			// (kWindowResizeBox) and a background unless kWindowNoBackground.
			Window(float width, float height, const char *title, uint32 flags);

			// Leaves the interface manager, which picks another active window, and deletes the sub-windows
			// and all subelements.
			~Window() override;

			uint32 GetWindowFlags(void) const
			{
				return (windowFlags);
			}

			void SetWindowFlags(uint32 flags)
			{
				windowFlags = flags;
			}

			WindowLink *GetWindowLink(void)
			{
				return (&windowLink);
			}

			// The window this one is a sub-window of, or null.
			Window *GetOwnerWindow(void) const
			{
				return (ownerWindow);
			}

			Window *GetFirstSubwindow(void) const;

			const List<WindowLink> *GetSubwindowList(void) const
			{
				return (&subwindowList);
			}

			Element *GetFocusElement(void) const
			{
				return (static_cast<Element *>(focusLink.GetTarget()));
			}

			WindowFrameElement *GetFrameElement(void) const
			{
				return (frameElement);
			}

			TextElement *GetTitleElement(void) const
			{
				return (titleElement);
			}

			QuadElement *GetBackgroundElement(void) const
			{
				return (backgroundElement);
			}

			InterfaceButtonElement *GetCloseBox(void) const
			{
				return (closeBox);
			}

			WindowResizeElement *GetResizeBox(void) const
			{
				return (resizeBox);
			}

			// The least size the resize box gives; 0 by 0 until the owner sets it.
			float GetMinWidth(void) const
			{
				return (minWidth);
			}

			float GetMinHeight(void) const
			{
				return (minHeight);
			}

			void SetMinSize(float width, float height)
			{
				minWidth = width;
				minHeight = height;
			}

			// Lays out the chrome for the new size.
			void SetElementSize(float width, float height) override;

			// The title takes "windowTitleColor", and three quarters of it while the window is inactive.
			void Activate(void) override;
			void Deactivate(void) override;

			// Window observers hear event 13 for w; when this window is active, w becomes the active one.
			void AddSubwindow(Window *w);

			// Makes w the last sub-window and the last subelement of this window.
			void MoveSubwindowToTop(Window *w);

			// Each returns the new focus element, or null. Tab stops at elements that can take the focus
			// and are neither hidden nor disabled, in depth-first order, wrapping around.
			Element *SetFocusElement(Element *element);
			Element *SetNextFocusElement(void);
			Element *SetPreviousFocusElement(void);

			// Leaves the window list it is in, then its super element.
			void Detach(void) override;

			// As for any element, and then the window observers hear event 15.
			void Show(void) override;
			void Hide(void) override;
			void Enable(void) override;
			void Disable(void) override;

			// Tab and Shift-Tab move the focus; other key-down and command keys go to the focus element.
			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;

			// The focus element's task while the window is active, then the sub-windows' tasks.
			void InterfaceTask(void) override;

			// Asked before a menu shortcut runs while this window is active; false stops the command.
			virtual bool PretriggerMenuCommand(const MenuItem *item);

			// Triggers of subelements that have no trigger procedure of their own.
			virtual void HandleElementTrigger(Element *element);
	};
}
