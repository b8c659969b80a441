#include "geometry/TopoMesh.h"
#include "geometry/GeometryLevel.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

using namespace Kz;

namespace
{
	// A level of positions, normals along +z and triangles.
	void BuildLevel(GeometryLevel *level, const std::vector<Point3D>& point, const std::vector<uint16>& index)
	{
		uint32 count = (uint32) point.size();
		const ArrayDescriptor descriptor[3] =
		{
			{kArrayPosition, count, 12, 3}, {kArrayNormal, count, 12, 3}, {kArrayTriangle, (uint32) index.size() / 3, 6, 3}
		};

		ASSERT_TRUE(level->AllocateStorage((int32) count, 3, descriptor));
		for (uint32 v = 0; v < count; v++)
		{
			level->GetArray<Point3D>(kArrayPosition)[v] = point[v];
			level->GetArray<Vector3D>(kArrayNormal)[v].Set(0.0F, 0.0F, 1.0F);
		}

		for (size_t i = 0; i < index.size(); i++)
		{
			level->GetArray<uint16>(kArrayTriangle)[i] = index[i];
		}
	}

	uint32 TriangleCount(const GeometryLevel& level)
	{
		return (level.GetArrayDescriptor(kArrayTriangle)->elementCount);
	}

	// The total of the triangles' areas along +z; negative for triangles that face down.
	float FacingArea(const GeometryLevel& level)
	{
		const Point3D *p = level.GetArray<Point3D>(kArrayPosition);
		const uint16 *t = level.GetArray<uint16>(kArrayTriangle);
		float area = 0.0F;
		for (uint32 a = 0; a < TriangleCount(level); a++)
		{
			area += Cross(p[t[a * 3 + 1]] - p[t[a * 3]], p[t[a * 3 + 2]] - p[t[a * 3]]).z * 0.5F;
		}

		return (area);
	}

	std::set<std::tuple<float, float, float>> Positions(const GeometryLevel& level)
	{
		std::set<std::tuple<float, float, float>> positions;
		for (int32 v = 0; v < level.GetVertexCount(); v++)
		{
			const Point3D& p = level.GetArray<Point3D>(kArrayPosition)[v];
			positions.insert({p.x, p.y, p.z});
		}

		return (positions);
	}

	// A 4 by 4 square fanned from the middle of its top edge over its bottom edge's five vertices; the bottom's
	// inner vertices and the top's middle lie on straight open boundaries.
	void BuildFan(GeometryLevel *level, float bend)
	{
		std::vector<Point3D> point =
		{
			{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {3.0F, bend, 0.0F}, {4.0F, bend * 2.0F, 0.0F},
			{4.0F, 4.0F, 0.0F}, {2.0F, 4.0F, 0.0F}, {0.0F, 4.0F, 0.0F}
		};

		std::vector<uint16> index = {0, 1, 6, 1, 2, 6, 2, 3, 6, 3, 4, 6, 4, 5, 6, 7, 0, 6};
		BuildLevel(level, point, index);
	}
}

TEST(TopoMeshTest, BuildLinksEdgesToTheirTwoFaces)
{
	// A tetrahedron is closed; a lone triangle has three open edges.
	GeometryLevel closed;
	BuildLevel(&closed, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2});
	TopoMesh mesh(&closed);
	ASSERT_TRUE(mesh.Valid());
	int edges = 0;
	for (const TopoEdge *edge = mesh.GetFirstEdge(); edge; edge = edge->Next())
	{
		edges++;
		EXPECT_FALSE(edge->Open());
		EXPECT_NE(edge->GetFace(0), edge->GetFace(1));
	}

	EXPECT_EQ(edges, 6);

	GeometryLevel single;
	BuildLevel(&single, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
	TopoMesh lone(&single);
	for (TopoVertex *vertex = lone.GetFirstVertex(); vertex; vertex = vertex->Next())
	{
		EXPECT_EQ(vertex->GetEdgeCount(), 2);
	}

	// A third triangle on an edge that two already share gets an edge of its own.
	GeometryLevel fin;
	BuildLevel(&fin, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 1, 2, 1, 0, 3, 0, 1, 4});
	TopoMesh fins(&fin);
	int finEdges = 0;
	for (const TopoEdge *edge = fins.GetFirstEdge(); edge; edge = edge->Next())
	{
		finEdges++;
	}

	EXPECT_EQ(finEdges, 8);

	GeometryLevel broken;
	BuildLevel(&broken, {{0, 0, 0}, {1, 0, 0}}, {0, 1, 0});
	broken.GetArray<uint16>(kArrayTriangle)[2] = 7;
	EXPECT_FALSE(TopoMesh(&broken).Valid());
}

TEST(TopoMeshTest, ClosedMeshesAreLeftAsTheyAre)
{
	GeometryLevel level;
	BuildLevel(&level, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2});
	GeometryLevel result;
	ASSERT_TRUE(result.SimplifyOpenEdges(&level));
	EXPECT_EQ(result.GetVertexCount(), 4);
	EXPECT_EQ(TriangleCount(result), 4U);
	for (int i = 0; i < 12; i++)
	{
		EXPECT_EQ(result.GetArray<uint16>(kArrayTriangle)[i], level.GetArray<uint16>(kArrayTriangle)[i]);
	}
}

// The straight bottom and top of the fan lose their inner vertices; the square's outline and facing stay.
TEST(TopoMeshTest, StraightOpenBoundariesLoseTheirInnerVertices)
{
	GeometryLevel level;
	BuildFan(&level, 0.0F);
	ASSERT_TRUE(level.SimplifyOpenEdges(&level));
	EXPECT_EQ(level.GetVertexCount(), 4);
	EXPECT_EQ(TriangleCount(level), 2U);
	EXPECT_FLOAT_EQ(FacingArea(level), 16.0F);
	std::set<std::tuple<float, float, float>> corners = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
	EXPECT_EQ(Positions(level), corners);
	ASSERT_NE(level.GetArray(kArrayNormal), nullptr);
	EXPECT_EQ(level.GetArray<Vector3D>(kArrayNormal)[2].z, 1.0F);
}

// Where the boundary bends by more than the tolerance the vertex stays; the straight runs beside it still go.
TEST(TopoMeshTest, BendingBoundariesKeepTheirCorner)
{
	GeometryLevel level;
	BuildFan(&level, 0.2F);
	ASSERT_TRUE(level.SimplifyOpenEdges(&level));
	std::set<std::tuple<float, float, float>> positions = Positions(level);
	EXPECT_EQ(positions.count({2.0F, 0.0F, 0.0F}), 1U);
	EXPECT_EQ(positions.count({1.0F, 0.0F, 0.0F}), 0U);
	EXPECT_EQ(positions.count({3.0F, 0.2F, 0.0F}), 0U);
	EXPECT_EQ(positions.count({2.0F, 4.0F, 0.0F}), 0U);
	EXPECT_NEAR(FacingArea(level), 16.0F - 0.4F, 1.0e-5F);
}
