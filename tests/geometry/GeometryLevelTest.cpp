/*
 * Checks how a GeometryLevel lays out, copies, packs and reads back its arrays and skin data, and
 * which input it turns down. Most tests start from one skinned level description, which is either
 * built straight into a level or laid out as a byte stream, so each route can be checked against
 * the other. The refusal tests for streams fill the destination with a small plain level, read bad
 * data into it, and expect that plain level unchanged. A read therefore has to check the whole
 * stream before it replaces anything. The tests share no state and can run in any order.
 */
#include "LevelData.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Level unpacking reports problems through the Unpacker, so the result is fetched from there
	// after the call. The default size is the largest uint32; the truncation test passes a smaller
	// one to cut the stream short.
	EngineResult Unpack(GeometryLevel *level, const PackedStream& s, uint32 size = ~0U)
	{
		Unpacker data = s.Read(size);
		level->Unpack(data, 0);
		return (data.GetResult());
	}

	uintptr Address(const void *pointer)
	{
		return (reinterpret_cast<uintptr>(pointer));
	}

	// A level with something in it, to show that a refused read leaves it alone.
	void BuildPlainLevel(GeometryLevel *level)
	{
		// Three positions of 12 bytes make the 36 bytes filled below. The function must return
		// void for ASSERT_TRUE to compile, and a failure there leaves only this helper, not the
		// calling test.
		const ArrayDescriptor descriptor = {kArrayPosition, 3, 12, 3};
		ASSERT_TRUE(level->AllocateStorage(3, 1, &descriptor));
		memset(level->GetArray(kArrayPosition), 0x3F, 36);
	}

	void ExpectPlainLevel(const GeometryLevel *level)
	{
		// The expected level is built by the same helper, so a change to the plain level needs no
		// second edit here.
		GeometryLevel plain;
		BuildPlainLevel(&plain);
		ExpectSameLevel(level, &plain);
	}
}

TEST(GeometryLevelTest, StorageHoldsTheArraysInAllocationOrderThenTheSkin)
{
	GeometryLevel level;
	EXPECT_EQ(level.GetVertexCount(), 0);
	EXPECT_EQ(level.GetArray(kArrayPosition), nullptr);
	EXPECT_EQ(level.GetSkinData(), nullptr);

	// Triangles first, a texcoord array, an absent normal array, then positions; 12 bytes of skin.
	const ArrayDescriptor descriptors[] =
	{
		{kArrayTriangle, 3, 6, 3}, {kArrayTexcoord, 7, 8, 2}, {kArrayNormal, 0, 12, 3}, {kArrayPosition, 7, 12, 3}
	};

	// The skin follows the last array: 20 triangle bytes, 7 * 8 = 56 for texcoords and 7 * 12 = 84
	// for positions put it at byte 160.
	ASSERT_TRUE(level.AllocateStorage(7, 4, descriptors, 12));
	EXPECT_EQ(level.GetVertexCount(), 7);
	const uint8 *triangles = level.GetArray<uint8>(kArrayTriangle);
	ASSERT_NE(triangles, nullptr);
	EXPECT_EQ(Address(triangles) % 4, 0U);

	// 18 triangle bytes take 20 with two zeros; the next arrays follow.
	EXPECT_EQ(triangles[18], 0);
	EXPECT_EQ(triangles[19], 0);
	EXPECT_EQ(level.GetArray<uint8>(kArrayTexcoord), triangles + 20);
	EXPECT_EQ(level.GetArray(kArrayNormal), nullptr);
	// An absent array has a null data pointer but still a descriptor that can be asked for, with a
	// count of zero.
	EXPECT_EQ(level.GetArrayDescriptor(kArrayNormal)->elementCount, 0U);
	EXPECT_EQ(level.GetArray<uint8>(kArrayPosition), triangles + 20 + 56);
	EXPECT_EQ(level.GetSkinData(), triangles + 20 + 56 + 84);
	EXPECT_EQ(level.GetSkinSize(), 12);

	// Only vertex attributes are listed, in the order they were allocated.
	ASSERT_EQ(level.GetAttributeCount(), 2);
	EXPECT_EQ(level.GetAttributeIndex(0), kArrayTexcoord);
	EXPECT_EQ(level.GetAttributeIndex(1), kArrayPosition);
	// Positions start 76 bytes into the block, yet their attribute offset is 0, so this value is
	// not the place within the storage.
	EXPECT_EQ(level.GetAttributeOffset(1), 0U);
	EXPECT_EQ(level.GetTriangleOffset(), 0U);

	// A slot beyond the table, or named twice, is refused and the level keeps what it had.
	const ArrayDescriptor outside = {26, 1, 4, 1};
	// The second entry has no elements, which shows that an empty descriptor still counts as
	// naming its slot.
	const ArrayDescriptor twice[] = {{kArrayPosition, 1, 12, 3}, {kArrayPosition, 0, 12, 3}};
	EXPECT_FALSE(level.AllocateStorage(1, 1, &outside));
	EXPECT_FALSE(level.AllocateStorage(1, 2, twice));
	EXPECT_FALSE(level.AllocateStorage(-1, 0, nullptr));
	// The same address as before means the old block was neither freed nor moved by the three
	// refused calls.
	EXPECT_EQ(level.GetArray<uint8>(kArrayTriangle), triangles);
	EXPECT_EQ(level.GetVertexCount(), 7);

	// Nothing to hold: no block, no attributes, but the vertex count.
	ASSERT_TRUE(level.AllocateStorage(9, 1, &descriptors[2]));
	EXPECT_EQ(level.GetVertexCount(), 9);
	EXPECT_EQ(level.GetAttributeCount(), 0);
	EXPECT_EQ(level.GetArray(kArrayTriangle), nullptr);
	EXPECT_EQ(level.GetSkinData(), nullptr);
}

TEST(GeometryLevelTest, AllocationFromASourcePutsNewArraysFirstAndCopiesTheRest)
{
	GeometryLevel source;
	ASSERT_TRUE(BuildLevel(&source, MakeSkinnedLevel()));

	// A new normal array replaces the source's, a tangent array is added and the remap array dropped.
	const ArrayDescriptor descriptors[] = {{kArrayNormal, 5, 12, 3}, {kArrayTangent, 5, 16, 4}, {kArrayNormalRemap, 0, 2, 1}};
	GeometryLevel level;
	ASSERT_TRUE(level.AllocateStorage(&source, 3, descriptors));
	EXPECT_EQ(level.GetVertexCount(), 5);
	EXPECT_EQ(level.GetArray(kArrayNormalRemap), nullptr);
	// Five normals of 12 bytes take 60, then five tangents of 16 bytes take 80, and the copied
	// arrays begin after them.
	EXPECT_EQ(level.GetArray<uint8>(kArrayTangent), level.GetArray<uint8>(kArrayNormal) + 60);
	EXPECT_EQ(level.GetArray<uint8>(kArrayPosition), level.GetArray<uint8>(kArrayTangent) + 80);

	ASSERT_EQ(level.GetAttributeCount(), 5);
	// The two new attributes lead in descriptor order, followed by the source's own without its
	// replaced normal array. Triangles, bones and edges are stored too but are not vertex
	// attributes.
	const int32 order[] = {kArrayNormal, kArrayTangent, kArrayPosition, kArrayColor, kArrayTexcoord};
	for (int32 i = 0; i < 5; i++)
	{
		EXPECT_EQ(level.GetAttributeIndex(i), order[i]) << i;
	}

	// Every other array and the skin data are copied as they are.
	const int32 copied[] = {kArrayPosition, kArrayColor, kArrayTexcoord, kArrayBoneIndex, kArrayTriangle, kArrayBoneTransform, kArrayEdge, kArrayPlaneIndex};
	for (int32 k : copied)
	{
		const ArrayDescriptor *d = source.GetArrayDescriptor(k);
		// This has to be fatal: the next comparison takes its length from the source descriptor,
		// and would read too far if the copy were smaller.
		ASSERT_EQ(memcmp(level.GetArrayDescriptor(k), d, sizeof(ArrayDescriptor)), 0) << k;
		EXPECT_EQ(memcmp(level.GetArray(k), source.GetArray(k), d->elementCount * d->elementSize), 0) << k;
	}

	ASSERT_EQ(level.GetSkinSize(), source.GetSkinSize());
	EXPECT_EQ(memcmp(level.GetSkinData(), source.GetSkinData(), source.GetSkinSize()), 0);

	// A skin size of its own leaves the block to the caller; the source may be the level itself.
	ASSERT_TRUE(level.AllocateStorage(&level, 0, nullptr, 8));
	EXPECT_EQ(level.GetSkinSize(), 8);
	EXPECT_EQ(memcmp(level.GetArray(kArrayPosition), source.GetArray(kArrayPosition), 60), 0);
}

TEST(GeometryLevelTest, CopiesAreExactOrRigid)
{
	GeometryLevel source;
	ASSERT_TRUE(BuildLevel(&source, MakeSkinnedLevel()));

	GeometryLevel copy;
	ASSERT_TRUE(copy.CopyGeometryLevel(&source));
	ExpectSameLevel(&copy, &source);
	// Equal content at a different address shows that the copy has storage of its own.
	EXPECT_NE(copy.GetArray(kArrayPosition), source.GetArray(kArrayPosition));

	GeometryLevel rigid;
	ASSERT_TRUE(rigid.CopyRigidGeometryLevel(&source));
	EXPECT_EQ(rigid.GetArray(kArrayBoneIndex), nullptr);
	EXPECT_EQ(rigid.GetArray(kArrayBoneTransform), nullptr);
	EXPECT_EQ(rigid.GetSkinSize(), 0);
	EXPECT_EQ(rigid.GetSkinData(), nullptr);
	EXPECT_EQ(memcmp(rigid.GetArray(kArrayTriangle), source.GetArray(kArrayTriangle), 30), 0);
	// The bone arrays are not vertex attributes, so dropping them leaves the attribute count as it
	// was.
	EXPECT_EQ(rigid.GetAttributeCount(), source.GetAttributeCount());

	// A copy of an empty level is empty.
	GeometryLevel empty;
	// The copy still holds the skinned level here, so copying an empty one has to clear it.
	ASSERT_TRUE(copy.CopyGeometryLevel(&empty));
	EXPECT_EQ(copy.GetArray(kArrayPosition), nullptr);
	EXPECT_EQ(copy.GetSkinSize(), 0);
}

TEST(GeometryLevelTest, PacksAsLaidAndReadsBackInEitherByteOrder)
{
	LaidLevel laid = MakeSkinnedLevel();
	GeometryLevel level;
	ASSERT_TRUE(BuildLevel(&level, laid));
	EXPECT_EQ(PackLevel(&level), LayLevel(laid).bytes);
	// The size announced before packing must match the bytes actually written.
	EXPECT_EQ(level.GetPackSize(0), LayLevel(laid).Size());

	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		GeometryLevel read;
		// Starting from a filled level shows that a good read replaces the old content rather than
		// adding to it.
		BuildPlainLevel(&read);
		ASSERT_EQ(Unpack(&read, LayLevel(laid, foreign)), kEngineOkay);
		ExpectSameLevel(&read, &level);
	}

	// Five triangles take 30 bytes and two zeros; the descriptor keeps the count.
	const ArrayDescriptor descriptor = {kArrayTriangle, 5, 6, 3};
	GeometryLevel triangles;
	ASSERT_TRUE(triangles.AllocateStorage(3, 1, &descriptor));
	// Only the 30 element bytes are set; the two padding bytes must come out as zeros without help
	// from the test.
	memset(triangles.GetArray(kArrayTriangle), 0, 30);

	std::vector<uint8> bytes = PackLevel(&triangles);
	PackedStream expected;
	// The chunk length is 12 bytes for vertex count, array count and skin size, 12 for one
	// descriptor of two words and two halves, and 32 for the padded data.
	expected.Chunk('ARAY', 12 + 12 + 32).Word(3).Word(1).Word(0).Word(kArrayTriangle).Word(5);
	LayHalf(expected, 6);
	LayHalf(expected, 3);
	expected.bytes.insert(expected.bytes.end(), 32, 0);
	expected.Terminator();
	EXPECT_EQ(bytes, expected.bytes);
}

TEST(GeometryLevelTest, ArraysWithoutElementsPackAsAnEmptyLevel)
{
	const ArrayDescriptor descriptors[] = {{kArrayPosition, 0, 12, 3}, {kArrayTriangle, 0, 6, 3}};
	GeometryLevel level;
	ASSERT_TRUE(level.AllocateStorage(4, 2, descriptors));

	PackedStream expected;
	// Empty arrays are left out altogether: the array count is 0, not 2, and only the vertex count
	// survives.
	expected.Chunk('ARAY', 12).Word(4).Word(0).Word(0).Terminator();
	EXPECT_EQ(PackLevel(&level), expected.bytes);

	GeometryLevel read;
	BuildPlainLevel(&read);
	ASSERT_EQ(Unpack(&read, expected), kEngineOkay);
	EXPECT_EQ(read.GetVertexCount(), 4);
	EXPECT_EQ(read.GetAttributeCount(), 0);
	EXPECT_EQ(read.GetArray(kArrayPosition), nullptr);
}

TEST(GeometryLevelTest, EveryTruncationIsRefusedAndKeepsTheLevel)
{
	PackedStream whole = LayLevel(MakeSkinnedLevel(), true);
	// The last pass lacks just one byte of the end, so a level may not be taken over before its
	// chunk list is complete.
	for (uint32 size = 0; size < whole.Size(); size++)
	{
		GeometryLevel level;
		BuildPlainLevel(&level);
		EXPECT_NE(Unpack(&level, whole, size), kEngineOkay) << size;
		ExpectPlainLevel(&level);
	}
}

TEST(GeometryLevelTest, InconsistentLevelsAreRefused)
{
	// A plain function type; the lambdas in the table convert to pointers to it because they
	// capture nothing.
	typedef void Damage(LaidLevel& laid);
	struct DamageCase
	{
		const char		*label;
		Damage			*damage;
	};

	// Each case should break one rule and leave the rest consistent. Vertex index 5 is the first
	// one past five vertices. Triangles described as 3 * 10 bytes still fill the 30 bytes of 5 *
	// 6, and positions of 5 * 8 bytes match the ten words kept, so the element size alone is
	// wrong.
	const DamageCase cases[] =
	{
		{"triangle vertex beyond the vertices", [](LaidLevel& l) { FindArray(l, kArrayTriangle)->halves[7] = 5; }},
		{"remap beyond the vertices", [](LaidLevel& l) { FindArray(l, kArrayNormalRemap)->halves[4] = 9; }},
		{"edge vertex beyond the vertices", [](LaidLevel& l) { FindArray(l, kArrayEdge)->halves[1] = 5; }},
		{"edge face beyond the planes", [](LaidLevel& l) { FindArray(l, kArrayEdge)->halves[3] = 2; }},
		{"plane index beyond the planes", [](LaidLevel& l) { FindArray(l, kArrayPlaneIndex)->halves[2] = 2; }},
		{"segment beyond the triangles", [](LaidLevel& l) { FindArray(l, kArraySegment)->words[5] = 3; }},
		{"skin bone beyond the bone transforms", [](LaidLevel& l) { l.skinWords[1] = 3; }},
		{"negative weight count", [](LaidLevel& l) { l.skinWords[8] = 0xFFFFFFFF; }},
		{"weights short of the last vertex", [](LaidLevel& l) { l.skinWords.resize(l.skinWords.size() - 2); }},
		{"weights beyond the last vertex", [](LaidLevel& l) { l.skinWords.push_back(0); }},
		{"vertex array short of the vertices", [](LaidLevel& l) { FindArray(l, kArrayColor)->descriptor.elementCount = 4; FindArray(l, kArrayColor)->words.pop_back(); }},
		{"position of the wrong size", [](LaidLevel& l) { FindArray(l, kArrayPosition)->descriptor = {kArrayPosition, 5, 8, 2}; FindArray(l, kArrayPosition)->words.resize(10); }},
		{"triangle of the wrong size", [](LaidLevel& l) { FindArray(l, kArrayTriangle)->descriptor = {kArrayTriangle, 3, 10, 5}; }},
		{"plane index per triangle missing", [](LaidLevel& l) { FindArray(l, kArrayPlaneIndex)->descriptor.elementCount = 4; FindArray(l, kArrayPlaneIndex)->halves.pop_back(); }},
		{"bone identifiers and transforms differ", [](LaidLevel& l) { FindArray(l, kArrayBoneIndex)->descriptor.elementCount = 2; FindArray(l, kArrayBoneIndex)->halves.pop_back(); }},
		{"slot beyond the table", [](LaidLevel& l) { FindArray(l, kArrayPlaneIndex)->descriptor.arrayIndex = 26; }},
		{"slot named twice", [](LaidLevel& l) { FindArray(l, kArrayNormal)->descriptor.arrayIndex = kArrayPosition; }},
		{"vertex count beyond 31 bits", [](LaidLevel& l) { l.vertexCount = 0x80000005; }}
	};

	for (const DamageCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		// A new description for each case keeps one case's damage out of the next.
		LaidLevel laid = MakeSkinnedLevel();
		c.damage(laid);
		GeometryLevel level;
		BuildPlainLevel(&level);
		EXPECT_EQ(Unpack(&level, LayLevel(laid, true)), kPackDataInvalid);
		ExpectPlainLevel(&level);
	}
}

TEST(GeometryLevelTest, DamagedChunkListsAreRefused)
{
	LaidLevel laid = MakeSkinnedLevel();
	LaidLevel many = laid;
	for (int32 a = 0; a < 13; a++)
	{
		// These arrays have no elements, so they add descriptors but no array data.
		many.arrays.push_back({{kArrayPlane, 0, 16, 4}, {}, {}});
	}

	struct ListCase
	{
		const char		*label;
		PackedStream	data;
		EngineResult	result;
	};

	PackedStream noSkin, skinFirst, twoArrays, longArrays, shortArrays, wrongSkinSize, tooMany, hugeCount;
	LayArrayChunk(noSkin, laid);
	noSkin.Terminator();
	LaySkinChunk(skinFirst, laid);
	LayLevel(skinFirst, laid);
	LayArrayChunk(twoArrays, laid);
	LayLevel(twoArrays, laid);
	// The chunk claims 4 bytes more than its arrays need, and the extra word supplies them, so the
	// skin chunk still begins where the length says.
	LayArrayChunk(longArrays, laid, 4);
	longArrays.Word(0);
	LaySkinChunk(longArrays, laid);
	longArrays.Terminator();
	LayArrayChunk(shortArrays, laid, -4);
	LaySkinChunk(shortArrays, laid);
	shortArrays.Terminator();
	LayArrayChunk(wrongSkinSize, laid);
	wrongSkinSize.Chunk('SKIN', 4).Word(0).Terminator();
	LayLevel(tooMany, many);
	// 0x10000000 elements of 16 bytes are 2^32 bytes, which wraps to 0 in 32 bits. Computed that
	// way, the array would seem to fit a chunk that holds nothing beyond its descriptor.
	hugeCount.Chunk('ARAY', 12 + 12).Word(1).Word(1).Word(0).Word(kArrayPlane).Word(0x10000000);
	LayHalf(hugeCount, 16);
	LayHalf(hugeCount, 4);
	hugeCount.Terminator();

	const ListCase cases[] =
	{
		{"skin size without skin data", noSkin, kPackDataInvalid},
		{"skin data before the arrays", skinFirst, kPackDataInvalid},
		{"arrays twice", twoArrays, kPackDataInvalid},
		{"arrays chunk longer than its arrays", longArrays, kPackDataInvalid},
		{"arrays chunk shorter than its arrays", shortArrays, kPackDataTruncated},
		{"skin data of another size", wrongSkinSize, kPackDataInvalid},
		{"more than 26 arrays", tooMany, kPackDataInvalid},
		{"array larger than the data", hugeCount, kPackDataTruncated}
	};

	for (const ListCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		GeometryLevel level;
		BuildPlainLevel(&level);
		EXPECT_EQ(Unpack(&level, c.data), c.result);
		ExpectPlainLevel(&level);
	}

	// Chunks the level does not know are stepped over.
	PackedStream extra;
	// The unknown chunk comes first, so the arrays are found only if its length is used to skip
	// it.
	extra.Chunk('XTRA', 4).Word(7);
	LayLevel(extra, laid);
	GeometryLevel level;
	ASSERT_EQ(Unpack(&level, extra), kEngineOkay);
	EXPECT_EQ(level.GetVertexCount(), 5);
}

TEST(GeometryLevelTest, CorruptedBytesNeverLeaveAnUnsoundLevel)
{
	// A level that reads despite a damaged byte still passes every check on its own second reading.
	PackedStream whole = LayLevel(MakeSkinnedLevel(), true);
	for (uint32 position = 0; position < whole.Size(); position++)
	{
		// The masks change the lowest bit, the highest bit and all bits of the byte, giving small
		// and large changes to counts, indices and sizes.
		for (uint8 flip : {0x01, 0x80, 0xFF})
		{
			PackedStream damaged = whole;
			damaged.bytes[position] ^= flip;
			GeometryLevel level;
			// Refusal is a fine outcome here, and so is acceptance, since a changed position or
			// colour byte may still describe a valid level.
			if (Unpack(&level, damaged) != kEngineOkay)
			{
				continue;
			}

			std::vector<uint8> bytes = PackLevel(&level);
			PackedStream again;
			again.bytes = bytes;
			GeometryLevel copy;
			EXPECT_EQ(Unpack(&copy, again), kEngineOkay) << position;
		}
	}
}
