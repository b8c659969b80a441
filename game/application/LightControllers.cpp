/*
 * Drives three kinds of animated lights: point lights that flicker, torches that also build fire,
 * smoke, heat shimmer and a flare, and blinkers that switch nodes on and off. Each controller
 * reads its settings or saved chunks first, then Preprocess records base values and builds
 * run-time nodes, and Move changes the target node each time it runs. The flicker and the torch
 * compute colour and position from a recorded base plus a FlickerMotion, so errors never add up
 * over the frames. The blinker is a small state machine fed by start and stop messages; it sleeps
 * while inactive and shares the HUD icons of the LightEnvironment.
 */
#include "application/LightControllers.h"

#include "application/GameApplication.h"
#include "application/LightEnvironment.h"
#include "core/Random.h"
#include "devices/MessageMgr.h"
#include "devices/SoundMgr.h"
#include "effects/FireEffect.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadEffects.h"
#include "interface/EditableText.h"
#include "world/Light.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/SourceObject.h"

using namespace Kz;

namespace
{
	// Chunk tags are written into saved data, so changing a value makes older data unreadable. The
	// same tag may serve several controllers because each one reads its own chunk list, but tags
	// within one controller must differ.
	enum : Type
	{
		kFlickerChunkFlags		= 'flag',
		kFlickerChunkParameters	= 'parm',
		kFlickerChunkData		= 'data',
		kTorchChunkData			= 'data',
		kTorchChunkScale		= 'scal',
		kBlinkChunkData			= 'data',
		kBlinkChunkSound		= 'soun'
	};

	// These identifiers tell SetSetting which value to store and also form the string table key of
	// the title, so a new one needs a matching string. The last one is no setting; it only keys
	// the title of the sound picker.
	enum : Type
	{
		kFlickerSettingIntensity	= 'INTS',
		kFlickerSettingAmplitude	= 'AMPL',
		kTorchSettingScale			= 'SCAL',
		kBlinkSettingTime			= 'TIME',
		kBlinkSettingEnableTime		= 'ENBT',
		kBlinkSettingDisableTime	= 'DIST',
		kBlinkSettingInitial		= 'INIT',
		kBlinkSettingSound			= 'SOUN',
		kBlinkSoundPicker			= 'BSND'
	};

	// Longest texts the setting fields accept, and the room for a converted number without its
	// terminator. Five characters allow at most 99999 for the blink time, which still fits an
	// int32 after the multiplication by 1000.
	enum : int32
	{
		kScaleTextLength		= 11,
		kTimeTextLength			= 5,
		kPhaseTextLength		= 7,
		kNumberTextSize			= 15
	};

	// The torch's light may stray this far from its place.
	constexpr float kTorchLightMargin = 0.02F;
	// The wobble stays at half the margin by which the light's regions are widened. Raising the
	// wobble above the margin would carry the light beyond those regions.
	constexpr float kTorchPulse = 0.5F;
	constexpr float kTorchWobble = 0.01F;

	// The blinker's HUD icons: left, right and hazard lights.
	constexpr int32 kBlinkIconCount = 3;

	// The object of a point light, the only kind that flickers; null for any other node.
	PointLightObject *GetPointLightObject(const Node *node)
	{
		// The node type is tested before the cast to Light, and the light type before the object
		// is taken as a point light object. A null node is accepted, so callers need no test of
		// their own.
		if ((!node) || (node->GetNodeType() != kNodeLight) || (static_cast<const Light *>(node)->GetLightType() != kLightPoint))
		{
			return (nullptr);
		}

		return (static_cast<PointLightObject *>(static_cast<const Light *>(node)->GetObject()));
	}

	// A static light keeps the regions it was built with; a moving one keeps them too, widened by the margin
	// by which it strays from its place.
	void MakeLightDynamic(PointLightObject *object, float margin)
	{
		uint32 flags = object->GetLightFlags();
		// Only a light still marked static is changed. A second call finds the flag cleared and
		// leaves the first margin in place.
		if (flags & kLightStatic)
		{
			object->SetLightFlags((flags & ~kLightStatic) | kLightStaticRegions);
			object->SetCoreRadius(margin);
		}
	}

	Setting *NewFloatTextSetting(Type identifier, float value, const char *title, int32 maxLength)
	{
		// One more than the size passed to the conversion, for the terminator.
		char text[kNumberTextSize + 1];
		Text::FloatToString(value, text, kNumberTextSize);
		return (new TextSetting(identifier, text, title, maxLength, &EditableTextElement::FloatNumberKeyFilter));
	}

	Setting *NewIntegerTextSetting(Type identifier, int32 value, const char *title, int32 maxLength)
	{
		char text[kNumberTextSize + 1];
		Text::IntegerToString(value, text, kNumberTextSize);
		return (new TextSetting(identifier, text, title, maxLength, &EditableTextElement::NumberKeyFilter));
	}

	// Null for a setting that holds no text, which callers use to tell text settings from the
	// other kinds before any cast.
	const char *GetSettingText(const Setting *setting)
	{
		return ((setting->GetSettingType() == 'TEXT') ? static_cast<const TextSetting *>(setting)->GetText() : nullptr);
	}

	// Writes three floats, 12 bytes, without alpha. The chunk sizes of 24 in the Pack methods
	// count on this, and ReadTriple reads the same order back.
	void WriteColor(Packer& data, const ColorRGB& color)
	{
		data << color.red << color.green << color.blue;
	}

	// Three floats, kept only when all of them could be read.
	template <class type> void ReadTriple(Unpacker& data, type *value)
	{
		// Read into locals first, so that data that breaks off leaves the caller's value as it was
		// instead of half replaced.
		float x = 0.0F;
		float y = 0.0F;
		float z = 0.0F;
		data >> x >> y >> z;
		if (data.GetResult() == kEngineOkay)
		{
			*value = type(x, y, z);
		}
	}

	// Looks only at direct children of the given node, so the locator must be a sibling of the
	// torch light. The first match wins; a null parent yields null.
	Node *FindFireLocator(const Node *super)
	{
		for (Node *node = (super) ? super->GetFirstSubnode() : nullptr; node; node = node->Next())
		{
			if ((node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerLocator) && (static_cast<const LocatorMarker *>(node)->GetLocatorType() == 'fire'))
			{
				return (node);
			}
		}

		return (nullptr);
	}

	// Run-time nodes are rebuilt by their controllers and never saved.
	template <class type> type *Nonpersistent(type *node)
	{
		// Adds the flag to those already set and hands the node back, so that a new node can be
		// wrapped in the same expression that creates it.
		node->SetNodeFlags(node->GetNodeFlags() | Node::kNodeNonpersistent);
		return (node);
	}
}

const char *Kz::GetGameControllerString(Type type, Type setting, Type item)
{
	// Without the application there is no string table. An empty title is returned rather than
	// null, so settings can still be made.
	if (!TheGameApplication)
	{
		return ("");
	}

	const StringTable& table = TheGameApplication->GetStringTable();
	// An item of 0 means that the key ends at the setting; otherwise the item adds a further level
	// below it.
	return ((item != 0) ? table.GetString(StringID('CTRL', type, setting, item)) : table.GetString(StringID('CTRL', type, setting)));
}

FlickerMotion::FlickerMotion() : motionDirection(0.0F, 0.0F, 1.0F)
{
}

float FlickerMotion::UpdateIntensity(float maxPulse)
{
	// A new strength and speed are drawn only when the last pulse has ended, since a change in the
	// middle would make the brightness jump.
	if (intensityInterpolator.GetMode() == kInterpolatorStop)
	{
		pulseStrength = Math::RandomFloat(maxPulse);
		intensityInterpolator.SetRange(0.0F, 1.0F);
		intensityInterpolator.Set(0.0F, 0.002F + Math::RandomFloat(0.015F), kInterpolatorForward | kInterpolatorOscillate);
	}

	return (intensityInterpolator.UpdateValue() * pulseStrength + 0.5F);
}

// Returns an offset from the resting place, never longer than the drawn strength. It advances the
// interpolator, so it too belongs in one call per frame.
Vector3D FlickerMotion::UpdateMotion(float maxStrength)
{
	if (motionInterpolator.GetMode() == kInterpolatorStop)
	{
		// The first index picks the angle around the z axis from the full table of 256 steps, the
		// second the angle from that axis from half of it. Together they give a unit vector that
		// can point to any side.
		uint32 i = Math::Random(256);
		uint32 j = Math::Random(128);
		float s = Math::TableValue(Math::sineTable, j);
		motionDirection.Set(s * Math::TableValue(Math::cosineTable, i), s * Math::TableValue(Math::sineTable, i), Math::TableValue(Math::cosineTable, j));
		motionStrength = Math::RandomFloat(maxStrength);
		motionInterpolator.SetRange(0.0F, 1.0F);
		motionInterpolator.Set(0.0F, 0.001F + Math::RandomFloat(0.005F), kInterpolatorForward);
	}

	// One run of the interpolator is one full sine wave: out along the direction, back through the
	// centre, out the other way and home. The offset is zero at both ends, so a new direction can
	// be chosen without a visible jump.
	return (motionDirection * (sinf(K::two_pi * motionInterpolator.UpdateValue()) * motionStrength));
}

FlickerController::FlickerController() : Controller(kControllerFlicker), basePosition(0.0F, 0.0F, 0.0F), baseColor(0.0F, 0.0F, 0.0F)
{
	flickerFlags = 0;
	flickerIntensity = 0.5F;
	flickerAmplitude = 0.01F;
}

FlickerController::FlickerController(const FlickerController& flickerController) : Controller(flickerController), basePosition(0.0F, 0.0F, 0.0F), baseColor(0.0F, 0.0F, 0.0F)
{
	// The copy takes over the parameters but not the captured flag, so Preprocess records the
	// place and colour of the copy's own light rather than those of the original.
	flickerFlags = 0;
	flickerIntensity = flickerController.flickerIntensity;
	flickerAmplitude = flickerController.flickerAmplitude;
}

FlickerController::~FlickerController()
{
}

Controller *FlickerController::Replicate(void) const
{
	return (new FlickerController(*this));
}

bool FlickerController::ValidNode(const Node *node)
{
	return (GetPointLightObject(node) != nullptr);
}

void FlickerController::Preprocess(void)
{
	Controller::Preprocess();

	Node *node = GetTargetNode();
	PointLightObject *object = GetPointLightObject(node);
	if (!object)
	{
		return;
	}

	// Also in the world editor, so that the light's regions are built wide enough there too.
	MakeLightDynamic(object, flickerAmplitude * 2.0F);

	// The base is captured once and saved with the controller. Capturing again after a load would
	// take a displaced position and a dimmed colour for the resting values. A node with a
	// manipulator is being edited, so its values are not final.
	if ((!(flickerFlags & kFlickerBaseCaptured)) && (!node->GetManipulator()))
	{
		flickerFlags |= kFlickerBaseCaptured;
		basePosition = node->GetNodePosition();
		baseColor = object->GetLightColor();
	}
}

void FlickerController::Move(void)
{
	Controller::Move();

	Node *node = GetTargetNode();
	PointLightObject *object = GetPointLightObject(node);
	if (!object)
	{
		return;
	}

	// Both values start from the base, not from what the light has now. A base red of 0.8 with a
	// factor of 0.75 gives 0.6, whatever the last frame showed.
	object->SetLightColor(baseColor * flickerMotion.UpdateIntensity(flickerIntensity));
	node->SetNodePosition(basePosition + flickerMotion.UpdateMotion(flickerAmplitude));
	// The position was set directly, so the node has to be invalidated for its world transform to
	// be brought up to date.
	node->Invalidate();
}

void FlickerController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	// Each header states the byte count that follows: 4 for the flags, 8 for two floats. Adding a
	// field means changing the count as well as UnpackChunk.
	data << ChunkHeader{kFlickerChunkFlags, 4} << flickerFlags;
	data << ChunkHeader{kFlickerChunkParameters, 8} << flickerIntensity << flickerAmplitude;

	// The base chunk is left out until there is something captured; its 24 bytes are a position
	// and a colour of three floats each.
	if (flickerFlags & kFlickerBaseCaptured)
	{
		data << ChunkHeader{kFlickerChunkData, 24} << basePosition.x << basePosition.y << basePosition.z;
		WriteColor(data, baseColor);
	}

	data << TerminatorChunk;
}

void FlickerController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);

	// Cleared before the chunks are read, because only the base chunk sets it and the order of the
	// chunks is not relied on.
	baseDataRead = false;
	UnpackChunkList(this, &FlickerController::UnpackChunk, data, unpackFlags);

	// Flags that claim base values without them would turn the light black; it captures them again instead.
	if (!baseDataRead)
	{
		flickerFlags &= ~kFlickerBaseCaptured;
	}
}

bool FlickerController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kFlickerChunkFlags:

			ReadWhole(data, &flickerFlags);
			return (true);

		case kFlickerChunkParameters:
		{
			float intensity = 0.0F;
			float amplitude = 0.0F;
			// Both parameters are replaced together or not at all.
			data >> intensity >> amplitude;
			if (data.GetResult() == kEngineOkay)
			{
				flickerIntensity = intensity;
				flickerAmplitude = amplitude;
			}

			return (true);
		}

		case kFlickerChunkData:

			ReadTriple(data, &basePosition);
			ReadTriple(data, &baseColor);
			// True only when position and colour were both read. If the colour is missing, a
			// position already stored does no harm, since Unpack then clears the flag and the base
			// is captured again.
			baseDataRead = (data.GetResult() == kEngineOkay);
			return (true);
	}

	// False tells the chunk reader that the tag is not one of this controller's.
	return (false);
}

int32 FlickerController::GetSettingCount(void) const
{
	// Must match the indices that GetSetting answers, 0 and 1 here; an index beyond them gets
	// null.
	return (2);
}

Setting *FlickerController::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:

			return (new FloatSetting(kFlickerSettingIntensity, flickerIntensity, GetGameControllerString(kControllerFlicker, kFlickerSettingIntensity), 0.05F, 1.0F, 0.05F));

		case 1:

			return (new FloatSetting(kFlickerSettingAmplitude, flickerAmplitude, GetGameControllerString(kControllerFlicker, kFlickerSettingAmplitude), 0.001F, 0.05F, 0.001F));
	}

	return (nullptr);
}

void FlickerController::SetSetting(const Setting *setting)
{
	// The cast below is valid for float settings only, so any other kind is turned away first.
	if (setting->GetSettingType() != 'FLOT')
	{
		return;
	}

	float value = static_cast<const FloatSetting *>(setting)->GetFloatValue();
	switch (setting->GetSettingIdentifier())
	{
		case kFlickerSettingIntensity:

			flickerIntensity = value;
			break;

		case kFlickerSettingAmplitude:

			flickerAmplitude = value;
			break;
	}
}

TorchController::TorchController() : Controller(kControllerTorch), lightOffset(0.0F, 0.0F, 0.0F), baseColor(1.0F, 1.0F, 1.0F)
{
	torchScale = 1.0F;
	// With this flag set, Preprocess takes the offset and colour from the light as it stands. The
	// white base colour is only a starting value until then.
	captureFlag = true;
}

// A copy starts from the defaults and captures its own place.
TorchController::TorchController(const TorchController& torchController) : Controller(torchController), lightOffset(0.0F, 0.0F, 0.0F), baseColor(1.0F, 1.0F, 1.0F)
{
	torchScale = 1.0F;
	captureFlag = true;
}

TorchController::~TorchController()
{
}

Controller *TorchController::Replicate(void) const
{
	return (new TorchController(*this));
}

Node *TorchController::GetFireLocator(void) const
{
	return (static_cast<Node *>(fireLocator.GetTarget()));
}

bool TorchController::ValidNode(const Node *node)
{
	return (GetPointLightObject(node) != nullptr);
}

// Builds the run-time nodes as siblings of the light, under the locator's parent, with sizes that
// grow with the torch scale. At scale 1 the first size argument is 0.4 for the fire, 0.5 for the
// smoke and 0.25 for the shimmer. The caller must make sure that no fire exists yet.
void TorchController::BuildFire(Node *locator, const Node *light)
{
	Node *super = locator->GetSuperNode();
	const Point3D& position = locator->GetNodePosition();

	FireEffect *fire = Nonpersistent(new FireEffect(torchScale * 0.4F, 1.4F, 0.25F, 16, "texture/Flame"));
	fire->SetNodePosition(Point3D(position.x, position.y, position.z - 0.1F));
	super->AppendSubnode(fire);
	// This link is what Preprocess tests to avoid building a second fire.
	fireEffect.SetTarget(fire);

	LightEnvironment *environment = LightEnvironment::Get();
	ParticleSystem *smoke = environment->NewSmokeParticleSystem(torchScale * 0.5F, 3.0F);
	if (smoke)
	{
		// The smoke hangs below the fire and so takes its place from it. The shimmer goes under
		// the common parent instead and needs a position of its own.
		fire->AppendSubnode(Nonpersistent(smoke));
	}

	ParticleSystem *shimmer = environment->NewHeatShimmerParticleSystem(torchScale * 0.25F, 2.0F);
	if (shimmer)
	{
		Nonpersistent(shimmer)->SetNodePosition(Point3D(position.x, position.y, position.z + 0.0625F));
		super->AppendSubnode(shimmer);
	}

	FlareEffect *flare = Nonpersistent(new FlareEffect(torchScale * 0.5F, torchScale * 0.1F, 0.1F, "texture/FireFlare"));
	FlareEffectObject *flareObject = flare->GetObject();
	if (flareObject)
	{
		flareObject->SetFlareColor(ColorRGB(0.9F, 0.9F, 0.9F));
	}

	const Point3D& lightPosition = light->GetNodePosition();
	// Halfway between locator and light: heights of 2.0 and 2.5 put the flare at 2.25.
	flare->SetNodePosition(Point3D((position.x + lightPosition.x) * 0.5F, (position.y + lightPosition.y) * 0.5F, (position.z + lightPosition.z) * 0.5F));
	super->AppendSubnode(flare);
}

void TorchController::Preprocess(void)
{
	Controller::Preprocess();
	// Cleared first, so that each early return below leaves no old locator behind; Move does
	// nothing without one.
	fireLocator.SetTarget(nullptr);

	Node *node = GetTargetNode();
	if ((!node) || (node->GetManipulator()))
	{
		return;
	}

	// A torch light without a fire locator beside it builds nothing, keeps its static flag and
	// does not flicker.
	Node *locator = FindFireLocator(node->GetSuperNode());
	if (!locator)
	{
		return;
	}

	fireLocator.SetTarget(locator);

	// The super node preprocesses the new nodes after this one. A torch preprocessed again keeps its fire.
	if (!fireEffect.GetTarget())
	{
		BuildFire(locator, node);
	}

	PointLightObject *object = GetPointLightObject(node);
	if (object)
	{
		MakeLightDynamic(object, kTorchLightMargin);
		if (captureFlag)
		{
			// Kept relative to the locator, so that the light follows when the locator moves. Both
			// nodes share a parent, so their positions can be subtracted directly.
			lightOffset = node->GetNodePosition() - locator->GetNodePosition();
			baseColor = object->GetLightColor();
		}
	}
}

void TorchController::Move(void)
{
	Controller::Move();

	Node *node = GetTargetNode();
	const Node *locator = GetFireLocator();
	PointLightObject *object = GetPointLightObject(node);
	if ((!locator) || (!object))
	{
		return;
	}

	object->SetLightColor(baseColor * flickerMotion.UpdateIntensity(kTorchPulse));
	// The present locator position is read each time, then the resting offset and the wobble are
	// added.
	node->SetNodePosition(locator->GetNodePosition() + lightOffset + flickerMotion.UpdateMotion(kTorchWobble));
	node->Invalidate();
}

void TorchController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	// Three floats of offset and three of colour make the 24 bytes.
	data << ChunkHeader{kTorchChunkData, 24} << lightOffset;
	WriteColor(data, baseColor);
	data << ChunkHeader{kTorchChunkScale, 4} << torchScale;
	data << TerminatorChunk;
}

void TorchController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &TorchController::UnpackChunk, data, unpackFlags);
}

bool TorchController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kTorchChunkData:

			ReadTriple(data, &lightOffset);
			ReadTriple(data, &baseColor);
			return (true);

		case kTorchChunkScale:

			ReadWhole(data, &torchScale);
			return (true);
	}

	return (false);
}

int32 TorchController::GetSettingCount(void) const
{
	return (1);
}

Setting *TorchController::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	return (NewFloatTextSetting(kTorchSettingScale, torchScale, GetGameControllerString(kControllerTorch, kTorchSettingScale), kScaleTextLength));
}

void TorchController::SetSetting(const Setting *setting)
{
	const char *text = GetSettingText(setting);
	if ((text) && (setting->GetSettingIdentifier() == kTorchSettingScale))
	{
		// BuildFire reads the scale, so a fire that already stands keeps its size.
		torchScale = Text::StringToFloat(text);
	}
}

BlinkController::BlinkController() : Controller(kControllerBlink)
{
	blinkTime = kBlinkWithoutEnd;
	// Phase lengths are in milliseconds while the blink time is in seconds: it is multiplied by
	// 1000 before it is counted down.
	enableTime = 500;
	disableTime = 500;
	blinkActive = 0;
	remainingTime = 0;
	phaseCountdown = 0;
}

BlinkController::BlinkController(const BlinkController& blinkController) : Controller(blinkController), soundName(blinkController.soundName)
{
	blinkTime = blinkController.blinkTime;
	enableTime = blinkController.enableTime;
	disableTime = blinkController.disableTime;
	blinkActive = blinkController.blinkActive;
	// The settings and the active state are copied, but the running counters are not; Preprocess
	// fills them.
	remainingTime = 0;
	phaseCountdown = 0;
}

BlinkController::~BlinkController()
{
}

Controller *BlinkController::Replicate(void) const
{
	return (new BlinkController(*this));
}

// A name that is too long or not a valid resource name is refused with false, and the old name
// stays.
bool BlinkController::SetSoundName(const char *name)
{
	int32 length = Text::GetTextLength(name);
	if ((length > kMaxSoundNameLength) || (!ResourceSetting::ValidResourceName(name, length)))
	{
		return (false);
	}

	soundName = name;
	return (true);
}

OmniSource *BlinkController::GetSoundSource(void) const
{
	return (static_cast<OmniSource *>(static_cast<Node *>(soundSource.GetTarget())));
}

// Enables or disables the target and every node its connectors lead to, apart from sources. The
// disabled flag it leaves on the target is also the record of the current phase that Move reads.
void BlinkController::ShowBlinker(bool show)
{
	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	// The sound sources that a blinker names keep playing while it is dark.
	auto apply = [show](Node *n)
	{
		if (show)
		{
			n->Enable();
		}
		else
		{
			n->Disable();
		}
	};

	apply(node);
	for (const Connector *connector = node->GetFirstConnector(); connector; connector = connector->Next())
	{
		Node *connected = static_cast<Node *>(connector->GetTarget());
		if ((connected) && (connected->GetNodeType() != kNodeSource))
		{
			apply(connected);
		}
	}
}

void BlinkController::StartBlinking(void)
{
	// No phase is set here. The countdown left by Preprocess or StopBlinking still holds the dark
	// time, so the first light comes after one dark phase.
	blinkActive = 1;
	OmniSource *source = GetSoundSource();
	if (source)
	{
		source->Play();
	}

	Wake();
}

// Leaves the active value to the caller: a blinker that ran out of time stays active until stopped.
void BlinkController::StopBlinking(void)
{
	ShowBlinker(false);
	// The counters are refilled for the next start, which does not set them itself.
	phaseCountdown = disableTime;
	remainingTime = blinkTime * 1000;

	OmniSource *source = GetSoundSource();
	if (source)
	{
		source->Stop();
	}

	LightEnvironment *environment = LightEnvironment::Get();
	// All icons are cleared, because the one to switch off depends on the blinker state, which may
	// have changed since it was lit.
	for (int32 icon = 0; icon < kBlinkIconCount; icon++)
	{
		environment->SetIconOff(icon);
	}

	Sleep();
}

ControllerMessage *BlinkController::ConstructMessage(uint32 type) const
{
	if ((type == kBlinkMessageStart) || (type == kBlinkMessageStop))
	{
		// The type and the controller index say everything, so the plain message class is enough
		// for both.
		return (new ControllerMessage(type, GetControllerIndex()));
	}

	return (Controller::ConstructMessage(type));
}

void BlinkController::ReceiveMessage(const ControllerMessage *message)
{
	switch (message->GetControllerMessageType())
	{
		case kBlinkMessageStart:

			// The test makes repeated start messages harmless: the sound and the phase of a
			// running blinker are not disturbed.
			if (blinkActive == 0)
			{
				StartBlinking();
			}

			return;

		case kBlinkMessageStop:

			if (blinkActive == 1)
			{
				// StopBlinking does not touch the active value, so it is cleared here; otherwise
				// the next start message would be ignored.
				blinkActive = 0;
				StopBlinking();
			}

			return;
	}

	Controller::ReceiveMessage(message);
}

void BlinkController::SendInitialStateMessages(Player *player) const
{
	if (player)
	{
		// A player who receives this gets the state as an ordinary start or stop message. One that
		// matches the state already held has no effect.
		player->SendMessage(ControllerMessage((blinkActive == 1) ? kBlinkMessageStart : kBlinkMessageStop, GetControllerIndex()));
	}
}

void BlinkController::Preprocess(void)
{
	Controller::Preprocess();

	Node *node = GetTargetNode();
	// A node being edited is left visible and without sound or countdown.
	if ((!node) || (node->GetManipulator()))
	{
		return;
	}

	if (blinkTime != kBlinkWithoutEnd)
	{
		remainingTime = blinkTime * 1000;
	}

	phaseCountdown = disableTime;
	ShowBlinker(false);

	// An empty name means a silent blinker. The second test keeps repeated preprocessing from
	// adding another source.
	if ((soundName[0] != 0) && (!GetSoundSource()))
	{
		OmniSource *source = Nonpersistent(new OmniSource(soundName, 1.0F, true));
		OmniSourceObject *object = source->GetObject();
		// Takes the Doppler and distance flags off, leaves the other flags alone and makes the
		// sound loop.
		object->SetSourceFlags((object->GetSourceFlags() & ~(kSourceDoppler | kSourceDistance)) | kSourceLoop);
		object->SetSoundGroup('efct');

		// Stopped first, so that preprocessing does not start it.
		source->Stop();
		node->AppendSubnode(source);
		source->Preprocess();
		soundSource.SetTarget(source);
	}

	if (blinkActive != 1)
	{
		ShowBlinker(false);
		// An inactive blinker needs no Move until StartBlinking wakes it.
		Sleep();
		return;
	}

	// An active blinker that is loaded keeps its looping sound; the start message below finds it active
	// already and does nothing.
	OmniSource *source = GetSoundSource();
	if (source)
	{
		source->Play();
	}

	if (TheMessageMgr)
	{
		SendInitialStateMessages(TheMessageMgr->GetLocalPlayer());
	}
}

// Each call does one of three things: ends the blinking, counts the phase down or flips it. With a
// phase of 500 and frames of 16, 32 calls bring the countdown to -12 and the next one flips, so a
// phase lasts 33 frames. The overshoot is not carried into the next phase.
void BlinkController::Move(void)
{
	int32 frameTime = TheTimeMgr->GetGameDeltaTime();

	// Tested before anything is subtracted, so the stop comes in the call after the time ran out.
	if ((blinkTime != kBlinkWithoutEnd) && (remainingTime <= 0))
	{
		StopBlinking();
	}
	else if (phaseCountdown > 0)
	{
		phaseCountdown -= frameTime;
	}
	else
	{
		LightEnvironment *environment = LightEnvironment::Get();
		int32 state = environment->GetBlinkerState();
		// State 1 uses the left icon, state 2 the right one and every other state the hazard icon.
		int32 icon = (state == 1) ? 0 : ((state == 2) ? 1 : 2);

		const Node *node = GetTargetNode();
		// The target's own flag decides the direction: dark turns to lit, lit to dark. No separate
		// phase variable has to be kept in step with it.
		if ((node) && (node->GetNodeFlags() & Node::kNodeDisabled))
		{
			ShowBlinker(true);
			phaseCountdown = enableTime;
			environment->SetIconOn(icon);
		}
		else
		{
			ShowBlinker(false);
			phaseCountdown = disableTime;
			environment->SetIconOff(icon);
		}
	}

	// Without an end the remaining time is never read, so it is left alone rather than run down for ever.
	if (blinkTime != kBlinkWithoutEnd)
	{
		remainingTime -= frameTime;
	}

	Controller::Move();
}

void BlinkController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	// Four 32-bit integers, 16 bytes. The counters are not saved; Preprocess sets them after
	// loading.
	data << ChunkHeader{kBlinkChunkData, 16} << blinkTime << enableTime << disableTime << blinkActive;
	data << ChunkHeader{kBlinkChunkSound, Packer::GetStringSize(soundName)};
	data.WriteString(soundName);
	data << TerminatorChunk;
}

void BlinkController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &BlinkController::UnpackChunk, data, unpackFlags);
}

bool BlinkController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kBlinkChunkData:
		{
			int32 value[4] = {};
			data >> value[0] >> value[1] >> value[2] >> value[3];
			// All four values are taken together, so broken data cannot mix new times with old
			// ones.
			if (data.GetResult() == kEngineOkay)
			{
				blinkTime = value[0];
				enableTime = value[1];
				disableTime = value[2];
				blinkActive = value[3];
			}

			return (true);
		}

		case kBlinkChunkSound:
		{
			char name[kMaxSoundNameLength + 1];
			data.ReadString(name, kMaxSoundNameLength);
			// A name that was read but is not acceptable marks the data as failed rather than
			// being dropped silently.
			if ((data.GetResult() == kEngineOkay) && (!SetSoundName(name)))
			{
				data.Invalidate();
			}

			return (true);
		}
	}

	return (false);
}

int32 BlinkController::GetSettingCount(void) const
{
	return (5);
}

Setting *BlinkController::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:

			return (NewIntegerTextSetting(kBlinkSettingTime, blinkTime, GetGameControllerString(kControllerBlink, kBlinkSettingTime), kTimeTextLength));

		case 1:

			return (NewIntegerTextSetting(kBlinkSettingEnableTime, enableTime, GetGameControllerString(kControllerBlink, kBlinkSettingEnableTime), kPhaseTextLength));

		case 2:

			return (NewIntegerTextSetting(kBlinkSettingDisableTime, disableTime, GetGameControllerString(kControllerBlink, kBlinkSettingDisableTime), kPhaseTextLength));

		case 3:

			// The box shows the opposite of the stored value: it is ticked when the blinker starts
			// inactive. SetSetting turns it round again, and the two must stay in step.
			return (new BooleanSetting(kBlinkSettingInitial, blinkActive == 0, GetGameControllerString(kControllerBlink, kBlinkSettingInitial)));

		case 4:

			return (new ResourceSetting(kBlinkSettingSound, soundName, GetGameControllerString(kControllerBlink, kBlinkSettingSound), GetGameControllerString(kControllerBlink, kBlinkSoundPicker), &SoundResource::descriptor));
	}

	return (nullptr);
}

void BlinkController::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	const char *text = GetSettingText(setting);
	if (text)
	{
		int32 value = Text::StringToInteger(text);
		switch (identifier)
		{
			case kBlinkSettingTime:

				blinkTime = value;
				break;

			case kBlinkSettingEnableTime:

				enableTime = value;
				break;

			case kBlinkSettingDisableTime:

				disableTime = value;
				break;
		}

		// Text settings end here. What follows is for the box and the sound, whose type is checked
		// before each cast.
		return;
	}

	if ((identifier == kBlinkSettingInitial) && (setting->GetSettingType() == 'BOOL'))
	{
		blinkActive = (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? 0 : 1;
	}
	else if ((identifier == kBlinkSettingSound) && (setting->GetSettingType() == 'RSRC'))
	{
		// A refused name leaves the previous sound in place.
		SetSoundName(static_cast<const ResourceSetting *>(setting)->GetResourceName());
	}
}
