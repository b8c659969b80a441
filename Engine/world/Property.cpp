/*
 * Keeps typed properties in the map of a PropertyObject, packs them as chunked data, reads them
 * back and offers their values as editable settings. On writing, each persistent property becomes
 * a 'PROP' chunk: its type code, a list with the common flags, then the list of the derived type
 * if it has one. On reading, Property::Construct looks at the type code and makes an empty object,
 * the PropertyObject steps over the code, and Unpack reads the lists in the order they were
 * written. Types other than 'NAME' are made through the registration map, so
 * RegisterStandardProperties has to run before the standard ones can be read.
 */
#include "world/Property.h"
#include "world/Node.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

#include <cstring>

using namespace Kz;

namespace
{
	// The range and scale settings show a float as text of at most 7 characters.
	constexpr int32 kFloatTextSettingLength = 7;

	// A factor from 0 to 1 as a whole percentage, rounded.
	int32 FactorToPercent(float factor)
	{
		// Both comparisons are false for a NaN in this first clamp, so it becomes 0 and the
		// integer conversion below stays within 0 to 100. A factor of 0.456 gives 45.6 + 0.5 =
		// 46.1, cut to 46; 1.7 is clamped and gives 100.
		factor = (factor > 0.0F) ? factor : 0.0F;
		factor = (factor < 1.0F) ? factor : 1.0F;
		return ((int32) (factor * 100.0F + 0.5F));
	}

	// The title of a property type's setting in the engine's table.
	const char *SettingTitle(Type propertyType, Type key)
	{
		return (InterfaceMgr::GetEngineString(StringID('PROP', propertyType, key)));
	}

	// A name property as every writer stores it: the base list with only its 'DATA' chunk, then a list with only the
	// 'NAME' chunk, whose packed string fills it exactly. Each list ends with a terminator.
	constexpr uint32 kPlainNameHeadSize = 32;			// base list and the 'NAME' chunk's header and field size
	constexpr uint32 kPlainNameSize = kPlainNameHeadSize + 8;	// without the text, with the last terminator

	// A setting of the acoustic factors: 0 to 100 percent in steps of 1.
	IntegerSetting *NewPercentSetting(Type key, float factor)
	{
		return (new IntegerSetting(key, FactorToPercent(factor), SettingTitle('ACST', key), 0, 100, 1));
	}
}

Property::Property(Type type)
{
	propertyType = type;
	propertyFlags = 0;
}

// The map element is default constructed instead of copied, so a copy belongs to no map until it
// is inserted into one. The derived types' Replicate methods depend on this.
Property::Property(const Property& property) : MapElement<Property>(), Packable(), Configurable(), MainMemory()
{
	propertyType = property.propertyType;
	propertyFlags = property.propertyFlags;
}

Property::~Property()
{
}

Property *Property::Replicate(void) const
{
	// A type that does not override this has no copy, so callers must be ready for null.
	return (nullptr);
}

void Property::PackType(Packer& data) const
{
	data << propertyType;
}

void Property::Pack(Packer& data, uint32) const
{
	// The terminator closes the base list separately from the derived type's list. Each Unpack
	// along the class chain therefore reads exactly one list, and a derived Pack must call this
	// first.
	data << ChunkHeader{'DATA', 4} << propertyFlags;
	data << TerminatorChunk;
}

void Property::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Property::UnpackChunk, data, unpackFlags);
}

bool Property::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != 'DATA')
	{
		return (false);
	}

	data >> propertyFlags;
	return (true);
}

bool Property::ValidNode(const Node *)
{
	return (true);
}

Property *Property::New(Type type)
{
	// Presents the type code as four bytes of packed data in native order, so that creation by
	// type and creation from a file share Construct. The unpacker points at the local parameter
	// and is not used beyond this call.
	Unpacker data(&type, 4, kPackNativeOrder, 0);
	return (Construct(data, 0));
}

Property *Property::Construct(Unpacker& data, uint32 unpackFlags)
{
	// Peeking leaves the cursor on the type code, because the registration's Construct gets the
	// same unpacker and the caller skips the code itself. The result is checked before the type is
	// used, since the data may end before four bytes.
	Type type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// Names are made directly, without a lookup in the registration map, so they can be read even
	// when nothing has been registered.
	if (type == 'NAME')
	{
		return (new NameProperty);
	}

	return (Registrable<Property, PropertyRegistration>::Construct(data, unpackFlags));
}

void Property::RegisterStandardProperties(void)
{
	// Made on the first call and destroyed at exit, which takes them out of the registration map.
	static PropertyReg<ClearProperty> clearRegistration('CLER', nullptr);
	static PropertyReg<InteractionProperty> interactionRegistration('INTR', nullptr);
	static PropertyReg<AcousticsProperty> acousticsRegistration('ACST', nullptr);
	static PropertyReg<VisibleProperty> visibleRegistration('VISB', nullptr);
	static PropertyReg<ScaleProperty> scaleRegistration('SCAL', nullptr);

	// Named on every start, from the interface's table as it is now.
	PropertyRegistration *const registrations[] = {&clearRegistration, &interactionRegistration, &acousticsRegistration, &visibleRegistration, &scaleRegistration};
	// The registrations are built only once, with empty names, but this loop runs on each call, so
	// a later call picks up a changed string table.
	for (PropertyRegistration *registration : registrations)
	{
		registration->SetDisplayName(InterfaceMgr::GetEngineString(StringID('PROP', registration->GetType())));
	}
}

PropertyRegistration::PropertyRegistration(Type type, const char *name) : Registration(type)
{
	SetDisplayName(name);
}

PropertyRegistration::~PropertyRegistration()
{
}

void PropertyRegistration::SetDisplayName(const char *name)
{
	// A null name is stored as an empty string, which lets registrations be made before their
	// titles are known.
	displayName = (name) ? name : "";
}

PropertyObject::PropertyObject() : Object('PROP')
{
}

PropertyObject::~PropertyObject()
{
}

void PropertyObject::Pack(Packer& data, uint32 packFlags) const
{
	for (const Property *property = propertyMap.First(); property; property = property->Next())
	{
		// A nonpersistent property is left out entirely, without an empty chunk, so nothing of it
		// exists after reading.
		if (property->GetPropertyFlags() & Property::kPropertyNonpersistent)
		{
			continue;
		}

		// The chunk size is written ahead of the contents, so it has to equal what PackType and
		// Pack then produce. A property whose size depends on its state must not change between
		// these calls.
		data << ChunkHeader{'PROP', property->GetPackTypeSize() + property->GetPackSize(packFlags)};
		property->PackType(data);
		property->Pack(data, packFlags);
	}

	data << TerminatorChunk;
}

void PropertyObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &PropertyObject::UnpackChunk, data, unpackFlags);
}

bool PropertyObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	if (chunk->chunkType != 'PROP')
	{
		return (false);
	}

	Property *property = Property::Construct(data, unpackFlags);
	// Without an object there is nothing to read into. Returning false reports the chunk as not
	// handled.
	if (!property)
	{
		return (false);
	}

	// Steps over the four-byte type code that Construct only peeked at; otherwise Unpack would
	// take it for the first chunk's type.
	data.Skip(4);
	property->Unpack(data, unpackFlags);

	// Lists of a later version may follow the ones this type knows.
	data.Skip(data.GetRemainingSize());

	// Ownership passes to the map only when Insert succeeds. After a read error or a refused
	// insertion the property belongs to nobody and is deleted here. The chunk has been consumed in
	// either case, so the method still returns true.
	if ((data.GetResult() != kEngineOkay) || (!propertyMap.Insert(property)))
	{
		delete property;
	}

	return (true);
}

NameProperty::NameProperty() : Property('NAME')
{
}

NameProperty::NameProperty(const char *name) : Property('NAME'), nodeName(name)
{
}

NameProperty::NameProperty(const NameProperty& property) : Property(property), nodeName(property.nodeName)
{
}

Property *NameProperty::Replicate(void) const
{
	return (new NameProperty(*this));
}

void NameProperty::Pack(Packer& data, uint32 packFlags) const
{
	// The base list must come first, as both ways of reading expect it. UnpackPlainForm matches
	// this exact layout, so a change here sends reading through the slower chunk loops until that
	// method is changed too.
	Property::Pack(data, packFlags);

	data << ChunkHeader{'NAME', Packer::GetStringSize(nodeName)};
	data.WriteString(nodeName);
	data << TerminatorChunk;
}

// Reads the form in one step, as the chunk loops would read it.
uint32 NameProperty::UnpackPlainForm(const void *data, uint32 size, bool foreign)
{
	// Anything shorter than the fixed 40 bytes cannot be the plain form. The check also keeps the
	// subtraction from size further down from wrapping below zero.
	if (size < kPlainNameSize)
	{
		return (0);
	}

	// Chunk type, size and flags; the terminator's type and size; the 'NAME' chunk's type and size; the field size.
	const uint8 *start = static_cast<const uint8 *>(data);
	uint32 word[kPlainNameHeadSize / 4];
	// The header is copied out because the data need not be aligned for word access. Only these
	// eight words are reversed for foreign byte order; the text is bytes and a zero terminator
	// reads the same either way.
	memcpy(word, start, kPlainNameHeadSize);
	if (foreign)
	{
		ReverseWords(word, kPlainNameHeadSize / 4);
	}

	uint32 fieldSize = word[7];
	// The field size is bounded by the remaining data before 4 is added to it, so a huge value is
	// refused and cannot wrap. With a field of 8 bytes, the 'NAME' chunk size must be 12 and at
	// least 48 bytes must be present.
	if ((word[0] != 'DATA') || (word[1] != 4) || (word[3] != 0) || (word[5] != 'NAME') || (fieldSize > size - kPlainNameSize) || (word[6] != fieldSize + 4))
	{
		return (0);
	}

	const uint8 *field = start + kPlainNameHeadSize;
	uint32 terminator;
	memcpy(&terminator, field + fieldSize, 4);
	// The text must contain its own zero within the field. An empty field or one without a zero is
	// left to the chunk loops.
	const void *end = memchr(field, 0, fieldSize);
	if ((terminator != 0) || (!end))
	{
		return (0);
	}

	// The object is changed only after every check has passed, so a refusal leaves it as it was
	// for the general reader. The name ends at the first zero, not at the field's end: an 8-byte
	// field holding "Door" and four zeros gives a length of 4, and 48 bytes are reported as read.
	SetPropertyFlags(word[2]);
	nodeName.Set(reinterpret_cast<const char *>(field), (int32) (static_cast<const uint8 *>(end) - field));
	return (kPlainNameSize + fieldSize);
}

void NameProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// A quarter of a city's nodes carry a name: the usual form is read without the two chunk loops.
	if (data.GetResult() == kEngineOkay)
	{
		// A result of 0 means the form did not match. The cursor has not moved by then, so the two
		// chunk loops below start again from the same first byte.
		uint32 size = UnpackPlainForm(data.GetCursor(), data.GetRemainingSize(), data.Foreign());
		if (size != 0)
		{
			data.Skip(size);
			return;
		}
	}

	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &NameProperty::UnpackChunk, data, unpackFlags);
}

bool NameProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != 'NAME')
	{
		return (false);
	}

	data.ReadString(nodeName);
	return (true);
}

ClearProperty::ClearProperty() : Property('CLER'), clearColor(0.0F, 0.0F, 0.0F, 0.0F)
{
}

ClearProperty::ClearProperty(const ColorRGBA& color) : Property('CLER'), clearColor(color)
{
}

Property *ClearProperty::Replicate(void) const
{
	return (new ClearProperty(*this));
}

void ClearProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	data << ChunkHeader{'COLR', 16} << clearColor;
	data << TerminatorChunk;
}

void ClearProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ClearProperty::UnpackChunk, data, unpackFlags);
}

bool ClearProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != 'COLR')
	{
		return (false);
	}

	data >> clearColor;
	return (true);
}

int32 ClearProperty::GetSettingCount(void) const
{
	return (1);
}

Setting *ClearProperty::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	return (new ColorSetting('COLR', clearColor, SettingTitle('CLER', 'COLR'), SettingTitle('CLER', 'PICK')));
}

void ClearProperty::SetSetting(const Setting *setting)
{
	// The setting type is tested along with the identifier because the cast below is unchecked and
	// would misread another kind of setting.
	if ((setting->GetSettingIdentifier() == 'COLR') && (setting->GetSettingType() == 'COLR'))
	{
		clearColor = static_cast<const ColorSetting *>(setting)->GetColor();
	}
}

bool ClearProperty::ValidNode(const Node *node)
{
	// Accepts only a zone without a super node; a zone nested inside another node is refused.
	return ((node->GetNodeType() == 'ZONE') && (!node->GetSuperNode()));
}

// This type has no values of its own, so the base Pack and Unpack suffice and only the flags are
// stored.
InteractionProperty::InteractionProperty() : Property('INTR')
{
}

Property *InteractionProperty::Replicate(void) const
{
	return (new InteractionProperty(*this));
}

bool InteractionProperty::ValidNode(const Node *node)
{
	return (node->GetNodeType() == 'GEOM');
}

AcousticsProperty::AcousticsProperty() : Property('ACST')
{
	directFactor = 1.0F;
	directHFFactor = 1.0F;
	reflectionFactor = 1.0F;
	reflectionHFFactor = 1.0F;
}

AcousticsProperty::AcousticsProperty(float direct, float directHF, float reflection, float reflectionHF) : Property('ACST')
{
	directFactor = direct;
	directHFFactor = directHF;
	reflectionFactor = reflection;
	reflectionHFFactor = reflectionHF;
}

Property *AcousticsProperty::Replicate(void) const
{
	return (new AcousticsProperty(*this));
}

void AcousticsProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	// Each chunk carries a pair of factors, while the settings expose all four separately. The
	// code 'DRCT' therefore means two floats in packed data but only the first of them in a
	// setting; the same holds for 'REFL'.
	data << ChunkHeader{'DRCT', 8} << directFactor << directHFFactor;
	data << ChunkHeader{'REFL', 8} << reflectionFactor << reflectionHFFactor;
	data << TerminatorChunk;
}

void AcousticsProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &AcousticsProperty::UnpackChunk, data, unpackFlags);
}

bool AcousticsProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'DRCT':
			data >> directFactor >> directHFFactor;
			return (true);

		case 'REFL':
			data >> reflectionFactor >> reflectionHFFactor;
			return (true);
	}

	return (false);
}

int32 AcousticsProperty::GetSettingCount(void) const
{
	return (4);
}

Setting *AcousticsProperty::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (NewPercentSetting('DRCT', directFactor));
		case 1:
			return (NewPercentSetting('DRCH', directHFFactor));
		case 2:
			return (NewPercentSetting('REFL', reflectionFactor));
		case 3:
			return (NewPercentSetting('REFH', reflectionHFFactor));
	}

	return (nullptr);
}

void AcousticsProperty::SetSetting(const Setting *setting)
{
	if (setting->GetSettingType() != 'INT ')
	{
		return;
	}

	// Turns whole percent back into a factor, so 45 becomes 0.45. Applying settings rounds the
	// stored value: a factor of 0.456 is shown as 46 and comes back as 0.46. An unknown identifier
	// changes nothing.
	float factor = (float) static_cast<const IntegerSetting *>(setting)->GetIntegerValue() * 0.01F;
	switch (setting->GetSettingIdentifier())
	{
		case 'DRCT':
			directFactor = factor;
			break;
		case 'DRCH':
			directHFFactor = factor;
			break;
		case 'REFL':
			reflectionFactor = factor;
			break;
		case 'REFH':
			reflectionHFFactor = factor;
			break;
	}
}

bool AcousticsProperty::ValidNode(const Node *node)
{
	return (node->GetNodeType() == 'GEOM');
}

// The derived class supplies the chunk code and the setting key, which lets one implementation
// serve several types. Neither code is packed, so changing a derived type's chunk code makes its
// existing data unrecognised and leaves the default value in place.
FloatProperty::FloatProperty(Type type, Type chunkType, Type settingKey, float value) : Property(type)
{
	propertyValue = value;
	valueChunkType = chunkType;
	valueSettingKey = settingKey;
}

void FloatProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	data << ChunkHeader{valueChunkType, 4} << propertyValue;
	data << TerminatorChunk;
}

void FloatProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FloatProperty::UnpackChunk, data, unpackFlags);
}

bool FloatProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != valueChunkType)
	{
		return (false);
	}

	data >> propertyValue;
	return (true);
}

int32 FloatProperty::GetSettingCount(void) const
{
	return (1);
}

Setting *FloatProperty::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	char text[16];
	Text::FloatToString(propertyValue, text, 15);
	// The setting key does double duty: it identifies the setting and, with the property type,
	// selects its title, such as 'VISB' with 'RANG'. SetSetting compares against the same key.
	return (new TextSetting(valueSettingKey, text, SettingTitle(GetPropertyType(), valueSettingKey), kFloatTextSettingLength));
}

void FloatProperty::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == valueSettingKey) && (setting->GetSettingType() == 'TEXT'))
	{
		propertyValue = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
	}
}

// The chunk codes are written in lower case, the setting codes in upper case.
VisibleProperty::VisibleProperty() : FloatProperty('VISB', 'rang', 'RANG', 200.0F)
{
}

VisibleProperty::VisibleProperty(float range) : FloatProperty('VISB', 'rang', 'RANG', range)
{
}

Property *VisibleProperty::Replicate(void) const
{
	return (new VisibleProperty(*this));
}

bool VisibleProperty::ValidNode(const Node *)
{
	return (true);
}

ScaleProperty::ScaleProperty() : FloatProperty('SCAL', 'fact', 'FACT', 1.0F)
{
}

ScaleProperty::ScaleProperty(float factor) : FloatProperty('SCAL', 'fact', 'FACT', factor)
{
}

Property *ScaleProperty::Replicate(void) const
{
	return (new ScaleProperty(*this));
}

bool ScaleProperty::ValidNode(const Node *)
{
	return (true);
}
