/*
 * Runs the graphics manager against a real display and checks its start-up report, its default GL
 * state, its extension switches and its rendering variables. The fixture brings the engine and
 * display up, after which most tests delete the manager and create it again to see what is rebuilt
 * and what survives. Three things outlive the manager: the static extension table, the engine's
 * variables, and the fact that the report has been written. Tests that alter the table must put it
 * back, since later tests in the same process read it.
 */
#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"

#include <gtest/gtest.h>

using namespace Kz;

namespace
{
	// googletest makes a new object for each test, so the record starts empty and its counts cover
	// that test alone.
	class GraphicsMgrTest : public KzTest::DisplayFixture
	{
		protected:

			// Made before the fixture starts the display, so it sees the first start-up's report.
			KzTest::ReportRecord	record;
	};

	bool Enabled(GLenum capability)
	{
		return (glIsEnabled(capability) == GL_TRUE);
	}

	GLint GetInteger(GLenum name)
	{
		// A failed query leaves this 0 in place, which equals GL_ZERO and could pass for a real
		// answer; the glGetError check in the default-state test exposes that case.
		GLint value = 0;
		glGetIntegerv(name, &value);
		return (value);
	}
}

// The report belongs to the engine's run, not to the manager's life, so neither a re-creation nor
// a change of display mode may write it a second time.
TEST_F(GraphicsMgrTest, StartsAgainAfterEachShutDownAndReportsOnce)
{
	ASSERT_NE(TheGraphicsMgr, nullptr);
	EXPECT_EQ(record.Count("Graphics Manager"), 1);

	Manager<GraphicsMgr>::Delete();
	EXPECT_EQ(TheGraphicsMgr, nullptr);
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(800, 600, 1, 0), kEngineOkay);
	ASSERT_NE(TheGraphicsMgr, nullptr);
	EXPECT_EQ(record.Count("Graphics Manager"), 1);

	const GraphicsCapabilities *capabilities = TheGraphicsMgr->GetCapabilities();
	EXPECT_GE(capabilities->glVersion, 0x150U);
	for (int32 row = 0; row < kExtensionCount; row++)
	{
		// Holds because every row is enabled here; a required row that was switched off would be
		// unusable although the manager starts.
		if (GraphicsCapabilities::extensionData[row].requiredFlag)
		{
			EXPECT_TRUE(TheGraphicsMgr->ExtensionUsable(row)) << GraphicsCapabilities::extensionData[row].extensionName;
		}
	}

	EXPECT_GE(TheGraphicsMgr->GetLimits()->maxTextureCoords, 8);
	EXPECT_GT(TheGraphicsMgr->GetLimits()->maxTextureSize, 0);
	EXPECT_EQ(capabilities->wglFlags[kWglExtensionPixelFormat], 1);
}

TEST_F(GraphicsMgrTest, ANewEngineWritesTheReportIntoItsLogAgain)
{
	EXPECT_EQ(record.Count("Graphics Manager"), 1);

	// The engine's shut-down drops every report handler; the record listens again before the new start.
	TearDown();
	// Drops the first start's texts, so the count of 1 below can only come from the second start.
	record.texts.clear();
	Engine::AddReportHandler(&record.handler);
	// Besides starting the engine again, this balances the TearDown above, because googletest
	// calls TearDown once more after the body.
	SetUp();
	ASSERT_NE(TheGraphicsMgr, nullptr);
	EXPECT_EQ(record.Count("Graphics Manager"), 1);
}

TEST_F(GraphicsMgrTest, ReportListsTheDriverStringsAndLimits)
{
	std::string report = record.Joined();
	// The opening tag and the first row are matched as one string, so nothing may come between
	// them.
	EXPECT_NE(report.find("<table cellspacing=\"0\" cellpadding=\"0\">\r\n<tr><th>GL_VENDOR</th><td>"), std::string::npos);
	EXPECT_NE(report.find("<tr><th>GL_EXTENSIONS</th><td><div style=\"height: 128px; overflow: auto;\">\r\n"), std::string::npos);
	EXPECT_NE(report.find("GL_ARB_vertex_program<br/>\r\n"), std::string::npos);
	EXPECT_NE(report.find("<tr><th>WGL_EXTENSIONS</th>"), std::string::npos);
	// GLX names must show up even though the row is labelled WGL.
	EXPECT_NE(report.find("GLX_"), std::string::npos);
	EXPECT_NE(report.find("<tr><th>Fragment program limits</th><td>Max fragment ALU instructions: "), std::string::npos);
	EXPECT_NE(report.find("Max fragment texture coords: " + std::to_string(TheGraphicsMgr->GetLimits()->maxTextureCoords)), std::string::npos);
	EXPECT_EQ(report.find("Parameter buffer object limits"), std::string::npos);
	// An assertion that stops the test, since back() on an empty container is undefined.
	ASSERT_FALSE(record.texts.empty());
	EXPECT_EQ(record.texts.back(), "</table>\r\n");
}

TEST_F(GraphicsMgrTest, DefaultStateIsSetOnEveryStartUp)
{
	// The first pass checks the fixture's own start, the second a re-created manager after two
	// states were deliberately changed.
	for (int pass = 0; pass < 2; pass++)
	{
		EXPECT_TRUE(Enabled(GL_BLEND));
		EXPECT_TRUE(Enabled(GL_CULL_FACE));
		EXPECT_TRUE(Enabled(GL_SCISSOR_TEST));
		EXPECT_TRUE(Enabled(GL_VERTEX_PROGRAM_ARB));
		EXPECT_TRUE(Enabled(GL_FRAGMENT_PROGRAM_ARB));
		EXPECT_TRUE(Enabled(GL_VERTEX_ARRAY));
		EXPECT_EQ(GetInteger(GL_CULL_FACE_MODE), GL_BACK);
		EXPECT_EQ(GetInteger(GL_DEPTH_FUNC), GL_LESS);
		EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_ONE);
		EXPECT_EQ(GetInteger(GL_BLEND_DST_ALPHA), GL_ZERO);
		EXPECT_EQ(GetInteger(GL_STENCIL_FUNC), GL_ALWAYS);
		EXPECT_EQ(GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
		EXPECT_EQ(GetInteger(GL_UNPACK_ALIGNMENT), 1);
		// Asked only where the feature exists, because a driver that does not know this name would
		// raise a GL error and fail the check below.
		if (TheGraphicsMgr->FeatureAvailable(kFeaturePointSprite))
		{
			EXPECT_EQ(GetInteger(GL_POINT_SPRITE_COORD_ORIGIN), GL_LOWER_LEFT);
		}

		GLfloat clear[4];
		glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
		EXPECT_EQ(clear[3], 1.0F);
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
		// Compared as a whole value, so an unexpected extra flag fails as well as a missing one.
		EXPECT_EQ(TheGraphicsMgr->GetRenderFlags(), 0x10007U);

		// The new context starts from GL's own defaults; start-up must set everything again.
		glDisable(GL_BLEND);
		glDepthFunc(GL_GREATER);
		Manager<GraphicsMgr>::Delete();
		// The second pass ends with this call too, so the fixture's shut-down finds a running
		// manager.
		ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	}
}

TEST_F(GraphicsMgrTest, DisabledRowsStayOffAcrossRecreation)
{
	// Points at the shared table itself, not at a copy, because the manager reads that table when
	// it starts.
	ExtensionData *table = GraphicsCapabilities::extensionData;
	// Without the feature beforehand, finding it absent later would prove nothing.
	ASSERT_TRUE(TheGraphicsMgr->FeatureAvailable(kFeatureTextureCompressionS3TC));

	// Switching off a required row in the extension window only clears that row.
	table[kExtensionTextureCompressionS3TC].enabledFlag = 0;
	table[kExtensionTimerQuery].enabledFlag = 0;
	Manager<GraphicsMgr>::Delete();
	EngineResult result = Manager<GraphicsMgr>::New();
	// The rows are restored before the result is asserted: a failing ASSERT leaves the function at
	// once and would keep them off for later tests.
	table[kExtensionTextureCompressionS3TC].enabledFlag = 1;
	table[kExtensionTimerQuery].enabledFlag = 1;

	ASSERT_EQ(result, kEngineOkay);
	// The table already says enabled again, so these checks also show that the manager keeps the
	// flags it worked out at start-up.
	EXPECT_FALSE(TheGraphicsMgr->ExtensionUsable(kExtensionTextureCompressionS3TC));
	EXPECT_FALSE(TheGraphicsMgr->FeatureAvailable(kFeatureTextureCompressionS3TC));
	EXPECT_FALSE(TheGraphicsMgr->ExtensionUsable(kExtensionTimerQuery));
	EXPECT_TRUE(TheGraphicsMgr->ExtensionUsable(kExtensionVertexProgram));
}

// Uses no fixture, so no display exists. The manager must fail with code 1, distinct from the code
// 3 given for missing capabilities, and the global pointer must stay null.
TEST(GraphicsMgrStartTest, NoRenderWindowFailsWithTheFormatCode)
{
	ASSERT_EQ(TheDisplayMgr, nullptr);
	EXPECT_EQ(Manager<GraphicsMgr>::New(), MakeResult('GR', 1));
	EXPECT_EQ(TheGraphicsMgr, nullptr);
}

namespace
{
	struct OptionVariableName
	{
		const char		*name;
		uint32			option;
	};

	// Pairs each on/off variable with its option bit, so that one loop can compare text, mask and
	// flags.
	const OptionVariableName kOptionVariables[] =
	{
		{"renderNormalizeBumps", kRenderOptionNormalizeBumps},
		{"renderParallaxMapping", kRenderOptionParallaxMapping},
		{"renderHorizonMapping", kRenderOptionHorizonMapping},
		{"renderTerrainBumps", kRenderOptionTerrainBumps},
		{"postGlowEffects", kRenderOptionGlowEffects},
		{"postMotionBlur", kRenderOptionMotionBlur},
		{"postDistortion", kRenderOptionDistortion}
	};

	// Settings written before the graphics manager first starts, as the "variables" script would.
	class PresetVariablesTest : public KzTest::DisplayFixture
	{
		protected:

			void PrepareEngine(void) override
			{
				SetVariable("renderParallaxMapping", "1");
				SetVariable("postMotionBlur", "1");
				SetVariable("postDistortion", "0");
				// Deliberately above the highest level, to show the manager limiting it to 2.
				SetVariable("textureDetailLevel", "7");
				SetVariable("textureAnisotropy", "4");
				SetVariable("postBrightness", "0.5");
			}
	};
}

TEST_F(GraphicsMgrTest, NewRenderingVariablesTakeTheHardwareDefaults)
{
	uint32 mask = TheGraphicsMgr->GetCapabilities()->GetRenderOptionMask();
	uint32 expect = 0;
	for (const OptionVariableName& variable : kOptionVariables)
	{
		// The mask names what is off by default. With 0x79, for example, the options 0x02 and 0x04
		// are on and expect ends as 0x06.
		bool on = ((mask & variable.option) == 0);
		EXPECT_STREQ(GetVariableValue(variable.name), (on) ? "1" : "0") << variable.name;
		expect |= (on) ? variable.option : 0;
	}

	// The hardware ban acts on the manager's flag and not on the variable's text, so it is applied
	// only after the strings were compared.
	if (!TheGraphicsMgr->GetCapabilities()->MotionBlurAllowed())
	{
		expect &= ~kRenderOptionMotionBlur;
	}

	EXPECT_EQ(TheGraphicsMgr->GetRenderOptionFlags(), expect);
	EXPECT_STREQ(GetVariableValue("textureDetailLevel"), "0");
	EXPECT_STREQ(GetVariableValue("paletteDetailLevel"), "0");
	EXPECT_STREQ(GetVariableValue("textureAnisotropy"), "1");
	EXPECT_STREQ(GetVariableValue("postBrightness"), "1.0");
	EXPECT_EQ(TheGraphicsMgr->GetTextureAnisotropy(), 1);
	EXPECT_EQ(TheGraphicsMgr->GetPostBrightness(), 1.0F);
}

TEST_F(PresetVariablesTest, ExistingValuesWinAndCallbacksFollowChanges)
{
	uint32 options = TheGraphicsMgr->GetRenderOptionFlags();
	EXPECT_NE(options & kRenderOptionParallaxMapping, 0U);
	EXPECT_EQ(options & kRenderOptionDistortion, 0U);
	// At start-up even a stored "1" gives way to the hardware rule; the same value set later,
	// further down, is obeyed.
	EXPECT_EQ((options & kRenderOptionMotionBlur) != 0, TheGraphicsMgr->GetCapabilities()->MotionBlurAllowed());
	// The variable keeps the text "7" while the manager works with 2, so the limit is not written
	// back.
	EXPECT_STREQ(GetVariableValue("textureDetailLevel"), "7");
	EXPECT_EQ(TheGraphicsMgr->GetTextureDetailLevel(), 2);
	EXPECT_EQ(TheGraphicsMgr->GetTextureAnisotropy(), 4);
	EXPECT_EQ(TheGraphicsMgr->GetPostBrightness(), 0.5F);

	// Later changes reach the manager at once; motion blur is the user's choice then, on any hardware.
	SetVariable("postMotionBlur", "1");
	SetVariable("renderParallaxMapping", "0");
	SetVariable("paletteDetailLevel", "-3");
	SetVariable("postBrightness", "2.0");
	// Fetched again because the earlier value is a copy that does not follow the changes.
	options = TheGraphicsMgr->GetRenderOptionFlags();
	EXPECT_NE(options & kRenderOptionMotionBlur, 0U);
	EXPECT_EQ(options & kRenderOptionParallaxMapping, 0U);
	// The lower end is limited as well: -3 becomes 0.
	EXPECT_EQ(TheGraphicsMgr->GetPaletteDetailLevel(), 0);
	EXPECT_EQ(TheGraphicsMgr->GetPostBrightness(), 2.0F);

	// The values outlive a re-creation of the manager.
	SetVariable("renderNormalizeBumps", "1");
	Manager<GraphicsMgr>::Delete();
	// Start-up finds the variables already present and must take their values, not the hardware
	// defaults or the preset ones.
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	options = TheGraphicsMgr->GetRenderOptionFlags();
	EXPECT_NE(options & kRenderOptionNormalizeBumps, 0U);
	EXPECT_EQ(options & kRenderOptionParallaxMapping, 0U);
	EXPECT_EQ(TheGraphicsMgr->GetPostBrightness(), 2.0F);
}
