#pragma once

#include "core/Containers.h"

namespace Kz
{
	// The tree part of a hierarchy member: its place in its super node's subnode list, the super node,
	// and the subnodes it owns. Hierarchies use it through the typed Tree<type>.
	class TreeBase : public ListElement<TreeBase>
	{
		private:

			TreeBase			*superNode;
			List<TreeBase>		subnodeList;

		protected:

			enum Placement
			{
				kPlaceLast,
				kPlaceFirst,
				kPlaceBefore,
				kPlaceAfter
			};

			TreeBase()
			{
				superNode = nullptr;
			}

			// Called on an element just before it leaves its super node, and just after it joined one.
			// The update-flag layer marks the old super node's bounds and invalidates the newcomer.
			virtual void LeaveSuperNode(void);
			virtual void EnterSuperNode(void);

			// Refuse what would break the tree: attaching a node under itself or under one of its own
			// descendants (a cycle), and placing it next to a sibling that is not a subnode of this one.
			// A refused operation changes nothing and returns false.
			bool AttachSubnode(TreeBase *element, Placement placement, TreeBase *sibling);
			bool RemoveSubnode(TreeBase *element);

			// Deletes the subnodes, in list order.
			void PurgeSubnodes(void)
			{
				subnodeList.Purge();
			}

		public:

			~TreeBase() override;

			// Leaves the super node: no super node, out of the subnode list.
			void Detach(void) override;

			TreeBase *GetSuperNode(void) const
			{
				return (superNode);
			}

			TreeBase *GetFirstSubnode(void) const
			{
				return (subnodeList.First());
			}

			TreeBase *GetLastSubnode(void) const
			{
				return (subnodeList.Last());
			}

			int32 GetSubnodeCount(void) const
			{
				return (subnodeList.GetElementCount());
			}

			// True when node lies on this element's chain of super nodes; an element is not its own descendant.
			bool IsDescendantOf(const TreeBase *node) const;

			// Pre-order walks of this element's subtree from node, by the sibling and super-node links alone.
			// GetNextLevelNode passes over node's subnodes. Both give null when the walk is done, and
			// never leave the subtree.
			TreeBase *GetNextNode(const TreeBase *node) const;
			TreeBase *GetNextLevelNode(const TreeBase *node) const;
	};

	// The tree part of hierarchies whose members keep calculations up to date (nodes, interface elements).
	// Bits follow the node's passes: 1 world transform, 2 and 4 post-transform steps, 8 bounding sphere,
	// 0x10 post-bounding step. When a bit is pending in an element, every ancestor has it in its subtree
	// flags, and bounds pending below an ancestor are pending in the ancestor too.
	class UpdateTree : public TreeBase
	{
		protected:

			uint32		updateMask;
			uint32		pendingUpdateFlags;
			uint32		subtreeUpdateFlags;

			// The member kind's own: what its calculations read of every member in a walk, kept next to the
			// links and flags that the walk reads anyway.
			uint32		memberState;

			UpdateTree()
			{
				updateMask = kUpdateDefault;
				pendingUpdateFlags = kUpdateDefault;
				subtreeUpdateFlags = 0;
				memberState = 0;
			}

			void LeaveSuperNode(void) override;
			void EnterSuperNode(void) override;

		public:

			enum : uint32
			{
				kUpdateTransform		= 0x01,
				kUpdatePostTransform1	= 0x02,
				kUpdatePostTransform2	= 0x04,
				kUpdateBoundingSphere	= 0x08,
				kUpdatePostBounding		= 0x10,
				kUpdateDefault			= kUpdateTransform | kUpdateBoundingSphere
			};

			~UpdateTree() override;

			uint32 GetUpdateMask(void) const
			{
				return (updateMask);
			}

			uint32 GetPendingUpdateFlags(void) const
			{
				return (pendingUpdateFlags);
			}

			uint32 GetSubtreeUpdateFlags(void) const
			{
				return (subtreeUpdateFlags);
			}

			// Sets the calculations this element performs and makes them all pending.
			void SetUpdateMask(uint32 mask);

			// Records bits as pending below node and up its ancestors; stops at the first that already has them.
			static void PropagateUpdateFlags(UpdateTree *node, uint32 bits);

			// Marks this element and its subtree as needing their calculations.
			virtual void Invalidate(void);

			// Performs the pending calculations of the subtree; this layer only clears the flags it visits.
			virtual void Update(void);
	};

	// Typed access to a hierarchy of type, whose tree part is baseType (TreeBase or UpdateTree).
	template <class type, class baseType = TreeBase> class Tree : public baseType
	{
		protected:

			Tree() = default;

			static type *Cast(TreeBase *element)
			{
				return (static_cast<type *>(element));
			}

		public:

			type *GetSuperNode(void) const
			{
				return (Cast(TreeBase::GetSuperNode()));
			}

			type *GetFirstSubnode(void) const
			{
				return (Cast(TreeBase::GetFirstSubnode()));
			}

			type *GetLastSubnode(void) const
			{
				return (Cast(TreeBase::GetLastSubnode()));
			}

			type *Previous(void) const
			{
				return (Cast(TreeBase::Previous()));
			}

			type *Next(void) const
			{
				return (Cast(TreeBase::Next()));
			}

			type *GetNextNode(const type *node) const
			{
				return (Cast(TreeBase::GetNextNode(node)));
			}

			type *GetNextLevelNode(const type *node) const
			{
				return (Cast(TreeBase::GetNextLevelNode(node)));
			}

			// Each makes node a subnode of this one, taking it from wherever it was; false when refused.
			virtual bool AppendSubnode(type *node)
			{
				return (TreeBase::AttachSubnode(node, TreeBase::kPlaceLast, nullptr));
			}

			virtual bool PrependSubnode(type *node)
			{
				return (TreeBase::AttachSubnode(node, TreeBase::kPlaceFirst, nullptr));
			}

			virtual bool InsertSubnodeBefore(type *node, type *before)
			{
				return (TreeBase::AttachSubnode(node, TreeBase::kPlaceBefore, before));
			}

			virtual bool InsertSubnodeAfter(type *node, type *after)
			{
				return (TreeBase::AttachSubnode(node, TreeBase::kPlaceAfter, after));
			}

			// False when node is not a subnode of this one.
			virtual bool RemoveSubnode(type *node)
			{
				return (TreeBase::RemoveSubnode(node));
			}
	};
}
