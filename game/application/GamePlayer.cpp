#include "application/GamePlayer.h"
#include "application/GameApplication.h"
#include "application/GameMessages.h"
#include "application/GameWorld.h"

#include "story/GameParticles.h"
#include "vehicles/BusStops.h"
#include "vehicles/GameCharacter.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/VehicleController.h"

#include "controllers/Collider.h"
#include "controllers/Collision.h"
#include "core/Random.h"
#include "devices/SoundMgr.h"
#include "world/Marker.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kCockpitEntryDistance = 1.0F;

	// How long after F out of reach the line keeps telling where the bus's door is, and how often it is told anew.
	constexpr int32 kDoorGuideTime = 15000;
	constexpr int32 kDoorGuideRefresh = 500;

	// Where F still takes the figure to the seat, measured from the driver's entry across the vehicle's side: a
	// step and a half either way along the side, from the side itself to two metres out, on the door's side and
	// across the vehicle (where a driver who got out there stands). A person walks up to a door, not to a point.
	constexpr float kSeatReachAlong = 1.5F;
	constexpr float kSeatReachOut = 2.0F;
	constexpr float kSeatReachHeight = 1.2F;

	// How far in from a long side a person standing at the vehicle's end still counts as at its corner.
	constexpr float kSeatReachCorner = 0.6F;

	// The walking figure that gets out, with a little room to spare around its capsule (0.2 by 1.6).
	constexpr float kExitRadius = 0.25F;
	constexpr float kExitHeight = 1.75F;

	// A figure steps up onto a kerb or down from a kneeling bus's tilt by this much; a floor farther from the
	// street beside the vehicle is no place to get out.
	constexpr float kExitStep = 0.35F;

	// A floor steeper than this (the z of its normal) is no place to stand.
	constexpr float kExitFloorNormal = 0.7F;

	// The places tried along a side: the entry's, then one step after another toward the vehicle's middle.
	constexpr int32 kExitPlacesPerSide = 4;
	constexpr float kExitPlaceSpacing = 1.2F;

	// The heights above the street at which the way out from the vehicle's middle to a place must be clear.
	constexpr float kExitPathHeight[3] = {0.5F, 1.0F, 1.5F};
	constexpr float kExitPathRadius = 0.05F;

	// How far out from the vehicle's side the figure's room is first looked for: beyond the open door leaves
	// by the figure's radius, so that the vehicle's own side never counts against it.
	constexpr float kExitSideClearance = 0.42F;

	// The vehicle's own parts are passed through one after another; this many are enough for any vehicle.
	constexpr int32 kMaxVehicleCrossings = 16;

	constexpr uint32 kFigureCollisionKind = (uint32) kCollisionCharacter | kCollisionPlayerFigure;

	// Whether the node met is the vehicle's model or a part of it.
	bool OfVehicle(const Node *node, const Node *model)
	{
		return ((node) && (model) && ((node == model) || (node->IsDescendantOf(model))));
	}

	// Whether the node met is a part of a walking figure (a model moved by a collider): a passenger in the aisle
	// steps aside, and is no wall.
	bool OfFigure(const Node *node)
	{
		for (; node; node = node->GetSuperNode())
		{
			const Controller *controller = node->GetController();
			if ((controller) && (controller->GetBaseControllerType() == kControllerCollider))
			{
				return (true);
			}
		}

		return (false);
	}

	// Every game player alive, so that a player of the engine's own kind is never taken for one.
	BorrowedList<GamePlayer> *GamePlayerList(void)
	{
		static BorrowedList<GamePlayer> list;
		return (&list);
	}

	float GameFloat(const StringID& identifier)
	{
		return (Text::StringToFloat(GameParticles::GameString(identifier)));
	}

	int32 GameInteger(const StringID& identifier)
	{
		return (Text::StringToInteger(GameParticles::GameString(identifier)));
	}

	// The azimuth and altitude of the node's x axis in the world.
	void AxisAngles(const Node *node, float *azimuth, float *altitude)
	{
		const Vector3D& axis = node->GetWorldTransform()[0];
		*azimuth = atan2f(axis.y, axis.x);
		*altitude = atan2f(axis.z, sqrtf(axis.x * axis.x + axis.y * axis.y));
	}

	void ShowCockpitDisplay(bool show)
	{
		if (TheGamePieceHooks.showCockpitDisplay)
		{
			(*TheGamePieceHooks.showCockpitDisplay)(show);
		}
	}
}

// The model registrations stay out of the engine's map when an earlier player holds them: the map refuses
// a type it has.
GamePlayer::GamePlayer(int32 key) :
		Player(key),
		busModelRegistration('pbus', nullptr, "model/bus/playerBus", 3, 0),
		leftWiperModelRegistration('lwip', nullptr, "model/bus/wiperLeft", 3, 0),
		rightWiperModelRegistration('rwip', nullptr, "model/bus/wiperRight", 3, 0),
		liftModelRegistration('lift', nullptr, "model/bus/lift", 3, 0),
		serviceCarModelRegistration('psca', nullptr, "model/serviceCar/playerServiceCar", 3, 0),
		cameraMode(kCameraModeWalking)
{
	GamePlayerList()->Append(this);
	mobilePhone = new MobilePhone;
	transceiver = new Transceiver;
	paymentIndicator = new PaymentIndicator;
	chassisCameraCount = GameInteger(StringID('GAME', 'CAMR', 'MXCC'));

	SoundGroup *voice = (TheSoundMgr) ? TheSoundMgr->GetSoundGroupMap()->Find(Type('voic')) : nullptr;
	if (voice)
	{
		SetChatSoundGroup(voice);
	}
}

// A player who leaves during a game leaves its vehicle behind; the vehicle must not write to it any more. The
// world and its vehicles outlive the players, which a game's end deletes first.
GamePlayer::~GamePlayer()
{
	if ((vehicleController) && (vehicleController->GetOwningPlayer() == this))
	{
		vehicleController->SetOwningPlayer(nullptr);
	}

	delete paymentIndicator;
	delete transceiver;
	delete mobilePhone;
	GamePlayerList()->Remove(this);
}

GamePlayer *GamePlayer::Find(Player *player)
{
	if (player)
	{
		for (GamePlayer *gamePlayer = GamePlayerList()->First(); gamePlayer; gamePlayer = gamePlayer->ListElement<GamePlayer>::Next())
		{
			if (static_cast<Player *>(gamePlayer) == player)
			{
				return (gamePlayer);
			}
		}
	}

	return (nullptr);
}

GamePlayer *GamePlayer::GetLocal(void)
{
	return ((TheMessageMgr) ? Find(TheMessageMgr->GetLocalPlayer()) : nullptr);
}

void GamePlayer::SetCharacterController(Controller *controller, const int32 *values)
{
	characterController = controller;
	if (!controller)
	{
		return;
	}

	if (TheGamePieceHooks.linkCharacterPlayer)
	{
		(*TheGamePieceHooks.linkCharacterPlayer)(controller, this);
	}

	if (values)
	{
		for (int32 a = 0; a < kSavedValueCount; a++)
		{
			savedValue[a] = values[a];
		}
	}
	else
	{
		savedValue[2] = 100 << 16;
	}
}

void GamePlayer::SetVehicleController(VehicleController *controller)
{
	vehicleController = controller;
	if (controller)
	{
		controller->SetOwningPlayer(this);
	}
}

Node *GamePlayer::GetVehicleModel(void) const
{
	return ((vehicleController) ? vehicleController->GetTargetNode() : nullptr);
}

Node *GamePlayer::FindVehicleNode(const char *name) const
{
	Node *model = GetVehicleModel();
	return ((model) ? Node::FindSubnodeByName(model, name) : nullptr);
}

void GamePlayer::ShowDriver(bool show) const
{
	Node *driver = FindVehicleNode("driver");
	if (driver)
	{
		if (show)
		{
			driver->Enable();
		}
		else
		{
			driver->Disable();
		}
	}
}

// Within reach of the driver's seat: within a metre of the entry, or anywhere in front of the door and its
// mirror image across the vehicle, or at the corners of the vehicle's end nearby (in the box's space, the entry
// lies off one long side).
bool GamePlayer::WithinReachOfSeat(const Node *entry, const Point3D& position) const
{
	const Point3D& entryPosition = entry->GetWorldPosition();
	if (Magnitude(position - entryPosition) <= kCockpitEntryDistance)
	{
		return (true);
	}

	Transform4D box;
	Vector3D size;
	if (!vehicleController->GetBoundingBox(&box, &size))
	{
		return (false);
	}

	Transform4D inverse = Inverse(box);
	Point3D e = inverse * entryPosition;
	Point3D p = inverse * position;
	if ((std::fabs(p.x - e.x) > kSeatReachAlong) || (std::fabs(p.z - e.z) > kSeatReachHeight))
	{
		return (false);
	}

	// How far out from either long side; a figure stands outside the vehicle.
	float out = std::fmax(-p.y, p.y - size.y);
	if (out >= 0.0F)
	{
		return (out <= kSeatReachOut);
	}

	// In front of or behind the vehicle, at the corner on either long side: a person who comes round the front
	// to the door stops there, against the end, beside the door.
	float beyondEnd = std::fmax(-p.x, p.x - size.x);
	return ((beyondEnd >= 0.0F) && (out >= -kSeatReachCorner));
}

bool GamePlayer::CurrentStopServed(void) const
{
	// The stop's own list: the player's count is the panel's, and it may have ended with an earlier pass.
	int32 waiting = (currentStop) ? currentStop->GetWaitingCount() : waitingCount;
	return ((stoodAtStop) && (waiting <= 0) && (alightingCount <= 0));
}

bool GamePlayer::SeatWithinReach(void) const
{
	// F takes nobody into a moving vehicle.
	if ((cameraMode != kCameraModeWalking) || (!vehicleController) || (vehicleController->GetSpeed() != 0.0F))
	{
		return (false);
	}

	const Node *entry = FindVehicleNode("driverEntry");
	const Node *character = (characterController) ? characterController->GetTargetNode() : nullptr;
	return ((entry) && (character) && (WithinReachOfSeat(entry, character->GetWorldPosition())));
}

void GamePlayer::ShowDoorGuide(const Node *entry)
{
	Point3D position;
	Vector3D forward;
	if ((TheGamePieceHooks.showInfoText) && (TheGameApplication) && (GameApplication::GetPlayerHeading(this, &position, &forward)))
	{
		(*TheGamePieceHooks.showInfoText)(TheGameApplication->TellWhereItLies('DORB', nullptr, position, forward, entry->GetWorldPosition()));
	}
}

void GamePlayer::UpdateDoorGuide(int32 dt)
{
	if (doorGuideTime <= 0)
	{
		return;
	}

	// At the door the line that says F gets in takes over; in the bus or on another way the guide ends.
	const Node *entry = FindVehicleNode("driverEntry");
	doorGuideTime -= dt;
	if ((cameraMode != kCameraModeWalking) || (!entry) || (SeatWithinReach()))
	{
		doorGuideTime = 0;
		return;
	}

	doorGuideRefresh -= dt;
	if (doorGuideRefresh <= 0)
	{
		doorGuideRefresh = kDoorGuideRefresh;
		ShowDoorGuide(entry);
	}
}

void GamePlayer::SetCameraMode(int32 mode)
{
	switch (mode)
	{
		case kCameraModeCockpit:
		{
			if (cameraMode == kCameraModeCockpit)
			{
				break;
			}

			if (cameraMode == kCameraModeWalking)
			{
				const Node *entry = FindVehicleNode("driverEntry");
				const Node *character = (characterController) ? characterController->GetTargetNode() : nullptr;
				if ((!entry) || (!character))
				{
					break;
				}

				// Anywhere but at its door, the player is told where F works; at a bus, how far its door is and where.
				if (!WithinReachOfSeat(entry, character->GetWorldPosition()))
				{
					if (vehicleController->GetControllerType() == kControllerPlayerBus)
					{
						doorGuideTime = kDoorGuideTime;
						doorGuideRefresh = 0;
						ShowDoorGuide(entry);
					}
					else if (TheGamePieceHooks.showInfoText)
					{
						(*TheGamePieceHooks.showInfoText)(GameParticles::GameString(StringID('GAME', 'ENTR', 'DOOR')));
					}

					break;
				}
			}

			EnterCockpit();
			ShowCockpitDisplay(true);
			break;
		}

		case kCameraModeChase:

			if ((cameraMode == kCameraModeCockpit) || (cameraMode == kCameraModeChassis) || (cameraMode == kCameraModeMirror))
			{
				SelectChaseCamera();
			}

			break;

		case kCameraModeChassis:

			if (cameraMode != kCameraModeWalking)
			{
				SelectNextChassisCamera();
			}

			break;

		case kCameraModeWalking:

			if (cameraMode != kCameraModeWalking)
			{
				GetOut(false);
			}

			break;
	}

	if (cameraMode != kCameraModeChassis)
	{
		chassisCameraIndex = 0;
	}

	GameWorld *world = GameWorld::Get();
	if (world)
	{
		world->UpdatePlayerModelDetail();
	}
}

void GamePlayer::TakeOutOfVehicle(void)
{
	if (cameraMode != kCameraModeWalking)
	{
		GetOut(true);
	}

	chassisCameraIndex = 0;
	GameWorld *world = GameWorld::Get();
	if (world)
	{
		world->UpdatePlayerModelDetail();
	}
}

// Out to the first place beside the vehicle where a figure can stand; without one, the driver stays seated
// and is told why, unless the driver must get out anyway (at the entry itself then).
bool GamePlayer::GetOut(bool anywhere)
{
	const Node *entry = FindVehicleNode("driverEntry");
	if ((!entry) || (!GameWorld::Get()))
	{
		return (false);
	}

	Point3D position;
	float azimuth = 0.0F;
	float altitude = 0.0F;
	if (!FindExitPlace(entry, &position, &azimuth))
	{
		if (!anywhere)
		{
			if (TheGamePieceHooks.showInfoText)
			{
				(*TheGamePieceHooks.showInfoText)(GameParticles::GameString(StringID('GAME', 'EXIT', 'ROOM')));
			}

			return (false);
		}

		position = entry->GetWorldPosition();
		AxisAngles(entry, &azimuth, &altitude);
	}

	ShowCockpitDisplay(false);
	LeaveVehicle(position, azimuth, altitude);
	return (true);
}

// The places beside the vehicle: the driver's entry first, then further along the door's side toward the
// vehicle's middle, then the same places across the vehicle. Each must be reached from inside the vehicle
// without passing anything else, give the figure room, and have a floor near the street's height.
bool GamePlayer::FindExitPlace(const Node *entry, Point3D *position, float *azimuth) const
{
	// A vehicle without its box has its entry and nothing else to offer.
	Transform4D box;
	Vector3D size;
	if ((!vehicleController) || (!vehicleController->GetBoundingBox(&box, &size)))
	{
		float altitude = 0.0F;
		*position = entry->GetWorldPosition();
		AxisAngles(entry, azimuth, &altitude);
		return (true);
	}

	Point3D e = Inverse(box) * entry->GetWorldPosition();
	float side = (e.y < size.y * 0.5F) ? -1.0F : 1.0F;
	float out = std::fmax((side < 0.0F) ? -e.y : e.y - size.y, kExitRadius * 2.0F);
	float toward = (e.x < size.x * 0.5F) ? 1.0F : -1.0F;

	for (int32 pass = 0; pass < 2; pass++)
	{
		float s = (pass == 0) ? side : -side;
		float across = (s < 0.0F) ? -out : size.y + out;
		for (int32 k = 0; k < kExitPlacesPerSide; k++)
		{
			float along = e.x + toward * kExitPlaceSpacing * (float) k;
			if ((k != 0) && ((along < 0.0F) || (along > size.x)))
			{
				break;
			}

			if (ExitPlaceFree(box, size, along, across, e.z, s, position))
			{
				// The driver steps out facing away from the vehicle, to where the figure walks.
				Vector3D outward = box[1] * s;
				*azimuth = atan2f(outward.y, outward.x);
				return (true);
			}
		}
	}

	return (false);
}

bool GamePlayer::ExitPlaceFree(const Transform4D& box, const Vector3D& size, float along, float across, float height, float side, Point3D *position) const
{
	const World *world = GameWorld::Get();
	const Vector3D up(0.0F, 0.0F, 1.0F);
	Point3D place = box * Point3D(along, across, height);
	Point3D middle = box * Point3D(along, size.y * 0.5F, height);
	Point3D hull = box * Point3D(along, (side < 0.0F) ? 0.0F : size.y, height);
	Vector3D outward = place - middle;
	outward.z = 0.0F;
	if (SquaredMagnitude(outward) < 1.0e-6F)
	{
		return (false);
	}

	outward.Normalize();

	// Nothing but the vehicle itself between its middle and the far side of the figure.
	for (float h : kExitPathHeight)
	{
		if (!PathLeavesVehicle(middle + up * h, place + up * h + outward * kExitRadius))
		{
			return (false);
		}
	}

	// Room for the figure, above a step, on the way from just clear of the vehicle's side (and its open doors)
	// to the place.
	CollisionData data;
	Point3D clear = hull + outward * std::fmin(kExitSideClearance, Magnitude(place - hull) * 0.5F);
	Vector3D bottom = up * (kExitStep + kExitRadius);
	Vector3D axis = up * (kExitHeight - kExitStep - kExitRadius * 2.0F);
	if (world->DetectCapsuleCollision(clear + bottom, axis, kExitRadius, place - clear, kFigureCollisionKind, &data))
	{
		return (false);
	}

	// A floor near the street's height, not part of the vehicle, flat enough to stand on.
	Point3D above = place + up * (kExitStep + kExitRadius);
	Point3D below = place - up * kExitStep;
	if (!world->DetectCollision(above, below, kExitRadius, kFigureCollisionKind, &data))
	{
		return (false);
	}

	Node *model = GetVehicleModel();
	if ((data.normal.z < kExitFloorNormal) || (OfVehicle(data.hitNode, model)))
	{
		return (false);
	}

	*position = place;
	position->z = above.z + (below.z - above.z) * data.parameter - kExitRadius;
	return (true);
}

// Whether the straight way between the points meets nothing but the player's vehicle (and the figures in it).
bool GamePlayer::PathLeavesVehicle(const Point3D& start, const Point3D& end) const
{
	const World *world = GameWorld::Get();
	const Node *model = GetVehicleModel();
	Point3D from = start;
	for (int32 a = 0; a < kMaxVehicleCrossings; a++)
	{
		CollisionData data;
		if (!world->DetectCollision(from, end, kExitPathRadius, kFigureCollisionKind, &data))
		{
			return (true);
		}

		if ((!OfVehicle(data.hitNode, model)) && (!OfFigure(data.hitNode)))
		{
			return (false);
		}

		// On past the vehicle's part, just beyond where it was met.
		Vector3D step = end - from;
		float length = Magnitude(step);
		float t = data.parameter + 0.01F / std::fmax(length, 0.01F);
		if (t >= 1.0F)
		{
			return (true);
		}

		from += step * t;
	}

	return (false);
}

void GamePlayer::EnterCockpit(void)
{
	Node *camera = FindVehicleNode("cockpitCam");
	GameWorld *world = GameWorld::Get();
	if ((!camera) || (!world))
	{
		return;
	}

	world->SelectCockpitCamera(camera->GetWorldPosition(), GameFloat(StringID('GAME', 'CAMR', 'COCP', 'AZIM')), GameFloat(StringID('GAME', 'CAMR', 'COCP', 'ALTI')), GameFloat(StringID('GAME', 'CAMR', 'COCP', 'CAZM')), GameFloat(StringID('GAME', 'CAMR', 'COCP', 'CALT')));
	world->SetCameraTarget(camera);

	Node *seat = FindVehicleNode("playerCockpit");
	Node *character = (characterController) ? characterController->GetTargetNode() : nullptr;
	if ((seat) && (character))
	{
		float azimuth = 0.0F;
		float altitude = 0.0F;
		AxisAngles(seat, &azimuth, &altitude);

		character->SetNodePosition(Point3D(0.0F, 0.0F, 0.0F));
		seat->AppendSubnode(character);
		character->Invalidate();

		if (TheGamePieceHooks.setCharacterSeated)
		{
			(*TheGamePieceHooks.setCharacterSeated)(characterController, true);
		}

		// The state places the figure at a world position, which lands it on the seat.
		if (TheGamePieceHooks.sendCharacterState)
		{
			(*TheGamePieceHooks.sendCharacterState)(characterController, seat->GetWorldPosition(), azimuth, altitude);
		}
	}

	ShowDriver(false);
	cameraMode = kCameraModeCockpit;
}

void GamePlayer::SelectChaseCamera(void)
{
	GameWorld *world = GameWorld::Get();
	if (!world)
	{
		return;
	}

	world->SelectChaseCamera(-K::pi, 0.0F, GameFloat(StringID('GAME', 'CAMR', 'ZOOM', 'ZDST')), GameFloat(StringID('GAME', 'CAMR', 'ZOOM', 'ZMIN')), GameFloat(StringID('GAME', 'CAMR', 'ZOOM', 'ZMAX')));
	world->SetCameraTarget(GetVehicleModel());
	ShowDriver(true);
	cameraMode = kCameraModeChase;
}

void GamePlayer::SelectNextChassisCamera(void)
{
	String<31> name("chassisCam");
	name += String<15>(chassisCameraIndex);
	Node *node = FindVehicleNode(name);
	GameWorld *world = GameWorld::Get();
	if ((!node) || (!world))
	{
		return;
	}

	world->SelectThirdPersonCamera();
	world->SetCameraTarget(node);
	if (++chassisCameraIndex >= chassisCameraCount)
	{
		chassisCameraIndex = 0;
	}

	ShowDriver(false);
	cameraMode = kCameraModeChassis;
}

void GamePlayer::LeaveVehicle(const Point3D& position, float azimuth, float altitude)
{
	GameWorld *world = GameWorld::Get();

	Node *character = (characterController) ? characterController->GetTargetNode() : nullptr;
	Zone *zone = world->FindZone(position);
	if ((character) && (zone))
	{
		character->SetNodePosition(zone->GetInverseWorldTransform() * position);
		zone->AppendSubnode(character);
		character->Invalidate();

		if (TheGamePieceHooks.setCharacterSeated)
		{
			(*TheGamePieceHooks.setCharacterSeated)(characterController, false);
		}
	}

	world->SelectFirstPersonCamera();
	world->SetCameraTarget(character);

	if ((characterController) && (TheGamePieceHooks.sendCharacterState))
	{
		(*TheGamePieceHooks.sendCharacterState)(characterController, position, azimuth, altitude);
	}

	cameraMode = kCameraModeWalking;
	ShowDriver(false);
}

void GamePlayer::ToggleMirrorCamera(bool left)
{
	if (mirrorReturnMode != 0)
	{
		int32 mode = mirrorReturnMode;
		mirrorReturnMode = 0;
		SetCameraMode(mode);
		return;
	}

	// Walking, the player looks at no mirror.
	GameWorld *world = GameWorld::Get();
	Node *mirror = FindVehicleNode((left) ? "leftMirror" : "rightMirror");
	if ((cameraMode == kCameraModeWalking) || (!mirror) || (!world))
	{
		return;
	}

	world->SelectThirdPersonCamera(true);
	world->SetCameraTarget(mirror);
	mirrorReturnMode = cameraMode;
	cameraMode = kCameraModeMirror;
	ShowDriver(true);
	world->UpdatePlayerModelDetail();
}

float GamePlayer::MarkerAzimuth(const Node *marker)
{
	const Vector3D& axis = marker->GetWorldTransform()[0];
	return (atan2f(axis.y, axis.x));
}

void GamePlayer::SpawnDriver(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	const Node *point = (TheGameApplication) ? TheGameApplication->GetPlayerSpawnPoint() : nullptr;
	if ((!world) || (!point) || (!TheMessageMgr) || (!TheGamePieceHooks.newSpawnDriverMessage))
	{
		return;
	}

	int32 index = world->NewControllerIndex();
	SpawnMessage *message = (*TheGamePieceHooks.newSpawnDriverMessage)(index, point->GetWorldPosition(), MarkerAzimuth(point), GetPlayerKey());
	if (message)
	{
		TheMessageMgr->SendMessageAll(*message, true);
		delete message;
	}

	ShowCockpitDisplay(false);
}

void GamePlayer::SpawnVehicle(int32 kind)
{
	Type type = 'pbus';
	const char *table = "game/bus";
	if (kind == kSpawnServiceCar)
	{
		type = 'psca';
		table = "game/serviceCar";
	}
	else if (kind != kSpawnBus)
	{
		return;
	}

	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	const Node *point = (TheGameApplication) ? TheGameApplication->GetVehicleSpawnPoint() : nullptr;
	if ((!world) || (!point) || (!TheMessageMgr))
	{
		return;
	}

	int32 index = world->NewControllerIndex();
	SpawnVehicleMessage message(kind, index, point->GetWorldPosition(), MarkerAzimuth(point), type, table, GetPlayerKey());
	TheMessageMgr->SendMessageAll(message, true);
}

void GamePlayer::ChooseAlightingCount(bool lastStop)
{
	if ((alightingCount != -1) || (passengersAboard <= 0))
	{
		return;
	}

	alightingCount = (lastStop) ? passengersAboard : (int32) Math::Random(passengersAboard);
	if (TheGamePieceHooks.setHudCounter)
	{
		(*TheGamePieceHooks.setHudCounter)(2, alightingCount);
	}
}

void GamePlayer::GreetPassengers(int32 kind)
{
	static const char *const kLetters[3] = {"FRD", "NTL", "UNF"};
	static const Type kCountKey[3] = {'FRDN', 'NTLN', 'UNFN'};
	if ((kind < 1) || (kind > 3))
	{
		return;
	}

	if (currentStop)
	{
		currentStop->GreetWaitingPassengers(kind);
	}

	int32 count = GameInteger(StringID('SOND', 'DRAN', kCountKey[kind - 1]));
	if (count <= 0)
	{
		return;
	}

	String<15> name(kLetters[kind - 1]);
	name += String<15>((int32) Math::Random(count));
	const char *resource = GameParticles::GameString(StringID('SOND', 'DRAN', Text::StringToType(name)));
	if (!TheSoundMgr)
	{
		return;
	}

	Sound *sound = new Sound;
	if (!sound)
	{
		return;
	}

	if (sound->Load(resource) != kEngineOkay)
	{
		sound->Release();
		return;
	}

	// Not persistent: the sound deletes itself once it has played.
	sound->SetSoundGroup(TheSoundMgr->GetSoundGroupMap()->Find(Type('voic')));
	sound->Play();
}
