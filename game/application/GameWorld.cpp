#include "application/GameWorld.h"
#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "vehicles/VehicleController.h"
#include "application/MotionControllers.h"
#include "vehicles/PlayerCharacter.h"

#include "controllers/Controller.h"
#include "core/TimeMgr.h"
#include "devices/MessageMgr.h"
#include "geometry/Geometry.h"
#include "story/CockpitDisplay.h"
#include "world/Interactor.h"
#include "world/Marker.h"
#include "world/Property.h"
#include "world/WorldMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The locator lists of the world, by the locator type they hold; path markers last.
	const Type kLocatorListType[] =
	{
		'spwn', 'spec', 'bnch', 'lamp', 'play', 'vehi', 'lnpc', 'stop', 'info', kMarkerPath
	};

	constexpr float kEyeHeight = 1.7F;
	constexpr float kProbeLength = 2.0F;
	constexpr float kLookLength = 100.0F;
	constexpr uint32 kLookQueryKind = 8192;

	constexpr float kPi = 3.14159265F;

	// The game world made last that is still alive; the world manager holds one world at a time.
	GameWorld *liveGameWorld = nullptr;
	constexpr float kMaxCockpitAltitude = 1.45F;

	// Geometry kept out of the visibility distances by the level's author.
	constexpr uint32 kNodeKeepVisible = Node::kNodeApplicationFlag;

	bool NodeEnabled(const Node *node)
	{
		return ((node->GetNodeFlags() & Node::kNodeDisabled) == 0);
	}

	// The locator type of an enabled locator marker, else 0.
	Type GetEnabledLocatorType(const Node *node)
	{
		if ((node->GetNodeType() != kNodeMarker) || (static_cast<const Marker *>(node)->GetMarkerType() != kMarkerLocator) || (!NodeEnabled(node)))
		{
			return (0);
		}

		return (static_cast<const LocatorMarker *>(node)->GetLocatorType());
	}

	void SetScreenBrightness(World *world, float brightness)
	{
		float b = (brightness > 0.0F) ? brightness : 0.0F;
		world->SetFinalColorTransform(ColorRGBA(b, b, b, 1.0F), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	}
}

ScreenFade::ScreenFade(World *world)
{
	fadeWorld = world;
	fadeState = kFadeNone;
	fadeResult = kFadeOut;
	fadeDuration = 0.0F;
	fadeRemaining = 0.0F;
}

void ScreenFade::Start(int32 state, float duration)
{
	fadeState = state;
	fadeDuration = duration;
	fadeRemaining = duration;
}

bool ScreenFade::Update(float seconds)
{
	fadeResult = 0;
	if ((fadeState != kFadeIn) && (fadeState != kFadeOut))
	{
		return (false);
	}

	// A fade of no duration would divide by zero: it ends at once.
	fadeRemaining -= seconds;
	float brightness = 0.0F;
	bool ended = (fadeDuration <= 0.0F);
	if (fadeState == kFadeIn)
	{
		// The screen stays dark for the first second of a fade-in that lasts longer.
		brightness = (ended) ? 2.0F : (1.0F - fadeRemaining) / fadeDuration;
		ended = (brightness > 1.0F);
		if (ended)
		{
			brightness = 1.0F;
		}
	}
	else
	{
		brightness = (ended) ? -1.0F : fadeRemaining / fadeDuration;
		ended = (brightness < 0.0F);
		if (ended)
		{
			brightness = 0.0F;
		}
	}

	bool fadedIn = false;
	if (ended)
	{
		fadedIn = (fadeState == kFadeIn);
		fadeResult = fadeState;
		fadeState = kFadeNone;
		fadeDuration = 0.0F;
		fadeRemaining = 0.0F;
	}

	SetScreenBrightness(fadeWorld, brightness);
	return (fadedIn);
}

GameWorld::GameWorld(const char *name) :
		World(name),
		spectatorCamera(GameApplication::CalculateFocalLength(), 1.0F, 0.3F),
		screenFade(this)
{
	InitializeGameWorld();
}

GameWorld::GameWorld(Zone *root) :
		World(root),
		spectatorCamera(GameApplication::CalculateFocalLength(), 1.0F, 0.3F),
		screenFade(this)
{
	InitializeGameWorld();
}

void GameWorld::InitializeGameWorld(void)
{
	gameLocator = nullptr;
	storyLocator = nullptr;
	spawnLocatorCount = 0;

	spectatorCamera.SetSpeedScale(5.0F);

	// The cameras ask their world what they follow even before one of them is the world's camera.
	ModelCamera *const camera[5] = {&firstPersonCamera, &chaseCamera, &orbitCamera, &thirdPersonCamera, &lookAtCamera};
	for (ModelCamera *c : camera)
	{
		c->SetWorld(this);
	}

	currentCamera = &firstPersonCamera;
	cameraTransform.SetIdentity();
	hallZone = nullptr;
	liveGameWorld = this;
}

GameWorld::~GameWorld()
{
	if (liveGameWorld == this)
	{
		liveGameWorld = nullptr;
	}

	streetLamps.Purge();

	// The cameras are members and die before the base: the sound listener must not outlive them.
	SetCamera(nullptr);
}

GameWorld *GameWorld::Get(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	return (((world) && (world == liveGameWorld)) ? liveGameWorld : nullptr);
}

int32 GameWorld::GetLocatorListIndex(Type type)
{
	for (int32 a = 0; a < kLocatorListCount; a++)
	{
		if (kLocatorListType[a] == type)
		{
			return (a);
		}
	}

	return (-1);
}

void GameWorld::AddLocator(Type type, Marker *marker)
{
	Array<Marker *>& list = locatorList[GetLocatorListIndex(type)];
	int32 count = list.GetElementCount();
	if (list.SetElementCount(count + 1))
	{
		static_cast<Marker **>(list)[count] = marker;
	}
}

const Array<Marker *> *GameWorld::GetLocatorList(Type type) const
{
	int32 index = GetLocatorListIndex(type);
	return ((index >= 0) ? &locatorList[index] : nullptr);
}

Marker *GameWorld::FindLocator(Type type, const char *name) const
{
	const Array<Marker *> *list = GetLocatorList(type);
	if (!list)
	{
		return (nullptr);
	}

	const Marker *const *marker = *list;
	for (int32 a = 0; a < list->GetElementCount(); a++)
	{
		const char *markerName = marker[a]->GetNodeName();
		if ((markerName) && (Text::CompareText(markerName, name)))
		{
			return (const_cast<Marker *>(marker[a]));
		}
	}

	return (nullptr);
}

EngineResult GameWorld::Preprocess(void)
{
	EngineResult result = World::Preprocess();
	if (result != kEngineOkay)
	{
		return (result);
	}

	SetCamera(&spectatorCamera);
	currentCamera = &firstPersonCamera;
	spawnLocatorCount = 0;
	for (Array<Marker *>& list : locatorList)
	{
		list.SetElementCount(0);
	}

	gameLocator = nullptr;
	storyLocator = nullptr;
	hallZone = nullptr;

	CollectLocators(GetRootNode());
	PlaceSpectatorCamera();
	CollectSpawnLocators();
	AssignVisibilityDistances();

	InitSectors();
	InitControllerTestList();
	BuildStreetLamps();

	// The screen stays black until the game fades it in.
	SetFinalColorTransform(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	return (kEngineOkay);
}

void GameWorld::CollectLocators(Zone *zone)
{
	const char *zoneName = zone->GetNodeName();
	if ((zoneName) && (Text::CompareText(zoneName, "MTAHall")))
	{
		hallZone = zone;
	}

	for (MarkerLink *link = zone->GetMarkerList()->First(); link; link = link->Next())
	{
		Marker *marker = link->GetMarker();
		if (marker->GetMarkerType() == kMarkerPath)
		{
			AddLocator(kMarkerPath, marker);
			continue;
		}

		switch (GetEnabledLocatorType(marker))
		{
			case 'spwn':
				spawnLocatorCount++;
				[[fallthrough]];
			case 'bnch':
			case 'info':
			case 'lamp':
			case 'lnpc':
			case 'spec':
			case 'stop':
				AddLocator(static_cast<LocatorMarker *>(marker)->GetLocatorType(), marker);
				break;

			// A later one replaces an earlier.
			case 'game':
				gameLocator = static_cast<LocatorMarker *>(marker);
				break;

			case 'stor':
				storyLocator = static_cast<LocatorMarker *>(marker);
				break;
		}
	}

	for (ZoneLink<Zone> *link = zone->GetSubzoneList()->First(); link; link = link->Next())
	{
		CollectLocators(link->GetNode());
	}
}

void GameWorld::PlaceSpectatorCamera(void)
{
	const Array<Marker *>& spectator = locatorList[GetLocatorListIndex('spec')];
	if (spectator.GetElementCount() == 0)
	{
		spectatorCamera.SetNodePosition(Point3D(0.0F, 0.0F, 1.0F));
	}
	else
	{
		const Transform4D& transform = static_cast<const Marker *const *>(spectator)[0]->GetWorldTransform();
		const Vector3D& axis = transform[0];
		spectatorCamera.SetAzimuth(std::atan2(axis.y, axis.x));
		spectatorCamera.SetAltitude(std::atan2(axis.z, std::sqrt(axis.x * axis.x + axis.y * axis.y)));
		spectatorCamera.SetNodePosition(transform.GetTranslation());
	}

	// Only the turn to the angles: the spectator's own Move also flies it by the frame's input.
	spectatorCamera.OrientedCamera::Move();
	spectatorCamera.Update();
}

// Player and vehicle spawn points count only below the 'game' locator.
void GameWorld::CollectSpawnLocators(void)
{
	if (!gameLocator)
	{
		return;
	}

	for (Node *node = gameLocator->GetFirstSubnode(); node; node = gameLocator->GetNextNode(node))
	{
		Type type = GetEnabledLocatorType(node);
		if ((type == 'play') || (type == 'vehi'))
		{
			AddLocator(type, static_cast<Marker *>(node));
		}
	}
}

float GameWorld::GetVisibilityDistance(float radius)
{
	if (radius < 2.5F)
	{
		return (50.0F);
	}

	if (radius < 5.0F)
	{
		return (100.0F);
	}

	if (radius < 7.5F)
	{
		return (150.0F);
	}

	return ((radius < 10.0F) ? 200.0F : 400.0F);
}

void GameWorld::AssignVisibilityDistances(void)
{
	Zone *root = GetRootNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() != kNodeGeometry) || (node->GetNodeFlags() & kNodeKeepVisible) || (node->GetProperty('VISB')))
		{
			continue;
		}

		BoundingSphere sphere;
		const BoundingSphere *bounds = node->GetBoundingSphere();
		if (!bounds)
		{
			if (!node->CalculateBoundingSphere(&sphere))
			{
				continue;
			}

			bounds = &sphere;
		}

		VisibleProperty *property = new VisibleProperty(GetVisibilityDistance(bounds->radius));
		if (!node->AddProperty(property))
		{
			delete property;
		}
	}
}

WalkingCharacter *GameWorld::GetWalkingCharacter(const Player *player) const
{
	const GamePlayer *gamePlayer = GamePlayer::Find(const_cast<Player *>(player));
	Controller *controller = (gamePlayer) ? gamePlayer->GetCharacterController() : nullptr;
	return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
}

int32 GameWorld::GetCameraMode(const Player *player) const
{
	const GamePlayer *gamePlayer = GamePlayer::Find(const_cast<Player *>(player));
	return ((gamePlayer) ? gamePlayer->GetCameraMode() : kCameraModeWalking);
}

bool GameWorld::GetCharacterViewAngles(const Controller *controller, float *azimuth, float *altitude) const
{
	if ((!controller) || (controller->GetControllerType() != kControllerDriver))
	{
		return (false);
	}

	const PlayerController *player = static_cast<const PlayerController *>(controller);
	*azimuth = player->GetAzimuth();
	*altitude = player->GetAltitude();
	return (true);
}

float GameWorld::GetLocalVehicleSpeed(void) const
{
	const GamePlayer *player = GamePlayer::GetLocal();
	const VehicleController *vehicle = (player) ? player->GetVehicleController() : nullptr;
	return ((vehicle) ? fabsf(vehicle->GetSpeed()) : 0.0F);
}

bool GameWorld::GetLocalVehicleBox(Transform4D *transform, Vector3D *size) const
{
	const GamePlayer *player = GamePlayer::GetLocal();
	const VehicleController *vehicle = (player) ? player->GetVehicleController() : nullptr;
	return ((vehicle) && (vehicle->GetBoundingBox(transform, size)));
}

void GameWorld::ProbeCharacter(WalkingCharacter *character)
{
	const Node *node = character->GetCharacterNode();
	if (!node)
	{
		return;
	}

	Point3D eye = node->GetWorldPosition() + Vector3D(0.0F, 0.0F, kEyeHeight);
	Vector3D view = character->GetViewDirection();
	Interactor *interactor = character->GetInteractor();
	if (interactor)
	{
		interactor->SetInteractionProbe(eye, eye + view * kProbeLength);
	}

	// The look ends at nothing, or at a portal's swaying surface, which is looked through.
	CollisionData data;
	data.hitNode = nullptr;
	float distance = 0.0F;
	if (QueryWorld(eye, eye + view * kLookLength, 0.0F, kLookQueryKind, &data) != kCollisionStateNone)
	{
		const Controller *controller = (data.hitNode) ? data.hitNode->GetController() : nullptr;
		if ((!controller) || (controller->GetControllerType() != kControllerPortal))
		{
			distance = data.parameter * kLookLength;
		}
	}

	character->SetLookDistance(distance);
}

void GameWorld::Interact(void)
{
	// Clients probe for their own character only; the host probes for everyone's.
	if (TheMessageMgr)
	{
		if (TheMessageMgr->Server())
		{
			for (Player *player = TheMessageMgr->GetFirstPlayer(); player; player = player->MapElement<Player>::Next())
			{
				WalkingCharacter *character = GetWalkingCharacter(player);
				if (character)
				{
					ProbeCharacter(character);
				}
			}
		}
		else
		{
			WalkingCharacter *character = GetWalkingCharacter(TheMessageMgr->GetLocalPlayer());
			if (character)
			{
				ProbeCharacter(character);
			}
		}
	}

	World::Interact();

	// Taken here as well as after a render: frames that are not drawn (a hidden window) still need the bus
	// stops near the camera awake.
	if (!CameraChanged())
	{
		cameraTransform = currentCamera->GetWorldTransform();
	}
}

void GameWorld::BuildStreetLamps(void)
{
	streetLamps.Purge();
	const Array<Marker *>& lamps = locatorList[GetLocatorListIndex('lamp')];
	for (int32 a = 0; a < lamps.GetElementCount(); a++)
	{
		streetLamps.AddLamp(lamps[a]);
	}
}

void GameWorld::EndRendering(void)
{
	World::EndRendering();

	// Only while the lamps are on.
	streetLamps.Update();

	if (screenFade.GetFadeState() != ScreenFade::kFadeNone)
	{
		UpdateScreenFade();
	}

	if (!CameraChanged())
	{
		cameraTransform = currentCamera->GetWorldTransform();
	}
}

void GameWorld::StartScreenFade(int32 state, float duration)
{
	screenFade.Start(state, duration);
}

void GameWorld::UpdateScreenFade(void)
{
	float seconds = ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F) * 0.001F;
	if ((screenFade.Update(seconds)) && (TheDisplayInterface))
	{
		TheDisplayInterface->RestoreDisplay();
	}
}

void GameWorld::SwitchStreetLampsOn(void)
{
	streetLamps.SwitchOn();
}

void GameWorld::SwitchStreetLampsOff(void)
{
	streetLamps.SwitchOff();
}

void GameWorld::ClearTargets(ModelCamera *const *camera)
{
	for (; *camera; camera++)
	{
		(*camera)->SetTargetNode(nullptr);
	}
}

void GameWorld::SetCameraTarget(Node *node)
{
	ModelCamera *const camera[5] = {&firstPersonCamera, &chaseCamera, &orbitCamera, &thirdPersonCamera, &lookAtCamera};
	for (ModelCamera *c : camera)
	{
		c->SetTargetNode(node);
	}

	SetCamera(currentCamera);
}

void GameWorld::SetCurrentCamera(ModelCamera *camera)
{
	cameraTransform = currentCamera->GetWorldTransform();
	currentCamera = camera;
}

void GameWorld::SelectFirstPersonCamera(void)
{
	ModelCamera *const others[] = {&chaseCamera, &thirdPersonCamera, &orbitCamera, &lookAtCamera, nullptr};
	ClearTargets(others);
	SetCamera(&firstPersonCamera);
	SetCurrentCamera(&firstPersonCamera);
}

void GameWorld::SelectChaseCamera(float azimuth, float altitude, float zoomDistance, float minZoomDistance, float maxZoomDistance)
{
	ModelCamera *const others[] = {&firstPersonCamera, &thirdPersonCamera, &orbitCamera, &lookAtCamera, nullptr};
	ClearTargets(others);
	SetCamera(&chaseCamera);
	chaseCamera.SetAzimuth(azimuth);
	chaseCamera.SetAltitude(altitude);
	chaseCamera.SetZoomDistance(zoomDistance);
	chaseCamera.SetZoomRange(minZoomDistance, maxZoomDistance);
	SetCurrentCamera(&chaseCamera);
}

void GameWorld::SelectCockpitCamera(const Point3D& position, float azimuthLimit, float altitudeLimit, float restAzimuth, float restAltitude)
{
	ModelCamera *const others[] = {&firstPersonCamera, &chaseCamera, &thirdPersonCamera, &lookAtCamera, nullptr};
	ClearTargets(others);
	SetCamera(&orbitCamera);
	orbitCamera.SetNodePosition(position);
	orbitCamera.Invalidate();
	orbitCamera.SetLimits(std::fmin(azimuthLimit, kPi), std::fmin(altitudeLimit, kMaxCockpitAltitude));
	orbitCamera.SetRestView(restAzimuth, restAltitude);
	orbitCamera.SetView(restAzimuth, restAltitude);
	SetCurrentCamera(&orbitCamera);
}

void GameWorld::SelectThirdPersonCamera(void)
{
	ModelCamera *const others[] = {&firstPersonCamera, &chaseCamera, &orbitCamera, &lookAtCamera, nullptr};
	ClearTargets(others);
	SetCamera(&thirdPersonCamera);
	SetCurrentCamera(&thirdPersonCamera);
}

void GameWorld::SelectLookAtCamera(const Point3D& position, Node *target)
{
	lookAtCamera.SetCameraPosition(position);
	ModelCamera *const others[] = {&firstPersonCamera, &chaseCamera, &orbitCamera, nullptr};
	ClearTargets(others);
	lookAtCamera.SetTargetNode(target);
	SetCamera(&lookAtCamera);
	SetCurrentCamera(&lookAtCamera);
}

void GameWorld::ToggleWalkingCamera(void)
{
	const Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	if ((!player) || (!GetWalkingCharacter(player)) || (GetCameraMode(player) != kCameraModeWalking))
	{
		return;
	}

	ModelCamera *camera = (currentCamera == &firstPersonCamera) ? static_cast<ModelCamera *>(&thirdPersonCamera) : &firstPersonCamera;
	SetCamera(camera);
	SetCurrentCamera(camera);
	UpdatePlayerModelDetail();
}

void GameWorld::UpdatePlayerModelDetail(void)
{
	const Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	WalkingCharacter *character = (player) ? GetWalkingCharacter(player) : nullptr;
	if ((!character) || (!character->GetCharacterNode()))
	{
		return;
	}

	// Seen from its own eyes or from a vehicle, the model would fill the view with its finest level.
	bool outside = ((GetCameraMode(player) == kCameraModeWalking) && (currentCamera != &firstPersonCamera));
	character->SetModelDetail((outside) ? kPlayerModelDetailNormal : kPlayerModelDetailLowest);
}

void GameWorld::RecenterCamera(void)
{
	const Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	if ((!player) || (!GetWalkingCharacter(player)))
	{
		return;
	}

	int32 mode = GetCameraMode(player);
	if (mode == kCameraModeCockpit)
	{
		orbitCamera.SetView(orbitCamera.GetRestAzimuth(), orbitCamera.GetRestAltitude());
	}
	else if (mode == kCameraModeChase)
	{
		chaseCamera.SetAzimuth(-kPi);
	}
}

void GameWorld::SetFocalLength(float focal)
{
	CameraObject *object = spectatorCamera.GetObject();
	if (object)
	{
		static_cast<FrustumCameraObject *>(object)->SetFocalLength(focal);
	}

	firstPersonCamera.SetFocalLength(focal);
	chaseCamera.SetFocalLength(focal);
	thirdPersonCamera.SetFocalLength(focal);
	orbitCamera.SetFocalLength(focal);
}
