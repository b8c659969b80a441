/*
 * Tests of voxel blocks, which hold two channels of 16 x 16 x 16 cells, each cell stored as
 * nothing, as a shared solid marker or as run-length records. Edits go through a voxel map that is
 * opened over a range of voxels and closed to store them. The tests check both the decoded voxel
 * values and the stored form, by pointer or by byte, because packing and cell sharing depend on
 * that form. Byte patterns here assume a little-endian host.
 */
#include "geometry/VoxelBlock.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace Kz;

namespace
{
	struct PackedChunk
	{
		uint32					type;
		std::vector<uint8>		data;
	};

	// The chunks of a node kind's own list: after the type word and the node's list.
	std::vector<PackedChunk> ReadOwnChunks(const std::vector<uint8>& bytes)
	{
		std::vector<PackedChunk> chunks;
		size_t position = 4;
		for (int list = 0; list < 2; list++)
		{
			for (;;)
			{
				// Each list ends with a header whose type is 0, and its 8 bytes are already
				// consumed when the loop breaks, so the next list starts right there. The header
				// is copied out because nothing guarantees its alignment in the byte vector.
				ChunkHeader header;
				memcpy(&header, &bytes[position], 8);
				position += 8;
				if (header.chunkType == 0)
				{
					break;
				}

				if (list == 1)
				{
					chunks.push_back({header.chunkType, std::vector<uint8>(bytes.begin() + position, bytes.begin() + position + header.chunkSize)});
				}

				position += header.chunkSize;
			}
		}

		return (chunks);
	}

	std::vector<uint8> PackBlock(const Block& block)
	{
		return (KzTest::PackBytes(&block));
	}

	// A block read back from packed bytes; the unpacker's result tells whether the data was accepted.
	EngineResult UnpackBlock(const std::vector<uint8>& bytes, Block *block)
	{
		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
		data.Skip(4);
		block->Unpack(data, 0);
		return (data.GetResult());
	}

	int32 ReadVoxel(const Block& block, int32 channel, const Coordinates& p)
	{
		VoxelMap *map = block.OpenVoxelMap(channel, p, p);
		// 1000 lies outside the int8 range, so a map that failed to open can't match an expected
		// voxel. The map is then released instead of closed, so the read stores nothing in the
		// block.
		int32 value = (map) ? map->GetVoxel(0, 0, 0) : 1000;
		Block::ReleaseVoxelMap(map);
		return (value);
	}

	// Fills one cell of a channel through a voxel map.
	void FillCell(Block *block, int32 channel, const Coordinates& cell, int8 value)
	{
		// Both corners are inclusive voxel coordinates: cell 1 covers voxels 16 to 31. The map
		// itself is addressed from its minimum corner, hence the loops from 0 to 15.
		Coordinates min(cell.x * 16, cell.y * 16, cell.z * 16);
		Coordinates max(min.x + 15, min.y + 15, min.z + 15);
		VoxelMap *map = block->OpenVoxelMap(channel, min, max);
		ASSERT_NE(map, nullptr);
		for (int z = 0; z < 16; z++)
		{
			for (int y = 0; y < 16; y++)
			{
				for (int x = 0; x < 16; x++)
				{
					map->SetVoxel(x, y, z, value);
				}
			}
		}

		block->CloseVoxelMap(channel, map);
	}
}

TEST(VoxelBlockTest, RunLengthCodeRoundTripsAndNeverJoinsLiterals)
{
	std::mt19937 random(3);
	std::vector<int8> image(4096);
	std::vector<uint8> code(kVoxelMaxCellDataSize);
	std::vector<int8> decoded(4096);
	for (int trial = 0; trial < 40; trial++)
	{
		// Runs of random lengths, mostly short, so that runs and literals alternate.
		int position = 0;
		while (position < 4096)
		{
			// Every fourth trial is noise over the full byte range, which leads mostly to
			// literals. The others use only the values -3 to 3 in stretches of up to 40, so
			// neighbouring stretches can also join into a longer run.
			int length = 1 + (int) (random() % ((trial % 4 == 0) ? 2 : 40));
			int8 value = (int8) (random() % 7 - 3);
			for (int a = 0; (a < length) && (position < 4096); a++)
			{
				image[position++] = (trial % 4 == 0) ? (int8) (random() & 0xFF) : value;
			}
		}

		int32 size = Voxel::EncodeCell(image.data(), code.data());
		ASSERT_LE(size, kVoxelMaxCellDataSize);
		ASSERT_EQ(Voxel::DecodeCell(code.data(), size, decoded.data()), size);
		EXPECT_EQ(decoded, image) << "trial " << trial;

		bool previousLiteral = false;
		for (int32 p = 0; p < size;)
		{
			// A record starts with a big-endian 16-bit header. With the top bit set it is a run
			// with one value byte after it; otherwise the low 15 bits count the literal bytes that
			// follow. Two literals in a row would spend a header for nothing.
			uint32 header = (code[p] << 8) | code[p + 1];
			bool literal = !(header & 0x8000);
			EXPECT_FALSE(previousLiteral && literal) << "trial " << trial;
			previousLiteral = literal;
			p += 2 + ((literal) ? (int32) (header & 0x7FFF) : 1);
		}
	}

	// A cut record or a count that runs past the cell is refused.
	const uint8 kShort[3] = {0x8F, 0xFF, 0x01};
	const uint8 kLong[6] = {0x90, 0x00, 0x01, 0x80, 0x01, 0x01};
	const uint8 kCut[4] = {0x00, 0x05, 0x01, 0x02};
	// The first code is a run of 0x0FFF = 4095 voxels, one short of a cell. The second fills the
	// cell with its first record, so decoding stops after 3 bytes and leaves the rest unread. The
	// third promises 5 literal bytes but has 2.
	EXPECT_EQ(Voxel::DecodeCell(kShort, 3, decoded.data()), 0);
	EXPECT_EQ(Voxel::DecodeCell(kLong, 6, decoded.data()), 3);
	EXPECT_EQ(Voxel::DecodeCell(kCut, 4, decoded.data()), 0);
}

TEST(VoxelBlockTest, FreshBlockIsEmptyAndPacksOnlyItsSize)
{
	Block block(Coordinates(2, 3, 1), 0.5F);
	std::vector<PackedChunk> chunks = ReadOwnChunks(PackBlock(block));
	ASSERT_EQ(chunks.size(), 1U);
	EXPECT_EQ(chunks[0].type, (uint32) 'SIZE');
	EXPECT_EQ(chunks[0].data.size(), 12U);

	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(20, 40, 15)), 127);
	EXPECT_EQ(ReadVoxel(block, 1, Coordinates(31, 0, 0)), 0);
	EXPECT_EQ(block.GetObject()->GetVoxelScale(), 0.5F);
}

// Uniform cells are stored as nothing (empty) or as the solid marker; any other uniform value is a three-byte
// run padded to four bytes.
TEST(VoxelBlockTest, UniformCellsPackAsSolidNothingOrOneRun)
{
	Block block(Coordinates(3, 1, 1), 1.0F);
	FillCell(&block, 0, Coordinates(0, 0, 0), -127);
	FillCell(&block, 0, Coordinates(1, 0, 0), 127);
	FillCell(&block, 0, Coordinates(2, 0, 0), 5);
	// The solid value depends on the channel: -127 in channel 0 but 63 in channel 1, so this cell
	// ends up in the SLD1 chunk and not in a data chunk.
	FillCell(&block, 1, Coordinates(1, 0, 0), 63);

	EXPECT_EQ(block.GetVoxelData(0, Coordinates(0, 0, 0)), Block::kSolidVoxelCell);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(1, 0, 0)), nullptr);

	std::vector<PackedChunk> chunks = ReadOwnChunks(PackBlock(block));
	ASSERT_EQ(chunks.size(), 4U);
	EXPECT_EQ(chunks[1].type, (uint32) 'SLD0');
	EXPECT_EQ(*reinterpret_cast<const int32 *>(chunks[1].data.data()), 0);
	EXPECT_EQ(chunks[2].type, (uint32) 'DAT0');
	// Cell index 2, then a length of 4 bytes, then the record: 0x9000 is the run bit plus 0x1000 =
	// 4096 voxels, followed by the value 5 and one byte of padding.
	const std::vector<uint8> kRun = {2, 0, 0, 0, 4, 0, 0, 0, 0x90, 0x00, 5, 0};
	EXPECT_EQ(chunks[2].data, kRun);
	EXPECT_EQ(chunks[3].type, (uint32) 'SLD1');
	EXPECT_EQ(*reinterpret_cast<const int32 *>(chunks[3].data.data()), 1);

	Block copy;
	ASSERT_EQ(UnpackBlock(PackBlock(block), &copy), kEngineOkay);
	EXPECT_EQ(copy.GetBlockSize(), Coordinates(3, 1, 1));
	EXPECT_EQ(ReadVoxel(copy, 0, Coordinates(40, 3, 9)), 5);
	EXPECT_EQ(ReadVoxel(copy, 0, Coordinates(3, 3, 3)), -127);
	EXPECT_EQ(ReadVoxel(copy, 1, Coordinates(17, 0, 0)), 63);
}

TEST(VoxelBlockTest, HorizontalPlaneFillsLayersBelowAndSplitsItsCell)
{
	Block block(Coordinates(2, 1, 2), 1.0F);
	block.SetBlockToHorizontalPlane(24);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(1, 0, 0)), Block::kSolidVoxelCell);

	// Height 24 lies 8 layers into the upper cell, which begins at 16. Z varies slowest, so the
	// cell is two runs of 8 * 256 = 2048 = 0x800 voxels, first -127 (0x81), then 127 (0x7F),
	// padded from 6 to 8 bytes.
	const uint8 kLayer[8] = {0x88, 0x00, 0x81, 0x88, 0x00, 0x7F, 0x00, 0x00};
	for (int x = 0; x < 2; x++)
	{
		const uint8 *data = block.GetVoxelData(0, Coordinates(x, 0, 1));
		ASSERT_NE(data, nullptr);
		ASSERT_NE(data, Block::kSolidVoxelCell);
		EXPECT_EQ(memcmp(data, kLayer, 8), 0);
		EXPECT_EQ(block.GetVoxelData(1, Coordinates(x, 0, 1)), nullptr);
	}

	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(5, 5, 23)), -127);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(5, 5, 24)), 127);

	// Heights beyond the block clamp to empty and solid.
	block.SetBlockToHorizontalPlane(-3);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(0, 0, 0)), nullptr);
	block.SetBlockToHorizontalPlane(100);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(0, 0, 1)), Block::kSolidVoxelCell);
}

// The surface of a height field lies at (scale * sample + offset) / 256 voxels (8-bit samples) or / 65536
// (16-bit); the value changes by 128 per voxel.
TEST(VoxelBlockTest, HeightFieldPutsTheSurfaceAtTheSampledHeight)
{
	Block block(Coordinates(1, 1, 2), 1.0F);
	std::vector<uint8> field(256, 40);
	field[0] = 0;
	block.SetBlockToHeightField(field.data(), 128, 128);

	// Column 1: surface at (128 * 40 + 128) / 256 = 20.5 voxels; column 0 at 0.5.
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(1, 0, 19)), -127);
	// The value is 128 times the height above the surface, clamped to -127 and 127: (20 - 20.5) *
	// 128 = -64 here, while layer 19 would be -192 and is clamped.
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(1, 0, 20)), -64);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(1, 0, 21)), 64);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(1, 0, 31)), 127);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(0, 0, 0)), -64);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(0, 0, 1)), 64);

	std::vector<uint16> wide(256, 3 * 65536 / 4);
	block.SetBlockToHeightField(wide.data(), 4, 0);
	// The surface is at 4 * 49152 / 65536 = 3 voxels, so layer 3 holds exactly 0 and its
	// neighbours clamp.
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(7, 7, 2)), -127);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(7, 7, 3)), 0);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(7, 7, 4)), 127);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(0, 0, 1)), nullptr);
}

// A voxel map covers the asked voxels and one cell around them inside the block; closing it stores only the
// cells an edit within its bounds can have reached.
TEST(VoxelBlockTest, VoxelMapEditsReachOnlyTheTouchedCells)
{
	Block block(Coordinates(4, 1, 1), 1.0F);
	block.SetBlockToHorizontalPlane(8);
	// The stored pointers are kept to tell an untouched cell from one that was encoded again to
	// equal bytes. Cells 0 and 2 are inside the map's range and cell 3 outside it, yet an edit
	// within voxels 20 to 22 can change only cell 1.
	const uint8 *before[4];
	for (int x = 0; x < 4; x++)
	{
		before[x] = block.GetVoxelData(0, Coordinates(x, 0, 0));
	}

	VoxelMap *map = block.OpenVoxelMap(0, Coordinates(20, 3, 2), Coordinates(22, 5, 4));
	ASSERT_NE(map, nullptr);
	const int32 kRange[6] = {0, 2, 0, 0, 0, 0};
	const int32 kBounds[6] = {20, 22, 3, 5, 2, 4};
	for (int a = 0; a < 6; a++)
	{
		EXPECT_EQ(map->GetCellRange()[a], kRange[a]);
		EXPECT_EQ(map->GetVoxelBounds()[a], kBounds[a]);
	}

	// Map coordinate 0 is voxel (20, 3, 2); the map reaches back to the cell before.
	EXPECT_EQ(map->GetVoxel(0, 0, 0), ReadVoxel(block, 0, Coordinates(20, 3, 2)));
	EXPECT_EQ(map->GetVoxel(-20, -3, -2), ReadVoxel(block, 0, Coordinates(0, 0, 0)));
	map->SetVoxel(1, 1, 1, 99);
	block.CloseVoxelMap(0, map);

	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(21, 4, 3)), 99);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(0, 0, 0)), before[0]);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(2, 0, 0)), before[2]);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(3, 0, 0)), before[3]);

	EXPECT_EQ(block.OpenVoxelMap(2, Coordinates(0, 0, 0), Coordinates(0, 0, 0)), nullptr);
}

TEST(VoxelBlockTest, SavedCellsRestoreAndSolidMarkersPassThrough)
{
	Block block(Coordinates(2, 1, 1), 1.0F);
	block.SetBlockToHorizontalPlane(4);
	FillCell(&block, 0, Coordinates(1, 0, 0), -127);

	uint8 *layer = block.SaveVoxelData(0, Coordinates(0, 0, 0));
	uint8 *solid = block.SaveVoxelData(0, Coordinates(1, 0, 0));
	EXPECT_EQ(solid, Block::kSolidVoxelCell);
	ASSERT_NE(layer, nullptr);
	EXPECT_NE(layer, block.GetVoxelData(0, Coordinates(0, 0, 0)));

	// Clearing the block drops its own data, so the restore below works only if the saved layer is
	// a separate copy.
	block.ClearBlock();
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(20, 0, 0)), 127);
	block.RestoreVoxelData(0, Coordinates(0, 0, 0), layer);
	block.RestoreVoxelData(0, Coordinates(1, 0, 0), solid);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(3, 3, 3)), -127);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(3, 3, 4)), 127);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(20, 9, 9)), -127);

	Block::DeleteVoxelData(Block::kSolidVoxelCell);
	Block::DeleteVoxelData(nullptr);
}

TEST(VoxelBlockTest, ResizeMovesCellsByTheOffsetAndFreesTheRest)
{
	Block block(Coordinates(2, 2, 1), 1.0F);
	FillCell(&block, 0, Coordinates(0, 0, 0), -127);
	FillCell(&block, 0, Coordinates(1, 1, 0), 9);
	FillCell(&block, 1, Coordinates(1, 0, 0), 3);

	// The offset is in cells and is added to the old position: cell (1, 1, 0) moves to (2, 1, 0),
	// whose voxels start at (32, 16, 0). The second resize moves it on to (0, 0, 0).
	block.ResizeBlock(Coordinates(3, 2, 1), Coordinates(1, 0, 0));
	EXPECT_EQ(block.GetBlockSize(), Coordinates(3, 2, 1));
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(1, 0, 0)), Block::kSolidVoxelCell);
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(35, 20, 0)), 9);
	EXPECT_EQ(ReadVoxel(block, 1, Coordinates(35, 0, 0)), 3);
	EXPECT_EQ(block.GetVoxelData(0, Coordinates(0, 0, 0)), nullptr);

	// Shrinking frees the cells that fall off; the sanitizer build sees any leak.
	block.ResizeBlock(Coordinates(1, 1, 1), Coordinates(-2, -1, 0));
	EXPECT_EQ(ReadVoxel(block, 0, Coordinates(3, 3, 3)), 9);
}

// Bad data is refused with the unpacker's error: cells before the size, outside the block, or records that do
// not make one cell.
TEST(VoxelBlockTest, UnpackRefusesCellsItCannotPlace)
{
	struct BadCase
	{
		const char					*name;
		std::vector<uint32>			words;
	};

	// In memory these are the bytes 90 00 07 00, a full run of 4096 voxels with value 7, so cases
	// that use it fail for their index or length and not for the record.
	const uint32 kRun = 0x00000090 | (7 << 16);
	// A block of size 1, 1, 1 has only cell 0, so index 1 is outside. The short record is a run of
	// 8 voxels, far from a full cell. The huge size has 2^36 cells, more than 32 bits can count.
	const BadCase kCases[] =
	{
		{"cell before size", {'SLD0', 4, 0}},
		{"cell outside", {'SIZE', 12, 1, 1, 1, 'SLD1', 4, 1}},
		{"negative cell", {'SIZE', 12, 2, 1, 1, 'DAT0', 12, (uint32) -1, 4, kRun}},
		{"short records", {'SIZE', 12, 1, 1, 1, 'DAT0', 12, 0, 4, 0x00000880}},
		{"zero size", {'SIZE', 12, 0, 1, 1}},
		{"huge size", {'SIZE', 12, 4096, 4096, 4096}},
		{"length past chunk", {'SIZE', 12, 1, 1, 1, 'DAT0', 12, 0, 400, kRun}}
	};

	for (const BadCase& c : kCases)
	{
		// A block's node list as it writes it, then the case's list.
		Block reference(Coordinates(1, 1, 1), 1.0F);
		std::vector<uint8> bytes = PackBlock(reference);
		size_t own = bytes.size();
		// Subtracting the block's own chunks and then the 8-byte terminator leaves the type word
		// and the node's list, with the block's own list still open for the case's words.
		for (const PackedChunk& chunk : ReadOwnChunks(bytes))
		{
			own -= 8 + chunk.data.size();
		}

		bytes.resize(own - 8);
		for (uint32 word : c.words)
		{
			bytes.insert(bytes.end(), reinterpret_cast<const uint8 *>(&word), reinterpret_cast<const uint8 *>(&word) + 4);
		}

		const uint32 kEnd[2] = {0, 0};
		bytes.insert(bytes.end(), reinterpret_cast<const uint8 *>(kEnd), reinterpret_cast<const uint8 *>(kEnd) + 8);

		Block block;
		EXPECT_NE(UnpackBlock(bytes, &block), kEngineOkay) << c.name;
	}
}

TEST(VoxelBlockTest, ForeignByteOrderReadsSizeAndScale)
{
	KzTest::PackedStream stream(true);
	stream.Chunk('SCAL', 4).Float(0.25F).Terminator();
	Unpacker data = stream.Read();
	BlockObject object;
	object.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(object.GetVoxelScale(), 0.25F);

	KzTest::PackedStream bad;
	bad.Chunk('SCAL', 4).Float(-1.0F).Terminator();
	Unpacker badData = bad.Read();
	object.Unpack(badData, 0);
	EXPECT_NE(badData.GetResult(), kEngineOkay);
	// The refused scale must not reach the object, which keeps the 0.25 from the first read.
	EXPECT_EQ(object.GetVoxelScale(), 0.25F);
}
