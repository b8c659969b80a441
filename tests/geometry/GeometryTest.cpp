/*
 * Checks geometry nodes inside a node tree. A small scene of boxes shows which geometries a sphere
 * query visits and which subtrees it never enters. Other tests send nodes through packed trees of
 * either byte order, and follow material slots, shared references, level selection and render
 * segments. The rendering tests set flags on the object first, then update the transforms and
 * preprocess, because the states they read are worked out in that step. Tests that read materials
 * and objects from trees run in a fixture that creates the world manager.
 */
#include "GeometryKinds.h"

#include "graphics/Material.h"
#include "support/MeshBuilder.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/NodeTree.h"
#include "world/PackedTree.h"
#include "world/WorldMgr.h"
#include "world/ZoneObject.h"

#include <gtest/gtest.h>

#include <cstring>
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

	// Gives a transform that turns a point about the z axis through the origin and then moves it,
	// so the position is not turned itself.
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
		// The root is held by value and the pointers below refer to nodes of its tree. The scene
		// never deletes them itself.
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
			// This replaces the plain position set by Add. A quarter turn takes (x, y) to (-y, x),
			// so the box covers x from -1 to 0 before the move and from 9 to 10 after it.
			b->SetNodeTransform(MakeTransform(K::pi_over_2, Point3D(10.0F, 0.0F, 0.0F)));
			group = new Node;
			group->SetNodePosition(Point3D(50.0F, 0.0F, 0.0F));
			root.AppendSubnode(group);
			c = Add(group, Point3D(0.0F, 0.0F, 0.0F));
			e = Add(&root, Point3D(60.0F, 0.0F, 0.0F));
			// Bounds exist only after an update, and the enumeration passes over nodes without
			// them. The update therefore has to follow the last change to the tree.
			root.Update();
		}

		// Makes a geometry with a box object of its own, so that each geometry in the scene has a
		// separate query counter.
		static TestGeometry *Add(Node *super, const Point3D& position)
		{
			TestGeometry *geometry = new TestGeometry(new BoxGeometryObject);
			geometry->SetNodePosition(position);
			super->AppendSubnode(geometry);
			return (geometry);
		}

		// A geometry that is not part of the scene gives a question mark, so an unexpected visit
		// shows up in the compared string.
		std::string Name(const Geometry *geometry) const
		{
			return ((geometry == a) ? "a" : (geometry == b) ? "b" : (geometry == c) ? "c" : (geometry == e) ? "e" : "?");
		}

		// The box object counts how often it is asked whether a sphere lies outside it. A count of
		// 0 shows that the enumeration left the geometry out before reaching its shape.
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
			// The cookie is the untyped pointer that was handed to the enumeration, and it must
			// point to a Visit.
			Visit *visit = static_cast<Visit *>(cookie);
			std::string name = visit->scene->Name(geometry);
			// The name is added before the stop is tested, so the geometry that ends the
			// enumeration appears in the string as its last letter.
			visit->names += name;
			return (name != visit->stop);
		}
	};

	// Runs one enumeration from the start to the end and returns the names in the order of the
	// visits. With a clip geometry it uses the form that also tests against that geometry's shape.
	std::string Enumerate(Node *node, const GeometryScene& scene, const Point3D& center, float radius, const Geometry *clip = nullptr)
	{
		Visit visit = {&scene, "", ""};
		bool result = (clip) ? node->EnumerateGeometries(clip, center, radius, &Visit::Record, &visit) : node->EnumerateGeometries(center, radius, &Visit::Record, &visit);
		EXPECT_TRUE(result);
		return (visit.names);
	}

	// Reads one node from the stream. The result is null when no node can be built for the kind,
	// so callers test the pointer before using it.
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

	// The case near the corner works out as follows: (9.2, 0.8) less the move is (-0.8, 0.8), and
	// turning it back by a quarter gives (0.8, 0.8), inside the unit box. The point outside,
	// (10.3, 0.5), becomes (0.3, 0.5) and then (0.5, -0.3), which is 0.3 away and beyond the
	// radius of 0.1. The last sphere reaches from x = -10 to 70 and so takes in all four boxes.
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
	// The fresh scene starts with counters at zero, so the counts below belong to this one query.
	EXPECT_EQ(Enumerate(&scene.root, scene, Point3D(0.5F, 0.5F, 0.5F), 0.1F), "a");
	EXPECT_EQ(scene.Queries(scene.a), 1);
	EXPECT_EQ(scene.Queries(scene.b), 0);
	EXPECT_EQ(scene.Queries(scene.c), 0);
	EXPECT_EQ(scene.Queries(scene.e), 0);
}

TEST(GeometryTest, EnumerationPassesOverNodesWithoutBoundsAndGeometryWithoutObjects)
{
	// The lambda captures nothing, because only then does it convert to the plain function pointer
	// that the enumeration takes. The vector travels through the cookie instead.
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
	// Both nodes share one box object at the same place, so the sphere would reach either of them
	// if each still had its object.
	bare->SetObject(geometry->GetGeometryObject());
	root.AppendSubnode(bare);
	root.Update();
	// The object is taken away after the update on purpose: before it, the node would have no
	// bounds and would be passed over for that reason instead.
	bare->SetObject(nullptr);
	EXPECT_TRUE(root.EnumerateGeometries(Point3D(0.5F, 0.5F, 0.5F), 10.0F, collect, &visited));
	// The vector was still empty after the first enumeration, so this one entry comes from the
	// second.
	EXPECT_EQ(visited, std::vector<Geometry *>{geometry});
}

TEST(GeometryTest, ProcedureReturningFalseEndsTheWholeEnumeration)
{
	GeometryScene scene;
	Visit visit = {&scene, "", "c"};
	// The sphere reaches all four boxes in the order a, b, c, e. Stopping at c, one step down
	// inside the group, has to end the walk at the root too, so e is never asked.
	EXPECT_FALSE(scene.root.EnumerateGeometries(Point3D(30.0F, 0.0F, 0.0F), 40.0F, &Visit::Record, &visit));
	EXPECT_EQ(visit.names, "abc");
	EXPECT_EQ(scene.Queries(scene.e), 0);

	// The same in the form with a geometry: only b lies inside b's own shape.
	Visit clipped = {&scene, "", "b"};
	// The node b serves as clip and as candidate. The sphere covers everything, so it is the shape
	// of b alone that keeps a, c and e out.
	EXPECT_FALSE(scene.root.EnumerateGeometries(scene.b, Point3D(30.0F, 0.0F, 0.0F), 40.0F, &Visit::Record, &clipped));
	EXPECT_EQ(clipped.names, "b");
}

TEST(GeometryTest, GeometryFormLeavesOutTheSubtreesOutsideTheGivenShape)
{
	// [40, 54] x [-1, 2] x [-1, 2] in world space: it holds c alone. Its own object space is used; taken as
	// world space, its box would hold a and b instead.
	GeometryScene scene;
	// The box runs from 0 to 14 along x in its own space. Taken as world space that would hold a
	// at 0 to 1 and b at 9 to 10; moved by 40 it holds c at 50 to 51 instead.
	TestGeometry clip(new BoxGeometryObject(Vector3D(14.0F, 3.0F, 3.0F)));
	clip.SetNodePosition(Point3D(40.0F, -1.0F, -1.0F));
	// The clip geometry is not in the scene's tree, so the scene's update does not reach it and it
	// needs its own before its transform can be used.
	clip.Update();

	EXPECT_EQ(Enumerate(&scene.root, scene, Point3D(30.0F, 0.0F, 0.0F), 40.0F, &clip), "c");
	EXPECT_EQ(scene.Queries(scene.a), 0);
	EXPECT_EQ(scene.Queries(scene.b), 0);
	EXPECT_EQ(scene.Queries(scene.c), 1);
	EXPECT_EQ(scene.Queries(scene.e), 0);

	// The sphere of the enumeration still limits what is visited inside the shape.
	EXPECT_EQ(Enumerate(&scene.root, scene, Point3D(0.5F, 0.5F, 0.5F), 0.1F, &clip), "");
}

TEST(GeometryTest, FactoryBuildsMeshNodesAndTheReaderSkipsUnknownKinds)
{
	for (bool foreign : {false, true})
	{
		PackedStream mesh(foreign);
		// A node record begins with the node type and the geometry type; the terminator closes an
		// empty chunk list.
		mesh.Word(kNodeGeometry).Word(kGeometryMesh).Terminator();
		std::unique_ptr<Node> node = CreateNode(mesh);
		ASSERT_TRUE(node);
		EXPECT_EQ(node->GetNodeType(), kNodeGeometry);
		EXPECT_EQ(static_cast<Geometry *>(node.get())->GetGeometryType(), kGeometryMesh);

		PackedStream unknown(foreign);
		unknown.Word(kNodeGeometry).Word('ZZZZ').Terminator();
		EXPECT_FALSE(CreateNode(unknown));

		// Terrain and plants build their nodes too.
		for (Type kind : {kGeometryTerrain, kGeometryBranch, kGeometryLeaf, kGeometryVine})
		{
			PackedStream s(foreign);
			s.Word(kNodeGeometry).Word(kind).Terminator();
			std::unique_ptr<Node> built = CreateNode(s);
			ASSERT_TRUE(built);
			EXPECT_EQ(static_cast<Geometry *>(built.get())->GetGeometryType(), kind);
		}
	}

	// A geometry record of a kind nothing builds is left out with its subnodes; the records after it are read.
	Node root;
	Node *before = new Node;
	// The x positions 1 and 3 mark the two nodes, so the copy shows which ones were read and in
	// what order.
	before->SetNodePosition(Point3D(1.0F, 0.0F, 0.0F));
	root.AppendSubnode(before);
	TestGeometry *geometry = new TestGeometry(nullptr, 'ZZZZ');
	// The subnode makes sure that the reader skips the whole record. If it dropped the geometry
	// node alone, this child could end up under another node.
	geometry->AppendSubnode(new Node);
	root.AppendSubnode(geometry);
	Node *after = new Node;
	after->SetNodePosition(Point3D(3.0F, 0.0F, 0.0F));
	root.AppendSubnode(after);

	// The buffer gets exactly the size the tree reports, and packing is given the same flags of 0
	// as the size was asked for.
	Bytes data(root.GetTreeSize(0));
	ASSERT_EQ(root.PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);
	EngineResult result;
	std::unique_ptr<Node> copy(Node::UnpackTree(data.data(), (uint32) data.size(), 0, &result));
	ASSERT_TRUE(copy) << result;
	// Of the three subnodes the middle one is gone. Its removal is not an error, since the tree as
	// a whole is still returned.
	ASSERT_EQ(copy->GetSubnodeCount(), 2);
	EXPECT_EQ(copy->GetFirstSubnode()->GetNodePosition().x, 1.0F);
	EXPECT_EQ(copy->GetLastSubnode()->GetNodePosition().x, 3.0F);
	// The child of the skipped geometry must not have been attached to the node read before it.
	EXPECT_EQ(copy->GetFirstSubnode()->GetFirstSubnode(), nullptr);
}

TEST(GeometryTest, NodeKeepsItsKindLevelsAndExclusions)
{
	// The kind is given apart from the object, so the node's geometry type does not have to match
	// the box it holds.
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
	// Sets a working level and factor that differ from the defaults, so the copy shows that it
	// starts again at level 0 and factor 1.0.
	geometry.SetBlendLevel(1, 0.25F);
	geometry.SetExclusionFlags(kExcludeReflectionView | kExcludeCameraShadow);
	std::unique_ptr<Node> copy(geometry.Replicate());
	const TestGeometry *replica = static_cast<const TestGeometry *>(copy.get());
	EXPECT_EQ(replica->GetGeometryObject(), geometry.GetGeometryObject());
	// One reference for each of the two nodes: replicating adds a reference and does not copy the
	// object.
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
	// Nine rows of the node itself and eleven of the geometry, so valid indices are 0 to 19 and
	// row 20 gives null.
	ASSERT_EQ(geometry->GetCategorySettingCount('NODE'), 20);
	EXPECT_FALSE(std::unique_ptr<Setting>(geometry->GetCategorySetting('NODE', 20, 0)));
	// The node's rows come first and keep their positions: row 2 is still the disable box.
	EXPECT_EQ(std::unique_ptr<Setting>(geometry->GetCategorySetting('NODE', 2, 0))->GetSettingIdentifier(), 'DSBL');

	for (int32 i = 0; i < 11; i++)
	{
		const ExclusionCase& c = cases[i];
		SCOPED_TRACE(i);
		std::unique_ptr<Setting> setting(geometry->GetCategorySetting('NODE', 9 + i, 0));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingIdentifier(), c.identifier);
		// A flag of 0 in the table marks a heading, which has no value to change.
		if (c.flag == 0)
		{
			EXPECT_EQ(setting->GetSettingType(), 'HEAD');
			continue;
		}

		BooleanSetting *box = static_cast<BooleanSetting *>(setting.get());
		EXPECT_FALSE(box->GetBooleanValue());
		box->SetBooleanValue(true);
		geometry->SetCategorySetting('NODE', box);
		// The box starts unchecked and the flags at 0, so after the change the word has to equal
		// this one flag. Each round ends at 0 again and leaves the next one a clean start.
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
	// A setting that the geometry passes on to the node must not change the exclusions on the way.
	EXPECT_EQ(geometry->GetExclusionFlags(), 0U);
}

namespace
{
	// Materials and objects come from the world manager's object factory while a tree is read.
	class GeometryTreeTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				// Runs before each test of the fixture. If the manager cannot be created, the
				// fatal assertion keeps the test body from running.
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
			}
	};

	// Makes a material that the tests can recognise by its red value after a trip through a file.
	// The caller holds the first reference and has to release it.
	MaterialObject *NewMaterial(float red)
	{
		MaterialObject *material = new MaterialObject;
		material->AddAttribute(new DiffuseAttribute(ColorRGBA(red, 0.0F, 0.0F, 1.0F)));
		return (material);
	}

	// The result of the search is used without a test, so the material must have a diffuse
	// attribute, as those from NewMaterial do.
	float MaterialRed(const MaterialObject *material)
	{
		const Attribute *attribute = material->FindAttribute(kAttributeDiffuse);
		return (static_cast<const DiffuseAttribute *>(attribute)->GetAttributeColor().red);
	}

	// Three triangles with a segment for each of the materials 0, 2 and 1, in that order; an extra range for
	// slot 2 again and one for slot 5 have no segment of their own. The second level has positions only.
	MeshGeometryObject *NewSegmentedObject(void)
	{
		MeshGeometryObject *object = new MeshGeometryObject;
		object->SetGeometryLevelCount(2);

		// The entries give the array, its element count, the bytes per element and the components.
		// The order matters: the coarse level takes just the first entry, the positions.
		const ArrayDescriptor descriptor[5] =
		{
			{kArrayPosition, 5, 12, 3}, {kArrayNormal, 5, 12, 3}, {kArrayTexcoord, 5, 8, 2}, {kArrayTriangle, 3, 6, 3}, {kArraySegment, 5, 12, 3}
		};

		GeometryLevel *level = object->GetGeometryLevel(0);
		EXPECT_TRUE(level->AllocateStorage(5, 5, descriptor));
		memset(level->GetArray(kArrayPosition), 0, 5 * 12);
		memset(level->GetArray(kArrayNormal), 0, 5 * 12);
		memset(level->GetArray(kArrayTexcoord), 0, 5 * 8);
		const uint16 triangle[9] = {0, 1, 2, 1, 3, 2, 2, 3, 4};
		memcpy(level->GetArray(kArrayTriangle), triangle, sizeof(triangle));
		// Three words to a range: material slot, first triangle and triangle count. The ranges
		// read (0, 0, 1), (2, 1, 1), (1, 2, 1), then slot 2 again and slot 5.
		const uint32 segment[15] = {0, 0, 1, 2, 1, 1, 1, 2, 1, 2, 0, 1, 5, 0, 1};
		memcpy(level->GetArray(kArraySegment), segment, sizeof(segment));

		GeometryLevel *coarse = object->GetGeometryLevel(1);
		EXPECT_TRUE(coarse->AllocateStorage(3, 1, descriptor));
		memset(coarse->GetArray(kArrayPosition), 0, 3 * 12);
		return (object);
	}

	// Writes the chain of render segments as slot:start+count, so that one string comparison
	// covers the slots, the ranges and their order.
	std::string SegmentChain(Geometry *geometry)
	{
		std::string chain;
		for (const RenderSegment *segment = geometry->GetFirstRenderSegment(); segment; segment = segment->GetNextRenderSegment())
		{
			int32 slot = 0;
			// A segment does not tell its slot, so it is found by comparing addresses with the
			// segment of each slot. One that belongs to no slot gives the material count as its
			// number.
			while ((slot < geometry->GetMaterialCount()) && (geometry->GetMaterialSegment(slot) != segment))
			{
				slot++;
			}

			chain += std::to_string(slot) + ":" + std::to_string(segment->GetPrimitiveStart()) + "+" + std::to_string(segment->GetPrimitiveCount()) + " ";
		}

		return (chain);
	}
}

TEST_F(GeometryTreeTest, MaterialsExclusionsAndParametersTravelInTreesOfEitherByteOrder)
{
	Node root;
	MeshGeometry *geometry = KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F));
	KzTest::ObjectPointer<MaterialObject> red(NewMaterial(0.25F));
	KzTest::ObjectPointer<MaterialObject> blue(NewMaterial(0.75F));

	// The levels' 16-bit arrays are not mere words: an object without levels reads back in the other order.
	geometry->GetGeometryObject()->SetGeometryLevelCount(0);
	geometry->SetMaterialObject(0, red.get());
	// The first material was set while there was one slot and has to survive this growth. Slot 1
	// is left empty on purpose, so that the copy shows a gap in the list.
	ASSERT_TRUE(geometry->SetMaterialCount(4));
	geometry->SetMaterialObject(2, red.get());
	geometry->SetMaterialObject(3, blue.get());
	geometry->SetExclusionFlags(kExcludeReflectionView | kExcludeCameraShadow);
	const Vector4D parameter[2] = {Vector4D(1.0F, 2.0F, 3.0F, 4.0F), Vector4D(-1.0F, 0.5F, 0.0F, 8.0F)};
	geometry->SetShaderParameters(2, parameter);
	root.AppendSubnode(geometry);

	// Another geometry without a material.
	root.AppendSubnode(KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(5.0F, 0.0F, 0.0F)));
	static_cast<Geometry *>(root.GetLastSubnode())->GetGeometryObject()->SetGeometryLevelCount(0);

	KzTest::TreeBytes data = KzTest::PackMemoryForm(&root);
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE((foreign) ? "foreign" : "native");
		std::unique_ptr<Node> copy = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(copy);
		Geometry *read = static_cast<Geometry *>(copy->GetFirstSubnode());
		ASSERT_EQ(read->GetMaterialCount(), 4);
		ASSERT_TRUE(read->GetMaterialObject(0));
		EXPECT_EQ(read->GetMaterialObject(1), nullptr);
		// The two slots must lead to one object again. Equal colours would not be enough, since a
		// reader could have made two copies.
		EXPECT_EQ(read->GetMaterialObject(2), read->GetMaterialObject(0));
		ASSERT_TRUE(read->GetMaterialObject(3));
		EXPECT_FLOAT_EQ(MaterialRed(read->GetMaterialObject(0)), 0.25F);
		EXPECT_FLOAT_EQ(MaterialRed(read->GetMaterialObject(3)), 0.75F);

		// The shared material is held once by each slot that names it.
		EXPECT_EQ(read->GetMaterialObject(0)->GetReferenceCount(), 2);
		EXPECT_EQ(read->GetExclusionFlags(), kExcludeReflectionView | kExcludeCameraShadow);
		ASSERT_EQ(read->GetShaderParameterCount(), 2);
		// The second entry is checked because it would be wrong if the entries were read with a
		// wrong size or if their floats were left unswapped.
		EXPECT_EQ(read->GetShaderParameter(1), parameter[1]);

		const Geometry *bare = static_cast<const Geometry *>(copy->GetLastSubnode());
		// A geometry without a material still has one slot, and that slot is empty.
		EXPECT_EQ(bare->GetMaterialCount(), 1);
		EXPECT_EQ(bare->GetMaterialObject(0), nullptr);
	}

	// A tree with real levels survives every cut and damaged word.
	geometry->GetGeometryObject()->SetGeometryLevelCount(1);
	KzTest::BuildBoxLevel(geometry->GetGeometryObject()->GetGeometryLevel(0), Vector3D(1.0F, 1.0F, 1.0F));
	// The values put in mix small counts, the two extremes that are negative as signed numbers,
	// and the tags of two geometry chunks, so that a word can also turn into a chunk header.
	KzTest::ExpectDamageHandled(KzTest::PackMemoryForm(&root), {0U, 1U, 7U, 0xFFFFFFFFU, 0x80000000U, 'MCNT', 'PARM'});
}

TEST_F(GeometryTreeTest, DamagedGeometryChunksAreRefused)
{
	struct ChunkCase
	{
		const char				*label;
		// The words of a chunk as they stand in the stream: the tag, the size in bytes and then
		// the contents. For seven parameters the size is 4 + 7 * 16 = 116, so size and count agree
		// and the count itself has to be refused.
		std::vector<uint32>		words;
	};

	const ChunkCase cases[] =
	{
		{"seven parameters", {'PARM', 4 + 7 * 16, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
		{"parameters beyond the chunk", {'PARM', 4 + 16, 2, 0, 0, 0, 0}},
		{"a slot beyond the count", {'MCNT', 4, 3, 'MATL', 8, 2, 0}},
		{"a slot without a count", {'MATL', 8, 0, 0}},
		{"a second count", {'MCNT', 4, 3, 'MCNT', 4, 3}},
		{"no materials", {'MCNT', 4, 0}},
		{"too many materials", {'MCNT', 4, 65537}}
	};

	// The node's own chunks as the node writes them, then the geometry's list laid by hand.
	Node plain;
	// As for the objects, one pass without a buffer measures and the second one writes.
	Packer measure;
	plain.Pack(measure, 0);
	Bytes nodeChunks(measure.GetSize());
	Packer packer(nodeChunks.data(), (uint32) nodeChunks.size());
	plain.Pack(packer, 0);

	for (const ChunkCase& c : cases)
	{
		PackedStream s;
		// Each case starts from the same node chunks, which are good, so a failure comes from the
		// words added after them.
		s.bytes = nodeChunks;
		for (uint32 word : c.words)
		{
			s.Word(word);
		}

		s.Terminator().Terminator();
		MeshGeometry geometry;
		Unpacker data = s.Read();
		geometry.Unpack(data, 0);
		EXPECT_NE(data.GetResult(), kEngineOkay) << c.label;
		// Shaders read a table of fixed size. Even after a refusal the count must not point past
		// its end.
		EXPECT_LE(geometry.GetShaderParameterCount(), Geometry::kMaxShaderParameterCount) << c.label;
	}
}

TEST(GeometryTest, MaterialCountKeepsTheSlotsItCarriesOver)
{
	KzTest::ObjectPointer<MaterialObject> material[3] = {KzTest::ObjectPointer<MaterialObject>(NewMaterial(0.1F)), KzTest::ObjectPointer<MaterialObject>(NewMaterial(0.2F)), KzTest::ObjectPointer<MaterialObject>(NewMaterial(0.3F))};
	std::unique_ptr<MeshGeometry> geometry(KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F)));
	ASSERT_TRUE(geometry->SetMaterialCount(4));
	for (int32 a = 0; a < 3; a++)
	{
		// The materials go to slots 1 to 3, and each then has two references: the one held by the
		// test and the one held by its slot.
		geometry->SetMaterialObject(a + 1, material[a].get());
		EXPECT_EQ(material[a]->GetReferenceCount(), 2);
	}

	// Growing keeps the slots and their references; each new slot is empty and draws with alpha reference 0.5.
	ASSERT_TRUE(geometry->SetMaterialCount(5));
	EXPECT_EQ(geometry->GetMaterialObject(2), material[1].get());
	EXPECT_EQ(geometry->GetMaterialObject(4), nullptr);
	EXPECT_EQ(material[1]->GetReferenceCount(), 2);
	EXPECT_EQ(geometry->GetMaterialSegment(4)->GetMaterialObject(), nullptr);
	EXPECT_FLOAT_EQ(geometry->GetMaterialSegment(4)->GetAlphaTestReference(), 0.5F);
	// The segment of a slot carries the slot's material too. Growing the list must take both
	// along, or the segment would draw with the wrong material.
	EXPECT_EQ(geometry->GetMaterialSegment(2)->GetMaterialObject(), material[1].get());

	// One slot releases all the others.
	ASSERT_TRUE(geometry->SetMaterialCount(1));
	EXPECT_EQ(geometry->GetMaterialCount(), 1);
	for (const auto& m : material)
	{
		EXPECT_EQ(m->GetReferenceCount(), 1);
	}

	// A count above the limit is refused and leaves the slots as they were.
	EXPECT_FALSE(geometry->SetMaterialCount(Geometry::kMaxMaterialCount + 1));
	EXPECT_EQ(geometry->GetMaterialCount(), 1);
}

TEST(GeometryTest, SelectedLevelGivesTheRenderableItsArraysTrianglesAndSegments)
{
	MeshGeometry geometry;
	MeshGeometryObject *object = NewSegmentedObject();
	geometry.SetObject(object);
	// The node has taken its own reference, so the first one can be given up here. The pointer
	// stays valid for the rest of the test because the node keeps the object alive.
	object->Release();
	ASSERT_TRUE(geometry.SetMaterialCount(3));
	// Preprocessing lays out the buffers, and the array offsets checked below are known only after
	// that.
	object->Preprocess();

	geometry.SelectGeometryLevel(0);
	const GeometryLevel *level = object->GetGeometryLevel(0);
	EXPECT_EQ(geometry.GetVertexCount(), 5);
	EXPECT_EQ(geometry.GetVertexArray(kArrayNormal), level->GetArray(kArrayNormal));
	EXPECT_EQ(geometry.GetVertexComponentCount(kArrayTexcoord0), 2);
	// The texture coordinates come after 12 bytes of position and 12 bytes of normal.
	EXPECT_EQ(geometry.GetVertexArrayOffset(kArrayTexcoord0), 24U);
	EXPECT_EQ(geometry.GetIndexArray(), level->GetArray(kArrayTriangle));
	EXPECT_EQ(geometry.GetGeometryArray(kArraySegment), level->GetArray(kArraySegment));

	// Ranges follow the segment array; repeated slots and slots beyond the count add nothing.
	EXPECT_EQ(SegmentChain(&geometry), "0:0+1 2:1+1 1:2+1 ");

	// The coarse level has no normals, texture coordinates or segments: nothing of the fine level stays.
	geometry.SelectGeometryLevel(1);
	EXPECT_EQ(geometry.GetVertexCount(), 3);
	EXPECT_EQ(geometry.GetVertexArray(kArrayNormal), nullptr);
	EXPECT_EQ(geometry.GetVertexArray(kArrayTexcoord0), nullptr);
	EXPECT_EQ(geometry.GetGeometryArray(kArraySegment), nullptr);
	// The coarse level has no triangle array, so the segment of slot 0 is left with an empty range
	// and does not keep the one from the fine level.
	EXPECT_EQ(SegmentChain(&geometry), "0:0+0 ");

	// Arrays the object leaves to a controller are not touched.
	object->SetVertexExclusionMask(1U << kArrayTexcoord0);
	// Five vertices with two components each. The geometry keeps the pointer and does not copy the
	// data, so the array must outlive its use, and static storage sees to that.
	static const float supplied[10] = {};
	geometry.SetVertexArray(kArrayTexcoord0, supplied, 2);
	geometry.SelectGeometryLevel(0);
	EXPECT_EQ(geometry.GetVertexArray(kArrayTexcoord0), supplied);
	EXPECT_EQ(geometry.GetGeometryArray(kArrayTexcoord0), nullptr);

	// Without segments the own segment draws every triangle.
	std::unique_ptr<MeshGeometry> box(KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F)));
	box->SelectGeometryLevel(0);
	// A box has six faces of two triangles each, drawn as one range by slot 0.
	EXPECT_EQ(SegmentChain(box.get()), "0:0+12 ");
}

TEST(GeometryTest, OptimizedMaterialsKeepOnlyUsedDistinctSlots)
{
	KzTest::ObjectPointer<MaterialObject> shared(NewMaterial(0.5F));
	MeshGeometry geometry;
	MeshGeometryObject *object = NewSegmentedObject();
	geometry.SetObject(object);
	object->Release();

	// Three surfaces on slots 1, 2 and 1, where slots 1 and 2 hold the same material; slot 0 is unused.
	ASSERT_TRUE(object->SetSurfaceCount(3));
	const uint16 slot[3] = {1, 2, 1};
	for (int32 a = 0; a < 3; a++)
	{
		// Only the material index differs between the surfaces; the alignments are filled with the
		// same natural axes.
		object->GetSurfaceData()[a] = SurfaceData{0, slot[a], {{kTextureAlignNatural, Vector4D(1.0F, 0.0F, 0.0F, 0.0F)}, {kTextureAlignNatural, Vector4D(0.0F, 1.0F, 0.0F, 0.0F)}}};
	}

	ASSERT_TRUE(geometry.SetMaterialCount(3));
	geometry.SetMaterialObject(1, shared.get());
	geometry.SetMaterialObject(2, shared.get());
	// Three slots become one: slot 0 is used by no surface, and slots 1 and 2 hold the same
	// material. The surfaces must be renumbered in the same step, since their old indices 1 and 2
	// no longer exist.
	geometry.OptimizeMaterials();

	EXPECT_EQ(geometry.GetMaterialCount(), 1);
	EXPECT_EQ(geometry.GetMaterialObject(0), shared.get());
	// One reference of the test and one of the remaining slot. The reference of the merged slot
	// has to be released, or the count would stay at 3.
	EXPECT_EQ(shared->GetReferenceCount(), 2);
	for (int32 a = 0; a < 3; a++)
	{
		EXPECT_EQ(object->GetSurfaceData()[a].materialIndex, 0) << a;
	}

	// The test never preprocesses the object itself, so the buffers were prepared by the
	// optimization.
	EXPECT_TRUE(object->BuffersPrepared());
	EXPECT_EQ(geometry.GetGeometryLevel(), 0);
}

TEST(GeometryTest, PreprocessingSetsTheRenderStatesOfTheObjectFlags)
{
	// Pairs the flags set on the object with the states expected on the node. The last member
	// tells whether the geometry is sorted by its position.
	struct StateCase
	{
		const char		*label;
		uint32			geometryFlags;
		uint32			effectFlags;
		uint32			renderState;
		uint32			blendState;
		uint32			renderableFlags;
		uint32			drawFlags;
		bool			sorted;
	};

	// The effect drawn first shows which flag wins: its depth writes stay on, it is not sorted,
	// and its blend state is that of the plain case drawn first, even though the additive effect
	// is set.
	const StateCase cases[] =
	{
		{"plain", 0, 0, kRenderStateDepthTest, kBlendOpaque, 0, 0, false},
		{"dark cube", kGeometryDark | kGeometryCubeLightInhibit, 0, kRenderStateDepthTest, kBlendOpaque, kRenderableLightDirectionZ | kRenderableCubeLightAsPoint, 0, false},
		{"drawn first", kGeometryRenderFirst, 0, kRenderStateDepthTest, 0xB5, 0, 0, false},
		{"additive effect", kGeometryRenderEffect, kGeometryEffectAdditive | kGeometryEffectBasicAmbient, kRenderStateDepthTest | kRenderStateDepthWritesOff, 0x1011, kRenderableBasicAmbient, 0, true},
		{"blended effect", kGeometryRenderEffect, 0, kRenderStateDepthTest | kRenderStateDepthWritesOff, 0x10B5, 0, 0, true},
		{"effect drawn first", kGeometryRenderEffect | kGeometryRenderFirst, kGeometryEffectAdditive, kRenderStateDepthTest, 0xB5, 0, 0, false},
		{"decal", kGeometryRenderDecal, 0, kRenderStateDepthTest | kRenderStateDepthOffset | kRenderStateDepthWritesOff, kBlendOpaque, 0, 0, false},
		{"blurred", kGeometryMotionBlur, 0, kRenderStateDepthTest, kBlendOpaque, 0, kDrawMotionBlur, false}
	};

	for (const StateCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Node root;
		MeshGeometry *geometry = KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(2.0F, 0.0F, 0.0F));
		// The flags must be on the object before preprocessing, which derives the node's states
		// from them.
		geometry->GetGeometryObject()->SetGeometryFlags(c.geometryFlags);
		geometry->GetGeometryObject()->SetEffectFlags(c.effectFlags);
		root.AppendSubnode(geometry);
		// Transforms come before preprocessing here, as a zone or a renderer would find them.
		root.UpdateTransforms();
		root.Preprocess();

		EXPECT_EQ(geometry->GetRenderState(), c.renderState);
		EXPECT_EQ(geometry->GetAmbientBlendState(), c.blendState);
		EXPECT_EQ(geometry->GetRenderableFlags(), c.renderableFlags);
		EXPECT_EQ(geometry->GetDrawFlags(), c.drawFlags);
		// A sorted geometry points at its own world position, so the sort follows the node when it
		// moves. The others have null here.
		EXPECT_EQ(geometry->GetSortPosition(), (c.sorted) ? &geometry->GetWorldPosition() : nullptr);
		EXPECT_EQ(geometry->GetTransformable(), geometry);
		EXPECT_EQ(geometry->GetVertexBuffer(0), geometry->GetGeometryObject()->GetVertexBuffer());
		EXPECT_EQ(geometry->GetIndexBuffer(), geometry->GetGeometryObject()->GetIndexBuffer());
		EXPECT_EQ(geometry->GetRenderParameterTable()->x, 0.0F);
		if (c.renderState & kRenderStateDepthOffset)
		{
			// The value is 1/128. The offset is measured at the centre of the bounding sphere, so
			// the pointer must refer to the sphere the node itself keeps.
			EXPECT_FLOAT_EQ(geometry->GetDepthOffsetDelta(), 0.0078125F);
			EXPECT_EQ(geometry->GetDepthOffsetPoint(), &geometry->GetBoundingSphere()->center);
		}
	}

	// Vertices in world space are drawn without the node's transform; an edited node's object gets no buffers.
	Node root;
	MeshGeometry *geometry = KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(2.0F, 0.0F, 0.0F));
	geometry->GetGeometryObject()->SetGeometrySpace(kGeometrySpaceWorld);
	root.AppendSubnode(geometry);
	root.UpdateTransforms();
	root.Preprocess();
	// In object space this would be the geometry itself, as in the cases above. Null means that
	// the vertices already stand where they are drawn.
	EXPECT_EQ(geometry->GetTransformable(), nullptr);
	EXPECT_EQ(geometry->GetGeometryObject()->GetVertexBuffer()->GetBufferSize(), 24U * 32U);
}

TEST(GeometryTest, ShaderParametersPastTheCountReadAsZero)
{
	// Shaders read the whole table: a shorter list leaves nothing of the longer one behind.
	std::unique_ptr<MeshGeometry> geometry(KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F)));
	const Vector4D parameter[2] = {Vector4D(1.0F, 2.0F, 3.0F, 4.0F), Vector4D(5.0F, 6.0F, 7.0F, 8.0F)};
	geometry->SetShaderParameters(2, parameter);
	// The shorter list is set over the longer one, so entry 1 still held (5, 6, 7, 8) before this
	// call and has to be cleared by it.
	geometry->SetShaderParameters(1, parameter);
	EXPECT_EQ(geometry->GetShaderParameterCount(), 1);
	EXPECT_EQ(geometry->GetShaderParameter(0), parameter[0]);
	EXPECT_EQ(geometry->GetShaderParameter(1), Vector4D(0.0F, 0.0F, 0.0F, 0.0F));
	// A null list goes with the count 0. The first entry has to be cleared as well, since the
	// table is read whatever the count is.
	geometry->SetShaderParameters(0, nullptr);
	EXPECT_EQ(geometry->GetRenderParameterTable()->x, 0.0F);
}

TEST(GeometryTest, GeometryTakesTheAmbientEnvironmentOfItsZone)
{
	InfiniteZone root;
	ZoneObject *object = new InfiniteZoneObject;
	root.SetObject(object);
	object->Release();
	MeshGeometry *geometry = KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F));
	root.AppendSubnode(geometry);
	// Before preprocessing the geometry points at a shared null environment and not at nothing, so
	// there is something valid to read at any time.
	EXPECT_EQ(geometry->GetAmbientEnvironment(), &Renderable::nullAmbientEnvironment);

	root.UpdateTransforms();
	root.Preprocess();
	EXPECT_EQ(geometry->GetAmbientEnvironment(), root.GetAmbientEnvironment());
	EXPECT_EQ(geometry->GetOwningZone(), &root);

	// The node is taken over before it is detached, because afterwards the tree no longer holds it
	// and nothing else would delete it.
	std::unique_ptr<Node> detached(geometry);
	geometry->Detach();
	// Detaching has to put the null environment back, or the geometry would still point into a
	// zone that may be destroyed before it.
	EXPECT_EQ(geometry->GetAmbientEnvironment(), &Renderable::nullAmbientEnvironment);
}
