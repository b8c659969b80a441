#include "controllers/Collider.h"
#include "geometry/Geometry.h"
#include "world/Camera.h"
#include "world/Model.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/Zone.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Kz;

namespace Kz
{
	// The direct subnodes of each crowded zone sorted into a grid of cubic cells by their bounding spheres, for
	// the sweeps of one collider pass: nothing moves while they run, so a sweep that would walk every subnode of
	// a zone visits only those whose cells its own box reaches, in the zone's order.
	class CollisionNodeIndex
	{
		public:

			// A zone with fewer subnodes is walked.
			static constexpr int32 kMinZoneNodeCount = 32;

			// A node or a sweep reaching more cells than this is not sorted into them: the node is tried by every
			// sweep, the sweep walks the zone.
			static constexpr int32 kMaxCellCount = 64;

			// Cells are this many times the typical node's radius.
			static constexpr float kCellsPerRadius = 4.0F;

			// Kept small enough to pack three cell coordinates into 64 bits.
			static constexpr float kMaxCellCoordinate = 1048575.0F;

			// Most sweeps meet fewer nodes than this; one that meets more walks the zone.
			static constexpr int32 kMaxCandidateCount = 256;

			// Rounding and the geometry's tolerances keep a node this much beyond its sphere.
			static constexpr float kMargin = 0.01F;

			struct CellEntry
			{
				uint64		cell;
				int32		order;

				bool operator <(const CellEntry& other) const
				{
					return ((cell < other.cell) || ((cell == other.cell) && (order < other.order)));
				}
			};

			struct ZoneGrid
			{
				const Zone		*zone;
				float			inverseCellSize;
				int32			firstNode;
				int32			firstCell;
				int32			cellCount;
				int32			firstLarge;
				int32			largeCount;
			};

		private:

			bool					activeFlag = false;
			std::vector<ZoneGrid>	zoneGrid;
			std::vector<Node *>		indexedNode;
			std::vector<CellEntry>	cellEntry;
			std::vector<int32>		largeNode;
			std::vector<float>		radius;

			static float CellCoordinate(float x, float inverseCellSize)
			{
				float c = std::floor(x * inverseCellSize);
				return ((c > kMaxCellCoordinate) ? kMaxCellCoordinate : ((c < -kMaxCellCoordinate) ? -kMaxCellCoordinate : c));
			}

			static uint64 CellKey(int32 i, int32 j, int32 k)
			{
				const int32 bias = (int32) kMaxCellCoordinate;
				return (((uint64) (i + bias) << 42) | ((uint64) (j + bias) << 21) | (uint64) (k + bias));
			}

			// The cell range of a box; false when it reaches more than kMaxCellCount cells (or is not finite).
			static bool CellRange(const Point3D& min, const Point3D& max, float inverseCellSize, int32 *low, int32 *high)
			{
				int32 count = 1;
				for (int32 k = 0; k < 3; k++)
				{
					if ((!std::isfinite(min[k])) || (!std::isfinite(max[k])))
					{
						return (false);
					}

					low[k] = (int32) CellCoordinate(min[k], inverseCellSize);
					high[k] = (int32) CellCoordinate(max[k], inverseCellSize);
					count *= high[k] - low[k] + 1;
					if (count > kMaxCellCount)
					{
						return (false);
					}
				}

				return (true);
			}

			void IndexZone(const Zone *zone)
			{
				int32 subnodeCount = 0;
				for (const Node *node = zone->GetFirstSubnode(); node; node = node->Next())
				{
					subnodeCount++;
				}

				if (subnodeCount < kMinZoneNodeCount)
				{
					return;
				}

				int32 firstNode = (int32) indexedNode.size();
				radius.clear();
				for (Node *node = zone->GetFirstSubnode(); node; node = node->Next())
				{
					// What the walk would pass over for good stays out: the subzones and nodes without bounds.
					const BoundingSphere *sphere = node->GetBoundingSphere();
					if ((node->GetNodeType() != kNodeZone) && (sphere))
					{
						indexedNode.push_back(node);
						radius.push_back(sphere->radius);
					}
				}

				int32 count = (int32) indexedNode.size() - firstNode;
				float typical = 0.0F;
				if (count != 0)
				{
					std::nth_element(radius.begin(), radius.begin() + count / 2, radius.end());
					typical = radius[(size_t) (count / 2)];
				}

				float cellSize = (typical > 0.0F) ? typical * kCellsPerRadius : 1.0F;
				ZoneGrid grid = {zone, 1.0F / cellSize, firstNode, (int32) cellEntry.size(), 0, (int32) largeNode.size(), 0};
				for (int32 order = 0; order < count; order++)
				{
					const BoundingSphere *sphere = indexedNode[(size_t) (firstNode + order)]->GetBoundingSphere();
					float r = sphere->radius + kMargin;
					Point3D min = sphere->center - Vector3D(r, r, r);
					Point3D max = sphere->center + Vector3D(r, r, r);
					int32 low[3], high[3];
					if (!CellRange(min, max, grid.inverseCellSize, low, high))
					{
						largeNode.push_back(order);
						continue;
					}

					for (int32 i = low[0]; i <= high[0]; i++)
					{
						for (int32 j = low[1]; j <= high[1]; j++)
						{
							for (int32 k = low[2]; k <= high[2]; k++)
							{
								cellEntry.push_back({CellKey(i, j, k), order});
							}
						}
					}
				}

				grid.cellCount = (int32) cellEntry.size() - grid.firstCell;
				grid.largeCount = (int32) largeNode.size() - grid.firstLarge;
				std::sort(cellEntry.begin() + grid.firstCell, cellEntry.end());
				zoneGrid.push_back(grid);
			}

			void IndexZoneTree(Zone *zone)
			{
				IndexZone(zone);
				for (ZoneLink<Zone> *link = zone->GetSubzoneList()->First(); link; link = link->Next())
				{
					IndexZoneTree(link->GetNode());
				}
			}

		public:

			bool Active(void) const
			{
				return (activeFlag);
			}

			void Build(Zone *root)
			{
				Clear();
				if (root)
				{
					IndexZoneTree(root);
				}

				std::sort(zoneGrid.begin(), zoneGrid.end(), [](const ZoneGrid& a, const ZoneGrid& b)
				{
					return (a.zone < b.zone);
				});

				activeFlag = true;
			}

			void Clear(void)
			{
				activeFlag = false;
				zoneGrid.clear();
				indexedNode.clear();
				cellEntry.clear();
				largeNode.clear();
			}

			// The subnodes of the zone that a sweep through the box may meet, in the zone's order; false when
			// the zone has no grid or the box is too large for it, and the zone is to be walked.
			bool FindNodes(const Zone *zone, const Point3D& min, const Point3D& max, Node **node, int32 *nodeCount) const
			{
				auto grid = std::lower_bound(zoneGrid.begin(), zoneGrid.end(), zone, [](const ZoneGrid& a, const Zone *z)
				{
					return (a.zone < z);
				});

				int32 low[3], high[3];
				if ((grid == zoneGrid.end()) || (grid->zone != zone) || (!CellRange(min, max, grid->inverseCellSize, low, high)))
				{
					return (false);
				}

				int32 order[kMaxCandidateCount];
				int32 count = 0;
				const CellEntry *first = cellEntry.data() + grid->firstCell;
				const CellEntry *last = first + grid->cellCount;
				for (int32 i = low[0]; i <= high[0]; i++)
				{
					for (int32 j = low[1]; j <= high[1]; j++)
					{
						for (int32 k = low[2]; k <= high[2]; k++)
						{
							uint64 key = CellKey(i, j, k);
							for (const CellEntry *e = std::lower_bound(first, last, CellEntry{key, -1}); (e != last) && (e->cell == key); e++)
							{
								if (count == kMaxCandidateCount)
								{
									return (false);
								}

								order[count++] = e->order;
							}
						}
					}
				}

				for (int32 a = 0; a < grid->largeCount; a++)
				{
					if (count == kMaxCandidateCount)
					{
						return (false);
					}

					order[count++] = largeNode[(size_t) (grid->firstLarge + a)];
				}

				std::sort(order, order + count);
				count = (int32) (std::unique(order, order + count) - order);
				for (int32 a = 0; a < count; a++)
				{
					node[a] = indexedNode[(size_t) (grid->firstNode + order[a])];
				}

				*nodeCount = count;
				return (true);
			}
	};
}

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
		const Node			*excludedTree;
		bool				colliders;

		CollisionData		*data;
		bool				hit;
		CollisionState		state;

		// The collider pass's index of the zones' subnodes, or null.
		const CollisionNodeIndex	*index;

		Point3D GetShortenedEnd(void) const
		{
			return (start + (end - start) * data->parameter);
		}
	};

	// A node's geometry can lie this much beyond its bounding sphere by rounding and the faces' tolerances.
	constexpr float kSphereMargin = 0.001F;

	// Whether the motion, up to the best contact so far, passes within the node's bounds grown by the radius.
	// The bounding sphere encloses the node's whole subtree, and a contact lies on that part of the motion: the
	// rest of the line through it cannot be met.
	bool SegmentReachesSphere(const WorldSweep *sweep, const BoundingSphere *sphere)
	{
		Vector3D d = sweep->GetShortenedEnd() - sweep->start;
		Vector3D q = sphere->center - sweep->start;
		float r = sphere->radius + sweep->radius + kSphereMargin;
		float d2 = Dot(d, d);
		float t = (d2 > 0.0F) ? std::min(std::max(Dot(q, d) / d2, 0.0F), 1.0F) : 0.0F;
		Vector3D w = q - d * t;
		return (Dot(w, w) < r * r);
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
		if ((node == sweep->excludedTree) || (node->GetNodeType() == kNodeZone) || (node->GetNodeFlags() & Node::kNodeDisabled) || (!sphere) || (!SegmentReachesSphere(sweep, sphere)))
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

	// The zone's subnodes that the index finds near the motion, in the zone's order, which is the order of the
	// walk; false when the zone is to be walked.
	bool SearchIndexedZone(WorldSweep *sweep, const Zone *zone)
	{
		if (!sweep->index)
		{
			return (false);
		}

		Point3D end = sweep->GetShortenedEnd();
		float r = sweep->radius + CollisionNodeIndex::kMargin;
		Point3D min, max;
		for (int32 k = 0; k < 3; k++)
		{
			min[k] = std::min(sweep->start[k], end[k]) - r;
			max[k] = std::max(sweep->start[k], end[k]) + r;
		}

		Node *node[CollisionNodeIndex::kMaxCandidateCount];
		int32 count;
		if (!sweep->index->FindNodes(zone, min, max, node, &count))
		{
			return (false);
		}

		for (int32 a = 0; a < count; a++)
		{
			SearchNode(sweep, node[a]);
		}

		return (true);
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
		if (!SearchIndexedZone(sweep, zone))
		{
			for (Node *subnode = zone->GetFirstSubnode(); subnode; subnode = subnode->Next())
			{
				SearchNode(sweep, subnode);
			}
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

	void StartSweep(WorldSweep *sweep, const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data, const CollisionNodeIndex *index)
	{
		sweep->index = ((index) && (index->Active())) ? index : nullptr;
		sweep->start = start;
		sweep->end = end;
		sweep->radius = radius;
		sweep->kind = kind;
		sweep->excluded = nullptr;
		sweep->excludedTree = nullptr;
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

bool World::DetectCollision(const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data, const Node *excludedTree) const
{
	if ((start == end) || (!rootNode))
	{
		return (false);
	}

	WorldSweep sweep;
	StartSweep(&sweep, start, end, radius, kind, data, collisionIndex);
	sweep.excludedTree = excludedTree;
	return (RunSweep(&sweep, rootNode, radius));
}

bool World::DetectCapsuleCollision(const Point3D& position, const Vector3D& axis, float radius, const Vector3D& motion, uint32 kind, CollisionData *data, const Node *excludedTree) const
{
	if ((SquaredMagnitude(motion) == 0.0F) || (!rootNode))
	{
		return (false);
	}

	// The zones and nodes are pruned by the capsule's bounding sphere moving with it.
	WorldSweep sweep;
	Point3D center = position + axis * 0.5F;
	StartSweep(&sweep, center, center + motion, Magnitude(axis) * 0.5F + radius, kind, data, collisionIndex);
	sweep.capsule = true;
	sweep.capsuleStart = position;
	sweep.capsuleAxis = axis;
	sweep.capsuleRadius = radius;
	sweep.excludedTree = excludedTree;
	return (RunSweep(&sweep, rootNode, radius));
}

CollisionState World::QueryWorld(const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data, const Collider *excluded)
{
	if ((start == end) || (!rootNode))
	{
		return (kCollisionStateNone);
	}

	WorldSweep sweep;
	StartSweep(&sweep, start, end, radius, kind, data, collisionIndex);
	sweep.excluded = excluded;
	sweep.colliders = true;
	return ((RunSweep(&sweep, rootNode, radius)) ? sweep.state : kCollisionStateNone);
}

void World::BuildCollisionIndex(void)
{
	if (!collisionIndex)
	{
		collisionIndex = new CollisionNodeIndex;
	}

	collisionIndex->Build(rootNode);
}

void World::ClearCollisionIndex(void)
{
	if (collisionIndex)
	{
		collisionIndex->Clear();
	}
}

void World::DeleteCollisionIndex(void)
{
	delete collisionIndex;
	collisionIndex = nullptr;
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
