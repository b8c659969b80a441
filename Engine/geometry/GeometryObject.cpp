/*
 * Keeps the data that geometry nodes share and moves it between stored chunks, vertex buffers and
 * editor settings. Pack writes a list of chunks closed by a terminator; Unpack reads it back
 * through UnpackChunk and then makes the checks that span several chunks. Preprocess lays out the
 * levels in one vertex and one index buffer and registers fill callbacks, which call
 * WriteVertexData and WriteIndexData with those same offsets, so levels and exclusion mask must
 * not change in between. Collision level, level count and collision trees depend on each other and
 * are brought back into line when levels are replaced. Failed reads are reported through the
 * unpacker's result rather than by return values alone.
 */
#include "geometry/GeometryObject.h"
#include "geometry/Primitive.h"
#include "core/StringTable.h"
#include "geometry/MeshGeometry.h"
#include "interface/InterfaceMgr.h"
#include "world/NodeTree.h"

#include <cmath>

using namespace Kz;

namespace
{
	// These codes are part of the stored format: Pack writes them and UnpackChunk switches on
	// them, so changing one makes existing data unreadable for that chunk.
	enum : uint32
	{
		kGeometryChunkFlags				= 'FLAG',
		kGeometryChunkEffectFlags		= 'EFLG',
		kGeometryChunkSpace				= 'SPAC',
		kGeometryChunkLevelBias			= 'BIAS',
		kGeometryChunkDetailBias		= 'SHDB',
		kGeometryChunkCollisionData		= 'CDAT',
		kGeometryChunkLevels			= 'GLEV',
		kGeometryChunkSurfaceData		= 'SURF',
		kGeometryChunkCollisionTrees	= 'COLL'
	};

	constexpr uint32 kDefaultCollisionExclusionMask = kCollisionSound;

	// The check boxes of the 'GEOM' category, bound to geometry flags; STEN shows its flag inverted.
	const FlagSettingRow kGeometryFlagSettings[] =
	{
		{1, 'REND', 'IVIS', kGeometryInvisible},
		{2, 'REND', 'DARK', kGeometryDark},
		{3, 'REND', 'CUBE', kGeometryCubeLightInhibit},
		{4, 'REND', 'AMBT', kGeometryAmbientOnly},
		{5, 'REND', 'EFCT', kGeometryRenderEffect},
		{6, 'REND', 'DCAL', kGeometryRenderDecal},
		{7, 'REND', 'RMOT', kGeometryRenderFirst},
		{8, 'REND', 'BLUR', kGeometryMotionBlur},
		{9, 'REND', 'NMRK', kGeometryMarkingInhibit},
		{11, 'DETL', 'SDET', kGeometryLevelBlend},
		{15, 'GSHD', 'STEN', kGeometryStencilShadowInhibit},
		{16, 'GSHD', 'SHDM', kGeometryShadowMapCaster}
	};

	// Headings and the two bias texts of the 'GEOM' category.
	const FlagSettingRow kGeometryOtherSettings[] =
	{
		{0, 'REND', 0, 0},
		{10, 'DETL', 0, 0},
		{12, 'DETL', 'SHDB', 0},
		{13, 'DETL', 'BIAS', 0},
		{14, 'GSHD', 0, 0}
	};

	// Both tables together must cover the indices 0 to 16 once each: 12 check boxes and 5 other
	// rows make 17. A new row needs its own index and a higher count.
	constexpr int32 kGeometrySettingCount = 17;

	// The rows of the 'COLL' category after its heading, DTCT and the collision level, each check box bound to a
	// collision kind.
	const FlagSettingRow kCollisionSettings[] =
	{
		{3, 'CFLG', 0, 0},
		{4, 'CFLG', 'CHAR', kCollisionCharacter},
		{5, 'CFLG', 'PROJ', kCollisionProjectile},
		{6, 'CFLG', 'VHCL', kCollisionVehicle},
		{7, 'CFLG', 'CAMR', kCollisionCamera},
		{8, 'CFLG', 'INTR', kCollisionInteraction},
		{9, 'OFLG', 0, 0},
		{10, 'OFLG', 'SITE', kCollisionSight},
		{11, 'OFLG', 'SOND', kCollisionSound}
	};

	// The nine table rows, 3 to 11, follow the three settings that GetCollisionSetting builds by
	// hand at 0, 1 and 2, which gives 12.
	constexpr int32 kCollisionSettingCount = 12;

	// The collision level is offered as 0 to 3; a value beyond the levels is lowered to the last one.
	constexpr int32 kMaxCollisionLevelSetting = 3;

	// The type is tested before the downcast, because a setting of another class must not be read
	// as a BooleanSetting. On false, *value is left unset and must not be used.
	bool GetBooleanSetting(const Setting *setting, bool *value)
	{
		if (setting->GetSettingType() != 'BOOL')
		{
			return (false);
		}

		*value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
		return (true);
	}

	// Records whose room the caller has checked; each field is swapped at its own width when foreign.
	bool ReadSurfaceRecords(Unpacker& data, SurfaceData *surface, uint32 count)
	{
		// The records can be read as one block because SurfaceData has the stored layout of 44
		// bytes; three records take 132 bytes.
		data.ReadData(surface, count * sizeof(SurfaceData));
		if (data.GetResult() != kEngineOkay)
		{
			return (false);
		}

		if (data.Foreign())
		{
			for (uint32 a = 0; a < count; a++)
			{
				surface[a].surfaceFlags = ReverseBytes(surface[a].surfaceFlags);
				surface[a].materialIndex = ReverseBytes(surface[a].materialIndex);
				// Ten 32-bit words cover both alignments: a mode and four plane components each, 2
				// * (1 + 4). With the two 16-bit fields swapped above, that is 4 + 40 = 44 bytes,
				// the whole record.
				ReverseWords(surface[a].textureAlignment, 10);
			}
		}

		return (true);
	}

	// A count from the data, checked against the data left for count elements of at least elementSize bytes.
	bool ReadElementCount(Unpacker& data, uint32 elementSize, uint32 *count)
	{
		data >> *count;
		if (data.GetResult() != kEngineOkay)
		{
			return (false);
		}

		return (data.CheckArraySize((int32) *count, elementSize));
	}

	// A bias from the data must be a number: the world adds it to a level it truncates.
	void ReadBias(Unpacker& data, float *bias)
	{
		// Read into a local first, so that *bias keeps its old value when the data ends or the
		// number is rejected.
		float value;
		data >> value;
		if (data.GetResult() != kEngineOkay)
		{
			return;
		}

		if (!std::isfinite(value))
		{
			data.Invalidate();
			return;
		}

		*bias = value;
	}
}

GeometryObject::GeometryObject(uint32 type) : Object(kObjectGeometry), vertexBuffer(kVertexBufferAttribute), indexBuffer(kVertexBufferIndex)
{
	geometryType = type;
	geometryFlags = 0;
	effectFlags = 0;
	geometrySpace = kGeometrySpaceObject;
	levelBias = 0.0F;
	detailBias = 0.0F;
	buildFlags = 0;
	vertexExclusionMask = 0;
	collisionExclusionMask = kDefaultCollisionExclusionMask;
	collisionLevel = 0;
	geometryLevelCount = 0;
	geometryLevel = nullptr;
	surfaceCount = 0;
	surfaceData = nullptr;
}

// Delegating first sets geometryLevel to null and the counts to 0, which SetGeometryLevelCount
// relies on when it deletes the levels it replaces.
GeometryObject::GeometryObject(uint32 type, int32 count) : GeometryObject(type)
{
	SetGeometryLevelCount(count);
}

// Static surface records may be members of a derived class and already gone when this runs;
// FreeSurfaceData tests only the build flag for them and never touches the records.
GeometryObject::~GeometryObject()
{
	delete[] geometryLevel;
	FreeSurfaceData();
}

GeometryObject *GeometryObject::Construct(Unpacker& data, uint32 unpackFlags)
{
	// The type is only peeked at, so a mesh object leaves it in place for its reader, while the
	// primitive case steps over its four bytes to reach the primitive type.
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kGeometryMesh:

			return (new MeshGeometryObject);

		case kGeometryPrimitive:

			data.Skip(4);
			return (PrimitiveGeometryObject::Construct(data, unpackFlags));
	}

	return (nullptr);
}

// Must run after each change that can put the collision level past the end. With 2 levels a
// collision level of 3 becomes 1.
void GeometryObject::LimitCollisionLevel(void)
{
	// With no levels the level stays 0: a stored or set level is never negative.
	int32 lastLevel = (geometryLevelCount > 0) ? geometryLevelCount - 1 : 0;
	if (collisionLevel > lastLevel)
	{
		collisionLevel = lastLevel;
	}
}

// Takes ownership of the array, which must come from new[] and hold count levels, or be null with
// a count of 0. The count is stored before the collision level is limited, since the limit is
// taken from it.
void GeometryObject::ReplaceGeometryLevels(int32 count, GeometryLevel *level)
{
	delete[] geometryLevel;
	geometryLevel = level;
	geometryLevelCount = count;
	LimitCollisionLevel();
}

bool GeometryObject::SetGeometryLevelCount(int32 count)
{
	GeometryLevel *level = nullptr;
	if (count > 0)
	{
		// The new levels are allocated while the old ones still exist, so a failure can return
		// with the object unchanged.
		level = new GeometryLevel[count];
		if (!level)
		{
			return (false);
		}
	}

	// A negative count is treated as 0, so the stored count never goes below zero.
	ReplaceGeometryLevels((count > 0) ? count : 0, level);
	collisionTrees.Free();
	return (true);
}

// Heap records are released, while static ones are merely forgotten. Clearing the static flag
// matters as much as the release: records allocated afterwards belong to the object and must be
// freed by it.
void GeometryObject::FreeSurfaceData(void)
{
	if (!(buildFlags & kGeometryBuildStaticSurfaces))
	{
		Heap::Release(surfaceData, true);
	}

	buildFlags &= ~kGeometryBuildStaticSurfaces;
	surfaceData = nullptr;
	surfaceCount = 0;
}

bool GeometryObject::SetSurfaceCount(int32 count)
{
	FreeSurfaceData();
	if (count <= 0)
	{
		return (true);
	}

	surfaceData = static_cast<SurfaceData *>(MemoryMgr::mainHeap.Allocate((machine_size) count * sizeof(SurfaceData), kMemBlockArray));
	if (!surfaceData)
	{
		return (false);
	}

	// The count is set only once the memory exists, so a failed allocation leaves a count of 0
	// with the null pointer.
	surfaceCount = count;
	return (true);
}

// The memory stays the caller's and must outlast its use here. FreeSurfaceData has to come first,
// as it decides by the old flag whether to release the old records and then clears that flag.
// Initializing leaves the texture alignments untouched.
void GeometryObject::SetStaticSurfaceData(int32 count, SurfaceData *data, bool initialize)
{
	FreeSurfaceData();
	buildFlags |= kGeometryBuildStaticSurfaces;
	surfaceCount = count;
	surfaceData = data;

	if (initialize)
	{
		for (int32 a = 0; a < count; a++)
		{
			data[a].surfaceFlags = 0;
			data[a].materialIndex = 0;
		}
	}
}

// Leaves out the same arrays as Preprocess and WriteVertexData do; if the three tests differed,
// vertices would overlap or run past the stride.
uint32 GeometryObject::CalculateVertexSize(const GeometryLevel *level) const
{
	uint32 size = 0;
	int32 count = level->GetAttributeCount();
	for (int32 position = 0; position < count; position++)
	{
		int32 index = level->GetAttributeIndex(position);
		if (!(vertexExclusionMask & (1U << index)))
		{
			size += level->GetArrayDescriptor(index)->elementSize;
		}
	}

	return (size);
}

void GeometryObject::Preprocess(bool noBuffers)
{
	// A second call does nothing, so levels or an exclusion mask changed after the first reach the
	// buffers only after ReleaseBuffers and another Preprocess.
	if (buildFlags & kGeometryBuildBuffers)
	{
		return;
	}

	buildFlags |= kGeometryBuildBuffers;
	if (noBuffers)
	{
		return;
	}

	// Every level is read with the buffer's one stride, so each level's vertices take the largest size;
	// levels with fewer arrays leave the rest of each vertex unused.
	uint32 stride = 0;
	for (int32 a = 0; a < geometryLevelCount; a++)
	{
		uint32 size = CalculateVertexSize(&geometryLevel[a]);
		stride = (size > stride) ? size : stride;
	}

	// Counted in 64 bits so that the total cannot wrap before the size test below. With vertex
	// sizes 32 and 24 and 100 and 50 vertices, the stride is 32, the second level starts at byte
	// 3200 and the buffer takes 4800 bytes.
	uint64 start = 0;
	for (int32 a = 0; a < geometryLevelCount; a++)
	{
		GeometryLevel *level = &geometryLevel[a];
		uint32 offset = 0;
		int32 count = level->GetAttributeCount();
		for (int32 position = 0; position < count; position++)
		{
			int32 index = level->GetAttributeIndex(position);
			if (!(vertexExclusionMask & (1U << index)))
			{
				// The offset is absolute within the shared buffer: the level's start plus the
				// place of the array within a vertex. Excluded arrays get no offset and take no
				// room.
				level->SetAttributeOffset(position, (uint32) start + offset);
				offset += level->GetArrayDescriptor(index)->elementSize;
			}
		}

		start += (uint64) level->GetVertexCount() * stride;
	}

	// Levels read soundly from a file cannot reach 4 GB; a buffer that large is left to client memory.
	if (start > 0x7FFFFFFFU)
	{
		// The object still counts as prepared, but neither buffer is initialized.
		return;
	}

	vertexBuffer.Initialize((uint32) start, stride, &FillVertexBuffer, this);

	// The first level decides for the whole object: without triangles there, no index buffer is
	// made.
	if ((geometryLevelCount == 0) || (!geometryLevel[0].GetArray(kArrayTriangle)))
	{
		return;
	}

	uint32 triangleStart = 0;
	for (int32 a = 0; a < geometryLevelCount; a++)
	{
		geometryLevel[a].SetTriangleOffset(triangleStart);
		// Offsets are in bytes: three 16-bit indices make 6 bytes a triangle, so after a level of
		// 10 triangles the next one starts at 60.
		triangleStart += geometryLevel[a].GetArrayDescriptor(kArrayTriangle)->elementCount * 6;
	}

	indexBuffer.Initialize(triangleStart, 0, &FillIndexBuffer, this);
}

// Clearing the flag is what lets Preprocess run again, also for an object that was marked prepared
// without buffers.
void GeometryObject::ReleaseBuffers(void)
{
	vertexBuffer.Terminate();
	indexBuffer.Terminate();
	buildFlags &= ~kGeometryBuildBuffers;
}

void GeometryObject::WriteVertexData(void *data) const
{
	uint8 *buffer = static_cast<uint8 *>(data);
	uint32 stride = vertexBuffer.GetVertexStride();
	for (int32 a = 0; a < geometryLevelCount; a++)
	{
		const GeometryLevel *level = &geometryLevel[a];
		int32 vertexCount = level->GetVertexCount();
		int32 count = level->GetAttributeCount();
		for (int32 position = 0; position < count; position++)
		{
			int32 index = level->GetAttributeIndex(position);
			if (vertexExclusionMask & (1U << index))
			{
				continue;
			}

			uint32 size = level->GetArrayDescriptor(index)->elementSize;
			const uint8 *source = level->GetArray<uint8>(index);
			uint8 *target = buffer + level->GetAttributeOffset(position);
			for (int32 k = 0; k < vertexCount; k++)
			{
				// The source array is packed at its own element size while the target advances by
				// the stride: with a size of 12 and a stride of 32, element 2 goes from byte 24 to
				// byte 64 past the array's offset.
				MemoryMgr::CopyMemory(source + (machine_size) k * size, target + (machine_size) k * stride, size);
			}
		}
	}
}

void GeometryObject::WriteIndexData(void *data) const
{
	uint16 *buffer = static_cast<uint16 *>(data);
	for (int32 a = 0; a < geometryLevelCount; a++)
	{
		const GeometryLevel *level = &geometryLevel[a];
		const ArrayDescriptor *descriptor = level->GetArrayDescriptor(kArrayTriangle);
		const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		// Only the first level is known to have triangles once an index buffer exists, so a later
		// level without them is passed over.
		if (!triangle)
		{
			continue;
		}

		// Triangles stored with a fourth value are drawn three indices to a triangle like the others.
		uint16 *target = buffer + level->GetTriangleOffset() / 2;
		// Sizes and offsets are in bytes but the pointers step by 16-bit values, hence the
		// halving. An element of 8 bytes gives a width of 4, whose last value is skipped; a byte
		// offset of 60 is index 30.
		uint32 width = descriptor->elementSize / 2;
		for (uint32 t = 0; t < descriptor->elementCount; t++)
		{
			target[t * 3] = triangle[t * width];
			target[t * 3 + 1] = triangle[t * width + 1];
			target[t * 3 + 2] = triangle[t * width + 2];
		}
	}
}

// The cookie is the object that Preprocess passed to Initialize. The unmap result tells whether
// the written contents survived; after a second loss the callback gives up.
void GeometryObject::FillVertexBuffer(VertexBuffer *buffer, void *cookie)
{
	const GeometryObject *object = static_cast<const GeometryObject *>(cookie);

	// GL may lose mapped contents (a mode switch); they are written again then.
	for (int32 attempt = 0; attempt < 2; attempt++)
	{
		void *data = buffer->MapBuffer();
		if (!data)
		{
			return;
		}

		object->WriteVertexData(data);
		if (buffer->UnmapBuffer())
		{
			return;
		}
	}
}

// Works like FillVertexBuffer, with one rewrite when unmapping reports the contents lost.
void GeometryObject::FillIndexBuffer(VertexBuffer *buffer, void *cookie)
{
	const GeometryObject *object = static_cast<const GeometryObject *>(cookie);
	for (int32 attempt = 0; attempt < 2; attempt++)
	{
		void *data = buffer->MapBuffer();
		if (!data)
		{
			return;
		}

		object->WriteIndexData(data);
		if (buffer->UnmapBuffer())
		{
			return;
		}
	}
}

bool GeometryObject::ExteriorSphere(const Point3D&, float) const
{
	return (false);
}

void GeometryObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << geometryType;
}

void GeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	data << ChunkHeader{kGeometryChunkFlags, 4} << geometryFlags;
	data << ChunkHeader{kGeometryChunkEffectFlags, 4} << effectFlags;
	data << ChunkHeader{kGeometryChunkSpace, 4} << geometrySpace;

	// A bias of 0 is not stored; a newly constructed object already has 0, so reading without the
	// chunk gives the same value.
	if (levelBias != 0.0F)
	{
		data << ChunkHeader{kGeometryChunkLevelBias, 4} << levelBias;
	}

	if (detailBias != 0.0F)
	{
		data << ChunkHeader{kGeometryChunkDetailBias, 4} << detailBias;
	}

	data << ChunkHeader{kGeometryChunkCollisionData, 8} << collisionExclusionMask << collisionLevel;

	// The header precedes the levels, so their size is summed up beforehand, starting with the 4
	// bytes of the count. GetPackSize must match what the level's Pack writes for the same flags,
	// or UnpackGeometryLevels rejects the chunk.
	uint32 levelSize = 4;
	for (int32 a = 0; a < geometryLevelCount; a++)
	{
		levelSize += geometryLevel[a].GetPackSize(packFlags);
	}

	data << ChunkHeader{kGeometryChunkLevels, levelSize} << (uint32) geometryLevelCount;
	for (int32 a = 0; a < geometryLevelCount; a++)
	{
		geometryLevel[a].Pack(data, packFlags);
	}

	if (surfaceData)
	{
		// Three surfaces take 132 bytes, and the chunk size is 136 with the count in front.
		uint32 size = (uint32) surfaceCount * sizeof(SurfaceData);
		data << ChunkHeader{kGeometryChunkSurfaceData, size + 4} << (uint32) surfaceCount;
		data.WriteData(surfaceData, size);
	}

	if (!collisionTrees.Empty())
	{
		data << ChunkHeader{kGeometryChunkCollisionTrees, collisionTrees.GetPackSize()};
		collisionTrees.Pack(data);
	}

	data << TerminatorChunk;
}

void GeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &GeometryObject::UnpackChunk, data, unpackFlags);

	// The collision data comes before the levels, so it is bounded once both are read.
	LimitCollisionLevel();

	// Stored trees are used as they lie, so they must fit the level they index.
	const GeometryLevel *level = (collisionLevel < geometryLevelCount) ? &geometryLevel[collisionLevel] : nullptr;
	// With no levels the collision level is 0, which is not below the count, so the check gets
	// null instead of a pointer into an absent array.
	if ((data.GetResult() == kEngineOkay) && (!collisionTrees.Check(level)))
	{
		data.Invalidate();
	}
}

// The result says whether a case here took the chunk, not whether the read succeeded: bad data
// still returns true, with the failure held by the unpacker.
bool GeometryObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case kGeometryChunkFlags:

			data >> geometryFlags;
			// Working bits in the data are dropped, so that a file cannot set them: a stored 0x3
			// becomes 0x2.
			geometryFlags &= kGeometryStoredFlagMask;
			return (true);

		case kGeometryChunkEffectFlags:

			data >> effectFlags;
			return (true);

		case kGeometryChunkSpace:

			data >> geometrySpace;
			return (true);

		case kGeometryChunkLevelBias:

			ReadBias(data, &levelBias);
			return (true);

		case kGeometryChunkDetailBias:

			ReadBias(data, &detailBias);
			return (true);

		case kGeometryChunkCollisionData:
		{
			uint32 mask;
			int32 level;
			// Both values go to locals first, so a short or invalid chunk changes neither field.
			data >> mask >> level;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			// A negative level would index before the first level.
			if (level < 0)
			{
				data.Invalidate();
				return (true);
			}

			collisionExclusionMask = mask;
			// May lie beyond the levels for the moment, since they may not have been read yet; it
			// is limited when levels are replaced and again at the end of Unpack.
			collisionLevel = level;
			return (true);
		}

		case kGeometryChunkLevels:

			UnpackGeometryLevels(data, unpackFlags);
			return (true);

		case kGeometryChunkCollisionTrees:

			collisionTrees.Unpack(data);
			return (true);

		case kGeometryChunkSurfaceData:

			if ((!(buildFlags & kGeometryBuildStaticSurfaces)) && (!(unpackFlags & kPackEditor)))
			{
				return (false);
			}

			UnpackSurfaceData(data);
			return (true);
	}

	return (false);
}

void GeometryObject::UnpackGeometryLevels(Unpacker& data, uint32 unpackFlags)
{
	// Each level takes at least its terminator, which bounds the count before anything is allocated.
	uint32 count;
	if (!ReadElementCount(data, sizeof(ChunkHeader), &count))
	{
		return;
	}

	GeometryLevel *level = nullptr;
	if (count != 0)
	{
		level = new GeometryLevel[count];
		if (!level)
		{
			data.Invalidate();
			return;
		}
	}

	for (uint32 a = 0; a < count; a++)
	{
		level[a].Unpack(data, unpackFlags);
	}

	// Data left in the chunk means a level list that does not match its count.
	if ((data.GetResult() == kEngineOkay) && (data.GetRemainingSize() != 0))
	{
		data.Invalidate();
	}

	// The new array is still separate from the object here, so it can be dropped and the current
	// levels stay as they were.
	if (data.GetResult() != kEngineOkay)
	{
		delete[] level;
		return;
	}

	// Unlike SetGeometryLevelCount, this leaves the collision trees alone: they may have been read
	// already from the same data, and Unpack checks them against the final levels.
	ReplaceGeometryLevels((int32) count, level);
}

void GeometryObject::UnpackSurfaceData(Unpacker& data)
{
	uint32 count;
	if (!ReadElementCount(data, sizeof(SurfaceData), &count))
	{
		return;
	}

	// The kind's own records have room for its count only.
	bool staticStorage = ((buildFlags & kGeometryBuildStaticSurfaces) != 0);
	// Fewer records than the kind has are accepted: with 6 static records and 4 in the data, the
	// first 4 are overwritten, the last 2 keep their contents and the count stays 6.
	if ((staticStorage) && ((int32) count > surfaceCount))
	{
		data.Invalidate();
		return;
	}

	if (staticStorage)
	{
		ReadSurfaceRecords(data, surfaceData, count);
		return;
	}

	SurfaceData *surface = static_cast<SurfaceData *>(MemoryMgr::mainHeap.Allocate(count * sizeof(SurfaceData), kMemBlockArray));
	if (!surface)
	{
		data.Invalidate();
		return;
	}

	if (!ReadSurfaceRecords(data, surface, count))
	{
		Heap::Release(surface, true);
		return;
	}

	// The old records are freed only after the new ones have been read completely, so a failed
	// read keeps them. FreeSurfaceData also resets pointer and count, so it must come before the
	// two assignments.
	FreeSurfaceData();
	surfaceData = surface;
	surfaceCount = (int32) count;
}

int32 GeometryObject::GetCategoryCount(void) const
{
	return (2);
}

// For an index other than 0 and 1 the result is 0 and *title is not written.
Type GeometryObject::GetCategoryType(int32 index, const char **title) const
{
	Type category = (index == 0) ? 'GEOM' : ((index == 1) ? 'COLL' : 0);
	if (category != 0)
	{
		*title = InterfaceMgr::GetEngineString(StringID(category));
	}

	return (category);
}

int32 GeometryObject::GetCategorySettingCount(Type category) const
{
	if (category == 'GEOM')
	{
		return (kGeometrySettingCount);
	}

	return ((category == 'COLL') ? kCollisionSettingCount : 0);
}

Setting *GeometryObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category == 'GEOM')
	{
		return (GetGeometrySetting(index, flags));
	}

	return ((category == 'COLL') ? GetCollisionSetting(index) : nullptr);
}

void GeometryObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category == 'GEOM')
	{
		SetGeometrySetting(setting);
	}
	else if (category == 'COLL')
	{
		SetCollisionSetting(setting);
	}
}

Setting *GeometryObject::GetGeometrySetting(int32 index, uint32 flags) const
{
	const FlagSettingRow *entry = FlagSettingRow::Find(kGeometryFlagSettings, index);
	if (entry)
	{
		// Several objects at once share only their visibility, marking and stencil shadow flags.
		if ((flags & kConfigureMultiple) && (index != 1) && (index != 9) && (index != 15))
		{
			// The category still reports 17 settings for several objects, so a caller that goes
			// through the indices must expect null for the ones left out.
			return (nullptr);
		}

		bool value = ((geometryFlags & entry->flag) != 0);
		// STEN is shown as the opposite of its inhibit flag, so its box is checked while the flag
		// is clear; SetGeometrySetting inverts it back.
		return (entry->NewSetting('GEOM', (entry->identifier == 'STEN') ? !value : value));
	}

	entry = FlagSettingRow::Find(kGeometryOtherSettings, index);
	if ((!entry) || (flags & kConfigureMultiple))
	{
		return (nullptr);
	}

	// An identifier of 0 marks a heading row, which carries no value.
	if (entry->identifier == 0)
	{
		return (entry->NewSetting('GEOM', false));
	}

	float bias = (entry->identifier == 'BIAS') ? levelBias : detailBias;
	return (new TextSetting(entry->identifier, bias, InterfaceMgr::GetEngineString(StringID('GEOM', entry->heading, entry->identifier))));
}

void GeometryObject::SetGeometrySetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	if (((identifier == 'BIAS') || (identifier == 'SHDB')) && (setting->GetSettingType() == 'TEXT'))
	{
		float bias = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
		// Text that gives an infinity or no number leaves the old bias in place, the same rule
		// ReadBias keeps for stored data.
		if (std::isfinite(bias))
		{
			((identifier == 'BIAS') ? levelBias : detailBias) = bias;
		}

		return;
	}

	bool value;
	const FlagSettingRow *entry = FlagSettingRow::FindIdentifier(kGeometryFlagSettings, identifier);
	// Identifiers outside the flag table are ignored, as is a bias setting that is not text, since
	// neither bias has a row there.
	if ((!entry) || (!GetBooleanSetting(setting, &value)))
	{
		return;
	}

	if (identifier == 'STEN')
	{
		value = !value;
	}

	geometryFlags = (value) ? (geometryFlags | entry->flag) : (geometryFlags & ~entry->flag);
}

Setting *GeometryObject::GetCollisionSetting(int32 index) const
{
	if (index == 0)
	{
		return (new HeadingSetting('COLL', InterfaceMgr::GetEngineString(StringID('COLL', 'COLL'))));
	}

	if (index == 1)
	{
		// The box is checked unless the mask is exactly kCollisionExcludeAll; a mask with each
		// single kind set still shows as checked.
		return (new BooleanSetting('DTCT', collisionExclusionMask != kCollisionExcludeAll, InterfaceMgr::GetEngineString(StringID('COLL', 'COLL', 'DTCT'))));
	}

	if (index == 2)
	{
		return (new IntegerSetting('LEVL', collisionLevel, InterfaceMgr::GetEngineString(StringID('COLL', 'COLL', 'LEVL')), 0, kMaxCollisionLevelSetting, 1));
	}

	const FlagSettingRow *entry = FlagSettingRow::Find(kCollisionSettings, index);
	if (!entry)
	{
		return (nullptr);
	}

	// A checked box means that the kind is excluded, since the bits belong to the exclusion mask.
	return (entry->NewSetting('COLL', (collisionExclusionMask & entry->flag) != 0));
}

void GeometryObject::SetCollisionSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	if ((identifier == 'LEVL') && (setting->GetSettingType() == 'INT '))
	{
		// An integer setting takes any value; the level stays between 0 and the last level.
		int32 level = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
		collisionLevel = (level > 0) ? level : 0;
		LimitCollisionLevel();
		return;
	}

	bool value;
	if (!GetBooleanSetting(setting, &value))
	{
		return;
	}
	if (identifier == 'DTCT')
	{
		// Turning DTCT on keeps only the bits of the known kinds: 0xFFFFFFFF becomes 0xA30E, which
		// still excludes each kind but lets its box be cleared again. A mask such as 0x8000 is
		// unchanged, so the step does no harm when DTCT was already on.
		collisionExclusionMask = (value) ? (collisionExclusionMask & kCollisionKindMask) : kCollisionExcludeAll;
		return;
	}

	const FlagSettingRow *entry = FlagSettingRow::FindIdentifier(kCollisionSettings, identifier);
	if (!entry)
	{
		return;
	}

	// A geometry out of all collision stays out until DTCT brings it back.
	if (value)
	{
		collisionExclusionMask |= entry->flag;
	}
	else if (collisionExclusionMask != kCollisionExcludeAll)
	{
		// Clearing one bit of 0xFFFFFFFF would make the mask differ from kCollisionExcludeAll and
		// so switch DTCT back on, which is why that value is left out here.
		collisionExclusionMask &= ~entry->flag;
	}
}

BoundedGeometryObject::BoundedGeometryObject(uint32 type) : GeometryObject(type), boundingSphere(Point3D(0.0F, 0.0F, 0.0F), 0.0F)
{
}

// The sphere follows the terminator of the chunk list without a header of its own, so Unpack must
// read the two parts in this same order.
void BoundedGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	GeometryObject::Pack(data, packFlags);
	data << boundingSphere.center << boundingSphere.radius;
}

void BoundedGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	GeometryObject::Unpack(data, unpackFlags);
	ReadBoundingSphere(data, &boundingSphere);
}

// Reads into locals and sets the sphere only at the end, so a failure leaves it unchanged. A
// radius of 0 is accepted and -1 is not; NaN needs the separate finite test, because comparing it
// with 0 is false.
bool BoundedGeometryObject::ReadBoundingSphere(Unpacker& data, BoundingSphere *sphere)
{
	Vector3D center;
	float radius;
	data >> center >> radius;
	if (data.GetResult() != kEngineOkay)
	{
		return (false);
	}

	// The sphere bounds the node for every visibility test.
	if ((!std::isfinite(center.x)) || (!std::isfinite(center.y)) || (!std::isfinite(center.z)) || (!std::isfinite(radius)) || (radius < 0.0F))
	{
		data.Invalidate();
		return (false);
	}

	sphere->Set(Point3D(center.x, center.y, center.z), radius);
	return (true);
}
