/*
 * Packs one world that holds a marking, a particle system with its emitter, a quad, a bolt and a
 * fire, then passes the bytes to ExpectDamageHandled with three extreme values. The effects are
 * filled in or built before packing, so their variable-length data is part of the bytes.
 * DustRegistration supplies the particle system type that the tree needs when it is read.
 */
#include "effects/Emitter.h"
#include "effects/FireEffect.h"
#include "effects/MarkingEffect.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadEffects.h"
#include "effects/TubeEffects.h"

#include "EffectFixture.h"
#include "geometry/Primitive.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/WorldTrees.h"
#include "world/PackedTree.h"

using namespace Kz;

namespace
{
	typedef KzTest::EffectFixture EffectDamageTest;

	class DustSystem : public ParticleSystem
	{
		public:

			FixedParticlePool<Particle, 4>		pool;

			DustSystem() : ParticleSystem('dust', &pool, kParticleQuad)
			{
			}
	};

	class DustRegistration : public ParticleSystemRegistration
	{
		public:

			DustRegistration() : ParticleSystemRegistration('dust', "Dust")
			{
			}

			ParticleSystem *Construct(void) const override
			{
				return (new DustSystem);
			}
	};
}

TEST_F(EffectDamageTest, DamagedEffectTreesAreRefusedOrReadSafely)
{
	// Particle systems are constructed through their registration, so this one must stay alive for
	// as long as packed trees are being read.
	DustRegistration registration;
	InfiniteZone *root = KzTest::NewRootZone();
	// Releases the tree even when an ASSERT leaves the test early.
	std::unique_ptr<Node> owner(root);

	PlateGeometry *plate = new PlateGeometry(Vector2D(2.0F, 2.0F));
	ASSERT_TRUE(plate->GetPrimitiveObject()->Build(plate));
	root->AppendSubnode(plate);
	root->Update();
	MarkingData data = {};
	data.center.Set(1.0F, 1.0F, 0.0F);
	data.normal.Set(0.0F, 0.0F, 1.0F);
	data.tangent.Set(1.0F, 0.0F, 0.0F);
	data.radius = 0.25F;
	data.textureName = "t";
	data.color.Set(1.0F, 1.0F, 1.0F, 1.0F);
	data.lifeTime = 100;
	MarkingEffect::MarkGeometries(root, &data);
	// The marking is expected as a subnode of the plate it was projected onto; without it the
	// packed tree would hold no marking.
	ASSERT_TRUE(plate->GetFirstSubnode());

	BoxEmitter *emitter = new BoxEmitter(Vector3D(1.0F, 1.0F, 1.0F));
	root->AppendSubnode(emitter);
	DustSystem *dust = new DustSystem;
	dust->SetEmitter(emitter);
	Particle *particle = dust->pool.NewParticle();
	*particle = Particle{};
	particle->lifeTime = 50;
	dust->AddParticle(particle);
	root->AppendSubnode(dust);

	root->AppendSubnode(new QuadEffect(1.0F, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), "q"));
	Path path;
	path.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F)));
	BoltEffect *bolt = new BoltEffect(&path, 0.1F, 0.2F, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), nullptr);
	// Building must come before packing, because an unbuilt path effect writes no vertices.
	bolt->GetObject()->SetSubdivisionCount(2);
	bolt->GetObject()->Build();
	root->AppendSubnode(bolt);
	root->AppendSubnode(new FireEffect(0.5F, 1.0F, 0.5F, 3, "f"));

	KzTest::TreeBytes bytes = KzTest::PackMemoryForm(root);
	// Read as signed 32-bit integers, these are -1, the largest positive value and 262144.
	KzTest::ExpectDamageHandled(bytes, {0xFFFFFFFFU, 0x7FFFFFFFU, 0x40000U});
}
