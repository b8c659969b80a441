/*
 * Starts traffic cars on the world's paths and runs the signal lights. Initialize turns path
 * markers into routes, gives world sectors their spawn points on those routes, and collects the
 * signal heads and the two stop trigger groups. Each Update then walks the world's sectors, whose
 * attached traffic data may start a car through the spawn point's route, and advances one signal
 * state that all the heads share. Routes own the car entries, while spawn points only refer to
 * routes, so routes are built before sectors and destroyed after them.
 */
#include "vehicles/TrafficMgr.h"
#include "application/GameApplication.h"

#include "application/GameWorld.h"
#include "story/MainMenu.h"
#include "vehicles/TrafficCar.h"

#include "controllers/Controller.h"
#include "core/Engine.h"
#include "core/Random.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "core/Variables.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/Zone.h"

#include <math.h>

using namespace Kz;

namespace Kz
{
	TrafficMgr *TheTrafficMgr = nullptr;
	const TrafficCarModelList *TrafficMgr::carModelList = nullptr;
}

namespace
{
	bool trafficRunning = false;

	// In the tutorial every route counts for every sector, whatever the sectors' values.
	constexpr const char *kTutorialWorldName = "world/m42Tutorial";

	// A sector marked with this value is left without traffic (outside the tutorial).
	constexpr float kSectorWithoutTraffic = -1.0F;

	// Indexed by the lamp enumeration in TrafficMgr.h, so both must keep the same order.
	const char *const kLampName[TrafficMgr::kLampCount] =
	{
		"red1", "red2", "yellow1", "yellow2", "green1", "green2", "walk1", "walk2"
	};

	// Curves are measured in chords of about this length; a trial step is rescaled at most kMaxStepTrials
	// times until its chord is within kChordTolerance of it.
	constexpr float kTargetChord = 0.1F;
	// An absolute difference, not a fraction of the target: a chord cannot be negative, so only
	// one longer than about 0.4 is rescaled.
	constexpr float kChordTolerance = 0.3F;
	constexpr int32 kMaxStepTrials = 10;
	// Bounds the walk along one curve; any part of the curve beyond this many samples is not
	// counted in its length.
	constexpr int32 kMaxCurveSamples = 10000;

	// Gives the fallback value both when there is no engine yet and when the variable is not
	// defined.
	int32 IntegerVariable(const char *name, int32 absent)
	{
		const Variable *variable = (TheEngine) ? TheEngine->GetVariable(name) : nullptr;
		return ((variable) ? Text::StringToInteger(variable->GetValue()) : absent);
	}

	// The game mode of the running game (0 free tour, 1 mission, 2 story).
	int32 CurrentGameMode(void)
	{
		return ((TheGameApplication) ? TheGameApplication->GetGameMode() : kGameModeFreeTour);
	}

	// Whether the main menu is shown over a game running behind it; the lights then leave the stop triggers
	// alone.
	bool MenuWorldOpen(void)
	{
		return ((TheMenuWorldInterface) && (!TheMenuWorldInterface->GetMenuWorld()));
	}

	// The node type is tested first, since the cast to Marker is valid only for marker nodes.
	bool IsLocator(const Node *node)
	{
		return ((node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerLocator));
	}

	bool NodeNamed(const Node *node, const char *name)
	{
		const char *n = node->GetNodeName();
		return ((n) && (Text::CompareText(n, name)));
	}

	// Tests the nodes below the root, not the root itself, and returns the first match or null.
	Node *FindSubnodeByName(Node *root, const char *name)
	{
		for (Node *node = root->GetFirstSubnode(); node; node = root->GetNextNode(node))
		{
			if (NodeNamed(node, name))
			{
				return (node);
			}
		}

		return (nullptr);
	}

	// Walks the curve's parameter from 0 to 1 and adds up the straight chords between successive
	// samples. The curve may move at an uneven speed over its parameter, so the step is fitted to
	// the chord it gives instead of being fixed.
	float MeasureCurve(const PathComponent *segment)
	{
		float length = 0.0F;
		float t = 0.0F;
		float step = 0.5F;
		float stepSum = 0.0F;
		Point3D p = segment->GetPosition(0.0F);
		for (int32 sample = 1; (sample <= kMaxCurveSamples) && (t < 1.0F); sample++)
		{
			float trial = step;
			float next = fminf(t + trial, 1.0F);
			Point3D q = segment->GetPosition(next);
			float chord = Magnitude(q - p);
			// A zero chord ends the trials, because the rescaling divides by it.
			for (int32 k = 0; (k < kMaxStepTrials) && (fabsf(chord - kTargetChord) > kChordTolerance) && (chord > 0.0F); k++)
			{
				// Assumes the chord grows in proportion to the step: a step of 0.5 with a chord of
				// 10 becomes 0.5 * 0.1 / 10 = 0.005. Where the curve is not that even, the next
				// trial corrects the rest.
				trial *= kTargetChord / chord;
				next = fminf(t + trial, 1.0F);
				q = segment->GetPosition(next);
				chord = Magnitude(q - p);
			}

			length += chord;
			stepSum += next - t;
			t = next;
			p = q;

			// The next trial takes the average step so far, which follows the curve's speed smoothly.
			step = stepSum / (float) sample;
		}

		return (length);
	}
}

Node *TrafficCarEntry::GetCarNode(void) const
{
	return (static_cast<Node *>(carNode.GetTarget()));
}

void TrafficCarEntry::SetCar(Controller *controller, Node *node)
{
	carController = controller;
	carNode.SetTarget(node);
}

// The segment count is set only once the array exists, so an empty path or a failed allocation
// leaves it at 0 and every length query returns 0.
TrafficRoute::TrafficRoute(PathMarker *marker) : pathNode(marker)
{
	const Path *path = marker->GetPath();
	int32 count = path->GetComponentCount();
	if (count == 0)
	{
		return;
	}

	segmentLength = static_cast<float *>(MemoryMgr::mainHeap.Allocate(count * sizeof(float), kMemBlockArray));
	if (!segmentLength)
	{
		return;
	}

	segmentCount = count;
	int32 index = 0;
	for (const PathComponent *segment = path->GetFirstComponent(); segment; segment = segment->Next())
	{
		segmentLength[index++] = MeasureSegment(segment);
	}
}

TrafficRoute::~TrafficRoute()
{
	// The cars' entries point back to this route, so they go while it is still whole.
	RemoveAllCars();
	Heap::Release(segmentLength, true);
}

float TrafficRoute::MeasureSegment(const PathComponent *segment)
{
	if (segment->GetComponentType() == kPathComponentLinear)
	{
		return (Magnitude(segment->GetEndPosition() - segment->GetBeginPosition()));
	}

	return (MeasureCurve(segment));
}

float TrafficRoute::GetSegmentLength(int32 index) const
{
	// The unsigned comparison rejects negative indexes too: -1 becomes the largest unsigned value,
	// which is never below the count.
	return (((unsigned) index < (unsigned) segmentCount) ? segmentLength[index] : 0.0F);
}

// Finds the index by walking the path, so the cost grows with the number of segments; a segment of
// another path gives 0.
float TrafficRoute::GetSegmentLength(const PathComponent *segment) const
{
	int32 index = 0;
	for (const PathComponent *c = pathNode->GetPath()->GetFirstComponent(); c; c = c->Next())
	{
		if (c == segment)
		{
			return (GetSegmentLength(index));
		}

		index++;
	}

	return (0.0F);
}

TrafficCarEntry *TrafficRoute::SpawnCar(PathComponent *segment)
{
	const TrafficCarModelList *list = TrafficMgr::GetCarModelList();
	Zone *zone = pathNode->GetOwningZone();
	if ((!list) || (!zone) || (!segment))
	{
		return (nullptr);
	}

	// The last model of the list is never driven by the traffic.
	int32 modelCount = list->GetCarModelCount();
	// With the last entry left out, a list of one has nothing to draw from.
	if (modelCount < 2)
	{
		return (nullptr);
	}

	// A list of 5 entries gives an index from 0 to 3.
	Model *model = Model::Get(list->GetCarModelType((int32) Math::Random(modelCount - 1)));
	if (!model)
	{
		return (nullptr);
	}

	TrafficCarEntry *entry = new TrafficCarEntry(this);
	Controller *controller = (entry) ? new TrafficCarController(entry, segment) : nullptr;
	if (!controller)
	{
		// The controller is not attached to the model yet, so the entry and the model are deleted
		// separately here.
		delete entry;
		delete model;
		return (nullptr);
	}

	model->SetController(controller);
	entry->SetCar(controller, model);
	model->SetNodeFlags(model->GetNodeFlags() | Node::kNodeNonpersistent);

	// At the segment's start from the first frame, so that the next spawn in this frame sees it there.
	Point3D start = pathNode->GetWorldTransform() * segment->GetBeginPosition();
	// The start is in world space, but a node's position is relative to its parent, which will be
	// the zone.
	model->SetNodePosition(zone->GetInverseWorldTransform() * start);

	// The car measures its chassis when it is preprocessed, so the model has its places and bounds first, as a
	// world's tree has when it is preprocessed.
	zone->AppendSubnode(model);
	model->UpdateTransforms();
	model->Preprocess();
	model->Update();

	// The count is kept by hand beside the list, so a car must leave through RemoveCar or the
	// route's limit would count it for good.
	carList.Append(entry);
	carCount++;
	return (entry);
}

void TrafficRoute::RemoveCar(TrafficCarEntry *entry)
{
	// The link gives null when the model has already gone with its world, and deleting null does
	// nothing.
	delete entry->GetCarNode();
	delete entry;
	carCount--;
}

void TrafficRoute::RemoveAllCars(void)
{
	// Takes the first entry afresh each time, since RemoveCar deletes it; the loop ends because a
	// deleted entry leaves the list.
	while (TrafficCarEntry *entry = carList.First())
	{
		RemoveCar(entry);
	}
}

TrafficSector::TrafficSector(Sector *sector) : worldSector(sector)
{
	sector->SetTrafficData(this);
}

TrafficSector::~TrafficSector()
{
	// Clears the sector's pointer so that TrafficMgr::Update skips it; the world sector must
	// therefore still exist here.
	worldSector->SetTrafficData(nullptr);
}

void TrafficSector::AddSpawnPoint(TrafficSpawnPoint *point)
{
	spawnPointList.Append(point);
	// The first point added is the first one tried.
	if (!nextSpawnPoint)
	{
		nextSpawnPoint = point;
	}
}

void TrafficSector::Spawn(const Point3D& camera, int32 maxRouteCars, int32 deltaTime)
{
	// The frame that uses up the timer still returns, so the try comes one frame later: with 10
	// left and a frame of 16 the timer becomes -6, and the next frame tries.
	if (spawnTimer > 0)
	{
		spawnTimer -= deltaTime;
		return;
	}

	TrafficSpawnPoint *point = nextSpawnPoint;
	if (!point)
	{
		return;
	}

	TrafficRoute *route = point->GetRoute();
	const Point3D& position = point->GetPosition();
	float distance = TrafficMgr::HorizontalDistance(position, camera);
	if ((route->GetCarCount() < maxRouteCars) && (distance >= TrafficMgr::kMinSpawnDistance) && (distance <= TrafficMgr::kMaxSpawnDistance))
	{
		bool clear = true;
		// Only cars of the same route are compared; a car of another route crossing here does not
		// hold the spawn back. An entry whose model is gone is passed over.
		for (const TrafficCarEntry *car = route->GetFirstCar(); car; car = car->Next())
		{
			const Node *node = car->GetCarNode();
			if ((node) && (TrafficMgr::HorizontalDistance(node->GetWorldPosition(), position) <= TrafficMgr::kSpawnClearance))
			{
				clear = false;
				break;
			}
		}

		if (clear)
		{
			route->SpawnCar(point->GetSegment());
		}
	}

	// Moves on and sets a new delay whether or not a car was started, so a point that is blocked
	// or too far away does not hold up the others. After the last point the turn returns to the
	// first.
	nextSpawnPoint = (point->Next()) ? point->Next() : spawnPointList.First();
	spawnTimer = (int32) Math::Random(TrafficMgr::kMaxSpawnDelay);
}

TrafficLight::TrafficLight(Node *marker)
{
	for (int32 lamp = 0; lamp < TrafficMgr::kLampCount; lamp++)
	{
		lampNode[lamp] = FindSubnodeByName(marker, kLampName[lamp]);
	}
}

void TrafficLight::Show(const bool *lampSwitch)
{
	for (int32 lamp = 0; lamp < TrafficMgr::kLampCount; lamp++)
	{
		Node *node = lampNode[lamp];
		if (node)
		{
			if (lampSwitch[lamp])
			{
				node->Enable();
			}
			else
			{
				node->Disable();
			}
		}
	}
}

TrafficMgr::TrafficMgr()
{
	// The lamp switches have no initial values of their own, so they are set before anything can
	// read them.
	ResetSwitches();
	TheTrafficMgr = this;
}

TrafficMgr::~TrafficMgr()
{
	// Sectors first: their spawn points refer to the routes.
	sectorList.Purge();
	routeList.Purge();
	lightList.Purge();
	TheTrafficMgr = nullptr;
}

void TrafficMgr::Create(void)
{
	if (!TheTrafficMgr)
	{
		// The result is not kept here because the constructor stores it in TheTrafficMgr.
		new TrafficMgr;
	}
}

void TrafficMgr::Release(void)
{
	delete TheTrafficMgr;
	trafficRunning = false;
}

bool TrafficMgr::Running(void)
{
	return (trafficRunning);
}

float TrafficMgr::HorizontalDistance(const Point3D& a, const Point3D& b)
{
	float dx = a.x - b.x;
	float dy = a.y - b.y;
	return (sqrtf(dx * dx + dy * dy));
}

Point3D TrafficMgr::GetCameraPosition(const GameWorld *world)
{
	return ((world) ? world->GetCameraTransform().GetTranslation() : Point3D(0.0F, 0.0F, 0.0F));
}

void TrafficMgr::ResetSwitches(void)
{
	// Group 1 starts with green and walk, group 2 with red, which matches signal phase 0 set
	// below.
	static const bool kInitialSwitch[kLampCount] = {false, true, false, false, true, false, true, false};
	for (int32 lamp = 0; lamp < kLampCount; lamp++)
	{
		lampSwitch[lamp] = kInitialSwitch[lamp];
	}

	signalPhase = 0;
	greenTimer = kGreenTime;
	yellowTimer = kYellowTime;
}

bool TrafficMgr::SectorEligible(const Sector *sector) const
{
	// Outside the tutorial the range value serves as a marker, compared exactly. Update asks again
	// each frame, so a sector given the marker later stops spawning, but one that had it during
	// BuildSectors has no traffic data to start with.
	return ((tutorialWorld) || (sector->GetRange() != kSectorWithoutTraffic));
}

void TrafficMgr::Initialize(GameWorld *world)
{
	trafficWorld = world;
	const char *name = world->GetWorldName();
	tutorialWorld = ((name) && (Text::CompareText(name, kTutorialWorldName)));

	int32 density = IntegerVariable("trafficDensity", 1);
	// Clamped to 1 to 4, which makes the limit 5 to 20 cars for each route.
	trafficDensity = (density < 1) ? 1 : ((density > 4) ? 4 : density);

	if ((IntegerVariable("gameSettings", 0) & 1) || (CurrentGameMode() != 0))
	{
		// Routes come first, since BuildSectors takes its spawn points from the route list. When
		// both are skipped, the empty route list makes Update run the lights alone.
		BuildRoutes();
		BuildSectors();
	}

	BuildLights();
	trafficRunning = true;
}

void TrafficMgr::BuildRoutes(void)
{
	const Array<Marker *> *paths = trafficWorld->GetLocatorList(kMarkerPath);
	const Marker *const *marker = *paths;
	for (int32 a = 0; a < paths->GetElementCount(); a++)
	{
		TrafficRoute *route = new TrafficRoute(static_cast<PathMarker *>(const_cast<Marker *>(marker[a])));
		if (route)
		{
			routeList.Append(route);
		}
	}
}

void TrafficMgr::BuildSectors(void)
{
	for (int32 state = 0; state < 2; state++)
	{
		for (Sector *sector = trafficWorld->GetSectorList(state)->First(); sector; sector = sector->Next())
		{
			if (!SectorEligible(sector))
			{
				continue;
			}

			TrafficSector *trafficSector = new TrafficSector(sector);
			if (!trafficSector)
			{
				return;
			}

			for (TrafficRoute *route = routeList.First(); route; route = route->Next())
			{
				const Transform4D& transform = route->GetPathNode()->GetWorldTransform();
				for (PathComponent *segment = route->GetPathNode()->GetPath()->GetFirstComponent(); segment; segment = segment->Next())
				{
					// No car starts on an elliptical segment; cars reach it only by driving on
					// from another one.
					if (segment->GetComponentType() == kPathComponentElliptical)
					{
						continue;
					}

					// The world position is computed once and kept in the spawn point, so a path
					// node moved later would not move its spawn points.
					Point3D start = transform * segment->GetBeginPosition();
					if ((tutorialWorld) || (sector->InteriorPoint(start, Vector3D(0.0F, 0.0F, 0.0F))))
					{
						TrafficSpawnPoint *point = new TrafficSpawnPoint(trafficSector, route, segment, start);
						if (point)
						{
							trafficSector->AddSpawnPoint(point);
						}
					}
				}
			}

			if (trafficSector->GetSpawnPointCount() == 0)
			{
				// The destructor also takes the traffic data back from the world sector, leaving
				// no pointer to the deleted object.
				delete trafficSector;
				continue;
			}

			sectorList.Append(trafficSector);
		}
	}
}

void TrafficMgr::BuildLights(void)
{
	Zone *root = trafficWorld->GetRootNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if (!IsLocator(node))
		{
			continue;
		}

		// The property is tested before the names, so a locator that has it becomes a light even
		// if it is named like a trigger group. For each trigger name the first locator found is
		// kept.
		if (node->GetProperty('traf'))
		{
			TrafficLight *light = new TrafficLight(node);
			if (light)
			{
				lightList.Append(light);
			}
		}
		else if ((!stopTriggerS) && (NodeNamed(node, "TriggersS")))
		{
			stopTriggerS = node;
		}
		else if ((!stopTriggerA) && (NodeNamed(node, "TriggersA")))
		{
			stopTriggerA = node;
		}
	}

	ResetSwitches();
	for (TrafficLight *light = lightList.First(); light; light = light->Next())
	{
		light->Show(lampSwitch);
	}

	if (!MenuWorldOpen())
	{
		// Matches the initial lamps: cars stop at enabled triggers, so group 1's are off and group
		// 2's are on.
		SetTriggerGroup(stopTriggerS, false);
		SetTriggerGroup(stopTriggerA, true);
	}
}

void TrafficMgr::SetTriggerGroup(Node *group, bool enable)
{
	if ((!group) || (MenuWorldOpen()))
	{
		return;
	}

	if (enable)
	{
		group->Enable();
	}
	else
	{
		group->Disable();
	}
}

void TrafficMgr::Update(void)
{
	int32 deltaTime = TheTimeMgr->GetGameDeltaTime();
	// Without routes no sector can have a spawn point, so the walk over the sectors is skipped.
	if (routeList.First())
	{
		Point3D camera = GetCameraPosition(trafficWorld);
		int32 maxRouteCars = GetMaxRouteCars();
		for (int32 state = 0; state < 2; state++)
		{
			for (Sector *sector = trafficWorld->GetSectorList(state)->First(); sector; sector = sector->Next())
			{
				TrafficSector *trafficSector = static_cast<TrafficSector *>(sector->GetTrafficData());
				if ((trafficSector) && (SectorEligible(sector)))
				{
					trafficSector->Spawn(camera, maxRouteCars, deltaTime);
				}
			}
		}
	}

	UpdateLights(deltaTime);
}

// One phase runs green for 25 s, then yellow for 5 s, and then the other group takes over, so a
// full cycle lasts about 60 s. The green timer stays at 0 throughout the yellow time, which keeps
// this block running each frame.
void TrafficMgr::UpdateLights(int32 deltaTime)
{
	greenTimer = (greenTimer > deltaTime) ? greenTimer - deltaTime : 0;
	if (greenTimer == 0)
	{
		// The group with the right of way: 0 is group 1 (lamps "1", triggers "S"), 1 is group 2 ("2", "A").
		int32 own = (signalPhase == 0) ? 0 : 1;
		// Flips 0 and 1. Adding either to a group 1 lamp gives that group's lamp, which relies on
		// the enumeration keeping each pair side by side.
		int32 other = own ^ 1;
		Node *triggers[2] = {stopTriggerS, stopTriggerA};
		// The green switch tells which step is due: still on, the yellow time begins now; already
		// off, the yellow time is running.
		if (lampSwitch[kLampGreen1 + own])
		{
			lampSwitch[kLampGreen1 + own] = false;
			lampSwitch[kLampYellow1 + own] = true;
			// The group's cars are stopped from the start of yellow. The other group's triggers
			// stay enabled until the phase changes, so both directions are held while the crossing
			// empties.
			SetTriggerGroup(triggers[own], true);
		}
		else
		{
			yellowTimer = (yellowTimer > deltaTime) ? yellowTimer - deltaTime : 0;
			if (yellowTimer == 0)
			{
				lampSwitch[kLampYellow1 + own] = false;
				lampSwitch[kLampRed1 + own] = true;
				// The walk lamp stays on through the yellow time and changes together with red.
				lampSwitch[kLampWalk1 + own] = false;
				lampSwitch[kLampRed1 + other] = false;
				lampSwitch[kLampGreen1 + other] = true;
				lampSwitch[kLampWalk1 + other] = true;
				signalPhase = other;
				greenTimer = kGreenTime;
				yellowTimer = kYellowTime;
				SetTriggerGroup(triggers[other], false);
			}
		}
	}

	// Runs on every frame, not only at a change, so switches set from outside through
	// SetLampSwitch also reach the lamps.
	for (TrafficLight *light = lightList.First(); light; light = light->Next())
	{
		light->Show(lampSwitch);
	}
}
