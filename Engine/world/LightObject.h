#pragma once

#include "core/Heap.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "world/Object.h"

namespace Kz
{
	class Texture;

	enum : uint32
	{
		kObjectLight		= 'LITE'
	};

	// Light types. The light class is kLightInfinite for the directional kinds (infinite, depth) and kLightPoint
	// for the positional ones (point, cube, spot).
	enum : uint32
	{
		kLightInfinite		= 'INFT',
		kLightDepth			= 'DPTH',
		kLightPoint			= 'PONT',
		kLightCube			= 'CUBE',
		kLightSpot			= 'SPOT'
	};

	enum : uint32
	{
		// Stencil shadows are cached per light, and propagation stops at portals barred to static lights.
		kLightStatic				= 1 << 0,
		kLightShadowInhibit			= 1 << 1,
		// Stored and edited for cube and spot lights only; the scene code gives it no meaning.
		kLightGenerator				= 1 << 2,
		// The light's zone is found from its position rather than taken from the node's owner.
		kLightSearchZone			= 1 << 5,
		// Only stored data sets it, and every application of the static setting clears it: propagation stops
		// as for a static light, regions widen by the core radius, and a point or cube light keeps its regions.
		kLightStaticRegions			= 1 << 6,
		// A light without a shadow space takes the one of the nearest enclosing reference marker.
		kLightReferenceShadowSpace	= 1 << 7
	};

	// The shared data of a light node: its kind, colour and flags. The colour may exceed 1 in any component;
	// the light's intensity is folded into it.
	class LightObject : public Object, public MainMemory
	{
		private:

			uint32		lightType;
			uint32		lightClass;
			ColorRGB	lightColor;
			uint32		lightFlags;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The forms without a colour serve unpacking: the colour is black until the data sets it.
			LightObject(uint32 type, uint32 lightClassType);
			LightObject(uint32 type, uint32 lightClassType, const ColorRGB& color);
			LightObject(const LightObject& light);

			// Whether the setting at the index is left out of panels that edit several objects at once.
			virtual bool SettingWithheld(int32 index) const;

		public:

			uint32 GetLightType(void) const
			{
				return (lightType);
			}

			uint32 GetLightClass(void) const
			{
				return (lightClass);
			}

			const ColorRGB& GetLightColor(void) const
			{
				return (lightColor);
			}

			void SetLightColor(const ColorRGB& color)
			{
				lightColor = color;
			}

			uint32 GetLightFlags(void) const
			{
				return (lightFlags);
			}

			void SetLightFlags(uint32 flags)
			{
				lightFlags = flags;
			}

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// One category, kObjectLight. The colour setting shows the colour scaled down to at most 1 and the
			// scale setting the factor taken out; applied in index order they give the stored colour back.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// A new default object of the light type at the cursor, which stays there; null for a type that
			// names no kind. Object::Construct calls it with the cursor moved past kObjectLight.
			static LightObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class InfiniteLightObject final : public LightObject
	{
		private:

			InfiniteLightObject(const InfiniteLightObject& light) = default;

		public:

			InfiniteLightObject();
			explicit InfiniteLightObject(const ColorRGB& color);

			Object *Replicate(void) const override;
	};

	// A directional light that the world renders with a shadow map.
	class DepthLightObject final : public LightObject
	{
		private:

			DepthLightObject(const DepthLightObject& light) = default;

			bool SkipChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			DepthLightObject();
			explicit DepthLightObject(const ColorRGB& color);

			Object *Replicate(void) const override;

			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	class PointLightObject : public LightObject
	{
		private:

			float		lightRange;
			float		coreRadius;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The projector kinds: their own light type, of the point class.
			explicit PointLightObject(uint32 type);
			PointLightObject(uint32 type, const ColorRGB& color, float range);
			PointLightObject(const PointLightObject& light) = default;

		public:

			PointLightObject();
			PointLightObject(const ColorRGB& color, float range);

			// The distance the light reaches, in metres.
			float GetLightRange(void) const
			{
				return (lightRange);
			}

			void SetLightRange(float range)
			{
				lightRange = range;
			}

			// With kLightStaticRegions, the light's regions widen by this radius.
			float GetCoreRadius(void) const
			{
				return (coreRadius);
			}

			void SetCoreRadius(float radius)
			{
				coreRadius = radius;
			}

			Object *Replicate(void) const override;

			// One size: the range.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A point light that projects a texture: the common part of cube and spot lights. The texture is named by
	// a resource name; a name that could leave the resource folders is never taken.
	class ProjectorLightObject : public PointLightObject
	{
		public:

			static constexpr int32 kMaxTextureNameLength = 95;
			static constexpr int32 kMinTextureSize = 16;
			static constexpr int32 kMaxTextureSize = 1024;
			static constexpr int32 kDefaultTextureSize = 128;

		private:

			Texture							*projectionTexture;
			int32							textureSize;
			uint32							textureFormat;
			String<kMaxTextureNameLength>	textureName;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit ProjectorLightObject(uint32 type);
			ProjectorLightObject(uint32 type, const ColorRGB& color, float range, const char *name);

			// The copy loads its own reference to the texture by name.
			ProjectorLightObject(const ProjectorLightObject& light);

			bool SettingWithheld(int32 index) const override;

		public:

			~ProjectorLightObject() override;

			// The texture the light projects: the named one, or the built-in texture of the kind ("Kz/cube",
			// "Kz/spot") when the named one cannot be loaded. Null when neither can (no graphics, no data).
			Texture *GetProjectionTexture(void) const
			{
				return (projectionTexture);
			}

			int32 GetTextureSize(void) const
			{
				return (textureSize);
			}

			void SetTextureSize(int32 size)
			{
				textureSize = size;
			}

			// 'INTS' (intensity) or 'RGBA'.
			uint32 GetTextureFormat(void) const
			{
				return (textureFormat);
			}

			void SetTextureFormat(uint32 format)
			{
				textureFormat = format;
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			// Takes the name of the texture the light projects and loads it, falling back to the built-in
			// texture of the kind without an error. An empty name stands for the built-in texture. False, with
			// nothing changed, for a name that is not a valid resource name.
			virtual bool SetProjectionMap(const char *name);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A point light that projects a cube texture in every direction.
	class CubeLightObject final : public ProjectorLightObject
	{
		private:

			CubeLightObject(const CubeLightObject& light) = default;

		public:

			CubeLightObject();
			CubeLightObject(const ColorRGB& color, float range, const char *name);

			Object *Replicate(void) const override;
	};

	// A point light that projects a texture through a pyramid along its node's z axis. The side planes are
	// those of a frustum whose focal length is the apex.
	class SpotLightObject final : public ProjectorLightObject
	{
		private:

			float		apexValue;
			float		textureAspect;

			SpotLightObject(const SpotLightObject& light);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// Width over height of the projection texture; 1 without a texture.
			void UpdateTextureAspect(void);

		public:

			SpotLightObject();
			SpotLightObject(const ColorRGB& color, float range, float apex, const char *name);

			float GetApexValue(void) const
			{
				return (apexValue);
			}

			void SetApexValue(float apex)
			{
				apexValue = apex;
			}

			// Width over height of the projected texture.
			float GetTextureAspect(void) const
			{
				return (textureAspect);
			}

			Object *Replicate(void) const override;

			// Also takes the new texture's aspect.
			bool SetProjectionMap(const char *name) override;

			// Two sizes: the range, then the apex.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
