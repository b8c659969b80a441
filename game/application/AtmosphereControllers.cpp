/*
 * Drives a thunderstorm's strikes and keeps a fog node in front of the camera. For lightning, the
 * server counts down and sends a message to all; receiving it starts Strike, which makes a bolt,
 * branches and thunder, and the following Move calls play the flashes on the zone's ambient colour
 * and on the bolts. Preprocess must run first, as it finds the markers and records the colour that
 * flashes build on. The fog controller takes its distance from a setting or saved data, and Move
 * places the target that far ahead of the camera.
 */
#include "application/AtmosphereControllers.h"

#include "application/MotionControllers.h"
#include "core/Random.h"
#include "devices/MessageMgr.h"
#include "effects/TubeEffects.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/SourceObject.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kFogChunkDistance	= 'dist'
	};

	// The time to the first strike, and the range of the pause after each strike.
	constexpr int32 kFirstStrikeTime = 10000;
	constexpr int32 kMinStrikePause = 10000;
	constexpr int32 kStrikePauseRange = 20000;

	// A strike sets 5 to 7 flashes; every end of a pulse uses one, so 4 to 6 pulses are seen.
	constexpr int32 kMinFlashCount = 5;
	constexpr int32 kFlashCountRange = 3;

	constexpr int32 kBranchCount = 3;

	// The bolt's vertices among which branches start.
	constexpr int32 kFirstBranchVertex = 5;
	// Branches start at vertices 5 to 12.
	constexpr int32 kBranchVertexRange = 8;

	constexpr float kThunderRange = 2000.0F;
	constexpr float kThunderVolume = 8.0F;

	// The order in which the five thunder sounds follow each other.
	const char kThunderSequence[] = "1234524135";
	// Leaves out the terminating zero, so the length is 10.
	constexpr int32 kThunderSequenceLength = sizeof(kThunderSequence) - 1;

	// Below this, the camera looks straight up or down and the fog keeps the orientation it had.
	constexpr float kMinSideLength = 1.0e-5F;

	ZoneObject *GetZoneObject(const Zone *zone)
	{
		return ((zone) ? zone->GetObject() : nullptr);
	}

	bool IsBolt(const Node *node)
	{
		// The node type is checked first, because only an effect node may be cast to Effect.
		return ((node->GetNodeType() == kNodeEffect) && (static_cast<const Effect *>(node)->GetEffectType() == kEffectBolt));
	}
}

// Shared by all lightning controllers, so strikes from different ones step through a single
// thunder sequence.
int32 LightningController::thunderCounter = 0;

LightningController::LightningController() : Controller(kControllerLightning), baseAmbientColor(0.0F, 0.0F, 0.0F)
{
	strikeCountdown = kFirstStrikeTime;
	remainingFlashes = 0;
	flashStrength = 0.0F;
}

LightningController::~LightningController()
{
}

bool LightningController::ValidNode(const Node *node)
{
	// The light supplies what the controller works on: its owning zone is lit up, and its
	// connectors lead to the markers.
	return (node->GetNodeType() == kNodeLight);
}

BoltEffect *LightningController::GetBolt(void) const
{
	return (static_cast<BoltEffect *>(static_cast<Node *>(boltNode.GetTarget())));
}

// The caller's buffer must hold at least 15 characters, the terminator included, and the counter
// must not be negative. The digit before the terminator is replaced: counter 5 picks '2' from the
// sequence and gives "sound/Thunder2".
void LightningController::GetThunderName(int32 counter, char *name)
{
	static const char kThunderName[] = "sound/Thunder1";
	for (int32 a = 0; a < (int32) sizeof(kThunderName); a++)
	{
		name[a] = kThunderName[a];
	}

	name[sizeof(kThunderName) - 2] = kThunderSequence[counter % kThunderSequenceLength];
}

ControllerMessage *LightningController::ConstructMessage(uint32 type) const
{
	if (type == kLightningMessageStrike)
	{
		return (new ControllerMessage(type, GetControllerIndex()));
	}

	return (Controller::ConstructMessage(type));
}

void LightningController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() == kLightningMessageStrike)
	{
		// The message carries only its type and the controller's index, so each receiver draws its
		// own random bolt, flashes and pause.
		Strike();
		return;
	}

	Controller::ReceiveMessage(message);
}

void LightningController::Preprocess(void)
{
	Controller::Preprocess();
	remainingFlashes = 0;
	strikeCountdown = kFirstStrikeTime;
	firstMarker.SetTarget(nullptr);
	secondMarker.SetTarget(nullptr);
	boltNode.SetTarget(nullptr);

	const Node *target = GetTargetNode();
	if (!target)
	{
		return;
	}

	// Taken before any flash has changed the zone. Each pulse is added to this colour and not to
	// the current one, so flashes do not pile up.
	const ZoneObject *zoneObject = GetZoneObject(target->GetOwningZone());
	if (zoneObject)
	{
		const ColorRGBA& ambient = zoneObject->GetAmbientColor();
		baseAmbientColor.Set(ambient.red, ambient.green, ambient.blue);
	}

	// The first two markers in connector order become the ends of the line along which bolts
	// start; further markers are ignored. With fewer than two, strikes still flash but make no
	// bolt.
	for (const Connector *connector = target->GetFirstConnector(); connector; connector = connector->Next())
	{
		Node *node = static_cast<Node *>(connector->GetTarget());
		if ((!node) || (node->GetNodeType() != kNodeMarker))
		{
			continue;
		}

		if (!firstMarker.GetTarget())
		{
			firstMarker.SetTarget(node);
		}
		else
		{
			secondMarker.SetTarget(node);
			break;
		}
	}
}

void LightningController::Move(void)
{
	Controller::Move();

	// With no flashes left the controller is waiting, and only the countdown runs. Strike sets the
	// flashes and so switches the following calls to the part below.
	if (remainingFlashes <= 0)
	{
		// Only the server times the strikes; the countdown goes on until the strike comes back and resets it.
		if ((TheMessageMgr) && (TheMessageMgr->Server()) && (TheTimeMgr))
		{
			strikeCountdown -= TheTimeMgr->GetGameDeltaTime();
			if (strikeCountdown < 0)
			{
				TheMessageMgr->SendMessageAll(ControllerMessage(kLightningMessageStrike, GetControllerIndex()));
			}
		}

		return;
	}

	// Strike does not start the interpolator, so the first call after it comes through here too.
	// With 5 flashes the count goes 4, 3, 2, 1, each starting a pulse, and the step to 0 removes
	// the bolt.
	if (flashInterpolator.GetMode() == kInterpolatorStop)
	{
		if (--remainingFlashes <= 0)
		{
			DeleteBolt();
			return;
		}

		// Each pulse gets its own peak, from 0.25 to 1, and its own speed, from 0.01 to 0.03,
		// which makes the flicker uneven.
		flashStrength = 0.25F + Math::RandomFloat(0.75F);
		flashInterpolator.Set(0.0F, 0.01F + Math::RandomFloat(0.02F), kInterpolatorForward | kInterpolatorOscillate);
	}

	float f = flashInterpolator.UpdateValue() * flashStrength;
	// Each channel is capped at 1. With f = 0.4, a base of 0.2 becomes 0.6 and a base of 0.7
	// becomes 1.
	SetFlashColor(ColorRGBA(fminf(1.0F, baseAmbientColor.red + f), fminf(1.0F, baseAmbientColor.green + f), fminf(1.0F, baseAmbientColor.blue + f), 1.0F));
}

void LightningController::SetFlashColor(const ColorRGBA& color)
{
	// The zone is coloured even when there is no bolt, as after a strike without markers.
	const Node *target = GetTargetNode();
	ZoneObject *zoneObject = (target) ? GetZoneObject(target->GetOwningZone()) : nullptr;
	if (zoneObject)
	{
		zoneObject->SetAmbientColor(color);
	}

	BoltEffect *bolt = GetBolt();
	if (bolt)
	{
		bolt->SetTubeColor(color);
		// Strike hangs the branches directly under the main bolt, so one level of subnodes reaches
		// them all.
		for (Node *node = bolt->GetFirstSubnode(); node; node = node->Next())
		{
			if (IsBolt(node))
			{
				static_cast<BoltEffect *>(node)->SetTubeColor(color);
			}
		}
	}
}

void LightningController::DeleteBolt(void)
{
	// Without a bolt this deletes a null pointer, which does nothing.
	delete GetBolt();
}

// Returns a bolt that is not yet in the world: the caller has to append it to a parent and
// preprocess it.
BoltEffect *LightningController::NewBolt(const Path& path, float radius, float deviation)
{
	BoltEffect *bolt = new BoltEffect(&path, radius, deviation, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), nullptr);
	TubeEffectObject *object = bolt->GetObject();
	if (object)
	{
		object->Build();
	}

	// Made while the game runs: never saved with the world.
	bolt->SetNodeFlags(bolt->GetNodeFlags() | Node::kNodeNonpersistent);
	return (bolt);
}

void LightningController::Strike(void)
{
	// Both values are set before the markers are checked, so a strike that makes no bolt still
	// flashes and still restarts the countdown. The pause is 10000 to 29999.
	strikeCountdown = kMinStrikePause + (int32) Math::Random(kStrikePauseRange);
	remainingFlashes = kMinFlashCount + (int32) Math::Random(kFlashCountRange);

	const Node *first = GetFirstMarker();
	const Node *second = GetSecondMarker();
	Zone *zone = (first) ? first->GetOwningZone() : nullptr;
	if ((!second) || (!zone))
	{
		return;
	}

	const Point3D& p1 = first->GetWorldPosition();
	const Point3D& p2 = second->GetWorldPosition();
	float u = Math::RandomFloat(1.0F);
	// Picks a random point on the line between the markers: x from 0 to 200 with u = 0.25 gives
	// 50. It is converted to the space of the first marker's zone, because the bolt and the
	// thunder become subnodes of that zone.
	Point3D start = zone->GetInverseWorldTransform() * Point3D(p1.x + (p2.x - p1.x) * u, p1.y + (p2.y - p1.y) * u, p1.z + (p2.z - p1.z) * u);

	// A new strike takes the place of a bolt that may still hang from the last one.
	DeleteBolt();

	// The curve stays in the plane y = 0 and runs down along negative z: the control points lie at
	// -60 to -30 and -100 to -70, the end at -150 to -120. The end is at most 30 sideways from the
	// second control point.
	float z1 = Math::RandomFloat(30.0F) - 60.0F;
	float x2 = Math::RandomFloat(180.0F) - 90.0F;
	float z2 = Math::RandomFloat(30.0F) - 100.0F;
	float x3 = x2 + Math::RandomFloat(60.0F) - 30.0F;
	float z3 = Math::RandomFloat(30.0F) - 150.0F;

	Path path(K::y_unit);
	path.AppendComponent(new BezierPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, z1), Point3D(x2, 0.0F, z2), Point3D(x3, 0.0F, z3)));

	BoltEffect *bolt = NewBolt(path, 1.5F, 2.0F);
	bolt->SetNodePosition(start);
	zone->AppendSubnode(bolt);
	bolt->Preprocess();
	// Remembered so that SetFlashColor can colour this bolt and DeleteBolt can remove it after the
	// last pulse.
	boltNode.SetTarget(bolt);

	const TubeEffectObject *object = bolt->GetObject();
	for (int32 a = 0; a < kBranchCount; a++)
	{
		int32 index = kFirstBranchVertex + (int32) Math::Random(kBranchVertexRange);
		// A bolt with too few vertices for the drawn index ends the loop, so there may be fewer
		// than three branches.
		if ((!object) || (index >= object->GetVertexCount()))
		{
			break;
		}

		// The vertex is in the bolt's own space. The branch becomes a subnode of the bolt and gets
		// no position, so its path can start at the vertex as it stands.
		const Point3D& v = object->GetPositionArray()[index];
		// A branch falls 60 to 75, about half the main bolt's drop.
		float bz1 = Math::RandomFloat(15.0F) - 25.0F;
		float bx = Math::RandomFloat(100.0F) - 50.0F;
		float bz2 = Math::RandomFloat(15.0F) - 50.0F;
		float bx3 = bx + Math::RandomFloat(30.0F) - 15.0F;
		float bz3 = Math::RandomFloat(15.0F) - 75.0F;

		Path branchPath(K::y_unit);
		branchPath.AppendComponent(new BezierPathComponent(v, v + Vector3D(0.0F, 0.0F, bz1), v + Vector3D(bx, 0.0F, bz2), v + Vector3D(bx3, 0.0F, bz3)));

		BoltEffect *branch = NewBolt(branchPath, 0.5F, 1.5F);
		bolt->AppendSubnode(branch);
		branch->Preprocess();
	}

	char name[32];
	GetThunderName(thunderCounter, name);
	// Wrapping here keeps the shared counter between 0 and 9.
	thunderCounter = (thunderCounter + 1) % kThunderSequenceLength;

	OmniSource *thunder = new OmniSource(name, kThunderRange, false);
	thunder->SetSourceVolume(kThunderVolume);
	SourceObject *sourceObject = thunder->GetObject();
	if (sourceObject)
	{
		sourceObject->SetSourceFlags(sourceObject->GetSourceFlags() | kSourceStream);
	}

	thunder->SetNodeFlags(thunder->GetNodeFlags() | Node::kNodeNonpersistent);
	thunder->SetNodePosition(start);
	zone->AppendSubnode(thunder);
	thunder->Preprocess();
}

DistanceFogController::DistanceFogController() : Controller(kControllerDistanceFog), keptColor(1.0F, 1.0F, 1.0F, 1.0F)
{
	fogDistance = 220.0F;
	// Move reads only this copy; fogDistance is the value that is edited and saved.
	runningDistance = fogDistance;
	keptDensity = 0.0F;
}

// Only the distance is copied. The fog node, its colour and its density belong to the original's
// target, and Preprocess finds them anew for the copy.
DistanceFogController::DistanceFogController(const DistanceFogController& distanceFogController) : Controller(distanceFogController), keptColor(1.0F, 1.0F, 1.0F, 1.0F)
{
	fogDistance = distanceFogController.fogDistance;
	runningDistance = fogDistance;
	keptDensity = 0.0F;
}

DistanceFogController::~DistanceFogController()
{
}

bool DistanceFogController::ValidNode(const Node *)
{
	return (true);
}

Controller *DistanceFogController::Replicate(void) const
{
	return (new DistanceFogController(*this));
}

FogSpaceObject *DistanceFogController::GetFogObject(void) const
{
	Node *node = GetFogNode();
	return ((node) ? static_cast<FogSpaceObject *>(static_cast<Space *>(node)->GetObject()) : nullptr);
}

void DistanceFogController::Preprocess(void)
{
	Controller::Preprocess();
	runningDistance = fogDistance;
	fogNode.SetTarget(nullptr);

	// The fog is the target's first subnode; anything else there leaves the controller without fog to colour,
	// while it still keeps its node in front of the camera.
	const Node *target = GetTargetNode();
	Node *first = (target) ? target->GetFirstSubnode() : nullptr;
	Space *space = (first) ? Space::GetSpace(first, kSpaceFog) : nullptr;
	if ((space) && (space->GetObject()))
	{
		fogNode.SetTarget(space);
		const FogSpaceObject *object = GetFogObject();
		// Records the colour and density that the fog has when the world is prepared.
		keptColor = object->GetFogColor();
		keptDensity = object->GetFogDensity();
	}
}

void DistanceFogController::Move(void)
{
	Node *target = GetTargetNode();
	const World *world = (target) ? target->GetWorld() : nullptr;
	const FrustumCamera *camera = (world) ? world->GetCamera() : nullptr;
	// The target's transform is relative to its parent, so without a parent, or without a camera,
	// the node stays where it was.
	Node *super = (target) ? target->GetSuperNode() : nullptr;
	if ((camera) && (super))
	{
		const Point3D& c = camera->GetWorldPosition();
		const Transform4D& m = camera->GetInverseWorldTransform();
		Vector3D d = Normalize(Vector3D(m(0,1), m(2,1), m(2,2)));
		Vector3D forward(-d.x, d.y, d.z);

		const Transform4D& superInverse = super->GetInverseWorldTransform();
		// Starting from the present transform keeps the old rotation when the side vector below is
		// too short to use.
		Transform4D transform = target->GetNodeTransform();
		// The point is found in world space, 220 ahead of the camera by default, and then taken
		// into the parent's space.
		transform.SetTranslation(superInverse * (c + forward * runningDistance));

		// Crossing with the world's z axis gives a level side vector, whose length shrinks to zero
		// as the view turns vertical. Dividing by it then would spoil the matrix, hence the check.
		Vector3D side = Math::CrossProduct(forward, Vector3D(0.0F, 0.0F, 1.0F));
		float sideLength = Magnitude(side);
		if (sideLength > kMinSideLength)
		{
			side /= sideLength;
			Vector3D up = Normalize(Math::CrossProduct(side, forward));
			// The node's y axis points along the view. For forward (0, 1, 0), side is (1, 0, 0)
			// and up is (0, 0, 1), so the world rotation is the identity.
			transform.SetMatrix3D(superInverse.GetMatrix3D() * Matrix3D(side, forward, up));
		}

		target->SetNodeTransform(transform);
		target->Invalidate();
	}

	Controller::Move();
}

void DistanceFogController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	// The size of 4 bytes is the single float that UnpackChunk reads back; the two must change
	// together. The terminator ends the list that UnpackChunkList walks.
	data << ChunkHeader{kFogChunkDistance, 4} << fogDistance;
	data << TerminatorChunk;
}

void DistanceFogController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &DistanceFogController::UnpackChunk, data, unpackFlags);
}

bool DistanceFogController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kFogChunkDistance)
	{
		// Reports a chunk type that this class does not handle.
		return (false);
	}

	float distance = fogDistance;
	UnpackFloatChunk(chunk, data, 1, &distance);
	fogDistance = distance;
	// Loading sets both distances, so Move uses the loaded value even before Preprocess copies it
	// again.
	runningDistance = distance;
	return (true);
}

int32 DistanceFogController::GetSettingCount(void) const
{
	return (1);
}

Setting *DistanceFogController::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	return (NewFloatTextSetting('DIST', fogDistance, GetControllerSettingTitle(kControllerDistanceFog, 'DIST'), 7));
}

void DistanceFogController::SetSetting(const Setting *setting)
{
	float value;
	// The text is read only for the matching setting, and if it cannot be read the old distance
	// stays.
	if ((setting->GetSettingIdentifier() == 'DIST') && (ReadFloatTextSetting(setting, &value)))
	{
		// Move sees the new distance after the next Preprocess, which copies it to
		// runningDistance.
		fogDistance = value;
	}
}
