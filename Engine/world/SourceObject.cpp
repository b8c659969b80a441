/*
 * Keeps the editable, stored description of a sound source: the sounds it names, its flags and
 * group, and the extra values of the ambient, omni and directed kinds. Construct makes an empty
 * object of the kind found in the data, and Unpack fills it from chunk lists read in the order
 * Pack wrote them, base list first. Settings follow the same layering: a derived class answers for
 * its own indices and identifiers and hands the rest to its parent. GetCategorySetting presents a
 * field and SetCategorySetting stores it again, so the two must agree on identifier, setting type
 * and unit.
 */
#include "world/SourceObject.h"
#include "core/StringTable.h"
#include "devices/SoundMgr.h"
#include "interface/InterfaceMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Tags of the chunks in packed data. The pack and unpack functions share them, so a changed
	// tag no longer matches data that is already packed.
	enum : uint32
	{
		kSourceChunkData		= 'DATA',
		kSourceChunkGroup		= 'GRUP',
		kSourceChunkSound		= 'SOND',
		kSourceChunkFade		= 'FADE',
		kSourceChunkRange		= 'RANG',
		kSourceChunkReflection	= 'REFL',
		kSourceChunkApex		= 'APEX',
		kSourceChunkCone		= 'CONE'
	};

	// Each identifier ties a setting built by GetCategorySetting to the branch of
	// SetCategorySetting that takes it back. They also serve as parts of string table keys, so a
	// changed one needs its strings moved too.
	enum : uint32
	{
		kSourceSettingList			= 'LIST',
		kSourceSettingName			= 'SNAM',
		kSourceSettingStream		= 'STRM',
		kSourceSettingPlay			= 'PLAY',
		kSourceSettingLoop			= 'LOOP',
		kSourceSettingGroup			= 'GRUP',
		kSourceSettingFade			= 'FADE',
		kSourceSettingSpatial		= 'SPAT',
		kSourceSettingDoppler		= 'DPLR',
		kSourceSettingDistance		= 'DIST',
		kSourceSettingReverb		= 'RVRB',
		kSourceSettingReflection	= 'REFL',
		kSourceSettingReflectionHF	= 'REFH',
		kSourceSettingConeVolume	= 'CONV',
		kSourceSettingConeHF		= 'CONH'
	};

	// Only the play flag: a new source neither loops nor streams until a setting or unpacked data
	// says so.
	constexpr uint32 kSourceDefaultFlags = kSourcePlay;
	constexpr uint32 kSourceSpatialFlags = kSourceDoppler | kSourceDistance | kSourceReverb;

	// These counts include the parent's settings: 6 + 1 for ambient, 6 + 6 for omni, 12 + 2 for
	// directed. The switches below use the indices as plain numbers, so a setting added to the
	// base shifts the cases of the derived kinds.
	constexpr int32 kAmbientSettingCount = 7;
	constexpr int32 kOmniSettingCount = 12;
	constexpr int32 kDirectedSettingCount = 14;

	// The settings common to every kind come first; each kind's own follow.
	constexpr int32 kBaseSettingCount = 6;

	// The key starts with 'SORC', so 'SPAT' and 'DPLR' look up SORC, SPAT, DPLR.
	const char *SourceString(Type a, Type b)
	{
		return (InterfaceMgr::GetEngineString(StringID('SORC', a, b)));
	}

	int32 Percent(float value)
	{
		// The cast cuts off the fraction, so adding a half rounds to the nearest percent: 0.286
		// becomes 29.1 and then 29. Without it a product just below 29 would show as 28, and
		// storing the slider again would lower the value.
		return ((int32) (value * 100.0F + 0.5F));
	}

	// The flag of a boolean setting of the flags, or 0 for another identifier.
	uint32 FlagOfSetting(Type identifier)
	{
		switch (identifier)
		{
			case kSourceSettingStream:
				return (kSourceStream);
			case kSourceSettingPlay:
				return (kSourcePlay);
			case kSourceSettingLoop:
				return (kSourceLoop);
			case kSourceSettingDoppler:
				return (kSourceDoppler);
			case kSourceSettingDistance:
				return (kSourceDistance);
			case kSourceSettingReverb:
				return (kSourceReverb);
		}

		return (0);
	}

	bool BooleanValue(const Setting *setting, bool *value)
	{
		// The type is tested before the cast, because a downcast of another kind of setting would
		// read the wrong object. On false the value is left unset.
		if (setting->GetSettingType() != 'BOOL')
		{
			return (false);
		}

		*value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
		return (true);
	}

	// The value of a 0 to 100 slider as a fraction; false for a setting of another kind.
	bool SliderValue(const Setting *setting, float *value)
	{
		if (setting->GetSettingType() != 'INT ')
		{
			return (false);
		}

		*value = (float) static_cast<const IntegerSetting *>(setting)->GetIntegerValue() * 0.01F;
		// The inverse of Percent: a slider at 35 gives 0.35.
		return (true);
	}

	Setting *NewSlider(Type identifier, float value)
	{
		// The title is looked up under 'SPAT' for the cone sliders as well as the reflection ones.
		return (new IntegerSetting(identifier, Percent(value), SourceString(kSourceSettingSpatial, identifier), 0, 100, 1));
	}

	// The group map in ascending type order; the menu lists it after its "default" item.
	SoundGroup *GetSoundGroupItem(int32 item)
	{
		SoundGroup *group = (TheSoundMgr) ? TheSoundMgr->GetSoundGroupMap()->First() : nullptr;
		// Positions count from 1, since item 0 is the default: item 3 advances twice and returns
		// the third group. An item past the end, or no sound manager, gives null. Item 0 or less
		// would give the first group, so callers must rule it out.
		for (int32 position = 1; (group) && (position < item); position++)
		{
			group = group->Next();
		}

		return (group);
	}

	// Makes two passes, because the menu needs its item count before titles can be set. With three
	// groups and the second one chosen, the first pass ends with count 3 and selection 2, and the
	// menu gets 4 items. A key that matches no group leaves the selection at the default item.
	Setting *NewGroupSetting(uint32 soundGroup)
	{
		int32 count = 0;
		int32 selection = 0;
		for (SoundGroup *group = GetSoundGroupItem(1); group; group = group->Next())
		{
			count++;
			if (group->GetKey() == soundGroup)
			{
				selection = count;
			}
		}

		MenuSetting *setting = new MenuSetting(kSourceSettingGroup, selection, InterfaceMgr::GetEngineString(StringID('SORC', 'SORC', 'GRUP')), count + 1);
		if (setting)
		{
			setting->SetItemTitle(0, InterfaceMgr::GetEngineString(StringID('SORC', 'SORC', 'GRUP', 'DFLT')));
			int32 item = 1;
			for (SoundGroup *group = GetSoundGroupItem(1); group; group = group->Next())
			{
				setting->SetItemTitle(item++, group->GetGroupTitle());
			}
		}

		return (setting);
	}
}

SoundData::SoundData(const char *name)
{
	// Callers pass names held in local buffers, so the characters have to be kept here and not
	// just the pointer.
	soundName = name;
}

SourceObject::SourceObject(uint32 type, const char *name) : Object(kObjectSource)
{
	sourceType = type;
	sourceFlags = kSourceDefaultFlags;
	soundGroup = 0;
	// Null makes an object without sounds, which is what unpacking starts from.
	if (name)
	{
		AddSound(name);
	}
}

SourceObject::~SourceObject()
{
}

// Appends without looking for duplicates: a name added twice is listed twice, and the list keeps
// the order of the calls.
void SourceObject::AddSound(const char *name)
{
	SoundData *data = new SoundData(name);
	if (data)
	{
		soundList.Append(data);
	}
}

void SourceObject::PurgeSounds(void)
{
	soundList.Purge();
}

SourceObject *SourceObject::Construct(Unpacker& data, uint32)
{
	// Peeking leaves the source type at the cursor. PackType writes it after the object type, so
	// the object type must have been read before this call. An unknown type gives null.
	switch (data.PeekType())
	{
		case kSourceAmbient:
			return (new AmbientSourceObject);

		case kSourceOmni:
			return (new OmniSourceObject);

		case kSourceDirected:
			return (new DirectedSourceObject);
	}

	return (nullptr);
}

void SourceObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << sourceType;
}

void SourceObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);
	// The number in a chunk header is the size in bytes of what follows, 4 for a single 32-bit
	// value. It must change together with the data written after it.
	data << ChunkHeader{kSourceChunkData, 4} << sourceFlags;
	data << ChunkHeader{kSourceChunkGroup, 4} << soundGroup;
	// Each sound gets a chunk of its own, in list order, so reading them back restores the order.
	// An object without sounds writes none.
	for (const SoundData *sound = soundList.First(); sound; sound = sound->Next())
	{
		data << ChunkHeader{kSourceChunkSound, Packer::GetStringSize(sound->GetSoundName())};
		data.WriteString(sound->GetSoundName());
	}

	// Ends the base list before the derived kind writes its own. A directed source thus packs
	// three terminated lists: base, then range and reflection, then apex and cone.
	data << TerminatorChunk;
	PackSourceChunks(data, packFlags);
}

void SourceObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	// Sound chunks append to the list, so an object that already names sounds keeps them and gains
	// those in the data.
	UnpackChunkList(this, &SourceObject::UnpackChunk, data, unpackFlags);
	UnpackSourceChunks(data, unpackFlags);
}

bool SourceObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kSourceChunkData:

			ReadWhole(data, &sourceFlags);
			return (true);

		case kSourceChunkGroup:

			ReadWhole(data, &soundGroup);
			return (true);

		case kSourceChunkSound:
		{
			// One more than the length passed to ReadString, for the terminating zero.
			char name[kMaxSoundNameLength + 1];
			data.ReadString(name, kMaxSoundNameLength);
			if (data.GetResult() == kEngineOkay)
			{
				AddSound(name);
			}

			// True says that the tag is known, not that the read succeeded. After a failed read no
			// sound is added and the error stays in the unpacker's result.
			return (true);
		}
	}

	return (false);
}

// Writes no terminator either, which matches the empty reader below. A kind that overrides one of
// the two must override the other, or the reader loses its place.
void SourceObject::PackSourceChunks(Packer&, uint32) const
{
}

void SourceObject::UnpackSourceChunks(Unpacker&, uint32)
{
}

int32 SourceObject::GetCategoryCount(void) const
{
	return (1);
}

Type SourceObject::GetCategoryType(int32 index, const char **title) const
{
	// The title is written for index 0 alone; for another index the caller's pointer stays as it
	// was.
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kObjectSource));
	return (kObjectSource);
}

int32 SourceObject::GetCategorySettingCount(Type) const
{
	return (0);
}

Setting *SourceObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	// The base settings are withheld while several objects are configured together.
	if ((category != kObjectSource) || (flags & kConfigureMultiple))
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:
			return (new HeadingSetting(kObjectSource, InterfaceMgr::GetEngineString(StringID('SORC', 'SORC'))));

		case 1:
		{
			const char *pickerTitle = SourceString('SORC', 'PICK');
			// Only ambient sources offer a list of sounds. The other kinds show the first sound,
			// or an empty choice when there is none.
			if (sourceType != kSourceAmbient)
			{
				const SoundData *first = soundList.First();
				return (new ResourceSetting(kSourceSettingName, (first) ? first->GetSoundName() : nullptr, SourceString('SORC', kSourceSettingName), pickerTitle, &SoundResource::descriptor));
			}

			MultiResourceSetting *setting = new MultiResourceSetting(kSourceSettingList, SourceString('SORC', kSourceSettingList), pickerTitle, &SoundResource::descriptor);
			if (setting)
			{
				for (const SoundData *sound = soundList.First(); sound; sound = sound->Next())
				{
					setting->AddResourceName(sound->GetSoundName());
				}
			}

			return (setting);
		}

		case 2:
			return (new BooleanSetting(kSourceSettingStream, (sourceFlags & kSourceStream) != 0, SourceString('SORC', kSourceSettingStream)));

		case 3:
			return (new BooleanSetting(kSourceSettingPlay, (sourceFlags & kSourcePlay) != 0, SourceString('SORC', kSourceSettingPlay)));

		case 4:
			return (new BooleanSetting(kSourceSettingLoop, (sourceFlags & kSourceLoop) != 0, SourceString('SORC', kSourceSettingLoop)));

		case 5:
			return (NewGroupSetting(soundGroup));
	}

	return (nullptr);
}

void SourceObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kObjectSource)
	{
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	bool value;
	uint32 flag = FlagOfSetting(identifier);
	// The value is read only once BooleanValue has set it. A flag identifier on a setting that is
	// not boolean falls through, matches no branch below and changes nothing.
	if ((flag != 0) && (BooleanValue(setting, &value)))
	{
		sourceFlags = (value) ? sourceFlags | flag : sourceFlags & ~flag;
		return;
	}

	if ((identifier == kSourceSettingList) && (setting->GetSettingType() == 'MULT'))
	{
		const MultiResourceSetting *list = static_cast<const MultiResourceSetting *>(setting);
		// The new list replaces the old one instead of adding to it. Empty names are skipped, so
		// three entries with an empty one in the middle leave two sounds.
		PurgeSounds();
		int32 count = list->GetResourceCount();
		for (int32 index = 0; index < count; index++)
		{
			char name[kMaxSoundNameLength + 1];
			list->GetResourceName(index, name);
			if (name[0] != 0)
			{
				AddSound(name);
			}
		}
	}
	else if ((identifier == kSourceSettingName) && (setting->GetSettingType() == 'RSRC'))
	{
		const char *name = static_cast<const ResourceSetting *>(setting)->GetResourceName();
		PurgeSounds();
		if (name[0] != 0)
		{
			AddSound(name);
		}
	}
	else if ((identifier == kSourceSettingGroup) && (setting->GetSettingType() == 'MENU'))
	{
		// The menu holds a position, not a group key. It is resolved against the group map as it
		// is now, so the map must not have changed since the menu was built.
		int32 item = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
		if (item == 0)
		{
			soundGroup = 0;
		}
		else
		{
			// An item beyond the groups that exist changes nothing.
			const SoundGroup *group = (item > 0) ? GetSoundGroupItem(item) : nullptr;
			if (group)
			{
				soundGroup = group->GetKey();
			}
		}
	}
}

AmbientSourceObject::AmbientSourceObject(const char *name) : SourceObject(kSourceAmbient, name)
{
	// Milliseconds, while the setting shows seconds; 0 means no fade.
	fadeInTime = 0;
}

void AmbientSourceObject::PackSourceChunks(Packer& data, uint32) const
{
	data << ChunkHeader{kSourceChunkFade, 4} << fadeInTime;
	data << TerminatorChunk;
}

void AmbientSourceObject::UnpackSourceChunks(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &AmbientSourceObject::UnpackAmbientChunk, data, unpackFlags);
}

bool AmbientSourceObject::UnpackAmbientChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kSourceChunkFade)
	{
		return (false);
	}

	ReadWhole(data, &fadeInTime);
	return (true);
}

int32 AmbientSourceObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectSource) ? kAmbientSettingCount : 0);
}

Setting *AmbientSourceObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	// Index 6 is the one setting of this kind. Higher indices also go to the base, which answers
	// null.
	if (index != kBaseSettingCount)
	{
		return (SourceObject::GetCategorySetting(category, index, flags));
	}

	if ((category != kObjectSource) || (flags & kConfigureMultiple))
	{
		return (nullptr);
	}

	return (new TextSetting(kSourceSettingFade, (float) fadeInTime * 0.001F, SourceString('SORC', kSourceSettingFade)));
}

void AmbientSourceObject::SetCategorySetting(Type category, const Setting *setting)
{
	if ((category == kObjectSource) && (setting->GetSettingIdentifier() == kSourceSettingFade) && (setting->GetSettingType() == 'TEXT'))
	{
		// Seconds become whole milliseconds: "1.5" is stored as 1500, a fraction of a millisecond
		// is cut off, and a negative time becomes 0.
		int32 time = (int32) (Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()) * 1000.0F);
		fadeInTime = (time > 0) ? time : 0;
		return;
	}

	SourceObject::SetCategorySetting(category, setting);
}

OmniSourceObject::OmniSourceObject(uint32 type, const char *name, float range) : SourceObject(type, name)
{
	// The base constructor has set only the play flag; positional kinds also start with Doppler,
	// distance and reverb on.
	SetSourceFlags(kSourceDefaultFlags | kSourceSpatialFlags);
	sourceRange = range;
	reflectionVolume = 1.0F;
	reflectionHFRatio = 1.0F;
}

OmniSourceObject::OmniSourceObject() : OmniSourceObject(kSourceOmni, nullptr, 0.0F)
{
}

OmniSourceObject::OmniSourceObject(const char *name, float range) : OmniSourceObject(kSourceOmni, name, range)
{
}

int32 OmniSourceObject::GetObjectSize(float *size) const
{
	// The return value is the number of floats written. A directed source adds its apex as a
	// second one, so the caller's array must have room for two when the kind is not known.
	size[0] = sourceRange;
	return (1);
}

void OmniSourceObject::SetObjectSize(const float *size)
{
	sourceRange = size[0];
}

void OmniSourceObject::PackSourceChunks(Packer& data, uint32) const
{
	data << ChunkHeader{kSourceChunkRange, 4} << sourceRange;
	data << ChunkHeader{kSourceChunkReflection, 8} << reflectionVolume << reflectionHFRatio;
	// Closes this level's list even when a directed source goes on to write another, because
	// UnpackSourceChunks reads the two levels as separate lists.
	data << TerminatorChunk;
}

void OmniSourceObject::UnpackSourceChunks(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &OmniSourceObject::UnpackOmniChunk, data, unpackFlags);
}

bool OmniSourceObject::UnpackOmniChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kSourceChunkRange:

			ReadWhole(data, &sourceRange);
			return (true);

		case kSourceChunkReflection:
		{
			// Both values are read into locals first, so data that ends between them leaves the
			// old pair whole rather than half replaced.
			float volume;
			float ratio;
			data >> volume >> ratio;
			if (data.GetResult() == kEngineOkay)
			{
				reflectionVolume = volume;
				reflectionHFRatio = ratio;
			}

			return (true);
		}
	}

	return (false);
}

int32 OmniSourceObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectSource) ? kOmniSettingCount : 0);
}

Setting *OmniSourceObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	// The base checks the category and flags for its own indices, so they are passed on before the
	// check here.
	if (index < kBaseSettingCount)
	{
		return (SourceObject::GetCategorySetting(category, index, flags));
	}

	if (category != kObjectSource)
	{
		return (nullptr);
	}

	uint32 sourceFlags = GetSourceFlags();
	switch (index)
	{
		case 6:
			return (new HeadingSetting(kSourceSettingSpatial, InterfaceMgr::GetEngineString(StringID('SORC', 'SPAT'))));

		case 7:
			return (new BooleanSetting(kSourceSettingDoppler, (sourceFlags & kSourceDoppler) != 0, SourceString('SPAT', kSourceSettingDoppler)));

		case 8:
			return (new BooleanSetting(kSourceSettingDistance, (sourceFlags & kSourceDistance) != 0, SourceString('SPAT', kSourceSettingDistance)));

		case 9:
			return (new BooleanSetting(kSourceSettingReverb, (sourceFlags & kSourceReverb) != 0, SourceString('SPAT', kSourceSettingReverb)));

		case 10:
			return (NewSlider(kSourceSettingReflection, reflectionVolume));

		case 11:
			return (NewSlider(kSourceSettingReflectionHF, reflectionHFRatio));
	}

	return (nullptr);
}

void OmniSourceObject::SetCategorySetting(Type category, const Setting *setting)
{
	float value;
	// An integer setting with an identifier not listed here leaves the switch and still reaches
	// the base.
	if ((category == kObjectSource) && (SliderValue(setting, &value)))
	{
		switch (setting->GetSettingIdentifier())
		{
			case kSourceSettingReflection:
				reflectionVolume = value;
				return;

			case kSourceSettingReflectionHF:
				reflectionHFRatio = value;
				return;
		}
	}

	SourceObject::SetCategorySetting(category, setting);
}

DirectedSourceObject::DirectedSourceObject() : DirectedSourceObject(nullptr, 0.0F, 0.0F)
{
}

DirectedSourceObject::DirectedSourceObject(const char *name, float range, float apex) : OmniSourceObject(kSourceDirected, name, range)
{
	sourceApex = apex;
	coneOuterVolume = 0.0F;
	coneOuterHFRatio = 1.0F;
}

float DirectedSourceObject::GetConeCosine(void) const
{
	// The apex is the cotangent of the angle whose cosine is returned, so no trigonometric call is
	// needed. An apex of 0.75 gives 0.75 / 1.25 = 0.6, and 1 gives about 0.707, or 45 degrees. An
	// apex of 0 gives 0, a right angle, and the root is at least 1, so the division is defined
	// there too.
	return (sourceApex / std::sqrt(sourceApex * sourceApex + 1.0F));
}

int32 DirectedSourceObject::GetObjectSize(float *size) const
{
	OmniSourceObject::GetObjectSize(size);
	size[1] = sourceApex;
	return (2);
}

void DirectedSourceObject::SetObjectSize(const float *size)
{
	// The parent takes the first element and this class the second, the layout GetObjectSize
	// fills.
	OmniSourceObject::SetObjectSize(size);
	sourceApex = size[1];
}

void DirectedSourceObject::PackSourceChunks(Packer& data, uint32 packFlags) const
{
	OmniSourceObject::PackSourceChunks(data, packFlags);
	data << ChunkHeader{kSourceChunkApex, 4} << sourceApex;
	data << ChunkHeader{kSourceChunkCone, 8} << coneOuterVolume << coneOuterHFRatio;
	data << TerminatorChunk;
}

void DirectedSourceObject::UnpackSourceChunks(Unpacker& data, uint32 unpackFlags)
{
	// The omni list must be read first: it was packed first, and its terminator marks where the
	// directed list begins.
	OmniSourceObject::UnpackSourceChunks(data, unpackFlags);
	UnpackChunkList(this, &DirectedSourceObject::UnpackDirectedChunk, data, unpackFlags);
}

bool DirectedSourceObject::UnpackDirectedChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kSourceChunkApex:

			ReadWhole(data, &sourceApex);
			return (true);

		case kSourceChunkCone:
		{
			float volume;
			float ratio;
			data >> volume >> ratio;
			if (data.GetResult() == kEngineOkay)
			{
				coneOuterVolume = volume;
				coneOuterHFRatio = ratio;
			}

			return (true);
		}
	}

	return (false);
}

int32 DirectedSourceObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectSource) ? kDirectedSettingCount : 0);
}

Setting *DirectedSourceObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	// Indices below 12 belong to the parents, which pass those below 6 on to the base. Another
	// category also goes up and ends as null.
	if ((category != kObjectSource) || (index < kOmniSettingCount))
	{
		return (OmniSourceObject::GetCategorySetting(category, index, flags));
	}

	switch (index)
	{
		case 12:
			return (NewSlider(kSourceSettingConeVolume, coneOuterVolume));

		case 13:
			return (NewSlider(kSourceSettingConeHF, coneOuterHFRatio));
	}

	return (nullptr);
}

void DirectedSourceObject::SetCategorySetting(Type category, const Setting *setting)
{
	float value;
	// Sliders not handled here go up to the omni class, which tests its own two before the base
	// sees the setting.
	if ((category == kObjectSource) && (SliderValue(setting, &value)))
	{
		switch (setting->GetSettingIdentifier())
		{
			case kSourceSettingConeVolume:
				coneOuterVolume = value;
				return;

			case kSourceSettingConeHF:
				coneOuterHFRatio = value;
				return;
		}
	}

	OmniSourceObject::SetCategorySetting(category, setting);
}
