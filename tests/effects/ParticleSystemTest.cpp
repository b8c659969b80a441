/*
 * Checks particle pools and systems from emission to finished vertex arrays. Tests fill a system
 * through SparkSystem::Emit, which draws on the system's own pool and links the record into its
 * list; they then run animation, packing, bounds or vertex building and compare the results with
 * values worked out by hand. Time moves only through Tick or Frame, so ageing follows from the
 * numbers passed there. A system needs Preprocess, its own or its world's, before BuildVertices,
 * and a type must be registered before it can be built from its code.
 */
#include "effects/ParticleSystem.h"

#include "EffectFixture.h"
#include "effects/Emitter.h"
#include "support/PackedStream.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"

#include <cmath>

using namespace Kz;

namespace
{
	// TEST_F takes the fixture class from the suite name, so the shared fixture gets this suite's
	// name here.
	typedef KzTest::EffectFixture ParticleSystemTest;

	constexpr uint32 kSparkType = 'sprk';
	// The refusal test writes nine records, one more than this; change the two together.
	constexpr int32 kSparkCapacity = 8;

	// A kind with a small pool of trail records, drawn in any style.
	class SparkSystem : public ParticleSystem
	{
		public:

			FixedParticlePool<TrailParticle, kSparkCapacity>	pool;

			// The base is constructed before pool, so at this point its constructor may store the
			// pointer but not use what it points to.
			explicit SparkSystem(ParticleStyle style = kParticleQuad, const char *texture = nullptr) : ParticleSystem(kSparkType, &pool, style, texture)
			{
			}

			// Returns null when the pool is full, and nothing is listed then. The caller may still
			// change the record afterwards, as it is already in the list but is not read until the
			// next animate, pack or build call.
			TrailParticle *Emit(const Point3D& position, int32 life, int32 delay = 0, float radius = 0.5F)
			{
				TrailParticle *particle = pool.NewParticle();
				if (particle)
				{
					*particle = TrailParticle{};
					// The record was reset as a whole just before, because the pool hands freed
					// records out again with old contents. That reset also covers the list link,
					// so it has to come before AddParticle.
					particle->emitDelay = delay;
					particle->lifeTime = life;
					particle->radius = radius;
					particle->color.Set(1.0F, 0.5F, 0.25F, 1.0F);
					particle->position = position;
					particle->velocity.Set(0.0F, 0.0F, 0.0F);
					AddParticle(particle);
				}

				return (particle);
			}

			// Walks the system's list rather than asking the pool, so a test can tell listed
			// particles from records merely in use.
			int32 Count(void) const
			{
				int32 count = 0;
				for (const Particle *p = GetFirstParticle(); p; p = p->nextParticle)
				{
					count++;
				}

				return (count);
			}
	};

	// Constructing one makes kSparkType known to ParticleSystem::New, so a test keeps it alive
	// while it builds or reads such systems.
	class SparkRegistration : public ParticleSystemRegistration
	{
		public:

			SparkRegistration() : ParticleSystemRegistration(kSparkType, "Spark")
			{
			}

			ParticleSystem *Construct(void) const override
			{
				return (new SparkSystem);
			}
	};

	// A camera at the origin looking along +z.
	std::unique_ptr<FrustumCamera> MakeCamera(void)
	{
		std::unique_ptr<FrustumCamera> camera(new FrustumCamera(2.0F, 0.75F));
		camera->GetObject()->SetNearDepth(0.1F);
		camera->GetObject()->SetFarDepth(100.0F);
		camera->Update();
		return (camera);
	}

	const Point3D kAhead(0.0F, 0.0F, 10.0F);
	const Point3D kBehind(0.0F, 0.0F, -10.0F);
}

TEST_F(ParticleSystemTest, PoolHandsOutFreedRecordsFirstAndNothingWhenFull)
{
	ParticlePool<Particle> pool(3);
	Particle *p[3];
	for (Particle *&particle : p)
	{
		particle = pool.NewParticle();
		ASSERT_NE(particle, nullptr);
	}

	EXPECT_EQ(pool.NewParticle(), nullptr);
	EXPECT_EQ(pool.GetUsedCount(), 3);

	pool.ReleaseParticle(p[1]);
	// With one record free, the same address must come back, and the next request fails again.
	EXPECT_EQ(pool.NewParticle(), p[1]);
	EXPECT_EQ(pool.NewParticle(), nullptr);

	// Freed records come back in the order they were freed.
	pool.ReleaseParticle(p[2]);
	pool.ReleaseParticle(p[0]);
	EXPECT_EQ(pool.NewParticle(), p[2]);
	EXPECT_EQ(pool.NewParticle(), p[0]);
}

// After 25 time units the first particle has moved 0.01 * 25 = 0.25, the second has 40 - 25 = 15
// of its delay left with its life untouched, and the third, with a life of 20, is gone.
TEST_F(ParticleSystemTest, ParticlesWaitLiveMoveAndDie)
{
	SparkSystem system;
	// An empty system reports false, which is what the self-destruct test builds on.
	EXPECT_FALSE(system.AnimateParticles());

	TrailParticle *moving = system.Emit(Point3D(0.0F, 0.0F, 0.0F), 100);
	moving->velocity.Set(0.01F, 0.0F, 0.0F);
	TrailParticle *waiting = system.Emit(Point3D(0.0F, 0.0F, 0.0F), 10, 40);
	system.Emit(Point3D(0.0F, 0.0F, 0.0F), 20);

	Tick(25);
	EXPECT_TRUE(system.AnimateParticles());
	EXPECT_NEAR(moving->position.x, 0.25F, 1.0e-5F);
	EXPECT_EQ(waiting->emitDelay, 15);
	EXPECT_EQ(waiting->lifeTime, 10);
	EXPECT_EQ(system.Count(), 2);

	// The waiting particle starts its life within the frame its delay runs out in, and dies in the next.
	EXPECT_TRUE(system.AnimateParticles());
	// No Tick came in between, so the step is 25 again. It uses up the delay of 15, and the full
	// step, not just the 10 left over, comes off the life: 10 - 25 = -15. The record can still be
	// read since the pool lives inside the system.
	EXPECT_EQ(waiting->lifeTime, -15);
	EXPECT_EQ(system.Count(), 1);

	// A list of particles that still wait keeps the system alive.
	SparkSystem late;
	late.Emit(kAhead, 10, 1000);
	EXPECT_TRUE(late.AnimateParticles());
}

// A life of 30 outlasts the first frame of 20 but not the second. After that the system pointer is
// dangling, so only the root's first child is looked at. The keeper is just as empty but lacks the
// flag, so it stays.
TEST_F(ParticleSystemTest, SelfDestructingSystemDeletesItsNodeOnceEmpty)
{
	InfiniteZone *root = KzTest::NewRootZone();
	SparkSystem *system = new SparkSystem;
	system->SetParticleSystemFlags(kParticleSystemSelfDestruct);
	system->Emit(kAhead, 30);
	root->AppendSubnode(system);
	SparkSystem *keeper = new SparkSystem;
	root->AppendSubnode(keeper);

	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	root->Update();

	KzTest::EffectFixture::Frame(&world, 20);
	EXPECT_EQ(root->GetFirstSubnode(), system);
	KzTest::EffectFixture::Frame(&world, 20);
	EXPECT_EQ(root->GetFirstSubnode(), keeper);

	// Unseen systems count the time since they were last drawn.
	EXPECT_EQ(keeper->GetInvisibleTime(), 40);
}

TEST_F(ParticleSystemTest, ParticlesTravelWithTheirSystemAndItsEmitter)
{
	// Has to exist before the round trip, since reading rebuilds the systems from their type code.
	SparkRegistration registration;
	InfiniteZone *root = KzTest::NewRootZone();
	std::unique_ptr<Node> owner(root);
	BoxEmitter *emitter = new BoxEmitter(Vector3D(2.0F, 2.0F, 2.0F));
	root->AppendSubnode(emitter);

	SparkSystem *system = new SparkSystem(kParticleTrail, "texture/spark");
	system->SetEmitter(emitter);
	for (int32 a = 0; a < 3; a++)
	{
		TrailParticle *p = system->Emit(Point3D((float) a, 0.0F, 0.0F), 100 + a);
		p->trailTexcoord = (float) a * 0.5F;
		p->trailEnd = (a == 2);
	}

	root->AppendSubnode(system);
	SparkSystem *quiet = new SparkSystem;
	quiet->SetParticleSystemFlags(kParticleSystemNonpersistent);
	quiet->Emit(kAhead, 5);
	root->AppendSubnode(quiet);

	std::unique_ptr<Node> read = KzTest::RoundTrip(root);
	ASSERT_TRUE(read);
	Node *node = read->GetFirstSubnode()->Next();
	ASSERT_EQ(node->GetNodeType(), kNodeEffect);
	SparkSystem *copy = static_cast<SparkSystem *>(node);
	ASSERT_EQ(copy->GetParticleSystemType(), kSparkType);
	// The emitter link must lead to the emitter in the new tree, not to the original one.
	EXPECT_EQ(copy->GetEmitter(), read->GetFirstSubnode());
	EXPECT_STREQ(copy->GetTextureAttribute()->GetTextureName(), "texture/spark");
	ASSERT_EQ(copy->Count(), 3);
	EXPECT_EQ(copy->pool.GetUsedCount(), 3);

	// Being last with life 102 shows that the list order survives as well as the fields.
	const TrailParticle *last = static_cast<const TrailParticle *>(copy->GetLastParticle());
	EXPECT_EQ(last->lifeTime, 102);
	EXPECT_EQ(last->position.x, 2.0F);
	EXPECT_EQ(last->trailTexcoord, 1.0F);
	EXPECT_EQ(last->trailEnd, 1U);

	// The particles of a system flagged not to keep them are not written, nor are those of an empty one.
	SparkSystem *quietCopy = static_cast<SparkSystem *>(copy->Next());
	EXPECT_EQ(quietCopy->Count(), 0);
	// Neither system has a texture or an emitter, so any particle data written for the quiet one
	// would show up as a larger size.
	Packer measure;
	SparkSystem empty;
	empty.Pack(measure, 0);
	Packer measureQuiet;
	quiet->Pack(measureQuiet, 0);
	EXPECT_EQ(measure.GetSize(), measureQuiet.GetSize());
}

TEST_F(ParticleSystemTest, ParticleCountBeyondThePoolIsRefused)
{
	KzTest::PackedStream stream;
	stream.Terminator().Terminator();
	// The size covers a four-byte count and nine complete records without their list links. The
	// data is therefore long enough, and the count alone is at fault.
	stream.Chunk('PART', 4 + 9 * (sizeof(TrailParticle) - kParticleLinkSize)).Word(9);
	for (uint32 a = 0; a < 9 * (sizeof(TrailParticle) - kParticleLinkSize) / 4; a++)
	{
		stream.Word(0);
	}

	stream.Terminator();
	SparkSystem system;
	Unpacker data = stream.Read(~0U, 21);
	system.Unpack(data, 0);
	EXPECT_NE(data.GetResult(), kEngineOkay);
	EXPECT_EQ(system.Count(), 0);
	// The chunk is refused as a whole: the first eight records, which would fit, are not kept
	// either.
	EXPECT_EQ(system.pool.GetUsedCount(), 0);
}

TEST_F(ParticleSystemTest, BoundsComeFromTheEmitterVolume)
{
	InfiniteZone *root = KzTest::NewRootZone();
	std::unique_ptr<Node> owner(root);
	CylinderEmitter *emitter = new CylinderEmitter(Vector2D(3.0F, 4.0F), 6.0F);
	emitter->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
	root->AppendSubnode(emitter);
	SparkSystem *system = new SparkSystem;
	system->SetNodePosition(Point3D(0.0F, 5.0F, 0.0F));
	root->AppendSubnode(system);
	root->Update();

	BoundingSphere sphere;
	ASSERT_TRUE(system->CalculateBoundingSphere(&sphere));
	// Without an emitter the call still succeeds, but gives a sphere of zero radius.
	EXPECT_EQ(sphere.radius, 0.0F);

	system->SetEmitter(emitter);
	ASSERT_TRUE(system->CalculateBoundingSphere(&sphere));
	// The cylinder's mid-height is 3 above its base, and the farthest rim point lies 4 out and 3
	// up or down from there, so the radius is sqrt(16 + 9) = 5. The centre is given in the
	// system's own space: (10, 0, 3) - (0, 5, 0) = (10, -5, 3).
	EXPECT_FLOAT_EQ(sphere.radius, 5.0F);
	EXPECT_FLOAT_EQ(sphere.center.x, 10.0F);
	EXPECT_FLOAT_EQ(sphere.center.y, -5.0F);
	EXPECT_FLOAT_EQ(sphere.center.z, 3.0F);
}

TEST_F(ParticleSystemTest, QuadsFaceTheCameraTurnedByTheOrientationByte)
{
	std::unique_ptr<FrustumCamera> camera = MakeCamera();
	SparkSystem system;
	system.Preprocess();

	system.Emit(kAhead, 100, 0, 2.0F);
	TrailParticle *lowBits = system.Emit(kAhead, 100, 0, 2.0F);
	lowBits->orientation = 0x00FFFFFF;
	TrailParticle *turned = system.Emit(kAhead, 100, 0, 2.0F);
	// The top byte counts 256ths of a full turn, so 64 is a quarter. The particle before it sets
	// only the lower 24 bits and must stay unturned.
	turned->orientation = 64U << 24;
	system.Emit(kBehind, 100);
	system.Emit(kAhead, 100, 50);

	// Five particles are emitted but three quads of four vertices come out: the one behind the
	// camera and the one still waiting add none.
	ASSERT_EQ(system.BuildVertices(camera.get()), 12);
	const Renderable *renderable = system.GetRenderable();
	const Vector2D *offset = static_cast<const Vector2D *>(renderable->GetVertexArray(kArrayBillboard));
	const Vector2D *texcoord = static_cast<const Vector2D *>(renderable->GetVertexArray(kArrayTexcoord0));
	const Point3D *position = static_cast<const Point3D *>(renderable->GetVertexArray(kArrayPosition));

	// Unturned: corners (-r, -r), (-r, r), (r, r), (r, -r), matching texture coordinates (0, 0) to (1, 0).
	const float expected[4][2] = {{-2.0F, -2.0F}, {-2.0F, 2.0F}, {2.0F, 2.0F}, {2.0F, -2.0F}};
	for (int32 i = 0; i < 4; i++)
	{
		EXPECT_EQ(offset[i].x, expected[i][0]) << i;
		EXPECT_EQ(offset[i].y, expected[i][1]) << i;
		EXPECT_EQ(offset[4 + i].x, expected[i][0]) << i;
		EXPECT_EQ(offset[4 + i].y, expected[i][1]) << i;
		EXPECT_EQ(position[i].z, 10.0F);
	}

	EXPECT_EQ(texcoord[1].y, 1.0F);
	EXPECT_EQ(texcoord[3].x, 1.0F);

	// A quarter turn carries each corner to the next.
	for (int32 i = 0; i < 4; i++)
	{
		// Corner 0 at (-2, -2) lands at (2, -2), which is entry 3 of the table, hence (i + 3) & 3.
		EXPECT_NEAR(offset[8 + i].x, expected[(i + 3) & 3][0], 1.0e-5F) << i;
		EXPECT_NEAR(offset[8 + i].y, expected[(i + 3) & 3][1], 1.0e-5F) << i;
	}
}

TEST_F(ParticleSystemTest, StreaksStretchAlongTheVelocityAndStillOnesAreSquares)
{
	std::unique_ptr<FrustumCamera> camera = MakeCamera();
	SparkSystem system(kParticleStreak);
	system.Preprocess();
	system.Emit(kAhead, 100, 0, 0.5F);

	ASSERT_EQ(system.BuildVertices(camera.get()), 4);
	const Renderable *renderable = system.GetRenderable();
	const Point3D *position = static_cast<const Point3D *>(renderable->GetVertexArray(kArrayPosition));
	const float *direction = static_cast<const float *>(renderable->GetVertexArray(kArrayTangent));
	EXPECT_EQ(renderable->GetFirstRenderSegment()->GetPrimitiveCount(), 1);
	// Opposite ends are one diameter apart, 2 * 0.5. The fourth tangent component holds the half
	// width, signed by the side the vertex is on.
	EXPECT_FLOAT_EQ(Magnitude(position[0] - position[2]), 1.0F);
	EXPECT_EQ(direction[3], -0.5F);
	EXPECT_EQ(direction[7], 0.5F);

	// Without a world the streak time is 0, so moving particles are squares too; in a world they stretch.
	InfiniteZone *root = KzTest::NewRootZone();
	SparkSystem *moving = new SparkSystem(kParticleStreak);
	TrailParticle *p = moving->Emit(kAhead, 100, 0, 0.5F);
	p->velocity.Set(0.0F, 0.1F, 0.0F);
	root->AppendSubnode(moving);
	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	root->Update();

	ASSERT_EQ(moving->BuildVertices(camera.get()), 8);
	const Renderable *streak = moving->GetRenderable();
	position = static_cast<const Point3D *>(streak->GetVertexArray(kArrayPosition));
	const uint16 *index = streak->GetIndexArray();
	EXPECT_EQ(streak->GetFirstRenderSegment()->GetPrimitiveCount(), 3);
	// Half the streak's length. The streak runs from the particle at y = 0 back to -2d, with its
	// middle at -d, and a cap of one radius is added at either end, giving -2d - 0.5 and 0.5.
	float d = 0.1F * world.GetStreakTime() * 0.5F;
	EXPECT_NEAR(position[4].y, 0.0F, 1.0e-5F);
	EXPECT_NEAR(position[2].y, -2.0F * d, 1.0e-5F);
	EXPECT_NEAR(position[0].y, -d - (d + 0.5F), 1.0e-5F);
	EXPECT_NEAR(position[6].y, -d + (d + 0.5F), 1.0e-5F);
	// A primitive here is a quad of four indices. Neighbouring quads share a vertex pair, so eight
	// vertices make tail cap, body and head cap.
	const uint16 expected[12] = {0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6};
	for (int32 i = 0; i < 12; i++)
	{
		EXPECT_EQ(index[i], expected[i]) << i;
	}
}

TEST_F(ParticleSystemTest, TrailsJoinConsecutiveParticlesUntilTheEndMark)
{
	SparkSystem system(kParticleTrail);
	system.Preprocess();
	for (int32 a = 0; a < 4; a++)
	{
		TrailParticle *p = system.Emit(Point3D((float) a, 0.0F, 0.0F), 100, 0, 0.25F);
		p->trailDirection.Set(1.0F, 0.0F, 0.0F);
		p->trailTexcoord = (float) a;
		// Only the low part of the word counts: 0x101 carries the mark, 0x100 does not.
		p->trailEnd = (a == 1) ? 0x101 : ((a == 2) ? 0x100 : 0);
	}

	// Particle 1 ends its trail; the high bits of particle 2's word are not the mark, so it joins particle 3,
	// which is last and joins nothing.
	ASSERT_EQ(system.BuildVertices(nullptr), 12);
	const Renderable *renderable = system.GetRenderable();
	EXPECT_EQ(renderable->GetFirstRenderSegment()->GetPrimitiveCount(), 8);

	const uint16 *index = renderable->GetIndexArray();
	// Four triangles fan around vertex 2, the middle of the join, which is why its position and
	// texture coordinates are halfway values. The second join repeats the pattern six vertices on.
	const uint16 firstJoin[12] = {0, 1, 2, 0, 2, 3, 1, 4, 2, 2, 4, 3};
	for (int32 i = 0; i < 12; i++)
	{
		EXPECT_EQ(index[i], firstJoin[i]) << i;
		EXPECT_EQ(index[12 + i], firstJoin[i] + 6) << i;
	}

	const Point3D *position = static_cast<const Point3D *>(renderable->GetVertexArray(kArrayPosition));
	const Vector2D *texcoord = static_cast<const Vector2D *>(renderable->GetVertexArray(kArrayTexcoord0));
	EXPECT_EQ(position[2].x, 0.5F);
	EXPECT_EQ(texcoord[2].x, 0.5F);
	EXPECT_EQ(texcoord[2].y, 0.5F);
	EXPECT_EQ(texcoord[4].y, 1.0F);
}

TEST_F(ParticleSystemTest, UnregisteredTypesBuildNoSystem)
{
	EXPECT_EQ(ParticleSystem::New(kSparkType), nullptr);
	// Declared before the system, so it is destroyed after it.
	SparkRegistration registration;
	std::unique_ptr<ParticleSystem> system(ParticleSystem::New(kSparkType));
	ASSERT_TRUE(system);
	EXPECT_EQ(system->GetEffectType(), kEffectParticleSystem);
	// The connector for the emitter exists from the start, with no node attached to it.
	EXPECT_EQ(system->GetConnectedNode('EMIT'), nullptr);
	EXPECT_EQ(system->GetFirstConnector()->GetConnectorKey(), (uint32) 'EMIT');
}
