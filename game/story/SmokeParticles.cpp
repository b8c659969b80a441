/*
 * Emits and moves two kinds of particles: smoke puffs that climb, grow and drift with the wind,
 * and heat shimmer that distorts what lies behind it. AnimateParticles first ages, moves and fades
 * the live particles, then counts down in milliseconds to the next one and emits it. Preprocess
 * resets that countdown, which is not stored with the settings. Smoke settings travel through Pack
 * and UnpackChunk, and through the editor by way of the category methods, which depend on tables
 * kept in one common order. Rendering the shimmer near the camera raises a flag that the next
 * animation step reads and clears.
 */
#include "story/SmokeParticles.h"

#include "core/Random.h"
#include "core/StringTable.h"
#include "core/Text.h"
#include "effects/Effect.h"
#include "graphics/GraphicsMgr.h"
#include "interface/EditableText.h"
#include "world/Camera.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Both systems use this chunk type for their own parameters, with different sizes; the two
	// layouts are not interchangeable.
	constexpr uint32 kSmokeChunkParameters = 'parm';

	// Three weeks between puffs is no smoke at all, and still an integer.
	constexpr float kMaxEmissionCountdown = 2.0e9F;
	constexpr Type kSmokeCategory = 'smok';

	// Source alpha, one minus source alpha.
	constexpr uint32 kSmokeBlendState = 0xB5;
	// One, one: the shimmer only offsets the distortion.
	constexpr uint32 kShimmerBlendState = 0x11;
	constexpr uint32 kShimmerRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff | kRenderStateDepthOffset;

	// The text settings after the heading, in the editor's order.
	constexpr Type kSmokeSettingIdentifier[SmokeParticleSystem::kSmokeSettingCount - 1] =
	{
		'RADI', 'HEIG', 'PLTM', 'CLVP', 'DARP', 'BAWI', 'SCAL', 'WINX', 'WINY', 'SPTP', 'RRAI'
	};

	// The spin rate turns the orientation word, wrapping.
	void Spin(Particle *particle, int32 dt)
	{
		// The rate is signed but travels in an unsigned word, so it is converted back before use.
		// The cast needs particles that come from a pool of GameParticle.
		int32 rate = (int32) static_cast<GameParticle *>(particle)->extraWord;
		// The product is formed in 64 bits because it can pass the 32-bit range: a rate of 60000
		// over 2000 ms gives 3,840,000,000. Cutting it to 32 bits then gives the intended wrap,
		// for negative rates too.
		particle->orientation += (uint32) ((int64) rate * dt * 32);
	}
}

SmokeParticleSystem::SmokeParticleSystem() : ParticleSystem('smok', &particlePool, kParticleQuad, "texture/particle/smoke")
{
	InitializeSmoke(2.0F, 5.0F);
}

SmokeParticleSystem::SmokeParticleSystem(float radius, float height) : ParticleSystem('smok', &particlePool, kParticleQuad, "texture/particle/smoke")
{
	InitializeSmoke(radius, height);
}

SmokeParticleSystem::SmokeParticleSystem(uint32 type, const char *textureName) : ParticleSystem(type, &particlePool, kParticleQuad, textureName)
{
	InitializeSmoke(2.0F, 5.0F);
}

WhiteSmokeParticleSystem::WhiteSmokeParticleSystem() : SmokeParticleSystem('smkw', "texture/particle/smokeWhite")
{
}

// Speeds are per millisecond and the lifetime is in milliseconds. By default a puff climbs at
// 0.0005 to 0.00075, so it rises about 1.5 to 2.25 units in its 3000 ms.
void SmokeParticleSystem::InitializeSmoke(float radius, float height)
{
	smokeRadius = radius;
	smokeHeight = height;
	nearFlag = false;
	emissionCountdown = 0;
	particleLifetime = 3000;
	baseWidth = 0.0F;
	climbSpeed = 0.0005F;
	puffSize = 0.4F;
	smokeScale = 1.0F;
	windX = 0.0F;
	windY = 0.0F;
	puffsPerSecond = 5.0F;
	growthRate = 0.4F;

	GetRenderable()->SetAmbientBlendState(kSmokeBlendState);
}

void SmokeParticleSystem::Pack(Packer& data, uint32 packFlags) const
{
	ParticleSystem::Pack(data, packFlags);

	// The size is 11 values of 4 bytes, ten floats and one integer. UnpackChunk reads them in this
	// order and checks for this size, so the three must change together.
	data << ChunkHeader{kSmokeChunkParameters, 44} << smokeRadius << smokeHeight << particleLifetime << climbSpeed << puffSize << baseWidth;
	data << smokeScale << windX << windY << puffsPerSecond << growthRate;
	data << TerminatorChunk;
}

void SmokeParticleSystem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ParticleSystem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SmokeParticleSystem::UnpackChunk, data, unpackFlags);
}

bool SmokeParticleSystem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	// A chunk larger than 44 bytes is accepted and its first 11 values are read; a smaller one is
	// declined before anything is read.
	if ((chunk->chunkType != kSmokeChunkParameters) || (chunk->chunkSize < 44))
	{
		return (false);
	}

	// Values go into locals first, so a failed read or a number that is not finite leaves the
	// present settings whole instead of half replaced.
	float radius, height, climb, size, width, scale, wx, wy, rate, growth;
	int32 lifetime;
	data >> radius >> height >> lifetime >> climb >> size >> width >> scale >> wx >> wy >> rate >> growth;
	if (data.GetResult() != kEngineOkay)
	{
		return (true);
	}

	// Every value is a number that the puffs multiply or divide by; a rate below 0 means none.
	for (float value : {radius, height, climb, size, width, scale, wx, wy, rate, growth})
	{
		if (!std::isfinite(value))
		{
			data.Invalidate();
			return (true);
		}
	}

	{
		smokeRadius = radius;
		smokeHeight = height;
		particleLifetime = lifetime;
		climbSpeed = climb;
		puffSize = size;
		baseWidth = width;
		smokeScale = scale;
		windX = wx;
		windY = wy;
		puffsPerSecond = rate;
		growthRate = growth;
	}

	return (true);
}

// Smoke above a fire is drawn right after the flames, so that it is sorted with them.
void SmokeParticleSystem::Preprocess(void)
{
	ParticleSystem::Preprocess();
	nearFlag = false;
	emissionCountdown = 0;

	Node *super = GetSuperNode();
	// The type tests must come before the casts, as the parent may be absent or any other kind of
	// node.
	if ((super) && (super->GetNodeType() == kNodeEffect) && (static_cast<Effect *>(super)->GetEffectType() == kEffectFire))
	{
		GetRenderable()->SetSortLink(static_cast<Effect *>(super)->GetRenderable());
	}
}

bool SmokeParticleSystem::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	// The sphere encloses an upright cylinder that stands on the node's origin. With radius 2 and
	// height 5 the centre is at 2.5 and the radius is the root of 4 + 6.25, about 3.2. The two
	// settings shape only this volume; the path of the puffs comes from speed, wind and lifetime.
	float halfHeight = smokeHeight * 0.5F;
	sphere->center.Set(0.0F, 0.0F, halfHeight);
	sphere->radius = Sqrt(smokeRadius * smokeRadius + halfHeight * halfHeight);
	return (true);
}

void SmokeParticleSystem::EmitPuff(void)
{
	GameParticle *puff = particlePool.NewParticle();
	// An exhausted pool skips this puff; the countdown has already been set, so the next attempt
	// comes at its normal time.
	if (!puff)
	{
		return;
	}

	puff->emitDelay = 0;
	puff->lifeTime = particleLifetime;
	// The radius lies between half and all of the puff size, 0.2 to 0.4 by default, before
	// scaling.
	puff->radius = (Math::RandomFloat(puffSize * 0.5F) + puffSize * 0.5F) * smokeScale;
	// Alpha starts at 0 so that the puff does not pop into view; AnimateParticles raises it.
	puff->color.Set(1.0F, 1.0F, 1.0F, 0.0F);
	puff->orientation = Math::Random(256) << 24;

	const Point3D& origin = GetWorldPosition();
	float width = baseWidth * smokeScale;
	// Puffs start within a square centred on the origin, at its height. The default width of 0
	// puts them all on one point.
	puff->position.Set(origin.x + Math::RandomFloat(width) - width * 0.5F, origin.y + Math::RandomFloat(width) - width * 0.5F, origin.z);
	puff->velocity.Set(0.0F, 0.0F, (Math::RandomFloat(climbSpeed * 0.5F) + climbSpeed) * smokeScale);
	puff->extraWord = (uint32) ((int32) Math::Random(60000) - 30000);
	AddParticle(puff);
}

bool SmokeParticleSystem::AnimateParticles(void)
{
	int32 dt = GameParticles::FrameTime();
	float fdt = (float) dt;
	float lifetime = (float) particleLifetime;

	Particle *particle = GetFirstParticle();
	while (particle)
	{
		// Taken before the particle may be freed, since its link cannot be read afterwards.
		Particle *next = particle->nextParticle;
		if ((particle->lifeTime -= dt) <= 0)
		{
			FreeParticle(particle);
			particle = next;
			continue;
		}

		particle->radius += growthRate * 0.001F * fdt;
		particle->position += particle->velocity * fdt;
		// Wind changes the velocity, not the position, so a puff bends away more and more as it
		// ages.
		particle->velocity.x += windX * 0.00001F * fdt * smokeScale;
		particle->velocity.y += windY * 0.00001F * fdt * smokeScale;
		Spin(particle, dt);

		// Fade in over the first 15% of the life, fade out over the last 60%.
		float remaining = (float) particle->lifeTime;
		// For a lifetime of 3000 ms, alpha climbs to 0.45 in the first 450 ms, holds at 0.5, and
		// falls from 0.45 to 0 over the last 1800 ms.
		if (remaining > 0.85F * lifetime)
		{
			particle->color.alpha = (lifetime - remaining) * 0.001F;
		}
		else if (remaining < 0.6F * lifetime)
		{
			particle->color.alpha = remaining * 0.00025F;
		}
		else
		{
			particle->color.alpha = 0.5F;
		}

		particle = next;
	}

	// Out of view for a second: the puffs drift on but no new ones start.
	if ((GetInvisibleTime() >= 1000) && (!nearFlag))
	{
		return (true);
	}

	emissionCountdown -= dt;
	nearFlag = false;
	// Testing the rate here also keeps a rate of 0 from reaching the division below.
	if ((emissionCountdown > 0) || (puffsPerSecond <= 0.0F))
	{
		return (true);
	}

	// A tiny rate makes the wait endless (or beyond any integer); it is bounded before it becomes one.
	float countdown = Math::RandomFloat(2000.0F / puffsPerSecond) + (float) emissionCountdown;
	// The countdown is 0 or below here, and the overshoot shortens the next wait: at 5 puffs a
	// second the draw is up to 400 ms, 200 on average, so a draw of 150 with an overshoot of 10
	// waits 140. A negative sum becomes 0, and a long frame therefore still emits one puff, not a
	// burst.
	emissionCountdown = (countdown < kMaxEmissionCountdown) ? ((countdown > 0.0F) ? (int32) countdown : 0) : (int32) kMaxEmissionCountdown;
	EmitPuff();
	return (true);
}

int32 SmokeParticleSystem::GetCategoryCount(void) const
{
	return (ParticleSystem::GetCategoryCount() + 1);
}

Type SmokeParticleSystem::GetCategoryType(int32 index, const char **title) const
{
	// The inherited categories keep their indices and the smoke category follows them. Past that
	// the result is 0 and the title is left untouched.
	int32 count = ParticleSystem::GetCategoryCount();
	if (index < count)
	{
		return (ParticleSystem::GetCategoryType(index, title));
	}

	if (index > count)
	{
		return (0);
	}

	*title = GameParticles::GameString(StringID('PART', kSmokeCategory));
	return (kSmokeCategory);
}

int32 SmokeParticleSystem::GetCategorySettingCount(Type category) const
{
	return ((category == kSmokeCategory) ? kSmokeSettingCount : ParticleSystem::GetCategorySettingCount(category));
}

float SmokeParticleSystem::GetSettingValue(int32 index) const
{
	// The order must match kSmokeSettingIdentifier and the field table in SetCategorySetting, as
	// they share one index.
	const float values[kSmokeSettingCount - 1] =
	{
		smokeRadius, smokeHeight, (float) particleLifetime, climbSpeed, puffSize, baseWidth, smokeScale, windX, windY, puffsPerSecond, growthRate
	};

	return (values[index]);
}

Setting *SmokeParticleSystem::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kSmokeCategory)
	{
		return (ParticleSystem::GetCategorySetting(category, index, flags));
	}

	if (index == 0)
	{
		return (new HeadingSetting('SSET', GameParticles::GameString(StringID('PART', kSmokeCategory, 'SSET'))));
	}

	if ((index < 1) || (index >= kSmokeSettingCount))
	{
		return (nullptr);
	}

	// Index 0 is the heading, so setting 1 uses table entry 0.
	Type identifier = kSmokeSettingIdentifier[index - 1];
	char text[16];
	Text::FloatToString(GetSettingValue(index - 1), text, 15);
	return (new TextSetting(identifier, text, GameParticles::GameString(StringID('PART', kSmokeCategory, identifier)), 7, &EditableTextElement::FloatNumberKeyFilter));
}

void SmokeParticleSystem::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kSmokeCategory)
	{
		ParticleSystem::SetCategorySetting(category, setting);
		return;
	}

	// The heading also comes through here; this test must precede the cast to a text setting.
	if (setting->GetSettingType() != 'TEXT')
	{
		return;
	}

	float value = GameParticles::ReadNonnegative(static_cast<const TextSetting *>(setting)->GetText());
	// The null entry marks the lifetime, which is an integer and cannot be written through a float
	// pointer. An identifier that is not in the table changes nothing.
	float *fields[kSmokeSettingCount - 1] =
	{
		&smokeRadius, &smokeHeight, nullptr, &climbSpeed, &puffSize, &baseWidth, &smokeScale, &windX, &windY, &puffsPerSecond, &growthRate
	};

	Type identifier = setting->GetSettingIdentifier();
	for (int32 a = 0; a < kSmokeSettingCount - 1; a++)
	{
		if (identifier == kSmokeSettingIdentifier[a])
		{
			if (fields[a])
			{
				*fields[a] = value;
			}
			else
			{
				// Lifetimes past two billion milliseconds are not smoke any more.
				particleLifetime = (value < 2.0e9F) ? (int32) value : 2000000000;
			}

			return;
		}
	}
}

HeatShimmerParticleSystem::HeatShimmerParticleSystem(float spread, float second) : ParticleSystem('shim', &particlePool, kParticleQuad, "effects/Heat")
{
	spreadRadius = spread;
	secondValue = second;
	nearFlag = false;
	emissionCountdown = 0;
}

void HeatShimmerParticleSystem::Pack(Packer& data, uint32 packFlags) const
{
	ParticleSystem::Pack(data, packFlags);

	data << ChunkHeader{kSmokeChunkParameters, 8} << spreadRadius << secondValue;
	data << TerminatorChunk;
}

void HeatShimmerParticleSystem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ParticleSystem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &HeatShimmerParticleSystem::UnpackChunk, data, unpackFlags);
}

bool HeatShimmerParticleSystem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if ((chunk->chunkType != kSmokeChunkParameters) || (chunk->chunkSize < 8))
	{
		return (false);
	}

	float spread, second;
	data >> spread >> second;
	// The pair is taken only when both values could be read.
	if (data.GetResult() == kEngineOkay)
	{
		spreadRadius = spread;
		secondValue = second;
	}

	return (true);
}

void HeatShimmerParticleSystem::Preprocess(void)
{
	ParticleSystem::Preprocess();

	Renderable *renderable = GetRenderable();
	// The flag is added to those already set, so the renderable keeps its other flags.
	renderable->SetRenderableFlags(renderable->GetRenderableFlags() | kRenderableDistortion);
	renderable->SetRenderState(kShimmerRenderState);
	renderable->SetAmbientBlendState(kShimmerBlendState);
	SetRenderListIndex(kEffectListDistortion);

	nearFlag = false;
	emissionCountdown = 0;
}

// Drawn within 20 m of the camera, the shimmer goes on emitting even if it was not seen for a while.
void HeatShimmerParticleSystem::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	ParticleSystem::Render(camera, renderList);

	Vector3D offset = GetWorldPosition() - camera->GetWorldPosition();
	if (SquaredMagnitude(offset) < 400.0F)
	{
		// Raised while drawing and cleared in AnimateParticles, so it has to be renewed by another
		// Render to keep the emission going.
		nearFlag = true;
	}
}

bool HeatShimmerParticleSystem::AnimateParticles(void)
{
	int32 dt = GameParticles::FrameTime();
	float fdt = (float) dt;

	Particle *particle = GetFirstParticle();
	while (particle)
	{
		Particle *next = particle->nextParticle;
		if ((particle->lifeTime -= dt) <= 0)
		{
			FreeParticle(particle);
			particle = next;
			continue;
		}

		particle->radius += 0.0002F * fdt;
		Spin(particle, dt);
		particle->position.z += particle->velocity.z * fdt;

		float t = (float) particle->lifeTime * 0.001F;
		// With a life of 1000 ms, t runs from 1 down to 0 and the curve is 0 at both ends. It
		// peaks halfway at (0.5 - 0.25) * 0.6 = 0.15.
		particle->color.alpha = (t - t * t) * 0.6F;
		particle = next;
	}

	if ((GetInvisibleTime() >= 1000) && (!nearFlag))
	{
		return (true);
	}

	emissionCountdown -= dt;
	nearFlag = false;
	if (emissionCountdown > 0)
	{
		return (true);
	}

	// The gap is 50 ms plus a random part below 150, less the overshoot of the last countdown: a
	// draw of 100 with an overshoot of 10 gives 140.
	int32 countdown = (int32) Math::Random(150) + emissionCountdown + 50;
	emissionCountdown = (countdown > 0) ? countdown : 0;

	GameParticle *shimmer = particlePool.NewParticle();
	if (!shimmer)
	{
		return (true);
	}

	shimmer->emitDelay = 0;
	// The fade above relies on this 1000 ms life; a longer one would make t pass 1 and alpha
	// negative.
	shimmer->lifeTime = 1000;
	shimmer->radius = Math::RandomFloat(0.125F) + 0.0625F;
	shimmer->color.Set(0.0F, 0.0F, 0.0F, 0.0F);
	shimmer->orientation = Math::Random(256) << 24;

	uint32 k = Math::Random(256);
	float distance = Math::RandomFloat(spreadRadius);
	// One table index serves as the angle for both cosine and sine, giving a point in a horizontal
	// disc around the origin. The distance is drawn evenly, so the points lie denser towards the
	// centre.
	shimmer->position = GetWorldPosition() + Vector3D(Math::TableValue(Math::cosineTable, k), Math::TableValue(Math::sineTable, k), 0.0F) * distance;
	shimmer->velocity.Set(0.0F, 0.0F, Math::RandomFloat(0.0005F) + 0.001F);
	// The whole range of spin rates, both ways: an integer draw is limited to 65536 values.
	shimmer->extraWord = (uint32) ((int32) Math::RandomFloat(120000.0F) - 60000);
	AddParticle(shimmer);
	return (true);
}
