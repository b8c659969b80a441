#include "BenchDisplay.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "world/Camera.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace Kz;

// An empty frame: begin, a camera that clears colour, depth and stencil of the scene target, the end
// of the views and the buffer swap. Every later render benchmark costs at least this much.
// Run under a display (xvfb-run with SDL_VIDEODRIVER=x11, or SDL_VIDEODRIVER=offscreen).
namespace
{
	void EmptyFrame(benchmark::State& state)
	{
		int32 samples = (int32) state.range(0);
		if ((!KzBench::StartDisplay(640, 480)) || (TheDisplayMgr->SetDisplayMode(640, 480, samples, 0) != kEngineOkay))
		{
			state.SkipWithError("no display");
			return;
		}

		FrustumCameraObject camera(2.0F, 0.75F);
		camera.SetViewRect(0, 0, 640, 480);
		camera.SetNearDepth(0.1F);
		camera.SetFarDepth(100.0F);
		camera.SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
		camera.SetClearColor(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));

		for (auto _ : state)
		{
			TheGraphicsMgr->BeginFrame();
			TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
			TheGraphicsMgr->SetCamera(&camera, nullptr);
			TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
			TheGraphicsMgr->EndFrame();
		}

		// The queued frames are part of the cost.
		glFinish();
		state.counters["multisample"] = (TheGraphicsMgr->MultisampleTargetPresent()) ? 1 : 0;
	}

	double Seconds(std::chrono::steady_clock::time_point start)
	{
		return (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}

	// The empty frame against its floor, a plain clear and swap in the same window, one after the other in
	// each iteration so that both see the same load. The ratio is what the engine adds to an empty frame;
	// the time shown is the engine's frame alone.
	void EmptyFrameRatio(benchmark::State& state)
	{
		int32 samples = (int32) state.range(0);
		if ((!KzBench::StartDisplay(640, 480)) || (TheDisplayMgr->SetDisplayMode(640, 480, samples, 0) != kEngineOkay))
		{
			state.SkipWithError("no display");
			return;
		}

		FrustumCameraObject camera(2.0F, 0.75F);
		camera.SetViewRect(0, 0, 640, 480);
		camera.SetNearDepth(0.1F);
		camera.SetFarDepth(100.0F);
		camera.SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
		camera.SetClearColor(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));

		double engineTime = 0.0;
		double plainTime = 0.0;
		for (auto _ : state)
		{
			// Each frame waits for its own pixels, so that neither pays for the other's queued work.
			auto start = std::chrono::steady_clock::now();
			TheGraphicsMgr->BeginFrame();
			TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
			TheGraphicsMgr->SetCamera(&camera, nullptr);
			TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
			TheGraphicsMgr->EndFrame();
			glFinish();
			double engine = Seconds(start);
			engineTime += engine;

			start = std::chrono::steady_clock::now();
			glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
			TheGraphicsMgr->EndFrame();
			glFinish();
			plainTime += Seconds(start);
			state.SetIterationTime(engine);
		}

		state.counters["ratio"] = (plainTime > 0.0) ? engineTime / plainTime : 0.0;
		state.counters["multisample"] = (TheGraphicsMgr->MultisampleTargetPresent()) ? 1 : 0;
	}
}

BENCHMARK(EmptyFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptyFrameRatio)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseManualTime();
