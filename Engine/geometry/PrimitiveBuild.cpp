/*
 * Collects the vertices and triangles of one level into arrays sized in advance. A shape calls
 * Allocate with its exact counts, then adds vertices and triangles, and Finish compares the
 * running indices with those counts. The indices keep advancing past the end while the writes are
 * dropped, so a wrong layout shows up at Finish and does not overrun the arrays.
 */
#include "geometry/PrimitiveBuild.h"
#include "geometry/Primitive.h"

using namespace Kz;

PrimitiveLevelBuilder::PrimitiveLevelBuilder()
{
	vertexCount = 0;
	triangleCount = 0;
	vertexIndex = 0;
	triangleIndex = 0;
	positionArray = nullptr;
	normalArray = nullptr;
	texcoordArray = nullptr;
	surfaceArray = nullptr;
	triangleArray = nullptr;
}

bool PrimitiveLevelBuilder::Allocate(int64 vertices, int64 triangles, bool surfaceIndices)
{
	// The counts arrive in 64 bits so that products of large subdivisions reach this test without
	// wrapping; triangles may number up to 262144.
	if ((vertices < 3) || (vertices > PrimitiveGeometryObject::kMaxPrimitiveVertexCount) || (triangles < 1) || (triangles > 4 * (int64) PrimitiveGeometryObject::kMaxPrimitiveVertexCount))
	{
		return (false);
	}

	uint32 count = (uint32) vertices;
	const ArrayDescriptor descriptor[5] =
	{
		{kArrayPosition, count, sizeof(Point3D), 3},
		{kArrayNormal, count, sizeof(Vector3D), 3},
		{kArrayTexcoord, count, sizeof(Vector2D), 2},
		{kArrayTriangle, (uint32) triangles, sizeof(Triangle), 3},
		{kArraySurfaceIndex, count, 2, 1}
	};

	// A count of 4 drops the last descriptor, so the surface index entry must stay last.
	if (!workingLevel.AllocateStorage((int32) count, (surfaceIndices) ? 5 : 4, descriptor))
	{
		return (false);
	}

	vertexCount = (int32) vertices;
	triangleCount = (int32) triangles;
	vertexIndex = 0;
	triangleIndex = 0;
	positionArray = workingLevel.GetArray<Point3D>(kArrayPosition);
	normalArray = workingLevel.GetArray<Vector3D>(kArrayNormal);
	texcoordArray = workingLevel.GetArray<Vector2D>(kArrayTexcoord);
	surfaceArray = workingLevel.GetArray<uint16>(kArraySurfaceIndex);
	triangleArray = workingLevel.GetArray<Triangle>(kArrayTriangle);
	return (true);
}

int32 PrimitiveLevelBuilder::AddVertex(const Point3D& position, const Vector3D& normal, float s, float t, int32 surface)
{
	int32 index = vertexIndex++;
	if (index < vertexCount)
	{
		positionArray[index] = position;
		normalArray[index] = normal;
		texcoordArray[index].Set(s, t);
		if (surfaceArray)
		{
			surfaceArray[index] = (uint16) surface;
		}
	}

	return (index);
}

void PrimitiveLevelBuilder::AddTriangle(int32 a, int32 b, int32 c)
{
	int32 index = triangleIndex++;
	if (index < triangleCount)
	{
		// An index beyond the vertices is caught with the counts: Finish fails for any layout that makes one.
		Triangle& triangle = triangleArray[index];
		triangle.index[0] = (uint16) a;
		triangle.index[1] = (uint16) b;
		triangle.index[2] = (uint16) c;
		if ((a >= vertexCount) || (b >= vertexCount) || (c >= vertexCount) || (a < 0) || (b < 0) || (c < 0))
		{
			// One past the count can never become equal to it again, as later calls only raise the
			// index.
			triangleIndex = triangleCount + 1;
		}
	}
}

void PrimitiveLevelBuilder::AddCapStrip(int32 first, int32 n, bool second)
{
	int32 h = n / 2;
	int32 swap = (second) ? 1 : 0;
	auto add = [this, first, swap](int32 a, int32 b, int32 c)
	{
		if (swap)
		{
			AddTriangle(first + b, first + a, first + c);
		}
		else
		{
			AddTriangle(first + a, first + b, first + c);
		}
	};

	// With n = 6 the triangles are (1, 0, 5), (2, 1, 5), (4, 2, 5) and (4, 3, 2). The loop joins
	// the two sides of the ring, while the first and last calls close its ends; swapping two
	// corners reverses the facing.
	add(1, 0, n - 1);
	for (int32 k = 2; k < h; k++)
	{
		add(k, k - 1, n - k + 1);
		add(n - k, k, n - k + 1);
	}

	add(h + 1, h, h - 1);
}
