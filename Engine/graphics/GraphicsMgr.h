#pragma once

#include "core/Containers.h"
#include "core/Engine.h"
#include "core/Manager.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "graphics/GraphicsCapabilities.h"
#include "graphics/LookupTextures.h"
#include "graphics/Render.h"
#include "world/Link.h"

namespace Kz
{
	class AlignedBox;
	class File;
	struct ArrayBinding;
	class FragmentProgram;
	class OcclusionQuery;
	class Renderable;
	class RenderSegment;
	class ShaderData;
	class Variable;
	class VertexBuffer;
	class VertexProgram;

	// Bits of the render option word, one per boolean rendering variable.
	enum
	{
		kRenderOptionNormalizeBumps		= 1 << 0,
		kRenderOptionParallaxMapping	= 1 << 1,
		kRenderOptionHorizonMapping		= 1 << 2,
		kRenderOptionTerrainBumps		= 1 << 3,
		kRenderOptionGlowEffects		= 1 << 4,
		kRenderOptionMotionBlur			= 1 << 5,
		kRenderOptionDistortion			= 1 << 6,
		kRenderOptionWaterReflections	= 1 << 7		// set by the application; no variable of its own
	};

	enum
	{
		kRenderDepthLess				= 1 << 0,
		kRenderCullBackFaces			= 1 << 1,
		kRenderFrontCounterClockwise	= 1 << 2,
		kRenderReactivateTextures		= 1 << 16
	};

	enum
	{
		kRenderClipRect					= 1 << 3,
		kRenderLightScissor				= 1 << 4,
		kRenderShadowScissor			= 1 << 5,
		kRenderShadowScissorPending		= 1 << 6,
		kRenderDepthBoundsAvailable		= 1 << 7,
		kRenderObliqueProjection		= 1 << 8,
		kRenderLightDepthBounds			= 1 << 9,
		kRenderShadowDepthBounds		= 1 << 10,
		kRenderStencilCleared			= 1 << 11,		// the camera cleared the stencil and nothing used it since
		kRenderStencilLightShadows		= 1 << 12,		// the stencil holds the current light's shadows
		kRenderStencilTest				= 1 << 13,
		kRenderShadowVolumes			= 1 << 14,		// between BeginStencilShadow and EndStencilShadow
		kRenderShadowMap				= 1 << 15,
		kRenderMotionBlurPending		= 1 << 17,		// the velocity image was drawn for motion blur
		kRenderDistortionPending		= 1 << 18,		// the distortion image was drawn
		kRenderGlowPending				= 1 << 19		// a segment with glow or bloom was drawn
	};

	enum : uint32
	{
		kVelocityClearColor				= 1 << 0,
		kVelocityDistortionOnly			= 1 << 1,
		kNoVelocityPrograms				= 0xFFFFFFFF
	};

	// Option bits of the final post-processing programs, one program per combination.
	enum : uint32
	{
		kFinalColorMatrix				= 1 << 0,
		kFinalMotionBlur				= 1 << 1,
		kFinalMovingRegion				= 1 << 2,
		kFinalDistortion				= 1 << 3,
		kFinalGlow						= 1 << 4,
		kFinalProgramCount				= 32
	};

	// The motion-blur tiles: the screen in 16 by 12 cells, the cells of the distortion grid.
	enum
	{
		kMotionBlurTileColumns			= 16,
		kMotionBlurTileRows				= 12,
		kMotionBlurTileCount			= kMotionBlurTileColumns * kMotionBlurTileRows
	};

	enum
	{
		kPostVertexPosition,			// the position alone
		kPostVertexGlowExtract,			// texture coordinates over the whole scene image
		kPostVertexFinal,				// texture coordinates over the half-size glow image
		kPostVertexProgramCount
	};

	// Blend state words: four factor nibbles (source colour, destination colour, source alpha, destination
	// alpha, lowest first) and the equation in bits 16 to 19.
	enum : uint32
	{
		kBlendOpaque					= 0x0001,
		kBlendAdditive					= 0x1111
	};

	// Optional vertex arrays of the draw loops' array cache, by attribute slot; the position is always on.
	enum : uint32
	{
		kVertexArrayVelocity			= 1 << 1,
		kVertexArrayNormal				= 1 << 2,
		kVertexArrayGeneric				= 1 << 3,
		kVertexArrayColor				= 1 << 4,
		kVertexArrayTexcoord0			= 1 << 5,
		kVertexArrayTexcoord1			= 1 << 6
	};

	enum
	{
		kVertexArraySlotCount			= 7
	};

	enum
	{
		kFixedProgramConstantColor,
		kFixedProgramVertexColor,
		kFixedProgramCount
	};

	// Bits of the render state word.
	enum
	{
		kRenderStateDepthTest			= 1 << 0,
		kRenderStateStencilTest			= 1 << 1,		// passes where the stencil value is 0
		kRenderStateColorWritesOff		= 1 << 2,
		kRenderStateAlphaWritesOff		= 1 << 3,
		kRenderStateDepthWritesOff		= 1 << 4,
		kRenderStateLineSmooth			= 1 << 5,
		kRenderStateWireframe			= 1 << 6,
		kRenderStateDepthOffset			= 1 << 7
	};

	enum
	{
		kProjectionInfinite				= 1 << 0,
		kProjectionOblique				= 1 << 1
	};

	enum
	{
		kRenderTargetNone = -1,
		kRenderTargetPrimary,
		kRenderTargetReflection,
		kRenderTargetRefraction,
		kRenderTargetVelocity,
		kRenderTargetCount
	};

	// Counters cleared at each frame begin.
	enum
	{
		kStatisticRenderTriangles,
		kStatisticRenderCommands,
		kStatisticShadowTriangles,
		kStatisticShadowCommands,
		kStatisticVelocityTriangles,
		kStatisticVelocityCommands,
		kStatisticStencilClears,
		kStatisticSkippedSegments,		// drawn without a program: none could be made for them
		kStatisticCount
	};

	enum
	{
		kDiagnosticWireframe			= 1 << 0,
		kDiagnosticNormals				= 1 << 1,
		kDiagnosticTangents				= 1 << 2,
		kDiagnosticShadowVolumes		= 1 << 3,
		kDiagnosticShadowRegions		= 1 << 4,
		kDiagnosticRenderTime			= 1 << 5
	};

	enum ShaderType : int32
	{
		kShaderAmbient,
		kShaderGradientAmbient,
		kShaderVolumeAmbient,
		kShaderInfiniteLight,
		kShaderDepthLight,
		kShaderPointLight,
		kShaderCubeLight,
		kShaderSpotLight,
		kShaderShadowCaster,
		kShaderVelocity,
		kShaderTypeCount
	};

	enum ShaderVariant : int32
	{
		kShaderVariantNoFog,
		kShaderVariantConstantFog,
		kShaderVariantLinearFog,
		kShaderVariantCount
	};

	class CameraObject;
	class FogSpaceObject;
	class LightObject;
	class Transformable;
	class StencilShadow;

	// Shadow volume parts for DrawStencilShadow: the extruded sides of an infinite light (triangles) or a point
	// light (quads), and the two cap lists.
	enum StencilType : int32
	{
		kStencilInfiniteSides,
		kStencilPointSides,
		kStencilBackCap,
		kStencilFrontCap,
		kStencilTypeCount
	};

	// How a volume counts: 1 with the camera outside every volume (depth pass), 2 with the camera possibly
	// inside (depth fail, caps needed), 0 only decrements where the second cap list is in front.
	enum StencilMode : int32
	{
		kStencilModeCap,
		kStencilModeDepthPass,
		kStencilModeDepthFail
	};

	// Where a depth light's shadow map lies in the light's space: the map spans shadowScale (width, height,
	// depth) about shadowCenter (x, y, and the z of the shadow camera, whose depth runs toward -z).
	struct LightShadowData
	{
		Vector3D	shadowScale;
		Point3D		shadowCenter;
	};

	enum
	{
		kShadowMapSize					= 1024,
		kShadowMapTextureUnit			= 13,
		kLightProjectionTextureUnit		= 13
	};

	// The part of the screen a remote portal covers, in device units from -1 to 1.
	struct ProjectionRect
	{
		float	left;
		float	right;
		float	bottom;
		float	top;

		// Shrinks to the part that the other rectangle covers too.
		void Intersect(const ProjectionRect& other)
		{
			left = Fmax(left, other.left);
			right = Fmin(right, other.right);
			bottom = Fmax(bottom, other.bottom);
			top = Fmin(top, other.top);
		}
	};

	// Where the frame is drawn when framebuffer objects serve: colour textures for the main image,
	// reflection, refraction and velocity (bit n of the mask for target n), sharing one depth-stencil buffer.
	struct SceneTarget
	{
		Render::FrameBufferObject		frameBuffer;
		uint32							targetMask;
		Render::TextureObject			colorTexture[kRenderTargetCount];
		Render::RenderBufferObject		depthStencilBuffer;
	};

	// The main image when the display asks for multisampling; resolved into the scene target.
	struct MultisampleTarget
	{
		Render::FrameBufferObject		frameBuffer;
		Render::RenderBufferObject		colorBuffer;
		Render::RenderBufferObject		depthStencilBuffer;
		float							inverseSampleCount;
	};

	// Created anew by the display manager for every display mode, and by the extension window after the
	// user changed the enabled extensions: start-up and shut-down repeat any number of times in a process.
	class GraphicsMgr : public Manager<GraphicsMgr>
	{
		private:

			void					*renderWindow;
			void					*renderingContext;

			GraphicsCapabilities	capabilities;

			uint32		renderOptionFlags;
			int32		textureDetailLevel;
			int32		paletteDetailLevel;
			int32		textureAnisotropy;
			float		postBrightness;

			uint32		renderFlags;

			// The current camera survives a re-creation of the manager and is set again.
			const CameraObject		*cameraObject;
			const Transform4D		*cameraTransformable;		// null for the identity

			Matrix4D				cameraSpaceTransform;		// world to eye space
			Vector4D				cameraPosition;				// w = 0: the negated view direction of an orthographic camera
			Vector4D				forwardPlane;

			// Column-major as GL takes them. The current projection is the saved one with the depth offset of
			// the renderable being drawn; the perspective projection is left alone by orthographic cameras.
			Matrix4D				savedProjectionMatrix;
			Matrix4D				currentProjectionMatrix;
			Matrix4D				perspectiveProjectionMatrix;

			float					nearDepth;
			uint32					projectionFlags;
			float					depthOffsetConstant;

			uint32					renderState;
			uint32					renderStateMask;

			// In GL window coordinates (rows counted upward), unlike the window rectangles callers pass.
			Rect					viewportRect;
			int32					viewportWidth;
			Rect					clipBasisRect;
			Rect					scissorRect;

			// As given to BeginClip.
			Rect					clipRect;

			int32					displayWidth;
			int32					displayHeight;

			int32					currentRenderTarget;
			bool					sceneTargetFlag;
			bool					multisampleTargetFlag;

			// The main image of this frame is drawn straight into the window: no effect is on and the final
			// colour transform leaves it as it is, so the post-processing pass has nothing to do.
			bool					directSceneFlag;
			bool					mainTargetChosenFlag;
			SceneTarget				sceneTarget;
			MultisampleTarget		multisampleTarget;
			Render::FrameBufferObject	copyFrameBuffer;

			// Without framebuffer objects the reflection and refraction images are copied out of the window.
			Render::TextureObject	copyTexture[2];
			Render::TextureObject	*reflectionTexture;
			Render::TextureObject	*refractionTexture;

			const FogSpaceObject	*fogSpaceObject;
			const Transform4D		*fogSpaceTransformable;
			Vector4D				fogPlane;

			ShaderType				currentShaderType;
			ShaderVariant			currentShaderVariant;

			int32					finalColorTransformForm;		// 0 scale and offset, 1 three rows and offset
			ColorRGBA				finalColorScale;
			ColorRGBA				finalColorMatrix[3];
			ColorRGBA				finalColorOffset;

			float					occlusionAreaScale;

			int32					renderStatistics[kStatisticCount];
			uint32					diagnosticFlags;

			Render::QueryObject		timerQuery[2];
			uint32					timerFrameCounter;
			bool					timerQueryFlag;
			bool					timerQueryActive;

			uint32					shaderOutputMask;
			uint32					ambientLightMode;

			// What the draw loops last set, so that only changes reach GL.
			uint32					blendState;
			uint32					shaderFlagState;
			float					alphaTestReference;
			uint32					vertexArrayMask;
			const VertexBuffer		*arrayVertexBuffer[kVertexArraySlotCount];
			const void				*arrayAddress[kVertexArraySlotCount];
			int32					clientTextureUnit;

			// A query begun by a parameter callback is ended after its renderable and waits in the pending
			// list until ProcessOcclusionQueries reads it; the idle ones are in the global query list.
			OcclusionQuery				*currentOcclusionQuery;
			BorrowedList<OcclusionQuery>	pendingQueryList;

			LookupTextures			lookupTextures;
			// Post-processing programs, held only by the program caches: a purge makes them again on next use.
			Link					finalProgramLink[kFinalProgramCount];
			Link					glowExtractProgramLink;
			Link					postVertexProgramLink[kPostVertexProgramCount];

			// The velocity pass: world to eye space of the previous frame's camera, the render state its
			// renderables are drawn with, and its mode (kVelocityClearColor, kVelocityDistortionOnly).
			Matrix4D				previousCameraSpaceTransform;
			uint32					velocityBaseState;
			uint32					velocityModeFlags;

			// The distortion-only bit of the mode the velocity programs were made in (kNoVelocityPrograms before
			// any): their output depends on it.
			uint32					velocityProgramMode;

			// Left, right, bottom and top margins of a tile, eight pixels, in 0..1 screen units.
			float					motionBlurMargin[4];
			uint8					motionBlurTileMask[kMotionBlurTileCount];		// rows from the bottom
			uint16					motionBlurIndex[kMotionBlurTileCount * 4];

			// The overlays' fixed programs, held only by the program caches.
			Link					fixedFragmentProgramLink[kFixedProgramCount];
			Link					vectorVertexProgramLink;

			// The light of the current light pass; null in the ambient pass. The world-to-light transform is
			// kept so that parameter callbacks do not invert the light's transform per renderable.
			const LightObject		*lightObject;
			const Transformable		*lightTransformable;
			const LightShadowData	*lightShadowData;
			Transform4D				lightTransform;
			Transform4D				inverseLightTransform;
			const Transformable		*geometryTransformable;
			Vector4D				objectLightVector;

			// GL window coordinates; the depth bounds are window depths.
			Rect					lightScissorRect;
			float					lightDepthBounds[2];
			Rect					shadowScissorRect;
			float					shadowDepthBounds[2];
			int32					separateStencilMode;

			// The camera of the view while the shadow map is drawn with the light's camera.
			const CameraObject		*savedCameraObject;
			const Transform4D		*savedCameraTransformable;

			bool					shadowMapTargetFlag;
			Render::FrameBufferObject	shadowMapFrameBuffer;
			Render::TextureObject	shadowMapTexture;

			// The shadow volume programs by stencil type, held only by the program cache.
			Link					stencilVertexProgramLink[kStencilTypeCount];

			EngineResult CreateContext(void);
			void ReleaseContext(void);
			bool CheckCapabilities(void);
			void InitializeDefaultState(void);
			void InitializeVariables(void);

			// Change callbacks of the rendering variables; the cookie is the graphics manager.
			template <uint32 option> static void RenderOptionProc(Variable *variable, void *cookie);
			static void TextureDetailLevelProc(Variable *variable, void *cookie);
			static void PaletteDetailLevelProc(Variable *variable, void *cookie);
			static void TextureAnisotropyProc(Variable *variable, void *cookie);
			static void PostBrightnessProc(Variable *variable, void *cookie);

			void InitializeFrameState(void);
			void ConstructFrameState(void);
			void DestructFrameState(void);
			void ConstructRenderTargets(void);
			void DestructRenderTargets(void);
			void ConstructSceneTarget(uint32 mask);
			void ConstructMultisampleTarget(int32 samples);

			void ConstructRenderListState(void);
			void DestructRenderListState(void);

			void SetVertexArray(int32 slot, const ArrayBinding *binding);
			bool SetVertexArrays(const ShaderData *shaderData, uint32 arrayMask);
			void BindPrograms(const VertexProgram *vertexProgram, const FragmentProgram *fragmentProgram);
			// Camera space times the renderable's world transform, or its transform alone when camera-relative.
			Matrix4D GetEyeTransform(const Renderable *renderable) const;
			// Loads vertex parameters 0-3 and returns the clip transform they hold.
			Matrix4D SetRenderableTransform(const Renderable *renderable);
			void DrawRenderable(const Renderable *renderable, uint32 baseState);
			void DrawSegments(const Renderable *renderable, int32 type, int32 variant, uint32 shaderFlagMask, uint32 shaderFlagAdd = 0, bool passBlend = false);
			void DrawPrimitives(const Renderable *renderable, const RenderSegment *segment, const ShaderData *shaderData);
			void EndOcclusionQuery(void);
			VertexProgram *GetVectorVertexProgram(void);

			void InitializeLightState(void);
			void ConstructShadowMapTarget(void);
			void DestructShadowMapTarget(void);
			bool SetLightScissor(const Vector4D& eyePosition, float range, Rect *rect) const;
			void SetLightDepthBounds(const Vector4D& eyePosition, float range);
			void RestoreLightState(void);
			VertexProgram *GetStencilVertexProgram(int32 type);
			void SetStencilOperations(int32 mode, bool front);
			void DrawShadowPart(const StencilShadow *shadow, int32 type);
			void DrawDebugLines(const Point3D *vertex, int32 count, const Matrix4D& transform, const ColorRGBA& color);

			void ConstructPostState(void);
			bool ConstructVelocityTarget(void);
			Matrix4D GetPreviousEyeTransform(const Renderable *renderable) const;
			void SetWindowTransform(int32 parameter, const Matrix4D& clipTransform) const;
			void MarkMotionBlurTiles(const AlignedBox& box, const Matrix4D& eyeTransform);
			VertexProgram *GetPostVertexProgram(int32 index);
			FragmentProgram *GetGlowExtractProgram(void);
			void SetPostArray(const float *vertices);
			void RunPostProcessing(void);
			bool FinalTransformIdentity(void) const;
			bool DirectSceneAllowed(void) const;
			bool FinishDirectScene(uint32 flags);

			static void MakeCameraSpaceTransform(const Transform4D& transform, Matrix4D *result);

			void SetViewport(const Rect& viewRect);
			void SetScissorRect(const Rect& rect);
			void SetProjectionScissor(void);
			void FinishSceneTarget(void);

		public:

			GraphicsMgr();
			~GraphicsMgr();

			EngineResult Construct(void);
			void Destruct(void);

			const GraphicsCapabilities *GetCapabilities(void) const
			{
				return (&capabilities);
			}

			// Whether an extension row may be used; its entry points are loaded only then.
			bool ExtensionUsable(int32 row) const
			{
				return (capabilities.extensionFlags[row] != 0);
			}

			bool FeatureAvailable(int32 feature) const
			{
				return (capabilities.featureFlags[feature] != 0);
			}

			const GraphicsLimits *GetLimits(void) const
			{
				return (&capabilities.limits);
			}

			// An application's settings window may read and write the option word, the detail levels,
			// the anisotropy and the post brightness directly.
			uint32 GetRenderOptionFlags(void) const
			{
				return (renderOptionFlags);
			}

			void SetRenderOptionFlags(uint32 flags)
			{
				renderOptionFlags = flags;
			}

			int32 GetTextureDetailLevel(void) const
			{
				return (textureDetailLevel);
			}

			int32 GetPaletteDetailLevel(void) const
			{
				return (paletteDetailLevel);
			}

			int32 GetTextureAnisotropy(void) const
			{
				return (textureAnisotropy);
			}

			float GetPostBrightness(void) const
			{
				return (postBrightness);
			}

			// For a settings window that shows a brightness before it is saved; the "postBrightness" variable
			// is left as it is.
			void SetPostBrightness(float brightness)
			{
				postBrightness = brightness;
			}

			uint32 GetRenderFlags(void) const
			{
				return (renderFlags);
			}

			// The attenuation volumes (bound to units 14 and 15 from the first frame on), the direction cube map
			// of horizon mapping and the post-processing grid.
			const LookupTextures *GetLookupTextures(void) const
			{
				return (&lookupTextures);
			}

			// Called only while the main window is visible. EndFrame swaps the buffers.
			void BeginFrame(void);
			void EndFrame(void);

			// Sends the commands given so far to the renderer without waiting for them, so that it works on
			// them while later ones are prepared.
			void SubmitCommands(void);

			// The GPU time of the frame before the last in nanoseconds, once per request; 0 when no request
			// was made since the last call, timer queries are not usable, or a frame is in progress.
			uint64 GetRenderTime(void);

			uint32 GetDiagnosticFlags(void) const
			{
				return (diagnosticFlags);
			}

			void SetDiagnosticFlags(uint32 flags)
			{
				diagnosticFlags = flags;
			}

			int32 GetRenderStatistic(int32 index) const
			{
				return (renderStatistics[index]);
			}

			void AddRenderStatistic(int32 index, int32 count)
			{
				renderStatistics[index] += count;
			}

			void SetVertexTime(float x, float y);

			// The colour transform that post-processing applies to the finished image: a scale and an offset,
			// or three rows (red, green and blue outputs) and an offset.
			void SetFinalColorTransform(const ColorRGBA& scale, const ColorRGBA& offset);
			void SetFinalColorTransform(const ColorRGBA& red, const ColorRGBA& green, const ColorRGBA& blue, const ColorRGBA& offset);

			int32 GetFinalColorTransformForm(void) const
			{
				return (finalColorTransformForm);
			}

			const ColorRGBA& GetFinalColorScale(void) const
			{
				return (finalColorScale);
			}

			const ColorRGBA *GetFinalColorMatrix(void) const
			{
				return (finalColorMatrix);
			}

			const ColorRGBA& GetFinalColorOffset(void) const
			{
				return (finalColorOffset);
			}

			// 0 main, 1 reflection, 2 refraction, 3 velocity; -1 runs post-processing into the window and leaves
			// the window's framebuffer bound. An index out of range, or of a target that was never made, is
			// ignored.
			void SetRenderTarget(int32 index);

			int32 GetRenderTarget(void) const
			{
				return (currentRenderTarget);
			}

			// The main camera's extra passes for post-processing. Each begin succeeds only while the main target
			// is current, the scene target exists and its effect is on (motion blur or distortion for the
			// velocity pass); the end returns to the main target. The velocity pass clears to the motion that
			// the camera's own turn since the previous transform gives the background.
			bool BeginVelocityRendering(const Transform4D& previousCameraTransform, uint32 flags, float velocityScale, float backgroundScale);
			// Draws each renderable without kDrawNoVelocity with its velocity programs, the motion since the
			// previous camera and previous transform, and marks the tiles of those with kDrawVelocityTiles. In
			// distortion-only mode only the depth matters, and no tile is marked.
			void DrawVelocityRenderList(const List<Renderable> *renderList);
			void EndVelocityRendering(void);
			bool BeginDistortionRendering(void);
			void DrawDistortionRenderList(const List<Renderable> *renderList);
			void EndDistortionRendering(void);

			uint32 GetVelocityModeFlags(void) const
			{
				return (velocityModeFlags);
			}

			const Matrix4D& GetPreviousCameraSpaceTransform(void) const
			{
				return (previousCameraSpaceTransform);
			}

			// Whether the scene target has the velocity image that motion blur and distortion draw into.
			bool VelocityTargetPresent(void) const
			{
				return ((sceneTargetFlag) && ((sceneTarget.targetMask & (1 << kRenderTargetVelocity)) != 0));
			}

			// Binds the final program for the option bits (kFinalColorMatrix is added for a four-colour
			// transform) after loading the colour transform times the post brightness into fragment parameters
			// 0 to 3. Null when no program could be made for the bits.
			FragmentProgram *SelectFinalProgram(uint32 bits);

			// 16 by 12 bytes, rows from the bottom: 1 where a moving object covers the cell.
			const uint8 *GetMotionBlurTileMask(void) const
			{
				return (motionBlurTileMask);
			}

			uint8 *GetMotionBlurTileMask(void)
			{
				return (motionBlurTileMask);
			}

			const float *GetMotionBlurMargins(void) const
			{
				return (motionBlurMargin);
			}

			// 17 by 13 vertices of two floats, rows from the bottom.
			const float *GetDistortionGrid(void) const
			{
				return (lookupTextures.GetDistortionGrid());
			}

			bool SceneTargetPresent(void) const
			{
				return (sceneTargetFlag);
			}

			// Whether the main target now draws into the window rather than into the scene target.
			bool DirectScenePresent(void) const
			{
				return (directSceneFlag);
			}

			bool MultisampleTargetPresent(void) const
			{
				return (multisampleTargetFlag);
			}

			float GetInverseSampleCount(void) const
			{
				return ((multisampleTargetFlag) ? multisampleTarget.inverseSampleCount : 1.0F);
			}

			Render::TextureObject *GetReflectionTexture(void) const
			{
				return (reflectionTexture);
			}

			Render::TextureObject *GetRefractionTexture(void) const
			{
				return (refractionTexture);
			}

			// Copies a window rectangle of the current image into a rectangle texture at texel (0, 0).
			void CopyFrameToTexture(Render::TextureObject *texture, const Rect& rect);

			// Makes the camera current: view matrix, projection, front face and the clears of
			// clearMask & the camera's clear flags. With reset the fog is dropped and the ambient state returns.
			void SetCamera(const CameraObject *camera, const Transform4D *transformable, uint32 clearMask = ~0U, bool reset = true);

			// A camera object that goes away while it is current calls this, so that a re-created manager
			// does not set it again.
			void ForgetCamera(const CameraObject *camera)
			{
				if (cameraObject == camera)
				{
					cameraObject = nullptr;
					cameraTransformable = nullptr;
				}
			}

			const CameraObject *GetCameraObject(void) const
			{
				return (cameraObject);
			}

			const Transform4D *GetCameraTransformable(void) const
			{
				return (cameraTransformable);
			}

			const Matrix4D& GetCameraSpaceTransform(void) const
			{
				return (cameraSpaceTransform);
			}

			const Vector4D& GetCameraPosition(void) const
			{
				return (cameraPosition);
			}

			const Vector4D& GetForwardPlane(void) const
			{
				return (forwardPlane);
			}

			// The camera objects' projection set-up calls one of these; view rectangles are window rectangles.
			void SetOrthoProjection(const Rect& viewRect, float left, float right, float bottom, float top, float nearDepth, float farDepth);
			void SetFrustumProjection(uint32 flags, const Rect& viewRect, float focalLength, float aspectRatio, float nearDepth, float farDepth);
			void SetObliqueProjection(uint32 flags, const Rect& viewRect, const ProjectionRect& projectionRect, float focalLength, float aspectRatio, float nearDepth, float farDepth, const Vector4D& clipPlane);

			const Matrix4D& GetSavedProjectionMatrix(void) const
			{
				return (savedProjectionMatrix);
			}

			const Matrix4D& GetCurrentProjectionMatrix(void) const
			{
				return (currentProjectionMatrix);
			}

			const Matrix4D& GetPerspectiveProjectionMatrix(void) const
			{
				return (perspectiveProjectionMatrix);
			}

			float GetNearDepth(void) const
			{
				return (nearDepth);
			}

			uint32 GetProjectionFlags(void) const
			{
				return (projectionFlags);
			}

			float GetDepthOffsetConstant(void) const
			{
				return (depthOffsetConstant);
			}

			uint32 GetRenderState(void) const
			{
				return (renderState);
			}

			uint32 GetRenderStateMask(void) const
			{
				return (renderStateMask);
			}

			float GetOcclusionAreaScale(void) const
			{
				return (occlusionAreaScale);
			}

			// GL window coordinates, rows counted upward.
			const Rect& GetViewportRect(void) const
			{
				return (viewportRect);
			}

			const Rect& GetScissorRect(void) const
			{
				return (scissorRect);
			}

			// The fog that applies to the following draws; null clears it.
			void SetFogSpace(const FogSpaceObject *fogSpace, const Transform4D *transformable);

			const FogSpaceObject *GetFogSpaceObject(void) const
			{
				return (fogSpaceObject);
			}

			const Vector4D& GetFogPlane(void) const
			{
				return (fogPlane);
			}

			ShaderType GetShaderType(void) const
			{
				return (currentShaderType);
			}

			ShaderVariant GetShaderVariant(void) const
			{
				return (currentShaderVariant);
			}

			uint32 GetShaderOutputMask(void) const
			{
				return (shaderOutputMask);
			}

			uint32 GetAmbientLightMode(void) const
			{
				return (ambientLightMode);
			}

			// Back to the ambient pass: no light, no light scissor, depth bounds or stencil test.
			void SetAmbient(void);

			// Makes a light current for a light pass: its shader type, colour, attenuation and projection
			// texture, and a scissor and depth bounds around a point light's range. Shadow data are needed by
			// depth lights only and must stay valid while the light is current. False, with nothing changed
			// but the light's parameters, when the light covers nothing of the view.
			bool SetLight(const LightObject *light, const Transformable *transformable, const LightShadowData *shadowData = nullptr);

			// The geometry drawn next; returns the light's direction (w = 0) or position (w = 1) in its object
			// space, also in vertex parameter 37. Null stands for world space.
			const Vector4D& SetGeometryTransformable(const Transformable *transformable);

			const LightObject *GetLightObject(void) const
			{
				return (lightObject);
			}

			// The current light's world transform and its inverse; the identity without a light node.
			const Transform4D& GetLightTransform(void) const
			{
				return (lightTransform);
			}

			const Transform4D& GetInverseLightTransform(void) const
			{
				return (inverseLightTransform);
			}

			const LightShadowData *GetLightShadowData(void) const
			{
				return (lightShadowData);
			}

			const Vector4D& GetObjectLightVector(void) const
			{
				return (objectLightVector);
			}

			const Rect& GetLightScissorRect(void) const
			{
				return (lightScissorRect);
			}

			// The light scissor as it stands, true when the light has one, and putting it back after
			// NarrowLightScissor narrowed it for one draw.
			bool GetLightScissor(Rect *rect) const
			{
				*rect = lightScissorRect;
				return ((renderFlags & kRenderLightScissor) != 0);
			}

			void RestoreLightScissor(const Rect& rect, bool scissored);

			// Whether a sphere in world space can show on the screen inside the current light's scissor: what a
			// light pass draws elsewhere only costs time. Always true without a light scissor.
			bool LightScissorReaches(const Point3D& center, float radius) const;

			// Narrows the current light's scissor to the screen bounds (normalised device coordinates of the
			// current camera) of all that its passes can show: its shadows and its light count nowhere else.
			// False, changing nothing, when nothing of the scissor is left.
			bool NarrowLightScissor(const ProjectionRect& bounds);

			const float *GetLightDepthBounds(void) const
			{
				return (lightDepthBounds);
			}

			const Rect& GetShadowScissorRect(void) const
			{
				return (shadowScissorRect);
			}

			// Shadow volumes of the current light, drawn into the stencil buffer between the begin and end.
			// The scissor call bounds the next volume by its region; false when the region is off the view,
			// and the volume is then not drawn. The shadow's arrays are client memory that must stay valid
			// until the draw returns.
			void BeginStencilShadow(void);
			void EndStencilShadow(void);
			bool SetStencilShadowScissor(const StencilShadow *shadow);

			// Narrows the next volume's scissor to the screen bounds (normalised device coordinates); false,
			// changing nothing, when nothing of it is left.
			bool NarrowShadowScissor(const ProjectionRect& bounds);
			void DrawStencilShadow(const StencilShadow *shadow, StencilType type, StencilMode mode);

			// The shadow map of a depth light: begin saves the camera and binds the map, the world then sets the
			// light's camera and draws the casters; end binds the view's target and sets the saved camera again.
			// Nothing is drawn when the map could not be made (no framebuffer objects).
			void BeginShadowMap(void);
			void DrawShadowMapList(const List<Renderable> *renderList);
			void EndShadowMap(void);

			bool ShadowMapPresent(void) const
			{
				return (shadowMapTargetFlag);
			}

			const Render::TextureObject *GetShadowMapTexture(void) const
			{
				return ((shadowMapTargetFlag) ? &shadowMapTexture : nullptr);
			}

			// Limits drawing to a rectangle whose rows count downward from the top of the viewport.
			void BeginClip(const Rect& rect);
			void EndClip(void);

			// Reorders a transparent list from far to near along the camera's view axis. Renderables with neither
			// a sort link nor a sort position stay in front, in their order; a renderable with a sort link goes
			// just before the one it links to, or last when that one is not in the list.
			void SortRenderList(List<Renderable> *renderList);

			// Draws with the current shader type, variant and camera. A segment is drawn with the shader data
			// its owner or the shader compiler put in its table for the type and the renderable's slot; one
			// without a vertex program for the variant is left out.
			void DrawRenderList(const List<Renderable> *renderList);

			// Reads the pending queries, calls the owners' callbacks for those that saw samples and draws
			// the renderables the callbacks hand back.
			void ProcessOcclusionQueries(void);

			// Overlays: the triangles' edges (flags bit 0: in each renderable's wireframe colour, bit 1: no
			// face culling), and short lines along a vertex array's vectors (2 normals, 6 tangents).
			void DrawWireframe(uint32 flags, const List<Renderable> *renderList);
			void DrawVectors(int32 arrayIndex, const List<Renderable> *renderList);

			// Caches shared with the other drawing passes: only changed bits issue GL calls.
			void SetRenderState(uint32 state);
			void SetBlendState(uint32 state);
			void SetShaderFlagState(uint32 flags, float reference);
			void DisableVertexArrays(uint32 keepMask);

			uint32 GetBlendState(void) const
			{
				return (blendState);
			}

			uint32 GetShaderFlagState(void) const
			{
				return (shaderFlagState);
			}

			// Begins a samples-passed query unless one is running or the query has no GL query.
			void BeginOcclusionQuery(OcclusionQuery *query);

			const List<OcclusionQuery> *GetPendingQueryList(void) const
			{
				return (&pendingQueryList);
			}

			// The fixed ARB fragment programs, made on first use: kFixedProgramConstantColor writes fragment
			// parameter 8, kFixedProgramVertexColor the interpolated colour. Null without memory.
			FragmentProgram *GetFixedFragmentProgram(int32 index);

			// A vertex buffer that loses its GL buffer leaves the array cache.
			void ForgetVertexBuffer(const VertexBuffer *buffer);

			// Read a window rectangle of the framebuffer bound for reading into destination + rowLength *
			// point.y + point.x; rows of the destination are rowLength values apart.
			void ReadImageBuffer(const Rect& rect, uint32 *image, int32 rowLength, const Point& point) const;
			void ReadDepthBuffer(const Rect& rect, uint16 *depth, int32 rowLength, const Point& point) const;

			// The whole display as a 32-bit Targa file, rows from the bottom up: run-length coded when that is
			// smaller, else raw. Nothing is written when memory runs out.
			void WriteScreenshot(File *file, int32 width, int32 height) const;

			// Writes the pixels held in the first half of the buffer (8 bytes a pixel: 32-bit pixels, red in the
			// lowest byte, then room for the coded form) as a Targa file; the buffer's contents are used up.
			static void WriteTargaImage(File *file, uint8 *buffer, int32 width, int32 height);
			void ReadDepthBuffer(const Rect& rect, uint32 *depth, int32 rowLength, const Point& point) const;
	};

	KZ_DECLARE_MANAGER(GraphicsMgr)

	KZ_EXPORT extern GraphicsMgr *TheGraphicsMgr;
}
