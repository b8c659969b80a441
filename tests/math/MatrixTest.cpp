/*
 * Pins down the conventions of the matrix types: element order in memory, the side on which
 * vectors multiply, and which operations involve the translation. Results are checked against
 * hand-computed numbers or against the same operation done another way, often through the full 4
 * by 4 product. Exact comparison is used where two paths must give identical floats or the numbers
 * are small integers, and Near where rounding may differ.
 */
#include "core/Matrix.h"
#include "math/MathExpect.h"

#include <cmath>

using namespace Kz;
using KzTest::Near;

namespace
{
	// Compares exactly and takes its length from the list, so the array behind the pointer must
	// hold at least that many floats.
	void ExpectFloats(const float *actual, std::initializer_list<float> expect)
	{
		int k = 0;
		for (float value : expect)
		{
			EXPECT_EQ(actual[k], value) << "float " << k;
			k++;
		}
	}

	// A general affine transform: rotation, non-uniform scale, shear and translation.
	Transform4D MakeAffine(void)
	{
		// The arguments run row by row, which puts the translation (3, -1, 5) at the row ends. The
		// 3 by 3 part has determinant 1.387, so the matrix can also serve the inverse test.
		return (Transform4D(1.5F, 0.2F, -0.7F, 3.0F, 0.4F, 2.0F, 0.3F, -1.0F, -0.6F, 0.1F, 0.8F, 5.0F));
	}
}

TEST(MatrixTest, ElementConstructorsTakeRowsAndStoreColumns)
{
	// The 2 is row 0, column 1, so it lands in float 3, at the start of the second column.
	ExpectFloats(Matrix3D(1, 2, 3, 4, 5, 6, 7, 8, 9).GetFloats(), {1, 4, 7, 2, 5, 8, 3, 6, 9});
	// Vectors are taken as whole columns, so here the memory order equals the argument order.
	ExpectFloats(Matrix3D(Vector3D(1, 2, 3), Vector3D(4, 5, 6), Vector3D(7, 8, 9)).GetFloats(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
	ExpectFloats(Matrix4D(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16).GetFloats(), {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16});
	// Twelve values fill sixteen floats: each column gets a fourth element, 0 for the three axes
	// and 1 for the translation.
	ExpectFloats(Transform4D(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12).GetFloats(), {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1});
	ExpectFloats(Transform4D(Vector3D(1, 2, 3), Vector3D(4, 5, 6), Vector3D(7, 8, 9), Point3D(10, 11, 12)).GetFloats(), {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1});

	Matrix3D m(1, 2, 3, 4, 5, 6, 7, 8, 9);
	// Parentheses take row, then column, while square brackets return a column.
	EXPECT_EQ(m(0, 2), 3.0F);
	EXPECT_EQ(m[2], Vector3D(3, 6, 9));
	EXPECT_EQ(m.GetRow(1), Vector3D(4, 5, 6));

	Transform4D t(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
	EXPECT_EQ(t.GetTranslation(), Point3D(4, 8, 12));
	EXPECT_EQ(t[1], Vector3D(2, 6, 10));
	EXPECT_EQ(t.GetMatrix3D(), Matrix3D(1, 2, 3, 5, 6, 7, 9, 10, 11));
}

TEST(MatrixTest, ProductsApplyTheRightOperandFirst)
{
	Matrix3D r;
	r.SetRotationAboutZ(K::pi_over_2);
	EXPECT_TRUE(Near(r * Vector3D(1, 0, 0), Vector3D(0, 1, 0)));
	// A vector on the left multiplies by the transpose, which for a rotation is the inverse, so x
	// turns to -y instead of y.
	EXPECT_TRUE(Near(Vector3D(1, 0, 0) * r, Vector3D(0, -1, 0)));

	Matrix3D a, b;
	a.SetRotationAboutX(0.3F);
	b.SetRotationAboutY(0.2F);
	Vector3D v(0.5F, -2.0F, 1.25F);
	EXPECT_TRUE(Near((a * b) * v, a * (b * v)));

	Matrix3D product = a;
	product *= b;
	// Compared exactly, because the compound form must give the very same floats as the plain
	// product.
	EXPECT_EQ(product, a * b);
	EXPECT_NE(product, b * a);

	Matrix4D m4(1, 2, 0, 1, 0, 1, 3, 2, 4, 0, 1, 0, 1, 1, 1, 2);
	Matrix4D n4(2, 0, 1, 0, 1, 3, 0, 1, 0, 1, 2, 0, 1, 0, 0, 1);
	Vector4D v4(1.0F, -1.0F, 2.0F, 0.5F);
	EXPECT_TRUE(Near((m4 * n4) * v4, m4 * (n4 * v4)));
	EXPECT_TRUE(Near(v4 * m4, Transpose(m4) * v4));
	Matrix4D p4 = m4;
	p4 *= n4;
	EXPECT_EQ(p4, m4 * n4);
}

TEST(MatrixTest, FourByFourProductsImplyWZeroForVectorsAndOneForPoints)
{
	Matrix4D m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
	// Row 0 gives 1 + 3 = 4 for the vector. The point on the next line also adds the fourth
	// column, 4 + 4 = 8.
	EXPECT_EQ(m * Vector3D(1, 0, 1), Vector4D(4, 12, 20, 28));
	EXPECT_EQ(m * Point3D(1, 0, 1), Vector4D(8, 20, 32, 44));
	EXPECT_EQ(m * Vector2D(1, 1), Vector4D(3, 11, 19, 27));
	EXPECT_EQ(m * Point2D(1, 1), Vector4D(7, 19, 31, 43));
	// From the left, rows are summed: row 0 plus row 2 is (10, 12, 14, 16), and a point adds row 3
	// to reach (23, 26, 29, 32).
	EXPECT_EQ(Vector3D(1, 0, 1) * m, Vector4D(10, 12, 14, 16));
	EXPECT_EQ(Point3D(1, 0, 1) * m, Vector4D(23, 26, 29, 32));
	EXPECT_EQ(Vector2D(1, 1) * m, Vector4D(6, 8, 10, 12));
	EXPECT_EQ(Point2D(1, 1) * m, Vector4D(19, 22, 25, 28));

	// Times a 3 by 3 matrix: columns 0 to 2 of every row are combined with it, column 3 is kept.
	Matrix3D s;
	s.SetScale(2.0F, 3.0F, 4.0F);
	EXPECT_EQ(m * s, Matrix4D(2, 6, 12, 4, 10, 18, 28, 8, 18, 30, 44, 12, 26, 42, 60, 16));
	Matrix4D p = m;
	p *= s;
	EXPECT_EQ(p, m * s);

	Matrix4D q = m;
	// Assigning a 3 by 3 matrix replaces all sixteen elements, filling the last row and column
	// from the identity, so nothing of m remains.
	q = s;
	EXPECT_EQ(q, Matrix4D(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1));
}

TEST(MatrixTest, TransformProductsAddTheTranslationOnlyToPoints)
{
	Transform4D t = MakeAffine();
	// The same transform as a plain 4 by 4 matrix is the reference for the products below.
	Matrix4D full = t;
	Vector3D v(0.5F, -1.5F, 2.0F);
	Point3D p(0.5F, -1.5F, 2.0F);

	EXPECT_TRUE(Near(t * v, (full * v).GetVector3D()));
	EXPECT_TRUE(Near(t * p, (full * p).GetVector3D()));
	EXPECT_TRUE(Near(t * p - t * v, t.GetTranslation()));
	EXPECT_TRUE(Near(v * t, (v * full).GetVector3D()));
	// On the left a point acts like a vector, because the translation column would feed only the w
	// that this product does not return.
	EXPECT_TRUE(Near(p * t, v * t));

	Vector4D h(0.5F, -1.5F, 2.0F, 3.0F);
	EXPECT_TRUE(Near(t * h, full * h));
	EXPECT_TRUE(Near(h * t, h * full));

	Vector2D v2(0.5F, -1.5F);
	Point2D p2(0.5F, -1.5F);
	// Near has no overload for two components, so the 2D results are lifted to 3D with z = 0.
	EXPECT_TRUE(Near(Vector3D(t * v2, 0.0F), Vector3D((full * v2).GetVector3D().GetVector2D(), 0.0F)));
	EXPECT_TRUE(Near(Vector3D(t * p2, 0.0F), Vector3D((full * Point3D(p2, 0.0F)).GetVector3D().GetVector2D(), 0.0F)));
	EXPECT_TRUE(Near(Vector3D(p2 * t, 0.0F), Vector3D(v2 * t, 0.0F)));
	EXPECT_TRUE(Near(Vector3D(v2 * t, 0.0F), Vector3D((Vector3D(v2, 0.0F) * t).GetVector2D(), 0.0F)));

	// Transform times transform is the 4 by 4 product, with the bottom row kept exactly.
	Transform4D u;
	u.SetRotationAboutAxis(0.8F, Normalize(Vector3D(1, 1, 0))).SetTranslation(-2.0F, 0.5F, 1.0F);
	Transform4D tu = t * u;
	EXPECT_TRUE(Near(tu, full * Matrix4D(u)));
	EXPECT_EQ(tu.GetRow(3), Vector4D(0, 0, 0, 1));
	Transform4D product = t;
	product *= u;
	EXPECT_EQ(product, tu);

	Matrix4D m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
	// Elements here reach 88, where neighbouring floats are about 7.6e-6 apart, so the default
	// tolerance would allow little more than one rounding step.
	EXPECT_TRUE(Near(t * m, full * m, 1.0e-4F));

	Matrix3D s;
	s.SetRotationAboutY(0.4F);
	Transform4D ts = t * s;
	EXPECT_TRUE(Near(ts, full * s));
	EXPECT_EQ(ts.GetTranslation(), t.GetTranslation());
	product = t;
	product *= s;
	EXPECT_EQ(product, ts);
}

TEST(MatrixTest, EulerAnglesRoundTripAndTakeTheTurnIntoZAtThePoles)
{
	struct EulerCase { float x, y, z; float ex, ey, ez; };
	// With y at a pole, x and z turn about the same axis and only their combination survives. It
	// is reported in z with x = 0: 0.3 + 0.4 = 0.7 at the positive pole and 0.3 - 0.4 = -0.1 at
	// the negative one.
	const EulerCase cases[] =
	{
		{0.1F, 0.2F, 0.3F, 0.1F, 0.2F, 0.3F},
		{-1.2F, 0.9F, 2.5F, -1.2F, 0.9F, 2.5F},
		{0.4F, K::pi_over_2, 0.3F, 0.0F, K::pi_over_2, 0.7F},
		{0.4F, -K::pi_over_2, 0.3F, 0.0F, -K::pi_over_2, -0.1F},
	};

	for (const EulerCase& c : cases)
	{
		Matrix3D m;
		m.SetEulerAngles(c.x, c.y, c.z);
		Matrix3D expect = Matrix3D().SetRotationAboutX(c.x) * Matrix3D().SetRotationAboutY(c.y) * Matrix3D().SetRotationAboutZ(c.z);
		EXPECT_TRUE(Near(m, expect));

		float x, y, z;
		m.GetEulerAngles(&x, &y, &z);
		EXPECT_TRUE(Near(Vector3D(x, y, z), Vector3D(c.ex, c.ey, c.ez))) << c.x << " " << c.y << " " << c.z;
		// Rebuilding the matrix holds at the poles too, where the angles themselves differ from
		// those put in.
		EXPECT_TRUE(Near(Matrix3D().SetEulerAngles(x, y, z), m));

		Transform4D t;
		t.SetIdentity().SetTranslation(1, 2, 3);
		t.SetEulerAngles(c.x, c.y, c.z);
		t.GetEulerAngles(&x, &y, &z);
		EXPECT_TRUE(Near(Vector3D(x, y, z), Vector3D(c.ex, c.ey, c.ez)));
	}

	// Not a number takes the first pole rather than giving NaN angles everywhere.
	Matrix3D nan(1, 0, NAN, 0, 1, 0, 0, 0, 1);
	float x, y, z;
	nan.GetEulerAngles(&x, &y, &z);
	EXPECT_EQ(x, 0.0F);
	EXPECT_EQ(y, K::pi_over_2);
}

TEST(MatrixTest, TransformSettersKeepOrClearTheTranslationAsDocumented)
{
	Transform4D t;
	t.SetIdentity().SetTranslation(4.0F, 5.0F, 6.0F);

	t.SetEulerAngles(0.1F, 0.2F, 0.3F);
	EXPECT_EQ(t.GetTranslation(), Point3D(4, 5, 6));
	t.SetMatrix3D(2, 0, 0, 0, 2, 0, 0, 0, 2);
	EXPECT_EQ(t.GetTranslation(), Point3D(4, 5, 6));
	EXPECT_EQ(t.GetMatrix3D(), Matrix3D().SetScale(2.0F));
	// The source has a translation of its own, (3, -1, 5), which must not come along.
	t.SetMatrix3D(MakeAffine());
	EXPECT_EQ(t.GetMatrix3D(), MakeAffine().GetMatrix3D());
	EXPECT_EQ(t.GetTranslation(), Point3D(4, 5, 6));

	using Setter = void (*)(Transform4D&);
	// Lambdas without captures convert to plain function pointers, so setters with different
	// arguments fit one table.
	const Setter clearing[] =
	{
		[](Transform4D& m) { m.SetRotationAboutX(0.5F); },
		[](Transform4D& m) { m.SetRotationAboutY(0.5F); },
		[](Transform4D& m) { m.SetRotationAboutZ(0.5F); },
		[](Transform4D& m) { m.SetRotationAboutAxis(0.5F, K::y_unit); },
		[](Transform4D& m) { m.SetScale(3.0F); },
		[](Transform4D& m) { m.SetScale(1.0F, 2.0F, 3.0F); },
	};

	for (Setter set : clearing)
	{
		// Each setter starts from a matrix with a non-zero translation, so one that wrote only the
		// 3 by 3 part would leave (3, -1, 5) behind.
		Transform4D m(MakeAffine());
		set(m);
		EXPECT_EQ(m.GetTranslation(), Point3D(0, 0, 0));
		EXPECT_EQ(m.GetRow(3), Vector4D(0, 0, 0, 1));
	}

	Transform4D r;
	r.SetRotationAboutX(0.5F);
	EXPECT_EQ(r.GetMatrix3D(), Matrix3D().SetRotationAboutX(0.5F));
	EXPECT_EQ(Transform4D(Matrix3D().SetScale(2.0F)), Transform4D().SetScale(2.0F));
}

TEST(MatrixTest, AxisRotationMatchesTheCoordinateRotations)
{
	const float angle = 1.1F;
	EXPECT_TRUE(Near(Matrix3D().SetRotationAboutAxis(angle, K::x_unit), Matrix3D().SetRotationAboutX(angle)));
	EXPECT_TRUE(Near(Matrix3D().SetRotationAboutAxis(angle, K::y_unit), Matrix3D().SetRotationAboutY(angle)));
	EXPECT_TRUE(Near(Matrix3D().SetRotationAboutAxis(angle, K::z_unit), Matrix3D().SetRotationAboutZ(angle)));

	Vector3D axis = Normalize(Vector3D(1.0F, -2.0F, 0.5F));
	Matrix3D r;
	r.SetRotationAboutAxis(angle, axis);
	// A rotation leaves its own axis fixed, and the determinant of 1 below rules out a reflection
	// or a change of volume.
	EXPECT_TRUE(Near(r * axis, axis));
	EXPECT_NEAR(Determinant(r), 1.0F, 1.0e-6F);
}

TEST(MatrixTest, InversesUndoTheirMatrix)
{
	Transform4D t = MakeAffine();
	Transform4D inverse = Inverse(t);
	EXPECT_TRUE(Near(inverse * t, K::identity_4D));
	EXPECT_TRUE(Near(t * inverse, K::identity_4D));
	EXPECT_EQ(inverse.GetRow(3), Vector4D(0, 0, 0, 1));
	// A tolerance of zero demands equal values: the bottom row (0, 0, 0, 1) adds nothing to the
	// determinant of the 3 by 3 part.
	EXPECT_NEAR(Determinant(t), Determinant(t.GetMatrix3D()), 0.0F);

	Matrix3D m = t.GetMatrix3D();
	EXPECT_TRUE(Near(Inverse(m) * m, K::identity_3D));
	EXPECT_EQ(Transpose(Transpose(m)), m);
	// The matrix is lower triangular, so the determinant is the product of the diagonal, 2 * 3 * 4
	// = 24.
	EXPECT_NEAR(Determinant(Matrix3D(2, 0, 0, 0, 3, 0, 1, 5, 4)), 24.0F, 0.0F);

	Matrix4D g(2, 1, 0, 3, 1, 4, 1, 0, 0, 2, 5, 1, 1, 0, 2, 6);
	EXPECT_NEAR(Determinant(g), 105.0F, 1.0e-3F);
	EXPECT_TRUE(Near(Inverse(g) * g, Matrix4D(K::identity_4D)));
	EXPECT_TRUE(Near(g * Inverse(g), Matrix4D(K::identity_4D)));
	// Transposing keeps the determinant, so the product has its square, 11025. The tolerance grows
	// with that size.
	EXPECT_NEAR(Determinant(g * Transpose(g)), 105.0F * 105.0F, 0.1F);

	// A singular matrix is not tested: its inverse is simply non-finite.
	Matrix3D zero(0, 0, 0, 0, 0, 0, 0, 0, 0);
	Matrix3D bad = Inverse(zero);
	for (int32 k = 0; k < 9; k++)
	{
		EXPECT_FALSE(std::isfinite(bad.GetFloats()[k]));
	}
}

TEST(MatrixTest, OrthonormalizeStraightensTheColumnsInOrder)
{
	Matrix3D m(Vector3D(2.0F, 0.1F, 0.0F), Vector3D(0.3F, 1.5F, 0.2F), Vector3D(0.1F, -0.2F, 3.0F));
	// Taken before the call, which overwrites the columns. The first column sets the frame and may
	// change only in length.
	Vector3D first = Normalize(m[0]);
	m.Orthonormalize();
	EXPECT_TRUE(Near(m[0], first));
	// Element (i, j) of this product is the dot product of columns i and j, so the identity means
	// unit columns at right angles.
	EXPECT_TRUE(Near(Transpose(m) * m, K::identity_3D));
	EXPECT_GT(Determinant(m), 0.0F);

	Matrix3D zero(0, 0, 0, 0, 0, 0, 0, 0, 0);
	zero.Orthonormalize();
	EXPECT_FALSE(std::isfinite(zero(0, 0)));
}

TEST(MatrixTest, ScalarOperatorsScaleEveryElement)
{
	Matrix3D m(1, 2, 3, 4, 5, 6, 7, 8, 9);
	EXPECT_EQ(m * 2.0F, Matrix3D(2, 4, 6, 8, 10, 12, 14, 16, 18));
	// Dividing by 0.5 and doubling are both exact here, whereas the factor 3 below can round and
	// needs Near.
	EXPECT_EQ(m / 0.5F, m * 2.0F);
	Matrix3D n = m;
	n *= 3.0F;
	n /= 3.0F;
	EXPECT_TRUE(Near(n, m));
}
