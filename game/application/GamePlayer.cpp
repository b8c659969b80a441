#include "application/GamePlayer.h"
#include "application/GameApplication.h"
#include "application/GameMessages.h"
#include "application/GameWorld.h"

#include "story/GameParticles.h"
#include "vehicles/BusStops.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/VehicleController.h"

#include "core/Random.h"
#include "devices/SoundMgr.h"
#include "world/Marker.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <math.h>

using namespace Kz;

namespace
{
	constexpr float kCockpitEntryDistance = 1.0F;

	// How far above the driver's entry the ground is looked for when the driver gets out.
	constexpr float kEntryGroundProbe = 1.0F;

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
				if ((!entry) || (!character) || (Magnitude(character->GetWorldPosition() - entry->GetWorldPosition()) > kCockpitEntryDistance))
				{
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
				ShowCockpitDisplay(false);
				LeaveVehicle();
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

void GamePlayer::LeaveVehicle(void)
{
	Node *entry = FindVehicleNode("driverEntry");
	GameWorld *world = GameWorld::Get();
	if ((!entry) || (!world))
	{
		return;
	}

	Point3D position = entry->GetWorldPosition();
	float azimuth = 0.0F;
	float altitude = 0.0F;
	AxisAngles(entry, &azimuth, &altitude);

	// A kneeling bus tilts its entry below the street: the driver steps out onto the ground above it, not into it.
	const VehicleController *vehicle = GetVehicleController();
	CollisionData ground;
	Point3D above(position.x, position.y, position.z + kEntryGroundProbe);
	if ((vehicle) && (vehicle->GetVehicleFlags() & VehicleController::kVehicleKneeling) && (world->DetectCollision(above, position, 0.0F, kCollisionCharacter, &ground)))
	{
		position.z = above.z - kEntryGroundProbe * ground.parameter;
	}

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
