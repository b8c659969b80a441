/*
 * Checks the packed collision trees of a geometry object and the search trees that go with them.
 * Helpers build small meshes, walk a tree into a TreeWalk that counts listings and tests the node
 * rules, and write the trees as a chunk in either byte order. ReadTrees takes such a chunk back in
 * the order the storage needs, Unpack and then Check. The tests compare walks, bytes and query
 * answers, then damage a chunk in many ways and expect it to be refused.
 */
#include "CollisionMeshes.h"
#include "CollisionReference.h"

#include "controllers/Collision.h"
#include "geometry/CollisionTree.h"
#include "geometry/GeometryObject.h"
#include "geometry/PrimitiveShapes.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace Kz;
using KzTest::MakeMeshObject;
using KzTest::ObjectPointer;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	// What a walk of a tree finds: how often each element is listed, and whether every node keeps the rules.
	struct TreeWalk
	{
		// Indexed by element number. The caller sizes it to the element count before the walk,
		// because an index outside it makes at() throw.
		std::vector<int>	listed;
		int					nodes = 0;
		int					depth = 0;
		// Changed only through &=, so one broken rule in any node leaves it false for the whole
		// walk.
		bool				sound = true;
	};

	// Visits a node before its children and measures positions in bytes from the root at start, so
	// that each node can be checked against the size of the whole tree. The root counts as depth
	// 1.
	void WalkTree(const CollisionTreeNode *node, const uint8 *start, uint32 size, int depth, TreeWalk *walk)
	{
		walk->nodes++;
		walk->depth = std::max(walk->depth, depth);
		uint32 offset = (uint32) (reinterpret_cast<const uint8 *>(node) - start);
		uint32 end = offset + CollisionTreeNode::GetNodeSize(node->elementCount);
		walk->sound &= ((node->offsetUnit == 4) && (end <= size));
		const uint16 *element = node->GetElementArray();
		for (uint32 a = 0; a < node->elementCount; a++)
		{
			walk->listed.at(element[a])++;
		}

		// An odd count carries one padding index of 0.
		if (node->elementCount & 1)
		{
			walk->sound &= (element[node->elementCount] == 0);
		}

		for (int k = 0; k < 8; k++)
		{
			const CollisionTreeNode *child = node->GetChild(k);
			if (child)
			{
				// A child must start behind the end of its parent's element list. Offsets
				// therefore only lead forward, and the recursion cannot come back to a node it is
				// still in.
				walk->sound &= (reinterpret_cast<const uint8 *>(child) >= start + end);
				WalkTree(child, start, size, depth + 1, walk);
			}
		}
	}

	// An absent tree leaves the walk with no nodes, every count at 0 and sound still true, so a
	// caller that needs a tree has to look at the counts too.
	TreeWalk Walk(const GeometryObject *object, int32 tree, int32 elementCount)
	{
		TreeWalk walk;
		walk.listed.assign(elementCount, 0);
		const CollisionTreeNode *root = object->GetCollisionTrees()->GetTree(tree);
		if (root)
		{
			WalkTree(root, reinterpret_cast<const uint8 *>(root), object->GetCollisionTrees()->GetTreeSize(tree), 1, &walk);
		}

		return (walk);
	}

	uint32 CountOf(const GeometryObject *object, int32 slot)
	{
		return (object->GetGeometryLevel(0)->GetArrayDescriptor(slot)->elementCount);
	}

	// The three trees as they lie in memory.
	Bytes TreeBytes(const GeometryObject *object)
	{
		Bytes bytes;
		const CollisionTreeStorage *trees = object->GetCollisionTrees();
		for (int32 k = 0; k < CollisionTreeStorage::kTreeCount; k++)
		{
			const uint8 *tree = reinterpret_cast<const uint8 *>(trees->GetTree(k));
			if (tree)
			{
				// An absent tree adds nothing, and no sizes are stored between the trees.
				bytes.insert(bytes.end(), tree, tree + trees->GetTreeSize(k));
			}
		}

		return (bytes);
	}

	// A tree as a machine of the other byte order stores it, converted node by node as the format lays it out.
	void ReverseTree(uint8 *tree, uint32 offset)
	{
		CollisionTreeNode *node = reinterpret_cast<CollisionTreeNode *>(tree + offset);
		// Count, unit and child offsets are kept in native order first: the fields are reversed in
		// place below, but the loops still need their readable values.
		uint16 count = node->elementCount;
		uint16 unit = node->offsetUnit;
		uint16 child[8];
		memcpy(child, node->childOffset, sizeof(child));
		ReverseWords(node->bounds, 6);
		node->elementCount = ReverseBytes(node->elementCount);
		node->offsetUnit = ReverseBytes(node->offsetUnit);
		uint16 *element = reinterpret_cast<uint16 *>(node + 1);
		// The indices begin directly behind the node. The padding index after an odd count is 0,
		// which reads the same in both orders and needs no reversal.
		for (uint16 a = 0; a < count; a++)
		{
			element[a] = ReverseBytes(element[a]);
		}

		for (int k = 0; k < 8; k++)
		{
			node->childOffset[k] = ReverseBytes(node->childOffset[k]);
			if (child[k] != 0)
			{
				// The child's place comes from the saved offset times the saved unit, 11 * 4 = 44
				// bytes for a child right behind a node without elements. Each node must be
				// reached once, as a second visit would turn it back.
				ReverseTree(tree, offset + child[k] * unit);
			}
		}
	}

	// The COLL chunk's data (three sizes, then the trees) in either byte order.
	PackedStream CollisionChunk(const GeometryObject *object, bool foreign)
	{
		PackedStream stream(foreign);
		const CollisionTreeStorage *trees = object->GetCollisionTrees();
		for (int32 k = 0; k < CollisionTreeStorage::kTreeCount; k++)
		{
			stream.Word(trees->GetTreeSize(k));
		}

		for (int32 k = 0; k < CollisionTreeStorage::kTreeCount; k++)
		{
			// Works on a copy, so the object's own trees keep their byte order. An empty copy has
			// no root to reverse, hence the test below.
			Bytes tree(reinterpret_cast<const uint8 *>(trees->GetTree(k)), reinterpret_cast<const uint8 *>(trees->GetTree(k)) + trees->GetTreeSize(k));
			if ((foreign) && (!tree.empty()))
			{
				ReverseTree(tree.data(), 0);
			}

			// Added as raw bytes, because ReverseTree has already turned each field by its own
			// width. Turning whole words here would also swap neighbouring half-words.
			stream.bytes.insert(stream.bytes.end(), tree.begin(), tree.end());
		}

		return (stream);
	}

	// Trees read from a chunk and checked against the object's level; false when they are refused.
	bool ReadTrees(const PackedStream& chunk, const GeometryObject *object, CollisionTreeStorage *trees)
	{
		Unpacker data = chunk.Read();
		trees->Unpack(data);
		// The result is tested first, so Check never runs on trees whose unpacking failed.
		return ((data.GetResult() == kEngineOkay) && (trees->Check(object->GetGeometryLevel(0))));
	}

	ObjectPointer<GeometryObject> MakeBox(void)
	{
		BoxGeometryObject *box = new BoxGeometryObject(Vector3D(2.0F, 3.0F, 1.0F));
		EXPECT_TRUE(box->Build(nullptr));
		return (ObjectPointer<GeometryObject>(box));
	}

	// Two squares folded along x = 1: up into a ridge (convex) or down into a valley (reflex).
	ObjectPointer<GeometryObject> MakeFold(float lift)
	{
		// Points 1 and 4 form the fold and are shared by both squares. With a lift of 0 all four
		// triangles would face +z, so a positive lift makes the fold convex seen from the front
		// and a negative one makes it reflex.
		std::vector<Point3D> point = {{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, lift}, {2.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {1.0F, 1.0F, lift}, {2.0F, 1.0F, 0.0F}};
		return (MakeMeshObject(point, {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));
	}

	// Finds the edge by its end positions, in either direction, and then asks whether the edge
	// tree lists it. False means that the mesh has no such edge or that the tree leaves it out.
	// Exact comparison works because the callers pass the same literals the mesh was made from.
	bool EdgeListed(const GeometryObject *object, const Point3D& a, const Point3D& b)
	{
		const GeometryLevel *level = object->GetGeometryLevel(0);
		const uint16 *edge = level->GetArray<uint16>(kArrayEdge);
		const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		TreeWalk walk = Walk(object, CollisionTreeStorage::kEdgeTree, (int32) CountOf(object, kArrayEdge));
		for (uint32 e = 0; e < CountOf(object, kArrayEdge); e++)
		{
			// Each edge takes four indices in the array, and the first two are its end vertices.
			const Point3D& p = position[edge[e * 4]];
			const Point3D& q = position[edge[e * 4 + 1]];
			if ((((p == a) && (q == b)) || ((p == b) && (q == a))) && (walk.listed[e] != 0))
			{
				return (true);
			}
		}

		return (false);
	}
}

TEST(CollisionTreeTest, TreesListEveryElementOnceAndLeaveOutReflexEdges)
{
	for (const ObjectPointer<GeometryObject>& object : {MakeBox(), MakeFold(0.5F), MakeFold(-0.5F), KzTest::MakeTerrainObject(16, 4.0F)})
	{
		TreeWalk triangles = Walk(object.get(), CollisionTreeStorage::kTriangleTree, (int32) CountOf(object.get(), kArrayTriangle));
		EXPECT_TRUE(triangles.sound);
		EXPECT_LE(triangles.depth, CollisionTreeStorage::kMaxTreeDepth);
		for (int count : triangles.listed)
		{
			// Triangles must appear exactly once: a missing one would be a hole in the surface, a
			// double one would be tested twice.
			EXPECT_EQ(count, 1);
		}

		for (int32 tree : {CollisionTreeStorage::kEdgeTree, CollisionTreeStorage::kVertexTree})
		{
			int32 slot = (tree == CollisionTreeStorage::kEdgeTree) ? (int32) kArrayEdge : (int32) kArrayPosition;
			TreeWalk walk = Walk(object.get(), tree, (int32) CountOf(object.get(), slot));
			EXPECT_TRUE(walk.sound);
			for (int count : walk.listed)
			{
				// Edges and vertices may be left out, so only double listing is an error here.
				EXPECT_LE(count, 1);
			}
		}
	}

	// The ridge can be met first, the valley only after a face; the open border edges always can.
	const Point3D top0(1.0F, 0.0F, 0.5F), top1(1.0F, 1.0F, 0.5F), bottom0(1.0F, 0.0F, -0.5F), bottom1(1.0F, 1.0F, -0.5F);
	EXPECT_TRUE(EdgeListed(MakeFold(0.5F).get(), top0, top1));
	EXPECT_FALSE(EdgeListed(MakeFold(-0.5F).get(), bottom0, bottom1));
	EXPECT_TRUE(EdgeListed(MakeFold(-0.5F).get(), Point3D(0.0F, 0.0F, 0.0F), bottom0));

	// A sphere rolling across the ridge meets its edge; a ray meets the faces only.
	ObjectPointer<GeometryObject> ridge = MakeFold(0.5F);
	ContactData contact;
	ASSERT_TRUE(ridge->DetectCollision(Point3D(1.0F, 0.5F, 2.0F), Point3D(1.0F, 0.5F, -1.0F), 0.25F, nullptr, &contact));
	// The sphere meets the fold at z = 0.5 with its centre 0.25 above it, at 0.75. It would reach
	// the plane of the left face earlier, at about z = 0.78, but would touch it near x = 1.11,
	// which is off that square.
	EXPECT_EQ(contact.geometryWord, kNoContactTriangle);
	EXPECT_NEAR(contact.position.z, 0.75F, 1.0e-4F);
	ASSERT_TRUE(ridge->DetectCollision(Point3D(0.5F, 0.5F, 2.0F), Point3D(0.5F, 0.5F, -1.0F), 0.0F, nullptr, &contact));
	EXPECT_NE(contact.geometryWord, kNoContactTriangle);

	// New levels leave the trees of the old ones behind.
	ASSERT_TRUE(ridge->SetGeometryLevelCount(2));
	EXPECT_TRUE(ridge->GetCollisionTrees()->Empty());
	// The same ray met a face before the level count changed; without trees the query finds
	// nothing.
	EXPECT_FALSE(ridge->DetectCollision(Point3D(0.5F, 0.5F, 2.0F), Point3D(0.5F, 0.5F, -1.0F), 0.0F, nullptr, &contact));
}

namespace
{
	// Walks a search tree: every element it lists must lie in the box of its leaf and every box in its parent's.
	void WalkSearchTree(const CollisionSearchTree *tree, const CollisionSearchNode *node, const float *parent, const CollisionLevel& level, int32 kind, int depth, TreeWalk *walk)
	{
		walk->nodes++;
		walk->depth = std::max(walk->depth, depth);
		auto inside = [&](const Point3D& p, const float *b)
		{
			// Bounds are stored as minimum and maximum in turn for x, y and z.
			return ((p.x >= b[0]) && (p.x <= b[1]) && (p.y >= b[2]) && (p.y <= b[3]) && (p.z >= b[4]) && (p.z <= b[5]));
		};

		for (int k = 0; k < 3; k++)
		{
			walk->sound &= ((node->bounds[k * 2] >= parent[k * 2]) && (node->bounds[k * 2 + 1] <= parent[k * 2 + 1]));
		}

		// An inner node has two children: one directly behind it in memory, the other at the node
		// index in first. In a leaf, first is instead the start of its run in the element array.
		if (!node->IsLeaf())
		{
			WalkSearchTree(tree, node + 1, node->bounds, level, kind, depth + 1, walk);
			WalkSearchTree(tree, tree->GetNode(node->first), node->bounds, level, kind, depth + 1, walk);
			return;
		}

		// A root that is itself a leaf is exempt from the limit; it is the only node for which the
		// visit count is still 1.
		walk->sound &= (node->count <= (uint32) CollisionSearchTree::kMaxLeafCount) || (walk->nodes == 1);
		for (uint32 a = 0; a < node->count; a++)
		{
			uint16 e = tree->GetElementArray()[node->first + a];
			walk->listed.at(e)++;
			if (kind == CollisionTreeStorage::kTriangleTree)
			{
				Point3D corner[3];
				level.GetTriangle(e, corner);
				// Box and triangle are both convex, so three corners inside put the whole triangle
				// inside. The same holds for an edge and its two ends.
				walk->sound &= inside(corner[0], node->bounds) && inside(corner[1], node->bounds) && inside(corner[2], node->bounds);
			}
			else if (kind == CollisionTreeStorage::kEdgeTree)
			{
				walk->sound &= inside(level.position[level.edge[e * 4]], node->bounds) && inside(level.position[level.edge[e * 4 + 1]], node->bounds);
			}
			else
			{
				walk->sound &= inside(level.position[e], node->bounds);
			}
		}
	}

	// The search trees list what the packed trees list, each element in a leaf whose box holds it.
	void ExpectSearchTreesMatch(const GeometryObject *object, const CollisionTreeStorage *trees)
	{
		CollisionLevel level;
		ASSERT_TRUE(level.Read(object->GetGeometryLevel(0)));
		// The order has to follow the tree indices, since k selects the count, the tree and the
		// kind of element alike.
		const int32 count[CollisionTreeStorage::kTreeCount] = {level.triangleCount, level.edgeCount, level.vertexCount};
		for (int32 k = 0; k < CollisionTreeStorage::kTreeCount; k++)
		{
			SCOPED_TRACE(k);
			const CollisionTreeNode *root = trees->GetTree(k);
			const CollisionSearchTree *search = trees->GetSearchTree(k);
			// A search tree must exist exactly where a packed tree does. A failed ASSERT leaves
			// only this helper, not the test that called it.
			ASSERT_EQ(search != nullptr, root != nullptr);
			if (!root)
			{
				continue;
			}

			TreeWalk packed;
			packed.listed.resize((size_t) count[k]);
			WalkTree(root, reinterpret_cast<const uint8 *>(root), trees->GetTreeSize(k), 1, &packed);

			TreeWalk walk;
			walk.listed.resize((size_t) count[k]);
			// The root has no parent, so it is given a box wide enough to hold any of these
			// meshes.
			const float everywhere[6] = {-1.0e30F, 1.0e30F, -1.0e30F, 1.0e30F, -1.0e30F, 1.0e30F};
			WalkSearchTree(search, search->GetRoot(), everywhere, level, k, 1, &walk);
			EXPECT_TRUE(walk.sound);
			EXPECT_LE(walk.depth, CollisionSearchTree::kMaxDepth);
			// Comparing the counts, not just the totals, shows that an edge left out of the packed
			// tree is left out here as well.
			EXPECT_EQ(walk.listed, packed.listed);
		}
	}
}

TEST(CollisionTreeTest, SearchTreesHoldWhatThePackedTreesList)
{
	for (const ObjectPointer<GeometryObject>& object : {MakeBox(), MakeFold(-0.5F), KzTest::MakeTerrainObject(40, 8.0F)})
	{
		ExpectSearchTreesMatch(object.get(), object->GetCollisionTrees());

		// Trees read from a chunk, in either byte order, get theirs when they are checked.
		for (bool foreign : {false, true})
		{
			CollisionTreeStorage trees;
			ASSERT_TRUE(ReadTrees(CollisionChunk(object.get(), foreign), object.get(), &trees)) << foreign;
			ExpectSearchTreesMatch(object.get(), &trees);
		}
	}

	// Many elements on one point cannot be told apart by their centres, yet leaves stay small.
	std::vector<Point3D> point(3000, Point3D(1.0F, 1.0F, 1.0F));
	std::vector<uint16> triangle;
	// Gives 1000 triangles, the last being 2997, 2998, 2999. All their boxes are the same point,
	// so no splitting plane separates them.
	for (uint16 v = 0; v + 2 < 3000; v += 3)
	{
		triangle.insert(triangle.end(), {v, (uint16) (v + 1), (uint16) (v + 2)});
	}

	// The last argument leaves out the edges.
	ObjectPointer<GeometryObject> heap = MakeMeshObject(point, triangle, false);
	ExpectSearchTreesMatch(heap.get(), heap->GetCollisionTrees());
}

TEST(CollisionTreeTest, SubtreeBeyondTheOffsetRangeStaysInItsParent)
{
	// Ten thousand tiny triangles low in one corner fill a subtree larger than a 16-bit offset in units of 4
	// bytes reaches; one triangle lies in the opposite octant, whose child would start beyond that reach.
	std::vector<Point3D> point;
	std::vector<uint16> triangle;
	for (int j = 0; j < 100; j++)
	{
		for (int i = 0; i < 100; i++)
		{
			// The small triangles end just below 0.4 in x and y, while the box reaches 0.95 and
			// has its middle near 0.48. All of them thus fall on the low side, and the far
			// triangle on the high side of each axis.
			Point3D corner(0.004F * (float) i + 0.001F, 0.004F * (float) j + 0.001F, 0.1F);
			uint16 first = (uint16) point.size();
			point.push_back(corner);
			point.push_back(corner + Vector3D(0.0001F, 0.0F, 0.0F));
			point.push_back(corner + Vector3D(0.0F, 0.0001F, 0.0F));
			triangle.insert(triangle.end(), {first, (uint16) (first + 1), (uint16) (first + 2)});
		}
	}

	uint16 far = (uint16) point.size();
	point.insert(point.end(), {{0.9F, 0.9F, 0.9F}, {0.95F, 0.9F, 0.9F}, {0.9F, 0.95F, 0.9F}});
	triangle.insert(triangle.end(), {far, (uint16) (far + 1), (uint16) (far + 2)});
	ObjectPointer<GeometryObject> object = MakeMeshObject(point, triangle, false);

	uint32 farTriangle = (uint32) triangle.size() / 3 - 1;
	// Without a tree of this size the far child could still be addressed and the test would show
	// nothing.
	ASSERT_GT(object->GetCollisionTrees()->GetTreeSize(CollisionTreeStorage::kTriangleTree), CollisionTreeStorage::kMaxChildOffset * 4);
	TreeWalk walk = Walk(object.get(), CollisionTreeStorage::kTriangleTree, (int32) farTriangle + 1);
	EXPECT_TRUE(walk.sound);
	for (int count : walk.listed)
	{
		EXPECT_EQ(count, 1);
	}

	const CollisionTreeNode *root = object->GetCollisionTrees()->GetTree(CollisionTreeStorage::kTriangleTree);
	const uint16 *element = root->GetElementArray();
	// With 10001 triangles the far one is number 10000. Its child node cannot be reached by an
	// offset, so the root must list it itself.
	EXPECT_NE(std::find(element, element + root->elementCount, farTriangle), element + root->elementCount);

	ContactData contact;
	ASSERT_TRUE(object->DetectCollision(Point3D(0.91F, 0.91F, 2.0F), Point3D(0.91F, 0.91F, 0.0F), 0.0F, nullptr, &contact));
	EXPECT_EQ(contact.geometryWord, farTriangle);
	// This ray goes through the small triangle at i = j = 50, whose corner is at 0.201, and shows
	// that the crowded subtree still answers.
	ASSERT_TRUE(object->DetectCollision(Point3D(0.20102F, 0.20102F, 2.0F), Point3D(0.20102F, 0.20102F, 0.0F), 0.0F, nullptr, &contact));
	EXPECT_NEAR(contact.position.z, 0.1F, 1.0e-5F);
}

TEST(CollisionTreeTest, TreesReadBackInEitherByteOrder)
{
	for (const ObjectPointer<GeometryObject>& object : {MakeBox(), KzTest::MakeTerrainObject(12, 3.0F)})
	{
		Bytes native = TreeBytes(object.get());
		for (bool foreign : {false, true})
		{
			CollisionTreeStorage trees;
			ASSERT_TRUE(ReadTrees(CollisionChunk(object.get(), foreign), object.get(), &trees)) << foreign;
			Bytes read;
			for (int32 k = 0; k < CollisionTreeStorage::kTreeCount; k++)
			{
				const uint8 *tree = reinterpret_cast<const uint8 *>(trees.GetTree(k));
				read.insert(read.end(), tree, tree + trees.GetTreeSize(k));
			}

			// Equal bytes mean that bounds, offsets, counts, indices and padding all came back in
			// native order.
			EXPECT_EQ(read, native) << foreign;
		}
	}

	// The whole object, packed and read back, keeps its trees and answers as before.
	ObjectPointer<GeometryObject> terrain = KzTest::MakeTerrainObject(12, 3.0F);
	Bytes packed = KzTest::PackBytes(terrain.get());
	ObjectPointer<GeometryObject> read(new GeometryObject(kGeometryMesh, 0));
	// The first 8 bytes are the header in front of the object's data, which Unpack does not
	// expect.
	Unpacker data(packed.data() + 8, (uint32) packed.size() - 8, kPackNativeOrder, 0);
	read->Unpack(data, 0);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(TreeBytes(read.get()), TreeBytes(terrain.get()));
	ContactData a, b;
	ASSERT_TRUE(terrain->DetectCollision(Point3D(1.0F, 1.2F, 3.0F), Point3D(1.3F, 1.1F, -2.0F), 0.3F, nullptr, &a));
	ASSERT_TRUE(read->DetectCollision(Point3D(1.0F, 1.2F, 3.0F), Point3D(1.3F, 1.1F, -2.0F), 0.3F, nullptr, &b));
	// The trees are equal byte for byte, so the two answers are compared without a tolerance.
	EXPECT_EQ(a.parameter, b.parameter);
}

TEST(CollisionTreeTest, DamagedTreesAreRefused)
{
	ObjectPointer<GeometryObject> object = KzTest::MakeTerrainObject(6, 3.0F);
	PackedStream good = CollisionChunk(object.get(), false);
	// The trees start behind three sizes of 4 bytes. In a node, 24 bytes of bounds come first,
	// then eight child offsets, the element count at 40, the offset unit at 42 and the indices
	// from 44.
	const uint32 triangleTree = 12;
	const uint32 edgeTree = triangleTree + object->GetCollisionTrees()->GetTreeSize(CollisionTreeStorage::kTriangleTree);
	const uint32 rootChild = triangleTree + 24;

	auto half = [](PackedStream& s, uint32 position, uint16 value) { memcpy(&s.bytes[position], &value, 2); };
	auto word = [](PackedStream& s, uint32 position, uint32 value) { memcpy(&s.bytes[position], &value, 4); };
	uint16 firstChild = 0;
	int firstOctant = 0;
	for (; firstOctant < 8; firstOctant++)
	{
		memcpy(&firstChild, &good.bytes[rootChild + firstOctant * 2], 2);
		if (firstChild != 0)
		{
			break;
		}
	}

	// The child cases below overwrite this offset, so the root must have at least one child.
	ASSERT_LT(firstOctant, 8);

	// A node of the triangle tree that lists something.
	const CollisionTreeNode *root = object->GetCollisionTrees()->GetTree(CollisionTreeStorage::kTriangleTree);
	const CollisionTreeNode *node = root;
	while (node->elementCount == 0)
	{
		// The inner loop has no bound of its own: it relies on a node without elements having a
		// child.
		int k = 0;
		while (!node->GetChild(k))
		{
			k++;
		}

		node = node->GetChild(k);
	}

	// The chunk holds the tree unchanged, so this distance from the root is valid there too.
	const uint32 listing = (uint32) (reinterpret_cast<const uint8 *>(node) - reinterpret_cast<const uint8 *>(root));
	struct Damage
	{
		const char							*what;
		std::function<void (PackedStream&)>	apply;
	};

	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Each entry breaks one rule. An index equal to the triangle count is the first invalid one; a
	// child offset of 1 means 4 bytes, inside the 44 of the node itself; 0xFFFF means 262140
	// bytes, past the end of this small tree. The mask by 7 takes the neighbour of octant 7 to
	// octant 0.
	const Damage kDamage[] =
	{
		{"size not a multiple of 4", [&](PackedStream& s) { word(s, 0, object->GetCollisionTrees()->GetTreeSize(0) - 2); }},
		{"sizes beyond the chunk", [&](PackedStream& s) { word(s, 8, object->GetCollisionTrees()->GetTreeSize(2) + 4); }},
		{"offset unit", [&](PackedStream& s) { half(s, triangleTree + 42, 2); }},
		{"element count beyond the tree", [&](PackedStream& s) { half(s, edgeTree + 40, 0xFFFF); }},
		{"triangle beyond the level", [&](PackedStream& s) { half(s, triangleTree + listing + 44, (uint16) CountOf(object.get(), kArrayTriangle)); }},
		{"child inside its parent", [&](PackedStream& s) { half(s, rootChild + firstOctant * 2, 1); }},
		{"child beyond the tree", [&](PackedStream& s) { half(s, rootChild + firstOctant * 2, 0xFFFF); }},
		{"two children in one place", [&](PackedStream& s) { half(s, rootChild + ((firstOctant + 1) & 7) * 2, firstChild); half(s, rootChild + firstOctant * 2, firstChild); }},
		{"bound not a number", [&](PackedStream& s) { memcpy(&s.bytes[triangleTree + 4], &nan, 4); }}
	};

	for (const Damage& damage : kDamage)
	{
		// Every case starts from a fresh copy, so a refusal can only come from its own damage.
		PackedStream bad = good;
		damage.apply(bad);
		CollisionTreeStorage trees;
		EXPECT_FALSE(ReadTrees(bad, object.get(), &trees)) << damage.what;
		// A refusal must also drop the trees, so that no later query can walk them.
		EXPECT_EQ(trees.GetTree(CollisionTreeStorage::kTriangleTree), nullptr) << damage.what;
	}

	// A chain of nodes as deep as an octree grows is read; one node more is refused.
	for (uint32 depth : {(uint32) CollisionTreeStorage::kMaxTreeDepth, (uint32) CollisionTreeStorage::kMaxTreeDepth + 1})
	{
		PackedStream chain;
		chain.Word(depth * 44).Word(0).Word(0);
		// A node here is six floats and five words, 24 + 20 = 44 bytes, and a child offset of 11
		// units of 4 leads exactly to the next one.
		for (uint32 d = 0; d < depth; d++)
		{
			for (int b = 0; b < 6; b++)
			{
				chain.Float((b & 1) ? 1.0F : 0.0F);
			}

			// Child 0 right after the node, no others; no elements, offset unit 4.
			chain.Word((d + 1 < depth) ? 11 : 0).Word(0).Word(0).Word(0).Word(4 << 16);
		}

		CollisionTreeStorage deep;
		EXPECT_EQ(ReadTrees(chain, object.get(), &deep), depth == (uint32) CollisionTreeStorage::kMaxTreeDepth) << depth;
	}

	// Any half-word of the trees replaced by any of these gives trees that are refused or answer safely.
	for (uint32 position = 12; position < good.Size(); position += 2)
	{
		// The values clear a field, make it tiny, or push it to the signed and unsigned limits. In
		// the upper half of a float the last two also give a value that is not a number.
		for (uint16 value : {(uint16) 0, (uint16) 1, (uint16) 0x7FFF, (uint16) 0xFFFF})
		{
			PackedStream bad = good;
			half(bad, position, value);
			CollisionTreeStorage trees;
			// Both outcomes are allowed, since some changes, such as one valid index for another,
			// still leave a readable tree.
			if (ReadTrees(bad, object.get(), &trees))
			{
				EXPECT_NE(trees.GetTree(CollisionTreeStorage::kTriangleTree), nullptr);
			}
		}
	}

	// In a world file the object that carries damaged trees is refused whole.
	Bytes packed = KzTest::PackBytes(object.get());
	uint32 coll = 0;
	// Steps from chunk to chunk, 8 bytes of header plus the stored size each time, until the
	// collision chunk or a type of 0. The search starts at 8, so 0 can stand for not found.
	for (uint32 p = 8; p + 8 <= packed.size();)
	{
		ChunkHeader chunk;
		memcpy(&chunk, &packed[p], 8);
		if ((chunk.chunkType == 'COLL') || (chunk.chunkType == 0))
		{
			coll = (chunk.chunkType == 'COLL') ? p : 0;
			break;
		}

		p += 8 + chunk.chunkSize;
	}

	ASSERT_NE(coll, 0U);
	uint16 unit = 2;
	// Behind the chunk header and the three sizes, byte 42 of the first tree's root is its offset
	// unit.
	memcpy(&packed[coll + 8 + 12 + 42], &unit, 2);
	ObjectPointer<GeometryObject> read(new GeometryObject(kGeometryMesh, 0));
	Unpacker data(packed.data() + 8, (uint32) packed.size() - 8, kPackNativeOrder, 0);
	read->Unpack(data, 0);
	// The refusal has to reach the result of the object's own unpacking, not just the tree
	// storage.
	EXPECT_NE(data.GetResult(), kEngineOkay);
}
