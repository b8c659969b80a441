#pragma once

#include "SourceText.h"
#include "geometry/GeometryLevel.h"
#include "geometry/GeometryObject.h"

#include <string>
#include <vector>

namespace Kz
{
	class MaterialObject;
	class MeshGeometry;
	class Node;
}

// The mesh block of a world source: a free-form mesh, rigid or skinned, in a "node GEOM MESH" block.
//
//     node GEOM MESH "Body" {
//         material "cloth" { color 30405A }      the node's own material draws the triangles before any
//         mesh {                                 material line of the mesh
//             bones "hips" "leg"                 skin bones, by the names of BONE nodes below the nearest
//                                                node above the mesh that is not a bone; before the vertices
//             vertex 0 0 1 texcoord 0 0 weight 0 1             a vertex: position, then in any order
//             vertex 0 0 2 normal 0 -1 0 weight "leg" 0.5 weight "hips" 0.5    normal, texture coordinates
//                                                and up to four weights, each a skin bone (its place in the
//                                                bones line, or its name in quotes) and a weight above 0, at
//                                                most 1
//             triangles 0 1 2  2 1 3             vertex indices, counter-clockwise, three a triangle
//             material "skin" { color E0B898 }   later triangles draw with this material (or one named
//             triangles 4 5 6                    before: material "skin")
//             level 1                            later triangles make the next coarser level of detail, of the
//             triangles 0 1 2                    same vertices, drawn with the node's own material until a
//         }                                      material line
//     }
//
// A skinned mesh (one with bones) gives every vertex a weight; its normals and tangents come from the skin
// controller, which the mesh gets unless it names one. It lies at its skeleton root's origin (the nearest
// model above its bones, else the nearest node above them that is not a bone): the bones' transforms there
// in the source are the pose the vertices are given in. Vertices keep their normals only when every vertex of
// a rigid mesh has one. A bone's "index N" gives it the index skin data names it by; bones without one are
// numbered in the order of the source.
namespace KzTools
{
	constexpr int kMaxMeshVertices = 65535;
	constexpr int kMaxMeshTriangles = kMaxMeshVertices / 3;
	constexpr int kMaxSkinBones = 256;
	constexpr int kMaxVertexWeights = 4;
	constexpr int kMaxMeshLevels = 8;

	// What an object block may set for a mesh (never drawn, no shadow, how it is drawn), kept when the mesh's
	// object is built from its source.
	constexpr Kz::uint32 kSettableGeometryFlags = Kz::kGeometryInvisible | Kz::kGeometryDark | Kz::kGeometryCubeLightInhibit | Kz::kGeometryAmbientOnly
			| Kz::kGeometryRenderEffect | Kz::kGeometryRenderDecal | Kz::kGeometryRenderFirst | Kz::kGeometryMotionBlur | Kz::kGeometryMarkingInhibit
			| Kz::kGeometryLevelBlend | Kz::kGeometryStencilShadowInhibit | Kz::kGeometryShadowMapCaster;

	struct MeshVertex
	{
		Kz::Point3D			position;
		bool				hasNormal = false;
		Kz::Vector3D		normal = Kz::Vector3D(0.0F, 0.0F, 1.0F);
		Kz::Vector2D		texcoord = Kz::Vector2D(0.0F, 0.0F);
		int					weightCount = 0;
		Kz::SkinWeight		weight[kMaxVertexWeights] = {};
	};

	// Triangles of one level of detail drawn with one material; null stands for the node's own.
	struct MeshSurface
	{
		Kz::MaterialObject			*material = nullptr;
		int							level = 0;
		std::vector<Kz::uint16>		triangle;
	};

	struct MeshSource
	{
		int							line = 0;
		std::vector<std::string>	bone;
		std::vector<MeshVertex>		vertex;
		std::vector<MeshSurface>	surface = std::vector<MeshSurface>(1);
		int							triangleCount = 0;
		int							levelCount = 1;
	};

	// One statement of a mesh block other than a material: bones, vertex, triangles or level.
	bool ReadMeshLine(const SourceLine& line, MeshSource& mesh, std::string& error);

	// A material line: the triangles after it, of the same level, draw with the material.
	void AddMeshMaterial(MeshSource& mesh, Kz::MaterialObject *material);

	// Gives every bone below the root without an index the lowest index that no bone of the tree has, in
	// pre-order.
	void NumberBones(Kz::Node *root);

	// Builds the mesh's object from its source once the whole tree is there: its bones found, its materials
	// in the node's slots (the node's own first), and a skin controller for a skinned mesh.
	bool BuildMesh(Kz::MeshGeometry *node, const MeshSource& mesh, std::string& error);
}
