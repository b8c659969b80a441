#include "core/TimeMgr.h"
#include "effects/Cloth.h"
#include "effects/FluidSurface.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Kz;

// The per-frame cost of the simulated surfaces while they are drawn: the move (one or three 10 ms steps) and the
// update of the drawn surface (normals, tangents, the cloth's face planes) that follows it. Sizes are nodes a side.
namespace
{
	uint64 benchCounter = 0;
	uint64 frameTime = 10000;

	uint64 BenchCounter(void)
	{
		return (benchCounter += frameTime);
	}

	class Clock
	{
		public:

			explicit Clock(int32 ms)
			{
				frameTime = (uint64) ms * 1000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&BenchCounter, 1000000);
				Manager<TimeMgr>::New();
				TheTimeMgr->TimeTask();
			}

			~Clock()
			{
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}
	};

	// Frames of the given length with the surface drawn every frame, so that it never rests.
	void RunFrames(benchmark::State& state, Geometry *geometry, int32 ms)
	{
		Clock clock(ms);
		geometry->Invalidate();
		geometry->Update();
		geometry->Preprocess();
		Controller *controller = geometry->GetController();
		controller->Update();
		for (auto _ : state)
		{
			TheTimeMgr->TimeTask();
			controller->Move();
			controller->Update();
		}

		state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
	}

	void ClothFrame(benchmark::State& state, int32 ms)
	{
		int32 n = (int32) state.range(0);
		ClothGeometry cloth(Vector2D(2.0F, 2.0F), n, n);
		cloth.GetClothObject()->SetAttachmentFlags(kClothEdge3);
		cloth.GetClothObject()->ResetFlexibility();
		cloth.GetClothController()->SetWindVector(Vector3D(0.001F, 0.0F, 0.002F));
		RunFrames(state, &cloth, ms);
	}

	void FluidFrame(benchmark::State& state, int32 ms)
	{
		int32 n = (int32) state.range(0);
		FluidGeometry fluid(Vector2D(20.0F, 20.0F), n, n);
		RunFrames(state, &fluid, ms);
	}

	void ClothOneStep(benchmark::State& state)
	{
		ClothFrame(state, 10);
	}

	void ClothThreeSteps(benchmark::State& state)
	{
		ClothFrame(state, 30);
	}

	void FluidOneStep(benchmark::State& state)
	{
		FluidFrame(state, 10);
	}

	void FluidFiveSteps(benchmark::State& state)
	{
		FluidFrame(state, 50);
	}
}

BENCHMARK(ClothOneStep)->Arg(11)->Arg(22)->Arg(44);
BENCHMARK(ClothThreeSteps)->Arg(11)->Arg(22)->Arg(44);
BENCHMARK(FluidOneStep)->Arg(32)->Arg(128)->Arg(256);
BENCHMARK(FluidFiveSteps)->Arg(32)->Arg(128)->Arg(256);
