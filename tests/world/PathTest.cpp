/*
 * Checks path geometry against values worked out by hand, then checks the packed form of a path.
 * MakeLadder and MakeMixedPath build the paths under test, and ExpectSamePath compares two of them
 * by normal, component types and control points. For the packed form, PackPath turns a path into
 * 32-bit words, AsPackedWords rewrites them in the chosen byte order, and an Unpacker over those
 * words fills a fresh path. The words must outlive the Unpacker, which reads them in place.
 */
#include "world/Path.h"

#include "PackedWords.h"
#include "math/MathExpect.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kz;
using KzTest::Near;
using KzTest::PackedWords;

namespace
{
	// Component i runs from (0, i, 0) to (1, i, 0), so a position tells the component (y) and its parameter (x).
	Path MakeLadder(int32 count)
	{
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		for (int32 i = 0; i < count; i++)
		{
			path.AppendComponent(new LinearPathComponent(Point3D(0.0F, (float) i, 0.0F), Point3D(1.0F, (float) i, 0.0F)));
		}

		return (path);
	}

	// Holds one component of each kind, joined end to end at (2, 0, 0) and (3, 1, 0), so packing
	// and copying meet lists of two, three and four control points.
	Path MakeMixedPath(void)
	{
		Path path(Vector3D(0.0F, 1.0F, 0.0F));
		path.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 0.0F)));
		path.AppendComponent(new EllipticalPathComponent(Point3D(2.0F, 0.0F, 0.0F), Point3D(3.0F, 1.0F, 0.0F), Point3D(4.0F, 0.0F, 0.0F)));
		path.AppendComponent(new BezierPathComponent(Point3D(3.0F, 1.0F, 0.0F), Point3D(3.0F, 2.0F, 0.0F), Point3D(4.0F, 3.0F, -1.0F), Point3D(5.0F, 3.0F, 0.0F)));
		return (path);
	}

	std::vector<uint32> PackPath(const Path& path)
	{
		// GetPackSize answers in bytes, hence the division by 4. The packer must end exactly at
		// the end of this buffer, so a size that is too large fails here as well as one that is
		// too small.
		std::vector<uint32> words(path.GetPackSize(0) / 4);
		Packer packer(words.data(), (uint32) (words.size() * 4));
		path.Pack(packer, 0);
		EXPECT_FALSE(packer.Overflowed());
		EXPECT_EQ(packer.GetSize(), words.size() * 4);
		return (words);
	}

	// Every packed path field is a 32-bit word, so the other byte order is each word reversed.
	PackedWords AsPackedWords(const std::vector<uint32>& words, bool foreign)
	{
		PackedWords packed(foreign);
		for (uint32 word : words)
		{
			packed << word;
		}

		return (packed);
	}

	// Reads at most size bytes; the default ~0U is cut down to the whole data by Read. The path
	// may be left partly filled on failure, so callers look at the returned result first.
	EngineResult UnpackPath(const PackedWords& packed, Path *path, uint32 size = ~0U)
	{
		Unpacker data = packed.Read(20, size);
		path->Unpack(data, 0);
		return (data.GetResult());
	}

	void ExpectSamePath(const Path& a, const Path& b)
	{
		// The loop below steps y along with x without testing y, so the counts must agree first. A
		// failed ASSERT returns from this helper, not from the calling test.
		ASSERT_EQ(a.GetComponentCount(), b.GetComponentCount());
		EXPECT_EQ(a.GetNormal(), b.GetNormal());
		const PathComponent *y = b.GetFirstComponent();
		for (const PathComponent *x = a.GetFirstComponent(); x; x = x->Next(), y = y->Next())
		{
			ASSERT_EQ(x->GetComponentType(), y->GetComponentType());
			for (int32 i = 0; i < x->GetControlPointCount(); i++)
			{
				EXPECT_EQ(x->GetControlPoint(i), y->GetControlPoint(i)) << i;
			}
		}
	}
}

TEST(PathTest, ParameterIsSharedEvenlyAndClamped)
{
	struct StateCase
	{
		float		t;
		Point3D		position;		// (s, component, 0)
	};

	// With four components, t is multiplied by 4: 0.99 gives 3.96, which is component 3 at 0.96. A
	// boundary such as 0.25 belongs to the start of the next component, but 1.0 stays at the end
	// of the last. NaN counts as 0.
	const StateCase kCases[] =
	{
		{0.0F, Point3D(0.0F, 0.0F, 0.0F)},
		{0.25F, Point3D(0.0F, 1.0F, 0.0F)},
		{0.5F, Point3D(0.0F, 2.0F, 0.0F)},
		{0.99F, Point3D(0.96F, 3.0F, 0.0F)},
		{1.0F, Point3D(1.0F, 3.0F, 0.0F)},
		{-0.5F, Point3D(0.0F, 0.0F, 0.0F)},
		{7.0F, Point3D(1.0F, 3.0F, 0.0F)},
		{__builtin_nanf(""), Point3D(0.0F, 0.0F, 0.0F)}
	};

	Path path = MakeLadder(4);
	for (const StateCase& c : kCases)
	{
		EXPECT_TRUE(Near(path.GetPathState(c.t), c.position, 1.0e-5F)) << c.t;
	}
}

TEST(PathTest, SideComesOnlyWithTheTangent)
{
	Path path = MakeLadder(2);
	Vector3D tangent(9.0F, 9.0F, 9.0F);
	Vector3D side(9.0F, 9.0F, 9.0F);

	// Without a tangent the side is not written, so the 9s must survive.
	path.GetPathState(0.5F, nullptr, &side);
	EXPECT_EQ(side, Vector3D(9.0F, 9.0F, 9.0F));

	// Here 0.5 falls on the start of component 1. The side is tangent cross normal: (1, 0, 0) x
	// (0, 0, 1) = (0, -1, 0).
	path.GetPathState(0.5F, &tangent, &side);
	EXPECT_EQ(tangent, Vector3D(1.0F, 0.0F, 0.0F));
	EXPECT_EQ(side, Vector3D(0.0F, -1.0F, 0.0F));

	Path empty;
	// A path without components still writes its outputs, replacing the values left by the call
	// above with zeros.
	EXPECT_EQ(empty.GetPathState(0.5F, &tangent, &side), Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(tangent, Vector3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(side, Vector3D(0.0F, 0.0F, 0.0F));
}

TEST(PathTest, ComponentsFollowTheirFormulas)
{
	LinearPathComponent line(Point3D(1.0F, 2.0F, 3.0F), Point3D(3.0F, 2.0F, -1.0F));
	// A line's tangent is the unnormalised difference of its ends, (3 - 1, 2 - 2, -1 - 3),
	// whatever the parameter.
	for (float t : {0.0F, 0.3F, 1.0F})
	{
		EXPECT_EQ(line.GetTangent(t), Vector3D(2.0F, 0.0F, -4.0F)) << t;
	}

	EXPECT_TRUE(Near(line.GetPosition(0.5F), Point3D(2.0F, 2.0F, 1.0F)));
	EXPECT_EQ(line.GetBeginPosition(), Point3D(1.0F, 2.0F, 3.0F));
	EXPECT_EQ(line.GetEndPosition(), Point3D(3.0F, 2.0F, -1.0F));
	EXPECT_EQ(line.GetBeginTangent(), line.GetEndTangent());

	// The third point only gives the leaving direction: its distance from p0 does not matter.
	EllipticalPathComponent arc(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F));
	EllipticalPathComponent farArc(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F), Point3D(5.0F, 0.0F, 0.0F));
	for (const EllipticalPathComponent *c : {&arc, &farArc})
	{
		// Both arcs are a quarter circle about (0, 1, 0), so halfway is 45 degrees: x = sin 45 and
		// y = 1 - cos 45.
		EXPECT_TRUE(Near(c->GetPosition(0.5F), Point3D(K::sqrt_2_over_2, 1.0F - K::sqrt_2_over_2, 0.0F)));
		EXPECT_TRUE(Near(c->GetPosition(1.0F), c->GetEndPosition()));
		EXPECT_TRUE(Near(c->GetTangent(0.0F), Vector3D(1.0F, 0.0F, 0.0F)));
		EXPECT_TRUE(Near(c->GetTangent(1.0F), c->GetEndTangent()));
		EXPECT_TRUE(Near(c->GetEndTangent(), Vector3D(0.0F, 1.0F, 0.0F)));
	}

	EXPECT_EQ(arc.GetBeginTangent(), Vector3D(1.0F, 0.0F, 0.0F));
	// GetBeginTangent keeps the length of the third point's offset, unlike GetTangent(0), which
	// gave (1, 0, 0) for both arcs.
	EXPECT_EQ(farArc.GetBeginTangent(), Vector3D(5.0F, 0.0F, 0.0F));

	BezierPathComponent curve(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 2.0F, 0.0F), Point3D(3.0F, 2.0F, 1.0F), Point3D(4.0F, 0.0F, 2.0F));
	EXPECT_TRUE(Near(curve.GetTangent(0.0F), curve.GetBeginTangent()));
	EXPECT_TRUE(Near(curve.GetTangent(1.0F), curve.GetEndTangent()));
	// The end tangents are plain differences of control points: p1 - p0, and p3 - p2 = (4 - 3, 0 -
	// 2, 2 - 1).
	EXPECT_EQ(curve.GetBeginTangent(), Vector3D(1.0F, 2.0F, 0.0F));
	EXPECT_EQ(curve.GetEndTangent(), Vector3D(1.0F, -2.0F, 1.0F));
	// At one half the weights are 1, 3, 3, 1 over 8, so x = (0 + 3 + 9 + 4) / 8 = 2.
	EXPECT_TRUE(Near(curve.GetPosition(0.5F), Point3D(2.0F, 1.5F, 0.625F)));
	EXPECT_TRUE(Near(curve.GetPosition(1.0F), curve.GetEndPosition()));
	EXPECT_EQ(curve.GetEndPosition(), Point3D(4.0F, 0.0F, 2.0F));
	EXPECT_EQ(arc.GetEndPosition(), Point3D(1.0F, 1.0F, 0.0F));
	EXPECT_EQ(line.GetControlPointCount() + arc.GetControlPointCount() + curve.GetControlPointCount(), 2 + 3 + 4);

	// The tangent is the derivative over 3: compare with a central difference.
	const float h = 1.0e-3F;
	// The divisor 6h is the 2h between the two samples times the factor 3.
	Vector3D slope = (curve.GetPosition(0.4F + h) - curve.GetPosition(0.4F - h)) / (6.0F * h);
	EXPECT_TRUE(Near(curve.GetTangent(0.4F), slope, 1.0e-2F));
}

TEST(PathTest, BoundingBoxJoinsTheComponents)
{
	EllipticalPathComponent arc(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F), Point3D(2.0F, 0.0F, 0.0F));
	AlignedBox box;
	arc.GetBoundingBox(&box);
	EXPECT_EQ(box.min, Point3D(0.0F, 0.0F, 0.0F));
	// The box takes in the control points: x = 2 comes from the third point, while the arc itself
	// ends at x = 1.
	EXPECT_EQ(box.max, Point3D(2.0F, 1.0F, 0.0F));

	MakeMixedPath().GetBoundingBox(&box);
	EXPECT_EQ(box.min, Point3D(0.0F, 0.0F, -1.0F));
	EXPECT_EQ(box.max, Point3D(5.0F, 3.0F, 0.0F));

	Path().GetBoundingBox(&box);
	// An empty path gives an inverted box, with min above max.
	EXPECT_GT(box.min.x, box.max.x);
}

TEST(PathTest, CopiesReplicateTheComponents)
{
	Path source = MakeMixedPath();
	Path copy(source);
	ExpectSamePath(source, copy);
	EXPECT_NE(copy.GetFirstComponent(), source.GetFirstComponent());

	Path assigned = MakeLadder(5);
	// The target already has five components, which must be replaced, not added to.
	assigned = source;
	ExpectSamePath(source, assigned);

	// Self-assignment must not drop the components before they have been copied.
	assigned = assigned;
	ExpectSamePath(source, assigned);

	source.GetFirstComponent()->SetControlPoint(0, Point3D(-8.0F, 0.0F, 0.0F));
	EXPECT_EQ(copy.GetFirstComponent()->GetControlPoint(0), Point3D(0.0F, 0.0F, 0.0F));
}

TEST(PathTest, PackedPathReadsBackInBothByteOrders)
{
	Path source = MakeMixedPath();
	std::vector<uint32> words = PackPath(source);

	// 'NRML' then one 'COMP' per component: type data, then its 'CPNT' list.
	EXPECT_EQ(words[0], (uint32) 'NRML');
	EXPECT_EQ(words[1], 12U);
	EXPECT_EQ(words[5], (uint32) 'COMP');
	// The type word, the 'CPNT' header, two points of 12 bytes and the terminator pair make 44
	// bytes.
	EXPECT_EQ(words[6], 4U + 8U + 24U + 8U);
	EXPECT_EQ(words[7], (uint32) 'LINE');
	EXPECT_EQ(words[8], (uint32) 'CPNT');

	for (bool foreign : {false, true})
	{
		PackedWords packed = AsPackedWords(words, foreign);
		Unpacker data = packed.Read();
		Path path;
		path.Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay) << foreign;
		// The reader must also consume the closing terminator, leaving its cursor at the very end.
		EXPECT_EQ(packed.Offset(data), packed.Size()) << foreign;
		ExpectSamePath(source, path);
	}
}

TEST(PathTest, UnknownComponentIsSkippedWithItsChunk)
{
	PackedWords packed;
	packed << (uint32) 'NRML' << 12U << 0.0F << 0.0F << 1.0F;
	// The size 28 covers the type, the 'CPNT' header, 8 bytes of data and the inner terminator, so
	// the reader can step over a type it cannot build.
	packed << (uint32) 'COMP' << 28U << (uint32) 'SPLN' << (uint32) 'CPNT' << 8U << 1.0F << 2.0F << 0U << 0U;
	packed << (uint32) 'COMP' << 44U << (uint32) 'LINE' << (uint32) 'CPNT' << 24U;
	packed << 1.0F << 2.0F << 3.0F << 4.0F << 5.0F << 6.0F << 0U << 0U;
	packed << (uint32) 'XTRA' << 4U << 7U;
	packed << 0U << 0U;

	Path path;
	EXPECT_EQ(UnpackPath(packed, &path), kEngineOkay);
	ASSERT_EQ(path.GetComponentCount(), 1);
	EXPECT_EQ(path.GetFirstComponent()->GetComponentType(), kPathComponentLinear);
	EXPECT_EQ(path.GetFirstComponent()->GetControlPoint(1), Point3D(4.0F, 5.0F, 6.0F));
}

TEST(PathTest, DamagedDataIsRefused)
{
	std::vector<uint32> words = PackPath(MakeMixedPath());
	PackedWords packed = AsPackedWords(words, false);
	// Cuts fall on word boundaries, from no data up to one word short, where half of the last
	// terminator is missing.
	for (uint32 size = 0; size < packed.Size(); size += 4)
	{
		Path path;
		EXPECT_NE(UnpackPath(packed, &path, size), kEngineOkay) << size;
	}

	// A 'CPNT' chunk of the wrong size for its type.
	PackedWords wrong;
	// The outer size is consistent, 4 + 8 + 16 + 8 = 36, so the fault lies in the 16 bytes of
	// points where a line needs 24.
	wrong << (uint32) 'COMP' << 36U << (uint32) 'LINE' << (uint32) 'CPNT' << 16U << 1.0F << 2.0F << 3.0F << 4.0F << 0U << 0U;
	wrong << 0U << 0U;
	Path path;
	EXPECT_EQ(UnpackPath(wrong, &path), kPackDataInvalid);
	// A component whose data fails must not stay in the path.
	EXPECT_EQ(path.GetComponentCount(), 0);
}
