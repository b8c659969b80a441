/*
 * Maps the clock's hour to a row of a phase table, and the row to a colour ramp in milliseconds.
 * Initialize must find the sun before Update does anything. Update then steps the ramp, or begins
 * the next one when its time is up, and the mean of the resulting colour sets the fog and the
 * ambient light. The weather calls replace the ramp in the same member, so the clock's ramps
 * resume from whatever colour was reached.
 */
#include "application/DaylightMgr.h"

#include "application/AtmosphereControllers.h"
#include "application/GameTime.h"
#include "application/LightEnvironment.h"
#include "application/StreetLamp.h"
#include "application/WeatherMgr.h"
#include "core/StringTable.h"
#include "core/Text.h"
#include "story/GameParticles.h"
#include "world/Light.h"
#include "world/LightObject.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

using namespace Kz;

namespace Kz
{
	DaylightMgr *TheDaylightMgr = nullptr;
}

namespace
{
	constexpr int32 kMillisecondsPerHour = 3600000;
	constexpr float kSecondsPerDay = 86400.0F;

	// The fog colour of fog weather, a grey of this share of the sun's brightness.
	constexpr float kFogGrey = 0.75F;

	// Same order as the colour constants, since one index picks both the key here and the entry of
	// phaseColor.
	const Type kPhaseColorKey[DaylightMgr::kPhaseColorCount] = {'NIGH', 'RISE', 'DAYS', 'SSET', 'RAIN'};
	const Type kChannelKey[3] = {'RVAL', 'GVAL', 'BVAL'};

	float ReadTableFloat(Type a, Type b, Type c, Type d)
	{
		return (Text::StringToFloat(GameParticles::GameString(StringID(a, b, c, d))));
	}

	// Milliseconds since midnight by the fields, which stay right where the value does not (a day's rollover
	// clears the value), with the value's milliseconds below a second.
	int32 TimeOfDay(const GameTime& time)
	{
		int32 value = time.GetTimeValue();
		// A negative value would give a negative remainder and pull the time back, so it counts as
		// no milliseconds.
		int32 milliseconds = (value > 0) ? value % 1000 : 0;
		return (time.GetHour() * kMillisecondsPerHour + time.GetMinute() * 60000 + time.GetSecond() * 1000 + milliseconds);
	}

	// The phases of the day: from 05:00 to 09:00 the sun ramps from the night colour to the sunrise colour, and
	// so on; without an end hour the colour holds.
	struct PhaseRow
	{
		int32		phase;
		int32		from;
		int32		to;
		int32		startHour;
		int32		endHour;
	};

	// Indexed by the phase constants, so the rows must stay in their order.
	const PhaseRow kPhaseRow[] =
	{
		{DaylightMgr::kPhaseNight, DaylightMgr::kColorNight, DaylightMgr::kColorNight, 0, 0},
		{DaylightMgr::kPhaseNightToSunrise, DaylightMgr::kColorNight, DaylightMgr::kColorSunrise, 5, 9},
		{DaylightMgr::kPhaseSunriseToDay, DaylightMgr::kColorSunrise, DaylightMgr::kColorDay, 9, 12},
		{DaylightMgr::kPhaseDay, DaylightMgr::kColorDay, DaylightMgr::kColorDay, 12, 0},
		{DaylightMgr::kPhaseDayToSunset, DaylightMgr::kColorDay, DaylightMgr::kColorSunset, 17, 20},
		{DaylightMgr::kPhaseSunsetToNight, DaylightMgr::kColorSunset, DaylightMgr::kColorNight, 20, 21}
	};

	const PhaseRow& PhaseRowForHour(int32 hour)
	{
		if ((hour >= 5) && (hour <= 8))
		{
			return (kPhaseRow[DaylightMgr::kPhaseNightToSunrise]);
		}

		if ((hour >= 9) && (hour <= 11))
		{
			return (kPhaseRow[DaylightMgr::kPhaseSunriseToDay]);
		}

		if ((hour >= 12) && (hour <= 16))
		{
			return (kPhaseRow[DaylightMgr::kPhaseDay]);
		}

		if ((hour >= 17) && (hour <= 19))
		{
			return (kPhaseRow[DaylightMgr::kPhaseDayToSunset]);
		}

		return (kPhaseRow[(hour == 20) ? DaylightMgr::kPhaseSunsetToNight : DaylightMgr::kPhaseNight]);
	}

	float Mean(const ColorRGB& color)
	{
		return (AverageBrightness(color));
	}

	void SetLightEnabled(Light *light, bool enable)
	{
		bool disabled = ((light->GetNodeFlags() & Node::kNodeDisabled) != 0);
		if ((enable) && (disabled))
		{
			light->Enable();
		}
		else if ((!enable) && (!disabled))
		{
			light->Disable();
		}
	}

	int32 CurrentWeatherMode(void)
	{
		return ((TheWeatherMgr) ? TheWeatherMgr->GetWeatherMode() : WeatherMgr::kWeatherNone);
	}

	void SetNodeOrientation(Node *node, const Matrix3D& rotation)
	{
		Transform4D transform;
		transform.Set(rotation, node->GetNodePosition());
		node->SetNodeTransform(transform);
		node->Invalidate();
	}
}

ColorRamp::ColorRamp()
{
	Clear();
}

void ColorRamp::Clear(void)
{
	currentColor.Set(0.0F, 0.0F, 0.0F);
	colorChange.Set(0.0F, 0.0F, 0.0F);
	duration = 0.0F;
	remainingTime = 0.0F;
	lastStep = 0.0F;
}

bool ColorRamp::Begin(const ColorRGB& start, const ColorRGB& end, float time)
{
	// Written as a negation so that NaN is refused along with zero and negative times.
	if (!(time > 0.0F))
	{
		return (false);
	}

	currentColor = start;
	colorChange = (end - start) * (1.0F / time);
	duration = time;
	remainingTime = time;
	return (true);
}

bool ColorRamp::Step(float dt)
{
	lastStep = dt;
	remainingTime -= dt;
	// From 0 to 1 over 1000 ms the change is 0.001, so a step of 250 gives 0.25 with 750 left.
	currentColor += colorChange * dt;
	return (remainingTime > 0.0F);
}

DaylightMgr::DaylightMgr()
{
	activeFlag = false;
	sunLight = nullptr;
	dayAngle = 0.0F;
	sunElevation = 0.0F;
	sunColor.Set(0.0F, 0.0F, 0.0F);
	sunBrightness = 0.0F;

	for (int32 a = 0; a < kPhaseColorCount; a++)
	{
		phaseColor[a].Set(0.0F, 0.0F, 0.0F);
	}

	rootZone = nullptr;
	minZoneBrightness = 0.0F;
	maxZoneBrightness = 1.0F;
	zoneAmbient.Set(0.0F, 0.0F, 0.0F);

	sunPhase = kPhaseNight;
	rampTarget.Set(0.0F, 0.0F, 0.0F);
	targetBrightness = 0.0F;
}

DaylightMgr::~DaylightMgr()
{
}

void DaylightMgr::Create(void)
{
	if (!TheDaylightMgr)
	{
		TheDaylightMgr = new DaylightMgr;
	}
}

void DaylightMgr::Release(void)
{
	delete TheDaylightMgr;
	TheDaylightMgr = nullptr;
}

void DaylightMgr::ReadPhaseColors(void)
{
	for (int32 a = 0; a < kPhaseColorCount; a++)
	{
		float channel[3];
		for (int32 c = 0; c < 3; c++)
		{
			channel[c] = ReadTableFloat('SUNS', 'COLR', kPhaseColorKey[a], kChannelKey[c]);
		}

		phaseColor[a].Set(channel[0], channel[1], channel[2]);
	}

	minZoneBrightness = ReadTableFloat('SUNS', 'COLR', 'ZONE', 'MINB');
	maxZoneBrightness = ReadTableFloat('SUNS', 'COLR', 'ZONE', 'MAXB');
}

void DaylightMgr::Initialize(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	if ((!world) || (!TheGameTimer))
	{
		return;
	}

	Zone *root = world->GetRootNode();
	sunLight = nullptr;
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeLight) && (static_cast<Light *>(node)->GetLightType() == kLightInfinite))
		{
			const char *name = node->GetNodeName();
			if ((name) && (Text::CompareText(name, "Sun")))
			{
				sunLight = static_cast<Light *>(node);
			}
		}
	}

	if (!sunLight)
	{
		return;
	}

	ReadPhaseColors();
	rootZone = root;

	sunColor = CalculateSunColor();
	sunBrightness = Mean(sunColor);
	activeFlag = true;
}

ColorRGB DaylightMgr::CalculateSunColor(void)
{
	const GameTime& time = TheGameTimer->GetCurrentTime();
	const PhaseRow& row = PhaseRowForHour(time.GetHour());
	sunPhase = row.phase;
	rampTarget = phaseColor[row.to];
	targetBrightness = Mean(rampTarget);

	if (row.endHour == 0)
	{
		// No time remains after Clear, so the next Update goes straight to BeginNextRamp.
		colorRamp.Clear();
		return (phaseColor[row.to]);
	}

	colorRamp.Begin(phaseColor[row.from], phaseColor[row.to], (float) ((row.endHour - row.startHour) * kMillisecondsPerHour));
	// One long step places the ramp at the current time. At 07:00 the ramp of 05:00 to 09:00 lasts
	// 14,400,000 ms and is stepped by 7,200,000, which gives the colour halfway.
	colorRamp.Step((float) (TimeOfDay(time) - row.startHour * kMillisecondsPerHour));
	return (colorRamp.GetCurrentColor());
}

void DaylightMgr::BeginRamp(const ColorRGB& target, float time)
{
	rampTarget = target;
	targetBrightness = Mean(target);
	colorRamp.Begin(sunColor, target, time);
}

void DaylightMgr::BeginNextRamp(const GameTime& time)
{
	const PhaseRow& row = PhaseRowForHour(time.GetHour());
	sunPhase = row.phase;
	// The ramp stays run out here, so Update returns to this branch each frame until the hour
	// enters a phase with an end.
	if (row.endHour == 0)
	{
		sunColor = phaseColor[row.to];
		rampTarget = sunColor;
		targetBrightness = Mean(sunColor);
		return;
	}

	// Starts at the present sun colour instead of the row's first colour, which avoids a jump
	// after a weather ramp. The hour is below the end hour in these rows, so the time is above 0;
	// at 08:30 it is 1,800,000 ms.
	BeginRamp(phaseColor[row.to], (float) (row.endHour * kMillisecondsPerHour - TimeOfDay(time)));
}

void DaylightMgr::TurnSun(const GameTime& time)
{
	float s = (float) (time.GetHour() * 3600 + time.GetMinute() * 60 + time.GetSecond());
	dayAngle = K::two_pi * s / kSecondsPerDay;

	// 0 at midnight, a right angle at noon, back to 0 at the next midnight.
	float e = K::pi * s / kSecondsPerDay;
	// At 18:00 e is three quarters of pi, which folds back to a quarter of pi, the same as at
	// 06:00.
	sunElevation = (e > K::pi_over_2) ? K::pi - e : e;

	// The turn is split over two parents: the outer one takes the day angle about Z, the inner one
	// the elevation about X. A missing parent is skipped.
	Node *arm = sunLight->GetSuperNode();
	Node *pivot = (arm) ? arm->GetSuperNode() : nullptr;
	if (pivot)
	{
		Matrix3D rotation;
		rotation.SetRotationAboutZ(-dayAngle);
		SetNodeOrientation(pivot, rotation);
	}

	if (arm)
	{
		Matrix3D rotation;
		rotation.SetRotationAboutX(sunElevation);
		SetNodeOrientation(arm, rotation);
	}
}

void DaylightMgr::ColorFog(int32 weatherMode) const
{
	DistanceFogController *fog = (TheWeatherMgr) ? TheWeatherMgr->GetFogController() : nullptr;
	FogSpaceObject *object = (fog) ? fog->GetFogObject() : nullptr;
	if (!object)
	{
		return;
	}

	float b = sunBrightness;
	if (weatherMode == WeatherMgr::kWeatherFog)
	{
		object->SetFogColor(ColorRGBA(kFogGrey * b, kFogGrey * b, kFogGrey * b, b));
	}
	else
	{
		// Scaled from the kept colour, since scaling the object's own colour would compound from
		// frame to frame.
		object->SetFogColor(fog->GetKeptColor() * b);
	}
}

void DaylightMgr::SetZoneAmbient(void)
{
	// With limits 0.1 and 0.8 a brightness of 0.05 gives 0.1. The upper limit is applied last and
	// wins if the two cross.
	float v = Fmin(Fmax(sunBrightness, minZoneBrightness), maxZoneBrightness);
	zoneAmbient.Set(v, v, v);

	ZoneObject *object = (rootZone) ? rootZone->GetObject() : nullptr;
	if (object)
	{
		object->SetAmbientColor(ColorRGBA(v, v, v, 1.0F));
	}
}

void DaylightMgr::SwitchByTimeOfDay(const GameTime& time, int32 weatherMode, bool& sunEnabled) const
{
	static const GameTime morning(6, 0, 0, 0);
	static const GameTime evening(19, 30, 0, 0);

	StreetLampList *lamps = LightEnvironment::Get()->GetStreetLamps();
	// The night spans midnight, hence the or. At exactly 06:00 or 19:30 neither branch runs, and
	// both the lamps and the caller's sunEnabled stay as they are.
	if ((time > evening) || (time < morning))
	{
		sunEnabled = false;
		if ((lamps) && (!lamps->GetLampsOn()))
		{
			lamps->SwitchOn();
		}
	}
	else if ((time > morning) && (time < evening))
	{
		if (weatherMode == WeatherMgr::kWeatherNormal)
		{
			sunEnabled = true;
		}

		if ((lamps) && (lamps->GetLampsOn()))
		{
			lamps->SwitchOff();
		}
	}
}

void DaylightMgr::Update(void)
{
	if ((!activeFlag) || (!TheGameTimer))
	{
		return;
	}

	const GameTime& time = TheGameTimer->GetCurrentTime();
	// The stepped colour is used only while time is left, so an overshoot past the target is not
	// shown.
	if (colorRamp.Step((float) TheGameTimer->GetLastStep()))
	{
		sunColor = colorRamp.GetCurrentColor();
	}
	else
	{
		BeginNextRamp(time);
	}

	sunBrightness = Mean(sunColor);

	// The sun is switched once, after every step has had its say.
	int32 weatherMode = CurrentWeatherMode();
	bool sunEnabled = (weatherMode != WeatherMgr::kWeatherRain);
	LightObject *object = sunLight->GetObject();
	if (object)
	{
		// Chosen before fog weather clears sunEnabled below, so the rain colour is applied for
		// rain alone.
		object->SetLightColor((sunEnabled) ? sunColor : phaseColor[kColorRain] * sunBrightness);
	}

	TurnSun(time);

	if (weatherMode == WeatherMgr::kWeatherFog)
	{
		sunEnabled = false;
	}

	ColorFog(weatherMode);
	SetZoneAmbient();
	SwitchByTimeOfDay(time, weatherMode, sunEnabled);
	SetLightEnabled(sunLight, sunEnabled);
}

void DaylightMgr::BeginRainColor(float time)
{
	float b = sunBrightness;
	rampTarget = phaseColor[kColorRain] * b;
	targetBrightness = b;
	// At brightness 0 the rain target is black too, so the ramp already running is kept.
	if (b != 0.0F)
	{
		colorRamp.Begin(sunColor, rampTarget, time);
	}
}

void DaylightMgr::BeginDaylightColor(float time)
{
	// CalculateSunColor overwrites the ramp, so the call has to precede Begin. It returns the
	// colour without storing it in sunColor, which still holds the colour to start from.
	ColorRGB target = CalculateSunColor();
	rampTarget = target;
	targetBrightness = Mean(target);
	// With a black target the ramp stays where CalculateSunColor put it.
	if (targetBrightness != 0.0F)
	{
		colorRamp.Begin(sunColor, target, time);
	}
}
