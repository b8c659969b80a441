/*
 * Extends the engine's world with the game's locators, cameras, interaction probes, street lamps
 * and screen fade. Preprocess gathers the level's markers into lists by type, and the spectator
 * camera, the player and vehicle spawn points and the lamps then depend on what was found. Each
 * frame Interact aims the characters' probes, and EndRendering steps the lamps and the fade; both
 * save the camera's transform, from which the search for the looked-at geometry starts. The Select
 * methods switch cameras, and currentCamera remembers the chosen one even while the spectator
 * camera is the world's.
 */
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

	// The eye's height above the figure's node, then the lengths of the use probe and of the look,
	// both measured from that eye.
	constexpr float kEyeHeight = 1.7F;
	constexpr float kProbeLength = 2.0F;
	constexpr float kLookLength = 100.0F;
	constexpr uint32 kLookQueryKind = 8192;

	constexpr float kPi = 3.14159265F;

	// The game world made last that is still alive; the world manager holds one world at a time.
	GameWorld *liveGameWorld = nullptr;
	// Just below a quarter turn (about 1.57), so that the limit stops short of straight up and
	// straight down.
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
		// The marker type is tested before the casts, because a locator type can be asked of a
		// locator marker alone. The 0 returned otherwise matches no case in CollectLocators.
		if ((node->GetNodeType() != kNodeMarker) || (static_cast<const Marker *>(node)->GetMarkerType() != kMarkerLocator) || (!NodeEnabled(node)))
		{
			return (0);
		}

		return (static_cast<const LocatorMarker *>(node)->GetLocatorType());
	}

	// The walking player's look for a thing to use: the view's centre line, the figure whose reach counts, and
	// the nearest interactive geometry met so far.
	struct LookSearch
	{
		Point3D		origin;
		Vector3D	direction;
		Point3D		figure;
		float		reach;
		float		parameter;
		Geometry	*node;
	};

	// The box's unit axis a and its half length; a flat box's missing axis is the normal of the other two.
	bool BoxAxis(const Vector3D *axis, int32 a, Vector3D *unit, float *half)
	{
		*half = Magnitude(axis[a]);
		if (*half > 1.0e-6F)
		{
			*unit = axis[a] / *half;
			return (true);
		}

		// With half axes (2, 0, 0) and (0, 3, 0) and a zero third, the cross product is (0, 0, 6),
		// which gives the unit axis (0, 0, 1) with half length 0. The normal's sign does not
		// matter, since the box reaches equally far both ways.
		Vector3D normal = Cross(axis[(a + 1) % 3], axis[(a + 2) % 3]);
		float length = Magnitude(normal);
		// A second missing axis leaves no normal to take.
		if (length < 1.0e-9F)
		{
			return (false);
		}

		*unit = normal / length;
		*half = 0.0F;
		return (true);
	}

	// Where the ray enters the box (centre and half axes) widened by the margin on every side, along the ray;
	// false when it passes by or the box lies behind.
	bool RayEntersBox(const Point3D& origin, const Vector3D& direction, const Point3D& center, const Vector3D *axis, float margin, float *entry)
	{
		// The ray is clipped against one pair of faces after another, and what remains lies
		// between enter and leave. Because enter starts at 0, an origin inside the box yields 0,
		// and a box behind the origin ends with leave below enter.
		float enter = 0.0F;
		float leave = 1.0e30F;
		for (int32 a = 0; a < 3; a++)
		{
			Vector3D unit;
			float half = 0.0F;
			if (!BoxAxis(axis, a, &unit, &half))
			{
				return (false);
			}

			// The margin also gives a flat box some thickness to hit.
			half += margin;
			float c = Dot(center - origin, unit);
			float d = Dot(direction, unit);
			// A ray parallel to these two faces cannot be divided by d. It misses unless its
			// origin already lies between them.
			if (std::fabs(d) < 1.0e-9F)
			{
				if (std::fabs(c) > half)
				{
					return (false);
				}

				continue;
			}

			// With c = 10, half = 1 and d = 1 the faces are met at 9 and 11. With d = -1 they are
			// met at -9 and -11, in swapped order, which is why the smaller and larger are picked
			// below; leave then becomes -9 and the box is rejected.
			float t1 = (c - half) / d;
			float t2 = (c + half) / d;
			enter = std::fmax(enter, std::fmin(t1, t2));
			leave = std::fmin(leave, std::fmax(t1, t2));
			if (enter > leave)
			{
				return (false);
			}
		}

		*entry = enter;
		return (true);
	}

	// The point of the box nearest to the point.
	Point3D NearestBoxPoint(const Point3D& point, const Point3D& center, const Vector3D *axis)
	{
		Point3D nearest = center;
		for (int32 a = 0; a < 3; a++)
		{
			Vector3D unit;
			float half = 0.0F;
			if (BoxAxis(axis, a, &unit, &half))
			{
				// The offset along each axis is held within the box: 5 on an axis of half length 2
				// becomes 2, while a point inside the box comes back as itself.
				nearest += unit * std::fmax(-half, std::fmin(half, Dot(point - center, unit)));
			}
		}

		return (nearest);
	}

	// Height is left out, so reach is judged by the distance over the ground, however high or low
	// the thing is.
	float AcrossGround(const Point3D& a, const Point3D& b)
	{
		return (std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)));
	}

	// To be usable, geometry needs an 'INTR' property that is not disabled and an object whose
	// exclusion mask does not shut out interaction.
	bool UsableGeometry(const Node *node)
	{
		if (node->GetNodeType() != kNodeGeometry)
		{
			return (false);
		}

		const Property *property = node->GetProperty('INTR');
		const GeometryObject *object = static_cast<const Geometry *>(node)->GetGeometryObject();
		return ((property) && (!(property->GetPropertyFlags() & Property::kPropertyDisabled)) && (object) && (!(object->GetCollisionExclusionMask() & kCollisionInteraction)));
	}

	void SearchLookedAt(LookSearch *search, Node *node)
	{
		// A disabled node takes its whole subtree out of the search.
		if (node->GetNodeFlags() & Node::kNodeDisabled)
		{
			return;
		}

		// A subtree whose bounds lie off the line, or out of the figure's reach, holds nothing to use.
		if (node->GetNodeType() != kNodeZone)
		{
			// The sphere is trusted to enclose the subnodes too, since a rejection here skips them
			// all. Zones are not tested, so their subnodes are searched regardless.
			const BoundingSphere *sphere = node->GetBoundingSphere();
			if (!sphere)
			{
				return;
			}

			float radius = sphere->radius + CharacterMath::kLookMargin;
			Vector3D q = sphere->center - search->origin;
			// How far along the view's line the sphere's centre lies. The squared distance off the
			// line is then Dot(q, q) - along * along: q = (3, 4, 0) with direction (1, 0, 0) gives
			// 25 - 9 = 16, so 4 units off. This holds for a direction of unit length only.
			float along = Dot(q, search->direction);
			if ((AcrossGround(sphere->center, search->figure) > search->reach + sphere->radius) || (along < -radius) || (Dot(q, q) - along * along > radius * radius))
			{
				return;
			}

			Point3D center;
			Vector3D axis[3];
			float entry = 0.0F;
			Geometry *geometry = (UsableGeometry(node)) ? static_cast<Geometry *>(node) : nullptr;
			// An entry nearer than the best so far wins. Reach is measured to the nearest point of
			// the box and not to its centre, so a long thing counts as soon as its near end is
			// close enough.
			if ((geometry) && (geometry->GetWorldBox(&center, axis)) && (RayEntersBox(search->origin, search->direction, center, axis, CharacterMath::kLookMargin, &entry)) && (entry < search->parameter)
					&& (AcrossGround(NearestBoxPoint(search->figure, center, axis), search->figure) <= search->reach))
			{
				search->parameter = entry;
				search->node = geometry;
			}
		}

		for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			SearchLookedAt(search, subnode);
		}
	}

	void SetScreenBrightness(World *world, float brightness)
	{
		// A fade-in that has not begun to brighten passes a negative value, which shows as black.
		float b = (brightness > 0.0F) ? brightness : 0.0F;
		world->SetFinalColorTransform(ColorRGBA(b, b, b, 1.0F), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	}
}

ScreenFade::ScreenFade(World *world)
{
	// The pointer is just stored, because the game world that owns the fade is still being
	// constructed.
	fadeWorld = world;
	fadeState = kFadeNone;
	fadeResult = kFadeOut;
	fadeDuration = 0.0F;
	fadeRemaining = 0.0F;
}

// A new fade replaces one still running, and the screen does not change before the next Update.
void ScreenFade::Start(int32 state, float duration)
{
	fadeState = state;
	fadeDuration = duration;
	fadeRemaining = duration;
}

bool ScreenFade::Update(float seconds)
{
	// Holds the kind of fade that ended in this very update, or 0, so it has to be read before the
	// next one.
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
		// With 1.5 of 2 seconds left the brightness is 0.75. The -1 for a fade of no duration lies
		// below the range on purpose, so that the test after it ends the fade.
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

	// The last brightness stays on the world after the fade has ended, since later updates return
	// before they get here.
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
	// The newest world takes the pointer, even if an older one is still alive.
	liveGameWorld = this;
}

GameWorld::~GameWorld()
{
	// A newer world may have taken the pointer already, and then it must keep it.
	if (liveGameWorld == this)
	{
		liveGameWorld = nullptr;
	}

	streetLamps.Purge();

	// The cameras are members and die before the base: the sound listener must not outlive them.
	SetCamera(nullptr);
}

// The comparison shows that the manager's world is a game world without a cast, and it keeps a
// game world that is alive but not in use from being returned.
GameWorld *GameWorld::Get(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	return (((world) && (world == liveGameWorld)) ? liveGameWorld : nullptr);
}

// The position in kLocatorListType is also the index into locatorList, so the table and
// kLocatorListCount have to change together.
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
	// The type must be one of those in kLocatorListType: the index is used without a test for -1.
	Array<Marker *>& list = locatorList[GetLocatorListIndex(type)];
	int32 count = list.GetElementCount();
	// If the list cannot grow, the marker is left out.
	if (list.SetElementCount(count + 1))
	{
		static_cast<Marker **>(list)[count] = marker;
	}
}

const Array<Marker *> *GameWorld::GetLocatorList(Type type) const
{
	// A type that has no list gives null, whereas a listed type without markers gives an empty
	// list. Callers must tell the two apart.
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
	// The first match in the order of collection wins, and markers without a name are passed over.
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

	// The spectator camera shows the world until SetCameraTarget puts the current camera in its
	// place.
	SetCamera(&spectatorCamera);
	currentCamera = &firstPersonCamera;
	spawnLocatorCount = 0;
	// Emptied before collecting, or a second run would list the same markers twice.
	for (Array<Marker *>& list : locatorList)
	{
		list.SetElementCount(0);
	}

	gameLocator = nullptr;
	storyLocator = nullptr;
	hallZone = nullptr;

	// Collecting has to come first: the spectator camera needs the 'spec' list, the spawn points
	// need the 'game' locator, and the lamps further down need the 'lamp' list.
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
		// If several zones bear the name, the one visited last is kept.
		hallZone = zone;
	}

	for (MarkerLink *link = zone->GetMarkerList()->First(); link; link = link->Next())
	{
		Marker *marker = link->GetMarker();
		// Handled ahead of the test for enabled locators, so a disabled path marker is listed as
		// well.
		if (marker->GetMarkerType() == kMarkerPath)
		{
			AddLocator(kMarkerPath, marker);
			continue;
		}

		// The types 'play' and 'vehi' have no case here. CollectSpawnLocators adds them, and a
		// case here would list them twice and let in those outside the 'game' locator.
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
		// Without a 'spec' locator the camera stands one unit above the world's origin.
		spectatorCamera.SetNodePosition(Point3D(0.0F, 0.0F, 1.0F));
	}
	else
	{
		const Transform4D& transform = static_cast<const Marker *const *>(spectator)[0]->GetWorldTransform();
		// The locator's first axis is the direction to look in: (0, 1, 0) gives an azimuth of a
		// quarter turn and an altitude of 0. For a vertical axis the horizontal length is 0, which
		// atan2 accepts where a division would not.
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

	// The walk covers the whole subtree of the locator, not just its direct subnodes.
	for (Node *node = gameLocator->GetFirstSubnode(); node; node = gameLocator->GetNextNode(node))
	{
		Type type = GetEnabledLocatorType(node);
		if ((type == 'play') || (type == 'vehi'))
		{
			AddLocator(type, static_cast<Marker *>(node));
		}
	}
}

// The distance grows in steps with the size, and each bound belongs to the next step: a radius of
// 2.5 gets 100, and 10 gets 400.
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
		// A node that already carries a 'VISB' property keeps the distance it has.
		if ((node->GetNodeType() != kNodeGeometry) || (node->GetNodeFlags() & kNodeKeepVisible) || (node->GetProperty('VISB')))
		{
			continue;
		}

		BoundingSphere sphere;
		const BoundingSphere *bounds = node->GetBoundingSphere();
		// Geometry without a stored sphere has one calculated into the local variable, which is
		// declared outside this block because bounds may point to it below.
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
			// The node did not take the property over, so it is still ours to delete.
			delete property;
		}
	}
}

WalkingCharacter *GameWorld::GetWalkingCharacter(const Player *player) const
{
	const GamePlayer *gamePlayer = GamePlayer::Find(const_cast<Player *>(player));
	Controller *controller = (gamePlayer) ? gamePlayer->GetCharacterController() : nullptr;
	// The type test must precede the cast, since a player's character may be run by another kind
	// of controller.
	return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
}

int32 GameWorld::GetCameraMode(const Player *player) const
{
	const GamePlayer *gamePlayer = GamePlayer::Find(const_cast<Player *>(player));
	// A player for whom no game player is found counts as walking.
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
	// Reversing counts as positive speed, so -5 reads as 5, and without a vehicle the speed is 0.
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
		// This short probe goes straight along the view. For the local player
		// AimProbeAtLookedAtNode may replace it afterwards, starting from the same eye.
		interactor->SetInteractionProbe(eye, eye + view * kProbeLength);
	}

	// The look ends at nothing, or at a portal's swaying surface, which is looked through.
	CollisionData data;
	// Cleared beforehand so that the test after the query does not read an unset pointer.
	data.hitNode = nullptr;
	float distance = 0.0F;
	if (QueryWorld(eye, eye + view * kLookLength, 0.0F, kLookQueryKind, &data) != kCollisionStateNone)
	{
		const Controller *controller = (data.hitNode) ? data.hitNode->GetController() : nullptr;
		if ((!controller) || (controller->GetControllerType() != kControllerPortal))
		{
			// The parameter is the fraction of the look's length, so 0.25 means 25 units. A
			// distance of 0 stands for nothing looked at.
			distance = data.parameter * kLookLength;
		}
	}

	character->SetLookDistance(distance);
}

Geometry *GameWorld::FindLookedAtNode(const WalkingCharacter *character) const
{
	const Node *figure = character->GetCharacterNode();
	const Node *root = GetRootNode();
	bool firstPerson = (currentCamera == &firstPersonCamera);
	// Only the two walking cameras search; from a vehicle or a fixed view nothing is looked at.
	if ((!figure) || (!root) || ((!firstPerson) && (currentCamera != &thirdPersonCamera)))
	{
		return (nullptr);
	}

	LookSearch search;
	// The line comes from the transform saved last, not from the camera itself, so it matches the
	// view that was stored at the end of an earlier step.
	search.origin = cameraTransform.GetTranslation();
	search.direction = Normalize(cameraTransform[2]);
	search.figure = figure->GetWorldPosition();
	search.reach = (firstPerson) ? CharacterMath::kLookReach : CharacterMath::kLookReachFromBehind;
	// Larger than any entry expected in a level, so that the first box met is accepted.
	search.parameter = 1.0e30F;
	search.node = nullptr;
	SearchLookedAt(&search, const_cast<Node *>(root));
	return (search.node);
}

void GameWorld::AimProbeAtLookedAtNode(WalkingCharacter *character) const
{
	Interactor *interactor = character->GetInteractor();
	Geometry *node = FindLookedAtNode(character);
	Point3D center;
	Vector3D axis[3];
	if ((!interactor) || (!node) || (!node->GetWorldBox(&center, axis)))
	{
		return;
	}

	// Onto the point of the thing nearest where the view's line meets it, a little inside, and on past it: the
	// probe crosses its surface there, or first meets the wall that hides it.
	Point3D eye = interactor->GetProbeStart();
	Vector3D direction = Normalize(cameraTransform[2]);
	float entry = 0.0F;
	// The answer needs no test: FindLookedAtNode has just accepted this box with the same line and
	// the same margin.
	RayEntersBox(cameraTransform.GetTranslation(), direction, center, axis, CharacterMath::kLookMargin, &entry);
	Point3D nearest = NearestBoxPoint(cameraTransform.GetTranslation() + direction * entry, center, axis);
	// A tenth of the way to the centre. The widened line may pass just beside the box, and this
	// brings the probe back onto it.
	Point3D target = nearest + (center - nearest) * 0.1F;
	Vector3D toward = target - eye;
	float length = Magnitude(toward);
	// With the target practically at the eye there is no direction to extend, and the probe from
	// ProbeCharacter stays.
	if (length > 1.0e-4F)
	{
		// The probe ends half a unit beyond the target: at a length of 2 the factor is 0.25, so it
		// ends 2.5 units from the eye.
		interactor->SetInteractionProbe(eye, target + toward * (0.5F / length));
	}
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

		// The local player uses what the view looks at, as it talks to the person looked at.
		const Player *local = TheMessageMgr->GetLocalPlayer();
		WalkingCharacter *character = (local) ? GetWalkingCharacter(local) : nullptr;
		if ((character) && (GetCameraMode(local) == kCameraModeWalking))
		{
			// This must follow the loop above, which would otherwise overwrite the aimed probe
			// with the straight one.
			AimProbeAtLookedAtNode(character);
		}
	}

	// Called once the probes of this frame are in place.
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
	// Purged first, so that building again does not add the same lamps twice.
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

	// The fade is stepped after a render, so frames that are not drawn do not advance it here.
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
	// Milliseconds of game time turned into seconds. Without a time manager the step is 0 and a
	// fade with a duration stands still.
	float seconds = ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F) * 0.001F;
	// Update returns true just once, when a fade-in has ended; a finished fade-out does not bring
	// the display back.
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
	// The list has no count, so it must end with a null pointer.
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

	// After Preprocess this is what takes the view from the spectator camera to the chosen one.
	SetCamera(currentCamera);
}

void GameWorld::SetCurrentCamera(ModelCamera *camera)
{
	// Saved before the pointer changes, so cameraTransform keeps the outgoing camera's view until
	// the next update.
	cameraTransform = currentCamera->GetWorldTransform();
	currentCamera = camera;
}

void GameWorld::SelectFirstPersonCamera(void)
{
	ModelCamera *const others[] = {&chaseCamera, &thirdPersonCamera, &orbitCamera, &lookAtCamera, nullptr};
	// The selected camera is not in the list and keeps its target. The cleared ones stay without a
	// target until they are given one again, for instance by SetCameraTarget.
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
	// The limits are capped at half a turn to either side and at the greatest cockpit altitude, so
	// an altitude limit of 2 becomes 1.45.
	orbitCamera.SetLimits(std::fmin(azimuthLimit, kPi), std::fmin(altitudeLimit, kMaxCockpitAltitude));
	// The rest angles are stored as well as applied, because RecenterCamera returns to them later.
	orbitCamera.SetRestView(restAzimuth, restAltitude);
	orbitCamera.SetView(restAzimuth, restAltitude);
	SetCurrentCamera(&orbitCamera);
}

void GameWorld::SelectThirdPersonCamera(bool mirror)
{
	ModelCamera *const others[] = {&firstPersonCamera, &chaseCamera, &orbitCamera, &lookAtCamera, nullptr};
	ClearTargets(others);
	thirdPersonCamera.SetMirrored(mirror);
	SetCamera(&thirdPersonCamera);
	SetCurrentCamera(&thirdPersonCamera);
}

void GameWorld::SelectLookAtCamera(const Point3D& position, Node *target)
{
	// The position is set before the camera is made the world's, as is the target below.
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
	// Switching is refused unless the local player has a walking character and is on foot.
	if ((!player) || (!GetWalkingCharacter(player)) || (GetCameraMode(player) != kCameraModeWalking))
	{
		return;
	}

	// Any camera other than the first-person one leads back to first person.
	ModelCamera *camera = (currentCamera == &firstPersonCamera) ? static_cast<ModelCamera *>(&thirdPersonCamera) : &firstPersonCamera;
	SetCamera(camera);
	SetCurrentCamera(camera);
	// Follows the switch, because the model's detail is chosen by currentCamera.
	UpdatePlayerModelDetail();
}

void GameWorld::UpdatePlayerModelDetail(void)
{
	const Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	WalkingCharacter *character = (player) ? GetWalkingCharacter(player) : nullptr;
	// Without a figure in the world there is no model whose detail could be set.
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

	// In the remaining modes nothing happens, since just the cockpit and chase cameras have a view
	// to return to here.
	int32 mode = GetCameraMode(player);
	if (mode == kCameraModeCockpit)
	{
		orbitCamera.SetView(orbitCamera.GetRestAzimuth(), orbitCamera.GetRestAltitude());
	}
	else if (mode == kCameraModeChase)
	{
		// Half a turn puts the azimuth back to its resting value; the altitude and the zoom stay
		// as the player left them.
		chaseCamera.SetAzimuth(-kPi);
	}
}

void GameWorld::SetFocalLength(float focal)
{
	CameraObject *object = spectatorCamera.GetObject();
	// The spectator camera's focal length is set on its object, which may not exist.
	if (object)
	{
		static_cast<FrustumCameraObject *>(object)->SetFocalLength(focal);
	}

	firstPersonCamera.SetFocalLength(focal);
	chaseCamera.SetFocalLength(focal);
	thirdPersonCamera.SetFocalLength(focal);
	orbitCamera.SetFocalLength(focal);
}
