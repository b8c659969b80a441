#include "effects/Effect.h"
#include "geometry/StencilShadow.h"
#include "support/MeshBuilder.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/ZoneObject.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace Kz;

namespace
{
	// Records what each light pass would draw lit.
	class LightWorld : public World
	{
		public:

			std::map<const Light *, std::set<const Renderable *>>	lit;
			std::map<const Light *, int>							passCount;

			explicit LightWorld(Zone *root) : World(root)
			{
			}

			void DrawLightRenderList(const Light *light, BorrowedList<Renderable> *list) override
			{
				passCount[light]++;
				for (const Renderable *renderable = list->First(); renderable; renderable = renderable->Next())
				{
					lit[light].insert(renderable);
				}
			}

			using World::CalculateNearRegion;
			using World::CalculateShadowRegion;
	};

	// An open world in one infinite zone: the camera at (0, 0, 2) looks along +x, boxes stand on the ground.
	struct LitScene
	{
		InfiniteZone				*root;
		FrustumCamera				*camera;
		std::unique_ptr<LightWorld>	world;

		LitScene()
		{
			root = new InfiniteZone;
			ZoneObject *object = new InfiniteZoneObject;
			root->SetObject(object);
			object->Release();

			camera = new FrustumCamera(2.0F, 0.75F);
			camera->SetNodePosition(Point3D(0.0F, 0.0F, 2.0F));
			camera->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
			root->AppendSubnode(camera);
		}

		// A unit box with planes and edges, its centre at (x, y, 0.5).
		MeshGeometry *AddBox(float x, float y, int32 levelCount = 1, Node *parent = nullptr)
		{
			MeshGeometry *mesh = new MeshGeometry;
			MeshGeometryObject *object = KzTest::NewBoxMeshObject(Vector3D(1.0F, 1.0F, 1.0F), levelCount);
			EXPECT_TRUE(KzTest::AddShadowArrays(object));
			object->SetGeometryFlags(object->GetGeometryFlags() | kGeometryShadowMapCaster);
			mesh->SetObject(object);
			object->Release();
			mesh->SetNodePosition(Point3D(x - 0.5F, y - 0.5F, 0.0F));
			((parent) ? parent : root)->AppendSubnode(mesh);
			return (mesh);
		}

		Light *AddLight(Light *light, const Point3D& position, uint32 flags = 0)
		{
			light->SetNodePosition(position);
			light->GetObject()->SetLightFlags(flags);
			root->AppendSubnode(light);
			return (light);
		}

		void Start(void)
		{
			world.reset(new LightWorld(root));
			ASSERT_EQ(world->Preprocess(), kEngineOkay);
			world->SetCamera(camera);
			world->SetMaxLightingDistance(80.0F);
			world->SetMaxShadowDistance(80.0F);
			world->SetMaxSoftShadowDistance(80.0F);

			// The camera takes the near depth the world gave it.
			camera->Invalidate();
			root->Update();
		}

		void Render(bool beginFrame = true)
		{
			world->lit.clear();
			world->passCount.clear();
			world->ResetWorldCounters();
			if (beginFrame)
			{
				world->BeginRendering();
			}

			world->Render();
		}

		bool Lit(const Light *light, const Geometry *geometry) const
		{
			auto found = world->lit.find(light);
			return ((found != world->lit.end()) && (found->second.count(geometry) != 0));
		}

		uint32 Casters(void) const
		{
			return (world->GetWorldCounter(kWorldCounterShadowCaster));
		}
	};

	const ColorRGB kWhite(1.0F, 1.0F, 1.0F);
}

TEST(WorldLightsTest, LightPassesStopAtTheHorizontalLightingDistance)
{
	LitScene scene;
	MeshGeometry *nearBox = scene.AddBox(50.0F, 0.0F);
	MeshGeometry *farBox = scene.AddBox(100.0F, 0.0F);

	// High above the far box: the height never counts, only the distance across the ground.
	Light *nearLamp = scene.AddLight(new PointLight(kWhite, 30.0F), Point3D(50.0F, 0.0F, 20.0F));
	Light *farLamp = scene.AddLight(new PointLight(kWhite, 30.0F), Point3D(100.0F, 0.0F, 20.0F));
	ASSERT_NO_FATAL_FAILURE(scene.Start());
	scene.Render();

	EXPECT_EQ(scene.world->GetWorldCounter(kWorldCounterLight), 2U);
	EXPECT_TRUE(scene.Lit(nearLamp, nearBox));
	EXPECT_FALSE(scene.Lit(nearLamp, farBox));
	EXPECT_FALSE(scene.Lit(farLamp, farBox));
	EXPECT_FALSE(scene.Lit(farLamp, nearBox));

	// Nearer than the limit across the ground, the far box is lit however high its lamp hangs.
	scene.world->SetMaxLightingDistance(120.0F);
	scene.Render();
	EXPECT_TRUE(scene.Lit(farLamp, farBox));

	// Out of the lamp's range nothing is lit.
	EXPECT_FALSE(scene.Lit(nearLamp, farBox));
}

TEST(WorldLightsTest, ALightWithoutShadowsLightsButCastsNothing)
{
	LitScene scene;
	MeshGeometry *box = scene.AddBox(20.0F, 0.0F);
	Light *sun = scene.AddLight(new InfiniteLight(kWhite), Point3D(0.0F, 0.0F, 50.0F));
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	scene.Render();
	EXPECT_TRUE(scene.Lit(sun, box));
	EXPECT_EQ(scene.Casters(), 1U);

	// From straight above the top face is lit and its four edges are the silhouette.
	EXPECT_EQ(box->GetStencilShadow()->quadCount, 4);

	sun->GetObject()->SetLightFlags(kLightShadowInhibit);
	box->GetStencilShadow()->quadCount = 0;
	scene.Render();
	EXPECT_TRUE(scene.Lit(sun, box));
	EXPECT_EQ(scene.Casters(), 0U);
	EXPECT_EQ(box->GetStencilShadow()->quadCount, 0);
}

TEST(WorldLightsTest, ExcludedNodeAndItsModelNeitherCastNorReceive)
{
	LitScene scene;
	MeshGeometry *excluded = scene.AddBox(20.0F, 0.0F);
	MeshGeometry *part = scene.AddBox(20.0F, 2.0F, 1, excluded);
	MeshGeometry *other = scene.AddBox(20.0F, -2.0F);
	Light *lamp = scene.AddLight(new PointLight(kWhite, 30.0F), Point3D(20.0F, 0.0F, 10.0F));
	lamp->SetExcludedNode(excluded);
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	scene.Render();
	EXPECT_FALSE(scene.Lit(lamp, excluded));
	EXPECT_FALSE(scene.Lit(lamp, part));
	EXPECT_TRUE(scene.Lit(lamp, other));

	// Only the other box casts, and the excluded ones never built a shadow.
	EXPECT_EQ(scene.Casters(), 1U);
	EXPECT_EQ(excluded->GetShadowFrontArray(), nullptr);
	EXPECT_EQ(part->GetShadowFrontArray(), nullptr);
	EXPECT_NE(other->GetShadowFrontArray(), nullptr);
}

TEST(WorldLightsTest, ALightThatLightsNothingInViewCastsNothing)
{
	LitScene scene;

	// A box the view leaves out still casts, but only for a light that lights something the view shows.
	MeshGeometry *hidden = scene.AddBox(20.0F, 0.0F);
	hidden->SetExclusionFlags(kExcludeDirectView);
	MeshGeometry *seen = scene.AddBox(20.0F, 3.0F);
	seen->Disable();
	Light *lamp = scene.AddLight(new PointLight(kWhite, 30.0F), Point3D(20.0F, 0.0F, 10.0F));
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	scene.Render();
	EXPECT_EQ(scene.world->GetWorldCounter(kWorldCounterLight), 1U);
	EXPECT_EQ(scene.world->passCount[lamp], 0);
	EXPECT_EQ(scene.Casters(), 0U);

	seen->Enable();
	scene.Render();
	EXPECT_EQ(scene.world->passCount[lamp], 1);
	EXPECT_TRUE(scene.Lit(lamp, seen));
	EXPECT_FALSE(scene.Lit(lamp, hidden));
	EXPECT_EQ(scene.Casters(), 2U);
}

TEST(WorldLightsTest, ShadowMapOfADepthLightIsRenderedOncePerFrame)
{
	LitScene scene;
	MeshGeometry *box = scene.AddBox(20.0F, 0.0F);
	ShadowSpace *space = new ShadowSpace(Vector3D(60.0F, 20.0F, 20.0F));
	space->SetNodePosition(Point3D(0.0F, -10.0F, -1.0F));
	scene.root->AppendSubnode(space);

	// The depth light casts through its map only.
	DepthLight *light = static_cast<DepthLight *>(scene.AddLight(new DepthLight(kWhite), Point3D(20.0F, 0.0F, 30.0F), kLightShadowInhibit));
	light->GetShadowSpaceConnector()->SetTarget(space);
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	scene.Render();
	EXPECT_EQ(scene.world->GetShadowMapLight(), light);
	EXPECT_TRUE(scene.Lit(light, box));
	EXPECT_EQ(scene.Casters(), 1U);

	// A second view in the same frame reuses the map; the next frame renders it again.
	scene.Render(false);
	EXPECT_EQ(scene.Casters(), 0U);
	EXPECT_EQ(scene.world->passCount[light], 1);
	scene.Render();
	EXPECT_EQ(scene.Casters(), 1U);

	// The map's camera is gone again.
	EXPECT_EQ(light->GetFirstSubnode(), nullptr);
}

TEST(WorldLightsTest, CachedShadowIsRebuiltOnlyWhenTheLevelChanges)
{
	LitScene scene;
	MeshGeometry *box = scene.AddBox(5.0F, 0.0F, 2);
	Light *lamp = scene.AddLight(new PointLight(kWhite, 30.0F), Point3D(5.0F, 3.0F, 6.0F), kLightStatic);
	box->SetMinGeometryLevel(1);
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	scene.Render();
	ASSERT_EQ(box->GetGeometryLevel(), 1);
	LightStencilShadow *cached = box->GetStaticShadow(1);
	ASSERT_NE(cached, nullptr);
	EXPECT_EQ(cached->GetLight(), lamp);
	EXPECT_EQ(cached->GetVolumeLevel(), 1);
	int32 quads = cached->quadCount;
	EXPECT_GT(quads, 0);

	// Still at level 1: the silhouette is taken as it stands.
	cached->quadCount = 99;
	scene.Render();
	EXPECT_EQ(box->GetStaticShadow(1), cached);
	EXPECT_EQ(cached->quadCount, 99);

	// At level 0 it is built again.
	box->SetMinGeometryLevel(0);
	scene.Render();
	ASSERT_EQ(box->GetGeometryLevel(), 0);
	EXPECT_EQ(cached->GetVolumeLevel(), 0);
	EXPECT_EQ(cached->quadCount, quads);

	// A light without the static flag uses the geometry's own shadow.
	LitScene dynamicScene;
	MeshGeometry *dynamicBox = dynamicScene.AddBox(5.0F, 0.0F);
	dynamicScene.AddLight(new PointLight(kWhite, 30.0F), Point3D(5.0F, 3.0F, 6.0F));
	ASSERT_NO_FATAL_FAILURE(dynamicScene.Start());
	dynamicScene.Render();
	EXPECT_EQ(dynamicBox->GetStaticShadow(0), nullptr);
	EXPECT_EQ(dynamicBox->GetStaticShadow(1), nullptr);
	EXPECT_GT(dynamicBox->GetStencilShadow()->quadCount, 0);
}

// A cached volume counted by depth pass ends beyond the lamp's reach; once the camera stands in the box's shadow
// and the count goes by depth fail, it is built again reaching infinity, and back again when the camera leaves.
TEST(WorldLightsTest, CachedShadowTakesTheSidesItsCountingNeeds)
{
	LitScene scene;
	MeshGeometry *box = scene.AddBox(5.0F, 0.0F);
	scene.AddLight(new PointLight(kWhite, 30.0F), Point3D(5.0F, 3.0F, 6.0F), kLightStatic);
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	auto farEnds = [](const StencilShadow *shadow) -> std::set<float>
	{
		std::set<float> w;
		for (int32 q = 0; q < shadow->quadCount; q++)
		{
			w.insert(shadow->quadVertexArray[q * 4 + 2].w);
			w.insert(shadow->quadVertexArray[q * 4 + 3].w);
		}

		return (w);
	};

	scene.Render();
	LightStencilShadow *cached = box->GetStaticShadow(1);
	ASSERT_NE(cached, nullptr);
	ASSERT_GT(cached->quadCount, 0);
	EXPECT_TRUE(cached->finiteSides);
	EXPECT_EQ(farEnds(cached), std::set<float>({1.0F}));

	// Just behind the box, low: inside the volume.
	scene.camera->SetNodePosition(Point3D(5.0F, -0.7F, 0.3F));
	scene.camera->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
	scene.camera->Invalidate();
	scene.root->Update();
	scene.Render();
	EXPECT_EQ(box->GetStaticShadow(1), cached);
	EXPECT_FALSE(cached->finiteSides);
	EXPECT_EQ(farEnds(cached), std::set<float>({0.0F}));

	scene.camera->SetNodePosition(Point3D(0.0F, 0.0F, 2.0F));
	scene.camera->Invalidate();
	scene.root->Update();
	scene.Render();
	EXPECT_TRUE(cached->finiteSides);
	float reach = cached->finiteReach;
	EXPECT_GT(reach, 30.0F);

	// Far off, the camera would stand beyond the ends: they move out past it.
	scene.camera->SetNodePosition(Point3D(-60.0F, 0.0F, 2.0F));
	scene.camera->Invalidate();
	scene.root->Update();
	scene.Render();
	EXPECT_TRUE(cached->finiteSides);
	EXPECT_GT(cached->finiteReach, Magnitude(Point3D(5.0F, 3.0F, 6.0F) - Point3D(-60.0F, 0.0F, 2.0F)));
}

TEST(WorldLightsTest, CapturedShadowRegionsStayUntilDeleted)
{
	LitScene scene;
	scene.AddBox(20.0F, 0.0F);
	scene.AddLight(new InfiniteLight(kWhite), Point3D(0.0F, 0.0F, 50.0F));
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	scene.world->SetDebugFlags(kWorldDebugCapturedRegions);
	scene.Render();
	scene.world->EndRendering();
	EXPECT_EQ(scene.world->GetDebugFlags() & kWorldDebugCapturedRegions, 0U);
	EXPECT_EQ(scene.world->GetCapturedRegionList()->GetElementCount(), 1);

	// Later frames capture nothing more; the drawings stay until deleted.
	scene.Render();
	scene.world->EndRendering();
	EXPECT_EQ(scene.world->GetCapturedRegionList()->GetElementCount(), 1);
	scene.world->DeleteCapturedRegions();
	EXPECT_TRUE(scene.world->GetCapturedRegionList()->Empty());
}

TEST(WorldLightsTest, ShadowRegionHoldsEveryCasterBetweenTheLightAndTheView)
{
	LitScene scene;
	ASSERT_NO_FATAL_FAILURE(scene.Start());
	CameraRegion region(scene.camera, scene.root);
	scene.camera->BuildRegion(&region);

	// Points the view sees, and lights from every side: behind, ahead, above and beside the camera.
	const Point3D seen[4] = {{5.0F, 0.0F, 2.0F}, {20.0F, 3.0F, 1.0F}, {40.0F, -8.0F, 6.0F}, {10.0F, 2.0F, -1.0F}};
	const Vector4D light[6] =
	{
		{0.0F, 0.0F, 1.0F, 0.0F}, {-1.0F, 0.2F, 0.3F, 0.0F}, {0.6F, 0.8F, 0.0F, 0.0F},
		{30.0F, 10.0F, 8.0F, 1.0F}, {-10.0F, 0.0F, 3.0F, 1.0F}, {15.0F, -30.0F, 2.0F, 1.0F}
	};

	for (const Vector4D& l : light)
	{
		Region shadowRegion;
		LightWorld::CalculateShadowRegion(&region, (l.w == 0.0F) ? Vector4D(Normalize(l.GetVector3D()), 0.0F) : l, &shadowRegion);
		for (const Point3D& p : seen)
		{
			ASSERT_TRUE(region.SphereVisible(p, 0.0F));

			// A caster anywhere on the way from the seen point to the light shadows it.
			for (float t : {0.0F, 0.25F, 0.5F, 0.9F})
			{
				Point3D caster = (l.w == 0.0F) ? p + Normalize(l.GetVector3D()) * (t * 40.0F) : p + (l.GetPoint3D() - p) * t;
				EXPECT_TRUE(shadowRegion.SphereVisible(caster, 0.0F)) << l.x << " " << l.y << " " << l.z << " t " << t;
			}
		}

		// Nothing on the far side of the view from the light can shadow it.
		Point3D beyond = (l.w == 0.0F) ? Point3D(20.0F, 0.0F, 2.0F) - Normalize(l.GetVector3D()) * 200.0F : Point3D(20.0F, 0.0F, 2.0F) + (Point3D(20.0F, 0.0F, 2.0F) - l.GetPoint3D()) * 20.0F;
		if (!region.SphereVisible(beyond, 0.0F))
		{
			EXPECT_FALSE(shadowRegion.SphereVisible(beyond, 0.0F)) << l.x << " " << l.y << " " << l.z;
		}
	}
}

TEST(WorldLightsTest, NearRegionReachesFromTheNearPlaneTowardTheLight)
{
	LitScene scene;
	ASSERT_NO_FATAL_FAILURE(scene.Start());
	const Point3D& center = scene.camera->GetNearCenter();

	// A sun ahead of the camera: the prism from the near rectangle toward it.
	Region nearRegion;
	Vector3D sun = Normalize(Vector3D(1.0F, 0.0F, 1.0F));
	LightWorld::CalculateNearRegion(scene.camera, Vector4D(sun, 0.0F), &nearRegion);
	EXPECT_EQ(nearRegion.GetPlaneCount(), 5);
	EXPECT_TRUE(nearRegion.SphereVisible(center + sun * 30.0F, 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(center - sun * 30.0F, 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(center + Vector3D(0.0F, 20.0F, 0.0F) + sun * 30.0F, 0.0F));

	// A lamp behind the camera: the pyramid between the lamp and the near rectangle.
	Point3D lamp(-10.0F, 0.0F, 4.0F);
	LightWorld::CalculateNearRegion(scene.camera, Vector4D(lamp.x, lamp.y, lamp.z, 1.0F), &nearRegion);
	EXPECT_EQ(nearRegion.GetPlaneCount(), 6);
	EXPECT_TRUE(nearRegion.SphereVisible(center + (lamp - center) * 0.5F, 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(center + Vector3D(5.0F, 0.0F, 0.0F), 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(lamp + (lamp - center), 0.0F));
}

// A remote view is cut by its oblique clip plane inside the portal, not by its near plane: the near region
// reaches from the carried portal polygon toward the light, and the near rectangle takes its place only when the
// projection is not oblique.
TEST(WorldLightsTest, RemoteNearRegionReachesFromTheClippedPortalTowardTheLight)
{
	// The view carried 10 along x; the portal square lies in the plane z = 4 in front of the camera.
	Transform4D shift;
	shift.SetIdentity();
	shift.SetTranslation(10.0F, 0.0F, 0.0F);
	const Point3D portal[4] = {{-1.0F, 1.0F, 4.0F}, {1.0F, 1.0F, 4.0F}, {1.0F, -1.0F, 4.0F}, {-1.0F, -1.0F, 4.0F}};
	RemoteCamera camera(2.0F, 1.0F, shift, Vector4D(0.0F, 0.0F, -1.0F, 4.0F));
	RemoteCameraObject *object = static_cast<RemoteCameraObject *>(camera.GetObject());
	object->SetNearDepth(0.1F);
	object->SetProjectionFlags(kProjectionInfinite | kProjectionOblique);
	camera.Update();
	CameraRegion region(&camera, nullptr);
	ASSERT_TRUE(camera.BuildPortalRegion(portal, 4, &region));
	const Point3D& centroid = camera.GetPortalCentroid();
	const Point3D& nearCenter = camera.GetNearCenter();

	// A sun ahead and to the side: the prism from the carried portal toward it, beyond the clip plane. A point
	// just past the near rectangle lies on the camera's side of the clip plane and is left out.
	Region nearRegion;
	Vector3D sun = Normalize(Vector3D(0.5F, 0.0F, 1.0F));
	LightWorld::CalculateNearRegion(&camera, Vector4D(sun, 0.0F), &nearRegion);
	EXPECT_EQ(nearRegion.GetPlaneCount(), 5);
	EXPECT_TRUE(nearRegion.SphereVisible(centroid + sun * 3.0F, 0.0F));
	EXPECT_TRUE(nearRegion.SphereVisible(Point3D(10.9F, 0.9F, 4.0F) + sun * 10.0F, 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(centroid + Vector3D(0.0F, 2.0F, 0.0F) + sun * 3.0F, 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(nearCenter + sun * 0.5F, 0.0F));

	// A lamp behind the camera: the pyramid between the lamp and the portal polygon, clip plane and all.
	Point3D lamp(10.0F, 0.0F, -6.0F);
	LightWorld::CalculateNearRegion(&camera, Vector4D(lamp.x, lamp.y, lamp.z, 1.0F), &nearRegion);
	EXPECT_EQ(nearRegion.GetPlaneCount(), 6);
	EXPECT_TRUE(nearRegion.SphereVisible(Point3D(10.0F, 0.0F, -1.0F), 0.0F));
	EXPECT_TRUE(nearRegion.SphereVisible(Point3D(10.4F, -0.4F, 2.0F), 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(Point3D(10.0F, 0.0F, 6.0F), 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(Point3D(10.0F, 2.0F, 2.0F), 0.0F));

	// Without the oblique projection the near rectangle serves.
	object->SetProjectionFlags(kProjectionInfinite);
	LightWorld::CalculateNearRegion(&camera, Vector4D(sun, 0.0F), &nearRegion);
	EXPECT_TRUE(nearRegion.SphereVisible(nearCenter + sun * 0.5F, 0.0F));
	EXPECT_FALSE(nearRegion.SphereVisible(centroid + sun * 3.0F, 0.0F));
}

namespace
{
	// An effect of the given list with a bounding sphere of radius 0.5 around it and nothing to draw.
	class GlowBall : public Effect
	{
		public:

			explicit GlowBall(int32 listIndex = kEffectListLit) : Effect('TGLW', kRenderQuads, kRenderStateDepthTest)
			{
				SetRenderListIndex(listIndex);
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->center.Set(0.0F, 0.0F, 0.0F);
				sphere->radius = 0.5F;
				return (true);
			}
	};
}

TEST(WorldLightsTest, LitEffectsTakeTheLightsThatReachThem)
{
	LitScene scene;
	Effect *nearEffect = new GlowBall;
	nearEffect->SetNodePosition(Point3D(20.0F, 0.0F, 1.0F));
	scene.root->AppendSubnode(nearEffect);
	Effect *farEffect = new GlowBall;
	farEffect->SetNodePosition(Point3D(40.0F, 0.0F, 1.0F));
	scene.root->AppendSubnode(farEffect);
	Effect *lateEffect = new GlowBall(kEffectListLate);
	lateEffect->SetNodePosition(Point3D(20.0F, 1.0F, 1.0F));
	scene.root->AppendSubnode(lateEffect);
	Light *lamp = scene.AddLight(new PointLight(kWhite, 5.0F), Point3D(20.0F, 0.0F, 3.0F));
	Light *sun = scene.AddLight(new InfiniteLight(kWhite), Point3D(0.0F, 0.0F, 50.0F));
	ASSERT_NO_FATAL_FAILURE(scene.Start());

	scene.Render();
	auto litBy = [&](const Light *light, const Effect *effect) -> bool
	{
		auto found = scene.world->lit.find(light);
		return ((found != scene.world->lit.end()) && (found->second.count(effect->GetRenderable()) != 0));
	};

	EXPECT_TRUE(litBy(sun, nearEffect));
	EXPECT_TRUE(litBy(sun, farEffect));
	EXPECT_TRUE(litBy(lamp, nearEffect));
	EXPECT_FALSE(litBy(lamp, farEffect));

	// Only the lit list takes light.
	EXPECT_FALSE(litBy(sun, lateEffect));
	EXPECT_FALSE(litBy(lamp, lateEffect));
}
