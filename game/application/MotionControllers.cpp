/*
 * Moves three kinds of scenery frame by frame: a node swinging about a pivot, the view through a
 * remote portal swaying up and down, and the wind on a cloth. Preprocess finds the nodes a
 * controller works with and stores them in links, and Move does nothing useful until those links
 * are set. State reaches other machines as controller messages and reaches saved data as chunk
 * lists, both of which refuse numbers that are not finite. The helpers at the top serve all three
 * controllers for reading float chunks and for converting settings to and from text.
 */
#include "application/MotionControllers.h"

#include "application/ControllerLinkProperty.h"
#include "application/GameApplication.h"
#include "core/StringTable.h"
#include "core/Random.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "effects/Cloth.h"
#include "geometry/Geometry.h"
#include "interface/EditableText.h"
#include "vehicles/FigureMessages.h"
#include "world/Marker.h"
#include "world/Portal.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Values may repeat between controllers, as 'parm' and 'stat' do, because each controller
	// reads its own chunk list; within one controller they must differ.
	enum : uint32
	{
		kPendulumChunkFlags			= 'flag',
		kPendulumChunkParameters	= 'parm',
		kPendulumChunkTransform		= 'xfrm',
		kPendulumChunkState			= 'stat',

		kPortalChunkParameters		= 'parm',
		kPortalChunkState			= 'stat',

		kWindChunkRange				= 'rang',

		kLocatorCenter				= 'cent',
		kLocatorMass				= 'mass'
	};

	// The amplitude lost per millisecond of swing.
	constexpr float kPendulumDamping = 0.00002F;

	// A pendulum longer than this swings at most kLongPendulumMaxAngle.
	constexpr float kLongPendulumLength = 10.0F;
	// Radians, about 23 degrees.
	constexpr float kLongPendulumMaxAngle = 0.4F;

	// Packed data older than this holds no wind chunks.
	constexpr uint32 kWindChunkVersion = 15;

	// The order is that of windBox: the minimum of an axis at an even index and its maximum right
	// after it. GetSetting and SetSetting pair the two arrays by index.
	const Type kWindBoxIdentifier[WindController::kWindBoxValueCount] = {'XMIN', 'XMAX', 'YMIN', 'YMAX', 'ZMIN', 'ZMAX'};

	// Whether the node is a locator marker of the type.
	bool IsLocator(const Node *node, uint32 locatorType)
	{
		if ((node->GetNodeType() != kNodeMarker) || (static_cast<const Marker *>(node)->GetMarkerType() != kMarkerLocator))
		{
			return (false);
		}

		return (static_cast<const LocatorMarker *>(node)->GetLocatorType() == locatorType);
	}

	// False as soon as one value is infinite or not a number. One such value in a phase or
	// transform would spread through all later arithmetic.
	bool FiniteValues(const float *value, int32 count)
	{
		for (int32 a = 0; a < count; a++)
		{
			if (!std::isfinite(value[a]))
			{
				return (false);
			}
		}

		return (true);
	}

	// False without a message manager, so code that runs after a true result may use TheMessageMgr
	// without a test of its own.
	bool Server(void)
	{
		return ((TheMessageMgr) && (TheMessageMgr->Server()));
	}

	// Milliseconds of game time, or 0 without a time manager, which leaves the motions where they
	// are.
	float FrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}
}

void Kz::UnpackFloatChunk(const ChunkHeader *chunk, Unpacker& data, int32 count, float *value)
{
	// Values go into a local array first and reach the caller's array after every test has passed.
	// On a wrong size, a failed read or a value that is not finite, the caller's old values
	// therefore stay whole. The size must match exactly: 2 floats need a chunk of 8 bytes, 16
	// floats one of 64.
	float v[kMaxFloatChunkCount];
	if ((count > kMaxFloatChunkCount) || (chunk->chunkSize != (uint32) count * 4))
	{
		data.Invalidate();
		return;
	}

	data.ReadArray(count, v);
	if (data.GetResult() != kEngineOkay)
	{
		return;
	}

	if (!FiniteValues(v, count))
	{
		data.Invalidate();
		return;
	}

	for (int32 a = 0; a < count; a++)
	{
		value[a] = v[a];
	}
}

const char *Kz::GetControllerSettingTitle(Type controllerType, Type settingType)
{
	return ((TheGameApplication) ? TheGameApplication->GetStringTable().GetString(StringID('CTRL', controllerType, settingType)) : nullptr);
}

// The buffer has one character more than the text limit, for the terminating zero. The setting is
// allocated here and passes to the caller.
Setting *Kz::NewFloatTextSetting(Type identifier, float value, const char *title, int32 maxLength)
{
	char text[TextSetting::kMaxFloatTextLength + 1];
	Text::FloatToString(value, text, TextSetting::kMaxFloatTextLength);
	return (new TextSetting(identifier, text, title, maxLength, &EditableTextElement::FloatNumberKeyFilter));
}

// On false, value is left unwritten, so callers must test the result before they read it.
bool Kz::ReadFloatTextSetting(const Setting *setting, float *value)
{
	if (setting->GetSettingType() != 'TEXT')
	{
		return (false);
	}

	float v = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
	if (!std::isfinite(v))
	{
		return (false);
	}

	*value = v;
	return (true);
}

PendulumStateMessage::PendulumStateMessage(int32 index) : ControllerMessage(kPendulumMessageState, index)
{
	for (int32 a = 0; a < 2; a++)
	{
		swingPhase[a] = 0.0F;
		swingAmplitude[a] = 0.0F;
	}
}

PendulumStateMessage::PendulumStateMessage(int32 index, const float *phase, const float *amplitude) : ControllerMessage(kPendulumMessageState, index)
{
	for (int32 a = 0; a < 2; a++)
	{
		swingPhase[a] = phase[a];
		swingAmplitude[a] = amplitude[a];
	}
}

// Both phases go before both amplitudes, after the base data; Decompress has to read them in this
// same order.
void PendulumStateMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << swingPhase[0] << swingPhase[1] << swingAmplitude[0] << swingAmplitude[1];
}

bool PendulumStateMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	// All four numbers are read and tested before the first is stored, so a refused message keeps
	// its former state.
	float value[4];
	data >> value[0] >> value[1] >> value[2] >> value[3];
	if ((data.Failed()) || (!FiniteValues(value, 4)))
	{
		return (false);
	}

	swingPhase[0] = value[0];
	swingPhase[1] = value[1];
	swingAmplitude[0] = value[2];
	swingAmplitude[1] = value[3];
	return (true);
}

PendulumController::PendulumController() : Controller(kControllerPendulum)
{
	pendulumFlags = 0;
	reservedValue = 1.0F;
	maxAngle = 1.2F;
	restTransform.SetIdentity();
	pendulumLength = 1.0F;
	angularFrequency = 0.0F;
	for (int32 a = 0; a < 2; a++)
	{
		swingPhase[a] = 0.0F;
		swingAmplitude[a] = 0.0F;
	}
}

PendulumController::PendulumController(const PendulumController& pendulumController) : Controller(pendulumController)
{
	// A copy hangs wherever it is placed, so it takes its own rest transform and starts still.
	pendulumFlags = pendulumController.pendulumFlags & ~kPendulumRestCaptured;
	reservedValue = pendulumController.reservedValue;
	maxAngle = pendulumController.maxAngle;
	restTransform.SetIdentity();
	pendulumLength = 1.0F;
	angularFrequency = 0.0F;
	for (int32 a = 0; a < 2; a++)
	{
		swingPhase[a] = 0.0F;
		swingAmplitude[a] = 0.0F;
	}
}

PendulumController::~PendulumController()
{
}

Controller *PendulumController::Replicate(void) const
{
	return (new PendulumController(*this));
}

bool PendulumController::ValidNode(const Node *node)
{
	Type type = node->GetNodeType();
	return ((type == 0) || ((type == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerReference)));
}

void PendulumController::SetSwingState(const float *phase, const float *amplitude)
{
	for (int32 a = 0; a < 2; a++)
	{
		swingPhase[a] = phase[a];
		swingAmplitude[a] = amplitude[a];
	}
}

ControllerMessage *PendulumController::ConstructMessage(uint32 type) const
{
	if (type == kPendulumMessageState)
	{
		return (new PendulumStateMessage(GetControllerIndex()));
	}

	return (Controller::ConstructMessage(type));
}

void PendulumController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() == kPendulumMessageState)
	{
		const PendulumStateMessage *state = static_cast<const PendulumStateMessage *>(message);
		SetSwingState(state->GetPhase(), state->GetAmplitude());
		return;
	}

	Controller::ReceiveMessage(message);
}

void PendulumController::SendInitialStateMessages(Player *player) const
{
	// Amplitudes of zero mean a pendulum at rest, for which Move does nothing, so there is no
	// swing to report.
	if ((swingAmplitude[0] != 0.0F) || (swingAmplitude[1] != 0.0F))
	{
		player->SendMessage(PendulumStateMessage(GetControllerIndex(), swingPhase, swingAmplitude));
	}
}

void PendulumController::Preprocess(void)
{
	Controller::Preprocess();
	centerLocator.SetTarget(nullptr);
	massLocator.SetTarget(nullptr);

	Node *target = GetTargetNode();
	if ((!target) || (target->GetManipulator()))
	{
		return;
	}

	// The rest transform is taken once. Preprocessing again in mid-swing must not capture the
	// swung position as the new rest, and since the flag is packed with the transform, a reloaded
	// pendulum keeps its original rest as well.
	if ((pendulumFlags & kPendulumRestCaptured) == 0)
	{
		pendulumFlags |= kPendulumRestCaptured;
		restTransform = target->GetNodeTransform();
	}

	// The loop does not stop at a match, so with several locators of one type the last one found
	// is used. The property test keeps geometry from receiving a second link when Preprocess runs
	// again.
	for (Node *node = target->GetFirstSubnode(); node; node = target->GetNextNode(node))
	{
		if (IsLocator(node, kLocatorCenter))
		{
			centerLocator.SetTarget(node);
		}
		else if (IsLocator(node, kLocatorMass))
		{
			massLocator.SetTarget(node);
		}
		else if ((node->GetNodeType() == kNodeGeometry) && (!node->GetProperty(kControllerPendulum)))
		{
			// Whoever meets the geometry (the walking player) finds the pendulum through it.
			node->AddProperty(new ControllerLinkProperty(kControllerPendulum, this));
		}
	}

	const Node *center = GetCenterLocator();
	const Node *mass = GetMassLocator();
	if ((center) && (mass))
	{
		// The rate is that of a small pendulum swing, the square root of gravity over length; the
		// minus sign makes the root's argument positive, as gravity is a negative constant. A
		// length of 0 gives rate 0 instead of a division by zero. The long-pendulum limit replaces
		// maxAngle itself, so Pack writes 0.4 from then on.
		pendulumLength = Magnitude(center->GetNodePosition() - mass->GetNodePosition());
		angularFrequency = (pendulumLength > 0.0F) ? sqrtf(-K::gravity / pendulumLength) : 0.0F;
		if (pendulumLength > kLongPendulumLength)
		{
			maxAngle = kLongPendulumMaxAngle;
		}
	}
	else
	{
		pendulumLength = 1.0F;
		angularFrequency = 0.0F;
	}
}

void PendulumController::Move(void)
{
	Controller::Move();

	Node *target = GetTargetNode();
	const Node *center = GetCenterLocator();
	// A still pendulum leaves the target's transform alone, so the node can be placed freely until
	// a swing state arrives.
	if ((!target) || (!center) || ((swingAmplitude[0] == 0.0F) && (swingAmplitude[1] == 0.0F)))
	{
		return;
	}

	float dt = FrameTime();
	// A frame of 16 ms multiplies the amplitude by 1 - 16 * 0.00002 = 0.99968. From 50000 ms
	// upward the factor would turn negative and flip the swing, hence the floor at 0.
	float damping = 1.0F - dt * kPendulumDamping;
	damping = (damping > 0.0F) ? damping : 0.0F;

	float angle[2];
	for (int32 a = 0; a < 2; a++)
	{
		float phase = swingPhase[a] + dt * angularFrequency;
		// Keeps the phase near zero, where sinf is precise. One subtraction is enough as long as a
		// frame advances the phase by less than a full turn.
		if (phase > K::pi)
		{
			phase -= K::two_pi;
		}

		swingPhase[a] = phase;
		swingAmplitude[a] *= damping;
		angle[a] = sinf(phase) * swingAmplitude[a];

		if (fabsf(angle[a]) > maxAngle)
		{
			angle[a] = (angle[a] > 0.0F) ? maxAngle : -maxAngle;
			swingPhase[a] = K::pi_over_2;
			swingAmplitude[a] = (swingAmplitude[a] > 0.0F) ? maxAngle : -maxAngle;
		}
	}

	// Index 0 of the swing state turns about the Y axis and index 1 about the X axis; whoever
	// fills the state has to keep to this.
	Matrix3D ry, rx;
	ry.SetRotationAboutY(angle[0]);
	rx.SetRotationAboutX(angle[1]);
	Matrix3D r = ry * rx;

	// The translation pivot - r * pivot keeps the pivot in place. If r takes the pivot (0, 0, 2)
	// to (2, 0, 0), the translation is (-2, 0, 2), and the sum is (0, 0, 2) again.
	Point3D pivot = target->GetInverseWorldTransform() * center->GetWorldPosition();
	Vector3D rp = r * static_cast<const Vector3D&>(pivot);
	Transform4D swing(r, Point3D(pivot.x - rp.x, pivot.y - rp.y, pivot.z - rp.z));
	// The swing is applied to the stored rest transform and not to the current one, so rounding
	// errors do not build up from frame to frame.
	target->SetNodeTransform(restTransform * swing);
	target->Invalidate();
}

void PendulumController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	// The header sizes are byte counts of what follows and must be changed together with it, as
	// UnpackChunk refuses any other size. Transform and swing state are written only once a rest
	// transform exists to swing from.
	data << ChunkHeader{kPendulumChunkFlags, 4} << pendulumFlags;
	data << ChunkHeader{kPendulumChunkParameters, 8} << reservedValue << maxAngle;
	if (pendulumFlags & kPendulumRestCaptured)
	{
		data << ChunkHeader{kPendulumChunkTransform, 64} << restTransform;
		data << ChunkHeader{kPendulumChunkState, 16} << swingPhase[0] << swingPhase[1] << swingAmplitude[0] << swingAmplitude[1];
	}

	data << TerminatorChunk;
}

void PendulumController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PendulumController::UnpackChunk, data, unpackFlags);
}

// True means the chunk type was recognised, even if its content was refused; refusal is reported
// through the unpacker's result. False means the type is unknown here.
bool PendulumController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPendulumChunkFlags:

			if (chunk->chunkSize != 4)
			{
				data.Invalidate();
				return (true);
			}

			ReadWhole(data, &pendulumFlags);
			return (true);

		case kPendulumChunkParameters:
		{
			// Starts from the present members because UnpackFloatChunk leaves the array alone on
			// failure; copying it back then changes nothing.
			float value[2] = {reservedValue, maxAngle};
			UnpackFloatChunk(chunk, data, 2, value);
			reservedValue = value[0];
			maxAngle = value[1];
			return (true);
		}

		case kPendulumChunkTransform:
		{
			Transform4D transform;
			// Passes the address of the first element, so the 16 floats of the matrix must lie
			// next to each other in memory.
			UnpackFloatChunk(chunk, data, 16, &transform(0,0));
			if (data.GetResult() == kEngineOkay)
			{
				restTransform = transform;
			}

			return (true);
		}

		case kPendulumChunkState:
		{
			float value[4] = {swingPhase[0], swingPhase[1], swingAmplitude[0], swingAmplitude[1]};
			UnpackFloatChunk(chunk, data, 4, value);
			// Elements 0 and 1 are the phases, 2 and 3 the amplitudes, as Pack wrote them.
			SetSwingState(&value[0], &value[2]);
			return (true);
		}
	}

	return (false);
}

PortalController::PortalController() : Controller(kControllerPortal)
{
	swayAmplitude = 0.3F;
	swayPeriod = 6250.0F;
	angularFrequency = K::two_pi / swayPeriod;
	elapsedTime = 0.0F;
}

PortalController::~PortalController()
{
}

bool PortalController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeGeometry);
}

RemotePortal *PortalController::GetRemotePortal(void) const
{
	// Preprocess stores nothing but remote portals in this link, which is what makes the downcast
	// valid.
	return (static_cast<RemotePortal *>(static_cast<Node *>(remotePortal.GetTarget())));
}

ControllerMessage *PortalController::ConstructMessage(uint32 type) const
{
	if (type == kPortalMessageTime)
	{
		return (new FloatValueMessage(type, GetControllerIndex()));
	}

	return (Controller::ConstructMessage(type));
}

void PortalController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() == kPortalMessageTime)
	{
		elapsedTime = static_cast<const FloatValueMessage *>(message)->GetValue();
		return;
	}

	Controller::ReceiveMessage(message);
}

void PortalController::SendInitialStateMessages(Player *player) const
{
	// Carries the position within the sway cycle, so that a joining player's portal sways in step
	// with this one.
	player->SendMessage(FloatValueMessage(kPortalMessageTime, GetControllerIndex(), elapsedTime));
}

// Besides the constructor, this is where the sway rate is derived from the period, so a period
// that was unpacked or set through a setting needs a Preprocess before Move uses it. The portal
// and the centre locator are looked for among the target's siblings.
void PortalController::Preprocess(void)
{
	Controller::Preprocess();

	// A period of zero or less would make the sway a division by zero; such a portal holds still.
	angularFrequency = (swayPeriod > 0.0F) ? K::two_pi / swayPeriod : 0.0F;
	remotePortal.SetTarget(nullptr);
	centerLocator.SetTarget(nullptr);

	const Node *target = GetTargetNode();
	const Node *super = (target) ? target->GetSuperNode() : nullptr;
	if ((!super) || (super->GetManipulator()))
	{
		return;
	}

	for (Node *node = super->GetFirstSubnode(); node; node = node->Next())
	{
		if (IsLocator(node, kLocatorCenter))
		{
			centerLocator.SetTarget(node);
		}
		else if ((node->GetNodeType() == kNodePortal) && (static_cast<Portal *>(node)->GetPortalType() == kPortalRemote))
		{
			remotePortal.SetTarget(node);
		}
	}
}

void PortalController::Move(void)
{
	Controller::Move();

	RemotePortal *portal = GetRemotePortal();
	const Node *center = GetCenterLocator();
	if ((!portal) || (!center))
	{
		return;
	}

	// The place shown is a locator in the connected zone whose type the portal's object names. It
	// is searched for again on each call, and the first match is used.
	Zone *zone = portal->GetConnectedZone();
	const RemotePortalObject *object = static_cast<const RemotePortalObject *>(portal->GetObject());
	if ((!zone) || (!object))
	{
		return;
	}

	const Marker *locator = nullptr;
	uint32 locatorType = object->GetLocatorType();
	for (const MarkerLink *link = zone->GetMarkerList()->First(); link; link = link->Next())
	{
		const Marker *marker = link->GetMarker();
		if (IsLocator(marker, locatorType))
		{
			locator = marker;
			break;
		}
	}

	if (!locator)
	{
		return;
	}

	// Brings the locator's axes and position into the portal's space, then reorders them: the
	// remote X axis is the locator's negative Y, the remote Y its Z, and the remote Z its negative
	// X.
	const Transform4D& inverse = portal->GetInverseWorldTransform();
	const Transform4D& world = locator->GetWorldTransform();
	Vector3D a = inverse * world[0];
	Vector3D b = inverse * world[1];
	Vector3D c = inverse * world[2];
	Point3D q = inverse * locator->GetWorldPosition();
	Transform4D remote(-b, c, -a, q);

	elapsedTime += FrameTime();
	// One period is a full turn of the sine, so subtracting it causes no jump: with a period of
	// 6250 ms, 6260 becomes 10.
	if ((swayPeriod > 0.0F) && (elapsedTime > swayPeriod))
	{
		elapsedTime -= swayPeriod;
	}

	// With the defaults the sway reaches its peak of 0.3 after a quarter period, 1562.5 ms.
	float s = sinf(angularFrequency * elapsedTime) * swayAmplitude;
	// v is the centre locator's offset from the portal in portal space. Taking the rotated offset
	// w off the translation makes the remote transform carry v exactly onto the zone's locator,
	// raised or lowered by s.
	Vector3D v = inverse * (center->GetWorldPosition() - portal->GetWorldPosition());
	Vector3D w = remote * v;
	const Point3D& t = remote.GetTranslation();
	// t refers into remote itself, but the three arguments are computed before the call changes
	// it.
	remote.SetTranslation(t.x - w.x, t.y - w.y + s, t.z - w.z);
	portal->SetRemoteTransform(remote);
}

void PortalController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	data << ChunkHeader{kPortalChunkParameters, 8} << swayAmplitude << swayPeriod;
	data << ChunkHeader{kPortalChunkState, 4} << elapsedTime;
	data << TerminatorChunk;
}

void PortalController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PortalController::UnpackChunk, data, unpackFlags);
}

bool PortalController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPortalChunkParameters:
		{
			float value[2] = {swayAmplitude, swayPeriod};
			UnpackFloatChunk(chunk, data, 2, value);
			swayAmplitude = value[0];
			swayPeriod = value[1];
			return (true);
		}

		case kPortalChunkState:

			UnpackFloatChunk(chunk, data, 1, &elapsedTime);
			return (true);
	}

	return (false);
}

int32 PortalController::GetSettingCount(void) const
{
	return (2);
}

Setting *PortalController::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (NewFloatTextSetting('AMPL', swayAmplitude, GetControllerSettingTitle(kControllerPortal, 'AMPL'), 11));
	}

	if (index == 1)
	{
		// Shown in seconds and stored in milliseconds, so 6250 appears as 6.25; SetSetting
		// multiplies by 1000 to go back.
		return (NewFloatTextSetting('TIME', swayPeriod / 1000.0F, GetControllerSettingTitle(kControllerPortal, 'TIME'), 11));
	}

	return (nullptr);
}

void PortalController::SetSetting(const Setting *setting)
{
	float value;
	if (!ReadFloatTextSetting(setting, &value))
	{
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	if (identifier == 'AMPL')
	{
		swayAmplitude = value;
	}
	else if (identifier == 'TIME')
	{
		swayPeriod = value * 1000.0F;
	}
}

WindController::WindController() : Controller(kControllerWind)
{
	// The box holds minimum and maximum pairs for X, Y and Z in turn. The default Z pair is
	// symmetrical about zero, so gusts may blow to either side.
	gustCountdown = 0;
	windBox[0] = 0.004F;
	windBox[1] = 0.012F;
	windBox[2] = 0.001F;
	windBox[3] = 0.005F;
	windBox[4] = -0.007F;
	windBox[5] = 0.007F;
}

WindController::~WindController()
{
}

bool WindController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == 0);
}

ClothController *WindController::GetCloth(void) const
{
	const ClothGeometry *cloth = static_cast<const ClothGeometry *>(static_cast<Node *>(clothNode.GetTarget()));
	return ((cloth) ? cloth->GetClothController() : nullptr);
}

ControllerMessage *WindController::ConstructMessage(uint32 type) const
{
	if (type == kWindMessageGust)
	{
		// A position message serves as the carrier of a wind vector; its point is no place in the
		// world.
		return (new PositionMessage(type, GetControllerIndex()));
	}

	return (Controller::ConstructMessage(type));
}

void WindController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() == kWindMessageGust)
	{
		ClothController *cloth = GetCloth();
		// Without a cloth the gust is dropped, but it still counts as handled and does not go on
		// to the base class.
		if (cloth)
		{
			cloth->SetWindVector(static_cast<const PositionMessage *>(message)->GetPosition());
		}

		return;
	}

	Controller::ReceiveMessage(message);
}

void WindController::SendInitialStateMessages(Player *player) const
{
	const ClothController *cloth = GetCloth();
	if (cloth)
	{
		const Vector3D& wind = cloth->GetWindVector();
		player->SendMessage(PositionMessage(kWindMessageGust, GetControllerIndex(), Point3D(wind.x, wind.y, wind.z)));
	}
}

void WindController::Preprocess(void)
{
	Controller::Preprocess();
	clothNode.SetTarget(nullptr);
	// A countdown of 0 makes the server send a gust on its first Move.
	gustCountdown = 0;

	const Node *target = GetTargetNode();
	if ((!target) || (target->GetManipulator()))
	{
		return;
	}

	for (Node *node = target->GetFirstSubnode(); node; node = node->Next())
	{
		// The tests run from general to special, each making the next downcast valid. The first
		// cloth among the direct subnodes is taken.
		if ((node->GetNodeType() == kNodeGeometry) && (static_cast<Geometry *>(node)->GetGeometryType() == kGeometryPrimitive) && (static_cast<PrimitiveGeometry *>(node)->GetPrimitiveType() == kPrimitiveCloth))
		{
			clothNode.SetTarget(node);
			break;
		}
	}
}

void WindController::Move(void)
{
	Controller::Move();
	// Gusts are random, so a single machine draws them and sends the result to all; drawing them
	// locally would give every player a different cloth.
	if (!Server())
	{
		return;
	}

	gustCountdown -= (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	if (gustCountdown > 0)
	{
		return;
	}

	// An axis starts at its minimum and adds a random part of its span; for the default X values
	// the span is 0.012 - 0.004 = 0.008.
	Point3D wind(windBox[0] + Math::RandomFloat(windBox[1] - windBox[0]), windBox[2] + Math::RandomFloat(windBox[3] - windBox[2]), windBox[4] + Math::RandomFloat(windBox[5] - windBox[4]));
	// Sets a fresh wait of 500 ms plus a random amount. Time by which the old countdown overshot
	// zero is not carried over.
	gustCountdown = 500 + (int32) Math::Random(1000);
	TheMessageMgr->SendMessageAll(PositionMessage(kWindMessageGust, GetControllerIndex(), wind));
}

void WindController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	data << ChunkHeader{kWindChunkRange, 24};
	for (int32 a = 0; a < kWindBoxValueCount; a++)
	{
		data << windBox[a];
	}

	data << TerminatorChunk;
}

void WindController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	// Older data has no chunk list here, and looking for one would consume what belongs to the
	// next reader. The wind box then keeps its present values.
	if (data.GetVersion() >= kWindChunkVersion)
	{
		UnpackChunkList(this, &WindController::UnpackChunk, data, unpackFlags);
	}
}

bool WindController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kWindChunkRange)
	{
		return (false);
	}

	// Reading straight into the member is fine because a refused chunk leaves all six values as
	// they were.
	UnpackFloatChunk(chunk, data, kWindBoxValueCount, windBox);
	return (true);
}

int32 WindController::GetSettingCount(void) const
{
	return (kWindBoxValueCount);
}

Setting *WindController::GetSetting(int32 index) const
{
	if ((index < 0) || (index >= kWindBoxValueCount))
	{
		return (nullptr);
	}

	Type identifier = kWindBoxIdentifier[index];
	// Wind values are tiny, so they are edited in thousandths: 0.004 is shown as 4, and SetSetting
	// turns 4 back into 0.004.
	return (NewFloatTextSetting(identifier, windBox[index] * 1000.0F, GetControllerSettingTitle(kControllerWind, identifier), 11));
}

void WindController::SetSetting(const Setting *setting)
{
	float value;
	if (!ReadFloatTextSetting(setting, &value))
	{
		return;
	}

	// The identifiers differ from one another, so at most one value changes, and an unknown
	// identifier changes none.
	for (int32 a = 0; a < kWindBoxValueCount; a++)
	{
		if (setting->GetSettingIdentifier() == kWindBoxIdentifier[a])
		{
			windBox[a] = value * 0.001F;
		}
	}
}
