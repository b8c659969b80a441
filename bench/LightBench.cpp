/*
 * Times whole frames of a small fixed scene as the number of shadow-casting lights grows. The
 * display is started once and shared by the runs, while each run builds its own scene before
 * timing begins. Nothing moves between frames, so the world is updated once during construction
 * and the timed loop only renders. The light and shadow caster counts are reported beside the
 * time.
 */
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "graphics/Attribute.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "platform/PlatformWindow.h"
#include "support/MeshBuilder.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/World.h"
#include "world/ZoneObject.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Kz;

// Frames of a lit yard at 1280 by 720: a ground slab and 25 boxes with diffuse materials (programs built from
// their attributes), under 0, 1, 4 or 16 point lights that cast stencil shadows. Argument: the light count; 0
// is the unlit frame (ambient pass only) to compare with.
// Run under a display (xvfb-run with SDL_VIDEODRIVER=x11, or SDL_VIDEODRIVER=offscreen).
namespace
{
	bool StartDisplay(void)
	{
		// The static is initialised once, and the chain stops at the first step that fails. A
		// failed start is remembered, so later runs skip without trying again.
		static bool started = (Manager<Engine>::New() == kEngineOkay) && (Platform::InitializeVideo()) && (Platform::CreateMainWindow("Kz Engine", 1280, 720))
			&& (Manager<DisplayMgr>::New() == kEngineOkay) && (TheDisplayMgr->SetDisplayMode(1280, 720, 1, 0) == kEngineOkay);
		return (started);
	}

	MeshGeometry *NewShadowBox(const Vector3D& size, const Point3D& position, MaterialObject *material)
	{
		MeshGeometry *mesh = KzTest::NewBoxMesh(size, position, material);
		KzTest::AddShadowArrays(static_cast<GeometryObject *>(mesh->GetObject()));
		return (mesh);
	}

	struct Yard
	{
		std::unique_ptr<World>		world;

		explicit Yard(int32 lightCount)
		{
			InfiniteZone *root = new InfiniteZone;
			ZoneObject *rootObject = new InfiniteZoneObject;
			root->SetObject(rootObject);
			rootObject->Release();

			MaterialObject *material = new MaterialObject;
			material->AddAttribute(new DiffuseAttribute(ColorRGBA(0.8F, 0.7F, 0.6F, 1.0F)));

			root->AppendSubnode(NewShadowBox(Vector3D(40.0F, 40.0F, 0.2F), Point3D(-20.0F, -20.0F, -0.2F), material));
			for (int32 k = 0; k < 25; k++)
			{
				// Five rows of five, 6 units apart: k = 7 gives column 2 and row 1, so x = -12 +
				// 12 = 0 and y = -12 + 6 = -6.
				root->AppendSubnode(NewShadowBox(Vector3D(1.0F, 1.0F, 2.0F), Point3D(-12.0F + 6.0F * (float) (k % 5), -12.0F + 6.0F * (float) (k / 5), 0.0F), material));
			}

			// Released only after the last box has been given the material.
			material->Release();

			// The lights spread over the yard, 4 m up.
			for (int32 k = 0; k < lightCount; k++)
			{
				PointLight *light = new PointLight(ColorRGB(0.4F, 0.4F, 0.4F), 12.0F);
				// A 4 by 4 grid: k = 6 gives x = -15 + 20 = 5 and y = -15 + 10 = -5. A light count
				// above 16 would start over at the first position.
				light->SetNodePosition(Point3D(-15.0F + 10.0F * (float) (k % 4), -15.0F + 10.0F * (float) (k / 4 % 4), 4.0F));
				root->AppendSubnode(light);
			}

			FrustumCamera *camera = new FrustumCamera(2.0F, 0.5625F);
			camera->SetNodePosition(Point3D(-25.0F, 0.0F, 14.0F));
			// Falling 0.6 per unit of x from height 14, the view line meets the ground about 23
			// units ahead, near the middle of the yard.
			camera->LookInDirection(Vector3D(1.0F, 0.0F, -0.6F));
			root->AppendSubnode(camera);

			world.reset(new World(root));
			world->Preprocess();
			world->SetCamera(camera);
			world->SetMaxLightingDistance(200.0F);
			world->SetMaxShadowDistance(200.0F);
			world->SetMaxSoftShadowDistance(200.0F);
			world->Update();
		}
	};

	void LitFrame(benchmark::State& state)
	{
		if (!StartDisplay())
		{
			state.SkipWithError("no display");
			return;
		}

		Yard yard((int32) state.range(0));
		World *world = yard.world.get();
		for (auto _ : state)
		{
			// Reset every frame, so the counters read after the loop describe the last frame and
			// not a sum.
			world->ResetWorldCounters();
			TheGraphicsMgr->BeginFrame();
			world->BeginRendering();
			world->Render();
			world->EndRendering();
			TheGraphicsMgr->EndFrame();
		}

		// Waits for the GL commands still pending, outside the timed loop and before the yard is
		// destroyed.
		glFinish();
		state.counters["lights"] = world->GetWorldCounter(kWorldCounterLight);
		state.counters["casters"] = world->GetWorldCounter(kWorldCounterShadowCaster);
	}
}

BENCHMARK(LitFrame)->Arg(0)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
