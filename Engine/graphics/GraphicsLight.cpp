/*
 * Makes one light at a time current for drawing and keeps the renderer's scissor, depth bounds and
 * stencil test in step with it. SetLight stores the light and its transforms, loads its program
 * parameters, and for a ranged light under a perspective camera derives a screen rectangle and
 * depth interval from its sphere. The bits in renderFlags record which limits are in force, and
 * later calls compare against them to decide which GL calls are needed. The narrowing methods then
 * shrink the rectangles, and SetGeometryTransformable must follow SetLight to bring the light into
 * object space.
 */
#include "graphics/GraphicsMgr.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Texture.h"
#include "world/Camera.h"
#include "world/LightObject.h"
#include "world/Node.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The four shadow-map samples lie this far apart in texture units: 13 and 39 texels of a 65536-texel span,
	// a rotated grid that covers a 1024 map's texel evenly.
	constexpr float kShadowSampleNear = 13.0F / 65536.0F;
	// On a 1024 map the two distances come to about 0.2 and 0.6 of a texel.
	constexpr float kShadowSampleFar = 39.0F / 65536.0F;

	constexpr int32 kLightColorParameter = 8;
	constexpr int32 kLightVectorParameter = 37;

	int32 Max(int32 a, int32 b)
	{
		return ((a > b) ? a : b);
	}

	int32 Min(int32 a, int32 b)
	{
		return ((a < b) ? a : b);
	}

	bool EmptyRect(const Rect& rect)
	{
		// Rows count upward here, so a filled rectangle has top above bottom. Right and top are
		// exclusive: left 10 with right 10 is empty.
		return ((rect.right <= rect.left) || (rect.top <= rect.bottom));
	}

	// The whole pixels of the viewport that the bounds (normalised device coordinates) touch, so that no pixel
	// they reach is cut, within the current rectangle.
	Rect GetBoundsRect(const ProjectionRect& bounds, const Rect& viewport, const Rect& current)
	{
		// Floor on the low edges and ceil on the high ones widen outward: for a width of 101,
		// bounds of -0.5 to 0.5 give 25.25 and 75.75, hence pixels 25 to 76. Clamping to -1 and 1
		// comes before the integer casts, so huge bounds cannot overflow them. The result may come
		// out inverted when nothing overlaps, so callers test it with EmptyRect.
		float width = (float) (viewport.right - viewport.left);
		float height = (float) (viewport.top - viewport.bottom);
		Rect rect;
		rect.left = Max((int32) std::floor((Fmax(bounds.left, -1.0F) + 1.0F) * 0.5F * width) + viewport.left, current.left);
		rect.right = Min((int32) std::ceil((Fmin(bounds.right, 1.0F) + 1.0F) * 0.5F * width) + viewport.left, current.right);
		rect.bottom = Max((int32) std::floor((Fmax(bounds.bottom, -1.0F) + 1.0F) * 0.5F * height) + viewport.bottom, current.bottom);
		rect.top = Min((int32) std::ceil((Fmin(bounds.top, 1.0F) + 1.0F) * 0.5F * height) + viewport.bottom, current.top);
		return (rect);
	}
}

// Resets stored values only: it makes no GL call and leaves renderFlags alone.
void GraphicsMgr::InitializeLightState(void)
{
	lightObject = nullptr;
	lightTransformable = nullptr;
	lightShadowData = nullptr;
	lightTransform.SetIdentity();
	inverseLightTransform.SetIdentity();
	geometryTransformable = nullptr;
	objectLightVector.Set(0.0F, 0.0F, 0.0F, 1.0F);
	lightScissorRect = {0, 0, 0, 0};
	lightDepthBounds[0] = 0.0F;
	lightDepthBounds[1] = 1.0F;
	shadowScissorRect = {0, 0, 0, 0};
	shadowDepthBounds[0] = 0.0F;
	shadowDepthBounds[1] = 1.0F;
	separateStencilMode = 0;
	savedCameraObject = nullptr;
	savedCameraTransformable = nullptr;
}

// The sphere of the light's range on the screen, in window pixels of the viewport and within the current
// scissor. False when it covers nothing; the whole viewport when the camera is inside it.
bool GraphicsMgr::SetLightScissor(const Vector4D& eyePosition, float range, Rect *rect) const
{
	ProjectionRect projection;
	// The cast holds only for a perspective camera, so both callers rule out a null or
	// orthographic camera first.
	const FrustumCameraObject *camera = static_cast<const FrustumCameraObject *>(cameraObject);
	int32 result = camera->ProjectSphere(Point3D(eyePosition.x, eyePosition.y, eyePosition.z), range, &projection);
	if (result == kSphereNotOnScreen)
	{
		return (false);
	}

	*rect = viewportRect;
	if (result == kSphereContainsEye)
	{
		return (true);
	}

	float width = (float) (viewportRect.right - viewportRect.left);
	float height = (float) (viewportRect.top - viewportRect.bottom);
	rect->left = Max((int32) ((projection.left + 1.0F) * 0.5F * width) + viewportRect.left, scissorRect.left);
	rect->right = Min((int32) ((projection.right + 1.0F) * 0.5F * width) + viewportRect.left, scissorRect.right);
	rect->bottom = Max((int32) ((projection.bottom + 1.0F) * 0.5F * height) + viewportRect.bottom, scissorRect.bottom);
	rect->top = Min((int32) ((projection.top + 1.0F) * 0.5F * height) + viewportRect.bottom, scissorRect.top);
	// Clipping against the scissor can leave the edges crossed, which counts as covering nothing.
	return (!EmptyRect(*rect));
}

// The window depths of the nearest and farthest point of the light's range, through the perspective
// projection; both ends are kept at or behind the near plane.
void GraphicsMgr::SetLightDepthBounds(const Vector4D& eyePosition, float range)
{
	// The perspective matrix is used because the current projection may carry a renderable's depth
	// offset.
	float m10 = perspectiveProjectionMatrix(2, 2);
	float m14 = perspectiveProjectionMatrix(2, 3);
	float limit = -nearDepth;

	// The eye looks along -z, so adding the range moves toward the camera: a centre at -10 with
	// range 4 spans -6 to -14.
	float zNear = eyePosition.z + range;
	float zFar = eyePosition.z - range;
	// A sphere around the camera would give a zero or positive z here; the limit keeps the divisor
	// below negative.
	zNear = (zNear < limit) ? zNear : limit;
	zFar = (zFar < limit) ? zFar : limit;

	// Clip w is -z, so the usual 0.5 + 0.5 * depth / w turns into a subtraction. With m10 = -1 and
	// m14 = -0.2, z = -0.1 gives 0 and z = -6 gives about 0.983.
	lightDepthBounds[0] = 0.5F - 0.5F * (m10 * zNear + m14) / zNear;
	lightDepthBounds[1] = 0.5F - 0.5F * (m10 * zFar + m14) / zFar;
}

bool GraphicsMgr::SetLight(const LightObject *light, const Transformable *transformable, const LightShadowData *shadowData)
{
	lightObject = light;
	lightTransformable = transformable;
	lightShadowData = nullptr;
	// The object-space vector and its vertex parameter still belong to the previous light until
	// SetGeometryTransformable runs again.
	geometryTransformable = nullptr;
	if (transformable)
	{
		lightTransform = transformable->GetWorldTransform();
		inverseLightTransform = transformable->GetInverseWorldTransform();
	}
	else
	{
		lightTransform.SetIdentity();
		inverseLightTransform.SetIdentity();
	}

	const ColorRGB& color = light->GetLightColor();
	Render::SetFragmentProgramParameter(kLightColorParameter, color.red, color.green, color.blue, 1.0F);

	uint32 flags = renderFlags;
	// Worked out in a local copy, so that an early return leaves renderFlags alone and the old
	// bits remain for comparison below.
	uint32 newFlags = (flags & ~(kRenderLightScissor | kRenderShadowScissor | kRenderLightDepthBounds | kRenderShadowDepthBounds)) | kRenderStencilTest;
	ShaderType type = kShaderInfiniteLight;

	if (light->GetLightClass() == kLightInfinite)
	{
		// Without a shadow map there is nothing to sample: the light draws as a plain infinite light.
		if ((light->GetLightType() == kLightDepth) && (shadowData) && (shadowMapTargetFlag))
		{
			type = kShaderDepthLight;
			lightShadowData = shadowData;
			Render::BindTexture(kShadowMapTextureUnit, &shadowMapTexture);

			// Read as x, y pairs, the two parameters hold four offsets, each the previous one
			// turned by 90 degrees.
			Render::SetVertexProgramParameter(50, -kShadowSampleNear, -kShadowSampleFar, kShadowSampleFar, -kShadowSampleNear);
			Render::SetVertexProgramParameter(51, kShadowSampleNear, kShadowSampleFar, -kShadowSampleFar, kShadowSampleNear);
		}

		lightScissorRect = viewportRect;
		lightDepthBounds[0] = 0.0F;
		lightDepthBounds[1] = 1.0F;
	}
	else
	{
		uint32 lightType = light->GetLightType();
		// Any light type other than cube or spot is drawn as a point light, which also keeps the
		// projector cast below to those two types.
		type = (lightType == kLightCube) ? kShaderCubeLight : ((lightType == kLightSpot) ? kShaderSpotLight : kShaderPointLight);
		if (type != kShaderPointLight)
		{
			// Without a texture the unit is emptied, so that the program never projects what an earlier
			// light left there (a depth light's shadow map shares the unit).
			const Texture *texture = static_cast<const ProjectorLightObject *>(light)->GetProjectionTexture();
			if (texture)
			{
				Render::BindTexture(kLightProjectionTextureUnit, texture->GetTextureObject());
			}
			else
			{
				Render::ClearTexture(kLightProjectionTextureUnit, (type == kShaderCubeLight) ? Render::kTextureCube : Render::kTexture2D);
			}
		}

		// Distance over range addresses the attenuation volumes; without mirror-clamping they hold the whole
		// sphere, so the light's centre sits in their middle.
		float range = static_cast<const PointLightObject *>(light)->GetLightRange();
		// A range of zero gives a scale of zero instead of a division by zero.
		float inverseRange = (range > 0.0F) ? 1.0F / range : 0.0F;
		float k = (ExtensionUsable(kExtensionTextureMirrorClamp)) ? 0.0F : 0.5F;
		Render::SetVertexProgramParameter(38, 0.0F, 0.0F, 0.0F, inverseRange);
		// For range 10 the last two values are 0 and 0.1 with mirror-clamping, else 0.5 and 0.05.
		// Offset plus scale times a distance of -10 to 10 then spans -1 to 1, or 0 to 1.
		Render::SetVertexProgramParameter(39, 0.0F, 1.0F, k, (1.0F - k) * inverseRange);

		lightScissorRect = viewportRect;
		lightDepthBounds[0] = 0.0F;
		lightDepthBounds[1] = 1.0F;

		// Without a perspective camera the light keeps the full viewport and depth range set
		// above, with neither limit flagged.
		if ((cameraObject) && (cameraObject->GetCameraType() != kCameraOrtho))
		{
			Vector4D eyePosition = cameraSpaceTransform * lightTransform.GetTranslation();
			Rect rect;
			if (!SetLightScissor(eyePosition, range, &rect))
			{
				return (false);
			}

			lightScissorRect = rect;
			// A rectangle equal to the viewport stays unflagged, so the general scissor applies;
			// this is the case when the camera is inside the range.
			if ((rect.left != viewportRect.left) || (rect.right != viewportRect.right) || (rect.bottom != viewportRect.bottom) || (rect.top != viewportRect.top))
			{
				newFlags |= kRenderLightScissor;
			}

			// The bounds are stored even when the depth bounds test is unavailable; only the GL
			// call depends on it.
			SetLightDepthBounds(eyePosition, range);
			if (flags & kRenderDepthBoundsAvailable)
			{
				gl::glDepthBoundsEXT(lightDepthBounds[0], lightDepthBounds[1]);
				newFlags |= kRenderLightDepthBounds;
			}
		}
	}

	currentShaderType = type;
	renderFlags = newFlags;

	if ((flags & kRenderStencilTest) == 0)
	{
		glEnable(GL_STENCIL_TEST);
	}

	// Light and shadow bounds share one GL switch, so going from shadow bounds to light bounds
	// changes the values without toggling the test.
	uint32 oldBounds = flags & (kRenderLightDepthBounds | kRenderShadowDepthBounds);
	if ((newFlags & kRenderLightDepthBounds) && (!oldBounds))
	{
		glEnable(GL_DEPTH_BOUNDS_TEST_EXT);
	}
	else if (((newFlags & kRenderLightDepthBounds) == 0) && (oldBounds))
	{
		glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
	}

	if (newFlags & kRenderLightScissor)
	{
		const Rect& r = lightScissorRect;
		glScissor(r.left, r.bottom, r.right - r.left, r.top - r.bottom);
	}
	else if (flags & (kRenderLightScissor | kRenderShadowScissor))
	{
		SetScissorRect(scissorRect);
	}

	return (true);
}

bool GraphicsMgr::LightScissorReaches(const Point3D& center, float radius) const
{
	if ((!(renderFlags & kRenderLightScissor)) || (!cameraObject) || (cameraObject->GetCameraType() == kCameraOrtho))
	{
		// True is the cautious answer: it can cost drawing time but never drops geometry.
		return (true);
	}

	Rect rect;
	if (!SetLightScissor(cameraSpaceTransform * center, radius, &rect))
	{
		return (false);
	}

	const Rect& light = lightScissorRect;
	// Strict comparisons, so rectangles that only share an edge do not overlap.
	return ((rect.left < light.right) && (rect.right > light.left) && (rect.bottom < light.top) && (rect.top > light.bottom));
}

bool GraphicsMgr::NarrowLightScissor(const ProjectionRect& bounds)
{
	// Written as negated comparisons so that NaN bounds are rejected too.
	if ((!lightObject) || (!(bounds.left < bounds.right)) || (!(bounds.bottom < bounds.top)))
	{
		return (false);
	}

	// This may refer to lightScissorRect itself, so the comparison below has to come before the
	// assignment.
	const Rect& current = (renderFlags & kRenderLightScissor) ? lightScissorRect : scissorRect;
	Rect rect = GetBoundsRect(bounds, viewportRect, current);
	if (EmptyRect(rect))
	{
		return (false);
	}

	if ((rect.left == current.left) && (rect.right == current.right) && (rect.bottom == current.bottom) && (rect.top == current.top))
	{
		return (true);
	}

	lightScissorRect = rect;
	renderFlags |= kRenderLightScissor;
	glScissor(rect.left, rect.bottom, rect.right - rect.left, rect.top - rect.bottom);
	return (true);
}

bool GraphicsMgr::NarrowShadowScissor(const ProjectionRect& bounds)
{
	if ((!(bounds.left < bounds.right)) || (!(bounds.bottom < bounds.top)))
	{
		return (false);
	}

	// Starts from the narrowest rectangle in force, so repeated calls before the next volume keep
	// shrinking the same region.
	const Rect& current = (renderFlags & kRenderShadowScissorPending) ? shadowScissorRect : ((renderFlags & kRenderLightScissor) ? lightScissorRect : scissorRect);
	Rect rect = GetBoundsRect(bounds, viewportRect, current);
	if (EmptyRect(rect))
	{
		return (false);
	}

	shadowScissorRect = rect;
	// Only recorded here, without a glScissor call; the pending bit marks the rectangle as
	// waiting.
	renderFlags |= kRenderShadowScissorPending;
	return (true);
}

// Takes back what GetLightScissor returned before the narrowing. When that was false, the
// rectangle is ignored and the general scissor returns, with no GL call if nothing was narrowed.
void GraphicsMgr::RestoreLightScissor(const Rect& rect, bool scissored)
{
	if (scissored)
	{
		lightScissorRect = rect;
		renderFlags |= kRenderLightScissor;
		glScissor(rect.left, rect.bottom, rect.right - rect.left, rect.top - rect.bottom);
	}
	else if (renderFlags & kRenderLightScissor)
	{
		renderFlags &= ~kRenderLightScissor;
		SetScissorRect(scissorRect);
	}
}

const Vector4D& GraphicsMgr::SetGeometryTransformable(const Transformable *transformable)
{
	geometryTransformable = transformable;

	if ((lightObject) && (lightObject->GetLightClass() == kLightInfinite))
	{
		// The light's z axis is its direction. As a vector it is turned by the inverse transform
		// but not moved.
		const Vector3D& direction = lightTransform[2];
		objectLightVector.Set((transformable) ? transformable->GetInverseWorldTransform() * direction : direction, 0.0F);
	}
	else
	{
		const Point3D& position = lightTransform.GetTranslation();
		// A point takes the translation too: a light at (5, 0, 0) and an unrotated object at (2,
		// 0, 0) give (3, 0, 0, 1).
		objectLightVector.Set((transformable) ? transformable->GetInverseWorldTransform() * position : position, 1.0F);
	}

	Render::SetVertexProgramParameter(kLightVectorParameter, &objectLightVector.x);
	// The reference is to the member, so the next call overwrites what the caller holds.
	return (objectLightVector);
}
