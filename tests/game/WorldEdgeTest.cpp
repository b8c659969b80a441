#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
	// The static collision the game's physics loads for a world: the triangles of its "phy" geometry.
	struct CollisionFile
	{
		std::vector<float>		vertex;
		std::vector<uint32_t>	index;

		bool Read(const std::string& path)
		{
			std::ifstream file(path, std::ios::binary);
			std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
			if (bytes.size() < 16)
			{
				return (false);
			}

			uint32_t header[4];
			std::memcpy(header, bytes.data(), 16);
			size_t need = 16 + (size_t(header[2]) * 3 + size_t(header[3]) * 4) * 4;
			if ((std::memcmp(bytes.data(), "KCOL", 4) != 0) || (header[1] != 1) || (bytes.size() < need))
			{
				return (false);
			}

			vertex.resize(size_t(header[2]) * 3);
			index.resize(size_t(header[3]) * 3);
			std::memcpy(vertex.data(), bytes.data() + 16, vertex.size() * 4);
			std::memcpy(index.data(), bytes.data() + 16 + vertex.size() * 4, index.size() * 4);
			for (uint32_t i : index)
			{
				if (i >= header[2])
				{
					return (false);
				}
			}

			return (true);
		}

		// Whether the segment meets a triangle (both sides count).
		bool Blocks(const float *p, const float *q) const
		{
			float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
			for (size_t t = 0; t < index.size(); t += 3)
			{
				const float *a = &vertex[index[t] * 3];
				const float *b = &vertex[index[t + 1] * 3];
				const float *c = &vertex[index[t + 2] * 3];
				float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
				float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
				float h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
				float det = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
				if (std::fabs(det) < 1.0e-9F)
				{
					continue;
				}

				float s[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
				float u = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / det;
				if ((u < 0.0F) || (u > 1.0F))
				{
					continue;
				}

				float r[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
				float v = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / det;
				float w = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
				if ((v >= 0.0F) && (u + v <= 1.0F) && (w >= 0.0F) && (w <= 1.0F))
				{
					return (true);
				}
			}

			return (false);
		}
	};

	struct EdgeCase
	{
		const char				*file;

		// The ground's outline, counter-clockwise seen from above, where the hall's own walls do not close it.
		std::vector<float>		outline;

		// A way out of the hall that stays open: from, to.
		float					exit[6];
	};
}

// Along the whole edge of each world's ground, a vehicle's body (at the height of a bumper and of a roof rail)
// and a walker meet the edge's static collision before they leave the ground; the hall's way out stays open.
TEST(WorldEdgeTest, TheGroundsEdgeIsClosedInTheCollisionTheGameLoads)
{
	const EdgeCase cases[] =
	{
		{"Data/Game/game/world.col", {-60, 0, -60, -47, 491, -47, 491, 491, -47, 491, -47, 60, -60, 60}, {-64, 18, 1, -56, 18, 1}},
		{"Data/Game/game/world.coll.col", {-60, 0, -60, -47, 491, -47, 491, 491, -47, 491, -47, 60, -60, 60}, {-64, 18, 1, -56, 18, 1}},
		{"Data/Game/game/tutorial.col", {-60, 0, -47, 0, -47, -80, 153, -80, 153, -47, 269, -47, 269, 269, -47, 269, -47, 30, -60, 30}, {-24, 6, 1, -16, 6, 1}}
	};

	for (const EdgeCase& edge : cases)
	{
		CollisionFile collision;
		ASSERT_TRUE(collision.Read(edge.file)) << edge.file << " (run from the build folder)";

		int gaps = 0;
		for (size_t a = 0; a + 3 < edge.outline.size(); a += 2)
		{
			float x0 = edge.outline[a], y0 = edge.outline[a + 1];
			float dx = edge.outline[a + 2] - x0, dy = edge.outline[a + 3] - y0;
			float length = std::sqrt(dx * dx + dy * dy);
			dx /= length;
			dy /= length;

			// From half a metre inside the outline to three metres beyond it (outside is to the right).
			for (float along = 0.0F; along <= length; along += 1.0F)
			{
				for (float z : {0.3F, 1.5F})
				{
					float px = x0 + dx * along, py = y0 + dy * along;
					float from[3] = {px - dy * 0.5F, py + dx * 0.5F, z};
					float to[3] = {px + dy * 3.0F, py - dx * 3.0F, z};
					if ((!collision.Blocks(from, to)) && (gaps++ < 5))
					{
						ADD_FAILURE() << edge.file << ": the edge is open at " << px << " " << py << " height " << z;
					}
				}
			}
		}

		EXPECT_EQ(gaps, 0) << edge.file;
		EXPECT_FALSE(collision.Blocks(edge.exit, edge.exit + 3)) << edge.file << ": the hall's way out is closed";
	}
}
