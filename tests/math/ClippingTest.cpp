#include "core/Clipping.h"
#include "math/MathExpect.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace Kz;
using KzTest::Near;

namespace
{
	const Vector3D kUp(0.0F, 0.0F, 1.0F);

	const Point3D kUnitSquare[4] = {{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F}};

	// Builds a polyhedron from the vertex loops of its faces, each turned to run counter-clockwise seen from
	// outside; an edge is made by the first face that walks it.
	Polyhedron BuildPolyhedron(const std::vector<Point3D>& points, const std::vector<std::vector<int>>& loops)
	{
		Polyhedron polyhedron = {};
		Point3D center(0.0F, 0.0F, 0.0F);
		for (const Point3D& p : points)
		{
			polyhedron.vertex[polyhedron.vertexCount++] = p;
			center += p / float(points.size());
		}

		for (std::vector<int> loop : loops)
		{
			Vector3D normal = Normalize(Cross(points[loop[1]] - points[loop[0]], points[loop[2]] - points[loop[1]]));
			if (Dot(normal, points[loop[0]] - center) < 0.0F)
			{
				std::reverse(loop.begin(), loop.end());
				normal = -normal;
			}

			int f = polyhedron.faceCount++;
			Face& face = polyhedron.face[f];
			face.plane.Set(normal, points[loop[0]]);
			face.edgeCount = 0;

			for (size_t i = 0; i < loop.size(); i++)
			{
				int a = loop[i];
				int b = loop[(i + 1) % loop.size()];
				int e = 0;
				while ((e < polyhedron.edgeCount) && !((polyhedron.edge[e].vertexIndex[0] == b) && (polyhedron.edge[e].vertexIndex[1] == a)))
				{
					e++;
				}

				if (e == polyhedron.edgeCount)
				{
					polyhedron.edge[polyhedron.edgeCount++] = {{uint16(a), uint16(b)}, {uint16(f), kPolyhedronNoFace}};
				}
				else
				{
					polyhedron.edge[e].faceIndex[1] = uint16(f);
				}

				face.edgeIndex[face.edgeCount++] = uint16(e);
			}
		}

		return (polyhedron);
	}

	// The cube from -1 to 1 on every axis; vertex i has the coordinates of the bits of i.
	Polyhedron BuildCube(void)
	{
		std::vector<Point3D> points;
		for (int i = 0; i < 8; i++)
		{
			points.emplace_back((i & 1) ? 1.0F : -1.0F, (i & 2) ? 1.0F : -1.0F, (i & 4) ? 1.0F : -1.0F);
		}

		return (BuildPolyhedron(points, {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}}));
	}

	// A closed convex polyhedron: indices in range, each edge in both its faces, each face a loop that walks its
	// edges in the direction its side gives, every vertex used and inside every face plane.
	::testing::AssertionResult WellFormed(const Polyhedron& polyhedron, float tolerance)
	{
		std::vector<int> vertexUse(polyhedron.vertexCount, 0);
		for (int e = 0; e < polyhedron.edgeCount; e++)
		{
			const Edge& edge = polyhedron.edge[e];
			for (int k = 0; k < 2; k++)
			{
				if ((edge.vertexIndex[k] >= polyhedron.vertexCount) || (edge.faceIndex[k] >= polyhedron.faceCount))
				{
					return (::testing::AssertionFailure() << "edge " << e << " has an index out of range");
				}

				vertexUse[edge.vertexIndex[k]]++;
				const Face& face = polyhedron.face[edge.faceIndex[k]];
				int listed = 0;
				for (int i = 0; i < face.edgeCount; i++)
				{
					listed += (face.edgeIndex[i] == e);
				}

				if (listed != 1)
				{
					return (::testing::AssertionFailure() << "edge " << e << " is listed " << listed << " times by its face " << k);
				}
			}
		}

		for (int v = 0; v < polyhedron.vertexCount; v++)
		{
			// Two is enough: a vertex left within the tolerance of a cut can sit between two edges of one boundary.
			if (vertexUse[v] < 2)
			{
				return (::testing::AssertionFailure() << "vertex " << v << " is on " << vertexUse[v] << " edges");
			}
		}

		for (int f = 0; f < polyhedron.faceCount; f++)
		{
			const Face& face = polyhedron.face[f];
			if (face.edgeCount < 3)
			{
				return (::testing::AssertionFailure() << "face " << f << " has " << face.edgeCount << " edges");
			}

			for (int i = 0; i < face.edgeCount; i++)
			{
				const Edge& edge = polyhedron.edge[face.edgeIndex[i]];
				const Edge& next = polyhedron.edge[face.edgeIndex[(i + 1) % face.edgeCount]];
				int end = (edge.faceIndex[0] == f) ? edge.vertexIndex[1] : edge.vertexIndex[0];
				int start = (next.faceIndex[0] == f) ? next.vertexIndex[0] : next.vertexIndex[1];
				if (end != start)
				{
					return (::testing::AssertionFailure() << "face " << f << " breaks its loop after edge " << i);
				}

				float d = Dot(face.plane, polyhedron.vertex[edge.vertexIndex[0]]);
				if (std::fabs(d) > tolerance)
				{
					return (::testing::AssertionFailure() << "face " << f << " is " << d << " off a vertex of its edge " << i);
				}
			}

			for (int v = 0; v < polyhedron.vertexCount; v++)
			{
				if (Dot(face.plane, polyhedron.vertex[v]) > tolerance)
				{
					return (::testing::AssertionFailure() << "vertex " << v << " lies outside face " << f);
				}
			}
		}

		return (::testing::AssertionSuccess());
	}
}

TEST(ClippingTest, SegmentKeepsThePositiveSide)
{
	const Vector4D plane(0.0F, 0.0F, 1.0F, 0.0F);

	struct SegmentCase { const char *name; Point3D p1; Point3D p2; bool kept; Point3D q1; Point3D q2; };
	const SegmentCase cases[] =
	{
		{"first behind", {0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 1.0F}, true, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
		{"second behind", {2.0F, 0.0F, 3.0F}, {0.0F, 2.0F, -1.0F}, true, {2.0F, 0.0F, 3.0F}, {0.5F, 1.5F, 0.0F}},
		{"both behind", {0.0F, 0.0F, -1.0F}, {1.0F, 0.0F, -2.0F}, false, {0.0F, 0.0F, -1.0F}, {1.0F, 0.0F, -2.0F}},
		{"one on the plane", {0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 2.0F}, true, {0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 2.0F}},
		{"both in front", {0.0F, 0.0F, 1.0F}, {1.0F, 0.0F, 2.0F}, true, {0.0F, 0.0F, 1.0F}, {1.0F, 0.0F, 2.0F}},
	};

	for (const SegmentCase& c : cases)
	{
		Point3D p1 = c.p1, p2 = c.p2;
		EXPECT_EQ(Math::ClipSegmentAgainstPlane(&p1, &p2, plane), c.kept) << c.name;
		EXPECT_TRUE(Near(p1, c.q1)) << c.name;
		EXPECT_TRUE(Near(p2, c.q2)) << c.name;
	}
}

TEST(ClippingTest, PolygonAreaConvexityAndPointLocation)
{
	const Point3D clockwise[4] = {kUnitSquare[0], kUnitSquare[3], kUnitSquare[2], kUnitSquare[1]};
	EXPECT_FLOAT_EQ(Math::GetPolygonArea(4, kUnitSquare, kUp), 1.0F);
	EXPECT_FLOAT_EQ(Math::GetPolygonArea(4, clockwise, kUp), -1.0F);
	EXPECT_FLOAT_EQ(Math::GetPolygonArea(2, kUnitSquare, kUp), 0.0F);

	// A fifth vertex in the middle of a side makes a straight corner.
	const Point3D straight[5] = {kUnitSquare[0], {0.5F, 0.0F, 0.0F}, kUnitSquare[1], kUnitSquare[2], kUnitSquare[3]};
	const Point3D notched[5] = {kUnitSquare[0], kUnitSquare[1], kUnitSquare[2], {0.5F, 0.5F, 0.0F}, kUnitSquare[3]};
	EXPECT_TRUE(Math::ConvexPolygon(4, kUnitSquare, kUp));
	EXPECT_FALSE(Math::ConvexPolygon(5, straight, kUp));
	EXPECT_FALSE(Math::ConvexPolygon(5, notched, kUp));
	EXPECT_FALSE(Math::ConvexPolygon(4, clockwise, kUp));
	EXPECT_TRUE(Math::ConvexPolygon(0, kUnitSquare, kUp));

	struct PointCase { Point3D p; int32 expect; };
	const PointCase cases[] =
	{
		{{0.5F, 0.5F, 0.0F}, 1}, {{0.5F, 0.5F, 3.0F}, 1}, {{1.0F, 0.5F, 0.0F}, 0}, {{0.0005F, 0.5F, 0.0F}, 0},
		{{0.0F, 0.0F, 0.0F}, 0}, {{1.5F, 0.5F, 0.0F}, -1}, {{0.5F, -0.002F, 0.0F}, -1},
	};

	for (const PointCase& c : cases)
	{
		EXPECT_EQ(Math::PointInConvexPolygon(c.p, 4, kUnitSquare, kUp), c.expect) << c.p.x << ", " << c.p.y;
	}

	EXPECT_EQ(Math::PointInConvexPolygon(Point3D(5.0F, 5.0F, 0.0F), 0, kUnitSquare, kUp), 1);
}

TEST(ClippingTest, PolygonClipReplacesTheBackVertex)
{
	const Point3D triangle[3] = {{0.0F, 0.0F, 0.0F}, {4.0F, 0.0F, 0.0F}, {0.0F, 4.0F, 0.0F}};

	// x <= 2: the second vertex is behind, and the crossings take its place.
	Point3D result[4];
	int8 location[3];
	ASSERT_EQ(Math::ClipPolygonAgainstPlane(3, triangle, Vector4D(-1.0F, 0.0F, 0.0F, 2.0F), location, result), 4);
	EXPECT_EQ(location[0], kLocationFront);
	EXPECT_EQ(location[1], kLocationBack);
	EXPECT_EQ(location[2], kLocationFront);
	EXPECT_TRUE(Near(result[0], triangle[0]));
	EXPECT_TRUE(Near(result[1], Point3D(2.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(Near(result[2], Point3D(2.0F, 2.0F, 0.0F)));
	EXPECT_TRUE(Near(result[3], triangle[2]));

	// Within 0.001 of the plane every vertex is on it, so the triangle stays whole.
	const Point3D flat[3] = {{0.0F, 0.0F, 0.0005F}, {1.0F, 0.0F, -0.0009F}, {0.0F, 1.0F, 0.0F}};
	ASSERT_EQ(Math::ClipPolygonAgainstPlane(3, flat, Vector4D(0.0F, 0.0F, 1.0F, 0.0F), location, result), 3);
	EXPECT_EQ(location[1], kLocationPlane);
	EXPECT_EQ(result[1], flat[1]);

	// An on-plane vertex stays without a crossing; the edge from it to the back is dropped.
	ASSERT_EQ(Math::ClipPolygonAgainstPlane(3, triangle, Vector4D(-1.0F, 1.0F, 0.0F, 0.0F), location, result), 3);
	EXPECT_EQ(result[0], triangle[0]);
	EXPECT_TRUE(Near(result[1], Point3D(2.0F, 2.0F, 0.0F)));
	EXPECT_EQ(result[2], triangle[2]);

	// Nothing in front, only on the plane and behind: nothing written.
	result[0] = Point3D(9.0F, 9.0F, 9.0F);
	EXPECT_EQ(Math::ClipPolygonAgainstPlane(3, triangle, Vector4D(1.0F, 1.0F, 0.0F, -4.0F), location, result), 0);
	EXPECT_EQ(Math::ClipPolygonAgainstPlane(3, triangle, Vector4D(0.0F, 0.0F, 1.0F, -1.0F), location, result), 0);
	EXPECT_EQ(result[0], Point3D(9.0F, 9.0F, 9.0F));
}

TEST(ClippingTest, CubeCutThroughItsCentre)
{
	Polyhedron cube = BuildCube();
	ASSERT_TRUE(WellFormed(cube, 1.0e-5F));

	Polyhedron half;
	const Vector4D plane(0.0F, 0.0F, 1.0F, 0.0F);
	ASSERT_TRUE(Math::ClipPolyhedronAgainstPlane(&cube, plane, &half));
	EXPECT_EQ(half.vertexCount, 8);
	EXPECT_EQ(half.edgeCount, 12);
	EXPECT_EQ(half.faceCount, 6);
	EXPECT_TRUE(WellFormed(half, 1.0e-5F));
	EXPECT_EQ(half.face[5].plane, -plane);
	EXPECT_EQ(half.face[5].edgeCount, 4);
	for (int v = 0; v < half.vertexCount; v++)
	{
		EXPECT_GE(half.vertex[v].z, 0.0F);
	}

	// Wholly in front: a copy. Wholly behind, or only touching: nothing.
	Polyhedron copy;
	ASSERT_TRUE(Math::ClipPolyhedronAgainstPlane(&cube, Vector4D(0.0F, 0.0F, 1.0F, 2.0F), &copy));
	EXPECT_EQ(std::memcmp(&copy, &cube, sizeof(Polyhedron)), 0);
	EXPECT_FALSE(Math::ClipPolyhedronAgainstPlane(&cube, Vector4D(0.0F, 0.0F, 1.0F, -2.0F), &copy));
	EXPECT_FALSE(Math::ClipPolyhedronAgainstPlane(&cube, Vector4D(0.0F, 1.0F, 1.0F, -2.0F), &copy));
}

TEST(ClippingTest, CutsThroughVerticesAndEdges)
{
	Polyhedron cube = BuildCube();
	Polyhedron result;

	struct CutCase { const char *name; Vector4D plane; int vertices; int edges; int faces; };
	const CutCase cases[] =
	{
		// Through two opposite edges: a triangular prism, with the in-plane edges on the cap.
		{"diagonal through edges", {1.0F, 0.0F, -1.0F, 0.0F}, 6, 9, 5},
		// Through three corners: the corner tetrahedron, made of vertices on the plane.
		{"corner", {-1.0F, -1.0F, -1.0F, -1.0F}, 4, 6, 4},
		// Through one corner only: the on-plane vertex ends the cuts of its faces.
		{"through one corner", {1.0F, 2.0F, 4.0F, 1.0F}, 8, 12, 6},
		// A face lying in the plane: the cube comes back with that face rebuilt as the cap.
		{"face in the plane", {0.0F, 0.0F, 1.0F, 1.0F}, 8, 12, 6},
		// An edge in the plane and the rest in front: fewer than three cap edges, no cap.
		{"touching edge", {1.0F, 0.0F, 1.0F, 2.0F}, 8, 12, 6},
	};

	for (const CutCase& c : cases)
	{
		ASSERT_TRUE(Math::ClipPolyhedronAgainstPlane(&cube, c.plane, &result)) << c.name;
		EXPECT_EQ(result.vertexCount, c.vertices) << c.name;
		EXPECT_EQ(result.edgeCount, c.edges) << c.name;
		EXPECT_EQ(result.faceCount, c.faces) << c.name;
		EXPECT_TRUE(WellFormed(result, 1.0e-5F)) << c.name;
	}
}

TEST(ClippingTest, RandomConvexPolyhedraKeepTheirShape)
{
	std::mt19937 random(1234);
	std::normal_distribution<float> gauss;
	std::uniform_real_distribution<float> offset(-0.8F, 0.8F);

	int clipCount = 0;
	int emptyCount = 0;
	for (int trial = 0; trial < 2000; trial++)
	{
		Polyhedron polyhedron[2] = {BuildCube(), {}};
		int current = 0;

		// Six cuts keep within the capacities: at most 12 faces, so at most 20 vertices and 30 edges.
		for (int cut = 0; cut < 6; cut++)
		{
			Vector3D normal(gauss(random), gauss(random), gauss(random));
			Vector4D plane(Normalize(normal), offset(random));

			const Polyhedron& source = polyhedron[current];
			Polyhedron& result = polyhedron[current ^ 1];
			if (!Math::ClipPolyhedronAgainstPlane(&source, plane, &result))
			{
				// Nothing may have been in front.
				for (int v = 0; v < source.vertexCount; v++)
				{
					ASSERT_LE(Dot(plane, source.vertex[v]), 0.001F) << "trial " << trial << " cut " << cut;
				}

				emptyCount++;
				break;
			}

			clipCount++;
			ASSERT_EQ(result.vertexCount - result.edgeCount + result.faceCount, 2) << "trial " << trial << " cut " << cut;
			ASSERT_TRUE(WellFormed(result, 0.005F)) << "trial " << trial << " cut " << cut;
			for (int v = 0; v < result.vertexCount; v++)
			{
				ASSERT_GT(Dot(plane, result.vertex[v]), -0.0011F) << "trial " << trial << " cut " << cut;
			}

			// Every vertex in front is kept as it was.
			for (int v = 0; v < source.vertexCount; v++)
			{
				if (Dot(plane, source.vertex[v]) > 0.001F)
				{
					const Point3D *end = result.vertex + result.vertexCount;
					ASSERT_NE(std::find(static_cast<const Point3D *>(result.vertex), end, source.vertex[v]), end) << "trial " << trial << " cut " << cut;
				}
			}

			current ^= 1;
		}
	}

	// Both outcomes must have been exercised for the test to mean anything.
	EXPECT_GT(clipCount, 5000);
	EXPECT_GT(emptyCount, 100);
}

TEST(ClippingTest, PolyhedronCapacitiesAndIndicesAreChecked)
{
	// A box cut by six planes across its corners has twelve faces: a seventh cut needs a thirteenth.
	Polyhedron polyhedron[2] = {BuildCube(), {}};
	int current = 0;
	for (int i = 0; i < 6; i++)
	{
		float sx = (i & 1) ? 1.0F : -1.0F;
		float sy = (i & 2) ? 1.0F : -1.0F;
		float sz = (i < 4) ? 1.0F : -1.0F;
		Vector4D plane(Normalize(Vector3D(-sx, -sy, -sz)), 1.5F);
		ASSERT_TRUE(Math::ClipPolyhedronAgainstPlane(&polyhedron[current], plane, &polyhedron[current ^ 1]));
		current ^= 1;
	}

	ASSERT_EQ(polyhedron[current].faceCount, 12);
	Polyhedron full;
	full.vertexCount = -1;
	EXPECT_FALSE(Math::ClipPolyhedronAgainstPlane(&polyhedron[current], Vector4D(Normalize(Vector3D(1.0F, -1.0F, 1.0F)), 1.5F), &full));
	EXPECT_EQ(full.vertexCount, 0);
	EXPECT_EQ(full.faceCount, 0);

	// Malformed input is refused rather than read out of bounds.
	Polyhedron bad = BuildCube();
	bad.edge[3].vertexIndex[1] = 40;
	EXPECT_FALSE(Math::ClipPolyhedronAgainstPlane(&bad, Vector4D(0.0F, 0.0F, 1.0F, 0.0F), &full));
	bad = BuildCube();
	bad.face[2].edgeCount = 13;
	EXPECT_FALSE(Math::ClipPolyhedronAgainstPlane(&bad, Vector4D(0.0F, 0.0F, 1.0F, 0.0F), &full));
	bad = BuildCube();
	bad.vertexCount = 25;
	EXPECT_FALSE(Math::ClipPolyhedronAgainstPlane(&bad, Vector4D(0.0F, 0.0F, 1.0F, 0.0F), &full));
}

TEST(ClippingTest, IntersectionOfConvexPolygons)
{
	const Point3D shifted[4] = {{0.5F, 0.0F, 0.0F}, {1.5F, 0.0F, 0.0F}, {1.5F, 1.0F, 0.0F}, {0.5F, 1.0F, 0.0F}};
	const Point3D far[4] = {{3.0F, 0.0F, 0.0F}, {4.0F, 0.0F, 0.0F}, {4.0F, 1.0F, 0.0F}, {3.0F, 1.0F, 0.0F}};
	const Point3D triangle[3] = {{0.5F, -1.0F, 0.0F}, {2.75F, -1.0F, 0.0F}, {0.5F, 1.25F, 0.0F}};

	Point3D result[8];
	int32 count = -1;
	ASSERT_TRUE(Math::IntersectConvexPolygons(kUnitSquare, 4, shifted, 4, kUp, &count, result));
	ASSERT_EQ(count, 4);
	EXPECT_FLOAT_EQ(Math::GetPolygonArea(count, result, kUp), 0.5F);
	for (int i = 0; i < count; i++)
	{
		EXPECT_GE(result[i].x, 0.5F - 1.0e-6F);
		EXPECT_LE(result[i].x, 1.0F + 1.0e-6F);
	}

	// An odd number of clipping edges ends in the result array as well.
	ASSERT_TRUE(Math::IntersectConvexPolygons(kUnitSquare, 4, triangle, 3, kUp, &count, result));
	EXPECT_EQ(count, 5);
	EXPECT_NEAR(Math::GetPolygonArea(count, result, kUp), 0.5F - 0.03125F, 1.0e-5F);

	ASSERT_TRUE(Math::IntersectConvexPolygons(kUnitSquare, 4, far, 4, kUp, &count, result));
	EXPECT_EQ(count, 0);
}

TEST(ClippingTest, IntersectionRefusesToOutgrowItsRoom)
{
	// A comb is not convex: cut by a strip across its teeth it grows past count1 + count2 vertices.
	std::vector<Point3D> comb = {{0.0F, 0.0F, 0.0F}, {10.0F, 0.0F, 0.0F}};
	for (int i = 10; i >= 0; i--)
	{
		comb.emplace_back(float(i), (i & 1) ? 0.5F : 2.0F, 0.0F);
	}

	const Point3D strip[4] = {{-1.0F, 1.0F, 0.0F}, {11.0F, 1.0F, 0.0F}, {11.0F, 1.5F, 0.0F}, {-1.0F, 1.5F, 0.0F}};
	int32 room = int32(comb.size()) + 4;

	std::vector<Point3D> result(room + 4, Point3D(9.0F, 9.0F, 9.0F));
	int32 count = -1;
	EXPECT_FALSE(Math::IntersectConvexPolygons(comb.data(), int32(comb.size()), strip, 4, kUp, &count, result.data()));
	EXPECT_EQ(count, 0);
	for (int32 i = room; i < room + 4; i++)
	{
		EXPECT_EQ(result[i], Point3D(9.0F, 9.0F, 9.0F));
	}
}
