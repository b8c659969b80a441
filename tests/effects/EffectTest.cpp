/*
 * Tests what effects have in common: construction by type, packing, replication, movement by the
 * world and bonds to zones. CountingEffect stands in for an application's own kind; its sphere
 * radius and its self-deletion are set by each test, and CountingRegistration makes it known to
 * Effect::New for as long as the registration lives. The world tests call Preprocess and then
 * Update before they look at any list, and they update again after each change of position, radius
 * or flags.
 */
#include "effects/Effect.h"

#include "EffectFixture.h"
#include "effects/FireEffect.h"
#include "effects/QuadEffects.h"
#include "effects/TubeEffects.h"
#include "support/PackedStream.h"
#include "support/WorldTrees.h"
#include "world/Portal.h"

using namespace Kz;

namespace
{
	typedef KzTest::EffectFixture EffectTest;

	// An effect that counts its moves and may delete itself in one.
	class CountingEffect : public Effect
	{
		public:

			static constexpr uint32 kType = 'test';

			int32		moveCount = 0;
			// The count is raised before it is compared, so it starts at 1 and never meets -1: by
			// default the effect does not delete itself.
			int32		deleteAfter = -1;
			float		sphereRadius = 1.0F;

			CountingEffect() : Effect(kType, kRenderQuads, 0)
			{
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->center.Set(0.0F, 0.0F, 0.0F);
				sphere->radius = sphereRadius;
				return (true);
			}

			void Move(void) override
			{
				// Nothing may touch a member after the deletion, so the comparison is the last use
				// of the object.
				if (++moveCount == deleteAfter)
				{
					delete this;
				}
			}
	};

	class CountingRegistration : public EffectRegistration
	{
		public:

			explicit CountingRegistration(const char *name) : EffectRegistration(CountingEffect::kType, name)
			{
			}

			Effect *Construct(void) const override
			{
				return (new CountingEffect);
			}
	};

	// The zone is bonded if the effect holds a reference to it; the bond may have been made
	// through a portal and need not be the effect's own zone.
	bool Bonded(Effect *effect, const Zone *zone)
	{
		return (effect->FindBondReference(zone) != nullptr);
	}
}

TEST_F(EffectTest, NewBuildsEachEngineKindWithoutObject)
{
	const uint32 kinds[] = {kEffectBeam, kEffectBolt, kEffectFire, kEffectFlare, kEffectMarking, kEffectQuad, kEffectTube};
	for (uint32 type : kinds)
	{
		std::unique_ptr<Effect> effect(Effect::New(type));
		ASSERT_TRUE(effect) << type;
		EXPECT_EQ(effect->GetNodeType(), kNodeEffect);
		EXPECT_EQ(effect->GetEffectType(), type);
		EXPECT_EQ(effect->GetObject(), nullptr);
		EXPECT_EQ(effect->GetRenderListIndex(), kEffectListTransparent);

		// Without its object a kind draws nothing and has no bounds.
		BoundingSphere sphere;
		// Markings are left out of the bounds check only; the checks above apply to them as well.
		if (type != kEffectMarking)
		{
			EXPECT_FALSE(effect->CalculateBoundingSphere(&sphere)) << type;
		}
	}

	// Particle systems come from their own registrations; unknown types from nothing.
	EXPECT_EQ(Effect::New(kEffectParticleSystem), nullptr);
	EXPECT_EQ(Effect::New('none'), nullptr);
}

TEST_F(EffectTest, RegistrationsBuildApplicationKindsAndTheFirstOneWins)
{
	{
		CountingRegistration first("first");
		CountingRegistration second("second");
		EXPECT_EQ((Registrable<Effect, EffectRegistration>::FindRegistration(CountingEffect::kType)), &first);

		std::unique_ptr<Effect> effect(Effect::New(CountingEffect::kType));
		ASSERT_TRUE(effect);
		EXPECT_EQ(effect->GetEffectType(), CountingEffect::kType);
	}

	EXPECT_EQ(Effect::New(CountingEffect::kType), nullptr);
}

TEST_F(EffectTest, EffectFlagsTravelAndOldDataHasNoEffectList)
{
	InfiniteZone *root = KzTest::NewRootZone();
	std::unique_ptr<Node> owner(root);
	QuadEffect *quad = new QuadEffect(1.0F, ColorRGBA(1.0F, 0.5F, 0.25F, 1.0F), "texture/spot");
	// The extra bit 0x100 shows that the whole flag word is written and read, not just the
	// confined bit.
	quad->SetEffectFlags(kEffectConfined | 0x100);
	quad->SetRenderListIndex(kEffectListLate);
	root->AppendSubnode(quad);

	std::unique_ptr<Node> read = KzTest::RoundTrip(root);
	ASSERT_TRUE(read);
	Effect *effect = static_cast<Effect *>(read->GetFirstSubnode());
	ASSERT_EQ(effect->GetNodeType(), kNodeEffect);
	EXPECT_EQ(effect->GetEffectFlags(), kEffectConfined | 0x100);

	// A copy is filed in the transparent list whatever the source chose.
	std::unique_ptr<Node> copy(quad->Replicate());
	EXPECT_EQ(static_cast<Effect *>(copy.get())->GetRenderListIndex(), kEffectListTransparent);
	// The copy shares the object of its source instead of receiving its own.
	EXPECT_EQ(copy->GetObject(), quad->GetObject());

	// Version 18 node data ends with the node's own list.
	KzTest::PackedStream stream;
	stream.Terminator().Terminator();
	QuadEffect old;
	Unpacker data = stream.Read(~0U, 18);
	old.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	// The first terminator closes the node's list. The second takes 8 bytes and must remain
	// unread; a reader that expected an effect list in version 18 data would consume it.
	EXPECT_EQ(data.GetRemainingSize(), 8U);
}

TEST_F(EffectTest, WorldMovesEachEffectOnceAFrameAndItMayDeleteItself)
{
	InfiniteZone *root = KzTest::NewRootZone();
	BoxZone *zone = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	root->AppendSubnode(zone);

	CountingEffect *outer = new CountingEffect;
	CountingEffect *inner = new CountingEffect;
	CountingEffect *brief = new CountingEffect;
	// Two moves are allowed, so the effect disappears in the middle of the three frames, while the
	// world is going through the zone's list.
	brief->deleteAfter = 2;
	root->AppendSubnode(outer);
	zone->AppendSubnode(inner);
	zone->AppendSubnode(brief);

	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	root->Update();
	// Each zone has moving lists chosen by parity, and the world tells which one is current, so
	// the parity is asked for again at each check.
	EXPECT_EQ(inner->GetZoneEffectLink()->GetOwningList(), zone->GetMovingEffectList(world.GetZoneEffectParity()));

	for (int32 frame = 0; frame < 3; frame++)
	{
		KzTest::EffectFixture::Frame(&world, 16);
	}

	EXPECT_EQ(outer->moveCount, 3);
	EXPECT_EQ(inner->moveCount, 3);
	// Only inner is left in this zone: brief deleted itself in the second frame, and outer belongs
	// to the root zone.
	EXPECT_EQ(zone->GetMovingEffectList(world.GetZoneEffectParity())->GetElementCount(), 1);

	// A detached effect is moved no more.
	inner->Detach();
	KzTest::EffectFixture::Frame(&world, 16);
	EXPECT_EQ(inner->moveCount, 3);
	// Once detached, the effect is no longer deleted with the tree, so the test has to do it.
	delete inner;
}

TEST_F(EffectTest, EffectsBondToTheZonesTheirSphereReachesThroughDirectPortals)
{
	InfiniteZone *root = KzTest::NewRootZone();
	BoxZone *a = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	BoxZone *b = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	b->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
	root->AppendSubnode(a);
	root->AppendSubnode(b);

	// A door in the face x = 10 of zone a, leading into b.
	DirectPortal *door = new DirectPortal(Vector2D(10.0F, 10.0F));
	Transform4D doorTransform(Vector3D(0.0F, 1.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Vector3D(1.0F, 0.0F, 0.0F), Point3D(10.0F, 0.0F, 0.0F));
	door->SetNodeTransform(doorTransform);
	door->SetConnectedZone(b);
	a->AppendSubnode(door);

	CountingEffect *effect = new CountingEffect;
	a->AppendSubnode(effect);

	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	root->Update();

	// The effect sits one metre from the door on the side the door faces.
	const Vector4D& plane = door->GetWorldPlane();
	// The normal is read from the door itself, so the test does not have to assume which way the
	// transform turns it.
	Vector3D normal(plane.x, plane.y, plane.z);
	Point3D onDoor = Point3D(10.0F, 5.0F, 5.0F);
	Point3D near = onDoor + normal;
	// Sets the radius and the flags before Invalidate and Update, so that the bonds are worked out
	// again from the new values. Zone a stands at the origin, which makes the position inside it
	// equal to the world position.
	auto place = [&](float radius, uint32 flags)
	{
		effect->sphereRadius = radius;
		effect->SetEffectFlags(flags);
		effect->SetNodePosition(near);
		effect->Invalidate();
		root->Update();
	};

	// A radius of 2 passes the door at distance 1, whereas the 0.5 used further down does not
	// reach it.
	place(2.0F, 0);
	EXPECT_TRUE(Bonded(effect, a));
	EXPECT_TRUE(Bonded(effect, b));
	// The search through the portals must leave both zones with a mark of 0, ready for the next
	// search.
	EXPECT_EQ(a->GetTraversalMark(), 0U);
	EXPECT_EQ(b->GetTraversalMark(), 0U);

	// Bit 0 confines it to its own zone; a sphere short of the door reaches nothing else.
	place(2.0F, kEffectConfined);
	EXPECT_TRUE(Bonded(effect, a));
	EXPECT_FALSE(Bonded(effect, b));
	place(0.5F, 0);
	EXPECT_FALSE(Bonded(effect, b));

	// A disabled door leads nowhere.
	door->SetNodeFlags(door->GetNodeFlags() | Node::kNodeDisabled);
	place(2.0F, 0);
	EXPECT_TRUE(Bonded(effect, a));
	EXPECT_FALSE(Bonded(effect, b));

	// The zone lists the bond; deleting the effect takes it out.
	door->SetNodeFlags(door->GetNodeFlags() & ~Node::kNodeDisabled);
	place(2.0F, 0);
	EXPECT_EQ(b->GetEffectBondList()->GetElementCount(), 1);
	// Both lists must be empty afterwards, that of the effect's own zone as well as that of the
	// zone behind the door.
	delete effect;
	EXPECT_EQ(b->GetEffectBondList()->GetElementCount(), 0);
	EXPECT_EQ(a->GetEffectBondList()->GetElementCount(), 0);
}

TEST_F(EffectTest, ObjectsOfOldVersionsSkipTheirExtraChunkList)
{
	KzTest::PackedStream stream;
	// The extra list comes first and has its own terminator. If it were taken for the object's own
	// chunks, reading would end there and never reach the height of 2.
	stream.Chunk('JUNK', 4).Word(9).Terminator();
	// The text chunk is 12 bytes long because "fire" with its terminator is padded from 5 bytes to
	// 8, after 4 bytes in front of it.
	stream.Chunk('DATA', 8).Float(0.5F).Float(2.0F).Chunk('PARM', 8).Float(0.3F).Word(4).Chunk('TXTR', 12).Text("fire").Terminator();
	FireEffectObject object;
	Unpacker data = stream.Read(~0U, 18);
	object.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(object.GetFireHeight(), 2.0F);
	EXPECT_EQ(object.GetSpeedClass(), 4);
	EXPECT_STREQ(object.GetTextureName(), "fire");
}
