#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Vector.h"

namespace Kz
{
	// An octree for finding nearby items (vertices, planes, triangles, edges) by position. Each node lists the
	// indices of the items whose lookup stopped at it; nodes are made only along the paths that lookups take. A
	// root lives for one operation. Nodes are many and small, so they come from their own paged heap. A lookup
	// returns null when memory runs out.
	class GeometryOctree : public Memory<GeometryOctree>
	{
		public:

			// The depth every user of the octree passes: at most 11 levels below the root.
			static constexpr int32 kMaxOctreeDepth = 12;

		private:

			GeometryOctree		*subnode[8];
			Point3D				center;
			Vector3D			size;
			Array<uint32>		indexList;

			GeometryOctree *GetSubnode(int32 octant);

			// Descends while every point lies in the same octant.
			GeometryOctree *FindCommonNode(int32 count, const Point3D *point, int32 depth);

		public:

			// The root, with its centre and half-size.
			GeometryOctree(const Point3D& c, const Vector3D& s);

			// The child of the octant: half the parent's half-size, its centre moved by that much on each axis,
			// up where the octant's bit for the axis is set.
			GeometryOctree(const GeometryOctree *parent, int32 octant);

			~GeometryOctree();

			GeometryOctree(const GeometryOctree&) = delete;
			GeometryOctree& operator =(const GeometryOctree&) = delete;

			// Bit 0 when p.x > centre.x, bit 1 for y, bit 2 for z.
			int32 GetOctant(const Point3D& p) const
			{
				return ((p.x > center.x) | ((p.y > center.y) << 1) | ((p.z > center.z) << 2));
			}

			const Point3D& GetCenter(void) const
			{
				return (center);
			}

			const Vector3D& GetSize(void) const
			{
				return (size);
			}

			const GeometryOctree *GetSubnode(int32 octant) const
			{
				return (subnode[octant]);
			}

			int32 GetIndexCount(void) const
			{
				return (indexList.GetElementCount());
			}

			const uint32 *GetIndexArray(void) const
			{
				return (indexList);
			}

			// The node reached by descending depth - 1 times through the point's octants.
			GeometryOctree *FindNode(const Point3D& p, int32 depth = kMaxOctreeDepth);

			// Descends at most depth - 1 times into the octant that holds the whole sphere; it stops at a node
			// where the sphere reaches a dividing plane, and in octant 0, so that every item that could be within
			// the radius is listed there or above.
			GeometryOctree *FindNode(const Point3D& p, float radius, int32 depth = kMaxOctreeDepth);

			// Descends while the two (three) points share an octant, at most depth - 1 times.
			GeometryOctree *FindNode(const Point3D& a, const Point3D& b, int32 depth = kMaxOctreeDepth);
			GeometryOctree *FindNode(const Point3D& a, const Point3D& b, const Point3D& c, int32 depth = kMaxOctreeDepth);

			// False when memory runs out.
			bool AddIndex(uint32 index);

			// Starts a new search: all subnodes and the list go.
			void Clear(void);
	};
}
