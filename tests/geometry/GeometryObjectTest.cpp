/*
 * Checks how a geometry object is stored, edited and turned into buffers. The helpers lay chunk
 * lists word by word in native or foreign byte order, the object unpacks them, and the tests
 * compare its getters or the bytes it packs again with what was laid. Further tests drive the
 * object through its setting categories, lower its level count beneath the collision level, and
 * read back the interleaved vertex and index data that preprocessing lays out. Each test builds
 * its own objects, so no state passes from one test to another.
 */
#include "GeometryKinds.h"
#include "support/ObjectPointer.h"
#include "LevelData.h"

#include "support/PackedStream.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace Kz;
using KzTest::BoxGeometryObject;
using KzTest::LaidLevel;
using KzTest::LayHalf;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	// A kind without a shape of its own.
	class PlainGeometryObject : public GeometryObject
	{
		public:

			explicit PlainGeometryObject(int32 levelCount = 0) : GeometryObject(kGeometryMesh, levelCount)
			{
			}
	};

	// A kind that keeps its three surface records itself.
	class StaticSurfaceObject : public GeometryObject
	{
		public:

			// The base is given a pointer to this array and hands the same pointer back from
			// GetSurfaceData, so the records live exactly as long as the object.
			SurfaceData		storage[3];

			StaticSurfaceObject() : GeometryObject(kGeometryPrimitive)
			{
				// The non-zero fill makes untouched records recognisable. The third record is
				// later expected to have index 0 and flags 0, which it can only have if the call
				// below writes the defaults.
				memset(storage, 0xEE, sizeof(storage));
				SetStaticSurfaceData(3, storage, true);
			}
	};

	// ReleaseObject replaces the plain delete of a unique_ptr, because objects are reference
	// counted and a node may hold the same object.
	template <class type> using ObjectPointer = std::unique_ptr<type, KzTest::ReleaseObject>;

	// Lays one record as two 16-bit halves and two alignments of a mode word and four floats: 4 +
	// 2 * (4 + 16) = 44 bytes. The SURF chunk sizes in these tests are built from that 44, so a
	// new field here means changing them as well.
	void LaySurface(PackedStream& s, const SurfaceData& surface)
	{
		LayHalf(s, surface.surfaceFlags);
		LayHalf(s, surface.materialIndex);
		for (const TextureAlignment& alignment : surface.textureAlignment)
		{
			const Vector4D& p = alignment.alignPlane;
			s.Word(alignment.alignMode).Float(p.x).Float(p.y).Float(p.z).Float(p.w);
		}
	}

	// The first record has a different value in each number, so a swapped half or two exchanged
	// fields cannot go unnoticed.
	const SurfaceData kSurfaces[2] =
	{
		{0x1234, 7, {{kTextureAlignObjectPlane, Vector4D(1.0F, 2.0F, 3.0F, 4.0F)}, {kTextureAlignWorldPlane, Vector4D(5.0F, 6.0F, 7.0F, 8.0F)}}},
		{0, 1, {{kTextureAlignNatural, Vector4D(1.0F, 0.0F, 0.0F, 0.0F)}, {kTextureAlignNatural, Vector4D(0.0F, 1.0F, 0.0F, 0.0F)}}}
	};

	// Compares raw bytes, so two records match only if each float has the same bits; 0.0 and -0.0
	// would count as different.
	bool SameSurface(const SurfaceData& a, const SurfaceData& b)
	{
		return (memcmp(&a, &b, sizeof(SurfaceData)) == 0);
	}

	// A skinned level, a level of positions only and an empty level.
	std::vector<LaidLevel> MakeLevels(void)
	{
		// Three vertices of 12 bytes with three components need nine words. They are raw bit
		// patterns and not float values, which is enough for data that is only copied and
		// compared.
		LaidLevel positions = {3, {{{kArrayPosition, 3, 12, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}}}, {}};
		return (std::vector<LaidLevel>{KzTest::MakeSkinnedLevel(), positions, LaidLevel{0, {}, {}}});
	}

	// Lays a GLEV chunk: the level count, then the levels one after another. The header holds the
	// byte size of what follows, so the levels are laid in a stream of their own first and
	// measured.
	void LayLevels(PackedStream& s, const std::vector<LaidLevel>& levels)
	{
		// The body must have the byte order of the stream it ends up in, because its bytes are
		// appended below as they are.
		PackedStream body(s.foreign);
		body.Word((uint32) levels.size());
		for (const LaidLevel& level : levels)
		{
			KzTest::LayLevel(body, level);
		}

		s.Chunk('GLEV', body.Size());
		// A plain byte copy: the words were already put in the right order when the body was laid,
		// and laying them a second time would swap them back.
		s.bytes.insert(s.bytes.end(), body.bytes.begin(), body.bytes.end());
	}

	// A chunk list with every chunk, as a writer of either order lays it out.
	PackedStream LayObject(bool foreign, uint32 flags = kGeometryInvisible | kGeometryLevelBlend)
	{
		// The order of the chunks is the order in which the object packs them. The round trip test
		// compares the packed bytes with this stream, so moving a chunk here breaks it even though
		// reading would still work.
		PackedStream s(foreign);
		s.Chunk('FLAG', 4).Word(flags);
		s.Chunk('EFLG', 4).Word(kGeometryEffectAdditive);
		s.Chunk('SPAC', 4).Word(kGeometrySpaceWorld);
		s.Chunk('BIAS', 4).Float(1.5F);
		s.Chunk('SHDB', 4).Float(-0.5F);
		s.Chunk('CDAT', 8).Word(kCollisionCharacter | kCollisionInteraction).Word(2);
		LayLevels(s, MakeLevels());
		// The size covers the count word and two records of 44 bytes, 92 bytes in all.
		s.Chunk('SURF', 4 + 2 * 44).Word(2);
		LaySurface(s, kSurfaces[0]);
		LaySurface(s, kSurfaces[1]);
		s.Terminator();
		return (s);
	}

	// Packs in two passes: a packer without a buffer only adds up the size, then a second one
	// writes into a buffer of exactly that size. Both passes must get the same flags, or the size
	// would not fit the data.
	Bytes Pack(const GeometryObject *object)
	{
		Packer measure;
		object->Pack(measure, 0);
		Bytes data(measure.GetSize());
		Packer packer(data.data(), (uint32) data.size());
		object->Pack(packer, 0);
		return (data);
	}

	// Reads the stream into the object and returns the result that the unpacker has gathered,
	// since errors are recorded there. A smaller size cuts the data short. The editor flag is on
	// by default because a plain object takes surface records only with it.
	EngineResult Unpack(GeometryObject *object, const PackedStream& s, uint32 unpackFlags = kPackEditor, uint32 size = ~0U)
	{
		Unpacker data = s.Read(size);
		object->Unpack(data, unpackFlags);
		return (data.GetResult());
	}

	// The setting is made anew for each call and belongs to the caller, which is why the tests put
	// it into a unique_ptr at once.
	Setting *GetSetting(const GeometryObject *object, Type category, int32 index, uint32 flags = 0)
	{
		return (object->GetCategorySetting(category, index, flags));
	}

	// Sets a check box of the category to the value, as a panel does.
	void Check(GeometryObject *object, Type category, Type identifier, bool value)
	{
		BooleanSetting setting(identifier, value, nullptr);
		object->SetCategorySetting(category, &setting);
	}
}

TEST(GeometryObjectTest, NewObjectHasTheDefaultsAndPacksOnlyTheFixedChunks)
{
	ObjectPointer<PlainGeometryObject> object(new PlainGeometryObject);
	EXPECT_EQ(object->GetObjectType(), kObjectGeometry);
	EXPECT_EQ(object->GetGeometryType(), kGeometryMesh);
	EXPECT_EQ(object->GetGeometryFlags(), 0U);
	EXPECT_EQ(object->GetGeometrySpace(), kGeometrySpaceObject);
	EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionSound);
	EXPECT_EQ(object->GetCollisionLevel(), 0);
	EXPECT_EQ(object->GetSurfaceCount(), 0);
	EXPECT_EQ(object->GetGeometryLevelCount(), 0);

	// The base has no shape: nothing is outside it.
	EXPECT_FALSE(object->ExteriorSphere(Point3D(1000.0F, 0.0F, 0.0F), 1.0F));

	// No bias and no surfaces: their chunks are left out.
	PackedStream expected;
	// Five chunks are written even when they hold defaults. The level chunk of an object without
	// levels is just its count of 0, hence the size 4.
	expected.Chunk('FLAG', 4).Word(0).Chunk('EFLG', 4).Word(0).Chunk('SPAC', 4).Word(kGeometrySpaceObject);
	expected.Chunk('CDAT', 8).Word(kCollisionSound).Word(0).Chunk('GLEV', 4).Word(0).Terminator();
	EXPECT_EQ(Pack(object.get()), expected.bytes);

	ObjectPointer<PlainGeometryObject> read(new PlainGeometryObject);
	// The list has no BIAS chunk, so this value must survive the reading: a missing chunk leaves
	// the field as it was and does not reset it to 0.
	read->SetLevelBias(3.0F);
	ASSERT_EQ(Unpack(read.get(), expected), kEngineOkay);
	EXPECT_EQ(read->GetLevelBias(), 3.0F);
	EXPECT_EQ(read->GetDetailBias(), 0.0F);

	// The type data is the object type and the geometry type.
	uint32 words[2] = {};
	Packer typePacker(words, sizeof(words));
	object->PackType(typePacker);
	EXPECT_EQ(words[0], kObjectGeometry);
	EXPECT_EQ(words[1], kGeometryMesh);
}

TEST(GeometryObjectTest, ChunkListReadsInEitherByteOrderAndPacksAsLaid)
{
	// Packing always gives native order here, so objects read from the native and from the foreign
	// stream are both compared with the same native bytes.
	Bytes native = LayObject(false).bytes;
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		ObjectPointer<PlainGeometryObject> object(new PlainGeometryObject);
		ASSERT_EQ(Unpack(object.get(), LayObject(foreign)), kEngineOkay);
		EXPECT_EQ(object->GetGeometryFlags(), kGeometryInvisible | kGeometryLevelBlend);
		EXPECT_EQ(object->GetEffectFlags(), kGeometryEffectAdditive);
		EXPECT_EQ(object->GetGeometrySpace(), kGeometrySpaceWorld);
		EXPECT_EQ(object->GetLevelBias(), 1.5F);
		EXPECT_EQ(object->GetDetailBias(), -0.5F);
		EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionCharacter | kCollisionInteraction);
		EXPECT_EQ(object->GetCollisionLevel(), 2);
		ASSERT_EQ(object->GetSurfaceCount(), 2);
		EXPECT_TRUE(SameSurface(object->GetSurfaceData()[0], kSurfaces[0]));
		EXPECT_TRUE(SameSurface(object->GetSurfaceData()[1], kSurfaces[1]));

		std::vector<LaidLevel> levels = MakeLevels();
		ASSERT_EQ(object->GetGeometryLevelCount(), 3);
		for (int32 a = 0; a < 3; a++)
		{
			GeometryLevel level;
			// The expected level is built from the same description that was laid into the stream,
			// so the comparison covers the arrays as well as the counts.
			ASSERT_TRUE(KzTest::BuildLevel(&level, levels[a]));
			KzTest::ExpectSameLevel(object->GetGeometryLevel(a), &level);
		}

		// Nothing may be lost, added or reordered between reading and writing: the whole list has
		// to come back byte for byte.
		EXPECT_EQ(Pack(object.get()), native);
	}

	// Stored flags lose the working bits.
	ObjectPointer<PlainGeometryObject> object(new PlainGeometryObject);
	// With all 32 bits set in the stream, the value below shows which ones are stored flags:
	// eleven bits, 0x40539681, are cleared while reading.
	ASSERT_EQ(Unpack(object.get(), LayObject(false, 0xFFFFFFFF)), kEngineOkay);
	EXPECT_EQ(object->GetGeometryFlags(), 0xBFAC697EU);
}

TEST(GeometryObjectTest, SurfaceRecordsNeedEditorDataOrTheKindsOwnStorage)
{
	// A plain load skips them and reads the rest.
	ObjectPointer<PlainGeometryObject> plain(new PlainGeometryObject);
	// Unpack flags of 0 leave out kPackEditor. The result must still be okay, so the skipped SURF
	// chunk has to be stepped over by its size to reach the terminator behind it.
	ASSERT_EQ(Unpack(plain.get(), LayObject(true), 0), kEngineOkay);
	EXPECT_EQ(plain->GetSurfaceCount(), 0);
	EXPECT_EQ(plain->GetSurfaceData(), nullptr);
	EXPECT_EQ(plain->GetCollisionLevel(), 2);

	// Static records are read in place whatever the flags; the kind's count stays.
	ObjectPointer<StaticSurfaceObject> kind(new StaticSurfaceObject);
	// The constructor filled this record with 0xEE, so the zeros prove that handing over the
	// storage gave it default values.
	EXPECT_EQ(kind->storage[2].materialIndex, 0);
	EXPECT_EQ(kind->storage[2].surfaceFlags, 0);
	ASSERT_EQ(Unpack(kind.get(), LayObject(true), 0), kEngineOkay);
	// The stream holds two records and the kind three. The first two are overwritten, the third
	// stays, and the count is not lowered to 2.
	EXPECT_EQ(kind->GetSurfaceCount(), 3);
	EXPECT_EQ(kind->GetSurfaceData(), kind->storage);
	EXPECT_TRUE(SameSurface(kind->storage[0], kSurfaces[0]));
	EXPECT_TRUE(SameSurface(kind->storage[1], kSurfaces[1]));

	// More records than the kind has room for are refused, and its records stay.
	PackedStream tooMany;
	// The chunk size, 4 + 4 * 44 = 180 bytes, agrees with the count of 4. The refusal can
	// therefore only come from the room for three records, which has to be checked before the
	// first one is written.
	tooMany.Chunk('SURF', 4 + 4 * 44).Word(4);
	for (int32 i = 0; i < 4; i++)
	{
		LaySurface(tooMany, kSurfaces[1]);
	}

	tooMany.Terminator();
	EXPECT_EQ(Unpack(kind.get(), tooMany), kPackDataInvalid);
	EXPECT_TRUE(SameSurface(kind->storage[0], kSurfaces[0]));

	// New records replace the kind's without freeing its storage.
	ASSERT_TRUE(kind->SetSurfaceCount(2));
	EXPECT_EQ(kind->GetSurfaceCount(), 2);
	// The storage is a member of the object and was never allocated by itself. The object has to
	// remember that its records are static, or replacing them would free memory inside itself.
	EXPECT_NE(kind->GetSurfaceData(), kind->storage);
	ASSERT_TRUE(kind->SetSurfaceCount(0));
	EXPECT_EQ(kind->GetSurfaceData(), nullptr);
}

TEST(GeometryObjectTest, DamagedDataIsRefusedWithoutHarm)
{
	// Every cut short list fails.
	PackedStream whole = LayObject(false);
	// Cuts go in steps of two bytes because the 16-bit half is the smallest unit laid. Even the
	// longest cut loses part of the closing terminator, so no shortened list may pass as complete.
	for (uint32 size = 0; size < whole.Size(); size += 2)
	{
		ObjectPointer<PlainGeometryObject> object(new PlainGeometryObject);
		EXPECT_NE(Unpack(object.get(), whole, kPackEditor, size), kEngineOkay) << size;
	}

	struct DamageCase
	{
		const char		*label;
		PackedStream	data;
		EngineResult	result;
	};

	float nan = std::numeric_limits<float>::quiet_NaN();
	float infinity = std::numeric_limits<float>::infinity();
	LaidLevel badLevel = KzTest::MakeSkinnedLevel();
	// A triangle index that the level has no vertex for. The damaged level is laid after a good
	// empty one, so the refusal comes when a level has already been read.
	KzTest::FindArray(badLevel, kArrayTriangle)->halves[0] = 5;
	PackedStream damagedLevel;
	LayLevels(damagedLevel, {LaidLevel{0, {}, {}}, badLevel});
	damagedLevel.Terminator();

	// Each case damages one chunk. 0x80000000 and 0xFFFFFFFF are negative when read as signed
	// counts or levels, and 1000 is a valid number that the few bytes of its chunk cannot hold. In
	// the case with data after the levels, one empty level ends properly and a stray word follows
	// inside the chunk.
	const DamageCase cases[] =
	{
		{"level count beyond the chunk", PackedStream().Chunk('GLEV', 12).Word(1000).Terminator(), kPackDataTruncated},
		{"negative level count", PackedStream().Chunk('GLEV', 4).Word(0x80000000).Terminator(), kPackDataInvalid},
		{"data after the levels", PackedStream().Chunk('GLEV', 16).Word(1).Terminator().Word(0).Terminator(), kPackDataInvalid},
		{"damaged second level", damagedLevel, kPackDataInvalid},
		{"bias not a number", PackedStream().Chunk('BIAS', 4).Float(nan).Terminator(), kPackDataInvalid},
		{"detail bias infinite", PackedStream().Chunk('SHDB', 4).Float(infinity).Terminator(), kPackDataInvalid},
		{"negative collision level", PackedStream().Chunk('CDAT', 8).Word(0).Word(0xFFFFFFFF).Terminator(), kPackDataInvalid},
		{"collision data cut short", PackedStream().Chunk('CDAT', 4).Word(0).Terminator(), kPackDataTruncated},
		{"surface count beyond the chunk", PackedStream().Chunk('SURF', 4 + 44).Word(1000).Word(0).Terminator(), kPackDataTruncated},
		{"negative surface count", PackedStream().Chunk('SURF', 4).Word(0x80000000).Terminator(), kPackDataInvalid},
		{"chunk beyond the data", PackedStream().Chunk('FLAG', 400).Word(0), kPackDataTruncated}
	};

	for (const DamageCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		// The object starts with one level so that the check below can tell a refused chunk from
		// one that replaced or cleared the levels: the count has to stay 1, not become 0 or 2.
		ObjectPointer<PlainGeometryObject> object(new PlainGeometryObject(1));
		EXPECT_EQ(Unpack(object.get(), c.data), c.result);
		EXPECT_EQ(object->GetGeometryLevelCount(), 1);
		EXPECT_EQ(object->GetLevelBias(), 0.0F);
		EXPECT_EQ(object->GetDetailBias(), 0.0F);
		EXPECT_EQ(object->GetCollisionLevel(), 0);
		EXPECT_EQ(object->GetSurfaceCount(), 0);
	}
}

TEST(GeometryObjectTest, GeometrySettingsBindTheFlagsAndBiases)
{
	// Ties a row of the GEOM panel to the identifier of its setting and to the one flag bit that
	// the setting changes.
	struct FlagCase
	{
		int32		index;
		Type		identifier;
		uint32		flag;
	};

	const FlagCase cases[] =
	{
		{1, 'IVIS', kGeometryInvisible}, {2, 'DARK', kGeometryDark}, {3, 'CUBE', kGeometryCubeLightInhibit},
		{4, 'AMBT', kGeometryAmbientOnly}, {5, 'EFCT', kGeometryRenderEffect}, {6, 'DCAL', kGeometryRenderDecal},
		{7, 'RMOT', kGeometryRenderFirst}, {8, 'BLUR', kGeometryMotionBlur}, {9, 'NMRK', kGeometryMarkingInhibit},
		{11, 'SDET', kGeometryLevelBlend}, {15, 'STEN', kGeometryStencilShadowInhibit}, {16, 'SHDM', kGeometryShadowMapCaster}
	};

	ObjectPointer<BoxGeometryObject> object(new BoxGeometryObject);
	const char *title = nullptr;
	ASSERT_EQ(object->GetCategoryCount(), 2);
	EXPECT_EQ(object->GetCategoryType(0, &title), 'GEOM');
	EXPECT_EQ(object->GetCategoryType(1, &title), 'COLL');
	EXPECT_EQ(object->GetCategoryType(2, &title), 0U);
	// The 17 rows are the twelve flags of the table, three headings at 0, 10 and 14, and the two
	// biases at 12 and 13.
	ASSERT_EQ(object->GetCategorySettingCount('GEOM'), 17);

	for (const FlagCase& c : cases)
	{
		SCOPED_TRACE(c.index);
		// The stencil shadow box says the opposite of its flag. With flags 0 it is checked;
		// unchecking it sets kGeometryStencilShadowInhibit, and checking it again brings the flags
		// back to 0.
		bool inverted = (c.identifier == 'STEN');
		std::unique_ptr<Setting> setting(GetSetting(object.get(), 'GEOM', c.index));
		ASSERT_TRUE(setting);
		ASSERT_EQ(setting->GetSettingIdentifier(), c.identifier);
		EXPECT_EQ(static_cast<BooleanSetting *>(setting.get())->GetBooleanValue(), inverted);

		Check(object.get(), 'GEOM', c.identifier, !inverted);
		// The whole flag word is compared, not just the bit in question, so a box that touched a
		// neighbouring flag would fail here.
		EXPECT_EQ(object->GetGeometryFlags(), c.flag);
		Check(object.get(), 'GEOM', c.identifier, inverted);
		EXPECT_EQ(object->GetGeometryFlags(), 0U);
	}

	for (int32 index : {0, 10, 14})
	{
		EXPECT_EQ(std::unique_ptr<Setting>(GetSetting(object.get(), 'GEOM', index))->GetSettingType(), 'HEAD') << index;
	}

	// Several objects at once are offered only visibility, markings and stencil shadows.
	for (int32 index = 0; index < 17; index++)
	{
		bool shared = ((index == 1) || (index == 9) || (index == 15));
		// Rows that are not offered come back as null but keep their index, so the rows after them
		// do not move up.
		EXPECT_EQ(std::unique_ptr<Setting>(GetSetting(object.get(), 'GEOM', index, 0x01)) != nullptr, shared) << index;
	}

	// The biases are edited as numbers; a text that is no number leaves them.
	std::unique_ptr<Setting> detail(GetSetting(object.get(), 'GEOM', 12));
	std::unique_ptr<Setting> level(GetSetting(object.get(), 'GEOM', 13));
	ASSERT_EQ(detail->GetSettingIdentifier(), 'SHDB');
	ASSERT_EQ(level->GetSettingIdentifier(), 'BIAS');
	// The values -1.25 and 2.5 have exact binary forms, so the parsed numbers can be compared
	// without a tolerance.
	static_cast<TextSetting *>(detail.get())->SetText("-1.25");
	static_cast<TextSetting *>(level.get())->SetText("2.5");
	object->SetCategorySetting('GEOM', detail.get());
	object->SetCategorySetting('GEOM', level.get());
	EXPECT_EQ(object->GetDetailBias(), -1.25F);
	EXPECT_EQ(object->GetLevelBias(), 2.5F);
	// The temporary pointer keeps the setting alive until the whole comparison has been evaluated,
	// so the text it returns is still valid there.
	EXPECT_STREQ(static_cast<TextSetting *>(std::unique_ptr<Setting>(GetSetting(object.get(), 'GEOM', 13)).get())->GetText(), "2.5");
}

TEST(GeometryObjectTest, CollisionSettingsBindTheKindsAndDetection)
{
	ObjectPointer<BoxGeometryObject> object(new BoxGeometryObject);
	ASSERT_EQ(object->GetCategorySettingCount('COLL'), 12);

	const Type identifiers[] = {'COLL', 'DTCT', 'LEVL', 'CFLG', 'CHAR', 'PROJ', 'VHCL', 'CAMR', 'INTR', 'OFLG', 'SITE', 'SOND'};
	for (int32 index = 0; index < 12; index++)
	{
		std::unique_ptr<Setting> setting(GetSetting(object.get(), 'COLL', index));
		ASSERT_TRUE(setting) << index;
		EXPECT_EQ(setting->GetSettingIdentifier(), identifiers[index]) << index;
	}

	// Detection shows whether any kind may test the geometry.
	EXPECT_TRUE(static_cast<BooleanSetting *>(std::unique_ptr<Setting>(GetSetting(object.get(), 'COLL', 1)).get())->GetBooleanValue());
	// A checked kind box means that the kind is excluded. A new object excludes sound alone, so
	// this box is checked while detection counts as on.
	EXPECT_TRUE(static_cast<BooleanSetting *>(std::unique_ptr<Setting>(GetSetting(object.get(), 'COLL', 11)).get())->GetBooleanValue());

	Check(object.get(), 'COLL', 'CHAR', true);
	EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionSound | kCollisionCharacter);
	Check(object.get(), 'COLL', 'SOND', false);
	EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionCharacter);

	// Turned off, no query sees it; the kind boxes then change nothing until detection is back.
	Check(object.get(), 'COLL', 'DTCT', false);
	EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionExcludeAll);
	// Both directions are tried because either one could spoil the mask: unchecking would clear a
	// bit of the exclude-all value, and checking would set one.
	Check(object.get(), 'COLL', 'VHCL', false);
	Check(object.get(), 'COLL', 'VHCL', true);
	EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionExcludeAll);
	EXPECT_FALSE(static_cast<BooleanSetting *>(std::unique_ptr<Setting>(GetSetting(object.get(), 'COLL', 1)).get())->GetBooleanValue());

	Check(object.get(), 'COLL', 'DTCT', true);
	// Turning detection back on does not restore the mask from before, which was the character bit
	// alone. It starts with each kind excluded, and the kinds are then let in one by one.
	EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionKindMask);
	Check(object.get(), 'COLL', 'INTR', false);
	EXPECT_EQ(object->GetCollisionExclusionMask(), kCollisionKindMask & ~kCollisionInteraction);
}

TEST(GeometryObjectTest, LevelCountBoundsTheCollisionLevel)
{
	ObjectPointer<PlainGeometryObject> object(new PlainGeometryObject(4));
	ASSERT_EQ(object->GetGeometryLevelCount(), 4);
	// Levels made by a count exist at once but are empty: no vertices and null for each array.
	EXPECT_EQ(object->GetGeometryLevel(3)->GetVertexCount(), 0);
	EXPECT_EQ(object->GetGeometryLevel(3)->GetArray(kArrayPosition), nullptr);

	// A stored level within the levels is kept; one beyond them comes down to the last.
	ASSERT_EQ(Unpack(object.get(), PackedStream().Chunk('CDAT', 8).Word(0).Word(3).Terminator()), kEngineOkay);
	EXPECT_EQ(object->GetCollisionLevel(), 3);

	// Taking away levels must also lower the collision level, here from 3 to 1, because it is used
	// as an index into the levels.
	ASSERT_TRUE(object->SetGeometryLevelCount(2));
	EXPECT_EQ(object->GetGeometryLevelCount(), 2);
	EXPECT_EQ(object->GetCollisionLevel(), 1);

	// The levels may come after the collision data or be missing from it.
	ObjectPointer<PlainGeometryObject> read(new PlainGeometryObject);
	PackedStream twoLevels;
	// The collision level arrives while the object still has no levels. Bounding it right then
	// would give 0; the expected 1 requires that it is bounded after the whole list has been read.
	twoLevels.Chunk('CDAT', 8).Word(0).Word(3);
	LayLevels(twoLevels, {LaidLevel{0, {}, {}}, LaidLevel{0, {}, {}}});
	twoLevels.Terminator();
	ASSERT_EQ(Unpack(read.get(), twoLevels), kEngineOkay);
	EXPECT_EQ(read->GetGeometryLevelCount(), 2);
	EXPECT_EQ(read->GetCollisionLevel(), 1);

	// Without a GLEV chunk the two levels from before remain, so 7 comes down to 1.
	ASSERT_EQ(Unpack(read.get(), PackedStream().Chunk('CDAT', 8).Word(0).Word(7).Terminator()), kEngineOkay);
	EXPECT_EQ(read->GetCollisionLevel(), 1);

	// No levels: the level stays 0, which a reader accepts back.
	ASSERT_TRUE(read->SetGeometryLevelCount(0));
	EXPECT_EQ(read->GetGeometryLevelCount(), 0);
	EXPECT_EQ(read->GetCollisionLevel(), 0);

	// The panel row offers 0 to 3 and keeps the level among the levels.
	std::unique_ptr<Setting> setting(GetSetting(object.get(), 'COLL', 2));
	ASSERT_EQ(setting->GetSettingType(), 'INT ');
	IntegerSetting *level = static_cast<IntegerSetting *>(setting.get());
	EXPECT_EQ(level->GetIntegerValue(), 1);

	// Each pair is a value entered and the level it gives. The object has two levels by now, so 3
	// becomes 1 although the row offers it, and -2 becomes 0.
	const int32 cases[][2] = {{0, 0}, {1, 1}, {3, 1}, {-2, 0}};
	for (const int32 *c : cases)
	{
		level->SetIntegerValue(c[0]);
		object->SetCategorySetting('COLL', level);
		EXPECT_EQ(object->GetCollisionLevel(), c[1]) << c[0];
	}
}

namespace
{
	// Copies the bytes because an offset into a byte array need not be aligned for the type. The
	// caller must keep offset plus the size of the type within the data.
	template <class type> type ReadValue(const Bytes& data, uint32 offset)
	{
		type value;
		memcpy(&value, data.data() + offset, sizeof(type));
		return (value);
	}
}

TEST(GeometryObjectTest, BuffersInterleaveEveryLevelWithOneStride)
{
	// Level 0: positions, normals (left to a controller), texture coordinates and one triangle stored with a
	// fourth value. Level 1: positions and byte colours, one plain triangle.
	LaidLevel fine = {3, {{{kArrayPosition, 3, 12, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}}, {{kArrayNormal, 3, 12, 3}, std::vector<uint32>(9, 0xAA), {}},
		{{kArrayTexcoord, 3, 8, 2}, {11, 12, 13, 14, 15, 16}, {}}, {{kArrayTriangle, 1, 8, 4}, {}, {0, 1, 2, 0x7777}}}, {}};
	// A coarse vertex takes 12 bytes of position and 4 of colour, 16 in all, which is less than
	// the fine vertex. Its triangle runs backwards so that its indices differ from the fine ones.
	LaidLevel coarse = {3, {{{kArrayPosition, 3, 12, 3}, {21, 22, 23, 24, 25, 26, 27, 28, 29}, {}}, {{kArrayColor, 3, 4, 1}, {31, 32, 33}, {}},
		{{kArrayTriangle, 1, 6, 3}, {}, {2, 1, 0}}}, {}};

	ObjectPointer<PlainGeometryObject> object(new PlainGeometryObject(2));
	ASSERT_TRUE(KzTest::BuildLevel(object->GetGeometryLevel(0), fine));
	ASSERT_TRUE(KzTest::BuildLevel(object->GetGeometryLevel(1), coarse));
	// The exclusion has to be set before preprocessing, which fixes the layout. With the normals
	// included, a fine vertex would take 12 + 12 + 8 = 32 bytes instead of 20.
	object->SetVertexExclusionMask(1U << kArrayNormal);
	object->Preprocess();
	ASSERT_TRUE(object->BuffersPrepared());

	// The fine level's 20 bytes set the stride; the coarse level's 16 bytes leave 4 unused in each vertex.
	const VertexBuffer *vertexBuffer = object->GetVertexBuffer();
	EXPECT_EQ(vertexBuffer->GetVertexStride(), 20U);
	// Six vertices, three from each level, at 20 bytes each.
	EXPECT_EQ(vertexBuffer->GetBufferSize(), 120U);
	const GeometryLevel *level0 = object->GetGeometryLevel(0);
	const GeometryLevel *level1 = object->GetGeometryLevel(1);
	EXPECT_EQ(level0->GetAttributeOffset(0), 0U);
	EXPECT_EQ(level0->GetAttributeOffset(2), 12U);
	// The fine level fills 3 * 20 = 60 bytes, so the coarse one begins at 60 and its colours 12
	// bytes later at 72.
	EXPECT_EQ(level1->GetAttributeOffset(0), 60U);
	EXPECT_EQ(level1->GetAttributeOffset(1), 72U);

	Bytes vertex(vertexBuffer->GetBufferSize());
	object->WriteVertexData(vertex.data());
	EXPECT_EQ(ReadValue<uint32>(vertex, 20 + 4), 5U);		// position y of vertex 1
	EXPECT_EQ(ReadValue<uint32>(vertex, 40 + 12), 15U);		// texture s of vertex 2
	EXPECT_EQ(ReadValue<uint32>(vertex, 60 + 20 + 8), 26U);	// coarse position z of vertex 1
	EXPECT_EQ(ReadValue<uint32>(vertex, 72 + 40), 33U);		// coarse colour of vertex 2

	// Three indices to a triangle, each level's at its own offset.
	EXPECT_EQ(level1->GetTriangleOffset(), 6U);
	EXPECT_EQ(object->GetIndexBuffer()->GetBufferSize(), 12U);
	Bytes index(12);
	object->WriteIndexData(index.data());
	// The coarse indices stay 2, 1, 0, counted from the start of their own level, although its
	// vertices come after three others in the shared buffer.
	const uint16 expected[6] = {0, 1, 2, 2, 1, 0};
	EXPECT_EQ(memcmp(index.data(), expected, 12), 0);

	// Released buffers are prepared again; without triangles on level 0 there is no index buffer.
	object->ReleaseBuffers();
	EXPECT_FALSE(object->BuffersPrepared());
	ObjectPointer<PlainGeometryObject> points(new PlainGeometryObject(1));
	ASSERT_TRUE(KzTest::BuildLevel(points->GetGeometryLevel(0), LaidLevel{3, {{{kArrayPosition, 3, 12, 3}, std::vector<uint32>(9, 0), {}}}, {}}));
	points->Preprocess();
	// Three vertices with 12 bytes of position alone.
	EXPECT_EQ(points->GetVertexBuffer()->GetBufferSize(), 36U);
	EXPECT_EQ(points->GetIndexBuffer()->GetBufferSize(), 0U);
}

TEST(GeometryObjectTest, FactoryBuildsMeshObjects)
{
	for (bool foreign : {false, true})
	{
		PackedStream mesh(foreign);
		mesh.Word(kGeometryMesh);
		Unpacker meshData = mesh.Read();
		ObjectPointer<GeometryObject> object(GeometryObject::Construct(meshData));
		ASSERT_TRUE(object);
		EXPECT_EQ(object->GetGeometryType(), kGeometryMesh);
		// The factory looks at the type word without consuming it, so all four bytes are still
		// there for whoever reads next.
		EXPECT_EQ(meshData.GetRemainingSize(), 4U);

		PackedStream unknown(foreign);
		unknown.Word('ZZZZ');
		Unpacker unknownData = unknown.Read();
		EXPECT_FALSE(GeometryObject::Construct(unknownData));
	}
}
