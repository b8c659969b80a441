/*
 * Runs script values of seven kinds through creation, conversion, truth, copying, packed streams,
 * settings and renaming in a map. Describe turns a value into one text of kind and contents, so a
 * check compares both at once. The sample from NewSource serves the conversion, copy, packing and
 * settings tests, and PackedKind lays out the same samples as bytes by hand. kKindCode, NewSource,
 * PackedKind and the expectation tables share one index from 0 to 6, so an order changed in one
 * must be changed in all of them.
 */
#include "controllers/ScriptValue.h"
#include "interface/SettingInterface.h"

#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using namespace Kz;
using KzTest::PackBytes;
using KzTest::PackedStream;

namespace
{
	// The index is the kind number used throughout these tests, and SettingsShowEachKind also
	// expects it as the selection in the type menu.
	const Type kKindCode[7] = {'BOOL', 'INTG', 'FLOT', 'STRG', 'COLR', 'VECT', 'PONT'};

	// Nine significant digits tell two different floats apart, so equal texts mean equal numbers.
	// The float nearest -2.7 prints as -2.70000005, which is the form the conversion table
	// expects.
	std::string Number(float f)
	{
		char text[32];
		snprintf(text, sizeof(text), "%.9g", f);
		return (text);
	}

	// The kind and contents of a value in one comparable text; floats print exactly.
	std::string Describe(const Value *value)
	{
		std::string kind = Text::TypeToString(value->GetValueType()).operator const char *();
		// The type code alone picks the cast, so it must match the object's class. A value whose
		// code was edited through the type setting, as in HeaderSettingsSetNameTypeAndScope, must
		// not be passed here.
		switch (value->GetValueType())
		{
			case 'BOOL':
				return (kind + " " + (static_cast<const BooleanValue *>(value)->GetValue() ? "1" : "0"));
			case 'INTG':
				return (kind + " " + std::to_string(static_cast<const IntegerValue *>(value)->GetValue()));
			case 'FLOT':
				return (kind + " " + Number(static_cast<const FloatValue *>(value)->GetValue()));
			case 'STRG':
				return (kind + " \"" + static_cast<const StringValue *>(value)->GetValue() + "\"");
			case 'COLR':
			{
				const ColorRGBA& c = static_cast<const ColorValue *>(value)->GetValue();
				return (kind + " " + Number(c.red) + " " + Number(c.green) + " " + Number(c.blue) + " " + Number(c.alpha));
			}
			// A point is read through the vector class, so only the kind in front tells "VECT 1 2
			// 3" from "PONT 1 2 3".
			case 'VECT':
			case 'PONT':
			{
				const Vector3D& v = static_cast<const VectorValue *>(value)->GetValue();
				return (kind + " " + Number(v.x) + " " + Number(v.y) + " " + Number(v.z));
			}
		}

		return ("?");
	}

	// The caller owns the result, which is null for a code that Value::New does not know.
	std::unique_ptr<Value> NewValue(Type type)
	{
		return (std::unique_ptr<Value>(Value::New(type)));
	}

	// One source value of each kind, in menu order.
	std::unique_ptr<Value> NewSource(int32 kind)
	{
		// The samples differ from the defaults in ways a conversion can lose: a sign, a fraction,
		// a decimal point in a text, and an alpha of 0 where a new colour has 1. The vector and
		// the point hold different numbers, so that a mix-up of the two shows.
		std::unique_ptr<Value> value = NewValue(kKindCode[kind]);
		switch (kind)
		{
			case 0: value->SetValue(true); break;
			case 1: value->SetValue((int32) -3); break;
			case 2: value->SetValue(-2.7F); break;
			case 3: value->SetValue("42.5"); break;
			case 4: value->SetValue(ColorRGBA(0.25F, 0.5F, 0.75F, 0.0F)); break;
			case 5: value->SetValue(Vector3D(1.0F, 2.0F, 3.0F)); break;
			case 6: value->SetValue(Vector3D(4.0F, 5.0F, 6.0F)); break;
		}

		return (value);
	}

	// What a default target of each kind holds after taking each source; null marks a refusal. The engine's
	// integer reading takes every digit of a text and skips the rest, so "42.5" reads as 425.
	const char *const kConversion[7][7] =
	{
		{"BOOL 1", "BOOL 1", "BOOL 1", "BOOL 1", nullptr, nullptr, nullptr},
		{"INTG 1", "INTG -3", "INTG -2", "INTG 425", nullptr, nullptr, nullptr},
		{"FLOT 1", "FLOT -3", "FLOT -2.70000005", "FLOT 42.5", nullptr, nullptr, nullptr},
		{"STRG \"1\"", "STRG \"-3\"", "STRG \"-2.7\"", "STRG \"42.5\"", nullptr, nullptr, nullptr},
		{nullptr, nullptr, nullptr, nullptr, "COLR 0.25 0.5 0.75 0", nullptr, nullptr},
		{nullptr, nullptr, nullptr, nullptr, nullptr, "VECT 1 2 3", "VECT 4 5 6"},
		{nullptr, nullptr, nullptr, nullptr, nullptr, "PONT 1 2 3", "PONT 4 5 6"}
	};
}

TEST(ScriptValueTest, NewMakesEachKindWithDefaultsAndNothingElse)
{
	// The colour is the one kind whose default is not all zero: it starts as opaque black.
	const char *const defaults[7] = {"BOOL 0", "INTG 0", "FLOT 0", "STRG \"\"", "COLR 0 0 0 1", "VECT 0 0 0", "PONT 0 0 0"};
	for (int32 kind = 0; kind < 7; kind++)
	{
		std::unique_ptr<Value> value = NewValue(kKindCode[kind]);
		ASSERT_NE(value, nullptr);
		EXPECT_EQ(Describe(value.get()), defaults[kind]);
		EXPECT_EQ(value->GetValueScope(), (Type) 'SCPT');
		EXPECT_STREQ(value->GetValueName(), "");
	}

	// 'MENU' is a setting's type and not a value's, so New returns null for it just as for 0.
	EXPECT_EQ(Value::New('MENU'), nullptr);
	EXPECT_EQ(Value::New(0), nullptr);
}

TEST(ScriptValueTest, AssignValueConvertsBetweenEveryPairOfKinds)
{
	for (int32 target = 0; target < 7; target++)
	{
		for (int32 source = 0; source < 7; source++)
		{
			// Each of the 49 pairs gets a fresh target, so contents left by an earlier assignment
			// cannot pass for a conversion.
			std::unique_ptr<Value> to = NewValue(kKindCode[target]);
			std::unique_ptr<Value> from = NewSource(source);
			// A refusal must also leave the target alone. A boolean offered a colour,
			// kConversion[0][4], returns false and still reads "BOOL 0".
			std::string before = Describe(to.get());

			const char *expect = kConversion[target][source];
			EXPECT_EQ(Value::AssignValue(to.get(), from.get()), expect != nullptr) << target << " from " << source;
			EXPECT_EQ(Describe(to.get()), (expect) ? expect : before) << target << " from " << source;
		}
	}
}

TEST(ScriptValueTest, ConversionEdgeCases)
{
	BooleanValue b(true);
	// A text sets a boolean by whether it is empty and not by what it says, so "0" and "false"
	// both give true.
	EXPECT_TRUE(b.SetValue("0") && b.GetValue());
	EXPECT_TRUE(b.SetValue("false") && b.GetValue());
	EXPECT_TRUE(b.SetValue("") && !b.GetValue());
	// The empty text left the value false, so it is set to true again to let the next check see
	// 0.0F write a false.
	b.SetValue(true);
	EXPECT_TRUE(b.SetValue(0.0F) && !b.GetValue());
	// NaN compares unequal to zero and therefore counts as true.
	EXPECT_TRUE(b.SetValue(NAN) && b.GetValue());
	EXPECT_TRUE(b.SetValue((int32) 0) && !b.GetValue());

	// Out-of-range floats take the nearest end instead of an undefined conversion.
	IntegerValue n;
	// The fraction is cut toward zero, so -2.7 gives -2 and -0.9 gives 0, where rounding down
	// would give -3 and -1. NaN has no nearest end and gives 0.
	struct { float f; int32 expect; } floatCases[] = {{2.7F, 2}, {-2.7F, -2}, {-0.9F, 0}, {3.0e9F, 2147483647}, {-3.0e9F, (int32) 0x80000000}, {INFINITY, 2147483647}, {NAN, 0}};
	for (const auto& c : floatCases)
	{
		EXPECT_TRUE(n.SetValue(c.f));
		EXPECT_EQ(n.GetValue(), c.expect) << c.f;
	}

	EXPECT_TRUE(n.SetValue(false));
	EXPECT_EQ(n.GetValue(), 0);

	StringValue s;
	// The smallest int32 has no positive counterpart in 32 bits, so digits made from the negated
	// number would come out wrong.
	EXPECT_TRUE(s.SetValue((int32) 0x80000000));
	EXPECT_STREQ(s.GetValue(), "-2147483648");
	EXPECT_TRUE(s.SetValue(false));
	EXPECT_STREQ(s.GetValue(), "0");
	// A text is cut to 255 characters and the call still succeeds; the text setting allows the
	// same length.
	EXPECT_TRUE(s.SetValue(std::string(300, 'x').c_str()));
	EXPECT_EQ(std::string(s.GetValue()), std::string(255, 'x'));
	// A null text acts as an empty one and clears the 255 characters stored just before.
	EXPECT_TRUE(s.SetValue((const char *) nullptr));
	EXPECT_STREQ(s.GetValue(), "");

	// A point takes a vector, and a vector and a point both take the same Vector3D.
	PointValue p;
	EXPECT_TRUE(p.SetValue(Vector3D(1.0F, -1.0F, 0.5F)));
	EXPECT_EQ(p.GetPointValue(), Point3D(1.0F, -1.0F, 0.5F));
}

TEST(ScriptValueTest, TruthOfEachKind)
{
	struct TruthCase { std::unique_ptr<Value> value; bool expect; };
	// The type of the second argument picks the SetValue overload, so a literal must match the
	// kind in the first argument if no conversion is to take part in the test.
	auto make = [](Type type, auto contents) { std::unique_ptr<Value> v = NewValue(type); v->SetValue(contents); return (v); };

	// A value is true when a part of its contents differs from zero. Negative zero equals zero and
	// is false, 1.0e-30 is not rounded away, and alpha alone makes a colour true. A text is true
	// unless it is empty, even when it says "0".
	TruthCase cases[] =
	{
		{make('BOOL', false), false}, {make('BOOL', true), true},
		{make('INTG', (int32) 0), false}, {make('INTG', (int32) -1), true},
		{make('FLOT', 0.0F), false}, {make('FLOT', -0.0F), false}, {make('FLOT', NAN), true}, {make('FLOT', 1.0e-30F), true},
		{make('STRG', ""), false}, {make('STRG', "0"), true},
		{make('COLR', ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F)), false}, {make('COLR', ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)), true},
		{make('COLR', ColorRGBA(0.0F, 0.0F, 0.5F, 0.0F)), true},
		{make('VECT', Vector3D(0.0F, 0.0F, 0.0F)), false}, {make('VECT', Vector3D(0.0F, 0.0F, -1.0F)), true},
		{make('PONT', Vector3D(0.0F, 0.0F, 0.0F)), false}, {make('PONT', Vector3D(0.0F, 2.0F, 0.0F)), true}
	};

	for (const TruthCase& c : cases)
	{
		EXPECT_EQ(c.value->GetBooleanValue(), c.expect) << Describe(c.value.get());
	}

	// A new colour is true because its default alpha is 1.
	EXPECT_TRUE(NewValue('COLR')->GetBooleanValue());
}

TEST(ScriptValueTest, ReplicateCopiesEverything)
{
	for (int32 kind = 0; kind < 7; kind++)
	{
		std::unique_ptr<Value> value = NewSource(kind);
		// Name and scope are moved off their defaults, an empty name and 'SCPT', so that a copy
		// that dropped either would show.
		value->SetValueName("speed");
		value->SetValueScope('OBJC');

		std::unique_ptr<Value> copy(value->Replicate());
		ASSERT_NE(copy, nullptr);
		EXPECT_EQ(Describe(copy.get()), Describe(value.get()));
		EXPECT_STREQ(copy->GetValueName(), "speed");
		EXPECT_EQ(copy->GetValueScope(), (Type) 'OBJC');
		EXPECT_EQ(copy->GetOwningMap(), nullptr);
	}
}

namespace
{
	// A packed value laid out by hand: type, scope and name chunks, terminator, then the contents.
	PackedStream PackedHeader(bool foreign, Type type, Type scope, const char *name)
	{
		PackedStream stream(foreign);
		stream.Word(type).Chunk('SCOP', 4).Word(scope);
		// The chunk size counts 4 bytes for the text's size word, then the characters and their
		// ending zero rounded up to a multiple of 4. For "Index_1" that is 4 + ((7 + 4) & ~3) =
		// 12.
		stream.Chunk('NAME', 4 + (((Kz::uint32) strlen(name) + 4) & ~3U)).Text(name).Terminator();
		return (stream);
	}

	// The contents must stay equal to those of NewSource at the same index, since the pack and
	// unpack tests compare the two.
	PackedStream PackedKind(bool foreign, int32 kind)
	{
		PackedStream stream = PackedHeader(foreign, kKindCode[kind], 'OBJC', "Index_1");
		switch (kind)
		{
			case 0: stream.Word(1); break;
			// The stream takes unsigned words, so -3 is written as 0xFFFFFFFD.
			case 1: stream.Word((Kz::uint32) -3); break;
			case 2: stream.Float(-2.7F); break;
			case 3: stream.Text("42.5"); break;
			case 4: stream.Float(0.25F).Float(0.5F).Float(0.75F).Float(0.0F); break;
			case 5: stream.Float(1.0F).Float(2.0F).Float(3.0F); break;
			case 6: stream.Float(4.0F).Float(5.0F).Float(6.0F); break;
		}

		return (stream);
	}

	// Returns null when the type is unknown. A value whose unpacking failed is still returned, so
	// the caller has to look at the unpacker's result too.
	std::unique_ptr<Value> CreateAndUnpack(Unpacker& data)
	{
		std::unique_ptr<Value> value(Value::CreateValue(data));
		if (value)
		{
			// CreateValue picks the class from the type word but leaves the word in the stream,
			// and Unpack expects to start behind it.
			data.Skip(4);
			value->Unpack(data, 0);
		}

		return (value);
	}
}

TEST(ScriptValueTest, PackWritesTheLaidOutForm)
{
	for (int32 kind = 0; kind < 7; kind++)
	{
		std::unique_ptr<Value> value = NewSource(kind);
		value->SetValueName("Index_1");
		value->SetValueScope('OBJC');
		// Comparing with bytes laid out by hand pins the saved form: a changed chunk order,
		// padding or width fails here even if Pack and Unpack still agree with each other.
		EXPECT_EQ(PackBytes(value.get()), PackedKind(false, kind).bytes) << kind;
	}
}

TEST(ScriptValueTest, UnpackReadsEitherByteOrder)
{
	// The foreign pass stores the words in the byte order opposite to the machine's.
	for (bool foreign : {false, true})
	{
		for (int32 kind = 0; kind < 7; kind++)
		{
			PackedStream stream = PackedKind(foreign, kind);
			Unpacker data = stream.Read();
			std::unique_ptr<Value> value = CreateAndUnpack(data);
			ASSERT_NE(value, nullptr);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Nothing may be left over, because data that follows the value in a larger stream
			// would otherwise be read from the wrong place.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			EXPECT_EQ(Describe(value.get()), Describe(NewSource(kind).get())) << foreign << " " << kind;
			EXPECT_EQ(value->GetValueScope(), (Type) 'OBJC');
			EXPECT_STREQ(value->GetValueName(), "Index_1");
		}
	}
}

TEST(ScriptValueTest, UnpackCutsLongTextsAndReadsAnyBooleanWord)
{
	PackedStream stream = PackedHeader(true, 'STRG', 'SCPT', "AVeryLongValueName");
	stream.Text(std::string(300, 'q').c_str());
	Unpacker data = stream.Read();
	std::unique_ptr<Value> value = CreateAndUnpack(data);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	// The name keeps its first 15 characters and the string its first 255. The cut is no error, so
	// the result above is still okay.
	EXPECT_STREQ(value->GetValueName(), "AVeryLongValueN");
	EXPECT_EQ(std::string(static_cast<StringValue *>(value.get())->GetValue()), std::string(255, 'q'));

	// An unknown chunk is skipped, and any boolean word but 0 is true.
	PackedStream flags(false);
	// The size of the unknown chunk, 8, covers the words 7 and 9 and lets the reader step over
	// them to the name. The last word, 2, is the boolean.
	flags.Word('BOOL').Chunk('XTRA', 8).Word(7).Word(9).Chunk('NAME', 8).Text("on").Terminator().Word(2);
	Unpacker flagData = flags.Read();
	std::unique_ptr<Value> flag = CreateAndUnpack(flagData);
	EXPECT_EQ(flagData.GetResult(), kEngineOkay);
	EXPECT_EQ(Describe(flag.get()), "BOOL 1");
	EXPECT_STREQ(flag->GetValueName(), "on");

	PackedStream unknown(false);
	unknown.Word('MENU');
	Unpacker unknownData = unknown.Read();
	EXPECT_EQ(Value::CreateValue(unknownData), nullptr);
}

TEST(ScriptValueTest, MalformedPackedValuesAreRefusedAndChangeNothing)
{
	// Every cut of every kind's packed form fails and leaves the value as it was.
	for (int32 kind = 0; kind < 7; kind++)
	{
		PackedStream stream = PackedKind(false, kind);
		// The cuts start at 4 so that the type word can still be skipped, and go up one byte at a
		// time to one short of the whole, so they also fall inside words.
		for (Kz::uint32 size = 4; size < stream.Size(); size++)
		{
			Unpacker data = stream.Read(size);
			std::unique_ptr<Value> value = NewValue(kKindCode[kind]);
			// The old name has to survive even a cut that lies behind the complete name chunk, so
			// nothing may be stored before the contents are known to be whole.
			value->SetValueName("old");
			std::string before = Describe(value.get());

			data.Skip(4);
			value->Unpack(data, 0);
			EXPECT_NE(data.GetResult(), kEngineOkay) << kind << " cut at " << size;
			EXPECT_EQ(Describe(value.get()), before) << kind << " cut at " << size;
			EXPECT_STREQ(value->GetValueName(), "old");
			EXPECT_EQ(value->GetValueScope(), (Type) 'SCPT');
		}
	}

	// A name without its terminator, a chunk running past the data and a string size past the end.
	PackedStream unterminated(false);
	// The name's size word says 4, and all four bytes are letters, which leaves no room for an
	// ending zero.
	unterminated.Word('INTG').Chunk('NAME', 8).Word(4).Word('abcd').Terminator().Word(5);
	PackedStream overlong(false);
	overlong.Word('INTG').Chunk('SCOP', 400).Word('OBJC').Terminator().Word(5);
	PackedStream hugeString(false);
	// A size this close to the top of 32 bits would wrap round if it were added to a 32-bit
	// position, and could then seem to fit.
	hugeString.Word('STRG').Terminator().Word(0xFFFFFFF0);

	for (const PackedStream *stream : {&unterminated, &overlong, &hugeString})
	{
		Unpacker data = stream->Read();
		std::unique_ptr<Value> value = CreateAndUnpack(data);
		ASSERT_NE(value, nullptr);
		EXPECT_NE(data.GetResult(), kEngineOkay);
		// An integer of 0 and an empty string are both false, so this shows that the contents kept
		// their defaults; the packed 5 was not stored.
		EXPECT_FALSE(value->GetBooleanValue());
		EXPECT_STREQ(value->GetValueName(), "");
		EXPECT_EQ(value->GetValueScope(), (Type) 'SCPT');
	}
}

namespace
{
	// The caller owns the setting. An index below 0 or past the last setting gives null.
	std::unique_ptr<Setting> GetSetting(const Value *value, int32 index)
	{
		return (std::unique_ptr<Setting>(value->GetSetting(index)));
	}

	// The setting at the index with its text edited, handed back to the value.
	void EditText(Value *value, int32 index, const char *text)
	{
		std::unique_ptr<Setting> setting = GetSetting(value, index);
		// A failed assertion returns from this helper alone and not from the test, but it does so
		// before the cast to a class the setting may not have.
		ASSERT_EQ(setting->GetSettingType(), (Type) 'TEXT');
		static_cast<TextSetting *>(setting.get())->SetText(text);
		value->SetSetting(setting.get());
	}

	// The same round trip for a menu, where the selection is the item's index from 0.
	void EditMenu(Value *value, int32 index, int32 selection)
	{
		std::unique_ptr<Setting> setting = GetSetting(value, index);
		ASSERT_EQ(setting->GetSettingType(), (Type) 'MENU');
		static_cast<MenuSetting *>(setting.get())->SetMenuSelection(selection);
		value->SetSetting(setting.get());
	}
}

TEST(ScriptValueTest, SettingsShowEachKind)
{
	// The first three settings are name, type and scope for each kind. The contents add one more,
	// or three for the components of a vector or point.
	const int32 count[7] = {4, 4, 4, 4, 4, 6, 6};
	const Type initType[7] = {'MENU', 'TEXT', 'TEXT', 'TEXT', 'COLR', 'TEXT', 'TEXT'};
	for (int32 kind = 0; kind < 7; kind++)
	{
		std::unique_ptr<Value> value = NewSource(kind);
		value->SetValueName("Gear");
		value->SetValueScope('OBJC');
		ASSERT_EQ(value->GetSettingCount(), count[kind]);
		EXPECT_EQ(GetSetting(value.get(), -1), nullptr);
		EXPECT_EQ(GetSetting(value.get(), count[kind]), nullptr);

		std::unique_ptr<Setting> name = GetSetting(value.get(), 0);
		EXPECT_EQ(name->GetSettingIdentifier(), (Type) 'NAME');
		EXPECT_STREQ(static_cast<TextSetting *>(name.get())->GetText(), "Gear");
		const TextSettingInterface *nameBox = static_cast<const TextSettingInterface *>(name->GetSettingInterface());
		// The box takes 15 characters, the length at which unpacking cuts a name, and its filter
		// lets an underscore through but not a space.
		EXPECT_EQ(nameBox->GetMaxTextLength(), 15);
		EXPECT_TRUE(nameBox->GetKeyFilterProc()('_'));
		EXPECT_FALSE(nameBox->GetKeyFilterProc()(' '));

		std::unique_ptr<Setting> type = GetSetting(value.get(), 1);
		EXPECT_EQ(type->GetSettingIdentifier(), (Type) 'TYPE');
		EXPECT_EQ(static_cast<MenuSetting *>(type.get())->GetMenuSelection(), kind);
		EXPECT_EQ(static_cast<const MenuSettingInterface *>(type->GetSettingInterface())->GetItemCount(), 7);

		std::unique_ptr<Setting> scope = GetSetting(value.get(), 2);
		EXPECT_EQ(scope->GetSettingIdentifier(), (Type) 'SCOP');
		// The scope menu lists 'SCPT' as 0 and 'OBJC' as 1.
		EXPECT_EQ(static_cast<MenuSetting *>(scope.get())->GetMenuSelection(), 1);

		std::unique_ptr<Setting> init = GetSetting(value.get(), 3);
		EXPECT_EQ(init->GetSettingType(), initType[kind]);
		// A single content setting is called 'INIT', while the components of a vector or point
		// start with 'VEC0' at index 3.
		EXPECT_EQ(init->GetSettingIdentifier(), (Type) ((kind < 5) ? 'INIT' : 'VEC0'));
	}
}

TEST(ScriptValueTest, InitialValueSettingsShowAndSetTheContents)
{
	BooleanValue b(true);
	// The menu lists true first, so selection 0 means true and 1 means false, the reverse of the
	// numbers.
	EXPECT_EQ(static_cast<MenuSetting *>(GetSetting(&b, 3).get())->GetMenuSelection(), 0);
	EditMenu(&b, 3, 1);
	EXPECT_FALSE(b.GetValue());
	EditMenu(&b, 3, 0);
	EXPECT_TRUE(b.GetValue());

	IntegerValue n(-42);
	std::unique_ptr<Setting> nText = GetSetting(&n, 3);
	EXPECT_STREQ(static_cast<TextSetting *>(nText.get())->GetText(), "-42");
	const TextSettingInterface *nBox = static_cast<const TextSettingInterface *>(nText->GetSettingInterface());
	// Eleven characters are just enough for "-2147483648", the longest int32 text.
	EXPECT_EQ(nBox->GetMaxTextLength(), 11);
	EXPECT_TRUE(nBox->GetKeyFilterProc()('-'));
	EXPECT_FALSE(nBox->GetKeyFilterProc()('.'));
	EditText(&n, 3, "2147483647");
	EXPECT_EQ(n.GetValue(), 2147483647);

	FloatValue f(2.5F);
	EXPECT_STREQ(static_cast<TextSetting *>(GetSetting(&f, 3).get())->GetText(), "2.5");
	EditText(&f, 3, "-0.125");
	EXPECT_EQ(f.GetValue(), -0.125F);

	StringValue s;
	s.SetValue("hello");
	std::unique_ptr<Setting> sText = GetSetting(&s, 3);
	EXPECT_STREQ(static_cast<TextSetting *>(sText.get())->GetText(), "hello");
	EXPECT_EQ(static_cast<const TextSettingInterface *>(sText->GetSettingInterface())->GetMaxTextLength(), 255);
	EditText(&s, 3, "bye");
	EXPECT_STREQ(s.GetValue(), "bye");

	ColorValue c;
	std::unique_ptr<Setting> cSetting = GetSetting(&c, 3);
	EXPECT_EQ(static_cast<ColorSetting *>(cSetting.get())->GetColor(), ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	EXPECT_EQ(static_cast<const ColorSettingInterface *>(cSetting->GetSettingInterface())->GetPickerFlags(), 1U);
	static_cast<ColorSetting *>(cSetting.get())->SetColor(ColorRGBA(0.5F, 0.25F, 1.0F, 0.0F));
	c.SetSetting(cSetting.get());
	EXPECT_EQ(c.GetValue(), ColorRGBA(0.5F, 0.25F, 1.0F, 0.0F));

	PointValue p;
	p.SetValue(Vector3D(1.5F, 0.0F, -3.0F));
	// Index 5 holds the third component, and a whole number is shown with one decimal, as "-3.0".
	EXPECT_STREQ(static_cast<TextSetting *>(GetSetting(&p, 5).get())->GetText(), "-3.0");
	// Each edit goes through a setting of its own and must leave the other two components alone,
	// which the comparison of the whole vector shows.
	EditText(&p, 3, "7");
	EditText(&p, 4, "8.5");
	EditText(&p, 5, "-9");
	EXPECT_EQ(p.GetValue(), Vector3D(7.0F, 8.5F, -9.0F));
}

TEST(ScriptValueTest, HeaderSettingsSetNameTypeAndScope)
{
	FloatValue value(1.0F);
	EditText(&value, 0, "Throttle_2");
	EXPECT_STREQ(value.GetValueName(), "Throttle_2");

	EditMenu(&value, 2, 1);
	EXPECT_EQ(value.GetValueScope(), (Type) 'OBJC');
	EditMenu(&value, 2, 0);
	EXPECT_EQ(value.GetValueScope(), (Type) 'SCPT');

	// The type setting stores only the code; the packed type still names the float that follows it.
	EditMenu(&value, 1, 6);
	EXPECT_EQ(value.GetValueType(), (Type) 'PONT');
	// Selection 9 lies past the seven menu items, so the code stays at 'PONT'.
	EditMenu(&value, 1, 9);
	EXPECT_EQ(value.GetValueType(), (Type) 'PONT');
	std::vector<Kz::uint8> bytes = PackBytes(static_cast<const Value *>(&value));
	Unpacker data(bytes.data(), (Kz::uint32) bytes.size(), kPackNativeOrder, 0);
	EXPECT_EQ(data.PeekType(), (Kz::uint32) 'FLOT');

	// A setting of another kind under a known identifier, or an unknown identifier, changes nothing.
	MenuSetting wrongKind('INIT', 0, "", 2);
	// A float's contents are edited by a text setting, so a menu setting named 'INIT' matches by
	// identifier but not by kind and must be ignored.
	value.SetSetting(&wrongKind);
	TextSetting unknown('ZZZZ', "5", "", 15);
	value.SetSetting(&unknown);
	EXPECT_EQ(value.GetValue(), 1.0F);
	EXPECT_STREQ(value.GetValueName(), "Throttle_2");
}

TEST(ScriptValueTest, RenamingInAMapKeepsItOrderedAndNamesUnique)
{
	Map<Value> values;
	const char *const names[] = {"b", "d", "f"};
	Value *value[3];
	for (int32 a = 0; a < 3; a++)
	{
		value[a] = Value::New('INTG');
		value[a]->SetValueName(names[a]);
		// From here on the map owns the value and keeps it sorted by name.
		ASSERT_TRUE(values.Insert(value[a]));
	}

	EditText(value[2], 0, "A");
	// Renaming "f" to "A" moves the value from last to first, so setting a name must also sort the
	// value into its map again.
	EXPECT_EQ(values.First(), value[2]);
	// Names are looked up without regard to case: "a" finds "A", and below "D" collides with "d".
	EXPECT_EQ(values.Find(TextKey("a")), value[2]);

	// A name another value of the map holds is refused.
	EditText(value[0], 0, "D");
	EXPECT_STREQ(value[0]->GetValueName(), "b");
	EXPECT_EQ(values.Find(TextKey("b")), value[0]);

	// A detached value belongs to the test again, which deletes it; the map deletes the two it
	// still holds.
	value[1]->Detach();
	EXPECT_EQ(values.GetElementCount(), 2);
	delete value[1];
}
