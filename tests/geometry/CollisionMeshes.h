#pragma once

#include "geometry/GeometryObject.h"
#include "support/ObjectPointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Mesh objects made from points and triangles for the collision tests: one level with its planes and edges, and
// its collision trees.
namespace KzTest
{
	inline ObjectPointer<Kz::GeometryObject> MakeMeshObject(const std::vector<Kz::Point3D>& point, const std::vector<Kz::uint16>& triangle, bool edges = true)
	{
		ObjectPointer<Kz::GeometryObject> object(new Kz::GeometryObject(Kz::kGeometryMesh, 1));
		Kz::GeometryLevel *level = object->GetGeometryLevel(0);
		const Kz::ArrayDescriptor descriptor[2] =
		{
			{Kz::kArrayPosition, (Kz::uint32) point.size(), 12, 3},
			{Kz::kArrayTriangle, (Kz::uint32) triangle.size() / 3, 6, 3}
		};

		EXPECT_TRUE(level->AllocateStorage((Kz::int32) point.size(), 2, descriptor));
		memcpy(level->GetArray(Kz::kArrayPosition), point.data(), point.size() * sizeof(Kz::Point3D));
		memcpy(level->GetArray(Kz::kArrayTriangle), triangle.data(), triangle.size() * 2);
		EXPECT_TRUE(level->BuildPlaneArray(level));
		if (edges)
		{
			EXPECT_TRUE(level->BuildEdgeArray(level));
		}

		EXPECT_TRUE(object->BuildCollisionData());
		return (object);
	}

	// Rolling ground: n by n cells over [0, size] squared, with hills and hollows, so that it has reflex edges.
	inline ObjectPointer<Kz::GeometryObject> MakeTerrainObject(int n, float size)
	{
		std::vector<Kz::Point3D> point;
		std::vector<Kz::uint16> triangle;
		for (int j = 0; j <= n; j++)
		{
			for (int i = 0; i <= n; i++)
			{
				float x = size * (float) i / (float) n;
				float y = size * (float) j / (float) n;
				point.emplace_back(x, y, 0.4F * std::sin(1.3F * x) * std::cos(0.9F * y));
			}
		}

		for (int j = 0; j < n; j++)
		{
			for (int i = 0; i < n; i++)
			{
				Kz::uint16 a = (Kz::uint16) (j * (n + 1) + i);
				Kz::uint16 b = (Kz::uint16) (a + 1);
				Kz::uint16 c = (Kz::uint16) (a + n + 1);
				Kz::uint16 d = (Kz::uint16) (c + 1);
				triangle.insert(triangle.end(), {a, b, d, a, d, c});
			}
		}

		return (MakeMeshObject(point, triangle));
	}
}
