#include "world/NodeTree.h"
#include "controllers/Controller.h"
#include "core/File.h"
#include "core/FileMgr.h"
#include "world/Manipulator.h"
#include "world/Property.h"
#include "world/Registration.h"
#include "world/World.h"
#include "world/Zone.h"

#include <cstring>
#include <optional>
#include <unordered_set>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kNodeChunkData				= 'DATA',
		kNodeChunkManipulator		= 'MTOR',
		kNodeChunkController		= 'CTRL',
		kNodeChunkConnector			= 'CONN',
		kNodeChunkProperty			= 'PROP',
		kNodeChunkPropertyObject	= 'POBJ'
	};

	// Super node index, object index, node flags and the 16 floats of the node transform.
	constexpr uint32 kNodeDataSize = 12 + sizeof(Transform4D);
	static_assert(kNodeDataSize == 76);

	// Key, required node type, required subtype and target index.
	constexpr uint32 kConnectorDataSize = 16;

	// The only kind of object that a 'POBJ' chunk may name.
	constexpr Type kPropertyObjectType = 'PROP';

	// The base world name field: at most 95 characters and a terminator, padded to a multiple of 4.
	constexpr uint32 kMaxBaseWorldNameField = Node::kMaxBaseWorldNameLength + 1;
	static_assert(Node::kMaxBaseWorldNameLength == kMaxResourceNameLength);

	inline const uint8 *GetCursor(const Unpacker& data)
	{
		return (static_cast<const uint8 *>(data.GetCursor()));
	}

	inline bool ValidByteOrder(int32 marker)
	{
		return ((marker == kPackNativeOrder) || ((uint32) marker == ReverseBytes((uint32) kPackNativeOrder)));
	}

	void LinkConnector(Node *node, void *cookie);
}

namespace Kz
{
	// Reads a node's own chunk list into its data. Defined in the class so that the reader of plain node records can
	// take it in: the node's own functions it cannot, as the engine is built position independent.
	class NodeReader
	{
		public:

			// The node data where it lies: super node index, object index, node flags and node transform.
			static void SetNodeData(Node *node, const void *record, bool foreign)
			{
				const uint8 *bytes = static_cast<const uint8 *>(record);
				uint32 word[3];
				memcpy(word, bytes, sizeof(word));
				memcpy(&node->nodeTransform, bytes + sizeof(word), sizeof(Transform4D));
				if (foreign)
				{
					ReverseWords(word, 3);
					ReverseWords(&node->nodeTransform, 16);
				}

				node->memberState |= Node::kStateTransformInputChanged;
				node->nodeIndex = (int32) word[0];
				node->objectIndex = (int32) word[1];
				node->nodeFlags = word[2];
			}

			// A 'PROP' chunk whose data is a name property in the form every writer stores and nothing more, read as
			// the chunk loop would read it: the chunk's byte count, or 0, with nothing read, for any other chunk.
			static uint32 UnpackPlainName(Node *node, const uint8 *chunk, uint32 available, bool foreign)
			{
				uint32 header[3];
				memcpy(header, chunk, sizeof(header));
				if (foreign)
				{
					ReverseWords(header, 3);
				}

				uint32 chunkSize = header[1];
				if ((header[0] != kNodeChunkProperty) || (header[2] != 'NAME') || (chunkSize < 4) || (chunkSize > available - sizeof(ChunkHeader)))
				{
					return (0);
				}

				NameProperty *property = new NameProperty;
				if (!property)
				{
					return (0);
				}

				if (property->UnpackPlainForm(chunk + sizeof(header), chunkSize - 4, foreign) != chunkSize - 4)
				{
					delete property;
					return (0);
				}

				// A second property of a type the node has already is dropped; the first stays.
				if (!node->AddProperty(property))
				{
					delete property;
				}

				return (sizeof(ChunkHeader) + chunkSize);
			}

			// A 'CONN' chunk, read as the chunk loop would read it: the chunk's byte count, or 0, with nothing read,
			// for any other chunk.
			static uint32 UnpackConnector(Node *node, Unpacker& data, const uint8 *chunk, uint32 available, bool foreign)
			{
				// Chunk type and size, key, required type and subtype, target index.
				uint32 word[6];
				if (available < sizeof(word))
				{
					return (0);
				}

				memcpy(word, chunk, sizeof(word));
				if (foreign)
				{
					ReverseWords(word, 6);
				}

				uint32 chunkSize = word[1];
				if ((word[0] != kNodeChunkConnector) || (chunkSize < kConnectorDataSize) || (chunkSize > available - sizeof(ChunkHeader)))
				{
					return (0);
				}

				Connector *connector = new Connector(word[2], word[3], word[4], 0);
				data.AddNodeLink((int32) word[5], &LinkConnector, connector);
				node->AddConnector(connector);
				return (sizeof(ChunkHeader) + chunkSize);
			}

			// Whether a chunk list starts with a 'DATA' chunk of the node data's size; the data must hold its header.
			static bool LeadsWithData(const uint8 *chunk, bool foreign)
			{
				uint32 header[2];
				memcpy(header, chunk, sizeof(header));
				if (foreign)
				{
					ReverseWords(header, 2);
				}

				return ((header[0] == kNodeChunkData) && (header[1] == kNodeDataSize));
			}

			// A plain node for a chunk list of available bytes. When the list leads with the node data, which then
			// always fills the transform, the transform is left unset.
			static Node *NewPlainNode(const uint8 *chunk, uint32 available, bool foreign)
			{
				if ((available >= sizeof(ChunkHeader) + kNodeDataSize) && (LeadsWithData(chunk, foreign)))
				{
					return (new Node(Node::TransformFollows{}));
				}

				return (new Node);
			}

			// Every writer puts the 'DATA' chunk first, and most nodes have nothing after it but a connector, a name
			// and the terminator: these are read here without the chunk loop, and the cursor is moved once. True
			// when the whole list was read; otherwise the loop reads what is left.
			[[gnu::always_inline]] static bool UnpackLeadingChunks(Node *node, Unpacker& data)
			{
				constexpr uint32 kDataChunkSize = sizeof(ChunkHeader) + kNodeDataSize;
				uint32 available = data.GetRemainingSize();
				if ((data.GetResult() != kEngineOkay) || (available < kDataChunkSize))
				{
					return (false);
				}

				const uint8 *start = GetCursor(data);
				bool foreign = data.Foreign();
				if (!LeadsWithData(start, foreign))
				{
					return (false);
				}

				SetNodeData(node, start + sizeof(ChunkHeader), foreign);
				uint32 read = kDataChunkSize;
				for (;;)
				{
					// Room for a property chunk's header and its property type, or for the terminator.
					if (available - read < sizeof(ChunkHeader) + 4)
					{
						break;
					}

					// The terminator's type alone ends a list, in either byte order.
					uint32 type;
					memcpy(&type, start + read, 4);
					if (type == 0)
					{
						data.Skip(read + sizeof(ChunkHeader));
						return (true);
					}

					uint32 size = UnpackPlainName(node, start + read, available - read, foreign);
					if (size == 0)
					{
						size = UnpackConnector(node, data, start + read, available - read, foreign);
						if (size == 0)
						{
							break;
						}
					}

					read += size;
				}

				data.Skip(read);
				return (false);
			}

			// Out of line, so that the common record reads without the loop's registers.
			[[gnu::noinline]] static void UnpackChunks(Node *node, Unpacker& data, uint32 unpackFlags)
			{
				Packable::UnpackChunkList(node, &Node::UnpackChunk, data, unpackFlags);
			}

			[[gnu::always_inline]] static void Unpack(Node *node, Unpacker& data, uint32 unpackFlags)
			{
				if (!UnpackLeadingChunks(node, data))
				{
					UnpackChunks(node, data, unpackFlags);
				}

				if (unpackFlags & kPackSelected)
				{
					node->SetNodeFlags(node->GetNodeFlags() | Node::kNodeNonpersistent);
				}
			}
	};
}

namespace
{
	// A list of objects that only borrows them: they stand in it while a tree is written.
	class BorrowedObjectList : public List<Object>
	{
		public:

			BorrowedObjectList() = default;

			~BorrowedObjectList()
			{
				RemoveAll();
			}
	};

	// A block of the main heap that a writer fills or a reader reads into.
	class DataBuffer
	{
		private:

			uint8		*bufferData = nullptr;
			uint32		bufferSize = 0;

		public:

			DataBuffer() = default;
			DataBuffer(const DataBuffer&) = delete;
			DataBuffer& operator =(const DataBuffer&) = delete;

			~DataBuffer()
			{
				Heap::Release(bufferData, true);
			}

			uint8 *GetData(void) const
			{
				return (bufferData);
			}

			uint32 GetSize(void) const
			{
				return (bufferSize);
			}

			bool Allocate(uint32 size)
			{
				// Never empty, so that a buffer of no bytes still has a valid address.
				bufferData = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate((size != 0) ? size : 4, kMemBlockArray));
				bufferSize = size;
				return (bufferData != nullptr);
			}
	};

	// The objects that a tree writer collects, each once, in the order they will be numbered.
	class LinkObjectCollection
	{
		public:

			BorrowedObjectList						objectList;
			std::unordered_set<const Object *>		expandedSet;
	};

	// Appends the objects the node uses, each followed by the objects it uses in turn. An object collected
	// already moves to the end, as appending it to a list does. Each object is asked for its own objects once
	// only, so objects that refer to each other cannot keep the walk going.
	void CollectLinkObjects(const Node *node, LinkObjectCollection *collection)
	{
		BorrowedObjectList pending;
		node->GetLinkObjects(&pending);
		while (Object *object = pending.First())
		{
			collection->objectList.Append(object);
			if (collection->expandedSet.insert(object).second)
			{
				object->GetLinkObjects(&pending);
			}
		}
	}

	Node *FirstPersistentNode(Node *root)
	{
		return ((root->GetNodeFlags() & Node::kNodeNonpersistent) ? nullptr : root);
	}

	// The next node of the root's subtree in pre-order, passing over every node that is not persistent together
	// with its subtree.
	Node *NextPersistentNode(const Node *root, const Node *node)
	{
		Node *next = root->GetNextNode(node);
		while ((next) && (next->GetNodeFlags() & Node::kNodeNonpersistent))
		{
			next = root->GetNextLevelNode(next);
		}

		return (next);
	}

	bool Selected(const Node *node)
	{
		const Manipulator *manipulator = node->GetManipulator();
		return ((manipulator) && (manipulator->GetManipulatorState() & Manipulator::kManipulatorSelected));
	}

	template <class type> bool AppendElement(Array<type>& array, const type& element)
	{
		int32 count = array.GetElementCount();
		if (!array.SetElementCount(count + 1))
		{
			return (false);
		}

		array[count] = element;
		return (true);
	}

	// The nodes that a writer packs, in the order they are numbered, and the objects they use.
	class TreeCollection
	{
		public:

			Array<Node *>			nodeArray;
			LinkObjectCollection	objects;
			uint32					controllerCount = 0;
			bool					collectionFailed = false;

			// Numbers the persistent nodes of the root's subtree (only the selected ones when asked) from 0 and
			// gives every other node of the whole tree index -1, so that a super node or a connector target
			// outside the written set packs as -1 instead of a stale index.
			void Collect(Node *root, uint32 packFlags, bool selectionOnly);

			int32 GetNodeCount(void) const
			{
				return (nodeArray.GetElementCount());
			}

			void NumberObjects(void)
			{
				int32 index = 0;
				for (Object *object = objects.objectList.First(); object; object = object->Next())
				{
					object->SetObjectIndex(index++);
				}
			}
	};

	void TreeCollection::Collect(Node *root, uint32 packFlags, bool selectionOnly)
	{
		Node *top = root;
		while (top->GetSuperNode())
		{
			top = top->GetSuperNode();
		}

		for (Node *node = top; node; node = top->GetNextNode(node))
		{
			node->SetNodeIndex(-1);
		}

		for (Node *node = FirstPersistentNode(root); node; node = NextPersistentNode(root, node))
		{
			if ((selectionOnly) && (!Selected(node)))
			{
				continue;
			}

			CollectLinkObjects(node, &objects);
			node->SetNodeIndex(nodeArray.GetElementCount());
			if (!AppendElement(nodeArray, node))
			{
				collectionFailed = true;
				return;
			}

			Controller *controller = node->GetController();
			if (controller)
			{
				if (packFlags & kPackInitialize)
				{
					controller->SetControllerIndex(-1);
					controllerCount++;
				}
				else if (controller->GetControllerIndex() >= (int32) controllerCount)
				{
					controllerCount = (uint32) controller->GetControllerIndex() + 1;
				}
			}
		}
	}

	uint32 GetRecordBodySize(const Packable *packable, uint32 packFlags)
	{
		return (packable->GetPackTypeSize() + packable->GetPackSize(packFlags));
	}

	// A record: the body size, the type data and the chunk lists. False when the body came out at another size
	// than the one measured, which would move every position after it.
	bool PackRecord(Packer& data, const Packable *packable, uint32 bodySize, uint32 packFlags)
	{
		data << bodySize;
		uint32 start = data.GetSize();
		packable->PackType(data);
		packable->Pack(data, packFlags);
		return (data.GetSize() - start == bodySize);
	}

	// The body sizes of the objects and nodes of a collection, measured once, and the data they make.
	class TreeLayout
	{
		public:

			Array<uint32>	objectSize;
			Array<uint32>	nodeSize;
			uint64			objectBytes = 0;
			uint64			nodeBytes = 0;

			bool Measure(const TreeCollection& tree, uint32 packFlags);

			uint64 GetImageSize(bool offsetTable, int32 objectCount) const
			{
				uint64 size = kNodeTreeHeaderSize + objectBytes + nodeBytes;
				return ((offsetTable) ? size + (uint64) (objectCount + 1) * 4 : size);
			}
	};

	bool TreeLayout::Measure(const TreeCollection& tree, uint32 packFlags)
	{
		for (const Object *object = tree.objects.objectList.First(); object; object = object->Next())
		{
			uint32 size = GetRecordBodySize(object, packFlags);
			if (!AppendElement(objectSize, size))
			{
				return (false);
			}

			objectBytes += 4 + (uint64) size;
		}

		for (int32 i = 0; i < tree.GetNodeCount(); i++)
		{
			uint32 size = GetRecordBodySize(tree.nodeArray[i], packFlags);
			if (!AppendElement(nodeSize, size))
			{
				return (false);
			}

			nodeBytes += 4 + (uint64) size;
		}

		return (true);
	}

	// A node-tree file, or the memory form without its offset table.
	EngineResult WriteTree(const TreeCollection& tree, const TreeLayout& layout, uint32 packFlags, bool offsetTable, Packer& data)
	{
		int32 objectCount = layout.objectSize.GetElementCount();
		data.WriteHeader(kNodeTreeVersion);
		data << tree.controllerCount << (uint32) objectCount << (uint32) tree.GetNodeCount() << (uint32) ((offsetTable) ? objectCount + 1 : 0);

		if (offsetTable)
		{
			uint32 position = kNodeTreeHeaderSize + (uint32) (objectCount + 1) * 4;
			for (int32 i = 0; i < objectCount; i++)
			{
				data << position;
				position += 4 + layout.objectSize[i];
			}

			data << position;
		}

		bool sizesHeld = true;
		int32 i = 0;
		for (const Object *object = tree.objects.objectList.First(); object; object = object->Next(), i++)
		{
			sizesHeld &= PackRecord(data, object, layout.objectSize[i], packFlags);
		}

		for (i = 0; i < tree.GetNodeCount(); i++)
		{
			sizesHeld &= PackRecord(data, tree.nodeArray[i], layout.nodeSize[i], packFlags);
		}

		if (data.Overflowed())
		{
			return (kNodeTreeTooLarge);
		}

		return ((sizesHeld) ? kEngineOkay : kPackDataInvalid);
	}

	// The whole node-tree file in one buffer.
	EngineResult BuildTreeImage(Node *root, uint32 packFlags, DataBuffer *image)
	{
		TreeCollection tree;
		tree.Collect(root, packFlags, false);
		tree.NumberObjects();

		TreeLayout layout;
		if ((tree.collectionFailed) || (!layout.Measure(tree, packFlags)))
		{
			return (kNodeTreeTooLarge);
		}

		uint64 size = layout.GetImageSize(true, layout.objectSize.GetElementCount());
		if ((size > 0xFFFFFFFFU) || (!image->Allocate((uint32) size)))
		{
			return (kNodeTreeTooLarge);
		}

		Packer data(image->GetData(), image->GetSize());
		return (WriteTree(tree, layout, packFlags, true, data));
	}

	// New objects of a delta world get the indices after the base world's; afterwards they are -1 again, on
	// every path out of the writer.
	class DeltaNumbering
	{
		private:

			const List<Object>	*objectList;

		public:

			int32		firstNewIndex = 0;
			int32		objectBound = 0;
			int32		writtenCount = 0;

			explicit DeltaNumbering(const List<Object> *list);

			~DeltaNumbering()
			{
				for (Object *object = objectList->First(); object; object = object->Next())
				{
					if (object->GetObjectIndex() >= firstNewIndex)
					{
						object->SetObjectIndex(-1);
					}
				}
			}
	};

	DeltaNumbering::DeltaNumbering(const List<Object> *list)
	{
		objectList = list;

		int32 highest = -1;
		for (const Object *object = list->First(); object; object = object->Next())
		{
			int32 index = object->GetObjectIndex();
			highest = (index > highest) ? index : highest;
			writtenCount += (index != -1) && (object->GetModifiedFlag());
		}

		firstNewIndex = highest + 1;
		objectBound = firstNewIndex;
		for (Object *object = list->First(); object; object = object->Next())
		{
			if (object->GetObjectIndex() == -1)
			{
				object->SetObjectIndex(objectBound++);
				object->SetModifiedFlag(true);
				writtenCount++;
			}
		}
	}

	// The whole delta world in one buffer.
	EngineResult BuildDeltaImage(Node *root, const char *baseWorldName, DataBuffer *image)
	{
		EngineResult result = ResourceMgr::CheckResourceName(baseWorldName);
		if (result != kEngineOkay)
		{
			return (result);
		}

		TreeCollection tree;
		tree.Collect(root, 0, false);
		if (tree.collectionFailed)
		{
			return (kNodeTreeTooLarge);
		}

		DeltaNumbering numbering(&tree.objects.objectList);

		TreeLayout layout;
		if (!layout.Measure(tree, 0))
		{
			return (kNodeTreeTooLarge);
		}

		uint32 nameLength = (uint32) Text::GetTextLength(baseWorldName);
		uint32 nameSize = (nameLength + 4) & ~3U;

		uint64 size = kDeltaTreeHeaderSize + nameSize + layout.nodeBytes;
		int32 i = 0;
		for (const Object *object = tree.objects.objectList.First(); object; object = object->Next(), i++)
		{
			size += (object->GetModifiedFlag()) ? 8 + (uint64) layout.objectSize[i] : 0;
		}

		if ((size > 0xFFFFFFFFU) || (!image->Allocate((uint32) size)))
		{
			return (kNodeTreeTooLarge);
		}

		Packer data(image->GetData(), image->GetSize());
		data.WriteHeader(kNodeTreeVersion);
		data << tree.controllerCount << (uint32) numbering.objectBound << (uint32) numbering.writtenCount << (uint32) tree.GetNodeCount() << nameSize;
		data.WriteData(baseWorldName, nameLength);
		data.WriteZero(nameSize - nameLength);

		bool sizesHeld = true;
		i = 0;
		for (const Object *object = tree.objects.objectList.First(); object; object = object->Next(), i++)
		{
			if (object->GetModifiedFlag())
			{
				data << object->GetObjectIndex();
				sizesHeld &= PackRecord(data, object, layout.objectSize[i], 0);
			}
		}

		for (i = 0; i < tree.GetNodeCount(); i++)
		{
			sizesHeld &= PackRecord(data, tree.nodeArray[i], layout.nodeSize[i], 0);
		}

		if (data.Overflowed())
		{
			return (kNodeTreeTooLarge);
		}

		return ((sizesHeld) ? kEngineOkay : kPackDataInvalid);
	}

	// Writes under a temporary name and renames the finished file over the real one.
	EngineResult WriteFileReplacing(const char *name, const DataBuffer& image)
	{
		String<FileName::kMaxFileNameLength> temporaryName(name);
		if (Text::GetTextLength(name) >= FileName::kMaxFileNameLength)
		{
			return (kFileCreateFailed);
		}

		temporaryName += "~";

		File file;
		EngineResult result = file.Open(temporaryName, kFileCreate);
		if (result != kEngineOkay)
		{
			return (result);
		}

		result = file.Write(image.GetData(), image.GetSize());
		file.Close();
		if (result == kEngineOkay)
		{
			result = FileMgr::RenameFile(temporaryName, name);
		}

		if (result != kEngineOkay)
		{
			FileMgr::DeleteFile(temporaryName);
		}

		return (result);
	}

	// A table of what a reader built, by record index; all entries are null at first.
	template <class type> class RecordTable
	{
		protected:

			Array<type *>		entryArray;

		public:

			bool Allocate(int32 count)
			{
				type *none = nullptr;
				return (entryArray.SetElementCount(count, &none));
			}

			int32 GetCount(void) const
			{
				return (entryArray.GetElementCount());
			}

			type *& operator [](int32 index)
			{
				return (entryArray[index]);
			}
	};

	// The object table of a tree reader. Each entry holds one reference, dropped from the last entry to the first
	// when the table dies; objects that nodes took survive through the nodes' references.
	class ObjectTable : public RecordTable<Object>
	{
		public:

			~ObjectTable()
			{
				for (int32 i = entryArray.GetElementCount() - 1; i >= 0; i--)
				{
					if (entryArray[i])
					{
						entryArray[i]->Release();
					}
				}
			}
	};

	// Objects taken out of a table while a delta world is read: links queued by their unpacking still name them,
	// so they are released only when the reader is done.
	class RetiredObjects
	{
		private:

			Array<Object *>		objectArray;

		public:

			~RetiredObjects()
			{
				for (int32 i = 0; i < objectArray.GetElementCount(); i++)
				{
					objectArray[i]->Release();
				}
			}

			// False when there was no room: the caller then releases the object itself.
			bool Retire(Object *object)
			{
				return (AppendElement(objectArray, object));
			}
	};

	// The node table of a tree reader. Each node is checked and linked into its tree right after it is read, while
	// it is still in the cache: a tree of many nodes is far larger than the cache, and going over the nodes again
	// for each step costs more than reading them. Until the reader is done, the table owns the nodes: the root
	// owns those linked below it, the table the others.
	class NodeTable : public RecordTable<Node>
	{
		private:

			enum : uint8
			{
				kNodeUnlinked,
				kNodeLinked,
				// Without its super node or object: left out of the links and deleted once they are resolved.
				// It may still be linked below its super node, which it leaves when it is deleted.
				kNodeDead
			};

			Array<int32>	depthArray;
			Array<uint8>	stateArray;

			Node			*rootNode = nullptr;
			int32			deadCount = 0;
			bool			indexFault = false;
			bool			depthFault = false;
			bool			ownsNodes = true;

			bool CheckIndices(int32 index, int32 objectCount, uint32 controllerCount) const;
			void Link(int32 index, ObjectTable& objects);

		public:

			~NodeTable();

			bool Allocate(int32 count);

			// Checks the indices of the node just read, and links it into its tree while no check has failed.
			void Place(int32 index, ObjectTable& objects, uint32 controllerCount);

			// Any index out of range counts before a tree too deep.
			EngineResult GetFault(void) const
			{
				return ((indexFault) ? kNodeTreeInvalid : ((depthFault) ? kNodeTreeTooDeep : kEngineOkay));
			}

			void SetIndexFault(void)
			{
				indexFault = true;
			}

			Node *GetRoot(void) const
			{
				return (rootNode);
			}

			// The node of an index, null for a dead one.
			Node *GetLiveNode(int32 index) const
			{
				return ((stateArray[index] != kNodeDead) ? entryArray[index] : nullptr);
			}

			// None of the dead nodes is below another: a node whose super node died is never linked to it.
			void DeleteDeadNodes(void);

			void Disown(void)
			{
				ownsNodes = false;
			}
	};

	NodeTable::~NodeTable()
	{
		if (!ownsNodes)
		{
			return;
		}

		DeleteDeadNodes();
		for (int32 i = 0; i < entryArray.GetElementCount(); i++)
		{
			if (stateArray[i] == kNodeUnlinked)
			{
				delete entryArray[i];
			}
		}

		delete rootNode;
	}

	bool NodeTable::Allocate(int32 count)
	{
		uint8 unlinked = kNodeUnlinked;
		return ((RecordTable<Node>::Allocate(count)) && (depthArray.SetElementCount(count)) && (stateArray.SetElementCount(count, &unlinked)));
	}

	void NodeTable::DeleteDeadNodes(void)
	{
		// Sound data has none: the table is not walked again for nothing.
		if (deadCount == 0)
		{
			return;
		}

		for (int32 i = 0; i < entryArray.GetElementCount(); i++)
		{
			if (stateArray[i] == kNodeDead)
			{
				delete entryArray[i];
				entryArray[i] = nullptr;
				stateArray[i] = kNodeUnlinked;
			}
		}

		deadCount = 0;
	}

	// A super node before the node (so the tree has no cycle and every super node is built first), one root,
	// objects within the table and controllers below the count.
	bool NodeTable::CheckIndices(int32 index, int32 objectCount, uint32 controllerCount) const
	{
		const Node *node = entryArray[index];
		int32 superIndex = node->GetNodeIndex();
		if (superIndex == -1)
		{
			if (rootNode)
			{
				return (false);
			}
		}
		else if ((superIndex < 0) || (superIndex >= index))
		{
			return (false);
		}

		int32 objectIndex = node->GetObjectIndex();
		if ((objectIndex < -1) || (objectIndex >= objectCount))
		{
			return (false);
		}

		const Controller *controller = node->GetController();
		return ((!controller) || ((controller->GetControllerIndex() >= -1) && ((int64) controller->GetControllerIndex() < (int64) controllerCount)));
	}

	void NodeTable::Place(int32 index, ObjectTable& objects, uint32 controllerCount)
	{
		Node *node = entryArray[index];
		depthArray[index] = 0;
		if (!node)
		{
			return;
		}

		if (!CheckIndices(index, objects.GetCount(), controllerCount))
		{
			indexFault = true;
			return;
		}

		// A node lies one level below its super node, which comes before it.
		int32 superIndex = node->GetNodeIndex();
		depthArray[index] = (superIndex == -1) ? 0 : depthArray[superIndex] + 1;
		if (depthArray[index] > kMaxNodeTreeDepth)
		{
			depthFault = true;
		}

		if ((!indexFault) && (!depthFault))
		{
			Link(index, objects);
		}
		else if (superIndex == -1)
		{
			// Only so that a second root is still found; the reader fails.
			rootNode = node;
			stateArray[index] = kNodeLinked;
		}
	}

	void NodeTable::Link(int32 index, ObjectTable& objects)
	{
		Node *node = entryArray[index];
		int32 superIndex = node->GetNodeIndex();
		if (superIndex == -1)
		{
			// The root stays even without its object.
			rootNode = node;
			stateArray[index] = kNodeLinked;
		}
		else
		{
			Node *superNode = GetLiveNode(superIndex);
			if ((!superNode) || (!superNode->AppendSubnode(node)))
			{
				stateArray[index] = kNodeDead;
				deadCount++;
				return;
			}

			stateArray[index] = kNodeLinked;
		}

		int32 objectIndex = node->GetObjectIndex();
		if (objectIndex != -1)
		{
			Object *object = objects[objectIndex];
			if (object)
			{
				node->SetObject(object);
			}
			else if (node != rootNode)
			{
				stateArray[index] = kNodeDead;
				deadCount++;
			}
		}
	}

	// Moves to the end of a record's body; false when the data failed or the record read beyond its body.
	bool FinishRecord(Unpacker& data, const uint8 *bodyEnd)
	{
		if (data.GetResult() != kEngineOkay)
		{
			return (false);
		}

		const uint8 *cursor = GetCursor(data);
		if (cursor > bodyEnd)
		{
			data.Invalidate();
			return (false);
		}

		data.Skip((uint32) (bodyEnd - cursor));
		return (data.GetResult() == kEngineOkay);
	}

	// Reads a record's body size; false, failing the data, when the body would run beyond the limit (the end of
	// the data when it is null).
	bool ReadRecordSize(Unpacker& data, const uint8 *limit, const uint8 **bodyEnd)
	{
		uint32 bodySize;
		data >> bodySize;
		if (data.GetResult() != kEngineOkay)
		{
			return (false);
		}

		const uint8 *bodyStart = GetCursor(data);
		bool beyondLimit = (limit) && ((limit < bodyStart) || (bodySize > (uint32) (limit - bodyStart)));
		if ((beyondLimit) || (bodySize > data.GetRemainingSize()))
		{
			data.Invalidate();
			return (false);
		}

		*bodyEnd = bodyStart + bodySize;
		return (true);
	}

	// One record: its body size, then the type data and chunk lists of what build makes of it, null when nothing
	// builds its kind. False, keeping nothing, when the record is damaged.
	template <class type, class BuildProc, class DiscardProc> bool ReadRecord(Unpacker& data, uint32 unpackFlags, const uint8 *limit, BuildProc build, DiscardProc discard, type **result)
	{
		*result = nullptr;
		const uint8 *bodyEnd;
		if (!ReadRecordSize(data, limit, &bodyEnd))
		{
			return (false);
		}

		type *packable = build(data, unpackFlags);
		if (packable)
		{
			data.Skip(4);
			packable->Unpack(data, unpackFlags);
		}

		if (!FinishRecord(data, bodyEnd))
		{
			if (packable)
			{
				discard(packable);
			}

			return (false);
		}

		*result = packable;
		return (true);
	}

	bool ReadObjectRecord(Unpacker& data, uint32 unpackFlags, const uint8 *limit, Object **result)
	{
		auto build = [](Unpacker& d, uint32 f) -> Object * { return (Object::Construct(d, f)); };
		auto discard = [](Object *object) { object->Release(); };
		return (ReadRecord(data, unpackFlags, limit, build, discard, result));
	}

	// The record of a plain node, most of a world: the body size and the node type are read in one step, and the node
	// is made here and read through a direct call rather than through the factory and the virtual reader. False, with
	// nothing read, for a record of another kind; otherwise true, with the node, or null when it could not be made or
	// the data failed (the unpacker keeps the error).
	bool ReadPlainNodeRecord(Unpacker& data, uint32 unpackFlags, Node **result)
	{
		if ((data.GetResult() != kEngineOkay) || (data.GetRemainingSize() < 8))
		{
			return (false);
		}

		const uint8 *start = GetCursor(data);
		uint32 word[2];
		memcpy(word, start, sizeof(word));
		if (data.Foreign())
		{
			ReverseWords(word, 2);
		}

		if ((word[1] != 0) || (word[0] < 4) || (word[0] > data.GetRemainingSize() - 4))
		{
			return (false);
		}

		const uint8 *bodyEnd = start + 4 + word[0];
		Node *node = NodeReader::NewPlainNode(start + 8, data.GetRemainingSize() - 8, data.Foreign());
		if (node)
		{
			node->SetNodeIndex(-1);
			node->SetObjectIndex(-1);
			data.Skip(8);
			NodeReader::Unpack(node, data, unpackFlags);
			if ((data.GetResult() == kEngineOkay) && (GetCursor(data) == bodyEnd))
			{
				*result = node;
				return (true);
			}
		}

		if (!FinishRecord(data, bodyEnd))
		{
			delete node;
			return (true);
		}

		*result = node;
		return (true);
	}

	// A node record without a 'DATA' chunk reads as a root without an object. False, keeping nothing, when the
	// record is damaged.
	bool ReadNodeRecord(Unpacker& data, uint32 unpackFlags, Node **result)
	{
		*result = nullptr;
		if (ReadPlainNodeRecord(data, unpackFlags, result))
		{
			return (data.GetResult() == kEngineOkay);
		}

		auto build = [](Unpacker& d, uint32 f) -> Node *
		{
			Node *node = Node::Create(d, f);
			if (node)
			{
				node->SetNodeIndex(-1);
				node->SetObjectIndex(-1);
			}

			return (node);
		};

		auto discard = [](Node *node) { delete node; };
		return (ReadRecord(data, unpackFlags, nullptr, build, discard, result));
	}

	bool LinkIndicesInRange(const ObjectLink *link, int32 count)
	{
		for (; link; link = link->Next())
		{
			int32 index = link->GetLinkIndex();
			if ((index < -1) || (index >= count))
			{
				return (false);
			}
		}

		return (true);
	}

	void LinkConnector(Node *node, void *cookie)
	{
		*static_cast<Connector *>(cookie) = node;
	}

	void LinkPropertyObject(Object *object, void *cookie)
	{
		if ((object) && (object->GetObjectType() == kPropertyObjectType))
		{
			static_cast<Node *>(cookie)->AddPropertyObject(static_cast<PropertyObject *>(object));
		}
	}

	// The node chunks other than 'DATA'. Out of line: inlined, their many cases would make every 'DATA' chunk pay
	// for the registers they need.
	[[gnu::noinline]] bool UnpackOtherNodeChunk(Node *node, const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
	{
		switch (chunk->chunkType)
		{
			case kNodeChunkController:
			{
				Controller *newController = Registrable<Controller, ControllerRegistration>::Construct(data, unpackFlags);
				if (!newController)
				{
					return (false);
				}

				// A node has one controller: a second one is damage, not a newer form.
				if (node->GetController())
				{
					delete newController;
					data.Invalidate();
					return (true);
				}

				newController->SetTargetNode(node);
				data.Skip(4);
				newController->Unpack(data, unpackFlags);
				node->SetController(newController);
				return (true);
			}

			case kNodeChunkConnector:
			{
				uint32 key, type, subtype;
				int32 targetIndex;
				data >> key >> type >> subtype >> targetIndex;
				if (data.GetResult() == kEngineOkay)
				{
					Connector *connector = new Connector(key, type, subtype, 0);
					data.AddNodeLink(targetIndex, &LinkConnector, connector);
					node->AddConnector(connector);
				}

				return (false);
			}

			case kNodeChunkManipulator:
			{
				if (!(unpackFlags & kPackEditor))
				{
					return (false);
				}

				Manipulator *newManipulator = Manipulator::Construct(node);
				if (!newManipulator)
				{
					return (false);
				}

				newManipulator->Unpack(data, unpackFlags);
				node->SetManipulator(newManipulator);
				return (true);
			}

			case kNodeChunkProperty:
			{
				Property *property = Property::Construct(data, unpackFlags);
				if (!property)
				{
					return (false);
				}

				data.Skip(4);
				property->Unpack(data, unpackFlags);

				// A second property of a type the node has already is dropped; the first stays.
				if (!node->AddProperty(property))
				{
					delete property;
				}

				return (true);
			}

			case kNodeChunkPropertyObject:
			{
				int32 index;
				data >> index;
				if (data.GetResult() == kEngineOkay)
				{
					data.AddObjectLink(index, &LinkPropertyObject, node);
				}

				return (true);
			}
		}

		return (false);
	}

	void ResolveObjectLinks(const Unpacker& data, ObjectTable& objects)
	{
		for (const ObjectLink *link = data.GetFirstObjectLink(); link; link = link->Next())
		{
			int32 index = link->GetLinkIndex();
			link->ResolveObject((index >= 0) ? objects[index] : nullptr);
		}
	}

	// Reads the node records, checks their indices, links the nodes into their tree, attaches their objects and
	// resolves the queued links. Nodes whose super node or object is missing are deleted once the links are
	// resolved, so that no link is left holding a deleted node. Damaged data counts before an index out of range,
	// and that before a tree too deep, wherever in the data each is found.
	EngineResult UnpackNodes(Unpacker& data, uint32 unpackFlags, int32 nodeCount, uint32 controllerCount, ObjectTable& objects, Node **rootNode)
	{
		NodeTable nodes;
		if (!data.CheckArraySize(nodeCount, 4))
		{
			return (data.GetResult());
		}

		if (!nodes.Allocate(nodeCount))
		{
			return (kNodeTreeTooLarge);
		}

		for (int32 i = 0; i < nodeCount; i++)
		{
			if (!ReadNodeRecord(data, unpackFlags, &nodes[i]))
			{
				return (data.GetResult());
			}

			nodes.Place(i, objects, controllerCount);
		}

		if ((!LinkIndicesInRange(data.GetFirstNodeLink(), nodeCount)) || (!LinkIndicesInRange(data.GetFirstObjectLink(), objects.GetCount())))
		{
			nodes.SetIndexFault();
		}

		EngineResult fault = nodes.GetFault();
		if (fault != kEngineOkay)
		{
			return (fault);
		}

		nodes.Disown();
		ResolveObjectLinks(data, objects);
		for (const ObjectLink *link = data.GetFirstNodeLink(); link; link = link->Next())
		{
			int32 index = link->GetLinkIndex();
			link->ResolveNode((index >= 0) ? nodes.GetLiveNode(index) : nullptr);
		}

		nodes.DeleteDeadNodes();
		Node *root = nodes.GetRoot();
		*rootNode = root;
		return ((root) ? kEngineOkay : kNodeTreeEmpty);
	}

	// The header of stored tree data after the marker and version; a failure when the data failed or its marker
	// is none of the two byte orders.
	EngineResult ReadCounts(Unpacker& data, uint32 *count, int32 countCount)
	{
		for (int32 i = 0; i < countCount; i++)
		{
			data >> count[i];
		}

		if (data.GetResult() != kEngineOkay)
		{
			return (data.GetResult());
		}

		return ((ValidByteOrder(data.GetByteOrder())) ? kEngineOkay : kPackDataInvalid);
	}

	// The header and offset table of a base world, in this machine's order and checked against the size of the
	// resource: entry i is where object record i starts and entry N where the node records start.
	class TreeHeader
	{
		public:

			int32			byteOrder = kPackNativeOrder;
			uint32			version = 0;
			int32			objectCount = 0;
			Array<uint32>	offsetTable;

			uint32 GetRegionStart(void) const
			{
				return (offsetTable[0]);
			}

			uint32 GetRegionSize(void) const
			{
				return (offsetTable[objectCount] - offsetTable[0]);
			}
	};

	EngineResult ReadTreeHeader(ResourceLoader *loader, TreeHeader *header)
	{
		uint32 field[kNodeTreeHeaderSize / 4];
		EngineResult result = loader->Read(field, 0, kNodeTreeHeaderSize);
		if (result != kEngineOkay)
		{
			return (result);
		}

		int32 marker = (int32) field[0];
		if (!ValidByteOrder(marker))
		{
			return (kPackDataInvalid);
		}

		bool foreign = (marker != kPackNativeOrder);
		if (foreign)
		{
			ReverseWords(&field[2], 4);
		}

		uint32 objectCount = field[3];
		uint32 entryCount = field[5];
		uint32 tableSpace = loader->GetSize() - kNodeTreeHeaderSize;
		if ((objectCount >= tableSpace / 4) || (entryCount != objectCount + 1))
		{
			return (kNodeTreeInvalid);
		}

		if (!header->offsetTable.SetElementCount((int32) entryCount))
		{
			return (kNodeTreeTooLarge);
		}

		uint32 *entry = header->offsetTable;
		result = loader->Read(entry, kNodeTreeHeaderSize, entryCount * 4);
		if (result != kEngineOkay)
		{
			return (result);
		}

		if (foreign)
		{
			ReverseWords(entry, entryCount);
		}

		// Records follow the table in order, each holding at least its body size, and end inside the resource.
		if ((entry[0] != kNodeTreeHeaderSize + entryCount * 4) || (entry[objectCount] > loader->GetSize()))
		{
			return (kNodeTreeInvalid);
		}

		for (uint32 i = 0; i < objectCount; i++)
		{
			if ((entry[i + 1] < entry[i]) || (entry[i + 1] - entry[i] < 4))
			{
				return (kNodeTreeInvalid);
			}
		}

		header->byteOrder = marker;
		header->version = field[1];
		header->objectCount = (int32) objectCount;
		return (kEngineOkay);
	}

	// The object table of a delta world: the base world's objects, read from its file into a buffer that spans
	// its object records (only the records needed are read into it) or taken from the loaded world. One unpacker
	// reads the buffer, so the links that the base objects queue are resolved once the table is complete.
	class BaseObjectTable
	{
		public:

			ObjectTable					objectTable;
			int32						baseObjectCount = 0;
			DataBuffer					regionBuffer;
			std::optional<Unpacker>		regionData;

			bool ReadRecord(const TreeHeader& header, int32 index);
	};

	bool BaseObjectTable::ReadRecord(const TreeHeader& header, int32 index)
	{
		const uint8 *region = regionBuffer.GetData();
		regionData->SetCursor(region + (header.offsetTable[index] - header.GetRegionStart()));

		Object *object;
		if (!ReadObjectRecord(*regionData, 0, region + (header.offsetTable[index + 1] - header.GetRegionStart()), &object))
		{
			return (false);
		}

		if (object)
		{
			object->SetObjectIndex(index);
		}

		objectTable[index] = object;
		return (true);
	}

	// Every object record of the base world, read at once.
	EngineResult ReadTreeObjects(ResourceLoader *loader, const TreeHeader& header, BaseObjectTable *base)
	{
		EngineResult result = loader->Read(base->regionBuffer.GetData(), header.GetRegionStart(), header.GetRegionSize());
		if (result != kEngineOkay)
		{
			return (result);
		}

		for (int32 i = 0; i < header.objectCount; i++)
		{
			if (!base->ReadRecord(header, i))
			{
				return (base->regionData->GetResult());
			}
		}

		return (kEngineOkay);
	}

	// One object record of the base world, read through the offset table.
	EngineResult ReadTreeObject(ResourceLoader *loader, const TreeHeader& header, int32 index, BaseObjectTable *base)
	{
		uint32 start = header.offsetTable[index];
		uint32 size = header.offsetTable[index + 1] - start;
		EngineResult result = loader->Read(base->regionBuffer.GetData() + (start - header.GetRegionStart()), start, size);
		if (result != kEngineOkay)
		{
			return (result);
		}

		return ((base->ReadRecord(header, index)) ? kEngineOkay : base->regionData->GetResult());
	}

	// Takes the loaded world's unchanged objects that came from the base world into the table.
	void ReuseLoadedObjects(Node *loadedRoot, BaseObjectTable *base)
	{
		LinkObjectCollection collection;
		for (const Node *node = FirstPersistentNode(loadedRoot); node; node = NextPersistentNode(loadedRoot, node))
		{
			CollectLinkObjects(node, &collection);
		}

		for (Object *object = collection.objectList.First(); object; object = object->Next())
		{
			int32 index = object->GetObjectIndex();
			if ((index >= 0) && (index < base->baseObjectCount) && (!object->GetModifiedFlag()) && (!base->objectTable[index]))
			{
				object->AddReference();
				base->objectTable[index] = object;
			}
		}
	}

	class ResourceHold
	{
		private:

			ResourceBase		*resource;
			ResourceLoader		*openLoader = nullptr;

		public:

			explicit ResourceHold(ResourceBase *base)
			{
				resource = base;
			}

			~ResourceHold()
			{
				if (openLoader)
				{
					resource->CloseLoader(openLoader);
				}

				resource->Release();
			}

			void SetLoader(ResourceLoader *loader)
			{
				openLoader = loader;
			}
	};

	// Fills the table with the base world's objects: from the loaded world when it is the base world (its
	// objects that are unchanged), the rest from the base world's resource, read record by record through its
	// offset table when only some are needed.
	EngineResult LoadBaseObjects(const char *name, const char *loadedWorldName, Node *loadedRoot, uint32 objectBound, uint32 writtenCount, BaseObjectTable *base)
	{
		ResourceLoader loader;
		WorldResource *resource = WorldResource::Get(name, kResourceNoLoad);
		if (!resource)
		{
			return (kResourceNotFound);
		}

		ResourceHold hold(resource);
		EngineResult result = resource->OpenLoader(&loader, &WorldResource::descriptor);
		if (result != kEngineOkay)
		{
			return (result);
		}

		hold.SetLoader(&loader);

		TreeHeader header;
		result = ReadTreeHeader(&loader, &header);
		if (result != kEngineOkay)
		{
			return (result);
		}

		// Objects made since the base world loaded are all written, so the bound exceeds the base world's
		// objects by at most the written ones.
		uint32 baseCount = (uint32) header.objectCount;
		if ((uint64) objectBound > (uint64) baseCount + writtenCount)
		{
			return (kNodeTreeInvalid);
		}

		base->baseObjectCount = (int32) baseCount;
		if ((!base->objectTable.Allocate((int32) ((objectBound > baseCount) ? objectBound : baseCount))) || (!base->regionBuffer.Allocate(header.GetRegionSize())))
		{
			return (kNodeTreeTooLarge);
		}

		base->regionData.emplace(base->regionBuffer.GetData(), header.GetRegionSize(), header.byteOrder, header.version);

		if ((loadedRoot) && (loadedWorldName) && (Text::CompareTextCaseless(loadedWorldName, name)))
		{
			ReuseLoadedObjects(loadedRoot, base);
			for (int32 i = 0; i < header.objectCount; i++)
			{
				if (!base->objectTable[i])
				{
					result = ReadTreeObject(&loader, header, i, base);
					if (result != kEngineOkay)
					{
						return (result);
					}
				}
			}

			return (kEngineOkay);
		}

		return (ReadTreeObjects(&loader, header, base));
	}
}

WorldResource::WorldResource(const char *name, ResourceCatalog *catalog) : Resource<WorldResource>(name, catalog)
{
}

WorldResource::~WorldResource()
{
}

SaveResource::SaveResource(const char *name, ResourceCatalog *catalog) : Resource<SaveResource>(name, catalog)
{
}

SaveResource::~SaveResource()
{
}

void Node::Pack(Packer& data, uint32 packFlags) const
{
	// The nearest ancestor that is written: the super node itself, unless a selection left it out.
	int32 superIndex = -1;
	for (const Node *node = GetSuperNode(); node; node = node->GetSuperNode())
	{
		superIndex = node->GetNodeIndex();
		if ((superIndex >= 0) || (!(packFlags & kPackSelected)))
		{
			break;
		}
	}

	const Object *nodeObject = GetObject();
	data << ChunkHeader{kNodeChunkData, kNodeDataSize};
	data << superIndex << ((nodeObject) ? nodeObject->GetObjectIndex() : -1) << GetNodeFlags() << GetNodeTransform();

	const Manipulator *manipulator = GetManipulator();
	if ((manipulator) && (packFlags & kPackEditor))
	{
		data << ChunkHeader{kNodeChunkManipulator, manipulator->GetPackSize(packFlags)};
		manipulator->Pack(data, packFlags);
	}

	const Controller *controller = GetController();
	if (controller)
	{
		data << ChunkHeader{kNodeChunkController, GetRecordBodySize(controller, packFlags)};
		controller->PackType(data);
		controller->Pack(data, packFlags);
	}

	for (const Connector *connector = GetFirstConnector(); connector; connector = connector->Next())
	{
		if (!(connector->GetConnectorFlags() & Connector::kConnectorMember))
		{
			const Node *target = static_cast<const Node *>(connector->GetTarget());
			data << ChunkHeader{kNodeChunkConnector, kConnectorDataSize};
			data << connector->GetConnectorKey() << connector->GetRequiredNodeType() << connector->GetRequiredSubtype() << ((target) ? target->GetNodeIndex() : -1);
		}
	}

	for (const Property *property = GetFirstProperty(); property; property = property->Next())
	{
		if (!(property->GetPropertyFlags() & Property::kPropertyNonpersistent))
		{
			data << ChunkHeader{kNodeChunkProperty, GetRecordBodySize(property, packFlags)};
			property->PackType(data);
			property->Pack(data, packFlags);
		}
	}

	for (int32 i = 0; i < 2; i++)
	{
		const PropertyObject *propertyObject = GetPropertyObject(i);
		if (propertyObject)
		{
			data << ChunkHeader{kNodeChunkPropertyObject, 4} << propertyObject->GetObjectIndex();
		}
	}

	data << TerminatorChunk;
}

void Node::Unpack(Unpacker& data, uint32 unpackFlags)
{
	NodeReader::Unpack(this, data, unpackFlags);
}

bool Node::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	if (chunk->chunkType != kNodeChunkData)
	{
		return (UnpackOtherNodeChunk(this, chunk, data, unpackFlags));
	}

	const void *record = data.TakeData(kNodeDataSize);
	if (record)
	{
		NodeReader::SetNodeData(this, record, data.Foreign());
	}

	return (true);
}

uint32 Node::GetTreeSize(uint32 packFlags)
{
	TreeCollection tree;
	tree.Collect(this, packFlags, (packFlags & kPackSelected) != 0);
	tree.NumberObjects();

	TreeLayout layout;
	if ((tree.collectionFailed) || (!layout.Measure(tree, packFlags)))
	{
		return (0xFFFFFFFFU);
	}

	uint64 size = layout.GetImageSize(false, 0);
	return ((size <= 0xFFFFFFFFU) ? (uint32) size : 0xFFFFFFFFU);
}

EngineResult Node::PackTree(void *buffer, uint32 size, uint32 packFlags)
{
	TreeCollection tree;
	tree.Collect(this, packFlags, (packFlags & kPackSelected) != 0);
	tree.NumberObjects();

	TreeLayout layout;
	if ((tree.collectionFailed) || (!layout.Measure(tree, packFlags)) || (layout.GetImageSize(false, 0) > size))
	{
		return (kNodeTreeTooLarge);
	}

	Packer data(buffer, size);
	return (WriteTree(tree, layout, packFlags, false, data));
}

EngineResult Node::PackTree(File *file, uint32 packFlags)
{
	DataBuffer image;
	EngineResult result = BuildTreeImage(this, packFlags, &image);
	if (result != kEngineOkay)
	{
		return (result);
	}

	return (file->Write(image.GetData(), image.GetSize()));
}

EngineResult Node::SaveTree(const char *name, uint32 packFlags)
{
	DataBuffer image;
	EngineResult result = BuildTreeImage(this, packFlags, &image);
	if (result != kEngineOkay)
	{
		return (result);
	}

	return (WriteFileReplacing(name, image));
}

EngineResult Node::PackDeltaTree(File *file, const char *baseWorldName)
{
	DataBuffer image;
	EngineResult result = BuildDeltaImage(this, baseWorldName, &image);
	if (result != kEngineOkay)
	{
		return (result);
	}

	return (file->Write(image.GetData(), image.GetSize()));
}

EngineResult Node::SaveDeltaTree(const char *name, const char *baseWorldName)
{
	DataBuffer image;
	EngineResult result = BuildDeltaImage(this, baseWorldName, &image);
	if (result != kEngineOkay)
	{
		return (result);
	}

	return (WriteFileReplacing(name, image));
}

namespace
{
	EngineResult ReadTree(const void *data, uint32 size, uint32 unpackFlags, Node **root)
	{
		// Controller count, object count, node count, offset-table entry count.
		uint32 count[4];
		Unpacker unpacker(data, size);
		EngineResult result = ReadCounts(unpacker, count, 4);
		if (result != kEngineOkay)
		{
			return (result);
		}

		int32 objectCount = (int32) count[1];
		int32 nodeCount = (int32) count[2];
		int32 entryCount = (int32) count[3];

		// Each record holds at least its body size, and the table is absent (memory form) or has an entry more.
		if ((!unpacker.CheckArraySize(objectCount, 4)) || (!unpacker.CheckArraySize(nodeCount, 4)) || (!unpacker.CheckArraySize(entryCount, 4)))
		{
			return (unpacker.GetResult());
		}

		if ((entryCount != 0) && (entryCount != objectCount + 1))
		{
			return (kNodeTreeInvalid);
		}

		Array<uint32> offsetTable;
		ObjectTable objects;
		if ((!offsetTable.SetElementCount(entryCount)) || (!objects.Allocate(objectCount)))
		{
			return (kNodeTreeTooLarge);
		}

		if (entryCount != 0)
		{
			unpacker.ReadArray(entryCount, (uint32 *) offsetTable);
		}

		// The offset table must name where each record is, as the delta reader relies on it.
		const uint8 *start = static_cast<const uint8 *>(data);
		bool keepIndices = ((unpackFlags & (kPackSelected | kPackInitialize)) != 0);
		for (int32 i = 0; i <= objectCount; i++)
		{
			if ((entryCount != 0) && (offsetTable[i] != (uint32) (GetCursor(unpacker) - start)))
			{
				return (kNodeTreeInvalid);
			}

			if (i == objectCount)
			{
				break;
			}

			if (!ReadObjectRecord(unpacker, unpackFlags, nullptr, &objects[i]))
			{
				return (unpacker.GetResult());
			}

			if ((objects[i]) && (!keepIndices))
			{
				objects[i]->SetObjectIndex(i);
			}
		}

		return (UnpackNodes(unpacker, unpackFlags, nodeCount, count[0], objects, root));
	}

	EngineResult ReadDeltaTree(const void *data, uint32 size, String<Node::kMaxBaseWorldNameLength> *baseWorldName, World *loadedWorld, Node **root)
	{
		// Controller count, object index bound, written object count, node count, name field size.
		uint32 count[5];
		Unpacker unpacker(data, size);
		EngineResult result = ReadCounts(unpacker, count, 5);
		if (result != kEngineOkay)
		{
			return (result);
		}

		uint32 nameSize = count[4];
		if ((nameSize == 0) || (nameSize > kMaxBaseWorldNameField) || (nameSize & 3))
		{
			return (kPackDataInvalid);
		}

		char name[kMaxBaseWorldNameField];
		unpacker.ReadData(name, nameSize);
		if (unpacker.GetResult() != kEngineOkay)
		{
			return (unpacker.GetResult());
		}

		if (!memchr(name, 0, nameSize))
		{
			return (kPackDataInvalid);
		}

		result = ResourceMgr::CheckResourceName(name);
		if (result != kEngineOkay)
		{
			return (result);
		}

		*baseWorldName = name;

		// Each written object holds at least its index and body size, each node record its body size.
		int32 writtenCount = (int32) count[2];
		int32 nodeCount = (int32) count[3];
		if ((!unpacker.CheckArraySize(writtenCount, 8)) || (!unpacker.CheckArraySize(nodeCount, 4)))
		{
			return (unpacker.GetResult());
		}

		BaseObjectTable base;
		const char *loadedWorldName = (loadedWorld) ? loadedWorld->GetWorldName() : nullptr;
		Node *loadedRoot = (loadedWorld) ? loadedWorld->GetRootNode() : nullptr;
		result = LoadBaseObjects(name, loadedWorldName, loadedRoot, count[1], (uint32) writtenCount, &base);
		if (result != kEngineOkay)
		{
			return (result);
		}

		ObjectTable& objects = base.objectTable;
		RetiredObjects retired;
		for (int32 k = 0; k < writtenCount; k++)
		{
			int32 index;
			unpacker >> index;
			if ((unpacker.GetResult() == kEngineOkay) && ((index < 0) || (index >= objects.GetCount())))
			{
				unpacker.Invalidate();
			}

			Object *object;
			if (!ReadObjectRecord(unpacker, 0, nullptr, &object))
			{
				return (unpacker.GetResult());
			}

			if (object)
			{
				object->SetObjectIndex(index);
				object->SetModifiedFlag(true);
			}

			if ((objects[index]) && (!retired.Retire(objects[index])))
			{
				objects[index]->Release();
			}

			objects[index] = object;
		}

		if (!LinkIndicesInRange(base.regionData->GetFirstObjectLink(), objects.GetCount()))
		{
			return (kNodeTreeInvalid);
		}

		ResolveObjectLinks(*base.regionData, objects);
		result = UnpackNodes(unpacker, 0, nodeCount, count[0], objects, root);

		// The objects taken from the loaded world hold references of their own, and nothing else of it is
		// needed. Until the save has been read whole, the loaded world stays as it was.
		if (result == kEngineOkay)
		{
			delete loadedWorld;
		}

		return (result);
	}

	void SetResult(EngineResult *resultOut, EngineResult result)
	{
		if (resultOut)
		{
			*resultOut = result;
		}
	}
}

Node *Node::UnpackTree(const void *data, uint32 size, uint32 unpackFlags, EngineResult *result)
{
	Node *root = nullptr;
	SetResult(result, ReadTree(data, size, unpackFlags, &root));
	return (root);
}

Node *Node::UnpackDeltaTree(const void *data, uint32 size, String<kMaxBaseWorldNameLength> *baseWorldName, World *loadedWorld, EngineResult *result)
{
	Node *root = nullptr;
	SetResult(result, ReadDeltaTree(data, size, baseWorldName, loadedWorld, &root));
	return (root);
}

uint32 Node::GetTreeControllerCount(const ResourceBase *resource)
{
	return (GetTreeControllerCount(resource->GetData(), resource->GetSize()));
}

uint32 Node::GetTreeControllerCount(const void *data, uint32 size)
{
	if ((!data) || (size < 12))
	{
		return (0);
	}

	uint32 field[3];
	memcpy(field, data, 12);
	if (!ValidByteOrder((int32) field[0]))
	{
		return (0);
	}

	return (((int32) field[0] == kPackNativeOrder) ? field[2] : ReverseBytes(field[2]));
}
