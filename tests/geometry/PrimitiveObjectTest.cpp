/*
 * Builds primitive objects straight from constructors, from the factory or from byte streams laid
 * by hand, then compares their settings, levels, vertices and bounds with numbers worked out in
 * advance. A shape's setters store values and Build turns them into geometry levels, so the tests
 * set flags, subdivision and level count first, call Build, and then read the arrays of a level.
 * Most builds pass no node; the rebuilding test passes one to check that its array pointers are
 * dropped along with the old levels. Stream tests go through ReadObject, which repeats the order
 * of steps a loader uses. Tables of cases hold factories, so that a fresh object is made for each
 * row and no state passes between rows.
 */
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitivePath.h"
#include "geometry/PrimitiveShapes.h"

#include "PrimitiveChecks.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	template <class type> using ObjectPointer = KzTest::ObjectPointer<type>;

	// An object read from data laid by hand; null when the data is refused or not read to its end.
	ObjectPointer<GeometryObject> ReadObject(const PackedStream& stream, uint32 version = kNodeTreeVersion)
	{
		// The first word of the stream is the object kind, which is stepped over before Construct
		// looks at the geometry type.
		Unpacker data = stream.Read(~0U, version);
		data.Skip(4);
		ObjectPointer<GeometryObject> object(GeometryObject::Construct(data));
		if (!object)
		{
			return (nullptr);
		}

		// Construct looks at the type without moving past it, so the word has to be skipped here.
		// Unpack then starts at the primitive type, the third word that LayPrimitiveStart writes.
		data.Skip(4);
		object->Unpack(data, 0);
		// Both conditions matter: a stream can be read without an error and still leave bytes
		// behind, which means its lists were split differently from what the reader expected. The
		// object is then released and the caller gets null.
		return (((data.GetResult() == kEngineOkay) && (data.GetRemainingSize() == 0)) ? std::move(object) : nullptr);
	}

	// A path's chunk list holding one line: its normal, the line's type and points, and the terminators.
	constexpr uint32 kLinePathSize = (8 + 12) + (8 + 4 + 8 + 24 + 8) + 8;

	// The type data and the geometry's chunk list of a primitive without levels.
	PackedStream& LayPrimitiveStart(PackedStream& s, uint32 type)
	{
		s.Word(kObjectGeometry).Word(kGeometryPrimitive).Word(type);
		// The level count is zero, and the terminator closes the geometry's list. What a caller
		// adds next is the primitive's own list (flags, levels, subdivision), followed by the
		// lists of the particular shape.
		s.Chunk('GLEV', 4).Word(0).Terminator();
		return (s);
	}

	// The caller owns the setting that comes back. The result is null when the index is past the
	// end or when the flags rule the setting out, so tests can check the pointer as a condition.
	std::unique_ptr<Setting> GetSetting(const GeometryObject *object, int32 index, uint32 flags = 0)
	{
		return (std::unique_ptr<Setting>(object->GetCategorySetting('GEOM', index, flags)));
	}

	// Half the z of the cross product, which is the area for triangles that lie in a plane of
	// constant z. It is positive when the corners run counter-clockwise seen from +z: (0,0),
	// (1,0), (0,1) gives 0.5, and swapping the last two gives -0.5.
	float SignedArea(const Point3D& a, const Point3D& b, const Point3D& c)
	{
		return (Cross(b - a, c - a).z * 0.5F);
	}

	// The path normal is fixed at +z, so a line with both ends at z = 0 runs at right angles to
	// it.
	Path MakeLinePath(const Point3D& begin, const Point3D& end)
	{
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		path.AppendComponent(new LinearPathComponent(begin, end));
		return (path);
	}
}

TEST(PrimitiveObjectTest, SettingsFollowTheGeometrySettings)
{
	ObjectPointer<PlateGeometryObject> plate(new PlateGeometryObject(Vector2D(1.0F, 1.0F)));
	EXPECT_EQ(plate->GetPrimitiveFlags(), kPrimitiveCaps);
	EXPECT_EQ(plate->GetPrimitiveLevelCount(), 1);
	EXPECT_EQ(plate->GetXSubdivision(), 1);
	EXPECT_EQ(plate->GetYSubdivision(), 1);

	// The geometry's own settings take indices 0 to 16 and the primitive's six follow at 17 to 22,
	// which makes 23. The loop below depends on this split, and a setting added to the geometry
	// shifts both numbers.
	ASSERT_EQ(plate->GetCategorySettingCount('GEOM'), 23);
	EXPECT_EQ(plate->GetCategorySettingCount('COLL'), 12);
	// Listed in index order: entry i describes the setting at 17 + i. The two subdivisions are
	// text fields, while the level count is an integer.
	const Type identifiers[6] = {'PRIM', 'CAPS', 'IVRT', 'LEVL', 'XSUB', 'YSUB'};
	const Type kinds[6] = {'HEAD', 'BOOL', 'BOOL', 'INT ', 'TEXT', 'TEXT'};
	for (int32 i = 0; i < 6; i++)
	{
		std::unique_ptr<Setting> setting = GetSetting(plate.get(), 17 + i);
		ASSERT_TRUE(setting) << i;
		EXPECT_EQ(setting->GetSettingIdentifier(), identifiers[i]);
		EXPECT_EQ(setting->GetSettingType(), kinds[i]);

		// Several objects at once share none of the shape's settings, only the geometry's few.
		EXPECT_FALSE(GetSetting(plate.get(), 17 + i, Configurable::kConfigureMultiple)) << i;
	}

	// Index 23 is one past the last setting of a plate. A path shape has its texture scale there,
	// as checked further down.
	EXPECT_FALSE(GetSetting(plate.get(), 23));
	EXPECT_TRUE(GetSetting(plate.get(), 1, Configurable::kConfigureMultiple));
	// Index 21 is 17 + 4, the x subdivision. The temporary that owns the setting lasts until the
	// comparison ends, so the text can still be read.
	EXPECT_STREQ(static_cast<TextSetting *>(GetSetting(plate.get(), 21).get())->GetText(), "1");

	BooleanSetting caps('CAPS', false, nullptr);
	BooleanSetting inverted('IVRT', true, nullptr);
	IntegerSetting levels('LEVL', 7, nullptr, 1, 4, 1);
	plate->SetCategorySetting('GEOM', &caps);
	plate->SetCategorySetting('GEOM', &inverted);
	plate->SetCategorySetting('GEOM', &levels);
	// The plate began with the caps bit alone. Clearing it and setting the inverted bit leaves
	// exactly one flag, which shows that each setting changes its own bit and keeps the other.
	EXPECT_EQ(plate->GetPrimitiveFlags(), kPrimitiveInverted);
	EXPECT_EQ(plate->GetPrimitiveLevelCount(), 7);

	// A subdivision is at least 1, whatever the text.
	struct SubdivisionCase
	{
		const char		*text;
		int32			expect;
	};

	const SubdivisionCase cases[] = {{"12", 12}, {"0", 1}, {"", 1}, {"-3", 1}};
	for (const SubdivisionCase& c : cases)
	{
		TextSetting x('XSUB', c.text, nullptr, 2);
		TextSetting y('YSUB', c.text, nullptr, 2);
		plate->SetCategorySetting('GEOM', &x);
		plate->SetCategorySetting('GEOM', &y);
		EXPECT_EQ(plate->GetXSubdivision(), c.expect) << c.text;
		EXPECT_EQ(plate->GetYSubdivision(), c.expect) << c.text;
	}

	// The geometry's own settings still reach it.
	BooleanSetting invisible('IVIS', true, nullptr);
	// The shape has no setting with this identifier, so it must hand it on to the geometry.
	// Comparing for equality also shows that the earlier shape settings left no bit in the
	// geometry flags.
	plate->SetCategorySetting('GEOM', &invisible);
	EXPECT_EQ(plate->GetGeometryFlags(), kGeometryInvisible);

	// A path shape adds its texture scale.
	Path path = MakeLinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F));
	ObjectPointer<TubeGeometryObject> tube(new TubeGeometryObject(&path, Vector2D(1.0F, 1.0F)));
	// The 23 settings of a shape without a path plus the texture scale, which comes last at index
	// 23.
	ASSERT_EQ(tube->GetCategorySettingCount('GEOM'), 24);
	EXPECT_EQ(GetSetting(tube.get(), 23)->GetSettingIdentifier(), 'TSCL');
	EXPECT_FALSE(GetSetting(tube.get(), 23, Configurable::kConfigureMultiple));
	TextSetting scale('TSCL', "2.5", nullptr, 15);
	tube->SetCategorySetting('GEOM', &scale);
	// 2.5 has an exact binary form, so the parsed text can be compared without a tolerance.
	EXPECT_EQ(tube->GetTextureScale(), 2.5F);
}

TEST(PrimitiveObjectTest, BuildInvertsEveryLevelAndRefusesWhatItCannotBuild)
{
	ObjectPointer<CylinderGeometryObject> plain(new CylinderGeometryObject(Vector2D(1.0F, 1.0F), 2.0F));
	ObjectPointer<CylinderGeometryObject> inverted(new CylinderGeometryObject(Vector2D(1.0F, 1.0F), 2.0F));
	// The caps bit is repeated because the setter replaces the whole set of flags. Without it the
	// inverted cylinder would lose its caps, and its volume could not be compared with the plain
	// one.
	inverted->SetPrimitiveFlags(kPrimitiveCaps | kPrimitiveInverted);
	ASSERT_TRUE(plain->Build(nullptr));
	ASSERT_TRUE(inverted->Build(nullptr));
	ASSERT_EQ(inverted->GetGeometryLevelCount(), 2);

	for (int32 i = 0; i < 2; i++)
	{
		const GeometryLevel *a = plain->GetGeometryLevel(i);
		const GeometryLevel *b = inverted->GetGeometryLevel(i);
		// Reversing the winding of the triangles changes the sign of the volume. The normals have
		// to turn with it: flipping just one of the two would leave surfaces whose normals
		// disagree with their winding.
		EXPECT_FLOAT_EQ(b->CalculateVolume(), -a->CalculateVolume()) << i;
		EXPECT_EQ(b->GetArray<Vector3D>(kArrayNormal)[0], -a->GetArray<Vector3D>(kArrayNormal)[0]) << i;
		EXPECT_EQ(KzTest::CountBackwardNormals(b), 0) << i;
	}

	// Counts outside what Build accepts leave the levels as they were.
	int32 vertexCount = plain->GetGeometryLevel(0)->GetVertexCount();
	for (int32 levels : {0, -1, PrimitiveGeometryObject::kMaxBuildLevelCount + 1})
	{
		plain->SetPrimitiveLevelCount(levels);
		// The setter takes the count as given and Build is where it is refused. The two levels
		// expected below are those of the first successful build.
		EXPECT_FALSE(plain->Build(nullptr)) << levels;
		ASSERT_EQ(plain->GetGeometryLevelCount(), 2);
		EXPECT_EQ(plain->GetGeometryLevel(0)->GetVertexCount(), vertexCount);
	}

	// So does a level that 16-bit indices cannot reach, even one that would overflow 32 bits.
	plain->SetPrimitiveLevelCount(PrimitiveGeometryObject::kMaxBuildLevelCount);
	// The level count was put back in range first, so the refusal can only come from the
	// subdivision. A side of 400 by 400 needs 401 * 401 = 160801 vertices, well over the 65536
	// that 16-bit indices can address. With 0x7FFFFFFF, adding one for the seam would already
	// overflow.
	for (int32 x : {400, 0x7FFFFFFF})
	{
		plain->SetSubdivision(x, x);
		EXPECT_FALSE(plain->Build(nullptr)) << x;
		EXPECT_EQ(plain->GetGeometryLevelCount(), 2);
	}

	// Such a subdivision counts as just past what a level holds, so that the counts made from it stay in 32 bits.
	int32 largest = PrimitiveGeometryObject::GetLevelSubdivision(0x7FFFFFFF, 0, 1);
	EXPECT_GT(largest, PrimitiveGeometryObject::kMaxPrimitiveVertexCount);
	EXPECT_LT(largest, 2 * PrimitiveGeometryObject::kMaxPrimitiveVertexCount);

	// The deepest levels bottom out at the shape's minimum.
	plain->SetSubdivision(32, 1);
	// The columns halve from 32 to 16 to 8 and then stay at 8. The last level has (8 + 1) * (1 +
	// 1) = 18 side vertices, with the first column repeated at the seam, and 8 more for each of
	// the two caps: 34.
	ASSERT_TRUE(plain->Build(nullptr));
	ASSERT_EQ(plain->GetGeometryLevelCount(), PrimitiveGeometryObject::kMaxBuildLevelCount);
	EXPECT_EQ(plain->GetGeometryLevel(PrimitiveGeometryObject::kMaxBuildLevelCount - 1)->GetVertexCount(), 9 * 2 + 16);
}

TEST(PrimitiveObjectTest, RebuildingLetsGoOfTheNodesArraysAndBuffersAndBuildsCollisionTrees)
{
	BoxGeometry node(Vector3D(1.0F, 2.0F, 3.0F));
	PrimitiveGeometryObject *object = node.GetPrimitiveObject();
	// Build has not been called here yet, so making the node with a size must already have built
	// the collision trees.
	EXPECT_FALSE(object->GetCollisionTrees()->Empty());

	// Preprocess prepares the buffers from the current levels, and selecting a level points the
	// node at that level's arrays. The pointers are borrowed: the memory belongs to the object.
	object->Preprocess();
	node.SelectGeometryLevel(0);
	ASSERT_NE(node.GetVertexArray(kArrayPosition), nullptr);
	ASSERT_NE(node.GetIndexArray(), nullptr);

	// A build that fails keeps the levels, so the node may keep drawing them.
	object->SetPrimitiveLevelCount(0);
	EXPECT_FALSE(object->Build(&node));
	// Addresses are compared, not contents: the node must still point into the very level the
	// object holds.
	EXPECT_EQ(node.GetVertexArray(kArrayPosition), object->GetGeometryLevel(0)->GetArray(kArrayPosition));
	EXPECT_TRUE(object->BuffersPrepared());

	// One that succeeds frees the levels the node drew from: no slot may point into them.
	object->SetPrimitiveLevelCount(1);
	object->SetSubdivision(4, 4);
	// The node is passed so that Build can clear its slots. The object's old arrays are gone after
	// this call, and a slot left as it was would point to freed memory.
	ASSERT_TRUE(object->Build(&node));
	for (int32 index = 0; index < kVertexArrayCount; index++)
	{
		EXPECT_EQ(node.GetVertexArray(index), nullptr) << index;
		// A cleared slot goes back to a component count of 1, not 0.
		EXPECT_EQ(node.GetVertexComponentCount(index), 1) << index;
	}

	EXPECT_EQ(node.GetIndexArray(), nullptr);
	EXPECT_FALSE(object->BuffersPrepared());
	EXPECT_FALSE(object->GetCollisionTrees()->Empty());

	// The next preparation builds the buffers for the new levels.
	object->Preprocess();
	node.SelectGeometryLevel(0);
	EXPECT_EQ(node.GetVertexArray(kArrayPosition), object->GetGeometryLevel(0)->GetArray(kArrayPosition));
	// With a single level the buffer must hold exactly that level's vertices. A buffer kept from
	// before the rebuild would have the size of the old subdivision.
	EXPECT_EQ(object->GetVertexBuffer()->GetBufferSize(), (uint32) object->GetGeometryLevel(0)->GetVertexCount() * object->GetVertexBuffer()->GetVertexStride());
}

TEST(PrimitiveObjectTest, EachLevelHalvesTheSubdivisionsDownToTheShapesMinimum)
{
	// One row of the table: a factory, the subdivision and level count to set, and the vertex
	// count expected at each level. The vector needs as many entries as there are levels, since
	// the loop indexes it by level.
	struct LevelCase
	{
		const char							*label;
		std::function<PrimitiveGeometryObject *(void)>	make;
		int32								x, y, levels;
		std::vector<int32>					vertexCounts;
	};

	// Round flat shapes: at least 8 segments, even. Cylinders: 8 columns, even. Spheres: a multiple of 4 around,
	// an even count from pole to pole, at least 4.
	const LevelCase cases[] =
	{
		{"disk of 3 segments", [] { return (new DiskGeometryObject(Vector2D(1.0F, 1.0F))); }, 3, 1, 1, {8}},
		{"disk of 33 segments", [] { return (new DiskGeometryObject(Vector2D(1.0F, 1.0F))); }, 33, 1, 2, {32, 16}},
		{"annulus of 9 segments", [] { return (new AnnulusGeometryObject(Vector2D(2.0F, 2.0F), Vector2D(1.0F, 1.0F))); }, 9, 1, 1, {16}},
		{"cylinder of 1 column", [] { return (new CylinderGeometryObject(Vector2D(1.0F, 1.0F), 1.0F)); }, 1, 1, 1, {9 * 2 + 16}},
		{"cylinder of 9 columns", [] { return (new CylinderGeometryObject(Vector2D(1.0F, 1.0F), 1.0F)); }, 9, 1, 1, {9 * 2 + 16}},
		{"sphere of 14 columns", [] { return (new SphereGeometryObject(Vector3D(1.0F, 1.0F, 1.0F))); }, 14, 16, 1, {13 * 17 - 2}},
		{"sphere 32 x 16", [] { return (new SphereGeometryObject(Vector3D(1.0F, 1.0F, 1.0F))); }, 32, 16, 4, {33 * 17 - 2, 17 * 9 - 2, 9 * 5 - 2, 9 * 5 - 2}},
		{"torus of 9 rows", [] { return (new TorusGeometryObject(Vector2D(2.0F, 2.0F), 0.5F)); }, 8, 9, 1, {9 * 9}},
		{"plate 5 x 3", [] { return (new PlateGeometryObject(Vector2D(1.0F, 1.0F))); }, 5, 3, 3, {6 * 4, 3 * 2, 2 * 2}}
	};

	// Odd values round down and small ones rise to the minimum: 33 disk segments become 32, 14
	// sphere columns become 12, 3 segments become 8. The sphere of 32 x 16 goes to 16 x 8, then 8
	// x 4, and stays there. Its count is (columns + 1) * (rows + 1) - 2, as a pole row has one
	// vertex fewer: 559, 151, 43, 43. The plate goes from 5 x 3 to 2 x 1 to 1 x 1, giving 24, 6
	// and 4.
	for (const LevelCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		ObjectPointer<PrimitiveGeometryObject> object(c.make());
		object->SetSubdivision(c.x, c.y);
		object->SetPrimitiveLevelCount(c.levels);
		ASSERT_TRUE(object->Build(nullptr));
		// Stops here on a wrong count, because the loop below would otherwise ask for levels that
		// do not exist.
		ASSERT_EQ(object->GetGeometryLevelCount(), c.levels);
		for (int32 i = 0; i < c.levels; i++)
		{
			EXPECT_EQ(object->GetGeometryLevel(i)->GetVertexCount(), c.vertexCounts[i]) << i;
		}
	}
}

TEST(PrimitiveObjectTest, StoredValuesAreReadInEitherByteOrderAsTheyStand)
{
	// The second pass lays the same values with their bytes swapped, and the results must not
	// differ.
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		PackedStream s(foreign);
		LayPrimitiveStart(s, kPrimitiveTruncatedCone);
		// The values are chosen to show that reading corrects nothing: a y subdivision of 0 stays
		// 0, although the same value entered as a setting becomes 1.
		s.Chunk('FLAG', 4).Word(kPrimitiveInverted).Chunk('LEVL', 4).Word(7).Chunk('SBDV', 8).Word(12).Word(0).Terminator();
		s.Chunk('SIZE', 16).Float(1.0F).Float(2.0F).Float(3.0F).Float(0.5F).Terminator();

		ObjectPointer<GeometryObject> object = ReadObject(s);
		ASSERT_TRUE(object);
		// The cast is valid because the stream names this type; the check that follows stops the
		// test if the factory made something else.
		const TruncatedConeGeometryObject *cone = static_cast<TruncatedConeGeometryObject *>(object.get());
		ASSERT_EQ(cone->GetPrimitiveType(), kPrimitiveTruncatedCone);
		EXPECT_EQ(cone->GetPrimitiveFlags(), kPrimitiveInverted);
		EXPECT_EQ(cone->GetPrimitiveLevelCount(), 7);
		EXPECT_EQ(cone->GetXSubdivision(), 12);
		EXPECT_EQ(cone->GetYSubdivision(), 0);
		float size[4];
		// The four sizes are the base in x and y, the height and the ratio of top to base, in
		// stream order. The first and last are enough to show that the list was neither shifted
		// nor cut short.
		ASSERT_EQ(cone->GetObjectSize(size), 4);
		EXPECT_EQ(size[0], 1.0F);
		EXPECT_EQ(size[3], 0.5F);

		// A path shape: the path with its texture scale, then the sizes.
		PackedStream t(foreign);
		LayPrimitiveStart(t, kPrimitiveExtrusion);
		// An empty primitive list: flags, levels and subdivision are left out, and reading must
		// accept that.
		t.Terminator();
		// The size is that of everything nested inside, 80 bytes: 20 for the normal, 52 for the
		// component and 8 for the terminator. The chunk's own 8-byte header is not counted.
		t.Chunk('PATH', kLinePathSize);
		t.Chunk('NRML', 12).Float(0.0F).Float(0.0F).Float(1.0F);
		// The component's 44 bytes are its type word, the header of the point chunk, six floats
		// for the two end points and a terminator.
		t.Chunk('COMP', 4 + 8 + 24 + 8).Word(kPathComponentLinear).Chunk('CPNT', 24).Float(0.0F).Float(0.0F).Float(0.0F).Float(2.0F).Float(1.0F).Float(0.0F).Terminator();
		// Closes the list inside the path chunk. The texture scale that follows is a neighbour of
		// that chunk, and its own terminator ends the path's list before the sizes begin.
		t.Terminator();
		t.Chunk('TSCL', 4).Float(3.0F).Terminator();
		t.Chunk('SIZE', 8).Float(4.0F).Float(5.0F).Chunk('HITE', 4).Float(6.0F).Terminator();

		// This assignment releases the truncated cone, so the pointer to it must not be used from
		// here on.
		object = ReadObject(t);
		ASSERT_TRUE(object);
		const ExtrusionGeometryObject *extrusion = static_cast<ExtrusionGeometryObject *>(object.get());
		EXPECT_EQ(extrusion->GetTextureScale(), 3.0F);
		EXPECT_EQ(extrusion->GetExtrusionSize(), Vector2D(4.0F, 5.0F));
		EXPECT_EQ(extrusion->GetExtrusionHeight(), 6.0F);
		ASSERT_EQ(extrusion->GetPrimitivePath()->GetComponentCount(), 1);
		EXPECT_EQ(extrusion->GetPathBox().max, Point3D(2.0F, 1.0F, 0.0F));
	}
}

TEST(PrimitiveObjectTest, PathShapesOfVersion13CarryTheirPathAmongTheSizes)
{
	PackedStream s;
	LayPrimitiveStart(s, kPrimitiveTube);
	s.Terminator();
	s.Chunk('PATH', kLinePathSize);
	s.Chunk('NRML', 12).Float(0.0F).Float(0.0F).Float(1.0F);
	s.Chunk('COMP', 4 + 8 + 24 + 8).Word(kPathComponentLinear).Chunk('CPNT', 24).Float(0.0F).Float(0.0F).Float(0.0F).Float(0.0F).Float(3.0F).Float(0.0F).Terminator();
	s.Terminator();
	// The sizes follow the path chunk with no terminator between them, so both sit in one list.
	// There is no texture scale either, which is why 1 is expected below.
	s.Chunk('SIZE', 8).Float(0.5F).Float(0.25F).Terminator();

	// Reading leaves the stream unchanged, so the same bytes can be read again under another
	// version at the end of the test.
	ObjectPointer<GeometryObject> object = ReadObject(s, 13);
	ASSERT_TRUE(object);
	const TubeGeometryObject *tube = static_cast<TubeGeometryObject *>(object.get());
	EXPECT_EQ(tube->GetTextureScale(), 1.0F);
	EXPECT_EQ(tube->GetTubeSize(), Vector2D(0.5F, 0.25F));
	ASSERT_EQ(tube->GetPrimitivePath()->GetComponentCount(), 1);
	EXPECT_EQ(tube->GetPathBox().max, Point3D(0.0F, 3.0F, 0.0F));

	// At version 14 the same list is taken for the path's own list, and the sizes' list is missing.
	EXPECT_FALSE(ReadObject(s, 14));
}

TEST(PrimitiveObjectTest, FactoryBuildsTheFifteenShapesAndNothingElse)
{
	for (bool foreign : {false, true})
	{
		for (uint32 type : KzTest::kPrimitiveTypes)
		{
			PackedStream s(foreign);
			s.Word(type);
			Unpacker data = s.Read();
			ObjectPointer<PrimitiveGeometryObject> object(PrimitiveGeometryObject::Construct(data));
			ASSERT_TRUE(object);
			EXPECT_EQ(object->GetPrimitiveType(), type);
			EXPECT_EQ(object->GetGeometryType(), kGeometryPrimitive);
			// The four bytes of the type are still unread: the factory looks ahead and leaves the
			// word to its caller. The same holds below for an unknown type, where the result is
			// null.
			EXPECT_EQ(data.GetRemainingSize(), 4U);
		}

		PackedStream unknown(foreign);
		unknown.Word('ZZZZ');
		Unpacker data = unknown.Read();
		EXPECT_FALSE(PrimitiveGeometryObject::Construct(data));
		EXPECT_EQ(data.GetRemainingSize(), 4U);
	}
}

TEST(PrimitiveObjectTest, ExteriorSpheresLieWhollyOutsideTheShape)
{
	// A true answer promises that the sphere misses the shape. A false one promises nothing, so a
	// sphere that is plainly outside may still be reported as not exterior, as several rows
	// expect.
	struct ExteriorCase
	{
		const char										*label;
		std::function<PrimitiveGeometryObject *(void)>	make;
		Point3D											center;
		float											radius;
		bool											exterior;
	};

	// The factories also fix where the shapes lie. Plate, box and pyramid reach from the origin
	// towards positive x and y, while the round shapes and the hole are centred on the z axis.
	auto plate = [] { return (new PlateGeometryObject(Vector2D(2.0F, 1.0F))); };
	auto disk = [] { return (new DiskGeometryObject(Vector2D(1.0F, 1.0F))); };
	// The second size is half the outer extent, so the hole reaches from -2 to 2 in y. A sphere of
	// radius 1 clears it at y = 3.5, because 3.5 > 2 + 1, but not at 2.5.
	auto hole = [] { return (new HoleGeometryObject(Vector2D(0.5F, 0.5F), Vector2D(1.0F, 2.0F))); };
	auto box = [] { return (new BoxGeometryObject(Vector3D(1.0F, 2.0F, 3.0F))); };
	auto pyramid = [] { return (new PyramidGeometryObject(Vector2D(1.0F, 1.0F), 2.0F)); };
	auto cylinder = [] { return (new CylinderGeometryObject(Vector2D(1.0F, 1.0F), 2.0F)); };
	auto cone = [] { return (new ConeGeometryObject(Vector2D(1.0F, 1.0F), 2.0F)); };
	auto widening = [] { return (new TruncatedConeGeometryObject(Vector2D(1.0F, 1.0F), 2.0F, 2.0F)); };
	auto dome = [] { return (new DomeGeometryObject(Vector3D(1.0F, 1.0F, 1.0F))); };
	auto torus = [] { return (new TorusGeometryObject(Vector2D(3.0F, 3.0F), 0.5F)); };
	auto sphere = [] { return (new SphereGeometryObject(Vector3D(1.0F, 1.0F, 1.0F))); };

	const ExteriorCase cases[] =
	{
		{"plate, above", plate, Point3D(1.0F, 0.5F, 1.5F), 1.0F, true},
		{"plate, touching", plate, Point3D(1.0F, 0.5F, 0.5F), 1.0F, false},
		{"plate, beyond x", plate, Point3D(3.5F, 0.5F, 0.0F), 1.0F, true},
		{"disk, 2 above", disk, Point3D(0.0F, 0.0F, 2.0F), 1.0F, true},
		{"disk, far out in its plane", disk, Point3D(50.0F, 0.0F, 0.0F), 1.0F, false},
		{"hole, beyond its half size", hole, Point3D(0.0F, 3.5F, 0.0F), 1.0F, true},
		{"hole, inside its half size", hole, Point3D(0.0F, 2.5F, 0.0F), 1.0F, false},
		{"box, below", box, Point3D(0.5F, 1.0F, -1.5F), 1.0F, true},
		{"box, at a face", box, Point3D(1.5F, 1.0F, 1.0F), 1.0F, false},
		{"pyramid, above the apex", pyramid, Point3D(0.5F, 0.5F, 3.5F), 1.0F, true},
		{"cylinder, out from the axis", cylinder, Point3D(3.0F, 0.0F, 1.0F), 1.0F, true},
		{"cylinder, above", cylinder, Point3D(0.0F, 0.0F, 3.5F), 1.0F, true},
		{"cylinder, inside", cylinder, Point3D(0.5F, 0.0F, 1.0F), 1.0F, false},
		{"cone, high above (no top test)", cone, Point3D(0.0F, 0.0F, 10.0F), 1.0F, false},
		{"widening cone, within its top", widening, Point3D(3.0F, 0.0F, 2.0F), 0.5F, false},
		{"dome, below", dome, Point3D(0.0F, 0.0F, -1.5F), 1.0F, true},
		{"dome, far out above the base", dome, Point3D(50.0F, 0.0F, 0.5F), 1.0F, false},
		{"torus, above the slab", torus, Point3D(3.0F, 0.0F, 2.0F), 1.0F, true},
		{"torus, in its hole", torus, Point3D(0.0F, 0.0F, 0.0F), 1.0F, false},
		{"sphere, never", sphere, Point3D(100.0F, 0.0F, 0.0F), 1.0F, false}
	};

	// Most rows come down to one comparison. For the cylinder of radius 1 and height 2, a unit
	// sphere is clear at distance 3 from the axis, since 3 > 1 + 1, and at z = 3.5, since 3.5 > 2
	// + 1. For the torus the slab is 0.5 thick on each side, so z = 2 is clear.
	for (const ExteriorCase& c : cases)
	{
		ObjectPointer<PrimitiveGeometryObject> object(c.make());
		EXPECT_EQ(object->ExteriorSphere(c.center, c.radius), c.exterior) << c.label;
	}
}

TEST(PrimitiveObjectTest, FlatShapesFollowTheirLayout)
{
	// The unit plate's triangles.
	ObjectPointer<PlateGeometryObject> plate(new PlateGeometryObject(Vector2D(2.0F, 1.0F)));
	ASSERT_TRUE(plate->Build(nullptr));
	const uint16 *triangle = plate->GetGeometryLevel(0)->GetArray<uint16>(kArrayTriangle);
	// The two triangles share the edge between vertices 1 and 2 and run along it in opposite
	// directions, which gives them the same facing.
	const uint16 expect[6] = {0, 1, 2, 1, 3, 2};
	EXPECT_TRUE(std::equal(expect, expect + 6, triangle));

	// A hole whose segments are no multiple of 4 covers exactly the square less the rim polygon, each triangle
	// counter-clockwise, whichever corner takes the segments left over.
	for (int32 n : {8, 10, 12, 14, 30})
	{
		ObjectPointer<HoleGeometryObject> hole(new HoleGeometryObject(Vector2D(0.9F, 0.6F), Vector2D(1.0F, 1.0F)));
		hole->SetSubdivision(n, 1);
		hole->SetPrimitiveLevelCount(1);
		ASSERT_TRUE(hole->Build(nullptr)) << n;
		const GeometryLevel *level = hole->GetGeometryLevel(0);
		const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		const uint16 *t = level->GetArray<uint16>(kArrayTriangle);
		// One triangle for each rim segment and one for each side of the square: 10 segments give
		// 14.
		ASSERT_EQ(KzTest::CountTriangles(level), (uint32) n + 4);

		float covered = 0.0F;
		for (int32 k = 0; k < n + 4; k++)
		{
			float area = SignedArea(position[t[k * 3]], position[t[k * 3 + 1]], position[t[k * 3 + 2]]);
			// Requiring a positive area for each triangle keeps a flipped one from cancelling part
			// of the sum.
			EXPECT_GT(area, 0.0F) << n << " " << k;
			covered += area;
		}

		float rim = 0.0F;
		for (int32 k = 0; k < n; k++)
		{
			// The square's corners take vertices 0 to 3 and the rim starts at 4. The rim polygon
			// is summed as a fan around the origin, and the remainder joins the last vertex back
			// to the first.
			rim += SignedArea(Point3D(0.0F, 0.0F, 0.0F), position[4 + k], position[4 + (k + 1) % n]);
		}

		// The square is 2 by 2, hence 4. The polygon's own area is subtracted, not that of the
		// ellipse, because with few segments the two differ far more than the tolerance.
		EXPECT_NEAR(covered, 4.0F - rim, 1.0e-4F) << n;
	}

	// A box without caps uses only its four sides.
	ObjectPointer<BoxGeometryObject> box(new BoxGeometryObject(Vector3D(1.0F, 1.0F, 1.0F)));
	box->SetPrimitiveFlags(0);
	ASSERT_TRUE(box->Build(nullptr));
	const GeometryLevel *level = box->GetGeometryLevel(0);
	const uint16 *surface = level->GetArray<uint16>(kArraySurfaceIndex);
	for (int32 v = 0; v < level->GetVertexCount(); v++)
	{
		EXPECT_LT(surface[v], 4) << v;
	}
}

TEST(PrimitiveObjectTest, RoundShapesFollowTheirLayout)
{
	// A truncated cone of ratio 1 has level side normals; one that widens has them pointing out and down.
	for (float ratio : {1.0F, 2.0F})
	{
		ObjectPointer<TruncatedConeGeometryObject> cone(new TruncatedConeGeometryObject(Vector2D(1.0F, 1.0F), 2.0F, ratio));
		// Without caps the arrays hold side vertices alone. A cap normal has no x or y part and
		// would fail the outward test below.
		cone->SetPrimitiveFlags(0);
		ASSERT_TRUE(cone->Build(nullptr));
		const GeometryLevel *level = cone->GetGeometryLevel(0);
		const Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
		const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		for (int32 v = 0; v < level->GetVertexCount(); v++)
		{
			// The product of the normal and the position in the xy plane is positive when the
			// normal points away from the axis.
			EXPECT_GT(normal[v].x * position[v].x + normal[v].y * position[v].y, 0.0F) << ratio << " " << v;
			if (ratio == 1.0F)
			{
				EXPECT_EQ(normal[v].z, 0.0F) << v;
			}
			else
			{
				// The wall leans outward as it rises, so its outside faces partly downward.
				EXPECT_LT(normal[v].z, 0.0F) << v;
			}
		}
	}

	// A dome's base ring lies in z = 0, where its cap takes the same positions facing down.
	ObjectPointer<DomeGeometryObject> dome(new DomeGeometryObject(Vector3D(2.0F, 1.0F, 1.0F)));
	ASSERT_TRUE(dome->Build(nullptr));
	const GeometryLevel *level = dome->GetGeometryLevel(0);
	const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	const Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
	const uint16 *surface = level->GetArray<uint16>(kArraySurfaceIndex);
	// The default subdivision the layout below relies on: 32 columns of 8 vertices, with one
	// vertex before them. Column j starts at 1 + 8j, and the cap follows the last column at 1 + 32
	// * 8 = 257. For j = 1 that gives base 9 and cap 258.
	int32 n = 32, m = 8;
	for (int32 j = 0; j < n; j++)
	{
		int32 base = 1 + j * m;
		int32 cap = 1 + n * m + j;
		EXPECT_EQ(position[base].z, 0.0F) << j;
		// Exact equality is wanted: any difference between the two rings would open a crack along
		// the edge.
		EXPECT_EQ(position[cap], position[base]) << j;
		EXPECT_EQ(normal[cap], Vector3D(0.0F, 0.0F, -1.0F)) << j;
		EXPECT_EQ(surface[cap], 1) << j;
	}

	// Without caps the round shapes use only their curved surface.
	ObjectPointer<CylinderGeometryObject> cylinder(new CylinderGeometryObject(Vector2D(1.0F, 1.0F), 1.0F));
	cylinder->SetPrimitiveFlags(0);
	ASSERT_TRUE(cylinder->Build(nullptr));
	level = cylinder->GetGeometryLevel(0);
	// Two rings of 32 columns plus the repeated seam column, with none of the cap vertices.
	EXPECT_EQ(level->GetVertexCount(), 33 * 2);
	surface = level->GetArray<uint16>(kArraySurfaceIndex);
	EXPECT_TRUE(std::all_of(surface, surface + level->GetVertexCount(), [](uint16 s) { return (s == 0); }));
}

TEST(PrimitiveObjectTest, PathShapesFollowTheirPath)
{
	// An extrusion stretches the path's box to its size in x and y alone: a path 2 wide and 1 deep doubles in x
	// and quadruples in y, while its rise in z stays as it is.
	Path slope = MakeLinePath(Point3D(1.0F, 1.0F, 0.0F), Point3D(3.0F, 2.0F, 1.0F));
	ObjectPointer<ExtrusionGeometryObject> extrusion(new ExtrusionGeometryObject(&slope, Vector2D(4.0F, 4.0F), 2.0F));
	ASSERT_TRUE(extrusion->Build(nullptr));
	const GeometryLevel *level = extrusion->GetGeometryLevel(0);
	// Two path points, each with a bottom and a top vertex next to it in the array. The path's box
	// starts at (1, 1, 0), which moves to the origin. The end point becomes ((3 - 1) * 2, (2 - 1)
	// * 4, 1) = (4, 4, 1), and the height of 2 lifts its top vertex to z = 3.
	ASSERT_EQ(level->GetVertexCount(), 4);
	const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	EXPECT_EQ(position[0], Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(position[1], Point3D(0.0F, 0.0F, 2.0F));
	EXPECT_EQ(position[2], Point3D(4.0F, 4.0F, 1.0F));
	EXPECT_EQ(position[3], Point3D(4.0F, 4.0F, 3.0F));

	// A revolution's profile x is an offset from the base ellipse: 0 on it, negative inside it.
	Path profile = MakeLinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(-0.5F, 1.0F, 0.0F));
	ObjectPointer<RevolutionGeometryObject> revolution(new RevolutionGeometryObject(&profile, Vector2D(2.0F, 1.0F), 3.0F));
	revolution->SetPrimitiveFlags(0);
	ASSERT_TRUE(revolution->Build(nullptr));
	level = revolution->GetGeometryLevel(0);
	position = level->GetArray<Point3D>(kArrayPosition);
	// The loop includes 32 because the seam column is stored twice. The remainder gives that
	// column the angle 0 again, so it is compared with the same point as the first.
	for (int32 j = 0; j <= 32; j++)
	{
		float angle = 6.2831855F * (float) (j % 32) / 32.0F;
		Vector2D rim(2.0F * cosf(angle), sinf(angle));
		const Point3D& bottom = position[j * 2];
		const Point3D& top = position[j * 2 + 1];
		EXPECT_NEAR(bottom.x, rim.x, 1.0e-5F) << j;
		EXPECT_NEAR(bottom.y, rim.y, 1.0e-5F) << j;
		EXPECT_EQ(bottom.z, 0.0F) << j;
		// The offset is a distance towards the axis, not a scale: at angle 0 the radius goes from
		// 2 to 1.5, and a quarter turn on from 1 to 0.5. The profile's y from 0 to 1 is stretched
		// to the height of 3.
		EXPECT_NEAR(Magnitude(Vector2D(top.x, top.y)), Magnitude(rim) - 0.5F, 1.0e-5F) << j;
		EXPECT_EQ(top.z, 3.0F) << j;
	}

	// The texture length runs to the texture scale at the path's end, whatever the path's length.
	Path open = MakeLinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(5.0F, 0.0F, 0.0F));
	// The curve starts at the line's end point and leaves it in the same direction, so the path is
	// continuous and has two components.
	open.AppendComponent(new BezierPathComponent(Point3D(5.0F, 0.0F, 0.0F), Point3D(6.0F, 0.0F, 0.0F), Point3D(7.0F, 1.0F, 0.0F), Point3D(7.0F, 2.0F, 0.0F)));
	ObjectPointer<TubeGeometryObject> tube(new TubeGeometryObject(&open, Vector2D(0.5F, 0.5F)));
	tube->SetTextureScale(2.0F);
	// With the caps off, the last vertex in the array lies on the far end of the tube, which the
	// check of the final texture coordinate depends on.
	tube->SetPrimitiveFlags(0);
	ASSERT_TRUE(tube->Build(nullptr));
	level = tube->GetGeometryLevel(0);
	const Vector2D *texcoord = level->GetArray<Vector2D>(kArrayTexcoord);
	EXPECT_EQ(texcoord[0].y, 0.0F);
	EXPECT_NEAR(texcoord[level->GetVertexCount() - 1].y, 2.0F, 1.0e-5F);

	// A new path gives a surface per component and the two caps, with their standard mappings.
	EXPECT_EQ(tube->GetSurfaceCount(), 4);
	tube->SetPrimitivePath(&slope);
	ASSERT_EQ(tube->GetSurfaceCount(), 3);
	// Fetched after the path was replaced, since the new path changed the number of surfaces from
	// 4 to 3. The curved surface comes first, then the two caps, whose planes have opposite signs.
	const SurfaceData *surface = tube->GetSurfaceData();
	EXPECT_EQ(surface[0].textureAlignment[0].alignMode, kTextureAlignNatural);
	EXPECT_EQ(surface[1].textureAlignment[0].alignPlane, Vector4D(0.0F, 1.0F, 0.0F, 0.0F));
	EXPECT_EQ(surface[2].textureAlignment[0].alignPlane, Vector4D(0.0F, -1.0F, 0.0F, 0.0F));

	// A path shape without a path builds nothing.
	ObjectPointer<RevolutionGeometryObject> empty(new RevolutionGeometryObject);
	EXPECT_FALSE(empty->Build(nullptr));
}

TEST(PrimitiveObjectTest, AShapeMadeEmptyAndSizedMapsItsTextureAsOneMadeAtItsSize)
{
	// A world tool makes the object empty through the factory and sizes it afterwards: its sides must still
	// take their coordinates in metres from their planes, not the bare 0 to 1 of each face.
	ObjectPointer<BoxGeometryObject> sized(new BoxGeometryObject(Vector3D(8.0F, 2.0F, 6.0F)));
	ObjectPointer<BoxGeometryObject> empty(new BoxGeometryObject);
	const float size[3] = {8.0F, 2.0F, 6.0F};
	empty->SetObjectSize(size);
	// Level count and subdivision are set by hand so that both boxes have the same vertices in the
	// same order, as the comparison by index needs.
	empty->SetPrimitiveLevelCount(1);
	empty->SetSubdivision(1, 1);
	ASSERT_TRUE(sized->Build(nullptr));
	ASSERT_TRUE(empty->Build(nullptr));

	const GeometryLevel *a = sized->GetGeometryLevel(0);
	const GeometryLevel *b = empty->GetGeometryLevel(0);
	ASSERT_EQ(a->GetVertexCount(), b->GetVertexCount());
	const Vector2D *ta = a->GetArray<Vector2D>(kArrayTexcoord);
	const Vector2D *tb = b->GetArray<Vector2D>(kArrayTexcoord);
	float largest = 0.0F;
	for (int32 v = 0; v < a->GetVertexCount(); v++)
	{
		EXPECT_EQ(ta[v].x, tb[v].x) << v;
		EXPECT_EQ(ta[v].y, tb[v].y) << v;
		largest = std::max(largest, std::max(std::fabs(tb[v].x), std::fabs(tb[v].y)));
	}

	// The longest edge is 8, so a coordinate of 8 means one texture unit per unit of length. Two
	// boxes that both used 0 to 1 per face would agree with each other and be caught here.
	EXPECT_EQ(largest, 8.0F);
}
