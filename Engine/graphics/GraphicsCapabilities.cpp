/*
 * Works out what an OpenGL driver can do from its vendor, renderer, version and extension strings.
 * Evaluation classifies the hardware, turns the version into a comparable number and then marks
 * each extension row usable or not; a low version or a missing required row makes it fail. Feature
 * flags are derived in a separate call, which reads the version, vendor and row flags left in the
 * object, so it must come after a successful evaluation. The render option mask needs only the
 * vendor and class.
 */
#include "graphics/GraphicsCapabilities.h"
#include "core/Text.h"

using namespace Kz;

namespace
{
	// The list must end in a null pointer, since no length is passed. A null text matches no part,
	// so a missing renderer string leads to the fallback class.
	bool ContainsAny(const char *text, const char *const *parts)
	{
		for (; *parts; parts++)
		{
			if (GraphicsCapabilities::StringContains(text, *parts))
			{
				return (true);
			}
		}

		return (false);
	}

	// The first list the renderer matches decides the class; a renderer matching none gets the fallback.
	uint16 ClassifyRenderer(const char *renderer, const char *const *const *lists, uint16 fallback)
	{
		// The index of the matching list is itself the class. With the NVIDIA lists, a renderer
		// containing "6800" matches nothing in list 0, matches in list 1 and returns 1.
		for (uint16 hardwareClass = 0; lists[hardwareClass]; hardwareClass++)
		{
			if (ContainsAny(renderer, lists[hardwareClass]))
			{
				return (hardwareClass);
			}
		}

		return (fallback);
	}

	const char *const kNvidiaClass0[] = {"5100", "5200", "53xx", "5500", "5600", "5650", "5700", "5800", "5900", "5950", nullptr};
	const char *const kNvidiaClass1[] = {"6200", "6600", "6700", "6800", nullptr};
	const char *const kNvidiaClass2[] = {"7200", "7600", "7700", "7800", "7900", "7950", nullptr};
	// Position here is the class number, so a new list must go in class order before the null. The
	// fallback passed in ClassifyHardware is the number of lists, 3 here, and has to grow with
	// them.
	const char *const *const kNvidiaClasses[] = {kNvidiaClass0, kNvidiaClass1, kNvidiaClass2, nullptr};

	const char *const kAtiClass0[] = {"9500", "9550", "9600", "9700", "9800", nullptr};
	const char *const kAtiClass1[] = {"X300", "X600", "X700", "X800", "X850", nullptr};
	const char *const *const kAtiClasses[] = {kAtiClass0, kAtiClass1, nullptr};

	bool IsDigit(char c)
	{
		return ((c >= '0') && (c <= '9'));
	}
}

// Rows are read by the kExtension constants, so both orders must change together. After the two
// names come the version that makes the extension core, then the required and enabled flags. A
// required row that is never core, such as GL_ARB_vertex_program, must be named by the driver
// whatever its version.
ExtensionData GraphicsCapabilities::extensionData[kExtensionCount] =
{
	{"GL_ARB_texture_border_clamp", nullptr, 0x130, false, true},
	{"GL_ARB_depth_texture", nullptr, 0x140, false, true},
	{"GL_ARB_fragment_program", nullptr, kVersionNeverCore, true, true},
	{"GL_ARB_fragment_program_shadow", nullptr, kVersionNeverCore, false, true},
	{"GL_ARB_fragment_shader", nullptr, 0x200, false, true},
	{"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_object", 0x300, true, true},
	{"GL_EXT_framebuffer_blit", nullptr, 0x300, false, true},
	{"GL_EXT_framebuffer_multisample", nullptr, 0x300, false, true},
	{"GL_ARB_multisample", nullptr, 0x130, false, true},
	{"GL_ARB_multitexture", nullptr, 0x130, true, true},
	{"GL_ARB_occlusion_query", nullptr, 0x150, false, true},
	{"GL_ARB_packed_depth_stencil", "GL_EXT_packed_depth_stencil", 0x300, false, true},
	{"GL_ARB_pixel_buffer_object", "GL_EXT_pixel_buffer_object", 0x210, false, true},
	{"GL_ARB_point_sprite", nullptr, 0x200, false, true},
	{"GL_ARB_shadow", nullptr, 0x140, true, true},
	{"GL_ARB_shader_objects", nullptr, 0x200, false, true},
	{"GL_ARB_shader_texture_lod", "GL_ATI_shader_texture_lod", kVersionNeverCore, false, true},
	{"GL_ARB_texture_array", "GL_EXT_texture_array", 0x300, false, true},
	{"GL_ARB_texture_compression", nullptr, 0x130, true, true},
	{"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc", 0x300, false, true},
	{"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map", 0x130, true, true},
	{"GL_ARB_texture_float", "GL_ATI_texture_float", 0x300, false, true},
	{"GL_ARB_texture_mirrored_repeat", "GL_IBM_texture_mirrored_repeat", 0x140, false, true},
	{"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", kVersionNeverCore, true, true},
	{"GL_EXT_transform_feedback", "GL_NV_transform_feedback", 0x300, false, true},
	{"GL_ARB_vertex_buffer_object", nullptr, 0x150, true, true},
	{"GL_ARB_vertex_program", nullptr, kVersionNeverCore, true, true},
	{"GL_EXT_blend_color", nullptr, 0x120, true, true},
	{"GL_EXT_blend_minmax", nullptr, 0x120, false, true},
	{"GL_EXT_blend_subtract", nullptr, 0x120, false, true},
	{"GL_EXT_blend_func_separate", nullptr, 0x140, true, true},
	{"GL_EXT_depth_bounds_test", nullptr, kVersionNeverCore, false, true},
	{"GL_EXT_direct_state_access", nullptr, kVersionNeverCore, false, true},
	{"GL_EXT_draw_range_elements", nullptr, 0x120, true, true},
	{"GL_EXT_gpu_shader4", nullptr, kVersionNeverCore, false, true},
	{"GL_EXT_packed_pixels", nullptr, 0x120, false, true},
	{"GL_EXT_stencil_wrap", nullptr, 0x140, true, true},
	{"GL_EXT_texture3D", nullptr, 0x120, true, true},
	{"GL_EXT_texture_compression_s3tc", nullptr, kVersionNeverCore, true, true},
	{"GL_EXT_texture_edge_clamp", "GL_SGIS_texture_edge_clamp", 0x120, true, true},
	{"GL_EXT_texture_filter_anisotropic", nullptr, kVersionNeverCore, false, true},
	{"GL_EXT_texture_mirror_clamp", "GL_ATI_texture_mirror_once", kVersionNeverCore, false, true},
	{"GL_EXT_timer_query", nullptr, kVersionNeverCore, false, true},
	{"GL_NV_explicit_multisample", nullptr, kVersionNeverCore, false, true},
	{"GL_NV_float_buffer", nullptr, kVersionNeverCore, false, true},
	{"GL_NV_fragment_program2", nullptr, kVersionNeverCore, false, true},
	{"GL_NV_framebuffer_multisample_coverage", nullptr, kVersionNeverCore, false, true},
	{"GL_NV_gpu_program4", nullptr, kVersionNeverCore, false, true},
	{"GL_NV_parameter_buffer_object", nullptr, kVersionNeverCore, false, true},
	{"GL_NV_texture_expand_normal", nullptr, kVersionNeverCore, false, true},
	{"GL_ATI_separate_stencil", nullptr, 0x200, false, true}
};

WglExtensionData GraphicsCapabilities::wglExtensionData[kWglExtensionCount] =
{
	{"WGL_ARB_pixel_format", true},
	{"WGL_EXT_swap_control", true}
};

bool GraphicsCapabilities::StringContains(const char *text, const char *part)
{
	return ((text) && (Text::ContainsText(text, part)));
}

uint32 GraphicsCapabilities::ParseVersion(const char *version)
{
	// The test of the second character keeps a one-character string from being read past its
	// terminator. The 0 returned here lies below kMinimumGLVersion, so Evaluate rejects an
	// unreadable version.
	if ((!version) || (!IsDigit(version[0])) || (version[1] == 0) || (!IsDigit(version[2])))
	{
		return (0);
	}

	// "2.1.2" gives 2 * 256 + 1 * 16 = 528, which is 0x210; whatever follows the third character
	// is ignored. The largest result is 0x990, so kVersionNeverCore is never reached.
	return ((uint32) (version[0] - '0') * 256 + (uint32) (version[2] - '0') * 16);
}

// The first vendor match wins. A renderer in none of its vendor's lists gets the class above the
// last list, so unlisted models rank highest, while an unknown or null vendor gets class 0.
void GraphicsCapabilities::ClassifyHardware(const char *vendor, const char *renderer)
{
	if (StringContains(vendor, "NVIDIA"))
	{
		hardwareVendor = kVendorNvidia;
		hardwareClass = ClassifyRenderer(renderer, kNvidiaClasses, 3);
	}
	else if (StringContains(vendor, "ATI"))
	{
		hardwareVendor = kVendorATI;
		hardwareClass = ClassifyRenderer(renderer, kAtiClasses, 2);
	}
	else if (StringContains(vendor, "Intel"))
	{
		hardwareVendor = kVendorIntel;
		// The renderer is not consulted: a fixed 2 keeps this vendor out of the class 0 handling
		// in GetRenderOptionMask and MotionBlurAllowed.
		hardwareClass = 2;
	}
	else
	{
		hardwareVendor = kVendorUnknown;
		hardwareClass = 0;
	}
}

bool GraphicsCapabilities::EvaluateExtensions(const char *extensions, const ExtensionData *table)
{
	bool requiredPresent = true;
	for (int32 row = 0; row < kExtensionCount; row++)
	{
		const ExtensionData& data = table[row];
		if (!data.enabledFlag)
		{
			// A row switched off by the user is simply unused, even a required one.
			extensionFlags[row] = 0;
			continue;
		}

		// A core version suffices even if the driver doesn't list the name. At 0x210, the
		// framebuffer object row (core at 0x300) still needs its ARB or EXT name in the string.
		bool usable = (glVersion >= data.coreVersion) || (StringContains(extensions, data.extensionName))
			|| ((data.alternativeName) && (StringContains(extensions, data.alternativeName)));

		extensionFlags[row] = usable;
		if ((!usable) && (data.requiredFlag))
		{
			// The loop carries on after a failure so that every row's flag is set, not just those
			// before the missing one.
			requiredPresent = false;
		}
	}

	return (requiredPresent);
}

void GraphicsCapabilities::DeriveFeatures(int32 queryCounterBits)
{
	for (uint8& flag : featureFlags)
	{
		flag = 0;
	}

	const uint8 *usable = extensionFlags;
	featureFlags[kFeatureSeparateStencil] = usable[kExtensionSeparateStencil];
	// A usable extension is not enough: a driver may expose the query with a counter of few or
	// even zero bits.
	featureFlags[kFeatureOcclusionQuery] = (usable[kExtensionOcclusionQuery]) && (queryCounterBits >= 24);
	// The row can be usable on a 1.5 driver that lists the name, but the feature still waits for
	// 2.0.
	featureFlags[kFeaturePointSprite] = (usable[kExtensionPointSprite]) && (glVersion >= 0x200) && (hardwareVendor != kVendorATI);
	featureFlags[kFeatureTextureCompressionS3TC] = usable[kExtensionTextureCompressionS3TC];
	featureFlags[kFeaturePackedDepthStencil] = usable[kExtensionPackedDepthStencil];

	// Texture arrays count only together with one of the two shader extensions, and those features
	// in turn need the arrays. Neither shader row is ever core, so a 3.0 driver that names neither
	// gets all three features off.
	bool textureArray = (usable[kExtensionTextureArray]) && (hardwareVendor != kVendorATI)
		&& ((usable[kExtensionGpuProgram4]) || (usable[kExtensionGpuShader4]));

	featureFlags[kFeatureTextureArray] = textureArray;
	featureFlags[kFeatureGpuProgram4] = (textureArray) && (usable[kExtensionGpuProgram4]);
	featureFlags[kFeatureGpuShader4] = (textureArray) && (usable[kExtensionGpuShader4]);
}

uint32 GraphicsCapabilities::GetRenderOptionMask(void) const
{
	if ((hardwareVendor == kVendorNvidia) && (hardwareClass >= 2))
	{
		return (0);
	}

	// Intel differs from the others by bit 0x04. Class 0 adds 0x06, turning 0x79 into 0x7F; an
	// NVIDIA class 1 or ATI class 1 or 2 keeps 0x79.
	uint32 mask = (hardwareVendor == kVendorIntel) ? 0x7D : 0x79;
	if (hardwareClass == 0)
	{
		mask |= 0x06;
	}

	return (mask);
}

EngineResult GraphicsCapabilities::Evaluate(const char *version, const char *extensions, const char *vendor,
	const char *renderer, const ExtensionData *table)
{
	// Classification comes first, so vendor and class are set even when the version is rejected.
	// In that case the extension flags and string keep their earlier values.
	ClassifyHardware(vendor, renderer);

	glVersion = ParseVersion(version);
	if (glVersion < kMinimumGLVersion)
	{
		return (kGraphicsNoHardware);
	}

	// Only the pointer is kept, so the driver's string must outlive its use through this object.
	// It is stored even if a required row then proves unusable.
	extensionString = extensions;
	return ((EvaluateExtensions(extensions, table)) ? kEngineOkay : kGraphicsNoHardware);
}
