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

	Transform4D MakeTransform(float angle, const Point3D& position)
	{
		Transform4D transform;
		transform.SetIdentity();
		transform.SetRotationAboutZ(angle);
		transform.SetTranslation(position);
		return (transform);
	}

	// Unit boxes in world space:
	//
	//   root
	//     a   [0, 1] x [0, 1] x [0, 1]
	//     b   turned a quarter about z and moved to x = 10: [9, 10] x [0, 1] x [0, 1]
	//     group (at x = 50)
	//       c   [50, 51] x [0, 1] x [0, 1]
	//     e   [60, 61] x [0, 1] x [0, 1]
	struct GeometryScene
	{
		Node				root;
		TestGeometry		*a;
		TestGeometry		*b;
		Node				*group;
		TestGeometry		*c;
		TestGeometry		*e;

		GeometryScene()
		{
			a = Add(&root, Point3D(0.0F, 0.0F, 0.0F));
			b = Add(&root, Point3D(10.0F, 0.0F, 0.0F));
			b->SetNodeTransform(MakeTransform(K::pi_over_2, Point3D(10.0F, 0.0F, 0.0F)));
			group = new Node;
			group->SetNodePosition(Point3D(50.0F, 0.0F, 0.0F));
			root.AppendSubnode(group);
			c = Add(group, Point3D(0.0F, 0.0F, 0.0F));
			e = Add(&root, Point3D(60.0F, 0.0F, 0.0F));
			root.Update();
		}

		static TestGeometry *Add(Node *super, const Point3D& position)
		{
			TestGeometry *geometry = new TestGeometry(new BoxGeometryObject);
			geometry->SetNodePosition(position);
			super->AppendSubnode(geometry);
			return (geometry);
		}

		std::string Name(const Geometry *geometry) const
		{
			return ((geometry == a) ? "a" : (geometry == b) ? "b" : (geometry == c) ? "c" : (geometry == e) ? "e" : "?");
		}

		int Queries(const TestGeometry *geometry) const
		{
			return (geometry->GetBoxObject()->exteriorQueries);
		}
	};

	// Records the names of the geometries visited; returns false at the one named stop.
	struct Visit
	{
		const GeometryScene		*scene;
		std::string				names;
		std::string				stop;

		static bool Record(Geometry *geometry, const Point3D&, float, void *cookie)
		{
			Visit *visit = static_cast<Visit *>(cookie);
			std::string name = visit->scene->Name(geometry);
			visit->names += name;
			return (name != visit->stop);
		}
	};

	std::string Enumerate(Node *node, const GeometryScene& scene, const Point3D& center, float radius, const Geometry *clip = nullptr)
	{
		Visit visit = {&scene, "", ""};
		bool result = (clip) ? node->EnumerateGeometries(clip, center, radius, &Visit::Record, &visit) : node->EnumerateGeometries(center, radius, &Visit::Record, &visit);
		EXPECT_TRUE(result);
		return (visit.names);
	}

	std::unique_ptr<Node> CreateNode(const PackedStream& stream)
	{
		Unpacker data = stream.Read();
		return (std::unique_ptr<Node>(Node::Create(data)));
	}
}

TEST(GeometryTest, EnumerationVisitsTheGeometryWhoseShapeTheSphereReachesInObjectSpace)
{
	struct EnumerationCase
	{
		const char		*label;
		Point3D			center;
		float			radius;
		const char		*visited;
	};

	const EnumerationCase cases[] =
	{
		{"inside a", Point3D(0.5F, 0.5F, 0.5F), 0.1F, "a"},
		// Both are inside b's turned box only when its inverse world transform is used, turn included.
		{"inside b", Point3D(9.5F, 0.5F, 0.5F), 0.1F, "b"},
		{"inside b near its corner", Point3D(9.2F, 0.8F, 0.5F), 0.05F, "b"},
		// Within b's bounds but outside its box; without the turn it would be inside.
		{"outside b", Point3D(10.3F, 0.5F, 0.5F), 0.1F, ""},
		{"beside a", Point3D(1.5F, 0.5F, 0.5F), 0.3F, ""},
		{"everything", Point3D(30.0F, 0.0F, 0.0F), 40.0F, "abce"}
	};

	for (const EnumerationCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		GeometryScene scene;
		EXPECT_EQ(Enumerate(&scene.root, scene, c.center, c.radius), c.visited);
	}

	// The subtrees the sphere does not reach are not entered: their objects are never asked.
	GeometryScene scene;
	EXPECT_EQ(Enumerate(&scene.root, scene, Point3D(0.5F, 0.5F, 0.5F), 0.1F), "a");
	EXPECT_EQ(scene.Queries(scene.a), 1);
	EXPECT_EQ(scene.Queries(scene.b), 0);
	EXPECT_EQ(scene.Queries(scene.c), 0);
	EXPECT_EQ(scene.Queries(scene.e), 0);
}

TEST(GeometryTest, EnumerationPassesOverNodesWithoutBoundsAndGeometryWithoutObjects)
{
	auto collect = [](Geometry *geometry, const Point3D&, float, void *cookie) -> bool
	{
		static_cast<std::vector<Geometry *> *>(cookie)->push_back(geometry);
		return (true);
	};

	// Before the first update no node has bounds, so nothing below the root is looked at.
	Node root;
	TestGeometry *geometry = new TestGeometry(new BoxGeometryObject);
	root.AppendSubnode(geometry);
	std::vector<Geometry *> visited;
	EXPECT_TRUE(root.EnumerateGeometries(Point3D(0.5F, 0.5F, 0.5F), 10.0F, collect, &visited));
	EXPECT_TRUE(visited.empty());
	EXPECT_EQ(geometry->GetBoxObject()->exteriorQueries, 0);

	// A geometry node that lost its object keeps its bounds but has no shape to be reached.
	TestGeometry *bare = new TestGeometry;
	bare->SetObject(geometry->GetGeometryObject());
	root.AppendSubnode(bare);
	root.Update();
	bare->SetObject(nullptr);
	EXPECT_TRUE(root.EnumerateGeometries(Point3D(0.5F, 0.5F, 0.5F), 10.0F, collect, &visited));
	EXPECT_EQ(visited, std::vector<Geometry *>{geometry});
}

TEST(GeometryTest, ProcedureReturningFalseEndsTheWholeEnumeration)
{
	GeometryScene scene;
	Visit visit = {&scene, "", "c"};
	EXPECT_FALSE(scene.root.EnumerateGeometries(Point3D(30.0F, 0.0F, 0.0F), 40.0F, &Visit::Record, &visit));
	EXPECT_EQ(visit.names, "abc");
	EXPECT_EQ(scene.Queries(scene.e), 0);

	// The same in the form with a geometry: only b lies inside b's own shape.
	Visit clipped = {&scene, "", "b"};
	EXPECT_FALSE(scene.root.EnumerateGeometries(scene.b, Point3D(30.0F, 0.0F, 0.0F), 40.0F, &Visit::Record, &clipped));
	EXPECT_EQ(clipped.names, "b");
}

TEST(GeometryTest, GeometryFormLeavesOutTheSubtreesOutsideTheGivenShape)
{
	// [40, 54] x [-1, 2] x [-1, 2] in world space: it holds c alone. Its own object space is used; taken as
	// world space, its box would hold a and b instead.
	GeometryScene scene;
	TestGeometry clip(new BoxGeometryObject(Vector3D(14.0F, 3.0F, 3.0F)));
	clip.SetNodePosition(Point3D(40.0F, -1.0F, -1.0F));
	clip.Update();

	EXPECT_EQ(Enumerate(&scene.root, scene, Point3D(30.0F, 0.0F, 0.0F), 40.0F, &clip), "c");
	EXPECT_EQ(scene.Queries(scene.a), 0);
	EXPECT_EQ(scene.Queries(scene.b), 0);
	EXPECT_EQ(scene.Queries(scene.c), 1);
	EXPECT_EQ(scene.Queries(scene.e), 0);

	// The sphere of the enumeration still limits what is visited inside the shape.
	EXPECT_EQ(Enumerate(&scene.root, scene, Point3D(0.5F, 0.5F, 0.5F), 0.1F, &clip), "");
}

TEST(GeometryTest, FactorySkipsKindsItDoesNotKnowWithTheirRecord)
{
	// In either byte order, an unknown kind gives no node; terrain gives its node.
	for (bool foreign : {false, true})
	{
		PackedStream s(foreign);
		s.Word(kNodeGeometry).Word('ZZZZ').Word('BOX ').Terminator();
		EXPECT_FALSE(CreateNode(s));

		PackedStream terrain(foreign);
		terrain.Word(kNodeGeometry).Word(kGeometryTerrain).Terminator();
		EXPECT_TRUE(CreateNode(terrain));
	}

	// A geometry record in a tree is left out with its subnodes; the records after it are read.
	Node root;
	Node *before = new Node;
	before->SetNodePosition(Point3D(1.0F, 0.0F, 0.0F));
	root.AppendSubnode(before);
	TestGeometry *geometry = new TestGeometry(nullptr, 'ZZZZ');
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
