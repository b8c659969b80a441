#pragma once

#include "core/Triangulation.h"
#include "graphics/Attribute.h"
#include "graphics/Renderable.h"

namespace Kz
{
	class Region;

	// A debug drawing of a region: a square of each plane about the point projected onto it, cut to the region by
	// the other planes and facing out of it. The light passes draw the shadow regions with it when the world's
	// debug flags ask for them, dim green with a green wireframe.
	class RegionRenderable : public Renderable
	{
		public:

			// Fifteen planes of up to eighteen vertices each, after the fourteen other planes cut the square.
			static constexpr int32 kMaxVertexCount = 270;
			static constexpr int32 kMaxTriangleCount = 240;

		private:

			DiffuseAttribute			diffuseAttribute;
			BorrowedList<Attribute>		attributeList;
			ColorRGBA					wireframeColor;

			int32						vertexCount;
			int32						triangleCount;
			Point3D						vertex[kMaxVertexCount];
			Triangle					triangle[kMaxTriangleCount];

		public:

			// Squares of half-width size.
			RegionRenderable(const Region *region, const Point3D& point, float size);
			~RegionRenderable() override;

			int32 GetTriangleCount(void) const
			{
				return (triangleCount);
			}

			const Point3D *GetVertexArray(void) const
			{
				return (vertex);
			}

			const Triangle *GetTriangleArray(void) const
			{
				return (triangle);
			}
	};
}
