#pragma once

#include "core/Quaternion.h"
#include "effects/Effect.h"
#include "graphics/Attribute.h"

namespace Kz
{
	class EmitterObject;

	// The vertex layouts a particle system draws its particles in.
	enum ParticleStyle : int32
	{
		kParticleQuad,				// camera-facing squares, optionally rotated; or sized points
		kParticleStreak,			// squares stretched along the velocity
		kParticleOriented,			// squares turned by each particle's quaternion
		kParticleColumn,			// vertical sheets rising from the particle, for heat shimmer
		kParticleTrail,				// ribbons through consecutive particles
		kParticleStyleCount
	};

	// Particle system flags.
	enum : uint32
	{
		// The node deletes itself once AnimateParticles reports no particle left.
		kParticleSystemSelfDestruct		= 1 << 0,
		// Style 0 draws sized points where the graphics manager can.
		kParticleSystemPointSprite		= 1 << 1,
		// Positions are directions of things infinitely far away.
		kParticleSystemInfinite			= 1 << 3,
		// The particles are not saved with the node.
		kParticleSystemNonpersistent	= 1 << 4
	};

	// The common head of every particle record; a kind appends its own fields. Times are in milliseconds,
	// the velocity in metres per millisecond.
	struct Particle
	{
		Particle		*prevParticle;
		Particle		*nextParticle;
		int32			emitDelay;			// animated and drawn only at 0 or below
		int32			lifeTime;			// freed at 0 or below once emitted
		float			radius;
		ColorRGBA		color;
		uint32			orientation;		// style 0: the top byte is a rotation in 256ths of a turn
		Point3D			position;
		Vector3D		velocity;
	};

	// The head as it is stored: everything after the two links, as 32-bit words.
	constexpr uint32 kParticleLinkSize = 2 * sizeof(Particle *);

	// Style 2 reads a rotation behind the head.
	struct OrientedParticle : Particle
	{
		Quaternion		rotation;
	};

	// Style 3 reads the height from the orientation word (as a float) and these values behind the head.
	struct ColumnParticle : Particle
	{
		float			vertexValue;		// on every vertex
		float			texcoordValue[2];	// third and fourth texture coordinates
		float			attributeValue[4];	// a further vertex attribute
		float			extraValue[2];		// on every vertex
	};

	// Style 4 joins consecutive particles of a trail.
	struct TrailParticle : Particle
	{
		Vector3D		trailDirection;
		float			trailTexcoord;
		uint32			trailEnd;			// a non-zero lowest byte ends the trail at this particle
	};

	// A fixed number of particle records of one size, handed out from a free list and then from never-used
	// slots. A full pool hands out nothing.
	class ParticlePoolBase
	{
		private:

			uint8			*poolStorage;
			uint32			elementSize;
			uint32			packedWordCount;
			bool			ownedStorage;
			int32			poolCapacity;
			int32			usedCount;
			Particle		*freeHead;
			Particle		*freeTail;

		protected:

			// Without storage the pool allocates capacity records and owns them.
			ParticlePoolBase(int32 capacity, void *storage, uint32 size);

			Particle *NewParticle(void);

			// How many 32-bit words of each record after its links are written and read. Every word by
			// default; a kind whose file form is shorter than its record (padding) sets its own.
			void SetPackedWordCount(uint32 count)
			{
				packedWordCount = count;
			}

		public:

			virtual ~ParticlePoolBase();

			ParticlePoolBase(const ParticlePoolBase&) = delete;
			ParticlePoolBase& operator =(const ParticlePoolBase&) = delete;

			int32 GetCapacity(void) const
			{
				return (poolCapacity);
			}

			uint32 GetElementSize(void) const
			{
				return (elementSize);
			}

			// How many slots were ever handed out: the index of the next never-used slot.
			int32 GetUsedCount(void) const
			{
				return (usedCount);
			}

			// The particles read from a file fill the first slots; the rest stay never used.
			void SetUsedCount(int32 count)
			{
				usedCount = count;
			}

			Particle *GetParticle(int32 index) const
			{
				return (reinterpret_cast<Particle *>(poolStorage + (uint32) index * elementSize));
			}

			// Whether the storage could be had.
			bool Ready(void) const
			{
				return (poolStorage != nullptr);
			}

			// Appends the record to the free list.
			void ReleaseParticle(Particle *particle);

			// Writes the particles of the list that starts with the particle and returns the bytes written (or
			// counted, while measuring).
			virtual uint32 PackParticles(Packer& data, const Particle *first) const;

			// Reads count particles into consecutive slots from the first, links them in order and returns the
			// last; null for a count of 0 or bad data.
			virtual Particle *UnpackParticles(Unpacker& data, int32 count);
	};

	// A pool of the kind's particle record; with a storage array it uses it, else it allocates its own.
	template <class type> class ParticlePool : public ParticlePoolBase
	{
		public:

			explicit ParticlePool(int32 capacity, type *storage = nullptr) : ParticlePoolBase(capacity, storage, sizeof(type))
			{
			}

			type *NewParticle(void)
			{
				return (static_cast<type *>(ParticlePoolBase::NewParticle()));
			}
	};

	// A pool whose records live inside it.
	template <class type, int32 count> class FixedParticlePool : public ParticlePool<type>
	{
		private:

			type		particleArray[count];

		public:

			FixedParticlePool() : ParticlePool<type>(count, particleArray)
			{
			}
	};

	class ParticleSystem;

	class ParticleSystemRegistration : public Registration<ParticleSystem, ParticleSystemRegistration>
	{
		private:

			const char		*registrationName;

		public:

			ParticleSystemRegistration(uint32 type, const char *name);
			virtual ~ParticleSystemRegistration();

			const char *GetRegistrationName(void) const
			{
				return (registrationName);
			}

			virtual ParticleSystem *Construct(void) const = 0;
	};

	// The effect node that animates a list of live particles from a pool and draws the visible ones in one of
	// the particle styles. The engine has no kind of its own: each kind supplies its pool and registration and
	// overrides AnimateParticles. A system may name an emitter node through its 'EMIT' connector.
	class ParticleSystem : public Effect
	{
		private:

			uint32					particleSystemType;
			uint32					particleSystemFlags;
			ParticleStyle			particleStyle;

			Connector				emitterConnector;
			ParticlePoolBase		*particlePool;

			bool					renderedFlag;
			int32					invisibleTime;

			Particle				*firstParticle;
			Particle				*lastParticle;

			List<Attribute>			attributeList;
			TextureMapAttribute		textureAttribute;
			TextureMapAttribute		*noiseAttribute;

			// One block for every vertex array of the whole pool.
			char					*vertexStorage;
			Point3D					*positionArray;
			ColorRGBA				*colorArray;
			float					*directionArray;		// style 1 and 4 directions, style 3 first extra values
			float					*texcoordArray;
			float					*offsetArray;			// style 0 billboard offsets or point sizes, style 3 last extra values
			uint16					*indexArray;

			bool					pointMode;

			void InitializeParticleSystem(void);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			static void LinkEmitter(Node *node, void *cookie);

			int32 BuildQuads(const FrustumCamera *camera);
			int32 BuildPoints(const FrustumCamera *camera);
			int32 BuildStreaks(const FrustumCamera *camera);
			int32 BuildOriented(const FrustumCamera *camera);
			int32 BuildColumns(const FrustumCamera *camera);
			int32 BuildTrails(void);

		protected:

			ParticleSystem(uint32 type, ParticlePoolBase *pool, ParticleStyle style, const char *textureName = nullptr);
			ParticleSystem(const ParticleSystem& particleSystem, ParticlePoolBase *pool);

		public:

			~ParticleSystem() override;

			uint32 GetParticleSystemType(void) const
			{
				return (particleSystemType);
			}

			uint32 GetParticleSystemFlags(void) const
			{
				return (particleSystemFlags);
			}

			void SetParticleSystemFlags(uint32 flags)
			{
				particleSystemFlags = flags;
			}

			ParticleStyle GetParticleStyle(void) const
			{
				return (particleStyle);
			}

			ParticlePoolBase *GetParticlePool(void) const
			{
				return (particlePool);
			}

			Particle *GetFirstParticle(void) const
			{
				return (firstParticle);
			}

			Particle *GetLastParticle(void) const
			{
				return (lastParticle);
			}

			// Milliseconds since the system was last rendered.
			int32 GetInvisibleTime(void) const
			{
				return (invisibleTime);
			}

			Node *GetEmitter(void) const
			{
				return (static_cast<Node *>(emitterConnector.GetTarget()));
			}

			void SetEmitter(Node *emitter)
			{
				emitterConnector = emitter;
			}

			// The emitter's object when the emitter connector names an emitter node.
			const EmitterObject *GetEmitterObject(void) const;

			const TextureMapAttribute *GetTextureAttribute(void) const
			{
				return (&textureAttribute);
			}

			// A null or empty name selects the built-in particle texture.
			void SetTexture(const char *name);

			// Appends to the live list; AddFarthestParticle puts it first, where a kind that draws back to front
			// puts its farthest particles.
			void AddParticle(Particle *particle);
			void AddFarthestParticle(Particle *particle);

			// Unlinks the particle and gives it back to the pool.
			void FreeParticle(Particle *particle);

			// The particle system type, after the effect's types.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Allocates the vertex storage for the pool's capacity and sets up the renderable for the style.
			void Preprocess(void) override;

			// The emitter volume's sphere in the system's space, or a point at the origin without an emitter.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// Advances the timers and the particles, and deletes the node when asked to and nothing is left.
			void Move(void) override;

			// Builds the vertices of the visible emitted particles and files the renderable when there are any.
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;

			// Counts the delays down, then the lives, frees the dead and moves the rest; false when the list
			// is empty afterwards.
			virtual bool AnimateParticles(void);

			// Builds the style's vertices and returns their count; Render calls it.
			int32 BuildVertices(const FrustumCamera *camera);

			// A new system of the registered type, or null.
			static ParticleSystem *New(uint32 type);
	};
}
