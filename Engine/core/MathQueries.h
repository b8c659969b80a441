#pragma once

#include "core/Vector.h"

// Small geometric questions of picking, collision and construction code. Pure functions: results go to the
// return value and the output pointers. Degenerate input (a zero direction, a degenerate triangle) gives
// non-finite results unless a test rejects it first.

namespace Kz
{
	// A thick ray: the points origin + t * direction for t from tmin to tmax, widened by radius.
	// The direction may have any length; t is measured in units of it.
	struct Ray
	{
		Point3D		origin;
		Vector3D	direction;
		float		radius;
		float		tmin;
		float		tmax;
	};

	namespace Math
	{
		// The part of w along the unit direction n.
		inline Vector3D ProjectOnto(const Vector3D& n, const Vector3D& w)
		{
			return (n * Dot(n, w));
		}

		// A vector perpendicular to a non-zero v, not normalised. It is built from the largest component of v,
		// so it is never zero.
		Vector3D CreatePerpendicular(const Vector3D& v);

		// The weights of a, b and c that give p (for a point off the plane, its perpendicular projection).
		void CalculateBarycentricCoordinates(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& p, float *ba, float *bb, float *bc);

		// True when the segment from p1 to p2 enters the triangle from its front side, the side toward which
		// (b - a) x (c - a) points. Points on an edge count as hits. On a hit, writes the point, the unnormalised
		// triangle normal and the segment parameter t (0 at p1, 1 at p2); on a miss writes nothing.
		bool IntersectSegmentAndTriangle(const Point3D& p1, const Point3D& p2, const Point3D& a, const Point3D& b, const Point3D& c, Point3D *point, Vector3D *normal, float *t);

		// True when the ray, thickened by its radius, passes through the sphere within its parameter range.
		// t1 (entry) and t2 (exit) are not clamped to the range: t1 is below tmin when the origin is inside.
		bool IntersectRayAndSphere(const Ray& ray, const Point3D& center, float radius, float *t1, float *t2);

		// Distances from p to the line through q along v (v of any non-zero length). Float error can make the
		// squared distance slightly negative; it is returned as it is.
		float DistancePointToLine(const Point3D& p, const Point3D& q, const Vector3D& v);
		float SquaredDistancePointToLine(const Point3D& p, const Point3D& q, const Vector3D& v);

		// Distances between the line p1 + s * d1 and the line p2 + t * d2.
		float DistanceLineToLine(const Point3D& p1, const Vector3D& d1, const Point3D& p2, const Vector3D& d2);
		float SquaredDistanceLineToLine(const Point3D& p1, const Vector3D& d1, const Point3D& p2, const Vector3D& d2);

		// The parameters s and t of the nearest points of the two lines above. False, with nothing written,
		// when the lines are parallel or nearly so.
		bool CalculateNearestParameters(const Point3D& p1, const Vector3D& d1, const Point3D& p2, const Vector3D& d2, float *s, float *t);
	}
}
