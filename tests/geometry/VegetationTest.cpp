/*
 * Tests that build trees, leaf clouds, vines and cards from fixed input and check the arrays of
 * the resulting geometry levels against counts, sizes and positions worked out here. Several tests
 * also pack an object, read it into a new one and compare the two. Repeated builds are compared
 * with exact float equality, since one seed must give one result. The last two tests feed broken
 * chunks to a leaf cloud and preprocess plant nodes under a root node.
 */
#include "geometry/Vegetation.h"
#include "core/Random.h"
#include "support/PackedStream.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Kz;

namespace
{
	// Copies the positions out as plain floats, three per vertex, so that the result outlives a
	// rebuild of the object and two builds compare with a single ==.
	std::vector<float> Positions(const GeometryObject *object, int32 level = 0)
	{
		const GeometryLevel *geometryLevel = object->GetGeometryLevel(level);
		const float *p = geometryLevel->GetArray<float>(kArrayPosition);
		return (std::vector<float>(p, p + geometryLevel->GetVertexCount() * 3));
	}

	// The paths a tree grows for a branch count: pairs on the trunk, each branch with pairs of its own.
	int32 ExpectedPathCount(int32 count)
	{
		if (count < 1)
		{
			return (1);
		}

		// Integer division rounds down. Count 3 gives 2 pairs on the trunk and 1 pair per branch,
		// so 1 + 2 * 2 * 3 = 13 paths; count 6 gives 3 and 2, so 1 + 2 * 3 * 5 = 31.
		int32 pairs = (count - 1) / 2 + 1;
		int32 subPairs = (((count > 4) ? count : 4) - 3) / 2 + 1;
		return (1 + 2 * pairs * (1 + 2 * subPairs));
	}

	// Packs the object and unpacks the bytes into a new one with the same flags. Unpack starts at
	// the chunk list, so the words in front of it are skipped first. A failed read is reported
	// without ending the test, and the caller still gets an object.
	template <class type> std::unique_ptr<type> Reread(const type& object, uint32 flags)
	{
		std::vector<uint8> bytes = KzTest::PackBytes(&object, flags);
		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
		data.Skip((object.GetGeometryType() == kGeometryPrimitive) ? 12 : 8);
		std::unique_ptr<type> read(new type);
		read->Unpack(data, flags);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		return (read);
	}
}

TEST(VegetationTest, TreesGrowPairsOfBranchesForTheCountAndTheSameSeedGrowsTheSameTree)
{
	uint32 before[4], after[4];
	Math::GetRandomSeed(before);
	for (int32 count : {0, 1, 3, 6})
	{
		TreeGeometryObject tree(count, 7);
		ASSERT_EQ(tree.GetPathCount(), ExpectedPathCount(count)) << count;
		EXPECT_EQ(tree.GetPath(0)->GetAroundSubdivision(), 16);
		for (int32 a = 1; a < tree.GetPathCount(); a++)
		{
			// First-level branches keep the default subdivisions, their own branches are coarser.
			int32 around = tree.GetPath(a)->GetAroundSubdivision();
			EXPECT_TRUE((around == 7) || (around == 4));
			EXPECT_EQ(tree.GetPath(a)->GetEndRadius(), 0.02F);
			EXPECT_GT(tree.GetPath(a)->GetStartRadius(), 0.0F);
		}
	}

	// Growing draws from the tree's own sequence: the thread's is where it was.
	Math::GetRandomSeed(after);
	EXPECT_EQ(memcmp(before, after, sizeof(before)), 0);

	TreeGeometryObject first(3, 11);
	TreeGeometryObject second(3, 11);
	TreeGeometryObject other(3, 12);
	ASSERT_TRUE(first.BuildTree(nullptr));
	ASSERT_TRUE(second.BuildTree(nullptr));
	ASSERT_TRUE(other.BuildTree(nullptr));
	EXPECT_EQ(Positions(&first), Positions(&second));
	EXPECT_NE(Positions(&first), Positions(&other));
	EXPECT_EQ(first.GetTreeSphere()->radius, second.GetTreeSphere()->radius);
	EXPECT_GT(first.GetTreeSphere()->radius, 7.0F);
}

TEST(VegetationTest, TrunkFlaresAtItsBaseAndTubesHalveAroundPerLevel)
{
	TreeGeometryObject tree(0, 3);
	const TrunkPath *trunk = tree.GetTrunkPath();
	ASSERT_NE(trunk, nullptr);
	for (int32 i = 0; i < 16; i++)
	{
		// Steps of 22.5 degrees round the base. The squared sine repeats every 72 degrees, which
		// gives five ridges and a radius that meets itself after a full turn. At i = 4 the angle
		// is 90 degrees, s * s is 0.5 and the radius 1.15.
		float phi = 6.2831855F * (float) i / 16.0F;
		float s = std::sin(2.5F * phi);
		float r = trunk->CalculateRadius(0.0F, phi);
		EXPECT_NEAR(r, 1.0F + 0.3F * s * s, 1.0e-5F);
		EXPECT_TRUE((r >= 1.0F - 1.0e-5F) && (r <= 1.3F + 1.0e-5F));
	}

	EXPECT_NEAR(trunk->CalculateRadius(1.0F, 0.0F), 0.02F, 1.0e-5F);

	// 24 segments around and 8 along at level 0, 12 around at level 1.
	ASSERT_TRUE(tree.BuildTree(nullptr));
	ASSERT_EQ(tree.GetGeometryLevelCount(), 2);
	// A tube has one more ring than segments along it, and one more vertex per ring than segments
	// around it: 9 * 25 = 225 vertices. Each of the 8 * 24 wall quads makes two triangles.
	EXPECT_EQ(tree.GetGeometryLevel(0)->GetVertexCount(), 9 * 25);
	EXPECT_EQ(tree.GetGeometryLevel(0)->GetArrayDescriptor(kArrayTriangle)->elementCount, 8U * 24U * 2U);
	EXPECT_EQ(tree.GetGeometryLevel(1)->GetVertexCount(), 9 * 13);
	EXPECT_NE(tree.GetGeometryLevel(0)->GetArray(kArrayNormal), nullptr);

	// The closed tube wall encloses nothing, but every ring is a closed loop: its first and last vertices meet.
	const Point3D *position = tree.GetGeometryLevel(0)->GetArray<Point3D>(kArrayPosition);
	EXPECT_EQ(position[0], position[24]);

	// Branch tubes keep at least four segments around.
	TreeGeometryObject branched(1, 3);
	ASSERT_TRUE(branched.BuildTree(nullptr));
	int32 trunkVertices = 9 * 13;
	int32 branchVertices = 0;
	for (int32 a = 1; a < branched.GetPathCount(); a++)
	{
		// Repeats the level 1 rule for a branch: at least 6 around, halved, rounded down to an
		// even number, then at least 4. An input of 7 becomes 3, then 2, then 4. The segments
		// along the branch have a minimum of 6 too but are not halved.
		int32 around = (branched.GetPath(a)->GetAroundSubdivision() > 6) ? branched.GetPath(a)->GetAroundSubdivision() : 6;
		around = (around >> 1) & ~1;
		around = (around > 4) ? around : 4;
		int32 along = (branched.GetPath(a)->GetAlongSubdivision() > 6) ? branched.GetPath(a)->GetAlongSubdivision() : 6;
		branchVertices += (along + 1) * (around + 1);
	}

	EXPECT_EQ(branched.GetGeometryLevel(1)->GetVertexCount(), trunkVertices + branchVertices);
}

TEST(VegetationTest, TreesLeavesAndVinesReadBackWhatTheyWrote)
{
	TreeGeometryObject tree(3, 5);
	ASSERT_TRUE(tree.BuildTree(nullptr));
	// Read with no flags, the tree still has its paths, sphere and built level, unlike the vine
	// below, whose paths need the editor flag.
	std::unique_ptr<TreeGeometryObject> readTree = Reread(tree, 0);
	ASSERT_EQ(readTree->GetPathCount(), tree.GetPathCount());
	ASSERT_NE(readTree->GetTrunkPath(), nullptr);
	EXPECT_EQ(readTree->GetTrunkPath()->GetRootAmount(), 0.3F);
	EXPECT_EQ(readTree->GetPath(1)->GetStartRadius(), tree.GetPath(1)->GetStartRadius());
	EXPECT_EQ(readTree->GetTreeSphere()->radius, tree.GetTreeSphere()->radius);
	EXPECT_EQ(Positions(readTree.get()), Positions(&tree));

	LeafGeometryObject leaves(3, {0.5F, 1.0F}, {ColorRGB(0.1F, 0.5F, 0.1F), ColorRGB(0.2F, 0.9F, 0.2F)});
	leaves.GetLeafPositionArray()[1].Set(2.0F, 0.0F, 0.0F);
	std::unique_ptr<LeafGeometryObject> readLeaves = Reread(leaves, kPackEditor);
	EXPECT_EQ(readLeaves->GetLeafCount(), 3);
	EXPECT_EQ(readLeaves->GetLeafPositionArray()[1].x, 2.0F);
	EXPECT_EQ(readLeaves->GetSizeRange().max, 1.0F);

	VineGeometryObject vine({0.1F, 0.2F}, {ColorRGB(0.0F, 0.0F, 0.0F), ColorRGB(1.0F, 1.0F, 1.0F)});
	VinePath *path = new VinePath(Vector3D(0.0F, 0.0F, 1.0F));
	path->AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(4.0F, 0.0F, 0.0F)));
	vine.AddPath(path);
	vine.SetRandomSeed(77);
	std::unique_ptr<VineGeometryObject> readVine = Reread(vine, kPackEditor);
	EXPECT_EQ(readVine->GetPathCount(), 1);
	EXPECT_EQ(readVine->GetRandomSeed(), 77U);
	EXPECT_EQ(Reread(vine, 0)->GetPathCount(), 0) << "paths are editor data";

	// A tree whose stored paths have no curve keeps the levels it has.
	TreeGeometryObject bare;
	EXPECT_FALSE(bare.BuildTree(nullptr));
}

TEST(VegetationTest, LeafCloudsMakeOneQuadPerLeafRepeatablyAndDarkerInside)
{
	Range<ColorRGB> color = {ColorRGB(0.2F, 0.4F, 0.1F), ColorRGB(0.4F, 0.8F, 0.2F)};
	LeafGeometryObject leaves(5, {0.5F, 1.0F}, color);
	Point3D *center = leaves.GetLeafPositionArray();
	center[0].Set(0.0F, 0.0F, 0.0F);
	for (int32 a = 1; a < 5; a++)
	{
		center[a].Set((a & 1) ? 4.0F : -4.0F, (a & 2) ? 4.0F : -4.0F, 0.0F);
	}

	ASSERT_TRUE(leaves.Build());
	const GeometryLevel *level = leaves.GetGeometryLevel(0);
	EXPECT_EQ(level->GetVertexCount(), 20);
	EXPECT_EQ(level->GetArray(kArrayTriangle), nullptr);
	std::vector<float> positions = Positions(&leaves);
	const ColorRGB *colors = level->GetArray<ColorRGB>(kArrayColor);
	for (int32 i = 0; i < 5; i++)
	{
		// Every quad is centred on its leaf; the centre leaf is the darkest.
		const Point3D *corner = level->GetArray<Point3D>(kArrayPosition) + i * 4;
		Point3D mid = corner[0] + (corner[2] - corner[0]) * 0.5F;
		EXPECT_NEAR(Magnitude(mid - center[i]), 0.0F, 1.0e-5F);
		// A corner lies sqrt(2) times the half side from the centre, so this is the half side. The
		// size range of 0.5 to 1.0 therefore bounds half sides, not full ones.
		float half = Magnitude(corner[0] - center[i]) / 1.4142135F;
		EXPECT_TRUE((half >= 0.5F - 1.0e-4F) && (half <= 1.0F + 1.0e-4F)) << half;
		EXPECT_EQ(colors[i * 4].green, colors[i * 4 + 3].green);
		EXPECT_LE(colors[i * 4].green, 0.8F);
	}

	// The leaf in the middle gets at most a quarter of the brightest green, here 0.8 * 0.25 = 0.2.
	EXPECT_LE(colors[0].green, 0.8F * 0.25F + 1.0e-4F);
	EXPECT_GT(colors[4].green, colors[0].green);

	// Building again must start the random sequence afresh, or the second build would draw other
	// sizes.
	ASSERT_TRUE(leaves.Build());
	EXPECT_EQ(Positions(&leaves), positions);

	// The built level, colours and all, reads back from its packed form.
	std::unique_ptr<LeafGeometryObject> read = Reread(leaves, 0);
	ASSERT_EQ(read->GetGeometryLevelCount(), 1);
	EXPECT_EQ(Positions(read.get()), positions);
	EXPECT_EQ(read->GetGeometryLevel(0)->GetArray<ColorRGB>(kArrayColor)[4].green, colors[4].green);

	leaves.SetLeafSeed(32);
	ASSERT_TRUE(leaves.Build());
	EXPECT_NE(Positions(&leaves), positions);

	// One leaf: a sphere of no radius before it grows by the largest leaf.
	LeafGeometryObject single(1, {0.5F, 1.0F}, color);
	single.GetLeafPositionArray()[0].Set(1.0F, 2.0F, 3.0F);
	ASSERT_TRUE(single.Build());
	EXPECT_NEAR(single.GetBoundingSphere()->radius, 1.4142135F, 1.0e-5F);
	// With one leaf, both its distance from the centre and the radius before growing are 0, and a
	// shade made from their ratio would be 0 / 0.
	EXPECT_FALSE(std::isnan(single.GetGeometryLevel(0)->GetArray<ColorRGB>(kArrayColor)[0].red));
}

TEST(VegetationTest, VinesAndCardsBuildTheirRibbonsAndQuads)
{
	VineGeometryObject vine({0.1F, 0.2F}, {ColorRGB(0.0F, 0.0F, 0.0F), ColorRGB(1.0F, 1.0F, 1.0F)});
	for (int32 a = 0; a < 2; a++)
	{
		VinePath *path = new VinePath(Vector3D(0.0F, 0.0F, 1.0F));
		path->AppendComponent(new LinearPathComponent(Point3D(0.0F, (float) a, 0.0F), Point3D(6.0F, (float) a, 0.0F)));
		vine.AddPath(path);
	}

	ASSERT_TRUE(vine.Build());
	const GeometryLevel *level = vine.GetGeometryLevel(0);
	ASSERT_EQ(level->GetVertexCount(), 2 * 7 * 2);
	ASSERT_EQ(level->GetArrayDescriptor(kArrayTriangle)->elementCount, 12U);
	// The triangle array holds four indices per element here. Quad 6 is the first of the second
	// ribbon, so it starts at vertex 14, just past the first ribbon's 7 * 2 vertices, and its
	// opposite corner is 14 + 3 = 17.
	const uint16 *quad = level->GetArray<uint16>(kArrayTriangle);
	EXPECT_EQ(quad[4 * 6 + 0], 14);
	EXPECT_EQ(quad[4 * 6 + 2], 17);
	const Vector4D *tangent = level->GetArray<Vector4D>(kArrayTangent);
	EXPECT_EQ(tangent[0].w, -tangent[1].w);
	EXPECT_TRUE((tangent[1].w >= 0.1F) && (tangent[1].w < 0.2F));
	EXPECT_NEAR(tangent[0].x, 1.0F, 1.0e-5F);
	EXPECT_EQ(level->GetArray<Point3D>(kArrayPosition)[13].x, 6.0F);

	std::vector<float> positions = Positions(&vine);
	std::vector<float> widths;
	for (int32 v = 0; v < level->GetVertexCount(); v++)
	{
		widths.push_back(tangent[v].w);
	}

	ASSERT_TRUE(vine.Build());
	const Vector4D *again = vine.GetGeometryLevel(0)->GetArray<Vector4D>(kArrayTangent);
	for (int32 v = 0; v < (int32) widths.size(); v++)
	{
		EXPECT_EQ(again[v].w, widths[v]);
	}

	// A card stands on its position, its width along W and its height along W x U.
	BranchGeometryObject cards(2);
	BranchGeometryObject::CardData card = cards.GetCardData();
	for (int32 a = 0; a < 2; a++)
	{
		card.position[a].Set((float) a * 10.0F, 0.0F, 0.0F);
		// Width (1, 0, 0) crossed with reference (0, -1, 0) is (0, 0, -1), so the height runs down
		// z. The sizes are halves: the second card, at x = 10, spans 9 to 11 in x and 0 to -4 in
		// z.
		card.referenceAxis[a].Set(0.0F, -1.0F, 0.0F);
		card.widthAxis[a].Set(1.0F, 0.0F, 0.0F);
		card.size[a].Set(1.0F, 2.0F);
	}

	ASSERT_TRUE(cards.Build());
	const GeometryLevel *cardLevel = cards.GetGeometryLevel(0);
	ASSERT_EQ(cardLevel->GetVertexCount(), 8);
	const Point3D *corner = cardLevel->GetArray<Point3D>(kArrayPosition) + 4;
	EXPECT_EQ(corner[0], Point3D(9.0F, 0.0F, 0.0F));
	EXPECT_EQ(corner[2], Point3D(11.0F, 0.0F, -4.0F));
	EXPECT_EQ(cardLevel->GetArray<Vector2D>(kArrayTexcoord)[0], Vector2D(0.0F, 1.0F));

	std::vector<uint8> bytes = KzTest::PackBytes(&cards, kPackEditor);
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
	data.Skip(8);
	BranchGeometryObject read;
	read.Unpack(data, kPackEditor);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(read.GetCardData().size[1].y, 2.0F);
}

TEST(VegetationTest, PlantDataOutsideItsLimitsIsRefused)
{
	// The bounded head of an empty leaf cloud, then a list of the case's chunk.
	LeafGeometryObject empty;
	std::vector<uint8> head = KzTest::PackBytes(&empty);
	// Cuts off the DATA chunk, with its 8-byte header and 40 bytes, and the 8-byte terminator
	// after it. What stays ends inside the object's own list, so a case's words carry on from
	// there.
	head.resize(head.size() - (8 + 40 + 8));

	struct BadCase
	{
		const char				*name;
		std::vector<uint32>		words;
	};

	const uint32 one = 0x3F800000;
	// The first word of a DATA payload is the leaf count; the third and fourth are the smallest
	// and largest size, so 1 followed by 0 is inverted. The last case has a DATA chunk for one
	// leaf, but its LEAF chunk holds 24 bytes, which is two positions of 12.
	const BadCase kCases[] =
	{
		{"negative count", {'DATA', 40, (uint32) -1, 31, one, one, one, one, one, one, one, one}},
		{"huge count", {'DATA', 40, 1000000, 31, one, one, one, one, one, one, one, one}},
		{"inverted sizes", {'DATA', 40, 1, 31, one, 0, one, one, one, one, one, one}},
		{"positions of another count", {'DATA', 40, 1, 31, one, one, one, one, one, one, one, one, 'LEAF', 24, 0, 0, 0, 0, 0, 0}}
	};

	for (const BadCase& c : kCases)
	{
		KzTest::PackedStream s;
		s.bytes = head;
		for (uint32 word : c.words)
		{
			s.Word(word);
		}

		s.Terminator();
		Unpacker data = s.Read();
		data.Skip(8);
		LeafGeometryObject object;
		object.Unpack(data, kPackEditor);
		EXPECT_NE(data.GetResult(), kEngineOkay) << c.name;
	}
}

// Cards, leaves and vines are drawn unlit, into shadow maps from both sides with their depth pulled back by an
// offset for their size; vines are widened across the view.
TEST(VegetationTest, PlantNodesSetUpTheirRenderablesWhenPreprocessed)
{
	const Range<ColorRGB> color = {ColorRGB(0.1F, 0.5F, 0.1F), ColorRGB(0.2F, 0.9F, 0.2F)};
	struct PlantCase
	{
		const char		*label;
		Geometry		*plant;
		RenderType		type;
		uint32			flags;
		float			shadowOffset;
	};

	const uint32 plantFlags = kRenderableUnlit | kRenderableShadowOffset | kRenderableShadowTwoSided;
	// The leaf and vine offsets are twice the largest size: 2 * 1.5 = 3 and 2 * 0.75 = 1.5. These
	// values are exact in binary, so the test can compare them for equality.
	const PlantCase kCases[] =
	{
		{"cards", new BranchGeometry(1), kRenderQuads, plantFlags, 0.125F},
		{"leaves", new LeafGeometry(2, {0.5F, 1.5F}, color), kRenderQuads, plantFlags, 3.0F},
		{"vine", new VineGeometry({0.25F, 0.75F}, color), kRenderIndexedQuads, plantFlags | kRenderablePolyboard, 1.5F}
	};

	for (const PlantCase& c : kCases)
	{
		SCOPED_TRACE(c.label);
		Node root;
		root.AppendSubnode(c.plant);
		root.UpdateTransforms();
		root.Preprocess();
		EXPECT_EQ(c.plant->GetRenderType(), c.type);
		EXPECT_EQ(c.plant->GetRenderableFlags(), c.flags);
		EXPECT_EQ(c.plant->GetShadowOffset(), c.shadowOffset);

		// Preprocessing again keeps the set-up as it is.
		root.Preprocess();
		EXPECT_EQ(c.plant->GetRenderableFlags(), c.flags);
	}
}
