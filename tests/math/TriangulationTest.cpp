#include "core/Clipping.h"
#include "core/Triangulation.h"
#include "math/MathExpect.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Kz;
using KzTest::Near;

namespace
{
	const Vector3D kUp(0.0F, 0.0F, 1.0F);

	std::vector<Point3D> Polygon(std::initializer_list<std::pair<float, float>> points)
	{
		std::vector<Point3D> polygon;
		for (const auto& p : points)
		{
			polygon.emplace_back(p.first, p.second, 0.0F);
		}

		return (polygon);
	}

	std::vector<Point3D> Reversed(std::vector<Point3D> polygon)
	{
		std::reverse(polygon.begin(), polygon.end());
		return (polygon);
	}

	float TriangleArea(const Point3D *vertex, const Triangle& t)
	{
		const Point3D corner[3] = {vertex[t.index[0]], vertex[t.index[1]], vertex[t.index[2]]};
		return (Math::GetPolygonArea(3, corner, kUp));
	}

	// A triangulation must cover its polygon exactly: every index in range, every triangle counter-clockwise,
	// and their areas adding up to the polygon's (within the tolerance, relative above an area of 1).
	::testing::AssertionResult Covers(const Point3D *vertex, int32 vertexCount, const Triangle *triangle, int32 triangleCount, float area, float tolerance = 1.0e-3F)
	{
		float sum = 0.0F;
		for (int32 t = 0; t < triangleCount; t++)
		{
			for (int k = 0; k < 3; k++)
			{
				if (triangle[t].index[k] >= vertexCount)
				{
					return (::testing::AssertionFailure() << "triangle " << t << " indexes " << triangle[t].index[k]);
				}
			}

			float a = TriangleArea(vertex, triangle[t]);
			if (a < -1.0e-5F)
			{
				return (::testing::AssertionFailure() << "triangle " << t << " runs clockwise");
			}

			sum += a;
		}

		if (std::fabs(sum - area) > tolerance * std::max(1.0F, area))
		{
			return (::testing::AssertionFailure() << "triangles cover " << sum << " of " << area);
		}

		return (::testing::AssertionSuccess());
	}

	bool InsideAny(const Point3D *vertex, const Triangle *triangle, int32 triangleCount, const Point3D& p)
	{
		for (int32 t = 0; t < triangleCount; t++)
		{
			const Point3D corner[3] = {vertex[triangle[t].index[0]], vertex[triangle[t].index[1]], vertex[triangle[t].index[2]]};
			if (Math::PointInConvexPolygon(p, 3, corner, kUp) > 0)
			{
				return (true);
			}
		}

		return (false);
	}

	bool SameTriangle(const Triangle& t, int i, int j, int k)
	{
		return ((t.index[0] == i) && (t.index[1] == j) && (t.index[2] == k));
	}
}

TEST(TriangulationTest, SquareAndTriangleGiveTheirFixedTriangles)
{
	std::vector<Point3D> square = Polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
	Triangle triangle[2];

	// Both ears are valid and the diagonals tie, so vertex 0 is clipped first.
	ASSERT_EQ(Math::TriangulatePolygon(4, square.data(), kUp, triangle, 10), 2);
	EXPECT_TRUE(SameTriangle(triangle[0], 13, 10, 11));
	EXPECT_TRUE(SameTriangle(triangle[1], 13, 11, 12));

	ASSERT_EQ(Math::TriangulatePolygon(3, square.data(), kUp, triangle, 5), 1);
	EXPECT_TRUE(SameTriangle(triangle[0], 7, 5, 6));

	// A clockwise polygon has no ear.
	std::vector<Point3D> clockwise = Reversed(square);
	EXPECT_EQ(Math::TriangulatePolygon(4, clockwise.data(), kUp, triangle, 0), 0);

	// Indices must fit in 16 bits.
	EXPECT_EQ(Math::TriangulatePolygon(4, square.data(), kUp, triangle, 65533), 0);
	EXPECT_EQ(Math::TriangulatePolygon(4, square.data(), kUp, triangle, 65532), 2);
}

TEST(TriangulationTest, SimplePolygonsAreCoveredExactly)
{
	struct ShapeCase { const char *name; std::vector<Point3D> polygon; Point3D outside; };
	const ShapeCase cases[] =
	{
		{"L", Polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}), {1.5F, 1.5F, 0.0F}},
		{"U", Polygon({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}), {1.5F, 2.0F, 0.0F}},
		{"star", Polygon({{0, -3}, {1, -1}, {3, 0}, {1, 1}, {0, 3}, {-1, 1}, {-3, 0}, {-1, -1}}), {1.5F, 1.5F, 0.0F}},
		{"comb", Polygon({{0, 0}, {5, 0}, {5, 2}, {4, 1}, {3, 2}, {2, 1}, {1, 2}, {0, 1}}), {2.0F, 1.5F, 0.0F}},
		{"side midpoint", Polygon({{0, 0}, {0.5F, 0}, {1, 0}, {1, 1}, {0, 1}}), {2.0F, 0.5F, 0.0F}},
		{"spiral", Polygon({{0, 0}, {4, 0}, {4, 4}, {1, 4}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 1}, {0, 1}}), {1.5F, 1.5F, 0.0F}},
	};

	for (const ShapeCase& c : cases)
	{
		int32 n = int32(c.polygon.size());
		std::vector<Triangle> triangle(n - 2);
		ASSERT_EQ(Math::TriangulatePolygon(n, c.polygon.data(), kUp, triangle.data(), 0), n - 2) << c.name;
		EXPECT_TRUE(Covers(c.polygon.data(), n, triangle.data(), n - 2, Math::GetPolygonArea(n, c.polygon.data(), kUp))) << c.name;
		EXPECT_FALSE(InsideAny(c.polygon.data(), triangle.data(), n - 2, c.outside)) << c.name;
	}
}

TEST(TriangulationTest, SquareWithASquareHole)
{
	const Point3D shared[8] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
	const uint16 outer[4] = {0, 1, 2, 3};
	const uint16 hole[4] = {4, 5, 6, 7};
	const int32 counts[2] = {4, 4};
	const uint16 *const lists[2] = {outer, hole};

	Point3D vertex[8];
	Triangle triangle[8];
	ASSERT_EQ(Math::TriangulatePolygon(2, counts, lists, shared, kUp, vertex, triangle, 0), 8);
	EXPECT_TRUE(Covers(vertex, 8, triangle, 8, 12.0F));
	EXPECT_FALSE(InsideAny(vertex, triangle, 8, Point3D(2.0F, 2.0F, 0.0F)));
	for (const Point3D& p : shared)
	{
		EXPECT_NE(std::find(vertex, vertex + 8, p), vertex + 8);
	}
}

TEST(TriangulationTest, TwoHolesNeedTwoMoreTriangles)
{
	const Point3D shared[12] =
	{
		{0, 0, 0}, {6, 0, 0}, {6, 3, 0}, {0, 3, 0},
		{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0},
		{4, 1, 0}, {4, 2, 0}, {5, 2, 0}, {5, 1, 0},
	};

	const uint16 index[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
	const int32 counts[3] = {4, 4, 4};
	const uint16 *const lists[3] = {index, index + 4, index + 8};

	// Room for the sum of the counts plus two: one more bridge pair than a single hole needs.
	Point3D vertex[12];
	Triangle triangle[14];
	ASSERT_EQ(Math::TriangulatePolygon(3, counts, lists, shared, kUp, vertex, triangle, 0), 14);
	EXPECT_TRUE(Covers(vertex, 12, triangle, 14, 16.0F));
	EXPECT_FALSE(InsideAny(vertex, triangle, 14, Point3D(1.5F, 1.5F, 0.0F)));
	EXPECT_FALSE(InsideAny(vertex, triangle, 14, Point3D(4.5F, 1.5F, 0.0F)));
}

TEST(TriangulationTest, HoleThatCannotBeBridgedIsLeftOut)
{
	// The hole turns a corner toward each edge of the outer triangle, so no bridge quadrilateral is convex.
	const Point3D shared[6] = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {3.4F, 3, 0}, {2.5F, 1.5F, 0}, {1.6F, 3, 0}};
	const uint16 outer[3] = {0, 1, 2};
	const uint16 hole[3] = {3, 4, 5};
	const int32 counts[2] = {3, 3};
	const uint16 *const lists[2] = {outer, hole};

	Point3D vertex[6];
	Triangle triangle[6];
	int32 count = Math::TriangulatePolygon(2, counts, lists, shared, kUp, vertex, triangle, 0);

	// The count falls short of the full 6: the outer triangle alone is triangulated, and every result
	// position is still written, the hole's after the outer contour's.
	ASSERT_EQ(count, 1);
	EXPECT_TRUE(Covers(vertex, 3, triangle, 1, 32.0F));
	for (int i = 0; i < 6; i++)
	{
		EXPECT_EQ(vertex[i], shared[i]);
	}
}

TEST(TriangulationTest, TaggedClipMarksEntriesAndExits)
{
	// The square from (1, 1) to (3, 3), clockwise, cut by x <= 2 as cutting edge 2.
	const Point3D q[4] = {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
	TaggedVertex tagged[4];
	for (int i = 0; i < 4; i++)
	{
		tagged[i] = {q[i], 0, -1, 0};
	}

	TaggedVertex result[5];
	int8 location[4];
	ASSERT_EQ(Math::ClipTaggedPolygonAgainstPlane(4, tagged, Vector4D(-1.0F, 0.0F, 0.0F, 2.0F), 2, location, result), 4);

	struct TagCase { Point3D position; int32 counter; int32 edgeIndex; uint8 flag; };
	const TagCase expect[4] = {{{2, 1, 0}, 1, 2, 1}, {{1, 1, 0}, 0, -1, 0}, {{1, 3, 0}, 0, -1, 0}, {{2, 3, 0}, -1, 2, 1}};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_TRUE(Near(result[i].position, expect[i].position)) << i;
		EXPECT_EQ(result[i].counter, expect[i].counter) << i;
		EXPECT_EQ(result[i].edgeIndex, expect[i].edgeIndex) << i;
		EXPECT_EQ(result[i].flag, expect[i].flag) << i;
	}

	// A vertex on the plane is touched: its counter steps toward the side its boundary goes on to.
	ASSERT_EQ(Math::ClipTaggedPolygonAgainstPlane(4, tagged, Vector4D(-1.0F, 0.0F, 0.0F, 3.0F), 5, location, result), 4);
	EXPECT_EQ(result[0].position, q[3]);
	EXPECT_EQ(result[0].counter, 1);
	EXPECT_EQ(result[0].edgeIndex, 5);
	EXPECT_EQ(result[0].flag, 1);
	EXPECT_EQ(result[1].flag, 0);
	EXPECT_EQ(result[3].position, q[2]);
	EXPECT_EQ(result[3].counter, -1);
	EXPECT_EQ(result[3].flag, 1);

	EXPECT_EQ(Math::ClipTaggedPolygonAgainstPlane(4, tagged, Vector4D(-1.0F, 0.0F, 0.0F, 1.0F), 5, location, result), 0);
}

TEST(TriangulationTest, SubtractionCases)
{
	std::vector<Point3D> p = Polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});

	struct SubtractCase { const char *name; std::vector<Point3D> q; bool overlap; int32 triangles; float area; Point3D uncovered; };
	const SubtractCase cases[] =
	{
		{"covered", Reversed(Polygon({{-1, -1}, {5, -1}, {5, 5}, {-1, 5}})), true, 0, 0.0F, {2, 2, 0}},
		{"hole", Reversed(Polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}})), true, 8, 12.0F, {2, 2, 0}},
		{"corner", Reversed(Polygon({{2, 2}, {6, 2}, {6, 6}, {2, 6}})), true, 4, 12.0F, {3, 3, 0}},
		{"bite out of a side", Reversed(Polygon({{1, -1}, {3, -1}, {3, 1}, {1, 1}})), true, 6, 14.0F, {2, 0.5F, 0}},
		{"strip across", Reversed(Polygon({{1, -1}, {3, -1}, {3, 5}, {1, 5}})), true, 4, 8.0F, {2, 2, 0}},
		{"far away", Reversed(Polygon({{10, 10}, {11, 10}, {11, 11}, {10, 11}})), false, 0, 0.0F, {20, 20, 0}},
		{"sharing a side", Reversed(Polygon({{4, 0}, {6, 0}, {6, 4}, {4, 4}})), false, 0, 0.0F, {20, 20, 0}},
	};

	for (const SubtractCase& c : cases)
	{
		int32 countQ = int32(c.q.size());
		std::vector<Point3D> vertex(4 + 2 * countQ);
		std::vector<Triangle> triangle(4 + 2 * countQ);
		int32 vertexCount = -1, triangleCount = -1;
		bool overlap = Math::SubtractConvexPolygon(p.data(), c.q.data(), 4, countQ, kUp, &vertexCount, &triangleCount, vertex.data(), triangle.data());
		ASSERT_EQ(overlap, c.overlap) << c.name;
		EXPECT_EQ(triangleCount, c.triangles) << c.name;
		EXPECT_TRUE(Covers(vertex.data(), vertexCount, triangle.data(), triangleCount, c.area)) << c.name;
		EXPECT_FALSE(InsideAny(vertex.data(), triangle.data(), triangleCount, c.uncovered)) << c.name;
	}

	// A hole's output is p's vertices followed by q's.
	std::vector<Point3D> hole = cases[1].q;
	Point3D vertex[8];
	Triangle triangle[8];
	int32 vertexCount, triangleCount;
	ASSERT_TRUE(Math::SubtractConvexPolygon(p.data(), hole.data(), 4, 4, kUp, &vertexCount, &triangleCount, vertex, triangle));
	ASSERT_EQ(vertexCount, 8);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(vertex[i], p[i]);
		EXPECT_EQ(vertex[4 + i], hole[i]);
	}
}

TEST(TriangulationTest, SubtractionWithinTheToleranceOfTheCornersOfP)
{
	std::vector<Point3D> p = Polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});

	// Each q is clockwise; the rest is the square less q's part inside it.
	struct TouchCase { const char *name; std::vector<Point3D> q; float area; };
	const TouchCase cases[] =
	{
		{"leaves just above a corner", Polygon({{3, 1}, {5, -0.9984F}, {5, -2}, {3, -2}}), 16.0F - 0.5004F},
		{"edge through a corner", Polygon({{3, 5}, {5, 3}, {3, 3}}), 15.0F},
		{"vertex on a side", Polygon({{2, 0}, {1, 1}, {3, 1}}), 15.0F},
		{"vertex on a side by a corner", Polygon({{3.9995F, 0}, {3, 1}, {3.5F, 1}}), 16.0F - 0.24975F},
		{"vertex on a corner", Polygon({{4, 0}, {3, 1}, {3.5F, 1}}), 15.75F},
	};

	for (const TouchCase& c : cases)
	{
		int32 countQ = int32(c.q.size());
		std::vector<Point3D> vertex(4 + 2 * countQ);
		std::vector<Triangle> triangle(4 + 2 * countQ);
		int32 vertexCount, triangleCount;
		ASSERT_TRUE(Math::SubtractConvexPolygon(p.data(), c.q.data(), 4, countQ, kUp, &vertexCount, &triangleCount, vertex.data(), triangle.data())) << c.name;
		EXPECT_TRUE(Covers(vertex.data(), vertexCount, triangle.data(), triangleCount, c.area)) << c.name;
	}
}

TEST(TriangulationTest, SubtractionRetagsTheOverlapWhenItsCountersGoWrong)
{
	// Found by the randomised test below: a crossing that the edge line 0 of p makes outside p lies within the
	// tolerance of the line of edge 6, so a later cut inherits a doubled counter and the tags describe two
	// pieces that each cover nearly all of p.
	const Point3D p[8] =
	{
		{0.783536196F, -0.621346116F, 0}, {0.993401825F, 0.114685528F, 0}, {0.621345997F, 0.783536315F, 0}, {-0.114685692F, 0.993401825F, 0},
		{-0.783536077F, 0.621346235F, 0}, {-0.993401825F, -0.114685856F, 0}, {-0.621345758F, -0.783536494F, 0}, {0.114686489F, -0.993401766F, 0},
	};

	const Point3D q[4] = {{1.81064653F, -1.04949713F, 0}, {-0.111994386F, -1.85009241F, 0}, {-0.912589669F, 0.0725479722F, 0}, {1.01005125F, 0.873143554F, 0}};

	Point3D overlap[12];
	int32 overlapCount;
	const Point3D counterClockwise[4] = {q[3], q[2], q[1], q[0]};
	ASSERT_TRUE(Math::IntersectConvexPolygons(p, 8, counterClockwise, 4, kUp, &overlapCount, overlap));
	float rest = Math::GetPolygonArea(8, p, kUp) - Math::GetPolygonArea(overlapCount, overlap, kUp);

	Point3D vertex[16];
	Triangle triangle[16];
	int32 vertexCount, triangleCount;
	ASSERT_TRUE(Math::SubtractConvexPolygon(p, q, 8, 4, kUp, &vertexCount, &triangleCount, vertex, triangle));
	EXPECT_TRUE(Covers(vertex, vertexCount, triangle, triangleCount, rest, 0.005F));
}

TEST(TriangulationTest, SubtractionJoinsAHoleWithNoBridgeAlongASlit)
{
	// The hole of the contour test above: the rest is still the triangle less the hole, from one contour with
	// the two ends of the slit doubled.
	std::vector<Point3D> p = Polygon({{0, 0}, {8, 0}, {0, 8}});
	std::vector<Point3D> q = Polygon({{3.4F, 3}, {2.5F, 1.5F}, {1.6F, 3}});

	Point3D vertex[9];
	Triangle triangle[9];
	int32 vertexCount, triangleCount;
	ASSERT_TRUE(Math::SubtractConvexPolygon(p.data(), q.data(), 3, 3, kUp, &vertexCount, &triangleCount, vertex, triangle));
	EXPECT_EQ(vertexCount, 8);
	EXPECT_EQ(triangleCount, 6);
	EXPECT_TRUE(Covers(vertex, vertexCount, triangle, triangleCount, 32.0F - 1.35F));
	EXPECT_FALSE(InsideAny(vertex, triangle, triangleCount, Point3D(2.5F, 2.5F, 0.0F)));
}

TEST(TriangulationTest, SubtractionCanOutgrowTheTwoCounts)
{
	// Two triangles in a six-pointed star: the rest is three corners of nine vertices, more than 3 + 3.
	std::vector<Point3D> p = Polygon({{0, 2}, {-1.7320508F, -1}, {1.7320508F, -1}});
	std::vector<Point3D> q = Reversed(Polygon({{0, -2}, {1.7320508F, 1}, {-1.7320508F, 1}}));

	Point3D vertex[9];
	Triangle triangle[9];
	int32 vertexCount, triangleCount;
	ASSERT_TRUE(Math::SubtractConvexPolygon(p.data(), q.data(), 3, 3, kUp, &vertexCount, &triangleCount, vertex, triangle));
	EXPECT_EQ(vertexCount, 9);
	EXPECT_EQ(triangleCount, 3);

	// The star's middle is a hexagon of side 2 / sqrt(3); each corner left over is a ninth of the triangle.
	float area = Math::GetPolygonArea(3, p.data(), kUp);
	EXPECT_TRUE(Covers(vertex, vertexCount, triangle, triangleCount, area / 3.0F));
}

TEST(TriangulationTest, RandomSubtractionsCoverTheRest)
{
	std::mt19937 random(99);
	std::uniform_int_distribution<int> sides(3, 8);
	std::uniform_real_distribution<float> unit(0.0F, 1.0F);

	auto regular = [&](int n, float cx, float cy, float radius)
	{
		std::vector<Point3D> polygon;
		float phase = unit(random) * 6.2831853F;
		for (int i = 0; i < n; i++)
		{
			float angle = phase + 6.2831853F * float(i) / float(n);
			polygon.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle), 0.0F);
		}

		return (polygon);
	};

	int overlapCount = 0;
	for (int trial = 0; trial < 3000; trial++)
	{
		std::vector<Point3D> p = regular(sides(random), 0.0F, 0.0F, 1.0F);
		std::vector<Point3D> q = regular(sides(random), unit(random) * 3.0F - 1.5F, unit(random) * 3.0F - 1.5F, 0.2F + unit(random) * 1.3F);
		int32 countP = int32(p.size());
		int32 countQ = int32(q.size());

		// The overlap, from the plain intersection of the two as counter-clockwise polygons.
		std::vector<Point3D> overlap(countP + countQ);
		int32 overlapVertexCount;
		ASSERT_TRUE(Math::IntersectConvexPolygons(p.data(), countP, q.data(), countQ, kUp, &overlapVertexCount, overlap.data()));
		float overlapArea = Math::GetPolygonArea(overlapVertexCount, overlap.data(), kUp);

		std::vector<Point3D> hole = Reversed(q);
		std::vector<Point3D> vertex(countP + 2 * countQ);
		std::vector<Triangle> triangle(countP + 2 * countQ);
		int32 vertexCount, triangleCount;
		if (!Math::SubtractConvexPolygon(p.data(), hole.data(), countP, countQ, kUp, &vertexCount, &triangleCount, vertex.data(), triangle.data()))
		{
			ASSERT_LT(overlapArea, 1.0e-3F) << "trial " << trial;
			continue;
		}

		// Vertices left within the clipping tolerance of an edge can shift the area by that much along it.
		overlapCount++;
		float rest = Math::GetPolygonArea(countP, p.data(), kUp) - overlapArea;
		ASSERT_TRUE(Covers(vertex.data(), vertexCount, triangle.data(), triangleCount, rest, 0.005F)) << "trial " << trial;
	}

	EXPECT_GT(overlapCount, 1000);
}
