#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/Variables.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformWindow.h"
#include "world/Camera.h"

#include <benchmark/benchmark.h>

using namespace Kz;

// The cost of each post-processing stage in a 1280 by 720 frame: the plain final program alone (the frame
// without any effect), then glow, motion blur over still and over moving cells, distortion, and all of them.
// Run under a display (xvfb-run with SDL_VIDEODRIVER=x11, or SDL_VIDEODRIVER=offscreen).
namespace
{
	enum
	{
		kStagePlain,
		kStageGlow,
		kStageMotionBlur,
		kStageMovingBlur,
		kStageDistortion,
		kStageAll
	};

	class Display
	{
		public:

			bool	started;

			Display()
			{
				started = (Manager<Engine>::New() == kEngineOkay) && (Platform::InitializeVideo())
					&& (Platform::CreateMainWindow("Kz Engine", 1280, 720)) && (Manager<DisplayMgr>::New() == kEngineOkay);
			}

			~Display()
			{
				Manager<DisplayMgr>::Delete();
				Platform::DestroyMainWindow();
				Platform::TerminateVideo();
				Manager<Engine>::Delete();
			}
	};

	bool StartDisplay(void)
	{
		static Display display;
		return (display.started);
	}

	void SetVariable(const char *name, bool on)
	{
		const char *value = (on) ? "1" : "0";
		TheEngine->InitVariable(name, value)->SetValue(value);
	}

	void PostFrame(benchmark::State& state)
	{
		int32 stage = (int32) state.range(0);
		if ((!StartDisplay()) || (TheDisplayMgr->SetDisplayMode(1280, 720, 1, 0) != kEngineOkay))
		{
			state.SkipWithError("no display");
			return;
		}

		bool glow = ((stage == kStageGlow) || (stage == kStageAll));
		bool blur = ((stage == kStageMotionBlur) || (stage == kStageMovingBlur) || (stage == kStageAll));
		bool distortion = ((stage == kStageDistortion) || (stage == kStageAll));
		SetVariable("postGlowEffects", glow);
		SetVariable("postMotionBlur", blur);
		SetVariable("postDistortion", distortion);

		FrustumCameraObject camera(2.0F, 0.5625F);
		camera.SetViewRect(0, 0, 1280, 720);
		camera.SetNearDepth(0.1F);
		camera.SetFarDepth(100.0F);
		camera.SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
		camera.SetClearColor(ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F));

		for (auto _ : state)
		{
			TheGraphicsMgr->BeginFrame();
			TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
			TheGraphicsMgr->SetCamera(&camera, nullptr);

			if (glow)
			{
				// As the draw loop marks a frame that drew a glowing segment.
				TheGraphicsMgr->SetShaderFlagState(kShaderFlagGlow, 0.0F);
				TheGraphicsMgr->SetShaderFlagState(0, 0.0F);
			}

			if ((blur || distortion) && (TheGraphicsMgr->BeginVelocityRendering(Transform4D(K::identity_4D), kVelocityClearColor, 1.0F, 1.0F)))
			{
				if (stage != kStageMotionBlur)
				{
					uint8 *mask = TheGraphicsMgr->GetMotionBlurTileMask();
					for (int32 a = 0; a < kMotionBlurTileCount; a += 2)
					{
						mask[a] = 1;
					}
				}

				TheGraphicsMgr->EndVelocityRendering();
			}

			if ((distortion) && (TheGraphicsMgr->BeginDistortionRendering()))
			{
				TheGraphicsMgr->EndDistortionRendering();
			}

			TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
			TheGraphicsMgr->EndFrame();
		}

		glFinish();
		SetVariable("postGlowEffects", false);
		SetVariable("postMotionBlur", false);
		SetVariable("postDistortion", false);
	}
}

BENCHMARK(PostFrame)->DenseRange(kStagePlain, kStageAll)->Unit(benchmark::kMicrosecond);
