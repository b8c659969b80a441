#include "renderlist/WorldPicture.h"
#include "graphics/Attribute.h"
#include "support/MeshBuilder.h"
#include "world/Light.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Kz;
using namespace KzTest;

namespace
{
	uint32 Brightness(uint32 pixel)
	{
		return ((pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF));
	}

	MeshGeometry *NewShadowBox(const Vector3D& size, const Point3D& position, MaterialObject *material)
	{
		MeshGeometry *mesh = NewBoxMesh(size, position, material);
		GeometryObject *object = static_cast<GeometryObject *>(mesh->GetObject());
		EXPECT_TRUE(AddShadowArrays(object));
		object->SetGeometryFlags(object->GetGeometryFlags() | kGeometryShadowMapCaster);
		return (mesh);
	}

	// A white ground 20 m square with a box of 1 by 1 by 2 m standing on it at the origin, in dim ambient light,
	// and a camera above the ground at x = -8 looking down toward the box along +x.
	InfiniteZone *BuildYard(FrustumCamera **cameraResult)
	{
		InfiniteZone *root = new InfiniteZone;
		ZoneObject *rootObject = new InfiniteZoneObject;
		rootObject->SetAmbientColor(ColorRGBA(0.05F, 0.05F, 0.05F, 1.0F));
		root->SetObject(rootObject);
		rootObject->Release();

		MaterialObject *material = new MaterialObject;
		material->AddAttribute(new DiffuseAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
		root->AppendSubnode(NewShadowBox(Vector3D(20.0F, 20.0F, 0.2F), Point3D(-10.0F, -10.0F, -0.2F), material));
		root->AppendSubnode(NewShadowBox(Vector3D(1.0F, 1.0F, 2.0F), Point3D(0.0F, 0.0F, 0.0F), material));
		material->Release();

		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(Point3D(-8.0F, 0.5F, 10.0F));
		camera->LookInDirection(Vector3D(8.5F, 0.0F, -10.0F).Normalize());
		root->AppendSubnode(camera);
		*cameraResult = camera;
		return (root);
	}

	std::unique_ptr<World> StartYard(InfiniteZone *root, FrustumCamera *camera)
	{
		std::unique_ptr<World> world(new World(root));
		EXPECT_EQ(world->Preprocess(), kEngineOkay);
		world->SetCamera(camera);
		world->SetMaxLightingDistance(100.0F);
		world->SetMaxShadowDistance(100.0F);
		world->SetMaxSoftShadowDistance(100.0F);
		world->Update();
		return (world);
	}

	uint32 ReadBrightness(const Point& p)
	{
		uint32 pixel = 0;
		TheGraphicsMgr->ReadImageBuffer({p.x, p.y, p.x + 1, p.y + 1}, &pixel, 1, {0, 0});
		return (Brightness(pixel & 0xFFFFFF));
	}

	// The brightness at two window points in one frame.
	void RenderYard(World *world, const Point& p1, const Point& p2, uint32 *b1, uint32 *b2)
	{
		TheGraphicsMgr->BeginFrame();
		world->BeginRendering();
		world->Render();
		world->EndRendering();
		*b1 = ReadBrightness(p1);
		*b2 = ReadBrightness(p2);
		TheGraphicsMgr->EndFrame();
	}
}

// A box standing on a white ground under a point light: the ground behind the box, seen from the light, stays
// dark while ground a little farther from the light beside the box is lit; a light that casts no shadows
// lights both.
TEST_F(WorldPictureTest, PointLightCastsTheBoxsStencilShadowOnTheGround)
{
	FrustumCamera *camera;
	InfiniteZone *root = BuildYard(&camera);
	PointLight *lamp = new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 15.0F);
	lamp->SetNodePosition(Point3D(4.0F, 0.5F, 3.0F));
	root->AppendSubnode(lamp);
	std::unique_ptr<World> world = StartYard(root, camera);

	// The light's ray over the box's top edge meets the ground at x = -4: (-2, 0.5) lies in the shadow, and
	// (-2, 4) is in the open.
	for (bool shadows : {true, false})
	{
		lamp->GetObject()->SetLightFlags((shadows) ? 0 : kLightShadowInhibit);
		uint32 shaded, open;
		RenderYard(world.get(), Project(camera, Point3D(-2.0F, 0.5F, 0.0F)), Project(camera, Point3D(-2.0F, 4.0F, 0.0F)), &shaded, &open);
		EXPECT_GT(open, 120U);
		if (shadows)
		{
			EXPECT_LT(shaded, 60U);
		}
		else
		{
			EXPECT_GT(shaded, open);
		}
	}
}

// The same box under a depth light shining from above at 45 degrees from +x: the box's shadow in the light's
// shadow map darkens the ground from x = 0 to x = -2, and nothing beside it.
TEST_F(WorldPictureTest, DepthLightCastsTheBoxsShadowThroughItsShadowMap)
{
	FrustumCamera *camera;
	InfiniteZone *root = BuildYard(&camera);
	ShadowSpace *space = new ShadowSpace(Vector3D(20.0F, 20.0F, 6.0F));
	space->SetNodePosition(Point3D(-10.0F, -10.0F, -1.0F));
	root->AppendSubnode(space);

	const float h = 0.70710678F;
	DepthLight *sun = new DepthLight(ColorRGB(1.0F, 1.0F, 1.0F));
	sun->SetNodeTransform(Transform4D(Vector3D(h, 0.0F, -h), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(h, 0.0F, h), Point3D(5.0F, 0.5F, 5.0F)));
	sun->GetObject()->SetLightFlags(kLightShadowInhibit);
	sun->GetShadowSpaceConnector()->SetTarget(space);
	root->AppendSubnode(sun);
	std::unique_ptr<World> world = StartYard(root, camera);
	ASSERT_TRUE(TheGraphicsMgr->ShadowMapPresent());

	uint32 shaded, open;
	RenderYard(world.get(), Project(camera, Point3D(-1.0F, 0.5F, 0.0F)), Project(camera, Point3D(-1.0F, 4.0F, 0.0F)), &shaded, &open);
	EXPECT_EQ(world->GetShadowMapLight(), sun);
	EXPECT_GT(open, 120U);
	EXPECT_LT(shaded * 2, open);
}
