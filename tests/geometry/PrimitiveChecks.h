#pragma once

#include "geometry/GeometryLevel.h"
#include "geometry/Primitive.h"

#include <map>
#include <tuple>
#include <utility>

// The shapes, and what the primitive tests measure on a built level: how its triangles join, whether they face the way their
// vertex normals point, and how far a vertex lies outside a sphere.
namespace KzTest
{
	// The fifteen shapes the engine builds.
	const Kz::uint32 kPrimitiveTypes[15] =
	{
		Kz::kPrimitivePlate, Kz::kPrimitiveDisk, Kz::kPrimitiveHole, Kz::kPrimitiveAnnulus, Kz::kPrimitiveBox, Kz::kPrimitivePyramid,
		Kz::kPrimitiveCylinder, Kz::kPrimitiveCone, Kz::kPrimitiveTruncatedCone, Kz::kPrimitiveSphere, Kz::kPrimitiveDome,
		Kz::kPrimitiveTorus, Kz::kPrimitiveTube, Kz::kPrimitiveExtrusion, Kz::kPrimitiveRevolution
	};

	struct LevelTopology
	{
		int		openEdges = 0;			// directed edges with no edge running back along them
		int		repeatedEdges = 0;		// directed edges that two triangles share: a fold or a flipped triangle
		int		degenerateTriangles = 0;
	};

	// Vertices are joined by position (exactly: shared edges must meet to the bit, or shadows and collision see a
	// crack), so that duplicates along seams and face edges count as one.
	inline LevelTopology MeasureTopology(const Kz::GeometryLevel *level)
	{
		typedef std::tuple<float, float, float> Key;
		std::map<Key, int> ids;
		const Kz::Point3D *position = level->GetArray<Kz::Point3D>(Kz::kArrayPosition);
		auto id = [&](Kz::uint16 v) -> int
		{
			// Adding zero turns -0 into +0, which compares equal anyway.
			Key key(position[v].x + 0.0F, position[v].y + 0.0F, position[v].z + 0.0F);
			return (ids.emplace(key, (int) ids.size()).first->second);
		};

		std::map<std::pair<int, int>, int> edges;
		LevelTopology topology;
		const Kz::uint16 *triangle = level->GetArray<Kz::uint16>(Kz::kArrayTriangle);
		Kz::uint32 count = level->GetArrayDescriptor(Kz::kArrayTriangle)->elementCount;
		for (Kz::uint32 t = 0; t < count; t++)
		{
			int v[3] = {id(triangle[t * 3]), id(triangle[t * 3 + 1]), id(triangle[t * 3 + 2])};
			if ((v[0] == v[1]) || (v[1] == v[2]) || (v[2] == v[0]))
			{
				topology.degenerateTriangles++;
				continue;
			}

			for (int e = 0; e < 3; e++)
			{
				edges[std::make_pair(v[e], v[(e + 1) % 3])]++;
			}
		}

		for (const auto& edge : edges)
		{
			topology.repeatedEdges += (edge.second > 1);
			topology.openEdges += (edges.find(std::make_pair(edge.first.second, edge.first.first)) == edges.end());
		}

		return (topology);
	}

	// Corners of triangles of some area whose vertex normal points away from the side the triangle faces. A
	// normal along the triangle's plane passes: a joint between path components takes the next component's
	// direction, which stands square to the previous one's last face at a sharp corner.
	inline int CountBackwardNormals(const Kz::GeometryLevel *level)
	{
		const Kz::Point3D *position = level->GetArray<Kz::Point3D>(Kz::kArrayPosition);
		const Kz::Vector3D *normal = level->GetArray<Kz::Vector3D>(Kz::kArrayNormal);
		const Kz::uint16 *triangle = level->GetArray<Kz::uint16>(Kz::kArrayTriangle);
		Kz::uint32 count = level->GetArrayDescriptor(Kz::kArrayTriangle)->elementCount;
		int backward = 0;
		for (Kz::uint32 t = 0; t < count; t++)
		{
			const Kz::uint16 *v = &triangle[t * 3];
			Kz::Vector3D face = Kz::Cross(position[v[1]] - position[v[0]], position[v[2]] - position[v[0]]);
			if (Kz::SquaredMagnitude(face) < 1.0e-12F)
			{
				continue;
			}

			face.Normalize();
			for (int k = 0; k < 3; k++)
			{
				backward += (Kz::Dot(normal[v[k]], face) < -1.0e-4F);
			}
		}

		return (backward);
	}

	// How far the farthest vertex lies beyond the sphere (negative when all lie inside).
	inline float MeasureSphereExcess(const Kz::GeometryLevel *level, const Kz::BoundingSphere& sphere)
	{
		const Kz::Point3D *position = level->GetArray<Kz::Point3D>(Kz::kArrayPosition);
		float excess = -sphere.radius;
		for (Kz::int32 v = 0; v < level->GetVertexCount(); v++)
		{
			float d = Kz::Magnitude(position[v] - sphere.center) - sphere.radius;
			excess = (d > excess) ? d : excess;
		}

		return (excess);
	}

	inline Kz::uint32 CountTriangles(const Kz::GeometryLevel *level)
	{
		return (level->GetArrayDescriptor(Kz::kArrayTriangle)->elementCount);
	}
}
