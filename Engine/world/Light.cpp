#include "world/Light.h"
#include "core/Clipping.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/Portal.h"
#include "world/Space.h"
#include "world/World.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kLightChunkShadowSpaceLink	= 'LINK',
		kLightChunkExclusionLink	= 'EXCL'
	};

	// Any nonzero mark tells the walk that a zone is on its path.
	constexpr uint32 kLightTraversalMark = 1;

	// A light within this distance in front of a portal's plane, or behind it, passes only when it lies in the
	// polygon, and then without planes of its own: planes through a point so near the polygon are unreliable.
	constexpr float kPortalPlaneTolerance = 0.2F;

	constexpr int32 kMaxLightPortalVertexCount = PortalObject::kMaxPortalVertexCount;

	// Clipping a polygon that is not convex can add more than one vertex per plane; such a polygon is given up
	// once it outgrows the portal limit, and this much room keeps every single clip in bounds.
	constexpr int32 kClipBufferSize = kMaxLightPortalVertexCount * 2;

	bool SpheresOverlap(const Point3D& c1, float r1, const Point3D& c2, float r2)
	{
		float r = r1 + r2;
		return (r * r > SquaredMagnitude(c1 - c2));
	}

	// The plane with the normal through the point. A degenerate edge gives the zero plane, which accepts
	// everything, so that one bad edge neither rejects nor poisons a test with NaN.
	Vector4D MakeEdgePlane(const Vector3D& normal, const Point3D& point)
	{
		float m = SquaredMagnitude(normal);
		if (!(m > 1.0e-12F))
		{
			return (Vector4D(0.0F, 0.0F, 0.0F, 0.0F));
		}

		Vector4D plane;
		plane.Set(normal * (1.0F / std::sqrt(m)), point);
		return (plane);
	}

	// The point on all three planes; false when two of them are parallel.
	bool IntersectThreePlanes(const Vector4D& a, const Vector4D& b, const Vector4D& c, Point3D *point)
	{
		Vector3D na = a.GetVector3D();
		Vector3D nb = b.GetVector3D();
		Vector3D nc = c.GetVector3D();
		Vector3D bc = Cross(nb, nc);
		float det = Dot(na, bc);
		if (!(std::fabs(det) > 1.0e-12F))
		{
			return (false);
		}

		Vector3D p = (bc * a.w + Cross(nc, na) * b.w + Cross(na, nb) * c.w) * (-1.0F / det);
		point->Set(p.x, p.y, p.z);
		return (true);
	}

	// Moves the point along the direction onto the plane; false, leaving it, when the line runs parallel.
	bool CarryOntoPlane(const Point3D& p, const Vector3D& direction, const Vector4D& plane, Point3D *result)
	{
		float denom = Dot(plane, direction);
		if (!(std::fabs(denom) > 1.0e-12F))
		{
			return (false);
		}

		*result = p - direction * (Dot(plane, p) / denom);
		return (true);
	}

	// After the polygon O (face 0), its far copy and then, for each vertex i, the quadrilateral between the edge
	// that ends at i and its far copy.
	void AddPrismFaces(LightRegion *region, int32 count, const Point3D *near, const Point3D *far)
	{
		region->AddFace(count, far);
		for (int32 i = 0; i < count; i++)
		{
			int32 h = (i + count - 1) % count;
			const Point3D quad[4] = {near[h], near[i], far[i], far[h]};
			region->AddFace(4, quad);
		}
	}

	bool ShadowSpaceNode(const Node *node)
	{
		if ((!node) || (node->GetNodeType() != kNodeSpace))
		{
			return (false);
		}

		const Object *object = node->GetObject();
		return ((object) && (object->GetObjectType() == kObjectSpace) && (static_cast<const SpaceObject *>(object)->GetSpaceType() == kSpaceShadow));
	}

	// Carries the region into each unmarked transition zone bonded to its zone that it reaches, as a copy, and
	// propagates from there. A light with a range reaches only zones whose bounds meet its range sphere.
	template <class lightType> void PropagateTransitions(lightType *light, LightRegion *region, const BoundingSphere *rangeSphere, void (lightType::*propagate)(LightRegion *))
	{
		for (Bond *bond = region->GetZone()->GetTransitionBondList()->First(); bond; bond = bond->Next())
		{
			Zone *transitionZone = static_cast<Zone *>(bond->GetNode());
			if ((transitionZone->GetTraversalMark() != 0) || (!transitionZone->Visible(region)))
			{
				continue;
			}

			const BoundingSphere *sphere = transitionZone->GetBoundingSphere();
			if ((rangeSphere) && ((!sphere) || (!SpheresOverlap(sphere->center, sphere->radius, rangeSphere->center, rangeSphere->radius))))
			{
				continue;
			}

			LightRegion *subregion = Light::NewSubregion(region, transitionZone, nullptr, true);
			if (subregion)
			{
				(light->*propagate)(subregion);
			}
		}
	}

	// The flag that widens the regions by the core radius, and the radius it widens them by.
	float GetStaticCoreRadius(const LightObject *object)
	{
		if ((!object) || (object->GetLightClass() != kLightPoint) || (!(object->GetLightFlags() & kLightStaticRegions)))
		{
			return (0.0F);
		}

		return (static_cast<const PointLightObject *>(object)->GetCoreRadius());
	}
}

Light::Light(uint32 type, uint32 lightClassType) : Node(kNodeLight), shadowSpaceConnector(kLightConnectorShadowSpace, kNodeSpace, kSpaceShadow, Connector::kConnectorMember)
{
	lightType = type;
	lightClass = lightClassType;
	InitializeLight();
}

Light::Light(const Light& light) : Node(light), shadowSpaceConnector(light.shadowSpaceConnector)
{
	lightType = light.lightType;
	lightClass = light.lightClass;
	InitializeLight();
}

void Light::InitializeLight(void)
{
	rootRegion = nullptr;
	AddConnector(&shadowSpaceConnector);

	// The regions take the place of bounds: they follow every move through the post-bounding step.
	SetUpdateMask((GetUpdateMask() & ~kUpdateBoundingSphere) | kUpdatePostBounding);
}

Light::~Light()
{
	DeleteRootRegion();
	cachedShadowList.Purge();
}

void Light::AdoptObject(LightObject *object)
{
	if (object)
	{
		SetObject(object);
		object->Release();
	}
}

LightObject *Light::GetObject(void) const
{
	Object *object = Node::GetObject();
	if ((!object) || (object->GetObjectType() != kObjectLight))
	{
		return (nullptr);
	}

	LightObject *lightObject = static_cast<LightObject *>(object);
	return ((lightObject->GetLightType() == lightType) ? lightObject : nullptr);
}

void Light::DeleteRootRegion(void)
{
	delete rootRegion;
	rootRegion = nullptr;
}

LightRegion *Light::NewRootRegion(int32 planeCount, const Vector4D *planeArray)
{
	DeleteRootRegion();
	Zone *zone = (GetObject()) ? FindLightZone() : nullptr;
	LightRegion *region = (zone) ? new LightRegion(zone, this) : nullptr;
	if (!region)
	{
		return (nullptr);
	}

	region->SetPlaneCount(planeCount);
	Vector4D *plane = region->GetPlaneArray();
	for (int32 k = 0; k < region->GetPlaneCount(); k++)
	{
		plane[k] = planeArray[k];
	}

	zone->GetLightRegionList()->Append(region->GetRegionLink());
	rootRegion = region;
	return (region);
}

LightRegion *Light::NewSubregion(LightRegion *region, Zone *zone, Portal *portal, bool copyPlanes)
{
	Light *light = region->GetLight();
	LightRegion *subregion = (copyPlanes) ? new LightRegion(region, zone, light) : new LightRegion(zone, light);
	if (!subregion)
	{
		return (nullptr);
	}

	subregion->SetPortal(portal);
	region->AppendSubnode(subregion);
	zone->GetLightRegionList()->Append(subregion->GetRegionLink());
	return (subregion);
}

Zone *Light::FindLightZone(void) const
{
	const LightObject *object = GetObject();
	if ((object) && (object->GetLightFlags() & kLightSearchZone))
	{
		const World *world = GetWorld();
		return ((world) ? world->FindZone(GetWorldPosition()) : nullptr);
	}

	return (GetOwningZone());
}

uint32 Light::GetPortalMask(void) const
{
	const LightObject *object = GetObject();
	if ((object) && (object->GetLightFlags() & (kLightStatic | kLightStaticRegions)))
	{
		return (kPortalLightInhibit | kPortalStaticLightInhibit);
	}

	return (kPortalLightInhibit);
}

Zone *Light::GetPassableDestination(Portal *portal, uint32 mask)
{
	const PortalObject *object = portal->GetObject();
	if ((!object) || (portal->GetNodeFlags() & kNodeDisabled))
	{
		return (nullptr);
	}

	uint32 type = portal->GetPortalType();
	uint32 flags = object->GetPortalFlags();
	if ((type != kPortalDirect) && ((type != kPortalRemote) || (!(flags & kPortalAllowRemoteLight))))
	{
		return (nullptr);
	}

	if (flags & mask)
	{
		return (nullptr);
	}

	Zone *zone = portal->GetConnectedZone();
	return (((zone) && (zone->GetTraversalMark() == 0)) ? zone : nullptr);
}

LightRegion *Light::NewPortalSubregion(LightRegion *region, Zone *zone, Portal *portal)
{
	Point3D polygon[kMaxLightPortalVertexCount];
	int32 count = ClipPortalPolygon(portal, region, polygon);
	LightRegion *subregion = (count != 0) ? NewSubregion(region, zone, portal, false) : nullptr;
	if (subregion)
	{
		subregion->AddFace(count, polygon);
	}

	return (subregion);
}

int32 Light::ClipPortalPolygon(const Portal *portal, const LightRegion *region, Point3D *result)
{
	int32 count = portal->GetObject()->GetVertexCount();
	if (count < 3)
	{
		return (0);
	}

	Point3D buffer[2][kClipBufferSize];
	int8 location[kClipBufferSize];
	const Point3D *worldVertex = portal->GetWorldVertexArray();
	for (int32 i = 0; i < count; i++)
	{
		buffer[0][i] = worldVertex[i];
	}

	// Each plane can add a vertex: only as many planes are used as keep the polygon within the limit.
	int32 planeCount = region->GetPlaneCount();
	if (planeCount > kMaxLightPortalVertexCount - count)
	{
		planeCount = kMaxLightPortalVertexCount - count;
	}

	const Vector4D *plane = region->GetPlaneArray();
	int32 current = 0;
	for (int32 k = 0; k < planeCount; k++)
	{
		count = Math::ClipPolygonAgainstPlane(count, buffer[current], plane[k], location, buffer[current ^ 1]);
		if ((count == 0) || (count > kMaxLightPortalVertexCount))
		{
			return (0);
		}

		current ^= 1;
	}

	for (int32 i = 0; i < count; i++)
	{
		result[i] = buffer[current][i];
	}

	return (count);
}

void Light::PackType(Packer& data) const
{
	Node::PackType(data);
	data << lightType;
}

void Light::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);

	// A node outside what is written (not selected, or not in the subtree) has no index to name.
	const Node *space = GetShadowSpace();
	if ((space) && (space->GetNodeIndex() >= 0))
	{
		data << ChunkHeader{kLightChunkShadowSpaceLink, 4} << space->GetNodeIndex();
	}

	const Node *excluded = GetExcludedNode();
	if ((excluded) && (excluded->GetNodeIndex() >= 0))
	{
		data << ChunkHeader{kLightChunkExclusionLink, 4} << excluded->GetNodeIndex();
	}

	data << TerminatorChunk;
}

void Light::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Light::UnpackChunk, data, unpackFlags);
}

bool Light::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kLightChunkShadowSpaceLink:
		case kLightChunkExclusionLink:
		{
			int32 index;
			data >> index;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			if (chunk->chunkType == kLightChunkShadowSpaceLink)
			{
				data.AddNodeLink(index, &Connector::LinkRequiredNode, &shadowSpaceConnector);
			}
			else
			{
				data.AddNodeLink(index, &LinkExcludedNode, this);
			}

			return (true);
		}
	}

	return (false);
}

void Light::LinkExcludedNode(Node *node, void *cookie)
{
	static_cast<Light *>(cookie)->SetExcludedNode(node);
}

void Light::Preprocess(void)
{
	Node::Preprocess();

	const LightObject *object = GetObject();
	if ((!object) || (!(object->GetLightFlags() & kLightReferenceShadowSpace)) || (GetShadowSpace()))
	{
		return;
	}

	for (const Node *node = GetSuperNode(); node; node = node->GetSuperNode())
	{
		if ((node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerReference))
		{
			Node *space = node->GetConnectedNode(kLightConnectorShadowSpace);
			if (ShadowSpaceNode(space))
			{
				shadowSpaceConnector = space;
			}

			return;
		}
	}
}

void Light::Detach(void)
{
	Node::Detach();
	cachedShadowList.Purge();

	// A light out of the world lights nothing: its regions leave the zones it was in.
	DeleteRootRegion();
}

bool Light::CalculateBoundingSphere(BoundingSphere *) const
{
	return (false);
}

int32 Light::GetCategorySettingCount(Type category) const
{
	int32 count = Node::GetCategorySettingCount(category);
	return ((category == 'NODE') ? count + 2 : count);
}

Setting *Light::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	int32 nodeCount = Node::GetCategorySettingCount(category);
	if ((category != 'NODE') || (index < nodeCount))
	{
		return (Node::GetCategorySetting(category, index, flags));
	}

	if (index == nodeCount)
	{
		return (new HeadingSetting(kNodeLight, InterfaceMgr::GetEngineString(StringID('NODE', kNodeLight))));
	}

	if (index == nodeCount + 1)
	{
		return (new BooleanSetting('SHAR', (GetNodeFlags() & kNodeReplicateObject) != 0, InterfaceMgr::GetEngineString(StringID('NODE', kNodeLight, 'SHAR'))));
	}

	return (nullptr);
}

void Light::SetCategorySetting(Type category, const Setting *setting)
{
	if ((category != 'NODE') || (setting->GetSettingIdentifier() != 'SHAR') || (setting->GetSettingType() != 'BOOL'))
	{
		Node::SetCategorySetting(category, setting);
		return;
	}

	uint32 flags = GetNodeFlags() & ~kNodeReplicateObject;
	SetNodeFlags((static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? flags | kNodeReplicateObject : flags);
}

void Light::BuildRegionPolyhedron(LightRegion *) const
{
}

Light *Light::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kLightInfinite:

			return (new InfiniteLight);

		case kLightDepth:

			return (new DepthLight);

		case kLightPoint:

			return (new PointLight);

		case kLightCube:

			return (new CubeLight);

		case kLightSpot:

			return (new SpotLight);
	}

	return (nullptr);
}

InfiniteLight::InfiniteLight() : Light(kLightInfinite, kLightInfinite)
{
}

InfiniteLight::InfiniteLight(const ColorRGB& color) : InfiniteLight(kLightInfinite, new InfiniteLightObject(color))
{
}

InfiniteLight::InfiniteLight(uint32 type) : Light(type, kLightInfinite)
{
}

InfiniteLight::InfiniteLight(uint32 type, LightObject *object) : Light(type, kLightInfinite)
{
	AdoptObject(object);
}

Node *InfiniteLight::Replicate(void) const
{
	return (new InfiniteLight(*this));
}

void InfiniteLight::CalculatePostBounding(void)
{
	BuildRegions();
}

void InfiniteLight::BuildRegions(void)
{
	LightRegion *region = NewRootRegion();
	if (region)
	{
		PropagateRegion(region);
	}
}

void InfiniteLight::PropagateRegion(LightRegion *region)
{
	Zone *zone = region->GetZone();
	zone->SetTraversalMark(kLightTraversalMark);

	uint32 mask = GetPortalMask();
	const Vector3D& direction = GetWorldTransform()[2];
	for (ZoneLink<Portal> *link = zone->GetPortalList()->First(); link; link = link->Next())
	{
		Portal *portal = link->GetNode();
		Zone *destination = GetPassableDestination(portal, mask);
		if ((!destination) || (!(Dot(portal->GetWorldPlane(), direction) > 0.0F)))
		{
			continue;
		}

		LightRegion *subregion = NewPortalSubregion(region, destination, portal);
		if (!subregion)
		{
			continue;
		}

		// The side planes run along the light's direction through the polygon's edges.
		int32 count = subregion->GetPortalVertexCount();
		const Point3D *polygon = subregion->GetPolyhedronVertexArray();
		Vector4D *plane = subregion->GetPlaneArray();
		const Point3D *q = &polygon[count - 1];
		for (int32 i = 0; i < count; i++)
		{
			plane[i] = MakeEdgePlane(Cross(*q - polygon[i], direction), *q);
			q = &polygon[i];
		}

		subregion->SetPlaneCount(count);
		PropagateRegion(subregion);
	}

	PropagateTransitions(this, region, nullptr, &InfiniteLight::PropagateRegion);

	zone->SetTraversalMark(0);
}

void InfiniteLight::BuildRegionPolyhedron(LightRegion *region) const
{
	int32 count = region->GetPortalVertexCount();
	if (count == 0)
	{
		return;
	}

	// The portal polygon is pushed along the light's direction to the far side of the zone.
	Vector3D direction = -GetWorldTransform()[2];
	Vector4D support;
	if (!ZoneRegion::CalculateSupportPlane(region->GetZone(), direction, &support))
	{
		return;
	}

	const Point3D *near = region->GetPolyhedronVertexArray();
	Point3D far[kMaxLightPortalVertexCount];
	for (int32 i = 0; i < count; i++)
	{
		if (!CarryOntoPlane(near[i], direction, support, &far[i]))
		{
			return;
		}
	}

	region->SetFaceCount(1);
	AddPrismFaces(region, count, near, far);
}

DepthLight::DepthLight() : InfiniteLight(kLightDepth)
{
	shadowBox = ShadowBox{1.0F, 1.0F, 1.0F, 0.0F, 0.0F, 0.0F};
}

DepthLight::DepthLight(const ColorRGB& color) : InfiniteLight(kLightDepth, new DepthLightObject(color))
{
	shadowBox = ShadowBox{1.0F, 1.0F, 1.0F, 0.0F, 0.0F, 0.0F};
}

DepthLight::DepthLight(const DepthLight& light) : InfiniteLight(light)
{
	shadowBox = light.shadowBox;
}

Node *DepthLight::Replicate(void) const
{
	return (new DepthLight(*this));
}

void DepthLight::CalculatePostBounding(void)
{
	BuildRegions();
	CalculateShadowBox();
}

void DepthLight::CalculateShadowBox(void)
{
	const Transform4D& inverse = GetInverseWorldTransform();

	// The box of the shadow space, seen from the light.
	const Node *space = GetShadowSpace();
	const Object *spaceObject = (space) ? space->GetObject() : nullptr;
	float size[3];
	if ((spaceObject) && (spaceObject->GetObjectSize(size) >= 3))
	{
		const Transform4D& transform = space->GetWorldTransform();
		Point3D low(K::infinity, K::infinity, K::infinity);
		Point3D high(-K::infinity, -K::infinity, -K::infinity);
		for (int32 corner = 0; corner < 8; corner++)
		{
			Point3D p = transform.GetTranslation();
			for (int32 axis = 0; axis < 3; axis++)
			{
				if (corner & (1 << axis))
				{
					p += transform[axis] * size[axis];
				}
			}

			Point3D q = inverse * p;
			low.Set(std::fmin(low.x, q.x), std::fmin(low.y, q.y), std::fmin(low.z, q.z));
			high.Set(std::fmax(high.x, q.x), std::fmax(high.y, q.y), std::fmax(high.z, q.z));
		}

		shadowBox = ShadowBox{high.x - low.x, high.y - low.y, high.z - low.z, (low.x + high.x) * 0.5F, (low.y + high.y) * 0.5F, high.z};
		return;
	}

	const Zone *zone = GetOwningZone();
	const BoundingSphere *sphere = (zone) ? zone->GetBoundingSphere() : nullptr;
	if (sphere)
	{
		float d = sphere->radius * 2.0F;
		Point3D c = inverse * sphere->center;
		shadowBox = ShadowBox{d, d, d, c.x, c.y, c.z + sphere->radius};
		return;
	}

	shadowBox = ShadowBox{1.0F, 1.0F, 1.0F, 0.0F, 0.0F, 0.0F};
}

PointLight::PointLight() : Light(kLightPoint, kLightPoint)
{
}

PointLight::PointLight(const ColorRGB& color, float range) : PointLight(kLightPoint, new PointLightObject(color, range))
{
}

PointLight::PointLight(uint32 type) : Light(type, kLightPoint)
{
}

PointLight::PointLight(uint32 type, LightObject *object) : Light(type, kLightPoint)
{
	AdoptObject(object);
}

Node *PointLight::Replicate(void) const
{
	return (new PointLight(*this));
}

float PointLight::GetRegionRange(void) const
{
	const LightObject *object = GetObject();
	return ((object) ? static_cast<const PointLightObject *>(object)->GetLightRange() + GetStaticCoreRadius(object) : 0.0F);
}

void PointLight::CalculatePostBounding(void)
{
	// With kLightStaticRegions the regions, once built, stay wherever the light goes.
	const LightObject *object = GetObject();
	if ((object) && (GetRootRegion()) && (object->GetLightFlags() & kLightStaticRegions))
	{
		return;
	}

	LightRegion *region = NewRootRegion();
	if (region)
	{
		PropagateRegion(region);
	}
}

void PointLight::PropagateRegion(LightRegion *region)
{
	Zone *zone = region->GetZone();
	zone->SetTraversalMark(kLightTraversalMark);

	const Point3D& position = GetWorldPosition();
	float range = GetRegionRange();
	float core = GetStaticCoreRadius(GetObject());

	// A range sphere wholly inside a zone without subzones reaches none of its portals.
	const ZoneObject *zoneObject = zone->GetObject();
	bool contained = ((zone->GetSubzoneList()->Empty()) && (zoneObject) && (zoneObject->InteriorSphere(zone->GetInverseWorldTransform() * position, range)));
	uint32 mask = GetPortalMask();
	for (ZoneLink<Portal> *link = (contained) ? nullptr : zone->GetPortalList()->First(); link; link = link->Next())
	{
		Portal *portal = link->GetNode();
		Zone *destination = GetPassableDestination(portal, mask);
		if (!destination)
		{
			continue;
		}

		const Vector4D& portalPlane = portal->GetWorldPlane();
		float u = Dot(portalPlane, position);
		const BoundingSphere *sphere = portal->GetBoundingSphere();
		if ((!(std::fabs(u) < range)) || (!sphere) || (!SpheresOverlap(sphere->center, sphere->radius, position, range)))
		{
			continue;
		}

		LightRegion *subregion = nullptr;
		if (u > kPortalPlaneTolerance)
		{
			subregion = NewPortalSubregion(region, destination, portal);
			if (!subregion)
			{
				continue;
			}

			int32 count = subregion->GetPortalVertexCount();
			const Point3D *polygon = subregion->GetPolyhedronVertexArray();
			Vector4D *plane = subregion->GetPlaneArray();
			const Point3D *q = &polygon[count - 1];
			for (int32 i = 0; i < count; i++)
			{
				const Point3D& p = polygon[i];
				plane[i] = MakeEdgePlane(Cross(p - position, *q - position), position);

				// A light with a core shines from a sphere: the plane turns about the edge until it touches the
				// far side of the core, so the region widens beyond the portal.
				Vector3D edge = p - *q;
				float edgeLength = SquaredMagnitude(edge);
				if ((core > 0.0F) && (edgeLength > 0.0F))
				{
					float d = std::sqrt(SquaredMagnitude(Cross(position - *q, edge)) / edgeLength);
					if (d > core)
					{
						float t = core * d / std::sqrt(d * d - core * core);
						Point3D apex = position + plane[i].GetVector3D() * t;
						plane[i] = MakeEdgePlane(Cross(p - apex, *q - apex), apex);
					}
				}

				q = &p;
			}

			subregion->SetPlaneCount(count);
		}
		else
		{
			const PortalObject *portalObject = portal->GetObject();
			if (Math::PointInConvexPolygon(position, portalObject->GetVertexCount(), portal->GetWorldVertexArray(), portalPlane.GetVector3D()) < 0)
			{
				continue;
			}

			subregion = NewSubregion(region, destination, portal, true);
			if (!subregion)
			{
				continue;
			}
		}

		PropagateRegion(subregion);
	}

	BoundingSphere rangeSphere(position, range);
	PropagateTransitions(this, region, &rangeSphere, &PointLight::PropagateRegion);

	zone->SetTraversalMark(0);
}

void PointLight::BuildRegionPolyhedron(LightRegion *region) const
{
	int32 count = region->GetPortalVertexCount();
	if ((count == 0) || (region->GetPlaneCount() != count) || (!region->GetPortal()))
	{
		return;
	}

	// The cap lies at the range beyond the portal, or on the zone's far side when that is nearer.
	const Point3D& position = GetWorldPosition();
	float range = GetRegionRange();
	Vector3D normal = region->GetPortal()->GetWorldPlane().GetVector3D();
	Vector4D cap(normal, range - Dot(normal, position));
	Vector4D support;
	if ((ZoneRegion::CalculateSupportPlane(region->GetZone(), -normal, &support)) && (Dot(support, position) < range))
	{
		cap = support;
	}

	// Each vertex runs along the line where its two side planes meet.
	const Vector4D *plane = region->GetPlaneArray();
	const Point3D *near = region->GetPolyhedronVertexArray();
	Point3D far[kMaxLightPortalVertexCount];
	for (int32 i = 0; i < count; i++)
	{
		Vector3D direction = Cross(plane[i].GetVector3D(), plane[(i + 1) % count].GetVector3D());
		if ((!CarryOntoPlane(near[i], direction, cap, &far[i])) && (!CarryOntoPlane(near[i], near[i] - position, cap, &far[i])))
		{
			far[i] = near[i];
		}
	}

	region->SetFaceCount(1);
	AddPrismFaces(region, count, near, far);
}

CubeLight::CubeLight() : PointLight(kLightCube)
{
}

CubeLight::CubeLight(const ColorRGB& color, float range, const char *name) : PointLight(kLightCube, new CubeLightObject(color, range, name))
{
}

Node *CubeLight::Replicate(void) const
{
	return (new CubeLight(*this));
}

SpotLight::SpotLight() : PointLight(kLightSpot)
{
}

SpotLight::SpotLight(const ColorRGB& color, float range, float apex, const char *name) : PointLight(kLightSpot, new SpotLightObject(color, range, apex, name))
{
}

Node *SpotLight::Replicate(void) const
{
	return (new SpotLight(*this));
}

void SpotLight::CalculatePostBounding(void)
{
	const SpotLightObject *object = static_cast<const SpotLightObject *>(GetObject());
	if (!object)
	{
		DeleteRootRegion();
		return;
	}

	// The pyramid of a frustum whose focal length is the apex, in the light's space, pushed out by the core.
	float a = object->GetApexValue();
	float s = object->GetTextureAspect();
	float c = GetStaticCoreRadius(object);
	float g = 1.0F / std::sqrt(a * a + 1.0F);
	float h = 1.0F / std::sqrt(s * s + a * a);
	const Vector4D localPlane[4] =
	{
		Vector4D(a * g, 0.0F, g, c), Vector4D(0.0F, a * h, s * h, c), Vector4D(-a * g, 0.0F, g, c), Vector4D(0.0F, -a * h, s * h, c)
	};

	const Transform4D& inverse = GetInverseWorldTransform();
	const Vector3D& axis = GetWorldTransform()[2];
	Vector4D plane[5];
	for (int32 k = 0; k < 4; k++)
	{
		plane[k] = localPlane[k] * inverse;
	}

	plane[4].Set(axis, c - Dot(axis, GetWorldPosition()));

	LightRegion *region = NewRootRegion(5, plane);
	if (region)
	{
		PropagateRegion(region);
	}
}

void SpotLight::BuildRegionPolyhedron(LightRegion *region) const
{
	// Beyond the first portal the light is a point light cut by the portals.
	if ((region != GetRootRegion()) || (region->GetPlaneCount() < 5))
	{
		PointLight::BuildRegionPolyhedron(region);
		return;
	}

	const Point3D& position = GetWorldPosition();
	const Vector3D& axis = GetWorldTransform()[2];
	Vector4D cap(-axis, Dot(axis, position) + GetRegionRange());
	Vector4D support;
	if ((ZoneRegion::CalculateSupportPlane(region->GetZone(), axis, &support)) && (Dot(support, position) < Dot(cap, position)))
	{
		cap = support;
	}

	// The corners lie on the lines where neighbouring side planes meet: far ones on the cap and, for a light
	// with a core, near ones on the plane behind the light; without a core the lines meet at the light.
	const Vector4D *plane = region->GetPlaneArray();
	bool cored = (GetStaticCoreRadius(GetObject()) > 0.0F);
	Point3D near[4];
	Point3D far[4];
	for (int32 j = 0; j < 4; j++)
	{
		const Vector4D& p1 = plane[j];
		const Vector4D& p2 = plane[(j + 1) & 3];
		if ((!IntersectThreePlanes(p1, p2, cap, &far[j])) || ((cored) && (!IntersectThreePlanes(p1, p2, plane[4], &near[j]))))
		{
			return;
		}

		if (!cored)
		{
			near[j] = position;
		}
	}

	region->SetFaceCount(0);
	if (cored)
	{
		region->AddFace(4, near);
		AddPrismFaces(region, 4, near, far);
		return;
	}

	region->AddFace(4, far);
	for (int32 j = 0; j < 4; j++)
	{
		const Point3D triangle[3] = {position, far[j], far[(j + 1) & 3]};
		region->AddFace(3, triangle);
	}
}
