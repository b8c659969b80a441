#pragma once

#include "interface/ValueElements.h"
#include "interface/TextElement.h"

namespace Kz
{
	class ImageElement;
	class ListBoxElement;
	class PaneBoxElement;

	enum : Type
	{
		kElementListBox			= 'LSTB',
		kElementPaneBox			= 'PANB',
		kElementPaneItem		= 'PANI'
	};

	constexpr Type kPartListBox = 'LSTB';

	// One line of a list box: a text and an optional icon, which it owns. The text is kept whole, however
	// long: a list of names must give back the name that was listed.
	class ListBoxItem : public ListElement<ListBoxItem>, public MainMemory
	{
		friend class ListBoxElement;

		private:

			ListBoxElement					*listBox;
			ImageElement					*iconImage;
			String<0>						itemText;

		public:

			explicit ListBoxItem(const char *text);

			// Leaves its list box and deletes its icon.
			~ListBoxItem() override;

			const char *GetText(void) const
			{
				return (itemText);
			}

			ListBoxElement *GetListBox(void) const
			{
				return (listBox);
			}

			ImageElement *GetIcon(void) const
			{
				return (iconImage);
			}

			// The item owns the icon; one given before is deleted.
			void SetIcon(ImageElement *icon);

			// Leaves the list box through RemoveListItem, so that its selection follows.
			void Detach(void) override;
	};

	// A scrolling list of text items in fixed rows, one of which the user selects with the mouse or the arrow
	// keys; every selection the user makes triggers it. Its scroll bar stands at its right edge.
	class ListBoxElement : public RenderableElement
	{
		private:

			Font					*listFont;
			float					itemSpacing;
			List<ListBoxItem>		itemList;
			int32					itemCount;
			int32					rowCount;
			int32					topItem;
			int32					selectionIndex;
			TextElement				**rowText;
			ScrollBarElement		*scrollBar;

			Point3D					listPosition[16];
			ColorRGBA				listColor[16];

			static void ScrollBarProc(Element *element, void *cookie);

			void ScrollTo(int32 top);
			void SelectAndTrigger(int32 index);

		public:

			// Written by the owner: where the texts and icons sit in their rows.
			float					textOffsetX;
			float					iconOffsetX;
			float					iconOffsetY;

			ListBoxElement(float width, float height, int32 rows, float spacing, Font *font);
			~ListBoxElement() override;

			int32 GetItemCount(void) const
			{
				return (itemCount);
			}

			int32 GetRowCount(void) const
			{
				return (rowCount);
			}

			int32 GetTopItem(void) const
			{
				return (topItem);
			}

			// -1 for none.
			int32 GetSelection(void) const
			{
				return (selectionIndex);
			}

			const List<ListBoxItem> *GetItemList(void) const
			{
				return (&itemList);
			}

			// Null when the heap could not give one.
			ScrollBarElement *GetScrollBar(void) const
			{
				return (scrollBar);
			}

			TextElement *GetRowText(int32 row) const
			{
				return (rowText[row]);
			}

			void AddListItem(ListBoxItem *item);
			void RemoveListItem(ListBoxItem *item);
			void PurgeItemList(void);

			// Sorts caselessly by text, keeping the order of equal texts; the selection index stays.
			void SortItemList(void);

			// Lowered to the last item; an item out of view is scrolled to the middle. Never triggers.
			void SetSelection(int32 index);

			const char *GetSelectionText(void) const;
			ListBoxItem *GetSelectedListItem(void) const;

			void SetBackgroundColor(const ColorRGBA& color);
			void SetHiliteColor(const ColorRGBA& color);

			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void Build(void) override;
	};

	class PaneBoxItem;

	class PaneBoxLink : public ListElement<PaneBoxLink>
	{
		private:

			PaneBoxItem		*linkItem;

		public:

			explicit PaneBoxLink(PaneBoxItem *item) : linkItem(item)
			{
			}

			PaneBoxItem *GetItem(void) const
			{
				return (linkItem);
			}
	};

	// A tab of a pane box; its text is the title.
	class PaneBoxItem : public TextElement
	{
		friend class PaneBoxElement;

		private:

			PaneBoxLink			paneLink;
			PaneBoxElement		*paneBox;
			Renderable			tabRenderable;
			Point3D				tabPosition[24];
			ColorRGBA			tabColor[24];

		public:

			explicit PaneBoxItem(const char *title);
			~PaneBoxItem() override;

			PaneBoxElement *GetPaneBox(void) const
			{
				return (paneBox);
			}

			const Renderable *GetTabRenderable(void) const
			{
				return (&tabRenderable);
			}

			// Leaving its super element also leaves the pane box.
			void Detach(void) override;

			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};

	// A row of tabs over a framed page; a click on a tab selects it and triggers the pane box.
	class PaneBoxElement : public RenderableElement
	{
		private:

			float					totalTabWidth;
			float					selectedStart;
			float					selectedEnd;
			Font					*paneFont;
			BorrowedList<PaneBoxLink>	tabList;
			int32					tabCount;
			int32					selectionIndex;

			Point3D					panePosition[54];
			ColorRGBA				paneColor[54];

			float GetTabRowHeight(void) const;

		public:

			PaneBoxElement(float width, float height, Font *font);
			~PaneBoxElement() override;

			int32 GetTabCount(void) const
			{
				return (tabCount);
			}

			int32 GetSelection(void) const
			{
				return (selectionIndex);
			}

			float GetTotalTabWidth(void) const
			{
				return (totalTabWidth);
			}

			void AddPaneItem(PaneBoxItem *tab);
			void RemovePaneItem(PaneBoxItem *tab);
			void SetSelection(int32 index);

			// Places the visible tabs side by side.
			void UpdateTabs(void);

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};
}
