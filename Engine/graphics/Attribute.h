#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Packing.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "graphics/MicrofacetLookup.h"

namespace Kz
{
	class Texture;
	struct TextureHeader;

	// Type codes of the material attributes.
	enum : Type
	{
		kAttributeDiffuse			= 'DIFF',
		kAttributeSpecular			= 'SPEC',
		kAttributeEmission			= 'EMIS',
		kAttributeEnvironment		= 'ENVR',
		kAttributeReflection		= 'RFLC',
		kAttributeRefraction		= 'RFRC',
		kAttributeMicrofacet		= 'MFCT',
		kAttributeTextureMap		= 'TEXT',
		kAttributeEmissionMap		= 'EMAP',
		kAttributeGlossMap			= 'GLOS',
		kAttributeOpacityMap		= 'OPAC',
		kAttributeEnvironmentMap	= 'ENVM',
		kAttributeNormalMap			= 'BUMP',
		kAttributeHorizonMap		= 'HRZN',
		kAttributeFire				= 'FIRE',
		kAttributeReference			= 'REFR',
		kAttributeShader			= 'SHDR'
	};

	enum
	{
		// Texture names are resource names.
		kMaxAttributeTextureNameLength	= 95
	};

	// An ingredient of a material's shading (a colour, a map, a shading model), named by its type code. A
	// material owns an ordered list of them; each belongs to one list at a time.
	class Attribute : public ListElement<Attribute>, public Packable, public MainMemory
	{
		private:

			Type		attributeType;

		protected:

			explicit Attribute(Type type);

			// Copies the type, never the list membership.
			Attribute(const Attribute& attribute);

		public:

			~Attribute() override;

			Attribute& operator =(const Attribute&) = delete;

			Type GetAttributeType(void) const
			{
				return (attributeType);
			}

			// A new attribute of the same class with the same data; null when memory ran out.
			virtual Attribute *Replicate(void) const = 0;

			// Whether the other attribute describes the same shading; the base knows no data to compare.
			virtual bool operator ==(const Attribute& attribute) const;

			// Attributes with a colour take it; the others ignore it.
			virtual void SetAttributeColor(const ColorRGBA& color);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A new empty attribute of the kind whose type code is at the cursor, or null for a kind that is never
			// packed into a material. The cursor stays on the type: the caller steps over it before Unpack.
			static Attribute *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// A colour with up to three values of its own, packed as one chunk: 'COLR' holding the colour alone, or
	// 'DATA' holding the colour followed by the values. The values are consecutive, so a program can link to
	// them as one array.
	class ColorAttribute : public Attribute
	{
		private:

			ColorRGBA		attributeColor;
			float			attributeValue[3];
			int32			valueCount;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The value count is fixed for each kind; the default constructors leave the data to unpacking.
			ColorAttribute(Type type, int32 count);
			ColorAttribute(Type type, int32 count, const ColorRGBA& color);
			ColorAttribute(const ColorAttribute& attribute);

			float GetValue(int32 index) const
			{
				return (attributeValue[index]);
			}

			void SetValue(int32 index, float value)
			{
				attributeValue[index] = value;
			}

		public:

			~ColorAttribute() override;

			const ColorRGBA& GetAttributeColor(void) const
			{
				return (attributeColor);
			}

			const float *GetAttributeValues(void) const
			{
				return (attributeValue);
			}

			bool operator ==(const Attribute& attribute) const override;
			void SetAttributeColor(const ColorRGBA& color) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The kinds that hold a colour alone: diffuse, emission and environment.
	template <Type colorType> class TypedColorAttribute : public ColorAttribute
	{
		public:

			TypedColorAttribute() : ColorAttribute(colorType, 0)
			{
			}

			explicit TypedColorAttribute(const ColorRGBA& color) : ColorAttribute(colorType, 0, color)
			{
			}

			TypedColorAttribute(const TypedColorAttribute& attribute) : ColorAttribute(attribute)
			{
			}

			Attribute *Replicate(void) const override
			{
				return (new TypedColorAttribute(*this));
			}
	};

	typedef TypedColorAttribute<kAttributeDiffuse> DiffuseAttribute;
	typedef TypedColorAttribute<kAttributeEmission> EmissionAttribute;
	typedef TypedColorAttribute<kAttributeEnvironment> EnvironmentAttribute;

	class SpecularAttribute : public ColorAttribute
	{
		public:

			SpecularAttribute();
			SpecularAttribute(const ColorRGBA& color, float exponent);
			SpecularAttribute(const SpecularAttribute& specularAttribute);

			float GetSpecularExponent(void) const
			{
				return (GetValue(0));
			}

			Attribute *Replicate(void) const override;
	};

	// Values: reflectivity at normal incidence, then the offset scale.
	class ReflectionAttribute : public ColorAttribute
	{
		public:

			ReflectionAttribute();
			ReflectionAttribute(const ColorRGBA& color, float normalIncidence, float offsetScale);
			ReflectionAttribute(const ReflectionAttribute& reflectionAttribute);

			float GetNormalIncidenceReflectivity(void) const
			{
				return (GetValue(0));
			}

			float GetReflectionOffsetScale(void) const
			{
				return (GetValue(1));
			}

			Attribute *Replicate(void) const override;
	};

	class RefractionAttribute : public ColorAttribute
	{
		public:

			RefractionAttribute();
			RefractionAttribute(const ColorRGBA& color, float offsetScale);
			RefractionAttribute(const RefractionAttribute& refractionAttribute);

			float GetRefractionOffsetScale(void) const
			{
				return (GetValue(0));
			}

			Attribute *Replicate(void) const override;
	};

	// A rough reflective surface: the reflectance colour, two roughness slopes and a weight, with the
	// threshold that the lookup of its distribution derives from the slopes.
	class MicrofacetAttribute : public ColorAttribute
	{
		private:

			float			microfacetThreshold;
			MicrofacetLink	microfacetLink;

		public:

			MicrofacetAttribute();
			MicrofacetAttribute(const ColorRGBA& color, const Vector2D& slope, float weight);
			MicrofacetAttribute(const MicrofacetAttribute& microfacetAttribute);

			Vector2D GetMicrofacetSlope(void) const
			{
				return (Vector2D(GetValue(0), GetValue(1)));
			}

			float GetMicrofacetWeight(void) const
			{
				return (GetValue(2));
			}

			float GetMicrofacetThreshold(void) const
			{
				return (microfacetThreshold);
			}

			// The cosine of the half angle at which the distribution of the larger slope falls to 1/100.
			void CalculateThreshold(void);
			static float CalculateThreshold(const Vector2D& slope);

			const float *GetMicrofacetThresholdPointer(void) const
			{
				return (&microfacetThreshold);
			}

			// The shared lookup texture of the colour and slopes, found or built on the first request; it gets
			// no extra reference and lives as long as the attribute keeps its colour.
			Texture *GetMicrofacetTexture(void);

			const MicrofacetLink *GetMicrofacetLink(void) const
			{
				return (&microfacetLink);
			}

			Attribute *Replicate(void) const override;

			// A new colour drops the lookup texture, so that the next request finds one for the new values.
			void SetAttributeColor(const ColorRGBA& color) override;

			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The texture of a map: kept by resource name, or given as a texture or an in-memory image without a
	// name. The attribute holds one reference to its texture.
	class MapAttribute : public Attribute
	{
		private:

			String<kMaxAttributeTextureNameLength>	textureName;
			Texture									*textureObject;
			int32									texcoordIndex;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit MapAttribute(Type type);
			MapAttribute(const MapAttribute& mapAttribute);

			// The map part of the equality of two attributes of the same type.
			bool MapEqual(const MapAttribute& mapAttribute) const;

		public:

			~MapAttribute() override;

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			Texture *GetTexture(void) const
			{
				return (textureObject);
			}

			int32 GetTexcoordIndex(void) const
			{
				return (texcoordIndex);
			}

			// Set 0 or 1.
			void SetTexcoordIndex(int32 index)
			{
				texcoordIndex = index;
			}

			// Loads the named texture, or "Kz/missing" in its place when it cannot be loaded or the name is not a
			// valid resource name; the attribute keeps the name it was given either way. A null name clears the
			// name and the texture.
			void SetTexture(const char *name);

			// Holds the texture itself; the name is cleared.
			void SetTexture(Texture *texture);

			// Holds the texture of an in-memory header and image (null image: it follows the header); the name is
			// cleared, and a null header leaves the attribute without a texture.
			void SetTexture(const TextureHeader *header, void *image);

			bool operator ==(const Attribute& attribute) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The colour texture map, and the implementation of the emission, gloss, opacity and environment maps,
	// which differ only in their type code.
	class TextureMapAttribute : public MapAttribute
	{
		protected:

			explicit TextureMapAttribute(Type type);
			TextureMapAttribute(Type type, const char *name);
			TextureMapAttribute(Type type, Texture *texture);
			TextureMapAttribute(Type type, const TextureHeader *header, void *image);

		public:

			TextureMapAttribute();
			explicit TextureMapAttribute(const char *name);
			explicit TextureMapAttribute(Texture *texture);
			TextureMapAttribute(const TextureHeader *header, void *image);

			// Takes the name when it is not empty, else the header and image.
			TextureMapAttribute(const char *name, const TextureHeader *header, void *image);

			// A copy keeps the source's type.
			TextureMapAttribute(const TextureMapAttribute& textureMapAttribute);

			Attribute *Replicate(void) const override;
	};

	// Emission, gloss, opacity and environment maps: a texture map under another type code.
	template <Type mapType> class TypedMapAttribute : public TextureMapAttribute
	{
		public:

			TypedMapAttribute() : TextureMapAttribute(mapType)
			{
			}

			explicit TypedMapAttribute(const char *name) : TextureMapAttribute(mapType, name)
			{
			}

			explicit TypedMapAttribute(Texture *texture) : TextureMapAttribute(mapType, texture)
			{
			}

			TypedMapAttribute(const TextureHeader *header, void *image) : TextureMapAttribute(mapType, header, image)
			{
			}

			TypedMapAttribute(const TypedMapAttribute& attribute) : TextureMapAttribute(attribute)
			{
			}
	};

	typedef TypedMapAttribute<kAttributeEmissionMap> EmissionMapAttribute;
	typedef TypedMapAttribute<kAttributeGlossMap> GlossMapAttribute;
	typedef TypedMapAttribute<kAttributeOpacityMap> OpacityMapAttribute;
	typedef TypedMapAttribute<kAttributeEnvironmentMap> EnvironmentMapAttribute;

	// A map with one value of its own, packed in a second chunk list under its own chunk type and left out
	// while it has its default. Made for float and uint32 values.
	template <class valueType> class MapValueAttribute : public MapAttribute
	{
		private:

			valueType	mapValue;
			valueType	defaultValue;
			Type		valueChunkType;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			MapValueAttribute(Type type, Type chunkType, valueType value);
			MapValueAttribute(const MapValueAttribute& mapValueAttribute);

			valueType GetMapValue(void) const
			{
				return (mapValue);
			}

			void SetMapValue(valueType value)
			{
				mapValue = value;
			}

		public:

			bool operator ==(const Attribute& attribute) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	extern template class MapValueAttribute<float>;
	extern template class MapValueAttribute<uint32>;

	// A normal map with the scale of its bumps.
	class NormalMapAttribute : public MapValueAttribute<float>
	{
		public:

			NormalMapAttribute();
			explicit NormalMapAttribute(const char *name);
			explicit NormalMapAttribute(Texture *texture);
			NormalMapAttribute(const TextureHeader *header, void *image);
			NormalMapAttribute(const NormalMapAttribute& normalMapAttribute);

			float GetNormalScale(void) const
			{
				return (GetMapValue());
			}

			void SetNormalScale(float scale)
			{
				SetMapValue(scale);
			}

			Attribute *Replicate(void) const override;
	};

	// Bits of a horizon map's flags: horizon shadowing off for some lights.
	enum
	{
		kHorizonExcludeInfiniteLight	= 1 << 0,
		kHorizonExcludePointLight		= 1 << 1
	};

	class HorizonMapAttribute : public MapValueAttribute<uint32>
	{
		public:

			HorizonMapAttribute();
			explicit HorizonMapAttribute(const char *name);
			explicit HorizonMapAttribute(Texture *texture);
			HorizonMapAttribute(const TextureHeader *header, void *image);
			HorizonMapAttribute(const HorizonMapAttribute& horizonMapAttribute);

			uint32 GetHorizonFlags(void) const
			{
				return (GetMapValue());
			}

			void SetHorizonFlags(uint32 flags)
			{
				SetMapValue(flags);
			}

			Attribute *Replicate(void) const override;
	};

	// Fire drawn from the noise texture scrolled by three velocities.
	class FireAttribute : public MapAttribute
	{
		private:

			// The intensity, then the x and y of each velocity: one array that a program can link to.
			float		fireParameter[7];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			FireAttribute();
			FireAttribute(float intensity, const Vector2D& velocity1, const Vector2D& velocity2, const Vector2D& velocity3);
			FireAttribute(const FireAttribute& fireAttribute);

			float GetFireIntensity(void) const
			{
				return (fireParameter[0]);
			}

			void SetFireIntensity(float intensity)
			{
				fireParameter[0] = intensity;
			}

			void SetNoiseVelocity(int32 index, const Vector2D& velocity)
			{
				fireParameter[index * 2 + 1] = velocity.x;
				fireParameter[index * 2 + 2] = velocity.y;
			}

			// Three velocities drawn at random from the speed ranges of the size class, clamped to 0 to 24:
			// bigger fires scroll their noise faster.
			static void CalculateNoiseVelocities(int32 sizeClass, Vector2D *velocity);

			Vector2D GetNoiseVelocity(int32 index) const
			{
				return (Vector2D(fireParameter[index * 2 + 1], fireParameter[index * 2 + 2]));
			}

			const float *GetFireParameters(void) const
			{
				return (fireParameter);
			}

			Attribute *Replicate(void) const override;
			bool operator ==(const Attribute& attribute) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// Stands in a list for an attribute of another list, which the graph builders read in its place. It is
	// never packed: the attribute factory does not build it.
	class ReferenceAttribute : public Attribute
	{
		private:

			const Attribute		*referenceAttribute;

		public:

			ReferenceAttribute();
			explicit ReferenceAttribute(const Attribute *attribute);
			ReferenceAttribute(const ReferenceAttribute& reference);

			const Attribute *GetReferenceAttribute(void) const
			{
				return (referenceAttribute);
			}

			void SetReferenceAttribute(const Attribute *attribute)
			{
				referenceAttribute = attribute;
			}

			Attribute *Replicate(void) const override;
			bool operator ==(const Attribute& attribute) const override;
	};
}
