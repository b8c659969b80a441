/*
 * Checks quaternions mainly by turning them into matrices and comparing with the matrix classes,
 * so both must agree on the direction of rotation and the order of products. Going back from a
 * matrix can yield q or -q, which is why the round trip is compared up to sign. The fixed cases
 * also pin down which component is favoured when the choice is a tie.
 */
#include "core/Quaternion.h"
#include "math/MathExpect.h"

#include <cmath>

using namespace Kz;
using KzTest::Near;

namespace
{
	// q and -q are the same rotation.
	::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b)
	{
		return ((Dot(a, b) < 0.0F) ? Near(a, -b) : Near(a, b));
	}
}

TEST(QuaternionTest, AxisLengthDoesNotMatterAndTheMatrixMatches)
{
	const float angle = 0.9F;
	Quaternion a, b;
	a.SetRotationAboutAxis(angle, Vector3D(0, 0, 2));
	b.SetRotationAboutAxis(angle, Vector3D(0, 0, 1));
	EXPECT_EQ(a, b);
	// A quaternion holds half the angle: for 0.9 about z, it is sin 0.45 in z and cos 0.45 in w.
	EXPECT_TRUE(Near(b, Quaternion(0.0F, 0.0F, std::sin(angle * 0.5F), std::cos(angle * 0.5F))));
	EXPECT_TRUE(Near(a.GetRotationMatrix(), Matrix3D().SetRotationAboutZ(angle)));

	Vector3D axis(1.0F, -2.0F, 0.5F);
	Quaternion q;
	q.SetRotationAboutAxis(angle, axis * 3.0F);
	EXPECT_TRUE(Near(q.GetRotationMatrix(), Matrix3D().SetRotationAboutAxis(angle, Normalize(axis))));
}

TEST(QuaternionTest, ProductsComposeAsTheirMatrices)
{
	Quaternion p, q;
	p.SetRotationAboutAxis(0.7F, Vector3D(1, 2, 3));
	q.SetRotationAboutAxis(-1.3F, Vector3D(-2, 0, 1));
	EXPECT_TRUE(Near((p * q).GetRotationMatrix(), p.GetRotationMatrix() * q.GetRotationMatrix()));

	Quaternion r = p;
	r *= q;
	EXPECT_EQ(r, p * q);
	r /= q;
	// Division multiplies by the inverse on the right, so it undoes the product above up to
	// rounding.
	EXPECT_TRUE(Near(r, p));

	Vector3D v(0.5F, -1.0F, 2.0F);
	// A vector takes part as a quaternion with w = 0.
	EXPECT_EQ(p * v, p * Quaternion(v, 0.0F));
	r = p;
	r *= v;
	EXPECT_EQ(r, p * v);
	r /= v;
	EXPECT_TRUE(Near(r, p));

	// Rotating a vector as q v q^-1 gives the matrix's image.
	Quaternion image = p * v;
	image /= p;
	EXPECT_TRUE(Near(image.GetVectorPart(), p.GetRotationMatrix() * v));
	// The image of a pure vector is again a pure vector, so w must vanish up to rounding.
	EXPECT_NEAR(image.w, 0.0F, 1.0e-6F);
}

TEST(QuaternionTest, SetRotationMatrixTakesEachCaseAndItsTies)
{
	struct MatrixCase { const char *name; Matrix3D m; Quaternion expect; };
	const float h = K::sqrt_2_over_2;
	// The identity has trace 3, while each half turn has trace -1 and w = 0, so the largest
	// diagonal element decides. In the two tie rows the equal elements are both 0.
	const MatrixCase cases[] =
	{
		{"identity (trace case)", Matrix3D(1, 0, 0, 0, 1, 0, 0, 0, 1), Quaternion(0, 0, 0, 1)},
		{"pi about x (x largest)", Matrix3D(1, 0, 0, 0, -1, 0, 0, 0, -1), Quaternion(1, 0, 0, 0)},
		{"pi about y (y largest)", Matrix3D(-1, 0, 0, 0, 1, 0, 0, 0, -1), Quaternion(0, 1, 0, 0)},
		{"pi about z (z largest)", Matrix3D(-1, 0, 0, 0, -1, 0, 0, 0, 1), Quaternion(0, 0, 1, 0)},
		{"pi about x + y (x and y tie: y)", Matrix3D(0, 1, 0, 1, 0, 0, 0, 0, -1), Quaternion(h, h, 0, 0)},
		{"pi about y + z (y and z tie: z)", Matrix3D(-1, 0, 0, 0, 0, 1, 0, 1, 0), Quaternion(0, h, h, 0)},
	};

	for (const MatrixCase& c : cases)
	{
		Quaternion q;
		q.SetRotationMatrix(c.m);
		EXPECT_TRUE(Near(q, c.expect)) << c.name;
	}

	// The case is visible in the sign: the chosen component comes out positive.
	Quaternion tie;
	tie.SetRotationMatrix(Matrix3D(0, 1, 0, 1, 0, 0, 0, 0, -1));
	EXPECT_GT(tie.y, 0.0F);

	// General rotations come back as the same rotation.
	for (float angle : {0.3F, 2.0F, 3.0F, -2.8F})
	{
		// The trace is 1 + 2 cos(angle): positive for 0.3 and 2.0 (2.91 and 0.17), negative for
		// 3.0 and -2.8 (-0.98 and -0.88). In the negative cases the dominant axis component
		// selects the branch, and (1, 1, 1) brings near ties.
		for (const Vector3D& axis : {Vector3D(1, 0.2F, -0.3F), Vector3D(0.1F, -1, 0.4F), Vector3D(-0.2F, 0.3F, 1), Vector3D(1, 1, 1)})
		{
			Quaternion q, back;
			q.SetRotationAboutAxis(angle, axis);
			back.SetRotationMatrix(q.GetRotationMatrix());
			EXPECT_TRUE(SameRotation(back, q)) << angle;
		}
	}
}

TEST(QuaternionTest, RotationScaleMatrixScalesByTheLength)
{
	Quaternion q;
	q.SetRotationAboutAxis(1.2F, Vector3D(0.3F, 1.0F, -0.4F));
	// The factor is the length itself, 2, not its square 4, which a plain q v q* product would
	// give.
	EXPECT_TRUE(Near((q * 2.0F).GetRotationScaleMatrix(), q.GetRotationMatrix() * 2.0F));
	EXPECT_TRUE(Near(q.GetRotationScaleMatrix(), q.GetRotationMatrix()));

	// The plain rotation matrix assumes unit length; the scaled one does not.
	Quaternion half = q * 0.5F;
	EXPECT_TRUE(Near(half.GetRotationScaleMatrix(), q.GetRotationMatrix() * 0.5F));
	EXPECT_NEAR(Magnitude(Quaternion(half).Normalize()), 1.0F, 1.0e-6F);
}
