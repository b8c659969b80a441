#include "core/HeapRequests.h"
#include "interface/EngineDriver.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/PluginMgr.h"
#include "interface/Viewport.h"
#include "interface/Widgets.h"
#include "support/TestSupport.h"
#include "devices/InputMgr.h"

#include <string>
#include <vector>

using namespace Kz;
using KzTest::EngineDriver;

namespace
{
	// A game action that counts its presses.
	class CountAction : public Action
	{
		public:

			int		beginCount = 0;

			CountAction() : Action('TCNT')
			{
			}

			void Begin(void) override
			{
				beginCount++;
			}
	};

	// A window that keeps the triggers of its elements.
	class TriggerWindow : public Window
	{
		public:

			std::vector<Element *>	triggers;

			TriggerWindow(float width, float height, const char *title, uint32 flags) : Window(width, height, title, flags)
			{
			}

			void HandleElementTrigger(Element *element) override
			{
				triggers.push_back(element);
			}

			int TriggerCount(const Element *element) const
			{
				int count = 0;
				for (const Element *e : triggers)
				{
					count += (e == element);
				}

				return (count);
			}
	};

	// A dialog that closes on Escape and tells the test when it goes.
	class DriveWindow : public TriggerWindow
	{
		public:

			DriveWindow		**holder;

			explicit DriveWindow(DriveWindow **pointer) : TriggerWindow(300.0F, 200.0F, "Drive", kWindowTitleBar | kWindowCloseBox | kWindowResizeBox | kWindowCenter)
			{
				holder = pointer;
				*holder = this;
				SetMinSize(160.0F, 90.0F);
			}

			~DriveWindow() override
			{
				*holder = nullptr;
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override
			{
				if ((eventType == kEventKeyDown) && (key == kKeyCodeEscape))
				{
					Close();
					return (true);
				}

				return (Window::HandleKeyboardEvent(eventType, key, modifiers));
			}
	};

	class InterfaceDriveTest : public EngineDriver
	{
		protected:

			DriveWindow		*window = nullptr;

			static void OpenWindowProc(MenuItem *, void *cookie)
			{
				InterfaceDriveTest *test = static_cast<InterfaceDriveTest *>(cookie);
				if (!test->window)
				{
					TheInterfaceMgr->AddElement(new DriveWindow(&test->window));
				}
			}

			static PulldownMenuElement *GetToolsMenu(void)
			{
				return (ThePluginMgr->GetToolsMenu());
			}

			// The centre of an item's row in the open menu.
			static Point3D GetMenuItemPoint(const MenuElement *menu, const MenuItem *target)
			{
				int32 index = 0;
				for (const MenuItem *item = menu->GetMenu()->First(); item != target; item = item->Next())
				{
					index++;
				}

				return (ScreenPoint(menu, 20.0F, (float) index * 13.0F + 6.0F));
			}

			static bool MenuBarShown(void)
			{
				return ((TheInterfaceMgr->GetMenuBar()->GetElementState() & kElementHidden) == 0);
			}
	};
}

TEST_F(InterfaceDriveTest, WindowOpensMovesResizesAndClosesByMouseAndKeysThenKeysReachTheGame)
{
	CountAction *action = new CountAction;
	TheInputMgr->AddAction(action);
	TheInputMgr->BindControl("G", "%TCNT");

	MenuItem *openItem = new MenuItem("Open drive window", &OpenWindowProc, this);
	openItem->SetShortcutKey('T');
	ThePluginMgr->AddToolMenuItem(openItem, true);

	Frame(2);
	ASSERT_EQ(InputMgr::GetInputMode(), 7U);
	ASSERT_FALSE(MenuBarShown());

	// In the game, the game's action hears its key and Escape brings the menu bar.
	Key(SDLK_g);
	Frame();
	EXPECT_EQ(action->beginCount, 1);
	Key(SDLK_ESCAPE);
	Frame();
	ASSERT_TRUE(MenuBarShown());
	EXPECT_EQ(InputMgr::GetInputMode(), 0U);
	EXPECT_TRUE(TheInterfaceMgr->CursorShown());

	// Tools, then the item, with the mouse.
	PulldownMenuElement *tools = GetToolsMenu();
	ASSERT_TRUE(tools);
	Click(ScreenPoint(tools, 4.0F, 4.0F));
	MenuElement *menu = TheInterfaceMgr->GetActiveMenu();
	ASSERT_TRUE(menu);
	Point3D itemPoint = GetMenuItemPoint(menu, openItem);
	MouseMove(itemPoint.x, itemPoint.y);
	EXPECT_EQ(menu->GetHighlightedMenuItem(), openItem);
	Click(itemPoint);
	ASSERT_TRUE(window);
	EXPECT_EQ(TheInterfaceMgr->GetActiveMenu(), nullptr);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), window);

	// Keys go to the interface now, not to the game.
	Key(SDLK_g);
	Frame();
	EXPECT_EQ(action->beginCount, 1);

	// Dragged by its title, the grabbed spot staying under the pointer.
	Point3D start = window->GetWorldPosition();
	Drag(start + Vector3D(40.0F, -10.0F, 0.0F), start + Vector3D(70.0F, 30.0F, 0.0F));
	Frame();
	EXPECT_EQ(window->GetWorldPosition().x, start.x + 30.0F);
	EXPECT_EQ(window->GetWorldPosition().y, start.y + 40.0F);

	// Dragged up past the menu bar, its top stops 26 pixels below it.
	Point3D moved = window->GetWorldPosition();
	Drag(moved + Vector3D(40.0F, -10.0F, 0.0F), Point3D(moved.x + 40.0F, 2.0F, 0.0F));
	Frame();
	EXPECT_EQ(window->GetWorldPosition().y, 46.0F);

	// The resize box stops at the minimum size.
	moved = window->GetWorldPosition();
	Point3D corner = moved + Vector3D(window->GetElementWidth() + 3.0F, window->GetElementHeight() + 3.0F, 0.0F);
	Drag(corner, corner - Vector3D(400.0F, 400.0F, 0.0F));
	Frame();
	EXPECT_EQ(window->GetElementWidth(), 160.0F);
	EXPECT_EQ(window->GetElementHeight(), 90.0F);
	EXPECT_EQ(window->GetBackgroundElement()->GetElementWidth(), 160.0F);

	// The close box closes it.
	Click(ScreenPoint(window, window->GetElementWidth() - 9.0F, -11.0F));
	EXPECT_EQ(window, nullptr);
	EXPECT_TRUE(MenuBarShown());
	EXPECT_EQ(InputMgr::GetInputMode(), 0U);

	// The item's shortcut opens it again, and Escape closes it.
	Key(SDLK_t, KMOD_LCTRL);
	ASSERT_TRUE(window);
	Key(SDLK_ESCAPE);
	EXPECT_EQ(window, nullptr);

	// With no window left, Escape hides the menu bar and the game has the keys again.
	Key(SDLK_ESCAPE);
	Frame();
	EXPECT_FALSE(MenuBarShown());
	EXPECT_EQ(InputMgr::GetInputMode(), 7U);
	EXPECT_FALSE(TheInterfaceMgr->CursorShown());
	Key(SDLK_g);
	Frame();
	EXPECT_EQ(action->beginCount, 2);
}

namespace
{
	// A window with one of every widget, laid out in its content.
	class WidgetWindow : public TriggerWindow
	{
		public:

			PushButtonElement		*button;
			CheckBoxElement			*check;
			RadioButtonElement		*radio[2];
			SliderElement			*slider;
			ListBoxElement			*list;
			EditableTextElement		*numberBox;
			EditableTextElement		*textBox;
			PopupMenuElement		*popup;
			PaneBoxElement			*pane;
			IconButtonElement		*icon;
			ColorBoxElement			*swatch;
			TableElement			*table;
			OrthoViewportElement	*viewport;

			std::vector<EventType>	viewportEvents;
			int						viewportTracks = 0;
			int						tableScrolls = 0;

			template <class type> type *Place(type *element, float x, float y)
			{
				element->SetElementPosition(Point3D(x, y, 0.0F));
				AppendSubnode(element);
				return (element);
			}

			WidgetWindow() : TriggerWindow(440.0F, 300.0F, "Widgets", kWindowTitleBar | kWindowCloseBox | kWindowCenter)
			{
				Font *font = Font::Get("font/Gui");

				button = Place(new PushButtonElement("Press", font), 20.0F, 16.0F);
				button->SetToolTipText("Presses");
				check = Place(new CheckBoxElement("Tick", font), 120.0F, 16.0F);
				radio[0] = Place(new RadioButtonElement("One", font), 200.0F, 16.0F);
				radio[1] = Place(new RadioButtonElement("Two", font), 270.0F, 16.0F);
				slider = Place(new SliderElement(120.0F, 10), 20.0F, 60.0F);

				list = Place(new ListBoxElement(120.0F, 52.0F, 4, 13.0F, font), 20.0F, 90.0F);
				for (int a = 0; a < 10; a++)
				{
					list->AddListItem(new ListBoxItem(("Item " + std::to_string(a)).c_str()));
				}

				numberBox = Place(new EditableTextElement(80.0F, 13.0F, 6, font), 180.0F, 90.0F);
				numberBox->SetKeyFilter(&EditableTextElement::NumberKeyFilter);
				textBox = Place(new EditableTextElement(120.0F, 13.0F, 30, font), 180.0F, 120.0F);

				popup = Place(new PopupMenuElement(80.0F, 13.0F, 13.0F, font), 180.0F, 150.0F);
				for (const char *name : {"Red", "Green", "Blue"})
				{
					popup->GetMenu()->Append(new MenuItem(name));
				}

				popup->SetSelection(0);

				pane = Place(new PaneBoxElement(180.0F, 40.0F, font), 20.0F, 200.0F);
				pane->AddPaneItem(new PaneBoxItem("First"));
				pane->AddPaneItem(new PaneBoxItem("Second"));
				pane->SetSelection(0);

				icon = Place(new IconButtonElement(16.0F, 16.0F, "Kz/missing"), 240.0F, 200.0F);
				swatch = Place(new ColorBoxElement(20.0F, 20.0F, ColorRGBA(0.2F, 0.4F, 0.8F, 1.0F)), 280.0F, 200.0F);

				table = Place(new TableElement(100.0F, 40.0F), 320.0F, 240.0F);
				table->GetScrollBar()->SetMaxValue(5);
				table->GetScrollBar()->SetTriggerProc([](Element *, void *cookie) { static_cast<WidgetWindow *>(cookie)->tableScrolls++; }, this);

				viewport = Place(new OrthoViewportElement(60.0F, 40.0F, Vector2D(1.0F, 1.0F)), 340.0F, 90.0F);
				viewport->mouseProc = [](EventType eventType, const Point3D&, ViewportElement *, void *cookie) { static_cast<WidgetWindow *>(cookie)->viewportEvents.push_back(eventType); };
				viewport->mouseCookie = this;
				viewport->trackProc = [](const Point3D&, ViewportElement *, void *cookie) { static_cast<WidgetWindow *>(cookie)->viewportTracks++; };
				viewport->trackCookie = this;

				// Without the built data there is no font; the tests then fail on their own checks.
				if (font)
				{
					font->Release();
				}
			}
	};

	class WidgetDriveTest : public EngineDriver
	{
		protected:

			WidgetWindow	*window = nullptr;

			void SetUp(void) override
			{
				EngineDriver::SetUp();
				window = new WidgetWindow;
				TheInterfaceMgr->AddElement(window);
				Frame(2);
			}
	};
}

TEST_F(WidgetDriveTest, ButtonsBoxesAndSlidersAnswerTheMouse)
{
	ASSERT_EQ(InputMgr::GetInputMode(), 0U);

	Click(ScreenPoint(window->button, 32.0F, 5.0F));
	EXPECT_EQ(window->TriggerCount(window->button), 1);

	// Released outside, a button neither triggers nor stays pressed.
	Drag(ScreenPoint(window->button, 32.0F, 5.0F), ScreenPoint(window->button, 120.0F, 60.0F));
	EXPECT_EQ(window->TriggerCount(window->button), 1);
	EXPECT_EQ(window->button->GetElementState() & kElementSelected, 0U);

	// The tool tip comes after the mouse rests on the button for more than half a second.
	MouseMove(ScreenPoint(window->button, 20.0F, 5.0F).x, ScreenPoint(window->button, 20.0F, 5.0F).y);
	Frame(20);
	EXPECT_EQ(window->button->GetToolTipElement(), nullptr);

	// Past the delay without memory for the tip nothing is shown; with memory back it comes.
	SetThreadRequestLimit(0);
	for (int a = 0; a < 10; a++)
	{
		TheInterfaceMgr->InterfaceTask();
	}

	SetThreadRequestLimit(-1);
	EXPECT_EQ(window->button->GetToolTipElement(), nullptr);
	Frame(1);
	EXPECT_NE(window->button->GetToolTipElement(), nullptr);

	Click(ScreenPoint(window->check, 5.0F, 6.0F));
	EXPECT_EQ(window->check->GetValue(), 1);
	Click(ScreenPoint(window->check, -10.0F, 6.0F));
	EXPECT_EQ(window->check->GetValue(), 0);
	EXPECT_EQ(window->TriggerCount(window->check), 2);

	Click(ScreenPoint(window->radio[0], 5.0F, 6.0F));
	Click(ScreenPoint(window->radio[1], 5.0F, 6.0F));
	EXPECT_EQ(window->radio[0]->GetValue(), 0);
	EXPECT_EQ(window->radio[1]->GetValue(), 1);

	// The slider's indicator dragged to the far end gives the maximum; a click on the track jumps.
	Drag(ScreenPoint(window->slider, 4.0F, 2.0F), ScreenPoint(window->slider, 150.0F, 2.0F));
	EXPECT_EQ(window->slider->GetValue(), 10);
	EXPECT_GE(window->TriggerCount(window->slider), 1);
	Click(ScreenPoint(window->slider, 60.0F, 2.0F));
	EXPECT_EQ(window->slider->GetValue(), 5);

	Click(ScreenPoint(window->icon, 8.0F, 8.0F));
	EXPECT_NE(window->icon->GetElementState() & kElementSelected, 0U);
	Click(ScreenPoint(window->swatch, 10.0F, 10.0F));
	EXPECT_EQ(window->TriggerCount(window->icon), 1);
	EXPECT_EQ(window->TriggerCount(window->swatch), 1);

	Click(ScreenPoint(window->pane, 60.0F, -6.0F));
	EXPECT_EQ(window->pane->GetSelection(), 1);
	EXPECT_EQ(window->TriggerCount(window->pane), 1);

	// A viewport hears the press and the release, and tracks the mouse every frame between them.
	Point3D inside = ScreenPoint(window->viewport, 30.0F, 20.0F);
	MouseMove(inside.x, inside.y);
	MouseButton(inside.x, inside.y, true);
	Frame(3);
	MouseButton(inside.x, inside.y, false);
	EXPECT_EQ(window->viewportEvents, (std::vector<EventType>{kEventMouseLeftDown, kEventMouseLeftUp}));
	EXPECT_GE(window->viewportTracks, 4);
}

TEST_F(WidgetDriveTest, ListsScrollAndMenusPickByMouse)
{
	ListBoxElement *list = window->list;
	Point3D row = ScreenPoint(list, 40.0F, 6.0F);
	MouseMove(row.x, row.y);
	Wheel(-2);
	EXPECT_EQ(list->GetTopItem(), 2);
	Click(row);
	EXPECT_EQ(list->GetSelection(), 2);
	EXPECT_EQ(window->TriggerCount(list), 1);
	EXPECT_EQ(window->GetFocusElement(), list);
	Key(SDLK_DOWN);
	EXPECT_EQ(list->GetSelection(), 3);

	// Holding the scroll bar's down arrow: a step at the press, the next 150 ms later, then every 50 ms.
	ScrollBarElement *bar = list->GetScrollBar();
	int32 top = list->GetTopItem();
	Point3D arrow = ScreenPoint(bar, 8.0F, bar->GetElementHeight() - 4.0F);
	MouseMove(arrow.x, arrow.y);
	MouseButton(arrow.x, arrow.y, true);
	EXPECT_EQ(list->GetTopItem(), top + 1);
	Frame(5);
	EXPECT_EQ(list->GetTopItem(), top + 1);
	Frame(3);
	EXPECT_EQ(list->GetTopItem(), top + 2);
	Frame(10);
	MouseButton(arrow.x, arrow.y, false);
	EXPECT_EQ(list->GetTopItem(), 6);
	EXPECT_FALSE(bar->PartPressed(kPartDownButton));

	// The table's wheel moves its scroll bar and tells the owner.
	Point3D tablePoint = ScreenPoint(window->table, 30.0F, 20.0F);
	MouseMove(tablePoint.x, tablePoint.y);
	Wheel(-3);
	EXPECT_EQ(window->table->GetScrollBar()->GetValue(), 3);
	EXPECT_EQ(window->tableScrolls, 1);

	// A click on the popup opens its menu; the release of that click chooses nothing, a later click does.
	// Without memory for the whole menu, with every item's text, the click opens none.
	PopupMenuElement *popup = window->popup;
	for (int64 limit = 0; !TheInterfaceMgr->GetActiveMenu(); limit++)
	{
		ASSERT_LT(limit, 1000);
		SetThreadRequestLimit(limit);
		Click(ScreenPoint(popup, 20.0F, 6.0F));
		SetThreadRequestLimit(-1);
		ASSERT_EQ(window->TriggerCount(popup), 0) << limit;
	}

	MenuElement *menu = TheInterfaceMgr->GetActiveMenu();
	ASSERT_TRUE(menu);
	EXPECT_GE(menu->GetElementHeight(), 3.0F * 13.0F);
	EXPECT_EQ(popup->GetSelection(), 0);
	Point3D blue = ScreenPoint(menu, 20.0F, 2.0F * 13.0F + 6.0F);
	MouseMove(blue.x, blue.y);
	Click(blue);
	EXPECT_EQ(TheInterfaceMgr->GetActiveMenu(), nullptr);
	EXPECT_EQ(popup->GetSelection(), 2);
	EXPECT_STREQ(popup->GetText(), "Blue");
	EXPECT_EQ(window->TriggerCount(popup), 1);

	// A press outside an open menu only closes it.
	Click(ScreenPoint(popup, 20.0F, 6.0F));
	ASSERT_TRUE(TheInterfaceMgr->GetActiveMenu());
	Click(ScreenPoint(window->button, 32.0F, 5.0F));
	EXPECT_EQ(TheInterfaceMgr->GetActiveMenu(), nullptr);
	EXPECT_EQ(window->TriggerCount(window->button), 0);
}

TEST_F(WidgetDriveTest, TextBoxesFilterKeysAndCopyAndPasteThroughTheSystemClipboard)
{
	KzTest::ClipboardLock clipboard;
	EditableTextElement *numbers = window->numberBox;
	Click(ScreenPoint(numbers, 10.0F, 6.0F));
	EXPECT_EQ(window->GetFocusElement(), numbers);
	Type("12a3");
	EXPECT_STREQ(numbers->GetText(), "123");
	EXPECT_EQ(window->TriggerCount(numbers), 3);

	// Copy: the selection goes to the interface's clipboard, and to the system's when the program loses
	// the focus.
	EditableTextElement *text = window->textBox;
	Click(ScreenPoint(text, 10.0F, 6.0F));
	Type("Bus 42");
	Key(SDLK_HOME);
	for (int a = 0; a < 3; a++)
	{
		Key(SDLK_RIGHT, KMOD_LSHIFT);
	}

	Key(SDLK_c, KMOD_LCTRL);
	EXPECT_STREQ(TheInterfaceMgr->GetClipboardText(), "Bus");
	PushFocus(false);
	Frame();
	char *system = SDL_GetClipboardText();
	EXPECT_STREQ(system, "Bus");
	SDL_free(system);

	// Paste: the system's UTF-8 comes in as the engine's 8-bit text when the program gets the focus back.
	SDL_SetClipboardText("5 \xE2\x82\xAC");
	Frame(2);
	ASSERT_TRUE(TheEngine->GetEngineFlags() & kEngineActive);
	EXPECT_STREQ(TheInterfaceMgr->GetClipboardText(), "5 \x80");
	Key(SDLK_END);
	Key(SDLK_v, KMOD_LCTRL);
	EXPECT_STREQ(text->GetText(), "Bus 425 \x80");

	// Pasted into the number box, only the digits get through the filter.
	Click(ScreenPoint(numbers, 10.0F, 6.0F));
	Key(SDLK_END);
	Key(SDLK_v, KMOD_LCTRL);
	EXPECT_STREQ(numbers->GetText(), "1235");

	// Cut takes the selection out; a double click selects a word.
	Click(ScreenPoint(text, 2.0F, 6.0F));
	Click(ScreenPoint(text, 2.0F, 6.0F));
	int32 start;
	int32 end;
	text->GetSelection(&start, &end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 3);
	Key(SDLK_x, KMOD_LCTRL);
	EXPECT_STREQ(text->GetText(), " 425 \x80");
	EXPECT_STREQ(TheInterfaceMgr->GetClipboardText(), "Bus");
}
