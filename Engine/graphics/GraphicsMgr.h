#pragma once

#include "core/Manager.h"
#include "graphics/GraphicsCapabilities.h"

namespace Kz
{
	// Bits of the render option word, one per boolean rendering variable.
	enum
	{
		kRenderOptionNormalizeBumps		= 1 << 0,
		kRenderOptionParallaxMapping	= 1 << 1,
		kRenderOptionHorizonMapping		= 1 << 2,
		kRenderOptionTerrainBumps		= 1 << 3,
		kRenderOptionGlowEffects		= 1 << 4,
		kRenderOptionMotionBlur			= 1 << 5,
		kRenderOptionDistortion			= 1 << 6
	};

	enum
	{
		kRenderDepthLess				= 1 << 0,
		kRenderCullBackFaces			= 1 << 1,
		kRenderFrontCounterClockwise	= 1 << 2,
		kRenderReactivateTextures		= 1 << 16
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

			static bool	capabilityReportWritten;

			EngineResult CreateContext(void);
			void ReleaseContext(void);
			bool CheckCapabilities(void);
			void InitializeDefaultState(void);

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

			uint32 GetRenderFlags(void) const
			{
				return (renderFlags);
			}

			// Called only while the main window is visible.
			void BeginFrame(void);
			void EndFrame(void);
	};

	KZ_DECLARE_MANAGER(GraphicsMgr)

	KZ_EXPORT extern GraphicsMgr *TheGraphicsMgr;
}
