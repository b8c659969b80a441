/*
 * Checks how a node is judged visible in, or occluded by, a chain of regions. Nodes with spheres
 * of known centre and radius are set against horizontal half spaces, and the default procedures
 * are called both directly and through Visible and Occluded, which go by whichever procedure the
 * node holds. Where both are called, the plain and SIMD variants must give the same answers. One
 * test needs the global engine to be absent when it begins and brings one up for the rest of its
 * own scope.
 */
#include "core/Engine.h"
#include "world/Node.h"
#include "world/Region.h"

#include <gtest/gtest.h>
#include <memory>

using namespace Kz;

namespace
{
	// A node with a sphere of its own about its origin.
	class SphereNode : public Node
	{
		public:

			float	sphereRadius;

			SphereNode(const Point3D& position, float radius) : Node('SPHR')
			{
				sphereRadius = radius;
				SetNodePosition(position);
				// The tests query a node straight after construction, so its world sphere has to
				// match the new position by now.
				Update();
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				// The centre is in the node's own space; the node's position carries it into the
				// world. Radius 1 at z = 2 covers world z from 1 to 3.
				sphere->Set(Point3D(0.0F, 0.0F, 0.0F), sphereRadius);
				return (true);
			}
	};

	bool AlwaysVisible(const Node *, const Region *)
	{
		return (true);
	}

	bool NeverOccluded(const Node *, const Region *)
	{
		return (false);
	}

	// A kind that is seen everywhere and never hidden, as a skybox is.
	class EverywhereNode : public Node
	{
		public:

			EverywhereNode() : Node('EVRY')
			{
				SetVisibilityProc(&AlwaysVisible);
				SetOcclusionProc(&NeverOccluded);
			}

			// Copying the Node base does not carry the procedures over, so the copy has to install
			// its own again.
			EverywhereNode(const EverywhereNode& node) : Node(node)
			{
				SetVisibilityProc(&AlwaysVisible);
				SetOcclusionProc(&NeverOccluded);
			}

			Node *Replicate(void) const override
			{
				return (new EverywhereNode(*this));
			}
	};

	// Ties the engine to a block, so that it is deleted even when a failed ASSERT returns early
	// from the test.
	struct EngineScope
	{
		EngineScope()
		{
			Manager<Engine>::New();
		}

		~EngineScope()
		{
			Manager<Engine>::Delete();
		}
	};

	// The half space z >= level.
	Region *MakeFloorRegion(float level)
	{
		Region *region = new Region;
		// A point's distance from the plane is z - level: with level 10, a point at z = 5 gives -5
		// and lies outside.
		region->AddPlane(Vector4D(0.0F, 0.0F, 1.0F, -level));
		return (region);
	}
}

TEST(NodeVisibilityTest, NodeWithoutBoundsIsNeitherVisibleNorOccluded)
{
	// A region without planes accepts every sphere, so only the missing sphere can refuse.
	Region everywhere;
	Node node;
	ASSERT_EQ(node.GetBoundingSphere(), nullptr);

	for (NodeVisibilityProc *proc : {&Node::BoundingSphereVisible, &Node::BoundingSphereVisibleSIMD})
	{
		EXPECT_FALSE((*proc)(&node, &everywhere));
	}

	for (NodeOcclusionProc *proc : {&Node::BoundingSphereOccluded, &Node::BoundingSphereOccludedSIMD})
	{
		EXPECT_FALSE((*proc)(&node, &everywhere));
	}

	EXPECT_FALSE(node.Visible(&everywhere));
	EXPECT_FALSE(node.Occluded(&everywhere));
}

TEST(NodeVisibilityTest, DefaultTestsUseTheWorldBoundingSphere)
{
	std::unique_ptr<Region> floor(MakeFloorRegion(0.0F));
	SphereNode above(Point3D(5.0F, 0.0F, 2.0F), 1.0F);
	// Spans z from -1.5 to 0.5. Reaching into the half space is enough to be visible, but
	// occlusion needs the whole sphere inside, so this is the node on which the two tests differ.
	SphereNode straddling(Point3D(0.0F, 0.0F, -0.5F), 1.0F);
	SphereNode below(Point3D(0.0F, 0.0F, -3.0F), 1.0F);

	for (NodeVisibilityProc *proc : {&Node::BoundingSphereVisible, &Node::BoundingSphereVisibleSIMD})
	{
		EXPECT_TRUE((*proc)(&above, floor.get()));
		EXPECT_TRUE((*proc)(&straddling, floor.get()));
		EXPECT_FALSE((*proc)(&below, floor.get()));
	}

	for (NodeOcclusionProc *proc : {&Node::BoundingSphereOccluded, &Node::BoundingSphereOccludedSIMD})
	{
		EXPECT_TRUE((*proc)(&above, floor.get()));
		EXPECT_FALSE((*proc)(&straddling, floor.get()));
		EXPECT_FALSE((*proc)(&below, floor.get()));
	}
}

TEST(NodeVisibilityTest, ProceduresFollowTheProcessor)
{
	// Without an engine nothing says the processor has SIMD.
	ASSERT_EQ(TheEngine, nullptr);
	Node plain;
	EXPECT_EQ(plain.GetVisibilityProc(), &Node::BoundingSphereVisible);
	EXPECT_EQ(plain.GetOcclusionProc(), &Node::BoundingSphereOccluded);

	// Constructed after plain, so plain got its procedures with no engine present.
	EngineScope engine;
	bool simd = ((TheEngine->GetProcessorFeatures() & kProcessorSIMD) != 0);
	EXPECT_EQ(Region::SIMDEnabled(), simd);

	Node node;
	EXPECT_EQ(node.GetVisibilityProc(), (simd) ? &Node::BoundingSphereVisibleSIMD : &Node::BoundingSphereVisible);
	EXPECT_EQ(node.GetOcclusionProc(), (simd) ? &Node::BoundingSphereOccludedSIMD : &Node::BoundingSphereOccluded);

	// A node made before keeps the procedures it was given.
	EXPECT_EQ(plain.GetVisibilityProc(), &Node::BoundingSphereVisible);
}

TEST(NodeVisibilityTest, KindsReplaceTheProceduresAndCopiesFollowTheirKind)
{
	std::unique_ptr<Region> floor(MakeFloorRegion(0.0F));
	EverywhereNode everywhere;
	EXPECT_TRUE(everywhere.Visible(floor.get()));
	EXPECT_FALSE(everywhere.Occluded(floor.get()));

	std::unique_ptr<Node> copy(everywhere.Replicate());
	EXPECT_EQ(copy->GetVisibilityProc(), &AlwaysVisible);
	EXPECT_EQ(copy->GetOcclusionProc(), &NeverOccluded);

	// A plain node's copy is a plain node and starts with the defaults, whatever its original was given.
	Node node;
	node.SetVisibilityProc(&AlwaysVisible);
	std::unique_ptr<Node> plainCopy(node.Replicate());
	EXPECT_EQ(plainCopy->GetVisibilityProc(), &Node::BoundingSphereVisible);
	// The copy has no bounding sphere, so the default refuses it; an inherited AlwaysVisible would
	// have returned true.
	EXPECT_FALSE(plainCopy->Visible(floor.get()));

	// Null puts the default back.
	node.SetVisibilityProc(nullptr);
	EXPECT_EQ(node.GetVisibilityProc(), &Node::BoundingSphereVisible);
}

TEST(NodeVisibilityTest, OccludedWhenOneOccluderOfSeveralHoldsTheSphere)
{
	// Covers z from 4 to 6, so a floor region holds it whole only when its level is 4 or less.
	SphereNode node(Point3D(0.0F, 0.0F, 5.0F), 1.0F);

	RegionList occluders;
	occluders.Append(MakeFloorRegion(10.0F));
	// The centre is 0.5 below this level, so the sphere only straddles the plane; partial cover
	// must not count.
	occluders.Append(MakeFloorRegion(5.5F));
	EXPECT_FALSE(node.Occluded(occluders.First()));
	EXPECT_FALSE(node.Occluded(nullptr));

	// Distance 5 - 3 = 2 exceeds the radius. A region that fails follows it, so the answer must
	// not depend on the match being last.
	occluders.Append(MakeFloorRegion(3.0F));
	occluders.Append(MakeFloorRegion(20.0F));
	EXPECT_TRUE(node.Occluded(occluders.First()));
	EXPECT_TRUE(Node::BoundingSphereOccludedSIMD(&node, occluders.First()));

	// The subregions of one region make a chain as well.
	Region holder;
	holder.AppendSubnode(MakeFloorRegion(8.0F));
	EXPECT_FALSE(node.Occluded(holder.GetFirstSubnode()));
	holder.AppendSubnode(MakeFloorRegion(-2.0F));
	EXPECT_TRUE(node.Occluded(holder.GetFirstSubnode()));
}
