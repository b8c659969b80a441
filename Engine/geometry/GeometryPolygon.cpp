/*
 * Sets up the records of the polygon model and does the bookkeeping of ear clipping. Cutting a
 * vertex off a ring only clears its active flag; the points stay in place, and the neighbour
 * searches, on which the reflex test and the ear search rest, step over vertices so cleared.
 */
#include "geometry/GeometryPolygon.h"

using namespace Kz;

GeometryVertex::GeometryVertex() : normal(0.0F, 0.0F, 1.0F), color(0.0F, 0.0F, 0.0F, 0.0F)
{
}

GeometrySurface::GeometrySurface()
{
	surfaceFlags = 0;
	texcoordCount = 1;
}

SectionSegment::SectionSegment(int32 slot, const Point3D& p)
{
	endpointMask = 1U << slot;
	endpoint[slot] = p;
}

TriangulationRing::TriangulationRing(int32 count)
{
	vertexCount = 0;
	reflexFlag = nullptr;
	activeFlag = nullptr;
	ringPoint = nullptr;
	if (count <= 0)
	{
		return;
	}

	// The points go first, so that they keep the block's alignment.
	machine_size flagSize = (machine_size) count * 2;
	uint8 *block = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate((machine_size) count * sizeof(Point3D) + flagSize, kMemBlockArray));
	if (!block)
	{
		return;
	}

	vertexCount = count;
	ringPoint = reinterpret_cast<Point3D *>(block);
	reflexFlag = block + (machine_size) count * sizeof(Point3D);
	activeFlag = reflexFlag + count;
	for (int32 a = 0; a < count; a++)
	{
		reflexFlag[a] = 0;
		activeFlag[a] = 1;
	}
}

TriangulationRing::~TriangulationRing()
{
	// The points start the one block, so this frees both flag arrays as well.
	Heap::Release(ringPoint, true);
}

int32 TriangulationRing::GetActiveCount(void) const
{
	int32 count = 0;
	for (int32 a = 0; a < vertexCount; a++)
	{
		count += activeFlag[a];
	}

	return (count);
}

int32 TriangulationRing::GetNextActive(int32 index) const
{
	int32 i = index;
	// One step fewer than there are vertices: the index itself is not tested and comes back when
	// no other vertex is active.
	for (int32 a = 1; a < vertexCount; a++)
	{
		i = (i + 1 < vertexCount) ? i + 1 : 0;
		if (activeFlag[i])
		{
			return (i);
		}
	}

	return (index);
}

int32 TriangulationRing::GetPreviousActive(int32 index) const
{
	int32 i = index;
	for (int32 a = 1; a < vertexCount; a++)
	{
		i = (i > 0) ? i - 1 : vertexCount - 1;
		if (activeFlag[i])
		{
			return (i);
		}
	}

	return (index);
}

bool TriangulationRing::CalculateReflex(int32 index, const Vector3D& normal)
{
	const Point3D& p = ringPoint[index];
	const Point3D& a = ringPoint[GetPreviousActive(index)];
	const Point3D& b = ringPoint[GetNextActive(index)];
	// The cross product points to the left of the incoming edge, seen against the normal, so a
	// negative dot is a right turn. About +z, (0,0), (1,0), (1,1) gives (0,1,0) and a dot of 1:
	// not reflex. A straight corner gives 0 and is not reflex either.
	bool reflex = (Dot(Cross(normal, p - a), b - p) < 0.0F);
	reflexFlag[index] = (uint8) reflex;
	return (reflex);
}

int32 TriangulationRing::FindEarCandidate(int32 *next) const
{
	for (int32 i = 0; i < vertexCount; i++)
	{
		if ((activeFlag[i]) && (reflexFlag[i]))
		{
			int32 j = GetNextActive(i);
			if (!reflexFlag[j])
			{
				*next = j;
				return (i);
			}
		}
	}

	return (-1);
}
