#include "controllers/Collider.h"
#include "geometry/Geometry.h"
#include "world/Camera.h"
#include "world/Model.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	// What the walk of one query carries: the motion, the best contact so far and what it met.
	struct WorldSweep
	{
		// A sphere: start and end. A capsule: the start of its bounding sphere's centre and that centre moved
		// by the whole motion, with the capsule's own data beside.
		Point3D				start;
		Point3D				end;
		float				radius;

		bool				capsule;
		Point3D				capsuleStart;
		Vector3D			capsuleAxis;
		float				capsuleRadius;

		uint32				kind;
		const Collider		*excluded;
		bool				colliders;

		CollisionData		*data;
		bool				hit;
		CollisionState		state;

		Point3D GetShortenedEnd(void) const
		{
			return (start + (end - start) * data->parameter);
		}
	};

	// Whether the infinite line through the motion passes within the node's bounds grown by the radius. The
	// bounding sphere encloses the node's whole subtree.
	bool LineReachesSphere(const WorldSweep *sweep, const BoundingSphere *sphere)
	{
		Vector3D d = sweep->end - sweep->start;
		Vector3D q = sweep->start - sphere->center;
		float r = sphere->radius + sweep->radius;
		float dq = Dot(d, q);
		return (dq * dq - (Dot(q, q) - r * r) * Dot(d, d) > 0.0F);
	}

	// Takes a contact found along the part of the motion still open (up to the current parameter) when it is
	// strictly earlier.
	bool TakeContact(WorldSweep *sweep, const ContactData& contact, float scale)
	{
		float parameter = contact.parameter * scale;
		if (!(parameter < sweep->data->parameter))
		{
			return (false);
		}

		CollisionData *data = sweep->data;
		data->parameter = parameter;
		data->position = contact.position;
		data->normal = contact.normal;
		data->geometryWord = contact.geometryWord;
		sweep->hit = true;
		return (true);
	}

	void TestGeometry(WorldSweep *sweep, Geometry *geometry)
	{
		const GeometryObject *object = geometry->GetGeometryObject();
		if ((!object) || (object->GetCollisionExclusionMask() & sweep->kind))
		{
			return;
		}

		// Vertex data kept in world space needs no transform.
		const Transformable *transformable = (object->GetGeometrySpace() == kGeometrySpaceWorld) ? nullptr : geometry;
		float scale = sweep->data->parameter;
		ContactData contact;
		bool met;
		if (sweep->capsule)
		{
			Vector3D motion = (sweep->end - sweep->start) * scale;
			met = object->DetectCapsuleCollision(sweep->capsuleStart, sweep->capsuleAxis, sweep->capsuleRadius, motion, transformable, &contact);
		}
		else
		{
			met = object->DetectCollision(sweep->start, sweep->GetShortenedEnd(), sweep->radius, transformable, &contact);
		}

		if ((met) && (TakeContact(sweep, contact, scale)))
		{
			sweep->data->hitNode = geometry;
			sweep->data->hitCollider = nullptr;
			sweep->state = kCollisionStateGeometry;
		}
	}

	void TestCollider(WorldSweep *sweep, Node *model)
	{
		Controller *controller = model->GetController();
		if ((!controller) || (controller->GetBaseControllerType() != kControllerCollider))
		{
			return;
		}

		Collider *collider = static_cast<Collider *>(controller);
		if ((collider == sweep->excluded) || (collider->GetCollisionExclusionMask() & sweep->kind))
		{
			return;
		}

		float scale = sweep->data->parameter;
		ContactData contact;
		if ((collider->DetectCollision(sweep->start, sweep->GetShortenedEnd(), sweep->radius, &contact)) && (TakeContact(sweep, contact, scale)))
		{
			sweep->data->hitNode = model;
			sweep->data->hitCollider = collider;
			sweep->state = kCollisionStateCollider;
		}
	}

	// The node and its subtree, without the zones below (the zone walk reaches them).
	void SearchNode(WorldSweep *sweep, Node *node)
	{
		const BoundingSphere *sphere = node->GetBoundingSphere();
		if ((node->GetNodeType() == kNodeZone) || (node->GetNodeFlags() & Node::kNodeDisabled) || (!sphere) || (!LineReachesSphere(sweep, sphere)))
		{
			return;
		}

		Type type = node->GetNodeType();
		if (type == kNodeGeometry)
		{
			TestGeometry(sweep, static_cast<Geometry *>(node));
		}
		else if ((type == kNodeModel) && (sweep->colliders))
		{
			TestCollider(sweep, node);
		}

		for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			SearchNode(sweep, subnode);
		}
	}

	// The zone, when its shape meets the motion up to the best contact so far, then its subzones.
	void SearchZone(WorldSweep *sweep, Zone *zone)
	{
		const ZoneObject *object = zone->GetObject();
		const Transform4D& inverse = zone->GetInverseWorldTransform();
		if ((!object) || (!object->IntersectSegment(inverse * sweep->start, inverse * sweep->GetShortenedEnd(), sweep->radius)))
		{
			return;
		}

		bool found = sweep->hit;
		sweep->hit = false;
		for (Node *subnode = zone->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			SearchNode(sweep, subnode);
		}

		if (sweep->hit)
		{
			sweep->data->hitZone = zone;
		}

		sweep->hit |= found;
		for (ZoneLink<Zone> *link = zone->GetSubzoneList()->First(); link; link = link->Next())
		{
			SearchZone(sweep, link->GetNode());
		}
	}

	void StartSweep(WorldSweep *sweep, const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data)
	{
		sweep->start = start;
		sweep->end = end;
		sweep->radius = radius;
		sweep->kind = kind;
		sweep->excluded = nullptr;
		sweep->colliders = false;
		sweep->capsule = false;
		sweep->data = data;
		sweep->hit = false;
		sweep->state = kCollisionStateNone;
		data->parameter = 1.0F;
		data->geometryWord = kNoContactTriangle;
		data->hitNode = nullptr;
		data->hitCollider = nullptr;
		data->hitZone = nullptr;
	}

	// Walks the zones from the root; on a hit the normal is made unit length and the position moved from the
	// centre of the shape that met something to the surface it met.
	bool RunSweep(WorldSweep *sweep, Zone *root, float radius)
	{
		SearchZone(sweep, root);
		if (!sweep->hit)
		{
			return (false);
		}

		CollisionData *data = sweep->data;
		data->normal.Normalize();
		data->position -= data->normal * radius;
		return (true);
	}

	// The zones the enumeration is inside of, innermost first, so that none is entered twice.
	struct ZoneVisit
	{
		const Zone			*zone;
		const ZoneVisit		*outer;
	};

	bool Visiting(const ZoneVisit *visit, const Zone *zone)
	{
		for (; visit; visit = visit->outer)
		{
			if (visit->zone == zone)
			{
				return (true);
			}
		}

		return (false);
	}

	bool SpheresMeet(const BoundingSphere *sphere, const Point3D& center, float radius)
	{
		float r = sphere->radius + radius;
		return (r * r > SquaredMagnitude(sphere->center - center));
	}

	EnumerationResult EnumerateZone(Zone *zone, Type type, const Point3D& center, float radius, NodeEnumerationProc *proc, void *cookie, const ZoneVisit *outer)
	{
		EnumerationResult result = zone->EnumerateNodes(type, center, radius, proc, cookie);
		if (result == kEnumerateTerminate)
		{
			return (kEnumerateTerminate);
		}

		const ZoneVisit visit = {zone, outer};
		for (ZoneLink<Portal> *link = zone->GetPortalList()->First(); link; link = link->Next())
		{
			Portal *portal = link->GetNode();
			Zone *destination = portal->GetConnectedZone();
			const BoundingSphere *sphere = portal->GetBoundingSphere();
			if ((portal->GetNodeFlags() & Node::kNodeDisabled) || (!destination) || (!sphere) || (Visiting(&visit, destination)))
			{
				continue;
			}

			float m = Dot(portal->GetWorldPlane(), center);
			if ((m >= 0.0F) && (m < radius) && (SpheresMeet(sphere, center, radius)))
			{
				result = EnumerateZone(destination, type, center, radius, proc, cookie, &visit);
				if (result == kEnumerateTerminate)
				{
					return (kEnumerateTerminate);
				}
			}
		}

		for (Bond *bond = zone->GetTransitionBondList()->First(); bond; bond = bond->Next())
		{
			Zone *transition = static_cast<Zone *>(bond->GetNode());
			const BoundingSphere *sphere = transition->GetBoundingSphere();
			if ((!Visiting(&visit, transition)) && (sphere) && (SpheresMeet(sphere, center, radius)))
			{
				result = EnumerateZone(transition, type, center, radius, proc, cookie, &visit);
				if (result == kEnumerateTerminate)
				{
					break;
				}
			}
		}

		return (result);
	}
}

bool World::DetectCollision(const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data) const
{
	if ((start == end) || (!rootNode))
	{
		return (false);
	}

	WorldSweep sweep;
	StartSweep(&sweep, start, end, radius, kind, data);
	return (RunSweep(&sweep, rootNode, radius));
}

bool World::DetectCapsuleCollision(const Point3D& position, const Vector3D& axis, float radius, const Vector3D& motion, uint32 kind, CollisionData *data) const
{
	if ((SquaredMagnitude(motion) == 0.0F) || (!rootNode))
	{
		return (false);
	}

	// The zones and nodes are pruned by the capsule's bounding sphere moving with it.
	WorldSweep sweep;
	Point3D center = position + axis * 0.5F;
	StartSweep(&sweep, center, center + motion, Magnitude(axis) * 0.5F + radius, kind, data);
	sweep.capsule = true;
	sweep.capsuleStart = position;
	sweep.capsuleAxis = axis;
	sweep.capsuleRadius = radius;
	return (RunSweep(&sweep, rootNode, radius));
}

CollisionState World::QueryWorld(const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data, const Collider *excluded)
{
	if ((start == end) || (!rootNode))
	{
		return (kCollisionStateNone);
	}

	WorldSweep sweep;
	StartSweep(&sweep, start, end, radius, kind, data);
	sweep.excluded = excluded;
	sweep.colliders = true;
	return ((RunSweep(&sweep, rootNode, radius)) ? sweep.state : kCollisionStateNone);
}

Property *World::FindAcousticsProperty(const Point3D& position) const
{
	const FrustumCamera *camera = GetCamera();
	CollisionData data;
	if ((!camera) || (!DetectCollision(position, camera->GetWorldPosition(), 0.0F, kCollisionSound, &data)))
	{
		return (nullptr);
	}

	return (data.hitNode->GetProperty('ACST'));
}

EnumerationResult World::EnumerateZoneNodes(Zone *zone, Type type, const Point3D& center, float radius, NodeEnumerationProc *proc, void *cookie)
{
	return (EnumerateZone(zone, type, center, radius, proc, cookie, nullptr));
}
