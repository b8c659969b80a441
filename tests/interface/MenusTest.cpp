/*
 * Tests how an open menu follows the mouse and closes, where plug-in items land in the tools menu,
 * and how a viewport camera behaves near the vertical. The menu tests send events to a menu
 * element laid over a shared four-item menu and read the chosen index from its completion
 * callback. The camera test runs without the interface fixture.
 */
#include "interface/InterfaceFixture.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/Menus.h"
#include "interface/PluginMgr.h"
#include "interface/Viewport.h"
#include "world/Camera.h"

#include <cmath>

using namespace Kz;

namespace
{
	class MenusTest : public KzTest::InterfaceFixture
	{
		protected:

			Font		*font = nullptr;
			Menu		menu;
			// Stays -1 until a menu completes, so a test can tell that nothing was chosen.
			int			chosen = -1;

			void SetUp(void) override
			{
				Start(true);
				font = GetGuiFont();
				for (const char *text : {"Open", "", "Disabled", "Close"})
				{
					menu.Append(new MenuItem(text));
				}

				menu[2]->SetMenuItemFlags(kMenuItemDisabled);
			}

			void TearDown(void) override
			{
				// The open element works on the items of the menu, so it is closed before they are
				// purged, and the interface goes last.
				TheInterfaceMgr->SetActiveMenu(nullptr);
				menu.PurgeMenu();
				InterfaceFixture::TearDown();
			}

			// Opens an element over the shared menu and makes it the active one. The callback
			// stores the highlighted index at completion. Tests close the element through the
			// interface manager instead of deleting it.
			MenuElement *Open(int32 initial, MenuStyle style)
			{
				MenuElement *element = new MenuElement(0.0F, 13.0F, font, initial, &menu, style);
				element->SetCompletionProc([](MenuElement *m, void *cookie) { *static_cast<int *>(cookie) = m->GetHighlightItem(); }, &chosen);
				TheInterfaceMgr->SetActiveMenu(element, true);
				return (element);
			}

			// A point near the middle of a 13-pixel row: index 3 gives y = 45, inside 39 to 52.
			static Point3D Row(int32 index)
			{
				return (Point3D(10.0F, (float) index * 13.0F + 6.0F, 0.0F));
			}
	};
}

TEST_F(MenusTest, TheOpeningReleaseChoosesNothingAndDisabledItemsNeverHighlight)
{
	// Released at once on the first highlighted item: nothing.
	MenuElement *element = Open(0, kMenuStylePlain);
	element->HandleMouseEvent(kEventMouseLeftUp, kPartMenu, Row(0));
	ASSERT_EQ(TheInterfaceMgr->GetActiveMenu(), element);
	EXPECT_EQ(chosen, -1);

	// Separators and disabled items never highlight.
	element->HandleMouseEvent(kEventMouseMove, kPartMenu, Row(1));
	EXPECT_EQ(element->GetHighlightItem(), -1);
	element->HandleMouseEvent(kEventMouseMove, kPartMenu, Row(2));
	EXPECT_EQ(element->GetHighlightItem(), -1);

	// Another item released within 250 ms chooses nothing; after 250 ms it does.
	element->HandleMouseEvent(kEventMouseMove, kPartMenu, Row(3));
	element->HandleMouseEvent(kEventMouseLeftUp, kPartMenu, Row(3));
	EXPECT_EQ(chosen, -1);
	ASSERT_EQ(TheInterfaceMgr->GetActiveMenu(), element);
	// No time is waited for here: a fresh press inside the menu makes the next release count.
	element->HandleMouseEvent(kEventMouseLeftDown, kPartMenu, Row(3));
	element->HandleMouseEvent(kEventMouseLeftUp, kPartMenu, Row(3));
	EXPECT_EQ(chosen, 3);
	EXPECT_EQ(TheInterfaceMgr->GetActiveMenu(), nullptr);
	EXPECT_EQ(TheInterfaceMgr->GetTrackingElement(), nullptr);

	// Released outside its items, a plain menu closes; a menu-bar menu stays open.
	Open(-1, kMenuStylePlain)->HandleMouseEvent(kEventMouseLeftUp, kPartMenu, Point3D(10.0F, 200.0F, 0.0F));
	EXPECT_EQ(TheInterfaceMgr->GetActiveMenu(), nullptr);
	MenuElement *barMenu = Open(-1, kMenuStyleMenuBar);
	barMenu->HandleMouseEvent(kEventMouseLeftUp, kPartMenu, Point3D(10.0F, 200.0F, 0.0F));
	EXPECT_EQ(TheInterfaceMgr->GetActiveMenu(), barMenu);
	// Escape goes through the interface manager, which passes it on to the active menu.
	TheInterfaceMgr->HandleKeyboardEvent(kEventKeyDown, kKeyCodeEscape, 0);
	EXPECT_EQ(TheInterfaceMgr->GetActiveMenu(), nullptr);
}

TEST_F(MenusTest, PluginItemsGoBetweenTheToolsAnchors)
{
	ASSERT_EQ(Manager<PluginMgr>::New(), kEngineOkay);
	Menu *tools = ThePluginMgr->GetToolsMenu()->GetMenu();
	int32 before = tools->GetElementCount();

	// Without before, each item goes first in the block; with it, last: in reverse and in order of adding.
	MenuItem *items[4] = {new MenuItem("a"), new MenuItem("b"), new MenuItem("c"), new MenuItem("d")};
	// The block grows as a, ba, bac, bacd.
	ThePluginMgr->AddToolMenuItem(items[0], false);
	ThePluginMgr->AddToolMenuItem(items[1], false);
	ThePluginMgr->AddToolMenuItem(items[2], true);
	ThePluginMgr->AddToolMenuItem(items[3], true);

	std::string order;
	for (const MenuItem *item = tools->First(); item; item = item->Next())
	{
		order += (item->Separator()) ? std::string("-") : std::string(item->GetText()).substr(0, 1);
	}

	// Console, frame rate, statistics, network, a separator, screenshot, the first anchor, the block, the
	// second anchor, quit.
	EXPECT_EQ(order, "CFSN-T-bacd-Q");
	EXPECT_EQ(tools->GetElementCount(), before + 4);
	EXPECT_EQ(TheInterfaceMgr->GetMenuBar()->GetPulldownList()->First()->GetMenu(), ThePluginMgr->GetToolsMenu());
	Manager<PluginMgr>::Delete();
	// Deleting the manager also takes its tools menu off the menu bar.
	EXPECT_TRUE(TheInterfaceMgr->GetMenuBar()->GetPulldownList()->Empty());
}

TEST(ViewportTest, CameraStaysDefinedLookingStraightDownOrUp)
{
	FrustumViewportElement viewport(64.0F, 48.0F, 2.0F);
	// The float 1.5707964 lies slightly above a quarter turn, and 3.0 far beyond it. Looking
	// exactly along the vertical, a cross product with the up axis vanishes and cannot be
	// normalised, so the altitude has to be held short of it.
	const float kAltitudes[] = {0.5F, 1.5707964F, -1.5707964F, 3.0F};
	for (float altitude : kAltitudes)
	{
		viewport.SetCameraTransform(0.3F, altitude, Point3D(1.0F, 2.0F, 3.0F));
		EXPECT_LT(std::fabs(viewport.GetCameraAltitude()), 1.5707964F) << altitude;

		const Transform4D& t = viewport.GetViewportCamera()->GetNodeTransform();
		for (int32 axis = 0; axis < 3; axis++)
		{
			const Vector3D& v = t[axis];
			EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << altitude;
			EXPECT_NEAR(Magnitude(v), 1.0F, 1.0e-4F) << altitude << " " << axis;
		}

		// A positive altitude looks down.
		EXPECT_EQ(t[2].z < 0.0F, viewport.GetCameraAltitude() > 0.0F) << altitude;
		EXPECT_NEAR(Dot(t[0], t[2]), 0.0F, 1.0e-4F) << altitude;
	}
}
