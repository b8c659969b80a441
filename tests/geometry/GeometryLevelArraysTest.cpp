#include "LevelData.h"
#include "geometry/GeometryObject.h"
#include "world/Node.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	struct ArraysLayout
	{
		std::vector<Point3D>		positions;
		std::vector<uint16>			surfaces;
		std::vector<uint16>			triangles;		// three indices each
		std::vector<uint16>			edges;			// four values each
		std::vector<Vector4D>		planes;
		std::vector<uint16>			planeIndices;
		std::vector<Vector2D>		texcoords;
	};

	void BuildArrays(GeometryLevel *level, const ArraysLayout& layout)
	{
		struct Entry
		{
			int32			index;
			const void		*data;
			machine_size	bytes;
			uint32			count;
			uint16			size;
			uint16			components;
		};

		const Entry entry[] =
		{
			{kArrayPosition, layout.positions.data(), layout.positions.size() * 12, (uint32) layout.positions.size(), 12, 3},
			{kArrayTexcoord, layout.texcoords.data(), layout.texcoords.size() * 8, (uint32) layout.texcoords.size(), 8, 2},
			{kArraySurfaceIndex, layout.surfaces.data(), layout.surfaces.size() * 2, (uint32) layout.surfaces.size(), 2, 1},
			{kArrayTriangle, layout.triangles.data(), layout.triangles.size() * 2, (uint32) layout.triangles.size() / 3, 6, 3},
			{kArrayEdge, layout.edges.data(), layout.edges.size() * 2, (uint32) layout.edges.size() / 4, 8, 4},
			{kArrayPlane, layout.planes.data(), layout.planes.size() * 16, (uint32) layout.planes.size(), 16, 4},
			{kArrayPlaneIndex, layout.planeIndices.data(), layout.planeIndices.size() * 2, (uint32) layout.planeIndices.size(), 2, 1}
		};

		std::vector<ArrayDescriptor> list;
		for (const Entry& e : entry)
		{
			if (e.count != 0)
			{
				list.push_back({(uint32) e.index, e.count, e.size, e.components});
			}
		}

		ASSERT_TRUE(level->AllocateStorage((int32) layout.positions.size(), (int32) list.size(), list.data()));
		for (const Entry& e : entry)
		{
			if (e.count != 0)
			{
				memcpy(level->GetArray(e.index), e.data, e.bytes);
			}
		}
	}

	ArraysLayout Mesh(const std::vector<Point3D>& positions, const std::vector<uint16>& triangles = {})
	{
		ArraysLayout layout;
		layout.positions = positions;
		layout.triangles = triangles;
		return (layout);
	}

	template <class type> std::vector<type> ReadArray(const GeometryLevel& level, int32 index, int32 perElement = 1)
	{
		const type *data = level.GetArray<type>(index);
		if (!data)
		{
			return {};
		}

		return (std::vector<type>(data, data + level.GetArrayDescriptor(index)->elementCount * perElement));
	}

	// A cube of side 2 about the origin, vertex v at (±1, ±1, ±1) by its bits, each face two outward triangles.
	ArraysLayout MakeCube(void)
	{
		ArraysLayout layout;
		for (int32 v = 0; v < 8; v++)
		{
			layout.positions.push_back(Point3D((v & 1) ? 1.0F : -1.0F, (v & 2) ? 1.0F : -1.0F, (v & 4) ? 1.0F : -1.0F));
		}

		const std::array<uint16, 4> quad[6] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
		for (const std::array<uint16, 4>& q : quad)
		{
			layout.triangles.insert(layout.triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
		}

		return (layout);
	}

	using EdgeList = std::vector<std::array<uint16, 4>>;

	EdgeList ReadEdges(const GeometryLevel& level)
	{
		std::vector<uint16> flat = ReadArray<uint16>(level, kArrayEdge, 4);
		EdgeList edges;
		for (machine_size e = 0; e < flat.size(); e += 4)
		{
			edges.push_back({flat[e], flat[e + 1], flat[e + 2], flat[e + 3]});
		}

		return (edges);
	}

	// Whether the triangle's winding runs from a to b.
	bool RunsFrom(const uint16 *t, uint16 a, uint16 b)
	{
		return (((t[0] == a) && (t[1] == b)) || ((t[1] == a) && (t[2] == b)) || ((t[2] == a) && (t[0] == b)));
	}
}

TEST(GeometryLevelArrays, CubePlanesAreOnePerFaceAndExact)
{
	GeometryLevel level;
	BuildArrays(&level, MakeCube());
	ASSERT_TRUE(level.BuildPlaneArray(&level));

	std::vector<Vector4D> planes = ReadArray<Vector4D>(level, kArrayPlane);
	std::vector<uint16> index = ReadArray<uint16>(level, kArrayPlaneIndex);
	const Vector4D expected[6] = {{-1, 0, 0, -1}, {1, 0, 0, -1}, {0, -1, 0, -1}, {0, 1, 0, -1}, {0, 0, -1, -1}, {0, 0, 1, -1}};
	ASSERT_EQ(planes.size(), 6U);
	ASSERT_EQ(index.size(), 12U);
	for (int32 f = 0; f < 6; f++)
	{
		EXPECT_EQ(planes[f].x, expected[f].x);
		EXPECT_EQ(planes[f].y, expected[f].y);
		EXPECT_EQ(planes[f].z, expected[f].z);
		EXPECT_EQ(planes[f].w, expected[f].w);
		EXPECT_EQ(index[f * 2], f);
		EXPECT_EQ(index[f * 2 + 1], f);
	}

	// The other arrays are kept.
	EXPECT_EQ(ReadArray<uint16>(level, kArrayTriangle, 3), MakeCube().triangles);
}

TEST(GeometryLevelArrays, CubeEdgesWithTrianglesAndWithPlanes)
{
	ArraysLayout cube = MakeCube();
	GeometryLevel level;
	BuildArrays(&level, cube);
	ASSERT_TRUE(level.BuildEdgeArray(&level));

	EdgeList edges = ReadEdges(level);
	ASSERT_EQ(edges.size(), 18U);
	std::set<std::pair<uint16, uint16>> seen;
	for (const std::array<uint16, 4>& e : edges)
	{
		EXPECT_LT(e[0], e[1]);
		EXPECT_TRUE(seen.insert({e[0], e[1]}).second);
		ASSERT_LT(e[2], 12);
		ASSERT_LT(e[3], 12);
		EXPECT_TRUE(RunsFrom(&cube.triangles[e[2] * 3], e[0], e[1]));
		EXPECT_TRUE(RunsFrom(&cube.triangles[e[3] * 3], e[1], e[0]));
	}

	// With planes, the six diagonals lie inside flat faces and go; each cube edge joins two different faces.
	ASSERT_TRUE(level.BuildPlaneArray(&level));
	ASSERT_TRUE(level.BuildEdgeArray(&level));
	edges = ReadEdges(level);
	ASSERT_EQ(edges.size(), 12U);
	const Vector4D *plane = level.GetArray<Vector4D>(kArrayPlane);
	for (const std::array<uint16, 4>& e : edges)
	{
		ASSERT_LT(e[2], 6);
		ASSERT_LT(e[3], 6);
		EXPECT_NE(e[2], e[3]);

		// Both endpoints lie on both planes.
		for (int32 k = 0; k < 2; k++)
		{
			const Point3D& p = cube.positions[e[k]];
			for (int32 f = 2; f < 4; f++)
			{
				const Vector4D& q = plane[e[f]];
				EXPECT_EQ(q.x * p.x + q.y * p.y + q.z * p.z + q.w, 0.0F);
			}
		}
	}
}

TEST(GeometryLevelArrays, OpenEdgesSeamsAndDegenerateTriangles)
{
	struct Case
	{
		const char				*name;
		ArraysLayout				layout;
		EdgeList				expected;
	};

	const Point3D p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	const Case table[] =
	{
		{"single triangle", Mesh({p[0], p[1], p[2]}, {0, 1, 2}), {{0, 1, 0, 0}, {1, 2, 0, 0}, {0, 2, 0, 0}}},
		{"two triangles", Mesh({p[0], p[1], p[2], p[3]}, {0, 1, 2, 0, 2, 3}), {{0, 1, 0, 0}, {1, 2, 0, 0}, {0, 2, 1, 0}, {2, 3, 1, 1}, {0, 3, 1, 1}}},

		// Vertices 3 and 4 repeat the positions of 0 (with a negative zero) and 2, so the triangles meet along
		// the diagonal.
		{"seam", Mesh({p[0], p[1], p[2], {-0.0F, 0, 0}, p[2], p[3]}, {0, 1, 2, 3, 4, 5}), {{0, 1, 0, 0}, {1, 2, 0, 0}, {0, 2, 1, 0}, {2, 5, 1, 1}, {0, 5, 1, 1}}},

		// A triangle that runs along an edge and back has no edges.
		{"degenerate", Mesh({p[0], p[1]}, {0, 1, 1}), {}}
	};

	for (const Case& c : table)
	{
		SCOPED_TRACE(c.name);
		GeometryLevel level;
		BuildArrays(&level, c.layout);
		ASSERT_TRUE(level.BuildEdgeArray(&level));
		EXPECT_EQ(ReadEdges(level), c.expected);
	}
}

TEST(GeometryLevelArrays, EdgesRecalculatedInPlace)
{
	// The cube's edges come out as the full build made them.
	GeometryLevel cube;
	BuildArrays(&cube, MakeCube());
	ASSERT_TRUE(cube.BuildEdgeArray(&cube));
	EdgeList built = ReadEdges(cube);
	std::vector<uint32> identity = {0, 1, 2, 3, 4, 5, 6, 7};
	ASSERT_TRUE(cube.CalculateEdgeArray(identity.data()));
	EXPECT_EQ(ReadEdges(cube), built);

	// Over a seam by the remap table; the open edges that only the full build adds are left out.
	const Point3D p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	ArraysLayout seam = Mesh({p[0], p[1], p[2], p[0], p[2], p[3]}, {0, 1, 2, 3, 4, 5});
	seam.edges.assign(5 * 4, 0xFFFF);
	GeometryLevel level;
	BuildArrays(&level, seam);
	std::vector<uint32> remap = {0, 1, 2, 0, 2, 5};
	ASSERT_TRUE(level.CalculateEdgeArray(remap.data()));
	EXPECT_EQ(ReadEdges(level), (EdgeList {{0, 1, 0, 0}, {1, 2, 0, 0}, {0, 2, 1, 0}, {2, 5, 1, 1}}));

	// Too little room, or a remap beyond the vertices, changes nothing.
	std::vector<uint32> beyond = {0, 1, 2, 0, 2, 6};
	for (const std::vector<uint32> *table : {&remap, &beyond})
	{
		seam.edges.assign((table == &remap) ? 3 * 4 : 5 * 4, 0xFFFF);
		GeometryLevel small;
		BuildArrays(&small, seam);
		std::vector<uint8> before = PackLevel(&small);
		EXPECT_FALSE(small.CalculateEdgeArray(table->data()));
		EXPECT_EQ(PackLevel(&small), before);
	}
}

TEST(GeometryLevelArrays, DegenerateTriangleGetsAnEmptyPlane)
{
	GeometryLevel level;
	BuildArrays(&level, Mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 3}));
	ASSERT_TRUE(level.BuildPlaneArray(&level));

	std::vector<Vector4D> planes = ReadArray<Vector4D>(level, kArrayPlane);
	ASSERT_EQ(planes.size(), 2U);
	EXPECT_EQ(planes[0].x, 0.0F);
	EXPECT_EQ(planes[0].y, 0.0F);
	EXPECT_EQ(planes[0].z, 0.0F);
	EXPECT_EQ(planes[0].w, 0.0F);
	EXPECT_EQ(planes[1].z, 1.0F);
	EXPECT_EQ(ReadArray<uint16>(level, kArrayPlaneIndex), (std::vector<uint16> {0, 1}));
}

namespace
{
	// Four triangles on surfaces 0, 1, 2 and 0, three vertices each.
	ArraysLayout MakeSurfaceLevel(void)
	{
		ArraysLayout layout;
		const uint16 surface[4] = {0, 1, 2, 0};
		for (int32 t = 0; t < 4; t++)
		{
			float x = (float) (t * 2);
			layout.positions.insert(layout.positions.end(), {Point3D(x, 0, 0), Point3D(x + 1.0F, 0, 0), Point3D(x, 1.0F, 0)});
			layout.surfaces.insert(layout.surfaces.end(), {surface[t], surface[t], surface[t]});
			layout.triangles.insert(layout.triangles.end(), {(uint16) (t * 3), (uint16) (t * 3 + 1), (uint16) (t * 3 + 2)});
		}

		return (layout);
	}

	SurfaceData MakeSurface(uint16 material)
	{
		SurfaceData surface = {};
		surface.materialIndex = material;
		surface.textureAlignment[0].alignMode = kTextureAlignNatural;
		surface.textureAlignment[1].alignMode = kTextureAlignNatural;
		return (surface);
	}
}

TEST(GeometryLevelArrays, SegmentsGroupTrianglesByMaterial)
{
	const SurfaceData surface[3] = {MakeSurface(1), MakeSurface(0), MakeSurface(1)};
	ArraysLayout layout = MakeSurfaceLevel();

	// Triangles of surface 1 first (material 0), then surfaces 0 and 2 (material 1) in that order.
	const std::vector<uint16> triangles = {3, 4, 5, 0, 1, 2, 9, 10, 11, 6, 7, 8};
	const std::vector<uint32> segments = {0, 0, 1, 1, 1, 3};

	// Edge faces follow their triangles to their new places.
	layout.edges = {0, 1, 0, 0, 6, 7, 2, 3};
	GeometryLevel level;
	BuildArrays(&level, layout);
	ASSERT_TRUE(level.BuildSegmentArray(&level, 3, surface));
	EXPECT_EQ(ReadArray<uint16>(level, kArrayTriangle, 3), triangles);
	EXPECT_EQ(ReadArray<uint32>(level, kArraySegment, 3), segments);
	EXPECT_EQ(ReadArray<uint16>(level, kArrayEdge, 4), (std::vector<uint16> {0, 1, 1, 1, 6, 7, 3, 2}));

	// With plane indices, those move with the triangles and the edges keep their plane faces.
	layout.planes = {{0, 0, 1, 0}, {0, 0, 1, -1}};
	layout.planeIndices = {0, 1, 0, 1};
	GeometryLevel planar;
	BuildArrays(&planar, layout);
	ASSERT_TRUE(planar.BuildSegmentArray(&planar, 3, surface));
	EXPECT_EQ(ReadArray<uint16>(planar, kArrayPlaneIndex), (std::vector<uint16> {1, 0, 1, 0}));
	EXPECT_EQ(ReadArray<uint16>(planar, kArrayEdge, 4), layout.edges);
}

TEST(GeometryLevelArrays, OneMaterialGivesNoSegments)
{
	const SurfaceData same[3] = {MakeSurface(4), MakeSurface(4), MakeSurface(4)};
	const SurfaceData two[2] = {MakeSurface(1), MakeSurface(0)};
	ArraysLayout layout = MakeSurfaceLevel();
	ArraysLayout unsurfaced = layout;
	unsurfaced.surfaces.clear();

	struct Case
	{
		const char			*name;
		const ArraysLayout	*layout;
		int32				count;
		const SurfaceData	*surface;
	};

	const Case table[] = {{"one material", &layout, 3, same}, {"one surface", &layout, 1, two}, {"no surface indices", &unsurfaced, 2, two}};
	for (const Case& c : table)
	{
		SCOPED_TRACE(c.name);
		GeometryLevel level;
		BuildArrays(&level, *c.layout);
		ASSERT_TRUE(level.BuildSegmentArray(&level, c.count, c.surface));
		EXPECT_EQ(level.GetArray(kArraySegment), nullptr);
		EXPECT_EQ(ReadArray<uint16>(level, kArrayTriangle, 3), layout.triangles);
	}
}

TEST(GeometryLevelArrays, ColorsBlendAcrossThePlane)
{
	GeometryLevel level;
	BuildArrays(&level, Mesh({{0, 0, -1}, {0, 0, 0}, {0, 0, 0.5F}, {0, 0, 1}, {0, 0, 2}}));
	ASSERT_TRUE(level.BuildColorArray(&level, Vector4D(0, 0, 1, 0), ColorRGBA(0, 0, 0, 1), ColorRGBA(1, 1, 1, 1)));

	const ColorRGBA *color = level.GetArray<ColorRGBA>(kArrayColor);
	ASSERT_NE(color, nullptr);
	EXPECT_EQ(level.GetArrayDescriptor(kArrayColor)->elementSize, 16);
	const float expected[5] = {0.0F, 0.0F, 0.5F, 1.0F, 1.0F};
	for (int32 i = 0; i < 5; i++)
	{
		EXPECT_EQ(color[i].red, expected[i]);
		EXPECT_EQ(color[i].blue, expected[i]);
		EXPECT_EQ(color[i].alpha, 1.0F);
	}
}

TEST(GeometryLevelArrays, InconsistentInputLeavesTheLevelUnchanged)
{
	const SurfaceData surface[3] = {MakeSurface(1), MakeSurface(0), MakeSurface(1)};

	ArraysLayout badTriangle = MakeSurfaceLevel();
	badTriangle.triangles[4] = 12;
	ArraysLayout badSurface = MakeSurfaceLevel();
	badSurface.surfaces[6] = 3;
	ArraysLayout badPlaneIndex = MakeSurfaceLevel();
	badPlaneIndex.planes = {{0, 0, 1, 0}};
	badPlaneIndex.planeIndices = {0, 0, 1, 0};

	enum {kPlanes, kEdges, kSegments};
	struct Case
	{
		const char			*name;
		const ArraysLayout	*layout;
		int32				operation;
	};

	const Case table[] =
	{
		{"planes, vertex out of range", &badTriangle, kPlanes},
		{"edges, vertex out of range", &badTriangle, kEdges},
		{"segments, vertex out of range", &badTriangle, kSegments},
		{"segments, surface out of range", &badSurface, kSegments},
		{"edges, plane out of range", &badPlaneIndex, kEdges},
		{"segments, plane out of range", &badPlaneIndex, kSegments}
	};

	for (const Case& c : table)
	{
		SCOPED_TRACE(c.name);
		GeometryLevel level;
		BuildArrays(&level, *c.layout);
		std::vector<uint8> before = PackLevel(&level);

		bool built = (c.operation == kPlanes) ? level.BuildPlaneArray(&level) : (c.operation == kEdges) ? level.BuildEdgeArray(&level) : level.BuildSegmentArray(&level, 3, surface);
		EXPECT_FALSE(built);
		EXPECT_EQ(PackLevel(&level), before);
	}
}

namespace
{
	class SurfaceObject : public GeometryObject
	{
		public:

			std::vector<SurfaceData>	surface;

			explicit SurfaceObject(const std::vector<SurfaceData>& data) : GeometryObject('TSUR'), surface(data)
			{
				SetStaticSurfaceData((int32) surface.size(), surface.data());
			}
	};

	SurfaceData MakeAligned(uint32 sMode, const Vector4D& sPlane, uint32 tMode, const Vector4D& tPlane)
	{
		SurfaceData data = MakeSurface(0);
		data.textureAlignment[0] = {sMode, sPlane};
		data.textureAlignment[1] = {tMode, tPlane};
		return (data);
	}

	Transformable MakePlacement(const Point3D& translation)
	{
		Transform4D transform;
		transform.SetIdentity();
		transform.SetTranslation(translation);
		Transformable placement;
		placement.SetWorldTransform(transform);
		return (placement);
	}

	// One vertex at (1, 2, 3) with natural coordinates (0.25, 0.5).
	ArraysLayout MakeVertex(void)
	{
		ArraysLayout layout = Mesh({{1, 2, 3}});
		layout.texcoords = {{0.25F, 0.5F}};
		return (layout);
	}
}

TEST(GeometryLevelArrays, GeneratedTexcoordsForEachMode)
{
	struct Case
	{
		const char		*name;
		SurfaceData		surface;
		Point3D			translation;
		uint32			space;
		Vector2D		expected;
	};

	const Vector4D x(1, 0, 0, 0.5F);
	const Vector4D y(0, 1, 0, 0);
	const Case table[] =
	{
		{"object plane, natural t", MakeAligned(kTextureAlignObjectPlane, x, kTextureAlignNatural, y), {10, 20, 30}, kGeometrySpaceObject, {1.5F, 0.5F}},

		// The fixed object plane and the world plane follow the world position (11, 22, 33).
		{"fixed object plane", MakeAligned(kTextureAlignGlobalObjectPlane, x, kTextureAlignGlobalObjectPlane, y), {10, 20, 30}, kGeometrySpaceObject, {11.5F, 22.0F}},
		{"world plane", MakeAligned(kTextureAlignNatural, x, kTextureAlignWorldPlane, y), {10, 20, 30}, kGeometrySpaceObject, {0.25F, 22.0F}},

		// Positions of a world-space object are already in the world: its planes are taken back.
		{"world space", MakeAligned(kTextureAlignObjectPlane, x, kTextureAlignWorldPlane, y), {10, 20, 30}, kGeometrySpaceWorld, {-8.5F, 2.0F}}
	};

	for (const Case& c : table)
	{
		SCOPED_TRACE(c.name);
		SurfaceObject *object = new SurfaceObject({c.surface});
		object->SetGeometrySpace(c.space);
		Transformable placement = MakePlacement(c.translation);

		GeometryLevel level;
		BuildArrays(&level, MakeVertex());
		EXPECT_TRUE(level.GenerateTexcoords(&placement, object));
		const Vector2D *texcoord = level.GetArray<Vector2D>(kArrayTexcoord);
		EXPECT_EQ(texcoord[0].x, c.expected.x);
		EXPECT_EQ(texcoord[0].y, c.expected.y);
		object->Release();
	}
}

TEST(GeometryLevelArrays, TexcoordsFollowEachVertexSurface)
{
	SurfaceObject *object = new SurfaceObject({MakeAligned(kTextureAlignObjectPlane, {1, 0, 0, 0}, kTextureAlignObjectPlane, {0, 1, 0, 0}), MakeAligned(kTextureAlignObjectPlane, {0, 0, 1, 0}, kTextureAlignNatural, {0, 1, 0, 0})});
	ArraysLayout layout = Mesh({{1, 2, 3}, {4, 5, 6}});
	layout.surfaces = {1, 0};
	layout.texcoords = {{7, 8}, {9, 10}};

	GeometryLevel level;
	BuildArrays(&level, layout);
	EXPECT_TRUE(level.GenerateTexcoords(nullptr, object));
	const Vector2D *texcoord = level.GetArray<Vector2D>(kArrayTexcoord);
	EXPECT_EQ(texcoord[0].x, 3.0F);
	EXPECT_EQ(texcoord[0].y, 8.0F);
	EXPECT_EQ(texcoord[1].x, 4.0F);
	EXPECT_EQ(texcoord[1].y, 5.0F);

	// Built from a level without coordinates, a natural one starts at 0.
	GeometryLevel built;
	layout.texcoords.clear();
	BuildArrays(&built, layout);
	ASSERT_TRUE(built.BuildTexcoordArray(&built, nullptr, object));
	texcoord = built.GetArray<Vector2D>(kArrayTexcoord);
	ASSERT_NE(texcoord, nullptr);
	EXPECT_EQ(texcoord[0].x, 3.0F);
	EXPECT_EQ(texcoord[0].y, 0.0F);
	EXPECT_EQ(ReadArray<uint16>(built, kArraySurfaceIndex), layout.surfaces);
	object->Release();
}

TEST(GeometryLevelArrays, NaturalTexcoordsAreTransformedByTheirPlanes)
{
	SurfaceObject *natural = new SurfaceObject({MakeAligned(kTextureAlignNatural, {0, 1, 0, 0}, kTextureAlignNatural, {-1, 0, 0, 0})});
	GeometryLevel level;
	BuildArrays(&level, MakeVertex());
	std::vector<uint8> before = PackLevel(&level);

	// Nothing to generate: the coordinates stay.
	EXPECT_FALSE(level.GenerateTexcoords(nullptr, natural));
	EXPECT_EQ(PackLevel(&level), before);

	EXPECT_TRUE(level.TransformTexcoords(nullptr, natural));
	const Vector2D *texcoord = level.GetArray<Vector2D>(kArrayTexcoord);
	EXPECT_EQ(texcoord[0].x, 0.5F);
	EXPECT_EQ(texcoord[0].y, -0.25F);
	natural->Release();

	// Without natural coordinates there is nothing to transform.
	SurfaceObject *planar = new SurfaceObject({MakeAligned(kTextureAlignObjectPlane, {0, 1, 0, 0}, kTextureAlignObjectPlane, {-1, 0, 0, 0})});
	before = PackLevel(&level);
	EXPECT_FALSE(level.TransformTexcoords(nullptr, planar));
	EXPECT_EQ(PackLevel(&level), before);
	planar->Release();
}

TEST(GeometryLevelArrays, TexcoordsOfAMissingSurfaceChangeNothing)
{
	SurfaceObject *object = new SurfaceObject({MakeAligned(kTextureAlignObjectPlane, {1, 0, 0, 0}, kTextureAlignNatural, {0, 1, 0, 0})});
	ArraysLayout layout = MakeVertex();
	layout.surfaces = {1};

	GeometryLevel level;
	BuildArrays(&level, layout);
	std::vector<uint8> before = PackLevel(&level);
	EXPECT_FALSE(level.GenerateTexcoords(nullptr, object));
	EXPECT_FALSE(level.TransformTexcoords(nullptr, object));
	EXPECT_FALSE(level.BuildTexcoordArray(&level, nullptr, object));
	EXPECT_EQ(PackLevel(&level), before);
	object->Release();
}
