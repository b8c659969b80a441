/*
 * Builds the vertex data of borders, dividers, window frames and resize corners, and turns mouse
 * input on tables, title bars and resize corners into scrolling, moving and resizing. The
 * constructors of the drawn elements bind member arrays to the element's renderable once; Build
 * later refills those same arrays from the current size and ends with the base class's Build.
 * Dragging works in two steps that share a stored press position: the press records it and each
 * later move is measured against it. Indices, texture coordinates and positions are parallel
 * tables, so a change of vertex order in one has to be made in the others.
 */
#include "interface/Frames.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"

#include <cmath>
#include <cstring>

using namespace Kz;
using namespace Kz::InterfaceGeometry;

namespace
{
	// Each row holds 24 indices, or 8 triangles: the black line on vertices 0 to 7, the outer
	// bevel on 8 to 19 and the inner bevel on 20 to 31. The third row is the second plus 12. The
	// inner bevel has to stay last, because Build leaves it out by shortening the counts.
	const uint16 kBorderIndex[72] =
	{
		0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7,
		8, 9, 10, 9, 11, 10, 12, 13, 14, 13, 15, 14, 13, 16, 15, 15, 16, 17, 18, 8, 19, 19, 8, 10,
		20, 21, 22, 21, 23, 22, 24, 25, 26, 25, 27, 26, 25, 28, 27, 27, 28, 29, 30, 20, 31, 31, 20, 22
	};

	// Eight quads of two triangles: the left, middle and right of the title band, the left side,
	// the bottom left corner, the bottom strip, the bottom right corner and the right side. None
	// covers the content rectangle, so the frame leaves it open.
	const uint16 kWindowFrameIndex[48] =
	{
		0, 1, 2, 0, 2, 3, 3, 2, 5, 3, 5, 4, 4, 5, 6, 4, 6, 7, 1, 9, 12, 1, 12, 8,
		9, 10, 11, 9, 11, 12, 12, 11, 15, 12, 15, 14, 14, 15, 16, 14, 16, 17, 13, 14, 17, 13, 17, 6
	};

	// One pair for each vertex, in the order of the corner table in Build. The corner pieces take
	// 1/512 of the texture per unit (26 units of title corner span 0.05078125), so they keep their
	// scale while the pieces between them stretch with the window.
	const float kWindowFrameTexcoord[36] =
	{
		0.66796875F, 0.26171875F, 0.66796875F, 0.203125F, 0.71875F, 0.203125F, 0.71875F, 0.26171875F,
		0.78125F, 0.26171875F, 0.78125F, 0.203125F, 0.83203125F, 0.203125F, 0.83203125F, 0.26171875F,
		0.69921875F, 0.203125F, 0.66796875F, 0.13671875F, 0.66796875F, 0.091796875F, 0.69921875F, 0.091796875F,
		0.69921875F, 0.13671875F, 0.80078125F, 0.203125F, 0.80078125F, 0.13671875F, 0.80078125F, 0.091796875F,
		0.83203125F, 0.091796875F, 0.83203125F, 0.13671875F
	};

	// The bevel shades, from "backgroundColor".
	ColorRGBA GetDarkShade(void)
	{
		ColorRGB color = InterfaceMgr::GetColor(kInterfaceColorBackground).GetColorRGB() * 0.75F;
		return (ColorRGBA(color, 1.0F));
	}

	// The dark shade raised by 0.25 in each channel: a background channel of 0.4 gives 0.3 dark
	// and 0.55 light, and 1.0 gives 0.75 and 1.0, so channels from 0 to 1 stay in that range.
	ColorRGBA GetLightShade(void)
	{
		ColorRGB color = InterfaceMgr::GetColor(kInterfaceColorBackground).GetColorRGB() * 0.75F;
		return (ColorRGBA(color.red + 0.25F, color.green + 0.25F, color.blue + 0.25F, 1.0F));
	}
}

BorderElement::BorderElement(float width, float height, uint32 flags) : RenderableElement(kElementBorder, kRenderIndexedTriangles, width, height)
{
	borderFlags = flags;

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, false);
	renderable->SetVertexArray(kArrayPosition, borderPosition, 3);
	renderable->SetVertexArray(kArrayColor, borderColor, 4);
	renderable->SetIndexArray(kBorderIndex);
}

// The shades are fetched on each Build, so a changed background color shows once the border is
// built again.
void BorderElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	Point3D *p = borderPosition;

	// Two nested boxes one unit apart; the indices join each corner of the first to the corner 4
	// places later in the second.
	SetBox(&p[0], -1.0F, -1.0F, w + 1.0F, h + 1.0F);
	SetBox(&p[4], 0.0F, 0.0F, w, h);

	// The outer bevel lies between 1 and 2 units outside the rectangle. Vertices 14, 18 and 19
	// repeat the places of 11, 16 and 17, because neighboring edges differ in shade and a shared
	// vertex would blend the two colors.
	p[8].Set(-2.0F, -2.0F, 0.0F);
	p[9].Set(-2.0F, h + 2.0F, 0.0F);
	p[10].Set(-1.0F, -1.0F, 0.0F);
	p[11].Set(-1.0F, h + 1.0F, 0.0F);
	p[12].Set(-1.0F, h + 2.0F, 0.0F);
	p[13].Set(w + 2.0F, h + 2.0F, 0.0F);
	p[14].Set(-1.0F, h + 1.0F, 0.0F);
	p[15].Set(w + 1.0F, h + 1.0F, 0.0F);
	p[16].Set(w + 2.0F, -2.0F, 0.0F);
	p[17].Set(w + 1.0F, -1.0F, 0.0F);
	p[18].Set(w + 2.0F, -2.0F, 0.0F);
	p[19].Set(w + 1.0F, -1.0F, 0.0F);

	// The inner bevel runs from the rectangle's edge to 1 unit inside, with its vertices doubled
	// in the same way where the shade changes.
	p[20].Set(0.0F, 0.0F, 0.0F);
	p[21].Set(0.0F, h, 0.0F);
	p[22].Set(1.0F, 1.0F, 0.0F);
	p[23].Set(1.0F, h - 1.0F, 0.0F);
	p[24].Set(0.0F, h, 0.0F);
	p[25].Set(w, h, 0.0F);
	p[26].Set(1.0F, h - 1.0F, 0.0F);
	p[27].Set(w - 1.0F, h - 1.0F, 0.0F);
	p[28].Set(w, 0.0F, 0.0F);
	p[29].Set(w - 1.0F, 1.0F, 0.0F);
	p[30].Set(w, 0.0F, 0.0F);
	p[31].Set(w - 1.0F, 1.0F, 0.0F);

	ColorRGBA dark = GetDarkShade();
	ColorRGBA light = GetLightShade();
	// The runs follow the vertex groups above. Left and top are dark and bottom and right light on
	// the outer bevel; the inner one swaps them.
	SetColors(&borderColor[0], 8, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	SetColors(&borderColor[8], 4, dark);
	SetColors(&borderColor[12], 6, light);
	SetColors(&borderColor[18], 2, dark);
	SetColors(&borderColor[20], 4, light);
	SetColors(&borderColor[24], 6, dark);
	SetColors(&borderColor[30], 2, light);

	bool outerOnly = ((borderFlags & kBorderOuterOnly) != 0);
	Renderable *renderable = GetRenderable();
	// Without the inner bevel, 20 vertices and 16 triangles (48 indices) remain, which is just the
	// first two rows of the index table.
	renderable->SetVertexCount((outerOnly) ? 20 : 32);
	SetTriangleCount(renderable, (outerOnly) ? 16 : 24);
	RenderableElement::Build();
}

// The color is read once, here; Build does not refresh it, so a later change of the window color
// does not reach an existing divider.
DividerElement::DividerElement(float width) :
		RenderableElement(kElementDivider, kRenderQuads, width, 0.0F),
		colorAttribute(InterfaceMgr::GetColor(kInterfaceColorWindow))
{
	attributeList.Append(&colorAttribute);

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, &attributeList, true);
	renderable->SetVertexArray(kArrayPosition, dividerPosition, 3);
	renderable->SetVertexArray(kArrayTexcoord0, dividerTexcoord, 2);
}

DividerElement::~DividerElement()
{
}

void DividerElement::Build(void)
{
	// The bar's 6 units are fixed here, as the element's own height is set to 0 by the
	// constructor.
	SetQuad(dividerPosition, 0.0F, 0.0F, GetElementWidth(), 6.0F);
	SetQuadTexcoords(dividerTexcoord, 0.69921875F, 0.80078125F, 0.125F, 0.13671875F);
	GetRenderable()->SetVertexCount(4);
	RenderableElement::Build();
}

TableElement::TableElement(float width, float height) : Element(kElementTable, width, height)
{
	// A wheel event is delivered only to an element with this bit. Subnodes without it are passed
	// over in the search, so the table gets the wheel while the pointer is over its content.
	SetElementState(GetElementState() | kElementWheelTracking);

	scrollBar = new ScrollBarElement(height, 0);
	scrollBar->SetElementPosition(Point3D(width - 16.0F, 0.0F, 0.0F));
	AppendSubnode(scrollBar);
}

// The bar hangs 16 units in from the right edge, so a new width moves it and a new height resizes
// it: a table 200 wide puts it at x 184.
void TableElement::SetElementSize(float width, float height)
{
	Element::SetElementSize(width, height);
	scrollBar->SetElementSize(0.0F, height);
	scrollBar->SetElementPosition(Point3D(width - 16.0F, 0.0F, 0.0F));
	scrollBar->Invalidate();
	Invalidate();
}

bool TableElement::CalculatePickBox(Box2D *box) const
{
	box->Set(0.0F, 0.0F, GetElementWidth(), GetElementHeight());
	return (true);
}

// Any nonzero code counts as a hit, so empty areas of the table respond too. Subnodes are tried
// before this is asked.
Type TableElement::TestPickPoint(const Point3D&) const
{
	return (kPartInterior);
}

void TableElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (eventType == kEventMouseWheel)
	{
		// The wheel amount arrives in position.y and is cut toward zero, so 0.5 moves nothing.
		// With the value at 2, an amount of 3 gives -1, which the next line raises to 0.
		int32 value = scrollBar->GetValue() - (int32) std::trunc(position.y);
		scrollBar->SetValue(MinInt(MaxInt(value, 0), scrollBar->GetMaxValue()));
		scrollBar->TriggerElement();
	}
}

WindowResizeElement::WindowResizeElement() : RenderableElement(kElementWindowResize, kRenderTriangleStrip)
{
	pressWidth = 0.0F;
	pressHeight = 0.0F;
	pressPosition.Set(0.0F, 0.0F, 0.0F);
	SetColors(resizeColor, 6, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, false);
	renderable->SetVertexArray(kArrayPosition, resizePosition, 3);
	renderable->SetVertexArray(kArrayColor, resizeColor, 4);
}

bool WindowResizeElement::CalculatePickBox(Box2D *box) const
{
	box->Set(-6.0F, -6.0F, 4.0F, 4.0F);
	return (true);
}

// Leaves an L shape out of the pick box: (-3, 1) hits, while (-3, -3) returns 0 and the search
// goes on to what lies behind.
Type WindowResizeElement::TestPickPoint(const Point3D& position) const
{
	return (((position.x >= 0.0F) || (position.y >= 0.0F)) ? kPartResizeBox : 0);
}

void WindowResizeElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	Window *window = GetOwningWindow();
	if (!window)
	{
		return;
	}

	// Compared in world space, since the mark moves with the corner it resizes and its local
	// coordinates would shift during the drag.
	Point3D point = GetWorldTransform() * position;
	if (eventType == kEventMouseLeftDown)
	{
		pressWidth = window->GetElementWidth();
		pressHeight = window->GetElementHeight();
		pressPosition = point;
	}
	else if (eventType == kEventMouseMove)
	{
		// Sizes come from the press, not from the last move, so nothing accumulates and a drag
		// held at the minimum resumes when the pointer comes back. A width of 300 pressed at x 500
		// and dragged to 480 becomes 280, or 290 if that is the minimum.
		float width = Fmax(pressWidth + (point.x - pressPosition.x), window->GetMinWidth());
		float height = Fmax(pressHeight + (point.y - pressPosition.y), window->GetMinHeight());
		if (window->GetWindowFlags() & kWindowEvenSize)
		{
			width -= std::fmod(width, 2.0F);
			height -= std::fmod(height, 2.0F);
		}

		window->SetElementSize(width, height);
	}
}

void WindowResizeElement::Build(void)
{
	// A triangle strip of two arms, each 2 units thick, that meet along the diagonal from (0, 0)
	// to (2, 2).
	static const float kCorner[12] = {-5.0F, 0.0F, -5.0F, 2.0F, 0.0F, 0.0F, 2.0F, 2.0F, 0.0F, -5.0F, 2.0F, -5.0F};
	for (int32 a = 0; a < 6; a++)
	{
		resizePosition[a].Set(kCorner[a * 2], kCorner[a * 2 + 1], 0.0F);
	}

	GetRenderable()->SetVertexCount(6);
	RenderableElement::Build();
}

WindowFrameElement::WindowFrameElement() :
		RenderableElement(kElementWindowFrame, kRenderIndexedTriangles),
		colorAttribute(InterfaceMgr::GetColor(kInterfaceColorWindow))
{
	pressPosition.Set(0.0F, 0.0F, 0.0F);
	attributeList.Append(&colorAttribute);
	// Only the positions depend on the size, so texture coordinates, indices and the triangle
	// count are set once here.
	memcpy(frameTexcoord, kWindowFrameTexcoord, sizeof(kWindowFrameTexcoord));

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, &attributeList, true);
	renderable->SetVertexArray(kArrayPosition, framePosition, 3);
	renderable->SetVertexArray(kArrayTexcoord0, frameTexcoord, 2);
	renderable->SetIndexArray(kWindowFrameIndex);
	SetTriangleCount(renderable, 16);
}

WindowFrameElement::~WindowFrameElement()
{
}

bool WindowFrameElement::CalculatePickBox(Box2D *box) const
{
	// Smaller than the drawn frame, which reaches 16 units to the sides, 30 above and 23 below; a
	// press on that outer margin misses the frame.
	box->Set(-4.0F, -22.0F, GetElementWidth() + 4.0F, GetElementHeight() + 4.0F);
	return (true);
}

Type WindowFrameElement::TestPickPoint(const Point3D& position) const
{
	return ((position.y <= -1.0F) ? kPartTitleBar : kPartInterior);
}

void WindowFrameElement::HandleMouseEvent(EventType eventType, Type part, const Point3D& position)
{
	Window *window = GetOwningWindow();
	if ((part != kPartTitleBar) || (!window))
	{
		return;
	}

	if ((eventType == kEventMouseLeftDown) || (eventType == kEventMouseRightDown) || (eventType == kEventMouseMiddleDown))
	{
		// Kept in the frame's own space: as the window follows the pointer, the pointer's local
		// place returns to this one, so each move yields just the distance still to go.
		pressPosition = position;
	}
	else if (eventType == kEventMouseMove)
	{
		// The grabbed spot stays under the pointer; the top edge stays below the menu bar and on the display.
		const Point3D& old = window->GetElementPosition();
		float minY = (float) kInterfaceMenuBarHeight + 26.0F;
		float maxY = (float) InterfaceMgr::GetDisplayHeight() + 1.0F;
		float y = Fmin(Fmax(old.y + position.y - pressPosition.y, minY), maxY);
		// Uses the limited y, so sub-windows are later corrected by the distance really moved. It
		// is worked out before the move because old is a reference to the window's position.
		Vector3D delta(position.x - pressPosition.x, y - old.y, position.z - pressPosition.z);
		window->SetElementPosition(old + delta);
		window->Invalidate();

		// Sub-windows keep their places on the display.
		for (const WindowLink *link = window->GetSubwindowList()->First(); link; link = link->Next())
		{
			Window *subwindow = link->GetWindow();
			// Sub-window positions are relative to this window: when it moves by 10, taking 10 off
			// leaves them where they were on the display.
			subwindow->SetElementPosition(subwindow->GetElementPosition() - delta);
			subwindow->Invalidate();
		}
	}
}

void WindowFrameElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	static const float kLeft = -16.0F;
	// The title corners reach 10 units inward from each side, and the middle piece spans the rest.
	// The order must match the index and texture tables.
	const float corner[36] =
	{
		kLeft, -30.0F, kLeft, 0.0F, 10.0F, 0.0F, 10.0F, -30.0F, w - 10.0F, -30.0F, w - 10.0F, 0.0F, w + 16.0F, 0.0F, w + 16.0F, -30.0F,
		0.0F, 0.0F, kLeft, h, kLeft, h + 23.0F, 0.0F, h + 23.0F, 0.0F, h, w, 0.0F, w, h, w, h + 23.0F, w + 16.0F, h + 23.0F, w + 16.0F, h
	};

	for (int32 a = 0; a < 18; a++)
	{
		framePosition[a].Set(corner[a * 2], corner[a * 2 + 1], 0.0F);
	}

	GetRenderable()->SetVertexCount(18);
	RenderableElement::Build();
}
