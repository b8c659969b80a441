#include "world/Region.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace Kz;

namespace
{
	// A region of planes tangent to a sphere of radius 50 about the origin, normals spread by the golden angle:
	// a camera region's frustum (6 planes) or a portal view's region (15).
	void MakeRegion(Region *region, int32 planeCount)
	{
		for (int32 k = 0; k < planeCount; k++)
		{
			float z = 1.0F - (2.0F * (float) k + 1.0F) / (float) planeCount;
			float r = std::sqrt(1.0F - z * z);
			float angle = 2.39996323F * (float) k;
			region->AddPlane(Vector4D(-r * std::cos(angle), -r * std::sin(angle), -z, 50.0F));
		}
	}

	// Spheres and boxes within a cube about the origin. Of side 40 they all lie inside the region, so every test
	// passes over all planes, as for the many visible nodes of a zone; of side 160 most are rejected by some
	// plane, and the early exits (and their mispredicted branches) dominate.
	struct Shapes
	{
		std::vector<Point3D>	center;
		std::vector<float>		radius;
		std::vector<Vector3D>	axis;

		explicit Shapes(float size)
		{
			uint32 seed = 12345;
			auto next = [&seed]()
			{
				seed = seed * 1664525 + 1013904223;
				return ((float) (seed >> 8) * (1.0F / 16777216.0F));
			};

			for (int32 k = 0; k < 1024; k++)
			{
				center.emplace_back((next() - 0.5F) * size, (next() - 0.5F) * size, (next() - 0.5F) * size);
				radius.push_back(next() * 10.0F + 0.5F);
				axis.emplace_back(next() * 4.0F + 0.5F, 0.0F, 0.0F);
				axis.emplace_back(0.0F, next() * 4.0F + 0.5F, 0.0F);
				axis.emplace_back(0.0F, 0.0F, next() * 4.0F + 0.5F);
			}
		}
	};

	// Argument 1 chooses the spread: 0 inside, 1 spread out.
	const Shapes& GetShapes(const benchmark::State& state)
	{
		static const Shapes inside(40.0F);
		static const Shapes spread(160.0F);
		return ((state.range(1) == 0) ? inside : spread);
	}

	// Runs one test over every shape of the chosen spread against a region of argument 0 planes.
	template <class TestProc> void RunShapes(benchmark::State& state, TestProc test)
	{
		Region region;
		MakeRegion(&region, (int32) state.range(0));
		const Shapes& shapes = GetShapes(state);
		int32 count = (int32) shapes.center.size();
		for (auto _ : state)
		{
			int32 accepted = 0;
			for (int32 k = 0; k < count; k++)
			{
				accepted += test(region, shapes, k);
			}

			benchmark::DoNotOptimize(accepted);
		}

		state.SetItemsProcessed(state.iterations() * count);
	}

	template <bool (Region::*test)(const Point3D&, float) const> void SphereTest(benchmark::State& state)
	{
		RunShapes(state, [](const Region& region, const Shapes& shapes, int32 k)
		{
			return ((region.*test)(shapes.center[k], shapes.radius[k]));
		});
	}

	template <bool (Region::*test)(const Point3D&, const Vector3D *) const> void BoxTest(benchmark::State& state)
	{
		RunShapes(state, [](const Region& region, const Shapes& shapes, int32 k)
		{
			return ((region.*test)(shapes.center[k], &shapes.axis[k * 3]));
		});
	}
}

BENCHMARK(SphereTest<&Region::SphereVisible>)->Name("SphereVisible")->ArgsProduct({{6, 15}, {0, 1}});
BENCHMARK(SphereTest<&Region::SphereVisibleSIMD>)->Name("SphereVisibleSIMD")->ArgsProduct({{6, 15}, {0, 1}});
BENCHMARK(SphereTest<&Region::SphereOccluded>)->Name("SphereOccluded")->ArgsProduct({{6, 15}, {0, 1}});
BENCHMARK(SphereTest<&Region::SphereOccludedSIMD>)->Name("SphereOccludedSIMD")->ArgsProduct({{6, 15}, {0, 1}});
BENCHMARK(BoxTest<&Region::BoxVisible>)->Name("BoxVisible")->ArgsProduct({{6, 15}, {0, 1}});
BENCHMARK(BoxTest<&Region::BoxVisibleSIMD>)->Name("BoxVisibleSIMD")->ArgsProduct({{6, 15}, {0, 1}});
BENCHMARK(BoxTest<&Region::BoxOccluded>)->Name("BoxOccluded")->ArgsProduct({{6, 15}, {0, 1}});
BENCHMARK(BoxTest<&Region::BoxOccludedSIMD>)->Name("BoxOccludedSIMD")->ArgsProduct({{6, 15}, {0, 1}});
