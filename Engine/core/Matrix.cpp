/*
 * Builds, multiplies and inverts 3 by 3 and 4 by 4 float matrices, and affine transforms with a
 * fixed bottom row. Element-wise construction ends in a Set function, which turns row-ordered
 * arguments into column storage. Products fill a separate result, so the compound operators can
 * assign it back even when both operands are the same object. Transform4D reuses Matrix4D's
 * storage and Matrix3D's builders; its own functions either write the bottom row as constants or
 * leave it alone. Default construction leaves the elements undefined, so a full Set must come
 * before any partial write or read.
 */
#include "core/Matrix.h"

using namespace Kz;

// GetFloats hands out a matrix as one run of floats, and the constants in K are reinterpreted as
// the classes. Both need exactly 9 or 16 floats, so an added field or virtual function stops the
// build here.
static_assert(sizeof(Matrix3D) == 36 && sizeof(ConstMatrix3D) == 36);
static_assert(sizeof(Matrix4D) == 64 && sizeof(Transform4D) == 64 && sizeof(ConstTransform4D) == 64);

namespace
{
	// Exact comparison: -0 equals 0 and NaN equals nothing, as for single floats.
	bool FloatsEqual(const float *a, const float *b, int32 count)
	{
		for (int32 k = 0; k < count; k++)
		{
			if (a[k] != b[k])
			{
				return (false);
			}
		}

		return (true);
	}

	void GetCosineSine(float angle, float *c, float *s)
	{
		*c = std::cos(angle);
		*s = std::sin(angle);
	}
}

Matrix3D::Matrix3D(float n00, float n01, float n02, float n10, float n11, float n12, float n20, float n21, float n22)
{
	Set(n00, n01, n02, n10, n11, n12, n20, n21, n22);
}

Matrix3D::Matrix3D(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2)
{
	Set(c0, c1, c2);
}

// A parameter's first digit is its row and the second its column, but n is indexed by column
// first: n01 goes to n[1][0]. Swapping the indices would store the transpose, for a rotation the
// opposite turn.
Matrix3D& Matrix3D::Set(float n00, float n01, float n02, float n10, float n11, float n12, float n20, float n21, float n22)
{
	n[0][0] = n00;
	n[1][0] = n01;
	n[2][0] = n02;
	n[0][1] = n10;
	n[1][1] = n11;
	n[2][1] = n12;
	n[0][2] = n20;
	n[1][2] = n21;
	n[2][2] = n22;
	return (*this);
}

Matrix3D& Matrix3D::Set(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2)
{
	(*this)[0] = c0;
	(*this)[1] = c1;
	(*this)[2] = c2;
	return (*this);
}

Matrix3D& Matrix3D::operator *=(const Matrix3D& m)
{
	return (*this = *this * m);
}

Matrix3D& Matrix3D::operator *=(float t)
{
	for (int32 j = 0; j < 3; j++)
	{
		for (int32 i = 0; i < 3; i++)
		{
			n[j][i] *= t;
		}
	}

	return (*this);
}

// Multiplies by one reciprocal, so the last bit can differ from a true division. With t = 0,
// nonzero elements become infinite and zeros become NaN.
Matrix3D& Matrix3D::operator /=(float t)
{
	return (*this *= 1.0F / t);
}

Matrix3D& Matrix3D::SetIdentity(void)
{
	return (Set(1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F));
}

// Column 1 becomes (0, c, s), so a positive angle turns y towards z. The Y version turns z towards
// x and the Z version x towards y.
Matrix3D& Matrix3D::SetRotationAboutX(float angle)
{
	float c, s;
	GetCosineSine(angle, &c, &s);
	return (Set(1.0F, 0.0F, 0.0F, 0.0F, c, -s, 0.0F, s, c));
}

Matrix3D& Matrix3D::SetRotationAboutY(float angle)
{
	float c, s;
	GetCosineSine(angle, &c, &s);
	return (Set(c, 0.0F, s, 0.0F, 1.0F, 0.0F, -s, 0.0F, c));
}

Matrix3D& Matrix3D::SetRotationAboutZ(float angle)
{
	float c, s;
	GetCosineSine(angle, &c, &s);
	return (Set(c, -s, 0.0F, s, c, 0.0F, 0.0F, 0.0F, 1.0F));
}

// The sum of c times the identity, k times the axis multiplied by itself, and s times the axis's
// cross-product matrix. Only the s terms change sign across the diagonal. With axis (0, 0, 1) this
// reduces to SetRotationAboutZ, since c + k = 1.
Matrix3D& Matrix3D::SetRotationAboutAxis(float angle, const Vector3D& axis)
{
	float c, s;
	GetCosineSine(angle, &c, &s);
	float k = 1.0F - c;

	float x = axis.x;
	float y = axis.y;
	float z = axis.z;
	float kxy = k * x * y;
	float kxz = k * x * z;
	float kyz = k * y * z;

	return (Set(c + k * x * x, kxy - s * z, kxz + s * y,
				kxy + s * z, c + k * y * y, kyz - s * x,
				kxz - s * y, kyz + s * x, c + k * z * z));
}

// Row 0, column 2 holds sin(y) alone, and the rest of that row and column share the factor cos(y).
// GetEulerAngles relies on this layout, so a change of rotation order must be made in both.
Matrix3D& Matrix3D::SetEulerAngles(float x, float y, float z)
{
	float cx, sx, cy, sy, cz, sz;
	GetCosineSine(x, &cx, &sx);
	GetCosineSine(y, &cy, &sy);
	GetCosineSine(z, &cz, &sz);

	// Rx * Ry * Rz multiplied out.
	return (Set(cy * cz, -cy * sz, sy,
				cx * sz + sx * sy * cz, cx * cz - sx * sy * sz, -sx * cy,
				sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy));
}

// Takes y from sin(y) in row 0, column 2, then x from column 2 and z from row 0, where the
// positive factor cos(y) cancels inside atan2. A y set outside -pi/2 to pi/2 comes back as another
// triple for the same rotation.
void Matrix3D::GetEulerAngles(float *x, float *y, float *z) const
{
	// A NaN takes the first pole.
	float m02 = n[2][0];
	// At this pole cos(y) is 0 and only x + z can be recovered; at the other it is z - x. So x =
	// 0.2, y = pi/2, z = 0.3 returns about 0, pi/2, 0.5. The range tests also keep values that
	// rounding pushed past 1 or -1 out of asin, which would return NaN.
	if (!(m02 < 1.0F))
	{
		*x = 0.0F;
		*y = K::pi_over_2;
		*z = std::atan2(n[0][1], n[1][1]);
	}
	else if (m02 > -1.0F)
	{
		*x = -std::atan2(n[2][1], n[2][2]);
		*y = std::asin(m02);
		*z = -std::atan2(n[1][0], n[0][0]);
	}
	else
	{
		*x = 0.0F;
		*y = -K::pi_over_2;
		*z = std::atan2(n[0][1], n[1][1]);
	}
}

Matrix3D& Matrix3D::SetScale(float t)
{
	return (Set(t, 0.0F, 0.0F, 0.0F, t, 0.0F, 0.0F, 0.0F, t));
}

Matrix3D& Matrix3D::SetScale(float r, float s, float t)
{
	return (Set(r, 0.0F, 0.0F, 0.0F, s, 0.0F, 0.0F, 0.0F, t));
}

// x, y and z refer to the columns themselves, so each step sees the earlier results. x keeps its
// direction, y loses its part along x, and z loses both parts but keeps its side, so a mirrored
// matrix stays mirrored.
Matrix3D& Matrix3D::Orthonormalize(void)
{
	Vector3D& x = (*this)[0];
	Vector3D& y = (*this)[1];
	Vector3D& z = (*this)[2];

	x.Normalize();
	// Dot(x, y) is the length of y along x only because x already has unit length. With x = (2, 0,
	// 0) and y = (1, 1, 0), x becomes (1, 0, 0) and y becomes (1, 1, 0) - (1, 0, 0) = (0, 1, 0).
	y = (y - x * Dot(x, y)).Normalize();

	// Both projections are taken from z as it was before this step.
	Vector3D original = z;
	z = (original - x * Dot(x, original) - y * Dot(y, original)).Normalize();
	return (*this);
}

Matrix3D Kz::operator *(const Matrix3D& m1, const Matrix3D& m2)
{
	Matrix3D result;
	for (int32 j = 0; j < 3; j++)
	{
		for (int32 i = 0; i < 3; i++)
		{
			result(i, j) = m1(i, 0) * m2(0, j) + m1(i, 1) * m2(1, j) + m1(i, 2) * m2(2, j);
		}
	}

	return (result);
}

Matrix3D Kz::operator *(const Matrix3D& m, float t)
{
	Matrix3D result = m;
	return (result *= t);
}

Matrix3D Kz::operator /(const Matrix3D& m, float t)
{
	Matrix3D result = m;
	return (result *= 1.0F / t);
}

bool Kz::operator ==(const Matrix3D& m1, const Matrix3D& m2)
{
	return (FloatsEqual(m1.GetFloats(), m2.GetFloats(), 9));
}

// The negation of ==, so a matrix holding a NaN is unequal even to itself.
bool Kz::operator !=(const Matrix3D& m1, const Matrix3D& m2)
{
	return (!(m1 == m2));
}

float Kz::Determinant(const Matrix3D& m)
{
	return (m(0,0) * (m(1,1) * m(2,2) - m(2,1) * m(1,2)) - m(0,1) * (m(1,0) * m(2,2) - m(2,0) * m(1,2)) + m(0,2) * (m(1,0) * m(2,1) - m(2,0) * m(1,1)));
}

Matrix3D Kz::Inverse(const Matrix3D& m)
{
	float n00 = m(0,0);
	float n01 = m(0,1);
	float n02 = m(0,2);
	float n10 = m(1,0);
	float n11 = m(1,1);
	float n12 = m(1,2);
	float n20 = m(2,0);
	float n21 = m(2,1);
	float n22 = m(2,2);

	// The signed cofactors of row 0. They serve twice: multiplied with row 0 they give the
	// determinant, and scaled by f they are column 0 of the inverse.
	float p00 = n11 * n22 - n12 * n21;
	float p10 = n12 * n20 - n10 * n22;
	float p20 = n10 * n21 - n11 * n20;

	// A scale of (2, 4, 5) has p00 = 20 and p10 = p20 = 0, so the determinant is 40, f is 0.025
	// and element (0, 0) becomes 0.5. A determinant of 0 makes f infinite and every element
	// non-finite.
	float f = 1.0F / (n00 * p00 + n01 * p10 + n02 * p20);

	return (Matrix3D(p00 * f, (n02 * n21 - n01 * n22) * f, (n01 * n12 - n02 * n11) * f,
					 p10 * f, (n00 * n22 - n02 * n20) * f, (n02 * n10 - n00 * n12) * f,
					 p20 * f, (n01 * n20 - n00 * n21) * f, (n00 * n11 - n01 * n10) * f));
}

Matrix3D Kz::Transpose(const Matrix3D& m)
{
	return (Matrix3D(m(0,0), m(1,0), m(2,0), m(0,1), m(1,1), m(2,1), m(0,2), m(1,2), m(2,2)));
}


Matrix4D::Matrix4D(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23, float n30, float n31, float n32, float n33)
{
	Set(n00, n01, n02, n03, n10, n11, n12, n13, n20, n21, n22, n23, n30, n31, n32, n33);
}

Matrix4D::Matrix4D(const Vector4D& c0, const Vector4D& c1, const Vector4D& c2, const Vector4D& c3)
{
	Set(c0, c1, c2, c3);
}

Matrix4D& Matrix4D::Set(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23, float n30, float n31, float n32, float n33)
{
	n[0][0] = n00;
	n[1][0] = n01;
	n[2][0] = n02;
	n[3][0] = n03;
	n[0][1] = n10;
	n[1][1] = n11;
	n[2][1] = n12;
	n[3][1] = n13;
	n[0][2] = n20;
	n[1][2] = n21;
	n[2][2] = n22;
	n[3][2] = n23;
	n[0][3] = n30;
	n[1][3] = n31;
	n[2][3] = n32;
	n[3][3] = n33;
	return (*this);
}

Matrix4D& Matrix4D::Set(const Vector4D& c0, const Vector4D& c1, const Vector4D& c2, const Vector4D& c3)
{
	(*this)[0] = c0;
	(*this)[1] = c1;
	(*this)[2] = c2;
	(*this)[3] = c3;
	return (*this);
}

Matrix4D& Matrix4D::operator =(const Matrix3D& m)
{
	return (Set(m(0,0), m(0,1), m(0,2), 0.0F, m(1,0), m(1,1), m(1,2), 0.0F, m(2,0), m(2,1), m(2,2), 0.0F, 0.0F, 0.0F, 0.0F, 1.0F));
}

Matrix4D& Matrix4D::operator *=(const Matrix4D& m)
{
	return (*this = *this * m);
}

Matrix4D& Matrix4D::operator *=(const Matrix3D& m)
{
	return (*this = *this * m);
}

Matrix4D& Matrix4D::SetIdentity(void)
{
	return (Set(1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F));
}

Matrix4D Kz::operator *(const Matrix4D& m1, const Matrix4D& m2)
{
	Matrix4D result;
	for (int32 j = 0; j < 4; j++)
	{
		for (int32 i = 0; i < 4; i++)
		{
			result(i, j) = m1(i, 0) * m2(0, j) + m1(i, 1) * m2(1, j) + m1(i, 2) * m2(2, j) + m1(i, 3) * m2(3, j);
		}
	}

	return (result);
}

Matrix4D Kz::operator *(const Matrix4D& m1, const Matrix3D& m2)
{
	Matrix4D result;
	for (int32 i = 0; i < 4; i++)
	{
		for (int32 j = 0; j < 3; j++)
		{
			result(i, j) = m1(i, 0) * m2(0, j) + m1(i, 1) * m2(1, j) + m1(i, 2) * m2(2, j);
		}

		// m2 counts as having (0, 0, 0, 1) for column 3, so m1's column passes through, including
		// its bottom element, which need not be 1.
		result(i, 3) = m1(i, 3);
	}

	return (result);
}

bool Kz::operator ==(const Matrix4D& m1, const Matrix4D& m2)
{
	return (FloatsEqual(m1.GetFloats(), m2.GetFloats(), 16));
}

bool Kz::operator !=(const Matrix4D& m1, const Matrix4D& m2)
{
	return (!(m1 == m2));
}

namespace
{
	// The 2 by 2 minors of rows 2 and 3, shared by the 4 by 4 determinant and inverse: minor[a][b] is
	// built from columns a and b.
	struct LowerMinors
	{
		float	m01, m02, m03, m12, m13, m23;

		explicit LowerMinors(const Matrix4D& m)
		{
			m01 = m(2,0) * m(3,1) - m(2,1) * m(3,0);
			m02 = m(2,0) * m(3,2) - m(2,2) * m(3,0);
			m03 = m(2,0) * m(3,3) - m(2,3) * m(3,0);
			m12 = m(2,1) * m(3,2) - m(2,2) * m(3,1);
			m13 = m(2,1) * m(3,3) - m(2,3) * m(3,1);
			m23 = m(2,2) * m(3,3) - m(2,3) * m(3,2);
		}
	};
}

float Kz::Determinant(const Matrix4D& m)
{
	LowerMinors s(m);

	// Cofactor expansion along row 0, each 3 by 3 minor expanded along row 1.
	float c0 = m(1,1) * s.m23 - m(1,2) * s.m13 + m(1,3) * s.m12;
	// Leaves out column 1, so each element of row 1 in columns 0, 2 and 3 meets the minor of the
	// other two: m23, m03, m02.
	float c1 = m(1,0) * s.m23 - m(1,2) * s.m03 + m(1,3) * s.m02;
	float c2 = m(1,0) * s.m13 - m(1,1) * s.m03 + m(1,3) * s.m01;
	float c3 = m(1,0) * s.m12 - m(1,1) * s.m02 + m(1,2) * s.m01;
	return (m(0,0) * c0 - m(0,1) * c1 + m(0,2) * c2 - m(0,3) * c3);
}

// Divides the adjugate by the determinant. Twelve 2 by 2 minors, six from each pair of rows, are
// shared by all sixteen cofactors.
Matrix4D Kz::Inverse(const Matrix4D& m)
{
	LowerMinors s(m);

	// The 2 by 2 minors of rows 0 and 1.
	float u01 = m(0,0) * m(1,1) - m(0,1) * m(1,0);
	float u02 = m(0,0) * m(1,2) - m(0,2) * m(1,0);
	float u03 = m(0,0) * m(1,3) - m(0,3) * m(1,0);
	float u12 = m(0,1) * m(1,2) - m(0,2) * m(1,1);
	float u13 = m(0,1) * m(1,3) - m(0,3) * m(1,1);
	float u23 = m(0,2) * m(1,3) - m(0,3) * m(1,2);

	// Each minor of rows 0 and 1 meets the minor of rows 2 and 3 over the two remaining columns,
	// such as u02 with m13. The pairs 02 and 13 count negative. For the identity only u01 * m23 =
	// 1 remains.
	float det = u01 * s.m23 - u02 * s.m13 + u03 * s.m12 + u12 * s.m03 - u13 * s.m02 + u23 * s.m01;
	float f = 1.0F / det;

	// The adjugate: element (i, j) is the cofactor of element (j, i).
	Matrix4D result;
	// Columns 0 and 1 of the result combine rows 1 and 0 of m with the lower minors; columns 2 and
	// 3 combine rows 3 and 2 with the u minors. The leading sign is plus where i + j is even.
	result(0,0) = (m(1,1) * s.m23 - m(1,2) * s.m13 + m(1,3) * s.m12) * f;
	result(0,1) = (-m(0,1) * s.m23 + m(0,2) * s.m13 - m(0,3) * s.m12) * f;
	result(0,2) = (m(3,1) * u23 - m(3,2) * u13 + m(3,3) * u12) * f;
	result(0,3) = (-m(2,1) * u23 + m(2,2) * u13 - m(2,3) * u12) * f;

	result(1,0) = (-m(1,0) * s.m23 + m(1,2) * s.m03 - m(1,3) * s.m02) * f;
	result(1,1) = (m(0,0) * s.m23 - m(0,2) * s.m03 + m(0,3) * s.m02) * f;
	result(1,2) = (-m(3,0) * u23 + m(3,2) * u03 - m(3,3) * u02) * f;
	result(1,3) = (m(2,0) * u23 - m(2,2) * u03 + m(2,3) * u02) * f;

	result(2,0) = (m(1,0) * s.m13 - m(1,1) * s.m03 + m(1,3) * s.m01) * f;
	result(2,1) = (-m(0,0) * s.m13 + m(0,1) * s.m03 - m(0,3) * s.m01) * f;
	result(2,2) = (m(3,0) * u13 - m(3,1) * u03 + m(3,3) * u01) * f;
	result(2,3) = (-m(2,0) * u13 + m(2,1) * u03 - m(2,3) * u01) * f;

	result(3,0) = (-m(1,0) * s.m12 + m(1,1) * s.m02 - m(1,2) * s.m01) * f;
	result(3,1) = (m(0,0) * s.m12 - m(0,1) * s.m02 + m(0,2) * s.m01) * f;
	result(3,2) = (-m(3,0) * u12 + m(3,1) * u02 - m(3,2) * u01) * f;
	result(3,3) = (m(2,0) * u12 - m(2,1) * u02 + m(2,2) * u01) * f;
	return (result);
}

Matrix4D Kz::Transpose(const Matrix4D& m)
{
	return (Matrix4D(m(0,0), m(1,0), m(2,0), m(3,0), m(0,1), m(1,1), m(2,1), m(3,1), m(0,2), m(1,2), m(2,2), m(3,2), m(0,3), m(1,3), m(2,3), m(3,3)));
}


Transform4D::Transform4D(const Matrix3D& m, const Point3D& p)
{
	Set(m, p);
}

Transform4D::Transform4D(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2, const Point3D& p)
{
	Set(c0, c1, c2, p);
}

Transform4D::Transform4D(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23)
{
	Set(n00, n01, n02, n03, n10, n11, n12, n13, n20, n21, n22, n23);
}

Transform4D::Transform4D(const Matrix3D& m)
{
	Set(m, Point3D(0.0F, 0.0F, 0.0F));
}

// Writes all sixteen elements, so it also works on undefined contents. The constructors and the
// rotation and scale setters reach one of the three Set overloads, which keeps their bottom row at
// (0, 0, 0, 1).
Transform4D& Transform4D::Set(const Matrix3D& m, const Point3D& p)
{
	Matrix4D::Set(m(0,0), m(0,1), m(0,2), p.x, m(1,0), m(1,1), m(1,2), p.y, m(2,0), m(2,1), m(2,2), p.z, 0.0F, 0.0F, 0.0F, 1.0F);
	return (*this);
}

Transform4D& Transform4D::Set(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2, const Point3D& p)
{
	Matrix4D::Set(c0.x, c1.x, c2.x, p.x, c0.y, c1.y, c2.y, p.y, c0.z, c1.z, c2.z, p.z, 0.0F, 0.0F, 0.0F, 1.0F);
	return (*this);
}

Transform4D& Transform4D::Set(float n00, float n01, float n02, float n03, float n10, float n11, float n12, float n13, float n20, float n21, float n22, float n23)
{
	Matrix4D::Set(n00, n01, n02, n03, n10, n11, n12, n13, n20, n21, n22, n23, 0.0F, 0.0F, 0.0F, 1.0F);
	return (*this);
}

Transform4D& Transform4D::operator *=(const Transform4D& t)
{
	return (*this = *this * t);
}

Transform4D& Transform4D::operator *=(const Matrix3D& m)
{
	return (*this = *this * m);
}

Matrix3D Transform4D::GetMatrix3D(void) const
{
	return (Matrix3D(n[0][0], n[1][0], n[2][0], n[0][1], n[1][1], n[2][1], n[0][2], n[1][2], n[2][2]));
}

Transform4D& Transform4D::SetMatrix3D(const Matrix3D& m)
{
	return (SetMatrix3D(m[0], m[1], m[2]));
}

Transform4D& Transform4D::SetMatrix3D(const Transform4D& m)
{
	return (SetMatrix3D(m[0], m[1], m[2]));
}

// Writes three floats in each of columns 0 to 2 and leaves the translation and bottom row as they
// were. On a default-constructed transform those stay undefined, so set it whole first, for
// example with SetIdentity.
Transform4D& Transform4D::SetMatrix3D(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2)
{
	(*this)[0] = c0;
	(*this)[1] = c1;
	(*this)[2] = c2;
	return (*this);
}

Transform4D& Transform4D::SetMatrix3D(float n00, float n01, float n02, float n10, float n11, float n12, float n20, float n21, float n22)
{
	return (SetMatrix3D(Vector3D(n00, n10, n20), Vector3D(n01, n11, n21), Vector3D(n02, n12, n22)));
}

Transform4D& Transform4D::SetIdentity(void)
{
	Matrix4D::SetIdentity();
	return (*this);
}

Transform4D& Transform4D::SetRotationAboutX(float angle)
{
	return (Set(Matrix3D().SetRotationAboutX(angle), Point3D(0.0F, 0.0F, 0.0F)));
}

Transform4D& Transform4D::SetRotationAboutY(float angle)
{
	return (Set(Matrix3D().SetRotationAboutY(angle), Point3D(0.0F, 0.0F, 0.0F)));
}

Transform4D& Transform4D::SetRotationAboutZ(float angle)
{
	return (Set(Matrix3D().SetRotationAboutZ(angle), Point3D(0.0F, 0.0F, 0.0F)));
}

Transform4D& Transform4D::SetRotationAboutAxis(float angle, const Vector3D& axis)
{
	return (Set(Matrix3D().SetRotationAboutAxis(angle, axis), Point3D(0.0F, 0.0F, 0.0F)));
}

Transform4D& Transform4D::SetScale(float t)
{
	return (Set(Matrix3D().SetScale(t), Point3D(0.0F, 0.0F, 0.0F)));
}

Transform4D& Transform4D::SetScale(float r, float s, float t)
{
	return (Set(Matrix3D().SetScale(r, s, t), Point3D(0.0F, 0.0F, 0.0F)));
}

// Goes through SetMatrix3D, unlike the rotation setters above, so the transform must already hold
// a valid translation and bottom row.
Transform4D& Transform4D::SetEulerAngles(float x, float y, float z)
{
	return (SetMatrix3D(Matrix3D().SetEulerAngles(x, y, z)));
}

void Transform4D::GetEulerAngles(float *x, float *y, float *z) const
{
	GetMatrix3D().GetEulerAngles(x, y, z);
}

Transform4D Kz::operator *(const Transform4D& m1, const Transform4D& m2)
{
	Transform4D result;
	for (int32 i = 0; i < 3; i++)
	{
		for (int32 j = 0; j < 3; j++)
		{
			result(i, j) = m1(i, 0) * m2(0, j) + m1(i, 1) * m2(1, j) + m1(i, 2) * m2(2, j);
		}

		// m2's translation passes through m1's linear part before m1's own is added. If m1 doubles
		// and moves x by 1, and m2 moves x by 3, the result is 2 * 3 + 1 = 7.
		result(i, 3) = m1(i, 0) * m2(0, 3) + m1(i, 1) * m2(1, 3) + m1(i, 2) * m2(2, 3) + m1(i, 3);
		result(3, i) = 0.0F;
	}

	result(3, 3) = 1.0F;
	return (result);
}

Matrix4D Kz::operator *(const Transform4D& m1, const Matrix4D& m2)
{
	Matrix4D result;
	for (int32 j = 0; j < 4; j++)
	{
		// Row 3 needs no products, since m1's bottom row (0, 0, 0, 1) just picks out row 3 of m2.
		for (int32 i = 0; i < 3; i++)
		{
			result(i, j) = m1(i, 0) * m2(0, j) + m1(i, 1) * m2(1, j) + m1(i, 2) * m2(2, j) + m1(i, 3) * m2(3, j);
		}

		result(3, j) = m2(3, j);
	}

	return (result);
}

Transform4D Kz::operator *(const Transform4D& m1, const Matrix3D& m2)
{
	return (Transform4D(m1.GetMatrix3D() * m2, m1.GetTranslation()));
}

float Kz::Determinant(const Transform4D& m)
{
	return (Determinant(m.GetMatrix3D()));
}

Transform4D Kz::Inverse(const Transform4D& m)
{
	Matrix3D inverse = Inverse(m.GetMatrix3D());
	// Solving q = L * p + t for p gives inverse(L) * q - inverse(L) * t, so the sign changes
	// below. With a scale of 2 and translation (4, 0, 0), t is (2, 0, 0): x = 1 maps to 6, and the
	// inverse gives 0.5 * 6 - 2 = 1.
	Vector3D t = inverse * m.GetTranslation();
	return (Transform4D(inverse, Point3D(-t.x, -t.y, -t.z)));
}
