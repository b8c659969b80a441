#pragma once

#include "renderlist/RenderFixture.h"
#include "core/ResourceMgr.h"
#include "geometry/TerrainGeometry.h"
#include "graphics/Material.h"
#include "shaders/ShaderAttribute.h"
#include "support/ShaderGraphBuilder.h"
#include "support/TestSupport.h"
#include "world/Skybox.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/ZoneObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Worlds built in code, saved, loaded through the world manager and drawn by the world's render traversal, with
// the window's pixels read back.
namespace KzTest
{
	using namespace Kz;

	const ConstVector4D kSkyColor[1] = {{0.5F, 0.5F, 0.5F, 1.0F}};

	// The ambient light of every room: the ambient output multiplies a material's colour by it. The sky lies
	// in no room and keeps its colour.
	constexpr float kAmbientLevel = 0.5F;

	inline ConstVector4D Lit(const ConstVector4D& color)
	{
		return (ConstVector4D{color.x * kAmbientLevel, color.y * kAmbientLevel, color.z * kAmbientLevel, 1.0F});
	}

	// A material whose hand-made ambient graph gives the colour; the compiler makes its programs when the
	// geometry is first drawn.
	inline MaterialObject *NewColorMaterial(const ConstVector4D& c, Process *extra = nullptr)
	{
		MaterialObject *material = new MaterialObject;
		ShaderAttribute *shader = new ShaderAttribute;
		GraphBuilder graph(shader->GetAmbientGraph());
		int color = graph.Color(c.x, c.y, c.z, 1.0F);
		graph.Link(color, graph.Add('AMBT'), 0);
		graph.Link(color, graph.Add('ALFA'), 0, 'aaaa');
		if (extra)
		{
			graph.Add(extra);
		}

		material->AddAttribute(shader);
		return (material);
	}

	// Gives the node a new material of the colour.
	inline void Paint(Geometry *geometry, const ConstVector4D& color)
	{
		MaterialObject *material = NewColorMaterial(color);
		geometry->SetMaterialObject(0, material);
		material->Release();
	}

	inline Transform4D Facing(const Vector3D& x, const Vector3D& z, const Point3D& position)
	{
		return (Transform4D(x, Cross(z, x), z, position));
	}

	// Voxels a quarter metre wide; a floor 8 voxels high has its surface half a voxel lower, at 1.875 m.
	constexpr float kVoxelScale = 0.25F;
	constexpr float kFloorHeight = 1.875F;

	// A region of the block, meshed and painted.
	inline void AddPatch(Block *block, const Coordinates& cell, int32 level, const ConstVector4D& color)
	{
		TerrainGeometry *patch = new TerrainGeometry(block, cell, level);
		block->AddTerrainGeometry(patch);
		EXPECT_TRUE(patch->GetObject()->Build());
		Paint(patch, color);
	}

	// A block of 2 x 2 x size.z cells holding a floor, with a level-0 patch on each cell of the floor's layer.
	inline Block *NewFloorBlock(int32 height, const ConstVector4D& color)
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

	// A root under a sky with rooms 10 by 10 by 6 in a row along x, each in ambient light and showing the sky.
	inline InfiniteZone *BuildSkyWorld(int32 roomCount, BoxZone **room)
	{
		InfiniteZone *root = new InfiniteZone;
		ZoneObject *rootObject = new InfiniteZoneObject;
		rootObject->SetAmbientColor(ColorRGBA(kAmbientLevel, kAmbientLevel, kAmbientLevel, 1.0F));
		root->SetObject(rootObject);
		rootObject->Release();

		Skybox *sky = new Skybox(4, 0);
		for (int32 face = 0; face < Skybox::kFaceCount; face++)
		{
			sky->SetFaceTexture(face, "Sky/clouds");
		}

		MaterialObject *skyMaterial = NewColorMaterial(kSkyColor[0]);
		sky->SetMaterialObject(skyMaterial);
		skyMaterial->Release();
		root->AppendSubnode(sky);

		for (int32 a = 0; a < roomCount; a++)
		{
			room[a] = new BoxZone(Vector3D(10.0F, 10.0F, 6.0F));
			room[a]->GetObject()->SetZoneFlags(kZoneSkybox);
			room[a]->GetObject()->SetAmbientColor(ColorRGBA(kAmbientLevel, kAmbientLevel, kAmbientLevel, 1.0F));
			room[a]->SetNodePosition(Point3D(10.0F * (float) a, 0.0F, 0.0F));
			root->AppendSubnode(room[a]);
		}

		return (root);
	}

	// The display, with resources found in "Data/" of a fresh working folder and the world manager.
	class WorldPictureTest : public RenderFixture
	{
		protected:

			std::string		folder;
			std::string		previousFolder;

			void SetUp(void) override
			{
				folder = MakeTemporaryFolder("picture");
				ASSERT_FALSE(folder.empty());
				std::filesystem::create_directories(folder + "/Data/Worlds");
				previousFolder = std::filesystem::current_path().string();
				ASSERT_EQ(chdir(folder.c_str()), 0);

				RenderFixture::SetUp();
				ASSERT_FALSE(HasFatalFailure());
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
				Manager<ResourceMgr>::Delete();
				RenderFixture::TearDown();
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				std::error_code code;
				std::filesystem::remove_all(folder, code);
			}

			// The world built in code, saved as a world file of the name and loaded back through the world manager;
			// null when it does not load.
			static World *SaveAndLoad(Node *built, const char *name)
			{
				std::string path = std::string("Data/Worlds/") + name + ".wld";
				EngineResult saved = built->SaveTree(path.c_str(), 0);
				delete built;
				return (((saved == kEngineOkay) && (TheWorldMgr->LoadWorld(name) == kEngineOkay)) ? TheWorldMgr->GetWorld() : nullptr);
			}

			// The world's camera made current and moved into place.
			static FrustumCamera *StartCamera(World *world)
			{
				Node *root = world->GetRootNode();
				for (Node *node = root; node; node = root->GetNextNode(node))
				{
					if (node->GetNodeType() == kNodeCamera)
					{
						FrustumCamera *camera = static_cast<FrustumCamera *>(node);
						world->SetCamera(camera);
						TheWorldMgr->WorldTask();
						return (camera);
					}
				}

				return (nullptr);
			}

			// The pixel of the window (rows from the top) where the camera sees a world point.
			static Point Project(const FrustumCamera *camera, const Point3D& p)
			{
				const FrustumCameraObject *object = camera->GetFrustumObject();
				Point3D c = camera->GetInverseWorldTransform() * p;
				float g = object->GetFocalLength();
				float x = g * c.x / c.z;
				float y = g * c.y / (c.z * object->GetAspectRatio());
				return (Point{(int32) ((x + 1.0F) * 320.0F), (int32) ((y + 1.0F) * 240.0F)});
			}

			static uint32 ReadWindowPixel(const Point& p)
			{
				uint32 pixel = 0;
				TheGraphicsMgr->ReadImageBuffer({p.x, p.y, p.x + 1, p.y + 1}, &pixel, 1, {0, 0});
				return (pixel & 0xFFFFFF);
			}

			static bool Near(uint32 pixel, const ConstVector4D& color)
			{
				const float channel[3] = {color.x, color.y, color.z};
				for (int32 a = 0; a < 3; a++)
				{
					int32 value = (int32) ((pixel >> (a * 8)) & 0xFF);
					if (std::abs(value - (int32) (channel[a] * 255.0F + 0.5F)) > 2)
					{
						return (false);
					}
				}

				return (true);
			}
	};
}
