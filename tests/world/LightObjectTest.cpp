/*
 * Checks the kinds of light object against a byte format laid out by hand: what they pack, what
 * the factory and Unpack make of it in either byte order, and how they answer cut, unknown or
 * refused data. A shared case table gives each kind a maker, a layout and a check, and helpers
 * turn a layout into an Unpacker and then into an object. Later tests cover replicas, sizes and
 * the settings a panel reads and applies. Settings are fetched by index but applied by identifier.
 */
#include "world/LightObject.h"
#include "support/ObjectPointer.h"

#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	// Holds the one reference a new light starts with. It ends through ReleaseObject, not delete,
	// since objects are reference counted.
	typedef std::unique_ptr<LightObject, KzTest::ReleaseObject> LightPointer;

	// The version of the node-tree files this engine writes.
	constexpr uint32 kCurrentVersion = 21;

	// Red above 1 makes the settings tests scale the colour. The components are exact in binary,
	// so they survive division by 2 and can be compared with ==.
	const ColorRGB kBright(2.0F, 1.0F, 0.5F);

	::testing::AssertionResult SameColor(const ColorRGB& a, const ColorRGB& b)
	{
		if ((a.red == b.red) && (a.green == b.green) && (a.blue == b.blue))
		{
			return (::testing::AssertionSuccess());
		}

		return (::testing::AssertionFailure() << "(" << a.red << ", " << a.green << ", " << a.blue << ") vs (" << b.red << ", " << b.green << ", " << b.blue << ")");
	}

	// For a foreign stream the marker and the version are reversed too, as they would look when
	// read from a header in the other byte order. The default size ~0U is not below the stream's
	// length, so the whole stream is read; a smaller size cuts it.
	Unpacker ReadStream(const PackedStream& s, uint32 version, uint32 size = ~0U)
	{
		int32 marker = (s.foreign) ? (int32) ReverseBytes((uint32) kPackNativeOrder) : kPackNativeOrder;
		return (Unpacker(s.bytes.data(), (size < s.Size()) ? size : s.Size(), marker, (s.foreign) ? ReverseBytes(version) : version));
	}

	// The object that Object::Construct builds for the record at the cursor, moved past its subtype and
	// unpacked, as the tree reader does it; null when nothing builds it.
	LightPointer ConstructAndUnpack(Unpacker& data)
	{
		Object *object = Object::Construct(data);
		if (!object)
		{
			return (nullptr);
		}

		// EXPECT rather than ASSERT, because the ASSERT macros cannot be used in a function that
		// returns a value.
		EXPECT_EQ(object->GetObjectType(), kObjectLight);
		// Construct has consumed the object type and left the cursor on the 4-byte light type.
		data.Skip(4);
		object->Unpack(data, 0);
		// The light is returned even if Unpack failed; callers read the outcome from data.
		return (LightPointer(static_cast<LightObject *>(object)));
	}

	// The lists of each class level, as a writer of either order lays them out.
	void LayBase(PackedStream& s, const ColorRGB& color, uint32 flags)
	{
		// Three floats of 4 bytes make the 12. The order of the chunks matters, since the packer's
		// output is compared byte for byte with this layout.
		s.Chunk('COLR', 12).Float(color.red).Float(color.green).Float(color.blue);
		s.Chunk('FLAG', 4).Word(flags).Terminator();
	}

	void LayPoint(PackedStream& s, float range, float coreRadius)
	{
		s.Chunk('RANG', 4).Float(range).Chunk('CRAD', 4).Float(coreRadius).Terminator();
	}

	// The caller works out shadowSize, the padded size of the name as a packed string.
	void LayProjector(PackedStream& s, uint32 shadowSize, const char *name, int32 size, uint32 format)
	{
		s.Chunk('SHAD', shadowSize).Text(name);
		s.Chunk('SIZE', 4).Word((uint32) size).Chunk('FORM', 4).Word(format).Terminator();
	}

	// The cast is unchecked, so the light must be a cube or a spot.
	void CheckProjector(const LightObject *light, const char *name, int32 size, uint32 format)
	{
		const ProjectorLightObject *projector = static_cast<const ProjectorLightObject *>(light);
		EXPECT_STREQ(projector->GetTextureName(), name);
		EXPECT_EQ(projector->GetTextureSize(), size);
		EXPECT_EQ(projector->GetTextureFormat(), format);
	}

	// One kind: an object with data in every field, the chunk lists after its type data, and a check that an
	// object read back holds the data. The flags set bit 6, which only stored data can carry.
	struct LightCase
	{
		const char								*label;
		uint32									lightType;
		// The class a kind belongs to: infinite for a depth light, point for a cube or a spot.
		uint32									lightClass;
		// Makes a new light on each call; the caller takes over its reference.
		std::function<LightObject *(void)>		make;
		// Lays what follows the object type and light type words, which LayLight writes.
		std::function<void(PackedStream&)>		layChunks;
		std::function<void(const LightObject *)>	check;
	};

	// SetLightFlags stores these bits as given, while applying the 'STAT' setting clears
	// kLightStaticRegions.
	constexpr uint32 kCaseFlags = kLightStatic | kLightStaticRegions | kLightReferenceShadowSpace;

	template <class type> type *WithFlags(type *light)
	{
		light->SetLightFlags(kCaseFlags);
		return (light);
	}

	PointLightObject *WithCore(PointLightObject *light)
	{
		light->SetCoreRadius(0.25F);
		WithFlags(light);
		return (light);
	}

	// Built once and shared by the tests; it holds functions, not lights, so a test that edits a
	// light does not affect the next.
	const std::vector<LightCase>& GetLightCases(void)
	{
		static const std::vector<LightCase> cases =
		{
			{"infinite", kLightInfinite, kLightInfinite,
				[]() -> LightObject * { return (WithFlags(new InfiniteLightObject(kBright))); },
				[](PackedStream& s) { LayBase(s, kBright, kCaseFlags); },
				[](const LightObject *) {}},

			{"depth", kLightDepth, kLightInfinite,
				[]() -> LightObject * { return (WithFlags(new DepthLightObject(kBright))); },
				[](PackedStream& s) { LayBase(s, kBright, kCaseFlags); },
				[](const LightObject *) {}},

			{"point", kLightPoint, kLightPoint,
				[]() -> LightObject * { return (WithCore(new PointLightObject(kBright, 12.5F))); },
				[](PackedStream& s) { LayBase(s, kBright, kCaseFlags); LayPoint(s, 12.5F, 0.25F); },
				[](const LightObject *light)
				{
					EXPECT_EQ(static_cast<const PointLightObject *>(light)->GetLightRange(), 12.5F);
					EXPECT_EQ(static_cast<const PointLightObject *>(light)->GetCoreRadius(), 0.25F);
				}},

			// A name of 10 characters: the chunk is (10 with its low two bits cleared) + 8 bytes.
			{"cube", kLightCube, kLightPoint,
				[]() -> LightObject *
				{
					CubeLightObject *cube = new CubeLightObject(kBright, 8.0F, "fx/cube-01");
					// Size and format differ from the constructor's 128 and 'INTS', so reading
					// them back shows that they were stored.
					cube->SetTextureSize(256);
					cube->SetTextureFormat('RGBA');
					return (WithCore(cube));
				},
				[](PackedStream& s) { LayBase(s, kBright, kCaseFlags); LayPoint(s, 8.0F, 0.25F); LayProjector(s, 16, "fx/cube-01", 256, 'RGBA'); },
				[](const LightObject *light)
				{
					EXPECT_EQ(static_cast<const PointLightObject *>(light)->GetLightRange(), 8.0F);
					CheckProjector(light, "fx/cube-01", 256, 'RGBA');
				}},

			// A name of 7 characters: the chunk is 4 + 8 bytes.
			{"spot", kLightSpot, kLightPoint,
				[]() -> LightObject * { return (WithCore(new SpotLightObject(kBright, 20.0F, 1.5F, "fx/lamp"))); },
				[](PackedStream& s)
				{
					LayBase(s, kBright, kCaseFlags);
					LayPoint(s, 20.0F, 0.25F);
					LayProjector(s, 12, "fx/lamp", 128, 'INTS');
					// The apex has a list of its own after the projector's, closed by its own
					// terminator.
					s.Chunk('APEX', 4).Float(1.5F).Terminator();
				},
				[](const LightObject *light)
				{
					EXPECT_EQ(static_cast<const PointLightObject *>(light)->GetCoreRadius(), 0.25F);
					CheckProjector(light, "fx/lamp", 128, 'INTS');
					EXPECT_EQ(static_cast<const SpotLightObject *>(light)->GetApexValue(), 1.5F);
				}}
		};

		return (cases);
	}

	PackedStream LayLight(const LightCase& c, bool foreign)
	{
		PackedStream s(foreign);
		s.Word(kObjectLight).Word(c.lightType);
		c.layChunks(s);
		return (s);
	}

	void CheckCommon(const LightCase& c, const LightObject *light)
	{
		EXPECT_EQ(light->GetObjectType(), kObjectLight);
		EXPECT_EQ(light->GetLightType(), c.lightType);
		EXPECT_EQ(light->GetLightClass(), c.lightClass);
		EXPECT_TRUE(SameColor(light->GetLightColor(), kBright));
		EXPECT_EQ(light->GetLightFlags(), kCaseFlags);
		c.check(light);
	}

	// The caller owns the result, which is null when the index has no row or the flags withhold
	// it.
	Setting *GetSetting(const LightObject *light, int32 index, uint32 flags = 0)
	{
		return (light->GetCategorySetting(kObjectLight, index, flags));
	}

	ColorRGBA ShownColor(const LightObject *light)
	{
		// Index 1 is the 'COLR' row, which makes the cast below valid.
		std::unique_ptr<Setting> setting(GetSetting(light, 1));
		return (static_cast<const ColorSetting *>(setting.get())->GetColor());
	}

	float ShownScale(const LightObject *light)
	{
		// Index 2 is the 'SCAL' row. It is withheld under flag 0x01, so it is fetched with no
		// flags.
		std::unique_ptr<Setting> setting(GetSetting(light, 2));
		return (Text::StringToFloat(static_cast<const TextSetting *>(setting.get())->GetText()));
	}

	// Takes every setting the light offers and applies it back in index order, as a panel does.
	void ApplyAllSettings(LightObject *light, uint32 flags = 0)
	{
		int32 count = light->GetCategorySettingCount(kObjectLight);
		// The settings are gathered before the first is applied. Applied one by one, the colour
		// (1, 0.5, 0.25) shown for kBright would be stored first, the scale row would then show 1
		// instead of 2, and the colour would not come back.
		std::vector<std::unique_ptr<Setting>> settings;
		for (int32 index = 0; index < count; index++)
		{
			settings.emplace_back(GetSetting(light, index, flags));
		}

		for (const std::unique_ptr<Setting>& setting : settings)
		{
			if (setting)
			{
				light->SetCategorySetting(kObjectLight, setting.get());
			}
		}
	}

	void SetFlag(LightObject *light, Type identifier, bool value)
	{
		BooleanSetting setting(identifier, value, nullptr);
		light->SetCategorySetting(kObjectLight, &setting);
	}
}

TEST(LightObjectTest, EachKindWritesItsListsAndReadsThemInEitherByteOrder)
{
	for (const LightCase& c : GetLightCases())
	{
		SCOPED_TRACE(c.label);
		LightPointer light(c.make());
		CheckCommon(c, light.get());
		// The packer writes native order, so its bytes are compared with that layout alone.
		EXPECT_EQ(KzTest::PackBytes(light.get()), LayLight(c, false).bytes);

		for (bool foreign : {false, true})
		{
			SCOPED_TRACE(foreign ? "foreign" : "native");
			PackedStream laid = LayLight(c, foreign);
			Unpacker data = ReadStream(laid, kCurrentVersion);
			LightPointer read = ConstructAndUnpack(data);
			ASSERT_TRUE(read);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Nothing left over means that each level's list was read up to its terminator.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			CheckCommon(c, read.get());
		}
	}
}

TEST(LightObjectTest, FactoryLeavesTheCursorOnTheSubtypeAndRefusesUnknownTypes)
{
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		PackedStream s(foreign);
		s.Word(kObjectLight).Word(kLightSpot);
		Unpacker data = ReadStream(s, kCurrentVersion);
		LightPointer light(static_cast<LightObject *>(Object::Construct(data)));
		ASSERT_TRUE(light);
		EXPECT_EQ(light->GetLightType(), kLightSpot);
		EXPECT_EQ(data.GetRemainingSize(), 4U) << "the caller moves past the subtype";

		// 'PONT' with its bytes reversed is 'TNOP': a subtype read in the wrong order names no kind.
		PackedStream unknown(foreign);
		unknown.Word(kObjectLight).Word('TNOP');
		Unpacker unknownData = ReadStream(unknown, kCurrentVersion);
		EXPECT_EQ(Object::Construct(unknownData), nullptr);
		// An unknown kind is no error in the stream: the result stays okay and the cursor stays on
		// the subtype.
		EXPECT_EQ(unknownData.GetResult(), kEngineOkay);
		EXPECT_EQ(unknownData.GetRemainingSize(), 4U);
	}

	// A light type at the cursor of the light factory itself names the kind; the object type does not.
	PackedStream direct;
	direct.Word(kLightCube);
	Unpacker directData = ReadStream(direct, kCurrentVersion);
	LightPointer cube(LightObject::Construct(directData));
	ASSERT_TRUE(cube);
	EXPECT_EQ(cube->GetLightType(), kLightCube);
	// The 4 bytes laid all remain: this factory looks at the type without moving past it.
	EXPECT_EQ(directData.GetRemainingSize(), 4U);

	// A record that ends after its object type builds nothing.
	PackedStream cut;
	cut.Word(kObjectLight);
	Unpacker cutData = ReadStream(cut, kCurrentVersion);
	// The object type takes the 4 bytes there are, and the look at the subtype finds none.
	EXPECT_EQ(Object::Construct(cutData), nullptr);
	EXPECT_EQ(cutData.GetResult(), kPackDataTruncated);
}

TEST(LightObjectTest, EveryCutOfARecordIsRefusedWithoutTakingPartOfAChunk)
{
	for (const LightCase& c : GetLightCases())
	{
		SCOPED_TRACE(c.label);
		PackedStream laid = LayLight(c, false);
		// Stops one byte short of the full record, so each size tried is a cut.
		for (uint32 size = 0; size < laid.Size(); size++)
		{
			Unpacker data = ReadStream(laid, kCurrentVersion, size);
			LightPointer light = ConstructAndUnpack(data);
			// The shortest cuts give no light at all, so the result is what is checked.
			EXPECT_NE(data.GetResult(), kEngineOkay) << size;
		}
	}

	// A value chunk shorter than its value keeps the value the object had.
	PackedStream s;
	s.Word(kObjectLight).Word(kLightPoint);
	LayBase(s, kBright, 0);
	// The header claims 2 bytes where a float needs 4, so reading fails here. The range stays at 0
	// from construction, and the colour from the list before it is kept.
	s.Chunk('RANG', 2).Word(0).Terminator();
	Unpacker data = ReadStream(s, kCurrentVersion);
	LightPointer light = ConstructAndUnpack(data);
	ASSERT_TRUE(light);
	EXPECT_EQ(data.GetResult(), kPackDataTruncated);
	EXPECT_TRUE(SameColor(light->GetLightColor(), kBright));
	EXPECT_EQ(static_cast<PointLightObject *>(light.get())->GetLightRange(), 0.0F);
}

TEST(LightObjectTest, ProjectionNamesThatCouldLeaveTheResourceFoldersAreRefused)
{
	struct NameCase
	{
		const char		*label;
		std::string		name;
		EngineResult	expect;
	};

	// The two long names sit on either side of the limit: 95 characters pass, 96 do not. Each name
	// is tried both as stored data and through SetProjectionMap.
	const NameCase cases[] =
	{
		{"climbing out", "../../etc/x", kPackDataInvalid},
		{"absolute", "/etc/passwd", kPackDataInvalid},
		{"backslash", "fx\\lamp", kPackDataInvalid},
		{"longer than a resource name", std::string(96, 'n'), kPackDataInvalid},
		{"longest resource name", std::string(95, 'n'), kEngineOkay},
		{"empty, for the built-in texture", "", kEngineOkay}
	};

	for (const NameCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		PackedStream s;
		s.Word(kObjectLight).Word(kLightCube);
		LayBase(s, kBright, 0);
		LayPoint(s, 1.0F, 0.0F);
		// The chunk size fits the name, so the chunk itself is well formed and the name alone
		// decides the result.
		LayProjector(s, Packer::GetStringSize(c.name.c_str()), c.name.c_str(), 64, 'INTS');
		Unpacker data = ReadStream(s, kCurrentVersion);
		LightPointer light = ConstructAndUnpack(data);
		ASSERT_TRUE(light);
		EXPECT_EQ(data.GetResult(), c.expect);
		const char *expectName = (c.expect == kEngineOkay) ? c.name.c_str() : "";
		EXPECT_STREQ(static_cast<ProjectorLightObject *>(light.get())->GetTextureName(), expectName);

		// The same names given to the object directly.
		SpotLightObject spot(kBright, 1.0F, 1.0F, "fx/lamp");
		// A refusal returns false and leaves the name the spot was built with.
		EXPECT_EQ(spot.SetProjectionMap(c.name.c_str()), c.expect == kEngineOkay);
		EXPECT_STREQ(spot.GetTextureName(), (c.expect == kEngineOkay) ? c.name.c_str() : "fx/lamp");
	}

	CubeLightObject refused(kBright, 1.0F, "../x");
	EXPECT_STREQ(refused.GetTextureName(), "");
}

TEST(LightObjectTest, OldDepthLightListsAreSkippedOnlyBelowVersion21)
{
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		PackedStream s(foreign);
		s.Word(kObjectLight).Word(kLightDepth);
		LayBase(s, kBright, kLightShadowInhibit);
		s.Chunk('SHAD', 8).Word(1).Word(2).Chunk('ZZZZ', 0).Terminator();
		// Each chunk has an 8-byte header: 8 + 8 for 'SHAD' with its two words, 8 for the empty
		// 'ZZZZ' and 8 for the terminator make 32 bytes.
		uint32 extraSize = 8 + 8 + 8 + 8;

		Unpacker oldData = ReadStream(s, 20);
		LightPointer old = ConstructAndUnpack(oldData);
		ASSERT_TRUE(old);
		EXPECT_EQ(oldData.GetResult(), kEngineOkay);
		EXPECT_EQ(oldData.GetRemainingSize(), 0U);
		EXPECT_TRUE(SameColor(old->GetLightColor(), kBright));
		EXPECT_EQ(old->GetLightFlags(), kLightShadowInhibit);

		// Read as current data, the extra list is left for whatever comes next.
		Unpacker newData = ReadStream(s, 21);
		LightPointer current = ConstructAndUnpack(newData);
		ASSERT_TRUE(current);
		EXPECT_EQ(newData.GetResult(), kEngineOkay);
		EXPECT_EQ(newData.GetRemainingSize(), extraSize);
	}

	// Other kinds read no extra list from old data.
	PackedStream s;
	// An infinite light shares its light class with a depth light, so this shows that the skip
	// does not go by class. Looking for a second list here would find no bytes left.
	s.Word(kObjectLight).Word(kLightInfinite);
	LayBase(s, kBright, 0);
	Unpacker data = ReadStream(s, 20);
	LightPointer light = ConstructAndUnpack(data);
	ASSERT_TRUE(light);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(data.GetRemainingSize(), 0U);
}

TEST(LightObjectTest, DiffuseChunkIsReadAsTheColourAndUnknownChunksAreSkipped)
{
	PackedStream s(true);
	s.Word(kObjectLight).Word(kLightPoint);
	s.Chunk('DIFF', 12).Float(0.5F).Float(0.25F).Float(4.0F);
	// 'FLAG' is read correctly here only if the 4 bytes of the unknown 'NEWC' are skipped by its
	// stated size.
	s.Chunk('NEWC', 4).Word(99).Chunk('FLAG', 4).Word(kLightStatic).Terminator();
	s.Chunk('RANG', 4).Float(3.0F).Terminator();
	Unpacker data = ReadStream(s, kCurrentVersion);
	LightPointer light = ConstructAndUnpack(data);
	ASSERT_TRUE(light);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_TRUE(SameColor(light->GetLightColor(), ColorRGB(0.5F, 0.25F, 4.0F)));
	EXPECT_EQ(light->GetLightFlags(), kLightStatic);
	EXPECT_EQ(static_cast<PointLightObject *>(light.get())->GetLightRange(), 3.0F);
	// No 'CRAD' was laid, so the core radius keeps its initial 0.
	EXPECT_EQ(static_cast<PointLightObject *>(light.get())->GetCoreRadius(), 0.0F);
}

TEST(LightObjectTest, ConstructorsAndDefaultsSetTypeClassAndTextureDefaults)
{
	SpotLightObject spot(kBright, 10.0F, 2.0F, "fx/lamp");
	EXPECT_EQ(spot.GetLightFlags(), 0U);
	EXPECT_EQ(spot.GetCoreRadius(), 0.0F);
	EXPECT_EQ(spot.GetTextureSize(), 128);
	EXPECT_EQ(spot.GetTextureFormat(), 'INTS');
	EXPECT_EQ(spot.GetTextureAspect(), 1.0F);
	EXPECT_EQ(spot.GetReferenceCount(), 1);
	EXPECT_EQ(spot.GetObjectIndex(), -1);

	for (const LightCase& c : GetLightCases())
	{
		SCOPED_TRACE(c.label);
		PackedStream s;
		// LightObject::Construct starts at the light type, so no object type precedes it. Nothing
		// is unpacked, so the flags checked are those the factory's object starts with.
		s.Word(c.lightType);
		Unpacker data = ReadStream(s, kCurrentVersion);
		LightPointer light(LightObject::Construct(data));
		ASSERT_TRUE(light);
		EXPECT_EQ(light->GetLightType(), c.lightType);
		EXPECT_EQ(light->GetLightClass(), c.lightClass);
		EXPECT_EQ(light->GetLightFlags(), 0U);
	}
}

TEST(LightObjectTest, ReplicasAreIndependentCopiesAndSizesFollowTheKind)
{
	for (const LightCase& c : GetLightCases())
	{
		SCOPED_TRACE(c.label);
		LightPointer light(c.make());
		// Raises the source to two references, so the copy's count of 1 shows that the count is
		// not copied. The extra one is dropped again below.
		light->AddReference();
		LightPointer copy(static_cast<LightObject *>(light->Replicate()));
		light->Release();
		ASSERT_TRUE(copy);
		EXPECT_NE(copy.get(), light.get());
		EXPECT_EQ(copy->GetReferenceCount(), 1);
		CheckCommon(c, copy.get());

		light->SetLightColor(ColorRGB(0.0F, 0.0F, 0.0F));
		EXPECT_TRUE(SameColor(copy->GetLightColor(), kBright));
	}

	struct SizeCase
	{
		const char		*label;
		// A raw pointer that the loop hands to a LightPointer, which then releases the light.
		LightObject		*light;
		// How many floats GetObjectSize reports: the range for the point kinds, then the apex
		// value for a spot.
		int32			count;
	};

	const SizeCase cases[] =
	{
		{"infinite", new InfiniteLightObject(kBright), 0},
		{"depth", new DepthLightObject(kBright), 0},
		{"point", new PointLightObject(kBright, 5.0F), 1},
		{"cube", new CubeLightObject(kBright, 5.0F, ""), 1},
		{"spot", new SpotLightObject(kBright, 5.0F, 3.0F, ""), 2}
	};

	for (const SizeCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		LightPointer light(c.light);
		float size[2] = {-1.0F, -1.0F};
		ASSERT_EQ(light->GetObjectSize(size), c.count);
		if (c.count == 0)
		{
			continue;
		}

		EXPECT_EQ(size[0], 5.0F);
		const float newSize[2] = {7.0F, 0.5F};
		light->SetObjectSize(newSize);
		// The kinds with no size have left the loop by now, so the cast meets a point kind.
		EXPECT_EQ(static_cast<PointLightObject *>(light.get())->GetLightRange(), 7.0F);
		if (c.count == 2)
		{
			EXPECT_EQ(size[1], 3.0F);
			EXPECT_EQ(static_cast<SpotLightObject *>(light.get())->GetApexValue(), 0.5F);
		}
	}
}

TEST(LightObjectTest, ColourShowsScaledDownAndPanelsRestoreIt)
{
	LightPointer bright(new PointLightObject(kBright, 1.0F));
	// The largest component, 2, becomes the scale: (2, 1, 0.5) / 2 is (1, 0.5, 0.25).
	ColorRGBA shown = ShownColor(bright.get());
	EXPECT_EQ(shown.red, 1.0F);
	EXPECT_EQ(shown.green, 0.5F);
	EXPECT_EQ(shown.blue, 0.25F);
	EXPECT_EQ(shown.alpha, 1.0F);
	EXPECT_EQ(ShownScale(bright.get()), 2.0F);

	ApplyAllSettings(bright.get());
	// The colour row stores (1, 0.5, 0.25), then the scale row multiplies it by 2.
	EXPECT_TRUE(SameColor(bright->GetLightColor(), kBright));

	LightPointer dim(new InfiniteLightObject(ColorRGB(0.75F, 0.5F, 0.0F)));
	ColorRGBA dimShown = ShownColor(dim.get());
	EXPECT_TRUE(SameColor(ColorRGB(dimShown.red, dimShown.green, dimShown.blue), ColorRGB(0.75F, 0.5F, 0.0F)));
	// The largest component is 0.75, not above 1, so the colour is shown as it is and the scale is
	// 1.
	EXPECT_EQ(ShownScale(dim.get()), 1.0F);

	// A panel for several objects gets no scale: the colour it applies is the one it showed.
	ApplyAllSettings(bright.get(), 0x01);
	EXPECT_TRUE(SameColor(bright->GetLightColor(), ColorRGB(1.0F, 0.5F, 0.25F)));

	// A scale that overflows a float is not taken.
	TextSetting huge('SCAL', "1e60", nullptr, 15);
	dim->SetCategorySetting(kObjectLight, &huge);
	EXPECT_TRUE(SameColor(dim->GetLightColor(), ColorRGB(0.75F, 0.5F, 0.0F)));
	TextSetting half('SCAL', "0.5", nullptr, 15);
	dim->SetCategorySetting(kObjectLight, &half);
	// The scale multiplies the stored colour: 0.75 * 0.5 = 0.375 and 0.5 * 0.5 = 0.25.
	EXPECT_TRUE(SameColor(dim->GetLightColor(), ColorRGB(0.375F, 0.25F, 0.0F)));
}

TEST(LightObjectTest, SettingsListTheKindsRowsAndWithholdSomeFromSharedPanels)
{
	struct RowCase
	{
		int32		index;
		Type		identifier;
		Type		settingType;
		// Whether the row comes back null under flag 0x01, the flag for a panel shared by several
		// objects.
		bool		withheld;
	};

	// Rows 0 to 7 exist for a point light too; rows 8 to 12 come with the projector kinds. That
	// gives the counts of 8 and 13 below.
	const RowCase rows[] =
	{
		{0, 'ILMN', 'HEAD', false}, {1, 'COLR', 'COLR', false}, {2, 'SCAL', 'TEXT', true}, {3, 'FLAG', 'HEAD', false},
		{4, 'STAT', 'BOOL', true}, {5, 'NSHD', 'BOOL', false}, {6, 'EXTN', 'BOOL', true}, {7, 'RSPC', 'BOOL', true},
		{8, 'SHAD', 'HEAD', true}, {9, 'GENR', 'BOOL', true}, {10, 'SIZE', 'POW2', true}, {11, 'FORM', 'MENU', true},
		{12, 'TNAM', 'RSRC', true}
	};

	LightPointer point(new PointLightObject(kBright, 1.0F));
	LightPointer spot(new SpotLightObject(kBright, 1.0F, 1.0F, "fx/lamp"));

	const char *title = "untouched";
	EXPECT_EQ(spot->GetCategoryCount(), 1);
	EXPECT_EQ(spot->GetCategoryType(0, &title), kObjectLight);
	EXPECT_STREQ(title, "<missing>");	// titled from the engine string table, absent here
	EXPECT_EQ(spot->GetCategoryType(1, &title), 0U);
	EXPECT_EQ(point->GetCategorySettingCount(kObjectLight), 8);
	EXPECT_EQ(spot->GetCategorySettingCount(kObjectLight), 13);
	EXPECT_EQ(spot->GetCategorySettingCount('NODE'), 0);
	// The temporary unique_ptr frees a setting that comes back unexpectedly.
	EXPECT_FALSE(std::unique_ptr<Setting>(spot->GetCategorySetting('NODE', 0, 0)));
	EXPECT_FALSE(std::unique_ptr<Setting>(point->GetCategorySetting(kObjectLight, 8, 0)));
	EXPECT_FALSE(std::unique_ptr<Setting>(spot->GetCategorySetting(kObjectLight, 13, 0)));

	for (const RowCase& row : rows)
	{
		SCOPED_TRACE(row.index);
		std::unique_ptr<Setting> setting(GetSetting(spot.get(), row.index));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingIdentifier(), row.identifier);
		EXPECT_EQ(setting->GetSettingType(), row.settingType);
		EXPECT_EQ(std::unique_ptr<Setting>(GetSetting(spot.get(), row.index, 0x01)) == nullptr, row.withheld);
	}

	std::unique_ptr<Setting> name(GetSetting(spot.get(), 12));
	EXPECT_STREQ(static_cast<ResourceSetting *>(name.get())->GetResourceName(), "fx/lamp");
	std::unique_ptr<Setting> form(GetSetting(spot.get(), 11));
	// Entry 0 is 'RGBA' and entry 1 is 'INTS', the format the constructor sets.
	EXPECT_EQ(static_cast<MenuSetting *>(form.get())->GetMenuSelection(), 1);
	std::unique_ptr<Setting> size(GetSetting(spot.get(), 10));
	EXPECT_EQ(static_cast<PowerTwoSetting *>(size.get())->GetIntegerValue(), 128);
}

TEST(LightObjectTest, FlagSettingsSetTheirBitsAndStaticClearsTheStoredBit)
{
	LightPointer light(new PointLightObject(kBright, 1.0F));
	light->SetLightFlags(kLightStaticRegions);
	SetFlag(light.get(), 'STAT', true);
	// Turning static on drops kLightStaticRegions as well as setting kLightStatic; turning it off
	// below clears both.
	EXPECT_EQ(light->GetLightFlags(), kLightStatic);

	light->SetLightFlags(kLightStatic | kLightStaticRegions | kLightShadowInhibit);
	SetFlag(light.get(), 'STAT', false);
	EXPECT_EQ(light->GetLightFlags(), kLightShadowInhibit);

	// Applying the flags a light shows keeps them, except for the stored bit.
	light->SetLightFlags(kLightStaticRegions | kLightSearchZone | kLightReferenceShadowSpace);
	ApplyAllSettings(light.get());
	// 'STAT' is applied as false and takes the stored bit with it; 'EXTN' and 'RSPC' are applied
	// as true and stay.
	EXPECT_EQ(light->GetLightFlags(), kLightSearchZone | kLightReferenceShadowSpace);

	struct FlagCase
	{
		Type		identifier;
		uint32		flag;
	};

	const FlagCase flags[] = {{'NSHD', kLightShadowInhibit}, {'EXTN', kLightSearchZone}, {'RSPC', kLightReferenceShadowSpace}, {'GENR', kLightGenerator}};
	// A cube, because a point light has no 'GENR' row.
	LightPointer cube(new CubeLightObject(kBright, 1.0F, ""));
	for (const FlagCase& c : flags)
	{
		SCOPED_TRACE(c.flag);
		// Another bit is set first to show that a flag setting leaves it alone.
		cube->SetLightFlags(kLightStatic);
		SetFlag(cube.get(), c.identifier, true);
		EXPECT_EQ(cube->GetLightFlags(), kLightStatic | c.flag);
		SetFlag(cube.get(), c.identifier, false);
		EXPECT_EQ(cube->GetLightFlags(), kLightStatic);
	}

	// A setting of another kind under a flag's identifier is ignored.
	TextSetting text('NSHD', "1", nullptr, 15);
	cube->SetCategorySetting(kObjectLight, &text);
	EXPECT_EQ(cube->GetLightFlags(), kLightStatic);
}

TEST(LightObjectTest, ProjectorSettingsStoreSizeFormatAndName)
{
	LightPointer light(new CubeLightObject(kBright, 1.0F, "fx/cube"));
	ProjectorLightObject *cube = static_cast<ProjectorLightObject *>(light.get());

	// A size off the panel's steps, as a message could carry it, is not taken.
	PowerTwoSetting size('SIZE', 0, nullptr, 16, 1024);
	// 512 is taken first and must survive the rest: 2048 is above 1024, 8 is below 16, 48 is not a
	// power of two and -16 is negative.
	for (int32 value : {512, 2048, 8, 48, -16})
	{
		size.SetIntegerValue(value);
		cube->SetCategorySetting(kObjectLight, &size);
	}

	EXPECT_EQ(cube->GetTextureSize(), 512);

	MenuSetting form('FORM', 0, nullptr, 2);
	cube->SetCategorySetting(kObjectLight, &form);
	EXPECT_EQ(cube->GetTextureFormat(), 'RGBA');
	form.SetMenuSelection(1);
	cube->SetCategorySetting(kObjectLight, &form);
	EXPECT_EQ(cube->GetTextureFormat(), 'INTS');

	ResourceSetting name('TNAM', "../outside", nullptr, nullptr, nullptr);
	cube->SetCategorySetting(kObjectLight, &name);
	// The refused name leaves the one given to the constructor in place.
	EXPECT_STREQ(cube->GetTextureName(), "fx/cube");
	name.SetResourceName("fx/other");
	cube->SetCategorySetting(kObjectLight, &name);
	EXPECT_STREQ(cube->GetTextureName(), "fx/other");

	// The edited values pack and read back.
	Bytes bytes = KzTest::PackBytes(light.get());
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, kCurrentVersion);
	LightPointer read = ConstructAndUnpack(data);
	ASSERT_TRUE(read);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	// These are the values left by the steps above: the last accepted name, size and menu entry.
	CheckProjector(read.get(), "fx/other", 512, 'INTS');
}
