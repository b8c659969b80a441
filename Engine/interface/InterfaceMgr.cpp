/*
 * Runs the on-screen interface: it keeps the stacking and activation of windows, switches the
 * input between game and interface, and draws everything through one orthographic camera.
 * Construct makes the objects and hooks the handlers into the engine; Destruct undoes this and
 * also serves a Construct that failed halfway. Window changes are posted to the observers, the
 * manager's own among them, which picks a new active window when needed and then updates the input
 * mode. Each frame InterfaceTask runs the elements' tasks, while RenderTask updates the elements,
 * collects their renderables in drawing order and hands them to the graphics manager.
 */
#include "interface/InterfaceMgr.h"
#include "interface/Menus.h"
#include "core/StringTable.h"
#include "devices/InputMgr.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "platform/PlatformWindow.h"
#include "world/Camera.h"
#include "world/WorldMgr.h"

KZ_DEFINE_MANAGER(InterfaceMgr, TheInterfaceMgr)

using namespace Kz;

namespace
{
	// What a table that cannot be had answers.
	const char kMissingEngineString[] = "<missing>";

	enum : uint32
	{
		kInputModeInterface		= 0,
		kInputModeGame			= 7
	};

	struct InterfaceColorVariable
	{
		const char		*name;
		const char		*value;
	};

	// Each type is looked up under 'MENU' in the string table. The order is that of the
	// kMenuKeyLabel constants, which index the resulting labels.
	const Type kMenuKeyLabelType[kMenuKeyLabelCount] = {'CTRL', 'CTSH', 'LEFT', 'RGHT', 'UP  ', 'DOWN'};
}

Cursor::Cursor(const char *name) : Renderable(kRenderQuads, 0), cursorHotspot{0, 0}, textureAttribute(name)
{
	Initialize();
}

Cursor::Cursor(Texture *texture) : Renderable(kRenderQuads, 0), cursorHotspot{0, 0}, textureAttribute(texture)
{
	Initialize();
}

Cursor::~Cursor()
{
	// The attribute is a member: the list only borrows it.
	attributeList.RemoveAll();
}

// Shared by both constructors, so the texture attribute is already built when it is appended and
// asked for its hotspot.
void Cursor::Initialize(void)
{
	attributeList.Append(&textureAttribute);
	GetFirstRenderSegment()->SetAttributeList(&attributeList);
	SetTransformable(&cursorTransformable);
	SetAmbientBlendState(kElementBlendState);

	// The corners run top-left, bottom-left, bottom-right, top-right, the same order in which
	// SetCursorPosition writes the positions. Changing one order without the other would twist the
	// image.
	cursorTexcoord[0].Set(0.0F, 0.0F);
	cursorTexcoord[1].Set(0.0F, 1.0F);
	cursorTexcoord[2].Set(1.0F, 1.0F);
	cursorTexcoord[3].Set(1.0F, 0.0F);

	SetVertexCount(4);
	SetVertexArray(kArrayPosition, cursorPosition, 3);
	SetVertexArray(kArrayTexcoord0, cursorTexcoord, 2);

	// A cursor texture carries its own hotspot; SetHotspot can still move it.
	const Texture *texture = GetTexture();
	if (texture)
	{
		const int32 *hotspot = texture->GetHotspot();
		cursorHotspot.x = hotspot[0];
		cursorHotspot.y = hotspot[1];
	}
}

// The quad is as large as the texture, one unit to a texel. With the point at (100, 50), a hotspot
// of (4, 2) and a 32 x 32 texture, it spans 96 to 128 across and 48 to 80 down.
bool Cursor::SetCursorPosition(const Point& point)
{
	const Texture *texture = GetTexture();
	if (!texture)
	{
		return (false);
	}

	float left = (float) (point.x - cursorHotspot.x);
	float top = (float) (point.y - cursorHotspot.y);
	float right = left + (float) texture->GetTextureWidth();
	float bottom = top + (float) texture->GetTextureHeight();
	cursorPosition[0].Set(left, top, 0.0F);
	cursorPosition[1].Set(left, bottom, 0.0F);
	cursorPosition[2].Set(right, bottom, 0.0F);
	cursorPosition[3].Set(right, top, 0.0F);
	return (true);
}

// A variable callback gets only the variable and the cookie, so the colour index is fixed at
// compile time, with one instance for each variable colour.
template <int32 index> void InterfaceMgr::ColorProc(Variable *variable, void *cookie)
{
	static_cast<InterfaceMgr *>(cookie)->SetInterfaceColor(index, variable->GetValue());
}

namespace
{
	// The rows must stay in the order of the colour constants: Construct binds row a to
	// ColorProc<a>, which stores into interfaceColor[a].
	const InterfaceColorVariable kInterfaceColorVariable[kInterfaceVariableColorCount] =
	{
		{"desktopColor", "804040"},
		{"windowColor", "A0B0C0"},
		{"backgroundColor", "A0A0A0"},
		{"hiliteColor", "00C080"},
		{"buttonColor", "40D0FF"},
		{"pageColor", "787878"},
		{"windowTitleColor", "FFFFFF"},
		{"buttonTitleColor", "000000"},
		{"menuTitleColor", "000000"}
	};
}

// Only gives the fields harmless values and binds the handlers to this object. Nothing is
// allocated or hooked into the engine before Construct.
InterfaceMgr::InterfaceMgr() :
		windowObserver(&HandleWindowEvent, this),
		keyboardHandler(&HandleKeyboardEventProc, this),
		mouseHandler(&HandleMouseEventProc, this),
		displayHandler(&HandleDisplayEventProc, this)
{
	interfaceCamera = nullptr;
	mousePosition = {0, 0};
	mouseMotion.Set(0.0F, 0.0F, 0.0F);
	doubleClick = false;
	lastPressTime = 0;
	lastPressPosition = {0, 0};
	activeMenu = nullptr;
	menuBar = nullptr;
	hoverTime = 0;
	inputModeControl = false;
	cursorShown = false;
	currentCursor = nullptr;
	arrowCursor = nullptr;

	elementRoot = nullptr;
	windowRoot = nullptr;
	activeWindow = nullptr;
	trackingElement = nullptr;
	trackingPart = 0;

	for (int32 a = 0; a < kMenuKeyLabelCount; a++)
	{
		menuKeyLabel[a] = kMissingEngineString;
	}

	caretBlinkTime = kInterfaceCaretBlinkTime;
	doubleClickTime = kInterfaceDoubleClickTime;
	stringTable = nullptr;
	interfaceMaterial = nullptr;
}

InterfaceMgr::~InterfaceMgr()
{
}

EngineResult InterfaceMgr::Construct(void)
{
	// Put at the front so that the manager has settled the active window and the input mode before
	// observers further down the list hear of the same event.
	windowObserverList.Prepend(&windowObserver);
	TheEngine->keyboardEventHandlerList.Append(&keyboardHandler);
	TheEngine->mouseEventHandlerList.Append(&mouseHandler);
	if (TheDisplayMgr)
	{
		TheDisplayMgr->InstallDisplayEventHandler(&displayHandler);
	}

	arrowCursor = new Cursor("Kz/arrow");

	// A table that fails to load still answers, with "<missing>", so the interface can come up without it.
	stringTable = new StringTable("Kz/engine");

	interfaceMaterial = new MaterialObject;
	interfaceCamera = new OrthoCameraObject;
	elementRoot = new Element(0);
	windowRoot = new Element(0);
	Attribute *textureMap = new TextureMapAttribute("Kz/gui1");
	Attribute *emissionMap = new EmissionMapAttribute("Kz/gui2");
	// The two maps belong to no material yet, so they are deleted here; Destruct takes care of the
	// other objects, whichever of them exist.
	if ((!arrowCursor) || (!stringTable) || (!interfaceMaterial) || (!interfaceCamera) || (!elementRoot) || (!windowRoot) || (!textureMap) || (!emissionMap))
	{
		delete textureMap;
		delete emissionMap;
		Destruct();
		return (kInterfaceStartFailed);
	}

	interfaceMaterial->AddAttribute(textureMap);
	interfaceMaterial->AddAttribute(emissionMap);
	// Interface geometry lies at z = 0, halfway between these two depths.
	interfaceCamera->SetNearDepth(-1.0F);
	interfaceCamera->SetFarDepth(1.0F);

	// x to the right, y down the display, looking along -z.
	cameraTransform.Set(1.0F, 0.0F, 0.0F, 0.0F, 0.0F, -1.0F, 0.0F, 0.0F, 0.0F, 0.0F, -1.0F, 0.0F);

	mousePosition = {0, 0};
	mouseMotion.Set(0.0F, 0.0F, 0.0F);
	doubleClick = false;
	// With the default of 500 this is -501, so even a press at time 0 comes too late after it to
	// count as the second of a double click.
	lastPressTime = -(kInterfaceDoubleClickTime + 1);
	lastPressPosition = {0, 0};
	// Must be set before UpdateInputMode is called below, which otherwise returns without doing
	// anything.
	inputModeControl = true;
	cursorShown = false;
	currentCursor = arrowCursor;
	trackingElement = nullptr;
	trackingPart = 0;

	activeWindow = nullptr;

	caretBlinkTime = kInterfaceCaretBlinkTime;
	doubleClickTime = kInterfaceDoubleClickTime;

	static VariableProc *const colorProc[kInterfaceVariableColorCount] =
	{
		&ColorProc<0>, &ColorProc<1>, &ColorProc<2>, &ColorProc<3>, &ColorProc<4>, &ColorProc<5>, &ColorProc<6>, &ColorProc<7>, &ColorProc<8>
	};

	for (int32 a = 0; a < kInterfaceVariableColorCount; a++)
	{
		const InterfaceColorVariable& entry = kInterfaceColorVariable[a];
		TheEngine->InitVariable(entry.name, entry.value, kVariablePermanent, colorProc[a], this);
	}

	for (int32 a = 0; a < kMenuKeyLabelCount; a++)
	{
		menuKeyLabel[a] = stringTable->GetString(StringID('MENU', kMenuKeyLabelType[a]));
	}

	menuBar = new MenuBarElement((float) GetDisplayWidth(), (float) kInterfaceMenuBarHeight, 12.0F);
	if (!menuBar)
	{
		Destruct();
		return (kInterfaceStartFailed);
	}

	// A visible bar counts as open interface, so it has to be hidden before the input mode is
	// first chosen.
	menuBar->Hide();

	if (TheInputMgr)
	{
		TheInputMgr->escapeProc = &EscapeProc;
		TheInputMgr->escapeCookie = this;
	}

	ReadSystemClipboard();

	// With nothing open the game has the input from the start.
	UpdateInputMode();
	return (kEngineOkay);
}

// Also called by Construct when it fails, so any of the pointers may still be null and the colour
// variables may not exist yet.
void InterfaceMgr::Destruct(void)
{
	// The hook is cleared only while it is still this manager's, so that a procedure installed by
	// someone else stays in place.
	if ((TheInputMgr) && (TheInputMgr->escapeProc == &EscapeProc))
	{
		TheInputMgr->escapeProc = nullptr;
		TheInputMgr->escapeCookie = nullptr;
	}

	// The open menu and the pulldowns read their menus: the bar goes with them while everything is whole.
	delete activeMenu;
	activeMenu = nullptr;
	delete menuBar;
	menuBar = nullptr;
	ForgetHover();
	// The variables outlive the manager; their callbacks must not reach it.
	for (int32 a = 0; a < kInterfaceVariableColorCount; a++)
	{
		Variable *variable = TheEngine->GetVariable(kInterfaceColorVariable[a].name);
		if (variable)
		{
			variable->SetVariableProc(nullptr, nullptr);
		}
	}

	if (interfaceCamera)
	{
		// RenderTask gave this camera to the graphics manager, which has to drop it before the
		// reference is released.
		if (TheGraphicsMgr)
		{
			TheGraphicsMgr->ForgetCamera(interfaceCamera);
		}

		interfaceCamera->Release();
		interfaceCamera = nullptr;
	}

	if (interfaceMaterial)
	{
		interfaceMaterial->Release();
		interfaceMaterial = nullptr;
	}

	// The labels came from the string table, so they go back to the constant text before the table
	// is deleted.
	for (int32 a = 0; a < kMenuKeyLabelCount; a++)
	{
		menuKeyLabel[a] = kMissingEngineString;
	}

	delete stringTable;
	stringTable = nullptr;
	// This may be a cursor that somebody else owns, so it is only dropped; the arrow alone is
	// deleted.
	currentCursor = nullptr;
	delete arrowCursor;
	arrowCursor = nullptr;

	// The windows go without passing the activation from one to the next.
	activeWindow = nullptr;
	windowList.RemoveAll();

	delete windowRoot;
	windowRoot = nullptr;
	delete elementRoot;
	elementRoot = nullptr;
	trackingElement = nullptr;

	keyboardHandler.Detach();
	mouseHandler.Detach();
	displayHandler.Detach();
	windowObserverList.RemoveAll();

	WriteSystemClipboard();
	clipboardText = "";
}

int32 InterfaceMgr::GetDisplayWidth(void)
{
	return ((TheDisplayMgr) ? TheDisplayMgr->GetDisplayWidth() : 0);
}

int32 InterfaceMgr::GetDisplayHeight(void)
{
	return ((TheDisplayMgr) ? TheDisplayMgr->GetDisplayHeight() : 0);
}

const ColorRGBA& InterfaceMgr::GetColor(int32 index)
{
	static const ColorRGBA white(1.0F, 1.0F, 1.0F, 1.0F);
	return ((TheInterfaceMgr) ? TheInterfaceMgr->interfaceColor[index] : white);
}

// Hands out the address of the field, not the material itself, so a holder sees whatever material
// the field has at the time of drawing.
MaterialObject *const *InterfaceMgr::GetMaterialPointer(void)
{
	return ((TheInterfaceMgr) ? &TheInterfaceMgr->interfaceMaterial : nullptr);
}

// Runs when a colour variable delivers its text. The desktop colour is passed on to the camera and
// the window colour renews its two derived colours; the others are just stored.
void InterfaceMgr::SetInterfaceColor(int32 index, const char *text)
{
	ColorRGB color;
	color.SetHexString(text);
	interfaceColor[index].Set(color.red, color.green, color.blue, 1.0F);

	if (index == kInterfaceColorDesktop)
	{
		// Without a camera the colour is kept in the table but reaches no clear colour.
		if (interfaceCamera)
		{
			interfaceCamera->SetClearColor(interfaceColor[index]);
		}
	}
	else if (index == kInterfaceColorWindow)
	{
		// A window red of 0.6 gives 0.3 in both the shade and the glaze, which differ only in
		// alpha.
		ColorRGB half = color * 0.5F;
		interfaceColor[kInterfaceColorWindowShade].Set(half.red, half.green, half.blue, 0.75F);
		interfaceColor[kInterfaceColorWindowGlaze].Set(half.red, half.green, half.blue, 0.25F);
	}
}

void InterfaceMgr::PostWindowEvent(EventType eventType, Window *window)
{
	WindowEventHandler *handler = windowObserverList.First();
	while (handler)
	{
		// Taken before the call, so that a handler may remove itself from the list while it runs.
		WindowEventHandler *next = handler->Next();
		handler->HandleEvent(eventType, window);
		handler = next;
	}
}

// If the active window has just been hidden, another one is chosen first. The input mode is then
// updated for every event, whichever window it concerns, because hiding, adding or removing any
// window can change whether one is open.
void InterfaceMgr::HandleWindowEvent(EventType eventType, Window *window, void *cookie)
{
	InterfaceMgr *manager = static_cast<InterfaceMgr *>(cookie);
	if ((eventType == kEventWindowChange) && (window == manager->activeWindow) && (window->GetElementState() & kElementHidden))
	{
		manager->SelectActiveWindow();
	}

	manager->UpdateInputMode();
}

const char *InterfaceMgr::GetMenuKeyLabelText(int32 index)
{
	return ((TheInterfaceMgr) ? TheInterfaceMgr->menuKeyLabel[index] : "");
}

bool InterfaceMgr::WindowOpen(void) const
{
	for (const WindowLink *link = windowList.First(); link; link = link->Next())
	{
		const Window *window = link->GetWindow();
		// A passive window may be on display without taking the input away from the game.
		if (((window->GetElementState() & (kElementHidden | kElementDisabled)) == 0) && ((window->GetWindowFlags() & kWindowPassive) == 0))
		{
			return (true);
		}
	}

	return (false);
}

void InterfaceMgr::UpdateInputMode(void)
{
	// While the control is off, both the input mode and the cursor stay as they were last set.
	if (!inputModeControl)
	{
		return;
	}

	if ((!WindowOpen()) && ((!menuBar) || (menuBar->GetElementState() & kElementHidden)))
	{
		if (TheInputMgr)
		{
			TheInputMgr->SetInputMode(kInputModeGame);
		}

		cursorShown = false;
		return;
	}

	if (TheInputMgr)
	{
		TheInputMgr->SetInputMode(kInputModeInterface);
	}

	// Keys now reach the interface; the interceptors belong to their owners.
	TheEngine->keyboardEventInterceptorList.RemoveAll();
	cursorShown = true;
}

void InterfaceMgr::AddElement(Element *element)
{
	if (element->GetElementType() != kElementWindow)
	{
		elementRoot->AppendSubnode(element);
		return;
	}

	Window *window = static_cast<Window *>(element);
	if (window->GetElementState() & (kElementHidden | kElementDisabled))
	{
		// A window that cannot be active is placed on top of the root and the list without
		// disturbing the active window.
		window->Detach();
		windowRoot->AppendSubnode(window);
		windowList.Append(window->GetWindowLink());
	}
	else
	{
		// This also puts the window under the window root and into the list, or under its owner if
		// it has one.
		SetActiveWindow(window);
	}

	PostWindowEvent(kEventWindowAdd, window);
}

void InterfaceMgr::RemoveElement(Element *element)
{
	if (element->GetElementType() != kElementWindow)
	{
		element->Detach();
		return;
	}

	Window *window = static_cast<Window *>(element);
	// Read before Detach, which takes the window out of its owner's tree.
	Window *owner = window->GetOwnerWindow();
	window->Detach();

	// A window that is being deleted may hold the active window among its sub-windows.
	if ((activeWindow) && ((activeWindow == window) || (activeWindow->IsDescendantOf(window))))
	{
		if (owner)
		{
			SetActiveWindow(owner);
		}
		else
		{
			SelectActiveWindow();
		}
	}

	// Posted after the successor was chosen, so observers already see the new active window. The
	// manager's own observer uses this event to update the input mode.
	PostWindowEvent(kEventWindowRemove, window);
}

// Works in three steps: the old window is deactivated, the search goes down from w to the
// sub-window that should be active, and then up through the owners to raise each of them. A null w
// stops after the first step.
void InterfaceMgr::SetActiveWindow(Window *w)
{
	if (w == activeWindow)
	{
		return;
	}

	ForgetHover();

	if (activeWindow)
	{
		// The field is cleared first, so that code run by Deactivate finds no active window
		// instead of the one on its way out.
		Window *previous = activeWindow;
		activeWindow = nullptr;
		previous->Deactivate();
	}

	if (!w)
	{
		return;
	}

	// At each level the first sub-window with the kWindowSubwindow flag takes over from w, and
	// siblings without it are skipped. If w holds A without the flag and B with it, and B holds a
	// flagged C, then C becomes active.
	for (Window *subwindow = w->GetFirstSubwindow(); subwindow;)
	{
		if (subwindow->GetWindowFlags() & kWindowSubwindow)
		{
			w = subwindow;
			subwindow = w->GetFirstSubwindow();
		}
		else
		{
			WindowLink *next = subwindow->GetWindowLink()->Next();
			subwindow = (next) ? next->GetWindow() : nullptr;
		}
	}

	// Each owner raises the window below it on the path. The loop ends with window at the
	// outermost owner, the only one that goes into the manager's own root and list.
	Window *window = w;
	for (;;)
	{
		Window *owner = window->GetOwnerWindow();
		if (!owner)
		{
			break;
		}

		owner->MoveSubwindowToTop(window);
		window = owner;
	}

	// The root and the list are changed together so that drawing order and stacking order agree;
	// the last entry is on top.
	windowRoot->AppendSubnode(window);
	windowList.Append(window->GetWindowLink());

	activeWindow = w;
	w->Activate();

	if (w->GetWindowFlags() & kWindowMenuBar)
	{
		ShowMenuBar();
	}
}

// Searches from the top of the stack down. Unlike WindowOpen it accepts passive windows.
void InterfaceMgr::SelectActiveWindow(void)
{
	for (WindowLink *link = windowList.Last(); link; link = link->Previous())
	{
		Window *window = link->GetWindow();
		if ((window->GetElementState() & (kElementHidden | kElementDisabled)) == 0)
		{
			SetActiveWindow(window);
			return;
		}
	}

	SetActiveWindow(nullptr);
}

// Both limits are inclusive: on a display 800 wide, an x of 900 becomes 800 and an x of -5 becomes
// 0. Without a display manager the size is 0 and the position is always (0, 0).
void InterfaceMgr::SetMousePosition(const Point& position)
{
	int32 width = GetDisplayWidth();
	int32 height = GetDisplayHeight();
	mousePosition.x = (position.x < 0) ? 0 : ((position.x > width) ? width : position.x);
	mousePosition.y = (position.y < 0) ? 0 : ((position.y > height) ? height : position.y);
}

void InterfaceMgr::InterfaceTask(void)
{
	if (trackingElement)
	{
		// The element may have moved since the last frame, and its inverse transform must be
		// current to bring the mouse position into the element's own space.
		UpdateMouseTargets();
		Point3D position((float) mousePosition.x, (float) mousePosition.y, 0.0F);
		trackingElement->TrackTask(trackingPart, trackingElement->GetInverseWorldTransform() * position);
	}
	else if (!activeMenu)
	{
		// Tool tips run only while nothing tracks the mouse and no menu is open.
		ToolTipTask();
	}

	// In both loops the next one is taken first, so that a task may close its own interface.
	Element *element = elementRoot->GetFirstSubnode();
	while (element)
	{
		Element *next = element->Next();
		if (element->GetElementType() == kElementInterface)
		{
			static_cast<Interface *>(element)->InterfaceTask();
		}

		element = next;
	}

	WindowLink *link = windowList.First();
	while (link)
	{
		WindowLink *next = link->Next();
		link->GetWindow()->InterfaceTask();
		link = next;
	}
}

void InterfaceMgr::CollectRenderables(List<Renderable> *renderList)
{
	elementRoot->RenderTree(renderList);
	windowRoot->RenderTree(renderList);

	if ((menuBar) && (!(menuBar->GetElementState() & kElementHidden)))
	{
		menuBar->RenderTree(renderList);
		menuBar->Update();
	}

	// A menu of the menu bar was drawn with it.
	if ((activeMenu) && (!activeMenu->GetSuperNode()))
	{
		activeMenu->RenderTree(renderList);
	}

	// SetCursorPosition moves the quad as part of this test; it returns false without a texture,
	// and the cursor is then left out. Appended last, the cursor is drawn over everything else.
	if ((cursorShown) && (currentCursor) && (currentCursor->SetCursorPosition(mousePosition)))
	{
		renderList->Append(currentCursor);
	}
}

void InterfaceMgr::RenderTask(void)
{
	int32 width = GetDisplayWidth();
	int32 height = GetDisplayHeight();
	interfaceCamera->SetViewRect(0, 0, width, height);
	// The view is as large as the display, so one interface unit is one pixel and mouse positions
	// can be used directly as interface coordinates.
	interfaceCamera->SetOrthoRect(0.0F, (float) width, (float) height, 0.0F);

	// Without a world behind the interface the frame starts from the desktop colour.
	bool worldShown = (TheWorldMgr) && (TheWorldMgr->GetWorld());
	// With a world present nothing is cleared, which keeps its image behind the interface.
	interfaceCamera->SetClearFlags((worldShown) ? 0U : uint32(kClearColorBuffer));
	if (TheGraphicsMgr)
	{
		TheGraphicsMgr->SetCamera(interfaceCamera, &cameraTransform);
	}

	// The transforms have to be up to date before the renderables are collected from the elements
	// below.
	UpdateMouseTargets();
	elementRoot->Update();

	// Collecting builds the geometry of the marked elements; the list only borrows the renderables.
	BorrowedList<Renderable> renderList;
	CollectRenderables(&renderList);
	if ((TheGraphicsMgr) && (!renderList.Empty()))
	{
		TheGraphicsMgr->DrawRenderList(&renderList);
	}
}

void InterfaceMgr::ReadSystemClipboard(void)
{
	// One more than the limit of 1024 characters, for the terminating zero. If the read fails, the
	// interface's clipboard keeps its former text.
	char text[kInterfaceClipboardSize + 1];
	if (Platform::GetClipboardText(text, kInterfaceClipboardSize + 1))
	{
		clipboardText = text;
	}
}

void InterfaceMgr::WriteSystemClipboard(void)
{
	const char *text = clipboardText;
	// An empty clipboard is not written, so it cannot wipe out text that another program has put
	// on the system clipboard.
	if ((text) && (text[0] != 0))
	{
		Platform::SetClipboardText(text);
	}
}

bool InterfaceMgr::GetShiftKey(void)
{
	return ((Platform::GetModifierState() & Platform::kModifierStateShift) != 0);
}

bool InterfaceMgr::GetOptionKey(void)
{
	return ((Platform::GetModifierState() & Platform::kModifierStateOption) != 0);
}

bool InterfaceMgr::GetCommandKey(void)
{
	return ((Platform::GetModifierState() & Platform::kModifierStateCommand) != 0);
}

const char *InterfaceMgr::GetEngineString(const StringID& identifier)
{
	if ((!TheInterfaceMgr) || (!TheInterfaceMgr->stringTable))
	{
		return (kMissingEngineString);
	}

	return (TheInterfaceMgr->stringTable->GetString(identifier));
}
