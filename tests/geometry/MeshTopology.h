#pragma once

#include "core/Vector.h"

#include <array>
#include <map>
#include <tuple>
#include <utility>

// How the triangles of one or more meshes join once their vertices are merged by key: every directed edge should
// have exactly one edge running back along it (closed and consistently wound) and be used once (no folds).
namespace KzTest
{
	class MeshTopology
	{
		private:

			typedef std::array<long, 3> TriangleKey;

			std::map<TriangleKey, int>								triangleMap;
			std::map<std::tuple<float, float, float>, long>			positionKey;
			bool													cancelOpposite;

			// The triangle's corners turned so that the smallest key comes first.
			static TriangleKey Canonical(long k0, long k1, long k2)
			{
				if ((k1 < k0) && (k1 < k2))
				{
					return {k1, k2, k0};
				}

				if ((k2 < k0) && (k2 < k1))
				{
					return {k2, k0, k1};
				}

				return {k0, k1, k2};
			}

			std::map<std::pair<long, long>, int> CountEdges(void) const
			{
				std::map<std::pair<long, long>, int> edges;
				for (const auto& triangle : triangleMap)
				{
					const TriangleKey& k = triangle.first;
					for (int e = 0; e < 3; e++)
					{
						edges[std::make_pair(k[e], k[(e + 1) % 3])] += triangle.second;
					}
				}

				return (edges);
			}

		public:

			int		degenerateTriangles = 0;
			int		triangleCount = 0;
			double	volume = 0.0;

			// With cancel, a triangle added where its exact reverse already is removes both: two meshes that each
			// close themselves with the same flat patch on a shared face meet through it.
			explicit MeshTopology(bool cancel = false)
			{
				cancelOpposite = cancel;
			}

			// A triangle whose corners are identified by keys; positions give the signed volume.
			void AddTriangle(long k0, long k1, long k2, const Kz::Point3D& p0, const Kz::Point3D& p1, const Kz::Point3D& p2)
			{
				triangleCount++;
				if ((k0 == k1) || (k1 == k2) || (k2 == k0))
				{
					degenerateTriangles++;
					return;
				}

				volume += (double) Kz::Dot(Kz::Cross(p1, p2), p0) / 6.0;
				if (cancelOpposite)
				{
					auto reverse = triangleMap.find(Canonical(k0, k2, k1));
					if ((reverse != triangleMap.end()) && (reverse->second > 0))
					{
						reverse->second--;
						return;
					}
				}

				triangleMap[Canonical(k0, k1, k2)]++;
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
				std::map<std::pair<long, long>, int> edges = CountEdges();
				int open = 0;
				for (const auto& edge : edges)
				{
					auto back = edges.find(std::make_pair(edge.first.second, edge.first.first));
					open += ((edge.second > 0) && ((back == edges.end()) || (back->second == 0)));
				}

				return (open);
			}

			// Directed edges that two triangles share: a fold or a flipped triangle.
			int CountRepeatedEdges(void) const
			{
				int repeated = 0;
				for (const auto& edge : CountEdges())
				{
					repeated += (edge.second > 1);
				}

				return (repeated);
			}
	};
}
