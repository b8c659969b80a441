/*
 * Links elements into an ownership tree and tracks which of them still have calculations to do.
 * Attaching, removing and detaching run the leave hook while the old super node is still linked,
 * and attaching runs the enter hook once the new links stand. UpdateTree uses these hooks to mark
 * bounds and to invalidate. Pending bits are pushed up through the ancestors, so Update can start
 * at the top and stop descending where the subtree flags are zero.
 */
#include "world/Tree.h"

using namespace Kz;

TreeBase::~TreeBase()
{
	// The list member would purge too, but only after this element's derived parts are gone.
	PurgeSubnodes();
}

void TreeBase::LeaveSuperNode(void)
{
}

void TreeBase::EnterSuperNode(void)
{
}

void TreeBase::Detach(void)
{
	if (superNode)
	{
		LeaveSuperNode();
		superNode = nullptr;
	}

	ListElementBase::Detach();
}

bool TreeBase::AttachSubnode(TreeBase *element, Placement placement, TreeBase *sibling)
{
	// Only an element with subnodes can hold this one; a leaf needs no walk up a deep tree to know.
	if ((element == this) || ((element->GetFirstSubnode()) && (IsDescendantOf(element))))
	{
		return (false);
	}

	if ((placement == kPlaceBefore) || (placement == kPlaceAfter))
	{
		if ((!sibling) || (sibling == element) || (!subnodeList.Member(sibling)))
		{
			return (false);
		}
	}

	// Moving an element within the same super node comes through here too, so both hooks run for a
	// mere reorder.
	if (element->superNode)
	{
		element->LeaveSuperNode();
	}

	element->superNode = this;
	switch (placement)
	{
		case kPlaceLast:
			subnodeList.Append(element);
			break;
		case kPlaceFirst:
			subnodeList.Prepend(element);
			break;
		case kPlaceBefore:
			subnodeList.InsertBefore(element, sibling);
			break;
		case kPlaceAfter:
			subnodeList.InsertAfter(element, sibling);
			break;
	}

	element->EnterSuperNode();
	return (true);
}

bool TreeBase::RemoveSubnode(TreeBase *element)
{
	if (!subnodeList.Member(element))
	{
		return (false);
	}

	element->LeaveSuperNode();
	element->superNode = nullptr;
	subnodeList.Remove(element);
	return (true);
}

bool TreeBase::IsDescendantOf(const TreeBase *node) const
{
	for (const TreeBase *super = superNode; super; super = super->superNode)
	{
		if (super == node)
		{
			return (true);
		}
	}

	return (false);
}

TreeBase *TreeBase::GetNextNode(const TreeBase *node) const
{
	TreeBase *subnode = node->GetFirstSubnode();
	if (subnode)
	{
		return (subnode);
	}

	return (GetNextLevelNode(node));
}

TreeBase *TreeBase::GetNextLevelNode(const TreeBase *node) const
{
	// Comparing with this before reading the sibling link keeps the walk from going on to this
	// element's own siblings.
	while (node != this)
	{
		TreeBase *next = node->Next();
		if (next)
		{
			return (next);
		}

		node = node->superNode;
		if (!node)
		{
			break;
		}
	}

	return (nullptr);
}

UpdateTree::~UpdateTree()
{
	if (GetSuperNode())
	{
		// In a destructor this resolves to UpdateTree's version; overrides in derived classes no
		// longer take part.
		LeaveSuperNode();
	}

	// The subnodes mark this element's bounds as they go, so they die while its flags still exist.
	PurgeSubnodes();
}

void UpdateTree::LeaveSuperNode(void)
{
	if (updateMask & kUpdateBoundingSphere)
	{
		PropagateUpdateFlags(static_cast<UpdateTree *>(GetSuperNode()), kUpdateBoundingSphere);
	}
}

void UpdateTree::EnterSuperNode(void)
{
	Invalidate();
}

void UpdateTree::SetUpdateMask(uint32 mask)
{
	updateMask = mask;
	pendingUpdateFlags = mask;
	PropagateUpdateFlags(static_cast<UpdateTree *>(GetSuperNode()), mask);
}

void UpdateTree::PropagateUpdateFlags(UpdateTree *node, uint32 bits)
{
	while (node)
	{
		// Stopping early relies on every ancestor of a flagged node having the same bits. A
		// partial match climbs on: bits 0x09 against flags 0x08 leave 0x01 missing, so the flags
		// become 0x09 and pending gains 0x08.
		if ((node->subtreeUpdateFlags & bits) == bits)
		{
			break;
		}

		node->subtreeUpdateFlags |= bits;
		node->pendingUpdateFlags |= bits & kUpdateBoundingSphere;
		node = static_cast<UpdateTree *>(node->GetSuperNode());
	}
}

void UpdateTree::Invalidate(void)
{
	pendingUpdateFlags |= updateMask;
	// Bits from below go up as well, because after an attach the new ancestors have not recorded
	// them.
	PropagateUpdateFlags(static_cast<UpdateTree *>(GetSuperNode()), subtreeUpdateFlags | pendingUpdateFlags);

	for (TreeBase *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		static_cast<UpdateTree *>(subnode)->Invalidate();
	}
}

void UpdateTree::Update(void)
{
	pendingUpdateFlags = 0;
	if (subtreeUpdateFlags != 0)
	{
		// Cleared before the descent, so bits that a subnode's override propagates up meanwhile
		// are kept.
		subtreeUpdateFlags = 0;
		for (TreeBase *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			static_cast<UpdateTree *>(subnode)->Update();
		}
	}
}
