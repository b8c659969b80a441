#pragma once

#include "core/Vector.h"

// Turning planar polygons into triangles. Every polygon lies in a plane with a unit normal; an outer boundary
// runs counter-clockwise about the normal (seen from the side it points to), a hole clockwise. Scratch memory
// is taken for the length of a call and released before it returns.

namespace Kz
{
	// Three vertex indices in the polygon's counter-clockwise order.
	struct Triangle
	{
		uint16		index[3];
	};

	// A polygon vertex that remembers what a cutting plane did to it: the counter runs +1 where the polygon's
	// boundary enters the cutting polygon and -1 where it leaves; the edge index names the cutting edge that made
	// or touched it (-1 for none); the flag is 1 when a cutting plane made or touched it.
	struct TaggedVertex
	{
		Point3D		position;
		int32		counter;
		int32		edgeIndex;
		uint8		flag;
	};

	namespace Math
	{
		// Ear clipping of a simple polygon. Each index written is a vertex position plus indexOffset. Returns
		// the triangle count: vertexCount - 2, or fewer when the polygon cannot be completed (it crosses itself
		// or runs clockwise), or 0 when an index would not fit in 16 bits.
		int32 TriangulatePolygon(int32 vertexCount, const Point3D *vertex, const Vector3D& normal, Triangle *triangle, int32 indexOffset = 0);

		// Triangulation of an outer contour (the first) with holes (the others), each a list of indices into
		// one shared vertex array. Each hole is bridged into the outer contour by two triangles, then the merged
		// contour is ear-clipped. The contour vertices are written to resultVertex (the sum of the counts) and
		// the triangles after the triangleCount ones already written, all indexing resultVertex.
		// The triangle array needs room for triangleCount + the sum of the counts + 2 * (contourCount - 2)
		// triangles: two bridge triangles per hole, and the merged contour's vertex count - 2. Returns the new
		// triangle count; a hole that cannot be bridged is left out (its vertices are still written, after the
		// others), and the count then falls short of that full size.
		int32 TriangulatePolygon(int32 contourCount, const int32 *contourVertexCount, const uint16 *const *contourVertexIndex, const Point3D *vertex, const Vector3D& normal, Point3D *resultVertex, Triangle *triangle, int32 triangleCount = 0);

		// The part of the convex polygon p (counter-clockwise) outside the coplanar convex polygon q (clockwise,
		// as a hole), as triangles. False when q does not overlap p: the caller keeps p as it is. True otherwise,
		// with no triangles when q covers p. When q lies strictly inside p, the vertices are p's followed by q's
		// (or, where no bridge fits, the contour around p and then q, joined along a slit whose two ends appear
		// twice). The vertex and triangle arrays each need room for
		// countP + 2 * countQ entries. When the rest would outgrow that room or cannot be cut and triangulated
		// whole (near-degenerate input), the result is also false, with both counts 0: p is kept whole rather
		// than cut wrongly.
		bool SubtractConvexPolygon(const Point3D *p, const Point3D *q, int32 countP, int32 countQ, const Vector3D& normal, int32 *resultVertexCount, int32 *resultTriangleCount, Point3D *resultVertex, Triangle *resultTriangle);

		// Clips tagged vertices by the plane of cutting edge edgeIndex, marking the points it makes or touches.
		// location is scratch with one code per vertex. Returns the count written: all of them when every
		// vertex is in front, 0 when none is. The result needs room for the count plus the front-to-back changes.
		int32 ClipTaggedPolygonAgainstPlane(int32 vertexCount, const TaggedVertex *vertex, const Vector4D& plane, int32 edgeIndex, int8 *location, TaggedVertex *result);
	}
}
