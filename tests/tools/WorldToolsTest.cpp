/*
 * Builds world sources, mostly short texts, into node trees and checks what comes out: nodes and
 * connections, materials, meshes, controllers, scripts, merged groups and generated scenery. A
 * source goes either straight to a tree through BuildWorldSource, or through WriteWorldFile to a
 * file whose bytes Node::UnpackTree turns back into a tree. A refused source gives a null root and
 * an error with its line number, which ExpectRefused compares word for word. The world manager
 * must exist before trees are built, and the game's kinds are registered on top of it, so the two
 * fixtures set up in that order and tear down in reverse.
 */
#include "EveryKind.h"
#include "ToolFile.h"
#include "WorldSource.h"
#include "support/DataFolderTest.h"
#include "support/TestSupport.h"
#include "controllers/Expression.h"
#include "controllers/ScriptController.h"
#include "controllers/ScriptObject.h"
#include "geometry/Geometry.h"
#include "geometry/GeometryObject.h"
#include "geometry/PrimitiveShapes.h"
#include "geometry/GeometryLevel.h"
#include "geometry/MeshGeometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitiveShapes.h"
#include "graphics/Attribute.h"
#include "graphics/Material.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/TextureProcesses.h"
#include "world/Node.h"
#include "world/NodeTree.h"
#include "world/Object.h"
#include "world/Property.h"
#include "world/WorldMgr.h"
#include "world/Model.h"
#include "application/DoorController.h"
#include "application/GameApplication.h"
#include "application/GameProperties.h"
#include "application/MotionControllers.h"
#include "story/GameParticles.h"

#include <filesystem>
#include <memory>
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
				// The manager goes before the base class takes its data folder down, the reverse
				// of SetUp.
				Manager<WorldMgr>::Delete();
				DataFolderTest::TearDown();
			}
	};

	// Searches depth first, the node itself before its subnodes, and returns the first exact match
	// in tree order or null. Nodes without a name are passed over but their subnodes are still
	// searched. If two nodes share a name, the earlier one hides the later, so the sources here
	// should keep the names they look up distinct.
	const Node *FindNamed(const Node *node, const char *name)
	{
		if ((node->GetNodeName()) && (std::string(node->GetNodeName()) == name))
		{
			return (node);
		}

		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			const Node *found = FindNamed(subnode, name);
			if (found)
			{
				return (found);
			}
		}

		return (nullptr);
	}

	int CountNodes(const Node *node)
	{
		// The node itself counts, so a leaf gives 1 and a root with two leaves gives 3.
		int count = 1;
		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			count += CountNodes(subnode);
		}

		return (count);
	}
}

// Takes a source that uses many node kinds through the whole path: text to file, file to tree,
// tree to a second file. The two files are compared first, then single values of the loaded tree,
// so that a loss which happens on both passes is still noticed.
TEST_F(WorldToolsTest, EveryKindLoadsAndSavesBackToTheSameTree)
{
	std::string error;
	ASSERT_TRUE(WriteWorldFile(KzTest::kEveryKindWorld, "Data/Test/World/every.wld", error)) << error;
	Bytes written;
	ASSERT_TRUE(ReadFileBytes("Data/Test/World/every.wld", written));

	EngineResult result = kEngineOkay;
	Node *root = Node::UnpackTree(written.data(), (uint32) written.size(), 0, &result);
	ASSERT_NE(root, nullptr) << std::hex << result;
	EXPECT_EQ(CountNodes(root), KzTest::kEveryKindNodeCount);

	ASSERT_EQ(root->SaveTree("Data/Test/World/again.wld", 0), kEngineOkay);
	Bytes again;
	ASSERT_TRUE(ReadFileBytes("Data/Test/World/again.wld", again));
	// Equal bytes mean that saving writes back what unpacking read. Whatever a node did not keep
	// while loading would be absent from the second file.
	EXPECT_EQ(again, written);

	// Names, kinds, objects and transforms came through.
	const Node *outside = root->GetFirstSubnode();
	ASSERT_NE(outside, nullptr);
	EXPECT_STREQ(outside->GetNodeName(), "Outside");
	EXPECT_EQ(outside->GetNodeType(), (Type) 'ZONE');
	EXPECT_NE(outside->GetObject(), nullptr);
	const Node *door = FindNamed(root, "Door");
	ASSERT_NE(door, nullptr);
	EXPECT_EQ(door->GetNodeType(), (Type) 'PORT');
	// Connections are looked up by their key and must lead to the very node in this tree, so
	// pointers are compared and not names.
	EXPECT_EQ(door->GetConnectedNode('ZONE'), FindNamed(root, "Hall"));
	const Node *stop = FindNamed(root, "Stop");
	ASSERT_NE(stop, nullptr);
	EXPECT_EQ(stop->GetConnectedNode('NEXT'), FindNamed(root, "Gate"));
	EXPECT_NE(stop->GetNodeFlags() & Node::kNodeDisabled, 0U);
	ASSERT_NE(FindNamed(root, "Lamp"), nullptr);
	ASSERT_NE(FindNamed(root, "Lamp2"), nullptr);
	// Two nodes that refer to one object must share it after loading. Equal pointers show that the
	// file stored it once and did not make a copy for each node.
	EXPECT_EQ(FindNamed(root, "Lamp")->GetObject(), FindNamed(root, "Lamp2")->GetObject());
	// Primitives are built from their size: the crate's box has its corners there.
	const Node *crate = FindNamed(root, "Crate");
	ASSERT_NE(crate, nullptr);
	const GeometryObject *box = static_cast<const Geometry *>(crate)->GetGeometryObject();
	ASSERT_NE(box, nullptr);
	float size[4] = {};
	// The call returns how many sizes the object has, three for a box, and fills that many entries
	// of the array.
	ASSERT_EQ(box->GetObjectSize(size), 3);
	EXPECT_EQ(size[0], 2.0F);
	EXPECT_EQ(size[2], 0.5F);
	ASSERT_GT(box->GetGeometryLevelCount(), 0);
	EXPECT_GT(box->GetGeometryLevel(0)->GetVertexCount(), 0);
	ASSERT_NE(FindNamed(root, "Crossing-1-1"), nullptr);
	EXPECT_EQ(FindNamed(root, "Crossing-1-1")->GetNodePosition().y, 50.0F);
	EXPECT_NEAR(door->GetNodeTransform()(0, 1), -1.0F, 1e-6F);
	EXPECT_EQ(door->GetNodePosition().x, 5.0F);
	// The pointers found above go into this tree, so they must not be used from here on.
	delete root;

	// The same source gives the same bytes.
	ASSERT_TRUE(WriteWorldFile(KzTest::kEveryKindWorld, "Data/Test/World/twice.wld", error)) << error;
	Bytes twice;
	ASSERT_TRUE(ReadFileBytes("Data/Test/World/twice.wld", twice));
	// Writing the same source twice in one run must not pick up anything that varies, such as a
	// counter or an address.
	EXPECT_EQ(twice, written);
}

TEST_F(WorldToolsTest, MaterialsAreMadeOfAttributes)
{
	const char *source =
		"node \"Root\" {\n"
		"  node GEOM PRIM BOX \"Wall\" {\n"
		"    object GEOM PRIM BOX { size 1 1 1 }\n"
		"    material \"brick\" { color C08060 texture texture/city/brick repeat 4 2 specular FFFFFF 20 glow 0.5 twosided }\n"
		"  }\n"
		"  node GEOM PRIM BOX \"Glass\" {\n"
		"    object GEOM PRIM BOX { size 1 1 1 }\n"
		"    material \"glass\" { color 98B4C040 microfacet FFFFFF 0.2 0.3 0.7 drops texture/bus/rainFront }\n"
		"  }\n"
		"}\n";
	std::string error;
	Node *root = BuildWorldSource(source, error);
	ASSERT_NE(root, nullptr) << error;

	// Lists the attribute types in the order the material holds them, so that one comparison
	// covers both which attributes there are and their order.
	auto types = [](const MaterialObject *material)
	{
		std::vector<Type> list;
		for (const Attribute *attribute = material->GetAttributeList()->First(); attribute; attribute = attribute->Next())
		{
			list.push_back(attribute->GetAttributeType());
		}

		return (list);
	};

	const Geometry *wall = static_cast<const Geometry *>(FindNamed(root, "Wall"));
	const MaterialObject *brick = wall->GetMaterialObject(0);
	ASSERT_NE(brick, nullptr);
	// The words color, texture, specular and glow each give an attribute, in this order. The words
	// repeat and twosided give none: they end up in the texture coordinate scale and the material
	// flags checked below.
	EXPECT_EQ(types(brick), (std::vector<Type>{kAttributeDiffuse, kAttributeTextureMap, kAttributeSpecular, kAttributeEmission}));
	const List<Attribute> *attributes = brick->GetAttributeList();
	// The colour C08060 has red 0xC0 = 192, stored as 192 / 255.
	EXPECT_NEAR(static_cast<const ColorAttribute *>(attributes->First())->GetAttributeColor().red, 192.0F / 255.0F, 1.0e-5F);
	EXPECT_STREQ(static_cast<const MapAttribute *>(attributes->First()->Next())->GetTextureName(), "texture/city/brick");
	// The glow is the material's own colour times the amount: 192 * 0.5 = 96, so 96 / 255.
	EXPECT_NEAR(static_cast<const ColorAttribute *>(attributes->Last())->GetAttributeColor().red, 96.0F / 255.0F, 1.0e-5F);
	// The scale is the reciprocal of the repeat: repeat 4 2 gives 1 / 4 and 1 / 2. Both are exact
	// in binary, so plain equality holds.
	EXPECT_EQ(brick->GetTexcoordScale(0).x, 0.25F);
	EXPECT_EQ(brick->GetTexcoordScale(0).y, 0.5F);
	EXPECT_NE(brick->GetMaterialFlags() & kMaterialTwoSided, 0U);
	EXPECT_EQ(wall->GetGeometryObject()->GetGeometryFlags() & kGeometryRenderEffect, 0U);

	// The glass's own graph comes first, with the texture map the game finds by its texture's name; being
	// transparent, it is drawn late.
	const Geometry *glass = static_cast<const Geometry *>(FindNamed(root, "Glass"));
	const MaterialObject *glassMaterial = glass->GetMaterialObject(0);
	ASSERT_NE(glassMaterial, nullptr);
	// The word drops stands last in the source, yet its shader attribute must be first in the
	// list; the cast below relies on that.
	EXPECT_EQ(types(glassMaterial), (std::vector<Type>{kAttributeShader, kAttributeDiffuse, kAttributeMicrofacet}));
	const ShaderAttribute *shader = static_cast<const ShaderAttribute *>(glassMaterial->GetAttributeList()->First());
	std::string drops;
	// Walks the processes of the ambient graph and notes the texture name of a texture map
	// process. The string stays empty if there is none, and the comparison after the loop then
	// fails.
	for (const GraphNodeBase *node = shader->GetAmbientGraph()->GetFirstNode(); node; node = node->Next())
	{
		// Cast takes a pointer that is not const; the node is just read here.
		const Process *process = GraphNode<Process, Route>::Cast(const_cast<GraphNodeBase *>(node));
		if (process->GetProcessType() == 'TEXM')
		{
			drops = static_cast<const TextureMapProcess *>(process)->GetTextureName();
		}
	}

	EXPECT_EQ(drops, "texture/bus/rainFront");
	// The colour 98B4C040 has alpha 0x40, so the object gets the render effect flag that the
	// opaque wall lacks.
	EXPECT_NE(glass->GetGeometryObject()->GetGeometryFlags() & kGeometryRenderEffect, 0U);
	delete root;
}

namespace
{
	// A source and the exact error it must give.
	struct BadCase
	{
		const char		*source;
		const char		*error;
	};

	// Each source is refused with its error, and leaves no tree behind.
	template <int count> void ExpectRefused(const BadCase (&cases)[count])
	{
		for (const BadCase& c : cases)
		{
			// A new string for each case, so that a message left over from the case before cannot
			// pass for this one.
			std::string error;
			Node *root = BuildWorldSource(c.source, error);
			EXPECT_EQ(root, nullptr) << c.source;
			// Deleting null does nothing. If a source is built by mistake, the tree is freed and
			// the remaining cases still run.
			delete root;
			EXPECT_EQ(error, c.error) << c.source;
		}
	}
}

TEST_F(WorldToolsTest, BadSourcesNameTheirLine)
{
	// The line named is that of the statement at fault where there is one. Where something is
	// absent it is the line that opened the block: an unclosed node names its own first line, a
	// mesh without triangles the line of the word mesh. Errors that can be known just when the
	// tree is complete, such as a bone that is not beside the mesh, name the mesh line as well.
	// The two limits on meshes belong together: 65535 vertices fit 16-bit indices, and 21845
	// triangles are 21845 * 3 = 65535 indices. A repeat of 0 is refused, since the stored scale is
	// its reciprocal.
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
		{"node GEOM PRIM BOX \"A\" {\n  object GEOM PRIM BOX { size 1 2 }\n}\n", "line 2: this object's size is 3 numbers"},
		{"node \"A\" {\n  object \"shared\"\n}\n", "line 2: no object named \"shared\" before"},
		{"node \"A\" {\n  connect NEXT \"B\"\n}\n", "line 2: no node \"B\" to connect to"},
		{"node \"A\" {\n  connect NEXT B\n}\n", "line 2: a connection is: connect KEY \"node name\""},
		{"node A B C D E \"A\" {\n}\n", "line 1: a kind is up to four type codes of at most four characters"},
		{"node \"A\" {\n  object {\n}\n}\n", "line 2: 'object' names its kind"},
		{"node \"A\" {\n  material \"m\" { glow 1 }\n}\n", "line 2: a material names its color"},
		{"node \"A\" {\n  material \"m\" { color 102030 shine 2 }\n}\n", "line 2: a material is: color RRGGBB[AA], texture NAME, repeat W H, specular RRGGBB EXPONENT, microfacet RRGGBB SX SY WEIGHT, glow AMOUNT, drops NAME, twosided"},
		{"node \"A\" {\n  material \"m\" { color 102030 repeat 0 1 }\n}\n", "line 2: a material is: color RRGGBB[AA], texture NAME, repeat W H, specular RRGGBB EXPONENT, microfacet RRGGBB SX SY WEIGHT, glow AMOUNT, drops NAME, twosided"},
		{"node \"A\" {\n  material \"m\" { color 102030 texture ../brick }\n}\n", "line 2: a material is: color RRGGBB[AA], texture NAME, repeat W H, specular RRGGBB EXPONENT, microfacet RRGGBB SX SY WEIGHT, glow AMOUNT, drops NAME, twosided"},
		{"node \"A\" {\n  material \"m\" { color 102030 specular FFFFFF }\n}\n", "line 2: a material is: color RRGGBB[AA], texture NAME, repeat W H, specular RRGGBB EXPONENT, microfacet RRGGBB SX SY WEIGHT, glow AMOUNT, drops NAME, twosided"},
		{"node \"A\" {\n  material \"m\" { color 102030 microfacet FFFFFF 0.3 0.3 }\n}\n", "line 2: a material is: color RRGGBB[AA], texture NAME, repeat W H, specular RRGGBB EXPONENT, microfacet RRGGBB SX SY WEIGHT, glow AMOUNT, drops NAME, twosided"},
		{"node \"A\" {\n  material \"m\"\n}\n", "line 2: no material named \"m\" before"},
		{"node \"A\" {\n  material \"m\" { color 102030 }\n  material \"m\"\n}\n", "line 3: only geometry draws with a material"},
		{"node \"A\" {\n  mesh {\n  }\n}\n", "line 2: a mesh block (mesh {) belongs to a node GEOM MESH"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0\n  }\n}\n", "line 3: a vertex is: vertex X Y Z [normal X Y Z] [texcoord U V] [weight BONE W]..., at most 65535"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0 normal 0 0 0\n  }\n}\n", "line 3: 'normal' is not a part of a vertex: normal X Y Z (not zero), texcoord U V, weight BONE W"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0\n    triangles 0 0\n  }\n}\n", "line 4: triangles are three vertex indices each, at most 21845 a mesh"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0\n    triangles 0 0 1\n  }\n}\n", "line 4: '1' is not a vertex given before"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0\n  }\n}\n", "line 2: a mesh has triangles"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    bones \"b\"\n    vertex 0 0 0\n  }\n}\n", "line 4: every vertex of a skinned mesh has a weight"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    bones \"b\"\n    vertex 0 0 0 weight \"c\" 1\n  }\n}\n", "line 4: a weight is: weight BONE W, BONE one of the bones line (its place or its name in quotes), W above 0 and at most 1, at most 4 a vertex"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    bones \"b\"\n    vertex 0 0 0 weight 0 1.5\n  }\n}\n", "line 4: a weight is: weight BONE W, BONE one of the bones line (its place or its name in quotes), W above 0 and at most 1, at most 4 a vertex"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0\n    bones \"b\"\n  }\n}\n", "line 4: bones names up to 256 bones once, before the vertices"},
		{"node \"H\" {\nnode GEOM MESH \"A\" {\n  mesh {\n    bones \"b\"\n    vertex 0 0 0 weight 0 1\n    vertex 1 0 0 weight 0 1\n    vertex 0 1 0 weight 0 1\n    triangles 0 1 2\n  }\n}\n}\n", "line 3: no bone \"b\" beside the mesh"},
		{"node MODL \"M\" {\n  node BONE \"b\" { }\n  node GEOM MESH \"A\" {\n    position 0 0 1\n    mesh {\n      bones \"b\"\n      vertex 0 0 0 weight 0 1\n      vertex 1 0 0 weight 0 1\n      vertex 0 1 0 weight 0 1\n      triangles 0 1 2\n    }\n  }\n}\n", "line 5: a skinned mesh lies at its skeleton root's origin, unturned"},
		{"node MODL \"M\" {\n  node BONE \"b\" { index 3 }\n  node BONE \"c\" { index 3 }\n  node GEOM MESH \"A\" {\n    mesh {\n      bones \"b\"\n      vertex 0 0 0 weight 0 1\n      vertex 1 0 0 weight 0 1\n      vertex 0 1 0 weight 0 1\n      triangles 0 1 2\n    }\n  }\n}\n", "line 5: the bone \"b\" shares its index with another bone"},
		{"node \"A\" {\n  index 2\n}\n", "line 2: a bone's index is: index N, from 0 to 65535"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0\n    level 1\n  }\n}\n", "line 4: a level is: level N, the next level (1 to 7) after the triangles of the one before"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0\n    vertex 1 0 0\n    vertex 0 1 0\n    triangles 0 1 2\n    level 2\n  }\n}\n", "line 7: a level is: level N, the next level (1 to 7) after the triangles of the one before"},
		{"node GEOM MESH \"A\" {\n  mesh {\n    vertex 0 0 0\n    vertex 1 0 0\n    vertex 0 1 0\n    triangles 0 1 2\n    level 1\n  }\n}\n", "line 2: level 1 of the mesh has no triangles"},
	};

	ExpectRefused(cases);
}

// A rigid mesh keeps the normals its vertices give, gets tangents and planes, and draws each surface with its
// own material; nothing moves it.
TEST_F(WorldToolsTest, RigidMeshesKeepTheirNormalsAndDrawEachSurfaceWithItsMaterial)
{
	// Five vertices in the plane y = 0 and three triangles. The first two are drawn with board,
	// which is given before the mesh; the material line inside the mesh switches to frame for the
	// triangle after it. The corners 0, 1, 2 run so that their cross product points to -y, the
	// same way as the normals given.
	const char source[] =
		"node GEOM MESH \"Sign\" {\n"
		"  material \"board\" { color 2050A0 }\n"
		"  mesh {\n"
		"    vertex 0 0 0 normal 0 -1 0 texcoord 0 0\n"
		"    vertex 1 0 0 normal 0 -1 0 texcoord 1 0\n"
		"    vertex 1 0 1 normal 0 -1 0 texcoord 1 1\n"
		"    vertex 0 0 1 normal 0 -1 0 texcoord 0 1\n"
		"    vertex 0 0 2 normal 0 -1 0 texcoord 0 2\n"
		"    triangles 0 1 2  0 2 3\n"
		"    material \"frame\" { color 303030 }\n"
		"    triangles 3 2 4\n"
		"  }\n"
		"}\n";
	std::string error;
	std::unique_ptr<Node> root(BuildWorldSource(source, error));
	ASSERT_TRUE(root) << error;
	// The source's root node is the mesh itself, so no search by name is needed. The cast is
	// unchecked and holds because the source says GEOM MESH.
	const MeshGeometry *mesh = static_cast<const MeshGeometry *>(root.get());
	EXPECT_EQ(mesh->GetController(), nullptr);
	EXPECT_EQ(mesh->GetMaterialCount(), 2);
	const GeometryLevel *level = mesh->GetGeometryObject()->GetGeometryLevel(0);
	// Without a bones line there is no skin data, and no controller to deform the vertices.
	EXPECT_EQ(level->GetSkinData(), nullptr);
	EXPECT_EQ(level->GetArrayDescriptor(kArrayTriangle)->elementCount, 3U);
	// A segment is a run of triangles with one material: two triangles of board and one of frame
	// make two segments, matching the two materials counted above.
	EXPECT_EQ(level->GetArrayDescriptor(kArraySegment)->elementCount, 2U);
	ASSERT_TRUE(level->GetArray(kArrayNormal));
	// The normals must come back exactly as given. Normals worked out anew from the triangles
	// could differ in rounding, or be smoothed across shared vertices.
	for (int32 v = 0; v < level->GetVertexCount(); v++)
	{
		EXPECT_EQ(level->GetArray<Vector3D>(kArrayNormal)[v], Vector3D(0.0F, -1.0F, 0.0F)) << v;
	}

	EXPECT_TRUE(level->GetArray(kArrayTangent));
	EXPECT_TRUE(level->GetArray(kArrayPlane));
	EXPECT_EQ(mesh->GetGeometryObject()->GetGeometryFlags() & kGeometryInvisible, 0U);

	// An object block's settings stay with the object the mesh is built into: a hull that is never drawn and
	// that walking figures pass.
	const char hidden[] =
		"node GEOM MESH \"Hull\" {\n"
		"  object GEOM MESH {\n"
		"    setting GEOM IVIS true\n"
		"    setting GEOM STEN false\n"
		"    setting COLL CHAR true\n"
		"  }\n"
		"  mesh {\n"
		"    vertex 0 0 0\n"
		"    vertex 1 0 0\n"
		"    vertex 0 1 0\n"
		"    vertex 0 0 1\n"
		"    triangles 0 2 1  0 1 3  0 3 2  1 2 3\n"
		"  }\n"
		"}\n";
	// Resetting frees the first tree, so mesh and level above must not be used after this line.
	root.reset(BuildWorldSource(hidden, error));
	ASSERT_TRUE(root) << error;
	uint32 flags = static_cast<const MeshGeometry *>(root.get())->GetGeometryObject()->GetGeometryFlags();
	EXPECT_NE(flags & kGeometryInvisible, 0U);
	// The setting and the flag have opposite senses: the source turns shadows off with STEN false,
	// and the object stores that as a set inhibit flag.
	EXPECT_NE(flags & kGeometryStencilShadowInhibit, 0U);
	uint32 excluded = static_cast<const MeshGeometry *>(root.get())->GetGeometryObject()->GetCollisionExclusionMask();
	EXPECT_NE(excluded & kCollisionCharacter, 0U);
	// COLL CHAR true puts characters alone into the exclusion mask; the camera's bit is still
	// clear, so the camera goes on colliding with the hull.
	EXPECT_EQ(excluded & kCollisionCamera, 0U);
	// The hull is a tetrahedron whose four triangles are built like those of a visible mesh: being
	// invisible does not drop its geometry.
	EXPECT_EQ(static_cast<const MeshGeometry *>(root.get())->GetGeometryObject()->GetGeometryLevel(0)->GetArrayDescriptor(kArrayTriangle)->elementCount, 4U);
}

// A mesh's coarser levels share its vertices and its material slots, each level drawing only its own triangles;
// an object block's level bias stays with the built object.
TEST_F(WorldToolsTest, MeshLevelsShareTheVerticesAndTheMaterials)
{
	// Level 0 has two triangles of wood and one of cap; level 1 has a single triangle on the same
	// vertex list. The object block comes before the mesh block and carries the level bias that
	// must survive the building of the mesh.
	const char source[] =
		"node GEOM MESH \"Post\" {\n"
		"  object GEOM MESH { setting GEOM BIAS -2 }\n"
		"  material \"wood\" { color 806040 }\n"
		"  mesh {\n"
		"    vertex 0 0 0\n"
		"    vertex 1 0 0\n"
		"    vertex 1 0 1\n"
		"    vertex 0 0 1\n"
		"    triangles 0 1 2  0 2 3\n"
		"    material \"cap\" { color 303030 }\n"
		"    triangles 3 2 1\n"
		"    level 1\n"
		"    triangles 0 1 2\n"
		"  }\n"
		"}\n";
	std::string error;
	std::unique_ptr<Node> root(BuildWorldSource(source, error));
	ASSERT_TRUE(root) << error;
	const MeshGeometry *mesh = static_cast<const MeshGeometry *>(root.get());
	const GeometryObject *object = mesh->GetGeometryObject();
	ASSERT_EQ(object->GetGeometryLevelCount(), 2);
	// Level 1 adds no slots: the count stays at wood and cap for the mesh as a whole.
	EXPECT_EQ(mesh->GetMaterialCount(), 2);
	EXPECT_EQ(object->GetLevelBias(), -2.0F);
	EXPECT_EQ(object->GetGeometryLevel(0)->GetArrayDescriptor(kArrayTriangle)->elementCount, 3U);
	EXPECT_EQ(object->GetGeometryLevel(1)->GetArrayDescriptor(kArrayTriangle)->elementCount, 1U);
	// The source has four vertices, but the triangle 0 1 2 uses three of them, so the level is
	// built with just those three.
	EXPECT_EQ(object->GetGeometryLevel(1)->GetVertexCount(), 3);
}

namespace
{
	// The game's kinds registered besides the engine's, as the world tool registers them.
	class GameKindsToolTest : public WorldToolsTest
	{
		protected:

			// Starts as null because gtest runs TearDown even after SetUp has failed. Deleting
			// null is then harmless, where an unset pointer would not be.
			GameApplication		*game = nullptr;

			void SetUp(void) override
			{
				// The world manager must be there before the game adds its own kinds, so a failure
				// in the base fixture ends the setup here.
				ASSERT_NO_FATAL_FAILURE(WorldToolsTest::SetUp());
				game = GameApplication::NewKindsOnly();
				ASSERT_NE(game, nullptr);
			}

			void TearDown(void) override
			{
				// The game goes first and the world manager after it, the reverse of SetUp.
				delete game;
				WorldToolsTest::TearDown();
			}

			// The source written by the world tool to the path and read back as a tree.
			static void WriteAndRead(const char *source, const char *path, std::unique_ptr<Node>& root)
			{
				// The function returns void and hands the tree back through the reference so that
				// ASSERT can be used in it. Callers wrap the call in ASSERT_NO_FATAL_FAILURE,
				// since otherwise they would carry on with an empty root.
				std::string error;
				ASSERT_TRUE(WriteWorldFile(source, path, error)) << error;
				Bytes written;
				ASSERT_TRUE(ReadFileBytes(path, written));
				EngineResult result = kEngineOkay;
				// The tree comes from the bytes on disk and not from the source, so what the tests
				// check afterwards has passed through packing and unpacking.
				root.reset(Node::UnpackTree(written.data(), (uint32) written.size(), 0, &result));
				ASSERT_NE(root, nullptr) << std::hex << result;
			}
	};
}

// A source naming the game's controllers, properties and particle systems builds them with their settings,
// and the written tree reads back with the same values.
TEST_F(GameKindsToolTest, TheGamesKindsBuildAndReadBackWithTheirSettings)
{
	// The leaf connects to Open and Closed, which stand after it in the source, so connections
	// have to be resolved once the nodes are known. Settings appear both on one line and spread
	// over several, since a block may be written either way.
	const char source[] =
		"node MODL \"Bus\" {\n"
		"  model pbus\n"
		"  node GEOM PRIM BOX \"Leaf\" {\n"
		"    object GEOM PRIM BOX { size 0.6 0.04 2.4 }\n"
		"    connect OPEN \"Open\"\n"
		"    connect CLOS \"Closed\"\n"
		"    controller door {\n"
		"      setting INOP true\n"
		"      setting OTIM 2.4996\n"
		"      setting OSPD 0.6\n"
		"      setting OPEN \"sound/doors/open\"\n"
		"    }\n"
		"    property jump { setting HITE 1.5 }\n"
		"    property wlks { setting TYPE 2 }\n"
		"    property humn {\n"
		"      setting TYPE 1\n"
		"      setting NAME \"Agnes\"\n"
		"      setting VCID 3\n"
		"    }\n"
		"    property capt {\n"
		"      setting NAME \"Bus stop 7\"\n"
		"      setting COLR FF8000\n"
		"    }\n"
		"  }\n"
		"  node MARK LOCA \"Open\" { position 0 2 0 }\n"
		"  node MARK LOCA \"Closed\" { }\n"
		"  node MARK LOCA \"Stop\" { property info {\n setting MINV 1\n setting MAXV 3 } }\n"
		"  node LITE PONT \"Lamp\" { object LITE PONT { }\n controller blnk {\n setting TIME 3\n setting INIT false } }\n"
		"  node EMIT BOX \"Cloud\" { object EMIT BOX { size 8 8 4 } }\n"
		"  node EFCT PART rain \"Rain\" {\n connect EMIT \"Cloud\"\n setting rain INTS 0.25 }\n"
		"  node EFCT PART smok \"Smoke\" { setting smok HEIG 12 }\n"
		"}\n";

	std::unique_ptr<Node> root;
	ASSERT_NO_FATAL_FAILURE(WriteAndRead(source, "Data/Test/World/game.mdl", root));

	ASSERT_EQ(root->GetNodeType(), (Type) kNodeModel);
	EXPECT_EQ(static_cast<const Model *>(root.get())->GetModelType(), (Type) 'pbus');

	const Node *leaf = FindNamed(root.get(), "Leaf");
	ASSERT_NE(leaf, nullptr);
	ASSERT_NE(leaf->GetController(), nullptr);
	// Static casts check nothing, so the type code is asserted before the controller is read as a
	// door.
	ASSERT_EQ(leaf->GetController()->GetControllerType(), (Type) 'door');
	const DoorController *door = static_cast<const DoorController *>(leaf->GetController());
	EXPECT_EQ(door->GetInitialState(), 1);
	// The source gives seconds and the door keeps whole milliseconds: 2.4996 s is 2499.6 ms, which
	// must be rounded to 2500. Cutting off the fraction would give 2499.
	EXPECT_EQ(door->GetOpenTime(), 2500);
	// Speeds turn the other way: 0.6 per second is 0.6 / 1000 = 0.0006 per millisecond.
	EXPECT_NEAR(door->GetOpenSpeed(), 0.0006F, 1e-9F);
	EXPECT_STREQ(door->GetOpenSound(), "sound/doors/open");
	EXPECT_EQ(leaf->GetConnectedNode('OPEN'), FindNamed(root.get(), "Open"));

	const Property *jump = leaf->GetProperty('jump');
	ASSERT_NE(jump, nullptr);
	// 1.5 is exact in binary, so it is compared without a tolerance.
	EXPECT_EQ(static_cast<const JumpProperty *>(jump)->GetJumpHeight(), 1.5F);
	ASSERT_NE(leaf->GetProperty('wlks'), nullptr);
	EXPECT_EQ(static_cast<const WalkSoundProperty *>(leaf->GetProperty('wlks'))->GetSurfaceType(), 2);
	const HumanProperty *human = static_cast<const HumanProperty *>(leaf->GetProperty('humn'));
	ASSERT_NE(human, nullptr);
	EXPECT_EQ(human->GetHumanType(), 1);
	EXPECT_STREQ(human->GetHumanName(), "Agnes");
	EXPECT_EQ(human->GetVoiceID(), 3);
	const CaptionProperty *caption = static_cast<const CaptionProperty *>(leaf->GetProperty('capt'));
	ASSERT_NE(caption, nullptr);
	EXPECT_STREQ(caption->GetCaptionText(), "Bus stop 7");
	// FF8000 is red 255, green 128 and blue 0, so green is 128 / 255. Six digits leave alpha at 1.
	EXPECT_EQ(caption->GetCaptionColor(), ColorRGBA(1.0F, 128.0F / 255.0F, 0.0F, 1.0F));
	const InfoProperty *info = static_cast<const InfoProperty *>(FindNamed(root.get(), "Stop")->GetProperty('info'));
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->GetMinValue(), 1);
	EXPECT_EQ(info->GetMaxValue(), 3);

	const Node *lamp = FindNamed(root.get(), "Lamp");
	ASSERT_TRUE((lamp->GetController()) && (lamp->GetController()->GetControllerType() == 'blnk'));

	const Node *rain = FindNamed(root.get(), "Rain");
	ASSERT_NE(rain, nullptr);
	// The three asserts go from node to effect to particle system, and each one makes the cast in
	// the next step valid.
	ASSERT_EQ(rain->GetNodeType(), (Type) kNodeEffect);
	ASSERT_EQ(static_cast<const Effect *>(rain)->GetEffectType(), (Type) kEffectParticleSystem);
	ASSERT_EQ(static_cast<const ParticleSystem *>(rain)->GetParticleSystemType(), (Type) 'rain');
	EXPECT_EQ(static_cast<const RainParticleSystem *>(rain)->GetTargetIntensity(), 0.25F);
	// The emitter is found through the node's EMIT connection, which must lead to the Cloud node
	// of the tree that was read back.
	EXPECT_EQ(static_cast<const ParticleSystem *>(rain)->GetEmitter(), FindNamed(root.get(), "Cloud"));
	const Node *smoke = FindNamed(root.get(), "Smoke");
	ASSERT_NE(smoke, nullptr);
	EXPECT_EQ(static_cast<const ParticleSystem *>(smoke)->GetParticleSystemType(), (Type) 'smok');
}

// A game kind's setting that is not there, or a value it does not take, names the line as the engine's do.
TEST_F(GameKindsToolTest, ASourceGivesTheSameBytesWhateverWasBuiltBeforeIt)
{
	// The data build makes many worlds and models in one run of the tool: the generators must keep nothing
	// from one source to the next.
	const char *sources[] = {"Game/model/carMdl/sedan02.model", "Game/model/characters/npcA/model.model", "Game/world/m42Tutorial.world"};
	// Holds the bytes of the first round by source index. The sources are built in the order 0, 1,
	// 2, 2, 1, 0, so source 1 follows source 0 the first time and source 2 the second time.
	std::vector<Bytes> first;
	for (int round = 0; round < 2; round++)
	{
		for (int a = 0; a < 3; a++)
		{
			// The second round goes backwards, so that each source follows others than the first time.
			const char *source = sources[(round == 0) ? a : 2 - a];
			Bytes text;
			ASSERT_TRUE(ReadFileBytes(std::string(KZ_SOURCE_DIR) + "/Data-source/" + source, text)) << source;
			std::string error;
			// The same file is written over for each source, so its bytes must be read before the
			// next pass.
			ASSERT_TRUE(WriteWorldFile(std::string(text.begin(), text.end()), "built", error)) << source << ": " << error;
			Bytes built;
			ASSERT_TRUE(ReadFileBytes("built", built));
			if (round == 0)
			{
				first.push_back(built);
			}
			else
			{
				// In the second round pass a builds source 2 - a, and the first round stored that
				// source's bytes at the same index.
				EXPECT_EQ(built, first[2 - a]) << source;
			}
		}
	}
}

// A setting must exist for the very controller or property whose block it stands in, and its value
// must fit. NAME by itself is a setting of humn, but with the category CTRL before it there is
// none. A door sound cannot climb out of the data folder with two dots, and a surface type cannot
// be negative. The word model needs a MODL node and a bare type code, so both a plain node and a
// quoted type are refused.
TEST_F(GameKindsToolTest, BadGameSettingsNameTheirLine)
{
	const BadCase cases[] = {
		{"node \"A\" {\n  controller door { setting ZZZZ 1 }\n}\n", "line 2: there is no setting ZZZZ"},
		{"node \"A\" {\n  controller door { setting OPEN \"../secret\" }\n}\n", "line 2: the setting OPEN does not take '../secret'"},
		{"node GEOM PRIM BOX \"A\" {\n  object GEOM PRIM BOX { size 1 1 1 }\n  property wlks { setting TYPE -1 }\n}\n", "line 3: the setting TYPE does not take '-1'"},
		{"node \"A\" {\n  property humn { setting CTRL NAME \"x\" }\n}\n", "line 2: there is no setting CTRL NAME"},
		{"node \"A\" {\n  controller zzzz { }\n}\n", "line 2: no controller kind zzzz"},
		{"node \"A\" {\n  model pbus\n}\n", "line 2: a model node's type is: model TYPE"},
		{"node MODL \"A\" {\n  model \"pbus\"\n}\n", "line 2: a model node's type is: model TYPE"},
		{"node \"A\" {\n  controller door { setting OTIM }\n}\n", "line 2: a setting is: setting CATEGORY IDENTIFIER value, or setting IDENTIFIER value for a controller's or property's own"},
	};

	ExpectRefused(cases);
}

// A controller's chunk lines give it state that only its packed form carries: a pendulum swinging as stored.
TEST_F(GameKindsToolTest, ChunkLinesGiveAControllerItsStoredState)
{
	// The sixteen numbers of xfrm are four groups of four, one for each column of the transform,
	// so the translation is the last group, 5 6 7. It equals the node's position. The four numbers
	// of stat are two phases followed by two amplitudes.
	const char source[] =
		"node \"Sign\" {\n"
		"  position 5 6 7\n"
		"  controller pend {\n"
		"    chunk flag 1\n"
		"    chunk xfrm 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 5.0 6.0 7.0 1.0\n"
		"    chunk stat 0.5 0.0 0.3 -0.2\n"
		"  }\n"
		"  node MARK LOCA \"Centre\" { setting LOCA TYPE \"cent\" }\n"
		"}\n";

	std::unique_ptr<Node> root;
	ASSERT_NO_FATAL_FAILURE(WriteAndRead(source, "Data/Test/World/swing.wld", root));
	// The controller pointer is tested before its type is read, and the type before the cast
	// below.
	ASSERT_TRUE((root->GetController()) && (root->GetController()->GetControllerType() == 'pend'));
	const PendulumController *pendulum = static_cast<const PendulumController *>(root->GetController());
	EXPECT_EQ(pendulum->GetPendulumFlags() & 1U, 1U);
	// The translation is whole numbers, which floats hold exactly, so the points may be compared
	// for equality.
	EXPECT_EQ(pendulum->GetRestTransform().GetTranslation(), Point3D(5.0F, 6.0F, 7.0F));
	// From stat 0.5 0.0 0.3 -0.2, the first phase is 0.5 and the amplitudes are 0.3 and -0.2.
	EXPECT_FLOAT_EQ(pendulum->GetPhase()[0], 0.5F);
	EXPECT_FLOAT_EQ(pendulum->GetAmplitude()[0], 0.3F);
	EXPECT_FLOAT_EQ(pendulum->GetAmplitude()[1], -0.2F);
	// The source gives no angle, so 1.2 is what the controller has without chunk lines: a chunk
	// line replaces its own value and leaves the others.
	EXPECT_FLOAT_EQ(pendulum->GetMaxAngle(), 1.2F) << "the chunks before stay";

	// The third case has valid numbers but one too many for the chunk. This is noticed when the
	// controller reads its chunks, so the message differs from that for a malformed number. Chunk
	// lines are refused in an object block, which takes settings alone.
	const BadCase cases[] = {
		{"node \"A\" {\n  controller pend { chunk stat }\n}\n", "line 2: a chunk is: chunk CODE VALUE ..."},
		{"node \"A\" {\n  controller pend { chunk stat 0.5 x }\n}\n", "line 2: a chunk value is a number"},
		{"node \"A\" {\n  controller pend { chunk flag 1 2 }\n}\n", "line 2: the controller does not read its chunks"},
		{"node GEOM PRIM BOX \"A\" {\n  object GEOM PRIM BOX { chunk flag 1 }\n}\n", "line 2: only settings go in this block"},
	};

	ExpectRefused(cases);
}

// A script line gives the node a script controller whose script runs the named methods one after another; a
// quoted expression lets the method after it run only when true and declares the values it reads. The written
// tree reads back with the script object and its graph.
TEST_F(GameKindsToolTest, AScriptRunsItsMethodsInOrderAndReadsBack)
{
	// Three methods and one quoted expression give four graph nodes in a row: bstp, gets, the
	// expression, gact.
	const char source[] =
		"node \"Root\" {\n"
		"  node TRIG BOX \"trigger\" {\n"
		"    object TRIG BOX { size 16 7 4 }\n"
		"    script bstp gets \"(StoryState == 1040) | (SceneIndex > 2)\" gact\n"
		"  }\n"
		"}\n";

	std::unique_ptr<Node> root;
	ASSERT_NO_FATAL_FAILURE(WriteAndRead(source, "Data/Test/World/script.wld", root));

	const Node *trigger = FindNamed(root.get(), "trigger");
	ASSERT_NE(trigger, nullptr);
	ASSERT_NE(trigger->GetController(), nullptr);
	ASSERT_EQ(trigger->GetController()->GetControllerType(), (Type) kControllerScript);
	const ScriptObject *script = static_cast<const ScriptController *>(trigger->GetController())->GetScriptObject();
	ASSERT_NE(script, nullptr);
	const MethodGraph *graph = script->GetMethodGraph();
	ASSERT_EQ(graph->GetNodeCount(), 4);

	const Type types[] = {'bstp', 'gets', kMethodExpression, 'gact'};
	// One entry for each edge, so one fewer than the methods. The edge that leaves the expression
	// carries the true flag, which makes gact run just when the expression holds; the first two
	// edges are unconditional.
	const uint32 flags[] = {0, 0, Fiber::kFiberTrue};
	const Method *method = graph->GetFirstNode();
	for (int a = 0; a < 4; a++)
	{
		SCOPED_TRACE(a);
		ASSERT_NE(method, nullptr);
		EXPECT_EQ(method->GetMethodType(), types[a]);
		// The last method must end the chain. Leaving the loop here also keeps flags[3], which
		// does not exist, from being read.
		if (a == 3)
		{
			EXPECT_EQ(method->GetFirstOutgoingEdge(), nullptr);
			break;
		}

		ASSERT_NE(method->GetFirstOutgoingEdge(), nullptr);
		EXPECT_EQ(method->GetFirstOutgoingEdge()->GetFiberFlags(), flags[a]);
		// Follows the single chain by its first edge. With the node count of 4 checked above,
		// reaching the fourth method this way means that the script has no side branches to other
		// methods.
		method = method->GetFirstOutgoingEdge()->GetFinishNode();
	}

	// Two edges on from the first method is the third node, the expression, whose type the loop
	// has checked.
	const Method *expression = graph->GetFirstNode()->GetFirstOutgoingEdge()->GetFinishNode()->GetFirstOutgoingEdge()->GetFinishNode();
	ASSERT_NE(static_cast<const ExpressionMethod *>(expression)->GetRootNode(), nullptr);
	// The or is the outermost operator, since both comparisons stand in parentheses, so it must be
	// the root of the expression's tree.
	EXPECT_EQ(static_cast<const ExpressionMethod *>(expression)->GetRootNode()->GetNodeType(), (Type) kExpressionOr);
	// The script block declares no values itself. The two names come from the expression, and both
	// must exist in the script as integers.
	for (const char *name : {"StoryState", "SceneIndex"})
	{
		const Value *value = script->GetValue(name);
		ASSERT_NE(value, nullptr) << name;
		EXPECT_EQ(value->GetKindType(), (Type) 'INTG') << name;
	}

	// The cases are an empty script, a second controller on one node, an unknown method, and an
	// expression that ends after its operator. The last message repeats the expression text as it
	// was written.
	const BadCase cases[] = {
		{"node \"A\" {\n  script\n}\n", "line 2: a script is: script METHOD or \"EXPRESSION\" ..., on a node without a controller"},
		{"node \"A\" {\n  controller door { }\n  script bstp\n}\n", "line 3: a script is: script METHOD or \"EXPRESSION\" ..., on a node without a controller"},
		{"node \"A\" {\n  script bstp zzzz\n}\n", "line 2: no method kind zzzz"},
		{"node \"A\" {\n  script gets \"StoryState ==\" sets\n}\n", "line 2: not an expression: StoryState =="},
	};

	ExpectRefused(cases);
}

// A merging group draws its static geometry as one mesh a material, with the triangles where they stood;
// geometry that a property, a controller, an invisible object or a marker keeps apart stays as it was.
TEST_F(GameKindsToolTest, AMergingGroupDrawsItsStaticGeometryAsOneMeshAMaterial)
{
	// Six boxes, of which A, B and C may merge. A and B share brick, C has roof. Wet has a
	// property, phyA is invisible, and D sits under a marker, so these three must stay nodes of
	// their own even though Wet and D use the same brick.
	const char source[] =
		"node \"Block\" {\n"
		"  merge\n"
		"  position 100 0 0\n"
		"  node GEOM PRIM BOX \"A\" {\n"
		"    position 1 0 0\n"
		"    object GEOM PRIM BOX { size 1 1 1 }\n"
		"    material \"brick\" { color 804020 }\n"
		"  }\n"
		"  node \"Row\" {\n"
		"    position 0 10 0\n"
		"    node GEOM PRIM BOX \"B\" {\n"
		"      position 0 0 2\n"
		"      object GEOM PRIM BOX { size 2 1 1 }\n"
		"      material \"brick\"\n"
		"    }\n"
		"  }\n"
		"  node GEOM PRIM BOX \"C\" {\n"
		"    object GEOM PRIM BOX { size 1 1 3 }\n"
		"    material \"roof\" { color 302020 }\n"
		"  }\n"
		"  node GEOM PRIM BOX \"Wet\" {\n"
		"    object GEOM PRIM BOX { size 1 1 1 }\n"
		"    material \"brick\"\n"
		"    property wet { }\n"
		"  }\n"
		"  node GEOM PRIM BOX \"phyA\" {\n"
		"    object GEOM PRIM BOX {\n"
		"      size 1 1 1\n"
		"      setting GEOM IVIS true\n"
		"    }\n"
		"  }\n"
		"  node MARK LOCA \"Post\" {\n"
		"    node GEOM PRIM BOX \"D\" {\n"
		"      object GEOM PRIM BOX { size 1 1 1 }\n"
		"      material \"brick\"\n"
		"    }\n"
		"  }\n"
		"}\n";
	std::string error;
	std::unique_ptr<Node> root(BuildWorldSource(source, error));
	ASSERT_TRUE(root) << error;

	for (const char *name : {"A", "B", "C"})
	{
		EXPECT_EQ(FindNamed(root.get(), name), nullptr) << name;
	}

	// Row stays although its one box was merged away: merging removes the geometry and keeps the
	// group.
	for (const char *name : {"Wet", "phyA", "D", "Row"})
	{
		EXPECT_NE(FindNamed(root.get(), name), nullptr) << name;
	}

	// The brick mesh first, as the source meets it: the two boxes' 24 triangles, the second box moved by its
	// own position and its group's, both in the block's space.
	const MeshGeometry *brick = static_cast<const MeshGeometry *>(FindNamed(root.get(), "Merged-1"));
	const MeshGeometry *roof = static_cast<const MeshGeometry *>(FindNamed(root.get(), "Merged-2"));
	ASSERT_NE(brick, nullptr);
	ASSERT_NE(roof, nullptr);
	// Two materials among the merged boxes give two meshes and no third.
	EXPECT_EQ(FindNamed(root.get(), "Merged-3"), nullptr);
	ASSERT_EQ(brick->GetGeometryType(), (Type) kGeometryMesh);
	EXPECT_EQ(brick->GetSuperNode(), root.get());
	// The material named brick is one shared object. The merged mesh must refer to that same
	// object, as the box Wet still does, and not to a copy.
	EXPECT_EQ(brick->GetMaterialObject(0), static_cast<const Geometry *>(FindNamed(root.get(), "Wet"))->GetMaterialObject(0));
	EXPECT_NE(brick->GetMaterialObject(0), roof->GetMaterialObject(0));

	const GeometryLevel *level = brick->GetGeometryObject()->GetGeometryLevel(0);
	EXPECT_EQ(level->GetArrayDescriptor(kArrayTriangle)->elementCount, 24U);
	EXPECT_TRUE(level->GetArray(kArrayEdge));
	// The bounds start inside out, so the first vertex sets both of them.
	Point3D low(K::infinity, K::infinity, K::infinity);
	Point3D high(-K::infinity, -K::infinity, -K::infinity);
	const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	for (int32 v = 0; v < level->GetVertexCount(); v++)
	{
		low.Set(Fmin(low.x, position[v].x), Fmin(low.y, position[v].y), Fmin(low.z, position[v].z));
		high.Set(Fmax(high.x, position[v].x), Fmax(high.y, position[v].y), Fmax(high.z, position[v].z));
	}

	// Boxes reach from their origin towards positive axes. A at 1, 0, 0 covers x 1 to 2, y 0 to 1,
	// z 0 to 1. B is 2 by 1 by 1 and lies at 0, 10, 2 once Row's offset is added, so it covers x 0
	// to 2, y 10 to 11, z 2 to 3. Together that is 0, 0, 0 to 2, 11, 3. The block's own 100 along
	// x must not appear, since the mesh is its subnode and is moved with it.
	EXPECT_EQ(low, Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(high, Point3D(2.0F, 11.0F, 3.0F));
	// C alone is one box of six sides with two triangles each.
	EXPECT_EQ(roof->GetGeometryObject()->GetGeometryLevel(0)->GetArrayDescriptor(kArrayTriangle)->elementCount, 12U);

	const BadCase cases[] = {
		{"node \"A\" {\n  merge all\n}\n", "line 2: merge stands alone"},
	};

	ExpectRefused(cases);
}

// A city's yard: the named block's two front houses make way, and every other house stays as it was.
TEST_F(GameKindsToolTest, ACityLeavesItsYardOpenAndTheRestAsItWas)
{
	// Both cities have the same size, streets and seed 5, so the yard is the one difference
	// between them. They have 2 by 2 blocks, and the yard is at block 1, 0.
	std::string error;
	std::unique_ptr<Node> plain(BuildWorldSource("node \"C\" {\n  generate city 2 2 60 14 5 0\n}\n", error));
	ASSERT_TRUE(plain) << error;
	std::unique_ptr<Node> yard(BuildWorldSource("node \"C\" {\n  generate city 2 2 60 14 5 0 yard 1 0\n}\n", error));
	ASSERT_TRUE(yard) << error;

	for (const char *name : {"phyHouse-1-0-0", "phyHouse-1-0-1"})
	{
		// Each name is looked up in both trees. Its presence in the plain city shows that the
		// absence in the other is due to the yard and not to a misspelt name.
		EXPECT_NE(Node::FindSubnodeByName(plain.get(), name), nullptr) << name;
		EXPECT_EQ(Node::FindSubnodeByName(yard.get(), name), nullptr) << name;
	}

	// The houses themselves are drawn merged with their blocks: their stand-ins keep their sizes.
	for (const char *name : {"phyHouse-1-0-2", "phyHouse-1-1-0", "phyHouse-0-1-3"})
	{
		const Node *before = Node::FindSubnodeByName(plain.get(), name);
		const Node *after = Node::FindSubnodeByName(yard.get(), name);
		ASSERT_NE(after, nullptr) << name;
		float height[2] = {};
		const Node *house[2] = {before, after};
		for (int a = 0; a < 2; a++)
		{
			const PrimitiveGeometryObject *object = static_cast<const PrimitiveGeometry *>(house[a])->GetPrimitiveObject();
			// Index 2 is the size along z, the house's height.
			height[a] = static_cast<const SizedPrimitiveGeometryObject *>(object)->GetShapeSize(2);
		}

		// Equal heights show that leaving two houses out did not shift the seeded choices for the
		// ones after them, in the same block or in others.
		EXPECT_EQ(height[0], height[1]) << name;
	}

	// A grid of 2 columns has the block indices 0 and 1, so a yard at 2 lies outside it.
	EXPECT_EQ(BuildWorldSource("node \"C\" {\n  generate city 2 2 60 14 5 0 yard 2 0\n}\n", error), nullptr);
	EXPECT_EQ(error, "line 2: city takes COLUMNS ROWS BLOCK STREET SEED STOPS [yard I J] (blocks of 20 m or more, streets of 6 m or more, a stop at most a block side, the yard's block in the grid)");
}

// The marker that shows the player the way: a plate on the place and a column with a beacon at the point given,
// all of one self-lit yellow, none of it casting a shadow or stopping anything, each drawn from far off (the game
// would otherwise cull it by its size). Its words are the plate's size and the column's place.
TEST_F(GameKindsToolTest, TheWayMarkerStandsWhereToldAndStopsNothing)
{
	// The words are the plate's width 14 and depth 4, then the column's place at 15, -2.
	std::string error;
	std::unique_ptr<Node> root(BuildWorldSource("node \"P\" {\n  generate wayMarker 14 4 15 -2\n}\n", error));
	ASSERT_TRUE(root) << error;
	Node *marker = Node::FindSubnodeByName(root.get(), "wayMarker");
	ASSERT_NE(marker, nullptr);
	EXPECT_EQ(marker->GetSuperNode(), root.get());

	for (const char *name : {"wayMarker-Plate", "wayMarker-Column", "wayMarker-Beacon"})
	{
		SCOPED_TRACE(name);
		// The search starts from the marker and not from the root, so the part has to belong to
		// the marker's own subtree.
		Node *node = Node::FindSubnodeByName(marker, name);
		ASSERT_NE(node, nullptr);
		ASSERT_EQ(node->GetNodeType(), kNodeGeometry);
		const Geometry *geometry = static_cast<const Geometry *>(node);
		const GeometryObject *object = geometry->GetGeometryObject();
		EXPECT_NE(object->GetGeometryFlags() & kGeometryStencilShadowInhibit, 0U);
		EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionExcludeAll);
		// The property is looked up by its type code, and the cast relies on that code; a part
		// without it would give null and end the test.
		const VisibleProperty *range = static_cast<const VisibleProperty *>(node->GetProperty('VISB'));
		ASSERT_NE(range, nullptr);
		EXPECT_GE(range->GetVisibilityRange(), 1000.0F);

		const MaterialObject *material = geometry->GetMaterialObject(0);
		ASSERT_NE(material, nullptr);
		const Attribute *emission = material->FindAttribute(kAttributeEmission);
		ASSERT_NE(emission, nullptr) << "the marker lights itself";
		const ColorRGBA& color = static_cast<const EmissionAttribute *>(emission)->GetAttributeColor();
		// Strong red and green with almost no blue is yellow. The limits leave room for small
		// changes of the shade.
		EXPECT_GT(color.red, 0.9F);
		EXPECT_GT(color.green, 0.7F);
		EXPECT_LT(color.blue, 0.1F);
	}

	const Geometry *column = static_cast<const Geometry *>(Node::FindSubnodeByName(marker, "wayMarker-Column"));
	// The position is relative to the marker node, so it is the pair given in the source, with the
	// column's foot at height 0.
	EXPECT_EQ(column->GetNodePosition(), Point3D(15.0F, -2.0F, 0.0F));

	// Seen over the city's tallest houses (26 m and a roof), from the street beyond a block.
	EXPECT_GT(static_cast<const CylinderGeometryObject *>(column->GetGeometryObject())->GetCylinderHeight(), 35.0F);

	// With three numbers the column's y is absent, and the source is refused instead of taking a
	// default.
	EXPECT_EQ(BuildWorldSource("node \"P\" {\n  generate wayMarker 14 4 15\n}\n", error), nullptr);
	EXPECT_EQ(error, "line 2: wayMarker takes WIDTH DEPTH X Y: the plate's size from the node's origin and the column's place");
}
