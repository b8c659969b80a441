/*
 * Thins out the vertices along the open boundary of a triangle mesh where that boundary runs
 * straight. TopoMesh turns the source level's triangles into linked vertices, edges and faces,
 * then SimplifyBoundary removes vertices one at a time, rewiring the edges and faces around each.
 * SimplifyOpenEdges repeats such passes until one removes nothing, renumbers the survivors, and
 * copies their arrays into new storage. Until that renumbering, a vertex's index is its place in
 * the source's position array, so all geometric tests must come before it.
 */
#include "geometry/TopoMesh.h"
#include "geometry/GeometryLevel.h"

using namespace Kz;

namespace
{
	// The boundary is straight where the directions into and out of a vertex agree this closely, and two faces
	// lie in one plane where their normals do.
	constexpr float kTopoCollinearDot = 0.9999F;
	// A dot product of 0.9999 between unit vectors is an angle of about 0.8 degrees.
	constexpr float kTopoCoplanarDot = 0.9999F;
}

// The edge holds its two ends as members and links each into the list of its vertex, so a vertex
// reaches its edges through these ends. Slot a of edgeEnd belongs to slot a of edgeVertex, which
// ReplaceVertex relies on.
TopoEdge::TopoEdge(TopoVertex *v0, TopoVertex *v1, TopoFace *f0, TopoFace *f1) : edgeEnd{TopoEdgeEnd(this), TopoEdgeEnd(this)}
{
	edgeVertex[0] = v0;
	edgeVertex[1] = v1;
	edgeFace[0] = f0;
	edgeFace[1] = f1;
	chainEdge = nullptr;
	v0->GetEdgeEndList()->Append(&edgeEnd[0]);
	v1->GetEdgeEndList()->Append(&edgeEnd[1]);
}

void TopoEdge::ReplaceVertex(TopoVertex *vertex, TopoVertex *replacement)
{
	for (int32 a = 0; a < 2; a++)
	{
		if (edgeVertex[a] == vertex)
		{
			edgeVertex[a] = replacement;
			replacement->GetEdgeEndList()->Append(&edgeEnd[a]);
		}
	}
}

TopoMesh::TopoMesh(const GeometryLevel *level)
{
	geometryLevel = level;
	// Set to true only on the last line, so any early return below leaves the mesh marked as
	// incomplete.
	buildComplete = false;

	int32 vertexCount = level->GetVertexCount();
	const ArrayDescriptor *descriptor = level->GetArrayDescriptor(kArrayTriangle);
	const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
	int32 triangleCount = (triangle) ? (int32) descriptor->elementCount : 0;
	// Counted in 16-bit indices rather than bytes: a 6-byte triangle element gives a stride of 3.
	int32 stride = (triangle) ? descriptor->elementSize / 2 : 3;

	// Index tables for the build: vertices and faces by number, and each vertex's chain of the edges that start
	// at it (toward a higher vertex).
	MemoryBlock tableBlock((machine_size) (vertexCount * 2 + triangleCount) * sizeof(void *));
	if (!tableBlock.GetData())
	{
		return;
	}

	TopoVertex **vertexTable = static_cast<TopoVertex **>(tableBlock.GetData());
	TopoEdge **chainTable = reinterpret_cast<TopoEdge **>(vertexTable + vertexCount);
	TopoFace **faceTable = reinterpret_cast<TopoFace **>(chainTable + vertexCount);

	for (int32 a = 0; a < vertexCount; a++)
	{
		TopoVertex *vertex = new TopoVertex(a);
		if (!vertex)
		{
			return;
		}

		vertexList.Append(vertex);
		vertexTable[a] = vertex;
		chainTable[a] = nullptr;
	}

	for (int32 t = 0; t < triangleCount; t++)
	{
		const uint16 *index = &triangle[t * stride];
		// The indices are checked before they are used to look up vertexTable, and one bad
		// triangle abandons the whole build.
		if ((index[0] >= vertexCount) || (index[1] >= vertexCount) || (index[2] >= vertexCount))
		{
			return;
		}

		TopoFace *face = new TopoFace(vertexTable[index[0]], vertexTable[index[1]], vertexTable[index[2]]);
		if (!face)
		{
			return;
		}

		faceList.Append(face);
		faceTable[t] = face;
	}

	// Directed edges third to first, first to second, second to third: those running up are created first.
	for (int32 pass = 0; pass < 2; pass++)
	{
		for (int32 t = 0; t < triangleCount; t++)
		{
			const uint16 *index = &triangle[t * stride];
			for (int32 e = 0; e < 3; e++)
			{
				int32 start = index[(e + 2) % 3];
				int32 end = index[e];
				// An edge between equal indices is skipped, so a triangle that repeats a vertex
				// gets a face but fewer than three edges. Pass 0 takes only edges running to a
				// higher index, pass 1 only those running to a lower one.
				if ((start == end) || ((start < end) != (pass == 0)))
				{
					continue;
				}

				TopoEdge *edge = nullptr;
				if (pass == 1)
				{
					// Two faces with matching winding run along their shared edge in opposite
					// directions. For triangles (0, 1, 2) and (2, 1, 3), pass 0 creates 1 to 2 for
					// the first; in pass 1 the second runs 2 to 1, searches the chain of vertex 1
					// and fills face slot 1 of that edge. An edge whose slot 1 is taken is passed
					// over, so a further face there gets an edge of its own.
					for (TopoEdge *chained = chainTable[end]; chained; chained = chained->chainEdge)
					{
						if ((chained->edgeVertex[1] == vertexTable[start]) && (!chained->edgeFace[1]))
						{
							chained->edgeFace[1] = faceTable[t];
							edge = chained;
							break;
						}
					}

					if (edge)
					{
						continue;
					}
				}

				// The face goes in slot 0 when its edge runs up and in slot 1 when it runs down.
				// An edge created in pass 1 found no partner and keeps slot 0 empty.
				edge = (pass == 0) ? new TopoEdge(vertexTable[start], vertexTable[end], faceTable[t], nullptr) : new TopoEdge(vertexTable[start], vertexTable[end], nullptr, faceTable[t]);
				if (!edge)
				{
					return;
				}

				edgeList.Append(edge);
				if (pass == 0)
				{
					edge->chainEdge = chainTable[start];
					chainTable[start] = edge;
				}
			}
		}
	}

	buildComplete = true;
}

TopoMesh::~TopoMesh()
{
	// The edges go before the vertices because their ends are linked into lists that the vertices
	// hold.
	faceList.Purge();
	edgeList.Purge();
	vertexList.Purge();
}

// Tests each pair of open edges at the vertex and returns the first that continues in a straight
// line. One direction points into the vertex and the other out of it, so a straight run gives a
// dot near 1 and a fold back gives one near -1. The outputs are written only on success.
bool TopoMesh::FindCollinearOpenEdges(TopoVertex *vertex, TopoEdge **edge1, TopoEdge **edge2) const
{
	const Point3D *position = geometryLevel->GetArray<Point3D>(kArrayPosition);
	const Point3D& x = position[vertex->GetVertexIndex()];
	for (const TopoEdgeEnd *end1 = vertex->GetEdgeEndList()->First(); end1; end1 = end1->Next())
	{
		TopoEdge *e1 = end1->GetEdge();
		if (!e1->Open())
		{
			continue;
		}

		Vector3D in = x - position[e1->GetOtherVertex(vertex)->GetVertexIndex()];
		for (const TopoEdgeEnd *end2 = end1->Next(); end2; end2 = end2->Next())
		{
			TopoEdge *e2 = end2->GetEdge();
			if (!e2->Open())
			{
				continue;
			}

			Vector3D out = position[e2->GetOtherVertex(vertex)->GetVertexIndex()] - x;
			float lengths = SquaredMagnitude(in) * SquaredMagnitude(out);
			// One inverse square root normalizes both vectors: in = (1, 0, 0) and out = (2, 0, 0)
			// give a dot of 2 and lengths of 4, hence 2 * 0.5 = 1. An edge of zero length is
			// rejected before the division.
			if ((lengths > 0.0F) && (Dot(in, out) * InverseSqrt(lengths) > kTopoCollinearDot))
			{
				*edge1 = e1;
				*edge2 = e2;
				return (true);
			}
		}
	}

	return (false);
}

Vector3D TopoMesh::CalculateFaceNormal(const TopoFace *face, const Point3D *position)
{
	const Point3D& p0 = position[face->GetVertex(0)->GetVertexIndex()];
	const Point3D& p1 = position[face->GetVertex(1)->GetVertexIndex()];
	const Point3D& p2 = position[face->GetVertex(2)->GetVertexIndex()];
	Vector3D normal = Cross(p1 - p0, p2 - p0);
	float m = SquaredMagnitude(normal);
	// A face without area yields the zero vector, whose dot with any normal is 0, so it never
	// passes the coplanar test.
	return ((m > 0.0F) ? normal * InverseSqrt(m) : normal);
}

// Reaches only the edges in this vertex's list. A null replacement leaves the edge without a face
// on that side.
void TopoMesh::ReplaceEdgeFace(TopoVertex *vertex, const TopoFace *face, TopoFace *replacement)
{
	for (TopoEdgeEnd *end = vertex->GetEdgeEndList()->First(); end; end = end->Next())
	{
		TopoEdge *edge = end->GetEdge();
		for (TopoFace *&f : edge->edgeFace)
		{
			if (f == face)
			{
				f = replacement;
			}
		}
	}
}

// Searches the whole face list, and clears the edges' pointers to each face before deleting it so
// that none is left dangling.
void TopoMesh::DeleteVertexFaces(TopoVertex *vertex)
{
	TopoFace *face = faceList.First();
	while (face)
	{
		TopoFace *next = face->Next();
		if (face->HasVertex(vertex))
		{
			for (int32 k = 0; k < 3; k++)
			{
				ReplaceEdgeFace(face->GetVertex(k), face, nullptr);
			}

			delete face;
		}

		face = next;
	}
}

// Removes the vertex by moving it onto the target across the face of its open edge: the open edge and the inner
// edge of that face go, the face across the inner edge takes the face's place at the target, and everything else
// at the vertex moves to the target.
void TopoMesh::CollapseVertex(TopoVertex *vertex, TopoVertex *target, TopoEdge *openEdge, TopoEdge *innerEdge, TopoFace *face, TopoFace *across)
{
	// Both edges must go before the loop below, which would otherwise carry them to the target
	// along with the rest.
	delete openEdge;
	delete innerEdge;
	ReplaceEdgeFace(target, face, across);

	TopoEdgeEnd *end = vertex->GetEdgeEndList()->First();
	while (end)
	{
		// Read before ReplaceVertex appends this end to the target's list, after which it no
		// longer leads along the vertex's own list.
		TopoEdgeEnd *next = end->Next();
		TopoEdge *edge = end->GetEdge();
		edge->ReplaceVertex(vertex, target);
		for (int32 a = 0; a < 2; a++)
		{
			TopoFace *f = edge->GetFace(a);
			// The collapsed face keeps the old vertex, which is how DeleteVertexFaces finds it
			// afterwards.
			if ((f) && (f != face))
			{
				f->ReplaceVertex(vertex, target);
			}
		}

		end = next;
	}

	DeleteVertexFaces(vertex);
	delete vertex;
}

// Makes one pass over the vertices and reports whether any was removed. Only the current vertex is
// ever deleted, so the saved next pointer stays valid.
bool TopoMesh::SimplifyBoundary(const Point3D *position)
{
	bool removed = false;
	TopoVertex *vertex = vertexList.First();
	while (vertex)
	{
		TopoVertex *next = vertex->Next();
		TopoEdge *e1;
		TopoEdge *e2;
		if (!FindCollinearOpenEdges(vertex, &e1, &e2))
		{
			vertex = next;
			continue;
		}

		TopoVertex *a = e1->GetOtherVertex(vertex);
		TopoVertex *b = e2->GetOtherVertex(vertex);
		TopoFace *f1 = e1->GetOpenFace();
		TopoFace *f2 = e2->GetOpenFace();
		int32 edgeCount = vertex->GetEdgeCount();

		// With three edges, the vertex has two faces sharing one inner edge. No normals are
		// compared: A, X and B are nearly in line, so both triangles lie close to the plane
		// through that line and C.
		if ((edgeCount == 3) && (f1) && (f2) && (f1 != f2))
		{
			// (A, X, C) and (X, B, C) become (A, B, C).
			TopoEdge *inner = nullptr;
			for (TopoEdgeEnd *end = vertex->GetEdgeEndList()->First(); end; end = end->Next())
			{
				if ((end->GetEdge() != e1) && (end->GetEdge() != e2))
				{
					inner = end->GetEdge();
				}
			}

			TopoVertex *c = inner->GetOtherVertex(vertex);
			if ((inner->HasFace(f1)) && (inner->HasFace(f2)) && (f1->HasVertex(c)) && (f2->HasVertex(c)))
			{
				e1->ReplaceVertex(vertex, b);
				f1->ReplaceVertex(vertex, b);
				delete e2;
				delete inner;
				// The edge from B to C bordered f2 and now borders the enlarged f1. That leaves f2
				// as the face still holding the vertex, for the next call to delete.
				ReplaceEdgeFace(b, f2, f1);
				DeleteVertexFaces(vertex);
				delete vertex;
				removed = true;
			}
		}
		else if ((edgeCount > 3) && (f1) && (f2) && (f1 != f2))
		{
			TopoEdge *inner1 = nullptr;
			TopoEdge *inner2 = nullptr;
			for (TopoEdgeEnd *end = vertex->GetEdgeEndList()->First(); end; end = end->Next())
			{
				TopoEdge *edge = end->GetEdge();
				if ((edge == e1) || (edge == e2))
				{
					continue;
				}

				if ((!inner1) && (edge->HasFace(f1)) && (!edge->HasFace(f2)))
				{
					inner1 = edge;
				}

				if ((!inner2) && (edge->HasFace(f2)) && (!edge->HasFace(f1)))
				{
					inner2 = edge;
				}
			}

			// g1 and g2 are the faces beyond the inner edges of f1 and f2. Without both, the
			// vertex stays.
			TopoFace *g1 = (inner1) ? inner1->GetOtherFace(f1) : nullptr;
			TopoFace *g2 = (inner2) ? inner2->GetOtherFace(f2) : nullptr;
			if ((g1) && (g2))
			{
				// The face that vanishes must be coplanar with the one that grows into its place.
				// Sliding onto b across f2 is tried first, then onto a across f1.
				if (Dot(CalculateFaceNormal(f2, position), CalculateFaceNormal(g2, position)) > kTopoCoplanarDot)
				{
					CollapseVertex(vertex, b, e2, inner2, f2, g2);
					removed = true;
				}
				else if (Dot(CalculateFaceNormal(f1, position), CalculateFaceNormal(g1, position)) > kTopoCoplanarDot)
				{
					CollapseVertex(vertex, a, e1, inner1, f1, g1);
					removed = true;
				}
			}
		}

		vertex = next;
	}

	return (removed);
}

// Fills oldIndex so that entry n is the source index of new vertex n: survivors 0, 2 and 5 become
// 0, 1 and 2, with oldIndex = {0, 2, 5}. This overwrites the indices that the position lookups
// use.
int32 TopoMesh::RenumberVertices(int32 *oldIndex, int32 *faceCount)
{
	int32 count = 0;
	for (TopoVertex *vertex = vertexList.First(); vertex; vertex = vertex->Next())
	{
		oldIndex[count] = vertex->GetVertexIndex();
		vertex->SetVertexIndex(count++);
	}

	*faceCount = faceList.GetElementCount();
	return (count);
}

bool GeometryLevel::SimplifyOpenEdges(const GeometryLevel *source)
{
	const Point3D *position = source->GetArray<Point3D>(kArrayPosition);
	if ((!position) || (!source->GetArray(kArrayTriangle)))
	{
		return (false);
	}

	TopoMesh *mesh = new TopoMesh(source);
	if ((!mesh) || (!mesh->Valid()))
	{
		delete mesh;
		return (false);
	}

	// Removing a vertex can make another one removable, hence the repeated passes. Each pass that
	// returns true has deleted at least one vertex, so the loop ends.
	while (mesh->SimplifyBoundary(position))
	{
	}

	// The surviving vertices, numbered anew, and their arrays copied from the source.
	int32 sourceCount = source->GetVertexCount();
	// The extra element keeps the size above zero for a source without vertices.
	MemoryBlock indexBlock((machine_size) (sourceCount + 1) * sizeof(int32));
	int32 *oldIndex = static_cast<int32 *>(indexBlock.GetData());
	if (!oldIndex)
	{
		delete mesh;
		return (false);
	}

	int32 faceCount = 0;
	int32 vertexCount = mesh->RenumberVertices(oldIndex, &faceCount);

	// Only these arrays are carried over; any other vertex array of the source is absent from the
	// result.
	static const int32 kCopiedSlot[6] = {kArrayPosition, kArrayNormal, kArrayColor, kArrayTexcoord0, kArrayTexcoord1, kArraySurfaceIndex};
	ArrayDescriptor descriptor[7];
	int32 arrayCount = 0;
	for (int32 slot : kCopiedSlot)
	{
		const ArrayDescriptor *d = source->GetArrayDescriptor(slot);
		if ((source->GetArray(slot)) && ((slot != kArrayColor) || ((d->elementSize == 4) && (d->componentCount == 1))))
		{
			descriptor[arrayCount++] = {(uint32) slot, (uint32) vertexCount, d->elementSize, d->componentCount};
		}
	}

	// Three 16-bit indices make 6 bytes. This descriptor must stay last, because the copy loop
	// below stops one short of arrayCount to skip it.
	descriptor[arrayCount++] = {kArrayTriangle, (uint32) faceCount, 6, 3};

	// Built in a separate level, so a failed allocation leaves this one unchanged and the source
	// is fully read before TakeStorage.
	GeometryLevel level;
	bool result = level.AllocateStorage(vertexCount, arrayCount, descriptor);
	if (result)
	{
		for (int32 a = 0; a < arrayCount - 1; a++)
		{
			uint32 slot = descriptor[a].arrayIndex;
			uint32 size = descriptor[a].elementSize;
			const uint8 *from = source->GetArray<uint8>(slot);
			uint8 *to = level.GetArray<uint8>(slot);
			for (int32 v = 0; v < vertexCount; v++)
			{
				MemoryMgr::CopyMemory(from + oldIndex[v] * size, to + v * size, size);
			}
		}

		uint16 *triangle = level.GetArray<uint16>(kArrayTriangle);
		// The faces refer to vertices that already carry their new numbers. Renumbering never
		// raises an index, so those that fitted in 16 bits still do.
		for (const TopoFace *face = mesh->GetFirstFace(); face; face = face->Next())
		{
			for (int32 k = 0; k < 3; k++)
			{
				*triangle++ = (uint16) face->GetVertex(k)->GetVertexIndex();
			}
		}

		TakeStorage(&level);
	}

	delete mesh;
	// True means that the new storage was taken, even if no vertex was removed.
	return (result);
}
