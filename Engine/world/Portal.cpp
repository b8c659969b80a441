/*
 * Implements polygons that lead to another zone, hide what lies behind them or show another view,
 * each split into a node in the world and an object with the polygon and its settings. GetObject
 * ties the two together by accepting just an object of the node's own portal type. EnterZone puts
 * the node on one of the zone's lists, and CalculatePostTransform1 brings the vertices into world
 * space. Both halves are saved as chunk lists, a derived class writing its own after the base's,
 * and loading must keep that order.
 */
#include "world/Portal.h"
#include "world/Camera.h"
#include "core/StringTable.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"
#include "world/NodeTree.h"

using namespace Kz;

namespace
{
	// Each class level reads its own terminated list, so a chunk is understood only at the level
	// that wrote it. The remote and camera objects can therefore both use the bias chunk.
	enum : uint32
	{
		kPortalChunkData		= 'DATA',
		kPortalChunkVertex		= 'VERT',
		kPortalChunkBuffer		= 'BUFF',
		kPortalChunkLocator		= 'LOCA',
		kPortalChunkBias		= 'BIAS',
		kPortalChunkViewport	= 'VPRT',
		kPortalChunkLink		= 'LINK',
		kPortalChunkRemote		= 'RMOT'
	};

	constexpr uint32 kAnySubtype = Connector::kAnyType;

	// The flag settings of the two kinds with settings, in their order after the heading.
	struct PortalFlagSetting
	{
		Type		identifier;
		uint32		flag;
	};

	// GetCategorySetting takes entry index - 1, because index 0 is the heading. The length of four
	// is also built into SetFlagSetting's loop and the setting counts.
	const PortalFlagSetting kDirectFlagSetting[4] =
	{
		{'LITE', kPortalLightInhibit}, {'STAT', kPortalStaticLightInhibit}, {'SHAD', kPortalShadowMapInhibit}, {'NFOG', kPortalFogInhibit}
	};

	const PortalFlagSetting kRemoteFlagSetting[4] =
	{
		{'NSKY', kPortalSkyboxInhibit}, {'RLIT', kPortalAllowRemoteLight}, {'OBLQ', kPortalObliqueFrustum}, {'RCUR', kPortalRecursive}
	};

	// The remote view's render target by menu item: the primary buffer, reflection, refraction.
	const uint32 kRemoteTypeItem[3] = {0, kRemoteReflection, kRemoteRefraction};
	// String identifiers in the order of kRemoteTypeItem. A menu selection indexes both tables, so
	// they must change together, along with the selection worked out in GetCategorySetting.
	const Type kRemoteTypeItemTitle[3] = {'PRIM', 'REFL', 'REFR'};

	const char *PortalString(Type category, Type identifier)
	{
		return (InterfaceMgr::GetEngineString(StringID(category, category, identifier)));
	}

	// There is a single category: any index but 0 gives type 0 and leaves the title unset.
	Type PortalCategoryType(Type category, int32 index, const char **title)
	{
		if (index != 0)
		{
			return (0);
		}

		*title = InterfaceMgr::GetEngineString(StringID(category));
		return (category);
	}

	Setting *NewFlagSetting(Type category, const PortalFlagSetting& setting, uint32 flags)
	{
		return (new BooleanSetting(setting.identifier, (flags & setting.flag) != 0, PortalString(category, setting.identifier)));
	}

	// True when the setting was one of the flags; the flags are then changed as it says.
	bool SetFlagSetting(const PortalFlagSetting *table, const Setting *setting, uint32 *flags)
	{
		// The type is checked before the identifier because the cast below is valid only for a
		// boolean setting.
		if (setting->GetSettingType() != 'BOOL')
		{
			return (false);
		}

		for (int32 i = 0; i < 4; i++)
		{
			if (table[i].identifier == setting->GetSettingIdentifier())
			{
				bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
				*flags = (value) ? *flags | table[i].flag : *flags & ~table[i].flag;
				return (true);
			}
		}

		return (false);
	}

	// Reads a four-byte value. A smaller chunk is refused before anything is read, and a failed
	// read keeps the old value because the data goes through a local first.
	template <typename type> bool ReadValueChunk(const ChunkHeader *chunk, Unpacker& data, type *value)
	{
		if (chunk->chunkSize < 4)
		{
			return (false);
		}

		type v;
		data >> v;
		if (data.GetResult() == kEngineOkay)
		{
			*value = v;
		}

		return (true);
	}

	// A portal made with a size owns its new object through the node's reference; without memory it has none.
	void AttachNewObject(Node *node, Object *object)
	{
		if (object)
		{
			node->SetObject(object);
			// Gives up the reference held since creation, leaving the node's own. It must come
			// after SetObject, or the object could be destroyed before the node holds it.
			object->Release();
		}
	}
}

// The portal type is set once here and must equal the type of the node that uses the object, or
// Portal::GetObject will not return it.
PortalObject::PortalObject(uint32 type) : Object(kObjectPortal)
{
	portalType = type;
	portalFlags = 0;
	vertexCount = 0;
	for (Point3D& vertex : portalVertex)
	{
		vertex.Set(0.0F, 0.0F, 0.0F);
	}
}

PortalObject::PortalObject(uint32 type, const Vector2D& size) : PortalObject(type)
{
	SetPortalSize(size);
}

// Copies the caller's vertices. A count out of range changes nothing and gives false, while 0 is
// accepted and empties the polygon.
bool PortalObject::SetVertexArray(int32 count, const Point3D *vertex)
{
	if ((count < 0) || (count > kMaxPortalVertexCount))
	{
		return (false);
	}

	vertexCount = count;
	for (int32 i = 0; i < count; i++)
	{
		portalVertex[i] = vertex[i];
	}

	return (true);
}

// Makes a rectangle in the local z = 0 plane with one corner at the origin. For positive sizes the
// corners run counterclockwise seen from +z, so a size of (4, 2) gives (0, 0), (4, 0), (4, 2), (0,
// 2).
void PortalObject::SetPortalSize(const Vector2D& size)
{
	vertexCount = 4;
	portalVertex[0].Set(0.0F, 0.0F, 0.0F);
	portalVertex[1].Set(size.x, 0.0F, 0.0F);
	portalVertex[2].Set(size.x, size.y, 0.0F);
	portalVertex[3].Set(0.0F, size.y, 0.0F);
}

void PortalObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << portalType;
}

void PortalObject::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{kPortalChunkData, 4} << portalFlags;

	// Four bytes for the count and twelve for each vertex, so a rectangle takes 4 + 12 * 4 = 52
	// bytes.
	data << ChunkHeader{kPortalChunkVertex, 4 + 12 * (uint32) vertexCount} << vertexCount;
	for (int32 i = 0; i < vertexCount; i++)
	{
		data << portalVertex[i];
	}

	data << TerminatorChunk;
}

void PortalObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &PortalObject::UnpackChunk, data, unpackFlags);
}

bool PortalObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPortalChunkData:

			return (ReadValueChunk(chunk, data, &portalFlags));

		case kPortalChunkVertex:
		{
			int32 count;
			data >> count;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			// The traversals clip in buffers of twelve vertices: a larger polygon is damage.
			if ((count < 0) || (count > kMaxPortalVertexCount))
			{
				data.Invalidate();
				return (true);
			}

			// The range check above keeps the read inside this buffer. The polygon is replaced
			// only after all vertices have arrived, so a short read leaves the old one whole.
			Point3D vertex[kMaxPortalVertexCount];
			data.ReadArray(count, vertex);
			if (data.GetResult() == kEngineOkay)
			{
				SetVertexArray(count, vertex);
			}

			return (true);
		}
	}

	return (false);
}

// Makes an empty object of the class that matches the type at the cursor, for Unpack to fill in.
// An unknown type or a failed read gives null.
PortalObject *PortalObject::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kPortalDirect:

			return (new DirectPortalObject);

		case kPortalCamera:

			return (new CameraPortalObject);

		case kPortalOcclusion:

			return (new OcclusionPortalObject);

		case kPortalRemote:

			return (new RemotePortalObject);
	}

	return (nullptr);
}

DirectPortalObject::DirectPortalObject() : PortalObject(kPortalDirect)
{
}

DirectPortalObject::DirectPortalObject(const Vector2D& size) : PortalObject(kPortalDirect, size)
{
}

int32 DirectPortalObject::GetCategoryCount(void) const
{
	return (1);
}

Type DirectPortalObject::GetCategoryType(int32 index, const char **title) const
{
	return (PortalCategoryType(kPortalDirect, index, title));
}

int32 DirectPortalObject::GetCategorySettingCount(Type category) const
{
	// The heading and the four flags; GetCategorySetting must answer the same indices, 0 to 4.
	return ((category == kPortalDirect) ? 5 : 0);
}

Setting *DirectPortalObject::GetCategorySetting(Type category, int32 index, uint32) const
{
	if ((category != kPortalDirect) || (index < 0) || (index > 4))
	{
		return (nullptr);
	}

	if (index == 0)
	{
		return (new HeadingSetting(kPortalDirect, InterfaceMgr::GetEngineString(StringID(kPortalDirect, kPortalDirect))));
	}

	// Index 2, for example, takes entry 1 of the table, the 'STAT' flag.
	return (NewFlagSetting(kPortalDirect, kDirectFlagSetting[index - 1], GetPortalFlags()));
}

void DirectPortalObject::SetCategorySetting(Type category, const Setting *setting)
{
	// Works on a copy of the flags, which is stored only if the setting was one of this
	// category's.
	uint32 flags = GetPortalFlags();
	if ((category == kPortalDirect) && (SetFlagSetting(kDirectFlagSetting, setting, &flags)))
	{
		SetPortalFlags(flags);
	}
}

OcclusionPortalObject::OcclusionPortalObject() : PortalObject(kPortalOcclusion)
{
}

OcclusionPortalObject::OcclusionPortalObject(const Vector2D& size) : PortalObject(kPortalOcclusion, size)
{
}

// Type 0 is the first item of the buffer menu, and locator type 0 makes RemotePortal::Preprocess
// build the remote transform itself.
RemotePortalObject::RemotePortalObject() : PortalObject(kPortalRemote)
{
	remoteType = 0;
	locatorType = 0;
	detailBias = 0.0F;
}

RemotePortalObject::RemotePortalObject(const Vector2D& size) : PortalObject(kPortalRemote, size)
{
	remoteType = 0;
	locatorType = 0;
	detailBias = 0.0F;
}

// The base writes a complete list with its own terminator, and a second list with the remote
// values follows it.
void RemotePortalObject::Pack(Packer& data, uint32 packFlags) const
{
	PortalObject::Pack(data, packFlags);

	data << ChunkHeader{kPortalChunkBuffer, 4} << remoteType;
	data << ChunkHeader{kPortalChunkLocator, 4} << locatorType;
	data << ChunkHeader{kPortalChunkBias, 4} << detailBias;
	data << TerminatorChunk;
}

void RemotePortalObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// Reads up to the base list's terminator, which leaves the cursor at the start of the list for
	// this class.
	PortalObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &RemotePortalObject::UnpackChunk, data, unpackFlags);
}

bool RemotePortalObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPortalChunkBuffer:

			return (ReadValueChunk(chunk, data, &remoteType));

		case kPortalChunkLocator:

			return (ReadValueChunk(chunk, data, &locatorType));

		case kPortalChunkBias:

			return (ReadValueChunk(chunk, data, &detailBias));
	}

	return (false);
}

int32 RemotePortalObject::GetCategoryCount(void) const
{
	return (1);
}

Type RemotePortalObject::GetCategoryType(int32 index, const char **title) const
{
	return (PortalCategoryType(kPortalRemote, index, title));
}

int32 RemotePortalObject::GetCategorySettingCount(Type category) const
{
	// The heading, four flags, the buffer menu, the locator and the bias; GetCategorySetting must
	// answer indices 0 to 7.
	return ((category == kPortalRemote) ? 8 : 0);
}

Setting *RemotePortalObject::GetCategorySetting(Type category, int32 index, uint32) const
{
	if (category != kPortalRemote)
	{
		return (nullptr);
	}

	if (index == 0)
	{
		return (new HeadingSetting(kPortalRemote, InterfaceMgr::GetEngineString(StringID(kPortalRemote, kPortalRemote))));
	}

	if ((index >= 1) && (index <= 4))
	{
		return (NewFlagSetting(kPortalRemote, kRemoteFlagSetting[index - 1], GetPortalFlags()));
	}

	if (index == 5)
	{
		// The reverse of kRemoteTypeItem; a value that matches neither reflection nor refraction
		// shows as item 0.
		int32 selection = (remoteType == kRemoteReflection) ? 1 : ((remoteType == kRemoteRefraction) ? 2 : 0);
		// The menu carries the chunk constant as its identifier, whose value is the 'BUFF' that
		// SetCategorySetting looks for.
		MenuSetting *menu = new MenuSetting(kPortalChunkBuffer, selection, PortalString(kPortalRemote, 'BUFF'), 3);
		if (menu)
		{
			for (int32 i = 0; i < 3; i++)
			{
				menu->SetItemTitle(i, InterfaceMgr::GetEngineString(StringID(kPortalRemote, kPortalRemote, 'BUFF', kRemoteTypeItemTitle[i])));
			}
		}

		return (menu);
	}

	if (index == 6)
	{
		return (new TextSetting('LOCA', Text::TypeToString(locatorType), PortalString(kPortalRemote, 'LOCA'), 4));
	}

	if (index == 7)
	{
		return (new TextSetting('BIAS', detailBias, PortalString(kPortalRemote, 'BIAS')));
	}

	return (nullptr);
}

// Tries the flags first, then matches the rest by identifier and setting type together, since each
// cast depends on the type. A setting that matches nothing is ignored.
void RemotePortalObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kPortalRemote)
	{
		return;
	}

	uint32 flags = GetPortalFlags();
	if (SetFlagSetting(kRemoteFlagSetting, setting, &flags))
	{
		SetPortalFlags(flags);
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'BUFF') && (settingType == 'MENU'))
	{
		int32 selection = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
		// A selection outside the table, such as a negative one, falls back to type 0.
		remoteType = ((selection >= 0) && (selection < 3)) ? kRemoteTypeItem[selection] : 0;
	}
	else if ((identifier == 'LOCA') && (settingType == 'TEXT'))
	{
		// The reverse of the TypeToString in GetCategorySetting, so the locator type survives a
		// round trip through the text field.
		locatorType = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
	}
	else if ((identifier == 'BIAS') && (settingType == 'TEXT'))
	{
		detailBias = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
	}
}

CameraPortalObject::CameraPortalObject() : PortalObject(kPortalCamera)
{
	renderWidth = 0;
	renderHeight = 0;
	detailBias = 0.0F;
}

CameraPortalObject::CameraPortalObject(const Vector2D& size, int32 width, int32 height) : PortalObject(kPortalCamera, size)
{
	renderWidth = width;
	renderHeight = height;
	detailBias = 0.0F;
}

void CameraPortalObject::Pack(Packer& data, uint32 packFlags) const
{
	// As with the remote object, the base list comes first and is closed before this class's own
	// list begins.
	PortalObject::Pack(data, packFlags);

	data << ChunkHeader{kPortalChunkViewport, 8} << renderWidth << renderHeight;
	data << ChunkHeader{kPortalChunkBias, 4} << detailBias;
	data << TerminatorChunk;
}

void CameraPortalObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PortalObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &CameraPortalObject::UnpackChunk, data, unpackFlags);
}

bool CameraPortalObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPortalChunkViewport:
		{
			int32 width, height;
			data >> width >> height;
			if (data.GetResult() == kEngineOkay)
			{
				// The size is set only when both numbers were read, so a damaged chunk cannot
				// change the width alone.
				SetRenderSize(width, height);
			}

			return (true);
		}

		case kPortalChunkBias:

			return (ReadValueChunk(chunk, data, &detailBias));
	}

	return (false);
}

// The node type is the same for all portals; portalType tells the kinds apart and decides which
// object GetObject accepts. The plane starts as local z = 0 until CalculatePostTransform1 sets it.
Portal::Portal(uint32 type) : Node(kNodePortal), zoneLink(this), zoneConnector(kNodeZone, kNodeZone, kAnySubtype, Connector::kConnectorMember)
{
	portalType = type;
	worldPlane.Set(0.0F, 0.0F, 1.0F, 0.0F);
	AddConnector(&zoneConnector);
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

// The copy takes over the source's connector but gets a fresh zone link, so it is on no zone's
// list until it enters one. Its plane is reset and its world vertices are not copied; both come
// from CalculatePostTransform1.
Portal::Portal(const Portal& portal) : Node(portal), zoneLink(this), zoneConnector(portal.zoneConnector)
{
	portalType = portal.portalType;
	worldPlane.Set(0.0F, 0.0F, 1.0F, 0.0F);
	AddConnector(&zoneConnector);
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

Portal::~Portal()
{
}

// Gives null when there is no object, when the object is not a portal object and when its portal
// type differs from the node's. Callers that cast the result to a particular class depend on the
// last check.
PortalObject *Portal::GetObject(void) const
{
	Object *object = Node::GetObject();
	if ((!object) || (object->GetObjectType() != kObjectPortal))
	{
		return (nullptr);
	}

	PortalObject *portalObject = static_cast<PortalObject *>(object);
	return ((portalObject->GetPortalType() == portalType) ? portalObject : nullptr);
}

// The connector yields a general node, so the node type is checked before the cast; an unconnected
// portal gives null.
Zone *Portal::GetConnectedZone(void) const
{
	Node *node = static_cast<Node *>(zoneConnector.GetTarget());
	return (((node) && (node->GetNodeType() == kNodeZone)) ? static_cast<Zone *>(node) : nullptr);
}

// Undoes the list entry made by EnterZone, so that the zone does not keep a portal that has left
// the tree.
void Portal::Detach(void)
{
	zoneLink.Detach();
	Node::Detach();
}

// The portal type follows the node's type, which is where Construct looks for it.
void Portal::PackType(Packer& data) const
{
	Node::PackType(data);
	data << portalType;
}

void Portal::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);

	zoneConnector.PackLinkChunk(data, kPortalChunkLink);
	data << TerminatorChunk;
}

void Portal::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Portal::UnpackChunk, data, unpackFlags);
}

bool Portal::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kPortalChunkLink)
	{
		return (false);
	}

	zoneConnector.UnpackLinkChunk(data);
	return (true);
}

// Occlusion portals go on a list of their own, and the other kinds share the zone's portal list.
void Portal::EnterZone(Zone *zone)
{
	List<ZoneLink<Portal>> *list = (portalType == kPortalOcclusion) ? zone->GetOcclusionPortalList() : zone->GetPortalList();
	list->Append(&zoneLink);
	Node::EnterZone(zone);
}

void Portal::CalculatePostTransform1(void)
{
	// The third row of the inverse gives local z as a function of the world position.
	const Transform4D& inverse = GetInverseWorldTransform();
	// The plane gives 0 for points on the portal and is positive on its local +z side. For a
	// portal moved to z = 5 without rotation it is (0, 0, 1, -5), so a point at z = 7 gives 2.
	worldPlane.Set(inverse(2,0), inverse(2,1), inverse(2,2), inverse(2,3));

	const PortalObject *object = GetObject();
	if (object)
	{
		const Transform4D& transform = GetWorldTransform();
		const Point3D *vertex = object->GetVertexArray();
		// The world vertices hold good only up to the object's vertex count and are stale after a
		// change to the object or the transform until this runs again.
		for (int32 i = 0; i < object->GetVertexCount(); i++)
		{
			worldVertex[i] = transform * vertex[i];
		}
	}
}

// Works in the portal's local space. Fewer than three vertices make no polygon, and then the
// sphere is left unset.
bool Portal::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const PortalObject *object = GetObject();
	int32 count = (object) ? object->GetVertexCount() : 0;
	if (count < 3)
	{
		return (false);
	}

	const Point3D *vertex = object->GetVertexArray();
	Vector3D sum(0.0F, 0.0F, 0.0F);
	for (int32 i = 0; i < count; i++)
	{
		sum += vertex[i];
	}

	// The centre is the average of the vertices, which need not give the smallest sphere but
	// encloses them all. A 4 by 2 rectangle has its centre at (2, 1, 0) and the largest squared
	// distance 4 + 1 = 5, so a radius of about 2.236.
	Point3D center = Point3D(0.0F, 0.0F, 0.0F) + sum / (float) count;
	float largest = 0.0F;
	for (int32 i = 0; i < count; i++)
	{
		float d = SquaredMagnitude(vertex[i] - center);
		largest = (d > largest) ? d : largest;
	}

	sphere->Set(center, Sqrt(largest));
	return (true);
}

// The node's counterpart of PortalObject::Construct: the portal made here has no object yet, and
// an unknown type gives null.
Portal *Portal::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kPortalDirect:

			return (new DirectPortal);

		case kPortalCamera:

			return (new CameraPortal);

		case kPortalOcclusion:

			return (new OcclusionPortal);

		case kPortalRemote:

			return (new RemotePortal);
	}

	return (nullptr);
}

DirectPortal::DirectPortal() : Portal(kPortalDirect)
{
}

DirectPortal::DirectPortal(const Vector2D& size) : Portal(kPortalDirect)
{
	AttachNewObject(this, new DirectPortalObject(size));
}

Node *DirectPortal::Replicate(void) const
{
	return (new DirectPortal(*this));
}

OcclusionPortal::OcclusionPortal() : Portal(kPortalOcclusion)
{
}

OcclusionPortal::OcclusionPortal(const Vector2D& size) : Portal(kPortalOcclusion)
{
	AttachNewObject(this, new OcclusionPortalObject(size));
}

Node *OcclusionPortal::Replicate(void) const
{
	return (new OcclusionPortal(*this));
}

RemotePortal::RemotePortal() : Portal(kPortalRemote)
{
	remoteTransform.SetIdentity();
	previousRemoteTransform.SetIdentity();
	// An identity has 1 in this corner, so the 0 keeps the initial previous transform distinct
	// from any proper affine one.
	previousRemoteTransform(3,3) = 0.0F;
}

// Delegates to the default constructor so that both transforms are set before the object is
// attached.
RemotePortal::RemotePortal(const Vector2D& size) : RemotePortal()
{
	AttachNewObject(this, new RemotePortalObject(size));
}

Node *RemotePortal::Replicate(void) const
{
	return (new RemotePortal(*this));
}

void RemotePortal::Pack(Packer& data, uint32 packFlags) const
{
	Portal::Pack(data, packFlags);
	// The 64 bytes are the sixteen floats of the 4 x 4 matrix.
	data << ChunkHeader{kPortalChunkRemote, 64} << remoteTransform << TerminatorChunk;
}

void RemotePortal::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Portal::Unpack(data, unpackFlags);
	UnpackChunkList(this, &RemotePortal::UnpackChunk, data, unpackFlags);
}

bool RemotePortal::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kPortalChunkRemote)
	{
		return (false);
	}

	Transform4D transform;
	data >> transform;
	if (data.GetResult() == kEngineOkay)
	{
		remoteTransform = transform;
	}

	return (true);
}

// With locator type 0 the transform is replaced here, whatever was loaded; with any other type the
// present one is kept. The cast is valid because GetObject has already matched the portal type.
void RemotePortal::Preprocess(void)
{
	Portal::Preprocess();

	const RemotePortalObject *object = static_cast<const RemotePortalObject *>(GetObject());
	if ((object) && (object->GetLocatorType() == 0))
	{
		remoteTransform.SetIdentity();
		if (object->GetRemoteType() != kRemoteRefraction)
		{
			// Negating z mirrors space in the portal's plane, so the local point (1, 2, 3) becomes
			// (1, 2, -3). Refraction looks straight through and keeps the identity.
			remoteTransform(2,2) = -1.0F;
		}
	}
}

CameraPortal::CameraPortal() : Portal(kPortalCamera)
{
	targetTexture = nullptr;
	sizeProc = nullptr;
	sizeCookie = nullptr;
}

CameraPortal::CameraPortal(const Vector2D& size, int32 width, int32 height) : CameraPortal()
{
	AttachNewObject(this, new CameraPortalObject(size, width, height));
}

// The copy starts without a texture or size callback. Copying the texture pointer without adding a
// reference would make both destructors release the same one.
CameraPortal::CameraPortal(const CameraPortal& portal) : Portal(portal)
{
	targetTexture = nullptr;
	sizeProc = nullptr;
	sizeCookie = nullptr;
}

CameraPortal::~CameraPortal()
{
	if (targetTexture)
	{
		targetTexture->Release();
	}
}

// The portal holds one reference to its texture, which the destructor gives back; null just drops
// the present texture.
void CameraPortal::SetTargetTexture(Texture *texture)
{
	// Setting the same texture again must stop here, as the release below could drop its last
	// reference before a new one is added.
	if (texture == targetTexture)
	{
		return;
	}

	if (targetTexture)
	{
		targetTexture->Release();
	}

	if (texture)
	{
		texture->AddReference();
	}

	targetTexture = texture;
}

// The cast does not check the node's type and relies on the link being set with a FrustumCamera,
// as SetTargetCamera does.
FrustumCamera *CameraPortal::GetTargetCamera(void) const
{
	return (static_cast<FrustumCamera *>(static_cast<Node *>(cameraLink.GetTarget())));
}

void CameraPortal::SetTargetCamera(FrustumCamera *camera)
{
	cameraLink.SetTarget(camera);
}

Node *CameraPortal::Replicate(void) const
{
	return (new CameraPortal(*this));
}
