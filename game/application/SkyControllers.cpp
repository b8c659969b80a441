/*
 * Adjusts sky and material colours each frame to the light that LightEnvironment reports. The sky
 * dome controller keeps its node over the camera and either shows the sun's colour or runs a rain
 * cycle through its phases, switching the star and rain particle systems found among its subnodes.
 * The material controller scales one colour of a geometry to the ambient level and turns emission
 * maps on at night. Preprocess has to run before Move in both, since it finds the particle systems
 * and the base colour. Most colours leave as messages; only the emission for the maps is written
 * straight to the materials.
 */
#include "application/SkyControllers.h"

#include "application/LightControllers.h"
#include "application/LightEnvironment.h"
#include "controllers/ControllerMessages.h"
#include "controllers/Method.h"
#include "core/TimeMgr.h"
#include "effects/ParticleSystem.h"
#include "geometry/Geometry.h"
#include "graphics/Material.h"
#include "interface/EditableText.h"
#include "world/Camera.h"
#include "world/World.h"

using namespace Kz;

namespace
{
	// Chunk types in the packed data. They have to stay as they are for stored data to be read
	// back.
	enum : Type
	{
		kMaterialColorChunkType			= 'type',
		kMaterialColorChunkBrightness	= 'minb',
		kMaterialColorChunkMapFlags		= 'mapf'
	};

	// Identifiers of the settings, kept apart from the chunk types above; GetSetting and
	// SetSetting have to agree on them.
	enum : Type
	{
		kMaterialColorSettingType		= 'TYPE',
		kMaterialColorSettingBrightness	= 'MINB',
		kMaterialColorSettingMaps		= 'HEMM'
	};

	// The first limits what can be typed into the brightness field; the second is the length of
	// the buffer for formatting the number, without its terminator.
	constexpr int32 kBrightnessTextLength = 5;
	constexpr int32 kNumberTextSize = 15;

	// The stars come out below this sun brightness.
	constexpr float kStarBrightness = 0.6F;

	// The rain's emission never goes above this.
	constexpr float kMaxRainFactor = 0.5F;

	// Emission maps shine from 20:00 to 05:30.
	constexpr int32 kNightBeginTime = 20 * 3600000;
	// 19800000 in milliseconds, against 72000000 for the start. The night spans midnight, so a
	// time is in it when it is past the start or before the end, not between the two.
	constexpr int32 kNightEndTime = 5 * 3600000 + 30 * 60000;

	// The message is addressed by controller index and names the attribute to change, so this code
	// doesn't touch the materials itself.
	void SendMaterialColor(const Controller *controller, Type type, const ColorRGBA& color)
	{
		Method::SendJournaledMessage(new MaterialColorMessage(controller->GetControllerIndex(), type, color));
	}

	// Unchecked downcast: it relies on Preprocess putting only particle systems into these links.
	// An empty link gives null.
	ParticleSystem *GetParticleSystem(const Link& link)
	{
		return (static_cast<ParticleSystem *>(static_cast<Node *>(link.GetTarget())));
	}

	// Switches only when the node is not in the wanted state already.
	void SetSystemEnabled(Node *node, bool enable)
	{
		if (!node)
		{
			return;
		}

		bool disabled = ((node->GetNodeFlags() & Node::kNodeDisabled) != 0);
		if ((enable) && (disabled))
		{
			node->Enable();
		}
		else if ((!enable) && (!disabled))
		{
			node->Disable();
		}
	}

	// Moves toward the limit at the rate; it may pass the limit in one frame and is put on it in the next.
	// Without a transition time the rate is endless, and the limit is reached at once.
	float Rise(float value, float rate, float limit, float dt)
	{
		// Putting the value exactly on the limit is what lets UpdateRain test for the end of a
		// change with ==. For example, 0.49 with a limit of 0.5 and a step of 0.02 gives 0.51, and
		// the next call returns 0.5. A value already above the limit, say after the sun has
		// dimmed, drops to it at once.
		return ((value < limit) && (std::isfinite(rate)) ? value + rate * dt : limit);
	}

	// Mirror image of Rise: a value above the limit steps down, and one at or below it is set to
	// it.
	float Fall(float value, float rate, float limit, float dt)
	{
		return ((value > limit) && (std::isfinite(rate)) ? value - rate * dt : limit);
	}

	// The colour kinds of material attributes; only these have a colour to keep.
	bool ColorAttributeType(Type type)
	{
		switch (type)
		{
			case kAttributeDiffuse:
			case kAttributeSpecular:
			case kAttributeEmission:
			case kAttributeEnvironment:
			case kAttributeReflection:
			case kAttributeRefraction:
			case kAttributeMicrofacet:
				return (true);
		}

		return (false);
	}

	// Calls visit for each material slot that is filled. A null node or one that is not a geometry
	// is passed over silently, so callers needn't test their target first.
	template <class F> void VisitMaterials(const Node *node, F visit)
	{
		if ((!node) || (node->GetNodeType() != kNodeGeometry))
		{
			return;
		}

		const Geometry *geometry = static_cast<const Geometry *>(node);
		for (int32 a = 0; a < geometry->GetMaterialCount(); a++)
		{
			MaterialObject *material = geometry->GetMaterialObject(a);
			if (material)
			{
				visit(material);
			}
		}
	}
}

// Starts in clear weather, with the phase already at its beginning, so that the first rain goes
// through the set-up step of UpdateRain.
SkyDomeController::SkyDomeController() : Controller(kControllerSkyDome)
{
	weatherMode = kWeatherClear;
	rainPhase = kRainPhaseBegin;
	skyFactor = 0.0F;
	rainFactor = 0.0F;
	rainDuration = 0.0F;
	transitionTime = 0.0F;
}

SkyDomeController::~SkyDomeController()
{
}

ParticleSystem *SkyDomeController::GetStarSystem(void) const
{
	return (GetParticleSystem(starSystem));
}

ParticleSystem *SkyDomeController::GetRainSystem(void) const
{
	return (GetParticleSystem(rainSystem));
}

void SkyDomeController::Preprocess(void)
{
	Controller::Preprocess();

	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	// Only direct subnodes are searched. If several systems have the same type, the last one wins;
	// if there is none, the link stays as it was, and Move copes with null.
	for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		if ((subnode->GetNodeType() != kNodeEffect) || (static_cast<const Effect *>(subnode)->GetEffectType() != kEffectParticleSystem))
		{
			continue;
		}

		// The cast relies on the effect type test above, which has skipped every other kind of
		// node.
		uint32 type = static_cast<const ParticleSystem *>(subnode)->GetParticleSystemType();
		if (type == 'star')
		{
			starSystem.SetTarget(subnode);
		}
		else if (type == 'rain')
		{
			rainSystem.SetTarget(subnode);
		}
	}

	if (node->GetNodeType() == kNodeGeometry)
	{
		Geometry *geometry = static_cast<Geometry *>(node);
		geometry->SetRenderableFlags(geometry->GetRenderableFlags() | kRenderableShadowOffset);
	}
}

// Moves the node to the camera's x and y but keeps its own height: with the camera at (100, 200,
// 5) and the dome at height 0, it goes to (100, 200, 0). Without a world or camera it stays put.
void SkyDomeController::FollowCamera(Node *node) const
{
	const World *world = node->GetWorld();
	const FrustumCamera *camera = (world) ? world->GetCamera() : nullptr;
	if (!camera)
	{
		return;
	}

	const Point3D& cameraPosition = camera->GetWorldPosition();
	Point3D position(cameraPosition.x, cameraPosition.y, node->GetWorldPosition().z);
	const Node *super = node->GetSuperNode();
	// The position is in world space, while a node's position is relative to its super node, hence
	// the inverse transform.
	node->SetNodePosition((super) ? super->GetInverseWorldTransform() * position : position);
	// The new position has to be followed by this for the world transform to be worked out again.
	node->Invalidate();
}

// One step of the change to rain: the rain's emission rises while the sky fades. Each rate is its
// full range divided by the transition time, so both take about that long. With a sun brightness
// of 0.8 and 10 seconds, the rain factor gains 0.05 per second up to 0.5, and the sky factor loses
// 0.08 per second down to 0.
void SkyDomeController::Darken(float sunBrightness, float dt)
{
	float c = Fmin(sunBrightness, kMaxRainFactor);
	rainFactor = Rise(rainFactor, c / transitionTime, c, dt);
	skyFactor = Fall(skyFactor, sunBrightness / transitionTime, 0.0F, dt);
}

// Advances the rain cycle by one frame: begin, darken, raining, brighten, then back to clear
// weather. The factors are then sent as diffuse and emission colours whatever the phase.
void SkyDomeController::UpdateRain(const ColorRGB& sunColor, float sunBrightness)
{
	LightEnvironment *environment = LightEnvironment::Get();
	ParticleSystem *rain = GetRainSystem();
	// Without a rain system the state reads as off, which also keeps StartRain from being reached.
	int32 rainState = (rain) ? environment->GetRainState(rain) : kRainStateOff;

	// From milliseconds to seconds, the unit of transitionTime; the calls below that want
	// milliseconds multiply it by 1000.
	float dt = TheTimeMgr->GetFloatGameDeltaTime() * 0.001F;
	float time = transitionTime;

	switch (rainPhase)
	{
		case kRainPhaseBegin:

			rainFactor = 0.0F;
			skyFactor = sunBrightness;
			rainPhase = kRainPhaseDarken;
			environment->BeginRainColor(time * 1000.0F);
			break;

		case kRainPhaseDarken:
		{
			float c = Fmin(sunBrightness, kMaxRainFactor);
			Darken(sunBrightness, dt);
			// Exact comparison works because Rise and Fall return the limit itself once it is
			// reached.
			if ((rainFactor == c) && (skyFactor == 0.0F))
			{
				rainPhase = kRainPhaseRaining;
			}

			// The rain starts when half of the darkening is done: with c at 0.5, as soon as the
			// factor reaches 0.25. Testing for the off state avoids starting it again in the
			// following frames.
			if ((rain) && (rainFactor >= c * 0.5F) && (rainState == kRainStateOff))
			{
				environment->StartRain(rain, rainDuration, time * 0.5F, time * 0.75F);
			}

			break;
		}

		case kRainPhaseRaining:

			// The rain system's fade-out, not a timer here, ends this phase. Until then Darken
			// keeps running, so the rain factor follows c if the sun's brightness changes.
			if (rainState == kRainStateFadeOut)
			{
				rainPhase = kRainPhaseBrighten;
				environment->BeginDaylightColor(time * 1000.0F);
			}
			else
			{
				Darken(sunBrightness, dt);
			}

			break;

		case kRainPhaseBrighten:
		{
			// The end value is the brightness the environment is heading for, not the present one,
			// so that the sky rises to a fixed goal while the daylight returns.
			float b = environment->GetTargetBrightness();
			float c = Fmin(b, kMaxRainFactor);
			rainFactor = Fall(rainFactor, c / time, 0.0F, dt);
			skyFactor = Rise(skyFactor, b / time, b, dt);
			if ((rainFactor == 0.0F) && (skyFactor == b))
			{
				// From the next frame on, Move takes the clear branch. That branch sends no
				// emission, but this frame still sends it below with a factor of 0, so no rain
				// glow is left on the dome.
				weatherMode = kWeatherClear;
			}

			break;
		}
	}

	SendMaterialColor(this, kAttributeDiffuse, ColorRGBA(sunColor * skyFactor, 1.0F));
	SendMaterialColor(this, kAttributeEmission, ColorRGBA(environment->GetRainColor() * rainFactor, 1.0F));

	// The state is asked for again because StartRain may have been called above, after rainState
	// was read. The system can thus be enabled in the same frame.
	if ((rain) && (rain->GetNodeFlags() & Node::kNodeDisabled) && (environment->GetRainState(rain) != kRainStateOff))
	{
		rain->Enable();
	}

	// Stars stay hidden for the whole rain cycle, even when the sun is dark enough for them.
	SetSystemEnabled(GetStarSystem(), false);
}

void SkyDomeController::Move(void)
{
	Node *node = GetTargetNode();
	if (node)
	{
		FollowCamera(node);

		ColorRGB sunColor = LightEnvironment::Get()->GetSunColor();
		float sunBrightness = AverageBrightness(sunColor);
		if (weatherMode == kWeatherRain)
		{
			UpdateRain(sunColor, sunBrightness);
		}
		else
		{
			SendMaterialColor(this, kAttributeDiffuse, ColorRGBA(sunColor, 1.0F));
			SetSystemEnabled(GetStarSystem(), sunBrightness < kStarBrightness);
			SetSystemEnabled(GetRainSystem(), false);
		}
	}

	Controller::Move();
}

// The menu order of the attribute types: GetSetting and SetSetting both use the position in this
// table as the menu selection.
const Type MaterialColorController::attributeTypeTable[kAttributeTypeCount] =
{
	kAttributeDiffuse, kAttributeSpecular, kAttributeEmission, kAttributeEnvironment, kAttributeReflection, kAttributeRefraction
};

MaterialColorController::MaterialColorController() : Controller(kControllerMaterialColor), baseColor(0.0F, 0.0F, 0.0F, 0.0F)
{
	attributeType = kAttributeDiffuse;
	baseColorFound = false;
	minBrightness = 0.0F;
	mapFlags = 0;
	emissionState = 0;
}

// Copies the settings but not what was found on the materials. The copy needs its own Preprocess
// before Move sends any colour.
MaterialColorController::MaterialColorController(const MaterialColorController& materialColorController) : Controller(materialColorController), baseColor(0.0F, 0.0F, 0.0F, 0.0F)
{
	attributeType = materialColorController.attributeType;
	baseColorFound = false;
	minBrightness = materialColorController.minBrightness;
	mapFlags = materialColorController.mapFlags;
	emissionState = 0;
}

MaterialColorController::~MaterialColorController()
{
}

Controller *MaterialColorController::Replicate(void) const
{
	return (new MaterialColorController(*this));
}

bool MaterialColorController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeGeometry);
}

void MaterialColorController::Preprocess(void)
{
	Controller::Preprocess();

	// The type may come from unpacked data, so it is checked before the attribute is cast to
	// ColorAttribute below.
	if (ColorAttributeType(attributeType))
	{
		VisitMaterials(GetTargetNode(), [this](MaterialObject *material)
		{
			const Attribute *attribute = material->FindAttribute(attributeType);
			if (attribute)
			{
				// Each material that has the attribute overwrites the one before, so the last one
				// in the geometry supplies the base colour.
				baseColor = static_cast<const ColorAttribute *>(attribute)->GetAttributeColor();
				baseColorFound = true;
			}
		});
	}

	emissionState = 0;
}

// Sets the emission only in materials that also have an emission map; a plain emission colour is
// left alone.
void MaterialColorController::SetEmissionColor(const ColorRGBA& color) const
{
	VisitMaterials(GetTargetNode(), [&color](MaterialObject *material)
	{
		Attribute *emission = material->FindAttribute(kAttributeEmission);
		if ((emission) && (material->FindAttribute(kAttributeEmissionMap)))
		{
			emission->SetAttributeColor(color);
			material->SetModifiedFlag(true);
		}
	});
}

// Writes to the materials only when day and night change, with emissionState as memory. As it
// starts at 0, a geometry first seen by day keeps its own emission colour until a night has
// passed. At exactly 20:00 or 05:30 neither branch applies and the state stays as it is.
void MaterialColorController::UpdateEmissionMaps(void)
{
	int32 time = LightEnvironment::Get()->GetClockTime();
	if ((time > kNightBeginTime) || (time < kNightEndTime))
	{
		if (emissionState == 0)
		{
			SetEmissionColor(K::white);
			emissionState = 1;
		}
	}
	else if ((time > kNightEndTime) && (time < kNightBeginTime))
	{
		if (emissionState != 0)
		{
			SetEmissionColor(K::black);
			emissionState = 0;
		}
	}
}

void MaterialColorController::Move(void)
{
	// Without the attribute there is nothing the message could change.
	if (baseColorFound)
	{
		float z = LightEnvironment::Get()->GetZoneAmbientLevel();
		float b = AverageBrightness(baseColor.GetColorRGB());
		// The wanted brightness: the ambient level, no lower than the minimum and, above it, no
		// higher than the base colour's own. With a base of 0.8 and a minimum of 0.2, a level of
		// 0.5 scales the colour by 0.625, a level of 0.1 by 0.25 and a level of 1 by 1.
		float s = (z <= minBrightness) ? minBrightness : Fmin(z, b);

		// A black colour stays black.
		SendMaterialColor(this, attributeType, (b > 0.0F) ? baseColor * (s / b) : baseColor);
	}

	if (mapFlags & kMaterialColorEmissionMaps)
	{
		UpdateEmissionMaps();
	}

	Controller::Move();
}

// The base class data comes first and Unpack reads it first too. Each header gives 4 bytes, the
// size of the value after it, and the terminator closes the list.
void MaterialColorController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	data << ChunkHeader{kMaterialColorChunkType, 4} << attributeType;
	data << ChunkHeader{kMaterialColorChunkBrightness, 4} << minBrightness;
	data << ChunkHeader{kMaterialColorChunkMapFlags, 4} << mapFlags;
	data << TerminatorChunk;
}

void MaterialColorController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &MaterialColorController::UnpackChunk, data, unpackFlags);
}

bool MaterialColorController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kMaterialColorChunkType:

			ReadWhole(data, &attributeType);
			return (true);

		case kMaterialColorChunkBrightness:

			ReadWhole(data, &minBrightness);
			return (true);

		case kMaterialColorChunkMapFlags:

			ReadWhole(data, &mapFlags);
			return (true);
	}

	// False marks a chunk type that is not known here.
	return (false);
}

int32 MaterialColorController::GetSettingCount(void) const
{
	return (3);
}

Setting *MaterialColorController::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
		{
			// A type that is not in the table, such as microfacet, shows as the first item.
			int32 selection = 0;
			for (int32 a = 0; a < kAttributeTypeCount; a++)
			{
				if (attributeTypeTable[a] == attributeType)
				{
					selection = a;
				}
			}

			MenuSetting *setting = new MenuSetting(kMaterialColorSettingType, selection, GetGameControllerString(kControllerMaterialColor, kMaterialColorSettingType), kAttributeTypeCount);
			if (setting)
			{
				for (int32 a = 0; a < kAttributeTypeCount; a++)
				{
					setting->SetItemTitle(a, GetGameControllerString(kControllerMaterialColor, kMaterialColorSettingType, attributeTypeTable[a]));
				}
			}

			return (setting);
		}

		case 1:
		{
			char text[kNumberTextSize + 1];
			Text::FloatToString(minBrightness, text, kNumberTextSize);
			return (new TextSetting(kMaterialColorSettingBrightness, text, GetGameControllerString(kControllerMaterialColor, kMaterialColorSettingBrightness), kBrightnessTextLength, &EditableTextElement::FloatNumberKeyFilter));
		}

		case 2:

			return (new BooleanSetting(kMaterialColorSettingMaps, (mapFlags & kMaterialColorEmissionMaps) != 0, GetGameControllerString(kControllerMaterialColor, kMaterialColorSettingMaps)));
	}

	return (nullptr);
}

void MaterialColorController::SetSetting(const Setting *setting)
{
	// The kind of each setting is checked before its cast, so one with a known identifier but
	// another kind changes nothing.
	switch (setting->GetSettingIdentifier())
	{
		case kMaterialColorSettingType:

			if (setting->GetSettingType() == 'MENU')
			{
				int32 selection = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
				// A selection outside the table is ignored and the old type kept. A new type takes
				// effect on the colour only after Preprocess has looked up its base colour.
				if ((selection >= 0) && (selection < kAttributeTypeCount))
				{
					attributeType = attributeTypeTable[selection];
				}
			}

			break;

		case kMaterialColorSettingBrightness:

			if (setting->GetSettingType() == 'TEXT')
			{
				minBrightness = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
			}

			break;

		case kMaterialColorSettingMaps:

			if (setting->GetSettingType() == 'BOOL')
			{
				bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
				// Changes just this bit and keeps the other map flags as they were loaded.
				mapFlags = (value) ? mapFlags | kMaterialColorEmissionMaps : mapFlags & ~kMaterialColorEmissionMaps;
			}

			break;
	}
}
