/*
 * Exercises the interface manager through its public calls: titles, colours, window stacking and
 * activation, input mode, the task and render passes, clipboard, cursor, mouse and key routing,
 * menus and display changes. A test calls Start before it touches the manager, builds windows or
 * elements, hands them to TheInterfaceMgr and reads the outcome back from the manager or from the
 * elements. The logging windows share windowLog, where "+name" is an activation, "-name" a
 * deactivation, "~name" the end of a window and "task name" a task call, so the order of the
 * entries is checked as well as their presence. Mouse positions and expected coordinates are in
 * display units, with y growing downwards.
 */
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/StringTable.h"
#include "interface/InterfaceFixture.h"
#include "interface/InterfaceMgr.h"
#include "interface/Frames.h"
#include "interface/Menus.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "texture/TextureFile.h"
#include "TextureWriter.h"
#include "world/Camera.h"
#include "world/Node.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Kz;

namespace
{
	class InterfaceMgrTest : public KzTest::InterfaceFixture
	{
		protected:

			// The title is read by the caller after root has gone out of scope, so the returned
			// pointer must not refer to storage inside the nodes.
			static const char *CategoryTitle(void)
			{
				Node root;
				Node *node = new Node;
				root.AppendSubnode(node);

				// Starts as null, so that a call which leaves it unset fails the callers' string
				// comparison and does not compare garbage.
				const char *title = nullptr;
				EXPECT_EQ(node->GetCategoryType(0, &title), Type('NODE'));
				return (title);
			}

			// The callers that use the result without a check rely on RegisterStandardProperties
			// having run first.
			static const PropertyRegistration *FindRegistration(Type type)
			{
				return (Registrable<Property, PropertyRegistration>::FindRegistration(type));
			}
	};

	// One expected title: the identifier is a path of codes from the outermost group inwards, and
	// text is what the engine's table must hold there.
	struct TitleCase
	{
		StringID	identifier;
		const char	*text;
	};
}

TEST_F(InterfaceMgrTest, EngineTableTitlesNodesAndProperties)
{
	Start(true);
	// Runs after Start on purpose: the display names are taken from the table that exists at this
	// moment, and registering without a table gives placeholders, as the next test shows.
	Property::RegisterStandardProperties();

	EXPECT_STREQ(CategoryTitle(), "Node");

	const PropertyRegistration *clear = FindRegistration('CLER');
	// Stops the test here on null, since the registration is used several times below, even after
	// the manager has been deleted.
	ASSERT_TRUE(clear);
	EXPECT_STREQ(clear->GetDisplayName(), "Clear Color");
	EXPECT_STREQ(FindRegistration('VISB')->GetDisplayName(), "Visibility Range");

	// Named, the engine's types are offered by their rules.
	Node rootZone('ZONE');
	// Both zones have the same type and differ only in their place: rootZone has nothing above it,
	// innerZone is a subnode. This shows that the clear colour rule looks at the position in the
	// tree and not just at the type.
	Node *innerZone = new Node('ZONE');
	Node *geometry = new Node('GEOM');
	rootZone.AppendSubnode(innerZone);
	rootZone.AppendSubnode(geometry);
	EXPECT_TRUE(clear->ValidNode(&rootZone));
	EXPECT_FALSE(clear->ValidNode(innerZone));
	EXPECT_TRUE(FindRegistration('ACST')->ValidNode(geometry));
	EXPECT_TRUE(FindRegistration('SCAL')->ValidNode(innerZone));

	// Every title the world's settings name, and the controller test range the world reads.
	const TitleCase kTitles[] =
	{
		{StringID('NODE', 'NODE'), "Node"},
		{StringID('NODE', 'NODE', 'NAME'), "Name"},
		{StringID('NODE', 'NODE', 'DSBL'), "Disabled"},
		{StringID('NODE', 'NODE', 'ANIM'), "Animated"},
		{StringID('NODE', 'NODE', 'CTRG'), "Controller woken by camera distance"},
		{StringID('NODE', 'NODE', 'CTVS'), "Camera distance test requires visibility"},
		{StringID('NODE', 'NODE', 'SALL'), "Update all subnodes"},
		{StringID('NODE', 'NODE', 'FNVP'), "Forced visible in portals"},
		{StringID('NODE', 'NODE', 'EXRP'), "Excluded from reflection and refraction"},
		{StringID('NODE', 'NODE', 'CTRG', 'RANG'), "100"},
		{StringID('PROP', 'INTR'), "Interaction"},
		{StringID('PROP', 'ACST'), "Acoustics"},
		{StringID('PROP', 'SCAL'), "Scale"},
		{StringID('PROP', 'CLER', 'COLR'), "Clear color"},
		{StringID('PROP', 'CLER', 'PICK'), "Clear Color"},
		{StringID('PROP', 'ACST', 'DRCT'), "Direct volume (%)"},
		{StringID('PROP', 'ACST', 'DRCH'), "Direct high-frequency volume (%)"},
		{StringID('PROP', 'ACST', 'REFL'), "Reflection volume (%)"},
		{StringID('PROP', 'ACST', 'REFH'), "Reflection high-frequency volume (%)"},
		{StringID('PROP', 'VISB', 'RANG'), "Range"},
		{StringID('PROP', 'SCAL', 'FACT'), "Factor"},
	};

	const StringTable *table = TheInterfaceMgr->GetStringTable();
	for (const TitleCase& title : kTitles)
	{
		EXPECT_STREQ(table->GetString(title.identifier), title.text);
		// The static call must agree with the table itself. It is also the form that can be called
		// when no manager exists, which the end of this test does.
		EXPECT_STREQ(InterfaceMgr::GetEngineString(title.identifier), title.text);
	}

	// The registrations keep their names when the table goes with the interface manager.
	Manager<InterfaceMgr>::Delete();
	EXPECT_STREQ(clear->GetDisplayName(), "Clear Color");
	// No manager exists here, so the call has to answer with the placeholder and must not reach
	// through TheInterfaceMgr.
	EXPECT_STREQ(InterfaceMgr::GetEngineString(StringID('NODE')), "<missing>");
}

TEST_F(InterfaceMgrTest, MissingTableAnswersMissing)
{
	// Without the engine's table the lookups below give the same placeholder text and not null, so
	// a caller can show the result without testing it.
	Start(false);

	EXPECT_STREQ(TheInterfaceMgr->GetStringTable()->GetString(StringID('NODE')), "<missing>");
	EXPECT_STREQ(InterfaceMgr::GetEngineString(StringID('PROP', 'ACST', 'DRCT')), "<missing>");
	EXPECT_STREQ(CategoryTitle(), "<missing>");
	EXPECT_STREQ(TheInterfaceMgr->GetMenuKeyLabel(kMenuKeyLabelCommand), "<missing>");

	// A setting is still made, titled or not.
	AcousticsProperty acoustics;
	// GetSetting hands over a new object, and the unique_ptr deletes it when the test ends.
	std::unique_ptr<Setting> setting(acoustics.GetSetting(0));
	ASSERT_TRUE(setting);
	EXPECT_EQ(setting->GetSettingIdentifier(), Type('DRCT'));

	// Registered while there is no table, so the placeholder itself becomes the display name.
	Property::RegisterStandardProperties();
	EXPECT_STREQ(FindRegistration('INTR')->GetDisplayName(), "<missing>");
}

namespace
{
	using KzTest::FocusElement;
	using KzTest::LogWindow;
	using KzTest::WindowEventRecord;
	using KzTest::WindowLog;

	// A colour variable with its default. The value has two hex digits for each channel, and the
	// floats hold the same channels from 0 to 255: "804040" is 0x80, 0x40, 0x40, or 128, 64, 64.
	struct ColorCase
	{
		const char	*name;
		int32		index;
		const char	*value;
		float		red, green, blue;
	};

	// These colours have a variable of their own. The shade and glaze colours have none here,
	// because they follow the window colour and are checked apart.
	const ColorCase kColorCases[] =
	{
		{"desktopColor", kInterfaceColorDesktop, "804040", 128.0F, 64.0F, 64.0F},
		{"windowColor", kInterfaceColorWindow, "A0B0C0", 160.0F, 176.0F, 192.0F},
		{"backgroundColor", kInterfaceColorBackground, "A0A0A0", 160.0F, 160.0F, 160.0F},
		{"hiliteColor", kInterfaceColorHilite, "00C080", 0.0F, 192.0F, 128.0F},
		{"buttonColor", kInterfaceColorButton, "40D0FF", 64.0F, 208.0F, 255.0F},
		{"pageColor", kInterfaceColorPage, "787878", 120.0F, 120.0F, 120.0F},
		{"windowTitleColor", kInterfaceColorWindowTitle, "FFFFFF", 255.0F, 255.0F, 255.0F},
		{"buttonTitleColor", kInterfaceColorButtonTitle, "000000", 0.0F, 0.0F, 0.0F},
		{"menuTitleColor", kInterfaceColorMenuTitle, "000000", 0.0F, 0.0F, 0.0F}
	};

	// The name goes into the failure message, since a loop over many colours would otherwise
	// report the same line for each. EXPECT_FLOAT_EQ leaves room for the rounding of the division
	// by 255.
	void ExpectColor(const ColorRGBA& color, float red, float green, float blue, float alpha, const char *name)
	{
		EXPECT_FLOAT_EQ(color.red, red) << name;
		EXPECT_FLOAT_EQ(color.green, green) << name;
		EXPECT_FLOAT_EQ(color.blue, blue) << name;
		EXPECT_FLOAT_EQ(color.alpha, alpha) << name;
	}

	// Makes a logging window and adds it to the manager. The state is set before AddElement
	// because the manager decides on activation while adding: a window hidden only afterwards
	// would already have been activated and would have left entries in the log.
	Window *AddWindow(const char *name, WindowLog *log, uint32 state = 0, uint32 flags = 0)
	{
		LogWindow *window = new LogWindow(name, log, flags);
		// The qualified name calls Element's own version even where a window class overrides it.
		window->Element::SetElementState(state);
		TheInterfaceMgr->AddElement(window);
		return (window);
	}

	// Copies the manager's window list from the bottom window to the topmost, so the last entry is
	// the one in front. Sub-windows are not in this list; they are found under their owners.
	std::vector<Window *> ListedWindows(void)
	{
		std::vector<Window *> windows;
		for (const WindowLink *link = TheInterfaceMgr->GetWindowList()->First(); link; link = link->Next())
		{
			windows.push_back(link->GetWindow());
		}

		return (windows);
	}

	// Collects the direct subnodes in tree order, without going deeper, for comparison with
	// ListedWindows.
	std::vector<Element *> Subelements(const Element *element)
	{
		std::vector<Element *> subelements;
		for (Element *subnode = element->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			subelements.push_back(subnode);
		}

		return (subelements);
	}

	// A full-screen interface that counts its tasks, or an element that records what the mouse tracking
	// hands it.
	class CountInterface : public Interface
	{
		public:

			int		taskCount = 0;

			CountInterface() : Interface(kElementInterface)
			{
			}

			void InterfaceTask(void) override
			{
				taskCount++;
			}
	};

	class TrackElement : public Element
	{
		public:

			// Holds one entry for each TrackTask call, so its size also tells how often the
			// element was tracked.
			std::vector<Point3D>	points;
			Type					part = 0;

			TrackElement() : Element('TEST', 10.0F, 10.0F)
			{
			}

			void TrackTask(Type trackPart, const Point3D& position) override
			{
				part = trackPart;
				points.push_back(position);
			}
	};

	// An element with a renderable of its own, used to see whether, and in which order, elements
	// are collected for drawing.
	class Quad : public RenderableElement
	{
		public:

			// Four vertices of three floats, matching the counts given in Build. The values can
			// stay zero because no test looks at the drawn shape, and as a member the array lives
			// as long as the element whose renderable is given its address.
			float	position[12] = {};

			Quad(float width, float height) : RenderableElement('QUAD', kRenderQuads, width, height)
			{
			}

			void Build(void) override
			{
				GetRenderable()->SetVertexCount(4);
				GetRenderable()->SetVertexArray(kArrayPosition, position, 3);
				RenderableElement::Build();
			}
	};
}

TEST_F(InterfaceMgrTest, ColorVariablesStartAtDefaultsAndFollowTheirValues)
{
	Start(false);

	for (const ColorCase& c : kColorCases)
	{
		const Variable *variable = TheEngine->GetVariable(c.name);
		ASSERT_TRUE(variable) << c.name;
		EXPECT_STREQ(variable->GetValue(), c.value);
		// Compared for equality and not with a mask, so any further flag on the variable fails
		// too.
		EXPECT_EQ(variable->GetVariableFlags(), uint32(kVariablePermanent)) << c.name;
		ExpectColor(TheInterfaceMgr->GetInterfaceColor(c.index), c.red / 255.0F, c.green / 255.0F, c.blue / 255.0F, 1.0F, c.name);
	}

	// Half the window colour, at two opacities; the desktop colour clears the frame.
	ExpectColor(TheInterfaceMgr->GetInterfaceColor(kInterfaceColorWindowShade), 80.0F / 255.0F, 88.0F / 255.0F, 96.0F / 255.0F, 0.75F, "shade");
	// The default window colour is 160, 176, 192, so both derived colours are 80, 88, 96 and
	// differ in their alpha alone.
	ExpectColor(TheInterfaceMgr->GetInterfaceColor(kInterfaceColorWindowGlaze), 80.0F / 255.0F, 88.0F / 255.0F, 96.0F / 255.0F, 0.25F, "glaze");
	ExpectColor(TheInterfaceMgr->GetInterfaceCamera()->GetClearColor(), 128.0F / 255.0F, 64.0F / 255.0F, 64.0F / 255.0F, 1.0F, "clear");

	// One assignment has to reach the window colour and the colours derived from it: "204060" is
	// 32, 64, 96, and half of that is 16, 32, 48.
	TheEngine->GetVariable("windowColor")->SetValue("204060");
	ExpectColor(TheInterfaceMgr->GetInterfaceColor(kInterfaceColorWindow), 32.0F / 255.0F, 64.0F / 255.0F, 96.0F / 255.0F, 1.0F, "window");
	ExpectColor(TheInterfaceMgr->GetInterfaceColor(kInterfaceColorWindowGlaze), 16.0F / 255.0F, 32.0F / 255.0F, 48.0F / 255.0F, 0.25F, "glaze");
	TheEngine->GetVariable("desktopColor")->SetValue("0000FF");
	// Read from the camera and not from the colour table, so the new value must have been passed
	// on to the camera as well.
	ExpectColor(TheInterfaceMgr->GetInterfaceCamera()->GetClearColor(), 0.0F, 0.0F, 1.0F, 1.0F, "clear");

	// Once the manager is gone its variables stay, and changing them reaches nothing.
	Manager<InterfaceMgr>::Delete();
	// Set while no manager exists. The manager started next has to read this value and not its
	// default, which the hilite check below shows.
	TheEngine->GetVariable("hiliteColor")->SetValue("FFFFFF");
	ASSERT_EQ(Manager<InterfaceMgr>::New(), kEngineOkay);

	// A variable that exists keeps its value.
	EXPECT_STREQ(TheEngine->GetVariable("windowColor")->GetValue(), "204060");
	ExpectColor(TheInterfaceMgr->GetInterfaceColor(kInterfaceColorWindowShade), 16.0F / 255.0F, 32.0F / 255.0F, 48.0F / 255.0F, 0.75F, "shade");
	ExpectColor(TheInterfaceMgr->GetInterfaceColor(kInterfaceColorHilite), 1.0F, 1.0F, 1.0F, 1.0F, "hilite");
	ExpectColor(TheInterfaceMgr->GetInterfaceCamera()->GetClearColor(), 0.0F, 0.0F, 1.0F, 1.0F, "clear");
}

TEST_F(InterfaceMgrTest, MenuKeyLabelsComeFromEngineTable)
{
	Start(true);

	// The order must follow the label indices. If the count grows and this list does not, the
	// added entries are null and the comparison fails for any text the manager returns.
	const char *const kLabels[kMenuKeyLabelCount] = {"Ctrl+", "Ctrl+Shift+", "Left", "Right", "Up", "Down"};
	for (int32 a = 0; a < kMenuKeyLabelCount; a++)
	{
		EXPECT_STREQ(TheInterfaceMgr->GetMenuKeyLabel(a), kLabels[a]);
	}
}

TEST_F(InterfaceMgrTest, WindowsStackAndPassActivationToTopmostUsableWindow)
{
	Start(false);
	// Gathers event and window pairs during the whole test, and is cleared just before the one
	// step whose events are compared.
	WindowEventRecord record;

	Window *a = AddWindow("a", &windowLog);
	Window *b = AddWindow("b", &windowLog);
	Window *c = AddWindow("c", &windowLog);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), c);
	// The old window is deactivated before the new one is activated, so "-a" stands before "+b".
	EXPECT_EQ(windowLog, WindowLog({"+a", "-a", "+b", "-b", "+c"}));

	// A hidden window goes on top without being activated.
	Window *hidden = AddWindow("hidden", &windowLog, kElementHidden);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), c);
	EXPECT_EQ(ListedWindows(), std::vector<Window *>({a, b, c, hidden}));

	windowLog.clear();
	// Raises a above the hidden window too, so activation changes the order of the list and not
	// only the active window.
	TheInterfaceMgr->SetActiveWindow(a);
	EXPECT_EQ(windowLog, WindowLog({"-c", "+a"}));
	EXPECT_EQ(ListedWindows(), std::vector<Window *>({b, c, hidden, a}));
	// The window list and the node tree hold the same order separately, so raising a window has to
	// move it in both.
	EXPECT_EQ(Subelements(TheInterfaceMgr->GetWindowRoot()), std::vector<Element *>({b, c, hidden, a}));

	// Activating the active window changes nothing.
	windowLog.clear();
	TheInterfaceMgr->SetActiveWindow(a);
	EXPECT_TRUE(windowLog.empty());

	// Removing the active window passes over the hidden one; a disabled one is passed over too.
	b->Disable();
	// The order is now b, c, hidden, a. With a gone, the search from the top skips hidden and
	// stops at c. That b is disabled matters only in the next step, when c is hidden and nothing
	// is left to activate.
	TheInterfaceMgr->RemoveElement(a);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), c);
	// RemoveElement detaches the window without deleting it, so the test must do that itself.
	EXPECT_EQ(a->GetSuperNode(), nullptr);
	delete a;

	// Hiding the active window leaves none that can be active.
	record.events.clear();
	c->Hide();
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), nullptr);
	// Exactly one event is expected, for the window that was hidden, as no other window takes its
	// place.
	EXPECT_EQ(record.events, (std::vector<std::pair<EventType, Window *>>({{kEventWindowChange, c}})));

	b->Enable();
	// Asks for a new choice, with b now the one window that is both visible and enabled.
	TheInterfaceMgr->SelectActiveWindow();
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), b);

	// Non-windows go under the element root and are never active.
	Element *plain = new Element('TEST');
	TheInterfaceMgr->AddElement(plain);
	EXPECT_EQ(plain->GetSuperNode(), TheInterfaceMgr->GetElementRoot());
	TheInterfaceMgr->RemoveElement(plain);
	EXPECT_EQ(plain->GetSuperNode(), nullptr);
	delete plain;
}

TEST_F(InterfaceMgrTest, ActivatingOwnerActivatesSubwindowAndRaisesBoth)
{
	Start(false);

	Window *owner = AddWindow("owner", &windowLog);
	Window *other = AddWindow("other", &windowLog);
	LogWindow *sub = new LogWindow("sub", &windowLog);
	owner->AddSubwindow(sub);
	Element *content = new Element('TEST');
	owner->AppendSubnode(content);
	// A sub-window added to an owner that is not active does not take the activation away from
	// another window.
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), other);

	TheInterfaceMgr->SetActiveWindow(owner);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), sub);
	// The sub-window is active but not listed: the list holds top-level windows, and the owner is
	// raised in place of its sub-window.
	EXPECT_EQ(ListedWindows(), std::vector<Window *>({other, owner}));
	// The content was appended after sub, so finding sub last shows that it was also raised within
	// its owner.
	EXPECT_EQ(owner->GetLastSubnode(), sub);
	EXPECT_EQ(TheInterfaceMgr->GetWindowRoot()->GetLastSubnode(), owner);

	// Removing a sub-window activates its owner, not the topmost window.
	TheInterfaceMgr->RemoveElement(sub);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), owner);
	delete sub;

	// A sub-window that is itself an owner hands the activation down the chain.
	LogWindow *middle = new LogWindow("middle", &windowLog);
	LogWindow *inner = new LogWindow("inner", &windowLog);
	owner->AddSubwindow(middle);
	middle->AddSubwindow(inner);
	// Activating the other window first makes the next call a real change, whatever adding the
	// sub-windows did to the activation.
	TheInterfaceMgr->SetActiveWindow(other);
	TheInterfaceMgr->SetActiveWindow(owner);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), inner);

	// Deleting an owner that holds the active window activates the topmost other window.
	delete owner;
	// The active window was inner, two levels below the deleted owner, so the manager must notice
	// the loss of a window that was never in its list.
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), other);
	EXPECT_EQ(ListedWindows(), std::vector<Window *>({other}));
}

TEST_F(InterfaceMgrTest, OpenWindowsGiveInputToInterface)
{
	Start(false, true);

	EXPECT_FALSE(TheInterfaceMgr->CursorShown());

	// A passive window alone leaves the input with the game.
	Window *passive = AddWindow("passive", &windowLog, 0, kWindowPassive);
	// In this test the mode reads 7 while the game has the input and 0 while a window has it.
	EXPECT_EQ(InputMgr::GetInputMode(), 7U);
	EXPECT_FALSE(TheInterfaceMgr->CursorShown());

	// The handler is empty because only its place in the list counts: opening a window that takes
	// the input must clear the list, so that keys go to the interface.
	KeyboardEventInterceptor interceptor([](EventType, int32, int32, uint32, void *) {}, nullptr);
	TheEngine->keyboardEventInterceptorList.Append(&interceptor);

	Window *window = AddWindow("window", &windowLog);
	EXPECT_EQ(InputMgr::GetInputMode(), 0U);
	EXPECT_TRUE(TheInterfaceMgr->CursorShown());
	EXPECT_TRUE(TheEngine->keyboardEventInterceptorList.Empty());

	// A disabled window does not count as open, so the input goes back to the game although the
	// window is still there.
	window->Disable();
	EXPECT_EQ(InputMgr::GetInputMode(), 7U);
	window->Enable();
	EXPECT_EQ(InputMgr::GetInputMode(), 0U);

	window->Close();
	EXPECT_EQ(InputMgr::GetInputMode(), 7U);
	EXPECT_FALSE(TheInterfaceMgr->CursorShown());

	// Without the control the mode stays as it is.
	TheInterfaceMgr->SetInputModeControl(false);
	AddWindow("again", &windowLog);
	// The mode is still 7 from the close above. With the control on, this window would have set it
	// to 0.
	EXPECT_EQ(InputMgr::GetInputMode(), 7U);
	passive->Close();
}

TEST_F(InterfaceMgrTest, InterfaceTaskRunsTrackingInterfacesAndWindows)
{
	Start(false, true);

	TrackElement *tracker = new TrackElement;
	tracker->SetElementPosition(Point3D(100.0F, 40.0F, 0.0F));
	TheInterfaceMgr->AddElement(tracker);
	// No render pass runs in this test, so the element's position has to be brought up to date by
	// hand before the tracking works with it.
	TheInterfaceMgr->GetElementRoot()->Update();
	TheInterfaceMgr->SetTrackingElement(tracker, 'BTTN');

	// The mouse stays on the display.
	TheInterfaceMgr->SetMousePosition({130, -5});
	EXPECT_EQ(TheInterfaceMgr->GetMousePosition().y, 0);
	// Positions are limited to the display size, with the far edge included: 700 becomes 640 and
	// 500 becomes 480, not 639 and 479.
	TheInterfaceMgr->SetMousePosition({700, 500});
	EXPECT_EQ(TheInterfaceMgr->GetMousePosition().x, 640);
	EXPECT_EQ(TheInterfaceMgr->GetMousePosition().y, 480);
	TheInterfaceMgr->SetMousePosition({130, 55});

	CountInterface *screen = new CountInterface;
	TheInterfaceMgr->AddElement(screen);

	LogWindow *first = static_cast<LogWindow *>(AddWindow("first", &windowLog));
	AddWindow("second", &windowLog);
	// The window closes itself from within its own task, while the manager is going through the
	// list. The walk must survive that and still reach the second window.
	first->closeInTask = true;

	windowLog.clear();
	TheInterfaceMgr->InterfaceTask();
	ASSERT_EQ(tracker->points.size(), 1U);
	EXPECT_EQ(tracker->part, Type('BTTN'));
	// The position arrives relative to the element: 130 - 100 is 30 and 55 - 40 is 15.
	EXPECT_EQ(tracker->points[0].x, 30.0F);
	EXPECT_EQ(tracker->points[0].y, 15.0F);
	EXPECT_EQ(screen->taskCount, 1);
	// Tasks run from the bottom window upwards. No activation entries appear, because the window
	// that closed was not the active one.
	EXPECT_EQ(windowLog, WindowLog({"task first", "~first", "task second"}));

	// A deleted tracking element stops the tracking.
	delete tracker;
	// The manager must forget the element when it is destroyed, or the next InterfaceTask would
	// call TrackTask on freed memory.
	EXPECT_EQ(TheInterfaceMgr->GetTrackingElement(), nullptr);
	TheInterfaceMgr->InterfaceTask();
	EXPECT_EQ(screen->taskCount, 2);
}

TEST_F(InterfaceMgrTest, RenderTaskSetsDisplayCameraAndCollectsElementsBeforeWindows)
{
	Start(false, true);

	// With these flags the window adds no renderables of its own, so the count below covers just
	// the two quads.
	Window *window = AddWindow("window", &windowLog, 0, kWindowPlain | kWindowNoBackground);
	window->SetElementPosition(Point3D(10.0F, 20.0F, 0.0F));
	Quad *windowQuad = new Quad(50.0F, 30.0F);
	window->AppendSubnode(windowQuad);
	Quad *screenQuad = new Quad(640.0F, 480.0F);
	// Added after the window but expected first in the list, so the result comes from the order of
	// the roots and not from the order of adding.
	TheInterfaceMgr->AddElement(screenQuad);

	TheInterfaceMgr->RenderTask();
	const OrthoCameraObject *camera = TheInterfaceMgr->GetInterfaceCamera();
	EXPECT_EQ(TheGraphicsMgr->GetCameraObject(), camera);
	const Rect& view = camera->GetViewRect();
	EXPECT_EQ(view.right, 640);
	EXPECT_EQ(view.bottom, 480);
	EXPECT_EQ(camera->GetOrthoRight(), 640.0F);
	EXPECT_EQ(camera->GetOrthoBottom(), 480.0F);
	EXPECT_EQ(camera->GetOrthoTop(), 0.0F);
	EXPECT_EQ(camera->GetClearFlags(), uint32(kClearColorBuffer));
	// The y axis points down: the top is 0, the bottom is 480, and the transform carries the
	// matching -1.
	EXPECT_EQ(TheInterfaceMgr->GetCameraTransform()(1, 1), -1.0F);

	// The roots were brought up to date.
	ASSERT_TRUE(window->GetPickBox());
	EXPECT_EQ(window->GetPickBox()->min.x, 10.0F);
	EXPECT_EQ(window->GetPickBox()->max.y, 50.0F);

	BorrowedList<Renderable> list;
	TheInterfaceMgr->CollectRenderables(&list);
	ASSERT_EQ(list.GetElementCount(), 2);
	EXPECT_EQ(list.First(), screenQuad->GetRenderable());
	EXPECT_EQ(list.Last(), windowQuad->GetRenderable());

	window->Hide();
	// Emptied before the second pass, so the count covers that pass alone and the window's quad is
	// seen to be missing.
	list.RemoveAll();
	TheInterfaceMgr->CollectRenderables(&list);
	EXPECT_EQ(list.GetElementCount(), 1);
}

TEST_F(InterfaceMgrTest, ModifierKeysAreReadAtTheMomentOfTheCall)
{
	Start(false, true);

	struct ModifierCase
	{
		SDL_Keymod	state;
		bool		shift, option, command;
	};

	// Left and right keys are mixed, since either side counts. Alt answers as the option key and
	// Ctrl as the command key, and the last case shows that two held keys are reported
	// independently.
	const ModifierCase kModifierCases[] =
	{
		{KMOD_NONE, false, false, false},
		{KMOD_LSHIFT, true, false, false},
		{KMOD_RALT, false, true, false},
		{SDL_Keymod(KMOD_LCTRL | KMOD_RSHIFT), true, false, true}
	};

	for (const ModifierCase& c : kModifierCases)
	{
		// Changes SDL's stored modifier state without sending key events, so functions that kept
		// their own copy from events would give wrong answers here.
		SDL_SetModState(c.state);
		EXPECT_EQ(InterfaceMgr::GetShiftKey(), c.shift) << c.state;
		EXPECT_EQ(InterfaceMgr::GetOptionKey(), c.option) << c.state;
		EXPECT_EQ(InterfaceMgr::GetCommandKey(), c.command) << c.state;
	}

	// The state belongs to SDL and not to the fixture, so it is reset for whatever runs next in
	// the process.
	SDL_SetModState(KMOD_NONE);
}

TEST_F(InterfaceMgrTest, ClipboardGoesThroughSystemClipboardCutToItsSize)
{
	// The system clipboard is shared with other processes, so the lock is taken first and held
	// until the test ends.
	KzTest::ClipboardLock clipboard;
	Start(false, true);

	TheInterfaceMgr->SetClipboardText("bus stop");
	TheInterfaceMgr->WriteSystemClipboard();
	// Emptied so that the text read back can only have come from the system clipboard.
	TheInterfaceMgr->SetClipboardText("");
	TheInterfaceMgr->ReadSystemClipboard();
	EXPECT_STREQ(TheInterfaceMgr->GetClipboardText(), "bus stop");

	// An empty interface clipboard leaves the system's alone.
	TheInterfaceMgr->SetClipboardText("");
	TheInterfaceMgr->WriteSystemClipboard();
	TheInterfaceMgr->ReadSystemClipboard();
	EXPECT_STREQ(TheInterfaceMgr->GetClipboardText(), "bus stop");

	struct CutCase
	{
		// The UTF-8 text given to the system, with the length in bytes expected after conversion
		// and cutting.
		std::string		text;
		size_t			length;
	};

	// The limit is 1024 characters, counted after conversion. In the third case 1023 letters and
	// two accented ones, two UTF-8 bytes each, make 1025 characters and are cut to 1024. In the
	// last, 1022 letters and one three-byte character make 1023 and fit, although the UTF-8 text
	// has 1025 bytes.
	const CutCase kCutCases[] =
	{
		{std::string(2000, 'x'), 1024},
		{std::string(1024, 'x'), 1024},
		{std::string(1023, 'x') + "\xC3\xA9\xC3\xA9", 1024},
		{std::string(1022, 'x') + "\xE2\x82\xAC", 1023}
	};

	// The system's UTF-8 arrives as the engine's 8-bit text, a character to a byte.
	for (const CutCase& c : kCutCases)
	{
		SDL_SetClipboardText(c.text.c_str());
		TheInterfaceMgr->ReadSystemClipboard();
		EXPECT_EQ(strlen(TheInterfaceMgr->GetClipboardText()), c.length);
	}
}

TEST_F(InterfaceMgrTest, MaterialAndArrowNameTheirTexturesAndCursorDrawsOnlyWithTexture)
{
	Start(false, true);

	const MaterialObject *material = *TheInterfaceMgr->GetInterfaceMaterialPointer();
	ASSERT_TRUE(material);
	// The cast relies on FindAttribute returning an attribute of the type that was asked for.
	const auto *map = static_cast<const TextureMapAttribute *>(material->FindAttribute(kAttributeTextureMap));
	const auto *emission = static_cast<const EmissionMapAttribute *>(material->FindAttribute(kAttributeEmissionMap));
	ASSERT_TRUE(map);
	ASSERT_TRUE(emission);
	EXPECT_STREQ(map->GetTextureName(), "Kz/gui1");
	EXPECT_STREQ(emission->GetTextureName(), "Kz/gui2");

	// This folder holds no arrow texture: the arrow is current but draws nothing.
	Cursor *arrow = TheInterfaceMgr->GetArrowCursor();
	ASSERT_TRUE(arrow);
	EXPECT_EQ(TheInterfaceMgr->GetCurrentCursor(), arrow);
	EXPECT_EQ(arrow->GetTexture(), nullptr);
	// The open window makes the cursor count as shown, so the empty list below is due to the
	// missing texture and not to a hidden cursor. The flags keep the window itself out of the
	// list.
	AddWindow("window", &windowLog, 0, kWindowPlain | kWindowNoBackground);
	ASSERT_TRUE(TheInterfaceMgr->CursorShown());
	BorrowedList<Renderable> list;
	TheInterfaceMgr->CollectRenderables(&list);
	EXPECT_TRUE(list.Empty());

	// Width and height differ, so that swapping them would show in the corner positions. At four
	// bytes a pixel the image takes 16 * 24 * 4, or 1536, bytes.
	TextureHeader header = KzTest::MakeHeader('2D2D', 'RGBA', 16, 24, 1);
	std::vector<uint8> image(16 * 24 * 4);
	Texture *texture = Texture::Get(&header, image.data());
	ASSERT_NE(texture, nullptr);

	{
		// Lives only in this block, so before the block ends it must have left the list and must
		// no longer be the current cursor.
		Cursor cursor(texture);
		TheInterfaceMgr->SetCurrentCursor(&cursor);
		TheInterfaceMgr->SetMousePosition({100, 200});
		TheInterfaceMgr->CollectRenderables(&list);
		ASSERT_EQ(list.Last(), &cursor);
		list.RemoveAll();

		// The pointer is kept and read again after the hotspot changes, so the cursor has to
		// rewrite the same array.
		const Point3D *position = static_cast<const Point3D *>(cursor.GetVertexArray(kArrayPosition));
		const Point2D *texcoord = static_cast<const Point2D *>(cursor.GetVertexArray(kArrayTexcoord0));
		EXPECT_EQ(cursor.GetVertexCount(), 4);
		// Each row is x, y and the two texture coordinates, going from the top left down, right
		// and up again. The far corner is 100 + 16 and 200 + 24.
		const float kCorner[4][4] = {{100.0F, 200.0F, 0.0F, 0.0F}, {100.0F, 224.0F, 0.0F, 1.0F}, {116.0F, 224.0F, 1.0F, 1.0F}, {116.0F, 200.0F, 1.0F, 0.0F}};
		for (int32 a = 0; a < 4; a++)
		{
			EXPECT_EQ(position[a].x, kCorner[a][0]) << a;
			EXPECT_EQ(position[a].y, kCorner[a][1]) << a;
			EXPECT_EQ(texcoord[a].x, kCorner[a][2]) << a;
			EXPECT_EQ(texcoord[a].y, kCorner[a][3]) << a;
		}

		// The hotspot lies on the mouse position.
		cursor.SetHotspot({3, 5});
		TheInterfaceMgr->CollectRenderables(&list);
		list.RemoveAll();
		// The hotspot is subtracted from the mouse position: 100 - 3 is 97 and 200 - 5 is 195.
		EXPECT_EQ(position[0].x, 97.0F);
		EXPECT_EQ(position[0].y, 195.0F);
		cursor.SetHotspot({0, 0});

		// Game mode hides the cursor.
		TheInterfaceMgr->GetActiveWindow()->Close();
		TheInterfaceMgr->CollectRenderables(&list);
		EXPECT_TRUE(list.Empty());
		// Passing null brings back the arrow, so the manager keeps no pointer to the local cursor.
		TheInterfaceMgr->SetCurrentCursor(nullptr);
	}

	EXPECT_EQ(TheInterfaceMgr->GetCurrentCursor(), arrow);
	// Gives back the reference taken by Texture::Get, after the cursor that used the texture is
	// gone.
	texture->Release();
}

TEST_F(InterfaceMgrTest, CursorPutsItsTextureHotspotAtTheMouse)
{
	Start(false, true);

	KzTools::TextureDescription description;
	description.alphaSemantic = 'OPAC';
	description.mipmaps = false;
	// The hotspot is written into the texture file here. The test never calls SetHotspot, so the
	// offset seen below must come from the file.
	description.hasHotspot = true;
	description.hotspot[0] = 3;
	description.hotspot[1] = 5;
	KzTools::TextureImage image;
	image.Resize(16, 16, 1, 1);
	KzTools::Bytes file;
	std::string error;
	ASSERT_TRUE(KzTools::WriteTextureFile(description, image, false, file, error)) << error;
	// Made through the resource manager, which then lists the new loose folder.
	ASSERT_EQ(TheResourceMgr->CreateDirectoryPath("Data/Test/Cursor/hand.tex"), kEngineOkay);
	ASSERT_TRUE(KzTools::WriteFileBytes("Data/Test/Cursor/hand.tex", file));

	// The resource name leaves out both the data folder and the ".tex" ending of the file just
	// written.
	Cursor cursor("Cursor/hand");
	ASSERT_NE(cursor.GetTexture(), nullptr);
	ASSERT_TRUE(cursor.SetCursorPosition({100, 200}));
	const Point3D *position = static_cast<const Point3D *>(cursor.GetVertexArray(kArrayPosition));
	EXPECT_EQ(position[0].x, 97.0F);
	EXPECT_EQ(position[0].y, 195.0F);
	// The opposite corner lies one texture size further on: 97 + 16 is 113 and 195 + 16 is 211.
	EXPECT_EQ(position[2].x, 113.0F);
	EXPECT_EQ(position[2].y, 211.0F);
}

namespace
{
	// A window with a frame whose presses, keys and menu commands the test can see.
	class RouteWindow : public LogWindow
	{
		public:

			// The answer given to the menu command check: false refuses the command, and the
			// item's callback is not run.
			bool		allowCommands = true;

			// The size is fixed at 200 by 100, and the tests work out their mouse positions from
			// it: a window at 50, 100 covers x from 50 to 250 and y from 100 to 200.
			RouteWindow(const char *name, WindowLog *log, float x, float y, uint32 flags = kWindowTitleBar | kWindowCloseBox) :
					LogWindow(name, log, flags, 200.0F, 100.0F)
			{
				SetElementPosition(Point3D(x, y, 0.0F));
			}

			bool PretriggerMenuCommand(const MenuItem *) override
			{
				return (allowCommands);
			}
	};

	// A full click at one place. The release is found as the event value after the press, so each
	// button's up event has to follow its down event directly in the enumeration.
	void Press(int32 x, int32 y, EventType down = kEventMouseLeftDown)
	{
		TheInterfaceMgr->HandleMouseEvent(down, {x, y});
		TheInterfaceMgr->HandleMouseEvent(EventType(down + 1), {x, y});
	}

	// Menu item callback. The cookie must point to an int, which counts how often the item was
	// chosen.
	void CountItem(MenuItem *, void *cookie)
	{
		(*static_cast<int *>(cookie))++;
	}
}

TEST_F(InterfaceMgrTest, DoubleClicksNeedTheSamePlaceAndNothingBetween)
{
	Start(false, true);

	struct ClickCase
	{
		int32		dx;
		int32		dy;
		EventType	between;		// a press of another button or a key between the two clicks; 0 for none
		bool		doubleClick;
	};

	// The second click may be 11 units away on either axis, in either direction, but not 12. The
	// last two cases keep the place and put another event between the clicks.
	const ClickCase kClickCases[] =
	{
		{11, -11, EventType(0), true},
		{12, 0, EventType(0), false},
		{0, -12, EventType(0), false},
		{0, 0, kEventMouseRightDown, false},
		{0, 0, kEventKeyDown, false}
	};

	for (const ClickCase& c : kClickCases)
	{
		// Two presses far from each other, and from 100, 100, keep the last click of the case
		// before from pairing with the first click of this one.
		Press(300, 300);
		Press(5, 470);
		Press(100, 100);
		EXPECT_FALSE(TheInterfaceMgr->GetDoubleClick());
		if (c.between == kEventKeyDown)
		{
			TheInterfaceMgr->HandleKeyboardEvent(kEventKeyDown, 'a', 0);
		}
		else if (c.between != 0)
		{
			Press(100, 100, c.between);
		}

		// Sent as separate events and not through Press, because the flag is read while the button
		// is still down.
		TheInterfaceMgr->HandleMouseEvent(kEventMouseLeftDown, {100 + c.dx, 100 + c.dy});
		EXPECT_EQ(TheInterfaceMgr->GetDoubleClick(), c.doubleClick) << c.dx << " " << c.dy << " " << c.between;
		TheInterfaceMgr->HandleMouseEvent(kEventMouseLeftUp, {100 + c.dx, 100 + c.dy});
	}
}

TEST_F(InterfaceMgrTest, PressesActivateWindowsDragTitlesAndCloseBoxesAtOnce)
{
	Start(false, true);

	RouteWindow *back = new RouteWindow("back", &windowLog, 50.0F, 100.0F);
	RouteWindow *front = new RouteWindow("front", &windowLog, 300.0F, 100.0F);
	TheInterfaceMgr->AddElement(back);
	TheInterfaceMgr->AddElement(front);
	// Brings the windows' boxes up to date, so that the mouse positions below find them.
	TheInterfaceMgr->RenderTask();
	ASSERT_EQ(TheInterfaceMgr->GetActiveWindow(), front);

	// A press on an inactive window's content only activates it.
	TheInterfaceMgr->HandleMouseEvent(kEventMouseLeftDown, {100, 150});
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), back);
	EXPECT_EQ(TheInterfaceMgr->GetTrackingElement(), nullptr);
	TheInterfaceMgr->HandleMouseEvent(kEventMouseLeftUp, {100, 150});

	// A press on an inactive title bar activates and drags at once; other presses wait for the release.
	TheInterfaceMgr->HandleMouseEvent(kEventMouseLeftDown, {350, 90});
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), front);
	EXPECT_EQ(TheInterfaceMgr->GetTrackingElement(), front->GetFrameElement());
	// Falls on the other window while the left button is still dragging, and must not activate it.
	TheInterfaceMgr->HandleMouseEvent(kEventMouseRightDown, {100, 150});
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), front);
	TheInterfaceMgr->HandleMouseEvent(kEventMouseMove, {360, 120});
	TheInterfaceMgr->HandleMouseEvent(kEventMouseLeftUp, {360, 120});
	// The mouse moved by 10 and 30 from the press at 350, 90, so the window goes from 300, 100 to
	// 310, 130.
	EXPECT_EQ(front->GetElementPosition(), Point3D(310.0F, 130.0F, 0.0F));
	EXPECT_EQ(TheInterfaceMgr->GetTrackingElement(), nullptr);

	// An inactive window's close box closes it without activating it first.
	TheInterfaceMgr->RenderTask();
	windowLog.clear();
	// The close box is found from the window's top right corner, at 250, 100: 9 units to the left
	// and 11 up, which gives 241, 89.
	Press(50 + 200 - 9, 100 - 11);
	// A single entry proves the point: activating the window first would have added "-front" and
	// "+back".
	EXPECT_EQ(windowLog, WindowLog({"~back"}));
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), front);
}

TEST_F(InterfaceMgrTest, EscapeAndPassiveWindowsDecideWhoHasTheInput)
{
	Start(false, true);

	// A passive window alone leaves the input to the game.
	RouteWindow *passive = new RouteWindow("passive", &windowLog, 10.0F, 60.0F, kWindowPassive);
	TheInterfaceMgr->AddElement(passive);
	EXPECT_EQ(InputMgr::GetInputMode(), 7U);

	// The input manager's escape action shows the menu bar, which keeps the input in the interface.
	TheInputMgr->escapeProc(TheInputMgr->escapeCookie);
	EXPECT_EQ(InputMgr::GetInputMode(), 0U);
	// A cleared hidden bit means that the menu bar is showing.
	EXPECT_EQ(TheInterfaceMgr->GetMenuBar()->GetElementState() & kElementHidden, 0U);

	// Escape with a window open that does not use it does nothing; with none open it gives the input back.
	RouteWindow *open = new RouteWindow("open", &windowLog, 10.0F, 60.0F);
	TheInterfaceMgr->AddElement(open);
	TheInterfaceMgr->HandleKeyboardEvent(kEventKeyDown, kKeyCodeEscape, 0);
	EXPECT_EQ(TheInterfaceMgr->GetMenuBar()->GetElementState() & kElementHidden, 0U);
	open->Close();
	// Only the passive window is still open. It does not count, so this time the key hides the
	// menu bar and the input mode returns to 7.
	TheInterfaceMgr->HandleKeyboardEvent(kEventKeyDown, kKeyCodeEscape, 0);
	EXPECT_NE(TheInterfaceMgr->GetMenuBar()->GetElementState() & kElementHidden, 0U);
	EXPECT_EQ(InputMgr::GetInputMode(), 7U);
}

TEST_F(InterfaceMgrTest, MenuShortcutsMatchShiftAndAskTheActiveWindow)
{
	Start(false, true);

	PulldownMenuElement *pulldown = new PulldownMenuElement("Test", nullptr, 13.0F, nullptr);
	TheInterfaceMgr->GetMenuBar()->AppendMenu(pulldown);
	// One counter for each item, passed as its cookie, so that a shortcut running the wrong item
	// is noticed.
	int counts[3] = {};
	MenuItem *plain = new MenuItem("Plain", &CountItem, &counts[0]);
	plain->SetShortcutKey('K');
	MenuItem *shifted = new MenuItem("Shifted", &CountItem, &counts[1]);
	shifted->SetShortcutKey('J');
	shifted->SetMenuItemFlags(kMenuItemShiftShortcut);
	MenuItem *disabled = new MenuItem("Disabled", &CountItem, &counts[2]);
	disabled->SetShortcutKey('D');
	disabled->SetMenuItemFlags(kMenuItemDisabled);
	for (MenuItem *item : {plain, shifted, disabled})
	{
		pulldown->GetMenu()->Append(item);
	}

	struct ShortcutCase
	{
		int32		key;
		uint32		modifiers;
		int			expect[3];
	};

	// The expected counts add up over the cases, as the counters are not reset. Shift must match
	// exactly: 'K' with shift and 'J' without it run nothing. The disabled item's count stays 0.
	const ShortcutCase kShortcutCases[] =
	{
		{'K', 0, {1, 0, 0}},
		{'K', kModifierKeyShift, {1, 0, 0}},
		{'J', 0, {1, 0, 0}},
		{'J', kModifierKeyShift, {1, 1, 0}},
		{'D', 0, {1, 1, 0}}
	};

	for (const ShortcutCase& c : kShortcutCases)
	{
		TheInterfaceMgr->HandleKeyboardEvent(kEventKeyCommand, c.key, c.modifiers);
		EXPECT_EQ(counts[0], c.expect[0]) << char(c.key) << c.modifiers;
		EXPECT_EQ(counts[1], c.expect[1]) << char(c.key) << c.modifiers;
		EXPECT_EQ(counts[2], c.expect[2]) << char(c.key) << c.modifiers;
	}

	// The active window may refuse a command.
	RouteWindow *window = new RouteWindow("window", &windowLog, 10.0F, 60.0F);
	TheInterfaceMgr->AddElement(window);
	window->allowCommands = false;
	TheInterfaceMgr->HandleKeyboardEvent(kEventKeyCommand, 'K', 0);
	// Still 1 from the first case: the refused command did not reach the callback.
	EXPECT_EQ(counts[0], 1);
	window->allowCommands = true;
	TheInterfaceMgr->HandleKeyboardEvent(kEventKeyCommand, 'K', 0);
	EXPECT_EQ(counts[0], 2);

	char label[64];
	EXPECT_TRUE(shifted->GetShortcutText(label));
	// Compared with the manager's own label and not with "Ctrl+Shift+", because this test starts
	// without the table and the label is the placeholder.
	EXPECT_EQ(std::string(label), std::string(TheInterfaceMgr->GetMenuKeyLabel(kMenuKeyLabelCommandShift)) + "J");
	MenuItem arrow("Arrow");
	arrow.SetShortcutKey(kKeyCodeUpArrow);
	EXPECT_TRUE(arrow.GetShortcutText(label));
	// An arrow key has no character to print, so its label follows the command label in place of a
	// letter.
	EXPECT_EQ(std::string(label), std::string(TheInterfaceMgr->GetMenuKeyLabel(kMenuKeyLabelCommand)) + TheInterfaceMgr->GetMenuKeyLabel(kMenuKeyLabelUp));
	EXPECT_FALSE(MenuItem("None").GetShortcutText(label));
}

TEST_F(InterfaceMgrTest, DisplayChangeMovesWindowsBackInsideAndResizesTheMenuBar)
{
	Start(false, true);

	RouteWindow *inside = new RouteWindow("inside", &windowLog, 40.0F, 60.0F);
	RouteWindow *outside = new RouteWindow("outside", &windowLog, 400.0F, 300.0F);
	TheInterfaceMgr->AddElement(inside);
	TheInterfaceMgr->AddElement(outside);
	TheInterfaceMgr->RenderTask();

	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(400, 300, 1, 0), kEngineOkay);
	EXPECT_EQ(TheInterfaceMgr->GetMenuBar()->GetElementWidth(), 400.0F);
	EXPECT_EQ(inside->GetElementPosition(), Point3D(40.0F, 60.0F, 0.0F));
	// The window keeps its size of 200 by 100 and is moved to end 8 units before the right and
	// bottom edges: 400 - 200 - 8 and 300 - 100 - 8 are both 192. The other window already fits
	// and stays where it was.
	EXPECT_EQ(outside->GetElementPosition(), Point3D(192.0F, 192.0F, 0.0F));
}

// The sanitizers keep shadow memory that a limited address space would break.
#if !defined(KZ_SANITIZE) && !defined(KZ_SANITIZE_THREAD)

TEST_F(InterfaceMgrTest, StartWithoutMemoryFailsCleanly)
{
	// In a child whose address space is used up, so that the heaps can neither hand out blocks nor grow.
	Start(false);
	// Deleted before the fork, so that New in the child is a complete start and not a call on a
	// running manager.
	Manager<InterfaceMgr>::Delete();
	pid_t pid = fork();
	if (pid == 0)
	{
		rlimit limit;
		getrlimit(RLIMIT_AS, &limit);
		std::ifstream status("/proc/self/statm");
		// The first field of statm is the size of the whole address space, counted in pages.
		unsigned long pages = 0;
		status >> pages;
		// The limit is the present size plus 64 MB, which leaves the loop below a bounded amount
		// to use up.
		limit.rlim_cur = pages * (rlim_t) sysconf(_SC_PAGESIZE) + (64 << 20);
		setrlimit(RLIMIT_AS, &limit);
		// Takes blocks of 1 MB until none is left, then of a quarter of that size, and so on down
		// to 16 bytes, so the small gaps are filled too. Nothing is freed, since the child ends
		// right after.
		for (machine_size size = 1 << 20; size >= 16; size >>= 2)
		{
			while (MemoryMgr::mainHeap.Allocate(size, 0))
			{
			}
		}

		EngineResult result = Manager<InterfaceMgr>::New();
		// Reports through the exit code, and needs both the right error and a null manager
		// pointer. Calling _exit skips the exit handlers and buffered output the child inherited
		// from the test program.
		_exit(((result == kInterfaceStartFailed) && (!TheInterfaceMgr)) ? 0 : 1);
	}

	ASSERT_GT(pid, 0);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	// A crash in the child ends it by a signal and fails here, which tells it apart from a start
	// that returned the wrong result.
	EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
	EXPECT_EQ(WEXITSTATUS(status), 0);
	// The limit applied to the child alone, so the parent can start the manager again as usual.
	ASSERT_EQ(Manager<InterfaceMgr>::New(), kEngineOkay);
}

#endif
