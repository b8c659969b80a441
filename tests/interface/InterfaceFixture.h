#pragma once

#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "devices/InputMgr.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "platform/PlatformWindow.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace KzTest
{
	typedef std::vector<std::string> WindowLog;

	// Starts the engine, the resource manager and the interface manager in a working folder: the build
	// folder, whose Data/ holds the built Engine.pak, or a fresh folder with an empty Data/. With a
	// display, the main window (640 by 480), the display manager and the input manager come first.
	class InterfaceFixture : public testing::Test
	{
		protected:

			std::string		previousFolder;
			std::string		workFolder;
			bool			displayStarted = false;

			// Outlives the windows that the manager deletes at tear-down.
			WindowLog		windowLog;

			// "font/Gui", held until tear-down; from the built data it is the engine's own font.
			Kz::Font		*guiFont = nullptr;

			Kz::Font *GetGuiFont(void)
			{
				if (!guiFont)
				{
					guiFont = Kz::Font::Get("font/Gui");
				}

				return (guiFont);
			}

			void Start(bool builtData, bool display = false)
			{
				previousFolder = std::filesystem::current_path().string();
				if (!builtData)
				{
					workFolder = MakeTemporaryFolder("interface");
					ASSERT_FALSE(workFolder.empty());
					std::filesystem::create_directory(workFolder + "/Data");
					ASSERT_EQ(chdir(workFolder.c_str()), 0);
				}
				else
				{
					ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				}

				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::ResourceMgr>::New(), Kz::kEngineOkay);
				if (display)
				{
					displayStarted = true;
					ASSERT_TRUE(Kz::Platform::InitializeVideo()) << SDL_GetError();
					ASSERT_TRUE(Kz::Platform::CreateMainWindow("Kz Engine", 640, 480));
					ASSERT_EQ(Kz::Manager<Kz::DisplayMgr>::New(), Kz::kEngineOkay);
					ASSERT_EQ(Kz::Manager<Kz::InputMgr>::New(), Kz::kEngineOkay);
				}

				ASSERT_EQ(Kz::Manager<Kz::InterfaceMgr>::New(), Kz::kEngineOkay);
				ASSERT_TRUE(Kz::TheInterfaceMgr->GetStringTable());
			}

			void TearDown(void) override
			{
				if (guiFont)
				{
					guiFont->Release();
					guiFont = nullptr;
				}

				Kz::Manager<Kz::InterfaceMgr>::Delete();
				if (displayStarted)
				{
					Kz::Manager<Kz::InputMgr>::Delete();
					Kz::Manager<Kz::DisplayMgr>::Delete();
					Kz::Platform::DestroyMainWindow();
					Kz::Platform::TerminateVideo();
				}

				Kz::Manager<Kz::ResourceMgr>::Delete();
				Kz::Manager<Kz::Engine>::Delete();
				if (!previousFolder.empty())
				{
					EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				}

				if (!workFolder.empty())
				{
					std::error_code code;
					std::filesystem::remove_all(workFolder, code);
				}
			}
	};

	// Records the window events the interface manager posts, as (event, window) pairs.
	struct WindowEventRecord
	{
		std::vector<std::pair<Kz::EventType, Kz::Window *>>		events;
		Kz::WindowEventHandler									handler;

		WindowEventRecord() : handler(&Record, this)
		{
			Kz::TheInterfaceMgr->AddWindowObserver(&handler);
		}

		static void Record(Kz::EventType eventType, Kz::Window *window, void *cookie)
		{
			static_cast<WindowEventRecord *>(cookie)->events.emplace_back(eventType, window);
		}
	};
}

namespace KzTest
{
	// A window that logs its activation, deactivation and death, and keeps the last trigger it heard.
	class LogWindow : public Kz::Window
	{
		public:

			std::string		name;
			WindowLog		*log;
			Kz::Element		*triggered = nullptr;
			int				taskCount = 0;
			bool			closeInTask = false;

			LogWindow(const char *windowName, WindowLog *windowLog, Kz::uint32 flags = 0, float width = 100.0F, float height = 50.0F) :
					Window(width, height, windowName, flags)
			{
				name = windowName;
				log = windowLog;
			}

			~LogWindow() override
			{
				log->push_back("~" + name);
			}

			void Activate(void) override
			{
				log->push_back("+" + name);
				Window::Activate();
			}

			void Deactivate(void) override
			{
				log->push_back("-" + name);
				Window::Deactivate();
			}

			void HandleElementTrigger(Kz::Element *element) override
			{
				triggered = element;
			}

			void InterfaceTask(void) override
			{
				taskCount++;
				log->push_back("task " + name);
				if (closeInTask)
				{
					Close();
					return;
				}

				Window::InterfaceTask();
			}
	};

	// An element that can take the focus and records the keys, focus tasks and states that reach it.
	class FocusElement : public Kz::Element
	{
		public:

			std::vector<Kz::int32>		keys;
			std::vector<Kz::uint32>		states;
			int							focusTaskCount = 0;
			bool						handleKeys = true;

			explicit FocusElement(Kz::uint32 state = Kz::kElementFocusable) : Element('TEST', 10.0F, 10.0F)
			{
				Element::SetElementState(state);
			}

			bool HandleKeyboardEvent(Kz::EventType, Kz::int32 key, Kz::uint32) override
			{
				keys.push_back(key);
				return (handleKeys);
			}

			void FocusTask(void) override
			{
				focusTaskCount++;
			}

			void SetElementState(Kz::uint32 state) override
			{
				states.push_back(state);
				Element::SetElementState(state);
			}
	};
}
