/*
 * Carries a weather mode out to the fog, the sky dome, the wet surfaces and the rain sounds.
 * Create walks the world once to find the controllers, sound sources, materials and shelters, so
 * the world must exist by then, or the manager stays inactive. SetWeatherMode pushes settings to
 * the controllers a single time per change. Update then follows the rain particle system's own
 * intensity state rather than the mode, so surfaces soak and dry with the rain that actually
 * falls, while the sounds depend on the mode and the camera's place.
 */
#include "application/WeatherMgr.h"

#include "application/AtmosphereControllers.h"
#include "application/LightEnvironment.h"
#include "application/SkyControllers.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "geometry/Geometry.h"
#include "graphics/Attribute.h"
#include "graphics/Material.h"
#include "story/GameParticles.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;

namespace Kz
{
	WeatherMgr *TheWeatherMgr = nullptr;
}

namespace
{
	constexpr Type kPropertyWet = 'wet ';

	// The fog closes in to this distance and thickens this much in fog weather.
	constexpr float kFogWeatherDistance = 10.0F;
	constexpr float kFogWeatherDensity = 10.0F;

	// A whole rise of the rain soaks the surfaces this much; they dry back to 0.
	constexpr float kFullWetness = 0.5F;
	constexpr float kEnvironmentScale = 1.3333F;

	// The rain timer restarts at this many seconds while the rain rises.
	constexpr float kRainTimerStart = 60.0F;

	constexpr float kSoundFadeTime = 0.2F;

	bool NodeNamed(const Node *node, const char *name)
	{
		const char *nodeName = node->GetNodeName();
		return ((nodeName) && (Text::CompareText(nodeName, name)));
	}

	// Directed sources are accepted as well and handled through the omni type; any other node
	// gives null.
	OmniSource *AsOmniSource(Node *node)
	{
		if (node->GetNodeType() != kNodeSource)
		{
			return (nullptr);
		}

		uint32 type = static_cast<Source *>(node)->GetSourceType();
		return (((type == kSourceOmni) || (type == kSourceDirected)) ? static_cast<OmniSource *>(node) : nullptr);
	}

	bool Playing(const OmniSource *source)
	{
		return ((source->GetSourceState() & kSourceStatePlaying) != 0);
	}

	// The check matters because UpdateRainSounds comes here on every update outside rain, mostly
	// for sources that are already silent.
	void FadeOutPlaying(OmniSource *source)
	{
		if (Playing(source))
		{
			source->FadeOut(kSoundFadeTime, 0.0F);
		}
	}

	// A ramp of the rain soaks or dries the whole wetness over its time; without a time it does so at once.
	float WetnessStep(float frameTime, float rampTime)
	{
		// Frame time is in milliseconds and ramp time in seconds: a 20 ms frame of a 10 s ramp
		// gives 0.5 * 20 / 10000 = 0.001, so 500 such frames make up the full 0.5.
		return ((rampTime > 0.0F) ? kFullWetness * frameTime / (rampTime * 1000.0F) : kFullWetness);
	}
}

// The list's own reference keeps the material alive until the entry is deleted, even if its
// geometry goes first.
WeatherMgr::WetMaterial::WetMaterial(MaterialObject *object) : material(object)
{
	material->AddReference();
}

WeatherMgr::WetMaterial::~WetMaterial()
{
	material->Release();
}

WeatherMgr::WeatherMgr()
{
	activeFlag = false;
	weatherMode = kWeatherNone;
	fogController = nullptr;
	skyDomeController = nullptr;
	rainDuration = 0.0F;
	rainTransitionTime = 0.0F;
	wetness = 0.0F;
	rainTimer = 0.0F;
	rainSource = nullptr;
	rainBusSource = nullptr;
	outdoorSoundFlag = false;
}

WeatherMgr::~WeatherMgr()
{
	wetMaterialList.Purge();
}

void WeatherMgr::Create(void)
{
	if (!TheWeatherMgr)
	{
		TheWeatherMgr = new WeatherMgr;
		if (TheWeatherMgr)
		{
			TheWeatherMgr->Construct();
		}
	}
}

void WeatherMgr::Release(void)
{
	delete TheWeatherMgr;
	TheWeatherMgr = nullptr;
}

void WeatherMgr::Construct(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	if (!world)
	{
		return;
	}

	Node *root = world->GetRootNode();
	// This has to come before AddRainShelters, which reaches the rain system through the dome
	// controller found here.
	FindControllers(root);
	CollectWetMaterials(root);
	AddRainShelters(root);
	activeFlag = true;
}

void WeatherMgr::FindControllers(Node *root)
{
	// The walk covers the whole tree and doesn't stop at a match, so with several controllers of
	// one type the last one is used.
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		Controller *controller = node->GetController();
		if (!controller)
		{
			continue;
		}

		Type type = controller->GetControllerType();
		if (type == kControllerDistanceFog)
		{
			fogController = static_cast<DistanceFogController *>(controller);
		}
		else if (type == kControllerSkyDome)
		{
			skyDomeController = static_cast<SkyDomeController *>(controller);
		}
	}

	Node *dome = (skyDomeController) ? skyDomeController->GetTargetNode() : nullptr;
	if (!dome)
	{
		return;
	}

	// Next() stays among the dome's direct subnodes; a source nested deeper isn't found.
	for (Node *node = dome->GetFirstSubnode(); node; node = node->Next())
	{
		OmniSource *source = AsOmniSource(node);
		if (!source)
		{
			continue;
		}

		if (NodeNamed(node, "rain"))
		{
			rainSource = source;
		}
		else if (NodeNamed(node, "rainBus"))
		{
			rainBusSource = source;
		}
	}
}

// Lists a material once, however many geometries share it, and returns true only if it had to add
// an attribute.
bool WeatherMgr::AddWetMaterial(MaterialObject *material)
{
	for (const WetMaterial *entry = wetMaterialList.First(); entry; entry = entry->Next())
	{
		if (entry->material == material)
		{
			return (false);
		}
	}

	WetMaterial *entry = new WetMaterial(material);
	if (!entry)
	{
		return (false);
	}

	bool added = false;
	if (!material->FindAttribute(kAttributeEnvironment))
	{
		// Black environment and white diffuse are the values SetWetness writes for a wetness of 0,
		// so an added attribute starts out dry.
		material->AddAttribute(new EnvironmentAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)));
		added = true;
	}

	if (!material->FindAttribute(kAttributeDiffuse))
	{
		material->AddAttribute(new DiffuseAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
		added = true;
	}

	wetMaterialList.Append(entry);
	return (added);
}

void WeatherMgr::CollectWetMaterials(Node *root)
{
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() != kNodeGeometry) || (!node->GetProperty(kPropertyWet)))
		{
			continue;
		}

		Geometry *geometry = static_cast<Geometry *>(node);
		bool changed = false;
		for (int32 a = 0; a < geometry->GetMaterialCount(); a++)
		{
			MaterialObject *material = geometry->GetMaterialObject(a);
			if (material)
			{
				changed |= AddWetMaterial(material);
			}
		}

		// New attributes need programs that read them.
		if (changed)
		{
			geometry->InvalidateShaderData();
		}
	}
}

// Each direct subnode of a "rainExclusion" marker becomes a shelter; the marker itself doesn't.
void WeatherMgr::AddRainShelters(Node *root) const
{
	RainParticleSystem *rain = GetRainSystem();
	if (!rain)
	{
		return;
	}

	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeMarker) && (NodeNamed(node, "rainExclusion")))
		{
			for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
			{
				rain->AddShelter(subnode);
			}
		}
	}
}

RainParticleSystem *WeatherMgr::GetRainSystem(void) const
{
	ParticleSystem *system = (skyDomeController) ? skyDomeController->GetRainSystem() : nullptr;
	// The type is compared before the downcast, so a dome whose rain slot holds another kind of
	// particle system counts as having no rain.
	return (((system) && (system->GetParticleSystemType() == 'rain')) ? static_cast<RainParticleSystem *>(system) : nullptr);
}

// Only stores the values. The dome receives them when the mode changes to rain, so call this
// first; during rain it has no effect until the next such change.
void WeatherMgr::SetRainTiming(float transitionTime, float duration)
{
	rainTransitionTime = transitionTime;
	rainDuration = duration;
}

void WeatherMgr::SetWeatherMode(int32 mode)
{
	if (mode == weatherMode)
	{
		return;
	}

	FogSpaceObject *fogObject = (fogController) ? fogController->GetFogObject() : nullptr;
	switch (mode)
	{
		case kWeatherNormal:

			if (fogController)
			{
				// Fog weather overwrites only the running distance and the object's density, so
				// the controller's fog distance and kept density can restore the normal state
				// here.
				fogController->SetRunningDistance(fogController->GetFogDistance());
				if (fogObject)
				{
					fogObject->SetFogDensity(fogController->GetKeptDensity());
				}
			}

			if (skyDomeController)
			{
				skyDomeController->SetWeatherMode(SkyDomeController::kWeatherClear);
			}

			break;

		case kWeatherRain:

			// Only the counter restarts; the materials keep their colours until Update next calls
			// SetWetness.
			wetness = 0.0F;
			if (skyDomeController)
			{
				skyDomeController->SetWeatherMode(SkyDomeController::kWeatherRain);
				skyDomeController->SetRainDuration(rainDuration);
				skyDomeController->SetTransitionTime(rainTransitionTime);
				// Starts the dome's rain cycle from its first phase, wherever an earlier rain left
				// it.
				skyDomeController->SetRainPhase(SkyDomeController::kRainPhaseBegin);
			}

			break;

		case kWeatherFog:

			if (fogController)
			{
				fogController->SetRunningDistance(kFogWeatherDistance);
				if (fogObject)
				{
					// Scales the kept density, not the current one, so repeated fog weather
					// doesn't multiply up.
					fogObject->SetFogDensity(fogController->GetKeptDensity() * kFogWeatherDensity);
				}
			}

			break;
	}

	weatherMode = mode;
}

void WeatherMgr::Update(void)
{
	if ((!activeFlag) || (!skyDomeController))
	{
		return;
	}

	const RainParticleSystem *rain = GetRainSystem();
	float frameTime = TheTimeMgr->GetFloatGameDeltaTime();
	if (rain)
	{
		// The wetness stays between dry and soaked: a rain that rises while nobody sees it keeps its state, and
		// the surfaces would otherwise go on darkening past black.
		int32 state = rain->GetIntensityState();
		// In any state other than rising or off, neither branch runs and the wetness holds its
		// value.
		if (state == RainParticleSystem::kRainRampUp)
		{
			SetWetness(Fmin(wetness + WetnessStep(frameTime, rain->GetRampUpTime()), kFullWetness));
			rainTimer = kRainTimerStart;
		}
		else if ((state == RainParticleSystem::kRainOff) && (wetness > 0.0F))
		{
			SetWetness(Fmax(wetness - WetnessStep(frameTime, rain->GetRampDownTime()), 0.0F));
			// Counts down in seconds, and only while the surfaces are still drying.
			rainTimer = Fmax(rainTimer - frameTime * 0.001F, 0.0F);
		}
	}

	if ((rainSource) && (rainBusSource))
	{
		UpdateRainSounds();
	}
}

void WeatherMgr::SetWetness(float w)
{
	wetness = w;

	// Colours are replaced, not scaled, so a material's earlier diffuse colour is lost at the
	// first call. Fully soaked, w = 0.5 gives diffuse 0.5 and environment 1.3333 * 0.5, about
	// 0.67.
	ColorRGBA diffuse(1.0F - w, 1.0F - w, 1.0F - w, 1.0F);
	float e = kEnvironmentScale * w;
	ColorRGBA environment(e, e, e, 1.0F);

	for (WetMaterial *entry = wetMaterialList.First(); entry; entry = entry->Next())
	{
		MaterialObject *material = entry->material;
		Attribute *attribute = material->FindAttribute(kAttributeDiffuse);
		if (attribute)
		{
			attribute->SetAttributeColor(diffuse);
		}

		attribute = material->FindAttribute(kAttributeEnvironment);
		if (attribute)
		{
			attribute->SetAttributeColor(environment);
		}

		material->SetModifiedFlag(true);
	}
}

void WeatherMgr::UpdateRainSounds(void)
{
	if (weatherMode != kWeatherRain)
	{
		// The next rain starts outdoors again, as a new game does.
		FadeOutPlaying(rainSource);
		FadeOutPlaying(rainBusSource);
		outdoorSoundFlag = false;
		return;
	}

	// The flag remembers which sound was chosen last, so a crossfade starts once per change of
	// place and not on every update. A place that is neither inside nor outside leaves the sounds
	// as they are.
	int32 place = LightEnvironment::Get()->GetCameraVehiclePlace();
	if (place == LightEnvironment::kCameraInsideVehicle)
	{
		if (outdoorSoundFlag)
		{
			rainSource->FadeOut(kSoundFadeTime, 0.0F);
			rainBusSource->FadeIn(kSoundFadeTime, 1.0F);
			outdoorSoundFlag = false;
		}
	}
	else if (place == LightEnvironment::kCameraOutsideVehicle)
	{
		if (!outdoorSoundFlag)
		{
			// When rain begins outdoors the bus sound may never have started, hence the check for
			// playing.
			FadeOutPlaying(rainBusSource);
			rainSource->FadeIn(kSoundFadeTime, 1.0F);
			outdoorSoundFlag = true;
		}
	}
}
