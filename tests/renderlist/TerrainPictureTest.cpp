#include "renderlist/WorldPicture.h"
#include "geometry/TerrainGeometry.h"
#include "geometry/Vegetation.h"
#include "shaders/TextureProcesses.h"
#include "texture/TextureFile.h"
#include "world/Camera.h"
#include "world/Path.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Kz;
using namespace KzTest;

namespace
{
	const ConstVector4D kFineColor = {0.0F, 1.0F, 0.0F, 1.0F};
	const ConstVector4D kCoarseColor = {1.0F, 0.0F, 0.0F, 1.0F};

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

			// Saves and loads the built world and starts its camera; null when either fails.
			static FrustumCamera *Start(Node *built, const char *name)
			{
				World *world = SaveAndLoad(built, name);
				return ((world) ? StartCamera(world) : nullptr);
			}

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

	FrustumCamera *camera = Start(built, "terrain");
	ASSERT_TRUE(camera);
	World *world = TheWorldMgr->GetWorld();

	uint32 surface = DrawAndRead(camera, Point3D(5.0F, 5.0F, kFloorHeight));
	EXPECT_TRUE(Near(surface, Lit(kFineColor))) << std::hex << surface;
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 4U) << "one patch per cell of the floor";

	// The block ends at x = 9; beyond it the view passes over the floor into the sky.
	uint32 past = DrawAndRead(camera, Point3D(9.5F, 5.0F, kFloorHeight));
	EXPECT_TRUE(Near(past, kSkyColor[0])) << std::hex << past;
}

namespace
{
	// Two layers of one colour each, in every mipmap level. The texture lies beside the worlds, in a folder the
	// resource manager knew at its start.
	const uint8 kLayerColor[2][4] = {{0, 0, 255, 255}, {255, 255, 0, 255}};

	void WriteLayerTexture(const char *name)
	{
		TextureContent content;
		content.header = MakeHeader('AR2D', 'RGBA', 4, 4, 3);
		content.header.textureDepth = 2;
		for (int size = 4; size > 0; size >>= 1)
		{
			Bytes image;
			for (int layer = 0; layer < 2; layer++)
			{
				for (int texel = 0; texel < size * size; texel++)
				{
					image.insert(image.end(), kLayerColor[layer], kLayerColor[layer] + 4);
				}
			}

			content.images.push_back(image);
		}

		Bytes data = TextureFileBuilder().Build({content}, false);
		std::filesystem::create_directories("Data/Worlds/Ter");
		std::ofstream stream(std::string("Data/Worlds/") + name + ".tex", std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	}

	// The terrain texture of the layers as the ambient colour.
	MaterialObject *NewTerrainMaterial(const char *texture)
	{
		MaterialObject *material = new MaterialObject;
		ShaderAttribute *shader = new ShaderAttribute;
		GraphBuilder graph(shader->GetAmbientGraph());
		int color = graph.Add('TTEX');
		graph.Get<TextureMapProcess>(color)->SetTextureName(texture);
		graph.Link(color, graph.Add('AMBT'), 0);
		graph.Link(color, graph.Add('ALFA'), 0, 'aaaa');
		material->AddAttribute(shader);
		return (material);
	}

	ConstVector4D LayerColor(int layer)
	{
		return (ConstVector4D{(float) kLayerColor[layer][0] / 255.0F, (float) kLayerColor[layer][1] / 255.0F, (float) kLayerColor[layer][2] / 255.0F, 1.0F});
	}
}

// Terrain textured by its planes: the floor seen from above shows, per patch, the layer its texturing parameters
// choose for the z plane of its first material.
TEST_F(TerrainPictureTest, TerrainTexturingShowsTheLayerEachPatchChooses)
{
	WriteLayerTexture("Ter/layers");
	BoxZone *room[1];
	InfiniteZone *built = BuildSkyWorld(1, room);
	Block *block = NewFloorBlock(1, kFineColor);
	block->SetNodePosition(Point3D(1.0F, 1.0F, 0.0F));
	MaterialObject *material = NewTerrainMaterial("Ter/layers");
	for (Node *node = block->GetFirstSubnode(); node; node = node->Next())
	{
		TerrainGeometry *patch = static_cast<TerrainGeometry *>(node);
		patch->SetMaterialObject(0, material);

		// The first cell's patch takes layer 1 for the z plane where the normal points up.
		if (patch->GetObject()->GetGeometryCoord().x == 0)
		{
			Vector4D parameter[6] = {};
			parameter[2].Set(1.0F, 0.0F, 0.0F, 0.0F);
			patch->SetShaderParameters(6, parameter);
		}
	}

	material->Release();
	room[0]->AppendSubnode(block);
	room[0]->AppendSubnode(NewCamera(Point3D(5.0F, 1.0F, 5.5F), Point3D(5.0F, 4.0F, kFloorHeight)));

	FrustumCamera *camera = Start(built, "textured");
	ASSERT_TRUE(camera);

	TheGraphicsMgr->BeginFrame();
	TheWorldMgr->RenderTask();
	uint32 chosen = ReadWindowPixel(Project(camera, Point3D(3.5F, 4.0F, kFloorHeight)));
	uint32 plain = ReadWindowPixel(Project(camera, Point3D(6.5F, 4.0F, kFloorHeight)));
	TheGraphicsMgr->EndFrame();
	EXPECT_TRUE(Near(chosen, Lit(LayerColor(1)))) << std::hex << chosen;
	EXPECT_TRUE(Near(plain, Lit(LayerColor(0)))) << std::hex << plain;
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
	FrustumCamera *camera = Start(built, "levels");
	ASSERT_TRUE(camera);
	World *world = TheWorldMgr->GetWorld();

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

// A branch card stands in the room facing the camera and a vine runs below it; each shows its material.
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

	// A vine along y below the card, a ribbon half a metre wide across the view.
	const Range<ColorRGB> white = {ColorRGB(1.0F, 1.0F, 1.0F), ColorRGB(1.0F, 1.0F, 1.0F)};
	VineGeometry *vine = new VineGeometry({0.25F, 0.25F}, white);
	VineGeometryObject *vineObject = static_cast<VineGeometryObject *>(vine->GetGeometryObject());
	VinePath *path = new VinePath(Vector3D(0.0F, 0.0F, 1.0F));
	path->AppendComponent(new LinearPathComponent(Point3D(5.0F, 3.0F, 1.2F), Point3D(5.0F, 7.0F, 1.2F)));
	vineObject->AddPath(path);
	ASSERT_TRUE(vineObject->Build());
	Paint(vine, kCoarseColor);
	room[0]->AppendSubnode(vine);
	room[0]->AppendSubnode(NewCamera(Point3D(1.0F, 5.0F, 2.5F), Point3D(5.0F, 5.0F, 2.5F)));

	FrustumCamera *camera = Start(built, "plant");
	ASSERT_TRUE(camera);
	World *world = TheWorldMgr->GetWorld();

	TheGraphicsMgr->BeginFrame();
	TheWorldMgr->RenderTask();
	uint32 cardPixel = ReadWindowPixel(Project(camera, Point3D(5.0F, 5.0F, 2.5F)));
	uint32 ribbon = ReadWindowPixel(Project(camera, Point3D(5.0F, 5.0F, 1.2F)));
	TheGraphicsMgr->EndFrame();
	EXPECT_TRUE(Near(cardPixel, Lit(kFineColor))) << std::hex << cardPixel;
	EXPECT_TRUE(Near(ribbon, Lit(kCoarseColor))) << std::hex << ribbon;
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 2U);
	uint32 beside = DrawAndRead(camera, Point3D(5.0F, 7.0F, 2.5F));
	EXPECT_TRUE(Near(beside, kSkyColor[0])) << std::hex << beside;
}
