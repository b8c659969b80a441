/*
 * Feeds made-up version, extension, vendor and renderer strings to GraphicsCapabilities and checks
 * what it derives from them, with no display fixture involved. Evaluate turns a version, an
 * extension list and a table of rows into per-row flags plus an engine result, while
 * ClassifyHardware sets the vendor and class that GetRenderOptionMask, MotionBlurAllowed and
 * DeriveFeatures later read. The tests call these stages separately, filling in by hand the fields
 * an earlier stage would have set. The row table is static and shared, so tests that switch rows
 * off work on an ExtensionTable copy.
 */
#include "graphics/GraphicsMgr.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>

using namespace Kz;

namespace
{
	// Every table row's name except the excluded rows: a driver that lists exactly what the engine knows.
	std::string ListExtensions(int32 excludedRow = -1, int32 secondExcludedRow = -1)
	{
		std::string list;
		for (int32 row = 0; row < kExtensionCount; row++)
		{
			// The default of -1 matches no row, so a call without arguments lists the whole table.
			if ((row != excludedRow) && (row != secondExcludedRow))
			{
				list += GraphicsCapabilities::extensionData[row].extensionName;
				// The space after the last name matters too: callers append another name straight
				// to the returned list.
				list += ' ';
			}
		}

		return (list);
	}

	// A private copy of the static table. Clearing enabledFlag here cannot leak into other tests,
	// which would otherwise start with rows switched off.
	struct ExtensionTable
	{
		ExtensionData	rows[kExtensionCount];

		ExtensionTable()
		{
			memcpy(rows, GraphicsCapabilities::extensionData, sizeof(rows));
		}
	};

	// Runs Evaluate on a fresh object and hands back both outcomes: the object by value, the
	// engine result through the pointer, which must not be null. The default vendor string is one
	// that classifies as kVendorUnknown.
	GraphicsCapabilities Evaluated(const char *version, const std::string& extensions, const ExtensionTable& table,
		EngineResult *result, const char *vendor = "Mesa/X.org", const char *renderer = "llvmpipe")
	{
		// Zeroed first, so a flag that Evaluate leaves alone reads as 0 and not as stack garbage.
		GraphicsCapabilities capabilities = {};
		*result = capabilities.Evaluate(version, extensions.c_str(), vendor, renderer, table.rows);
		return (capabilities);
	}
}

// The major digit lands in bits 8 to 11 and the minor digit in bits 4 to 7, so "4.5" gives 0x400 +
// 0x50 = 0x450. A third number is dropped: "2.1.2" gives 0x210. Text that is null, too short or
// without digits in those places gives 0, which compares lower than any real version.
TEST(GraphicsCapabilitiesTest, VersionComesFromTheFirstAndThirdCharacters)
{
	struct VersionCase { const char *text; uint32 expect; };
	const VersionCase cases[] =
	{
		{"4.5 (Compatibility Profile) Mesa 22.3.6", 0x450},
		{"2.1.2 NVIDIA 96.43", 0x210},
		{"1.5", 0x150},
		{"1.4.0", 0x140},
		{"1", 0},
		{"", 0},
		{"x.y", 0},
		{nullptr, 0}
	};

	for (const VersionCase& c : cases)
	{
		EXPECT_EQ(GraphicsCapabilities::ParseVersion(c.text), c.expect) << ((c.text) ? c.text : "null");
	}
}

// The limit itself passes: 0x150 is accepted and 0x140 is not. Unreadable text fails with the same
// code as an old version. Every extension is listed, so no missing row can be the cause of a
// failure.
TEST(GraphicsCapabilitiesTest, VersionBelowOnePointFiveFails)
{
	struct VersionCase { const char *text; EngineResult expect; };
	const VersionCase cases[] =
	{
		{"1.4.2 Legacy", MakeResult('GR', 3)},
		{"1.5.0", kEngineOkay},
		{"2.1 Compatibility", kEngineOkay},
		{"garbage", MakeResult('GR', 3)}
	};

	ExtensionTable table;
	for (const VersionCase& c : cases)
	{
		EngineResult result;
		Evaluated(c.text, ListExtensions(), table, &result);
		EXPECT_EQ(result, c.expect) << c.text;
	}
}

// A row counts as usable through any one of three routes: its own name, its alternative name, or a
// GL version that already includes it. Each route is tried with the others closed.
TEST(GraphicsCapabilitiesTest, RowsAreUsableByCoreVersionNameOrAlternativeName)
{
	ExtensionTable table;
	EngineResult result;

	// Framebuffer objects listed only under their EXT name, blend colour only through 1.5 being core.
	std::string extensions = ListExtensions(kExtensionFramebufferObject, kExtensionBlendColor) + "GL_EXT_framebuffer_object";
	GraphicsCapabilities capabilities = Evaluated("1.5", extensions, table, &result);
	EXPECT_EQ(result, kEngineOkay);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionFramebufferObject], 1);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionBlendColor], 1);

	// 1.5 does not make a 2.0 or never-core row usable when the driver does not list it.
	capabilities = Evaluated("1.5", ListExtensions(kExtensionPointSprite, kExtensionDepthBoundsTest), table, &result);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionPointSprite], 0);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionDepthBoundsTest], 0);
	// Both missing rows are optional, so their absence clears the flags without failing the
	// evaluation.
	EXPECT_EQ(result, kEngineOkay);
}

// Names are looked up as plain substrings, not as whole words, so a longer name also satisfies a
// row whose name it begins with.
TEST(GraphicsCapabilitiesTest, NameThatPrefixesAListedNameCountsAsPresent)
{
	ExtensionTable table;
	EngineResult result;

	// Both rows are taken out and only the longer name is put back, so the shorter one has no
	// entry of its own.
	std::string extensions = ListExtensions(kExtensionFragmentProgram, kExtensionFragmentProgramShadow) + "GL_ARB_fragment_program_shadow";
	GraphicsCapabilities capabilities = Evaluated("1.5", extensions, table, &result);
	EXPECT_EQ(result, kEngineOkay);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionFragmentProgram], 1);
}

// Failure needs three things at once: the row is required, it is enabled, and no route makes it
// usable. The flag and the result are checked separately because a cleared flag alone is no error.
TEST(GraphicsCapabilitiesTest, MissingRequiredRowFailsUnlessTheUserDisabledIt)
{
	ExtensionTable table;
	EngineResult result;

	// A driver without ARB vertex programs cannot run the engine.
	GraphicsCapabilities capabilities = Evaluated("2.1", ListExtensions(kExtensionVertexProgram), table, &result);
	EXPECT_EQ(result, MakeResult('GR', 3));
	EXPECT_EQ(capabilities.extensionFlags[kExtensionVertexProgram], 0);

	// Missing optional rows are only unused.
	capabilities = Evaluated("2.1", ListExtensions(kExtensionTimerQuery, kExtensionDirectStateAccess), table, &result);
	EXPECT_EQ(result, kEngineOkay);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionTimerQuery], 0);

	// A disabled row is off even when present, and a disabled required row does not stop start-up.
	table.rows[kExtensionVertexProgram].enabledFlag = 0;
	table.rows[kExtensionTextureCompressionS3TC].enabledFlag = 0;
	// The S3TC name is still in this list, so its cleared flag can only come from enabledFlag; the
	// vertex program is both disabled and unlisted.
	capabilities = Evaluated("2.1", ListExtensions(kExtensionVertexProgram), table, &result);
	EXPECT_EQ(result, kEngineOkay);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionVertexProgram], 0);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionTextureCompressionS3TC], 0);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionFragmentProgram], 1);

	// A core version does not bring back a disabled row either.
	table.rows[kExtensionMultitexture].enabledFlag = 0;
	// Multitexture is listed by name here as well, yet enabledFlag overrides both routes. The two
	// rows disabled earlier are still off in this table.
	capabilities = Evaluated("4.5", ListExtensions(), table, &result);
	EXPECT_EQ(capabilities.extensionFlags[kExtensionMultitexture], 0);
}

// The vendor string selects the vendor, and the renderer name is then matched against lists in a
// fixed order, the first match deciding. "7600 (5200 board)" therefore gets class 0, as the FX
// 5200 does. Null strings are accepted and give an unknown vendor of class 0.
TEST(GraphicsCapabilitiesTest, VendorAndClassFollowTheRendererLists)
{
	struct HardwareCase { const char *vendor; const char *renderer; uint16 vendorExpect; uint16 classExpect; };
	const HardwareCase cases[] =
	{
		{"NVIDIA Corporation", "GeForce FX 5200/AGP/SSE2", kVendorNvidia, 0},
		{"NVIDIA Corporation", "GeForce FX 53xx", kVendorNvidia, 0},
		{"NVIDIA Corporation", "GeForce 6800 GT/PCI/SSE2", kVendorNvidia, 1},
		{"NVIDIA Corporation", "GeForce 7950 GX2", kVendorNvidia, 2},
		{"NVIDIA Corporation", "GeForce 8800 GTX", kVendorNvidia, 3},
		{"NVIDIA Corporation", "GeForce 7600 (5200 board)", kVendorNvidia, 0},		// the first list decides
		{"ATI Technologies Inc.", "RADEON 9800 PRO", kVendorATI, 0},
		{"ATI Technologies Inc.", "RADEON X850 XT", kVendorATI, 1},
		{"ATI Technologies Inc.", "Radeon HD 4870", kVendorATI, 2},
		{"Intel", "Intel(R) HD Graphics", kVendorIntel, 2},
		{"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", kVendorUnknown, 0},
		{nullptr, nullptr, kVendorUnknown, 0}
	};

	for (const HardwareCase& c : cases)
	{
		GraphicsCapabilities capabilities = {};
		capabilities.ClassifyHardware(c.vendor, c.renderer);
		EXPECT_EQ(capabilities.hardwareVendor, c.vendorExpect) << ((c.renderer) ? c.renderer : "null");
		EXPECT_EQ(capabilities.hardwareClass, c.classExpect) << ((c.renderer) ? c.renderer : "null");
	}
}

// A set bit in the mask means that the option defaults to off. 0x7F turns all seven off, while
// 0x79 leaves out 0x02 and 0x04, so two default to on. Motion blur permission is a separate rule:
// class 0 has the mask 0x7F for both NVIDIA and ATI, but only NVIDIA may use the effect.
TEST(GraphicsCapabilitiesTest, RenderOptionDefaultsDependOnTheHardware)
{
	struct MaskCase { uint16 vendor; uint16 hardwareClass; uint32 mask; bool motionBlur; };
	const MaskCase cases[] =
	{
		{kVendorNvidia, 3, 0x00, true},
		{kVendorNvidia, 2, 0x00, true},
		{kVendorNvidia, 1, 0x79, true},
		{kVendorNvidia, 0, 0x7F, true},
		{kVendorATI, 2, 0x79, true},
		{kVendorATI, 0, 0x7F, false},
		{kVendorIntel, 2, 0x7D, true},
		{kVendorUnknown, 0, 0x7F, false}
	};

	for (const MaskCase& c : cases)
	{
		GraphicsCapabilities capabilities = {};
		capabilities.hardwareVendor = c.vendor;
		capabilities.hardwareClass = c.hardwareClass;
		EXPECT_EQ(capabilities.GetRenderOptionMask(), c.mask) << c.vendor << " " << c.hardwareClass;
		EXPECT_EQ(capabilities.MotionBlurAllowed(), c.motionBlur) << c.vendor << " " << c.hardwareClass;
	}

	// On Intel only parallax mapping is left out of the mask, so only its variable defaults to "1".
	GraphicsCapabilities intel = {};
	intel.hardwareVendor = kVendorIntel;
	intel.hardwareClass = 2;
	// The complement also sets the bits above the seven options, so it is cut back: ~0x7D & 0x7F =
	// 0x02.
	EXPECT_EQ(~intel.GetRenderOptionMask() & 0x7F, uint32(kRenderOptionParallaxMapping));
}

// The expected arrays are indexed by feature number. With every row present, only vendor, version
// and counter bits can take a feature away: 16 counter bits lose feature 1 while 24 keep it, and
// version 1.5 loses feature 2.
TEST(GraphicsCapabilitiesTest, FeaturesFollowTheirRowsVendorAndCounterBits)
{
	struct FeatureCase { uint16 vendor; uint32 version; int32 counterBits; const uint8 *expect; };
	const uint8 all[kFeatureCount] = {1, 1, 1, 1, 1, 1, 1, 1};
	const uint8 ati[kFeatureCount] = {1, 1, 0, 1, 1, 0, 0, 0};
	const uint8 fewBits[kFeatureCount] = {1, 0, 1, 1, 1, 1, 1, 1};
	const uint8 old[kFeatureCount] = {1, 1, 0, 1, 1, 1, 1, 1};
	const FeatureCase cases[] =
	{
		{kVendorNvidia, 0x210, 32, all},
		{kVendorATI, 0x210, 32, ati},
		{kVendorNvidia, 0x210, 16, fewBits},
		{kVendorNvidia, 0x150, 24, old}
	};

	for (const FeatureCase& c : cases)
	{
		GraphicsCapabilities capabilities = {};
		capabilities.hardwareVendor = c.vendor;
		capabilities.glVersion = c.version;
		// Writes 1 into every byte, which reads back as a flag of 1 only while the flags are one
		// byte wide.
		memset(capabilities.extensionFlags, 1, sizeof(capabilities.extensionFlags));
		capabilities.DeriveFeatures(c.counterBits);
		for (int32 feature = 0; feature < kFeatureCount; feature++)
		{
			EXPECT_EQ(capabilities.featureFlags[feature], c.expect[feature]) << "vendor " << c.vendor << " feature " << feature;
		}
	}

	// Texture arrays need GPU program 4 or GPU shader 4 besides their own row.
	GraphicsCapabilities capabilities = {};
	capabilities.hardwareVendor = kVendorNvidia;
	capabilities.extensionFlags[kExtensionTextureArray] = 1;
	capabilities.extensionFlags[kExtensionGpuShader4] = 1;
	capabilities.DeriveFeatures(0);
	EXPECT_EQ(capabilities.featureFlags[kFeatureTextureArray], 1);
	EXPECT_EQ(capabilities.featureFlags[kFeatureGpuShader4], 1);
	EXPECT_EQ(capabilities.featureFlags[kFeatureGpuProgram4], 0);

	capabilities.extensionFlags[kExtensionGpuShader4] = 0;
	// Run again on the same object: DeriveFeatures must clear a feature set by the earlier call,
	// not merely add new ones.
	capabilities.DeriveFeatures(0);
	EXPECT_EQ(capabilities.featureFlags[kFeatureTextureArray], 0);
}

// Both limits must reach 8 on their own; 32 image units do not make up for 7 texture coordinates.
TEST(GraphicsCapabilitiesTest, EightTextureUnitsAreTheMinimum)
{
	struct UnitCase { int32 coords; int32 units; bool expect; };
	const UnitCase cases[] = {{8, 8, true}, {8, 32, true}, {7, 32, false}, {8, 7, false}, {0, 0, false}};

	for (const UnitCase& c : cases)
	{
		GraphicsCapabilities capabilities = {};
		capabilities.limits.maxTextureCoords = c.coords;
		capabilities.limits.maxTextureImageUnits = c.units;
		EXPECT_EQ(capabilities.TextureUnitsSufficient(), c.expect) << c.coords << " " << c.units;
	}
}
