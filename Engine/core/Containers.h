#pragma once

#include "core/Types.h"

#include <type_traits>

namespace Kz
{
	class ListBase;

	// An intrusive list element: it knows its list and leaves it when destroyed.
	class ListElementBase
	{
		friend class ListBase;

		private:

			ListElementBase		*prevListElement;
			ListElementBase		*nextListElement;
			ListBase			*owningList;

		protected:

			ListElementBase()
			{
				prevListElement = nullptr;
				nextListElement = nullptr;
				owningList = nullptr;
			}

			ListElementBase(const ListElementBase&) = delete;
			ListElementBase& operator =(const ListElementBase&) = delete;

			ListElementBase *Previous(void) const
			{
				return (prevListElement);
			}

			ListElementBase *Next(void) const
			{
				return (nextListElement);
			}

		public:

			virtual ~ListElementBase();
			virtual void Detach(void);

			ListBase *GetOwningList(void) const
			{
				return (owningList);
			}

			int32 GetListIndex(void) const;
	};

	class ListBase
	{
		friend class ListElementBase;

		private:

			ListElementBase		*firstListElement;
			ListElementBase		*lastListElement;

		protected:

			ListBase()
			{
				firstListElement = nullptr;
				lastListElement = nullptr;
			}

			ListBase(const ListBase&) = delete;
			ListBase& operator =(const ListBase&) = delete;

			~ListBase();

			ListElementBase *First(void) const
			{
				return (firstListElement);
			}

			ListElementBase *Last(void) const
			{
				return (lastListElement);
			}

			ListElementBase *operator [](int32 index) const;

			void Append(ListElementBase *element);
			void Prepend(ListElementBase *element);
			void InsertBefore(ListElementBase *element, ListElementBase *before);
			void InsertAfter(ListElementBase *element, ListElementBase *after);
			void Remove(ListElementBase *element);

		public:

			bool Empty(void) const
			{
				return (!firstListElement);
			}

			int32 GetElementCount(void) const;
			void RemoveAll(void);
			void Purge(void);
	};

	template <class type> class List;

	template <class type> class ListElement : public ListElementBase
	{
		protected:

			ListElement() = default;

		public:

			type *Previous(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListElementBase::Previous())));
			}

			type *Next(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListElementBase::Next())));
			}

			List<type> *GetOwningList(void) const
			{
				return (static_cast<List<type> *>(ListElementBase::GetOwningList()));
			}
	};

	// A list owns its elements: destroying it deletes them. A list that only borrows is emptied
	// with RemoveAll before it dies.
	template <class type> class List : public ListBase
	{
		public:

			List() = default;

			type *First(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListBase::First())));
			}

			type *Last(void) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListBase::Last())));
			}

			type *operator [](int32 index) const
			{
				return (static_cast<type *>(static_cast<ListElement<type> *>(ListBase::operator [](index))));
			}

			void Append(ListElement<type> *element)
			{
				ListBase::Append(element);
			}

			void Prepend(ListElement<type> *element)
			{
				ListBase::Prepend(element);
			}

			void InsertBefore(ListElement<type> *element, ListElement<type> *before)
			{
				ListBase::InsertBefore(element, before);
			}

			void InsertAfter(ListElement<type> *element, ListElement<type> *after)
			{
				ListBase::InsertAfter(element, after);
			}

			void Remove(ListElement<type> *element)
			{
				ListBase::Remove(element);
			}

			bool Member(const ListElement<type> *element) const
			{
				return (element->GetOwningList() == this);
			}
	};

	// A list of elements that belong to someone else: destroying it unlinks them instead of deleting them.
	// Static lists of handlers need this, since their members may outlive them at program exit.
	template <class type> class BorrowedList : public List<type>
	{
		public:

			BorrowedList() = default;

			~BorrowedList()
			{
				this->RemoveAll();
			}
	};

	class MapBase;

	// An element of a balanced search tree ordered by key; it knows its map and leaves it when destroyed.
	class MapElementBase
	{
		friend class MapBase;

		private:

			MapElementBase		*superNode;
			MapElementBase		*leftSubnode;
			MapElementBase		*rightSubnode;
			MapBase				*owningMap;
			int32				balance;		// height of the right subtree minus that of the left, -1..1

		protected:

			MapElementBase()
			{
				superNode = nullptr;
				leftSubnode = nullptr;
				rightSubnode = nullptr;
				owningMap = nullptr;
				balance = 0;
			}

			MapElementBase(const MapElementBase&) = delete;
			MapElementBase& operator =(const MapElementBase&) = delete;

		public:

			virtual ~MapElementBase();
			virtual void Detach(void);

			MapBase *GetOwningMap(void) const
			{
				return (owningMap);
			}

			MapElementBase *GetSuperNode(void) const
			{
				return (superNode);
			}

			MapElementBase *GetLeftSubnode(void) const
			{
				return (leftSubnode);
			}

			MapElementBase *GetRightSubnode(void) const
			{
				return (rightSubnode);
			}

			int32 GetBalance(void) const
			{
				return (balance);
			}

			// In key order: the first and last element of this subtree, and the neighbours in the whole map.
			MapElementBase *First(void) const;
			MapElementBase *Last(void) const;
			MapElementBase *Next(void) const;
			MapElementBase *Previous(void) const;
	};

	class MapBase
	{
		friend class MapElementBase;

		private:

			MapElementBase		*rootNode;

			void ReplaceSubnode(MapElementBase *node, MapElementBase *replacement);
			MapElementBase *RotateLeft(MapElementBase *node);
			MapElementBase *RotateRight(MapElementBase *node);
			MapElementBase *Rebalance(MapElementBase *node);
			void RebalanceAfterInsert(MapElementBase *node);
			void RebalanceAfterRemove(MapElementBase *node, bool leftShorter);
			void ReleaseTree(bool deleteElements);

		protected:

			MapBase()
			{
				rootNode = nullptr;
			}

			MapBase(const MapBase&) = delete;
			MapBase& operator =(const MapBase&) = delete;

			~MapBase();

			// The building blocks of insertion: each takes the element out of any map first.
			void SetRootNode(MapElementBase *element);
			void InsertLeftSubnode(MapElementBase *node, MapElementBase *element);
			void InsertRightSubnode(MapElementBase *node, MapElementBase *element);
			void AttachSubnode(MapElementBase *node, MapElementBase *element, bool left);
			void RemoveNode(MapElementBase *element);

		public:

			MapElementBase *GetRootNode(void) const
			{
				return (rootNode);
			}

			bool Empty(void) const
			{
				return (!rootNode);
			}

			MapElementBase *First(void) const;
			MapElementBase *Last(void) const;

			// In key order; null past the end.
			MapElementBase *operator [](int32 index) const;
			int32 GetElementCount(void) const;

			void RemoveAll(void);
			void Purge(void);
	};

	template <class type> class Map;

	template <class type> class MapElement : public MapElementBase
	{
		protected:

			MapElement() = default;

		public:

			static type *Cast(MapElementBase *element)
			{
				return (static_cast<type *>(static_cast<MapElement<type> *>(element)));
			}

			type *First(void) const
			{
				return (Cast(MapElementBase::First()));
			}

			type *Last(void) const
			{
				return (Cast(MapElementBase::Last()));
			}

			type *Next(void) const
			{
				return (Cast(MapElementBase::Next()));
			}

			type *Previous(void) const
			{
				return (Cast(MapElementBase::Previous()));
			}

			Map<type> *GetOwningMap(void) const
			{
				return (static_cast<Map<type> *>(MapElementBase::GetOwningMap()));
			}
	};

	// Elements are ordered by their GetKey() with the key type's operator <; a key must not change while its
	// element is in a map. A map owns its elements: destroying it deletes them.
	template <class type> class Map : public MapBase
	{
		public:

			Map() = default;

			type *GetRootNode(void) const
			{
				return (MapElement<type>::Cast(MapBase::GetRootNode()));
			}

			type *First(void) const
			{
				return (MapElement<type>::Cast(MapBase::First()));
			}

			type *Last(void) const
			{
				return (MapElement<type>::Cast(MapBase::Last()));
			}

			type *operator [](int32 index) const
			{
				return (MapElement<type>::Cast(MapBase::operator [](index)));
			}

			void Remove(MapElement<type> *element)
			{
				RemoveNode(element);
			}

			bool Member(const MapElement<type> *element) const
			{
				return (element->GetOwningMap() == this);
			}

			// Refuses (returns false, changing nothing) an element whose key is already in the map.
			bool Insert(MapElement<type> *element);

			template <typename keyType> type *Find(const keyType& key) const;
	};

	template <class type> bool Map<type>::Insert(MapElement<type> *element)
	{
		MapElementBase *node = MapBase::GetRootNode();
		if (!node)
		{
			SetRootNode(element);
			return (true);
		}

		if (element->GetOwningMap() == this)
		{
			return (false);
		}

		const auto& key = MapElement<type>::Cast(element)->GetKey();
		for (;;)
		{
			const auto& nodeKey = MapElement<type>::Cast(node)->GetKey();
			bool left = (key < nodeKey);
			if ((!left) && (!(nodeKey < key)))
			{
				return (false);
			}

			MapElementBase *subnode = (left) ? node->GetLeftSubnode() : node->GetRightSubnode();
			if (!subnode)
			{
				AttachSubnode(node, element, left);
				return (true);
			}

			node = subnode;
		}
	}

	template <class type> template <typename keyType> type *Map<type>::Find(const keyType& key) const
	{
		MapElementBase *node = MapBase::GetRootNode();
		while (node)
		{
			const auto& nodeKey = MapElement<type>::Cast(node)->GetKey();
			if (key < nodeKey)
			{
				node = node->GetLeftSubnode();
			}
			else if (nodeKey < key)
			{
				node = node->GetRightSubnode();
			}
			else
			{
				return (MapElement<type>::Cast(node));
			}
		}

		return (nullptr);
	}

	class HashTableBase;
	class HashTableElementBase;

	struct HashTableBucket
	{
		HashTableElementBase	*firstElement;
		HashTableElementBase	*lastElement;
		HashTableBase			*owningTable;
	};

	// An element of a hash table, keeping its hash value; it leaves its table when destroyed.
	class HashTableElementBase
	{
		friend class HashTableBase;

		private:

			HashTableElementBase	*prevHashElement;
			HashTableElementBase	*nextHashElement;
			HashTableBucket			*owningBucket;
			uint32					hashValue;

		protected:

			HashTableElementBase()
			{
				prevHashElement = nullptr;
				nextHashElement = nullptr;
				owningBucket = nullptr;
				hashValue = 0;
			}

			HashTableElementBase(const HashTableElementBase&) = delete;
			HashTableElementBase& operator =(const HashTableElementBase&) = delete;

		public:

			virtual ~HashTableElementBase();

			uint32 GetHashValue(void) const
			{
				return (hashValue);
			}

			// The neighbours in the element's bucket.
			HashTableElementBase *Previous(void) const
			{
				return (prevHashElement);
			}

			HashTableElementBase *Next(void) const
			{
				return (nextHashElement);
			}

			HashTableBase *GetOwningTable(void) const
			{
				return ((owningBucket) ? owningBucket->owningTable : nullptr);
			}
	};

	// Buckets of elements by hash value. The table grows (doubling its buckets) when its element count reaches
	// the bucket count times the load factor. A table owns its elements: destroying it deletes them.
	class HashTableBase
	{
		friend class HashTableElementBase;

		private:

			int32				elementCount;
			int32				bucketCount;		// a power of two
			int32				growThreshold;
			HashTableBucket		*bucketArray;

			static void AppendToBucket(HashTableBucket *bucket, HashTableElementBase *element);
			void Grow(void);

		protected:

			HashTableBase(int32 buckets, int32 loadFactor);

			HashTableBase(const HashTableBase&) = delete;
			HashTableBase& operator =(const HashTableBase&) = delete;

			// Takes the element out of whatever table holds it first.
			void Insert(HashTableElementBase *element, uint32 hash);
			void Remove(HashTableElementBase *element);

		public:

			virtual ~HashTableBase();

			int32 GetElementCount(void) const
			{
				return (elementCount);
			}

			int32 GetBucketCount(void) const
			{
				return (bucketCount);
			}

			// Lookups walk the bucket of a hash value and compare the stored hash and the key.
			HashTableElementBase *GetFirstBucketElement(uint32 hash) const
			{
				return (bucketArray[hash & (bucketCount - 1)].firstElement);
			}
	};

	template <class type> class HashTable;

	template <class type> class HashTableElement : public HashTableElementBase
	{
		protected:

			HashTableElement() = default;

		public:

			static type *Cast(HashTableElementBase *element)
			{
				return (static_cast<type *>(static_cast<HashTableElement<type> *>(element)));
			}

			type *Previous(void) const
			{
				return (Cast(HashTableElementBase::Previous()));
			}

			type *Next(void) const
			{
				return (Cast(HashTableElementBase::Next()));
			}

			HashTable<type> *GetOwningTable(void) const
			{
				return (static_cast<HashTable<type> *>(HashTableElementBase::GetOwningTable()));
			}
	};

	template <class type> class HashTable : public HashTableBase
	{
		public:

			HashTable(int32 buckets, int32 loadFactor) : HashTableBase(buckets, loadFactor) {}

			void Insert(HashTableElement<type> *element, uint32 hash)
			{
				HashTableBase::Insert(element, hash);
			}

			void Remove(HashTableElement<type> *element)
			{
				HashTableBase::Remove(element);
			}

			type *GetFirstBucketElement(uint32 hash) const
			{
				return (HashTableElement<type>::Cast(HashTableBase::GetFirstBucketElement(hash)));
			}

			// The element with this hash whose GetKey() equals the key, or null.
			template <typename keyType> type *Find(const keyType& key, uint32 hash) const
			{
				type *element = GetFirstBucketElement(hash);
				while ((element) && ((element->GetHashValue() != hash) || (!(element->GetKey() == key))))
				{
					element = element->Next();
				}

				return (element);
			}
	};

	class GraphNodeBase;
	class GraphEdgeBase;

	// The part of an edge that sits in its start node's outgoing list.
	class GraphEdgeHead : public ListElement<GraphEdgeHead>
	{
		friend class GraphEdgeBase;

		private:

			GraphNodeBase		*startNode;

			explicit GraphEdgeHead(GraphNodeBase *node)
			{
				startNode = node;
			}
	};

	// The part of an edge that sits in its finish node's incoming list.
	class GraphEdgeTail : public ListElement<GraphEdgeTail>
	{
		friend class GraphEdgeBase;

		private:

			GraphNodeBase		*finishNode;

			explicit GraphEdgeTail(GraphNodeBase *node)
			{
				finishNode = node;
			}
	};

	// A directed edge, always in both of its nodes' lists or in neither.
	class GraphEdgeBase : public GraphEdgeHead, public GraphEdgeTail
	{
		protected:

			GraphEdgeBase(GraphNodeBase *start, GraphNodeBase *finish);

		public:

			~GraphEdgeBase() override;

			// Takes the edge out of both nodes' lists.
			void Detach(void) override;

			GraphNodeBase *GetStartNode(void) const
			{
				return (startNode);
			}

			GraphNodeBase *GetFinishNode(void) const
			{
				return (finishNode);
			}

			GraphEdgeBase *GetNextOutgoingEdge(void) const
			{
				return (static_cast<GraphEdgeBase *>(GraphEdgeHead::Next()));
			}

			GraphEdgeBase *GetNextIncomingEdge(void) const
			{
				return (static_cast<GraphEdgeBase *>(GraphEdgeTail::Next()));
			}
	};

	// A node of a directed graph; destroying it deletes every edge that arrives at it or leaves it.
	class GraphNodeBase : public ListElement<GraphNodeBase>
	{
		friend class GraphEdgeBase;

		private:

			List<GraphEdgeHead>		outgoingEdgeList;
			List<GraphEdgeTail>		incomingEdgeList;

		protected:

			GraphNodeBase() = default;

		public:

			~GraphNodeBase() override;

			GraphEdgeBase *GetFirstOutgoingEdge(void) const
			{
				return (static_cast<GraphEdgeBase *>(outgoingEdgeList.First()));
			}

			GraphEdgeBase *GetFirstIncomingEdge(void) const
			{
				return (static_cast<GraphEdgeBase *>(incomingEdgeList.First()));
			}

			// The edge from this node to the given one, or the edge arriving here from it; null when there is none.
			GraphEdgeBase *FindOutgoingEdge(const GraphNodeBase *finish) const;
			GraphEdgeBase *FindIncomingEdge(const GraphNodeBase *start) const;
	};

	// The nodes of a graph, in a list that owns them.
	class GraphBase
	{
		private:

			List<GraphNodeBase>		nodeList;

		protected:

			GraphBase() = default;

		public:

			GraphNodeBase *GetFirstNode(void) const
			{
				return (nodeList.First());
			}

			GraphNodeBase *GetLastNode(void) const
			{
				return (nodeList.Last());
			}

			void AddNode(GraphNodeBase *node)
			{
				nodeList.Append(node);
			}

			int32 GetNodeCount(void) const
			{
				return (nodeList.GetElementCount());
			}

			void Purge(void)
			{
				nodeList.Purge();
			}

			// Whether other can be reached from node along outgoing edges (a node does not reach itself by
			// merely being there). The visited nodes move to the end of the node list.
			bool Predecessor(GraphNodeBase *node, const GraphNodeBase *other);
	};

	template <class nodeType, class edgeType> class GraphNode : public GraphNodeBase
	{
		protected:

			GraphNode() = default;

		public:

			static nodeType *Cast(GraphNodeBase *node)
			{
				return (static_cast<nodeType *>(static_cast<GraphNode<nodeType, edgeType> *>(node)));
			}

			nodeType *Previous(void) const
			{
				return (Cast(GraphNodeBase::Previous()));
			}

			nodeType *Next(void) const
			{
				return (Cast(GraphNodeBase::Next()));
			}

			edgeType *GetFirstOutgoingEdge(void) const
			{
				return (static_cast<edgeType *>(GraphNodeBase::GetFirstOutgoingEdge()));
			}

			edgeType *GetFirstIncomingEdge(void) const
			{
				return (static_cast<edgeType *>(GraphNodeBase::GetFirstIncomingEdge()));
			}

			edgeType *FindOutgoingEdge(const GraphNodeBase *finish) const
			{
				return (static_cast<edgeType *>(GraphNodeBase::FindOutgoingEdge(finish)));
			}

			edgeType *FindIncomingEdge(const GraphNodeBase *start) const
			{
				return (static_cast<edgeType *>(GraphNodeBase::FindIncomingEdge(start)));
			}
	};

	// Constructing an edge links it into both nodes' lists.
	template <class nodeType, class edgeType> class GraphEdge : public GraphEdgeBase
	{
		protected:

			GraphEdge(GraphNode<nodeType, edgeType> *start, GraphNode<nodeType, edgeType> *finish) : GraphEdgeBase(start, finish) {}

		public:

			nodeType *GetStartNode(void) const
			{
				return (GraphNode<nodeType, edgeType>::Cast(GraphEdgeBase::GetStartNode()));
			}

			nodeType *GetFinishNode(void) const
			{
				return (GraphNode<nodeType, edgeType>::Cast(GraphEdgeBase::GetFinishNode()));
			}

			edgeType *GetNextOutgoingEdge(void) const
			{
				return (static_cast<edgeType *>(GraphEdgeBase::GetNextOutgoingEdge()));
			}

			edgeType *GetNextIncomingEdge(void) const
			{
				return (static_cast<edgeType *>(GraphEdgeBase::GetNextIncomingEdge()));
			}
	};

	// A graph owns its nodes: destroying it deletes them and, through them, every edge.
	template <class nodeType, class edgeType> class Graph : public GraphBase
	{
		public:

			Graph() = default;

			nodeType *GetFirstNode(void) const
			{
				return (GraphNode<nodeType, edgeType>::Cast(GraphBase::GetFirstNode()));
			}

			nodeType *GetLastNode(void) const
			{
				return (GraphNode<nodeType, edgeType>::Cast(GraphBase::GetLastNode()));
			}

			void AddNode(GraphNode<nodeType, edgeType> *node)
			{
				GraphBase::AddNode(node);
			}
	};

	// The untyped part of Array: the storage is one block of the main heap holding exactly the reserved count.
	class ArrayBase
	{
		protected:

			int32		elementCount;
			int32		reservedCount;
			void		*arrayStorage;		// null until something is reserved

			ArrayBase(int32 reserve, machine_size elementSize);
			~ArrayBase();

			ArrayBase(const ArrayBase&) = delete;
			ArrayBase& operator =(const ArrayBase&) = delete;

			// Sets the element count, growing the storage when needed and copying *init into each new element
			// when init is given; false, changing nothing, when memory ran out.
			bool Resize(int32 count, machine_size elementSize, const void *init);

		public:

			int32 GetElementCount(void) const
			{
				return (elementCount);
			}

			int32 GetReservedCount(void) const
			{
				return (reservedCount);
			}
	};

	// Plain values (integers, pointers, small records) in one growable block. Elements are copied by assignment
	// and never destroyed, and the storage never shrinks. Indices are not checked.
	template <class type> class Array : public ArrayBase
	{
		static_assert(std::is_trivially_copyable_v<type>, "Array elements are copied as plain values and never destroyed");

		public:

			explicit Array(int32 reserve = 0) : ArrayBase(reserve, sizeof(type)) {}

			operator type *(void)
			{
				return (static_cast<type *>(arrayStorage));
			}

			operator const type *(void) const
			{
				return (static_cast<const type *>(arrayStorage));
			}

			// New elements from the old count on become copies of *init when it is given. Returns false, changing
			// nothing, when the storage cannot grow.
			bool SetElementCount(int32 count, const type *init = nullptr);
	};

	template <class type> bool Array<type>::SetElementCount(int32 count, const type *init)
	{
		if (!init)
		{
			return (Resize(count, sizeof(type), nullptr));
		}

		// init may point into the storage that growing replaces.
		type value = *init;
		return (Resize(count, sizeof(type), &value));
	}
}
