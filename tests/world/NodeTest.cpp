/*
 * Exercises the scene-tree node: how a change becomes pending work, and how updating the root
 * turns it into world transforms and bounding spheres. The helper classes count calculations or
 * log callbacks into variables owned by the test, and a separate reference calculation gives the
 * expected transforms. Most update checks follow one order: change an input, invalidate, update
 * the root, compare. The later tests cover who owns or shares a node's objects, properties,
 * controllers and connectors through deletion, copying and cloning, and finish with lookup,
 * enumeration, settings and packing. Subnodes belong to their tree, so most tests delete only the
 * top node or keep it on the stack.
 */
#include "world/Node.h"
#include "controllers/Controller.h"
#include "world/Manipulator.h"
#include "support/PackedStream.h"

#include "math/MathExpect.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// Counts the calculations it performs, and has bounds of its own when given a radius.
	class CountingNode : public Node
	{
		public:

			// Zero or less means the node has no bounds of its own, and whatever sphere it ends up
			// with comes from its subnodes.
			float		sphereRadius;
			int32		transformCount = 0;
			int32		boundsCount = 0;

			explicit CountingNode(float radius = 0.0F, Type type = 0) : Node(type)
			{
				sphereRadius = radius;
			}

			void CalculateWorldTransform(void) override
			{
				// The base calculation still has to run after the count, or the tree would keep
				// stale transforms and the tests that compare positions would fail.
				transformCount++;
				Node::CalculateWorldTransform();
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				// The overridden method is const, so the counter is reached through a cast. The
				// count is taken before the radius test, which means that a node without bounds is
				// counted as well; the expected bounds counts for plain group nodes rely on this.
				const_cast<CountingNode *>(this)->boundsCount++;
				if (sphereRadius <= 0.0F)
				{
					return (false);
				}

				sphere->Set(Point3D(0.0F, 0.0F, 0.0F), sphereRadius);
				return (true);
			}

			void ResetCounts(void)
			{
				transformCount = 0;
				boundsCount = 0;
			}
	};

	// Records what its node tells it.
	class RecordingController : public Controller
	{
		public:

			// Borrowed from the test. The vector has to outlive the controller's last callback,
			// and deleting a node inside a zone still adds an "exit".
			std::vector<std::string>	*events;

			explicit RecordingController(std::vector<std::string> *log) : Controller('TEST')
			{
				events = log;
			}

			Controller *Replicate(void) const override
			{
				// The copy writes to the same log as its source, while its lastZone starts out
				// null instead of being carried over.
				return (new RecordingController(events));
			}

			void Preprocess(void) override
			{
				events->push_back("preprocess");
			}

			void EnterZone(Zone *zone) override
			{
				events->push_back((zone) ? "enter" : "enter null");
				lastZone = zone;
			}

			void ExitZone(Zone *zone) override
			{
				events->push_back((zone) ? "exit" : "exit null");
				lastZone = zone;
			}

			void StopMotion(void) override
			{
				events->push_back("stop");
			}

			// Written by both EnterZone and ExitZone, so after an exit it holds the zone that was
			// left. It is null until the first of these calls.
			Zone		*lastZone = nullptr;
	};

	class RecordingManipulator : public Manipulator
	{
		public:

			// Both counters live in the test and must not be null. The overrides only count and
			// don't call the base versions.
			int32		*invalidateCount;
			int32		*preprocessCount;

			RecordingManipulator(Node *node, int32 *invalidates, int32 *preprocesses) : Manipulator(node)
			{
				invalidateCount = invalidates;
				preprocessCount = preprocesses;
			}

			void Invalidate(void) override
			{
				(*invalidateCount)++;
			}

			void Preprocess(void) override
			{
				(*preprocessCount)++;
			}
	};

	// Shared data that says when it is destroyed.
	class TestObject : public Object, public MainMemory
	{
		public:

			// May be null, as it is in the copies Replicate makes, so that the death of a copy
			// can't be mistaken for the death of the source.
			bool	*destroyed;
			// Decides whether Replicate gives a new object or null. A test may switch it on after
			// construction; copies start with it off.
			bool	copyable;

			TestObject(bool *flag, bool canCopy = false) : Object('TEST')
			{
				destroyed = flag;
				copyable = canCopy;
			}

			~TestObject() override
			{
				if (destroyed)
				{
					*destroyed = true;
				}
			}

			Object *Replicate(void) const override
			{
				return ((copyable) ? new TestObject(nullptr) : nullptr);
			}
	};

	class WatchedPropertyObject : public PropertyObject
	{
		public:

			bool	*destroyed;

			explicit WatchedPropertyObject(bool *flag)
			{
				destroyed = flag;
			}

			~WatchedPropertyObject() override
			{
				*destroyed = true;
			}
	};

	// Gives a plain node of type 'ZONE' the pointer type that the zone calls use. The tests
	// compare the result or pass it on, and must not reach for members of Zone through it, because
	// the object is just a Node.
	Zone *AsZone(Node *node)
	{
		return (reinterpret_cast<Zone *>(node));
	}

	// A turn about z and a place, different for each angle.
	Transform4D Turned(float angle, float x)
	{
		Transform4D transform;
		transform.SetRotationAboutZ(angle);
		transform.SetTranslation(x, 1.0F, -2.0F);
		return (transform);
	}

	// What calculating the node's world transform gives from its node transform, its scale and what its super
	// node holds now.
	Transform4D CalculatedWorld(const Node *node, const Transform4D& superWorld)
	{
		// Works on a copy, so the node transform stays unscaled. The factor changes only the 3x3
		// part: a node at x = 1 with factor 2 gets doubled axes but keeps its translation at x =
		// 1. A manipulator hides the scale, and a factor of exactly 1 skips the product. The
		// results are compared bit for bit, so the order of the two products matters too; grouping
		// them differently could round differently.
		Transform4D local = node->GetNodeTransform();
		const Property *property = (node->GetManipulator()) ? nullptr : node->GetProperty('SCAL');
		float factor = (property) ? static_cast<const ScaleProperty *>(property)->GetScaleFactor() : 1.0F;
		if (factor != 1.0F)
		{
			Matrix3D scale;
			scale.SetScale(factor);
			local.SetMatrix3D(local.GetMatrix3D() * scale);
		}

		return ((node->GetSuperNode()) ? superWorld * local : local);
	}

	// The transforms of every node of a tree before an update, and whether it was to be calculated.
	struct TransformRecord
	{
		Node			*node;
		Transform4D		world;
		Transform4D		previous;
		// Has to be read before the update, since the flags no longer tell afterwards which nodes
		// were waiting.
		bool			pending;
	};

	// Call this after invalidating and before updating. The transforms are stored by value and the
	// nodes by pointer, so no recorded node may be deleted before ExpectCalculated has gone
	// through the record.
	std::vector<TransformRecord> RecordTransforms(Node *root)
	{
		std::vector<TransformRecord> record;
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			record.push_back({node, node->GetWorldTransform(), node->GetPreviousWorldTransform(), (node->GetPendingUpdateFlags() & UpdateTree::kUpdateTransform) != 0});
		}

		return (record);
	}

	// After the update: every node holds, bit for bit, what a calculation gives from its super node's world
	// transform; a node that was calculated has its inverse, and as previous transform its world transform
	// from before (itself when there was no valid one); any other node kept its previous transform.
	void ExpectCalculated(const std::vector<TransformRecord>& before)
	{
		for (const TransformRecord& r : before)
		{
			const Node *node = r.node;
			const Node *super = node->GetSuperNode();
			// For the root, the default Transform4D passed here is never used, because
			// CalculatedWorld returns the local transform when there is no super node.
			EXPECT_EQ(node->GetWorldTransform(), CalculatedWorld(node, (super) ? super->GetWorldTransform() : Transform4D()));
			EXPECT_EQ(node->GetInverseWorldTransform(), Inverse(node->GetWorldTransform()));
			if (r.pending)
			{
				// Element (3,3) of the previous transform serves as its validity mark, and zero
				// means there is none. With a valid one, a node moved from x = 1 to x = 4 must now
				// hold 1 as previous; without one it must hold 4, so that no motion shows.
				EXPECT_EQ(node->GetPreviousWorldTransform(), (r.previous(3,3) != 0.0F) ? r.world : node->GetWorldTransform());
			}
			else
			{
				EXPECT_EQ(node->GetPreviousWorldTransform(), r.previous);
			}
		}
	}

	Transform4D Translation(float x, float y, float z)
	{
		Transform4D transform;
		// The identity fills the whole matrix, so it has to come before the translation, which it
		// would otherwise wipe out.
		transform.SetIdentity();
		transform.SetTranslation(x, y, z);
		return (transform);
	}
}

TEST(NodeTest, NewNodeHasTransformAndBoundsPending)
{
	Node node('TEST');
	EXPECT_EQ(node.GetNodeType(), Type('TEST'));
	// The mask and the pending flags start out equal: everything a new node takes part in is still
	// waiting for its first update.
	EXPECT_EQ(node.GetUpdateMask(), 9U);
	EXPECT_EQ(node.GetPendingUpdateFlags(), 9U);
	EXPECT_FALSE(node.PreviousWorldTransformValid());
	EXPECT_EQ(node.GetBoundingSphere(), nullptr);
	EXPECT_EQ(node.GetNodeFlags(), 0U);
}

TEST(NodeTest, FirstCalculationAndStopMotionLeaveNoMotion)
{
	// Declared before the tree because locals are destroyed in reverse order; the controller can
	// then still write to the log while its node is being destroyed.
	std::vector<std::string> events;
	Node root;
	Node *node = new Node;
	root.AppendSubnode(node);
	node->SetController(new RecordingController(&events));

	node->SetNodeTransform(Translation(1.0F, 2.0F, 3.0F));
	root.Update();
	ASSERT_TRUE(node->PreviousWorldTransformValid());
	EXPECT_EQ(node->GetPreviousWorldTransform(), node->GetWorldTransform());
	EXPECT_TRUE(KzTest::Near(node->GetWorldPosition(), Point3D(1.0F, 2.0F, 3.0F), 0.0F));

	// A move keeps the last frame's transform.
	node->SetNodePosition(Point3D(4.0F, 2.0F, 3.0F));
	node->Invalidate();
	root.Update();
	EXPECT_TRUE(KzTest::Near(node->GetPreviousWorldTransform().GetTranslation(), Point3D(1.0F, 2.0F, 3.0F), 0.0F));
	EXPECT_TRUE(KzTest::Near(node->GetWorldPosition(), Point3D(4.0F, 2.0F, 3.0F), 0.0F));

	// Called on the root, yet the subnode's controller is the one that hears it, so the call
	// covers the subtree. The next move, from x = 4 to x = 9, must then give 9 as the previous
	// position too, not 4.
	root.StopMotion();
	EXPECT_FALSE(node->PreviousWorldTransformValid());
	EXPECT_EQ(events, std::vector<std::string>{"stop"});

	node->SetNodePosition(Point3D(9.0F, 2.0F, 3.0F));
	node->Invalidate();
	root.Update();
	EXPECT_EQ(node->GetPreviousWorldTransform(), node->GetWorldTransform());
	EXPECT_EQ(Inverse(node->GetWorldTransform()), node->GetInverseWorldTransform());
}

TEST(NodeTest, ScaleDoublesTheLinearPartWithoutChangingTheNodeTransform)
{
	Node root;
	Transform4D superTransform;
	superTransform.SetRotationAboutZ(0.5F);
	superTransform.SetTranslation(3.0F, 0.0F, 0.0F);
	root.SetNodeTransform(superTransform);

	Node *node = new Node;
	node->SetNodeTransform(Translation(1.0F, 0.0F, 0.0F));
	ScaleProperty *scale = new ScaleProperty(2.0F);
	node->AddProperty(scale);
	root.AppendSubnode(node);

	// Repeated calculations must not compound the factor.
	for (int32 frame = 0; frame < 3; frame++)
	{
		// If the factor were written back into the node transform, the linear part would grow by
		// 2, 4 and 8 over these three passes. It has to stay at 2, with the position still
		// computed from the unscaled x = 1.
		root.Invalidate();
		root.Update();
		EXPECT_TRUE(KzTest::Near(node->GetWorldTransform().GetMatrix3D(), superTransform.GetMatrix3D() * 2.0F, 1.0e-6F));
		EXPECT_TRUE(KzTest::Near(node->GetWorldPosition(), superTransform * Point3D(1.0F, 0.0F, 0.0F), 1.0e-6F));
		EXPECT_EQ(node->GetNodeTransform(), Translation(1.0F, 0.0F, 0.0F));
	}

	scale->SetScaleFactor(1.0F);
	node->Invalidate();
	root.Update();
	EXPECT_TRUE(KzTest::Near(node->GetWorldTransform().GetMatrix3D(), superTransform.GetMatrix3D(), 1.0e-6F));

	// While an editor holds the node, its transform is shown unscaled.
	scale->SetScaleFactor(2.0F);
	node->SetManipulator(new Manipulator(node));
	node->Invalidate();
	root.Update();
	EXPECT_TRUE(KzTest::Near(node->GetWorldTransform().GetMatrix3D(), superTransform.GetMatrix3D(), 1.0e-6F));
}

TEST(NodeTest, NodeWithoutBoundsTakesTheUnionOfItsSubnodes)
{
	CountingNode root;
	CountingNode *left = new CountingNode(1.0F);
	CountingNode *right = new CountingNode(1.0F);
	CountingNode *empty = new CountingNode;
	left->SetNodePosition(Point3D(-5.0F, 0.0F, 0.0F));
	right->SetNodePosition(Point3D(5.0F, 0.0F, 0.0F));
	root.AppendSubnode(left);
	root.AppendSubnode(empty);
	root.AppendSubnode(right);
	root.SetNodePosition(Point3D(0.0F, 10.0F, 0.0F));
	root.Update();

	// In x the left ball covers -6 to -4 and the right one 4 to 6, so their union runs from -6 to
	// 6: center 0, radius 6. The y of 10 comes from the root's own position. The empty node adds
	// nothing and has no sphere itself.
	const BoundingSphere *sphere = root.GetBoundingSphere();
	ASSERT_NE(sphere, nullptr);
	EXPECT_TRUE(KzTest::Near(sphere->center, Point3D(0.0F, 10.0F, 0.0F), 1.0e-5F));
	EXPECT_NEAR(sphere->radius, 6.0F, 1.0e-5F);
	EXPECT_TRUE(KzTest::Near(left->GetBoundingSphere()->center, Point3D(-5.0F, 10.0F, 0.0F), 0.0F));
	EXPECT_EQ(empty->GetBoundingSphere(), nullptr);

	// Removing a bounded subnode marks the bounds of the node it leaves.
	delete left;
	EXPECT_TRUE(root.GetPendingUpdateFlags() & UpdateTree::kUpdateBoundingSphere);
	root.Update();
	// Only the right ball is left, so the root's sphere shrinks to exactly that one: center x = 5,
	// radius 1.
	EXPECT_TRUE(KzTest::Near(root.GetBoundingSphere()->center, Point3D(5.0F, 10.0F, 0.0F), 1.0e-5F));
	EXPECT_NEAR(root.GetBoundingSphere()->radius, 1.0F, 1.0e-5F);
}

TEST(NodeTest, OnlyDirtyNodesAreRecomputed)
{
	// root(a(a1, a2), b(b1))
	CountingNode root;
	CountingNode *a = new CountingNode;
	CountingNode *b = new CountingNode;
	// The index is the key to the expected tables below: 0 root, 1 a, 2 b, 3 a1, 4 a2, 5 b1. The
	// first three have no radius and take their bounds from below.
	CountingNode *nodes[] = {&root, a, b, new CountingNode(1.0F), new CountingNode(1.0F), new CountingNode(1.0F)};
	root.AppendSubnode(a);
	root.AppendSubnode(b);
	a->AppendSubnode(nodes[3]);
	a->AppendSubnode(nodes[4]);
	b->AppendSubnode(nodes[5]);
	root.Update();

	for (CountingNode *node : nodes)
	{
		EXPECT_EQ(node->transformCount, 1);
		node->ResetCounts();
	}

	nodes[4]->SetNodePosition(Point3D(2.0F, 0.0F, 0.0F));
	nodes[4]->Invalidate();
	root.Update();

	// Moving a2 recalculates one transform, its own. Its bounds change, and with them those of a
	// and the root, which contain it; the siblings and the branch under b stay untouched.
	const int32 kTransforms[] = {0, 0, 0, 0, 1, 0};
	const int32 kBounds[] = {1, 1, 0, 0, 1, 0};
	// Inside this loop the index a hides the node pointer of the same name.
	for (int32 a = 0; a < 6; a++)
	{
		EXPECT_EQ(nodes[a]->transformCount, kTransforms[a]) << "node " << a;
		EXPECT_EQ(nodes[a]->boundsCount, kBounds[a]) << "node " << a;
	}

	// Nothing pending: nothing runs.
	for (CountingNode *node : nodes)
	{
		node->ResetCounts();
	}

	root.Update();
	for (CountingNode *node : nodes)
	{
		EXPECT_EQ(node->transformCount + node->boundsCount, 0);
	}
}

TEST(NodeTest, TransformsWhoseInputsDidNotChangeAreWhatCalculatingThemGives)
{
	// root(a(b(c)), d): each step changes one input of a world transform (or none), invalidates a subtree and
	// updates; every node must hold what calculating it anew gives, bit for bit, however the update got it.
	Node root;
	Node *a = new Node;
	Node *b = new Node;
	Node *c = new Node;
	Node *d = new Node;
	root.SetNodeTransform(Turned(0.3F, 1.0F));
	a->SetNodeTransform(Turned(0.7F, 2.0F));
	b->SetNodeTransform(Turned(-0.4F, 0.5F));
	c->SetNodeTransform(Turned(1.1F, -3.0F));
	d->SetNodeTransform(Turned(2.0F, 7.0F));
	root.AppendSubnode(a);
	a->AppendSubnode(b);
	b->AppendSubnode(c);
	root.AppendSubnode(d);
	// Gives every node a valid world and previous transform first, so that the steps below start
	// from a settled tree.
	root.Update();

	// The node c takes this property over in a later step, and the pointer is kept so that further
	// steps can change the factor. The property object is reference-counted instead: d takes its
	// own reference, and the one held here is released at the end.
	ScaleProperty *scale = new ScaleProperty(2.0F);
	PropertyObject *scaled = new PropertyObject;
	scaled->AddProperty(new ScaleProperty(3.0F));

	struct Step
	{
		const char				*name;
		std::function<void ()>	change;
		Node					*invalidated;
	};

	// The steps build on each other and can't be reordered: the scale has to be added before its
	// factor changes, and b has to leave a before it comes back. In the step where the super node
	// is calculated alone, the extra update runs before b is invalidated, so b has to notice that
	// its super node's transform is no longer the one it was calculated from.
	const Step kSteps[] =
	{
		{"nothing changes", [] {}, &root},
		{"the super node moves", [&] { a->SetNodePosition(Point3D(4.0F, 0.0F, 1.0F)); }, &root},
		{"the super node moves and is calculated alone", [&] { a->SetNodePosition(Point3D(5.0F, 1.0F, 1.0F)); a->SetUpdateMask(a->GetUpdateMask()); root.Update(); }, b},
		{"the node goes to another super node", [&] { d->AppendSubnode(b); }, b},
		{"and comes back", [&] { a->AppendSubnode(b); }, &root},
		{"a scale appears", [&] { c->AddProperty(scale); }, c},
		{"the scale becomes 1", [&] { scale->SetScaleFactor(1.0F); }, c},
		{"the scale becomes 2 again", [&] { scale->SetScaleFactor(2.0F); }, &root},
		{"a property object scales", [&] { d->AddPropertyObject(scaled); }, d},
		{"a manipulator holds the node", [&] { d->SetManipulator(new Manipulator(d)); }, d},
		{"and lets it go", [&] { d->SetManipulator(nullptr); }, d},
		{"the world transform is set from outside", [&] { a->SetWorldTransform(Turned(1.5F, 9.0F)); }, a},
		{"the motion stops", [&] { root.StopMotion(); }, &root},
		{"nothing changes again", [] {}, &root}
	};

	for (const Step& step : kSteps)
	{
		SCOPED_TRACE(step.name);
		step.change();
		step.invalidated->Invalidate();
		// Recorded after the invalidation, because the pending flags decide what is expected.
		// Taken earlier, the record would show nodes as not pending and demand that their previous
		// transforms stay unchanged.
		std::vector<TransformRecord> before = RecordTransforms(&root);
		root.Update();
		ExpectCalculated(before);
	}

	scaled->Release();
}

TEST(NodeTest, LargeTreesUpdateTheSameWhenTheyChangeAndWhenNot)
{
	// A tree large enough for its walks to keep their order, updated whole and in part, before and after its
	// structure changes, and while a calculation moves its node elsewhere: each time, every node holds what a
	// calculation from its super node gives, and its bounds are those of its subtree, joined in order.
	class Ball : public CountingNode
	{
		public:

			// Null leaves the node where it is. Otherwise the node's next calculation appends it
			// to this target, once.
			Node	*moveTo = nullptr;

			explicit Ball(float radius) : CountingNode(radius)
			{
			}

			void CalculateWorldTransform(void) override
			{
				CountingNode::CalculateWorldTransform();
				if (moveTo)
				{
					// The target is cleared before the move, so if the move makes the node be
					// calculated again, it isn't moved a second time.
					Node *to = moveTo;
					moveTo = nullptr;
					to->AppendSubnode(this);
				}
			}
	};

	// The fixed seed makes every run with the same standard library build the same tree and so
	// makes a failure repeatable.
	std::mt19937 random(17);
	auto uniform = [&](float low, float high)
	{
		return (std::uniform_real_distribution<float>(low, high)(random));
	};

	// Borrowed pointers in order of creation, used to address nodes by number. Entry 0 is the
	// root, and the unique_ptr below owns it.
	std::vector<Ball *> ball;
	ball.push_back(new Ball(1.0F));
	std::unique_ptr<Node> root(ball[0]);
	auto grow = [&](int32 count)
	{
		for (int32 k = 0; k < count; k++)
		{
			// Every third node has no bounds of its own; of the first 3000, that is 1000. Their
			// spheres must come from their subtrees or be null.
			Ball *node = new Ball((k % 3 == 0) ? 0.0F : uniform(0.1F, 2.0F));
			// Drawn in its own statement so that the angle always comes before the position. As
			// two arguments of one call, the order of the draws would be unspecified.
			float angle = uniform(-3.0F, 3.0F);
			node->SetNodeTransform(Turned(angle, uniform(-5.0F, 5.0F)));
			// The super node is picked among the nodes already listed, before the new one is added
			// to the list, so a node can't be chosen as its own super node.
			ball[(size_t) std::uniform_int_distribution<size_t>(0, ball.size() - 1)(random)]->AppendSubnode(node);
			ball.push_back(node);
		}
	};

	grow(3000);
	root->Update();

	// The bounds of a subtree: the node's own, then its subnodes' in order.
	std::function<const BoundingSphere *(const Node *, BoundingSphere *)> bounds = [&](const Node *node, BoundingSphere *sphere) -> const BoundingSphere *
	{
		// The cast holds because every node in this tree is a Ball. The radius is used unscaled,
		// which is right only as long as no node here has a scale.
		bool bounded = (static_cast<const Ball *>(node)->sphereRadius > 0.0F);
		if (bounded)
		{
			sphere->Set(node->GetWorldTransform() * Point3D(0.0F, 0.0F, 0.0F), static_cast<const Ball *>(node)->sphereRadius);
		}

		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			BoundingSphere s;
			if (bounds(subnode, &s))
			{
				// The first sphere found is copied, since *sphere holds nothing to join with yet;
				// later ones are joined to it. The result of joining depends on the order, so this
				// has to follow the subnode order for the exact comparison below to hold.
				if (bounded)
				{
					sphere->Union(&s);
				}
				else
				{
					*sphere = s;
				}

				bounded = true;
			}
		}

		return ((bounded) ? sphere : nullptr);
	};

	// Runs one update and checks transforms and bounds over the whole tree. With once set, it also
	// demands that each pending node was calculated exactly one time and the others not at all;
	// frames that follow or include a change of structure leave this out.
	auto frame = [&](const char *name, const std::vector<Node *>& invalidated, bool once)
	{
		SCOPED_TRACE(name);
		for (Ball *node : ball)
		{
			node->ResetCounts();
		}

		for (Node *node : invalidated)
		{
			node->Invalidate();
		}

		std::vector<TransformRecord> before = RecordTransforms(root.get());
		root->Update();
		ExpectCalculated(before);

		// Differences are summed up and tested once, so a fault that touches thousands of nodes
		// gives a single message.
		int32 mismatched = 0;
		for (Node *node = root.get(); node; node = root->GetNextNode(node))
		{
			BoundingSphere expected;
			const BoundingSphere *sphere = bounds(node, &expected);
			const BoundingSphere *actual = node->GetBoundingSphere();
			// The null comparison comes first for a reason: if just one of the two spheres exists,
			// it is already true and the rest isn't evaluated, so neither pointer is read while
			// null. Two nulls count as equal.
			mismatched += ((sphere == nullptr) != (actual == nullptr)) || ((sphere) && ((actual->center != sphere->center) || (actual->radius != sphere->radius)));
		}

		EXPECT_EQ(mismatched, 0);
		if (once)
		{
			for (const TransformRecord& r : before)
			{
				EXPECT_EQ(static_cast<Ball *>(r.node)->transformCount, (r.pending) ? 1 : 0);
			}
		}
	};

	frame("first whole update", {root.get()}, true);
	frame("second whole update", {root.get()}, true);
	frame("a few nodes", {ball[2999], ball[1500], ball[40]}, true);
	ball[100]->SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));
	frame("one moved", {ball[100]}, true);

	ball[200]->AppendSubnode(ball[7]);
	delete ball[300];
	ball.erase(ball.begin() + 300);
	grow(50);
	frame("after the tree changed", {root.get()}, false);
	frame("whole again", {root.get()}, true);

	// These two nodes change their super nodes in the middle of the walk, which is why the next
	// frame doesn't count calculations. The frame after it invalidates nothing, so it shows
	// whether the moves left the tree consistent.
	ball[1200]->moveTo = ball[5];
	ball[2500]->moveTo = ball[2600];
	frame("nodes that move themselves", {root.get()}, false);
	frame("after they moved", {}, false);
	frame("whole once more", {root.get()}, true);
}

TEST(NodeTest, PreprocessSharesTheWorldAndEntersZones)
{
	std::vector<std::string> events;
	int32 invalidates = 0;
	int32 preprocesses = 0;

	Node zone('ZONE');
	Node *inside = new Node;
	Node *deeper = new Node;
	zone.AppendSubnode(inside);
	inside->AppendSubnode(deeper);

	RecordingController *zoneController = new RecordingController(&events);
	RecordingController *deeperController = new RecordingController(&events);
	zone.SetController(zoneController);
	deeper->SetController(deeperController);
	deeper->SetManipulator(new RecordingManipulator(deeper, &invalidates, &preprocesses));

	int32 marker = 0;
	World *world = reinterpret_cast<World *>(&marker);
	// Set on the top node alone; Preprocess has to carry it down to the node two levels below.
	zone.SetWorld(world);
	zone.Preprocess();

	EXPECT_EQ(deeper->GetWorld(), world);
	EXPECT_EQ(deeper->GetOwningZone(), AsZone(&zone));
	EXPECT_EQ(zone.GetOwningZone(), nullptr);
	EXPECT_EQ(preprocesses, 1);

	// The root zone's controller hears that it entered its own zone.
	EXPECT_EQ(events, (std::vector<std::string>{"preprocess", "enter", "preprocess", "enter"}));
	EXPECT_EQ(zoneController->lastZone, AsZone(&zone));
	EXPECT_EQ(deeperController->lastZone, AsZone(&zone));

	// The call is made on the node above, so the count shows that invalidation reaches the
	// manipulators in the subtree. It goes from 0 to 1, which also shows that preprocessing didn't
	// invalidate the manipulator.
	inside->Invalidate();
	EXPECT_EQ(invalidates, 1);

	// Detaching leaves the zone and the world, and drops the bonds.
	events.clear();
	// The bond isn't kept in a variable because it enters the node's bond list on construction, as
	// the lookup below confirms. Detach then removes it from that list, while the detached node
	// itself is left for the test to delete.
	new Bond(deeper, AsZone(&zone), deeper->GetBondList());
	EXPECT_NE(deeper->FindBondReference(AsZone(&zone)), nullptr);
	deeper->Detach();
	EXPECT_EQ(events, std::vector<std::string>{"exit"});
	EXPECT_EQ(deeper->GetWorld(), nullptr);
	EXPECT_EQ(deeper->GetSuperNode(), nullptr);
	EXPECT_EQ(deeper->FindBondReference(AsZone(&zone)), nullptr);
	delete deeper;

	// The world is a stand-in: a controller leaving its node would look for its table there.
	zone.SetWorld(nullptr);
}

TEST(NodeTest, DeletingANodeFreesWhatItOwnsAndResetsLinks)
{
	std::vector<std::string> events;
	bool objectGone = false;
	bool propertyObjectGone = false;

	Node zone('ZONE');
	Node *node = new Node;
	Node *child = new Node;
	zone.AppendSubnode(node);
	node->AppendSubnode(child);

	TestObject *object = new TestObject(&objectGone);
	node->SetObject(object);
	// Creation gives one reference and SetObject a second. Giving up the first leaves the node as
	// the sole holder, so deleting the node must destroy the object.
	object->Release();

	WatchedPropertyObject *shared = new WatchedPropertyObject(&propertyObjectGone);
	node->AddPropertyObject(shared);
	// Adding the same object twice must take only one reference. A second one would outlive the
	// node, and propertyObjectGone would stay false.
	node->AddPropertyObject(shared);
	shared->Release();

	node->SetController(new RecordingController(&events));
	child->SetController(new RecordingController(&events));

	Node other;
	// The connector belongs to another node and only points at the one being deleted. It has to
	// survive the deletion with its target reset to null instead of dangling.
	Connector *toNode = new Connector('LINK', 0, node);
	other.AddConnector(toNode);

	EXPECT_EQ(object->GetReferenceCount(), 1);
	delete node;

	EXPECT_TRUE(objectGone);
	EXPECT_TRUE(propertyObjectGone);
	EXPECT_EQ(toNode->GetTarget(), nullptr);
	EXPECT_EQ(zone.GetFirstSubnode(), nullptr);
	// The child exits its zone before its super node does.
	EXPECT_EQ(events, (std::vector<std::string>{"exit", "exit"}));
}

namespace
{
	// Records which zone its node entered or left, under its name.
	class ZoneLogController : public Controller
	{
		public:

			std::vector<std::pair<std::string, Zone *>>		*log;
			std::string										name;

			ZoneLogController(std::vector<std::pair<std::string, Zone *>> *l, const char *n) : Controller('TEST'), log(l), name(n)
			{
			}

			void Preprocess(void) override
			{
			}

			void EnterZone(Zone *zone) override
			{
				log->emplace_back("enter " + name, zone);
			}

			void ExitZone(Zone *zone) override
			{
				log->emplace_back("exit " + name, zone);
			}
	};
}

TEST(NodeTest, PreprocessAndDeletionTellEachNodeItsNearestZone)
{
	// outer > a > inner > b, and outer > c.
	std::vector<std::pair<std::string, Zone *>> log;
	Node *outer = new Node('ZONE');
	Node *inner = new Node('ZONE');
	Node *a = new Node;
	Node *b = new Node;
	Node *c = new Node;
	outer->AppendSubnode(a);
	a->AppendSubnode(inner);
	inner->AppendSubnode(b);
	outer->AppendSubnode(c);
	// The outer node gets no controller, so the entry of the topmost zone into itself doesn't
	// appear in the log. The inner zone's own controller reports the zone around it, while b, one
	// level further down, reports the inner one.
	const std::pair<Node *, const char *> named[] = {{a, "a"}, {inner, "inner"}, {b, "b"}, {c, "c"}};
	for (const auto& entry : named)
	{
		entry.first->SetController(new ZoneLogController(&log, entry.second));
	}

	typedef std::vector<std::pair<std::string, Zone *>> Log;
	outer->Preprocess();
	EXPECT_EQ(log, (Log{{"enter a", AsZone(outer)}, {"enter inner", AsZone(outer)}, {"enter b", AsZone(inner)}, {"enter c", AsZone(outer)}}));

	// The deepest go first, in list order.
	log.clear();
	delete outer;
	EXPECT_EQ(log, (Log{{"exit b", AsZone(inner)}, {"exit inner", AsZone(outer)}, {"exit a", AsZone(outer)}, {"exit c", AsZone(outer)}}));
}

TEST(NodeTest, DeepChainsUpdateAndDieWithoutRecursion)
{
	// A hundred thousand levels: appending, the bounds pass and deletion stay linear and off the stack.
	Node *root = new Node('ZONE');
	Node *tip = root;
	for (int32 i = 0; i < 100000; i++)
	{
		Node *node = new Node;
		// Appending must not walk up the chain. If it did, 100000 levels would add up to about 5
		// billion steps.
		ASSERT_TRUE(tip->AppendSubnode(node));
		tip = node;
	}

	// The only node with bounds sits at the very bottom, so the root can get a sphere only if the
	// bounds are passed up through every level.
	tip->AppendSubnode(new CountingNode(1.0F));
	root->Update();
	ASSERT_NE(root->GetBoundingSphere(), nullptr);
	EXPECT_EQ(tip->GetOwningZone(), AsZone(root));
	delete root;
}

TEST(NodeTest, CopyConstructionSharesOrReplicatesItsParts)
{
	std::vector<std::string> events;
	bool gone = false;

	Node source('TEST');
	source.SetNodeFlags(Node::kNodeDisabled);
	source.SetNodeTransform(Translation(1.0F, 2.0F, 3.0F));
	// Replicate copies a single node, and this subnode is here to show that it is left behind;
	// Clone is what copies a tree.
	source.AppendSubnode(new Node);
	source.SetController(new RecordingController(&events));

	TestObject *object = new TestObject(&gone);
	source.SetObject(object);
	object->Release();

	Node target;
	source.AddConnector(new Connector('LINK', 'TEST', &target));
	// Marked as a member, this connector is one that a class builds for itself. The copy must
	// leave it out, or a class that adds it again in its copy constructor would end up with two.
	source.AddConnector(new Connector('MEMB', 0, 0, Connector::kConnectorMember));
	source.SetNodeName("Bus");

	PropertyObject *shared = new PropertyObject;
	source.AddPropertyObject(shared);
	shared->Release();

	std::unique_ptr<Node> copy(source.Replicate());
	EXPECT_EQ(copy->GetNodeType(), Type('TEST'));
	EXPECT_EQ(copy->GetNodeFlags(), Node::kNodeDisabled);
	EXPECT_EQ(copy->GetNodeTransform(), source.GetNodeTransform());
	EXPECT_EQ(copy->GetFirstSubnode(), nullptr);
	EXPECT_EQ(copy->GetObject(), object);
	EXPECT_EQ(object->GetReferenceCount(), 2);
	EXPECT_EQ(shared->GetReferenceCount(), 2);
	EXPECT_EQ(copy->GetPropertyObject(0), shared);
	EXPECT_STREQ(copy->GetNodeName(), "Bus");
	ASSERT_NE(copy->GetController(), nullptr);
	EXPECT_NE(copy->GetController(), source.GetController());
	EXPECT_EQ(copy->GetController()->GetTargetNode(), copy.get());

	// Only the node's own connectors are copied, without their targets.
	const Connector *connector = copy->GetFirstConnector();
	ASSERT_NE(connector, nullptr);
	EXPECT_EQ(connector->GetConnectorKey(), Type('LINK'));
	EXPECT_EQ(connector->GetRequiredNodeType(), Type('TEST'));
	EXPECT_EQ(connector->GetTarget(), nullptr);
	EXPECT_EQ(connector->Next(), nullptr);

	// With kNodeReplicateObject the copy gets its own object when the kind can copy it.
	source.SetNodeFlags(Node::kNodeReplicateObject);
	object->copyable = true;
	// The count stays at 2, held by the source and the first copy, because this copy received a
	// new object instead of a third reference.
	std::unique_ptr<Node> replicated(source.Replicate());
	EXPECT_NE(replicated->GetObject(), object);
	EXPECT_EQ(object->GetReferenceCount(), 2);

	copy.reset();
	EXPECT_EQ(object->GetReferenceCount(), 1);
	EXPECT_FALSE(gone);
}

TEST(NodeTest, SettersKeepReferencesAndOwnershipStraight)
{
	Node node;
	bool gone = false;
	TestObject *object = new TestObject(&gone);
	node.SetObject(object);
	node.SetObject(object);
	// One reference is the test's and one the node's. Setting the same object again must not make
	// it 3.
	EXPECT_EQ(object->GetReferenceCount(), 2);
	node.SetObject(nullptr);
	EXPECT_EQ(object->GetReferenceCount(), 1);
	object->Release();
	EXPECT_TRUE(gone);

	// The controller a node drops is detached, not deleted.
	std::vector<std::string> events;
	Controller *first = new RecordingController(&events);
	Controller *second = new RecordingController(&events);
	node.SetController(first);
	node.SetController(second);
	EXPECT_EQ(first->GetTargetNode(), nullptr);
	EXPECT_EQ(second->GetTargetNode(), &node);
	// The node gave this controller up, so the test has to delete it. The second one is still
	// attached and goes with the node.
	delete first;

	// Two property-object slots, each object held once.
	PropertyObject *objects[3] = {new PropertyObject, new PropertyObject, new PropertyObject};
	for (PropertyObject *propertyObject : objects)
	{
		node.AddPropertyObject(propertyObject);
	}

	// This object is already held, so its count stays at 2. The third found both slots taken and
	// was never held, which leaves it at 1; removing it below must therefore change nothing.
	node.AddPropertyObject(objects[0]);
	EXPECT_EQ(objects[0]->GetReferenceCount(), 2);
	EXPECT_EQ(objects[1]->GetReferenceCount(), 2);
	EXPECT_EQ(objects[2]->GetReferenceCount(), 1);
	node.RemovePropertyObject(objects[2]);
	node.RemovePropertyObject(objects[0]);
	EXPECT_EQ(objects[0]->GetReferenceCount(), 1);
	// Emptying slot 0 doesn't shift slot 1 down, and the next object added goes into the gap.
	EXPECT_EQ(node.GetPropertyObject(0), nullptr);
	EXPECT_EQ(node.GetPropertyObject(1), objects[1]);
	node.AddPropertyObject(objects[2]);
	EXPECT_EQ(node.GetPropertyObject(0), objects[2]);

	for (PropertyObject *propertyObject : objects)
	{
		propertyObject->Release();
	}
}

TEST(NodeTest, PropertiesAreFoundInTheNodeThenInItsPropertyObjects)
{
	Node node;
	PropertyObject *first = new PropertyObject;
	PropertyObject *second = new PropertyObject;
	first->AddProperty(new VisibleProperty(10.0F));
	second->AddProperty(new VisibleProperty(20.0F));
	second->AddProperty(new NameProperty("Shared"));
	node.AddPropertyObject(first);
	node.AddPropertyObject(second);
	first->Release();
	second->Release();

	// Both property objects have this type; the one in the first slot wins, giving 10 and not 20.
	// The name exists only in the second, so the search has to go on past the first.
	EXPECT_EQ(static_cast<VisibleProperty *>(node.GetProperty('VISB'))->GetVisibilityRange(), 10.0F);
	EXPECT_STREQ(node.GetNodeName(), "Shared");
	EXPECT_EQ(node.GetProperty('SCAL'), nullptr);

	// A second property of a type stays out; the node keeps the first.
	VisibleProperty *own = new VisibleProperty(30.0F);
	EXPECT_TRUE(node.AddProperty(own));
	// Lives on the stack, which works only because the node refuses it. An accepted property would
	// belong to the node. Refusal looks at the node's own properties alone: the one before it was
	// accepted although both property objects already held that type.
	VisibleProperty duplicate(40.0F);
	EXPECT_FALSE(node.AddProperty(&duplicate));
	EXPECT_EQ(node.GetProperty('VISB'), own);

	// Naming a node gives it a name of its own.
	node.SetNodeName("Depot");
	EXPECT_STREQ(node.GetNodeName(), "Depot");
	EXPECT_STREQ(static_cast<NameProperty *>(second->GetProperty('NAME'))->GetNodeName(), "Shared");
}

TEST(NodeTest, SubnodesAreFoundByNameDepthFirstBelowTheRoot)
{
	Node root;
	root.SetNodeName("Stop");
	Node *branch = new Node;
	Node *deep = new Node;
	Node *later = new Node;
	deep->SetNodeName("Stop");
	later->SetNodeName("Stop");
	branch->AppendSubnode(deep);
	root.AppendSubnode(branch);
	root.AppendSubnode(later);

	// The root itself is not searched, and the deeper node of the first branch comes before the later sibling.
	EXPECT_EQ(Node::FindSubnodeByName(&root, "Stop"), deep);
	EXPECT_EQ(Node::FindSubnodeByName(&root, "stop"), nullptr);
	// The node carries the name itself but has no subnodes, so there is nothing to find.
	EXPECT_EQ(Node::FindSubnodeByName(later, "Stop"), nullptr);
}

TEST(NodeTest, ConnectedNodesAreFoundByKey)
{
	Node node;
	Node first;
	Node second;
	node.AddConnector(new Connector('SHAD', 0, &first));
	node.AddConnector(new Connector('SHAD', 0, &second));

	EXPECT_EQ(node.GetConnectedNode('SHAD'), &first);
	EXPECT_EQ(node.GetConnectedNode('ZONE'), nullptr);
	// Changes the first connector with this key and doesn't add one, which is why an unknown key
	// gives false below.
	EXPECT_TRUE(node.SetConnectedNode('SHAD', &second));
	EXPECT_EQ(node.GetConnectedNode('SHAD'), &second);
	EXPECT_FALSE(node.SetConnectedNode('ZONE', &first));
}

TEST(NodeTest, EnableAndDisableCoverTheSubtree)
{
	Node root;
	Node *child = new Node;
	Node *grandchild = new Node;
	root.AppendSubnode(child);
	child->AppendSubnode(grandchild);

	child->Disable();
	EXPECT_FALSE(root.GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_TRUE(child->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_TRUE(grandchild->GetNodeFlags() & Node::kNodeDisabled);

	root.Enable();
	EXPECT_FALSE(grandchild->GetNodeFlags() & Node::kNodeDisabled);
}

TEST(NodeTest, LinkObjectsComeInTheirOrderAndOnce)
{
	Node node;
	bool gone = false;
	TestObject *object = new TestObject(&gone);
	PropertyObject *shared = new PropertyObject;
	node.SetObject(object);
	node.AddPropertyObject(shared);

	List<Object> linkList;
	// The shared object is already listed, so collecting must bring the total to 2, not 3, and
	// still put the node's object ahead of it.
	linkList.Append(shared);
	node.GetLinkObjects(&linkList);
	EXPECT_EQ(linkList.GetElementCount(), 2);
	EXPECT_EQ(linkList.First(), object);
	EXPECT_EQ(linkList.Last(), shared);

	// The list only borrows the objects.
	linkList.RemoveAll();
	object->Release();
	shared->Release();
}

namespace
{
	Node *ConstructGadgetNode(Unpacker& data, uint32)
	{
		// Peeks at the type without consuming it and returns null for other kinds, leaving them to
		// any other constructor in the list.
		return ((data.PeekType() == 'GDGT') ? new Node('GDGT') : nullptr);
	}

	std::unique_ptr<Node> CreateNode(Type type, bool foreign, uint32 *remaining)
	{
		KzTest::PackedStream stream(foreign);
		// Two words make 8 bytes. The callers expect 8 to remain, which shows that Create only
		// looks at the type and leaves reading it to the caller.
		stream.Word(type).Word('SUBT');
		Unpacker data = stream.Read();
		std::unique_ptr<Node> node(Node::Create(data));
		*remaining = data.GetRemainingSize();
		return (node);
	}
}

TEST(NodeTest, FactoryBuildsPlainNodesAndAsksTheApplication)
{
	uint32 remaining;
	std::unique_ptr<Node> plain = CreateNode(0, false, &remaining);
	ASSERT_TRUE(plain);
	EXPECT_EQ(plain->GetNodeType(), 0U);
	EXPECT_EQ(remaining, 8U);

	// Kinds the engine does not build here and unknown codes give nothing.
	EXPECT_FALSE(CreateNode('GDGT', false, &remaining));
	EXPECT_FALSE(CreateNode('TRIG', false, &remaining));

	Constructor<Node> constructor(&ConstructGadgetNode);
	Constructable<Node>::constructorList.Append(&constructor);
	for (bool foreign : {false, true})
	{
		std::unique_ptr<Node> gadget = CreateNode('GDGT', foreign, &remaining);
		ASSERT_TRUE(gadget);
		EXPECT_EQ(gadget->GetNodeType(), Type('GDGT'));
		EXPECT_EQ(remaining, 8U);
	}

	// The list is shared by the whole program, so the constructor is taken out again; otherwise
	// later tests would still see this kind.
	constructor.Detach();
}

namespace
{
	// A kind with a connector of its own, built by its constructor before any other.
	class MemberNode : public Node
	{
		public:

			MemberNode() : Node('MEMB')
			{
				AddConnector(new Connector('OWN ', 0, 0, Connector::kConnectorMember));
			}

			MemberNode(const MemberNode& node) : Node(node)
			{
				// The base copy leaves member connectors out, so the copy has to add its own. It
				// now comes after the connectors the base copied, while in the source it came
				// first, so the two lists can't be matched by position.
				AddConnector(new Connector('OWN ', 0, 0, Connector::kConnectorMember));
			}

			Node *Replicate(void) const override
			{
				return (new MemberNode(*this));
			}
	};

	Node *Named(Node *node, const char *name)
	{
		node->SetNodeName(name);
		return (node);
	}

	// Searches in tree order and, unlike FindSubnodeByName, includes the root. Nodes without a
	// name are passed over.
	Node *FindNamed(Node *root, const char *name)
	{
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			const char *nodeName = node->GetNodeName();
			if ((nodeName) && (std::string(nodeName) == name))
			{
				return (node);
			}
		}

		return (nullptr);
	}

	std::string TreeText(const Node *node)
	{
		// Every node in the tree must have a name, since a std::string can't be built from null.
		std::string text = node->GetNodeName();
		if (node->GetFirstSubnode())
		{
			text += "(";
			for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
			{
				text += TreeText(subnode);
				text += (subnode->Next()) ? "," : "";
			}

			text += ")";
		}

		return (text);
	}
}

TEST(NodeTest, CloneRetargetsConnectorsInsideTheSubtreeOnly)
{
	// outside, root(a, m(b), hidden(h))
	Node outside;
	Node *root = Named(new Node, "root");
	Node *a = Named(new Node, "a");
	Node *m = Named(new MemberNode, "m");
	Node *b = Named(new Node, "b");
	Node *hidden = Named(new Node, "hidden");
	Node *h = Named(new Node, "h");
	root->AppendSubnode(a);
	root->AppendSubnode(m);
	m->AppendSubnode(b);
	root->AppendSubnode(hidden);
	hidden->AppendSubnode(h);
	hidden->SetNodeFlags(Node::kNodeCloneInhibit);

	// h keeps a working index from an earlier clone that a copy must never follow.
	h->SetNodeIndex(2);

	// One target for each case: a node that is cloned later in the walk, one outside the tree, one
	// inside it that isn't cloned, and the root itself. The link from m back to a adds a target
	// that was cloned earlier. Only targets that have a copy may be followed; the others end up
	// null.
	a->AddConnector(new Connector('SIBL', 0, m));
	a->AddConnector(new Connector('OUTS', 0, &outside));
	a->AddConnector(new Connector('HIDN', 0, h));
	a->AddConnector(new Connector('ROOT', 0, root));
	*m->FindConnector('OWN ') = b;
	m->AddConnector(new Connector('BACK', 0, a));

	std::unique_ptr<Node> copy(root->Clone());
	ASSERT_TRUE(copy);
	EXPECT_EQ(TreeText(copy.get()), "root(a,m(b))");

	Node *copyA = FindNamed(copy.get(), "a");
	Node *copyM = FindNamed(copy.get(), "m");
	Node *copyB = FindNamed(copy.get(), "b");
	EXPECT_EQ(copyA->GetConnectedNode('SIBL'), copyM);
	EXPECT_EQ(copyA->GetConnectedNode('OUTS'), nullptr);
	EXPECT_EQ(copyA->GetConnectedNode('HIDN'), nullptr);
	EXPECT_EQ(copyA->GetConnectedNode('ROOT'), copy.get());
	EXPECT_EQ(copyM->GetConnectedNode('OWN '), copyB);
	EXPECT_EQ(copyM->GetConnectedNode('BACK'), copyA);

	// The originals keep their targets.
	EXPECT_EQ(a->GetConnectedNode('SIBL'), m);

	// A clone of a subtree leaves out what lies above it.
	std::unique_ptr<Node> part(m->Clone());
	// The target a is a sibling of m, outside the subtree being cloned. The member connector
	// points at b, which lies inside, so it follows to the copy of b.
	EXPECT_EQ(part->GetConnectedNode('BACK'), nullptr);
	EXPECT_EQ(part->GetConnectedNode('OWN '), part->GetFirstSubnode());

	EXPECT_EQ(hidden->Clone(), nullptr);
	delete root;
}

TEST(NodeTest, CloneWithoutConnectorsCopiesTheTree)
{
	Node *root = Named(new Node, "root");
	Node *a = Named(new Node, "a");
	root->AppendSubnode(a);
	a->AppendSubnode(Named(new Node, "b"));
	root->AppendSubnode(Named(new Node, "c"));
	// Placed as the last subnode of a, so the clone has to leave it out and still climb back up to
	// reach c.
	Node *skipped = Named(new Node, "d");
	skipped->SetNodeFlags(Node::kNodeCloneInhibit);
	a->AppendSubnode(skipped);

	std::unique_ptr<Node> copy(root->Clone());
	EXPECT_EQ(TreeText(copy.get()), "root(a(b),c)");
	delete root;
}

namespace
{
	struct Visit
	{
		std::vector<std::string>	names;
		// Names the node whose subnodes are to be left out; stop names the one that ends the walk.
		// Left unset, neither matches, because every node in the tree has a name.
		std::string					skip;
		std::string					stop;

		static EnumerationResult Proc(Node *node, const Point3D&, float, void *cookie)
		{
			Visit *visit = static_cast<Visit *>(cookie);
			std::string name = node->GetNodeName();
			// The name is noted before the decision is made, so the node that skips or stops is
			// itself in the list.
			visit->names.push_back(name);
			if (name == visit->stop)
			{
				return (kEnumerateTerminate);
			}

			return ((name == visit->skip) ? kEnumerateSkipSubnodes : kEnumerateContinue);
		}
	};

	std::string Joined(const std::vector<std::string>& names)
	{
		std::string text;
		for (const std::string& name : names)
		{
			text += name + " ";
		}

		return (text);
	}
}

TEST(NodeTest, EnumerationSkipsSubtreesAndStops)
{
	// Balls on the x axis: root(a(a1, a2), b(b1), far)
	CountingNode root;
	auto ball = [](const char *name, float x) -> CountingNode *
	{
		CountingNode *node = new CountingNode(1.0F, 'BALL');
		node->SetNodeName(name);
		node->SetNodePosition(Point3D(x, 0.0F, 0.0F));
		return (node);
	};

	root.SetNodeName("root");
	CountingNode *a = ball("a", 0.0F);
	CountingNode *b = ball("b", 4.0F);
	root.AppendSubnode(a);
	a->AppendSubnode(ball("a1", 0.0F));
	a->AppendSubnode(ball("a2", 0.0F));
	root.AppendSubnode(b);
	b->AppendSubnode(ball("b1", 0.0F));
	root.AppendSubnode(ball("far", 100.0F));
	root.Update();

	// The query sphere covers x from 0 to 4. The balls at 0 and 4 are each 2 away, less than the
	// radii 2 + 1 = 3, and the one at 100 is far outside. The root has another type, so it is
	// searched through but not reported.
	const Point3D center(2.0F, 0.0F, 0.0F);
	Visit all;
	EXPECT_EQ(root.EnumerateNodes('BALL', center, 2.0F, &Visit::Proc, &all), kEnumerateContinue);
	EXPECT_EQ(Joined(all.names), "a a1 a2 b b1 ");

	Visit skip;
	skip.skip = "a";
	EXPECT_EQ(root.EnumerateNodes('BALL', center, 2.0F, &Visit::Proc, &skip), kEnumerateContinue);
	EXPECT_EQ(Joined(skip.names), "a b b1 ");

	Visit stop;
	stop.stop = "a1";
	EXPECT_EQ(root.EnumerateNodes('BALL', center, 2.0F, &Visit::Proc, &stop), kEnumerateTerminate);
	EXPECT_EQ(Joined(stop.names), "a a1 ");

	// Spheres that only touch do not overlap.
	Visit touching;
	// The query reaches from -5 to -1, and the balls at 0 begin at -1. The distance of 3 equals
	// the sum of the radii, which doesn't count as an overlap.
	EXPECT_EQ(root.EnumerateNodes('BALL', Point3D(-3.0F, 0.0F, 0.0F), 2.0F, &Visit::Proc, &touching), kEnumerateContinue);
	EXPECT_TRUE(touching.names.empty());
}

TEST(NodeTest, NodeCategoryEditsNameAndFlags)
{
	Node root;
	Node *node = new Node;
	Node *child = new Node;
	root.AppendSubnode(node);
	node->AppendSubnode(child);

	// The root of a tree offers no category, while a node below it does.
	EXPECT_EQ(root.GetCategoryCount(), 0);
	ASSERT_EQ(node->GetCategoryCount(), 1);
	const char *title = "unset";
	EXPECT_EQ(node->GetCategoryType(0, &title), Type('NODE'));
	// Without an interface manager there is no table to title it from.
	EXPECT_STREQ(title, "<missing>");
	title = "unset";
	// An index past the end returns 0 and leaves the caller's title as it was, hence the reset
	// just before.
	EXPECT_EQ(node->GetCategoryType(1, &title), 0U);
	EXPECT_STREQ(title, "unset");
	ASSERT_EQ(node->GetCategorySettingCount('NODE'), 9);
	EXPECT_EQ(node->GetCategorySettingCount('LITE'), 0);

	const Type kKinds[9] = {'HEAD', 'TEXT', 'BOOL', 'BOOL', 'BOOL', 'BOOL', 'BOOL', 'BOOL', 'BOOL'};
	const Type kKeys[9] = {'NODE', 'NAME', 'DSBL', 'ANIM', 'CTRG', 'CTVS', 'SALL', 'FNVP', 'EXRP'};
	// A zero marks a row that has no flag, the heading and the name. For the rest, the loop
	// switches the setting on and off and compares all the flags, so a setting that touched
	// another bit, or the child's flags, would show.
	const uint32 kFlags[9] = {0, 0, 0x2, 0x8, 0x40, 0x80, 0x100, 0x400, 0x800};
	for (int32 index = 0; index < 9; index++)
	{
		std::unique_ptr<Setting> setting(node->GetCategorySetting('NODE', index, 0));
		ASSERT_TRUE(setting) << index;
		EXPECT_EQ(setting->GetSettingType(), kKinds[index]);
		EXPECT_EQ(setting->GetSettingIdentifier(), kKeys[index]);
		if (kFlags[index] == 0)
		{
			continue;
		}

		BooleanSetting on(kKeys[index], true, nullptr);
		node->SetCategorySetting('NODE', &on);
		EXPECT_EQ(node->GetNodeFlags(), kFlags[index]);
		EXPECT_EQ(child->GetNodeFlags(), 0U);
		std::unique_ptr<Setting> set(node->GetCategorySetting('NODE', index, 0));
		EXPECT_TRUE(static_cast<BooleanSetting *>(set.get())->GetBooleanValue());

		BooleanSetting off(kKeys[index], false, nullptr);
		node->SetCategorySetting('NODE', &off);
		EXPECT_EQ(node->GetNodeFlags(), 0U);
	}

	EXPECT_FALSE(node->GetCategorySetting('NODE', 9, 0));
	EXPECT_FALSE(node->GetCategorySetting('LITE', 0, 0));

	TextSetting name('NAME', "Stop 7", nullptr, 127);
	node->SetCategorySetting('NODE', &name);
	EXPECT_STREQ(node->GetNodeName(), "Stop 7");
	std::unique_ptr<Setting> shown(node->GetCategorySetting('NODE', 1, 0));
	EXPECT_STREQ(static_cast<TextSetting *>(shown.get())->GetText(), "Stop 7");

	// An empty text removes the name property altogether, so the name reads as null and the node
	// has no properties left.
	TextSetting empty('NAME', "", nullptr, 127);
	node->SetCategorySetting('NODE', &empty);
	EXPECT_EQ(node->GetNodeName(), nullptr);
	EXPECT_EQ(node->GetFirstProperty(), nullptr);
}

namespace
{
	Manipulator *ConstructManipulator(Node *node, uint32)
	{
		return (new Manipulator(node));
	}
}

TEST(NodeTest, ManipulatorStoresOnlyItsPersistentState)
{
	Node node;
	EXPECT_EQ(Manipulator::Construct(&node), nullptr);

	Constructor<Manipulator, Node *> constructor(&ConstructManipulator);
	Constructable<Manipulator, Node *>::constructorList.Append(&constructor);
	std::unique_ptr<Manipulator> manipulator(Manipulator::Construct(&node));
	constructor.Detach();
	ASSERT_TRUE(manipulator);
	EXPECT_EQ(manipulator->GetTargetNode(), &node);
	EXPECT_EQ(manipulator->GetPackTypeSize(), 0U);

	// Several bits are set, but only the persistent one may reach the packed data.
	manipulator->SetManipulatorState(Manipulator::kManipulatorSelected | Manipulator::kManipulatorPersistent | 0x100);
	KzTest::PackedStream expected;
	expected.Chunk('STAT', 4).Word(Manipulator::kManipulatorPersistent).Terminator();
	EXPECT_EQ(KzTest::PackBytes(manipulator.get()), expected.bytes);

	for (bool foreign : {false, true})
	{
		KzTest::PackedStream stream(foreign);
		// The chunk in front has a type that must be ignored: its size of 4 tells the reader how
		// far to skip to reach the state.
		stream.Chunk('EDIT', 4).Word(7).Chunk('STAT', 4).Word(Manipulator::kManipulatorPersistent).Terminator();
		Unpacker data = stream.Read();
		Manipulator read(&node);
		// Set beforehand to show that reading replaces the state. If the bits were merged, the
		// selection would still be there afterwards.
		read.SetManipulatorState(Manipulator::kManipulatorSelected);
		read.Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(read.GetManipulatorState(), Manipulator::kManipulatorPersistent);
	}
}

TEST(NodeTest, ControllerCopiesAndPacksItsBaseState)
{
	Controller generic;
	EXPECT_EQ(generic.GetControllerFlags(), Controller::kControllerAsleep);
	EXPECT_EQ(generic.GetControllerIndex(), -1);

	Controller controller('ANIM');
	EXPECT_EQ(controller.GetControllerFlags(), 0U);
	controller.SetControllerIndex(5);

	KzTest::PackedStream expected;
	expected.Word('ANIM').Chunk('INDX', 4).Word(5).Chunk('FLAG', 4).Word(0).Terminator();
	EXPECT_EQ(KzTest::PackBytes(&controller), expected.bytes);

	Node node;
	node.SetController(controller.Replicate());
	std::unique_ptr<Controller> copy(node.GetController()->Replicate());
	EXPECT_EQ(copy->GetControllerType(), Type('ANIM'));
	EXPECT_EQ(copy->GetControllerIndex(), -1);
	EXPECT_EQ(copy->GetTargetNode(), nullptr);

	for (uint32 flags : {0U, 2U})
	{
		KzTest::PackedStream stream(true);
		// Packing writes the controller's type first, but Unpack begins after it, so the type is
		// missing from this stream.
		stream.Chunk('INDX', 4).Word(9).Chunk('FLAG', 4).Word(Controller::kControllerAsleep).Terminator();
		Unpacker data = stream.Read();
		Controller read('ANIM');
		read.Unpack(data, flags);
		// With bit 2 in the unpack flags the stored index 9 is dropped and the index stays at -1.
		// The controller flags that come after it are read in both cases, so the index chunk must
		// still be consumed.
		EXPECT_EQ(read.GetControllerIndex(), (flags & 2) ? -1 : 9);
		EXPECT_EQ(read.GetControllerFlags(), Controller::kControllerAsleep);
	}
}
