#pragma once

#include "story/GameParticles.h"

namespace Kz
{
	// Water thrown out along the emitter's x axis and falling under gravity; the kinds differ in how they
	// start and fade.
	class SprayParticleSystem : public ParticleSystem
	{
		public:

			enum : int32
			{
				kMaxSprayParticles = 160
			};

			// How one kind emits and ages its particles.
			struct SprayKind
			{
				int32		emitInterval;		// ms per particle
				int32		emitCap;			// particles per frame at most
				float		radiusGrowth;		// m per ms
				bool		splash;
			};

		private:

			ColorRGBA		sprayColor;
			int32			emitAccumulator;
			const SprayKind	*sprayKind;

			GameParticlePool<Particle, kMaxSprayParticles>	particlePool;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void EmitParticle(const Node *emitter, const EmitterObject *object);

		protected:

			SprayParticleSystem(const char *textureName, uint32 type, const SprayKind *kind);

		public:

			const ColorRGBA& GetSprayColor(void) const
			{
				return (sprayColor);
			}

			void SetSprayColor(const ColorRGBA& color)
			{
				sprayColor = color;
			}

			int32 GetEmitAccumulator(void) const
			{
				return (emitAccumulator);
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void Preprocess(void) override;
			bool AnimateParticles(void) override;

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A steady spray of large soft billboards, such as the mist behind a wheel on a wet road.
	class TrailParticleSystem final : public SprayParticleSystem
	{
		public:

			TrailParticleSystem();
	};

	// Short-lived splashes.
	class SplashParticleSystem final : public SprayParticleSystem
	{
		public:

			SplashParticleSystem();
	};
}
