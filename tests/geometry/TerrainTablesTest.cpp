#include "geometry/TerrainTables.h"
#include "MeshTopology.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

using namespace Kz;
using KzTest::MeshTopology;

namespace
{
	const TerrainTables& tables = TerrainTables::Get();

	// Transition case bits 0-8 are samples 0, 1, 2, 5, 8, 7, 6, 3, 4; the coarse corners copy samples 0, 2, 6, 8.
	const int kTransitionCaseSample[9] = {0, 1, 2, 5, 8, 7, 6, 3, 4};
	const int kCoarseSample[4] = {0, 2, 6, 8};

	bool TransitionInside(int caseIndex, int sample)
	{
		if (sample >= 9)
		{
			sample = kCoarseSample[sample - 9];
		}

		for (int bit = 0; bit < 9; bit++)
		{
			if (kTransitionCaseSample[bit] == sample)
			{
				return (((caseIndex >> bit) & 1) != 0);
			}
		}

		return (false);
	}

	std::set<std::pair<int, int>> TransitionEdges(void)
	{
		std::set<std::pair<int, int>> edges;
		for (int n = 0; n < 9; n++)
		{
			if (n % 3 < 2)
			{
				edges.insert({n, n + 1});
			}

			if (n / 3 < 2)
			{
				edges.insert({n, n + 3});
			}
		}

		edges.insert({9, 10});
		edges.insert({9, 11});
		edges.insert({10, 12});
		edges.insert({11, 12});
		return (edges);
	}

	// Checks that a case's vertex codes name exactly its crossed edges, each once, the higher sample first.
	void CheckVertexCodes(const uint16 *code, int vertexCount, const std::set<std::pair<int, int>>& edges, const std::function<bool(int)>& inside, int caseIndex)
	{
		std::set<std::pair<int, int>> crossed;
		for (const auto& edge : edges)
		{
			if (inside(edge.first) != inside(edge.second))
			{
				crossed.insert(edge);
			}
		}

		ASSERT_EQ(vertexCount, (int) crossed.size()) << "case " << caseIndex;
		for (int v = 0; v < vertexCount; v++)
		{
			int a = code[v] & 15;
			int b = (code[v] >> 4) & 15;
			EXPECT_GT(a, b) << "case " << caseIndex;
			EXPECT_EQ(crossed.erase({b, a}), 1U) << "case " << caseIndex << " vertex " << v;
		}
	}
}

TEST(TerrainTablesTest, EveryCaseNamesItsCrossedEdgesOnce)
{
	std::set<std::pair<int, int>> regularEdges;
	for (int c = 0; c < 8; c++)
	{
		for (int axis = 0; axis < 3; axis++)
		{
			if (!(c & (1 << axis)))
			{
				regularEdges.insert({c, c | (1 << axis)});
			}
		}
	}

	EXPECT_LE(tables.regularClassCount, kMaxRegularCellClassCount);
	for (int caseIndex = 1; caseIndex < 255; caseIndex++)
	{
		const RegularCellData& data = tables.regularCellData[tables.regularCellClass[caseIndex]];
		EXPECT_GT(data.GetTriangleCount(), 0) << "case " << caseIndex;
		CheckVertexCodes(tables.regularVertexData[caseIndex], data.GetVertexCount(), regularEdges, [caseIndex](int c) { return (((caseIndex >> c) & 1) != 0); }, caseIndex);
		for (int i = 0; i < data.GetTriangleCount() * 3; i++)
		{
			EXPECT_LT(data.vertexIndex[i], data.GetVertexCount());
		}
	}

	std::set<std::pair<int, int>> transitionEdges = TransitionEdges();
	EXPECT_LE(tables.transitionClassCount, kMaxTransitionCellClassCount);
	for (int caseIndex = 1; caseIndex < 511; caseIndex++)
	{
		const TransitionCellData& data = tables.transitionCellData[tables.transitionCellClass[caseIndex] & ~kTransitionClassInverted];
		EXPECT_GT(data.GetTriangleCount(), 0) << "case " << caseIndex;
		CheckVertexCodes(tables.transitionVertexData[caseIndex], data.GetVertexCount(), transitionEdges, [caseIndex](int n) { return (TransitionInside(caseIndex, n)); }, caseIndex);
	}
}

// The rows of the transition tables that are known: the owners of the samples, the vertex codes of cases 1
// and 4, the class of one corner inside, and the class of a corner with the centre (two separate quads). Class
// numbers are this table's own, so the second class is found by its case.
TEST(TerrainTablesTest, TransitionTablesHoldTheKnownRows)
{
	const uint8 kCornerData[13] = {0x30, 0x21, 0x20, 0x12, 0x40, 0x82, 0x10, 0x81, 0x80, 0x39, 0x29, 0x19, 0x89};
	for (int n = 0; n < 13; n++)
	{
		EXPECT_EQ(tables.transitionCornerData[n], kCornerData[n]) << "sample " << n;
	}

	const uint16 kCase1[4] = {0x2501, 0x1703, 0x149B, 0x239A};
	const uint16 kCase4[4] = {0x8725, 0x2612, 0x239A, 0x84AC};
	for (int v = 0; v < 4; v++)
	{
		EXPECT_EQ(tables.transitionVertexData[1][v], kCase1[v]);
		EXPECT_EQ(tables.transitionVertexData[4][v], kCase4[v]);
	}

	struct ClassRow
	{
		int			caseIndex;
		uint8		counts;
		uint8		triangle[12];
	};

	const ClassRow kRows[2] =
	{
		{1, 0x42, {0, 1, 3, 1, 2, 3}},
		{1 | 256, 0x84, {0, 1, 3, 1, 2, 3, 4, 5, 6, 4, 6, 7}}
	};

	EXPECT_EQ(tables.transitionCellClass[1], 1);
	for (const ClassRow& row : kRows)
	{
		uint8 classCode = tables.transitionCellClass[row.caseIndex];
		EXPECT_EQ(classCode & kTransitionClassInverted, 0);
		const TransitionCellData& data = tables.transitionCellData[classCode];
		ASSERT_EQ(data.geometryCounts, row.counts);
		for (int i = 0; i < (row.counts & 15) * 3; i++)
		{
			EXPECT_EQ(data.vertexIndex[i], row.triangle[i]) << "case " << row.caseIndex << " index " << i;
		}
	}
}

namespace
{
	long SampleKey(int x, int y, int z)
	{
		return (((long) (x + 8) * 64 + (y + 8)) * 64 + (z + 8));
	}

	long EdgeKey(long a, long b)
	{
		return ((a < b) ? a * 262144 + b : b * 262144 + a);
	}

	Point3D Midpoint(const int *a, const int *b)
	{
		return (Point3D((a[0] + b[0]) * 0.5F, (a[1] + b[1]) * 0.5F, (a[2] + b[2]) * 0.5F));
	}

	// A regular cell at corner (x, y, z) with edge length s, polygonized by the table with its vertices named by
	// their edges.
	void AddRegularCell(MeshTopology *topology, int x, int y, int z, int s, const std::function<bool(int, int, int)>& inside)
	{
		int corner[8][3];
		int caseIndex = 0;
		for (int c = 0; c < 8; c++)
		{
			corner[c][0] = x + (c & 1) * s;
			corner[c][1] = y + ((c >> 1) & 1) * s;
			corner[c][2] = z + ((c >> 2) & 1) * s;
			caseIndex |= inside(corner[c][0], corner[c][1], corner[c][2]) << c;
		}

		const RegularCellData& data = tables.regularCellData[tables.regularCellClass[caseIndex]];
		long key[12];
		Point3D point[12];
		for (int v = 0; v < data.GetVertexCount(); v++)
		{
			const int *a = corner[tables.regularVertexData[caseIndex][v] & 15];
			const int *b = corner[(tables.regularVertexData[caseIndex][v] >> 4) & 15];
			key[v] = EdgeKey(SampleKey(a[0], a[1], a[2]), SampleKey(b[0], b[1], b[2]));
			point[v] = Midpoint(a, b);
		}

		for (int t = 0; t < data.GetTriangleCount(); t++)
		{
			const uint8 *i = &data.vertexIndex[t * 3];
			topology->AddTriangle(key[i[0]], key[i[1]], key[i[2]], point[i[0]], point[i[1]], point[i[2]]);
		}
	}
}

// Cells on a random grid whose border is outside make closed surfaces wound outward: neighbouring cells cut
// their shared faces alike, whatever their cases.
TEST(TerrainTablesTest, RegularCellsCloseOverRandomGrids)
{
	std::mt19937 random(7);
	for (int trial = 0; trial < 30; trial++)
	{
		const int n = 9;
		bool sample[n + 1][n + 1][n + 1];
		std::bernoulli_distribution fill(0.2 + 0.02 * trial);
		for (int x = 0; x <= n; x++)
		{
			for (int y = 0; y <= n; y++)
			{
				for (int z = 0; z <= n; z++)
				{
					bool border = (x == 0) || (y == 0) || (z == 0) || (x == n) || (y == n) || (z == n);
					sample[x][y][z] = (!border) && (fill(random));
				}
			}
		}

		MeshTopology topology;
		auto inside = [&](int x, int y, int z) { return (sample[x][y][z]); };
		for (int x = 0; x < n; x++)
		{
			for (int y = 0; y < n; y++)
			{
				for (int z = 0; z < n; z++)
				{
					AddRegularCell(&topology, x, y, z, 1, inside);
				}
			}
		}

		EXPECT_GT(topology.triangleCount, 0);
		EXPECT_EQ(topology.CountOpenEdges(), 0) << "trial " << trial;
		EXPECT_EQ(topology.CountRepeatedEdges(), 0) << "trial " << trial;
		EXPECT_GT(topology.volume, 0.0) << "trial " << trial;
	}
}

// A strip of transition cells between a full-resolution face (closed beyond it by unit cells) and its coarse side
// (closed by cells twice the size) makes a closed surface: the strip cuts the full-resolution squares as the
// unit cells do, the coarse face as the large cells do, and its own side faces alike from both cells.
TEST(TerrainTablesTest, TransitionCellsCloseAgainstBothResolutions)
{
	std::mt19937 random(11);
	const int cells = 4;
	const int n = cells * 2;
	for (int trial = 0; trial < 40; trial++)
	{
		bool face[n + 1][n + 1];
		std::bernoulli_distribution fill(0.25 + 0.0125 * trial);
		for (int p = 0; p <= n; p++)
		{
			for (int q = 0; q <= n; q++)
			{
				face[p][q] = (p > 0) && (q > 0) && (p < n) && (q < n) && (fill(random));
			}
		}

		// The face lies at depth 0, the coarse side at depth 1; beyond them everything is outside.
		auto inside = [&](int p, int q, int w) { return ((w == 0) ? face[p][q] : ((w == 1) ? face[p][q] : false)); };

		MeshTopology topology;
		for (int p = 0; p < n; p++)
		{
			for (int q = 0; q < n; q++)
			{
				AddRegularCell(&topology, p, q, -1, 1, inside);
			}
		}

		for (int p = 0; p < n; p += 2)
		{
			for (int q = 0; q < n; q += 2)
			{
				AddRegularCell(&topology, p, q, 1, 2, inside);
			}
		}

		for (int u = 0; u < cells; u++)
		{
			for (int v = 0; v < cells; v++)
			{
				int sample[13][3];
				int caseIndex = 0;
				for (int s = 0; s < 13; s++)
				{
					int place = (s < 9) ? s : kCoarseSample[s - 9];
					sample[s][0] = 2 * u + place % 3;
					sample[s][1] = 2 * v + place / 3;
					sample[s][2] = (s < 9) ? 0 : 1;
				}

				for (int bit = 0; bit < 9; bit++)
				{
					const int *s = sample[kTransitionCaseSample[bit]];
					caseIndex |= face[s[0]][s[1]] << bit;
				}

				uint8 classCode = tables.transitionCellClass[caseIndex];
				const TransitionCellData& data = tables.transitionCellData[classCode & ~kTransitionClassInverted];
				long key[12];
				Point3D point[12];
				for (int i = 0; i < data.GetVertexCount(); i++)
				{
					const int *a = sample[tables.transitionVertexData[caseIndex][i] & 15];
					const int *b = sample[(tables.transitionVertexData[caseIndex][i] >> 4) & 15];
					key[i] = EdgeKey(SampleKey(a[0], a[1], a[2]), SampleKey(b[0], b[1], b[2]));
					point[i] = Midpoint(a, b);
				}

				// The frame (U, V, depth) turns the right way here, so only inverted classes are swapped.
				bool swap = (classCode & kTransitionClassInverted) != 0;
				for (int t = 0; t < data.GetTriangleCount(); t++)
				{
					const uint8 *i = &data.vertexIndex[t * 3];
					int i1 = (swap) ? i[2] : i[1];
					int i2 = (swap) ? i[1] : i[2];
					topology.AddTriangle(key[i[0]], key[i1], key[i2], point[i[0]], point[i1], point[i2]);
				}
			}
		}

		EXPECT_EQ(topology.CountOpenEdges(), 0) << "trial " << trial;
		EXPECT_EQ(topology.CountRepeatedEdges(), 0) << "trial " << trial;
		EXPECT_GE(topology.volume, 0.0) << "trial " << trial;
	}
}
