#include "geometry/GeometryOctree.h"
#include "geometry/GeometryPolygon.h"

#include <gtest/gtest.h>

using namespace Kz;

namespace
{
	int CountNodes(const GeometryOctree *node)
	{
		int count = 1;
		for (int k = 0; k < 8; k++)
		{
			if (node->GetSubnode(k))
			{
				count += CountNodes(node->GetSubnode(k));
			}
		}

		return (count);
	}
}

TEST(GeometryOctreeTest, LookupsDescendAsFarAsTheirPointsAgree)
{
	GeometryOctree root(Point3D(0.0F, 0.0F, 0.0F), Vector3D(8.0F, 8.0F, 8.0F));

	// A point lookup goes the whole depth: at most 11 nodes below the root.
	GeometryOctree *leaf = root.FindNode(Point3D(1.0F, -2.0F, 3.0F));
	ASSERT_TRUE(leaf);
	EXPECT_EQ(CountNodes(&root), 12);
	EXPECT_FLOAT_EQ(leaf->GetSize().x, 8.0F / 2048.0F);
	EXPECT_EQ(root.GetOctant(Point3D(1.0F, -2.0F, 3.0F)), 5);

	// A sphere that reaches a dividing plane of the root stays at the root, as does one in octant 0; mirrored
	// into octant 7 it descends.
	EXPECT_EQ(root.FindNode(Point3D(0.5F, 4.0F, 4.0F), 1.0F), &root);
	EXPECT_EQ(root.FindNode(Point3D(-4.0F, -4.0F, -4.0F), 0.5F), &root);
	EXPECT_NE(root.FindNode(Point3D(4.0F, 4.0F, 4.0F), 0.5F), &root);

	// Two or three points descend while they share an octant.
	GeometryOctree *pair = root.FindNode(Point3D(5.0F, 5.0F, 5.0F), Point3D(7.0F, 7.0F, 7.0F));
	EXPECT_FLOAT_EQ(pair->GetSize().x, 2.0F);
	EXPECT_EQ(root.FindNode(Point3D(1.0F, 1.0F, 1.0F), Point3D(-1.0F, 1.0F, 1.0F), Point3D(1.0F, 2.0F, 1.0F)), &root);

	ASSERT_TRUE(leaf->AddIndex(7));
	ASSERT_TRUE(leaf->AddIndex(9));
	EXPECT_EQ(leaf->GetIndexCount(), 2);
	EXPECT_EQ(leaf->GetIndexArray()[1], 9U);

	root.Clear();
	EXPECT_EQ(CountNodes(&root), 1);
}

TEST(GeometryOctreeTest, PolygonModelStartsEmpty)
{
	GeometryVertex *vertex = new GeometryVertex;
	EXPECT_EQ(vertex->normal, Vector3D(0.0F, 0.0F, 1.0F));
	EXPECT_EQ(vertex->color, ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));

	GeometrySurface surface;
	EXPECT_EQ(surface.surfaceFlags, 0U);
	EXPECT_EQ(surface.texcoordCount, 1);

	// A surface owns its polygons and they their vertices.
	GeometryPolygon *polygon = new GeometryPolygon;
	polygon->vertexList.Append(vertex);
	surface.polygonList.Append(polygon);

	SectionSegment segment(1, Point3D(1.0F, 2.0F, 3.0F));
	EXPECT_EQ(segment.endpointMask, 2U);
	EXPECT_EQ(segment.endpoint[1], Point3D(1.0F, 2.0F, 3.0F));
}

TEST(GeometryOctreeTest, TriangulationRingFindsEarCandidates)
{
	const Vector3D up(0.0F, 0.0F, 1.0F);

	// A square, counter-clockwise: nothing reflex, so no candidate.
	TriangulationRing square(4);
	const Point3D corner[4] = {{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F}};
	for (int i = 0; i < 4; i++)
	{
		square.GetPointArray()[i] = corner[i];
	}

	for (int i = 0; i < 4; i++)
	{
		EXPECT_FALSE(square.CalculateReflex(i, up));
	}

	int32 next = -1;
	EXPECT_EQ(square.FindEarCandidate(&next), -1);
	EXPECT_EQ(square.GetActiveCount(), 4);

	// An arrow with a notch at vertex 2: that vertex is reflex and the next one is not.
	TriangulationRing arrow(5);
	const Point3D point[5] = {{0.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {2.0F, 2.0F, 0.0F}, {0.0F, 2.0F, 0.0F}};
	for (int i = 0; i < 5; i++)
	{
		arrow.GetPointArray()[i] = point[i];
	}

	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(arrow.CalculateReflex(i, up), i == 2) << i;
	}

	EXPECT_EQ(arrow.FindEarCandidate(&next), 2);
	EXPECT_EQ(next, 3);

	// Inactive vertices are passed over, wrapping around.
	arrow.SetActive(3, false);
	arrow.SetActive(4, false);
	EXPECT_EQ(arrow.GetNextActive(2), 0);
	EXPECT_EQ(arrow.GetPreviousActive(0), 2);
	EXPECT_EQ(arrow.GetActiveCount(), 3);
}
