#include "renderlist/WorldPicture.h"
#include "effects/Cloth.h"
#include "effects/Effect.h"
#include "effects/FluidSurface.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/MeshBuilder.h"
#include "world/Path.h"
#include "world/Portal.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	struct Colored
	{
		const char		*name;
		Point3D			position;
		Vector4D		color;
	};

	// One box in each of three rooms in a row along x: the camera's room, the room behind the door ahead, and
	// a room ahead beyond that one which only a door on the north wall, out of sight, leads into.
	const Colored kBoxes[3] =
	{
		{"red, in the camera's room", Point3D(5.0F, 3.0F, 2.0F), Vector4D(1.0F, 0.0F, 0.0F, 1.0F)},
		{"green, through the door", Point3D(15.0F, 6.5F, 2.0F), Vector4D(0.0F, 1.0F, 0.0F, 1.0F)},
		{"blue, behind a door out of view", Point3D(25.0F, 4.5F, 2.0F), Vector4D(0.0F, 0.0F, 1.0F, 1.0F)}
	};

	const Point3D kCameraPosition(1.0F, 5.0F, 2.5F);

	InfiniteZone *BuildPictureWorld(void)
	{
		BoxZone *room[3];
		InfiniteZone *root = BuildSkyWorld(3, room);
		for (int32 a = 0; a < 3; a++)
		{
			MeshGeometry *box = NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), kBoxes[a].position - Vector3D(10.0F * (float) a, 0.0F, 0.0F));
			Paint(box, ConstVector4D{kBoxes[a].color.x, kBoxes[a].color.y, kBoxes[a].color.z, 1.0F});
			room[a]->AppendSubnode(box);
		}

		// The door ahead faces the camera's room; the north door faces back into it too.
		DirectPortal *ahead = new DirectPortal(Vector2D(6.0F, 6.0F));
		ahead->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(10.0F, 2.0F, 0.0F)));
		ahead->SetConnectedZone(room[1]);
		room[0]->AppendSubnode(ahead);

		DirectPortal *north = new DirectPortal(Vector2D(2.5F, 4.0F));
		north->SetNodeTransform(Facing(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, -1.0F, 0.0F), Point3D(0.5F, 10.0F, 1.0F)));
		north->SetConnectedZone(room[2]);
		room[0]->AppendSubnode(north);

		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(kCameraPosition);
		camera->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
		room[0]->AppendSubnode(camera);
		return (root);
	}

}

TEST_F(WorldPictureTest, LoadedWorldShowsWhatTheCameraSeesThroughPortals)
{
	World *world = SaveAndLoad(BuildPictureWorld(), "picture");
	ASSERT_TRUE(world);
	ASSERT_TRUE(world->GetSkyboxNode());
	FrustumCamera *camera = StartCamera(world);
	ASSERT_TRUE(camera);
	world->SetFinalColorTransform(ColorRGBA(1.0F, 0.0F, 0.0F, 0.0F), ColorRGBA(0.0F, 1.0F, 0.0F, 0.0F), ColorRGBA(0.0F, 0.0F, 1.0F, 0.0F), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	Node *root = world->GetRootNode();

	TheGraphicsMgr->BeginFrame();
	TheWorldMgr->RenderTask();

	// The frame's views are done, with the world's colour transform for post-processing.
	EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetNone);
	EXPECT_EQ(TheGraphicsMgr->GetFinalColorTransformForm(), 1);
	EXPECT_EQ(TheGraphicsMgr->GetFinalColorMatrix()[2], ColorRGBA(0.0F, 0.0F, 1.0F, 0.0F));

	// The boxes the camera reaches show their colours at their centres; the box of the room no visible portal
	// leads into is not drawn, and the sky shows where it would be.
	const Vector3D half(0.5F, 0.5F, 0.5F);
	for (int32 a = 0; a < 2; a++)
	{
		Point p = Project(camera, kBoxes[a].position + half);
		const ConstVector4D color = {kBoxes[a].color.x, kBoxes[a].color.y, kBoxes[a].color.z, 1.0F};
		EXPECT_TRUE(Near(ReadWindowPixel(p), Lit(color))) << kBoxes[a].name << " " << std::hex << ReadWindowPixel(p);
	}

	Point hidden = Project(camera, kBoxes[2].position + half);
	ASSERT_GE(hidden.x, 0);
	ASSERT_LT(hidden.x, 640);
	EXPECT_TRUE(Near(ReadWindowPixel(hidden), kSkyColor[0])) << std::hex << ReadWindowPixel(hidden);
	EXPECT_TRUE(Near(ReadWindowPixel(Point{20, 20}), kSkyColor[0])) << std::hex << ReadWindowPixel(Point{20, 20});

	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 2U);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterDirectPortal), 1U);
	TheGraphicsMgr->EndFrame();

	// A door from the second room into the third one lets the view reach the blue box.
	Zone *second = static_cast<Zone *>(root->GetFirstSubnode()->Next()->Next());
	Zone *third = static_cast<Zone *>(second->Next());
	DirectPortal *door = new DirectPortal(Vector2D(6.0F, 6.0F));
	door->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(10.0F, 2.0F, 0.0F)));
	door->SetConnectedZone(third);
	second->AppendSubnode(door);
	door->Preprocess();
	TheWorldMgr->WorldTask();

	TheGraphicsMgr->BeginFrame();
	TheWorldMgr->RenderTask();
	const ConstVector4D blue = {0.0F, 0.0F, 1.0F, 1.0F};
	EXPECT_TRUE(Near(ReadWindowPixel(hidden), Lit(blue))) << std::hex << ReadWindowPixel(hidden);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 3U);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterDirectPortal), 2U);
	TheGraphicsMgr->EndFrame();
}

namespace
{
	Path MakePath(std::initializer_list<Point3D> points)
	{
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		const Point3D *previous = nullptr;
		for (const Point3D& point : points)
		{
			if (previous)
			{
				path.AppendComponent(new LinearPathComponent(*previous, point));
			}

			previous = &point;
		}

		return (path);
	}

	// Every kind of primitive, about a unit in size.
	std::vector<PrimitiveGeometry *> MakeEveryPrimitive(void)
	{
		Path line = MakePath({Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.0F)});
		Path square = MakePath({Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F)});
		Path profile = MakePath({Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F)});
		return (std::vector<PrimitiveGeometry *>
		{
			new PlateGeometry(Vector2D(1.0F, 1.0F)),
			new DiskGeometry(Vector2D(0.5F, 0.5F)),
			new HoleGeometry(Vector2D(0.25F, 0.25F), Vector2D(0.5F, 0.5F)),
			new AnnulusGeometry(Vector2D(0.25F, 0.25F), Vector2D(0.5F, 0.5F)),
			new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F)),
			new PyramidGeometry(Vector2D(1.0F, 1.0F), 1.0F),
			new CylinderGeometry(Vector2D(0.5F, 0.5F), 1.0F),
			new ConeGeometry(Vector2D(0.5F, 0.5F), 1.0F),
			new TruncatedConeGeometry(Vector2D(0.5F, 0.5F), 1.0F, 0.5F),
			new SphereGeometry(Vector3D(0.5F, 0.5F, 0.5F)),
			new DomeGeometry(Vector3D(0.5F, 0.5F, 0.5F)),
			new TorusGeometry(Vector2D(0.4F, 0.4F), 0.15F),
			new TubeGeometry(&line, Vector2D(0.3F, 0.3F)),
			new ExtrusionGeometry(&square, Vector2D(1.0F, 1.0F), 1.0F),
			new RevolutionGeometry(&profile, Vector2D(0.5F, 0.5F), 1.0F)
		});
	}

	// Fifteen colours apart from each other, from the sky's grey and from black.
	ConstVector4D PrimitiveColor(int32 index)
	{
		const float level[3] = {0.0F, 0.5F, 1.0F};
		int32 code = index + 1 + ((index >= 12) ? 1 : 0);
		return (ConstVector4D{level[code % 3], level[(code / 3) % 3], level[code / 9], 1.0F});
	}

	// The camera's room with a door into the room of the primitives, five by three on a wall facing the door.
	InfiniteZone *BuildPrimitiveWorld(void)
	{
		BoxZone *room[2];
		InfiniteZone *root = BuildSkyWorld(2, room);

		DirectPortal *door = new DirectPortal(Vector2D(6.0F, 9.0F));
		door->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(10.0F, 0.5F, 0.0F)));
		door->SetConnectedZone(room[1]);
		room[0]->AppendSubnode(door);

		// Each shape turned with its z axis toward the camera; its bounding sphere's centre on a grid point.
		std::vector<PrimitiveGeometry *> primitive = MakeEveryPrimitive();
		for (int32 index = 0; index < (int32) primitive.size(); index++)
		{
			PrimitiveGeometry *shape = primitive[index];
			Paint(shape, PrimitiveColor(index));

			BoundingSphere sphere;
			EXPECT_TRUE(shape->CalculateBoundingSphere(&sphere));
			Transform4D turn = Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));
			Point3D target(5.0F, 1.5F + 1.75F * (float) (index % 5), 1.2F + 1.8F * (float) (index / 5));
			turn.SetTranslation(target - (turn * sphere.center - Point3D(0.0F, 0.0F, 0.0F)));
			shape->SetNodeTransform(turn);
			room[1]->AppendSubnode(shape);
		}

		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(Point3D(1.0F, 5.0F, 3.0F));
		camera->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
		room[0]->AppendSubnode(camera);
		return (root);
	}
}

TEST_F(WorldPictureTest, EveryPrimitiveKindShowsWhereTheCameraSeesIt)
{
	World *world = SaveAndLoad(BuildPrimitiveWorld(), "primitives");
	ASSERT_TRUE(world);
	FrustumCamera *camera = StartCamera(world);
	ASSERT_TRUE(camera);

	std::vector<PrimitiveGeometry *> primitive;
	Node *root = world->GetRootNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeGeometry) && (static_cast<Geometry *>(node)->GetGeometryType() == kGeometryPrimitive))
		{
			primitive.push_back(static_cast<PrimitiveGeometry *>(node));
		}
	}

	ASSERT_EQ(primitive.size(), 15U);

	TheGraphicsMgr->BeginFrame();
	TheWorldMgr->RenderTask();
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 15U);
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterDirectPortal), 1U);

	// Each shape shows its colour at the middle of its largest triangle facing the camera.
	for (int32 index = 0; index < (int32) primitive.size(); index++)
	{
		const PrimitiveGeometry *shape = primitive[index];
		SCOPED_TRACE(index);
		const GeometryLevel *level = shape->GetGeometryObject()->GetGeometryLevel(0);
		const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		uint32 triangleCount = level->GetArrayDescriptor(kArrayTriangle)->elementCount;

		float bestArea = 0.0F;
		Point bestPixel = {0, 0};
		for (uint32 t = 0; t < triangleCount; t++)
		{
			Point3D corner[3];
			Point pixel[3];
			for (int32 k = 0; k < 3; k++)
			{
				corner[k] = shape->GetWorldTransform() * position[triangle[t * 3 + k]];
				pixel[k] = Project(camera, corner[k]);
			}

			Vector3D normal = Cross(corner[1] - corner[0], corner[2] - corner[0]);
			Point3D center = corner[0] + ((corner[1] - corner[0]) + (corner[2] - corner[0])) / 3.0F;
			float area = std::fabs((float) ((pixel[1].x - pixel[0].x) * (pixel[2].y - pixel[0].y) - (pixel[2].x - pixel[0].x) * (pixel[1].y - pixel[0].y)));
			if ((Dot(normal, camera->GetWorldPosition() - center) > 0.0F) && (area > bestArea))
			{
				bestArea = area;
				bestPixel = Project(camera, center);
			}
		}

		ASSERT_GT(bestArea, 8.0F);
		uint32 pixel = ReadWindowPixel(bestPixel);
		EXPECT_TRUE(Near(pixel, Lit(PrimitiveColor(index)))) << std::hex << pixel;
	}

	TheGraphicsMgr->EndFrame();
}

namespace
{
	const ConstVector4D kBoxRed = {1.0F, 0.0F, 0.0F, 1.0F};

	// One room under the sky with a red box straight ahead of its camera, four units away: the box's front face
	// fills about x 240 to 400 and y 160 to 320 of the window. The extra process goes into the box's graph.
	InfiniteZone *BuildBoxWorld(Process *extra = nullptr)
	{
		BoxZone *room[1];
		InfiniteZone *root = BuildSkyWorld(1, room);
		MeshGeometry *box = NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(5.0F, 4.5F, 2.0F));
		MaterialObject *material = NewColorMaterial(kBoxRed, extra);
		box->SetMaterialObject(0, material);
		material->Release();
		room[0]->AppendSubnode(box);

		FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
		camera->SetNodePosition(Point3D(1.0F, 5.0F, 2.5F));
		camera->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
		room[0]->AppendSubnode(camera);
		return (root);
	}
}

TEST_F(WorldPictureTest, WorldWithAnUnknownShaderProcessLoadsEverythingElse)
{
	// A material whose graph holds a process type this program does not register: the reader leaves the process
	// out, and the rest of the graph, the material and the world are kept.
	World *world = SaveAndLoad(BuildBoxWorld(new BrokenProcess), "unknown");
	ASSERT_TRUE(world);
	Zone *loadedRoom = static_cast<Zone *>(world->GetRootNode()->GetLastSubnode());
	Geometry *loadedBox = static_cast<Geometry *>(loadedRoom->GetFirstSubnode());
	ASSERT_EQ(loadedBox->GetNodeType(), kNodeGeometry);
	const MaterialObject *loadedMaterial = loadedBox->GetMaterialObject(0);
	ASSERT_TRUE(loadedMaterial);
	const ShaderAttribute *shader = static_cast<const ShaderAttribute *>(loadedMaterial->FindAttribute(kAttributeShader));
	ASSERT_TRUE(shader);
	EXPECT_EQ(shader->GetAmbientGraph()->GetNodeCount(), 3);

	FrustumCamera *loadedCamera = StartCamera(world);
	ASSERT_TRUE(loadedCamera);
	TheGraphicsMgr->BeginFrame();
	TheWorldMgr->RenderTask();
	Point p = Project(loadedCamera, Point3D(5.5F, 5.0F, 2.5F));
	EXPECT_TRUE(Near(ReadWindowPixel(p), Lit(kBoxRed))) << std::hex << ReadWindowPixel(p);
	TheGraphicsMgr->EndFrame();
}

namespace
{
	// A band across the view whose colour is the offset it adds to the distortion image: red 0.5 moves the image
	// lookup ten pixels to the right.
	class DistortionBand : public Effect
	{
		public:

			float				positions[12];
			MaterialObject		*material;

			// Across the view at x = 4, over z from 2.4 to 2.6.
			DistortionBand() : Effect('TDST', kRenderQuads, kRenderStateDepthTest | kRenderStateDepthWritesOff)
			{
				const float p[12] = {4.0F, 3.0F, 2.4F, 4.0F, 7.0F, 2.4F, 4.0F, 7.0F, 2.6F, 4.0F, 3.0F, 2.6F};
				memcpy(positions, p, sizeof(positions));

				material = new MaterialObject;
				ShaderAttribute *shader = new ShaderAttribute;
				GraphBuilder graph(shader->GetAmbientGraph());
				int color = graph.Color(0.5F, 0.0F, 0.0F, 0.0F);
				graph.Link(color, graph.Add('AMBT'), 0);
				graph.Link(color, graph.Add('ALFA'), 0, 'aaaa');
				material->AddAttribute(shader);

				Renderable *renderable = GetRenderable();
				renderable->SetVertexArray(kArrayPosition, positions, 3);
				renderable->SetVertexCount(4);
				renderable->SetAmbientBlendState(kBlendAdditive);
				renderable->GetFirstRenderSegment()->SetMaterialObjectPointer(&material);
				renderable->GetFirstRenderSegment()->SetSegmentFlags(kShaderFlagTwoSided);
				SetRenderListIndex(kEffectListDistortion);
				SetEffectFlags(kEffectConfined);
			}

			~DistortionBand() override
			{
				GetRenderable()->Detach();
				material->Release();
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->center.Set(4.0F, 5.0F, 2.5F);
				sphere->radius = 2.1F;
				return (true);
			}
	};
}

TEST_F(WorldPictureTest, MotionBlurSmearsAMovingBoxOnlyAlongItsMotionAndOnlyWhenOn)
{
	World *world = SaveAndLoad(BuildBoxWorld(), "moving");
	ASSERT_TRUE(world);
	Zone *loadedRoom = static_cast<Zone *>(world->GetRootNode()->GetLastSubnode());
	Geometry *loadedBox = static_cast<Geometry *>(loadedRoom->GetFirstSubnode());
	ASSERT_EQ(loadedBox->GetNodeType(), kNodeGeometry);
	FrustumCamera *loadedCamera = StartCamera(world);
	ASSERT_TRUE(loadedCamera);

	struct Look
	{
		const char		*label;
		const char		*option;
		bool			moved;
		bool			smeared;
	};

	const Look looks[] =
	{
		{"nothing moved", "1", false, false},
		{"moved, motion blur off", "0", true, false},
		{"moved, motion blur on", "1", true, true}
	};

	for (const Look& look : looks)
	{
		SetVariable("postMotionBlur", look.option);
		if ((look.moved) && (loadedBox->GetNodePosition().y == 4.5F))
		{
			// Ten pixels sideways on the screen since the previous frame.
			loadedBox->SetNodePosition(Point3D(5.0F, 4.5625F, 2.0F));
			loadedBox->Invalidate();
			TheWorldMgr->WorldTask();
		}

		TheGraphicsMgr->BeginFrame();
		TheWorldMgr->RenderTask();

		// Its edges along the motion take in the sky next to them; the edge across it keeps its colour.
		const Vector3D offset(0.0F, loadedBox->GetNodePosition().y - 4.5F, 0.0F);
		Point left = Project(loadedCamera, Point3D(5.0F, 5.5F, 2.5F) + offset);
		Point right = Project(loadedCamera, Point3D(5.0F, 4.5F, 2.5F) + offset);
		Point top = Project(loadedCamera, Point3D(5.0F, 5.0F, 3.0F) + offset);
		ASSERT_LT(left.x, right.x);
		Point nearLeft = {left.x + 3, left.y};
		Point nearRight = {right.x - 4, right.y};
		Point nearTop = {top.x, top.y + 3};
		Point center = {(left.x + right.x) / 2, left.y};
		for (const Point& p : {nearLeft, nearRight})
		{
			uint32 pixel = ReadWindowPixel(p);
			if (look.smeared)
			{
				EXPECT_GT((pixel >> 8) & 0xFF, 8U) << look.label << " " << std::hex << pixel;
			}
			else
			{
				EXPECT_TRUE(Near(pixel, Lit(kBoxRed))) << look.label << " " << std::hex << pixel;
			}
		}

		EXPECT_TRUE(Near(ReadWindowPixel(nearTop), Lit(kBoxRed))) << look.label << " " << std::hex << ReadWindowPixel(nearTop);
		EXPECT_TRUE(Near(ReadWindowPixel(center), Lit(kBoxRed))) << look.label << " " << std::hex << ReadWindowPixel(center);
		TheGraphicsMgr->EndFrame();
	}
}

TEST_F(WorldPictureTest, DistortionShiftsThePictureOnlyUnderADistortingEffectAndOnlyWhenOn)
{
	World *world = SaveAndLoad(BuildBoxWorld(), "distorted");
	ASSERT_TRUE(world);
	FrustumCamera *loadedCamera = StartCamera(world);
	ASSERT_TRUE(loadedCamera);

	Zone *loadedRoom = static_cast<Zone *>(world->GetRootNode()->GetLastSubnode());
	DistortionBand *band = new DistortionBand;
	loadedRoom->AppendSubnode(band);
	band->Preprocess();
	TheWorldMgr->WorldTask();

	// Just left of the box, in the band and above it.
	Point edge = Project(loadedCamera, Point3D(5.0F, 5.5F, 2.5F));
	Point inBand = {edge.x - 5, edge.y};
	Point aboveBand = {edge.x - 5, edge.y - 40};
	Point insideBox = {edge.x + 5, edge.y - 40};
	for (const char *option : {"0", "1"})
	{
		bool on = (option[0] == '1');
		SetVariable("postDistortion", option);
		TheGraphicsMgr->BeginFrame();
		TheWorldMgr->RenderTask();

		// Under the band the picture is looked up ten pixels to the right: the box shows left of its edge.
		EXPECT_TRUE(Near(ReadWindowPixel(inBand), (on) ? Lit(kBoxRed) : kSkyColor[0])) << option << " " << std::hex << ReadWindowPixel(inBand);
		EXPECT_TRUE(Near(ReadWindowPixel(aboveBand), kSkyColor[0])) << option << " " << std::hex << ReadWindowPixel(aboveBand);
		EXPECT_TRUE(Near(ReadWindowPixel(insideBox), Lit(kBoxRed))) << option << " " << std::hex << ReadWindowPixel(insideBox);
		TheGraphicsMgr->EndFrame();
	}
}

TEST_F(WorldPictureTest, ClothAndWaterDrawFromTheirControllersBuffers)
{
	// A cloth and a water surface, each 2 m square, on the far room's wall facing the camera through the door.
	BoxZone *room[2];
	InfiniteZone *built = BuildSkyWorld(2, room);
	DirectPortal *door = new DirectPortal(Vector2D(6.0F, 9.0F));
	door->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(10.0F, 0.5F, 0.0F)));
	door->SetConnectedZone(room[1]);
	room[0]->AppendSubnode(door);

	const ConstVector4D red = {1.0F, 0.0F, 0.0F, 1.0F};
	const ConstVector4D blue = {0.0F, 0.0F, 1.0F, 1.0F};
	ClothGeometry *cloth = new ClothGeometry(Vector2D(2.0F, 2.0F), 9, 9);
	cloth->GetClothObject()->SetPrimitiveLevelCount(2);
	ASSERT_TRUE(cloth->GetClothObject()->Build(cloth));
	FluidGeometry *water = new FluidGeometry(Vector2D(2.0F, 2.0F), 17, 17);
	Paint(cloth, red);
	Paint(water, blue);
	cloth->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(5.0F, 2.0F, 2.0F)));
	water->SetNodeTransform(Facing(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(-1.0F, 0.0F, 0.0F), Point3D(5.0F, 6.0F, 2.0F)));
	room[1]->AppendSubnode(cloth);
	room[1]->AppendSubnode(water);

	FrustumCamera *builtCamera = new FrustumCamera(2.0F, 0.75F);
	builtCamera->SetNodePosition(Point3D(1.0F, 5.0F, 3.0F));
	builtCamera->LookInDirection(Vector3D(1.0F, 0.0F, 0.0F));
	room[0]->AppendSubnode(builtCamera);

	World *world = SaveAndLoad(built, "surfaces");
	ASSERT_TRUE(world);
	FrustumCamera *camera = StartCamera(world);
	ASSERT_TRUE(camera);

	ClothGeometry *loadedCloth = nullptr;
	FluidGeometry *loadedWater = nullptr;
	Node *root = world->GetRootNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		loadedCloth = (ClothController::ValidNode(node)) ? static_cast<ClothGeometry *>(node) : loadedCloth;
		loadedWater = (FluidController::ValidNode(node)) ? static_cast<FluidGeometry *>(node) : loadedWater;
	}

	ASSERT_TRUE((loadedCloth) && (loadedWater));
	ClothController *clothController = loadedCloth->GetClothController();
	ASSERT_TRUE(clothController);

	// A ripple on the water, which the draw takes into its vertices.
	FluidController *waterController = static_cast<FluidController *>(loadedWater->GetController());
	waterController->Displace(Point2D(1.0F, 1.0F), 0.05F);

	TheGraphicsMgr->BeginFrame();
	TheWorldMgr->RenderTask();
	EXPECT_EQ(world->GetWorldCounter(kWorldCounterGeometry), 2U);

	// Both drew from their controllers' buffers, which have GL storage, and the drawing reset their rest.
	EXPECT_TRUE(clothController->GetVertexBuffer()->Active());
	EXPECT_TRUE(waterController->GetVertexBuffer()->Active());
	EXPECT_EQ(clothController->GetIdleTime(), 0);
	EXPECT_EQ(waterController->GetIdleTime(), 0);

	uint32 clothPixel = ReadWindowPixel(Project(camera, Point3D(15.0F, 3.0F, 3.0F)));
	uint32 waterPixel = ReadWindowPixel(Project(camera, Point3D(15.0F, 7.0F, 3.0F)));
	EXPECT_TRUE(Near(clothPixel, Lit(red))) << std::hex << clothPixel;
	EXPECT_TRUE(Near(waterPixel, Lit(blue))) << std::hex << waterPixel;
	TheGraphicsMgr->EndFrame();
}
