#include "world/Camera.h"

#include "math/MathExpect.h"
#include "PackedTree.h"
#include "world/Manipulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

using namespace Kz;
using KzTest::Near;
using KzTest::PackMemoryForm;
using KzTest::PreOrder;
using KzTest::Reversed;

namespace
{
	constexpr float kFocal = 2.0F;
	constexpr float kAspect = 0.75F;
	constexpr float kNear = 0.5F;
	constexpr float kFar = 50.0F;

	// A turned and moved pose, so that no axis of a camera lines up with the world's.
	Transform4D MakePose(void)
	{
		Transform4D pose;
		pose.SetIdentity();
		pose.SetEulerAngles(0.3F, -0.7F, 1.1F);
		pose.SetTranslation(2.0F, -3.0F, 1.0F);
		return (pose);
	}

	std::unique_ptr<FrustumCamera> MakeFrustumCamera(void)
	{
		std::unique_ptr<FrustumCamera> camera(new FrustumCamera(kFocal, kAspect));
		CameraObject *object = camera->GetObject();
		object->SetNearDepth(kNear);
		object->SetFarDepth(kFar);
		camera->SetNodeTransform(MakePose());
		camera->Update();
		return (camera);
	}

	std::unique_ptr<OrthoCamera> MakeOrthoCamera(void)
	{
		std::unique_ptr<OrthoCamera> camera(new OrthoCamera);
		OrthoCameraObject *object = static_cast<OrthoCameraObject *>(camera->GetObject());
		object->SetOrthoRect(-3.0F, 5.0F, -2.0F, 1.0F);
		object->SetNearDepth(1.0F);
		object->SetFarDepth(9.0F);
		camera->SetNodeTransform(MakePose());
		camera->Update();
		return (camera);
	}

	// The world point at camera-space depth t along the ray.
	Point3D PointOnRay(const Camera *camera, const Ray& ray, float t)
	{
		return (camera->GetWorldTransform() * (ray.origin + ray.direction * t));
	}

	// The image position (u, v) of a world point, by the projection of a frustum camera.
	void ProjectPoint(const Camera *camera, const Point3D& p, float *u, float *v)
	{
		Point3D c = camera->GetInverseWorldTransform() * p;
		*u = (kFocal * c.x / c.z + 1.0F) * 0.5F;
		*v = (kFocal * c.y / (c.z * kAspect) + 1.0F) * 0.5F;
	}

	// Random shapes around the camera, some in view and many not, to hold the camera's own tests against the
	// region it builds.
	struct ShapeSource
	{
		std::mt19937							random{7};
		std::uniform_real_distribution<float>	coordinate{-12.0F, 12.0F};
		std::uniform_real_distribution<float>	size{0.0F, 2.0F};

		Point3D Point(const Point3D& around)
		{
			return (around + Vector3D(coordinate(random), coordinate(random), coordinate(random)));
		}

		Vector3D Axis(void)
		{
			return (Vector3D(coordinate(random), coordinate(random), coordinate(random)) * 0.1F);
		}
	};

	void ExpectRegionAgrees(const Camera *camera, const CameraRegion& region)
	{
		ShapeSource source;
		int visible[4] = {0, 0, 0, 0};
		for (int i = 0; i < 4000; i++)
		{
			Point3D center = source.Point(camera->GetWorldPosition());
			float radius = source.size(source.random);
			Vector3D axis[3] = {source.Axis(), source.Axis(), source.Axis()};
			Point3D end = source.Point(center);

			bool sphere = camera->SphereVisible(center, radius);
			bool ellipsoid = camera->EllipsoidVisible(center, axis);
			bool box = camera->BoxVisible(center, axis);
			bool cylinder = camera->CylinderVisible(center, end, radius);
			ASSERT_EQ(sphere, region.SphereVisible(center, radius)) << i;
			ASSERT_EQ(ellipsoid, region.EllipsoidVisible(center, axis)) << i;
			ASSERT_EQ(box, region.BoxVisible(center, axis)) << i;
			ASSERT_EQ(cylinder, region.CylinderVisible(center, end, radius)) << i;
			visible[0] += sphere;
			visible[1] += ellipsoid;
			visible[2] += box;
			visible[3] += cylinder;
		}

		// Both answers occur often for every shape, or the agreement says little.
		for (int k = 0; k < 4; k++)
		{
			EXPECT_GT(visible[k], 80) << k;
			EXPECT_LT(visible[k], 3920) << k;
		}
	}

	Vector3D CameraAxis(const Camera *camera, int32 k)
	{
		return (camera->GetWorldTransform()[k]);
	}
}

TEST(CameraTest, FrustumRaysProjectBackToTheirImagePoints)
{
	std::unique_ptr<FrustumCamera> camera = MakeFrustumCamera();

	Ray ray;
	camera->CastRay(0.5F, 0.5F, &ray);
	EXPECT_TRUE(Near(ray.origin, Point3D(0.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(Near(ray.direction, Vector3D(0.0F, 0.0F, kFocal)));

	const float imagePoint[][2] = {{0.25F, 0.75F}, {0.9F, 0.1F}, {0.0F, 0.5F}, {0.6F, 1.0F}};
	for (const float *point : imagePoint)
	{
		camera->CastRay(point[0], point[1], &ray);
		for (float t : {0.5F, 3.0F})
		{
			float u, v;
			ProjectPoint(camera.get(), PointOnRay(camera.get(), ray, t), &u, &v);
			EXPECT_NEAR(u, point[0], 1.0e-5F);
			EXPECT_NEAR(v, point[1], 1.0e-5F);
		}
	}
}

TEST(CameraTest, FrustumEdgesCornersAndConeFollowTheRaysThroughTheImageEdges)
{
	std::unique_ptr<FrustumCamera> camera = MakeFrustumCamera();
	Ray ray;

	// A ray through an image edge lies in that side plane and inside the opposite one.
	const struct
	{
		float	u, v;
		int32	side, opposite;
	} edge[4] =
	{
		{0.0F, 0.3F, FrustumCamera::kFrustumLeft, FrustumCamera::kFrustumRight},
		{1.0F, 0.8F, FrustumCamera::kFrustumRight, FrustumCamera::kFrustumLeft},
		{0.4F, 0.0F, FrustumCamera::kFrustumTop, FrustumCamera::kFrustumBottom},
		{0.7F, 1.0F, FrustumCamera::kFrustumBottom, FrustumCamera::kFrustumTop}
	};

	for (const auto& e : edge)
	{
		camera->CastRay(e.u, e.v, &ray);
		Vector3D direction = camera->GetWorldTransform() * ray.direction;
		EXPECT_NEAR(Dot(camera->GetSidePlaneNormal(e.side), direction), 0.0F, 1.0e-5F) << e.side;
		EXPECT_GT(Dot(camera->GetSidePlaneNormal(e.opposite), direction), 0.1F) << e.side;
		EXPECT_NEAR(Magnitude(camera->GetSidePlaneNormal(e.side)), 1.0F, 1.0e-5F);
	}

	// The corners lie on the corner rays at the near and far depths, in the order (+x, -y), (-x, -y), (-x, +y),
	// (+x, +y); the cone through them has their angle to the view axis.
	const float corner[4][2] = {{1.0F, 0.0F}, {0.0F, 0.0F}, {0.0F, 1.0F}, {1.0F, 1.0F}};
	for (int32 k = 0; k < 4; k++)
	{
		camera->CastRay(corner[k][0], corner[k][1], &ray);
		EXPECT_TRUE(Near(camera->GetNearCornerArray()[k], PointOnRay(camera.get(), ray, kNear / kFocal), 1.0e-4F)) << k;
		EXPECT_TRUE(Near(camera->GetFarCornerArray()[k], PointOnRay(camera.get(), ray, kFar / kFocal), 1.0e-3F)) << k;

		float cosine = ray.direction.z / Magnitude(ray.direction);
		EXPECT_NEAR(camera->GetConeSine(), std::sqrt(1.0F - cosine * cosine), 1.0e-5F);
	}

	EXPECT_TRUE(Near(camera->GetNearCenter(), camera->GetWorldPosition() + CameraAxis(camera.get(), 2) * kNear));

	// Moving the node moves what was derived from it.
	camera->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
	camera->Invalidate();
	camera->Update();
	EXPECT_TRUE(Near(camera->GetNearCenter(), Point3D(10.0F, 0.0F, 0.0F) + CameraAxis(camera.get(), 2) * kNear));
}

TEST(CameraTest, ProjectedPolygonsAreBoundedOnScreenAndCutAtTheNearPlane)
{
	std::unique_ptr<FrustumCamera> camera = MakeFrustumCamera();
	const Transform4D& pose = camera->GetWorldTransform();
	const float g = kFocal;
	const float gy = kFocal / kAspect;

	// Camera-space polygons (x right, y down, z ahead); screen bounds have y up.
	struct PolygonCase
	{
		const char		*label;
		Point3D			vertex[4];
		int32			count;
		bool			shows;
		ProjectionRect	bounds;
	};

	const PolygonCase cases[] =
	{
		{"ahead", {{-1.0F, -1.0F, 4.0F}, {2.0F, -1.0F, 4.0F}, {0.0F, 1.0F, 4.0F}}, 3, true, {-g / 4.0F, g / 2.0F, -gy / 4.0F, gy / 4.0F}},

		// A wall to the right reaching behind the eye: cut at the near plane, it runs off the right edge and
		// over the full height, and its far end bounds it on the left.
		{"through the near plane", {{1.0F, -0.5F, -2.0F}, {1.0F, -0.5F, 4.0F}, {1.0F, 0.5F, 4.0F}, {1.0F, 0.5F, -2.0F}}, 4, true, {g / 4.0F, 1.0F, -1.0F, 1.0F}},
		{"behind the near plane", {{-1.0F, -1.0F, 0.4F}, {1.0F, -1.0F, -3.0F}, {0.0F, 1.0F, 0.2F}}, 3, false, {}}
	};

	for (const PolygonCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Point3D world[4];
		for (int32 a = 0; a < c.count; a++)
		{
			world[a] = pose * c.vertex[a];
		}

		ProjectionRect bounds = {7.0F, 7.0F, 7.0F, 7.0F};
		ASSERT_EQ(camera->ProjectPolygon(c.count, world, &bounds), c.shows);
		if (!c.shows)
		{
			EXPECT_EQ(bounds.left, 7.0F);
			continue;
		}

		EXPECT_NEAR(bounds.left, c.bounds.left, 1.0e-4F);
		EXPECT_NEAR(bounds.right, c.bounds.right, 1.0e-4F);
		EXPECT_NEAR(bounds.bottom, c.bounds.bottom, 1.0e-4F);
		EXPECT_NEAR(bounds.top, c.bounds.top, 1.0e-4F);
	}
}

TEST(CameraTest, OrthoRaysStartOnTheRectangle)
{
	std::unique_ptr<OrthoCamera> camera = MakeOrthoCamera();
	Ray ray;
	camera->CastRay(0.25F, 0.75F, &ray);
	EXPECT_TRUE(Near(ray.origin, Point3D(-1.0F, 0.25F, 0.0F)));
	EXPECT_TRUE(Near(ray.direction, Vector3D(0.0F, 0.0F, 1.0F)));
}

TEST(CameraTest, FrustumRegionHoldsWhatTheCameraSees)
{
	std::unique_ptr<FrustumCamera> camera = MakeFrustumCamera();
	CameraRegion region(camera.get(), nullptr);
	camera->BuildRegion(&region);
	ASSERT_EQ(region.GetPlaneCount(), 5);
	EXPECT_EQ(region.GetTrailingPlaneCount(), 1);
	EXPECT_EQ(region.GetClipExemptionCount(), 0);
	EXPECT_EQ(region.GetTrailingPlaneMask(), 1U);

	// Left, bottom, right, top through the eye, then the near plane.
	const int32 sideOrder[4] = {FrustumCamera::kFrustumLeft, FrustumCamera::kFrustumBottom, FrustumCamera::kFrustumRight, FrustumCamera::kFrustumTop};
	const Point3D& eye = camera->GetWorldPosition();
	for (int32 k = 0; k < 4; k++)
	{
		EXPECT_TRUE(Near(region.GetPlaneArray()[k], Vector4D(camera->GetSidePlaneNormal(sideOrder[k]), eye))) << k;
	}

	EXPECT_NEAR(Dot(region.GetPlaneArray()[4], camera->GetNearCenter()), 0.0F, 1.0e-5F);

	// A point nearer than the near plane is within the side planes but outside the region; one behind the eye
	// is outside the side planes too.
	Ray ray;
	camera->CastRay(0.3F, 0.6F, &ray);
	Point3D tooNear = PointOnRay(camera.get(), ray, 0.1F);
	EXPECT_TRUE(region.PointInside(tooNear));
	EXPECT_FALSE(region.SphereVisible(tooNear, 0.0F));
	EXPECT_TRUE(region.SphereVisible(PointOnRay(camera.get(), ray, 1.0F), 0.0F));
	EXPECT_FALSE(region.PointInside(PointOnRay(camera.get(), ray, -1.0F)));

	ExpectRegionAgrees(camera.get(), region);
}

TEST(CameraTest, OrthoRegionHoldsWhatTheCameraSees)
{
	std::unique_ptr<OrthoCamera> camera = MakeOrthoCamera();
	CameraRegion region(camera.get(), nullptr);
	camera->BuildRegion(&region);
	ASSERT_EQ(region.GetPlaneCount(), 6);
	EXPECT_EQ(region.GetTrailingPlaneCount(), 2);
	EXPECT_EQ(region.GetClipExemptionCount(), 0);
	EXPECT_EQ(region.GetTrailingPlaneMask(), 3U);

	// Points just inside and just outside each end of each interval, in camera space (x, y, z).
	const Transform4D& transform = camera->GetWorldTransform();
	const float interval[3][2] = {{-3.0F, 5.0F}, {-2.0F, 1.0F}, {1.0F, 9.0F}};
	for (int32 axis = 0; axis < 3; axis++)
	{
		for (int32 end = 0; end < 2; end++)
		{
			float inward = (end == 0) ? 0.01F : -0.01F;
			float c[3] = {1.0F, -0.5F, 5.0F};
			c[axis] = interval[axis][end] + inward;
			Point3D inside = transform * Point3D(c[0], c[1], c[2]);
			c[axis] = interval[axis][end] - inward;
			Point3D outside = transform * Point3D(c[0], c[1], c[2]);
			EXPECT_TRUE(camera->SphereVisible(inside, 0.0F)) << axis << end;
			EXPECT_FALSE(camera->SphereVisible(outside, 0.0F)) << axis << end;
			EXPECT_TRUE(camera->SphereVisible(outside, 0.02F)) << axis << end;
			EXPECT_TRUE(region.SphereVisible(inside, 0.0F)) << axis << end;
			EXPECT_FALSE(region.SphereVisible(outside, 0.0F)) << axis << end;
		}
	}

	ExpectRegionAgrees(camera.get(), region);
}

TEST(CameraTest, FrustumTestsIgnoreTheFarPlaneAndReachAcrossTheNearPlane)
{
	std::unique_ptr<FrustumCamera> camera = MakeFrustumCamera();
	const Point3D& eye = camera->GetWorldPosition();
	Vector3D z = CameraAxis(camera.get(), 2);

	// Far beyond the far depth, still seen.
	EXPECT_TRUE(camera->SphereVisible(eye + z * (kFar * 100.0F), 0.0F));

	// A sphere behind the near plane reaching it by less than its radius is seen; one that stops short is not.
	EXPECT_TRUE(camera->SphereVisible(eye + z * (kNear - 0.2F), 0.25F));
	EXPECT_FALSE(camera->SphereVisible(eye + z * (kNear - 0.3F), 0.25F));

	// A cylinder from behind the eye into the view is cut at the near limit and seen; one whose ends both lie
	// nearer than the near limit, though it spans the view sideways, is not.
	EXPECT_TRUE(camera->CylinderVisible(eye - z * 5.0F, eye + z * 5.0F, 0.1F));
	Vector3D x = CameraAxis(camera.get(), 0);
	EXPECT_FALSE(camera->CylinderVisible(eye + z * 0.2F - x * 3.0F, eye + z * 0.2F + x * 3.0F, 0.1F));
	EXPECT_TRUE(camera->CylinderVisible(eye + z * 0.2F - x * 3.0F, eye + z * 0.2F + x * 3.0F, 0.35F));

	// A zero-length cylinder is the sphere of its radius.
	Point3D point = eye + z * (kNear - 0.2F);
	EXPECT_TRUE(camera->CylinderVisible(point, point, 0.25F));
	EXPECT_FALSE(camera->CylinderVisible(point, point, 0.15F));
}

TEST(CameraTest, DirectionsAreSeenWithinTheirTolerance)
{
	std::unique_ptr<FrustumCamera> camera = MakeFrustumCamera();
	Vector3D z = CameraAxis(camera.get(), 2);
	Vector3D x = CameraAxis(camera.get(), 0);
	EXPECT_TRUE(camera->DirectionVisible(z, 0.0F));
	EXPECT_FALSE(camera->DirectionVisible(-z, 0.0F));

	// Just past the left edge: outside without tolerance, inside with some.
	Ray ray;
	camera->CastRay(0.0F, 0.5F, &ray);
	Vector3D edge = Normalize(camera->GetWorldTransform() * ray.direction - x * 0.05F);
	EXPECT_FALSE(camera->DirectionVisible(edge, 0.0F));
	EXPECT_TRUE(camera->DirectionVisible(edge, 0.05F));
}

TEST(CameraTest, LookingSetsOnlyTheAxes)
{
	FrustumCamera camera(1.0F, 1.0F);
	camera.SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));

	const Vector3D direction[] = {Normalize(Vector3D(1.0F, 2.0F, -0.5F)), Vector3D(0.0F, -1.0F, 0.0F), Normalize(Vector3D(-3.0F, 0.5F, 2.0F))};
	for (const Vector3D& d : direction)
	{
		camera.LookInDirection(d);
		const Transform4D& t = camera.GetNodeTransform();
		EXPECT_TRUE(Near(t[2], d));
		EXPECT_NEAR(t[0].z, 0.0F, 1.0e-6F);
		EXPECT_NEAR(Determinant(t), 1.0F, 1.0e-5F);
		EXPECT_TRUE(Near(t.GetTranslation(), Point3D(1.0F, 2.0F, 3.0F)));

		// The image's y points down: against the world's z for a level view.
		EXPECT_LE(t[1].z, 0.0F);
	}

	Vector3D up(0.0F, 1.0F, 0.0F);
	camera.LookAtPoint(Point3D(1.0F, 2.0F, 13.0F), up);
	const Transform4D& t = camera.GetNodeTransform();
	EXPECT_TRUE(Near(t[2], Vector3D(0.0F, 0.0F, 1.0F)));
	EXPECT_TRUE(Near(t[0], Vector3D(-1.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(Near(t[1], Vector3D(0.0F, -1.0F, 0.0F)));

	camera.LookAtPoint(Point3D(4.0F, 6.0F, 3.0F));
	EXPECT_TRUE(Near(camera.GetNodeTransform()[2], Vector3D(0.6F, 0.8F, 0.0F)));
}

TEST(CameraTest, RemoteCameraLooksFromTheFarSideOfItsPortal)
{
	const Vector4D clip(0.0F, 0.0F, -1.0F, 4.0F);
	const Point3D portal[4] = {{-1.0F, 1.0F, 4.0F}, {1.0F, 1.0F, 4.0F}, {1.0F, -1.0F, 4.0F}, {-1.0F, -1.0F, 4.0F}};

	// The remote transform carries the view 10 units along x; a mirror also turns x round.
	Transform4D shift;
	shift.SetIdentity();
	shift.SetTranslation(10.0F, 0.0F, 0.0F);
	Transform4D mirror = shift;
	mirror(0,0) = -1.0F;

	for (const Transform4D& remote : {shift, mirror})
	{
		bool mirrored = (Determinant(remote) < 0.0F);
		SCOPED_TRACE(mirrored);
		RemoteCamera camera(kFocal, 1.0F, remote, clip);
		camera.GetObject()->SetNearDepth(kNear);
		camera.Update();
		EXPECT_TRUE(Near(camera.GetWorldPosition(), Point3D(10.0F, 0.0F, 0.0F)));
		EXPECT_TRUE(Near(camera.GetWorldTransform()[0], Vector3D(mirrored ? -1.0F : 1.0F, 0.0F, 0.0F)));

		// A mirrored view swaps corners 1 and 3, which keeps their winding about the view axis.
		const Point3D *corner = camera.GetNearCornerArray();
		Vector3D winding = Cross(corner[1] - corner[0], corner[2] - corner[1]);
		EXPECT_LT(Dot(winding, camera.GetWorldTransform()[2]), 0.0F);
		EXPECT_TRUE(Near(corner[1], camera.GetWorldTransform() * Point3D(mirrored ? kNear / kFocal : -kNear / kFocal, mirrored ? kNear / kFocal : -kNear / kFocal, kNear)));

		CameraRegion region(&camera, nullptr);
		ASSERT_TRUE(camera.BuildPortalRegion(portal, 4, &region));
		ASSERT_EQ(region.GetPlaneCount(), 6);
		EXPECT_EQ(region.GetTrailingPlaneCount(), 2);
		EXPECT_EQ(region.GetClipExemptionCount(), 1);
		EXPECT_EQ(region.GetTrailingPlaneMask(), 1U);
		EXPECT_TRUE(Near(region.GetPlaneArray()[5], camera.GetRemoteObject()->GetClipPlane()));

		ASSERT_EQ(camera.GetPortalVertexCount(), 4);
		EXPECT_TRUE(Near(camera.GetPortalVertexArray()[2], remote * portal[2]));
		EXPECT_TRUE(Near(camera.GetPortalCentroid(), Point3D(10.0F, 0.0F, 4.0F)));

		// Through the middle of the carried portal is inside every side plane, beside it is not; the normals
		// point in whichever way the remote transform turns the winding.
		EXPECT_TRUE(region.PointInside(Point3D(10.0F, 0.0F, 8.0F)));
		EXPECT_TRUE(region.PointInside(Point3D(10.9F, 0.9F, 4.0F)));
		EXPECT_FALSE(region.PointInside(Point3D(11.1F, 0.0F, 4.0F)));
		EXPECT_FALSE(region.PointInside(Point3D(10.0F, -1.1F, 4.0F)));

		// The portal covers the middle quarter of the screen: at depth 4 its half-width 1 projects to 0.5.
		const ProjectionRect& rect = camera.GetRemoteObject()->GetProjectionRect();
		EXPECT_FLOAT_EQ(rect.left, -0.5F);
		EXPECT_FLOAT_EQ(rect.right, 0.5F);
		EXPECT_FLOAT_EQ(rect.bottom, -0.5F);
		EXPECT_FLOAT_EQ(rect.top, 0.5F);

		// Polygons too small or too large are refused, and the region keeps its planes.
		EXPECT_FALSE(camera.BuildPortalRegion(portal, 2, &region));
		EXPECT_FALSE(camera.BuildPortalRegion(portal, 13, &region));
		EXPECT_EQ(region.GetPlaneCount(), 6);
	}
}

TEST(CameraTest, CameraWithAnObjectOfAnotherKindSeesEverything)
{
	// Data can pair a camera node with any object; an ortho object on a frustum camera gives it no projection.
	FrustumCamera camera(kFocal, kAspect);
	OrthoCameraObject *other = new OrthoCameraObject;
	camera.SetObject(other);
	other->Release();
	camera.SetNodeTransform(MakePose());
	camera.Update();

	EXPECT_EQ(camera.GetObject(), nullptr);
	EXPECT_TRUE(camera.SphereVisible(camera.GetWorldPosition() - CameraAxis(&camera, 2) * 10.0F, 0.0F));
	Vector3D axis[3] = {{1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}};
	EXPECT_TRUE(camera.BoxVisible(Point3D(0.0F, 0.0F, 0.0F), axis));
	EXPECT_TRUE(camera.CylinderVisible(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F), 0.0F));

	Ray ray;
	camera.CastRay(0.0F, 0.0F, &ray);
	EXPECT_TRUE(Near(ray.direction, Vector3D(0.0F, 0.0F, 1.0F)));

	CameraRegion region(&camera, nullptr);
	region.AddPlane(Vector4D(1.0F, 0.0F, 0.0F, 0.0F));
	camera.BuildRegion(&region);
	EXPECT_EQ(region.GetPlaneCount(), 0);

	RemoteCamera remote;
	const Point3D portal[3] = {{0.0F, 0.0F, 1.0F}, {1.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 1.0F}};
	EXPECT_FALSE(remote.BuildPortalRegion(portal, 3, &region));
}

TEST(CameraTest, CamerasHaveABoundingSphereOnlyWithAHandle)
{
	FrustumCamera camera(1.0F, 1.0F);
	camera.Update();
	EXPECT_EQ(camera.GetBoundingSphere(), nullptr);
	EXPECT_EQ(camera.GetUpdateMask() & Node::kUpdateBoundingSphere, 0U);

	BoundingSphere sphere;
	EXPECT_FALSE(camera.CalculateBoundingSphere(&sphere));
	camera.SetManipulator(new Manipulator(&camera));
	ASSERT_TRUE(camera.CalculateBoundingSphere(&sphere));
	EXPECT_TRUE(Near(sphere.center, Point3D(0.0F, 0.0F, 0.0F)));
	EXPECT_EQ(sphere.radius, 1.0F);
}

TEST(CameraTest, CopiesKeepKindAndShareTheObject)
{
	FrustumCamera frustum(kFocal, kAspect);
	OrthoCamera ortho;
	RemoteCamera remote(kFocal, kAspect, MakePose(), Vector4D(0.0F, 0.0F, 1.0F, 0.0F));
	for (Camera *camera : std::initializer_list<Camera *>{&frustum, &ortho, &remote})
	{
		std::unique_ptr<Camera> copy(static_cast<Camera *>(camera->Replicate()));
		ASSERT_TRUE(copy);
		EXPECT_EQ(copy->GetNodeType(), kNodeCamera);
		EXPECT_EQ(copy->GetCameraType(), camera->GetCameraType());
		EXPECT_EQ(copy->GetObject(), camera->GetObject());
		EXPECT_EQ(copy->GetUpdateMask(), camera->GetUpdateMask());
	}
}

TEST(CameraTest, TreeKeepsCamerasAndTheirObjectsInEitherByteOrder)
{
	Node root;
	FrustumCamera *frustum = new FrustumCamera(kFocal, kAspect);
	OrthoCamera *ortho = new OrthoCamera;
	Transform4D remoteTransform = MakePose();
	RemoteCamera *remote = new RemoteCamera(1.5F, 0.5F, remoteTransform, Vector4D(0.0F, 0.0F, 1.0F, -2.0F));
	root.AppendSubnode(frustum);
	root.AppendSubnode(ortho);
	frustum->AppendSubnode(remote);
	frustum->SetNodeTransform(MakePose());
	frustum->GetObject()->SetNearDepth(kNear);
	static_cast<OrthoCameraObject *>(ortho->GetObject())->SetOrthoRect(-1.0F, 2.0F, -3.0F, 4.0F);

	KzTest::TreeBytes data = PackMemoryForm(&root);
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(read);
		std::vector<Node *> nodes = PreOrder(read.get());
		ASSERT_EQ(nodes.size(), 4U);

		const uint32 expectType[3] = {kCameraFrustum, kCameraRemote, kCameraOrtho};
		for (int32 k = 0; k < 3; k++)
		{
			ASSERT_EQ(nodes[k + 1]->GetNodeType(), kNodeCamera) << k;
			const Camera *camera = static_cast<const Camera *>(nodes[k + 1]);
			ASSERT_EQ(camera->GetCameraType(), expectType[k]) << k;
			ASSERT_TRUE(camera->GetObject()) << k;
		}

		FrustumCamera *readFrustum = static_cast<FrustumCamera *>(nodes[1]);
		RemoteCamera *readRemote = static_cast<RemoteCamera *>(nodes[2]);
		OrthoCamera *readOrtho = static_cast<OrthoCamera *>(nodes[3]);
		EXPECT_EQ(readFrustum->GetFrustumObject()->GetFocalLength(), kFocal);
		EXPECT_EQ(readFrustum->GetFrustumObject()->GetNearDepth(), kNear);
		EXPECT_TRUE(Near(readFrustum->GetNodeTransform(), MakePose()));
		EXPECT_TRUE(Near(readRemote->GetRemoteObject()->GetRemoteTransform(), remoteTransform));
		EXPECT_EQ(readOrtho->GetOrthoObject()->GetOrthoTop(), 4.0F);

		// The read cameras work: the remote one looks from the far side of its remote transform.
		read->Update();
		EXPECT_TRUE(Near(readRemote->GetWorldTransform(), remoteTransform * MakePose(), 1.0e-4F));
		EXPECT_TRUE(Near(readFrustum->GetNearCenter(), readFrustum->GetWorldPosition() + CameraAxis(readFrustum, 2) * kNear));
	}

	KzTest::ExpectDamageHandled(data, {0U, 0xFFFFFFFFU, (uint32) 'CAMR', (uint32) 'FRUS', (uint32) 'ORTH', (uint32) 'REMO', (uint32) 'XXXX'});
}
