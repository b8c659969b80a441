#include "TestProcesses.h"
#include "graphics/Renderable.h"
#include "interface/SettingInterface.h"
#include "shaders/OutputProcesses.h"
#include "support/ShaderGraphBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	class OutputProcessesTest : public testing::Test
	{
		protected:

			Renderable				renderable{kRenderQuads, 0};
			ShaderData				*shaderDataSlot = nullptr;
			ShaderData				shaderData{&shaderDataSlot};

			void SetUp(void) override
			{
				RegisterTestProcesses();
			}

			ShaderCompileState State(ShaderType type, bool arb = true)
			{
				return (ShaderCompileState{type, kShaderVariantNoFog, arb, &renderable, renderable.GetFirstRenderSegment(), &shaderData});
			}

			static std::string ResultName(const ShaderCompileState& state, const Process *process, int32 registerIndex)
			{
				ProcessData data;
				data.resultRegister = registerIndex;
				char name[kMaxProcessResultNameSize];
				process->GenerateResultName(state, &data, nullptr, name);
				return (name);
			}

			static std::string Code(const ShaderCompileState& state, const Process *process)
			{
				const char *code[kMaxProcessSnippetCount];
				int32 count = (state.arbFlag) ? process->GenerateArbCode(state, code) : process->GenerateGlslCode(state, code);
				std::string text;
				for (int32 a = 0; a < count; a++)
				{
					text += code[a];
				}

				return (text);
			}
	};
}

TEST_F(OutputProcessesTest, LightOutputWritesTheColourUnlessItFeedsAFinal)
{
	ShaderGraph graph;
	GraphBuilder g(&graph);
	int light = g.Add('LITE');
	int bloom = g.Add('BLOM');

	// The bloom dependency into port 4 does not count as a consumer.
	g.Link(light, bloom, 4);
	ProcessData data;
	g.Get(light)->GenerateProcessData(State(kShaderInfiniteLight), &data);
	EXPECT_FALSE(data.lateRegisterFlag);
	EXPECT_EQ(ResultName(State(kShaderInfiniteLight), g.Get(light), -1), "result.color");
	EXPECT_EQ(ResultName(State(kShaderInfiniteLight, false), g.Get(light), -1), "gl_FragColor");

	delete g.Get(light)->GetFirstOutgoingEdge();
	int final = g.Add(new FinalProcess('LITF'));
	g.Link(light, final, 0);
	g.Link(light, bloom, 4);
	g.Get(light)->GenerateProcessData(State(kShaderInfiniteLight), &data);
	EXPECT_TRUE(data.lateRegisterFlag);
	EXPECT_EQ(ResultName(State(kShaderInfiniteLight), g.Get(light), 3), "r3");

	// A cube light on a renderable that asks for it compiles as a point light, signature and all.
	renderable.SetRenderableFlags(kRenderableCubeLightAsPoint);
	uint32 cube[16];
	uint32 point[16];
	int32 cubeCount = g.Get(light)->GenerateSignature(State(kShaderCubeLight), cube);
	ASSERT_EQ(g.Get(light)->GenerateSignature(State(kShaderPointLight), point), cubeCount);
	EXPECT_EQ(cube[cubeCount - 1], (uint32) kShaderPointLight);
	EXPECT_EQ(Code(State(kShaderCubeLight), g.Get(light)), Code(State(kShaderPointLight), g.Get(light)));

	// Bloom is shadowed like the light where the light has a shadow or projection.
	EXPECT_EQ(Code(State(kShaderPointLight), g.Get(bloom)), "MOV\t\tresult.color.w, %0;\n");
	EXPECT_EQ(Code(State(kShaderSpotLight), g.Get(bloom)), "MUL\t\tresult.color.w, %0, lshd.w;\n");
}

TEST_F(OutputProcessesTest, AlphaTestKillsOnlyInTheCasterAndVelocityPasses)
{
	std::unique_ptr<Process> alphaTest(Process::New('ATST'));
	for (ShaderType type : {kShaderAmbient, kShaderSpotLight})
	{
		EXPECT_EQ(Code(State(type), alphaTest.get()), "MOV\t\tresult.color.w, %0;\n");
		EXPECT_EQ(Code(State(type, false), alphaTest.get()), "gl_FragColor.w = %0;\n");
	}

	for (ShaderType type : {kShaderShadowCaster, kShaderVelocity})
	{
		EXPECT_EQ(Code(State(type), alphaTest.get()), "SUB\t\ttemp.x, %0, 0.5;\nKIL\t\ttemp.x;\n");
		EXPECT_EQ(Code(State(type, false), alphaTest.get()), "if (%0 < 0.5) discard;\n");
	}
}

TEST_F(OutputProcessesTest, AmbientOutputHasNoLightWithoutAnAmbientColour)
{
	ColorRGBA ambientColor(0.5F, 0.5F, 0.5F, 1.0F);
	AmbientEnvironment lit = {};
	lit.ambientColor[0] = &ambientColor;

	struct ModeCase
	{
		ShaderType					type;
		const AmbientEnvironment	*environment;
		int32						mode;
	};

	const ModeCase cases[] =
	{
		{kShaderAmbient, &lit, 0}, {kShaderAmbient, &Renderable::nullAmbientEnvironment, -1},
		{kShaderGradientAmbient, &Renderable::nullAmbientEnvironment, 1}, {kShaderVolumeAmbient, &lit, 2}
	};

	for (const ModeCase& c : cases)
	{
		renderable.SetAmbientEnvironment(c.environment);
		EXPECT_EQ(AmbientOutputProcess::GetAmbientMode(State(c.type)), c.mode) << c.type;
	}

	// Without light, an ambient output that feeds a sum is its input and writes nothing.
	renderable.SetAmbientEnvironment(&Renderable::nullAmbientEnvironment);
	ShaderGraph graph;
	GraphBuilder g(&graph);
	int color = g.Add('VCOL');
	int ambient = g.Add('AMBT');
	g.Link(color, ambient, 0);
	g.Link(ambient, g.Add(new AdditiveOutputProcess), 0);

	ProcessData colorData;
	colorData.resultComponentCount = 4;
	g.Get(color)->SetProcessData(&colorData);
	ProcessData data;
	g.Get(ambient)->SetProcessData(&data);
	g.Get(ambient)->GenerateProcessData(State(kShaderAmbient), &data);
	EXPECT_EQ(data.inPlacePortLimit, 1);
	EXPECT_FALSE(data.lateRegisterFlag);
	EXPECT_EQ(Code(State(kShaderAmbient), g.Get(ambient)), "");

	char name[kMaxProcessResultNameSize];
	OperandDescriptor operand{3, false, false, {0, 1, 2, 3}};
	g.Get(ambient)->GenerateResultName(State(kShaderAmbient, false), &data, &operand, name);
	EXPECT_STREQ(name, "gl_Color.xyz");
}

TEST_F(OutputProcessesTest, GlowAddsToTheDestinationAlphaAndFogLoadsThePlane)
{
	renderable.SetAmbientBlendState(0x0B51);
	std::unique_ptr<Process> glow(Process::New('GLOW'));
	ProcessData data;
	glow->GenerateProcessData(State(kShaderAmbient), &data);
	EXPECT_EQ(shaderData.GetBlendState(), 0x0B51U + 256U);
	EXPECT_EQ(data.inputComponentCount[0], 1);

	LinearFogProcess fog;
	fog.GenerateProcessData(State(kShaderAmbient), &data);
	EXPECT_EQ(shaderData.GetVariantProc(), &FogProcess::FogPlaneProc);
	EXPECT_EQ(shaderData.GetParameterCallbackCount(), 0);
	EXPECT_EQ(data.interpolantType[3], (Type) 'FOGK');
	EXPECT_EQ(data.resultComponentCount, 1);
}

TEST_F(OutputProcessesTest, ReflectionValuesPackEditAndReachCompiledClones)
{
	ReflectionOutputProcess reflection;
	reflection.SetReflection(0.425F, 3.0F);

	// Shown in percent, rounded; stored as a fraction.
	std::unique_ptr<Setting> incidence(reflection.GetSetting(1));
	ASSERT_EQ(incidence->GetSettingType(), (Type) 'INT ');
	EXPECT_EQ(static_cast<IntegerSetting *>(incidence.get())->GetIntegerValue(), 43);
	static_cast<IntegerSetting *>(incidence.get())->SetIntegerValue(37);
	reflection.SetSetting(incidence.get());
	EXPECT_FLOAT_EQ(reflection.GetReflectivity(), 0.37F);

	// The two values follow the base chunks, in either byte order.
	for (bool foreign : {false, true})
	{
		PackedStream stream(foreign);
		stream.Terminator().Float(0.37F).Float(3.0F);
		ReflectionOutputProcess read;
		Unpacker data = stream.Read();
		read.Unpack(data, 0);
		ASSERT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_FLOAT_EQ(read.GetReflectivity(), 0.37F);
		EXPECT_FLOAT_EQ(read.GetOffsetScale(), 3.0F);
	}

	// A compiled clone's callback reads the values of the process it was cloned from.
	std::unique_ptr<Process> clone(reflection.Replicate());
	clone->CopySettings(&reflection);
	ProcessData data;
	clone->GenerateProcessData(State(kShaderAmbient), &data);
	ASSERT_EQ(shaderData.GetParameterCallbackCount(), 1);
	reflection.SetReflection(0.75F, 2.0F);
	const float *values = static_cast<const float *>(shaderData.GetParameterCallback(0)->parameterCookie);
	EXPECT_EQ(values[0], 0.75F);
	EXPECT_EQ(values[1], 2.0F);

	// Without a normal the warp comes from the vertex program; with one, the screen axes in tangent space.
	EXPECT_EQ(data.interpolantCount, 1);
	EXPECT_EQ(data.interpolantType[0], (Type) 'WARP');
}
