/*
 * Builds each kind of setting, turns it into bytes and back, and checks the value rules around
 * that. Two forms are covered: the packed one, with the type code, a chunk list and then the
 * value, and the compressed one, with a big-endian identifier and the value but no type. The
 * expected packed bytes are written by hand through Stream, so writer and reader are checked
 * against a layout and not only against each other. kKindCases drives the tests that run over the
 * eleven kinds, and kValueCases drives the conversions of SetValue.
 */
#include "interface/Setting.h"
#include "devices/Compressor.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	typedef std::vector<uint8> Bytes;

	// The type code and the base list with the identifier and value name; the value follows.
	struct Stream : public KzTest::PackedStream
	{
		explicit Stream(bool otherOrder) : PackedStream(otherOrder)
		{
		}

		// Red, green, blue, alpha as four floats, which is the 16 bytes that the colour rows of
		// kKindCases count.
		Stream& Color(const ColorRGBA& c)
		{
			Float(c.red).Float(c.green).Float(c.blue).Float(c.alpha);
			return (*this);
		}

		Stream& Head(Type type, Type identifier, const char *valueName)
		{
			Word(type).Chunk('IDNT', 4).Word(identifier);
			// An empty value name gets no chunk at all, as the packer is expected to leave it out
			// too.
			if (valueName[0] != 0)
			{
				Chunk('VALU', Packer::GetStringSize(valueName)).Text(valueName);
			}

			// The terminator is eight zero bytes; the value comes straight after it, outside the
			// chunk list.
			Terminator();
			return (*this);
		}
	};

	// These components are exact in binary, so they survive both byte forms unchanged and their
	// sum is exactly 2.5, the text that kValueCases expects for this colour.
	const ColorRGBA kColor(0.25F, 0.5F, 0.75F, 1.0F);

	struct KindCase
	{
		Type			type;
		const char		*valueName;
		Setting			*(*make)(void);
		// Writes only the value, after Head has written the rest. It takes the stream as a
		// parameter so that one row serves both byte orders.
		void			(*value)(Stream& stream);
		// The compressed sizes differ from the packed ones: a boolean is one byte here but a whole
		// word when packed. Texts count their NUL, so "Bus stop" takes 8 + 1 = 9, and a checked
		// colour takes 16 + 1 = 17.
		uint32			compressedSize;			// after the identifier
	};

	// A new kind needs a row here to be covered by the loops below. Some rows have a value name
	// and some have none, so that both shapes of the chunk list occur. The list row shows that
	// AddResourceName joins names with a semicolon.
	const KindCase kKindCases[] =
	{
		{'HEAD', "", []() -> Setting * { return (new HeadingSetting('HDNG', "Title")); }, [](Stream&) {}, 0},
		{'BOOL', "flag", []() -> Setting * { return (new BooleanSetting('FLAG', true, "Title")); }, [](Stream& s) { s.Word(1); }, 1},
		{'INT ', "", []() -> Setting * { return (new IntegerSetting('CONT', -123456, "Title", -1000000, 1000000, 1)); }, [](Stream& s) { s.Word((uint32) -123456); }, 4},
		{'POW2', "size", []() -> Setting * { return (new PowerTwoSetting('SIZE', 256, "Title", 1, 1024)); }, [](Stream& s) { s.Word(256); }, 4},
		{'FLOT', "", []() -> Setting * { return (new FloatSetting('SPED', -2.5F, "Title", -10.0F, 10.0F, 0.5F)); }, [](Stream& s) { s.Float(-2.5F); }, 4},
		{'TEXT', "label", []() -> Setting * { return (new TextSetting('LABL', "Bus stop", "Title", 31)); }, [](Stream& s) { s.Text("Bus stop"); }, 9},
		{'MENU', "", []() -> Setting * { return (new MenuSetting('MODE', 2, "Title", 4)); }, [](Stream& s) { s.Word(2); }, 4},
		{'COLR', "tint", []() -> Setting * { return (new ColorSetting('COLR', kColor, "Title", "Picker")); }, [](Stream& s) { s.Color(kColor); }, 16},
		{'CCLR', "", []() -> Setting * { return (new CheckColorSetting('FOGC', true, kColor, "Title", "Picker")); }, [](Stream& s) { s.Color(kColor).Word(1); }, 17},
		{'RSRC', "", []() -> Setting * { return (new ResourceSetting('TXTR', "texture/road/asphalt", "Title", "Picker", nullptr)); }, [](Stream& s) { s.Text("texture/road/asphalt"); }, 21},
		{'MULT', "list", []() -> Setting * { MultiResourceSetting *m = new MultiResourceSetting('SNDS', "Title", "Picker", nullptr); m->AddResourceName("sound/a"); m->AddResourceName("sound/b"); return (m); }, [](Stream& s) { s.Text("sound/a;sound/b"); }, 16}
	};

	// The maker hands over a raw pointer, which the unique_ptr owns from here on. The value name
	// is set afterwards because the makers do not pass one.
	std::unique_ptr<Setting> MakeCase(const KindCase& c)
	{
		std::unique_ptr<Setting> setting(c.make());
		setting->SetValueName(c.valueName);
		return (setting);
	}

	Bytes PackSetting(const Setting *setting)
	{
		return (KzTest::PackBytes(setting));
	}

	Bytes CompressSetting(const Setting *setting)
	{
		// Large enough for the longest setting compressed here, the cut list with 4 + 238 + 1 =
		// 243 bytes.
		uint8 buffer[512];
		Compressor compressor(buffer, sizeof(buffer));
		setting->Compress(compressor);
		// Must be an EXPECT: the ASSERT macros return without a value and cannot be used in a
		// function that returns one.
		EXPECT_FALSE(compressor.Overflowed());
		return (Bytes(buffer, buffer + compressor.GetSize()));
	}

	// An empty setting of a kind, as a message receiver makes it before decompressing.
	std::unique_ptr<Setting> NewSetting(Type type)
	{
		// The unpacker reads the parameter's own memory, so the order must be the native one. For
		// a type the factory does not know the result is null.
		Unpacker data(&type, 4, kPackNativeOrder, 0);
		return (std::unique_ptr<Setting>(Setting::Construct(data)));
	}

	// A compressed text setting as a peer would send it: the identifier, then the text and its NUL.
	Bytes TextMessage(const char *text)
	{
		// The vector starts as four zero bytes, so setting the last one gives the identifier 1 in
		// big-endian order.
		Bytes bytes(4);
		bytes[3] = 1;
		// The + 1 takes the NUL along; without it the text would count as cut short.
		bytes.insert(bytes.end(), text, text + strlen(text) + 1);
		return (bytes);
	}

	// A failure is reported through the unpacker's result, not by a null pointer: the tests with
	// bad data still look into the setting they get back. Callers must therefore check
	// data.GetResult().
	std::unique_ptr<Setting> ReadSetting(Unpacker& data)
	{
		return (KzTest::ConstructAndUnpack<Setting>(data));
	}
}

TEST(SettingTest, EveryKindPacksAsLaidOutAndReadsInBothByteOrders)
{
	for (const KindCase& c : kKindCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::unique_ptr<Setting> setting = MakeCase(c);

		Stream native(false);
		native.Head(c.type, setting->GetSettingIdentifier(), c.valueName);
		c.value(native);
		// Packing is compared in native order only; the foreign order is made by Stream alone and
		// tested for reading.
		EXPECT_EQ(PackSetting(setting.get()), native.bytes);

		for (bool foreign : {false, true})
		{
			Stream stream(foreign);
			stream.Head(c.type, setting->GetSettingIdentifier(), c.valueName);
			c.value(stream);

			Unpacker data = stream.Read();
			std::unique_ptr<Setting> copy = ReadSetting(data);
			// An ASSERT, because the lines below dereference the copy.
			ASSERT_TRUE(copy);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Nothing may be left over: a reader that stops early would shift whatever follows the
			// setting in a longer stream.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			EXPECT_EQ(copy->GetSettingType(), c.type);
			EXPECT_EQ(copy->GetSettingIdentifier(), setting->GetSettingIdentifier());
			EXPECT_STREQ(copy->GetValueName(), c.valueName);
			EXPECT_TRUE(copy->CompareSetting(setting.get()));
			// A setting read from data has no interface element, unlike one made by its full
			// constructor.
			EXPECT_EQ(copy->GetSettingInterface(), nullptr);
		}
	}
}

TEST(SettingTest, EveryKindCompressesBigEndianAndDecompresses)
{
	for (const KindCase& c : kKindCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::unique_ptr<Setting> setting = MakeCase(c);

		Bytes bytes = CompressSetting(setting.get());
		// The size is checked before the bytes are indexed. A heading has no value, so its message
		// is the four identifier bytes alone.
		ASSERT_EQ(bytes.size(), 4 + c.compressedSize);
		Type identifier = setting->GetSettingIdentifier();
		// The first character of the code goes first: 'FLAG' starts with 'F' and its fourth byte
		// is 'G'.
		EXPECT_EQ(bytes[0], uint8(identifier >> 24));
		EXPECT_EQ(bytes[3], uint8(identifier));

		// The message does not carry the type, so the receiver must already know which kind to
		// make.
		std::unique_ptr<Setting> copy = NewSetting(c.type);
		Decompressor data(bytes.data(), (uint32) bytes.size());
		EXPECT_TRUE(copy->Decompress(data));
		EXPECT_EQ(data.GetRemainingSize(), 0U);
		EXPECT_EQ(copy->GetSettingIdentifier(), identifier);
		EXPECT_TRUE(copy->CompareSetting(setting.get()));
		EXPECT_EQ(copy->GetSettingInterface(), nullptr);
	}
}

TEST(SettingTest, IntegersAndFloatsCompressMostSignificantByteFirst)
{
	// Four different bytes, so that any wrong order shows; a plain memory copy on a little-endian
	// machine would give 4, 3, 2, 1.
	IntegerSetting integer('ABCD', 0x01020304, "Title", 0, 0x7FFFFFFF, 1);
	EXPECT_EQ(CompressSetting(&integer), (Bytes{'A', 'B', 'C', 'D', 1, 2, 3, 4}));

	FloatSetting number('ABCD', 1.0F, "Title", 0.0F, 2.0F, 0.1F);
	// 1.0 has the IEEE bit pattern 0x3F800000.
	EXPECT_EQ(CompressSetting(&number), (Bytes{'A', 'B', 'C', 'D', 0x3F, 0x80, 0, 0}));
}

TEST(SettingTest, TruncatedCompressedDataIsRefused)
{
	for (const KindCase& c : kKindCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::unique_ptr<Setting> setting = MakeCase(c);
		Bytes bytes = CompressSetting(setting.get());

		// Each shorter length is tried, from no data to one byte less than the whole. Sizes 0 to 3
		// cut the identifier, and for a text the last size drops only the NUL, which must be
		// refused as well.
		for (uint32 size = 0; size < bytes.size(); size++)
		{
			std::unique_ptr<Setting> copy = NewSetting(c.type);
			Decompressor data(bytes.data(), size);
			EXPECT_FALSE(copy->Decompress(data)) << size << " bytes";
		}
	}
}

TEST(SettingTest, OverlongCompressedTextsAreRefused)
{
	// A peer's text without a terminator inside the field must not be cut into a shorter value.
	Bytes bytes = TextMessage(std::string(300, 'x').c_str());

	// These are the three kinds whose value is a string. The message does hold a NUL, after 300
	// characters, so it is the length that is refused and not a lack of data.
	for (Type type : {Type('TEXT'), Type('RSRC'), Type('MULT')})
	{
		std::unique_ptr<Setting> setting = NewSetting(type);
		Decompressor data(bytes.data(), (uint32) bytes.size());
		EXPECT_FALSE(setting->Decompress(data)) << Text::TypeToString(type);
	}
}

TEST(SettingTest, CompressedListCarriesItsFirst238Characters)
{
	MultiResourceSetting setting('LIST', "Title", "Picker", nullptr);
	for (int32 a = 0; a < 30; a++)
	{
		// The rest of the array is zero, which terminates the name; positions 7 and 8 are the two
		// digits, giving "sound/n00" to "sound/n29".
		char name[16] = "sound/n00";
		name[7] = char('0' + a / 10);
		name[8] = char('0' + a % 10);
		setting.AddResourceName(name);
	}

	std::string list = setting.GetResourceList();
	// Thirty names of 9 characters and 29 separators: 270 + 29 = 299.
	ASSERT_EQ(list.size(), 299U);

	Bytes bytes = CompressSetting(&setting);
	// The cut counts characters, not names. Each name with its separator takes 10, so 23 of them
	// fill 230 and the last 8 characters are "sound/n2", the start of the 24th name. The sender
	// shortens the list so that the receiver, which refuses overlong text, can accept it.
	ASSERT_EQ(bytes.size(), 4U + 238U + 1U);
	EXPECT_EQ(bytes.back(), 0);

	std::unique_ptr<Setting> copy = NewSetting('MULT');
	Decompressor data(bytes.data(), (uint32) bytes.size());
	ASSERT_TRUE(copy->Decompress(data));
	EXPECT_EQ(std::string(static_cast<MultiResourceSetting *>(copy.get())->GetResourceList()), list.substr(0, 238));
}

TEST(SettingTest, ResourceNamesFromOutsideMustBeValid)
{
	// A step to the parent folder at the start, an absolute path, a backslash, and a parent step
	// in the middle.
	const char *const kBadNames[] = {"../Save/game", "/etc/passwd", "texture\\road", "a/../../b"};
	for (const char *name : kBadNames)
	{
		SCOPED_TRACE(name);
		ResourceSetting setting('TXTR', "texture/good", "Title", "Picker", nullptr);
		EXPECT_FALSE(setting.SetValue(name));
		// A refused name leaves the former value in place.
		EXPECT_STREQ(setting.GetResourceName(), "texture/good");

		Bytes bytes = TextMessage(name);
		Decompressor message(bytes.data(), (uint32) bytes.size());
		EXPECT_FALSE(NewSetting('RSRC')->Decompress(message));

		Stream stream(false);
		stream.Head('RSRC', 'TXTR', "").Text(name);
		Unpacker data = stream.Read();
		std::unique_ptr<Setting> read = ReadSetting(data);
		// The bad name is reported as invalid data, while the setting still exists and keeps its
		// empty name.
		EXPECT_EQ(data.GetResult(), kPackDataInvalid);
		EXPECT_STREQ(static_cast<ResourceSetting *>(read.get())->GetResourceName(), "");

		MultiResourceSetting list('LIST', "Title", "Picker", nullptr);
		// One bad name refuses the whole list: the valid "sound/a" before it is not taken either,
		// so the count stays 0.
		EXPECT_FALSE(list.SetValue((std::string("sound/a;") + name).c_str()));
		EXPECT_EQ(list.GetResourceCount(), 0);
	}

	// An over-long name is refused, never cut into another one.
	ResourceSetting setting('TXTR', "", "Title", "Picker", nullptr);
	EXPECT_FALSE(setting.SetValue(std::string(96, 'n').c_str()));
	// The empty name is valid and means that no resource is chosen.
	EXPECT_TRUE(setting.SetValue(""));
}

TEST(SettingTest, FactoryKnowsElevenKindsAndConsumesNothing)
{
	for (const KindCase& c : kKindCases)
	{
		std::unique_ptr<Setting> setting = NewSetting(c.type);
		ASSERT_TRUE(setting) << Text::TypeToString(c.type);
		EXPECT_EQ(setting->GetSettingType(), c.type);
	}

	for (bool foreign : {false, true})
	{
		Stream stream(foreign);
		stream.Word('BOOL');
		Unpacker known = stream.Read();
		EXPECT_TRUE(std::unique_ptr<Setting>(Setting::Construct(known)));
		// Construct only looks at the type code and leaves its four bytes unread, in either byte
		// order. Whoever unpacks the setting has to step over them.
		EXPECT_EQ(known.GetRemainingSize(), 4U);

		Stream unknown(foreign);
		unknown.Word('VECT');
		Unpacker data = unknown.Read();
		// An unknown kind gives null but sets no error, so a caller must test the pointer and
		// cannot rely on the result code.
		EXPECT_FALSE(Setting::Construct(data));
		EXPECT_EQ(data.GetRemainingSize(), 4U);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
	}
}

TEST(SettingTest, UnknownChunksAreSkippedAndAnEmptyValueNameIsNotWritten)
{
	Stream stream(false);
	// The unknown chunk holds eight bytes, the words 1 and 2. The reader has to skip it by its
	// size to find the identifier behind it.
	stream.Word('INT ').Word('XTRA').Word(8).Word(1).Word(2);
	// The two zero words end the chunk list; 77 is the value.
	stream.Word('IDNT').Word(4).Word('CONT').Word(0).Word(0).Word(77);
	Unpacker data = stream.Read();
	std::unique_ptr<Setting> setting = ReadSetting(data);
	ASSERT_TRUE(setting);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(setting->GetSettingIdentifier(), Type('CONT'));
	EXPECT_EQ(static_cast<IntegerSetting *>(setting.get())->GetIntegerValue(), 77);

	Bytes packed = PackSetting(setting.get());
	// Type 4, identifier chunk 8 + 4, terminator 8, value 4. The skipped chunk is not kept, and
	// there is no chunk for the empty value name.
	EXPECT_EQ(packed.size(), 4U + 12U + 8U + 4U);
}

TEST(SettingTest, EveryPrefixOfPackedDataFailsCleanly)
{
	for (const KindCase& c : kKindCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		Bytes bytes = PackSetting(MakeCase(c).get());
		// Starts at 4 because the factory needs a whole type code to make a setting. A heading,
		// with no value, packs into 24 bytes, so its cuts show that a missing terminator is an
		// error too.
		for (uint32 size = 4; size < bytes.size(); size++)
		{
			Unpacker data(bytes.data(), size, kPackNativeOrder, 0);
			std::unique_ptr<Setting> setting = ReadSetting(data);
			EXPECT_NE(data.GetResult(), kEngineOkay) << size << " bytes";
		}
	}
}

TEST(SettingTest, ValueNameLongerThanItsFieldIsRefused)
{
	Stream stream(false);
	stream.Word('BOOL').Word('IDNT').Word(4).Word('FLAG');
	// Sixteen characters and the NUL make 17 bytes. The chunk size matches the text, so only the
	// length of the name can cause the refusal.
	stream.Word('VALU').Word(Packer::GetStringSize("sixteen_letters_")).Text("sixteen_letters_").Word(0).Word(0).Word(1);
	Unpacker data = stream.Read();
	std::unique_ptr<Setting> setting = ReadSetting(data);
	EXPECT_EQ(data.GetResult(), kPackDataInvalid);
	EXPECT_STREQ(setting->GetValueName(), "");
}

namespace
{
	// One script value offered to one kind of setting.
	struct ValueCase
	{
		Type			settingType;
		// Only a label for failure messages; the value really offered is the one inside apply.
		const char		*input;
		// The type of the argument in each row picks the SetValue overload, so the casts to int32
		// are part of the case.
		bool			(*apply)(Setting *setting);
		bool			accepted;
		const char		*result;			// the value afterwards, as text
	};

	// Brings any kind's value into one comparable form. The casts rely on the type code matching
	// the class.
	std::string ValueText(const Setting *setting)
	{
		char text[64] = {};
		switch (setting->GetSettingType())
		{
			case 'BOOL':
				return ((static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? "true" : "false");
			case 'INT ':
			case 'POW2':
			case 'MENU':
				Text::IntegerToString(static_cast<const IntegerValueSetting *>(setting)->GetIntegerValue(), text, 63);
				return (text);
			case 'FLOT':
				Text::FloatToString(static_cast<const FloatSetting *>(setting)->GetFloatValue(), text, 63);
				return (text);
			case 'TEXT':
				return (static_cast<const TextSetting *>(setting)->GetText());
			case 'COLR':
			case 'CCLR':
			{
				const ColorRGBA& c = static_cast<const ColorSetting *>(setting)->GetColor();
				// The sum stands for the four components: 2.5 for kColor, 0 for an untouched
				// colour. It does not show the check state of a checked colour.
				Text::FloatToString(c.red + c.green + c.blue + c.alpha, text, 63);
				return (text);
			}

			case 'RSRC':
				return (static_cast<const ResourceSetting *>(setting)->GetResourceName());
			case 'MULT':
				return (static_cast<const MultiResourceSetting *>(setting)->GetResourceList());
		}

		// Reached by a heading, which has no value.
		return ("");
	}

	// A number becomes an integer by dropping its fraction, so -2.7 gives -2, and 3e10 is held at
	// the largest int32. A string is true for a boolean when it is not empty, so "no" gives true.
	// A refused value leaves the default, which is what those rows expect as the result.
	const ValueCase kValueCases[] =
	{
		{'BOOL', "INTG 0", [](Setting *s) { return (s->SetValue((int32) 0)); }, true, "false"},
		{'BOOL', "FLOT 0.5", [](Setting *s) { return (s->SetValue(0.5F)); }, true, "true"},
		{'BOOL', "STRG empty", [](Setting *s) { return (s->SetValue("")); }, true, "false"},
		{'BOOL', "STRG no", [](Setting *s) { return (s->SetValue("no")); }, true, "true"},
		{'BOOL', "COLR", [](Setting *s) { return (s->SetValue(kColor)); }, false, "false"},
		{'INT ', "BOOL true", [](Setting *s) { return (s->SetValue(true)); }, true, "1"},
		{'INT ', "FLOT -2.7", [](Setting *s) { return (s->SetValue(-2.7F)); }, true, "-2"},
		{'INT ', "FLOT 2.7", [](Setting *s) { return (s->SetValue(2.7F)); }, true, "2"},
		{'INT ', "FLOT 3e10", [](Setting *s) { return (s->SetValue(3.0e10F)); }, true, "2147483647"},
		{'INT ', "STRG -45", [](Setting *s) { return (s->SetValue("-45")); }, true, "-45"},
		{'INT ', "COLR", [](Setting *s) { return (s->SetValue(kColor)); }, false, "0"},
		{'POW2', "INTG 3", [](Setting *s) { return (s->SetValue((int32) 3)); }, true, "3"},
		{'FLOT', "BOOL true", [](Setting *s) { return (s->SetValue(true)); }, true, "1.0"},
		{'FLOT', "INTG -7", [](Setting *s) { return (s->SetValue((int32) -7)); }, true, "-7.0"},
		{'FLOT', "STRG 0.25", [](Setting *s) { return (s->SetValue("0.25")); }, true, "0.25"},
		{'TEXT', "BOOL false", [](Setting *s) { return (s->SetValue(false)); }, true, "0"},
		{'TEXT', "INTG -12", [](Setting *s) { return (s->SetValue((int32) -12)); }, true, "-12"},
		{'TEXT', "FLOT 1.5", [](Setting *s) { return (s->SetValue(1.5F)); }, true, "1.5"},
		{'TEXT', "STRG", [](Setting *s) { return (s->SetValue("Depot")); }, true, "Depot"},
		{'COLR', "STRG", [](Setting *s) { return (s->SetValue("red")); }, false, "0.0"},
		{'COLR', "COLR", [](Setting *s) { return (s->SetValue(kColor)); }, true, "2.5"},
		{'RSRC', "STRG", [](Setting *s) { return (s->SetValue("model/bus")); }, true, "model/bus"},
		{'RSRC', "INTG 1", [](Setting *s) { return (s->SetValue((int32) 1)); }, false, ""},
		{'MULT', "STRG", [](Setting *s) { return (s->SetValue("a; b;c")); }, true, "a; b;c"},
		{'MENU', "INTG 2", [](Setting *s) { return (s->SetValue((int32) 2)); }, false, "0"},
		{'HEAD', "BOOL true", [](Setting *s) { return (s->SetValue(true)); }, false, ""}
	};
}

TEST(SettingTest, SetValueConvertsByValueType)
{
	for (const ValueCase& c : kValueCases)
	{
		SCOPED_TRACE(std::string(Text::TypeToString(c.settingType)) + " <- " + c.input);
		// A fresh setting for each row, so that no value is left over from the row before.
		std::unique_ptr<Setting> setting = NewSetting(c.settingType);
		EXPECT_EQ(c.apply(setting.get()), c.accepted);
		EXPECT_EQ(ValueText(setting.get()), c.result);
	}

	// A colour leaves the check state of a checked colour as it was.
	CheckColorSetting check('FOGC', true, ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F), "Title", "Picker");
	EXPECT_TRUE(check.SetValue(kColor));
	EXPECT_TRUE(check.GetCheckValue());
	EXPECT_EQ(check.GetColor(), kColor);
}

TEST(SettingTest, CompareRequiresTheSameKindAndAnEqualValue)
{
	ColorSetting color('COLR', kColor, "Title", "Picker");
	CheckColorSetting checked('COLR', true, kColor, "Title", "Picker");
	CheckColorSetting same('COLR', true, kColor, "Title", "Picker");
	CheckColorSetting unchecked('COLR', false, kColor, "Title", "Picker");
	EXPECT_TRUE(checked.CompareSetting(&same));
	EXPECT_FALSE(checked.CompareSetting(&unchecked));
	// Tried in both directions, since a checked colour can also be handled as a plain ColorSetting
	// and a test on one side alone could let the pair through.
	EXPECT_FALSE(color.CompareSetting(&checked));
	EXPECT_FALSE(checked.CompareSetting(&color));

	ResourceSetting lower('TXTR', "texture/bus", "Title", "Picker", nullptr);
	ResourceSetting upper('TXTR', "Texture/BUS", "Title", "Picker", nullptr);
	// Resource names compare without regard to case, whereas the plain texts below must match
	// exactly.
	EXPECT_TRUE(lower.CompareSetting(&upper));

	TextSetting text('NAME', "Bus", "Title", 15);
	TextSetting other('NAME', "BUS", "Title", 15);
	EXPECT_FALSE(text.CompareSetting(&other));

	IntegerSetting integer('SIZE', 4, "Title", 0, 8, 1);
	PowerTwoSetting power('SIZE', 4, "Title", 1, 8);
	// Both hold 4 and share a base class for integer values, yet the kinds differ.
	EXPECT_FALSE(integer.CompareSetting(&power));

	HeadingSetting first('HDNG', "One");
	HeadingSetting second('HDN2', "Two");
	// Headings have no value to differ in; neither the title nor the identifier takes part in the
	// comparison.
	EXPECT_TRUE(first.CompareSetting(&second));
}

TEST(SettingTest, ReplicateAndCopyTakeTheValue)
{
	for (const KindCase& c : kKindCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::unique_ptr<Setting> setting = MakeCase(c);
		std::unique_ptr<Setting> copy(setting->Replicate());
		EXPECT_NE(setting->GetSettingInterface(), nullptr);
		// The copy takes the identifier, value name and value but not the interface element, which
		// stays with the source.
		EXPECT_EQ(copy->GetSettingInterface(), nullptr);
		EXPECT_EQ(copy->GetSettingType(), c.type);
		EXPECT_EQ(copy->GetSettingIdentifier(), setting->GetSettingIdentifier());
		EXPECT_STREQ(copy->GetValueName(), c.valueName);
		EXPECT_TRUE(copy->CompareSetting(setting.get()));

		std::unique_ptr<Setting> empty = NewSetting(c.type);
		empty->CopySetting(setting.get());
		EXPECT_TRUE(empty->CompareSetting(setting.get()));
		// CopySetting takes the value alone: the target keeps its own identifier, here the 0 of an
		// empty setting.
		EXPECT_EQ(empty->GetSettingIdentifier(), 0U);
	}

	// A setting of another kind is not copied.
	BooleanSetting flag('FLAG', false, "Title");
	IntegerSetting integer('CONT', 1, "Title", 0, 1, 1);
	flag.CopySetting(&integer);
	EXPECT_FALSE(flag.GetBooleanValue());
}

TEST(SettingTest, ResourceListHelpers)
{
	MultiResourceSetting list('LIST', "Title", "Picker", nullptr);
	EXPECT_EQ(list.GetResourceCount(), 0);

	char name[96];
	list.GetResourceName(0, name);
	// An index past the end writes an empty string, so the buffer is always set.
	EXPECT_STREQ(name, "");

	list.AddResourceName("sound/a");
	EXPECT_STREQ(list.GetResourceList(), "sound/a");
	// The space before a name is dropped when the name is read back by index.
	list.AddResourceName(" sound/b");
	list.AddResourceName("sound/c");
	EXPECT_EQ(list.GetResourceCount(), 3);

	list.GetResourceName(1, name);
	EXPECT_STREQ(name, "sound/b");
	list.GetResourceName(2, name);
	EXPECT_STREQ(name, "sound/c");
	list.GetResourceName(5, name);
	EXPECT_STREQ(name, "");

	MultiResourceSetting two('LIST', "Title", "Picker", nullptr);
	ASSERT_TRUE(two.SetValue("a;b"));
	two.GetResourceName(5, name);
	EXPECT_STREQ(name, "");
	two.GetResourceName(1, name);
	EXPECT_STREQ(name, "b");
}

TEST(SettingTest, ConstructorsCopyAndCutTheirTexts)
{
	TextSetting empty('NAME', (const char *) nullptr, "Title", 15);
	EXPECT_STREQ(empty.GetText(), "");

	std::string longText(300, 't');
	TextSetting cut('NAME', longText.c_str(), "Title", 255);
	// A constructor shortens a long text to the given limit of 255, while the same excess in a
	// received message is refused.
	EXPECT_EQ(std::string(cut.GetText()), longText.substr(0, 255));

	TextSetting number('FACT', 2.5F, "Title");
	EXPECT_STREQ(number.GetText(), "2.5");

	ResourceSetting none('TXTR', nullptr, "Title", "Picker", nullptr);
	EXPECT_STREQ(none.GetResourceName(), "");
}
