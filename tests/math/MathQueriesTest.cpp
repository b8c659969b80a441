/*
 * Checks geometric queries on points, lines, rays, segments and triangles against answers worked
 * out by hand. The tests walk local tables of cases, and where a row has a name, a failure prints
 * it. The tables lean towards the borders, such as touching, parallel or lying on the plane,
 * because a changed comparison shows there first.
 */
#include "core/MathQueries.h"
#include "math/MathExpect.h"

using namespace Kz;
using KzTest::Near;

TEST(MathQueriesTest, PerpendicularUsesTheLargestComponent)
{
	struct PerpendicularCase { Vector3D v; Vector3D expect; };
	const PerpendicularCase cases[] =
	{
		{{0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}},
		{{1.0F, 1.0F, 1.0F}, {-1.0F, 0.0F, 1.0F}},		// no component strictly largest, x not below y
		{{0.0F, 2.0F, 0.0F}, {2.0F, 0.0F, 0.0F}},
		{{3.0F, -1.0F, 2.0F}, {-2.0F, 0.0F, 3.0F}},
		{{0.5F, -4.0F, 1.0F}, {-4.0F, -0.5F, 0.0F}},
	};

	for (const PerpendicularCase& c : cases)
	{
		Vector3D perpendicular = Math::CreatePerpendicular(c.v);
		EXPECT_EQ(perpendicular, c.expect);
		// Each expected vector holds a zero and two components of v swapped, one with its sign
		// changed, so the products cancel without rounding: for (3, -1, 2) the sum is 3 * -2 + -1
		// * 0 + 2 * 3 = 0.
		EXPECT_EQ(Dot(perpendicular, c.v), 0.0F);
	}
}

TEST(MathQueriesTest, BarycentricCoordinatesRebuildThePoint)
{
	const Point3D a(1.0F, 0.0F, 0.0F), b(3.0F, 1.0F, 0.0F), c(0.0F, 2.0F, 1.0F);

	struct BarycentricCase { Point3D p; Vector3D expect; };
	const BarycentricCase cases[] =
	{
		{b, {0.0F, 1.0F, 0.0F}},
		{(a + b + c) / 3.0F, {1.0F / 3.0F, 1.0F / 3.0F, 1.0F / 3.0F}},
		{a * 0.2F + b * 0.5F + c * 0.3F, {0.2F, 0.5F, 0.3F}},
	};

	for (const BarycentricCase& k : cases)
	{
		Vector3D weight;
		// The weights of a, b and c go into x, y and z of one vector so that Near can compare them
		// together.
		Math::CalculateBarycentricCoordinates(a, b, c, k.p, &weight.x, &weight.y, &weight.z);
		EXPECT_TRUE(Near(weight, k.expect));
	}

	// A point off the plane gets the coordinates of its projection.
	Vector3D n = Normalize(Cross(b - a, c - a));
	Vector3D weight;
	// n is perpendicular to both edges, so moving b two units along it must leave the weights of b
	// itself.
	Math::CalculateBarycentricCoordinates(a, b, c, b + n * 2.0F, &weight.x, &weight.y, &weight.z);
	EXPECT_TRUE(Near(weight, Vector3D(0.0F, 1.0F, 0.0F)));
}

TEST(MathQueriesTest, SegmentHitsTriangleOnlyFromTheFront)
{
	const Point3D a(0.0F, 0.0F, 0.0F), b(1.0F, 0.0F, 0.0F), c(0.0F, 1.0F, 0.0F);

	Point3D point;
	Vector3D normal;
	float t;
	ASSERT_TRUE(Math::IntersectSegmentAndTriangle(Point3D(0.25F, 0.25F, 1.0F), Point3D(0.25F, 0.25F, -1.0F), a, b, c, &point, &normal, &t));
	// The segment runs from z = 1 to z = -1 and meets the plane z = 0 halfway, so t is a fraction
	// of the segment (0.5), not the distance travelled (1).
	EXPECT_EQ(t, 0.5F);
	EXPECT_TRUE(Near(point, Point3D(0.25F, 0.25F, 0.0F)));
	EXPECT_EQ(normal, Vector3D(0.0F, 0.0F, 1.0F));

	struct SegmentCase { const char *name; Point3D p1; Point3D p2; bool hit; };
	// The triangle faces +z, the side from which a, b, c run counter-clockwise. Both end points of
	// the segment are excluded, while the triangle's border counts as inside: (0.5, 0.5) lies
	// exactly on x + y = 1 and hits, but (0.75, 0.75) gives 1.5 and misses.
	const SegmentCase cases[] =
	{
		{"reversed, from the back", {0.25F, 0.25F, -1.0F}, {0.25F, 0.25F, 1.0F}, false},
		{"ends on the plane", {0.25F, 0.25F, 1.0F}, {0.25F, 0.25F, 0.0F}, false},
		{"starts on the plane", {0.25F, 0.25F, 0.0F}, {0.25F, 0.25F, -1.0F}, false},
		{"stops short", {0.25F, 0.25F, 2.0F}, {0.25F, 0.25F, 1.0F}, false},
		{"parallel", {0.25F, 0.25F, 1.0F}, {0.5F, 0.25F, 1.0F}, false},
		{"through an edge", {0.5F, 0.0F, 1.0F}, {0.5F, 0.0F, -1.0F}, true},
		{"through the hypotenuse", {0.5F, 0.5F, 1.0F}, {0.5F, 0.5F, -1.0F}, true},
		{"through a corner", {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, -1.0F}, true},
		{"just outside an edge", {0.5F, -0.001F, 1.0F}, {0.5F, -0.001F, -1.0F}, false},
		{"beside the triangle", {0.75F, 0.75F, 1.0F}, {0.75F, 0.75F, -1.0F}, false},
	};

	for (const SegmentCase& k : cases)
	{
		// A miss writes nothing.
		Point3D hitPoint(9.0F, 9.0F, 9.0F);
		// The t of a hit lies between 0 and 1, so a 9 still in place afterwards shows that nothing
		// was written.
		float hitT = 9.0F;
		bool hit = Math::IntersectSegmentAndTriangle(k.p1, k.p2, a, b, c, &hitPoint, &normal, &hitT);
		EXPECT_EQ(hit, k.hit) << k.name;
		if (!k.hit)
		{
			EXPECT_EQ(hitT, 9.0F) << k.name;
			EXPECT_EQ(hitPoint, Point3D(9.0F, 9.0F, 9.0F)) << k.name;
		}
	}
}

TEST(MathQueriesTest, RayMeetsSphereWidenedByItsRadius)
{
	const Point3D center(0.0F, 0.0F, 0.0F);

	struct RayCase { const char *name; Ray ray; float radius; bool hit; float t1; float t2; };
	// The ray's own radius adds to the sphere's: from z = -5, radius 1 gives 4 and 6, and 1 + 1
	// gives 3 and 7. Times are in units of the direction, so a direction of length 2 halves them
	// to 2 and 3. A range that merely touches the entry or exit time misses, as does a ray at a
	// distance equal to the summed radii.
	const RayCase cases[] =
	{
		{"thin", {{0.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, 0.0F, 0.0F, 100.0F}, 1.0F, true, 4.0F, 6.0F},
		{"range ends at the entry", {{0.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, 0.0F, 0.0F, 4.0F}, 1.0F, false, 0.0F, 0.0F},
		{"thick", {{0.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, 1.0F, 0.0F, 100.0F}, 1.0F, true, 3.0F, 7.0F},
		{"long direction", {{0.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 2.0F}, 0.0F, 0.0F, 100.0F}, 1.0F, true, 2.0F, 3.0F},
		{"origin inside, not clamped", {{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, 0.0F, 0.0F, 100.0F}, 1.0F, true, -1.0F, 1.0F},
		{"sphere behind the range", {{0.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, 0.0F, 6.0F, 100.0F}, 1.0F, false, 0.0F, 0.0F},
		{"touch", {{1.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, 0.0F, 0.0F, 100.0F}, 1.0F, false, 0.0F, 0.0F},
		{"touch of the thick ray", {{2.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, 1.0F, 0.0F, 100.0F}, 1.0F, false, 0.0F, 0.0F},
		{"passes beside", {{3.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, 1.0F, 0.0F, 100.0F}, 1.0F, false, 0.0F, 0.0F},
	};

	for (const RayCase& k : cases)
	{
		float t1 = 0.0F, t2 = 0.0F;
		bool hit = Math::IntersectRayAndSphere(k.ray, center, k.radius, &t1, &t2);
		EXPECT_EQ(hit, k.hit) << k.name;
		// The zeros in the rows that miss are not expectations, so the times are compared on a hit
		// alone.
		if (k.hit)
		{
			EXPECT_FLOAT_EQ(t1, k.t1) << k.name;
			EXPECT_FLOAT_EQ(t2, k.t2) << k.name;
		}
	}
}

TEST(MathQueriesTest, DistancesToAndBetweenLines)
{
	const Point3D origin(0.0F, 0.0F, 0.0F);

	// Only the offset across the x axis counts, 3 * 3 + 4 * 4 = 25. The direction has length 2 to
	// show that its length must not scale the result.
	EXPECT_FLOAT_EQ(Math::SquaredDistancePointToLine(Point3D(7.0F, 3.0F, 4.0F), origin, Vector3D(2.0F, 0.0F, 0.0F)), 25.0F);
	EXPECT_FLOAT_EQ(Math::DistancePointToLine(Point3D(7.0F, 3.0F, 4.0F), origin, Vector3D(2.0F, 0.0F, 0.0F)), 5.0F);
	EXPECT_FLOAT_EQ(Math::DistancePointToLine(Point3D(1.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 5.0F), Vector3D(0.0F, 0.0F, -3.0F)), std::sqrt(2.0F));

	struct LineCase { const char *name; Point3D p1; Vector3D d1; Point3D p2; Vector3D d2; float distance; };
	// The parallel row needs a different calculation from the others, because the cross product of
	// its directions is zero and gives no common normal.
	const LineCase cases[] =
	{
		{"x axis and a y line above it", origin, {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}, 1.0F},
		{"parallel", origin, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {-3.0F, 0.0F, 0.0F}, 1.0F},
		{"crossing", origin, {1.0F, 1.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, 0.0F},
		{"skew", origin, {2.0F, 0.0F, 0.0F}, {1.0F, 5.0F, 3.0F}, {0.0F, 1.0F, 0.0F}, 3.0F},
	};

	for (const LineCase& k : cases)
	{
		EXPECT_NEAR(Math::DistanceLineToLine(k.p1, k.d1, k.p2, k.d2), k.distance, 1.0e-5F) << k.name;
		EXPECT_NEAR(Math::SquaredDistanceLineToLine(k.p1, k.d1, k.p2, k.d2), k.distance * k.distance, 1.0e-5F) << k.name;
	}
}

TEST(MathQueriesTest, NearestParametersInUnitsOfEachDirection)
{
	float s = 9.0F, t = 9.0F;
	ASSERT_TRUE(Math::CalculateNearestParameters(Point3D(0.0F, 0.0F, 0.0F), Vector3D(2.0F, 0.0F, 0.0F), Point3D(1.0F, 5.0F, 3.0F), Vector3D(0.0F, 1.0F, 0.0F), &s, &t));
	// The lines come closest at (1, 0, 0) and (1, 0, 3). That is half of the first direction,
	// which is 2 long, and five units back along the second from y = 5.
	EXPECT_FLOAT_EQ(s, 0.5F);
	EXPECT_FLOAT_EQ(t, -5.0F);

	// Parallel lines, and lines whose D is within the tolerance, write nothing.
	s = 9.0F;
	t = 9.0F;
	EXPECT_FALSE(Math::CalculateNearestParameters(Point3D(0.0F, 0.0F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F), Vector3D(-3.0F, 0.0F, 0.0F), &s, &t));
	// These lines are perpendicular, yet the directions are so short that the product of their
	// squared lengths is only 1e-4 * 1e-4 = 1e-8.
	EXPECT_FALSE(Math::CalculateNearestParameters(Point3D(0.0F, 0.0F, 0.0F), Vector3D(0.01F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.0F), Vector3D(0.0F, 0.01F, 0.0F), &s, &t));
	EXPECT_EQ(s, 9.0F);
	EXPECT_EQ(t, 9.0F);
}
