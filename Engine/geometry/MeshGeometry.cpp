/*
 * Builds mesh objects from other geometry, from lists of polygons or by a boolean operation, and
 * stores and bounds them. The node constructors gather the materials first, since surface records
 * name a material by its position in that list, and then hand the list and the new object to the
 * node. Merging fills one level from all its inputs; a boolean operation clips two closed solids
 * against each other into surface lists, which BuildSurfaceLevel turns into finished levels. The
 * object constructors end with the bounds and then the collision data, unless a missing input or a
 * failed allocation makes them return early.
 */
#include "geometry/MeshGeometry.h"
#include "core/Clipping.h"
#include "core/MathQueries.h"
#include "core/Triangulation.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kMeshChunkBox			= 'BBOX',
		kMeshChunkFlags			= 'FLAG',
		kMeshChunkSphere		= 'SPHR'
	};

	// The radius of a scaled mesh's sphere per unit of its box's diagonal.
	constexpr float kScaledSphereFactor = 0.70710677F;
}

MeshGeometryObject::MeshGeometryObject() : BoundedGeometryObject(kGeometryMesh), boundingBox(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F))
{
}

void MeshGeometryObject::UpdateBounds(const Geometry *node)
{
	// Only level 0 is measured, so its bounds serve for the further levels as well. Without a
	// level or positions the sphere and the box collapse to the origin.
	const GeometryLevel *level = (GetGeometryLevelCount() > 0) ? GetGeometryLevel(0) : nullptr;
	const Point3D *position = (level) ? level->GetArray<Point3D>(kArrayPosition) : nullptr;
	if (!position)
	{
		SetBoundingSphere(BoundingSphere(Point3D(0.0F, 0.0F, 0.0F), 0.0F));
		boundingBox.Set(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));
		return;
	}

	int32 count = level->GetVertexCount();
	BoundingSphere sphere;
	sphere.Calculate(count, position);
	boundingBox.Calculate(count, position);

	// World-space vertices are bounded in the node's space, where the node reports its bounds.
	if ((node) && (GetGeometrySpace() == kGeometrySpaceWorld))
	{
		const Transform4D& inverse = node->GetInverseWorldTransform();
		sphere.center = inverse * sphere.center;
		boundingBox.min = inverse * boundingBox.min;
		boundingBox.max = inverse * boundingBox.max;
	}

	SetBoundingSphere(sphere);
}

int32 MeshGeometryObject::GetObjectSize(float *size) const
{
	size[0] = boundingBox.max.x - boundingBox.min.x;
	size[1] = boundingBox.max.y - boundingBox.min.y;
	size[2] = boundingBox.max.z - boundingBox.min.z;
	return (3);
}

// Scaling is about the origin, not the box's centre: an axis from -1 to 3 set to size 8 gets scale
// 8 / 4 = 2 and then runs from -2 to 6. Every level gets the same scale, so the levels stay
// matched.
void MeshGeometryObject::SetObjectSize(const float *size)
{
	float extent[3];
	GetObjectSize(extent);

	float scale[3];
	for (int32 a = 0; a < 3; a++)
	{
		// A flat axis has no extent to divide by, so it keeps scale 1 and ignores the size asked
		// for.
		scale[a] = (extent[a] > 0.0F) ? size[a] / extent[a] : 1.0F;
	}

	Vector3D s(scale[0], scale[1], scale[2]);
	int32 levelCount = GetGeometryLevelCount();
	for (int32 a = 0; a < levelCount; a++)
	{
		GetGeometryLevel(a)->ScaleGeometryLevel(s);
	}

	boundingBox.min.Set(boundingBox.min.x * s.x, boundingBox.min.y * s.y, boundingBox.min.z * s.z);
	boundingBox.max.Set(boundingBox.max.x * s.x, boundingBox.max.y * s.y, boundingBox.max.z * s.z);

	Vector3D diagonal = boundingBox.max - boundingBox.min;
	// The sphere is derived from the box rather than from the vertices. Half the diagonal already
	// reaches the corners and the factor goes beyond it: a diagonal of 2 gives radius 1.414 where
	// 1 would do.
	SetBoundingSphere(BoundingSphere(boundingBox.min + diagonal * 0.5F, kScaledSphereFactor * Magnitude(diagonal)));
}

void MeshGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometryObject::Pack(data, packFlags);
	data << ChunkHeader{kMeshChunkBox, 24} << boundingBox.min << boundingBox.max;
	data << TerminatorChunk;
}

void MeshGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometryObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &MeshGeometryObject::UnpackChunk, data, unpackFlags);
}

bool MeshGeometryObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kMeshChunkBox)
	{
		return (false);
	}

	Vector3D min, max;
	data >> min >> max;
	if (data.GetResult() != kEngineOkay)
	{
		return (true);
	}

	// The box bounds the node for every visibility test; an empty box (no vertices) is infinite the other way.
	if ((std::isnan(min.x + min.y + min.z)) || (std::isnan(max.x + max.y + max.z)))
	{
		// One sum per corner finds a NaN in any of its three components, since NaN carries through
		// addition. Infinities of opposite signs within one corner add up to NaN too and are
		// refused. The old box stays.
		data.Invalidate();
		return (true);
	}

	boundingBox.Set(Point3D(min.x, min.y, min.z), Point3D(max.x, max.y, max.z));
	return (true);
}

MeshGeometry::MeshGeometry() : BoundedGeometry(kGeometryMesh), meshSphere(Point3D(0.0F, 0.0F, 0.0F), 0.0F)
{
	meshFlags = 0;
}

MeshGeometry::MeshGeometry(const MeshGeometry& geometry) : BoundedGeometry(geometry), meshSphere(geometry.meshSphere)
{
	meshFlags = geometry.meshFlags;
}

namespace
{
	void AddDistinctMaterial(Array<MaterialObject *> *array, MaterialObject *material)
	{
		int32 count = array->GetElementCount();
		const MaterialObject *const *entry = *array;
		for (int32 a = 0; a < count; a++)
		{
			if (entry[a] == material)
			{
				return;
			}
		}

		array->SetElementCount(count + 1, &material);
	}

	void AddNodeMaterials(Array<MaterialObject *> *array, const Geometry *geometry)
	{
		for (int32 a = 0; a < geometry->GetMaterialCount(); a++)
		{
			AddDistinctMaterial(array, geometry->GetMaterialObject(a));
		}
	}

	void CopyShaderParameters(Geometry *target, const Geometry *source)
	{
		target->SetShaderParameters(source->GetShaderParameterCount(), &source->GetShaderParameter(0));
	}
}

MeshGeometry::MeshGeometry(const Geometry *geometry) : MeshGeometry()
{
	Array<MaterialObject *> material;
	for (int32 a = 0; a < geometry->GetMaterialCount(); a++)
	{
		// Slot for slot, so that the copied surface records keep naming the same materials.
		MaterialObject *object = geometry->GetMaterialObject(a);
		material.SetElementCount(a + 1, &object);
	}

	AdoptMaterials(material);
	CopyShaderParameters(this, geometry);
	AdoptObject(new MeshGeometryObject(geometry));
}

MeshGeometry::MeshGeometry(int32 levelCount, const List<GeometrySurface> *const *surfaceList, int32 surfaceCount, MaterialObject *const *surfaceMaterial, const SkinData *const *skinData) : MeshGeometry()
{
	Array<MaterialObject *> material;
	Array<int32> materialIndex;
	if (!materialIndex.SetElementCount((surfaceCount > 0) ? surfaceCount : 0))
	{
		return;
	}

	for (int32 a = 0; a < surfaceCount; a++)
	{
		AddDistinctMaterial(&material, surfaceMaterial[a]);
		const MaterialObject *const *entry = material;
		// Materials are listed in order of first appearance and without repeats, so surfaces that
		// share a material get the same index: materials M, N, M give the list M, N and the
		// indices 0, 1, 0.
		int32 index = 0;
		while (entry[index] != surfaceMaterial[a])
		{
			index++;
		}

		materialIndex[a] = index;
	}

	AdoptMaterials(material);
	AdoptObject(new MeshGeometryObject(levelCount, surfaceList, surfaceCount, materialIndex, skinData));
}

MeshGeometry::MeshGeometry(int32 count, const Geometry *const *geometry, const Transformable *target) : MeshGeometry()
{
	Array<MaterialObject *> material;
	for (int32 g = 0; g < count; g++)
	{
		AddNodeMaterials(&material, geometry[g]);
		if (geometry[g]->GetShaderParameterCount() != 0)
		{
			// Each node that has shader parameters overwrites those of the nodes before it, so the
			// last such node decides.
			CopyShaderParameters(this, geometry[g]);
		}
	}

	AdoptMaterials(material);
	AdoptObject(new MeshGeometryObject(count, geometry, &material, target));
}

MeshGeometry::MeshGeometry(BooleanOperation operation, const Geometry *geometryA, const Geometry *geometryB) : MeshGeometry()
{
	Array<MaterialObject *> material;
	AddNodeMaterials(&material, geometryA);
	AddNodeMaterials(&material, geometryB);
	CopyShaderParameters(this, (geometryA->GetShaderParameterCount() != 0) ? geometryA : geometryB);

	AdoptMaterials(material);
	AdoptObject(new MeshGeometryObject(operation, geometryA, geometryB, &material));
	OptimizeMaterials();
}

void MeshGeometry::AdoptMaterials(const Array<MaterialObject *>& material)
{
	int32 count = material.GetElementCount();
	if ((count == 0) || (!SetMaterialCount(count)))
	{
		return;
	}

	MaterialObject *const *entry = material;
	for (int32 a = 0; a < count; a++)
	{
		SetMaterialObject(a, entry[a]);
	}
}

void MeshGeometry::AdoptObject(MeshGeometryObject *object)
{
	// The node takes the object before the creator's reference is released; the other way round
	// the object could go while it is still needed.
	SetObject(object);
	object->Release();
}

Node *MeshGeometry::Replicate(void) const
{
	return (new MeshGeometry(*this));
}

void MeshGeometry::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometry::Pack(data, packFlags);

	// A mesh without flags writes neither chunk, and a new node read from it keeps the zero flags
	// of its constructor. The sphere is written only with its flag, since CalculateBoundingSphere
	// ignores it otherwise; its 16 bytes are a centre and a radius.
	if (meshFlags != 0)
	{
		data << ChunkHeader{kMeshChunkFlags, 4} << meshFlags;
		if (meshFlags & kMeshOwnBoundingSphere)
		{
			data << ChunkHeader{kMeshChunkSphere, 16} << meshSphere.center << meshSphere.radius;
		}
	}

	data << TerminatorChunk;
}

void MeshGeometry::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometry::Unpack(data, unpackFlags);
	UnpackChunkList(this, &MeshGeometry::UnpackChunk, data, unpackFlags);
}

bool MeshGeometry::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kMeshChunkFlags:

			data >> meshFlags;
			return (true);

		case kMeshChunkSphere:

			BoundedGeometryObject::ReadBoundingSphere(data, &meshSphere);
			return (true);
	}

	return (false);
}

bool MeshGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	if (meshFlags & kMeshOwnBoundingSphere)
	{
		*sphere = meshSphere;
		return (true);
	}

	return (BoundedGeometry::CalculateBoundingSphere(sphere));
}

void MeshGeometry::Preprocess(void)
{
	BoundedGeometry::Preprocess();

	// The box covers the mesh alone: with subnodes the sphere of the whole subtree has to be tested.
	const GeometryObject *object = GetGeometryObject();
	// A sphere of the node's own has to be honoured in place of the box, so it rules the box tests
	// out. The type check is what permits the cast below, as the object may be another kind of
	// geometry.
	if ((!(meshFlags & kMeshOwnBoundingSphere)) && (!GetFirstSubnode()) && (object) && (object->GetGeometryType() == kGeometryMesh))
	{
		InstallBoxTests(static_cast<const MeshGeometryObject *>(object)->GetBoundingBox());
	}
}

namespace
{
	enum : uint32
	{
		kSurfaceLevelWeld		= 1 << 0,
		kSurfaceLevelMend		= 1 << 1,
		kSurfaceLevelColors		= 1 << 2
	};

	// Points closer than this (squared) are the same point of a section.
	constexpr float kSectionTolerance = 0.000001F;

	typedef std::vector<Point3D> Polygon;

	// The corners of a triangle being clipped, with what its vertices carry.
	struct ClipTriangle
	{
		Point3D		position[3];
		Vector3D	normal[3];
		ColorRGBA	color[3];
		Vector2D	texcoord[3][2];
	};

	SurfaceData NaturalSurface(void)
	{
		SurfaceData surface = {};
		surface.textureAlignment[0] = TextureAlignment{kTextureAlignNatural, Vector4D(1.0F, 0.0F, 0.0F, 0.0F)};
		surface.textureAlignment[1] = TextureAlignment{kTextureAlignNatural, Vector4D(0.0F, 1.0F, 0.0F, 0.0F)};
		return (surface);
	}

	// The position of the material of the node's slot (0 the first material, m the further slot m - 1) in the
	// result's materials; 0 when it is not there.
	uint16 ResolveMaterial(const Geometry *node, uint32 slot, const Array<MaterialObject *> *material)
	{
		if (!material)
		{
			return (0);
		}

		const MaterialObject *object = (slot < (uint32) node->GetMaterialCount()) ? node->GetMaterialObject((int32) slot) : nullptr;
		const MaterialObject *const *entry = *material;
		int32 count = material->GetElementCount();
		for (int32 a = 0; a < count; a++)
		{
			if (entry[a] == object)
			{
				return ((uint16) a);
			}
		}

		return (0);
	}

	// The vertex of a clipped polygon: a corner's attributes where it is a corner, else the barycentric blend.
	GeometryVertex *InterpolateClippedVertex(const ClipTriangle& t, const Point3D& p)
	{
		GeometryVertex *vertex = new GeometryVertex;
		vertex->position = p;
		vertex->skinIndex = 0;
		for (int32 k = 0; k < 3; k++)
		{
			if (t.position[k] == p)
			{
				vertex->normal = t.normal[k];
				vertex->color = t.color[k];
				vertex->texcoord[0] = t.texcoord[k][0];
				vertex->texcoord[1] = t.texcoord[k][1];
				return (vertex);
			}
		}

		float b[3];
		Math::CalculateBarycentricCoordinates(t.position[0], t.position[1], t.position[2], p, &b[0], &b[1], &b[2]);
		Vector3D n = t.normal[0] * b[0] + t.normal[1] * b[1] + t.normal[2] * b[2];
		float m = Magnitude(n);
		// Blended normals can cancel out, as (0, 0, 1) and (0, 0, -1) do halfway between them. The
		// first corner's normal is then used, which avoids a division by zero.
		vertex->normal = (m > 0.0F) ? n / m : t.normal[0];
		vertex->color = t.color[0] * b[0] + t.color[1] * b[1] + t.color[2] * b[2];
		for (int32 s = 0; s < 2; s++)
		{
			vertex->texcoord[s] = t.texcoord[0][s] * b[0] + t.texcoord[1][s] * b[1] + t.texcoord[2][s] * b[2];
		}

		return (vertex);
	}

	// Triangulates a planar polygon about the normal into new triangles of the surface.
	void AddPolygon(GeometrySurface *surface, const ClipTriangle& t, const Polygon& polygon, const Vector3D& normal)
	{
		int32 count = (int32) polygon.size();
		if (count < 3)
		{
			return;
		}

		// A polygon of n corners falls into at most n - 2 triangles, so one of 5 corners needs
		// room for 3. The count returned, not the room, drives the loop below.
		std::vector<Triangle> triangle(count - 2);
		int32 triangleCount = Math::TriangulatePolygon(count, polygon.data(), normal, triangle.data());
		for (int32 a = 0; a < triangleCount; a++)
		{
			GeometryPolygon *result = new GeometryPolygon;
			for (int32 k = 0; k < 3; k++)
			{
				result->vertexList.Append(InterpolateClippedVertex(t, polygon[triangle[a].index[k]]));
			}

			surface->polygonList.Append(result);
		}
	}

	bool ReflexCorner(const Polygon& polygon, int32 i, const Vector3D& normal)
	{
		int32 n = (int32) polygon.size();
		const Point3D& p = polygon[(i + n - 1) % n];
		const Point3D& v = polygon[i];
		const Point3D& q = polygon[(i + 1) % n];
		// Negative means that the corner turns clockwise about the normal. A straight corner gives
		// 0 and counts as convex, so collinear points alone do not force a triangulation.
		return (Dot(Cross(v - p, q - v), normal) < 0.0F);
	}

	// Convex pieces that cover the polygon (counter-clockwise about the normal): the polygon itself when no corner
	// turns the wrong way, otherwise the triangles of its ear clipping.
	void DecomposeConvex(const Polygon& polygon, const Vector3D& normal, std::vector<Polygon> *piece)
	{
		int32 n = (int32) polygon.size();
		bool convex = true;
		for (int32 i = 0; i < n; i++)
		{
			if (ReflexCorner(polygon, i, normal))
			{
				convex = false;
				break;
			}
		}

		if (convex)
		{
			piece->push_back(polygon);
			return;
		}

		std::vector<Triangle> triangle(n - 2);
		int32 count = Math::TriangulatePolygon(n, polygon.data(), normal, triangle.data());
		for (int32 a = 0; a < count; a++)
		{
			piece->push_back({polygon[triangle[a].index[0]], polygon[triangle[a].index[1]], polygon[triangle[a].index[2]]});
		}
	}

	// The section of a closed solid by a plane: the convex pieces of the loops wound counter-clockwise about the
	// plane's normal (the solid's inside), and of those wound clockwise (its holes), the latter counter-clockwise
	// about the negated normal.
	void SectionSolid(const GeometryLevel *solid, const Vector4D& plane, std::vector<Polygon> *inside, std::vector<Polygon> *hole)
	{
		const Point3D *position = solid->GetArray<Point3D>(kArrayPosition);
		const uint16 *index = solid->GetArray<uint16>(kArrayTriangle);
		uint32 triangleCount = solid->GetArrayDescriptor(kArrayTriangle)->elementCount;
		Vector3D normal = plane.GetVector3D();

		struct Segment
		{
			Point3D		p[2];
			bool		used;
		};

		std::vector<Segment> segment;
		for (uint32 t = 0; t < triangleCount; t++)
		{
			const uint16 *v = &index[t * 3];
			bool have[2] = {false, false};
			Point3D point[2];
			for (int32 e = 0; e < 3; e++)
			{
				// Edges from the third corner to the first, then the first to the second, the second to the third.
				const Point3D& a = position[v[(e + 2) % 3]];
				const Point3D& b = position[v[e]];
				float da = Dot(normal, a) + plane.w;
				float db = Dot(normal, b) + plane.w;
				// A corner exactly on the plane counts as behind it. A triangle lying in the plane
				// therefore gives no segment, and an edge in the plane is reported only by a
				// triangle that rises in front of it.
				bool pa = (da > 0.0F);
				bool pb = (db > 0.0F);
				if (pa != pb)
				{
					// The two distances lie on different sides, so the divisor is not zero: da = 1
					// and db = -3 give s = 0.25, a quarter of the way from a to b.
					float s = da / (da - db);
					Point3D p = a + (b - a) * s;
					// Slot 0 takes the point where the triangle's outline leaves the positive
					// side, slot 1 the one where it returns, so the winding gives every segment a
					// direction. For the wall (1,-1,-1), (1,1,-1), (1,0,1), which faces +x, and
					// the plane z = 0, the segment runs from (1,-0.5,0) to (1,0.5,0),
					// counter-clockwise about +z around the solid.
					int32 slot = (pa) ? 0 : 1;
					point[slot] = p;
					have[slot] = true;
				}
			}

			if ((!have[0]) || (!have[1]))
			{
				continue;
			}

			bool duplicate = false;
			for (const Segment& s : segment)
			{
				// The tolerance is a squared distance, so ends within 0.001 of each other match.
				// The order of the ends counts: the same segment run backwards is kept, as it
				// belongs to a loop of the other direction.
				if ((SquaredMagnitude(s.p[0] - point[0]) < kSectionTolerance) && (SquaredMagnitude(s.p[1] - point[1]) < kSectionTolerance))
				{
					duplicate = true;
					break;
				}
			}

			if (!duplicate)
			{
				segment.push_back(Segment{{point[0], point[1]}, false});
			}
		}

		// Segments are chained end to start until the chain returns to its first point. A segment
		// is marked as soon as it is taken, so it goes into one loop only and the walk must come
		// to an end.
		for (size_t first = 0; first < segment.size(); first++)
		{
			if (segment[first].used)
			{
				continue;
			}

			segment[first].used = true;
			Polygon loop = {segment[first].p[0]};
			Point3D current = segment[first].p[1];
			for (;;)
			{
				// A segment shorter than the tolerance, such as one where a corner of the solid
				// just touches the plane, closes at once as a single point and is dropped by the
				// size test below.
				if (SquaredMagnitude(current - loop[0]) < kSectionTolerance)
				{
					break;
				}

				loop.push_back(current);
				bool linked = false;
				for (Segment& s : segment)
				{
					if ((!s.used) && (SquaredMagnitude(s.p[0] - current) < kSectionTolerance))
					{
						s.used = true;
						current = s.p[1];
						linked = true;
						break;
					}
				}

				if (!linked)
				{
					// A chain without a successor is not thrown away: the points so far are taken
					// as a closed loop, the last one joined to the first.
					break;
				}
			}

			// Points where the loop runs straight on are dropped.
			for (int32 i = 0; ((int32) loop.size() > 2) && (i < (int32) loop.size());)
			{
				int32 n = (int32) loop.size();
				Vector3D in = loop[i] - loop[(i + n - 1) % n];
				Vector3D out = loop[(i + 1) % n] - loop[i];
				float mi = Magnitude(in);
				float mo = Magnitude(out);
				// 0.9999 is the cosine of about 0.8 degrees, so smaller turns count as straight.
				// The length tests come first because they keep the division from zero. A full
				// reversal gives -1 and its point stays.
				if ((mi <= 0.0F) || (mo <= 0.0F) || (Dot(in, out) / (mi * mo) > 0.9999F))
				{
					// The index stays, because the next point has moved into this place and must
					// be tested against its new predecessor.
					loop.erase(loop.begin() + i);
				}
				else
				{
					i++;
				}
			}

			if (loop.size() > 2)
			{
				// The area is signed about the normal, so its sign tells the winding. Turning the
				// normal round for a hole makes the loop counter-clockwise, as DecomposeConvex
				// requires.
				if (Math::GetPolygonArea((int32) loop.size(), loop.data(), normal) >= 0.0F)
				{
					DecomposeConvex(loop, normal, inside);
				}
				else
				{
					DecomposeConvex(loop, -normal, hole);
				}
			}
		}
	}

	// The parts of the triangle inside the solid (outside it when the solid is inside out) into the surface.
	void ClipTriangleAgainstSolid(const ClipTriangle& t, const GeometryLevel *solid, float volume, GeometrySurface *surface)
	{
		Vector3D normal = Cross(t.position[1] - t.position[0], t.position[2] - t.position[0]);
		float m = Magnitude(normal);
		// Written this way round, the test refuses NaN as well as zero, so neither kind of length
		// reaches the division.
		if (!(m > 0.0F))
		{
			return;
		}

		normal /= m;
		Vector4D plane(normal.x, normal.y, normal.z, -Dot(normal, t.position[0]));

		std::vector<Polygon> inside, hole;
		SectionSolid(solid, plane, &inside, &hole);
		Polygon whole = {t.position[0], t.position[1], t.position[2]};
		if ((inside.empty()) && (hole.empty()))
		{
			// The plane misses the solid's surface, so the triangle lies wholly outside the solid
			// and is dropped. An inverted solid, told by its negative volume, fills all the space
			// around it, so there the triangle is kept whole.
			if (volume < 0.0F)
			{
				AddPolygon(surface, t, whole, normal);
			}

			return;
		}

		std::vector<Polygon> working;
		for (const Polygon& piece : inside)
		{
			// Two convex polygons overlap in a convex polygon with no more corners than both have
			// together: a triangle and a square give at most 7.
			std::vector<Point3D> result(3 + piece.size());
			int32 count = 0;
			if ((Math::IntersectConvexPolygons(whole.data(), 3, piece.data(), (int32) piece.size(), normal, &count, result.data())) && (count > 2))
			{
				working.push_back(Polygon(result.begin(), result.begin() + count));
			}
		}

		if (!hole.empty())
		{
			// For an inverted solid the clockwise loops are its outer boundary, and the triangle
			// is kept everywhere but within them. The parts inside counter-clockwise loops are
			// therefore emitted first, and the subtraction then starts again from the whole
			// triangle. Example: a cube inverted for a union has its square section cut out of the
			// triangle.
			if (volume < 0.0F)
			{
				for (const Polygon& polygon : working)
				{
					AddPolygon(surface, t, polygon, normal);
				}

				working.assign(1, whole);
			}

			// Each hole piece cuts what the ones before it have left. A part for which the
			// subtraction returns false goes on unchanged to the next piece; a part that was cut
			// goes on as triangles.
			for (const Polygon& q : hole)
			{
				std::vector<Polygon> remaining;
				for (const Polygon& p : working)
				{
					size_t room = p.size() + 2 * q.size();
					std::vector<Point3D> vertex(room);
					std::vector<Triangle> triangle(room);
					int32 vertexCount = 0, triangleCount = 0;
					if (!Math::SubtractConvexPolygon(p.data(), q.data(), (int32) p.size(), (int32) q.size(), normal, &vertexCount, &triangleCount, vertex.data(), triangle.data()))
					{
						remaining.push_back(p);
						continue;
					}

					for (int32 a = 0; a < triangleCount; a++)
					{
						remaining.push_back({vertex[triangle[a].index[0]], vertex[triangle[a].index[1]], vertex[triangle[a].index[2]]});
					}
				}

				working.swap(remaining);
			}
		}

		for (const Polygon& polygon : working)
		{
			AddPolygon(surface, t, polygon, normal);
		}
	}

	// Every triangle of the level, clipped against the solid, into new surfaces: one per run of triangles of one
	// surface of the level. The records of those surfaces are collected when asked for.
	bool ClipLevelAgainstSolid(const GeometryLevel *level, const GeometryLevel *solid, const Geometry *node, const Array<MaterialObject *> *material, List<GeometrySurface> *surfaceList, std::vector<SurfaceData> *record, bool *colors)
	{
		const GeometryObject *object = node->GetGeometryObject();
		const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		const uint16 *index = level->GetArray<uint16>(kArrayTriangle);
		if ((!position) || (!index) || (!solid->GetArray(kArrayPosition)) || (!solid->GetArray(kArrayTriangle)))
		{
			return (false);
		}

		float volume = solid->CalculateVolume();
		const Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
		const Vector2D *texcoord[2] = {level->GetArray<Vector2D>(kArrayTexcoord0), level->GetArray<Vector2D>(kArrayTexcoord1)};
		const uint16 *surfaceIndex = level->GetArray<uint16>(kArraySurfaceIndex);
		const ArrayDescriptor *colorDescriptor = level->GetArrayDescriptor(kArrayColor);
		// Only packed colours are read, one component of four bytes per vertex; a level with
		// colours in another layout is treated like one without. The caller's flag is or-ed below,
		// since both operands of a boolean operation share it.
		const uint8 *packedColor = ((colorDescriptor->elementCount != 0) && (colorDescriptor->componentCount == 1)) ? level->GetArray<uint8>(kArrayColor) : nullptr;
		*colors |= (packedColor != nullptr);

		uint32 triangleCount = level->GetArrayDescriptor(kArrayTriangle)->elementCount;
		GeometrySurface *surface = nullptr;
		int32 currentSurface = -1;
		for (uint32 t = 0; t < triangleCount; t++)
		{
			const uint16 *v = &index[t * 3];
			int32 s = (surfaceIndex) ? surfaceIndex[v[0]] : 0;
			// Runs, not surface numbers, make the new surfaces: triangles of surfaces 0, 0, 1, 0
			// give three of them. The first vertex speaks for the whole triangle.
			if ((!surface) || (s != currentSurface))
			{
				surface = new GeometrySurface;
				surface->surfaceFlags = kSurfaceValidNormals;
				surface->texcoordCount = (texcoord[1]) ? 2 : 1;
				surfaceList->Append(surface);
				currentSurface = s;

				SurfaceData data = NaturalSurface();
				uint32 slot = 0;
				if ((surfaceIndex) && (s < object->GetSurfaceCount()))
				{
					data = object->GetSurfaceData()[s];
					slot = data.materialIndex;
				}

				data.materialIndex = ResolveMaterial(node, slot, material);
				// The record is pushed together with its surface, even if clipping then leaves
				// that surface empty. BuildSurfaceLevel numbers empty surfaces too, so a surface's
				// place in the list stays the place of its record.
				record->push_back(data);
			}

			ClipTriangle triangle;
			for (int32 k = 0; k < 3; k++)
			{
				triangle.position[k] = position[v[k]];
				triangle.normal[k] = (normal) ? normal[v[k]] : Vector3D(0.0F, 0.0F, 1.0F);
				if (packedColor)
				{
					const uint8 *c = &packedColor[v[k] * 4];
					triangle.color[k] = ColorRGBA((float) c[0] / 255.0F, (float) c[1] / 255.0F, (float) c[2] / 255.0F, (float) c[3] / 255.0F);
				}
				else
				{
					// The result gets a colour array when either operand has colours, so the other
					// one's vertices need a value too: opaque white.
					triangle.color[k] = ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F);
				}

				for (int32 set = 0; set < 2; set++)
				{
					triangle.texcoord[k][set] = (texcoord[set]) ? texcoord[set][v[k]] : Vector2D(0.0F, 0.0F);
				}
			}

			ClipTriangleAgainstSolid(triangle, solid, volume, surface);
		}

		return (true);
	}

	// The level of a geometry for a level index, in the space of node A.
	bool CopyOperandLevel(const Geometry *geometry, int32 index, const Transform4D *transform, GeometryLevel *level)
	{
		const GeometryObject *object = geometry->GetGeometryObject();
		int32 count = object->GetGeometryLevelCount();
		// An index past the last level falls back to the last one. A null transform means that the
		// level is already in the wanted space.
		if ((!level->CopyRigidGeometryLevel(object->GetGeometryLevel((index < count) ? index : count - 1))))
		{
			return (false);
		}

		return ((!transform) || (level->TransformGeometryLevel(*transform)));
	}
}

MeshGeometryObject::MeshGeometryObject(const Geometry *source) : MeshGeometryObject()
{
	const GeometryObject *object = source->GetGeometryObject();
	if (!object)
	{
		return;
	}

	// The space is copied along with the vertices, which are not transformed. UpdateBounds below
	// gets the source node for the same reason: it needs that node's inverse when the vertices lie
	// in world space.
	SetGeometryFlags(object->GetGeometryFlags());
	SetGeometrySpace(object->GetGeometrySpace());
	SetCollisionExclusionMask(object->GetCollisionExclusionMask());
	int32 surfaceCount = object->GetSurfaceCount();
	if ((surfaceCount != 0) && (SetSurfaceCount(surfaceCount)))
	{
		for (int32 a = 0; a < surfaceCount; a++)
		{
			GetSurfaceData()[a] = object->GetSurfaceData()[a];
		}
	}

	int32 levelCount = object->GetGeometryLevelCount();
	if (!SetGeometryLevelCount(levelCount))
	{
		return;
	}

	for (int32 a = 0; a < levelCount; a++)
	{
		const GeometryLevel *sourceLevel = object->GetGeometryLevel(a);
		GeometryLevel working;
		// Missing arrays are built in the order in which they are needed: texture coordinates,
		// then normals, then the tangents that depend on both. Each step works on the result of
		// the one before, and only the tangent step writes the object's own level, so an earlier
		// failure leaves that untouched.
		bool built = (sourceLevel->GetArray(kArrayTexcoord)) ? working.CopyGeometryLevel(sourceLevel) : working.BuildTexcoordArray(sourceLevel, source, this);
		if ((built) && (!sourceLevel->GetArray(kArrayNormal)))
		{
			built = working.BuildNormalArray(&working);
		}

		if (built)
		{
			GetGeometryLevel(a)->BuildTangentArray(&working);
		}
	}

	UpdateBounds(source);
	BuildCollisionData();
}

MeshGeometryObject::MeshGeometryObject(int32 count, const Geometry *const *geometry, const Array<MaterialObject *> *material, const Transformable *target) : MeshGeometryObject()
{
	if (count < 1)
	{
		return;
	}

	uint32 flags = ~0U;
	int32 levelCount = 0x7FFFFFFF;
	int32 totalSurfaceCount = 0;
	for (int32 g = 0; g < count; g++)
	{
		const GeometryObject *object = geometry[g]->GetGeometryObject();
		// One input without an object or without levels gives up the whole merge before anything
		// is set. The loops below rely on this and read every input without a test.
		if ((!object) || (object->GetGeometryLevelCount() == 0))
		{
			return;
		}

		// Only flags that all inputs share survive, and the input with the fewest levels sets the
		// level count. An input without surfaces still takes one record, so inputs with 2, 0 and 3
		// surfaces need 2 + 1 + 3 = 6.
		flags &= object->GetGeometryFlags();
		levelCount = (object->GetGeometryLevelCount() < levelCount) ? object->GetGeometryLevelCount() : levelCount;
		totalSurfaceCount += (object->GetSurfaceCount() != 0) ? object->GetSurfaceCount() : 1;
	}

	if ((!SetGeometryLevelCount(levelCount)) || (!SetSurfaceCount(totalSurfaceCount)))
	{
		return;
	}

	SetGeometryFlags(flags);
	const Transform4D& targetInverse = target->GetInverseWorldTransform();

	// The surface records, with object planes carried into the target's space.
	SurfaceData *record = GetSurfaceData();
	for (int32 g = 0; g < count; g++)
	{
		const GeometryObject *object = geometry[g]->GetGeometryObject();
		if (object->GetSurfaceCount() == 0)
		{
			*record = NaturalSurface();
			record->materialIndex = ResolveMaterial(geometry[g], 0, material);
			record++;
			continue;
		}

		// A plane transforms by the inverse of the matrix for points. Points go from the node to
		// the target, so the plane is multiplied by the matrix that leads from the target to the
		// node.
		Transform4D planeTransform = geometry[g]->GetInverseWorldTransform() * target->GetWorldTransform();
		for (int32 a = 0; a < object->GetSurfaceCount(); a++)
		{
			*record = object->GetSurfaceData()[a];
			record->materialIndex = ResolveMaterial(geometry[g], record->materialIndex, material);
			if (static_cast<const Transformable *>(geometry[g]) != target)
			{
				for (TextureAlignment& alignment : record->textureAlignment)
				{
					if ((alignment.alignMode == kTextureAlignObjectPlane) || (alignment.alignMode == kTextureAlignGlobalObjectPlane))
					{
						alignment.alignPlane = alignment.alignPlane * planeTransform;
					}
				}
			}

			record++;
		}
	}

	for (int32 level = 0; level < levelCount; level++)
	{
		int32 vertexCount = 0;
		int32 triangleCount = 0;
		for (int32 g = 0; g < count; g++)
		{
			const GeometryObject *object = geometry[g]->GetGeometryObject();
			const GeometryLevel *input = object->GetGeometryLevel((level < object->GetGeometryLevelCount()) ? level : object->GetGeometryLevelCount() - 1);
			vertexCount += input->GetVertexCount();
			triangleCount += (int32) input->GetArrayDescriptor(kArrayTriangle)->elementCount;
		}

		// Triangles hold 16-bit vertex indices. A level with too many vertices is skipped, while
		// the other levels are still built.
		if (vertexCount > 65535)
		{
			continue;
		}

		const ArrayDescriptor descriptor[5] =
		{
			{kArrayPosition, (uint32) vertexCount, 12, 3},
			{kArrayNormal, (uint32) vertexCount, 12, 3},
			{kArrayTexcoord, (uint32) vertexCount, 8, 2},
			{kArraySurfaceIndex, (uint32) vertexCount, 2, 1},
			{kArrayTriangle, (uint32) triangleCount, 6, 3}
		};

		GeometryLevel working;
		if (!working.AllocateStorage(vertexCount, 5, descriptor))
		{
			continue;
		}

		Point3D *position = working.GetArray<Point3D>(kArrayPosition);
		Vector3D *normal = working.GetArray<Vector3D>(kArrayNormal);
		Vector2D *texcoord = working.GetArray<Vector2D>(kArrayTexcoord);
		uint16 *surfaceIndex = working.GetArray<uint16>(kArraySurfaceIndex);
		uint16 *triangle = working.GetArray<uint16>(kArrayTriangle);
		int32 vertexBase = 0;
		int32 surfaceBase = 0;
		bool sound = true;
		for (int32 g = 0; g < count; g++)
		{
			const Geometry *node = geometry[g];
			const GeometryObject *object = node->GetGeometryObject();
			const GeometryLevel *input = object->GetGeometryLevel((level < object->GetGeometryLevelCount()) ? level : object->GetGeometryLevelCount() - 1);
			const Point3D *inputPosition = input->GetArray<Point3D>(kArrayPosition);
			const Vector3D *inputNormal = input->GetArray<Vector3D>(kArrayNormal);
			const Vector2D *inputTexcoord = input->GetArray<Vector2D>(kArrayTexcoord);
			const uint16 *inputSurface = input->GetArray<uint16>(kArraySurfaceIndex);
			const uint16 *inputTriangle = input->GetArray<uint16>(kArrayTriangle);
			int32 n = input->GetVertexCount();
			if ((n != 0) && (!inputPosition))
			{
				sound = false;
				break;
			}

			bool own = (static_cast<const Transformable *>(node) == target);
			bool world = (object->GetGeometrySpace() == kGeometrySpaceWorld);
			Transform4D positionTransform = (world) ? targetInverse : targetInverse * node->GetWorldTransform();
			// This is the inverse of the position matrix, applied from the right, which keeps
			// normals perpendicular to their surface under uneven scaling. Normalize then restores
			// their length.
			Transform4D normalTransform = (world) ? target->GetWorldTransform() : node->GetInverseWorldTransform() * target->GetWorldTransform();
			for (int32 v = 0; v < n; v++)
			{
				position[vertexBase + v] = (own) ? inputPosition[v] : positionTransform * inputPosition[v];
				Vector3D nv = (inputNormal) ? inputNormal[v] : Vector3D(0.0F, 0.0F, 1.0F);
				normal[vertexBase + v] = (own) ? nv : Normalize(nv * normalTransform);
				texcoord[vertexBase + v] = (inputTexcoord) ? inputTexcoord[v] : Vector2D(0.0F, 0.0F);
				// Surface numbers are shifted by the records of the inputs before this one, in the
				// order in which the records were written above. After inputs with 2 and 0
				// surfaces the base is 3, so surface 1 becomes 4.
				surfaceIndex[vertexBase + v] = (uint16) (surfaceBase + ((inputSurface) && (object->GetSurfaceCount() != 0) ? inputSurface[v] : 0));
			}

			uint32 inputTriangleCount = input->GetArrayDescriptor(kArrayTriangle)->elementCount;
			// Vertex numbers shift in the same way: after an input of 24 vertices, index 3 becomes
			// 27. The sum fits 16 bits because of the vertex limit checked above.
			for (uint32 t = 0; t < inputTriangleCount * 3; t++)
			{
				*triangle++ = (uint16) (inputTriangle[t] + vertexBase);
			}

			vertexBase += n;
			surfaceBase += (object->GetSurfaceCount() != 0) ? object->GetSurfaceCount() : 1;
		}

		if (!sound)
		{
			continue;
		}

		// Each step feeds the next: welded vertices, then tangents, then planes, then edges from
		// the planar level and segments from the edged one. Only the last step writes the object's
		// own level, so an earlier failure leaves that alone.
		working.WeldGeometryLevel(0.001F);
		GeometryLevel planar, edged;
		if ((working.BuildTangentArray(&working)) && (planar.BuildPlaneArray(&working)) && (edged.BuildEdgeArray(&planar)))
		{
			GetGeometryLevel(level)->BuildSegmentArray(&edged, GetSurfaceCount(), GetSurfaceData());
		}
	}

	UpdateBounds(nullptr);
	BuildCollisionData();
}

MeshGeometryObject::MeshGeometryObject(int32 levelCount, const List<GeometrySurface> *const *surfaceList, int32 surfaceCount, const int32 *materialIndex, const SkinData *const *skinData) : MeshGeometryObject()
{
	// The surface records come first: BuildSurfaceLevel asks for their count and hands them to the
	// segment building.
	if ((SetSurfaceCount(surfaceCount)) && (SetGeometryLevelCount(levelCount)))
	{
		SurfaceData *surface = GetSurfaceData();
		for (int32 a = 0; a < surfaceCount; a++)
		{
			surface[a] = NaturalSurface();
			surface[a].materialIndex = (uint16) ((materialIndex) ? materialIndex[a] : 0);
		}

		// Surfaces of different materials need the level's segments.
		for (int32 a = 0; a < levelCount; a++)
		{
			BuildSurfaceLevel(a, 0, surfaceList[a], surfaceCount, (skinData) ? skinData[a] : nullptr);
		}
	}

	UpdateBounds(nullptr);
	BuildCollisionData();
}

MeshGeometryObject::MeshGeometryObject(BooleanOperation operation, const Geometry *geometryA, const Geometry *geometryB, const Array<MaterialObject *> *material) : MeshGeometryObject()
{
	const GeometryObject *objectA = geometryA->GetGeometryObject();
	const GeometryObject *objectB = geometryB->GetGeometryObject();
	if ((!objectA) || (!objectB) || (objectA->GetGeometryLevelCount() == 0) || (objectB->GetGeometryLevelCount() == 0))
	{
		return;
	}

	int32 levelCount = (objectA->GetGeometryLevelCount() < objectB->GetGeometryLevelCount()) ? objectA->GetGeometryLevelCount() : objectB->GetGeometryLevelCount();
	if (!SetGeometryLevelCount(levelCount))
	{
		return;
	}

	SetGeometryFlags(objectA->GetGeometryFlags() & objectB->GetGeometryFlags());

	// The result lies in A's node space.
	const Transform4D& inverseA = geometryA->GetInverseWorldTransform();
	// B's vertices go out through its own world transform and back through A's inverse; those
	// already in world space need only the second.
	Transform4D transformB = (objectB->GetGeometrySpace() == kGeometrySpaceWorld) ? inverseA : inverseA * geometryB->GetWorldTransform();

	for (int32 level = 0; level < levelCount; level++)
	{
		GeometryLevel s, p;
		if ((!CopyOperandLevel(geometryA, level, (objectA->GetGeometrySpace() == kGeometrySpaceWorld) ? &inverseA : nullptr, &s)) || (!CopyOperandLevel(geometryB, level, &transformB, &p)))
		{
			continue;
		}

		// The union keeps A outside B and B outside A: each is clipped against the other's complement.
		List<GeometrySurface> surfaceList;
		std::vector<SurfaceData> record;
		bool colors = false;
		bool union_ = (operation == kBooleanUnion);
		// Inverting a solid makes its complement the inside. Any operation but the union clips
		// without it and keeps the parts of A within B and of B within A.
		if (union_)
		{
			p.InvertGeometryLevel();
		}

		bool clipped = ClipLevelAgainstSolid(&s, &p, geometryA, material, &surfaceList, &record, &colors);
		// With A's triangles done the roles swap. A is inverted to clip B, and B must be turned
		// back first, so that its triangles enter the result facing outwards again.
		if (union_)
		{
			s.InvertGeometryLevel();
			p.InvertGeometryLevel();
		}

		clipped &= ClipLevelAgainstSolid(&p, &s, geometryB, material, &surfaceList, &record, &colors);
		if (!clipped)
		{
			continue;
		}

		if ((level == 0) && (!record.empty()) && (SetSurfaceCount((int32) record.size())))
		{
			for (size_t a = 0; a < record.size(); a++)
			{
				GetSurfaceData()[a] = record[a];
			}
		}

		BuildSurfaceLevel(level, kSurfaceLevelWeld | kSurfaceLevelMend | ((colors) ? (uint32) kSurfaceLevelColors : 0U), &surfaceList, (material) ? material->GetElementCount() : 1);
		surfaceList.Purge();
	}

	UpdateBounds(nullptr);
	BuildCollisionData();
}

namespace
{
	// The bytes of the weight lists of the vertices, or -1 when a skin index or a weight's bone lies outside
	// the skin data or the lists outgrow a level.
	int64 MeasureSkinWeights(const List<GeometrySurface> *surfaceList, const SkinData *skin)
	{
		if ((skin->boneCount < 1) || (skin->boneCount > 65535) || (skin->weightListCount < 0) || (!skin->boneIndex) || (!skin->bindTransform) || (!skin->weightStart))
		{
			return (-1);
		}

		for (int32 a = 0; a < skin->weightListCount; a++)
		{
			// weightStart needs one entry more than there are lists, the last one marking the end:
			// {0, 2, 3} describes a list of two weights and a list of one. Starts that run
			// backwards are refused.
			int32 first = skin->weightStart[a];
			int32 end = skin->weightStart[a + 1];
			if ((first < 0) || (end < first) || ((end > first) && (!skin->weight)))
			{
				return (-1);
			}

			for (int32 k = first; k < end; k++)
			{
				if (skin->weight[k].boneIndex >= (uint32) skin->boneCount)
				{
					return (-1);
				}
			}
		}

		int64 size = 0;
		for (const GeometrySurface *surface = surfaceList->First(); surface; surface = surface->Next())
		{
			for (const GeometryPolygon *polygon = surface->polygonList.First(); polygon; polygon = polygon->Next())
			{
				for (const GeometryVertex *v = polygon->vertexList.First(); v; v = v->Next())
				{
					if ((v->skinIndex < 0) || (v->skinIndex >= skin->weightListCount))
					{
						return (-1);
					}

					// Counted per vertex, not per list, because each vertex gets a copy of its
					// own: three vertices using a list of two weights add 3 * (4 + 2 *
					// sizeof(SkinWeight)). The 64-bit sum has room to pass the limit tested below.
					size += 4 + (int64) (skin->weightStart[v->skinIndex + 1] - skin->weightStart[v->skinIndex]) * (int64) sizeof(SkinWeight);
				}
			}
		}

		// The caller passes the size on as an int32, so larger sums are refused.
		return ((size <= 0x7FFFFFF0) ? size : -1);
	}
}

bool MeshGeometryObject::BuildSurfaceLevel(int32 level, uint32 flags, const List<GeometrySurface> *surfaceList, int32 materialCount, const SkinData *skin)
{
	int64 skinSize = (skin) ? MeasureSkinWeights(surfaceList, skin) : 0;
	if (skinSize < 0)
	{
		return (false);
	}

	// Every polygon is a triangle of three vertices of its own until the vertices are merged.
	int32 vertexCount = 0;
	int32 texcoordCount = 1;
	bool normals = true;
	int32 filledSurfaceCount = 0;
	for (const GeometrySurface *surface = surfaceList->First(); surface; surface = surface->Next())
	{
		int32 count = 0;
		for (const GeometryPolygon *polygon = surface->polygonList.First(); polygon; polygon = polygon->Next())
		{
			// The running vertex number written below doubles as the triangle index, three in a
			// row, so one polygon of another size refuses the whole level. Larger polygons have to
			// be triangulated before the call.
			if (polygon->vertexList.GetElementCount() != 3)
			{
				return (false);
			}

			count += 3;
		}

		vertexCount += count;
		filledSurfaceCount += (count != 0);
		// The largest number of texture coordinate sets counts for the whole level, while normals
		// are used only if every surface has valid ones. A single surface without them means that
		// all are rebuilt.
		texcoordCount = (surface->texcoordCount > texcoordCount) ? surface->texcoordCount : texcoordCount;
		normals &= ((surface->surfaceFlags & kSurfaceValidNormals) != 0);
	}

	// A skinned level's normals come from the deformed triangles; building them gives the normal remap.
	normals &= (skin == nullptr);

	texcoordCount = (texcoordCount < 2) ? texcoordCount : 2;
	// Taken from the object's records, not from the list, so the surface count has to be set
	// before the call.
	bool surfaceIndices = (GetSurfaceCount() >= 2);
	bool colors = ((flags & kSurfaceLevelColors) != 0);
	// Every vertex needs a 16-bit number here even if merging would lower the count later, so the
	// limit applies to the unmerged vertices: at most 21845 triangles.
	if (vertexCount > 65535)
	{
		return (false);
	}

	ArrayDescriptor descriptor[9];
	int32 arrayCount = 0;
	descriptor[arrayCount++] = {kArrayPosition, (uint32) vertexCount, 12, 3};
	if (normals)
	{
		descriptor[arrayCount++] = {kArrayNormal, (uint32) vertexCount, 12, 3};
	}

	if (colors)
	{
		descriptor[arrayCount++] = {kArrayColor, (uint32) vertexCount, 4, 1};
	}

	for (int32 set = 0; set < texcoordCount; set++)
	{
		descriptor[arrayCount++] = {(uint32) (kArrayTexcoord0 + set), (uint32) vertexCount, 8, 2};
	}

	if (surfaceIndices)
	{
		descriptor[arrayCount++] = {kArraySurfaceIndex, (uint32) vertexCount, 2, 1};
	}

	descriptor[arrayCount++] = {kArrayTriangle, (uint32) (vertexCount / 3), 6, 3};
	if (skin)
	{
		descriptor[arrayCount++] = {kArrayBoneIndex, (uint32) skin->boneCount, 2, 1};
		descriptor[arrayCount++] = {kArrayBoneTransform, (uint32) skin->boneCount, 64, 16};
	}

	GeometryLevel working;
	if (!working.AllocateStorage(vertexCount, arrayCount, descriptor, (int32) skinSize))
	{
		return (false);
	}

	uint8 *skinCursor = static_cast<uint8 *>(working.GetSkinData());
	if (skin)
	{
		memcpy(working.GetArray(kArrayBoneIndex), skin->boneIndex, (machine_size) skin->boneCount * 2);
		memcpy(working.GetArray(kArrayBoneTransform), skin->bindTransform, (machine_size) skin->boneCount * sizeof(Transform4D));
	}

	Point3D *position = working.GetArray<Point3D>(kArrayPosition);
	Vector3D *normal = working.GetArray<Vector3D>(kArrayNormal);
	uint8 *color = working.GetArray<uint8>(kArrayColor);
	Vector2D *texcoord[2] = {working.GetArray<Vector2D>(kArrayTexcoord0), working.GetArray<Vector2D>(kArrayTexcoord1)};
	uint16 *surfaceIndex = working.GetArray<uint16>(kArraySurfaceIndex);
	uint16 *triangle = working.GetArray<uint16>(kArrayTriangle);
	int32 vertex = 0;
	int32 surfaceNumber = 0;
	for (const GeometrySurface *surface = surfaceList->First(); surface; surface = surface->Next(), surfaceNumber++)
	{
		for (const GeometryPolygon *polygon = surface->polygonList.First(); polygon; polygon = polygon->Next())
		{
			for (const GeometryVertex *v = polygon->vertexList.First(); v; v = v->Next())
			{
				position[vertex] = v->position;
				if (normal)
				{
					normal[vertex] = v->normal;
				}

				if (color)
				{
					const float c[4] = {v->color.red, v->color.green, v->color.blue, v->color.alpha};
					for (int32 k = 0; k < 4; k++)
					{
						// Clamping keeps the product within the range of a byte. The conversion
						// cuts off the fraction, so 0.5 becomes 127.
						float x = (c[k] < 0.0F) ? 0.0F : ((c[k] > 1.0F) ? 1.0F : c[k]);
						color[vertex * 4 + k] = (uint8) (x * 255.0F);
					}
				}

				for (int32 set = 0; set < texcoordCount; set++)
				{
					texcoord[set][vertex] = v->texcoord[set];
				}

				if (surfaceIndex)
				{
					surfaceIndex[vertex] = (uint16) surfaceNumber;
				}

				if (skin)
				{
					int32 first = skin->weightStart[v->skinIndex];
					int32 weightCount = skin->weightStart[v->skinIndex + 1] - first;
					// Each list is a 4-byte count followed by its weights, in vertex order and
					// without gaps. The cursor moves by just what MeasureSkinWeights counted for
					// the vertex, so the two must be changed together.
					memcpy(skinCursor, &weightCount, 4);
					memcpy(skinCursor + 4, skin->weight + first, (machine_size) weightCount * sizeof(SkinWeight));
					skinCursor += 4 + weightCount * sizeof(SkinWeight);
				}

				triangle[vertex] = (uint16) vertex;
				vertex++;
			}
		}
	}

	// Welding and mending come before the vertices are merged, so that points that differ only by
	// clipping error can become one.
	if (flags & kSurfaceLevelWeld)
	{
		working.WeldGeometryLevel(0.001F);
	}

	if (flags & kSurfaceLevelMend)
	{
		working.MendGeometryLevel(0.001F, 0.001F, 0.001F);
	}

	GeometryLevel unified;
	if (!unified.UnifyGeometryLevel(&working))
	{
		return (false);
	}

	// Surfaces emptied by clipping do not count, so a mended level with only one filled surface
	// skips this step.
	if ((flags & kSurfaceLevelMend) && (filledSurfaceCount >= 2))
	{
		unified.SimplifyOpenEdges(&unified);
	}

	// Normals are built only after merging, so that triangles which share a vertex can share its
	// normal.
	if ((!normals) && (!unified.BuildNormalArray(&unified)))
	{
		return (false);
	}

	// A skinned level keeps no planes, normals or tangents: the skin controller computes them as it deforms.
	GeometryLevel planar;
	const ArrayDescriptor dropped[2] = {{kArrayNormal, 0, 12, 3}, {kArrayTangent, 0, 16, 4}};
	if ((!unified.BuildTangentArray(&unified)) || (!((skin) ? planar.AllocateStorage(&unified, 2, dropped) : planar.BuildPlaneArray(&unified))))
	{
		return (false);
	}

	// The object's own level is first touched here; every failure above leaves it as it was.
	GeometryLevel *output = GetGeometryLevel(level);
	if (materialCount < 2)
	{
		return (output->BuildEdgeArray(&planar));
	}

	GeometryLevel edged;
	return ((edged.BuildEdgeArray(&planar)) && (output->BuildSegmentArray(&edged, GetSurfaceCount(), GetSurfaceData())));
}
