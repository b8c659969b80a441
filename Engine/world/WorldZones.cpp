#include "world/World.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	bool ZoneHoldsPoint(const Zone *zone, const Point3D& position)
	{
		const ZoneObject *object = zone->GetObject();
		return ((object) && (object->IntersectSphere(zone->GetInverseWorldTransform() * position, 0.0F)));
	}

	// The innermost zone below zone (which must hold the point) that holds it. Transition zones are not entered:
	// the last one met that holds the point is remembered instead.
	Zone *FindInnermostZone(Zone *zone, const Point3D& position, Zone **transitionZone)
	{
		for (ZoneLink<Zone> *link = zone->GetSubzoneList()->First(); link; link = link->Next())
		{
			Zone *subzone = link->GetNode();
			if (!ZoneHoldsPoint(subzone, position))
			{
				continue;
			}

			if (subzone->GetObject()->GetZoneFlags() & kZoneTransition)
			{
				*transitionZone = subzone;
				continue;
			}

			return (FindInnermostZone(subzone, position, transitionZone));
		}

		return (zone);
	}
}

Zone *World::FindZone(const Point3D& position, bool transition) const
{
	if ((!rootNode) || (!ZoneHoldsPoint(rootNode, position)))
	{
		return (nullptr);
	}

	Zone *transitionZone = nullptr;
	Zone *zone = FindInnermostZone(rootNode, position, &transitionZone);
	if ((transitionZone) && (transitionZone->GetOwningZone() == zone))
	{
		return ((transition) ? transitionZone->GetResolvedZone() : transitionZone);
	}

	return (zone);
}
