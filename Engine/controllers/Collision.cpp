#include "controllers/Collision.h"
#include "core/Clipping.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The smaller root of |q + t v| = r, or false when the point never comes within r (a non-positive
	// discriminant, which includes a zero motion).
	bool SweptPointRoot(const Vector3D& q, const Vector3D& v, float r, float *t)
	{
		float vv = Dot(v, v);
		float qv = Dot(q, v);
		float d = qv * qv - vv * (Dot(q, q) - r * r);
		if (!(d > 0.0F))
		{
			return (false);
		}

		*t = (-qv - std::sqrt(d)) / vv;
		return (true);
	}

	bool Accepted(float t, float tmax)
	{
		return ((t >= 0.0F) && (t < tmax));
	}

	void SetContact(ContactData *contact, float t, const Point3D& position, const Vector3D& normal)
	{
		contact->parameter = t;
		contact->position = position;
		contact->normal = normal;
		contact->geometryWord = kNoContactTriangle;
	}
}

bool Collision::CollideSweptPointAndSphere(const Point3D& p, const Vector3D& v, const Point3D& c, float r, ContactData *contact, float tmax)
{
	Vector3D q = p - c;
	float t;
	if ((!SweptPointRoot(q, v, r, &t)) || (!Accepted(t, tmax)))
	{
		return (false);
	}

	SetContact(contact, t, p + v * t, (q + v * t) / r);
	return (true);
}

bool Collision::CollideSweptSegmentAndSphere(const Point3D& p, const Vector3D& a, const Vector3D& v, const Point3D& c, float r, ContactData *contact, float tmax)
{
	Vector3D q = p - c;
	Vector3D w = Cross(a, v);
	float ww = Dot(w, w);

	// The plane the segment's line sweeps never comes within r of the centre. A segment moving along its own
	// line sweeps no plane at all: then only its leading end can touch.
	if ((ww > 0.0F) && (ww * r * r <= Dot(w, q) * Dot(w, q)))
	{
		return (false);
	}

	float aa = Dot(a, a);
	float av = Dot(a, v);
	float aq = Dot(a, q);
	float A = aa * Dot(v, v) - av * av;
	float B = av * aq - aa * Dot(v, q);
	float C = aa * (Dot(q, q) - r * r) - aq * aq;
	if ((A > 0.0F) && (B * B - A * C > 0.0F))
	{
		float t = (B - std::sqrt(B * B - A * C)) / A;
		if (t >= tmax)
		{
			return (false);
		}

		if (t >= 0.0F)
		{
			float s = -Dot(a, q + v * t) / aa;
			if ((s > 0.0F) && (s < 1.0F))
			{
				Vector3D x = q + v * t + a * s;
				SetContact(contact, t, c + x, x / r);
				return (true);
			}
		}
	}

	// The end points as swept points; of two that touch at once the second is taken.
	Vector3D e[2] = {q, q + a};
	float t0 = -1.0F;
	float t1 = -1.0F;
	bool hit0 = (SweptPointRoot(e[0], v, r, &t0)) && (Accepted(t0, tmax));
	bool hit1 = (SweptPointRoot(e[1], v, r, &t1)) && (Accepted(t1, tmax));

	int32 taken;
	if (hit0)
	{
		taken = ((hit1) && (t1 <= t0)) ? 1 : 0;
	}
	else if (hit1)
	{
		taken = 1;
	}
	else
	{
		return (false);
	}

	float t = (taken == 0) ? t0 : t1;
	Vector3D x = e[taken] + v * t;
	SetContact(contact, t, c + x, x / r);
	return (true);
}

bool Collision::CollideSweptSegmentAndCylinder(const Point3D& p, const Vector3D& a, const Vector3D& v, const Point3D& b, const Vector3D& h, float r, ContactData *contact, float tmax)
{
	float vv = Dot(v, v);
	float hh = Dot(h, h);
	if ((!(vv > 0.0F)) || (!(hh > 0.0F)))
	{
		return (false);
	}

	Vector3D vhat = v * InverseSqrt(vv);
	float hlength = std::sqrt(hh);
	Vector3D hhat = h / hlength;
	float vh = Dot(vhat, hhat);
	if (!(std::fabs(vh) < 1.0F))
	{
		return (false);
	}

	// A point keeps its coordinate along n while it moves along v; the cylinder covers an interval of it, and
	// only the part of the segment in that interval can ever touch.
	Vector3D n = hhat - vhat * vh;
	float nn = Dot(n, n);
	if (!(nn > 0.0F))
	{
		return (false);
	}

	n *= InverseSqrt(nn);
	float margin = r * std::fabs(vh);
	Point3D q0 = Point3D(0.0F, 0.0F, 0.0F) + (p - b);
	Point3D q1 = q0 + a;
	if ((!Math::ClipSegmentAgainstPlane(&q0, &q1, Vector4D(n, margin))) || (!Math::ClipSegmentAgainstPlane(&q0, &q1, Vector4D(-n, Dot(n, h) + margin))))
	{
		return (false);
	}

	Vector3D d = q1 - q0;
	float dd = Dot(d, d);
	float dh = Dot(d, hhat);
	float G = dd - dh * dh;
	if (G != 0.0F)
	{
		// The parameters of the closest points of the segment's line and the axis line.
		auto sOf = [&](const Vector3D& x) { return ((dh * Dot(x, hhat) - Dot(x, d)) / G); };
		auto uOf = [&](const Vector3D& x) { return ((dd * Dot(x, hhat) - dh * Dot(x, d)) / G); };

		Vector3D D0 = q0 + d * sOf(q0) - hhat * uOf(q0);
		Vector3D D1 = v + d * sOf(v) - hhat * uOf(v);
		float d11 = Dot(D1, D1);
		float d01 = Dot(D0, D1);
		float disc = d01 * d01 - d11 * (Dot(D0, D0) - r * r);
		if ((d11 != 0.0F) && (disc > 0.0F))
		{
			float t = (-d01 - std::sqrt(disc)) / d11;
			if (t >= tmax)
			{
				return (false);
			}

			if (t >= 0.0F)
			{
				Vector3D x0 = q0 + v * t;
				float s = sOf(x0);
				if ((s > 0.0F) && (s < 1.0F))
				{
					Vector3D x = x0 + d * s;
					float axial = Dot(x, hhat);
					if ((axial > 0.0F) && (axial < hlength))
					{
						SetContact(contact, t, b + x, (x - hhat * axial) / r);
						return (true);
					}
				}
			}
		}
	}

	float hv = Dot(hhat, v);
	float g = vv - hv * hv;
	if (g == 0.0F)
	{
		return (false);
	}

	const Vector3D e[2] = {q0, q1};
	float te[2];
	bool accepted[2];
	for (int32 k = 0; k < 2; k++)
	{
		float m = Dot(e[k], v) - hv * Dot(e[k], hhat);
		float c = Dot(e[k], e[k]) - Dot(e[k], hhat) * Dot(e[k], hhat) - r * r;
		float disc = m * m - g * c;
		accepted[k] = false;
		if (disc > 0.0F)
		{
			te[k] = (-m - std::sqrt(disc)) / g;
			float along = Dot(h, e[k] + v * te[k]);
			accepted[k] = ((Accepted(te[k], tmax)) && (along > 0.0F) && (along < hh));
		}
	}

	int32 winner;
	if ((accepted[0]) && (accepted[1]))
	{
		winner = (te[0] < te[1]) ? 0 : 1;
	}
	else if ((accepted[0]) || (accepted[1]))
	{
		winner = (accepted[0]) ? 0 : 1;
	}
	else
	{
		return (false);
	}

	Vector3D x = e[winner] + v * te[winner];
	SetContact(contact, te[winner], b + x, (x - hhat * Dot(x, hhat)) / r);
	return (true);
}
