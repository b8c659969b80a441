/*
 * Builds meshes by boolean operations, from polygon lists, by copying a node and by joining nodes,
 * then measures the results. The inputs are boxes, spheres and small hand-made solids of known
 * volume, so a mistake in clipping, winding or placement shows up as a wrong number. Place
 * positions a node and updates it before a builder sees it, and Topology feeds a finished level
 * into a MeshTopology whose edge counts tell whether the surface closes. Later tests look at skin
 * weights, surface records and material slots, where indices stored in the mesh must agree with
 * the tables kept beside it.
 */
#include "geometry/MeshGeometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitiveShapes.h"
#include "MeshTopology.h"
#include "graphics/Material.h"
#include "support/MeshBuilder.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

using namespace Kz;
using KzTest::MeshTopology;

namespace
{
	// Takes over the node passed in and hands it back as a unique_ptr. Update has to come after
	// SetNodePosition, so that what it derives from the position is current when a builder reads
	// the node.
	std::unique_ptr<PrimitiveGeometry> Place(PrimitiveGeometry *node, const Point3D& position)
	{
		node->SetNodePosition(position);
		node->Update();
		return (std::unique_ptr<PrimitiveGeometry>(node));
	}

	// The topology of a level with vertices merged within the welding distance.
	MeshTopology Topology(const GeometryLevel *level)
	{
		// The triangles are joined by rounded position rather than by vertex index, because a
		// level holds separate vertices where normals or texture coordinates differ along an edge.
		MeshTopology topology;
		std::map<std::tuple<long, long, long>, long> key;
		auto keyOf = [&key](const Point3D& p)
		{
			// The grid cells are 0.002 wide: x = 1.0 and x = 1.0004 both round to 500, while x =
			// 1.0011 rounds to 501 and counts as another corner.
			std::tuple<long, long, long> k(std::lround(p.x * 500.0F), std::lround(p.y * 500.0F), std::lround(p.z * 500.0F));
			// The map's size is read before the insertion, so new positions are numbered 0, 1, 2
			// and so on. For a position already present, emplace changes nothing and returns the
			// number given the first time.
			return (key.emplace(k, (long) key.size()).first->second);
		};

		const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		// The descriptor counts whole triangles, not indices, hence the three reads at t * 3
		// below.
		uint32 count = level->GetArrayDescriptor(kArrayTriangle)->elementCount;
		for (uint32 t = 0; t < count; t++)
		{
			const Point3D& p0 = position[triangle[t * 3]];
			const Point3D& p1 = position[triangle[t * 3 + 1]];
			const Point3D& p2 = position[triangle[t * 3 + 2]];
			// The keys decide which edges meet, while the unrounded positions go along for the
			// signed volume.
			topology.AddTriangle(keyOf(p0), keyOf(p1), keyOf(p2), p0, p1, p2);
		}

		return (topology);
	}

	// One row of the boolean test. A difference has no operation of its own here: it is an
	// intersection with B turned inside out, which invertB asks for.
	struct BooleanCase
	{
		const char			*label;
		BooleanOperation	operation;
		bool				invertB;
		float				volume;
	};
}

// Two boxes that overlap in a 1 x 1.5 x 1.75 block: the results are closed and enclose the exact volumes.
TEST(MeshBuilderTest, BooleanOperationsOfBoxesAreClosedWithTheirVolumes)
{
	// A spans x 3 to 5, y 0 to 2 and z 0 to 2; B spans x 4 to 6, y 0.5 to 2.5 and z 0.25 to 2.25.
	// They share 1 x 1.5 x 1.75 = 2.625, which gives 13.375 for the union and 5.375 for the
	// difference.
	const float overlap = 1.0F * 1.5F * 1.75F;
	const BooleanCase kCases[] =
	{
		{"union", kBooleanUnion, false, 16.0F - overlap},
		{"intersection", kBooleanIntersection, false, overlap},
		{"difference", kBooleanIntersection, true, 8.0F - overlap}
	};

	for (const BooleanCase& c : kCases)
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<PrimitiveGeometry> a = Place(new BoxGeometry(Vector3D(2.0F, 2.0F, 2.0F)), Point3D(3.0F, 0.0F, 0.0F));
		std::unique_ptr<PrimitiveGeometry> b = Place(new BoxGeometry(Vector3D(2.0F, 2.0F, 2.0F)), Point3D(4.0F, 0.5F, 0.25F));
		if (c.invertB)
		{
			// An inside-out B stands for the space outside it, so intersecting it with A leaves A
			// minus B. The level must be built again after the flags change, or the operation
			// would still see the outward-facing triangles.
			b->GetPrimitiveObject()->SetPrimitiveFlags(kPrimitiveCaps | kPrimitiveInverted);
			ASSERT_TRUE(b->GetPrimitiveObject()->Build(b.get()));
		}

		MeshGeometryObject result(c.operation, a.get(), b.get(), nullptr);
		// Asserted rather than expected, because the level is dereferenced right after.
		ASSERT_EQ(result.GetGeometryLevelCount(), 1);
		const GeometryLevel *level = result.GetGeometryLevel(0);
		EXPECT_NEAR(level->CalculateVolume(), c.volume, 1.0e-3F);

		// A volume close to the right one does not prove a closed surface, since a thin crack
		// costs almost nothing. The edge counts catch cracks, folds and slivers whose corners fall
		// into one grid cell.
		MeshTopology topology = Topology(level);
		EXPECT_EQ(topology.CountOpenEdges(), 0);
		EXPECT_EQ(topology.CountRepeatedEdges(), 0);
		EXPECT_EQ(topology.degenerateTriangles, 0);

		// The result is in A's space: A's box starts at its origin.
		EXPECT_NEAR(result.GetBoundingBox()->min.x, (c.operation == kBooleanUnion) ? 0.0F : ((c.invertB) ? 0.0F : 1.0F), 1.0e-4F);
		EXPECT_GE(result.GetSurfaceCount(), 2);
		// This tells only that collision trees were built, not what they contain.
		EXPECT_FALSE(result.GetCollisionTrees()->Empty());
	}
}

// A sphere against boxes: inside a larger box it is kept whole by the intersection and swallowed by the union;
// a box over its upper half leaves the lower half.
TEST(MeshBuilderTest, BooleanOperationsOfSpheresKeepTheirShareOfTheVolume)
{
	std::unique_ptr<PrimitiveGeometry> sphere = Place(new SphereGeometry(Vector3D(1.0F, 1.0F, 1.0F)), Point3D(0.0F, 0.0F, 0.0F));
	// A sphere of flat triangles does not have the ideal volume of about 4.18879, so the checks
	// below compare against this measured value. The wide tolerance of 0.15 applies to the ideal
	// figure alone.
	float sphereVolume = sphere->GetPrimitiveObject()->GetGeometryLevel(0)->CalculateVolume();
	EXPECT_NEAR(sphereVolume, 4.0F / 3.0F * 3.1415927F, 0.15F);

	// The large box spans -2.1 to 1.9, -2.05 to 1.95 and -2.02 to 1.98, so the unit sphere lies
	// wholly inside it. The second box starts at z = 0.013, just off the sphere's middle plane.
	std::unique_ptr<PrimitiveGeometry> large = Place(new BoxGeometry(Vector3D(4.0F, 4.0F, 4.0F)), Point3D(-2.1F, -2.05F, -2.02F));
	std::unique_ptr<PrimitiveGeometry> half = Place(new BoxGeometry(Vector3D(4.0F, 4.0F, 4.0F)), Point3D(-2.1F, -2.05F, 0.013F));

	MeshGeometryObject inside(kBooleanIntersection, sphere.get(), large.get(), nullptr);
	EXPECT_NEAR(inside.GetGeometryLevel(0)->CalculateVolume(), sphereVolume, 1.0e-3F);

	MeshGeometryObject swallowed(kBooleanUnion, sphere.get(), large.get(), nullptr);
	// The sphere adds nothing to a box that already contains it, so the result is the box's 4 x 4
	// x 4 = 64.
	EXPECT_NEAR(swallowed.GetGeometryLevel(0)->CalculateVolume(), 64.0F, 1.0e-2F);

	MeshGeometryObject lower(kBooleanIntersection, sphere.get(), half.get(), nullptr);
	const GeometryLevel *level = lower.GetGeometryLevel(0);
	// The cut at z = 0.013 moves about 0.013 x pi = 0.04 of volume across the middle, roughly one
	// percent of the sphere, which the three percent tolerance covers.
	EXPECT_NEAR(level->CalculateVolume(), 0.5F * sphereVolume, 0.03F * sphereVolume);
	MeshTopology topology = Topology(level);
	EXPECT_EQ(topology.CountOpenEdges(), 0);
	EXPECT_EQ(topology.CountRepeatedEdges(), 0);

	// Disjoint solids: the union holds both, the intersection nothing.
	std::unique_ptr<PrimitiveGeometry> far = Place(new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F)), Point3D(5.0F, 0.0F, 0.0F));
	MeshGeometryObject both(kBooleanUnion, sphere.get(), far.get(), nullptr);
	// The far box starts at x = 5 while the sphere ends at x = 1, so the volumes simply add, with
	// 1 for the unit box.
	EXPECT_NEAR(both.GetGeometryLevel(0)->CalculateVolume(), sphereVolume + 1.0F, 1.0e-3F);
	MeshGeometryObject none(kBooleanIntersection, sphere.get(), far.get(), nullptr);
	// An empty result still has a level with a triangle descriptor; its count is zero.
	EXPECT_EQ(none.GetGeometryLevel(0)->GetArrayDescriptor(kArrayTriangle)->elementCount, 0U);
}

// Follows one small solid through building, resizing, packing and unpacking. The same expected
// numbers serve at several stages, so the step that goes wrong can be told from the check that
// fails.
TEST(MeshBuilderTest, MeshesFromPolygonsScaleAndReadBack)
{
	// A tetrahedron of four triangles on one surface.
	const Point3D corner[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 0.0F), Point3D(0.0F, 2.0F, 0.0F), Point3D(0.0F, 0.0F, 2.0F)};
	// The faces are wound to look outward: for 0, 2, 1 the cross product of the edges from corner
	// 0 points down z, away from the solid. A shared edge is run both ways, as 0 to 1 in the
	// second face and 1 to 0 in the first.
	const int face[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
	List<GeometrySurface> surfaces;
	GeometrySurface *surface = new GeometrySurface;
	surfaces.Append(surface);
	for (const auto& f : face)
	{
		GeometryPolygon *polygon = new GeometryPolygon;
		for (int k = 0; k < 3; k++)
		{
			// Each face gets vertices of its own, twelve in total. The builder is expected to
			// merge them down to the four corners.
			GeometryVertex *vertex = new GeometryVertex;
			vertex->position = corner[f[k]];
			// Equal texture coordinates everywhere leave position as the difference between
			// corners, so they cannot stop the merge.
			vertex->texcoord[0].Set(0.0F, 0.0F);
			vertex->texcoord[1].Set(0.0F, 0.0F);
			polygon->vertexList.Append(vertex);
		}

		surface->polygonList.Append(polygon);
	}

	const List<GeometrySurface> *lists[1] = {&surfaces};
	const int32 material[1] = {3};
	// One list of surfaces makes one level, and the one material index belongs to that list's one
	// surface.
	MeshGeometryObject mesh(1, lists, 1, material);
	ASSERT_EQ(mesh.GetGeometryLevelCount(), 1);
	const GeometryLevel *level = mesh.GetGeometryLevel(0);
	EXPECT_EQ(level->GetVertexCount(), 4) << "corners without normals of their own are shared";
	// A corner tetrahedron holds a sixth of the block spanned by its edges: 2 x 2 x 2 / 6, about
	// 1.3333.
	EXPECT_NEAR(level->CalculateVolume(), 8.0F / 6.0F, 1.0e-5F);
	// The polygons gave neither normals nor tangents, so both arrays must come from the builder.
	EXPECT_NE(level->GetArray(kArrayNormal), nullptr);
	EXPECT_NE(level->GetArray(kArrayTangent), nullptr);
	EXPECT_EQ(mesh.GetSurfaceData()[0].materialIndex, 3);

	float size[3];
	ASSERT_EQ(mesh.GetObjectSize(size), 3);
	EXPECT_EQ(size[2], 2.0F);

	// A flat axis keeps its scale.
	const float larger[3] = {4.0F, 1.0F, 2.0F};
	// From 2 x 2 x 2 the axes scale by 2, 0.5 and 1. The product of the factors is 1, so the
	// volume stays at 8 / 6 although the shape changes, and the box's far x moves to 4.
	mesh.SetObjectSize(larger);
	EXPECT_NEAR(mesh.GetGeometryLevel(0)->CalculateVolume(), 8.0F / 6.0F, 1.0e-5F);
	EXPECT_EQ(mesh.GetBoundingBox()->max.x, 4.0F);

	std::vector<uint8> bytes = KzTest::PackBytes(&mesh);
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
	// Steps over the two type words at the front, which Unpack does not read itself.
	data.Skip(8);
	MeshGeometryObject read;
	read.Unpack(data, 0);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(read.GetBoundingBox()->max.x, 4.0F);
	// Exact comparison is fitting here: the floats are written and read in native order without
	// being recomputed.
	EXPECT_EQ(read.GetBoundingSphere()->radius, mesh.GetBoundingSphere()->radius);
}

// Two triangles on a square whose corners weigh on two bones by their height; a corner's skin index names its
// weight list.
TEST(MeshBuilderTest, SkinnedSurfacesKeepTheirWeightsAndLeaveNormalsToTheSkin)
{
	const Point3D corner[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 1.0F), Point3D(0.0F, 0.0F, 1.0F)};
	// Builds the skinned square with a chosen skin index for corner 3. Passing 3 names that
	// corner's own weight list; passing 4 points past the four lists there are.
	auto build = [&corner](int32 badIndex) -> std::unique_ptr<MeshGeometryObject>
	{
		List<GeometrySurface> surfaces;
		GeometrySurface *surface = new GeometrySurface;
		surface->surfaceFlags = kSurfaceValidNormals;
		surfaces.Append(surface);
		// The triangles share the diagonal from corner 0 to corner 2, so six vertices go in and
		// four should come out.
		for (const auto& face : {std::array<int32, 3>{0, 1, 2}, std::array<int32, 3>{0, 2, 3}})
		{
			GeometryPolygon *polygon = new GeometryPolygon;
			for (int32 k : face)
			{
				GeometryVertex *vertex = new GeometryVertex;
				vertex->position = corner[k];
				vertex->texcoord[0].Set(corner[k].x, corner[k].z);
				vertex->skinIndex = (k == 3) ? badIndex : k;
				polygon->vertexList.Append(vertex);
			}

			surface->polygonList.Append(polygon);
		}

		// Bottom corners on bone 0, the top right on bone 1, the top left half each.
		const uint16 boneIndex[2] = {7, 9};
		Transform4D bind[2];
		bind[0].SetIdentity();
		bind[1].SetIdentity();
		bind[1].SetTranslation(Point3D(0.0F, 0.0F, -1.0F));
		// List k runs from start[k] up to but not including start[k + 1], so four lists need five
		// entries. List 3 covers weights 3 and 4, one half on each bone.
		const int32 start[5] = {0, 1, 2, 3, 5};
		const SkinWeight weight[5] = {{0, 1.0F}, {0, 1.0F}, {1, 1.0F}, {0, 0.5F}, {1, 0.5F}};
		const SkinData skin = {2, boneIndex, bind, 4, start, weight};
		const SkinData *skinList[1] = {&skin};
		const List<GeometrySurface> *lists[1] = {&surfaces};
		// The arrays above end with this call, yet the mesh is read afterwards, so it has to hold
		// its own data.
		return (std::make_unique<MeshGeometryObject>(1, lists, 1, nullptr, skinList));
	};

	std::unique_ptr<MeshGeometryObject> mesh = build(3);
	const GeometryLevel *level = mesh->GetGeometryLevel(0);
	ASSERT_EQ(level->GetVertexCount(), 4);
	// The second table entry and its bind transform must come through at the same place, since the
	// weights find both by that position.
	EXPECT_EQ(level->GetArray<uint16>(kArrayBoneIndex)[1], 9);
	EXPECT_EQ(level->GetArray<Transform4D>(kArrayBoneTransform)[1].GetTranslation().z, -1.0F);
	// The cast gives the list one element type and lets a failure print the slot as a number.
	for (int32 slot : {(int32) kArrayNormal, (int32) kArrayTangent, (int32) kArrayPlane})
	{
		EXPECT_EQ(level->GetArray(slot), nullptr) << slot;
	}

	EXPECT_TRUE(level->GetArray(kArrayNormalRemap));
	EXPECT_TRUE(level->GetArray(kArrayTangentSign));

	// The shared corners kept their weights through the merge: read back by position.
	const uint8 *cursor = static_cast<const uint8 *>(level->GetSkinData());
	for (int32 v = 0; v < 4; v++)
	{
		int32 count;
		memcpy(&count, cursor, 4);
		SkinWeight first;
		memcpy(&first, cursor + 4, sizeof(SkinWeight));
		const Point3D& p = level->GetArray<Point3D>(kArrayPosition)[v];
		// Expectations go by position because the order of the merged vertices is not fixed here.
		// Only the corner at x = 0, z = 1 has two weights, and its first names bone 0.
		EXPECT_EQ(count, ((p.x == 0.0F) && (p.z == 1.0F)) ? 2 : 1) << v;
		EXPECT_EQ(first.boneIndex, (p.z == 1.0F) && (p.x == 1.0F) ? 1U : 0U) << v;
		// The step depends on the count just read, so a wrong count also throws off the vertices
		// that follow.
		cursor += 4 + count * sizeof(SkinWeight);
	}

	// A skin index past the weight lists builds nothing.
	EXPECT_EQ(build(4)->GetGeometryLevel(0)->GetArray(kArrayTriangle), nullptr);
}

namespace
{
	// A node of any geometry object.
	class PlainGeometry final : public Geometry
	{
		public:

			// Takes over the caller's reference. The node must hold the object before the release,
			// or the count could reach zero and the object be destroyed.
			explicit PlainGeometry(GeometryObject *object) : Geometry(kGeometryMesh)
			{
				SetObject(object);
				object->Release();
			}
	};

	// An object without surface records whose one level is the box's level without normals.
	GeometryObject *NewBareBox(const Vector3D& size)
	{
		// A temporary box, built without a node, serves as the source of the arrays. It is gone on
		// return, while the new object lives on with storage of its own.
		BoxGeometryObject box(size);
		EXPECT_TRUE(box.Build(nullptr));
		GeometryObject *object = new GeometryObject(kGeometryMesh, 1);
		// A descriptor with zero elements stands in for the normal array, which makes the new
		// storage leave that array out.
		const ArrayDescriptor drop[1] = {{kArrayNormal, 0, 12, 3}};
		EXPECT_TRUE(object->GetGeometryLevel(0)->AllocateStorage(box.GetGeometryLevel(0), 1, drop));
		EXPECT_EQ(object->GetGeometryLevel(0)->GetArray(kArrayNormal), nullptr);
		return (object);
	}
}

TEST(MeshBuilderTest, CopiesGainNormalsAndCombinationsKeepEverySurface)
{
	// With neither normals nor surface records, this box makes the copy and the join fill in what
	// is absent.
	PlainGeometry bare(NewBareBox(Vector3D(2.0F, 2.0F, 2.0F)));
	bare.SetNodePosition(Point3D(5.0F, 0.0F, 0.0F));
	bare.Update();

	MeshGeometryObject copy(&bare);
	const GeometryLevel *level = copy.GetGeometryLevel(0);
	EXPECT_NE(level->GetArray(kArrayNormal), nullptr);
	EXPECT_NE(level->GetArray(kArrayTangent), nullptr);
	EXPECT_NEAR(level->CalculateVolume(), 8.0F, 1.0e-4F);
	EXPECT_EQ(copy.GetBoundingBox()->max.x, 2.0F) << "a copy stays in its node's space";

	// The join is measured from this box, so its offset in z shows up as a shift of the other one.
	std::unique_ptr<PrimitiveGeometry> box = Place(new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F)), Point3D(0.0F, 0.0F, 1.0F));
	int32 boxSurfaces = box->GetPrimitiveObject()->GetSurfaceCount();
	ASSERT_GE(boxSurfaces, 1);

	const Geometry *inputs[2] = {box.get(), &bare};
	// The last argument names the node whose space the result is in. The bare box at (5, 0, 0)
	// seen from (0, 0, 1) therefore starts at (5, 0, -1).
	MeshGeometryObject joined(2, inputs, nullptr, box.get());
	ASSERT_EQ(joined.GetGeometryLevelCount(), 1);
	// An input without surface records adds one record, which comes right after those of the box,
	// at index boxSurfaces.
	EXPECT_EQ(joined.GetSurfaceCount(), boxSurfaces + 1);
	EXPECT_EQ(joined.GetSurfaceData()[boxSurfaces].textureAlignment[0].alignMode, kTextureAlignNatural);
	// The two boxes do not touch, so their volumes add up: 1 + 8 = 9.
	EXPECT_NEAR(joined.GetGeometryLevel(0)->CalculateVolume(), 9.0F, 1.0e-3F);

	// The second box lands at its place relative to the first: x from 5 to 7, z from -1 to 1.
	EXPECT_NEAR(joined.GetBoundingBox()->max.x, 7.0F, 1.0e-5F);
	EXPECT_NEAR(joined.GetBoundingBox()->min.z, -1.0F, 1.0e-5F);
	EXPECT_FALSE(joined.GetCollisionTrees()->Empty());
}

namespace
{
	// One surface of triangles over the corners, each vertex with its corner's texture coordinates (x, y).
	GeometrySurface *NewSurface(const Point3D *corner, std::initializer_list<std::array<int, 3>> face)
	{
		GeometrySurface *surface = new GeometrySurface;
		for (const std::array<int, 3>& f : face)
		{
			GeometryPolygon *polygon = new GeometryPolygon;
			for (int k : f)
			{
				GeometryVertex *vertex = new GeometryVertex;
				vertex->position = corner[k];
				vertex->texcoord[0].Set(corner[k].x, corner[k].y);
				vertex->texcoord[1].Set(0.0F, 0.0F);
				polygon->vertexList.Append(vertex);
			}

			surface->polygonList.Append(polygon);
		}

		return (surface);
	}

	const Point3D kSquare[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F)};
}

// Built meshes name their node's material slots: surfaces of polygons by the material given for each, joined
// and boolean results by the materials of the nodes they come from.
TEST(MeshBuilderTest, BuiltMeshesResolveTheirMaterialsAgainstTheNodesSlots)
{
	// The test holds a reference to each material until the end, so the pointers stay valid for
	// comparison whatever the nodes do with theirs.
	MaterialObject *red = new MaterialObject;
	MaterialObject *green = new MaterialObject;
	MaterialObject *blue = new MaterialObject;

	// Three surfaces, the first and last in red: two slots, and a segment for each.
	const Point3D tall[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 1.0F)};
	const Point3D wide[4] = {Point3D(2.0F, 0.0F, 0.0F), Point3D(3.0F, 0.0F, 0.0F), Point3D(3.0F, 1.0F, 0.0F), Point3D(2.0F, 1.0F, 0.0F)};
	List<GeometrySurface> surfaces;
	surfaces.Append(NewSurface(kSquare, {{0, 1, 2}, {0, 2, 3}}));
	surfaces.Append(NewSurface(tall, {{0, 1, 2}, {0, 2, 3}}));
	surfaces.Append(NewSurface(wide, {{0, 1, 2}}));
	const List<GeometrySurface> *lists[1] = {&surfaces};
	// One entry per surface, in list order. Red appears twice but takes one slot, so the surfaces
	// name slots 0, 1 and 0.
	MaterialObject *const surfaceMaterial[3] = {red, green, red};
	std::unique_ptr<MeshGeometry> polygons(new MeshGeometry(1, lists, 3, surfaceMaterial));
	const GeometryObject *object = polygons->GetGeometryObject();
	ASSERT_EQ(polygons->GetMaterialCount(), 2);
	EXPECT_EQ(polygons->GetMaterialObject(0), red);
	EXPECT_EQ(polygons->GetMaterialObject(1), green);
	ASSERT_EQ(object->GetSurfaceCount(), 3);
	EXPECT_EQ(object->GetSurfaceData()[1].materialIndex, 1);
	EXPECT_EQ(object->GetSurfaceData()[2].materialIndex, 0);
	// Segments follow the material slots and not the surfaces: the first and third surface, both
	// red, share one.
	EXPECT_EQ(object->GetGeometryLevel(0)->GetArrayDescriptor(kArraySegment)->elementCount, 2U);

	// Joined with a blue box that has no surface records: the box's one record names blue.
	polygons->Update();
	std::unique_ptr<MeshGeometry> box(KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(5.0F, 0.0F, 0.0F), blue));
	box->Update();
	const Geometry *inputs[2] = {polygons.get(), box.get()};
	// The slots of the second input come after those of the first: red and green keep 0 and 1, and
	// blue becomes 2. The box's own index 0 must be moved along with it.
	MeshGeometry joined(2, inputs, polygons.get());
	ASSERT_EQ(joined.GetMaterialCount(), 3);
	EXPECT_EQ(joined.GetMaterialObject(2), blue);
	const SurfaceData *record = joined.GetGeometryObject()->GetSurfaceData();
	ASSERT_EQ(joined.GetGeometryObject()->GetSurfaceCount(), 4);
	// The first three records keep the indices of the polygon mesh, and the fourth is the box's,
	// moved to blue's slot.
	const int expected[4] = {0, 1, 0, 2};
	for (int a = 0; a < 4; a++)
	{
		EXPECT_EQ(record[a].materialIndex, expected[a]) << a;
	}

	// The union of a red box and an overlapping green one: each box's part names its own material.
	std::unique_ptr<MeshGeometry> first(KzTest::NewBoxMesh(Vector3D(2.0F, 2.0F, 2.0F), Point3D(0.0F, 0.0F, 0.0F), red));
	std::unique_ptr<MeshGeometry> second(KzTest::NewBoxMesh(Vector3D(2.0F, 2.0F, 2.0F), Point3D(1.0F, 0.5F, 0.25F), green));
	first->Update();
	second->Update();
	MeshGeometry merged(kBooleanUnion, first.get(), second.get());
	ASSERT_EQ(merged.GetMaterialCount(), 2);
	EXPECT_EQ(merged.GetMaterialObject(0), red);
	EXPECT_EQ(merged.GetMaterialObject(1), green);
	const GeometryObject *mergedObject = merged.GetGeometryObject();
	// Neither box has surface records, so each contributes one, and the record's place tells which
	// operand its triangles came from.
	ASSERT_EQ(mergedObject->GetSurfaceCount(), 2);
	EXPECT_EQ(mergedObject->GetSurfaceData()[0].materialIndex, 0);
	EXPECT_EQ(mergedObject->GetSurfaceData()[1].materialIndex, 1);

	// Gives up the test's own references. The nodes are still alive at this point and are
	// destroyed when the scope ends.
	red->Release();
	green->Release();
	blue->Release();
}
