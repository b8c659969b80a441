#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Vector.h"

namespace Kz
{
	// The editable polygon model that mesh builders turn into geometry levels and back: surfaces made of
	// polygons made of vertices. Records are many and small, so all three come from the paged vertex heap.

	class GeometryVertex : public ListElement<GeometryVertex>, public Memory<GeometryVertex>
	{
		public:

			Point3D			position;
			Vector3D		normal;
			ColorRGBA		color;
			Vector2D		texcoord[2];

			// The vertex's entry in the skin data it was built from.
			int32			skinIndex;

			// Position, texture coordinates and skin index are the builder's to fill; the normal points up and
			// the colour is transparent black.
			GeometryVertex();
	};

	// The vertices in winding order; the polygon owns them.
	class GeometryPolygon : public ListElement<GeometryPolygon>, public Memory<GeometryVertex>
	{
		public:

			List<GeometryVertex>	vertexList;
	};

	enum : uint32
	{
		// The vertices carry normals the builder may use.
		kSurfaceValidNormals	= 1 << 0
	};

	// The surface owns its polygons.
	class GeometrySurface : public ListElement<GeometrySurface>, public Memory<GeometryVertex>
	{
		public:

			uint32					surfaceFlags;
			int32					texcoordCount;
			List<GeometryPolygon>	polygonList;

			// No flags and one set of texture coordinates.
			GeometrySurface();
	};

	// A piece of the section of a mesh by a plane, made from one end point and completed by a second. The mask
	// tells which ends are set.
	class SectionSegment : public ListElement<SectionSegment>, public MainMemory
	{
		public:

			uint32		endpointMask;
			Point3D		endpoint[2];

			// The end point in the slot (0 or 1) is set.
			SectionSegment(int32 slot, const Point3D& p);
	};

	// A polygon being cut into triangles by its ears: per vertex a reflex flag, an active flag (cleared when
	// its ear is cut off) and its point, all in one block.
	class TriangulationRing : public ListElement<TriangulationRing>, public MainMemory
	{
		private:

			int32		vertexCount;
			uint8		*reflexFlag;
			uint8		*activeFlag;
			Point3D		*ringPoint;

		public:

			// Every vertex active; the points are the caller's to set. Without memory the ring has no vertices.
			explicit TriangulationRing(int32 count);
			~TriangulationRing();

			TriangulationRing(const TriangulationRing&) = delete;
			TriangulationRing& operator =(const TriangulationRing&) = delete;

			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			Point3D *GetPointArray(void)
			{
				return (ringPoint);
			}

			const Point3D *GetPointArray(void) const
			{
				return (ringPoint);
			}

			bool Reflex(int32 index) const
			{
				return (reflexFlag[index] != 0);
			}

			bool Active(int32 index) const
			{
				return (activeFlag[index] != 0);
			}

			void SetActive(int32 index, bool active)
			{
				activeFlag[index] = (uint8) active;
			}

			int32 GetActiveCount(void) const;

			// The nearest active vertex after (before) the index, wrapping around; the index itself when it is
			// the only active one.
			int32 GetNextActive(int32 index) const;
			int32 GetPreviousActive(int32 index) const;

			// Recomputes whether the vertex turns the wrong way about the normal between its active
			// neighbours, stores it and returns it.
			bool CalculateReflex(int32 index, const Vector3D& normal);

			// The first active reflex vertex whose next active vertex is not reflex, with that vertex in *next;
			// -1 when there is none.
			int32 FindEarCandidate(int32 *next) const;
	};
}
