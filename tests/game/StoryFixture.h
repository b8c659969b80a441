#pragma once

#include "GameScreenFixture.h"

#include "application/GameWorld.h"

#include "devices/MessageMgr.h"
#include "interface/TextElement.h"

#include <string>

namespace KzTest
{
	// The shipped city with the game's screens and a local player: a story game started through the flow,
	// frames of the game's task, the world and the screen fade.
	class StoryFixture : public GameScreenFixture
	{
		protected:

			void SetUp(void) override
			{
				GameScreenFixture::SetUp();
				if (HasFatalFailure())
				{
					return;
				}

				// The flow makes its players through the message manager, which has to be there first.
				delete application;
				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				application = Kz::GameApplication::New();
				ASSERT_NE(application, nullptr);
			}

			void TearDown(void) override
			{
				delete application;
				application = nullptr;
				Kz::Manager<Kz::MessageMgr>::Delete();
				GameScreenFixture::TearDown();
			}

			void StartStory(Kz::int32 chapter)
			{
				Kz::GameStartInfo info = application->GetStartSettings();
				info.chapter = chapter;
				info.startTime = Kz::GameTime(12, 0, 0, 0);
				application->SetStartSettings(info);
				application->SetGameMode(Kz::kGameModeStory);
				ASSERT_EQ(application->StartGame("world/m42World"), Kz::kEngineOkay);
			}

			void Step(Kz::int32 ms = 20)
			{
				counter += (Kz::uint64) ms;
				Kz::TheTimeMgr->TimeTask();
				application->ApplicationTask();
				Kz::TheWorldMgr->WorldTask();

				// As the world's end of rendering does: only while a fade runs.
				Kz::GameWorld *world = Kz::GameWorld::Get();
				if ((world) && (world->GetScreenFade()->GetFadeState() != Kz::ScreenFade::kFadeNone))
				{
					world->UpdateScreenFade();
				}
			}

			void Steps(int count, Kz::int32 ms = 20)
			{
				for (int a = 0; a < count; a++)
				{
					Step(ms);
				}
			}

			std::string Subtitle(void) const
			{
				const Kz::TextElement *line = application->GetSubtitleElement();
				return (((line) && (line->GetText())) ? line->GetText() : "");
			}

			static bool Locked(Kz::Type code)
			{
				const Kz::Action *action = Kz::TheInputMgr->FindAction(code);
				return ((action) && (action->GetActionFlags() & Kz::kActionLocked));
			}
	};
}
