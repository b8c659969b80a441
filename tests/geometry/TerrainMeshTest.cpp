#include "geometry/TerrainMesh.h"
#include "geometry/GeometryLevel.h"
#include "geometry/TerrainGeometry.h"
#include "controllers/Collision.h"
#include "support/PackedStream.h"
#include "world/NodeTree.h"
#include "world/WorldMgr.h"
#include "MeshTopology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace Kz;
using KzTest::MeshTopology;

namespace
{
	typedef std::function<int(int, int, int)> VoxelField;

	// A block of the size in cells whose distance channel (and, when given, material channel) is the field's.
	std::unique_ptr<Block> MakeBlock(const Coordinates& size, const VoxelField& distance, const VoxelField& material = nullptr)
	{
		std::unique_ptr<Block> block(new Block(size, 1.0F));
		Coordinates max(size.x * 16 - 1, size.y * 16 - 1, size.z * 16 - 1);
		for (int channel = 0; channel < 2; channel++)
		{
			const VoxelField& field = (channel == 0) ? distance : material;
			if (!field)
			{
				continue;
			}

			VoxelMap *map = block->OpenVoxelMap(channel, Coordinates(0, 0, 0), max);
			for (int z = 0; z <= max.z; z++)
			{
				for (int y = 0; y <= max.y; y++)
				{
					for (int x = 0; x <= max.x; x++)
					{
						map->SetVoxel(x, y, z, (int8) field(x, y, z));
					}
				}
			}

			block->CloseVoxelMap(channel, map);
		}

		return (block);
	}

	// Random balls inside a box of voxels, kept off its border; values are odd, so never exactly on the surface.
	VoxelField RandomBalls(std::mt19937& random, int extent, int count)
	{
		struct Ball
		{
			float x, y, z, r;
		};

		std::vector<Ball> balls;
		std::uniform_real_distribution<float> radius(2.5F, extent * 0.22F);
		for (int a = 0; a < count; a++)
		{
			float r = radius(random);
			std::uniform_real_distribution<float> place(r + 2.0F, extent - r - 2.0F);
			balls.push_back({place(random), place(random), place(random), r});
		}

		return ([balls](int x, int y, int z)
		{
			float d = 1.0e6F;
			for (const Ball& b : balls)
			{
				float e = std::sqrt((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) + (z - b.z) * (z - b.z)) - b.r;
				d = (e < d) ? e : d;
			}

			int v = (int) std::lround(d * 24.0F);
			v = (v < -63) ? -63 : ((v > 63) ? 63 : v);
			return (v * 2 + 1);
		});
	}

	struct BuiltRegion
	{
		Coordinates			cell;
		int32				level;
		GeometryLevel		mesh;
		TerrainBuildInfo	info;
	};

	void AddMesh(MeshTopology *topology, const GeometryLevel& level)
	{
		const Point3D *position = level.GetArray<Point3D>(kArrayPosition);
		const uint16 *triangle = level.GetArray<uint16>(kArrayTriangle);
		uint32 count = level.GetArrayDescriptor(kArrayTriangle)->elementCount;
		for (uint32 t = 0; t < count; t++)
		{
			const uint16 *v = &triangle[t * 3];
			topology->AddTriangle(position[v[0]], position[v[1]], position[v[2]]);
		}
	}

	// Splits the region at cell of level L at random into finer regions, down to level 0, and builds them all.
	void BuildRandomTree(const Block& block, std::mt19937& random, const Coordinates& cell, int32 level, std::vector<std::unique_ptr<BuiltRegion>> *regions)
	{
		if ((level > 0) && (random() % 3 != 0))
		{
			int32 half = 1 << (level - 1);
			for (int a = 0; a < 8; a++)
			{
				Coordinates sub(cell.x + (a & 1) * half, cell.y + ((a >> 1) & 1) * half, cell.z + ((a >> 2) & 1) * half);
				BuildRandomTree(block, random, sub, level - 1, regions);
			}

			return;
		}

		std::unique_ptr<BuiltRegion> region(new BuiltRegion);
		region->cell = cell;
		region->level = level;
		ASSERT_TRUE(TerrainMesh::Build(&block, cell, level, &region->mesh, &region->info));
		EXPECT_FALSE(region->info.limitReached);
		regions->push_back(std::move(region));
	}

	int CountOutwardNormals(const GeometryLevel& level, const std::function<bool(const Point3D&, const Vector3D&)>& outward)
	{
		const Point3D *position = level.GetArray<Point3D>(kArrayPosition);
		const Vector3D *normal = level.GetArray<Vector3D>(kArrayNormal);
		int count = 0;
		for (int32 v = 0; v < level.GetVertexCount(); v++)
		{
			count += outward(position[v], normal[v]);
		}

		return (count);
	}
}

// Random fields meshed cell by cell at level 0 make one closed surface, wound outward, whose normals point away
// from the inside.
TEST(TerrainMeshTest, LevelZeroCellsJoinIntoClosedSurfaces)
{
	std::mt19937 random(5);
	for (int trial = 0; trial < 4; trial++)
	{
		std::unique_ptr<Block> block = MakeBlock(Coordinates(3, 3, 3), RandomBalls(random, 48, 3 + trial));
		MeshTopology topology;
		int vertexCount = 0;
		for (int z = 0; z < 3; z++)
		{
			for (int y = 0; y < 3; y++)
			{
				for (int x = 0; x < 3; x++)
				{
					GeometryLevel mesh;
					TerrainBuildInfo info;
					ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(x, y, z), 0, &mesh, &info));
					EXPECT_EQ(info.transitionTriangleCount, 0);
					EXPECT_EQ(mesh.GetVertexCount(), info.vertexCount);
					AddMesh(&topology, mesh);
					vertexCount += mesh.GetVertexCount();
				}
			}
		}

		EXPECT_GT(vertexCount, 0);
		EXPECT_EQ(topology.degenerateTriangles, 0);
		EXPECT_EQ(topology.CountOpenEdges(), 0) << "trial " << trial;
		EXPECT_EQ(topology.CountRepeatedEdges(), 0) << "trial " << trial;
		EXPECT_GT(topology.volume, 0.0);
	}
}

// Regions of levels 0 to 3, chosen at random over a block, meet without cracks: every edge of the union (vertices
// joined by exact position) is shared by two triangles that run along it in opposite directions. Two regions
// above level 0 that meet both close a small patch of surface lying in their shared face with the same flat
// triangles, facing each other; such pairs cancel.
TEST(TerrainMeshTest, RegionsOfEveryLevelMeetWithoutCracks)
{
	std::mt19937 random(9);
	std::unique_ptr<Block> block = MakeBlock(Coordinates(8, 8, 8), RandomBalls(random, 128, 7));
	int allLevels = 0;
	for (int trial = 0; trial < 5; trial++)
	{
		std::vector<std::unique_ptr<BuiltRegion>> regions;
		BuildRandomTree(*block, random, Coordinates(0, 0, 0), 3, &regions);

		MeshTopology topology(true);
		int levelsSeen = 0;
		for (const auto& region : regions)
		{
			AddMesh(&topology, region->mesh);
			levelsSeen |= 1 << region->level;
		}

		EXPECT_GT(topology.triangleCount, 0);
		EXPECT_EQ(topology.degenerateTriangles, 0);
		EXPECT_EQ(topology.CountOpenEdges(), 0) << "trial " << trial << " levels " << levelsSeen;
		EXPECT_EQ(topology.CountRepeatedEdges(), 0) << "trial " << trial << " levels " << levelsSeen;
		EXPECT_GT(topology.volume, 0.0);
		allLevels |= levelsSeen;
	}

	EXPECT_EQ(allLevels, 15);

	// Each level alone, over the whole block, is closed too.
	for (int32 level = 0; level <= 3; level++)
	{
		MeshTopology topology(true);
		int32 step = 1 << level;
		for (int z = 0; z < 8; z += step)
		{
			for (int y = 0; y < 8; y += step)
			{
				for (int x = 0; x < 8; x += step)
				{
					GeometryLevel mesh;
					ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(x, y, z), level, &mesh));
					AddMesh(&topology, mesh);
				}
			}
		}

		EXPECT_EQ(topology.CountOpenEdges(), 0) << "level " << level;
		EXPECT_EQ(topology.CountRepeatedEdges(), 0) << "level " << level;
	}
}

TEST(TerrainMeshTest, NormalsPointOutOfTheBallsAtEveryLevel)
{
	auto ball = [](int x, int y, int z)
	{
		float d = std::sqrt((x - 15.3F) * (x - 15.3F) + (y - 16.7F) * (y - 16.7F) + (z - 16.1F) * (z - 16.1F)) - 9.0F;
		int v = (int) std::lround(d * 30.0F);
		return (((v < -63) ? -63 : ((v > 63) ? 63 : v)) * 2 + 1);
	};

	std::unique_ptr<Block> block = MakeBlock(Coordinates(2, 2, 2), ball);
	for (int32 level = 0; level <= 1; level++)
	{
		GeometryLevel mesh;
		ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(0, 0, 0), level, &mesh));
		ASSERT_GT(mesh.GetVertexCount(), 0);
		int outward = CountOutwardNormals(mesh, [](const Point3D& p, const Vector3D& n)
		{
			Vector3D radial = Normalize(p - Point3D(15.3F, 16.7F, 16.1F));
			return ((Dot(radial, n) > 0.8F) && (std::fabs(Magnitude(n) - 1.0F) < 1.0e-3F));
		});

		EXPECT_EQ(outward, mesh.GetVertexCount()) << "level " << level;
	}
}

TEST(TerrainMeshTest, UniformRegionsMakeNothing)
{
	for (int value : {127, -127, 5, -5})
	{
		std::unique_ptr<Block> block = MakeBlock(Coordinates(2, 2, 2), [value](int, int, int) { return (value); });
		for (int32 level = 0; level <= 1; level++)
		{
			GeometryLevel mesh;
			ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(0, 0, 0), level, &mesh));
			EXPECT_EQ(mesh.GetVertexCount(), 0);
			EXPECT_EQ(mesh.GetArrayDescriptor(kArrayTriangle)->elementCount, 0U);
		}
	}
}

// A plane at height 8 is a flat sheet at 7.5 voxels over the whole cell; a plane through samples of exactly 0
// shares one vertex per sample among all its triangles.
TEST(TerrainMeshTest, HorizontalPlanesMakeFlatSheets)
{
	Block block(Coordinates(1, 1, 1), 2.0F);
	block.SetBlockToHorizontalPlane(8);
	GeometryLevel mesh;
	ASSERT_TRUE(TerrainMesh::Build(&block, Coordinates(0, 0, 0), 0, &mesh));
	EXPECT_EQ(mesh.GetVertexCount(), 17 * 17);
	EXPECT_EQ(mesh.GetArrayDescriptor(kArrayTriangle)->elementCount, 512U);
	const Point3D *position = mesh.GetArray<Point3D>(kArrayPosition);
	const Vector3D *normal = mesh.GetArray<Vector3D>(kArrayNormal);
	for (int32 v = 0; v < mesh.GetVertexCount(); v++)
	{
		EXPECT_EQ(position[v].z, 15.0F);
		EXPECT_TRUE((position[v].x >= 0.0F) && (position[v].x <= 32.0F) && (position[v].y >= 0.0F) && (position[v].y <= 32.0F));
		EXPECT_EQ(normal[v].z, 1.0F);
	}

	std::unique_ptr<Block> exact = MakeBlock(Coordinates(1, 1, 1), [](int, int, int z) { return ((z < 8) ? -127 : ((z == 8) ? 0 : 127)); });
	ASSERT_TRUE(TerrainMesh::Build(exact.get(), Coordinates(0, 0, 0), 0, &mesh));
	EXPECT_EQ(mesh.GetVertexCount(), 17 * 17);
	EXPECT_EQ(mesh.GetArrayDescriptor(kArrayTriangle)->elementCount, 512U);
}

// A surface lying on the face between two level-0 cells belongs to the cell beyond it.
TEST(TerrainMeshTest, TrianglesOnAFarFaceAreLeftToTheNeighbour)
{
	std::unique_ptr<Block> block = MakeBlock(Coordinates(2, 1, 1), [](int x, int, int) { return ((x < 16) ? -127 : ((x == 16) ? 0 : 127)); });
	GeometryLevel near;
	GeometryLevel far;
	ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(0, 0, 0), 0, &near));
	ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(1, 0, 0), 0, &far));
	EXPECT_EQ(near.GetArrayDescriptor(kArrayTriangle)->elementCount, 0U);
	EXPECT_EQ(far.GetArrayDescriptor(kArrayTriangle)->elementCount, 512U);
}

// Above level 0 the regular vertices keep half a voxel off the faces and the transition cells fill the band: a
// vertex within half a voxel of a face lies on a face (a full-resolution vertex of a transition cell).
TEST(TerrainMeshTest, LevelOneKeepsRegularVerticesOffItsFaces)
{
	std::unique_ptr<Block> block = MakeBlock(Coordinates(2, 2, 2), [](int x, int y, int z) { return (((z * 2 + x / 4 - 17) * 16 + y) | 1); });
	GeometryLevel mesh;
	TerrainBuildInfo info;
	ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(0, 0, 0), 1, &mesh, &info));
	EXPECT_GT(info.transitionTriangleCount, 0);
	const Point3D *position = mesh.GetArray<Point3D>(kArrayPosition);
	int inBand = 0;
	for (int32 v = 0; v < mesh.GetVertexCount(); v++)
	{
		bool band = false;
		bool face = false;
		for (int k = 0; k < 3; k++)
		{
			float c = position[v][k];
			band |= ((c > 0.0F) && (c < 0.5F)) || ((c > 31.5F) && (c < 32.0F));
			face |= (c == 0.0F) || (c == 32.0F);
		}

		inBand += band;
		EXPECT_TRUE(face || !band) << position[v].x << " " << position[v].y << " " << position[v].z;
	}

	EXPECT_GT(inBand, 0);
}

// Red and green of the colour are the alternative-layer flags of the material byte, blue its mix scaled to 255.
TEST(TerrainMeshTest, MaterialBytesBecomeVertexColors)
{
	std::unique_ptr<Block> block = MakeBlock(Coordinates(1, 1, 1), [](int, int, int z) { return ((z < 8) ? -127 : 127); }, [](int, int, int) { return ((int8) (0x80 | 32)); });
	GeometryLevel mesh;
	ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(0, 0, 0), 0, &mesh));
	ASSERT_GT(mesh.GetVertexCount(), 0);
	const uint8 *color = mesh.GetArray<uint8>(kArrayColor);
	for (int32 v = 0; v < mesh.GetVertexCount(); v++)
	{
		EXPECT_EQ(color[v * 4], 255);
		EXPECT_EQ(color[v * 4 + 1], 0);
		EXPECT_EQ(color[v * 4 + 2], 130);
		EXPECT_EQ(color[v * 4 + 3], 0);
	}
}

// A field too busy for one build stops at the triangle limit and keeps what it made.
TEST(TerrainMeshTest, BuildsStopAtTheTriangleLimit)
{
	std::unique_ptr<Block> block = MakeBlock(Coordinates(2, 2, 2), [](int x, int y, int z) { return (((x / 2 + y / 2 + z / 2) & 1) ? 77 : -77); });
	GeometryLevel mesh;
	TerrainBuildInfo info;
	ASSERT_TRUE(TerrainMesh::Build(block.get(), Coordinates(0, 0, 0), 1, &mesh, &info));
	EXPECT_TRUE(info.limitReached);
	EXPECT_GT(info.triangleCount, 0);
	EXPECT_LE(info.triangleCount, (int32) kMaxTerrainTriangleCount);
	EXPECT_EQ(mesh.GetArrayDescriptor(kArrayTriangle)->elementCount, (uint32) info.triangleCount);

	GeometryLevel other;
	EXPECT_FALSE(TerrainMesh::Build(block.get(), Coordinates(2, 0, 0), 0, &other));
	EXPECT_FALSE(TerrainMesh::Build(block.get(), Coordinates(0, 0, 0), kMaxTerrainLevel + 1, &other));
}


namespace
{
	bool SameLevel(const GeometryLevel& a, const GeometryLevel& b)
	{
		if (a.GetVertexCount() != b.GetVertexCount())
		{
			return (false);
		}

		for (int32 slot : {(int32) kArrayPosition, (int32) kArrayNormal, (int32) kArrayColor, (int32) kArrayTriangle})
		{
			const ArrayDescriptor *da = a.GetArrayDescriptor(slot);
			const ArrayDescriptor *db = b.GetArrayDescriptor(slot);
			if ((da->elementCount != db->elementCount) || (da->elementSize != db->elementSize))
			{
				return (false);
			}

			if ((da->elementCount != 0) && (memcmp(a.GetArray(slot), b.GetArray(slot), da->elementCount * da->elementSize) != 0))
			{
				return (false);
			}
		}

		return (true);
	}

	TerrainGeometry *AddRegion(Block *block, const Coordinates& cell, int32 level)
	{
		TerrainGeometry *terrain = new TerrainGeometry(block, cell, level);
		block->AddTerrainGeometry(terrain);
		return (terrain);
	}
}

// Regions hang below the finest coarser region that holds them, whatever order they are added in, and are found
// again by descending from the block.
TEST(TerrainGeometryTest, RegionsFormATreeByLevelAndAreFoundByCell)
{
	Block block(Coordinates(4, 4, 4), 1.0F);
	TerrainGeometry *fine = AddRegion(&block, Coordinates(1, 1, 1), 0);
	TerrainGeometry *farFine = AddRegion(&block, Coordinates(3, 0, 0), 0);
	TerrainGeometry *coarse = AddRegion(&block, Coordinates(0, 0, 0), 2);
	TerrainGeometry *middle = AddRegion(&block, Coordinates(0, 0, 0), 1);
	TerrainGeometry *side = AddRegion(&block, Coordinates(2, 0, 0), 1);

	EXPECT_EQ(coarse->GetSuperNode(), &block);
	EXPECT_EQ(middle->GetSuperNode(), coarse);
	EXPECT_EQ(fine->GetSuperNode(), middle);
	EXPECT_EQ(side->GetSuperNode(), coarse);
	EXPECT_EQ(farFine->GetSuperNode(), side);

	EXPECT_EQ(block.GetTerrainGeometry(Coordinates(1, 1, 1), 0), fine);
	EXPECT_EQ(block.GetTerrainGeometry(Coordinates(1, 0, 1), 1), middle);
	EXPECT_EQ(block.GetTerrainGeometry(Coordinates(3, 3, 3), 2), coarse);
	EXPECT_EQ(block.GetTerrainGeometry(Coordinates(3, 1, 1), 0), nullptr);
	EXPECT_EQ(block.GetTerrainGeometry(Coordinates(3, 0, 0), 0), farFine);
	EXPECT_EQ(block.GetTerrainGeometry(Coordinates(0, 0, 0), 3), nullptr);

	// Other nodes among the subnodes are passed over.
	Node *other = new Node;
	block.PrependSubnode(other);
	EXPECT_EQ(block.GetTerrainGeometry(Coordinates(1, 1, 1), 0), fine);
}

// A level-0 region gets collision data, planes and edges and the block-wide texture planes; a coarse one takes
// part in no collision. An edit changes only the meshes of the regions it reaches.
TEST(TerrainGeometryTest, BuildsMeshRegionsAndEditsReachOnlyTheirRegions)
{
	Block block(Coordinates(2, 1, 1), 0.5F);
	block.SetBlockToHorizontalPlane(8);
	TerrainGeometry *left = AddRegion(&block, Coordinates(0, 0, 0), 0);
	TerrainGeometry *right = AddRegion(&block, Coordinates(1, 0, 0), 0);
	TerrainGeometryObject *object = left->GetObject();
	ASSERT_TRUE(object->Build());
	ASSERT_TRUE(right->GetObject()->Build());

	EXPECT_EQ(object->GetGeometryFlags(), kGeometryShadowMapCaster | kGeometryStencilShadowInhibit);
	const GeometryLevel *level = object->GetGeometryLevel(0);
	EXPECT_EQ(level->GetVertexCount(), 17 * 17);
	EXPECT_NE(level->GetArray(kArrayPlane), nullptr);
	EXPECT_NE(level->GetArray(kArrayEdge), nullptr);
	EXPECT_FALSE(object->GetCollisionTrees()->Empty());
	EXPECT_EQ(object->GetTexcoordParameter().x, 1.0F / 16.0F);
	EXPECT_EQ(object->GetTexcoordParameter().y, 1.0F / 8.0F);
	EXPECT_EQ(object->GetSurfaceData()[0].textureAlignment[0].alignMode, kTextureAlignObjectPlane);
	EXPECT_EQ(object->GetSurfaceData()[0].textureAlignment[0].alignPlane.x, 1.0F / 16.0F);
	EXPECT_EQ(object->GetBoundingBox().min.z, 3.75F);
	EXPECT_EQ(object->GetBoundingBox().max.x, 8.0F);
	EXPECT_NEAR(object->GetBoundingSphere()->radius, 4.0F * std::sqrt(2.0F), 0.5F);

	BoundingSphere sphere;
	ASSERT_TRUE(left->CalculateBoundingSphere(&sphere));
	EXPECT_EQ(sphere.radius, object->GetBoundingSphere()->radius);

	// A sphere swept down onto the sheet meets it.
	ContactData contact;
	EXPECT_TRUE(object->DetectCollision(Point3D(4.0F, 4.0F, 8.0F), Point3D(4.0F, 4.0F, 0.0F), 0.25F, nullptr, &contact));

	// A bump inside the right cell: its cells are the only ones stored again, and only its mesh changes.
	GeometryLevel leftBefore, rightBefore;
	ASSERT_TRUE(leftBefore.CopyGeometryLevel(object->GetGeometryLevel(0)));
	ASSERT_TRUE(rightBefore.CopyGeometryLevel(right->GetObject()->GetGeometryLevel(0)));
	const uint8 *leftCell = block.GetVoxelData(kVoxelChannelDistance, Coordinates(0, 0, 0));
	VoxelMap *map = block.OpenVoxelMap(kVoxelChannelDistance, Coordinates(22, 6, 8), Coordinates(26, 10, 9));
	ASSERT_NE(map, nullptr);
	for (int z = 0; z < 2; z++)
	{
		for (int y = 0; y < 5; y++)
		{
			for (int x = 0; x < 5; x++)
			{
				map->SetVoxel(x, y, z, -127);
			}
		}
	}

	block.CloseVoxelMap(kVoxelChannelDistance, map);
	EXPECT_EQ(block.GetVoxelData(kVoxelChannelDistance, Coordinates(0, 0, 0)), leftCell);

	ASSERT_TRUE(object->Build());
	ASSERT_TRUE(right->GetObject()->Build());
	EXPECT_TRUE(SameLevel(leftBefore, *object->GetGeometryLevel(0)));
	EXPECT_FALSE(SameLevel(rightBefore, *right->GetObject()->GetGeometryLevel(0)));

	// Coarse regions are only seen.
	Block coarseBlock(Coordinates(2, 2, 2), 1.0F);
	coarseBlock.SetBlockToHorizontalPlane(8);
	TerrainGeometry *coarse = AddRegion(&coarseBlock, Coordinates(0, 0, 0), 1);
	ASSERT_TRUE(coarse->GetObject()->Build());
	EXPECT_EQ(coarse->GetObject()->GetCollisionExclusionMask(), kCollisionExcludeAll);
	EXPECT_TRUE(coarse->GetObject()->GetCollisionTrees()->Empty());
	EXPECT_GT(coarse->GetObject()->GetGeometryLevel(0)->GetVertexCount(), 0);

	// Without its block a region cannot be built and keeps its mesh.
	TerrainGeometryObject orphan(Coordinates(0, 0, 0), nullptr, 0);
	EXPECT_FALSE(orphan.Build());
}

// A tree written and read back keeps each region's mesh, its place and its link to the block; a region whose
// block is not written has no link.
TEST(TerrainGeometryTest, RegionsTravelWithTheirBlock)
{
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);
	{
		Node root;
		Block *block = new Block(Coordinates(2, 2, 2), 1.0F);
		root.AppendSubnode(block);
		block->SetBlockToHorizontalPlane(12);
		TerrainGeometry *coarse = AddRegion(block, Coordinates(0, 0, 0), 1);
		TerrainGeometry *fine = AddRegion(block, Coordinates(1, 1, 0), 0);
		ASSERT_TRUE(coarse->GetObject()->Build());
		ASSERT_TRUE(fine->GetObject()->Build());

		std::vector<uint8> data(root.GetTreeSize(0));
		ASSERT_EQ(root.PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);
		std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), 0));
		ASSERT_TRUE(read);
		Block *readBlock = static_cast<Block *>(read->GetFirstSubnode());
		ASSERT_EQ(readBlock->GetNodeType(), kNodeBlock);
		TerrainGeometry *readFine = readBlock->GetTerrainGeometry(Coordinates(1, 1, 0), 0);
		ASSERT_NE(readFine, nullptr);
		EXPECT_EQ(readFine->GetSuperNode(), readBlock->GetTerrainGeometry(Coordinates(0, 0, 0), 1));

		const TerrainGeometryObject *object = readFine->GetObject();
		EXPECT_EQ(object->GetBlock(), readBlock);
		EXPECT_EQ(object->GetGeometryCoord(), Coordinates(1, 1, 0));
		EXPECT_EQ(object->GetTerrainLevel(), 0);
		EXPECT_EQ(object->GetBoundingBox().max.z, fine->GetObject()->GetBoundingBox().max.z);
		EXPECT_EQ(object->GetTexcoordParameter().x, fine->GetObject()->GetTexcoordParameter().x);
		EXPECT_EQ(object->GetBoundingSphere()->radius, fine->GetObject()->GetBoundingSphere()->radius);
		EXPECT_TRUE(SameLevel(*object->GetGeometryLevel(0), *fine->GetObject()->GetGeometryLevel(0)));

		// The block dies before its regions' objects: their links clear.
		TerrainGeometryObject *readObject = readFine->GetObject();
		readObject->AddReference();
		read.reset();
		EXPECT_EQ(readObject->GetBlock(), nullptr);
		readObject->Release();
	}

	WorldMgr::Delete();
}

TEST(TerrainGeometryTest, UnpackRefusesRegionsItCannotMesh)
{
	struct BadCase
	{
		const char				*name;
		std::vector<uint32>		words;
	};

	const BadCase kCases[] =
	{
		{"level too high", {'LEVL', 4, 9}},
		{"negative level", {'LEVL', 4, (uint32) -1}},
		{"negative cell", {'GCRD', 12, (uint32) -2, 0, 0}},
		{"cell off its level", {'LEVL', 4, 1, 'GCRD', 12, 1, 0, 0}},
		{"inside-out box", {'BBOX', 24, 0x3F800000, 0, 0, 0, 0, 0}},
		{"cut short", {'GCRD', 12, 0}}
	};

	// An empty object's geometry list and sphere: its whole form without its own list of four chunks.
	TerrainGeometryObject empty;
	std::vector<uint8> head = KzTest::PackBytes(&empty);
	head.resize(head.size() - (20 + 12 + 24 + 32 + 8));
	for (const BadCase& c : kCases)
	{
		KzTest::PackedStream s;
		s.bytes = head;
		for (uint32 word : c.words)
		{
			s.Word(word);
		}

		if (c.words.size() != 3)
		{
			s.Terminator();
		}

		Unpacker data = s.Read();
		data.Skip(8);
		TerrainGeometryObject object;
		object.Unpack(data, 0);
		EXPECT_NE(data.GetResult(), kEngineOkay) << c.name;
	}

	// The same head with a sound list reads.
	KzTest::PackedStream good;
	good.bytes = head;
	good.Chunk('LEVL', 4).Word(1).Chunk('GCRD', 12).Word(2).Word(0).Word(4).Terminator();
	Unpacker data = good.Read();
	data.Skip(8);
	TerrainGeometryObject object;
	object.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(object.GetGeometryCoord(), Coordinates(2, 0, 4));
	EXPECT_EQ(object.GetTerrainLevel(), 1);
}

// A region draws with texture coordinates made from its positions at the block-wide scales, tangents made from
// its normals, and its shadow-map depth pulled back; its six texturing parameters are the renderable's.
TEST(TerrainGeometryTest, PreprocessingSetsUpTheRegionsRenderable)
{
	Block block(Coordinates(2, 1, 1), 0.5F);
	block.SetBlockToHorizontalPlane(8);
	TerrainGeometry *region = AddRegion(&block, Coordinates(0, 0, 0), 0);
	ASSERT_TRUE(region->GetObject()->Build());
	EXPECT_EQ(region->GetShaderParameterCount(), 6);

	block.UpdateTransforms();
	block.Preprocess();
	const uint32 terrainFlags = kRenderableShadowOffset | kRenderableGeneratedTexcoords | kRenderableGenerateTangent;
	EXPECT_EQ(region->GetRenderableFlags() & terrainFlags, terrainFlags);
	EXPECT_EQ(region->GetShadowOffset(), 0.25F);
	EXPECT_EQ(region->GetTexcoordParameterTable()[0].x, 1.0F / 16.0F);
	EXPECT_EQ(region->GetTexcoordParameterTable()[0].y, 1.0F / 8.0F);
	EXPECT_EQ(&region->GetRenderParameterTable()[0].x, &region->GetShaderParameter(0).x);
	EXPECT_EQ(region->GetRenderType(), kRenderIndexedTriangles);
	EXPECT_EQ(region->GetFirstRenderSegment()->GetPrimitiveCount(), (int32) region->GetObject()->GetGeometryLevel(0)->GetArrayDescriptor(kArrayTriangle)->elementCount);
}
