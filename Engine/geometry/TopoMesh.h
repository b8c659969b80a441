#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Vector.h"

namespace Kz
{
	class GeometryLevel;
	class TopoEdge;
	class TopoFace;

	// Every part of a topological mesh comes from the "TopoMesh" heap.
	typedef Memory<TopoMesh> TopoMemory;

	// One end of an edge, in the edge-end list of the vertex it ends at.
	class TopoEdgeEnd : public ListElement<TopoEdgeEnd>
	{
		private:

			TopoEdge	*owningEdge;

		public:

			explicit TopoEdgeEnd(TopoEdge *edge)
			{
				owningEdge = edge;
			}

			TopoEdge *GetEdge(void) const
			{
				return (owningEdge);
			}
	};

	class TopoVertex : public ListElement<TopoVertex>, public TopoMemory
	{
		private:

			int32					vertexIndex;
			List<TopoEdgeEnd>		edgeEndList;

		public:

			explicit TopoVertex(int32 index)
			{
				vertexIndex = index;
			}

			// The ends belong to their edges.
			~TopoVertex() override
			{
				edgeEndList.RemoveAll();
			}

			int32 GetVertexIndex(void) const
			{
				return (vertexIndex);
			}

			void SetVertexIndex(int32 index)
			{
				vertexIndex = index;
			}

			List<TopoEdgeEnd> *GetEdgeEndList(void)
			{
				return (&edgeEndList);
			}

			int32 GetEdgeCount(void) const
			{
				return (edgeEndList.GetElementCount());
			}
	};

	// An edge between two vertices with the faces on its two sides (null where there is none). The first face
	// is the one in whose winding the edge runs from the first vertex to the second. Deleting an edge takes its
	// ends out of the vertices' lists.
	class TopoEdge : public ListElement<TopoEdge>, public TopoMemory
	{
		friend class TopoMesh;

		private:

			TopoVertex		*edgeVertex[2];
			TopoFace		*edgeFace[2];
			TopoEdgeEnd		edgeEnd[2];
			TopoEdge		*chainEdge;

		public:

			TopoEdge(TopoVertex *v0, TopoVertex *v1, TopoFace *f0, TopoFace *f1);

			TopoVertex *GetVertex(int32 index) const
			{
				return (edgeVertex[index]);
			}

			TopoFace *GetFace(int32 index) const
			{
				return (edgeFace[index]);
			}

			bool Open(void) const
			{
				return ((!edgeFace[0]) || (!edgeFace[1]));
			}

			// The vertex at the other end from the given one.
			TopoVertex *GetOtherVertex(const TopoVertex *vertex) const
			{
				return ((edgeVertex[0] == vertex) ? edgeVertex[1] : edgeVertex[0]);
			}

			// The face on the side that is not the given one's.
			TopoFace *GetOtherFace(const TopoFace *face) const
			{
				return ((edgeFace[0] == face) ? edgeFace[1] : edgeFace[0]);
			}

			bool HasFace(const TopoFace *face) const
			{
				return ((edgeFace[0] == face) || (edgeFace[1] == face));
			}

			// The only face of an open edge.
			TopoFace *GetOpenFace(void) const
			{
				return ((edgeFace[0]) ? edgeFace[0] : edgeFace[1]);
			}

			// Moves the end at one vertex to another.
			void ReplaceVertex(TopoVertex *vertex, TopoVertex *replacement);
	};

	class TopoFace : public ListElement<TopoFace>, public TopoMemory
	{
		private:

			TopoVertex		*faceVertex[3];

		public:

			TopoFace(TopoVertex *v0, TopoVertex *v1, TopoVertex *v2)
			{
				faceVertex[0] = v0;
				faceVertex[1] = v1;
				faceVertex[2] = v2;
			}

			TopoVertex *GetVertex(int32 index) const
			{
				return (faceVertex[index]);
			}

			bool HasVertex(const TopoVertex *vertex) const
			{
				return ((faceVertex[0] == vertex) || (faceVertex[1] == vertex) || (faceVertex[2] == vertex));
			}

			void ReplaceVertex(const TopoVertex *vertex, TopoVertex *replacement)
			{
				for (TopoVertex *&v : faceVertex)
				{
					if (v == vertex)
					{
						v = replacement;
					}
				}
			}
	};

	// The vertices, edges and faces of a geometry level's triangles with their adjacency, for simplifying the
	// open boundaries of a mesh. Positions are never moved: vertices, edges and faces are only removed and the
	// rest re-linked.
	class TopoMesh : public TopoMemory
	{
		private:

			const GeometryLevel		*geometryLevel;
			bool					buildComplete;

			// Destroyed in reverse: faces, then edges (whose ends leave the vertices), then vertices.
			List<TopoVertex>		vertexList;
			List<TopoEdge>			edgeList;
			List<TopoFace>			faceList;

			void CollapseVertex(TopoVertex *vertex, TopoVertex *target, TopoEdge *openEdge, TopoEdge *innerEdge, TopoFace *face, TopoFace *across);

		public:

			// Builds the topology of the level's triangles. An edge that a third triangle also uses gets an edge
			// of its own for that triangle. False from Valid when memory ran out or a triangle names a missing
			// vertex.
			explicit TopoMesh(const GeometryLevel *level);
			~TopoMesh();

			TopoMesh(const TopoMesh&) = delete;
			TopoMesh& operator =(const TopoMesh&) = delete;

			bool Valid(void) const
			{
				return (buildComplete);
			}

			const GeometryLevel *GetGeometryLevel(void) const
			{
				return (geometryLevel);
			}

			TopoVertex *GetFirstVertex(void) const
			{
				return (vertexList.First());
			}

			TopoEdge *GetFirstEdge(void) const
			{
				return (edgeList.First());
			}

			TopoFace *GetFirstFace(void) const
			{
				return (faceList.First());
			}

			int32 GetVertexCount(void) const
			{
				return (vertexList.GetElementCount());
			}

			int32 GetFaceCount(void) const
			{
				return (faceList.GetElementCount());
			}

			// Two open edges at the vertex whose far ends A and B make the vertex lie inside a straight boundary
			// A-X-B; false when there are none.
			bool FindCollinearOpenEdges(TopoVertex *vertex, TopoEdge **edge1, TopoEdge **edge2) const;

			// The unit normal of the face, from the positions.
			static Vector3D CalculateFaceNormal(const TopoFace *face, const Point3D *position);

			// In every edge at the vertex, the face is replaced by the replacement in whichever slot holds it.
			static void ReplaceEdgeFace(TopoVertex *vertex, const TopoFace *face, TopoFace *replacement);

			// Deletes every face that uses the vertex; edges that still name such a face lose it.
			void DeleteVertexFaces(TopoVertex *vertex);

			// One pass over the vertices removing those that lie inside a straight open boundary; true when a
			// vertex was removed. Callers repeat it until it returns false.
			bool SimplifyBoundary(const Point3D *position);

			// Numbers the vertices in list order, writing each one's former index at its new place; returns the
			// vertex count, and the face count in faceCount.
			int32 RenumberVertices(int32 *oldIndex, int32 *faceCount);
	};
}
