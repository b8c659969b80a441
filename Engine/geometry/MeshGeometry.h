#pragma once

#include "geometry/Geometry.h"
#include "geometry/GeometryPolygon.h"

namespace Kz
{
	// Which part of two solids a boolean operation keeps: 0 the union, any other value the intersection. The
	// difference of A and B is the intersection of A with B turned inside out.
	enum : int32
	{
		kBooleanUnion			= 0,
		kBooleanIntersection	= 1
	};

	typedef int32 BooleanOperation;

	// Skin weights for a mesh builder: per skin bone its bone index and its bind transform (mesh space to the
	// bone's space), and weight lists that the builder's vertices name by their skin index. List i is the
	// weights from weightStart[i] up to weightStart[i + 1], so weightStart has weightListCount + 1 entries.
	struct SkinData
	{
		int32				boneCount;
		const uint16		*boneIndex;
		const Transform4D	*bindTransform;
		int32				weightListCount;
		const int32			*weightStart;
		const SkinWeight	*weight;
	};

	// The object of a free-form mesh: its levels as they were built or loaded, with the box and sphere of
	// level 0.
	class MeshGeometryObject : public BoundedGeometryObject
	{
		private:

			AlignedBox		boundingBox;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// Empty, for unpacking or for a builder that sets the levels.
			MeshGeometryObject();

			// A copy of the geometry's object: its flags, space, surface records and collision mask, and each level
			// with normals (computed where it has none), texture coordinates (generated where it has none) and
			// tangents.
			explicit MeshGeometryObject(const Geometry *source);

			// The geometries joined into one mesh in the space of the target, with the levels that all of them
			// have and the surface records of each (one for a geometry without records). A record's material
			// becomes the position of its node's material in the result's materials (null: all 0).
			MeshGeometryObject(int32 count, const Geometry *const *geometry, const Array<MaterialObject *> *material, const Transformable *target);

			// One level per surface list, every surface a record of its own with the material index given for
			// it, each level skinned by its entry of skinData when there is one. Every polygon must be a triangle.
			MeshGeometryObject(int32 levelCount, const List<GeometrySurface> *const *surfaceList, int32 surfaceCount, const int32 *materialIndex, const SkinData *const *skinData = nullptr);

			// The union or intersection of the solids of two geometries, in the space of the first. Levels that
			// cannot be built are left empty. Materials are resolved as for the joined geometries, and the levels
			// get a segment per material.
			MeshGeometryObject(BooleanOperation operation, const Geometry *geometryA, const Geometry *geometryB, const Array<MaterialObject *> *material);

			// A level from the polygons of the surfaces, which must all be triangles. Flags: bit 0 welds the
			// surfaces together, bit 1 mends each surface and removes needless vertices from open boundaries,
			// bit 2 keeps vertex colours. With skin data every vertex takes the weight list of its skin index, the
			// level keeps the bones' indices and bind transforms, and its normals and tangents are left to the
			// skin controller (it keeps the normal remap and the tangent handedness). False when the level cannot
			// be built, or a vertex's skin index or a weight's bone lies outside the skin data.
			bool BuildSurfaceLevel(int32 level, uint32 flags, const List<GeometrySurface> *surfaceList, int32 materialCount, const SkinData *skin = nullptr);

			const AlignedBox *GetBoundingBox(void) const
			{
				return (&boundingBox);
			}

			// The sphere and box of level 0's positions; with a node whose object holds world-space vertices,
			// taken into the node's space. Without positions both are empty at the origin.
			void UpdateBounds(const Geometry *node = nullptr);

			// The box's three extents.
			int32 GetObjectSize(float *size) const override;

			// Scales every level and the box so that the box takes the new extents; an axis whose extent is not
			// positive keeps its scale. The sphere becomes the box's centre with a radius of 0.70710677 times its
			// diagonal. The collision trees and the buffers are left as they are.
			void SetObjectSize(const float *size) override;

			// The bounded object's data, then a list with the box.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The mesh flags.
	enum : uint32
	{
		// The mesh reports the sphere it stores instead of its object's (a skinned mesh keeps it up to date).
		kMeshOwnBoundingSphere		= 1 << 0
	};

	// A free-form mesh node.
	class MeshGeometry : public BoundedGeometry
	{
		private:

			uint32				meshFlags;
			BoundingSphere		meshSphere;

			MeshGeometry(const MeshGeometry& geometry);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// The node's material slots become the materials, in order.
			void AdoptMaterials(const Array<MaterialObject *>& material);

			// The object, which the node takes over.
			void AdoptObject(MeshGeometryObject *object);

		public:

			// Empty, filled by unpacking or given an object by its maker.
			MeshGeometry();

			// A mesh copy of the geometry, with its materials and shader parameters.
			explicit MeshGeometry(const Geometry *geometry);

			// A mesh from polygons, as its object builds it, with the material of each surface (null for none):
			// the node's slots hold the distinct materials in order of first appearance.
			MeshGeometry(int32 levelCount, const List<GeometrySurface> *const *surfaceList, int32 surfaceCount, MaterialObject *const *surfaceMaterial, const SkinData *const *skinData = nullptr);

			// The geometries joined in the target's space, with the distinct materials of all of them and the
			// shader parameters of the last one that has any.
			MeshGeometry(int32 count, const Geometry *const *geometry, const Transformable *target);

			// The boolean operation of two geometries in the first one's space, with the distinct materials of
			// both, reduced to the ones the result uses, and the shader parameters of the first that has any.
			MeshGeometry(BooleanOperation operation, const Geometry *geometryA, const Geometry *geometryB);

			uint32 GetMeshFlags(void) const
			{
				return (meshFlags);
			}

			void SetMeshFlags(uint32 flags)
			{
				meshFlags = flags;
			}

			const BoundingSphere& GetMeshSphere(void) const
			{
				return (meshSphere);
			}

			void SetMeshSphere(const BoundingSphere& sphere)
			{
				meshSphere = sphere;
			}

			// The same flags and sphere.
			Node *Replicate(void) const override;

			// The geometry's lists, then one with the mesh flags and, when the mesh has its own, the sphere.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// Unless the mesh keeps its own sphere, a mesh without subnodes is tested by its object's box.
			void Preprocess(void) override;
	};
}
