#include "graphics/GraphicsMgr.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "shaders/PostProcesses.h"
#include "shaders/ShaderAttribute.h"
#include "platform/PlatformGL.h"

using namespace Kz;

namespace
{
	const VertexSnippet kPostVertexSnippet[kPostVertexProgramCount] =
	{
		{'PPOS', "MOV\t\tresult.position, vertex.position;\n"},
		{'PGEX', "MOV\t\tresult.position, vertex.position;\nADD\t\ttemp, vertex.position, 1.0;\n"
			"MAD\t\tresult.texcoord[0], temp, program.env[36], program.env[36].zwzw;\n"},
		{'PFIN', "MOV\t\tresult.position, vertex.position;\nADD\t\ttemp, vertex.position, 1.0;\n"
			"MUL\t\ttemp, temp, program.env[36];\nMAD\t\tresult.texcoord[0], temp, 0.25, program.env[36].zwzw;\n"}
	};

	// One triangle over the whole screen, and the half of the image that the glow is reduced into.
	const float kCoveringTriangle[6] = {-1.0F, -3.0F, 3.0F, 1.0F, -1.0F, 1.0F};
}

void GraphicsMgr::ConstructPostState(void)
{
	// The tile mask grows by eight pixels on each side, so that a blur reaching past an object's edge
	// stays in the cells drawn with the moving-region program.
	float w = (float) displayWidth;
	float h = (float) displayHeight;
	motionBlurMargin[0] = 0.5F - 8.0F / w;
	motionBlurMargin[1] = 0.5F + 8.0F / w;
	motionBlurMargin[2] = 0.5F - 8.0F / h;
	motionBlurMargin[3] = 0.5F + 8.0F / h;
	Render::SetFragmentProgramParameter(16, w / 32.0F, w / 32.0F, 0.0F, 0.0F);

	for (uint8& tile : motionBlurTileMask)
	{
		tile = 0;
	}

	previousCameraSpaceTransform = cameraSpaceTransform;
	velocityBaseState = kRenderStateDepthTest | kRenderStateDepthWritesOff;
	velocityModeFlags = 0;

	// Every shader data went with the previous manager.
	velocityProgramMode = kNoVelocityPrograms;
}

// Motion blur or distortion switched on after start-up draws into the velocity image, which is then made.
bool GraphicsMgr::ConstructVelocityTarget(void)
{
	if (!sceneTargetFlag)
	{
		return (false);
	}

	if ((sceneTarget.targetMask & (1 << kRenderTargetVelocity)) == 0)
	{
		Render::TextureObject *texture = &sceneTarget.colorTexture[kRenderTargetVelocity];
		texture->Construct(Render::kTextureRectangle);
		texture->AllocateRenderTarget(Render::kTextureFormatTargetRGBA, displayWidth, displayHeight);
		sceneTarget.targetMask |= 1 << kRenderTargetVelocity;
	}

	return (true);
}

VertexProgram *GraphicsMgr::GetPostVertexProgram(int32 index)
{
	Link *link = &postVertexProgramLink[index];
	VertexProgram *program = static_cast<VertexProgram *>(link->GetTarget());
	if (!program)
	{
		const uint32 key[2] = {1, kPostVertexSnippet[index].signature};
		const VertexSnippet *snippet = &kPostVertexSnippet[index];
		program = VertexProgram::Get(key, &snippet);
		if (program)
		{
			program->Release();
			link->SetTarget(program);
		}
	}

	return (((program) && (!program->Refused())) ? program : nullptr);
}

FragmentProgram *GraphicsMgr::GetGlowExtractProgram(void)
{
	FragmentProgram *program = static_cast<FragmentProgram *>(glowExtractProgramLink.GetTarget());
	if (!program)
	{
		ShaderGraph graph;
		graph.AddNode(new PostGlowExtractProcess);
		program = ShaderAttribute::CompilePostProcessGraph(&graph);
		if (program)
		{
			program->Release();
			glowExtractProgramLink.SetTarget(program);
		}
	}

	return (program);
}

FragmentProgram *GraphicsMgr::SelectFinalProgram(uint32 bits)
{
	float b = postBrightness;
	if (finalColorTransformForm == 1)
	{
		bits |= kFinalColorMatrix;
		for (int32 a = 0; a < 3; a++)
		{
			const ColorRGBA& row = finalColorMatrix[a];
			Render::SetFragmentProgramParameter(a, row.red * b, row.green * b, row.blue * b, row.alpha * b);
		}
	}
	else
	{
		Render::SetFragmentProgramParameter(0, finalColorScale.red * b, finalColorScale.green * b, finalColorScale.blue * b, finalColorScale.alpha * b);
	}

	Render::SetFragmentProgramParameter(3, finalColorOffset.red * b, finalColorOffset.green * b, finalColorOffset.blue * b, finalColorOffset.alpha * b);

	bits &= kFinalProgramCount - 1;
	Link *link = &finalProgramLink[bits];
	FragmentProgram *program = static_cast<FragmentProgram *>(link->GetTarget());
	if (!program)
	{
		ShaderGraph graph;
		PostProcess::BuildFinalGraph(bits, &graph);
		program = ShaderAttribute::CompilePostProcessGraph(&graph);
		if (!program)
		{
			return (nullptr);
		}

		// Only the cache holds it; the link lets go when a purge frees it.
		program->Release();
		link->SetTarget(program);
	}

	Render::BindFragmentProgram(program->GetProgramObject());
	return (program);
}

void GraphicsMgr::SetPostArray(const float *vertices)
{
	const void *pointer = vertices;
	ArrayBinding binding{&pointer, nullptr, nullptr, 2};
	SetVertexArray(kAttributePosition, &binding);
}

bool GraphicsMgr::FinalTransformIdentity(void) const
{
	float b = postBrightness;
	if (finalColorTransformForm != 0)
	{
		return (false);
	}

	const ColorRGBA& s = finalColorScale;
	const ColorRGBA& o = finalColorOffset;
	return ((s.red * b == 1.0F) && (s.green * b == 1.0F) && (s.blue * b == 1.0F) && (s.alpha * b == 1.0F)
		&& (o.red * b == 0.0F) && (o.green * b == 0.0F) && (o.blue * b == 0.0F) && (o.alpha * b == 0.0F));
}

// With no effect on, no multisample image to resolve and a final transform that changes nothing, the final
// program would only copy the scene: the main image is then drawn into the window itself.
bool GraphicsMgr::DirectSceneAllowed(void) const
{
	return ((sceneTargetFlag) && (!multisampleTargetFlag) && (FinalTransformIdentity())
		&& ((renderOptionFlags & (kRenderOptionGlowEffects | kRenderOptionMotionBlur | kRenderOptionDistortion)) == 0));
}

// Ends a frame whose main image went straight into the window. True when that is all; false when an effect or
// the colour transform was switched on during the frame, and the image has been copied into the scene target
// for the full pass.
bool GraphicsMgr::FinishDirectScene(uint32 flags)
{
	directSceneFlag = false;
	bool glow = (((flags & kRenderGlowPending) != 0) && ((renderOptionFlags & kRenderOptionGlowEffects) != 0));
	if (((flags & (kRenderMotionBlurPending | kRenderDistortionPending)) == 0) && (!glow) && (FinalTransformIdentity()))
	{
		// The state the pass leaves behind, for whatever draws next.
		SetBlendState(kBlendOpaque);
		SetRenderState(kRenderStateDepthWritesOff);
		SetShaderFlagState(kShaderFlagTwoSided, alphaTestReference);
		DisableVertexArrays(0);
		Render::BindFrameBuffer(nullptr);
		currentRenderTarget = kRenderTargetNone;
		return (true);
	}

	GLint left = viewportRect.left;
	GLint bottom = viewportRect.bottom;
	GLint right = viewportRect.right;
	GLint top = viewportRect.top;
	glDisable(GL_SCISSOR_TEST);

	Render::FrameBufferObject *frameBuffer = &sceneTarget.frameBuffer;
	frameBuffer->SetColorRenderTexture(&sceneTarget.colorTexture[kRenderTargetPrimary]);
	Render::BindFrameBuffer(nullptr);
	Render::BindDrawFrameBuffer(frameBuffer);
	gl::glBlitFramebuffer(left, bottom, right, top, left, bottom, right, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
	Render::BindFrameBuffer(nullptr);
	glEnable(GL_SCISSOR_TEST);
	return (false);
}

// Draws the finished scene into the window through the final program of the effects that were drawn this
// frame. When no program can be made the image is copied as it is, so that the frame is never lost.
void GraphicsMgr::RunPostProcessing(void)
{
	uint32 flags = renderFlags;
	renderFlags &= ~(kRenderMotionBlurPending | kRenderDistortionPending | kRenderGlowPending);
	mainTargetChosenFlag = false;
	if ((directSceneFlag) && (FinishDirectScene(flags)))
	{
		return;
	}

	if (!sceneTargetFlag)
	{
		currentRenderTarget = kRenderTargetNone;
		return;
	}

	bool motionBlur = (((flags & kRenderMotionBlurPending) != 0) && (VelocityTargetPresent()));
	bool distortion = ((flags & kRenderDistortionPending) != 0);
	bool glow = (((flags & kRenderGlowPending) != 0) && ((renderOptionFlags & kRenderOptionGlowEffects) != 0));

	VertexProgram *positionProgram = GetPostVertexProgram(kPostVertexPosition);
	VertexProgram *finalVertexProgram = GetPostVertexProgram(kPostVertexFinal);
	VertexProgram *extractVertexProgram = GetPostVertexProgram(kPostVertexGlowExtract);
	if ((!positionProgram) || (!finalVertexProgram) || (!extractVertexProgram))
	{
		FinishSceneTarget();
		return;
	}

	GLint left = viewportRect.left;
	GLint bottom = viewportRect.bottom;
	GLint right = viewportRect.right;
	GLint top = viewportRect.top;
	glDisable(GL_SCISSOR_TEST);

	Render::FrameBufferObject *frameBuffer = &sceneTarget.frameBuffer;
	Render::TextureObject *sceneTexture = &sceneTarget.colorTexture[kRenderTargetPrimary];
	if (multisampleTargetFlag)
	{
		Render::BindFrameBuffer(&multisampleTarget.frameBuffer);
		Render::BindDrawFrameBuffer(frameBuffer);
		frameBuffer->SetColorRenderTexture(sceneTexture);
		gl::glBlitFramebuffer(left, bottom, right, top, left, bottom, right, top, GL_COLOR_BUFFER_BIT, GL_LINEAR);
	}

	SetBlendState(kBlendOpaque);
	SetRenderState(kRenderStateDepthWritesOff);
	SetShaderFlagState(kShaderFlagTwoSided, alphaTestReference);
	DisableVertexArrays(0);
	Render::BindTexture(0, sceneTexture);

	if (glow)
	{
		FragmentProgram *extract = GetGlowExtractProgram();
		if (extract)
		{
			Render::BindFrameBuffer(frameBuffer);
			frameBuffer->SetColorRenderTexture(&sceneTarget.colorTexture[kRenderTargetReflection]);
			BindPrograms(extractVertexProgram, extract);

			float rows = 4.0F / (float) (top - bottom);
			const float quad[8] = {-1.0F, -1.0F, 0.0F, -1.0F, 0.0F, rows, -1.0F, rows};
			SetPostArray(quad);
			glDrawArrays(GL_QUADS, 0, 4);
		}
		else
		{
			glow = false;
		}
	}

	Render::BindFrameBuffer(nullptr);

	uint32 bits = 0;
	if ((motionBlur) || (distortion) || (glow))
	{
		bits = ((motionBlur) ? kFinalMotionBlur : 0) | ((distortion) ? kFinalDistortion : 0) | ((glow) ? kFinalGlow : 0);
		if (distortion)
		{
			Render::BindTexture(kPostTextureDistortion, &sceneTarget.colorTexture[kRenderTargetRefraction]);
		}

		if (glow)
		{
			Render::BindTexture(kPostTextureGlow, &sceneTarget.colorTexture[kRenderTargetReflection]);
		}
	}

	FragmentProgram *program = SelectFinalProgram(bits);
	if ((!program) && (bits != 0))
	{
		// Without the program of the effects the plain image is better than none.
		bits = 0;
		motionBlur = false;
		program = SelectFinalProgram(0);
	}

	if (program)
	{
		BindPrograms((bits != 0) ? finalVertexProgram : positionProgram, program);
		if (motionBlur)
		{
			Render::BindTexture(kPostTextureVelocity, &sceneTarget.colorTexture[kRenderTargetVelocity]);
			Render::UnbindBuffer(GL_ELEMENT_ARRAY_BUFFER);

			// Still cells from the front of the index list, moving cells from its back.
			int32 front = 0;
			int32 back = kMotionBlurTileCount;
			for (int32 row = 0; row < kMotionBlurTileRows; row++)
			{
				for (int32 column = 0; column < kMotionBlurTileColumns; column++)
				{
					uint16 v = (uint16) (row * (kMotionBlurTileColumns + 1) + column);
					int32 cell = (motionBlurTileMask[row * kMotionBlurTileColumns + column] == 0) ? front++ : --back;
					uint16 *index = &motionBlurIndex[cell * 4];
					index[0] = v;
					index[1] = (uint16) (v + 1);
					index[2] = (uint16) (v + kMotionBlurTileColumns + 2);
					index[3] = (uint16) (v + kMotionBlurTileColumns + 1);
				}
			}

			SetPostArray(lookupTextures.GetDistortionGrid());
			if (front > 0)
			{
				gl::glDrawRangeElements(GL_QUADS, 0, kDistortionGridVertexCount - 1, front * 4, GL_UNSIGNED_SHORT, motionBlurIndex);
			}

			if (back < kMotionBlurTileCount)
			{
				FragmentProgram *moving = SelectFinalProgram(bits | kFinalMovingRegion);
				if (moving)
				{
					BindPrograms(finalVertexProgram, moving);
					gl::glDrawRangeElements(GL_QUADS, 0, kDistortionGridVertexCount - 1, (kMotionBlurTileCount - back) * 4, GL_UNSIGNED_SHORT, &motionBlurIndex[back * 4]);
				}
			}

			Render::UnbindTexture(kPostTextureVelocity, &sceneTarget.colorTexture[kRenderTargetVelocity]);
		}
		else
		{
			SetPostArray(kCoveringTriangle);
			glDrawArrays(GL_TRIANGLES, 0, 3);
		}
	}
	else
	{
		Render::BindFrameBuffer(frameBuffer);
		Render::BindDrawFrameBuffer(nullptr);
		frameBuffer->SetColorRenderTexture(sceneTexture);
		gl::glBlitFramebuffer(left, bottom, right, top, left, bottom, right, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
		Render::BindFrameBuffer(nullptr);
	}

	if (distortion)
	{
		Render::UnbindTexture(kPostTextureDistortion, &sceneTarget.colorTexture[kRenderTargetRefraction]);
	}

	if (glow)
	{
		Render::UnbindTexture(kPostTextureGlow, &sceneTarget.colorTexture[kRenderTargetReflection]);
	}

	Render::UnbindTexture(0, sceneTexture);
	glEnable(GL_SCISSOR_TEST);
	currentRenderTarget = kRenderTargetNone;
}
