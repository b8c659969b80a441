/*
 * Draws stencil shadow volumes and shadow maps for GraphicsMgr. For stencil shadows,
 * BeginStencilShadow sets the shared state, SetStencilShadowScissor narrows scissor and depth
 * bounds to one shadow, DrawStencilShadow counts volume faces in the stencil buffer, and
 * EndStencilShadow goes back to the light's state. For shadow maps, BeginShadowMap redirects
 * rendering into a depth texture, DrawShadowMapList draws the casters, and EndShadowMap brings
 * back the former target and camera. Much of the GL state is mirrored in renderFlags and
 * separateStencilMode, so a GL call and its mirror have to change together.
 */
#include "graphics/GraphicsMgr.h"
#include "core/DisplayMgr.h"
#include "geometry/StencilShadow.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "graphics/VertexTransform.h"
#include "world/Camera.h"
#include "world/Node.h"

using namespace Kz;

namespace
{
	// Depth test on; colour, alpha and depth writes off.
	constexpr uint32 kShadowVolumeState = kRenderStateDepthTest | kRenderStateColorWritesOff | kRenderStateAlphaWritesOff | kRenderStateDepthWritesOff;
	// Depth writes stay on here, since depth is what the map records.
	constexpr uint32 kShadowMapState = kRenderStateColorWritesOff | kRenderStateAlphaWritesOff;

	constexpr int32 kOverlayColorParameter = 8;

	// Indexed by stencil type. Each code is the second word of the program's cache key and also
	// selects its transform snippet.
	const uint32 kStencilProgramCode[kStencilTypeCount] = {'SIET', 'SPET', 'SBCT', 'MODL'};

	// The setup that glStencilOpSeparate was last given. None means that it no longer holds, so
	// the next draw with separate stencil sends it again.
	enum
	{
		kSeparateStencilNone,
		kSeparateStencilDepthPass,
		kSeparateStencilDepthFail,
		kSeparateStencilCap
	};

	int32 Max(int32 a, int32 b)
	{
		return ((a > b) ? a : b);
	}

	int32 Min(int32 a, int32 b)
	{
		return ((a < b) ? a : b);
	}

	// A null transformable stands for geometry already in world space.
	const Transform4D& GetWorldTransform(const Transformable *transformable)
	{
		return ((transformable) ? transformable->GetWorldTransform() : static_cast<const Transform4D&>(K::identity_4D));
	}

	void SetMatrixParameters(const Matrix4D& matrix)
	{
		for (int32 row = 0; row < 4; row++)
		{
			Vector4D v = matrix.GetRow(row);
			Render::SetVertexProgramParameter(kVertexParameterMatrixMVP + row, &v.x);
		}
	}

	// Rect edges count upward as in GL, so top is the larger value: bottom 100 and top 300 give a
	// height of 200.
	void SetScissor(const Rect& rect)
	{
		glScissor(rect.left, rect.bottom, rect.right - rect.left, rect.top - rect.bottom);
	}
}

void GraphicsMgr::ConstructShadowMapTarget(void)
{
	// The flag stays false when an extension is lacking; BeginShadowMap and
	// DestructShadowMapTarget then leave the target alone.
	shadowMapTargetFlag = false;
	if ((!ExtensionUsable(kExtensionFramebufferObject)) || (!ExtensionUsable(kExtensionDepthTexture)))
	{
		return;
	}

	shadowMapTargetFlag = true;
	shadowMapTexture.Construct(Render::kTexture2D);
	shadowMapTexture.AllocateShadowMap();
	shadowMapTexture.SetDepthCompare();

	// Outside the map nothing is shadowed: the border passes every comparison.
	static const float kBorderColor[4] = {1.0F, 1.0F, 1.0F, 1.0F};
	shadowMapTexture.SetBorderColor(kBorderColor);
	uint32 wrap = (ExtensionUsable(kExtensionTextureBorderClamp)) ? GL_CLAMP_TO_BORDER : GL_CLAMP;
	shadowMapTexture.SetSWrapMode(wrap);
	shadowMapTexture.SetTWrapMode(wrap);
	Render::UnbindTexture(0, &shadowMapTexture);

	shadowMapFrameBuffer.Construct();
	shadowMapFrameBuffer.SetDepthRenderTexture(&shadowMapTexture);
	// Unbinds the map's framebuffer so that later drawing does not land in the map.
	Render::BindFrameBuffer(nullptr);
}

void GraphicsMgr::DestructShadowMapTarget(void)
{
	if (!shadowMapTargetFlag)
	{
		return;
	}

	// Clearing the flag makes a second call return at once. The framebuffer goes before the
	// texture that is attached to it.
	shadowMapTargetFlag = false;
	Render::UnbindTexture(kShadowMapTextureUnit, &shadowMapTexture);
	shadowMapFrameBuffer.Destruct();
	shadowMapTexture.Destruct();
}

VertexProgram *GraphicsMgr::GetStencilVertexProgram(int32 type)
{
	// The type is used as an index unchecked, so callers must pass a value from 0 to
	// kStencilTypeCount - 1. The result can be null; that is not remembered, and the next call
	// tries again.
	Link *link = &stencilVertexProgramLink[type];
	VertexProgram *program = static_cast<VertexProgram *>(link->GetTarget());
	if (program)
	{
		return (program);
	}

	const uint32 key[2] = {1, kStencilProgramCode[type]};
	const VertexSnippet *snippet = FindTransformSnippet(key[1]);
	program = VertexProgram::Get(key, &snippet);
	if (program)
	{
		// Only the cache keeps it; the link lets go when a purge frees it.
		program->Release();
		link->SetTarget(program);
	}

	return (program);
}

// Back to the scissor and depth bounds of the light after a shadow volume narrowed them.
void GraphicsMgr::RestoreLightState(void)
{
	// The tests below need the old bits, so they work on a copy taken before renderFlags is
	// cleared.
	uint32 flags = renderFlags;
	renderFlags = flags & ~(kRenderShadowScissor | kRenderShadowDepthBounds | kRenderShadowScissorPending);

	if (flags & kRenderShadowScissor)
	{
		SetScissor((flags & kRenderLightScissor) ? lightScissorRect : scissorRect);
	}

	if (flags & kRenderShadowDepthBounds)
	{
		if (flags & kRenderLightDepthBounds)
		{
			gl::glDepthBoundsEXT(lightDepthBounds[0], lightDepthBounds[1]);
		}
		else
		{
			// When the light has no bounds of its own, it was the shadow that enabled the test, so
			// it is switched off again.
			glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
		}
	}
}

void GraphicsMgr::BeginStencilShadow(void)
{
	uint32 flags = renderFlags;
	// A stencil buffer that is still cleared counts as ready for this light. Otherwise the missing
	// bit makes the first DrawStencilShadow clear it.
	flags = (flags & kRenderStencilCleared) ? (flags | kRenderStencilLightShadows) : (flags & ~kRenderStencilLightShadows);
	renderFlags = flags | kRenderShadowVolumes;

	if ((renderFlags & kRenderDepthLess) == 0)
	{
		renderFlags |= kRenderDepthLess;
		glDepthFunc(GL_LESS);
	}

	// Both faces count in one draw with separate stencil operations. The alpha test stays off: the
	// volumes have no alpha.
	bool separate = FeatureAvailable(kFeatureSeparateStencil);
	SetShaderFlagState((separate) ? kShaderFlagTwoSided : 0, alphaTestReference);
	SetRenderState(kShadowVolumeState);

	// Volumes come from client memory; the draw loops set the position array again afterwards.
	DisableVertexArrays(0);
	arrayVertexBuffer[kAttributePosition] = nullptr;
	arrayAddress[kAttributePosition] = nullptr;
	// With a buffer bound, GL would read the client memory pointers as offsets into that buffer.
	Render::UnbindBuffer(GL_ARRAY_BUFFER);
	Render::UnbindBuffer(GL_ELEMENT_ARRAY_BUFFER);

	FragmentProgram *fragmentProgram = GetFixedFragmentProgram(kFixedProgramVertexColor);
	if (fragmentProgram)
	{
		Render::BindFragmentProgram(fragmentProgram->GetProgramObject());
	}
}

void GraphicsMgr::EndStencilShadow(void)
{
	RestoreLightState();

	glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
	// Plain glStencilOp sets both faces, so the remembered separate setup no longer holds.
	separateStencilMode = kSeparateStencilNone;

	SetShaderFlagState(0, alphaTestReference);
	glCullFace(GL_BACK);
	renderFlags = (renderFlags | kRenderCullBackFaces) & ~(kRenderShadowScissorPending | kRenderShadowVolumes);
}

// Returns false when the shadow region cannot touch the light's part of the screen, so its volume
// need not be drawn. The region's edges are projected, and the box around them in x, y and depth
// gives the new limits. A shadow without a region returns true and keeps the light's own limits.
// The scissor is only noted here and set by DrawStencilShadow, while depth bounds take effect at
// once.
bool GraphicsMgr::SetStencilShadowScissor(const StencilShadow *shadow)
{
	const Polyhedron *region = shadow->shadowRegion;
	if ((!region) || (region->edgeCount <= 0))
	{
		RestoreLightState();
		return (true);
	}

	Matrix4D clipTransform = perspectiveProjectionMatrix * cameraSpaceTransform;
	float xmin = K::infinity;
	float xmax = K::minus_infinity;
	float ymin = K::infinity;
	float ymax = K::minus_infinity;
	float zmin = K::infinity;
	float zmax = K::minus_infinity;
	bool visible = false;

	int32 edgeCount = Min(region->edgeCount, kMaxPolyhedronEdgeCount);
	for (int32 a = 0; a < edgeCount; a++)
	{
		const Edge& edge = region->edge[a];
		// Edges that point outside the vertex array are left out instead of being read.
		if ((edge.vertexIndex[0] >= kMaxPolyhedronVertexCount) || (edge.vertexIndex[1] >= kMaxPolyhedronVertexCount))
		{
			continue;
		}

		Vector4D p[2] = {clipTransform * region->vertex[edge.vertexIndex[0]], clipTransform * region->vertex[edge.vertexIndex[1]]};
		// A point lies behind the near plane when z + w is negative.
		bool behind0 = (-p[0].w > p[0].z);
		bool behind1 = (-p[1].w > p[1].z);
		if ((behind0) && (behind1))
		{
			continue;
		}

		// The end behind the near plane moves onto it, where z = -w.
		if ((behind0) || (behind1))
		{
			// With d0 = -1 and d1 = 3, t is 0.25, and the point a quarter of the way along has z +
			// w = 0. Exactly one end is negative here, so the divisor cannot be zero.
			float d0 = p[0].z + p[0].w;
			float d1 = p[1].z + p[1].w;
			float t = d0 / (d0 - d1);
			Vector4D q = p[0] + (p[1] - p[0]) * t;
			p[(behind0) ? 0 : 1] = q;
		}

		for (const Vector4D& v : p)
		{
			// The floor keeps a zero or negative w out of the divisions.
			float w = (v.w > 1.0e-30F) ? v.w : 1.0e-30F;
			float x = v.x / w;
			float y = v.y / w;
			// Takes depth from -1..1 to the 0..1 range of the depth bounds; z / w = 0 becomes 0.5.
			float z = 0.5F * v.z / w + 0.5F;
			xmin = (x < xmin) ? x : xmin;
			xmax = (x > xmax) ? x : xmax;
			ymin = (y < ymin) ? y : ymin;
			ymax = (y > ymax) ? y : ymax;
			zmin = (z < zmin) ? z : zmin;
			zmax = (z > zmax) ? z : zmax;
		}

		visible = true;
	}

	if (!visible)
	{
		return (false);
	}

	// The limits come from the light and not from the previous shadow, so one shadow's rectangle
	// never restricts the next.
	const Rect& current = (renderFlags & kRenderLightScissor) ? lightScissorRect : scissorRect;
	float width = (float) (viewportRect.right - viewportRect.left);
	float height = (float) (viewportRect.top - viewportRect.bottom);
	// Clamping also keeps the integer conversions below in range when a point near the eye
	// projects far off the screen.
	xmin = (xmin > -1.0F) ? xmin : -1.0F;
	xmax = (xmax < 1.0F) ? xmax : 1.0F;
	ymin = (ymin > -1.0F) ? ymin : -1.0F;
	ymax = (ymax < 1.0F) ? ymax : 1.0F;

	Rect rect;
	// The rectangle is rounded outward so that no covered pixel is lost. In a viewport 800 wide
	// starting at 0, xmin = -0.5 gives left = 200, and xmax = 0.25 gives 500 + 1 = 501, before the
	// light's rectangle limits them.
	rect.left = Max((int32) ((xmin + 1.0F) * 0.5F * width) + viewportRect.left, current.left);
	rect.right = Min((int32) ((xmax + 1.0F) * 0.5F * width + 1.0F) + viewportRect.left, current.right);
	rect.bottom = Max((int32) ((ymin + 1.0F) * 0.5F * height) + viewportRect.bottom, current.bottom);
	rect.top = Min((int32) ((ymax + 1.0F) * 0.5F * height + 1.0F) + viewportRect.bottom, current.top);
	if ((rect.right <= rect.left) || (rect.top <= rect.bottom))
	{
		return (false);
	}

	renderFlags |= kRenderShadowScissorPending;
	shadowScissorRect = rect;

	// The depths above come from perspectiveProjectionMatrix. An oblique projection changes the
	// depth values in the buffer, so they could not be compared and no bounds are set.
	if ((renderFlags & kRenderObliqueProjection) == 0)
	{
		zmin = (zmin > lightDepthBounds[0]) ? zmin : lightDepthBounds[0];
		zmax = (zmax < lightDepthBounds[1]) ? zmax : lightDepthBounds[1];
		// The two depth ranges do not meet: a region at 0.2..0.3 with a light at 0.5..0.9 leaves
		// zmin = 0.5 and zmax = 0.3. The pending scissor is dropped with the shadow.
		if (zmin > zmax)
		{
			renderFlags &= ~kRenderShadowScissorPending;
			return (false);
		}

		shadowDepthBounds[0] = zmin;
		shadowDepthBounds[1] = zmax;
		if (renderFlags & kRenderDepthBoundsAvailable)
		{
			// The test is already on when the light or an earlier shadow has set bounds; then just
			// the range changes.
			if ((renderFlags & (kRenderLightDepthBounds | kRenderShadowDepthBounds)) == 0)
			{
				glEnable(GL_DEPTH_BOUNDS_TEST_EXT);
			}

			gl::glDepthBoundsEXT(zmin, zmax);
			renderFlags |= kRenderShadowDepthBounds;
		}
	}

	if (diagnosticFlags & kDiagnosticShadowRegions)
	{
		// Two points per edge, and edgeCount is capped above, so the array cannot overflow.
		Point3D line[kMaxPolyhedronEdgeCount * 2];
		int32 count = 0;
		for (int32 a = 0; a < edgeCount; a++)
		{
			const Edge& edge = region->edge[a];
			if ((edge.vertexIndex[0] < kMaxPolyhedronVertexCount) && (edge.vertexIndex[1] < kMaxPolyhedronVertexCount))
			{
				line[count++] = region->vertex[edge.vertexIndex[0]];
				line[count++] = region->vertex[edge.vertexIndex[1]];
			}
		}

		DrawDebugLines(line, count, perspectiveProjectionMatrix * cameraSpaceTransform, ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));
	}

	return (true);
}

// Lines over the image in a constant colour, for the diagnostic overlays; the light's colour parameter is
// put back afterwards.
void GraphicsMgr::DrawDebugLines(const Point3D *vertex, int32 count, const Matrix4D& transform, const ColorRGBA& color)
{
	VertexProgram *vertexProgram = GetStencilVertexProgram(kStencilFrontCap);
	FragmentProgram *fragmentProgram = GetFixedFragmentProgram(kFixedProgramConstantColor);
	if ((!vertexProgram) || (!fragmentProgram))
	{
		return;
	}

	const float *saved = Render::GetFragmentProgramParameter(kOverlayColorParameter);
	// A copy is needed because the parameter itself is overwritten before the old colour is put
	// back.
	const Vector4D previous(saved[0], saved[1], saved[2], saved[3]);
	uint32 state = renderState;
	SetRenderState(kRenderStateDepthTest | kRenderStateDepthWritesOff);
	BindPrograms(vertexProgram, fragmentProgram);
	Render::SetFragmentProgramParameter(kOverlayColorParameter, color.red, color.green, color.blue, color.alpha);
	SetMatrixParameters(transform);
	// The lines must not change the shadow counts. The next volume sets its own operations again.
	glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
	separateStencilMode = kSeparateStencilNone;

	glBegin(GL_LINES);
	for (int32 a = 0; a < count; a++)
	{
		glVertex3f(vertex[a].x, vertex[a].y, vertex[a].z);
	}

	glEnd();

	Render::SetFragmentProgramParameter(kOverlayColorParameter, previous);
	SetRenderState(state);
	// BeginStencilShadow binds this program for the volumes, so it has to come back after the
	// lines.
	FragmentProgram *volumeProgram = GetFixedFragmentProgram(kFixedProgramVertexColor);
	if (volumeProgram)
	{
		Render::BindFragmentProgram(volumeProgram->GetProgramObject());
	}
}

// One draw of a volume part, counted as shadow triangles and commands.
void GraphicsMgr::DrawShadowPart(const StencilShadow *shadow, int32 type)
{
	renderStatistics[kStatisticShadowCommands]++;

	// A side takes three vertices here and four for a point light, where it counts as two
	// triangles: a quadCount of 10 adds 10 triangles in this case and 20 in the next.
	if (type == kStencilInfiniteSides)
	{
		glVertexPointer(4, GL_FLOAT, 16, shadow->quadVertexArray);
		glDrawArrays(GL_TRIANGLES, 0, shadow->quadCount * 3);
		renderStatistics[kStatisticShadowTriangles] += shadow->quadCount;
		return;
	}

	if (type == kStencilPointSides)
	{
		glVertexPointer(4, GL_FLOAT, 16, shadow->quadVertexArray);
		glDrawArrays(GL_QUADS, 0, shadow->quadCount * 4);
		renderStatistics[kStatisticShadowTriangles] += shadow->quadCount * 2;
		return;
	}

	// Any type other than the back cap gets the front cap list.
	const uint16 *indices = (type == kStencilBackCap) ? shadow->backCapIndexArray : shadow->frontCapIndexArray;
	int32 count = (type == kStencilBackCap) ? shadow->backCapCount : shadow->frontCapCount;
	// Cap positions have three components, 12 bytes apart, while those of the sides carry a
	// fourth.
	glVertexPointer(3, GL_FLOAT, 12, shadow->capVertexArray);
	if (ExtensionUsable(kExtensionDrawRangeElements))
	{
		// The range is a promise to GL: no cap index may reach vertexCount.
		gl::glDrawRangeElements(GL_TRIANGLES, 0, shadow->vertexCount - 1, count * 3, GL_UNSIGNED_SHORT, indices);
	}
	else
	{
		glDrawElements(GL_TRIANGLES, count * 3, GL_UNSIGNED_SHORT, indices);
	}

	renderStatistics[kStatisticShadowTriangles] += count;
}

// The operations of one face side (or of both, with separate stencil) for a mode.
void GraphicsMgr::SetStencilOperations(int32 mode, bool front)
{
	// Wrapping makes the order of the faces harmless: in an 8-bit buffer, 0 goes down to 255 and
	// the matching increment brings it back to 0. Depth pass adds front faces and subtracts back
	// faces; depth fail does the reverse on fragments that fail the depth test.
	if (mode == kStencilModeDepthPass)
	{
		glStencilOp(GL_KEEP, GL_KEEP, (front) ? GL_INCR_WRAP : GL_DECR_WRAP);
	}
	else if (mode == kStencilModeDepthFail)
	{
		glStencilOp(GL_KEEP, (front) ? GL_DECR_WRAP : GL_INCR_WRAP, GL_KEEP);
	}
	else
	{
		glStencilOp(GL_KEEP, GL_KEEP, GL_DECR_WRAP);
	}
}

// Draws one part of a volume into the stencil buffer, in a single draw with separate stencil
// operations or else in one pass per face side. It relies on the state from BeginStencilShadow and
// leaves GL_LESS and back-face culling as it found them. A type out of range or a missing program
// draws nothing.
void GraphicsMgr::DrawStencilShadow(const StencilShadow *shadow, StencilType type, StencilMode mode)
{
	if ((type < 0) || (type >= kStencilTypeCount))
	{
		return;
	}

	// The first volume of a light clears the stencil buffer. This comes before the shadow's
	// scissor is set, because glClear obeys the scissor and would leave old counts in the rest of
	// the light's area.
	if ((renderFlags & kRenderStencilLightShadows) == 0)
	{
		renderStatistics[kStatisticStencilClears]++;
		glClear(GL_STENCIL_BUFFER_BIT);
		renderFlags |= kRenderStencilLightShadows;
	}

	if (renderFlags & kRenderShadowScissorPending)
	{
		SetScissor(shadowScissorRect);
		// The flag tells RestoreLightState that the scissor has to be widened again.
		renderFlags |= kRenderShadowScissor;
	}

	SetMatrixParameters(currentProjectionMatrix * (cameraSpaceTransform * GetWorldTransform(geometryTransformable)));

	VertexProgram *vertexProgram = GetStencilVertexProgram(type);
	FragmentProgram *fragmentProgram = GetFixedFragmentProgram(kFixedProgramVertexColor);
	bool sides = ((type == kStencilInfiniteSides) || (type == kStencilPointSides));
	// Caps close the volume for depth fail counting; in depth pass mode they are not drawn.
	if ((vertexProgram) && (fragmentProgram) && ((sides) || (mode != kStencilModeDepthPass)))
	{
		BindPrograms(vertexProgram, fragmentProgram);

		// Mode 0 draws the second cap list whatever the type.
		int32 part = (mode == kStencilModeCap) ? kStencilBackCap : type;
		if (FeatureAvailable(kFeatureSeparateStencil))
		{
			int32 separate = (mode == kStencilModeDepthPass) ? kSeparateStencilDepthPass : ((mode == kStencilModeDepthFail) ? kSeparateStencilDepthFail : kSeparateStencilCap);
			// Consecutive parts in the same mode skip the GL calls.
			if (separate != separateStencilMode)
			{
				separateStencilMode = separate;
				if (mode == kStencilModeCap)
				{
					// Back faces leave the count alone in cap mode, which matches the other path,
					// where they are culled.
					gl::glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
					gl::glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
				}
				else
				{
					gl::glStencilOpSeparate(GL_BACK, GL_KEEP, (mode == kStencilModeDepthFail) ? GL_INCR_WRAP : GL_KEEP, (mode == kStencilModeDepthPass) ? GL_DECR_WRAP : GL_KEEP);
					gl::glStencilOpSeparate(GL_FRONT, GL_KEEP, (mode == kStencilModeDepthFail) ? GL_DECR_WRAP : GL_KEEP, (mode == kStencilModeDepthPass) ? GL_INCR_WRAP : GL_KEEP);
				}
			}

			if (mode == kStencilModeCap)
			{
				// Cap fragments at exactly the stored depth count too. GL_LESS has to return
				// afterwards, because kRenderDepthLess still says that it is set.
				glDepthFunc(GL_LEQUAL);
				DrawShadowPart(shadow, part);
				glDepthFunc(GL_LESS);
			}
			else
			{
				DrawShadowPart(shadow, part);
			}
		}
		else if (mode == kStencilModeCap)
		{
			glCullFace(GL_BACK);
			SetStencilOperations(mode, true);
			glDepthFunc(GL_LEQUAL);
			DrawShadowPart(shadow, part);
			glDepthFunc(GL_LESS);
		}
		else
		{
			// Depth pass counts the front faces first, depth fail the back faces.
			bool frontFirst = (mode == kStencilModeDepthPass);
			// Culling the back faces draws the front ones. In both modes the first pass increments
			// and the second decrements.
			glCullFace((frontFirst) ? GL_BACK : GL_FRONT);
			SetStencilOperations(mode, frontFirst);
			DrawShadowPart(shadow, part);
			glCullFace((frontFirst) ? GL_FRONT : GL_BACK);
			SetStencilOperations(mode, !frontFirst);
			DrawShadowPart(shadow, part);
			glCullFace(GL_BACK);
		}
	}

	// The buffer now counts as used, so the next BeginStencilShadow asks for a clear. The scissor
	// has been applied, and further parts of the same shadow need not set it again.
	renderFlags &= ~(kRenderStencilCleared | kRenderShadowScissorPending);

	if ((diagnosticFlags & kDiagnosticShadowVolumes) && (vertexProgram))
	{
		// The volume's edges in the colour of its part.
		static const float kPartColor[3][3] = {{32.0F, 32.0F, 16.0F}, {32.0F, 16.0F, 4.0F}, {16.0F, 32.0F, 4.0F}};
		const float *c = kPartColor[(sides) ? 0 : ((type == kStencilBackCap) ? 1 : 2)];
		FragmentProgram *overlayProgram = GetFixedFragmentProgram(kFixedProgramConstantColor);
		if (overlayProgram)
		{
			const float *saved = Render::GetFragmentProgramParameter(kOverlayColorParameter);
			const Vector4D previous(saved[0], saved[1], saved[2], saved[3]);
			uint32 state = renderState;
			uint32 shaderFlags = shaderFlagState;
			// The overlay must not change the counts just made, and the next volume then has to
			// send its operations again.
			glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
			separateStencilMode = kSeparateStencilNone;
			SetRenderState(kRenderStateDepthTest | kRenderStateDepthWritesOff | kRenderStateWireframe);
			SetShaderFlagState(kShaderFlagTwoSided, alphaTestReference);
			BindPrograms(vertexProgram, overlayProgram);
			Render::SetFragmentProgramParameter(kOverlayColorParameter, c[0] / 255.0F, c[1] / 255.0F, c[2] / 255.0F, 1.0F);
			DrawShadowPart(shadow, type);
			Render::SetFragmentProgramParameter(kOverlayColorParameter, previous);
			SetShaderFlagState(shaderFlags, alphaTestReference);
			SetRenderState(state);
		}
	}
}

void GraphicsMgr::BeginShadowMap(void)
{
	// Saved before the test below, because EndShadowMap sets the camera back even when there is no
	// map target.
	savedCameraObject = cameraObject;
	savedCameraTransformable = cameraTransformable;
	if (!shadowMapTargetFlag)
	{
		return;
	}

	// A texture must not be sampled while it is being rendered into; GL leaves the result
	// undefined.
	Render::UnbindTexture(kShadowMapTextureUnit, &shadowMapTexture);
	Render::BindFrameBuffer(&shadowMapFrameBuffer);
	SetBlendState(kBlendOpaque);
	SetRenderState((renderState & kRenderStateDepthTest) | kShadowMapState);
	DisableVertexArrays(kVertexArrayTexcoord0);
	// DrawShadowMapList does nothing without this bit, and EndShadowMap restores the target only
	// when it is set.
	renderFlags |= kRenderShadowMap;
	displayHeight = kShadowMapSize;
}

void GraphicsMgr::DrawShadowMapList(const List<Renderable> *renderList)
{
	if ((renderFlags & kRenderShadowMap) == 0)
	{
		return;
	}

	if ((renderFlags & kRenderDepthLess) == 0)
	{
		renderFlags |= kRenderDepthLess;
		glDepthFunc(GL_LESS);
	}

	for (const Renderable *renderable = renderList->First(); renderable; renderable = renderable->Next())
	{
		RenderType type = renderable->GetRenderType();
		// The comparison relies on the order of the RenderType values: types outside this range
		// cast no shadow here.
		if ((type < kRenderTriangles) || (type > kRenderIndexedQuads))
		{
			continue;
		}

		// Of the renderable's own state, just the depth test bit is kept; colour and alpha writes
		// stay off for the map.
		SetRenderState((renderable->GetRenderState() & kRenderStateDepthTest) | kShadowMapState);

		const Transformable *transformable = renderable->GetTransformable();
		Matrix4D transform = (transformable) ? cameraSpaceTransform * transformable->GetWorldTransform() : cameraSpaceTransform;
		uint32 renderableFlags = renderable->GetRenderableFlags();
		if (renderableFlags & kRenderableShadowOffset)
		{
			// Shifts the caster along the eye-space z axis before projection, so the offset is a
			// distance in eye space and not a depth buffer value.
			transform(2, 3) -= renderable->GetShadowOffset();
		}

		SetMatrixParameters(currentProjectionMatrix * transform);

		uint32 twoSided = (renderableFlags & kRenderableShadowTwoSided) ? kShaderFlagTwoSided : 0;
		DrawSegments(renderable, kShaderShadowCaster, kShaderVariantNoFog, 0, twoSided);

		// A query left open by the draw ends here, so that it does not go on counting the next
		// renderable.
		if (currentOcclusionQuery)
		{
			EndOcclusionQuery();
		}
	}
}

void GraphicsMgr::EndShadowMap(void)
{
	if (renderFlags & kRenderShadowMap)
	{
		renderFlags &= ~kRenderShadowMap;
		// Replaces the map size that BeginShadowMap put here, before SetCamera runs below.
		displayHeight = TheDisplayMgr->GetDisplayHeight();

		// A main view drawn straight into the window goes back there, not to the unused scene target.
		bool direct = ((directSceneFlag) && (currentRenderTarget == kRenderTargetPrimary));
		if ((sceneTargetFlag) && (currentRenderTarget != kRenderTargetNone) && (!direct))
		{
			// The primary view is drawn into the multisample buffer when there is one; other
			// targets use the plain scene buffer.
			bool multisample = ((multisampleTargetFlag) && (currentRenderTarget == kRenderTargetPrimary));
			Render::BindFrameBuffer((multisample) ? &multisampleTarget.frameBuffer : &sceneTarget.frameBuffer);
		}
		else
		{
			Render::BindFrameBuffer(nullptr);
		}
	}

	// Comes after the target is back, and also runs when no map was drawn. Without a saved camera
	// the current one stays.
	if (savedCameraObject)
	{
		SetCamera(savedCameraObject, savedCameraTransformable, 0, false);
	}
}
