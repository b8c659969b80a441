#pragma once

#include "GameScreenFixture.h"

#include "application/GameFlow.h"
#include "application/GameWorld.h"
#include "story/IntroWindow.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/PlayerBus.h"

#include "devices/MessageMgr.h"
#include "world/World.h"

#include <cstring>

namespace KzTest
{
	// Stands in for the player's walking figure, whose own piece this game does not have yet: it only has to be
	// at the bus's driver entry for the player to take the seat.
	class StandingFigure final : public Kz::Controller
	{
		public:

			StandingFigure() : Controller('tfig')
			{
			}
	};

	inline Kz::Node *FindNamed(Kz::Node *root, const char *name)
	{
		for (Kz::Node *node = root; node; node = root->GetNextNode(node))
		{
			if ((node->GetNodeName()) && (std::strcmp(node->GetNodeName(), name) == 0))
			{
				return (node);
			}
		}

		return (nullptr);
	}

	// The game's application with its screens and the message manager, so that the flow makes the players and
	// the bus and the HUD are the real ones.
	class GamePiecesFixture : public GameScreenFixture
	{
		protected:

			// The flow's entries as the first application, made without the message manager, left them.
			Kz::GamePieceHooks		hooksBetween;

			void SetUp(void) override
			{
				Kz::TheGamePieceHooks = Kz::GamePieceHooks();
				GameScreenFixture::SetUp();
				if (HasFatalFailure())
				{
					return;
				}

				// The flow takes its players from the message manager, which must be there before the application.
				delete application;
				application = nullptr;
				hooksBetween = Kz::TheGamePieceHooks;
				ASSERT_EQ(Kz::PlayerBusController::GetGameLink(), nullptr);

				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				application = Kz::GameApplication::New();
				ASSERT_NE(application, nullptr);
				if (Kz::TheIntroWindow)
				{
					Kz::TheIntroWindow->Close();
				}
			}

			void TearDown(void) override
			{
				delete application;
				application = nullptr;
				Kz::Manager<Kz::MessageMgr>::Delete();
				Kz::TheGamePieceHooks = Kz::GamePieceHooks();
				GameScreenFixture::TearDown();
			}

			// A free tour of the route on the shipped city.
			void StartTour(Kz::int32 route)
			{
				Kz::GameStartInfo info;
				info.route = route;
				info.startTime = Kz::GameTime(12, 0, 0, 0);
				info.worldName = "world/m42World";
				info.gameDataName = "game/world";
				application->SetStartSettings(info);
				ASSERT_EQ(application->StartGame("world/m42World"), Kz::kEngineOkay);
			}

			// A frame of the game as the engine runs it: a physics step, the application's task, the world and
			// the interface.
			void GameFrame(Kz::int32 ms = 16)
			{
				counter += Kz::uint64(ms);
				Kz::TheTimeMgr->TimeTask();
				Kz::ThePhysicsMgr->Step();
				application->ApplicationTask();
				Kz::World *world = Kz::TheWorldMgr->GetWorld();
				world->Move();
				world->Update();
				world->EndRendering();
				Kz::TheInterfaceMgr->InterfaceTask();
			}

			void GameFrames(int count)
			{
				for (int a = 0; a < count; a++)
				{
					GameFrame();
				}
			}

			static void Send(const Kz::Controller *controller, Kz::uint32 type)
			{
				Kz::TheMessageMgr->SendMessageAll(Kz::ControllerMessage(type, controller->GetControllerIndex()));
			}
	};
}
