#include "geometry/PrimitiveShapes.h"
#include "geometry/PrimitiveBuild.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kShapeChunkSize		= 'SIZE'
	};

	const Vector4D kPlaneX(1.0F, 0.0F, 0.0F, 0.0F);
	const Vector4D kPlaneY(0.0F, 1.0F, 0.0F, 0.0F);
	const Vector4D kPlaneZ(0.0F, 0.0F, 1.0F, 0.0F);
	const Vector4D kPlaneNegativeX(-1.0F, 0.0F, 0.0F, 0.0F);
	const Vector4D kPlaneNegativeY(0.0F, -1.0F, 0.0F, 0.0F);

	// The flat shapes map their plane by object planes fixed to the world; the annulus keeps its own ring
	// coordinates. The box's and pyramid's sides, bottom and top each map their own plane.
	const TextureAlignment kPlanarMapping[1][2] = {{{kTextureAlignGlobalObjectPlane, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneY}}};
	const TextureAlignment kNaturalMapping[1][2] = {{{kTextureAlignNatural, kPlaneX}, {kTextureAlignNatural, kPlaneY}}};

	const TextureAlignment kBoxMapping[6][2] =
	{
		{{kTextureAlignGlobalObjectPlane, kPlaneY}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, kPlaneNegativeX}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, kPlaneNegativeY}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, kPlaneNegativeX}, {kTextureAlignGlobalObjectPlane, kPlaneY}},
		{{kTextureAlignGlobalObjectPlane, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneY}}
	};

	// The layouts need the mappings above; the box's serves the pyramid's first five surfaces.
	const SizedPrimitiveGeometryObject::ShapeLayout kPlateLayout = {2, 1, 1, 1, 1, kPlanarMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kDiskLayout = {2, 1, 2, 32, 1, kPlanarMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kHoleLayout = {4, 1, 2, 32, 1, kPlanarMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kAnnulusLayout = {4, 1, 2, 32, 1, kNaturalMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kBoxLayout = {3, 6, 1, 1, 1, kBoxMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kPyramidLayout = {3, 5, 1, 1, 1, kBoxMapping};

	// The segments around an ellipse of a flat shape: at least 8, even.
	int32 GetEllipseSegmentCount(int32 subdivision, int32 level)
	{
		return (EvenCount(PrimitiveGeometryObject::GetLevelSubdivision(subdivision, level, 8)));
	}

	// A flat shape's vertex: in the plane z = 0, facing +z.
	int32 AddFlatVertex(PrimitiveLevelBuilder& builder, float x, float y, float s, float t)
	{
		return (builder.AddVertex(Point3D(x, y, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), s, t));
	}

	// The cells of a grid of columns + 1 vertices per row from first, split in a checkerboard.
	void AddGridCells(PrimitiveLevelBuilder& builder, int32 first, int32 columns, int32 rows)
	{
		int32 stride = columns + 1;
		for (int32 j = 0; j < rows; j++)
		{
			for (int32 k = 0; k < columns; k++)
			{
				int32 a = first + j * stride + k;
				builder.AddCell(a, a + 1, a + stride, a + stride + 1, ((k + j) & 1) == 0);
			}
		}
	}

	// The square grid of a box's or pyramid's horizontal face, n cells on a side: at z with rows along y, its
	// columns running along +x for a face up and along -x for a face down, so that both face outward.
	void AddHorizontalFace(PrimitiveLevelBuilder& builder, const Vector3D& size, float z, int32 n, bool up, int32 surface)
	{
		int32 first = builder.GetVertexIndex();
		Vector3D normal(0.0F, 0.0F, (up) ? 1.0F : -1.0F);
		for (int32 j = 0; j <= n; j++)
		{
			float y = GridCoordinate(size.y, j, n);
			for (int32 k = 0; k <= n; k++)
			{
				float x = GridCoordinate(size.x, (up) ? k : n - k, n);
				builder.AddVertex(Point3D(x, y, z), normal, (float) k / (float) n, (float) j / (float) n, surface);
			}
		}

		AddGridCells(builder, first, n, n);
	}

	// The four sides of a box and a pyramid, in order, at x = size, y = size, x = 0 and y = 0.
	const Vector3D kSideNormal[4] = {Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, -1.0F, 0.0F)};

	// The position on side face f at a run across the face from u (the fraction along it) with its complement
	// uc, and at height z. The coordinates that two faces share are computed from the same values, so their
	// edge vertices agree to the bit.
	Point3D SidePosition(int32 face, const Vector3D& size, float u, float uc, float z, float near, float far)
	{
		switch (face)
		{
			case 0:

				return (Point3D(size.x * far, size.y * u, z));

			case 1:

				return (Point3D(size.x * uc, size.y * far, z));

			case 2:

				return (Point3D(size.x * near, size.y * uc, z));
		}

		return (Point3D(size.x * u, size.y * near, z));
	}
}

SizedPrimitiveGeometryObject::SizedPrimitiveGeometryObject(uint32 type, const ShapeLayout& layout) : PrimitiveGeometryObject(type)
{
	sizeCount = layout.sizeCount;
	SetStaticSurfaceData(layout.surfaceCount, shapeSurface);

	// A shape made empty and sized afterwards maps its surfaces as one made at its size; unpacking replaces
	// the mapping with the stored one.
	for (int32 surface = 0; surface < layout.surfaceCount; surface++)
	{
		shapeSurface[surface].textureAlignment[0] = layout.surfaceAlignment[surface][0];
		shapeSurface[surface].textureAlignment[1] = layout.surfaceAlignment[surface][1];
	}
}

SizedPrimitiveGeometryObject::SizedPrimitiveGeometryObject(uint32 type, const ShapeLayout& layout, std::initializer_list<float> size) : SizedPrimitiveGeometryObject(type, layout)
{
	int32 a = 0;
	for (float value : size)
	{
		if (a < kMaxShapeSizeCount)
		{
			shapeSize[a++] = value;
		}
	}

	// The records' flags and material indices start at 0.
	SetPrimitiveLevelCount(layout.levelCount);
	SetSubdivision(layout.xSubdivision, layout.ySubdivision);
}

int32 SizedPrimitiveGeometryObject::GetObjectSize(float *size) const
{
	for (int32 a = 0; a < sizeCount; a++)
	{
		size[a] = shapeSize[a];
	}

	return (sizeCount);
}

void SizedPrimitiveGeometryObject::SetObjectSize(const float *size)
{
	for (int32 a = 0; a < sizeCount; a++)
	{
		shapeSize[a] = size[a];
	}
}

void SizedPrimitiveGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	PrimitiveGeometryObject::Pack(data, packFlags);

	data << ChunkHeader{kShapeChunkSize, (uint32) sizeCount * 4};
	for (int32 a = 0; a < sizeCount; a++)
	{
		data << shapeSize[a];
	}

	data << TerminatorChunk;
}

void SizedPrimitiveGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PrimitiveGeometryObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SizedPrimitiveGeometryObject::UnpackChunk, data, unpackFlags);
}

bool SizedPrimitiveGeometryObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kShapeChunkSize)
	{
		return (false);
	}

	ReadChunkFloats(chunk, data, sizeCount, shapeSize);
	return (true);
}

PlateGeometryObject::PlateGeometryObject() : SizedPrimitiveGeometryObject(kPrimitivePlate, kPlateLayout)
{
}

PlateGeometryObject::PlateGeometryObject(const Vector2D& size) : SizedPrimitiveGeometryObject(kPrimitivePlate, kPlateLayout, {size.x, size.y})
{
}

bool PlateGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	return ((center.x < -radius) || (center.x > shapeSize[0] + radius) || (center.y < -radius) || (center.y > shapeSize[1] + radius) || (std::fabs(center.z) > radius));
}

bool PlateGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 nx = GetLevelSubdivision(GetXSubdivision(), level, 1);
	int32 ny = GetLevelSubdivision(GetYSubdivision(), level, 1);

	PrimitiveLevelBuilder builder;
	if (!builder.Allocate((int64) (nx + 1) * (ny + 1), 2 * (int64) nx * ny, false))
	{
		return (false);
	}

	for (int32 j = 0; j <= ny; j++)
	{
		float y = GridCoordinate(shapeSize[1], j, ny);
		for (int32 k = 0; k <= nx; k++)
		{
			AddFlatVertex(builder, GridCoordinate(shapeSize[0], k, nx), y, (float) k / (float) nx, (float) j / (float) ny);
		}
	}

	AddGridCells(builder, 0, nx, ny);
	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

DiskGeometryObject::DiskGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveDisk, kDiskLayout)
{
}

DiskGeometryObject::DiskGeometryObject(const Vector2D& size) : SizedPrimitiveGeometryObject(kPrimitiveDisk, kDiskLayout, {size.x, size.y})
{
}

bool DiskGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	return (std::fabs(center.z) > radius);
}

bool DiskGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetEllipseSegmentCount(GetXSubdivision(), level);
	int32 rings = GetLevelSubdivision(GetYSubdivision(), level, 1);
	float rx = shapeSize[0];
	float ry = shapeSize[1];

	PrimitiveLevelBuilder builder;
	if (rings == 1)
	{
		// Without inner rings the rim alone is triangulated, with no centre vertex.
		if (!builder.Allocate(n, n - 2, false))
		{
			return (false);
		}

		for (int32 k = 0; k < n; k++)
		{
			float angle = TurnAngle(k, n);
			float c = cosf(angle);
			float s = sinf(angle);
			AddFlatVertex(builder, rx * c, ry * s, 0.5F + 0.5F * c, 0.5F + 0.5F * s);
		}

		builder.AddCapStrip(0, n, true);
	}
	else
	{
		if (!builder.Allocate(1 + (int64) rings * n, (int64) (2 * rings - 1) * n, false))
		{
			return (false);
		}

		AddFlatVertex(builder, 0.0F, 0.0F, 0.5F, 0.5F);
		for (int32 k = 0; k < n; k++)
		{
			float angle = TurnAngle(k, n);
			float c = cosf(angle);
			float s = sinf(angle);
			for (int32 m = 1; m <= rings; m++)
			{
				float f = GridCoordinate(1.0F, m, rings);
				float x = rx * f * c;
				float y = ry * f * s;
				AddFlatVertex(builder, x, y, 0.5F + x / (2.0F * rx), 0.5F + y / (2.0F * ry));
			}
		}

		for (int32 k = 0; k < n; k++)
		{
			int32 next = (k + 1) % n;
			builder.AddTriangle(0, 1 + k * rings, 1 + next * rings);
			for (int32 m = 1; m < rings; m++)
			{
				int32 a = k * rings + m;
				int32 a1 = next * rings + m;
				builder.AddCell(a, a + 1, a1, a1 + 1, ((m + k) & 1) != 0);
			}
		}
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

HoleGeometryObject::HoleGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveHole, kHoleLayout)
{
}

HoleGeometryObject::HoleGeometryObject(const Vector2D& innerSize, const Vector2D& outerSize) : SizedPrimitiveGeometryObject(kPrimitiveHole, kHoleLayout, {innerSize.x, innerSize.y, outerSize.x, outerSize.y})
{
}

bool HoleGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	return ((std::fabs(center.x) > shapeSize[2] + radius) || (std::fabs(center.y) > shapeSize[3] + radius) || (std::fabs(center.z) > radius));
}

bool HoleGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetEllipseSegmentCount(GetXSubdivision(), level);
	float hx = shapeSize[0];
	float hy = shapeSize[1];
	float ox = shapeSize[2];
	float oy = shapeSize[3];

	PrimitiveLevelBuilder builder;
	if (!builder.Allocate(n + 4, n + 4, false))
	{
		return (false);
	}

	AddFlatVertex(builder, ox, oy, 1.0F, 1.0F);
	AddFlatVertex(builder, -ox, oy, 0.0F, 1.0F);
	AddFlatVertex(builder, -ox, -oy, 0.0F, 0.0F);
	AddFlatVertex(builder, ox, -oy, 1.0F, 0.0F);
	for (int32 k = 0; k < n; k++)
	{
		float angle = TurnAngle(k, n);
		float x = hx * cosf(angle);
		float y = hy * sinf(angle);
		AddFlatVertex(builder, x, y, (x + ox) / (2.0F * ox), (y + oy) / (2.0F * oy));
	}

	// Corner i fans over the rim from the first rim vertex at or past the angle 90 i degrees. When n is not a
	// multiple of 4, the segments that straddle the y axis go to the corners before them (0 and 2): each lies in
	// the convex trapezoid between the two corners of its side and their rim vertices, so the fans never cross the
	// hole. The triangle count stays n + 4.
	for (int32 i = 0; i < 4; i++)
	{
		int32 start = (n * i + 3) / 4;
		int32 end = (n * (i + 1) + 3) / 4;
		builder.AddTriangle(i, 4 + start, (i + 3) % 4);
		for (int32 j = start; j < end; j++)
		{
			builder.AddTriangle(i, 4 + (j + 1) % n, 4 + j);
		}
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

AnnulusGeometryObject::AnnulusGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveAnnulus, kAnnulusLayout)
{
}

AnnulusGeometryObject::AnnulusGeometryObject(const Vector2D& outerSize, const Vector2D& innerSize) : SizedPrimitiveGeometryObject(kPrimitiveAnnulus, kAnnulusLayout, {innerSize.x, innerSize.y, outerSize.x, outerSize.y})
{
}

bool AnnulusGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	return (std::fabs(center.z) > radius);
}

bool AnnulusGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetEllipseSegmentCount(GetXSubdivision(), level);
	int32 rings = GetLevelSubdivision(GetYSubdivision(), level, 1);
	float ix = shapeSize[0];
	float iy = shapeSize[1];
	float ox = shapeSize[2];
	float oy = shapeSize[3];

	PrimitiveLevelBuilder builder;
	if (!builder.Allocate((int64) (rings + 1) * n, 2 * (int64) rings * n, false))
	{
		return (false);
	}

	for (int32 k = 0; k < n; k++)
	{
		float angle = TurnAngle(k, n);
		float c = cosf(angle);
		float s = sinf(angle);
		for (int32 m = 0; m <= rings; m++)
		{
			float f = GridCoordinate(1.0F, m, rings);
			float x = c * (ox * f + ix * (1.0F - f));
			float y = s * (oy * f + iy * (1.0F - f));
			AddFlatVertex(builder, x, y, (x + ox) / (2.0F * ox), 0.5F + y / (2.0F * oy));
		}
	}

	for (int32 k = 0; k < n; k++)
	{
		int32 next = (k + 1) % n;
		for (int32 m = 0; m < rings; m++)
		{
			int32 a = k * (rings + 1) + m;
			int32 a1 = next * (rings + 1) + m;
			builder.AddCell(a, a + 1, a1, a1 + 1, ((m + k) & 1) != 0);
		}
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

BoxGeometryObject::BoxGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveBox, kBoxLayout)
{
}

BoxGeometryObject::BoxGeometryObject(const Vector3D& size) : SizedPrimitiveGeometryObject(kPrimitiveBox, kBoxLayout, {size.x, size.y, size.z})
{
}

bool BoxGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	for (int32 a = 0; a < 3; a++)
	{
		if ((center[a] < -radius) || (center[a] > shapeSize[a] + radius))
		{
			return (true);
		}
	}

	return (false);
}

bool BoxGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 nx = GetLevelSubdivision(GetXSubdivision(), level, 1);
	int32 ny = GetLevelSubdivision(GetYSubdivision(), level, 1);
	bool caps = ((GetPrimitiveFlags() & kPrimitiveCaps) != 0);
	Vector3D size(shapeSize[0], shapeSize[1], shapeSize[2]);

	int64 capCells = (caps) ? (int64) nx * nx : 0;
	int64 capVertices = (caps) ? 2 * (int64) (nx + 1) * (nx + 1) : 0;
	PrimitiveLevelBuilder builder;
	if (!builder.Allocate(4 * (int64) (nx + 1) * (ny + 1) + capVertices, 8 * (int64) nx * ny + 4 * capCells, true))
	{
		return (false);
	}

	for (int32 face = 0; face < 4; face++)
	{
		int32 first = builder.GetVertexIndex();
		for (int32 j = 0; j <= ny; j++)
		{
			float z = GridCoordinate(size.z, j, ny);
			for (int32 k = 0; k <= nx; k++)
			{
				float u = GridCoordinate(1.0F, k, nx);
				float uc = GridCoordinate(1.0F, nx - k, nx);
				builder.AddVertex(SidePosition(face, size, u, uc, z, 0.0F, 1.0F), kSideNormal[face], (float) k / (float) nx, (float) j / (float) ny, face);
			}
		}

		AddGridCells(builder, first, nx, ny);
	}

	if (caps)
	{
		AddHorizontalFace(builder, size, 0.0F, nx, false, 4);
		AddHorizontalFace(builder, size, size.z, nx, true, 5);
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

PyramidGeometryObject::PyramidGeometryObject() : SizedPrimitiveGeometryObject(kPrimitivePyramid, kPyramidLayout)
{
}

PyramidGeometryObject::PyramidGeometryObject(const Vector2D& size, float height) : SizedPrimitiveGeometryObject(kPrimitivePyramid, kPyramidLayout, {size.x, size.y, height})
{
}

bool PyramidGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	return ((center.z < -radius) || (center.z > shapeSize[2] + radius));
}

bool PyramidGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 nx = GetLevelSubdivision(GetXSubdivision(), level, 1);
	int32 ny = GetLevelSubdivision(GetYSubdivision(), level, 1);
	bool caps = ((GetPrimitiveFlags() & kPrimitiveCaps) != 0);
	Vector3D size(shapeSize[0], shapeSize[1], 0.0F);
	float height = shapeSize[2];

	int64 faceVertices = (int64) ny * (nx + 1) + 1;
	PrimitiveLevelBuilder builder;
	if (!builder.Allocate(4 * faceVertices + ((caps) ? (int64) (nx + 1) * (nx + 1) : 0), 4 * (int64) nx * (2 * ny - 1) + ((caps) ? 2 * (int64) nx * nx : 0), true))
	{
		return (false);
	}

	const Vector3D normal[4] =
	{
		Normalize(Vector3D(height, 0.0F, size.x * 0.5F)), Normalize(Vector3D(0.0F, height, size.y * 0.5F)),
		Normalize(Vector3D(-height, 0.0F, size.x * 0.5F)), Normalize(Vector3D(0.0F, -height, size.y * 0.5F))
	};

	for (int32 face = 0; face < 4; face++)
	{
		int32 first = builder.GetVertexIndex();
		for (int32 r = 0; r < ny; r++)
		{
			float f = GridCoordinate(1.0F, r, ny);
			float half = f * 0.5F;
			float rest = 1.0F - half;
			float width = 1.0F - f;
			for (int32 k = 0; k <= nx; k++)
			{
				// The run across the face and its complement; the ends are the face's edges, shared with the
				// neighbouring faces.
				float u = (k == 0) ? half : ((k == nx) ? rest : half + (float) k * width / (float) nx);
				float uc = (k == 0) ? rest : ((k == nx) ? half : half + (float) (nx - k) * width / (float) nx);
				builder.AddVertex(SidePosition(face, size, u, uc, height * f, half, rest), normal[face], u, f, face);
			}
		}

		int32 apex = builder.AddVertex(Point3D(size.x * 0.5F, size.y * 0.5F, height), normal[face], 0.5F, 1.0F, face);
		AddGridCells(builder, first, nx, ny - 1);

		int32 lastRow = first + (ny - 1) * (nx + 1);
		for (int32 k = 0; k < nx; k++)
		{
			builder.AddTriangle(lastRow + k, lastRow + k + 1, apex);
		}
	}

	if (caps)
	{
		AddHorizontalFace(builder, size, 0.0F, nx, false, 4);
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}
