#pragma once

#include "core/Heap.h"
#include "core/Vector.h"
#include "world/Tree.h"
#include "world/Zone.h"

namespace Kz
{
	class Camera;
	class Effect;
	class Geometry;
	class Light;
	class Node;
	class Portal;
	class Zone;

	// A convex volume: the part of space on the non-negative side of every plane. A plane (n, d) has the value
	// n.p + d at a point p, so its normal points into the region. Regions form trees: the region seen through a
	// portal is a subregion of the region in which the portal was seen, and deleting a region deletes its
	// subregions.
	//
	// Every test comes in a scalar form and a SIMD form of the same name with the suffix SIMD. Both compute the
	// same quantities in single precision, in plane order, with the same comparisons; the SIMD forms take four
	// planes at a time. Only CylinderVisibleSIMD may answer differently, and only at the boundary: it normalises
	// the cylinder's axis with the processor's approximate reciprocal square root. The SIMD forms read exactly the
	// three coordinates of each point and axis they are given, never a fourth float after it, so callers need not
	// keep one readable.
	//
	// "Visible" tests are conservative: true unless a single plane rejects the shape (for the cylinder, unless the
	// clipped segment vanishes). "Occluded" tests serve occluders (the volume hidden behind something): true only
	// when the shape lies wholly inside the region. A region without planes answers true to every test.
	class Region : public Tree<Region>, public Memory<Region>
	{
		public:

			// A 12-vertex portal gives 12 side planes, plus at most two planes of the camera or portal and one
			// bounding plane.
			static constexpr int32 kMaxRegionPlaneCount = 15;

		protected:

			int32		planeCount;
			Vector4D	plane[kMaxRegionPlaneCount];

		public:

			Region();
			~Region() override;

			int32 GetPlaneCount(void) const
			{
				return (planeCount);
			}

			// The count is kept within 0 to kMaxRegionPlaneCount.
			void SetPlaneCount(int32 count)
			{
				planeCount = (count < 0) ? 0 : ((count < kMaxRegionPlaneCount) ? count : kMaxRegionPlaneCount);
			}

			Vector4D *GetPlaneArray(void)
			{
				return (plane);
			}

			const Vector4D *GetPlaneArray(void) const
			{
				return (plane);
			}

			// Appends a plane; false, changing nothing, when the region already has kMaxRegionPlaneCount.
			bool AddPlane(const Vector4D& newPlane);

			// Whether the engine's processor runs the SIMD forms; callers choose between the two forms once (a
			// node picks its procedures at construction), not on every test.
			static bool SIMDEnabled(void);

			// True unless some plane has every vertex strictly below it, so a polygon without vertices is invisible
			// in a region with planes. A count below 0 counts as 0.
			bool PolygonVisible(int32 vertexCount, const Point3D *vertex) const;
			bool PolygonVisibleSIMD(int32 vertexCount, const Point3D *vertex) const;

			// True unless some plane has the centre's value below -radius.
			bool SphereVisible(const Point3D& center, float radius) const;
			bool SphereVisibleSIMD(const Point3D& center, float radius) const;

			// Three semi-axis vectors. True unless some plane (n, d) has the centre's value below -R, with
			// R = sqrt((a0.n)^2 + (a1.n)^2 + (a2.n)^2).
			bool EllipsoidVisible(const Point3D& center, const Vector3D *axis) const;
			bool EllipsoidVisibleSIMD(const Point3D& center, const Vector3D *axis) const;

			// Three half-axis vectors. True unless some plane (n, d) has the centre's value below -R, with
			// R = |a0.n| + |a1.n| + |a2.n|.
			bool BoxVisible(const Point3D& center, const Vector3D *axis) const;
			bool BoxVisibleSIMD(const Point3D& center, const Vector3D *axis) const;

			// The segment p1-p2 is clipped plane by plane, each plane pushed out by the cylinder's extent along its
			// normal; true when something of it survives every plane. A segment of zero length is a sphere.
			bool CylinderVisible(const Point3D& p1, const Point3D& p2, float radius) const;
			bool CylinderVisibleSIMD(const Point3D& p1, const Point3D& p2, float radius) const;

			// True when every vertex has a value of at least 0 for every plane; so for a polygon without vertices.
			bool PolygonOccluded(int32 vertexCount, const Point3D *vertex) const;
			bool PolygonOccludedSIMD(int32 vertexCount, const Point3D *vertex) const;

			// True when every plane has the centre's value at least the radius.
			bool SphereOccluded(const Point3D& center, float radius) const;
			bool SphereOccludedSIMD(const Point3D& center, float radius) const;

			// True when every plane has the centre's value at least R (R as for the visible tests).
			bool EllipsoidOccluded(const Point3D& center, const Vector3D *axis) const;
			bool EllipsoidOccludedSIMD(const Point3D& center, const Vector3D *axis) const;
			bool BoxOccluded(const Point3D& center, const Vector3D *axis) const;
			bool BoxOccludedSIMD(const Point3D& center, const Vector3D *axis) const;

			// True when, for every plane, both end points have values at least the cylinder's extent along the
			// plane's normal.
			bool CylinderOccluded(const Point3D& p1, const Point3D& p2, float radius) const;
			bool CylinderOccludedSIMD(const Point3D& p1, const Point3D& p2, float radius) const;

			// The scalar cylinder test against any plane array, for volumes kept in another space (a camera tests
			// in its own).
			static bool PlanesCylinderVisible(int32 count, const Vector4D *planeArray, const Point3D& p1, const Point3D& p2, float radius);
	};

	// The part of a region's volume that lies in one zone: the regions of a view, of a light or of a sound source
	// are built zone by zone as they pass through portals.
	class ZoneRegion : public Region
	{
		private:

			Zone		*regionZone;

		public:

			// No planes.
			explicit ZoneRegion(Zone *zone);

			// The parent's planes; the region is not linked to the parent.
			ZoneRegion(Zone *zone, const ZoneRegion *parent);

			~ZoneRegion() override;

			Zone *GetZone(void) const
			{
				return (regionZone);
			}

			// The plane that bounds the zone's shape in the world-space direction, in world space, its normal
			// pointing back into the zone; false when the zone has no object or its shape is unbounded that way.
			static bool CalculateSupportPlane(const Zone *zone, const Vector3D& direction, Vector4D *supportPlane);
	};

	// The part of what a light reaches that lies in one zone. The root lies in the light's zone; the part
	// reached through each portal is a subregion, bounded by planes that follow the light's rays through the
	// portal's polygon, which becomes the first face of the region's lit polyhedron. The light owns the tree;
	// each region is listed in its zone's light-region list while it lives.
	class LightRegion : public ZoneRegion
	{
		public:

			// A portal polygon of up to 12 vertices gives a polyhedron of the polygon, its far copy and one
			// quadrilateral per edge.
			static constexpr int32 kMaxPolyhedronFaceCount = 14;
			static constexpr int32 kMaxPolyhedronVertexCount = 72;

			enum : uint32
			{
				// The light has built the lit polyhedron: it is built once for the life of the region.
				kLightRegionPolyhedronBuilt		= 1 << 0,
				// The region's zone was handled in the current light's shadow pass.
				kLightRegionShadowHandled		= 1 << 1
			};

		private:

			ZoneLink<LightRegion>	regionLink;
			Light					*regionLight;
			Portal					*regionPortal;
			uint32					regionFlags;

			int32					faceCount;
			int32					faceVertexCount[kMaxPolyhedronFaceCount];
			Point3D					polyhedronVertex[kMaxPolyhedronVertexCount];

		public:

			// No planes.
			LightRegion(Zone *zone, Light *light);

			// The parent's planes; the region is not linked to the parent.
			LightRegion(const LightRegion *parent, Zone *zone, Light *light);

			~LightRegion() override;

			LightRegion *GetSuperNode(void) const
			{
				return (static_cast<LightRegion *>(Region::GetSuperNode()));
			}

			LightRegion *GetFirstSubnode(void) const
			{
				return (static_cast<LightRegion *>(Region::GetFirstSubnode()));
			}

			LightRegion *Next(void) const
			{
				return (static_cast<LightRegion *>(Region::Next()));
			}

			// The region's place in its zone's light-region list; it leaves the list when the region dies.
			ZoneLink<LightRegion> *GetRegionLink(void)
			{
				return (&regionLink);
			}

			Light *GetLight(void) const
			{
				return (regionLight);
			}

			// The portal through which the light reached the zone; null for the root.
			Portal *GetPortal(void) const
			{
				return (regionPortal);
			}

			void SetPortal(Portal *portal)
			{
				regionPortal = portal;
			}

			uint32 GetRegionFlags(void) const
			{
				return (regionFlags);
			}

			void SetRegionFlags(uint32 flags)
			{
				regionFlags = flags;
			}

			// The lit polyhedron: faceCount faces of the given vertex counts, their vertices one face after the
			// other. The first face of a region reached through a portal is the portal polygon, stored as soon as
			// the region is made; the others come from Light::BuildRegionPolyhedron.
			int32 GetFaceCount(void) const
			{
				return (faceCount);
			}

			const int32 *GetFaceVertexCountArray(void) const
			{
				return (faceVertexCount);
			}

			const Point3D *GetPolyhedronVertexArray(void) const
			{
				return (polyhedronVertex);
			}

			// The vertices of the first face: the portal polygon; none for a region without one.
			int32 GetPortalVertexCount(void) const
			{
				return ((faceCount > 0) ? faceVertexCount[0] : 0);
			}

			// Appends a face; false, changing nothing, when the faces or vertices would not fit.
			bool AddFace(int32 vertexCount, const Point3D *vertex);

			// Keeps the first count faces.
			void SetFaceCount(int32 count);
	};

	// The planes from which a shadow can fall into a camera region, rebuilt by the light passes for one light at
	// a time; the light it was last built for tells them when to rebuild it.
	class ShadowRegion : public Region
	{
		private:

			const Node		*lightNode;

		public:

			ShadowRegion()
			{
				lightNode = nullptr;
			}

			const Node *GetLightNode(void) const
			{
				return (lightNode);
			}

			void SetLightNode(const Node *light)
			{
				lightNode = light;
			}
	};

	// The part of a camera's view that lies in one zone. The root is the camera's own volume in the camera's
	// zone; the view through each portal is a subregion of the region in which the portal was seen, so its
	// subregions are camera regions too.
	//
	// The planes end with a few that are not side planes (near, far, portal back, clip or bounding planes): the
	// trailing plane count says how many. Clipping a portal polygon by the region leaves out the last clip
	// exemption count planes, and the light passes take into the shadow region only the trailing planes whose
	// bit is set in the trailing plane mask (bit k for the k-th trailing plane).
	class CameraRegion : public ZoneRegion
	{
		public:

			// The most vertices a portal polygon may have when it gives a region its side planes: with the
			// planes of the camera or the portal and one bounding plane they fill the region.
			static constexpr int32 kMaxPortalPlaneVertexCount = 12;

		private:

			ZoneLink<CameraRegion>	regionLink;
			const Camera			*regionCamera;

			int32					trailingPlaneCount;
			int32					clipExemptionCount;
			uint32					trailingPlaneMask;

			ShadowRegion			shadowRegion;

			// Where the region's zone can show on the screen, in normalised device coordinates.
			ProjectionRect			screenBounds;

			// The geometry the view collected in this region that lights may reach; borrowed.
			List<ZoneLink<Geometry>>	shadowCasterList;

			// The effects filed into the effect list that lights may reach, by their zone effect links, which
			// go back to their zones' moving-effect lists when the region dies.
			List<ZoneLink<Effect>>		effectList;

			// Stores the plane after the others as the next trailing plane, its mask bit set; false, changing
			// nothing, when the region is full.
			bool AppendTrailingPlane(const Vector4D& newPlane);

		public:

			// No planes, the three plane fields 0. A region without a camera builds no planes of its own, and one
			// without a zone gets no bounding plane.
			CameraRegion(const Camera *camera, Zone *zone);

			// The parent's planes and plane fields; the region is not linked to the parent.
			CameraRegion(const Camera *camera, Zone *zone, const CameraRegion *parent);

			~CameraRegion() override;

			CameraRegion *GetSuperNode(void) const
			{
				return (static_cast<CameraRegion *>(Region::GetSuperNode()));
			}

			CameraRegion *GetFirstSubnode(void) const
			{
				return (static_cast<CameraRegion *>(Region::GetFirstSubnode()));
			}

			CameraRegion *Next(void) const
			{
				return (static_cast<CameraRegion *>(Region::Next()));
			}

			// The region's place in its zone's list of the regions built this frame; it leaves the list when
			// the region dies.
			ZoneLink<CameraRegion> *GetRegionLink(void)
			{
				return (&regionLink);
			}

			const Camera *GetCamera(void) const
			{
				return (regionCamera);
			}

			int32 GetTrailingPlaneCount(void) const
			{
				return (trailingPlaneCount);
			}

			int32 GetClipExemptionCount(void) const
			{
				return (clipExemptionCount);
			}

			uint32 GetTrailingPlaneMask(void) const
			{
				return (trailingPlaneMask);
			}

			void SetTrailingPlanes(int32 count, int32 clipExemption, uint32 mask)
			{
				trailingPlaneCount = count;
				clipExemptionCount = clipExemption;
				trailingPlaneMask = mask;
			}

			// Replaces the planes with the given ones (at most kMaxRegionPlaneCount are taken) and sets the three
			// plane fields. The cameras build their volumes through it.
			void SetPlanes(int32 count, const Vector4D *planeArray, int32 trailingCount, int32 clipExemption, uint32 mask);

			// The whole screen for a region without a parent, the parent's bounds for one made from it; a region
			// seen through a portal keeps those of the portal polygon as the camera sees it.
			const ProjectionRect& GetScreenBounds(void) const
			{
				return (screenBounds);
			}

			void SetScreenBounds(const ProjectionRect& bounds)
			{
				screenBounds = bounds;
			}

			ShadowRegion *GetShadowRegion(void)
			{
				return (&shadowRegion);
			}

			List<ZoneLink<Geometry>> *GetShadowCasterList(void)
			{
				return (&shadowCasterList);
			}

			// Lists the geometry through its caster link, which it can have in one region at a time.
			void AddShadowCaster(Geometry *geometry);

			List<ZoneLink<Effect>> *GetEffectList(void)
			{
				return (&effectList);
			}

			// Moves the effect's zone effect link into the region's effect list.
			void AddEffect(Effect *effect);

			// The view of a perspective camera through a portal polygon of k world-space vertices, counter-clockwise
			// seen from the portal's front, with the camera in front: k side planes through the camera position,
			// then the portal plane turned round (the side behind the portal). Trailing count 1, mask 1; the clip
			// exemption count stays. False, changing nothing, for k outside 1 to kMaxPortalPlaneVertexCount.
			bool SetPortalPlanes(int32 vertexCount, const Point3D *worldVertex, const Vector4D& portalPlane);

			// The view of an orthographic shadow camera through a portal polygon: k side planes along the camera's
			// direction of view, then the last two planes of the parent. Trailing count 2, mask 3. False, changing
			// nothing, for k outside 1 to kMaxPortalPlaneVertexCount or a parent with fewer than two planes.
			bool SetShadowPortalPlanes(int32 vertexCount, const Point3D *worldVertex, const CameraRegion *parent);

			// Appends to this region, and first to every subregion, a plane that bounds the region's zone in the
			// camera's direction of view, as a trailing plane with its mask bit set. A transition zone takes the
			// bounding plane of a neighbour instead of its own small one where there is one. False, adding nothing,
			// when a zone needed gives no plane (an infinite zone) or the region is full.
			bool AddBoundingPlane(void);

			// Whether n.v >= 0 for every side plane (the planes before the trailing ones): a direction that keeps
			// inside the view. True when there are no side planes.
			bool DirectionInside(const Vector3D& v) const;

			// Whether the point is on the inner side of every side plane; true when there are none.
			bool PointInside(const Point3D& p) const;
	};

	// Free-standing regions (the occluders of a view) linked in a list through the same element that links the
	// subregions of a region: a region is either a subregion or in such a list, and Append refuses one that has a
	// super region. The list owns its regions. Walk it from First with Region::Next.
	class RegionList : public List<TreeBase>
	{
		public:

			RegionList() = default;

			Region *First(void) const
			{
				return (static_cast<Region *>(List<TreeBase>::First()));
			}

			// False, changing nothing, when the region is a subregion of another.
			bool Append(Region *region)
			{
				if (region->GetSuperNode())
				{
					return (false);
				}

				List<TreeBase>::Append(region);
				return (true);
			}
	};
}
