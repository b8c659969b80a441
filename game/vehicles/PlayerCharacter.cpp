/*
 * Runs the walking player figure: its network messages, its steering and motion, and its link to
 * interactable nodes. Movement orders, placements, jumps and snapshots travel as controller
 * messages, and the figure's state changes when ReceiveMessage handles them. While the camera is
 * in walking mode, Move turns the view and movement bits into a force, a shown heading and a
 * motion state; Travel then carries out the step and reacts to what was struck. A portal hit spans
 * both: Travel records the target and a later Move does the transfer. Trigger, collision and
 * portal decisions are made on the server side only.
 */
#include "vehicles/PlayerCharacter.h"

#include "application/GameFlow.h"
#include "application/GameProperties.h"
#include "application/MotionControllers.h"
#include "application/WeatherMgr.h"
#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "devices/InputMgr.h"
#include "devices/SoundMgr.h"
#include "geometry/Geometry.h"
#include "geometry/GeometryObject.h"
#include "newton/Newton.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/RigidBody.h"
#include "world/Animator.h"
#include "world/Model.h"
#include "world/Source.h"
#include "world/World.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kPlayerRadius = 0.2F;
	constexpr float kPlayerHeight = 1.6F;

	// Stays below pi / 2 (about 1.571), so the view never points straight up or down: at 1.45 the
	// horizontal part of the direction is still cos(1.45), about 0.12, and the azimuth keeps its
	// meaning.
	constexpr float kMaxAltitude = 1.45F;

	// Accelerations per millisecond squared of walking and running.
	constexpr float kWalkForce = 0.00005F;
	// Twice the walking force; SteerMotion picks one of the two by the running flag.
	constexpr float kRunForce = 0.0001F;

	// The figure is drawn this much larger than it is modelled.
	constexpr float kModelScale = 1.1F;

	// A jump request needs ground this close below the feet.
	constexpr float kJumpGroundDistance = 0.25F;
	// Upward speed per millisecond, so 0.005 is 5 units per second. It is added to the velocity
	// the figure already has.
	constexpr float kJumpSpeed = 0.005F;

	// How far off the struck surface a jump node's flight begins.
	constexpr float kJumpClearance = 0.02F;

	// What a figure that runs into a physics object gives it, per unit of its contact velocity.
	constexpr float kPushImpulse = 400.0F;

	constexpr float kVoiceRange = 64.0F;
	constexpr float kPortalFadeIn = 1.5F;

	// Connector keys looked up on the struck node: the first leads from a portal to its exit, the
	// second from a jump node to its landing point.
	constexpr Type kConnectorPortalTarget = 'TARG';
	constexpr Type kConnectorJump = 'JUMP';

	// Chunk types written by Pack and matched in UnpackChunk. Saved data carries these values, so
	// changing one makes older data unreadable for that chunk.
	enum : uint32
	{
		kPlayerChunkFlags			= 'flag',
		kPlayerChunkOrientation		= 'ornt'
	};

	// Index: the low four movement bits; -1 for no motion (opposite keys cancel).
	const int8 kMovementDirection[16] = {-1, 0, 1, -1, 2, 4, 6, 2, 3, 5, 7, 3, -1, 0, 1, -1};

	// Per direction: the angle from the heading in quarter turns of pi / 4, and the lean in units of pi / 8.
	const int8 kDirectionOffset[8] = {0, 4, 2, -2, 1, -1, 3, -3};
	// Directions 6 and 7, the backward diagonals, lean against the sign of their travel angle:
	// direction 6 moves at +3 * pi / 4 but leans by -pi / 8, because the figure is then shown
	// walking backward.
	const int8 kDirectionLean[8] = {0, 0, 2, -2, 1, -1, -1, 1};

	const char *const kDriverIdle = "model/characters/player/idle";
	const char *const kDriverWalk = "model/characters/player/walk";
	const char *const kDriverRun = "model/characters/player/run";
	const char *const kDriverTalk = "model/characters/player/talk";
	const char *const kDriverJump = "model/characters/player/jump";

	// Without a time manager the frame counts as zero long, so the look rates turn nothing.
	float GameFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}

	// A game with no message manager counts as its own server, so the host-only branches still run
	// there.
	bool Server(void)
	{
		return ((!TheMessageMgr) || (TheMessageMgr->Server()));
	}

	// May be null. Callers that compare an owner with the result must test the owner first, or a
	// figure without an owner would match a missing local player.
	Player *LocalPlayer(void)
	{
		return ((TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr);
	}

	// A NaN fails both comparisons and comes back unchanged, so values read from outside are
	// tested with isfinite before they get here.
	float ClampAltitude(float altitude)
	{
		return ((altitude > kMaxAltitude) ? kMaxAltitude : ((altitude < -kMaxAltitude) ? -kMaxAltitude : altitude));
	}

	// Angles are in radians with z up, and the result has unit length. Azimuth 0 and altitude 0
	// give (1, 0, 0); azimuth pi / 2 gives (0, 1, 0).
	Vector3D ViewDirection(float azimuth, float altitude)
	{
		float c = std::cos(altitude);
		return (Vector3D(c * std::cos(azimuth), c * std::sin(azimuth), std::sin(altitude)));
	}

	void CompressAngles(Compressor& data, float azimuth, float altitude)
	{
		data << azimuth << altitude;
	}

	// Writes both outputs or neither: on a failed read or a value that is not finite, the caller's
	// angles keep what they held.
	bool DecompressAngles(Decompressor& data, float *azimuth, float *altitude)
	{
		float a = 0.0F;
		float b = 0.0F;
		data >> a >> b;
		if ((data.Failed()) || (!std::isfinite(a)) || (!std::isfinite(b)))
		{
			return (false);
		}

		*azimuth = a;
		*altitude = b;
		return (true);
	}

	// The walking figure the controller is, or null for any other controller.
	PlayerController *AsPlayer(Controller *controller)
	{
		// The downcast rests on the type code alone, so a controller that carries
		// kControllerDriver has to derive from PlayerController.
		return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
	}

	// Rejects infinite and NaN components before they can reach the character's motion state,
	// where one bad value would spread through every later step.
	bool FiniteState(const CharacterStateMessage& message)
	{
		const Point3D& p = message.GetPosition();
		const Vector3D& v = message.GetVelocity();
		return ((std::isfinite(p.x)) && (std::isfinite(p.y)) && (std::isfinite(p.z)) && (std::isfinite(v.x)) && (std::isfinite(v.y)) && (std::isfinite(v.z)));
	}

	// A caption takes the subtitle only when nothing is displayed, so it doesn't cut off a spoken
	// line. The node is set on the property in either case.
	void ShowCaption(CaptionProperty *caption, Node *node)
	{
		caption->SetCaptionNode(node);
		CharacterHost *host = GetCharacterHost();
		if (host->GetSubtitle()[0] == 0)
		{
			host->ShowSubtitle(caption->GetCaptionText(), caption->GetCaptionColor());
		}
	}

	// Clears the subtitle only while it still holds this caption's text; if a spoken line has
	// replaced it since, that line stays.
	void HideCaption(CaptionProperty *caption)
	{
		caption->SetCaptionNode(nullptr);
		CharacterHost *host = GetCharacterHost();
		if (Text::CompareText(host->GetSubtitle(), caption->GetCaptionText()))
		{
			host->ShowSubtitle("", ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
		}
	}
}

CharacterInteractionMessage::CharacterInteractionMessage(uint32 type, int32 index) : ControllerMessage(type, index), interactionController(-1), interactionPoint(0.0F, 0.0F, 0.0F)
{
}

CharacterInteractionMessage::CharacterInteractionMessage(uint32 type, int32 index, int32 controller, const Point3D& point) : ControllerMessage(type, index), interactionController(controller), interactionPoint(point)
{
}

// The point is sent for an engage message alone. Decompress makes the same choice from the message
// type, which is known from construction, so the two branches have to change together.
void CharacterInteractionMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << (uint16) interactionController;
	if (GetControllerMessageType() == kPlayerMessageEngage)
	{
		data << interactionPoint.x << interactionPoint.y << interactionPoint.z;
	}
}

// Reads into locals and assigns the members last, so a short or non-finite message leaves the
// controller index and the point untouched.
bool CharacterInteractionMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	uint16 controller = 0;
	data >> controller;
	Point3D point(0.0F, 0.0F, 0.0F);
	if (GetControllerMessageType() == kPlayerMessageEngage)
	{
		data >> point.x >> point.y >> point.z;
	}

	if ((data.Failed()) || (!std::isfinite(point.x)) || (!std::isfinite(point.y)) || (!std::isfinite(point.z)))
	{
		return (false);
	}

	// The index comes back unsigned, in the range 0 to 65535; ReceiveInteraction looks it up in
	// the world and ignores the message if it finds no controller.
	interactionController = controller;
	interactionPoint = point;
	return (true);
}

CharacterMovementMessage::CharacterMovementMessage(uint32 type, int32 index) : CharacterStateMessage(type, index), movementAzimuth(0.0F), movementAltitude(0.0F), movementBits(0)
{
}

CharacterMovementMessage::CharacterMovementMessage(uint32 type, int32 index, const Point3D& position, const Vector3D& velocity, float azimuth, float altitude, uint32 bits) : CharacterStateMessage(type, index, position, velocity), movementAzimuth(azimuth), movementAltitude(altitude), movementBits(bits)
{
}

void CharacterMovementMessage::Compress(Compressor& data) const
{
	CharacterStateMessage::Compress(data);
	CompressAngles(data, movementAzimuth, movementAltitude);
	// Only the low eight movement bits are sent, so a new movement flag above bit 7 would be lost
	// on the way.
	data << (uint8) movementBits;
}

bool CharacterMovementMessage::Decompress(Decompressor& data)
{
	// The order follows Compress: position and velocity, then angles, then bits. A false result
	// can leave the message partly filled, so it is then of no use to the receiver.
	if ((!CharacterStateMessage::Decompress(data)) || (!FiniteState(*this)) || (!DecompressAngles(data, &movementAzimuth, &movementAltitude)))
	{
		return (false);
	}

	uint8 bits = 0;
	data >> bits;
	movementBits = bits;
	return (!data.Failed());
}

PlayerStateMessage::PlayerStateMessage(uint32 type, int32 index) : CharacterStateMessage(type, index), stateAzimuth(0.0F), stateAltitude(0.0F)
{
}

PlayerStateMessage::PlayerStateMessage(uint32 type, int32 index, const Point3D& position, const Vector3D& velocity, float azimuth, float altitude) : CharacterStateMessage(type, index, position, velocity), stateAzimuth(azimuth), stateAltitude(altitude)
{
}

void PlayerStateMessage::Compress(Compressor& data) const
{
	CharacterStateMessage::Compress(data);
	CompressAngles(data, stateAzimuth, stateAltitude);
	// Three zero floats are part of the message's layout. Decompress reads and drops them;
	// removing them on one side alone would make the reader run short or take the wrong data.
	data << 0.0F << 0.0F << 0.0F;
}

bool PlayerStateMessage::Decompress(Decompressor& data)
{
	if ((!CharacterStateMessage::Decompress(data)) || (!FiniteState(*this)) || (!DecompressAngles(data, &stateAzimuth, &stateAltitude)))
	{
		return (false);
	}

	float unused[3];
	data >> unused[0] >> unused[1] >> unused[2];
	return (!data.Failed());
}

CharacterSnapshotMessage::CharacterSnapshotMessage(uint32 type, int32 index) : CharacterStateMessage(type, index), snapshotAzimuth(0.0F), snapshotAltitude(0.0F)
{
	// A lost snapshot need not be sent again, since the next one carries the complete position,
	// velocity and angles.
	SetMessageFlags(kMessageUnreliable);
}

CharacterSnapshotMessage::CharacterSnapshotMessage(uint32 type, int32 index, const Point3D& position, const Vector3D& velocity, float azimuth, float altitude) : CharacterStateMessage(type, index, position, velocity), snapshotAzimuth(azimuth), snapshotAltitude(altitude)
{
	SetMessageFlags(kMessageUnreliable);
}

void CharacterSnapshotMessage::Compress(Compressor& data) const
{
	CharacterStateMessage::Compress(data);
	CompressAngles(data, snapshotAzimuth, snapshotAltitude);
}

bool CharacterSnapshotMessage::Decompress(Decompressor& data)
{
	return ((CharacterStateMessage::Decompress(data)) && (FiniteState(*this)) && (DecompressAngles(data, &snapshotAzimuth, &snapshotAltitude)));
}

// Starts with a flat ground normal, zero plane normals, and gravity and air force switched on.
// That describes a figure with no contacts yet; SetContactState replaces it when a living figure
// is described.
SpawnCharacterMessage::SpawnCharacterMessage(int32 kind, int32 index, const Point3D& position, float azimuth, float altitude) :
		SpawnMessage(kind, index, position),
		spawnAzimuth(azimuth),
		spawnAltitude(altitude),
		groundNormal(0.0F, 0.0F, 1.0F),
		characterFlags(kCharacterGravity | kCharacterAirForce)
{
	planeNormal[0].Set(0.0F, 0.0F, 0.0F);
	planeNormal[1].Set(0.0F, 0.0F, 0.0F);
}

// Lets a copy made on another machine start with the same contacts and flags as the original,
// instead of having to find the ground again first.
void SpawnCharacterMessage::SetContactState(const Vector3D& ground, const Vector3D& plane1, const Vector3D& plane2, uint32 flags)
{
	groundNormal = ground;
	planeNormal[0] = plane1;
	planeNormal[1] = plane2;
	characterFlags = flags;
}

void SpawnCharacterMessage::Compress(Compressor& data) const
{
	SpawnMessage::Compress(data);
	CompressAngles(data, spawnAzimuth, spawnAltitude);
	for (const Vector3D *v : {&groundNormal, &planeNormal[0], &planeNormal[1]})
	{
		data << v->x << v->y << v->z;
	}

	data << characterFlags;
}

// The three normals are read in the order Compress writes them, and a bad one doesn't stop the
// loop: the verdict is gathered in one flag and returned at the end. The members are already
// overwritten by then, so a failed message must be thrown away.
bool SpawnCharacterMessage::Decompress(Decompressor& data)
{
	if ((!SpawnMessage::Decompress(data)) || (!DecompressAngles(data, &spawnAzimuth, &spawnAltitude)))
	{
		return (false);
	}

	const Point3D& p = GetSpawnPosition();
	bool finite = (std::isfinite(p.x)) && (std::isfinite(p.y)) && (std::isfinite(p.z));
	for (Vector3D *v : {&groundNormal, &planeNormal[0], &planeNormal[1]})
	{
		data >> v->x >> v->y >> v->z;
		finite &= (std::isfinite(v->x)) && (std::isfinite(v->y)) && (std::isfinite(v->z));
	}

	data >> characterFlags;
	return ((!data.Failed()) && (finite));
}

SpawnDriverMessage::SpawnDriverMessage() : SpawnCharacterMessage(kSpawnDriver), movementBits(0), playerKey(kPlayerServer)
{
}

SpawnDriverMessage::SpawnDriverMessage(int32 index, const Point3D& position, float azimuth, float altitude, int32 key) : SpawnCharacterMessage(kSpawnDriver, index, position, azimuth, altitude), movementBits(0), playerKey(key)
{
}

void SpawnDriverMessage::Compress(Compressor& data) const
{
	SpawnCharacterMessage::Compress(data);
	// Both values are narrowed, the bits to eight and the key to sixteen, and Decompress has to
	// read the same widths.
	data << (uint8) movementBits << (uint16) playerKey;
}

bool SpawnDriverMessage::Decompress(Decompressor& data)
{
	if (!SpawnCharacterMessage::Decompress(data))
	{
		return (false);
	}

	uint8 bits = 0;
	uint16 key = 0;
	data >> bits >> key;
	movementBits = bits;
	// Going through int16 restores the sign: a key of -1 travels as 65535 and becomes -1 again,
	// where a plain widening would leave 65535.
	playerKey = (int16) key;
	return (!data.Failed());
}

PlayerInteractor::PlayerInteractor(PlayerController *owner) : interactorOwner(owner)
{
}

// The base class runs first and records what is engaged; this override adds the consequences.
// Tracking is passed to the node's controller on the owner's machine only. Engaging and
// disengaging are decided by the server, which tells the owning player by message and switches the
// node's caption. A node without a controller can still show a caption, and a figure without an
// owner sends nothing.
void PlayerInteractor::HandleInteractionEvent(InteractionEventType type, Node *node, const Point3D *point)
{
	Interactor::HandleInteractionEvent(type, node, point);
	Controller *controller = (node) ? node->GetController() : nullptr;
	Player *owner = interactorOwner->GetOwningPlayer();
	if (type == kInteractionEventTrack)
	{
		if ((controller) && (owner) && (owner == LocalPlayer()))
		{
			controller->HandleInteractionEvent(kInteractionEventTrack, point, interactorOwner->GetTargetNode());
		}

		return;
	}

	if ((!node) || (!Server()))
	{
		return;
	}

	CaptionProperty *caption = static_cast<CaptionProperty *>(node->GetProperty('capt'));
	int32 index = interactorOwner->GetControllerIndex();
	if (type == kInteractionEventEngage)
	{
		if ((controller) && (owner))
		{
			// A missing point is sent as the origin, because the engage layout always carries
			// three coordinates.
			owner->SendMessage(CharacterInteractionMessage(kPlayerMessageEngage, index, controller->GetControllerIndex(), (point) ? *point : Point3D(0.0F, 0.0F, 0.0F)));
		}

		if (caption)
		{
			ShowCaption(caption, node);
		}
	}
	else if (type == kInteractionEventDisengage)
	{
		if ((controller) && (owner))
		{
			owner->SendMessage(CharacterInteractionMessage(kPlayerMessageDisengage, index, controller->GetControllerIndex()));
		}

		if (caption)
		{
			HideCaption(caption);
		}
	}
}

PlayerController::PlayerController(Type type) : GameCharacterController(type, kCharacterKindPlayer, kPlayerRadius, kPlayerHeight), playerInteractor(this)
{
	footstepSounds = nullptr;
	walkerFlags = 0;
	InitializePlayer();
}

PlayerController::PlayerController(Type type, const Point3D& position) : GameCharacterController(type, kCharacterKindPlayer, kPlayerRadius, kPlayerHeight, position), playerInteractor(this)
{
	footstepSounds = nullptr;
	walkerFlags = 0;
	InitializePlayer();
}

PlayerController::~PlayerController()
{
	// The voice is a subnode of the figure's node and dies with it; a figure that outlives its node has none.
	voiceSource = nullptr;
	delete footstepSounds;
}

// Shared by both constructors, which set the footstep pointer and the walker flags themselves. The
// three azimuths start equal, so the figure has no turn to make on its first frame.
void PlayerController::InitializePlayer(void)
{
	SetCollisionKind((uint32) kCollisionCharacter | kCollisionPlayerFigure);
	SetCollisionExclusionMask(kCollisionPerson);

	shownAzimuth = 0.0F;
	modelAzimuth = 0.0F;
	azimuth = 0.0F;
	altitude = 0.0F;
	azimuthCorrection = 0.0F;
	altitudeCorrection = 0.0F;
	angleCorrectionWeight = 0.0F;
	velocity.Set(0.0F, 0.0F, 0.0F);
	movementBits = 0;
	motionState = kPlayerMotionStand;
	turnFinished = false;
	viewDirection.Set(1.0F, 0.0F, 0.0F);
	lookRateX = 0.0F;
	lookRateY = 0.0F;
	lookDistance = 0.0F;
	fadePending = false;
	voiceSource = nullptr;
	footstepSound = 0;
	walkSurface = -1;
}

bool PlayerController::OwnedByLocalPlayer(void) const
{
	Player *owner = GetOwningPlayer();
	return ((owner) && (owner == LocalPlayer()));
}

// Only raises a flag. The heading and state are changed by TurnInPlace during the next walking
// Move, not from inside the animation callback.
void PlayerController::HandleTurnFinished(Interpolator *, void *cookie)
{
	static_cast<PlayerController *>(cookie)->turnFinished = true;
}

// Takes a new heading without a visible jump. The difference between the old shown angle and the
// new one becomes a correction at weight 1, and Move fades that weight to zero. With azimuth 0 and
// a new azimuth of 0.2 the correction is -0.2, so azimuth plus correction is still 0 at first and
// reaches 0.2 as the weight runs out. The difference is wrapped so that the fade takes the short
// way round.
void PlayerController::SetOrientation(float newAzimuth, float newAltitude)
{
	float shown = azimuth + azimuthCorrection * angleCorrectionWeight;
	float shownAltitude = altitude + altitudeCorrection * angleCorrectionWeight;
	azimuthCorrection = CharacterMath::WrapAngle(shown - newAzimuth);
	altitudeCorrection = shownAltitude - newAltitude;
	azimuth = newAzimuth;
	altitude = newAltitude;
	angleCorrectionWeight = 1.0F;
}

// Changes nothing here: the bits and angles take effect when the message reaches ReceiveMessage.
// The same holds for EndMovement and ChangeMovement, which differ in how the bits are combined
// there.
void PlayerController::BeginMovement(uint32 bits, float newAzimuth, float newAltitude)
{
	SendToAll(CharacterMovementMessage(kPlayerMessageBeginMovement, GetControllerIndex(), GetCurrentPosition(), GetVelocity(GetElapsedTime()), newAzimuth, newAltitude, bits));
}

void PlayerController::EndMovement(uint32 bits, float newAzimuth, float newAltitude)
{
	SendToAll(CharacterMovementMessage(kPlayerMessageEndMovement, GetControllerIndex(), GetCurrentPosition(), GetVelocity(GetElapsedTime()), newAzimuth, newAltitude, bits));
}

void PlayerController::ChangeMovement(uint32 bits, float newAzimuth, float newAltitude)
{
	SendToAll(CharacterMovementMessage(kPlayerMessageChangeMovement, GetControllerIndex(), GetCurrentPosition(), GetVelocity(GetElapsedTime()), newAzimuth, newAltitude, bits));
}

// Puts the figure down at rest, with zero velocity, so it doesn't carry earlier motion on from the
// new place.
void PlayerController::PlaceAt(const Point3D& position, float newAzimuth, float newAltitude)
{
	SendToAll(PlayerStateMessage(kPlayerMessagePlace, GetControllerIndex(), position, Vector3D(0.0F, 0.0F, 0.0F), newAzimuth, newAltitude));
}

namespace
{
	SpawnMessage *NewSpawnDriverMessage(int32 index, const Point3D& position, float azimuth, int32 playerKey)
	{
		return (new SpawnDriverMessage(index, position, azimuth, 0.0F, playerKey));
	}

	SpawnMessage *ConstructSpawnDriverMessage(void)
	{
		return (new SpawnDriverMessage);
	}

	// The spawn messages of this game's figures are all driver spawn messages: the hooks above make them.
	Controller *NewDriverController(const SpawnMessage *message)
	{
		if (message->GetSpawnKind() != kSpawnDriver)
		{
			return (nullptr);
		}

		// The cast is valid only after the spawn kind has been checked above. TakeSpawnState then
		// copies angles, contacts, flags and movement bits, which the constructor doesn't receive.
		const SpawnDriverMessage *spawn = static_cast<const SpawnDriverMessage *>(message);
		DriverController *driver = new DriverController(spawn->GetSpawnPosition());
		if (driver)
		{
			driver->TakeSpawnState(spawn);
		}

		return (driver);
	}

	void EnterCharacterWorld(Controller *character, Zone *zone, const Point3D& position)
	{
		character->EnterWorld(zone, position);
	}

	void LinkCharacterPlayer(Controller *character, Player *player)
	{
		if (PlayerController *figure = AsPlayer(character))
		{
			figure->SetOwningPlayer(player);
		}
	}

	void SetCharacterOrientation(Controller *character, float azimuth, float altitude)
	{
		if (PlayerController *figure = AsPlayer(character))
		{
			figure->SetOrientation(azimuth, altitude);
		}
	}

	// A change of 0 begins the given movement bits, 1 ends them, and other values replace the
	// direction bits as a set.
	void MoveCharacter(Controller *character, int32 change, uint32 movement, float azimuth, float altitude)
	{
		PlayerController *figure = AsPlayer(character);
		if (!figure)
		{
			return;
		}

		if (change == 0)
		{
			figure->BeginMovement(movement, azimuth, altitude);
		}
		else if (change == 1)
		{
			figure->EndMovement(movement, azimuth, altitude);
		}
		else
		{
			figure->ChangeMovement(movement, azimuth, altitude);
		}
	}

	Node *GetInteractionNode(const Controller *character)
	{
		PlayerController *figure = AsPlayer(const_cast<Controller *>(character));
		return ((figure) ? figure->GetInteractor()->GetEngagedNode() : nullptr);
	}

	void SetCharacterSeated(Controller *character, bool seated)
	{
		if (PlayerController *figure = AsPlayer(character))
		{
			figure->SetSeated(seated);
		}
	}

	void SendCharacterState(Controller *character, const Point3D& position, float azimuth, float altitude)
	{
		if (PlayerController *figure = AsPlayer(character))
		{
			figure->PlaceAt(position, azimuth, altitude);
		}
	}
}

// Fills the table through which other game code creates and drives figures without knowing this
// class. The hooks take a plain Controller, and those that need a figure pass it through AsPlayer,
// so a controller of another type is ignored.
void PlayerController::RegisterGameHooks(void)
{
	GamePieceHooks& hooks = TheGamePieceHooks;
	hooks.newSpawnDriverMessage = &NewSpawnDriverMessage;
	hooks.constructSpawnDriverMessage = &ConstructSpawnDriverMessage;
	hooks.newDriverController = &NewDriverController;
	hooks.enterWorld = &EnterCharacterWorld;
	hooks.linkCharacterPlayer = &LinkCharacterPlayer;
	hooks.setCharacterOrientation = &SetCharacterOrientation;
	hooks.moveCharacter = &MoveCharacter;
	hooks.getInteractionNode = &GetInteractionNode;
	hooks.setCharacterSeated = &SetCharacterSeated;
	hooks.sendCharacterState = &SendCharacterState;
	hooks.deleteStoryCharacters = &StoryCharacterController::PurgeCharacters;
}

// Mirrors RegisterGameHooks entry by entry; a hook added there needs its line here too, or it
// stays set after this call.
void PlayerController::UnregisterGameHooks(void)
{
	GamePieceHooks& hooks = TheGamePieceHooks;
	ClearPieceHook(hooks.newSpawnDriverMessage, &NewSpawnDriverMessage);
	ClearPieceHook(hooks.constructSpawnDriverMessage, &ConstructSpawnDriverMessage);
	ClearPieceHook(hooks.newDriverController, &NewDriverController);
	ClearPieceHook(hooks.enterWorld, &EnterCharacterWorld);
	ClearPieceHook(hooks.linkCharacterPlayer, &LinkCharacterPlayer);
	ClearPieceHook(hooks.setCharacterOrientation, &SetCharacterOrientation);
	ClearPieceHook(hooks.moveCharacter, &MoveCharacter);
	ClearPieceHook(hooks.getInteractionNode, &GetInteractionNode);
	ClearPieceHook(hooks.setCharacterSeated, &SetCharacterSeated);
	ClearPieceHook(hooks.sendCharacterState, &SendCharacterState);
	ClearPieceHook(hooks.deleteStoryCharacters, &StoryCharacterController::PurgeCharacters);
}

// A seated figure gets a different exclusion mask, and Travel skips its movement, triggers and
// collisions until the flag is cleared.
void PlayerController::SetSeated(bool seated)
{
	walkerFlags = (seated) ? (walkerFlags | kWalkerSeated) : (walkerFlags & ~kWalkerSeated);
	SetCollisionExclusionMask((seated) ? kCarriedExclusion : kCollisionPerson);
}

// Sets the shown and model headings along with the azimuth, so a new figure doesn't begin by
// turning from 0 to its spawn heading. The altitude is clamped here because the message checks
// only that it is finite.
void PlayerController::TakeSpawnState(const SpawnDriverMessage *message)
{
	azimuth = CharacterMath::WrapAngle(message->GetAzimuth());
	shownAzimuth = azimuth;
	modelAzimuth = azimuth;
	altitude = ClampAltitude(message->GetAltitude());
	viewDirection = ViewDirection(azimuth, altitude);
	SetContactNormals(message->GetGroundNormal(), message->GetPlaneNormal(0), message->GetPlaneNormal(1));
	SetCharacterFlags(message->GetCharacterFlags());
	movementBits = message->GetMovementBits();
}

// Describes the figure as it is now, preferring the node's world position when there is a node.
// The caller owns the returned message and must delete it.
SpawnDriverMessage *PlayerController::NewSpawnMessage(void) const
{
	const Player *owner = GetOwningPlayer();
	const Node *node = GetTargetNode();
	Point3D position = (node) ? node->GetWorldPosition() : GetCurrentPosition();
	SpawnDriverMessage *message = new SpawnDriverMessage(GetControllerIndex(), position, azimuth, altitude, (owner) ? owner->GetPlayerKey() : kPlayerServer);
	if (message)
	{
		message->SetContactState(GetGroundNormal(), GetPlaneNormal(0), GetPlaneNormal(1), GetCharacterFlags());
		message->SetMovementBits(movementBits);
	}

	return (message);
}

// Clears the finished flag with each change of state, so the end of an earlier clip isn't taken
// for the end of the new one.
void PlayerController::SetMotionState(uint32 state)
{
	motionState = state;
	turnFinished = false;
}

Node *PlayerController::GetCharacterNode(void) const
{
	return (GetTargetNode());
}

Vector3D PlayerController::GetViewDirection(void) const
{
	return (viewDirection);
}

Interactor *PlayerController::GetInteractor(void)
{
	return (&playerInteractor);
}

void PlayerController::SetLookDistance(float distance)
{
	lookDistance = distance;
}

// Detail 0 selects level 0 and other values select the last level of each geometry: with three
// levels that is level 2. The minimum level is set as well, so that later selection starts from
// the same level. A geometry without an object gets level 0.
void PlayerController::SetModelDetail(int32 detail)
{
	Node *root = GetTargetNode();
	if (!root)
	{
		return;
	}

	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if (node->GetNodeType() != kNodeGeometry)
		{
			continue;
		}

		Geometry *geometry = static_cast<Geometry *>(node);
		const GeometryObject *object = geometry->GetGeometryObject();
		int32 last = (object) ? object->GetGeometryLevelCount() - 1 : 0;
		int32 level = (detail != 0) ? last : 0;
		geometry->SetMinGeometryLevel(level);
		geometry->SelectGeometryLevel(level);
	}
}

void PlayerController::SendSnapshot(void)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->SendMessageClients(CharacterSnapshotMessage(kPlayerMessageSnapshot, GetControllerIndex(), GetCurrentPosition(), GetVelocity(GetElapsedTime()), azimuth, altitude));
	}
}

// Makes the empty message that Decompress then fills. The class made for a type has to match the
// cast ReceiveMessage does for that type, so a new message needs an entry in both.
ControllerMessage *PlayerController::ConstructMessage(uint32 type) const
{
	int32 index = GetControllerIndex();
	switch (type)
	{
		case kPlayerMessageEngage:
		case kPlayerMessageDisengage:

			return (new CharacterInteractionMessage(type, index));

		case kPlayerMessageBeginMovement:
		case kPlayerMessageEndMovement:
		case kPlayerMessageChangeMovement:

			return (new CharacterMovementMessage(type, index));

		case kPlayerMessagePlace:

			return (new PlayerStateMessage(type, index));

		case kPlayerMessageJump:

			return (new CharacterStateMessage(type, index));

		case kPlayerMessageSnapshot:

			return (new CharacterSnapshotMessage(type, index));

		case kPlayerMessageTalk:

			return (new TalkMessage(type, index));

		case kPlayerMessageStopTalking:

			return (new ControllerMessage(type, index));
	}

	return (GameCharacterController::ConstructMessage(type));
}

// Finds the target by its index in the figure's own world and passes the event on. On the server
// it stops there, because the interactor has already recorded the engagement. A client also has to
// bring its interactor into line, since it doesn't decide engagements itself.
void PlayerController::ReceiveInteraction(const CharacterInteractionMessage *message)
{
	Node *node = GetTargetNode();
	World *world = (node) ? node->GetWorld() : nullptr;
	Controller *controller = (world) ? world->GetController(message->GetInteractionController()) : nullptr;
	if (!controller)
	{
		return;
	}

	bool engage = (message->GetControllerMessageType() == kPlayerMessageEngage);
	Point3D point = message->GetInteractionPoint();
	controller->HandleInteractionEvent((engage) ? kInteractionEventEngage : kInteractionEventDisengage, (engage) ? &point : nullptr, nullptr);
	if (Server())
	{
		return;
	}

	// A client learns what its figure engages only from the host.
	if (engage)
	{
		// The qualified call reaches the base class directly. It records the node without going
		// through PlayerInteractor's override, whose messages and captions are the server's task.
		playerInteractor.Interactor::HandleInteractionEvent(kInteractionEventEngage, controller->GetTargetNode(), &point);
		// A client's interactor belongs to the world's list only while something is engaged: it is
		// added here and detached again on disengage.
		if (!playerInteractor.GetOwningList())
		{
			world->AddInteractor(&playerInteractor);
		}
	}
	else
	{
		playerInteractor.Interactor::HandleInteractionEvent(kInteractionEventDisengage, nullptr, nullptr);
		playerInteractor.Detach();
	}
}

// A figure with the ground flag may jump at once. One that merely has a walkable contact gets a
// second chance: a sphere is swept from one radius above the sent position to 0.25 below it, and
// the surface found must be flat enough to stand on. If neither holds, position, velocity and
// state stay as they were.
void PlayerController::ReceiveJumpRequest(const CharacterMovementMessage *message)
{
	uint32 flags = GetCharacterFlags();
	bool ground = ((flags & kCharacterGround) != 0);
	if ((!ground) && (flags & kCharacterWalkableContact))
	{
		Node *node = GetTargetNode();
		const World *world = (node) ? node->GetWorld() : nullptr;
		const Point3D& p = message->GetPosition();
		float radius = GetColliderRadius();
		CollisionData data;
		ground = ((world) && (world->DetectCollision(Point3D(p.x, p.y, p.z + radius), Point3D(p.x, p.y, p.z - kJumpGroundDistance), radius, kCollisionCharacter, &data)) && (data.normal.z >= GetStandingLimit()));
	}

	if (ground)
	{
		// The contact flags go first; with them still set the figure would count as grounded and
		// Move could replace the jump state straight away.
		SetCharacterFlags(GetCharacterFlags() & ~(kCharacterWalkableContact | kCharacterGround));
		SetCharacterState(message->GetPosition(), message->GetVelocity() + Vector3D(0.0F, 0.0F, kJumpSpeed));
		SetMotionState(kPlayerMotionJump);
	}
}

void PlayerController::ReceiveTalk(const TalkMessage *message)
{
	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	// A new line replaces the one still playing. The old source has to go before the pointer is
	// overwritten, or nothing here could stop it any more.
	delete voiceSource;
	voiceSource = CharacterMath::PlayVoice(node, message->GetVoiceName(), kVoiceRange);
	if (message->GetTalkText()[0] != 0)
	{
		GetCharacterHost()->ShowSubtitle(message->GetTalkText(), message->GetTextColor());
	}

	// Setting the same state again would restart its clip, so a second line in the same state
	// leaves the animation running.
	if ((uint32) message->GetTalkState() != motionState)
	{
		SetMotionState((uint32) message->GetTalkState());
	}
}

void PlayerController::ReceiveMessage(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	switch (type)
	{
		case kPlayerMessageEngage:
		case kPlayerMessageDisengage:

			ReceiveInteraction(static_cast<const CharacterInteractionMessage *>(message));
			return;

		case kPlayerMessageBeginMovement:
		case kPlayerMessageEndMovement:
		case kPlayerMessageChangeMovement:
		{
			const CharacterMovementMessage *movement = static_cast<const CharacterMovementMessage *>(message);
			uint32 bits = movement->GetMovementBits();
			// Only a begin message whose bits are exactly the jump bit is a jump request. Its
			// position isn't applied unless the jump is granted, whereas other movement messages
			// set position and velocity directly.
			if ((type == kPlayerMessageBeginMovement) && (bits == kMovementJump))
			{
				ReceiveJumpRequest(movement);
			}
			else
			{
				SetCharacterState(movement->GetPosition(), movement->GetVelocity());
			}

			// The local player's own view is already ahead of what the message says, and taking
			// the sent angles would pull it back. For other figures the angles are final, so a
			// correction still fading is dropped.
			if (!OwnedByLocalPlayer())
			{
				azimuth = movement->GetAzimuth();
				altitude = movement->GetAltitude();
				angleCorrectionWeight = 0.0F;
			}

			if (type == kPlayerMessageBeginMovement)
			{
				movementBits |= bits;
			}
			else if (type == kPlayerMessageEndMovement)
			{
				movementBits &= ~bits;
			}
			else
			{
				// Replaces the direction bits and keeps the rest. With forward (1) held, a change
				// to 5 leaves 5 as the direction, and a jump bit that was set stays set.
				movementBits = (movementBits & ~kMovementDirectionMask) | bits;
			}

			return;
		}

		case kPlayerMessagePlace:
		{
			const PlayerStateMessage *state = static_cast<const PlayerStateMessage *>(message);
			SetCharacterState(state->GetPosition(), state->GetVelocity());
			PlaceNode();
			// The three headings are set together and the correction is cleared, so the figure
			// stands in its new direction at once instead of turning there.
			shownAzimuth = state->GetAzimuth();
			modelAzimuth = shownAzimuth;
			azimuth = shownAzimuth;
			altitude = state->GetAltitude();
			angleCorrectionWeight = 0.0F;
			TurnNode(azimuth);
			return;
		}

		case kPlayerMessageJump:
		{
			const CharacterStateMessage *state = static_cast<const CharacterStateMessage *>(message);
			SetCharacterState(state->GetPosition(), state->GetVelocity());
			PlaceNode();
			// As with a jump request, the contacts are dropped so that the launch velocity isn't
			// treated as motion along the ground.
			SetCharacterFlags(GetCharacterFlags() & ~(kCharacterWalkableContact | kCharacterGround));
			return;
		}

		case kPlayerMessageSnapshot:
		{
			const CharacterSnapshotMessage *snapshot = static_cast<const CharacterSnapshotMessage *>(message);
			// Position is corrected for every figure, but the angles only for figures steered
			// elsewhere; the local player's view is led by its own input.
			if (!OwnedByLocalPlayer())
			{
				SetOrientation(snapshot->GetAzimuth(), snapshot->GetAltitude());
			}

			SetCorrectionState(snapshot->GetPosition(), snapshot->GetVelocity());
			return;
		}

		case kPlayerMessageTalk:

			if (LocalPlayer())
			{
				ReceiveTalk(static_cast<const TalkMessage *>(message));
			}

			return;

		case kPlayerMessageStopTalking:

			if ((LocalPlayer()) && (voiceSource))
			{
				delete voiceSource;
				voiceSource = nullptr;
				SetMotionState(kPlayerMotionStand);
				GetCharacterHost()->ClearSpeakerMark(this);
			}

			// Unlike the cases above, which return, this one goes on to the base class as well,
			// whether or not a voice was playing.
			break;
	}

	GameCharacterController::ReceiveMessage(message);
}

void PlayerController::Preprocess(void)
{
	GameCharacterController::Preprocess();
	// The first step after entering would sweep triggers from a position the figure never walked
	// from, so Travel leaves them out once.
	walkerFlags |= kWalkerSkipTriggers;

	animation.Build(GetTargetModel());
	animation.SetCompletion(1, &HandleTurnFinished, this);

	Node *node = GetTargetNode();
	World *world = (node) ? node->GetWorld() : nullptr;
	// Snapshots and the search for things to engage belong to the server. On a client the
	// interactor joins the world only through ReceiveInteraction.
	if ((world) && (Server()))
	{
		if (TheMessageMgr)
		{
			TheMessageMgr->AddSnapshotSender(this);
		}

		if (!playerInteractor.GetOwningList())
		{
			world->AddInteractor(&playerInteractor);
		}
	}

	// The test keeps the existing object if Preprocess runs again; the destructor frees it.
	if (!footstepSounds)
	{
		footstepSounds = new FootstepSounds;
	}
}

// Mouse movement is already an amount per frame and is added as it is, while the look rates are
// per millisecond and are scaled by the frame time. A client reports the new angles to the host
// only when they differ from the old ones.
void PlayerController::SteerView(void)
{
	float dx = 0.0F;
	float dy = 0.0F;
	if (TheInputMgr)
	{
		dx = TheInputMgr->mouseDelta.x * TheInputMgr->mouseMultiplier.x;
		dy = TheInputMgr->mouseDelta.y * TheInputMgr->mouseMultiplier.y;
	}

	float dt = GameFrameTime();
	float newAzimuth = CharacterMath::WrapAngle(azimuth + dx + lookRateX * dt);
	float newAltitude = ClampAltitude(altitude + dy + lookRateY * dt);
	if (((newAzimuth != azimuth) || (newAltitude != altitude)) && (!Server()))
	{
		GetCharacterHost()->SendOrientation(newAzimuth, newAltitude);
	}

	azimuth = newAzimuth;
	altitude = newAltitude;
	if (TheSoundMgr)
	{
		TheSoundMgr->SetListenerVelocity(velocity);
	}
}

// Turns the held keys into a force and returns the state the figure would like to be in; Move
// decides whether to take it. Forward (1) plus bit 4 gives index 5 and direction 4: the force
// points pi / 4 from the azimuth and the lean is 1, which Move draws as pi / 8.
uint32 PlayerController::SteerMotion(float *lean)
{
	bool running = ((walkerFlags & kWalkerRunning) != 0);
	int32 direction = kMovementDirection[movementBits & kMovementDirectionMask];
	uint32 state = motionState;
	Vector3D force(0.0F, 0.0F, 0.0F);
	*lean = 0.0F;
	if (direction >= 0)
	{
		state = ((direction == 1) || (direction == 6) || (direction == 7)) ? kPlayerMotionWalkBack : kPlayerMotionWalk;
		float a = azimuth + (float) kDirectionOffset[direction] * K::pi_over_4;
		float speed = (running) ? kRunForce : kWalkForce;
		force.Set(std::cos(a) * speed, std::sin(a) * speed, 0.0F);
		// A moving figure faces its view heading directly, so no turn in place is left over when
		// it stops.
		shownAzimuth = azimuth;
		*lean = (float) kDirectionLean[direction];
	}
	else if ((state == kPlayerMotionStand) || (state == kPlayerMotionWalk) || (state == kPlayerMotionWalkBack) || (state == kPlayerMotionRun) || (state == kPlayerMotionRunBack))
	{
		// Only standing, walking and running fall back to standing when no direction is held.
		// Turning, talking and jumping last until something else ends them.
		state = kPlayerMotionStand;
	}

	if (running)
	{
		// A held direction has just been resolved to one of the two walk states, which are raised
		// to their running forms here. Whatever else is left becomes standing while the running
		// flag is set.
		state = (state == kPlayerMotionWalk) ? kPlayerMotionRun : ((state == kPlayerMotionWalkBack) ? kPlayerMotionRunBack : kPlayerMotionStand);
	}

	ApplyForce(force);
	return (state);
}

// Lets the view turn up to pi / 4 away before the body follows by a quarter turn. With the body at
// 0 and the view at 1.0, the difference exceeds 0.785 and a left turn starts; when it finishes the
// body is at 1.571, only 0.571 past the view, and rests. Beyond pi / 2 the body is dragged along
// so that it never trails by more than that.
uint32 PlayerController::TurnInPlace(uint32 state)
{
	if ((state == kPlayerMotionStand) || (state == kPlayerMotionTurnLeft) || (state == kPlayerMotionTurnRight))
	{
		float target = azimuth + azimuthCorrection * angleCorrectionWeight;
		float d = CharacterMath::WrapAngle(target - shownAzimuth);
		if (d > K::pi_over_4)
		{
			state = kPlayerMotionTurnLeft;
			if (d > K::pi_over_2)
			{
				shownAzimuth = target - K::pi_over_2;
			}
		}
		else if (d < -K::pi_over_4)
		{
			state = kPlayerMotionTurnRight;
			if (d < -K::pi_over_2)
			{
				shownAzimuth = target + K::pi_over_2;
			}
		}
	}

	if (turnFinished)
	{
		// Tests the state that has been playing, not the one worked out above, since it is that
		// turn which has just ended. Other states that raise the flag change no heading and simply
		// go to standing.
		if (motionState == kPlayerMotionTurnLeft)
		{
			shownAzimuth = CharacterMath::WrapAngle(shownAzimuth + K::pi_over_2);
		}
		else if (motionState == kPlayerMotionTurnRight)
		{
			shownAzimuth = CharacterMath::WrapAngle(shownAzimuth - K::pi_over_2);
		}

		state = kPlayerMotionStand;
	}

	return (state);
}

// Carries out in steps what TravelToward prepared: start the fade to black, wait until it is under
// way or complete, then place the figure at the target and fade in. Clearing the target at the end
// keeps the move from repeating on the next frame.
void PlayerController::TransferThroughPortal(void)
{
	GameWorld *world = GameWorld::Get();
	if (!world)
	{
		return;
	}

	if (fadePending)
	{
		world->StartScreenFade(ScreenFade::kFadeOut, 0.0F);
		fadePending = false;
	}

	Node *target = static_cast<Node *>(portalTarget.GetTarget());
	const ScreenFade *fade = world->GetScreenFade();
	// Counts as dark while a fade out is running, and also when no fade is running but the last
	// one ended in black.
	bool dark = ((fade->GetFadeState() == ScreenFade::kFadeOut) || ((fade->GetFadeState() == ScreenFade::kFadeNone) && (fade->GetFadeResult() == ScreenFade::kFadeOut)));
	if ((!target) || (!dark))
	{
		return;
	}

	float x, y, z;
	target->GetWorldTransform().GetMatrix3D().GetEulerAngles(&x, &y, &z);
	// Only the target's rotation about z is used, as the new azimuth; the player's altitude is
	// kept, and the figure arrives without velocity.
	SendToAll(PlayerStateMessage(kPlayerMessagePlace, GetControllerIndex(), target->GetWorldPosition(), Vector3D(0.0F, 0.0F, 0.0F), z, altitude));
	world->StartScreenFade(ScreenFade::kFadeIn, kPortalFadeIn);
	portalTarget.SetTarget(nullptr);
}

// Watches for a voice that has run out by itself and returns the figure to standing. During a
// chapter the speaker mark is removed and the subtitle left alone; otherwise the subtitle is
// emptied.
void PlayerController::EndVoice(void)
{
	if ((!voiceSource) || (!CharacterMath::VoiceEnded(voiceSource)))
	{
		return;
	}

	delete voiceSource;
	voiceSource = nullptr;
	if (motionState != kPlayerMotionStand)
	{
		SetMotionState(kPlayerMotionStand);
	}

	CharacterHost *host = GetCharacterHost();
	if (host->ChapterRunning())
	{
		host->ClearSpeakerMark(this);
	}
	else
	{
		host->ShowSubtitle("", ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	}
}

// The order matters: the view is steered first so that the force uses this frame's azimuth, and
// the correction fades before TurnInPlace reads it. The force is applied before the base class
// Move takes the step. Outside walking mode only the voice is looked after.
void PlayerController::Move(void)
{
	if (GetCharacterHost()->GetCameraMode(LocalPlayer()) == kCameraModeWalking)
	{
		Premove();
		velocity = GetVelocity(GetElapsedTime());
		if (OwnedByLocalPlayer())
		{
			SteerView();
		}

		float lean = 0.0F;
		uint32 state = SteerMotion(&lean);

		float fade = (TheTimeMgr) ? TheTimeMgr->GetFloatSystemDeltaTime() : 0.0F;
		fade *= (TheMessageMgr) ? TheMessageMgr->GetInverseSnapshotInterval() : 0.0F;
		// The weight falls from 1 to 0 over one snapshot interval: with 100 milliseconds between
		// snapshots, a 20 millisecond frame takes off 0.2. It stops at 0, since a negative weight
		// would push the angles past their goal.
		angleCorrectionWeight = std::fmax(angleCorrectionWeight - fade, 0.0F);

		state = TurnInPlace(state);
		modelAzimuth = shownAzimuth + lean * K::pi_over_8;
		TurnNode(modelAzimuth, kModelScale);
		viewDirection = ViewDirection(azimuth, altitude);

		// A new state is taken only on the ground, so a figure in the air keeps its jump state
		// whatever keys are held.
		if ((state != motionState) && (GetCharacterFlags() & kCharacterGround))
		{
			SetMotionState(state);
		}

		TransferThroughPortal();
		GameCharacterController::Move();
	}

	EndVoice();
}

// Works out the launch velocity for an arc that rises by the jump height and ends at the target.
// The condition refuses a jump without downward gravity or a positive height, which would put a
// zero or negative value into the root and the division.
void PlayerController::LaunchJump(Node *hit, const Node *target, const Vector3D& normal)
{
	const JumpProperty *jump = static_cast<const JumpProperty *>(hit->GetProperty('jump'));
	float g = GetGravity().z;
	float h = jump->GetJumpHeight();
	if ((!(g < 0.0F)) || (!(h > 0.0F)))
	{
		return;
	}

	// The flight starts just off the surface that was struck: the next sweep, which reaches back behind the
	// figure after a contact, would otherwise meet the surface again and hold the figure to it.
	Point3D start = GetCurrentPosition() + normal * kJumpClearance;
	// Here w is the speed needed to rise by h, and k is one over the flight time. With g = -1 and
	// h = 2, w is 2 and k is 0.25, a flight of 4. A target 8 away on the level then gets
	// velocities of 2 along and 2 up. A higher or lower target adds its height difference times k
	// to the upward part.
	float w = std::sqrt(-2.0F * g * h);
	float k = -0.5F * g / w;
	Vector3D d = target->GetWorldPosition() - start;
	SendToAll(CharacterStateMessage(kPlayerMessageJump, GetControllerIndex(), start, Vector3D(d.x * k, d.y * k, w + d.z * k)));
}

// Sorts what was struck. A portal with a target starts a transfer, a physics object is pushed, and
// a jump node launches the figure; the remaining cases go to the ordinary HandleCollision. Travel
// calls this on the server only, so the messages sent from here have a single source.
void PlayerController::TravelToward(const CollisionData *data, Node *hit)
{
	Controller *controller = (hit) ? hit->GetController() : nullptr;
	Type type = (controller) ? controller->GetControllerType() : 0;
	if ((type == kControllerPortal) && (!fadePending))
	{
		Node *target = controller->GetTargetNode()->GetConnectedNode(kConnectorPortalTarget);
		if (target)
		{
			// The figure is about to be moved to the target, and a trigger sweep across that
			// distance would fire things it never passed. The fade itself is left to the next
			// Move, through fadePending.
			walkerFlags |= kWalkerSkipTriggers;
			portalTarget.SetTarget(target);
			fadePending = true;
			return;
		}

		HandleCollision(data);
		return;
	}

	if (type == kControllerPhysicsObject)
	{
		const NewtonBody *body = static_cast<RigidBodyController *>(controller)->GetNewtonBody();
		if (body)
		{
			Vector3D impulse = GetContactVelocity() * kPushImpulse;
			const Point3D& p = GetCurrentPosition();
			// The physics library takes plain float arrays, so the vectors are copied out. The
			// push acts at the figure's current position.
			const float dv[3] = {impulse.x, impulse.y, impulse.z};
			const float point[3] = {p.x, p.y, p.z};
			NewtonAddBodyImpulse(body, dv, point);
		}

		HandleCollision(data);
		return;
	}

	bool jumped = false;
	if (hit)
	{
		const Node *target = (hit->GetProperty('jump')) ? hit->GetConnectedNode(kConnectorJump) : nullptr;
		if (target)
		{
			LaunchJump(hit, target, data->normal);
			jumped = true;
		}

		const WalkSoundProperty *surface = static_cast<const WalkSoundProperty *>(hit->GetProperty('wlks'));
		// A surface without the property is recorded as -1 and the footstep sound is cleared, so
		// the last surface isn't heard on an unmarked one.
		walkSurface = (surface) ? surface->GetSurfaceType() : -1;
		if (footstepSounds)
		{
			if (surface)
			{
				footstepSounds->SetSurfaceKind(walkSurface);
			}
			else
			{
				footstepSounds->ClearSurface();
			}
		}
	}

	// A launched figure skips the collision response, which would act on the motion it had before
	// the jump.
	if (!jumped)
	{
		HandleCollision(data);
	}
}

// Builds an index from two choices: 0 for walking or 1 for running, plus 2 when the weather mode
// is 1 and the figure's node lies directly in the world's root zone. Running under those
// conditions gives 3.
void PlayerController::SelectFootsteps(void)
{
	footstepSound = (walkerFlags & kWalkerRunning) ? 1 : 0;
	Node *node = GetTargetNode();
	const World *world = (node) ? node->GetWorld() : nullptr;
	if ((TheWeatherMgr) && (TheWeatherMgr->GetWeatherMode() == 1) && (world) && (node->GetOwningZone() == world->GetRootNode()))
	{
		footstepSound += 2;
	}
}

void PlayerController::Travel(void)
{
	// Outside walking mode, or while seated, the figure isn't moved and meets no triggers or
	// collisions, but its animation still advances at the end.
	if ((GetCharacterHost()->GetCameraMode(LocalPlayer()) == kCameraModeWalking) && (!(walkerFlags & kWalkerSeated)))
	{
		GameCharacterController::Travel();

		Node *node = GetTargetNode();
		World *world = (node) ? node->GetWorld() : nullptr;
		if ((Server()) && (GetOwningPlayer()) && (world))
		{
			if (walkerFlags & kWalkerSkipTriggers)
			{
				walkerFlags &= ~kWalkerSkipTriggers;
			}
			else
			{
				// Raises both ends of the sweep from the feet to the middle of the collider. If
				// the axis is 1.2 high with a radius of 0.2, that is 0.2 + 0.6 = 0.8, half of the
				// figure's 1.6.
				Vector3D up(0.0F, 0.0F, GetColliderRadius() + GetColliderAxis().z * 0.5F);
				// Sweeps from the node's old position to the new one, so it has to run before
				// PlaceNode; afterwards both ends would coincide and the path between them would
				// be missed.
				world->ActivateTriggers(node->GetWorldPosition() + up, GetCurrentPosition() + up, GetColliderRadius(), node);
			}
		}

		PlaceNode();
		if ((GetCollisionState() == kCollisionStateGeometry) && (Server()))
		{
			const CollisionData *data = GetCollisionData();
			TravelToward(data, data->hitNode);
		}

		SelectFootsteps();
		if (footstepSounds)
		{
			footstepSounds->SelectSound(footstepSound);
			footstepSounds->Update(velocity, GetCharacterFlags());
		}
	}

	animation.Animate();
}

// The sizes in the headers are byte counts and must match what follows: 4 for the flags, 12 for
// three floats. The terminator ends the chunk list that Unpack walks through.
void PlayerController::Pack(Packer& data, uint32 packFlags) const
{
	GameCharacterController::Pack(data, packFlags);
	data << ChunkHeader{kPlayerChunkFlags, 4} << walkerFlags;
	data << ChunkHeader{kPlayerChunkOrientation, 12} << shownAzimuth << azimuth << altitude;
	data << TerminatorChunk;
}

void PlayerController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	GameCharacterController::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PlayerController::UnpackChunk, data, unpackFlags);
}

bool PlayerController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPlayerChunkFlags:

			ReadWhole(data, &walkerFlags);
			return (true);

		case kPlayerChunkOrientation:
		{
			// The angles are read into a copy and taken over only if the whole read succeeded and
			// the three values are finite, so damaged data leaves the current heading as it is.
			// The chunk is reported as handled either way.
			float angle[3] = {shownAzimuth, azimuth, altitude};
			for (float& a : angle)
			{
				ReadWhole(data, &a);
			}

			if ((data.GetResult() == kEngineOkay) && (std::isfinite(angle[0])) && (std::isfinite(angle[1])) && (std::isfinite(angle[2])))
			{
				shownAzimuth = CharacterMath::WrapAngle(angle[0]);
				modelAzimuth = shownAzimuth;
				azimuth = CharacterMath::WrapAngle(angle[1]);
				altitude = ClampAltitude(angle[2]);
			}

			return (true);
		}
	}

	return (false);
}

DriverController::DriverController() : PlayerController(kControllerDriver)
{
}

DriverController::DriverController(const Point3D& position) : PlayerController(kControllerDriver, position)
{
}

// Only a model node qualifies, because the animation is built from the target model. The node must
// not be null.
bool DriverController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

void DriverController::Preprocess(void)
{
	PlayerController::Preprocess();
	animation.PlayBoth(kDriverIdle, kInterpolatorForward | kInterpolatorLoop);

	Node *node = GetTargetNode();
	GameWorld *world = GameWorld::Get();
	// Asks the world to update model detail once the local player's own figure has entered it;
	// other figures don't call for that.
	if ((world) && (node) && (node->GetWorld() == world) && (GetOwningPlayer()) && (GetOwningPlayer() == LocalPlayer()))
	{
		world->UpdatePlayerModelDetail();
	}
}

// Tells a joining player about this figure by sending the same spawn message that would create it,
// filled with its present state. A figure without an owner isn't announced this way.
void DriverController::SendInitialStateMessages(Player *player) const
{
	if (!GetOwningPlayer())
	{
		return;
	}

	SpawnDriverMessage *message = NewSpawnMessage();
	if (message)
	{
		player->SendMessage(*message);
		delete message;
	}
}

// The base class records the state and clears the finished flag before the new clip starts. The
// table then picks the clip: walking and running backward reuse the forward clips played in
// reverse, and the jump is the one entry that doesn't loop. A state without an entry starts no
// clip.
void DriverController::SetMotionState(uint32 state)
{
	PlayerController::SetMotionState(state);

	const uint32 forwardLoop = kInterpolatorForward | kInterpolatorLoop;
	const uint32 backwardLoop = kInterpolatorBackward | kInterpolatorLoop;
	struct Clip
	{
		uint32			state;
		const char		*name;
		uint32			mode;
		float			start;
	};

	// Backward clips and the jump start one millisecond in.
	const Clip kClips[] =
	{
		{kPlayerMotionStand, kDriverIdle, forwardLoop, 0.0F},
		{kPlayerMotionWalk, kDriverWalk, forwardLoop, 0.0F},
		{kPlayerMotionWalkBack, kDriverWalk, backwardLoop, 1.0F},
		{kPlayerMotionRun, kDriverRun, forwardLoop, 0.0F},
		{kPlayerMotionRunBack, kDriverRun, backwardLoop, 1.0F},
		{kPlayerMotionTalk, kDriverTalk, backwardLoop, 1.0F},
		{kPlayerMotionJump, kDriverJump, kInterpolatorForward, 1.0F}
	};

	for (const Clip& clip : kClips)
	{
		if (clip.state == state)
		{
			animation.Play(clip.name, clip.mode, clip.start, true);
			break;
		}
	}

	animation.ExchangeIndices();
}
