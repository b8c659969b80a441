/*
 * Implements the attributes that describe a surface: colours with up to three numbers beside them,
 * texture maps that may carry a value or fire parameters, and pointers to another attribute.
 * Packing writes tagged chunks closed by a terminator, and unpacking hands the chunks to the same
 * class; map kinds with data of their own add a second list after the base's, so both directions
 * must keep that order. A map attribute holds one reference on its texture. The microfacet kind
 * also derives a threshold from its slopes and borrows a shared lookup texture, and both must
 * follow when its values change.
 */
#include "graphics/Attribute.h"
#include "core/Random.h"
#include "core/ResourceMgr.h"
#include "graphics/ChunkReaders.h"
#include "graphics/Texture.h"
#include "core/Random.h"

#include <cmath>

using namespace Kz;

namespace
{
	// These codes tag the chunks in packed data, so changing one leaves data that is already
	// packed without a reader.
	enum : Type
	{
		kAttributeChunkColor		= 'COLR',
		kAttributeChunkData			= 'DATA',
		kAttributeChunkName			= 'NAME',
		kAttributeChunkTexcoord		= 'TEXC',
		kAttributeChunkScale		= 'SCAL',
		kAttributeChunkFlags		= 'FLAG',
		kAttributeChunkIntensity	= 'INTS',
		kAttributeChunkVelocity		= 'VELO'
	};

	const char kMissingTextureName[] = "Kz/missing";
	const char kNoiseTextureName[] = "Kz/noise";

	// Texture names come from world files: a name that is no valid resource name is never opened.
	Texture *LoadMapTexture(const char *name)
	{
		return (Texture::GetWithFallback(name, 0, kMissingTextureName));
	}
}

// The count must lie between 0 and 3, the number of slots that the copy constructor and the read
// buffer allow for. Slots past the count are cleared as well, because copying takes all three.
ColorAttribute::ColorAttribute(Type type, int32 count) : Attribute(type), attributeColor(0.0F, 0.0F, 0.0F, 0.0F)
{
	valueCount = count;
	attributeValue[0] = attributeValue[1] = attributeValue[2] = 0.0F;
}

ColorAttribute::ColorAttribute(Type type, int32 count, const ColorRGBA& color) : ColorAttribute(type, count)
{
	attributeColor = color;
}

ColorAttribute::ColorAttribute(const ColorAttribute& attribute) : Attribute(attribute), attributeColor(attribute.attributeColor)
{
	valueCount = attribute.valueCount;
	for (int32 a = 0; a < 3; a++)
	{
		attributeValue[a] = attribute.attributeValue[a];
	}
}

ColorAttribute::~ColorAttribute()
{
}

bool ColorAttribute::operator ==(const Attribute& attribute) const
{
	// Each colour kind has its own type code, so an attribute of the same type is of this class.
	if (attribute.GetAttributeType() != GetAttributeType())
	{
		return (false);
	}

	const ColorAttribute& other = static_cast<const ColorAttribute&>(attribute);
	if (other.attributeColor != attributeColor)
	{
		return (false);
	}

	// Only the slots in use are compared. The microfacet threshold needs no comparison of its own,
	// since it is computed from the slopes held in these values.
	for (int32 a = 0; a < valueCount; a++)
	{
		if (other.attributeValue[a] != attributeValue[a])
		{
			return (false);
		}
	}

	return (true);
}

void ColorAttribute::SetAttributeColor(const ColorRGBA& color)
{
	attributeColor = color;
}

void ColorAttribute::Pack(Packer& data, uint32) const
{
	// A bare colour is tagged COLR and a colour with numbers DATA, and UnpackChunk makes the same
	// choice. The count itself is not written: the constructor of each kind fixes it, so the
	// reader already knows it.
	Type chunkType = (valueCount == 0) ? kAttributeChunkColor : kAttributeChunkData;
	// Four channels of four bytes, then four bytes for each value: a reflection attribute with two
	// values gives 16 + 8 = 24.
	data << ChunkHeader{chunkType, (uint32) (16 + valueCount * 4)};
	data << attributeColor;
	for (int32 a = 0; a < valueCount; a++)
	{
		data << attributeValue[a];
	}

	data << TerminatorChunk;
}

void ColorAttribute::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &ColorAttribute::UnpackChunk, data, unpackFlags);
}

bool ColorAttribute::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	Type chunkType = (valueCount == 0) ? kAttributeChunkColor : kAttributeChunkData;
	if (chunk->chunkType != chunkType)
	{
		return (false);
	}

	// Nothing changes unless the whole record is there.
	ColorRGBA color;
	float value[3];
	data >> color;
	data.ReadArray(valueCount, value);
	if (data.GetResult() != kEngineOkay)
	{
		// The chunk was recognised, so the answer is still true; the failure is carried by the
		// unpacker's result.
		return (true);
	}

	attributeColor = color;
	for (int32 a = 0; a < valueCount; a++)
	{
		attributeValue[a] = value[a];
	}

	return (true);
}

SpecularAttribute::SpecularAttribute() : ColorAttribute(kAttributeSpecular, 1)
{
}

SpecularAttribute::SpecularAttribute(const ColorRGBA& color, float exponent) : ColorAttribute(kAttributeSpecular, 1, color)
{
	SetValue(0, exponent);
}

SpecularAttribute::SpecularAttribute(const SpecularAttribute& specularAttribute) : ColorAttribute(specularAttribute)
{
}

// The copy constructor of the concrete class runs, so the result is a complete attribute of the
// same kind, and the caller owns it.
Attribute *SpecularAttribute::Replicate(void) const
{
	return (new SpecularAttribute(*this));
}

ReflectionAttribute::ReflectionAttribute() : ColorAttribute(kAttributeReflection, 2)
{
}

ReflectionAttribute::ReflectionAttribute(const ColorRGBA& color, float normalIncidence, float offsetScale) : ColorAttribute(kAttributeReflection, 2, color)
{
	// The slot numbers are also the packed order, so swapping them would exchange the two numbers
	// in data packed earlier.
	SetValue(0, normalIncidence);
	SetValue(1, offsetScale);
}

ReflectionAttribute::ReflectionAttribute(const ReflectionAttribute& reflectionAttribute) : ColorAttribute(reflectionAttribute)
{
}

Attribute *ReflectionAttribute::Replicate(void) const
{
	return (new ReflectionAttribute(*this));
}

RefractionAttribute::RefractionAttribute() : ColorAttribute(kAttributeRefraction, 1)
{
}

RefractionAttribute::RefractionAttribute(const ColorRGBA& color, float offsetScale) : ColorAttribute(kAttributeRefraction, 1, color)
{
	SetValue(0, offsetScale);
}

RefractionAttribute::RefractionAttribute(const RefractionAttribute& refractionAttribute) : ColorAttribute(refractionAttribute)
{
}

Attribute *RefractionAttribute::Replicate(void) const
{
	return (new RefractionAttribute(*this));
}

MicrofacetAttribute::MicrofacetAttribute() : ColorAttribute(kAttributeMicrofacet, 3)
{
	// Holds until Unpack calculates the threshold from the slopes it has read.
	microfacetThreshold = 0.0F;
}

MicrofacetAttribute::MicrofacetAttribute(const ColorRGBA& color, const Vector2D& slope, float weight) : ColorAttribute(kAttributeMicrofacet, 3, color)
{
	SetValue(0, slope.x);
	SetValue(1, slope.y);
	SetValue(2, weight);
	// Must follow the SetValue calls, because the slope is read back from the values just stored.
	CalculateThreshold();
}

// The link to the lookup texture is not copied. The copy starts with an empty one, and its first
// GetMicrofacetTexture finds the record that equal values share.
MicrofacetAttribute::MicrofacetAttribute(const MicrofacetAttribute& microfacetAttribute) : ColorAttribute(microfacetAttribute)
{
	microfacetThreshold = microfacetAttribute.microfacetThreshold;
}

Attribute *MicrofacetAttribute::Replicate(void) const
{
	return (new MicrofacetAttribute(*this));
}

void MicrofacetAttribute::CalculateThreshold(void)
{
	microfacetThreshold = CalculateThreshold(GetMicrofacetSlope());
}

// The result is the lower end of the cosine range that the lookup texture covers. The steps solve
// the distribution of BuildIsotropicImage for 1/100, which is why the constant is four pi over
// 100. The larger slope is used, since its wider highlight needs the longer range. With both
// slopes 0.5 the first step has L = 0.25 and E = 1, and it moves x from 1 to about 0.758.
float MicrofacetAttribute::CalculateThreshold(const Vector2D& slope)
{
	// Newton steps from x = 1 toward the cosine where the distribution has fallen to 1/100.
	float m = fmaxf(slope.x, slope.y);
	float x = 1.0F;
	for (int32 step = 0; step < 7; step++)
	{
		float L = m * m * x * x;
		// The comparison is negated so that NaN leaves the loop too. A slope of zero stops at the
		// first step with x still 1, so the threshold is 1.
		if (!(L > 0.0F))
		{
			// A perfectly smooth surface reflects along the normal alone.
			break;
		}

		float E = expf((1.0F - x * x) / L);
		// The divisor reaches zero at L = 0.5, which a slope of about 0.707 meets at once with x =
		// 1. The quotient can then be huge or infinite, and the test on the return line deals with
		// that.
		x -= (1.0F - 0.12566370683170014F * E * L * x * x) * L * x / (2.0F - 4.0F * L);
	}

	// From slopes near 0.7 up the steps diverge; the lookup then spans every angle rather than none.
	return (((std::isfinite(x)) && (x <= 1.0F)) ? fmaxf(x, 0.0F) : 0.0F);
}

void MicrofacetAttribute::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// The slopes have to be read before the threshold can be computed from them. The link is
	// dropped as well, because it may name a record built for the old values.
	ColorAttribute::Unpack(data, unpackFlags);
	CalculateThreshold();
	microfacetLink.ReleaseForNewValues();
}

// The texture belongs to the record and gets no reference for the caller, who must add one to keep
// it beyond the life of the link's record.
Texture *MicrofacetAttribute::GetMicrofacetTexture(void)
{
	return (microfacetLink.GetTexture(GetAttributeColor(), GetMicrofacetSlope(), microfacetThreshold));
}

void MicrofacetAttribute::SetAttributeColor(const ColorRGBA& color)
{
	ColorAttribute::SetAttributeColor(color);
	// Without this the link would go on returning the texture of the old colour, because it looks
	// at the values only when it names no record.
	microfacetLink.ReleaseForNewValues();
}

MapAttribute::MapAttribute(Type type) : Attribute(type)
{
	textureObject = nullptr;
	texcoordIndex = 0;
}

MapAttribute::MapAttribute(const MapAttribute& mapAttribute) : Attribute(mapAttribute), textureName(mapAttribute.textureName)
{
	// The copy shares the loaded texture instead of loading it again, and the added reference
	// balances the Release in the destructor.
	textureObject = mapAttribute.textureObject;
	if (textureObject)
	{
		textureObject->AddReference();
	}

	texcoordIndex = mapAttribute.texcoordIndex;
}

MapAttribute::~MapAttribute()
{
	if (textureObject)
	{
		textureObject->Release();
	}
}

void MapAttribute::SetTexture(const char *name)
{
	Texture *previous = textureObject;
	// A null name leaves the map with neither a name nor a texture.
	if (!name)
	{
		textureName[0] = 0;
		textureObject = nullptr;
	}
	else
	{
		// The argument may be this attribute's own name buffer, as when a map is reloaded. The
		// string is then already in place and is not copied onto itself.
		if (name != static_cast<const char *>(textureName))
		{
			textureName = name;
		}

		// The reference that comes with the loaded texture becomes this attribute's own, so none
		// is added here.
		textureObject = LoadMapTexture(textureName);
	}

	// Released last: reloading the same name finds the texture still alive.
	if (previous)
	{
		previous->Release();
	}
}

void MapAttribute::SetTexture(Texture *texture)
{
	// Setting the texture already held changes neither its reference count nor the stored name.
	if (texture == textureObject)
	{
		return;
	}

	// The attribute takes its own reference beside the caller's, who still has to release the one
	// it holds.
	if (texture)
	{
		texture->AddReference();
	}

	if (textureObject)
	{
		textureObject->Release();
	}

	textureObject = texture;
	// The old name no longer describes the texture. Pack writes the name alone, so a texture set
	// this way is not carried in packed data.
	textureName[0] = 0;
}

void MapAttribute::SetTexture(const TextureHeader *header, void *image)
{
	Texture *previous = textureObject;
	textureName[0] = 0;
	// The reference from Get is kept as the attribute's own, as with a named texture. A null
	// header leaves the map without a texture.
	textureObject = (header) ? Texture::Get(header, image) : nullptr;
	if (previous)
	{
		previous->Release();
	}
}

bool MapAttribute::MapEqual(const MapAttribute& mapAttribute) const
{
	// Maps are compared by coordinate set and by name, regardless of case; the texture pointers
	// take no part.
	return ((texcoordIndex == mapAttribute.texcoordIndex) && (Text::CompareTextCaseless(textureName, mapAttribute.textureName)));
}

bool MapAttribute::operator ==(const Attribute& attribute) const
{
	// Every map type belongs to one class; the kinds with data of their own compare it in their override.
	return ((attribute.GetAttributeType() == GetAttributeType()) && (MapEqual(static_cast<const MapAttribute&>(attribute))));
}

void MapAttribute::Pack(Packer& data, uint32) const
{
	// The size has to agree with the bytes the next line writes. The expression rounds the length
	// plus a terminator up to a multiple of four and adds four more bytes: 10 characters give 8 +
	// 8 = 16, and 12 give 12 + 8 = 20.
	uint32 length = (uint32) textureName.Length();
	data << ChunkHeader{kAttributeChunkName, (length & ~3U) + 8};
	data << textureName;

	// An absent chunk leaves the reader's index alone, and in a newly made attribute that index is
	// 0.
	if (texcoordIndex != 0)
	{
		data << ChunkHeader{kAttributeChunkTexcoord, 4} << texcoordIndex;
	}

	data << TerminatorChunk;
}

void MapAttribute::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &MapAttribute::UnpackChunk, data, unpackFlags);
}

bool MapAttribute::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kAttributeChunkName:
		{
			// The name is read into a local, so a failed read keeps the present name and texture.
			String<kMaxAttributeTextureNameLength> name;
			data >> name;
			if (data.GetResult() == kEngineOkay)
			{
				SetTexture(name);
			}

			return (true);
		}

		case kAttributeChunkTexcoord:
		{
			// The programs have coordinate sets 0 and 1 only.
			int32 index = 0;
			data >> index;
			if ((index != 0) && (index != 1))
			{
				// Another index, such as 2 or -1, counts as bad data instead of being clamped, and
				// the stored index stays as it was.
				data.Invalidate();
			}
			else if (data.GetResult() == kEngineOkay)
			{
				texcoordIndex = index;
			}

			return (true);
		}
	}

	return (false);
}

TextureMapAttribute::TextureMapAttribute(Type type) : MapAttribute(type)
{
}

TextureMapAttribute::TextureMapAttribute(Type type, const char *name) : MapAttribute(type)
{
	SetTexture(name);
}

TextureMapAttribute::TextureMapAttribute(Type type, Texture *texture) : MapAttribute(type)
{
	SetTexture(texture);
}

TextureMapAttribute::TextureMapAttribute(Type type, const TextureHeader *header, void *image) : MapAttribute(type)
{
	SetTexture(header, image);
}

TextureMapAttribute::TextureMapAttribute() : MapAttribute(kAttributeTextureMap)
{
}

TextureMapAttribute::TextureMapAttribute(const char *name) : TextureMapAttribute(kAttributeTextureMap, name)
{
}

TextureMapAttribute::TextureMapAttribute(Texture *texture) : TextureMapAttribute(kAttributeTextureMap, texture)
{
}

TextureMapAttribute::TextureMapAttribute(const TextureHeader *header, void *image) : TextureMapAttribute(kAttributeTextureMap, header, image)
{
}

TextureMapAttribute::TextureMapAttribute(const char *name, const TextureHeader *header, void *image) : MapAttribute(kAttributeTextureMap)
{
	// A name that is not empty wins over the image. Otherwise the texture is made from the header,
	// and a null header leaves none.
	if ((name) && (name[0] != 0))
	{
		SetTexture(name);
	}
	else
	{
		SetTexture(header, image);
	}
}

TextureMapAttribute::TextureMapAttribute(const TextureMapAttribute& textureMapAttribute) : MapAttribute(textureMapAttribute)
{
}

Attribute *TextureMapAttribute::Replicate(void) const
{
	return (new TextureMapAttribute(*this));
}

// The value given at construction doubles as the default, which tells Pack when the chunk can be
// left out: 1.0 for the scale of a normal map, 0 for the flags of a horizon map.
template <class valueType> MapValueAttribute<valueType>::MapValueAttribute(Type type, Type chunkType, valueType value) : MapAttribute(type)
{
	mapValue = value;
	defaultValue = value;
	valueChunkType = chunkType;
}

template <class valueType> MapValueAttribute<valueType>::MapValueAttribute(const MapValueAttribute& mapValueAttribute) : MapAttribute(mapValueAttribute)
{
	mapValue = mapValueAttribute.mapValue;
	defaultValue = mapValueAttribute.defaultValue;
	valueChunkType = mapValueAttribute.valueChunkType;
}

template <class valueType> bool MapValueAttribute<valueType>::operator ==(const Attribute& attribute) const
{
	// The base comparison must come first, because it checks the type that makes the cast valid.
	return ((MapAttribute::operator ==(attribute)) && (static_cast<const MapValueAttribute&>(attribute).mapValue == mapValue));
}

template <class valueType> void MapValueAttribute<valueType>::Pack(Packer& data, uint32 packFlags) const
{
	// The base closes its list with a terminator, and this class's list follows with another, even
	// when the value is the default and the list is empty. Unpack always reads two lists, so
	// dropping the empty one would make it run into the data that follows.
	MapAttribute::Pack(data, packFlags);
	if (mapValue != defaultValue)
	{
		data << ChunkHeader{valueChunkType, 4} << mapValue;
	}

	data << TerminatorChunk;
}

template <class valueType> void MapValueAttribute<valueType>::Unpack(Unpacker& data, uint32 unpackFlags)
{
	MapAttribute::Unpack(data, unpackFlags);
	UnpackChunkList(this, &MapValueAttribute::UnpackChunk, data, unpackFlags);
}

template <class valueType> bool MapValueAttribute<valueType>::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != valueChunkType)
	{
		return (false);
	}

	valueType value = defaultValue;
	data >> value;
	if (data.GetResult() == kEngineOkay)
	{
		mapValue = value;
	}

	return (true);
}

// The template's bodies are defined here, so these lines instantiate them for use by other source
// files. A further value type needs a line of its own.
template class Kz::MapValueAttribute<float>;
template class Kz::MapValueAttribute<uint32>;

NormalMapAttribute::NormalMapAttribute() : MapValueAttribute(kAttributeNormalMap, kAttributeChunkScale, 1.0F)
{
}

NormalMapAttribute::NormalMapAttribute(const char *name) : NormalMapAttribute()
{
	SetTexture(name);
}

NormalMapAttribute::NormalMapAttribute(Texture *texture) : NormalMapAttribute()
{
	SetTexture(texture);
}

NormalMapAttribute::NormalMapAttribute(const TextureHeader *header, void *image) : NormalMapAttribute()
{
	SetTexture(header, image);
}

NormalMapAttribute::NormalMapAttribute(const NormalMapAttribute& normalMapAttribute) : MapValueAttribute(normalMapAttribute)
{
}

Attribute *NormalMapAttribute::Replicate(void) const
{
	return (new NormalMapAttribute(*this));
}

HorizonMapAttribute::HorizonMapAttribute() : MapValueAttribute(kAttributeHorizonMap, kAttributeChunkFlags, 0U)
{
}

HorizonMapAttribute::HorizonMapAttribute(const char *name) : HorizonMapAttribute()
{
	SetTexture(name);
}

HorizonMapAttribute::HorizonMapAttribute(Texture *texture) : HorizonMapAttribute()
{
	SetTexture(texture);
}

HorizonMapAttribute::HorizonMapAttribute(const TextureHeader *header, void *image) : HorizonMapAttribute()
{
	SetTexture(header, image);
}

HorizonMapAttribute::HorizonMapAttribute(const HorizonMapAttribute& horizonMapAttribute) : MapValueAttribute(horizonMapAttribute)
{
}

Attribute *HorizonMapAttribute::Replicate(void) const
{
	return (new HorizonMapAttribute(*this));
}

namespace
{
	// One row for each size class: the vertical speeds of the three velocities, and the first and
	// last entry, both included, of the part of kFireHorizontalSpeed that the horizontal speeds
	// are drawn from.
	struct FireSpeedClass
	{
		float		verticalSpeed[3];
		int32		firstIndex;
		int32		lastIndex;
	};

	// Later rows move faster and draw from a later part of the horizontal table. No lastIndex may
	// exceed 33, the last entry of that table.
	const FireSpeedClass kFireSpeedClass[25] =
	{
		{{3.0F, 7.0F, 13.0F}, 0, 3}, {{5.0F, 11.0F, 23.0F}, 1, 4}, {{7.0F, 13.0F, 29.0F}, 1, 5},
		{{11.0F, 23.0F, 47.0F}, 2, 6}, {{13.0F, 29.0F, 53.0F}, 3, 7}, {{17.0F, 37.0F, 67.0F}, 4, 9},
		{{19.0F, 41.0F, 79.0F}, 4, 10}, {{23.0F, 47.0F, 97.0F}, 4, 11}, {{29.0F, 59.0F, 113.0F}, 5, 12},
		{{31.0F, 61.0F, 127.0F}, 5, 14}, {{37.0F, 73.0F, 149.0F}, 5, 15}, {{41.0F, 83.0F, 163.0F}, 6, 16},
		{{43.0F, 89.0F, 173.0F}, 6, 17}, {{47.0F, 97.0F, 191.0F}, 6, 18}, {{53.0F, 107.0F, 211.0F}, 7, 20},
		{{59.0F, 113.0F, 239.0F}, 8, 22}, {{61.0F, 127.0F, 241.0F}, 9, 22}, {{67.0F, 137.0F, 269.0F}, 9, 24},
		{{71.0F, 139.0F, 283.0F}, 9, 24}, {{73.0F, 149.0F, 293.0F}, 9, 25}, {{79.0F, 157.0F, 317.0F}, 10, 28},
		{{83.0F, 167.0F, 331.0F}, 10, 30}, {{89.0F, 179.0F, 359.0F}, 10, 31}, {{97.0F, 193.0F, 389.0F}, 11, 32},
		{{101.0F, 199.0F, 401.0F}, 11, 33}
	};

	const float kFireHorizontalSpeed[34] =
	{
		1.0F, 2.0F, 3.0F, 5.0F, 7.0F, 11.0F, 13.0F, 17.0F, 19.0F, 23.0F, 29.0F, 31.0F, 37.0F, 41.0F, 43.0F, 47.0F, 53.0F,
		59.0F, 61.0F, 67.0F, 71.0F, 73.0F, 79.0F, 83.0F, 89.0F, 97.0F, 101.0F, 101.0F, 103.0F, 107.0F, 109.0F, 113.0F, 127.0F, 131.0F
	};

	// Speeds are in texture units per 120 seconds.
	constexpr float kFireSpeedScale = 8.333333e-6F;
}

// Fills three velocities, so the caller's array needs room for three. Class 0 draws each
// horizontal speed from entries 0 to 3, which are 1, 2, 3 and 5. The draws are independent, so two
// velocities may get the same one.
void FireAttribute::CalculateNoiseVelocities(int32 sizeClass, Vector2D *velocity)
{
	// Sizes outside the table use the nearest row: -2 reads row 0 and 40 reads row 24.
	int32 index = (sizeClass < 0) ? 0 : ((sizeClass > 24) ? 24 : sizeClass);
	const FireSpeedClass& speedClass = kFireSpeedClass[index];
	int32 range = speedClass.lastIndex - speedClass.firstIndex + 1;

	float horizontal[3];
	for (float& h : horizontal)
	{
		h = kFireHorizontalSpeed[speedClass.firstIndex + (int32) Math::Random(range)];
	}

	for (int32 a = 0; a < 3; a++)
	{
		float sign = (Math::Random(2) == 0) ? -1.0F : 1.0F;
		// The scale is 1/120000, which turns units per 120 seconds into units per millisecond: a
		// vertical speed of 3 becomes -0.000025. The horizontal direction is random, while the
		// vertical one is negative in every row.
		velocity[a].Set(sign * horizontal[a] * kFireSpeedScale, -speedClass.verticalSpeed[a] * kFireSpeedScale);
	}
}

FireAttribute::FireAttribute() : MapAttribute(kAttributeFire)
{
	for (float& parameter : fireParameter)
	{
		parameter = 0.0F;
	}
}

FireAttribute::FireAttribute(float intensity, const Vector2D& velocity1, const Vector2D& velocity2, const Vector2D& velocity3) : MapAttribute(kAttributeFire)
{
	// The parameters lie in one flat array: the intensity at 0, then x and y of each velocity, so
	// the third velocity is at 5 and 6. Pack and UnpackChunk rely on the six velocity numbers
	// standing together from index 1.
	const Vector2D *velocity[3] = {&velocity1, &velocity2, &velocity3};
	fireParameter[0] = intensity;
	for (int32 a = 0; a < 3; a++)
	{
		fireParameter[a * 2 + 1] = velocity[a]->x;
		fireParameter[a * 2 + 2] = velocity[a]->y;
	}

	SetTexture(kNoiseTextureName);
}

FireAttribute::FireAttribute(const FireAttribute& fireAttribute) : MapAttribute(fireAttribute)
{
	for (int32 a = 0; a < 7; a++)
	{
		fireParameter[a] = fireAttribute.fireParameter[a];
	}
}

Attribute *FireAttribute::Replicate(void) const
{
	return (new FireAttribute(*this));
}

bool FireAttribute::operator ==(const Attribute& attribute) const
{
	if (!MapAttribute::operator ==(attribute))
	{
		return (false);
	}

	const FireAttribute& other = static_cast<const FireAttribute&>(attribute);
	for (int32 a = 0; a < 7; a++)
	{
		if (other.fireParameter[a] != fireParameter[a])
		{
			return (false);
		}
	}

	return (true);
}

void FireAttribute::Pack(Packer& data, uint32 packFlags) const
{
	MapAttribute::Pack(data, packFlags);
	data << ChunkHeader{kAttributeChunkIntensity, 4} << fireParameter[0];
	// Six floats of four bytes. Both fire chunks are written whatever their values, unlike the
	// optional value of MapValueAttribute.
	data << ChunkHeader{kAttributeChunkVelocity, 24};
	for (int32 a = 1; a < 7; a++)
	{
		data << fireParameter[a];
	}

	data << TerminatorChunk;
}

void FireAttribute::Unpack(Unpacker& data, uint32 unpackFlags)
{
	MapAttribute::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FireAttribute::UnpackChunk, data, unpackFlags);
}

bool FireAttribute::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == kAttributeChunkIntensity)
	{
		float intensity = 0.0F;
		data >> intensity;
		if (data.GetResult() == kEngineOkay)
		{
			fireParameter[0] = intensity;
		}

		return (true);
	}

	if (chunk->chunkType == kAttributeChunkVelocity)
	{
		// A failed read leaves the velocities as they were.
		data.ReadArray(6, &fireParameter[1]);
		return (true);
	}

	return (false);
}

ReferenceAttribute::ReferenceAttribute() : Attribute(kAttributeReference)
{
	referenceAttribute = nullptr;
}

ReferenceAttribute::ReferenceAttribute(const Attribute *attribute) : Attribute(kAttributeReference)
{
	// Only the pointer is kept and no ownership is taken here, so the attribute it names must stay
	// alive while it is used through this one.
	referenceAttribute = attribute;
}

ReferenceAttribute::ReferenceAttribute(const ReferenceAttribute& reference) : Attribute(reference)
{
	referenceAttribute = reference.referenceAttribute;
}

Attribute *ReferenceAttribute::Replicate(void) const
{
	return (new ReferenceAttribute(*this));
}

bool ReferenceAttribute::operator ==(const Attribute& attribute) const
{
	// Two references are equal when they name the very same attribute; different attributes with
	// equal contents do not match.
	return ((attribute.GetAttributeType() == kAttributeReference) && (static_cast<const ReferenceAttribute&>(attribute).referenceAttribute == referenceAttribute));
}
