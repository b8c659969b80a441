#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Matrix.h"
#include "world/Link.h"

namespace Kz
{
	class Node;
	class SectorMarker;

	// A node under a sector marker with a visibility distance: hidden beyond it while its sector is active. The
	// link lets go of a node that is deleted.
	class VisibilityEntry : public ListElement<VisibilityEntry>, public MainMemory
	{
		private:

			Link		entryNode;
			float		visibilityDistance;

		public:

			VisibilityEntry(Node *node, float distance);

			Node *GetNode(void) const;

			float GetVisibilityDistance(void) const
			{
				return (visibilityDistance);
			}
	};

	// An area of the world marked by a sector marker directly under the root. While the camera is farther than
	// the marker's range from the sector's centre (horizontally), the marker's subtree is hidden; within it,
	// each geometry with a visibility distance is hidden beyond that distance.
	class Sector : public ListElement<Sector>, public MainMemory
	{
		private:

			Link						sectorMarker;
			Point3D						sectorCenter;
			Vector3D					sectorSize;
			Transform4D					inverseTransform;

			// Borrowed: the game's traffic bookkeeping for the sector, cleared by its owner.
			void						*trafficData = nullptr;

			// Entries for the nodes other than geometry are kept but not used each frame.
			List<VisibilityEntry>		otherVisibilityList;
			List<VisibilityEntry>		geometryVisibilityList;

			bool						activeFlag;

		public:

			// Inactive, with no entries, centred at the origin.
			explicit Sector(SectorMarker *marker);
			~Sector();

			Sector(const Sector&) = delete;
			Sector& operator =(const Sector&) = delete;

			// Null once the marker is deleted.
			SectorMarker *GetMarker(void) const;

			// The range of the marker; -1 for a sector that is always active.
			float GetRange(void) const;

			const Point3D& GetCenter(void) const
			{
				return (sectorCenter);
			}

			const Vector3D& GetSize(void) const
			{
				return (sectorSize);
			}

			// World to box; the identity for a sector without a box.
			const Transform4D& GetInverseTransform(void) const
			{
				return (inverseTransform);
			}

			bool Active(void) const
			{
				return (activeFlag);
			}

			void SetActive(bool active)
			{
				activeFlag = active;
			}

			List<VisibilityEntry> *GetOtherVisibilityList(void)
			{
				return (&otherVisibilityList);
			}

			List<VisibilityEntry> *GetGeometryVisibilityList(void)
			{
				return (&geometryVisibilityList);
			}

			// The centre alone, for a sector without a box.
			void SetCenter(const Point3D& center)
			{
				sectorCenter = center;
			}

			// The box from the origin to the size, and the world-to-box transform.
			void SetBox(const Point3D& center, const Vector3D& size, const Transform4D& inverse)
			{
				sectorCenter = center;
				sectorSize = size;
				inverseTransform = inverse;
			}

			void *GetTrafficData(void) const
			{
				return (trafficData);
			}

			void SetTrafficData(void *data)
			{
				trafficData = data;
			}

			// Whether the world point lies in the sector's box grown by the margin on each axis.
			bool InteriorPoint(const Point3D& p, const Vector3D& margin) const;
	};
}
