#pragma once

#include "story/GameParticles.h"

namespace Kz
{
	// Rising puffs that grow, turn, drift with a wind and fade: 'smok' in grey, 'smkw' in white.
	class SmokeParticleSystem : public ParticleSystem
	{
		public:

			enum : int32
			{
				kMaxSmokeParticles = 50,
				kSmokeSettingCount = 12
			};

		private:

			float		smokeRadius;
			float		smokeHeight;
			bool		nearFlag;
			int32		emissionCountdown;
			int32		particleLifetime;
			float		baseWidth;
			float		climbSpeed;
			float		puffSize;
			float		smokeScale;
			float		windX;
			float		windY;
			float		puffsPerSecond;
			float		growthRate;

			GameParticlePool<GameParticle, kMaxSmokeParticles>	particlePool;

			void InitializeSmoke(float radius, float height);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void EmitPuff(void);

			// The setting's value as the float the editor shows, and its address.
			float GetSettingValue(int32 index) const;

		protected:

			SmokeParticleSystem(uint32 type, const char *textureName);

		public:

			SmokeParticleSystem();
			SmokeParticleSystem(float radius, float height);

			float GetSmokeRadius(void) const
			{
				return (smokeRadius);
			}

			float GetSmokeHeight(void) const
			{
				return (smokeHeight);
			}

			int32 GetParticleLifetime(void) const
			{
				return (particleLifetime);
			}

			void SetParticleLifetime(int32 lifetime)
			{
				particleLifetime = lifetime;
			}

			float GetPuffsPerSecond(void) const
			{
				return (puffsPerSecond);
			}

			void SetPuffsPerSecond(float rate)
			{
				puffsPerSecond = rate;
			}

			void SetWind(float x, float y)
			{
				windX = x;
				windY = y;
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void Preprocess(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
			bool AnimateParticles(void) override;

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	class WhiteSmokeParticleSystem final : public SmokeParticleSystem
	{
		public:

			WhiteSmokeParticleSystem();
	};

	// Small rising particles drawn in the distortion pass, so that the air above a flame flickers. The torch
	// makes one; it is not registered.
	class HeatShimmerParticleSystem final : public ParticleSystem
	{
		public:

			enum : int32
			{
				kMaxShimmerParticles = 32
			};

		private:

			float		spreadRadius;
			float		secondValue;			// stored and packed for the torch; the system does not use it
			bool		nearFlag;
			int32		emissionCountdown;

			GameParticlePool<GameParticle, kMaxShimmerParticles>	particlePool;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			HeatShimmerParticleSystem(float spread = 0.0F, float second = 0.0F);

			float GetSpreadRadius(void) const
			{
				return (spreadRadius);
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void Preprocess(void) override;
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;
			bool AnimateParticles(void) override;
	};
}
