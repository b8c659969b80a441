/*
 * Exercises tree linking, traversal and update-flag propagation on two small node kinds. The plain
 * kind carries a letter, so a structure or a walk can be compared as a string, while the flag kind
 * shows which nodes a change marks. Most flag tests call Update() first to clear the flags that
 * building the tree raised, then make a change and read the flags back. Deleting a node deletes
 * its subtree, so a test frees by itself a node that it has taken out of a tree.
 */
#include "world/Tree.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kz;

namespace
{
	// What a super node gets pending when its subnodes change. The default mask 9 includes this
	// flag; the masks 1, 0x11 and 0x13 used below do not.
	constexpr uint32 kBounds = UpdateTree::kUpdateBoundingSphere;

	class FlagNode : public Tree<FlagNode, UpdateTree>
	{
		public:

			// Null leaves the node uncounted. Otherwise the counter must outlive the node, because
			// the destructor writes to it.
			int32	*deleteCount = nullptr;

			~FlagNode() override
			{
				if (deleteCount)
				{
					(*deleteCount)++;
				}
			}

			// Clears this node's own flags only, so a test can see how far a later propagation reaches.
			void ClearFlags(void)
			{
				pendingUpdateFlags = 0;
				subtreeUpdateFlags = 0;
			}
	};

	class PlainNode : public Tree<PlainNode>
	{
		public:

			char	name;

			explicit PlainNode(char c)
			{
				name = c;
			}
	};

	// Builds r(a(b, c(d)), e) and walks it.
	struct PlainTree
	{
		// Each node goes on the heap because the tree deletes subnodes together with their super
		// node.
		PlainNode	*r = new PlainNode('r');
		PlainNode	*a = new PlainNode('a');
		PlainNode	*b = new PlainNode('b');
		PlainNode	*c = new PlainNode('c');
		PlainNode	*d = new PlainNode('d');
		PlainNode	*e = new PlainNode('e');

		PlainTree()
		{
			r->AppendSubnode(a);
			r->AppendSubnode(e);
			a->AppendSubnode(b);
			a->AppendSubnode(c);
			c->AppendSubnode(d);
		}

		~PlainTree()
		{
			// Takes along every node still in the tree, also those a test has added or moved. A
			// node that a test has removed is no longer reached from here.
			delete r;
		}

		// Gives the names met after start, without start itself. With skipFirst the first step
		// passes over the subtree of start, and later steps go down again: from b under r it goes
		// to c, then d, then e, which gives "cde".
		static std::string Walk(const PlainNode *root, const PlainNode *start, bool skipFirst)
		{
			std::string order;
			const PlainNode *node = (skipFirst) ? root->GetNextLevelNode(start) : root->GetNextNode(start);
			while (node)
			{
				order += node->name;
				node = root->GetNextNode(node);
			}

			return (order);
		}

		// Lists the direct subnodes only, in list order.
		static std::string Subnodes(const PlainNode *node)
		{
			std::string order;
			for (const PlainNode *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
			{
				order += subnode->name;
			}

			return (order);
		}
	};
}

TEST(TreeTest, WalksStayInsideTheSubtreeWithoutAStack)
{
	PlainTree tree;

	EXPECT_EQ(PlainTree::Walk(tree.r, tree.r, false), "abcde");
	EXPECT_EQ(PlainTree::Walk(tree.r, tree.a, true), "e");
	EXPECT_EQ(PlainTree::Walk(tree.r, tree.b, true), "cde");

	// A subtree root with a next sibling: the walk must not run on to the sibling.
	EXPECT_EQ(PlainTree::Walk(tree.a, tree.a, false), "bcd");
	// Node a does have a next sibling, e, but as the root of the walk it has nothing after it.
	EXPECT_EQ(tree.a->GetNextLevelNode(tree.a), nullptr);
	// The last node of the subtree: climbing from d over c arrives at the root a, which ends the
	// walk.
	EXPECT_EQ(tree.a->GetNextNode(tree.d), nullptr);

	// A leaf root.
	EXPECT_EQ(tree.e->GetNextNode(tree.e), nullptr);
	EXPECT_EQ(tree.e->GetNextLevelNode(tree.e), nullptr);
}

TEST(TreeTest, PlacementAndDescendants)
{
	PlainTree tree;
	PlainNode *f = new PlainNode('f');
	PlainNode *g = new PlainNode('g');
	PlainNode *h = new PlainNode('h');

	// Starting from "bc", the three calls give "fbc", "fbgc" and "hfbgc".
	EXPECT_TRUE(tree.a->PrependSubnode(f));
	EXPECT_TRUE(tree.a->InsertSubnodeAfter(g, tree.b));
	EXPECT_TRUE(tree.a->InsertSubnodeBefore(h, f));
	EXPECT_EQ(PlainTree::Subnodes(tree.a), "hfbgc");
	EXPECT_EQ(h->GetSuperNode(), tree.a);

	// Moving within the same list and across lists.
	EXPECT_TRUE(tree.a->AppendSubnode(h));
	// The append above has made the list "fbgch"; f now leaves it for the list of r, in front of
	// e.
	EXPECT_TRUE(tree.r->InsertSubnodeBefore(f, tree.e));
	EXPECT_EQ(PlainTree::Subnodes(tree.a), "bgch");
	EXPECT_EQ(PlainTree::Subnodes(tree.r), "afe");
	EXPECT_EQ(f->GetSuperNode(), tree.r);

	// A node does not count as its own descendant.
	EXPECT_FALSE(tree.d->IsDescendantOf(tree.d));
	EXPECT_TRUE(tree.d->IsDescendantOf(tree.a));
	EXPECT_TRUE(tree.d->IsDescendantOf(tree.r));
	EXPECT_FALSE(tree.d->IsDescendantOf(tree.b));

	EXPECT_TRUE(tree.a->RemoveSubnode(g));
	EXPECT_EQ(g->GetSuperNode(), nullptr);
	EXPECT_EQ(g->GetOwningList(), nullptr);
	// Once removed, g has no super node that would delete it.
	delete g;

	PlainNode *i = new PlainNode('i');
	EXPECT_TRUE(tree.d->AppendSubnode(i));
	i->Detach();
	EXPECT_EQ(tree.d->GetFirstSubnode(), nullptr);
	EXPECT_EQ(i->GetSuperNode(), nullptr);
	delete i;
}

TEST(TreeTest, RefusesCyclesAndForeignSiblings)
{
	PlainTree tree;

	EXPECT_FALSE(tree.a->AppendSubnode(tree.a));
	// Node a is an ancestor of d, so accepting this would close a loop and cut both off from r.
	EXPECT_FALSE(tree.d->AppendSubnode(tree.a));
	EXPECT_FALSE(tree.c->PrependSubnode(tree.r));
	EXPECT_FALSE(tree.a->InsertSubnodeBefore(tree.e, tree.d));		// d is not a subnode of a
	EXPECT_FALSE(tree.a->InsertSubnodeAfter(tree.b, tree.b));
	// A null sibling is refused, not taken as a request to append.
	EXPECT_FALSE(tree.a->InsertSubnodeAfter(tree.e, nullptr));
	// Being a descendant is not enough: d sits two levels further down, under c.
	EXPECT_FALSE(tree.r->RemoveSubnode(tree.d));

	// The refused calls must leave the structure as it was, with no node unlinked halfway.
	EXPECT_EQ(PlainTree::Walk(tree.r, tree.r, false), "abcde");
	EXPECT_EQ(tree.a->GetSuperNode(), tree.r);
	EXPECT_EQ(tree.d->GetSuperNode(), tree.c);
}

TEST(TreeTest, DeletingANodeDeletesItsSubtreeAndMarksTheSuperNode)
{
	int32 deleted = 0;
	FlagNode *root = new FlagNode;
	FlagNode *middle = new FlagNode;
	root->AppendSubnode(middle);
	for (int32 i = 0; i < 3; i++)
	{
		FlagNode *leaf = new FlagNode;
		leaf->deleteCount = &deleted;
		middle->AppendSubnode(leaf);
		// Has no counter, so the total counts only the nodes marked on purpose.
		leaf->AppendSubnode(new FlagNode);
	}

	middle->deleteCount = &deleted;
	// Clears the flags raised while building, so that those seen below come from the deletion.
	root->Update();
	delete middle;

	// The middle node and its three leaves.
	EXPECT_EQ(deleted, 4);
	EXPECT_EQ(root->GetFirstSubnode(), nullptr);
	EXPECT_EQ(root->GetPendingUpdateFlags(), kBounds);
	EXPECT_EQ(root->GetSubtreeUpdateFlags(), kBounds);
	delete root;
}

TEST(TreeTest, ReappendingMovesTheNodeAndMarksTheOldSuperNode)
{
	FlagNode oldSuper;
	FlagNode newSuper;
	FlagNode *sibling = new FlagNode;
	FlagNode *node = new FlagNode;
	newSuper.AppendSubnode(sibling);
	oldSuper.AppendSubnode(node);
	oldSuper.Update();
	newSuper.Update();

	// The node still has a super node here; appending it elsewhere first takes it out of the old
	// list.
	ASSERT_TRUE(newSuper.AppendSubnode(node));

	EXPECT_EQ(oldSuper.GetFirstSubnode(), nullptr);
	EXPECT_EQ(oldSuper.GetPendingUpdateFlags(), kBounds);
	EXPECT_EQ(oldSuper.GetSubtreeUpdateFlags(), kBounds);
	EXPECT_EQ(newSuper.GetLastSubnode(), node);
	EXPECT_EQ(node->Previous(), sibling);
	// The moved node has its whole mask to recalculate. The new super node records all of it for
	// its subtree but has only its own bounds pending.
	EXPECT_EQ(node->GetPendingUpdateFlags(), 9U);
	EXPECT_EQ(newSuper.GetSubtreeUpdateFlags(), 9U);
	EXPECT_EQ(newSuper.GetPendingUpdateFlags(), kBounds);
	EXPECT_EQ(sibling->GetPendingUpdateFlags(), 0U);
}

TEST(TreeTest, LeavingMarksBoundsOnlyWhenTheNodeHasThem)
{
	struct Case
	{
		uint32		mask;
		uint32		superPending;
	};

	// Only the first mask contains the bounds flag, so only that node matters to the bounds of its
	// super node when it leaves.
	const Case kCases[] = {{9, kBounds}, {1, 0}, {0x11, 0}};

	for (const Case& c : kCases)
	{
		FlagNode root;
		FlagNode *node = new FlagNode;
		FlagNode *other = new FlagNode;
		root.AppendSubnode(node);
		root.AppendSubnode(other);
		node->SetUpdateMask(c.mask);
		// Must follow SetUpdateMask, which raises flags in the ancestors itself.
		root.Update();

		node->Detach();
		EXPECT_EQ(root.GetPendingUpdateFlags(), c.superPending) << c.mask;

		// The same check again through RemoveSubnode. Appending the node marks the root too, so
		// another Update has to come before the removal.
		root.Update();
		root.AppendSubnode(node);
		root.Update();
		EXPECT_TRUE(root.RemoveSubnode(node));
		EXPECT_EQ(root.GetPendingUpdateFlags(), c.superPending) << c.mask;
		delete node;
	}
}

TEST(TreeTest, InvalidationReachesAncestorsAndStopsWhereTheyKnow)
{
	FlagNode root;
	FlagNode *upper = new FlagNode;
	FlagNode *lower = new FlagNode;
	FlagNode *leaf = new FlagNode;
	FlagNode *sibling = new FlagNode;
	root.AppendSubnode(upper);
	upper->AppendSubnode(lower);
	lower->AppendSubnode(leaf);
	lower->AppendSubnode(sibling);
	root.Update();
	EXPECT_EQ(leaf->GetPendingUpdateFlags(), 0U);

	leaf->Invalidate();
	EXPECT_EQ(leaf->GetPendingUpdateFlags(), 9U);
	EXPECT_EQ(sibling->GetPendingUpdateFlags(), 0U);
	for (const FlagNode *ancestor : {lower, upper, static_cast<FlagNode *>(&root)})
	{
		EXPECT_EQ(ancestor->GetSubtreeUpdateFlags(), 9U);
		EXPECT_EQ(ancestor->GetPendingUpdateFlags(), kBounds);
	}

	// With the upper ancestors cleared by hand, the sibling's invalidation must stop at the common super node.
	upper->ClearFlags();
	root.ClearFlags();
	// The subtree flags of lower still hold 9 from the leaf, so nothing new is added there and the
	// propagation ends before upper and root.
	sibling->Invalidate();
	EXPECT_EQ(sibling->GetPendingUpdateFlags(), 9U);
	EXPECT_EQ(upper->GetSubtreeUpdateFlags(), 0U);
	EXPECT_EQ(root.GetSubtreeUpdateFlags(), 0U);

	// Invalidating a subtree invalidates every node in it.
	root.Update();
	upper->Invalidate();
	EXPECT_EQ(lower->GetPendingUpdateFlags(), 9U);
	EXPECT_EQ(sibling->GetPendingUpdateFlags(), 9U);
	EXPECT_EQ(root.GetSubtreeUpdateFlags(), 9U);
	root.Update();
	EXPECT_EQ(sibling->GetPendingUpdateFlags(), 0U);
	EXPECT_EQ(lower->GetSubtreeUpdateFlags(), 0U);
}

TEST(TreeTest, SetUpdateMaskMarksTheAncestors)
{
	FlagNode root;
	FlagNode *node = new FlagNode;
	root.AppendSubnode(node);
	root.Update();

	// All bits of the new mask become pending at once and reach the subtree flags of the root.
	// Without the bounds flag among them, the root itself has nothing to recalculate.
	node->SetUpdateMask(0x13);
	EXPECT_EQ(node->GetUpdateMask(), 0x13U);
	EXPECT_EQ(node->GetPendingUpdateFlags(), 0x13U);
	EXPECT_EQ(root.GetSubtreeUpdateFlags(), 0x13U);
	EXPECT_EQ(root.GetPendingUpdateFlags(), 0U);

	// A new node starts with its default calculations pending.
	FlagNode fresh;
	EXPECT_EQ(fresh.GetUpdateMask(), 9U);
	EXPECT_EQ(fresh.GetPendingUpdateFlags(), 9U);
	EXPECT_EQ(fresh.GetSubtreeUpdateFlags(), 0U);
}
