/*
 * Implements the engine's intrusive containers (linked lists, balanced binary trees, hash tables
 * and graphs) and the raw storage of arrays. Elements of the first four carry their own links and
 * a pointer to their owner, so joining or leaving a container allocates nothing per element.
 * Inserting an element first takes it out of its previous owner, and destroying it unlinks it.
 * Destroying a list, map or hash table deletes the elements still in it, so an element that must
 * outlive its container has to be removed first. Graph edges are elements of two lists at once,
 * and the graph search borrows the nodes' list membership as its marks.
 */
#include "core/Containers.h"
#include "core/Heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Kz;

// Leaving the list here keeps the neighbours' links valid, and Purge relies on it to advance.
ListElementBase::~ListElementBase()
{
	if (owningList)
	{
		owningList->Remove(this);
	}
}

void ListElementBase::Detach(void)
{
	if (owningList)
	{
		owningList->Remove(this);
	}
}

int32 ListElementBase::GetListIndex(void) const
{
	int32 index = 0;
	// The index is the number of elements in front, so this takes linear time. A removed element
	// has no predecessor and gives 0, just as the first element does.
	for (const ListElementBase *element = prevListElement; element; element = element->prevListElement)
	{
		index++;
	}

	return (index);
}

ListBase::~ListBase()
{
	Purge();
}

ListElementBase *ListBase::operator [](int32 index) const
{
	ListElementBase *element = firstListElement;
	while (element && index > 0)
	{
		element = element->nextListElement;
		index--;
	}

	// An index past the end has already run the walk to null; a negative one skips the loop and
	// must be turned into null here.
	return ((index >= 0) ? element : nullptr);
}

int32 ListBase::GetElementCount(void) const
{
	int32 count = 0;
	for (const ListElementBase *element = firstListElement; element; element = element->nextListElement)
	{
		count++;
	}

	return (count);
}

void ListBase::Append(ListElementBase *element)
{
	if (element->owningList)
	{
		// This must come before lastListElement is read: the element may be the last one of this
		// same list, and would otherwise be linked to itself. Appending an element that is already
		// here thus moves it to the end.
		element->owningList->Remove(element);
	}

	element->owningList = this;
	element->prevListElement = lastListElement;
	element->nextListElement = nullptr;
	if (lastListElement)
	{
		lastListElement->nextListElement = element;
	}
	else
	{
		firstListElement = element;
	}

	lastListElement = element;
}

void ListBase::Prepend(ListElementBase *element)
{
	if (element->owningList)
	{
		element->owningList->Remove(element);
	}

	element->owningList = this;
	element->prevListElement = nullptr;
	element->nextListElement = firstListElement;
	if (firstListElement)
	{
		firstListElement->prevListElement = element;
	}
	else
	{
		lastListElement = element;
	}

	firstListElement = element;
}

// The element named by before must be in this list, because only this list's firstListElement is
// updated when it has no predecessor.
void ListBase::InsertBefore(ListElementBase *element, ListElementBase *before)
{
	// An element placed next to itself stays where it is.
	if (element == before)
	{
		return;
	}

	if (element->owningList)
	{
		element->owningList->Remove(element);
	}

	// Read after the removal, since the element may have been the direct predecessor of before.
	ListElementBase *previous = before->prevListElement;
	element->owningList = this;
	element->prevListElement = previous;
	element->nextListElement = before;
	before->prevListElement = element;
	if (previous)
	{
		previous->nextListElement = element;
	}
	else
	{
		firstListElement = element;
	}
}

void ListBase::InsertAfter(ListElementBase *element, ListElementBase *after)
{
	// An element placed next to itself stays where it is.
	if (element == after)
	{
		return;
	}

	if (element->owningList)
	{
		element->owningList->Remove(element);
	}

	// Read after the removal, since the element may have been the direct successor of after.
	ListElementBase *next = after->nextListElement;
	element->owningList = this;
	element->prevListElement = after;
	element->nextListElement = next;
	after->nextListElement = element;
	if (next)
	{
		next->prevListElement = element;
	}
	else
	{
		lastListElement = element;
	}
}

// The element must be in this list, which is not checked. With both links null it is taken for the
// sole element, and both ends of the list are cleared.
void ListBase::Remove(ListElementBase *element)
{
	ListElementBase *previous = element->prevListElement;
	ListElementBase *next = element->nextListElement;

	if (previous)
	{
		previous->nextListElement = next;
	}
	else
	{
		firstListElement = next;
	}

	if (next)
	{
		next->prevListElement = previous;
	}
	else
	{
		lastListElement = previous;
	}

	element->prevListElement = nullptr;
	element->nextListElement = nullptr;
	element->owningList = nullptr;
}

// Unlinks the elements without deleting them; whoever holds them is responsible for them
// afterwards.
void ListBase::RemoveAll(void)
{
	ListElementBase *element = firstListElement;
	while (element)
	{
		ListElementBase *next = element->nextListElement;
		element->prevListElement = nullptr;
		element->nextListElement = nullptr;
		element->owningList = nullptr;
		element = next;
	}

	firstListElement = nullptr;
	lastListElement = nullptr;
}

void ListBase::Purge(void)
{
	// The loop has no step of its own: the destructor of the deleted element removes it from the
	// list, which moves firstListElement on.
	while (firstListElement)
	{
		delete firstListElement;
	}
}

MapElementBase::~MapElementBase()
{
	if (owningMap)
	{
		owningMap->RemoveNode(this);
	}
}

void MapElementBase::Detach(void)
{
	if (owningMap)
	{
		owningMap->RemoveNode(this);
	}
}

MapElementBase *MapElementBase::First(void) const
{
	const MapElementBase *node = this;
	while (node->leftSubnode)
	{
		node = node->leftSubnode;
	}

	return (const_cast<MapElementBase *>(node));
}

MapElementBase *MapElementBase::Last(void) const
{
	const MapElementBase *node = this;
	while (node->rightSubnode)
	{
		node = node->rightSubnode;
	}

	return (const_cast<MapElementBase *>(node));
}

// In-order successor. Without a right subtree it is the first ancestor reached from its left side.
// In a tree with root 2 and subnodes 1 and 3, the successor of 1 is 2, while 3 climbs past the
// root and gives null.
MapElementBase *MapElementBase::Next(void) const
{
	if (rightSubnode)
	{
		return (rightSubnode->First());
	}

	const MapElementBase *node = this;
	MapElementBase *super = superNode;
	while ((super) && (node == super->rightSubnode))
	{
		node = super;
		super = super->superNode;
	}

	return (super);
}

MapElementBase *MapElementBase::Previous(void) const
{
	if (leftSubnode)
	{
		return (leftSubnode->Last());
	}

	const MapElementBase *node = this;
	MapElementBase *super = superNode;
	while ((super) && (node == super->leftSubnode))
	{
		node = super;
		super = super->superNode;
	}

	return (super);
}

MapBase::~MapBase()
{
	Purge();
}

MapElementBase *MapBase::First(void) const
{
	return ((rootNode) ? rootNode->First() : nullptr);
}

MapElementBase *MapBase::Last(void) const
{
	return ((rootNode) ? rootNode->Last() : nullptr);
}

// Elements are counted in tree order by stepping from the first, so the cost grows with the index;
// an index past the end gives null.
MapElementBase *MapBase::operator [](int32 index) const
{
	if (index < 0)
	{
		return (nullptr);
	}

	MapElementBase *element = First();
	while ((element) && (index > 0))
	{
		element = element->Next();
		index--;
	}

	return (element);
}

int32 MapBase::GetElementCount(void) const
{
	int32 count = 0;
	for (const MapElementBase *element = First(); element; element = element->Next())
	{
		count++;
	}

	return (count);
}

// The replacement (which may be null) takes the node's place under the node's super node.
void MapBase::ReplaceSubnode(MapElementBase *node, MapElementBase *replacement)
{
	// Only the link between the super node and the replacement changes. The node keeps its own
	// pointers, which the callers then set or clear.
	MapElementBase *super = node->superNode;
	if (replacement)
	{
		replacement->superNode = super;
	}

	if (!super)
	{
		rootNode = replacement;
	}
	else if (super->leftSubnode == node)
	{
		super->leftSubnode = replacement;
	}
	else
	{
		super->rightSubnode = replacement;
	}
}

// The balance updates hold for every case of insertion and removal, so a double rotation is two single ones.
MapElementBase *MapBase::RotateLeft(MapElementBase *node)
{
	MapElementBase *pivot = node->rightSubnode;
	MapElementBase *inner = pivot->leftSubnode;
	// The inner subtree sorts between node and pivot, so it fits on the side of node that the
	// pivot leaves free.
	node->rightSubnode = inner;
	if (inner)
	{
		inner->superNode = node;
	}

	// Must run before node->superNode is overwritten, because the old super node is found through
	// it.
	ReplaceSubnode(node, pivot);
	pivot->leftSubnode = node;
	node->superNode = pivot;

	int32 pivotBalance = pivot->balance;
	// A balance is the right height minus the left height. Node +2 with pivot +1 gives 0 and 0;
	// node +2 with pivot 0 gives +1 and -1. The next line uses the node's new balance, so the
	// order matters.
	node->balance = node->balance - 1 - ((pivotBalance > 0) ? pivotBalance : 0);
	pivot->balance = pivotBalance - 1 + ((node->balance < 0) ? node->balance : 0);
	return (pivot);
}

MapElementBase *MapBase::RotateRight(MapElementBase *node)
{
	MapElementBase *pivot = node->leftSubnode;
	MapElementBase *inner = pivot->rightSubnode;
	node->leftSubnode = inner;
	if (inner)
	{
		inner->superNode = node;
	}

	ReplaceSubnode(node, pivot);
	pivot->rightSubnode = node;
	node->superNode = pivot;

	int32 pivotBalance = pivot->balance;
	// Mirror of RotateLeft: node -2 with pivot -1 gives 0 and 0, and node -2 with pivot 0 gives -1
	// and +1.
	node->balance = node->balance + 1 - ((pivotBalance < 0) ? pivotBalance : 0);
	pivot->balance = pivotBalance + 1 + ((node->balance > 0) ? node->balance : 0);
	return (pivot);
}

// Restores a node whose balance reached -2 or +2; returns the new root of its subtree.
MapElementBase *MapBase::Rebalance(MapElementBase *node)
{
	if (node->balance > 0)
	{
		// When the heavy child leans inward, a single rotation would only move the excess height
		// to the other side. The child is first turned to lean outward: -1 over an even inner node
		// becomes +1 at the new child, and the left rotation then ends with 0 and 0.
		if (node->rightSubnode->balance < 0)
		{
			RotateRight(node->rightSubnode);
		}

		return (RotateLeft(node));
	}

	if (node->leftSubnode->balance > 0)
	{
		RotateLeft(node->leftSubnode);
	}

	return (RotateRight(node));
}

// Climbs while subtrees get taller. A balance that becomes 0 means the shorter side filled up, so
// the height is unchanged; one rebalancing at 2 or -2 restores the height from before the
// insertion. Adding 1, 2, 3 in rising order brings node 1 to +2, and a left rotation puts 2 on
// top.
void MapBase::RebalanceAfterInsert(MapElementBase *node)
{
	for (MapElementBase *super = node->superNode; super; super = node->superNode)
	{
		super->balance += (node == super->leftSubnode) ? -1 : 1;
		if (super->balance == 0)
		{
			return;
		}

		if ((super->balance == -2) || (super->balance == 2))
		{
			Rebalance(super);
			return;
		}

		node = super;
	}
}

// Walks up from a node one of whose subtrees got shorter, for as long as the node's own height drops.
void MapBase::RebalanceAfterRemove(MapElementBase *node, bool leftShorter)
{
	while (node)
	{
		node->balance += (leftShorter) ? 1 : -1;
		int32 balance = node->balance;
		// The node was even before, so its other subtree still sets its height and nothing above
		// it changes.
		if ((balance == -1) || (balance == 1))
		{
			return;
		}

		if (balance != 0)
		{
			MapElementBase *heavy = (balance > 0) ? node->rightSubnode : node->leftSubnode;
			// Saved before the rotation, which rewrites it. An even heavy child means that the
			// rotated subtree keeps its old height, so the walk can stop.
			int32 heavyBalance = heavy->balance;
			node = Rebalance(node);
			if (heavyBalance == 0)
			{
				return;
			}
		}

		MapElementBase *super = node->superNode;
		if (!super)
		{
			return;
		}

		leftShorter = (super->leftSubnode == node);
		node = super;
	}
}

// Meant for an empty map: rootNode is overwritten, and a tree already hanging there would be cut
// off.
void MapBase::SetRootNode(MapElementBase *element)
{
	if (element->owningMap)
	{
		element->owningMap->RemoveNode(element);
	}

	element->superNode = nullptr;
	element->leftSubnode = nullptr;
	element->rightSubnode = nullptr;
	element->owningMap = this;
	element->balance = 0;
	rootNode = element;
}

// No keys are compared here. The caller picks the side that keeps the order, and that side of node
// must be free, since its pointer is overwritten.
void MapBase::AttachSubnode(MapElementBase *node, MapElementBase *element, bool left)
{
	if (element->owningMap)
	{
		element->owningMap->RemoveNode(element);
	}

	element->superNode = node;
	element->leftSubnode = nullptr;
	element->rightSubnode = nullptr;
	element->owningMap = this;
	element->balance = 0;
	if (left)
	{
		node->leftSubnode = element;
	}
	else
	{
		node->rightSubnode = element;
	}

	RebalanceAfterInsert(element);
}

void MapBase::InsertLeftSubnode(MapElementBase *node, MapElementBase *element)
{
	AttachSubnode(node, element, true);
}

void MapBase::InsertRightSubnode(MapElementBase *node, MapElementBase *element)
{
	AttachSubnode(node, element, false);
}

void MapBase::RemoveNode(MapElementBase *element)
{
	// An element of another map, or of none, is left alone.
	if (element->owningMap != this)
	{
		return;
	}

	MapElementBase *left = element->leftSubnode;
	MapElementBase *right = element->rightSubnode;
	// Marks where the height loss starts: the lowest remaining node with a shortened subtree, and
	// which side it is. With two subnodes this is worked out again below.
	MapElementBase *shortened = element->superNode;
	bool leftShorter = (shortened) && (shortened->leftSubnode == element);

	if ((!left) || (!right))
	{
		ReplaceSubnode(element, (left) ? left : right);
	}
	else
	{
		// The in-order successor takes the element's place; its own place goes to its right subtree.
		MapElementBase *successor = right->First();
		if (successor == right)
		{
			// The successor moves up with its own right subtree, which is one level lower than the
			// subtree it headed, so the loss is on its own right side.
			shortened = successor;
			leftShorter = false;
		}
		else
		{
			shortened = successor->superNode;
			leftShorter = true;
			MapElementBase *successorRight = successor->rightSubnode;
			shortened->leftSubnode = successorRight;
			if (successorRight)
			{
				successorRight->superNode = shortened;
			}

			successor->rightSubnode = right;
			right->superNode = successor;
		}

		successor->leftSubnode = left;
		left->superNode = successor;
		// The successor starts with the balance of the place it takes over; the walk from
		// shortened then corrects it if the height loss reaches it.
		successor->balance = element->balance;
		ReplaceSubnode(element, successor);
	}

	element->superNode = nullptr;
	element->leftSubnode = nullptr;
	element->rightSubnode = nullptr;
	element->owningMap = nullptr;
	element->balance = 0;

	// A null start, after removing a root with at most one subnode, ends the walk at once.
	RebalanceAfterRemove(shortened, leftShorter);
}

// Walks the tree in post-order, cutting each element off its super node before leaving it, so that a deleted
// element is never visited again; an element's map is cleared first, so that it does not try to leave the map.
void MapBase::ReleaseTree(bool deleteElements)
{
	MapElementBase *node = rootNode;
	rootNode = nullptr;
	while (node)
	{
		if (node->leftSubnode)
		{
			node = node->leftSubnode;
			continue;
		}

		if (node->rightSubnode)
		{
			node = node->rightSubnode;
			continue;
		}

		MapElementBase *super = node->superNode;
		if (super)
		{
			((super->leftSubnode == node) ? super->leftSubnode : super->rightSubnode) = nullptr;
		}

		node->superNode = nullptr;
		node->owningMap = nullptr;
		node->balance = 0;
		if (deleteElements)
		{
			delete node;
		}

		node = super;
	}
}

// The elements stay alive, each with its links and owner cleared, ready to enter a map again.
void MapBase::RemoveAll(void)
{
	ReleaseTree(false);
}

void MapBase::Purge(void)
{
	ReleaseTree(true);
}

namespace
{
	HashTableBucket *NewBucketArray(int32 count, HashTableBase *table)
	{
		// The heap returns raw memory, so the loop below sets every field by hand. Elements point
		// to their bucket, and the bucket's owningTable leads on to the table.
		HashTableBucket *bucketArray = static_cast<HashTableBucket *>(MemoryMgr::mainHeap.Allocate(sizeof(HashTableBucket) * count, kMemBlockArray));
		if (!bucketArray)
		{
			return (nullptr);
		}

		for (int32 a = 0; a < count; a++)
		{
			bucketArray[a].firstElement = nullptr;
			bucketArray[a].lastElement = nullptr;
			bucketArray[a].owningTable = table;
		}

		return (bucketArray);
	}
}

HashTableElementBase::~HashTableElementBase()
{
	if (owningBucket)
	{
		owningBucket->owningTable->Remove(this);
	}
}

HashTableBase::HashTableBase(int32 buckets, int32 loadFactor)
{
	int32 count = 1;
	// A power of two lets a bit mask replace the division when a bucket is chosen. A request for
	// 20 buckets gives 32, and with a load factor of 2 the table grows at 64 elements.
	while ((count < buckets) && (count < (1 << 30)))
	{
		count <<= 1;
	}

	elementCount = 0;
	bucketCount = count;
	// The product is formed in 64 bits and then clamped, because 2^30 buckets times a load factor
	// of 2 would already overflow int32.
	int64 threshold = int64(count) * ((loadFactor > 0) ? loadFactor : 1);
	growThreshold = (threshold < 0x7FFFFFFF) ? int32(threshold) : 0x7FFFFFFF;

	// A table is made by code with a fixed size; without memory for it the engine cannot go on.
	bucketArray = NewBucketArray(count, this);
	if (!bucketArray)
	{
		fprintf(stderr, "HashTable: out of memory for %d buckets\n", count);
		abort();
	}
}

HashTableBase::~HashTableBase()
{
	for (int32 a = bucketCount - 1; a >= 0; a--)
	{
		// Each deletion runs Remove through the element's destructor, which advances firstElement.
		// The bucket array must therefore outlive all the elements and is released last.
		while (bucketArray[a].firstElement)
		{
			delete bucketArray[a].firstElement;
		}
	}

	Heap::Release(bucketArray, true);
}

// Neither the element's former bucket nor elementCount is touched; Insert and Grow take care of
// those.
void HashTableBase::AppendToBucket(HashTableBucket *bucket, HashTableElementBase *element)
{
	HashTableElementBase *last = bucket->lastElement;
	element->prevHashElement = last;
	element->nextHashElement = nullptr;
	element->owningBucket = bucket;
	if (last)
	{
		last->nextHashElement = element;
	}
	else
	{
		bucket->firstElement = element;
	}

	bucket->lastElement = element;
}

void HashTableBase::Insert(HashTableElementBase *element, uint32 hash)
{
	if (element->owningBucket)
	{
		element->owningBucket->owningTable->Remove(element);
	}

	// The hash is kept in the element so that Grow can place it again without knowing its key.
	element->hashValue = hash;
	// With 32 buckets, a hash of 45 lands in bucket 13 (45 & 31). Equal hashes are not rejected:
	// the later element goes behind the earlier one.
	AppendToBucket(&bucketArray[hash & (bucketCount - 1)], element);
	if (++elementCount >= growThreshold)
	{
		Grow();
	}
}

void HashTableBase::Remove(HashTableElementBase *element)
{
	HashTableBucket *bucket = element->owningBucket;
	if ((!bucket) || (bucket->owningTable != this))
	{
		return;
	}

	HashTableElementBase *previous = element->prevHashElement;
	HashTableElementBase *next = element->nextHashElement;
	if (previous)
	{
		previous->nextHashElement = next;
	}
	else
	{
		bucket->firstElement = next;
	}

	if (next)
	{
		next->prevHashElement = previous;
	}
	else
	{
		bucket->lastElement = previous;
	}

	element->prevHashElement = nullptr;
	element->nextHashElement = nullptr;
	element->owningBucket = nullptr;
	elementCount--;
}

// Doubles the buckets, moving the elements from the last bucket down and in bucket order. Without memory for the
// new buckets the table keeps working with the old ones.
void HashTableBase::Grow(void)
{
	if (bucketCount >= (1 << 30))
	{
		return;
	}

	int32 newCount = bucketCount * 2;
	HashTableBucket *newArray = NewBucketArray(newCount, this);
	// Raised even when the allocation failed, so that the next attempt waits for about twice as
	// many elements instead of coming with each insertion.
	growThreshold = (growThreshold < 0x40000000) ? growThreshold * 2 : 0x7FFFFFFF;
	if (!newArray)
	{
		return;
	}

	for (int32 a = bucketCount - 1; a >= 0; a--)
	{
		HashTableElementBase *element = bucketArray[a].firstElement;
		while (element)
		{
			// Fetched first, because AppendToBucket resets the element's next link.
			HashTableElementBase *next = element->nextHashElement;
			// One more hash bit now counts: hash 45 moves from bucket 13 of 32 to bucket 45 of 64,
			// while hash 13 stays in 13.
			AppendToBucket(&newArray[element->hashValue & (newCount - 1)], element);
			element = next;
		}
	}

	Heap::Release(bucketArray, true);
	bucketArray = newArray;
	bucketCount = newCount;
}

// The edge joins two lists through its two base classes: as a head in the start node's outgoing
// list and as a tail in the finish node's incoming list. Both nodes must exist.
GraphEdgeBase::GraphEdgeBase(GraphNodeBase *start, GraphNodeBase *finish) : GraphEdgeHead(start), GraphEdgeTail(finish)
{
	start->outgoingEdgeList.Append(this);
	finish->incomingEdgeList.Append(this);
}

GraphEdgeBase::~GraphEdgeBase()
{
	// The qualified name fixes the call to this class's version. It runs while both bases still
	// exist, so their own destructors find nothing left to unlink.
	GraphEdgeBase::Detach();
}

void GraphEdgeBase::Detach(void)
{
	List<GraphEdgeTail> *incoming = GraphEdgeTail::GetOwningList();
	if (incoming)
	{
		incoming->Remove(this);
	}

	List<GraphEdgeHead> *outgoing = GraphEdgeHead::GetOwningList();
	if (outgoing)
	{
		outgoing->Remove(this);
	}
}

GraphNodeBase::~GraphNodeBase()
{
	// Deleting an edge takes it out of both its lists, so an edge from the node to itself is gone
	// before the second loop and is not deleted twice.
	while (GraphEdgeTail *tail = incomingEdgeList.First())
	{
		delete static_cast<GraphEdgeBase *>(tail);
	}

	while (GraphEdgeHead *head = outgoingEdgeList.First())
	{
		delete static_cast<GraphEdgeBase *>(head);
	}
}

// Of several edges to the same node, the first in list order is returned.
GraphEdgeBase *GraphNodeBase::FindOutgoingEdge(const GraphNodeBase *finish) const
{
	for (GraphEdgeBase *edge = GetFirstOutgoingEdge(); edge; edge = edge->GetNextOutgoingEdge())
	{
		if (edge->GetFinishNode() == finish)
		{
			return (edge);
		}
	}

	return (nullptr);
}

GraphEdgeBase *GraphNodeBase::FindIncomingEdge(const GraphNodeBase *start) const
{
	for (GraphEdgeBase *edge = GetFirstIncomingEdge(); edge; edge = edge->GetNextIncomingEdge())
	{
		if (edge->GetStartNode() == start)
		{
			return (edge);
		}
	}

	return (nullptr);
}

// A breadth-first search that keeps its open and closed sets as lists, so membership is the element's own list.
bool GraphBase::Predecessor(GraphNodeBase *node, const GraphNodeBase *other)
{
	// Appending to these lists takes the nodes out of nodeList for the duration of the search, so
	// nothing else may rely on that list or its order meanwhile.
	List<GraphNodeBase> openList;
	List<GraphNodeBase> closedList;
	openList.Append(node);

	bool found = false;
	while ((!found) && (!openList.Empty()))
	{
		GraphNodeBase *current = openList.First();
		closedList.Append(current);
		for (GraphEdgeBase *edge = current->GetFirstOutgoingEdge(); edge; edge = edge->GetNextOutgoingEdge())
		{
			GraphNodeBase *finish = edge->GetFinishNode();
			// Nodes already expanded are skipped, which ends the search on cycles. The start node
			// is closed first, so asking whether a node precedes itself gives false.
			if (finish->GetOwningList() == &closedList)
			{
				continue;
			}

			if (finish == other)
			{
				found = true;
				break;
			}

			openList.Append(finish);
		}
	}

	// The nodes must go back before the local lists are destroyed, since a list deletes what it
	// still holds. Visited nodes end up behind the unvisited ones, so the order of nodeList can
	// change.
	while (GraphNodeBase *open = openList.First())
	{
		nodeList.Append(open);
	}

	while (GraphNodeBase *closed = closedList.First())
	{
		nodeList.Append(closed);
	}

	return (found);
}

ArrayBase::ArrayBase(int32 reserve, machine_size elementSize)
{
	elementCount = 0;
	reservedCount = 0;
	arrayStorage = nullptr;
	if (reserve > 0)
	{
		arrayStorage = MemoryMgr::mainHeap.Allocate(machine_size(reserve) * elementSize, kMemBlockArray);
		// On failure the array is simply empty with no reservation, and a later Resize tries to
		// allocate again.
		if (arrayStorage)
		{
			reservedCount = reserve;
		}
	}
}

ArrayBase::~ArrayBase()
{
	Heap::Release(arrayStorage, true);
}

// Growth reserves the largest of the request, 4 and one and a half times the old reservation plus one.
bool ArrayBase::Resize(int32 count, machine_size elementSize, const void *init)
{
	if (count < 0)
	{
		count = 0;
	}

	if (count > reservedCount)
	{
		// The sum is formed in 64 bits so that a large reservation cannot overflow. Growing from 4
		// to 5 elements reserves 4 + 2 + 1 = 7.
		int64 reserve = int64(reservedCount) + reservedCount / 2 + 1;
		reserve = (reserve < 4) ? 4 : reserve;
		reserve = (reserve < count) ? count : reserve;
		reserve = (reserve < 0x7FFFFFFF) ? reserve : 0x7FFFFFFF;

		void *storage = MemoryMgr::mainHeap.Allocate(machine_size(reserve) * elementSize, kMemBlockArray);
		if (!storage)
		{
			// The old storage has not been touched yet, so a failed growth leaves the array as it
			// was.
			return (false);
		}

		if (elementCount > 0)
		{
			// Elements move as plain bytes, with no constructors called, so their type must allow
			// that. Pointers into the old storage are invalid afterwards, and init must not point
			// there either, as it is read after the release.
			memcpy(storage, arrayStorage, machine_size(elementCount) * elementSize);
		}

		Heap::Release(arrayStorage, true);
		arrayStorage = storage;
		reservedCount = int32(reserve);
	}

	if ((init) && (count > elementCount))
	{
		// One copy of the value, then the filled part copied behind itself, doubling each time: a table of
		// thousands of entries takes a dozen copies instead of one call for each entry.
		uint8 *start = static_cast<uint8 *>(arrayStorage) + machine_size(elementCount) * elementSize;
		machine_size total = machine_size(count - elementCount) * elementSize;
		memcpy(start, init, elementSize);
		for (machine_size filled = elementSize; filled < total; filled *= 2)
		{
			// The length is at most what is already filled, so source and target do not overlap.
			// Five new entries of 4 bytes are written in steps of 4, 4, 8 and 4 bytes.
			memcpy(start + filled, start, (filled < total - filled) ? filled : total - filled);
		}
	}

	// Shrinking only lowers the count; the storage stays reserved for later growth. Without init,
	// added entries keep whatever bytes the storage holds.
	elementCount = count;
	return (true);
}
