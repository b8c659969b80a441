#include "graphics/GraphicsMgr.h"
#include "core/DisplayMgr.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/MicrofacetLookup.h"
#include "graphics/Render.h"
#include "graphics/Renderable.h"
#include "graphics/Texture.h"
#include "graphics/VertexBuffer.h"
#include "platform/PlatformGL.h"

KZ_DEFINE_MANAGER(GraphicsMgr, TheGraphicsMgr)

using namespace Kz;

namespace
{
	const char *GetGLString(GLenum name)
	{
		return (reinterpret_cast<const char *>(glGetString(name)));
	}

	// The format the renderer needs: RGBA with 8 bits each, 24 depth and 8 stencil bits. Double buffering
	// is asked for with the window, but the off-screen driver's surfaces have a single buffer and still
	// render correctly, so it is not demanded here.
	bool FormatSufficient(const Platform::GLFormat& format)
	{
		return ((format.redBits >= 8) && (format.greenBits >= 8) && (format.blueBits >= 8) && (format.alphaBits >= 8)
			&& (format.depthBits >= 24) && (format.stencilBits >= 8));
	}
}

GraphicsMgr::GraphicsMgr()
{
	renderWindow = nullptr;
	renderingContext = nullptr;
	capabilities = GraphicsCapabilities();
	renderOptionFlags = 0;
	textureDetailLevel = 0;
	paletteDetailLevel = 0;
	textureAnisotropy = 1;
	postBrightness = 1.0F;
	renderFlags = 0;
	InitializeFrameState();
}

GraphicsMgr::~GraphicsMgr()
{
}

EngineResult GraphicsMgr::Construct(void)
{
	EngineResult result = CreateContext();
	if (result != kEngineOkay)
	{
		return (result);
	}

	if (!CheckCapabilities())
	{
		ReleaseContext();
		return (kGraphicsNoHardware);
	}

	MicrofacetRecord::ConstructCaches();

	renderFlags = kRenderDepthLess | kRenderCullBackFaces | kRenderFrontCounterClockwise | kRenderReactivateTextures;
	InitializeDefaultState();
	InitializeVariables();
	ConstructFrameState();
	lookupTextures.Construct(ExtensionUsable(kExtensionTextureMirrorClamp));

	// The new context has none of the buffers that owners filled in the last one.
	VertexBuffer::BuildAll();

	// A re-created manager shows the same camera as before.
	if (cameraObject)
	{
		SetCamera(cameraObject, cameraTransformable);
	}

	// Once per run of the engine: a re-created manager does not repeat it, but a new engine opens a new log,
	// which needs it again.
	if ((!TheEngine) || ((TheEngine->GetEngineFlags() & kEngineGraphicsReported) == 0))
	{
		if (TheEngine)
		{
			TheEngine->AddEngineFlags(kEngineGraphicsReported);
		}

		capabilities.WriteReport(GetGLString(GL_VENDOR), GetGLString(GL_RENDERER), GetGLString(GL_VERSION));
	}

	return (kEngineOkay);
}

void GraphicsMgr::Destruct(void)
{
	// GL objects go while the context is still current; textures keep what they need to be built again.
	// Shader data hold references to programs, so they go before the program caches.
	DestructRenderListState();
	VertexBuffer::TerminateAll();
	Texture::DeactivateAll();
	ShaderData::DeleteAll();
	MicrofacetRecord::DestructCaches();
	OcclusionQuery::DestroyAll();
	lookupTextures.Destruct();
	DestructFrameState();
	ReleaseContext();
}

EngineResult GraphicsMgr::CreateContext(void)
{
	Render::InitializeCache();
	renderWindow = (TheDisplayMgr) ? TheDisplayMgr->GetRenderWindow() : nullptr;
	if (!Platform::WindowSupportsGL(renderWindow))
	{
		return (kGraphicsFormatFailed);
	}

	renderingContext = Platform::CreateGLContext(renderWindow);
	if (!renderingContext)
	{
		return (kGraphicsContextFailed);
	}

	if (!Platform::MakeGLContextCurrent(renderWindow, renderingContext))
	{
		ReleaseContext();
		return (kGraphicsContextFailed);
	}

	Platform::GLFormat format;
	if ((!Platform::GetGLFormat(&format)) || (!FormatSufficient(format)))
	{
		ReleaseContext();
		return (kGraphicsNoHardware);
	}

	// Pixel formats are chosen when the window is made, so that row is always usable; swap control
	// is usable when the driver takes the interval that the display's sync flag asks for.
	const WglExtensionData *wglData = GraphicsCapabilities::wglExtensionData;
	int32 interval = ((TheDisplayMgr->GetDisplayFlags() & kDisplaySync) != 0) ? 1 : 0;
	capabilities.wglFlags[kWglExtensionPixelFormat] = wglData[kWglExtensionPixelFormat].enabledFlag;
	capabilities.wglFlags[kWglExtensionSwapControl] = (wglData[kWglExtensionSwapControl].enabledFlag) && (Platform::SetSwapInterval(interval));

	capabilities.wglExtensionString = Platform::GetWindowSystemExtensions();
	return (kEngineOkay);
}

void GraphicsMgr::ReleaseContext(void)
{
	Platform::DeleteGLContext(renderingContext);
	renderingContext = nullptr;
	renderWindow = nullptr;

	// The strings belong to the context.
	capabilities.extensionString = nullptr;
	capabilities.wglExtensionString = nullptr;
}

bool GraphicsMgr::CheckCapabilities(void)
{
	EngineResult result = capabilities.Evaluate(GetGLString(GL_VERSION), GetGLString(GL_EXTENSIONS),
		GetGLString(GL_VENDOR), GetGLString(GL_RENDERER), GraphicsCapabilities::extensionData);

	GraphicsLimits *limits = &capabilities.limits;
	glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits->maxTextureSize);
	glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &limits->maxCubeTextureSize);
	glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &limits->maxTextureLodBias);

	if (result != kEngineOkay)
	{
		return (false);
	}

	gl::LoadEntryPoints(&capabilities);
	if (!capabilities.TextureUnitsSufficient())
	{
		return (false);
	}

	GLint counterBits = 0;
	if (ExtensionUsable(kExtensionOcclusionQuery))
	{
		gl::glGetQueryiv(GL_SAMPLES_PASSED, GL_QUERY_COUNTER_BITS, &counterBits);
	}

	capabilities.DeriveFeatures(counterBits);
	return (true);
}

void GraphicsMgr::InitializeDefaultState(void)
{
	// Required rows switched off in the extension window leave their pointers unloaded, so even the
	// default state asks for each row before it calls through a pointer.
	glEnable(GL_BLEND);
	if (ExtensionUsable(kExtensionBlendFuncSeparate))
	{
		gl::glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ZERO);
	}
	else
	{
		glBlendFunc(GL_ONE, GL_ZERO);
	}

	glEnable(GL_CULL_FACE);
	glCullFace(GL_BACK);
	glDepthFunc(GL_LESS);
	glStencilFunc(GL_ALWAYS, 0, ~0U);
	glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
	glEnableClientState(GL_VERTEX_ARRAY);
	glEnable(GL_SCISSOR_TEST);

	if (ExtensionUsable(kExtensionVertexProgram))
	{
		glEnable(GL_VERTEX_PROGRAM_ARB);
	}

	if (ExtensionUsable(kExtensionFragmentProgram))
	{
		glEnable(GL_FRAGMENT_PROGRAM_ARB);
	}

	if (ExtensionUsable(kExtensionMultitexture))
	{
		gl::glActiveTexture(GL_TEXTURE0);
		gl::glClientActiveTexture(GL_TEXTURE0);
	}

	if (FeatureAvailable(kFeaturePointSprite))
	{
		glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
		gl::glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
	}

	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}
