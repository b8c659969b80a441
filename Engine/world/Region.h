#pragma once

#include "core/Heap.h"
#include "core/Vector.h"
#include "world/Tree.h"

namespace Kz
{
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
