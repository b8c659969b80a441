/*
 * Checks the five zone shapes (infinite, box, cylinder, dome and polygon) through their shared
 * ZoneObject interface, with exact expected values. Small makers build zones for the geometry
 * tests, which run tables of cases over sphere, segment, pick and support-plane queries. For
 * packing, byte streams are laid by hand in either byte order, compared with what a zone writes,
 * then read back through the factory and Unpack. The factory leaves the cursor on the zone type,
 * so a reader has to step over that word before unpacking. Remaining tests cover default values,
 * damaged or unknown chunks, sizes with their derived ratios, and editing through settings.
 */
#include "world/ZoneObject.h"
#include "support/ObjectPointer.h"

#include "core/MathQueries.h"
#include "core/ResourceTypes.h"
#include "interface/SettingInterface.h"
#include "math/MathExpect.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::Near;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	// Owns a zone and gives it up through ReleaseObject rather than plain delete. A test that
	// stops early at an ASSERT still hands its zone back.
	typedef std::unique_ptr<ZoneObject, KzTest::ReleaseObject> ZonePointer;

	// The box spans from the origin to (x, y, z) and is not centred: in the sphere cases a box of
	// size (2, 3, 4) has its faces at x = 0 and x = 2.
	ZonePointer MakeBox(float x, float y, float z)
	{
		return (ZonePointer(new BoxZoneObject(Vector3D(x, y, z))));
	}

	// The two radii lie along x and y around the z axis, and the cylinder stands on z = 0 rather
	// than being centred on it, so a height of 5 covers z from 0 to 5.
	ZonePointer MakeCylinder(float rx, float ry, float height)
	{
		return (ZonePointer(new CylinderZoneObject(Vector2D(rx, ry), height)));
	}

	// The upper half of an ellipsoid with semi-axes a, b and c. The flat base lies on z = 0, so
	// points below it are outside even where the full ellipsoid would hold them.
	ZonePointer MakeDome(float a, float b, float c)
	{
		return (ZonePointer(new DomeZoneObject(Vector3D(a, b, c))));
	}

	// Goes through the polygon constructor that takes a size, which gives a prism with one corner
	// at the origin and its floor on z = 0.
	ZonePointer MakeRectangle(float x, float y, float height)
	{
		return (ZonePointer(new PolygonZoneObject(Vector2D(x, y), height)));
	}

	// A polygon that is given a height but no vertices. The tests expect it to act as a horizontal
	// slab from z = 0 to the height, without sideways limits.
	ZonePointer MakeEmptyPolygon(float height)
	{
		PolygonZoneObject *polygon = new PolygonZoneObject;
		polygon->SetPolygonHeight(height);
		return (ZonePointer(polygon));
	}

	ZonePointer MakeInfinite(void)
	{
		return (ZonePointer(new InfiniteZoneObject));
	}

	// The zone object the factory builds for the subtype at the cursor, unpacked; the object type has been read
	// by the caller, as the world's object factory reads it.
	ZonePointer ReadZone(Unpacker& data)
	{
		// Construct only looks at the zone type and returns null for one it does not know, in
		// which case nothing is unpacked and the caller finds an empty pointer. Errors in the data
		// are reported by the unpacker, not by this pointer.
		ZonePointer zone(ZoneObject::Construct(data));
		if (zone)
		{
			// Construct left the cursor on the zone type, so it has to be stepped over here.
			// Without the skip, Unpack would take the type word for the start of the first chunk.
			data.Skip(4);
			zone->Unpack(data, 0);
		}

		return (zone);
	}

	// The type data and the base list of a zone object, as a writer of either order lays them out.
	PackedStream LayZoneBase(bool foreign, uint32 zoneType, uint32 flags, const ColorRGBA& color, const char *name)
	{
		PackedStream s(foreign);
		s.Word(kObjectZone).Word(zoneType);
		// The name is laid once into a scratch stream just to learn its packed size, because the
		// chunk header, which holds the size, comes before the text. Byte order does not alter the
		// length, so a native stream serves both orders.
		PackedStream text;
		text.Text(name);
		// The 20 bytes are the flags word and four colour floats, 4 + 4 * 4. The packed name
		// follows inside the same chunk, and the terminator after it closes the base list but is
		// not counted.
		s.Chunk('DATA', 20 + text.Size()).Word(flags);
		s.Float(color.red).Float(color.green).Float(color.blue).Float(color.alpha);
		s.Text(name).Terminator();
		return (s);
	}

	// One zone shape described from three sides: how to build it, which bytes it should pack to,
	// and what a zone read from those bytes should hold. The same row therefore tests writing and
	// reading.
	struct PackCase
	{
		const char								*label;
		uint32									zoneType;
		std::function<ZoneObject *(void)>		make;
		// Lays the shape's own list, which follows the base list, and must write that list's
		// terminator itself. The infinite zone lays nothing at all, not even a terminator.
		std::function<void(PackedStream&)>		layChunks;
		std::function<void(const ZoneObject *)>	check;
	};

	// The table is built on the first call and shared afterwards. It stores functions rather than
	// zones, so each use makes a fresh object that the caller has to take over.
	const std::vector<PackCase>& GetPackCases(void)
	{
		static const std::vector<PackCase> cases =
		{
			{"infinite", kZoneInfinite,
				[]() -> ZoneObject * { return (new InfiniteZoneObject); },
				[](PackedStream&) {},
				[](const ZoneObject *) {}},

			{"box", kZoneBox,
				[]() -> ZoneObject * { return (new BoxZoneObject(Vector3D(2.0F, 3.0F, 4.0F))); },
				[](PackedStream& s) { s.Chunk('SIZE', 12).Float(2.0F).Float(3.0F).Float(4.0F).Terminator(); },
				[](const ZoneObject *z) { EXPECT_TRUE(Near(static_cast<const BoxZoneObject *>(z)->GetBoxSize(), Vector3D(2.0F, 3.0F, 4.0F))); }},

			// The ratio is not stored: reading the radii computes it.
			{"cylinder", kZoneCylinder,
				[]() -> ZoneObject * { return (new CylinderZoneObject(Vector2D(4.0F, 2.0F), 5.0F)); },
				[](PackedStream& s) { s.Chunk('SIZE', 12).Float(4.0F).Float(2.0F).Float(5.0F).Terminator(); },
				[](const ZoneObject *z)
				{
					const CylinderZoneObject *cylinder = static_cast<const CylinderZoneObject *>(z);
					EXPECT_EQ(cylinder->GetCylinderSize(), Vector2D(4.0F, 2.0F));
					EXPECT_EQ(cylinder->GetCylinderHeight(), 5.0F);
					// The ratio is the x radius over the y radius: 4 / 2 = 2.
					EXPECT_EQ(cylinder->GetCylinderRatio(), 2.0F);
				}},

			{"dome", kZoneDome,
				[]() -> ZoneObject * { return (new DomeZoneObject(Vector3D(6.0F, 3.0F, 2.0F))); },
				[](PackedStream& s) { s.Chunk('SIZE', 12).Float(6.0F).Float(3.0F).Float(2.0F).Terminator(); },
				[](const ZoneObject *z)
				{
					const DomeZoneObject *dome = static_cast<const DomeZoneObject *>(z);
					EXPECT_TRUE(Near(dome->GetDomeSize(), Vector3D(6.0F, 3.0F, 2.0F)));
					// Both dome ratios divide the x semi-axis, first by y and then by z: 6 / 3 = 2
					// and 6 / 2 = 3.
					EXPECT_EQ(dome->GetDomeRatio(), Vector2D(2.0F, 3.0F));
				}},

			{"polygon", kZonePolygon,
				[]() -> ZoneObject *
				{
					PolygonZoneObject *polygon = new PolygonZoneObject;
					const Point3D triangle[3] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(4.0F, 0.0F, 0.0F), Point3D(0.0F, 3.0F, 0.0F)};
					polygon->SetVertexArray(3, triangle);
					polygon->SetPolygonHeight(2.5F);
					return (polygon);
				},
				[](PackedStream& s)
				{
					// The height goes before the vertices. The packed bytes are compared whole, so
					// a writer that swapped these two chunks would fail even though the same
					// values were stored.
					s.Chunk('HITE', 4).Float(2.5F);
					// The chunk holds a count word and three points of three floats, 4 + 3 * 12 =
					// 40 bytes.
					s.Chunk('VERT', 40).Word(3).Float(0.0F).Float(0.0F).Float(0.0F).Float(4.0F).Float(0.0F).Float(0.0F);
					s.Float(0.0F).Float(3.0F).Float(0.0F).Terminator();
				},
				[](const ZoneObject *z)
				{
					const PolygonZoneObject *polygon = static_cast<const PolygonZoneObject *>(z);
					EXPECT_EQ(polygon->GetPolygonHeight(), 2.5F);
					// An ASSERT here leaves only this lambda, but that is enough to keep the lines
					// below from indexing a vertex array that is too short.
					ASSERT_EQ(polygon->GetVertexCount(), 3);
					EXPECT_TRUE(Near(polygon->GetVertexArray()[1], Point3D(4.0F, 0.0F, 0.0F)));
					EXPECT_TRUE(Near(polygon->GetVertexArray()[2], Point3D(0.0F, 3.0F, 0.0F)));
				}}
		};

		return (cases);
	}

	// Four different values, so that swapped channels show up. Each is a sum of powers of two and
	// survives packing exactly, which allows comparison with plain equality.
	const ColorRGBA kPackColor(0.5F, 0.25F, 0.125F, 1.0F);
	// Neither flag is set in a new zone, so finding both after a read shows that they came from
	// the stream.
	constexpr uint32 kPackFlags = kZoneSkybox | kZoneTransition;

	// Joins the base list and the shape's own list into a complete object, starting with the
	// object type word. The colour, flags and name must match those the packing test sets on its
	// zone.
	PackedStream LayPackCase(const PackCase& c, bool foreign)
	{
		PackedStream s = LayZoneBase(foreign, c.zoneType, kPackFlags, kPackColor, "sky/env1");
		c.layChunks(s);
		return (s);
	}

	// The range is counted in multiples of the direction, not in units of length, so a direction
	// twice as long halves the distance at which the same outline is met.
	Ray MakeRay(const Point3D& origin, const Vector3D& direction, float radius, float tmin = 0.0F, float tmax = 100.0F)
	{
		return (Ray{origin, direction, radius, tmin, tmax});
	}
}

TEST(ZoneObjectTest, ConstructBuildsTheKindOfTheZoneTypeAtTheCursor)
{
	const uint32 types[] = {kZoneInfinite, kZoneBox, kZoneCylinder, kZoneDome, kZonePolygon};
	for (bool foreign : {false, true})
	{
		for (uint32 type : types)
		{
			// Only the type word is laid. Construct needs nothing more, and the four bytes still
			// remaining afterwards show that it peeked at the word instead of consuming it.
			PackedStream s(foreign);
			s.Word(type);
			Unpacker data = s.Read();
			ZonePointer zone(ZoneObject::Construct(data));
			ASSERT_TRUE(zone) << type;
			EXPECT_EQ(zone->GetObjectType(), kObjectZone);
			EXPECT_EQ(zone->GetZoneType(), type);
			EXPECT_EQ(data.GetRemainingSize(), 4U) << "the cursor stays on the zone type";
		}
	}

	// An unknown type is not a data error: the factory returns null and the result stays okay.
	// That lets a caller tell an unfamiliar zone from a damaged stream.
	PackedStream unknown;
	unknown.Word('ZZZZ');
	Unpacker unknownData = unknown.Read();
	EXPECT_EQ(ZoneObject::Construct(unknownData), nullptr);
	EXPECT_EQ(unknownData.GetResult(), kEngineOkay);

	// Three bytes cannot hold the type word, so this time the null comes with a truncation result.
	Unpacker cut = unknown.Read(3);
	EXPECT_EQ(ZoneObject::Construct(cut), nullptr);
	EXPECT_EQ(cut.GetResult(), kPackDataTruncated);
}

TEST(ZoneObjectTest, NewZoneHasTheDefaultLightAndNoFlags)
{
	ZonePointer zone = MakeBox(1.0F, 1.0F, 1.0F);
	EXPECT_EQ(zone->GetZoneFlags(), 0U);
	EXPECT_EQ(zone->GetAmbientColor(), ColorRGBA(0.25F, 0.25F, 0.25F, 1.0F));
	EXPECT_STREQ(zone->GetEnvironmentMapName(), "");
	// This zone does not support copying through Replicate; callers have to expect null.
	EXPECT_EQ(zone->Replicate(), nullptr);

	// A refused name leaves the earlier one in place, which the comparison after the two failures
	// shows. The longest accepted name has 95 characters, 96 is refused, and an empty name is
	// valid and clears the map.
	EXPECT_TRUE(zone->SetEnvironmentMapName("sky/env1"));
	EXPECT_FALSE(zone->SetEnvironmentMapName("../env"));
	EXPECT_FALSE(zone->SetEnvironmentMapName(std::string(96, 'e').c_str()));
	EXPECT_STREQ(zone->GetEnvironmentMapName(), "sky/env1");
	EXPECT_TRUE(zone->SetEnvironmentMapName(std::string(95, 'e').c_str()));
	EXPECT_TRUE(zone->SetEnvironmentMapName(""));
}

TEST(ZoneObjectTest, EachKindWritesItsListsAndReadsThemInEitherByteOrder)
{
	for (const PackCase& c : GetPackCases())
	{
		SCOPED_TRACE(c.label);
		ZonePointer zone(c.make());
		zone->SetZoneFlags(kPackFlags);
		zone->SetAmbientColor(kPackColor);
		ASSERT_TRUE(zone->SetEnvironmentMapName("sky/env1"));

		// Writing is checked against the native layout alone, byte for byte. Foreign order matters
		// only for reading, which the loop below covers.
		EXPECT_EQ(KzTest::PackBytes(zone.get()), LayPackCase(c, false).bytes);

		for (bool foreign : {false, true})
		{
			SCOPED_TRACE(foreign ? "foreign" : "native");
			PackedStream laid = LayPackCase(c, foreign);
			Unpacker data = laid.Read();
			// Steps over the object type, which ReadZone expects its caller to have consumed.
			data.Skip(4);
			ZonePointer read = ReadZone(data);
			ASSERT_TRUE(read);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Nothing may be left over: both the base list and the shape's list have to be read up
			// to and including their terminators.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			EXPECT_EQ(read->GetZoneType(), c.zoneType);
			EXPECT_EQ(read->GetZoneFlags(), kPackFlags);
			EXPECT_EQ(read->GetAmbientColor(), kPackColor);
			EXPECT_STREQ(read->GetEnvironmentMapName(), "sky/env1");
			c.check(read.get());
		}
	}
}

TEST(ZoneObjectTest, UnknownChunksAreSkipped)
{
	PackedStream s;
	s.Word(kObjectZone).Word(kZoneBox);
	// An unknown chunk stands ahead of the known one in both lists. The reader has to use its
	// stated size, 8 bytes here and 4 in the second list, to land on the next header; a wrong step
	// would lose the flags or the box size.
	s.Chunk('NEWS', 8).Word(1).Word(2);
	s.Chunk('DATA', 28).Word(kZoneSkybox).Float(1.0F).Float(1.0F).Float(1.0F).Float(1.0F).Text("").Terminator();
	s.Chunk('NEWS', 4).Word(3).Chunk('SIZE', 12).Float(1.0F).Float(2.0F).Float(3.0F).Terminator();

	Unpacker data = s.Read();
	data.Skip(4);
	ZonePointer zone = ReadZone(data);
	ASSERT_TRUE(zone);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(zone->GetZoneFlags(), kZoneSkybox);
	EXPECT_TRUE(Near(static_cast<BoxZoneObject *>(zone.get())->GetBoxSize(), Vector3D(1.0F, 2.0F, 3.0F)));
}

TEST(ZoneObjectTest, DamagedChunksAreRefusedAndTakeNothing)
{
	struct DamageCase
	{
		// Each row lays everything after the zone type, so it can damage the base list or the
		// shape's list, and names the result the unpacker must end with.
		const char							*label;
		uint32								zoneType;
		std::function<void(PackedStream&)>	lay;
		EngineResult						expect;
	};

	// A sound base list for rows whose damage comes later. An empty name packs to 8 bytes, giving
	// 20 + 8 = 28. Flags and name equal those of a new zone, so the shared checks after the read
	// still hold when this chunk is accepted.
	auto base = [](PackedStream& s) { s.Chunk('DATA', 28).Word(0).Float(0.0F).Float(0.0F).Float(0.0F).Float(0.0F).Text("").Terminator(); };
	// The stated size is passed separately from the name so that the two can disagree. With
	// "sky/a" the chunk claims 24 bytes, leaving 4 for a text that needs more. The skybox flag is
	// set so that a partly accepted chunk would be noticed.
	auto data = [](PackedStream& s, const char *name, uint32 size) { s.Chunk('DATA', size).Word(kZoneSkybox).Float(1.0F).Float(1.0F).Float(1.0F).Float(1.0F).Text(name).Terminator(); };

	// Truncated means the bytes run out, either in a chunk or in the list; invalid means the bytes
	// are there but the value is not allowed. The row with three vertices in 28 bytes is
	// truncated, since after the count only 24 bytes remain, enough for two points.
	const DamageCase cases[] =
	{
		{"data chunk shorter than its colour", kZoneBox, [](PackedStream& s) { s.Chunk('DATA', 12).Word(kZoneSkybox).Float(1.0F).Float(1.0F).Terminator(); }, kPackDataTruncated},
		{"name past the data chunk", kZoneBox, [&](PackedStream& s) { data(s, "sky/a", 24); }, kPackDataTruncated},
		{"name climbing out", kZoneBox, [&](PackedStream& s) { data(s, "../../x", 32); }, kPackDataInvalid},
		{"absolute name", kZoneBox, [&](PackedStream& s) { data(s, "/etc/x", 32); }, kPackDataInvalid},
		{"name too long", kZoneBox, [&](PackedStream& s) { data(s, std::string(96, 'n').c_str(), 124); }, kPackDataInvalid},
		{"base list without its terminator", kZoneInfinite, [](PackedStream& s) { s.Chunk('DATA', 28).Word(0).Float(1.0F).Float(1.0F).Float(1.0F).Float(1.0F).Text(""); }, kPackDataTruncated},
		{"size chunk cut short", kZoneDome, [&](PackedStream& s) { base(s); s.Chunk('SIZE', 8).Float(9.0F).Float(9.0F).Terminator(); }, kPackDataTruncated},
		{"vertex count above 8", kZonePolygon, [&](PackedStream& s) { base(s); s.Chunk('VERT', 4).Word(9).Terminator(); }, kPackDataInvalid},
		{"negative vertex count", kZonePolygon, [&](PackedStream& s) { base(s); s.Chunk('VERT', 4).Word((uint32) -1).Terminator(); }, kPackDataInvalid},
		{"vertices past the chunk", kZonePolygon, [&](PackedStream& s) { base(s); s.Chunk('VERT', 28).Word(3).Float(1.0F).Float(1.0F).Float(1.0F).Float(2.0F).Float(2.0F).Float(2.0F).Terminator(); }, kPackDataTruncated},
		{"height chunk empty", kZonePolygon, [&](PackedStream& s) { base(s); s.Chunk('HITE', 0).Terminator(); }, kPackDataTruncated}
	};

	for (const DamageCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		PackedStream s;
		s.Word(kObjectZone).Word(c.zoneType);
		c.lay(s);
		Unpacker read = s.Read();
		read.Skip(4);
		ZonePointer zone = ReadZone(read);
		// The zone itself exists even when its data is refused, because its type was readable. The
		// failure shows only in the unpacker's result, which a caller has to check.
		ASSERT_TRUE(zone);
		EXPECT_EQ(read.GetResult(), c.expect);

		// A refused chunk leaves what the object had.
		float size[Volume::kMaxVolumeSize] = {};
		EXPECT_EQ(zone->GetZoneFlags(), 0U);
		EXPECT_STREQ(zone->GetEnvironmentMapName(), "");
		// The infinite zone reports no sizes and is passed over. For the others the first size
		// must still be zero, so the 9.0 in the short dome chunk may not have been stored before
		// the shortage was found.
		if (zone->GetObjectSize(size) > 0)
		{
			EXPECT_EQ(size[0], 0.0F);
		}

		if (c.zoneType == kZonePolygon)
		{
			// A refused count or a short vertex list must not leave a partly filled polygon
			// behind.
			EXPECT_EQ(static_cast<PolygonZoneObject *>(zone.get())->GetVertexCount(), 0);
		}
	}

	// Every cut of a packed polygon object is reported, never read as if it were whole.
	ZonePointer polygon = MakeRectangle(4.0F, 2.0F, 3.0F);
	polygon->SetEnvironmentMapName("sky/env1");
	Bytes bytes = KzTest::PackBytes(polygon.get());
	// The cuts start at 4 because the object type is skipped first, and stop one byte short of the
	// whole. At the smallest size the zone type itself is missing, so ReadZone returns an empty
	// pointer; only the result is examined for that reason.
	for (uint32 size = 4; size < bytes.size(); size++)
	{
		Unpacker cut(bytes.data(), size, kPackNativeOrder, 0);
		cut.Skip(4);
		ZonePointer zone = ReadZone(cut);
		EXPECT_NE(cut.GetResult(), kEngineOkay) << size;
	}
}

TEST(ZoneObjectTest, SizesAndRatiosFollowEachOther)
{
	struct SizeCase
	{
		const char		*label;
		ZonePointer		zone;
		int32			count;
	};

	// The order matters: the ratio checks after the loop pick the cylinder and the dome by index 2
	// and 3.
	SizeCase cases[] =
	{
		{"infinite", MakeInfinite(), 0},
		{"box", MakeBox(1.0F, 1.0F, 1.0F), 3},
		{"cylinder", MakeCylinder(1.0F, 1.0F, 1.0F), 3},
		{"dome", MakeDome(1.0F, 1.0F, 1.0F), 3},
		{"polygon", MakeRectangle(1.0F, 1.0F, 1.0F), 1}
	};

	// More values than a shape here takes. The polygon uses only the first as its height, while
	// the box, cylinder and dome use three.
	const float newSize[Volume::kMaxVolumeSize] = {8.0F, 2.0F, 4.0F, 7.0F};
	for (SizeCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		c.zone->SetObjectSize(newSize);
		// Filled with -1 so that an entry written beyond the reported count can be told from one
		// left alone.
		float size[Volume::kMaxVolumeSize] = {-1.0F, -1.0F, -1.0F, -1.0F};
		ASSERT_EQ(c.zone->GetObjectSize(size), c.count);
		for (int32 i = 0; i < c.count; i++)
		{
			EXPECT_EQ(size[i], newSize[i]) << i;
		}

		// The entry just after the reported sizes must be untouched. For the infinite zone, with a
		// count of 0, this is the very first entry.
		EXPECT_EQ(size[c.count], -1.0F);
	}

	// Setting the sizes has to refresh the ratios as well. The cylinder gets 8 / 2 = 4, the dome 8
	// / 2 = 4 and 8 / 4 = 2; before the call all of them were built from equal sizes.
	EXPECT_EQ(static_cast<CylinderZoneObject *>(cases[2].zone.get())->GetCylinderRatio(), 4.0F);
	EXPECT_EQ(static_cast<DomeZoneObject *>(cases[3].zone.get())->GetDomeRatio(), Vector2D(4.0F, 2.0F));

	// Setting the polygon's size makes a rectangle and keeps the polygon's shape otherwise.
	ZonePointer zone = MakeRectangle(1.0F, 1.0F, 1.0F);
	PolygonZoneObject& polygon = *static_cast<PolygonZoneObject *>(zone.get());
	polygon.SetPolygonSize(Vector2D(4.0F, 2.0F), 3.0F);
	const Point3D rectangle[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(4.0F, 0.0F, 0.0F), Point3D(4.0F, 2.0F, 0.0F), Point3D(0.0F, 2.0F, 0.0F)};
	ASSERT_EQ(polygon.GetVertexCount(), 4);
	for (int32 i = 0; i < 4; i++)
	{
		EXPECT_TRUE(Near(polygon.GetVertexArray()[i], rectangle[i])) << i;
	}

	EXPECT_EQ(polygon.GetPolygonHeight(), 3.0F);
	// The count has to be refused before any vertex is read, since this array holds only four
	// points. The limit is 8, and after either refusal the earlier four vertices remain.
	EXPECT_FALSE(polygon.SetVertexArray(9, rectangle));
	EXPECT_FALSE(polygon.SetVertexArray(-1, rectangle));
	EXPECT_EQ(polygon.GetVertexCount(), 4);
}

TEST(ZoneObjectTest, SphereTestsOfEachShape)
{
	struct SphereCase
	{
		// The three answers describe three situations: wholly outside gives only exterior, wholly
		// inside gives interior and intersect, and reaching across the boundary gives only
		// intersect. A sphere of radius 0 tests a point.
		const char		*label;
		ZonePointer		zone;
		Point3D			p;
		float			r;
		bool			exterior;
		bool			interior;
		bool			intersect;
	};

	// Touching counts as meeting: a point on a box face is inside, and a sphere of radius 0.5
	// centred at 2.5 still intersects a cylinder of radius 2. The dome's slope is tested by the
	// ellipsoid equation: for (1.5, 0, 0.8) in a dome (2, 2, 1) the sum is 0.5625 + 0.64 = 1.2025,
	// above 1, so the point is outside.
	SphereCase cases[] =
	{
		{"point on a box face", MakeBox(2.0F, 3.0F, 4.0F), Point3D(2.0F, 1.0F, 1.0F), 0.0F, false, true, true},
		{"point just off a box face", MakeBox(2.0F, 3.0F, 4.0F), Point3D(2.001F, 1.0F, 1.0F), 0.0F, true, false, false},
		{"sphere inside a box", MakeBox(2.0F, 3.0F, 4.0F), Point3D(1.0F, 1.0F, 1.0F), 0.5F, false, true, true},
		{"sphere across a box face", MakeBox(2.0F, 3.0F, 4.0F), Point3D(-0.4F, 1.0F, 1.0F), 0.5F, false, false, true},
		{"sphere above a box", MakeBox(2.0F, 3.0F, 4.0F), Point3D(1.0F, 1.0F, 4.6F), 0.5F, true, false, false},

		{"cylinder too thin for the sphere", MakeCylinder(10.0F, 1.0F, 5.0F), Point3D(0.0F, 0.0F, 2.0F), 1.0F, false, false, true},
		{"sphere touching a cylinder's side", MakeCylinder(2.0F, 1.0F, 5.0F), Point3D(2.5F, 0.0F, 1.0F), 0.5F, false, false, true},
		{"point beside a cylinder", MakeCylinder(2.0F, 1.0F, 5.0F), Point3D(2.5F, 0.0F, 1.0F), 0.0F, true, false, false},
		{"point past the short axis", MakeCylinder(2.0F, 1.0F, 5.0F), Point3D(0.0F, 1.5F, 1.0F), 0.0F, true, false, false},
		{"sphere inside a cylinder", MakeCylinder(2.0F, 1.0F, 5.0F), Point3D(0.5F, 0.0F, 2.0F), 0.5F, false, true, true},
		{"sphere below a cylinder", MakeCylinder(2.0F, 1.0F, 5.0F), Point3D(0.0F, 0.0F, -0.2F), 0.1F, true, false, false},

		{"top of a dome", MakeDome(2.0F, 2.0F, 1.0F), Point3D(0.0F, 0.0F, 1.0F), 0.0F, false, true, true},
		{"point under a dome", MakeDome(2.0F, 2.0F, 1.0F), Point3D(0.0F, 0.0F, -0.1F), 0.0F, true, false, false},
		{"sphere inside a dome", MakeDome(2.0F, 2.0F, 1.0F), Point3D(1.0F, 0.0F, 0.5F), 0.25F, false, true, true},
		{"point above a dome's slope", MakeDome(2.0F, 2.0F, 1.0F), Point3D(1.5F, 0.0F, 0.8F), 0.0F, true, false, false},
		{"sphere across a dome's base", MakeDome(2.0F, 2.0F, 1.0F), Point3D(1.0F, 0.0F, -0.1F), 0.25F, false, false, true},

		// The edge value is the distance times the edge's length: 0.5 outside a side of 10 gives 5.
		{"half a metre out of a square, r 4", MakeRectangle(10.0F, 10.0F, 3.0F), Point3D(5.0F, -0.5F, 1.0F), 4.0F, true, false, false},
		{"half a metre out of a square, r 6", MakeRectangle(10.0F, 10.0F, 3.0F), Point3D(5.0F, -0.5F, 1.0F), 6.0F, false, false, true},
		{"sphere inside a square prism", MakeRectangle(10.0F, 10.0F, 3.0F), Point3D(5.0F, 5.0F, 1.0F), 1.0F, false, true, true},
		{"no vertices, inside the slab", MakeEmptyPolygon(3.0F), Point3D(1000.0F, -1000.0F, 1.0F), 0.5F, false, true, true},
		{"no vertices, reaching over the top", MakeEmptyPolygon(3.0F), Point3D(0.0F, 0.0F, 3.4F), 0.5F, false, false, true},
		{"no vertices, below the slab", MakeEmptyPolygon(3.0F), Point3D(0.0F, 0.0F, -1.0F), 0.5F, true, false, false},

		{"infinite", MakeInfinite(), Point3D(1.0e6F, -1.0e6F, 1.0e6F), 5.0F, false, true, true}
	};

	for (const SphereCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		EXPECT_EQ(c.zone->ExteriorSphere(c.p, c.r), c.exterior);
		EXPECT_EQ(c.zone->InteriorSphere(c.p, c.r), c.interior);
		EXPECT_EQ(c.zone->IntersectSphere(c.p, c.r), c.intersect);
	}
}

TEST(ZoneObjectTest, SegmentTestsOfEachShape)
{
	struct SegmentCase
	{
		const char		*label;
		ZonePointer		zone;
		Point3D			p1;
		Point3D			p2;
		float			r;
		bool			expect;
	};

	// The two corner rows share one segment. It runs along y = x + 2.5 and passes the corner (0,
	// 2) at 0.5 / sqrt(2), about 0.35, so it misses with radius 0 and hits with 0.6. The row into
	// the dome's lower half crosses z = 0 near x = -1.29, still outside the unit base, and meets
	// the ellipsoid only below the floor, which must not count.
	SegmentCase cases[] =
	{
		{"through a box", MakeBox(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 1.0F, 1.0F), Point3D(3.0F, 1.0F, 1.0F), 0.0F, true},
		{"beside a box", MakeBox(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 3.0F, 1.0F), Point3D(3.0F, 3.0F, 1.0F), 0.0F, false},
		{"past a box's corner", MakeBox(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 1.5F, 1.0F), Point3D(1.5F, 4.0F, 1.0F), 0.0F, false},
		{"past a box's corner, thick", MakeBox(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 1.5F, 1.0F), Point3D(1.5F, 4.0F, 1.0F), 0.6F, true},
		{"along a box face, thick", MakeBox(2.0F, 2.0F, 2.0F), Point3D(-1.0F, -1.0F, 1.0F), Point3D(3.0F, -1.0F, 1.0F), 1.0F, true},

		{"through a cylinder", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(-2.0F, 0.0F, 1.0F), Point3D(2.0F, 0.0F, 1.0F), 0.0F, true},
		{"over a cylinder", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(-2.0F, 0.0F, 3.0F), Point3D(2.0F, 0.0F, 3.0F), 0.0F, false},
		{"up through a cylinder", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(0.5F, 0.0F, -1.0F), Point3D(0.5F, 0.0F, 3.0F), 0.0F, true},
		{"up beside a cylinder", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(1.5F, 0.0F, -1.0F), Point3D(1.5F, 0.0F, 3.0F), 0.0F, false},
		{"vertical under a cylinder", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(0.5F, 0.0F, -5.0F), Point3D(0.5F, 0.0F, -1.0F), 0.0F, false},
		{"down and into a cylinder's side", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(-3.0F, 0.0F, 3.0F), Point3D(0.0F, 0.0F, -1.0F), 0.0F, true},

		// Under the cylinder but steep: the line through it would rise above the top far beyond its end.
		{"steep under a cylinder", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(-0.9F, 0.0F, -10.0F), Point3D(-0.8F, 0.0F, -5.0F), 0.0F, false},
		{"steep and leaving a cylinder below", MakeCylinder(1.0F, 1.0F, 2.0F), Point3D(0.8F, 0.0F, -5.0F), Point3D(1.2F, 0.0F, -10.0F), 0.0F, false},

		{"through a dome", MakeDome(1.0F, 1.0F, 1.0F), Point3D(-2.0F, 0.0F, 0.5F), Point3D(2.0F, 0.0F, 0.5F), 0.0F, true},
		{"under a dome", MakeDome(1.0F, 1.0F, 1.0F), Point3D(-2.0F, 0.0F, -0.5F), Point3D(2.0F, 0.0F, -0.5F), 0.0F, false},
		{"down through a dome", MakeDome(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 2.0F), Point3D(0.0F, 0.0F, -2.0F), 0.0F, true},
		{"past a dome", MakeDome(1.0F, 1.0F, 1.0F), Point3D(-2.0F, 1.5F, 0.5F), Point3D(2.0F, 1.5F, 0.5F), 0.0F, false},
		{"into the lower half of a dome's ellipsoid", MakeDome(1.0F, 1.0F, 1.0F), Point3D(-2.0F, 0.0F, 0.5F), Point3D(0.0F, 0.0F, -0.9F), 0.0F, false},

		{"through a prism", MakeRectangle(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 1.0F, 1.0F), Point3D(3.0F, 1.0F, 1.0F), 0.0F, true},
		{"beside a prism", MakeRectangle(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 3.0F, 1.0F), Point3D(3.0F, 3.0F, 1.0F), 0.0F, false},
		{"past a prism's corner", MakeRectangle(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 1.5F, 1.0F), Point3D(1.5F, 4.0F, 1.0F), 0.0F, false},
		{"over a prism", MakeRectangle(2.0F, 2.0F, 2.0F), Point3D(-1.0F, 1.0F, 3.0F), Point3D(3.0F, 1.0F, 3.0F), 0.0F, false},
		{"down through a prism", MakeRectangle(2.0F, 2.0F, 2.0F), Point3D(1.0F, 1.0F, 5.0F), Point3D(1.0F, 1.0F, -5.0F), 0.0F, true},
		{"through a prism without vertices", MakeEmptyPolygon(2.0F), Point3D(-100.0F, 0.0F, 3.0F), Point3D(100.0F, 0.0F, -1.0F), 0.0F, true},

		{"infinite", MakeInfinite(), Point3D(1.0e6F, 0.0F, 0.0F), Point3D(2.0e6F, 0.0F, 0.0F), 0.0F, true}
	};

	for (const SegmentCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		EXPECT_EQ(c.zone->IntersectSegment(c.p1, c.p2, c.r), c.expect);
		// The answer may not depend on which end comes first. Swapping the ends also runs each
		// rising segment as a falling one, and each entering one as a leaving one.
		EXPECT_EQ(c.zone->IntersectSegment(c.p2, c.p1, c.r), c.expect) << "reversed";
	}
}

TEST(ZoneObjectTest, PickingFindsTheOutlineWithinTheRayRange)
{
	struct PickCase
	{
		// The expected t is used only when a hit is expected; rows that miss carry 0 there as
		// filler.
		const char		*label;
		ZonePointer		zone;
		Ray				ray;
		bool			expect;
		float			t;
	};

	const Vector3D up(0.0F, 0.0F, 1.0F);
	const Vector3D down(0.0F, 0.0F, -1.0F);
	const Vector3D east(1.0F, 0.0F, 0.0F);

	// Boxes and flat caps are picked near their edges only, within the ray's radius, so a ray
	// through the middle of a face finds nothing. The radius also widens curved sides: from x = -5
	// a cylinder of radius 1 is met at -1.1, giving t = 3.9. The dome is met at x = -0.8 for z =
	// 0.6, giving 4.2. Rays starting inside a box or cylinder find nothing here, whereas a prism
	// reports the side where the ray leaves.
	PickCase cases[] =
	{
		{"box face away from its edges", MakeBox(2.0F, 2.0F, 2.0F), MakeRay(Point3D(1.0F, 1.0F, -5.0F), up, 0.1F), false, 0.0F},
		{"box face near an edge", MakeBox(2.0F, 2.0F, 2.0F), MakeRay(Point3D(0.05F, 1.0F, -5.0F), up, 0.1F), true, 5.0F},
		{"box, long direction", MakeBox(2.0F, 2.0F, 2.0F), MakeRay(Point3D(0.05F, 1.0F, -5.0F), up * 2.0F, 0.1F), true, 2.5F},
		{"box edge beyond the range", MakeBox(2.0F, 2.0F, 2.0F), MakeRay(Point3D(0.05F, 1.0F, -5.0F), up, 0.1F, 0.0F, 4.0F), false, 0.0F},
		{"box edge from above", MakeBox(2.0F, 2.0F, 2.0F), MakeRay(Point3D(1.95F, 1.0F, 5.0F), down, 0.1F), true, 3.0F},
		{"box edge behind the origin", MakeBox(2.0F, 2.0F, 2.0F), MakeRay(Point3D(0.05F, 1.0F, 1.0F), up, 0.1F), false, 0.0F},

		{"cylinder side", MakeCylinder(1.0F, 1.0F, 2.0F), MakeRay(Point3D(-5.0F, 0.0F, 1.0F), east, 0.1F), true, 3.9F},
		{"cylinder side above the top", MakeCylinder(1.0F, 1.0F, 2.0F), MakeRay(Point3D(-5.0F, 0.0F, 2.5F), east, 0.1F), false, 0.0F},
		{"cylinder cap's middle", MakeCylinder(1.0F, 1.0F, 2.0F), MakeRay(Point3D(0.0F, 0.0F, -5.0F), up, 0.1F), false, 0.0F},
		{"cylinder cap's rim from below", MakeCylinder(1.0F, 1.0F, 2.0F), MakeRay(Point3D(0.95F, 0.0F, -5.0F), up, 0.1F), true, 5.0F},
		{"cylinder cap's rim from above", MakeCylinder(1.0F, 1.0F, 2.0F), MakeRay(Point3D(0.95F, 0.0F, 10.0F), down, 0.1F), true, 8.0F},
		{"cylinder side behind the origin", MakeCylinder(1.0F, 1.0F, 2.0F), MakeRay(Point3D(0.0F, 0.0F, 1.0F), east, 0.1F), false, 0.0F},

		{"dome side", MakeDome(1.0F, 1.0F, 1.0F), MakeRay(Point3D(-5.0F, 0.0F, 0.6F), east, 0.0F), true, 4.2F},
		{"dome base's rim from below", MakeDome(1.0F, 1.0F, 1.0F), MakeRay(Point3D(0.95F, 0.0F, -5.0F), up, 0.1F), true, 5.0F},
		{"dome base's middle", MakeDome(1.0F, 1.0F, 1.0F), MakeRay(Point3D(0.0F, 0.0F, -5.0F), up, 0.1F), false, 0.0F},
		{"dome from above", MakeDome(1.0F, 1.0F, 1.0F), MakeRay(Point3D(0.0F, 0.0F, 5.0F), down, 0.0F), true, 4.0F},

		{"prism side", MakeRectangle(2.0F, 2.0F, 2.0F), MakeRay(Point3D(-5.0F, 1.0F, 1.0F), east, 0.0F, 0.0F, 10.0F), true, 5.0F},
		{"prism side, long direction", MakeRectangle(2.0F, 2.0F, 2.0F), MakeRay(Point3D(-5.0F, 1.0F, 1.0F), east * 2.0F, 0.0F, 0.0F, 5.0F), true, 2.5F},
		{"prism left from inside", MakeRectangle(2.0F, 2.0F, 2.0F), MakeRay(Point3D(1.0F, 1.0F, 1.0F), east, 0.0F, 0.0F, 10.0F), true, 1.0F},
		{"prism, range wholly inside", MakeRectangle(2.0F, 2.0F, 2.0F), MakeRay(Point3D(0.5F, 1.0F, 1.0F), east, 0.0F, 0.0F, 0.5F), false, 0.0F},
		{"prism missed", MakeRectangle(2.0F, 2.0F, 2.0F), MakeRay(Point3D(-5.0F, 5.0F, 1.0F), east, 0.0F, 0.0F, 10.0F), false, 0.0F}
	};

	for (const PickCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		// A value that no case expects, so the check below also proves that a miss leaves the
		// caller's t alone.
		float t = -99.0F;
		EXPECT_EQ(c.zone->PickBoundary(c.ray, &t), c.expect);
		EXPECT_NEAR(t, (c.expect) ? c.t : -99.0F, 1.0e-3F);
	}

	float t = -99.0F;
	// An infinite zone has no outline to measure, yet the pick succeeds and t is not written. A
	// caller has to give t a value of its own before asking.
	EXPECT_TRUE(MakeInfinite()->PickBoundary(MakeRay(Point3D(0.0F, 0.0F, 0.0F), east, 0.0F), &t));
	EXPECT_EQ(t, -99.0F);
}

TEST(ZoneObjectTest, SupportPlanesOfEachShape)
{
	struct PlaneCase
	{
		const char		*label;
		ZonePointer		zone;
		Vector3D		direction;
		// The plane's normal points inward, against the direction asked for, and has unit length
		// even when the direction does not. Points of the shape give a dot product of zero or
		// more: for the box towards +x, (-1, 0, 0, 2) yields 2 - x.
		Vector4D		plane;
	};

	// The box corner furthest along (1, 1, 0) is at x = 2, y = 3. Projected on the normalised
	// direction it lies (2 + 3) * sqrt(2) / 2 from the origin.
	const float diagonal = 5.0F * K::sqrt_2_over_2;
	PlaneCase cases[] =
	{
		{"box +x", MakeBox(2.0F, 3.0F, 4.0F), Vector3D(1.0F, 0.0F, 0.0F), Vector4D(-1.0F, 0.0F, 0.0F, 2.0F)},
		{"box -z, long", MakeBox(2.0F, 3.0F, 4.0F), Vector3D(0.0F, 0.0F, -3.0F), Vector4D(0.0F, 0.0F, 1.0F, 0.0F)},
		{"box diagonal", MakeBox(2.0F, 3.0F, 4.0F), Vector3D(1.0F, 1.0F, 0.0F), Vector4D(-K::sqrt_2_over_2, -K::sqrt_2_over_2, 0.0F, diagonal)},
		{"cylinder +x", MakeCylinder(2.0F, 1.0F, 3.0F), Vector3D(1.0F, 0.0F, 0.0F), Vector4D(-1.0F, 0.0F, 0.0F, 2.0F)},
		{"cylinder +y", MakeCylinder(2.0F, 1.0F, 3.0F), Vector3D(0.0F, 1.0F, 0.0F), Vector4D(0.0F, -1.0F, 0.0F, 1.0F)},
		{"cylinder +z", MakeCylinder(2.0F, 1.0F, 3.0F), Vector3D(0.0F, 0.0F, 1.0F), Vector4D(0.0F, 0.0F, -1.0F, 3.0F)},
		{"cylinder -z", MakeCylinder(2.0F, 1.0F, 3.0F), Vector3D(0.0F, 0.0F, -1.0F), Vector4D(0.0F, 0.0F, 1.0F, 0.0F)},
		{"dome +x", MakeDome(2.0F, 1.0F, 3.0F), Vector3D(1.0F, 0.0F, 0.0F), Vector4D(-1.0F, 0.0F, 0.0F, 2.0F)},
		{"dome +z", MakeDome(2.0F, 1.0F, 3.0F), Vector3D(0.0F, 0.0F, 1.0F), Vector4D(0.0F, 0.0F, -1.0F, 3.0F)},
		{"dome -z", MakeDome(2.0F, 1.0F, 3.0F), Vector3D(0.0F, 0.0F, -1.0F), Vector4D(0.0F, 0.0F, 1.0F, 0.0F)},
		{"prism +x", MakeRectangle(4.0F, 2.0F, 3.0F), Vector3D(1.0F, 0.0F, 0.0F), Vector4D(-1.0F, 0.0F, 0.0F, 4.0F)},
		{"prism -x", MakeRectangle(4.0F, 2.0F, 3.0F), Vector3D(-1.0F, 0.0F, 0.0F), Vector4D(1.0F, 0.0F, 0.0F, 0.0F)},
		{"prism +z", MakeRectangle(4.0F, 2.0F, 3.0F), Vector3D(0.0F, 0.0F, 2.0F), Vector4D(0.0F, 0.0F, -1.0F, 3.0F)},
		{"prism -z", MakeRectangle(4.0F, 2.0F, 3.0F), Vector3D(0.0F, 0.0F, -1.0F), Vector4D(0.0F, 0.0F, 1.0F, 0.0F)}
	};

	for (const PlaneCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Vector4D plane;
		ASSERT_TRUE(c.zone->CalculateSupportPlane(c.direction, &plane));
		EXPECT_TRUE(Near(plane, c.plane));
	}

	// Shapes unbounded sideways have no plane, and leave the one given alone.
	const Vector4D untouched(1.0F, 2.0F, 3.0F, 4.0F);
	// The polygon without vertices has a height but no sides, so a horizontal direction has no
	// furthest point, just as with the infinite zone.
	ZonePointer unbounded[] = {MakeInfinite(), MakeEmptyPolygon(3.0F)};
	for (const ZonePointer& zone : unbounded)
	{
		Vector4D plane = untouched;
		EXPECT_FALSE(zone->CalculateSupportPlane(Vector3D(1.0F, 0.0F, 0.0F), &plane));
		EXPECT_EQ(plane, untouched);
	}
}

TEST(ZoneObjectTest, SupportPlanesBoundTheShapeTightlyInSlantedDirections)
{
	// Points on the outline of each shape; the plane must leave all of them on its inner side and touch the
	// nearest of them.
	struct BoundCase
	{
		const char							*label;
		ZonePointer							zone;
		// For the box and the prism the angle only selects one of the four vertical edges. That is
		// enough, because the value of a plane over such a shape is smallest at a corner, and
		// heights 0 and 1 are both sampled.
		std::function<Point3D(float, float)>	surface;		// (angle around z, height fraction)
	};

	BoundCase cases[] =
	{
		{"cylinder", MakeCylinder(3.0F, 1.0F, 2.0F), [](float a, float h) { return (Point3D(3.0F * std::cos(a), std::sin(a), 2.0F * h)); }},
		{"dome", MakeDome(3.0F, 1.0F, 2.0F), [](float a, float h)
			{
				// The ellipse shrinks with height: at fraction h the radii are scaled by sqrt(1 -
				// h * h), which is 1 at the base and 0 at the top. The height fraction stays
				// within 0 and 1, so the root is defined.
				float rim = std::sqrt(1.0F - h * h);
				return (Point3D(3.0F * rim * std::cos(a), rim * std::sin(a), 2.0F * h));
			}},
		{"box", MakeBox(3.0F, 1.0F, 2.0F), [](float a, float h) { return (Point3D((std::cos(a) > 0.0F) ? 3.0F : 0.0F, (std::sin(a) > 0.0F) ? 1.0F : 0.0F, 2.0F * h)); }},
		{"prism", MakeRectangle(3.0F, 1.0F, 2.0F), [](float a, float h) { return (Point3D((std::cos(a) > 0.0F) ? 3.0F : 0.0F, (std::sin(a) > 0.0F) ? 1.0F : 0.0F, 2.0F * h)); }}
	};

	for (const BoundCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		for (int32 i = 0; i < 16; i++)
		{
			for (float dz : {-0.8F, -0.3F, 0.0F, 0.3F, 0.8F})
			{
				float angle = (float) i * K::two_pi / 16.0F;
				// Scaling the y part makes most of these directions differ from unit length, so
				// the plane has to be normalised by the zone and not by its caller.
				Vector3D direction(std::cos(angle), std::sin(angle) * 0.7F, dz);
				Vector4D plane;
				ASSERT_TRUE(c.zone->CalculateSupportPlane(direction, &plane));

				float nearest = K::infinity;
				for (int32 j = 0; j <= 360; j++)
				{
					for (int32 k = 0; k <= 20; k++)
					{
						float value = Dot(plane, c.surface((float) j * K::two_pi / 360.0F, (float) k / 20.0F));
						// Rounding may put a surface point slightly behind the plane, hence the
						// small negative margin. ASSERT ends the test at the first bad point
						// instead of reporting thousands of samples for one wrong plane.
						ASSERT_GE(value, -1.0e-4F) << "direction " << i << ", " << dz;
						nearest = std::fmin(nearest, value);
					}
				}

				// Without this check a plane far away from the shape would pass. The margin is
				// wider than above because the exact point of contact usually falls between two
				// samples.
				EXPECT_LT(nearest, 1.0e-2F) << "direction " << i << ", " << dz;
			}
		}
	}
}

TEST(ZoneObjectTest, SettingsEditFlagsColourAndName)
{
	ZonePointer zone = MakeBox(1.0F, 1.0F, 1.0F);
	const char *title = nullptr;
	EXPECT_EQ(zone->GetCategoryCount(), 1);
	EXPECT_EQ(zone->GetCategoryType(0, &title), kObjectZone);
	EXPECT_NE(title, nullptr);
	// Past the last category the type comes back as 0.
	EXPECT_EQ(zone->GetCategoryType(1, &title), 0U);
	EXPECT_EQ(zone->GetCategorySettingCount(kObjectZone), 5);
	EXPECT_EQ(zone->GetCategorySettingCount('NODE'), 0);

	// The position in these arrays is the index passed to GetCategorySetting. The rest of the test
	// relies on it: 1 is the transition flag, 2 the skybox flag, 3 the colour and 4 the map name.
	const Type identifiers[5] = {'ZONE', 'TRAN', 'SKYB', 'AMBT', 'ENVR'};
	const Type settingTypes[5] = {'HEAD', 'BOOL', 'BOOL', 'COLR', 'RSRC'};
	for (int32 i = 0; i < 5; i++)
	{
		// The caller owns the setting it receives, so each one goes straight into a unique_ptr.
		std::unique_ptr<Setting> setting(zone->GetCategorySetting(kObjectZone, i, 0));
		ASSERT_TRUE(setting) << i;
		EXPECT_EQ(setting->GetSettingIdentifier(), identifiers[i]);
		EXPECT_EQ(setting->GetSettingType(), settingTypes[i]);
	}

	// With 0x01 as the third argument the transition setting is withheld while the skybox setting
	// is still offered. An index past the end or a foreign category also gives null.
	EXPECT_FALSE(std::unique_ptr<Setting>(zone->GetCategorySetting(kObjectZone, 1, 0x01)));
	EXPECT_TRUE(std::unique_ptr<Setting>(zone->GetCategorySetting(kObjectZone, 2, 0x01)));
	EXPECT_FALSE(std::unique_ptr<Setting>(zone->GetCategorySetting(kObjectZone, 5, 0)));
	EXPECT_FALSE(std::unique_ptr<Setting>(zone->GetCategorySetting('NODE', 0, 0)));

	// Each flag setting sets and clears its own bit.
	std::unique_ptr<Setting> transition(zone->GetCategorySetting(kObjectZone, 1, 0));
	std::unique_ptr<Setting> skybox(zone->GetCategorySetting(kObjectZone, 2, 0));
	// A setting is a separate copy of the value: changing it does nothing to the zone until it is
	// passed to SetCategorySetting. The zone does not take ownership, which is why the same object
	// can be changed and applied again further down.
	static_cast<BooleanSetting *>(transition.get())->SetBooleanValue(true);
	zone->SetCategorySetting(kObjectZone, transition.get());
	EXPECT_EQ(zone->GetZoneFlags(), kZoneTransition);
	static_cast<BooleanSetting *>(skybox.get())->SetBooleanValue(true);
	zone->SetCategorySetting(kObjectZone, skybox.get());
	EXPECT_EQ(zone->GetZoneFlags(), kZoneTransition | kZoneSkybox);
	static_cast<BooleanSetting *>(transition.get())->SetBooleanValue(false);
	zone->SetCategorySetting(kObjectZone, transition.get());
	// Clearing the transition flag must keep the skybox bit, so the zone has to alter single bits
	// instead of replacing the whole flags word.
	EXPECT_EQ(zone->GetZoneFlags(), kZoneSkybox);
	// A newly fetched setting must show the current flag. The temporary pointer lives until the
	// end of the expression, long enough for the value to be read.
	EXPECT_TRUE(static_cast<BooleanSetting *>(std::unique_ptr<Setting>(zone->GetCategorySetting(kObjectZone, 2, 0)).get())->GetBooleanValue());

	std::unique_ptr<Setting> color(zone->GetCategorySetting(kObjectZone, 3, 0));
	static_cast<ColorSetting *>(color.get())->SetColor(ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F));
	zone->SetCategorySetting(kObjectZone, color.get());
	EXPECT_EQ(zone->GetAmbientColor(), ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F));

	// A name from a panel or a message may not climb out of the resource folders.
	std::unique_ptr<Setting> name(zone->GetCategorySetting(kObjectZone, 4, 0));
	const ResourceSettingInterface *nameRow = static_cast<const ResourceSettingInterface *>(name->GetSettingInterface());
	ASSERT_TRUE(nameRow);
	// Descriptors are compared by address, so the row must refer to the texture resource's own
	// descriptor and not to an equal copy.
	EXPECT_EQ(nameRow->GetResourceDescriptor(), &Resource<TextureResource>::descriptor);
	static_cast<ResourceSetting *>(name.get())->SetResourceName("sky/env2");
	zone->SetCategorySetting(kObjectZone, name.get());
	EXPECT_STREQ(zone->GetEnvironmentMapName(), "sky/env2");
	// The setting accepts this name; the refusal happens when the zone applies it.
	// SetCategorySetting reports nothing, so the unchanged map name is the only sign.
	static_cast<ResourceSetting *>(name.get())->SetResourceName("../env3");
	zone->SetCategorySetting(kObjectZone, name.get());
	EXPECT_STREQ(zone->GetEnvironmentMapName(), "sky/env2");

	// Settings of other categories, or with identifiers the zone does not know, change nothing.
	zone->SetCategorySetting('NODE', skybox.get());
	// Lives on the stack, which works because the zone only reads a setting during the call. Its
	// identifier matches none of the five, so the flags must stay as they were.
	BooleanSetting stranger('XXXX', false, nullptr);
	zone->SetCategorySetting(kObjectZone, &stranger);
	EXPECT_EQ(zone->GetZoneFlags(), kZoneSkybox);
}
