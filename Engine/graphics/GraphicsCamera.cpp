/*
 * Turns a camera, a viewport and optional fog into the OpenGL state and shader parameters used for
 * drawing. SetCamera stores the camera, builds the world-to-eye transform, lets the camera set up
 * its projection, then clears buffers and optionally resets fog and lighting. The projection
 * setters share one path: matrix, viewport, scissor, then camera position and flags. The scissor
 * starts from clipBasisRect, which SetViewport resets and an oblique projection narrows, and a
 * clip rectangle cuts it further. Fog depends on the camera position, so SetFogSpace has to follow
 * the projection.
 */
#include "graphics/GraphicsMgr.h"
#include "graphics/GLEntryPoints.h"
#include "world/Camera.h"
#include "world/Space.h"

using namespace Kz;

namespace
{
	// log2(e): the fog programs raise 2, not e, to the density's power.
	constexpr float kFogDensityScale = 1.442695F;

	// With these constants a point at near distance n maps to (0.999998n - 1.999998n) / n = -1,
	// and a very distant one approaches 0.999998. That stays just under the far limit of 1, so
	// rounding does not clip it.
	constexpr float kInfiniteDepthScale = -0.999998F;
	constexpr float kInfiniteDepthOffset = -1.999998F;

	int32 Max(int32 a, int32 b)
	{
		return ((a > b) ? a : b);
	}

	int32 Min(int32 a, int32 b)
	{
		return ((a < b) ? a : b);
	}

	// Zero gives 0, not 1, so a plane without an x or y part selects the middle of that axis in
	// SetObliqueNearPlane.
	float Sign(float x)
	{
		return ((x > 0.0F) ? 1.0F : ((x < 0.0F) ? -1.0F : 0.0F));
	}

	// A null transform stands for the identity, so a camera or fog space can be set without one.
	const Transform4D& GetTransform(const Transform4D *transformable)
	{
		return ((transformable) ? *transformable : static_cast<const Transform4D&>(K::identity_4D));
	}

	void SetPerspectiveMatrix(Matrix4D *m, uint32 flags, float focalLength, float aspectRatio, float nearDepth, float farDepth)
	{
		Matrix4D& matrix = *m;
		matrix.Set(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F);
		matrix(0, 0) = focalLength;
		matrix(1, 1) = focalLength / aspectRatio;
		// Makes w the distance in front of the eye, since eye space looks down -z.
		matrix(3, 2) = -1.0F;

		if (flags & kProjectionInfinite)
		{
			matrix(2, 2) = kInfiniteDepthScale;
			matrix(2, 3) = kInfiniteDepthOffset * nearDepth;
		}
		else
		{
			// Near and far must differ. With near 1 and far 101 the terms are -1.02 and -2.02:
			// depth 1 gives (1.02 - 2.02) / 1 = -1, and depth 101 gives (103.02 - 2.02) / 101 = 1.
			float depth = farDepth - nearDepth;
			matrix(2, 2) = -(farDepth + nearDepth) / depth;
			matrix(2, 3) = -2.0F * farDepth * nearDepth / depth;
		}
	}

	// Replaces the near plane by the eye-space plane c, keeping the far plane's place on the view axis.
	void SetObliqueNearPlane(Matrix4D *m, const Vector4D& c)
	{
		Matrix4D& matrix = *m;
		// The eye-space point that projects to the far corner on the plane's side, found by
		// undoing the projection. It is read from the old matrix, so this has to come before row 2
		// is replaced.
		Vector4D q((Sign(c.x) + matrix(0, 2)) / matrix(0, 0), (Sign(c.y) + matrix(1, 2)) / matrix(1, 1), -1.0F, (1.0F + matrix(2, 2)) / matrix(2, 3));
		// The scale makes the new far plane pass through q. It requires that c does not contain q,
		// or the divisor is 0.
		Vector4D d = c * (2.0F / Dot(c, q));
		matrix(2, 0) = d.x;
		matrix(2, 1) = d.y;
		// Row 2 becomes d minus row 3, and row 3 is (0, 0, -1, 0), hence the added 1. On the plane
		// c the d part vanishes, leaving z = -w, which is the near limit.
		matrix(2, 2) = d.z + 1.0F;
		matrix(2, 3) = d.w;
	}
}

// Inverts by transposing the axes, which holds only when they are orthogonal and of unit length.
// With identity axes and the camera at z = 5, a point at z = 8 gets eye z = -8 + 5 = -3, three
// units in front.
void GraphicsMgr::MakeCameraSpaceTransform(const Transform4D& transform, Matrix4D *result)
{
	const Vector3D& xAxis = transform[0];
	const Vector3D& yAxis = transform[1];
	const Vector3D& zAxis = transform[2];
	const Point3D& position = transform.GetTranslation();

	// Eye space looks down -z with y up, while the camera node looks along +z with y down.
	result->Set(xAxis.x, xAxis.y, xAxis.z, -Dot(xAxis, position),
		-yAxis.x, -yAxis.y, -yAxis.z, Dot(yAxis, position),
		-zAxis.x, -zAxis.y, -zAxis.z, Dot(zAxis, position),
		0.0F, 0.0F, 0.0F, 1.0F);
}

void GraphicsMgr::SetCamera(const CameraObject *camera, const Transform4D *transformable, uint32 clearMask, bool reset)
{
	// Stored first because the projection setters read cameraTransformable for the camera position
	// and the oblique plane.
	cameraObject = camera;
	cameraTransformable = transformable;

	const Transform4D& transform = GetTransform(transformable);
	const Vector3D& zAxis = transform[2];
	const Point3D& position = transform.GetTranslation();

	// The cast below relies on every type other than ortho being a frustum camera. For an ortho
	// camera these parameters and scales are left untouched here.
	if (camera->GetCameraType() != kCameraOrtho)
	{
		const Rect& view = camera->GetViewRect();
		float width = (float) (view.right - view.left);
		float height = (float) (view.bottom - view.top);
		float focalLength = static_cast<const FrustumCameraObject *>(camera)->GetFocalLength();
		float scale = focalLength * width;

		Vector4D plane(zAxis, -Dot(zAxis, position));
		// Gives depth divided by focal length times width. With focal length 2 and width 800 the
		// scale is 1600, and a point at depth 8 yields 0.005.
		Vector4D depth = plane / scale;
		Render::SetVertexProgramParameter(54, scale, 0.0F, 0.0F, 0.0F);
		Render::SetVertexProgramParameter(55, &depth.x);
		forwardPlane = plane / focalLength;
		// Turns an area in pixels into a fraction of the view: for 800 by 600 it is 1 / 480000.
		occlusionAreaScale = 1.0F / (width * height);
	}

	MakeCameraSpaceTransform(transform, &cameraSpaceTransform);

	camera->SetupProjection();

	// A mirroring transform turns the winding of every triangle around.
	uint32 frontFlag = (Determinant(transform.GetMatrix3D()) > 0.0F) ? kRenderFrontCounterClockwise : 0;
	// OpenGL is called only when the winding changes. Negating both y and z in the eye transform
	// does not mirror, so the camera's own determinant decides.
	if ((renderFlags & kRenderFrontCounterClockwise) != frontFlag)
	{
		renderFlags ^= kRenderFrontCounterClockwise;
		glFrontFace((frontFlag) ? GL_CCW : GL_CW);
	}

	// A buffer is cleared only if both the caller's mask and the camera ask for it.
	uint32 clearFlags = clearMask & camera->GetClearFlags();
	GLbitfield clearBits = 0;
	if (clearFlags & kClearColorBuffer)
	{
		const ColorRGBA& color = camera->GetClearColor();
		glClearColor(color.red, color.green, color.blue, color.alpha);
		// glClear obeys the write masks, so color writes must be on first. Alpha stays masked if
		// its own flag says so.
		if (renderState & kRenderStateColorWritesOff)
		{
			renderState &= ~kRenderStateColorWritesOff;
			glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, (renderState & kRenderStateAlphaWritesOff) ? GL_FALSE : GL_TRUE);
		}

		clearBits |= GL_COLOR_BUFFER_BIT;
	}

	if (clearFlags & kClearDepthBuffer)
	{
		// With depth writes off, glClear would leave the depth buffer unchanged.
		if (renderState & kRenderStateDepthWritesOff)
		{
			renderState &= ~kRenderStateDepthWritesOff;
			glDepthMask(GL_TRUE);
		}

		clearBits |= GL_DEPTH_BUFFER_BIT;
	}

	if (clearFlags & kClearStencilBuffer)
	{
		renderStatistics[kStatisticStencilClears]++;
		// A stencil clear made while rendering a shadow map is counted but does not mark the
		// stencil as cleared.
		if ((renderFlags & kRenderShadowMap) == 0)
		{
			renderFlags |= kRenderStencilCleared;
		}

		clearBits |= GL_STENCIL_BUFFER_BIT;
	}

	if (clearBits != 0)
	{
		glClear(clearBits);
	}

	// Without a reset, the fog and light state of the previous camera carries over.
	if (reset)
	{
		fogSpaceObject = nullptr;
		fogSpaceTransformable = nullptr;
		currentShaderVariant = kShaderVariantNoFog;
		SetAmbient();
	}
}

// Viewport from a window rectangle; it is also the clip basis until a projection narrows it.
void GraphicsMgr::SetViewport(const Rect& viewRect)
{
	int32 height = displayHeight;
	// Flips rows that count down from the top into rows that count up. With a display height of
	// 600, rows 100 to 400 become top 500 and bottom 200.
	viewportRect = {viewRect.left, height - viewRect.top, viewRect.right, height - viewRect.bottom};
	viewportWidth = viewRect.right - viewRect.left;
	clipBasisRect = viewportRect;

	int32 viewHeight = viewRect.bottom - viewRect.top;
	glViewport(viewRect.left, viewportRect.bottom, viewportWidth, viewHeight);
	Render::SetVertexProgramParameter(36, (float) viewportWidth, (float) viewHeight, (float) viewRect.left, (float) viewportRect.bottom);
}

// A rectangle in GL window coordinates; an empty one keeps its corner with width or height 0.
void GraphicsMgr::SetScissorRect(const Rect& rect)
{
	scissorRect.left = rect.left;
	scissorRect.bottom = rect.bottom;
	// glScissor rejects a negative size, and disjoint rectangles intersect to one. Left 300 and
	// right 200 become right 300, so the width is 0 and nothing is drawn.
	scissorRect.right = Max(rect.right, rect.left);
	scissorRect.top = Max(rect.top, rect.bottom);
	glScissor(scissorRect.left, scissorRect.bottom, scissorRect.right - scissorRect.left, scissorRect.top - scissorRect.bottom);
}

// The clip basis, narrowed by the clip rectangle while one is on; here its rows are window rows.
void GraphicsMgr::SetProjectionScissor(void)
{
	Rect rect = clipBasisRect;
	if (renderFlags & kRenderClipRect)
	{
		rect.left = Max(rect.left, clipRect.left);
		rect.right = Min(rect.right, clipRect.right);
		// Rows count upward here, so the top edge takes the smaller value and the bottom edge the
		// larger.
		rect.top = Min(rect.top, displayHeight - clipRect.top);
		rect.bottom = Max(rect.bottom, displayHeight - clipRect.bottom);
	}

	SetScissorRect(rect);
}

// Each pair of bounds must differ, since the matrix divides by their differences. A range of -10
// to 10 gives a scale of 0.1 and an offset of 0.
void GraphicsMgr::SetOrthoProjection(const Rect& viewRect, float left, float right, float bottom, float top, float nearDepth, float farDepth)
{
	this->nearDepth = nearDepth;
	projectionFlags = 0;

	float width = right - left;
	float height = top - bottom;
	float depth = farDepth - nearDepth;
	savedProjectionMatrix.Set(2.0F / width, 0.0F, 0.0F, -(right + left) / width,
		0.0F, 2.0F / height, 0.0F, -(top + bottom) / height,
		0.0F, 0.0F, -2.0F / depth, -(farDepth + nearDepth) / depth,
		0.0F, 0.0F, 0.0F, 1.0F);

	currentProjectionMatrix = savedProjectionMatrix;
	renderState &= ~kRenderStateDepthOffset;
	// Must precede SetProjectionScissor, which reads the clip basis set here.
	SetViewport(viewRect);
	SetProjectionScissor();

	// With w = 0 this is a direction, opposite to the view direction, because parallel rays have
	// no common eye point. Frustum cameras store a position with w = 1.
	cameraPosition.Set(-GetTransform(cameraTransformable)[2], 0.0F);
	renderFlags &= ~(kRenderLightScissor | kRenderShadowScissor | kRenderDepthBoundsAvailable | kRenderObliqueProjection);
	depthOffsetConstant = 0.0F;
	renderStateMask = kRenderStateDepthOffset;
}

void GraphicsMgr::SetFrustumProjection(uint32 flags, const Rect& viewRect, float focalLength, float aspectRatio, float nearDepth, float farDepth)
{
	this->nearDepth = nearDepth;
	projectionFlags = flags;

	SetPerspectiveMatrix(&savedProjectionMatrix, flags, focalLength, aspectRatio, nearDepth, farDepth);
	currentProjectionMatrix = savedProjectionMatrix;
	// Keeps the plain perspective matrix: SetObliqueProjection later changes the saved and current
	// matrices but not this one.
	perspectiveProjectionMatrix = savedProjectionMatrix;
	renderState &= ~kRenderStateDepthOffset;
	SetViewport(viewRect);
	SetProjectionScissor();

	cameraPosition.Set(GetTransform(cameraTransformable).GetTranslation(), 1.0F);
	renderFlags &= ~(kRenderLightScissor | kRenderShadowScissor | kRenderObliqueProjection | kRenderDepthBoundsAvailable);
	if (ExtensionUsable(kExtensionDepthBoundsTest))
	{
		renderFlags |= kRenderDepthBoundsAvailable;
	}

	// For near 1 and far 101 this is 2.02 / -1.02, about -1.98. It is derived from the matrix, so
	// it has to be computed again whenever row 2 changes.
	depthOffsetConstant = -savedProjectionMatrix(2, 3) / savedProjectionMatrix(2, 2);
	renderStateMask = 0;
}

void GraphicsMgr::SetObliqueProjection(uint32 flags, const Rect& viewRect, const ProjectionRect& projectionRect, float focalLength, float aspectRatio, float nearDepth, float farDepth, const Vector4D& clipPlane)
{
	SetFrustumProjection(flags, viewRect, focalLength, aspectRatio, nearDepth, farDepth);

	if (flags & kProjectionOblique)
	{
		// A plane goes from world to eye space as a row vector times the eye-to-world transform, whose
		// columns are the camera's axes (y and z negated) and its position.
		const Transform4D& transform = GetTransform(cameraTransformable);
		Vector4D eyePlane(Dot(clipPlane, transform[0]), -Dot(clipPlane, transform[1]), -Dot(clipPlane, transform[2]), Dot(clipPlane, transform.GetTranslation()));

		SetObliqueNearPlane(&savedProjectionMatrix, eyePlane);
		currentProjectionMatrix = savedProjectionMatrix;
		depthOffsetConstant = -savedProjectionMatrix(2, 3) / savedProjectionMatrix(2, 2);
		// Depth now varies with x and y as well as distance, so a depth range no longer describes
		// a slab in front of the camera, and depth bounds are turned off.
		renderFlags = (renderFlags | kRenderObliqueProjection) & ~kRenderDepthBoundsAvailable;
	}

	// The portal's part of the viewport is the clip basis; a clip rectangle narrows it further.
	float width = (float) viewportWidth;
	float height = (float) (viewportRect.top - viewportRect.bottom);
	int32 left = viewportRect.left;
	int32 bottom = viewportRect.bottom;
	// Maps -1..1 to pixels. At width 800 and left edge 0, -0.5 gives 200 and 0.25 gives 500. The
	// low edges are cut to whole pixels, while the high edges are rounded.
	clipBasisRect.left = left + (int32) (width * (projectionRect.left + 1.0F) * 0.5F);
	clipBasisRect.right = left + (int32) (width * (projectionRect.right + 1.0F) * 0.5F + 0.5F);
	clipBasisRect.bottom = bottom + (int32) (height * (projectionRect.bottom + 1.0F) * 0.5F);
	clipBasisRect.top = bottom + (int32) (height * (projectionRect.top + 1.0F) * 0.5F + 0.5F);
	// SetFrustumProjection already set a scissor from the full viewport, so it is set again from
	// the narrowed basis.
	SetProjectionScissor();
}

void GraphicsMgr::SetFogSpace(const FogSpaceObject *fogSpace, const Transform4D *transformable)
{
	fogSpaceObject = fogSpace;
	fogSpaceTransformable = transformable;
	if (!fogSpace)
	{
		// The variant alone turns fog off; the fog parameters keep their old values.
		currentShaderVariant = kShaderVariantNoFog;
		return;
	}

	// The space's z = 0 plane in world coordinates; a camera on the plane counts as inside the fog.
	fogPlane = Inverse(GetTransform(transformable)).GetRow(2);
	// The camera's height above the plane for a frustum camera. For an ortho camera, where w is 0,
	// the plane's offset drops out and just the direction counts.
	float d = Dot(fogPlane, cameraPosition);
	float inside = (d <= 0.0F) ? 1.0F : 0.0F;

	// A density of 0.5 is passed as about 0.7213, since 2 to the power 0.7213t equals e to the
	// power 0.5t.
	Render::SetVertexProgramParameter(42, d, inside, (d <= 0.0F) ? -1.0F : 1.0F, fogSpace->GetFogDensity() * kFogDensityScale);
	Render::SetFragmentProgramParameter(11, inside, 0.0F, 0.0F, 0.0F);

	const ColorRGBA& color = fogSpace->GetFogColor();
	Render::SetFragmentProgramParameter(10, color.red, color.green, color.blue, color.alpha);
	currentShaderVariant = (fogSpace->GetFogFunction() == kFogFunctionLinear) ? kShaderVariantLinearFog : kShaderVariantConstantFog;
}

void GraphicsMgr::SetAmbient(void)
{
	// The old flags are kept because they tell which OpenGL states are on and need switching off
	// after renderFlags is cleared.
	uint32 flags = renderFlags;
	renderFlags = flags & ~(kRenderLightScissor | kRenderShadowScissor | kRenderLightDepthBounds | kRenderShadowDepthBounds | kRenderStencilTest);
	currentShaderType = kShaderAmbient;
	lightObject = nullptr;
	lightTransformable = nullptr;
	lightShadowData = nullptr;
	geometryTransformable = nullptr;

	if (flags & kRenderStencilTest)
	{
		glDisable(GL_STENCIL_TEST);
	}

	if (flags & (kRenderLightDepthBounds | kRenderShadowDepthBounds))
	{
		glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
	}

	if (flags & (kRenderLightScissor | kRenderShadowScissor))
	{
		// Sends the last stored rectangle again, replacing a tighter light or shadow scissor.
		SetScissorRect(scissorRect);
	}
}

// The rectangle's rows count downward from the top edge of the viewport.
void GraphicsMgr::BeginClip(const Rect& rect)
{
	renderFlags |= kRenderClipRect;
	clipRect = rect;

	int32 top = viewportRect.top;
	Rect scissor;
	// Starts from the clip basis, not the current scissor, so a second BeginClip replaces the
	// first instead of nesting. With a viewport top of 500, rows 20 to 120 become 480 down to 380.
	scissor.left = Max(clipBasisRect.left, rect.left);
	scissor.right = Min(clipBasisRect.right, rect.right);
	scissor.top = Min(clipBasisRect.top, top - rect.top);
	scissor.bottom = Max(clipBasisRect.bottom, top - rect.bottom);
	SetScissorRect(scissor);
}

void GraphicsMgr::EndClip(void)
{
	renderFlags &= ~kRenderClipRect;
	// Returns to the clip basis, so a portal's narrowing from SetObliqueProjection survives the
	// end of the clip.
	SetScissorRect(clipBasisRect);
}
