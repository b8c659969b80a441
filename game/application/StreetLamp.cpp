/*
 * Gathers a lamp's light and effects from its locator's subtree, then fades the light by scaling a
 * stored base colour and writing the result into the light object. The list's switch gates the
 * fading: SwitchOn enables the effects and lets Update run, while SwitchOff has to darken the
 * lights itself, because Update returns early from then on. Switching a light off also resets its
 * intensity and blackens its colour, so the next fade starts from dark.
 */
#include "application/StreetLamp.h"

#include "application/LightEnvironment.h"
#include "core/TimeMgr.h"
#include "effects/Effect.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/LightObject.h"
#include "world/World.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Lamps farther than this are switched off; beyond the side distance those far to the side are as well.
	constexpr float kNearDistance = 75.0F;
	constexpr float kSideDistance = 37.5F;
	constexpr float kSideCosine = 0.5F;
}

StreetLamp::StreetLamp(Node *locator) : lightNode(nullptr), baseColor(0.0F, 0.0F, 0.0F), intensity(0.0F)
{
	int32 effectCount = 0;
	for (Node *node = locator->GetFirstSubnode(); node; node = locator->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeLight)
		{
			lightNode = static_cast<Light *>(node);
		}
		else if (node->GetNodeType() == kNodeEffect)
		{
			effectCount++;
		}
	}

	if (effectArray.SetElementCount(effectCount))
	{
		int32 index = 0;
		// This second walk visits the same subtree as the count above, so the index stays below
		// the element count.
		for (Node *node = locator->GetFirstSubnode(); node; node = locator->GetNextNode(node))
		{
			if (node->GetNodeType() == kNodeEffect)
			{
				effectArray[index++] = node;
			}
		}
	}

	LightObject *object = (lightNode) ? lightNode->GetObject() : nullptr;
	if (object)
	{
		// The lamps of a city share one light object in the data; fading one would fade them all.
		if (object->GetReferenceCount() > 1)
		{
			LightObject *copy = static_cast<LightObject *>(object->Replicate());
			if (copy)
			{
				lightNode->SetObject(copy);
				// The object is still read and written after this, so the node has to hold its own
				// reference by now.
				copy->Release();
				object = copy;
			}
		}

		// Must be read before SwitchLightOff below, which writes black into the same object.
		baseColor = object->GetLightColor();
	}

	SwitchLightOff();
	DisableEffects();
}

StreetLamp::~StreetLamp()
{
}

// Needs a light; Update calls it only after its camera lookup has proved there is one.
void StreetLamp::SetIntensityColor(void) const
{
	LightObject *object = lightNode->GetObject();
	if (object)
	{
		object->SetLightColor(baseColor * intensity);
	}
}

void StreetLamp::Update(void)
{
	const World *world = (lightNode) ? lightNode->GetWorld() : nullptr;
	const FrustumCamera *camera = (world) ? world->GetCamera() : nullptr;
	if (!camera)
	{
		return;
	}

	const Point3D& cameraPosition = camera->GetWorldPosition();
	const Point3D& lightPosition = lightNode->GetWorldPosition();
	// Height is left out, so a camera high above a lamp counts as close to it.
	Vector3D direction(lightPosition.x - cameraPosition.x, lightPosition.y - cameraPosition.y, 0.0F);
	float d = Magnitude(direction);
	bool near = (d < kNearDistance);

	bool wanted = true;
	// With the menu background open every lamp is wanted, whatever its distance or direction.
	if (!LightEnvironment::Get()->IsMenuBackgroundOpen())
	{
		const Vector3D& cameraAxis = camera->GetWorldTransform()[0];
		// The direction isn't normalised, so the cosine is scaled by the distance instead: a lamp
		// 60 away and 40 off along the camera's first axis gives 40 > 30 and is dropped. Spot
		// lights skip this test and go by distance alone.
		if ((lightNode->GetLightType() != kLightSpot) && (d > kSideDistance) && (fabsf(Dot(direction, cameraAxis)) > kSideCosine * d))
		{
			wanted = false;
		}
		else
		{
			wanted = near;
		}
	}

	float dt = TheTimeMgr->GetFloatGameDeltaTime() * 0.001F;
	if (!wanted)
	{
		if (lightNode->GetNodeFlags() & Node::kNodeDisabled)
		{
			return;
		}

		// The step is the frame time in seconds, so a full fade takes one second. The node is
		// disabled one update after the intensity reaches 0.
		if (intensity > 0.0F)
		{
			intensity = Fmax(intensity - dt, 0.0F);
			SetIntensityColor();
		}
		else
		{
			SwitchLightOff();
		}

		return;
	}

	if (lightNode->GetNodeFlags() & Node::kNodeDisabled)
	{
		lightNode->Enable();
	}

	if (intensity < 1.0F)
	{
		intensity = Fmin(intensity + dt, 1.0F);
		SetIntensityColor();
	}
}

void StreetLamp::SwitchLightOff(void)
{
	if ((!lightNode) || (lightNode->GetNodeFlags() & Node::kNodeDisabled))
	{
		return;
	}

	lightNode->Disable();
	intensity = 0.0F;
	LightObject *object = lightNode->GetObject();
	if (object)
	{
		object->SetLightColor(ColorRGB(0.0F, 0.0F, 0.0F));
	}
}

void StreetLamp::EnableEffects(void)
{
	for (int32 a = 0; a < effectArray.GetElementCount(); a++)
	{
		Node *node = effectArray[a];
		if (!(node->GetNodeFlags() & Node::kNodeDisabled))
		{
			return;
		}

		node->Enable();
	}
}

void StreetLamp::DisableEffects(void)
{
	for (int32 a = 0; a < effectArray.GetElementCount(); a++)
	{
		Node *node = effectArray[a];
		if (node->GetNodeFlags() & Node::kNodeDisabled)
		{
			return;
		}

		node->Disable();
	}
}

StreetLampList::~StreetLampList()
{
	Purge();
}

bool StreetLampList::AddLamp(Node *locator)
{
	StreetLamp *lamp = new StreetLamp(locator);
	if (!lamp)
	{
		return (false);
	}

	lampList.Append(lamp);
	return (true);
}

void StreetLampList::Purge(void)
{
	lampList.Purge();
	// Lamps added later start dark, so the list must wait for another SwitchOn.
	lampsOn = false;
}

void StreetLampList::SwitchOn(void)
{
	for (StreetLamp *lamp = lampList.First(); lamp; lamp = lamp->Next())
	{
		lamp->EnableEffects();
	}

	lampsOn = true;
}

void StreetLampList::SwitchOff(void)
{
	for (StreetLamp *lamp = lampList.First(); lamp; lamp = lamp->Next())
	{
		lamp->SwitchLightOff();
		lamp->DisableEffects();
	}

	lampsOn = false;
}

void StreetLampList::Update(void)
{
	if (!lampsOn)
	{
		return;
	}

	for (StreetLamp *lamp = lampList.First(); lamp; lamp = lamp->Next())
	{
		lamp->Update();
	}
}
