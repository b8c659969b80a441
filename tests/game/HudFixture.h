#pragma once

#include "GameScreenFixture.h"

#include "application/GameWorld.h"
#include "devices/MessageMgr.h"
#include "story/CockpitDisplay.h"
#include "story/IntroWindow.h"

namespace KzTest
{
	// The game's screens in a single-player game with the cockpit display made and the intro closed, so that
	// nothing lies over the display. A test may load the menu world as the running game's world.
	class HudFixture : public GameScreenFixture
	{
		protected:

			void SetUp(void) override
			{
				GameScreenFixture::SetUp();
				if (HasFatalFailure())
				{
					return;
				}

				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				Kz::TheMessageMgr->BeginSinglePlayerGame();
				if (Kz::TheIntroWindow)
				{
					Kz::TheIntroWindow->Close();
				}

				Kz::DisplayInterface::Create();
				ASSERT_NE(Kz::TheDisplayInterface, nullptr);
			}

			void TearDown(void) override
			{
				if (Kz::TheWorldMgr)
				{
					Kz::TheWorldMgr->UnloadWorld();
				}

				delete application;
				application = nullptr;
				Kz::Manager<Kz::MessageMgr>::Delete();
				GameScreenFixture::TearDown();
			}

			// The menu world as a game world whose fade-in has ended.
			Kz::GameWorld *RunWorld(void)
			{
				EXPECT_EQ(Kz::TheWorldMgr->LoadWorld("world/menu"), Kz::kEngineOkay);
				Kz::GameWorld *world = Kz::GameWorld::Get();
				if (world)
				{
					world->StartScreenFade(Kz::ScreenFade::kFadeIn, 0.0F);
					world->UpdateScreenFade();
				}

				return (world);
			}

			// Game time runs in frames of at most 250 ms.
			void Run(Kz::int32 milliseconds)
			{
				for (; milliseconds > 0; milliseconds -= 100)
				{
					Frame((milliseconds < 100) ? milliseconds : 100);
				}
			}
	};
}
