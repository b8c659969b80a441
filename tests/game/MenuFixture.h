#pragma once

#include "GameScreenFixture.h"

#include "story/IntroWindow.h"
#include "story/MainMenu.h"
#include "story/NewGameWindow.h"

#include "application/GameFlow.h"

#include "devices/MessageMgr.h"
#include "support/TestSupport.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace KzTest
{
	// What the menus asked of the game and of the cockpit display.
	struct MenuHookRecord
	{
		int						pauseCount = 0;
		int						resumeCount = 0;
		int						hideCount = 0;
		int						restoreCount = 0;
		int						holdCount = 0;
		int						gameMode = -1;
		int						clearLookCount = 0;
		int						startCount = 0;
		Kz::GameStartInfo		start;
	};

	// The game's screens with the menus' hooks recorded and a message manager for the local player. It
	// runs in a folder of its own that links the built data, so that the scripts the menus save land there
	// and not in the build's data.
	class MenuFixture : public GameScreenFixture
	{
		protected:

			static inline MenuHookRecord menuHooks;

			std::string		startFolder;
			std::string		workFolder;

			static void PauseGame(void)
			{
				menuHooks.pauseCount++;
			}

			static void ResumeGame(void)
			{
				menuHooks.resumeCount++;
			}

			static void HideCockpit(void)
			{
				menuHooks.hideCount++;
			}

			static void RestoreCockpit(void)
			{
				menuHooks.restoreCount++;
			}

			static void HoldPlayer(void)
			{
				menuHooks.holdCount++;
			}

			static void SetStartSettings(const Kz::GameStartInfo *record)
			{
				menuHooks.startCount++;
				menuHooks.start = *record;
			}

			static void SetGameMode(Kz::int32 mode)
			{
				menuHooks.gameMode = mode;
			}

			static void ClearMouseLook(void)
			{
				menuHooks.clearLookCount++;
			}

			void SetUp(void) override
			{
				startFolder = std::filesystem::current_path().string();
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				workFolder = MakeTemporaryFolder("menus");
				ASSERT_FALSE(workFolder.empty());
				std::filesystem::create_directories(workFolder + "/Data");
				for (const auto& entry : std::filesystem::directory_iterator(startFolder + "/Data"))
				{
					std::filesystem::path target = workFolder + "/Data/" + entry.path().filename().string();
					// Scripts that a run in the build folder saved there are not this test's settings.
					if ((!std::filesystem::exists(target)) && (entry.path().extension() != ".cfg"))
					{
						std::filesystem::create_symlink(entry.path(), target);
					}
				}

				ASSERT_EQ(chdir(workFolder.c_str()), 0);

				menuHooks = MenuHookRecord();
				Kz::TheMenuHooks = Kz::MenuHooks();
				Kz::TheMenuHooks.pauseGame = &PauseGame;
				Kz::TheMenuHooks.resumeGame = &ResumeGame;
				Kz::TheMenuHooks.hideCockpitDisplay = &HideCockpit;
				Kz::TheMenuHooks.restoreCockpitDisplay = &RestoreCockpit;
				Kz::TheMenuHooks.holdLocalPlayer = &HoldPlayer;
				Kz::TheMenuHooks.setStartSettings = &SetStartSettings;
				Kz::TheMenuHooks.setGameMode = &SetGameMode;
				Kz::TheMenuHooks.clearMouseLook = &ClearMouseLook;

				ASSERT_NO_FATAL_FAILURE(GameScreenFixture::SetUp());
				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);

				// The intro gives way at once; the menus are the tests' business.
				Kz::TheIntroWindow->Close();
			}

			void TearDown(void) override
			{
				delete application;
				application = nullptr;
				Kz::Manager<Kz::MessageMgr>::Delete();
				GameScreenFixture::TearDown();
				Kz::TheMenuHooks = Kz::MenuHooks();

				if (!startFolder.empty())
				{
					EXPECT_EQ(chdir(startFolder.c_str()), 0);
					std::error_code code;
					std::filesystem::remove_all(workFolder, code);
				}
			}

			// A frame of the world and the interface: the world moves and is drawn (which runs its screen
			// fade), then the interface's task runs and the interface is drawn over it.
			void WorldFrame(Kz::int32 milliseconds = 20)
			{
				counter += (Kz::uint64) milliseconds;
				Kz::TheTimeMgr->TimeTask();
				Kz::TheWorldMgr->WorldTask();
				Kz::TheInterfaceMgr->InterfaceTask();
				Kz::TheGraphicsMgr->BeginFrame();
				Kz::TheWorldMgr->RenderTask();
				Kz::TheInterfaceMgr->RenderTask();
				Kz::TheGraphicsMgr->EndFrame();
			}

			// Frames until the condition holds, at most the count; whether it held.
			template <class F> bool RunUntil(F condition, int count = 400)
			{
				for (int a = 0; a < count; a++)
				{
					if (condition())
					{
						return (true);
					}

					WorldFrame();
				}

				return (condition());
			}

			static std::string ReadScript(const char *name)
			{
				std::ifstream file(std::string("Data/") + name + ".cfg", std::ios::binary);
				std::stringstream text;
				text << file.rdbuf();
				return (text.str());
			}

			static std::string Variable(const char *name)
			{
				const Kz::Variable *variable = Kz::TheEngine->GetVariable(name);
				return ((variable) ? std::string(variable->GetValue()) : std::string("<none>"));
			}

			static const char *Text(const Kz::TextElement *element)
			{
				const char *text = element->GetText();
				return ((text) ? text : "");
			}

			static void Trigger(Kz::Element *element)
			{
				ASSERT_NE(element, nullptr);
				element->TriggerElement();
			}
	};
}
