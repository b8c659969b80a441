#pragma once

#include "interface/TextElement.h"
#include "world/Link.h"

namespace Kz
{
	class MenuItem;
	class QuadElement;

	enum : Type
	{
		kElementMenu			= 'MENU',
		kElementPopupMenu		= 'POPM',
		kElementPulldownMenu	= 'PULM',
		kElementMenuBar			= 'MBAR'
	};

	// The part code of menus and of the menu bar.
	constexpr Type kPartMenu = 'MENU';

	// Bits of a menu item's flags.
	enum : uint32
	{
		kMenuItemDisabled		= 1 << 0,		// drawn half transparent, never chosen
		kMenuItemMarked			= 1 << 1,		// a check mark in menus of the menu bar
		kMenuItemShiftShortcut	= 1 << 2		// the shortcut is Ctrl+Shift, not Ctrl
	};

	enum MenuStyle : int32
	{
		kMenuStylePlain,
		kMenuStyleMenuBar			// a left margin of 10 pixels and check marks
	};

	enum
	{
		kMaxMenuItemTextLength		= 63
	};

	typedef void MenuItemProc(MenuItem *item, void *cookie);

	// One line of a menu: a procedure called when it is chosen, and a Ctrl shortcut. An empty text makes it
	// a separator.
	class MenuItem : public ListElement<MenuItem>, public MainMemory
	{
		private:

			MenuItemProc		*itemProc;
			void				*itemCookie;
			uint32				itemFlags;
			int32				shortcutKey;
			String<kMaxMenuItemTextLength>	itemText;

		public:

			// The text is cut to 63 characters.
			MenuItem(const char *text, MenuItemProc *proc = nullptr, void *cookie = nullptr);

			const char *GetText(void) const
			{
				return (itemText);
			}

			bool Separator(void) const
			{
				return (itemText[0] == 0);
			}

			MenuItemProc *GetItemProc(void) const
			{
				return (itemProc);
			}

			void *GetItemCookie(void) const
			{
				return (itemCookie);
			}

			uint32 GetMenuItemFlags(void) const
			{
				return (itemFlags);
			}

			void SetMenuItemFlags(uint32 flags)
			{
				itemFlags = flags;
			}

			// An engine key code: a printable character (letters in upper case) or an arrow key; 0 for none.
			int32 GetShortcutKey(void) const
			{
				return (shortcutKey);
			}

			void SetShortcutKey(int32 key)
			{
				shortcutKey = key;
			}

			// Calls the procedure with the item and its cookie.
			void CallItemProc(void)
			{
				if (itemProc)
				{
					(*itemProc)(this, itemCookie);
				}
			}

			// The label of the shortcut ("Ctrl+Q" and the like, from the interface's key labels) in at most 63
			// characters; false when the item has none.
			bool GetShortcutText(char *text) const;
	};

	// The items of a menu, in display order; it owns them.
	class Menu : public List<MenuItem>
	{
		public:

			Menu() = default;
			virtual ~Menu();

			// Deletes every item.
			virtual void PurgeMenu(void);
	};

	// An open menu: the items of a menu in a box, the one under the pointer highlighted. A release over an
	// item chooses it, unless it is the release of the press that opened the menu within 250 ms or without
	// the pointer ever leaving the first highlighted item. It then calls its completion procedure and
	// deletes itself.
	class MenuElement : public RenderableElement, public CompletionNotifier<MenuElement>
	{
		private:

			const Menu		*elementMenu;
			MenuStyle		menuStyle;
			int32			itemCount;
			Font			*menuFont;
			float			itemHeight;
			int32			timeOpen;
			int32			initialItem;
			int32			highlightItem;

			Point3D			menuPosition[24];
			ColorRGBA		menuColor[24];

			const MenuItem *GetItem(int32 index) const;
			int32 FindItem(const Point3D& position) const;

		public:

			MenuElement(float width, float itemHeight, Font *font, int32 initialItem, const Menu *menu, MenuStyle style);

			// Tells the interface manager, and through its link the menu bar, that the menu is gone.
			~MenuElement() override;

			const Menu *GetMenu(void) const
			{
				return (elementMenu);
			}

			MenuStyle GetMenuStyle(void) const
			{
				return (menuStyle);
			}

			int32 GetHighlightItem(void) const
			{
				return (highlightItem);
			}

			int32 GetInitialItem(void) const
			{
				return (initialItem);
			}

			// The highlighted item, or null.
			MenuItem *GetHighlightedMenuItem(void) const;

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void TrackTask(Type part, const Point3D& position) override;
			void Build(void) override;
	};

	// A field that shows its chosen item and opens its menu over itself when clicked. Choosing another item
	// selects it and triggers the field; the items' own procedures are not called.
	class PopupMenuElement : public TextElement
	{
		private:

			// Emptying the menu also clears the selection.
			class PopupMenu : public Menu
			{
				private:

					PopupMenuElement	*popupElement;

				public:

					explicit PopupMenu(PopupMenuElement *element) : popupElement(element)
					{
					}

					void PurgeMenu(void) override;
			};

			PopupMenu				popupMenu;
			float					itemHeight;
			int32					selection;
			Point3D					boxPosition[12];
			Point2D					boxTexcoord[12];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;
			Renderable				boxRenderable;

			static void MenuComplete(MenuElement *menu, void *cookie);

		public:

			PopupMenuElement(float width, float height, float itemHeight, Font *font);
			~PopupMenuElement() override;

			Menu *GetMenu(void)
			{
				return (&popupMenu);
			}

			// -2 for none.
			int32 GetSelection(void) const
			{
				return (selection);
			}

			// Lowered to the last item; the field shows the item's text, or none for a negative index.
			void SetSelection(int32 index);

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};

	class PulldownMenuElement;

	// Links a pulldown menu into the menu bar's list.
	class PulldownLink : public ListElement<PulldownLink>
	{
		private:

			PulldownMenuElement		*linkMenu;

		public:

			explicit PulldownLink(PulldownMenuElement *menu) : linkMenu(menu)
			{
			}

			PulldownMenuElement *GetMenu(void) const
			{
				return (linkMenu);
			}
	};

	// A titled menu of the menu bar; its title is the text, in "menuTitleColor".
	class PulldownMenuElement : public TextElement
	{
		private:

			Menu				pulldownMenu;
			PulldownLink		pulldownLink;
			float				itemHeight;
			Font				*menuFont;

		public:

			PulldownMenuElement(const char *title, Font *titleFont, float itemHeight, Font *menuFont);
			~PulldownMenuElement() override;

			Menu *GetMenu(void)
			{
				return (&pulldownMenu);
			}

			PulldownLink *GetPulldownLink(void)
			{
				return (&pulldownLink);
			}

			float GetItemHeight(void) const
			{
				return (itemHeight);
			}

			Font *GetMenuFont(void) const
			{
				return (menuFont);
			}

			void SetMenuFont(Font *font);
	};

	// The bar across the top of the display with the titles of its pulldown menus. A press on a title opens
	// its menu, and sliding along the bar while a menu is open switches menus.
	class MenuBarElement : public RenderableElement
	{
		private:

			float					titleSpacing;
			BorrowedList<PulldownLink>	pulldownList;
			Link					openMenuLink;
			bool					pressedFlag;

			Point3D					barPosition[4];
			Point2D					barTexcoord[4];
			BorrowedList<Attribute>	attributeList;
			TextureMapAttribute		textureAttribute;

			Point3D					hilitePosition[4];
			ColorRGBA				hiliteColor[4];
			Renderable				hiliteRenderable;

			static void MenuComplete(MenuElement *menu, void *cookie);

		public:

			MenuBarElement(float width, float height, float spacing);
			~MenuBarElement() override;

			const List<PulldownLink> *GetPulldownList(void) const
			{
				return (&pulldownList);
			}

			MenuElement *GetOpenMenu(void) const
			{
				return (static_cast<MenuElement *>(openMenuLink.GetTarget()));
			}

			void AppendMenu(PulldownMenuElement *menu);
			void PrependMenu(PulldownMenuElement *menu);
			void InsertMenuBefore(PulldownMenuElement *menu, PulldownMenuElement *before);
			void InsertMenuAfter(PulldownMenuElement *menu, PulldownMenuElement *after);
			void RemoveMenu(PulldownMenuElement *menu);

			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};
}
