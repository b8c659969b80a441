#pragma once

#include "core/Vector.h"

// Bounding volumes and their construction from point sets. The oriented volumes are built on the principal axes
// of the points. Every Calculate except AlignedBox's needs at least one point; without points the volume sits
// at the origin.

namespace Kz
{
	// An axis-aligned box. The empty box has minimum +infinity and maximum -infinity, so that its union with
	// any box is that box.
	class AlignedBox
	{
		public:

			Point3D		min;
			Point3D		max;

			AlignedBox() = default;

			AlignedBox(const Point3D& pmin, const Point3D& pmax)
			{
				min = pmin;
				max = pmax;
			}

			AlignedBox& Set(const Point3D& pmin, const Point3D& pmax)
			{
				min = pmin;
				max = pmax;
				return (*this);
			}

			// Grows this box to contain the other.
			AlignedBox& Union(const AlignedBox *box);

			// No points give the empty box.
			AlignedBox& Calculate(int32 count, const Point3D *vertex);
	};

	// The set of center + s axis[0] + t axis[1] + u axis[2] with s, t and u in [-1, 1].
	class BoundingBox
	{
		public:

			Point3D		center;
			Vector3D	axis[3];

			// The tightest box along the principal axes, axis[0] along the largest spread.
			BoundingBox& Calculate(int32 count, const Point3D *vertex);
	};

	class BoundingSphere
	{
		public:

			Point3D		center;
			float		radius;

			BoundingSphere() = default;

			BoundingSphere(const Point3D& p, float r)
			{
				center = p;
				radius = r;
			}

			BoundingSphere& Set(const Point3D& p, float r)
			{
				center = p;
				radius = r;
				return (*this);
			}

			// Grows this sphere to the smallest sphere containing both.
			BoundingSphere& Union(const BoundingSphere *sphere);

			// Contains every point; not always the smallest such sphere.
			BoundingSphere& Calculate(int32 count, const Point3D *vertex);
	};

	class BoundingEllipsoid
	{
		public:

			Point3D		center;
			Vector3D	axis[3];

			// The three semi-axes lie along the principal directions and grow together: the result is a sphere of
			// radius max(1, the largest distance of a point from the centroid).
			BoundingEllipsoid& Calculate(int32 count, const Point3D *vertex);
	};

	class BoundingCylinder
	{
		public:

			Point3D		endpoint[2];
			float		radius;

			// Along the first principal axis.
			BoundingCylinder& Calculate(int32 count, const Point3D *vertex);
	};
}
