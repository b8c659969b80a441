#pragma once

#include "application/GameApplication.h"
#include "story/GameWindows.h"

#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "devices/InputMgr.h"
#include "devices/SoundMgr.h"
#include "graphics/GraphicsMgr.h"
#include "interface/InterfaceMgr.h"
#include "platform/PlatformWindow.h"
#include "world/WorldMgr.h"

#include <SDL.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace KzTest
{
	// What the screens asked of the game flow and the menu background.
	struct ScreenHookRecord
	{
		int		startCount = 0;
		int		endCount = 0;
		int		menuCount = 0;
		bool	menuOverGame = true;
	};

	// The game's application with its screens in the engine's 640 by 480 window, against the shipped data.
	// Frames are driven by hand: the time task on a counter the test moves, the interface task, and the
	// interface drawn by the renderer, so that every element is built as the user would see it. The game
	// flow and the menu background are absent; what the screens ask of them is recorded.
	class GameScreenFixture : public testing::Test
	{
		protected:

			static constexpr Kz::int32 kWidth = 640;
			static constexpr Kz::int32 kHeight = 480;

			static inline Kz::uint64 counter = 0;

			static inline ScreenHookRecord hooks;

			Kz::GameApplication		*application = nullptr;

			// The last frame drawn, top row first, red in the lowest byte.
			std::vector<Kz::uint32>	pixels;

			static Kz::uint64 Counter(void)
			{
				return (counter);
			}

			static Kz::EngineResult StartGame(void)
			{
				hooks.startCount++;
				return (Kz::kEngineOkay);
			}

			static void EndGame(void)
			{
				hooks.endCount++;
			}

			static void CreateMenuBackground(bool overGame)
			{
				hooks.menuCount++;
				hooks.menuOverGame = overGame;
			}

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				counter = 1000;
				hooks = ScreenHookRecord();
				Kz::TheGameScreenHooks = Kz::GameScreenHooks();
				Kz::TheGameScreenHooks.startGame = &StartGame;
				Kz::TheGameScreenHooks.endGame = &EndGame;
				Kz::TheGameScreenHooks.createMenuBackground = &CreateMenuBackground;

				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::ResourceMgr>::New(), Kz::kEngineOkay);
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(&Counter, 1000);
				ASSERT_EQ(Kz::Manager<Kz::TimeMgr>::New(), Kz::kEngineOkay);
				ASSERT_TRUE(Kz::Platform::InitializeVideo()) << SDL_GetError();
				ASSERT_TRUE(Kz::Platform::CreateMainWindow("Kz Engine", kWidth, kHeight));
				ASSERT_EQ(Kz::Manager<Kz::DisplayMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::TheDisplayMgr->SetDisplayMode(kWidth, kHeight, 1, 0), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::InputMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::SoundMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::InterfaceMgr>::New(), Kz::kEngineOkay);

				// Its start-up registers what the renderer builds the interface's programs from.
				ASSERT_EQ(Kz::Manager<Kz::WorldMgr>::New(), Kz::kEngineOkay);

				application = Kz::GameApplication::New();
				ASSERT_NE(application, nullptr);
			}

			void TearDown(void) override
			{
				delete application;
				Kz::TheGameScreenHooks = Kz::GameScreenHooks();

				Kz::Manager<Kz::WorldMgr>::Delete();
				Kz::Manager<Kz::InterfaceMgr>::Delete();
				Kz::Manager<Kz::SoundMgr>::Delete();
				Kz::Manager<Kz::InputMgr>::Delete();
				Kz::Manager<Kz::DisplayMgr>::Delete();
				Kz::Platform::DestroyMainWindow();
				Kz::Platform::TerminateVideo();
				Kz::Manager<Kz::TimeMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				Kz::Manager<Kz::ResourceMgr>::Delete();
				Kz::Manager<Kz::Engine>::Delete();
			}

			// One frame of the given length: time, interface task, then the interface drawn and read back.
			void Frame(Kz::int32 milliseconds = 20)
			{
				counter += (Kz::uint64) milliseconds;
				Kz::TheTimeMgr->TimeTask();
				Kz::TheInterfaceMgr->InterfaceTask();
				Draw();
			}

			void Draw(void)
			{
				std::vector<Kz::uint32> rows(size_t(kWidth) * kHeight);
				Kz::TheGraphicsMgr->BeginFrame();
				Kz::TheInterfaceMgr->RenderTask();
				Kz::TheGraphicsMgr->ReadImageBuffer({0, 0, kWidth, kHeight}, rows.data(), kWidth, {0, 0});
				Kz::TheGraphicsMgr->EndFrame();

				// The buffer's rows run from the bottom of the display.
				pixels.resize(rows.size());
				for (Kz::int32 y = 0; y < kHeight; y++)
				{
					std::copy_n(rows.begin() + ptrdiff_t(kHeight - 1 - y) * kWidth, kWidth, pixels.begin() + ptrdiff_t(y) * kWidth);
				}
			}

			// The share of the pixels in the rectangle within the tolerance of the colour (0xRRGGBB).
			float ColorShare(Kz::uint32 rgb, Kz::int32 tolerance, Kz::int32 left = 0, Kz::int32 top = 0, Kz::int32 right = kWidth, Kz::int32 bottom = kHeight) const
			{
				int32_t hits = 0;
				for (Kz::int32 y = top; y < bottom; y++)
				{
					for (Kz::int32 x = left; x < right; x++)
					{
						Kz::uint32 p = pixels[size_t(y) * kWidth + size_t(x)];
						bool near = true;
						for (Kz::int32 c = 0; c < 3; c++)
						{
							Kz::int32 have = Kz::int32((p >> (c * 8)) & 0xFF);
							Kz::int32 want = Kz::int32((rgb >> ((2 - c) * 8)) & 0xFF);
							near &= (std::abs(have - want) <= tolerance);
						}

						hits += near;
					}
				}

				return ((float) hits / (float) ((right - left) * (bottom - top)));
			}

			// The mean colour of the rectangle, each channel 0 to 255.
			Kz::ColorRGB Mean(Kz::int32 left, Kz::int32 top, Kz::int32 right, Kz::int32 bottom) const
			{
				float sum[3] = {};
				for (Kz::int32 y = top; y < bottom; y++)
				{
					for (Kz::int32 x = left; x < right; x++)
					{
						Kz::uint32 p = pixels[size_t(y) * kWidth + size_t(x)];
						for (Kz::int32 c = 0; c < 3; c++)
						{
							sum[c] += (float) ((p >> (c * 8)) & 0xFF);
						}
					}
				}

				float n = (float) ((right - left) * (bottom - top));
				return (Kz::ColorRGB(sum[0] / n, sum[1] / n, sum[2] / n));
			}

			static void Mouse(Kz::EventType eventType, float x, float y)
			{
				Kz::TheInterfaceMgr->HandleMouseEvent(eventType, Kz::Point{(Kz::int32) x, (Kz::int32) y});
			}

			static void KeyDown(Kz::int32 key)
			{
				Kz::TheInterfaceMgr->HandleKeyboardEvent(Kz::kEventKeyDown, key, 0);
			}

			// A point of an element in display pixels.
			static Kz::Point3D ScreenPoint(const Kz::Element *element, float x, float y)
			{
				return (element->GetWorldTransform() * Kz::Point3D(x, y, 0.0F));
			}
	};
}
