/*
 * Builds meshes for three shapes made from a path: a tube around it, an extrusion standing on it
 * and a revolution of it about the z axis. A shared base keeps a copy of the path, its bounding
 * box, the texture scale and the sizes, and stores, loads and edits them; a layout record tells it
 * how many sizes and which mapping a shape has. A build samples that path into one flat array with
 * a running texture length, lays a vertex grid per component, adds caps where they apply and
 * passes the level to BuildStandardArrays. An empty path makes a build return false.
 */
#include "geometry/PrimitivePath.h"
#include "geometry/PrimitiveBuild.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	// These values are written into stored data and matched on reading, so changing one cuts the
	// link to data already saved.
	enum : uint32
	{
		// Matched in both chunk lists, because data older than kPathListVersion is read from the
		// shape list alone.
		kPathChunkPath				= 'PATH',
		kPathChunkTextureScale		= 'TSCL',
		kPathChunkSize				= 'SIZE',
		// Written and accepted only for a layout with a third size.
		kPathChunkHeight			= 'HITE'
	};

	// The version from which stored path shapes carry their path and texture scale in a list of their own.
	constexpr uint32 kPathListVersion = 14;

	// These stay above the tables that use them: globals of one source file that need run-time
	// initialisation are set up in order of definition.
	const Vector4D kPlaneX(1.0F, 0.0F, 0.0F, 0.0F);
	const Vector4D kPlaneY(0.0F, 1.0F, 0.0F, 0.0F);
	const Vector4D kPlaneZ(0.0F, 0.0F, 1.0F, 0.0F);

	// A tube keeps its own coordinates around and along it, and its caps map the planes across a path along x.
	// The walls of an extrusion and a revolution keep their s along the path with t up the height; their caps
	// map the horizontal plane.
	const TextureAlignment kTubeMapping[3][2] =
	{
		{{kTextureAlignNatural, kPlaneX}, {kTextureAlignNatural, kPlaneY}},
		{{kTextureAlignGlobalObjectPlane, kPlaneY}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, -kPlaneY}, {kTextureAlignGlobalObjectPlane, kPlaneZ}}
	};

	// As in the tube's table, row 0 serves the surfaces of the path components, row 1 the first
	// cap and row 2 the second. SetupSurfaces picks the row.
	const TextureAlignment kWallMapping[3][2] =
	{
		{{kTextureAlignNatural, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneZ}},
		{{kTextureAlignGlobalObjectPlane, kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneY}},
		{{kTextureAlignGlobalObjectPlane, -kPlaneX}, {kTextureAlignGlobalObjectPlane, kPlaneY}}
	};

	// A tube has two sizes, the other two shapes a height as well. The x subdivision runs around a
	// tube or a revolution but along the path of an extrusion; the y subdivision takes the other
	// direction.
	const PathPrimitiveGeometryObject::PathShapeLayout kTubeLayout = {2, 8, 16, kTubeMapping};
	const PathPrimitiveGeometryObject::PathShapeLayout kExtrusionLayout = {3, 16, 1, kWallMapping};
	const PathPrimitiveGeometryObject::PathShapeLayout kRevolutionLayout = {3, 32, 16, kWallMapping};

	// One point of the path walk: where it is, the unit tangent there, and the texture length reached.
	struct PathSample
	{
		Point3D		position;
		// Zero instead of unit length where the component reports a zero tangent.
		Vector3D	tangent;
		// Starts at 0 and, when the components join up, ends at about the texture scale.
		float		length;
	};

	// The test keeps a zero vector away from the inverse square root, so that degenerate
	// components give zero normals and not infinities.
	Vector3D UnitOrZero(const Vector3D& v)
	{
		float m = SquaredMagnitude(v);
		return ((m > 0.0F) ? v * InverseSqrt(m) : Vector3D(0.0F, 0.0F, 0.0F));
	}

	// Walks the list from its start and returns null for an empty path.
	const PathComponent *GetLastComponent(const Path *path)
	{
		const PathComponent *component = path->GetFirstComponent();
		while ((component) && (component->Next()))
		{
			component = component->Next();
		}

		return (component);
	}

	bool LinearComponent(const PathComponent *component)
	{
		return (component->GetComponentType() == kPathComponentLinear);
	}

	// A straight component is sampled at its two ends, a curve at steps + 1 points.
	int32 GetSampleCount(const PathComponent *component, int32 steps)
	{
		return ((LinearComponent(component)) ? 2 : steps + 1);
	}

	// Joints count twice, once for each component that meets there, because each component gets
	// vertices of its own. A line followed by a curve at 8 steps gives 2 + 9 = 11.
	int64 CountPathSamples(const Path *path, int32 steps)
	{
		int64 count = 0;
		for (const PathComponent *component = path->GetFirstComponent(); component; component = component->Next())
		{
			count += GetSampleCount(component, steps);
		}

		return (count);
	}

	// The last component ends exactly where the first begins.
	bool PathClosed(const Path *path)
	{
		// The comparison has no tolerance: the smallest gap leaves the path open, which gives a
		// tube its caps and takes them from an extrusion. A single curve that returns to its start
		// counts as closed.
		const PathComponent *first = path->GetFirstComponent();
		return ((first) && (GetLastComponent(path)->GetEndPosition() == first->GetBeginPosition()));
	}

	// Every component begins exactly where the one before it ends, the first where the last ends.
	bool PathJoined(const Path *path)
	{
		// Starting from the last component makes the first pass of the loop test the closing
		// joint. On an empty path this is null, but the loop never reads it.
		const PathComponent *previous = GetLastComponent(path);
		for (const PathComponent *component = path->GetFirstComponent(); component; component = component->Next())
		{
			if (component->GetBeginPosition() != previous->GetEndPosition())
			{
				return (false);
			}

			previous = component;
		}

		return (true);
	}

	// Adds up the chords between samples, not the true arc length, and leaves out gaps between
	// components. SamplePath must call it with its own step count, or its lengths would not end at
	// the texture scale.
	float GetPathLength(const Path *path, int32 steps)
	{
		float length = 0.0F;
		for (const PathComponent *component = path->GetFirstComponent(); component; component = component->Next())
		{
			if (LinearComponent(component))
			{
				length += Magnitude(component->GetEndPosition() - component->GetBeginPosition());
				continue;
			}

			Point3D previous = component->GetBeginPosition();
			for (int32 j = 1; j <= steps; j++)
			{
				Point3D p = component->GetPosition((float) j / (float) steps);
				length += Magnitude(p - previous);
				previous = p;
			}
		}

		return (length);
	}

	// Samples every component in path order. Each component's last sample is its joint with the next: the next
	// component's beginning, for the last component of a looped path the first's, else its own end. A curve's
	// first sample is its beginning as the joint before it sees it, so that neighbours meet to the bit.
	bool SamplePath(const Path *path, int32 steps, bool loop, float textureScale, Array<PathSample> *samples)
	{
		if (!samples->SetElementCount((int32) CountPathSamples(path, steps)))
		{
			return (false);
		}

		// The total has to be known before the walk, so the path is evaluated twice. With a
		// texture scale of 2 and a total of 8 the factor is 0.25, and a straight run of length 4
		// advances the texture by 1. A path without length keeps 0 throughout.
		float total = GetPathLength(path, steps);
		float factor = (total > 0.0F) ? textureScale / total : 0.0F;
		const PathComponent *first = path->GetFirstComponent();

		PathSample *sample = *samples;
		float length = 0.0F;
		int32 index = 0;
		for (const PathComponent *component = first; component; component = component->Next())
		{
			// The sample where this component ends is taken from the component that follows. Only
			// with loop set does the last one wrap to the first; otherwise it has no joint and
			// uses its own end.
			const PathComponent *joint = component->Next();
			if ((!joint) && (loop))
			{
				joint = first;
			}

			int32 count = GetSampleCount(component, steps);
			for (int32 j = 0; j < count; j++, index++)
			{
				Point3D position;
				Vector3D tangent;
				if (j == 0)
				{
					position = component->GetBeginPosition();
					tangent = component->GetBeginTangent();
				}
				else if (j < count - 1)
				{
					// Only curves get here, since a straight component has just its two end
					// samples; u therefore lies strictly between 0 and 1.
					float u = (float) j / (float) steps;
					position = component->GetPosition(u);
					tangent = component->GetTangent(u);
				}
				else
				{
					// The tangent comes from the next component too. At a corner, both tube rings
					// are then set across the same direction and coincide, where each component's
					// own tangent would leave a wedge open between them.
					position = (joint) ? joint->GetBeginPosition() : component->GetEndPosition();
					tangent = (joint) ? joint->GetBeginTangent() : component->GetEndTangent();
				}

				// The first sample keeps length 0. Where two components meet, the distance between
				// the doubled samples is 0, so the texture runs on without a jump.
				if (index > 0)
				{
					length += Magnitude(position - sample[index - 1].position) * factor;
				}

				sample[index].position = position;
				sample[index].tangent = UnitOrZero(tangent);
				sample[index].length = length;
			}
		}

		return (true);
	}

	// A unit side vector across the tangent: tangent x normal, or across any axis when the two are parallel.
	Vector3D GetSideVector(const Vector3D& tangent, const Vector3D& normal)
	{
		// For unit vectors the squared length of the cross product is the squared sine of their
		// angle, so the threshold treats them as parallel below about a millionth of a radian.
		Vector3D side = Cross(tangent, normal);
		if (SquaredMagnitude(side) > 1.0e-12F)
		{
			return (Normalize(side));
		}

		// The chosen axis can't be parallel to a unit tangent: x is taken only when the tangent
		// leans little towards it. A tangent of (0, 0, 1) takes x and gives the side (0, 1, 0). A
		// zero tangent gives a zero side.
		Vector3D axis = (std::fabs(tangent.x) < 0.5F) ? Vector3D(1.0F, 0.0F, 0.0F) : Vector3D(0.0F, 1.0F, 0.0F);
		return (UnitOrZero(Cross(tangent, axis)));
	}

	// The unit normal direction of an ellipse with radii (a, b) at the angle: along (cos / a, sin / b), written
	// without dividing so that a zero radius still gives a direction.
	Vector2D GetEllipseNormal(float c, float s, float a, float b)
	{
		// This is (cos / a, sin / b) multiplied by a * b. With a = 2, b = 1 at 45 degrees it is
		// (0.707, 1.414), or (0.447, 0.894) as a unit vector, leaning towards the short axis. When
		// it vanishes, as with both radii 0, the circle's direction stands in.
		Vector2D e(c * b, s * a);
		float m = SquaredMagnitude(e);
		return ((m > 0.0F) ? e * InverseSqrt(m) : Vector2D(c, s));
	}

	// A level's subdivision lowered to even.
	int32 GetEvenSubdivision(int32 subdivision, int32 level, int32 minimum)
	{
		return (EvenCount(PrimitiveGeometryObject::GetLevelSubdivision(subdivision, level, minimum)));
	}

	// Triangulates a cap polygon of count vertices from first; a polygon the triangulation cannot complete is
	// padded with degenerate triangles, so that the cap has its counted triangles.
	bool AddPolygonCap(PrimitiveLevelBuilder& builder, int32 first, int32 count, const Vector3D& normal)
	{
		// The cap's vertices must already be in the builder, consecutive from first and in order
		// around the polygon.
		Array<Point3D> position;
		Array<Triangle> triangle;
		if ((!position.SetElementCount(count)) || (!triangle.SetElementCount(count - 2)))
		{
			return (false);
		}

		for (int32 a = 0; a < count; a++)
		{
			position[a] = builder.GetPosition(first + a);
		}

		// Passing first offsets the resulting indices, so they go to the builder unchanged. A cap
		// of 6 vertices has 4 triangles; if 3 were made, one degenerate triangle fills the count
		// reserved by Allocate.
		int32 made = Math::TriangulatePolygon(count, position, normal, triangle, first);
		for (int32 a = 0; a < count - 2; a++)
		{
			if (a < made)
			{
				builder.AddTriangle(triangle[a].index[0], triangle[a].index[1], triangle[a].index[2]);
			}
			else
			{
				builder.AddTriangle(first, first, first);
			}
		}

		return (true);
	}
}

PathPrimitiveGeometryObject::PathPrimitiveGeometryObject(uint32 type, const PathShapeLayout& layout) : PrimitiveGeometryObject(type)
{
	// Only the address is kept, so the layout must outlive the object; the ones used here are
	// constants of this file.
	shapeLayout = &layout;
	textureScale = 1.0F;
	primitivePath.GetBoundingBox(&pathBox);
}

// The path must not be null, as SetPrimitivePath dereferences it. Values after the third size are
// ignored, and a tube passes only two.
PathPrimitiveGeometryObject::PathPrimitiveGeometryObject(uint32 type, const PathShapeLayout& layout, const Path *path, std::initializer_list<float> size) : PathPrimitiveGeometryObject(type, layout)
{
	int32 a = 0;
	for (float value : size)
	{
		if (a < 3)
		{
			primitiveSize[a++] = value;
		}
	}

	SetPrimitiveLevelCount(2);
	SetSubdivision(layout.xSubdivision, layout.ySubdivision);
	SetPrimitivePath(path);
}

// Copies the path, so the caller keeps its own. The box has to be refreshed with it because the
// extrusion and the revolution scale by it. Surface flags, material indices and alignments go back
// to their defaults, and the mesh stays as it was until the next build.
void PathPrimitiveGeometryObject::SetPrimitivePath(const Path *path)
{
	primitivePath = *path;
	primitivePath.GetBoundingBox(&pathBox);
	SetupSurfaces();
}

void PathPrimitiveGeometryObject::SetupSurfaces(void)
{
	int32 count = primitivePath.GetComponentCount();
	// One surface per component, then two for the caps, whether or not a build makes caps. The
	// builds number their vertices' surfaces the same way: component index first, then
	// componentCount and componentCount + 1.
	if (!SetSurfaceCount(count + 2))
	{
		return;
	}

	SurfaceData *surface = GetSurfaceData();
	for (int32 a = 0; a < count + 2; a++)
	{
		// With 3 components, surfaces 0 to 2 take row 0, surface 3 takes row 1 and surface 4 takes
		// row 2.
		const TextureAlignment *alignment = shapeLayout->surfaceAlignment[(a < count) ? 0 : a - count + 1];
		surface[a].surfaceFlags = 0;
		surface[a].materialIndex = 0;
		surface[a].textureAlignment[0] = alignment[0];
		surface[a].textureAlignment[1] = alignment[1];
	}
}

// Returns how many floats it wrote, two or three, so the caller's array needs room for three.
int32 PathPrimitiveGeometryObject::GetObjectSize(float *size) const
{
	for (int32 a = 0; a < shapeLayout->sizeCount; a++)
	{
		size[a] = primitiveSize[a];
	}

	return (shapeLayout->sizeCount);
}

void PathPrimitiveGeometryObject::SetObjectSize(const float *size)
{
	for (int32 a = 0; a < shapeLayout->sizeCount; a++)
	{
		primitiveSize[a] = size[a];
	}
}

// Writes the base data, then the path list, then the shape list, each list closed by its
// terminator. Unpack reads in this same order, so the two must change together.
void PathPrimitiveGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	PrimitiveGeometryObject::Pack(data, packFlags);

	// The size in the header must match the bytes that follow, hence the same flags for
	// GetPackSize and Pack.
	data << ChunkHeader{kPathChunkPath, primitivePath.GetPackSize(packFlags)};
	primitivePath.Pack(data, packFlags);
	data << ChunkHeader{kPathChunkTextureScale, 4} << textureScale;
	data << TerminatorChunk;

	data << ChunkHeader{kPathChunkSize, 8} << primitiveSize[0] << primitiveSize[1];
	if (shapeLayout->sizeCount > 2)
	{
		data << ChunkHeader{kPathChunkHeight, 4} << primitiveSize[2];
	}

	data << TerminatorChunk;
}

void PathPrimitiveGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// Data before kPathListVersion has no path list; reading one there would consume the shape
	// list in its place. The texture scale then keeps the value it had, 1 for a new object.
	PrimitiveGeometryObject::Unpack(data, unpackFlags);
	if (data.GetVersion() >= kPathListVersion)
	{
		UnpackChunkList(this, &PathPrimitiveGeometryObject::UnpackPathChunk, data, unpackFlags);
	}

	UnpackChunkList(this, &PathPrimitiveGeometryObject::UnpackShapeChunk, data, unpackFlags);
}

// Reads into a temporary path and takes it over only when the unpacker reports no error, so a
// failed read leaves the old path and its box in step with each other.
void PathPrimitiveGeometryObject::ReadPath(Unpacker& data, uint32 unpackFlags)
{
	Path path;
	path.Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		primitivePath = path;
		primitivePath.GetBoundingBox(&pathBox);
	}
}

bool PathPrimitiveGeometryObject::UnpackPathChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case kPathChunkPath:

			ReadPath(data, unpackFlags);
			return (true);

		case kPathChunkTextureScale:

			ReadChunkFloats(chunk, data, 1, &textureScale);
			return (true);
	}

	return (false);
}

bool PathPrimitiveGeometryObject::UnpackShapeChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		// This is where the path of older data arrives, as the path list was skipped for it.
		case kPathChunkPath:

			ReadPath(data, unpackFlags);
			return (true);

		case kPathChunkSize:

			ReadChunkFloats(chunk, data, 2, primitiveSize);
			return (true);

		case kPathChunkHeight:

			// A shape with two sizes turns the height chunk down, leaving its third size slot
			// untouched.
			if (shapeLayout->sizeCount < 3)
			{
				return (false);
			}

			ReadChunkFloats(chunk, data, 1, &primitiveSize[2]);
			return (true);
	}

	return (false);
}

// The texture scale is one more geometry setting after those of the base class. GetCategorySetting
// relies on that position: its index equals the base class's count.
int32 PathPrimitiveGeometryObject::GetCategorySettingCount(Type category) const
{
	int32 count = PrimitiveGeometryObject::GetCategorySettingCount(category);
	return ((category == 'GEOM') ? count + 1 : count);
}

Setting *PathPrimitiveGeometryObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if ((category == 'GEOM') && (index == PrimitiveGeometryObject::GetCategorySettingCount(category)))
	{
		// A single text value can't stand for several objects at once, so none is offered when
		// several are configured.
		if (flags & kConfigureMultiple)
		{
			return (nullptr);
		}

		return (new TextSetting('TSCL', textureScale, InterfaceMgr::GetEngineString(StringID('GEOM', 'PRIM', 'TSCL'))));
	}

	return (PrimitiveGeometryObject::GetCategorySetting(category, index, flags));
}

void PathPrimitiveGeometryObject::SetCategorySetting(Type category, const Setting *setting)
{
	if ((category == 'GEOM') && (setting->GetSettingIdentifier() == 'TSCL') && (setting->GetSettingType() == 'TEXT'))
	{
		float scale = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
		// Text that yields an infinity or NaN leaves the old scale, since such a value would
		// spread into every texture length. Zero and negative scales are accepted. Only the field
		// changes here; the vertices follow at the next build.
		if (std::isfinite(scale))
		{
			textureScale = scale;
		}

		return;
	}

	PrimitiveGeometryObject::SetCategorySetting(category, setting);
}

TubeGeometryObject::TubeGeometryObject() : PathPrimitiveGeometryObject(kPrimitiveTube, kTubeLayout)
{
}

TubeGeometryObject::TubeGeometryObject(const Path *path, const Vector2D& size) : PathPrimitiveGeometryObject(kPrimitiveTube, kTubeLayout, path, {size.x, size.y})
{
}

// Lays a ring of n + 1 vertices around each path sample. Vertices are stored column by column
// along the path, so column i, sample j of a component is at first + i * q + j.
bool TubeGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	const Path *path = GetPrimitivePath();
	int32 componentCount = path->GetComponentCount();
	if (componentCount == 0)
	{
		return (false);
	}

	int32 n = GetEvenSubdivision(GetXSubdivision(), level, 4);
	int32 steps = GetLevelSubdivision(GetYSubdivision(), level, 8);
	bool closed = PathClosed(path);
	// A closed tube has no open ends to cover.
	bool caps = ((!closed) && (GetPrimitiveFlags() & kPrimitiveCaps));
	float sx = GetPrimitiveSize(0);
	float sy = GetPrimitiveSize(1);

	int64 sampleCount = CountPathSamples(path, steps);
	PrimitiveLevelBuilder builder;
	Array<PathSample> samples;
	// Each ring has n + 1 vertices because its seam is doubled, and the components don't share
	// rings. One straight component with n = 4 and caps needs 5 * 2 + 8 = 18 vertices and 8 + 4 =
	// 12 triangles. The sums are made in 64 bits, and sampling, which narrows the count to 32,
	// starts only once Allocate has succeeded.
	if ((!builder.Allocate((n + 1) * sampleCount + ((caps) ? 2 * n : 0), 2 * (int64) n * (sampleCount - componentCount) + ((caps) ? 2 * n - 4 : 0), true)) || (!SamplePath(path, steps, closed, GetTextureScale(), &samples)))
	{
		return (false);
	}

	const PathSample *sample = samples;
	int32 component = 0;
	int32 firstSample = 0;
	for (const PathComponent *pathComponent = path->GetFirstComponent(); pathComponent; pathComponent = pathComponent->Next(), component++)
	{
		int32 q = GetSampleCount(pathComponent, steps);
		int32 first = builder.GetVertexIndex();
		for (int32 i = 0; i < n; i++)
		{
			float angle = TurnAngle(i, n);
			float c = cosf(angle);
			float s = sinf(angle);
			Vector2D e = GetEllipseNormal(c, s, sx, sy);
			for (int32 j = 0; j < q; j++)
			{
				const PathSample& point = sample[firstSample + j];
				// Side and up span the plane across the path. For a tangent (1, 0, 0) and a path
				// normal (0, 0, 1), side is (0, -1, 0) and up is (0, 0, -1), so the first size
				// reaches across the path's plane and the second along its normal.
				Vector3D side = GetSideVector(point.tangent, path->GetNormal());
				Vector3D up = Cross(point.tangent, side);
				builder.AddVertex(point.position + side * (sx * c) + up * (sy * s), side * e.x + up * e.y, (float) i / (float) n, point.length, component);
			}
		}

		for (int32 j = 0; j < q; j++)
		{
			// Column n repeats column 0 with texture coordinate 1 in place of 0. Without it the
			// last strip of quads would run the texture backwards from (n - 1) / n to 0.
			builder.CopyVertex(first + j, builder.GetNormal(first + j), 1.0F, sample[firstSample + j].length, component);
		}

		for (int32 i = 0; i < n; i++)
		{
			for (int32 j = 0; j < q - 1; j++)
			{
				int32 a = first + i * q + j;
				// The last argument alternates like a chessboard. As n is even, the pattern also
				// continues across the seam.
				builder.AddQuad(a, a + 1, a + q, a + q + 1, ((i + j) & 1) == 0);
			}
		}

		firstSample += q;
	}

	if (caps)
	{
		// The first cap at the path's first point faces back along the path, the second at its last point along it.
		int32 lastQ = GetSampleCount(GetLastComponent(path), steps);
		// Must be worked out before the caps add vertices, as it steps back from the current end
		// over the last component's block. With n = 4 and two straight components, 20 vertices
		// exist, lastFirst is 10 and the end ring is at 11, 13, 15 and 17.
		int32 lastFirst = builder.GetVertexIndex() - (n + 1) * lastQ;
		int32 capFirst = builder.GetVertexIndex();
		Vector3D back = -sample[0].tangent;
		for (int32 i = 0; i < n; i++)
		{
			float angle = TurnAngle(i, n);
			// The first component's block starts at vertex 0, so its beginning ring is found at
			// multiples of its sample count. The vertices are copied because a cap needs its own
			// normal and texture coordinates.
			builder.CopyVertex(i * GetSampleCount(path->GetFirstComponent(), steps), back, (1.0F - cosf(angle)) * 0.5F, (1.0F + sinf(angle)) * 0.5F, componentCount);
		}

		int32 capSecond = builder.GetVertexIndex();
		const Vector3D& ahead = sample[firstSample - 1].tangent;
		for (int32 i = 0; i < n; i++)
		{
			float angle = TurnAngle(i, n);
			builder.CopyVertex(lastFirst + i * lastQ + lastQ - 1, ahead, (1.0F + cosf(angle)) * 0.5F, (1.0F + sinf(angle)) * 0.5F, componentCount + 1);
		}

		// Each strip has n - 2 triangles, the 2 * n - 4 counted above. The flags differ because
		// the caps face opposite ways.
		builder.AddCapStrip(capFirst, n, false);
		builder.AddCapStrip(capSecond, n, true);
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

ExtrusionGeometryObject::ExtrusionGeometryObject() : PathPrimitiveGeometryObject(kPrimitiveExtrusion, kExtrusionLayout)
{
}

ExtrusionGeometryObject::ExtrusionGeometryObject(const Path *path, const Vector2D& size, float height) : PathPrimitiveGeometryObject(kPrimitiveExtrusion, kExtrusionLayout, path, {size.x, size.y, height})
{
}

// Raises a wall of rows + 1 vertices at each path sample; sample j, row i of a component is at
// first + j * (rows + 1) + i. The caps rely on the walls being added first, starting at vertex 0.
bool ExtrusionGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	const Path *path = GetPrimitivePath();
	int32 componentCount = path->GetComponentCount();
	if (componentCount == 0)
	{
		return (false);
	}

	int32 steps = GetEvenSubdivision(GetXSubdivision(), level, 8);
	int32 rows = GetLevelSubdivision(GetYSubdivision(), level, 1);
	bool closed = PathClosed(path);
	// The cap polygon is the path's outline, so it needs a path without gaps between components as
	// well as matching ends.
	bool caps = ((closed) && (GetPrimitiveFlags() & kPrimitiveCaps) && (PathJoined(path)));
	float sx = GetPrimitiveSize(0);
	float sy = GetPrimitiveSize(1);
	float height = GetPrimitiveSize(2);

	// The path box is stretched to the size; a box without width or depth maps that axis to 0.
	const AlignedBox& box = GetPathBox();
	const Point3D& origin = box.min;
	float width = box.max.x - origin.x;
	float depth = box.max.y - origin.y;
	// With a box from x = 2 to 6 and a size of 10, x = 3 maps to 10 * 1 / 4 = 2.5.
	auto mapX = [sx, width, &origin](float x) -> float { return ((width > 0.0F) ? sx * (x - origin.x) / width : 0.0F); };
	auto mapY = [sy, depth, &origin](float y) -> float { return ((depth > 0.0F) ? sy * (y - origin.y) / depth : 0.0F); };

	int64 sampleCount = CountPathSamples(path, steps);
	// Leaves out one doubled joint per component. A square of 4 lines has 8 samples and 4 cap
	// points; with one row it takes 16 + 8 = 24 vertices and 8 + 4 = 12 triangles, a plain box.
	int64 capPoints = sampleCount - componentCount;
	PrimitiveLevelBuilder builder;
	Array<PathSample> samples;
	if ((!builder.Allocate((rows + 1) * sampleCount + ((caps) ? 2 * capPoints : 0), 2 * (int64) rows * (sampleCount - componentCount) + ((caps) ? 2 * (capPoints - 2) : 0), true)) || (!SamplePath(path, steps, closed, GetTextureScale(), &samples)))
	{
		return (false);
	}

	// The walls face outward of the path's turn seen from above: to the right of a counter-clockwise path, to the
	// left of a clockwise one. The turn is measured along the sampled points, which for curves the component
	// ends alone do not show.
	const PathSample *sample = samples;
	float area = 0.0F;
	for (int32 a = 1; a < (int32) sampleCount; a++)
	{
		// Sums twice the signed area: a counter-clockwise unit square gives 2. Doubled joints add
		// nothing. An area of exactly 0 is treated as clockwise.
		area += Cross(sample[a - 1].position - origin, sample[a].position - origin).z;
	}

	float sigma = (area > 0.0F) ? 1.0F : -1.0F;

	int32 component = 0;
	int32 firstSample = 0;
	for (const PathComponent *pathComponent = path->GetFirstComponent(); pathComponent; pathComponent = pathComponent->Next(), component++)
	{
		int32 q = GetSampleCount(pathComponent, steps);
		bool linear = LinearComponent(pathComponent);
		const PathSample *point = &sample[firstSample];
		// The edge direction turned a quarter to the right, measured after the stretch to the
		// size. An edge along +x gives (0, -1, 0), outward for the lower side of a
		// counter-clockwise outline.
		Vector3D lineNormal = UnitOrZero(Vector3D(mapY(point[1].position.y) - mapY(point[0].position.y), mapX(point[0].position.x) - mapX(point[1].position.x), 0.0F)) * sigma;

		int32 first = builder.GetVertexIndex();
		for (int32 j = 0; j < q; j++)
		{
			const Point3D& p = point[j].position;
			// A straight wall uses one normal at both ends, because its last sample carries the
			// tangent of the next component and would bend the shading towards it.
			Vector3D normal = (linear) ? lineNormal : UnitOrZero(Vector3D(point[j].tangent.y, -point[j].tangent.x, 0.0F)) * sigma;
			for (int32 i = 0; i <= rows; i++)
			{
				// The path's own depth in z is kept unscaled, measured from its lowest point, and
				// the height is added on top.
				Point3D position(mapX(p.x), mapY(p.y), (p.z - origin.z) + GridCoordinate(height, i, rows));
				builder.AddVertex(position, normal, point[j].length, (float) i / (float) rows, component);
			}
		}

		// A clockwise path turns the walls over, so that they face the side their normals point to.
		for (int32 j = 0; j < q - 1; j++)
		{
			for (int32 i = 0; i < rows; i++)
			{
				int32 a = first + j * (rows + 1) + i;
				int32 c = a + rows + 1;
				bool even = (((i + j) & 1) == 0);
				if (sigma > 0.0F)
				{
					builder.AddQuad(a, a + 1, c, c + 1, even);
				}
				else
				{
					builder.AddQuad(a, c, a + 1, c + 1, even);
				}
			}
		}

		firstSample += q;
	}

	if (caps)
	{
		// The cap polygons take every point but each component's joint, which is the next one's beginning: the
		// bottom row of the walls, or the top row, at those points.
		int32 count = (int32) capPoints;
		Array<int32> wallVertex;
		if (!wallVertex.SetElementCount(count))
		{
			return (false);
		}

		int32 sampleIndex = 0;
		int32 polygonIndex = 0;
		for (const PathComponent *pathComponent = path->GetFirstComponent(); pathComponent; pathComponent = pathComponent->Next())
		{
			int32 q = GetSampleCount(pathComponent, steps);
			for (int32 j = 0; j < q - 1; j++)
			{
				// Each sample owns rows + 1 consecutive vertices, the bottom one first. For the
				// square with one row, samples 0, 2, 4 and 6 give vertices 0, 4, 8 and 12; adding
				// rows gives the top ones.
				wallVertex[polygonIndex++] = (sampleIndex + j) * (rows + 1);
			}

			sampleIndex += q;
		}

		// Each cap runs counter-clockwise about its outward normal: against the path at the bottom and along it
		// at the top when the path runs counter-clockwise, the other way round when it runs clockwise.
		for (int32 cap = 0; cap < 2; cap++)
		{
			bool top = (cap == 1);
			bool reverse = (top) ? (sigma < 0.0F) : (sigma > 0.0F);
			int32 capFirst = builder.GetVertexIndex();
			Vector3D normal(0.0F, 0.0F, (top) ? 1.0F : -1.0F);
			for (int32 a = 0; a < count; a++)
			{
				int32 wall = wallVertex[(reverse) ? count - 1 - a : a] + ((top) ? rows : 0);
				const Point3D& p = builder.GetPosition(wall);
				float s = (width > 0.0F) ? p.x / width : 0.0F;
				float t = (depth > 0.0F) ? p.y / depth : 0.0F;
				builder.CopyVertex(wall, normal, (top) ? s : 1.0F - s, t, componentCount + cap);
			}

			if (!AddPolygonCap(builder, capFirst, count, normal))
			{
				return (false);
			}
		}
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}

RevolutionGeometryObject::RevolutionGeometryObject() : PathPrimitiveGeometryObject(kPrimitiveRevolution, kRevolutionLayout)
{
}

RevolutionGeometryObject::RevolutionGeometryObject(const Path *path, const Vector2D& size, float height) : PathPrimitiveGeometryObject(kPrimitiveRevolution, kRevolutionLayout, path, {size.x, size.y, height})
{
}

// Turns the path, read as a profile with x outward and y upward, about the z axis. Columns go
// around and samples along the profile, with the same index layout as the tube.
bool RevolutionGeometryObject::BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const
{
	const Path *path = GetPrimitivePath();
	int32 componentCount = path->GetComponentCount();
	if (componentCount == 0)
	{
		return (false);
	}

	int32 n = GetEvenSubdivision(GetXSubdivision(), level, 8);
	int32 steps = GetLevelSubdivision(GetYSubdivision(), level, 8);
	bool caps = ((GetPrimitiveFlags() & kPrimitiveCaps) != 0);
	float sx = GetPrimitiveSize(0);
	float sy = GetPrimitiveSize(1);
	float height = GetPrimitiveSize(2);

	const AlignedBox& box = GetPathBox();
	float profileHeight = box.max.y - box.min.y;
	// The profile's y is scaled but not shifted. A profile from 0 to 2 with a height of 6 has a
	// factor of 3, so y = 1 lands at z = 3. A flat profile collapses to z = 0.
	float zScale = (profileHeight > 0.0F) ? height / profileHeight : 0.0F;

	int64 sampleCount = CountPathSamples(path, steps);
	PrimitiveLevelBuilder builder;
	Array<PathSample> samples;
	// Loop is off, so the last component ends at its own end point and tangent even when the
	// profile is closed.
	if ((!builder.Allocate((n + 1) * sampleCount + ((caps) ? 2 * n : 0), 2 * (int64) n * (sampleCount - componentCount) + ((caps) ? 2 * n - 4 : 0), true)) || (!SamplePath(path, steps, false, GetTextureScale(), &samples)))
	{
		return (false);
	}

	const PathSample *sample = samples;
	int32 component = 0;
	int32 firstSample = 0;
	for (const PathComponent *pathComponent = path->GetFirstComponent(); pathComponent; pathComponent = pathComponent->Next(), component++)
	{
		int32 q = GetSampleCount(pathComponent, steps);
		int32 first = builder.GetVertexIndex();
		for (int32 j = 0; j < n; j++)
		{
			float angle = TurnAngle(j, n);
			float c = cosf(angle);
			float s = sinf(angle);

			// A profile point's x moves it outward from the base ellipse along the ellipse's radius.
			Vector2D rim(sx * c, sy * s);
			// With sizes 3 and 1, a profile x of 0.5 lies 3.5 from the axis at angle 0 and 1.5 at
			// 90 degrees. If both sizes are 0 the circle's direction is used, and x alone is the
			// radius.
			float rho = Magnitude(rim);
			Vector2D outward = (rho > 0.0F) ? rim / rho : Vector2D(c, s);
			Vector2D e = GetEllipseNormal(c, s, sx, sy);
			for (int32 k = 0; k < q; k++)
			{
				const PathSample& point = sample[firstSample + k];
				Vector2D xy = rim + outward * point.position.x;
				const Vector3D& t = point.tangent;
				// The profile tangent turned a quarter: a rising profile faces outward, one
				// running outward faces down. The profile's direction thus decides which side the
				// surface faces.
				Vector3D normal = UnitOrZero(Vector3D(t.y * e.x, t.y * e.y, -t.x));
				builder.AddVertex(Point3D(xy.x, xy.y, point.position.y * zScale), normal, (float) j / (float) n, point.length, component);
			}
		}

		for (int32 k = 0; k < q; k++)
		{
			// The seam column again, with its texture coordinate at 1.
			builder.CopyVertex(first + k, builder.GetNormal(first + k), 1.0F, sample[firstSample + k].length, component);
		}

		for (int32 j = 0; j < n; j++)
		{
			for (int32 k = 0; k < q - 1; k++)
			{
				int32 a = first + j * q + k;
				builder.AddQuad(a, a + 1, a + q, a + q + 1, ((j + k) & 1) == 0);
			}
		}

		firstSample += q;
	}

	if (caps)
	{
		// The caps close the profile's ends: the first below, the second above.
		float ratio = (sy != 0.0F) ? sx / sy : 1.0F;
		int32 firstQ = GetSampleCount(path->GetFirstComponent(), steps);
		int32 lastQ = GetSampleCount(GetLastComponent(path), steps);
		// Taken before either cap adds vertices, for the same reason as in the tube.
		int32 lastFirst = builder.GetVertexIndex() - (n + 1) * lastQ;
		float ends[2] = {sample[0].position.x, GetLastComponent(path)->GetEndPosition().x};

		for (int32 cap = 0; cap < 2; cap++)
		{
			int32 capFirst = builder.GetVertexIndex();
			// The cap's radii along x and y: the base sizes moved out by the profile's x at that
			// end.
			float a = ends[cap] + sx;
			float c = ends[cap] + sy;
			float side = (cap == 0) ? -1.0F : 1.0F;
			for (int32 j = 0; j < n; j++)
			{
				float angle = TurnAngle(j, n);
				int32 wall = (cap == 0) ? j * firstQ : lastFirst + j * lastQ + lastQ - 1;
				// For equal sizes this reduces to (1 + sin) / 2: with a = c = 2 and ratio 1, the
				// angle of 90 degrees gives 4 / 4 = 1. A cap with no radius along x takes the
				// middle of the texture and avoids dividing by 0.
				float t = (a != 0.0F) ? (c * sinf(angle) * ratio + a) / (2.0F * a) : 0.5F;
				builder.CopyVertex(wall, Vector3D(0.0F, 0.0F, side), (1.0F + side * cosf(angle)) * 0.5F, t, componentCount + cap);
			}

			builder.AddCapStrip(capFirst, n, cap == 1);
		}
	}

	return ((builder.Finish()) && (BuildStandardArrays(builder.GetLevel(), output, transformable)));
}
