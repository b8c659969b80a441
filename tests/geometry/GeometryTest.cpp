#include "GeometryKinds.h"

#include "support/PackedStream.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::BoxGeometryObject;
using KzTest::PackedStream;
using KzTest::TestGeometry;

namespace
{
	typedef std::vector<uint8> Bytes;

	std::unique_ptr<Node> CreateNode(const PackedStream& stream)
	{
		Unpacker data = stream.Read();
		return (std::unique_ptr<Node>(Node::Create(data)));
	}
}

TEST(GeometryTest, FactoryBuildsNoGeometryKindYetAndTheReaderSkipsTheRecord)
{
	// Every kind the type data may name, in either byte order: none gives a node.
	const Type kinds[] = {kGeometryMesh, kGeometryTerrain, kGeometryBranch, kGeometryLeaf, kGeometryVine, kGeometryPrimitive, 'ZZZZ'};
	for (bool foreign : {false, true})
	{
		for (Type kind : kinds)
		{
			PackedStream s(foreign);
			s.Word(kNodeGeometry).Word(kind).Word('BOX ').Terminator();
			EXPECT_FALSE(CreateNode(s)) << std::string(reinterpret_cast<const char *>(&kind), 4);
		}
	}

	// A geometry record in a tree is left out with its subnodes; the records after it are read.
	Node root;
	Node *before = new Node;
	before->SetNodePosition(Point3D(1.0F, 0.0F, 0.0F));
	root.AppendSubnode(before);
	TestGeometry *geometry = new TestGeometry(nullptr, kGeometryMesh);
	geometry->AppendSubnode(new Node);
	root.AppendSubnode(geometry);
	Node *after = new Node;
	after->SetNodePosition(Point3D(3.0F, 0.0F, 0.0F));
	root.AppendSubnode(after);

	Bytes data(root.GetTreeSize(0));
	ASSERT_EQ(root.PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);
	EngineResult result;
	std::unique_ptr<Node> copy(Node::UnpackTree(data.data(), (uint32) data.size(), 0, &result));
	ASSERT_TRUE(copy) << result;
	ASSERT_EQ(copy->GetSubnodeCount(), 2);
	EXPECT_EQ(copy->GetFirstSubnode()->GetNodePosition().x, 1.0F);
	EXPECT_EQ(copy->GetLastSubnode()->GetNodePosition().x, 3.0F);
	EXPECT_EQ(copy->GetFirstSubnode()->GetFirstSubnode(), nullptr);
}

TEST(GeometryTest, NodeKeepsItsKindLevelsAndExclusions)
{
	TestGeometry geometry(new BoxGeometryObject, kGeometryLeaf);
	EXPECT_EQ(geometry.GetNodeType(), kNodeGeometry);
	EXPECT_EQ(geometry.GetGeometryType(), kGeometryLeaf);
	EXPECT_EQ(geometry.GetGeometryLevel(), 0);
	EXPECT_EQ(geometry.GetMinGeometryLevel(), 0);
	EXPECT_EQ(geometry.GetBlendLevel(), 0);
	EXPECT_EQ(geometry.GetBlendFactor(), 1.0F);
	EXPECT_EQ(geometry.GetExclusionFlags(), 0U);

	// The type data is the node type and the geometry type.
	uint32 words[2] = {};
	Packer typePacker(words, sizeof(words));
	geometry.PackType(typePacker);
	EXPECT_EQ(words[0], kNodeGeometry);
	EXPECT_EQ(words[1], kGeometryLeaf);

	// A copy shares the object and keeps the kind, the minimum level and the exclusions, not the working level.
	geometry.SetMinGeometryLevel(2);
	geometry.SetBlendLevel(1, 0.25F);
	geometry.SetExclusionFlags(kExcludeReflectionView | kExcludeCameraShadow);
	std::unique_ptr<Node> copy(geometry.Replicate());
	const TestGeometry *replica = static_cast<const TestGeometry *>(copy.get());
	EXPECT_EQ(replica->GetGeometryObject(), geometry.GetGeometryObject());
	EXPECT_EQ(geometry.GetGeometryObject()->GetReferenceCount(), 2);
	EXPECT_EQ(replica->GetGeometryType(), kGeometryLeaf);
	EXPECT_EQ(replica->GetMinGeometryLevel(), 2);
	EXPECT_EQ(replica->GetBlendLevel(), 0);
	EXPECT_EQ(replica->GetBlendFactor(), 1.0F);
	EXPECT_EQ(replica->GetExclusionFlags(), kExcludeReflectionView | kExcludeCameraShadow);
}

TEST(GeometryTest, ExclusionSettingsFollowTheNodeSettings)
{
	struct ExclusionCase
	{
		Type		identifier;
		uint32		flag;
	};

	// Positions after the node's nine settings; headings at +0 and +6.
	const ExclusionCase cases[] =
	{
		{'GMEX', 0}, {'GDRC', kExcludeDirectView}, {'GRFL', kExcludeReflectionView}, {'GRFR', kExcludeRefractionView},
		{'GCAM', kExcludeCameraView}, {'GAMB', kExcludeAmbientView}, {'SHEX', 0}, {'SDRC', kExcludeDirectShadow},
		{'SRFL', kExcludeReflectionShadow}, {'SRFR', kExcludeRefractionShadow}, {'SCAM', kExcludeCameraShadow}
	};

	Node root;
	TestGeometry *geometry = new TestGeometry;
	root.AppendSubnode(geometry);
	ASSERT_EQ(geometry->GetCategorySettingCount('NODE'), 20);
	EXPECT_FALSE(std::unique_ptr<Setting>(geometry->GetCategorySetting('NODE', 20, 0)));
	EXPECT_EQ(std::unique_ptr<Setting>(geometry->GetCategorySetting('NODE', 2, 0))->GetSettingIdentifier(), 'DSBL');

	for (int32 i = 0; i < 11; i++)
	{
		const ExclusionCase& c = cases[i];
		SCOPED_TRACE(i);
		std::unique_ptr<Setting> setting(geometry->GetCategorySetting('NODE', 9 + i, 0));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingIdentifier(), c.identifier);
		if (c.flag == 0)
		{
			EXPECT_EQ(setting->GetSettingType(), 'HEAD');
			continue;
		}

		BooleanSetting *box = static_cast<BooleanSetting *>(setting.get());
		EXPECT_FALSE(box->GetBooleanValue());
		box->SetBooleanValue(true);
		geometry->SetCategorySetting('NODE', box);
		EXPECT_EQ(geometry->GetExclusionFlags(), c.flag);
		EXPECT_TRUE(static_cast<BooleanSetting *>(std::unique_ptr<Setting>(geometry->GetCategorySetting('NODE', 9 + i, 0)).get())->GetBooleanValue());
		box->SetBooleanValue(false);
		geometry->SetCategorySetting('NODE', box);
		EXPECT_EQ(geometry->GetExclusionFlags(), 0U);
	}

	// The node's own settings still reach the node.
	BooleanSetting disable('DSBL', true, nullptr);
	geometry->SetCategorySetting('NODE', &disable);
	EXPECT_TRUE(geometry->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_EQ(geometry->GetExclusionFlags(), 0U);
}
