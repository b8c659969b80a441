#pragma once

#include "core/Vector.h"

// Cutting geometry by planes, and the planar-polygon tests of portal, region, light and geometry code.
// The kept side of a plane is always its positive side. Polygons are arrays of points in order around a
// unit normal, counter-clockwise seen from the side that the normal points to.

namespace Kz
{
	// Location codes of polygon vertices against a plane.
	enum : int8
	{
		kLocationBack		= -1,
		kLocationPlane		= 0,
		kLocationFront		= 1
	};

	enum
	{
		kMaxPolyhedronVertexCount		= 24,
		kMaxPolyhedronEdgeCount			= 34,
		kMaxPolyhedronFaceCount			= 12,
		kMaxPolyhedronFaceEdgeCount		= 12
	};

	// A face index that names no face: the open side of an edge.
	constexpr uint16 kPolyhedronNoFace = 0xFFFF;

	// An edge of a polyhedron. Its face 0 walks it from vertex 0 to vertex 1, its face 1 the other way.
	struct Edge
	{
		uint16		vertexIndex[2];
		uint16		faceIndex[2];
	};

	// A face of a polyhedron: its outward plane and its edges in order around it.
	struct Face
	{
		Vector4D	plane;
		int32		edgeCount;
		uint16		edgeIndex[kMaxPolyhedronFaceEdgeCount];
	};

	// A convex polyhedron of fixed capacity; the capacities meet V - E + F = 2 at their limits. A box or a
	// frustum clipped by up to six planes fits.
	struct Polyhedron
	{
		int32		vertexCount;
		int32		edgeCount;
		int32		faceCount;

		Point3D		vertex[kMaxPolyhedronVertexCount];
		Edge		edge[kMaxPolyhedronEdgeCount];
		Face		face[kMaxPolyhedronFaceCount];
	};

	namespace Math
	{
		// Cuts the segment to the plane's positive side, moving the end point that lies behind onto the plane.
		// False, with both points unchanged, when the whole segment is behind. A point on the plane is inside.
		bool ClipSegmentAgainstPlane(Point3D *p1, Point3D *p2, const Vector4D& plane);

		// Signed area: positive when the polygon runs counter-clockwise about the normal, 0 below 3 vertices.
		float GetPolygonArea(int32 vertexCount, const Point3D *vertex, const Vector3D& normal);

		// True when every vertex lies more than 0.001 outside the chord of its two neighbours: strictly convex,
		// counter-clockwise about the normal, with no almost straight corner. True for an empty polygon.
		bool ConvexPolygon(int32 vertexCount, const Point3D *vertex, const Vector3D& normal);

		// 1 when the point is inside the convex polygon (counter-clockwise about the normal), 0 when it is within
		// 0.001 of an edge, -1 when it is outside. 1 for an empty polygon.
		int32 PointInConvexPolygon(const Point3D& p, int32 vertexCount, const Point3D *vertex, const Vector3D& normal);

		// Keeps the part of the polygon in front of the plane and returns its vertex count; vertices within 0.001
		// of the plane stay. Writes one location code per input vertex. The result needs room for the vertex count
		// plus the number of front-to-back changes (one more than the count for a convex polygon). When vertices lie
		// behind and none in front, the result is 0 and the result array is not written.
		int32 ClipPolygonAgainstPlane(int32 vertexCount, const Point3D *vertex, const Vector4D& plane, int8 *location, Point3D *result);

		// Clips a convex polyhedron into a different one and closes the cut with a face whose plane is the
		// negated clipping plane. False when nothing remains; also false, with the result's counts set to 0, when
		// the input is malformed or the result would not fit the capacities.
		bool ClipPolyhedronAgainstPlane(const Polyhedron *polyhedron, const Vector4D& plane, Polyhedron *result);

		// Writes the intersection of two coplanar convex polygons (a count of 0 when they do not overlap). The
		// result needs room for count1 + count2 vertices. False, with a count of 0, when the clipping would
		// outgrow that room (only polygons that are not convex can) or scratch memory runs out.
		bool IntersectConvexPolygons(const Point3D *polygon1, int32 count1, const Point3D *polygon2, int32 count2, const Vector3D& normal, int32 *resultCount, Point3D *result);

	}
}
