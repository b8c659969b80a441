#include "controllers/Collider.h"
#include "core/JobMgr.h"
#include "effects/PanelEffect.h"
#include "geometry/Geometry.h"
#include "world/Interactor.h"
#include "world/World.h"
#include "world/Zone.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Kz;

namespace
{
	// Boxes that touch within this distance count as overlapping.
	constexpr float kOverlapTolerance = 0.00001F;

	// Fewer geometry sweeps walk the zones faster than the zones are indexed.
	constexpr int32 kMinIndexedColliderCount = 4;

	// How far ahead the pass's walks over the colliders fetch them.
	constexpr int32 kColliderFetchDistance = 4;

	// Fewer colliders share one strip: the strips would cost more than they save.
	constexpr int32 kMinStripColliderCount = 32;

	// A collider with its swept box, copied out of it so that the broad phase reads consecutive memory.
	struct ColliderBox
	{
		Point3D		minimum;
		Point3D		maximum;
		Collider	*collider;
	};

	bool Overlap(const ColliderBox& a, const ColliderBox& b, int32 axis)
	{
		return ((a.maximum[axis] > b.minimum[axis] - kOverlapTolerance) && (b.maximum[axis] > a.minimum[axis] - kOverlapTolerance));
	}

	// Sorts the boxes by minimum x, keeping equal ones in their order. The colliders come in last frame's order,
	// so that the boxes are nearly sorted and an insertion sort takes a few moves per box; past a budget of
	// moves (a new crowd, a reshuffle) a merge sort finishes the work. Both sorts are stable, so the order is
	// the same either way.
	void SortColliderBoxes(ColliderBox *box, int32 count)
	{
		int32 budget = count * 8;
		for (int32 i = 1; i < count; i++)
		{
			ColliderBox b = box[i];
			int32 j = i;
			for (; (j > 0) && (b.minimum.x < box[j - 1].minimum.x); j--)
			{
				box[j] = box[j - 1];
			}

			box[j] = b;
			budget -= i - j;
			if (budget < 0)
			{
				std::stable_sort(box, box + count, [](const ColliderBox& a, const ColliderBox& b)
				{
					return (a.minimum.x < b.minimum.x);
				});

				return;
			}
		}
	}
}

namespace Kz
{
	// The colliders of one pass, taken from the list once: the steps of the pass walk these arrays, whose
	// addresses the processor fetches ahead, where each step over the list would wait for every link in turn.
	class ColliderPassBuffer
	{
		public:

			// The colliders in the list's order, then with their boxes sorted for the pair tests.
			std::vector<ColliderBox>	box;

			// The strips across y: the first strip of each box, where each strip's boxes start in the entry
			// array, and the boxes of each strip in the order of the boxes.
			std::vector<int32>			firstStrip;
			std::vector<int32>			stripStart;
			std::vector<int32>			stripEntry;

			// The pairs that overlap, grouped by their first box: where each box's later boxes start in the
			// partner array.
			std::vector<std::pair<int32, int32>>	pair;
			std::vector<int32>			partnerStart;
			std::vector<int32>			partner;
	};
}

namespace
{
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

void World::FindColliderPairs(ColliderPassBuffer *buffer)
{
	int32 n = (int32) buffer->box.size();
	ColliderBox *box = buffer->box.data();
	SortColliderBoxes(box, n);

	// The boxes go into strips across y a few boxes high, each box into every strip it reaches. Within a strip,
	// sorted by the boxes' minimum x, each box is swept forward over the boxes that start before it ends, so no
	// overlapping pair is skipped, however long one box is, and a box meets only its neighbours in y instead
	// of every box of its column. A pair is taken in the first strip that both boxes reach.
	float low = K::infinity;
	float high = K::minus_infinity;
	float height = 0.0F;
	for (int32 i = 0; i < n; i++)
	{
		low = std::min(low, box[i].minimum.y - kOverlapTolerance);
		high = std::max(high, box[i].maximum.y);
		height += box[i].maximum.y - box[i].minimum.y + kOverlapTolerance;
	}

	// Strips twice the mean height, never more than a quarter as many as the boxes, so that a box reaching
	// across them all costs no more than a quarter of a pass.
	int32 stripCount = 1;
	float span = high - low;
	if ((n >= kMinStripColliderCount) && (std::isfinite(span)) && (height > 0.0F))
	{
		float strips = span / (height * 2.0F / (float) n);
		stripCount = (int32) std::min(strips, (float) (n / 4)) + 1;
	}

	std::vector<int32>& firstStrip = buffer->firstStrip;
	std::vector<int32>& stripStart = buffer->stripStart;
	std::vector<int32>& stripEntry = buffer->stripEntry;
	firstStrip.resize((size_t) n);
	stripStart.assign((size_t) stripCount + 1, 0);
	float scale = (stripCount > 1) ? (float) stripCount / span : 0.0F;
	auto strip = [&](float y) -> int32
	{
		// Also the first strip for a box that is not finite: it overlaps nothing.
		float s = (y - low) * scale;
		if (!(s >= 1.0F))
		{
			return (0);
		}

		return ((s >= (float) (stripCount - 1)) ? stripCount - 1 : (int32) s);
	};

	for (int32 i = 0; i < n; i++)
	{
		int32 first = strip(box[i].minimum.y - kOverlapTolerance);
		int32 last = strip(box[i].maximum.y);
		firstStrip[(size_t) i] = first;
		for (int32 k = first; k <= last; k++)
		{
			stripStart[(size_t) k + 1]++;
		}
	}

	for (int32 k = 0; k < stripCount; k++)
	{
		stripStart[(size_t) k + 1] += stripStart[(size_t) k];
	}

	stripEntry.resize((size_t) stripStart[(size_t) stripCount]);
	std::vector<int32>& partnerStart = buffer->partnerStart;
	partnerStart.assign((size_t) n + 1, 0);
	{
		// The cursor of each strip starts where the strip's entries start.
		std::vector<int32>& cursor = buffer->partner;
		cursor.assign(stripStart.begin(), stripStart.end() - 1);
		for (int32 i = 0; i < n; i++)
		{
			int32 last = strip(box[i].maximum.y);
			for (int32 k = firstStrip[(size_t) i]; k <= last; k++)
			{
				stripEntry[(size_t) cursor[(size_t) k]++] = i;
			}
		}
	}

	std::vector<std::pair<int32, int32>>& pair = buffer->pair;
	pair.clear();
	for (int32 k = 0; k < stripCount; k++)
	{
		const int32 *entry = stripEntry.data() + stripStart[(size_t) k];
		int32 count = stripStart[(size_t) k + 1] - stripStart[(size_t) k];
		for (int32 a = 0; a < count; a++)
		{
			int32 i = entry[a];
			const ColliderBox& b = box[i];
			float reach = b.maximum.x + kOverlapTolerance;
			for (int32 c = a + 1; (c < count) && (box[entry[c]].minimum.x < reach); c++)
			{
				int32 j = entry[c];
				if ((std::max(firstStrip[(size_t) i], firstStrip[(size_t) j]) == k) && (Overlap(b, box[j], 1)) && (Overlap(b, box[j], 2)))
				{
					pair.emplace_back(i, j);
					partnerStart[(size_t) i + 1]++;
				}
			}
		}
	}

	// The pairs are tested in the order of the boxes: each box's in turn, with the boxes after it in order.
	for (int32 i = 0; i < n; i++)
	{
		partnerStart[(size_t) i + 1] += partnerStart[(size_t) i];
	}

	std::vector<int32>& partner = buffer->partner;
	partner.resize(pair.size());
	{
		std::vector<int32>& cursor = buffer->firstStrip;
		cursor.assign(partnerStart.begin(), partnerStart.end() - 1);
		for (const std::pair<int32, int32>& p : pair)
		{
			partner[(size_t) cursor[(size_t) p.first]++] = p.second;
		}
	}

	for (int32 i = 0; i < n; i++)
	{
		int32 *first = partner.data() + partnerStart[(size_t) i];
		int32 *last = partner.data() + partnerStart[(size_t) i + 1];
		std::sort(first, last);
		for (const int32 *j = first; j != last; j++)
		{
			if (box[i].collider->CollidesWith(box[*j].collider))
			{
				box[i].collider->DetectColliderCollision(box[*j].collider);
			}
		}
	}
}

void World::DeleteColliderPassBuffer(void)
{
	delete colliderPassBuffer;
	colliderPassBuffer = nullptr;
}

void World::ProcessColliders(void)
{
	if (!colliderPassBuffer)
	{
		colliderPassBuffer = new ColliderPassBuffer;
	}

	std::vector<ColliderBox>& box = colliderPassBuffer->box;
	box.clear();
	for (Collider *c = colliderList.First(); c; c = c->GetNextCollider())
	{
		box.push_back({Point3D(), Point3D(), c});
	}

	// The index pays for itself once a few sweeps share it.
	int32 count = (int32) box.size();
	int32 sweepCount = 0;
	for (int32 i = 0; (i < count) && (sweepCount < kMinIndexedColliderCount); i++)
	{
		sweepCount += ((box[(size_t) i].collider->GetCollisionExclusionMask() & kColliderGeometryInhibit) == 0);
	}

	if (sweepCount >= kMinIndexedColliderCount)
	{
		BuildCollisionIndex();
	}

	// A lone collider has no box to sort. The others' boxes are taken while each collider is at hand: they
	// depend on its own position and motion alone, which no geometry sweep changes.
	bool pairs = (count > 1);
	for (int32 i = 0; i < count; i++)
	{
		// The colliders lie apart in memory: the next few are fetched while this one works.
		if (i + kColliderFetchDistance < count)
		{
			__builtin_prefetch(box[(size_t) (i + kColliderFetchDistance)].collider);
		}

		ColliderBox& b = box[(size_t) i];
		Collider *c = b.collider;
		c->DetectGeometryCollision(this);
		if (pairs)
		{
			c->CalculateExtents();
			b.minimum = c->GetColliderMinimum();
			b.maximum = c->GetColliderMaximum();
		}
	}

	ClearCollisionIndex();
	if (pairs)
	{
		FindColliderPairs(colliderPassBuffer);
	}

	// Each collider leaves a list of those still to travel before it travels: one that deletes another
	// collider's node takes that collider out of the list with it. They travel in the order of the pair tests
	// and stay in the collider list in that order.
	List<Collider> pending;
	for (int32 i = 0; i < count; i++)
	{
		if (i + kColliderFetchDistance < count)
		{
			__builtin_prefetch(box[(size_t) (i + kColliderFetchDistance)].collider);
		}

		pending.Append(box[(size_t) i].collider);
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
