#pragma once

#include "core/Engine.h"
#include "core/Manager.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "core/DisplayMgr.h"
#include "graphics/Attribute.h"
#include "interface/Window.h"

namespace Kz
{
	class MaterialObject;
	class MenuBarElement;
	class MenuElement;
	class OrthoCameraObject;
	class StringID;
	class StringTable;

	enum : EngineResult
	{
		kInterfaceStartFailed			= MakeResult('IF', 1)		// the interface's objects could not be made
	};

	enum : int32
	{
		// The menu bar runs across the top of the display; windows are placed below it.
		kInterfaceMenuBarHeight			= 20,

		// The most of the system clipboard that the interface takes.
		kInterfaceClipboardSize			= 1024,

		kInterfaceCaretBlinkTime		= 530,
		kInterfaceDoubleClickTime		= 500,

		// A second press this close to the first, in x and in y, can make a double click.
		kInterfaceDoubleClickDistance	= 11,

		// A tool tip shows after the mouse rested this long on an element, and the next one this much sooner.
		kInterfaceToolTipDelay			= 500,
		kInterfaceToolTipChainTime		= 300
	};

	// The interface colours: each is an engine variable of six hexadecimal digits, and the last two are
	// derived from the window colour.
	enum : int32
	{
		kInterfaceColorDesktop,
		kInterfaceColorWindow,
		kInterfaceColorBackground,
		kInterfaceColorHilite,
		kInterfaceColorButton,
		kInterfaceColorPage,
		kInterfaceColorWindowTitle,
		kInterfaceColorButtonTitle,
		kInterfaceColorMenuTitle,
		kInterfaceVariableColorCount,

		kInterfaceColorWindowShade = kInterfaceVariableColorCount,		// window colour x 0.5, alpha 0.75
		kInterfaceColorWindowGlaze,										// window colour x 0.5, alpha 0.25
		kInterfaceColorCount
	};

	// The labels of menu shortcuts, from the engine's string table.
	enum : int32
	{
		kMenuKeyLabelCommand,
		kMenuKeyLabelCommandShift,
		kMenuKeyLabelLeft,
		kMenuKeyLabelRight,
		kMenuKeyLabelUp,
		kMenuKeyLabelDown,
		kMenuKeyLabelCount
	};

	// The mouse cursor: a quad with the cursor texture, drawn with the texture's size so that its hotspot
	// lies on the mouse position.
	class Cursor : public Renderable, public MainMemory
	{
		private:

			Point					cursorHotspot;
			Transformable			cursorTransformable;
			List<Attribute>			attributeList;
			TextureMapAttribute		textureAttribute;

			Point3D					cursorPosition[4];
			Point2D					cursorTexcoord[4];

			void Initialize(void);

		public:

			// The texture resource of that name; the cursor has no texture when it cannot be loaded.
			explicit Cursor(const char *name);

			// Holds a reference to the texture.
			explicit Cursor(Texture *texture);

			~Cursor() override;

			Texture *GetTexture(void) const
			{
				return (textureAttribute.GetTexture());
			}

			// The pixel of the texture, from its top-left corner, that points; (0, 0) at first.
			const Point& GetHotspot(void) const
			{
				return (cursorHotspot);
			}

			void SetHotspot(const Point& hotspot)
			{
				cursorHotspot = hotspot;
			}

			// Places the quad's top-left corner at the point minus the hotspot; false, and nothing to draw,
			// without a texture.
			bool SetCursorPosition(const Point& point);
	};

	// Owns the interface: the root of plain elements (full-screen interfaces), the root of windows with
	// their stacking list and the active window, the element tracking the mouse, the interface colours and
	// camera, and the interface's clipboard. The engine runs its interface task after the window messages
	// and its render task after the world. Main thread only.
	class InterfaceMgr : public Manager<InterfaceMgr>
	{
		private:

			// The manager's own observer comes first; the list only borrows.
			BorrowedList<WindowEventHandler>	windowObserverList;
			WindowEventHandler			windowObserver;
			KeyboardEventHandler		keyboardHandler;
			MouseEventHandler			mouseHandler;
			DisplayEventHandler			displayHandler;

			OrthoCameraObject			*interfaceCamera;
			Transform4D					cameraTransform;

			Point						mousePosition;
			Vector3D					mouseMotion;
			bool						doubleClick;
			int32						lastPressTime;
			Point						lastPressPosition;

			bool						inputModeControl;
			bool						cursorShown;
			Cursor						*currentCursor;
			Cursor						*arrowCursor;

			Element						*elementRoot;
			Element						*windowRoot;

			// Stacking order: the last window is on top. Borrowed: windows belong to the window root.
			BorrowedList<WindowLink>	windowList;
			Window						*activeWindow;

			Element						*trackingElement;
			Type						trackingPart;

			MenuElement					*activeMenu;
			MenuBarElement				*menuBar;

			Link						hoverLink;
			int32						hoverTime;

			ColorRGBA					interfaceColor[kInterfaceColorCount];
			const char					*menuKeyLabel[kMenuKeyLabelCount];

			int32						caretBlinkTime;
			int32						doubleClickTime;

			StringTable					*stringTable;

			// Widgets refer to this field, so that they draw with whatever material it holds.
			MaterialObject				*interfaceMaterial;

			String<0>					clipboardText;

			template <int32 index> static void ColorProc(Variable *variable, void *cookie);
			void SetInterfaceColor(int32 index, const char *text);

			static void HandleWindowEvent(EventType eventType, Window *window, void *cookie);
			static void HandleKeyboardEventProc(EventType eventType, int32 key, uint32 modifiers, void *cookie);
			static void HandleMouseEventProc(EventType eventType, const Point& position, void *cookie);
			static void HandleDisplayEventProc(uint32 eventType, int32 value, void *cookie);
			static void EscapeProc(void *cookie);

			// Brings the transforms and pick boxes of everything the mouse can reach up to date.
			void UpdateMouseTargets(void);

			void HandleMousePress(EventType eventType, const Point& position);
			void RunMenuShortcut(int32 key, uint32 modifiers);
			void ToolTipTask(void);
			void ShowToolTip(Element *element, const char *text, const Point3D& point);
			void ForgetHover(void);

		public:

			InterfaceMgr();
			~InterfaceMgr();

			// ('IF', 1) when the interface's objects cannot be made; nothing is left behind then.
			EngineResult Construct(void);
			void Destruct(void);

			// The deepest element under a display point whose state has the bits of the mask, with the part code
			// its TestPickPoint gives there; null where nothing is picked. Hidden and disabled elements and their
			// subtrees are never found; later subelements are searched first.
			static Element *FindElement(Element *root, const Point3D& point, uint32 stateMask, Type *part = nullptr);

			// The engine window's events, as its handlers deliver them.
			void HandleMouseEvent(EventType eventType, const Point& position);
			void HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers);
			void HandleDisplayEvent(void);

			// Whether a window is open: neither hidden, disabled nor passive.
			bool WindowOpen(void) const;

			// The bar across the top of the display; hidden at first.
			MenuBarElement *GetMenuBar(void) const
			{
				return (menuBar);
			}

			void ShowMenuBar(void);
			void HideMenuBar(void);

			// The one open menu; a new one deletes the old. With track set it takes the mouse tracking.
			MenuElement *GetActiveMenu(void) const
			{
				return (activeMenu);
			}

			void SetActiveMenu(MenuElement *menu, bool track = false);

			// Forgets a menu that is being deleted.
			void RemoveMenu(MenuElement *menu);

			// Whether the current left press is a double click.
			bool GetDoubleClick(void) const
			{
				return (doubleClick);
			}

			// The change of the mouse position at the last move while an element tracked the mouse.
			const Vector3D& GetMouseMotion(void) const
			{
				return (mouseMotion);
			}

			// The element the mouse rests on for tool tips, or null.
			Element *GetHoverElement(void) const
			{
				return (static_cast<Element *>(hoverLink.GetTarget()));
			}

			// The running display's size, or 0 without a display manager.
			static int32 GetDisplayWidth(void);
			static int32 GetDisplayHeight(void);

			// A window becomes the active window unless it is hidden or disabled, when it is only put on
			// top; any other element goes under the element root. Observers then hear event 13.
			void AddElement(Element *element);

			// A window leaves its list and its super element; the active window passes to its owner, or to
			// the topmost window that can be active. Observers then hear event 14.
			void RemoveElement(Element *element);

			// Activates w, or a sub-window of it, and brings it and its owners to the top; null deactivates.
			void SetActiveWindow(Window *w);

			// The topmost window that is neither hidden nor disabled becomes active; none deactivates.
			void SelectActiveWindow(void);

			Window *GetActiveWindow(void) const
			{
				return (activeWindow);
			}

			Element *GetElementRoot(void) const
			{
				return (elementRoot);
			}

			Element *GetWindowRoot(void) const
			{
				return (windowRoot);
			}

			const List<WindowLink> *GetWindowList(void) const
			{
				return (&windowList);
			}

			void AddWindowObserver(WindowEventHandler *handler)
			{
				windowObserverList.Append(handler);
			}

			// Tells every window observer about an event of window, in list order.
			void PostWindowEvent(EventType eventType, Window *window);

			// The element that received the last button press; it gets the moves and the release.
			Element *GetTrackingElement(void) const
			{
				return (trackingElement);
			}

			Type GetTrackingPart(void) const
			{
				return (trackingPart);
			}

			void SetTrackingElement(Element *element, Type part = 0)
			{
				trackingElement = element;
				trackingPart = part;
			}

			// The last mouse position in display pixels, kept inside the display.
			const Point& GetMousePosition(void) const
			{
				return (mousePosition);
			}

			void SetMousePosition(const Point& position);

			bool GetInputModeControl(void) const
			{
				return (inputModeControl);
			}

			void SetInputModeControl(bool control)
			{
				inputModeControl = control;
			}

			bool CursorShown(void) const
			{
				return (cursorShown);
			}

			// For screens with nothing to click; the next change of the input mode sets it again.
			void SetCursorShown(bool shown)
			{
				cursorShown = shown;
			}

			// The cursor drawn at the mouse position while the interface has the input; the arrow ("Kz/arrow")
			// at first. The manager owns only the arrow.
			Cursor *GetCurrentCursor(void) const
			{
				return (currentCursor);
			}

			Cursor *GetArrowCursor(void) const
			{
				return (arrowCursor);
			}

			// Null returns to the arrow.
			void SetCurrentCursor(Cursor *cursor)
			{
				currentCursor = (cursor) ? cursor : arrowCursor;
			}

			// The material of the textured widgets: texture map "Kz/gui1" and emission map "Kz/gui2".
			MaterialObject *const *GetInterfaceMaterialPointer(void) const
			{
				return (&interfaceMaterial);
			}

			// Game mode (7, no cursor) while the menu bar is hidden and no window is open, interface mode (0,
			// cursor) otherwise.
			void UpdateInputMode(void);

			const ColorRGBA& GetInterfaceColor(int32 index) const
			{
				return (interfaceColor[index]);
			}

			// The colour of the running manager; white without one, so that elements can be made apart from it.
			static const ColorRGBA& GetColor(int32 index);

			// The running manager's material field, or null without one.
			static MaterialObject *const *GetMaterialPointer(void);

			const char *GetMenuKeyLabel(int32 index) const
			{
				return (menuKeyLabel[index]);
			}

			// The label of the running manager, or an empty text without one.
			static const char *GetMenuKeyLabelText(int32 index);

			int32 GetCaretBlinkTime(void) const
			{
				return (caretBlinkTime);
			}

			int32 GetDoubleClickTime(void) const
			{
				return (doubleClickTime);
			}

			const OrthoCameraObject *GetInterfaceCamera(void) const
			{
				return (interfaceCamera);
			}

			const Transform4D& GetCameraTransform(void) const
			{
				return (cameraTransform);
			}

			// The tracking element's task, then the tasks of the full-screen interfaces and of the windows.
			void InterfaceTask(void);

			// Sets the interface camera over the display, updates both roots and draws what they hold, in one
			// render list.
			void RenderTask(void);

			// The renderables of the element root, the window root, the menu bar while it shows and the open
			// menu, later ones drawn over earlier ones, and the cursor at the mouse position when it is shown.
			// The list only borrows them.
			void CollectRenderables(List<Renderable> *renderList);

			// Copy the system clipboard into the interface's clipboard on activation, and back on deactivation.
			void ReadSystemClipboard(void);
			void WriteSystemClipboard(void);

			const char *GetClipboardText(void) const
			{
				return (clipboardText);
			}

			void SetClipboardText(const char *text)
			{
				clipboardText = text;
			}

			// Whether Shift, Alt or Ctrl is down at the moment of the call.
			static bool GetShiftKey(void);
			static bool GetOptionKey(void);
			static bool GetCommandKey(void);

			// The engine's display texts ("Kz/engine"); null only while the manager is not constructed.
			const StringTable *GetStringTable(void) const
			{
				return (stringTable);
			}

			// A text of the engine's table, for callers that may run without an interface manager: then, as
			// for a table that could not be loaded, "<missing>".
			static const char *GetEngineString(const StringID& identifier);
	};

	KZ_DECLARE_MANAGER(InterfaceMgr)

	KZ_EXPORT extern InterfaceMgr *TheInterfaceMgr;
}
