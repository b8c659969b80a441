#include "support/MeshBuilder.h"
#include "world/Light.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Kz;

namespace
{
	// A node at the origin with a world transform and bounds, outside any world.
	void Place(Node *node, const Point3D& position)
	{
		node->SetNodePosition(position);
		node->Invalidate();
		node->Update();
	}

	// A pyramid of ten sloping triangles around the apex (0, 0, 1) over a unit circle: ten distinct planes.
	MeshGeometry *NewTenPlaneMesh(void)
	{
		MeshGeometryObject *object = new MeshGeometryObject;
		object->SetGeometryLevelCount(1);
		GeometryLevel *level = object->GetGeometryLevel(0);
		const ArrayDescriptor descriptor[2] = {{kArrayPosition, 11, 12, 3}, {kArrayTriangle, 10, 6, 3}};
		EXPECT_TRUE(level->AllocateStorage(11, 2, descriptor));
		Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		position[10].Set(0.0F, 0.0F, 1.0F);
		for (int32 k = 0; k < 10; k++)
		{
			float angle = (float) k * K::two_pi / 10.0F;
			position[k].Set(std::cos(angle), std::sin(angle), 0.0F);
			triangle[k * 3] = (uint16) k;
			triangle[k * 3 + 1] = (uint16) ((k + 1) % 10);
			triangle[k * 3 + 2] = 10;
		}

		EXPECT_TRUE(KzTest::AddShadowArrays(object));
		object->UpdateBounds();
		MeshGeometry *mesh = new MeshGeometry;
		mesh->SetObject(object);
		object->Release();
		return (mesh);
	}

	// A box mesh of about unit radius around the position: a cube of side 2 / sqrt(3).
	MeshGeometry *NewShadowBox(const Point3D& center, int32 levelCount = 1)
	{
		float side = 2.0F / std::sqrt(3.0F);
		MeshGeometry *mesh = new MeshGeometry;
		MeshGeometryObject *object = KzTest::NewBoxMeshObject(Vector3D(side, side, side), levelCount);
		EXPECT_TRUE(KzTest::AddShadowArrays(object));
		mesh->SetObject(object);
		object->Release();
		mesh->Preprocess();
		Place(mesh, center - Vector3D(side, side, side) * 0.5F);
		return (mesh);
	}

	bool InsideBox(const Point3D& p, const Point3D& low, const Point3D& high)
	{
		const float e = 1.0e-3F;
		return ((p.x > low.x - e) && (p.y > low.y - e) && (p.z > low.z - e) && (p.x < high.x + e) && (p.y < high.y + e) && (p.z < high.z + e));
	}
}

TEST(StencilShadowTest, PointRegionIsTheTangentConeFromTheNearSideToTheRange)
{
	// The light stands three radii from the centre of the box's sphere, whatever radius the bounds have.
	std::unique_ptr<MeshGeometry> mesh(NewShadowBox(Point3D(3.0F, 0.0F, 0.0F)));
	const BoundingSphere *sphere = mesh->GetBoundingSphere();
	ASSERT_NE(sphere, nullptr);
	float r = sphere->radius;
	Point3D light = sphere->center - Vector3D(3.0F * r, 0.0F, 0.0F);

	StencilShadow *shadow = mesh->GetStencilShadow();
	ASSERT_TRUE(shadow->HasStorage());
	shadow->CalculatePointShadowRegion(light, 10.0F * r, nullptr);

	// Without a shadow space the frustum stays whole: the near cap two radii from the light, the far cap at
	// the range.
	const Polyhedron *region = shadow->shadowRegion;
	ASSERT_EQ(region->vertexCount, 8);
	ASSERT_EQ(region->edgeCount, 12);
	ASSERT_EQ(region->faceCount, 6);
	for (int32 i = 0; i < 4; i++)
	{
		EXPECT_NEAR(region->vertex[i].x - light.x, 2.0F * r, 1.0e-4F) << i;
		EXPECT_NEAR(region->vertex[i + 4].x - light.x, 10.0F * r, 1.0e-3F) << i;
	}

	// The half-width of the near cap, measured between neighbouring corners.
	EXPECT_NEAR(Magnitude(region->vertex[0] - region->vertex[1]) * 0.5F, r * std::sqrt(0.5F), 1.0e-4F);

	// Every face plane faces out: the centre of the frustum is behind all of them.
	Point3D center(0.0F, 0.0F, 0.0F);
	for (int32 v = 0; v < 8; v++)
	{
		center += region->vertex[v] * 0.125F;
	}

	for (int32 f = 0; f < 6; f++)
	{
		EXPECT_LT(Dot(region->face[f].plane, center), 0.0F) << f;
	}

	// From inside the sphere the region is empty.
	shadow->CalculatePointShadowRegion(sphere->center + Vector3D(0.2F, 0.0F, 0.0F), 10.0F, nullptr);
	EXPECT_EQ(shadow->shadowRegion->edgeCount, 0);
}

TEST(StencilShadowTest, InfiniteRegionNeedsAShadowSpaceAndStaysInsideIt)
{
	std::unique_ptr<MeshGeometry> mesh(NewShadowBox(Point3D(5.0F, 5.0F, 3.0F)));
	StencilShadow *shadow = mesh->GetStencilShadow();
	shadow->CalculateInfiniteShadowRegion(Vector3D(0.0F, 0.0F, 1.0F), nullptr);
	EXPECT_EQ(shadow->shadowRegion->edgeCount, 0);

	std::unique_ptr<ShadowSpace> space(new ShadowSpace(Vector3D(10.0F, 10.0F, 10.0F)));
	Place(space.get(), Point3D(0.0F, 0.0F, 0.0F));
	shadow->CalculateInfiniteShadowRegion(Normalize(Vector3D(0.3F, 0.0F, 1.0F)), space.get());
	const Polyhedron *region = shadow->shadowRegion;
	ASSERT_GT(region->edgeCount, 0);
	for (int32 v = 0; v < region->vertexCount; v++)
	{
		EXPECT_TRUE(InsideBox(region->vertex[v], Point3D(0.0F, 0.0F, 0.0F), Point3D(10.0F, 10.0F, 10.0F))) << v;
	}

	// The region reaches from the lit side of the box down to the floor of the space.
	float lowest = 100.0F;
	float highest = -100.0F;
	for (int32 v = 0; v < region->vertexCount; v++)
	{
		lowest = std::fmin(lowest, region->vertex[v].z);
		highest = std::fmax(highest, region->vertex[v].z);
	}

	EXPECT_NEAR(lowest, 0.0F, 1.0e-3F);
	EXPECT_GT(highest, 3.5F);

	// A space the shadow never reaches leaves nothing.
	Place(space.get(), Point3D(50.0F, 0.0F, 0.0F));
	shadow->CalculateInfiniteShadowRegion(Vector3D(0.0F, 0.0F, 1.0F), space.get());
	EXPECT_EQ(shadow->shadowRegion->edgeCount, 0);
}

TEST(StencilShadowTest, FrontArrayHasOneByteForEachPlaneFacingTheLight)
{
	std::unique_ptr<MeshGeometry> mesh(NewTenPlaneMesh());
	mesh->Preprocess();
	Place(mesh.get(), Point3D(0.0F, 0.0F, 0.0F));
	ASSERT_NE(mesh->GetStencilShadow(), nullptr);
	ASSERT_NE(mesh->GetShadowFrontArray(), nullptr);
	ASSERT_EQ(mesh->GetShadowFrontCount(), 10);
	EXPECT_EQ(mesh->GetStencilShadow()->GetFrontCapacity(), 10);

	const Vector4D *plane = mesh->GetGeometryObject()->GetGeometryLevel(0)->GetArray<Vector4D>(kArrayPlane);
	const uint8 *front = mesh->GetShadowFrontArray();
	Vector3D direction(1.0F, 0.2F, 0.0F);
	mesh->CalculateInfiniteShadowFrontArray(direction);
	int32 facing = 0;
	for (int32 i = 0; i < 10; i++)
	{
		EXPECT_EQ(front[i], (Dot(plane[i].GetVector3D(), direction) > 0.0F) ? 1 : 0) << i;
		facing += front[i];
	}

	EXPECT_EQ(facing, 5);

	// A light straight above sees every sloping face, one below none.
	mesh->CalculatePointShadowFrontArray(Point3D(0.0F, 0.0F, 5.0F));
	for (int32 i = 0; i < 10; i++)
	{
		EXPECT_EQ(front[i], 1) << i;
	}

	mesh->CalculatePointShadowFrontArray(Point3D(0.0F, 0.0F, -5.0F));
	for (int32 i = 0; i < 10; i++)
	{
		EXPECT_EQ(front[i], 0) << i;
	}
}

TEST(StencilShadowTest, SilhouetteAndCapsFollowTheFacesTheLightSees)
{
	std::unique_ptr<MeshGeometry> mesh(NewShadowBox(Point3D(0.0F, 0.0F, 0.0F)));
	StencilShadow *shadow = mesh->GetStencilShadow();
	const GeometryLevel *level = mesh->GetGeometryObject()->GetGeometryLevel(0);
	const Point3D *position = level->GetArray<Point3D>(kArrayPosition);

	// From straight above only the top face is lit: its four edges are the silhouette.
	mesh->CalculateInfiniteShadowFrontArray(Vector3D(0.0F, 0.0F, 1.0F));
	const uint8 *front = mesh->GetShadowFrontArray();
	int32 frontCount = mesh->GetShadowFrontCount();
	ASSERT_EQ(frontCount, 6);
	EXPECT_EQ(shadow->BuildInfiniteSilhouette(level, position, front, frontCount), 4);
	for (int32 e = 0; e < 4; e++)
	{
		const Vector4D *vertex = shadow->quadVertexArray + e * StencilShadow::kInfiniteSilhouetteVertexCount;
		EXPECT_EQ(vertex[0].w, 1.0F);
		EXPECT_EQ(vertex[1].w, 1.0F);
		EXPECT_EQ(vertex[2], Vector4D(0.0F, 0.0F, 0.0F, 0.0F));

		// Walked against the lit top face: clockwise seen from above, so that each side faces outward.
		Vector3D edge = vertex[1].GetVector3D() - vertex[0].GetVector3D();
		Vector3D toCenter = Point3D(0.577F, 0.577F, 1.155F) - vertex[0].GetPoint3D();
		EXPECT_LT(Cross(edge, toCenter).z, 0.0F) << e;
	}

	// A point light off a corner sees three faces: six silhouette edges, and both caps.
	const Point3D light(5.0F, 5.0F, 5.0F);
	mesh->CalculatePointShadowFrontArray(light);
	EXPECT_EQ(shadow->BuildPointSilhouette(level, position, front, frontCount), 6);
	EXPECT_EQ(shadow->quadVertexArray[2].w, 0.0F);
	EXPECT_EQ(shadow->quadVertexArray[3].w, 0.0F);
	shadow->BuildCaps(level, position, front, frontCount, true);
	EXPECT_EQ(shadow->frontCapCount, 6);
	EXPECT_EQ(shadow->backCapCount, 6);
	EXPECT_EQ(shadow->backCapIndexArray, shadow->frontCapIndexArray + 6 * 3);
	EXPECT_EQ(shadow->vertexCount, 24);

	// Counting by depth fail needs one closed volume: the box's centre lies inside it, so every side (its far
	// corners toward the extruded points) and every front cap triangle must face away from the centre.
	const Point3D center(0.577F, 0.577F, 0.577F);
	for (int32 e = 0; e < 6; e++)
	{
		const Vector4D *vertex = shadow->quadVertexArray + e * StencilShadow::kPointSilhouetteVertexCount;
		Point3D p = vertex[0].GetPoint3D();
		Point3D q = vertex[1].GetPoint3D();
		Vector3D normal = Cross(q - p, p - light);
		EXPECT_LT(Dot(normal, center - p), 0.0F) << "side " << e;
	}

	for (int32 t = 0; t < shadow->frontCapCount; t++)
	{
		const uint16 *index = shadow->frontCapIndexArray + t * 3;
		const Point3D& a = position[index[0]];
		Vector3D normal = Cross(position[index[1]] - a, position[index[2]] - a);
		EXPECT_LT(Dot(normal, center - a), 0.0F) << "cap " << t;
	}

	// A damaged front count never reads past the array.
	EXPECT_EQ(shadow->BuildPointSilhouette(level, position, front, 0), 0);
}

// Sides that stop where they can no longer shadow anything: the edges and their order stay those of the
// silhouette that reaches infinity, and each far end lies on the end plane (or outside the end sphere) along the
// light's rays.
TEST(StencilShadowTest, ClippedSilhouettesEndOnTheShadowSpaceOrBeyondTheRange)
{
	std::unique_ptr<MeshGeometry> mesh(NewShadowBox(Point3D(0.0F, 0.0F, 0.0F)));
	StencilShadow *shadow = mesh->GetStencilShadow();
	const GeometryLevel *level = mesh->GetGeometryObject()->GetGeometryLevel(0);
	const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	const uint8 *front = mesh->GetShadowFrontArray();
	int32 frontCount = mesh->GetShadowFrontCount();
	constexpr int32 kStride = StencilShadow::kPointSilhouetteVertexCount;

	// The rays leave a space through the face turned most toward the light: its floor for a high light, its
	// west wall for one low in the east.
	std::unique_ptr<ShadowSpace> space(new ShadowSpace(Vector3D(10.0F, 10.0F, 10.0F)));
	Place(space.get(), Point3D(-5.0F, -5.0F, -4.0F));
	Vector4D plane;
	EXPECT_FALSE(StencilShadow::GetInfiniteEndPlane(nullptr, Vector3D(0.0F, 0.0F, 1.0F), &plane));
	ASSERT_TRUE(StencilShadow::GetInfiniteEndPlane(space.get(), Normalize(Vector3D(0.3F, 0.0F, 1.0F)), &plane));
	EXPECT_NEAR(Dot(plane, Point3D(0.0F, 0.0F, -4.0F)), 0.0F, 1.0e-4F);
	EXPECT_GT(plane.z, 0.99F);
	Vector4D wall;
	ASSERT_TRUE(StencilShadow::GetInfiniteEndPlane(space.get(), Normalize(Vector3D(1.0F, 0.0F, 0.2F)), &wall));
	EXPECT_GT(wall.x, 0.99F);
	EXPECT_NEAR(Dot(wall, Point3D(-5.0F, 0.0F, 0.0F)), 0.0F, 1.0e-4F);

	Vector3D direction = Normalize(Vector3D(0.3F, 0.0F, 1.0F));
	mesh->CalculateInfiniteShadowFrontArray(direction);
	int32 count = shadow->BuildInfiniteSilhouette(level, position, front, frontCount);
	ASSERT_GT(count, 0);
	EXPECT_FALSE(shadow->finiteSides);
	std::vector<Vector4D> infinite(shadow->quadVertexArray, shadow->quadVertexArray + count * StencilShadow::kInfiniteSilhouetteVertexCount);
	ASSERT_EQ(shadow->BuildClippedInfiniteSilhouette(level, position, front, frontCount, direction, plane), count);
	EXPECT_TRUE(shadow->finiteSides);
	for (int32 e = 0; e < count; e++)
	{
		const Vector4D *vertex = shadow->quadVertexArray + e * kStride;
		EXPECT_EQ(vertex[0], infinite[e * 3]);
		EXPECT_EQ(vertex[1], infinite[e * 3 + 1]);
		for (int32 k = 0; k < 2; k++)
		{
			const Vector4D& end = vertex[3 - k];
			EXPECT_EQ(end.w, 1.0F);
			EXPECT_NEAR(Dot(plane, end.GetPoint3D()), 0.0F, 1.0e-4F) << e;
			Vector3D along = vertex[k].GetPoint3D() - end.GetPoint3D();
			EXPECT_NEAR(Magnitude(Cross(along, direction)), 0.0F, 1.0e-4F) << e;
			EXPECT_GT(Dot(along, direction), 0.0F) << e;
		}
	}

	// A plane that cuts through the caster leaves the silhouette to reach infinity.
	EXPECT_EQ(shadow->BuildClippedInfiniteSilhouette(level, position, front, frontCount, direction, Vector4D(0.0F, 0.0F, 1.0F, -0.2F)), -1);
	EXPECT_EQ(shadow->BuildClippedInfiniteSilhouette(level, position, front, frontCount, direction, Vector4D(0.0F, 0.0F, -1.0F, -2.0F)), -1);

	// A point light: every far edge lies outside the sphere, on the rays from the light through the edge.
	Point3D light(5.0F, 4.0F, 3.0F);
	const float radius = 12.0F;
	mesh->CalculatePointShadowFrontArray(light);
	count = shadow->BuildPointSilhouette(level, position, front, frontCount);
	std::vector<Vector4D> open(shadow->quadVertexArray, shadow->quadVertexArray + count * kStride);
	ASSERT_EQ(shadow->BuildClippedPointSilhouette(level, position, front, frontCount, light, radius), count);
	EXPECT_TRUE(shadow->finiteSides);
	for (int32 e = 0; e < count; e++)
	{
		const Vector4D *vertex = shadow->quadVertexArray + e * kStride;
		EXPECT_EQ(vertex[0], open[e * kStride]);
		EXPECT_EQ(vertex[1], open[e * kStride + 1]);
		for (int32 k = 0; k <= 8; k++)
		{
			Point3D p = vertex[3].GetPoint3D() + (vertex[2].GetPoint3D() - vertex[3].GetPoint3D()) * ((float) k / 8.0F);
			EXPECT_GE(Magnitude(p - light), radius * 0.9999F) << e;
		}

		Vector3D ray = Normalize(vertex[0].GetPoint3D() - light);
		EXPECT_NEAR(Magnitude(Cross(Normalize(vertex[3].GetPoint3D() - light), ray)), 0.0F, 1.0e-4F) << e;
	}

	// A light just over the middle of the top face's south edge sees that edge's ends nearly opposite.
	Point3D close(0.0F, -0.5F, 0.6F);
	mesh->CalculatePointShadowFrontArray(close);
	EXPECT_EQ(shadow->BuildClippedPointSilhouette(level, position, front, frontCount, close, radius), -1);
}

TEST(StencilShadowTest, TwoStaticLightsTakeTheSlotsAndAThirdGetsNone)
{
	std::unique_ptr<MeshGeometry> mesh(NewShadowBox(Point3D(0.0F, 0.0F, 0.0F)));
	std::unique_ptr<PointLight> light[3];
	for (auto& l : light)
	{
		l.reset(new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 10.0F));
	}

	// Both empty: the second slot.
	Link *slot = mesh->FindStaticShadowSlot(light[0].get());
	ASSERT_NE(slot, nullptr);
	LightStencilShadow *first = new LightStencilShadow(mesh.get(), light[0].get(), slot);
	EXPECT_EQ(mesh->GetStaticShadow(1), first);
	EXPECT_EQ(first->GetVolumeLevel(), -1);
	EXPECT_TRUE(first->HasStorage());
	EXPECT_EQ(light[0]->GetCachedShadowList()->First(), first);

	EXPECT_EQ(mesh->FindStaticShadowSlot(light[0].get()), slot);
	Link *other = mesh->FindStaticShadowSlot(light[1].get());
	ASSERT_NE(other, nullptr);
	ASSERT_NE(other, slot);
	new LightStencilShadow(mesh.get(), light[1].get(), other);
	EXPECT_EQ(mesh->FindStaticShadowSlot(light[2].get()), nullptr);

	// Deleting a shadow empties its slot; invalidating deletes the rest.
	delete first;
	EXPECT_EQ(mesh->GetStaticShadow(1), nullptr);
	EXPECT_EQ(mesh->FindStaticShadowSlot(light[2].get()), slot);
	mesh->InvalidateStaticShadowVolumes();
	EXPECT_TRUE(light[1]->GetCachedShadowList()->Empty());

	// A geometry that dies takes its cached shadows out of the lights' lists.
	new LightStencilShadow(mesh.get(), light[2].get(), mesh->FindStaticShadowSlot(light[2].get()));
	mesh.reset();
	EXPECT_TRUE(light[2]->GetCachedShadowList()->Empty());
}
