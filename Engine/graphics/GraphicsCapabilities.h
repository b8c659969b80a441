#pragma once

#include "core/Types.h"

namespace Kz
{
	enum : EngineResult
	{
		kGraphicsFormatFailed			= MakeResult('GR', 1),
		kGraphicsContextFailed			= MakeResult('GR', 2),
		kGraphicsNoHardware				= MakeResult('GR', 3)
	};

	// Rows of the extension table, in table order.
	enum
	{
		kExtensionTextureBorderClamp,
		kExtensionDepthTexture,
		kExtensionFragmentProgram,
		kExtensionFragmentProgramShadow,
		kExtensionFragmentShader,
		kExtensionFramebufferObject,
		kExtensionFramebufferBlit,
		kExtensionFramebufferMultisample,
		kExtensionMultisample,
		kExtensionMultitexture,
		kExtensionOcclusionQuery,
		kExtensionPackedDepthStencil,
		kExtensionPixelBufferObject,
		kExtensionPointSprite,
		kExtensionShadow,
		kExtensionShaderObjects,
		kExtensionShaderTextureLod,
		kExtensionTextureArray,
		kExtensionTextureCompression,
		kExtensionTextureCompressionRGTC,
		kExtensionTextureCubeMap,
		kExtensionTextureFloat,
		kExtensionTextureMirroredRepeat,
		kExtensionTextureRectangle,
		kExtensionTransformFeedback,
		kExtensionVertexBufferObject,
		kExtensionVertexProgram,
		kExtensionBlendColor,
		kExtensionBlendMinmax,
		kExtensionBlendSubtract,
		kExtensionBlendFuncSeparate,
		kExtensionDepthBoundsTest,
		kExtensionDirectStateAccess,
		kExtensionDrawRangeElements,
		kExtensionGpuShader4,
		kExtensionPackedPixels,
		kExtensionStencilWrap,
		kExtensionTexture3D,
		kExtensionTextureCompressionS3TC,
		kExtensionTextureEdgeClamp,
		kExtensionTextureFilterAnisotropic,
		kExtensionTextureMirrorClamp,
		kExtensionTimerQuery,
		kExtensionExplicitMultisample,
		kExtensionFloatBuffer,
		kExtensionFragmentProgram2,
		kExtensionFramebufferMultisampleCoverage,
		kExtensionGpuProgram4,
		kExtensionParameterBufferObject,
		kExtensionTextureExpandNormal,
		kExtensionSeparateStencil,
		kExtensionCount
	};

	enum
	{
		kWglExtensionPixelFormat,
		kWglExtensionSwapControl,
		kWglExtensionCount
	};

	enum
	{
		kFeatureSeparateStencil,
		kFeatureOcclusionQuery,
		kFeaturePointSprite,
		kFeatureTextureCompressionS3TC,
		kFeaturePackedDepthStencil,
		kFeatureTextureArray,
		kFeatureGpuProgram4,
		kFeatureGpuShader4,
		kFeatureCount
	};

	enum
	{
		kVendorUnknown,
		kVendorNvidia,
		kVendorATI,
		kVendorIntel
	};

	// Versions are major * 256 + minor * 16, so 2.1 is 0x210.
	constexpr uint16 kVersionNeverCore = 0xFFFF;
	constexpr uint32 kMinimumGLVersion = 0x150;

	struct ExtensionData
	{
		const char		*extensionName;
		const char		*alternativeName;		// null when the extension has no second name
		uint16			coreVersion;
		uint8			requiredFlag;
		uint8			enabledFlag;			// the only mutable field; the extension window writes it
	};

	struct WglExtensionData
	{
		const char		*extensionName;
		uint8			enabledFlag;
	};

	// Limits of the driver; one that belongs to an unusable extension keeps the value it last had.
	struct GraphicsLimits
	{
		int32		maxTextureSize;
		int32		max3DTextureSize;
		int32		maxCubeTextureSize;
		float		maxTextureLodBias;
		float		maxTextureAnisotropy;
		int32		maxColorAttachments;
		int32		maxRenderBufferSize;
		int32		maxMultisampleSamples;
		int32		maxParameterBufferBindings;
		int32		maxParameterBufferSize;
		int32		maxFeedbackInterleavedComponents;
		int32		maxFeedbackSeparateComponents;
		int32		maxFeedbackSeparateAttributes;
		int32		maxTextureCoords;
		int32		maxTextureImageUnits;
		int32		maxVertexInstructions;
		int32		maxVertexTemporaries;
		int32		maxVertexAttributes;
		int32		maxVertexParameters;
		int32		maxVertexAddressRegisters;
		int32		maxFragmentAluInstructions;
		int32		maxFragmentTexInstructions;
		int32		maxFragmentTexIndirections;
		int32		maxFragmentTemporaries;
		int32		maxFragmentParameters;
	};

	// What the driver offers and what the engine may use of it. The evaluation functions are pure:
	// they take the driver's strings and numbers as arguments, so any driver can be described in a test.
	struct GraphicsCapabilities
	{
		uint32			glVersion;
		uint16			hardwareVendor;
		uint16			hardwareClass;
		uint8			extensionFlags[kExtensionCount];
		uint8			featureFlags[kFeatureCount];
		uint8			wglFlags[kWglExtensionCount];
		GraphicsLimits	limits;

		const char		*extensionString;
		const char		*wglExtensionString;

		static ExtensionData extensionData[kExtensionCount];
		static WglExtensionData wglExtensionData[kWglExtensionCount];

		// A plain substring test, so a name that prefixes a listed one counts as listed. A null text
		// (a string the driver does not have) contains nothing.
		static bool StringContains(const char *text, const char *part);

		// Reads the first and third characters as major and minor digits; 0 when they are not digits.
		static uint32 ParseVersion(const char *version);

		// Sets vendor and hardware class from substrings of the vendor and renderer strings.
		void ClassifyHardware(const char *vendor, const char *renderer);

		// Sets one flag per row of the table; false when a required, enabled row is unusable.
		bool EvaluateExtensions(const char *extensions, const ExtensionData *table);

		// Derives the feature flags; the counter bits are what the driver reports for sample queries.
		void DeriveFeatures(int32 queryCounterBits);

		bool TextureUnitsSufficient(void) const
		{
			return ((limits.maxTextureCoords > 7) && (limits.maxTextureImageUnits > 7));
		}

		// Option bits whose rendering variables default to "0" on this hardware.
		uint32 GetRenderOptionMask(void) const;

		// Whether motion blur may be switched on at start-up; weak hardware of other vendors keeps it off.
		bool MotionBlurAllowed(void) const
		{
			return ((hardwareClass != 0) || (hardwareVendor == kVendorNvidia));
		}

		// The "Graphics Manager" section of the log: the driver's strings (escaped), both extension lists
		// and the limits of the usable extensions.
		void WriteReport(const char *vendor, const char *renderer, const char *version) const;

		// The string checks of start-up in one step: classification, version and extension rows.
		// Returns 0 or ('GR', 3).
		EngineResult Evaluate(const char *version, const char *extensions, const char *vendor, const char *renderer,
			const ExtensionData *table);
	};
}
