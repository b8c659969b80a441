#include "renderlist/WorldPicture.h"
#include "geometry/TerrainGeometry.h"
#include "geometry/Vegetation.h"
#include "world/Camera.h"

#include <gtest/gtest.h>

using namespace Kz;
using namespace KzTest;

namespace
{
	const ConstVector4D kFineColor = {0.0F, 1.0F, 0.0F, 1.0F};
	const ConstVector4D kCoarseColor = {1.0F, 0.0F, 0.0F, 1.0F};

	// Voxels a quarter metre wide; a floor 8 voxels high has its surface half a voxel lower, at 1.875 m.
	constexpr float kVoxelScale = 0.25F;
	constexpr float kFloorHeight = 1.875F;

	// A region of the block, meshed and painted.
	void AddPatch(Block *block, const Coordinates& cell, int32 level, const ConstVector4D& color)
	{
		TerrainGeometry *patch = new TerrainGeometry(block, cell, level);
		block->AddTerrainGeometry(patch);
		EXPECT_TRUE(patch->GetObject()->Build());
		Paint(patch, color);
	}

	// A block of 2 x 2 x size.z cells holding a floor, with a level-0 patch on each cell of the floor's layer.
	Block *NewFloorBlock(int32 height, const ConstVector4D& color)
	{
		Block *block = new Block(Coordinates(2, 2, height), kVoxelScale);
		block->SetBlockToHorizontalPlane(8);
		for (int32 y = 0; y < 2; y++)
		{
			for (int32 x = 0; x < 2; x++)
			{
				AddPatch(block, Coordinates(x, y, 0), 0, color);
			}
		}

		return (block);
	}

	FrustumCamera *NewCamera(const Point3D& position, const Point3D& target)
	{
		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(position);
		camera->LookInDirection(Normalize(target - position));
		return (camera);
	}

	void MoveCamera(FrustumCamera *camera, const Point3D& position, const Point3D& target)
	{
		camera->SetNodePosition(position);
		camera->LookInDirection(Normalize(target - position));
		camera->Invalidate();
		TheWorldMgr->WorldTask();
	}

	class TerrainPictureTest : public WorldPictureTest
	{
		protected:

			// Draws a frame of the world and returns the pixel where the camera sees the point.
			static uint32 DrawAndRead(const FrustumCamera *camera, const Point3D& p)
			{
				TheGraphicsMgr->BeginFrame();
				TheWorldMgr->RenderTask();
				uint32 pixel = ReadWindowPixel(Project(camera, p));
				TheGraphicsMgr->EndFrame();
				return (pixel);
			}
	};
}

// A block of voxels in a room shows its floor where the camera sees the surface and the sky past its edge.
TEST_F(TerrainPictureTest, TerrainBlockShowsItsSurfaceAndTheSkyPastItsEdge)
{
	BoxZone *room[1];
	InfiniteZone *built = BuildSkyWorld(1, room);
	Block *block = NewFloorBlock(1, kFineColor);
	block->SetNodePosition(Point3D(1.0F, 1.0F, 0.0F));
	room[0]->AppendSubnode(block);
	room[0]->AppendSubnode(NewCamera(Point3D(0.5F, 5.0F, 4.5F), Point3D(6.0F, 5.0F, kFloorHeight)));

	World *world = SaveAndLoad(built, "terrain");
	ASSERT_TRUE(world);
	FrustumCamera *camera = StartCamera(world);
	ASSERT_TRUE(camera);

	uint32 surface = DrawAndRead(camera, Point3D(5.0F, 5.0F, kFloorHeight));
	EXPECT_TRUE(Near(surface, Lit(kFineColor))) << std::hex << surface;
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 4U) << "one patch per cell of the floor";

	// The block ends at x = 9; beyond it the view passes over the floor into the sky.
	uint32 past = DrawAndRead(camera, Point3D(9.5F, 5.0F, kFloorHeight));
	EXPECT_TRUE(Near(past, kSkyColor[0])) << std::hex << past;
}

// A coarse patch stands for its finer ones once its centre is farther than four of its half sizes times the
// focal length: here 4 x 4 m x 2 = 32 m.
TEST_F(TerrainPictureTest, FarTerrainDrawsItsCoarsePatchInPlaceOfTheFineOnes)
{
	InfiniteZone *built = BuildSkyWorld(0, nullptr);
	built->GetObject()->SetZoneFlags(kZoneSkybox);
	Block *block = NewFloorBlock(2, kFineColor);
	AddPatch(block, Coordinates(0, 0, 0), 1, kCoarseColor);
	built->AppendSubnode(block);

	const Point3D target(4.0F, 4.0F, kFloorHeight);
	built->AppendSubnode(NewCamera(Point3D(-3.0F, 4.0F, 6.0F), target));
	World *world = SaveAndLoad(built, "levels");
	ASSERT_TRUE(world);
	FrustumCamera *camera = StartCamera(world);
	ASSERT_TRUE(camera);

	// The coarse patch's centre is (4, 4, 4): 7.3 m away the four fine patches show.
	uint32 fine = DrawAndRead(camera, target);
	EXPECT_TRUE(Near(fine, Lit(kFineColor))) << std::hex << fine;
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 4U);

	// 42.8 m away the coarse one does, alone.
	MoveCamera(camera, Point3D(-30.0F, 4.0F, 30.0F), target);
	uint32 far = DrawAndRead(camera, target);
	EXPECT_TRUE(Near(far, Lit(kCoarseColor))) << std::hex << far;
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 1U);

	// The rule by itself, just inside and just outside the distance.
	const TerrainGeometry *coarse = nullptr;
	for (Node *node = world->GetRootNode(); node; node = world->GetRootNode()->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeGeometry) && (static_cast<Geometry *>(node)->GetGeometryType() == kGeometryTerrain) && (static_cast<TerrainGeometry *>(node)->GetObject()->GetTerrainLevel() == 1))
		{
			coarse = static_cast<TerrainGeometry *>(node);
		}
	}

	ASSERT_TRUE(coarse);
	EXPECT_FALSE(World::TerrainPatchTaken(coarse, kVoxelScale, Point3D(4.0F, 4.0F, 35.9F), 2.0F));
	EXPECT_TRUE(World::TerrainPatchTaken(coarse, kVoxelScale, Point3D(4.0F, 4.0F, 36.1F), 2.0F));
	EXPECT_TRUE(World::TerrainPatchTaken(coarse, kVoxelScale, Point3D(4.0F, 4.0F, 20.1F), 1.0F)) << "a shorter focal length takes it nearer";
}

// A branch card stands in the room facing the camera and shows its material.
TEST_F(TerrainPictureTest, PlantCardsShowWhereTheCameraSeesThem)
{
	BoxZone *room[1];
	InfiniteZone *built = BuildSkyWorld(1, room);
	BranchGeometry *branch = new BranchGeometry(1);
	BranchGeometryObject *object = static_cast<BranchGeometryObject *>(branch->GetGeometryObject());
	BranchGeometryObject::CardData card = object->GetCardData();
	card.position[0].Set(5.0F, 5.0F, 1.5F);
	card.referenceAxis[0].Set(1.0F, 0.0F, 0.0F);
	card.widthAxis[0].Set(0.0F, -1.0F, 0.0F);
	card.size[0].Set(1.0F, 1.0F);
	ASSERT_TRUE(object->Build());
	Paint(branch, kFineColor);
	room[0]->AppendSubnode(branch);
	room[0]->AppendSubnode(NewCamera(Point3D(1.0F, 5.0F, 2.5F), Point3D(5.0F, 5.0F, 2.5F)));

	World *world = SaveAndLoad(built, "plant");
	ASSERT_TRUE(world);
	FrustumCamera *camera = StartCamera(world);
	ASSERT_TRUE(camera);

	uint32 pixel = DrawAndRead(camera, Point3D(5.0F, 5.0F, 2.5F));
	EXPECT_TRUE(Near(pixel, Lit(kFineColor))) << std::hex << pixel;
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 1U);
	uint32 beside = DrawAndRead(camera, Point3D(5.0F, 7.0F, 2.5F));
	EXPECT_TRUE(Near(beside, kSkyColor[0])) << std::hex << beside;
}
