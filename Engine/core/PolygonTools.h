#pragma once

#include <type_traits>

#include "core/Heap.h"
#include "core/Vector.h"

// What the clipping and triangulation code shares; not an interface of its own.

namespace Kz
{
	namespace PolygonTools
	{
		// Vertices this close to a cutting plane lie on it, so nearly coplanar points make no slivers.
		constexpr float kPlaneTolerance = 0.001F;

		// The plane through a whose unit normal points into a polygon that runs counter-clockwise about the
		// normal, for the polygon's edge from a to b.
		inline Vector4D GetEdgePlane(const Point3D& a, const Point3D& b, const Vector3D& normal)
		{
			Vector3D edge = b - a;
			return (Vector4D(Cross(normal, edge) * InverseMagnitude(edge), a));
		}

		// The point where the edge from a to b meets the plane, measured from a. Polygons measure from the vertex
		// behind the plane, tagged polygons from the one in front.
		inline Point3D GetPlaneCrossing(const Point3D& a, const Point3D& b, const Vector4D& plane)
		{
			Vector3D d = a - b;
			return (a - d * (Dot(plane, a) / Dot(plane, d)));
		}

		// Codes each of the vertices (reached through a byte stride, so that the position may head a larger
		// record) against the plane: 1 in front, -1 behind, 0 within the tolerance. Returns how many vertices a
		// clip of the polygon writes; the front and back counts go to the outputs.
		int32 ClassifyVertices(int32 vertexCount, const Point3D *vertex, machine_size stride, const Vector4D& plane, int8 *location, int32 *frontCount, int32 *backCount);

		// Scratch storage (index maps, active flags, contour lists, clipped polygons): one block of the main heap
		// for the length of a call, released on every path. Only plain values live in it: nothing is constructed
		// or destroyed. Check it before use: a failed allocation leaves it null.
		template <typename T>
		class ScratchBlock : public MemoryBlock
		{
			static_assert(std::is_trivially_copyable_v<T>, "scratch blocks hold plain values");

			public:

				explicit ScratchBlock(machine_size count) : MemoryBlock(count * sizeof(T))
				{
				}

				operator T *(void) const
				{
					return (static_cast<T *>(GetData()));
				}
		};
	}
}
