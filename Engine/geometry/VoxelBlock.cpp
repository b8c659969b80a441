/*
 * Stores voxels in cells of 16 by 16 by 16, in two channels of signed bytes, with each cell coded
 * separately as runs and literals. A cell pointer is null for empty, the marker kSolidVoxelCell
 * for solid, or a heap allocation of coded data. OpenVoxelMap decodes a range of cells into a flat
 * copy to edit, and CloseVoxelMap codes the affected cells back through StoreCell. SetBlockSize
 * has to make the pointer arrays before any cell can be stored, so the size also comes first in
 * packed data. The last part keeps terrain geometry nodes in a tree ordered by the regions they
 * cover.
 */
#include "geometry/VoxelBlock.h"
#include "geometry/TerrainGeometry.h"

using namespace Kz;

namespace
{
	// The digit that ends a DAT or SLD tag is the channel. Both kinds begin with the cell index; a
	// DAT chunk goes on with the byte count and the coded bytes.
	enum : uint32
	{
		kBlockChunkSize			= 'SIZE',
		kBlockChunkData0		= 'DAT0',
		kBlockChunkData1		= 'DAT1',
		kBlockChunkSolid0		= 'SLD0',
		kBlockChunkSolid1		= 'SLD1',
		kBlockObjectChunkScale	= 'SCAL'
	};

	// Run records: a big-endian header with bit 15 set for a run (one value byte follows) and the count below.
	constexpr uint32 kVoxelRunFlag = 0x8000;

	// A block larger than this many cells is not terrain this engine makes; data that asks for one is refused.
	constexpr int64 kMaxBlockCellCount = 1 << 20;
	constexpr int32 kMaxBlockAxisCells = 4096;

	// Rounds up to a multiple of four: 3 gives 4, 8 stays 8.
	int32 RoundUpToWord(int32 size)
	{
		return ((size + 3) & ~3);
	}

	uint8 *NewCellData(int32 size)
	{
		return (static_cast<uint8 *>(Memory<Block>::heap.Allocate(RoundUpToWord(size), kMemBlockArray)));
	}

	// The size is not stored beside the cell pointer but read from the heap's header for the
	// allocation. The argument must therefore be real cell data, not null or kSolidVoxelCell, and
	// the result takes in the padding that NewCellData added.
	int32 GetCellDataSize(const uint8 *data)
	{
		return ((int32) MemBlockHeader::GetHeader(const_cast<uint8 *>(data))->size);
	}

	// The limit per axis comes first, so the 64-bit product is at most 2^36. A size that passes
	// has at most 2^20 cells, which lets callers multiply the three axes in int32.
	bool ValidBlockSize(const Coordinates& size)
	{
		for (int32 k = 0; k < 3; k++)
		{
			if ((size[k] < 1) || (size[k] > kMaxBlockAxisCells))
			{
				return (false);
			}
		}

		return ((int64) size.x * size.y * size.z <= kMaxBlockCellCount);
	}
}

// A marker, not an address: it has to be compared before a cell pointer is read or released.
uint8 *const Block::kSolidVoxelCell = reinterpret_cast<uint8 *>(1);
// A cell filled with one of these values needs no allocation, as StoreCell turns it into null or
// the marker. In channel 0 the solid side is negative and the empty side positive.
const int8 Block::kEmptyVoxelValue[kVoxelChannelCount] = {127, 0};
const int8 Block::kSolidVoxelValue[kVoxelChannelCount] = {-127, 63};

// Writes a three-byte record for two or more equal neighbours, and a two-byte header plus the
// values for a literal. The values 5, 6, 7, 7 become a literal of two (5, 6) and a run of two 7s.
// A uniform cell is one run of 4096, header 0x9000, so a total of three bytes means that the whole
// cell has one value.
int32 Voxel::EncodeCell(const int8 *image, uint8 *code)
{
	int32 size = 0;
	int32 p = 0;
	while (p < kVoxelCellVoxelCount)
	{
		int32 r = 1;
		while ((p + r < kVoxelCellVoxelCount) && (image[p + r] == image[p]))
		{
			r++;
		}

		if (r >= 2)
		{
			uint32 header = kVoxelRunFlag | r;
			code[size++] = (uint8) (header >> 8);
			code[size++] = (uint8) header;
			code[size++] = (uint8) image[p];
			p += r;
			continue;
		}

		// A literal runs up to the first value of the next pair of equal neighbours.
		int32 q = p + 1;
		while ((q + 1 < kVoxelCellVoxelCount) && (image[q] != image[q + 1]))
		{
			q++;
		}

		// No further pair was found, so the literal also takes the last value, where the search
		// stopped one short of the end.
		if (q + 1 >= kVoxelCellVoxelCount)
		{
			q = kVoxelCellVoxelCount;
		}

		int32 n = q - p;
		code[size++] = (uint8) (n >> 8);
		code[size++] = (uint8) n;
		for (int32 a = 0; a < n; a++)
		{
			code[size++] = (uint8) image[p + a];
		}

		p = q;
	}

	return (size);
}

// Returns the number of bytes used, or 0 if the records are cut short, have a zero count or run
// past the cell. On failure the image may already be partly written. Decoding stops at 4096
// voxels, so padding after the records is not looked at.
int32 Voxel::DecodeCell(const uint8 *code, int32 size, int8 *image, int32 rowStride, int32 sliceStride)
{
	int32 position = 0;
	int32 count = 0;
	while (count < kVoxelCellVoxelCount)
	{
		if (position + 2 > size)
		{
			return (0);
		}

		uint32 header = ((uint32) code[position] << 8) | code[position + 1];
		position += 2;
		int32 n = header & ~kVoxelRunFlag;
		bool run = (header & kVoxelRunFlag) != 0;
		// This check comes before any value is read or written. Refusing a zero count also ensures
		// that the loop advances with every record.
		if ((n == 0) || (count + n > kVoxelCellVoxelCount) || (position + ((run) ? 1 : n) > size))
		{
			return (0);
		}

		for (int32 a = 0; a < n; a++)
		{
			int32 v = count + a;
			int8 value = (int8) code[(run) ? position : position + a];
			// The voxel number holds x in its low four bits, then y, then z: 0x123 is x 3, y 2, z
			// 1. The strides let a cell be decoded straight into its place in a larger map.
			image[(v & 15) + ((v >> 4) & 15) * rowStride + (v >> 8) * sliceStride] = value;
		}

		position += (run) ? 1 : n;
		count += n;
	}

	return (position);
}

VoxelMap::VoxelMap()
{
	voxelStorage = nullptr;
	voxelOrigin = nullptr;
	rowStride = 0;
	sliceStride = 0;
	for (int32 a = 0; a < 6; a++)
	{
		cellRange[a] = 0;
		voxelBounds[a] = 0;
	}
}

VoxelMap::~VoxelMap()
{
	Heap::Release(voxelStorage, true);
}

BlockObject::BlockObject(float scale) : Object(kObjectBlock)
{
	voxelScale = scale;
}

int32 BlockObject::GetObjectSize(float *size) const
{
	size[0] = voxelScale;
	return (1);
}

void BlockObject::SetObjectSize(const float *size)
{
	voxelScale = size[0];
}

void BlockObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);
	data << ChunkHeader{kBlockObjectChunkScale, 4} << voxelScale;
	data << TerminatorChunk;
}

void BlockObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	UnpackChunkList(this, &BlockObject::UnpackChunk, data, unpackFlags);
}

// Returning true means that the chunk was recognised, even when its contents were bad; the error
// is carried by the unpacker.
bool BlockObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kBlockObjectChunkScale)
	{
		return (false);
	}

	float scale = 0.0F;
	data >> scale;
	if (data.GetResult() != kEngineOkay)
	{
		return (true);
	}

	// Written as a negated comparison so that a NaN fails as well; the upper limit turns away
	// infinity.
	if (!(scale > 0.0F) || (scale > 1.0e30F))
	{
		data.Invalidate();
		return (true);
	}

	voxelScale = scale;
	return (true);
}

Block::Block() : Node(kNodeBlock)
{
	blockSize = {0, 0, 0};
	voxelData[0] = nullptr;
	voxelData[1] = nullptr;
}

// The delegated constructor has to run first: SetBlockSize begins with FreeArrays, which reads the
// size and both array pointers.
Block::Block(const Coordinates& size, float scale) : Block()
{
	BlockObject *object = new BlockObject(scale);
	SetObject(object);
	object->Release();
	SetBlockSize(size);
}

Block::~Block()
{
	FreeArrays();
}

// The cells go before the arrays that point to them. ClearBlock counts cells from blockSize, so
// callers must change the size after this call, not before.
void Block::FreeArrays(void)
{
	ClearBlock();
	for (uint8 **&array : voxelData)
	{
		Heap::Release(array, true);
		array = nullptr;
	}
}

// Null stands for an empty cell as well as for a bad channel or a cell outside the block. The
// result can also be kSolidVoxelCell, which must not be read through.
const uint8 *Block::GetVoxelData(int32 channel, const Coordinates& cell) const
{
	if ((channel < 0) || (channel >= kVoxelChannelCount) || (!voxelData[channel]))
	{
		return (nullptr);
	}

	for (int32 k = 0; k < 3; k++)
	{
		if ((cell[k] < 0) || (cell[k] >= blockSize[k]))
		{
			return (nullptr);
		}
	}

	return (voxelData[channel][GetCellIndex(cell)]);
}

void Block::ClearBlock(void)
{
	int32 count = GetCellCount();
	for (uint8 **array : voxelData)
	{
		if (array)
		{
			for (int32 a = 0; a < count; a++)
			{
				DeleteVoxelData(array[a]);
				array[a] = nullptr;
			}
		}
	}
}

// Drops all cells, then makes both arrays or neither. After an invalid size or a failed allocation
// the block has size zero and no arrays, which UnpackChunk detects by comparing the sizes.
void Block::SetBlockSize(const Coordinates& size)
{
	FreeArrays();
	blockSize = {0, 0, 0};
	if (!ValidBlockSize(size))
	{
		return;
	}

	int32 count = size.x * size.y * size.z;
	uint8 **array[kVoxelChannelCount];
	for (int32 c = 0; c < kVoxelChannelCount; c++)
	{
		array[c] = static_cast<uint8 **>(MemoryMgr::mainHeap.Allocate(count * sizeof(uint8 *), kMemBlockArray));
	}

	if ((!array[0]) || (!array[1]))
	{
		Heap::Release(array[0], true);
		Heap::Release(array[1], true);
		return;
	}

	for (int32 c = 0; c < kVoxelChannelCount; c++)
	{
		for (int32 a = 0; a < count; a++)
		{
			array[c][a] = nullptr;
		}

		voxelData[c] = array[c];
	}

	blockSize = size;
}

// Old cell c moves to c + offset: with offset.x of 1, old column 0 becomes column 1. Nothing is
// moved until the new arrays are all allocated, so an invalid size or a failed allocation leaves
// the block as it was.
void Block::ResizeBlock(const Coordinates& size, const Coordinates& offset)
{
	if (!ValidBlockSize(size))
	{
		return;
	}

	int32 count = size.x * size.y * size.z;
	uint8 **array[kVoxelChannelCount] = {};
	for (int32 c = 0; c < kVoxelChannelCount; c++)
	{
		if (voxelData[c])
		{
			array[c] = static_cast<uint8 **>(MemoryMgr::mainHeap.Allocate(count * sizeof(uint8 *), kMemBlockArray));
			if (!array[c])
			{
				Heap::Release(array[0], true);
				return;
			}
		}
	}

	for (int32 c = 0; c < kVoxelChannelCount; c++)
	{
		if (!array[c])
		{
			continue;
		}

		for (int32 z = 0; z < size.z; z++)
		{
			for (int32 y = 0; y < size.y; y++)
			{
				for (int32 x = 0; x < size.x; x++)
				{
					uint8 *&cell = array[c][(z * size.y + y) * size.x + x];
					cell = nullptr;
					Coordinates old(x - offset.x, y - offset.y, z - offset.z);
					if ((old.x >= 0) && (old.x < blockSize.x) && (old.y >= 0) && (old.y < blockSize.y) && (old.z >= 0) && (old.z < blockSize.z))
					{
						uint8 *&source = voxelData[c][GetCellIndex(old)];
						cell = source;
						// The pointer changes owner without a copy. Clearing the old slot keeps
						// FreeArrays from releasing data that the new array now holds.
						source = nullptr;
					}
				}
			}
		}
	}

	// The cells still in the old arrays fell outside the new size.
	FreeArrays();
	voxelData[0] = array[0];
	voxelData[1] = array[1];
	blockSize = size;
}

// Replaces a cell with the coded form of a 4096-value image. The channel must have its array and
// the index must be in range, since neither is tested here.
void Block::StoreCell(int32 channel, int32 index, const int8 *image)
{
	uint8 **array = voxelData[channel];
	DeleteVoxelData(array[index]);
	array[index] = nullptr;

	uint8 code[kVoxelMaxCellDataSize];
	int32 size = Voxel::EncodeCell(image, code);
	// Three bytes can only be a single run over the whole cell. A uniform cell of some other
	// value, such as 5, is still stored as data.
	if (size == 3)
	{
		if ((int8) code[2] == kEmptyVoxelValue[channel])
		{
			return;
		}

		if ((int8) code[2] == kSolidVoxelValue[channel])
		{
			array[index] = kSolidVoxelCell;
			return;
		}
	}

	// Without memory the cell is lost as empty rather than left pointing at freed data.
	uint8 *data = NewCellData(size);
	if (data)
	{
		int32 rounded = RoundUpToWord(size);
		MemoryMgr::CopyMemory(code, data, size);
		// The padding is part of the size that Pack reads back and writes out, so it is cleared
		// rather than left with stray bytes.
		MemoryMgr::ClearMemory(data + size, rounded - size);
		array[index] = data;
	}
}

void Block::DecodeCell(int32 channel, int32 index, int8 *destination, int32 rowStride, int32 sliceStride) const
{
	const uint8 *data = voxelData[channel][index];
	if ((!data) || (data == kSolidVoxelCell))
	{
		int8 value = (data) ? kSolidVoxelValue[channel] : kEmptyVoxelValue[channel];
		for (int32 z = 0; z < kVoxelCellSize; z++)
		{
			for (int32 y = 0; y < kVoxelCellSize; y++)
			{
				MemoryMgr::FillMemory(destination + y * rowStride + z * sliceStride, kVoxelCellSize, (uint8) value);
			}
		}

		return;
	}

	Voxel::DecodeCell(data, GetCellDataSize(data), destination, rowStride, sliceStride);
}

// Voxels with z below the height become solid in channel 0; channel 1 is left empty. A height of
// 40 gives layer 2 and h 8: cell layers 0 and 1 are solid, and layer 2 is split in the middle. A
// height at the top gives h 0 and a layer past the last, so all cells are solid.
void Block::SetBlockToHorizontalPlane(int32 height)
{
	ClearBlock();
	if (!voxelData[0])
	{
		return;
	}

	int32 top = blockSize.z * kVoxelCellSize;
	height = (height < 0) ? 0 : ((height > top) ? top : height);
	int32 layer = height >> 4;
	int32 h = height & 15;
	for (int32 z = 0; z < blockSize.z; z++)
	{
		for (int32 y = 0; y < blockSize.y; y++)
		{
			for (int32 x = 0; x < blockSize.x; x++)
			{
				uint8 *&cell = voxelData[0][GetCellIndex(Coordinates(x, y, z))];
				if (z < layer)
				{
					cell = kSolidVoxelCell;
				}
				else if ((z == layer) && (h != 0))
				{
					// A run of solid layers, a run of empty ones, and two bytes of padding.
					uint8 *data = NewCellData(8);
					if (data)
					{
						// One voxel layer is 256 consecutive values, so two runs describe the
						// cell. For h of 5 they are 1280 and 2816 long, with headers 0x8500 and
						// 0x8B00. As h is 1 to 15 here, neither count is zero, which the decoder
						// would refuse.
						uint32 below = kVoxelRunFlag | (256 * h);
						uint32 above = kVoxelRunFlag | (256 * (16 - h));
						const uint8 code[8] = {(uint8) (below >> 8), (uint8) below, 0x81, (uint8) (above >> 8), (uint8) above, 0x7F, 0, 0};
						MemoryMgr::CopyMemory(code, data, 8);
						cell = data;
					}
				}
			}
		}
	}
}

namespace
{
	// The distance of a voxel layer from a surface, with the value changing by 128 per voxel.
	int8 GetHeightValue(int64 d)
	{
		// The distance has eight fraction bits, so halving it gives 128 per voxel. A distance of
		// 100 gives 50; a full voxel, 256, gives 128 and is clamped to 127. The range is kept
		// symmetric, so -128 does not occur.
		int64 value = d >> 1;
		return ((int8) ((value < -127) ? -127 : ((value > 127) ? 127 : value)));
	}

	// The field holds one sample per voxel column, in rows of 16 * size.x. Both offset and scale
	// times sample are heights with unitShift fraction bits. With a shift of 16, scale 256 and
	// sample 512 put the surface at 2 voxels: z 2 gets 0 and z 3 gets 127.
	template <typename sampleType> void FillHeightField(Block *block, const sampleType *field, int32 scale, int32 offset, int32 unitShift, void (*store)(Block *, const Coordinates&, const int8 *))
	{
		const Coordinates& size = block->GetBlockSize();
		int32 rowLength = size.x * kVoxelCellSize;
		int8 image[kVoxelCellVoxelCount];
		for (int32 cz = 0; cz < size.z; cz++)
		{
			for (int32 cy = 0; cy < size.y; cy++)
			{
				for (int32 cx = 0; cx < size.x; cx++)
				{
					for (int32 y = 0; y < kVoxelCellSize; y++)
					{
						for (int32 x = 0; x < kVoxelCellSize; x++)
						{
							int64 h = field[(cx * kVoxelCellSize + x) + rowLength * (cy * kVoxelCellSize + y)];
							for (int32 z = 0; z < kVoxelCellSize; z++)
							{
								// Done in 64 bits because a 16-bit sample times a large scale can
								// exceed int32.
								int64 d = ((int64) (cz * kVoxelCellSize + z) << unitShift) - offset - (int64) scale * h;
								image[x + y * 16 + z * 256] = GetHeightValue(d >> (unitShift - 8));
							}
						}
					}

					(*store)(block, Coordinates(cx, cy, cz), image);
				}
			}
		}
	}
}

void Block::SetBlockToHeightField(const uint8 *field, int32 scale, int32 offset)
{
	ClearBlock();
	if (voxelData[0])
	{
		// Eight-bit samples use eight fraction bits, so with scale 256 a sample counts whole
		// voxels. The lambda captures nothing, which lets it convert to the plain function pointer
		// that the template takes.
		FillHeightField(this, field, scale, offset, 8, [](Block *block, const Coordinates& cell, const int8 *image)
		{
			block->StoreCell(0, block->GetCellIndex(cell), image);
		});
	}
}

void Block::SetBlockToHeightField(const uint16 *field, int32 scale, int32 offset)
{
	ClearBlock();
	if (voxelData[0])
	{
		FillHeightField(this, field, scale, offset, 16, [](Block *block, const Coordinates& cell, const int8 *image)
		{
			block->StoreCell(0, block->GetCellIndex(cell), image);
		});
	}
}

// Takes inclusive voxel bounds and decodes the cells they touch, plus one more on each side where
// the block has them. For 20 to 40 on an axis of eight cells, that is cells 0 to 3. The map is a
// copy owned by the caller, who ends it with CloseVoxelMap to store the edits or ReleaseVoxelMap
// to drop them.
VoxelMap *Block::OpenVoxelMap(int32 channel, const Coordinates& min, const Coordinates& max) const
{
	if ((channel < 0) || (channel >= kVoxelChannelCount) || (!voxelData[channel]))
	{
		return (nullptr);
	}

	Coordinates low;
	Coordinates high;
	Coordinates voxels;
	for (int32 k = 0; k < 3; k++)
	{
		int32 l = (min[k] >> 4) - 1;
		int32 h = (max[k] >> 4) + 1;
		low[k] = (l < 0) ? 0 : ((l >= blockSize[k]) ? blockSize[k] - 1 : l);
		high[k] = (h < 0) ? 0 : ((h >= blockSize[k]) ? blockSize[k] - 1 : h);
		if (high[k] < low[k])
		{
			return (nullptr);
		}

		voxels[k] = (high[k] - low[k] + 1) * kVoxelCellSize;
	}

	VoxelMap *map = new VoxelMap;
	if (!map)
	{
		return (nullptr);
	}

	// The largest block has 2^20 cells of 4096 voxels, or 2^32 bytes, so the product is formed in
	// machine_size instead of int32.
	map->voxelStorage = static_cast<int8 *>(MemoryMgr::mainHeap.Allocate((machine_size) voxels.x * voxels.y * voxels.z, kMemBlockArray));
	if (!map->voxelStorage)
	{
		delete map;
		return (nullptr);
	}

	map->rowStride = voxels.x;
	map->sliceStride = voxels.x * voxels.y;
	// The origin corresponds to voxel min, not to the first voxel in storage.
	map->voxelOrigin = map->voxelStorage + (min.x - 16 * low.x) + (min.y - 16 * low.y) * map->rowStride + (min.z - 16 * low.z) * map->sliceStride;
	for (int32 k = 0; k < 3; k++)
	{
		map->cellRange[k * 2] = low[k];
		map->cellRange[k * 2 + 1] = high[k];
		int32 lowBound = 16 * low[k];
		int32 highBound = 16 * high[k] + 15;
		// The requested range cut to the loaded cells; CloseVoxelMap uses it to decide which cells
		// to store.
		map->voxelBounds[k * 2] = (min[k] > lowBound) ? min[k] : lowBound;
		map->voxelBounds[k * 2 + 1] = (max[k] < highBound) ? max[k] : highBound;
	}

	for (int32 z = low.z; z <= high.z; z++)
	{
		for (int32 y = low.y; y <= high.y; y++)
		{
			for (int32 x = low.x; x <= high.x; x++)
			{
				int8 *destination = map->voxelStorage + (x - low.x) * 16 + (y - low.y) * 16 * map->rowStride + (z - low.z) * 16 * map->sliceStride;
				DecodeCell(channel, GetCellIndex(Coordinates(x, y, z)), destination, map->rowStride, map->sliceStride);
			}
		}
	}

	return (map);
}

// Stores the affected cells and deletes the map in every case, even for a bad channel. The channel
// should be the one the map was opened with, as the map does not record it.
void Block::CloseVoxelMap(int32 channel, VoxelMap *map)
{
	if (!map)
	{
		return;
	}

	if ((channel >= 0) && (channel < kVoxelChannelCount) && (voxelData[channel]))
	{
		const int32 *range = map->cellRange;
		const int32 *bounds = map->voxelBounds;
		int8 image[kVoxelCellVoxelCount];
		for (int32 z = range[4]; z <= range[5]; z++)
		{
			for (int32 y = range[2]; y <= range[3]; y++)
			{
				for (int32 x = range[0]; x <= range[1]; x++)
				{
					Coordinates cell(x, y, z);
					bool touched = true;
					for (int32 k = 0; k < 3; k++)
					{
						int32 first = cell[k] * 16;
						// A cell counts as touched up to one voxel beyond the bounds. For bounds
						// 20 to 40, cells 1 and 2 are stored while 0 and 3 are skipped; a lower
						// bound of 16 would bring in cell 0 as well. Edits farther out are
						// dropped.
						if ((first + 15 < bounds[k * 2] - 1) || (first > bounds[k * 2 + 1] + 1))
						{
							touched = false;
						}
					}

					// The block size is tested again because the block may have been resized while
					// the map was open.
					if ((!touched) || (x >= blockSize.x) || (y >= blockSize.y) || (z >= blockSize.z))
					{
						continue;
					}

					const int8 *source = map->voxelStorage + (x - range[0]) * 16 + (y - range[2]) * 16 * map->rowStride + (z - range[4]) * 16 * map->sliceStride;
					for (int32 k = 0; k < 16; k++)
					{
						for (int32 j = 0; j < 16; j++)
						{
							MemoryMgr::CopyMemory(source + j * map->rowStride + k * map->sliceStride, image + j * 16 + k * 256, 16);
						}
					}

					StoreCell(channel, GetCellIndex(cell), image);
				}
			}
		}
	}

	delete map;
}

void Block::ReleaseVoxelMap(VoxelMap *map)
{
	delete map;
}

// Gives the caller a copy to hand back to RestoreVoxelData, for example to undo an edit. Null and
// the marker are passed on as they are, with no allocation; null also results if the copy cannot
// be allocated.
uint8 *Block::SaveVoxelData(int32 channel, const Coordinates& cell) const
{
	const uint8 *data = GetVoxelData(channel, cell);
	if ((!data) || (data == kSolidVoxelCell))
	{
		return (const_cast<uint8 *>(data));
	}

	int32 size = GetCellDataSize(data);
	uint8 *copy = NewCellData(size);
	if (copy)
	{
		MemoryMgr::CopyMemory(data, copy, size);
	}

	return (copy);
}

// Takes ownership of the data in all cases: if the cell does not exist, the data is released.
void Block::RestoreVoxelData(int32 channel, const Coordinates& cell, uint8 *data)
{
	if ((channel < 0) || (channel >= kVoxelChannelCount) || (!voxelData[channel]) || (cell.x < 0) || (cell.y < 0) || (cell.z < 0) || (cell.x >= blockSize.x) || (cell.y >= blockSize.y) || (cell.z >= blockSize.z))
	{
		DeleteVoxelData(data);
		return;
	}

	uint8 *&reference = voxelData[channel][GetCellIndex(cell)];
	// If the slot already holds this pointer, releasing it first would leave the slot pointing at
	// freed memory.
	if (reference != data)
	{
		DeleteVoxelData(reference);
		reference = data;
	}
}

void Block::DeleteVoxelData(uint8 *data)
{
	if ((data) && (data != kSolidVoxelCell))
	{
		Heap::Release(data, true);
	}
}

void Block::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);

	// The size goes before the cells, because reading it makes new empty arrays and the cell
	// chunks are checked against them. Empty cells are not written.
	data << ChunkHeader{kBlockChunkSize, 12} << blockSize.x << blockSize.y << blockSize.z;

	static const uint32 kSolidChunk[kVoxelChannelCount] = {kBlockChunkSolid0, kBlockChunkSolid1};
	static const uint32 kDataChunk[kVoxelChannelCount] = {kBlockChunkData0, kBlockChunkData1};
	int32 count = GetCellCount();
	for (int32 c = 0; c < kVoxelChannelCount; c++)
	{
		const uint8 *const *array = voxelData[c];
		for (int32 a = 0; (array) && (a < count); a++)
		{
			const uint8 *cell = array[a];
			if (cell == kSolidVoxelCell)
			{
				data << ChunkHeader{kSolidChunk[c], 4} << a;
			}
			else if (cell)
			{
				int32 size = GetCellDataSize(cell);
				// The eight extra bytes are the index and the size, four each.
				data << ChunkHeader{kDataChunk[c], (uint32) size + 8} << a << size;
				data.WriteData(cell, size);
			}
		}
	}

	data << TerminatorChunk;
}

void Block::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Block::UnpackChunk, data, unpackFlags);
}

bool Block::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kBlockChunkSize:
		{
			Coordinates size;
			data >> size.x >> size.y >> size.z;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			if (!ValidBlockSize(size))
			{
				data.Invalidate();
				return (true);
			}

			SetBlockSize(size);
			// The size was already found valid, so a difference here means that the arrays could
			// not be allocated.
			if (blockSize != size)
			{
				data.Invalidate();
			}

			return (true);
		}

		case kBlockChunkData0:
		case kBlockChunkData1:

			UnpackCellData((chunk->chunkType == kBlockChunkData0) ? 0 : 1, data);
			return (true);

		case kBlockChunkSolid0:
		case kBlockChunkSolid1:
		{
			int32 index = -1;
			data >> index;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			// Testing channel 0 covers both channels, as SetBlockSize makes the two arrays
			// together.
			if ((!voxelData[0]) || (index < 0) || (index >= GetCellCount()))
			{
				data.Invalidate();
				return (true);
			}

			uint8 *&cell = voxelData[(chunk->chunkType == kBlockChunkSolid0) ? 0 : 1][index];
			DeleteVoxelData(cell);
			cell = kSolidVoxelCell;
			return (true);
		}
	}

	return (false);
}

// Checks the data fully before it replaces a cell, so a failure keeps the old one. Later reads
// through DecodeCell can then ignore its result.
bool Block::UnpackCellData(int32 channel, Unpacker& data)
{
	int32 index = -1;
	int32 size = 0;
	data >> index >> size;
	if (data.GetResult() != kEngineOkay)
	{
		return (false);
	}

	// Three bytes is the shortest code for a full cell. The upper limit allows three more than the
	// longest code because packed sizes include the word padding.
	if ((!voxelData[channel]) || (index < 0) || (index >= GetCellCount()) || (size < 3) || (size > kVoxelMaxCellDataSize + 3) || (!data.CheckArraySize(size, 1)))
	{
		data.Invalidate();
		return (false);
	}

	uint8 *cell = NewCellData(size);
	if (!cell)
	{
		data.Invalidate();
		return (false);
	}

	data.ReadData(cell, size);
	MemoryMgr::ClearMemory(cell + size, RoundUpToWord(size) - size);

	// The records must make exactly one cell within the data; what follows them is padding.
	int8 image[kVoxelCellVoxelCount];
	if ((data.GetResult() != kEngineOkay) || (Voxel::DecodeCell(cell, size, image) == 0))
	{
		Heap::Release(cell, true);
		data.Invalidate();
		return (false);
	}

	uint8 *&reference = voxelData[channel][index];
	DeleteVoxelData(reference);
	reference = cell;
	return (true);
}

namespace
{
	// The terrain geometry node among the subnodes, or null for any other node.
	TerrainGeometry *GetTerrainNode(Node *node)
	{
		if ((node->GetNodeType() == kNodeGeometry) && (static_cast<Geometry *>(node)->GetGeometryType() == kGeometryTerrain))
		{
			TerrainGeometry *terrain = static_cast<TerrainGeometry *>(node);
			// Nodes without an object are passed over, so callers can use GetObject without a
			// test.
			if (terrain->GetObject())
			{
				return (terrain);
			}
		}

		return (nullptr);
	}

	// A region of level n spans 2^n cells per axis and starts at a multiple of that. At level 2
	// the mask is -4: cell 6 maps to 4 and cell -1 to -4.
	bool RegionContains(const TerrainGeometryObject *object, const Coordinates& cell)
	{
		int32 mask = -(1 << object->GetTerrainLevel());
		const Coordinates& coord = object->GetGeometryCoord();
		return (((cell.x & mask) == coord.x) && ((cell.y & mask) == coord.y) && ((cell.z & mask) == coord.z));
	}
}

// Walks down from the subnodes of the root; the root itself is not tested. Once a region holds the
// cell, the search continues below it and does not return to its siblings, so sibling regions must
// not overlap.
TerrainGeometry *Block::FindTerrainGeometry(const Node *root, const Coordinates& cell, int32 level)
{
	const Node *node = root->GetFirstSubnode();
	while (node)
	{
		TerrainGeometry *terrain = GetTerrainNode(const_cast<Node *>(node));
		if ((terrain) && (RegionContains(terrain->GetObject(), cell)))
		{
			if (terrain->GetObject()->GetTerrainLevel() == level)
			{
				return (terrain);
			}

			node = terrain->GetFirstSubnode();
			continue;
		}

		node = node->Next();
	}

	return (nullptr);
}

// Regions may be added in any order of level. If level 0 was placed under level 2 and level 1
// arrives later, it goes under level 2 and takes over the level 0 nodes inside it. A geometry
// without an object is not attached.
void Block::AddTerrainGeometry(TerrainGeometry *geometry)
{
	const TerrainGeometryObject *object = geometry->GetObject();
	if (!object)
	{
		return;
	}

	int32 level = object->GetTerrainLevel();
	const Coordinates& coord = object->GetGeometryCoord();

	// The parent is the finest coarser region that holds the new one.
	Node *parent = this;
	for (;;)
	{
		Node *found = nullptr;
		for (Node *node = parent->GetFirstSubnode(); node; node = node->Next())
		{
			TerrainGeometry *terrain = GetTerrainNode(node);
			if ((terrain) && (terrain != geometry) && (terrain->GetObject()->GetTerrainLevel() > level) && (RegionContains(terrain->GetObject(), coord)))
			{
				found = terrain;
				break;
			}
		}

		if (!found)
		{
			break;
		}

		parent = found;
		// No level lies between this one and the new one, so the descent can stop.
		if (static_cast<TerrainGeometry *>(found)->GetObject()->GetTerrainLevel() == level + 1)
		{
			break;
		}
	}

	// The finer regions inside the new one move below it, in their order.
	int32 mask = -(1 << level);
	Node *node = parent->GetFirstSubnode();
	while (node)
	{
		// Fetched before the move, since AppendSubnode puts the node in another list of subnodes.
		Node *next = node->Next();
		TerrainGeometry *terrain = GetTerrainNode(node);
		if ((terrain) && (terrain != geometry))
		{
			const TerrainGeometryObject *finer = terrain->GetObject();
			const Coordinates& c = finer->GetGeometryCoord();
			// Only direct subnodes of the parent are tested; anything below them moves along with
			// them.
			if ((finer->GetTerrainLevel() < level) && ((c.x & mask) == coord.x) && ((c.y & mask) == coord.y) && ((c.z & mask) == coord.z))
			{
				geometry->AppendSubnode(terrain);
			}
		}

		node = next;
	}

	parent->AppendSubnode(geometry);
}
