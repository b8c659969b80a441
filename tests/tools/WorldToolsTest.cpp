#include "ToolFile.h"
#include "WorldSource.h"
#include "support/DataFolderTest.h"
#include "support/TestSupport.h"
#include "world/Node.h"
#include "world/NodeTree.h"
#include "world/Object.h"
#include "world/WorldMgr.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace Kz;
using namespace KzTools;

namespace
{
	class WorldToolsTest : public KzTest::DataFolderTest
	{
		protected:

			// The world manager registers the object and property kinds.
			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartData("worldtools", {"World"}));
				ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				Manager<WorldMgr>::Delete();
				DataFolderTest::TearDown();
			}
	};

	// Every node kind of the engine, each with its object where it has one.
	const char kEveryKind[] =
		"node \"Root\" {\n"
		"  node ZONE INFT \"Outside\" {\n"
		"    object ZONE INFT { setting ZONE AMBT 405060 }\n"
		"    node ZONE BOX \"Hall\" { position 10 0 0\n object ZONE BOX { } }\n"
		"    node PORT DRCT \"Door\" { position 5 0 0\n rotation z 90\n object PORT DRCT { } }\n"
		"    node CAMR FRUS \"Eye\" { position 0 -5 2\n object CAMR FRUS { } }\n"
		"    node LITE PONT \"Lamp\" { position 0 0 4\n object LITE PONT { } }\n"
		"    node LITE SPOT \"Spot\" { object LITE SPOT { } }\n"
		"    node LITE INFT \"Sun\" { object LITE INFT { } }\n"
		"    node SPAC FOG \"Mist\" { object SPAC FOG { } }\n"
		"    node MARK LOCA \"Stop\" { position 20 0 0 }\n"
		"    node TRIG BOX \"Gate\" { object TRIG BOX { } }\n"
		"    node \"Lamps\" { generate row MARK LOCA 3 4 0 0 \"Post\" }\n"
		"    node \"Streets\" { generate grid MARK LOCA 2 2 50 \"Crossing\" }\n"
		"  }\n"
		"}\n";

	int CountNodes(const Node *node)
	{
		int count = 1;
		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			count += CountNodes(subnode);
		}

		return (count);
	}
}

TEST_F(WorldToolsTest, EveryKindLoadsAndSavesBackToTheSameTree)
{
	std::string error;
	ASSERT_TRUE(WriteWorldFile(kEveryKind, "Data/Test/World/every.wld", error)) << error;
	Bytes written;
	ASSERT_TRUE(ReadFileBytes("Data/Test/World/every.wld", written));

	EngineResult result = kEngineOkay;
	Node *root = Node::UnpackTree(written.data(), (uint32) written.size(), 0, &result);
	ASSERT_NE(root, nullptr) << std::hex << result;
	EXPECT_EQ(CountNodes(root), 1 + 1 + 11 + 3 + 4);

	ASSERT_EQ(root->SaveTree("Data/Test/World/again.wld", 0), kEngineOkay);
	Bytes again;
	ASSERT_TRUE(ReadFileBytes("Data/Test/World/again.wld", again));
	EXPECT_EQ(again, written);

	// Names, kinds, objects and transforms came through.
	const Node *outside = root->GetFirstSubnode();
	ASSERT_NE(outside, nullptr);
	EXPECT_STREQ(outside->GetNodeName(), "Outside");
	EXPECT_EQ(outside->GetNodeType(), (Type) 'ZONE');
	EXPECT_NE(outside->GetObject(), nullptr);
	const Node *door = outside->GetFirstSubnode()->Next();
	EXPECT_STREQ(door->GetNodeName(), "Door");
	EXPECT_NEAR(door->GetNodeTransform()(0, 1), -1.0F, 1e-6F);
	EXPECT_EQ(door->GetNodePosition().x, 5.0F);
	delete root;

	// The same source gives the same bytes.
	ASSERT_TRUE(WriteWorldFile(kEveryKind, "Data/Test/World/twice.wld", error)) << error;
	Bytes twice;
	ASSERT_TRUE(ReadFileBytes("Data/Test/World/twice.wld", twice));
	EXPECT_EQ(twice, written);
}

TEST_F(WorldToolsTest, BadSourcesNameTheirLine)
{
	struct BadCase
	{
		const char		*source;
		const char		*error;
	};

	const BadCase cases[] = {
		{"node \"A\" {\n", "line 1: the node is not closed"},
		{"node WXYZ \"A\" {\n}\n", "line 1: no node kind WXYZ"},
		{"node \"A\" {\n  spin 3\n}\n", "line 2: 'spin' is not understood in a node"},
		{"node \"A\" {\n  position 1 2\n}\n", "line 2: 'position' is not understood in a node"},
		{"node \"A\" {\n  rotation w 10\n}\n", "line 2: a rotation is an axis x, y or z and degrees"},
		{"node \"A\" {\n  setting NODE XXXX 1\n}\n", "line 2: there is no setting NODE XXXX"},
		{"node \"A\" {\n  generate maze 3\n}\n", "line 2: no generator 'maze'"},
		{"node \"A\" {\n  generate row MARK LOCA 0 1 0 0 \"P\"\n}\n", "line 2: row takes KIND SUBTYPE (or -) COUNT DX DY DZ PREFIX"},
		{"node \"A\" {\n}\nnode \"B\" {\n}\n", "line 3: a source is one root node"},
		{"marker\n", "line 1: a source is one root node"},
	};

	for (const BadCase& c : cases)
	{
		std::string error;
		Node *root = BuildWorldSource(c.source, error);
		EXPECT_EQ(root, nullptr) << c.source;
		delete root;
		EXPECT_EQ(error, c.error) << c.source;
	}
}
