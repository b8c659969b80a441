#pragma once

#include "interface/Element.h"

// Small helpers shared by the interface's drawing elements; included by their sources only.
namespace Kz
{
	class Attribute;

	namespace InterfaceGeometry
	{
		// The triangles of a frame between inner corners 0-3 and outer corners 4-7.
		extern const uint16 kFrameIndex[24];

		// Draws for element, blended like every interface renderable, with the attribute list and, when
		// textured, the interface manager's material.
		void PrepareRenderable(Renderable *renderable, const Element *element, const List<Attribute> *attributeList, bool textured);

		// Sets the four corners of a quad in the order bottom-left, bottom-right, top-right, top-left.
		void SetQuad(Point3D *position, float left, float top, float right, float bottom);

		// Its texture coordinates in the same order, the bottom taking the smaller t.
		void SetQuadTexcoords(Point2D *texcoord, float s1, float s2, float bottom, float top);

		// Sets the four corners going down the left edge first: (left, top), (left, bottom), (right, bottom),
		// (right, top).
		void SetBox(Point3D *position, float left, float top, float right, float bottom);

		void SetColors(ColorRGBA *color, int32 count, const ColorRGBA& value);

		inline int32 MaxInt(int32 a, int32 b)
		{
			return ((a > b) ? a : b);
		}

		inline int32 MinInt(int32 a, int32 b)
		{
			return ((a < b) ? a : b);
		}

		// The indexed-triangle count drawn from the renderable's first segment.
		void SetTriangleCount(Renderable *renderable, int32 count);
	}
}
