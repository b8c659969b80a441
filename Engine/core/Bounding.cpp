/*
 * Builds and merges bounding volumes around point sets. The oriented box and the sphere first
 * project the points onto principal axes through PrincipalExtent, while the cylinder and the
 * ellipsoid call Math::CalculatePrincipalAxes themselves. Each method writes its result into the
 * object it is called on and returns that object, so calls can be chained. An empty point set is
 * caught before infinite starting limits can reach a centre or an end point.
 */
#include "core/Bounding.h"
#include "core/LinearSystem.h"

using namespace Kz;

namespace
{
	// The extent of the points along each principal axis; a point's coordinate is its dot product with the
	// axis (not measured from the centroid).
	struct PrincipalExtent
	{
		Point3D		centroid;
		Vector3D	axis[3];
		float		minimum[3];
		float		maximum[3];

		PrincipalExtent(int32 count, const Point3D *vertex)
		{
			Math::CalculatePrincipalAxes(count, vertex, &centroid, axis);
			for (int32 k = 0; k < 3; k++)
			{
				minimum[k] = K::infinity;
				maximum[k] = K::minus_infinity;
			}

			for (int32 i = 0; i < count; i++)
			{
				for (int32 k = 0; k < 3; k++)
				{
					float d = Dot(axis[k], vertex[i]);
					minimum[k] = (d < minimum[k]) ? d : minimum[k];
					maximum[k] = (d > maximum[k]) ? d : maximum[k];
				}
			}
		}

		// The centre of the oriented box.
		Point3D GetCenter(void) const
		{
			Point3D center(0.0F, 0.0F, 0.0F);
			for (int32 k = 0; k < 3; k++)
			{
				// The coordinates were measured from the origin, so the midpoints times the axes
				// add up to the position itself, without the centroid. This needs unit axes at
				// right angles to each other.
				center += axis[k] * ((minimum[k] + maximum[k]) * 0.5F);
			}

			return (center);
		}
	};
}

AlignedBox& AlignedBox::Union(const AlignedBox *box)
{
	for (int32 k = 0; k < 3; k++)
	{
		min[k] = (box->min[k] < min[k]) ? box->min[k] : min[k];
		max[k] = (box->max[k] > max[k]) ? box->max[k] : max[k];
	}

	return (*this);
}

AlignedBox& AlignedBox::Calculate(int32 count, const Point3D *vertex)
{
	min.Set(K::infinity, K::infinity, K::infinity);
	max.Set(K::minus_infinity, K::minus_infinity, K::minus_infinity);
	for (int32 i = 0; i < count; i++)
	{
		for (int32 k = 0; k < 3; k++)
		{
			float v = vertex[i][k];
			min[k] = (v < min[k]) ? v : min[k];
			max[k] = (v > max[k]) ? v : max[k];
		}
	}

	return (*this);
}

BoundingBox& BoundingBox::Calculate(int32 count, const Point3D *vertex)
{
	if (count <= 0)
	{
		center.Set(0.0F, 0.0F, 0.0F);
		axis[0] = axis[1] = axis[2] = Vector3D(0.0F, 0.0F, 0.0F);
		return (*this);
	}

	PrincipalExtent extent(count, vertex);
	center = extent.GetCenter();
	for (int32 k = 0; k < 3; k++)
	{
		// The half extent becomes the length of the axis: limits of -1 and 5 give 3, around a
		// midpoint of 2.
		axis[k] = extent.axis[k] * ((extent.maximum[k] - extent.minimum[k]) * 0.5F);
	}

	return (*this);
}

BoundingSphere& BoundingSphere::Union(const BoundingSphere *sphere)
{
	Vector3D dp = sphere->center - center;
	float d2 = SquaredMagnitude(dp);
	// Equal centres give no direction to move in, and the division by d below would be by zero.
	if (d2 == 0.0F)
	{
		radius = Fmax(radius, sphere->radius);
		return (*this);
	}

	float d = Sqrt(d2);
	if (d + sphere->radius <= radius)
	{
		return (*this);
	}

	if (sphere->radius < radius + d)
	{
		float r = (radius + d + sphere->radius) * 0.5F;
		// The new sphere spans the far sides of both. With radius 2, the other radius 1 and d = 3,
		// r is 3 and the centre moves by 1, covering -2 to 4 along the line.
		center += dp * ((r - radius) / d);
		radius = r;
		return (*this);
	}

	center = sphere->center;
	radius = sphere->radius;
	return (*this);
}

BoundingSphere& BoundingSphere::Calculate(int32 count, const Point3D *vertex)
{
	if (count <= 0)
	{
		return (Set(Point3D(0.0F, 0.0F, 0.0F), 0.0F));
	}

	PrincipalExtent extent(count, vertex);
	center = extent.GetCenter();
	radius = (extent.maximum[0] - extent.minimum[0]) * 0.5F;

	// One pass that grows the sphere just enough to take in each point outside it.
	for (int32 i = 0; i < count; i++)
	{
		const Point3D& p = vertex[i];
		Vector3D dp = p - center;
		float d2 = SquaredMagnitude(dp);
		if (d2 > radius * radius)
		{
			// q is the point of the old sphere farthest from p, and the new diameter runs from q
			// to p, so the old sphere stays inside. Centre 0, radius 1 and p at 3 give q = -1,
			// centre 1 and radius 2.
			Point3D q = center - dp * (radius / Sqrt(d2));
			center = (p + q) * 0.5F;
			radius = Magnitude(q - center);
		}
	}

	return (*this);
}

BoundingEllipsoid& BoundingEllipsoid::Calculate(int32 count, const Point3D *vertex)
{
	Math::CalculatePrincipalAxes(count, vertex, &center, axis);

	float factor[3];
	for (int32 k = 0; k < 3; k++)
	{
		factor[k] = 1.0F / SquaredMagnitude(axis[k]);
	}

	for (int32 i = 0; i < count; i++)
	{
		Vector3D d = vertex[i] - center;
		float value = factor[0] * d.x * d.x + factor[1] * d.y * d.y + factor[2] * d.z * d.z;
		if (value > 1.0F)
		{
			float s = Sqrt(value);
			for (int32 k = 0; k < 3; k++)
			{
				// Lengths grow by s and inverse squares shrink by s squared, which keeps each
				// factor equal to 1 / length squared.
				axis[k] *= s;
				factor[k] /= value;
			}
		}
	}

	return (*this);
}

BoundingCylinder& BoundingCylinder::Calculate(int32 count, const Point3D *vertex)
{
	Point3D centroid;
	Vector3D axis[3];
	Math::CalculatePrincipalAxes(count, vertex, &centroid, axis);

	float tmin = (count > 0) ? K::infinity : 0.0F;
	float tmax = (count > 0) ? K::minus_infinity : 0.0F;
	float r = 0.0F;
	for (int32 i = 0; i < count; i++)
	{
		Vector3D v = vertex[i] - centroid;
		float t = Dot(axis[0], v);
		tmin = (t < tmin) ? t : tmin;
		tmax = (t > tmax) ? t : tmax;
		// Taking away the part along the axis leaves the distance from the axis line; axis[0] must
		// have unit length for this.
		r = Fmax(r, Magnitude(v - axis[0] * t));
	}

	endpoint[0] = centroid + axis[0] * tmin;
	endpoint[1] = centroid + axis[0] * tmax;
	radius = r;
	return (*this);
}
