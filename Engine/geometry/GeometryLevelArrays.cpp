/*
 * Derives secondary arrays of a geometry level: shared triangle planes, edges, material segments,
 * vertex colours and first texture coordinates. The Build methods read the source, fill a separate
 * local level that starts with copies of the source's other arrays, and take over its storage
 * last, so the source may be the level itself and a failure changes nothing. CalculateEdgeArray,
 * GenerateTexcoords and TransformTexcoords write into the present arrays instead, after their
 * checks. Edge faces are plane indices when a plane index array exists and triangle indices
 * otherwise; since BuildPlaneArray copies an existing edge array unchanged, planes have to be
 * built before edges.
 */
#include "geometry/GeometryLevel.h"
#include "geometry/GeometryObject.h"
#include "world/Node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	// The plane search compares only planes whose normals reach the same cell of an octree over the unit box of
	// depth 12; the cell is found from the comparisons a point lookup makes.
	constexpr int32 kPlaneOctreeDepth = 12;
	// About 2.6 degrees between normals. The dot product must exceed this value, so a zero normal
	// matches nothing, not even another zero normal.
	constexpr float kPlaneNormalCosine = 0.999F;
	// An absolute distance in the units of the positions; it does not scale with the size of the
	// mesh.
	constexpr float kPlaneOffsetTolerance = 0.001F;

	// An edge while the edge array is built: the stored fields, the next edge starting at the same vertex, and
	// whether a second face has met it.
	struct EdgeRecord
	{
		uint16		vertex[2];
		// Triangle indices at first. BuildEdgeArray turns them into plane indices when it
		// completes an edge, so matched has to be checked before they are used to look up a plane.
		uint16		face[2];
		int32		next;
		bool		matched;
		// A removed edge keeps its place in the buffer because the chains link edges by buffer
		// index; the search and the final copy skip it.
		bool		removed;
	};

	// Directed edges of a triangle in the order (p2, p0), (p0, p1), (p1, p2).
	constexpr int32 kEdgeStart[3] = {2, 0, 1};

	// Makes an edge for every directed edge (a, b) with a < b between mapped vertices, each triangle's face in
	// both fields, chained in creation order to the edges that start at a; returns how many.
	int32 CollectEdges(int32 count, const uint16 *triangle, uint32 stride, int32 triangleCount, const int32 *map, int32 *chain, EdgeRecord *edge)
	{
		for (int32 i = 0; i < count; i++)
		{
			chain[i] = -1;
		}

		int32 edgeCount = 0;
		const uint16 *t = triangle;
		for (int32 f = 0; f < triangleCount; f++, t += stride)
		{
			for (int32 k = 0; k < 3; k++)
			{
				// With an identity map the triangle (4, 7, 9) gives the directed edges 9 to 4, 4
				// to 7 and 7 to 9. The last two ascend and are recorded; the first is left to the
				// caller's second pass. Two corners mapped to the same vertex give a == b and no
				// edge.
				int32 a = map[t[kEdgeStart[k]]];
				int32 b = map[t[(kEdgeStart[k] + 1) % 3]];
				if (a < b)
				{
					EdgeRecord& e = edge[edgeCount];
					e.vertex[0] = (uint16) a;
					e.vertex[1] = (uint16) b;
					e.face[0] = e.face[1] = (uint16) f;
					e.next = chain[a];
					e.matched = false;
					e.removed = false;
					chain[a] = edgeCount++;
				}
			}
		}

		// The chains were built newest first; the search wants the first edge made.
		for (int32 i = 0; i < count; i++)
		{
			int32 reversed = -1;
			for (int32 e = chain[i]; e >= 0;)
			{
				// The link is read before it is overwritten, since the list is turned round in
				// place: edges 0, 3 and 5 made at one vertex are chained as 5, 3, 0 and end up as
				// 0, 3, 5.
				int32 next = edge[e].next;
				edge[e].next = reversed;
				reversed = e;
				e = next;
			}

			chain[i] = reversed;
		}

		return (edgeCount);
	}

	// The first edge from a to b that still has one face.
	int32 FindOpenEdge(const int32 *chain, const EdgeRecord *edge, int32 a, int32 b)
	{
		int32 found = chain[a];
		// The matched flag is tested as well as the faces because a triangle with two corners
		// mapped together runs along its edge in both directions, which leaves a completed edge
		// with two equal faces.
		while ((found >= 0) && ((edge[found].removed) || (edge[found].matched) || (edge[found].vertex[1] != b) || (edge[found].face[0] != edge[found].face[1])))
		{
			found = edge[found].next;
		}

		return (found);
	}

	template <class type> class ScratchArray : public MemoryBlock
	{
		public:

			// At least one element is requested, so that an empty level does not ask for a block
			// of size 0 and callers can treat a null pointer as a failed allocation.
			explicit ScratchArray(int32 count) : MemoryBlock((machine_size) ((count > 0) ? count : 1) * sizeof(type))
			{
			}

			type *Get(void) const
			{
				return (static_cast<type *>(GetData()));
			}
	};

	// Packs 11 comparison bits per axis into a 33-bit key, which divides -1 to 1 into 2048 steps
	// of 1/1024. For a component of 0.3 the centres tried are 0, 0.5 and 0.25, so its bits begin
	// 1, 0, 1. Equal keys mean the same cell; normals on two sides of a dividing value get
	// different keys however close they are.
	uint64 GetPlaneCell(const Vector3D& n)
	{
		uint64 cell = 0;
		for (int32 k = 0; k < 3; k++)
		{
			float center = 0.0F;
			float size = 1.0F;
			for (int32 level = 1; level < kPlaneOctreeDepth; level++)
			{
				size *= 0.5F;
				bool above = (n[k] > center);
				cell = (cell << 1) | (uint64) above;
				center += (above) ? size : -size;
			}
		}

		return (cell);
	}

	// Positions for every vertex and triangles of three or four indices that name existing vertices; a level
	// without triangles passes.
	bool UsableTriangles(const GeometryLevel *level)
	{
		uint32 vertexCount = (uint32) level->GetVertexCount();
		const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		if (!triangle)
		{
			return (true);
		}

		if ((!level->GetArray(kArrayPosition)) || (level->GetArrayDescriptor(kArrayPosition)->elementCount != vertexCount))
		{
			return (false);
		}

		// The element size is in bytes and an index takes two, so the stride is 3 or 4 indices. A
		// fourth index is stepped over and not checked.
		uint32 stride = level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2;
		uint32 triangleCount = level->GetArrayDescriptor(kArrayTriangle)->elementCount;
		// Faces are stored as u16, so the highest triangle index that can be named is 65535.
		if ((stride < 3) || (triangleCount > 65536))
		{
			return (false);
		}

		for (uint32 a = 0; a < triangleCount; a++, triangle += stride)
		{
			if ((triangle[0] >= vertexCount) || (triangle[1] >= vertexCount) || (triangle[2] >= vertexCount))
			{
				return (false);
			}
		}

		return (true);
	}

	uint32 GetTriangleCount(const GeometryLevel *level)
	{
		return ((level->GetArray(kArrayTriangle)) ? level->GetArrayDescriptor(kArrayTriangle)->elementCount : 0);
	}

	// A u16 index array of the slot with count entries, each below limit, or no such array at all.
	bool IndicesBelow(const GeometryLevel *level, int32 slot, uint32 count, uint32 limit)
	{
		const uint16 *index = level->GetArray<uint16>(slot);
		if (!index)
		{
			return (true);
		}

		if (level->GetArrayDescriptor(slot)->elementCount != count)
		{
			return (false);
		}

		for (uint32 i = 0; i < count; i++)
		{
			if (index[i] >= limit)
			{
				return (false);
			}
		}

		return (true);
	}

	// A plane index array with one index per triangle that names an existing plane, or none at all.
	bool UsablePlaneIndices(const GeometryLevel *level)
	{
		// Without a plane array the limit is 0, so a plane index array with any entry is refused.
		uint32 planeCount = (level->GetArray(kArrayPlane)) ? level->GetArrayDescriptor(kArrayPlane)->elementCount : 0;
		return (IndicesBelow(level, kArrayPlaneIndex, GetTriangleCount(level), planeCount));
	}

	// A coordinate's bits with both zeros the same, so that equal coordinates have equal keys and the order of
	// keys stays total even for values that do not compare.
	uint32 GetCoordinateKey(float value)
	{
		uint32 bits = 0;
		if (value != 0.0F)
		{
			memcpy(&bits, &value, 4);
		}

		return (bits);
	}

	bool SamePosition(const Point3D& a, const Point3D& b)
	{
		return ((GetCoordinateKey(a.x) == GetCoordinateKey(b.x)) && (GetCoordinateKey(a.y) == GetCoordinateKey(b.y)) && (GetCoordinateKey(a.z) == GetCoordinateKey(b.z)));
	}

	// Maps every vertex to the first vertex with exactly the same position.
	void MapEqualPositions(int32 count, const Point3D *position, int32 *order, int32 *map)
	{
		for (int32 i = 0; i < count; i++)
		{
			order[i] = i;
		}

		// The sort must be stable: vertices of equal position stay in index order, so the first of
		// each run is the lowest index. Positions A, B, A give the map 0, 1, 0, and map[i] is
		// never greater than i.
		std::stable_sort(order, order + count, [position](int32 a, int32 b)
		{
			const Point3D& p = position[a];
			const Point3D& q = position[b];
			for (int32 k = 0; k < 2; k++)
			{
				if (GetCoordinateKey(p[k]) != GetCoordinateKey(q[k]))
				{
					// Keys compare as unsigned bits, which puts negative values after positive
					// ones. That is enough here, because the order only has to bring equal
					// positions together.
					return (GetCoordinateKey(p[k]) < GetCoordinateKey(q[k]));
				}
			}

			return (GetCoordinateKey(p.z) < GetCoordinateKey(q.z));
		});

		// An index into the sorted order, not a vertex index; order[first] is the vertex that
		// represents the current run.
		int32 first = 0;
		for (int32 i = 0; i < count; i++)
		{
			if ((i == 0) || (!SamePosition(position[order[i]], position[order[first]])))
			{
				first = i;
			}

			map[order[i]] = order[first];
		}
	}
}

bool GeometryLevel::BuildPlaneArray(const GeometryLevel *source)
{
	if (!UsableTriangles(source))
	{
		return (false);
	}

	const Point3D *position = source->GetArray<Point3D>(kArrayPosition);
	const uint16 *triangle = source->GetArray<uint16>(kArrayTriangle);
	uint32 stride = (triangle) ? source->GetArrayDescriptor(kArrayTriangle)->elementSize / 2 : 3;
	int32 triangleCount = (int32) GetTriangleCount(source);

	// In the worst case no plane is shared, so there is room for one per triangle. The limit of
	// 65536 triangles also keeps every plane index within a u16.
	ScratchArray<Vector4D> planeBuffer(triangleCount);
	ScratchArray<uint64> cellBuffer(triangleCount);
	ScratchArray<uint16> indexBuffer(triangleCount);
	Vector4D *plane = planeBuffer.Get();
	uint64 *cell = cellBuffer.Get();
	uint16 *planeIndex = indexBuffer.Get();
	if ((!plane) || (!cell) || (!planeIndex))
	{
		return (false);
	}

	int32 planeCount = 0;
	for (int32 a = 0; a < triangleCount; a++, triangle += stride)
	{
		const Point3D& p0 = position[triangle[0]];
		// Counter-clockwise corners give an outward normal. The triangle (0, 0, 2), (1, 0, 2), (0,
		// 1, 2) gives the normal (0, 0, 1) and d = -2, so points on the plane satisfy Dot(n, p) +
		// d = 0.
		Vector3D n = Cross(position[triangle[1]] - p0, position[triangle[2]] - p0);
		float m2 = SquaredMagnitude(n);
		// The test avoids a division by zero for triangles without area. Their zero normal fails
		// the cosine test below, so each of them adds its own entry to the plane array.
		n = (m2 > 0.0F) ? n * (1.0F / std::sqrt(m2)) : Vector3D(0.0F, 0.0F, 0.0F);
		float d = -Dot(n, Vector3D(p0.x, p0.y, p0.z));
		uint64 c = GetPlaneCell(n);

		int32 found = -1;
		// The earliest matching plane wins and keeps the values of the triangle that created it.
		// Later triangles are compared with those values, so a shared plane does not drift along a
		// gently curved surface.
		for (int32 b = 0; b < planeCount; b++)
		{
			const Vector4D& q = plane[b];
			if ((cell[b] == c) && (n.x * q.x + n.y * q.y + n.z * q.z > kPlaneNormalCosine) && (std::fabs(q.w - d) < kPlaneOffsetTolerance))
			{
				found = b;
				break;
			}
		}

		if (found < 0)
		{
			found = planeCount++;
			plane[found].Set(n.x, n.y, n.z, d);
			cell[found] = c;
		}

		planeIndex[a] = (uint16) found;
	}

	const ArrayDescriptor descriptor[2] = {{kArrayPlane, (uint32) planeCount, 16, 4}, {kArrayPlaneIndex, (uint32) triangleCount, 2, 1}};
	GeometryLevel level;
	if (!level.AllocateStorage(source, 2, descriptor))
	{
		return (false);
	}

	// Without triangles both descriptors have a count of 0 and the new level has neither array to
	// copy into.
	if (planeCount != 0)
	{
		memcpy(level.GetArray(kArrayPlane), plane, planeCount * sizeof(Vector4D));
		memcpy(level.GetArray(kArrayPlaneIndex), planeIndex, triangleCount * sizeof(uint16));
	}

	TakeStorage(&level);
	return (true);
}

bool GeometryLevel::BuildEdgeArray(const GeometryLevel *source)
{
	if ((!UsableTriangles(source)) || (!UsablePlaneIndices(source)))
	{
		return (false);
	}

	int32 count = source->vertexCount;
	const uint16 *triangle = source->GetArray<uint16>(kArrayTriangle);
	uint32 stride = (triangle) ? source->GetArrayDescriptor(kArrayTriangle)->elementSize / 2 : 3;
	int32 triangleCount = (int32) GetTriangleCount(source);
	const uint16 *planeIndex = source->GetArray<uint16>(kArrayPlaneIndex);

	ScratchArray<int32> orderBuffer(count);
	ScratchArray<int32> mapBuffer(count);
	ScratchArray<int32> chainBuffer(count);
	// A directed edge makes at most one record, either in CollectEdges or in the second pass
	// below, so three per triangle are enough.
	ScratchArray<EdgeRecord> edgeBuffer(triangleCount * 3);
	int32 *map = mapBuffer.Get();
	int32 *chain = chainBuffer.Get();
	EdgeRecord *edge = edgeBuffer.Get();
	if ((!orderBuffer.Get()) || (!map) || (!chain) || (!edge))
	{
		return (false);
	}

	// A level without triangles passes the checks even when it has no positions, so the map is
	// left unfilled; nothing reads it then.
	if (triangle)
	{
		MapEqualPositions(count, source->GetArray<Point3D>(kArrayPosition), orderBuffer.Get(), map);
	}

	// All ascending edges exist before any descending one looks for a partner, so the order of the
	// two triangles does not matter. For (0, 1, 2) and (0, 2, 3) this pass makes 0-1, 1-2, 0-2 and
	// 2-3; the second pass completes 0-2 with faces 1 and 0 and adds 0-3 with face 1 twice.
	int32 edgeCount = CollectEdges(count, triangle, stride, triangleCount, map, chain, edge);

	const uint16 *	t = triangle;
	for (int32 f = 0; f < triangleCount; f++, t += stride)
	{
		for (int32 k = 0; k < 3; k++)
		{
			int32 a = map[t[kEdgeStart[k]]];
			int32 b = map[t[(kEdgeStart[k] + 1) % 3]];
			if (b >= a)
			{
				continue;
			}

			int32 found = FindOpenEdge(chain, edge, b, a);

			if (found >= 0)
			{
				EdgeRecord& e = edge[found];
				if (planeIndex)
				{
					// The first face is still a triangle index here and is converted exactly once,
					// because a matched edge is not found again. Equal planes mean the edge lies
					// inside a flat face, like the diagonal of a flat quad, and it is dropped.
					e.face[0] = planeIndex[e.face[0]];
					e.face[1] = planeIndex[f];
					e.removed = (e.face[0] == e.face[1]);
				}
				else
				{
					// The edge is dropped when the same triangle runs back along it, which happens
					// when two of its corners share a position.
					e.removed = (e.face[0] == f);
					e.face[1] = (uint16) f;
				}

				e.matched = true;
			}
			else
			{
				// No open ascending edge is left for this one: it lies on a boundary that runs
				// from higher to lower vertex, or its partners are already taken. It gets a record
				// of its own, outside the chains, so later searches do not see it.
				EdgeRecord& e = edge[edgeCount++];
				uint16 face = (planeIndex) ? planeIndex[f] : (uint16) f;
				e.vertex[0] = (uint16) b;
				e.vertex[1] = (uint16) a;
				e.face[0] = e.face[1] = face;
				e.next = -1;
				// Marked as matched although it has one face, because that face is already in its
				// final form and must not be converted again when the array is written.
				e.matched = true;
				e.removed = false;
			}
		}
	}

	int32 keptCount = 0;
	for (int32 e = 0; e < edgeCount; e++)
	{
		keptCount += (!edge[e].removed);
	}

	const ArrayDescriptor descriptor = {kArrayEdge, (uint32) keptCount, 8, 4};
	GeometryLevel level;
	if (!level.AllocateStorage(source, 1, &descriptor))
	{
		return (false);
	}

	uint16 *output = level.GetArray<uint16>(kArrayEdge);
	for (int32 e = 0; e < edgeCount; e++)
	{
		const EdgeRecord& record = edge[e];
		if (!record.removed)
		{
			output[0] = record.vertex[0];
			output[1] = record.vertex[1];
			output[2] = record.face[0];
			output[3] = record.face[1];
			// An edge that met no second face still holds its triangle index, so the change to a
			// plane index happens here.
			if ((planeIndex) && (!record.matched))
			{
				output[2] = output[3] = planeIndex[record.face[0]];
			}

			output += 4;
		}
	}

	TakeStorage(&level);
	return (true);
}

bool GeometryLevel::CalculateEdgeArray(const uint32 *remap)
{
	uint16 *output = GetArray<uint16>(kArrayEdge);
	if ((!output) || (!UsableTriangles(this)) || (!UsablePlaneIndices(this)))
	{
		return (false);
	}

	const uint16 *triangle = GetArray<uint16>(kArrayTriangle);
	uint32 stride = (triangle) ? arraySlot[kArrayTriangle].descriptor.elementSize / 2 : 3;
	int32 triangleCount = (int32) GetTriangleCount(this);
	const uint16 *planeIndex = GetArray<uint16>(kArrayPlaneIndex);

	ScratchArray<int32> mapBuffer(vertexCount);
	ScratchArray<int32> chainBuffer(vertexCount);
	ScratchArray<EdgeRecord> edgeBuffer(triangleCount * 3);
	int32 *map = mapBuffer.Get();
	int32 *chain = chainBuffer.Get();
	EdgeRecord *edge = edgeBuffer.Get();
	if ((!map) || (!chain) || (!edge))
	{
		return (false);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		// The map indexes the chains, so an entry outside the vertex range is refused before
		// anything is written to the level.
		if (remap[i] >= (uint32) vertexCount)
		{
			return (false);
		}

		map[i] = (int32) remap[i];
	}

	int32 edgeCount = CollectEdges(vertexCount, triangle, stride, triangleCount, map, chain, edge);
	// The edges are written over the present array, whose room is fixed, so a larger result is
	// refused. Smaller results are accepted.
	if (edgeCount > (int32) arraySlot[kArrayEdge].descriptor.elementCount)
	{
		return (false);
	}

	const uint16 *t = triangle;
	for (int32 f = 0; f < triangleCount; f++, t += stride)
	{
		for (int32 k = 0; k < 3; k++)
		{
			int32 a = map[t[kEdgeStart[k]]];
			int32 b = map[t[(kEdgeStart[k] + 1) % 3]];
			// A descending edge without an open partner is ignored here, unlike in BuildEdgeArray.
			// The triangles (0, 1, 2) and (0, 2, 3) therefore give four edges, without 0-3.
			int32 found = (b < a) ? FindOpenEdge(chain, edge, b, a) : -1;
			if (found >= 0)
			{
				edge[found].face[1] = (uint16) f;
				edge[found].matched = true;
			}
		}
	}

	for (int32 e = 0; e < edgeCount; e++, output += 4)
	{
		output[0] = edge[e].vertex[0];
		output[1] = edge[e].vertex[1];
		// Plane indices are looked up only now, so the records hold triangle indices throughout
		// the search. Edges between two triangles of one plane are kept, with that plane in both
		// fields.
		output[2] = (planeIndex) ? planeIndex[edge[e].face[0]] : edge[e].face[0];
		output[3] = (planeIndex) ? planeIndex[edge[e].face[1]] : edge[e].face[1];
	}

	// The new count is also the limit for the next call, so after a smaller result the array
	// cannot grow back in place.
	arraySlot[kArrayEdge].descriptor.elementCount = (uint32) edgeCount;
	return (true);
}

bool GeometryLevel::BuildSegmentArray(const GeometryLevel *source, int32 surfaceCount, const SurfaceData *surfaceData)
{
	if ((!UsableTriangles(source)) || (!UsablePlaneIndices(source)))
	{
		return (false);
	}

	const uint16 *surface = source->GetArray<uint16>(kArraySurfaceIndex);
	const uint16 *triangle = source->GetArray<uint16>(kArrayTriangle);
	int32 triangleCount = (int32) GetTriangleCount(source);

	ScratchArray<int32> sortedBuffer(surfaceCount);
	int32 *sorted = sortedBuffer.Get();
	if (!sorted)
	{
		return (false);
	}

	int32 materialCount = 0;
	if ((surfaceCount > 1) && (surface) && (triangle))
	{
		// The surface indices are used below to index tables of surfaceCount entries, so this has
		// to hold before the sort.
		if (!IndicesBelow(source, kArraySurfaceIndex, (uint32) source->vertexCount, (uint32) surfaceCount))
		{
			return (false);
		}

		for (int32 s = 0; s < surfaceCount; s++)
		{
			sorted[s] = s;
		}

		std::stable_sort(sorted, sorted + surfaceCount, [surfaceData](int32 a, int32 b)
		{
			return (surfaceData[a].materialIndex < surfaceData[b].materialIndex);
		});

		for (int32 s = 0; s < surfaceCount; s++)
		{
			// Materials are counted over the surfaces, not over the triangles, so a material whose
			// surfaces have no triangles still gets a segment, with a triangle count of 0.
			materialCount += ((s == 0) || (surfaceData[sorted[s]].materialIndex != surfaceData[sorted[s - 1]].materialIndex));
		}
	}

	if (materialCount < 2)
	{
		const ArrayDescriptor descriptor = {kArraySegment, 0, 12, 3};
		GeometryLevel level;
		if (!level.AllocateStorage(source, 1, &descriptor))
		{
			return (false);
		}

		TakeStorage(&level);
		return (true);
	}

	uint32 stride = source->GetArrayDescriptor(kArrayTriangle)->elementSize / 2;

	// A counting sort of the triangles by the rank of their surface keeps their order within a surface.
	ScratchArray<int32> rankBuffer(surfaceCount);
	// The extra entry lets counts be stored one place up, so that the running sum turns them into
	// starts. Triangle counts of 2, 0 and 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5: rank 2
	// starts at triangle 2 and the last entry is the total.
	ScratchArray<int32> firstBuffer(surfaceCount + 1);
	ScratchArray<int32> positionBuffer(triangleCount);
	int32 *rank = rankBuffer.Get();
	int32 *first = firstBuffer.Get();
	int32 *newPosition = positionBuffer.Get();
	if ((!rank) || (!first) || (!newPosition))
	{
		return (false);
	}

	for (int32 s = 0; s < surfaceCount; s++)
	{
		rank[sorted[s]] = s;
		first[s] = 0;
	}

	first[surfaceCount] = 0;
	for (int32 f = 0; f < triangleCount; f++)
	{
		// A triangle belongs to the surface of its first vertex; the other two are not consulted.
		// The loop that moves the triangles must use the same rule.
		first[rank[surface[triangle[f * stride]]] + 1]++;
	}

	for (int32 r = 0; r < surfaceCount; r++)
	{
		first[r + 1] += first[r];
	}

	const ArrayDescriptor descriptor = {kArraySegment, (uint32) materialCount, 12, 3};
	GeometryLevel level;
	if (!level.AllocateStorage(source, 1, &descriptor))
	{
		return (false);
	}

	uint32 *segment = level.GetArray<uint32>(kArraySegment);
	// This has to run before the triangles are moved, which advances the starts in first. Surfaces
	// with materials 5, 2, 5 rank as 1, 0, 2; with 4, 3 and 1 triangles in that order the segments
	// are (2, 0, 4) and (5, 4, 4).
	for (int32 r = 0; r < surfaceCount; r++)
	{
		uint32 material = surfaceData[sorted[r]].materialIndex;
		// After a segment is written the pointer stands behind it, so segment[-3] is its material
		// and segment[-1] its triangle count.
		if ((r == 0) || (material != segment[-3]))
		{
			segment[0] = material;
			segment[1] = (uint32) first[r];
			segment[2] = 0;
			segment += 3;
		}

		segment[-1] += (uint32) (first[r + 1] - first[r]);
	}

	uint16 *newTriangle = level.GetArray<uint16>(kArrayTriangle);
	uint16 *newPlaneIndex = level.GetArray<uint16>(kArrayPlaneIndex);
	const uint16 *planeIndex = source->GetArray<uint16>(kArrayPlaneIndex);
	for (int32 f = 0; f < triangleCount; f++)
	{
		// Takes the next free place of the rank and advances it. The source's triangles are read
		// while the copy is overwritten, so no triangle is lost.
		int32 g = first[rank[surface[triangle[f * stride]]]]++;
		newPosition[f] = g;
		memcpy(newTriangle + g * stride, triangle + f * stride, stride * sizeof(uint16));
		if (planeIndex)
		{
			newPlaneIndex[g] = planeIndex[f];
		}
	}

	uint16 *edge = level.GetArray<uint16>(kArrayEdge);
	// Faces that are triangle indices must follow the moved triangles. With a plane index array
	// they name planes, whose order has not changed.
	if ((edge) && (!planeIndex))
	{
		uint32 edgeCount = level.GetArrayDescriptor(kArrayEdge)->elementCount;
		for (uint32 e = 0; e < edgeCount; e++, edge += 4)
		{
			if ((edge[2] >= triangleCount) || (edge[3] >= triangleCount))
			{
				return (false);
			}

			edge[2] = (uint16) newPosition[edge[2]];
			edge[3] = (uint16) newPosition[edge[3]];
		}
	}

	TakeStorage(&level);
	return (true);
}

bool GeometryLevel::BuildColorArray(const GeometryLevel *source, const Vector4D& plane, const ColorRGBA& color1, const ColorRGBA& color2)
{
	const Point3D *position = source->GetArray<Point3D>(kArrayPosition);
	uint32 count = (uint32) source->vertexCount;
	if ((count != 0) && ((!position) || (source->GetArrayDescriptor(kArrayPosition)->elementCount != count)))
	{
		return (false);
	}

	const ArrayDescriptor descriptor = {kArrayColor, count, 16, 4};
	GeometryLevel level;
	if (!level.AllocateStorage(source, 1, &descriptor))
	{
		return (false);
	}

	ColorRGBA *color = level.GetArray<ColorRGBA>(kArrayColor);
	for (uint32 i = 0; i < count; i++)
	{
		// The clamp gives points outside the band a plain end colour. With the plane (0.5, 0, 0,
		// 0), x = 1 gives an even blend, and x = 3 gives 1.5, which is cut to 1 and yields color2.
		float u = std::min(std::max(Dot(plane, position[i]), 0.0F), 1.0F);
		color[i] = color1 * (1.0F - u) + color2 * u;
	}

	TakeStorage(&level);
	return (true);
}

namespace
{
	// Every vertex's surface (surface 0 without surface indices) is one of the object's, and the level has one
	// texture coordinate pair per vertex.
	bool UsableTexcoords(const GeometryLevel *level, int32 surfaceCount)
	{
		uint32 count = (uint32) level->GetVertexCount();
		// At least one surface is required because vertices without surface indices use surface 0.
		// The element size must be 8 since the coordinates are accessed as pairs of floats.
		if ((!level->GetArray(kArrayTexcoord)) || (level->GetArrayDescriptor(kArrayTexcoord)->elementCount != count) || (level->GetArrayDescriptor(kArrayTexcoord)->elementSize != 8) || (surfaceCount < 1))
		{
			return (false);
		}

		return (IndicesBelow(level, kArraySurfaceIndex, count, (uint32) surfaceCount));
	}

	// The row that turns a natural coordinate pair into one coordinate, from the plane of that coordinate (own)
	// and the planes of both coordinates.
	Vector2D GetNaturalRow(const Vector4D& own, const Vector4D& s, const Vector4D& t)
	{
		// Both planes choose the axes, so that the two rows of a surface use the same pair. For s
		// = (1, 0, 0, 0) and t = (0, 0, -1, 0) the second case gives the rows (1, 0) and (0, 1),
		// leaving the pair unchanged; judged by t alone, the first case would apply. The w
		// components play no part.
		if ((s.x == 0.0F) && (t.x == 0.0F))
		{
			return (Vector2D(own.y, own.z));
		}

		if ((s.y == 0.0F) && (t.y == 0.0F))
		{
			return (Vector2D(own.x, -own.z));
		}

		return (Vector2D(own.x, own.y));
	}
}

bool GeometryLevel::GenerateTexcoords(const Transformable *transformable, const GeometryObject *object)
{
	int32 surfaceCount = object->GetSurfaceCount();
	const SurfaceData *surfaceData = object->GetSurfaceData();

	// Two entries per surface: the plane of coordinate k of surface s is at s * 2 + k.
	ScratchArray<Vector4D> planeBuffer(surfaceCount * 2);
	ScratchArray<bool> derivedBuffer(surfaceCount * 2);
	Vector4D *plane = planeBuffer.Get();
	bool *derived = derivedBuffer.Get();
	if ((!plane) || (!derived))
	{
		return (false);
	}

	Transform4D world;
	Transform4D inverse;
	world.SetIdentity();
	inverse.SetIdentity();
	if (transformable)
	{
		world = transformable->GetWorldTransform();
		inverse = transformable->GetInverseWorldTransform();
	}

	bool any = false;
	for (int32 a = 0; a < surfaceCount * 2; a++)
	{
		const TextureAlignment& alignment = surfaceData[a / 2].textureAlignment[a & 1];
		const Vector4D& p = alignment.alignPlane;
		derived[a] = true;
		switch (alignment.alignMode)
		{
			case kTextureAlignObjectPlane:
				plane[a] = p;
				break;
			case kTextureAlignGlobalObjectPlane:
			{
				const Point3D& u = inverse.GetTranslation();
				// Cancels the node's translation out of the object-space position. For a node
				// moved by 5 along x without rotation, u.x is -5 and the plane (1, 0, 0, 0) gets w
				// = 5, so a vertex at x = 2 receives 7, its world x.
				plane[a].Set(p.x, p.y, p.z, p.w - (p.x * u.x + p.y * u.y + p.z * u.z));
				break;
			}
			case kTextureAlignWorldPlane:
				// Multiplying the plane by the world transform lets it be evaluated directly on
				// object-space positions, with the same result as the world plane on world
				// positions.
				plane[a] = p * world;
				break;
			default:
				derived[a] = false;
				break;
		}

		any |= derived[a];
	}

	const Point3D *position = GetArray<Point3D>(kArrayPosition);
	bool positioned = ((position) && (arraySlot[kArrayPosition].descriptor.elementCount == (uint32) vertexCount));
	if ((!any) || (!positioned) || (!UsableTexcoords(this, surfaceCount)))
	{
		return (false);
	}

	// The planes now expect object-space positions. When the vertices are stored in world space,
	// the inverse adapts the planes instead of moving every vertex.
	if (object->GetGeometrySpace() == kGeometrySpaceWorld)
	{
		for (int32 a = 0; a < surfaceCount * 2; a++)
		{
			plane[a] = plane[a] * inverse;
		}
	}

	const uint16 *surface = GetArray<uint16>(kArraySurfaceIndex);
	float *texcoord = GetArray<float>(kArrayTexcoord);
	for (int32 i = 0; i < vertexCount; i++, texcoord += 2)
	{
		int32 s = (surface) ? surface[i] : 0;
		for (int32 k = 0; k < 2; k++)
		{
			const Vector4D& q = plane[s * 2 + k];
			if (derived[s * 2 + k])
			{
				texcoord[k] = Dot(q, position[i]);
			}
		}
	}

	return (true);
}

bool GeometryLevel::TransformTexcoords(const Transformable *, const GeometryObject *object)
{
	int32 surfaceCount = object->GetSurfaceCount();
	const SurfaceData *surfaceData = object->GetSurfaceData();

	bool any = false;
	for (int32 s = 0; s < surfaceCount; s++)
	{
		any |= ((surfaceData[s].textureAlignment[0].alignMode == kTextureAlignNatural) || (surfaceData[s].textureAlignment[1].alignMode == kTextureAlignNatural));
	}

	if ((!any) || (!UsableTexcoords(this, surfaceCount)))
	{
		return (false);
	}

	const uint16 *surface = GetArray<uint16>(kArraySurfaceIndex);
	Vector2D *texcoord = GetArray<Vector2D>(kArrayTexcoord);
	for (int32 i = 0; i < vertexCount; i++)
	{
		const TextureAlignment *alignment = surfaceData[(surface) ? surface[i] : 0].textureAlignment;
		const Vector4D& sPlane = alignment[0].alignPlane;
		const Vector4D& tPlane = alignment[1].alignPlane;
		// Both rows need the original pair. With the rows (0, 1) and (1, 0) the pair (0.2, 0.7)
		// becomes (0.7, 0.2); without the copy the second coordinate would read the new first one
		// and stay 0.7.
		Vector2D old = texcoord[i];
		for (int32 k = 0; k < 2; k++)
		{
			if (alignment[k].alignMode == kTextureAlignNatural)
			{
				Vector2D row = GetNaturalRow(alignment[k].alignPlane, sPlane, tPlane);
				// The row is applied to the stored values, so a second call turns them again. It
				// reads both coordinates, even when the other one is derived from a plane.
				texcoord[i][k] = row.x * old.x + row.y * old.y;
			}
		}
	}

	return (true);
}

bool GeometryLevel::BuildTexcoordArray(const GeometryLevel *source, const Transformable *transformable, const GeometryObject *object)
{
	uint32 count = (uint32) source->vertexCount;
	const ArrayDescriptor descriptor = {kArrayTexcoord, count, 8, 2};
	GeometryLevel level;
	if (!level.AllocateStorage(source, 1, &descriptor))
	{
		return (false);
	}

	// Natural coordinates keep what the source had rather than whatever the new block held.
	void *texcoord = level.GetArray(kArrayTexcoord);
	const ArrayDescriptor *old = source->GetArrayDescriptor(kArrayTexcoord);
	// AllocateStorage does not copy an array that a descriptor names, so the old coordinates are
	// brought over here, provided they are one float pair per vertex.
	if ((texcoord) && (source->GetArray(kArrayTexcoord)) && (old->elementCount == count) && (old->elementSize == 8))
	{
		memcpy(texcoord, source->GetArray(kArrayTexcoord), count * 8);
	}
	else if (texcoord)
	{
		memset(texcoord, 0, count * 8);
	}

	// A level with only natural coordinates is still built.
	if ((!level.GenerateTexcoords(transformable, object)) && (!UsableTexcoords(&level, object->GetSurfaceCount())))
	{
		return (false);
	}

	TakeStorage(&level);
	return (true);
}
