#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "application/WeatherMgr.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/TrafficMgr.h"

#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformWindow.h"
#include "world/WorldMgr.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kz;

// The game as a player starts it: the engine with the game built in, on the built data, a free tour of the city
// ("load world/m42World") with the traffic on at its highest density and in rain. The player stands beside the bus
// at the depot while the traffic drives the streets around. A timed iteration is one frame of the engine's frame
// loop, and the counters split the frames into the world's move (the world task with every controller), the
// game's task (the application task without the physics steps), the physics steps and the drawing (the world,
// the game's and the interface's rendering and the buffer swap); "other" is the rest of the frame (time, files,
// input, messages, sound). All are milliseconds per frame, averaged over the timed frames. Run from the build
// folder under a display (xvfb-run with SDL_VIDEODRIVER=x11).
namespace
{
	// Game time passes by a fixed step a frame, and the physics steps follow the frames, so every run does the
	// same work whatever the machine's load.
	constexpr uint64 kFrameTime = 20;

	// Game time before the timed frames: the tour starts, the screen fades in and the traffic fills the streets.
	constexpr float kSettleTime = 20.0F;

	constexpr int32 kWarmUpFrames = 25;

	uint64 fakeTime = 1000;

	uint64 FakeCounter(void)
	{
		return (fakeTime);
	}

	Application *ConstructGame(void)
	{
		return (GameApplication::New());
	}

	// Input comes only from what the benchmark pushes, not from other windows on the X server.
	int FilterEvent(void *, SDL_Event *event)
	{
		switch (event->type)
		{
			case SDL_KEYDOWN:
			case SDL_KEYUP:
			case SDL_TEXTINPUT:
			case SDL_MOUSEMOTION:
			case SDL_MOUSEBUTTONDOWN:
			case SDL_MOUSEBUTTONUP:
			case SDL_MOUSEWHEEL:
				return (0);
		}

		return (1);
	}

	void KeepFocus(void)
	{
		if (!(TheEngine->GetEngineFlags() & kEngineActive))
		{
			SDL_Event event = {};
			event.type = SDL_WINDOWEVENT;
			event.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(Platform::GetMainWindow()));
			event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
			SDL_PushEvent(&event);
		}
	}

	// The engine is told that its window was shown or hidden, as a window system tells it.
	void SetDrawing(bool on)
	{
		SDL_Event event = {};
		event.type = SDL_WINDOWEVENT;
		event.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(Platform::GetMainWindow()));
		event.window.event = (on) ? SDL_WINDOWEVENT_SHOWN : SDL_WINDOWEVENT_HIDDEN;
		SDL_PushEvent(&event);
	}

	void Frame(void)
	{
		KeepFocus();
		fakeTime += kFrameTime;
		TheEngine->RunFrame();
	}

	int32 CountTrafficCars(void)
	{
		int32 count = 0;
		for (const TrafficRoute *route = (TheTrafficMgr) ? TheTrafficMgr->GetFirstRoute() : nullptr; route; route = route->Next())
		{
			count += route->GetCarCount();
		}

		return (count);
	}

	bool TourRunning(void)
	{
		const GamePlayer *player = GamePlayer::GetLocal();
		return ((TheWorldMgr->GetWorld()) && (player) && (player->GetVehicleController()) && (player->GetCharacterController()));
	}

	// The program in a folder of its own whose "Data" links the build's packs, so that what it writes (its log,
	// scripts, saves) stays out of the build folder. Started once, by the first benchmark, and ended at exit.
	class GameProgram
	{
		private:

			std::string		startFolder;
			std::string		workFolder;

			bool Start(void);

		public:

			bool	started = false;

			GameProgram()
			{
				started = Start();
			}

			~GameProgram()
			{
				SDL_SetEventFilter(nullptr, nullptr);
				if (TheEngine)
				{
					TheEngine->Terminate();
				}

				Manager<Engine>::Delete();
				Engine::SetBuiltInApplication(nullptr);
				PhysicsMgr::timeSteps = false;
				if (!workFolder.empty())
				{
					if (chdir(startFolder.c_str()) == 0)
					{
						std::error_code code;
						std::filesystem::remove_all(workFolder, code);
					}
				}
			}
	};

	bool GameProgram::Start(void)
	{
		startFolder = std::filesystem::current_path().string();
		if (!std::filesystem::exists("Data/Game.pak"))
		{
			return (false);
		}

		std::string pattern = (std::filesystem::temp_directory_path() / "kzgamebench.XXXXXX").string();
		if (!mkdtemp(pattern.data()))
		{
			return (false);
		}

		workFolder = pattern;
		std::filesystem::create_directories(workFolder + "/Data");
		for (const auto& entry : std::filesystem::directory_iterator(startFolder + "/Data"))
		{
			// Scripts that a run in the build folder saved there are not this run's settings.
			if (entry.path().extension() != ".cfg")
			{
				std::filesystem::create_symlink(entry.path(), workFolder + "/Data/" + entry.path().filename().string());
			}
		}

		if (chdir(workFolder.c_str()) != 0)
		{
			return (false);
		}

		setenv("SDL_AUDIODRIVER", "dummy", 0);
		setenv("KZ_NO_MESSAGEBOX", "1", 1);
		setenv("KZ_LOCK_DIR", workFolder.c_str(), 1);

		Engine::SetBuiltInApplication(&ConstructGame);
		if ((Manager<Engine>::New() != kEngineOkay) || (TheEngine->Initialize("$gameSettings = 1; $trafficDensity = 4; $weatherMode = 1; load world/m42World") != kEngineOkay))
		{
			return (false);
		}

		SDL_SetEventFilter(&FilterEvent, nullptr);
		TheTimeMgr->SetCounterProc(&FakeCounter, 1000);
		PhysicsMgr::stepsFollowFrames = true;
		PhysicsMgr::timeSteps = true;

		for (int32 frame = 0; (frame < 3000) && (!TourRunning()); frame++)
		{
			Frame();
		}

		if (!TourRunning())
		{
			return (false);
		}

		// The streets fill with the window hidden, which only runs the frames, far faster than drawing them.
		SetDrawing(false);
		for (int32 frame = 0; frame < (int32) (kSettleTime * 1000.0F / (float) kFrameTime); frame++)
		{
			Frame();
		}

		// The first drawn frames compile the programs of everything in sight: no timed frame waits for that.
		SetDrawing(true);
		for (int32 frame = 0; frame < kWarmUpFrames; frame++)
		{
			Frame();
		}

		return ((TheEngine->GetEngineFlags() & kEngineVisible) != 0);
	}

	double Milliseconds(uint64 ticks)
	{
		return ((double) ticks * 1000.0 / (double) Platform::CounterFrequency());
	}

	void GameFreeTour(benchmark::State& state)
	{
		static GameProgram program;
		if (!program.started)
		{
			state.SkipWithError("the game did not start its tour: run from the build folder under a display");
			return;
		}

		uint64 move = 0;
		uint64 game = 0;
		uint64 physics = 0;
		uint64 draw = 0;
		uint64 other = 0;
		int64 cars = 0;
		std::vector<double> frameTime;
		for (auto _ : state)
		{
			uint64 stepTicks = ThePhysicsMgr->GetStepTicks();
			auto begin = std::chrono::steady_clock::now();
			Frame();
			double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
			frameTime.push_back(seconds);

			// The physics steps run inside the application task when they follow the frames.
			uint64 frameSteps = ThePhysicsMgr->GetStepTicks() - stepTicks;
			uint64 application = TheEngine->GetStageTicks(kEngineStageApplication);
			uint64 frameDraw = 0;
			for (int32 stage = kEngineStageBeginRender; stage <= kEngineStageEndRender; stage++)
			{
				frameDraw += TheEngine->GetStageTicks(stage);
			}

			uint64 frameMove = TheEngine->GetStageTicks(kEngineStageMove);
			uint64 frameGame = (application > frameSteps) ? application - frameSteps : 0;
			uint64 frameTicks = (uint64) (seconds * (double) Platform::CounterFrequency());
			uint64 counted = frameMove + frameGame + frameSteps + frameDraw;
			move += frameMove;
			game += frameGame;
			physics += frameSteps;
			draw += frameDraw;
			other += (frameTicks > counted) ? frameTicks - counted : 0;
			cars += CountTrafficCars();
		}

		double frames = (double) frameTime.size();
		std::sort(frameTime.begin(), frameTime.end());
		state.counters["worldMove"] = Milliseconds(move) / frames;
		state.counters["gameTask"] = Milliseconds(game) / frames;
		state.counters["physics"] = Milliseconds(physics) / frames;
		state.counters["drawing"] = Milliseconds(draw) / frames;
		state.counters["other"] = Milliseconds(other) / frames;
		state.counters["frameMedian"] = frameTime[frameTime.size() / 2] * 1000.0;
		state.counters["trafficCars"] = (double) cars / frames;
		state.counters["raining"] = ((TheWeatherMgr) && (TheWeatherMgr->GetWeatherMode() == 1)) ? 1.0 : 0.0;
		if (cars == 0)
		{
			state.SkipWithError("no traffic drove in the timed frames");
		}
	}
}

BENCHMARK(GameFreeTour)->Unit(benchmark::kMillisecond)->UseRealTime();
