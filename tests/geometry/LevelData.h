#pragma once

#include "geometry/GeometryLevel.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Geometry levels described as plain values, from which a test builds a level or lays its stored chunks by hand in
// either byte order.
namespace KzTest
{
	inline void LayHalf(PackedStream& s, Kz::uint16 value)
	{
		if (s.foreign)
		{
			value = Kz::ReverseBytes(value);
		}

		const Kz::uint8 *byte = reinterpret_cast<const Kz::uint8 *>(&value);
		s.bytes.insert(s.bytes.end(), byte, byte + 2);
	}

	inline Kz::uint32 FloatWord(float value)
	{
		Kz::uint32 word;
		memcpy(&word, &value, 4);
		return (word);
	}

	// An array with its values: 16-bit ones in halves, all others in words.
	struct LaidArray
	{
		Kz::ArrayDescriptor			descriptor;
		std::vector<Kz::uint32>		words;
		std::vector<Kz::uint16>		halves;

		Kz::uint32 GetDataSize(void) const
		{
			return ((Kz::uint32) (words.size() * 4 + ((halves.size() + 1) & ~(size_t) 1) * 2));
		}
	};

	struct LaidLevel
	{
		Kz::uint32					vertexCount;
		std::vector<LaidArray>		arrays;
		std::vector<Kz::uint32>		skinWords;		// per vertex a weight count and its bone/weight pairs
	};

	// Five vertices and five triangles (an odd count: the triangles and the per-vertex halves are padded), three
	// skin bones, two planes and segments, two edges between planes, and skin weights for every vertex.
	inline LaidLevel MakeSkinnedLevel(void)
	{
		LaidLevel level;
		level.vertexCount = 5;

		std::vector<Kz::uint32> positions, normals, colors, texcoords, signs, bones, planes;
		for (Kz::uint32 v = 0; v < 5; v++)
		{
			float f = (float) v;
			for (float value : {f, f * 2.0F, -f})
			{
				positions.push_back(FloatWord(value));
			}

			for (float value : {0.0F, 0.0F, 1.0F})
			{
				normals.push_back(FloatWord(value));
			}

			colors.push_back(0x11223344U * (v + 1));
			texcoords.push_back(FloatWord(f * 0.25F));
			texcoords.push_back(FloatWord(1.0F - f * 0.25F));
			signs.push_back(FloatWord((v & 1) ? -1.0F : 1.0F));
		}

		for (Kz::uint32 b = 0; b < 3 * 16; b++)
		{
			bones.push_back(FloatWord((float) b * 0.5F));
		}

		for (float value : {0.0F, 0.0F, 1.0F, -2.0F, 1.0F, 0.0F, 0.0F, 3.0F})
		{
			planes.push_back(FloatWord(value));
		}

		level.arrays =
		{
			{{Kz::kArrayPosition, 5, 12, 3}, positions, {}},
			{{Kz::kArrayNormal, 5, 12, 3}, normals, {}},
			{{Kz::kArrayColor, 5, 4, 1}, colors, {}},
			{{Kz::kArrayTexcoord, 5, 8, 2}, texcoords, {}},
			{{Kz::kArrayNormalRemap, 5, 2, 1}, {}, {0, 1, 2, 0, 4}},
			{{Kz::kArrayBoneIndex, 3, 2, 1}, {}, {0x1234, 0x5678, 0x9ABC}},
			{{Kz::kArraySurfaceIndex, 5, 2, 1}, {}, {0, 0, 1, 1, 2}},
			{{Kz::kArrayTangentSign, 5, 4, 1}, signs, {}},
			{{Kz::kArrayTriangle, 5, 6, 3}, {}, {0, 1, 2, 2, 3, 0, 1, 3, 4, 4, 2, 1, 0, 4, 3}},
			{{Kz::kArrayBoneTransform, 3, 64, 16}, bones, {}},
			{{Kz::kArraySegment, 2, 12, 3}, {0, 0, 3, 1, 3, 2}, {}},
			{{Kz::kArrayEdge, 2, 8, 4}, {}, {0, 1, 0, 1, 1, 2, 1, 1}},
			{{Kz::kArrayPlane, 2, 16, 4}, planes, {}},
			{{Kz::kArrayPlaneIndex, 5, 2, 1}, {}, {0, 1, 0, 1, 1}}
		};

		level.skinWords =
		{
			1, 0, FloatWord(1.0F),
			2, 0, FloatWord(0.5F), 1, FloatWord(0.5F),
			0,
			1, 2, FloatWord(1.0F),
			3, 0, FloatWord(0.2F), 1, FloatWord(0.3F), 2, FloatWord(0.5F)
		};

		return (level);
	}

	inline LaidArray *FindArray(LaidLevel& level, Kz::uint32 index)
	{
		for (LaidArray& array : level.arrays)
		{
			if (array.descriptor.arrayIndex == index)
			{
				return (&array);
			}
		}

		return (nullptr);
	}

	// Allocates the arrays in the order given and fills them and the skin data.
	inline bool BuildLevel(Kz::GeometryLevel *level, const LaidLevel& laid)
	{
		std::vector<Kz::ArrayDescriptor> descriptors;
		for (const LaidArray& array : laid.arrays)
		{
			descriptors.push_back(array.descriptor);
		}

		Kz::int32 skinSize = (Kz::int32) laid.skinWords.size() * 4;
		if (!level->AllocateStorage((Kz::int32) laid.vertexCount, (Kz::int32) descriptors.size(), descriptors.data(), skinSize))
		{
			return (false);
		}

		for (const LaidArray& array : laid.arrays)
		{
			void *data = level->GetArray(array.descriptor.arrayIndex);
			if (data)
			{
				memcpy(data, (array.halves.empty()) ? (const void *) array.words.data() : (const void *) array.halves.data(), array.descriptor.elementCount * array.descriptor.elementSize);
			}
		}

		if (skinSize != 0)
		{
			memcpy(level->GetSkinData(), laid.skinWords.data(), skinSize);
		}

		return (true);
	}

	// The ARAY chunk; the size adjustment lets a test make the chunk disagree with its arrays.
	inline void LayArrayChunk(PackedStream& s, const LaidLevel& laid, Kz::int32 sizeAdjust = 0)
	{
		Kz::uint32 size = 12;
		for (const LaidArray& array : laid.arrays)
		{
			size += 12 + array.GetDataSize();
		}

		s.Chunk('ARAY', size + sizeAdjust).Word(laid.vertexCount).Word((Kz::uint32) laid.arrays.size()).Word((Kz::uint32) laid.skinWords.size() * 4);
		for (const LaidArray& array : laid.arrays)
		{
			s.Word(array.descriptor.arrayIndex).Word(array.descriptor.elementCount);
			LayHalf(s, array.descriptor.elementSize);
			LayHalf(s, array.descriptor.componentCount);
		}

		for (const LaidArray& array : laid.arrays)
		{
			for (Kz::uint32 word : array.words)
			{
				s.Word(word);
			}

			for (Kz::uint16 half : array.halves)
			{
				LayHalf(s, half);
			}

			if (array.halves.size() & 1)
			{
				LayHalf(s, 0);
			}
		}
	}

	inline void LaySkinChunk(PackedStream& s, const LaidLevel& laid)
	{
		if (!laid.skinWords.empty())
		{
			s.Chunk('SKIN', (Kz::uint32) laid.skinWords.size() * 4);
			for (Kz::uint32 word : laid.skinWords)
			{
				s.Word(word);
			}
		}
	}

	// The level's chunk list as a writer of that byte order lays it out.
	inline void LayLevel(PackedStream& s, const LaidLevel& laid)
	{
		LayArrayChunk(s, laid);
		LaySkinChunk(s, laid);
		s.Terminator();
	}

	inline PackedStream LayLevel(const LaidLevel& laid, bool foreign = false)
	{
		PackedStream s(foreign);
		LayLevel(s, laid);
		return (s);
	}

	inline std::vector<Kz::uint8> PackLevel(const Kz::GeometryLevel *level)
	{
		Kz::Packer measure;
		level->Pack(measure, 0);
		std::vector<Kz::uint8> bytes(measure.GetSize());
		Kz::Packer packer(bytes.data(), (Kz::uint32) bytes.size());
		level->Pack(packer, 0);
		return (bytes);
	}

	// The same arrays in the same slots with the same contents, the same attribute order and the same skin data.
	inline void ExpectSameLevel(const Kz::GeometryLevel *a, const Kz::GeometryLevel *b)
	{
		EXPECT_EQ(a->GetVertexCount(), b->GetVertexCount());
		for (Kz::int32 k = 0; k < Kz::kMaxGeometryArrayCount; k++)
		{
			SCOPED_TRACE(k);
			const Kz::ArrayDescriptor *da = a->GetArrayDescriptor(k);
			const Kz::ArrayDescriptor *db = b->GetArrayDescriptor(k);
			ASSERT_EQ(memcmp(da, db, sizeof(Kz::ArrayDescriptor)), 0);
			ASSERT_EQ(a->GetArray(k) != nullptr, b->GetArray(k) != nullptr);
			if (a->GetArray(k))
			{
				EXPECT_EQ(memcmp(a->GetArray(k), b->GetArray(k), da->elementCount * da->elementSize), 0);
			}
		}

		ASSERT_EQ(a->GetAttributeCount(), b->GetAttributeCount());
		for (Kz::int32 i = 0; i < a->GetAttributeCount(); i++)
		{
			EXPECT_EQ(a->GetAttributeIndex(i), b->GetAttributeIndex(i));
		}

		ASSERT_EQ(a->GetSkinSize(), b->GetSkinSize());
		if (a->GetSkinSize() != 0)
		{
			EXPECT_EQ(memcmp(a->GetSkinData(), b->GetSkinData(), a->GetSkinSize()), 0);
		}
	}
}
