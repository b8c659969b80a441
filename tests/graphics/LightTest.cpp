#include "renderlist/RenderFixture.h"
#include "geometry/StencilShadow.h"
#include "graphics/Attribute.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "shaders/Process.h"
#include "shaders/ShaderCompiler.h"
#include "texture/TextureFile.h"
#include "world/LightObject.h"
#include "world/Node.h"

#include <gtest/gtest.h>
#include <functional>
#include <math.h>

using namespace Kz;
using namespace KzTest;

namespace
{
	// A world-space quad across the view of a camera at the origin looking down +z, facing the camera.
	class LitQuad : public QuadRenderable
	{
		public:

			float	normals[12];

			LitQuad(float left, float bottom, float right, float top, float z) : QuadRenderable(left, bottom, right, top, z)
			{
				for (int a = 0; a < 4; a++)
				{
					normals[a * 3] = 0.0F;
					normals[a * 3 + 1] = 0.0F;
					normals[a * 3 + 2] = -1.0F;
				}

				SetVertexArray(kArrayNormal, normals, 3);
				SetDrawFlags(0);
			}
	};

	// A closed box of quads whose right-hand normals point outward, with positions of four floats (w = 1)
	// for shadow volumes and of three floats for drawing.
	struct Box
	{
		Vector4D	volume[24];
		Vector4D	triangles[36];
		float		positions[72];

		Box(const Point3D& low, const Point3D& high)
		{
			const Vector3D size = high - low;
			const Vector3D axis[3] = {{size.x, 0.0F, 0.0F}, {0.0F, size.y, 0.0F}, {0.0F, 0.0F, size.z}};

			// Per face: the normal's axis and sign, and the two edge axes u, v with u x v along the normal.
			const int face[6][4] = {{0, 1, 1, 2}, {0, -1, 2, 1}, {1, 1, 2, 0}, {1, -1, 0, 2}, {2, 1, 0, 1}, {2, -1, 1, 0}};
			for (int f = 0; f < 6; f++)
			{
				Point3D origin = (face[f][1] > 0) ? low + axis[face[f][0]] : low;
				const Vector3D& u = axis[face[f][2]];
				const Vector3D& v = axis[face[f][3]];
				const Point3D corner[4] = {origin, origin + u, origin + u + v, origin + v};
				for (int k = 0; k < 4; k++)
				{
					volume[f * 4 + k].Set(corner[k], 1.0F);
					positions[(f * 4 + k) * 3] = corner[k].x;
					positions[(f * 4 + k) * 3 + 1] = corner[k].y;
					positions[(f * 4 + k) * 3 + 2] = corner[k].z;
				}

				const int order[6] = {0, 1, 2, 0, 2, 3};
				for (int k = 0; k < 6; k++)
				{
					triangles[f * 6 + k] = volume[f * 4 + order[k]];
				}
			}
		}
	};

	class BoxRenderable : public Renderable
	{
		public:

			explicit BoxRenderable(Box *box) : Renderable(kRenderQuads, kRenderStateDepthTest)
			{
				SetVertexArray(kArrayPosition, box->positions, 3);
				SetVertexCount(24);
			}
	};

	Transform4D MakeTransform(const Vector3D& zAxis, const Point3D& position)
	{
		Vector3D z = Normalize(zAxis);
		Vector3D up = (fabsf(z.y) < 0.9F) ? Vector3D(0.0F, 1.0F, 0.0F) : Vector3D(1.0F, 0.0F, 0.0F);
		Vector3D x = Normalize(Cross(up, z));
		return (Transform4D(x, Cross(z, x), z, position));
	}

	int Red(uint32 pixel)
	{
		return ((int) (pixel & 0xFF));
	}

	class LightTest : public RenderFixture
	{
		protected:

			Transform4D				cameraTransform;
			MaterialObject			*material = nullptr;
			MaterialObject			*plainMaterial = nullptr;
			BorrowedList<Renderable>	receiverList;
			LitQuad					receiver{-3.0F, -3.0F, 3.0F, 3.0F, 5.0F};
			Transformable			lightNode;
			ColorRGBA				ambientColor = ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F);
			AmbientEnvironment		environment = {};

			void SetUp(void) override
			{
				RenderFixture::SetUp();
				Process::RegisterStandardProcesses();

				// The first frame binds the attenuation volumes.
				TheGraphicsMgr->BeginFrame();

				material = new MaterialObject;
				material->AddAttribute(new DiffuseAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
				material->SetMaterialFlags(kMaterialTwoSided);
				plainMaterial = new MaterialObject;

				environment.ambientColor[0] = &ambientColor;
				receiver.SetAmbientEnvironment(&environment);
				receiver.GetFirstRenderSegment()->SetMaterialObjectPointer(&material);
				receiverList.Append(&receiver);

				cameraTransform.SetIdentity();
				frustumCamera.SetProjectionFlags(kProjectionInfinite);
			}

			void TearDown(void) override
			{
				ShaderCompiler::SetForceGlsl(false);
				receiverList.RemoveAll();
				GraphicsCapabilities::extensionData[kExtensionSeparateStencil].enabledFlag = 1;
				material->Release();
				plainMaterial->Release();
				RenderFixture::TearDown();
			}

			// The view cleared, with the receiver's depth from an ambient pass (black without ambient light).
			void SetView(void)
			{
				TheGraphicsMgr->SetCamera(&frustumCamera, &cameraTransform);
				TheGraphicsMgr->DrawRenderList(&receiverList);
			}

			bool SetLight(const LightObject *light, const Transform4D& transform, const LightShadowData *shadowData = nullptr)
			{
				lightNode.SetWorldTransform(transform);
				return (TheGraphicsMgr->SetLight(light, &lightNode, shadowData));
			}

			// The receiver lit by the light alone, and the red byte at the pixels.
			std::vector<int> DrawLit(const LightObject *light, const Transform4D& transform, std::initializer_list<Point> pixels)
			{
				SetView();
				EXPECT_TRUE(SetLight(light, transform));
				TheGraphicsMgr->DrawRenderList(&receiverList);

				std::vector<int> result;
				for (const Point& p : pixels)
				{
					result.push_back(Red(ReadPixel(p.x, p.y)));
				}

				return (result);
			}
	};
}

TEST_F(LightTest, InfiniteAndPointLightsLightTheQuadAndFollowTheLight)
{
	InfiniteLightObject infinite(ColorRGB(1.0F, 1.0F, 1.0F));
	PointLightObject point(ColorRGB(1.0F, 1.0F, 1.0F), 2.0F);

	for (bool glsl : {false, true})
	{
		ShaderCompiler::SetForceGlsl(glsl);
		const char *language = (glsl) ? "GLSL" : "ARB";

		// Straight on, at 60 degrees, and from behind the quad.
		int straight = DrawLit(&infinite, MakeTransform({0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 0.0F}), {{320, 240}})[0];
		int tilted = DrawLit(&infinite, MakeTransform({0.8660254F, 0.0F, -0.5F}, {0.0F, 0.0F, 0.0F}), {{320, 240}})[0];
		int behind = DrawLit(&infinite, MakeTransform({0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 0.0F}), {{320, 240}})[0];
		EXPECT_GT(straight, 240) << language;
		EXPECT_NEAR(tilted, straight / 2, 12) << language;
		EXPECT_EQ(behind, 0) << language;

		// A point light half a unit in front of the quad's centre reaches 1.94 across it: pixels 72 to 568.
		std::vector<int> centred = DrawLit(&point, MakeTransform({0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 4.5F}), {{320, 240}, {512, 240}, {20, 240}});
		EXPECT_GT(centred[0], 150) << language;
		EXPECT_GT(centred[0], centred[1]) << language;
		EXPECT_EQ(centred[2], 0) << language;

		// Moved 1.5 to the right: the right side brightens and the left leaves its range.
		std::vector<int> moved = DrawLit(&point, MakeTransform({0.0F, 0.0F, 1.0F}, {1.5F, 0.0F, 4.5F}), {{320, 240}, {512, 240}, {128, 240}});
		EXPECT_GT(moved[1], centred[1] + 40) << language;
		EXPECT_LT(moved[0], centred[0]) << language;
		EXPECT_EQ(moved[2], 0) << language;
		EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments), 0) << language;
	}
}

TEST_F(LightTest, PointLightScissorAndDepthBounds)
{
	struct ScissorCase
	{
		Point3D		position;
		float		range;
		bool		visible;
		bool		wholeView;
	};

	const ScissorCase cases[] =
	{
		{{0.0F, 0.0F, -10.0F}, 2.0F, false, false},		// behind the camera
		{{50.0F, 0.0F, 5.0F}, 2.0F, false, false},		// off to the side
		{{0.0F, 0.0F, 1.0F}, 2.0F, true, true},			// the camera is inside the range
		{{0.0F, 0.0F, 10.0F}, 2.0F, true, false}		// ahead, smaller than the view
	};

	for (const ScissorCase& c : cases)
	{
		PointLightObject light(ColorRGB(1.0F, 1.0F, 1.0F), c.range);
		SetView();
		ASSERT_EQ(TheGraphicsMgr->GetRenderFlags() & kRenderStencilTest, 0U);

		bool result = SetLight(&light, MakeTransform({0.0F, 0.0F, 1.0F}, c.position));
		EXPECT_EQ(result, c.visible) << c.position.x << " " << c.position.z;
		uint32 flags = TheGraphicsMgr->GetRenderFlags();
		if (!c.visible)
		{
			// Nothing of the light state was applied.
			EXPECT_EQ(flags & (kRenderStencilTest | kRenderLightScissor | kRenderLightDepthBounds), 0U);
			EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
			continue;
		}

		EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
		const Rect& view = TheGraphicsMgr->GetViewportRect();
		const Rect& rect = TheGraphicsMgr->GetLightScissorRect();
		if (c.wholeView)
		{
			EXPECT_EQ((flags & kRenderLightScissor), 0U);
			EXPECT_TRUE((rect.left == view.left) && (rect.right == view.right) && (rect.bottom == view.bottom) && (rect.top == view.top));
			EXPECT_TRUE(TheGraphicsMgr->LightScissorReaches({3.5F, 0.0F, 10.0F}, 0.2F));
		}
		else
		{
			// A sphere of radius 2 at distance 10 covers 0.41 of the half width either side of the centre.
			EXPECT_NE((flags & kRenderLightScissor), 0U);
			EXPECT_NEAR(rect.left, 320 - 131, 2);
			EXPECT_NEAR(rect.right, 320 + 131, 2);
			EXPECT_LT(rect.bottom, 240);
			EXPECT_GT(rect.top, 240);
			GLint box[4] = {};
			glGetIntegerv(GL_SCISSOR_BOX, box);
			EXPECT_EQ(box[0], rect.left);
			EXPECT_EQ(box[2], rect.right - rect.left);

			// What a light pass draws: bounds on the screen beside the light's rectangle, or behind the
			// camera, are left out; bounds that reach into it are drawn.
			EXPECT_TRUE(TheGraphicsMgr->LightScissorReaches(c.position, 0.5F));
			EXPECT_FALSE(TheGraphicsMgr->LightScissorReaches({3.5F, 0.0F, 10.0F}, 0.2F));
			EXPECT_FALSE(TheGraphicsMgr->LightScissorReaches({0.0F, 0.0F, -10.0F}, 1.0F));
			EXPECT_TRUE(TheGraphicsMgr->LightScissorReaches({3.5F, 0.0F, 10.0F}, 2.0F));

			const float *bounds = TheGraphicsMgr->GetLightDepthBounds();
			EXPECT_GT(bounds[0], 0.0F);
			EXPECT_LT(bounds[0], bounds[1]);
			EXPECT_LE(bounds[1], 1.0F);
			EXPECT_EQ((flags & kRenderLightDepthBounds) != 0, (flags & kRenderDepthBoundsAvailable) != 0);
		}

		// The ambient pass takes it all back.
		TheGraphicsMgr->SetAmbient();
		EXPECT_EQ(TheGraphicsMgr->GetLightObject(), nullptr);
		EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
		GLint box[4] = {};
		glGetIntegerv(GL_SCISSOR_BOX, box);
		EXPECT_EQ(box[2], 640);
	}
}

TEST_F(LightTest, GeometryTransformableGivesTheLightInObjectSpace)
{
	InfiniteLightObject infinite(ColorRGB(1.0F, 1.0F, 1.0F));
	PointLightObject point(ColorRGB(1.0F, 1.0F, 1.0F), 20.0F);
	Transformable geometry;
	geometry.SetWorldTransform(Transform4D(Vector3D(0.0F, 1.0F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Point3D(1.0F, 2.0F, 3.0F)));

	SetView();
	ASSERT_TRUE(SetLight(&infinite, MakeTransform({1.0F, 0.0F, 0.0F}, {5.0F, 5.0F, 5.0F})));
	Vector4D v = TheGraphicsMgr->SetGeometryTransformable(&geometry);
	EXPECT_NEAR(v.x, 0.0F, 1e-5F);
	EXPECT_NEAR(v.y, -1.0F, 1e-5F);
	EXPECT_EQ(v.w, 0.0F);

	ASSERT_TRUE(SetLight(&point, MakeTransform({0.0F, 0.0F, 1.0F}, {1.0F, 4.0F, 3.0F})));
	v = TheGraphicsMgr->SetGeometryTransformable(&geometry);
	EXPECT_NEAR(v.x, 2.0F, 1e-5F);
	EXPECT_NEAR(v.y, 0.0F, 1e-5F);
	EXPECT_NEAR(v.z, 0.0F, 1e-5F);
	EXPECT_EQ(v.w, 1.0F);
	EXPECT_EQ(GetVertexParameter(37)[0], 2.0F);

	v = TheGraphicsMgr->SetGeometryTransformable(nullptr);
	EXPECT_EQ(v.y, 4.0F);
}

namespace
{
	class StencilShadowTest : public LightTest
	{
		protected:

			InfiniteLightObject		light{ColorRGB(1.0F, 1.0F, 1.0F)};

			// Draws the volume for the light (the infinite one straight on by default), then the lit receiver;
			// the count of black pixels.
			int DrawShadowed(const std::function<void (void)>& drawVolume, const LightObject *shadowLight = nullptr, const Point3D& position = Point3D(0.0F, 0.0F, 0.0F))
			{
				SetView();
				EXPECT_TRUE(SetLight((shadowLight) ? shadowLight : &light, MakeTransform({0.0F, 0.0F, -1.0F}, position)));
				TheGraphicsMgr->SetGeometryTransformable(nullptr);
				TheGraphicsMgr->BeginStencilShadow();
				drawVolume();
				TheGraphicsMgr->EndStencilShadow();
				TheGraphicsMgr->DrawRenderList(&receiverList);
				return (CountPixels(kBlack));
			}

			static void Restart(bool separate)
			{
				GraphicsCapabilities::extensionData[kExtensionSeparateStencil].enabledFlag = (separate) ? 1 : 0;
				Manager<GraphicsMgr>::Delete();
				ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
				TheGraphicsMgr->BeginFrame();
			}
	};
}

TEST_F(StencilShadowTest, AVolumeDarkensThePixelsItCoversInEachModeWithAndWithoutSeparateStencil)
{
	// A box through the receiver: 128 by 128 pixels of it lie inside the box.
	Box box({-0.5F, -0.5F, 4.0F}, {0.5F, 0.5F, 6.0F});
	StencilShadow quads = {};
	quads.quadCount = 6;
	quads.quadVertexArray = box.volume;
	StencilShadow triangles = {};
	triangles.quadCount = 12;
	triangles.quadVertexArray = box.triangles;

	// A point light's volume behind a square, closed by its caps: the far cap goes to infinity, so the view
	// needs the infinite projection. It shades 256 by 256 pixels of the receiver.
	PointLightObject point(ColorRGB(1.0F, 1.0F, 1.0F), 100.0F);
	const Point3D pointPosition(0.0F, 0.0F, 1.0F);
	Point3D square[4] = {{-0.5F, -0.5F, 3.0F}, {-0.5F, 0.5F, 3.0F}, {0.5F, 0.5F, 3.0F}, {0.5F, -0.5F, 3.0F}};
	Vector4D sides[16];
	for (int e = 0; e < 4; e++)
	{
		const Point3D& a = square[e];
		const Point3D& b = square[(e + 1) & 3];
		sides[e * 4].Set(b, 1.0F);
		sides[e * 4 + 1].Set(a, 1.0F);
		sides[e * 4 + 2].Set(a, 0.0F);
		sides[e * 4 + 3].Set(b, 0.0F);
	}

	uint16 frontCap[6] = {0, 1, 2, 0, 2, 3};
	uint16 backCap[6] = {0, 2, 1, 0, 3, 2};
	StencilShadow extruded = {};
	extruded.vertexCount = 4;
	extruded.quadCount = 4;
	extruded.frontCapCount = 2;
	extruded.backCapCount = 2;
	extruded.capVertexArray = square;
	extruded.quadVertexArray = sides;
	extruded.frontCapIndexArray = frontCap;
	extruded.backCapIndexArray = backCap;

	struct VolumeCase
	{
		StencilShadow	*shadow;
		StencilType		type;
		StencilMode		mode;
	};

	const VolumeCase cases[] =
	{
		{&quads, kStencilPointSides, kStencilModeDepthPass},
		{&quads, kStencilPointSides, kStencilModeDepthFail},
		{&triangles, kStencilInfiniteSides, kStencilModeDepthPass},
		{&triangles, kStencilInfiniteSides, kStencilModeDepthFail}
	};

	bool separateAvailable = TheGraphicsMgr->FeatureAvailable(kFeatureSeparateStencil);
	for (bool separate : {true, false})
	{
		if ((separate) && (!separateAvailable))
		{
			continue;
		}

		ASSERT_NO_FATAL_FAILURE(Restart(separate));
		ASSERT_EQ(TheGraphicsMgr->FeatureAvailable(kFeatureSeparateStencil), separate);
		const char *path = (separate) ? "separate" : "two draws";

		for (const VolumeCase& c : cases)
		{
			int dark = DrawShadowed([&]() { TheGraphicsMgr->DrawStencilShadow(c.shadow, c.type, c.mode); });
			EXPECT_NEAR(dark, 128 * 128, 600) << path << " type " << c.type << " mode " << c.mode;
			EXPECT_EQ(ReadPixel(320, 240), kBlack) << path;
			EXPECT_NE(ReadPixel(200, 240), kBlack) << path;
			EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticShadowCommands), (separate) ? 1 : 2) << path;
			TheGraphicsMgr->AddRenderStatistic(kStatisticShadowCommands, -TheGraphicsMgr->GetRenderStatistic(kStatisticShadowCommands));
		}

		// The extruded volume with its caps, and in depth-pass mode the caps draw nothing.
		int dark = DrawShadowed([&]()
		{
			TheGraphicsMgr->DrawStencilShadow(&extruded, kStencilPointSides, kStencilModeDepthFail);
			TheGraphicsMgr->DrawStencilShadow(&extruded, kStencilFrontCap, kStencilModeDepthFail);
			TheGraphicsMgr->DrawStencilShadow(&extruded, kStencilBackCap, kStencilModeDepthFail);
			TheGraphicsMgr->DrawStencilShadow(&extruded, kStencilFrontCap, kStencilModeDepthPass);
		}, &point, pointPosition);

		EXPECT_NEAR(dark, 256 * 256, 1200) << path;
		EXPECT_EQ(ReadPixel(220, 240), kBlack) << path;
		EXPECT_NE(ReadPixel(180, 240), kBlack) << path;
	}
}

TEST_F(StencilShadowTest, OnlyTheFirstVolumeOfALaterLightClearsTheStencil)
{
	Box box({-0.5F, -0.5F, 4.0F}, {0.5F, 0.5F, 6.0F});
	StencilShadow quads = {};
	quads.quadCount = 6;
	quads.quadVertexArray = box.volume;

	SetView();
	int clears = TheGraphicsMgr->GetRenderStatistic(kStatisticStencilClears);
	for (int lightIndex = 0; lightIndex < 2; lightIndex++)
	{
		ASSERT_TRUE(SetLight(&light, MakeTransform({0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 0.0F})));
		TheGraphicsMgr->BeginStencilShadow();
		for (int volume = 0; volume < 2; volume++)
		{
			TheGraphicsMgr->DrawStencilShadow(&quads, kStencilPointSides, kStencilModeDepthPass);
			EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticStencilClears), clears + lightIndex) << lightIndex << " " << volume;
		}

		TheGraphicsMgr->EndStencilShadow();
	}
}

TEST_F(StencilShadowTest, ARegionOffTheViewIsNotDrawnAndOneInViewNarrowsTheScissor)
{
	Polyhedron region = {};
	const Point3D low(-0.5F, -0.5F, 4.0F);
	const Point3D high(0.5F, 0.5F, 6.0F);
	for (int v = 0; v < 8; v++)
	{
		region.vertex[v].Set((v & 1) ? high.x : low.x, (v & 2) ? high.y : low.y, (v & 4) ? high.z : low.z);
	}

	const int edge[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
	region.vertexCount = 8;
	region.edgeCount = 12;
	for (int e = 0; e < 12; e++)
	{
		region.edge[e].vertexIndex[0] = (uint16) edge[e][0];
		region.edge[e].vertexIndex[1] = (uint16) edge[e][1];
	}

	StencilShadow shadow = {};
	shadow.shadowRegion = &region;

	SetView();
	ASSERT_TRUE(SetLight(&light, MakeTransform({0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 0.0F})));
	TheGraphicsMgr->BeginStencilShadow();
	ASSERT_TRUE(TheGraphicsMgr->SetStencilShadowScissor(&shadow));
	const Rect& rect = TheGraphicsMgr->GetShadowScissorRect();
	EXPECT_NEAR(rect.left, 320 - 80, 2);
	EXPECT_NEAR(rect.right, 320 + 80, 2);
	EXPECT_NEAR(rect.bottom, 240 - 80, 2);
	EXPECT_NEAR(rect.top, 240 + 80, 2);

	// Behind the camera: every edge lies behind the near plane.
	for (int v = 0; v < 8; v++)
	{
		region.vertex[v].z -= 10.0F;
	}

	EXPECT_FALSE(TheGraphicsMgr->SetStencilShadowScissor(&shadow));

	// Without edges the light's own state comes back.
	region.edgeCount = 0;
	EXPECT_TRUE(TheGraphicsMgr->SetStencilShadowScissor(&shadow));
	TheGraphicsMgr->EndStencilShadow();
	GLint box[4] = {};
	glGetIntegerv(GL_SCISSOR_BOX, box);
	EXPECT_EQ(box[2], 640);
}

TEST_F(LightTest, ADepthLightShadowsThePlaneBehindABoxThroughItsShadowMap)
{
	ASSERT_TRUE(TheGraphicsMgr->ShadowMapPresent());

	// The light looks down +z from the origin: light space has x = -x, y = y and z = -z. The map spans
	// 8 by 8 units and depths 0 to 10 in front of the shadow camera, which stands just behind the light.
	DepthLightObject depthLight(ColorRGB(1.0F, 1.0F, 1.0F));
	const Transform4D lightTransform = MakeTransform({0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 0.0F});
	const float depth = 10.0F;
	const LightShadowData shadowData = {{8.0F, 8.0F, depth}, {0.0F, 0.0F, depth * 0.00390625F}};

	OrthoCameraObject shadowCamera;
	shadowCamera.SetViewRect(0, 0, kShadowMapSize, kShadowMapSize);
	shadowCamera.SetOrthoRect(-4.0F, 4.0F, -4.0F, 4.0F);
	shadowCamera.SetNearDepth(0.0F);
	shadowCamera.SetFarDepth(depth);
	shadowCamera.SetClearFlags(kClearDepthBuffer | kClearStencilBuffer);
	const Transform4D cameraInLight(Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(0.0F, 0.0F, -1.0F), shadowData.shadowCenter);
	const Transform4D shadowCameraTransform = lightTransform * cameraInLight;

	Box box({-1.0F, -1.0F, 3.0F}, {1.0F, 1.0F, 4.0F});
	BoxRenderable caster(&box);
	caster.GetFirstRenderSegment()->SetMaterialObjectPointer(&plainMaterial);
	caster.SetRenderableFlags(kRenderableShadowTwoSided);
	BorrowedList<Renderable> casterList;
	casterList.Append(&caster);

	SetView();
	TheGraphicsMgr->BeginShadowMap();
	TheGraphicsMgr->SetCamera(&shadowCamera, &shadowCameraTransform, ~0U, false);
	TheGraphicsMgr->SetAmbient();
	TheGraphicsMgr->DrawShadowMapList(&casterList);
	TheGraphicsMgr->EndShadowMap();
	casterList.RemoveAll();
	EXPECT_EQ(TheGraphicsMgr->GetCameraObject(), &frustumCamera);

	// The box's near face lies 3.04 from the shadow camera; the map's middle quarter holds it, the rest is clear.
	std::vector<float> map(kShadowMapSize * kShadowMapSize);
	Render::BindTexture(0, TheGraphicsMgr->GetShadowMapTexture());
	glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, map.data());
	Render::UnbindTexture(0, TheGraphicsMgr->GetShadowMapTexture());
	EXPECT_NEAR(map[512 * kShadowMapSize + 512], (3.0F + shadowData.shadowCenter.z) / depth, 0.005F);
	EXPECT_NEAR(map[400 * kShadowMapSize + 620], (3.0F + shadowData.shadowCenter.z) / depth, 0.005F);
	EXPECT_EQ(map[100 * kShadowMapSize + 100], 1.0F);
	EXPECT_EQ(map[512 * kShadowMapSize + 700], 1.0F);

	// The receiver at depth 5 is shadowed where the box is in the map: 128 pixels either side of the centre.
	for (bool glsl : {false, true})
	{
		ShaderCompiler::SetForceGlsl(glsl);
		SetView();
		ASSERT_TRUE(SetLight(&depthLight, lightTransform, &shadowData));
		EXPECT_EQ(TheGraphicsMgr->GetShaderType(), kShaderDepthLight);
		TheGraphicsMgr->DrawRenderList(&receiverList);

		int lit = Red(ReadPixel(150, 240));
		EXPECT_GT(lit, 200) << glsl;
		EXPECT_LT(Red(ReadPixel(320, 240)), lit / 4) << glsl;
		EXPECT_LT(Red(ReadPixel(370, 330)), lit / 4) << glsl;
		EXPECT_GT(Red(ReadPixel(470, 240)), 200) << glsl;
		EXPECT_GT(Red(ReadPixel(320, 380)), 200) << glsl;
	}
}

TEST_F(LightTest, AProjectorWithoutATextureLeavesItsUnitEmpty)
{
	// A depth light leaves the shadow map on the unit the projection texture uses; a spot light without a
	// texture must not project it, nor a cube light without one a cube map bound before.
	DepthLightObject depthLight(ColorRGB(1.0F, 1.0F, 1.0F));
	const LightShadowData shadowData = {{8.0F, 8.0F, 10.0F}, {0.0F, 0.0F, 0.04F}};
	const Transform4D lightTransform = MakeTransform({0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 0.0F});
	SetView();
	ASSERT_TRUE(SetLight(&depthLight, lightTransform, &shadowData));
	ASSERT_NE(Render::GetBoundTexture(kLightProjectionTextureUnit, Render::kTexture2D), 0U);

	SpotLightObject spot(ColorRGB(1.0F, 1.0F, 1.0F), 20.0F, 2.0F, "");
	ASSERT_TRUE(SetLight(&spot, lightTransform));
	EXPECT_EQ(TheGraphicsMgr->GetShaderType(), kShaderSpotLight);
	EXPECT_EQ(Render::GetBoundTexture(kLightProjectionTextureUnit, Render::kTexture2D), 0U);

	Render::TextureObject cube;
	cube.Construct(Render::kTextureCube);
	Render::BindTexture(kLightProjectionTextureUnit, &cube);
	CubeLightObject cubeLight(ColorRGB(1.0F, 1.0F, 1.0F), 20.0F, "");
	ASSERT_TRUE(SetLight(&cubeLight, lightTransform));
	EXPECT_EQ(TheGraphicsMgr->GetShaderType(), kShaderCubeLight);
	EXPECT_EQ(Render::GetBoundTexture(kLightProjectionTextureUnit, Render::kTextureCube), 0U);
	cube.Destruct();
}

TEST_F(LightTest, ASpotLightProjectsItsTextureOntoThePlane)
{
	// Red on the left, green on the right, projected straight down +z with focal length 2: at depth 5 the
	// texel centres land 1.25 either side of the axis, pixels 160 and 480.
	SpotLightObject spot(ColorRGB(1.0F, 1.0F, 1.0F), 20.0F, 2.0F, "");
	TextureHeader header = MakeHeader('2D2D', 'RGBA', 2, 1, 1);
	header.wrapMode[0] = header.wrapMode[1] = header.wrapMode[2] = 'CLMP';
	uint8 image[8] = {255, 0, 0, 255, 0, 255, 0, 255};
	Texture *texture = Texture::Get(&header, image);
	ASSERT_NE(texture, nullptr);

	for (bool glsl : {false, true})
	{
		ShaderCompiler::SetForceGlsl(glsl);
		SetView();
		ASSERT_TRUE(SetLight(&spot, MakeTransform({0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 0.0F})));
		EXPECT_EQ(TheGraphicsMgr->GetShaderType(), kShaderSpotLight);
		Render::BindTexture(kLightProjectionTextureUnit, texture->GetTextureObject());
		TheGraphicsMgr->DrawRenderList(&receiverList);

		uint32 left = ReadPixel(160, 240);
		uint32 right = ReadPixel(480, 240);
		EXPECT_GT(Red(left), 100) << glsl;
		EXPECT_LT((left >> 8) & 0xFF, 8U) << glsl;
		EXPECT_GT((right >> 8) & 0xFF, 100U) << glsl;
		EXPECT_LT(Red(right), 8) << glsl;
	}

	Render::UnbindTexture(kLightProjectionTextureUnit, texture->GetTextureObject());
	texture->Release();
}

namespace
{
	// Start-up without depth textures, so that no shadow map exists.
	class NoShadowMapLightTest : public LightTest
	{
		protected:

			void SetUp(void) override
			{
				GraphicsCapabilities::extensionData[kExtensionDepthTexture].enabledFlag = 0;
				LightTest::SetUp();
			}

			void TearDown(void) override
			{
				LightTest::TearDown();
				GraphicsCapabilities::extensionData[kExtensionDepthTexture].enabledFlag = 1;
			}
	};
}

TEST_F(NoShadowMapLightTest, ADepthLightWithoutAShadowMapLightsAsAnInfiniteLight)
{
	ASSERT_FALSE(TheGraphicsMgr->ShadowMapPresent());
	DepthLightObject depthLight(ColorRGB(1.0F, 1.0F, 1.0F));
	const LightShadowData shadowData = {{8.0F, 8.0F, 10.0F}, {0.0F, 0.0F, 0.04F}};
	const Transform4D lightTransform = MakeTransform({0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, 0.0F});
	for (bool glsl : {false, true})
	{
		ShaderCompiler::SetForceGlsl(glsl);
		SetView();
		ASSERT_TRUE(SetLight(&depthLight, lightTransform, &shadowData));
		EXPECT_EQ(TheGraphicsMgr->GetShaderType(), kShaderInfiniteLight) << glsl;
		TheGraphicsMgr->DrawRenderList(&receiverList);
		EXPECT_GT(Red(ReadPixel(320, 240)), 240) << glsl;
	}
}
