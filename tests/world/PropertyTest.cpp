/*
 * Checks node properties by building them, packing them, reading them back, editing them through
 * settings and registering new types. A property's packed form is its type word, a data list with
 * the flags, and then whatever lists the type adds; the Data helper writes the middle part of the
 * expected streams. The table kPackCases drives the round trip for the standard types, and later
 * tests feed the readers streams with extra, unknown or faulty chunks. The fixture registers the
 * standard types before each test, since Property::New and the readers look types up there.
 */
#include "world/Node.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	typedef std::vector<uint8> Bytes;

	class PropertyTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				Property::RegisterStandardProperties();
			}
	};

	// The data list of a property with the given flags.
	KzTest::PackedStream& Data(KzTest::PackedStream& stream, uint32 flags)
	{
		// The list takes 20 bytes: an 8-byte header, the flags word and an 8-byte terminator. The
		// chunk sizes and offsets below count it as 20.
		return (stream.Chunk('DATA', 4).Word(flags).Terminator());
	}

	// One row of the round-trip table, with what is needed to build, describe and compare one
	// type.
	struct PackCase
	{
		Type		type;
		// Returns a new property that the caller owns, with values other than the defaults so that
		// a field left unread shows.
		Property	*(*make)(void);
		// Writes what follows the data list. It must write nothing for a type without fields of
		// its own, not even a terminator.
		void		(*list)(KzTest::PackedStream& stream);
		bool		(*same)(const Property *a, const Property *b);
	};

	// The cast is unchecked, so callers must already know the property's type.
	template <class type> const type *As(const Property *property)
	{
		return (static_cast<const type *>(property));
	}

	// The lambdas capture nothing and so convert to plain function pointers. In the first row the
	// 'NAME' chunk has 12 bytes: a length word, then "Route 5" with its ending zero, which is
	// exactly 8.
	const PackCase kPackCases[] =
	{
		{'NAME', []() -> Property * { return (new NameProperty("Route 5")); },
			[](KzTest::PackedStream& s) { s.Chunk('NAME', 12).Text("Route 5").Terminator(); },
			[](const Property *a, const Property *b) { return (std::string(As<NameProperty>(a)->GetNodeName()) == As<NameProperty>(b)->GetNodeName()); }},
		{'CLER', []() -> Property * { return (new ClearProperty(ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F))); },
			[](KzTest::PackedStream& s) { s.Chunk('COLR', 16).Float(0.1F).Float(0.2F).Float(0.3F).Float(0.4F).Terminator(); },
			[](const Property *a, const Property *b) { return (As<ClearProperty>(a)->GetClearColor() == As<ClearProperty>(b)->GetClearColor()); }},
		{'INTR', []() -> Property * { return (new InteractionProperty); },
			[](KzTest::PackedStream&) {},
			[](const Property *, const Property *) { return (true); }},
		{'ACST', []() -> Property * { return (new AcousticsProperty(0.1F, 0.2F, 0.3F, 0.4F)); },
			[](KzTest::PackedStream& s) { s.Chunk('DRCT', 8).Float(0.1F).Float(0.2F).Chunk('REFL', 8).Float(0.3F).Float(0.4F).Terminator(); },
			[](const Property *a, const Property *b)
			{
				const AcousticsProperty *x = As<AcousticsProperty>(a);
				const AcousticsProperty *y = As<AcousticsProperty>(b);
				return ((x->GetDirectFactor() == y->GetDirectFactor()) && (x->GetDirectHFFactor() == y->GetDirectHFFactor()) && (x->GetReflectionFactor() == y->GetReflectionFactor()) && (x->GetReflectionHFFactor() == y->GetReflectionHFFactor()));
			}},
		{'VISB', []() -> Property * { return (new VisibleProperty(350.0F)); },
			[](KzTest::PackedStream& s) { s.Chunk('rang', 4).Float(350.0F).Terminator(); },
			[](const Property *a, const Property *b) { return (As<VisibleProperty>(a)->GetVisibilityRange() == As<VisibleProperty>(b)->GetVisibilityRange()); }},
		{'SCAL', []() -> Property * { return (new ScaleProperty(1.5F)); },
			[](KzTest::PackedStream& s) { s.Chunk('fact', 4).Float(1.5F).Terminator(); },
			[](const Property *a, const Property *b) { return (As<ScaleProperty>(a)->GetScaleFactor() == As<ScaleProperty>(b)->GetScaleFactor()); }}
	};

	std::unique_ptr<Property> ReadProperty(Unpacker& data)
	{
		return (KzTest::ConstructAndUnpack<Property>(data));
	}
}

TEST_F(PropertyTest, NewBuildsDefaultsOfKnownTypesOnly)
{
	std::unique_ptr<Property> name(Property::New('NAME'));
	ASSERT_TRUE(name);
	EXPECT_STREQ(As<NameProperty>(name.get())->GetNodeName(), "");

	std::unique_ptr<Property> visible(Property::New('VISB'));
	ASSERT_TRUE(visible);
	// The defaults differ by type: 200 for the range, 1 for the scale and the acoustic factor
	// below, and zeros for the clear color.
	EXPECT_EQ(As<VisibleProperty>(visible.get())->GetVisibilityRange(), 200.0F);

	std::unique_ptr<Property> scale(Property::New('SCAL'));
	EXPECT_EQ(As<ScaleProperty>(scale.get())->GetScaleFactor(), 1.0F);

	std::unique_ptr<Property> acoustics(Property::New('ACST'));
	EXPECT_EQ(As<AcousticsProperty>(acoustics.get())->GetReflectionHFFactor(), 1.0F);

	std::unique_ptr<Property> clear(Property::New('CLER'));
	EXPECT_EQ(As<ClearProperty>(clear.get())->GetClearColor(), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));

	std::unique_ptr<Property> interaction(Property::New('INTR'));
	EXPECT_EQ(interaction->GetPropertyType(), Type('INTR'));
	EXPECT_EQ(interaction->GetPropertyFlags(), 0U);

	// An unknown type gives null and not a bare Property.
	EXPECT_EQ(Property::New('XXXX'), nullptr);
}

TEST_F(PropertyTest, EveryTypePacksAsLaidOutAndReadsInBothByteOrders)
{
	for (const PackCase& c : kPackCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::unique_ptr<Property> property(c.make());
		// A flag other than the default shows that the flags survive packing, reading and
		// replicating.
		property->SetPropertyFlags(Property::kPropertyDisabled);

		KzTest::PackedStream native;
		native.Word(c.type);
		Data(native, Property::kPropertyDisabled);
		c.list(native);
		// The native stream is written out by hand and compared byte by byte, so a layout change
		// cannot hide behind a reader changed to match.
		EXPECT_EQ(KzTest::PackBytes(property.get()), native.bytes);

		for (bool foreign : {false, true})
		{
			KzTest::PackedStream stream(foreign);
			stream.Word(c.type);
			Data(stream, Property::kPropertyDisabled);
			c.list(stream);

			Unpacker data = stream.Read();
			std::unique_ptr<Property> read = ReadProperty(data);
			ASSERT_TRUE(read);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			EXPECT_EQ(read->GetPropertyFlags(), Property::kPropertyDisabled);
			EXPECT_TRUE(c.same(read.get(), property.get()));

			// The copy is made from the property just read and compared with the first one, so an
			// error in either step shows.
			std::unique_ptr<Property> copy(read->Replicate());
			ASSERT_TRUE(copy);
			EXPECT_EQ(copy->GetPropertyFlags(), Property::kPropertyDisabled);
			EXPECT_TRUE(c.same(copy.get(), property.get()));
		}

		// Every prefix fails without a crash.
		Bytes bytes = KzTest::PackBytes(property.get());
		// Prefixes start at 4 bytes, since the type word is needed to choose a class, and stop one
		// byte short of the whole. Cuts inside a word are tried too.
		for (uint32 size = 4; size < bytes.size(); size++)
		{
			Unpacker data(bytes.data(), size, kPackNativeOrder, 0);
			ReadProperty(data);
			EXPECT_NE(data.GetResult(), kEngineOkay) << size << " bytes";
		}
	}
}

TEST_F(PropertyTest, NameChunkHoldsThePaddedText)
{
	struct NameCase
	{
		const char	*name;
		uint32		chunkSize;
	};

	// The size is a length word plus the text with its ending zero, rounded up to 4. "abcd" needs
	// 5 bytes, so 8, and 4 + 8 = 12, while "abc" fits in 4 and gives 8.
	const NameCase kNames[] = {{"", 8}, {"abc", 8}, {"abcd", 12}, {"Depot", 12}};
	for (const NameCase& c : kNames)
	{
		NameProperty property(c.name);
		Bytes bytes = KzTest::PackBytes(&property);

		// The type, the data list, then the name chunk's header.
		uint32 chunk[2];
		// The chunk starts after the 4-byte type and the 20-byte data list. Copying the bytes out
		// avoids reading words through a pointer to bytes.
		memcpy(chunk, &bytes[4 + 20], 8);
		EXPECT_EQ(chunk[0], Type('NAME'));
		EXPECT_EQ(chunk[1], c.chunkSize) << c.name;
	}
}

TEST_F(PropertyTest, UnknownChunksAreSkipped)
{
	KzTest::PackedStream stream;
	// This unknown chunk comes ahead of 'DATA' in the first list. Another one precedes 'rang' in
	// the second list, so both readers must skip.
	stream.Word('VISB').Chunk('XTRA', 4).Word(1);
	Data(stream, 0);
	stream.Chunk('more', 8).Word(1).Word(2).Chunk('rang', 4).Float(75.0F).Terminator();
	Unpacker data = stream.Read();
	std::unique_ptr<Property> property = ReadProperty(data);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(As<VisibleProperty>(property.get())->GetVisibilityRange(), 75.0F);
}

// Names stored otherwise than every writer stores them read as the chunk lists say, in both byte orders; a text
// without its terminator fails.
TEST_F(PropertyTest, NamesInOtherFormsReadByTheirChunks)
{
	struct FormCase
	{
		// Names the row in failure messages.
		const char	*form;
		// Writes everything after the type word, which the test itself has written.
		void		(*write)(KzTest::PackedStream& stream);
		const char	*name;
		// When false, reading must fail with kPackDataInvalid, and name is not compared.
		bool		valid;
	};

	// The rows give the flags as 2, which the test checks later. In the last row a length of 4 and
	// the letters 'abcd' fill the 8-byte chunk, leaving no ending zero.
	const FormCase kForms[] =
	{
		{"extra chunk in the data list", [](KzTest::PackedStream& s) { s.Chunk('XTRA', 4).Word(7); Data(s, 2).Chunk('NAME', 8).Text("abc").Terminator(); }, "abc", true},
		{"extra chunk after the name", [](KzTest::PackedStream& s) { Data(s, 2).Chunk('NAME', 8).Text("abc").Chunk('XTRA', 0).Terminator(); }, "abc", true},
		{"chunk before the name", [](KzTest::PackedStream& s) { Data(s, 2).Chunk('XTRA', 4).Word(1).Chunk('NAME', 12).Text("Depot").Terminator(); }, "Depot", true},
		{"no terminator in the text", [](KzTest::PackedStream& s) { Data(s, 2).Chunk('NAME', 8).Word(4).Word('abcd').Terminator(); }, "", false}
	};

	for (const FormCase& c : kForms)
	{
		for (bool foreign : {false, true})
		{
			SCOPED_TRACE(std::string(c.form) + ((foreign) ? ", foreign" : ""));
			KzTest::PackedStream stream(foreign);
			stream.Word('NAME');
			c.write(stream);
			Unpacker data = stream.Read();
			std::unique_ptr<Property> property = ReadProperty(data);
			// Construction needs just the type word, so a property exists even in the row whose
			// text is faulty.
			ASSERT_TRUE(property);
			if (!c.valid)
			{
				EXPECT_EQ(data.GetResult(), kPackDataInvalid);
				continue;
			}

			EXPECT_EQ(data.GetResult(), kEngineOkay);
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			EXPECT_EQ(property->GetPropertyFlags(), 2U);
			EXPECT_STREQ(As<NameProperty>(property.get())->GetNodeName(), c.name);
		}
	}
}

namespace
{
	// An application type that does not override Replicate.
	class TagProperty : public Property
	{
		public:

			TagProperty() : Property('TAG ')
			{
			}
	};
}

TEST_F(PropertyTest, TypesWithoutReplicateAreLeftOutOfCopies)
{
	Node node;
	node.AddProperty(new TagProperty);
	node.AddProperty(new ScaleProperty(3.0F));

	std::unique_ptr<Node> copy(node.Replicate());
	// A type that cannot replicate is dropped from the copied node without stopping the others, as
	// the scale property below shows.
	EXPECT_EQ(copy->GetProperty('TAG '), nullptr);
	ASSERT_NE(copy->GetProperty('SCAL'), nullptr);
	EXPECT_EQ(As<ScaleProperty>(copy->GetProperty('SCAL'))->GetScaleFactor(), 3.0F);
}

TEST_F(PropertyTest, AcousticsShowsPercentages)
{
	AcousticsProperty property(0.333F, 1.0F, 0.0F, 0.5F);
	ASSERT_EQ(property.GetSettingCount(), 4);

	const Type kKeys[4] = {'DRCT', 'DRCH', 'REFL', 'REFH'};
	// A factor is shown as a whole percentage, so 0.333 appears as 33.
	const int32 kShown[4] = {33, 100, 0, 50};
	for (int32 index = 0; index < 4; index++)
	{
		std::unique_ptr<Setting> setting(property.GetSetting(index));
		ASSERT_EQ(setting->GetSettingType(), Type('INT '));
		EXPECT_EQ(setting->GetSettingIdentifier(), kKeys[index]);
		EXPECT_EQ(static_cast<IntegerSetting *>(setting.get())->GetIntegerValue(), kShown[index]);
	}

	// There are four settings, so index 4 gives null.
	EXPECT_EQ(property.GetSetting(4), nullptr);

	// The way back divides by 100: 50 becomes 0.5.
	IntegerSetting half('DRCT', 50, nullptr, 0, 100, 1);
	property.SetSetting(&half);
	EXPECT_FLOAT_EQ(property.GetDirectFactor(), 0.5F);

	IntegerSetting reflection('REFH', 25, nullptr, 0, 100, 1);
	property.SetSetting(&reflection);
	EXPECT_FLOAT_EQ(property.GetReflectionHFFactor(), 0.25F);

	// Another key, or another kind of setting, changes nothing.
	IntegerSetting other('XXXX', 10, nullptr, 0, 100, 1);
	property.SetSetting(&other);
	// The key is right but the class is not. The setting's type must be checked before it is cast
	// to IntegerSetting.
	BooleanSetting wrongKind('DRCT', true, nullptr);
	property.SetSetting(&wrongKind);
	// Still the 0.5 set earlier, so neither call changed the factor.
	EXPECT_FLOAT_EQ(property.GetDirectFactor(), 0.5F);
}

TEST_F(PropertyTest, RangeScaleAndClearColourSettings)
{
	VisibleProperty visible(200.0F);
	ASSERT_EQ(visible.GetSettingCount(), 1);
	std::unique_ptr<Setting> range(visible.GetSetting(0));
	// The setting's key is in capitals, while the packed chunk for the same value is 'rang'. The
	// two are separate codes.
	EXPECT_EQ(range->GetSettingIdentifier(), Type('RANG'));
	EXPECT_STREQ(static_cast<TextSetting *>(range.get())->GetText(), "200.0");
	EXPECT_EQ(visible.GetSetting(1), nullptr);

	TextSetting newRange('RANG', "75.5", nullptr, 7);
	visible.SetSetting(&newRange);
	EXPECT_EQ(visible.GetVisibilityRange(), 75.5F);

	ScaleProperty scale;
	std::unique_ptr<Setting> factor(scale.GetSetting(0));
	EXPECT_EQ(factor->GetSettingIdentifier(), Type('FACT'));
	TextSetting twice('FACT', "2", nullptr, 7);
	scale.SetSetting(&twice);
	EXPECT_EQ(scale.GetScaleFactor(), 2.0F);
	// The key is valid for VisibleProperty but not here, so the scale must stay at 2.
	TextSetting wrongKey('RANG', "5", nullptr, 7);
	scale.SetSetting(&wrongKey);
	EXPECT_EQ(scale.GetScaleFactor(), 2.0F);

	ClearProperty clear;
	std::unique_ptr<Setting> color(clear.GetSetting(0));
	EXPECT_EQ(color->GetSettingType(), Type('COLR'));
	ColorSetting sky('COLR', ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F), nullptr, nullptr);
	clear.SetSetting(&sky);
	EXPECT_EQ(clear.GetClearColor(), ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F));

	InteractionProperty interaction;
	EXPECT_EQ(interaction.GetSettingCount(), 0);
}

TEST_F(PropertyTest, RegistrationsSayWhichNodesMayCarryATypeWhenNamed)
{
	// The inner zone differs from this one by having a super node, which is what the clear color
	// test below depends on.
	Node rootZone('ZONE');
	Node *innerZone = new Node('ZONE');
	Node *geometry = new Node('GEOM');
	rootZone.AppendSubnode(innerZone);
	rootZone.AppendSubnode(geometry);

	PropertyReg<ClearProperty> clear('CLER', "Clear colour");
	EXPECT_TRUE(clear.ValidNode(&rootZone));
	// A zone inside another is refused, so the clear color is offered for the root zone alone
	// among these three nodes.
	EXPECT_FALSE(clear.ValidNode(innerZone));
	EXPECT_FALSE(clear.ValidNode(geometry));

	PropertyReg<InteractionProperty> interaction('INTR', "Interaction");
	EXPECT_TRUE(interaction.ValidNode(geometry));
	EXPECT_FALSE(interaction.ValidNode(&rootZone));

	PropertyReg<AcousticsProperty> acoustics('ACST', "Acoustics");
	EXPECT_TRUE(acoustics.ValidNode(geometry));
	EXPECT_FALSE(acoustics.ValidNode(innerZone));

	PropertyReg<VisibleProperty> visible('VISB', "Visibility");
	EXPECT_TRUE(visible.ValidNode(innerZone));

	// Without a display name a type is offered for no node.
	PropertyReg<ScaleProperty> unnamed('SCAL', nullptr);
	EXPECT_FALSE(unnamed.ValidNode(&rootZone));
	// Empty text counts as no name, so the getter gives null just as for a null argument.
	unnamed.SetDisplayName("");
	EXPECT_EQ(unnamed.GetDisplayName(), nullptr);

	// The name is the record's own copy, not the caller's text.
	std::string name = "Scale";
	unnamed.SetDisplayName(name.c_str());
	// Changing the caller's string after the call would show if the record had kept the pointer.
	name = "Other";
	EXPECT_STREQ(unnamed.GetDisplayName(), "Scale");
	// With a name set, the same registration now accepts the node it refused above.
	EXPECT_TRUE(unnamed.ValidNode(&rootZone));

	// The engine's registrations came first and stay in force.
	const PropertyRegistration *registration = Registrable<Property, PropertyRegistration>::FindRegistration('CLER');
	// The local record has the same type as the one registered by the fixture, and the search must
	// still find the earlier one.
	EXPECT_NE(registration, &clear);
}

namespace
{
	Property *ConstructTagProperty(Unpacker& data, uint32)
	{
		// Peeking leaves the type word unread. The function also claims 'VISB', a type the engine
		// knows, so the test can tell whether it is asked about it.
		Type type = data.PeekType();
		return (((type == 'TAG ') || (type == 'VISB')) ? new TagProperty : nullptr);
	}
}

TEST_F(PropertyTest, ApplicationConstructorsBuildUnregisteredTypes)
{
	Constructor<Property> constructor(&ConstructTagProperty);
	// The list is shared by the whole program and the constructor lives on this test's stack, so
	// it has to be taken off again before the test ends.
	Constructable<Property>::constructorList.Append(&constructor);

	std::unique_ptr<Property> tag(Property::New('TAG '));
	ASSERT_TRUE(tag);
	EXPECT_EQ(tag->GetPropertyType(), Type('TAG '));

	// A registered type never reaches the application.
	std::unique_ptr<Property> visible(Property::New('VISB'));
	// Had the application been asked first, this would be a TagProperty with type 'TAG '.
	EXPECT_EQ(visible->GetPropertyType(), Type('VISB'));

	constructor.Detach();
	// Once the constructor is detached, the type is unknown again.
	EXPECT_EQ(Property::New('TAG '), nullptr);
}

TEST_F(PropertyTest, PropertyObjectPacksPersistentPropertiesInTypeOrder)
{
	PropertyObject *object = new PropertyObject;
	// The scale is added before the name, yet the expected stream has 'NAME' first, as its code is
	// the smaller.
	object->AddProperty(new ScaleProperty(2.0F));
	object->AddProperty(new NameProperty("Bus"));
	TagProperty *tag = new TagProperty;
	// The flag keeps this property out of the packed data, so no chunk for it appears in the
	// expected stream.
	tag->SetPropertyFlags(Property::kPropertyNonpersistent);
	object->AddProperty(tag);
	EXPECT_EQ(object->GetObjectType(), Type('PROP'));
	EXPECT_EQ(object->Replicate(), nullptr);

	KzTest::PackedStream expected;
	expected.Word('PROP');
	// The size counts the type word, the 20-byte data list and the name list: 8 for the header, 8
	// for the text and 8 for the terminator.
	expected.Chunk('PROP', 4 + 20 + 24).Word('NAME');
	Data(expected, 0).Chunk('NAME', 8).Text("Bus").Terminator();
	expected.Chunk('PROP', 4 + 20 + 20).Word('SCAL');
	Data(expected, 0).Chunk('fact', 4).Float(2.0F).Terminator();
	expected.Terminator();
	EXPECT_EQ(KzTest::PackBytes(object), expected.bytes);
	object->Release();

	// Reading skips what cannot be built and keeps the first of a type.
	for (bool foreign : {false, true})
	{
		KzTest::PackedStream stream(foreign);
		stream.Chunk('PROP', 4 + 20 + 20).Word('SCAL');
		Data(stream, 0).Chunk('fact', 4).Float(2.0F).Terminator();
		// No constructor knows this type, so the reader has to use the chunk size to get past it.
		stream.Chunk('PROP', 4 + 20).Word('ZZZZ');
		Data(stream, 0);
		// A second property of a type already present is read past and dropped: the value must
		// stay 2 and not become 9.
		stream.Chunk('PROP', 4 + 20 + 20).Word('SCAL');
		Data(stream, 0).Chunk('fact', 4).Float(9.0F).Terminator();
		stream.Chunk('OTHR', 4).Word(0);
		// Coming after the skipped chunks, this property shows that the reader was back at the
		// right place.
		stream.Chunk('PROP', 4 + 20 + 20).Word('VISB');
		Data(stream, 0).Chunk('rang', 4).Float(9.0F).Terminator();
		stream.Terminator();

		Unpacker data = stream.Read();
		PropertyObject *read = new PropertyObject;
		read->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(data.GetRemainingSize(), 0U);
		EXPECT_EQ(As<ScaleProperty>(read->GetProperty('SCAL'))->GetScaleFactor(), 2.0F);
		EXPECT_EQ(As<VisibleProperty>(read->GetProperty('VISB'))->GetVisibilityRange(), 9.0F);
		EXPECT_EQ(read->GetProperty('ZZZZ'), nullptr);
		read->Release();
	}
}

TEST_F(PropertyTest, NonpersistentPropertiesLinkNothing)
{
	// A property that links an object, unless it is marked not persistent.
	class LinkingProperty : public Property
	{
		public:

			// Just a pointer: the property does not own the object, which the test releases
			// itself.
			Object		*linked;

			explicit LinkingProperty(Object *object) : Property('LNKP')
			{
				linked = object;
			}

			void GetLinkObjects(List<Object> *linkList) const override
			{
				linkList->Append(linked);
			}
	};

	PropertyObject *linked = new PropertyObject;
	Node node;
	LinkingProperty *property = new LinkingProperty(linked);
	node.AddProperty(property);

	List<Object> linkList;
	node.GetLinkObjects(&linkList);
	EXPECT_EQ(linkList.First(), linked);

	// The list is emptied first, or the link from the first call would still be there. The object
	// itself lives on.
	linkList.RemoveAll();
	property->SetPropertyFlags(Property::kPropertyNonpersistent);
	node.GetLinkObjects(&linkList);
	EXPECT_TRUE(linkList.Empty());
	// The flag leaves out the links but does not remove the property from its node.
	EXPECT_EQ(node.GetProperty('LNKP'), property);
	linked->Release();
}
