#include "graphics/GraphicsMgr.h"
#include "core/DisplayMgr.h"
#include "core/File.h"
#include "graphics/Image.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/ProgramCache.h"
#include "graphics/Texture.h"
#include "platform/PlatformGL.h"

using namespace Kz;

namespace
{
	constexpr uint32 kSceneTargetMask = (1 << kRenderTargetPrimary) | (1 << kRenderTargetReflection) | (1 << kRenderTargetRefraction);

	int32 Min(int32 a, int32 b)
	{
		return ((a < b) ? a : b);
	}
}

// Fields that must be valid before the first start-up; the constructor runs once, at program load.
void GraphicsMgr::InitializeFrameState(void)
{
	cameraObject = nullptr;
	cameraTransformable = nullptr;
	cameraSpaceTransform.SetIdentity();

	currentRenderTarget = kRenderTargetNone;
	sceneTargetFlag = false;
	multisampleTargetFlag = false;
	directSceneFlag = false;
	mainTargetChosenFlag = false;
	reflectionTexture = nullptr;
	refractionTexture = nullptr;
	timerQueryFlag = false;
	timerQueryActive = false;

	// A vertex buffer may be forgotten before the first start-up.
	for (int32 a = 0; a < kVertexArraySlotCount; a++)
	{
		arrayVertexBuffer[a] = nullptr;
	}

	currentOcclusionQuery = nullptr;
	shadowMapTargetFlag = false;
	InitializeLightState();
}

void GraphicsMgr::ConstructFrameState(void)
{
	FragmentProgram::CreateCache();
	VertexProgram::CreateCache();

	shaderOutputMask = 0;
	ambientLightMode = 0;
	diagnosticFlags = 0;
	fogSpaceObject = nullptr;
	fogSpaceTransformable = nullptr;
	renderState = 0;
	renderStateMask = 0;
	InitializeLightState();
	currentShaderType = kShaderAmbient;
	currentShaderVariant = kShaderVariantNoFog;
	finalColorTransformForm = 0;
	finalColorScale.Set(1.0F, 1.0F, 1.0F, 1.0F);
	finalColorOffset.Set(0.0F, 0.0F, 0.0F, 0.0F);

	for (int32 a = 0; a < kStatisticCount; a++)
	{
		renderStatistics[a] = 0;
	}

	// Rows of read-back images are as long as the caller says, never padded.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);

	timerFrameCounter = 0;
	timerQueryFlag = ExtensionUsable(kExtensionTimerQuery);
	timerQueryActive = false;
	if (timerQueryFlag)
	{
		timerQuery[0].Construct();
		timerQuery[1].Construct();
	}

	ConstructRenderTargets();
	ConstructPostState();
	ConstructRenderListState();
}

void GraphicsMgr::DestructFrameState(void)
{
	FragmentProgram::DeleteCache();
	VertexProgram::DeleteCache();
	DestructRenderTargets();

	if (timerQueryFlag)
	{
		timerQueryFlag = false;
		timerQuery[0].Destruct();
		timerQuery[1].Destruct();
	}
}

void GraphicsMgr::ConstructRenderTargets(void)
{
	currentRenderTarget = kRenderTargetNone;
	directSceneFlag = false;
	mainTargetChosenFlag = false;
	displayWidth = TheDisplayMgr->GetDisplayWidth();
	displayHeight = TheDisplayMgr->GetDisplayHeight();

	if (!FeatureAvailable(kFeaturePackedDepthStencil))
	{
		for (int32 a = 0; a < 2; a++)
		{
			copyTexture[a].Construct(Render::kTextureRectangle);
			copyTexture[a].AllocateRenderTarget(Render::kTextureFormatTargetRGBA, displayWidth, displayHeight);
		}

		reflectionTexture = &copyTexture[0];
		refractionTexture = &copyTexture[1];
		ConstructShadowMapTarget();
		return;
	}

	copyFrameBuffer.Construct();

	uint32 mask = kSceneTargetMask;
	if ((renderOptionFlags & (kRenderOptionMotionBlur | kRenderOptionDistortion)) != 0)
	{
		mask |= 1 << kRenderTargetVelocity;
	}

	ConstructSceneTarget(mask);
	reflectionTexture = &sceneTarget.colorTexture[kRenderTargetReflection];
	refractionTexture = &sceneTarget.colorTexture[kRenderTargetRefraction];

	// Resolving the multisample image takes a blit as well as multisample storage.
	int32 samples = TheDisplayMgr->GetDisplaySamples();
	if ((samples > 1) && (ExtensionUsable(kExtensionFramebufferMultisample)) && (ExtensionUsable(kExtensionFramebufferBlit)))
	{
		ConstructMultisampleTarget(Min(samples, capabilities.limits.maxMultisampleSamples));
	}

	ConstructShadowMapTarget();
}

void GraphicsMgr::ConstructSceneTarget(uint32 mask)
{
	sceneTargetFlag = true;
	sceneTarget.targetMask = mask;
	sceneTarget.frameBuffer.Construct();

	for (int32 a = 0; a < kRenderTargetCount; a++)
	{
		if (mask & (1 << a))
		{
			Render::TextureObject *texture = &sceneTarget.colorTexture[a];
			texture->Construct(Render::kTextureRectangle);
			texture->AllocateRenderTarget(Render::kTextureFormatTargetRGBA, displayWidth, displayHeight);
		}
	}

	sceneTarget.depthStencilBuffer.Construct();
	sceneTarget.depthStencilBuffer.AllocateStorage(displayWidth, displayHeight);
	sceneTarget.frameBuffer.SetDepthStencilRenderBuffer(&sceneTarget.depthStencilBuffer);
	Render::BindFrameBuffer(nullptr);
}

void GraphicsMgr::ConstructMultisampleTarget(int32 samples)
{
	multisampleTargetFlag = true;
	multisampleTarget.frameBuffer.Construct();
	multisampleTarget.colorBuffer.Construct();
	multisampleTarget.colorBuffer.AllocateMultisampleStorage(displayWidth, displayHeight, samples, GL_RGBA8);
	multisampleTarget.depthStencilBuffer.Construct();
	multisampleTarget.depthStencilBuffer.AllocateMultisampleStorage(displayWidth, displayHeight, samples, GL_DEPTH24_STENCIL8);
	multisampleTarget.frameBuffer.SetColorRenderBuffer(&multisampleTarget.colorBuffer);
	multisampleTarget.frameBuffer.SetDepthStencilRenderBuffer(&multisampleTarget.depthStencilBuffer);

	// The driver may give more samples than asked for.
	GLint count = 0;
	glGetIntegerv(GL_SAMPLES, &count);
	multisampleTarget.inverseSampleCount = 1.0F / (float) ((count > 0) ? count : 1);
	Render::BindFrameBuffer(nullptr);
}

void GraphicsMgr::DestructRenderTargets(void)
{
	currentRenderTarget = kRenderTargetNone;
	reflectionTexture = nullptr;
	refractionTexture = nullptr;
	DestructShadowMapTarget();

	if (!sceneTargetFlag)
	{
		copyTexture[0].Destruct();
		copyTexture[1].Destruct();
		return;
	}

	if (multisampleTargetFlag)
	{
		multisampleTargetFlag = false;
		multisampleTarget.depthStencilBuffer.Destruct();
		multisampleTarget.colorBuffer.Destruct();
		multisampleTarget.frameBuffer.Destruct();
	}

	sceneTargetFlag = false;
	sceneTarget.depthStencilBuffer.Destruct();
	for (int32 a = 0; a < kRenderTargetCount; a++)
	{
		if (sceneTarget.targetMask & (1 << a))
		{
			sceneTarget.colorTexture[a].Destruct();
		}
	}

	sceneTarget.frameBuffer.Destruct();
	copyFrameBuffer.Destruct();
}

void GraphicsMgr::BeginFrame(void)
{
	// After start-up and after a texture setting changed, the textures are built again with the settings
	// now in force.
	if (renderFlags & kRenderReactivateTextures)
	{
		renderFlags &= ~kRenderReactivateTextures;
		Texture::ActivateAll();
		for (int32 a = 0; a < kAttenuationVolumeCount; a++)
		{
			const Texture *texture = lookupTextures.GetAttenuationTexture(a);
			if (texture)
			{
				Render::BindTexture(kAttenuationTextureUnit + a, texture->GetTextureObject());
			}
		}
	}

	for (int32 a = 0; a < kStatisticCount; a++)
	{
		renderStatistics[a] = 0;
	}

	if ((diagnosticFlags & kDiagnosticRenderTime) && (timerQueryFlag))
	{
		timerQueryActive = true;
		gl::glBeginQuery(GL_TIME_ELAPSED_EXT, timerQuery[timerFrameCounter & 1].GetQueryName());
	}

	glColor4f(0.0F, 0.0F, 0.0F, 0.0F);
}

void GraphicsMgr::EndFrame(void)
{
	// Ended by whether this frame began one, not by the request: the request may have been taken
	// in between, and a query left running would make every later begin fail.
	if (timerQueryActive)
	{
		timerQueryActive = false;
		gl::glEndQuery(GL_TIME_ELAPSED_EXT);
		timerFrameCounter++;
	}

	Platform::SwapGLBuffers(renderWindow);
}

void GraphicsMgr::SubmitCommands(void)
{
	glFlush();
}

uint64 GraphicsMgr::GetRenderTime(void)
{
	bool requested = ((diagnosticFlags & kDiagnosticRenderTime) != 0);
	diagnosticFlags &= ~kDiagnosticRenderTime;

	// Between the begin and end of a frame the query that would be read is the one still running.
	if ((!requested) || (!timerQueryFlag) || (timerQueryActive))
	{
		return (0);
	}

	// The query of the frame before the last: its result is ready without a stall.
	GLuint64 time = 0;
	gl::glGetQueryObjectui64vEXT(timerQuery[timerFrameCounter & 1].GetQueryName(), GL_QUERY_RESULT, &time);
	return (time);
}

void GraphicsMgr::SetVertexTime(float x, float y)
{
	Render::SetVertexProgramParameter(43, x, y, 0.0F, 0.0F);
}

void GraphicsMgr::SetFinalColorTransform(const ColorRGBA& scale, const ColorRGBA& offset)
{
	finalColorTransformForm = 0;
	finalColorScale = scale;
	finalColorOffset = offset;
}

void GraphicsMgr::SetFinalColorTransform(const ColorRGBA& red, const ColorRGBA& green, const ColorRGBA& blue, const ColorRGBA& offset)
{
	finalColorTransformForm = 1;
	finalColorMatrix[0] = red;
	finalColorMatrix[1] = green;
	finalColorMatrix[2] = blue;
	finalColorOffset = offset;
}

void GraphicsMgr::SetRenderTarget(int32 index)
{
	// Without framebuffer objects a reflection or refraction view was drawn into the window: keep it.
	if ((!sceneTargetFlag) && ((currentRenderTarget == kRenderTargetReflection) || (currentRenderTarget == kRenderTargetRefraction)))
	{
		Render::TextureObject *texture = (currentRenderTarget == kRenderTargetReflection) ? reflectionTexture : refractionTexture;
		int32 width = viewportRect.right - viewportRect.left;
		int32 height = viewportRect.top - viewportRect.bottom;
		texture->CopyImageRect(viewportRect.left, viewportRect.bottom, width, height, viewportRect.left, viewportRect.bottom);
	}

	if (index == currentRenderTarget)
	{
		return;
	}

	if (index == kRenderTargetNone)
	{
		RunPostProcessing();
		return;
	}

	// The velocity image exists only while motion blur or distortion is on.
	if ((index < kRenderTargetPrimary) || (index >= kRenderTargetCount) || ((index == kRenderTargetVelocity) && (!VelocityTargetPresent())))
	{
		return;
	}

	currentRenderTarget = index;
	if (!sceneTargetFlag)
	{
		return;
	}

	if (index == kRenderTargetPrimary)
	{
		// Decided once per frame, at its first main view, so that the whole main image lands in one place.
		if (!mainTargetChosenFlag)
		{
			mainTargetChosenFlag = true;
			directSceneFlag = DirectSceneAllowed();
		}

		if (directSceneFlag)
		{
			Render::BindFrameBuffer(nullptr);
			return;
		}
	}

	if ((index == kRenderTargetPrimary) && (multisampleTargetFlag))
	{
		Render::BindFrameBuffer(&multisampleTarget.frameBuffer);
		return;
	}

	Render::BindFrameBuffer(&sceneTarget.frameBuffer);
	sceneTarget.frameBuffer.SetColorRenderTexture(&sceneTarget.colorTexture[index]);
}

// Ends the frame's views: the main image goes to the window as it is, and the window's framebuffer
// stays bound for the interface.
void GraphicsMgr::FinishSceneTarget(void)
{
	currentRenderTarget = kRenderTargetNone;
	if (!sceneTargetFlag)
	{
		return;
	}

	GLint left = viewportRect.left;
	GLint bottom = viewportRect.bottom;
	GLint right = viewportRect.right;
	GLint top = viewportRect.top;

	// Blits write through the scissor test, which still holds the last camera's clip.
	glDisable(GL_SCISSOR_TEST);

	Render::FrameBufferObject *frameBuffer = &sceneTarget.frameBuffer;
	Render::BindDrawFrameBuffer(frameBuffer);
	frameBuffer->SetColorRenderTexture(&sceneTarget.colorTexture[kRenderTargetPrimary]);

	// The multisample image is resolved into the main colour texture first.
	if (multisampleTargetFlag)
	{
		Render::BindFrameBuffer(&multisampleTarget.frameBuffer);
		Render::BindDrawFrameBuffer(frameBuffer);
		gl::glBlitFramebuffer(left, bottom, right, top, left, bottom, right, top, GL_COLOR_BUFFER_BIT, GL_LINEAR);
	}

	Render::BindFrameBuffer(frameBuffer);
	Render::BindDrawFrameBuffer(nullptr);
	gl::glBlitFramebuffer(left, bottom, right, top, left, bottom, right, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
	Render::BindFrameBuffer(nullptr);
	glEnable(GL_SCISSOR_TEST);
}

void GraphicsMgr::CopyFrameToTexture(Render::TextureObject *texture, const Rect& rect)
{
	int32 width = rect.right - rect.left;
	int32 height = rect.bottom - rect.top;

	if ((!multisampleTargetFlag) || (currentRenderTarget != kRenderTargetPrimary))
	{
		texture->CopyImageRect(rect.left, displayHeight - rect.bottom, width, height);
		return;
	}

	// A multisample image cannot be copied into a texture, only resolved into it by a blit. The
	// camera's scissor would cut the blit's destination at the texture's origin.
	Render::BindDrawFrameBuffer(&copyFrameBuffer);
	copyFrameBuffer.SetColorRenderTexture(texture);
	glDisable(GL_SCISSOR_TEST);
	gl::glBlitFramebuffer(rect.left, displayHeight - rect.bottom, rect.right, displayHeight - rect.top, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
	glEnable(GL_SCISSOR_TEST);
	copyFrameBuffer.ResetColorRenderTexture();
	Render::BindDrawFrameBuffer(&multisampleTarget.frameBuffer);
}

namespace
{
	void ReadRect(const Rect& rect, int32 displayHeight, int32 rowLength, GLenum format, GLenum type, void *data)
	{
		// The row length is put back at once: texture read-back shares it.
		glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
		glReadPixels(rect.left, displayHeight - rect.bottom, rect.right - rect.left, rect.bottom - rect.top, format, type, data);
		glPixelStorei(GL_PACK_ROW_LENGTH, 0);
	}
}

void GraphicsMgr::ReadImageBuffer(const Rect& rect, uint32 *image, int32 rowLength, const Point& point) const
{
	ReadRect(rect, displayHeight, rowLength, GL_RGBA, GL_UNSIGNED_BYTE, image + rowLength * point.y + point.x);
}

void GraphicsMgr::WriteScreenshot(File *file, int32 width, int32 height) const
{
	int32 pixelCount = width * height;
	uint8 *buffer = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate((machine_size) pixelCount * 8, kMemBlockArray));
	if (!buffer)
	{
		return;
	}

	ReadImageBuffer(Rect{0, 0, width, height}, reinterpret_cast<uint32 *>(buffer), width, Point{0, 0});
	WriteTargaImage(file, buffer, width, height);
	Heap::Release(buffer, true);
}

void GraphicsMgr::WriteTargaImage(File *file, uint8 *buffer, int32 width, int32 height)
{
	constexpr int32 kTargaHeaderSize = 18;

	int32 pixelCount = width * height;
	const uint32 *pixels = reinterpret_cast<const uint32 *>(buffer);
	uint8 *compressed = buffer + (machine_size) pixelCount * 4;

	uint8 header[kTargaHeaderSize] = {};
	header[12] = (uint8) width;
	header[13] = (uint8) (width >> 8);
	header[14] = (uint8) height;
	header[15] = (uint8) (height >> 8);
	header[16] = 32;

	uint32 size = Image::CompressImageRLE_RGBA32(pixels, compressed, pixelCount);
	if (size != 0)
	{
		header[2] = 10;
		file->Write(header, kTargaHeaderSize);
		file->Write(compressed, size);
		return;
	}

	// Targa keeps blue first: red and blue change places in the buffer itself.
	for (int32 i = 0; i < pixelCount; i++)
	{
		uint8 *pixel = &buffer[i * 4];
		uint8 red = pixel[0];
		pixel[0] = pixel[2];
		pixel[2] = red;
	}

	header[2] = 2;
	file->Write(header, kTargaHeaderSize);
	file->Write(buffer, (uint32) pixelCount * 4);
}

void GraphicsMgr::ReadDepthBuffer(const Rect& rect, uint16 *depth, int32 rowLength, const Point& point) const
{
	ReadRect(rect, displayHeight, rowLength, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth + rowLength * point.y + point.x);
}

void GraphicsMgr::ReadDepthBuffer(const Rect& rect, uint32 *depth, int32 rowLength, const Point& point) const
{
	ReadRect(rect, displayHeight, rowLength, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth + rowLength * point.y + point.x);
}
