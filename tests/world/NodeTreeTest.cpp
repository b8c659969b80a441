#include "FileBytes.h"
#include "TreeKinds.h"

#include "core/Engine.h"
#include "core/File.h"
#include "world/World.h"
#include "world/Zone.h"
#include "support/PackedStream.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kz;
using KzTest::Bytes;
using KzTest::ReadBytes;
using KzTest::WriteBytes;
using KzTest::TestNode;
using KzTest::TestObject;
using KzTest::TreeKindCounts;

namespace
{
	uint32 Word(const Bytes& data, uint32 position)
	{
		uint32 word;
		memcpy(&word, &data[position], 4);
		return (word);
	}

	// Data whose every field is a 32-bit word, as written by a machine of the other byte order.
	Bytes Reversed(const Bytes& data)
	{
		Bytes reversed(data);
		ReverseWords(reversed.data(), reversed.size() / 4);
		return (reversed);
	}

	Transform4D MakeTransform(float angle, const Point3D& position)
	{
		Transform4D transform;
		transform.SetIdentity();
		Matrix3D rotation;
		rotation.SetRotationAboutZ(angle);
		transform.SetMatrix3D(rotation);
		transform.SetTranslation(position);
		return (transform);
	}

	// A root with kinds, objects shared and linked, a controller, connectors in and out of the tree, properties,
	// a property object and a subtree that is not persistent:
	//
	//   root (plain, 'VISB')
	//     a (test node 1, object x, controller, 'TARG' -> c, 'VISB', name) -- b (plain, object x, 'LINK' -> root, p)
	//     c (test node 2, object y, a member connector and 'NONE' without a target)
	//     d (not persistent, object z) -- e
	//
	// x and y both use m.
	struct SampleTree
	{
		Node			*root;
		TestNode		*a;
		Node			*b;
		TestNode		*c;
		Node			*d;
		TestObject		*x;
		TestObject		*y;
		TestObject		*m;
		TestObject		*z;
		PropertyObject	*p;

		explicit SampleTree(bool names = true)
		{
			m = new TestObject(20);
			x = new TestObject(10);
			x->SetLinkedObject(m);
			y = new TestObject(30);
			y->SetLinkedObject(m);
			z = new TestObject(99);
			p = new PropertyObject;
			p->AddProperty(new ScaleProperty(3.0F));

			root = new Node;
			root->AddProperty(new VisibleProperty(500.0F));

			a = new TestNode(1);
			a->SetObject(x);
			a->SetNodeTransform(MakeTransform(0.5F, Point3D(1.0F, 2.0F, 3.0F)));
			a->SetNodeFlags(Node::kNodeApplicationFlag | Node::kNodeAnimateInhibit);
			Controller *controller = new Controller('TCTL');
			controller->SetControllerIndex(3);
			a->SetController(controller);
			a->AddProperty(new VisibleProperty(250.0F));
			if (names)
			{
				a->SetNodeName("alpha");
			}

			b = new Node;
			b->SetObject(x);
			b->AddPropertyObject(p);
			b->SetNodeTransform(MakeTransform(-1.0F, Point3D(0.0F, -4.0F, 0.5F)));

			c = new TestNode(2);
			c->SetObject(y);
			c->SetNodeFlags(Node::kNodeDisabled);
			c->AddConnector(new Connector('MEMB', 'TNOD', 0, Connector::kConnectorMember));
			c->AddConnector(new Connector('NONE', 'LITE', 'SPOT', 0));

			d = new Node;
			d->SetNodeFlags(Node::kNodeNonpersistent);
			d->SetObject(z);

			root->AppendSubnode(a);
			a->AppendSubnode(b);
			root->AppendSubnode(c);
			root->AppendSubnode(d);
			d->AppendSubnode(new TestNode(5));

			a->AddConnector(new Connector('TARG', 'TNOD', c));
			b->AddConnector(new Connector('LINK', 0, root));

			// The nodes hold what they use now.
			m->Release();
			x->Release();
			y->Release();
			z->Release();
			p->Release();
		}

		~SampleTree()
		{
			delete root;
		}
	};

	std::vector<Node *> PreOrder(Node *root, bool persistentOnly)
	{
		std::vector<Node *> nodes;
		Node *node = root;
		while (node)
		{
			if ((persistentOnly) && (node->GetNodeFlags() & Node::kNodeNonpersistent))
			{
				node = root->GetNextLevelNode(node);
				continue;
			}

			nodes.push_back(node);
			node = root->GetNextNode(node);
		}

		return (nodes);
	}

	int Position(const std::vector<Node *>& nodes, const Node *node)
	{
		for (size_t i = 0; i < nodes.size(); i++)
		{
			if (nodes[i] == node)
			{
				return ((int) i);
			}
		}

		return (-1);
	}

	Bytes PackedBytes(const Packable *packable)
	{
		Bytes data(packable->GetPackSize(0));
		Packer packer(data.data(), (uint32) data.size());
		packable->Pack(packer, 0);
		return (data);
	}

	std::vector<Bytes> PackedProperties(const Property *property)
	{
		std::vector<Bytes> list;
		for (; property; property = property->Next())
		{
			if (!(property->GetPropertyFlags() & Property::kPropertyNonpersistent))
			{
				Bytes data = PackedBytes(property);
				data.insert(data.begin(), reinterpret_cast<const uint8 *>(&property->GetKey()), reinterpret_cast<const uint8 *>(&property->GetKey()) + 4);
				list.push_back(data);
			}
		}

		return (list);
	}

	// Member connectors (a zone's built-in ones among them) are the node's own and not compared.
	const Connector *SkipMemberConnectors(const Connector *connector)
	{
		while ((connector) && (connector->GetConnectorFlags() & Connector::kConnectorMember))
		{
			connector = connector->Next();
		}

		return (connector);
	}

	// The loaded tree has the persistent nodes of the source in the same places with the same data; objects are
	// shared where the source shares them.
	void ExpectSameTree(Node *source, Node *loaded)
	{
		std::vector<Node *> sourceNodes = PreOrder(source, true);
		std::vector<Node *> loadedNodes = PreOrder(loaded, false);
		ASSERT_EQ(sourceNodes.size(), loadedNodes.size());

		std::map<const Object *, const Object *> objectMap;
		for (size_t i = 0; i < sourceNodes.size(); i++)
		{
			const Node *s = sourceNodes[i];
			const Node *l = loadedNodes[i];
			SCOPED_TRACE(i);

			ASSERT_EQ(s->GetNodeType(), l->GetNodeType());
			EXPECT_EQ(s->GetNodeFlags(), l->GetNodeFlags());
			EXPECT_EQ(0, memcmp(&s->GetNodeTransform(), &l->GetNodeTransform(), sizeof(Transform4D)));
			EXPECT_EQ(Position(sourceNodes, s->GetSuperNode()), Position(loadedNodes, l->GetSuperNode()));
			if (s->GetNodeType() == 'TNOD')
			{
				EXPECT_EQ(static_cast<const TestNode *>(s)->value, static_cast<const TestNode *>(l)->value);
			}

			const Object *so = s->GetObject();
			const Object *lo = l->GetObject();
			ASSERT_EQ(so == nullptr, lo == nullptr);
			if (so)
			{
				auto known = objectMap.find(so);
				if (known != objectMap.end())
				{
					EXPECT_EQ(known->second, lo);
				}

				objectMap[so] = lo;
				EXPECT_EQ(PackedBytes(so), PackedBytes(lo));
			}

			ASSERT_EQ(s->GetController() == nullptr, l->GetController() == nullptr);
			if (s->GetController())
			{
				EXPECT_EQ(s->GetController()->GetControllerType(), l->GetController()->GetControllerType());
				EXPECT_EQ(s->GetController()->GetControllerIndex(), l->GetController()->GetControllerIndex());
				EXPECT_EQ(l->GetController()->GetTargetNode(), l);
			}

			const Connector *lc = SkipMemberConnectors(l->GetFirstConnector());
			for (const Connector *sc = s->GetFirstConnector(); sc; sc = sc->Next())
			{
				if (sc->GetConnectorFlags() & Connector::kConnectorMember)
				{
					continue;
				}

				ASSERT_TRUE(lc);
				EXPECT_EQ(sc->GetConnectorKey(), lc->GetConnectorKey());
				EXPECT_EQ(sc->GetRequiredNodeType(), lc->GetRequiredNodeType());
				EXPECT_EQ(sc->GetRequiredSubtype(), lc->GetRequiredSubtype());
				EXPECT_EQ(Position(sourceNodes, static_cast<const Node *>(sc->GetTarget())), Position(loadedNodes, static_cast<const Node *>(lc->GetTarget())));
				lc = SkipMemberConnectors(lc->Next());
			}

			EXPECT_EQ(lc, nullptr);
			EXPECT_EQ(PackedProperties(s->GetFirstProperty()), PackedProperties(l->GetFirstProperty()));
			for (int32 k = 0; k < 2; k++)
			{
				const PropertyObject *sp = s->GetPropertyObject(k);
				const PropertyObject *lp = l->GetPropertyObject(k);
				ASSERT_EQ(sp == nullptr, lp == nullptr);
				if (sp)
				{
					EXPECT_EQ(PackedProperties(sp->GetFirstProperty()), PackedProperties(lp->GetFirstProperty()));
				}
			}
		}
	}

	// An object of a kind that no reader builds.
	class StrangeObject : public Object
	{
		public:

			StrangeObject() : Object('XOBJ')
			{
			}
	};

	Bytes PackMemoryForm(Node *root, uint32 packFlags)
	{
		Bytes data(root->GetTreeSize(packFlags));
		EXPECT_EQ(root->PackTree(data.data(), (uint32) data.size(), packFlags), kEngineOkay);
		return (data);
	}

	Node *Unpack(const Bytes& data, uint32 unpackFlags = 0, EngineResult *result = nullptr)
	{
		return (Node::UnpackTree(data.data(), (uint32) data.size(), unpackFlags, result));
	}

	class NodeTreeTest : public testing::Test
	{
		protected:

			KzTest::TreeKindConstructors	constructors;
			std::string						folder;

			void SetUp(void) override
			{
				TreeKindCounts::liveNodes = 0;
				TreeKindCounts::liveObjects = 0;
				folder = KzTest::MakeTemporaryFolder("nodetree");
				ASSERT_FALSE(folder.empty());
			}

			void TearDown(void) override
			{
				EXPECT_EQ(TreeKindCounts::liveNodes, 0);
				EXPECT_EQ(TreeKindCounts::liveObjects, 0);
				std::error_code code;
				std::filesystem::remove_all(folder, code);
			}

			Bytes SaveFile(Node *root, uint32 packFlags = 0)
			{
				std::string path = folder + "/tree.wld";
				EXPECT_EQ(root->SaveTree(path.c_str(), packFlags), kEngineOkay);
				return (ReadBytes(path));
			}
	};
}

TEST_F(NodeTreeTest, SmallestTreeHasTheFileLayout)
{
	Node root;
	Bytes data = SaveFile(&root);

	// Header, a one-entry offset table, then one record: body size, type 0, 'DATA' and the terminator.
	const uint32 header[] = {1, 21, 0, 0, 1, 1, 28, 4 + 8 + 76 + 8, 0, 'DATA', 76, (uint32) -1, (uint32) -1, 0};
	ASSERT_EQ(data.size(), 28 + 4 + 96U);
	for (uint32 i = 0; i < sizeof(header) / 4; i++)
	{
		EXPECT_EQ(Word(data, i * 4), header[i]) << i;
	}

	EXPECT_EQ(Word(data, 56), 0x3F800000U);
	EXPECT_EQ(Word(data, 120), 0U);
	EXPECT_EQ(Word(data, 124), 0U);
}

TEST_F(NodeTreeTest, FileReadsBackTheTreeWithOneRecordPerSharedObject)
{
	SampleTree tree;
	Bytes data = SaveFile(tree.root);

	// Four objects (x, m, y, p; z is used only below the node that is not persistent), four nodes, and the
	// controller count one above the highest controller index.
	EXPECT_EQ(Word(data, 8), 4U);
	EXPECT_EQ(Word(data, 12), 4U);
	EXPECT_EQ(Word(data, 16), 4U);
	EXPECT_EQ(Word(data, 20), 5U);
	EXPECT_EQ(Node::GetTreeControllerCount(data.data(), (uint32) data.size()), 4U);

	EngineResult result = ~0U;
	Node *root = Unpack(data, 0, &result);
	ASSERT_TRUE(root);
	EXPECT_EQ(result, kEngineOkay);
	ExpectSameTree(tree.root, root);

	// The table's references are gone: x is held by its two nodes, m by x and y.
	std::vector<Node *> nodes = PreOrder(root, false);
	EXPECT_EQ(nodes[1]->GetObject(), nodes[2]->GetObject());
	EXPECT_EQ(nodes[1]->GetObject()->GetReferenceCount(), 2);
	EXPECT_EQ(static_cast<TestObject *>(nodes[1]->GetObject())->linkedObject->GetReferenceCount(), 2);
	EXPECT_EQ(static_cast<TestObject *>(nodes[3]->GetObject())->linkedObject, static_cast<TestObject *>(nodes[1]->GetObject())->linkedObject);
	EXPECT_STREQ(nodes[1]->GetNodeName(), "alpha");
	EXPECT_EQ(nodes[1]->GetObject()->GetObjectIndex(), 0);
	delete root;
}

TEST_F(NodeTreeTest, MemoryFormMatchesItsSizeAndReadsBack)
{
	SampleTree tree;
	uint32 size = tree.root->GetTreeSize(0);
	Bytes data(size + 8, 0xEE);
	ASSERT_EQ(tree.root->PackTree(data.data(), size, 0), kEngineOkay);
	EXPECT_EQ(data[size], 0xEE);
	EXPECT_EQ(Word(data, 20), 0U);
	EXPECT_EQ(tree.root->PackTree(data.data(), size - 1, 0), kNodeTreeTooLarge);

	// The same records as the file, without the offset table.
	Bytes file = SaveFile(tree.root);
	EXPECT_EQ(file.size(), size + 5 * 4);
	EXPECT_TRUE(std::equal(data.begin() + 24, data.begin() + size, file.begin() + 44));

	data.resize(size);
	Node *root = Unpack(data);
	ASSERT_TRUE(root);
	ExpectSameTree(tree.root, root);
	delete root;
}

TEST_F(NodeTreeTest, ForeignByteOrderReadsTheSame)
{
	SampleTree tree(false);
	Bytes data = Reversed(SaveFile(tree.root));
	EXPECT_EQ(Word(data, 0), 0x01000000U);
	EXPECT_EQ(Node::GetTreeControllerCount(data.data(), (uint32) data.size()), 4U);

	Node *root = Unpack(data);
	ASSERT_TRUE(root);
	ExpectSameTree(tree.root, root);
	delete root;

	root = Unpack(Reversed(PackMemoryForm(tree.root, 0)));
	ASSERT_TRUE(root);
	ExpectSameTree(tree.root, root);
	delete root;
}

TEST_F(NodeTreeTest, SubtreePacksWithoutItsSuperNode)
{
	SampleTree tree;
	tree.root->SetNodeIndex(7);
	Bytes data = PackMemoryForm(tree.a, 0);
	EXPECT_EQ(tree.root->GetNodeIndex(), -1);

	// a and b with x and m; the connectors to c and to the root lead outside and read as targetless.
	Node *root = Unpack(data);
	ASSERT_TRUE(root);
	EXPECT_EQ(root->GetSuperNode(), nullptr);
	ASSERT_EQ(PreOrder(root, false).size(), 2U);
	EXPECT_EQ(root->GetFirstConnector()->GetTarget(), nullptr);
	EXPECT_EQ(root->GetFirstSubnode()->GetFirstConnector()->GetTarget(), nullptr);
	EXPECT_EQ(static_cast<TestObject *>(root->GetObject())->value, 10);
	delete root;
}

TEST_F(NodeTreeTest, InitializeFlagCountsControllersAndKeepsObjectIndices)
{
	SampleTree tree;
	tree.a->GetController()->SetControllerIndex(9);
	Bytes data = PackMemoryForm(tree.root, kPackInitialize);
	EXPECT_EQ(tree.a->GetController()->GetControllerIndex(), -1);
	EXPECT_EQ(Word(data, 8), 1U);

	// Read as a model: every object keeps the index it was made with.
	Node *root = Unpack(data, kPackInitialize);
	ASSERT_TRUE(root);
	for (Node *node : PreOrder(root, false))
	{
		if (node->GetObject())
		{
			EXPECT_EQ(node->GetObject()->GetObjectIndex(), -1);
		}
	}

	delete root;
}

TEST_F(NodeTreeTest, ManipulatorsNeedTheEditorFlagBothWays)
{
	SampleTree tree;
	for (Node *node : PreOrder(tree.root, false))
	{
		Manipulator *manipulator = new Manipulator(node);
		manipulator->SetManipulatorState(Manipulator::kManipulatorPersistent);
		node->SetManipulator(manipulator);
	}

	Bytes plain = PackMemoryForm(tree.root, 0);
	Bytes editor = PackMemoryForm(tree.root, kPackEditor);
	EXPECT_EQ(editor.size(), plain.size() + 4 * (8 + 12 + 8));

	struct Case
	{
		const Bytes		*data;
		uint32			flags;
		bool			manipulators;
	};

	const Case kCases[] = {{&plain, kPackEditor, false}, {&editor, 0, false}, {&editor, kPackEditor, true}};
	for (const Case& c : kCases)
	{
		Node *root = Unpack(*c.data, c.flags);
		ASSERT_TRUE(root);
		ExpectSameTree(tree.root, root);
		for (Node *node : PreOrder(root, false))
		{
			ASSERT_EQ(node->GetManipulator() != nullptr, c.manipulators);
			if (c.manipulators)
			{
				EXPECT_EQ(node->GetManipulator()->GetManipulatorState(), (uint32) Manipulator::kManipulatorPersistent);
			}
		}

		delete root;
	}
}

TEST_F(NodeTreeTest, SelectionPacksTheSelectedNodesUnderTheirNearestSelectedAncestor)
{
	SampleTree tree;

	// Selected: the root, b and c; a is not, so b hangs from the root. c's connector to a leads outside.
	TestNode *f = new TestNode(6);
	tree.b->AppendSubnode(f);
	tree.c->AddConnector(new Connector('BACK', 0, tree.a));
	f->AddConnector(new Connector('SIBL', 0, tree.c));
	for (Node *node : std::vector<Node *>{tree.root, tree.b, tree.c, f})
	{
		Manipulator *manipulator = new Manipulator(node);
		manipulator->SetManipulatorState(Manipulator::kManipulatorSelected);
		node->SetManipulator(manipulator);
	}

	tree.a->SetManipulator(new Manipulator(tree.a));
	Bytes data = PackMemoryForm(tree.root, kPackSelected);
	EXPECT_EQ(Word(data, 16), 4U);

	Node *root = Unpack(data, kPackSelected);
	ASSERT_TRUE(root);
	std::vector<Node *> nodes = PreOrder(root, false);
	ASSERT_EQ(nodes.size(), 4U);
	EXPECT_EQ(nodes[1]->GetSuperNode(), root);
	EXPECT_EQ(nodes[2]->GetSuperNode(), nodes[1]);
	EXPECT_EQ(nodes[3]->GetSuperNode(), root);
	EXPECT_EQ(static_cast<TestNode *>(nodes[3])->value, 2);
	EXPECT_EQ(nodes[2]->GetConnectedNode('SIBL'), nodes[3]);
	EXPECT_EQ(nodes[3]->GetConnectedNode('BACK'), nullptr);
	for (Node *node : nodes)
	{
		EXPECT_TRUE(node->GetNodeFlags() & Node::kNodeNonpersistent);
	}

	delete root;
}

TEST_F(NodeTreeTest, UnknownKindIsSkippedWithItsSubnodesAndItsObjects)
{
	SampleTree tree;
	TestNode *stranger = new TestNode(7, 'XNOD');
	TestObject *own = new TestObject(70);
	stranger->SetObject(own);
	own->Release();
	stranger->AppendSubnode(new TestNode(8));
	tree.root->InsertSubnodeBefore(stranger, tree.c);

	// A node whose object cannot be read goes as well, with its subnodes; the root stays without its own.
	TestNode *orphan = new TestNode(11);
	StrangeObject *strange = new StrangeObject;
	orphan->SetObject(strange);
	tree.root->SetObject(strange);
	strange->Release();
	orphan->AppendSubnode(new TestNode(12));
	tree.root->AppendSubnode(orphan);

	Bytes data = SaveFile(tree.root);
	Node *root = Unpack(data);
	ASSERT_TRUE(root);
	EXPECT_EQ(root->GetObject(), nullptr);
	std::vector<Node *> nodes = PreOrder(root, false);
	ASSERT_EQ(nodes.size(), 4U);
	EXPECT_EQ(static_cast<TestNode *>(nodes[3])->value, 2);
	EXPECT_EQ(nodes[1]->GetConnectedNode('TARG'), nodes[3]);
	delete root;
}

TEST_F(NodeTreeTest, SavingReplacesTheFileOnlyWhenWhole)
{
	SampleTree tree;
	std::string path = folder + "/kept.wld";
	ASSERT_EQ(tree.root->SaveTree(path.c_str(), 0), kEngineOkay);
	Bytes before = ReadBytes(path);

	// The temporary file cannot be made: the call fails and the old file stays as it was.
	std::filesystem::create_directory(path + "~");
	tree.a->value = 12345;
	EXPECT_NE(tree.root->SaveTree(path.c_str(), 0), kEngineOkay);
	EXPECT_EQ(ReadBytes(path), before);

	std::filesystem::remove(path + "~");
	ASSERT_EQ(tree.root->SaveTree(path.c_str(), 0), kEngineOkay);
	EXPECT_NE(ReadBytes(path), before);
	EXPECT_FALSE(std::filesystem::exists(path + "~"));

	std::string missing = folder + "/none/tree.wld";
	EXPECT_NE(tree.root->SaveTree(missing.c_str(), 0), kEngineOkay);

	File file;
	std::string through = folder + "/through.wld";
	ASSERT_EQ(file.Open(through.c_str(), kFileCreate), kEngineOkay);
	EXPECT_EQ(tree.root->PackTree(&file, 0), kEngineOkay);
	file.Close();
	EXPECT_EQ(ReadBytes(through), ReadBytes(path));
}

namespace
{
	// A node's 'DATA' chunk: the super and object indices, no flags and the identity transform.
	void NodeDataChunk(KzTest::PackedStream& stream, int32 superIndex, int32 objectIndex)
	{
		stream.Chunk('DATA', 76).Word((uint32) superIndex).Word((uint32) objectIndex).Word(0);
		for (int k = 0; k < 16; k++)
		{
			stream.Float((k % 5 == 0) ? 1.0F : 0.0F);
		}
	}

	// A node record by hand: a plain node with the given super and object indices and extra node chunks.
	void PlainNodeRecord(KzTest::PackedStream& stream, int32 superIndex, int32 objectIndex, const std::vector<uint32>& chunks = {})
	{
		stream.Word((uint32) (4 + 8 + 76 + chunks.size() * 4 + 8)).Word(0);
		NodeDataChunk(stream, superIndex, objectIndex);
		for (uint32 word : chunks)
		{
			stream.Word(word);
		}

		stream.Terminator();
	}

	void ObjectRecord(KzTest::PackedStream& stream, int32 value)
	{
		stream.Word(4 + 8 + 4 + 8).Word('TOBJ').Chunk('VALU', 4).Word((uint32) value).Terminator();
	}

	// Memory form of the given records, with one object of value 5.
	Bytes MemoryForm(uint32 controllerCount, const std::vector<std::pair<int32, int32>>& nodes, const std::vector<uint32>& extra = {})
	{
		KzTest::PackedStream stream;
		stream.Word(1).Word(21).Word(controllerCount).Word(1).Word((uint32) nodes.size()).Word(0);
		ObjectRecord(stream, 5);
		for (size_t i = 0; i < nodes.size(); i++)
		{
			PlainNodeRecord(stream, nodes[i].first, nodes[i].second, (i + 1 == nodes.size()) ? extra : std::vector<uint32>());
		}

		return (stream.bytes);
	}
}

TEST_F(NodeTreeTest, IndicesThatBreakTheTreeAreRefusedWhole)
{
	struct Case
	{
		const char								*name;
		std::vector<std::pair<int32, int32>>	nodes;
		std::vector<uint32>						extra;
		EngineResult							expect;
	};

	const Case kCases[] =
	{
		{"valid", {{-1, 0}, {0, -1}, {1, 0}}, {}, kEngineOkay},
		{"forward super", {{-1, 0}, {2, -1}, {0, -1}}, {}, kNodeTreeInvalid},
		{"own super", {{-1, 0}, {1, -1}}, {}, kNodeTreeInvalid},
		{"second root", {{-1, 0}, {0, -1}, {-1, -1}}, {}, kNodeTreeInvalid},
		{"super below -1", {{-1, 0}, {-2, -1}}, {}, kNodeTreeInvalid},
		{"object out of range", {{-1, 0}, {0, 1}}, {}, kNodeTreeInvalid},
		{"object below -1", {{-1, 0}, {0, -5}}, {}, kNodeTreeInvalid},
		{"connector out of range", {{-1, 0}, {0, -1}}, {'CONN', 16, 'KEY ', 0, 0, 2}, kNodeTreeInvalid},
		{"connector below -1", {{-1, 0}, {0, -1}}, {'CONN', 16, 'KEY ', 0, 0, (uint32) -3}, kNodeTreeInvalid},
		{"property object out of range", {{-1, 0}, {0, -1}}, {'POBJ', 4, 1}, kNodeTreeInvalid},
		{"controller beyond the count", {{-1, 0}, {0, -1}}, {'CTRL', 4 + 8 + 4 + 8, 'TCTL', 'INDX', 4, 2, 0, 0}, kNodeTreeInvalid},
		{"controller within the count", {{-1, 0}, {0, -1}}, {'CTRL', 4 + 8 + 4 + 8, 'TCTL', 'INDX', 4, 1, 0, 0}, kEngineOkay},
		{"second controller", {{-1, 0}, {0, -1}}, {'CTRL', 12, 'TCTL', 0, 0, 'CTRL', 12, 'TCTL', 0, 0}, kPackDataInvalid},
		{"no root", {{0, 0}}, {}, kNodeTreeInvalid},
		{"no nodes", {}, {}, kNodeTreeEmpty}
	};

	for (const Case& c : kCases)
	{
		EngineResult result = 0;
		Node *root = Unpack(MemoryForm(2, c.nodes, c.extra), 0, &result);
		EXPECT_EQ(result, c.expect) << c.name;
		EXPECT_EQ(root != nullptr, c.expect == kEngineOkay) << c.name;
		delete root;
		EXPECT_EQ(TreeKindCounts::liveObjects, 0) << c.name;
	}
}

TEST_F(NodeTreeTest, ChainsDeeperThanTheLimitAreRefused)
{
	for (int32 depth : {kMaxNodeTreeDepth, kMaxNodeTreeDepth + 1})
	{
		std::vector<std::pair<int32, int32>> chain = {{-1, 0}};
		for (int32 i = 1; i <= depth; i++)
		{
			chain.emplace_back(i - 1, -1);
		}

		EngineResult result = 0;
		Node *root = Unpack(MemoryForm(0, chain), 0, &result);
		EXPECT_EQ(result, (depth <= kMaxNodeTreeDepth) ? kEngineOkay : kNodeTreeTooDeep) << depth;
		EXPECT_EQ(root != nullptr, depth <= kMaxNodeTreeDepth) << depth;
		delete root;
	}
}

// Nodes are linked into the tree as they are read; a fault found further on must still undo it all, and an index
// out of range still counts before a chain too deep, wherever each comes.
TEST_F(NodeTreeTest, AFaultAfterNodesWereLinkedLeavesNothingBehind)
{
	std::vector<std::pair<int32, int32>> chain = {{-1, 0}};
	for (int32 i = 1; i <= kMaxNodeTreeDepth + 1; i++)
	{
		chain.emplace_back(i - 1, -1);
	}

	chain.emplace_back((int32) chain.size() + 1, -1);
	EngineResult result = 0;
	EXPECT_EQ(Unpack(MemoryForm(0, chain), 0, &result), nullptr);
	EXPECT_EQ(result, kNodeTreeInvalid);

	// The only object is of a kind nothing reads: the root stays without it, while node 1 dies though it was
	// linked below the root already. The last node then names a super node that does not come before it.
	for (bool fault : {false, true})
	{
		KzTest::PackedStream stream;
		stream.Word(1).Word(21).Word(0).Word(1).Word(fault ? 4 : 3).Word(0);
		stream.Word(4 + 8).Word('ZZZZ').Terminator();
		PlainNodeRecord(stream, -1, 0);
		PlainNodeRecord(stream, 0, 0);
		PlainNodeRecord(stream, 0, -1, {'CONN', 16, 'KEY ', 0, 0, 1});
		if (fault)
		{
			PlainNodeRecord(stream, 7, -1);
		}

		Node *root = Unpack(stream.bytes, 0, &result);
		EXPECT_EQ(result, fault ? kNodeTreeInvalid : kEngineOkay);
		ASSERT_EQ(root != nullptr, !fault);
		if (root)
		{
			ASSERT_EQ(PreOrder(root, false).size(), 2U);
			EXPECT_EQ(root->GetFirstSubnode()->GetConnectedNode('KEY '), nullptr);
			delete root;
		}

		EXPECT_EQ(TreeKindCounts::liveObjects, 0) << fault;
	}
}

namespace
{
	// A 'PROP' chunk holding a name property as its writer stores it.
	void NameChunk(KzTest::PackedStream& stream, const char *name)
	{
		uint32 field = (uint32) ((strlen(name) + 4) & ~3U);
		stream.Chunk('PROP', 4 + 8 + 4 + 8 + 8 + 4 + field + 8).Word('NAME');
		stream.Chunk('DATA', 4).Word(0).Terminator();
		stream.Chunk('NAME', 4 + field).Text(name).Terminator();
	}
}

// Writers put the 'DATA' chunk first and a connector and a name after it, and readers take that form in one step;
// any other order or mix of a node's chunks, in either byte order, must still read the same node.
TEST_F(NodeTreeTest, NodeChunksReadTheSameInAnyOrder)
{
	using Writer = void (*)(KzTest::PackedStream&);
	auto nothing = [](KzTest::PackedStream&) {};
	auto unknown = [](KzTest::PackedStream& s) { s.Chunk('XTRA', 4).Word(7); };
	auto connector = [](KzTest::PackedStream& s) { s.Chunk('CONN', 16).Word('KEY ').Word(0).Word(0).Word(0); };
	auto name = [](KzTest::PackedStream& s) { NameChunk(s, "lamp"); };
	auto nameAndConnector = [](KzTest::PackedStream& s) { NameChunk(s, "lamp"); s.Chunk('CONN', 16).Word('KEY ').Word(0).Word(0).Word(0); };
	auto connectorAndName = [](KzTest::PackedStream& s) { s.Chunk('CONN', 16).Word('KEY ').Word(0).Word(0).Word(0); NameChunk(s, "lamp"); };
	auto longerConnector = [](KzTest::PackedStream& s) { s.Chunk('CONN', 20).Word('KEY ').Word(0).Word(0).Word(0).Word(9); };
	auto twoNames = [](KzTest::PackedStream& s) { NameChunk(s, "lamp"); NameChunk(s, "post"); };

	struct Case
	{
		const char		*name;
		Writer			before;
		Writer			after;
		const char		*nodeName;
		bool			connected;
	};

	const Case kCases[] =
	{
		{"alone", nothing, nothing, nullptr, false},
		{"unknown chunk after", nothing, unknown, nullptr, false},
		{"unknown chunk before", unknown, nothing, nullptr, false},
		{"connector before", connector, nothing, nullptr, true},
		{"connector after", nothing, connector, nullptr, true},
		{"name after", nothing, name, "lamp", false},
		{"name before", name, nothing, "lamp", false},
		{"name, then connector", nothing, nameAndConnector, "lamp", true},
		{"connector, then name", nothing, connectorAndName, "lamp", true},
		{"connector with a word more", nothing, longerConnector, nullptr, true},
		{"two names", nothing, twoNames, "lamp", false}
	};

	for (bool foreign : {false, true})
	{
		for (const Case& c : kCases)
		{
			KzTest::PackedStream chunks(foreign);
			c.before(chunks);
			chunks.Chunk('DATA', 76).Word(0).Word((uint32) -1).Word(Node::kNodeApplicationFlag);
			for (float value : {1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 5.0F, 6.0F, 7.0F, 1.0F})
			{
				chunks.Float(value);
			}

			c.after(chunks);
			chunks.Terminator();

			KzTest::PackedStream stream(foreign);
			stream.Word(1).Word(21).Word(0).Word(0).Word(2).Word(0);
			PlainNodeRecord(stream, -1, -1);
			stream.Word(4 + chunks.Size()).Word(0);
			stream.bytes.insert(stream.bytes.end(), chunks.bytes.begin(), chunks.bytes.end());

			EngineResult result = 0;
			Node *root = Unpack(stream.bytes, 0, &result);
			ASSERT_TRUE(root) << c.name << foreign << result;
			Node *node = root->GetFirstSubnode();
			ASSERT_TRUE(node) << c.name << foreign;
			EXPECT_EQ(node->GetNodeFlags(), uint32(Node::kNodeApplicationFlag)) << c.name << foreign;
			EXPECT_EQ(node->GetNodeTransform().GetTranslation(), Point3D(5.0F, 6.0F, 7.0F)) << c.name << foreign;
			EXPECT_EQ(node->GetConnectedNode('KEY '), (c.connected) ? root : nullptr) << c.name << foreign;
			const char *nodeName = node->GetNodeName();
			EXPECT_EQ(std::string((nodeName) ? nodeName : "-"), std::string((c.nodeName) ? c.nodeName : "-")) << c.name << foreign;
			EXPECT_EQ(node->GetFirstProperty() != nullptr, c.nodeName != nullptr) << c.name << foreign;
			delete root;
		}
	}
}

// The reader leaves a node's transform to its 'DATA' chunk only when that chunk leads the list: a root whose list
// has none, or has it after another chunk, keeps the identity even in a block that held another transform.
TEST_F(NodeTreeTest, RootWithoutLeadingNodeDataKeepsTheIdentity)
{
	struct Case
	{
		const char		*name;
		void			(*chunks)(KzTest::PackedStream&);
	};

	const Case kCases[] =
	{
		{"name only", [](KzTest::PackedStream& s) { NameChunk(s, "yard"); }},
		{"name before the data", [](KzTest::PackedStream& s) { NameChunk(s, "yard"); NodeDataChunk(s, -1, -1); }}
	};

	for (const Case& c : kCases)
	{
		Node *previous = new Node;
		Transform4D moved;
		moved.SetIdentity();
		moved.SetTranslation(Point3D(9.0F, 9.0F, 9.0F));
		previous->SetNodeTransform(moved);
		delete previous;

		KzTest::PackedStream chunks(false);
		c.chunks(chunks);
		chunks.Terminator();
		KzTest::PackedStream stream(false);
		stream.Word(1).Word(21).Word(0).Word(0).Word(1).Word(0);
		stream.Word(4 + chunks.Size()).Word(0);
		stream.bytes.insert(stream.bytes.end(), chunks.bytes.begin(), chunks.bytes.end());

		EngineResult result = 0;
		Node *root = Unpack(stream.bytes, 0, &result);
		ASSERT_TRUE(root) << c.name << result;
		EXPECT_EQ(root->GetNodeTransform().GetTranslation(), Point3D(0.0F, 0.0F, 0.0F)) << c.name;
		EXPECT_EQ(root->GetNodeTransform()[0], Vector3D(1.0F, 0.0F, 0.0F)) << c.name;
		EXPECT_STREQ(root->GetNodeName(), "yard") << c.name;
		delete root;
	}
}

TEST_F(NodeTreeTest, LinksNameOnlyWhatTheyMayName)
{
	// A connector to the node itself, a property object slot naming a test object (not a property object),
	// and a property type the node has twice.
	std::vector<uint32> extra = {'CONN', 16, 'SELF', 0, 0, 1, 'POBJ', 4, 0};
	for (float range : {200.0F, 300.0F})
	{
		VisibleProperty property(range);
		uint32 size = property.GetPackTypeSize() + property.GetPackSize(0);
		std::vector<uint32> words(size / 4);
		Packer packer(words.data(), size);
		property.PackType(packer);
		property.Pack(packer, 0);
		extra.push_back('PROP');
		extra.push_back(size);
		extra.insert(extra.end(), words.begin(), words.end());
	}

	Node *root = Unpack(MemoryForm(0, {{-1, -1}, {0, -1}}, extra));
	ASSERT_TRUE(root);
	Node *node = root->GetFirstSubnode();
	EXPECT_EQ(node->GetConnectedNode('SELF'), node);
	EXPECT_EQ(node->GetPropertyObject(0), nullptr);
	ASSERT_TRUE(node->GetProperty('VISB'));
	EXPECT_EQ(static_cast<VisibleProperty *>(node->GetProperty('VISB'))->GetVisibilityRange(), 200.0F);
	EXPECT_EQ(node->GetFirstProperty()->Next(), nullptr);
	delete root;
}

TEST_F(NodeTreeTest, OffsetTableMustNameTheRecords)
{
	SampleTree tree;
	Bytes data = SaveFile(tree.root);
	for (uint32 entry = 0; entry < 5; entry++)
	{
		Bytes damaged(data);
		uint32 word = Word(damaged, 24 + entry * 4) + 4;
		memcpy(&damaged[24 + entry * 4], &word, 4);
		EngineResult result = 0;
		EXPECT_EQ(Unpack(damaged, 0, &result), nullptr) << entry;
		EXPECT_EQ(result, kNodeTreeInvalid) << entry;
	}

	Bytes wrongCount(data);
	wrongCount[20] = 3;
	EXPECT_EQ(Unpack(wrongCount), nullptr);
}

TEST_F(NodeTreeTest, EveryPrefixAndCorruptionIsRefusedOrReadSafely)
{
	SampleTree tree;
	Bytes data = SaveFile(tree.root, kPackEditor);
	for (size_t size = 0; size < data.size(); size++)
	{
		// Exact-size copies, so that the sanitizers see any read past the end.
		Bytes prefix(data.begin(), data.begin() + (long) size);
		EngineResult result = kEngineOkay;
		EXPECT_EQ(Unpack(prefix, kPackEditor, &result), nullptr) << size;
		EXPECT_NE(result, kEngineOkay) << size;
	}

	// The sample tree's own nodes and objects stay alive throughout.
	int liveNodes = TreeKindCounts::liveNodes;
	int liveObjects = TreeKindCounts::liveObjects;
	std::mt19937 random(14);
	for (int round = 0; round < 3000; round++)
	{
		Bytes damaged(data);
		int flips = 1 + (int) (random() % 4);
		for (int k = 0; k < flips; k++)
		{
			size_t position = random() % damaged.size();
			damaged[position] = (random() & 1) ? (uint8) random() : (uint8) (damaged[position] ^ (1 << (random() % 8)));
		}

		delete Unpack(damaged, (round & 1) ? (uint32) kPackEditor : 0U);
		ASSERT_EQ(TreeKindCounts::liveNodes, liveNodes) << round;
		ASSERT_EQ(TreeKindCounts::liveObjects, liveObjects) << round;
	}
}

namespace
{
	// Worlds and saved games need the resource manager: a working folder with "Data/" and the engine started.
	class DeltaWorldTest : public NodeTreeTest
	{
		protected:

			std::string		previousFolder;

			void SetUp(void) override
			{
				NodeTreeTest::SetUp();
				previousFolder = std::filesystem::current_path().string();
				std::filesystem::create_directories(folder + "/Data/Worlds");
				std::filesystem::create_directories(folder + "/Save");
				ASSERT_EQ(chdir(folder.c_str()), 0);
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				NodeTreeTest::TearDown();
			}

			// Saves the tree as a world file whose root is an infinite zone, as a world's root must be a zone.
			static void SaveWorld(Node *root, const char *name)
			{
				InfiniteZone zone;
				zone.AppendSubnode(root);
				EXPECT_EQ(zone.SaveTree((std::string("Data/Worlds/") + name + ".wld").c_str(), 0), kEngineOkay);
				root->Detach();
			}

			// Loads a world as the world manager does.
			static World *LoadWorld(const char *name)
			{
				World *world = new World(name);
				if (world->Preprocess() != kEngineOkay)
				{
					delete world;
					return (nullptr);
				}

				return (world);
			}

			static Node *Restore(const Bytes& data, World *loaded, String<Node::kMaxBaseWorldNameLength> *name, EngineResult *result = nullptr)
			{
				return (Node::UnpackDeltaTree(data.data(), (uint32) data.size(), name, loaded, result));
			}

			static std::vector<Object *> ObjectsOf(Node *root)
			{
				std::vector<Object *> objects;
				for (Node *node : PreOrder(root, false))
				{
					objects.push_back(node->GetObject());
				}

				return (objects);
			}
	};
}

TEST_F(DeltaWorldTest, SavedGameHoldsOnlyTheChangesAndRestoresOverEitherWorld)
{
	{
		SampleTree base;
		SaveWorld(base.root, "base");
		InfiniteZone other;
		ASSERT_EQ(other.SaveTree("Data/Worlds/other.wld", 0), kEngineOkay);
	}

	World *loaded = LoadWorld("base");
	ASSERT_TRUE(loaded);
	Node *loadedRoot = loaded->GetRootNode();
	std::vector<Node *> nodes = PreOrder(loadedRoot, false);
	ASSERT_EQ(nodes.size(), 5U);

	// Change y (c's object) and add a node with a new object.
	TestObject *changed = static_cast<TestObject *>(nodes[4]->GetObject());
	changed->value = 31;
	changed->SetModifiedFlag(true);
	TestObject *fresh = new TestObject(40);
	TestNode *added = new TestNode(9);
	added->SetObject(fresh);
	fresh->Release();
	nodes[3]->AppendSubnode(added);

	ASSERT_EQ(loadedRoot->SaveDeltaTree("Save/game.sav", "base"), kEngineOkay);
	EXPECT_EQ(fresh->GetObjectIndex(), -1);
	EXPECT_TRUE(fresh->GetModifiedFlag());

	// Bound 5 (the base world's 4 objects and the new one), two objects written, six nodes, the name.
	Bytes save = ReadBytes("Save/game.sav");
	const uint32 header[] = {1, 21, 4, 5, 2, 6, 8};
	for (uint32 i = 0; i < 7; i++)
	{
		EXPECT_EQ(Word(save, i * 4), header[i]) << i;
	}

	EXPECT_EQ(0, memcmp(&save[28], "base\0\0\0\0", 8));
	uint32 firstIndex = Word(save, 36);
	uint32 secondIndex = Word(save, 44 + Word(save, 40));
	EXPECT_EQ(std::min(firstIndex, secondIndex), (uint32) changed->GetObjectIndex());
	EXPECT_EQ(std::max(firstIndex, secondIndex), 4U);

	// What the restored tree must look like: the base world with the same changes.
	Node *expected = Unpack(ReadBytes("Data/Worlds/base.wld"));
	ASSERT_TRUE(expected);
	std::vector<Node *> expectedNodes = PreOrder(expected, false);
	static_cast<TestObject *>(expectedNodes[4]->GetObject())->value = 31;
	TestNode *expectedAdded = new TestNode(9);
	TestObject *expectedFresh = new TestObject(40);
	expectedAdded->SetObject(expectedFresh);
	expectedFresh->Release();
	expectedNodes[3]->AppendSubnode(expectedAdded);

	std::vector<Object *> before = ObjectsOf(loadedRoot);
	Object *shared = static_cast<TestObject *>(before[2])->linkedObject;

	// Restored over the same base world: its unchanged objects are used again, the changed one is read, and
	// the loaded world is consumed.
	String<Node::kMaxBaseWorldNameLength> name;
	EngineResult result = ~0U;
	Node *restored = Restore(save, loaded, &name, &result);
	ASSERT_TRUE(restored);
	EXPECT_EQ(result, kEngineOkay);
	EXPECT_STREQ(name, "base");
	ExpectSameTree(expected, restored);
	delete expected;

	// Pre-order: the zone, the root, a (x), b (x), the added node (the new object), c (y, changed).
	std::vector<Object *> after = ObjectsOf(restored);
	EXPECT_EQ(after[2], before[2]);
	EXPECT_EQ(static_cast<TestObject *>(after[2])->linkedObject, shared);
	EXPECT_EQ(static_cast<TestObject *>(after[2])->value, 10);
	EXPECT_EQ(after[2]->GetReferenceCount(), 2);
	EXPECT_TRUE(after[5]->GetModifiedFlag());
	EXPECT_EQ(static_cast<TestObject *>(after[5])->value, 31);
	EXPECT_EQ(static_cast<TestObject *>(after[5])->linkedObject, shared);
	EXPECT_EQ(static_cast<TestObject *>(after[4])->value, 40);
	EXPECT_EQ(after[4]->GetObjectIndex(), 4);

	// Restored over another world: every object is read from the base world's file.
	World *other = LoadWorld("other");
	ASSERT_TRUE(other);
	Node *again = Restore(save, other, &name, &result);
	ASSERT_TRUE(again);
	ExpectSameTree(restored, again);
	std::vector<Object *> read = ObjectsOf(again);
	for (size_t i = 2; i < read.size(); i++)
	{
		EXPECT_NE(read[i], after[i]) << i;
	}

	EXPECT_EQ(static_cast<TestObject *>(read[2])->linkedObject, static_cast<TestObject *>(read[5])->linkedObject);
	delete restored;

	// Saved again, the restored objects keep their indices and nothing new is numbered.
	ASSERT_EQ(again->SaveDeltaTree("Save/again.sav", "base"), kEngineOkay);
	Bytes second = ReadBytes("Save/again.sav");
	EXPECT_EQ(Word(second, 12), 5U);
	EXPECT_EQ(Word(second, 16), 2U);
	delete again;
}

TEST_F(DeltaWorldTest, BadSavedGamesAreRefused)
{
	SampleTree base;
	ASSERT_EQ(base.root->SaveTree("Data/Worlds/base.wld", 0), kEngineOkay);
	base.c->GetObject()->SetModifiedFlag(true);
	ASSERT_EQ(base.root->SaveDeltaTree("Save/game.sav", "base"), kEngineOkay);
	Bytes save = ReadBytes("Save/game.sav");

	String<Node::kMaxBaseWorldNameLength> name;
	EngineResult result = kEngineOkay;
	for (size_t size = 0; size < save.size(); size++)
	{
		Bytes prefix(save.begin(), save.begin() + (long) size);
		EXPECT_EQ(Restore(prefix, nullptr, &name, &result), nullptr) << size;
		EXPECT_NE(result, kEngineOkay) << size;
	}

	struct Case
	{
		const char		*name;
		uint32			position;
		uint32			word;
		EngineResult	expect;
	};

	// The bound beyond the base world and the written objects, a written index beyond the table, a name that
	// leaves the data folder, a name field without its terminator.
	const Case kCases[] =
	{
		{"bound", 12, 9, kNodeTreeInvalid},
		{"written index", 36, 4, kPackDataInvalid},
		{"name", 28, '/../', kResourceNameInvalid},
		{"unterminated", 32, 'xxxx', kPackDataInvalid}
	};

	for (const Case& c : kCases)
	{
		Bytes damaged(save);
		memcpy(&damaged[c.position], &c.word, 4);
		EXPECT_EQ(Restore(damaged, nullptr, &name, &result), nullptr) << c.name;
		EXPECT_EQ(result, c.expect) << c.name;
	}

	// A base world that is gone, or whose offset table does not fit its file.
	std::filesystem::rename("Data/Worlds/base.wld", "Data/Worlds/moved.wld");
	EXPECT_EQ(Restore(save, nullptr, &name, &result), nullptr);
	EXPECT_EQ(result, kResourceNotFound);

	Bytes world = ReadBytes("Data/Worlds/moved.wld");
	world[28] ^= 0x40;
	WriteBytes("Data/Worlds/base.wld", world);
	EXPECT_EQ(Restore(save, nullptr, &name, &result), nullptr);
	EXPECT_EQ(result, kNodeTreeInvalid);

	// The base world name must be a resource name, of at most 95 characters.
	EXPECT_EQ(base.root->SaveDeltaTree("Save/bad.sav", ""), kResourceNameInvalid);
	EXPECT_EQ(base.root->SaveDeltaTree("Save/bad.sav", std::string(96, 'w').c_str()), kResourceNameInvalid);
	ASSERT_EQ(base.root->SaveDeltaTree("Save/long.sav", std::string(95, 'w').c_str()), kEngineOkay);
	EXPECT_EQ(Word(ReadBytes("Save/long.sav"), 24), 96U);
}
