/*
 * Builds the fog, shadow, ambient and acoustics spaces of a world in two layers: an object that
 * holds size and settings, and a node that places it and ties it to a zone. In both layers
 * Construct picks the class from a type code. SpaceObject owns the shared sequence for packing,
 * unpacking and editing, and calls virtual functions for what differs between kinds. A node
 * reaches its object through Space::GetObject, which returns it only if both carry the same space
 * type, and the casts in the nodes rely on that. Preprocess must run before a fog node uses the
 * SIMD tests or an acoustics node has a sound room.
 */
#include "world/Space.h"
#include "core/ResourceTypes.h"
#include "core/StringTable.h"
#include "devices/SoundMgr.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"
#include "world/Region.h"

#include <cmath>

using namespace Kz;

namespace
{
	// These codes are written into packed data, so changing one makes older data unreadable for
	// that chunk. Fog and ambient can both use 'FLAG' because each class matches only its own
	// codes.
	enum : uint32
	{
		kFogChunkFlags			= 'FLAG',
		kFogChunkParameters		= 'PARM',
		kFogChunkFunction		= 'FUNC',
		kFogChunkExclusion		= 'EXCL',

		kAmbientChunkMap		= 'AMBT',
		kAmbientChunkFlags		= 'FLAG',
		kAmbientChunkRadius		= 'SRAD',
		kAmbientChunkExponent	= 'OEXP',
		kAmbientChunkTexture	= 'TXTR',

		kAcousticsChunkReflection	= 'REFL',
		kAcousticsChunkReverb		= 'RVRB',
		kAcousticsChunkAbsorption	= 'ABSP'
	};

	// Each count has to agree with the indices GetSpaceSetting answers. For fog that is 0 to 3 in
	// the switch, 4 and 5 in the flag table and 6 to 10 in the exclusion table, 11 in all.
	constexpr int32 kFogSettingCount = 11;
	constexpr int32 kAmbientSettingCount = 8;
	constexpr int32 kAcousticsSettingCount = 5;

	constexpr float kDefaultFogDensity = 0.05F;
	constexpr float kMinAmbientExponent = 1.0F;
	constexpr float kMaxAmbientExponent = 4.0F;

	const char kMissingTextureName[] = "Kz/missing";

	// The fog flags and the exclusion bits as check boxes, by setting index.
	const FlagSettingRow kFogFlagSettings[] =
	{
		{4, kSpaceFog, 'OCCL', kFogOcclusionInhibit},
		{5, kSpaceFog, 'CBAR', kFogCameraBarrier}
	};

	// The indices carry on from the flag table. The first row has neither identifier nor flag, so
	// it stands for no bit of the mask; ApplyFlag with a flag of 0 returns the mask unchanged.
	const FlagSettingRow kFogExclusionSettings[] =
	{
		{6, 'EXCL', 0, 0},
		{7, 'EXCL', 'DRCT', kFogExcludeDirect},
		{8, 'EXCL', 'REFL', kFogExcludeReflection},
		{9, 'EXCL', 'REFR', kFogExcludeRefraction},
		{10, 'EXCL', 'CAMR', kFogExcludeCamera}
	};

	uint32 ApplyFlag(uint32 flags, uint32 flag, bool value)
	{
		return ((value) ? flags | flag : flags & ~flag);
	}

	// Add a half, then truncate.
	int32 RoundToInteger(float value)
	{
		// Meant for values that are not negative: 49.6 becomes 50.1 and then 50, but -1.6 becomes
		// -1.1 and then -1.
		return ((int32) (value + 0.5F));
	}

	const char *SpaceString(Type a, Type b)
	{
		return (InterfaceMgr::GetEngineString(StringID(a, b)));
	}

	const char *SpaceString(Type a, Type b, Type c)
	{
		return (InterfaceMgr::GetEngineString(StringID(a, b, c)));
	}

	// A float typed as text, or nothing when the text is not a usable number.
	bool ReadFloatSetting(const Setting *setting, float *value)
	{
		float f = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
		// Infinity and NaN are refused before the output is written, so a caller may pass the
		// field itself and keep its old value on failure.
		if (!std::isfinite(f))
		{
			return (false);
		}

		*value = f;
		return (true);
	}

	bool ValidAmbientTextureSize(int32 size)
	{
		// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is
		// 64. Zero passes that test too, so it is up to the lower bound to keep it out.
		return ((size >= AmbientSpaceObject::kMinAmbientTextureSize) && (size <= AmbientSpaceObject::kMaxAmbientTextureSize) && ((size & (size - 1)) == 0));
	}

	bool ValidMapName(const char *name)
	{
		int32 length = Text::GetTextLength(name);
		// The name must both fit the fixed-size string of the object and be a valid resource name;
		// the length is tested first.
		return ((length <= AmbientSpaceObject::kMaxAmbientMapNameLength) && (ResourceSetting::ValidResourceName(name, length)));
	}

	Texture *GetAmbientMapTexture(const char *name, int32 index)
	{
		// The caller holds a reference to the texture it gets and gives it back with Release, as
		// SetAmbientMap and the destructor do.
		return (Texture::GetWithFallback(name, index, kMissingTextureName));
	}

	// The fog rectangle against a region and against the occluder chain.
	bool FogSpaceVisible(const Node *node, const Region *region)
	{
		// The cast is unchecked. It holds because FogSpace installs these functions on its own
		// nodes only.
		return (region->PolygonVisible(4, static_cast<const FogSpace *>(node)->GetWorldCornerArray()));
	}

	bool FogSpaceVisibleSIMD(const Node *node, const Region *region)
	{
		return (region->PolygonVisibleSIMD(4, static_cast<const FogSpace *>(node)->GetWorldCornerArray()));
	}

	// The test is a template argument so that the scalar and SIMD versions share one walk of the
	// chain. The first region that reports the polygon occluded ends it, and an empty chain gives
	// false.
	template <bool (Region::*occluded)(int32, const Point3D *) const> bool FogSpaceOccludedBy(const Node *node, const Region *occluder)
	{
		const Point3D *corner = static_cast<const FogSpace *>(node)->GetWorldCornerArray();
		for (; occluder; occluder = occluder->Next())
		{
			if ((occluder->*occluded)(4, corner))
			{
				return (true);
			}
		}

		return (false);
	}
}

// The volume is a member of the derived class and is not yet constructed when this runs, so its
// address may be stored here but not used.
SpaceObject::SpaceObject(uint32 type, Volume *volume) : Object(kObjectSpace)
{
	spaceVolume = volume;
	spaceType = type;
}

SpaceObject *SpaceObject::Construct(Unpacker& data, uint32)
{
	// The type is peeked at, not consumed, so it is still in the data for the next read. The
	// result is checked before the type is used, since a failed read gives no meaningful value.
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kSpaceFog:

			return (new FogSpaceObject);

		case kSpaceShadow:

			return (new ShadowSpaceObject);

		case kSpaceAmbient:

			return (new AmbientSpaceObject);

		case kSpaceAcoustics:

			return (new AcousticsSpaceObject);
	}

	// A type that names no kind gives null, as a failed read does, so callers need a single test.
	return (nullptr);
}

int32 SpaceObject::GetObjectSize(float *size) const
{
	return (spaceVolume->GetVolumeSize(size));
}

void SpaceObject::SetObjectSize(const float *size)
{
	spaceVolume->SetVolumeSize(size);
}

void SpaceObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << spaceType;
}

// Unpack reads in this same order: base, volume, chunks. The base and the volume are not wrapped
// in chunks here, so reordering either function alone would misread what follows.
void SpaceObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);
	spaceVolume->Pack(data, packFlags);
	PackSpaceChunks(data, packFlags);
	// The terminator closes the list even for a kind that writes no chunks, because Unpack always
	// reads a chunk list.
	data << TerminatorChunk;
}

void SpaceObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	spaceVolume->Unpack(data, unpackFlags);
	UnpackChunkList(this, &SpaceObject::UnpackChunk, data, unpackFlags);
}

bool SpaceObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	// Gives UnpackChunkList one member function to call for all kinds; the virtual call behind it
	// reaches the kind's own chunks. The result tells whether the chunk type was recognised.
	return (UnpackSpaceChunk(chunk, data, unpackFlags));
}

void SpaceObject::PackSpaceChunks(Packer&, uint32) const
{
}

bool SpaceObject::UnpackSpaceChunk(const ChunkHeader *, Unpacker&, uint32)
{
	return (false);
}

int32 SpaceObject::GetSpaceSettingCount(uint32) const
{
	return (0);
}

Setting *SpaceObject::GetSpaceSetting(int32, uint32) const
{
	return (nullptr);
}

void SpaceObject::SetSpaceSetting(const Setting *)
{
}

int32 SpaceObject::GetCategoryCount(void) const
{
	// A kind whose setting count is 0 shows no category at all, rather than an empty one.
	return ((GetSpaceSettingCount(0) != 0) ? 1 : 0);
}

Type SpaceObject::GetCategoryType(int32 index, const char **title) const
{
	// On a bad index the title is left unwritten, so the caller must look at the returned type
	// before using it.
	if ((index != 0) || (GetSpaceSettingCount(0) == 0))
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(spaceType));
	return (spaceType);
}

int32 SpaceObject::GetCategorySettingCount(Type category) const
{
	return ((category == spaceType) ? GetSpaceSettingCount(0) : 0);
}

Setting *SpaceObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	// The index is checked against the count here, so the kinds' GetSpaceSetting functions are
	// given only indices from 0 to count - 1 on this path.
	if ((category != spaceType) || (index < 0) || (index >= GetSpaceSettingCount(0)))
	{
		return (nullptr);
	}

	return (GetSpaceSetting(index, flags));
}

void SpaceObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category == spaceType)
	{
		SetSpaceSetting(setting);
	}
}

FogSpaceObject::FogSpaceObject() : FogSpaceObject(Vector2D(0.0F, 0.0F))
{
}

FogSpaceObject::FogSpaceObject(const Vector2D& size) : SpaceObject(kSpaceFog, &plateVolume), plateVolume(size)
{
	fogFlags = 0;
	fogColor.Set(1.0F, 1.0F, 1.0F, 1.0F);
	fogDensity = kDefaultFogDensity;
	fogFunction = kFogFunctionConstant;
	exclusionMask = 0;
}

// The base gets the address of this object's own volume. Copying the base's pointer instead would
// leave the copy resizing and packing the source's volume.
FogSpaceObject::FogSpaceObject(const FogSpaceObject& fogSpace) : SpaceObject(kSpaceFog, &plateVolume), MainMemory(), plateVolume(fogSpace.plateVolume)
{
	fogFlags = fogSpace.fogFlags;
	fogColor = fogSpace.fogColor;
	fogDensity = fogSpace.fogDensity;
	fogFunction = fogSpace.fogFunction;
	exclusionMask = fogSpace.exclusionMask;
}

Object *FogSpaceObject::Replicate(void) const
{
	return (new FogSpaceObject(*this));
}

float FogSpaceObject::GetOpaqueDistance(void) const
{
	// Solves exp(-density * d) = 1 / (256 - 224m) for d, where m is the brightest colour
	// component, so brighter fog counts as opaque sooner. At density 0.05, white gives ln(32) /
	// 0.05, about 69, and black gives ln(256) / 0.05, about 111. The density must be positive, and
	// the colour components are expected to lie between 0 and 1.
	float m = Fmax(Fmax(fogColor.red, fogColor.green), fogColor.blue);
	return (logf(256.0F - 224.0F * m) / fogDensity);
}

void FogSpaceObject::PackSpaceChunks(Packer& data, uint32) const
{
	data << ChunkHeader{kFogChunkFlags, 4} << fogFlags;
	// The sizes in the headers are written by hand and must follow the fields: four colour floats
	// and the density make 20 bytes.
	data << ChunkHeader{kFogChunkParameters, 20} << fogColor << fogDensity;
	data << ChunkHeader{kFogChunkFunction, 4} << fogFunction;
	// A zero mask is not written. Reading such data leaves the mask as it is, which is 0 in a
	// newly constructed object.
	if (exclusionMask != 0)
	{
		data << ChunkHeader{kFogChunkExclusion, 4} << exclusionMask;
	}
}

bool FogSpaceObject::UnpackSpaceChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	// True means the chunk type was known, not that its data was good; a failed read is reported
	// through the unpacker's result.
	switch (chunk->chunkType)
	{
		case kFogChunkFlags:

			ReadWhole(data, &fogFlags);
			return (true);

		case kFogChunkParameters:
		{
			// Both values go into locals first, so a chunk that fails halfway does not leave a new
			// colour beside the old density.
			ColorRGBA color;
			float density;
			data >> color >> density;
			if (data.GetResult() == kEngineOkay)
			{
				fogColor = color;
				fogDensity = density;
			}

			return (true);
		}

		case kFogChunkFunction:

			ReadWhole(data, &fogFunction);
			return (true);

		case kFogChunkExclusion:

			ReadWhole(data, &exclusionMask);
			return (true);
	}

	return (false);
}

int32 FogSpaceObject::GetSpaceSettingCount(uint32) const
{
	return (kFogSettingCount);
}

Setting *FogSpaceObject::GetSpaceSetting(int32 index, uint32 flags) const
{
	switch (index)
	{
		case 0:

			return (new HeadingSetting(kSpaceFog, SpaceString(kSpaceFog, kSpaceFog)));

		case 1:

			return (new ColorSetting('COLR', fogColor, SpaceString(kSpaceFog, kSpaceFog, 'COLR'), SpaceString(kSpaceFog, kSpaceFog, 'PICK')));

		case 2:

			return (new TextSetting('DENS', fogDensity, SpaceString(kSpaceFog, kSpaceFog, 'DENS')));

		case 3:
		{
			// The index still counts toward the total when several objects are configured
			// together, so callers have to expect null for it.
			if (flags & kConfigureMultiple)
			{
				return (nullptr);
			}

			// Whatever is not the constant function shows as item 1, which SetSpaceSetting turns
			// back into the linear one.
			MenuSetting *menu = new MenuSetting('FUNC', (fogFunction != kFogFunctionConstant) ? 1 : 0, SpaceString(kSpaceFog, kSpaceFog, 'FUNC'), 2);
			// The allocation may yield null, which is then returned as if there were no setting.
			if (menu)
			{
				menu->SetItemTitle(0, InterfaceMgr::GetEngineString(StringID(kSpaceFog, kSpaceFog, 'FUNC', kFogFunctionConstant)));
				menu->SetItemTitle(1, InterfaceMgr::GetEngineString(StringID(kSpaceFog, kSpaceFog, 'FUNC', kFogFunctionLinear)));
			}

			return (menu);
		}
	}

	// Indices from 4 up fall through the switch to the tables, which are searched in turn; an
	// index in neither gives null.
	const FlagSettingRow *row = FlagSettingRow::Find(kFogFlagSettings, index);
	if (row)
	{
		return (row->NewSetting(kSpaceFog, (fogFlags & row->flag) != 0));
	}

	row = FlagSettingRow::Find(kFogExclusionSettings, index);
	return ((row) ? row->NewSetting(kSpaceFog, (exclusionMask & row->flag) != 0) : nullptr);
}

void FogSpaceObject::SetSpaceSetting(const Setting *setting)
{
	// The identifier says which field is meant and the setting type which class the setting has.
	// Both are compared because the casts below are unchecked.
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'COLR') && (settingType == 'COLR'))
	{
		fogColor = static_cast<const ColorSetting *>(setting)->GetColor();
	}
	else if ((identifier == 'DENS') && (settingType == 'TEXT'))
	{
		// The result can be ignored: text that gives no finite number leaves the density as it
		// was.
		ReadFloatSetting(setting, &fogDensity);
	}
	else if ((identifier == 'FUNC') && (settingType == 'MENU'))
	{
		fogFunction = (static_cast<const MenuSetting *>(setting)->GetMenuSelection() != 0) ? kFogFunctionLinear : kFogFunctionConstant;
	}
	else if (settingType == 'BOOL')
	{
		bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
		const FlagSettingRow *row = FlagSettingRow::FindIdentifier(kFogFlagSettings, identifier);
		// The fog flags are tried first, and a match returns so that the same identifier cannot
		// also change the exclusion mask. A check box found in neither table is ignored.
		if (row)
		{
			fogFlags = ApplyFlag(fogFlags, row->flag, value);
			return;
		}

		row = FlagSettingRow::FindIdentifier(kFogExclusionSettings, identifier);
		if (row)
		{
			exclusionMask = ApplyFlag(exclusionMask, row->flag, value);
		}
	}
}

ShadowSpaceObject::ShadowSpaceObject() : ShadowSpaceObject(Vector3D(0.0F, 0.0F, 0.0F))
{
}

ShadowSpaceObject::ShadowSpaceObject(const Vector3D& size) : SpaceObject(kSpaceShadow, &boxVolume), boxVolume(size)
{
}

ShadowSpaceObject::ShadowSpaceObject(const ShadowSpaceObject& shadowSpace) : SpaceObject(kSpaceShadow, &boxVolume), MainMemory(), boxVolume(shadowSpace.boxVolume)
{
}

Object *ShadowSpaceObject::Replicate(void) const
{
	return (new ShadowSpaceObject(*this));
}

AmbientSpaceObject::AmbientSpaceObject() : SpaceObject(kSpaceAmbient, &boxVolume)
{
	// A new object has no map and no texture size until they are set or unpacked.
	ambientFlags = kAmbientSpaceGenerate;
	ambientRadius = 5.0F;
	ambientExponent = 1.0F;
	textureWidth = 0;
	textureHeight = 0;
	textureDepth = 0;
	ambientTexture[0] = nullptr;
	ambientTexture[1] = nullptr;
}

// Delegating first sets both texture pointers to null, which SetAmbientMap needs because it
// releases whatever they held. If it refuses the name, the object keeps its empty name and null
// textures.
AmbientSpaceObject::AmbientSpaceObject(const Vector3D& size, int32 width, int32 height, int32 depth, const char *name) : AmbientSpaceObject()
{
	boxVolume.SetBoxSize(size);
	SetTextureSize(width, height, depth);
	SetAmbientMap(name);
}

AmbientSpaceObject::AmbientSpaceObject(const AmbientSpaceObject& ambientSpace) : SpaceObject(kSpaceAmbient, &boxVolume), MainMemory(), boxVolume(ambientSpace.boxVolume)
{
	ambientFlags = ambientSpace.ambientFlags;
	ambientRadius = ambientSpace.ambientRadius;
	ambientExponent = ambientSpace.ambientExponent;
	textureWidth = ambientSpace.textureWidth;
	textureHeight = ambientSpace.textureHeight;
	textureDepth = ambientSpace.textureDepth;
	ambientMapName = ambientSpace.ambientMapName;

	for (int32 a = 0; a < 2; a++)
	{
		ambientTexture[a] = ambientSpace.ambientTexture[a];
		if (ambientTexture[a])
		{
			// The copy shares the textures, and each object's destructor releases them, so the
			// copy needs references of its own.
			ambientTexture[a]->AddReference();
		}
	}
}

AmbientSpaceObject::~AmbientSpaceObject()
{
	for (int32 a = 0; a < 2; a++)
	{
		if (ambientTexture[a])
		{
			ambientTexture[a]->Release();
		}
	}
}

Object *AmbientSpaceObject::Replicate(void) const
{
	return (new AmbientSpaceObject(*this));
}

bool AmbientSpaceObject::SetAmbientMap(const char *name)
{
	// The name is checked before anything changes, so a refused name leaves the old name and
	// textures in place.
	if (!ValidMapName(name))
	{
		return (false);
	}

	ambientMapName = name;

	// The new textures are taken before the old ones go, so that a texture in both stays loaded.
	Texture *previous[2] = {ambientTexture[0], ambientTexture[1]};
	for (int32 a = 0; a < 2; a++)
	{
		ambientTexture[a] = GetAmbientMapTexture(name, a);
	}

	for (int32 a = 0; a < 2; a++)
	{
		if (previous[a])
		{
			previous[a]->Release();
		}
	}

	return (true);
}

void AmbientSpaceObject::PackSpaceChunks(Packer& data, uint32) const
{
	// The map name is the one chunk here without a fixed size, so its length is computed from the
	// string by the packer.
	data << ChunkHeader{kAmbientChunkMap, Packer::GetStringSize(ambientMapName)};
	data.WriteString(ambientMapName);
	data << ChunkHeader{kAmbientChunkFlags, 4} << ambientFlags;
	data << ChunkHeader{kAmbientChunkRadius, 4} << ambientRadius;
	data << ChunkHeader{kAmbientChunkExponent, 4} << ambientExponent;
	data << ChunkHeader{kAmbientChunkTexture, 12} << textureWidth << textureHeight << textureDepth;
}

bool AmbientSpaceObject::UnpackSpaceChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kAmbientChunkMap:
		{
			// A name too long, or one that could leave the resource folders, fails the data rather than
			// being cut or loaded.
			char name[kMaxAmbientMapNameLength + 1];
			data.ReadString(name, kMaxAmbientMapNameLength);
			// The name is used only after a good read, as the buffer cannot be relied on
			// otherwise. A refused name marks the whole unpacking as failed.
			if ((data.GetResult() == kEngineOkay) && (!SetAmbientMap(name)))
			{
				data.Invalidate();
			}

			return (true);
		}

		case kAmbientChunkFlags:

			ReadWhole(data, &ambientFlags);
			return (true);

		case kAmbientChunkRadius:

			ReadWhole(data, &ambientRadius);
			return (true);

		case kAmbientChunkExponent:

			ReadWhole(data, &ambientExponent);
			return (true);

		case kAmbientChunkTexture:
		{
			int32 size[3];
			data.ReadArray(3, size);
			// The three sizes are applied together, so a short chunk leaves the former dimensions
			// alone.
			if (data.GetResult() == kEngineOkay)
			{
				SetTextureSize(size[0], size[1], size[2]);
			}

			return (true);
		}
	}

	return (false);
}

int32 AmbientSpaceObject::GetSpaceSettingCount(uint32) const
{
	return (kAmbientSettingCount);
}

Setting *AmbientSpaceObject::GetSpaceSetting(int32 index, uint32 flags) const
{
	// No setting is offered when several objects are configured at once, though the count stays at
	// 8, so callers get null for each index.
	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (new HeadingSetting(kSpaceAmbient, SpaceString(kSpaceAmbient, kSpaceAmbient)));

		case 1:

			return (new BooleanSetting('GENR', (ambientFlags & kAmbientSpaceGenerate) != 0, SpaceString(kSpaceAmbient, kSpaceAmbient, 'GENR')));

		case 2:

			return (new TextSetting('SRAD', ambientRadius, SpaceString(kSpaceAmbient, kSpaceAmbient, 'SRAD')));

		case 3:

			return (new FloatSetting('OEXP', ambientExponent, SpaceString(kSpaceAmbient, kSpaceAmbient, 'OEXP'), kMinAmbientExponent, kMaxAmbientExponent, 0.1F));

		case 4:

			return (new PowerTwoSetting('WIDE', textureWidth, SpaceString(kSpaceAmbient, kSpaceAmbient, 'WIDE'), kMinAmbientTextureSize, kMaxAmbientTextureSize));

		case 5:

			return (new PowerTwoSetting('HIGH', textureHeight, SpaceString(kSpaceAmbient, kSpaceAmbient, 'HIGH'), kMinAmbientTextureSize, kMaxAmbientTextureSize));

		case 6:

			return (new PowerTwoSetting('DEEP', textureDepth, SpaceString(kSpaceAmbient, kSpaceAmbient, 'DEEP'), kMinAmbientTextureSize, kMaxAmbientTextureSize));

		case 7:

			return (new ResourceSetting('TNAM', ambientMapName, SpaceString(kSpaceAmbient, kSpaceAmbient, 'TNAM'), SpaceString(kSpaceAmbient, kSpaceAmbient, 'TPCK'), &Resource<TextureResource>::descriptor));
	}

	return (nullptr);
}

void AmbientSpaceObject::SetSpaceSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'GENR') && (settingType == 'BOOL'))
	{
		ambientFlags = ApplyFlag(ambientFlags, kAmbientSpaceGenerate, static_cast<const BooleanSetting *>(setting)->GetBooleanValue());
	}
	else if ((identifier == 'SRAD') && (settingType == 'TEXT'))
	{
		float radius;
		if (ReadFloatSetting(setting, &radius))
		{
			// Small and negative radii are raised to the minimum; there is no upper limit here.
			ambientRadius = Fmax(radius, kMinAmbientRadius);
		}
	}
	else if ((identifier == 'OEXP') && (settingType == 'FLOT'))
	{
		// A setting can arrive in a message, past the slider's limits.
		float exponent = static_cast<const FloatSetting *>(setting)->GetFloatValue();
		// Written as two accepting comparisons, so a NaN fails them and is dropped. A value out of
		// range is ignored, not clamped.
		if ((exponent >= kMinAmbientExponent) && (exponent <= kMaxAmbientExponent))
		{
			ambientExponent = exponent;
		}
	}
	else if (settingType == 'POW2')
	{
		int32 size = static_cast<const PowerTwoSetting *>(setting)->GetIntegerValue();
		// One check covers all three dimensions, and a size that fails it changes none of them.
		if (!ValidAmbientTextureSize(size))
		{
			return;
		}

		if (identifier == 'WIDE')
		{
			textureWidth = size;
		}
		else if (identifier == 'HIGH')
		{
			textureHeight = size;
		}
		else if (identifier == 'DEEP')
		{
			textureDepth = size;
		}
	}
	else if ((identifier == 'TNAM') && (settingType == 'RSRC'))
	{
		// Only the name: the map is made from it later, and loaded when the object is read again.
		const char *name = static_cast<const ResourceSetting *>(setting)->GetResourceName();
		// An unusable name is ignored and the former one stays. The textures already loaded are
		// not touched, so until a reload they may belong to a different name.
		if (ValidMapName(name))
		{
			ambientMapName = name;
		}
	}
}

AcousticsSpaceObject::AcousticsSpaceObject() : AcousticsSpaceObject(Vector3D(0.0F, 0.0F, 0.0F))
{
}

AcousticsSpaceObject::AcousticsSpaceObject(const Vector3D& size) : SpaceObject(kSpaceAcoustics, &boxVolume), boxVolume(size)
{
	// The decay time is in milliseconds. An absorption factor of 1 is shown as 0 in the settings,
	// meaning nothing is absorbed.
	reflectionVolume = 1.0F;
	reflectionHFRatio = 0.5F;
	reverbDecayTime = 500.0F;
	absorptionFactor = 1.0F;
}

AcousticsSpaceObject::AcousticsSpaceObject(const AcousticsSpaceObject& acousticsSpace) : SpaceObject(kSpaceAcoustics, &boxVolume), MainMemory(), boxVolume(acousticsSpace.boxVolume)
{
	reflectionVolume = acousticsSpace.reflectionVolume;
	reflectionHFRatio = acousticsSpace.reflectionHFRatio;
	reverbDecayTime = acousticsSpace.reverbDecayTime;
	absorptionFactor = acousticsSpace.absorptionFactor;
}

Object *AcousticsSpaceObject::Replicate(void) const
{
	return (new AcousticsSpaceObject(*this));
}

void AcousticsSpaceObject::PackSpaceChunks(Packer& data, uint32) const
{
	data << ChunkHeader{kAcousticsChunkReflection, 8} << reflectionVolume << reflectionHFRatio;
	data << ChunkHeader{kAcousticsChunkReverb, 4} << reverbDecayTime;
	data << ChunkHeader{kAcousticsChunkAbsorption, 4} << absorptionFactor;
}

bool AcousticsSpaceObject::UnpackSpaceChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kAcousticsChunkReflection:
		{
			// Read as a pair into a local array so that a failed read changes neither reflection
			// value.
			float value[2];
			data.ReadArray(2, value);
			if (data.GetResult() == kEngineOkay)
			{
				reflectionVolume = value[0];
				reflectionHFRatio = value[1];
			}

			return (true);
		}

		case kAcousticsChunkReverb:

			ReadWhole(data, &reverbDecayTime);
			return (true);

		case kAcousticsChunkAbsorption:

			ReadWhole(data, &absorptionFactor);
			return (true);
	}

	return (false);
}

int32 AcousticsSpaceObject::GetSpaceSettingCount(uint32) const
{
	return (kAcousticsSettingCount);
}

Setting *AcousticsSpaceObject::GetSpaceSetting(int32 index, uint32 flags) const
{
	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (new HeadingSetting(kSpaceAcoustics, SpaceString(kSpaceAcoustics, kSpaceAcoustics)));

		case 1:

			// Shown in percent, so a volume of 1.0 reads 100 and the slider reaches up to 2.0.
			return (new IntegerSetting('REFV', RoundToInteger(reflectionVolume * 100.0F), SpaceString(kSpaceAcoustics, kSpaceAcoustics, 'REFV'), 0, 200, 1));

		case 2:

			return (new IntegerSetting('REFH', RoundToInteger(reflectionHFRatio * 100.0F), SpaceString(kSpaceAcoustics, kSpaceAcoustics, 'REFH'), 0, 100, 1));

		case 3:

			// Kept in milliseconds but edited in seconds: the default of 500 shows as 0.5.
			return (new FloatSetting('RVBT', reverbDecayTime * 0.001F, SpaceString(kSpaceAcoustics, kSpaceAcoustics, 'RVBT'), 0.0F, 4.0F, 0.01F));

		case 4:

			// Shown as the loss in thousandths, so 0 to 100 covers factors from 1.0 down to 0.9.
			// Rounding matters: for 0.98 the float product is about 19.99998, which plain
			// truncation would show as 19 and not 20.
			return (new IntegerSetting('ABSP', RoundToInteger((1.0F - absorptionFactor) * 1000.0F), SpaceString(kSpaceAcoustics, kSpaceAcoustics, 'ABSP'), 0, 100, 1));
	}

	return (nullptr);
}

void AcousticsSpaceObject::SetSpaceSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'RVBT') && (settingType == 'FLOT'))
	{
		reverbDecayTime = static_cast<const FloatSetting *>(setting)->GetFloatValue() * 1000.0F;
		return;
	}

	// The decay time was the only float setting. The rest are integers, and the type must be
	// confirmed before the cast below. The trailing space belongs to the four-character code.
	if (settingType != 'INT ')
	{
		return;
	}

	int32 value = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
	if (identifier == 'REFV')
	{
		reflectionVolume = (float) value * 0.01F;
	}
	else if (identifier == 'REFH')
	{
		reflectionHFRatio = (float) value * 0.01F;
	}
	else if (identifier == 'ABSP')
	{
		// The inverse of GetSpaceSetting: 20 thousandths gives back 0.98.
		absorptionFactor = 1.0F - (float) value * 0.001F;
	}
}

Space::Space(uint32 type) : Node(kNodeSpace)
{
	spaceType = type;
}

Space::Space(const Space& space) : Node(space)
{
	spaceType = space.spaceType;
}

void Space::AttachNewObject(SpaceObject *object)
{
	if (object)
	{
		// The node takes the object before the creator's reference is released; the other way
		// round, the object could be gone before the node holds it. A null from a failed
		// allocation leaves the node without an object.
		SetObject(object);
		object->Release();
	}
}

SpaceObject *Space::GetObject(void) const
{
	Object *object = Node::GetObject();
	// The object type must be checked before the cast, since only a SpaceObject has a space type
	// to compare.
	if ((!object) || (object->GetObjectType() != kObjectSpace))
	{
		return (nullptr);
	}

	SpaceObject *spaceObject = static_cast<SpaceObject *>(object);
	// A space object of another kind counts as no object, which lets callers cast the result
	// straight to the kind that matches the node.
	return ((spaceObject->GetSpaceType() == spaceType) ? spaceObject : nullptr);
}

void Space::PackType(Packer& data) const
{
	Node::PackType(data);
	data << spaceType;
}

bool Space::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const SpaceObject *object = GetObject();
	// Without an object there is no size, so the sphere is left unwritten and false says so.
	if (!object)
	{
		return (false);
	}

	object->CalculateBoundingSphere(sphere);
	return (true);
}

Space *Space::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// The cases mirror SpaceObject::Construct, so a new kind of space has to be added to both.
	switch (type)
	{
		case kSpaceFog:

			return (new FogSpace);

		case kSpaceShadow:

			return (new ShadowSpace);

		case kSpaceAmbient:

			return (new AmbientSpace);

		case kSpaceAcoustics:

			return (new AcousticsSpace);
	}

	return (nullptr);
}

Space *Space::GetSpace(Node *node, uint32 type)
{
	// A null node is accepted and gives null. The node type is tested before the cast because
	// spaceType exists only in spaces.
	if ((!node) || (node->GetNodeType() != kNodeSpace))
	{
		return (nullptr);
	}

	Space *space = static_cast<Space *>(node);
	return ((space->spaceType == type) ? space : nullptr);
}

FogSpace::FogSpace() : Space(kSpaceFog), zoneLink(this)
{
	InitializeFogSpace();
}

FogSpace::FogSpace(const Vector2D& size) : Space(kSpaceFog), zoneLink(this)
{
	InitializeFogSpace();
	AttachNewObject(new FogSpaceObject(size));
}

// The link is built anew and not copied, so the copy is in no zone's list until it enters a zone.
// Its corners also start at zero.
FogSpace::FogSpace(const FogSpace& fogSpace) : Space(fogSpace), zoneLink(this)
{
	InitializeFogSpace();
}

void FogSpace::InitializeFogSpace(void)
{
	for (int32 a = 0; a < 4; a++)
	{
		worldCorner[a].Set(0.0F, 0.0F, 0.0F);
	}

	// The scalar tests serve until Preprocess chooses between them and the SIMD ones.
	SetVisibilityProc(&FogSpaceVisible);
	SetOcclusionProc(&FogSpaceOccludedBy<&Region::PolygonOccluded>);
	// The bit is added to the mask so that updates the base asked for are kept. It requests the
	// pass that computes the world corners.
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

Node *FogSpace::Replicate(void) const
{
	return (new FogSpace(*this));
}

void FogSpace::Preprocess(void)
{
	Space::Preprocess();

	if (Region::SIMDEnabled())
	{
		SetVisibilityProc(&FogSpaceVisibleSIMD);
		SetOcclusionProc(&FogSpaceOccludedBy<&Region::PolygonOccludedSIMD>);
	}
	else
	{
		SetVisibilityProc(&FogSpaceVisible);
		SetOcclusionProc(&FogSpaceOccludedBy<&Region::PolygonOccluded>);
	}

	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

void FogSpace::CalculatePostTransform1(void)
{
	const SpaceObject *object = GetObject();
	if (!object)
	{
		return;
	}

	// The cast is sound because GetObject has already matched the object to this node's fog type.
	const Vector2D& size = static_cast<const FogSpaceObject *>(object)->GetPlateSize();
	const Transform4D& transform = GetWorldTransform();
	Vector3D x = transform[0] * size.x;
	Vector3D y = transform[1] * size.y;
	const Point3D& p = transform.GetTranslation();
	// The corners go round the rectangle in order. An untransformed 2 by 3 plate gives (0,0),
	// (2,0), (2,3), (0,3); swapping the last two would make the polygon cross itself.
	worldCorner[0] = p;
	worldCorner[1] = p + x;
	worldCorner[2] = p + x + y;
	worldCorner[3] = p + y;
}

void FogSpace::EnterZone(Zone *zone)
{
	// The zone lists its fog spaces through the link held in the node, so no list entry has to be
	// allocated.
	zone->GetFogSpaceList()->Append(&zoneLink);
	Space::EnterZone(zone);
}

void FogSpace::Detach(void)
{
	// The link leaves the zone's fog list along with the node; otherwise the list would still lead
	// to a detached space.
	zoneLink.Detach();
	Space::Detach();
}

ShadowSpace::ShadowSpace() : Space(kSpaceShadow)
{
}

ShadowSpace::ShadowSpace(const Vector3D& size) : Space(kSpaceShadow)
{
	AttachNewObject(new ShadowSpaceObject(size));
}

ShadowSpace::ShadowSpace(const ShadowSpace& shadowSpace) : Space(shadowSpace)
{
}

Node *ShadowSpace::Replicate(void) const
{
	return (new ShadowSpace(*this));
}

AmbientSpace::AmbientSpace() : Space(kSpaceAmbient)
{
}

AmbientSpace::AmbientSpace(const Vector3D& size, int32 width, int32 height, int32 depth, const char *name) : Space(kSpaceAmbient)
{
	AttachNewObject(new AmbientSpaceObject(size, width, height, depth, name));
}

AmbientSpace::AmbientSpace(const AmbientSpace& ambientSpace) : Space(ambientSpace)
{
}

Node *AmbientSpace::Replicate(void) const
{
	return (new AmbientSpace(*this));
}

void AmbientSpace::EnterZone(Zone *zone)
{
	// The zone refers to its ambient space through a connector, where fog spaces are kept in a
	// list.
	zone->SetAmbientSpaceConnector(this);
	Space::EnterZone(zone);
}

AcousticsSpace::AcousticsSpace() : Space(kSpaceAcoustics)
{
	soundRoom = nullptr;
}

AcousticsSpace::AcousticsSpace(const Vector3D& size) : Space(kSpaceAcoustics)
{
	soundRoom = nullptr;
	AttachNewObject(new AcousticsSpaceObject(size));
}

AcousticsSpace::AcousticsSpace(const AcousticsSpace& acousticsSpace) : Space(acousticsSpace)
{
	// The room is not shared with the source, because each node's destructor disposes of its own.
	// The copy gets one in its own Preprocess.
	soundRoom = nullptr;
}

AcousticsSpace::~AcousticsSpace()
{
	if (!soundRoom)
	{
		return;
	}

	// The sound manager lets the room's tail play out before it deletes it; without one nothing plays it.
	if (TheSoundMgr)
	{
		soundRoom->Release();
	}
	else
	{
		delete soundRoom;
	}
}

Node *AcousticsSpace::Replicate(void) const
{
	return (new AcousticsSpace(*this));
}

void AcousticsSpace::Preprocess(void)
{
	Space::Preprocess();

	const SpaceObject *object = GetObject();
	// A node with a manipulator gets no room here, nor does one without an object to take the size
	// from.
	if ((GetManipulator()) || (!object))
	{
		return;
	}

	const AcousticsSpaceObject *acoustics = static_cast<const AcousticsSpaceObject *>(object);
	// The room is created once and resized on later calls, so preprocessing again keeps the same
	// room.
	if (!soundRoom)
	{
		soundRoom = new SoundRoom(acoustics->GetBoxSize());
		if (!soundRoom)
		{
			return;
		}
	}
	else
	{
		soundRoom->SetRoomSize(acoustics->GetBoxSize());
	}

	// The values are copied into the room, so a later change to the object reaches the sound only
	// when Preprocess runs again.
	soundRoom->SetReflectionGain(acoustics->GetReflectionVolume());
	soundRoom->SetDampingFactor(acoustics->GetReflectionHFRatio());
	soundRoom->SetReverbDecayTime(acoustics->GetReverbDecayTime());
	soundRoom->SetAttenuationBase(acoustics->GetAbsorptionFactor());
}

void AcousticsSpace::EnterZone(Zone *zone)
{
	zone->SetConnectedNode(kZoneConnectorAcoustics, this);
	Space::EnterZone(zone);
}
