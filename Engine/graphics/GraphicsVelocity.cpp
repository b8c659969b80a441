#include "graphics/GraphicsMgr.h"
#include "core/Bounding.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Renderable.h"
#include "graphics/VertexTransform.h"
#include "platform/PlatformGL.h"
#include "world/Node.h"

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

	// The render state bits a renderable keeps in the velocity pass: its depth offset and depth writes.
	constexpr uint32 kVelocityRenderStateMask = kRenderStateDepthOffset | kRenderStateDepthWritesOff;

	// The twelve edges of a box by corner index: bit 0 of an index picks the maximum x, bit 1 y, bit 2 z.
	const uint8 kBoxEdge[12][2] =
	{
		{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}
	};

	// The tile of a screen coordinate scaled to the tile count; NaN and everything below 0 give the first.
	int32 TileIndex(float f, int32 count)
	{
		if (!(f > 0.0F))
		{
			return (0);
		}

		return ((f < (float) count) ? (int32) f : count - 1);
	}

	// Moves the counts that the shared draw routines put into the render counters over to the velocity ones.
	struct VelocityCounter
	{
		int32		*statistic;
		int32		triangles;
		int32		commands;

		explicit VelocityCounter(int32 *renderStatistics)
		{
			statistic = renderStatistics;
			triangles = statistic[kStatisticRenderTriangles];
			commands = statistic[kStatisticRenderCommands];
		}

		~VelocityCounter()
		{
			statistic[kStatisticVelocityTriangles] += statistic[kStatisticRenderTriangles] - triangles;
			statistic[kStatisticVelocityCommands] += statistic[kStatisticRenderCommands] - commands;
			statistic[kStatisticRenderTriangles] = triangles;
			statistic[kStatisticRenderCommands] = commands;
		}
	};
}

bool GraphicsMgr::BeginVelocityRendering(const Transform4D& previousCameraTransform, uint32 flags, float velocityScale, float backgroundScale)
{
	if (((renderOptionFlags & (kRenderOptionMotionBlur | kRenderOptionDistortion)) == 0) || (!VelocityTargetPresent()) || (currentRenderTarget != kRenderTargetPrimary) || (directSceneFlag))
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

	// The velocity programs of a segment are made for the mode they were first drawn in: a change of mode
	// makes them again. The programs of the other passes do not depend on it.
	uint32 programMode = velocityModeFlags & kVelocityDistortionOnly;
	if (programMode != velocityProgramMode)
	{
		if (velocityProgramMode != kNoVelocityPrograms)
		{
			ShaderData::DeleteType(kShaderVelocity);
		}

		velocityProgramMode = programMode;
	}

	// Alpha carries the depth slope that the depth-aware blur reads.
	SetBlendState(0x0101);
	DisableVertexArrays(0);
	Render::SetFragmentProgramParameter(15, velocityScale * kVelocityFactor, velocityScale * kVelocityFactor, 0.0F, 0.0F);
	for (uint8& tile : motionBlurTileMask)
	{
		tile = 0;
	}

	return (true);
}

// The previous frame's eye transform: the previous camera with the renderable's previous transform, or with its
// current one when it points to none. A camera-relative renderable moves with the camera and keeps its own.
Matrix4D GraphicsMgr::GetPreviousEyeTransform(const Renderable *renderable) const
{
	const Transformable *transformable = renderable->GetTransformable();
	const Transform4D *previous = renderable->GetPreviousTransform();

	// A node whose motion was stopped has no previous transform until its next transform calculation.
	if ((previous) && ((*previous)(3,3) == 0.0F))
	{
		previous = nullptr;
	}

	if (!previous)
	{
		previous = (transformable) ? &transformable->GetWorldTransform() : nullptr;
	}

	if (renderable->GetDrawFlags() & kDrawCameraRelative)
	{
		return ((previous) ? Matrix4D(*previous) : Matrix4D(K::identity_4D));
	}

	return ((transformable) ? previousCameraSpaceTransform * *previous : previousCameraSpaceTransform);
}

// Four parameters that take an object position to window pixels times w: the velocity programs divide them.
void GraphicsMgr::SetWindowTransform(int32 parameter, const Matrix4D& clipTransform) const
{
	float halfWidth = (float) (viewportRect.right - viewportRect.left) * 0.5F;
	float halfHeight = (float) (viewportRect.top - viewportRect.bottom) * 0.5F;
	float cx = (float) viewportRect.left + halfWidth;
	float cy = (float) viewportRect.bottom + halfHeight;

	Vector4D r0 = clipTransform.GetRow(0);
	Vector4D r1 = clipTransform.GetRow(1);
	Vector4D r2 = clipTransform.GetRow(2);
	Vector4D r3 = clipTransform.GetRow(3);
	const Vector4D row[4] = {r0 * halfWidth + r3 * cx, r1 * halfHeight + r3 * cy, (r2 + r3) * 0.5F, r3};
	for (int32 a = 0; a < 4; a++)
	{
		Render::SetVertexProgramParameter(parameter + a, &row[a].x);
	}
}

// Marks the tiles that the box's screen rectangle covers, grown by the margins. Edges are clipped at the near
// plane, so a box wholly behind the camera marks nothing.
void GraphicsMgr::MarkMotionBlurTiles(const AlignedBox& box, const Matrix4D& eyeTransform)
{
	Matrix4D transform = perspectiveProjectionMatrix * eyeTransform;
	Vector4D corner[8];
	for (int32 a = 0; a < 8; a++)
	{
		Point3D p((a & 1) ? box.max.x : box.min.x, (a & 2) ? box.max.y : box.min.y, (a & 4) ? box.max.z : box.min.z);
		corner[a] = transform * p;
	}

	float xmin = K::infinity;
	float xmax = K::minus_infinity;
	float ymin = K::infinity;
	float ymax = K::minus_infinity;
	bool visible = false;
	for (const uint8 *edge : kBoxEdge)
	{
		Vector4D p = corner[edge[0]];
		Vector4D q = corner[edge[1]];
		float dp = p.z + p.w;
		float dq = q.z + q.w;
		if (!((dp >= 0.0F) || (dq >= 0.0F)))
		{
			continue;
		}

		if (dp < 0.0F)
		{
			p = p + (q - p) * (dp / (dp - dq));
		}
		else if (dq < 0.0F)
		{
			q = q + (p - q) * (dq / (dq - dp));
		}

		for (const Vector4D *v : {&p, &q})
		{
			if (!(v->w > 0.0F))
			{
				continue;
			}

			float x = v->x / v->w;
			float y = v->y / v->w;
			xmin = fminf(xmin, x);
			xmax = fmaxf(xmax, x);
			ymin = fminf(ymin, y);
			ymax = fmaxf(ymax, y);
			visible = true;
		}
	}

	if (!visible)
	{
		return;
	}

	int32 column0 = TileIndex((xmin * 0.5F + motionBlurMargin[0]) * (float) kMotionBlurTileColumns, kMotionBlurTileColumns);
	int32 column1 = TileIndex((xmax * 0.5F + motionBlurMargin[1]) * (float) kMotionBlurTileColumns, kMotionBlurTileColumns);
	int32 row0 = TileIndex((ymin * 0.5F + motionBlurMargin[2]) * (float) kMotionBlurTileRows, kMotionBlurTileRows);
	int32 row1 = TileIndex((ymax * 0.5F + motionBlurMargin[3]) * (float) kMotionBlurTileRows, kMotionBlurTileRows);
	for (int32 row = row0; row <= row1; row++)
	{
		for (int32 column = column0; column <= column1; column++)
		{
			motionBlurTileMask[row * kMotionBlurTileColumns + column] = 1;
		}
	}
}

void GraphicsMgr::DrawVelocityRenderList(const List<Renderable> *renderList)
{
	VelocityCounter counter(renderStatistics);
	bool distortionOnly = ((velocityModeFlags & kVelocityDistortionOnly) != 0);

	for (const Renderable *renderable = renderList->First(); renderable; renderable = renderable->Next())
	{
		if ((renderable->GetDrawFlags() & kDrawNoVelocity) || (!DrawnByTheExtraPasses(renderable->GetRenderType())))
		{
			continue;
		}

		SetRenderState((renderable->GetRenderState() & kVelocityRenderStateMask) | velocityBaseState);
		Matrix4D clipTransform = SetRenderableTransform(renderable);

		if (distortionOnly)
		{
			// Only the depth is kept for the distortion pass.
			Vector4D depthRow = (clipTransform.GetRow(2) + clipTransform.GetRow(3)) * 0.5F;
			Render::SetVertexProgramParameter(kVertexParameterMatrixVelocity2 + 2, &depthRow.x);
		}
		else
		{
			SetWindowTransform(kVertexParameterMatrixVelocity1, currentProjectionMatrix * GetPreviousEyeTransform(renderable));
			SetWindowTransform(kVertexParameterMatrixVelocity2, clipTransform);

			const AlignedBox *box = renderable->GetMotionBox();
			if ((box) && (renderable->GetDrawFlags() & kDrawVelocityTiles))
			{
				MarkMotionBlurTiles(*box, GetEyeTransform(renderable));
			}
		}

		DrawSegments(renderable, kShaderVelocity, kShaderVariantNoFog, ~0U, 0, true);
	}
}

void GraphicsMgr::EndVelocityRendering(void)
{
	DisableVertexArrays(vertexArrayMask & ~kVertexArrayVelocity);
	SetRenderTarget(kRenderTargetPrimary);
}

bool GraphicsMgr::BeginDistortionRendering(void)
{
	if (((renderOptionFlags & kRenderOptionDistortion) == 0) || (!sceneTargetFlag) || (currentRenderTarget != kRenderTargetPrimary) || (directSceneFlag))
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
