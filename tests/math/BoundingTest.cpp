/*
 * Checks how bounding volumes are fitted to point sets and how boxes and spheres grow through
 * Union. The pattern is to fill a volume in place with Calculate, from a count and a pointer, and
 * then compare its fields with values known from how the points were laid out. Corners and
 * cylinder points are built around a chosen centre and chosen axes, so the expected numbers are
 * exact up to rounding. Clouds from MakeCloud have no such closed answer and are checked through
 * distances measured from the resulting centre.
 */
#include "core/Bounding.h"
#include "core/Random.h"
#include "math/MathExpect.h"

#include <cmath>
#include <vector>

using namespace Kz;
using KzTest::Near;

namespace
{
	// A fixed cloud of points from the engine's generator with a fixed seed.
	std::vector<Point3D> MakeCloud(int32 count, const Vector3D& scale)
	{
		// The generator's state is shared, so it is saved here and put back before returning;
		// otherwise building a cloud would change the numbers that later users of the generator
		// draw.
		uint32 saved[4];
		Math::GetRandomSeed(saved);
		const uint32 seed[4] = {1, 2, 3, 4};
		Math::SetRandomSeed(seed);

		std::vector<Point3D> points;
		for (int32 k = 0; k < count; k++)
		{
			Vector3D v = Math::RandomUnitVector() * Math::RandomFloat(1.0F);
			points.emplace_back(v.x * scale.x + 3.0F, v.y * scale.y - 1.0F, v.z * scale.z + 2.0F);
		}

		Math::SetRandomSeed(saved);
		return (points);
	}

	std::vector<Point3D> BoxCorners(const Vector3D& size, const Point3D& center)
	{
		std::vector<Point3D> corners;
		for (int32 k = 0; k < 8; k++)
		{
			// Bits 0, 1 and 2 of k pick the sign on x, y and z. The size is a full edge length,
			// halved below: for size (4, 2, 1), k = 5 gives the centre plus (2, -1, 0.5).
			Vector3D offset((k & 1) ? size.x : -size.x, (k & 2) ? size.y : -size.y, (k & 4) ? size.z : -size.z);
			corners.push_back(center + offset * 0.5F);
		}

		return (corners);
	}
}

TEST(BoundingTest, AlignedBoxTakesComponentExtremesAndStartsEmpty)
{
	const Point3D points[] = {{1, 2, 3}, {-1, 5, 0}};
	AlignedBox box;
	box.Calculate(2, points);
	EXPECT_EQ(box.min, Point3D(-1, 2, 0));
	EXPECT_EQ(box.max, Point3D(1, 5, 3));

	AlignedBox empty;
	empty.Calculate(0, nullptr);
	EXPECT_EQ(empty.min, Point3D(K::infinity, K::infinity, K::infinity));
	EXPECT_EQ(empty.max, Point3D(K::minus_infinity, K::minus_infinity, K::minus_infinity));
	// The inverted infinite box is the neutral element of the union: any finite value is below its
	// min and above its max, so the result is exactly the other box.
	empty.Union(&box);
	EXPECT_EQ(empty.min, box.min);
	EXPECT_EQ(empty.max, box.max);

	AlignedBox other(Point3D(0, 0, -2), Point3D(4, 3, 1));
	box.Union(&other);
	EXPECT_EQ(box.min, Point3D(-1, 0, -2));
	EXPECT_EQ(box.max, Point3D(4, 5, 3));
}

TEST(BoundingTest, SphereUnionCoversBothSpheres)
{
	struct UnionCase { const char *name; BoundingSphere other; Point3D center; float radius; };
	// In "apart" the two spheres span x from -1 to 4, which gives centre 1.5 and radius 2.5. Equal
	// centres are listed separately because they leave no direction in which to move the centre.
	const UnionCase cases[] =
	{
		{"apart", BoundingSphere(Point3D(3, 0, 0), 1), Point3D(1.5F, 0, 0), 2.5F},
		{"inside this", BoundingSphere(Point3D(0.5F, 0, 0), 0.25F), Point3D(0, 0, 0), 1.0F},
		{"same centre", BoundingSphere(Point3D(0, 0, 0), 2), Point3D(0, 0, 0), 2.0F},
		{"same centre, smaller", BoundingSphere(Point3D(0, 0, 0), 0.5F), Point3D(0, 0, 0), 1.0F},
		{"this inside", BoundingSphere(Point3D(0, 1, 0), 3), Point3D(0, 1, 0), 3.0F},
	};

	for (const UnionCase& c : cases)
	{
		BoundingSphere sphere(Point3D(0, 0, 0), 1.0F);
		sphere.Union(&c.other);
		EXPECT_TRUE(Near(sphere.center, c.center)) << c.name;
		EXPECT_NEAR(sphere.radius, c.radius, 1.0e-6F) << c.name;
	}
}

TEST(BoundingTest, OrientedBoxFindsTheBoxOfItsCorners)
{
	Transform4D turn;
	turn.SetIdentity().SetEulerAngles(0.3F, -0.5F, 1.1F);
	std::vector<Point3D> corners = BoxCorners(Vector3D(4, 2, 1), Point3D(0, 0, 0));
	for (Point3D& p : corners)
	{
		// The turn is about the origin and comes before the shift, so the box centre ends at
		// exactly (5, -2, 7).
		p = turn * p + Vector3D(5, -2, 7);
	}

	BoundingBox box;
	box.Calculate((int32) corners.size(), corners.data());
	EXPECT_TRUE(Near(box.center, Point3D(5, -2, 7), 1.0e-5F));
	// Each axis carries its half extent as its length, longest first: edges 4, 2 and 1 give 2, 1
	// and 0.5.
	EXPECT_NEAR(Magnitude(box.axis[0]), 2.0F, 1.0e-5F);
	EXPECT_NEAR(Magnitude(box.axis[1]), 1.0F, 1.0e-5F);
	EXPECT_NEAR(Magnitude(box.axis[2]), 0.5F, 1.0e-5F);
	// An axis may point either way, hence the absolute value. The dot product with a unit column
	// reaches the full half extent only when both are parallel.
	EXPECT_NEAR(std::fabs(Dot(box.axis[0], turn[0])), 2.0F, 1.0e-5F);
	EXPECT_NEAR(std::fabs(Dot(box.axis[2], turn[2])), 0.5F, 1.0e-5F);
}

TEST(BoundingTest, SphereContainsEveryPoint)
{
	const Point3D single[] = {{1, -2, 3}};
	BoundingSphere sphere;
	sphere.Calculate(1, single);
	EXPECT_EQ(sphere.center, single[0]);
	EXPECT_EQ(sphere.radius, 0.0F);

	std::vector<Point3D> cloud = MakeCloud(500, Vector3D(4.0F, 1.0F, 2.0F));
	sphere.Calculate((int32) cloud.size(), cloud.data());
	for (const Point3D& p : cloud)
	{
		EXPECT_LE(Magnitude(p - sphere.center), sphere.radius * 1.00001F);
	}

	// Not larger than the sphere around the oriented box.
	BoundingBox box;
	box.Calculate((int32) cloud.size(), cloud.data());
	// The half axes are perpendicular, so their sum is half the box diagonal, the radius of the
	// sphere through the corners.
	EXPECT_LE(sphere.radius, Magnitude(box.axis[0] + box.axis[1] + box.axis[2]));
}

TEST(BoundingTest, EllipsoidIsASphereOfAtLeastUnitRadius)
{
	std::vector<Point3D> near = MakeCloud(200, Vector3D(0.5F, 0.3F, 0.2F));
	BoundingEllipsoid ellipsoid;
	ellipsoid.Calculate((int32) near.size(), near.data());
	for (int32 k = 0; k < 3; k++)
	{
		EXPECT_NEAR(Magnitude(ellipsoid.axis[k]), 1.0F, 1.0e-6F);
	}

	std::vector<Point3D> far = MakeCloud(200, Vector3D(6.0F, 2.0F, 1.0F));
	ellipsoid.Calculate((int32) far.size(), far.data());
	// The radius has to equal the distance of the farthest point, so a sphere that merely encloses
	// the cloud with room to spare fails.
	float largest = 0.0F;
	for (const Point3D& p : far)
	{
		largest = Fmax(largest, Magnitude(p - ellipsoid.center));
	}

	for (int32 k = 0; k < 3; k++)
	{
		EXPECT_NEAR(Magnitude(ellipsoid.axis[k]), largest, largest * 1.0e-5F);
	}

	EXPECT_NEAR(Dot(ellipsoid.axis[0], ellipsoid.axis[1]), 0.0F, 1.0e-4F);
}

TEST(BoundingTest, CylinderRunsAlongTheLongestSpread)
{
	// A segment of length 10 along (1, 1, 0) with points spread 1 around it.
	Vector3D along = Normalize(Vector3D(1, 1, 0));
	Vector3D across1 = Normalize(Vector3D(1, -1, 0));
	Vector3D across2(0, 0, 1);
	std::vector<Point3D> points;
	for (int32 k = 0; k <= 20; k++)
	{
		// The shift runs from -5 at k = 0 through 0 at k = 10 to 5 at k = 20, so the segment is
		// centred on (1, 2, 3).
		Point3D p = Point3D(1, 2, 3) + along * ((float) k * 0.5F - 5.0F);
		for (const Vector3D& offset : {across1, -across1, across2, -across2})
		{
			points.push_back(p + offset);
		}
	}

	BoundingCylinder cylinder;
	cylinder.Calculate((int32) points.size(), points.data());
	// Which endpoint comes first is left open: length, absolute direction and midpoint are the
	// same after a swap.
	EXPECT_NEAR(Magnitude(cylinder.endpoint[1] - cylinder.endpoint[0]), 10.0F, 1.0e-4F);
	EXPECT_NEAR(cylinder.radius, 1.0F, 1.0e-4F);
	EXPECT_NEAR(std::fabs(Dot(Normalize(cylinder.endpoint[1] - cylinder.endpoint[0]), along)), 1.0F, 1.0e-5F);
	EXPECT_TRUE(Near((cylinder.endpoint[0] + cylinder.endpoint[1]) * 0.5F, Point3D(1, 2, 3), 1.0e-4F));
}
