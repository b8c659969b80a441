#pragma once

#include "core/Vector.h"

// Vectors are columns: M * v applies M to v, and A * B applies B first. Matrices are stored column by column,
// while the element-wise constructors and Set functions take their values row by row. Angles are in radians.

namespace Kz
{
	class Matrix3D;
	class Transform4D;

	struct ConstMatrix3D
	{
		float	n[3][3];

		operator const Matrix3D&(void) const;
	};

	struct ConstTransform4D
	{
		float	n[4][4];

		operator const Transform4D&(void) const;
	};

	namespace K
	{
		constexpr ConstMatrix3D identity_3D = {{{1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}}};
		constexpr ConstTransform4D identity_4D = {{{1.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 0.0F, 1.0F}}};
	}


	class Matrix3D
	{
		protected:

			float	n[3][3];		// n[column][row]

		public:

			Matrix3D() = default;
			Matrix3D(float n00, float n01, float n02, float n10, float n11, float n12, float n20, float n21, float n22);
			Matrix3D(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2);

			Matrix3D& Set(float n00, float n01, float n02, float n10, float n11, float n12, float n20, float n21, float n22);
			Matrix3D& Set(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2);

			// The element in row i and column j.
			float& operator ()(int32 i, int32 j)
			{
				return (n[j][i]);
			}

			const float& operator ()(int32 i, int32 j) const
			{
				return (n[j][i]);
			}

			// Column j: for a rotation, the image of coordinate axis j.
			Vector3D& operator [](int32 j)
			{
				return (*reinterpret_cast<Vector3D *>(n[j]));
			}

			const Vector3D& operator [](int32 j) const
			{
				return (*reinterpret_cast<const Vector3D *>(n[j]));
			}

			Vector3D GetRow(int32 i) const
			{
				return (Vector3D(n[0][i], n[1][i], n[2][i]));
			}

			// The nine floats in storage order, column by column.
			const float *GetFloats(void) const
			{
				return (&n[0][0]);
			}

			float *GetFloats(void)
			{
				return (&n[0][0]);
			}

			Matrix3D& operator *=(const Matrix3D& m);
			Matrix3D& operator *=(float t);
			Matrix3D& operator /=(float t);

			Matrix3D& SetIdentity(void);
			Matrix3D& SetRotationAboutX(float angle);
			Matrix3D& SetRotationAboutY(float angle);
			Matrix3D& SetRotationAboutZ(float angle);

			// The axis must have unit length; it is not normalised here.
			Matrix3D& SetRotationAboutAxis(float angle, const Vector3D& axis);

			// Rx(x) * Ry(y) * Rz(z): the z rotation applies first.
			Matrix3D& SetEulerAngles(float x, float y, float z);

			// The inverse of SetEulerAngles for a rotation; at the poles the whole turn about the vertical goes into z.
			void GetEulerAngles(float *x, float *y, float *z) const;

			Matrix3D& SetScale(float t);
			Matrix3D& SetScale(float r, float s, float t);

			// Gram-Schmidt on the columns; a zero column gives non-finite values.
			Matrix3D& Orthonormalize(void);
	};

	Matrix3D operator *(const Matrix3D& m1, const Matrix3D& m2);
	Matrix3D operator *(const Matrix3D& m, float t);
	Matrix3D operator /(const Matrix3D& m, float t);
	bool operator ==(const Matrix3D& m1, const Matrix3D& m2);
	bool operator !=(const Matrix3D& m1, const Matrix3D& m2);

	inline Vector3D operator *(const Matrix3D& m, const Vector3D& v)
	{
		return (Vector3D(m(0,0) * v.x + m(0,1) * v.y + m(0,2) * v.z, m(1,0) * v.x + m(1,1) * v.y + m(1,2) * v.z, m(2,0) * v.x + m(2,1) * v.y + m(2,2) * v.z));
	}

	// The row vector times the matrix: the transpose applied.
	inline Vector3D operator *(const Vector3D& v, const Matrix3D& m)
	{
		return (Vector3D(m(0,0) * v.x + m(1,0) * v.y + m(2,0) * v.z, m(0,1) * v.x + m(1,1) * v.y + m(2,1) * v.z, m(0,2) * v.x + m(1,2) * v.y + m(2,2) * v.z));
	}

	float Determinant(const Matrix3D& m);

	// Not tested for singularity: callers invert only matrices they know to be regular.
	Matrix3D Inverse(const Matrix3D& m);
	Matrix3D Transpose(const Matrix3D& m);


	class Matrix4D
	{
		protected:

			float	n[4][4];		// n[column][row]

		public:

			Matrix4D() = default;
			Matrix4D(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23, float n30, float n31, float n32, float n33);
			Matrix4D(const Vector4D& c0, const Vector4D& c1, const Vector4D& c2, const Vector4D& c3);

			Matrix4D& Set(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23, float n30, float n31, float n32, float n33);
			Matrix4D& Set(const Vector4D& c0, const Vector4D& c1, const Vector4D& c2, const Vector4D& c3);

			float& operator ()(int32 i, int32 j)
			{
				return (n[j][i]);
			}

			const float& operator ()(int32 i, int32 j) const
			{
				return (n[j][i]);
			}

			Vector4D& operator [](int32 j)
			{
				return (*reinterpret_cast<Vector4D *>(n[j]));
			}

			const Vector4D& operator [](int32 j) const
			{
				return (*reinterpret_cast<const Vector4D *>(n[j]));
			}

			Vector4D GetRow(int32 i) const
			{
				return (Vector4D(n[0][i], n[1][i], n[2][i], n[3][i]));
			}

			// The sixteen floats in storage order, column by column.
			const float *GetFloats(void) const
			{
				return (&n[0][0]);
			}

			float *GetFloats(void)
			{
				return (&n[0][0]);
			}

			// The upper-left part becomes the matrix, everything else the identity's.
			Matrix4D& operator =(const Matrix3D& m);

			Matrix4D& operator *=(const Matrix4D& m);

			// This times m extended to 4 by 4 with 1 at row 3, column 3: column 3 is unchanged.
			Matrix4D& operator *=(const Matrix3D& m);

			Matrix4D& SetIdentity(void);
	};

	Matrix4D operator *(const Matrix4D& m1, const Matrix4D& m2);
	Matrix4D operator *(const Matrix4D& m1, const Matrix3D& m2);
	bool operator ==(const Matrix4D& m1, const Matrix4D& m2);
	bool operator !=(const Matrix4D& m1, const Matrix4D& m2);

	inline Vector4D operator *(const Matrix4D& m, const Vector4D& v)
	{
		return (Vector4D(m(0,0) * v.x + m(0,1) * v.y + m(0,2) * v.z + m(0,3) * v.w, m(1,0) * v.x + m(1,1) * v.y + m(1,2) * v.z + m(1,3) * v.w, m(2,0) * v.x + m(2,1) * v.y + m(2,2) * v.z + m(2,3) * v.w, m(3,0) * v.x + m(3,1) * v.y + m(3,2) * v.z + m(3,3) * v.w));
	}

	inline Vector4D operator *(const Vector4D& v, const Matrix4D& m)
	{
		return (Vector4D(m(0,0) * v.x + m(1,0) * v.y + m(2,0) * v.z + m(3,0) * v.w, m(0,1) * v.x + m(1,1) * v.y + m(2,1) * v.z + m(3,1) * v.w, m(0,2) * v.x + m(1,2) * v.y + m(2,2) * v.z + m(3,2) * v.w, m(0,3) * v.x + m(1,3) * v.y + m(2,3) * v.z + m(3,3) * v.w));
	}

	// A vector has an implied w of 0 and a point one of 1; a 2D vector or point has z = 0 as well.

	inline Vector4D operator *(const Matrix4D& m, const Vector3D& v)
	{
		return (m * Vector4D(v.x, v.y, v.z, 0.0F));
	}

	inline Vector4D operator *(const Vector3D& v, const Matrix4D& m)
	{
		return (Vector4D(v.x, v.y, v.z, 0.0F) * m);
	}

	inline Vector4D operator *(const Matrix4D& m, const Point3D& p)
	{
		return (m * Vector4D(p.x, p.y, p.z, 1.0F));
	}

	inline Vector4D operator *(const Point3D& p, const Matrix4D& m)
	{
		return (Vector4D(p.x, p.y, p.z, 1.0F) * m);
	}

	inline Vector4D operator *(const Matrix4D& m, const Vector2D& v)
	{
		return (m * Vector4D(v.x, v.y, 0.0F, 0.0F));
	}

	inline Vector4D operator *(const Vector2D& v, const Matrix4D& m)
	{
		return (Vector4D(v.x, v.y, 0.0F, 0.0F) * m);
	}

	inline Vector4D operator *(const Matrix4D& m, const Point2D& p)
	{
		return (m * Vector4D(p.x, p.y, 0.0F, 1.0F));
	}

	inline Vector4D operator *(const Point2D& p, const Matrix4D& m)
	{
		return (Vector4D(p.x, p.y, 0.0F, 1.0F) * m);
	}

	float Determinant(const Matrix4D& m);

	// Not tested for singularity: callers invert only matrices they know to be regular.
	Matrix4D Inverse(const Matrix4D& m);
	Matrix4D Transpose(const Matrix4D& m);


	// An affine transform: a 4 by 4 matrix whose bottom row stays (0, 0, 0, 1). The upper-left 3 by 3 part is the
	// linear part and column 3 the translation.
	class Transform4D : public Matrix4D
	{
		public:

			Transform4D() = default;
			Transform4D(const Matrix3D& m, const Point3D& p);
			Transform4D(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2, const Point3D& p);

			// Rows 0 to 2, each with its translation element last.
			Transform4D(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23);

			// The linear part with zero translation.
			explicit Transform4D(const Matrix3D& m);

			Transform4D& Set(const Matrix3D& m, const Point3D& p);
			Transform4D& Set(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2, const Point3D& p);
			Transform4D& Set(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23);

			// The first three rows of column j: for a rotation, the image of coordinate axis j.
			Vector3D& operator [](int32 j)
			{
				return (*reinterpret_cast<Vector3D *>(n[j]));
			}

			const Vector3D& operator [](int32 j) const
			{
				return (*reinterpret_cast<const Vector3D *>(n[j]));
			}

			const Point3D& GetTranslation(void) const
			{
				return (*reinterpret_cast<const Point3D *>(n[3]));
			}

			Transform4D& SetTranslation(const Point3D& p)
			{
				n[3][0] = p.x;
				n[3][1] = p.y;
				n[3][2] = p.z;
				return (*this);
			}

			Transform4D& SetTranslation(float x, float y, float z)
			{
				n[3][0] = x;
				n[3][1] = y;
				n[3][2] = z;
				return (*this);
			}

			Transform4D& operator *=(const Transform4D& t);

			// The linear part becomes A * m; the translation is unchanged.
			Transform4D& operator *=(const Matrix3D& m);

			Matrix3D GetMatrix3D(void) const;

			// These replace only the linear part.
			Transform4D& SetMatrix3D(const Matrix3D& m);
			Transform4D& SetMatrix3D(const Transform4D& m);
			Transform4D& SetMatrix3D(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2);
			Transform4D& SetMatrix3D(float n00, float n01, float n02, float n10, float n11, float n12, float n20, float n21, float n22);

			Transform4D& SetIdentity(void);

			// These write the whole transform: the translation becomes zero.
			Transform4D& SetRotationAboutX(float angle);
			Transform4D& SetRotationAboutY(float angle);
			Transform4D& SetRotationAboutZ(float angle);
			Transform4D& SetRotationAboutAxis(float angle, const Vector3D& axis);
			Transform4D& SetScale(float t);
			Transform4D& SetScale(float r, float s, float t);

			// On the linear part only: the translation is kept.
			Transform4D& SetEulerAngles(float x, float y, float z);
			void GetEulerAngles(float *x, float *y, float *z) const;
	};

	Transform4D operator *(const Transform4D& m1, const Transform4D& m2);

	// Rows 0 to 2 are the transform's rows times m2; row 3 is m2's row 3.
	Matrix4D operator *(const Transform4D& m1, const Matrix4D& m2);

	Transform4D operator *(const Transform4D& m1, const Matrix3D& m2);

	// The linear part applied to (x, y, z) plus the translation times w; w is unchanged.
	inline Vector4D operator *(const Transform4D& m, const Vector4D& v)
	{
		return (Vector4D(m(0,0) * v.x + m(0,1) * v.y + m(0,2) * v.z + m(0,3) * v.w, m(1,0) * v.x + m(1,1) * v.y + m(1,2) * v.z + m(1,3) * v.w, m(2,0) * v.x + m(2,1) * v.y + m(2,2) * v.z + m(2,3) * v.w, v.w));
	}

	inline Vector4D operator *(const Vector4D& v, const Transform4D& m)
	{
		return (Vector4D(m(0,0) * v.x + m(1,0) * v.y + m(2,0) * v.z, m(0,1) * v.x + m(1,1) * v.y + m(2,1) * v.z, m(0,2) * v.x + m(1,2) * v.y + m(2,2) * v.z, m(0,3) * v.x + m(1,3) * v.y + m(2,3) * v.z + v.w));
	}

	inline Vector3D operator *(const Transform4D& m, const Vector3D& v)
	{
		return (Vector3D(m(0,0) * v.x + m(0,1) * v.y + m(0,2) * v.z, m(1,0) * v.x + m(1,1) * v.y + m(1,2) * v.z, m(2,0) * v.x + m(2,1) * v.y + m(2,2) * v.z));
	}

	inline Point3D operator *(const Transform4D& m, const Point3D& p)
	{
		return (Point3D(m(0,0) * p.x + m(0,1) * p.y + m(0,2) * p.z + m(0,3), m(1,0) * p.x + m(1,1) * p.y + m(1,2) * p.z + m(1,3), m(2,0) * p.x + m(2,1) * p.y + m(2,2) * p.z + m(2,3)));
	}

	// Row vectors times the linear part: no translation, for points as for vectors.
	inline Vector3D operator *(const Vector3D& v, const Transform4D& m)
	{
		return (Vector3D(m(0,0) * v.x + m(1,0) * v.y + m(2,0) * v.z, m(0,1) * v.x + m(1,1) * v.y + m(2,1) * v.z, m(0,2) * v.x + m(1,2) * v.y + m(2,2) * v.z));
	}

	inline Point3D operator *(const Point3D& p, const Transform4D& m)
	{
		return (Point3D(m(0,0) * p.x + m(1,0) * p.y + m(2,0) * p.z, m(0,1) * p.x + m(1,1) * p.y + m(2,1) * p.z, m(0,2) * p.x + m(1,2) * p.y + m(2,2) * p.z));
	}

	inline Vector2D operator *(const Transform4D& m, const Vector2D& v)
	{
		return (Vector2D(m(0,0) * v.x + m(0,1) * v.y, m(1,0) * v.x + m(1,1) * v.y));
	}

	inline Point2D operator *(const Transform4D& m, const Point2D& p)
	{
		return (Point2D(m(0,0) * p.x + m(0,1) * p.y + m(0,3), m(1,0) * p.x + m(1,1) * p.y + m(1,3)));
	}

	inline Vector2D operator *(const Vector2D& v, const Transform4D& m)
	{
		return (Vector2D(v.x * m(0,0) + v.y * m(1,0), v.x * m(0,1) + v.y * m(1,1)));
	}

	inline Point2D operator *(const Point2D& p, const Transform4D& m)
	{
		return (Point2D(p.x * m(0,0) + p.y * m(1,0), p.x * m(0,1) + p.y * m(1,1)));
	}

	// The determinant of the linear part.
	float Determinant(const Transform4D& m);

	// The linear part inverted, with translation -(inverted part) * translation; not tested for singularity.
	Transform4D Inverse(const Transform4D& m);


	inline ConstMatrix3D::operator const Matrix3D&(void) const
	{
		return (reinterpret_cast<const Matrix3D&>(*this));
	}

	inline ConstTransform4D::operator const Transform4D&(void) const
	{
		return (reinterpret_cast<const Transform4D&>(*this));
	}
}
