#include "interface/EngineDriver.h"
#include "interface/EditableText.h"
#include "interface/Frames.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/PluginMgr.h"
#include "interface/Viewport.h"
#include "interface/Widgets.h"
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

	// A dialog that closes on Escape and tells the test when it goes.
	class DriveWindow : public Window
	{
		public:

			DriveWindow		**holder;
			std::vector<Element *>	triggers;

			explicit DriveWindow(DriveWindow **pointer) : Window(300.0F, 200.0F, "Drive", kWindowTitleBar | kWindowCloseBox | kWindowResizeBox | kWindowCenter)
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
