/*
 * Cuts work on what is far from the camera, in two separate ways. InitSectors builds sectors from
 * the markers directly below the root node, and ProcessSectors moves them between sectorList[0],
 * in use, and sectorList[1], hidden, by horizontal distance, testing the geometry of sectors in
 * use one by one. InitControllerTestList gathers controllers from the whole node tree, and
 * ProcessControllerTest wakes them or puts them to sleep. The Init methods fill the lists that the
 * Process methods walk, so they must run first.
 */
#include "controllers/Controller.h"
#include "core/Engine.h"
#include "core/StringTable.h"
#include "geometry/Geometry.h"
#include "interface/InterfaceMgr.h"
#include "world/Camera.h"
#include "world/Marker.h"
#include "world/Sector.h"
#include "world/Trigger.h"
#include "world/World.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		// Controllers of this application type are woken and put to sleep by the sectors, not the test list.
		kControllerSectorWoken		= 'dcol'
	};

	// The range when the engine's strings do not give one, as the shipped strings do.
	constexpr float kDefaultControllerTestRange = 100.0F;

	// Leaves z out, so height never counts: from (0, 0, 0) to (3, 4, 100) the result is 5.
	float HorizontalDistance(const Point3D& a, const Point3D& b)
	{
		float dx = a.x - b.x;
		float dy = a.y - b.y;
		return (Sqrt(dx * dx + dy * dy));
	}

	void SetSectorHidden(Node *node, bool hidden)
	{
		uint32 flags = node->GetNodeFlags();
		node->SetNodeFlags((hidden) ? flags | Node::kNodeSectorHidden : flags & ~Node::kNodeSectorHidden);
	}

	// Shows or hides each geometry of an active sector by its own visibility distance, waking or putting to sleep
	// its sector-woken controller when that changes.
	void UpdateGeometryEntries(Sector *sector, const Point3D& camera)
	{
		for (VisibilityEntry *entry = sector->GetGeometryVisibilityList()->First(); entry; entry = entry->Next())
		{
			Node *node = entry->GetNode();
			if ((!node) || (node->GetNodeFlags() & Node::kNodeDisabled))
			{
				continue;
			}

			const BoundingSphere *sphere = node->GetBoundingSphere();
			const Point3D& position = (sphere) ? sphere->center : node->GetWorldPosition();
			bool visible = (entry->GetVisibilityDistance() >= HorizontalDistance(position, camera));
			bool hidden = ((node->GetNodeFlags() & Node::kNodeSectorHidden) != 0);
			// The two differ when the node is already in the right state: visible and not hidden,
			// or too far and hidden. Skipping it keeps Wake and Sleep to real changes.
			if (visible != hidden)
			{
				continue;
			}

			SetSectorHidden(node, !visible);
			Controller *controller = node->GetController();
			if ((controller) && (controller->GetControllerType() == kControllerSectorWoken))
			{
				if (visible)
				{
					controller->Wake();
				}
				else
				{
					controller->Sleep();
				}
			}
		}
	}

	// The box zone that gives a sector with a range its extent: the marker's first subnode.
	BoxZone *FindSectorBox(SectorMarker *marker)
	{
		Node *node = marker->GetFirstSubnode();
		// The node type must be tested before the cast to Zone. A zone without an object is
		// refused because InitializeSector reads the box size from that object.
		if ((!node) || (node->GetNodeType() != kNodeZone) || (static_cast<Zone *>(node)->GetZoneType() != kZoneBox) || (!static_cast<Zone *>(node)->GetObject()))
		{
			return (nullptr);
		}

		return (static_cast<BoxZone *>(node));
	}

	// Takes the sector's extent from its marker; false for a marker with a range but no box.
	bool InitializeSector(Sector *sector, SectorMarker *marker)
	{
		sector->GetOtherVisibilityList()->Purge();
		// A range of exactly -1 means the sector has none. It needs no box: its size stays zero,
		// and ProcessSectors does not move it to the hidden list.
		if (marker->GetSectorRange() == -1.0F)
		{
			sector->SetCenter(marker->GetWorldPosition());
		}
		else
		{
			BoxZone *box = FindSectorBox(marker);
			if (!box)
			{
				return (false);
			}

			const BoxZoneObject *object = static_cast<const BoxZoneObject *>(box->GetObject());
			sector->SetBox(box->GetWorldCenter(), object->GetBoxSize(), box->GetInverseWorldTransform());
			// The zone is used up once its centre, size and transform are in the sector. Deleting
			// it has to follow SetBox, and comes before the walk so that the walk does not meet
			// it.
			delete box;
		}

		// Starts at the marker itself, so a visibility property on the marker is entered too.
		for (Node *node = marker; node; node = marker->GetNextNode(node))
		{
			if (node->GetNodeType() == kNodeTrigger)
			{
				// A trigger in a sector is never drawn; whether it is disabled and whether it is saved stay.
				node->SetNodeFlags((node->GetNodeFlags() & (Node::kNodeNonpersistent | Node::kNodeDisabled)) | Node::kNodeRenderExclude);
				continue;
			}

			const VisibleProperty *property = static_cast<const VisibleProperty *>(node->GetProperty('VISB'));
			if (property)
			{
				List<VisibilityEntry> *list = (node->GetNodeType() == kNodeGeometry) ? sector->GetGeometryVisibilityList() : sector->GetOtherVisibilityList();
				list->Append(new VisibilityEntry(node, property->GetVisibilityRange()));
			}
		}

		return (true);
	}
}

VisibilityEntry::VisibilityEntry(Node *node, float distance) : entryNode(node)
{
	visibilityDistance = distance;
}

Node *VisibilityEntry::GetNode(void) const
{
	return (static_cast<Node *>(entryNode.GetTarget()));
}

Sector::Sector(SectorMarker *marker) : sectorMarker(marker), sectorCenter(0.0F, 0.0F, 0.0F), sectorSize(0.0F, 0.0F, 0.0F)
{
	inverseTransform.SetIdentity();
	activeFlag = false;
}

Sector::~Sector()
{
}

SectorMarker *Sector::GetMarker(void) const
{
	return (static_cast<SectorMarker *>(static_cast<Node *>(sectorMarker.GetTarget())));
}

// Gives -1 when there is no marker, as for a sector without a range. ProcessSectors then skips the
// branch that would use the null marker.
float Sector::GetRange(void) const
{
	const SectorMarker *marker = GetMarker();
	return ((marker) ? marker->GetSectorRange() : -1.0F);
}

// Moves the point into the box's own space, where the box runs from 0 to sectorSize on each axis.
// The margin widens both ends: size 10 and margin 2 accept -2 to 12, ends included.
bool Sector::InteriorPoint(const Point3D& p, const Vector3D& margin) const
{
	Point3D q = inverseTransform * p;
	for (int32 k = 0; k < 3; k++)
	{
		if ((q[k] < -margin[k]) || (q[k] > sectorSize[k] + margin[k]))
		{
			return (false);
		}
	}

	return (true);
}

void World::InitSectors(void)
{
	sectorList[0].Purge();
	sectorList[1].Purge();
	// Next steps through siblings, so a sector marker nested deeper in the tree makes no sector.
	for (Node *node = rootNode->GetFirstSubnode(); node; node = node->Next())
	{
		if ((node->GetNodeType() != kNodeMarker) || (static_cast<Marker *>(node)->GetMarkerType() != kMarkerSector))
		{
			continue;
		}

		SectorMarker *marker = static_cast<SectorMarker *>(node);
		Sector *sector = new Sector(marker);
		if (!sector)
		{
			return;
		}

		if (!InitializeSector(sector, marker))
		{
			delete sector;
			String<kMaxResourceNameLength + 64> text("Sector ignored: its marker has a range but no box zone as its first subnode (");
			const char *name = marker->GetNodeName();
			text += (name) ? name : "unnamed";
			text += ")";
			Engine::Report(text, kReportLog | kReportError | kReportPlainText);
			continue;
		}

		sectorList[0].Append(sector);
	}
}

void World::ProcessSectors(void)
{
	const FrustumCamera *camera = GetCamera();
	if (!camera)
	{
		return;
	}

	const Point3D& position = camera->GetWorldPosition();
	for (Sector *sector = sectorList[0].First(); sector;)
	{
		// Read before Append, which puts the sector in the other list and so changes its links.
		Sector *next = sector->Next();
		float range = sector->GetRange();
		SectorMarker *marker = sector->GetMarker();
		// A distance equal to the range keeps the sector, matching the test in the second loop:
		// with a range of 50 it is hidden at 50.1 and shown again at 50.
		if ((range != -1.0F) && (HorizontalDistance(position, sector->GetCenter()) > range))
		{
			SetSectorHidden(marker, true);
			sector->SetActive(false);
			sectorList[1].Append(sector);
		}
		else
		{
			UpdateGeometryEntries(sector, position);
		}

		sector = next;
	}

	for (Sector *sector = sectorList[1].First(); sector;)
	{
		Sector *next = sector->Next();
		SectorMarker *marker = sector->GetMarker();
		if ((marker) && (HorizontalDistance(position, sector->GetCenter()) <= sector->GetRange()))
		{
			SetSectorHidden(marker, false);
			sector->SetActive(true);
			sectorList[0].Append(sector);
			// Geometry is not tested while its sector is hidden, so its flags are brought up to
			// date in the same pass that shows the sector.
			UpdateGeometryEntries(sector, position);
		}

		sector = next;
	}

	worldCounter[kWorldCounterActiveSector] = (uint32) sectorList[0].GetElementCount();
	worldCounter[kWorldCounterInactiveSector] = (uint32) sectorList[1].GetElementCount();
	worldCounter[kWorldCounterSector] = worldCounter[kWorldCounterActiveSector] + worldCounter[kWorldCounterInactiveSector];
}

void World::InitControllerTestList(void)
{
	controllerTestList.Purge();
	for (Node *node = rootNode; node; node = rootNode->GetNextNode(node))
	{
		Controller *controller = node->GetController();
		// Sector-woken controllers stay out because UpdateGeometryEntries drives them, and two
		// tests with different ranges could undo each other.
		if ((controller) && (node->GetNodeFlags() & Node::kNodeControllerDistanceTest) && (controller->GetControllerType() != kControllerSectorWoken))
		{
			AddTestController(controller);
		}
	}

	const char *text = InterfaceMgr::GetEngineString(StringID('NODE', 'NODE', 'CTRG', 'RANG'));
	// The string is used when its first character is a digit: "250" gives 250, while ".5" or "-5"
	// falls back to 100.
	controllerTestRange = ((text[0] >= '0') && (text[0] <= '9')) ? Text::StringToFloat(text) : kDefaultControllerTestRange;
}

void World::AddTestController(Controller *controller)
{
	controllerTestList.Append(new ControllerTestEntry(controller, !(controller->GetControllerFlags() & Controller::kControllerAsleep)));
}

void World::ProcessControllerTest(void)
{
	const FrustumCamera *camera = GetCamera();
	if (!camera)
	{
		return;
	}

	const Point3D& position = camera->GetWorldPosition();
	for (ControllerTestEntry *entry = controllerTestList.First(); entry; entry = entry->Next())
	{
		Controller *controller = entry->testController;
		const Node *node = controller->GetTargetNode();
		if ((!node) || (node->GetNodeFlags() & Node::kNodeDisabled))
		{
			continue;
		}

		bool awake = (Magnitude(node->GetWorldPosition() - position) < controllerTestRange);
		const BoundingSphere *sphere = node->GetBoundingSphere();
		// The view test can only narrow the distance test; without a bounding sphere, distance
		// alone decides.
		if ((awake) && (node->GetNodeFlags() & Node::kNodeControllerVisibleTest) && (sphere))
		{
			awake = camera->SphereVisible(sphere->center, sphere->radius);
		}

		// wokenFlag holds what this test last decided, not the controller's present state. A
		// controller put to sleep elsewhere is therefore not woken here until it has failed the
		// test and passed it again.
		if ((awake) && (!entry->wokenFlag))
		{
			controller->Wake();
			entry->wokenFlag = true;
		}
		else if ((!awake) && (entry->wokenFlag))
		{
			controller->Sleep();
			entry->wokenFlag = false;
		}
	}
}
