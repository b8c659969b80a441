#pragma once

#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "interface/InterfaceMgr.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformWindow.h"
#include "support/OutsideInput.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace KzTest
{
	// The whole engine in its 640 by 480 window on the X server, driven as a user drives it: SDL events are
	// pushed onto the queue and the engine's frame loop takes them in. Time advances 20 ms a frame.
	class EngineDriver : public testing::Test
	{
		protected:

			static constexpr Kz::int32 kFrameTime = 20;

			static inline Kz::uint64 fakeTime = 1000;

			bool initialized = false;

			static inline bool pushing = false;

			static Kz::uint64 FakeCounter(void)
			{
				return (fakeTime);
			}

			// Test programs run side by side on one X server, where another program's window can take the
			// focus or move the pointer. Input and focus come only from what the test pushes.
			static int FilterEvent(void *, SDL_Event *event)
			{
				if (pushing)
				{
					return (1);
				}

				return ((IsOutsideInput(event)) ? 0 : 1);
			}

			void SetUp(void) override
			{
				// The clipboard needs the X driver.
				setenv("SDL_VIDEODRIVER", "x11", 1);
				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				// The engine's own window, whatever size the game's settings in the data ask for.
				ASSERT_EQ(Kz::TheEngine->Initialize("$displayWidth = \"640\"; $displayHeight = \"480\""), Kz::kEngineOkay) << SDL_GetError();
				initialized = true;
				SDL_SetEventFilter(&FilterEvent, nullptr);
				Kz::TheTimeMgr->SetCounterProc(&FakeCounter, 1000);

				// The window system's own start-up events arrive first.
				Kz::uint64 end = Kz::Platform::Counter() + 300000000ULL;
				while (Kz::Platform::Counter() < end)
				{
					Frame();
					Kz::Platform::SleepMilliseconds(10);
				}
			}

			void TearDown(void) override
			{
				SDL_SetEventFilter(nullptr, nullptr);
				if ((Kz::TheEngine) && (initialized))
				{
					Kz::TheEngine->Terminate();
				}

				Kz::Manager<Kz::Engine>::Delete();
			}

			static Kz::uint32 WindowId(void)
			{
				return (SDL_GetWindowID(static_cast<SDL_Window *>(Kz::Platform::GetMainWindow())));
			}

			static void Push(SDL_Event& event)
			{
				pushing = true;
				SDL_PushEvent(&event);
				pushing = false;
			}

			// Other programs' windows on a shared X server can take the focus; the user gives it back.
			static void KeepFocus(void)
			{
				if (!(Kz::TheEngine->GetEngineFlags() & Kz::kEngineActive))
				{
					PushFocus(true);
				}
			}

			static void PushFocus(bool gained)
			{
				SDL_Event event = {};
				event.type = SDL_WINDOWEVENT;
				event.window.windowID = WindowId();
				event.window.event = (gained) ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
				Push(event);
			}

			static void Frame(int count = 1)
			{
				for (int a = 0; a < count; a++)
				{
					KeepFocus();
					fakeTime += kFrameTime;
					Kz::TheEngine->RunFrame();
				}
			}

			static void MouseMove(float x, float y)
			{
				SDL_Event event = {};
				event.type = SDL_MOUSEMOTION;
				event.motion.windowID = WindowId();
				event.motion.x = (int) x;
				event.motion.y = (int) y;
				Push(event);
				Frame();
			}

			static void MouseButton(float x, float y, bool down, Kz::uint8 button = SDL_BUTTON_LEFT)
			{
				SDL_Event event = {};
				event.type = (down) ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
				event.button.windowID = WindowId();
				event.button.button = button;
				event.button.state = (down) ? SDL_PRESSED : SDL_RELEASED;
				event.button.clicks = 1;
				event.button.x = (int) x;
				event.button.y = (int) y;
				Push(event);
				Frame();
			}

			static void Click(float x, float y)
			{
				MouseMove(x, y);
				MouseButton(x, y, true);
				MouseButton(x, y, false);
			}

			static void Click(const Kz::Point3D& point)
			{
				Click(point.x, point.y);
			}

			// Press, move in steps and release, as a hand does.
			static void Drag(const Kz::Point3D& from, const Kz::Point3D& to, int steps = 4)
			{
				MouseMove(from.x, from.y);
				MouseButton(from.x, from.y, true);
				for (int a = 1; a <= steps; a++)
				{
					float t = (float) a / (float) steps;
					MouseMove(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
				}

				MouseButton(to.x, to.y, false);
			}

			static void Wheel(int amount)
			{
				SDL_Event event = {};
				event.type = SDL_MOUSEWHEEL;
				event.wheel.windowID = WindowId();
				event.wheel.y = amount;
				event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
				Push(event);
				Frame();
			}

			static void KeyEvent(SDL_Keycode key, bool down, Kz::uint16 modifiers)
			{
				SDL_Event event = {};
				event.type = (down) ? SDL_KEYDOWN : SDL_KEYUP;
				event.key.windowID = WindowId();
				event.key.state = (down) ? SDL_PRESSED : SDL_RELEASED;
				event.key.keysym.sym = key;
				event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
				event.key.keysym.mod = modifiers;
				Push(event);
			}

			// A key pressed and let go within one frame.
			static void Key(SDL_Keycode key, Kz::uint16 modifiers = KMOD_NONE)
			{
				KeyEvent(key, true, modifiers);
				KeyEvent(key, false, modifiers);
				Frame();
			}

			static void Type(const char *text)
			{
				for (const char *c = text; *c != 0; c++)
				{
					Key((SDL_Keycode) *c);
				}
			}

			// A point of an element in display pixels, where the user sees it.
			static Kz::Point3D ScreenPoint(const Kz::Element *element, float x, float y)
			{
				return (element->GetWorldTransform() * Kz::Point3D(x, y, 0.0F));
			}
	};
}
