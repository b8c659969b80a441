#include "controllers/Collider.h"
#include "core/JobMgr.h"
#include "effects/PanelEffect.h"
#include "geometry/Geometry.h"
#include "world/Interactor.h"
#include "world/World.h"
#include "world/Zone.h"

#include <algorithm>

using namespace Kz;

namespace
{
	// Boxes that touch within this distance count as overlapping.
	constexpr float kOverlapTolerance = 0.00001F;

	// Fewer geometry sweeps walk the zones faster than the zones are indexed.
	constexpr int32 kMinIndexedColliderCount = 4;

	bool Overlap(const Collider *a, const Collider *b, int32 axis)
	{
		return ((a->GetColliderMaximum()[axis] > b->GetColliderMinimum()[axis] - kOverlapTolerance) && (b->GetColliderMaximum()[axis] > a->GetColliderMinimum()[axis] - kOverlapTolerance));
	}

	// The best interactive hit of one probe so far.
	struct InteractionSearch
	{
		Point3D		start;
		Point3D		end;
		float		parameter;
		Node		*node;
		Point3D		position;
	};

	Point3D ShortenedEnd(const InteractionSearch *search)
	{
		return (search->start + (search->end - search->start) * search->parameter);
	}

	bool LineReachesSphere(const InteractionSearch *search, const BoundingSphere *sphere)
	{
		Vector3D d = search->end - search->start;
		Vector3D q = search->start - sphere->center;
		float dq = Dot(d, q);
		return (dq * dq - (Dot(q, q) - sphere->radius * sphere->radius) * Dot(d, d) > 0.0F);
	}

	bool Interactive(const Node *node)
	{
		const Property *property = node->GetProperty('INTR');
		return ((property) && (!(property->GetPropertyFlags() & Property::kPropertyDisabled)));
	}

	void SearchInteractionNode(InteractionSearch *search, Node *node)
	{
		const BoundingSphere *sphere = node->GetBoundingSphere();
		if ((node->GetNodeType() == kNodeZone) || (node->GetNodeFlags() & Node::kNodeDisabled) || (!sphere) || (!LineReachesSphere(search, sphere)))
		{
			return;
		}

		if (node->GetNodeType() == kNodeGeometry)
		{
			// Plain geometry shortens the probe too, so that it hides what lies behind it.
			const GeometryObject *object = static_cast<Geometry *>(node)->GetGeometryObject();
			ContactData contact;
			if ((object) && (!(object->GetCollisionExclusionMask() & kCollisionInteraction)))
			{
				const Transformable *transformable = (object->GetGeometrySpace() == kGeometrySpaceWorld) ? nullptr : node;
				if ((object->DetectCollision(search->start, search->end, 0.0F, transformable, &contact)) && (contact.parameter < search->parameter))
				{
					search->parameter = contact.parameter;
					search->node = (Interactive(node)) ? node : nullptr;
					search->position = contact.position;
				}
			}
		}

		else if ((node->GetNodeType() == kNodeEffect) && (static_cast<Effect *>(node)->GetEffectType() == kEffectPanel) && (Interactive(node)))
		{
			// A panel is hit where the probe crosses its rectangle from the front.
			float t = 0.0F;
			if ((static_cast<PanelEffect *>(node)->IntersectWorldSegment(search->start, ShortenedEnd(search), &t)))
			{
				Point3D end = ShortenedEnd(search);
				search->position = search->start + (end - search->start) * t;
				search->parameter *= t;
				search->node = node;
			}
		}

		for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			SearchInteractionNode(search, subnode);
		}
	}

	void SearchInteractionZone(InteractionSearch *search, Zone *zone)
	{
		const ZoneObject *object = zone->GetObject();
		const Transform4D& inverse = zone->GetInverseWorldTransform();
		if ((!object) || (!object->IntersectSegment(inverse * search->start, inverse * ShortenedEnd(search), 0.0F)))
		{
			return;
		}

		for (Node *subnode = zone->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			SearchInteractionNode(search, subnode);
		}

		for (ZoneLink<Zone> *link = zone->GetSubzoneList()->First(); link; link = link->Next())
		{
			SearchInteractionZone(search, link->GetNode());
		}
	}
}

Interactor::Interactor() : contactPoint(0.0F, 0.0F, 0.0F), probeStart(0.0F, 0.0F, 0.0F), probeEnd(0.0F, 0.0F, 0.0F)
{
}

Interactor::~Interactor()
{
}

Node *Interactor::GetEngagedNode(void) const
{
	return (static_cast<Node *>(engagedNode.GetTarget()));
}

void Interactor::HandleInteractionEvent(InteractionEventType type, Node *node, const Point3D *point)
{
	switch (type)
	{
		case kInteractionEventEngage:

			engagedNode.SetTarget(node);
			contactPoint = *point;
			break;

		case kInteractionEventDisengage:

			engagedNode.SetTarget(nullptr);
			break;

		case kInteractionEventTrack:

			contactPoint = *point;
			break;

		default:

			break;
	}
}

void World::AddInteractor(Interactor *interactor)
{
	interactorList.Append(interactor);
}

void World::AddWorldJob(ExtendedJob *job)
{
	worldJobList.Append(job);
}

void World::FinishWorldJobs(void)
{
	for (ExtendedJob *job = worldJobList.First(); job; job = worldJobList.First())
	{
		worldJobList.Remove(job);
		JobMgr::FinishJob(job);
		job->Complete();
	}
}

void World::AddCollider(Collider *collider)
{
	colliderList.Append(collider);
}

void World::ProcessColliders(void)
{
	// The index pays for itself once a few sweeps share it.
	int32 sweepCount = 0;
	for (const Collider *collider = colliderList.First(); (collider) && (sweepCount < kMinIndexedColliderCount); collider = collider->GetNextCollider())
	{
		sweepCount += ((collider->GetCollisionExclusionMask() & kColliderGeometryInhibit) == 0);
	}

	if (sweepCount >= kMinIndexedColliderCount)
	{
		BuildCollisionIndex();
	}

	for (Collider *collider = colliderList.First(); collider; collider = collider->GetNextCollider())
	{
		collider->DetectGeometryCollision(this);
	}

	ClearCollisionIndex();

	int32 count = colliderList.GetElementCount();
	if (count == 0)
	{
		return;
	}

	if (count > 1)
	{
		Array<Collider *> order(count);
		order.SetElementCount(count);
		Collider **collider = order;
		int32 n = 0;
		for (Collider *c = colliderList.First(); c; c = c->GetNextCollider())
		{
			c->CalculateExtents();
			collider[n++] = c;
		}

		// Sorted by the boxes' minimum x, every pair whose boxes overlap on all three axes is found by sweeping
		// each box forward over the boxes that start before it ends, so no overlapping pair is skipped, however
		// long one box is.
		std::stable_sort(collider, collider + n, [](const Collider *a, const Collider *b)
		{
			return (a->GetColliderMinimum().x < b->GetColliderMinimum().x);
		});

		for (int32 i = 0; i < n; i++)
		{
			float reach = collider[i]->GetColliderMaximum().x + kOverlapTolerance;
			for (int32 j = i + 1; (j < n) && (collider[j]->GetColliderMinimum().x < reach); j++)
			{
				if ((Overlap(collider[i], collider[j], 1)) && (Overlap(collider[i], collider[j], 2)) && (collider[i]->CollidesWith(collider[j])))
				{
					collider[i]->DetectColliderCollision(collider[j]);
				}
			}
		}

		for (int32 i = 0; i < n; i++)
		{
			colliderList.Append(collider[i]);
		}
	}

	// Each collider leaves a list of those still to travel before it travels: one that deletes another
	// collider's node takes that collider out of the list with it.
	List<Collider> pending;
	while (Collider *c = colliderList.First())
	{
		pending.Append(c);
	}

	while (Collider *c = pending.First())
	{
		colliderList.Append(c);
		c->Travel();
	}
}

void World::Interact(void)
{
	// The next interactor is taken first: a handler may take its interactor out of the list.
	Interactor *interactor = interactorList.First();
	while (interactor)
	{
		Interactor *next = interactor->Next();
		InteractionSearch search = {interactor->GetProbeStart(), interactor->GetProbeEnd(), 1.0F, nullptr, Point3D(0.0F, 0.0F, 0.0F)};
		if ((rootNode) && (search.start != search.end))
		{
			SearchInteractionZone(&search, rootNode);
		}

		Node *engaged = interactor->GetEngagedNode();
		if (search.node)
		{
			Point3D point = search.node->GetInverseWorldTransform() * search.position;
			if (search.node == engaged)
			{
				interactor->HandleInteractionEvent(kInteractionEventTrack, search.node, &point);
			}
			else
			{
				if (engaged)
				{
					interactor->HandleInteractionEvent(kInteractionEventDisengage, engaged, nullptr);
				}

				interactor->HandleInteractionEvent(kInteractionEventEngage, search.node, &point);
			}
		}
		else if (engaged)
		{
			interactor->HandleInteractionEvent(kInteractionEventDisengage, engaged, nullptr);
		}

		interactor = next;
	}
}
