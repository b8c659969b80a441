#include "ShaderFixture.h"
#include "graphics/Attribute.h"
#include "graphics/MicrofacetLookup.h"
#include "shaders/CompositeProcesses.h"
#include "shaders/ShaderAttribute.h"

#include <gtest/gtest.h>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	class CompositeProcessesTest : public ShaderFixture
	{
		protected:

			uint32 savedOptions = 0;

			void SetUp(void) override
			{
				ShaderFixture::SetUp();
				savedOptions = TheGraphicsMgr->GetRenderOptionFlags();
			}

			void TearDown(void) override
			{
				if (TheGraphicsMgr)
				{
					TheGraphicsMgr->SetRenderOptionFlags(savedOptions);
				}

				ShaderFixture::TearDown();
			}

			static void SetRow45(bool usable)
			{
				Capabilities().extensionFlags[kExtensionFragmentProgram2] = usable;
			}

			// The fragment text of a graph whose result goes into the light output.
			std::string LightText(ShaderType type, const std::function<int (GraphBuilder&)>& build, ShaderText *text)
			{
				uint32 result = Generate(type, kShaderVariantNoFog, [&](GraphBuilder& g)
				{
					int output = g.Add('LITE');
					g.Link(build(g), output, 0);
				}, text);

				EXPECT_EQ(result, kShaderCompileOkay);
				return (text->fragmentText);
			}

			static bool Emitted(const ShaderText& text, Type type)
			{
				for (int32 a = 0; a < text.processCount; a++)
				{
					if (text.processType[a] == type)
					{
						return (true);
					}
				}

				return (false);
			}
	};
}

TEST_F(CompositeProcessesTest, LightingTermsWorkInTangentSpaceWithoutANormal)
{
	SetRow45(false);
	ShaderText text;
	std::string code = LightText(kShaderPointLight, [](GraphBuilder& g) {return (g.Add('DIFF'));}, &text);
	EXPECT_NE(code.find("MOV_SAT\t"), std::string::npos) << code;
	EXPECT_NE(code.find("ldir.z;"), std::string::npos) << code;
	EXPECT_TRUE(Emitted(text, 'LDIR'));

	code = LightText(kShaderPointLight, [](GraphBuilder& g)
	{
		int specular = g.Add('SPEC');
		g.Link(g.Add('NRML'), specular, 0);
		g.Link(g.Scalar(16.0F), specular, 1);
		return (specular);
	}, &text);
	EXPECT_NE(code.find("DP3_SAT\ttemp.x, "), std::string::npos) << code;
	EXPECT_NE(code.find("POW"), std::string::npos) << code;
	EXPECT_TRUE(Emitted(text, 'HDIR'));

	// The power is required; the normal is not.
	SpecularProcess specular;
	EXPECT_EQ(specular.GetPortFlags(0), kProcessPortOptional);
	EXPECT_EQ(specular.GetPortFlags(1), 0U);
	EXPECT_EQ(Generate(kShaderPointLight, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		int output = g.Add('LITE');
		g.Link(g.Add('SPEC'), output, 0);
	}, &text), kShaderCompileUnconnectedInput);
}

TEST_F(CompositeProcessesTest, MicrofacetSamplesTheLookupOfItsSlopes)
{
	struct Case
	{
		Vector2D	slope;
		bool		row45;
		const char	*sample;
		const char	*divide;
	};

	const Case cases[] =
	{
		{Vector2D(0.3F, 0.3F), true, ", 2D;", "DIV\t\t"},
		{Vector2D(0.2F, 0.4F), true, ", 3D;", "DIV\t\t"},
		{Vector2D(0.3F, 0.3F), false, ", 2D;", "RCP\t\t"}
	};

	for (const Case& c : cases)
	{
		SetRow45(c.row45);
		ShaderText text;
		std::string code = LightText(kShaderInfiniteLight, [&](GraphBuilder& g)
		{
			int microfacet = g.Add('MCFT');
			g.Get<MicrofacetProcess>(microfacet)->SetMicrofacetValues(ColorRGBA(0.9F, 0.7F, 0.5F, 1.0F), c.slope);
			return (microfacet);
		}, &text);

		EXPECT_NE(code.find(c.sample), std::string::npos) << code;
		EXPECT_NE(code.find(c.divide), std::string::npos) << code;
		EXPECT_NE(code.find("program.env[13].x"), std::string::npos) << code;
	}

	// The lookup is one shared record per colour and slopes, and the callback gives 1 / (1 - t).
	MicrofacetProcess process;
	process.SetMicrofacetValues(ColorRGBA(0.9F, 0.7F, 0.5F, 1.0F), Vector2D(0.3F, 0.3F));
	std::unique_ptr<ShaderData> data(Compile(kShaderInfiniteLight, kShaderVariantNoFog, [&](GraphBuilder& g)
	{
		int microfacet = g.Add(process.Replicate());
		g.Get(microfacet)->CopySettings(&process);
		int output = g.Add('LITE');
		g.Link(microfacet, output, 0);
	}));

	EXPECT_EQ(MicrofacetRecord::GetCache(false)->GetElementCount(), 1);
	ASSERT_GE(data->GetParameterCallbackCount(), 1);
	float t = process.GetMicrofacetThreshold();
	EXPECT_GT(t, 0.5F);
	data.reset();

	// Settings apply the new values and derive the threshold again.
	FloatSetting slope('SLPX', 0.2F, "", 0.01F, 0.5F, 0.01F);
	process.SetSetting(&slope);
	EXPECT_EQ(process.GetMicrofacetSlope().x, 0.2F);
	EXPECT_EQ(process.GetMicrofacetThreshold(), MicrofacetAttribute::CalculateThreshold(Vector2D(0.2F, 0.3F)));
}

TEST_F(CompositeProcessesTest, ParallaxAndHorizonPassThroughWhenTheirOptionsAreOff)
{
	auto build = [](GraphBuilder& g)
	{
		int parallax = g.Add('PLAX');
		g.Get<TextureMapProcess>(parallax)->SetTextureName("Tex/brick");
		g.Link(g.Add('TEX0'), parallax, 0);
		int map = g.Add('TEXM');
		g.Get<TextureMapProcess>(map)->SetTextureName("Tex/brick");
		g.Link(parallax, map, 0);
		int horizon = g.Add('HRZN');
		g.Get<TextureMapProcess>(horizon)->SetTextureName("Tex/brick");
		g.Link(parallax, horizon, 0);
		g.Link(map, horizon, 1);
		return (horizon);
	};

	TheGraphicsMgr->SetRenderOptionFlags(0);
	ShaderText text;
	std::string code = LightText(kShaderPointLight, build, &text);
	EXPECT_EQ(code.find("env[12]"), std::string::npos) << code;
	EXPECT_EQ(code.find("CUBE"), std::string::npos) << code;
	EXPECT_FALSE(Emitted(text, 'VDIR'));

	TheGraphicsMgr->SetRenderOptionFlags(kRenderOptionParallaxMapping | kRenderOptionHorizonMapping);
	code = LightText(kShaderPointLight, build, &text);
	EXPECT_NE(code.find("program.env[12]"), std::string::npos) << code;
	EXPECT_NE(code.find(", CUBE;"), std::string::npos) << code;
	EXPECT_TRUE(Emitted(text, 'VDIR'));
	EXPECT_TRUE(Emitted(text, 'LDIR'));

	// The flags leave infinite lights out and keep point lights.
	HorizonProcess horizon;
	horizon.SetHorizonFlags(kHorizonExcludeInfiniteLight);
	ShaderCompileState infinite{kShaderInfiniteLight, kShaderVariantNoFog, true, nullptr, nullptr, nullptr};
	ShaderCompileState point{kShaderPointLight, kShaderVariantNoFog, true, nullptr, nullptr, nullptr};
	const char *snippet[kMaxProcessSnippetCount];
	EXPECT_EQ(horizon.GenerateArbCode(infinite, snippet), 0);
	EXPECT_EQ(horizon.GenerateArbCode(point, snippet), 1);
}

TEST_F(CompositeProcessesTest, HorizonWithoutASecondMapSamplesTheFirstTwice)
{
	TheGraphicsMgr->SetRenderOptionFlags(kRenderOptionHorizonMapping);
	HorizonProcess horizon;
	horizon.SetTextureName("Tex/brick");
	ShaderCompileState state{kShaderPointLight, kShaderVariantNoFog, true, nullptr, nullptr, nullptr};
	ProcessData data;
	horizon.GenerateProcessData(state, &data);
	ASSERT_EQ(data.textureCount, 3);
	EXPECT_EQ(data.textureReference[0].textureObject, data.textureReference[1].textureObject);
	EXPECT_EQ(data.textureReference[2].textureObject, TheGraphicsMgr->GetLookupTextures()->GetDirectionTexture()->GetTextureObject());
	EXPECT_EQ(data.textureReference[2].textureTarget, kProcessTextureCube);

	horizon.SetSecondTextureName("Tex/cube");
	horizon.GenerateProcessData(state, &(data = ProcessData{}));
	EXPECT_NE(data.textureReference[0].textureObject, data.textureReference[1].textureObject);
}

TEST_F(CompositeProcessesTest, FireSetsItsValuesUnlessTheVerticesBringThem)
{
	FireProcess fire;
	const float values[7] = {0.5F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F};
	fire.SetFireParameters(values);

	for (uint32 flags : {0U, (uint32) kRenderableFireVertices})
	{
		renderable->SetRenderableFlags(flags);
		ShaderData data(renderable->GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 1));
		ShaderCompileState state{kShaderAmbient, kShaderVariantNoFog, true, renderable.get(), renderable->GetFirstRenderSegment(), &data};
		ProcessData processData;
		fire.GenerateProcessData(state, &processData);
		EXPECT_EQ(processData.interpolantCount, 3);
		EXPECT_EQ(data.GetParameterCallbackCount(), (flags) ? 0 : 1);
	}
}
