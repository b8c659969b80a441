#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Vector.h"
#include "graphics/Texture.h"

// The lookup textures of rough reflective surfaces: the microfacet distribution times the Fresnel reflectance
// of a colour's three channels, tabulated once per distinct colour and slopes and shared through two caches
// (isotropic and anisotropic) that live as long as the graphics manager.
namespace Kz
{
	class MicrofacetRecord;

	enum : int32
	{
		kMicrofacetImageSize = 32
	};

	// What ties a holder (a material attribute, a shader process) to the record of its values. A link holds
	// one reference to its record while it names one.
	class MicrofacetLink : public ListElement<MicrofacetLink>
	{
		friend class MicrofacetRecord;

		private:

			MicrofacetRecord	*linkRecord;

		public:

			MicrofacetLink();
			~MicrofacetLink();

			MicrofacetLink(const MicrofacetLink&) = delete;
			MicrofacetLink& operator =(const MicrofacetLink&) = delete;

			MicrofacetRecord *GetRecord(void) const
			{
				return (linkRecord);
			}

			// The texture of the record for the values, found or built first when the link names none; the
			// texture gets no extra reference. Null without a graphics manager or memory.
			Texture *GetTexture(const ColorRGBA& color, const Vector2D& slope, float threshold);

			// Drops the reference; the next request finds or builds a record anew.
			void Release(void);

			// For new values: as Release, and the compiled shader data that sample the record's texture go too,
			// since they would keep drawing the old values (and, once the record dies, a freed texture).
			void ReleaseForNewValues(void);
	};

	class MicrofacetRecord : public HashTableElement<MicrofacetRecord>, public MainMemory
	{
		friend class MicrofacetLink;

		private:

			int32					referenceCount;
			BorrowedList<MicrofacetLink>	userList;

			// Red, green, blue, then one slope (isotropic) or two.
			float					recordKey[5];
			bool					anisotropicFlag;

			TextureHeader			textureHeader;
			uint8					*textureImage;
			Texture					*textureObject;

			static HashTable<MicrofacetRecord>	*isotropicCache;
			static HashTable<MicrofacetRecord>	*anisotropicCache;

			MicrofacetRecord(const float *key, bool anisotropic);

			bool Build(float threshold);
			bool Match(const float *key) const;

			static uint32 CalculateHash(const float *key, bool anisotropic);

		public:

			~MicrofacetRecord() override;

			int32 GetReferenceCount(void) const
			{
				return (referenceCount);
			}

			bool Anisotropic(void) const
			{
				return (anisotropicFlag);
			}

			Texture *GetTexture(void) const
			{
				return (textureObject);
			}

			const uint8 *GetImage(void) const
			{
				return (textureImage);
			}

			// Made and destroyed with the graphics manager; destroying them frees every record and leaves the
			// links that named one without it.
			static void ConstructCaches(void);
			static void DestructCaches(void);

			static const HashTable<MicrofacetRecord> *GetCache(bool anisotropic)
			{
				return ((anisotropic) ? anisotropicCache : isotropicCache);
			}

			// 32 by 32 texels of 4 bytes (red, green, blue, 0), rows by the cosine between light and halfway
			// directions, columns by the cosine between normal and halfway direction from the threshold up.
			static void BuildIsotropicImage(const ColorRGBA& color, float slope, float threshold, uint8 *image);

			// 32 slices by the squared cosine of the azimuth, each an image as above.
			static void BuildAnisotropicImage(const ColorRGBA& color, const Vector2D& slope, float threshold, uint8 *image);
	};
}
