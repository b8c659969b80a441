#include "geometry/GeometryLevel.h"

#include <benchmark/benchmark.h>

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

	// A level built from the grid by one operation. The octree keeps the coincident-vertex search close to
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
}

BENCHMARK_TEMPLATE(BuildFromGrid, &GeometryLevel::BuildNormalArray)->RangeMultiplier(2)->Range(16, 127)->Complexity();
BENCHMARK_TEMPLATE(BuildFromGrid, &GeometryLevel::UnifyGeometryLevel)->RangeMultiplier(2)->Range(16, 127)->Complexity();
