#include "controllers/Collider.h"
#include "core/JobMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Interactor.h"
#include "world/Model.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace Kz;

namespace
{
	BoxGeometry *MakeBox(const char *name, const Point3D& position, const Vector3D& size = Vector3D(2.0F, 2.0F, 2.0F))
	{
		BoxGeometry *box = new BoxGeometry(size);
		box->SetNodeName(name);
		box->SetNodePosition(position);
		return (box);
	}

	// Boxes along x at y = 0 (the third seen by no camera move), a zone further on with one more, two boxes in
	// one place, a disabled box in front of another, and a plain wall in front of an interactive box.
	Node *BuildQueryWorld(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		root->AppendSubnode(MakeBox("near", Point3D(0.0F, 0.0F, 0.0F)));
		root->AppendSubnode(MakeBox("far", Point3D(5.0F, 0.0F, 0.0F)));

		BoxGeometry *ghost = MakeBox("ghost", Point3D(10.0F, 0.0F, 0.0F));
		ghost->GetGeometryObject()->SetCollisionExclusionMask(kCollisionSound | kCollisionCamera);
		root->AppendSubnode(ghost);

		BoxZone *zone = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
		zone->SetNodeName("zone");
		zone->SetNodePosition(Point3D(20.0F, -5.0F, -5.0F));
		zone->AppendSubnode(MakeBox("inside", Point3D(4.0F, 5.0F, 5.0F)));
		root->AppendSubnode(zone);

		root->AppendSubnode(MakeBox("first", Point3D(0.0F, 10.0F, 0.0F)));
		root->AppendSubnode(MakeBox("second", Point3D(0.0F, 10.0F, 0.0F)));

		BoxGeometry *disabled = MakeBox("disabled", Point3D(0.0F, 20.0F, 0.0F));
		disabled->SetNodeFlags(Node::kNodeDisabled);
		root->AppendSubnode(disabled);
		root->AppendSubnode(MakeBox("behind", Point3D(3.0F, 20.0F, 0.0F)));

		root->AppendSubnode(MakeBox("wall", Point3D(0.0F, 30.0F, 0.0F), Vector3D(1.0F, 2.0F, 2.0F)));
		BoxGeometry *button = MakeBox("hidden button", Point3D(3.0F, 30.0F, 0.0F));
		button->AddProperty(new InteractionProperty);
		root->AppendSubnode(button);
		BoxGeometry *lever = MakeBox("lever", Point3D(0.0F, 40.0F, 0.0F));
		lever->AddProperty(new InteractionProperty);
		root->AppendSubnode(lever);

		// Sound queries see only geometry that clears its sound bit.
		BoxGeometry *curtain = MakeBox("curtain", Point3D(0.0F, 50.0F, 0.0F));
		curtain->GetGeometryObject()->SetCollisionExclusionMask(0);
		curtain->AddProperty(new AcousticsProperty(0.5F, 0.25F, 0.75F, 0.5F));
		root->AppendSubnode(curtain);
		root->AppendSubnode(MakeBox("plain", Point3D(0.0F, 60.0F, 0.0F)));

		// A body with a box of its own (a seat), and a kerb beyond it.
		Node *body = new Node;
		body->SetNodeName("body");
		body->SetNodePosition(Point3D(0.0F, 70.0F, 0.0F));
		Node *frame = new Node;
		frame->AppendSubnode(MakeBox("seat", Point3D(0.0F, 0.0F, 0.0F)));
		body->AppendSubnode(frame);
		root->AppendSubnode(body);
		root->AppendSubnode(MakeBox("kerb", Point3D(5.0F, 70.0F, 0.0F)));
		return (root);
	}

	const char *HitName(const CollisionData& data)
	{
		return ((data.hitNode) ? data.hitNode->GetNodeName() : "");
	}

	// A model with a unit bounding sphere of its own, to carry a collider.
	class Dummy final : public Model
	{
		public:

			Dummy()
			{
				SetUpdateMask(GetUpdateMask() | UpdateTree::kUpdateBoundingSphere);
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->center.Set(0.0F, 0.0F, 0.0F);
				sphere->radius = 1.0F;
				return (true);
			}
	};

	// A sphere that moves by a fixed motion each frame and records which colliders it was tested against.
	class Probe final : public SphereCollider
	{
		public:

			Vector3D							motion;
			int									travels = 0;
			std::vector<std::pair<Probe *, Collider *>>	*pairs = nullptr;
			std::vector<Probe *>				*journeys = nullptr;

			// What the pass's geometry sweep found, before the pair tests.
			CollisionState						sweptState = kCollisionStateNone;
			CollisionData						swept;

			Probe(uint32 kind, float radius, const Vector3D& v = Vector3D(0.0F, 0.0F, 0.0F)) : SphereCollider('PRBE', kind, radius), motion(v)
			{
			}

			void Preprocess(void) override
			{
				SphereCollider::Preprocess();
				EnableCollisions();
			}

			void Move(void) override
			{
				SetColliderPosition(GetTargetNode()->GetWorldPosition());
				SetColliderMotion(motion);
			}

			void DetectGeometryCollision(const World *world) override
			{
				SphereCollider::DetectGeometryCollision(world);
				sweptState = GetCollisionState();
				swept = *GetCollisionData();
			}

			void DetectColliderCollision(Collider *other) override
			{
				if (pairs)
				{
					pairs->emplace_back(this, other);
				}

				SphereCollider::DetectColliderCollision(other);
			}

			void Travel(void) override
			{
				travels++;
				if (journeys)
				{
					journeys->push_back(this);
				}
			}
	};

	struct InteractionEvent
	{
		InteractionEventType	type;
		Node					*node;
		Point3D					point;
	};

	class RecordingInteractor final : public Interactor
	{
		public:

			std::vector<InteractionEvent>	events;

			void HandleInteractionEvent(InteractionEventType type, Node *node, const Point3D *point) override
			{
				Interactor::HandleInteractionEvent(type, node, point);
				events.push_back({type, node, (point) ? *point : Point3D(0.0F, 0.0F, 0.0F)});
			}
	};

	class WorldCollisionTest : public KzTest::WorldFolderTest
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartWithWorld("queries", BuildQueryWorld()));
			}
	};
}

TEST_F(WorldCollisionTest, SweepsFindTheNearestGeometryTheKindSees)
{
	struct Case
	{
		const char	*what;
		Point3D		start;
		Point3D		end;
		float		radius;
		uint32		kind;
		const char	*hit;
		Point3D		surface;
		Vector3D	normal;
		const char	*zone;
	};

	const Case kCases[] =
	{
		{"the nearest of three", {-3.0F, 1.0F, 1.0F}, {15.0F, 1.0F, 1.0F}, 0.5F, kCollisionCharacter, "near", {0.0F, 1.0F, 1.0F}, {-1.0F, 0.0F, 0.0F}, nullptr},
		{"a box the kind sees", {8.0F, 1.0F, 1.0F}, {30.0F, 1.0F, 1.0F}, 0.5F, kCollisionCharacter, "ghost", {10.0F, 1.0F, 1.0F}, {-1.0F, 0.0F, 0.0F}, nullptr},
		{"past a box camera moves do not see, into a zone", {8.0F, 1.0F, 1.0F}, {30.0F, 1.0F, 1.0F}, 0.5F, kCollisionCamera, "inside", {24.0F, 1.0F, 1.0F}, {-1.0F, 0.0F, 0.0F}, "zone"},
		{"two boxes in one place: the first in the tree", {1.0F, 11.0F, 5.0F}, {1.0F, 11.0F, -5.0F}, 0.25F, kCollisionCharacter, "first", {1.0F, 11.0F, 2.0F}, {0.0F, 0.0F, 1.0F}, nullptr},
		{"through a disabled box", {-3.0F, 21.0F, 1.0F}, {15.0F, 21.0F, 1.0F}, 0.0F, kCollisionCharacter, "behind", {3.0F, 21.0F, 1.0F}, {-1.0F, 0.0F, 0.0F}, nullptr}
	};

	for (const Case& c : kCases)
	{
		SCOPED_TRACE(c.what);
		CollisionData data;
		ASSERT_TRUE(world->DetectCollision(c.start, c.end, c.radius, c.kind, &data));
		EXPECT_STREQ(HitName(data), c.hit);
		EXPECT_LT(Magnitude(data.position - c.surface), 1.0e-4F);
		EXPECT_LT(Magnitude(data.normal - c.normal), 1.0e-5F);
		EXPECT_NEAR(data.parameter, Magnitude(c.surface + c.normal * c.radius - c.start) / Magnitude(c.end - c.start), 1.0e-5F);
		EXPECT_EQ(data.hitZone, (c.zone) ? Find(c.zone) : world->GetRootNode());
	}

	// A sweep that does not move meets nothing and leaves the data alone; one that misses everything says so.
	CollisionData data;
	data.parameter = 0.25F;
	EXPECT_FALSE(world->DetectCollision(Point3D(-3.0F, 1.0F, 1.0F), Point3D(-3.0F, 1.0F, 1.0F), 0.5F, 0, &data));
	EXPECT_EQ(data.parameter, 0.25F);
	EXPECT_FALSE(world->DetectCollision(Point3D(-3.0F, -5.0F, 1.0F), Point3D(15.0F, -5.0F, 1.0F), 0.5F, 0, &data));

	// A capsule standing up and moving along x meets the near box's face with its side.
	ASSERT_TRUE(world->DetectCapsuleCollision(Point3D(-3.0F, 1.0F, 0.5F), Vector3D(0.0F, 0.0F, 1.0F), 0.3F, Vector3D(10.0F, 0.0F, 0.0F), kCollisionCharacter, &data));
	EXPECT_STREQ(HitName(data), "near");
	EXPECT_NEAR(data.parameter, 0.27F, 1.0e-5F);
	EXPECT_NEAR(data.position.x, 0.0F, 1.0e-4F);
	EXPECT_FALSE(world->DetectCapsuleCollision(Point3D(-3.0F, 1.0F, 0.5F), Vector3D(0.0F, 0.0F, 1.0F), 0.3F, Vector3D(0.0F, 0.0F, 0.0F), kCollisionCharacter, &data));
}

// A body's sweeps pass its own subtree, however deep, and meet what lies beyond; other sweeps meet it.
TEST_F(WorldCollisionTest, SweepsPassTheExcludedSubtree)
{
	const Node *body = Find("body");
	ASSERT_NE(body, nullptr);
	CollisionData data;
	ASSERT_TRUE(world->DetectCollision(Point3D(-3.0F, 71.0F, 1.0F), Point3D(15.0F, 71.0F, 1.0F), 0.25F, kCollisionCharacter, &data));
	EXPECT_STREQ(HitName(data), "seat");
	ASSERT_TRUE(world->DetectCollision(Point3D(-3.0F, 71.0F, 1.0F), Point3D(15.0F, 71.0F, 1.0F), 0.25F, kCollisionCharacter, &data, body));
	EXPECT_STREQ(HitName(data), "kerb");
	EXPECT_NEAR(data.position.x, 5.0F, 1.0e-4F);

	// From under the seat, up through it as a step takes the body, and from inside it along to the kerb.
	ASSERT_TRUE(world->DetectCapsuleCollision(Point3D(1.0F, 71.0F, -1.0F), Vector3D(0.0F, 0.0F, 0.5F), 0.25F, Vector3D(0.0F, 0.0F, 4.0F), kCollisionCharacter, &data));
	EXPECT_STREQ(HitName(data), "seat");
	EXPECT_FALSE(world->DetectCapsuleCollision(Point3D(1.0F, 71.0F, -1.0F), Vector3D(0.0F, 0.0F, 0.5F), 0.25F, Vector3D(0.0F, 0.0F, 4.0F), kCollisionCharacter, &data, body));
	ASSERT_TRUE(world->DetectCapsuleCollision(Point3D(1.0F, 71.0F, 0.5F), Vector3D(0.0F, 0.0F, 0.5F), 0.25F, Vector3D(10.0F, 0.0F, 0.0F), kCollisionCharacter, &data, body));
	EXPECT_STREQ(HitName(data), "kerb");

	// Another node excluded leaves the body in the way.
	ASSERT_TRUE(world->DetectCollision(Point3D(-3.0F, 71.0F, 1.0F), Point3D(15.0F, 71.0F, 1.0F), 0.25F, kCollisionCharacter, &data, Find("kerb")));
	EXPECT_STREQ(HitName(data), "seat");
}

TEST_F(WorldCollisionTest, AcousticsComeFromWhatLiesBetweenAPointAndTheCamera)
{
	EXPECT_EQ(world->FindAcousticsProperty(Point3D(5.0F, 51.0F, 1.0F)), nullptr);

	FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
	Spawn(camera, nullptr, Point3D(-5.0F, 51.0F, 1.0F));
	world->SetCamera(camera);
	const Property *property = world->FindAcousticsProperty(Point3D(5.0F, 51.0F, 1.0F));
	ASSERT_TRUE(property);
	EXPECT_EQ(property->GetPropertyType(), (Type) 'ACST');
	EXPECT_EQ(static_cast<const AcousticsProperty *>(property)->GetDirectFactor(), 0.5F);

	// Plain geometry does not stand in the way of sound; nor does nothing at all.
	camera->SetNodePosition(Point3D(-5.0F, 61.0F, 1.0F));
	camera->Invalidate();
	world->GetRootNode()->Update();
	EXPECT_EQ(world->FindAcousticsProperty(Point3D(5.0F, 61.0F, 1.0F)), nullptr);
	EXPECT_EQ(world->FindAcousticsProperty(Point3D(5.0F, 71.0F, 1.0F)), nullptr);
}

TEST_F(WorldCollisionTest, QueriesMeetCollidersOfModelsUnlessExcluded)
{
	Probe *probe = new Probe(kCollisionCharacter, 0.5F);
	Spawn(new Dummy, probe, Point3D(-1.5F, 1.0F, 1.0F));

	// A collider stands where its last move put it.
	Frame();
	CollisionData data;
	EXPECT_EQ(world->QueryWorld(Point3D(-3.0F, 1.0F, 1.0F), Point3D(15.0F, 1.0F, 1.0F), 0.2F, kCollisionProjectile, &data), kCollisionStateCollider);
	EXPECT_EQ(data.hitCollider, probe);
	EXPECT_NEAR(data.parameter, 0.8F / 18.0F, 1.0e-5F);
	EXPECT_LT(Magnitude(data.normal - Vector3D(-1.0F, 0.0F, 0.0F)), 1.0e-5F);

	EXPECT_EQ(world->QueryWorld(Point3D(-3.0F, 1.0F, 1.0F), Point3D(15.0F, 1.0F, 1.0F), 0.2F, kCollisionProjectile, &data, probe), kCollisionStateGeometry);
	EXPECT_STREQ(HitName(data), "near");

	// A collider that ignores the kind of the query is passed by.
	probe->SetCollisionExclusionMask(kCollisionProjectile);
	EXPECT_EQ(world->QueryWorld(Point3D(-3.0F, 1.0F, 1.0F), Point3D(15.0F, 1.0F, 1.0F), 0.2F, kCollisionProjectile, &data), kCollisionStateGeometry);
	EXPECT_EQ(world->QueryWorld(Point3D(-3.0F, -5.0F, 1.0F), Point3D(15.0F, -5.0F, 1.0F), 0.2F, kCollisionProjectile, &data), kCollisionStateNone);
}

TEST_F(WorldCollisionTest, ColliderPassTestsEveryOverlappingPairOnce)
{
	// On x: A over [0, 10], B over [1, 2] and C over [5, 6], so that A reaches C past B; D overlaps A on x and
	// y but not z; E overlaps A and C, and A ignores its kind. The spheres stand still for the frame.
	std::vector<std::pair<Probe *, Collider *>> pairs;
	struct Member
	{
		const char		*name;
		Point3D			center;
		float			radius;
		uint32			kind;
		uint32			mask;
	};

	const Member kMembers[] =
	{
		{"A", {5.0F, 100.0F, 0.0F}, 5.0F, 0x10, 0x40},
		{"B", {1.5F, 100.0F, 0.0F}, 0.5F, 0x10, 0},
		{"C", {5.5F, 100.0F, 0.0F}, 0.5F, 0x10, 0},
		{"D", {5.0F, 100.0F, 20.0F}, 0.5F, 0x10, 0},
		{"E", {5.5F, 100.0F, 0.0F}, 1.0F, 0x40, 0x20}
	};

	std::vector<Probe *> probe;
	for (const Member& m : kMembers)
	{
		Probe *p = new Probe(m.kind, m.radius);
		p->SetCollisionExclusionMask(m.mask | kColliderGeometryInhibit);
		p->pairs = &pairs;
		Node *node = Spawn(new Node, p, m.center);
		node->SetNodeName(m.name);
		probe.push_back(p);
	}

	Frame();

	auto tested = [&](int a, int b)
	{
		int count = 0;
		for (const auto& pair : pairs)
		{
			count += (((pair.first == probe[a]) && (pair.second == probe[b])) || ((pair.first == probe[b]) && (pair.second == probe[a])));
		}

		return (count);
	};

	EXPECT_EQ(tested(0, 1), 1);
	EXPECT_EQ(tested(0, 2), 1);
	EXPECT_EQ(tested(1, 2), 0);
	EXPECT_EQ(tested(0, 3), 0);
	EXPECT_EQ(tested(0, 4), 0);
	EXPECT_EQ(tested(1, 4), 0);
	EXPECT_EQ(tested(2, 4), 1);
	EXPECT_EQ(pairs.size(), 3U);
	for (Probe *p : probe)
	{
		EXPECT_EQ(p->travels, 1);
	}

	// Two spheres closing on each other meet at the same moment, each with the other as the collider met.
	for (Probe *p : probe)
	{
		delete p->GetTargetNode();
	}

	Probe *left = new Probe(0x10, 0.5F, Vector3D(1.0F, 0.0F, 0.0F));
	Probe *right = new Probe(0x10, 0.5F, Vector3D(-1.0F, 0.0F, 0.0F));
	Spawn(new Node, left, Point3D(0.0F, 100.0F, 0.0F));
	Spawn(new Node, right, Point3D(2.0F, 100.0F, 0.0F));
	Frame();
	ASSERT_EQ(left->GetCollisionState(), kCollisionStateCollider);
	EXPECT_EQ(left->GetCollisionData()->hitCollider, right);
	EXPECT_EQ(right->GetCollisionData()->hitCollider, left);
	EXPECT_NEAR(left->GetCollisionData()->parameter, 0.5F, 1.0e-5F);
	EXPECT_EQ(left->GetCollisionData()->normal, Vector3D(-1.0F, 0.0F, 0.0F));
	EXPECT_EQ(right->GetCollisionData()->normal, Vector3D(1.0F, 0.0F, 0.0F));

	// Asleep, a collider is out of the pass; woken, it is back in it.
	right->Sleep();
	Frame();
	EXPECT_EQ(right->travels, 1);
	EXPECT_EQ(left->GetCollisionState(), kCollisionStateNone);
	right->Wake();
	Frame();
	EXPECT_EQ(right->travels, 2);
	EXPECT_EQ(left->GetCollisionState(), kCollisionStateCollider);

	// A paused world runs no collider pass.
	world->SetWorldFlags(world->GetWorldFlags() | kWorldPaused);
	Frame();
	EXPECT_EQ(left->travels, 3);
}

TEST_F(WorldCollisionTest, ColliderPassTestsPairsInTheOrderOfTheirBoxes)
{
	// Each pair test only takes a contact earlier than both colliders' contacts so far, so which contacts the
	// colliders end with depends on the order of the tests. A crowd of spheres of many sizes, several of them at
	// one place (equal keys), some ignoring the others' kinds: the pairs are tested in the order of a stable
	// sort by the boxes' minimum x starting from the list's order, each box before the boxes after it, and the
	// colliders travel in that order. Then a frame in which a few move a little (the order nearly kept) and one
	// in which all move far (the order shuffled).
	std::mt19937 random(5);
	auto uniform = [&](float a, float b)
	{
		return (std::uniform_real_distribution<float>(a, b)(random));
	};

	std::vector<std::pair<Probe *, Collider *>> pairs;
	std::vector<Probe *> journeys;
	std::vector<Probe *> probe;
	for (int k = 0; k < 150; k++)
	{
		// Every 25th sphere is the same on x: their boxes start at the same x.
		bool tied = (k % 25 == 0);
		Point3D place;
		place.x = (tied) ? 3.0F : uniform(-10.0F, 10.0F);
		place.y = uniform(100.0F, 120.0F);
		place.z = uniform(-1.0F, 1.0F);
		float radius = (tied) ? 1.0F : uniform(0.1F, 1.5F);
		Vector3D motion((tied) ? 0.25F : uniform(-1.0F, 1.0F), uniform(-1.0F, 1.0F), 0.0F);
		uint32 kind = (k % 3 == 0) ? 0x40U : 0x10U;
		uint32 mask = ((k % 7 == 0) ? 0x40U : 0U) | kColliderGeometryInhibit;
		Probe *p = new Probe(kind, radius, motion);
		p->SetCollisionExclusionMask(mask);
		p->pairs = &pairs;
		p->journeys = &journeys;
		Spawn(new Node, p, place);
		probe.push_back(p);
	}

	auto check = [&](const char *frame)
	{
		SCOPED_TRACE(frame);
		std::vector<Collider *> order;
		for (Collider *c = world->GetColliderList()->First(); c; c = c->GetNextCollider())
		{
			order.push_back(c);
		}

		pairs.clear();
		journeys.clear();
		Frame();

		// The pass left each box as it used it.
		std::stable_sort(order.begin(), order.end(), [](const Collider *a, const Collider *b)
		{
			return (a->GetColliderMinimum().x < b->GetColliderMinimum().x);
		});

		std::vector<std::pair<Probe *, Collider *>> expected;
		auto overlap = [](const Collider *a, const Collider *b, int axis)
		{
			return ((a->GetColliderMaximum()[axis] > b->GetColliderMinimum()[axis] - 0.00001F) && (b->GetColliderMaximum()[axis] > a->GetColliderMinimum()[axis] - 0.00001F));
		};

		for (size_t i = 0; i < order.size(); i++)
		{
			for (size_t j = i + 1; j < order.size(); j++)
			{
				if ((order[j]->GetColliderMinimum().x < order[i]->GetColliderMaximum().x + 0.00001F) && (overlap(order[i], order[j], 1)) && (overlap(order[i], order[j], 2)) && (order[i]->CollidesWith(order[j])))
				{
					expected.emplace_back(static_cast<Probe *>(order[i]), order[j]);
				}
			}
		}

		EXPECT_GT(expected.size(), 100U);
		EXPECT_TRUE(pairs == expected);
		EXPECT_TRUE(std::equal(journeys.begin(), journeys.end(), order.begin(), order.end()));
	};

	check("first");
	for (int k = 5; k < 150; k += 10)
	{
		probe[(size_t) k]->motion.x += uniform(-0.5F, 0.5F);
	}

	check("a few moved");
	for (int k = 0; k < 150; k++)
	{
		probe[(size_t) k]->motion.x = (k % 25 == 0) ? -6.0F : uniform(-20.0F, 20.0F);
	}

	check("all moved");
}

TEST_F(WorldCollisionTest, ColliderPassSweepsFindWhatLoneSweepsFind)
{
	// A crowd of boxes of many sizes and of moving spheres, some of them touching, crossing or far from every
	// box: what each sphere's sweep found in the pass, where the zone's nodes are sorted into cells, is what the
	// same sweep finds on its own, which walks every node.
	std::mt19937 random(41);
	auto uniform = [&](float a, float b)
	{
		return (std::uniform_real_distribution<float>(a, b)(random));
	};

	for (int k = 0; k < 120; k++)
	{
		// Drawn one by one: the order in which a call's arguments are evaluated differs between compilers.
		Vector3D size;
		size.x = (k % 10 == 0) ? uniform(5.0F, 30.0F) : uniform(0.2F, 2.0F);
		size.y = uniform(0.2F, 2.0F);
		size.z = uniform(0.2F, 2.0F);
		Point3D place;
		place.x = uniform(-10.0F, 10.0F);
		place.y = uniform(100.0F, 120.0F);
		place.z = uniform(-3.0F, 3.0F);
		Spawn(MakeBox("crowd", Point3D(0.0F, 0.0F, 0.0F), size), nullptr, place);
	}

	std::vector<Probe *> probe;
	for (int k = 0; k < 60; k++)
	{
		float reach = (k % 7 == 0) ? 40.0F : 4.0F;
		float radius = uniform(0.0F, 0.6F);
		Vector3D motion;
		motion.x = uniform(-reach, reach);
		motion.y = uniform(-reach, reach);
		motion.z = uniform(-reach, reach);
		Point3D place;
		place.x = uniform(-12.0F, 12.0F);
		place.y = uniform(98.0F, 122.0F);
		place.z = uniform(-4.0F, 4.0F);
		Probe *p = new Probe(kCollisionCharacter, radius, motion);
		Spawn(new Node, p, place);
		probe.push_back(p);
	}

	Frame();
	int hits = 0;
	for (Probe *p : probe)
	{
		SCOPED_TRACE(&p - &probe[0]);
		CollisionState state = p->sweptState;
		CollisionData swept = p->swept;
		p->DetectGeometryCollision(world);
		ASSERT_EQ(p->GetCollisionState(), state);
		if (state == kCollisionStateGeometry)
		{
			hits++;
			EXPECT_EQ(p->GetCollisionData()->hitNode, swept.hitNode);
			EXPECT_EQ(p->GetCollisionData()->parameter, swept.parameter);
			EXPECT_EQ(p->GetCollisionData()->position, swept.position);
		}
	}

	EXPECT_GT(hits, 10);
}

TEST_F(WorldCollisionTest, InteractorsEngageTrackAndLetGo)
{
	RecordingInteractor interactor;
	world->AddInteractor(&interactor);
	Node *lever = Find("lever");

	// Behind a plain wall, the interactive box is hidden.
	interactor.SetInteractionProbe(Point3D(-3.0F, 31.0F, 1.0F), Point3D(10.0F, 31.0F, 1.0F));
	Frame();
	EXPECT_TRUE(interactor.events.empty());

	interactor.SetInteractionProbe(Point3D(-3.0F, 41.0F, 1.0F), Point3D(10.0F, 41.0F, 1.0F));
	Frame();
	Frame();
	ASSERT_EQ(interactor.events.size(), 2U);
	EXPECT_EQ(interactor.events[0].type, kInteractionEventEngage);
	EXPECT_EQ(interactor.events[0].node, lever);
	EXPECT_EQ(interactor.events[0].point, Point3D(0.0F, 1.0F, 1.0F));
	EXPECT_EQ(interactor.events[1].type, kInteractionEventTrack);
	EXPECT_EQ(interactor.GetEngagedNode(), lever);

	interactor.SetInteractionProbe(Point3D(-3.0F, 31.0F, 1.0F), Point3D(10.0F, 31.0F, 1.0F));
	Frame();
	ASSERT_EQ(interactor.events.size(), 3U);
	EXPECT_EQ(interactor.events[2].type, kInteractionEventDisengage);
	EXPECT_EQ(interactor.GetEngagedNode(), nullptr);

	// A node deleted while engaged lets the interactor go without an event.
	interactor.SetInteractionProbe(Point3D(-3.0F, 41.0F, 1.0F), Point3D(10.0F, 41.0F, 1.0F));
	Frame();
	delete lever;
	EXPECT_EQ(interactor.GetEngagedNode(), nullptr);
	Frame();
	EXPECT_EQ(interactor.events.size(), 4U);
	world->GetInteractorList()->Remove(&interactor);
}

TEST_F(WorldCollisionTest, AnInteractorThatLeavesInItsHandlerDoesNotEndTheWalk)
{
	// Leaves the world's list when it engages something.
	class LeavingInteractor final : public Interactor
	{
		public:

			void HandleInteractionEvent(InteractionEventType type, Node *node, const Point3D *point) override
			{
				Interactor::HandleInteractionEvent(type, node, point);
				Detach();
			}
	};

	LeavingInteractor leaving;
	RecordingInteractor recording;
	world->AddInteractor(&leaving);
	world->AddInteractor(&recording);
	leaving.SetInteractionProbe(Point3D(-3.0F, 41.0F, 1.0F), Point3D(10.0F, 41.0F, 1.0F));
	recording.SetInteractionProbe(Point3D(-3.0F, 41.0F, 1.0F), Point3D(10.0F, 41.0F, 1.0F));

	Frame();
	EXPECT_EQ(leaving.GetEngagedNode(), Find("lever"));
	EXPECT_EQ(world->GetInteractorList()->First(), &recording);
	ASSERT_EQ(recording.events.size(), 1U);
	EXPECT_EQ(recording.events[0].type, kInteractionEventEngage);
	world->GetInteractorList()->Remove(&recording);
}

TEST_F(WorldCollisionTest, WorldJobsFinishInOrder)
{
	ASSERT_EQ(Manager<JobMgr>::New(), kEngineOkay);
	std::vector<int> completed;
	std::vector<int> executed(3, 0);
	struct Work
	{
		std::vector<int>	*completed;
		int					*executed;
		int					index;
	};

	Work work[3];
	std::vector<ExtendedJob *> jobs;
	for (int i = 0; i < 3; i++)
	{
		work[i] = {&completed, &executed[i], i};
		ExtendedJob *job = new ExtendedJob([](Job *, void *cookie) { *static_cast<Work *>(cookie)->executed = 1; }, &work[i],
			[](ExtendedJob *, void *cookie) { static_cast<Work *>(cookie)->completed->push_back(static_cast<Work *>(cookie)->index); }, &work[i]);
		TheJobMgr->SubmitJob(job);
		world->AddWorldJob(job);
		jobs.push_back(job);
	}

	world->FinishWorldJobs();
	EXPECT_EQ(completed, std::vector<int>({0, 1, 2}));
	EXPECT_EQ(executed, std::vector<int>({1, 1, 1}));
	for (ExtendedJob *job : jobs)
	{
		delete job;
	}

	Manager<JobMgr>::Delete();
}

TEST(WorldEnumerationTest, ZoneNodesAreFoundThroughOpenPortals)
{
	// Two box zones side by side along x, a direct portal at x = 10 facing back into the first.
	InfiniteZone *root = KzTest::NewRootZone();
	BoxZone *a = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	BoxZone *b = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	b->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
	root->AppendSubnode(a);
	root->AppendSubnode(b);
	DirectPortal *portal = new DirectPortal(Vector2D(4.0F, 4.0F));
	Transform4D transform;
	transform.SetRotationAboutY(-1.5707963F);
	transform.SetTranslation(Point3D(10.0F, 1.0F, 1.0F));
	portal->SetNodeTransform(transform);
	portal->SetConnectedZone(b);
	a->AppendSubnode(portal);
	a->AppendSubnode(MakeBox("in a", Point3D(8.0F, 2.0F, 2.0F), Vector3D(0.5F, 0.5F, 0.5F)));
	b->AppendSubnode(MakeBox("in b", Point3D(0.5F, 2.0F, 2.0F), Vector3D(0.5F, 0.5F, 0.5F)));

	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);

	struct Found
	{
		std::vector<std::string>	names;

		static EnumerationResult Visit(Node *node, const Point3D&, float, void *cookie)
		{
			static_cast<Found *>(cookie)->names.emplace_back(node->GetNodeName());
			return (kEnumerateContinue);
		}
	};

	Found near, short_;
	EXPECT_EQ(World::EnumerateZoneNodes(a, kNodeGeometry, Point3D(9.0F, 2.5F, 2.5F), 2.0F, &Found::Visit, &near), kEnumerateContinue);
	EXPECT_EQ(near.names, std::vector<std::string>({"in a", "in b"}));

	// A sphere that does not reach the portal's plane stays in its zone; a closed portal lets nothing through.
	World::EnumerateZoneNodes(a, kNodeGeometry, Point3D(8.0F, 2.5F, 2.5F), 1.0F, &Found::Visit, &short_);
	EXPECT_EQ(short_.names, std::vector<std::string>({"in a"}));
	Found closed;
	portal->SetNodeFlags(Node::kNodeDisabled);
	World::EnumerateZoneNodes(a, kNodeGeometry, Point3D(9.0F, 2.5F, 2.5F), 2.0F, &Found::Visit, &closed);
	EXPECT_EQ(closed.names, std::vector<std::string>({"in a"}));
}
