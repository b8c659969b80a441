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
	// The game's application with its screens and the message manager, so that the flow makes the players and
	// every piece of the game is the real one: the figure, the bus, the HUD and the player's devices.
	class GamePiecesFixture : public GameScreenFixture
	{
		protected:

			static Kz::Node *FindNamed(Kz::Node *root, const char *name)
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

			static bool NoHookFilled(const Kz::GamePieceHooks& h)
			{
				return ((!h.newSpawnDriverMessage) && (!h.constructSpawnDriverMessage) && (!h.newDriverController) && (!h.enterWorld)
						&& (!h.linkCharacterPlayer) && (!h.setCharacterOrientation) && (!h.moveCharacter) && (!h.getInteractionNode)
						&& (!h.setCharacterSeated) && (!h.sendCharacterState) && (!h.newBusStop) && (!h.deleteStoryCharacters)
						&& (!h.endPayment) && (!h.deleteMenuBackground) && (!h.newChapter) && (!h.newVehicleController) && (!h.isBus) && (!h.getLiftState) && (!h.setBusDoor) && (!h.createHud) && (!h.deleteHud)
						&& (!h.showCockpitDisplay) && (!h.setHudCounter) && (!h.updatePlayerDevices) && (!h.answerPhone) && (!h.answerRadio));
			}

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
				ASSERT_TRUE(NoHookFilled(Kz::TheGamePieceHooks));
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

			// A free tour of the route on the shipped city at noon.
			void StartFreeTour(Kz::int32 route)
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
				world->Interact();
				world->EndRendering();
				Kz::TheInterfaceMgr->InterfaceTask();
			}

			void GameFrames(int count, Kz::int32 ms = 16)
			{
				for (int a = 0; a < count; a++)
				{
					GameFrame(ms);
				}
			}

			// Frames until the tour's screen has faded in.
			void FadeIn(void)
			{
				Kz::GameWorld *world = Kz::GameWorld::Get();
				for (int a = 0; (a < 1000) && (world->GetScreenFade()->GetFadeResult() != Kz::ScreenFade::kFadeIn); a++)
				{
					GameFrame(50);
				}

				ASSERT_EQ(world->GetScreenFade()->GetFadeResult(), Kz::ScreenFade::kFadeIn);
			}

			static void Send(const Kz::Controller *controller, Kz::uint32 type)
			{
				Kz::TheMessageMgr->SendMessageAll(Kz::ControllerMessage(type, controller->GetControllerIndex()));
			}
	};
}
