/*
 * Simulates water particles for two kinds, a lasting trail and a short splash, that share one
 * class and differ by a small constant table. Each frame AnimateParticles ages, moves and frees
 * the live particles, then turns elapsed time into new ones through EmitParticle. The colour is
 * the one value that is saved, loaded and edited; the kind comes from the constructor. Times are
 * in milliseconds, so speeds are per millisecond.
 */
#include "story/SprayParticles.h"

#include "core/Random.h"
#include "core/StringTable.h"
#include "effects/Emitter.h"

using namespace Kz;

namespace
{
	constexpr uint32 kSprayChunkColor = 'colr';
	constexpr Type kSprayCategory = 'watr';
	constexpr uint32 kSprayBlendState = 0xB5;

	constexpr SprayParticleSystem::SprayKind kTrailKind = {15, 10, 0.001F, false};
	constexpr SprayParticleSystem::SprayKind kSplashKind = {30, 3, 0.002F, true};
}

// The kind is kept as a pointer, not copied, so it must outlive the system; both tables here are
// constants with static storage.
SprayParticleSystem::SprayParticleSystem(const char *textureName, uint32 type, const SprayKind *kind) : ParticleSystem(type, &particlePool, kParticleQuad, textureName)
{
	sprayColor.Set(1.0F, 1.0F, 1.0F, 1.0F);
	emitAccumulator = 0;
	sprayKind = kind;
	GetRenderable()->SetAmbientBlendState(kSprayBlendState);
}

TrailParticleSystem::TrailParticleSystem() : SprayParticleSystem("texture/Trail", 'mist', &kTrailKind)
{
}

SplashParticleSystem::SplashParticleSystem() : SprayParticleSystem("texture/Splash", 'spla', &kSplashKind)
{
}

void SprayParticleSystem::Pack(Packer& data, uint32 packFlags) const
{
	ParticleSystem::Pack(data, packFlags);

	data << ChunkHeader{kSprayChunkColor, 16} << sprayColor;
	data << TerminatorChunk;
}

void SprayParticleSystem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ParticleSystem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SprayParticleSystem::UnpackChunk, data, unpackFlags);
}

bool SprayParticleSystem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	// The size is checked before anything is read, so a refused chunk leaves the colour as it was.
	if ((chunk->chunkType != kSprayChunkColor) || (chunk->chunkSize < 16))
	{
		return (false);
	}

	ReadWhole(data, &sprayColor);
	return (true);
}

void SprayParticleSystem::Preprocess(void)
{
	ParticleSystem::Preprocess();
	emitAccumulator = 0;
}

void SprayParticleSystem::EmitParticle(const Node *emitter, const EmitterObject *object)
{
	// A full pool drops the particle for good, as its time has already left the accumulator. A
	// trail fills the pool exactly: 2400 ms of life at one per 15 ms is 160 particles.
	Particle *particle = particlePool.NewParticle();
	if (!particle)
	{
		return;
	}

	Point3D top;
	object->GetRandomTopPoint(&top);
	top.x = 0.0F;

	float speed;
	if (sprayKind->splash)
	{
		particle->lifeTime = 1200 + (int32) Math::Random(1000);
		particle->radius = Math::RandomFloat(0.15F);
		// One random number drives both tints, so red falls twice as far as blue: at 0.2, white
		// becomes 0.6, 1.0, 0.8.
		float d = Math::RandomFloat(0.2F);
		particle->color.Set(sprayColor.red * (1.0F - 2.0F * d), sprayColor.green, sprayColor.blue * (1.0F - d), sprayColor.alpha);
		top.z += Math::RandomFloat(2.0F) - 0.5F;
		speed = Math::RandomFloat(0.005F) + 0.003F;
	}
	else
	{
		// AnimateParticles measures the fade-in from this same 2400; change both together.
		particle->lifeTime = 2400;
		particle->radius = Math::RandomFloat(1.0F) + 1.5F;
		particle->color.Set(sprayColor.red, sprayColor.green, sprayColor.blue, 0.0F);
		top.z -= Math::RandomFloat(0.5F);
		speed = Math::RandomFloat(0.003F) + 0.003F;
	}

	const Transform4D& transform = emitter->GetWorldTransform();
	particle->emitDelay = 0;
	particle->orientation = Math::Random(256) << 24;
	particle->position = transform * top;
	particle->velocity = transform[0] * speed;
	AddParticle(particle);
}

bool SprayParticleSystem::AnimateParticles(void)
{
	const EmitterObject *object = GetEmitterObject();
	// Nothing ages or accumulates here, so a system seen again resumes without a burst of overdue
	// particles.
	if ((GetInvisibleTime() >= 1000) || (!object))
	{
		return (true);
	}

	int32 dt = GameParticles::FrameTime();
	float fdt = (float) dt;

	Particle *particle = GetFirstParticle();
	while (particle)
	{
		// Read before the particle may be freed.
		Particle *next = particle->nextParticle;
		if ((particle->lifeTime -= dt) <= 0)
		{
			FreeParticle(particle);
			particle = next;
			continue;
		}

		particle->radius += sprayKind->radiusGrowth * fdt;
		if ((sprayKind->splash) && (particle->lifeTime < 1000))
		{
			// Fade out over the last second.
			particle->color.alpha = (float) particle->lifeTime * 0.001F * sprayColor.alpha;
		}

		particle->velocity.z += K::gravity * fdt;
		particle->position += particle->velocity * fdt;

		if (!sprayKind->splash)
		{
			// Fade in over the first 200 ms.
			int32 remaining = particle->lifeTime;
			// At 2300 ms left, 100 ms have passed and alpha is half the colour's; from 2200 down
			// it is whole.
			particle->color.alpha = (remaining > 2200) ? sprayColor.alpha * (float) (2400 - remaining) * 0.005F : sprayColor.alpha;
		}

		particle = next;
	}

	int32 accumulated = emitAccumulator + dt;
	// The remainder carries over, so the rate doesn't depend on frame length. Particles beyond the
	// cap are dropped: a 200 ms trail frame owes 13, emits 10 and keeps 5 ms.
	emitAccumulator = accumulated % sprayKind->emitInterval;
	int32 count = accumulated / sprayKind->emitInterval;
	count = (count < sprayKind->emitCap) ? count : sprayKind->emitCap;

	const Node *emitter = GetEmitter();
	for (int32 a = 0; a < count; a++)
	{
		EmitParticle(emitter, object);
	}

	return (true);
}

int32 SprayParticleSystem::GetCategoryCount(void) const
{
	return (ParticleSystem::GetCategoryCount() + 1);
}

Type SprayParticleSystem::GetCategoryType(int32 index, const char **title) const
{
	int32 count = ParticleSystem::GetCategoryCount();
	if (index < count)
	{
		return (ParticleSystem::GetCategoryType(index, title));
	}

	// The base class's categories come first and this one sits right after them; a higher index
	// yields 0 and leaves the title untouched.
	if (index > count)
	{
		return (0);
	}

	*title = GameParticles::GameString(StringID('PART', kSprayCategory));
	return (kSprayCategory);
}

int32 SprayParticleSystem::GetCategorySettingCount(Type category) const
{
	// Must match the indices GetCategorySetting answers, 0 and 1.
	return ((category == kSprayCategory) ? 2 : ParticleSystem::GetCategorySettingCount(category));
}

Setting *SprayParticleSystem::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kSprayCategory)
	{
		return (ParticleSystem::GetCategorySetting(category, index, flags));
	}

	if (index == 0)
	{
		return (new HeadingSetting('WSET', GameParticles::GameString(StringID('PART', kSprayCategory, 'WSET'))));
	}

	if (index == 1)
	{
		return (new ColorSetting('COLR', sprayColor, GameParticles::GameString(StringID('PART', kSprayCategory, 'COLR')), GameParticles::GameString(StringID('PART', kSprayCategory, 'PICK')), 1));
	}

	return (nullptr);
}

void SprayParticleSystem::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kSprayCategory)
	{
		ParticleSystem::SetCategorySetting(category, setting);
		return;
	}

	// The type is tested as well because the cast below relies on it. Live particles keep their
	// red, green and blue; only alpha follows a new colour.
	if ((setting->GetSettingIdentifier() == 'COLR') && (setting->GetSettingType() == 'COLR'))
	{
		sprayColor = static_cast<const ColorSetting *>(setting)->GetColor();
	}
}
