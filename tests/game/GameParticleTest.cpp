/*
 * Steps the rain, smoke, shimmer and spray particle systems through simulated time and checks
 * particle counts, motion, colours, settings and packed form. A seen frame is a clock tick
 * followed by AnimateParticles; an unseen one is a tick followed by Move, with no rendering
 * between. Rain runs in a RainScene, whose Place must be called before the frames so that the
 * emitter, shelters and camera have current transforms. Smoke and shimmer run without a scene,
 * while the sprays need an emitter in an updated tree. Emission is partly random, so several
 * checks use ranges.
 */
#include "story/SmokeParticles.h"
#include "story/SprayParticles.h"

#include "effects/EffectFixture.h"
#include "effects/Emitter.h"
#include "geometry/PrimitiveGeometry.h"
#include "interface/Setting.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"

#include <cmath>
#include <set>

using namespace Kz;

namespace
{
	class GameParticleTest : public KzTest::EffectFixture
	{
		protected:

			// Frames in which the system counts as seen: its time since the last rendering stays 0.
			static void SeenFrames(ParticleSystem *system, int32 frames, int32 ms)
			{
				for (int32 a = 0; a < frames; a++)
				{
					// The clock moves first, so the very first frame already has elapsed time to
					// emit from.
					Tick(ms);
					system->AnimateParticles();
				}
			}
	};

	int32 CountParticles(const ParticleSystem *system)
	{
		int32 count = 0;
		for (const Particle *p = system->GetFirstParticle(); p; p = p->nextParticle)
		{
			count++;
		}

		return (count);
	}

	// A packer without a buffer just counts, so this gives the packed size without storing
	// anything.
	uint32 PackSize(const Packable *packable)
	{
		Packer measure;
		packable->Pack(measure, 0);
		return (measure.GetSize());
	}

	// A world with an emitter box above the origin and the system under test linked to it.
	struct RainScene
	{
		InfiniteZone			*root;
		// The world has the one owning pointer here. The others point into its tree and are valid
		// no longer than the scene.
		std::unique_ptr<World>	world;
		RainParticleSystem		*rain;
		FrustumCamera			*camera;

		RainScene(const Vector3D& emitterSize, const Point3D& emitterPosition)
		{
			root = KzTest::NewRootZone();
			BoxEmitter *emitter = KzTest::Placed(new BoxEmitter(emitterSize), emitterPosition);
			// The emitter is added before the rain, and the round-trip test depends on it: it
			// finds the rain as the node after the first subnode.
			root->AppendSubnode(emitter);
			rain = new RainParticleSystem;
			rain->SetEmitter(emitter);
			root->AppendSubnode(rain);
			camera = new FrustumCamera(2.0F, 0.75F);
			root->AppendSubnode(camera);
			world.reset(new World(root));
			// A constructor cannot use the ASSERT macros, which return from the function, so a
			// failure is recorded and construction goes on.
			EXPECT_EQ(world->Preprocess(), kEngineOkay);
			world->SetCamera(camera);
		}

		// This puts the box into the world but does not tell the rain about it; the caller passes
		// the result to the rain's own AddShelter. The box comes after the world's Preprocess, so
		// it is preprocessed by hand.
		Geometry *AddShelter(const Point3D& position, const Vector3D& size)
		{
			Geometry *box = KzTest::Placed(new BoxGeometry(size), position);
			root->AppendSubnode(box);
			box->Preprocess();
			return (box);
		}

		// The update covers the whole tree, so calling this after adding shelters brings their
		// transforms up to date along with the camera's.
		void Place(const Point3D& cameraPosition)
		{
			camera->SetNodePosition(cameraPosition);
			camera->Invalidate();
			root->Update();
		}
	};
}

TEST_F(GameParticleTest, RainIntensityFollowsItsStateMachine)
{
	struct Case
	{
		const char	*name;
		float		hold, rampUp, rampDown;
		int32		frames;				// of 100 ms
		int32		state;
		float		intensity;
	};

	// A negative hold never ends: 500 frames are 50 s and the rain still holds. In the last row
	// the 1 s hold uses up about ten of the 24 frames, and the ramp down is then near its middle.
	const Case cases[] =
	{
		{"ramping up, half way", 5.0F, 2.0F, 1.0F, 11, RainParticleSystem::kRainRampUp, 0.5F},
		{"ramped up, holding", 5.0F, 2.0F, 1.0F, 23, RainParticleSystem::kRainHold, 1.0F},
		{"held forever", -1.0F, 0.0F, 0.0F, 500, RainParticleSystem::kRainHold, 1.0F},
		{"zero ramps end in one step", 0.0F, 0.0F, 0.0F, 5, RainParticleSystem::kRainOff, 0.0F},
		{"ramping down", 1.0F, 0.0F, 2.0F, 24, RainParticleSystem::kRainRampDown, 0.5F}
	};

	for (const Case& c : cases)
	{
		RainScene scene(Vector3D(1.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F));
		scene.Place(Point3D(0.0F, 0.0F, 0.0F));
		RainParticleSystem *rain = scene.rain;
		rain->SetRainTimes(c.hold, c.rampUp, c.rampDown);
		rain->SetIntensityState(RainParticleSystem::kRainStart);
		SeenFrames(rain, c.frames, 100);
		EXPECT_EQ(rain->GetIntensityState(), c.state) << c.name;
		// A 100 ms frame moves a 2 s ramp by 0.05, so the tolerance allows for being one frame off
		// at a change of state.
		EXPECT_NEAR(rain->GetCurrentIntensity(), c.intensity, 0.06F) << c.name;
		// The node is disabled exactly when the rain is off, and enabled in the other states.
		EXPECT_EQ((rain->GetNodeFlags() & Node::kNodeDisabled) != 0, c.state == RainParticleSystem::kRainOff) << c.name;
	}
}

TEST_F(GameParticleTest, RainFallsUntilTheFloorAndStopsWhileUnseen)
{
	// 100 square metres at intensity 1: one drop per 10 ms.
	RainScene scene(Vector3D(10.0F, 10.0F, 1.0F), Point3D(0.0F, 0.0F, 10.0F));
	scene.Place(Point3D(50.0F, 50.0F, 0.0F));
	RainParticleSystem *rain = scene.rain;
	// In state 0 the ramps play no part, and the tests steer the rain by its target intensity
	// alone.
	rain->SetIntensityState(0);

	SeenFrames(rain, 1, 100);
	ASSERT_EQ(CountParticles(rain), 10);
	for (const Particle *p = rain->GetFirstParticle(); p; p = p->nextParticle)
	{
		// Drops start at the top of the box, 10 + 1, and are not moved in the frame that emits
		// them, even though it lasts 100 ms.
		EXPECT_FLOAT_EQ(p->position.z, 11.0F);
		EXPECT_LE(p->velocity.z, -0.04F);
		EXPECT_GE(p->velocity.z, -0.06F);
		EXPECT_GE(p->color.red, 0.25F);
		EXPECT_NEAR(p->color.alpha, 0.5F, 1.0e-6F);
	}

	// A drop falls 0.4 to 0.6 m in 10 ms: all are below the emitter's base within 30 ms of their start.
	rain->SetTargetIntensity(0.0F);
	// With a target of 0 no new drops join in. Even the slowest covers 3 * 0.4 = 1.2 m, more than
	// the 1 m from the top of the box to its base.
	SeenFrames(rain, 3, 10);
	EXPECT_EQ(CountParticles(rain), 0);

	// Unseen, neither the drops nor the state machine advance.
	rain->SetTargetIntensity(1.0F);
	SeenFrames(rain, 1, 10);
	ASSERT_EQ(CountParticles(rain), 1);
	Point3D before = rain->GetFirstParticle()->position;
	// Another seen frame of 10 ms would add a second drop and move the first. Calling Move without
	// a rendering must do neither.
	Tick(10);
	rain->Move();
	EXPECT_EQ(rain->GetInvisibleTime(), 10);
	EXPECT_EQ(rain->GetFirstParticle()->position, before);
	EXPECT_EQ(CountParticles(rain), 1);
}

TEST_F(GameParticleTest, SheltersCatchDropsOnlyNearTheCamera)
{
	struct Case
	{
		const char	*name;
		Point3D		camera;
		int32		shelters;
		int32		survivors;
	};

	const Case cases[] =
	{
		{"camera under the roof", Point3D(5.0F, 5.0F, 0.0F), 1, 0},
		{"overlapping roofs free each drop once", Point3D(5.0F, 5.0F, 0.0F), 2, 0},
		{"camera far away", Point3D(100.0F, 100.0F, 0.0F), 1, 10}
	};

	for (const Case& c : cases)
	{
		RainScene scene(Vector3D(10.0F, 10.0F, 1.0F), Point3D(0.0F, 0.0F, 10.0F));
		for (int32 a = 0; a < c.shelters; a++)
		{
			// The roofs span z 9 to 12 and 10 to 13, so a drop starting at 11 is inside both and
			// must still be freed just once.
			scene.rain->AddShelter(scene.AddShelter(Point3D(0.0F, 0.0F, 9.0F + (float) a), Vector3D(10.0F, 10.0F, 3.0F)));
		}

		scene.Place(c.camera);
		RainParticleSystem *rain = scene.rain;
		rain->SetIntensityState(0);
		SeenFrames(rain, 1, 100);
		rain->SetTargetIntensity(0.0F);
		// In 1 ms a drop falls at most 0.06 m, far from the emitter's base, so one that disappears
		// here was caught by a roof.
		SeenFrames(rain, 1, 1);
		EXPECT_EQ(CountParticles(rain), c.survivors) << c.name;

		// The pool hands every freed record out once more, never the same one twice.
		rain->SetTargetIntensity(1.0F);
		// With the camera far away the roofs catch nothing, so the new drops stay in the list to
		// be checked. A record freed twice could be handed out twice and would then fail the
		// insertion below.
		scene.Place(Point3D(100.0F, 100.0F, 0.0F));
		SeenFrames(rain, 1, 100);
		std::set<const Particle *> seen;
		for (const Particle *p = rain->GetFirstParticle(); p; p = p->nextParticle)
		{
			EXPECT_TRUE(seen.insert(p).second) << c.name;
		}
	}
}

TEST_F(GameParticleTest, ADeletedShelterCatchesNoMoreDrops)
{
	RainScene scene(Vector3D(10.0F, 10.0F, 1.0F), Point3D(0.0F, 0.0F, 10.0F));
	Geometry *roof = scene.AddShelter(Point3D(0.0F, 0.0F, 9.0F), Vector3D(10.0F, 10.0F, 3.0F));
	scene.rain->AddShelter(roof);
	// The rain is not told about the deletion. It must stop using the roof by itself, and all ten
	// drops survive where the camera would otherwise let the roof catch them.
	delete roof;

	scene.Place(Point3D(5.0F, 5.0F, 0.0F));
	RainParticleSystem *rain = scene.rain;
	rain->SetIntensityState(0);
	SeenFrames(rain, 1, 100);
	rain->SetTargetIntensity(0.0F);
	SeenFrames(rain, 1, 1);
	EXPECT_EQ(CountParticles(rain), 10);
}

TEST_F(GameParticleTest, OnlyBoxesShelter)
{
	// Locals are destroyed in reverse order, so the box goes away while the rain still has it
	// registered.
	RainParticleSystem rain;
	SphereGeometry sphere(Vector3D(1.0F, 1.0F, 1.0F));
	BoxGeometry box(Vector3D(1.0F, 1.0F, 1.0F));
	Node plain;
	rain.AddShelter(&sphere);
	rain.AddShelter(&plain);
	rain.AddShelter(nullptr);
	EXPECT_EQ(rain.GetShelterCount(), 0);
	rain.AddShelter(&box);
	EXPECT_EQ(rain.GetShelterCount(), 1);
}

TEST_F(GameParticleTest, RainSettingsAndPackedForm)
{
	// The type is registered for the length of this test, so that the round trip can build the
	// rain again from its packed type.
	GameParticleSystemReg<RainParticleSystem> registration('rain', "Rain");
	RainScene scene(Vector3D(10.0F, 10.0F, 1.0F), Point3D(0.0F, 0.0F, 10.0F));
	scene.Place(Point3D(50.0F, 50.0F, 0.0F));
	RainParticleSystem *rain = scene.rain;

	// Each drop is written as the 56-byte head and a zero word.
	rain->SetIntensityState(0);
	SeenFrames(rain, 1, 10);
	ASSERT_EQ(CountParticles(rain), 1);
	uint32 one = PackSize(rain);
	SeenFrames(rain, 1, 10);
	ASSERT_EQ(CountParticles(rain), 2);
	EXPECT_EQ(PackSize(rain) - one, 60U);

	// The rain's own category comes after those of its base classes, so it is the last one.
	int32 category = rain->GetCategoryCount() - 1;
	const char *title = nullptr;
	ASSERT_EQ(rain->GetCategoryType(category, &title), Type('rain'));
	ASSERT_EQ(rain->GetCategorySettingCount('rain'), 4);

	// A negative intensity is raised to 0, not stored as it is.
	TextSetting negative('INTS', "-3", "", 7);
	rain->SetCategorySetting('rain', &negative);
	EXPECT_EQ(rain->GetTargetIntensity(), 0.0F);
	TextSetting intensity('INTS', "2.5", "", 7);
	rain->SetCategorySetting('rain', &intensity);
	EXPECT_EQ(rain->GetTargetIntensity(), 2.5F);
	ColorSetting color('CMAX', ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F), "", "");
	rain->SetCategorySetting('rain', &color);
	std::unique_ptr<Setting> shown(rain->GetCategorySetting('rain', 1, 0));
	EXPECT_STREQ(static_cast<TextSetting *>(shown.get())->GetText(), "2.5");

	std::unique_ptr<Node> read = KzTest::RoundTrip(scene.root);
	ASSERT_TRUE(read);
	const RainParticleSystem *copy = static_cast<const RainParticleSystem *>(read->GetFirstSubnode()->Next());
	EXPECT_EQ(copy->GetTargetIntensity(), 2.5F);
	EXPECT_EQ(copy->GetMaxColor(), ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F));
	// The minimum colour was never set, so its default has to survive the trip unchanged.
	EXPECT_EQ(copy->GetMinColor(), ColorRGBA(0.25F, 0.75F, 1.0F, 0.5F));
	ASSERT_EQ(CountParticles(copy), 2);
	EXPECT_EQ(copy->GetLastParticle()->position, rain->GetLastParticle()->position);
	// The list is rebuilt while reading, and its last particle must end it.
	EXPECT_EQ(copy->GetLastParticle()->nextParticle, nullptr);
}

TEST_F(GameParticleTest, SmokePuffsComeAboutFiveTimesASecondAndFadeInAndOut)
{
	SmokeParticleSystem smoke;
	int32 emitted = 0;
	for (int32 frame = 0; frame < 2000; frame++)
	{
		int32 before = CountParticles(&smoke);
		SeenFrames(&smoke, 1, 10);
		int32 after = CountParticles(&smoke);
		EXPECT_LE(after - before, 1);
		// Puffs also die during the run, so the rises in the count are added up instead of reading
		// the count at the end.
		emitted += (after > before) ? after - before : 0;
	}

	// 20 s at 5 a second; puffs dying in the same frame only hide a few.
	EXPECT_GT(emitted, 80);
	EXPECT_LT(emitted, 125);

	struct Age { int32 ms; float alpha; };
	// The alpha climbs by 0.1 per 100 ms and stops at 0.5. On the way down, 0.375 at 1500 ms and
	// 0.05 at 2800 ms are 0.025 per 100 ms apart. Ages must be multiples of 100, as they are
	// stepped in 100 ms frames.
	const Age ages[] = {{100, 0.1F}, {400, 0.4F}, {800, 0.5F}, {1100, 0.5F}, {1500, 0.375F}, {2800, 0.05F}};
	for (const Age& age : ages)
	{
		SmokeParticleSystem fresh;
		// One puff in 1000 s: the first comes at once and stays the only one while its alpha is
		// followed.
		fresh.SetPuffsPerSecond(0.001F);
		SeenFrames(&fresh, 1, 1);
		ASSERT_EQ(CountParticles(&fresh), 1);
		EXPECT_EQ(fresh.GetFirstParticle()->color.alpha, 0.0F);
		SeenFrames(&fresh, age.ms / 100, 100);
		EXPECT_NEAR(fresh.GetFirstParticle()->color.alpha, age.alpha, 1.0e-4F) << age.ms;
	}
}

TEST_F(GameParticleTest, UnseenSmokeDriftsOnWithoutNewPuffs)
{
	SmokeParticleSystem smoke;
	smoke.SetWind(100.0F, 0.0F);
	SeenFrames(&smoke, 1, 10);
	ASSERT_EQ(CountParticles(&smoke), 1);

	for (int32 a = 0; a < 100; a++)
	{
		Tick(10);
		smoke.Move();
	}

	// Emission stops after a second out of view; the first puffs drift with the wind.
	int32 count = CountParticles(&smoke);
	// Looked at before the next frames run, since a puff may die in them and its record be used
	// again.
	const Particle *first = smoke.GetFirstParticle();
	EXPECT_GT(first->velocity.x, 0.0F);
	EXPECT_GT(first->position.z, 0.0F);
	for (int32 a = 0; a < 50; a++)
	{
		Tick(10);
		smoke.Move();
	}

	// Another 500 ms would bring two or three puffs if emission were still running; here the count
	// may stay or fall.
	EXPECT_LE(CountParticles(&smoke), count);
}

TEST_F(GameParticleTest, SmokeSettingsAndPackedForm)
{
	GameParticleSystemReg<SmokeParticleSystem> registration('smok', "Smoke");
	InfiniteZone *root = KzTest::NewRootZone();
	std::unique_ptr<Node> owner(root);
	SmokeParticleSystem *smoke = new SmokeParticleSystem(1.5F, 4.0F);
	root->AppendSubnode(smoke);
	EXPECT_EQ(smoke->GetCategorySettingCount('smok'), 12);

	TextSetting negative('SPTP', "-2", "", 7);
	smoke->SetCategorySetting('smok', &negative);
	EXPECT_EQ(smoke->GetPuffsPerSecond(), 0.0F);
	TextSetting lifetime('PLTM', "2500.9", "", 7);
	smoke->SetCategorySetting('smok', &lifetime);
	// The lifetime is whole milliseconds, and the fraction is dropped.
	EXPECT_EQ(smoke->GetParticleLifetime(), 2500);

	// No puffs at a rate of 0, and nothing undefined either.
	SeenFrames(smoke, 10, 100);
	EXPECT_EQ(CountParticles(smoke), 0);

	BoundingSphere sphere;
	ASSERT_TRUE(smoke->CalculateBoundingSphere(&sphere));
	// The bounds enclose a cylinder of radius 1.5 and height 4: the centre is at half the height,
	// and the radius is the root of 1.5 * 1.5 + 2 * 2, which is 2.5.
	EXPECT_FLOAT_EQ(sphere.center.z, 2.0F);
	EXPECT_FLOAT_EQ(sphere.radius, 2.5F);

	std::unique_ptr<Node> read = KzTest::RoundTrip(root);
	ASSERT_TRUE(read);
	const SmokeParticleSystem *copy = static_cast<const SmokeParticleSystem *>(read->GetFirstSubnode());
	EXPECT_EQ(copy->GetSmokeRadius(), 1.5F);
	EXPECT_EQ(copy->GetSmokeHeight(), 4.0F);
	EXPECT_EQ(copy->GetParticleLifetime(), 2500);
	EXPECT_EQ(copy->GetPuffsPerSecond(), 0.0F);

	// A rate so small that its wait is beyond any integer, or endless: one puff, then none for a long time.
	for (float rate : {1.0e-30F, 1.0e-40F})
	{
		SmokeParticleSystem tiny;
		tiny.SetPuffsPerSecond(rate);
		SeenFrames(&tiny, 20, 100);
		EXPECT_EQ(CountParticles(&tiny), 1) << rate;
	}

	// A file whose rate is no number is damaged.
	smoke->SetPuffsPerSecond(std::nanf(""));
	std::vector<uint8> data(root->GetTreeSize(0));
	ASSERT_EQ(root->PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);
	EngineResult result = kEngineOkay;
	std::unique_ptr<Node> damaged(Node::UnpackTree(data.data(), (uint32) data.size(), 0, &result));
	EXPECT_NE(result, kEngineOkay);
	EXPECT_EQ(damaged, nullptr);
}

TEST_F(GameParticleTest, HeatShimmerPeaksHalfASecondBeforeItsEnd)
{
	HeatShimmerParticleSystem shimmer(0.5F, 2.0F);
	SeenFrames(&shimmer, 1, 1);
	ASSERT_EQ(CountParticles(&shimmer), 1);
	const Particle *first = shimmer.GetFirstParticle();
	// Particles start anywhere in a disc whose radius is the first constructor argument.
	float distance = std::sqrt(first->position.x * first->position.x + first->position.y * first->position.y);
	EXPECT_LE(distance, 0.5F + 1.0e-5F);

	// Remaining life 500 ms: (0.5 - 0.25) * 0.6.
	SeenFrames(&shimmer, 5, 100);
	EXPECT_NEAR(first->color.alpha, 0.15F, 1.0e-5F);
	// Half a second after its start the particle has risen at least 0.5 m, which is 1 m a second
	// or more.
	EXPECT_GE(first->position.z, 0.5F);
}

TEST_F(GameParticleTest, HeatShimmerSpinsBothWaysOverItsWholeRange)
{
	// Frames of 200 ms emit one particle each, which is the one with its whole life left.
	HeatShimmerParticleSystem shimmer(0.5F, 2.0F);
	int32 left = 0;
	int32 right = 0;
	int32 fast = 0;
	for (int32 frame = 0; frame < 200; frame++)
	{
		SeenFrames(&shimmer, 1, 200);
		for (const Particle *p = shimmer.GetFirstParticle(); p; p = p->nextParticle)
		{
			if (p->lifeTime == 1000)
			{
				// The spin rate is kept in an unsigned word, so it must be cast back to a signed
				// one before its direction shows.
				int32 rate = (int32) static_cast<const GameParticle *>(p)->extraWord;
				EXPECT_GE(rate, -60000);
				EXPECT_LT(rate, 60000);
				(rate < 0) ? left++ : right++;
				// Counts rates in the outer half of the range. An even spread puts about 100 of
				// the 200 there and 100 on each side, so a bound of 70 leaves room for chance.
				fast += ((rate < -30000) || (rate >= 30000));
			}
		}
	}

	EXPECT_EQ(left + right, 200);
	EXPECT_GT(left, 70);
	EXPECT_GT(right, 70);
	EXPECT_GT(fast, 70);
}

TEST_F(GameParticleTest, SprayEmitsByItsIntervalWithinItsCap)
{
	struct Case
	{
		const char	*name;
		bool		splash;
		int32		ms;
		int32		emitted;
		int32		kept;
	};

	// A trail particle takes 15 ms: 40 ms gives two and keeps 10. In 200 ms there would be 13, but
	// the cap stops at 10, and the time kept is still 200 - 13 * 15 = 5, so the surplus is dropped
	// instead of coming out in later frames.
	const Case cases[] =
	{
		{"trail 40 ms", false, 40, 2, 10},
		{"trail 200 ms", false, 200, 10, 5},
		{"splash 25 ms", true, 25, 0, 25},
		{"splash 200 ms", true, 200, 3, 20}
	};

	for (const Case& c : cases)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		std::unique_ptr<Node> owner(root);
		BoxEmitter *emitter = new BoxEmitter(Vector3D(1.0F, 1.0F, 1.0F));
		root->AppendSubnode(emitter);
		// The two arms have unrelated pointer types, so one is cast to the shared base to give the
		// expression a type.
		SprayParticleSystem *spray = (c.splash) ? static_cast<SprayParticleSystem *>(new SplashParticleSystem) : new TrailParticleSystem;
		spray->SetEmitter(emitter);
		root->AppendSubnode(spray);
		// Emission uses the emitter's place in the world, which is current only after the update.
		root->Update();

		SeenFrames(spray, 1, c.ms);
		EXPECT_EQ(CountParticles(spray), c.emitted) << c.name;
		EXPECT_EQ(spray->GetEmitAccumulator(), c.kept) << c.name;
	}
}

TEST_F(GameParticleTest, TrailFadesInAndNeedsAnEmitter)
{
	InfiniteZone *root = KzTest::NewRootZone();
	std::unique_ptr<Node> owner(root);
	BoxEmitter *emitter = new BoxEmitter(Vector3D(1.0F, 1.0F, 1.0F));
	root->AppendSubnode(emitter);
	TrailParticleSystem *trail = new TrailParticleSystem;
	trail->SetSprayColor(ColorRGBA(1.0F, 1.0F, 1.0F, 0.8F));
	root->AppendSubnode(trail);

	// Without an emitter nothing moves or starts.
	SeenFrames(trail, 1, 100);
	EXPECT_EQ(CountParticles(trail), 0);

	trail->SetEmitter(emitter);
	root->Update();
	// Exactly one trail interval, so a single particle starts and can be followed.
	SeenFrames(trail, 1, 15);
	ASSERT_EQ(CountParticles(trail), 1);
	Particle *first = trail->GetFirstParticle();
	EXPECT_EQ(first->color.alpha, 0.0F);
	EXPECT_GT(first->velocity.x, 0.0F);
	SeenFrames(trail, 1, 100);
	// Half of the spray colour's alpha of 0.8 after 100 ms and the whole of it after 200 ms. The
	// pointer stays good because the particle outlives both frames.
	EXPECT_NEAR(first->color.alpha, 0.4F, 1.0e-5F);
	SeenFrames(trail, 1, 100);
	EXPECT_NEAR(first->color.alpha, 0.8F, 1.0e-5F);
	EXPECT_LT(first->velocity.z, 0.0F);
}
