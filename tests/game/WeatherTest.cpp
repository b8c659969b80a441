#include "GameFixture.h"

#include "application/AtmosphereControllers.h"
#include "application/DaylightMgr.h"
#include "application/GameProperties.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"
#include "application/LightEnvironment.h"
#include "application/SkyControllers.h"
#include "application/StreetLamp.h"
#include "application/WeatherMgr.h"
#include "story/GameParticles.h"

#include "core/TimeMgr.h"
#include "devices/MessageMgr.h"
#include "effects/Emitter.h"
#include "geometry/Geometry.h"
#include "graphics/Attribute.h"
#include "graphics/Material.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/LightObject.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kTolerance = 1.0e-4F;

	// What only the player and the menu can tell, as each test sets it.
	class WeatherEnvironment : public LightEnvironment
	{
		public:

			bool				menuOpen = false;
			int32				place = kNoLocalVehicle;

			bool IsMenuBackgroundOpen(void) const override
			{
				return (menuOpen);
			}

			int32 GetCameraVehiclePlace(void) const override
			{
				return (place);
			}
	};

	ColorRGB Mix(const ColorRGB& a, const ColorRGB& b, float t)
	{
		return (a + (b - a) * t);
	}

	void ExpectColor(const ColorRGB& color, const ColorRGB& expected, float tolerance, const char *what)
	{
		EXPECT_NEAR(color.red, expected.red, tolerance) << what;
		EXPECT_NEAR(color.green, expected.green, tolerance) << what;
		EXPECT_NEAR(color.blue, expected.blue, tolerance) << what;
	}

	bool Disabled(const Node *node)
	{
		return ((node->GetNodeFlags() & Node::kNodeDisabled) != 0);
	}

	bool Playing(const Source *source)
	{
		return ((source->GetSourceState() & kSourceStatePlaying) != 0);
	}

	const ColorRGBA& AttributeColor(const MaterialObject *material, Type type)
	{
		return (static_cast<const ColorAttribute *>(material->FindAttribute(type))->GetAttributeColor());
	}

	// The shipped city loaded by the world manager as a game world, a camera the tests move, and frames that run
	// the clock, the daylight and the weather as the application's task does and the lamps as the game world's
	// end of rendering does.
	class WeatherTest : public KzTest::GameFixture
	{
		protected:

			static inline uint64 counter = 0;

			WeatherEnvironment		environment;
			GameWorld				*world = nullptr;
			StreetLampList			*lamps = nullptr;
			FrustumCamera			*camera = nullptr;

			static uint64 Counter(void)
			{
				return (counter);
			}

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(GameFixture::SetUp());
				counter = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&Counter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				TheMessageMgr->BeginSinglePlayerGame();
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);

				// The engine makes its world manager before the module, whose application then makes every world
				// a game world; here the application came first.
				TheWorldMgr->SetWorldConstructor([](const char *name, void *) -> World *
				{
					return (new GameWorld(name));
				});
				ASSERT_EQ(TheWorldMgr->LoadWorld("world/m42World"), kEngineOkay);
				world = GameWorld::Get();
				ASSERT_NE(world, nullptr);
				ASSERT_EQ(world, TheWorldMgr->GetWorld());
				lamps = world->GetStreetLamps();

				Zone *root = world->GetRootNode();
				camera = new FrustumCamera(2.0F, 1.0F);
				root->AppendSubnode(camera);
				camera->Preprocess();
				world->SetCamera(camera);
				world->Update();

				LightEnvironment::Install(&environment);
			}

			void TearDown(void) override
			{
				LightEnvironment::Install(nullptr);
				WeatherMgr::Release();
				DaylightMgr::Release();
				WorldMgr::Delete();
				Manager<MessageMgr>::Delete();
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				GameFixture::TearDown();
			}

			// The clock at the time, running at the speed.
			static void StartClock(int32 hour, int32 minute, int32 second, int32 speed = 1)
			{
				TheGameTimer->Initialize(GameTime(hour, minute, second, 0));
				TheGameTimer->TimerTask();
				TheGameTimer->SetTimerFlags(TheGameTimer->GetTimerFlags() | GameTimer::kTimerRunning);
				TheGameTimer->SetSpeedFactor(speed);
			}

			static void SetClock(int32 hour, int32 minute, int32 second)
			{
				GameTime time(hour, minute, second, 0);
				TheGameTimer->Set(time, time);
			}

			void Frame(int32 ms)
			{
				counter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				TheGameTimer->TimerTask();
				if (TheDaylightMgr)
				{
					TheDaylightMgr->Update();
				}

				if (TheWeatherMgr)
				{
					TheWeatherMgr->Update();
				}

				world->Move();
				world->Update();
				lamps->Update();
			}

			void Frames(int32 count, int32 ms)
			{
				for (int32 a = 0; a < count; a++)
				{
					Frame(ms);
				}
			}

			void PlaceCamera(const Point3D& position)
			{
				camera->SetNodePosition(position);
				camera->Invalidate();
				world->Update();
			}

			Node *Find(const char *name) const
			{
				return (KzTest::FindNamedNode(world->GetRootNode(), name));
			}

			// What the level designer would add to the city for the weather: a sky dome controller with the rain
			// below the dome, a distance fog controller holding a fog space, and wet lockers.
			// The city ships with its own sky dome, rain and fog controllers; the tests that make their own take
			// those away first, so that what they find is what they made.
			void StripShippedWeather(void)
			{
				for (const char *name : {"SkyDome", "FogDistance"})
				{
					Node *node = Find(name);
					ASSERT_NE(node, nullptr) << name;
					delete node->GetController();
				}

				delete Find("Rain");
			}

			void DressForWeather(void)
			{
				ASSERT_NO_FATAL_FAILURE(StripShippedWeather());
				Node *dome = Find("SkyDome");
				ASSERT_NE(dome, nullptr);
				BoxEmitter *emitter = KzTest::Placed(new BoxEmitter(Vector3D(100.0F, 100.0F, 1.0F)), Point3D(0.0F, 0.0F, 40.0F));
				RainParticleSystem *rain = new RainParticleSystem;
				rain->SetEmitter(emitter);
				dome->AppendSubnode(emitter);
				dome->AppendSubnode(rain);
				emitter->Preprocess();
				rain->Preprocess();
				SkyDomeController *sky = new SkyDomeController;
				dome->SetController(sky);
				sky->Preprocess();

				Node *holder = new Node;
				FogSpace *space = new FogSpace(Vector2D(100.0F, 100.0F));
				FogSpaceObject *object = static_cast<FogSpaceObject *>(space->GetObject());
				object->SetFogColor(ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F));
				object->SetFogDensity(0.01F);
				holder->AppendSubnode(space);
				world->GetRootNode()->AppendSubnode(holder);
				holder->SetController(new DistanceFogController);
				holder->Preprocess();

				Node *lockers = Find("Lockers");
				ASSERT_NE(lockers, nullptr);
				lockers->AddProperty(new WetProperty);
				world->Update();
			}

			MaterialObject *LockerMaterial(void) const
			{
				return (static_cast<Geometry *>(Find("Lockers"))->GetMaterialObject(0));
			}
	};

	struct SunCase
	{
		int32		hour;
		int32		minute;
		int32		from;			// the colour the ramp starts at
		int32		to;
		float		share;			// how far along
		bool		sunOn;
		int32		phase;
	};

	const SunCase kSunCases[] =
	{
		{0, 0, DaylightMgr::kColorNight, DaylightMgr::kColorNight, 0.0F, false, DaylightMgr::kPhaseNight},
		{6, 0, DaylightMgr::kColorNight, DaylightMgr::kColorSunrise, 0.25F, true, DaylightMgr::kPhaseNightToSunrise},
		{7, 0, DaylightMgr::kColorNight, DaylightMgr::kColorSunrise, 0.5F, true, DaylightMgr::kPhaseNightToSunrise},
		{9, 0, DaylightMgr::kColorSunrise, DaylightMgr::kColorDay, 0.0F, true, DaylightMgr::kPhaseSunriseToDay},
		{12, 0, DaylightMgr::kColorDay, DaylightMgr::kColorDay, 0.0F, true, DaylightMgr::kPhaseDay},
		{18, 0, DaylightMgr::kColorDay, DaylightMgr::kColorSunset, 1.0F / 3.0F, true, DaylightMgr::kPhaseDayToSunset},
		{20, 30, DaylightMgr::kColorSunset, DaylightMgr::kColorNight, 0.5F, false, DaylightMgr::kPhaseSunsetToNight},
		{23, 0, DaylightMgr::kColorNight, DaylightMgr::kColorNight, 0.0F, false, DaylightMgr::kPhaseNight}
	};
}

TEST_F(WeatherTest, SunColourAndAnglesFollowTheHour)
{
	for (const SunCase& c : kSunCases)
	{
		std::string what = std::to_string(c.hour) + ":" + std::to_string(c.minute);
		DaylightMgr::Release();
		DaylightMgr::Create();
		StartClock(c.hour, c.minute, 0);
		TheDaylightMgr->Initialize();
		ASSERT_TRUE(TheDaylightMgr->GetActiveFlag()) << what;
		TheDaylightMgr->Update();

		Light *sun = TheDaylightMgr->GetSunLight();
		ASSERT_NE(sun, nullptr);
		EXPECT_STREQ(sun->GetNodeName(), "Sun");
		ExpectColor(TheDaylightMgr->GetPhaseColor(DaylightMgr::kColorNight), ColorRGB(0.12F, 0.14F, 0.25F), kTolerance, "night colour of the table");

		ColorRGB expected = Mix(TheDaylightMgr->GetPhaseColor(c.from), TheDaylightMgr->GetPhaseColor(c.to), c.share);
		ExpectColor(TheDaylightMgr->GetSunColor(), expected, 1.0e-3F, what.c_str());
		EXPECT_EQ(TheDaylightMgr->GetSunPhase(), c.phase) << what;
		EXPECT_EQ(!Disabled(sun), c.sunOn) << what;
		if (c.sunOn)
		{
			ExpectColor(sun->GetObject()->GetLightColor(), expected, 1.0e-3F, what.c_str());
		}

		// The pivot turns about z by the day angle, the arm about x by the elevation.
		float s = (float) (c.hour * 3600 + c.minute * 60);
		float dayAngle = K::two_pi * s / 86400.0F;
		float e = K::pi * s / 86400.0F;
		float elevation = (e > K::pi_over_2) ? K::pi - e : e;
		EXPECT_NEAR(TheDaylightMgr->GetDayAngle(), dayAngle, kTolerance) << what;
		EXPECT_NEAR(TheDaylightMgr->GetSunElevation(), elevation, kTolerance) << what;

		const Node *arm = sun->GetSuperNode();
		const Node *pivot = arm->GetSuperNode();
		EXPECT_STREQ(pivot->GetNodeName(), "SunPivot");
		const Transform4D& p = pivot->GetNodeTransform();
		EXPECT_NEAR(p(0,0), cosf(dayAngle), kTolerance) << what;
		EXPECT_NEAR(p(1,0), -sinf(dayAngle), kTolerance) << what;
		EXPECT_NEAR(p(2,2), 1.0F, kTolerance) << what;
		const Transform4D& a = arm->GetNodeTransform();
		EXPECT_NEAR(a(1,1), cosf(elevation), kTolerance) << what;
		EXPECT_NEAR(a(2,1), sinf(elevation), kTolerance) << what;
		EXPECT_NEAR(a(0,0), 1.0F, kTolerance) << what;

		// The city's ambient light follows the sun within the table's limits.
		float v = Fmin(Fmax(AverageBrightness(expected), TheDaylightMgr->GetMinZoneBrightness()), TheDaylightMgr->GetMaxZoneBrightness());
		const ColorRGBA& ambient = world->GetRootNode()->GetObject()->GetAmbientColor();
		EXPECT_NEAR(ambient.red, v, 1.0e-3F) << what;
		EXPECT_NEAR(ambient.blue, v, 1.0e-3F) << what;
		EXPECT_NEAR(LightEnvironment::Get()->GetZoneAmbientLevel(), v, 1.0e-3F) << what;
	}

	// The special elevations: a right angle at noon, half of it at 06:00 and 18:00.
	for (int32 hour : {6, 12, 18})
	{
		SetClock(hour, 0, 0);
		TheDaylightMgr->Update();
		EXPECT_NEAR(TheDaylightMgr->GetSunElevation(), (hour == 12) ? K::pi_over_2 : K::pi * 0.25F, kTolerance) << hour;
	}
}

TEST_F(WeatherTest, ColourRampsRunIntoTheNextPhase)
{
	DaylightMgr::Create();
	StartClock(8, 0, 0, 600);
	TheDaylightMgr->Initialize();
	const ColorRGB& sunrise = TheDaylightMgr->GetPhaseColor(DaylightMgr::kColorSunrise);
	const ColorRGB& day = TheDaylightMgr->GetPhaseColor(DaylightMgr::kColorDay);

	// A frame of 100 ms is a game minute.
	Frames(60, 100);
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetHour(), 9);
	ExpectColor(TheDaylightMgr->GetSunColor(), sunrise, 0.01F, "09:00");
	EXPECT_EQ(TheDaylightMgr->GetSunPhase(), DaylightMgr::kPhaseSunriseToDay);
	ExpectColor(TheDaylightMgr->GetRampTarget(), day, kTolerance, "leading to the day colour");
	EXPECT_NEAR(TheDaylightMgr->GetTargetBrightness(), AverageBrightness(day), kTolerance);

	Frames(90, 100);
	ExpectColor(TheDaylightMgr->GetSunColor(), Mix(sunrise, day, 0.5F), 0.01F, "10:30");

	// From noon the day colour holds without a ramp.
	Frames(95, 100);
	ExpectColor(TheDaylightMgr->GetSunColor(), day, 0.01F, "12:05");
	EXPECT_EQ(TheDaylightMgr->GetSunPhase(), DaylightMgr::kPhaseDay);
}

TEST_F(WeatherTest, ColourRampsRefuseNoTime)
{
	ColorRamp ramp;
	EXPECT_TRUE(ramp.Begin(ColorRGB(0.0F, 0.0F, 0.0F), ColorRGB(1.0F, 0.5F, 0.0F), 100.0F));
	EXPECT_TRUE(ramp.Step(50.0F));
	ExpectColor(ramp.GetCurrentColor(), ColorRGB(0.5F, 0.25F, 0.0F), kTolerance, "halfway");
	EXPECT_FALSE(ramp.Begin(ColorRGB(1.0F, 1.0F, 1.0F), ColorRGB(0.0F, 0.0F, 0.0F), 0.0F));
	EXPECT_FALSE(ramp.Begin(ColorRGB(1.0F, 1.0F, 1.0F), ColorRGB(0.0F, 0.0F, 0.0F), -5.0F));
	ExpectColor(ramp.GetCurrentColor(), ColorRGB(0.5F, 0.25F, 0.0F), kTolerance, "a refused ramp leaves it");

	// Stepped past its end it goes on in a straight line; its user stops reading it there.
	EXPECT_FALSE(ramp.Step(100.0F));
	ExpectColor(ramp.GetCurrentColor(), ColorRGB(1.5F, 0.75F, 0.0F), kTolerance, "past the end");
}

TEST_F(WeatherTest, StreetLampsSwitchAtDuskAndDawnAndFadeByTheCamera)
{
	// One lamp for each 'lamp' locator of the game world.
	ASSERT_GT(lamps->GetLampCount(), 2);
	EXPECT_EQ(lamps->GetLampCount(), world->GetLocatorList('lamp')->GetElementCount());
	StreetLamp *lamp = lamps->GetFirstLamp();
	StreetLamp *other = lamp->Next();
	Light *light = lamp->GetLightNode();
	ASSERT_NE(light, nullptr);
	ASSERT_GT(lamp->GetEffectCount(), 0);
	EXPECT_GT(lamp->GetBaseColor().red, 0.0F);

	// The data shares one light object among the lamps; each lamp fades its own.
	EXPECT_NE(light->GetObject(), other->GetLightNode()->GetObject());
	EXPECT_EQ(light->GetObject()->GetReferenceCount(), 1);

	// Off at construction.
	EXPECT_TRUE(Disabled(light));
	EXPECT_TRUE(Disabled(lamp->GetEffectNode(0)));

	Point3D at = light->GetWorldPosition();
	PlaceCamera(Point3D(at.x, at.y - 50.0F, at.z));

	DaylightMgr::Create();
	StartClock(19, 29, 0);
	TheDaylightMgr->Initialize();
	Frame(100);
	EXPECT_FALSE(lamps->GetLampsOn());
	EXPECT_FALSE(Disabled(TheDaylightMgr->GetSunLight()));

	// At exactly 19:30 nothing changes yet.
	SetClock(19, 30, 0);
	TheGameTimer->SetTimerFlags(0);
	Frame(100);
	EXPECT_FALSE(lamps->GetLampsOn());

	// After it the effects come on at once and the light ahead fades in over a second.
	TheGameTimer->SetTimerFlags(GameTimer::kTimerRunning);
	Frame(100);
	EXPECT_TRUE(lamps->GetLampsOn());
	EXPECT_TRUE(world->GetStreetLampsOn());
	EXPECT_TRUE(Disabled(TheDaylightMgr->GetSunLight()));
	for (int32 a = 0; a < lamp->GetEffectCount(); a++)
	{
		EXPECT_FALSE(Disabled(lamp->GetEffectNode(a)));
	}

	EXPECT_FALSE(Disabled(light));
	EXPECT_NEAR(lamp->GetIntensity(), 0.1F, kTolerance);
	Frames(4, 100);
	EXPECT_NEAR(lamp->GetIntensity(), 0.5F, kTolerance);
	ExpectColor(light->GetObject()->GetLightColor(), lamp->GetBaseColor() * 0.5F, kTolerance, "half lit");
	Frames(6, 100);
	EXPECT_FLOAT_EQ(lamp->GetIntensity(), 1.0F);

	// The same lamp 50 m to the right fades out over a second, then goes dark; one ahead of it stays lit.
	PlaceCamera(Point3D(at.x - 50.0F, at.y, at.z));
	Frames(5, 100);
	EXPECT_NEAR(lamp->GetIntensity(), 0.5F, kTolerance);
	EXPECT_FALSE(Disabled(light));
	Frames(5, 100);
	EXPECT_NEAR(lamp->GetIntensity(), 0.0F, kTolerance);
	Frames(2, 100);
	EXPECT_TRUE(Disabled(light));
	ExpectColor(light->GetObject()->GetLightColor(), ColorRGB(0.0F, 0.0F, 0.0F), 0.0F, "dark");

	// 80 m straight ahead is too far.
	PlaceCamera(Point3D(at.x, at.y - 80.0F, at.z));
	Frames(5, 100);
	EXPECT_TRUE(Disabled(light));
	EXPECT_EQ(lamp->GetIntensity(), 0.0F);

	// The menu's backdrop wants every lamp.
	environment.menuOpen = true;
	Frames(10, 100);
	EXPECT_FALSE(Disabled(light));
	EXPECT_FLOAT_EQ(lamp->GetIntensity(), 1.0F);
	for (StreetLamp *l = lamps->GetFirstLamp(); l; l = l->Next())
	{
		EXPECT_FLOAT_EQ(l->GetIntensity(), 1.0F);
	}

	// Dawn: lights and effects off at once, the sun back.
	SetClock(6, 0, 1);
	Frame(100);
	EXPECT_FALSE(lamps->GetLampsOn());
	EXPECT_TRUE(Disabled(light));
	EXPECT_TRUE(Disabled(lamp->GetEffectNode(0)));
	EXPECT_FALSE(Disabled(TheDaylightMgr->GetSunLight()));
}

TEST_F(WeatherTest, RainDarkensTheSunAndWetsTheSurfaces)
{
	ASSERT_NO_FATAL_FAILURE(DressForWeather());
	DaylightMgr::Create();
	StartClock(12, 0, 0);
	TheDaylightMgr->Initialize();
	WeatherMgr::Create();
	ASSERT_TRUE(TheWeatherMgr->GetActiveFlag());
	ASSERT_NE(TheWeatherMgr->GetSkyDomeController(), nullptr);
	ASSERT_NE(TheWeatherMgr->GetFogController(), nullptr);
	RainParticleSystem *rain = TheWeatherMgr->GetRainSystem();
	ASSERT_NE(rain, nullptr);
	EXPECT_EQ(rain->GetShelterCount(), 2) << "the boxes under \"rainExclusion\"";
	EXPECT_STREQ(TheWeatherMgr->GetRainSource()->GetNodeName(), "rain");
	EXPECT_STREQ(TheWeatherMgr->GetRainBusSource()->GetNodeName(), "rainBus");

	// The lockers' material keeps its colour attribute and gets a black environment colour (the city's wet
	// streets and surfaces bring the other materials).
	ASSERT_GE(TheWeatherMgr->GetWetMaterialCount(), 2);
	MaterialObject *material = LockerMaterial();
	ASSERT_NE(material->FindAttribute(kAttributeEnvironment), nullptr);
	EXPECT_EQ(AttributeColor(material, kAttributeEnvironment), ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	ASSERT_NE(material->FindAttribute(kAttributeDiffuse), nullptr);

	TheWeatherMgr->SetRainTiming(2.0F, -1.0F);
	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherRain);
	EXPECT_EQ(TheWeatherMgr->GetWeatherMode(), WeatherMgr::kWeatherRain);
	SkyDomeController *sky = TheWeatherMgr->GetSkyDomeController();
	EXPECT_EQ(sky->GetWeatherMode(), SkyDomeController::kWeatherRain);
	EXPECT_EQ(sky->GetTransitionTime(), 2.0F);
	EXPECT_EQ(sky->GetRainDuration(), -1.0F);

	// The dome, moving from the next frame, asks the daylight for the rain colour: a ramp over the transition
	// time.
	Frames(2, 100);
	ColorRGB day = TheDaylightMgr->GetPhaseColor(DaylightMgr::kColorDay);
	float b = AverageBrightness(day);
	ColorRGB rainTarget = TheDaylightMgr->GetRainColor() * b;
	ExpectColor(TheDaylightMgr->GetRampTarget(), rainTarget, kTolerance, "rain target");
	EXPECT_NEAR(TheDaylightMgr->GetTargetBrightness(), b, kTolerance);
	EXPECT_FLOAT_EQ(TheDaylightMgr->GetColorRamp().GetDuration(), 2000.0F);
	Frames(10, 100);
	ExpectColor(TheDaylightMgr->GetSunColor(), Mix(day, rainTarget, 0.5F), 0.02F, "halfway to the rain colour");

	// The sun light is off in the rain, coloured by the rain colour.
	Light *sun = TheDaylightMgr->GetSunLight();
	EXPECT_TRUE(Disabled(sun));
	ExpectColor(sun->GetObject()->GetLightColor(), TheDaylightMgr->GetRainColor() * TheDaylightMgr->GetSunBrightness(), kTolerance, "rain light");

	// Half way into the darkening the dome starts the rain, held without end.
	Frames(2, 100);
	EXPECT_EQ(rain->GetIntensityState(), RainParticleSystem::kRainStart);
	EXPECT_FALSE(Disabled(rain));
	EXPECT_EQ(rain->GetRampUpTime(), 1.0F);
	EXPECT_EQ(rain->GetRampDownTime(), 1.5F);

	// The rain rises over its ramp-up time (half the transition), soaking the surfaces to 0.5.
	rain->SetIntensityState(RainParticleSystem::kRainRampUp);
	Frames(5, 100);
	EXPECT_NEAR(TheWeatherMgr->GetWetness(), 0.25F, kTolerance);
	EXPECT_EQ(TheWeatherMgr->GetRainTimer(), 60.0F);
	Frames(5, 100);
	EXPECT_NEAR(TheWeatherMgr->GetWetness(), 0.5F, kTolerance);
	EXPECT_NEAR(AttributeColor(material, kAttributeDiffuse).red, 0.5F, kTolerance);
	EXPECT_NEAR(AttributeColor(material, kAttributeEnvironment).green, 0.66665F, kTolerance);
	EXPECT_EQ(AttributeColor(material, kAttributeDiffuse).alpha, 1.0F);

	// A rise that nobody sees does not darken the surfaces past soaked.
	Frames(20, 100);
	EXPECT_FLOAT_EQ(TheWeatherMgr->GetWetness(), 0.5F);

	rain->SetIntensityState(RainParticleSystem::kRainHold);
	Frames(5, 100);
	EXPECT_FLOAT_EQ(TheWeatherMgr->GetWetness(), 0.5F);

	// The rain ends: the dome brightens the sky again and the surfaces dry over the ramp-down time.
	rain->SetIntensityState(RainParticleSystem::kRainRampDown);
	Frame(100);
	EXPECT_EQ(sky->GetRainPhase(), SkyDomeController::kRainPhaseBrighten);
	rain->SetIntensityState(RainParticleSystem::kRainOff);
	Frames(5, 100);
	EXPECT_NEAR(TheWeatherMgr->GetWetness(), 0.5F - 0.5F * 0.5F / 1.5F, kTolerance);
	EXPECT_NEAR(TheWeatherMgr->GetRainTimer(), 59.5F, kTolerance);
	Frames(15, 100);
	EXPECT_EQ(TheWeatherMgr->GetWetness(), 0.0F);
	EXPECT_NEAR(AttributeColor(material, kAttributeDiffuse).red, 1.0F, kTolerance);
	EXPECT_NEAR(AttributeColor(material, kAttributeEnvironment).red, 0.0F, kTolerance);

	// Set by hand, 0.6 gives 0.4 and 0.8.
	TheWeatherMgr->SetWetness(0.6F);
	EXPECT_NEAR(AttributeColor(material, kAttributeDiffuse).green, 0.4F, kTolerance);
	EXPECT_NEAR(AttributeColor(material, kAttributeEnvironment).blue, 0.79998F, kTolerance);
}

TEST_F(WeatherTest, FogClosesInAndTakesTheSunsBrightness)
{
	ASSERT_NO_FATAL_FAILURE(DressForWeather());
	DaylightMgr::Create();
	StartClock(12, 0, 0);
	TheDaylightMgr->Initialize();
	WeatherMgr::Create();
	DistanceFogController *fog = TheWeatherMgr->GetFogController();
	ASSERT_NE(fog->GetFogObject(), nullptr);

	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherFog);
	EXPECT_EQ(fog->GetRunningDistance(), 10.0F);
	EXPECT_NEAR(fog->GetFogObject()->GetFogDensity(), 0.1F, kTolerance);
	Frame(100);
	float b = TheDaylightMgr->GetSunBrightness();
	EXPECT_EQ(fog->GetFogObject()->GetFogColor(), ColorRGBA(0.75F * b, 0.75F * b, 0.75F * b, b));
	EXPECT_TRUE(Disabled(TheDaylightMgr->GetSunLight())) << "no sun in the fog";

	// The same mode again changes nothing; back to normal restores the level's fog.
	fog->SetRunningDistance(33.0F);
	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherFog);
	EXPECT_EQ(fog->GetRunningDistance(), 33.0F);
	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherNormal);
	EXPECT_EQ(fog->GetRunningDistance(), fog->GetFogDistance());
	EXPECT_NEAR(fog->GetFogObject()->GetFogDensity(), 0.01F, kTolerance);
	Frame(100);
	b = TheDaylightMgr->GetSunBrightness();
	EXPECT_EQ(fog->GetFogObject()->GetFogColor(), ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F) * b);
	EXPECT_FALSE(Disabled(TheDaylightMgr->GetSunLight()));
}

TEST_F(WeatherTest, RainSoundsCrossFadeAsTheCameraEntersAndLeavesTheBus)
{
	ASSERT_NO_FATAL_FAILURE(DressForWeather());
	WeatherMgr::Create();
	OmniSource *outdoor = TheWeatherMgr->GetRainSource();
	OmniSource *inside = TheWeatherMgr->GetRainBusSource();
	ASSERT_NE(outdoor, nullptr);
	ASSERT_NE(inside, nullptr);
	TheWeatherMgr->SetRainTiming(1.0F, -1.0F);
	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherRain);

	// Without a vehicle, and with the camera starting in the bus, no rain is heard.
	Frames(3, 100);
	EXPECT_FALSE(Playing(outdoor));
	environment.place = LightEnvironment::kCameraInsideVehicle;
	Frames(3, 100);
	EXPECT_FALSE(Playing(outdoor));
	EXPECT_FALSE(Playing(inside));

	// Out of the bus the outdoor rain fades in.
	environment.place = LightEnvironment::kCameraOutsideVehicle;
	Frame(100);
	EXPECT_TRUE(Playing(outdoor));
	EXPECT_EQ(outdoor->GetFadeState(), OmniSource::kFadeIn);
	EXPECT_TRUE(TheWeatherMgr->GetOutdoorSoundFlag());
	Frames(3, 100);

	// Into the bus: the outdoor rain fades out and the inner one in. (The world's sound pass runs the 0.2 s
	// fades; here no sound plays, so a fade that has ended is a stop.)
	environment.place = LightEnvironment::kCameraInsideVehicle;
	Frame(100);
	EXPECT_EQ(outdoor->GetFadeState(), OmniSource::kFadeOut);
	EXPECT_TRUE(Playing(inside));
	EXPECT_EQ(inside->GetFadeState(), OmniSource::kFadeIn);
	EXPECT_FALSE(TheWeatherMgr->GetOutdoorSoundFlag());
	outdoor->Stop();
	Frames(3, 100);
	EXPECT_FALSE(Playing(outdoor)) << "nothing fades the outdoor rain in while the camera is inside";

	// Out again: the inner rain fades out, the outdoor one in.
	environment.place = LightEnvironment::kCameraOutsideVehicle;
	Frame(100);
	EXPECT_EQ(inside->GetFadeState(), OmniSource::kFadeOut);
	EXPECT_TRUE(Playing(outdoor));
	EXPECT_EQ(outdoor->GetFadeState(), OmniSource::kFadeIn);
	inside->Stop();

	// Other weather silences what plays; the next rain is heard outdoors again.
	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherNormal);
	Frame(100);
	EXPECT_EQ(outdoor->GetFadeState(), OmniSource::kFadeOut);
	EXPECT_FALSE(Playing(inside));
	EXPECT_FALSE(TheWeatherMgr->GetOutdoorSoundFlag());
	outdoor->Stop();
	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherRain);
	Frame(100);
	EXPECT_TRUE(Playing(outdoor));
	EXPECT_EQ(outdoor->GetFadeState(), OmniSource::kFadeIn);
}

TEST_F(WeatherTest, AWorldWithoutSunOrWeatherNodesStaysStill)
{
	// The base environment answers as a clear noon while no daylight runs.
	LightEnvironment::Install(nullptr);
	LightEnvironment *base = LightEnvironment::Get();
	ExpectColor(base->GetSunColor(), ColorRGB(1.0F, 1.0F, 1.0F), 0.0F, "neutral sun");
	EXPECT_EQ(base->GetStreetLamps(), world->GetStreetLamps()) << "the game world's";
	EXPECT_EQ(base->GetCameraVehiclePlace(), LightEnvironment::kNoLocalVehicle);
	SetClock(21, 0, 0);
	EXPECT_EQ(base->GetClockTime(), 21 * 3600000) << "the game clock";

	// Without weather controllers, the weather runs without touching anything.
	ASSERT_NO_FATAL_FAILURE(StripShippedWeather());
	WeatherMgr::Create();
	EXPECT_TRUE(TheWeatherMgr->GetActiveFlag());
	EXPECT_EQ(TheWeatherMgr->GetSkyDomeController(), nullptr);
	EXPECT_EQ(TheWeatherMgr->GetRainSource(), nullptr);
	EXPECT_EQ(TheWeatherMgr->GetRainSystem(), nullptr);
	TheWeatherMgr->SetWeatherMode(WeatherMgr::kWeatherRain);
	TheWeatherMgr->Update();

	// A world without "Sun" leaves the daylight inactive.
	Light *sun = static_cast<Light *>(Find("Sun"));
	ASSERT_NE(sun, nullptr);
	sun->SetNodeName("Moon");
	DaylightMgr::Create();
	TheDaylightMgr->Initialize();
	EXPECT_FALSE(TheDaylightMgr->GetActiveFlag());
	TheDaylightMgr->Update();
	ExpectColor(base->GetSunColor(), ColorRGB(1.0F, 1.0F, 1.0F), 0.0F, "still neutral");
}

TEST_F(WeatherTest, TheShippedCityCarriesItsOwnWeather)
{
	WeatherMgr::Create();
	ASSERT_TRUE(TheWeatherMgr->GetActiveFlag());
	EXPECT_NE(TheWeatherMgr->GetSkyDomeController(), nullptr);
	EXPECT_NE(TheWeatherMgr->GetFogController(), nullptr);
	ASSERT_NE(TheWeatherMgr->GetRainSystem(), nullptr);
	EXPECT_STREQ(TheWeatherMgr->GetRainSystem()->GetNodeName(), "Rain");
	ASSERT_NE(TheWeatherMgr->GetRainSource(), nullptr);
	EXPECT_STREQ(TheWeatherMgr->GetRainSource()->GetNodeName(), "rain");
	EXPECT_GE(TheWeatherMgr->GetWetMaterialCount(), 1) << "the wet streets";
}
