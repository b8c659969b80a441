/*
 * Holds what a light shines with: colour and flags for every kind, a range and core radius for the
 * point kinds, a projected texture for cube and spot lights, and an apex value for spot lights.
 * Construct makes an empty object from the light type in the data, and Unpack then fills it. Each
 * class with chunks of its own writes them as a terminated list after its base class's list, so
 * Pack and Unpack must go through the classes in the same order. The settings methods offer the
 * same state to a panel by index and take edits back by identifier and setting type, with the base
 * class handling what a derived class does not.
 */
#include "world/LightObject.h"
#include "core/ResourceTypes.h"
#include "core/StringTable.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kLightChunkColor		= 'COLR',
		kLightChunkDiffuse		= 'DIFF',
		kLightChunkFlags		= 'FLAG',
		kLightChunkRange		= 'RANG',
		kLightChunkCoreRadius	= 'CRAD',
		kLightChunkShadow		= 'SHAD',
		kLightChunkSize			= 'SIZE',
		kLightChunkFormat		= 'FORM',
		kLightChunkApex			= 'APEX'
	};

	// Written as they are in the 'FORM' chunk, so changing a value would change how stored lights
	// read back.
	enum : uint32
	{
		kLightTextureRGBA		= 'RGBA',
		kLightTextureIntensity	= 'INTS'
	};

	// What a projector shows when its own texture cannot be loaded.
	const char kCubeLightTextureName[] = "Kz/cube";
	const char kSpotLightTextureName[] = "Kz/spot";

	// Streams older than this carry one more chunk list after a depth light's base list.
	constexpr uint32 kDepthLightListVersion = 21;

	// Panels that edit several objects at once ask with this flag and get no withheld settings.
	constexpr int32 kLightSettingCount = 8;
	// Counts the base settings too: indices 0 to 7 come from LightObject and 8 to 12 from the
	// projector.
	constexpr int32 kProjectorSettingCount = 13;

	// The flags edited as check boxes, by their setting index. kLightStatic is applied on its own, since
	// it also clears kLightStaticRegions.
	const FlagSettingRow kLightFlagSettings[] =
	{
		{4, 'FLAG', 'STAT', kLightStatic},
		{5, 'FLAG', 'NSHD', kLightShadowInhibit},
		{6, 'FLAG', 'EXTN', kLightSearchZone},
		{7, 'FLAG', 'RSPC', kLightReferenceShadowSpace},
		{9, 'SHAD', 'GENR', kLightGenerator}
	};

	// The index must have a row in kLightFlagSettings, because the row found is used without a
	// test. Callers handle every other index first, which leaves 4 to 7 for the base class and 9
	// for projectors.
	Setting *NewLightFlagSetting(int32 index, uint32 flags)
	{
		const FlagSettingRow *setting = FlagSettingRow::Find(kLightFlagSettings, index);
		return (setting->NewSetting(kObjectLight, (flags & setting->flag) != 0));
	}

	// Returns the new flag word and leaves storing it to the caller. An identifier without a row
	// gives the flags back unchanged.
	uint32 ApplyLightFlagSetting(uint32 flags, Type identifier, bool value)
	{
		if (identifier == 'STAT')
		{
			// kLightStaticRegions goes in both cases, even when the light was static already and
			// the edit changes nothing else.
			return ((value) ? (flags | kLightStatic) & ~kLightStaticRegions : flags & ~(kLightStatic | kLightStaticRegions));
		}

		const FlagSettingRow *setting = FlagSettingRow::FindIdentifier(kLightFlagSettings, identifier);
		if (!setting)
		{
			return (flags);
		}

		return ((value) ? flags | setting->flag : flags & ~setting->flag);
	}

	// The largest component, which the scale setting shows and the colour setting takes out.
	float GetColorScale(const ColorRGB& color)
	{
		// The floor of 1.0 keeps the scale fit to divide by, even for black, and leaves dim
		// colours as they are: (0.5, 0.2, 0) has scale 1, while (4, 2, 1) has scale 4.
		return (Fmax(Fmax(Fmax(color.red, color.green), color.blue), 1.0F));
	}

	bool ValidTextureName(const char *name)
	{
		return (ResourceSetting::ValidResourceName(name, Text::GetTextLength(name)));
	}

	bool ValidTextureSize(int32 size)
	{
		// A power of two has a single bit set, so clearing its lowest bit leaves nothing: 256 &
		// 255 is 0, but 384 & 383 is 256. Zero would pass that test as well, so only the range can
		// turn it away.
		return ((size >= ProjectorLightObject::kMinTextureSize) && (size <= ProjectorLightObject::kMaxTextureSize) && ((size & (size - 1)) == 0));
	}
}

LightObject::LightObject(uint32 type, uint32 lightClassType) : LightObject(type, lightClassType, ColorRGB(0.0F, 0.0F, 0.0F))
{
}

// The type names the exact kind, while the class groups kinds that behave alike: a depth light has
// its own type but the infinite class, and cube and spot lights have the point class.
LightObject::LightObject(uint32 type, uint32 lightClassType, const ColorRGB& color) : Object(kObjectLight)
{
	lightType = type;
	lightClass = lightClassType;
	lightColor = color;
	lightFlags = 0;
}

// The Object base is built anew instead of copied, so only the light's own four fields carry over.
LightObject::LightObject(const LightObject& light) : Object(kObjectLight)
{
	lightType = light.lightType;
	lightClass = light.lightClass;
	lightColor = light.lightColor;
	lightFlags = light.lightFlags;
}

// Only peeks at the light type, so it is still in the data afterwards. Returns null when the data
// has failed or the type names no kind, so callers must test the result.
LightObject *LightObject::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kLightInfinite:

			return (new InfiniteLightObject);

		case kLightDepth:

			return (new DepthLightObject);

		case kLightPoint:

			return (new PointLightObject);

		case kLightCube:

			return (new CubeLightObject);

		case kLightSpot:

			return (new SpotLightObject);
	}

	return (nullptr);
}

void LightObject::PackType(Packer& data) const
{
	Object::PackType(data);
	// Follows the object type, so that the light type is next in the data when Construct looks for
	// it.
	data << lightType;
}

void LightObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);
	// The size in each header must match the bytes that follow it: three 4-byte floats make 12
	// here.
	data << ChunkHeader{kLightChunkColor, 12} << lightColor.red << lightColor.green << lightColor.blue;
	data << ChunkHeader{kLightChunkFlags, 4} << lightFlags;
	data << TerminatorChunk;
}

void LightObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	UnpackChunkList(this, &LightObject::UnpackChunk, data, unpackFlags);
}

// Returns true for a chunk it has read and false for one it does not know.
bool LightObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		// Older writers named the colour chunk after the diffuse colour.
		case kLightChunkColor:
		case kLightChunkDiffuse:
		{
			// Read into a local first, so that data ending after one or two components cannot
			// leave a mix of old and new colour.
			ColorRGB color;
			data >> color.red >> color.green >> color.blue;
			if (data.GetResult() == kEngineOkay)
			{
				lightColor = color;
			}

			return (true);
		}

		case kLightChunkFlags:

			ReadWhole(data, &lightFlags);
			return (true);
	}

	return (false);
}

int32 LightObject::GetCategoryCount(void) const
{
	return (1);
}

// Sets the title only for index 0; for other indices it returns 0 and the caller's title stays
// untouched.
Type LightObject::GetCategoryType(int32 index, const char **title) const
{
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kObjectLight));
	return (kObjectLight);
}

int32 LightObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectLight) ? kLightSettingCount : 0);
}

// Withholds the scale (2) and the static, zone search and shadow space reference flags (4, 6 and
// 7). The headings, the colour and the shadow inhibit flag stay available.
bool LightObject::SettingWithheld(int32 index) const
{
	return ((index == 2) || (index == 4) || (index == 6) || (index == 7));
}

Setting *LightObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if ((category != kObjectLight) || (index < 0) || (index >= kLightSettingCount))
	{
		return (nullptr);
	}

	// The count still includes withheld settings, so a null inside the range marks a gap and not
	// the end of the list.
	if ((flags & kConfigureMultiple) && (SettingWithheld(index)))
	{
		return (nullptr);
	}

	float scale = GetColorScale(lightColor);
	switch (index)
	{
		case 0:

			return (new HeadingSetting('ILMN', InterfaceMgr::GetEngineString(StringID(kObjectLight, 'ILMN'))));

		case 1:
		{
			// The colour is shown with the scale taken out, so each component of a bright light
			// fits below 1: (4, 2, 1) appears as (1, 0.5, 0.25) beside a scale of 4.
			ColorRGBA color(lightColor.red / scale, lightColor.green / scale, lightColor.blue / scale, 1.0F);
			return (new ColorSetting('COLR', color, InterfaceMgr::GetEngineString(StringID(kObjectLight, 'ILMN', 'COLR')), InterfaceMgr::GetEngineString(StringID(kObjectLight, 'ILMN', 'PICK'))));
		}

		case 2:

			return (new TextSetting('SCAL', scale, InterfaceMgr::GetEngineString(StringID(kObjectLight, 'ILMN', 'SCAL'))));

		case 3:

			return (new HeadingSetting('FLAG', InterfaceMgr::GetEngineString(StringID(kObjectLight, 'FLAG'))));
	}

	return (NewLightFlagSetting(index, lightFlags));
}

// The colour has to arrive before the scale, as the indices order them. The colour edit replaces
// lightColor with the scaled-down value and the scale edit multiplies it back: (1, 0.5, 0.25)
// times 4 gives (4, 2, 1). In the other order the scale would be lost.
void LightObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kObjectLight)
	{
		return;
	}

	// Both the identifier and the type are compared, since the static casts below check nothing
	// and the identifier alone does not prove the setting's class.
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'COLR') && (settingType == 'COLR'))
	{
		const ColorRGBA& color = static_cast<const ColorSetting *>(setting)->GetColor();
		lightColor.Set(color.red, color.green, color.blue);
	}
	else if ((identifier == 'SCAL') && (settingType == 'TEXT'))
	{
		// A number too large for a float would leave the colour unusable for good.
		float scale = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
		if (std::isfinite(scale))
		{
			lightColor *= scale;
		}
	}
	else if (settingType == 'BOOL')
	{
		lightFlags = ApplyLightFlagSetting(lightFlags, identifier, static_cast<const BooleanSetting *>(setting)->GetBooleanValue());
	}
}

InfiniteLightObject::InfiniteLightObject() : LightObject(kLightInfinite, kLightInfinite)
{
}

InfiniteLightObject::InfiniteLightObject(const ColorRGB& color) : LightObject(kLightInfinite, kLightInfinite, color)
{
}

Object *InfiniteLightObject::Replicate(void) const
{
	return (new InfiniteLightObject(*this));
}

DepthLightObject::DepthLightObject() : LightObject(kLightDepth, kLightInfinite)
{
}

DepthLightObject::DepthLightObject(const ColorRGB& color) : LightObject(kLightDepth, kLightInfinite, color)
{
}

Object *DepthLightObject::Replicate(void) const
{
	return (new DepthLightObject(*this));
}

void DepthLightObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	LightObject::Unpack(data, unpackFlags);
	// Without this pass the extra list of an older stream would still be unread when the next
	// reader starts.
	if (data.GetVersion() < kDepthLightListVersion)
	{
		UnpackChunkList(this, &DepthLightObject::SkipChunk, data, unpackFlags);
	}
}

// Claims no chunk, so nothing in the extra list changes the light.
bool DepthLightObject::SkipChunk(const ChunkHeader *, Unpacker&, uint32)
{
	return (false);
}

PointLightObject::PointLightObject() : PointLightObject(kLightPoint)
{
}

// The range stays zero until Unpack or a setter gives it a value.
PointLightObject::PointLightObject(uint32 type) : LightObject(type, kLightPoint)
{
	lightRange = 0.0F;
	coreRadius = 0.0F;
}

PointLightObject::PointLightObject(const ColorRGB& color, float range) : PointLightObject(kLightPoint, color, range)
{
}

PointLightObject::PointLightObject(uint32 type, const ColorRGB& color, float range) : LightObject(type, kLightPoint, color)
{
	lightRange = range;
	coreRadius = 0.0F;
}

Object *PointLightObject::Replicate(void) const
{
	return (new PointLightObject(*this));
}

// Returns how many floats it wrote, here one. SetObjectSize takes them in the same order.
int32 PointLightObject::GetObjectSize(float *size) const
{
	size[0] = lightRange;
	return (1);
}

void PointLightObject::SetObjectSize(const float *size)
{
	lightRange = size[0];
}

void PointLightObject::Pack(Packer& data, uint32 packFlags) const
{
	LightObject::Pack(data, packFlags);
	data << ChunkHeader{kLightChunkRange, 4} << lightRange;
	data << ChunkHeader{kLightChunkCoreRadius, 4} << coreRadius;
	data << TerminatorChunk;
}

void PointLightObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	LightObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PointLightObject::UnpackChunk, data, unpackFlags);
}

bool PointLightObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kLightChunkRange:

			ReadWhole(data, &lightRange);
			return (true);

		case kLightChunkCoreRadius:

			ReadWhole(data, &coreRadius);
			return (true);
	}

	return (false);
}

ProjectorLightObject::ProjectorLightObject(uint32 type) : PointLightObject(type)
{
	projectionTexture = nullptr;
	textureSize = kDefaultTextureSize;
	textureFormat = kLightTextureIntensity;
}

// The pointer must be null before SetProjectionMap runs, because that call releases whatever
// texture it finds there. A rejected name leaves the light without a texture.
ProjectorLightObject::ProjectorLightObject(uint32 type, const ColorRGB& color, float range, const char *name) : PointLightObject(type, color, range)
{
	projectionTexture = nullptr;
	textureSize = kDefaultTextureSize;
	textureFormat = kLightTextureIntensity;
	SetProjectionMap(name);
}

// The texture pointer is not copied: the destructor releases one reference per object, so the copy
// takes its own by loading the same name.
ProjectorLightObject::ProjectorLightObject(const ProjectorLightObject& light) : PointLightObject(light)
{
	projectionTexture = nullptr;
	textureSize = light.textureSize;
	textureFormat = light.textureFormat;
	ProjectorLightObject::SetProjectionMap(light.textureName);
}

ProjectorLightObject::~ProjectorLightObject()
{
	if (projectionTexture)
	{
		projectionTexture->Release();
	}
}

// Returns false for a name that is not valid and then changes nothing, so the light keeps its
// earlier name and texture.
bool ProjectorLightObject::SetProjectionMap(const char *name)
{
	if (!ValidTextureName(name))
	{
		return (false);
	}

	// The new texture is taken before the old one goes, so that the same name keeps its texture loaded.
	Texture *previous = projectionTexture;
	textureName = name;
	// textureName keeps the requested name even when the fallback is shown, so packing the light
	// does not replace the name with that of the fallback. The light type is set by the base
	// constructor, so this choice also works during construction.
	projectionTexture = Texture::GetWithFallback(name, 0, (GetLightType() == kLightCube) ? kCubeLightTextureName : kSpotLightTextureName);

	if (previous)
	{
		previous->Release();
	}

	return (true);
}

void ProjectorLightObject::Pack(Packer& data, uint32 packFlags) const
{
	PointLightObject::Pack(data, packFlags);
	// The name has no fixed length, so its packed size is worked out before the string itself is
	// written.
	data << ChunkHeader{kLightChunkShadow, Packer::GetStringSize(textureName)};
	data.WriteString(textureName);
	data << ChunkHeader{kLightChunkSize, 4} << textureSize;
	data << ChunkHeader{kLightChunkFormat, 4} << textureFormat;
	data << TerminatorChunk;
}

void ProjectorLightObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PointLightObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ProjectorLightObject::UnpackChunk, data, unpackFlags);
}

bool ProjectorLightObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kLightChunkShadow:
		{
			// A name too long, or one that could leave the resource folders, fails the data rather than
			// being cut or kept.
			char name[kMaxTextureNameLength + 1];
			data.ReadString(name, kMaxTextureNameLength);
			// The name is looked at only after a successful read, as the buffer may hold nothing
			// usable otherwise.
			if ((data.GetResult() == kEngineOkay) && (!SetProjectionMap(name)))
			{
				data.Invalidate();
			}

			return (true);
		}

		case kLightChunkSize:

			ReadWhole(data, &textureSize);
			return (true);

		case kLightChunkFormat:

			ReadWhole(data, &textureFormat);
			return (true);
	}

	return (false);
}

int32 ProjectorLightObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectLight) ? kProjectorSettingCount : 0);
}

// Everything the projector adds, indices 8 to 12, is withheld; below that the base class decides.
bool ProjectorLightObject::SettingWithheld(int32 index) const
{
	return ((index >= kLightSettingCount) || (PointLightObject::SettingWithheld(index)));
}

// Index 8 is the first projector setting. Lower indices go to the base class, and so do other
// categories and indices from 13 up, for which it returns null.
Setting *ProjectorLightObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if ((category != kObjectLight) || (index < kLightSettingCount) || (index >= kProjectorSettingCount))
	{
		return (PointLightObject::GetCategorySetting(category, index, flags));
	}

	if ((flags & kConfigureMultiple) && (SettingWithheld(index)))
	{
		return (nullptr);
	}

	switch (index)
	{
		case 8:

			return (new HeadingSetting('SHAD', InterfaceMgr::GetEngineString(StringID(kObjectLight, 'SHAD'))));

		case 10:

			return (new PowerTwoSetting('SIZE', textureSize, InterfaceMgr::GetEngineString(StringID(kObjectLight, 'SHAD', 'SIZE')), kMinTextureSize, kMaxTextureSize));

		case 11:

			return (NewTextureFormatSetting(textureFormat, kObjectLight, 'SHAD'));

		case 12:

			return (new ResourceSetting('TNAM', textureName, InterfaceMgr::GetEngineString(StringID(kObjectLight, 'SHAD', 'TNAM')), InterfaceMgr::GetEngineString(StringID(kObjectLight, 'SHAD', 'PICK')), &Resource<TextureResource>::descriptor));
	}

	// Only index 9, the generator flag, gets here.
	return (NewLightFlagSetting(index, GetLightFlags()));
}

void ProjectorLightObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kObjectLight)
	{
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'SIZE') && (settingType == 'POW2'))
	{
		// A setting can arrive in a message, past the panel's limits.
		int32 size = static_cast<const PowerTwoSetting *>(setting)->GetIntegerValue();
		if (ValidTextureSize(size))
		{
			textureSize = size;
		}
	}
	else if ((identifier == 'FORM') && (settingType == 'MENU'))
	{
		// Menu entry 0 is RGBA; any other selection counts as intensity.
		textureFormat = (static_cast<const MenuSetting *>(setting)->GetMenuSelection() != 0) ? kLightTextureIntensity : kLightTextureRGBA;
	}
	else if ((identifier == 'TNAM') && (settingType == 'RSRC'))
	{
		SetProjectionMap(static_cast<const ResourceSetting *>(setting)->GetResourceName());
	}
	else
	{
		// Takes the colour, the scale and all the check boxes. The generator flag is among them:
		// the projector offers it, but the base class applies it through the shared flag table.
		PointLightObject::SetCategorySetting(category, setting);
	}
}

CubeLightObject::CubeLightObject() : ProjectorLightObject(kLightCube)
{
}

CubeLightObject::CubeLightObject(const ColorRGB& color, float range, const char *name) : ProjectorLightObject(kLightCube, color, range, name)
{
}

Object *CubeLightObject::Replicate(void) const
{
	return (new CubeLightObject(*this));
}

// The aspect is 1 because no texture is loaded yet.
SpotLightObject::SpotLightObject() : ProjectorLightObject(kLightSpot)
{
	apexValue = 0.0F;
	textureAspect = 1.0F;
}

SpotLightObject::SpotLightObject(const ColorRGB& color, float range, float apex, const char *name) : ProjectorLightObject(kLightSpot, color, range, name)
{
	apexValue = apex;
	// The base constructor has already loaded the texture, but through its own SetProjectionMap,
	// since a base constructor cannot reach this class's version. The aspect must therefore be
	// worked out here.
	UpdateTextureAspect();
}

SpotLightObject::SpotLightObject(const SpotLightObject& light) : ProjectorLightObject(light)
{
	apexValue = light.apexValue;
	// Measured again instead of copied, because the copy has loaded the texture for itself.
	UpdateTextureAspect();
}

void SpotLightObject::UpdateTextureAspect(void)
{
	const Texture *texture = GetProjectionTexture();
	// Width over height, so 512 by 256 gives 2. The casts come before the division, as whole
	// numbers would turn 256 / 512 into 0. Without a texture, or with a height of zero, the aspect
	// is 1.
	textureAspect = ((texture) && (texture->GetTextureHeight() > 0)) ? (float) texture->GetTextureWidth() / (float) texture->GetTextureHeight() : 1.0F;
}

bool SpotLightObject::SetProjectionMap(const char *name)
{
	if (!ProjectorLightObject::SetProjectionMap(name))
	{
		return (false);
	}

	// Runs only once the texture has changed; after a rejected name the old texture remains and
	// its aspect still holds.
	UpdateTextureAspect();
	return (true);
}

Object *SpotLightObject::Replicate(void) const
{
	return (new SpotLightObject(*this));
}

// Writes two floats, the range and then the apex value, so the caller's array needs room for both.
// SetObjectSize reads them in the same order.
int32 SpotLightObject::GetObjectSize(float *size) const
{
	size[0] = GetLightRange();
	size[1] = apexValue;
	return (2);
}

void SpotLightObject::SetObjectSize(const float *size)
{
	SetLightRange(size[0]);
	apexValue = size[1];
}

void SpotLightObject::Pack(Packer& data, uint32 packFlags) const
{
	// The projector call writes three lists, for the light, point and projector classes, which
	// makes the apex list the fourth.
	ProjectorLightObject::Pack(data, packFlags);
	data << ChunkHeader{kLightChunkApex, 4} << apexValue;
	data << TerminatorChunk;
}

void SpotLightObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ProjectorLightObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SpotLightObject::UnpackChunk, data, unpackFlags);
}

bool SpotLightObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kLightChunkApex)
	{
		return (false);
	}

	ReadWhole(data, &apexValue);
	return (true);
}
