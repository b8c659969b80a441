#include "graphics/GraphicsMgr.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Renderable.h"
#include "platform/PlatformGL.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Screen motion is measured over this fraction of a second's worth of frames.
	constexpr float kVelocityFactor = 0.1333333F;

	float Saturate(float x)
	{
		return ((x < 0.0F) ? 0.0F : ((x > 1.0F) ? 1.0F : x));
	}

	bool DrawnByTheExtraPasses(RenderType type)
	{
		return ((type >= kRenderTriangles) && (type <= kRenderIndexedQuads));
	}
}

bool GraphicsMgr::BeginVelocityRendering(const Transform4D& previousCameraTransform, uint32 flags, float velocityScale, float backgroundScale)
{
	if (((renderOptionFlags & (kRenderOptionMotionBlur | kRenderOptionDistortion)) == 0) || (!VelocityTargetPresent()) || (currentRenderTarget != kRenderTargetPrimary))
	{
		return (false);
	}

	velocityModeFlags = flags;
	if (renderOptionFlags & kRenderOptionMotionBlur)
	{
		renderFlags |= kRenderMotionBlurPending;
	}
	else
	{
		velocityModeFlags |= kVelocityDistortionOnly;
	}

	MakeCameraSpaceTransform(previousCameraTransform, &previousCameraSpaceTransform);
	SetRenderTarget(kRenderTargetVelocity);

	// Where the previous view direction lands on the screen now: the whole background moves by that much.
	float width = (float) (viewportRect.right - viewportRect.left);
	float height = (float) (viewportRect.top - viewportRect.bottom);
	Vector4D clip = savedProjectionMatrix * (cameraSpaceTransform * previousCameraTransform[2]);
	float g = (clip.w != 0.0F) ? kVelocityFactor / clip.w : 0.0F;
	float mx = clip.x * g * width * 0.5F;
	float my = clip.y * g * height * 0.5F;
	float m = fmaxf(fmaxf(fabsf(mx), fabsf(my)), 1.0F);
	float s = backgroundScale * 0.5F / m;
	glClearColor(Saturate(mx * s + 0.5F), Saturate(my * s + 0.5F), 1.0F, 0.0F);

	GLbitfield clear = (velocityModeFlags & kVelocityClearColor) ? GL_COLOR_BUFFER_BIT : 0;
	if (multisampleTargetFlag)
	{
		// The scene's depth is in the multisample buffer: this pass needs its own.
		velocityBaseState = kRenderStateDepthTest;
		if ((renderFlags & kRenderDepthLess) == 0)
		{
			renderFlags |= kRenderDepthLess;
			glDepthFunc(GL_LESS);
		}

		SetRenderState(kRenderStateDepthTest);
		clear |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
	}
	else
	{
		velocityBaseState = kRenderStateDepthTest | kRenderStateDepthWritesOff;
		if (renderFlags & kRenderDepthLess)
		{
			renderFlags &= ~kRenderDepthLess;
			glDepthFunc(GL_LEQUAL);
		}
	}

	if (clear != 0)
	{
		glClear(clear);
	}

	SetBlendState(0x0101);
	DisableVertexArrays(0);
	Render::SetFragmentProgramParameter(15, velocityScale * kVelocityFactor, velocityScale * kVelocityFactor, 0.0F, 0.0F);
	for (uint8& tile : motionBlurTileMask)
	{
		tile = 0;
	}

	return (true);
}

void GraphicsMgr::EndVelocityRendering(void)
{
	DisableVertexArrays(vertexArrayMask & ~kVertexArrayVelocity);
	SetRenderTarget(kRenderTargetPrimary);
}

bool GraphicsMgr::BeginDistortionRendering(void)
{
	if (((renderOptionFlags & kRenderOptionDistortion) == 0) || (!sceneTargetFlag) || (currentRenderTarget != kRenderTargetPrimary))
	{
		return (false);
	}

	SetRenderTarget(kRenderTargetRefraction);
	SetRenderState(kRenderStateDepthTest | kRenderStateDepthWritesOff);
	glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
	glClear(GL_COLOR_BUFFER_BIT);
	SetBlendState(kBlendAdditive);
	if ((renderFlags & kRenderDepthLess) == 0)
	{
		renderFlags |= kRenderDepthLess;
		glDepthFunc(GL_LESS);
	}

	DisableVertexArrays(0);
	renderFlags |= kRenderDistortionPending;
	return (true);
}

// The distorting surfaces add their offsets with their ambient programs; only two-sidedness of their
// shader flags applies here.
void GraphicsMgr::DrawDistortionRenderList(const List<Renderable> *renderList)
{
	for (const Renderable *renderable = renderList->First(); renderable; renderable = renderable->Next())
	{
		if (!DrawnByTheExtraPasses(renderable->GetRenderType()))
		{
			continue;
		}

		SetRenderState(renderable->GetRenderState());
		SetRenderableTransform(renderable);
		DrawSegments(renderable, kShaderAmbient, kShaderVariantNoFog, kShaderFlagTwoSided);
	}
}

void GraphicsMgr::EndDistortionRendering(void)
{
	SetRenderTarget(kRenderTargetPrimary);
}
