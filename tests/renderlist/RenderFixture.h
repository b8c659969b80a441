#pragma once

#include "graphics/GLCallCounter.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "graphics/VertexTransform.h"
#include "support/HandShader.h"
#include "platform/PlatformGL.h"
#include "world/Camera.h"

#include <string.h>
#include <vector>

namespace KzTest
{
	// RGB bytes of one pixel as they land in a 32-bit value on this machine; alpha is left out, since the
	// opaque blend state writes 0 there.
	constexpr Kz::uint32 kBlack = 0x000000;
	constexpr Kz::uint32 kRed = 0x0000FF;
	constexpr Kz::uint32 kGreen = 0x00FF00;
	constexpr Kz::uint32 kBlue = 0xFF0000;
	constexpr Kz::uint32 kWhite = 0xFFFFFF;

	// A vertex program environment parameter as GL holds it.
	inline std::vector<float> GetVertexParameter(Kz::int32 index)
	{
		typedef void GetParameterProc(GLenum, GLuint, GLfloat *);
		static GetParameterProc *getParameter = reinterpret_cast<GetParameterProc *>(Kz::Platform::GetGLProcAddress("glGetProgramEnvParameterfvARB"));
		std::vector<float> v(4);
		getParameter(GL_VERTEX_PROGRAM_ARB, index, v.data());
		return (v);
	}

	// An axis-aligned quad in eye space, counter-clockwise as seen by the camera, drawn with its transform as
	// the camera-relative one.
	class QuadRenderable : public Kz::Renderable
	{
		public:

			float			positions[12];
			Kz::ConstVector4D	color[1];

			QuadRenderable(float left, float bottom, float right, float top, float z = -2.0F, Kz::RenderType type = Kz::kRenderQuads)
				: Kz::Renderable(type, Kz::kRenderStateDepthTest)
			{
				const float p[12] = {left, bottom, z, right, bottom, z, right, top, z, left, top, z};
				memcpy(positions, p, sizeof(positions));
				color[0] = {1.0F, 1.0F, 1.0F, 1.0F};
				SetVertexArray(Kz::kArrayPosition, positions, 3);
				SetVertexCount(4);
				SetDrawFlags(Kz::kDrawCameraRelative);
				SetRenderParameterTable(color);
			}

			void SetColor(float r, float g, float b, float a = 1.0F)
			{
				color[0] = {r, g, b, a};
			}
	};

	// The display and graphics manager with an orthographic camera whose eye space is in window pixels
	// (x to the right, y up from the bottom edge, depths 1 to 11), cleared to black.
	class RenderFixture : public CountingDisplayFixture
	{
		protected:

			Kz::OrthoCameraObject		orthoCamera;
			Kz::FrustumCameraObject		frustumCamera;

			RenderFixture() : frustumCamera(2.0F, 0.75F)
			{
				orthoCamera.SetViewRect(0, 0, 640, 480);
				orthoCamera.SetOrthoRect(0.0F, 640.0F, 0.0F, 480.0F);
				orthoCamera.SetNearDepth(1.0F);
				orthoCamera.SetFarDepth(11.0F);
				orthoCamera.SetClearFlags(Kz::kClearColorBuffer | Kz::kClearDepthBuffer | Kz::kClearStencilBuffer);
				orthoCamera.SetClearColor(Kz::ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));

				frustumCamera.SetViewRect(0, 0, 640, 480);
				frustumCamera.SetNearDepth(0.1F);
				frustumCamera.SetFarDepth(100.0F);
				frustumCamera.SetClearFlags(Kz::kClearColorBuffer | Kz::kClearDepthBuffer | Kz::kClearStencilBuffer);
				frustumCamera.SetClearColor(Kz::ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
			}

			void SetUp(void) override
			{
				CountingDisplayFixture::SetUp();
				if (!HasFatalFailure())
				{
					Kz::TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
				}
			}

			// (x, y) with y counted up from the bottom edge, as in the camera's eye space.
			static Kz::uint32 ReadPixel(Kz::int32 x, Kz::int32 y)
			{
				Kz::uint32 pixel = 0;
				Kz::int32 top = 480 - 1 - y;
				Kz::TheGraphicsMgr->ReadImageBuffer({x, top, x + 1, top + 1}, &pixel, 1, {0, 0});
				return (pixel & 0xFFFFFF);
			}

			static int CountPixels(Kz::uint32 color)
			{
				std::vector<Kz::uint32> image(640 * 480);
				Kz::TheGraphicsMgr->ReadImageBuffer({0, 0, 640, 480}, image.data(), 640, {0, 0});
				int count = 0;
				for (Kz::uint32 pixel : image)
				{
					count += ((pixel & 0xFFFFFF) == color);
				}

				return (count);
			}
	};
}
