#include "BenchDisplay.h"
#include "MinimalRenderer.h"
#include "effects/Effect.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "world/Light.h"
#include "world/LightObject.h"
#include "world/Marker.h"
#include "world/OrientedCamera.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace Kz;

// The game's city ("world/m42World" of the built Game pack): how long it takes to load, and the frames of the
// benchmark camera's flight from the world's benchmark locator at 1280 by 720. Run from the build folder under a
// display (xvfb-run with SDL_VIDEODRIVER=x11). A frame is the engine's frame without the interface: the world
// task, the world's rendering (the streets, houses, lamps and sky the camera sees, drawn with their materials)
// and the buffer swap.
namespace
{
	// The engine's world, which can note the geometries that the passes of its infinite lights draw and the level
	// of detail each was drawn at, and the visible ones that only the ambient pass draws (the sky): what the
	// minimal renderer draws in their place.
	class FlightWorld : public World
	{
		private:

			std::map<const Renderable *, Geometry *>	geometryMap;
			std::set<KzBench::DrawnGeometry>			drawnSet;
			bool										recording = false;

		protected:

			void DrawLightRenderList(const Light *light, BorrowedList<Renderable> *list) override
			{
				if ((recording) && (light->GetLightClass() == kLightInfinite))
				{
					for (Renderable *renderable = list->First(); renderable; renderable = renderable->ListElement<Renderable>::Next())
					{
						auto found = geometryMap.find(renderable);
						if (found != geometryMap.end())
						{
							drawnSet.emplace(found->second, found->second->GetGeometryLevel());
						}
					}

					for (Geometry *geometry = GetVisibleGeometryList()->First(); geometry; geometry = geometry->ListElement<Geometry>::Next())
					{
						const GeometryObject *object = geometry->GetGeometryObject();
						if ((object) && ((object->GetGeometryFlags() & (kGeometryAmbientOnly | kGeometryRenderEffect | kGeometryInvisible)) == kGeometryAmbientOnly))
						{
							drawnSet.emplace(geometry, geometry->GetGeometryLevel());
						}
					}
				}

				World::DrawLightRenderList(light, list);
			}

		public:

			explicit FlightWorld(const char *name) : World(name)
			{
			}

			void StartRecording(void)
			{
				// A renderable is told from an effect's only by its address: no type tests across the bases.
				geometryMap.clear();
				drawnSet.clear();
				Node *root = GetRootNode();
				for (Node *node = root; node; node = root->GetNextNode(node))
				{
					if (node->GetNodeType() == kNodeGeometry)
					{
						Geometry *geometry = static_cast<Geometry *>(node);
						geometryMap.emplace(static_cast<Renderable *>(geometry), geometry);
					}
				}

				recording = true;
			}

			void StopRecording(void)
			{
				recording = false;
			}

			const std::set<KzBench::DrawnGeometry>& GetDrawnSet(void) const
			{
				return (drawnSet);
			}
	};

	World *ConstructFlightWorld(const char *name, void *)
	{
		return (new FlightWorld(name));
	}

	bool StartDisplay(void)
	{
		if ((!KzBench::StartDisplay(1280, 720)) || (TheDisplayMgr->SetDisplayMode(1280, 720, 1, 0) != kEngineOkay))
		{
			return (false);
		}

		TheWorldMgr->SetWorldConstructor(&ConstructFlightWorld);
		return (true);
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

	// By day the game keeps the street lamps dark: each lamp locator's light and flare are disabled.
	void SwitchLampsOff(World *world)
	{
		Node *root = world->GetRootNode();
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			if ((node->GetNodeType() != kNodeMarker) || (static_cast<Marker *>(node)->GetMarkerType() != kMarkerLocator)
					|| (static_cast<LocatorMarker *>(node)->GetLocatorType() != 'lamp'))
			{
				continue;
			}

			for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = node->GetNextNode(subnode))
			{
				if ((subnode->GetNodeType() == kNodeLight) || (subnode->GetNodeType() == kNodeEffect))
				{
					subnode->Disable();
				}
			}
		}
	}

	// The city as the game sets it up by day, with the benchmark camera at the start of its flight: the sectors take
	// their box zones out of the tree, which would otherwise hold the camera in an empty zone and draw nothing.
	// Null, with the world unloaded and the error given to the state, when something is missing.
	BenchmarkCamera *BeginFlight(benchmark::State& state, Marker **start)
	{
		if ((!StartDisplay()) || (TheWorldMgr->LoadWorld("world/m42World") != kEngineOkay))
		{
			state.SkipWithError("no display, or world/m42World does not load");
			return (nullptr);
		}

		World *world = TheWorldMgr->GetWorld();
		world->InitSectors();
		SwitchLampsOff(world);
		*start = FindBenchmarkLocator(world);
		if (!*start)
		{
			TheWorldMgr->UnloadWorld();
			state.SkipWithError("the city has no benchmark locator");
			return (nullptr);
		}

		// The camera flies from the locator on through the markers after it, a full turn at each.
		BenchmarkCamera *camera = new BenchmarkCamera(1.0F / tanf(0.5236F), 720.0F / 1280.0F);
		camera->GetObject()->SetViewRect(0, 0, 1280, 720);
		camera->BeginBenchmark(world, *start);
		return (camera);
	}

	// The first frames compile the programs of everything in sight: the camera's warm-up turn looks all round
	// its first marker before its flight counts frames, and no timed frame waits for it.
	void WarmUp(const BenchmarkCamera *camera, int32 minFrameCount)
	{
		for (int32 frame = 0; (frame < kWarmUpFrameLimit) && ((frame < minFrameCount) || (camera->GetFrameCount() == 0)); frame++)
		{
			RenderFrame();
		}

		glFinish();
	}

	void EndFlight(void)
	{
		// The camera hangs below a marker of the world, which deletes it with its tree.
		TheWorldMgr->GetWorld()->SetCamera(nullptr);
		TheWorldMgr->UnloadWorld();
	}

	void CityFlight(benchmark::State& state)
	{
		Marker *start = nullptr;
		BenchmarkCamera *camera = BeginFlight(state, &start);
		if (!camera)
		{
			return;
		}

		World *world = TheWorldMgr->GetWorld();
		WarmUp(camera, kWarmUpFrames);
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
		state.counters["drawCalls"] = TheGraphicsMgr->GetRenderStatistic(kStatisticRenderCommands);
		if ((geometries == 0) || (triangles <= 0))
		{
			state.SkipWithError("the flight's last frame drew nothing");
		}

		EndFlight();
	}

	double Median(std::vector<double> value)
	{
		if (value.empty())
		{
			return (0.0);
		}

		std::sort(value.begin(), value.end());
		return (value[value.size() / 2]);
	}

	// The first infinite light that shines, as a direction toward it, and the root zone's ambient light.
	void FindDaylight(World *world, Vector3D *sunDirection, ColorRGB *sunColor, ColorRGB *ambient)
	{
		*sunDirection = Vector3D(0.0F, 0.0F, 1.0F);
		*sunColor = ColorRGB(0.0F, 0.0F, 0.0F);
		Zone *root = world->GetRootNode();
		const ZoneObject *zoneObject = root->GetObject();
		const ColorRGBA& color = (zoneObject) ? zoneObject->GetAmbientColor() : ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F);
		*ambient = ColorRGB(color.red, color.green, color.blue);
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			if ((node->GetNodeType() == kNodeLight) && (!(node->GetNodeFlags() & Node::kNodeDisabled)))
			{
				const Light *light = static_cast<const Light *>(node);
				if ((light->GetLightClass() == kLightInfinite) && (light->GetObject()))
				{
					*sunDirection = light->GetWorldTransform()[2];
					*sunColor = light->GetObject()->GetLightColor();
					return;
				}
			}
		}
	}

	// The engine's frames of the flight against the minimal renderer's frames of the same triangles from the
	// same cameras, frame by frame in turn, so that both see the same load of the machine. The argument is the
	// number of flight frames compared; ratio is the engine's median frame time over the minimal one's.
	void CityFrameRatio(benchmark::State& state)
	{
		Marker *start = nullptr;
		BenchmarkCamera *camera = BeginFlight(state, &start);
		if (!camera)
		{
			return;
		}

		FlightWorld *world = static_cast<FlightWorld *>(TheWorldMgr->GetWorld());
		int32 frameCount = (int32) state.range(0);
		WarmUp(camera, kWarmUpFrames);

		// What the engine draws in the compared frames, noted on a first flight over them.
		camera->BeginBenchmark(world, start);
		WarmUp(camera, 0);
		world->StartRecording();
		for (int32 frame = 0; frame < frameCount; frame++)
		{
			RenderFrame();
		}

		world->StopRecording();

		Vector3D sunDirection;
		ColorRGB sunColor;
		ColorRGB ambient;
		FindDaylight(world, &sunDirection, &sunColor, &ambient);
		KzBench::MinimalRenderer minimal;
		if (!minimal.Build(world->GetDrawnSet(), sunDirection, sunColor, ambient))
		{
			EndFlight();
			state.SkipWithError("the minimal renderer cannot be made");
			return;
		}

		const FrustumCameraObject *cameraObject = static_cast<const FrustumCameraObject *>(camera->GetObject());
		float nearDepth = Fmax(cameraObject->GetNearDepth(), 0.1F);
		float farDepth = (cameraObject->GetFarDepth() > nearDepth) ? cameraObject->GetFarDepth() : 2000.0F;

		std::vector<double> engineTime;
		std::vector<double> minimalTime;
		double drawCalls = 0.0;
		double shadowDrawCalls = 0.0;
		double triangles = 0.0;
		double lights = 0.0;
		for (auto _ : state)
		{
			camera->BeginBenchmark(world, start);
			WarmUp(camera, 0);
			for (int32 frame = 0; frame < frameCount; frame++)
			{
				auto begin = std::chrono::steady_clock::now();
				RenderFrame();
				glFinish();
				auto middle = std::chrono::steady_clock::now();
				minimal.DrawFrame(camera->GetWorldTransform(), cameraObject->GetFocalLength(), cameraObject->GetAspectRatio(), nearDepth, farDepth);
				auto end = std::chrono::steady_clock::now();
				engineTime.push_back(std::chrono::duration<double>(middle - begin).count());
				minimalTime.push_back(std::chrono::duration<double>(end - middle).count());
				drawCalls += TheGraphicsMgr->GetRenderStatistic(kStatisticRenderCommands);
				shadowDrawCalls += TheGraphicsMgr->GetRenderStatistic(kStatisticShadowCommands);
				triangles += TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles);
				lights += world->GetWorldCounter(kWorldCounterLight);
			}
		}

		double engineMedian = Median(engineTime);
		double minimalMedian = Median(minimalTime);
		double frames = (double) engineTime.size();
		state.counters["engineFps"] = (engineMedian > 0.0) ? 1.0 / engineMedian : 0.0;
		state.counters["minimalFps"] = (minimalMedian > 0.0) ? 1.0 / minimalMedian : 0.0;
		state.counters["ratio"] = (minimalMedian > 0.0) ? engineMedian / minimalMedian : 0.0;
		state.counters["drawCalls"] = (frames > 0.0) ? drawCalls / frames : 0.0;
		state.counters["shadowDrawCalls"] = (frames > 0.0) ? shadowDrawCalls / frames : 0.0;
		state.counters["triangles"] = (frames > 0.0) ? triangles / frames : 0.0;
		state.counters["lights"] = (frames > 0.0) ? lights / frames : 0.0;
		state.counters["minimalDrawCalls"] = minimal.GetBatchCount();
		state.counters["minimalTriangles"] = minimal.GetTriangleCount();
		if (minimal.GetTriangleCount() == 0)
		{
			state.SkipWithError("the flight's light passes drew nothing");
		}

		EndFlight();
	}
}

BENCHMARK(CityLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CityFlight)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CityFrameRatio)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
