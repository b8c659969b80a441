/*
 * Holds typed values that can be edited in a panel, saved, sent in messages and set from scripts,
 * each kind behind the same virtual calls. To load one, Construct reads the type code and makes an
 * empty object, and Unpack then fills it; Pack and Compress write the shared part first and the
 * value of the kind after it, and readers must take them in the same order. Values pass from one
 * setting to another only when their type codes match, which is also what makes the downcasts
 * valid. Lookup of flag rows at the end builds headings and check boxes from tables.
 */
#include "interface/Setting.h"
#include "interface/EditableText.h"
#include "interface/SettingInterface.h"
#include "interface/InterfaceMgr.h"
#include "core/StringTable.h"
#include "core/ResourceMgr.h"
#include "devices/Compressor.h"

#include <cstring>

using namespace Kz;

// The header repeats the limit under its own name and does not include the resource manager, so
// this is where the two numbers are held together. If they drifted apart, a valid name could be
// longer than the text and the buffers sized by the class constant.
static_assert((int32) ResourceSetting::kMaxResourceNameLength == (int32) kMaxResourceNameLength, "a resource setting holds any resource name");

namespace
{
	// Packed data stores a truth value as a 32-bit word, which the Unpack methods read back as a
	// uint32. The compressed form uses a single byte instead, so the two forms are not
	// interchangeable.
	uint32 BooleanWord(bool value)
	{
		return ((value) ? 1 : 0);
	}

	// A float of a script value truncated toward zero; values beyond the integer range stop at its ends
	// instead of being undefined, and NaN gives 0.
	int32 TruncateFloat(float value)
	{
		// NaN is the only value that differs from itself. It must be caught first, because both
		// range tests below are false for it and it would reach the cast.
		if (!(value == value))
		{
			return (0);
		}

		// A float cannot hold 2147483647, so the constant rounds up to 2147483648. The largest
		// float below that is 2147483520, which still fits the cast; hence the test is >= and not
		// >.
		if (value >= 2147483647.0F)
		{
			return (2147483647);
		}

		if (value <= -2147483648.0F)
		{
			// Written as a subtraction because 2147483648 does not fit an int, so the minus sign
			// would be applied to a constant of a wider type.
			return (-2147483647 - 1);
		}

		return ((int32) value);
	}
}

bool Kz::NumberKeyFilter(uint32 code)
{
	return ((code >= '0') && (code <= '9'));
}

// The defaults describe an object with nothing to configure: counts of 0, null settings, and
// setters that ignore what they get. A derived class can override just the loose group or just the
// category group, but a count and its getter belong together, since a raised count alone yields
// only null settings.
int32 Configurable::GetSettingCount(void) const
{
	return (0);
}

Setting *Configurable::GetSetting(int32) const
{
	return (nullptr);
}

void Configurable::SetSetting(const Setting *)
{
}

int32 Configurable::GetCategoryCount(void) const
{
	return (0);
}

Type Configurable::GetCategoryType(int32, const char **) const
{
	return (0);
}

int32 Configurable::GetCategorySettingCount(Type) const
{
	return (0);
}

Setting *Configurable::GetCategorySetting(Type, int32, uint32) const
{
	return (nullptr);
}

void Configurable::SetCategorySetting(Type, const Setting *)
{
}

Setting::Setting(Type type, Type identifier)
{
	settingType = type;
	settingIdentifier = identifier;
	// Stays null for settings made by Construct. The public constructors of the kinds replace it
	// in their bodies, once the base part exists and can be pointed to.
	settingInterface = nullptr;
}

// The bases are default-constructed on purpose: the copy starts with list links of its own rather
// than those of the source. The copy constructors of the kinds run this one, so every Replicate
// depends on it.
Setting::Setting(const Setting& setting) : ListElement<Setting>(), Packable(), MainMemory()
{
	settingType = setting.settingType;
	settingIdentifier = setting.settingIdentifier;
	valueName = setting.valueName;
	// The interface belongs to one setting. Copying the pointer would make both destructors delete
	// the same object.
	settingInterface = nullptr;
}

Setting::~Setting()
{
	delete settingInterface;
}

// Neither the type code nor the value name is written, so the receiver must already hold a setting
// of the right kind before it calls Decompress.
void Setting::Compress(Compressor& data) const
{
	data << settingIdentifier;
}

bool Setting::Decompress(Decompressor& data)
{
	// Stored directly, without a local. Most kinds drop the result of this method and look for
	// failure once, after reading their own value.
	data >> settingIdentifier;
	return (!data.Failed());
}

// Does nothing for a kind without a value, such as a heading. Kinds with a value override it.
void Setting::CopySetting(const Setting *)
{
}

// This overload and the four after it are the refusals a kind inherits for value types it does not
// take. A heading overrides none of them and so refuses every script value.
bool Setting::SetValue(bool)
{
	return (false);
}

bool Setting::SetValue(int32)
{
	return (false);
}

bool Setting::SetValue(float)
{
	return (false);
}

bool Setting::SetValue(const char *)
{
	return (false);
}

bool Setting::SetValue(const ColorRGBA&)
{
	return (false);
}

void Setting::PackType(Packer& data) const
{
	// Kept apart from Pack because the code has to be read before there is an object to unpack
	// into; Construct peeks at it.
	data << settingType;
}

void Setting::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'IDNT', 4} << settingIdentifier;

	// An unbound setting writes no name chunk, so after unpacking it keeps the name it had before,
	// which for a new object is the initial one.
	if (valueName[0] != 0)
	{
		data << ChunkHeader{'VALU', Packer::GetStringSize(valueName)};
		data.WriteString(valueName);
	}

	// The value of the kind follows straight after the list without a chunk header, so the list
	// has to mark its own end.
	data << TerminatorChunk;
}

void Setting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Setting::UnpackChunk, data, unpackFlags);
}

// Each chunk is handled independently of the others, so their order does not matter. False reports
// a type that is not known here.
bool Setting::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'IDNT':
			data >> settingIdentifier;
			return (true);

		case 'VALU':
			data.ReadString(valueName, kMaxValueNameLength);
			return (true);
	}

	return (false);
}

Setting *Setting::Construct(Unpacker& data)
{
	Type type = data.PeekType();
	// Null has two meanings for the caller: here the data itself failed and its result says so,
	// while an unknown code at the end of the method returns null with the result still good.
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// Each code must equal the one the matching default constructor passes to Setting, because
	// PackType writes that stored code. A new kind needs a case here and a friend declaration for
	// Setting, since the default constructors are private.
	switch (type)
	{
		case 'BOOL':
			return (new BooleanSetting);
		case 'CCLR':
			return (new CheckColorSetting);
		case 'COLR':
			return (new ColorSetting);
		case 'FLOT':
			return (new FloatSetting);
		case 'HEAD':
			return (new HeadingSetting);
		case 'INT ':
			return (new IntegerSetting);
		case 'MENU':
			return (new MenuSetting);
		case 'MULT':
			return (new MultiResourceSetting);
		case 'POW2':
			return (new PowerTwoSetting);
		case 'RSRC':
			return (new ResourceSetting);
		case 'TEXT':
			return (new TextSetting);
	}

	return (nullptr);
}

HeadingSetting::HeadingSetting() : Setting('HEAD')
{
}

HeadingSetting::HeadingSetting(Type identifier, const char *title) : Setting('HEAD', identifier)
{
	SetSettingInterface(new HeadingSettingInterface(this, title));
}

Setting *HeadingSetting::Replicate(void) const
{
	return (new HeadingSetting(*this));
}

bool HeadingSetting::CompareSetting(const Setting *setting) const
{
	// With no value to compare, any two headings are equal, even when their identifiers differ.
	return (setting->GetSettingType() == GetSettingType());
}

BooleanSetting::BooleanSetting() : Setting('BOOL')
{
	booleanValue = false;
}

BooleanSetting::BooleanSetting(Type identifier, bool value, const char *title) : Setting('BOOL', identifier)
{
	booleanValue = value;
	SetSettingInterface(new BooleanSettingInterface(this, title));
}

Setting *BooleanSetting::Replicate(void) const
{
	return (new BooleanSetting(*this));
}

void BooleanSetting::Compress(Compressor& data) const
{
	Setting::Compress(data);
	data << (uint8) booleanValue;
}

bool BooleanSetting::Decompress(Decompressor& data)
{
	// Read into a local and stored only after the failure test, so a message cut short leaves the
	// old value in place. The other single-value kinds follow the same pattern.
	uint8 value;
	Setting::Decompress(data);
	data >> value;
	if (data.Failed())
	{
		return (false);
	}

	booleanValue = (value != 0);
	return (true);
}

void BooleanSetting::CopySetting(const Setting *setting)
{
	// The type test must come before the cast: the code is the only evidence that the other object
	// really is of this class.
	if (setting->GetSettingType() == GetSettingType())
	{
		booleanValue = static_cast<const BooleanSetting *>(setting)->booleanValue;
	}
}

bool BooleanSetting::CompareSetting(const Setting *setting) const
{
	return ((setting->GetSettingType() == GetSettingType()) && (static_cast<const BooleanSetting *>(setting)->booleanValue == booleanValue));
}

bool BooleanSetting::SetValue(bool value)
{
	booleanValue = value;
	return (true);
}

bool BooleanSetting::SetValue(int32 value)
{
	booleanValue = (value != 0);
	return (true);
}

bool BooleanSetting::SetValue(float value)
{
	// Not truncated first, so 0.25 gives true although it would be 0 as an integer. Negative zero
	// gives false and NaN gives true.
	booleanValue = (value != 0.0F);
	return (true);
}

bool BooleanSetting::SetValue(const char *value)
{
	// Only emptiness counts, not the content: "" gives false, and any other text, "0" included,
	// gives true.
	booleanValue = (value[0] != 0);
	return (true);
}

void BooleanSetting::Pack(Packer& data, uint32 packFlags) const
{
	Setting::Pack(data, packFlags);
	data << BooleanWord(booleanValue);
}

void BooleanSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	uint32 value;
	Setting::Unpack(data, unpackFlags);
	data >> value;
	booleanValue = (value != 0);
}

IntegerValueSetting::IntegerValueSetting(Type type, Type identifier, int32 value) : Setting(type, identifier)
{
	integerValue = value;
}

void IntegerValueSetting::Compress(Compressor& data) const
{
	Setting::Compress(data);
	data << integerValue;
}

bool IntegerValueSetting::Decompress(Decompressor& data)
{
	int32 value;
	Setting::Decompress(data);
	data >> value;
	if (data.Failed())
	{
		return (false);
	}

	integerValue = value;
	return (true);
}

void IntegerValueSetting::CopySetting(const Setting *setting)
{
	// Compares type codes, not just the shared class: an 'INT ' setting ignores a 'POW2' one
	// although both keep their value in the same field.
	if (setting->GetSettingType() == GetSettingType())
	{
		integerValue = static_cast<const IntegerValueSetting *>(setting)->integerValue;
	}
}

bool IntegerValueSetting::CompareSetting(const Setting *setting) const
{
	return ((setting->GetSettingType() == GetSettingType()) && (static_cast<const IntegerValueSetting *>(setting)->integerValue == integerValue));
}

bool IntegerValueSetting::SetValue(bool value)
{
	// The bool, float and text overloads all end in the int32 overload, so the refusal for menus
	// stands in one place.
	return (SetValue((int32) value));
}

bool IntegerValueSetting::SetValue(int32 value)
{
	// Blocks script values only. SetMenuSelection, CopySetting, Unpack and Decompress write the
	// field without passing through here.
	if (GetSettingType() == 'MENU')
	{
		return (false);
	}

	integerValue = value;
	return (true);
}

bool IntegerValueSetting::SetValue(float value)
{
	// Rounds toward zero: 2.9 becomes 2 and -2.9 becomes -2. For a menu the result is refused all
	// the same.
	return (SetValue(TruncateFloat(value)));
}

bool IntegerValueSetting::SetValue(const char *value)
{
	return (SetValue(Text::StringToInteger(value)));
}

void IntegerValueSetting::Pack(Packer& data, uint32 packFlags) const
{
	Setting::Pack(data, packFlags);
	data << integerValue;
}

void IntegerValueSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Setting::Unpack(data, unpackFlags);
	data >> integerValue;
}

IntegerSetting::IntegerSetting() : IntegerValueSetting('INT ', 0, 0)
{
}

IntegerSetting::IntegerSetting(Type identifier, int32 value, const char *title, int32 minValue, int32 maxValue, int32 stepValue) : IntegerValueSetting('INT ', identifier, value)
{
	SetSettingInterface(new IntegerSettingInterface(this, title, minValue, maxValue, stepValue));
}

Setting *IntegerSetting::Replicate(void) const
{
	return (new IntegerSetting(*this));
}

// The 0 is a placeholder, not a power of two; the object is meant to be filled by Unpack.
PowerTwoSetting::PowerTwoSetting() : IntegerValueSetting('POW2', 0, 0)
{
}

PowerTwoSetting::PowerTwoSetting(Type identifier, int32 value, const char *title, int32 minValue, int32 maxValue) : IntegerValueSetting('POW2', identifier, value)
{
	SetSettingInterface(new PowerTwoSettingInterface(this, title, minValue, maxValue));
}

Setting *PowerTwoSetting::Replicate(void) const
{
	return (new PowerTwoSetting(*this));
}

MenuSetting::MenuSetting() : IntegerValueSetting('MENU', 0, 0)
{
}

MenuSetting::MenuSetting(Type identifier, int32 selection, const char *title, int32 itemCount) : IntegerValueSetting('MENU', identifier, selection)
{
	SetSettingInterface(MenuSettingInterface::New(this, title, itemCount));
}

void MenuSetting::SetItemTitle(int32 index, const char *title)
{
	// The cast holds because the public constructor of this class installs a MenuSettingInterface
	// and nothing else.
	MenuSettingInterface *menuInterface = static_cast<MenuSettingInterface *>(GetSettingInterface());
	if (menuInterface)
	{
		menuInterface->SetItemTitle(index, title);
	}
}

Setting *MenuSetting::Replicate(void) const
{
	return (new MenuSetting(*this));
}

FloatSetting::FloatSetting() : Setting('FLOT')
{
	floatValue = 0.0F;
}

FloatSetting::FloatSetting(Type identifier, float value, const char *title, float minValue, float maxValue, float stepValue) : Setting('FLOT', identifier)
{
	floatValue = value;
	SetSettingInterface(new FloatSettingInterface(this, title, minValue, maxValue, stepValue));
}

Setting *FloatSetting::Replicate(void) const
{
	return (new FloatSetting(*this));
}

void FloatSetting::Compress(Compressor& data) const
{
	Setting::Compress(data);
	data << floatValue;
}

bool FloatSetting::Decompress(Decompressor& data)
{
	float value;
	Setting::Decompress(data);
	data >> value;
	if (data.Failed())
	{
		return (false);
	}

	floatValue = value;
	return (true);
}

void FloatSetting::CopySetting(const Setting *setting)
{
	if (setting->GetSettingType() == GetSettingType())
	{
		floatValue = static_cast<const FloatSetting *>(setting)->floatValue;
	}
}

bool FloatSetting::CompareSetting(const Setting *setting) const
{
	// An exact comparison without tolerance. 0.0 equals -0.0, and a setting holding NaN differs
	// even from its own replica.
	return ((setting->GetSettingType() == GetSettingType()) && (static_cast<const FloatSetting *>(setting)->floatValue == floatValue));
}

bool FloatSetting::SetValue(bool value)
{
	floatValue = (value) ? 1.0F : 0.0F;
	return (true);
}

bool FloatSetting::SetValue(int32 value)
{
	// Integers beyond 24 bits are rounded to the nearest float: 16777217 becomes 16777216.
	floatValue = (float) value;
	return (true);
}

bool FloatSetting::SetValue(float value)
{
	floatValue = value;
	return (true);
}

bool FloatSetting::SetValue(const char *value)
{
	floatValue = Text::StringToFloat(value);
	return (true);
}

void FloatSetting::Pack(Packer& data, uint32 packFlags) const
{
	Setting::Pack(data, packFlags);
	data << floatValue;
}

void FloatSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Setting::Unpack(data, unpackFlags);
	data >> floatValue;
}

TextSetting::TextSetting() : Setting('TEXT')
{
}

TextSetting::TextSetting(Type identifier, const char *text, const char *title, int32 maxLength, KeyFilterProc *keyFilter) : Setting('TEXT', identifier)
{
	if (text)
	{
		textValue = text;
	}

	SetSettingInterface(new TextSettingInterface(this, title, maxLength, keyFilter));
}

TextSetting::TextSetting(Type identifier, float value, const char *title) : Setting('TEXT', identifier)
{
	// Formatting may use the whole text capacity; the 15-character limit goes to the interface and
	// governs editing only.
	Text::FloatToString(value, textValue, kMaxTextLength);
	SetSettingInterface(new TextSettingInterface(this, title, kMaxFloatTextLength, &EditableTextElement::FloatNumberKeyFilter));
}

Setting *TextSetting::Replicate(void) const
{
	return (new TextSetting(*this));
}

void TextSetting::Compress(Compressor& data) const
{
	Setting::Compress(data);
	data.WriteText(textValue, kMaxTextLength);
}

bool TextSetting::Decompress(Decompressor& data)
{
	// One byte more than the limit, for the terminating zero. The text is assigned only once it
	// has been read whole.
	char text[kMaxTextLength + 1];
	Setting::Decompress(data);
	if (!data.ReadText(text, kMaxTextLength))
	{
		return (false);
	}

	textValue = text;
	return (true);
}

void TextSetting::CopySetting(const Setting *setting)
{
	if (setting->GetSettingType() == GetSettingType())
	{
		textValue = static_cast<const TextSetting *>(setting)->textValue;
	}
}

bool TextSetting::CompareSetting(const Setting *setting) const
{
	// Case matters here, unlike in the comparison of resource names.
	return ((setting->GetSettingType() == GetSettingType()) && (Text::CompareText(static_cast<const TextSetting *>(setting)->textValue, textValue)));
}

bool TextSetting::SetValue(bool value)
{
	textValue = (value) ? "1" : "0";
	return (true);
}

bool TextSetting::SetValue(int32 value)
{
	Text::IntegerToString(value, textValue, kMaxTextLength);
	return (true);
}

bool TextSetting::SetValue(float value)
{
	Text::FloatToString(value, textValue, kMaxTextLength);
	return (true);
}

bool TextSetting::SetValue(const char *value)
{
	textValue = value;
	return (true);
}

void TextSetting::Pack(Packer& data, uint32 packFlags) const
{
	Setting::Pack(data, packFlags);
	data.WriteString(textValue);
}

void TextSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Setting::Unpack(data, unpackFlags);
	data.ReadString(textValue, kMaxTextLength);
}

ColorSetting::ColorSetting() : Setting('COLR')
{
	colorValue.Set(0.0F, 0.0F, 0.0F, 0.0F);
}

// For derived kinds: it passes their type code on and installs no interface, so that the derived
// constructor can install its own. SetSettingInterface does not delete a previous interface, so
// going through the public constructor would leak one.
ColorSetting::ColorSetting(Type type, Type identifier, const ColorRGBA& color) : Setting(type, identifier)
{
	colorValue = color;
}

ColorSetting::ColorSetting(Type identifier, const ColorRGBA& color, const char *title, const char *pickerTitle, uint32 pickerFlags) : Setting('COLR', identifier)
{
	colorValue = color;
	SetSettingInterface(new ColorSettingInterface(this, title, pickerTitle, pickerFlags));
}

Setting *ColorSetting::Replicate(void) const
{
	return (new ColorSetting(*this));
}

void ColorSetting::Compress(Compressor& data) const
{
	Setting::Compress(data);
	// The four components go out one by one, and Decompress must read them in this same order.
	data << colorValue.red << colorValue.green << colorValue.blue << colorValue.alpha;
}

bool ColorSetting::Decompress(Decompressor& data)
{
	ColorRGBA color;
	Setting::Decompress(data);
	data >> color.red >> color.green >> color.blue >> color.alpha;
	if (data.Failed())
	{
		return (false);
	}

	colorValue = color;
	return (true);
}

void ColorSetting::CopySetting(const Setting *setting)
{
	if (setting->GetSettingType() == GetSettingType())
	{
		colorValue = static_cast<const ColorSetting *>(setting)->colorValue;
	}
}

bool ColorSetting::CompareSetting(const Setting *setting) const
{
	return ((setting->GetSettingType() == GetSettingType()) && (static_cast<const ColorSetting *>(setting)->colorValue == colorValue));
}

bool ColorSetting::SetValue(const ColorRGBA& value)
{
	// A colour with a check box inherits this method, so a script value changes its colour and
	// leaves the check as it was.
	colorValue = value;
	return (true);
}

void ColorSetting::Pack(Packer& data, uint32 packFlags) const
{
	Setting::Pack(data, packFlags);
	data << colorValue;
}

void ColorSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Setting::Unpack(data, unpackFlags);
	data >> colorValue;
}

CheckColorSetting::CheckColorSetting() : ColorSetting('CCLR', 0, ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F))
{
	checkValue = false;
}

CheckColorSetting::CheckColorSetting(Type identifier, bool check, const ColorRGBA& color, const char *title, const char *pickerTitle, uint32 pickerFlags) : ColorSetting('CCLR', identifier, color)
{
	checkValue = check;
	SetSettingInterface(new CheckColorSettingInterface(this, title, pickerTitle, pickerFlags));
}

Setting *CheckColorSetting::Replicate(void) const
{
	return (new CheckColorSetting(*this));
}

void CheckColorSetting::Compress(Compressor& data) const
{
	ColorSetting::Compress(data);
	data << (uint8) checkValue;
}

bool CheckColorSetting::Decompress(Decompressor& data)
{
	uint8 check;
	// The result of the base is tested here because it covers a complete value, the colour, that
	// precedes the check byte in the message.
	if (!ColorSetting::Decompress(data))
	{
		return (false);
	}

	data >> check;
	if (data.Failed())
	{
		return (false);
	}

	checkValue = (check != 0);
	return (true);
}

void CheckColorSetting::CopySetting(const Setting *setting)
{
	// The base repeats this test for the colour, but the cast for the check value needs the guard
	// as well.
	if (setting->GetSettingType() == GetSettingType())
	{
		ColorSetting::CopySetting(setting);
		checkValue = static_cast<const CheckColorSetting *>(setting)->checkValue;
	}
}

bool CheckColorSetting::CompareSetting(const Setting *setting) const
{
	// The base comparison includes the type test and must stand first: if it fails, the cast is
	// never evaluated. Inside it the type is 'CCLR', so a plain colour setting never matches, even
	// with the same colour.
	return ((ColorSetting::CompareSetting(setting)) && (static_cast<const CheckColorSetting *>(setting)->checkValue == checkValue));
}

void CheckColorSetting::Pack(Packer& data, uint32 packFlags) const
{
	ColorSetting::Pack(data, packFlags);
	data << BooleanWord(checkValue);
}

void CheckColorSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	uint32 check;
	ColorSetting::Unpack(data, unpackFlags);
	data >> check;
	checkValue = (check != 0);
}

ResourceSetting::ResourceSetting() : Setting('RSRC')
{
}

ResourceSetting::ResourceSetting(Type identifier, const char *name, const char *title, const char *pickerTitle, const ResourceDescriptor *type, const char *subfolder, uint32 pickerFlags) : Setting('RSRC', identifier)
{
	if (name)
	{
		resourceName = name;
	}

	SetSettingInterface(new ResourceSettingInterface(this, title, pickerTitle, type, subfolder, pickerFlags));
}

bool ResourceSetting::ValidResourceName(const char *name, int32 length)
{
	// Length 0 means no resource chosen and skips the check. The length is passed along because
	// the name may be a piece in the middle of a list, ended by ";" and not by a zero.
	return ((length == 0) || (ResourceMgr::CheckResourceName(name, length) == kEngineOkay));
}

Setting *ResourceSetting::Replicate(void) const
{
	return (new ResourceSetting(*this));
}

void ResourceSetting::Compress(Compressor& data) const
{
	Setting::Compress(data);
	data.WriteText(resourceName, kMaxResourceNameLength);
}

bool ResourceSetting::Decompress(Decompressor& data)
{
	char name[kMaxResourceNameLength + 1];
	Setting::Decompress(data);
	// The order matters: the name is examined only after ReadText has succeeded in filling the
	// buffer.
	if ((!data.ReadText(name, kMaxResourceNameLength)) || (!ValidResourceName(name, Text::GetTextLength(name))))
	{
		return (false);
	}

	resourceName = name;
	return (true);
}

void ResourceSetting::CopySetting(const Setting *setting)
{
	if (setting->GetSettingType() == GetSettingType())
	{
		resourceName = static_cast<const ResourceSetting *>(setting)->resourceName;
	}
}

bool ResourceSetting::CompareSetting(const Setting *setting) const
{
	// Names that differ only in case count as the same resource.
	return ((setting->GetSettingType() == GetSettingType()) && (Text::CompareTextCaseless(static_cast<const ResourceSetting *>(setting)->resourceName, resourceName)));
}

bool ResourceSetting::SetValue(const char *value)
{
	// A longer text is refused rather than cut into the name of some other resource.
	int32 length = Text::GetTextLength(value);
	if ((length > kMaxResourceNameLength) || (!ValidResourceName(value, length)))
	{
		return (false);
	}

	resourceName = value;
	return (true);
}

void ResourceSetting::Pack(Packer& data, uint32 packFlags) const
{
	Setting::Pack(data, packFlags);
	data.WriteString(resourceName);
}

void ResourceSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	char name[kMaxResourceNameLength + 1];
	Setting::Unpack(data, unpackFlags);
	data.ReadString(name, kMaxResourceNameLength);
	// Tested before the buffer is looked at, since a failed read need not have left a usable name
	// in it.
	if (data.GetResult() != kEngineOkay)
	{
		return;
	}

	if (!ValidResourceName(name, Text::GetTextLength(name)))
	{
		// Unpack returns nothing, so a refused name is reported through the result of the
		// unpacker. The setting keeps its earlier name.
		data.Invalidate();
		return;
	}

	resourceName = name;
}

MultiResourceSetting::MultiResourceSetting() : Setting('MULT')
{
}

MultiResourceSetting::MultiResourceSetting(const MultiResourceSetting& setting) : Setting(setting), resourceList(setting.resourceList)
{
}

MultiResourceSetting::MultiResourceSetting(Type identifier, const char *title, const char *pickerTitle, const ResourceDescriptor *type, const char *subfolder, uint32 pickerFlags) : Setting('MULT', identifier)
{
	SetSettingInterface(new MultiResourceSettingInterface(this, title, pickerTitle, type, subfolder, pickerFlags));
}

// Splits the list the way GetResourceName does, so the pieces checked are the ones handed out
// later. For " a;;b" it checks "a", an empty name and "b", and returns true if "a" and "b" pass.
// Blanks are dropped only in front of a name; those behind it count as part of it.
bool MultiResourceSetting::ValidResourceList(const char *list)
{
	for (;;)
	{
		while ((*list == ' ') || (*list == '\t'))
		{
			list++;
		}

		int32 length = 0;
		while ((list[length] != 0) && (list[length] != ';'))
		{
			length++;
		}

		if (!ResourceSetting::ValidResourceName(list, length))
		{
			return (false);
		}

		if (list[length] == 0)
		{
			return (true);
		}

		// Steps over the ";", which is known to be there because the end of the text has just been
		// ruled out. After a trailing ";" the pointer rests on the terminating zero, and the next
		// round sees an empty name.
		list += length + 1;
	}
}

void MultiResourceSetting::AddResourceName(const char *name)
{
	// A separator goes only between names: adding "a" and then "b" gives "a;b". A name that itself
	// contains ";" will count as several.
	if (resourceList.Length() != 0)
	{
		resourceList += ";";
	}

	resourceList += name;
}

int32 MultiResourceSetting::GetResourceCount(void) const
{
	const char *list = resourceList;
	if (list[0] == 0)
	{
		return (0);
	}

	// One more than the number of separators, with empty names counted: "a;;b" gives 3, matching
	// the indexes of GetResourceName. The empty list has to be handled above, or it would give 1.
	int32 count = 1;
	for (; *list != 0; list++)
	{
		count += (*list == ';');
	}

	return (count);
}

void MultiResourceSetting::GetResourceName(int32 index, char *name) const
{
	// Written first so that the early return and the too-long case both leave an empty text.
	name[0] = 0;

	const char *list = resourceList;
	for (; index > 0; index--)
	{
		// Each round drops one name. For index 1 of "a; b" the separator is at 1, the pointer
		// moves on by 2 to " b", and skipping the blank leaves "b".
		int32 separator = Text::FindChar(list, ';');
		if (separator < 0)
		{
			return;
		}

		list += separator + 1;
	}

	while ((*list == ' ') || (*list == '\t'))
	{
		list++;
	}

	int32 length = 0;
	while ((list[length] != 0) && (list[length] != ';'))
	{
		length++;
	}

	// The buffer of the caller holds 95 characters and the terminating zero. A longer name is left
	// empty rather than cut into a different name.
	if (length <= ResourceSetting::kMaxResourceNameLength)
	{
		Text::CopyText(list, name, length);
	}
}

Setting *MultiResourceSetting::Replicate(void) const
{
	return (new MultiResourceSetting(*this));
}

void MultiResourceSetting::Compress(Compressor& data) const
{
	Setting::Compress(data);
	data.WriteText(resourceList, kMaxCompressedListLength);
}

bool MultiResourceSetting::Decompress(Decompressor& data)
{
	char list[kMaxCompressedListLength + 1];
	Setting::Decompress(data);
	if ((!data.ReadText(list, kMaxCompressedListLength)) || (!ValidResourceList(list)))
	{
		return (false);
	}

	resourceList = list;
	return (true);
}

void MultiResourceSetting::CopySetting(const Setting *setting)
{
	if (setting->GetSettingType() == GetSettingType())
	{
		resourceList = static_cast<const MultiResourceSetting *>(setting)->resourceList;
	}
}

bool MultiResourceSetting::CompareSetting(const Setting *setting) const
{
	// Compares the lists as plain text, so the order of names, their case and blanks all matter:
	// "a;b" and "a; b" are different.
	return ((setting->GetSettingType() == GetSettingType()) && (Text::CompareText(static_cast<const MultiResourceSetting *>(setting)->resourceList, resourceList)));
}

bool MultiResourceSetting::SetValue(const char *value)
{
	if (!ValidResourceList(value))
	{
		return (false);
	}

	resourceList = value;
	return (true);
}

void MultiResourceSetting::Pack(Packer& data, uint32 packFlags) const
{
	Setting::Pack(data, packFlags);
	data.WriteString(resourceList);
}

void MultiResourceSetting::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// Packed lists are not bound by the 238-character limit of messages, so a text without a fixed
	// capacity takes the place of a buffer. It is checked before it replaces the current list.
	String<0> list;
	Setting::Unpack(data, unpackFlags);
	data.ReadString(list);
	if (data.GetResult() != kEngineOkay)
	{
		return;
	}

	if (!ValidResourceList(list))
	{
		data.Invalidate();
		return;
	}

	resourceList = list;
}

Setting *FlagSettingRow::NewSetting(Type category, bool value) const
{
	// A heading row has no identifier of its own, so the setting takes the heading code as its
	// identifier. Its title is the string at (category, heading), one level above the titles of
	// the check boxes.
	if (identifier == 0)
	{
		return (new HeadingSetting(heading, InterfaceMgr::GetEngineString(StringID(category, heading))));
	}

	return (new BooleanSetting(identifier, value, InterfaceMgr::GetEngineString(StringID(category, heading, identifier))));
}

const FlagSettingRow *FlagSettingRow::Find(const FlagSettingRow *table, int32 count, int32 index)
{
	for (int32 a = 0; a < count; a++)
	{
		// Matches the index stored in the row, not its position in the table, so rows may leave
		// gaps for settings made elsewhere. With duplicates the first row wins.
		if (table[a].index == index)
		{
			return (&table[a]);
		}
	}

	return (nullptr);
}

const FlagSettingRow *FlagSettingRow::FindIdentifier(const FlagSettingRow *table, int32 count, Type identifier)
{
	for (int32 a = 0; a < count; a++)
	{
		// The flag test skips rows that stand for no bit, so a heading row with flag 0 is not
		// returned when the identifier searched for is 0.
		if ((table[a].identifier == identifier) && (table[a].flag != 0))
		{
			return (&table[a]);
		}
	}

	return (nullptr);
}
