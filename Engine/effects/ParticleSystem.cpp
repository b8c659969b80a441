/*
 * Owns the life of particles from pool slot to drawn vertices. A pool hands out fixed-size slots,
 * and the system links those in use into a doubly linked list whose order is also the order of
 * vertex building. Preprocess must run first to allocate the vertex block; after that Move ages
 * and moves the particles, and Render rebuilds the vertices for the given camera. The two share
 * renderedFlag, from which Move works out how long the system has gone without rendering. Packing
 * stores the particles without their link pointers, and unpacking rebuilds the links from slot
 * order.
 */
#include "effects/ParticleSystem.h"
#include "core/TimeMgr.h"
#include "effects/EffectTextures.h"
#include "effects/Emitter.h"
#include "graphics/GraphicsMgr.h"
#include "world/Camera.h"

#include <cstring>

using namespace Kz;

namespace
{
	// Pack writes these chunk types and UnpackChunk matches them, so changing a value makes data
	// already stored unreadable for that chunk.
	enum : uint32
	{
		kParticleChunkFlags		= 'FLAG',
		kParticleChunkTime		= 'TIME',
		kParticleChunkTexture	= 'TXTR',
		kParticleChunkLink		= 'LINK',
		kParticleChunkParticles	= 'PART',

		kEmitterConnectorKey	= 'EMIT'
	};

	// Particles add their light to what lies behind them.
	constexpr uint32 kParticleBlendState = 0x15;
	constexpr uint32 kParticleRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff;

	// Segment flags of every particle system: both sides, alpha test.
	constexpr uint32 kParticleSegmentFlags = 3;

	struct StyleLayout
	{
		RenderType		renderType;
		int32			vertexCount;			// per particle, at most
		int32			indexCount;				// per particle, at most
		uint32			renderableFlags;
	};

	// Indexed directly by the style value, so the rows must keep the order of the enumeration. The
	// counts size the buffers in Preprocess and must cover the most a build routine writes for one
	// particle.
	const StyleLayout kStyleLayout[kParticleStyleCount] =
	{
		{kRenderQuads, 4, 0, kRenderableBasicAmbient | kRenderableBillboard},
		{kRenderIndexedQuads, 8, 12, kRenderableBasicAmbient | kRenderablePolyboard | kRenderablePolyboardUnclamped},
		{kRenderQuads, 4, 0, kRenderableBasicAmbient},
		{kRenderQuads, 4, 0, kRenderableBasicAmbient | kRenderablePostboard | kRenderableFireVertices},
		{kRenderIndexedTriangles, 3, 12, kRenderableBasicAmbient | kRenderablePolyboard}
	};

	// Without a time manager the step is zero, so particles neither age nor move.
	int32 FrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0);
	}

	float FloatFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}
}

// Storage passed in stays the caller's and is not freed here; with a null pointer the pool
// allocates its own. A capacity of zero or less gives a pool with no storage. The slots are raw
// bytes, and no particle constructor runs on them.
ParticlePoolBase::ParticlePoolBase(int32 capacity, void *storage, uint32 size)
{
	elementSize = size;
	// The link pointers at the start of an element are left out of packing, so only the words
	// after them are counted.
	packedWordCount = (size - kParticleLinkSize) / 4;
	poolCapacity = (capacity > 0) ? capacity : 0;
	usedCount = 0;
	freeHead = nullptr;
	freeTail = nullptr;

	if (storage)
	{
		poolStorage = static_cast<uint8 *>(storage);
		ownedStorage = false;
	}
	else
	{
		poolStorage = (poolCapacity > 0) ? new uint8[(machine_size) poolCapacity * size] : nullptr;
		ownedStorage = true;
	}
}

ParticlePoolBase::~ParticlePoolBase()
{
	if (ownedStorage)
	{
		delete[] poolStorage;
	}
}

// Released slots are reused before untouched ones, the longest released first. Returns null once
// both are exhausted. A reused slot keeps its old values, so the caller must fill in every field
// it relies on.
Particle *ParticlePoolBase::NewParticle(void)
{
	Particle *particle = freeHead;
	if (particle)
	{
		freeHead = particle->nextParticle;
		if (freeHead)
		{
			freeHead->prevParticle = nullptr;
		}
		else
		{
			freeTail = nullptr;
		}

		return (particle);
	}

	if ((usedCount < poolCapacity) && (poolStorage))
	{
		return (GetParticle(usedCount++));
	}

	return (nullptr);
}

// Overwrites both link pointers, so the particle must already be out of the system's list.
void ParticlePoolBase::ReleaseParticle(Particle *particle)
{
	particle->prevParticle = freeTail;
	particle->nextParticle = nullptr;
	if (freeTail)
	{
		freeTail->nextParticle = particle;
	}
	else
	{
		freeHead = particle;
	}

	freeTail = particle;
}

// Writes the particles in list order and returns the number of bytes added, which Pack needs for
// its chunk header. The words are copied raw, so a particle type must not keep pointers after its
// links.
uint32 ParticlePoolBase::PackParticles(Packer& data, const Particle *first) const
{
	uint32 start = data.GetSize();
	uint32 wordCount = packedWordCount;
	for (const Particle *particle = first; particle; particle = particle->nextParticle)
	{
		const uint8 *words = reinterpret_cast<const uint8 *>(particle) + kParticleLinkSize;
		for (uint32 a = 0; a < wordCount; a++)
		{
			uint32 word;
			memcpy(&word, words + a * 4, 4);
			data << word;
		}
	}

	return (data.GetSize() - start);
}

// Fills slots 0 to count - 1, links them in that order and returns the last one. Null means either
// a failure or a count of zero. The used count is left to the caller.
Particle *ParticlePoolBase::UnpackParticles(Unpacker& data, int32 count)
{
	uint32 wordCount = packedWordCount;
	// All limits are checked before the first slot is written.
	if ((count <= 0) || (count > poolCapacity) || (!poolStorage) || (!data.CheckArraySize(count, wordCount * 4)))
	{
		return (nullptr);
	}

	Particle *previous = nullptr;
	for (int32 index = 0; index < count; index++)
	{
		Particle *particle = GetParticle(index);
		data.ReadArray((int32) wordCount, reinterpret_cast<uint32 *>(reinterpret_cast<uint8 *>(particle) + kParticleLinkSize));
		particle->prevParticle = previous;
		particle->nextParticle = nullptr;
		if (previous)
		{
			previous->nextParticle = particle;
		}

		previous = particle;
	}

	return ((data.GetResult() == kEngineOkay) ? previous : nullptr);
}

ParticleSystemRegistration::ParticleSystemRegistration(uint32 type, const char *name) : Registration<ParticleSystem, ParticleSystemRegistration>(type)
{
	registrationName = name;
}

ParticleSystemRegistration::~ParticleSystemRegistration()
{
}

ParticleSystem::ParticleSystem(uint32 type, ParticlePoolBase *pool, ParticleStyle style, const char *textureName) :
		Effect(kEffectParticleSystem, kStyleLayout[style].renderType, kParticleRenderState),
		emitterConnector(kEmitterConnectorKey, kNodeEmitter, Connector::kAnyType, Connector::kConnectorMember)
{
	particleSystemType = type;
	particleStyle = style;
	particlePool = pool;
	InitializeParticleSystem();
	SetTexture(textureName);
}

// The copy gets a pool of its own and starts with no particles and no vertex storage, since
// sharing either would free or overwrite the other system's data.
ParticleSystem::ParticleSystem(const ParticleSystem& particleSystem, ParticlePoolBase *pool) :
		Effect(particleSystem),
		emitterConnector(particleSystem.emitterConnector),
		textureAttribute(particleSystem.textureAttribute)
{
	particleSystemType = particleSystem.particleSystemType;
	particleStyle = particleSystem.particleStyle;
	particlePool = pool;
	InitializeParticleSystem();
}

void ParticleSystem::InitializeParticleSystem(void)
{
	particleSystemFlags = 0;
	renderedFlag = false;
	invisibleTime = 0;
	firstParticle = nullptr;
	lastParticle = nullptr;
	noiseAttribute = nullptr;
	vertexStorage = nullptr;
	positionArray = nullptr;
	colorArray = nullptr;
	directionArray = nullptr;
	texcoordArray = nullptr;
	offsetArray = nullptr;
	indexArray = nullptr;
	pointMode = false;

	AddConnector(&emitterConnector);
	attributeList.Append(&textureAttribute);

	Renderable *renderable = GetRenderable();
	renderable->SetAmbientBlendState(kParticleBlendState);
	RenderSegment *segment = renderable->GetFirstRenderSegment();
	segment->SetAttributeList(&attributeList);
	segment->SetSegmentFlags(kParticleSegmentFlags);
}

ParticleSystem::~ParticleSystem()
{
	// The texture attribute is a member; the noise attribute is the system's own.
	attributeList.RemoveAll();
	delete noiseAttribute;
	delete[] vertexStorage;
}

// A null or empty name selects the built-in particle texture. That leaves no name worth storing,
// which is why Pack omits the chunk when the name is empty.
void ParticleSystem::SetTexture(const char *name)
{
	if ((name) && (name[0] != 0))
	{
		textureAttribute.SetTexture(name);
	}
	else
	{
		void *image = nullptr;
		const TextureHeader *header = GetParticleTextureHeader(&image);
		textureAttribute.SetTexture(header, image);
	}

	GetRenderable()->InvalidateShaderData();
}

// Null means that no emitter is connected or that the connected node is of another type; the type
// test is what makes the cast valid.
const EmitterObject *ParticleSystem::GetEmitterObject(void) const
{
	const Node *emitter = GetEmitter();
	if ((!emitter) || (emitter->GetNodeType() != kNodeEmitter))
	{
		return (nullptr);
	}

	return (static_cast<const Emitter *>(emitter)->GetObject());
}

// Appends at the tail, so the particle is built after all others. The particle must not be in a
// list already, because its links are overwritten.
void ParticleSystem::AddParticle(Particle *particle)
{
	particle->prevParticle = lastParticle;
	particle->nextParticle = nullptr;
	if (lastParticle)
	{
		lastParticle->nextParticle = particle;
	}
	else
	{
		firstParticle = particle;
	}

	lastParticle = particle;
}

// Inserts at the head, so the particle is built before all others, as back-to-front drawing needs
// for the farthest one.
void ParticleSystem::AddFarthestParticle(Particle *particle)
{
	particle->prevParticle = nullptr;
	particle->nextParticle = firstParticle;
	if (firstParticle)
	{
		firstParticle->prevParticle = particle;
	}
	else
	{
		lastParticle = particle;
	}

	firstParticle = particle;
}

// Both neighbours are read and relinked before the release, which reuses the same two pointers for
// the pool's free list.
void ParticleSystem::FreeParticle(Particle *particle)
{
	Particle *previous = particle->prevParticle;
	Particle *next = particle->nextParticle;
	if (previous)
	{
		previous->nextParticle = next;
	}
	else
	{
		firstParticle = next;
	}

	if (next)
	{
		next->prevParticle = previous;
	}
	else
	{
		lastParticle = previous;
	}

	particlePool->ReleaseParticle(particle);
}

void ParticleSystem::PackType(Packer& data) const
{
	Effect::PackType(data);
	data << particleSystemType;
}

void ParticleSystem::Pack(Packer& data, uint32 packFlags) const
{
	Effect::Pack(data, packFlags);

	data << ChunkHeader{kParticleChunkFlags, 4} << particleSystemFlags;
	data << ChunkHeader{kParticleChunkTime, 4} << invisibleTime;

	const char *name = textureAttribute.GetTextureName();
	if (name[0] != 0)
	{
		data << ChunkHeader{kParticleChunkTexture, Packer::GetStringSize(name)};
		data.WriteString(name);
	}

	emitterConnector.PackLinkChunk(data, kParticleChunkLink);

	if ((!(particleSystemFlags & kParticleSystemNonpersistent)) && (firstParticle))
	{
		int32 count = 0;
		for (const Particle *particle = firstParticle; particle; particle = particle->nextParticle)
		{
			count++;
		}

		// The chunk header precedes the data and must state its size, so the particles are packed
		// once into a scratch packer just to measure them. The extra 4 bytes are the count.
		Packer measure;
		uint32 size = particlePool->PackParticles(measure, firstParticle);
		data << ChunkHeader{kParticleChunkParticles, 4 + size} << count;
		particlePool->PackParticles(data, firstParticle);
	}

	data << TerminatorChunk;
}

void ParticleSystem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Effect::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ParticleSystem::UnpackChunk, data, unpackFlags);
}

// True means the chunk type was recognised, not that reading it succeeded; errors travel in the
// unpacker's result.
bool ParticleSystem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kParticleChunkFlags:

			ReadWhole(data, &particleSystemFlags);
			return (true);

		case kParticleChunkTime:

			ReadWhole(data, &invisibleTime);
			return (true);

		case kParticleChunkTexture:
		{
			// The array is one longer than the limit passed on, leaving room for the terminating
			// zero.
			char name[kMaxAttributeTextureNameLength + 1];
			data.ReadString(name, kMaxAttributeTextureNameLength);
			if (data.GetResult() == kEngineOkay)
			{
				SetTexture(name);
			}

			return (true);
		}

		case kParticleChunkLink:

			emitterConnector.UnpackLinkChunk(data);
			return (true);

		case kParticleChunkParticles:
		{
			int32 count = 0;
			data >> count;

			// A count beyond the pool's capacity is refused whole: the pool never overruns.
			if ((data.GetResult() != kEngineOkay) || (count < 0) || (count > particlePool->GetCapacity()) || (!particlePool->Ready()))
			{
				data.Invalidate();
				return (true);
			}

			firstParticle = nullptr;
			lastParticle = particlePool->UnpackParticles(data, count);
			if (lastParticle)
			{
				// Unpacking fills the pool from slot 0, so that slot is the head of the list.
				// Setting the used count makes NewParticle continue after the loaded particles
				// instead of handing out their slots again.
				firstParticle = particlePool->GetParticle(0);
				particlePool->SetUsedCount(count);
			}
			else
			{
				particlePool->SetUsedCount(0);
			}

			return (true);
		}
	}

	return (false);
}

// Fixes the drawing mode and the array layout from the style, the flags and the pool's capacity.
// Flags changed later that matter here, such as the point sprite or infinite flag, take effect
// only when this runs again.
void ParticleSystem::Preprocess(void)
{
	Node::Preprocess();

	delete[] vertexStorage;
	vertexStorage = nullptr;

	int32 capacity = particlePool->GetCapacity();
	const StyleLayout& layout = kStyleLayout[particleStyle];
	Renderable *renderable = GetRenderable();

	pointMode = ((particleStyle == kParticleQuad) && (particleSystemFlags & kParticleSystemPointSprite) && (TheGraphicsMgr) && (TheGraphicsMgr->FeatureAvailable(kFeaturePointSprite)));
	renderable->SetRenderType((pointMode) ? kRenderPoints : layout.renderType);

	uint32 flags = layout.renderableFlags;
	if (particleSystemFlags & kParticleSystemInfinite)
	{
		flags |= kRenderableInfinite;
	}

	renderable->SetRenderableFlags(flags);
	renderable->SetTransformable(this);
	renderable->SetSortPosition(&GetWorldPosition());

	// Per particle: position 3, colour 4, direction 4, texture coordinates 4, offsets 4 floats at most.
	int32 vertexCount = capacity * layout.vertexCount;
	int32 directionCount = (particleStyle == kParticleStreak) || (particleStyle == kParticleTrail) || (particleStyle == kParticleColumn) ? 4 : 0;
	int32 texcoordCount = (particleStyle == kParticleColumn) ? 4 : 2;
	int32 offsetCount = (particleStyle == kParticleQuad) ? 2 : ((particleStyle == kParticleColumn) ? 4 : 0);
	// A streak pool of 100 particles has 800 vertices of 3 + 4 + 4 + 2 + 0 = 13 floats, or 10400
	// floats, plus 1200 indices. The block is then 41600 + 2400 = 44000 bytes.
	machine_size floatCount = (machine_size) vertexCount * (3 + 4 + directionCount + texcoordCount + offsetCount);
	machine_size indexCount = (machine_size) capacity * layout.indexCount;
	if (capacity > 0)
	{
		vertexStorage = new char[floatCount * 4 + indexCount * 2];
	}

	// Array pointers are not reset on this path; BuildVertices tests vertexStorage first and so
	// never reaches them.
	if (!vertexStorage)
	{
		renderable->SetVertexCount(0);
		return;
	}

	// Floats come first and the 16-bit indices last, which keeps every array aligned. An array
	// with a component count of zero gets the same address as the one after it, so a build routine
	// must not write to an array its style does not reserve.
	float *cursor = reinterpret_cast<float *>(vertexStorage);
	positionArray = reinterpret_cast<Point3D *>(cursor);
	cursor += vertexCount * 3;
	colorArray = reinterpret_cast<ColorRGBA *>(cursor);
	cursor += vertexCount * 4;
	directionArray = cursor;
	cursor += vertexCount * directionCount;
	texcoordArray = cursor;
	cursor += vertexCount * texcoordCount;
	offsetArray = cursor;
	cursor += vertexCount * offsetCount;
	indexArray = (indexCount > 0) ? reinterpret_cast<uint16 *>(cursor) : nullptr;

	// Clearing every slot first keeps the renderable from holding pointers into the block freed
	// above.
	for (int32 a = 0; a < kVertexArrayCount; a++)
	{
		renderable->SetVertexArray(a, nullptr, 0);
	}

	renderable->SetVertexArray(kArrayPosition, positionArray, 3);
	renderable->SetVertexArray(kArrayColor, colorArray, 4);
	renderable->SetVertexArray(kArrayTexcoord0, texcoordArray, texcoordCount);
	if (particleStyle == kParticleQuad)
	{
		renderable->SetVertexArray(kArrayBillboard, offsetArray, (pointMode) ? 1 : 2);
	}
	else if (particleStyle == kParticleColumn)
	{
		renderable->SetVertexArray(kArrayTangent, directionArray, 4);
		renderable->SetVertexArray(kArrayTexcoord1, offsetArray, 4);
		// Created once and kept, so a repeated Preprocess does not append a second one to the
		// list.
		if (!noiseAttribute)
		{
			noiseAttribute = new TextureMapAttribute("Kz/noise");
			if (noiseAttribute)
			{
				attributeList.Append(noiseAttribute);
			}
		}
	}
	else if (directionCount != 0)
	{
		renderable->SetVertexArray(kArrayTangent, directionArray, 4);
	}

	renderable->SetIndexArray(indexArray);
	// Nothing is drawable until Render has built vertices.
	renderable->SetVertexCount(0);
	renderable->InvalidateShaderData();
}

bool ParticleSystem::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const EmitterObject *object = GetEmitterObject();
	if (!object)
	{
		sphere->center.Set(0.0F, 0.0F, 0.0F);
		sphere->radius = 0.0F;
		return (true);
	}

	BoundingSphere volumeSphere;
	object->GetVolume()->CalculateBoundingSphere(&volumeSphere);
	// The centre passes from the emitter's space through world space into this system's own space,
	// as the two nodes may have different transforms.
	sphere->center = GetInverseWorldTransform() * (GetEmitter()->GetWorldTransform() * volumeSphere.center);
	sphere->radius = volumeSphere.radius;
	return (true);
}

// Render raises renderedFlag and this call lowers it, so invisibleTime adds up only over steps
// with no Render call between them.
void ParticleSystem::Move(void)
{
	if (renderedFlag)
	{
		renderedFlag = false;
		invisibleTime = 0;
	}
	else
	{
		invisibleTime += FrameTime();
	}

	// AnimateParticles has to stand first in the condition: with the flag tested first, systems
	// without self-destruction would never be animated.
	if ((!AnimateParticles()) && (particleSystemFlags & kParticleSystemSelfDestruct))
	{
		// The object is gone after this, so no member may be touched here or by the caller.
		delete this;
	}
}

// Returns true while any particle remains, including those still waiting to be emitted, so a
// delayed burst does not count as finished.
bool ParticleSystem::AnimateParticles(void)
{
	int32 dt = FrameTime();
	float fdt = FloatFrameTime();

	Particle *particle = firstParticle;
	while (particle)
	{
		// Saved beforehand because FreeParticle redirects nextParticle into the pool's free list.
		Particle *next = particle->nextParticle;
		// The step that uses up the delay counts in full: with dt = 20 and a delay of 15, the
		// delay becomes -5 and the life time still loses 20. A life time of exactly 20 then
		// reaches zero, and the particle is freed without moving.
		if ((particle->emitDelay -= dt) <= 0)
		{
			if ((particle->lifeTime -= dt) <= 0)
			{
				FreeParticle(particle);
			}
			else
			{
				particle->position += particle->velocity * fdt;
			}
		}

		particle = next;
	}

	return (firstParticle != nullptr);
}

void ParticleSystem::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	int32 count = BuildVertices(camera);
	if (count > 0)
	{
		Renderable *renderable = GetRenderable();
		renderable->SetVertexCount(count);
		Effect::Render(camera, renderList);
	}

	// Set even when no vertex was built, so a system whose particles are all out of view still
	// counts as rendered.
	renderedFlag = true;
}

// Returns zero when Preprocess has not run or the pool has no capacity, and Render then submits
// nothing.
int32 ParticleSystem::BuildVertices(const FrustumCamera *camera)
{
	if (!vertexStorage)
	{
		return (0);
	}

	switch (particleStyle)
	{
		case kParticleQuad:

			return ((pointMode) ? BuildPoints(camera) : BuildQuads(camera));

		case kParticleStreak:

			return (BuildStreaks(camera));

		case kParticleOriented:

			return (BuildOriented(camera));

		case kParticleColumn:

			return (BuildColumns(camera));

		case kParticleTrail:

			return (BuildTrails());

		default:

			break;
	}

	return (0);
}

// Construct reads the type from an Unpacker, so the value is wrapped in a four-byte buffer in
// native byte order. That lets creation by type use the same path as creation from packed data.
ParticleSystem *ParticleSystem::New(uint32 type)
{
	uint32 buffer = type;
	Unpacker data(&buffer, 4, kPackNativeOrder, 0);
	return (Registrable<ParticleSystem, ParticleSystemRegistration>::Construct(data, 0));
}
