/*
 * Builds and shares the small textures that tabulate the reflection of rough surfaces. A link that
 * names no record searches the cache of its kind by hash and key, and on a miss it builds a record
 * and inserts it. A record counts its links and lists them: the last release deletes it, and a
 * record destroyed with its cache detaches the links still listed. The caches must exist before a
 * request can succeed, and a holder whose values change must release its link first.
 */
#include "graphics/MicrofacetLookup.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Renderable.h"

#include <cmath>

using namespace Kz;

HashTable<MicrofacetRecord> *MicrofacetRecord::isotropicCache = nullptr;
HashTable<MicrofacetRecord> *MicrofacetRecord::anisotropicCache = nullptr;

namespace
{
	constexpr float kFourPi = 12.566370964050293F;
	constexpr float kInverse31 = 0.032258063554763794F;

	// Texel channels saturate at 255; where the distribution has no finite value (a perfectly smooth surface,
	// which the threshold's guard also leaves alone) the texel stays dark.
	uint8 ChannelByte(float value)
	{
		// The comparison is negated so that NaN is caught here as well; converting it to an
		// integer would be undefined.
		if (!(value > 0.0F))
		{
			return (0);
		}

		return ((value >= 255.0F) ? 255 : (uint8) (int32) value);
	}

	float RefractiveIndex(float channel)
	{
		// Takes the channel as the reflectance at normal incidence and solves for the index: 0.25
		// gives s = 0.5 and an index of 3, and Fresnel(1, 3) returns 0.25 again. The cap at 0.996
		// keeps the divisor above zero.
		float s = sqrtf(fminf(fmaxf(channel, 0.0F), 0.996F));
		return ((1.0F + s) / (1.0F - s));
	}

	float Fresnel(float c, float n)
	{
		// The index is at least 1, so the root's argument is not negative. A black channel has
		// index 1, and at c = 0 the next line divides 0 by 0; ChannelByte turns the resulting NaN
		// into 0.
		float g = sqrtf(n * n + c * c - 1.0F);
		float a = (g - c) / (g + c);
		float b = (c * (g + c) - 1.0F) / (c * (g - c) + 1.0F);
		return (0.5F * a * a * (1.0F + b * b));
	}

	// One 32 by 32 image; distribution gives D for the squared cosine u.
	template <class distributionType> void BuildImage(const ColorRGBA& color, float threshold, uint8 *image, distributionType distribution)
	{
		float n[3] = {RefractiveIndex(color.red), RefractiveIndex(color.green), RefractiveIndex(color.blue)};
		// The last of the 31 steps lands on a cosine of 1: a threshold of 0.38 gives steps of
		// 0.02.
		float h = (1.0F - threshold) * kInverse31;

		for (int32 y = 0; y < kMicrofacetImageSize; y++)
		{
			float c = (float) y * kInverse31;
			float fresnel[3];
			for (int32 channel = 0; channel < 3; channel++)
			{
				fresnel[channel] = Fresnel(c, n[channel]) * 255.0F;
			}

			uint8 *texel = image + y * kMicrofacetImageSize * 4;
			// Column 0 is black instead of computed, so a lookup clamped to that edge finds no
			// highlight. With a threshold of 0 it also keeps a zero cosine out of the
			// distribution's divisions.
			texel[0] = texel[1] = texel[2] = texel[3] = 0;
			for (int32 x = 1; x < kMicrofacetImageSize; x++)
			{
				float t = threshold + (float) x * h;
				float D = distribution(t * t);
				texel += 4;
				for (int32 channel = 0; channel < 3; channel++)
				{
					texel[channel] = ChannelByte(D * fresnel[channel]);
				}

				texel[3] = 0;
			}
		}
	}
}

MicrofacetLink::MicrofacetLink()
{
	linkRecord = nullptr;
}

MicrofacetLink::~MicrofacetLink()
{
	Release();
}

void MicrofacetLink::Release(void)
{
	MicrofacetRecord *record = linkRecord;
	if (record)
	{
		linkRecord = nullptr;
		// The link leaves the list before the record can be deleted, so the destructor meets only
		// other links.
		record->userList.Remove(this);
		if (--record->referenceCount == 0)
		{
			delete record;
		}
	}
}

void MicrofacetLink::ReleaseForNewValues(void)
{
	const Texture *texture = (linkRecord) ? linkRecord->GetTexture() : nullptr;
	if (texture)
	{
		// Must come before Release, which may delete the record and let go of the texture that
		// identifies the shader data.
		ShaderData::DeleteSampling(texture->GetTextureObject());
	}

	Release();
}

Texture *MicrofacetLink::GetTexture(const ColorRGBA& color, const Vector2D& slope, float threshold)
{
	// While the link names a record the arguments are not looked at, so new values take effect
	// only after a release.
	if (!linkRecord)
	{
		bool anisotropic = (slope.x != slope.y);
		HashTable<MicrofacetRecord> *cache = (anisotropic) ? MicrofacetRecord::anisotropicCache : MicrofacetRecord::isotropicCache;
		if (!cache)
		{
			return (nullptr);
		}

		// The alpha is no part of the key.
		float key[5] = {color.red, color.green, color.blue, slope.x, slope.y};
		uint32 hash = MicrofacetRecord::CalculateHash(key, anisotropic);

		MicrofacetRecord *record = MicrofacetRecord::Cast(cache->GetFirstBucketElement(hash));
		// A bucket may hold other hashes, and different keys may share one, so both are checked.
		while ((record) && ((record->GetHashValue() != hash) || (!record->Match(key))))
		{
			record = record->Next();
		}

		if (record)
		{
			// A new record starts with a count of one for this link, so only a found record is
			// counted up.
			record->referenceCount++;
		}
		else
		{
			record = new MicrofacetRecord(key, anisotropic);
			if (!record)
			{
				return (nullptr);
			}

			// The failed record is not yet in the cache and has no links, so it can simply be
			// deleted. The link stays empty, and the next request tries again.
			if (!record->Build(threshold))
			{
				delete record;
				return (nullptr);
			}

			cache->Insert(record, hash);
		}

		linkRecord = record;
		record->userList.Append(this);
	}

	return (linkRecord->textureObject);
}

MicrofacetRecord::MicrofacetRecord(const float *key, bool anisotropic)
{
	referenceCount = 1;
	anisotropicFlag = anisotropic;
	for (int32 a = 0; a < 5; a++)
	{
		recordKey[a] = key[a];
	}

	textureHeader = TextureHeader{};
	textureImage = nullptr;
	textureObject = nullptr;
}

MicrofacetRecord::~MicrofacetRecord()
{
	// Links still naming the record (the caches going with the graphics manager) are left without it.
	for (;;)
	{
		MicrofacetLink *link = userList.First();
		if (!link)
		{
			break;
		}

		userList.Remove(link);
		// With its pointer cleared, the link's own later Release does nothing.
		link->linkRecord = nullptr;
	}

	if (textureObject)
	{
		textureObject->Release();
	}

	Heap::Release(textureImage);
}

uint32 MicrofacetRecord::CalculateHash(const float *key, bool anisotropic)
{
	// Colour 0.5, 0.5, 0.5 gives 24; an isotropic slope of 0.25 adds 25 for a hash of 49, and
	// slopes 0.25 and 0.5 add 37.5 for 61. Exchanged slopes hash alike, and Match tells them
	// apart.
	float sum = (key[0] + key[1] + key[2]) * 16.0F;
	float value = (anisotropic) ? sum + (key[3] + key[4]) * 50.0F : sum + key[3] * 100.0F;

	// Truncated toward zero; negative (and unordered) sums hash to 0.
	return ((value > 0.0F) ? ((value < 4294967040.0F) ? (uint32) value : 0xFFFFFF00U) : 0);
}

bool MicrofacetRecord::Match(const float *key) const
{
	int32 count = (anisotropicFlag) ? 5 : 4;
	for (int32 a = 0; a < count; a++)
	{
		if (recordKey[a] != key[a])
		{
			return (false);
		}
	}

	return (true);
}

bool MicrofacetRecord::Build(float threshold)
{
	// An isotropic image takes 4096 bytes, an anisotropic one 32 times as many, or 131072.
	int32 depth = (anisotropicFlag) ? kMicrofacetImageSize : 1;
	textureImage = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate(kMicrofacetImageSize * kMicrofacetImageSize * depth * 4));
	if (!textureImage)
	{
		return (false);
	}

	ColorRGBA color(recordKey[0], recordKey[1], recordKey[2], 1.0F);
	if (anisotropicFlag)
	{
		BuildAnisotropicImage(color, Vector2D(recordKey[3], recordKey[4]), threshold, textureImage);
	}
	else
	{
		BuildIsotropicImage(color, recordKey[3], threshold, textureImage);
	}

	textureHeader.textureType = (anisotropicFlag) ? '3D3D' : '2D2D';
	textureHeader.imageFormat = 'RGBA';
	textureHeader.textureWidth = kMicrofacetImageSize;
	textureHeader.textureHeight = kMicrofacetImageSize;
	textureHeader.textureDepth = depth;
	textureHeader.wrapMode[0] = 'CLMP';
	textureHeader.wrapMode[1] = 'CLMP';
	textureHeader.wrapMode[2] = 'CLMP';
	textureHeader.mipmapCount = 1;

	textureObject = Texture::Get(&textureHeader, textureImage);
	return (textureObject != nullptr);
}

void MicrofacetRecord::ConstructCaches(void)
{
	// Clearing first keeps a repeated call from leaking the earlier tables.
	DestructCaches();
	isotropicCache = new HashTable<MicrofacetRecord>(8, 16);
	anisotropicCache = new HashTable<MicrofacetRecord>(8, 16);
}

void MicrofacetRecord::DestructCaches(void)
{
	delete isotropicCache;
	isotropicCache = nullptr;
	delete anisotropicCache;
	anisotropicCache = nullptr;
}

void MicrofacetRecord::BuildIsotropicImage(const ColorRGBA& color, float slope, float threshold, uint8 *image)
{
	float m2 = slope * slope;
	BuildImage(color, threshold, image, [m2](float u) -> float
	{
		// CalculateThreshold solves this same expression, so a change here has to be made there
		// too.
		return (expf((u - 1.0F) / (u * m2)) / (kFourPi * m2 * u * u));
	});
}

void MicrofacetRecord::BuildAnisotropicImage(const ColorRGBA& color, const Vector2D& slope, float threshold, uint8 *image)
{
	float mx2 = slope.x * slope.x;
	float my2 = slope.y * slope.y;
	float mxy = slope.x * slope.y;
	for (int32 z = 0; z < kMicrofacetImageSize; z++)
	{
		float s = (float) z * kInverse31;
		// Blends the two inverse squared slopes by the azimuth: s = 1 leaves 1 / mx2 and s = 0
		// leaves 1 / my2. Equal slopes would reduce the expression to the isotropic one.
		float K = s / mx2 + (1.0F - s) / my2;
		BuildImage(color, threshold, image + z * kMicrofacetImageSize * kMicrofacetImageSize * 4, [K, mxy](float u) -> float
		{
			return (expf((u - 1.0F) * K / u) / (kFourPi * mxy * u * u));
		});
	}
}
