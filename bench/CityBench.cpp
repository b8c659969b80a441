#include "BenchDisplay.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "world/Marker.h"
#include "world/OrientedCamera.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>

using namespace Kz;

// The game's city ("world/m42World" of the built Game pack): how long it takes to load, and the frames of the
// benchmark camera's flight from the world's benchmark locator at 1280 by 720. Run from the build folder under a
// display (xvfb-run with SDL_VIDEODRIVER=x11). A frame is the engine's frame without the interface: the world
// task, the world's rendering (the streets, houses, lamps and sky the camera sees, drawn with their materials)
// and the buffer swap.
namespace
{
	bool StartDisplay(void)
	{
		return ((KzBench::StartDisplay(1280, 720)) && (TheDisplayMgr->SetDisplayMode(1280, 720, 1, 0) == kEngineOkay));
	}

	constexpr int32 kWarmUpFrames = 16;
	constexpr int32 kWarmUpFrameLimit = 64;

	void RenderFrame(void)
	{
		TheWorldMgr->WorldTask();
		TheGraphicsMgr->BeginFrame();
		TheWorldMgr->RenderTask();
		TheGraphicsMgr->EndFrame();
	}

	Marker *FindBenchmarkLocator(World *world)
	{
		Node *root = world->GetRootNode();
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			if ((node->GetNodeType() == kNodeMarker) && (static_cast<Marker *>(node)->GetMarkerType() == kMarkerLocator)
					&& (static_cast<LocatorMarker *>(node)->GetLocatorType() == 'bnch'))
			{
				return (static_cast<Marker *>(node));
			}
		}

		return (nullptr);
	}

	void CityLoad(benchmark::State& state)
	{
		if (!StartDisplay())
		{
			state.SkipWithError("no display");
			return;
		}

		for (auto _ : state)
		{
			if (TheWorldMgr->LoadWorld("world/m42World") != kEngineOkay)
			{
				state.SkipWithError("world/m42World does not load: run from the build folder");
				return;
			}

			state.PauseTiming();
			TheWorldMgr->UnloadWorld();
			state.ResumeTiming();
		}
	}

	void CityFlight(benchmark::State& state)
	{
		if ((!StartDisplay()) || (TheWorldMgr->LoadWorld("world/m42World") != kEngineOkay))
		{
			state.SkipWithError("no display, or world/m42World does not load");
			return;
		}

		// As the game sets the city up: the sectors take their box zones out of the tree, which would otherwise
		// hold the camera in an empty zone and draw nothing.
		World *world = TheWorldMgr->GetWorld();
		world->InitSectors();
		Marker *start = FindBenchmarkLocator(world);
		if (!start)
		{
			TheWorldMgr->UnloadWorld();
			state.SkipWithError("the city has no benchmark locator");
			return;
		}

		// The camera flies from the locator on through the markers after it, a full turn at each.
		BenchmarkCamera *camera = new BenchmarkCamera(1.0F / tanf(0.5236F), 720.0F / 1280.0F);
		camera->GetObject()->SetViewRect(0, 0, 1280, 720);
		camera->BeginBenchmark(world, start);

		// The first frames compile the programs of everything in sight: the camera's warm-up turn looks all
		// round its first marker before its flight counts frames, and no timed frame waits for it.
		for (int32 frame = 0; (frame < kWarmUpFrameLimit) && ((frame < kWarmUpFrames) || (camera->GetFrameCount() == 0)); frame++)
		{
			RenderFrame();
		}

		glFinish();
		auto begin = std::chrono::steady_clock::now();
		for (auto _ : state)
		{
			RenderFrame();
		}

		glFinish();
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
		uint32 geometries = world->GetWorldCounter(kWorldCounterGeometry);
		int32 triangles = TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles);
		// Frames of the wall clock: a rate counter would divide by this thread's processor time, which leaves
		// out the rasterizer's own threads.
		state.counters["fps"] = (seconds > 0.0) ? (double) state.iterations() / seconds : 0.0;
		state.counters["geometries"] = geometries;
		state.counters["triangles"] = triangles;
		if ((geometries == 0) || (triangles <= 0))
		{
			state.SkipWithError("the flight's last frame drew nothing");
		}

		// The camera hangs below a marker of the world, which deletes it with its tree.
		world->SetCamera(nullptr);
		TheWorldMgr->UnloadWorld();
	}
}

BENCHMARK(CityLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CityFlight)->Unit(benchmark::kMicrosecond)->UseRealTime();
