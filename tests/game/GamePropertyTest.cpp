/*
 * Holds the game's property types to hand-written byte layouts, settings entries and node
 * registrations, so that a change to any of them shows up as a failed comparison. Most checks are
 * driven by tables: a row names a type, and the test builds the property, compares it and reports
 * the row through a trace. Packed data goes out through PackBytes, is compared with a
 * PackedStream, and comes back through ReadProperty. The surface menu has a fixture of its own,
 * which compiles small string tables to disk and opens them again by name.
 */
#include "GameFixture.h"

#include "application/GameProperties.h"

#include "controllers/Controller.h"
#include "core/StringTable.h"
#include "interface/EditableText.h"
#include "interface/SettingInterface.h"
#include "world/Marker.h"
#include "support/DataFolderTest.h"
#include "support/PackedStream.h"

#include "StringTableCompiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// Packed data is compared as whole byte vectors, so a wrong order, size or padding fails just
	// as a wrong value does.
	typedef std::vector<uint8> Bytes;

	// A controller type for the player state's controller chunk.
	class StateTestController final : public Controller
	{
		public:

			StateTestController() : Controller('stat')
			{
			}

			static bool ValidNode(const Node *)
			{
				return (true);
			}
	};

	class GamePropertyTest : public KzTest::GameFixture
	{
		protected:

			// Has to use the same code as the StateTestController constructor: a 'ctrl' chunk
			// starts with the controller's type, and reading it finds the class through this
			// registration. As a member it is in place for the whole of each test.
			ControllerReg<StateTestController>		controllerRegistration{'stat', nullptr};
	};

	// The cast is unchecked, so the caller must already know the property's type, as the tests do
	// from the code they wrote into the stream.
	template <class type> const type *As(const Property *property)
	{
		return (static_cast<const type *>(property));
	}

	// What follows the type code: the base list with no flags.
	KzTest::PackedStream& Base(KzTest::PackedStream& stream, Type type)
	{
		// Comes to 24 bytes: 4 for the type code, 8 for the chunk header, 4 for the flags word and
		// 8 for the terminator. PackedAfterBase counts on this sum.
		return (stream.Word(type).Chunk('DATA', 4).Word(0).Terminator());
	}

	Bytes PackedAfterBase(const Property *property)
	{
		// Drops the 24 bytes that Base writes and keeps the type's own data. If the base list
		// grows, this number has to change together with Base, or the comparisons start in the
		// wrong place. Packed data shorter than 24 bytes would put the start beyond the end.
		Bytes bytes = KzTest::PackBytes(property);
		return (Bytes(bytes.begin() + 24, bytes.end()));
	}

	std::unique_ptr<Property> ReadProperty(Unpacker& data)
	{
		// The object is chosen by the type code at the front of the data. Whether the reading went
		// well is told by the unpacker's result, not by the pointer, so callers look at both.
		return (KzTest::ConstructAndUnpack<Property>(data));
	}

	// One row of the pack test. The make function returns a new object that the caller must
	// delete, and layout writes only what comes after the base list. The chunked flag is true
	// where that data is a list of chunks ending in a terminator; only there can an unknown chunk
	// be slipped in. Both pointers are plain functions, so the lambdas in the table may not
	// capture anything.
	struct PackCase
	{
		const char	*what;
		Type		type;
		bool		chunked;
		Property	*(*make)(void);
		void		(*layout)(KzTest::PackedStream& stream);
	};

	PlayerStateProperty *NewPlayerState(Controller *controller)
	{
		// Three different values, one of them negative, so that a swapped pair or a lost sign is
		// seen. PlayerStateLayout must repeat them: the first two share the 'scor' chunk and the
		// third goes alone into 'hlth'.
		const int32 values[3] = {120, -7, 100 * 65536};
		return (new PlayerStateProperty(Point3D(1.5F, -2.0F, 3.25F), values, controller));
	}

	void PlayerStateLayout(KzTest::PackedStream& s)
	{
		// Words are unsigned, so -7 is written as its 32-bit pattern, 0xFFFFFFF9. No 'ctrl' chunk
		// is written here: a state without a controller has none, and a test that wants one puts
		// it in front of this layout.
		s.Chunk('posi', 12).Float(1.5F).Float(-2.0F).Float(3.25F).Chunk('scor', 8).Word(120).Word(uint32(-7)).Chunk('hlth', 4).Word(100 * 65536).Terminator();
	}

	// A text takes a length word and then its characters with the ending zero, padded to four
	// bytes: "Anna" needs 5, padded to 8, so its chunk is 12 bytes. The two types treat an empty
	// name differently: the human still writes a chunk of 8 bytes, while the caption leaves the
	// chunk out.
	const PackCase kPackCases[] =
	{
		{"player state", 'play', true, []() -> Property * { return (NewPlayerState(nullptr)); }, &PlayerStateLayout},
		{"jump", 'jump', false, []() -> Property * { JumpProperty *p = new JumpProperty; p->SetJumpHeight(2.5F); return (p); },
			[](KzTest::PackedStream& s) { s.Float(2.5F); }},
		{"wet", 'wet ', false, []() -> Property * { return (new WetProperty); }, [](KzTest::PackedStream&) {}},
		{"walk sound", 'wlks', false, []() -> Property * { WalkSoundProperty *p = new WalkSoundProperty; p->SetSurfaceType(3); return (p); },
			[](KzTest::PackedStream& s) { s.Word(3); }},
		{"human", 'humn', true, []() -> Property * { HumanProperty *p = new HumanProperty; p->SetHumanType(1); p->SetHumanName("Anna"); p->SetVoiceID(4); return (p); },
			[](KzTest::PackedStream& s) { s.Chunk('type', 4).Word(1).Chunk('name', 12).Text("Anna").Chunk('vcid', 4).Word(4).Terminator(); }},
		{"human without a name", 'humn', true, []() -> Property * { return (new HumanProperty); },
			[](KzTest::PackedStream& s) { s.Chunk('type', 4).Word(0).Chunk('name', 8).Word(4).Word(0).Chunk('vcid', 4).Word(1).Terminator(); }},
		{"info", 'info', true, []() -> Property * { InfoProperty *p = new InfoProperty; p->SetMinValue(-5); p->SetMaxValue(12); return (p); },
			[](KzTest::PackedStream& s) { s.Chunk('minv', 4).Word(uint32(-5)).Chunk('maxv', 4).Word(12).Terminator(); }},
		{"car", 'carp', true,
			[]() -> Property *
			{
				CarProperty *p = new CarProperty;
				// Gives the four values 4.5, 5.5, 6.5 and 7.5, all different, so two car chunks
				// written in each other's place would not match the layout.
				for (int32 a = 0; a < CarProperty::kCarValueCount; a++)
				{
					p->SetCarValue(a, 4.5F + (float) a);
				}

				return (p);
			},
			[](KzTest::PackedStream& s) { s.Chunk('leng', 4).Float(4.5F).Chunk('mass', 4).Float(5.5F).Chunk('maxs', 4).Float(6.5F).Chunk('accl', 4).Float(7.5F).Terminator(); }},
		{"tire", 'tire', true, []() -> Property * { TireProperty *p = new TireProperty; p->SetTireRadius(0.35F); return (p); },
			[](KzTest::PackedStream& s) { s.Chunk('radi', 4).Float(0.35F).Terminator(); }},
		{"traffic", 'traf', false, []() -> Property * { return (new TrafficProperty); }, [](KzTest::PackedStream&) {}},
		{"caption", 'capt', true, []() -> Property * { CaptionProperty *p = new CaptionProperty; p->SetCaptionText("Locker"); p->SetCaptionColor(ColorRGBA(1.0F, 0.5F, 0.25F, 0.75F)); return (p); },
			[](KzTest::PackedStream& s) { s.Chunk('name', 12).Text("Locker").Chunk('colr', 16).Float(1.0F).Float(0.5F).Float(0.25F).Float(0.75F).Terminator(); }},
		{"caption without a name", 'capt', true, []() -> Property * { return (new CaptionProperty); },
			[](KzTest::PackedStream& s) { s.Chunk('colr', 16).Float(0.0F).Float(1.0F).Float(0.0F).Float(1.0F).Terminator(); }}
	};

	// The settings that a panel gets from the property, by their indices.
	struct SettingCase
	{
		Type			type;
		int32			index;
		Type			settingType;
		Type			key;
		const char		*title;
		int32			maxLength;
		KeyFilterProc	*filter;
	};

	const SettingCase kSettingCases[] =
	{
		{'jump', 0, 'TEXT', 'HITE', "Jump height (m)", 7, &EditableTextElement::FloatNumberKeyFilter},
		{'wlks', 0, 'MENU', 'TYPE', "Surface", 0, nullptr},
		{'humn', 0, 'HEAD', 'GNRL', "Person", 0, nullptr},
		{'humn', 1, 'MENU', 'TYPE', "Gender", 0, nullptr},
		{'humn', 2, 'TEXT', 'NAME', "Name", 31, nullptr},
		{'humn', 3, 'TEXT', 'VCID', "Voice", 2, &EditableTextElement::NumberKeyFilter},
		{'info', 0, 'TEXT', 'MINV', "Minimum", 4, nullptr},
		{'info', 1, 'TEXT', 'MAXV', "Maximum", 4, nullptr},
		{'carp', 0, 'TEXT', 'LENG', "Length (m)", 7, &EditableTextElement::FloatNumberKeyFilter},
		{'carp', 1, 'TEXT', 'MASS', "Mass (kg)", 7, &EditableTextElement::FloatNumberKeyFilter},
		{'carp', 2, 'TEXT', 'MAXS', "Top speed (m/s)", 7, &EditableTextElement::FloatNumberKeyFilter},
		{'carp', 3, 'TEXT', 'ACCL', "Acceleration (m/s2)", 7, &EditableTextElement::FloatNumberKeyFilter},
		{'tire', 0, 'TEXT', 'RADI', "Radius (m)", 7, &EditableTextElement::FloatNumberKeyFilter},
		{'capt', 0, 'TEXT', 'NAME', "Caption", 63, nullptr},
		{'capt', 1, 'COLR', 'COLR', "Caption colour", 0, nullptr}
	};

	// The value a text setting is given in the round trip, and how the property shows it afterwards.
	const char *EditedText(Type key)
	{
		// Each text has to differ from the property's default, since the test expects the packed
		// bytes to change: the voice starts at 1 and is set to 7. Keys not listed are the decimal
		// fields, which take 2.5. The texts are also in the form the property prints, so they
		// compare equal when read back.
		switch (key)
		{
			case 'NAME':
				return ("Mr Smith");
			case 'VCID':
				return ("7");
			case 'MINV':
				return ("-3");
			case 'MAXV':
				return ("250");
		}

		return ("2.5");
	}
}

TEST_F(GamePropertyTest, EveryTypePacksAsLaidOutAndReadsBackInBothByteOrders)
{
	for (const PackCase& c : kPackCases)
	{
		SCOPED_TRACE(c.what);
		std::unique_ptr<Property> property(c.make());
		EXPECT_EQ(property->GetPropertyType(), c.type);

		// The expected bytes are in the machine's own order, because PackBytes writes that order.
		// They serve again below for the copies and for the prefixes.
		KzTest::PackedStream native;
		Base(native, c.type);
		c.layout(native);
		EXPECT_EQ(KzTest::PackBytes(property.get()), native.bytes);

		for (bool foreign : {false, true})
		{
			// A chunk this version does not know is skipped, and a word after the property is left unread.
			KzTest::PackedStream stream(foreign);
			Base(stream, c.type);
			if (c.chunked)
			{
				// Placed before the known chunks, so that these are found only if the skip moves
				// on by exactly the chunk's size.
				stream.Chunk('zzzz', 4).Word(99);
			}

			c.layout(stream);
			stream.Word(0xDEADBEEF);

			Unpacker data = stream.Read();
			std::unique_ptr<Property> read = ReadProperty(data);
			ASSERT_TRUE(read);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// The 4 bytes left are the word written after the property. A chunked type must stop
			// at its terminator and a raw type after its fixed size; reading on would use up data
			// that belongs to whatever follows.
			EXPECT_EQ(data.GetRemainingSize(), 4U);
			// Packing the object again gives native order whichever order it was read from, so one
			// comparison serves both passes.
			EXPECT_EQ(PackedAfterBase(read.get()), PackedAfterBase(property.get()));

			// Everything but the player state is copied with its node.
			std::unique_ptr<Property> copy(read->Replicate());
			if (c.type == 'play')
			{
				EXPECT_FALSE(copy);
			}
			else
			{
				ASSERT_TRUE(copy);
				EXPECT_EQ(KzTest::PackBytes(copy.get()), native.bytes);
			}
		}

		// Every prefix is refused without a crash.
		for (uint32 size = 4; size < native.Size(); size++)
		{
			Unpacker data = native.Read(size);
			std::unique_ptr<Property> read = ReadProperty(data);
			EXPECT_NE(data.GetResult(), kEngineOkay) << "prefix " << size;
		}
	}
}

TEST_F(GamePropertyTest, PlayerStateCarriesItsControllerThroughTheRegistration)
{
	StateTestController controller;
	controller.SetControllerIndex(7);
	std::unique_ptr<Property> saved(NewPlayerState(&controller));

	KzTest::PackedStream expected;
	Base(expected, 'play');
	// The 36 bytes are the controller's type (4), the index chunk (8 + 4), the flags chunk (8 + 4)
	// and the controller's own terminator (8). That inner terminator ends the controller's list,
	// and the player state's chunks carry on after it.
	expected.Chunk('ctrl', 36).Word('stat').Chunk('INDX', 4).Word(7).Chunk('FLAG', 4).Word(0).Terminator();
	PlayerStateLayout(expected);
	ASSERT_EQ(KzTest::PackBytes(saved.get()), expected.bytes);

	Unpacker data = expected.Read();
	std::unique_ptr<Property> read = ReadProperty(data);
	ASSERT_TRUE(read);
	ASSERT_EQ(data.GetResult(), kEngineOkay);

	PlayerStateProperty *state = static_cast<PlayerStateProperty *>(read.get());
	EXPECT_EQ(state->GetPlayerPosition(), Point3D(1.5F, -2.0F, 3.25F));
	EXPECT_EQ(state->GetPlayerValues()[0], 120);
	EXPECT_EQ(state->GetPlayerValues()[1], -7);
	EXPECT_EQ(state->GetPlayerValues()[2], 100 * 65536);

	// The restore takes the controller over; the property no longer holds it.
	std::unique_ptr<Controller> restored(state->TakePlayerController());
	ASSERT_TRUE(restored);
	EXPECT_EQ(restored->GetControllerType(), Type('stat'));
	EXPECT_EQ(restored->GetControllerIndex(), 7);
	EXPECT_EQ(state->GetPlayerController(), nullptr);

	// A controller type that nothing builds is skipped like any unknown chunk; the rest still reads.
	KzTest::PackedStream unknown;
	Base(unknown, 'play');
	// The size covers the type code and two words, 12 bytes in all. With no object to read them,
	// only this size tells the reader where 'posi' begins.
	unknown.Chunk('ctrl', 12).Word('none').Word(1).Word(2);
	PlayerStateLayout(unknown);
	Unpacker unknownData = unknown.Read();
	std::unique_ptr<Property> partial = ReadProperty(unknownData);
	ASSERT_TRUE(partial);
	EXPECT_EQ(unknownData.GetResult(), kEngineOkay);
	EXPECT_EQ(As<PlayerStateProperty>(partial.get())->GetPlayerController(), nullptr);
	EXPECT_EQ(As<PlayerStateProperty>(partial.get())->GetPlayerValues()[0], 120);

	// A controller read from data that nobody takes goes with the property, also when the data is cut short.
	Unpacker cut = expected.Read(expected.Size() - 12);
	std::unique_ptr<Property> truncated = ReadProperty(cut);
	EXPECT_NE(cut.GetResult(), kEngineOkay);
}

TEST_F(GamePropertyTest, RawValuesAreExactlyFourBytes)
{
	for (Type type : {Type('jump'), Type('wlks')})
	{
		KzTest::PackedStream stream;
		Base(stream, type);
		// These bits are 2.5 as a float and a large whole number as a surface type; both are read
		// without complaint. The 8 bytes that must remain are the terminator, which neither type
		// may take for its own, since its data has no chunk list.
		stream.Word(0x40200000).Chunk('TERM', 0);

		Unpacker data = stream.Read();
		std::unique_ptr<Property> read = ReadProperty(data);
		ASSERT_TRUE(read);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(data.GetRemainingSize(), 8U) << Text::TypeToString(type);
	}
}

TEST_F(GamePropertyTest, TextsLongerThanTheirFieldsAreCut)
{
	const std::string longName(40, 'n');

	KzTest::PackedStream human;
	Base(human, 'humn');
	// 40 characters and the zero make 41 bytes, padded to 44, and the length word brings the chunk
	// to 48. The text is cut to 31 characters, the limit that the name's edit box has in
	// kSettingCases.
	human.Chunk('name', 48).Text(longName.c_str()).Terminator();
	Unpacker humanData = human.Read();
	std::unique_ptr<Property> person = ReadProperty(humanData);
	ASSERT_TRUE(person);
	EXPECT_EQ(humanData.GetResult(), kEngineOkay);
	EXPECT_EQ(std::string(As<HumanProperty>(person.get())->GetHumanName()), longName.substr(0, 31));

	const std::string longCaption(70, 'c');
	KzTest::PackedStream caption;
	Base(caption, 'capt');
	// Worked out the same way: 71 bytes padded to 72, plus 4, gives 76. The limit here is 63
	// characters, again that of the edit box.
	caption.Chunk('name', 76).Text(longCaption.c_str()).Terminator();
	Unpacker captionData = caption.Read();
	std::unique_ptr<Property> shown = ReadProperty(captionData);
	ASSERT_TRUE(shown);
	EXPECT_EQ(captionData.GetResult(), kEngineOkay);
	EXPECT_EQ(std::string(As<CaptionProperty>(shown.get())->GetCaptionText()), longCaption.substr(0, 63));
}

TEST_F(GamePropertyTest, ACopiedCaptionLeavesItsRunTimeRecordsBehind)
{
	// Both nodes are declared before the caption that points at them, so they outlive it.
	Node character;
	Node locker('GEOM');

	CaptionProperty caption;
	caption.SetCaptionText("Locker");
	caption.SetCaptionColor(ColorRGBA(1.0F, 1.0F, 0.0F, 1.0F));
	caption.SetActivatorNode(&character);
	caption.SetCaptionNode(&locker);

	std::unique_ptr<Property> copy(caption.Replicate());
	const CaptionProperty *copied = As<CaptionProperty>(copy.get());
	EXPECT_STREQ(copied->GetCaptionText(), "Locker");
	EXPECT_EQ(copied->GetCaptionColor(), ColorRGBA(1.0F, 1.0F, 0.0F, 1.0F));
	EXPECT_EQ(copied->GetActivatorNode(), nullptr);
	EXPECT_EQ(copied->GetCaptionNode(), nullptr);

	// Never packed either.
	CaptionProperty plain;
	plain.SetCaptionText("Locker");
	plain.SetCaptionColor(ColorRGBA(1.0F, 1.0F, 0.0F, 1.0F));
	// One caption has its two nodes set and the other has none, so equal bytes show that neither
	// pointer reaches the packed data.
	EXPECT_EQ(KzTest::PackBytes(&caption), KzTest::PackBytes(&plain));
}

TEST_F(GamePropertyTest, SettingsAreTitledFromTheGameTableAndRoundTrip)
{
	for (const SettingCase& c : kSettingCases)
	{
		SCOPED_TRACE(std::string(Text::TypeToString(c.type)) + " " + static_cast<const char *>(Text::TypeToString(c.key)));
		std::unique_ptr<Property> property(Property::New(c.type));
		ASSERT_TRUE(property);
		ASSERT_LT(c.index, property->GetSettingCount());

		std::unique_ptr<Setting> setting(property->GetSetting(c.index));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingType(), c.settingType);
		EXPECT_EQ(setting->GetSettingIdentifier(), c.key);
		ASSERT_TRUE(setting->GetSettingInterface());
		EXPECT_STREQ(setting->GetSettingInterface()->GetTitle(), c.title);

		// Taken before any setting is applied; both the stranger and the real edit are measured
		// against it.
		Bytes before = KzTest::PackBytes(property.get());
		std::unique_ptr<Setting> edited;
		if (c.settingType == 'TEXT')
		{
			const TextSettingInterface *box = static_cast<const TextSettingInterface *>(setting->GetSettingInterface());
			EXPECT_EQ(box->GetMaxTextLength(), c.maxLength);
			EXPECT_EQ(box->GetKeyFilterProc(), c.filter);
			edited.reset(new TextSetting(c.key, EditedText(c.key), nullptr, 63));
		}
		else if (c.settingType == 'MENU')
		{
			// Selects the second of two entries. The property must not start out with 1 selected,
			// or the check for changed bytes would fail.
			edited.reset(new MenuSetting(c.key, 1, nullptr, 2));
		}
		else if (c.settingType == 'COLR')
		{
			edited.reset(new ColorSetting(c.key, ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F), nullptr, nullptr));
		}
		else
		{
			// A heading carries no value to edit, so its row ends after the type, identifier and
			// title checks.
			continue;
		}

		// Another code changes nothing.
		std::unique_ptr<Setting> stranger(new TextSetting('XXXX', "9", nullptr, 7));
		property->SetSetting(stranger.get());
		EXPECT_EQ(KzTest::PackBytes(property.get()), before);

		property->SetSetting(edited.get());
		EXPECT_NE(KzTest::PackBytes(property.get()), before);

		std::unique_ptr<Setting> shown(property->GetSetting(c.index));
		// The setting is built afresh from the property, so a number has gone from text to value
		// and back to text, as "2.5" does for the jump height.
		EXPECT_TRUE(shown->CompareSetting(edited.get()));
	}
}

TEST_F(GamePropertyTest, MenusHaveTheirItemsFromTheGameTable)
{
	HumanProperty human;
	human.SetHumanType(1);
	std::unique_ptr<Setting> gender(human.GetSetting(1));
	const MenuSettingInterface *genderMenu = static_cast<const MenuSettingInterface *>(gender->GetSettingInterface());
	ASSERT_EQ(genderMenu->GetItemCount(), 2);
	EXPECT_STREQ(genderMenu->GetItemTitle(0), "Male");
	EXPECT_STREQ(genderMenu->GetItemTitle(1), "Female");
	EXPECT_EQ(static_cast<const MenuSetting *>(gender.get())->GetMenuSelection(), 1);

	WalkSoundProperty walk;
	walk.SetSurfaceType(2);
	std::unique_ptr<Setting> surface(walk.GetSetting(0));
	const MenuSettingInterface *surfaceMenu = static_cast<const MenuSettingInterface *>(surface->GetSettingInterface());
	// The count comes from the shipped table, so adding a surface there means changing this number
	// and perhaps the last title below.
	ASSERT_EQ(surfaceMenu->GetItemCount(), 4);
	EXPECT_STREQ(surfaceMenu->GetItemTitle(0), "Asphalt");
	EXPECT_STREQ(surfaceMenu->GetItemTitle(3), "Metal");
	EXPECT_EQ(static_cast<const MenuSetting *>(surface.get())->GetMenuSelection(), 2);
}

TEST_F(GamePropertyTest, TheApplicationRegistersEveryTypeForItsNodes)
{
	Node plain;
	Node geometry('GEOM');
	Node light('LITE');
	LocatorMarker locator('spwn');
	ConnectionMarker connection;

	// Which of plain, geometry, light, locator and connection marker each type is offered for.
	struct Case
	{
		Type		type;
		bool		named;
		bool		valid[5];
	};

	const Case cases[] =
	{
		{'jump', true, {false, true, false, false, false}},
		{'play', false, {false, false, false, false, false}},
		{'wet ', true, {false, true, false, false, false}},
		{'wlks', true, {false, true, false, false, false}},
		{'humn', true, {false, true, false, false, false}},
		{'info', true, {false, false, false, true, true}},
		{'carp', true, {false, true, false, false, false}},
		{'tire', true, {false, true, false, false, false}},
		{'traf', true, {false, false, false, true, false}},
		{'capt', true, {true, true, true, true, true}}
	};

	const Node *nodes[5] = {&plain, &geometry, &light, &locator, &connection};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		const PropertyRegistration *registration = Registrable<Property, PropertyRegistration>::FindRegistration(c.type);
		ASSERT_TRUE(registration);
		EXPECT_EQ(registration->GetDisplayName() != nullptr, c.named);
		for (int32 a = 0; a < 5; a++)
		{
			EXPECT_EQ(registration->ValidNode(nodes[a]), c.valid[a]) << "node " << a;
		}

		std::unique_ptr<Property> property(registration->Construct());
		ASSERT_TRUE(property);
		EXPECT_EQ(property->GetPropertyType(), c.type);
	}

	// The registrations go away with the application, which the second loop proves by finding
	// none. The pointer is cleared so that a later delete of it does nothing.
	delete application;
	application = nullptr;
	for (const Case& c : cases)
	{
		const PropertyRegistration *left = Registrable<Property, PropertyRegistration>::FindRegistration(c.type);
		EXPECT_EQ(left, nullptr);
	}
}

namespace
{
	// A table of its own, so that the surface menu can be given other counts than the shipped data's.
	class SurfaceMenuTest : public KzTest::DataFolderTest
	{
		protected:

			// Each table under its own name: a released table stays cached under its name.
			void WriteTable(const char *name, const char *count)
			{
				// Whatever count is given, the table holds twelve numbered titles, so an empty
				// menu can only come from the count. A null count leaves the 'COUN' entry out
				// altogether.
				std::string source = "'PROP' \"\"\n{\n\t'wlks' \"\"\n\t{\n\t\t'TYPE' \"Surface\"\n";
				if (count)
				{
					source += std::string("\t\t'COUN' \"") + count + "\"\n";
				}

				for (int32 a = 1; a <= 12; a++)
				{
					// Four digits and the ending zero fill the five bytes exactly; 12 becomes
					// "0012", the form that GetSurfaceCode produces.
					char code[5];
					snprintf(code, sizeof(code), "%04d", (int) a);
					source += std::string("\t\t'") + code + "' \"Surface " + std::to_string(a) + "\"\n";
				}

				source += "\t}\n}\n";

				KzTools::Bytes table;
				std::string error;
				// A fatal failure leaves only this helper, not the test that called it, so callers
				// wrap the call in ASSERT_NO_FATAL_FAILURE.
				ASSERT_TRUE(KzTools::CompileStringTable(source, false, table, error)) << error;
				// Opened as binary so that no byte of the compiled table is translated. The stream
				// closes when the function returns, so the file is complete before a test opens
				// the table.
				std::ofstream file(std::string("Data/Test/game/") + name + ".str", std::ios::binary | std::ios::trunc);
				file.write(reinterpret_cast<const char *>(table.data()), (std::streamsize) table.size());
			}
	};
}

TEST_F(SurfaceMenuTest, ItemsAreTitledFromNumberedCodes)
{
	ASSERT_NO_FATAL_FAILURE(StartData("surfaces", {"game"}));
	// Indices count from 0 and codes from 1, so index 11 gives '0012'. The digits are decimal
	// characters, not a binary number.
	EXPECT_EQ(WalkSoundProperty::GetSurfaceCode(0), Type('0001'));
	EXPECT_EQ(WalkSoundProperty::GetSurfaceCode(11), Type('0012'));
	EXPECT_EQ(WalkSoundProperty::GetSurfaceCode(98), Type('0099'));

	ASSERT_NO_FATAL_FAILURE(WriteTable("Twelve", "12"));
	{
		// The inner block ends the life of the menu and then of its table before the next tables
		// are written.
		StringTable table("game/Twelve");
		std::unique_ptr<MenuSetting> menu(WalkSoundProperty::NewSurfaceMenu(&table, 5));
		const MenuSettingInterface *items = static_cast<const MenuSettingInterface *>(menu->GetSettingInterface());
		EXPECT_STREQ(items->GetTitle(), "Surface");
		EXPECT_EQ(menu->GetMenuSelection(), 5);
		ASSERT_EQ(items->GetItemCount(), 12);
		for (int32 a = 0; a < 12; a++)
		{
			EXPECT_EQ(std::string(items->GetItemTitle(a)), "Surface " + std::to_string(a + 1));
		}
	}

	// No count, or none above 0, gives a menu without items.
	struct Case
	{
		const char	*name;
		const char	*count;
	};

	// The three rows cover a missing entry, a zero and a negative count; the last must not be
	// taken for a large unsigned number of items.
	for (const Case& c : {Case{"Uncounted", nullptr}, Case{"Zero", "0"}, Case{"Negative", "-3"}})
	{
		ASSERT_NO_FATAL_FAILURE(WriteTable(c.name, c.count));
		StringTable table((std::string("game/") + c.name).c_str());
		std::unique_ptr<MenuSetting> menu(WalkSoundProperty::NewSurfaceMenu(&table, 0));
		EXPECT_EQ(static_cast<const MenuSettingInterface *>(menu->GetSettingInterface())->GetItemCount(), 0) << c.name;
	}

	// A null table is allowed as well: the menu is still made, just without items.
	std::unique_ptr<MenuSetting> without(WalkSoundProperty::NewSurfaceMenu(nullptr, 0));
	EXPECT_EQ(static_cast<const MenuSettingInterface *>(without->GetSettingInterface())->GetItemCount(), 0);
}
