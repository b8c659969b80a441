/*
 * Turns an axis and angle or a matrix into a quaternion and back into a matrix, and does the
 * in-place products and quotients, which multiply on the right. The scaled matrix conversion
 * divides the length out, calls the plain one, which needs unit length, and multiplies the length
 * back in.
 */
#include "core/Quaternion.h"

using namespace Kz;

static_assert(sizeof(Quaternion) == 16);

Quaternion& Quaternion::operator *=(const Quaternion& q)
{
	return (*this = *this * q);
}

Quaternion& Quaternion::operator *=(const Vector3D& v)
{
	return (*this = *this * v);
}

Quaternion& Quaternion::operator /=(const Quaternion& q)
{
	// The inverse is the conjugate over the squared length, so q must not be zero: (0, 0, 0, 2)
	// gives f = 0.25 and the inverse (0, 0, 0, 0.5).
	float f = 1.0F / SquaredMagnitude(q);
	return (*this = *this * Quaternion(-q.x * f, -q.y * f, -q.z * f, q.w * f));
}

Quaternion& Quaternion::operator /=(const Vector3D& v)
{
	return (*this = *this * (-v / SquaredMagnitude(v)));
}

Quaternion& Quaternion::SetRotationAboutAxis(float angle, const Vector3D& axis)
{
	float half = angle * 0.5F;
	float s = std::sin(half) * InverseMagnitude(axis);
	return (Set(axis.x * s, axis.y * s, axis.z * s, std::cos(half)));
}

Matrix3D Quaternion::GetRotationMatrix(void) const
{
	float x2 = x * x;
	float y2 = y * y;
	float z2 = z * z;
	float xy = x * y;
	float xz = x * z;
	float yz = y * z;
	float wx = w * x;
	float wy = w * y;
	float wz = w * z;

	return (Matrix3D(1.0F - 2.0F * (y2 + z2), 2.0F * (xy - wz), 2.0F * (xz + wy),
					 2.0F * (xy + wz), 1.0F - 2.0F * (x2 + z2), 2.0F * (yz - wx),
					 2.0F * (xz - wy), 2.0F * (yz + wx), 1.0F - 2.0F * (x2 + y2)));
}

Matrix3D Quaternion::GetRotationScaleMatrix(void) const
{
	float length = Magnitude(*this);
	return ((*this / length).GetRotationMatrix() * length);
}

Quaternion& Quaternion::SetRotationMatrix(const Matrix3D& m)
{
	float trace = m(0,0) + m(1,1) + m(2,2);
	// For a rotation matrix the trace is 4 * w * w - 1, so here w exceeds 1/2 and is a sound
	// divisor.
	if (trace > 0.0F)
	{
		w = std::sqrt(trace + 1.0F) * 0.5F;
		float f = 0.25F / w;
		x = (m(2,1) - m(1,2)) * f;
		y = (m(0,2) - m(2,0)) * f;
		z = (m(1,0) - m(0,1)) * f;
		return (*this);
	}

	// The largest diagonal element picks the component to take the square root of; ties go to the later one.
	if ((m(0,0) > m(1,1)) && (m(0,0) > m(2,2)))
	{
		x = std::sqrt(m(0,0) - m(1,1) - m(2,2) + 1.0F) * 0.5F;
		float f = 0.25F / x;
		y = (m(0,1) + m(1,0)) * f;
		z = (m(0,2) + m(2,0)) * f;
		w = (m(2,1) - m(1,2)) * f;
	}
	else if (m(1,1) > m(2,2))
	{
		y = std::sqrt(m(1,1) - m(0,0) - m(2,2) + 1.0F) * 0.5F;
		float f = 0.25F / y;
		x = (m(0,1) + m(1,0)) * f;
		z = (m(1,2) + m(2,1)) * f;
		w = (m(0,2) - m(2,0)) * f;
	}
	else
	{
		// The root is of 4 * z * z: a half turn about z has the diagonal (-1, -1, 1), which gives
		// z = 1 and w = 0.
		z = std::sqrt(m(2,2) - m(0,0) - m(1,1) + 1.0F) * 0.5F;
		float f = 0.25F / z;
		x = (m(0,2) + m(2,0)) * f;
		y = (m(1,2) + m(2,1)) * f;
		w = (m(1,0) - m(0,1)) * f;
	}

	return (*this);
}
