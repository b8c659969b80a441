#include "core/HeapRequests.h"
#include "interface/Window.h"
#include "interface/InterfaceFixture.h"
#include "interface/Frames.h"
#include "interface/Widgets.h"

#include <gtest/gtest.h>

using namespace Kz;
using namespace KzTest;

namespace
{
	// window: a, b (hidden), c (not focusable) with c1 and c2 (disabled), d. Tab stops at a, c1 and d.
	struct FocusTree
	{
		WindowLog		log;
		LogWindow		window;
		FocusElement	*a;
		FocusElement	*b;
		FocusElement	*c;
		FocusElement	*c1;
		FocusElement	*c2;
		FocusElement	*d;

		FocusTree() : window("window", &log)
		{
			a = Add(&window, kElementFocusable);
			b = Add(&window, kElementFocusable | kElementHidden);
			c = Add(&window, 0);
			c1 = Add(c, kElementFocusable);
			c2 = Add(c, kElementFocusable | kElementDisabled);
			d = Add(&window, kElementFocusable);
		}

		static FocusElement *Add(Element *super, uint32 state)
		{
			FocusElement *element = new FocusElement(state);
			super->AppendSubnode(element);
			return (element);
		}

		void Tab(bool shift)
		{
			EXPECT_TRUE(window.HandleKeyboardEvent(kEventKeyDown, kKeyCodeTab, (shift) ? kModifierKeyShift : 0));
		}
	};

	class WindowTest : public InterfaceFixture
	{
	};
}

TEST(WindowFocusTest, TabWalksFocusableVisibleEnabledElementsInOrderAndWraps)
{
	FocusTree tree;
	const Element *forward[] = {tree.a, tree.c1, tree.d, tree.a, tree.c1};
	for (const Element *expected : forward)
	{
		tree.Tab(false);
		EXPECT_EQ(tree.window.GetFocusElement(), expected);
	}

	const Element *backward[] = {tree.a, tree.d, tree.c1, tree.a};
	for (const Element *expected : backward)
	{
		tree.Tab(true);
		EXPECT_EQ(tree.window.GetFocusElement(), expected);
	}

	// Without a focus, Shift-Tab starts from the deepest last element.
	tree.window.SetFocusElement(nullptr);
	EXPECT_EQ(tree.window.SetPreviousFocusElement(), tree.d);

	// Only the focus element carries the focus bit.
	for (FocusElement *e : {tree.a, tree.b, tree.c, tree.c1, tree.c2})
	{
		EXPECT_EQ(e->GetElementState() & kElementFocus, 0U);
	}

	EXPECT_NE(tree.d->GetElementState() & kElementFocus, 0U);
}

TEST(WindowFocusTest, TabWithoutChoiceKeepsFocusOrNone)
{
	WindowLog log;
	LogWindow empty("empty", &log);
	FocusElement *plain = new FocusElement(0);
	empty.AppendSubnode(plain);
	EXPECT_TRUE(empty.HandleKeyboardEvent(kEventKeyDown, kKeyCodeTab, 0));
	EXPECT_EQ(empty.GetFocusElement(), nullptr);
	EXPECT_EQ(empty.SetPreviousFocusElement(), nullptr);

	LogWindow single("single", &log);
	FocusElement *only = new FocusElement;
	single.AppendSubnode(new FocusElement(0));
	single.AppendSubnode(only);
	for (uint32 modifiers : {0U, uint32(kModifierKeyShift), 0U})
	{
		EXPECT_TRUE(single.HandleKeyboardEvent(kEventKeyDown, kKeyCodeTab, modifiers));
		EXPECT_EQ(single.GetFocusElement(), only);
	}

	// Setting the focus it already has changes no state.
	only->states.clear();
	EXPECT_EQ(single.SetFocusElement(only), only);
	EXPECT_TRUE(only->states.empty());
}

TEST(WindowFocusTest, HideDisableAndDeleteGiveUpFocusFirst)
{
	FocusTree tree;

	// The focus goes before the hidden bit comes.
	tree.window.SetFocusElement(tree.a);
	tree.a->states.clear();
	tree.a->Hide();
	EXPECT_EQ(tree.window.GetFocusElement(), nullptr);
	ASSERT_EQ(tree.a->states.size(), 2U);
	EXPECT_EQ(tree.a->states[0], uint32(kElementFocusable));
	EXPECT_EQ(tree.a->states[1], uint32(kElementFocusable | kElementHidden));

	// Disabling a super element takes the focus from the element inside it.
	tree.window.SetFocusElement(tree.c1);
	tree.c->Disable();
	EXPECT_EQ(tree.window.GetFocusElement(), nullptr);
	EXPECT_EQ(tree.c1->GetElementState(), uint32(kElementFocusable | kElementDisabled));

	tree.window.SetFocusElement(tree.d);
	delete tree.d;
	EXPECT_EQ(tree.window.GetFocusElement(), nullptr);

	// An element taken out of the window and deleted later leaves no stale focus behind.
	FocusElement *loose = new FocusElement;
	tree.window.AppendSubnode(loose);
	tree.window.SetFocusElement(loose);
	loose->Detach();
	delete loose;
	EXPECT_EQ(tree.window.GetFocusElement(), nullptr);
	EXPECT_TRUE(tree.window.HandleKeyboardEvent(kEventKeyDown, kKeyCodeTab, 0));

	// A focus element moved to another window does not hold up the walk of this one.
	LogWindow other("other", &tree.log);
	FocusElement *moved = new FocusElement;
	tree.window.AppendSubnode(moved);
	tree.window.SetFocusElement(moved);
	other.AppendSubnode(moved);
	tree.c->Enable();
	EXPECT_EQ(tree.window.SetNextFocusElement(), tree.c1);
	EXPECT_EQ(moved->GetElementState() & kElementFocus, 0U);

	// Enabling c enabled c2 too; backward from c1 the walk wraps round to it.
	EXPECT_EQ(tree.window.SetPreviousFocusElement(), tree.c2);
}

TEST(WindowFocusTest, KeysReachFocusElement)
{
	struct KeyCase
	{
		EventType	eventType;
		int32		key;
		bool		focus;
		bool		focusHandles;
		bool		handled;
		bool		reached;
	};

	const KeyCase kKeyCases[] =
	{
		{kEventKeyDown, 'a', true, true, true, true},
		{kEventKeyDown, 'a', true, false, false, true},
		{kEventKeyCommand, 'C', true, true, true, true},
		{kEventKeyCommand, 'C', true, false, false, true},
		{kEventKeyUp, 'a', true, true, false, false},
		{kEventKeyDown, 'a', false, true, false, false},
		{kEventKeyCommand, 'C', false, true, false, false}
	};

	for (const KeyCase& c : kKeyCases)
	{
		FocusTree tree;
		tree.a->handleKeys = c.focusHandles;
		tree.window.SetFocusElement((c.focus) ? tree.a : nullptr);
		EXPECT_EQ(tree.window.HandleKeyboardEvent(c.eventType, c.key, 0), c.handled) << c.eventType << " " << c.key;
		EXPECT_EQ(tree.a->keys.size(), (c.reached) ? 1U : 0U) << c.eventType << " " << c.key;
	}
}

TEST(WindowFocusTest, TriggerWithoutProcedureGoesToOwningWindow)
{
	WindowLog log;
	LogWindow window("window", &log);
	Element *group = new Element('TEST');
	Element *button = new Element('TEST');
	window.AppendSubnode(group);
	group->AppendSubnode(button);

	button->TriggerElement();
	EXPECT_EQ(window.triggered, button);

	window.triggered = nullptr;
	int32 count = 0;
	button->SetTriggerProc([](Element *, void *cookie) { ++*static_cast<int32 *>(cookie); }, &count);
	button->TriggerElement();
	EXPECT_EQ(count, 1);
	EXPECT_EQ(window.triggered, nullptr);

	button->SetTriggerProc(nullptr);
	button->Disable();
	button->TriggerElement();
	EXPECT_EQ(window.triggered, nullptr);
}

TEST(WindowFocusTest, DeletingOwnerDeletesSubwindowsAndTasksReachThem)
{
	WindowLog log;
	LogWindow *owner = new LogWindow("owner", &log);
	LogWindow *first = new LogWindow("first", &log);
	LogWindow *second = new LogWindow("second", &log);
	LogWindow *third = new LogWindow("third", &log);
	owner->AddSubwindow(first);
	owner->AddSubwindow(second);
	owner->AddSubwindow(third);
	EXPECT_EQ(second->GetOwnerWindow(), owner);
	EXPECT_EQ(second->GetSuperNode(), owner);
	EXPECT_NE(second->GetWindowFlags() & kWindowSubwindow, 0U);

	// A sub-window may close itself in its task; the next one still runs.
	second->closeInTask = true;
	owner->InterfaceTask();
	EXPECT_EQ(log, WindowLog({"task owner", "task first", "task second", "~second", "task third"}));
	EXPECT_EQ(owner->GetSubwindowList()->GetElementCount(), 2);

	// Without an interface manager no window is active, so no focus task runs.
	FocusElement *focus = new FocusElement;
	first->AppendSubnode(focus);
	first->SetFocusElement(focus);
	first->InterfaceTask();
	EXPECT_EQ(focus->focusTaskCount, 0);

	log.clear();
	delete owner;
	EXPECT_EQ(log, WindowLog({"~owner", "~third", "~first"}));
}

TEST_F(WindowTest, FlagsPlaceWindowOnDisplayBelowMenuBar)
{
	Start(false, true);
	ASSERT_EQ(InterfaceMgr::GetDisplayWidth(), 640);
	ASSERT_EQ(InterfaceMgr::GetDisplayHeight(), 480);

	struct PlaceCase
	{
		uint32		flags;
		float		width, height;
		float		x, y, resultWidth, resultHeight;
	};

	const PlaceCase kPlaceCases[] =
	{
		{kWindowMaximize | kWindowPlain, 10.0F, 10.0F, 2.0F, 22.0F, 636.0F, 456.0F},
		{kWindowMaximize | kWindowPlain | kWindowTitleBar, 10.0F, 10.0F, 2.0F, 22.0F, 636.0F, 456.0F},
		{kWindowMaximize, 10.0F, 10.0F, 8.0F, 27.0F, 624.0F, 445.0F},
		{kWindowMaximize | kWindowTitleBar | kWindowCenter, 10.0F, 10.0F, 8.0F, 46.0F, 624.0F, 426.0F},
		{kWindowCenter, 200.0F, 100.0F, 220.0F, 200.0F, 200.0F, 100.0F},
		{kWindowCenter | kWindowTitleBar, 201.0F, 101.0F, 219.0F, 209.0F, 201.0F, 101.0F},
		{kWindowCenter, 100.0F, 600.0F, 270.0F, 20.0F, 100.0F, 600.0F},
		{kWindowCenter | kWindowTitleBar, 100.0F, 600.0F, 270.0F, 39.0F, 100.0F, 600.0F},
		{kWindowTitleBar | kWindowCloseBox, 300.0F, 200.0F, 0.0F, 0.0F, 300.0F, 200.0F}
	};

	for (const PlaceCase& c : kPlaceCases)
	{
		Window window(c.width, c.height, "", c.flags);
		const Point3D& position = window.GetElementPosition();
		EXPECT_EQ(position.x, c.x) << std::hex << c.flags;
		EXPECT_EQ(position.y, c.y) << std::hex << c.flags;
		EXPECT_EQ(window.GetElementWidth(), c.resultWidth) << std::hex << c.flags;
		EXPECT_EQ(window.GetElementHeight(), c.resultHeight) << std::hex << c.flags;
	}
}

TEST_F(WindowTest, SubwindowOfActiveWindowBecomesActiveRelativeToOwner)
{
	Start(false, true);
	WindowEventRecord record;

	LogWindow *owner = new LogWindow("owner", &windowLog, 0, 300.0F, 200.0F);
	owner->SetElementPosition(Point3D(100.0F, 50.0F, 0.0F));
	TheInterfaceMgr->AddElement(owner);
	ASSERT_EQ(TheInterfaceMgr->GetActiveWindow(), owner);
	TheInterfaceMgr->GetWindowRoot()->Update();

	// Centred on the display at (220, 200), then made relative to the owner.
	LogWindow *dialog = new LogWindow("dialog", &windowLog, kWindowCenter, 200.0F, 100.0F);
	owner->AddSubwindow(dialog);
	EXPECT_EQ(dialog->GetElementPosition().x, 120.0F);
	EXPECT_EQ(dialog->GetElementPosition().y, 150.0F);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), dialog);
	// Deactivating the owner reaches its subelements, the new dialog among them.
	EXPECT_EQ(windowLog, WindowLog({"+owner", "-owner", "-dialog", "+dialog"}));
	ASSERT_FALSE(record.events.empty());
	EXPECT_EQ(record.events.back(), std::make_pair(kEventWindowAdd, static_cast<Window *>(dialog)));

	// Sub-windows are not in the manager's list; they ride with their owner.
	EXPECT_EQ(TheInterfaceMgr->GetWindowList()->GetElementCount(), 1);

	// Only the active window's focus element gets its task.
	FocusElement *ownerFocus = new FocusElement;
	FocusElement *dialogFocus = new FocusElement;
	owner->AppendSubnode(ownerFocus);
	dialog->AppendSubnode(dialogFocus);
	owner->SetFocusElement(ownerFocus);
	dialog->SetFocusElement(dialogFocus);
	TheInterfaceMgr->InterfaceTask();
	EXPECT_EQ(ownerFocus->focusTaskCount, 0);
	EXPECT_EQ(dialogFocus->focusTaskCount, 1);

	// Closing the dialog gives the activation back to its owner. The dying dialog is past its own
	// overrides when the manager deactivates it.
	windowLog.clear();
	dialog->Close();
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), owner);
	EXPECT_EQ(windowLog, WindowLog({"~dialog", "+owner"}));
	EXPECT_EQ(record.events.back(), std::make_pair(kEventWindowRemove, static_cast<Window *>(dialog)));
	EXPECT_EQ(owner->GetSubwindowList()->GetElementCount(), 0);

	// Deleting the owner leaves no active window behind.
	owner->Close();
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), nullptr);
	EXPECT_EQ(TheInterfaceMgr->GetWindowRoot()->GetFirstSubnode(), nullptr);
}

TEST_F(WindowTest, FlagsChooseTheChromeAndTheSizeLaysItOut)
{
	Start(false);

	struct ChromeCase
	{
		uint32		flags;
		bool		frame, title, close, resize, background;
	};

	// A close box needs the title bar; a plain window has no frame, title or boxes.
	const ChromeCase kChromeCases[] =
	{
		{kWindowTitleBar | kWindowCloseBox | kWindowResizeBox, true, true, true, true, true},
		{kWindowCloseBox, true, false, false, false, true},
		{kWindowPlain | kWindowTitleBar | kWindowCloseBox | kWindowResizeBox, false, false, false, false, true},
		{kWindowTitleBar | kWindowNoBackground, true, true, false, false, false}
	};

	for (const ChromeCase& c : kChromeCases)
	{
		Window window(200.0F, 100.0F, "Title", c.flags);
		EXPECT_EQ(window.GetFrameElement() != nullptr, c.frame) << c.flags;
		EXPECT_EQ(window.GetTitleElement() != nullptr, c.title) << c.flags;
		EXPECT_EQ(window.GetCloseBox() != nullptr, c.close) << c.flags;
		EXPECT_EQ(window.GetResizeBox() != nullptr, c.resize) << c.flags;
		EXPECT_EQ(window.GetBackgroundElement() != nullptr, c.background) << c.flags;
	}

	Window window(200.0F, 100.0F, "Title", kWindowTitleBar | kWindowCloseBox | kWindowResizeBox);
	window.SetElementSize(240.0F, 130.0F);
	EXPECT_EQ(window.GetFrameElement()->GetElementWidth(), 240.0F);
	EXPECT_EQ(window.GetCloseBox()->GetElementPosition(), Point3D(222.0F, -20.0F, 0.0F));
	EXPECT_EQ(window.GetTitleElement()->GetElementWidth(), 218.0F);
	EXPECT_EQ(window.GetTitleElement()->GetElementPosition(), Point3D(1.0F, -21.0F, 0.0F));
	EXPECT_EQ(window.GetResizeBox()->GetElementPosition(), Point3D(242.0F, 132.0F, 0.0F));
	EXPECT_EQ(window.GetBackgroundElement()->GetElementHeight(), 130.0F);
	EXPECT_STREQ(window.GetTitleElement()->GetText(), "Title");

	// The title dims to three quarters of "windowTitleColor" while the window is inactive.
	TheEngine->GetVariable("windowTitleColor")->SetValue("8080FF");
	window.Deactivate();
	const ColorRGBA& dim = window.GetTitleElement()->GetTextColor();
	EXPECT_FLOAT_EQ(dim.blue, 0.75F);
	EXPECT_FLOAT_EQ(dim.red, 128.0F / 255.0F * 0.75F);
	window.Activate();
	EXPECT_FLOAT_EQ(window.GetTitleElement()->GetTextColor().blue, 1.0F);
}

TEST_F(WindowTest, AWindowLeavesOutTheChromeItHasNoMemoryFor)
{
	Start(false);

	// The heap gives out at each point of the construction in turn, until the window is whole. The resource
	// manager's records of the title's font are made by the first window, as in a running program.
	const uint32 flags = kWindowTitleBar | kWindowCloseBox | kWindowResizeBox;
	Window first(200.0F, 100.0F, "Title", flags);
	for (int64 limit = 0;; limit++)
	{
		ASSERT_LT(limit, 1000);
		uint64 failed = GetThreadFailedRequestCount();
		SetThreadRequestLimit(limit);
		Window *window = new Window(200.0F, 100.0F, "Title", flags);
		SetThreadRequestLimit(-1);
		bool whole = (GetThreadFailedRequestCount() == failed);
		if (whole)
		{
			ASSERT_NE(window, nullptr);
			for (const Element *part : {(const Element *) window->GetFrameElement(), (const Element *) window->GetTitleElement(), (const Element *) window->GetCloseBox(), (const Element *) window->GetResizeBox(), (const Element *) window->GetBackgroundElement()})
			{
				EXPECT_NE(part, nullptr);
			}
		}

		// What was made still lays out, dims its title and goes away.
		if (window)
		{
			window->SetElementSize(240.0F, 130.0F);
			window->Deactivate();
			window->Activate();
			delete window;
		}

		if (whole)
		{
			break;
		}
	}
}
