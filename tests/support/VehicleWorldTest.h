#pragma once

#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/VehicleController.h"

#include "devices/MessageMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace KzTest
{
	// For the game's vehicles: a loaded world on a 200 m ground slab saved as the static collision, the game's
	// pack, a single-player game and running physics. Game test programs only (it needs the game's physics).
	class VehicleWorldTest : public WorldFolderTest
	{
		protected:

			void PrepareDataFolder(const std::string& startFolder) override
			{
				std::filesystem::create_symlink(std::filesystem::path(startFolder) / "Data/Game.pak", "Data/Game.pak");
				std::filesystem::create_directories("Data/Game/game");
			}

			// Call from SetUp (wrapped in ASSERT_NO_FATAL_FAILURE), with the world's other nodes in the root.
			void StartStreet(const char *name, Kz::InfiniteZone *root)
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_NO_FATAL_FAILURE(StartWorlds(name));
				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				Kz::TheMessageMgr->BeginSinglePlayerGame();

				Kz::BoxGeometry *ground = Placed(new Kz::BoxGeometry(Kz::Vector3D(200.0F, 200.0F, 1.0F)), Kz::Point3D(-100.0F, -100.0F, -1.0F));
				ground->SetNodeName("phyGround");
				root->AppendSubnode(ground);
				SaveWorld(root, name);
				world = LoadWorld(name);
				ASSERT_NE(world, nullptr);

				std::string collision = std::string("Data/Game/game/") + name + ".col";
				Kz::PhysicsMgr::Create();
				Kz::ThePhysicsMgr->Start(world, "game/none");
				ASSERT_EQ(Kz::ThePhysicsMgr->SaveStaticCollision(collision.c_str()), Kz::kEngineOkay);
				Kz::ThePhysicsMgr->Stop();
				Kz::ThePhysicsMgr->Start(world, (std::string("game/") + name).c_str());
				ASSERT_NE(Kz::ThePhysicsMgr->GetStaticBody(), nullptr);
			}

			void TearDown(void) override
			{
				Kz::VehicleController::SetWeatherModeQuery(nullptr);
				Kz::VehicleController::SetHudIconHandler(nullptr);
				Kz::PhysicsMgr::Release();
				if (Kz::TheMessageMgr)
				{
					Kz::TheMessageMgr->EndGame();
					Kz::Manager<Kz::MessageMgr>::Delete();
				}

				WorldFolderTest::TearDown();
			}

			// Physics steps and frames of 1/60 s, in the order of the game's frame: the step's results reach
			// the nodes, then the controllers move.
			void Drive(int frames)
			{
				for (int a = 0; a < frames; a++)
				{
					Kz::ThePhysicsMgr->Step();
					Kz::ThePhysicsMgr->SubmitUpdateJob();
					Frame(16);
				}

				world->GetRootNode()->Update();
			}

			static float Yaw(const Kz::Node *node)
			{
				const Kz::Transform4D& t = node->GetWorldTransform();
				return (atan2f(t(1, 0), t(0, 0)));
			}
	};
}
