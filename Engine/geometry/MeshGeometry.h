#pragma once

#include "geometry/Geometry.h"

namespace Kz
{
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

		public:

			// Empty, filled by unpacking or given an object by its maker.
			MeshGeometry();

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
