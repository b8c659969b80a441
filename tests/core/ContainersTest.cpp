/*
 * Checks the engine's lists, maps, hash tables, graphs and arrays against orders and sizes worked
 * out by hand, or against a std::set. Except in arrays, elements carry their own links, so
 * inserting one into a second container of its kind takes it out of the first. A container deletes
 * the elements it still holds when it goes, while removed ones belong to the test again;
 * DeleteCounted makes this visible by counting. Values, Keys and NodeOrder copy a container's
 * sequence into a vector for comparison, and CheckSubtree walks a map's tree to verify its shape.
 */
#include "core/Containers.h"
#include "core/Heap.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

using namespace Kz;

namespace
{
	// Counts its destructions, so that tests see which container deleted what.
	struct DeleteCounted
	{
		// Not owned; null turns counting off. A counter must outlive the elements that point to
		// it, so the tests declare it ahead of their containers.
		int32	*deleteCount;

		explicit DeleteCounted(int32 *count) : deleteCount(count) {}

		~DeleteCounted()
		{
			if (deleteCount)
			{
				(*deleteCount)++;
			}
		}
	};

	struct Item : public ListElement<Item>, public DeleteCounted
	{
		int32	value;

		explicit Item(int32 v, int32 *count = nullptr) : DeleteCounted(count), value(v) {}
	};

	// Follows the links from the first element forward, so a broken forward link shows as a wrong
	// or short sequence.
	std::vector<int32> Values(const List<Item>& list)
	{
		std::vector<int32> values;
		for (const Item *item = list.First(); item; item = item->Next())
		{
			values.push_back(item->value);
		}

		return (values);
	}

	struct Entry : public MapElement<Entry>, public DeleteCounted
	{
		// The map takes its order from this key, so changing it while the entry sits among others
		// would leave the entry in the wrong place.
		uint32	key;

		explicit Entry(uint32 k, int32 *count = nullptr) : DeleteCounted(count), key(k) {}

		uint32 GetKey(void) const
		{
			return (key);
		}
	};

	// Checks links, key order and the balance of every element; returns the subtree's height, or -1 when broken.
	int32 CheckSubtree(const MapElementBase *node, const MapElementBase *super)
	{
		if (!node)
		{
			// An empty subtree has height 0, which gives a leaf height 1.
			return (0);
		}

		if (node->GetSuperNode() != super)
		{
			return (-1);
		}

		const MapElementBase *left = node->GetLeftSubnode();
		const MapElementBase *right = node->GetRightSubnode();
		uint32 key = static_cast<const Entry *>(static_cast<const MapElement<Entry> *>(node))->key;
		// Only direct subnodes are compared. A key 12 to the right of 5, itself to the left of 10,
		// would pass here; the comparison of the whole key sequence with the reference set catches
		// that.
		if ((left) && (!(static_cast<const Entry *>(static_cast<const MapElement<Entry> *>(left))->key < key)))
		{
			return (-1);
		}

		if ((right) && (!(key < static_cast<const Entry *>(static_cast<const MapElement<Entry> *>(right))->key)))
		{
			return (-1);
		}

		int32 leftHeight = CheckSubtree(left, node);
		int32 rightHeight = CheckSubtree(right, node);
		// The stored balance is the right height minus the left: heights 1 and 2 need a balance of
		// 1. A -1 from below is passed on, so one broken element fails the whole tree.
		if ((leftHeight < 0) || (rightHeight < 0) || (rightHeight - leftHeight != node->GetBalance()) || (node->GetBalance() < -1) || (node->GetBalance() > 1))
		{
			return (-1);
		}

		return (std::max(leftHeight, rightHeight) + 1);
	}

	std::vector<uint32> Keys(const Map<Entry>& map)
	{
		std::vector<uint32> keys;
		for (const Entry *entry = map.First(); entry; entry = entry->Next())
		{
			keys.push_back(entry->key);
		}

		return (keys);
	}

	// The element supplies only its key; the tests pass the hash to Insert and Find themselves.
	struct Named : public HashTableElement<Named>
	{
		int32	key;

		explicit Named(int32 k) : key(k) {}

		int32 GetKey(void) const
		{
			return (key);
		}
	};

	// Each type is a template argument of the other's base class, so both names must be known
	// first.
	struct Vertex;
	struct Route;

	struct Vertex : public GraphNode<Vertex, Route>, public DeleteCounted
	{
		int32	name;

		explicit Vertex(int32 n, int32 *count = nullptr) : DeleteCounted(count), name(n) {}
	};

	struct Route : public GraphEdge<Vertex, Route>, public DeleteCounted
	{
		// The base constructor links the edge into the lists of both nodes, so creating a Route is
		// all it takes to add it.
		Route(Vertex *start, Vertex *finish, int32 *count = nullptr) : GraphEdge(start, finish), DeleteCounted(count) {}
	};

	std::vector<int32> NodeOrder(const Graph<Vertex, Route>& graph)
	{
		std::vector<int32> names;
		for (const Vertex *vertex = graph.GetFirstNode(); vertex; vertex = vertex->Next())
		{
			names.push_back(vertex->name);
		}

		return (names);
	}
}

TEST(ContainersTest, ListInsertionTakesTheElementOutOfItsListFirst)
{
	List<Item> first;
	List<Item> second;
	Item *a = new Item(1);
	Item *b = new Item(2);
	Item *c = new Item(3);
	first.Append(a);
	first.Append(b);
	first.Append(c);

	// Appending an element that is already in the list moves it to the end: 1, 2, 3 becomes 2, 3,
	// 1.
	first.Append(a);
	EXPECT_EQ(Values(first), (std::vector<int32>{2, 3, 1}));

	second.Append(b);
	EXPECT_EQ(Values(first), (std::vector<int32>{3, 1}));
	EXPECT_EQ(Values(second), (std::vector<int32>{2}));
	EXPECT_TRUE(second.Member(b));
	EXPECT_FALSE(first.Member(b));

	// The list runs through 2 3 1, then 2 1 3, then 1 2 3. Inserting an element after itself at
	// the end must change nothing, although it is taken out of its list first for other positions.
	first.InsertBefore(b, c);
	first.InsertAfter(c, a);
	first.Prepend(a);
	first.InsertAfter(a, a);
	EXPECT_EQ(Values(first), (std::vector<int32>{1, 2, 3}));
	EXPECT_TRUE(second.Empty());

	EXPECT_EQ(first.GetElementCount(), 3);
	EXPECT_EQ(first[2], c);
	// An index past the end or below 0 gives null.
	EXPECT_EQ(first[3], nullptr);
	EXPECT_EQ(first[-1], nullptr);
	EXPECT_EQ(c->GetListIndex(), 2);
}

TEST(ContainersTest, ListElementsLeaveWhenDestroyedAndListsDeleteTheirElements)
{
	int32 deleted = 0;
	Item *kept = new Item(9, &deleted);
	{
		List<Item> list;
		list.Append(new Item(1, &deleted));
		Item *middle = new Item(2, &deleted);
		list.Append(middle);
		list.Append(new Item(3, &deleted));
		list.Append(kept);

		// The destructor unlinks the element, so the list neither reaches it again nor deletes it
		// a second time.
		delete middle;
		EXPECT_EQ(Values(list), (std::vector<int32>{1, 3, 9}));

		list.Remove(kept);
		EXPECT_EQ(kept->GetOwningList(), nullptr);
		EXPECT_EQ(kept->Next(), nullptr);
		EXPECT_EQ(deleted, 1);
	}

	// One was deleted by hand and two by the list as it went; the removed element is still alive.
	EXPECT_EQ(deleted, 3);

	List<Item> borrowing;
	borrowing.Append(kept);
	// RemoveAll unlinks without deleting, so the test still has to delete the element.
	borrowing.RemoveAll();
	EXPECT_TRUE(borrowing.Empty());
	EXPECT_EQ(kept->GetOwningList(), nullptr);
	delete kept;
	EXPECT_EQ(deleted, 4);
}

TEST(ContainersTest, AscendingKeysOneToSevenGiveAPerfectTreeWithRootFour)
{
	Map<Entry> map;
	for (uint32 key = 1; key <= 7; key++)
	{
		// Ascending keys would make a plain search tree a chain of height 7. Rotations lift 2 to
		// the root at the third key and 4 at the sixth, and the seventh fills the last level.
		EXPECT_TRUE(map.Insert(new Entry(key)));
	}

	ASSERT_NE(map.GetRootNode(), nullptr);
	EXPECT_EQ(map.GetRootNode()->key, 4U);
	EXPECT_EQ(CheckSubtree(map.GetRootNode(), nullptr), 3);
	for (const Entry *entry = map.First(); entry; entry = entry->Next())
	{
		EXPECT_EQ(entry->GetBalance(), 0) << entry->key;
	}

	EXPECT_EQ(map.GetElementCount(), 7);
	EXPECT_EQ(map[0]->key, 1U);
	EXPECT_EQ(map[6]->key, 7U);
	EXPECT_EQ(map[7], nullptr);
	EXPECT_EQ(map.Last()->key, 7U);
	EXPECT_EQ(map.Last()->Previous()->key, 6U);
	EXPECT_EQ(map.Find(5U)->key, 5U);
	EXPECT_EQ(map.Find(8U), nullptr);
}

TEST(ContainersTest, MapRefusesADuplicateKeyAndChangesNothing)
{
	Map<Entry> map;
	Map<Entry> other;
	Entry *original = new Entry(10);
	Entry *duplicate = new Entry(10);
	map.Insert(new Entry(5));
	map.Insert(original);
	other.Insert(duplicate);

	// The duplicate must be refused before it is taken out of its old map, or it would end up in
	// neither.
	EXPECT_FALSE(map.Insert(duplicate));
	EXPECT_TRUE(other.Member(duplicate));
	// An element already in this map meets its own key and is refused too, where a list would move
	// it.
	EXPECT_FALSE(map.Insert(original));
	EXPECT_EQ(map.Find(10U), original);
	EXPECT_EQ(Keys(map), (std::vector<uint32>{5, 10}));

	// A new key moves the element from its old map.
	duplicate->key = 11;
	// The entry was alone in its old map when its key changed, so no order there was disturbed.
	EXPECT_TRUE(map.Insert(duplicate));
	EXPECT_TRUE(other.Empty());
	EXPECT_EQ(Keys(map), (std::vector<uint32>{5, 10, 11}));
}

TEST(ContainersTest, MapStaysBalancedAndOrderedThroughMixedInsertsAndRemovals)
{
	// A fixed seed repeats the same steps in each run, so a failure can be reproduced by its step
	// number.
	std::mt19937 random(7);
	Map<Entry> map;
	std::set<uint32> reference;
	std::vector<Entry *> entries;

	for (int32 step = 0; step < 6000; step++)
	{
		// Choices 0 to 5 insert, 6 and 7 remove through the map, and 8 and 9 just destroy the
		// entry. While no entry is left, every choice inserts.
		uint32 choice = random() % 10;
		if ((choice < 6) || (entries.empty()))
		{
			// Only 2000 keys are possible, so duplicates come up and test the refusal as well.
			Entry *entry = new Entry(random() % 2000);
			bool inserted = map.Insert(entry);
			EXPECT_EQ(inserted, reference.insert(entry->key).second);
			if (inserted)
			{
				entries.push_back(entry);
			}
			else
			{
				// The map did not take the refused entry, so it is still the test's to delete.
				delete entry;
			}
		}
		else
		{
			machine_size index = random() % entries.size();
			Entry *entry = entries[index];
			// The last pointer fills the gap before the vector is shortened, which avoids moving
			// the rest; the order of the vector does not matter here.
			entries[index] = entries.back();
			entries.pop_back();
			reference.erase(entry->key);

			// Half leave through the map, half by being destroyed.
			if (choice < 8)
			{
				map.Remove(entry);
				EXPECT_EQ(entry->GetOwningMap(), nullptr);
				EXPECT_EQ(entry->GetSuperNode(), nullptr);
			}

			delete entry;
		}

		// The checks walk the whole tree, so they run only at every fiftieth step.
		if (step % 50 == 0)
		{
			ASSERT_GE(CheckSubtree(map.GetRootNode(), nullptr), 0) << "step " << step;
			ASSERT_EQ(Keys(map), std::vector<uint32>(reference.begin(), reference.end())) << "step " << step;
		}
	}

	int32 height = CheckSubtree(map.GetRootNode(), nullptr);
	EXPECT_GE(height, 0);
	// A tree with balances from -1 to 1 is at most about 1.44 times log2(n + 2) high. With 1000
	// entries the limit used here is 14.45, so height 14 passes and 15 fails.
	EXPECT_LE(height, 1.45 * std::log2(reference.size() + 2));
	EXPECT_EQ(Keys(map), std::vector<uint32>(reference.begin(), reference.end()));

	// The last element first: the map ends empty.
	std::sort(entries.begin(), entries.end(), [](const Entry *a, const Entry *b) { return (a->key < b->key); });
	while (!entries.empty())
	{
		// Taking the largest key each time empties the tree from the right, so its left side keeps
		// growing too heavy and has to be rotated over.
		delete entries.back();
		entries.pop_back();
		ASSERT_GE(CheckSubtree(map.GetRootNode(), nullptr), 0);
	}

	EXPECT_TRUE(map.Empty());
}

TEST(ContainersTest, MapPurgeDeletesEveryElementAndRemoveAllDeletesNone)
{
	int32 deleted = 0;
	std::vector<Entry *> borrowed;
	{
		Map<Entry> map;
		for (uint32 key = 0; key < 100; key++)
		{
			// 7 and 100 share no factor, so the keys 0, 7, 14 and so on hit each number below 100
			// once, out of order. A repeated key would be refused and its entry never deleted.
			map.Insert(new Entry(key * 7 % 100, &deleted));
		}

		Map<Entry> borrowing;
		for (uint32 key = 0; key < 10; key++)
		{
			borrowed.push_back(new Entry(key, &deleted));
			borrowing.Insert(borrowed.back());
		}

		borrowing.RemoveAll();
		EXPECT_TRUE(borrowing.Empty());
	}

	// The first map deleted its 100 entries at the end of the block; the ten borrowed ones had
	// left theirs and survive.
	EXPECT_EQ(deleted, 100);
	for (Entry *entry : borrowed)
	{
		// Removal clears the entry's links, so none still points at a neighbour deleted in this
		// loop.
		EXPECT_EQ(entry->GetOwningMap(), nullptr);
		EXPECT_EQ(entry->GetLeftSubnode(), nullptr);
		delete entry;
	}

	EXPECT_EQ(deleted, 110);
}

TEST(ContainersTest, HashTableGrowsAtItsThresholdAndKeepsEveryElement)
{
	// Taken before the block that holds both tables, so that the same reading after it shows
	// whether all their memory came back.
	int64 main = MemoryMgr::mainHeap.GetBytesInUse();
	{
		HashTable<Named> table(16, 2);
		std::vector<Named *> elements;
		for (int32 key = 0; key < 32; key++)
		{
			// Checked before each insertion, so the table still has 16 buckets with 31 elements.
			// The 32nd brings the count to 16 * 2 and doubles the buckets.
			EXPECT_EQ(table.GetBucketCount(), 16) << key;
			elements.push_back(new Named(key));
			// The product wraps modulo 2 to the 32nd. Find has to be given the same hash as
			// Insert, here and after the table has grown.
			table.Insert(elements.back(), uint32(key * 2654435761U));
		}

		EXPECT_EQ(table.GetBucketCount(), 32);
		EXPECT_EQ(table.GetElementCount(), 32);
		for (int32 key = 0; key < 32; key++)
		{
			Named *found = table.Find(key, uint32(key * 2654435761U));
			EXPECT_EQ(found, elements[key]);
			EXPECT_EQ(found->GetOwningTable(), &table);
		}

		EXPECT_EQ(table.Find(40, 40U), nullptr);

		// The same key under another hash is not the same element.
		EXPECT_EQ(table.Find(3, 99U), nullptr);

		delete elements[5];
		EXPECT_EQ(table.GetElementCount(), 31);
		EXPECT_EQ(table.Find(5, uint32(5 * 2654435761U)), nullptr);

		// Inserting again under a new hash moves the element.
		table.Insert(elements[6], 12345);
		// The count stays at 31 because the element left its old bucket, and its old hash no
		// longer finds it.
		EXPECT_EQ(table.GetElementCount(), 31);
		EXPECT_EQ(table.Find(6, 12345U), elements[6]);
		EXPECT_EQ(table.Find(6, uint32(6 * 2654435761U)), nullptr);

		HashTable<Named> other(4, 1);
		other.Insert(elements[7], 7);
		// Inserting into another table takes the element out of this one, so only one table
		// deletes it.
		EXPECT_EQ(table.GetElementCount(), 30);
		EXPECT_EQ(other.GetElementCount(), 1);
	}

	// The tables deleted their elements and released their buckets.
	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), main);
}

TEST(ContainersTest, EdgesSitInBothNodesListsAndDieWithEitherNode)
{
	int32 deletedNodes = 0;
	int32 deletedEdges = 0;
	Graph<Vertex, Route> graph;
	Vertex *a = new Vertex(1, &deletedNodes);
	Vertex *b = new Vertex(2, &deletedNodes);
	Vertex *c = new Vertex(3, &deletedNodes);
	graph.AddNode(a);
	graph.AddNode(b);
	graph.AddNode(c);

	Route *ab = new Route(a, b, &deletedEdges);
	Route *bc = new Route(b, c, &deletedEdges);
	Route *ca = new Route(c, a, &deletedEdges);
	// An edge from a node to itself sits in both lists of that one node, which tests that it is
	// deleted only once below.
	Route *aa = new Route(a, a, &deletedEdges);

	EXPECT_EQ(a->FindOutgoingEdge(b), ab);
	EXPECT_EQ(b->FindIncomingEdge(a), ab);
	EXPECT_EQ(a->FindOutgoingEdge(c), nullptr);
	EXPECT_EQ(ab->GetStartNode(), a);
	EXPECT_EQ(ab->GetFinishNode(), b);
	EXPECT_EQ(a->GetFirstOutgoingEdge(), ab);
	EXPECT_EQ(ab->GetNextOutgoingEdge(), aa);

	// Detaching through either part takes the edge out of both lists.
	static_cast<GraphEdgeHead *>(bc)->Detach();
	EXPECT_EQ(b->FindOutgoingEdge(c), nullptr);
	EXPECT_EQ(c->FindIncomingEdge(b), nullptr);
	delete bc;

	delete a;
	// Deleting the node takes its edges ab, ca and aa with it; with bc, deleted by hand, that
	// makes 4.
	EXPECT_EQ(deletedEdges, 4);
	EXPECT_EQ(b->GetFirstIncomingEdge(), nullptr);
	EXPECT_EQ(c->GetFirstOutgoingEdge(), nullptr);
	EXPECT_EQ(NodeOrder(graph), (std::vector<int32>{2, 3}));
	// The edge was deleted with its finish node; the pointer is only named here so that the
	// variable counts as used.
	static_cast<void>(ca);

	new Route(b, c, &deletedEdges);
	graph.Purge();
	// Purge deletes the two remaining nodes and, with them, the edge between them: 1 + 2 nodes and
	// 4 + 1 edges.
	EXPECT_EQ(deletedNodes, 3);
	EXPECT_EQ(deletedEdges, 5);
}

TEST(ContainersTest, PredecessorFollowsOutgoingEdgesAndMovesVisitedNodesLast)
{
	struct ReachCase { int32 from; int32 to; bool expect; std::vector<int32> order; };

	// 1 -> 2 -> 3 -> 1 is a cycle; 3 -> 4; 5 stands apart, pointing at 1. The graph's list ends with the nodes
	// left open, then the closed ones, in the order the search reached them.
	const ReachCase cases[] =
	{
		{1, 1, false, {5, 1, 2, 3, 4}},		// the start node is closed before its edges are followed
		{1, 4, true, {4, 5, 1, 2, 3}},
		{3, 4, true, {2, 4, 5, 1, 3}},		// 1 was still open
		{4, 1, false, {1, 2, 3, 5, 4}},
		{5, 3, true, {3, 4, 5, 1, 2}},
		{2, 5, false, {5, 2, 3, 1, 4}},
	};

	for (const ReachCase& c : cases)
	{
		// The search reorders the graph's node list, so each case needs a graph of its own.
		Graph<Vertex, Route> graph;
		Vertex *vertex[6] = {};
		for (int32 name = 1; name <= 5; name++)
		{
			vertex[name] = new Vertex(name);
			graph.AddNode(vertex[name]);
		}

		new Route(vertex[1], vertex[2]);
		new Route(vertex[2], vertex[3]);
		new Route(vertex[3], vertex[1]);
		new Route(vertex[3], vertex[4]);
		new Route(vertex[5], vertex[1]);

		// Tells whether the second node can be reached from the first by following edges. From 1
		// to 4 the search closes 1, 2 and 3 in turn and meets 4 on an edge of 3, so the list
		// becomes 4, 5, 1, 2, 3.
		EXPECT_EQ(graph.Predecessor(vertex[c.from], vertex[c.to]), c.expect) << c.from << " -> " << c.to;
		std::vector<int32> order = NodeOrder(graph);
		EXPECT_EQ(order, c.order) << c.from << " -> " << c.to;
	}
}

TEST(ContainersTest, ArrayGrowsByHalfPlusOneFromFourAndNeverShrinks)
{
	Array<int32> array;
	EXPECT_EQ(array.GetReservedCount(), 0);
	// No storage is allocated before the first element, so the pointer is null.
	EXPECT_EQ(static_cast<int32 *>(array), nullptr);

	std::vector<int32> reservations;
	for (int32 a = 0; a < 61; a++)
	{
		ASSERT_TRUE(array.SetElementCount(array.GetElementCount() + 1, &a));
		if ((reservations.empty()) || (reservations.back() != array.GetReservedCount()))
		{
			reservations.push_back(array.GetReservedCount());
		}
	}

	// Each step adds half, rounded down, plus one: 4 + 2 + 1 = 7, 7 + 3 + 1 = 11, and so on up to
	// 40 + 20 + 1 = 61.
	EXPECT_EQ(reservations, (std::vector<int32>{4, 7, 11, 17, 26, 40, 61}));
	for (int32 a = 0; a < 61; a++)
	{
		EXPECT_EQ(array[a], a);
	}

	EXPECT_EQ(MemBlockHeader::GetHeader(static_cast<int32 *>(array))->flags, uint32(kMemBlockArray | kMemBlockInUse));
	EXPECT_EQ(MemBlockHeader::GetHeader(static_cast<int32 *>(array))->size, 61 * sizeof(int32));
}

TEST(ContainersTest, ArrayReservesTheLargestOfRequestFourAndHalfAgainPlusOne)
{
	Array<int32> large(4);
	EXPECT_EQ(large.GetReservedCount(), 4);
	large.SetElementCount(100);
	// Half again plus one would give only 4 + 2 + 1 = 7, so the request for 100 decides.
	EXPECT_EQ(large.GetReservedCount(), 100);
	EXPECT_EQ(large.GetElementCount(), 100);

	Array<int32> array(6);
	int32 value = 0;
	for (int32 a = 0; a < 6; a++)
	{
		value = a * 10;
		array.SetElementCount(a + 1, &value);
	}

	ASSERT_EQ(array.GetReservedCount(), 6);
	int32 fill = -1;
	array.SetElementCount(10, &fill);
	// The request and 6 + 3 + 1 both come to 10. The six old elements are carried over, and only
	// the four new ones take the fill value.
	EXPECT_EQ(array.GetReservedCount(), 10);
	for (int32 a = 0; a < 10; a++)
	{
		EXPECT_EQ(array[a], (a < 6) ? a * 10 : -1) << a;
	}

	array.SetElementCount(3);
	EXPECT_EQ(array.GetElementCount(), 3);
	// A lower count keeps the storage, so growing back to 10 needs no new block.
	EXPECT_EQ(array.GetReservedCount(), 10);

	// A value taken from the array itself survives the growth that replaces the storage.
	Array<int32> self(4);
	for (int32 a = 0; a < 4; a++)
	{
		self.SetElementCount(a + 1, &a);
	}

	// The fill value lies in the block that this call replaces, so it has to be read before the
	// old block is released. The request for 9 exceeds 4 + 2 + 1 = 7 and forces the replacement.
	self.SetElementCount(9, &self[3]);
	EXPECT_EQ(self.GetReservedCount(), 9);
	EXPECT_EQ(self[8], 3);
}
