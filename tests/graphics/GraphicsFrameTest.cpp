#include "graphics/GLCallCounter.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "world/Camera.h"
#include "world/Space.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Kz;
using KzTest::glCalls;

namespace
{
	// RGBA bytes of one pixel as they land in a 32-bit texel on this machine.
	constexpr uint32 kRed = 0xFF0000FF;
	constexpr uint32 kGreen = 0xFF00FF00;
	constexpr uint32 kBlue = 0xFFFF0000;

	std::vector<GLint> GetIntegers(GLenum name, int count)
	{
		std::vector<GLint> values(count);
		glGetIntegerv(name, values.data());
		return (values);
	}

	GLint GetInteger(GLenum name)
	{
		return (GetIntegers(name, 1)[0]);
	}

	void ExpectMatrix(const Matrix4D& matrix, const float (&expect)[16], const char *label)
	{
		// GL's element k is row k % 4 of column k / 4.
		for (int32 k = 0; k < 16; k++)
		{
			EXPECT_NEAR(matrix(k % 4, k / 4), expect[k], 1.0e-6F * (1.0F + fabsf(expect[k]))) << label << " m" << k;
		}
	}

	Transform4D Translation(float x, float y, float z)
	{
		Transform4D transform;
		transform.Set(1.0F, 0.0F, 0.0F, x, 0.0F, 1.0F, 0.0F, y, 0.0F, 0.0F, 1.0F, z);
		return (transform);
	}

	// The window's alpha is no part of the image: post-processing writes colour only.
	uint32 ReadPixel(int32 x, int32 y)
	{
		uint32 pixel = 0;
		TheGraphicsMgr->ReadImageBuffer({x, y, x + 1, y + 1}, &pixel, 1, {0, 0});
		return (pixel | 0xFF000000);
	}

	// The texel at (x, y) of a rectangle texture as wide as the display.
	uint32 ReadTexel(Render::TextureObject *texture, int32 width, int32 height, int32 x, int32 y)
	{
		std::vector<uint32> image(width * height);
		Render::BindTexture(0, texture);
		texture->GetImage2D(0, image.data());
		return (image[y * width + x]);
	}

	class GraphicsFrameTest : public KzTest::CountingDisplayFixture
	{
		protected:

			FrustumCameraObject		camera;
			OrthoCameraObject		orthoCamera;

			GraphicsFrameTest() : camera(2.0F, 0.75F)
			{
				camera.SetViewRect(0, 0, 640, 480);
				camera.SetNearDepth(0.1F);
				camera.SetFarDepth(100.0F);
				camera.SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
				camera.SetClearColor(ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));

				orthoCamera.SetViewRect(0, 0, 640, 480);
				orthoCamera.SetOrthoRect(-2.0F, 6.0F, -1.0F, 3.0F);
				orthoCamera.SetNearDepth(1.0F);
				orthoCamera.SetFarDepth(11.0F);
			}
	};

	// Start-up without the packed depth-stencil row, so that no framebuffer object serves as target.
	class CopyPathTest : public GraphicsFrameTest
	{
		protected:

			void SetUp(void) override
			{
				GraphicsCapabilities::extensionData[kExtensionPackedDepthStencil].enabledFlag = 0;
				GraphicsFrameTest::SetUp();
			}

			void TearDown(void) override
			{
				GraphicsFrameTest::TearDown();
				GraphicsCapabilities::extensionData[kExtensionPackedDepthStencil].enabledFlag = 1;
			}
	};
}

TEST_F(GraphicsFrameTest, ProjectionMatricesElementByElement)
{
	// Finite frustum: focal length 2, aspect 0.75, depths 0.1 to 100.
	TheGraphicsMgr->SetCamera(&camera, nullptr);
	const float n = 0.1F;
	const float f = 100.0F;
	const float frustum[16] = {2.0F, 0, 0, 0, 0, 2.0F / 0.75F, 0, 0, 0, 0, -(f + n) / (f - n), -1.0F, 0, 0, -2.0F * f * n / (f - n), 0};
	ExpectMatrix(TheGraphicsMgr->GetSavedProjectionMatrix(), frustum, "frustum");
	ExpectMatrix(TheGraphicsMgr->GetCurrentProjectionMatrix(), frustum, "current");
	EXPECT_NEAR(TheGraphicsMgr->GetDepthOffsetConstant(), -frustum[14] / frustum[10], 1.0e-6F);
	EXPECT_EQ(TheGraphicsMgr->GetRenderStateMask(), 0U);
	EXPECT_EQ(TheGraphicsMgr->GetCameraPosition().w, 1.0F);

	// Infinite far plane.
	camera.SetProjectionFlags(kProjectionInfinite);
	camera.SetNearDepth(0.5F);
	TheGraphicsMgr->SetCamera(&camera, nullptr);
	const float infinite[16] = {2.0F, 0, 0, 0, 0, 2.0F / 0.75F, 0, 0, 0, 0, -0.999998F, -1.0F, 0, 0, -1.999998F * 0.5F, 0};
	ExpectMatrix(TheGraphicsMgr->GetSavedProjectionMatrix(), infinite, "infinite");
	EXPECT_EQ(TheGraphicsMgr->GetProjectionFlags(), (uint32) kProjectionInfinite);
	EXPECT_EQ(TheGraphicsMgr->GetNearDepth(), 0.5F);

	// Orthographic over x -2..6, y -1..3, depths 1..11; the perspective projection stays as it was.
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	const float ortho[16] = {0.25F, 0, 0, 0, 0, 0.5F, 0, 0, 0, 0, -0.2F, 0, -0.5F, -0.5F, -1.2F, 1.0F};
	ExpectMatrix(TheGraphicsMgr->GetSavedProjectionMatrix(), ortho, "ortho");
	ExpectMatrix(TheGraphicsMgr->GetPerspectiveProjectionMatrix(), infinite, "perspective");
	EXPECT_EQ(TheGraphicsMgr->GetDepthOffsetConstant(), 0.0F);
	EXPECT_EQ(TheGraphicsMgr->GetRenderStateMask(), (uint32) kRenderStateDepthOffset);

	// The orthographic camera's position is its negated view direction at infinity.
	const Vector4D& position = TheGraphicsMgr->GetCameraPosition();
	EXPECT_EQ(position, Vector4D(0.0F, 0.0F, -1.0F, 0.0F));
}

TEST_F(GraphicsFrameTest, CameraSpaceLooksDownNegativeZ)
{
	Transform4D transform = Translation(1.0F, 2.0F, 3.0F);
	TheGraphicsMgr->SetCamera(&camera, &transform);

	// A point 5 ahead of the camera node (its +z) and 1 below in the image (its +y) is at (0, -1, -5).
	Vector4D eye = TheGraphicsMgr->GetCameraSpaceTransform() * Point3D(1.0F, 3.0F, 8.0F);
	EXPECT_EQ(eye, Vector4D(0.0F, -1.0F, -5.0F, 1.0F));
	EXPECT_EQ(TheGraphicsMgr->GetCameraPosition(), Vector4D(1.0F, 2.0F, 3.0F, 1.0F));

	// The forward plane measures the distance ahead in focal lengths.
	EXPECT_NEAR(Dot(TheGraphicsMgr->GetForwardPlane(), Point3D(1.0F, 3.0F, 8.0F)), 5.0F / 2.0F, 1.0e-6F);
	EXPECT_NEAR(TheGraphicsMgr->GetOcclusionAreaScale(), 1.0F / (640.0F * 480.0F), 1.0e-12F);
}

TEST_F(GraphicsFrameTest, ObliqueNearPlaneLiesOnTheClipPlane)
{
	Transform4D transform = Translation(1.0F, 2.0F, 3.0F);
	TheGraphicsMgr->SetCamera(&camera, &transform);

	// The world plane z = 8, five ahead of the camera, tilted a little so that x and y take part.
	Vector4D plane(0.2F, -0.1F, 1.0F, -8.0F);
	ProjectionRect portal = {-0.5F, 0.5F, -1.0F, 0.0F};
	TheGraphicsMgr->SetObliqueProjection(kProjectionOblique, camera.GetViewRect(), portal, 2.0F, 0.75F, 0.1F, 100.0F, plane);

	const Matrix4D& projection = TheGraphicsMgr->GetSavedProjectionMatrix();
	const Matrix4D& view = TheGraphicsMgr->GetCameraSpaceTransform();
	const Point3D onPlane[3] = {Point3D(1.0F, 2.0F, 8.0F), Point3D(0.0F, 0.0F, 8.0F), Point3D(3.0F, 4.0F, 7.8F)};
	for (const Point3D& p : onPlane)
	{
		ASSERT_NEAR(Dot(plane, p), 0.0F, 1.0e-5F);
		Vector4D clip = projection * (view * p);
		EXPECT_NEAR(clip.z, -clip.w, 1.0e-4F) << p.x << " " << p.y << " " << p.z;
	}

	// Beyond the plane lies inside the depth range.
	Vector4D far = projection * (view * Point3D(1.0F, 2.0F, 20.0F));
	EXPECT_GT(far.z, -far.w);
	EXPECT_LT(far.z, far.w);

	uint32 flags = TheGraphicsMgr->GetRenderFlags();
	EXPECT_NE(flags & kRenderObliqueProjection, 0U);
	EXPECT_EQ(flags & kRenderDepthBoundsAvailable, 0U);
	EXPECT_NEAR(TheGraphicsMgr->GetPerspectiveProjectionMatrix()(2, 2), -100.1F / 99.9F, 1.0e-6F);

	// The portal's part of the viewport: x from 160 to 480, y from 0 to 240.
	EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX, 4), std::vector<GLint>({160, 0, 320, 240}));
	TheGraphicsMgr->BeginClip({0, 0, 640, 480});
	TheGraphicsMgr->EndClip();
	EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX, 4), std::vector<GLint>({160, 0, 320, 240}));
}

TEST_F(GraphicsFrameTest, FrontFaceFollowsTheDeterminant)
{
	Transform4D mirror;
	mirror.Set(-1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F);
	TheGraphicsMgr->SetCamera(&camera, &mirror);
	EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CW);
	EXPECT_EQ(TheGraphicsMgr->GetRenderFlags() & kRenderFrontCounterClockwise, 0U);

	TheGraphicsMgr->SetCamera(&camera, nullptr);
	EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CCW);
	EXPECT_NE(TheGraphicsMgr->GetRenderFlags() & kRenderFrontCounterClockwise, 0U);
}

TEST_F(GraphicsFrameTest, ViewportAndScissorFollowTheCameraRect)
{
	struct ClipCase
	{
		Rect				view;
		Rect				clip;
		std::vector<GLint>	clipped;		// scissor box after BeginClip
		std::vector<GLint>	projected;		// after a projection while the clip is on
	};

	const ClipCase cases[] =
	{
		{{0, 0, 640, 480}, {10, 20, 110, 70}, {10, 410, 100, 50}, {10, 410, 100, 50}},
		{{100, 50, 300, 250}, {150, 10, 250, 60}, {150, 370, 100, 50}, {150, 420, 100, 10}},
		{{0, 0, 640, 480}, {700, 0, 800, 10}, {700, 470, 0, 10}, {700, 470, 0, 10}},
		{{100, 50, 300, 250}, {0, 0, 50, 50}, {100, 380, 0, 50}, {100, 430, 0, 0}}
	};

	for (const ClipCase& c : cases)
	{
		camera.SetViewRect(c.view.left, c.view.top, c.view.right, c.view.bottom);
		TheGraphicsMgr->SetCamera(&camera, nullptr, 0);
		std::vector<GLint> viewport = {c.view.left, 480 - c.view.bottom, c.view.right - c.view.left, c.view.bottom - c.view.top};
		EXPECT_EQ(GetIntegers(GL_VIEWPORT, 4), viewport);
		EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX, 4), viewport);

		TheGraphicsMgr->BeginClip(c.clip);
		EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX, 4), c.clipped) << c.clip.left;
		const Rect& scissor = TheGraphicsMgr->GetScissorRect();
		EXPECT_EQ(scissor.right - scissor.left, c.clipped[2]);

		TheGraphicsMgr->SetCamera(&camera, nullptr, 0);
		EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX, 4), c.projected) << c.clip.left;

		TheGraphicsMgr->EndClip();
		EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX, 4), viewport);
	}
}

TEST_F(GraphicsFrameTest, FogSpaceSetsPlaneSideAndVariant)
{
	FogSpaceObject fog;
	fog.SetFogColor(ColorRGBA(0.5F, 0.25F, 0.125F, 1.0F));
	fog.SetFogDensity(0.1F);
	Transform4D fogTransform = Translation(0.0F, 0.0F, 2.0F);

	// A camera exactly on the fog plane counts as inside the fog.
	Transform4D onPlane = Translation(4.0F, 0.0F, 2.0F);
	TheGraphicsMgr->SetCamera(&camera, &onPlane);
	TheGraphicsMgr->SetFogSpace(&fog, &fogTransform);
	EXPECT_EQ(TheGraphicsMgr->GetFogPlane(), Vector4D(0.0F, 0.0F, 1.0F, -2.0F));
	EXPECT_EQ(TheGraphicsMgr->GetShaderVariant(), kShaderVariantConstantFog);
	EXPECT_EQ(Render::GetFragmentProgramParameter(11)[0], 1.0F);
	EXPECT_EQ(Render::GetFragmentProgramParameter(10)[1], 0.25F);

	Transform4D above = Translation(0.0F, 0.0F, 5.0F);
	fog.SetFogFunction(kFogFunctionLinear);
	TheGraphicsMgr->SetCamera(&camera, &above);
	EXPECT_EQ(TheGraphicsMgr->GetFogSpaceObject(), nullptr);
	TheGraphicsMgr->SetFogSpace(&fog, &fogTransform);
	EXPECT_EQ(TheGraphicsMgr->GetShaderVariant(), kShaderVariantLinearFog);
	EXPECT_EQ(Render::GetFragmentProgramParameter(11)[0], 0.0F);

	TheGraphicsMgr->SetFogSpace(nullptr, nullptr);
	EXPECT_EQ(TheGraphicsMgr->GetShaderVariant(), kShaderVariantNoFog);

	// A camera that keeps its state leaves the fog alone.
	TheGraphicsMgr->SetFogSpace(&fog, &fogTransform);
	TheGraphicsMgr->SetCamera(&camera, &above, 0, false);
	EXPECT_EQ(TheGraphicsMgr->GetFogSpaceObject(), &fog);
	TheGraphicsMgr->SetCamera(&camera, &above);
	EXPECT_EQ(TheGraphicsMgr->GetShaderVariant(), kShaderVariantNoFog);
}

TEST_F(GraphicsFrameTest, CameraClearReachesTheSceneTargetAndTheWindow)
{
	ASSERT_TRUE(TheGraphicsMgr->SceneTargetPresent());
	EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetNone);

	TheGraphicsMgr->BeginFrame();
	TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
	KzTest::ResetGLCallCounts();
	TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
	EXPECT_EQ(glCalls.bindFramebuffer, 0);

	TheGraphicsMgr->SetCamera(&camera, nullptr);

	// With no effect on the main image is drawn in the window itself; otherwise in the scene target.
	EXPECT_EQ(GetInteger(GL_READ_FRAMEBUFFER_BINDING) == 0, TheGraphicsMgr->DirectScenePresent());
	EXPECT_EQ(ReadPixel(320, 240), kRed);
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticStencilClears), 1);
	EXPECT_NE(TheGraphicsMgr->GetRenderFlags() & kRenderStencilCleared, 0U);

	// A reflection view in the left half keeps its own texture.
	camera.SetViewRect(0, 0, 320, 480);
	camera.SetClearColor(ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F));
	TheGraphicsMgr->SetRenderTarget(kRenderTargetReflection);
	TheGraphicsMgr->SetCamera(&camera, nullptr);
	TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
	EXPECT_EQ(ReadTexel(TheGraphicsMgr->GetReflectionTexture(), 640, 480, 100, 100), kGreen);
	EXPECT_EQ(ReadPixel(100, 100), kRed);

	camera.SetViewRect(0, 0, 640, 480);
	TheGraphicsMgr->SetCamera(&camera, nullptr, 0);
	TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
	EXPECT_EQ(TheGraphicsMgr->GetRenderTarget(), kRenderTargetNone);
	EXPECT_EQ(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);
	EXPECT_EQ(GetInteger(GL_READ_FRAMEBUFFER_BINDING), 0);
	EXPECT_EQ(ReadPixel(600, 20), kRed);
	TheGraphicsMgr->EndFrame();
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(CopyPathTest, ViewsDrawStraightToTheWindow)
{
	ASSERT_FALSE(TheGraphicsMgr->SceneTargetPresent());
	ASSERT_NE(TheGraphicsMgr->GetReflectionTexture(), nullptr);

	TheGraphicsMgr->BeginFrame();
	camera.SetViewRect(0, 0, 320, 480);
	camera.SetClearColor(ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F));
	TheGraphicsMgr->SetRenderTarget(kRenderTargetRefraction);
	TheGraphicsMgr->SetCamera(&camera, nullptr);
	EXPECT_EQ(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);

	// Leaving the refraction view copies it out of the window before the main view covers it.
	TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
	EXPECT_EQ(ReadTexel(TheGraphicsMgr->GetRefractionTexture(), 640, 480, 100, 100), kGreen);

	camera.SetViewRect(0, 0, 640, 480);
	camera.SetClearColor(ColorRGBA(0.0F, 0.0F, 1.0F, 1.0F));
	TheGraphicsMgr->SetCamera(&camera, nullptr);
	EXPECT_EQ(ReadPixel(100, 100), kBlue);
	TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
	EXPECT_EQ(ReadPixel(500, 400), kBlue);
	TheGraphicsMgr->EndFrame();

	// A portal copy reads the window rectangle into the texture's corner, also while a texture bound since
	// left another unit active.
	Render::TextureObject portal;
	portal.Construct(Render::kTextureRectangle);
	portal.AllocateRenderTarget(Render::kTextureFormatTargetRGBA, 640, 480);
	Render::TextureObject other;
	other.Construct(Render::kTexture2D);
	Render::BindTexture(2, &other);
	TheGraphicsMgr->CopyFrameToTexture(&portal, {10, 10, 42, 42});
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
	EXPECT_EQ(ReadTexel(&portal, 640, 480, 5, 5), kBlue);
	other.Destruct();
	portal.Destruct();
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(GraphicsFrameTest, MultisampleImageResolves)
{
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(640, 480, 4, 0), kEngineOkay);
	ASSERT_TRUE(TheGraphicsMgr->MultisampleTargetPresent());
	EXPECT_EQ(TheGraphicsMgr->GetInverseSampleCount(), 0.25F);

	camera.SetClearColor(ColorRGBA(0.0F, 0.0F, 1.0F, 1.0F));
	TheGraphicsMgr->BeginFrame();
	TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
	TheGraphicsMgr->SetCamera(&camera, nullptr);
	GLint samples = 0;
	glGetIntegerv(GL_SAMPLES, &samples);
	EXPECT_EQ(samples, 4);

	Render::TextureObject portal;
	portal.Construct(Render::kTextureRectangle);
	portal.AllocateRenderTarget(Render::kTextureFormatTargetRGBA, 64, 64);
	TheGraphicsMgr->CopyFrameToTexture(&portal, {100, 100, 164, 164});
	EXPECT_EQ(ReadTexel(&portal, 64, 64, 63, 63), kBlue);
	EXPECT_EQ(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING), GetInteger(GL_READ_FRAMEBUFFER_BINDING));

	TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
	EXPECT_EQ(ReadPixel(320, 240), kBlue);
	TheGraphicsMgr->EndFrame();
	portal.Destruct();
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(GraphicsFrameTest, RecreationKeepsTheCamera)
{
	camera.SetViewRect(100, 50, 300, 250);
	TheGraphicsMgr->SetCamera(&camera, nullptr);

	Manager<GraphicsMgr>::Delete();
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	EXPECT_EQ(TheGraphicsMgr->GetCameraObject(), &camera);
	EXPECT_EQ(GetIntegers(GL_VIEWPORT, 4), std::vector<GLint>({100, 230, 200, 200}));
}

TEST_F(GraphicsFrameTest, FrameBeginClearsTheCountersAndTimesTheGpu)
{
	TheGraphicsMgr->AddRenderStatistic(kStatisticRenderTriangles, 12);
	TheGraphicsMgr->BeginFrame();
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles), 0);
	TheGraphicsMgr->EndFrame();

	// Two timed frames, then the time of the first of them.
	for (int frame = 0; frame < 2; frame++)
	{
		TheGraphicsMgr->SetDiagnosticFlags(kDiagnosticRenderTime);
		TheGraphicsMgr->BeginFrame();
		TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
		TheGraphicsMgr->SetCamera(&camera, nullptr);
		TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
		TheGraphicsMgr->EndFrame();
	}

	// What the software driver measures for so little work varies, so only the protocol is checked.
	TheGraphicsMgr->GetRenderTime();
	EXPECT_EQ(TheGraphicsMgr->GetDiagnosticFlags() & kDiagnosticRenderTime, 0U);
	EXPECT_EQ(TheGraphicsMgr->GetRenderTime(), 0U);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);

	// A request taken in the middle of a frame gives nothing and still ends that frame's query.
	TheGraphicsMgr->SetDiagnosticFlags(kDiagnosticRenderTime);
	TheGraphicsMgr->BeginFrame();
	EXPECT_EQ(TheGraphicsMgr->GetRenderTime(), 0U);
	TheGraphicsMgr->EndFrame();
	TheGraphicsMgr->SetDiagnosticFlags(kDiagnosticRenderTime);
	TheGraphicsMgr->BeginFrame();
	TheGraphicsMgr->EndFrame();
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(GraphicsFrameTest, ReadBackKeepsRowLengthAndPlace)
{
	TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
	TheGraphicsMgr->SetCamera(&camera, nullptr);

	// A 3 by 2 rectangle into rows 5 values long at (1, 1); everything around it stays untouched.
	const Rect rect = {10, 10, 13, 12};
	std::vector<uint16> depth16(5 * 4, 7);
	std::vector<uint32> depth32(5 * 4, 7);
	std::vector<uint32> image(5 * 4, 7);
	TheGraphicsMgr->ReadDepthBuffer(rect, depth16.data(), 5, {1, 1});
	TheGraphicsMgr->ReadDepthBuffer(rect, depth32.data(), 5, {1, 1});
	TheGraphicsMgr->ReadImageBuffer(rect, image.data(), 5, {1, 1});

	for (int32 y = 0; y < 4; y++)
	{
		for (int32 x = 0; x < 5; x++)
		{
			bool inside = (x >= 1) && (x <= 3) && (y >= 1) && (y <= 2);
			int32 k = y * 5 + x;
			EXPECT_EQ(depth16[k], (inside) ? 0xFFFF : 7) << x << " " << y;
			EXPECT_EQ(depth32[k], (inside) ? 0xFFFFFFFFU : 7U) << x << " " << y;
			EXPECT_EQ(image[k], (inside) ? kRed : 7U) << x << " " << y;
		}
	}

	EXPECT_EQ(GetInteger(GL_PACK_ROW_LENGTH), 0);
}
