#pragma once

#include "core/Matrix.h"

namespace Kz
{
	// A rotation by angle a about the unit axis u is (u sin(a/2), cos(a/2)); products compose as the
	// matrices do: the rotation of p * q is that of p times that of q.
	class Quaternion
	{
		public:

			float	x;
			float	y;
			float	z;
			float	w;

			Quaternion() = default;

			Quaternion(float r, float s, float t, float u)
			{
				x = r;
				y = s;
				z = t;
				w = u;
			}

			Quaternion(const Vector3D& v, float u)
			{
				x = v.x;
				y = v.y;
				z = v.z;
				w = u;
			}

			Quaternion& Set(float r, float s, float t, float u)
			{
				x = r;
				y = s;
				z = t;
				w = u;
				return (*this);
			}

			Quaternion& Set(const Vector3D& v, float u)
			{
				x = v.x;
				y = v.y;
				z = v.z;
				w = u;
				return (*this);
			}

			Vector3D GetVectorPart(void) const
			{
				return (Vector3D(x, y, z));
			}

			Quaternion& operator +=(const Quaternion& q)
			{
				x += q.x;
				y += q.y;
				z += q.z;
				w += q.w;
				return (*this);
			}

			Quaternion& operator -=(const Quaternion& q)
			{
				x -= q.x;
				y -= q.y;
				z -= q.z;
				w -= q.w;
				return (*this);
			}

			Quaternion& operator *=(float t)
			{
				x *= t;
				y *= t;
				z *= t;
				w *= t;
				return (*this);
			}

			Quaternion& operator /=(float t)
			{
				float f = 1.0F / t;
				x *= f;
				y *= f;
				z *= f;
				w *= f;
				return (*this);
			}

			// This times q, or times (v, 0).
			Quaternion& operator *=(const Quaternion& q);
			Quaternion& operator *=(const Vector3D& v);

			// This times the inverse of q, or of (v, 0).
			Quaternion& operator /=(const Quaternion& q);
			Quaternion& operator /=(const Vector3D& v);

			Quaternion& Normalize(void)
			{
				return (*this *= InverseSqrt(x * x + y * y + z * z + w * w));
			}

			// The axis need not have unit length.
			Quaternion& SetRotationAboutAxis(float angle, const Vector3D& axis);

			// For a unit quaternion.
			Matrix3D GetRotationMatrix(void) const;

			// For any non-zero quaternion: the rotation scaled by its length.
			Matrix3D GetRotationScaleMatrix(void) const;

			Quaternion& SetRotationMatrix(const Matrix3D& m);
	};

	inline Quaternion operator -(const Quaternion& q)
	{
		return (Quaternion(-q.x, -q.y, -q.z, -q.w));
	}

	inline Quaternion operator +(const Quaternion& p, const Quaternion& q)
	{
		return (Quaternion(p.x + q.x, p.y + q.y, p.z + q.z, p.w + q.w));
	}

	inline Quaternion operator -(const Quaternion& p, const Quaternion& q)
	{
		return (Quaternion(p.x - q.x, p.y - q.y, p.z - q.z, p.w - q.w));
	}

	inline Quaternion operator *(const Quaternion& q, float t)
	{
		return (Quaternion(q.x * t, q.y * t, q.z * t, q.w * t));
	}

	inline Quaternion operator *(float t, const Quaternion& q)
	{
		return (Quaternion(t * q.x, t * q.y, t * q.z, t * q.w));
	}

	inline Quaternion operator /(const Quaternion& q, float t)
	{
		float f = 1.0F / t;
		return (Quaternion(q.x * f, q.y * f, q.z * f, q.w * f));
	}

	// The Hamilton product.
	inline Quaternion operator *(const Quaternion& p, const Quaternion& q)
	{
		return (Quaternion(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
						   p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
						   p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
						   p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z));
	}

	// q * (v, 0).
	inline Quaternion operator *(const Quaternion& q, const Vector3D& v)
	{
		return (Quaternion(q.w * v.x + q.y * v.z - q.z * v.y,
						   q.w * v.y - q.x * v.z + q.z * v.x,
						   q.w * v.z + q.x * v.y - q.y * v.x,
						   -q.x * v.x - q.y * v.y - q.z * v.z));
	}

	inline bool operator ==(const Quaternion& p, const Quaternion& q)
	{
		return ((p.x == q.x) && (p.y == q.y) && (p.z == q.z) && (p.w == q.w));
	}

	inline bool operator !=(const Quaternion& p, const Quaternion& q)
	{
		return ((p.x != q.x) || (p.y != q.y) || (p.z != q.z) || (p.w != q.w));
	}

	// The four-component dot product: negative when p and -q are the nearer pair.
	inline float Dot(const Quaternion& p, const Quaternion& q)
	{
		return (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w);
	}

	inline float SquaredMagnitude(const Quaternion& q)
	{
		return (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
	}

	inline float Magnitude(const Quaternion& q)
	{
		return (Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w));
	}
}
