#include "BenchRatio.h"
#include "geometry/GeometryLevel.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <unordered_map>
#include <vector>

using namespace Kz;

namespace
{
	// A wavy grid of n by n quads with four vertices of its own per quad, so that every inner position is shared
	// by four vertices, as in a mesh cut into faces before welding.
	void BuildGrid(GeometryLevel *level, int32 n)
	{
		int32 vertexCount = n * n * 4;
		const ArrayDescriptor descriptor[3] =
		{
			{kArrayPosition, (uint32) vertexCount, 12, 3}, {kArrayTexcoord, (uint32) vertexCount, 8, 2}, {kArrayTriangle, (uint32) (n * n * 2), 6, 3}
		};

		level->AllocateStorage(vertexCount, 3, descriptor);
		Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		Vector2D *texcoord = level->GetArray<Vector2D>(kArrayTexcoord);
		uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);

		const int32 corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
		for (int32 q = 0; q < n * n; q++)
		{
			for (int32 c = 0; c < 4; c++)
			{
				float x = (float) (q % n + corner[c][0]);
				float y = (float) (q / n + corner[c][1]);
				position[q * 4 + c].Set(x, y, (float) (((int32) x * 7 + (int32) y * 3) % 5) * 0.25F);
				texcoord[q * 4 + c].Set(x / (float) n, y / (float) n);
			}

			uint16 base = (uint16) (q * 4);
			const uint16 quad[6] = {base, (uint16) (base + 1), (uint16) (base + 2), base, (uint16) (base + 2), (uint16) (base + 3)};
			for (int32 k = 0; k < 6; k++)
			{
				triangle[q * 6 + k] = quad[k];
			}
		}
	}

	// The baseline: each vertex mapped to the first vertex of its exact position through a standard hash map.
	struct PositionKey
	{
		uint32		bits[3];

		bool operator ==(const PositionKey& key) const
		{
			return ((bits[0] == key.bits[0]) && (bits[1] == key.bits[1]) && (bits[2] == key.bits[2]));
		}
	};

	struct PositionKeyHash
	{
		size_t operator ()(const PositionKey& key) const
		{
			return ((size_t) ((key.bits[0] * 73856093U) ^ (key.bits[1] * 19349663U) ^ (key.bits[2] * 83492791U)));
		}
	};

	void HashWeld(const GeometryLevel *level, std::vector<int32> *merge)
	{
		int32 count = level->GetVertexCount();
		const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		std::unordered_map<PositionKey, int32, PositionKeyHash> first;
		first.reserve((size_t) count);
		merge->resize((size_t) count);
		for (int32 i = 0; i < count; i++)
		{
			PositionKey key;
			memcpy(key.bits, &position[i], 12);
			(*merge)[i] = first.emplace(key, i).first->second;
		}
	}

	// A level built from the grid by one operation. Hashing the positions keeps the coincident-vertex search
	// linear in the vertex count.
	template <bool (GeometryLevel::*operation)(const GeometryLevel *)> void BuildFromGrid(benchmark::State& state)
	{
		GeometryLevel source;
		BuildGrid(&source, (int32) state.range(0));
		GeometryLevel level;
		for (auto _ : state)
		{
			benchmark::DoNotOptimize((level.*operation)(&source));
		}

		state.SetComplexityN(source.GetVertexCount());
	}

	// The operation against the hash-map weld of the same grid, in turns.
	template <bool (GeometryLevel::*operation)(const GeometryLevel *)> void BuildVsHashWeld(benchmark::State& state)
	{
		GeometryLevel source;
		BuildGrid(&source, (int32) state.range(0));
		GeometryLevel level;
		std::vector<int32> merge;
		RatioTimer timer;
		for (auto _ : state)
		{
			timer.TimeProduct([&]() { benchmark::DoNotOptimize((level.*operation)(&source)); });
			timer.TimeBaseline([&]() { HashWeld(&source, &merge); benchmark::DoNotOptimize(merge.data()); });
		}

		timer.Report(state);
	}
}

BENCHMARK_TEMPLATE(BuildFromGrid, &GeometryLevel::BuildNormalArray)->RangeMultiplier(2)->Range(16, 127)->Complexity();
BENCHMARK_TEMPLATE(BuildFromGrid, &GeometryLevel::UnifyGeometryLevel)->RangeMultiplier(2)->Range(16, 127)->Complexity();
BENCHMARK_TEMPLATE(BuildVsHashWeld, &GeometryLevel::BuildNormalArray)->Arg(16)->Arg(64)->Arg(127);
BENCHMARK_TEMPLATE(BuildVsHashWeld, &GeometryLevel::UnifyGeometryLevel)->Arg(16)->Arg(64)->Arg(127);
