#include "geometry/GeometryObject.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "world/NodeTree.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kGeometryChunkFlags				= 'FLAG',
		kGeometryChunkEffectFlags		= 'EFLG',
		kGeometryChunkSpace				= 'SPAC',
		kGeometryChunkLevelBias			= 'BIAS',
		kGeometryChunkDetailBias		= 'SHDB',
		kGeometryChunkCollisionData		= 'CDAT',
		kGeometryChunkSurfaceData		= 'SURF'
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

	constexpr int32 kGeometrySettingCount = 17;

	// The rows of the 'COLL' category after its heading and DTCT, each check box bound to a collision kind. The
	// collision level has no row: its bound is the level count, which belongs to the levels.
	const FlagSettingRow kCollisionSettings[] =
	{
		{2, 'CFLG', 0, 0},
		{3, 'CFLG', 'CHAR', kCollisionCharacter},
		{4, 'CFLG', 'PROJ', kCollisionProjectile},
		{5, 'CFLG', 'VHCL', kCollisionVehicle},
		{6, 'CFLG', 'CAMR', kCollisionCamera},
		{7, 'CFLG', 'INTR', kCollisionInteraction},
		{8, 'OFLG', 0, 0},
		{9, 'OFLG', 'SITE', kCollisionSight},
		{10, 'OFLG', 'SOND', kCollisionSound}
	};

	constexpr int32 kCollisionSettingCount = 11;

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
				ReverseWords(surface[a].textureAlignment, 10);
			}
		}

		return (true);
	}

	// A bias from the data must be a number: the world adds it to a level it truncates.
	void ReadBias(Unpacker& data, float *bias)
	{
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

GeometryObject::GeometryObject(uint32 type) : Object(kObjectGeometry)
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
	surfaceCount = 0;
	surfaceData = nullptr;
}

GeometryObject::~GeometryObject()
{
	FreeSurfaceData();
}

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

	surfaceCount = count;
	return (true);
}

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

bool GeometryObject::ExteriorSphere(const Point3D&, float) const
{
	return (false);
}

void GeometryObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << geometryType;
}

void GeometryObject::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{kGeometryChunkFlags, 4} << geometryFlags;
	data << ChunkHeader{kGeometryChunkEffectFlags, 4} << effectFlags;
	data << ChunkHeader{kGeometryChunkSpace, 4} << geometrySpace;

	if (levelBias != 0.0F)
	{
		data << ChunkHeader{kGeometryChunkLevelBias, 4} << levelBias;
	}

	if (detailBias != 0.0F)
	{
		data << ChunkHeader{kGeometryChunkDetailBias, 4} << detailBias;
	}

	data << ChunkHeader{kGeometryChunkCollisionData, 8} << collisionExclusionMask << collisionLevel;

	if (surfaceData)
	{
		uint32 size = (uint32) surfaceCount * sizeof(SurfaceData);
		data << ChunkHeader{kGeometryChunkSurfaceData, size + 4} << (uint32) surfaceCount;
		data.WriteData(surfaceData, size);
	}

	data << TerminatorChunk;
}

void GeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &GeometryObject::UnpackChunk, data, unpackFlags);
}

bool GeometryObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case kGeometryChunkFlags:

			data >> geometryFlags;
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
			collisionLevel = level;
			return (true);
		}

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

void GeometryObject::UnpackSurfaceData(Unpacker& data)
{
	uint32 count;
	data >> count;
	if (data.GetResult() != kEngineOkay)
	{
		return;
	}

	if (!data.CheckArraySize((int32) count, sizeof(SurfaceData)))
	{
		return;
	}

	// The kind's own records have room for its count only.
	bool staticStorage = ((buildFlags & kGeometryBuildStaticSurfaces) != 0);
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

	FreeSurfaceData();
	surfaceData = surface;
	surfaceCount = (int32) count;
}

int32 GeometryObject::GetCategoryCount(void) const
{
	return (2);
}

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
			return (nullptr);
		}

		bool value = ((geometryFlags & entry->flag) != 0);
		return (entry->NewSetting('GEOM', (entry->identifier == 'STEN') ? !value : value));
	}

	entry = FlagSettingRow::Find(kGeometryOtherSettings, index);
	if ((!entry) || (flags & kConfigureMultiple))
	{
		return (nullptr);
	}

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
		if (std::isfinite(bias))
		{
			((identifier == 'BIAS') ? levelBias : detailBias) = bias;
		}

		return;
	}

	bool value;
	const FlagSettingRow *entry = FlagSettingRow::FindIdentifier(kGeometryFlagSettings, identifier);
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
		return (new BooleanSetting('DTCT', collisionExclusionMask != kCollisionExcludeAll, InterfaceMgr::GetEngineString(StringID('COLL', 'COLL', 'DTCT'))));
	}

	const FlagSettingRow *entry = FlagSettingRow::Find(kCollisionSettings, index);
	if (!entry)
	{
		return (nullptr);
	}

	return (entry->NewSetting('COLL', (collisionExclusionMask & entry->flag) != 0));
}

void GeometryObject::SetCollisionSetting(const Setting *setting)
{
	bool value;
	if (!GetBooleanSetting(setting, &value))
	{
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	if (identifier == 'DTCT')
	{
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
		collisionExclusionMask &= ~entry->flag;
	}
}
