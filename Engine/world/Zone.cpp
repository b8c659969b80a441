/*
 * Builds the kinds of zone, packs and unpacks them, gathers the ambient environment their geometry
 * renders with, and keeps the world-space bounds that region tests read. Unpacking registers links
 * by index, and Preprocess later reads the connectors' targets, so the links must be resolved
 * before it runs. Preprocess settles the ambient mode, then the transitions, and each bounded kind
 * then picks its visibility test. CalculatePostTransform1 refreshes the bounds from the zone's
 * object and world transform. Bonds between zones stand in lists on both sides, so a purge on one
 * side clears them from the other.
 */
#include "world/Zone.h"
#include "world/Light.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/Space.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kZoneChunkAcousticsLink		= 'SLNK',
		kZoneChunkAmbientLink		= 'ALNK',
		kZoneChunkFogLink			= 'FLNK',
		kZoneChunkPhysicsLink		= 'PLNK',
		kZoneChunkAuxiliaryObject	= 'AUXO'
	};

	constexpr uint32 kNodePhysics = 'PHYS';
	constexpr uint32 kAnySubtype = Connector::kAnyType;

	// The link chunks in the order they are written, one for each built-in connector in list order.
	const uint32 kZoneLinkChunkType[4] =
	{
		kZoneChunkAcousticsLink, kZoneChunkAmbientLink, kZoneChunkFogLink, kZoneChunkPhysicsLink
	};

	// The cookie is the zone that InfiniteZone::UnpackChunk passed with the link. Going through
	// SetAuxiliaryObject gives the zone its own reference, which its destructor releases.
	void LinkAuxiliaryObject(Object *object, void *cookie)
	{
		static_cast<InfiniteZone *>(cookie)->SetAuxiliaryObject(object);
	}

	// The polygon zone shares the box zone's test, and gives up the bound for a polygon without vertices.
	template <class type> bool BoxZoneVisible(const Node *node, const Region *region)
	{
		const type *zone = static_cast<const type *>(node);
		return (region->BoxVisible(zone->GetWorldCenter(), zone->GetWorldAxisArray()));
	}

	template <class type> bool BoxZoneVisibleSIMD(const Node *node, const Region *region)
	{
		const type *zone = static_cast<const type *>(node);
		return (region->BoxVisibleSIMD(zone->GetWorldCenter(), zone->GetWorldAxisArray()));
	}

	bool PolygonZoneVisible(const Node *node, const Region *region)
	{
		// The flag is tested first because CalculatePostTransform1 returns before writing the box
		// when there are no vertices, so the box then says nothing about the zone.
		return ((static_cast<const PolygonZone *>(node)->Unbounded()) || (BoxZoneVisible<PolygonZone>(node, region)));
	}

	bool PolygonZoneVisibleSIMD(const Node *node, const Region *region)
	{
		return ((static_cast<const PolygonZone *>(node)->Unbounded()) || (BoxZoneVisibleSIMD<PolygonZone>(node, region)));
	}

	bool CylinderZoneVisible(const Node *node, const Region *region)
	{
		const CylinderZone *zone = static_cast<const CylinderZone *>(node);
		return (region->CylinderVisible(zone->GetWorldPosition(), zone->GetWorldTopCenter(), zone->GetWorldRadius()));
	}

	bool CylinderZoneVisibleSIMD(const Node *node, const Region *region)
	{
		const CylinderZone *zone = static_cast<const CylinderZone *>(node);
		return (region->CylinderVisibleSIMD(zone->GetWorldPosition(), zone->GetWorldTopCenter(), zone->GetWorldRadius()));
	}

	bool DomeZoneVisible(const Node *node, const Region *region)
	{
		const DomeZone *zone = static_cast<const DomeZone *>(node);
		return (region->SphereVisible(zone->GetWorldPosition(), zone->GetWorldRadius()));
	}

	bool DomeZoneVisibleSIMD(const Node *node, const Region *region)
	{
		const DomeZone *zone = static_cast<const DomeZone *>(node);
		return (region->SphereVisibleSIMD(zone->GetWorldPosition(), zone->GetWorldRadius()));
	}

	// The kinds choose the SIMD form once the world prepares them.
	void ChooseVisibilityProc(Node *node, NodeVisibilityProc *simdProc)
	{
		// Without SIMD support the plain test set by the constructor stays in place.
		if (Region::SIMDEnabled())
		{
			node->SetVisibilityProc(simdProc);
		}
	}

	// A zone made with a shape owns its new object through the node's reference; without memory it has none.
	void AttachNewObject(Node *node, Object *object)
	{
		if (object)
		{
			node->SetObject(object);
			// Drops the reference the object was created with, leaving the node's. If it were
			// kept, the object would outlive the zone.
			object->Release();
		}
	}

	// Before the first update a box-shaped zone is a point at the origin.
	void ClearWorldBox(Point3D *center, Vector3D *axis)
	{
		center->Set(0.0F, 0.0F, 0.0F);
		for (int32 i = 0; i < 3; i++)
		{
			axis[i].Set(0.0F, 0.0F, 0.0F);
		}
	}

	// The half axes of a box of the given extents along the columns of the world transform.
	void SetWorldBox(const Transform4D& transform, const Point3D& localCenter, const Vector3D& extent, Point3D *center, Vector3D *axis)
	{
		*center = transform * localCenter;
		// Each axis runs from the centre to a face, so the extent is halved. With an identity
		// transform an extent of (4, 2, 6) gives (2, 0, 0), (0, 1, 0) and (0, 0, 3). Any scale in
		// the columns carries over into the axes.
		axis[0] = transform[0] * (extent.x * 0.5F);
		axis[1] = transform[1] * (extent.y * 0.5F);
		axis[2] = transform[2] * (extent.z * 0.5F);
	}
}

Zone::Zone(uint32 type) : Node(kNodeZone), zoneLink(this),
		acousticsConnector(kZoneConnectorAcoustics, kNodeSpace, kSpaceAcoustics, Connector::kConnectorMember),
		ambientConnector(kZoneConnectorAmbient, kNodeSpace, kSpaceAmbient, Connector::kConnectorMember),
		fogConnector(kZoneConnectorFog, kNodeSpace, kSpaceFog, Connector::kConnectorMember),
		physicsConnector(kZoneConnectorPhysics, kNodePhysics, kAnySubtype, Connector::kConnectorMember)
{
	zoneType = type;
	InitializeZone();
}

// Copies the type and the connectors only. The lists are not in the initializer, so they start
// empty, the zone link names the copy itself, and InitializeZone resets the ambient environment
// until Preprocess fills it.
Zone::Zone(const Zone& zone) : Node(zone), zoneLink(this),
		acousticsConnector(zone.acousticsConnector),
		ambientConnector(zone.ambientConnector),
		fogConnector(zone.fogConnector),
		physicsConnector(zone.physicsConnector)
{
	zoneType = zone.zoneType;
	InitializeZone();
}

void Zone::InitializeZone(void)
{
	traversalMark = 0;
	ambientEnvironment = AmbientEnvironment{};
	// Lets FindZone ask for the resolved zone and get a valid answer even before
	// ProcessTransitions has run.
	resolvedZone = this;

	// The order added here is the one that GetBuiltInConnector and kZoneLinkChunkType follow;
	// change all three together.
	AddConnector(&acousticsConnector);
	AddConnector(&ambientConnector);
	AddConnector(&fogConnector);
	AddConnector(&physicsConnector);

	// Added to the node's own update steps, so that the bounded kinds get the
	// CalculatePostTransform1 call that refreshes their bounds.
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

Zone::~Zone()
{
	// The subnodes go while the zone is whole: markers, portals and subzones leave its lists as they die.
	PurgeSubnodes();

	// These lists borrow their members; the bond lists own theirs and delete them with themselves.
	subzoneList.RemoveAll();
	portalList.RemoveAll();
	occlusionPortalList.RemoveAll();
	fogSpaceList.RemoveAll();
	triggerList.RemoveAll();
	markerList.RemoveAll();
	lightRegionList.RemoveAll();
	movingEffectList[0].RemoveAll();
	movingEffectList[1].RemoveAll();
	regionList.RemoveAll();
}

// A light with several regions in the zone is invalidated once for each of them. The next link is
// read after the call, so Invalidate must leave this list as it is.
void Zone::InvalidateLightRegions(void) const
{
	for (const ZoneLink<LightRegion> *link = lightRegionList.First(); link; link = link->Next())
	{
		link->GetNode()->GetLight()->Invalidate();
	}
}

Connector *Zone::GetBuiltInConnector(int32 index)
{
	// Pack and UnpackChunk use one index for this table and for kZoneLinkChunkType, so the two
	// must keep the same order. The index is not checked and must be 0 to 3.
	Connector *connector[4] = {&acousticsConnector, &ambientConnector, &fogConnector, &physicsConnector};
	return (connector[index]);
}

const Connector *Zone::GetBuiltInConnector(int32 index) const
{
	return (const_cast<Zone *>(this)->GetBuiltInConnector(index));
}

ZoneObject *Zone::GetObject(void) const
{
	Object *object = Node::GetObject();
	// The cast below holds only for a zone object, so the object type is checked first and the
	// zone type after it. The kinds cast the result to their own object class on the strength of
	// both checks: a box zone paired with a cylinder object gets null here and keeps its old
	// bounds.
	if ((!object) || (object->GetObjectType() != kObjectZone))
	{
		return (nullptr);
	}

	ZoneObject *zoneObject = static_cast<ZoneObject *>(object);
	return ((zoneObject->GetZoneType() == zoneType) ? zoneObject : nullptr);
}

void Zone::Detach(void)
{
	zoneLink.Detach();
	Node::Detach();
}

void Zone::PackType(Packer& data) const
{
	Node::PackType(data);
	// Construct picks the class by this value, so it has to be one that its switch knows.
	data << zoneType;
}

void Zone::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);

	// A target outside what is written (not selected, or not in the subtree) has no index to name.
	for (int32 i = 0; i < 4; i++)
	{
		const Node *target = static_cast<const Node *>(GetBuiltInConnector(i)->GetTarget());
		if ((target) && (target->GetNodeIndex() >= 0))
		{
			// The 4 is the size in bytes of the index that follows. A zone whose only written
			// target is a fog space at index 7 yields one FLNK chunk holding 7, then the
			// terminator.
			data << ChunkHeader{kZoneLinkChunkType[i], 4} << target->GetNodeIndex();
		}
	}

	data << TerminatorChunk;
}

void Zone::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Zone::UnpackChunk, data, unpackFlags);
}

bool Zone::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	for (int32 i = 0; i < 4; i++)
	{
		if (chunk->chunkType == kZoneLinkChunkType[i])
		{
			int32 index;
			data >> index;
			if (data.GetResult() == kEngineOkay)
			{
				// The target may come later in the data than this zone, so only its index is known
				// here and the connector is set through the callback. A failed read registers no
				// link, but the chunk still counts as recognised.
				data.AddNodeLink(index, &Connector::LinkRequiredNode, GetBuiltInConnector(i));
			}

			return (true);
		}
	}

	return (false);
}

void Zone::Preprocess(void)
{
	// A file may name a space of another kind: only an ambient space gives the zone its ambient light.
	AmbientSpace *space = static_cast<AmbientSpace *>(Space::GetSpace(static_cast<Node *>(ambientConnector.GetTarget()), kSpaceAmbient));
	// With a target of the wrong kind the space is null, and this call disconnects it.
	SetAmbientSpaceConnector(space);
	// Set before ProcessTransitions, which keeps kAmbientSpace but works out the other two modes
	// itself.
	ambientEnvironment.ambientMode = (space) ? kAmbientSpace : kAmbientColor;

	// The portals below are prepared before ProcessTransitions asks them for their connected
	// zones.
	Node::Preprocess();
	ProcessTransitions();

	// Bonded afresh, so that preparing the zone again does not bond a portal twice.
	remotePortalBondList.Purge();
	// Goes through the whole connector list, not just the four built-in ones, so a connector added
	// to the zone can name a remote portal too.
	for (Connector *connector = GetFirstConnector(); connector; connector = connector->Next())
	{
		Node *target = static_cast<Node *>(connector->GetTarget());
		if ((target) && (target->GetNodeType() == kNodePortal) && (static_cast<Portal *>(target)->GetPortalType() == kPortalRemote))
		{
			Bond *bond = new Bond(target, this, target->GetBondList());
			if (bond)
			{
				remotePortalBondList.Append(bond);
			}
		}
	}
}

void Zone::EnterZone(Zone *zone)
{
	zone->subzoneList.Append(&zoneLink);
	Node::EnterZone(zone);
}

// The environment borrows pointers into the space. A moved space shows through without another
// call, but the pointers must be replaced before the space dies or changes its object.
void Zone::SetAmbientSpaceConnector(AmbientSpace *space)
{
	ambientConnector = space;
	ambientEnvironment.ambientSpaceObject = (space) ? space->GetObject() : nullptr;
	ambientEnvironment.ambientSpaceTransform = (space) ? &space->GetWorldTransform() : nullptr;
}

void Zone::ProcessTransitions(void)
{
	// Deletes the bonds an earlier run put in the neighbours' transition lists, so
	// FindTransitionBond below meets only those made in this run.
	GetBondList()->Purge();

	// What an earlier run recorded goes first: the portals it named may be gone by now.
	const ZoneObject *object = GetObject();
	ambientEnvironment.ambientColor[0] = (object) ? &object->GetAmbientColor() : nullptr;
	ambientEnvironment.ambientColor[1] = nullptr;
	ambientEnvironment.transitionPortal[0] = nullptr;
	ambientEnvironment.transitionPortal[1] = nullptr;
	// An earlier run may have left kAmbientTransition, which would not hold now that the portals
	// are cleared.
	if (ambientEnvironment.ambientMode != kAmbientSpace)
	{
		ambientEnvironment.ambientMode = kAmbientColor;
	}

	resolvedZone = this;
	// Leaving here, an ordinary zone has its own ambient colour, no transition portals and itself
	// as the resolved zone.
	if ((!object) || (!(object->GetZoneFlags() & kZoneTransition)))
	{
		return;
	}

	Zone *owningZone = GetOwningZone();
	int32 count = 0;
	for (ZoneLink<Portal> *link = portalList.First(); link; link = link->Next())
	{
		Portal *portal = link->GetNode();
		Zone *zone = portal->GetConnectedZone();
		if ((portal->GetPortalType() != kPortalDirect) || (!zone))
		{
			continue;
		}

		// Two portals into the same zone share one bond, though each still counts towards the
		// colours below.
		if (!FindTransitionBond(zone))
		{
			// The bond joins this zone's bond list through the last argument and the neighbour's
			// transition list below. It goes when either zone purges its list or dies.
			Bond *bond = new Bond(this, zone, GetBondList());
			if (bond)
			{
				zone->transitionBondList.Append(bond);
			}
		}

		// One direct portal into the owning zone is enough, whatever its place in the list.
		if (zone == owningZone)
		{
			resolvedZone = owningZone;
		}

		// Only two slots exist, but the count runs on so that the mode can tell exactly two
		// portals from more. Two portals give kAmbientTransition; one or three give kAmbientColor
		// with the first neighbour's colour in slot 0.
		if (count < 2)
		{
			const ZoneObject *zoneObject = zone->GetObject();
			ambientEnvironment.ambientColor[count] = (zoneObject) ? &zoneObject->GetAmbientColor() : nullptr;
			ambientEnvironment.transitionPortal[count] = portal;
		}

		count++;
	}

	if (ambientEnvironment.ambientMode != kAmbientSpace)
	{
		ambientEnvironment.ambientMode = (count == 2) ? kAmbientTransition : kAmbientColor;
	}
}

bool Zone::FindTransitionBond(const Zone *zone) const
{
	for (const Bond *bond = zone->transitionBondList.First(); bond; bond = bond->Next())
	{
		if (bond->GetNode() == this)
		{
			return (true);
		}
	}

	return (false);
}

Zone *Zone::Construct(Unpacker& data, uint32)
{
	Type type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// A new kind needs a case here, or its packed zones cannot be created again.
	switch (type)
	{
		case kZoneDome:

			return (new DomeZone);

		case kZoneBox:

			return (new BoxZone);

		case kZoneCylinder:

			return (new CylinderZone);

		case kZoneInfinite:

			return (new InfiniteZone);

		case kZonePolygon:

			return (new PolygonZone);
	}

	return (nullptr);
}

InfiniteZone::InfiniteZone() : Zone(kZoneInfinite)
{
	auxiliaryObject = nullptr;
}

// Takes a reference of its own on the shared object, to match the release in the destructor.
InfiniteZone::InfiniteZone(const InfiniteZone& zone) : Zone(zone)
{
	auxiliaryObject = zone.auxiliaryObject;
	if (auxiliaryObject)
	{
		auxiliaryObject->AddReference();
	}
}

InfiniteZone::~InfiniteZone()
{
	if (auxiliaryObject)
	{
		auxiliaryObject->Release();
	}
}

void InfiniteZone::SetAuxiliaryObject(Object *object)
{
	// Setting the same object again must stop here: the release below could drop the last
	// reference and destroy the object before it is taken anew.
	if (object == auxiliaryObject)
	{
		return;
	}

	if (auxiliaryObject)
	{
		auxiliaryObject->Release();
	}

	if (object)
	{
		object->AddReference();
	}

	auxiliaryObject = object;
}

Node *InfiniteZone::Replicate(void) const
{
	return (new InfiniteZone(*this));
}

void InfiniteZone::Pack(Packer& data, uint32 packFlags) const
{
	Zone::Pack(data, packFlags);
	if (auxiliaryObject)
	{
		data << ChunkHeader{kZoneChunkAuxiliaryObject, 4} << auxiliaryObject->GetObjectIndex();
	}

	// Closes a second chunk list, after the one Zone::Pack closed. Unpack reads the two in the
	// same order, so each class sees only its own chunks.
	data << TerminatorChunk;
}

void InfiniteZone::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Zone::Unpack(data, unpackFlags);
	UnpackChunkList(this, &InfiniteZone::UnpackChunk, data, unpackFlags);
}

bool InfiniteZone::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kZoneChunkAuxiliaryObject)
	{
		return (false);
	}

	int32 index;
	data >> index;
	if (data.GetResult() == kEngineOkay)
	{
		data.AddObjectLink(index, &LinkAuxiliaryObject, this);
	}

	return (true);
}

// Pack writes only the object's index, so the object itself has to be reported here among those
// the node links to.
void InfiniteZone::GetLinkObjects(List<Object> *linkList) const
{
	Zone::GetLinkObjects(linkList);
	if (auxiliaryObject)
	{
		linkList->Append(auxiliaryObject);
	}
}

BoxZone::BoxZone() : Zone(kZoneBox)
{
	ClearWorldBox(&worldCenter, worldAxis);
	SetVisibilityProc(&BoxZoneVisible<BoxZone>);
}

BoxZone::BoxZone(const Vector3D& size) : Zone(kZoneBox)
{
	ClearWorldBox(&worldCenter, worldAxis);
	SetVisibilityProc(&BoxZoneVisible<BoxZone>);
	AttachNewObject(this, new BoxZoneObject(size));
}

// The bounds are not copied: they wait for the copy's own transform update. The visibility test
// also starts in its plain form until Preprocess chooses again.
BoxZone::BoxZone(const BoxZone& zone) : Zone(zone)
{
	ClearWorldBox(&worldCenter, worldAxis);
	SetVisibilityProc(&BoxZoneVisible<BoxZone>);
}

Node *BoxZone::Replicate(void) const
{
	return (new BoxZone(*this));
}

void BoxZone::Preprocess(void)
{
	Zone::Preprocess();
	ChooseVisibilityProc(this, &BoxZoneVisibleSIMD<BoxZone>);
}

void BoxZone::CalculatePostTransform1(void)
{
	const ZoneObject *object = GetObject();
	if (object)
	{
		const Vector3D& size = static_cast<const BoxZoneObject *>(object)->GetBoxSize();
		// The box has a corner at its local origin, so its centre lies at half its size: (4, 2, 6)
		// gives (2, 1, 3).
		SetWorldBox(GetWorldTransform(), Point3D(size.x * 0.5F, size.y * 0.5F, size.z * 0.5F), size, &worldCenter, worldAxis);
	}
}

CylinderZone::CylinderZone() : Zone(kZoneCylinder)
{
	worldTopCenter.Set(0.0F, 0.0F, 0.0F);
	worldRadius = 0.0F;
	SetVisibilityProc(&CylinderZoneVisible);
}

CylinderZone::CylinderZone(const Vector2D& radii, float height) : Zone(kZoneCylinder)
{
	worldTopCenter.Set(0.0F, 0.0F, 0.0F);
	worldRadius = 0.0F;
	SetVisibilityProc(&CylinderZoneVisible);
	AttachNewObject(this, new CylinderZoneObject(radii, height));
}

CylinderZone::CylinderZone(const CylinderZone& zone) : Zone(zone)
{
	worldTopCenter.Set(0.0F, 0.0F, 0.0F);
	worldRadius = 0.0F;
	SetVisibilityProc(&CylinderZoneVisible);
}

Node *CylinderZone::Replicate(void) const
{
	return (new CylinderZone(*this));
}

void CylinderZone::Preprocess(void)
{
	Zone::Preprocess();
	ChooseVisibilityProc(this, &CylinderZoneVisibleSIMD);
}

void CylinderZone::CalculatePostTransform1(void)
{
	const ZoneObject *object = GetObject();
	if (object)
	{
		const CylinderZoneObject *cylinder = static_cast<const CylinderZoneObject *>(object);
		const Transform4D& transform = GetWorldTransform();
		const Vector2D& radii = cylinder->GetCylinderSize();
		// The base sits at the node's origin and the top lies one height along the local z axis.
		// Unrotated at (1, 0, 0) with height 3, the top centre is (1, 0, 3).
		worldTopCenter = transform.GetTranslation() + transform[2] * cylinder->GetCylinderHeight();
		// The larger radius encloses the ellipse: radii (2, 5) give 5.
		worldRadius = (radii.y > radii.x) ? radii.y : radii.x;
	}
}

DomeZone::DomeZone() : Zone(kZoneDome)
{
	worldRadius = 0.0F;
	SetVisibilityProc(&DomeZoneVisible);
}

DomeZone::DomeZone(const Vector3D& semiAxes) : Zone(kZoneDome)
{
	worldRadius = 0.0F;
	SetVisibilityProc(&DomeZoneVisible);
	AttachNewObject(this, new DomeZoneObject(semiAxes));
}

DomeZone::DomeZone(const DomeZone& zone) : Zone(zone)
{
	worldRadius = 0.0F;
	SetVisibilityProc(&DomeZoneVisible);
}

Node *DomeZone::Replicate(void) const
{
	return (new DomeZone(*this));
}

void DomeZone::Preprocess(void)
{
	Zone::Preprocess();
	ChooseVisibilityProc(this, &DomeZoneVisibleSIMD);
}

void DomeZone::CalculatePostTransform1(void)
{
	const ZoneObject *object = GetObject();
	if (object)
	{
		const Vector3D& size = static_cast<const DomeZoneObject *>(object)->GetDomeSize();
		// The largest of three is found in two steps: (2, 5, 3) gives 5 from x and y, and z does
		// not exceed it.
		float radius = (size.y > size.x) ? size.y : size.x;
		worldRadius = (size.z > radius) ? size.z : radius;
	}
}

PolygonZone::PolygonZone() : Zone(kZonePolygon)
{
	// Until an update finds vertices the zone counts as visible everywhere, so the empty box set
	// below is not tested.
	unboundedFlag = true;
	ClearWorldBox(&worldCenter, worldAxis);
	SetVisibilityProc(&PolygonZoneVisible);
}

PolygonZone::PolygonZone(const Vector2D& size, float height) : Zone(kZonePolygon)
{
	unboundedFlag = true;
	ClearWorldBox(&worldCenter, worldAxis);
	SetVisibilityProc(&PolygonZoneVisible);
	AttachNewObject(this, new PolygonZoneObject(size, height));
}

PolygonZone::PolygonZone(const PolygonZone& zone) : Zone(zone)
{
	unboundedFlag = true;
	ClearWorldBox(&worldCenter, worldAxis);
	SetVisibilityProc(&PolygonZoneVisible);
}

Node *PolygonZone::Replicate(void) const
{
	return (new PolygonZone(*this));
}

void PolygonZone::Preprocess(void)
{
	Zone::Preprocess();
	ChooseVisibilityProc(this, &PolygonZoneVisibleSIMD);
}

void PolygonZone::CalculatePostTransform1(void)
{
	const ZoneObject *object = GetObject();
	if (!object)
	{
		return;
	}

	// Vertex z values do not count: the prism stands on z = 0.
	const PolygonZoneObject *polygon = static_cast<const PolygonZoneObject *>(object);
	int32 count = polygon->GetVertexCount();
	// Set before the early return, and on every update with an object, so a polygon that gains or
	// loses its vertices switches between the box test and always visible.
	unboundedFlag = (count <= 0);
	if (unboundedFlag)
	{
		return;
	}

	const Point3D *vertex = polygon->GetVertexArray();
	// The bounds start from the first vertex and not from zero, which would stretch the box to the
	// origin for a polygon lying away from it.
	float xmin = vertex[0].x;
	float xmax = xmin;
	float ymin = vertex[0].y;
	float ymax = ymin;
	for (int32 i = 1; i < count; i++)
	{
		xmin = (vertex[i].x < xmin) ? vertex[i].x : xmin;
		xmax = (vertex[i].x > xmax) ? vertex[i].x : xmax;
		ymin = (vertex[i].y < ymin) ? vertex[i].y : ymin;
		ymax = (vertex[i].y > ymax) ? vertex[i].y : ymax;
	}

	float height = polygon->GetPolygonHeight();
	Point3D center((xmin + xmax) * 0.5F, (ymin + ymax) * 0.5F, height * 0.5F);
	// Vertices (1, 1), (5, 2) and (3, 4) with height 2 give a local centre of (3, 2.5, 1) and an
	// extent of (4, 3, 2), which SetWorldBox halves into axes.
	SetWorldBox(GetWorldTransform(), center, Vector3D(xmax - xmin, ymax - ymin, height), &worldCenter, worldAxis);
}
