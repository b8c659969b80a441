#include "geometry/TerrainMesh.h"
#include "geometry/GeometryLevel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Kz;

namespace
{
	// Rolling hills over a block of 16 by 16 by 4 cells (256 by 256 by 64 voxels): the height field of a typical
	// outdoor terrain, meshed region by region.
	const Block& GetHills(void)
	{
		static Block *block = []()
		{
			Block *b = new Block(Coordinates(16, 16, 4), 1.0F);
			std::vector<uint8> field(256 * 256);
			for (int y = 0; y < 256; y++)
			{
				for (int x = 0; x < 256; x++)
				{
					float h = 32.0F + 12.0F * std::sin(x * 0.05F) * std::cos(y * 0.07F) + 6.0F * std::sin((x + y) * 0.13F);
					field[y * 256 + x] = (uint8) h;
				}
			}

			b->SetBlockToHeightField(field.data(), 256, 0);
			return (b);
		}();

		return (*block);
	}

	// One region of the level through which the hills pass (it holds cell (0, 0, 2)), sampled every 2^level
	// voxels, with its transition layers.
	void BM_TerrainRegion(benchmark::State& state)
	{
		const Block& block = GetHills();
		int32 level = (int32) state.range(0);
		GeometryLevel mesh;
		TerrainBuildInfo info = {};
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(TerrainMesh::Build(&block, Coordinates(0, 0, 2 & -(1 << level)), level, &mesh, &info));
		}

		state.counters["triangles"] = info.triangleCount;
		state.counters["transition"] = info.transitionTriangleCount;
	}

	// The whole block at one level: every region of that level.
	void BM_TerrainBlock(benchmark::State& state)
	{
		const Block& block = GetHills();
		int32 level = (int32) state.range(0);
		int32 step = 1 << level;
		GeometryLevel mesh;
		int64 triangles = 0;
		for (auto _ : state)
		{
			triangles = 0;
			for (int32 z = 0; z < 4; z += step)
			{
				for (int32 y = 0; y < 16; y += step)
				{
					for (int32 x = 0; x < 16; x += step)
					{
						TerrainBuildInfo info;
						TerrainMesh::Build(&block, Coordinates(x, y, z), level, &mesh, &info);
						triangles += info.triangleCount;
					}
				}
			}
		}

		state.counters["triangles"] = (double) triangles;
	}
}

BENCHMARK(BM_TerrainRegion)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainBlock)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
