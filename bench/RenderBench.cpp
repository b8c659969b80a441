#include "BenchDisplay.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "world/Camera.h"

#include <benchmark/benchmark.h>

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
}

BENCHMARK(EmptyFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
