/*
 * Builds a drawable mesh from a region's six planes and checks its render settings, its counts,
 * and then each vertex and triangle against the planes.
 */
#include "world/Region.h"
#include "world/RegionRenderable.h"

#include <gtest/gtest.h>

using namespace Kz;

TEST(RegionRenderableTest, EachPlaneIsDrawnAsItsFaceOfTheRegionFacingOut)
{
	// The box [0, 2] x [0, 2] x [0, 2]; squares of half-width 5 about its centre are cut to its faces.
	Region region;
	const Vector4D planes[6] =
	{
		Vector4D(1.0F, 0.0F, 0.0F, 0.0F), Vector4D(-1.0F, 0.0F, 0.0F, 2.0F), Vector4D(0.0F, 1.0F, 0.0F, 0.0F),
		Vector4D(0.0F, -1.0F, 0.0F, 2.0F), Vector4D(0.0F, 0.0F, 1.0F, 0.0F), Vector4D(0.0F, 0.0F, -1.0F, 2.0F)
	};

	for (const Vector4D& plane : planes)
	{
		region.AddPlane(plane);
	}

	RegionRenderable renderable(&region, Point3D(1.0F, 1.0F, 1.0F), 5.0F);
	EXPECT_EQ(renderable.GetRenderType(), kRenderIndexedTriangles);
	EXPECT_EQ(renderable.GetRenderState(), 0x11U);
	ASSERT_TRUE(renderable.GetWireframeColor());
	EXPECT_EQ(*renderable.GetWireframeColor(), ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F));
	// Each of the six planes gives one square of four vertices and two triangles, so 6 x 4 = 24
	// vertices and 6 x 2 = 12 triangles.
	ASSERT_EQ(renderable.GetTriangleCount(), 12);
	EXPECT_EQ(renderable.GetVertexCount(), 24);
	EXPECT_EQ(renderable.GetFirstRenderSegment()->GetPrimitiveCount(), 12);

	const Point3D *vertex = renderable.GetVertexArray();
	for (int32 a = 0; a < renderable.GetVertexCount(); a++)
	{
		EXPECT_TRUE(region.SphereVisible(vertex[a], 0.001F)) << a;
	}

	// Each triangle lies in its plane and faces away from the region.
	const Triangle *triangle = renderable.GetTriangleArray();
	for (int32 t = 0; t < 12; t++)
	{
		const Point3D& p0 = vertex[triangle[t].index[0]];
		Vector3D normal = Cross(vertex[triangle[t].index[1]] - p0, vertex[triangle[t].index[2]] - p0);
		// Triangles come in pairs in plane order: t = 6 and 7 both belong to planes[3]. Plane
		// normals point into the region, so an outward face has a negative dot product.
		const Vector4D& plane = planes[t / 2];
		EXPECT_NEAR(Dot(plane, p0), 0.0F, 1.0e-5F) << t;
		EXPECT_LT(Dot(plane, normal), 0.0F) << t;
	}
}
