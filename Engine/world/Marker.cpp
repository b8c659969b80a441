/*
 * Creates, copies, saves, loads and edits the marker nodes of a world: connections, cubes,
 * locators, paths, references and sectors. Stored data names the marker type after the node type;
 * Construct picks the class from it, and Unpack then reads the node's part followed by the chunk
 * list of the class, in the order Pack wrote them. Editing goes through a settings category whose
 * type is the marker type, and other categories are passed on to Node. Names arriving in stored
 * data or settings must pass MarkerNameValid before they replace the current one. Locator
 * registrations gather in one shared map.
 */
#include "world/Marker.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "core/ResourceTypes.h"
#include "world/NodeTree.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	// These identifiers are part of the stored format: changing one makes existing data unknown to
	// the matching UnpackChunk.
	enum : uint32
	{
		kMarkerChunkLocatorType		= 'TYPE',
		kMarkerChunkSectorRange		= 'RANG',
		kMarkerChunkCubeData		= 'DATA',
		kMarkerChunkWorldName		= 'WRLD',
		kMarkerChunkPath			= 'PATH'
	};

	// A locator type is a 32-bit value edited as text, one character for each of its four bytes.
	constexpr int32 kLocatorTypeSettingLength = 4;
	constexpr int32 kSectorRangeSettingLength = 7;

	// The registrations belong to the application; the map only borrows them and must not delete them when
	// it dies before one of them.
	class LocatorRegistrationMap : public Map<LocatorRegistration>
	{
		public:

			~LocatorRegistrationMap()
			{
				RemoveAll();
			}
	};

	// Lets the empty name through before CheckResourceName is asked, so a marker with nothing
	// chosen can still be stored and edited.
	bool MarkerNameValid(const char *name)
	{
		return ((name[0] == 0) || (ResourceMgr::CheckResourceName(name) == kEngineOkay));
	}

	// A packed name that a marker may hold: a valid resource name or empty. Anything else fails the data and
	// leaves *name as it was.
	void ReadMarkerName(Unpacker& data, String<Marker::kMaxMarkerNameLength> *name)
	{
		String<Marker::kMaxMarkerNameLength> text;
		data.ReadString(text, Marker::kMaxMarkerNameLength);
		if (data.GetResult() != kEngineOkay)
		{
			return;
		}

		if (!MarkerNameValid(text))
		{
			// Fails the whole read, so the callers' result checks treat a bad name just like
			// truncated data.
			data.Invalidate();
			return;
		}

		*name = text;
	}

	// A chunk of one 32-bit value: the value is taken only when read whole. False for a chunk of another type.
	template <typename type> bool ReadValueChunk(const ChunkHeader *chunk, Type chunkType, Unpacker& data, type *value)
	{
		if (chunk->chunkType != chunkType)
		{
			return (false);
		}

		type v;
		data >> v;
		if (data.GetResult() == kEngineOkay)
		{
			*value = v;
		}

		// True even when the read failed: the chunk was recognised, and the failure is reported
		// through the result of the data.
		return (true);
	}

	// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64, so
	// 96 is refused. Zero also passes the bit test, so only the range can rule it out.
	bool ValidCubeSize(int32 size)
	{
		return ((size >= CubeMarker::kMinCubeSize) && (size <= CubeMarker::kMaxCubeSize) && ((size & (size - 1)) == 0));
	}

	// The resource name of a 'RSRC' setting with the identifier, or null for another setting.
	const char *GetResourceSettingName(const Setting *setting, Type identifier)
	{
		// The setting type is tested before the cast below, since the identifier alone does not
		// prove that the object is a ResourceSetting.
		if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'RSRC'))
		{
			return (nullptr);
		}

		return (static_cast<const ResourceSetting *>(setting)->GetResourceName());
	}
}

Marker::Marker(Type type) : Node(kNodeMarker), zoneLink(this)
{
	markerType = type;
	SetUpdateMask(kUpdateDefault & ~kUpdateBoundingSphere);
}

// zoneLink is built afresh for the copy, which is therefore on no zone's marker list until
// EnterZone puts it there.
Marker::Marker(const Marker& marker) : Node(marker), zoneLink(this)
{
	markerType = marker.markerType;
	SetUpdateMask(kUpdateDefault & ~kUpdateBoundingSphere);
}

// The marker type must follow the node type, because loading has to get past the node type before
// Construct can peek at this one.
void Marker::PackType(Packer& data) const
{
	Node::PackType(data);
	data << markerType;
}

// The marker has a single zoneLink, so it can be on the marker list of one zone at a time.
void Marker::EnterZone(Zone *zone)
{
	zone->GetMarkerList()->Append(&zoneLink);
	Node::EnterZone(zone);
}

int32 Marker::GetCategoryCount(void) const
{
	int32 count = Node::GetCategoryCount();
	// Asks the virtual GetCategorySettingCount about the marker's own type, so a kind that reports
	// no settings for it adds no category.
	return ((GetCategorySettingCount(markerType) > 0) ? count + 1 : count);
}

// The node's categories come first and the marker's own takes the next index. If the node has 2,
// indices 0 and 1 go to Node, 2 gives the marker type and 3 gives 0. The title is left unset when
// the marker part returns 0.
Type Marker::GetCategoryType(int32 index, const char **title) const
{
	int32 count = Node::GetCategoryCount();
	if (index < count)
	{
		return (Node::GetCategoryType(index, title));
	}

	if ((index > count) || (GetCategorySettingCount(markerType) == 0))
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(markerType));
	return (markerType);
}

// Peeks at the marker type and leaves it in the data. The new marker holds default values until
// its Unpack runs, and belongs to the caller. Null means failed data or a type that names no kind.
Marker *Marker::Construct(Unpacker& data, uint32)
{
	Type type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kMarkerConnection:

			return (new ConnectionMarker);

		case kMarkerCube:

			return (new CubeMarker);

		case kMarkerLocator:

			return (new LocatorMarker);

		case kMarkerPath:

			return (new PathMarker);

		case kMarkerReference:

			return (new ReferenceMarker);

		case kMarkerSector:

			return (new SectorMarker);
	}

	return (nullptr);
}

ConnectionMarker::ConnectionMarker() : Marker(kMarkerConnection)
{
}

Node *ConnectionMarker::Replicate(void) const
{
	return (new ConnectionMarker(*this));
}

LocatorMarker::LocatorMarker(uint32 type) : Marker(kMarkerLocator)
{
	locatorType = type;
}

Node *LocatorMarker::Replicate(void) const
{
	return (new LocatorMarker(*this));
}

void LocatorMarker::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	// The 4 is the byte size of locatorType, and the terminator ends the locator's own chunk list,
	// which is separate from what Node wrote.
	data << ChunkHeader{kMarkerChunkLocatorType, 4} << locatorType << TerminatorChunk;
}

void LocatorMarker::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// The node's part has to be consumed first, because the locator's chunks lie behind it in the
	// data.
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &LocatorMarker::UnpackChunk, data, unpackFlags);
}

bool LocatorMarker::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	return (ReadValueChunk(chunk, kMarkerChunkLocatorType, data, &locatorType));
}

int32 LocatorMarker::GetCategorySettingCount(Type category) const
{
	// The count must match the indices that GetCategorySetting answers: the heading at 0 and the
	// type text at 1.
	return ((category == kMarkerLocator) ? 2 : Node::GetCategorySettingCount(category));
}

// Does not look at kConfigureMultiple, unlike the sector, cube and reference markers, so the type
// can also be offered when several locators are edited together.
Setting *LocatorMarker::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kMarkerLocator)
	{
		return (Node::GetCategorySetting(category, index, flags));
	}

	if (index == 0)
	{
		return (new HeadingSetting(kMarkerLocator, InterfaceMgr::GetEngineString(StringID('LOCA', 'LOCA'))));
	}

	if (index == 1)
	{
		return (new TextSetting('TYPE', Text::TypeToString(locatorType), InterfaceMgr::GetEngineString(StringID('LOCA', 'LOCA', 'TYPE')), kLocatorTypeSettingLength));
	}

	return (nullptr);
}

void LocatorMarker::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kMarkerLocator)
	{
		Node::SetCategorySetting(category, setting);
		return;
	}

	// Both identifier and type must match before the cast; a setting that fails either test, such
	// as the heading, is ignored.
	if ((setting->GetSettingIdentifier() == 'TYPE') && (setting->GetSettingType() == 'TEXT'))
	{
		locatorType = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
	}
}

Map<LocatorRegistration> *LocatorMarker::GetRegistrationMap(void)
{
	// Made on first use, so that registrations in static objects of any file find it built, and destroyed
	// after every registration made after it.
	static LocatorRegistrationMap registrationMap;
	return (&registrationMap);
}

// The fields are filled in before Insert, so the map never receives a half-built registration. The
// object's own address goes into the map, so it must not move while registered.
LocatorRegistration::LocatorRegistration(uint32 type, const char *name)
{
	locatorType = type;
	locatorName = name;
	LocatorMarker::GetRegistrationMap()->Insert(this);
}

SectorMarker::SectorMarker(float range) : Marker(kMarkerSector)
{
	sectorRange = range;
}

Node *SectorMarker::Replicate(void) const
{
	return (new SectorMarker(*this));
}

void SectorMarker::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	data << ChunkHeader{kMarkerChunkSectorRange, 4} << sectorRange << TerminatorChunk;
}

void SectorMarker::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SectorMarker::UnpackChunk, data, unpackFlags);
}

bool SectorMarker::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	return (ReadValueChunk(chunk, kMarkerChunkSectorRange, data, &sectorRange));
}

int32 SectorMarker::GetCategorySettingCount(Type category) const
{
	return ((category == kMarkerSector) ? 2 : Node::GetCategorySettingCount(category));
}

Setting *SectorMarker::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kMarkerSector)
	{
		return (Node::GetCategorySetting(category, index, flags));
	}

	// The setting count stays 2 in this case, so a caller that edits several objects must accept
	// null for an index within the count.
	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	if (index == 0)
	{
		return (new HeadingSetting('RADI', InterfaceMgr::GetEngineString(StringID('SECT', 'SECT'))));
	}

	if (index == 1)
	{
		String<15> text;
		Text::FloatToString(sectorRange, text, 15);
		return (new TextSetting('RANG', text, InterfaceMgr::GetEngineString(StringID('SECT', 'SECT', 'RANG')), kSectorRangeSettingLength));
	}

	return (nullptr);
}

void SectorMarker::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kMarkerSector)
	{
		Node::SetCategorySetting(category, setting);
		return;
	}

	// The range travels as text in both directions: GetCategorySetting formats the number and this
	// parses it back.
	if ((setting->GetSettingIdentifier() == 'RANG') && (setting->GetSettingType() == 'TEXT'))
	{
		sectorRange = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
	}
}

// Size and format stay 0 until Unpack or a setting supplies them.
CubeMarker::CubeMarker() : Marker(kMarkerCube)
{
	cubeFlags = 0;
	cubeSize = 0;
	textureFormat = 0;
}

CubeMarker::CubeMarker(const char *name, uint32 format, int32 size) : Marker(kMarkerCube)
{
	cubeFlags = 0;
	cubeSize = size;
	textureFormat = format;
	textureName = name;
}

Node *CubeMarker::Replicate(void) const
{
	return (new CubeMarker(*this));
}

void CubeMarker::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	// The 12 covers flags, size and format at 4 bytes each, and the name adds its packed size. A
	// field added to the chunk must be added to this sum, or the header no longer matches the
	// content.
	data << ChunkHeader{kMarkerChunkCubeData, 12 + Packer::GetStringSize(textureName)};
	data << cubeFlags << cubeSize << textureFormat;
	data.WriteString(textureName);
	data << TerminatorChunk;
}

void CubeMarker::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &CubeMarker::UnpackChunk, data, unpackFlags);
}

bool CubeMarker::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kMarkerChunkCubeData)
	{
		return (false);
	}

	// The values wait in locals until the name has been read. ReadMarkerName comes last and stores
	// the name only if the data is still good, so a failed chunk changes none of the four fields.
	uint32 flags, format;
	int32 size;
	data >> flags >> size >> format;
	ReadMarkerName(data, &textureName);
	if (data.GetResult() == kEngineOkay)
	{
		cubeFlags = flags;
		cubeSize = size;
		textureFormat = format;
	}

	return (true);
}

int32 CubeMarker::GetCategorySettingCount(Type category) const
{
	return ((category == kMarkerCube) ? 5 : Node::GetCategorySettingCount(category));
}

Setting *CubeMarker::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kMarkerCube)
	{
		return (Node::GetCategorySetting(category, index, flags));
	}

	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (new HeadingSetting(kMarkerCube, InterfaceMgr::GetEngineString(StringID('CUBE', 'CUBE'))));

		case 1:

			return (new PowerTwoSetting('SIZE', cubeSize, InterfaceMgr::GetEngineString(StringID('CUBE', 'CUBE', 'SIZE')), kMinCubeSize, kMaxCubeSize));

		case 2:

			return (NewTextureFormatSetting(textureFormat, 'CUBE', 'CUBE'));

		case 3:

			return (new BooleanSetting('FILT', (cubeFlags & kCubeFilter) != 0, InterfaceMgr::GetEngineString(StringID('CUBE', 'CUBE', 'FILT'))));

		case 4:

			return (new ResourceSetting('TNAM', textureName, InterfaceMgr::GetEngineString(StringID('CUBE', 'CUBE', 'TNAM')), InterfaceMgr::GetEngineString(StringID('CUBE', 'CUBE', 'PICK')), &Resource<TextureResource>::descriptor));
	}

	return (nullptr);
}

void CubeMarker::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kMarkerCube)
	{
		Node::SetCategorySetting(category, setting);
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'SIZE') && (settingType == 'POW2'))
	{
		// A setting can arrive in a message, past the panel's limits.
		int32 size = static_cast<const PowerTwoSetting *>(setting)->GetIntegerValue();
		// A size outside the limits or not a power of two is dropped, and the old size stays.
		if (ValidCubeSize(size))
		{
			cubeSize = size;
		}
	}
	else if ((identifier == 'FORM') && (settingType == 'MENU'))
	{
		// Menu entry 1 is the intensity format; every other selection gives 'RGBA'.
		textureFormat = (static_cast<const MenuSetting *>(setting)->GetMenuSelection() == 1) ? 'INTS' : 'RGBA';
	}
	else if ((identifier == 'FILT') && (settingType == 'BOOL'))
	{
		cubeFlags = (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? cubeFlags | kCubeFilter : cubeFlags & ~kCubeFilter;
	}
	else
	{
		// Settings that matched no branch above end up here. The helper returns null for anything
		// but a 'TNAM' resource setting, and an invalid name leaves the old texture name in place.
		const char *name = GetResourceSettingName(setting, 'TNAM');
		if ((name) && (MarkerNameValid(name)))
		{
			textureName = name;
		}
	}
}

ReferenceMarker::ReferenceMarker() : Marker(kMarkerReference), worldLink(this)
{
	expandedFlag = false;
}

// Delegates first, so the link and flag are set up before the name is applied. A refused name
// leaves the world name as the default constructor made it.
ReferenceMarker::ReferenceMarker(const char *name) : ReferenceMarker()
{
	SetWorldName(name);
}

// worldLink is tied to the copy and takes nothing from the original's link; the expanded flag and
// the name carry over.
ReferenceMarker::ReferenceMarker(const ReferenceMarker& marker) : Marker(marker), worldLink(this)
{
	expandedFlag = marker.expandedFlag;
	worldName = marker.worldName;
}

// Stores the name and loads nothing. The constructor and the settings come through here, while
// stored data goes through ReadMarkerName, which applies the same test.
bool ReferenceMarker::SetWorldName(const char *name)
{
	if (!MarkerNameValid(name))
	{
		return (false);
	}

	worldName = name;
	return (true);
}

Node *ReferenceMarker::Replicate(void) const
{
	return (new ReferenceMarker(*this));
}

void ReferenceMarker::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	data << ChunkHeader{kMarkerChunkWorldName, Packer::GetStringSize(worldName)};
	data.WriteString(worldName);
	data << TerminatorChunk;
}

void ReferenceMarker::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ReferenceMarker::UnpackChunk, data, unpackFlags);
}

bool ReferenceMarker::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kMarkerChunkWorldName)
	{
		return (false);
	}

	// A bad name keeps the old one and fails the data; the chunk still counts as handled.
	ReadMarkerName(data, &worldName);
	return (true);
}

int32 ReferenceMarker::GetCategorySettingCount(Type category) const
{
	return ((category == kMarkerReference) ? 2 : Node::GetCategorySettingCount(category));
}

Setting *ReferenceMarker::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kMarkerReference)
	{
		return (Node::GetCategorySetting(category, index, flags));
	}

	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	if (index == 0)
	{
		return (new HeadingSetting(kMarkerReference, InterfaceMgr::GetEngineString(StringID('RFER', 'RFER'))));
	}

	if (index == 1)
	{
		return (new ResourceSetting('WRLD', worldName, InterfaceMgr::GetEngineString(StringID('RFER', 'RFER', 'WRLD')), InterfaceMgr::GetEngineString(StringID('RFER', 'RFER', 'PICK')), &WorldResource::descriptor));
	}

	return (nullptr);
}

void ReferenceMarker::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kMarkerReference)
	{
		Node::SetCategorySetting(category, setting);
		return;
	}

	const char *name = GetResourceSettingName(setting, 'WRLD');
	if (name)
	{
		// The result can be ignored, because a refused name changes nothing.
		SetWorldName(name);
	}
}

PathMarker::PathMarker() : Marker(kMarkerPath)
{
}

PathMarker::PathMarker(const Vector3D& normal) : Marker(kMarkerPath), markerPath(normal)
{
}

Node *PathMarker::Replicate(void) const
{
	return (new PathMarker(*this));
}

void PathMarker::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	// The size must be taken with the same packFlags as the Pack call below, since the header
	// states the length of what that call writes.
	data << ChunkHeader{kMarkerChunkPath, markerPath.GetPackSize(packFlags)};
	markerPath.Pack(data, packFlags);
	data << TerminatorChunk;
}

void PathMarker::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PathMarker::UnpackChunk, data, unpackFlags);
}

bool PathMarker::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	if (chunk->chunkType != kMarkerChunkPath)
	{
		return (false);
	}

	// A second path chunk replaces the first rather than adding to it.
	Path path(markerPath.GetNormal());
	// Unpacking into a temporary that starts with this marker's normal keeps markerPath intact if
	// the read fails partway.
	path.Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		markerPath = path;
	}

	return (true);
}
