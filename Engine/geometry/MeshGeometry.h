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

	// The object of a free-form mesh: levels built from editable polygons, or from the boolean operation of two
	// geometries, with the box of the first level.
	class MeshGeometryObject final : public BoundedGeometryObject
	{
		private:

			AlignedBox		boundingBox;

			bool UnpackMeshChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// Empty, for unpacking.
			MeshGeometryObject();

			// A copy of the geometry's object: its flags, space, surface records and collision mask, and each level
			// with normals (computed where it has none), texture coordinates (generated where it has none) and
			// tangents.
			explicit MeshGeometryObject(const Geometry *source);

			// The geometries joined into one mesh in the space of the target, with the levels that all of them
			// have and the surface records of each (one for a geometry without records).
			MeshGeometryObject(int32 count, const Geometry *const *geometry, const Transformable *target);

			// One level per surface list, every surface a record of its own with the material index given for
			// it (0 for surfaces beyond the array). Every polygon must be a triangle.
			MeshGeometryObject(int32 levelCount, const List<GeometrySurface> *const *surfaceList, int32 surfaceCount, const int32 *materialIndex);

			// The union or intersection of the solids of two geometries, in the space of the first. Levels that
			// cannot be built are left empty.
			MeshGeometryObject(BooleanOperation operation, const Geometry *geometryA, const Geometry *geometryB);

			~MeshGeometryObject() override;

			const AlignedBox& GetBoundingBox(void) const
			{
				return (boundingBox);
			}

			// The sphere and box of the first level; for world-space data given a node, in the node's space.
			void UpdateBounds(const Geometry *geometry);

			// A level from the polygons of the surfaces, which must all be triangles. Flags: bit 0 welds the
			// surfaces together, bit 1 mends each surface and removes needless vertices from open boundaries,
			// bit 2 keeps vertex colours. False when the level cannot be built.
			bool BuildSurfaceLevel(int32 level, uint32 flags, const List<GeometrySurface> *surfaceList, int32 materialCount);

			// The box extents; a new size scales every level by the ratio on each axis (1 where the box is flat).
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;

			// A box whose minimum lies above its maximum is invalid data.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
