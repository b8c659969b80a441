/*
 * Times the basic transform operations and the random number generator in tight loops. The matrix
 * cases take their inputs from one helper, and the optimiser barriers keep the compiler from
 * dropping results or computing them once for all iterations. The random draw is measured against
 * a per-thread generator, each with one and with four threads.
 */
#include "core/Matrix.h"
#include "core/Random.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace Kz;

namespace
{
	// Mixes rotation, uneven scale and translation, so the matrix is neither an identity nor a
	// pure rotation. Its determinant is 1.5 * 0.5 * 2.0 = 1.5, so an inverse exists.
	Transform4D MakeTransform(float angle)
	{
		Transform4D t;
		t.SetRotationAboutAxis(angle, Normalize(Vector3D(1.0F, 2.0F, 3.0F)));
		t *= Matrix3D().SetScale(1.5F, 0.5F, 2.0F);
		t.SetTranslation(3.0F, -2.0F, 7.0F);
		return (t);
	}

	// A run of points, as skinning and culling transform them.
	void TransformTimesPoint(benchmark::State& state)
	{
		Transform4D t = MakeTransform(0.7F);
		std::vector<Point3D> points(1024);
		for (size_t k = 0; k < points.size(); k++)
		{
			points[k].Set((float) k, (float) (k % 13), (float) (k % 7));
		}

		for (auto _ : state)
		{
			for (Point3D& p : points)
			{
				p = t * p;
			}

			// Together these two make the compiler treat the array as read, so the stores of each
			// pass must really happen.
			benchmark::DoNotOptimize(points.data());
			benchmark::ClobberMemory();
		}

		state.SetItemsProcessed(state.iterations() * (int64_t) points.size());
	}

	void TransformTimesTransform(benchmark::State& state)
	{
		Transform4D a = MakeTransform(0.7F);
		Transform4D b = MakeTransform(-1.3F);
		for (auto _ : state)
		{
			// Marks the inputs as possibly changed, so the product can't be moved out of the loop.
			benchmark::DoNotOptimize(a);
			benchmark::DoNotOptimize(b);
			Transform4D c = a * b;
			benchmark::DoNotOptimize(c);
		}

		state.SetItemsProcessed(state.iterations());
	}

	void TransformInverse(benchmark::State& state)
	{
		Transform4D a = MakeTransform(0.7F);
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(a);
			Transform4D c = Inverse(a);
			benchmark::DoNotOptimize(c);
		}

		state.SetItemsProcessed(state.iterations());
	}

	// One draw from the engine's generator.
	void RandomDraw(benchmark::State& state)
	{
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(Math::Random(256));
		}

		state.SetItemsProcessed(state.iterations());
	}

	// The baseline: the same four steps on a generator that each thread keeps for itself.
	thread_local uint32 threadRandomState[4] __attribute__((tls_model("initial-exec"))) = {1, 2, 3, 4};

	void RandomDrawThreadLocal(benchmark::State& state)
	{
		for (auto _ : state)
		{
			uint32 *s = threadRandomState;
			s[0] = 1 - s[0] * 0x439A7563;
			s[1] = s[1] * 0x102F38E5 + 1;
			s[2] = 1 - s[2] * 0x78ED2943;
			s[3] = 1 - s[3] * 0x62158BFB;
			// Scales the top 16 bits of the sum to 0 through 255: 0x8000 gives 32768 * 256 >> 16 =
			// 128.
			benchmark::DoNotOptimize((((s[0] + s[1] + s[2] + s[3]) >> 16) * 256) >> 16);
		}

		state.SetItemsProcessed(state.iterations());
	}
}

BENCHMARK(TransformTimesPoint);
BENCHMARK(TransformTimesTransform);
BENCHMARK(TransformInverse);
BENCHMARK(RandomDraw);
BENCHMARK(RandomDraw)->Threads(4);
BENCHMARK(RandomDrawThreadLocal);
BENCHMARK(RandomDrawThreadLocal)->Threads(4);
