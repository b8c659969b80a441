#pragma once

#include "application/GameApplication.h"
#include "story/MainMenu.h"
#include "story/StoryChapter.h"
#include "vehicles/PhysicsMgr.h"

#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/Random.h"
#include "core/TimeMgr.h"
#include "graphics/GraphicsMgr.h"
#include "interface/InterfaceMgr.h"
#include "interface/Menus.h"
#include "interface/TextElement.h"
#include "platform/PlatformAudio.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformWindow.h"
#include "world/WorldMgr.h"
#include "support/TestSupport.h"
#include "support/OutsideInput.h"

#include "PngFile.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KzTest
{
	// What the program reported while a play test ran.
	struct PlayLog
	{
		std::vector<std::string>	lines;
		std::vector<std::string>	errors;

		// The errors one a line, but for those that hold the known text; empty when there were none.
		std::string Errors(const char *known = nullptr) const
		{
			std::string text;
			for (const std::string& error : errors)
			{
				if ((!known) || (error.find(known) == std::string::npos))
				{
					text += error + "\n";
				}
			}

			return (text);
		}
	};

	// A box in display pixels, x to the right and y down.
	struct ScreenBox
	{
		float		left = 1.0e9F;
		float		top = 1.0e9F;
		float		right = -1.0e9F;
		float		bottom = -1.0e9F;

		bool Empty(void) const
		{
			return (right < left);
		}

		void Add(const Kz::Point3D& p)
		{
			left = std::min(left, p.x);
			top = std::min(top, p.y);
			right = std::max(right, p.x);
			bottom = std::max(bottom, p.y);
		}

		// Overlapping, or less than a pixel apart.
		bool Touches(const ScreenBox& box) const
		{
			return ((box.left < right + 1.0F) && (left < box.right + 1.0F) && (box.top < bottom + 1.0F) && (top < box.bottom + 1.0F));
		}

		bool Contains(const ScreenBox& box, float margin = 0.0F) const
		{
			return ((box.left >= left + margin) && (box.right <= right - margin) && (box.top >= top + margin) && (box.bottom <= bottom - margin));
		}
	};

	// The whole program as a player meets it: the engine starts with the game built in, on the shipped data,
	// in its window on the X server, and the test plays only by pushing SDL key, mouse and pad events onto
	// the queue and letting the engine's frame loop run. Time advances by the frame time each frame, which
	// may be faster than real time. The program runs in a folder of its own whose "Data" links the build's
	// packs, so that what it writes (scripts, saves, the log) stays there and a restart reads it back.
	class PlayFixture : public testing::Test
	{
		public:

			// The observer is called after every frame with the game time in milliseconds; the id takes it out.
			static int AddFrameObserver(std::function<void (Kz::uint64)> observer)
			{
				frameObservers.emplace_back(nextObserverId, std::move(observer));
				return (nextObserverId++);
			}

			static void RemoveFrameObserver(int id)
			{
				std::erase_if(frameObservers, [id](const auto& entry) { return (entry.first == id); });
			}

		protected:

			static inline Kz::uint64 fakeTime = 1000;
			static inline bool pushing = false;
			static inline bool drawing = true;

			// Set while the test looks at the picture, when a frame observer turns the drawing off and on.
			static inline bool drawingWanted = false;
			static inline Kz::int32 frameTime = 20;
			static inline PlayLog *playLog = nullptr;

			// Called after every frame with the game time in milliseconds, in the order added; a recorder
			// watching the game adds itself and takes itself out before it goes.
			static inline std::vector<std::pair<int, std::function<void (Kz::uint64)>>> frameObservers;
			static inline int nextObserverId = 1;

			// The sound output plays a frame's time after every frame, so that a voice lasts as long in game time
			// as it sounds, whatever the machine's load; what it played, while the test records.
			static inline bool recording = false;
			static inline std::vector<Kz::int16> recorded;

			std::string		startFolder;
			std::string		workFolder;
			bool			running = false;

			// Set before SetUp: what the sound output plays (44100 Hz stereo 16-bit) is kept for RecordedAudio.
			bool			recordAudio = false;

			// Set before SetUp: a virtual game pad is attached before the engine looks for its devices, and
			// PadAxis moves its axes (SDL's game-controller order: left x, left y, right x, right y, triggers).
			bool			attachPad = false;
			int				padDeviceIndex = -1;
			SDL_Joystick	*virtualPad = nullptr;

			// Set before SetUp: the program's command line, as a player types it after the program's name.
			std::string		commandLine;

			// Set before SetUp: the window opens at the size the game's shipped settings ask for, where a player
			// first sees it, instead of the engine's 640 by 480.
			bool			shippedWindow = false;

			// Set by a test that hears the sound through SDL's audio device and its own thread, at the device's
			// pace, instead of played out by the frames.
			bool			soundOnDevice = false;
			PlayLog			log;

			Kz::ReportHandler	reportHandler{&HandleReport, this};

			std::vector<Kz::uint32>		grabbedPixels;
			bool						grabRequest = false;
			Kz::int32					grabWidth = 0;
			Kz::int32					grabHeight = 0;

			static Kz::uint64 FakeCounter(void)
			{
				return (fakeTime);
			}

			static Kz::Application *ConstructGame(void)
			{
				return (Kz::GameApplication::New());
			}

			static void HandleReport(const char *text, Kz::uint32 flags, void *cookie)
			{
				PlayFixture *fixture = static_cast<PlayFixture *>(cookie);
				fixture->log.lines.emplace_back(text);
				if (flags & Kz::kReportError)
				{
					fixture->log.errors.emplace_back(text);
				}
			}

			// Other programs' windows on a shared X server can take the focus or move the pointer: input and
			// focus come only from what the test pushes.
			static int FilterEvent(void *, SDL_Event *event)
			{
				if (pushing)
				{
					return (1);
				}

				return ((IsOutsideInput(event)) ? 0 : 1);
			}

			static void TraceFrame(const char *step, void *cookie)
			{
				PlayFixture *fixture = static_cast<PlayFixture *>(cookie);
				if ((fixture->grabRequest) && (std::string(step) == "EndFrame"))
				{
					fixture->grabRequest = false;
					fixture->grabWidth = Kz::TheDisplayMgr->GetDisplayWidth();
					fixture->grabHeight = Kz::TheDisplayMgr->GetDisplayHeight();
					fixture->grabbedPixels.assign(size_t(fixture->grabWidth) * size_t(fixture->grabHeight), 0);
					Kz::TheGraphicsMgr->ReadImageBuffer({0, 0, fixture->grabWidth, fixture->grabHeight}, fixture->grabbedPixels.data(), fixture->grabWidth, {0, 0});
				}
			}

			void SetUp(void) override
			{
				startFolder = std::filesystem::current_path().string();
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				workFolder = MakeTemporaryFolder("play");
				ASSERT_FALSE(workFolder.empty());

				// The same passengers, traffic and weather on every run of a test; a restart within it draws on.
				const Kz::uint32 seed[4] = {0x4B5A0001U, 0x2C4E0003U, 0x1F2B0005U, 0x73D10007U};
				Kz::Math::SetRandomSeed(seed);

				// The packs and the game's collision files are read only; everything the program writes goes
				// to folders of the work folder's own.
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
				setenv("SDL_VIDEODRIVER", "x11", 1);
				recorded.clear();
				recording = recordAudio;
				setenv("KZ_NO_MESSAGEBOX", "1", 1);
				setenv("KZ_LOCK_DIR", workFolder.c_str(), 1);
				if (attachPad)
				{
					ASSERT_NO_FATAL_FAILURE(AttachPad());
				}

				ASSERT_NO_FATAL_FAILURE(StartProgram(commandLine.c_str()));
			}

			void TearDown(void) override
			{
				StopProgram();
				frameObservers.clear();
				drawing = true;
				DetachPad();
				recording = false;

				if (!startFolder.empty())
				{
					EXPECT_EQ(chdir(startFolder.c_str()), 0);
					std::error_code code;
					std::filesystem::remove_all(workFolder, code);
				}
			}

			// Starts the engine as the program does, with the command line's text. The window keeps the engine's
			// 640 by 480 whatever the game's settings ask for, so that the drawn frames cost what they always did:
			// the shipped size is the display tests' and a shipped-window test's (a command line's own size still
			// wins).
			void StartProgram(const char *commandLine = "")
			{
				Kz::Engine::SetBuiltInApplication(&ConstructGame);
				Kz::Engine::AddReportHandler(&reportHandler);
				Kz::Platform::AudioOutput::followsFrames = !soundOnDevice;
				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				std::string line = std::string((shippedWindow) ? "" : "$displayWidth = 640; $displayHeight = 480; ") + commandLine;
				ASSERT_EQ(Kz::TheEngine->Initialize(line.c_str()), Kz::kEngineOkay) << SDL_GetError();
				running = true;
				SDL_SetEventFilter(&FilterEvent, nullptr);
				Kz::TheTimeMgr->SetCounterProc(&FakeCounter, 1000);

				// The bus and the people move by the frames' clock, whatever the machine's load.
				Kz::PhysicsMgr::stepsFollowFrames = true;
				Kz::TheEngine->SetFrameTraceProc(&TraceFrame, this);

				// The window system's own start-up events arrive first, in as many frames on any machine.
				for (int a = 0; a < 30; a++)
				{
					Frame();
					Kz::Platform::SleepMilliseconds(10);
				}
			}

			// Ends the program as a quit does: the application goes, the managers go, the log is closed.
			void StopProgram(void)
			{
				SDL_SetEventFilter(nullptr, nullptr);
				if ((Kz::TheEngine) && (running))
				{
					Kz::TheEngine->SetFrameTraceProc(nullptr, nullptr);
					Kz::TheEngine->Terminate();
				}

				Kz::Manager<Kz::Engine>::Delete();
				reportHandler.Detach();
				Kz::Engine::SetBuiltInApplication(nullptr);
				running = false;
			}

			void RestartProgram(const char *commandLine = "")
			{
				StopProgram();
				StartProgram(commandLine);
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

			static void KeepFocus(void)
			{
				if (!(Kz::TheEngine->GetEngineFlags() & Kz::kEngineActive))
				{
					SDL_Event event = {};
					event.type = SDL_WINDOWEVENT;
					event.window.windowID = WindowId();
					event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
					Push(event);
				}
			}

			static void Frame(int count = 1)
			{
				for (int a = 0; a < count; a++)
				{
					KeepFocus();
					fakeTime += (Kz::uint64) frameTime;
					Kz::TheEngine->RunFrame();
					Kz::Platform::AudioOutput::PlayFrames(Kz::uint32(frameTime) * Kz::Platform::kAudioOutputRate / 1000, &Record);
					for (size_t b = 0; b < frameObservers.size(); b++)
					{
						frameObservers[b].second(fakeTime);
					}
				}
			}

			// Frames drawn (true) or only run (false, several times faster where no picture is looked at), from the
			// next frame on: the engine is told that its window was shown or hidden.
			static void SetDrawing(bool on)
			{
				if (on == drawing)
				{
					return;
				}

				drawing = on;
				SDL_Event event = {};
				event.type = SDL_WINDOWEVENT;
				event.window.windowID = WindowId();
				event.window.event = (on) ? SDL_WINDOWEVENT_SHOWN : SDL_WINDOWEVENT_HIDDEN;
				Push(event);
			}

			static void Record(const Kz::int16 *samples, Kz::uint32 frameCount, void *)
			{
				if (recording)
				{
					recorded.insert(recorded.end(), samples, samples + frameCount * Kz::Platform::kAudioOutputChannels);
				}
			}

			// The interleaved stereo samples played so far, when the test records its sound.
			static const std::vector<Kz::int16>& RecordedAudio(void)
			{
				return (recorded);
			}

			// Frames pass for the given game time.
			static void Wait(float seconds)
			{
				Frame((int) (seconds * 1000.0F / (float) frameTime + 0.5F));
			}

			// Frames until the condition holds, at most for the given game time; whether it held.
			static bool RunUntil(const std::function<bool (void)>& condition, float seconds = 10.0F)
			{
				int count = (int) (seconds * 1000.0F / (float) frameTime + 0.5F);
				for (int a = 0; a < count; a++)
				{
					if (condition())
					{
						return (true);
					}

					Frame();
				}

				return (condition());
			}

			static void KeyEvent(SDL_Keycode key, bool down, Kz::uint16 modifiers = KMOD_NONE)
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

			// A key pressed and let go, held for a few frames as a finger does.
			static void Key(SDL_Keycode key)
			{
				KeyEvent(key, true);
				Frame(3);
				KeyEvent(key, false);
				Frame();
			}

			// A key held down while the game time passes.
			static void HoldKey(SDL_Keycode key, float seconds)
			{
				KeyEvent(key, true);
				Wait(seconds);
				KeyEvent(key, false);
				Frame();
			}

			// The pointer moved by a hand: the absolute place for the interface, the relative move for looking.
			static void MouseMove(int x, int y, int dx = 0, int dy = 0)
			{
				SDL_Event event = {};
				event.type = SDL_MOUSEMOTION;
				event.motion.windowID = WindowId();
				event.motion.x = x;
				event.motion.y = y;
				event.motion.xrel = dx;
				event.motion.yrel = dy;
				Push(event);
				Frame();
			}

			void AttachPad(void)
			{
				ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
				padDeviceIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
				ASSERT_GE(padDeviceIndex, 0) << SDL_GetError();
				virtualPad = SDL_JoystickOpen(padDeviceIndex);
				ASSERT_NE(virtualPad, nullptr) << SDL_GetError();
			}

			void DetachPad(void)
			{
				if (padDeviceIndex < 0)
				{
					return;
				}

				if (virtualPad)
				{
					SDL_JoystickClose(virtualPad);
					virtualPad = nullptr;
				}

				SDL_JoystickDetachVirtual(padDeviceIndex);
				padDeviceIndex = -1;
				SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
			}

			// The pad's axis holds the value (SDL's sign: down and right positive) until it is moved again.
			void PadAxis(int axis, Kz::int16 value)
			{
				ASSERT_NE(virtualPad, nullptr) << "set attachPad";
				ASSERT_EQ(SDL_JoystickSetVirtualAxis(virtualPad, axis, value), 0) << SDL_GetError();
			}

			// A look by the mouse: relative moves of at most 20 pixels a frame, as a hand turns the view.
			static void Look(int dx, int dy)
			{
				while ((dx != 0) || (dy != 0))
				{
					int sx = (dx > 20) ? 20 : ((dx < -20) ? -20 : dx);
					int sy = (dy > 20) ? 20 : ((dy < -20) ? -20 : dy);
					MouseMove(320, 240, sx, sy);
					dx -= sx;
					dy -= sy;
				}
			}

			static void MouseButton(int x, int y, bool down)
			{
				SDL_Event event = {};
				event.type = (down) ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
				event.button.windowID = WindowId();
				event.button.button = SDL_BUTTON_LEFT;
				event.button.state = (down) ? SDL_PRESSED : SDL_RELEASED;
				event.button.clicks = 1;
				event.button.x = x;
				event.button.y = y;
				Push(event);
				Frame();
			}

			static void Click(int x, int y)
			{
				MouseMove(x, y);
				MouseButton(x, y, true);
				MouseButton(x, y, false);
			}

			// The element's middle, where a player sees it, clicked.
			static void Click(const Kz::Element *element)
			{
				ASSERT_NE(element, nullptr);
				Kz::Point3D p = element->GetWorldTransform() * Kz::Point3D(element->GetElementWidth() * 0.5F, element->GetElementHeight() * 0.5F, 0.0F);
				Click((int) p.x, (int) p.y);
			}

			// A point of the element, in its own coordinates, clicked: a slider's track, say.
			static void Click(const Kz::Element *element, float x, float y)
			{
				ASSERT_NE(element, nullptr);
				Kz::Point3D p = element->GetWorldTransform() * Kz::Point3D(x, y, 0.0F);
				Click((int) p.x, (int) p.y);
			}

			static bool Shown(const Kz::Element *element)
			{
				for (; element; element = element->GetSuperNode())
				{
					if (element->GetElementState() & Kz::kElementHidden)
					{
						return (false);
					}
				}

				return (true);
			}

			// The first shown text element of the interface whose text contains the given text.
			static const Kz::TextElement *FindText(const char *text)
			{
				// Windows are searched first, the topmost first, as a player's eye finds a dialog.
				const Kz::Element *roots[2] = {Kz::TheInterfaceMgr->GetWindowRoot(), Kz::TheInterfaceMgr->GetElementRoot()};
				for (const Kz::Element *root : roots)
				{
					for (const Kz::Element *window = root->GetLastSubnode(); window; window = window->Previous())
					{
						for (const Kz::Element *element = window; element; element = window->GetNextNode(element))
						{
							// A popup field shows its chosen item as its text.
							Kz::Type type = element->GetElementType();
							if (((type == Kz::kElementText) || (type == Kz::kElementPopupMenu)) && (Shown(element)))
							{
								const char *shown = static_cast<const Kz::TextElement *>(element)->GetText();
								if ((shown) && (std::string(shown).find(text) != std::string::npos))
								{
									return (static_cast<const Kz::TextElement *>(element));
								}
							}
						}
					}
				}

				return (nullptr);
			}

			// Every text the interface holds, shown or not, one a line: for failure messages.
			static std::string InterfaceTexts(void)
			{
				std::string texts;
				const Kz::Element *roots[2] = {Kz::TheInterfaceMgr->GetWindowRoot(), Kz::TheInterfaceMgr->GetElementRoot()};
				for (const Kz::Element *root : roots)
				{
					for (const Kz::Element *element = root; element; element = root->GetNextNode(element))
					{
						if (element->GetElementType() == Kz::kElementText)
						{
							const char *shown = static_cast<const Kz::TextElement *>(element)->GetText();
							texts += std::string((Shown(element)) ? "" : "(hidden) ") + ((shown) ? shown : "") + "\n";
						}
					}
				}

				return (texts);
			}

			// The element's rectangle on the display.
			static ScreenBox ElementBox(const Kz::Element *element)
			{
				ScreenBox box;
				const Kz::Transform4D& transform = element->GetWorldTransform();
				box.Add(transform * Kz::Point3D(0.0F, 0.0F, 0.0F));
				box.Add(transform * Kz::Point3D(element->GetElementWidth(), element->GetElementHeight(), 0.0F));
				return (box);
			}

			// Where the element draws on the display: the box of its renderable's vertices (for a text, its
			// glyph quads), empty when it draws nothing.
			static ScreenBox DrawnBox(const Kz::RenderableElement *element)
			{
				ScreenBox box;
				const Kz::Renderable *renderable = element->GetRenderable();
				const float *position = static_cast<const float *>(renderable->GetVertexArray(Kz::kArrayPosition));
				const Kz::Transform4D& transform = element->GetWorldTransform();
				for (Kz::int32 a = 0; (position) && (a < renderable->GetVertexCount()); a++)
				{
					box.Add(transform * Kz::Point3D(position[a * 3], position[a * 3 + 1], position[a * 3 + 2]));
				}

				return (box);
			}

			// A button is found by its label: the label's box is clicked.
			void ClickText(const char *text)
			{
				const Kz::TextElement *element = FindText(text);
				ASSERT_NE(element, nullptr) << "no shown text \"" << text << "\"";
				Click(element);
			}

			// From the main menu into the tutorial as a new player goes: New Game, the tutorial's window, the notes
			// before the start; frames pass until the chapter runs in its world and has begun its story.
			void StartTutorial(void)
			{
				ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << "the main menu opens\n" << InterfaceTexts();
				ClickText("New Game");
				ASSERT_TRUE(RunUntil([] { return (FindText("Tutorial: Learning to Drive") != nullptr); }, 5.0F));
				ClickText("OK");
				ASSERT_TRUE(RunUntil([] { return (FindText("Before You Start") != nullptr); }, 5.0F));
				ClickText("Next");

				ASSERT_TRUE(RunUntil([] { return ((Kz::TheGameApplication->GetStoryChapter()) && (Kz::TheWorldMgr->GetWorld())); }, 60.0F)) << "the tutorial starts";
				const Kz::StoryChapter *chapter = Kz::TheGameApplication->GetStoryChapter();
				ASSERT_TRUE(RunUntil([chapter] { return (chapter->GetStoryState() != 0); }, 20.0F));
			}

			// The next frame as it is shown, top row first, red in the lowest byte.
			std::vector<Kz::uint32> Grab(void)
			{
				bool drawn = drawing;
				bool wanted = drawingWanted;
				drawingWanted = true;
				SetDrawing(true);
				Frame();
				grabRequest = true;
				Frame();
				drawingWanted = wanted;
				SetDrawing(drawn);
				std::vector<Kz::uint32> picture(grabbedPixels.size());
				for (Kz::int32 y = 0; y < grabHeight; y++)
				{
					std::copy_n(grabbedPixels.begin() + ptrdiff_t(grabHeight - 1 - y) * grabWidth, grabWidth, picture.begin() + ptrdiff_t(y) * grabWidth);
				}

				return (picture);
			}

			// How many pixels of two pictures differ by more than the shades in a channel.
			static size_t ChangedPixels(const std::vector<Kz::uint32>& a, const std::vector<Kz::uint32>& b, int shades)
			{
				size_t count = 0;
				for (size_t i = 0; i < a.size(); i++)
				{
					for (int shift = 0; shift < 24; shift += 8)
					{
						if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > shades)
						{
							count++;
							break;
						}
					}
				}

				return (count);
			}

			// A picture written below the build folder's "Screenshots", for people to look at.
			void WriteScreenshot(const std::vector<Kz::uint32>& picture, const char *name) const
			{
				std::filesystem::create_directories(startFolder + "/Screenshots");
				KzTools::TextureImage image;
				image.Resize(grabWidth, grabHeight, 1, 1);
				for (Kz::int32 y = 0; y < grabHeight; y++)
				{
					for (Kz::int32 x = 0; x < grabWidth; x++)
					{
						image.At(0, 0, x, y) = picture[size_t(y) * size_t(grabWidth) + size_t(x)] | 0xFF000000;
					}
				}

				std::string error;
				EXPECT_TRUE(KzTools::WritePngFile(startFolder + "/Screenshots/" + name + ".png", image, error)) << error;
			}
	};
}
