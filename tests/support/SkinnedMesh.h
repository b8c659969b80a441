#pragma once

#include "geometry/MeshGeometry.h"

#include <cstring>
#include <vector>

// Skinned meshes built in code: a mesh node and a level 0 with every array the skin controller reads.
namespace KzTest
{
	// A vertex in the bind pose (model space), with up to two weights.
	struct SkinVertex
	{
		Kz::Point3D		position;
		Kz::Vector2D	texcoord;
		int				weightCount;
		Kz::uint32		skinBone[2];
		float			weight[2];
	};

	// The mesh's level 0: the vertices, triangles, and per skin bone its bone index and its bone's transform
	// in the bind pose (model space), whose inverse is the bind transform. Vertices with the same position share
	// the first one's normal.
	inline Kz::GeometryObject *BuildSkinnedObject(const std::vector<SkinVertex>& vertex, const std::vector<Kz::uint16>& triangle, const std::vector<Kz::uint16>& boneIndex, const std::vector<Kz::Transform4D>& bonePose)
	{
		using namespace Kz;

		int32 vertexCount = (int32) vertex.size();
		int32 boneCount = (int32) boneIndex.size();
		const ArrayDescriptor descriptor[] = {
			{(uint32) kArrayPosition, (uint32) vertexCount, 12, 3}, {(uint32) kArrayTexcoord, (uint32) vertexCount, 8, 2},
			{(uint32) kArrayNormalRemap, (uint32) vertexCount, 2, 1}, {(uint32) kArrayTangentSign, (uint32) vertexCount, 4, 1},
			{(uint32) kArrayBoneIndex, (uint32) boneCount, 2, 1}, {(uint32) kArrayBoneTransform, (uint32) boneCount, 64, 16},
			{(uint32) kArrayTriangle, (uint32) (triangle.size() / 3), 6, 3}};

		int32 skinSize = 0;
		for (const SkinVertex& v : vertex)
		{
			skinSize += 4 + v.weightCount * (int32) sizeof(SkinWeight);
		}

		MeshGeometryObject *object = new MeshGeometryObject;
		GeometryLevel *level = (object->SetGeometryLevelCount(1)) ? object->GetGeometryLevel(0) : nullptr;
		if ((!level) || (!level->AllocateStorage(vertexCount, 7, descriptor, skinSize)))
		{
			object->Release();
			return (nullptr);
		}

		uint8 *skin = static_cast<uint8 *>(level->GetSkinData());
		for (int32 a = 0; a < vertexCount; a++)
		{
			const SkinVertex& v = vertex[(size_t) a];
			level->GetArray<Point3D>(kArrayPosition)[a] = v.position;
			level->GetArray<Vector2D>(kArrayTexcoord)[a] = v.texcoord;
			level->GetArray<float>(kArrayTangentSign)[a] = (a & 1) ? -1.0F : 1.0F;

			uint16 representative = (uint16) a;
			for (int32 b = 0; b < a; b++)
			{
				if (vertex[(size_t) b].position == v.position)
				{
					representative = (uint16) b;
					break;
				}
			}

			level->GetArray<uint16>(kArrayNormalRemap)[a] = representative;

			memcpy(skin, &v.weightCount, 4);
			skin += 4;
			for (int32 k = 0; k < v.weightCount; k++)
			{
				SkinWeight weight = {v.skinBone[k], v.weight[k]};
				memcpy(skin, &weight, sizeof(SkinWeight));
				skin += sizeof(SkinWeight);
			}
		}

		for (int32 b = 0; b < boneCount; b++)
		{
			level->GetArray<uint16>(kArrayBoneIndex)[b] = boneIndex[(size_t) b];
			level->GetArray<Transform4D>(kArrayBoneTransform)[b] = Inverse(bonePose[(size_t) b]);
		}

		memcpy(level->GetArray(kArrayTriangle), triangle.data(), triangle.size() * 2);
		object->UpdateBounds();
		return (object);
	}

	// A mesh node showing the object.
	inline Kz::MeshGeometry *NewSkinnedMesh(Kz::GeometryObject *object)
	{
		Kz::MeshGeometry *mesh = new Kz::MeshGeometry;
		mesh->SetObject(object);
		object->Release();
		return (mesh);
	}

	// A strip of rows of two vertices each, a metre apart in z from z = 0 up, whose row r follows skin bone r
	// alone: count rows, 2 (count - 1) triangles.
	inline void BuildStrip(int count, std::vector<SkinVertex> *vertex, std::vector<Kz::uint16> *triangle)
	{
		for (int row = 0; row < count; row++)
		{
			for (int side = 0; side < 2; side++)
			{
				SkinVertex v = {Kz::Point3D((float) side, 0.0F, (float) row), Kz::Vector2D((float) side, (float) row), 1, {(Kz::uint32) row, 0}, {1.0F, 0.0F}};
				vertex->push_back(v);
			}

			if (row > 0)
			{
				Kz::uint16 base = (Kz::uint16) (row * 2 - 2);
				triangle->insert(triangle->end(), {base, (Kz::uint16) (base + 1), (Kz::uint16) (base + 3), base, (Kz::uint16) (base + 3), (Kz::uint16) (base + 2)});
			}
		}
	}
}
