#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "graphics/GLEntryPoints.h"
#include "geometry/PrimitiveGeometry.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformWindow.h"
#include "graphics/Material.h"
#include "shaders/ShaderAttribute.h"
#include "support/ShaderGraphBuilder.h"
#include "world/Camera.h"
#include "world/Path.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/ZoneObject.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Kz;

// Frames of a world of small primitives, every kind in turn, spread over a row of rooms joined by doors, at
// 1280 by 720: the camera looks down the row through every door, or at a side wall where only its own room is
// seen. Arguments: primitive count, room count, 1 looking down the row. Compare with the world of no
// primitives in one room, and with EmptyFrame of RenderBench. The primitives are drawn with the
// programs compiled from their materials' hand-made graphs (a colour each).
// Run under a display (xvfb-run with SDL_VIDEODRIVER=x11, or SDL_VIDEODRIVER=offscreen).
namespace
{
	bool StartDisplay(void)
	{
		static bool started = (Manager<Engine>::New() == kEngineOkay) && (Platform::InitializeVideo()) && (Platform::CreateMainWindow("Kz Engine", 1280, 720))
			&& (Manager<DisplayMgr>::New() == kEngineOkay) && (TheDisplayMgr->SetDisplayMode(1280, 720, 1, 0) == kEngineOkay);
		return (started);
	}

	struct RowWorld
	{
		std::unique_ptr<World>		world;

		RowWorld(int32 boxCount, int32 roomCount, bool downTheRow)
		{
			// The world manager registers them in a running engine.
			Process::RegisterStandardProcesses();

			InfiniteZone *root = new InfiniteZone;
			ZoneObject *rootObject = new InfiniteZoneObject;
			root->SetObject(rootObject);
			rootObject->Release();

			// One node of each kind to copy: copies share the object, as repeated shapes of a world do.
			Path line(Vector3D(0.0F, 0.0F, 1.0F));
			line.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.3F)));
			Path square(Vector3D(0.0F, 0.0F, 1.0F));
			const Point3D corner[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(0.3F, 0.0F, 0.0F), Point3D(0.3F, 0.3F, 0.0F), Point3D(0.0F, 0.3F, 0.0F)};
			for (int32 k = 0; k < 4; k++)
			{
				square.AppendComponent(new LinearPathComponent(corner[k], corner[(k + 1) & 3]));
			}

			const float r = 0.15F;
			std::unique_ptr<Geometry> kind[15] =
			{
				std::unique_ptr<Geometry>(new PlateGeometry(Vector2D(0.3F, 0.3F))), std::unique_ptr<Geometry>(new DiskGeometry(Vector2D(r, r))),
				std::unique_ptr<Geometry>(new HoleGeometry(Vector2D(r * 0.5F, r * 0.5F), Vector2D(r, r))), std::unique_ptr<Geometry>(new AnnulusGeometry(Vector2D(r * 0.5F, r * 0.5F), Vector2D(r, r))),
				std::unique_ptr<Geometry>(new BoxGeometry(Vector3D(0.3F, 0.3F, 0.3F))), std::unique_ptr<Geometry>(new PyramidGeometry(Vector2D(0.3F, 0.3F), 0.3F)),
				std::unique_ptr<Geometry>(new CylinderGeometry(Vector2D(r, r), 0.3F)), std::unique_ptr<Geometry>(new ConeGeometry(Vector2D(r, r), 0.3F)),
				std::unique_ptr<Geometry>(new TruncatedConeGeometry(Vector2D(r, r), 0.3F, 0.5F)), std::unique_ptr<Geometry>(new SphereGeometry(Vector3D(r, r, r))),
				std::unique_ptr<Geometry>(new DomeGeometry(Vector3D(r, r, r))), std::unique_ptr<Geometry>(new TorusGeometry(Vector2D(r, r), 0.05F)),
				std::unique_ptr<Geometry>(new TubeGeometry(&line, Vector2D(0.1F, 0.1F))), std::unique_ptr<Geometry>(new ExtrusionGeometry(&square, Vector2D(0.3F, 0.3F), 0.3F)),
				std::unique_ptr<Geometry>(new RevolutionGeometry(&line, Vector2D(r, r), 0.3F))
			};

			// Copies share their template's material.
			for (int32 k = 0; k < 15; k++)
			{
				MaterialObject *material = NewColorMaterial(k % 7 + 1);
				kind[k]->SetMaterialObject(0, material);
				material->Release();
			}
			Zone *previous = nullptr;
			Zone *first = nullptr;
			for (int32 r = 0; r < roomCount; r++)
			{
				BoxZone *room = new BoxZone(Vector3D(10.0F, 10.0F, 6.0F));
				room->SetNodePosition(Point3D(10.0F * (float) r, 0.0F, 0.0F));
				root->AppendSubnode(room);
				first = (first) ? first : room;

				if (previous)
				{
					DirectPortal *door = new DirectPortal(Vector2D(6.0F, 6.0F));
					door->SetNodeTransform(Transform4D(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(10.0F, 2.0F, 0.0F)));
					door->SetConnectedZone(room);
					previous->AppendSubnode(door);
				}

				previous = room;
			}

			for (int32 b = 0; b < boxCount; b++)
			{
				int32 r = (int32) ((int64) b * roomCount / boxCount);
				int32 j = b - (int32) (((int64) r * boxCount + roomCount - 1) / roomCount);
				Geometry *box = static_cast<Geometry *>(kind[b % 15]->Replicate());

				// A grid of 8 by 6 by 5 places in the room; more boxes than places share them.
				box->SetNodePosition(Point3D(1.5F + (float) (j % 8), 2.5F + (float) ((j / 8) % 6), 0.5F + (float) ((j / 48) % 5)));
				Node *room = root->GetFirstSubnode();
				for (int32 k = 0; k < r; k++)
				{
					room = room->Next();
				}

				room->AppendSubnode(box);
			}

			FrustumCamera *camera = new FrustumCamera(2.0F, 0.5625F);
			camera->SetNodePosition(Point3D(0.5F, 5.0F, 3.0F));
			camera->LookInDirection((downTheRow) ? Vector3D(1.0F, 0.0F, 0.0F) : Vector3D(0.0F, 1.0F, 0.0F));
			first->AppendSubnode(camera);

			world.reset(new World(root));
			world->Preprocess();
			world->SetCamera(camera);
			world->Update();
		}

		// A material whose hand-made ambient graph gives a colour: one program pair for all that share it.
		static MaterialObject *NewColorMaterial(int32 index)
		{
			MaterialObject *material = new MaterialObject;
			ShaderAttribute *shader = new ShaderAttribute;
			KzTest::GraphBuilder graph(shader->GetAmbientGraph());
			int color = graph.Color((float) (index & 1), (float) ((index >> 1) & 1), (float) ((index >> 2) & 1), 1.0F);
			graph.Link(color, graph.Add('AMBT'), 0);
			material->AddAttribute(shader);
			return (material);
		}
	};

	void WorldFrame(benchmark::State& state)
	{
		if (!StartDisplay())
		{
			state.SkipWithError("no display");
			return;
		}

		RowWorld row((int32) state.range(0), (int32) state.range(1), state.range(2) != 0);
		World *world = row.world.get();
		for (auto _ : state)
		{
			world->ResetWorldCounters();
			TheGraphicsMgr->BeginFrame();
			world->BeginRendering();
			world->Render();
			world->EndRendering();
			TheGraphicsMgr->EndFrame();
		}

		glFinish();
		state.counters["geometries"] = world->GetWorldCounter(kWorldCounterGeometry);
		state.counters["rooms"] = world->GetWorldCounter(kWorldCounterDirectPortal) + 1;
		state.counters["triangles"] = TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles);
	}

	// The walk and the collection alone, without a graphics manager: run it by itself
	// (--benchmark_filter=WorldTraversal), before any benchmark has started the display.
	void WorldTraversal(benchmark::State& state)
	{
		if (TheGraphicsMgr)
		{
			state.SkipWithError("a display is up");
			return;
		}

		RowWorld row((int32) state.range(0), (int32) state.range(1), state.range(2) != 0);
		World *world = row.world.get();
		for (auto _ : state)
		{
			world->ResetWorldCounters();
			world->Render();
		}

		state.counters["geometries"] = world->GetWorldCounter(kWorldCounterGeometry);
		state.counters["rooms"] = world->GetWorldCounter(kWorldCounterDirectPortal) + 1;
	}
}

BENCHMARK(WorldTraversal)->ArgsProduct({{0, 10, 100, 1000}, {1, 10, 100}, {1}})->Args({1000, 100, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(WorldFrame)->ArgsProduct({{0, 10, 100, 1000}, {1, 10, 100}, {1}})->Args({1000, 100, 0})->Args({1000, 10, 0})->Unit(benchmark::kMicrosecond);
