/*
 * Checks space objects and space nodes: the records they write and read, the settings they offer,
 * and what zones, sound rooms and visibility tests make of them. A table of cases, one for each
 * kind, supplies an object, its expected bytes laid out by hand, and a field check, so the
 * table-driven tests run the same steps for fog, shadow, ambient and acoustics. The byte layouts
 * come from PackedStream rather than from the code under test, so a matching mistake in writer and
 * reader still shows. Object tests run without a world manager; tests that build zones and nodes
 * use the fixture, which creates one.
 */
#include "world/Space.h"

#include "devices/SoundMgr.h"
#include "math/MathExpect.h"
#include "PackedTree.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/Manipulator.h"
#include "world/Region.h"
#include "world/WorldMgr.h"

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
	// Holds the object for the length of a scope, so that a test left early by a failed ASSERT
	// still lets go of it.
	typedef KzTest::ObjectPointer<SpaceObject> SpacePointer;

	// Must stay at 20 or above: the table lays the box size as bare floats, which is the form read
	// from version 20 on.
	constexpr uint32 kCurrentVersion = 21;

	// Three different lengths, so that swapped axes fail the comparison.
	const Vector3D kBoxSize(2.0F, 3.0F, 4.0F);

	// What the tree reader does with an object record: construct by type, move past the subtype, unpack.
	SpacePointer ConstructAndUnpack(Unpacker& data)
	{
		// Null comes back for an unknown kind or for a record cut too early. That is passed on
		// without a failure, because the tests on cut records expect it and look at the unpacker's
		// result instead.
		Object *object = Object::Construct(data);
		if (!object)
		{
			return (nullptr);
		}

		EXPECT_EQ(object->GetObjectType(), kObjectSpace);
		// Construct looks at the subtype but leaves the cursor on it, so its four bytes must be
		// passed over before Unpack, which starts at the type's own data.
		data.Skip(4);
		object->Unpack(data, 0);
		return (SpacePointer(static_cast<SpaceObject *>(object)));
	}

	// Builds the fog that CheckFog expects and LayFogChunks describes; a value changed here must
	// change in both of those too. The caller takes over the returned object.
	FogSpaceObject *MakeFog(uint32 exclusion)
	{
		FogSpaceObject *fog = new FogSpaceObject(Vector2D(5.0F, 6.0F));
		fog->SetFogFlags(kFogCameraBarrier);
		fog->SetFogColor(ColorRGBA(0.5F, 0.25F, 0.125F, 1.0F));
		fog->SetFogDensity(0.2F);
		fog->SetFogFunction(kFogFunctionLinear);
		fog->SetExclusionMask(exclusion);
		return (fog);
	}

	// Lays only the chunks. The type words and the two plate floats must already be in the stream.
	// Chunk order matters, since the bytes are compared one for one with what the object packs.
	void LayFogChunks(PackedStream& s, uint32 exclusion)
	{
		s.Chunk('FLAG', 4).Word(kFogCameraBarrier);
		// The 20 bytes are five floats of 4 bytes: the four colour components and then the
		// density.
		s.Chunk('PARM', 20).Float(0.5F).Float(0.25F).Float(0.125F).Float(1.0F).Float(0.2F);
		s.Chunk('FUNC', 4).Word(kFogFunctionLinear);
		// A mask of zero is expressed by leaving the chunk out, so the reader has to end up with
		// zero when it finds none.
		if (exclusion != 0)
		{
			s.Chunk('EXCL', 4).Word(exclusion);
		}

		s.Terminator();
	}

	// The object must be a fog space, as the cast does not check it. Exact comparison is right
	// even for 0.2, because the same float goes in and comes out with no arithmetic between.
	void CheckFog(const SpaceObject *object, uint32 exclusion)
	{
		const FogSpaceObject *fog = static_cast<const FogSpaceObject *>(object);
		EXPECT_EQ(fog->GetPlateSize().x, 5.0F);
		EXPECT_EQ(fog->GetPlateSize().y, 6.0F);
		EXPECT_EQ(fog->GetFogFlags(), kFogCameraBarrier);
		EXPECT_EQ(fog->GetFogColor().green, 0.25F);
		EXPECT_EQ(fog->GetFogDensity(), 0.2F);
		EXPECT_EQ(fog->GetFogFunction(), kFogFunctionLinear);
		EXPECT_EQ(fog->GetExclusionMask(), exclusion);
	}

	// One kind: an object with data in every field, its record as a writer lays it out after the type data,
	// and a check of an object read back.
	struct SpaceCase
	{
		const char									*label;
		uint32										spaceType;
		// Returns a new object on each call, which the caller must take over, so no test sees
		// another's changes.
		std::function<SpaceObject *(void)>			make;
		// Writes what follows the two type words, up to and including the terminator.
		std::function<void(PackedStream&)>			lay;
		// Used on the made object, the one read back, its copy and the one whose settings were
		// reapplied, so it may test only what survives all four.
		std::function<void(const SpaceObject *)>	check;
	};

	void LayBox(PackedStream& s)
	{
		s.Float(kBoxSize.x).Float(kBoxSize.y).Float(kBoxSize.z);
	}

	void CheckBox(const SpaceObject *object)
	{
		float size[Volume::kMaxVolumeSize];
		// Fatal on purpose: with another count, some of the floats compared below would never have
		// been written. ASSERT leaves only this helper, and the calling test goes on.
		ASSERT_EQ(object->GetObjectSize(size), 3);
		EXPECT_TRUE(Near(Vector3D(size[0], size[1], size[2]), kBoxSize));
	}

	// Built at the first call and shared by the tests after that. A new kind of space gets its
	// byte order, truncation and settings tests by adding one entry here.
	const std::vector<SpaceCase>& GetSpaceCases(void)
	{
		static const std::vector<SpaceCase> cases =
		{
			{"fog", kSpaceFog,
				[]() -> SpaceObject * { return (MakeFog(kFogExcludeReflection | kFogExcludeCamera)); },
				[](PackedStream& s) { s.Float(5.0F).Float(6.0F); LayFogChunks(s, kFogExcludeReflection | kFogExcludeCamera); },
				[](const SpaceObject *object) { CheckFog(object, kFogExcludeReflection | kFogExcludeCamera); }},

			{"shadow", kSpaceShadow,
				[]() -> SpaceObject * { return (new ShadowSpaceObject(kBoxSize)); },
				[](PackedStream& s) { LayBox(s); s.Terminator(); },
				[](const SpaceObject *object) { CheckBox(object); }},

			// A name of 10 characters: the chunk is (10 with its low two bits cleared) + 8 bytes.
			{"ambient", kSpaceAmbient,
				[]() -> SpaceObject *
				{
					AmbientSpaceObject *ambient = new AmbientSpaceObject(kBoxSize, 16, 32, 64, "amb/hall-1");
					ambient->SetAmbientFlags(0);
					ambient->SetAmbientRadius(2.5F);
					ambient->SetAmbientExponent(3.0F);
					return (ambient);
				},
				[](PackedStream& s)
				{
					LayBox(s);
					s.Chunk('AMBT', 16).Text("amb/hall-1");
					s.Chunk('FLAG', 4).Word(0).Chunk('SRAD', 4).Float(2.5F).Chunk('OEXP', 4).Float(3.0F);
					// Width, height and depth differ, so a reader that mixes them up fails the
					// check.
					s.Chunk('TXTR', 12).Word(16).Word(32).Word(64).Terminator();
				},
				[](const SpaceObject *object)
				{
					CheckBox(object);
					const AmbientSpaceObject *ambient = static_cast<const AmbientSpaceObject *>(object);
					EXPECT_STREQ(ambient->GetAmbientMapName(), "amb/hall-1");
					EXPECT_EQ(ambient->GetAmbientFlags(), 0U);
					EXPECT_EQ(ambient->GetAmbientRadius(), 2.5F);
					EXPECT_EQ(ambient->GetAmbientExponent(), 3.0F);
					EXPECT_EQ(ambient->GetTextureWidth(), 16);
					EXPECT_EQ(ambient->GetTextureHeight(), 32);
					EXPECT_EQ(ambient->GetTextureDepth(), 64);
				}},

			{"acoustics", kSpaceAcoustics,
				[]() -> SpaceObject *
				{
					AcousticsSpaceObject *acoustics = new AcousticsSpaceObject(kBoxSize);
					acoustics->SetReflectionVolume(1.5F);
					acoustics->SetReflectionHFRatio(0.25F);
					acoustics->SetReverbDecayTime(1200.0F);
					acoustics->SetAbsorptionFactor(0.75F);
					return (acoustics);
				},
				[](PackedStream& s)
				{
					LayBox(s);
					s.Chunk('REFL', 8).Float(1.5F).Float(0.25F).Chunk('RVRB', 4).Float(1200.0F);
					s.Chunk('ABSP', 4).Float(0.75F).Terminator();
				},
				[](const SpaceObject *object)
				{
					CheckBox(object);
					const AcousticsSpaceObject *acoustics = static_cast<const AcousticsSpaceObject *>(object);
					// Near: the settings store hundredths and thousandths.
					EXPECT_NEAR(acoustics->GetReflectionVolume(), 1.5F, 1.0e-5F);
					EXPECT_NEAR(acoustics->GetReflectionHFRatio(), 0.25F, 1.0e-5F);
					EXPECT_NEAR(acoustics->GetReverbDecayTime(), 1200.0F, 1.0e-3F);
					EXPECT_NEAR(acoustics->GetAbsorptionFactor(), 0.75F, 1.0e-5F);
				}}
		};

		return (cases);
	}

	// Puts the object type and the subtype in front of the case's data, which is the full record
	// as PackBytes returns it. With foreign set, the values are laid in the other byte order.
	PackedStream LaySpace(const SpaceCase& c, bool foreign)
	{
		PackedStream s(foreign);
		s.Word(kObjectSpace).Word(c.spaceType);
		c.lay(s);
		return (s);
	}

	// The category of an object's settings is its own space type. The setting returned is new and
	// belongs to the caller.
	Setting *GetSetting(const SpaceObject *object, int32 index, uint32 flags = 0)
	{
		return (object->GetCategorySetting(object->GetSpaceType(), index, flags));
	}

	// Every setting the object offers, applied back in index order as a panel does.
	void ApplyAllSettings(SpaceObject *object)
	{
		int32 count = object->GetCategorySettingCount(object->GetSpaceType());
		// All settings are fetched before the first is applied, so none of them shows a value
		// already altered by applying another.
		std::vector<std::unique_ptr<Setting>> settings;
		for (int32 index = 0; index < count; index++)
		{
			settings.emplace_back(GetSetting(object, index));
		}

		for (const std::unique_ptr<Setting>& setting : settings)
		{
			ASSERT_TRUE(setting);
			object->SetCategorySetting(object->GetSpaceType(), setting.get());
		}
	}

	// The index must name an integer setting that exists, since neither the pointer nor the cast
	// is checked.
	int32 ShownInteger(const SpaceObject *object, int32 index)
	{
		std::unique_ptr<Setting> setting(GetSetting(object, index));
		return (static_cast<const IntegerSetting *>(setting.get())->GetIntegerValue());
	}

	// The world manager reads the zone objects of the trees.
	class SpaceTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				// The trees are locals of the test bodies, so they are destroyed before TearDown
				// deletes the manager they rely on.
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
			}
	};
}

TEST(SpaceObjectTest, EachKindWritesItsRecordAndReadsItInEitherByteOrder)
{
	for (const SpaceCase& c : GetSpaceCases())
	{
		SCOPED_TRACE(c.label);
		SpacePointer object(c.make());
		EXPECT_EQ(object->GetSpaceType(), c.spaceType);
		c.check(object.get());
		// Writing is compared in native order only; the loop below reads both orders.
		EXPECT_EQ(KzTest::PackBytes(object.get()), LaySpace(c, false).bytes);

		for (bool foreign : {false, true})
		{
			SCOPED_TRACE(foreign ? "foreign" : "native");
			PackedStream laid = LaySpace(c, foreign);
			// The size ~0U asks for the whole record; the truncation test passes smaller sizes
			// here.
			Unpacker data = laid.Read(~0U, kCurrentVersion);
			SpacePointer read = ConstructAndUnpack(data);
			ASSERT_TRUE(read);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Nothing may be left over: a reader that stopped before the terminator would put the
			// next object of a file out of step.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			EXPECT_EQ(read->GetSpaceType(), c.spaceType);
			c.check(read.get());

			// The copy has to carry every field the check looks at, including those that came from
			// chunks.
			SpacePointer copy(static_cast<SpaceObject *>(read->Replicate()));
			ASSERT_TRUE(copy);
			c.check(copy.get());
		}
	}
}

TEST(SpaceObjectTest, EveryCutOfARecordIsRefused)
{
	for (const SpaceCase& c : GetSpaceCases())
	{
		SCOPED_TRACE(c.label);
		PackedStream laid = LaySpace(c, false);
		// Runs through every shorter length, from no bytes at all to one byte short. The full
		// length is left out because it is valid. Even a cut inside the final terminator has to be
		// reported.
		for (uint32 size = 0; size < laid.Size(); size++)
		{
			Unpacker data = laid.Read(size, kCurrentVersion);
			SpacePointer object = ConstructAndUnpack(data);
			// The object may be null or half read here; only the result tells that the record was
			// bad.
			EXPECT_NE(data.GetResult(), kEngineOkay) << size;
		}
	}
}

TEST(SpaceObjectTest, FactoryLeavesTheCursorOnTheSubtypeAndRefusesUnknownTypes)
{
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		PackedStream s(foreign);
		s.Word(kObjectSpace).Word(kSpaceAcoustics);
		Unpacker data = s.Read(~0U, kCurrentVersion);
		SpacePointer object(static_cast<SpaceObject *>(Object::Construct(data)));
		ASSERT_TRUE(object);
		EXPECT_EQ(object->GetSpaceType(), kSpaceAcoustics);
		// The four bytes left are the subtype, which ConstructAndUnpack relies on when it skips
		// them.
		EXPECT_EQ(data.GetRemainingSize(), 4U);

		// 'FOG ' read in the wrong order names no kind.
		PackedStream unknown(foreign);
		unknown.Word(kObjectSpace).Word(' GOF');
		Unpacker unknownData = unknown.Read(~0U, kCurrentVersion);
		EXPECT_EQ(Object::Construct(unknownData), nullptr);
		// An unknown kind is not damaged data: the result stays okay and the null pointer is the
		// only sign, so callers have to test both.
		EXPECT_EQ(unknownData.GetResult(), kEngineOkay);
	}

	PackedStream cut;
	// The object type alone, without a subtype to choose the kind by. Unlike an unknown kind, this
	// is reported as truncation.
	cut.Word(kObjectSpace);
	Unpacker cutData = cut.Read(~0U, kCurrentVersion);
	EXPECT_EQ(Object::Construct(cutData), nullptr);
	EXPECT_EQ(cutData.GetResult(), kPackDataTruncated);
}

TEST(SpaceObjectTest, FogWithoutExclusionWritesNoExclusionChunk)
{
	SpacePointer fog(MakeFog(0));
	PackedStream expect;
	expect.Word(kObjectSpace).Word(kSpaceFog).Float(5.0F).Float(6.0F);
	LayFogChunks(expect, 0);
	EXPECT_EQ(KzTest::PackBytes(fog.get()), expect.bytes);

	// Reading the record without the chunk must give a mask of zero again.
	Unpacker data = expect.Read(~0U, kCurrentVersion);
	SpacePointer read = ConstructAndUnpack(data);
	ASSERT_TRUE(read);
	CheckFog(read.get(), 0);
}

TEST(SpaceObjectTest, SizeIsWrappedInChunkHeadersBeforeVersion20)
{
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		PackedStream old(foreign);
		old.Word(kObjectSpace).Word(kSpaceShadow).Chunk('SIZE', 12);
		LayBox(old);
		// Two terminators: the first ends the chunk list around the size, the second ends the
		// shadow's own, empty list.
		old.Terminator().Terminator();

		// Versions 19 and 20 are the two sides of the format change, so a comparison off by one in
		// the reader fails one of the halves.
		Unpacker oldData = old.Read(~0U, 19);
		SpacePointer read = ConstructAndUnpack(oldData);
		ASSERT_TRUE(read);
		EXPECT_EQ(oldData.GetResult(), kEngineOkay);
		EXPECT_EQ(oldData.GetRemainingSize(), 0U);
		CheckBox(read.get());

		PackedStream current(foreign);
		current.Word(kObjectSpace).Word(kSpaceShadow);
		LayBox(current);
		current.Terminator();
		Unpacker currentData = current.Read(~0U, 20);
		read = ConstructAndUnpack(currentData);
		ASSERT_TRUE(read);
		EXPECT_EQ(currentData.GetResult(), kEngineOkay);
		EXPECT_EQ(currentData.GetRemainingSize(), 0U);
		CheckBox(read.get());
	}
}

TEST(SpaceObjectTest, AmbientMapNamesThatCouldLeaveTheResourceFoldersAreRefused)
{
	struct NameCase
	{
		const char		*label;
		std::string		name;
		EngineResult	expect;
	};

	// The last two names stand on either side of the limit: 95 characters pass and 96 are refused.
	const NameCase cases[] =
	{
		{"climbing out", "../../etc/x", kPackDataInvalid},
		{"absolute", "/etc/passwd", kPackDataInvalid},
		{"longer than a resource name", std::string(96, 'n'), kPackDataInvalid},
		{"longest resource name", std::string(95, 'n'), kEngineOkay}
	};

	for (const NameCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		PackedStream s;
		s.Word(kObjectSpace).Word(kSpaceAmbient);
		LayBox(s);
		s.Chunk('AMBT', Packer::GetStringSize(c.name.c_str())).Text(c.name.c_str()).Terminator();
		Unpacker data = s.Read(~0U, kCurrentVersion);
		SpacePointer read = ConstructAndUnpack(data);
		// A refused name still leaves an object behind; the refusal shows in the unpacker's
		// result.
		ASSERT_TRUE(read);
		EXPECT_EQ(data.GetResult(), c.expect);

		AmbientSpaceObject ambient(kBoxSize, 8, 8, 8, "amb/a");
		// The setter applies the same rule as the reader. It returns false for a refused name and
		// keeps the old one, here "amb/a".
		EXPECT_EQ(ambient.SetAmbientMap(c.name.c_str()), c.expect == kEngineOkay);
		EXPECT_STREQ(ambient.GetAmbientMapName(), (c.expect == kEngineOkay) ? c.name.c_str() : "amb/a");
	}

	// Without the map or the stand-in there are no textures, and nothing breaks.
	AmbientSpaceObject ambient(kBoxSize, 8, 8, 8, "amb/none");
	EXPECT_EQ(ambient.GetAmbientTexture(0), nullptr);
	EXPECT_EQ(ambient.GetAmbientTexture(1), nullptr);
}

TEST(SpaceObjectTest, OpaqueDistanceFollowsTheBrightestColourComponent)
{
	struct OpaqueCase
	{
		ColorRGBA	color;
		float		expect;
	};

	// The logarithm's argument falls evenly from 256 for black to 32 for a brightest component of
	// 1, so 0.5 gives 256 - 224 * 0.5 = 144. Alpha takes no part: black with alpha 1 still gives
	// 256. The divisor 0.05 is the default density.
	const OpaqueCase cases[] =
	{
		{ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F), logf(256.0F) / 0.05F},
		{ColorRGBA(0.0F, 1.0F, 0.5F, 1.0F), logf(32.0F) / 0.05F},
		{ColorRGBA(0.5F, 0.0F, 0.0F, 0.0F), logf(144.0F) / 0.05F}
	};

	for (const OpaqueCase& c : cases)
	{
		FogSpaceObject fog(Vector2D(1.0F, 1.0F));
		fog.SetFogColor(c.color);
		EXPECT_NEAR(fog.GetOpaqueDistance(), c.expect, 1.0e-3F);
	}

	FogSpaceObject fog(Vector2D(1.0F, 1.0F));
	// White has a brightest component of 1, so this is ln(32) / 0.05 = 3.46574 / 0.05 = 69.3147.
	EXPECT_NEAR(fog.GetOpaqueDistance(), 69.3147F, 1.0e-3F) << "white fog of the default density";
}

TEST(SpaceObjectTest, SettingsShowAndStoreTheFieldsOfEachKind)
{
	// Applied back unchanged, the settings keep every value.
	for (const SpaceCase& c : GetSpaceCases())
	{
		SCOPED_TRACE(c.label);
		SpacePointer object(c.make());
		int32 count = object->GetCategorySettingCount(object->GetSpaceType());
		// A kind without settings must not offer an empty category; the shadow space is that case.
		EXPECT_EQ(object->GetCategoryCount(), (count != 0) ? 1 : 0);
		if (count != 0)
		{
			ApplyAllSettings(object.get());
			c.check(object.get());
		}
	}

	FogSpaceObject fog(Vector2D(1.0F, 1.0F));
	EXPECT_EQ(fog.GetCategorySettingCount(kSpaceFog), 11);
	// The second argument is the chosen menu item; item 1 stands for the linear function.
	MenuSetting linear('FUNC', 1, nullptr, 2);
	fog.SetCategorySetting(kSpaceFog, &linear);
	EXPECT_EQ(fog.GetFogFunction(), kFogFunctionLinear);
	BooleanSetting occlusion('OCCL', true, nullptr);
	BooleanSetting refraction('REFR', true, nullptr);
	fog.SetCategorySetting(kSpaceFog, &occlusion);
	fog.SetCategorySetting(kSpaceFog, &refraction);
	// Each checkbox must set its own bit and no other: one goes to the fog flags, the other to the
	// exclusion mask.
	EXPECT_EQ(fog.GetFogFlags(), kFogOcclusionInhibit);
	EXPECT_EQ(fog.GetExclusionMask(), kFogExcludeRefraction);
	TextSetting density('DENS', "0.125", nullptr, 15);
	fog.SetCategorySetting(kSpaceFog, &density);
	EXPECT_EQ(fog.GetFogDensity(), 0.125F);

	AcousticsSpaceObject acoustics(kBoxSize);
	EXPECT_EQ(ShownInteger(&acoustics, 4), 0) << "the default absorption";
	EXPECT_EQ(ShownInteger(&acoustics, 1), 100);
	EXPECT_EQ(ShownInteger(&acoustics, 2), 50);
	// The panel's number is not the factor itself: 0 is shown for the default, and 100 stores a
	// factor of 0.9.
	IntegerSetting absorption('ABSP', 100, nullptr, 0, 100, 1);
	acoustics.SetCategorySetting(kSpaceAcoustics, &absorption);
	EXPECT_NEAR(acoustics.GetAbsorptionFactor(), 0.9F, 1.0e-6F);
	// The panel's value is multiplied by 1000 for storage: 2.5 becomes 2500.
	FloatSetting decay('RVBT', 2.5F, nullptr, 0.0F, 4.0F, 0.01F);
	acoustics.SetCategorySetting(kSpaceAcoustics, &decay);
	EXPECT_EQ(acoustics.GetReverbDecayTime(), 2500.0F);

	AmbientSpaceObject ambient(kBoxSize, 8, 8, 8, "amb/a");
	TextSetting radius('SRAD', "0.1", nullptr, 15);
	ambient.SetCategorySetting(kSpaceAmbient, &radius);
	// The typed 0.1 has to come out as the smallest radius the class allows.
	EXPECT_EQ(ambient.GetAmbientRadius(), AmbientSpaceObject::kMinAmbientRadius);
	// 256 lies above the setting's limit of 128. Such a width is ignored rather than clamped, so
	// the 8 stays until the valid 64 arrives.
	PowerTwoSetting badWidth('WIDE', 256, nullptr, 2, 128);
	PowerTwoSetting width('WIDE', 64, nullptr, 2, 128);
	ambient.SetCategorySetting(kSpaceAmbient, &badWidth);
	EXPECT_EQ(ambient.GetTextureWidth(), 8);
	ambient.SetCategorySetting(kSpaceAmbient, &width);
	EXPECT_EQ(ambient.GetTextureWidth(), 64);

	// Panels that edit several objects at once get no ambient or acoustics settings and no fog function.
	EXPECT_EQ(GetSetting(&ambient, 1, Configurable::kConfigureMultiple), nullptr);
	EXPECT_EQ(GetSetting(&acoustics, 1, Configurable::kConfigureMultiple), nullptr);
	EXPECT_EQ(GetSetting(&fog, 3, Configurable::kConfigureMultiple), nullptr);
	std::unique_ptr<Setting> color(GetSetting(&fog, 1, Configurable::kConfigureMultiple));
	EXPECT_TRUE(color);

	ShadowSpaceObject shadow(kBoxSize);
	EXPECT_EQ(shadow.GetCategoryCount(), 0);
}

TEST_F(SpaceTest, SpaceNodesTravelInTreesInEitherByteOrder)
{
	InfiniteZone root;
	ZoneObject *rootObject = new InfiniteZoneObject;
	root.SetObject(rootObject);
	// The node holds its own reference after SetObject, so the one from new is given up here.
	rootObject->Release();

	FogSpace *fog = new FogSpace(Vector2D(5.0F, 6.0F));
	root.AppendSubnode(fog);
	root.AppendSubnode(new ShadowSpace(kBoxSize));
	// Reversing each word of the tree gives the other order's data; a map name that reads the same both ways
	// keeps that true for its text.
	root.AppendSubnode(new AmbientSpace(kBoxSize, 4, 8, 16, "abba"));
	root.AppendSubnode(new AcousticsSpace(kBoxSize));

	// A second node shares the fog object.
	FogSpace *shared = new FogSpace;
	// Both nodes now refer to one object, which the tree must restore as one object and not as two
	// equal ones.
	shared->SetObject(fog->GetObject());
	root.AppendSubnode(shared);

	KzTest::TreeBytes data = KzTest::PackMemoryForm(&root);
	const uint32 expectType[5] = {kSpaceFog, kSpaceShadow, kSpaceAmbient, kSpaceAcoustics, kSpaceFog};
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(read);

		std::vector<Node *> nodes = KzTest::PreOrder(read.get());
		// The root and its five subnodes. Pre-order puts the root at index 0, hence the i + 1
		// below.
		ASSERT_EQ(nodes.size(), 6U);
		for (int32 i = 0; i < 5; i++)
		{
			ASSERT_EQ(nodes[i + 1]->GetNodeType(), kNodeSpace);
			Space *space = static_cast<Space *>(nodes[i + 1]);
			EXPECT_EQ(space->GetSpaceType(), expectType[i]);
			ASSERT_TRUE(space->GetObject());
		}

		// Compares pointers, not contents: this is what proves that sharing survived the trip.
		EXPECT_EQ(static_cast<Space *>(nodes[5])->GetObject(), static_cast<Space *>(nodes[1])->GetObject());
		const AmbientSpaceObject *ambient = static_cast<const AmbientSpaceObject *>(static_cast<Space *>(nodes[3])->GetObject());
		EXPECT_EQ(ambient->GetTextureDepth(), 16);
		EXPECT_STREQ(ambient->GetAmbientMapName(), "abba");
	}

	KzTest::ExpectDamageHandled(data, {0U, 1U, 0xFFFFFFFFU, (uint32) kSpaceAmbient, (uint32) kSpaceFog});
}

TEST_F(SpaceTest, NodeFactoryRefusesUnknownSpaceTypes)
{
	PackedStream unknown;
	unknown.Word(kNodeSpace).Word('XXXX');
	Unpacker data = unknown.Read();
	EXPECT_EQ(Node::Create(data), nullptr);

	PackedStream known;
	known.Word(kNodeSpace).Word(kSpaceShadow);
	Unpacker knownData = known.Read();
	std::unique_ptr<Node> node(Node::Create(knownData));
	ASSERT_TRUE(node);
	EXPECT_EQ(static_cast<Space *>(node.get())->GetSpaceType(), kSpaceShadow);
	// The factory makes a bare node; the object is attached only when the node's data is read. As
	// with objects, the cursor stays on the subtype, which leaves 4 bytes.
	EXPECT_EQ(node->GetObject(), nullptr);
	EXPECT_EQ(knownData.GetRemainingSize(), 4U);
}

TEST_F(SpaceTest, ZonesGetTheirFogAmbientAndAcousticsSpaces)
{
	InfiniteZone root;
	BoxZone *zone = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	root.AppendSubnode(zone);
	FogSpace *fog = new FogSpace(Vector2D(2.0F, 3.0F));
	AmbientSpace *ambient = new AmbientSpace(kBoxSize, 8, 8, 8, "amb/a");
	AcousticsSpace *acoustics = new AcousticsSpace(kBoxSize);
	ShadowSpace *shadow = new ShadowSpace(kBoxSize);
	zone->AppendSubnode(fog);
	zone->AppendSubnode(ambient);
	zone->AppendSubnode(acoustics);
	zone->AppendSubnode(shadow);

	// This pass ties the spaces to the zone around them: fog through the zone's list, ambient and
	// acoustics through its connectors.
	root.Preprocess();
	ASSERT_EQ(zone->GetFogSpaceList()->First(), fog->GetZoneLink());
	EXPECT_EQ(zone->GetFogSpaceList()->First()->GetNode(), fog);
	EXPECT_EQ(zone->GetFogSpaceList()->First()->Next(), nullptr);
	EXPECT_EQ(zone->GetConnectedNode(kZoneConnectorAmbient), ambient);
	EXPECT_EQ(zone->GetAmbientEnvironment()->ambientSpaceObject, ambient->GetObject());
	EXPECT_EQ(zone->GetAmbientEnvironment()->ambientSpaceTransform, &ambient->GetWorldTransform());
	EXPECT_EQ(zone->GetConnectedNode(kZoneConnectorAcoustics), acoustics);
	// The fog belongs to the nearest zone above it, so the root gets nothing although the fog is
	// below it too.
	EXPECT_EQ(root.GetFogSpaceList()->First(), nullptr);

	// Prepared again, the zone finds its ambient space connected and renders with it.
	root.Preprocess();
	EXPECT_EQ(zone->GetAmbientEnvironment()->ambientMode, kAmbientSpace);
	// A second pass must not enter the fog twice.
	EXPECT_EQ(zone->GetFogSpaceList()->First()->Next(), nullptr);

	// A space of another kind on the ambient connector gives no ambient space.
	zone->SetConnectedNode(kZoneConnectorAmbient, shadow);
	root.Preprocess();
	// Even with the shadow put on the connector, the environment holds the ambient space's object
	// when the pass is over. The mode is therefore what the fog step below looks at.
	EXPECT_EQ(zone->GetAmbientEnvironment()->ambientSpaceObject, ambient->GetObject());
	zone->SetConnectedNode(kZoneConnectorAmbient, fog);
	root.Preprocess();
	EXPECT_EQ(zone->GetAmbientEnvironment()->ambientMode, kAmbientColor);

	// Detaching must also take the fog out of the zone's list, or the list would point to a
	// deleted node. Once detached it is no longer the tree's to delete, so the test does it.
	fog->Detach();
	EXPECT_EQ(zone->GetFogSpaceList()->First(), nullptr);
	delete fog;
}

TEST_F(SpaceTest, AcousticsSpaceBuildsItsRoomOutsideTheEditor)
{
	InfiniteZone root;
	AcousticsSpace *acoustics = new AcousticsSpace(kBoxSize);
	root.AppendSubnode(acoustics);
	AcousticsSpaceObject *object = static_cast<AcousticsSpaceObject *>(acoustics->GetObject());

	// A manipulator marks a node as being edited, and such a node must not get a sound room.
	acoustics->SetManipulator(new Manipulator(acoustics));
	root.Preprocess();
	EXPECT_EQ(acoustics->GetSoundRoom(), nullptr);

	acoustics->SetManipulator(nullptr);
	root.Preprocess();
	SoundRoom *room = acoustics->GetSoundRoom();
	ASSERT_TRUE(room);
	EXPECT_TRUE(Near(room->GetRoomSize(), kBoxSize));
	// The defaults of a new acoustics object: the gain of 1 and damping of 0.5 match the 100 and
	// 50 its settings show.
	EXPECT_EQ(room->GetReflectionGain(), 1.0F);
	EXPECT_EQ(room->GetDampingFactor(), 0.5F);
	EXPECT_EQ(room->GetAttenuationBase(), 1.0F);
	EXPECT_GT(room->GetDecayFactor(), 0.0F);

	// Preparing again refreshes the same room from the object.
	float size[3] = {1.0F, 1.0F, 1.0F};
	object->SetObjectSize(size);
	object->SetReverbDecayTime(0.0F);
	object->SetAbsorptionFactor(0.5F);
	root.Preprocess();
	// The same pointer as before: the room is updated in place, not replaced.
	EXPECT_EQ(acoustics->GetSoundRoom(), room);
	EXPECT_TRUE(Near(room->GetRoomSize(), Vector3D(1.0F, 1.0F, 1.0F)));
	// A decay time of zero must give a factor of exactly zero.
	EXPECT_EQ(room->GetDecayFactor(), 0.0F);
	EXPECT_EQ(room->GetAttenuationBase(), 0.5F);

	std::unique_ptr<Node> copy(acoustics->Replicate());
	// The copy shares the object but not the room, since it has not been through Preprocess
	// itself.
	EXPECT_EQ(static_cast<AcousticsSpace *>(copy.get())->GetSoundRoom(), nullptr);
	EXPECT_EQ(static_cast<AcousticsSpace *>(copy.get())->GetObject(), object);
}

TEST_F(SpaceTest, FogSpaceFollowsItsTransformWithItsCornersAndBounds)
{
	InfiniteZone root;
	FogSpace *fog = new FogSpace(Vector2D(2.0F, 4.0F));
	Transform4D transform;
	transform.SetRotationAboutZ(K::pi * 0.5F);
	transform.SetTranslation(Point3D(1.0F, 2.0F, 3.0F));
	fog->SetNodeTransform(transform);
	root.AppendSubnode(fog);
	root.Preprocess();
	// Corners and bounds are in world space, so the tree is prepared and updated before they are
	// read.
	root.Update();

	// The node's x axis points along world y, and its y axis along world -x.
	const Point3D *corner = fog->GetWorldCornerArray();
	EXPECT_TRUE(Near(corner[0], Point3D(1.0F, 2.0F, 3.0F)));
	EXPECT_TRUE(Near(corner[1], Point3D(1.0F, 4.0F, 3.0F)));
	EXPECT_TRUE(Near(corner[2], Point3D(-3.0F, 4.0F, 3.0F)));
	EXPECT_TRUE(Near(corner[3], Point3D(-3.0F, 2.0F, 3.0F)));

	const BoundingSphere *sphere = fog->GetBoundingSphere();
	ASSERT_TRUE(sphere);
	EXPECT_TRUE(Near(sphere->center, Point3D(-1.0F, 3.0F, 3.0F)));
	// Half the diagonal of the 2 by 4 rectangle: sqrt(4 + 16) / 2 = sqrt(5), about 2.236.
	EXPECT_NEAR(sphere->radius, sqrtf(5.0F), 1.0e-5F);

	// The rectangle, not its sphere, decides: a plane that keeps the sphere's edge but no corner hides it.
	std::unique_ptr<Region> region(new Region);
	// Keeps x above 1.1. The sphere's centre at x = -1 is 2.1 outside, less than its radius of
	// 2.236, so the sphere counts as visible. The corners reach only x = 1, so the rectangle does
	// not.
	region->AddPlane(Vector4D(1.0F, 0.0F, 0.0F, -1.1F));
	EXPECT_TRUE(region->SphereVisible(sphere->center, sphere->radius));
	EXPECT_FALSE(fog->Visible(region.get()));
	std::unique_ptr<Region> wide(new Region);
	wide->AddPlane(Vector4D(1.0F, 0.0F, 0.0F, 0.0F));
	EXPECT_TRUE(fog->Visible(wide.get()));

	// Occluded as soon as one occluder of the chain holds the whole rectangle, which lies at z = 3.
	RegionList occluders;
	// The first round tests an empty chain, the second a chain holding only the region above z =
	// 5, which the rectangle is outside. The region above z = 2 then contains it, and although it
	// is second in the chain it must be found.
	for (float floor : {5.0F, 2.0F})
	{
		EXPECT_FALSE(fog->Occluded(occluders.First())) << floor;
		Region *occluder = new Region;
		occluder->AddPlane(Vector4D(0.0F, 0.0F, 1.0F, -floor));
		occluders.Append(occluder);
	}

	EXPECT_TRUE(fog->Occluded(occluders.First()));

	std::unique_ptr<Node> copy(fog->Replicate());
	EXPECT_EQ(static_cast<FogSpace *>(copy.get())->GetObject(), fog->GetObject());
}
