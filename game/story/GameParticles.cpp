/*
 * Makes rain fall from the top of an emitter down to the height of its origin, with drops ending
 * early inside box-shaped shelters. Each frame AnimateParticles first steps the intensity, then
 * moves and frees the drops in the air, and last emits new ones in proportion to the intensity.
 * The target intensity and the two colours are what packing and the settings exchange with the
 * emission; the ramp times, the hold time and the state take no part in either. The helpers at the
 * start give neutral answers while the time manager or the application does not exist.
 */
#include "story/GameParticles.h"

#include "application/GameApplication.h"
#include "core/Random.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "effects/Emitter.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitiveShapes.h"
#include "interface/EditableText.h"
#include "world/Camera.h"
#include "world/World.h"

using namespace Kz;

namespace
{
	// Stored with the data: UnpackChunk knows a chunk by these codes alone, so a changed code
	// leaves older data unread.
	constexpr uint32 kRainChunkIntensity = 'rain';
	constexpr uint32 kRainChunkColors = 'colr';
	constexpr Type kRainCategory = 'rain';

	const ColorRGBA kDefaultMinColor(0.25F, 0.75F, 1.0F, 0.5F);
	const ColorRGBA kDefaultMaxColor(1.0F, 1.0F, 1.0F, 0.5F);
}

int32 GameParticles::FrameTime(void)
{
	return ((TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0);
}

float GameParticles::FloatFrameTime(void)
{
	return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
}

const char *GameParticles::GameString(const StringID& identifier)
{
	return ((TheGameApplication) ? TheGameApplication->GetStringTable().GetString(identifier) : "");
}

// The test is for greater than zero, so a negative number, and also a NaN, comes out as 0.
float GameParticles::ReadNonnegative(const char *text)
{
	float value = Text::StringToFloat(text);
	return ((value > 0.0F) ? value : 0.0F);
}

RainParticleSystem::RainParticleSystem() : ParticleSystem('rain', &particlePool, kParticleStreak)
{
	targetIntensity = 1.0F;
	currentIntensity = 0.0F;
	minColor = kDefaultMinColor;
	maxColor = kDefaultMaxColor;
	// Off until the state is set to kRainStart: left like this, the first step of the intensity
	// disables the system.
	intensityState = kRainOff;
	holdTime = 0.0F;
	rampUpTime = 0.0F;
	rampDownTime = 0.0F;
	holdCountdown = 0.0F;
}

RainParticleSystem::~RainParticleSystem()
{
	shelterList.Purge();
}

// Only box primitives are taken, because Sheltered casts the node to a geometry with a box object
// without asking again. A node added twice is kept, and tested, twice.
void RainParticleSystem::AddShelter(Node *node)
{
	if ((!node) || (node->GetNodeType() != kNodeGeometry))
	{
		return;
	}

	const Geometry *geometry = static_cast<const Geometry *>(node);
	if ((geometry->GetGeometryType() != kGeometryPrimitive) || (static_cast<const PrimitiveGeometry *>(geometry)->GetPrimitiveType() != kPrimitiveBox))
	{
		return;
	}

	shelterList.Append(new Shelter(node));
}

void RainParticleSystem::Pack(Packer& data, uint32 packFlags) const
{
	ParticleSystem::Pack(data, packFlags);

	// The sizes are those of the values written: one float of 4 bytes, then two colours of four
	// floats each. UnpackChunk checks against the same numbers.
	data << ChunkHeader{kRainChunkIntensity, 4} << targetIntensity;
	data << ChunkHeader{kRainChunkColors, 32} << minColor << maxColor;
	data << TerminatorChunk;
}

void RainParticleSystem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ParticleSystem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &RainParticleSystem::UnpackChunk, data, unpackFlags);
}

bool RainParticleSystem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kRainChunkIntensity:

			if (chunk->chunkSize < 4)
			{
				return (false);
			}

			ReadWhole(data, &targetIntensity);
			return (true);

		case kRainChunkColors:
		{
			if (chunk->chunkSize < 32)
			{
				return (false);
			}

			// Read into temporaries first, so a failed read leaves both colours as they were
			// instead of changing one.
			ColorRGBA colors[2];
			data >> colors[0] >> colors[1];
			if (data.GetResult() == kEngineOkay)
			{
				minColor = colors[0];
				maxColor = colors[1];
			}

			return (true);
		}
	}

	return (false);
}

// A ramp of 0 s ends in one step instead of dividing by it.
void RainParticleSystem::StepIntensity(float dt)
{
	switch (intensityState)
	{
		case kRainStart:

			currentIntensity = 0.0F;
			intensityState = kRainRampUp;
			break;

		case kRainRampUp:

			if ((targetIntensity > currentIntensity) && (rampUpTime > 0.0F))
			{
				// With a target of 1 and a ramp of 2 s, a step of 0.5 s adds 0.25. The last step
				// may pass the target; the next one then sets it exactly and starts the hold.
				currentIntensity += targetIntensity / rampUpTime * dt;
			}
			else
			{
				currentIntensity = targetIntensity;
				holdCountdown = holdTime;
				intensityState = kRainHold;
			}

			break;

		case kRainHold:

			// A hold time of exactly -1 keeps the rain at its intensity without end.
			if (holdTime == -1.0F)
			{
				break;
			}

			if (holdCountdown > 0.0F)
			{
				holdCountdown -= dt;
			}
			else
			{
				intensityState = kRainRampDown;
			}

			break;

		case kRainRampDown:

			if ((currentIntensity > 0.0F) && (rampDownTime > 0.0F))
			{
				// The last step may go below zero for a frame; the drop count is then zero or
				// negative and nothing is emitted.
				currentIntensity -= targetIntensity / rampDownTime * dt;
			}
			else
			{
				currentIntensity = 0.0F;
				intensityState = kRainOff;
			}

			break;

		case kRainOff:

			Disable();
			break;

		default:

			// A state outside the named ones has no ramp: the intensity follows the target at
			// once.
			currentIntensity = targetIntensity;
			break;
	}
}

// Shelters are only tested while the camera stands horizontally inside their bounding sphere: drops far
// from the viewer are not worth the box test.
bool RainParticleSystem::Sheltered(const Point3D& position, const Point3D& cameraPosition) const
{
	for (const Shelter *shelter = shelterList.First(); shelter; shelter = shelter->Next())
	{
		const Node *node = static_cast<const Node *>(shelter->shelterLink.GetTarget());
		if ((!node) || (node->GetNodeFlags() & Node::kNodeDisabled))
		{
			continue;
		}

		const BoundingSphere *sphere = node->GetBoundingSphere();
		float dx = sphere->center.x - cameraPosition.x;
		float dy = sphere->center.y - cameraPosition.y;
		// Squares are compared to save the root, and height is left out: with a radius of 5, a
		// camera 3 and 4 away along x and y is still inside, however high it is.
		if (sphere->radius * sphere->radius < dx * dx + dy * dy)
		{
			continue;
		}

		// In the node's own space the box runs from the origin to its size, so a turned shelter
		// needs no more than six comparisons.
		Point3D p = node->GetInverseWorldTransform() * position;
		const BoxGeometryObject *box = static_cast<const BoxGeometryObject *>(static_cast<const Geometry *>(node)->GetObject());
		Vector3D size = box->GetBoxSize();
		if ((p.x >= 0.0F) && (p.y >= 0.0F) && (p.z >= 0.0F) && (p.x <= size.x) && (p.y <= size.y) && (p.z <= size.z))
		{
			return (true);
		}
	}

	return (false);
}

bool RainParticleSystem::AnimateParticles(void)
{
	const EmitterObject *emitterObject = GetEmitterObject();
	if ((GetInvisibleTime() != 0) || (!emitterObject))
	{
		return (true);
	}

	float fdt = GameParticles::FloatFrameTime();
	// Frame time is in milliseconds, the ramp and hold times in seconds.
	StepIntensity(fdt * 0.001F);

	// Without a camera nothing is near enough to shelter it.
	const Node *emitter = GetEmitter();
	const World *world = GetWorld();
	const FrustumCamera *camera = (world) ? world->GetCamera() : nullptr;
	bool shelters = ((camera) && (!shelterList.Empty()));
	Point3D cameraPosition = (camera) ? camera->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F);
	float floor = emitter->GetWorldPosition().z;

	Particle *particle = GetFirstParticle();
	while (particle)
	{
		// Fetched before the particle can be freed, as its link must not be read afterwards.
		Particle *next = particle->nextParticle;
		particle->position += particle->velocity * fdt;
		if ((particle->position.z < floor) || ((shelters) && (Sheltered(particle->position, cameraPosition))))
		{
			FreeParticle(particle);
		}

		particle = next;
	}

	// The fraction is dropped: an area of 200 at intensity 1 over a 16 ms frame gives 3.2, so 3
	// drops.
	int32 count = (int32) (emitterObject->GetEmitterArea() * 0.001F * currentIntensity * fdt);
	const Transform4D& transform = emitter->GetWorldTransform();
	for (int32 a = 0; a < count; a++)
	{
		GameParticle *drop = particlePool.NewParticle();
		if (!drop)
		{
			// The pool is used up; the rest of this frame's drops are left out, not made up later.
			break;
		}

		drop->emitDelay = 0;
		// No age is counted here: a drop ends at the floor or in a shelter.
		drop->lifeTime = 0;
		drop->radius = 0.05F;
		drop->extraWord = 0;

		float u = Math::RandomFloat(1.0F);
		// One random number blends all four channels, so a colour lies between the two limits.
		// With the default colours, 0.25 gives a red of 0.4375.
		drop->color = minColor * (1.0F - u) + maxColor * u;
		drop->orientation = 0;

		Point3D top;
		drop->position = transform * *emitterObject->GetRandomTopPoint(&top);
		// Units per millisecond: a fall of 40 to 60 units a second, with a sideways drift of at
		// most 1 along each axis.
		drop->velocity.Set(Math::RandomFloat(0.002F) - 0.001F, Math::RandomFloat(0.002F) - 0.001F, -Math::RandomFloat(0.02F) - 0.04F);
		AddParticle(drop);
	}

	return (true);
}

int32 RainParticleSystem::GetCategoryCount(void) const
{
	return (ParticleSystem::GetCategoryCount() + 1);
}

Type RainParticleSystem::GetCategoryType(int32 index, const char **title) const
{
	// The base's categories keep their indices and rain comes right after them; a higher index
	// gives 0 and leaves the title alone.
	int32 count = ParticleSystem::GetCategoryCount();
	if (index < count)
	{
		return (ParticleSystem::GetCategoryType(index, title));
	}

	if (index > count)
	{
		return (0);
	}

	*title = GameParticles::GameString(StringID('PART', kRainCategory));
	return (kRainCategory);
}

int32 RainParticleSystem::GetCategorySettingCount(Type category) const
{
	// Must match the indices GetCategorySetting answers, 0 to 3.
	return ((category == kRainCategory) ? 4 : ParticleSystem::GetCategorySettingCount(category));
}

Setting *RainParticleSystem::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kRainCategory)
	{
		return (ParticleSystem::GetCategorySetting(category, index, flags));
	}

	switch (index)
	{
		case 0:

			return (new HeadingSetting('RSET', GameParticles::GameString(StringID('PART', kRainCategory, 'RSET'))));

		case 1:
		{
			char text[16];
			Text::FloatToString(targetIntensity, text, 15);
			return (new TextSetting('INTS', text, GameParticles::GameString(StringID('PART', kRainCategory, 'INTS')), 7, &EditableTextElement::FloatNumberKeyFilter));
		}

		case 2:
		case 3:
		{
			Type identifier = (index == 2) ? 'CMIN' : 'CMAX';
			const char *picker = GameParticles::GameString(StringID('PART', kRainCategory, 'PICK'));
			return (new ColorSetting(identifier, (index == 2) ? minColor : maxColor, GameParticles::GameString(StringID('PART', kRainCategory, identifier)), picker, 1));
		}
	}

	return (nullptr);
}

void RainParticleSystem::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kRainCategory)
	{
		ParticleSystem::SetCategorySetting(category, setting);
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	// The type is checked along with the identifier, since the cast below relies on it; a setting
	// that fits neither branch, such as the heading, changes nothing.
	if ((identifier == 'INTS') && (setting->GetSettingType() == 'TEXT'))
	{
		targetIntensity = GameParticles::ReadNonnegative(static_cast<const TextSetting *>(setting)->GetText());
	}
	else if (((identifier == 'CMIN') || (identifier == 'CMAX')) && (setting->GetSettingType() == 'COLR'))
	{
		const ColorRGBA& color = static_cast<const ColorSetting *>(setting)->GetColor();
		((identifier == 'CMIN') ? minColor : maxColor) = color;
	}
}
