#include "core/MathQueries.h"

using namespace Kz;

namespace
{
	// Single-precision 1e-5: points this far outside an edge still hit, so a segment through an edge is not lost
	// between the two triangles that share it.
	constexpr float kTriangleEdgeTolerance = 1.0e-5F;

	// Below this |D| two lines count as parallel for the nearest parameters.
	constexpr float kParallelTolerance = 1.0e-4F;

	// The weights of b (u) and c (v) for p; the weight of a is 1 - u - v.
	void GetBarycentricWeights(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& p, float *u, float *v)
	{
		Vector3D e = b - a;
		Vector3D f = c - a;
		Vector3D w = p - a;

		float ee = Dot(e, e);
		float ff = Dot(f, f);
		float ef = Dot(e, f);
		float we = Dot(w, e);
		float wf = Dot(w, f);

		float d = ee * ff - ef * ef;
		*u = (we * ff - ef * wf) / d;
		*v = (ee * wf - we * ef) / d;
	}

	// The values shared by the line-to-line functions: a = d2.d2, b = d1.d1, c = d1.d2, D = ab - c^2,
	// e = d1.w and f = d2.w with w = p2 - p1.
	struct LinePair
	{
		Vector3D	w;
		float		a;
		float		b;
		float		c;
		float		d;
		float		e;
		float		f;

		LinePair(const Point3D& p1, const Vector3D& d1, const Point3D& p2, const Vector3D& d2)
		{
			w = p2 - p1;
			a = Dot(d2, d2);
			b = Dot(d1, d1);
			c = Dot(d1, d2);
			d = a * b - c * c;
			e = Dot(d1, w);
			f = Dot(d2, w);
		}

		float GetS(void) const
		{
			return ((a * e - c * f) / d);
		}

		float GetT(void) const
		{
			return ((c * e - b * f) / d);
		}
	};
}

Vector3D Math::CreatePerpendicular(const Vector3D& v)
{
	float ax = std::fabs(v.x);
	float ay = std::fabs(v.y);
	float az = std::fabs(v.z);

	if ((az > ax) && (az > ay))
	{
		return (Vector3D(0.0F, v.z, -v.y));
	}

	if (ax < ay)
	{
		return (Vector3D(v.y, -v.x, 0.0F));
	}

	return (Vector3D(-v.z, 0.0F, v.x));
}

void Math::CalculateBarycentricCoordinates(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& p, float *ba, float *bb, float *bc)
{
	float u, v;
	GetBarycentricWeights(a, b, c, p, &u, &v);

	*ba = 1.0F - u - v;
	*bb = u;
	*bc = v;
}

bool Math::IntersectSegmentAndTriangle(const Point3D& p1, const Point3D& p2, const Point3D& a, const Point3D& b, const Point3D& c, Point3D *point, Vector3D *normal, float *t)
{
	Vector3D n = Cross(b - a, c - a);
	Vector3D d = p2 - p1;

	// Parallel, or leaving through the back: only entries from the front count.
	if (Dot(n, d) >= 0.0F)
	{
		return (false);
	}

	float na = Dot(n, a);
	float s1 = Dot(n, p1) - na;
	if (s1 <= 0.0F)
	{
		return (false);
	}

	float s2 = Dot(n, p2) - na;
	if (s2 >= 0.0F)
	{
		return (false);
	}

	float param = s1 / (s1 - s2);
	Point3D q = p1 + d * param;

	float u, v;
	GetBarycentricWeights(a, b, c, q, &u, &v);
	bool inside = (u > -kTriangleEdgeTolerance) && (v > -kTriangleEdgeTolerance) && (1.0F - u - v > -kTriangleEdgeTolerance);
	if (!inside)
	{
		return (false);
	}

	*point = q;
	*normal = n;
	*t = param;
	return (true);
}

bool Math::IntersectRayAndSphere(const Ray& ray, const Point3D& center, float radius, float *t1, float *t2)
{
	float r = ray.radius + radius;
	Vector3D m = ray.origin - center;
	const Vector3D& d = ray.direction;

	float a = Dot(d, d);
	float b = Dot(d, m);
	float k = (Dot(m, m) - r * r) * a;

	// A touch counts as a miss.
	float b2 = b * b;
	if (b2 <= k)
	{
		return (false);
	}

	float h = Sqrt(b2 - k);
	float entry = (-b - h) / a;
	if (entry >= ray.tmax)
	{
		return (false);
	}

	float exit = (h - b) / a;
	if (exit <= ray.tmin)
	{
		return (false);
	}

	*t1 = entry;
	*t2 = exit;
	return (true);
}

float Math::SquaredDistancePointToLine(const Point3D& p, const Point3D& q, const Vector3D& v)
{
	Vector3D w = p - q;
	float vw = Dot(v, w);
	return (Dot(w, w) - vw * vw / Dot(v, v));
}

float Math::DistancePointToLine(const Point3D& p, const Point3D& q, const Vector3D& v)
{
	return (Sqrt(SquaredDistancePointToLine(p, q, v)));
}

float Math::SquaredDistanceLineToLine(const Point3D& p1, const Vector3D& d1, const Point3D& p2, const Vector3D& d2)
{
	LinePair pair(p1, d1, p2, d2);

	// Only exactly parallel lines take the point-to-line form; nearly parallel ones still solve.
	if (pair.d == 0.0F)
	{
		return (Dot(pair.w, pair.w) - pair.e * pair.e / pair.b);
	}

	return (SquaredMagnitude(pair.w - d1 * pair.GetS() + d2 * pair.GetT()));
}

float Math::DistanceLineToLine(const Point3D& p1, const Vector3D& d1, const Point3D& p2, const Vector3D& d2)
{
	return (Sqrt(SquaredDistanceLineToLine(p1, d1, p2, d2)));
}

bool Math::CalculateNearestParameters(const Point3D& p1, const Vector3D& d1, const Point3D& p2, const Vector3D& d2, float *s, float *t)
{
	LinePair pair(p1, d1, p2, d2);
	if (std::fabs(pair.d) <= kParallelTolerance)
	{
		return (false);
	}

	*s = pair.GetS();
	*t = pair.GetT();
	return (true);
}
