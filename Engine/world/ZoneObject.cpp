/*
 * Gives the zone kinds their construction, sizes, serialization and editor settings; the geometric
 * tests that use those sizes are defined elsewhere. Packed data is a base chunk list with flags,
 * ambient colour and environment name, followed by a second list that holds the shape. Loading
 * starts with Construct, which picks the class from the zone type, and the object's Unpack then
 * reads both lists in the order Pack wrote them. Box, cylinder and dome share one size list
 * through the virtual GetObjectSize and SetObjectSize, while the polygon writes its own height and
 * vertex chunks. Values read from data go into locals first, so a failed chunk leaves the fields
 * it would have set unchanged.
 */
#include "world/ZoneObject.h"
#include "core/ResourceTypes.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	// These tags are written into the packed data, so a changed value makes the unpackers pass
	// over chunks written under the old one. DATA belongs to the base list, SIZE to the shared
	// size list, HITE and VERT to the polygon's list.
	enum : uint32
	{
		kZoneChunkData		= 'DATA',
		kZoneChunkSize		= 'SIZE',
		kZoneChunkHeight	= 'HITE',
		kZoneChunkVertex	= 'VERT'
	};

	// Panels set this flag when the transition setting makes no sense for what they edit.
	constexpr uint32 kSettingFlagNoTransition = 0x01;

	// Must match the cases 0 to 4 in GetCategorySetting; a setting added there without raising
	// this count is not announced by GetCategorySettingCount.
	constexpr int32 kZoneSettingCount = 5;

	bool ValidEnvironmentName(const char *name)
	{
		int32 length = Text::GetTextLength(name);
		return ((length <= ZoneObject::kMaxEnvironmentNameLength) && (ResourceSetting::ValidResourceName(name, length)));
	}

	// Touches only the given flag: flags 3 with kZoneTransition (2) and false gives 1, so the
	// skybox bit survives.
	uint32 ChangeZoneFlag(uint32 flags, uint32 flag, bool value)
	{
		return ((value) ? flags | flag : flags & ~flag);
	}
}

ZoneObject::ZoneObject(uint32 type) : Object(kObjectZone), ambientColor(0.25F, 0.25F, 0.25F, 1.0F)
{
	zoneType = type;
	zoneFlags = 0;
}

bool ZoneObject::SetEnvironmentMapName(const char *name)
{
	if (!ValidEnvironmentName(name))
	{
		return (false);
	}

	environmentName = name;
	return (true);
}

bool ZoneObject::CalculateSupportPlane(const Vector3D&, Vector4D *) const
{
	// Only the infinite zone keeps this answer; the four bounded kinds override it.
	return (false);
}

void ZoneObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << zoneType;
}

void ZoneObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);

	// The 20 bytes are 4 for the flags and 16 for the four colour floats. A field added to the
	// chunk must be counted here as well.
	data << ChunkHeader{kZoneChunkData, 20 + Packer::GetStringSize(environmentName)};
	data << zoneFlags << ambientColor;
	data.WriteString(environmentName);
	data << TerminatorChunk;
}

void ZoneObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ZoneObject::UnpackChunk, data, unpackFlags);
}

// True means the chunk was recognized, not that it was good: a failure is carried by the
// unpacker's result.
bool ZoneObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kZoneChunkData)
	{
		return (false);
	}

	uint32 flags;
	ColorRGBA color;
	String<kMaxEnvironmentNameLength> name;
	data >> flags >> color;
	data.ReadString(name, kMaxEnvironmentNameLength);
	if (data.GetResult() != kEngineOkay)
	{
		return (true);
	}

	// The name is the last thing that can be refused, so it is set before the flags and colour.
	// Either all three change or none does.
	if (!SetEnvironmentMapName(name))
	{
		data.Invalidate();
		return (true);
	}

	zoneFlags = flags;
	ambientColor = color;
	return (true);
}

void ZoneObject::PackSizeList(Packer& data) const
{
	float size[Volume::kMaxVolumeSize];
	int32 count = GetObjectSize(size);

	// Each size value is a 4-byte float, so a box with its 3 values gives a chunk of 12 bytes.
	data << ChunkHeader{kZoneChunkSize, (uint32) count * 4};
	for (int32 i = 0; i < count; i++)
	{
		data << size[i];
	}

	data << TerminatorChunk;
}

void ZoneObject::UnpackSizeList(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &ZoneObject::UnpackSizeChunk, data, unpackFlags);
}

bool ZoneObject::UnpackSizeChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kZoneChunkSize)
	{
		return (false);
	}

	float size[Volume::kMaxVolumeSize];
	// Called only for the number of floats this kind expects; the values it stores are overwritten
	// by the read that follows.
	int32 count = GetObjectSize(size);
	data.ReadArray(count, size);
	if (data.GetResult() == kEngineOkay)
	{
		// The virtual call lets the cylinder and the dome recompute their ratios from the loaded
		// size.
		SetObjectSize(size);
	}

	return (true);
}

int32 ZoneObject::GetCategoryCount(void) const
{
	return (1);
}

Type ZoneObject::GetCategoryType(int32 index, const char **title) const
{
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kObjectZone));
	return (kObjectZone);
}

int32 ZoneObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectZone) ? kZoneSettingCount : Object::GetCategorySettingCount(category));
}

// Builds a new setting from the current value on each call and keeps no pointer to it. Edits come
// back through SetCategorySetting, matched by the same identifiers.
Setting *ZoneObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kObjectZone)
	{
		return (Object::GetCategorySetting(category, index, flags));
	}

	switch (index)
	{
		case 0:

			return (new HeadingSetting(kObjectZone, InterfaceMgr::GetEngineString(StringID('ZONE', 'ZONE'))));

		case 1:

			// The hidden setting still occupies index 1, so the later indices do not shift and a
			// caller walking all five must expect null here.
			if (flags & kSettingFlagNoTransition)
			{
				return (nullptr);
			}

			return (new BooleanSetting('TRAN', (zoneFlags & kZoneTransition) != 0, InterfaceMgr::GetEngineString(StringID('ZONE', 'ZONE', 'TRAN'))));

		case 2:

			return (new BooleanSetting('SKYB', (zoneFlags & kZoneSkybox) != 0, InterfaceMgr::GetEngineString(StringID('ZONE', 'ZONE', 'SKYB'))));

		case 3:

			return (new ColorSetting('AMBT', ambientColor, InterfaceMgr::GetEngineString(StringID('ZONE', 'ZONE', 'AMBT')), InterfaceMgr::GetEngineString(StringID('ZONE', 'ZONE', 'CPCK'))));

		case 4:

			return (new ResourceSetting('ENVR', environmentName, InterfaceMgr::GetEngineString(StringID('ZONE', 'ZONE', 'ENVR')), InterfaceMgr::GetEngineString(StringID('ZONE', 'ZONE', 'TPCK')), &Resource<TextureResource>::descriptor));
	}

	return (nullptr);
}

void ZoneObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kObjectZone)
	{
		Object::SetCategorySetting(category, setting);
		return;
	}

	// Only the name changes: the environment texture is loaded again when the world is.
	Type identifier = setting->GetSettingIdentifier();
	// The type is compared as well as the identifier because the casts below are unchecked. A
	// setting that matches no pair is ignored.
	Type settingType = setting->GetSettingType();
	if (settingType == 'BOOL')
	{
		bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
		if (identifier == 'TRAN')
		{
			zoneFlags = ChangeZoneFlag(zoneFlags, kZoneTransition, value);
		}
		else if (identifier == 'SKYB')
		{
			zoneFlags = ChangeZoneFlag(zoneFlags, kZoneSkybox, value);
		}
	}
	else if ((identifier == 'AMBT') && (settingType == 'COLR'))
	{
		ambientColor = static_cast<const ColorSetting *>(setting)->GetColor();
	}
	else if ((identifier == 'ENVR') && (settingType == 'RSRC'))
	{
		// A refused name leaves the old one in place, and the result is not passed on.
		SetEnvironmentMapName(static_cast<const ResourceSetting *>(setting)->GetResourceName());
	}
}

ZoneObject *ZoneObject::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kZoneBox:

			return (new BoxZoneObject);

		case kZoneCylinder:

			return (new CylinderZoneObject);

		case kZoneDome:

			return (new DomeZoneObject);

		case kZoneInfinite:

			return (new InfiniteZoneObject);

		case kZonePolygon:

			return (new PolygonZoneObject);
	}

	return (nullptr);
}

InfiniteZoneObject::InfiniteZoneObject() : ZoneObject(kZoneInfinite)
{
}

BoxZoneObject::BoxZoneObject() : ZoneObject(kZoneBox)
{
}

BoxZoneObject::BoxZoneObject(const Vector3D& size) : ZoneObject(kZoneBox), zoneVolume(size)
{
}

int32 BoxZoneObject::GetObjectSize(float *size) const
{
	return (zoneVolume.GetVolumeSize(size));
}

void BoxZoneObject::SetObjectSize(const float *size)
{
	zoneVolume.SetVolumeSize(size);
}

// The size list follows the complete base list, terminator included, and Unpack must read them in
// the same order.
void BoxZoneObject::Pack(Packer& data, uint32 packFlags) const
{
	ZoneObject::Pack(data, packFlags);
	PackSizeList(data);
}

void BoxZoneObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ZoneObject::Unpack(data, unpackFlags);
	UnpackSizeList(data, unpackFlags);
}

CylinderZoneObject::CylinderZoneObject() : ZoneObject(kZoneCylinder)
{
	cylinderRatio = 0.0F;
}

CylinderZoneObject::CylinderZoneObject(const Vector2D& radii, float height) : ZoneObject(kZoneCylinder)
{
	SetCylinderSize(radii, height);
}

void CylinderZoneObject::SetCylinderSize(const Vector2D& radii, float height)
{
	zoneVolume.SetCylinderSize(radii, height);
	// PickBoundary squares this ratio to scale y. Radii 4 and 2 give 2, so the ellipse becomes x^2
	// + 4 y^2 = 16, which the point (0, 2) satisfies.
	cylinderRatio = radii.x / radii.y;
}

int32 CylinderZoneObject::GetObjectSize(float *size) const
{
	return (zoneVolume.GetVolumeSize(size));
}

void CylinderZoneObject::SetObjectSize(const float *size)
{
	// Goes through SetCylinderSize rather than straight to the volume, which would leave the ratio
	// stale.
	SetCylinderSize(Vector2D(size[0], size[1]), size[2]);
}

void CylinderZoneObject::Pack(Packer& data, uint32 packFlags) const
{
	ZoneObject::Pack(data, packFlags);
	PackSizeList(data);
}

void CylinderZoneObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ZoneObject::Unpack(data, unpackFlags);
	UnpackSizeList(data, unpackFlags);
}

DomeZoneObject::DomeZoneObject() : ZoneObject(kZoneDome), domeRatio(0.0F, 0.0F)
{
}

DomeZoneObject::DomeZoneObject(const Vector3D& semiAxes) : ZoneObject(kZoneDome)
{
	SetDomeSize(semiAxes);
}

void DomeZoneObject::SetDomeSize(const Vector3D& semiAxes)
{
	zoneVolume.SetSphereSize(semiAxes);
	// Semi-axes 6, 3 and 2 give the ratios 2 and 3; squared, they weight y and z so that the
	// dome's top (0, 0, 2) yields 9 * 4 = 36, the square of a.
	domeRatio.Set(semiAxes.x / semiAxes.y, semiAxes.x / semiAxes.z);
}

int32 DomeZoneObject::GetObjectSize(float *size) const
{
	return (zoneVolume.GetVolumeSize(size));
}

void DomeZoneObject::SetObjectSize(const float *size)
{
	SetDomeSize(Vector3D(size[0], size[1], size[2]));
}

void DomeZoneObject::Pack(Packer& data, uint32 packFlags) const
{
	ZoneObject::Pack(data, packFlags);
	PackSizeList(data);
}

void DomeZoneObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ZoneObject::Unpack(data, unpackFlags);
	UnpackSizeList(data, unpackFlags);
}

PolygonZoneObject::PolygonZoneObject() : ZoneObject(kZonePolygon)
{
	polygonHeight = 0.0F;
	vertexCount = 0;
}

PolygonZoneObject::PolygonZoneObject(const Vector2D& size, float height) : ZoneObject(kZonePolygon)
{
	SetPolygonSize(size, height);
}

// Convexity and winding are not examined, so the caller must supply a counter-clockwise convex
// outline. With a count of 0 the vertex pointer is never read.
bool PolygonZoneObject::SetVertexArray(int32 count, const Point3D *vertex)
{
	if ((count < 0) || (count > kMaxPolygonVertexCount))
	{
		return (false);
	}

	vertexCount = count;
	for (int32 i = 0; i < count; i++)
	{
		polygonVertex[i] = vertex[i];
	}

	return (true);
}

void PolygonZoneObject::SetPolygonSize(const Vector2D& size, float height)
{
	polygonHeight = height;
	vertexCount = 4;
	// For positive sizes this order is counter-clockwise, which makes the edge values negative
	// inside: with size (4, 2), the centre (2, 1) gives -4 against the edge from vertex 0 to
	// vertex 1.
	polygonVertex[0].Set(0.0F, 0.0F, 0.0F);
	polygonVertex[1].Set(size.x, 0.0F, 0.0F);
	polygonVertex[2].Set(size.x, size.y, 0.0F);
	polygonVertex[3].Set(0.0F, size.y, 0.0F);
}

int32 PolygonZoneObject::GetObjectSize(float *size) const
{
	// The outline is not part of the object size, so copying a size between polygons carries over
	// the height alone.
	size[0] = polygonHeight;
	return (1);
}

void PolygonZoneObject::SetObjectSize(const float *size)
{
	polygonHeight = size[0];
}

void PolygonZoneObject::Pack(Packer& data, uint32 packFlags) const
{
	ZoneObject::Pack(data, packFlags);

	data << ChunkHeader{kZoneChunkHeight, 4} << polygonHeight;

	// The count takes 4 bytes and each vertex 12, so a rectangle makes a chunk of 4 + 4 * 12 = 52
	// bytes. Only the vertices in use are written.
	data << ChunkHeader{kZoneChunkVertex, 4 + (uint32) vertexCount * 12} << vertexCount;
	for (int32 i = 0; i < vertexCount; i++)
	{
		data << polygonVertex[i];
	}

	data << TerminatorChunk;
}

void PolygonZoneObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ZoneObject::Unpack(data, unpackFlags);
	// This UnpackChunk is separate from the private one in ZoneObject, which has already handled
	// the base list.
	UnpackChunkList(this, &PolygonZoneObject::UnpackChunk, data, unpackFlags);
}

bool PolygonZoneObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == kZoneChunkHeight)
	{
		float height;
		data >> height;
		if (data.GetResult() == kEngineOkay)
		{
			polygonHeight = height;
		}

		return (true);
	}

	if (chunk->chunkType != kZoneChunkVertex)
	{
		return (false);
	}

	// The polygon has room for 8 vertices; a larger count would write past them.
	int32 count;
	data >> count;
	if (data.GetResult() != kEngineOkay)
	{
		return (true);
	}

	if ((count < 0) || (count > kMaxPolygonVertexCount))
	{
		data.Invalidate();
		return (true);
	}

	// Read into a local array so that data ending partway through the vertices cannot leave a
	// mixture of old and new corners.
	Vector3D vertex[kMaxPolygonVertexCount];
	data.ReadArray(count, vertex);
	if (data.GetResult() != kEngineOkay)
	{
		return (true);
	}

	vertexCount = count;
	for (int32 i = 0; i < count; i++)
	{
		polygonVertex[i] = vertex[i];
	}

	return (true);
}
