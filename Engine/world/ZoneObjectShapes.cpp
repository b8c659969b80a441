#include "world/ZoneObject.h"
#include "core/MathQueries.h"

using namespace Kz;

namespace
{
	// A segment cut down, plane after plane, to its part on the positive side of each.
	class ZoneSegment
	{
		public:

			Point3D		p1;
			Point3D		p2;
			bool		startMoved;

			ZoneSegment(const Point3D& start, const Point3D& end) : p1(start), p2(end)
			{
				startMoved = false;
			}

			// Keeps the part where Dot(plane, p) >= 0; false when none is left. An end point is moved only
			// when the plane separates the two, so a segment parallel to the plane never divides by zero.
			bool Clip(const Vector4D& plane)
			{
				float f1 = Dot(plane, p1);
				float f2 = Dot(plane, p2);
				if (f1 < 0.0F)
				{
					if (f2 < 0.0F)
					{
						return (false);
					}

					p1 += (p2 - p1) * (f1 / (f1 - f2));
					startMoved = true;
				}
				else if (f2 < 0.0F)
				{
					p2 = p1 + (p2 - p1) * (f1 / (f1 - f2));
				}

				return (true);
			}

			// Keeps the part in the slab -margin <= z <= height + margin.
			bool ClipSlab(float height, float margin)
			{
				return ((Clip(Vector4D(0.0F, 0.0F, 1.0F, margin))) && (Clip(Vector4D(0.0F, 0.0F, -1.0F, height + margin))));
			}
	};

	// The inside of the edge from q to v moved out by the margin, for a counter-clockwise polygon: the plane's
	// value is the margin minus the edge value of the point.
	Vector4D GetZoneEdgePlane(const Point3D& q, const Point3D& v, float margin)
	{
		float ex = v.x - q.x;
		float ey = v.y - q.y;
		return (Vector4D(-ey, ex, 0.0F, q.x * ey - q.y * ex + margin));
	}

	// Where the line p1 + t (p2 - p1) is inside a quadric, given as the roots of q t^2 - 2 beta t + gamma with
	// q > 0, limited to the segment's own range 0 to 1. False when the line misses or only touches, or when
	// its inside lies wholly before or after the segment. Without the limits, a segment that lies off the
	// shape's height could be judged by points beyond its ends.
	bool FindZoneInterval(float q, float beta, float gamma, float *t1, float *t2)
	{
		float d = beta * beta - q * gamma;
		if (!(d > 0.0F))
		{
			return (false);
		}

		float root = Sqrt(d);
		float u1 = (beta - root) / q;
		float u2 = (beta + root) / q;
		if (((u1 < 0.0F) && (u2 < 0.0F)) || ((u1 > 1.0F) && (u2 > 1.0F)))
		{
			return (false);
		}

		*t1 = Fmax(u1, 0.0F);
		*t2 = (u2 < 1.0F) ? u2 : 1.0F;
		return (true);
	}

	// Whether the piece of the segment from t1 to t2 reaches the slab -r <= z <= height + r.
	bool ZoneIntervalInSlab(float z, float dz, float t1, float t2, float height, float r)
	{
		float z1 = z + t1 * dz;
		float z2 = z + t2 * dz;
		if ((z1 < -r) && (z2 < -r))
		{
			return (false);
		}

		return ((z1 <= height + r) || (z2 <= height + r));
	}

	bool InZoneRayRange(const Ray& ray, float u)
	{
		return ((u >= ray.tmin) && (u < ray.tmax));
	}

	// The entry parameter of the ray into the quadric x^2 + e y^2 + m z^2 = v, or false when it misses.
	bool EnterZoneQuadric(const Ray& ray, float e, float m, float v, float *u)
	{
		const Point3D& o = ray.origin;
		const Vector3D& d = ray.direction;
		float q = d.x * d.x + e * d.y * d.y + m * d.z * d.z;
		float beta = d.x * o.x + e * d.y * o.y + m * d.z * o.z;
		float disc = beta * beta - q * (o.x * o.x + e * o.y * o.y + m * o.z * o.z - v);
		if (!(disc > 0.0F))
		{
			return (false);
		}

		*u = -(beta + Sqrt(disc)) / q;
		return (true);
	}

	// Whether the ray crosses the plane z = height at a parameter in its range, where x^2 + e y^2 lies strictly
	// between the two bounds.
	bool PickZoneCap(const Ray& ray, float height, float e, float inner, float outer, float *t)
	{
		float u = (height - ray.origin.z) / ray.direction.z;
		if (!InZoneRayRange(ray, u))
		{
			return (false);
		}

		Point3D p = ray.origin + ray.direction * u;
		float s = p.x * p.x + e * p.y * p.y;
		if ((s > inner) && (s < outer))
		{
			*t = u;
			return (true);
		}

		return (false);
	}

	Vector3D NormalizeZoneDirection(const Vector3D& direction)
	{
		return (direction * InverseMagnitude(direction));
	}
}

bool InfiniteZoneObject::ExteriorSphere(const Point3D&, float) const
{
	return (false);
}

bool InfiniteZoneObject::InteriorSphere(const Point3D&, float) const
{
	return (true);
}

bool InfiniteZoneObject::IntersectSphere(const Point3D&, float) const
{
	return (true);
}

bool InfiniteZoneObject::IntersectSegment(const Point3D&, const Point3D&, float) const
{
	return (true);
}

bool InfiniteZoneObject::PickBoundary(const Ray&, float *) const
{
	return (true);
}

bool BoxZoneObject::ExteriorSphere(const Point3D& p, float r) const
{
	const Vector3D& size = GetBoxSize();
	if ((p.x < -r) || (p.x > size.x + r))
	{
		return (true);
	}

	if ((p.y < -r) || (p.y > size.y + r))
	{
		return (true);
	}

	return ((p.z < -r) || (p.z > size.z + r));
}

bool BoxZoneObject::InteriorSphere(const Point3D& p, float r) const
{
	const Vector3D& size = GetBoxSize();
	return ((p.x >= r) && (p.x <= size.x - r) && (p.y >= r) && (p.y <= size.y - r) && (p.z >= r) && (p.z <= size.z - r));
}

bool BoxZoneObject::IntersectSphere(const Point3D& p, float r) const
{
	return (!ExteriorSphere(p, r));
}

bool BoxZoneObject::IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const
{
	if ((IntersectSphere(p1, r)) || (IntersectSphere(p2, r)))
	{
		return (true);
	}

	const Vector3D& size = GetBoxSize();
	ZoneSegment segment(p1, p2);
	if (!segment.ClipSlab(size.z, r))
	{
		return (false);
	}

	return ((segment.Clip(Vector4D(0.0F, 1.0F, 0.0F, r))) && (segment.Clip(Vector4D(0.0F, -1.0F, 0.0F, size.y + r)))
		&& (segment.Clip(Vector4D(1.0F, 0.0F, 0.0F, r))) && (segment.Clip(Vector4D(-1.0F, 0.0F, 0.0F, size.x + r))));
}

bool BoxZoneObject::PickBoundary(const Ray& ray, float *t) const
{
	const Vector3D& size = GetBoxSize();
	float rho = ray.radius;

	// Each axis offers the face the ray meets first from outside; a hit must fall inside the face, widened by
	// the ray's radius, and near one of its edges, so that only the outline is picked.
	for (int32 i = 0; i < 3; i++)
	{
		float d = ray.direction[i];
		if (d == 0.0F)
		{
			continue;
		}

		float face = (d > 0.0F) ? 0.0F : size[i];
		float u = (face - ray.origin[i]) / d;
		if (!InZoneRayRange(ray, u))
		{
			continue;
		}

		Point3D p = ray.origin + ray.direction * u;
		bool inside = true;
		bool nearEdge = false;
		for (int32 j = 1; j < 3; j++)
		{
			int32 k = (i + j) % 3;
			inside &= ((p[k] > -rho) && (p[k] < size[k] + rho));
			nearEdge |= ((p[k] < rho) || (p[k] > size[k] - rho));
		}

		if ((inside) && (nearEdge))
		{
			*t = u;
			return (true);
		}
	}

	return (false);
}

bool BoxZoneObject::CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const
{
	const Vector3D& size = GetBoxSize();
	Vector3D n = NormalizeZoneDirection(direction);
	Vector3D corner((n.x > 0.0F) ? size.x : 0.0F, (n.y > 0.0F) ? size.y : 0.0F, (n.z > 0.0F) ? size.z : 0.0F);
	plane->Set(-n, Dot(n, corner));
	return (true);
}

bool CylinderZoneObject::ExteriorSphere(const Point3D& p, float r) const
{
	float height = GetCylinderHeight();
	if ((p.z < -r) || (p.z > height + r))
	{
		return (true);
	}

	const Vector2D& radii = GetCylinderSize();
	float a = radii.x + r;
	float k = a / (radii.y + r);
	return (p.x * p.x + k * k * p.y * p.y > a * a);
}

bool CylinderZoneObject::InteriorSphere(const Point3D& p, float r) const
{
	float height = GetCylinderHeight();
	if ((p.z < r) || (p.z > height - r))
	{
		return (false);
	}

	const Vector2D& radii = GetCylinderSize();
	float a = radii.x - r;
	float b = radii.y - r;
	if ((a <= 0.0F) || (b <= 0.0F))
	{
		return (false);
	}

	float k = a / b;
	return (p.x * p.x + k * k * p.y * p.y <= a * a);
}

bool CylinderZoneObject::IntersectSphere(const Point3D& p, float r) const
{
	return (!ExteriorSphere(p, r));
}

bool CylinderZoneObject::IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const
{
	if ((IntersectSphere(p1, r)) || (IntersectSphere(p2, r)))
	{
		return (true);
	}

	const Vector2D& radii = GetCylinderSize();
	float height = GetCylinderHeight();
	float a = radii.x + r;
	float k = a / (radii.y + r);
	float k2 = k * k;

	Vector3D d = p2 - p1;
	float q = d.x * d.x + k2 * d.y * d.y;
	if (q == 0.0F)
	{
		// A vertical segment: inside the ellipse, it reaches the cylinder unless it lies wholly below or above.
		if ((p1.z < -r) && (p2.z < -r))
		{
			return (false);
		}

		return ((!((p1.z > height + r) && (p2.z > height + r))) && (p1.x * p1.x + k2 * p1.y * p1.y < a * a));
	}

	float beta = -(p1.x * d.x + k2 * p1.y * d.y);
	float gamma = p1.x * p1.x + k2 * p1.y * p1.y - a * a;
	float t1, t2;
	if (!FindZoneInterval(q, beta, gamma, &t1, &t2))
	{
		return (false);
	}

	return (ZoneIntervalInSlab(p1.z, d.z, t1, t2, height, r));
}

bool CylinderZoneObject::PickBoundary(const Ray& ray, float *t) const
{
	const Vector2D& radii = GetCylinderSize();
	float height = GetCylinderHeight();
	float rho = ray.radius;
	float e = cylinderRatio * cylinderRatio;
	float outer = (radii.x + rho) * (radii.x + rho);

	float u;
	if ((EnterZoneQuadric(ray, e, 0.0F, outer, &u)) && (InZoneRayRange(ray, u)))
	{
		float z = ray.origin.z + u * ray.direction.z;
		if ((z > -rho) && (z < height + rho))
		{
			*t = u;
			return (true);
		}
	}

	// Through a cap, only near its rim.
	float dz = ray.direction.z;
	if (dz == 0.0F)
	{
		return (false);
	}

	float inner = (radii.x - rho) * (radii.x - rho);
	return (PickZoneCap(ray, (dz > 0.0F) ? 0.0F : height, e, inner, outer, t));
}

bool CylinderZoneObject::CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const
{
	// The ellipse's farthest point along (nx, ny) lies sqrt(rx^2 nx^2 + ry^2 ny^2) out; the cheaper
	// rx nx^2 + ry ny^2 falls short of it for slanted directions and would cut into the zone.
	const Vector2D& radii = GetCylinderSize();
	Vector3D n = NormalizeZoneDirection(direction);
	float x = radii.x * n.x;
	float y = radii.y * n.y;
	float w = Sqrt(x * x + y * y);
	if (n.z > 0.0F)
	{
		w += GetCylinderHeight() * n.z;
	}

	plane->Set(-n, w);
	return (true);
}

bool DomeZoneObject::ExteriorSphere(const Point3D& p, float r) const
{
	if (p.z < -r)
	{
		return (true);
	}

	const Vector3D& size = GetDomeSize();
	float a = size.x + r;
	float ky = a / (size.y + r);
	float kz = a / (size.z + r);
	return (p.x * p.x + ky * ky * p.y * p.y + kz * kz * p.z * p.z > a * a);
}

bool DomeZoneObject::InteriorSphere(const Point3D& p, float r) const
{
	if (p.z < r)
	{
		return (false);
	}

	const Vector3D& size = GetDomeSize();
	float a = size.x - r;
	float b = size.y - r;
	float c = size.z - r;
	if ((a <= 0.0F) || (b <= 0.0F) || (c <= 0.0F))
	{
		return (false);
	}

	float ky = a / b;
	float kz = a / c;
	return (p.x * p.x + ky * ky * p.y * p.y + kz * kz * p.z * p.z <= a * a);
}

bool DomeZoneObject::IntersectSphere(const Point3D& p, float r) const
{
	return (!ExteriorSphere(p, r));
}

bool DomeZoneObject::IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const
{
	if ((IntersectSphere(p1, r)) || (IntersectSphere(p2, r)))
	{
		return (true);
	}

	if ((p1.z < -r) && (p2.z < -r))
	{
		return (false);
	}

	const Vector3D& size = GetDomeSize();
	float a = size.x + r;
	float ky = a / (size.y + r);
	float kz = a / (size.z + r);
	float ky2 = ky * ky;
	float kz2 = kz * kz;

	// Both ends outside the dome make a segment of length zero miss: its q is zero and so is its
	// discriminant, which the interval refuses before anything divides by q.
	Vector3D d = p2 - p1;
	float q = d.x * d.x + ky2 * d.y * d.y + kz2 * d.z * d.z;
	float beta = -(p1.x * d.x + ky2 * p1.y * d.y + kz2 * p1.z * d.z);
	float gamma = p1.x * p1.x + ky2 * p1.y * p1.y + kz2 * p1.z * p1.z - a * a;
	float t1, t2;
	if (!FindZoneInterval(q, beta, gamma, &t1, &t2))
	{
		return (false);
	}

	return ((p1.z + t1 * d.z >= -r) || (p1.z + t2 * d.z >= -r));
}

bool DomeZoneObject::PickBoundary(const Ray& ray, float *t) const
{
	const Vector3D& size = GetDomeSize();
	const Vector2D& ratio = GetDomeRatio();
	float rho = ray.radius;
	float e = ratio.x * ratio.x;
	float m = ratio.y * ratio.y;
	float outer = (size.x + rho) * (size.x + rho);

	float u;
	if ((EnterZoneQuadric(ray, e, m, outer, &u)) && (InZoneRayRange(ray, u)) && (ray.origin.z + u * ray.direction.z > -rho))
	{
		*t = u;
		return (true);
	}

	// Through the base from below, only near its rim.
	if (!(ray.direction.z > 0.0F))
	{
		return (false);
	}

	float inner = (size.x - rho) * (size.x - rho);
	return (PickZoneCap(ray, 0.0F, e, inner, outer, t));
}

bool DomeZoneObject::CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const
{
	// The ellipsoid's farthest point along n lies sqrt(a^2 nx^2 + b^2 ny^2 + c^2 nz^2) out, and is on the
	// dome when nz > 0; otherwise the dome's farthest point lies on the rim of its base.
	const Vector3D& size = GetDomeSize();
	Vector3D n = NormalizeZoneDirection(direction);
	float x = size.x * n.x;
	float y = size.y * n.y;
	float z = (n.z > 0.0F) ? size.z * n.z : 0.0F;
	plane->Set(-n, Sqrt(x * x + y * y + z * z));
	return (true);
}

float PolygonZoneObject::GetEdgeValue(int32 i, float x, float y) const
{
	const Point3D& q = polygonVertex[(i == 0) ? vertexCount - 1 : i - 1];
	const Point3D& v = polygonVertex[i];
	return ((x - q.x) * (v.y - q.y) - (v.x - q.x) * (y - q.y));
}

bool PolygonZoneObject::ExteriorSphere(const Point3D& p, float r) const
{
	if ((p.z < -r) || (p.z > polygonHeight + r))
	{
		return (true);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		if (GetEdgeValue(i, p.x, p.y) > r)
		{
			return (true);
		}
	}

	return (false);
}

bool PolygonZoneObject::InteriorSphere(const Point3D& p, float r) const
{
	if ((p.z < r) || (p.z > polygonHeight - r))
	{
		return (false);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		if (GetEdgeValue(i, p.x, p.y) > -r)
		{
			return (false);
		}
	}

	return (true);
}

bool PolygonZoneObject::IntersectSphere(const Point3D& p, float r) const
{
	return (!ExteriorSphere(p, r));
}

bool PolygonZoneObject::IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const
{
	if ((IntersectSphere(p1, r)) || (IntersectSphere(p2, r)))
	{
		return (true);
	}

	ZoneSegment segment(p1, p2);
	if (!segment.ClipSlab(polygonHeight, r))
	{
		return (false);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		const Point3D& q = polygonVertex[(i == 0) ? vertexCount - 1 : i - 1];
		if (!segment.Clip(GetZoneEdgePlane(q, polygonVertex[i], r)))
		{
			return (false);
		}
	}

	return (true);
}

bool PolygonZoneObject::PickBoundary(const Ray& ray, float *t) const
{
	float rho = ray.radius;
	Point3D p1 = ray.origin + ray.direction * ray.tmin;
	Point3D p2 = ray.origin + ray.direction * ray.tmax;
	if ((IntersectSphere(p1, rho)) && (IntersectSphere(p2, rho)))
	{
		return (false);
	}

	// Here the edges move out by the ray's radius itself, measured with their unit normals.
	ZoneSegment segment(p1, p2);
	if (!segment.ClipSlab(polygonHeight, rho))
	{
		return (false);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		const Point3D& q = polygonVertex[(i == 0) ? vertexCount - 1 : i - 1];
		const Point3D& v = polygonVertex[i];
		float length = Sqrt((v.x - q.x) * (v.x - q.x) + (v.y - q.y) * (v.y - q.y));
		if (!segment.Clip(GetZoneEdgePlane(q, v, rho * length)))
		{
			return (false);
		}
	}

	// The ray's direction need not be a unit vector, so the distance along it is divided by its squared
	// length to give a parameter.
	const Point3D& hit = (segment.startMoved) ? segment.p1 : segment.p2;
	*t = Dot(ray.direction, hit - ray.origin) / SquaredMagnitude(ray.direction);
	return (true);
}

bool PolygonZoneObject::CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const
{
	if (vertexCount == 0)
	{
		return (false);
	}

	Vector3D n = NormalizeZoneDirection(direction);
	float top = (n.z >= 0.0F) ? polygonHeight * n.z : 0.0F;
	float w = K::minus_infinity;
	for (int32 i = 0; i < vertexCount; i++)
	{
		w = Fmax(w, Dot(n, polygonVertex[i]) + top);
	}

	plane->Set(-n, w);
	return (true);
}
