/*
 * Sorts item indices into a tree of boxes, so that items near each other end up in the same node
 * or in one above. The FindNode lookups start at the node they are called on and walk down,
 * GetSubnode making each missing child on the way, and AddIndex lists an item on the node that a
 * lookup returned.
 */
#include "geometry/GeometryOctree.h"

using namespace Kz;

namespace
{
	constexpr int32 kOctreeListCapacity = 8;
}

GeometryOctree::GeometryOctree(const Point3D& c, const Vector3D& s) : indexList(kOctreeListCapacity)
{
	for (GeometryOctree *&node : subnode)
	{
		node = nullptr;
	}

	center = c;
	size = s;
}

// The delegated constructor has already halved the size, so the centre moves by the child's own
// half-size: a parent at 0 with half-size 8 and octant 5 gives half-size 4 and centre (4, -4, 4).
GeometryOctree::GeometryOctree(const GeometryOctree *parent, int32 octant) : GeometryOctree(parent->center, parent->size * 0.5F)
{
	for (int32 k = 0; k < 3; k++)
	{
		center[k] += (octant & (1 << k)) ? size[k] : -size[k];
	}
}

GeometryOctree::~GeometryOctree()
{
	for (GeometryOctree *node : subnode)
	{
		delete node;
	}
}

void GeometryOctree::Clear(void)
{
	for (GeometryOctree *&node : subnode)
	{
		delete node;
		// GetSubnode and the destructor go by the pointer, so it must not outlive the node.
		node = nullptr;
	}

	indexList.SetElementCount(0);
}

GeometryOctree *GeometryOctree::GetSubnode(int32 octant)
{
	if (!subnode[octant])
	{
		subnode[octant] = new GeometryOctree(this, octant);
	}

	return (subnode[octant]);
}

bool GeometryOctree::AddIndex(uint32 index)
{
	int32 count = indexList.GetElementCount();
	return (indexList.SetElementCount(count + 1, &index));
}

GeometryOctree *GeometryOctree::FindNode(const Point3D& p, int32 depth)
{
	GeometryOctree *node = this;
	for (int32 level = 1; (level < depth) && (node); level++)
	{
		node = node->GetSubnode(node->GetOctant(p));
	}

	return (node);
}

GeometryOctree *GeometryOctree::FindNode(const Point3D& p, float radius, int32 depth)
{
	GeometryOctree *node = this;
	for (int32 level = 1; level < depth; level++)
	{
		int32 octant = 0;
		for (int32 k = 0; k < 3; k++)
		{
			if (p[k] > node->center[k] + radius)
			{
				octant |= 1 << k;
			}
			else if (!(p[k] < node->center[k] - radius))
			{
				// With centre 0 and radius 0.5, 0.6 sets the bit, -0.6 leaves it clear and 0.4
				// stops here. A NaN coordinate fails both comparisons and stops here too.
				return (node);
			}
		}

		if (octant == 0)
		{
			return (node);
		}

		node = node->GetSubnode(octant);
		if (!node)
		{
			return (nullptr);
		}
	}

	return (node);
}

GeometryOctree *GeometryOctree::FindCommonNode(int32 count, const Point3D *point, int32 depth)
{
	GeometryOctree *node = this;
	for (int32 level = 1; (level < depth) && (node); level++)
	{
		int32 octant = node->GetOctant(point[0]);
		for (int32 a = 1; a < count; a++)
		{
			if (node->GetOctant(point[a]) != octant)
			{
				return (node);
			}
		}

		node = node->GetSubnode(octant);
	}

	return (node);
}

GeometryOctree *GeometryOctree::FindNode(const Point3D& a, const Point3D& b, int32 depth)
{
	const Point3D point[2] = {a, b};
	return (FindCommonNode(2, point, depth));
}

GeometryOctree *GeometryOctree::FindNode(const Point3D& a, const Point3D& b, const Point3D& c, int32 depth)
{
	const Point3D point[3] = {a, b, c};
	return (FindCommonNode(3, point, depth));
}
