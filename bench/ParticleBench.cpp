#include "core/Random.h"
#include "core/TimeMgr.h"
#include "effects/ParticleSystem.h"
#include "world/Camera.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Kz;

// The per-frame cost of a particle system: animating every particle, and building the vertices of the visible
// ones for drawing (style 0 quads, all particles in view). Sizes are particle counts.
namespace
{
	uint64 benchCounter = 0;

	// Every time task sees a 16 ms frame.
	uint64 BenchCounter(void)
	{
		return (benchCounter += 16000);
	}

	class Clock
	{
		public:

			Clock()
			{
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

	class BenchSystem : public ParticleSystem
	{
		public:

			ParticlePool<Particle>		pool;

			BenchSystem(int32 count, ParticleStyle style) : ParticleSystem('bnch', &pool, style), pool(count)
			{
				for (int32 a = 0; a < count; a++)
				{
					Particle *p = pool.NewParticle();
					*p = Particle{};
					p->lifeTime = 0x7FFFFFFF;
					p->radius = 0.05F;
					p->color.Set(1.0F, 1.0F, 1.0F, 1.0F);
					p->orientation = Math::Random(256) << 24;
					p->position.Set(Math::RandomFloat(10.0F) - 5.0F, Math::RandomFloat(10.0F) - 5.0F, 20.0F + Math::RandomFloat(10.0F));
					p->velocity.Set(0.0F, 0.0F, 1.0e-6F);
					AddParticle(p);
				}
			}
	};

	void ParticleUpdate(benchmark::State& state)
	{
		Clock clock;
		BenchSystem system((int32) state.range(0), kParticleQuad);
		TheTimeMgr->TimeTask();
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(system.AnimateParticles());
		}

		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	void ParticleBuild(benchmark::State& state)
	{
		FrustumCamera camera(1.0F, 1.0F);
		camera.GetObject()->SetNearDepth(0.1F);
		camera.GetObject()->SetFarDepth(1000.0F);
		camera.Update();

		BenchSystem system((int32) state.range(0), kParticleQuad);
		system.Preprocess();
		int32 count = 0;
		for (auto _ : state)
		{
			// Kept through a const copy: the read-write barrier can hand back a clobbered value.
			const int32 built = system.BuildVertices(&camera);
			benchmark::DoNotOptimize(built);
			count = built;
		}

		if (count != state.range(0) * 4)
		{
			state.SkipWithError("particles out of view");
		}

		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
}

BENCHMARK(ParticleUpdate)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(ParticleBuild)->Arg(1000)->Arg(10000)->Arg(100000);
