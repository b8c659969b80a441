/*
 * Turns the stored sizes of round shapes into a triangle mesh for one level at a time, and offers
 * quick tests that rule out a distant sphere. A build picks its column and row counts, reserves
 * exact vertex and triangle totals, adds vertices column by column, then connects them by index
 * arithmetic, so vertex order and index formulas must change together. Only a finished builder
 * goes on to BuildStandardArrays with the output. Cylinder and truncated cone share one fill
 * routine. Shapes with a base stand on z = 0, while the sphere and torus are centred on the
 * origin.
 */
#include "geometry/PrimitiveShapes.h"
#include "geometry/PrimitiveBuild.h"

#include <cmath>

using namespace Kz;

namespace
{
	const Vector4D kPlaneX(1.0F, 0.0F, 0.0F, 0.0F);
	const Vector4D kPlaneY(0.0F, 1.0F, 0.0F, 0.0F);
	const Vector4D kPlaneZ(0.0F, 0.0F, 1.0F, 0.0F);
	const Vector4D kPlaneNegativeX(-1.0F, 0.0F, 0.0F, 0.0F);

	// The side, bottom, top order is also the row order of the mapping tables, so the two must
	// agree. The cone and dome tables end at the bottom cap.
	enum : int32
	{
		kSurfaceSide,
		kSurfaceBottom,
		kSurfaceTop
	};

	// The curved sides keep their own s around the axis with t up the height; the caps map object planes fixed
	// to the world. The sphere and torus keep both coordinates of their own.
	const TextureAlignment kFrustumMapping[3][2] =
	{
		{{kTextureAlignNatural, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneY}},
		{{kTextureAlignGlobalObjectPlane, kPlaneNegativeX}, {kTextureAlignGlobalObjectPlane, kPlaneY}}
	};

	const TextureAlignment kConeMapping[2][2] =
	{
		{{kTextureAlignNatural, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, kPlaneNegativeX}, {kTextureAlignGlobalObjectPlane, kPlaneY}}
	};

	const TextureAlignment kDomeMapping[2][2] =
	{
		{{kTextureAlignNatural, kPlaneX}, {kTextureAlignNatural, kPlaneY}},
		{{kTextureAlignGlobalObjectPlane, kPlaneNegativeX}, {kTextureAlignGlobalObjectPlane, kPlaneY}}
	};

	// The first number matches the sizes the constructors pass, the second the surfaces and so the
	// mapping rows in use: the sphere and torus use only the first row of the dome's table. The
	// truncated cone has a fourth size, its ratio.
	const SizedPrimitiveGeometryObject::ShapeLayout kCylinderLayout = {3, 3, 2, 32, 1, kFrustumMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kConeLayout = {3, 2, 2, 32, 1, kConeMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kTruncatedConeLayout = {4, 3, 2, 32, 1, kFrustumMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kSphereLayout = {3, 1, 2, 32, 16, kDomeMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kDomeLayout = {3, 2, 2, 32, 8, kDomeMapping};
	const SizedPrimitiveGeometryObject::ShapeLayout kTorusLayout = {3, 1, 2, 32, 16, kDomeMapping};

	// Columns around the axis: at least 8, even or a multiple of 4.
	int32 GetColumnCount(int32 subdivision, int32 level, bool quadruple)
	{
		// An even count keeps the diagonals alternating across the seam: with n = 8 the last
		// column, 7, is odd and the first, 0, is even. A multiple of 4 also puts a column on each
		// x and y axis direction, so the sphere and dome reach their full radii there.
		int32 n = PrimitiveGeometryObject::GetLevelSubdivision(subdivision, level, 8);
		return ((quadruple) ? QuadrupleCount(n) : EvenCount(n));
	}

	bool CapsOn(const PrimitiveGeometryObject *object)
	{
		return ((object->GetPrimitiveFlags() & kPrimitiveCaps) != 0);
	}

	// The column that closes the seam: the positions and normals of count vertices from the first column's first
	// vertex, at s = 1 and the t of each row.
	void AddSeamColumn(PrimitiveLevelBuilder& builder, int32 first, int32 count, int32 rowCount)
	{
		// All n columns must be in place first, because the quads of column n - 1 expect this one
		// at n * stride. Copying positions, rather than computing a full turn again, leaves no
		// rounding gap. The cone passes a count one short of its column height, which leaves out
		// the apex.
		for (int32 i = 0; i < count; i++)
		{
			builder.CopyVertex(first + i, builder.GetNormal(first + i), 1.0F, GridCoordinate(1.0F, i, rowCount), kSurfaceSide);
		}
	}

	// A cap of n vertices copied from every stride-th vertex from first, with its zig-zag strip. A bottom cap
	// faces -z, a top cap +z.
	void AddRoundCap(PrimitiveLevelBuilder& builder, int32 first, int32 stride, int32 n, bool top)
	{
		// The rim needs its own vertices because side and cap normals differ there. Column j must
		// lie at TurnAngle(j, n), since the texture coordinates come from j and not from the
		// copied position. With m = 1 a frustum has stride 2: its bottom cap copies vertices 0, 2,
		// 4 and so on, its top cap 1, 3, 5.
		int32 capFirst = builder.GetVertexIndex();
		Vector3D normal(0.0F, 0.0F, (top) ? 1.0F : -1.0F);
		for (int32 j = 0; j < n; j++)
		{
			float angle = TurnAngle(j, n);
			float c = cosf(angle);
			float t = (1.0F + sinf(angle)) * 0.5F;
			builder.CopyVertex(first + j * stride, normal, (top) ? (1.0F + c) * 0.5F : (1.0F - c) * 0.5F, t, (top) ? kSurfaceTop : kSurfaceBottom);
		}

		builder.AddCapStrip(capFirst, n, top);
	}

	// The quads between columns of stride vertices, rows first to last - 1 of every column; parity adds to the
	// row and column numbers that pick each quad's diagonal.
	void AddColumnQuads(PrimitiveLevelBuilder& builder, int32 columns, int32 stride, int32 firstRow, int32 lastRow, int32 parity)
	{
		// The grid must start at vertex 0 and hold one column more than the quads span. With
		// stride 3, column 1 and row 0 the corners are 3, 4, 6 and 7.
		for (int32 j = 0; j < columns; j++)
		{
			for (int32 i = firstRow; i < lastRow; i++)
			{
				int32 a = j * stride + i;
				int32 c = a + stride;
				builder.AddQuad(a, a + 1, c, c + 1, ((i + j + parity) & 1) == 0);
			}
		}
	}

	// The side of a cone cut at height h where its radii are k times the base radii (k = 1 gives a cylinder),
	// with its caps: column j's rows run straight from the base ellipse to the top one.
	bool FillFrustumLevel(PrimitiveLevelBuilder& builder, int32 n, int32 m, bool caps, float rx, float ry, float h, float k)
	{
		// The totals must equal what is added below: n + 1 columns with the seam, and n vertices
		// and n - 2 triangles for each cap. For n = 32, m = 1 with caps that is 66 + 64 = 130
		// vertices and 64 + 60 = 124 triangles. The casts widen the products before they can
		// overflow.
		if (!builder.Allocate((int64) (n + 1) * (m + 1) + ((caps) ? 2 * n : 0), 2 * (int64) n * m + ((caps) ? 2 * n - 4 : 0), true))
		{
			return (false);
		}

		int32 stride = m + 1;
		for (int32 j = 0; j < n; j++)
		{
			float angle = TurnAngle(j, n);
			float c = cosf(angle);
			float s = sinf(angle);
			Point3D bottom(rx * c, ry * s, 0.0F);
			Point3D top(k * rx * c, k * ry * s, h);

			// Outward for every ratio: horizontal for a cylinder, the cone's normal for a ratio of 0.
			Vector3D normal = Normalize(Vector3D(h * c / rx, h * s / ry, 1.0F - k));
			// A column is a straight line on the surface, so one normal serves all its rows. Both
			// radii are divisors in it and must not be zero.
			for (int32 i = 0; i <= m; i++)
			{
				float f = (float) i / (float) m;
				// The last row takes the top point itself, so interpolation cannot round it off
				// the plane z = h where the top cap lies.
				Point3D position = (i == m) ? top : bottom + (top - bottom) * f;
				builder.AddVertex(position, normal, (float) j / (float) n, f, kSurfaceSide);
			}
		}

		AddSeamColumn(builder, 0, m + 1, m);
		AddColumnQuads(builder, n, stride, 0, m, 0);

		// The caps copy side vertices, so the side has to exist by now. Vertex m is the last row
		// of column 0, where the top cap starts.
		if (caps)
		{
			AddRoundCap(builder, 0, stride, n, false);
			AddRoundCap(builder, m, stride, n, true);
		}

		return (builder.Finish());
	}

	// Whether the sphere around p misses the upright round shape: below its base, above its top (when it has
	// one), or farther from the axis than the radius reach.
	bool ExteriorToRoundShape(const Point3D& p, float r, float reach, const float *top)
	{
		if ((p.z < -r) || ((top) && (p.z > *top + r)))
		{
			return (true);
		}

		// Squares are compared to avoid a root. Radii 3 and 4 give a reach of 5, their diagonal,
		// which is at least the longer radius; with r = 1 a center more than 6 from the axis is
		// outside. A false result does not prove contact.
		float outer = reach + r;
		return (p.x * p.x + p.y * p.y > outer * outer);
	}
}

CylinderGeometryObject::CylinderGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveCylinder, kCylinderLayout)
{
}

CylinderGeometryObject::CylinderGeometryObject(const Vector2D& size, float height) : SizedPrimitiveGeometryObject(kPrimitiveCylinder, kCylinderLayout, {size.x, size.y, height})
{
}

bool CylinderGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	return (ExteriorToRoundShape(center, radius, sqrtf(shapeSize[0] * shapeSize[0] + shapeSize[1] * shapeSize[1]), &shapeSize[2]));
}

bool CylinderGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetColumnCount(GetXSubdivision(), level, false);
	int32 m = GetLevelSubdivision(GetYSubdivision(), level, 1);

	PrimitiveLevelBuilder builder;
	return ((FillFrustumLevel(builder, n, m, CapsOn(this), shapeSize[0], shapeSize[1], shapeSize[2], 1.0F)) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

ConeGeometryObject::ConeGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveCone, kConeLayout)
{
}

ConeGeometryObject::ConeGeometryObject(const Vector2D& size, float height) : SizedPrimitiveGeometryObject(kPrimitiveCone, kConeLayout, {size.x, size.y, height})
{
}

bool ConeGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	// Without a top height, only the base plane and the distance from the axis can rule a sphere
	// out.
	return (ExteriorToRoundShape(center, radius, sqrtf(shapeSize[0] * shapeSize[0] + shapeSize[1] * shapeSize[1]), nullptr));
}

bool ConeGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetColumnCount(GetXSubdivision(), level, false);
	// At least two rows leave a band of quads below the triangles that meet at the apex.
	int32 m = GetLevelSubdivision(GetYSubdivision(), level, 2);
	bool caps = CapsOn(this);
	float rx = shapeSize[0];
	float ry = shapeSize[1];
	float h = shapeSize[2];

	PrimitiveLevelBuilder builder;
	// The seam column has no apex, hence the - 1. Each column gives m - 1 quads and one triangle,
	// or 2m - 1 triangles: for n = 32, m = 2 with the cap, 98 + 32 = 130 vertices and 96 + 30 =
	// 126 triangles.
	if (!builder.Allocate((int64) (n + 1) * (m + 1) - 1 + ((caps) ? n : 0), (int64) (2 * m - 1) * n + ((caps) ? n - 2 : 0), true))
	{
		return (false);
	}

	// Every column has its own apex, so that the column's vertices share its s coordinate.
	int32 stride = m + 1;
	for (int32 j = 0; j < n; j++)
	{
		float angle = TurnAngle(j, n);
		float c = cosf(angle);
		float s = sinf(angle);
		Vector3D normal = Normalize(Vector3D(h * c / rx, h * s / ry, 1.0F));
		float u = (float) j / (float) n;
		for (int32 i = 0; i < m; i++)
		{
			float f = (float) i / (float) m;
			builder.AddVertex(Point3D((1.0F - f) * rx * c, (1.0F - f) * ry * s, h * f), normal, u, f, kSurfaceSide);
		}

		builder.AddVertex(Point3D(0.0F, 0.0F, h), normal, u, 1.0F, kSurfaceSide);
	}

	AddSeamColumn(builder, 0, m, m);

	for (int32 j = 0; j < n; j++)
	{
		int32 a = j * stride;
		for (int32 i = 0; i < m - 1; i++)
		{
			builder.AddQuad(a + i, a + i + 1, a + stride + i, a + stride + i + 1, ((i + j) & 1) == 0);
		}

		// The triangle uses this column's own apex, which is why the seam column can do without
		// one.
		builder.AddTriangle(a + m - 1, a + stride + m - 1, a + m);
	}

	if (caps)
	{
		AddRoundCap(builder, 0, stride, n, false);
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

TruncatedConeGeometryObject::TruncatedConeGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveTruncatedCone, kTruncatedConeLayout)
{
}

TruncatedConeGeometryObject::TruncatedConeGeometryObject(const Vector2D& size, float height, float ratio) : SizedPrimitiveGeometryObject(kPrimitiveTruncatedCone, kTruncatedConeLayout, {size.x, size.y, height, ratio})
{
}

bool TruncatedConeGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	// A ratio above 1 makes the top wider than the base, so the wider end sets the reach: radii 3
	// and 4 with ratio 2 give 6 and 8, a reach of 10.
	float m = Fmax(shapeSize[3], 1.0F);
	float rx = m * shapeSize[0];
	float ry = m * shapeSize[1];
	return (ExteriorToRoundShape(center, radius, sqrtf(rx * rx + ry * ry), &shapeSize[2]));
}

bool TruncatedConeGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetColumnCount(GetXSubdivision(), level, false);
	int32 m = GetLevelSubdivision(GetYSubdivision(), level, 1);

	PrimitiveLevelBuilder builder;
	return ((FillFrustumLevel(builder, n, m, CapsOn(this), shapeSize[0], shapeSize[1], shapeSize[2], shapeSize[3])) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}


SphereGeometryObject::SphereGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveSphere, kSphereLayout)
{
}

SphereGeometryObject::SphereGeometryObject(const Vector3D& size) : SizedPrimitiveGeometryObject(kPrimitiveSphere, kSphereLayout, {size.x, size.y, size.z})
{
}

bool SphereGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetColumnCount(GetXSubdivision(), level, true);
	int32 m = EvenCount(GetLevelSubdivision(GetYSubdivision(), level, 4));
	float rx = shapeSize[0];
	float ry = shapeSize[1];
	float rz = shapeSize[2];

	PrimitiveLevelBuilder builder;
	// Each column stores m - 1 rings and two poles, and the seam only the rings, hence the - 2.
	// For n = 32, m = 16 that is 33 * 17 - 2 = 559 vertices and 2 * 32 * 15 = 960 triangles.
	if (!builder.Allocate((int64) (n + 1) * (m + 1) - 2, 2 * (int64) n * (m - 1), false))
	{
		return (false);
	}

	// A column holds rings 1 to m - 1 from the south upward, then its own south and north pole.
	int32 stride = m + 1;
	for (int32 j = 0; j < n; j++)
	{
		float angle = TurnAngle(j, n);
		float c = cosf(angle);
		float s = sinf(angle);
		float u = (float) j / (float) n;
		for (int32 i = 1; i < m; i++)
		{
			float f = (float) i / (float) m;
			float phi = kPrimitivePi * (1.0F - f);
			float sp = sinf(phi);
			float cp = cosf(phi);
			// Dividing by the radii, where the position multiplies by them, keeps the normal
			// perpendicular to a stretched ellipsoid.
			Vector3D normal = Normalize(Vector3D(sp * c / rx, sp * s / ry, cp / rz));
			builder.AddVertex(Point3D(sp * c * rx, sp * s * ry, cp * rz), normal, u, f);
		}

		builder.AddVertex(Point3D(0.0F, 0.0F, -rz), Vector3D(0.0F, 0.0F, -1.0F), u, 0.0F);
		builder.AddVertex(Point3D(0.0F, 0.0F, rz), Vector3D(0.0F, 0.0F, 1.0F), u, 1.0F);
	}

	// Ring i sits at index i - 1 in its column, so the seam is copied here with t = i / m;
	// AddSeamColumn would take t from the index.
	for (int32 i = 1; i < m; i++)
	{
		builder.CopyVertex(i - 1, builder.GetNormal(i - 1), 1.0F, (float) i / (float) m);
	}

	for (int32 j = 0; j < n; j++)
	{
		int32 a = j * stride;
		// The south pole is at a + m - 1, after the rings, and the north pole at a + m. Both fans
		// use this column's poles, never the next one's, since the seam has none.
		builder.AddTriangle(a + m - 1, a + stride, a);
		for (int32 i = 0; i < m - 2; i++)
		{
			builder.AddQuad(a + i, a + i + 1, a + stride + i, a + stride + i + 1, ((i + j) & 1) == 0);
		}

		builder.AddTriangle(a + m - 2, a + stride + m - 2, a + m);
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

DomeGeometryObject::DomeGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveDome, kDomeLayout)
{
}

DomeGeometryObject::DomeGeometryObject(const Vector3D& size) : SizedPrimitiveGeometryObject(kPrimitiveDome, kDomeLayout, {size.x, size.y, size.z})
{
}

bool DomeGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	// Only the base plane is tested, so a false result says nothing about the sides or the top.
	return (center.z < -radius);
}

bool DomeGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetColumnCount(GetXSubdivision(), level, true);
	int32 m = GetLevelSubdivision(GetYSubdivision(), level, 4);
	bool caps = CapsOn(this);
	float rx = shapeSize[0];
	float ry = shapeSize[1];
	float rz = shapeSize[2];

	PrimitiveLevelBuilder builder;
	if (!builder.Allocate((int64) n * m + 1 + ((caps) ? n : 0), (int64) (2 * m - 1) * n + ((caps) ? n - 2 : 0), true))
	{
		return (false);
	}

	// The single apex is vertex 0, which shifts column j to 1 + j * m and makes the cap start at
	// vertex 1 with stride m.
	builder.AddVertex(Point3D(0.0F, 0.0F, rz), Vector3D(0.0F, 0.0F, 1.0F), 0.5F, 0.5F, kSurfaceSide);
	for (int32 j = 0; j < n; j++)
	{
		float angle = TurnAngle(j, n);
		float c = cosf(angle);
		float s = sinf(angle);
		for (int32 i = 0; i < m; i++)
		{
			// The base ring lies exactly in the plane z = 0, where the cap meets it.
			float g = 1.0F - (float) i / (float) m;
			float psi = kPrimitiveHalfPi * g;
			float sp = (i == 0) ? 1.0F : sinf(psi);
			float cp = (i == 0) ? 0.0F : cosf(psi);
			Point3D position(sp * c * rx, sp * s * ry, cp * rz);
			Vector3D normal = Normalize(Vector3D(sp * c / rx, sp * s / ry, cp / rz));
			// The texture is a disc around (0.5, 0.5) whose radius grows with the angle from the
			// top: halfway down g is 0.5, so the column along +x maps to (0.75, 0.5). The loop
			// stops before the apex, where rho would be zero.
			float rho = sqrtf(position.x * position.x + position.y * position.y);
			builder.AddVertex(position, normal, 0.5F + 0.5F * g * position.x / rho, 0.5F + 0.5F * g * position.y / rho, kSurfaceSide);
		}
	}

	// The last column's neighbour is the first: the polar mapping needs no seam.
	for (int32 j = 0; j < n; j++)
	{
		int32 a = 1 + j * m;
		int32 c = 1 + ((j + 1) % n) * m;
		for (int32 i = 0; i < m - 1; i++)
		{
			builder.AddQuad(a + i, a + i + 1, c + i, c + i + 1, ((i + 1 + j) & 1) == 0);
		}

		builder.AddTriangle(a + m - 1, c + m - 1, 0);
	}

	if (caps)
	{
		AddRoundCap(builder, 1, m, n, false);
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

TorusGeometryObject::TorusGeometryObject() : SizedPrimitiveGeometryObject(kPrimitiveTorus, kTorusLayout)
{
}

TorusGeometryObject::TorusGeometryObject(const Vector2D& primarySize, float secondaryRadius) : SizedPrimitiveGeometryObject(kPrimitiveTorus, kTorusLayout, {primarySize.x, primarySize.y, secondaryRadius})
{
}

bool TorusGeometryObject::ExteriorSphere(const Point3D& center, float radius) const
{
	// The tube reaches its radius above and below z = 0: with 0.5 and a sphere of radius 1, a
	// center beyond 1.5 in height is outside. The hole and the outer rim are not tested.
	return (std::fabs(center.z) > shapeSize[2] + radius);
}

bool TorusGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	int32 n = GetColumnCount(GetXSubdivision(), level, false);
	int32 m = EvenCount(GetLevelSubdivision(GetYSubdivision(), level, 8));
	float px = shapeSize[0];
	float py = shapeSize[1];
	float r = shapeSize[2];

	PrimitiveLevelBuilder builder;
	if (!builder.Allocate((int64) (n + 1) * (m + 1), 2 * (int64) n * m, false))
	{
		return (false);
	}

	int32 stride = m + 1;
	for (int32 j = 0; j < n; j++)
	{
		float angle = TurnAngle(j, n);
		float c = cosf(angle);
		float s = sinf(angle);
		Point3D center(px * c, py * s, 0.0F);
		// This is the outward normal of the center ellipse, its gradient (c / px, s / py) scaled
		// by px * py. Using it instead of the direction from the origin keeps the tube's section
		// circular and square to its path when the radii differ.
		Vector2D e(py * c, px * s);
		e.Normalize();
		float u = (float) j / (float) n;
		int32 first = builder.GetVertexIndex();
		for (int32 i = 0; i < m; i++)
		{
			float phi = TurnAngle(i, m);
			float cp = cosf(phi);
			Vector3D normal = Normalize(Vector3D(cp * e.x, cp * e.y, sinf(phi)));
			builder.AddVertex(center + normal * r, normal, u, (float) i / (float) m);
		}

		// The tube also closes around itself, so row m repeats row 0 with t = 1; otherwise the
		// last band would run its texture back to 0. The seam then copies all m + 1 rows.
		builder.CopyVertex(first, builder.GetNormal(first), u, 1.0F);
	}

	AddSeamColumn(builder, 0, m + 1, m);

	// An odd quad lists its triangles the other way round from the other round shapes.
	for (int32 j = 0; j < n; j++)
	{
		for (int32 i = 0; i < m; i++)
		{
			int32 a = j * stride + i;
			int32 c = a + stride;
			if (((i + j) & 1) == 0)
			{
				builder.AddQuad(a, a + 1, c, c + 1, true);
			}
			else
			{
				builder.AddTriangle(a, c + 1, a + 1);
				builder.AddTriangle(a, c, c + 1);
			}
		}
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}
