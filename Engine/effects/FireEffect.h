#pragma once

#include "effects/Effect.h"
#include "graphics/Attribute.h"

namespace Kz
{
	class FireEffectObject final : public EffectObject
	{
		private:

			float		fireRadius;
			float		fireHeight;
			float		fireIntensity;
			int32		speedClass;
			char		textureName[kMaxAttributeTextureNameLength + 1];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			FireEffectObject();
			FireEffectObject(float radius, float height, float intensity, int32 speed, const char *texture);

			float GetFireRadius(void) const
			{
				return (fireRadius);
			}

			float GetFireHeight(void) const
			{
				return (fireHeight);
			}

			float GetFireIntensity(void) const
			{
				return (fireIntensity);
			}

			// The size class of the noise velocities, 0 to 24.
			int32 GetSpeedClass(void) const
			{
				return (speedClass);
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A flame: one vertical sheet on the node's xy plane, turned about the local z axis to face the camera,
	// coloured by scrolling noise.
	class FireEffect final : public Effect
	{
		private:

			List<Attribute>			attributeList;
			TextureMapAttribute		textureAttribute;
			FireAttribute			fireAttribute;

			Point3D					firePosition[4];
			Vector4D				fireTexcoord[4];

			void InitializeFire(void);
			FireEffect(const FireEffect& fireEffect);

		public:

			FireEffect();
			FireEffect(float radius, float height, float intensity, int32 speed, const char *texture);
			~FireEffect() override;

			// The object when the node has one of its own kind.
			FireEffectObject *GetObject(void) const;

			const FireAttribute *GetFireAttribute(void) const
			{
				return (&fireAttribute);
			}

			const Point3D *GetPositionArray(void) const
			{
				return (firePosition);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void ProcessObjectSettings(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// Skipped for a frame whose camera is exactly on the fire's axis.
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;
	};
}
