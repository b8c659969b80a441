#pragma once

#include "core/Triangulation.h"
#include "geometry/GeometryLevel.h"

// What the parametric shapes share while they fill a level: the arrays they write, the quad and cap patterns and
// the grid and angle steps. Only the primitive sources include it.
namespace Kz
{
	// The single-precision turn and half turn the shapes take their angles from.
	constexpr float kPrimitiveTwoPi = 6.2831855F;
	constexpr float kPrimitivePi = 3.1415927F;
	constexpr float kPrimitiveHalfPi = 1.5707964F;

	// A working level of positions, normals, first texture coordinates, optional surface indices and triangles,
	// written vertex by vertex and triangle by triangle. Writes beyond the counts it was allocated with are dropped
	// and make Finish fail, so a shape whose counts disagree with its layout never builds.
	class PrimitiveLevelBuilder
	{
		private:

			GeometryLevel	workingLevel;

			int32			vertexCount;
			int32			triangleCount;
			int32			vertexIndex;
			int32			triangleIndex;

			Point3D			*positionArray;
			Vector3D		*normalArray;
			Vector2D		*texcoordArray;
			uint16			*surfaceArray;
			Triangle		*triangleArray;

		public:

			PrimitiveLevelBuilder();

			// False when the vertices are more than 16-bit indices reach, or memory runs out.
			bool Allocate(int64 vertices, int64 triangles, bool surfaceIndices);

			GeometryLevel *GetLevel(void)
			{
				return (&workingLevel);
			}

			// The index the next vertex gets.
			int32 GetVertexIndex(void) const
			{
				return (vertexIndex);
			}

			const Point3D& GetPosition(int32 index) const
			{
				return (positionArray[index]);
			}

			const Vector3D& GetNormal(int32 index) const
			{
				return (normalArray[index]);
			}

			// Returns the vertex's index.
			int32 AddVertex(const Point3D& position, const Vector3D& normal, float s, float t, int32 surface = 0);

			// A vertex at the position of an earlier one.
			int32 CopyVertex(int32 index, const Vector3D& normal, float s, float t, int32 surface = 0)
			{
				Point3D position = positionArray[index];
				return (AddVertex(position, normal, s, t, surface));
			}

			void AddTriangle(int32 a, int32 b, int32 c);

			// The two triangles of a quad whose corner a is followed by b along the rows and c across the columns,
			// d opposite a; counter-clockwise seen from the side that (c - a) x (b - a) points to. The even
			// diagonal runs from b to c, the odd one from a to d.
			void AddQuad(int32 a, int32 b, int32 c, int32 d, bool evenDiagonal)
			{
				if (evenDiagonal)
				{
					AddTriangle(a, c, b);
					AddTriangle(b, c, d);
				}
				else
				{
					AddTriangle(a, c, d);
					AddTriangle(a, d, b);
				}
			}

			// The two triangles of a grid cell whose corner a is followed by b along its row and c in the row above,
			// d opposite a; counter-clockwise seen from the side that (b - a) x (c - a) points to. The even split
			// runs from b to c, the odd one from a to d.
			void AddCell(int32 a, int32 b, int32 c, int32 d, bool evenSplit)
			{
				if (evenSplit)
				{
					AddTriangle(a, b, c);
					AddTriangle(b, d, c);
				}
				else
				{
					AddTriangle(a, b, d);
					AddTriangle(a, d, c);
				}
			}

			// The n - 2 triangles zig-zagging across a ring of n vertices (n even) starting at first, whose angles
			// run counter-clockwise about +z (or about the ring's axis). The first cap faces against that axis,
			// the second along it.
			void AddCapStrip(int32 first, int32 n, bool second);

			// True when exactly the allocated vertices and triangles were written.
			bool Finish(void) const
			{
				return ((vertexIndex == vertexCount) && (triangleIndex == triangleCount));
			}
	};

	// A coordinate k / n of the way along a size, exactly the size at the end, so that the vertices that faces
	// share along an edge agree to the bit.
	inline float GridCoordinate(float size, int32 k, int32 n)
	{
		return ((k == n) ? size : size * ((float) k / (float) n));
	}

	// Lowers a count to an even one, or to a multiple of 4.
	inline int32 EvenCount(int32 count)
	{
		return (count & ~1);
	}

	inline int32 QuadrupleCount(int32 count)
	{
		return (count & ~3);
	}

	// The angle 2 pi k / n.
	inline float TurnAngle(int32 k, int32 n)
	{
		return (kPrimitiveTwoPi * (float) k / (float) n);
	}
}
