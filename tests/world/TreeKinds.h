#pragma once

#include "controllers/Controller.h"
#include "world/Manipulator.h"
#include "world/NodeTree.h"

// Node, object and controller kinds for the tests of the tree files (shared with the fuzz target), with the
// constructor callbacks that the readers find them by. Each kind adds data of its own, and the objects refer
// to each other, so that every layer of the records and every kind of link is exercised.
namespace KzTest
{
	// Counts of the test kinds alive, so that tests can see that a refused file leaks nothing.
	struct TreeKindCounts
	{
		static inline int	liveNodes = 0;
		static inline int	liveObjects = 0;
	};

	// A node kind with one chunk list of its own after the node's.
	class TestNode : public Kz::Node
	{
		public:

			Kz::int32	value;

			explicit TestNode(Kz::int32 v = 0, Kz::Type type = 'TNOD') : Node(type)
			{
				value = v;
				TreeKindCounts::liveNodes++;
			}

			TestNode(const TestNode& node) : Node(node)
			{
				value = node.value;
				TreeKindCounts::liveNodes++;
			}

			~TestNode() override
			{
				TreeKindCounts::liveNodes--;
			}

			Node *Replicate(void) const override
			{
				return (new TestNode(*this));
			}

			void Pack(Kz::Packer& data, Kz::uint32 packFlags) const override
			{
				Node::Pack(data, packFlags);
				data << Kz::ChunkHeader{'VALU', 4} << value << Kz::TerminatorChunk;
			}

			void Unpack(Kz::Unpacker& data, Kz::uint32 unpackFlags) override
			{
				Node::Unpack(data, unpackFlags);
				UnpackChunkList(this, &TestNode::UnpackChunk, data, unpackFlags);
			}

			bool UnpackChunk(const Kz::ChunkHeader *chunk, Kz::Unpacker& data, Kz::uint32)
			{
				if (chunk->chunkType != 'VALU')
				{
					return (false);
				}

				data >> value;
				return (true);
			}
	};

	// An object with a value that may use another object, as geometry uses its materials: it holds a reference
	// on it, names it in its packed data and reports it as a link object.
	class TestObject : public Kz::Object
	{
		public:

			Kz::int32		value;
			Kz::Object		*linkedObject = nullptr;

			explicit TestObject(Kz::int32 v = 0) : Object('TOBJ')
			{
				value = v;
				TreeKindCounts::liveObjects++;
			}

			~TestObject() override
			{
				SetLinkedObject(nullptr);
				TreeKindCounts::liveObjects--;
			}

			void SetLinkedObject(Kz::Object *object)
			{
				if (object)
				{
					object->AddReference();
				}

				if (linkedObject)
				{
					linkedObject->Release();
				}

				linkedObject = object;
			}

			void GetLinkObjects(Kz::List<Kz::Object> *linkList) const override
			{
				if (linkedObject)
				{
					linkList->Append(linkedObject);
				}
			}

			void Pack(Kz::Packer& data, Kz::uint32) const override
			{
				data << Kz::ChunkHeader{'VALU', 4} << value;
				if (linkedObject)
				{
					data << Kz::ChunkHeader{'LINK', 4} << linkedObject->GetObjectIndex();
				}

				data << Kz::TerminatorChunk;
			}

			void Unpack(Kz::Unpacker& data, Kz::uint32 unpackFlags) override
			{
				UnpackChunkList(this, &TestObject::UnpackChunk, data, unpackFlags);
			}

			bool UnpackChunk(const Kz::ChunkHeader *chunk, Kz::Unpacker& data, Kz::uint32)
			{
				Kz::int32 index;
				switch (chunk->chunkType)
				{
					case 'VALU':
						data >> value;
						return (true);
					case 'LINK':
						data >> index;
						data.AddObjectLink(index, &LinkObject, this);
						return (true);
				}

				return (false);
			}

			// Counted references must not form a cycle, which would keep its objects alive for ever: a link from
			// the data that would close one is refused, as every kind that links objects of its own kind must.
			static void LinkObject(Kz::Object *object, void *cookie)
			{
				TestObject *self = static_cast<TestObject *>(cookie);
				for (const Kz::Object *link = object; link; link = (link->GetObjectType() == 'TOBJ') ? static_cast<const TestObject *>(link)->linkedObject : nullptr)
				{
					if (link == self)
					{
						return;
					}
				}

				self->SetLinkedObject(object);
			}
	};

	// While alive, the readers build the test kinds: 'TNOD' nodes, 'TOBJ' objects, 'PROP' property objects,
	// 'TCTL' controllers and, for every node, a manipulator.
	class TreeKindConstructors
	{
		private:

			static Kz::Node *BuildNode(Kz::Unpacker& data, Kz::uint32)
			{
				return ((data.PeekType() == 'TNOD') ? new TestNode : nullptr);
			}

			static Kz::Object *BuildObject(Kz::Unpacker& data, Kz::uint32)
			{
				switch (data.PeekType())
				{
					case 'TOBJ':
						return (new TestObject);
					case 'PROP':
						return (new Kz::PropertyObject);
				}

				return (nullptr);
			}

			static Kz::Controller *BuildController(Kz::Unpacker& data, Kz::uint32)
			{
				return ((data.PeekType() == 'TCTL') ? new Kz::Controller('TCTL') : nullptr);
			}

			static Kz::Manipulator *BuildManipulator(Kz::Node *node, Kz::uint32)
			{
				return (new Kz::Manipulator(node));
			}

			Kz::Constructor<Kz::Node>						nodeConstructor{&BuildNode};
			Kz::Constructor<Kz::Object>						objectConstructor{&BuildObject};
			Kz::Constructor<Kz::Controller>					controllerConstructor{&BuildController};
			Kz::Constructor<Kz::Manipulator, Kz::Node *>	manipulatorConstructor{&BuildManipulator};

		public:

			TreeKindConstructors()
			{
				Kz::Property::RegisterStandardProperties();
				Kz::Constructable<Kz::Node>::constructorList.Append(&nodeConstructor);
				Kz::Constructable<Kz::Object>::constructorList.Append(&objectConstructor);
				Kz::Constructable<Kz::Controller>::constructorList.Append(&controllerConstructor);
				Kz::Constructable<Kz::Manipulator, Kz::Node *>::constructorList.Append(&manipulatorConstructor);
			}
	};
}
