#include "world/Camera.h"

#include "math/MathExpect.h"
#include "world/Portal.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Kz;
using KzTest::Near;

namespace
{
	// The square x, y in [-1, 1] at z = 5, counter-clockwise seen from its front, which faces a camera at the
	// origin looking along +z: the polygon of a portal node turned half round about x.
	const Point3D kPortalSquare[4] = {{-1.0F, 1.0F, 5.0F}, {1.0F, 1.0F, 5.0F}, {1.0F, -1.0F, 5.0F}, {-1.0F, -1.0F, 5.0F}};

	// Zones for the bounding planes: each a box from z = 0 to its height, or the infinite zone.
	class CameraRegionBoundingTest : public testing::Test
	{
		protected:

			Node					root;
			FrustumCamera			*camera;

			void SetUp(void) override
			{
				camera = new FrustumCamera(2.0F, 1.0F);
				camera->GetObject()->SetNearDepth(0.5F);
				root.AppendSubnode(camera);
			}

			Zone *AddInfiniteZone(void)
			{
				InfiniteZone *zone = new InfiniteZone;
				InfiniteZoneObject *object = new InfiniteZoneObject;
				zone->SetObject(object);
				object->Release();
				root.AppendSubnode(zone);
				return (zone);
			}

			Zone *AddBoxZone(float height, bool transition = false)
			{
				BoxZone *zone = new BoxZone(Vector3D(20.0F, 20.0F, height));
				zone->SetNodePosition(Point3D(-10.0F, -10.0F, 0.0F));
				if (transition)
				{
					zone->GetObject()->SetZoneFlags(kZoneTransition);
				}

				root.AppendSubnode(zone);
				return (zone);
			}

			// The region of the camera's own view in the zone.
			CameraRegion *NewRootRegion(Zone *zone)
			{
				root.Update();
				CameraRegion *region = new CameraRegion(camera, zone);
				camera->BuildRegion(region);
				return (region);
			}

			// The view through the portal square into the zone, a subregion of super.
			CameraRegion *AddPortalRegion(CameraRegion *super, Zone *zone)
			{
				CameraRegion *region = new CameraRegion(camera, zone, super);
				region->SetPortalPlanes(4, kPortalSquare, Vector4D(0.0F, 0.0F, -1.0F, 5.0F));
				super->AppendSubnode(region);
				return (region);
			}

			static const Vector4D& LastPlane(const CameraRegion *region)
			{
				return (region->GetPlaneArray()[region->GetPlaneCount() - 1]);
			}
	};
}

TEST(CameraRegionTest, PortalPlanesHoldTheViewBehindThePortal)
{
	// A real portal node supplies the polygon and its plane.
	Node root;
	FrustumCamera *camera = new FrustumCamera(2.0F, 1.0F);
	DirectPortal *portal = new DirectPortal(Vector2D(2.0F, 2.0F));
	portal->SetNodeTransform(Transform4D(1.0F, 0.0F, 0.0F, -1.0F, 0.0F, -1.0F, 0.0F, 1.0F, 0.0F, 0.0F, -1.0F, 5.0F));
	root.AppendSubnode(camera);
	root.AppendSubnode(portal);
	root.Update();
	for (int32 i = 0; i < 4; i++)
	{
		ASSERT_TRUE(Near(portal->GetWorldVertexArray()[i], kPortalSquare[i])) << i;
	}

	CameraRegion region(camera, nullptr);
	region.SetTrailingPlanes(0, 7, 0);
	ASSERT_TRUE(region.SetPortalPlanes(4, portal->GetWorldVertexArray(), portal->GetWorldPlane()));
	ASSERT_EQ(region.GetPlaneCount(), 5);
	EXPECT_EQ(region.GetTrailingPlaneCount(), 1);
	EXPECT_EQ(region.GetTrailingPlaneMask(), 1U);
	EXPECT_EQ(region.GetClipExemptionCount(), 7);
	EXPECT_TRUE(Near(region.GetPlaneArray()[4], Vector4D(0.0F, 0.0F, 1.0F, -5.0F)));

	// Behind the portal and within the cone through its edges is inside; in front of the portal only the side
	// planes hold the point.
	EXPECT_TRUE(region.SphereVisible(Point3D(0.0F, 0.0F, 6.0F), 0.0F));
	EXPECT_TRUE(region.SphereVisible(Point3D(1.05F, -1.05F, 5.5F), 0.0F));
	EXPECT_FALSE(region.SphereVisible(Point3D(1.2F, 0.0F, 5.5F), 0.0F));
	EXPECT_FALSE(region.SphereVisible(Point3D(0.0F, -1.2F, 5.5F), 0.0F));
	EXPECT_FALSE(region.SphereVisible(Point3D(0.0F, 0.0F, 4.0F), 0.0F));
	EXPECT_TRUE(region.PointInside(Point3D(0.0F, 0.0F, 4.0F)));
	for (int32 k = 0; k < 4; k++)
	{
		EXPECT_NEAR(Magnitude(region.GetPlaneArray()[k].GetVector3D()), 1.0F, 1.0e-5F) << k;
		EXPECT_NEAR(Dot(region.GetPlaneArray()[k], camera->GetWorldPosition()), 0.0F, 1.0e-5F) << k;
	}

	// Polygons the region cannot hold are refused and change nothing.
	EXPECT_FALSE(region.SetPortalPlanes(0, kPortalSquare, portal->GetWorldPlane()));
	EXPECT_FALSE(region.SetPortalPlanes(CameraRegion::kMaxPortalPlaneVertexCount + 1, kPortalSquare, portal->GetWorldPlane()));
	EXPECT_EQ(region.GetPlaneCount(), 5);
}

TEST(CameraRegionTest, ShadowPortalPlanesRunAlongTheViewAndKeepTheParentsDepths)
{
	Node root;
	OrthoCamera *camera = new OrthoCamera;
	OrthoCameraObject *object = static_cast<OrthoCameraObject *>(camera->GetObject());
	object->SetOrthoRect(-10.0F, 10.0F, -10.0F, 10.0F);
	object->SetNearDepth(1.0F);
	object->SetFarDepth(20.0F);
	root.AppendSubnode(camera);
	root.Update();

	CameraRegion parent(camera, nullptr);
	camera->BuildRegion(&parent);
	CameraRegion region(camera, nullptr);
	ASSERT_TRUE(region.SetShadowPortalPlanes(4, kPortalSquare, &parent));
	ASSERT_EQ(region.GetPlaneCount(), 6);
	EXPECT_EQ(region.GetTrailingPlaneCount(), 2);
	EXPECT_EQ(region.GetTrailingPlaneMask(), 3U);
	EXPECT_TRUE(Near(region.GetPlaneArray()[4], parent.GetPlaneArray()[4]));
	EXPECT_TRUE(Near(region.GetPlaneArray()[5], parent.GetPlaneArray()[5]));
	for (int32 k = 0; k < 4; k++)
	{
		EXPECT_NEAR(region.GetPlaneArray()[k].z, 0.0F, 1.0e-6F) << k;
	}

	// The square's prism along z, between the parent's depths.
	EXPECT_TRUE(region.SphereVisible(Point3D(0.9F, -0.9F, 2.0F), 0.0F));
	EXPECT_TRUE(region.SphereVisible(Point3D(-0.9F, 0.9F, 19.0F), 0.0F));
	EXPECT_FALSE(region.SphereVisible(Point3D(1.1F, 0.0F, 10.0F), 0.0F));
	EXPECT_FALSE(region.SphereVisible(Point3D(0.0F, 0.0F, 0.5F), 0.0F));
	EXPECT_FALSE(region.SphereVisible(Point3D(0.0F, 0.0F, 21.0F), 0.0F));

	// The parent may be the region itself: its depths are read before they are overwritten.
	ASSERT_TRUE(region.SetShadowPortalPlanes(3, kPortalSquare, &region));
	ASSERT_EQ(region.GetPlaneCount(), 5);
	EXPECT_TRUE(Near(region.GetPlaneArray()[3], parent.GetPlaneArray()[4]));
	EXPECT_TRUE(Near(region.GetPlaneArray()[4], parent.GetPlaneArray()[5]));

	// A parent without its two depth planes gives nothing to keep.
	CameraRegion bare(camera, nullptr);
	bare.AddPlane(Vector4D(1.0F, 0.0F, 0.0F, 0.0F));
	EXPECT_FALSE(region.SetShadowPortalPlanes(4, kPortalSquare, &bare));
	EXPECT_EQ(region.GetPlaneCount(), 5);
}

TEST_F(CameraRegionBoundingTest, BoundedZonesGetTheirPlaneAndAnInfiniteZoneNone)
{
	Zone *outside = AddInfiniteZone();
	Zone *room = AddBoxZone(10.0F);
	std::unique_ptr<CameraRegion> view(NewRootRegion(outside));
	CameraRegion *through = AddPortalRegion(view.get(), room);

	// The view starts outdoors: no plane for it, but the room seen through the portal gets its far wall.
	EXPECT_FALSE(view->AddBoundingPlane());
	EXPECT_EQ(view->GetPlaneCount(), 5);
	EXPECT_EQ(view->GetTrailingPlaneCount(), 1);
	EXPECT_EQ(view->GetTrailingPlaneMask(), 1U);

	ASSERT_EQ(through->GetPlaneCount(), 6);
	EXPECT_EQ(through->GetTrailingPlaneCount(), 2);
	EXPECT_EQ(through->GetTrailingPlaneMask(), 3U);
	EXPECT_TRUE(Near(LastPlane(through), Vector4D(0.0F, 0.0F, -1.0F, 10.0F)));
	EXPECT_TRUE(through->SphereVisible(Point3D(0.0F, 0.0F, 9.0F), 0.0F));
	EXPECT_FALSE(through->SphereVisible(Point3D(0.0F, 0.0F, 11.0F), 0.0F));
}

TEST_F(CameraRegionBoundingTest, BoundingPlaneFollowsTheViewIntoATurnedZone)
{
	Zone *room = AddBoxZone(10.0F);
	Transform4D turn;
	turn.SetIdentity();
	turn.SetEulerAngles(0.4F, -0.2F, 0.9F);
	turn.SetTranslation(-3.0F, 2.0F, 1.0F);
	room->SetNodeTransform(turn);
	Transform4D look;
	look.SetIdentity();
	look.SetEulerAngles(-0.3F, 0.5F, 0.0F);
	camera->SetNodeTransform(look);

	std::unique_ptr<CameraRegion> view(NewRootRegion(room));
	ASSERT_TRUE(view->AddBoundingPlane());
	ASSERT_EQ(view->GetPlaneCount(), 6);

	// Facing back against the view, touching the box's farthest corner, every corner on its inner side.
	const Vector4D& bound = LastPlane(view.get());
	EXPECT_TRUE(Near(bound.GetVector3D(), -camera->GetWorldTransform()[2]));
	float nearest = K::infinity;
	for (int32 k = 0; k < 8; k++)
	{
		Point3D corner((k & 1) ? 20.0F : 0.0F, (k & 2) ? 20.0F : 0.0F, (k & 4) ? 10.0F : 0.0F);
		float value = Dot(bound, room->GetWorldTransform() * corner);
		EXPECT_GE(value, -1.0e-4F) << k;
		nearest = (value < nearest) ? value : nearest;
	}

	EXPECT_NEAR(nearest, 0.0F, 1.0e-4F);
}

TEST_F(CameraRegionBoundingTest, TransitionZonesBorrowTheFartherBoundOfANeighbour)
{
	Zone *hall = AddBoxZone(20.0F);
	Zone *doorway = AddBoxZone(6.0F, true);
	Zone *yard = AddBoxZone(30.0F);
	Zone *smallHall = AddBoxZone(4.0F);
	Zone *outside = AddInfiniteZone();

	// Seen through the doorway into the yard: the doorway takes the yard's plane.
	{
		std::unique_ptr<CameraRegion> view(NewRootRegion(hall));
		CameraRegion *door = AddPortalRegion(view.get(), doorway);
		CameraRegion *beyond = AddPortalRegion(door, yard);
		ASSERT_TRUE(view->AddBoundingPlane());
		EXPECT_TRUE(Near(LastPlane(view.get()), Vector4D(0.0F, 0.0F, -1.0F, 20.0F)));
		EXPECT_TRUE(Near(LastPlane(beyond), Vector4D(0.0F, 0.0F, -1.0F, 30.0F)));
		ASSERT_EQ(door->GetPlaneCount(), 6);
		EXPECT_TRUE(Near(LastPlane(door), LastPlane(beyond)));
		EXPECT_EQ(door->GetTrailingPlaneMask(), 3U);
	}

	// Nothing seen beyond the doorway: the farther of its own plane and the plane of the zone it was seen from.
	const struct
	{
		Zone	*from;
		float	expect;
	} neighbour[2] = {{hall, 20.0F}, {smallHall, 6.0F}};

	for (const auto& n : neighbour)
	{
		std::unique_ptr<CameraRegion> view(NewRootRegion(n.from));
		CameraRegion *door = AddPortalRegion(view.get(), doorway);
		view->AddBoundingPlane();
		EXPECT_TRUE(Near(LastPlane(door), Vector4D(0.0F, 0.0F, -1.0F, n.expect))) << n.expect;
	}

	// A doorway seen from outdoors has no neighbour plane to compare, and gets none; a view that starts in the
	// doorway takes its own.
	{
		std::unique_ptr<CameraRegion> view(NewRootRegion(outside));
		CameraRegion *door = AddPortalRegion(view.get(), doorway);
		EXPECT_FALSE(view->AddBoundingPlane());
		EXPECT_EQ(door->GetPlaneCount(), 5);
	}

	{
		std::unique_ptr<CameraRegion> view(NewRootRegion(doorway));
		ASSERT_TRUE(view->AddBoundingPlane());
		EXPECT_TRUE(Near(LastPlane(view.get()), Vector4D(0.0F, 0.0F, -1.0F, 6.0F)));
	}

	// A full region has no room for the plane.
	{
		std::unique_ptr<CameraRegion> view(NewRootRegion(hall));
		Vector4D planes[Region::kMaxRegionPlaneCount];
		for (Vector4D& plane : planes)
		{
			plane.Set(0.0F, 0.0F, 1.0F, 0.0F);
		}

		view->SetPlanes(Region::kMaxRegionPlaneCount, planes, 1, 0, 1);
		EXPECT_FALSE(view->AddBoundingPlane());
		EXPECT_EQ(view->GetPlaneCount(), Region::kMaxRegionPlaneCount);
		EXPECT_EQ(view->GetTrailingPlaneCount(), 1);
	}
}

TEST_F(CameraRegionBoundingTest, InsideTestsUseOnlyTheSidePlanes)
{
	Zone *room = AddBoxZone(10.0F);
	std::unique_ptr<CameraRegion> view(NewRootRegion(room));
	ASSERT_TRUE(view->AddBoundingPlane());

	// Far beyond the bounding plane and nearer than the near plane are still inside the sides.
	EXPECT_TRUE(view->PointInside(Point3D(0.0F, 0.0F, 100.0F)));
	EXPECT_TRUE(view->PointInside(Point3D(0.0F, 0.0F, 0.1F)));
	EXPECT_FALSE(view->PointInside(Point3D(0.0F, 0.0F, -1.0F)));
	EXPECT_FALSE(view->PointInside(Point3D(10.0F, 0.0F, 1.0F)));

	// Directions ignore the plane constants: the view axis is inside from anywhere.
	EXPECT_TRUE(view->DirectionInside(Vector3D(0.0F, 0.0F, 1.0F)));
	EXPECT_TRUE(view->DirectionInside(Vector3D(0.2F, -0.2F, 1.0F)));
	EXPECT_FALSE(view->DirectionInside(Vector3D(0.0F, 0.0F, -1.0F)));
	EXPECT_FALSE(view->DirectionInside(Vector3D(1.0F, 0.0F, 1.0F)));

	// With trailing planes only there are no sides to leave.
	CameraRegion trailing(camera, room);
	trailing.SetPlanes(1, view->GetPlaneArray() + 4, 1, 0, 1);
	EXPECT_TRUE(trailing.PointInside(Point3D(0.0F, 0.0F, -100.0F)));
	EXPECT_TRUE(trailing.DirectionInside(Vector3D(0.0F, 0.0F, -1.0F)));
}

TEST_F(CameraRegionBoundingTest, ChildRegionsCopyThePlanesButNotTheLinks)
{
	Zone *room = AddBoxZone(10.0F);
	std::unique_ptr<CameraRegion> view(NewRootRegion(room));
	view->SetTrailingPlanes(1, 1, 1);
	CameraRegion *through = AddPortalRegion(view.get(), room);

	std::unique_ptr<CameraRegion> copy(new CameraRegion(camera, room, view.get()));
	EXPECT_EQ(copy->GetCamera(), camera);
	EXPECT_EQ(copy->GetZone(), room);
	ASSERT_EQ(copy->GetPlaneCount(), 5);
	for (int32 k = 0; k < 5; k++)
	{
		EXPECT_EQ(copy->GetPlaneArray()[k], view->GetPlaneArray()[k]) << k;
	}

	EXPECT_EQ(copy->GetTrailingPlaneCount(), 1);
	EXPECT_EQ(copy->GetClipExemptionCount(), 1);
	EXPECT_EQ(copy->GetTrailingPlaneMask(), 1U);
	EXPECT_EQ(copy->GetSuperNode(), nullptr);
	EXPECT_EQ(copy->GetFirstSubnode(), nullptr);
	EXPECT_EQ(copy->GetShadowRegion()->GetLightNode(), nullptr);
	EXPECT_EQ(copy->GetShadowRegion()->GetPlaneCount(), 0);
	EXPECT_EQ(view->GetFirstSubnode(), through);

	// A region leaves its zone's list of regions when it dies.
	List<ZoneLink<CameraRegion>> regionList;
	regionList.Append(copy->GetRegionLink());
	regionList.Append(through->GetRegionLink());
	EXPECT_EQ(regionList.First()->GetNode(), copy.get());
	copy.reset();
	view.reset();
	EXPECT_TRUE(regionList.Empty());
}

TEST_F(CameraRegionBoundingTest, RegionWithoutCameraOrZoneBuildsNothing)
{
	root.Update();
	CameraRegion orphan(nullptr, nullptr);
	EXPECT_FALSE(orphan.SetPortalPlanes(4, kPortalSquare, Vector4D(0.0F, 0.0F, -1.0F, 5.0F)));
	EXPECT_FALSE(orphan.SetShadowPortalPlanes(4, kPortalSquare, &orphan));
	EXPECT_FALSE(orphan.AddBoundingPlane());
	EXPECT_EQ(orphan.GetPlaneCount(), 0);

	CameraRegion unzoned(camera, nullptr);
	camera->BuildRegion(&unzoned);
	EXPECT_FALSE(unzoned.AddBoundingPlane());
	EXPECT_EQ(unzoned.GetPlaneCount(), 5);
}
