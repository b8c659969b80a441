#pragma once

#include "geometry/Geometry.h"
#include "geometry/VoxelBlock.h"
#include "world/Link.h"

namespace Kz
{
	struct TerrainBuildInfo;

	// The mesh of one region of a block's voxels at one level of detail: the cells from the region's first cell
	// to 2^level cells beyond it on each axis. The mesh is an ordinary single level that Build makes from the
	// block's voxels for an editor; a loaded world keeps the level it was stored with. Coarse levels take part
	// in no collision.
	class TerrainGeometryObject final : public BoundedGeometryObject
	{
		private:

			Link			blockLink;
			Coordinates		geometryCoord;
			int32			terrainLevel;

			// s and t scales of the texture coordinates made from positions, then two zeros; the node's
			// renderable reads it as its texture-coordinate parameter table.
			ConstVector4D	texcoordParameter;

			AlignedBox		boundingBox;

			SurfaceData		staticSurfaceData;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			static void LinkBlock(Node *node, void *cookie);

		public:

			// Empty, for unpacking.
			TerrainGeometryObject();

			// The region of the block whose first cell is coord (a multiple of 2^level on each axis).
			TerrainGeometryObject(const Coordinates& coord, Block *block, int32 level);

			~TerrainGeometryObject() override;

			Block *GetBlock(void) const
			{
				return (static_cast<Block *>(static_cast<Node *>(blockLink.GetTarget())));
			}

			void SetBlock(Block *block)
			{
				blockLink.SetTarget(block);
			}

			const Coordinates& GetGeometryCoord(void) const
			{
				return (geometryCoord);
			}

			int32 GetTerrainLevel(void) const
			{
				return (terrainLevel);
			}

			const Vector4D& GetTexcoordParameter(void) const
			{
				return (texcoordParameter);
			}

			const ConstVector4D *GetTexcoordParameterTable(void) const
			{
				return (&texcoordParameter);
			}

			const AlignedBox& GetBoundingBox(void) const
			{
				return (boundingBox);
			}

			// Remeshes the region from the block's voxels into the one level: at level 0 with planes, edges and
			// collision data. False, leaving the mesh as it was, without a block or when the mesh cannot be made.
			bool Build(TerrainBuildInfo *info = nullptr);

			void Pack(Packer& data, uint32 packFlags) const override;

			// A level outside the meshable range, a negative region or one not aligned to its level is invalid
			// data; so is a box whose minimum lies above its maximum.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The node of a terrain region. Blocks keep their terrain nodes below them in a tree by level of detail.
	class TerrainGeometry final : public BoundedGeometry
	{
		private:

			TerrainGeometry(const TerrainGeometry& terrainGeometry);

		public:

			// Empty, for unpacking.
			TerrainGeometry();

			// A node with a new object for the region; the mesh is made by the object's Build. The node has the
			// six shader parameters of the terrain texturing, all zero, for the editor to fill.
			TerrainGeometry(Block *block, const Coordinates& coord, int32 level);

			~TerrainGeometry() override;

			Node *Replicate(void) const override;

			TerrainGeometryObject *GetObject(void) const
			{
				return (static_cast<TerrainGeometryObject *>(Node::GetObject()));
			}

			// Visibility and occlusion by the region's box; texture coordinates made from the positions with the
			// object's scales, tangents made from the normals, and the shadow map's depth pulled back by the
			// terrain's shadow offset, since the surface would otherwise shadow itself.
			void Preprocess(void) override;

			static constexpr float kTerrainShadowOffset = 0.25F;
	};
}
