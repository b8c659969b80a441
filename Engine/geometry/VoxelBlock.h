#pragma once

#include "world/Node.h"
#include "world/Object.h"

namespace Kz
{
	class TerrainGeometry;

	enum : uint32
	{
		kNodeBlock				= 'BLCK',
		kObjectBlock			= 'BLCK'
	};

	enum : int32
	{
		// Voxels along each axis of a cell.
		kVoxelCellSize			= 16,
		kVoxelCellVoxelCount	= 4096,

		// The two channels of a block: signed distance (negative inside) and the material byte.
		kVoxelChannelDistance	= 0,
		kVoxelChannelMaterial	= 1,
		kVoxelChannelCount		= 2,

		// The longest run-length encoding of a cell: every voxel a literal of its own.
		kVoxelMaxCellDataSize	= 8192
	};

	// Three integers: a block's size in cells, a cell, or a voxel position.
	struct Coordinates
	{
		int32		x;
		int32		y;
		int32		z;

		Coordinates() = default;

		constexpr Coordinates(int32 i, int32 j, int32 k) : x(i), y(j), z(k)
		{
		}

		int32& operator [](int32 k)
		{
			return ((&x)[k]);
		}

		const int32& operator [](int32 k) const
		{
			return ((&x)[k]);
		}

		bool operator ==(const Coordinates& c) const
		{
			return ((x == c.x) && (y == c.y) && (z == c.z));
		}

		bool operator !=(const Coordinates& c) const
		{
			return (!(*this == c));
		}
	};

	// A decompressed box of one channel's voxels, opened from a block for reading or editing. Voxel (x, y, z) is
	// the byte at origin + x + y * rowStride + z * sliceStride. The cell range (x min, x max, y min, y max, z min,
	// z max, inclusive) names the block cells the storage holds; the voxel bounds, in the same order, are the
	// absolute voxel positions the opener asked for, limited to the block.
	class VoxelMap : public MainMemory
	{
		friend class Block;

		private:

			int8		*voxelStorage;
			int8		*voxelOrigin;
			int32		rowStride;
			int32		sliceStride;
			int32		cellRange[6];
			int32		voxelBounds[6];

			VoxelMap();
			~VoxelMap();

		public:

			VoxelMap(const VoxelMap&) = delete;
			VoxelMap& operator =(const VoxelMap&) = delete;

			int8 GetVoxel(int32 x, int32 y, int32 z) const
			{
				return (voxelOrigin[x + y * rowStride + z * sliceStride]);
			}

			void SetVoxel(int32 x, int32 y, int32 z, int8 value)
			{
				voxelOrigin[x + y * rowStride + z * sliceStride] = value;
			}

			const int8 *GetOrigin(void) const
			{
				return (voxelOrigin);
			}

			int32 GetRowStride(void) const
			{
				return (rowStride);
			}

			int32 GetSliceStride(void) const
			{
				return (sliceStride);
			}

			const int32 *GetCellRange(void) const
			{
				return (cellRange);
			}

			const int32 *GetVoxelBounds(void) const
			{
				return (voxelBounds);
			}
	};

	// The shared data of a terrain block: the world size of one voxel edge.
	class BlockObject : public Object, public MainMemory
	{
		private:

			float		voxelScale;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			explicit BlockObject(float scale = 1.0F);

			float GetVoxelScale(void) const
			{
				return (voxelScale);
			}

			void SetVoxelScale(float scale)
			{
				voxelScale = scale;
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;

			// A scale that is not a positive number is invalid data.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A node holding a box of voxel terrain: cells of 16 x 16 x 16 voxels in two channels, each cell stored as a
	// run-length coded block of the "Block" heap, or as nothing when the whole cell is empty, or as the marker
	// kSolidVoxelCell when it is solid. The terrain's meshes hang below the block as terrain geometry nodes ordered
	// by level of detail. Editing (sizes, planes, height fields, voxel maps, undo copies) is for an editor.
	class Block : public Node
	{
		private:

			Coordinates		blockSize;
			uint8			**voxelData[kVoxelChannelCount];

			int32 GetCellCount(void) const
			{
				return (blockSize.x * blockSize.y * blockSize.z);
			}

			int32 GetCellIndex(const Coordinates& cell) const
			{
				return ((cell.z * blockSize.y + cell.y) * blockSize.x + cell.x);
			}

			void FreeArrays(void);
			void StoreCell(int32 channel, int32 index, const int8 *image);
			void DecodeCell(int32 channel, int32 index, int8 *destination, int32 rowStride, int32 sliceStride) const;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			bool UnpackCellData(int32 channel, Unpacker& data);

			// The terrain geometry node of the level whose region holds the cell, found by descending the level
			// tree from the root; null when there is none.
			static TerrainGeometry *FindTerrainGeometry(const Node *root, const Coordinates& cell, int32 level);

		public:

			// The cell reference of a solid cell.
			static uint8 *const kSolidVoxelCell;

			// The values of a cell without data and of a solid cell, per channel.
			static const int8 kEmptyVoxelValue[kVoxelChannelCount];
			static const int8 kSolidVoxelValue[kVoxelChannelCount];

			// Empty, for unpacking.
			Block();

			// A block of the size whose object has the voxel scale.
			Block(const Coordinates& size, float scale);

			~Block() override;

			const Coordinates& GetBlockSize(void) const
			{
				return (blockSize);
			}

			BlockObject *GetObject(void) const
			{
				return (static_cast<BlockObject *>(Node::GetObject()));
			}

			// The cell reference of a channel: null, kSolidVoxelCell or run-length data; null for a channel or cell
			// outside the block.
			const uint8 *GetVoxelData(int32 channel, const Coordinates& cell) const;

			// Every cell empty in both channels. A size whose cell count is not positive or too large leaves the
			// block without cells.
			void SetBlockSize(const Coordinates& size);

			// New cell (x, y, z) takes old cell (x, y, z) - offset; cells that fall outside are freed.
			void ResizeBlock(const Coordinates& size, const Coordinates& offset);

			// Frees every cell; the size stays.
			void ClearBlock(void);

			// Solid below the height (in voxels) in the distance channel, empty above. A height at or below 0
			// leaves the block empty, one at or above its top makes it solid.
			void SetBlockToHorizontalPlane(int32 height);

			// The distance channel from a height field of 16 x size.x by 16 x size.y samples, x fastest: the
			// surface lies at (scale * sample + offset) / 256 voxels (8-bit samples) or / 65536 (16-bit).
			void SetBlockToHeightField(const uint8 *field, int32 scale, int32 offset);
			void SetBlockToHeightField(const uint16 *field, int32 scale, int32 offset);

			// A map of a channel's voxels from min to max (absolute voxel positions) and one cell beyond on each
			// side, inside the block; map coordinate 0 is voxel min. Null for a bad channel, an empty block or
			// a failed allocation.
			VoxelMap *OpenVoxelMap(int32 channel, const Coordinates& min, const Coordinates& max) const;

			// Stores the cells the map's bounds (widened by one voxel) touch back into the channel and releases
			// the map. Cells that the edit cannot have reached are left as they were.
			void CloseVoxelMap(int32 channel, VoxelMap *map);

			// Releases a map that was only read; the block is not touched.
			static void ReleaseVoxelMap(VoxelMap *map);

			// A copy of a cell for undo: null and kSolidVoxelCell as they are, otherwise new run-length data
			// (null when the memory ran out).
			uint8 *SaveVoxelData(int32 channel, const Coordinates& cell) const;

			// The cell takes the data (null, kSolidVoxelCell or a copy from SaveVoxelData), which it then owns.
			void RestoreVoxelData(int32 channel, const Coordinates& cell, uint8 *data);

			static void DeleteVoxelData(uint8 *data);

			// The terrain geometry node of the level whose region holds the cell, or null.
			TerrainGeometry *GetTerrainGeometry(const Coordinates& cell, int32 level) const
			{
				return (FindTerrainGeometry(this, cell, level));
			}

			// Places the node in the level tree: under the smallest coarser region that holds it, taking the
			// finer regions inside it as its subnodes.
			void AddTerrainGeometry(TerrainGeometry *geometry);

			// A size, then the cells with data or solid, channel by channel; empty cells are not written.
			void Pack(Packer& data, uint32 packFlags) const override;

			// Cell chunks that come before the size, name a cell outside the block or hold data that does not
			// decode to exactly one cell are invalid data.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	namespace Voxel
	{
		// The run-length code of a cell image of 4096 voxels, into a buffer of kVoxelMaxCellDataSize bytes;
		// returns its length.
		int32 EncodeCell(const int8 *image, uint8 *code);

		// Decodes one cell from at most size bytes into the image (strides in bytes between rows and slices);
		// returns the bytes the cell's records took, or 0 when they do not make exactly 4096 voxels in that
		// size.
		int32 DecodeCell(const uint8 *code, int32 size, int8 *image, int32 rowStride = kVoxelCellSize, int32 sliceStride = kVoxelCellSize * kVoxelCellSize);
	}
}
