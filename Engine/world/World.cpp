#include "world/World.h"
#include "controllers/Controller.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "devices/SoundMgr.h"
#include "effects/Effect.h"
#include "geometry/Geometry.h"
#include "geometry/GeometryObject.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/ProgramCache.h"
#include "world/Camera.h"
#include "world/NodeTree.h"
#include "world/Skybox.h"
#include "world/Trigger.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Every controller of a file takes more than one of its bytes, so a count beyond the file's size is a
	// lie that would cost a table of that size.
	bool ControllerCountFits(uint32 count, const ResourceBase *resource)
	{
		return (count <= resource->GetSize());
	}

	constexpr float kDefaultFrameInterval = 16.666666F;

	// Clear flags of a camera: colour, depth and stencil.
	constexpr uint32 kClearColorBuffer = 1;
	constexpr uint32 kClearDepthStencil = 6;

	// Null when the data paired the camera with an object of another kind.
	FrustumCameraObject *GetFrustumCameraObject(const FrustumCamera *camera)
	{
		return (static_cast<FrustumCameraObject *>(camera->GetObject()));
	}

	float Clamp01(float value)
	{
		return ((value < 0.0F) ? 0.0F : ((value > 1.0F) ? 1.0F : value));
	}

	// Whether the sphere moving from start to end in world space meets the trigger's shape.
	bool TriggerMet(const Trigger *trigger, const Point3D& start, const Point3D& end, float radius)
	{
		const TriggerObject *object = trigger->GetObject();
		const Transform4D& inverse = trigger->GetInverseWorldTransform();
		return ((object) && (object->IntersectSegment(inverse * start, inverse * end, radius)));
	}

	// Back into the trigger list of its zone; a trigger outside every zone leaves the world's list.
	void ReturnTriggerToZone(ZoneLink<Trigger> *link)
	{
		Zone *zone = link->GetNode()->GetOwningZone();
		if (zone)
		{
			zone->GetTriggerList()->Append(link);
		}
		else
		{
			link->Detach();
		}
	}
}

WorldCallback::~WorldCallback()
{
}

World::World(const char *name, uint32 flags)
{
	InitializeWorld(flags);

	// A name beyond a resource name's length cannot name a world: it is kept empty, and loading fails.
	if (Text::GetTextLength(name) <= kMaxResourceNameLength)
	{
		worldName = name;
	}
}

World::World(Zone *root, uint32 flags)
{
	InitializeWorld(flags);
	rootNode = root;
}

void World::InitializeWorld(uint32 flags)
{
	worldFlags = flags;
	frameInterval = kDefaultFrameInterval;
	streakTime = kDefaultFrameInterval;
	rootNode = nullptr;
	skyboxNode = nullptr;
	clearColor = nullptr;
	listenerZone = nullptr;
	cameraChanged = false;
	detailLevelBias = 0.0F;
	extraRenderFlags = 0;
	displayWidth = 0;
	displayHeight = 0;
	loadedControllerCount = 0;
	referencedNodeCount = 0;
	freeIndexHead = -1;
	freeIndexTail = -1;
	listenerUpdatePending = 0;
	debugFlags = 0;
	maxLightingDistance = 0.0F;
	maxShadowDistance = 0.0F;
	maxSoftShadowDistance = 0.0F;
	controllerTestRange = 0.0F;
	collisionIndex = nullptr;
	colliderPassBuffer = nullptr;

	currentView = nullptr;
	currentLightPass = nullptr;
	shadowMapLight = nullptr;
	frameRenderFlags = 0;
	remotePortalDepth = 0;
	cameraPortalDepth = 0;
	currentRemoteType = 0;

	// The fog region's plane is replaced by each view that finds a fog space.
	fogRegion = new Region;
	fogRegion->AddPlane(Vector4D(0.0F, 0.0F, 1.0F, 0.0F));
	fogRegionList.Append(fogRegion);

	finalColorTransform[1].Set(0.0F, 0.0F, 0.0F, 0.0F);
	finalColorTransform[2].Set(0.0F, 0.0F, 0.0F, 0.0F);
	ResetFrameState();
}

void World::ResetFrameState(void)
{
	for (uint8& parity : listParity)
	{
		parity = 0;
	}

	worldTime = 0.0F;
	ResetWorldCounters();
	finalColorTransform[0].Set(1.0F, 1.0F, 1.0F, 1.0F);
	finalColorTransform[3].Set(0.0F, 0.0F, 0.0F, 0.0F);
}

World::~World()
{
	DeleteCollisionIndex();
	DeleteColliderPassBuffer();

	// The controllers belong to their nodes, the callbacks to whoever installed them: these lists only borrow.
	movingControllerList[0].RemoveAll();
	movingControllerList[1].RemoveAll();
	callbackList.RemoveAll();
	activeTriggerList[0].RemoveAll();
	activeTriggerList[1].RemoveAll();
	alwaysSourceList.RemoveAll();
	playingSourceList[0].RemoveAll();
	playingSourceList[1].RemoveAll();

	// The application owns its interactors, the jobs belong to whoever submitted them, and the colliders to
	// their nodes.
	interactorList.RemoveAll();
	worldJobList.RemoveAll();
	colliderList.RemoveAll();
	controllerTestList.Purge();
	sectorList[0].Purge();
	sectorList[1].Purge();

	delete rootNode;
	rootNode = nullptr;
	SetCamera(nullptr);

	delete GetPreviousWorld();

	// The programs of the materials just deleted are no longer needed by anything.
	if (TheGraphicsMgr)
	{
		FragmentProgram::PurgeUnused();
		VertexProgram::PurgeUnused();
	}
}

void World::ResetWorldCounters(int32 count)
{
	for (int32 i = 0; i < count; i++)
	{
		worldCounter[i] = 0;
	}
}

Zone *World::LoadRoot(uint32 *controllerCount)
{
	if (ResourceMgr::CheckResourceName(worldName) != kEngineOkay)
	{
		return (nullptr);
	}

	Node *root = (worldFlags & kWorldRestore) ? LoadSavedGame(controllerCount) : LoadWorldFile(controllerCount);
	if ((root) && (root->GetNodeType() != kNodeZone))
	{
		// Every pass of the world starts at a root zone; a tree without one is not a world.
		delete root;
		return (nullptr);
	}

	return (static_cast<Zone *>(root));
}

Node *World::LoadWorldFile(uint32 *controllerCount)
{
	WorldResource *resource = WorldResource::Get(worldName, 0, nullptr, &resourceLocation);
	if (!resource)
	{
		return (nullptr);
	}

	*controllerCount = Node::GetTreeControllerCount(resource);
	Node *root = nullptr;
	if (ControllerCountFits(*controllerCount, resource))
	{
		root = Node::UnpackTree(resource->GetData(), resource->GetSize(), 0);
	}

	resource->Release();
	return (root);
}

Node *World::LoadSavedGame(uint32 *controllerCount)
{
	if (!TheWorldMgr)
	{
		return (nullptr);
	}

	SaveResource *resource = SaveResource::Get(worldName, 0, TheWorldMgr->GetSaveCatalog());
	if (!resource)
	{
		return (nullptr);
	}

	*controllerCount = Node::GetTreeControllerCount(resource);
	if (!ControllerCountFits(*controllerCount, resource))
	{
		resource->Release();
		return (nullptr);
	}

	// Reading the save consumes the previous world; the link lets go of it when it dies.
	Node *root = Node::UnpackDeltaTree(resource->GetData(), resource->GetSize(), &worldName, GetPreviousWorld());
	resource->Release();
	return (root);
}

bool World::SetControllerTableCount(int32 count)
{
	int32 oldCount = controllerTable.GetElementCount();
	if (!controllerTable.SetElementCount(count))
	{
		return (false);
	}

	ControllerEntry *entry = controllerTable;
	for (int32 i = oldCount; i < count; i++)
	{
		entry[i] = {nullptr, -1, -1};
	}

	return (true);
}

EngineResult World::Preprocess(void)
{
	if (!rootNode)
	{
		uint32 controllerCount = 0;
		Zone *root = LoadRoot(&controllerCount);
		if (!root)
		{
			return (kWorldLoadFailed);
		}

		if ((controllerCount > (uint32) kMaxControllerCount) || (!SetControllerTableCount((int32) controllerCount)))
		{
			delete root;
			return (kWorldLoadFailed);
		}

		rootNode = root;
		loadedControllerCount = (int32) controllerCount;

		// A refused reference is reported and left unexpanded; the rest of the world still loads.
		ExpandReferencedWorlds(0);
	}

	freeIndexHead = -1;
	freeIndexTail = -1;
	SetCamera(nullptr);

	ResetFrameState();
	frameInterval = (TheWorldMgr) ? TheWorldMgr->GetFrameInterval() : kDefaultFrameInterval;
	streakTime = frameInterval;

	extraRenderFlags = 0;
	if (TheDisplayMgr)
	{
		SetDisplaySize(TheDisplayMgr->GetDisplayWidth(), TheDisplayMgr->GetDisplayHeight());
	}

	ProcessWorldProperties();

	// Preprocessing places nodes in zones by their transforms and bounds, so those come first.
	rootNode->SetWorld(this);
	rootNode->UpdateTransforms();
	rootNode->Preprocess();
	rootNode->Update();

	ReadDistances();
	return (kEngineOkay);
}

void World::ReadDistances(void)
{
	struct Distance
	{
		const char	*name;
		float		*value;
	};

	const Distance distance[3] =
	{
		{"maxLightingDistance", &maxLightingDistance},
		{"maxShadowDistance", &maxShadowDistance},
		{"maxSoftShadowDistance", &maxSoftShadowDistance}
	};

	// A distance whose variable does not exist sets no limit: 0 would put out every light and shadow.
	for (const Distance& d : distance)
	{
		const Variable *variable = (TheEngine) ? TheEngine->GetVariable(d.name) : nullptr;
		*d.value = (variable) ? Text::StringToFloat(variable->GetValue()) : K::infinity;
	}
}

void World::ProcessWorldProperties(void)
{
	skyboxNode = nullptr;
	for (Node *node = rootNode->GetFirstSubnode(); node; node = node->Next())
	{
		if (node->GetNodeType() == kNodeSkybox)
		{
			skyboxNode = static_cast<Skybox *>(node);
			break;
		}
	}

	// The flag says that the root has a colour, whatever the flags the world was made with.
	clearColor = nullptr;
	worldFlags &= ~kWorldClearColor;
	for (const Property *property = rootNode->GetFirstProperty(); property; property = property->Next())
	{
		if (property->GetPropertyType() == 'CLER')
		{
			worldFlags |= kWorldClearColor;
			clearColor = &static_cast<const ClearProperty *>(property)->GetClearColor();
		}
	}
}

Controller *World::GetController(int32 index) const
{
	if ((index < 0) || (index >= controllerTable.GetElementCount()))
	{
		return (nullptr);
	}

	return (static_cast<const ControllerEntry *>(controllerTable)[index].controller);
}

void World::UnlinkFreeIndex(int32 index)
{
	ControllerEntry *entry = controllerTable;
	int32 previous = entry[index].previousFree;
	int32 next = entry[index].nextFree;
	if (previous != -1)
	{
		entry[previous].nextFree = next;
	}
	else if (freeIndexHead == index)
	{
		freeIndexHead = next;
	}
	else
	{
		// Not on the list.
		return;
	}

	if (next != -1)
	{
		entry[next].previousFree = previous;
	}
	else
	{
		freeIndexTail = previous;
	}

	entry[index].previousFree = -1;
	entry[index].nextFree = -1;
}

int32 World::NewControllerIndex(void)
{
	if (freeIndexHead == -1)
	{
		int32 index = controllerTable.GetElementCount();
		return ((SetControllerTableCount(index + 1)) ? index : -1);
	}

	int32 index = freeIndexHead;
	UnlinkFreeIndex(index);
	return (index);
}

void World::AddController(Controller *controller)
{
	int32 index = controller->GetControllerIndex();
	int32 count = controllerTable.GetElementCount();
	if (index < 0)
	{
		index = count;
		controller->SetControllerIndex(index);
	}

	if (index < count)
	{
		const Controller *holder = static_cast<const ControllerEntry *>(controllerTable)[index].controller;
		if ((holder) && (holder != controller))
		{
			// Two controllers under one index would take each other's messages.
			String<63> text("Controller index ");
			text += String<15>(index);
			text += " is taken";
			Engine::Report(text, kReportLog | kReportError);
			return;
		}

		// An index handed out again must not be handed out a second time.
		UnlinkFreeIndex(index);
	}
	else if (!SetControllerTableCount(index + 1))
	{
		return;
	}

	static_cast<ControllerEntry *>(controllerTable)[index].controller = controller;
	if (!(controller->GetControllerFlags() & Controller::kControllerAsleep))
	{
		WakeController(controller);
	}
}

void World::RemoveController(Controller *controller)
{
	// A controller that never entered the table (its node was being edited) may carry the index of another.
	int32 index = controller->GetControllerIndex();
	if ((index >= 0) && (index < controllerTable.GetElementCount()) && (static_cast<const ControllerEntry *>(controllerTable)[index].controller == controller))
	{
		ControllerEntry *entry = controllerTable;
		entry[index].controller = nullptr;

		// Indices of the world file name the same controllers on every machine of a game, so they stay taken.
		if (index >= loadedControllerCount)
		{
			entry[index].previousFree = freeIndexTail;
			entry[index].nextFree = -1;
			if (freeIndexTail != -1)
			{
				entry[freeIndexTail].nextFree = index;
			}
			else
			{
				freeIndexHead = index;
			}

			freeIndexTail = index;
		}
	}

	// The controller test must not reach a controller that has left the world.
	for (ControllerTestEntry *entry = controllerTestList.First(); entry;)
	{
		ControllerTestEntry *next = entry->Next();
		if (entry->testController == controller)
		{
			delete entry;
		}

		entry = next;
	}

	controller->Sleep();
}

void World::WakeController(Controller *controller)
{
	if (!controller->GetOwningList())
	{
		movingControllerList[listParity[0]].Append(controller);
	}
}

void World::SleepController(Controller *controller)
{
	controller->Detach();
}

FrustumCamera *World::GetCamera(void) const
{
	return (static_cast<FrustumCamera *>(static_cast<Node *>(cameraLink.GetTarget())));
}

void World::CameraLink::SetTarget(LinkTarget *target)
{
	// Only the listener this world handed over is taken back, and only while the sound manager still has it.
	if ((target != GetTarget()) && (listener))
	{
		if ((TheSoundMgr) && (TheSoundMgr->GetListenerTransform() == listener))
		{
			TheSoundMgr->SetListenerTransform(nullptr);
		}

		listener = nullptr;
	}

	Link::SetTarget(target);
}

void World::SetCamera(FrustumCamera *camera)
{
	cameraLink.SetTarget(camera);
	listenerZone = nullptr;

	if (!camera)
	{
		if ((!(worldFlags & kWorldListenerInhibit)) && (TheSoundMgr))
		{
			TheSoundMgr->SetListenerTransform(nullptr);
		}

		return;
	}

	camera->SetWorld(this);
	if ((!(worldFlags & kWorldListenerInhibit)) && (TheSoundMgr))
	{
		TheSoundMgr->SetListenerTransform(camera);
		cameraLink.listener = camera;
	}

	FrustumCameraObject *object = GetFrustumCameraObject(camera);
	if (object)
	{
		if ((worldFlags & kWorldClearColor) && (clearColor))
		{
			object->SetClearFlags(kClearColorBuffer | kClearDepthStencil);
			object->SetClearColor(*clearColor);
		}
		else
		{
			object->SetClearFlags(kClearDepthStencil);
		}

		object->SetNearDepth(0.1F);
		object->SetFarDepth(500.0F);
		object->SetProjectionFlags(1);
	}

	cameraChanged = true;
}

void World::Move(void)
{
	// The first frame after a camera change keeps the counters of the frame that rendered the change, and
	// its controllers wait for the next frame.
	if (!cameraChanged)
	{
		ResetWorldCounters();
		ProcessControllerTest();
		ProcessSectors();
		MoveControllers();
		ProcessColliders();
	}

	AgeTriggers();

	if (rootNode)
	{
		MoveZoneEffects(rootNode);
	}

	listParity[2] ^= 1;
	UpdateSourceTimes();
	cameraChanged = false;
}

void World::MoveZoneEffects(Zone *zone)
{
	// An effect may delete itself or change zone in its Move, so the next one is taken first.
	int32 parity = listParity[2];
	List<ZoneLink<Effect>> *nextList = zone->GetMovingEffectList(parity ^ 1);
	List<ZoneLink<Effect>> *current = zone->GetMovingEffectList(parity);
	for (;;)
	{
		ZoneLink<Effect> *link = current->First();
		if (!link)
		{
			break;
		}

		nextList->Append(link);
		link->GetNode()->Move();
	}

	for (ZoneLink<Zone> *link = zone->GetSubzoneList()->First(); link; link = link->Next())
	{
		MoveZoneEffects(link->GetNode());
	}
}

void World::AgeTriggers(void)
{
	List<ZoneLink<Trigger>> *current = &activeTriggerList[listParity[1]];
	for (ZoneLink<Trigger> *link = current->First(); link;)
	{
		ZoneLink<Trigger> *next = link->Next();
		ReturnTriggerToZone(link);
		link->GetNode()->Deactivate();
		link = next;
	}

	listParity[1] ^= 1;
}

void World::ActivateTriggers(const Point3D& start, const Point3D& end, float radius, Node *activator)
{
	if (rootNode)
	{
		ActivateZoneTriggers(rootNode, start, end, radius, activator);
	}

	// The active triggers still met move on to the next frame without firing again.
	uint32 parity = listParity[1];
	List<ZoneLink<Trigger>> *current = &activeTriggerList[parity];
	for (ZoneLink<Trigger> *link = current->First(); link;)
	{
		ZoneLink<Trigger> *next = link->Next();
		Trigger *trigger = link->GetNode();
		if (trigger->GetNodeFlags() & Node::kNodeDisabled)
		{
			ReturnTriggerToZone(link);
		}
		else if (TriggerMet(trigger, start, end, radius))
		{
			activeTriggerList[parity ^ 1].Append(link);
		}

		link = next;
	}
}

void World::ActivateZoneTriggers(Zone *zone, const Point3D& start, const Point3D& end, float radius, Node *activator)
{
	const ZoneObject *zoneObject = zone->GetObject();
	const Transform4D& zoneInverse = zone->GetInverseWorldTransform();
	if ((!zoneObject) || (!zoneObject->IntersectSegment(zoneInverse * start, zoneInverse * end, radius)))
	{
		return;
	}

	List<ZoneLink<Trigger>> *nextList = &activeTriggerList[listParity[1] ^ 1];
	List<ZoneLink<Trigger>> *triggerList = zone->GetTriggerList();
	for (ZoneLink<Trigger> *link = triggerList->First(); link;)
	{
		ZoneLink<Trigger> *next = link->Next();
		Trigger *trigger = link->GetNode();
		if ((!(trigger->GetNodeFlags() & Node::kNodeDisabled)) && (TriggerMet(trigger, start, end, radius)))
		{
			uint32 flags = trigger->GetObject()->GetTriggerFlags();
			if (flags & kTriggerActivateOnce)
			{
				trigger->SetNodeFlags(trigger->GetNodeFlags() | Node::kNodeDisabled);
			}
			else if (!(flags & kTriggerContinuous))
			{
				nextList->Append(link);
			}

			trigger->Activate(activator);
		}

		link = next;
	}

	for (ZoneLink<Zone> *sublink = zone->GetSubzoneList()->First(); sublink; sublink = sublink->Next())
	{
		ActivateZoneTriggers(sublink->GetNode(), start, end, radius, activator);
	}
}

void World::MoveControllers(void)
{
	// Each controller goes to the other list before it moves: one that falls asleep leaves that list, and one
	// woken meanwhile joins the list being emptied, so it moves in this frame too.
	List<Controller> *current = &movingControllerList[listParity[0]];
	List<Controller> *next = &movingControllerList[listParity[0] ^ 1];
	for (Controller *controller = current->First(); controller; controller = current->First())
	{
		next->Append(controller);
		controller->Move();
	}

	listParity[0] ^= 1;
}

void World::Update(void)
{
	rootNode->Update();

	FrustumCamera *camera = GetCamera();
	if (camera)
	{
		camera->Move();
		FrustumCameraObject *object = GetFrustumCameraObject(camera);
		if ((object) && (!(worldFlags & kWorldFixedView)) && (displayWidth > 0))
		{
			object->SetViewRect(0, 0, displayWidth, displayHeight);
			object->SetAspectRatio((float) displayHeight / (float) displayWidth);
			camera->Invalidate();
			camera->Update();
		}
	}

	// The next element is taken first, so that a callback may remove itself.
	WorldCallback *callback = callbackList.First();
	while (callback)
	{
		WorldCallback *next = callback->Next();
		WorldCallbackProc *proc = callback->GetCallbackProc();
		if (proc)
		{
			(*proc)(callback, callback->GetCallbackCookie());
		}

		callback = next;
	}
}

void World::ProcessGeometry(Geometry *geometry, const FrustumCamera *camera)
{
	visibleGeometryList.Append(geometry);

	worldCounter[kWorldCounterVisibleGeometry]++;
	if (!(geometry->GetNodeFlags() & Node::kNodeDisabled))
	{
		worldCounter[kWorldCounterEnabledGeometry]++;
	}

	int32 level = geometry->GetGeometryLevel();
	if ((level >= 0) && (level <= 2))
	{
		worldCounter[kWorldCounterGeometryLevel0 + level]++;
	}

	ChooseGeometryLevel(geometry, camera);

	// A skinned mesh, say, refreshes its vertices only when it is about to be drawn.
	Controller *controller = geometry->GetController();
	if ((controller) && (controller->GetControllerFlags() & Controller::kControllerUpdate))
	{
		controller->Update();
	}
}

void World::ChooseGeometryLevel(Geometry *geometry, const FrustumCamera *camera)
{
	int32 level = geometry->GetGeometryLevel();
	const GeometryObject *object = geometry->GetGeometryObject();
	const BoundingSphere *sphere = geometry->GetBoundingSphere();
	const FrustumCameraObject *cameraObject = GetFrustumCameraObject(camera);
	if ((!object) || (!sphere) || (!cameraObject))
	{
		return;
	}

	bool blending = ((object->GetGeometryFlags() & kGeometryLevelBlend) != 0);
	if ((object->GetGeometryLevelCount() <= 1) && (!blending))
	{
		return;
	}

	int32 minLevel = geometry->GetMinGeometryLevel();
	float d = Magnitude(sphere->center - camera->GetWorldPosition());
	if (d <= 0.01F)
	{
		if (level != minLevel)
		{
			geometry->SelectGeometryLevel(minLevel);
		}

		geometry->SetBlendLevel(0, 1.0F);
		return;
	}

	// The projected size on a log scale: each level is used over a factor of e in distance. A radius of 0 (a
	// point, or a damaged file) has no size and makes s infinite, so s is bounded before it becomes a level;
	// a value that is no number takes the coarsest level.
	constexpr float kMaxLevelScale = 64.0F;
	float s = detailLevelBias - std::log(cameraObject->GetFocalLength() * sphere->radius / d);
	if (!(s < kMaxLevelScale))
	{
		s = kMaxLevelScale;
	}
	else if (s < -kMaxLevelScale)
	{
		s = -kMaxLevelScale;
	}

	// Compared as a float before it is truncated, so that a large bias cannot overflow the conversion.
	float levelValue = s - 1.5F + object->GetLevelBias();
	int32 lastLevel = object->GetGeometryLevelCount() - 1;
	int32 newLevel = ((levelValue < (float) lastLevel) && (levelValue > -1.0F)) ? (int32) levelValue : ((levelValue > -1.0F) ? lastLevel : 0);
	newLevel = (newLevel > minLevel) ? newLevel : minLevel;
	if (newLevel != level)
	{
		geometry->SelectGeometryLevel(newLevel);
	}

	if (blending)
	{
		float t = s + 1.0F + object->GetDetailBias();
		geometry->SetBlendLevel((int32) Clamp01(t), Clamp01(1.0F - t));
	}
}

WorldLine World::CalculateIntersectionLine(const Vector4D& p, const Vector4D& q)
{
	Vector3D pn = p.GetVector3D();
	Vector3D qn = q.GetVector3D();
	return (WorldLine{Cross(qn, pn), qn * p.w - pn * q.w});
}

Vector4D World::CalculateLinePointPlane(const WorldLine& line, const Point3D& point)
{
	return (Vector4D(Cross(line.direction, point) - line.moment, Dot(line.moment, point)));
}

Vector4D World::CalculateLineDirectionPlane(const WorldLine& line, const Vector3D& direction)
{
	return (Vector4D(Cross(line.direction, direction), Dot(line.moment, direction)));
}
