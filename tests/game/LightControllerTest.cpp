/*
 * Runs the light, material, sky dome and blinker controllers on small worlds built in code and
 * checks what they do to their nodes. The fixture installs a settable environment and a clock that
 * moves only when a test calls Frame, so a test loads a scene, sets the environment's inputs,
 * steps frames and reads back colours, positions and flags. Requests the controllers make of the
 * game are recorded in the environment's vectors in call order. Packing helpers compare
 * controllers by their bytes and read them back into new ones. The last test uses another fixture
 * and creates the game application itself to check how the controller types are registered.
 */
#include "application/GameApplication.h"
#include "application/LightControllers.h"
#include "application/LightEnvironment.h"
#include "application/SkyControllers.h"

#include "controllers/ControllerKinds.h"
#include "core/Engine.h"
#include "core/Random.h"
#include "core/ResourceMgr.h"
#include "effects/FireEffect.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadEffects.h"
#include "geometry/PrimitiveGeometry.h"
#include "graphics/Material.h"
#include "support/PackedStream.h"
#include "world/Camera.h"
#include "world/Connector.h"
#include "world/Light.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/SourceObject.h"
#include "support/ShippedDataTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

using namespace Kz;

namespace
{
	// One hour in milliseconds, the unit of the environment's clock: 60 * 60 * 1000. The latest
	// time used here, 23 * kHour, is 82800000 and fits an int32.
	constexpr int32 kHour = 3600000;

	// A particle system kind of its own type code; the game's kinds are not needed to place one.
	class TestParticles : public ParticleSystem
	{
		public:

			FixedParticlePool<Particle, 4>		pool;
			// The size and time arguments are kept only so that a test can read back what a
			// controller asked for.
			float								size;
			float								time;

			TestParticles(uint32 type, float s = 0.0F, float t = 0.0F) : ParticleSystem(type, &pool, kParticleQuad), size(s), time(t)
			{
			}
	};

	// What the controllers read of the game, set by each test, and what they asked of it.
	class TestEnvironment : public LightEnvironment
	{
		public:

			// The arguments of one StartRain call, so a test can check both how often rain was
			// started and with what times.
			struct RainStart
			{
				float	duration;
				float	fadeInTime;
				float	fadeOutTime;
			};

			// The defaults describe clear weather at noon under a white sun; a test changes just
			// the inputs it is about, usually right before a Frame.
			ColorRGB						sunColor{1.0F, 1.0F, 1.0F};
			ColorRGB						rainColor{0.2F, 0.3F, 0.4F};
			float							targetBrightness = 1.0F;
			float							zoneLevel = 1.0F;
			// Milliseconds since midnight, so 12 * kHour is noon.
			int32							clockTime = 12 * kHour;
			int32							blinkerState = 0;
			// Moved to kRainStateStart by StartRain; every later state has to be set by the test,
			// since no real rain runs here.
			int32							rainState = kRainStateOff;

			// Times are in milliseconds: a sky dome transition of 2.0 seconds arrives here as
			// 2000.
			std::vector<float>				rainColorTimes;
			std::vector<float>				daylightColorTimes;
			std::vector<RainStart>			rainStarts;
			// Icon number and whether it was switched on, in call order. Both setters write to
			// this one list so that a test can check their sequence as well as their values.
			std::vector<std::pair<int32, bool>>	icons;

			ColorRGB GetSunColor(void) const override
			{
				return (sunColor);
			}

			ColorRGB GetRainColor(void) const override
			{
				return (rainColor);
			}

			float GetTargetBrightness(void) const override
			{
				return (targetBrightness);
			}

			float GetZoneAmbientLevel(void) const override
			{
				return (zoneLevel);
			}

			void BeginRainColor(float time) override
			{
				rainColorTimes.push_back(time);
			}

			void BeginDaylightColor(float time) override
			{
				daylightColorTimes.push_back(time);
			}

			int32 GetClockTime(void) const override
			{
				return (clockTime);
			}

			int32 GetBlinkerState(void) const override
			{
				return (blinkerState);
			}

			void SetIconOn(int32 icon) override
			{
				icons.emplace_back(icon, true);
			}

			void SetIconOff(int32 icon) override
			{
				icons.emplace_back(icon, false);
			}

			// Returns a new system under a type code of its own, which is how the torch test tells
			// smoke from heat shimmer. The environment keeps no pointer to it.
			ParticleSystem *NewSmokeParticleSystem(float size, float time) override
			{
				return (new TestParticles('smok', size, time));
			}

			ParticleSystem *NewHeatShimmerParticleSystem(float size, float time) override
			{
				return (new TestParticles('heat', size, time));
			}

			// Answers with the one shared state whichever system is asked about.
			int32 GetRainState(const ParticleSystem *) const override
			{
				return (rainState);
			}

			// Besides recording the call, this advances the state, so a controller that asks again
			// on the next frame finds the rain started and not off.
			void StartRain(ParticleSystem *, float duration, float fadeInTime, float fadeOutTime) override
			{
				rainStarts.push_back({duration, fadeInTime, fadeOutTime});
				rainState = kRainStateStart;
			}
	};

	// A single-player game on worlds built in code, a clock the test moves, and the test's environment.
	class LightControllerTest : public testing::Test
	{
		protected:

			// Static because the time manager is given a plain function pointer, which has no way
			// to reach the fixture object. It counts microseconds.
			static inline uint64 lightTestCounter = 0;

			static uint64 LightTestCounter(void)
			{
				return (lightTestCounter);
			}

			TestEnvironment								environment;
			std::unique_ptr<KzTest::CodeWorld>			worlds;
			World										*world = nullptr;

			void SetUp(void) override
			{
				// Set again for each test, so each one starts from the same time whatever ran
				// before it.
				lightTestCounter = 1000000;
				// The counter is installed before the time manager is created, so it is in place
				// from the manager's start. The second argument is the counts per second, which
				// makes one count a microsecond.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&LightTestCounter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				TheMessageMgr->BeginSinglePlayerGame();
				worlds = std::make_unique<KzTest::CodeWorld>();

				const uint32 seed[4] = {5, 6, 7, 8};
				// A fixed seed makes the flicker's random path the same on each run, so the limits
				// checked over thousands of frames do not pass or fail by chance.
				Math::SetRandomSeed(seed);
				// Only a pointer to the fixture's member is installed, so TearDown has to take it
				// out again before the fixture is destroyed.
				LightEnvironment::Install(&environment);
			}

			// Undoes SetUp in reverse: the worlds go while the world, message and time managers
			// still exist.
			void TearDown(void) override
			{
				LightEnvironment::Install(nullptr);
				worlds.reset();
				WorldMgr::Delete();
				Manager<MessageMgr>::Delete();
				Manager<TimeMgr>::Delete();
				// The counter is set through the manager object and not the created manager, so
				// deleting the manager is not relied on to clear it.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			// A failed ASSERT returns only from this helper, so callers wrap it in
			// ASSERT_NO_FATAL_FAILURE to stop the test too. A test may load several roots in turn;
			// world then points to the newest.
			void Load(Zone *root)
			{
				world = worlds->Install(root);
				ASSERT_NE(world, nullptr);
			}

			// Advances the game by ms milliseconds. The counter moves first and the time manager
			// reads it next, so the controllers run by Move see the new frame time; Update then
			// brings the nodes up to date. Frame(16) adds 16000 counts.
			void Frame(int32 ms)
			{
				lightTestCounter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				world->Move();
				world->Update();
			}

			// The message names its target by controller index, so the tests send only to
			// controllers in a loaded world. They check the effect straight after the call, with
			// no frame in between.
			static void Send(const Controller *controller, uint32 type)
			{
				TheMessageMgr->SendMessageAll(ControllerMessage(type, controller->GetControllerIndex()), true);
			}
	};

	// The static flag is set on purpose: tests read it afterwards to see whether a controller has
	// turned the light into a dynamic one.
	PointLight *NewStaticPointLight(const ColorRGB& color, const Point3D& position)
	{
		PointLight *light = KzTest::Placed(new PointLight(color, 10.0F), position);
		light->GetObject()->SetLightFlags(kLightStatic);
		return (light);
	}

	// The cast is unchecked, so the light passed in has to be a point light.
	const PointLightObject *GetPointObject(const Light *light)
	{
		return (static_cast<const PointLightObject *>(light->GetObject()));
	}

	bool Asleep(const Controller *controller)
	{
		return ((controller->GetControllerFlags() & Controller::kControllerAsleep) != 0);
	}

	bool Disabled(const Node *node)
	{
		return ((node->GetNodeFlags() & Node::kNodeDisabled) != 0);
	}

	// The controller written and read back into a new one of its kind, the data cut to size bytes when given.
	template <class type> std::unique_ptr<type> Reread(const type *controller, EngineResult *result = nullptr, uint32 size = ~0U)
	{
		std::vector<uint8> bytes = KzTest::PackBytes(controller);
		// The default of ~0U is larger than any packed length here and so means all the bytes. A
		// smaller size cuts the tail off to imitate incomplete data.
		uint32 length = std::min(size, (uint32) bytes.size());
		// Reading starts after the first four packed bytes. Since size counts those four as well,
		// it must not be less than 4, or the unsigned subtraction would wrap.
		Unpacker data(bytes.data() + 4, length - 4, kPackNativeOrder, 0);
		auto copy = std::make_unique<type>();
		copy->Unpack(data, 0);
		if (result)
		{
			*result = data.GetResult();
		}

		return (copy);
	}

	// A material with a diffuse and an emission colour, and an emission map when asked.
	MaterialObject *NewMaterial(const ColorRGBA& diffuse, bool emissionMap)
	{
		MaterialObject *material = new MaterialObject;
		// The diffuse attribute takes the given colour, while emission starts black so that any
		// later glow must come from a controller.
		material->AddAttribute(new DiffuseAttribute(diffuse));
		material->AddAttribute(new EmissionAttribute(K::black));
		if (emissionMap)
		{
			material->AddAttribute(new EmissionMapAttribute);
		}

		return (material);
	}

	// Takes over the caller's reference to each material. Slots are filled in the order of the
	// list, after the count has made room for them.
	BoxGeometry *NewGeometry(const std::vector<MaterialObject *>& materials)
	{
		BoxGeometry *geometry = new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F));
		geometry->SetMaterialCount((int32) materials.size());
		for (int32 a = 0; a < (int32) materials.size(); a++)
		{
			geometry->SetMaterialObject(a, materials[a]);
			// The geometry holds its own reference by now, so dropping the creation reference
			// leaves the material to live as long as the geometry. A caller that needs it longer
			// adds a reference beforehand, as SkyScene does.
			materials[a]->Release();
		}

		return (geometry);
	}

	// The material must have an attribute of this type, because the lookup result is used
	// unchecked. The returned reference points into the attribute and is valid only while the
	// material keeps it.
	const ColorRGBA& AttributeColor(const MaterialObject *material, Type type)
	{
		return (static_cast<const ColorAttribute *>(material->FindAttribute(type))->GetAttributeColor());
	}
}

TEST_F(LightControllerTest, FlickerVariesBetweenHalfAndOneAndAHalfOfItsBaseColour)
{
	// The light's factor runs from 0.5 to 0.5 plus the intensity, so an intensity of 0.5 allows
	// 0.5 to 1.0 and an intensity of 1.0 allows 0.5 to 1.5.
	const float intensities[] = {0.05F, 0.5F, 1.0F};
	for (float intensity : intensities)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		PointLight *light = NewStaticPointLight(ColorRGB(1.0F, 0.5F, 0.25F), Point3D(1.0F, 2.0F, 3.0F));
		FlickerController *flicker = new FlickerController;
		flicker->SetFlickerIntensity(intensity);
		light->SetController(flicker);
		root->AppendSubnode(light);
		ASSERT_NO_FATAL_FAILURE(Load(root));

		const PointLightObject *object = GetPointObject(light);
		EXPECT_EQ(object->GetLightFlags(), uint32(kLightStaticRegions)) << "the static light becomes dynamic";
		EXPECT_FLOAT_EQ(object->GetCoreRadius(), 0.02F);
		EXPECT_EQ(flicker->GetBasePosition(), Point3D(1.0F, 2.0F, 3.0F));

		// The starting values lie outside the reachable range, so the first frame replaces both
		// low and high.
		float low = 10.0F, high = 0.0F, farthest = 0.0F;
		// 3000 frames of 16 ms are 48 seconds of game time, long enough for the random flicker to
		// come near both ends of its range.
		for (int frame = 0; frame < 3000; frame++)
		{
			Frame(16);
			// The base red is 1.0, so the red read here is the flicker factor itself.
			const ColorRGB& color = object->GetLightColor();
			low = std::min(low, color.red);
			high = std::max(high, color.red);
			// Green is half of red in the base colour; the ratio holding on each frame shows that
			// one factor scales the components and the hue does not drift.
			EXPECT_NEAR(color.green, color.red * 0.5F, 1e-5F);
			farthest = std::max(farthest, Magnitude(light->GetNodePosition() - flicker->GetBasePosition()));
		}

		EXPECT_GE(low, 0.5F) << intensity;
		// The lower end must be closely approached as well as respected: at intensity 1.0 the
		// lowest value has to fall under 0.55.
		EXPECT_LT(low, 0.5F + intensity * 0.05F) << "at rest the light is half its base colour";
		EXPECT_LE(high, 0.5F + intensity + 1e-5F) << intensity;
		// At intensity 0.5 the highest value has to pass 0.9 while staying within 1.0, so a
		// flicker that barely moves fails.
		EXPECT_GT(high, 0.5F + intensity * 0.8F) << intensity;
		// No amplitude was set, so this checks the default: the light strays at most 0.01 from its
		// base and uses more than half of that.
		EXPECT_LE(farthest, 0.01F + 1e-6F);
		EXPECT_GT(farthest, 0.005F);
	}
}

TEST_F(LightControllerTest, FlickerCapturesItsBaseOnceAndCopiesStartWithout)
{
	InfiniteZone *root = KzTest::NewRootZone();
	PointLight *light = NewStaticPointLight(ColorRGB(0.8F, 0.8F, 0.8F), Point3D(0.0F, 0.0F, 2.0F));
	FlickerController *flicker = new FlickerController;
	flicker->SetFlickerAmplitude(0.04F);
	light->SetController(flicker);
	root->AppendSubnode(light);
	ASSERT_NO_FATAL_FAILURE(Load(root));

	Frame(16);
	Frame(16);
	// Two frames have already moved and dimmed the light. Capturing again now would store that
	// displaced state as the base, and each further preprocess would let the light drift.
	flicker->Preprocess();
	EXPECT_EQ(flicker->GetBasePosition(), Point3D(0.0F, 0.0F, 2.0F));
	EXPECT_EQ(flicker->GetBaseColor(), ColorRGB(0.8F, 0.8F, 0.8F));

	std::unique_ptr<Controller> copy(flicker->Replicate());
	const FlickerController *flickerCopy = static_cast<const FlickerController *>(copy.get());
	EXPECT_EQ(flickerCopy->GetControllerType(), kControllerFlicker);
	// The copy has the parameters but no captured base, so it can take the base of whichever light
	// it is attached to.
	EXPECT_EQ(flickerCopy->GetFlickerFlags(), 0U);
	EXPECT_FLOAT_EQ(flickerCopy->GetFlickerAmplitude(), 0.04F);
	EXPECT_FLOAT_EQ(flickerCopy->GetFlickerIntensity(), 0.5F);
}

TEST_F(LightControllerTest, FlickerPacksItsBaseOnlyOnceCaptured)
{
	// Never attached to a light, so it has no base to pack and serves as the size to compare with
	// below.
	FlickerController fresh;
	fresh.SetFlickerIntensity(0.75F);
	std::unique_ptr<FlickerController> read = Reread(&fresh);
	EXPECT_FLOAT_EQ(read->GetFlickerIntensity(), 0.75F);
	EXPECT_EQ(read->GetFlickerFlags(), 0U);

	InfiniteZone *root = KzTest::NewRootZone();
	PointLight *light = NewStaticPointLight(ColorRGB(0.5F, 0.6F, 0.7F), Point3D(4.0F, 5.0F, 6.0F));
	FlickerController *flicker = new FlickerController;
	light->SetController(flicker);
	root->AppendSubnode(light);
	ASSERT_NO_FATAL_FAILURE(Load(root));

	// The base adds 32 bytes: a position and a colour of three floats each make 24, and the
	// chunk's type and size make 8.
	EXPECT_EQ(KzTest::PackBytes(flicker).size(), KzTest::PackBytes(&fresh).size() + 32) << "the 'data' chunk";
	read = Reread(flicker);
	EXPECT_EQ(read->GetFlickerFlags(), uint32(FlickerController::kFlickerBaseCaptured));
	EXPECT_EQ(read->GetBasePosition(), Point3D(4.0F, 5.0F, 6.0F));
	EXPECT_EQ(read->GetBaseColor(), ColorRGB(0.5F, 0.6F, 0.7F));

	// Cut inside the base values: the error stays and the light captures its base again rather than going dark.
	EngineResult result = kEngineOkay;
	// Cutting 20 bytes removes less than the 32 the base adds, so the chunk begins but its values
	// run out. The captured flag must stay clear then, or the half-read base would be used.
	read = Reread(flicker, &result, (uint32) KzTest::PackBytes(flicker).size() - 20);
	EXPECT_NE(result, kEngineOkay);
	EXPECT_EQ(read->GetFlickerFlags(), 0U);
}

TEST_F(LightControllerTest, TorchBuildsItsFireBesideTheLocatorAndFlickersAboutIt)
{
	InfiniteZone *root = KzTest::NewRootZone();
	Node *group = new Node;
	root->AppendSubnode(group);
	// The locator and the light are siblings in one group. The light stands 0.5 above the locator,
	// which is the light offset expected after loading.
	LocatorMarker *locator = KzTest::Placed(new LocatorMarker('fire'), Point3D(1.0F, 1.0F, 1.0F));
	group->AppendSubnode(locator);
	PointLight *light = NewStaticPointLight(ColorRGB(1.0F, 0.6F, 0.2F), Point3D(1.0F, 1.0F, 1.5F));
	TorchController *torch = new TorchController;
	torch->SetTorchScale(2.0F);
	light->SetController(torch);
	group->AppendSubnode(light);
	ASSERT_NO_FATAL_FAILURE(Load(root));

	ASSERT_EQ(torch->GetFireLocator(), locator);
	EXPECT_EQ(torch->GetLightOffset(), Vector3D(0.0F, 0.0F, 0.5F));
	EXPECT_FLOAT_EQ(GetPointObject(light)->GetCoreRadius(), 0.02F);

	// After the light: the flame (with the smoke), the heat shimmer and the flare, none of them saved.
	Node *fire = light->Next();
	// The torch adds its effects behind the light in the same group, so each is reached with Next
	// from the one before; the smoke is the exception, being a child of the fire.
	ASSERT_NE(fire, nullptr);
	ASSERT_EQ(fire->GetNodeType(), kNodeEffect);
	EXPECT_EQ(static_cast<Effect *>(fire)->GetEffectType(), uint32(kEffectFire));
	// With the locator at height 1.0 and a scale of 2, the flame sits 0.1 below it, the shimmer
	// 0.0625 above and the flare 0.25 above.
	EXPECT_EQ(fire->GetNodePosition(), Point3D(1.0F, 1.0F, 0.9F));
	const TestParticles *smoke = static_cast<const TestParticles *>(fire->GetFirstSubnode());
	ASSERT_NE(smoke, nullptr);
	EXPECT_EQ(smoke->GetParticleSystemType(), uint32('smok'));
	EXPECT_FLOAT_EQ(smoke->size, 1.0F);
	EXPECT_FLOAT_EQ(smoke->time, 3.0F);

	const TestParticles *shimmer = static_cast<const TestParticles *>(fire->Next());
	ASSERT_NE(shimmer, nullptr);
	EXPECT_EQ(shimmer->GetParticleSystemType(), uint32('heat'));
	EXPECT_FLOAT_EQ(shimmer->size, 0.5F);
	EXPECT_EQ(shimmer->GetNodePosition(), Point3D(1.0F, 1.0F, 1.0625F));

	const FlareEffect *flare = static_cast<const FlareEffect *>(shimmer->Next());
	ASSERT_NE(flare, nullptr);
	ASSERT_EQ(flare->GetEffectType(), uint32(kEffectFlare));
	EXPECT_EQ(flare->GetNodePosition(), Point3D(1.0F, 1.0F, 1.25F));
	EXPECT_EQ(flare->GetObject()->GetFlareColor(), ColorRGB(0.9F, 0.9F, 0.9F));
	EXPECT_FLOAT_EQ(flare->GetObject()->GetFlareRadius(), 1.0F);

	// The casts give the list a single element type, which the deduced initializer list needs. The
	// flag matters because the torch builds these nodes when it is preprocessed; saved ones would
	// come back beside the new ones.
	for (const Node *node : {static_cast<const Node *>(fire), static_cast<const Node *>(smoke), static_cast<const Node *>(shimmer), static_cast<const Node *>(flare)})
	{
		EXPECT_NE(node->GetNodeFlags() & Node::kNodeNonpersistent, 0U);
	}

	// Preprocessed again, it keeps the one fire it has.
	torch->Preprocess();
	// The flare was the last node built, so a second set of effects would show up behind it.
	EXPECT_EQ(flare->Next(), nullptr);

	float low = 10.0F, high = 0.0F, farthest = 0.0F;
	for (int frame = 0; frame < 2000; frame++)
	{
		Frame(16);
		float f = GetPointObject(light)->GetLightColor().red;
		low = std::min(low, f);
		high = std::max(high, f);
		// Distance is measured from the light's own starting place, not the locator's, since the
		// light flickers about the former.
		farthest = std::max(farthest, Magnitude(light->GetNodePosition() - Point3D(1.0F, 1.0F, 1.5F)));
	}

	EXPECT_GE(low, 0.5F);
	// The base red is 1.0 and the intensity was left at its default of 0.5, so the factor tops out
	// at 1.0.
	EXPECT_LE(high, 1.0F + 1e-5F);
	EXPECT_GT(high, 0.9F);
	EXPECT_LE(farthest, 0.01F + 1e-6F);
}

TEST_F(LightControllerTest, TorchWithoutAFireLocatorDoesNothing)
{
	InfiniteZone *root = KzTest::NewRootZone();
	// A locator of another type in the right place must not be taken for the fire locator.
	LocatorMarker *elsewhere = new LocatorMarker('lamp');
	root->AppendSubnode(elsewhere);
	PointLight *light = NewStaticPointLight(ColorRGB(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 1.0F));
	TorchController *torch = new TorchController;
	light->SetController(torch);
	root->AppendSubnode(light);
	ASSERT_NO_FATAL_FAILURE(Load(root));

	Frame(16);
	Frame(16);
	EXPECT_EQ(torch->GetFireLocator(), nullptr);
	EXPECT_EQ(light->Next(), nullptr);
	// The light is still static with its full colour after two frames, so without a locator the
	// torch does not even flicker as a plain flicker controller would.
	EXPECT_EQ(GetPointObject(light)->GetLightFlags(), uint32(kLightStatic));
	EXPECT_EQ(GetPointObject(light)->GetLightColor(), ColorRGB(1.0F, 1.0F, 1.0F));
	EXPECT_EQ(light->GetNodePosition(), Point3D(0.0F, 0.0F, 1.0F));

	// Packing keeps the scale and the captured place; a copy starts from the defaults.
	torch->SetTorchScale(3.0F);
	std::unique_ptr<TorchController> read = Reread(torch);
	EXPECT_FLOAT_EQ(read->GetTorchScale(), 3.0F);
	std::unique_ptr<Controller> copy(torch->Replicate());
	EXPECT_FLOAT_EQ(static_cast<TorchController *>(copy.get())->GetTorchScale(), 1.0F);
}

// Each controller's settings, applied to a new controller of its kind, give it the same packed data.
TEST_F(LightControllerTest, SettingsCarryEveryParameterToAnotherController)
{
	struct Case
	{
		const char								*name;
		// Whether Replicate carries the parameters over. It is false for the torch, whose copy
		// goes back to the default scale.
		bool									copyKeeps;
		// Returns a new controller that the caller owns. It is called twice per case, for a source
		// to configure and a target that starts from the defaults.
		std::function<Controller *(void)>		make;
		std::function<void (Controller *)>		configure;
	};

	const Case cases[] =
	{
		{"flicker", true, [] { return (new FlickerController); }, [](Controller *c)
			{
				static_cast<FlickerController *>(c)->SetFlickerIntensity(0.35F);
				static_cast<FlickerController *>(c)->SetFlickerAmplitude(0.02F);
			}},
		{"torch", false, [] { return (new TorchController); }, [](Controller *c) { static_cast<TorchController *>(c)->SetTorchScale(2.5F); }},
		{"material colour", true, [] { return (new MaterialColorController); }, [](Controller *c)
			{
				MaterialColorController *m = static_cast<MaterialColorController *>(c);
				m->SetAttributeType(kAttributeEmission);
				m->SetMinBrightness(0.25F);
				m->SetMapFlags(MaterialColorController::kMaterialColorEmissionMaps);
			}},
		{"blinker", true, [] { return (new BlinkController); }, [](Controller *c)
			{
				BlinkController *b = static_cast<BlinkController *>(c);
				b->SetBlinkTime(3);
				b->SetEnableTime(250);
				b->SetDisableTime(750);
				b->SetBlinkActive(1);
				EXPECT_TRUE(b->SetSoundName("sound/blink"));
			}},
		{"inactive blinker", true, [] { return (new BlinkController); }, [](Controller *c)
			{
				// The active flag is left off here, while the target is switched on below, so this
				// case tests that settings can also turn a blinker off.
				static_cast<BlinkController *>(c)->SetBlinkTime(-1);
				static_cast<BlinkController *>(c)->SetEnableTime(1);
			}}
	};

	for (const Case& c : cases)
	{
		std::unique_ptr<Controller> source(c.make());
		std::unique_ptr<Controller> target(c.make());
		c.configure(source.get());
		// CompareText is true for equal names. Without this step both blinkers would be inactive
		// from the start, and losing the active setting would go unnoticed.
		if (Text::CompareText(c.name, "inactive blinker"))
		{
			static_cast<BlinkController *>(target.get())->SetBlinkActive(1);
		}

		// Source and target must differ first; otherwise the equality after the settings are
		// applied would prove nothing.
		EXPECT_NE(KzTest::PackBytes(source.get()), KzTest::PackBytes(target.get())) << c.name;
		for (int32 a = 0; a < source->GetSettingCount(); a++)
		{
			// Each setting is a new object that belongs to the caller, and the target only reads
			// it during SetSetting.
			std::unique_ptr<Setting> setting(source->GetSetting(a));
			ASSERT_NE(setting, nullptr) << c.name << " " << a;
			target->SetSetting(setting.get());
		}

		// Comparing packed bytes covers each parameter that is saved, so a new one that is packed
		// but has no setting fails here once a case gives it a value.
		EXPECT_EQ(KzTest::PackBytes(source.get()), KzTest::PackBytes(target.get())) << c.name;
		std::unique_ptr<Controller> copy(source->Replicate());
		// The target equals the source by now. The comparison's result is itself compared with
		// copyKeeps, so a torch copy that kept its scale would fail too.
		EXPECT_EQ(KzTest::PackBytes(copy.get()) == KzTest::PackBytes(target.get()), c.copyKeeps) << c.name << " copy";
	}
}

TEST_F(LightControllerTest, MaterialColourFollowsTheLightLevelAboveItsMinimum)
{
	// The base colour's mean is 0.6; the minimum brightness 0.2.
	struct Case { float zoneLevel; float mean; };
	// The expected mean is the zone level held between the minimum 0.2 and the base mean 0.6: a
	// level of 0.05 gives 0.2, 0.45 stays 0.45, and 0.95 gives 0.6.
	const Case cases[] = {{0.05F, 0.2F}, {0.2F, 0.2F}, {0.21F, 0.21F}, {0.45F, 0.45F}, {0.6F, 0.6F}, {0.95F, 0.6F}};

	MaterialObject *material = NewMaterial(ColorRGBA(0.3F, 0.6F, 0.9F, 1.0F), false);
	// This second material has no diffuse attribute, so the controller has to pass over it without
	// failing.
	MaterialObject *other = new MaterialObject;
	other->AddAttribute(new SpecularAttribute(K::white, 10.0F));
	InfiniteZone *root = KzTest::NewRootZone();
	BoxGeometry *geometry = NewGeometry({material, other});
	MaterialColorController *controller = new MaterialColorController;
	controller->SetMinBrightness(0.2F);
	geometry->SetController(controller);
	root->AppendSubnode(geometry);
	ASSERT_NO_FATAL_FAILURE(Load(root));
	EXPECT_EQ(controller->GetBaseColor(), ColorRGBA(0.3F, 0.6F, 0.9F, 1.0F));

	for (const Case& c : cases)
	{
		environment.zoneLevel = c.zoneLevel;
		// One frame per case is enough because the colour jumps to its new level and does not ease
		// toward it.
		Frame(16);
		const ColorRGBA& color = AttributeColor(material, kAttributeDiffuse);
		EXPECT_NEAR((color.red + color.green + color.blue) / 3.0F, c.mean, 1e-5F) << c.zoneLevel;
		// The base alpha is 1.0, so alpha shows the scale factor directly: a level of 0.45 gives
		// 0.45 / 0.6 = 0.75.
		EXPECT_NEAR(color.alpha, c.mean / 0.6F, 1e-5F) << "all four components are scaled";
		EXPECT_NEAR(color.blue, color.red * 3.0F, 1e-5F);
	}

	EXPECT_EQ(AttributeColor(other, kAttributeSpecular), ColorRGBA(K::white)) << "another attribute type is left alone";
}

TEST_F(LightControllerTest, MaterialColourWithoutItsAttributeOrWithABlackBaseChangesNothing)
{
	// A black base has a mean of zero, so there is no factor that could raise it to the minimum
	// brightness; it has to stay as it is, alpha included.
	MaterialObject *black = NewMaterial(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F), false);
	MaterialObject *plain = new MaterialObject;
	plain->AddAttribute(new DiffuseAttribute(ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F)));
	InfiniteZone *root = KzTest::NewRootZone();
	BoxGeometry *blackGeometry = NewGeometry({black});
	MaterialColorController *blackController = new MaterialColorController;
	blackController->SetMinBrightness(0.3F);
	blackGeometry->SetController(blackController);
	root->AppendSubnode(blackGeometry);
	BoxGeometry *plainGeometry = NewGeometry({plain});
	MaterialColorController *reflection = new MaterialColorController;
	// The material has only a diffuse attribute, so the controller finds nothing of its own type
	// and must not fall back on the diffuse colour.
	reflection->SetAttributeType(kAttributeReflection);
	plainGeometry->SetController(reflection);
	root->AppendSubnode(plainGeometry);
	ASSERT_NO_FATAL_FAILURE(Load(root));

	// This level is far below full brightness, so an ordinary diffuse material would visibly
	// change on the next frame.
	environment.zoneLevel = 0.1F;
	Frame(16);
	EXPECT_EQ(AttributeColor(black, kAttributeDiffuse), ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	EXPECT_EQ(AttributeColor(plain, kAttributeDiffuse), ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F));
}

TEST_F(LightControllerTest, EmissionMapsShineFromEightInTheEveningToHalfPastFive)
{
	// The clock in turn, and whether the mapped material shines afterwards.
	struct Case { int32 time; bool shining; };
	// The shining period crosses midnight and its edges are uneven: at exactly 20:00 the map is
	// still dark, and at exactly 5:30 it still shines. One second later each has switched. The
	// jump from noon to 21:00 shows that it can light up a second time.
	const Case cases[] =
	{
		{19 * kHour, false}, {20 * kHour, false}, {20 * kHour + 1000, true}, {23 * kHour, true}, {2 * kHour, true},
		{5 * kHour + 30 * 60000, true}, {5 * kHour + 30 * 60000 + 1000, false}, {12 * kHour, false}, {21 * kHour, true}
	};

	MaterialObject *mapped = NewMaterial(ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F), true);
	MaterialObject *unmapped = NewMaterial(ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F), false);
	InfiniteZone *root = KzTest::NewRootZone();
	BoxGeometry *geometry = NewGeometry({mapped, unmapped});
	MaterialColorController *controller = new MaterialColorController;
	controller->SetMapFlags(MaterialColorController::kMaterialColorEmissionMaps);
	geometry->SetController(controller);
	root->AppendSubnode(geometry);
	ASSERT_NO_FATAL_FAILURE(Load(root));

	for (const Case& c : cases)
	{
		environment.clockTime = c.time;
		Frame(16);
		EXPECT_EQ(controller->GetEmissionState(), c.shining) << c.time;
		EXPECT_EQ(AttributeColor(mapped, kAttributeEmission), (c.shining) ? ColorRGBA(K::white) : ColorRGBA(K::black)) << c.time;
		// Having an emission attribute is not enough; without an emission map the material stays
		// black even at night.
		EXPECT_EQ(AttributeColor(unmapped, kAttributeEmission), ColorRGBA(K::black)) << c.time;
	}
}

namespace
{
	// A sky dome geometry with its star and rain systems under a root zone, and a camera.
	struct SkyScene
	{
		// The nodes belong to the world once the root is loaded, so the scene never deletes them.
		// The material is the one thing it holds a reference to.
		InfiniteZone				*root;
		BoxGeometry					*dome;
		MaterialObject				*material;
		TestParticles				*stars;
		TestParticles				*rain;
		SkyDomeController			*controller;
		FrustumCamera				*camera;

		SkyScene()
		{
			root = KzTest::NewRootZone();
			material = NewMaterial(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), false);
			// NewGeometry gives up the creation reference, so the scene takes one of its own first
			// to keep reading the colours. The destructor releases it.
			material->AddReference();
			// The dome's height of -20 differs from the camera's 2, and the camera is away from
			// the origin, so following on each axis can be told apart.
			dome = KzTest::Placed(NewGeometry({material}), Point3D(0.0F, 0.0F, -20.0F));
			stars = new TestParticles('star');
			rain = new TestParticles('rain');
			dome->AppendSubnode(stars);
			dome->AppendSubnode(rain);
			controller = new SkyDomeController;
			dome->SetController(controller);
			root->AppendSubnode(dome);
			camera = KzTest::Placed(new FrustumCamera(2.0F, 1.0F), Point3D(30.0F, 40.0F, 2.0F));
			root->AppendSubnode(camera);
		}

		~SkyScene()
		{
			material->Release();
		}

		ColorRGBA Color(Type type) const
		{
			return (AttributeColor(material, type));
		}
	};
}

TEST_F(LightControllerTest, SkyDomeFollowsTheCameraAndShowsStarsInTheDark)
{
	SkyScene scene;
	ASSERT_NO_FATAL_FAILURE(Load(scene.root));
	world->SetCamera(scene.camera);
	EXPECT_NE(scene.dome->GetRenderableFlags() & 0x10, 0U);
	// The controller finds both systems by their type codes among the dome's children, which are
	// ordinary test particles here.
	ASSERT_EQ(scene.controller->GetStarSystem(), scene.stars);
	ASSERT_EQ(scene.controller->GetRainSystem(), scene.rain);

	// Sun brightness and whether the stars shine.
	struct Case { float sun; bool stars; };
	// The brightness goes down, up and down again, so the stars have to switch in both directions.
	// The threshold lies above 0.5 and not above 0.6.
	const Case cases[] = {{0.9F, false}, {0.5F, true}, {0.6F, false}, {0.1F, true}};

	Frame(16);
	for (const Case& c : cases)
	{
		environment.sunColor = ColorRGB(c.sun, c.sun, c.sun * 1.0F);
		Frame(16);
		// The dome's material is white, so its diffuse colour equals the sun colour exactly.
		EXPECT_EQ(scene.Color(kAttributeDiffuse), ColorRGBA(c.sun, c.sun, c.sun, 1.0F));
		EXPECT_EQ(Disabled(scene.stars), !c.stars) << c.sun;
		EXPECT_TRUE(Disabled(scene.rain));
	}

	world->Update();
	// The dome takes the camera's x and y but keeps its own height, so z is still -20.
	EXPECT_NEAR(scene.dome->GetWorldPosition().x, 30.0F, 1e-5F);
	EXPECT_NEAR(scene.dome->GetWorldPosition().y, 40.0F, 1e-5F);
	EXPECT_NEAR(scene.dome->GetWorldPosition().z, -20.0F, 1e-5F);
}

TEST_F(LightControllerTest, SkyDomeDarkensForTheRainAndBrightensAfterIt)
{
	SkyScene scene;
	ASSERT_NO_FATAL_FAILURE(Load(scene.root));
	environment.sunColor = ColorRGB(0.8F, 0.8F, 0.8F);
	// Deliberately different from the sun's 0.8: darkening starts from the sun's brightness, and
	// brightening ends at this target.
	environment.targetBrightness = 0.7F;
	Frame(16);
	EXPECT_TRUE(Disabled(scene.rain));

	// What the weather manager does when it switches to rain.
	SkyDomeController *dome = scene.controller;
	// Mode, phase, transition time and duration are all set before the next frame, which acts on
	// them together: it asks for the rain colour and moves the phase from begin to darken.
	dome->SetWeatherMode(SkyDomeController::kWeatherRain);
	dome->SetRainPhase(SkyDomeController::kRainPhaseBegin);
	dome->SetTransitionTime(2.0F);
	dome->SetRainDuration(30.0F);

	Frame(16);
	EXPECT_EQ(dome->GetRainPhase(), SkyDomeController::kRainPhaseDarken);
	EXPECT_EQ(environment.rainColorTimes, std::vector<float>{2000.0F});
	EXPECT_FLOAT_EQ(dome->GetSkyFactor(), 0.8F);

	// The rain factor rises by 0.25 a second toward 0.5; one frame may pass it by one step.
	const float step = 0.25F * 0.016F;
	// At 16 ms a step is 0.004, so reaching 0.5 takes about 125 frames. The highest value is
	// tracked because the factor may touch 0.504 before it is set back.
	float highest = 0.0F;
	int frames = 0;
	// The frame limit ends the loop if the phase never changes; the assertion after it then fails
	// and the test does not hang.
	while ((dome->GetRainPhase() == SkyDomeController::kRainPhaseDarken) && (frames++ < 1000))
	{
		// Read before the frame, so that the one frame in which the rain starts can be recognised.
		// The particles start when the factor reaches 0.25, halfway to its end value.
		bool started = !environment.rainStarts.empty();
		Frame(16);
		highest = std::max(highest, dome->GetRainFactor());
		if ((!started) && (!environment.rainStarts.empty()))
		{
			EXPECT_GE(dome->GetRainFactor(), 0.25F);
			EXPECT_LT(dome->GetRainFactor(), 0.25F + step * 1.01F);
		}
	}

	ASSERT_EQ(dome->GetRainPhase(), SkyDomeController::kRainPhaseRaining);
	// On entering the raining phase the factor is set to exactly 0.5 and the sky factor to zero,
	// whatever the last step overshot.
	EXPECT_FLOAT_EQ(dome->GetRainFactor(), 0.5F);
	EXPECT_EQ(dome->GetSkyFactor(), 0.0F);
	EXPECT_LE(highest, 0.5F + step * 1.01F);
	ASSERT_EQ(environment.rainStarts.size(), 1U);
	EXPECT_FLOAT_EQ(environment.rainStarts[0].duration, 30.0F);
	EXPECT_FLOAT_EQ(environment.rainStarts[0].fadeInTime, 1.0F);
	EXPECT_FLOAT_EQ(environment.rainStarts[0].fadeOutTime, 1.5F);
	EXPECT_FALSE(Disabled(scene.rain));
	EXPECT_TRUE(Disabled(scene.stars));

	const ColorRGB& rainColor = environment.rainColor;
	EXPECT_EQ(scene.Color(kAttributeDiffuse), ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	// Rain light goes into the emission colour, scaled by the rain factor: (0.2, 0.3, 0.4) * 0.5
	// gives (0.1, 0.15, 0.2). The diffuse part is black because the sky factor is zero.
	EXPECT_EQ(scene.Color(kAttributeEmission), ColorRGBA(rainColor * 0.5F, 1.0F));

	// Rain that is merely running must not change the phase; the dome waits for the fade-out
	// before it brightens.
	environment.rainState = kRainStateRunning;
	Frame(16);
	EXPECT_EQ(dome->GetRainPhase(), SkyDomeController::kRainPhaseRaining);

	environment.rainState = kRainStateFadeOut;
	Frame(16);
	EXPECT_EQ(dome->GetRainPhase(), SkyDomeController::kRainPhaseBrighten);
	EXPECT_EQ(environment.daylightColorTimes, std::vector<float>{2000.0F});

	frames = 0;
	// The loop ends when the controller itself goes back to clear weather. The rain factor must
	// not climb above 0.5 again on the way.
	while ((dome->GetWeatherMode() == SkyDomeController::kWeatherRain) && (frames++ < 1000))
	{
		Frame(16);
		EXPECT_LE(dome->GetRainFactor(), 0.5F);
	}

	EXPECT_EQ(dome->GetWeatherMode(), SkyDomeController::kWeatherClear);
	EXPECT_EQ(dome->GetRainFactor(), 0.0F);
	EXPECT_FLOAT_EQ(dome->GetSkyFactor(), 0.7F);
	// 100 frames are 1.6 seconds; the full transition of 2 seconds takes about 125.
	EXPECT_GT(frames, 100) << "the sky takes the transition time to brighten";
	EXPECT_EQ(scene.Color(kAttributeEmission), ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));

	environment.rainState = kRainStateOff;
	Frame(16);
	// The dome shows the sun's 0.8 again and not the 0.7 it brightened to, so clear weather
	// follows the sun directly.
	EXPECT_EQ(scene.Color(kAttributeDiffuse), ColorRGBA(0.8F, 0.8F, 0.8F, 1.0F)) << "clear weather again";
	EXPECT_TRUE(Disabled(scene.rain));
}

namespace
{
	// A blinker on a group that names a lamp and a sound source through its connectors.
	struct BlinkScene
	{
		InfiniteZone			*root;
		Node					*group;
		Node					*lamp;
		OmniSource				*source;
		BlinkController			*controller;

		// The callback runs after the default times are set and before the controller is attached,
		// so a test can override the times and have its settings in place when the world loads.
		explicit BlinkScene(const std::function<void (BlinkController *)>& configure)
		{
			root = KzTest::NewRootZone();
			group = new Node;
			lamp = new Node;
			source = new OmniSource;
			root->AppendSubnode(group);
			root->AppendSubnode(lamp);
			root->AppendSubnode(source);
			// The blinker shows and hides this lamp together with its own group. The sound source
			// named by the other connector is never disabled.
			group->AddConnector(new Connector('LAMP', Connector::kAnyType, lamp));
			group->AddConnector(new Connector('SORC', Connector::kAnyType, source));
			controller = new BlinkController;
			controller->SetEnableTime(300);
			controller->SetDisableTime(500);
			configure(controller);
			group->SetController(controller);
		}
	};
}

TEST_F(LightControllerTest, BlinkerAlternatesUntilStopped)
{
	BlinkScene scene([](BlinkController *) {});
	ASSERT_NO_FATAL_FAILURE(Load(scene.root));
	BlinkController *blinker = scene.controller;
	// A blinker loaded inactive sleeps with its group and lamp hidden until a start message
	// arrives.
	EXPECT_TRUE(Asleep(blinker));
	EXPECT_TRUE(Disabled(scene.group));
	EXPECT_TRUE(Disabled(scene.lamp));
	EXPECT_FALSE(Disabled(scene.source));

	environment.blinkerState = 2;
	Send(blinker, BlinkController::kBlinkMessageStart);
	EXPECT_EQ(blinker->GetBlinkActive(), 1);
	EXPECT_FALSE(Asleep(blinker));

	// Hidden for 500 ms, shown for 300 ms, in frames of 100 ms.
	std::string seen;
	for (int frame = 0; frame < 20; frame++)
	{
		Frame(100);
		seen += (Disabled(scene.group)) ? 'h' : 'S';
		EXPECT_EQ(Disabled(scene.lamp), Disabled(scene.group));
		EXPECT_FALSE(Disabled(scene.source));
	}

	// A phase ends on the frame after its time has run out, and that frame already shows the next
	// one. So 300 ms covers four frames of 100 ms and 500 ms covers six. The first hidden phase
	// has only five because it began with the message, before any frame.
	EXPECT_EQ(seen, "hhhhhSSSShhhhhhSSSSh");
	// Blinker state 2 lights icon 1. It goes on as each shown phase starts and off as each hidden
	// one starts, and 20 frames hold two of each.
	const std::vector<std::pair<int32, bool>> icons = {{1, true}, {1, false}, {1, true}, {1, false}};
	EXPECT_EQ(environment.icons, icons);

	environment.icons.clear();
	Send(blinker, BlinkController::kBlinkMessageStop);
	// Stopping switches off all three icons, not just the lit one, so it does not matter if the
	// blinker state changed in between.
	const std::vector<std::pair<int32, bool>> off = {{0, false}, {1, false}, {2, false}};
	EXPECT_EQ(environment.icons, off);
	EXPECT_EQ(blinker->GetBlinkActive(), 0);
	EXPECT_TRUE(Asleep(blinker));
	EXPECT_TRUE(Disabled(scene.group));
	// The countdown is back at the full disable time, so the next start begins with a whole hidden
	// phase.
	EXPECT_EQ(blinker->GetPhaseCountdown(), 500);

	// A second stop finds it inactive and does nothing.
	environment.icons.clear();
	Send(blinker, BlinkController::kBlinkMessageStop);
	EXPECT_TRUE(environment.icons.empty());
}

TEST_F(LightControllerTest, BlinkerWithATimeStopsItselfAndItsIconShowsTheBlinkerState)
{
	// The local player's blinker state and the icon it lights.
	struct Case { int32 state; int32 icon; };
	// States 1 and 2 light icons 0 and 1; both 0 and 3 light icon 2, which stands for any other
	// state tried here.
	const Case cases[] = {{1, 0}, {2, 1}, {0, 2}, {3, 2}};

	for (const Case& c : cases)
	{
		// The blink time is in seconds while the phase times are in milliseconds, so 3 means the
		// 30 frames of 100 ms run below.
		BlinkScene scene([](BlinkController *b) { b->SetBlinkTime(3); });
		ASSERT_NO_FATAL_FAILURE(Load(scene.root));
		BlinkController *blinker = scene.controller;
		environment.blinkerState = c.state;
		environment.icons.clear();
		Send(blinker, BlinkController::kBlinkMessageStart);

		for (int frame = 0; frame < 30; frame++)
		{
			Frame(100);
		}

		EXPECT_FALSE(Asleep(blinker)) << "3 s have not passed at the start of the last frame";
		ASSERT_FALSE(environment.icons.empty());
		EXPECT_EQ(environment.icons[0], (std::pair<int32, bool>(c.icon, true))) << c.state;

		environment.icons.clear();
		// The thirty-first frame finds the 3 seconds used up and stops the blinker just as a stop
		// message would, with the group hidden and all three icons off.
		Frame(100);
		EXPECT_TRUE(Asleep(blinker));
		EXPECT_TRUE(Disabled(scene.group));
		const std::vector<std::pair<int32, bool>> off = {{0, false}, {1, false}, {2, false}};
		EXPECT_EQ(environment.icons, off);
	}
}

TEST_F(LightControllerTest, BlinkerBuildsItsLoopingSoundAndLoadsActive)
{
	BlinkScene scene([](BlinkController *b)
	{
		EXPECT_TRUE(b->SetSoundName("sound/blink"));
		b->SetBlinkActive(1);
	});

	ASSERT_NO_FATAL_FAILURE(Load(scene.root));
	BlinkController *blinker = scene.controller;
	// The scene gives the group no children, so its first subnode can only be the source that the
	// blinker built.
	const OmniSource *sound = static_cast<const OmniSource *>(scene.group->GetFirstSubnode());
	ASSERT_NE(sound, nullptr);
	ASSERT_EQ(sound->GetNodeType(), kNodeSource);
	EXPECT_NE(sound->GetNodeFlags() & Node::kNodeNonpersistent, 0U);
	const OmniSourceObject *object = sound->GetObject();
	// Of these three flags only looping may be set, so the sound has neither Doppler shift nor
	// distance attenuation.
	EXPECT_EQ(object->GetSourceFlags() & (kSourceLoop | kSourceDoppler | kSourceDistance), uint32(kSourceLoop));
	EXPECT_EQ(object->GetSoundGroup(), uint32('efct'));

	// Loaded active, it blinks at once with its sound.
	EXPECT_FALSE(Asleep(blinker));
	EXPECT_NE(sound->GetSourceState() & kSourceStatePlaying, 0U);

	// Stopping and starting act on the same source, so the sound is not rebuilt for each start.
	Send(blinker, BlinkController::kBlinkMessageStop);
	EXPECT_EQ(sound->GetSourceState() & kSourceStatePlaying, 0U);
	Send(blinker, BlinkController::kBlinkMessageStart);
	EXPECT_NE(sound->GetSourceState() & kSourceStatePlaying, 0U);

	// A copy has the name but no source of its own.
	std::unique_ptr<Controller> copy(blinker->Replicate());
	EXPECT_STREQ(static_cast<BlinkController *>(copy.get())->GetSoundName(), "sound/blink");
}

TEST_F(LightControllerTest, BlinkerRefusesASoundNameThatLeavesItsFolder)
{
	BlinkController blinker;
	EXPECT_FALSE(blinker.SetSoundName("../secret"));
	EXPECT_FALSE(blinker.SetSoundName("/etc/passwd"));
	EXPECT_STREQ(blinker.GetSoundName(), "");

	// The same name in packed data fails the data and is not taken.
	KzTest::PackedStream stream;
	// The first list, up to its terminator, is the part shared by controllers; the blinker's own
	// chunks follow it.
	stream.Chunk('INDX', 4).Word(3).Chunk('FLAG', 4).Word(0).Terminator();
	// Four words make up the 16 bytes. The second is the enable time, which the last check reads
	// back as 100.
	stream.Chunk('data', 16).Word(3).Word(100).Word(200).Word(1);
	stream.Chunk('soun', 16).Text("../secret").Terminator();
	Unpacker data = stream.Read();
	blinker.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kPackDataInvalid);
	EXPECT_STREQ(blinker.GetSoundName(), "");
	// The timing chunk came before the refused name, so its values are kept even though the data
	// as a whole is marked invalid.
	EXPECT_EQ(blinker.GetEnableTime(), 100);
}

// The controllers as the game application registers them, with its shipped names.
class LightControllerRegistrationTest : public KzTest::ShippedDataTest<>
{
};

TEST_F(LightControllerRegistrationTest, EachTypeIsOfferedOnlyForItsNodes)
{
	// Creating the application is what registers the controller types, so no lookup can come
	// before it.
	std::unique_ptr<GameApplication> application(GameApplication::New());
	ASSERT_NE(application, nullptr);

	// These nodes are never put in a world, so the test owns them and the pointers in the cases
	// are valid until it ends.
	std::unique_ptr<Node> plain(new Node);
	std::unique_ptr<Node> point(new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 5.0F));
	std::unique_ptr<Node> spot(new SpotLight(ColorRGB(1.0F, 1.0F, 1.0F), 5.0F, 1.0F, ""));
	std::unique_ptr<Node> sun(new InfiniteLight(ColorRGB(1.0F, 1.0F, 1.0F)));
	std::unique_ptr<Node> geometry(new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F)));

	struct Case { Type type; const Node *node; bool valid; };
	// A flicker is refused on spot and infinite lights as well as on plain nodes, so being some
	// kind of light is not enough. The sky dome and blinker are accepted on plain nodes too.
	const Case cases[] =
	{
		{kControllerFlicker, point.get(), true}, {kControllerFlicker, spot.get(), false}, {kControllerFlicker, sun.get(), false},
		{kControllerFlicker, plain.get(), false}, {kControllerTorch, point.get(), true}, {kControllerTorch, geometry.get(), false},
		{kControllerMaterialColor, geometry.get(), true}, {kControllerMaterialColor, point.get(), false},
		{kControllerSkyDome, plain.get(), true}, {kControllerSkyDome, geometry.get(), true},
		{kControllerBlink, plain.get(), true}, {kControllerBlink, spot.get(), true}
	};

	for (const Case& c : cases)
	{
		const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(c.type);
		ASSERT_NE(registration, nullptr);
		ASSERT_NE(registration->GetDisplayName(), nullptr);
		EXPECT_EQ(registration->ValidNode(c.node), c.valid) << c.type << " on " << c.node->GetNodeType();

		// The registration must build a controller that reports the type it was found under, or
		// saved data would come back as another kind.
		std::unique_ptr<Controller> controller(registration->Construct());
		EXPECT_EQ(controller->GetControllerType(), c.type);
	}

	EXPECT_STREQ(GetGameControllerString(kControllerFlicker, 'INTS'), "Flicker strength");
	// The third argument selects one choice within a setting, here an attribute type, and a name
	// for it must be present in the shipped strings.
	EXPECT_STRNE(GetGameControllerString(kControllerMaterialColor, 'TYPE', kAttributeRefraction), "<missing>");

	application.reset();
	// The registrations end with the application. The extra parentheses keep the comma between the
	// template arguments from splitting the macro's arguments.
	EXPECT_EQ((Registrable<Controller, ControllerRegistration>::FindRegistration(kControllerFlicker)), nullptr);
}
