#pragma once

#include "geometry/MeshGeometry.h"

#include <cstring>

// Meshes built in test code: boxes with positions, normals, texture coordinates and outward triangles.
namespace KzTest
{
	// A box from the origin to size: 24 vertices (four per face, so each face has its own normals) and 12
	// triangles, counter-clockwise seen from outside. Every level of the object is the same box.
	inline bool BuildBoxLevel(Kz::GeometryLevel *level, const Kz::Vector3D& size)
	{
		const Kz::ArrayDescriptor descriptor[4] =
		{
			{Kz::kArrayPosition, 24, 12, 3},
			{Kz::kArrayNormal, 24, 12, 3},
			{Kz::kArrayTexcoord, 24, 8, 2},
			{Kz::kArrayTriangle, 12, 6, 3}
		};

		if (!level->AllocateStorage(24, 4, descriptor))
		{
			return (false);
		}

		// Each face by its normal and the two axes along it, so that u x v is the normal.
		struct Face
		{
			Kz::Vector3D	normal;
			Kz::Vector3D	u;
			Kz::Vector3D	v;
		};

		const Face face[6] =
		{
			{{1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{{-1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}},
			{{0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {1.0F, 0.0F, 0.0F}},
			{{0.0F, -1.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{{0.0F, 0.0F, 1.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
			{{0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 0.0F}}
		};

		Kz::Point3D *position = level->GetArray<Kz::Point3D>(Kz::kArrayPosition);
		Kz::Vector3D *normal = level->GetArray<Kz::Vector3D>(Kz::kArrayNormal);
		Kz::Vector2D *texcoord = level->GetArray<Kz::Vector2D>(Kz::kArrayTexcoord);
		Kz::uint16 *triangle = level->GetArray<Kz::uint16>(Kz::kArrayTriangle);
		for (int f = 0; f < 6; f++)
		{
			// The corner where the face's u and v start: on the far side for the positive normals.
			Kz::Vector3D n = face[f].normal;
			Kz::Point3D origin((n.x > 0.0F) ? size.x : 0.0F, (n.y > 0.0F) ? size.y : 0.0F, (n.z > 0.0F) ? size.z : 0.0F);
			Kz::Vector3D u(face[f].u.x * size.x, face[f].u.y * size.y, face[f].u.z * size.z);
			Kz::Vector3D v(face[f].v.x * size.x, face[f].v.y * size.y, face[f].v.z * size.z);
			const Kz::Point3D corner[4] = {origin, origin + u, origin + u + v, origin + v};
			const Kz::Vector2D coordinate[4] = {{0.0F, 0.0F}, {1.0F, 0.0F}, {1.0F, 1.0F}, {0.0F, 1.0F}};
			for (int k = 0; k < 4; k++)
			{
				position[f * 4 + k] = corner[k];
				normal[f * 4 + k] = n;
				texcoord[f * 4 + k] = coordinate[k];
			}

			const Kz::uint16 base = (Kz::uint16) (f * 4);
			const Kz::uint16 index[6] = {base, (Kz::uint16) (base + 1), (Kz::uint16) (base + 2), base, (Kz::uint16) (base + 2), (Kz::uint16) (base + 3)};
			memcpy(triangle + f * 6, index, sizeof(index));
		}

		return (true);
	}

	inline Kz::MeshGeometryObject *NewBoxMeshObject(const Kz::Vector3D& size, Kz::int32 levelCount = 1)
	{
		Kz::MeshGeometryObject *object = new Kz::MeshGeometryObject;
		object->SetGeometryLevelCount(levelCount);
		for (Kz::int32 a = 0; a < levelCount; a++)
		{
			BuildBoxLevel(object->GetGeometryLevel(a), size);
		}

		object->UpdateBounds();
		return (object);
	}

	// Gives every level of the object the planes and edges that its stencil shadows read.
	inline bool AddShadowArrays(Kz::GeometryObject *object)
	{
		for (Kz::int32 a = 0; a < object->GetGeometryLevelCount(); a++)
		{
			Kz::GeometryLevel *level = object->GetGeometryLevel(a);
			if ((!level->BuildPlaneArray(level)) || (!level->BuildEdgeArray(level)))
			{
				return (false);
			}
		}

		return (true);
	}

	// A mesh node showing a new box object, at the position, with the material when one is given.
	inline Kz::MeshGeometry *NewBoxMesh(const Kz::Vector3D& size, const Kz::Point3D& position, Kz::MaterialObject *material = nullptr)
	{
		Kz::MeshGeometry *mesh = new Kz::MeshGeometry;
		Kz::MeshGeometryObject *object = NewBoxMeshObject(size);
		mesh->SetObject(object);
		object->Release();
		mesh->SetNodePosition(position);
		mesh->SetMaterialObject(0, material);
		return (mesh);
	}
}
