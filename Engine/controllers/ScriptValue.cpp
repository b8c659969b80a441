/*
 * Implements the named, typed variables of visual scripts, together with the helpers that read
 * edited settings back into them. Assignment goes through two virtual calls: the source picks the
 * SetValue overload for its own contents, and the target converts what it receives or refuses it.
 * Packing writes a type code, a chunk list for scope and name, and then the bare contents, and
 * unpacking has to follow that same order. In the settings interface the base class owns indices 0
 * to 2, derived kinds add theirs from 3, and a setting that a derived kind does not recognise is
 * passed down to the base.
 */
#include "controllers/ScriptValue.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	// The kinds in the order of the type menu.
	const Type kValueTypeItem[7] = {'BOOL', 'INTG', 'FLOT', 'STRG', 'COLR', 'VECT', 'PONT'};

	// Indexed by vector component, x first; each code serves both as the setting's identifier and
	// as the key of its title string.
	const Type kVectorSettingIdentifier[3] = {'VEC0', 'VEC1', 'VEC2'};

	const char *ValueString(Type a, Type b)
	{
		return (InterfaceMgr::GetEngineString(StringID('VALU', a, b)));
	}

	const char *ValueString(Type a)
	{
		return (InterfaceMgr::GetEngineString(StringID('VALU', a)));
	}
}

const char *ScriptSetting::GetText(const Setting *setting, Type identifier)
{
	// The type is tested as well as the identifier because the downcast below is unchecked.
	// Different kinds reuse one identifier: 'INIT' is a text setting for an integer, a menu for a
	// boolean and a colour setting for a colour.
	if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'TEXT'))
	{
		return (nullptr);
	}

	return (static_cast<const TextSetting *>(setting)->GetText());
}

int32 ScriptSetting::GetSelection(const Setting *setting, Type identifier)
{
	if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'MENU'))
	{
		// Menu selections start at 0, so -1 can tell the caller that the setting is not this menu.
		return (-1);
	}

	return (static_cast<const MenuSetting *>(setting)->GetMenuSelection());
}

const ColorRGBA *ScriptSetting::GetColor(const Setting *setting, Type identifier)
{
	if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'COLR'))
	{
		return (nullptr);
	}

	return (&static_cast<const ColorSetting *>(setting)->GetColor());
}

// The result goes through the pointer because false is itself a valid setting value; the return
// tells only whether the setting matched.
bool ScriptSetting::GetBoolean(const Setting *setting, Type identifier, bool *value)
{
	if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'BOOL'))
	{
		return (false);
	}

	*value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
	return (true);
}

bool ScriptSetting::GetInteger(const Setting *setting, Type identifier, int32 *value)
{
	if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'INT '))
	{
		return (false);
	}

	*value = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
	return (true);
}

const char *ScriptSetting::GetResourceName(const Setting *setting, Type identifier)
{
	if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'RSRC'))
	{
		return (nullptr);
	}

	return (static_cast<const ResourceSetting *>(setting)->GetResourceName());
}

int32 ScriptSetting::TextToMilliseconds(const char *text)
{
	float ms = Text::StringToFloat(text) * 1000.0F;
	// Written as a negated comparison so that a NaN also gives 0. For example, "1.5" becomes 1500,
	// while "0.0005" gives 0.5 and is truncated to 0 by the cast below.
	if (!(ms > 0.0F))
	{
		return (0);
	}

	// The largest float below the integer limit.
	return ((ms < 2147483520.0F) ? (int32) ms : 2147483520);
}

// Script code finds values by name, so a name keeps to what an identifier may hold.
bool ScriptKeyFilter::Identifier(uint32 code)
{
	return (((code >= 'A') && (code <= 'Z')) || ((code >= 'a') && (code <= 'z')) || ((code >= '0') && (code <= '9')) || (code == '_'));
}

bool ScriptKeyFilter::Number(uint32 code)
{
	return ((code >= '0') && (code <= '9'));
}

// The filter sees one character code and no position, so it accepts a minus sign anywhere in the
// text.
bool ScriptKeyFilter::SignedNumber(uint32 code)
{
	return (((code >= '0') && (code <= '9')) || (code == '-'));
}

Value::Value(Type type)
{
	valueType = type;
	kindType = type;
	valueScope = kScopeScript;
}

// The map link is default-constructed instead of copied, so a replica starts in no map even when
// its source is in one. The caller decides where to insert it.
Value::Value(const Value& value) : MapElement<Value>(), Packable(value), Configurable(value), HeapMemory(value)
{
	valueType = value.valueType;
	kindType = value.kindType;
	valueScope = value.valueScope;
	valueName = value.valueName;
}

// Because this operator is noexcept, a null result makes the new-expression yield null without
// running a constructor. That is how New and Replicate can report exhausted memory as null.
void *Value::operator new(machine_size size) noexcept
{
	return (Memory<ScriptState>::heap.Allocate(size, 0));
}

// Only unlinks the value; it stays allocated, and whoever detached it must insert it elsewhere or
// delete it.
void Value::Detach(void)
{
	Map<Value> *map = GetOwningMap();
	if (map)
	{
		map->Remove(this);
	}
}

// This and the five overloads below are the refusals that a kind inherits for types it does not
// take. A colour value overrides only the colour overload, so assigning an integer to it ends here
// and returns false.
bool Value::SetValue(const Vector3D&)
{
	return (false);
}

bool Value::SetValue(const ColorRGBA&)
{
	return (false);
}

bool Value::SetValue(const char *)
{
	return (false);
}

bool Value::SetValue(float)
{
	return (false);
}

bool Value::SetValue(int32)
{
	return (false);
}

bool Value::SetValue(bool)
{
	return (false);
}

Value *Value::New(Type type)
{
	switch (type)
	{
		case 'BOOL':
			return (new BooleanValue);
		case 'INTG':
			return (new IntegerValue);
		case 'FLOT':
			return (new FloatValue);
		case 'STRG':
			return (new StringValue);
		case 'COLR':
			return (new ColorValue);
		case 'VECT':
			return (new VectorValue);
		case 'PONT':
			return (new PointValue);
	}

	return (nullptr);
}

// The code is only peeked at, so a caller that goes on to unpack the value must first step over
// those four bytes.
Value *Value::CreateValue(Unpacker& data)
{
	return (New(data.PeekType()));
}

bool Value::AssignValue(Value *target, const Value *source)
{
	// An integer value holding 5 calls SetValue(int32) on the target: a string target then stores
	// "5", a boolean target stores true, and a vector target returns false.
	return (source->AssignTo(target));
}

bool Value::UnpackValueChunk(Unpacker& data, uint32 unpackFlags, Map<Value> *map)
{
	Value *value = CreateValue(data);
	if (!value)
	{
		return (false);
	}

	data.Skip(4);
	value->Unpack(data, unpackFlags);
	// Insertion has to wait until after unpacking, because the name read there is the map's key.
	// On success the map holds the value; after a read error or a duplicate name nothing else
	// refers to it, so it is deleted here.
	if ((data.GetResult() != kEngineOkay) || (!map->Insert(value)))
	{
		delete value;
	}

	// True even when the value was dropped: its kind was known and its data has been consumed. A
	// read error is still reported through the unpacker's result.
	return (true);
}

bool Value::AssignSetting(Setting *target, const Value *source)
{
	return (source->AssignToSetting(target));
}

void Value::PackType(Packer& data) const
{
	data << kindType;
}

void Value::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'SCOP', 4};
	data << valueScope;

	data << ChunkHeader{'NAME', Packer::GetStringSize(valueName)};
	data.WriteString(valueName);

	// The terminator ends the chunk list. The contents follow without a header or size of their
	// own, so each kind's UnpackContents must read exactly what its PackContents wrote.
	data << TerminatorChunk;
	PackContents(data);
}

bool Value::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'SCOP':

			ReadWhole(data, &valueScope);
			return (true);

		case 'NAME':

			ReadCutString(data, &valueName);
			return (true);
	}

	return (false);
}

void Value::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// The chunks are read into a copy of the header fields, which are kept only when the contents come whole too.
	Type scope = valueScope;
	String<kMaxValueNameLength> name = valueName;

	// The contents can be located only after the chunk list has been read to its end, so they are
	// not attempted when that failed.
	if (UnpackChunkList(this, &Value::UnpackChunk, data, unpackFlags) == kEngineOkay)
	{
		UnpackContents(data);
	}

	// Either stage may have failed after the scope or name was already overwritten, so both are
	// put back. The contents need no such step, since their readers store only a whole result.
	if (data.GetResult() != kEngineOkay)
	{
		valueScope = scope;
		valueName = name;
	}
}

void Value::Rename(const char *name)
{
	Map<Value> *map = GetOwningMap();
	if (!map)
	{
		valueName = name;
		return;
	}

	// The name is cut to its stored length before the lookup, so two long names that agree in
	// their first 15 characters are recognised as the same key.
	String<kMaxValueNameLength> newName = name;
	Value *other = map->Find(TextKey(newName));
	// Finding this value itself is allowed: keys ignore letter case, so changing "speed" to
	// "Speed" finds the value under its old name.
	if ((other) && (other != this))
	{
		return;
	}

	// The map is ordered by name, so the value must leave before its key changes and return
	// afterwards. Changing the name in place would leave it at the wrong position for later
	// lookups.
	map->Remove(this);
	valueName = newName;
	map->Insert(this);
}

int32 Value::GetSettingCount(void) const
{
	return (3);
}

Setting *Value::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (new TextSetting('NAME', valueName, ValueString('NAME'), kMaxValueNameLength, &ScriptKeyFilter::Identifier));
	}

	if (index == 1)
	{
		// A type code that is not in the table shows the first item, 'BOOL'.
		int32 selection = 0;
		for (int32 a = 0; a < 7; a++)
		{
			if (kValueTypeItem[a] == valueType)
			{
				selection = a;
			}
		}

		MenuSetting *menu = new MenuSetting('TYPE', selection, ValueString('TYPE'), 7);
		if (menu)
		{
			for (int32 a = 0; a < 7; a++)
			{
				menu->SetItemTitle(a, ValueString('TYPE', kValueTypeItem[a]));
			}
		}

		return (menu);
	}

	if (index == 2)
	{
		MenuSetting *menu = new MenuSetting('SCOP', (valueScope == kScopeObject) ? 1 : 0, ValueString('SCOP'), 2);
		if (menu)
		{
			menu->SetItemTitle(0, ValueString('SCOP', kScopeScript));
			menu->SetItemTitle(1, ValueString('SCOP', kScopeObject));
		}

		return (menu);
	}

	return (nullptr);
}

void Value::SetSetting(const Setting *setting)
{
	// Each helper answers null or -1 for a setting that is not its own, so the tests can run in
	// sequence until one matches. A setting that none of them recognises changes nothing.
	const char *name = ScriptSetting::GetText(setting, 'NAME');
	if (name)
	{
		Rename(name);
		return;
	}

	int32 type = ScriptSetting::GetSelection(setting, 'TYPE');
	if ((type >= 0) && (type < 7))
	{
		// Only the type code changes; the object keeps its class and contents, and kindType goes
		// on describing them.
		valueType = kValueTypeItem[type];
		return;
	}

	int32 scope = ScriptSetting::GetSelection(setting, 'SCOP');
	if (scope >= 0)
	{
		valueScope = (scope == 1) ? kScopeObject : kScopeScript;
	}
}

BooleanValue::BooleanValue(bool value) : Value('BOOL')
{
	booleanValue = value;
}

Value *BooleanValue::Replicate(void) const
{
	return (new BooleanValue(*this));
}

bool BooleanValue::GetBooleanValue(void) const
{
	return (booleanValue);
}

bool BooleanValue::SetValue(const char *t)
{
	// Any non-empty text counts as true, including "0"; null and the empty text give false.
	booleanValue = ((t) && (t[0] != 0));
	return (true);
}

bool BooleanValue::SetValue(float f)
{
	booleanValue = (f != 0.0F);
	return (true);
}

bool BooleanValue::SetValue(int32 n)
{
	booleanValue = (n != 0);
	return (true);
}

bool BooleanValue::SetValue(bool b)
{
	booleanValue = b;
	return (true);
}

bool BooleanValue::AssignTo(Value *target) const
{
	return (target->SetValue(booleanValue));
}

bool BooleanValue::AssignToSetting(Setting *target) const
{
	return (target->SetValue(booleanValue));
}

void BooleanValue::PackContents(Packer& data) const
{
	// Widened to a 32-bit word, which is the size UnpackContents reads back.
	data << (uint32) booleanValue;
}

void BooleanValue::UnpackContents(Unpacker& data)
{
	// Starts from the current value so that a failed read leaves it unchanged. Any non-zero word
	// counts as true.
	uint32 word = booleanValue;
	ReadWhole(data, &word);
	booleanValue = (word != 0);
}

int32 BooleanValue::GetSettingCount(void) const
{
	return (4);
}

Setting *BooleanValue::GetSetting(int32 index) const
{
	if (index != 3)
	{
		return (Value::GetSetting(index));
	}

	// Item 0 is true and item 1 is false, the reverse of the usual numbering; SetSetting relies on
	// the same order when it tests for selection 0.
	MenuSetting *menu = new MenuSetting('INIT', (booleanValue) ? 0 : 1, ValueString('INIT'), 2);
	if (menu)
	{
		menu->SetItemTitle(0, ValueString('INIT', 'TRUE'));
		menu->SetItemTitle(1, ValueString('INIT', 'FALS'));
	}

	return (menu);
}

void BooleanValue::SetSetting(const Setting *setting)
{
	int32 selection = ScriptSetting::GetSelection(setting, 'INIT');
	if (selection >= 0)
	{
		booleanValue = (selection == 0);
		return;
	}

	Value::SetSetting(setting);
}

IntegerValue::IntegerValue(int32 value) : Value('INTG')
{
	integerValue = value;
}

Value *IntegerValue::Replicate(void) const
{
	return (new IntegerValue(*this));
}

bool IntegerValue::GetBooleanValue(void) const
{
	return (integerValue != 0);
}

bool IntegerValue::SetValue(const char *t)
{
	integerValue = (t) ? Text::StringToInteger(t) : 0;
	return (true);
}

bool IntegerValue::SetValue(float f)
{
	// Converting a float outside the integer range is undefined, so the range ends are taken first.
	if (f != f)
	{
		integerValue = 0;
	}
	else if (f >= 2147483648.0F)
	{
		integerValue = 2147483647;
	}
	else if (f < -2147483648.0F)
	{
		integerValue = (int32) 0x80000000;
	}
	else
	{
		// Truncates toward zero: 3.9 gives 3 and -3.9 gives -3. The lower limit itself,
		// -2147483648, also arrives here and converts exactly.
		integerValue = (int32) f;
	}

	return (true);
}

bool IntegerValue::SetValue(int32 n)
{
	integerValue = n;
	return (true);
}

bool IntegerValue::SetValue(bool b)
{
	integerValue = (b) ? 1 : 0;
	return (true);
}

bool IntegerValue::AssignTo(Value *target) const
{
	return (target->SetValue(integerValue));
}

bool IntegerValue::AssignToSetting(Setting *target) const
{
	return (target->SetValue(integerValue));
}

void IntegerValue::PackContents(Packer& data) const
{
	data << integerValue;
}

void IntegerValue::UnpackContents(Unpacker& data)
{
	ReadWhole(data, &integerValue);
}

int32 IntegerValue::GetSettingCount(void) const
{
	return (4);
}

Setting *IntegerValue::GetSetting(int32 index) const
{
	if (index != 3)
	{
		return (Value::GetSetting(index));
	}

	// Eleven characters hold the longest 32-bit integer, "-2147483648".
	return (new TextSetting('INIT', String<11>(integerValue), ValueString('INIT'), 11, &ScriptKeyFilter::SignedNumber));
}

void IntegerValue::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'INIT');
	if (text)
	{
		integerValue = Text::StringToInteger(text);
		return;
	}

	Value::SetSetting(setting);
}

FloatValue::FloatValue(float value) : Value('FLOT')
{
	floatValue = value;
}

Value *FloatValue::Replicate(void) const
{
	return (new FloatValue(*this));
}

bool FloatValue::GetBooleanValue(void) const
{
	return (floatValue != 0.0F);
}

bool FloatValue::SetValue(const char *t)
{
	floatValue = (t) ? Text::StringToFloat(t) : 0.0F;
	return (true);
}

bool FloatValue::SetValue(float f)
{
	floatValue = f;
	return (true);
}

bool FloatValue::SetValue(int32 n)
{
	// A float has 24 bits of precision, so large integers may be rounded: 16777217 becomes
	// 16777216.
	floatValue = (float) n;
	return (true);
}

bool FloatValue::SetValue(bool b)
{
	floatValue = (b) ? 1.0F : 0.0F;
	return (true);
}

bool FloatValue::AssignTo(Value *target) const
{
	return (target->SetValue(floatValue));
}

bool FloatValue::AssignToSetting(Setting *target) const
{
	return (target->SetValue(floatValue));
}

void FloatValue::PackContents(Packer& data) const
{
	data << floatValue;
}

void FloatValue::UnpackContents(Unpacker& data)
{
	ReadWhole(data, &floatValue);
}

int32 FloatValue::GetSettingCount(void) const
{
	return (4);
}

Setting *FloatValue::GetSetting(int32 index) const
{
	if (index != 3)
	{
		return (Value::GetSetting(index));
	}

	return (new TextSetting('INIT', floatValue, ValueString('INIT')));
}

void FloatValue::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'INIT');
	if (text)
	{
		floatValue = Text::StringToFloat(text);
		return;
	}

	Value::SetSetting(setting);
}

StringValue::StringValue() : Value('STRG')
{
}

Value *StringValue::Replicate(void) const
{
	return (new StringValue(*this));
}

bool StringValue::GetBooleanValue(void) const
{
	// Tests for emptiness, not for meaning, so the text "0" counts as true here just as it does
	// when assigned to a boolean value.
	return (stringValue[0] != 0);
}

bool StringValue::SetValue(const char *t)
{
	stringValue = (t) ? t : "";
	return (true);
}

bool StringValue::SetValue(float f)
{
	Text::FloatToString(f, stringValue, kMaxStringValueLength);
	return (true);
}

bool StringValue::SetValue(int32 n)
{
	Text::IntegerToString(n, stringValue, kMaxStringValueLength);
	return (true);
}

bool StringValue::SetValue(bool b)
{
	stringValue = (b) ? "1" : "0";
	return (true);
}

bool StringValue::AssignTo(Value *target) const
{
	// The cast selects the text overload explicitly; a character pointer could also convert to
	// bool, which is another overload of SetValue.
	return (target->SetValue(static_cast<const char *>(stringValue)));
}

bool StringValue::AssignToSetting(Setting *target) const
{
	return (target->SetValue(static_cast<const char *>(stringValue)));
}

void StringValue::PackContents(Packer& data) const
{
	data.WriteString(stringValue);
}

void StringValue::UnpackContents(Unpacker& data)
{
	// The whole packed string is read before it is cut to the field, so the cursor ends up past
	// all of it even when the text is longer than 255 characters.
	ReadCutString(data, &stringValue);
}

int32 StringValue::GetSettingCount(void) const
{
	return (4);
}

Setting *StringValue::GetSetting(int32 index) const
{
	if (index != 3)
	{
		return (Value::GetSetting(index));
	}

	return (new TextSetting('INIT', stringValue, ValueString('INIT'), kMaxStringValueLength));
}

void StringValue::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'INIT');
	if (text)
	{
		stringValue = text;
		return;
	}

	Value::SetSetting(setting);
}

// The default is opaque black. Its alpha of 1 makes GetBooleanValue true, since that is false only
// when all four components are zero.
ColorValue::ColorValue() : Value('COLR'), colorValue(0.0F, 0.0F, 0.0F, 1.0F)
{
}

Value *ColorValue::Replicate(void) const
{
	return (new ColorValue(*this));
}

bool ColorValue::GetBooleanValue(void) const
{
	return ((colorValue.red != 0.0F) || (colorValue.green != 0.0F) || (colorValue.blue != 0.0F) || (colorValue.alpha != 0.0F));
}

bool ColorValue::SetValue(const ColorRGBA& c)
{
	colorValue = c;
	return (true);
}

bool ColorValue::AssignTo(Value *target) const
{
	return (target->SetValue(colorValue));
}

bool ColorValue::AssignToSetting(Setting *target) const
{
	return (target->SetValue(colorValue));
}

void ColorValue::PackContents(Packer& data) const
{
	data << colorValue;
}

void ColorValue::UnpackContents(Unpacker& data)
{
	ReadWhole(data, &colorValue);
}

int32 ColorValue::GetSettingCount(void) const
{
	return (4);
}

Setting *ColorValue::GetSetting(int32 index) const
{
	if (index != 3)
	{
		return (Value::GetSetting(index));
	}

	return (new ColorSetting('INIT', colorValue, ValueString('INIT'), ValueString('INIT', 'COLR'), 1));
}

void ColorValue::SetSetting(const Setting *setting)
{
	const ColorRGBA *color = ScriptSetting::GetColor(setting, 'INIT');
	if (color)
	{
		colorValue = *color;
		return;
	}

	Value::SetSetting(setting);
}

VectorValue::VectorValue() : Value('VECT'), vectorValue(0.0F, 0.0F, 0.0F)
{
}

// Lets a derived kind supply its own code, which becomes both its type code and its kind, while
// sharing the vector storage and behaviour.
VectorValue::VectorValue(Type type) : Value(type), vectorValue(0.0F, 0.0F, 0.0F)
{
}

Value *VectorValue::Replicate(void) const
{
	return (new VectorValue(*this));
}

bool VectorValue::GetBooleanValue(void) const
{
	return ((vectorValue.x != 0.0F) || (vectorValue.y != 0.0F) || (vectorValue.z != 0.0F));
}

bool VectorValue::SetValue(const Vector3D& v)
{
	vectorValue = v;
	return (true);
}

bool VectorValue::AssignTo(Value *target) const
{
	// Points inherit this and the matching SetValue, so vectors and points can be assigned to each
	// other in both directions.
	return (target->SetValue(vectorValue));
}

bool VectorValue::AssignToSetting(Setting *) const
{
	return (false);
}

void VectorValue::PackContents(Packer& data) const
{
	data << vectorValue;
}

void VectorValue::UnpackContents(Unpacker& data)
{
	ReadWhole(data, &vectorValue);
}

int32 VectorValue::GetSettingCount(void) const
{
	// The three settings of the base and one text setting for each component.
	return (6);
}

Setting *VectorValue::GetSetting(int32 index) const
{
	if ((index < 3) || (index > 5))
	{
		return (Value::GetSetting(index));
	}

	// Indices 3, 4 and 5 map to components 0, 1 and 2; index 4, for example, edits y under the
	// identifier 'VEC1'.
	int32 component = index - 3;
	Type identifier = kVectorSettingIdentifier[component];
	return (new TextSetting(identifier, vectorValue[component], ValueString(identifier)));
}

void VectorValue::SetSetting(const Setting *setting)
{
	// One setting carries one component, so the first match is stored and the other two components
	// keep their values.
	for (int32 component = 0; component < 3; component++)
	{
		const char *text = ScriptSetting::GetText(setting, kVectorSettingIdentifier[component]);
		if (text)
		{
			vectorValue[component] = Text::StringToFloat(text);
			return;
		}
	}

	Value::SetSetting(setting);
}

PointValue::PointValue() : VectorValue('PONT')
{
}

// Overridden so that the copy is a PointValue; the inherited version would construct a plain
// VectorValue that carried the point's type code.
Value *PointValue::Replicate(void) const
{
	return (new PointValue(*this));
}
