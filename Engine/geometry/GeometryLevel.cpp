/*
 * Holds one mesh level's arrays and skin data in a single heap block and converts that block to
 * and from a chunk stream. Allocation and copying both go through BuildStorage, which sizes the
 * block, fills a temporary level and hands it over with TakeStorage. Unpacking works the same way:
 * a LevelReader checks sizes, formats and indices while filling a temporary level, and the target
 * changes only after the whole list has passed. The arrays chunk must come before the skin chunk,
 * because it carries the skin size and allocates the room for both.
 */
#include "geometry/GeometryLevel.h"

#include <cstring>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kLevelChunkArrays		= 'ARAY',
		kLevelChunkSkin			= 'SKIN'
	};

	// Array and skin offsets stay within a signed 32-bit value, as a stored chunk size does.
	constexpr uint64 kMaxLevelStorageSize = 0x7FFFFFF0;

	// The slots that CopyRigidGeometryLevel passes to BuildStorage as its skip mask.
	constexpr uint32 kBoneArrayMask = (1U << kArrayBoneIndex) | (1U << kArrayBoneTransform);

	// Every array takes its bytes padded to a multiple of 4, in storage and in stored data alike.
	uint64 GetArrayDataSize(const ArrayDescriptor& descriptor)
	{
		// The product is widened to 64 bits before multiplying, so large counts cannot wrap. Three
		// elements of 6 bytes take 18 bytes and are padded to 20.
		return (((uint64) descriptor.elementCount * descriptor.elementSize + 3) & ~(uint64) 3);
	}

	// The width of the values that are reversed when the data comes in the other byte order.
	uint32 GetArrayValueWidth(uint32 index)
	{
		// The listed arrays hold 16-bit values. The others are reversed as 32-bit words, including
		// colours packed into 4 bytes.
		switch (index)
		{
			case kArrayNormalRemap:
			case kArrayBoneIndex:
			case kArraySurfaceIndex:
			case kArrayTriangle:
			case kArrayEdge:
			case kArrayPlaneIndex:

				return (2);
		}

		return (4);
	}

	// Arrays with one element per vertex: the renderer and the vertex buffer read vertex-count elements of them.
	bool IsVertexArray(uint32 index)
	{
		// The first test depends on the order of the array enumerators: a new one placed before
		// kArrayBoneIndex becomes subject to the vertex count check in CheckDescriptors.
		return ((index < (uint32) kArrayBoneIndex) || (index == kArraySurfaceIndex) || (index == kArrayTangentSign));
	}

	bool HasFormat(const ArrayDescriptor& descriptor, uint16 size, uint16 components)
	{
		return ((descriptor.elementSize == size) && (descriptor.componentCount == components));
	}

	// Fails the unpacker as truncated unless size bytes remain.
	bool CheckDataSize(Unpacker& data, uint64 size)
	{
		// A sum beyond 32 bits is more than any data can hold.
		if (size > 0xFFFFFFFFULL)
		{
			// Two elements of 0x80000000 bytes make 2^32 bytes, so an oversized request fails
			// through the same call as an ordinary shortage.
			return (data.CheckArraySize(2, 0x80000000U));
		}

		return (data.CheckArraySize(1, (uint32) size));
	}

	// The size is in bytes and leaves out the padding; width is 2 or 4, as GetArrayValueWidth
	// returns it.
	void ReverseArray(void *array, uint32 size, uint32 width)
	{
		if (width == 4)
		{
			ReverseWords(array, size / 4);
			return;
		}

		uint16 *value = static_cast<uint16 *>(array);
		for (uint32 a = 0; a < size / 2; a++)
		{
			value[a] = ReverseBytes(value[a]);
		}
	}

	// Slots named once, each in a format of its kind, vertex arrays with one element per vertex, a plane index
	// per triangle, and as many bone identifiers as bone transforms.
	bool CheckDescriptors(uint32 vertexCount, uint32 arrayCount, const ArrayDescriptor *descriptor)
	{
		uint32 namedMask = 0;
		// Slots that are not named, or are named with no elements, stay at zero, which the count
		// comparisons at the end read as absent.
		uint32 elementCount[kMaxGeometryArrayCount] = {};
		for (uint32 a = 0; a < arrayCount; a++)
		{
			const ArrayDescriptor& d = descriptor[a];
			// The range test comes first because the shift and the later index into elementCount
			// rely on it.
			if ((d.arrayIndex >= (uint32) kMaxGeometryArrayCount) || (namedMask & (1U << d.arrayIndex)))
			{
				return (false);
			}

			namedMask |= 1U << d.arrayIndex;
			// An empty array still claims its slot, but its format is not checked, since
			// BuildStorage gives it no space.
			if (d.elementCount == 0)
			{
				continue;
			}

			if ((!GeometryLevel::ValidArrayDescriptor(d)) || ((IsVertexArray(d.arrayIndex)) && (d.elementCount != vertexCount)))
			{
				return (false);
			}

			elementCount[d.arrayIndex] = d.elementCount;
		}

		if ((elementCount[kArrayPlaneIndex] != 0) && (elementCount[kArrayPlaneIndex] != elementCount[kArrayTriangle]))
		{
			return (false);
		}

		// The bone counts are compared only when both arrays are present; either one alone is
		// accepted.
		uint32 boneCount = elementCount[kArrayBoneTransform];
		return ((elementCount[kArrayBoneIndex] == 0) || (boneCount == 0) || (elementCount[kArrayBoneIndex] == boneCount));
	}

	// The limit is exclusive: with a limit of 8, the values 0 to 7 pass. An absent array has an
	// element count of zero, so its null pointer is not read and the check succeeds.
	bool CheckIndexArray(const GeometryLevel *level, int32 index, uint32 limit)
	{
		const uint16 *value = level->GetArray<uint16>(index);
		uint32 count = level->GetArrayDescriptor(index)->elementCount;
		for (uint32 a = 0; a < count; a++)
		{
			if (value[a] >= limit)
			{
				return (false);
			}
		}

		return (true);
	}

	bool CheckTriangles(const GeometryLevel *level)
	{
		const ArrayDescriptor *descriptor = level->GetArrayDescriptor(kArrayTriangle);
		const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		uint32 vertexCount = (uint32) level->GetVertexCount();
		// The stride counts 16-bit values: 3 for 6-byte triangles and 4 for 8-byte ones.
		uint32 stride = descriptor->elementSize / 2;

		// A fourth value in a wide triangle is no vertex index.
		for (uint32 a = 0; a < descriptor->elementCount; a++, triangle += stride)
		{
			if ((triangle[0] >= vertexCount) || (triangle[1] >= vertexCount) || (triangle[2] >= vertexCount))
			{
				return (false);
			}
		}

		return (true);
	}

	// Segments cover triangles that exist.
	bool CheckSegments(const GeometryLevel *level)
	{
		const uint32 *segment = level->GetArray<uint32>(kArraySegment);
		uint32 count = level->GetArrayDescriptor(kArraySegment)->elementCount;
		uint64 triangleCount = level->GetArrayDescriptor(kArrayTriangle)->elementCount;
		for (uint32 a = 0; a < count; a++, segment += 3)
		{
			// The sum is made in 64 bits because a start of 0xFFFFFFFF plus a count of 1 would
			// wrap to 0 in 32 bits and pass.
			if ((uint64) segment[1] + segment[2] > triangleCount)
			{
				return (false);
			}
		}

		return (true);
	}

	// Edge faces are planes when the level has plane indices, else triangles.
	bool CheckEdges(const GeometryLevel *level)
	{
		const uint16 *edge = level->GetArray<uint16>(kArrayEdge);
		uint32 count = level->GetArrayDescriptor(kArrayEdge)->elementCount;
		uint32 vertexCount = (uint32) level->GetVertexCount();
		// An edge holds two vertex indices and then two face indices. The array pointer tells
		// whether plane indices exist, as only arrays with elements are given one.
		uint32 faceCount = level->GetArrayDescriptor((level->GetArray(kArrayPlaneIndex)) ? kArrayPlane : kArrayTriangle)->elementCount;
		for (uint32 a = 0; a < count; a++, edge += 4)
		{
			if ((edge[0] >= vertexCount) || (edge[1] >= vertexCount) || (edge[2] >= faceCount) || (edge[3] >= faceCount))
			{
				return (false);
			}
		}

		return (true);
	}

	bool CheckLevelIndices(const GeometryLevel *level)
	{
		uint32 vertexCount = (uint32) level->GetVertexCount();
		uint32 planeCount = level->GetArrayDescriptor(kArrayPlane)->elementCount;
		// Plane indices without a plane array fail here, because planeCount is then 0 and no index
		// lies below it.
		return ((CheckTriangles(level)) && (CheckIndexArray(level, kArrayNormalRemap, vertexCount)) && (CheckIndexArray(level, kArrayPlaneIndex, planeCount)) && (CheckSegments(level)) && (CheckEdges(level)));
	}

	// One weight list per vertex, filling the skin data exactly, each weight naming a bone transform.
	bool CheckSkinData(const GeometryLevel *level)
	{
		// Walks the lists in vertex order, each a 32-bit count followed by that many weights. The
		// values are read in native byte order, so foreign data must be reversed beforehand.
		const uint8 *cursor = static_cast<const uint8 *>(level->GetSkinData());
		uint32 remaining = (uint32) level->GetSkinSize();
		uint32 boneCount = level->GetArrayDescriptor(kArrayBoneTransform)->elementCount;
		for (int32 v = 0; v < level->GetVertexCount(); v++)
		{
			if (remaining < 4)
			{
				return (false);
			}

			int32 weightCount = *reinterpret_cast<const int32 *>(cursor);
			cursor += 4;
			remaining -= 4;
			// The negative test precedes the unsigned cast, and dividing the remaining bytes
			// avoids a product that could overflow.
			if ((weightCount < 0) || ((uint32) weightCount > remaining / sizeof(SkinWeight)))
			{
				return (false);
			}

			const SkinWeight *weight = reinterpret_cast<const SkinWeight *>(cursor);
			for (int32 a = 0; a < weightCount; a++)
			{
				if (weight[a].boneIndex >= boneCount)
				{
					return (false);
				}
			}

			cursor += weightCount * sizeof(SkinWeight);
			remaining -= weightCount * sizeof(SkinWeight);
		}

		return (remaining == 0);
	}

	// Reads a level's chunk list into a fresh level, which the caller keeps only when the whole list was sound.
	class LevelReader
	{
		private:

			GeometryLevel	*level;
			// These two flags enforce the chunk order and let each kind of chunk appear at most
			// once.
			bool			arraysRead;
			bool			skinRead;

			void ReadArrays(Unpacker& data);
			void ReadArrayData(Unpacker& data, const ArrayDescriptor& descriptor);
			void ReadSkin(Unpacker& data, uint32 size);

		public:

			explicit LevelReader(GeometryLevel *target)
			{
				level = target;
				arraysRead = false;
				skinRead = false;
			}

			// Skin data that was allocated must also have been read.
			bool Complete(void) const
			{
				return ((level->GetSkinSize() == 0) || (skinRead));
			}

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
	};

	// The return value tells only whether the chunk type is known. A known chunk with bad contents
	// still returns true and leaves its failure in the unpacker's result.
	bool LevelReader::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
	{
		switch (chunk->chunkType)
		{
			case kLevelChunkArrays:

				ReadArrays(data);
				return (true);

			case kLevelChunkSkin:

				ReadSkin(data, chunk->chunkSize);
				return (true);
		}

		return (false);
	}

	void LevelReader::ReadArrays(Unpacker& data)
	{
		if (arraysRead)
		{
			data.Invalidate();
			return;
		}

		// Set before anything is read, so a second arrays chunk is refused even when the first one
		// failed.
		arraysRead = true;

		uint32 vertexCount, arrayCount, skinSize;
		data >> vertexCount >> arrayCount >> skinSize;
		if (data.GetResult() != kEngineOkay)
		{
			return;
		}

		// The limits make the later casts to int32 lossless and keep arrayCount within the fixed
		// descriptor array below. The skin size must be a multiple of 4 because ReadSkin reverses
		// it as whole words.
		if ((vertexCount > 0x7FFFFFFF) || (skinSize > kMaxLevelStorageSize) || (skinSize & 3) || (arrayCount > (uint32) kMaxGeometryArrayCount))
		{
			data.Invalidate();
			return;
		}

		if (!data.CheckArraySize((int32) arrayCount, sizeof(ArrayDescriptor)))
		{
			return;
		}

		ArrayDescriptor descriptor[kMaxGeometryArrayCount];
		uint64 dataSize = 0;
		for (uint32 a = 0; a < arrayCount; a++)
		{
			// Pack writes descriptors as raw memory, so these reads must follow the layout of
			// ArrayDescriptor, with the element size ahead of the component count.
			uint16 format[2];
			data >> descriptor[a].arrayIndex >> descriptor[a].elementCount;
			data.ReadArray(2, format);
			descriptor[a].elementSize = format[0];
			descriptor[a].componentCount = format[1];
			// Each term is below 2^48, a 32-bit count times a 16-bit size, so the 64-bit sum has
			// ample room.
			dataSize += GetArrayDataSize(descriptor[a]);
		}

		if (data.GetResult() != kEngineOkay)
		{
			return;
		}

		if (!CheckDescriptors(vertexCount, arrayCount, descriptor))
		{
			data.Invalidate();
			return;
		}

		// Nothing is allocated for sizes the chunk cannot hold.
		if (!CheckDataSize(data, dataSize))
		{
			return;
		}

		if (!level->AllocateStorage((int32) vertexCount, (int32) arrayCount, descriptor, (int32) skinSize))
		{
			data.Invalidate();
			return;
		}

		for (uint32 a = 0; a < arrayCount; a++)
		{
			// The array data follows in descriptor order, without any offsets of its own.
			ReadArrayData(data, descriptor[a]);
		}

		// The chunk holds exactly the arrays; more data means its counts are wrong.
		if ((data.GetResult() == kEngineOkay) && ((data.GetRemainingSize() != 0) || (!CheckLevelIndices(level))))
		{
			data.Invalidate();
		}
	}

	void LevelReader::ReadArrayData(Unpacker& data, const ArrayDescriptor& descriptor)
	{
		if (descriptor.elementCount == 0)
		{
			return;
		}

		uint8 *array = level->GetArray<uint8>(descriptor.arrayIndex);
		// This cannot wrap in 32 bits, because AllocateStorage has already refused totals above
		// kMaxLevelStorageSize.
		uint32 size = descriptor.elementCount * descriptor.elementSize;
		uint32 paddedSize = (uint32) GetArrayDataSize(descriptor);
		// The padding is read along with the array, into room that PlaceArray reserved for it.
		data.ReadData(array, paddedSize);
		if (data.GetResult() != kEngineOkay)
		{
			return;
		}

		// Padding stays zero whatever the writer left in it.
		memset(array + size, 0, paddedSize - size);
		if (data.Foreign())
		{
			ReverseArray(array, size, GetArrayValueWidth(descriptor.arrayIndex));
		}
	}

	void LevelReader::ReadSkin(Unpacker& data, uint32 size)
	{
		// Skin data fills the block that the arrays chunk allocated, exactly once.
		if ((!arraysRead) || (skinRead) || (size == 0) || (size != (uint32) level->GetSkinSize()))
		{
			data.Invalidate();
			return;
		}

		skinRead = true;

		void *skin = level->GetSkinData();
		data.ReadData(skin, size);
		if (data.GetResult() != kEngineOkay)
		{
			return;
		}

		// Weight counts, bone indices and weights are all 32-bit values.
		if (data.Foreign())
		{
			ReverseWords(skin, size / 4);
		}

		if (!CheckSkinData(level))
		{
			data.Invalidate();
		}
	}
}

GeometryLevel::GeometryLevel()
{
	// Only sets the fields, so no earlier storage pointer is looked at.
	ClearLevel();
}

GeometryLevel::~GeometryLevel()
{
	// A level emptied by TakeStorage holds a null pointer here, so a block that was handed over is
	// not released a second time.
	Heap::Release(geometryStorage, true);
}

// Forgets the block without releasing it; the caller must have released it or passed it on. Each
// descriptor keeps its slot number with zero elements, so absent arrays can be queried like
// present ones.
void GeometryLevel::ClearLevel(void)
{
	geometryStorage = nullptr;
	for (int32 a = 0; a < kMaxGeometryArrayCount; a++)
	{
		arraySlot[a].descriptor = {(uint32) a, 0, 0, 0};
		arraySlot[a].arrayPointer = nullptr;
	}

	vertexCount = 0;
	attributeCount = 0;
	triangleOffset = 0;
	for (int32 a = 0; a < kMaxAttributeArrayCount; a++)
	{
		attributeArray[a] = 0;
		attributeOffset[a] = 0;
	}

	skinSize = 0;
	skinData = nullptr;
}

// Moves ownership of the block and leaves the other level empty. The argument must be a different
// object, since this level's own block is released first.
void GeometryLevel::TakeStorage(GeometryLevel *level)
{
	Heap::Release(geometryStorage, true);

	// The pointers point into the block, which stays where it is.
	geometryStorage = level->geometryStorage;
	memcpy(arraySlot, level->arraySlot, sizeof(arraySlot));
	vertexCount = level->vertexCount;
	attributeCount = level->attributeCount;
	memcpy(attributeArray, level->attributeArray, sizeof(attributeArray));
	triangleOffset = level->triangleOffset;
	memcpy(attributeOffset, level->attributeOffset, sizeof(attributeOffset));
	skinSize = level->skinSize;
	skinData = level->skinData;

	level->ClearLevel();
}

bool GeometryLevel::ValidArrayDescriptor(const ArrayDescriptor& descriptor)
{
	switch (descriptor.arrayIndex)
	{
		case kArrayPosition:
		case kArrayNormal:

			return (HasFormat(descriptor, 12, 3));

		case kArrayColor:

			// Leaves and vines are built with three-float colours.
			return ((HasFormat(descriptor, 4, 1)) || (HasFormat(descriptor, 16, 4)) || (HasFormat(descriptor, 12, 3)));

		case kArrayTangent:

			return ((HasFormat(descriptor, 16, 4)) || (HasFormat(descriptor, 12, 3)));

		case kArrayTexcoord0:
		case kArrayTexcoord1:

			return (HasFormat(descriptor, 8, 2));

		case kArrayNormalRemap:
		case kArrayBoneIndex:
		case kArraySurfaceIndex:
		case kArrayPlaneIndex:

			return (HasFormat(descriptor, 2, 1));

		case kArrayTangentSign:

			return (HasFormat(descriptor, 4, 1));

		case kArrayTriangle:

			return ((HasFormat(descriptor, 6, 3)) || (HasFormat(descriptor, 8, 4)));

		case kArrayBoneTransform:

			return (HasFormat(descriptor, 64, 16));

		case kArraySegment:

			return (HasFormat(descriptor, 12, 3));

		case kArrayEdge:

			return (HasFormat(descriptor, 8, 4));

		case kArrayPlane:

			return (HasFormat(descriptor, 16, 4));
	}

	// The other vertex attributes are one to four floats.
	uint16 components = descriptor.componentCount;
	// The size must match the component count exactly: three components need 12 bytes, and zero or
	// five components are refused.
	return ((descriptor.arrayIndex < (uint32) kMaxAttributeArrayCount) && (components >= 1) && (components <= 4) && (descriptor.elementSize == components * 4));
}

// Records an array at the cursor and returns the position for the next one. Its elements are left
// for the caller to fill; only the padding is written. Five elements of 2 bytes use 10 bytes, get
// 2 zero bytes, and move the cursor by 12.
uint8 *GeometryLevel::PlaceArray(const ArrayDescriptor& descriptor, uint8 *cursor)
{
	uint32 index = descriptor.arrayIndex;
	arraySlot[index].descriptor = descriptor;
	arraySlot[index].arrayPointer = cursor;

	if (index < (uint32) kMaxAttributeArrayCount)
	{
		// Attribute indices are packed in the order of placement. BuildStorage places a slot at
		// most once, which keeps attributeCount within the table.
		attributeArray[attributeCount] = (uint8) index;
		attributeOffset[attributeCount] = 0;
		attributeCount++;
	}

	machine_size size = (machine_size) descriptor.elementCount * descriptor.elementSize;
	machine_size paddedSize = (machine_size) GetArrayDataSize(descriptor);
	memset(cursor + size, 0, paddedSize - size);
	return (cursor + paddedSize);
}

// Arrays named by the descriptors get new space with unset elements. The source's remaining arrays
// are copied unless skipMask names them. The block holds the named arrays first, then the copied
// ones in slot order, and the skin data last.
bool GeometryLevel::BuildStorage(int32 count, int32 arrayCount, const ArrayDescriptor *descriptor, int32 size, const GeometryLevel *source, uint32 skipMask, bool copySkin)
{
	if ((count < 0) || (arrayCount < 0) || (size < 0))
	{
		return (false);
	}

	uint32 namedMask = 0;
	uint64 totalSize = 0;
	for (int32 a = 0; a < arrayCount; a++)
	{
		uint32 index = descriptor[a].arrayIndex;
		if ((index >= (uint32) kMaxGeometryArrayCount) || (namedMask & (1U << index)))
		{
			return (false);
		}

		namedMask |= 1U << index;
		totalSize += GetArrayDataSize(descriptor[a]);
	}

	uint32 copyMask = 0;
	const void *sourceSkin = nullptr;
	if (source)
	{
		for (int32 k = 0; k < kMaxGeometryArrayCount; k++)
		{
			// Naming an array with zero elements therefore drops it from the copy, as it is
			// neither copied nor placed.
			if ((source->arraySlot[k].arrayPointer) && (!((namedMask | skipMask) & (1U << k))))
			{
				copyMask |= 1U << k;
				totalSize += GetArrayDataSize(source->arraySlot[k].descriptor);
			}
		}

		// A nonzero size asks for new skin data that the caller fills, so the source's skin is
		// taken over only when the size is zero.
		if ((copySkin) && (size == 0))
		{
			size = source->skinSize;
			sourceSkin = source->skinData;
		}
	}

	totalSize += (uint32) size;
	if (totalSize > kMaxLevelStorageSize)
	{
		return (false);
	}

	// Built aside, so that a failure leaves this level whole and the source may be this level.
	GeometryLevel level;
	level.vertexCount = count;
	level.skinSize = size;
	// With nothing to store, the level keeps its vertex count and has no block.
	if (totalSize != 0)
	{
		uint8 *cursor = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate((machine_size) totalSize, kMemBlockArray));
		if (!cursor)
		{
			return (false);
		}

		level.geometryStorage = cursor;
		for (int32 a = 0; a < arrayCount; a++)
		{
			if (descriptor[a].elementCount != 0)
			{
				cursor = level.PlaceArray(descriptor[a], cursor);
			}
		}

		for (int32 k = 0; k < kMaxGeometryArrayCount; k++)
		{
			if (copyMask & (1U << k))
			{
				const ArraySlot& slot = source->arraySlot[k];
				void *array = cursor;
				cursor = level.PlaceArray(slot.descriptor, cursor);
				// Only the element bytes are copied, as PlaceArray has already cleared the
				// padding.
				memcpy(array, slot.arrayPointer, (machine_size) slot.descriptor.elementCount * slot.descriptor.elementSize);
			}
		}

		if (size != 0)
		{
			level.skinData = cursor;
			if (sourceSkin)
			{
				memcpy(cursor, sourceSkin, (machine_size) size);
			}
		}
	}

	// The source must be fully copied by this point, because this call releases the old block,
	// which may be the source's own.
	TakeStorage(&level);
	return (true);
}

bool GeometryLevel::AllocateStorage(int32 count, int32 arrayCount, const ArrayDescriptor *descriptor, int32 size)
{
	return (BuildStorage(count, arrayCount, descriptor, size, nullptr, 0, false));
}

// Keeps the source's vertex count, so new vertex arrays must be described with that many elements.
bool GeometryLevel::AllocateStorage(const GeometryLevel *source, int32 arrayCount, const ArrayDescriptor *descriptor, int32 size)
{
	return (BuildStorage(source->vertexCount, arrayCount, descriptor, size, source, 0, true));
}

bool GeometryLevel::CopyGeometryLevel(const GeometryLevel *source)
{
	return (BuildStorage(source->vertexCount, 0, nullptr, 0, source, 0, true));
}

// Leaves out the bone arrays and the skin data together, as skin weights refer to bone transforms
// by index.
bool GeometryLevel::CopyRigidGeometryLevel(const GeometryLevel *source)
{
	return (BuildStorage(source->vertexCount, 0, nullptr, 0, source, kBoneArrayMask, false));
}

void GeometryLevel::Pack(Packer& data, uint32) const
{
	uint32 arrayCount = 0;
	// The 12 bytes are the vertex count, array count and skin size. One array of three 6-byte
	// triangles adds its descriptor and 20 bytes of padded data.
	uint32 chunkSize = 12;
	// The loops that count, write descriptors and write data must use the same test and order, or
	// the chunk size and the reader's positions no longer match.
	for (const ArraySlot& slot : arraySlot)
	{
		if ((slot.arrayPointer) && (slot.descriptor.elementCount != 0))
		{
			arrayCount++;
			chunkSize += sizeof(ArrayDescriptor) + (uint32) GetArrayDataSize(slot.descriptor);
		}
	}

	// The skin size goes into this chunk so that the reader can allocate one block before it meets
	// the skin chunk.
	data << ChunkHeader{kLevelChunkArrays, chunkSize} << (uint32) vertexCount << arrayCount << (uint32) skinSize;

	for (const ArraySlot& slot : arraySlot)
	{
		if ((slot.arrayPointer) && (slot.descriptor.elementCount != 0))
		{
			data.WriteData(&slot.descriptor, sizeof(ArrayDescriptor));
		}
	}

	for (const ArraySlot& slot : arraySlot)
	{
		if ((slot.arrayPointer) && (slot.descriptor.elementCount != 0))
		{
			uint32 size = slot.descriptor.elementCount * slot.descriptor.elementSize;
			data.WriteData(slot.arrayPointer, size);
			data.WriteZero((uint32) GetArrayDataSize(slot.descriptor) - size);
		}
	}

	// The chunk is left out when there is no skin data, since ReadSkin refuses an empty one.
	if (skinData)
	{
		data << ChunkHeader{kLevelChunkSkin, (uint32) skinSize};
		data.WriteData(skinData, (uint32) skinSize);
	}

	data << TerminatorChunk;
}

void GeometryLevel::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// On either early return this temporary level releases what was read, and the current contents
	// stay as they were.
	GeometryLevel level;
	LevelReader reader(&level);
	if (Packable::UnpackChunkList(&reader, &LevelReader::UnpackChunk, data, unpackFlags) != kEngineOkay)
	{
		return;
	}

	// A list can be well formed and still lack the skin chunk its arrays chunk announced, which
	// would leave the allocated skin bytes unset.
	if (!reader.Complete())
	{
		data.Invalidate();
		return;
	}

	TakeStorage(&level);
}
