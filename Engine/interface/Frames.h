#pragma once

#include "interface/ValueElements.h"
#include "graphics/Attribute.h"

namespace Kz
{
	enum : Type
	{
		kElementBorder			= 'BORD',
		kElementDivider			= 'DIVD',
		kElementTable			= 'TABL',
		kElementWindowFrame		= 'FRAM',
		kElementWindowResize	= 'RSIZ'
	};

	// Part codes of a window's frame and resize box.
	enum : Type
	{
		kPartTitleBar			= 'TBAR',
		kPartInterior			= 'INTR',
		kPartResizeBox			= 'RSIZ',
		kPartCloseBox			= 'CLOS'
	};

	// Bits of a border's flags.
	enum : uint32
	{
		kBorderOuterOnly		= 1 << 0
	};

	// A black line just outside a rectangle with a bevel around it, and one inside it unless kBorderOuterOnly.
	class BorderElement : public RenderableElement
	{
		private:

			uint32			borderFlags;
			Point3D			borderPosition[32];
			ColorRGBA		borderColor[32];

		public:

			BorderElement(float width, float height, uint32 flags = 0);

			uint32 GetBorderFlags(void) const
			{
				return (borderFlags);
			}

			void Build(void) override;
	};

	// A horizontal bar 6 pixels tall in "windowColor".
	class DividerElement : public RenderableElement
	{
		private:

			Point3D					dividerPosition[4];
			Point2D					dividerTexcoord[4];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;

		public:

			explicit DividerElement(float width);
			~DividerElement() override;

			void Build(void) override;
	};

	// A container with a scroll bar at its right edge; the wheel moves the scroll bar, whose trigger
	// procedure (the owner's) scrolls the content.
	class TableElement : public Element
	{
		private:

			ScrollBarElement		*scrollBar;

		public:

			TableElement(float width, float height);

			ScrollBarElement *GetScrollBar(void) const
			{
				return (scrollBar);
			}

			void SetElementSize(float width, float height) override;
			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
	};

	// The corner mark at a window's lower right that resizes it, not below its minimum size.
	class WindowResizeElement : public RenderableElement
	{
		private:

			float			pressWidth;
			float			pressHeight;
			Point3D			pressPosition;
			Point3D			resizePosition[6];
			ColorRGBA		resizeColor[6];

		public:

			WindowResizeElement();

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};

	// The frame around a window's content with its title band; the title bar drags the window.
	class WindowFrameElement : public RenderableElement
	{
		private:

			Point3D					pressPosition;
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;
			Point3D					framePosition[18];
			Point2D					frameTexcoord[18];

		public:

			WindowFrameElement();
			~WindowFrameElement() override;

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};
}
