#pragma once

#include "core/Vector.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

// How the triangles of one or more meshes join once their vertices are merged by key: every directed edge should
// have exactly one edge running back along it (closed and consistently wound) and be used once (no folds).
namespace KzTest
{
	class MeshTopology
	{
		private:

			std::map<std::pair<long, long>, int>	edgeCount;
			std::map<std::tuple<float, float, float>, long>	positionKey;

		public:

			int		degenerateTriangles = 0;
			int		triangleCount = 0;
			double	volume = 0.0;

			// A triangle whose corners are identified by keys; positions give the signed volume.
			void AddTriangle(long k0, long k1, long k2, const Kz::Point3D& p0, const Kz::Point3D& p1, const Kz::Point3D& p2)
			{
				triangleCount++;
				if ((k0 == k1) || (k1 == k2) || (k2 == k0))
				{
					degenerateTriangles++;
					return;
				}

				edgeCount[std::make_pair(k0, k1)]++;
				edgeCount[std::make_pair(k1, k2)]++;
				edgeCount[std::make_pair(k2, k0)]++;
				volume += (double) Kz::Dot(Kz::Cross(p1, p2), p0) / 6.0;
			}

			// Vertices are merged by exact position: shared edges must meet to the bit.
			long GetPositionKey(const Kz::Point3D& p)
			{
				std::tuple<float, float, float> key(p.x + 0.0F, p.y + 0.0F, p.z + 0.0F);
				return (positionKey.emplace(key, (long) positionKey.size()).first->second);
			}

			void AddTriangle(const Kz::Point3D& p0, const Kz::Point3D& p1, const Kz::Point3D& p2)
			{
				AddTriangle(GetPositionKey(p0), GetPositionKey(p1), GetPositionKey(p2), p0, p1, p2);
			}

			// Directed edges with no edge back along them.
			int CountOpenEdges(void) const
			{
				int open = 0;
				for (const auto& edge : edgeCount)
				{
					open += (edgeCount.find(std::make_pair(edge.first.second, edge.first.first)) == edgeCount.end());
				}

				return (open);
			}

			// Directed edges that two triangles share: a fold or a flipped triangle.
			int CountRepeatedEdges(void) const
			{
				int repeated = 0;
				for (const auto& edge : edgeCount)
				{
					repeated += (edge.second > 1);
				}

				return (repeated);
			}
	};
}
