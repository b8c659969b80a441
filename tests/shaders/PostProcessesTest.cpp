#include "ShaderFixture.h"
#include "graphics/ProgramCache.h"
#include "shaders/PostProcesses.h"
#include "shaders/ShaderAttribute.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	class PostProcessesTest : public ShaderFixture
	{
		protected:

			// The text and order of the final program for the bits.
			std::string FinalText(uint32 bits, std::vector<Type> *order = nullptr, std::vector<uint32> *signature = nullptr)
			{
				ShaderGraph graph;
				PostProcess::BuildFinalGraph(bits, &graph);
				auto text = std::make_unique<ShaderText>();
				EXPECT_EQ(ShaderCompiler::GeneratePostText(&graph, text.get()), kShaderCompileOkay) << bits;
				if (order)
				{
					order->assign(text->processType, text->processType + text->processCount);
				}

				if (signature)
				{
					signature->assign(text->signature, text->signature + text->signature[0] + 1);
				}

				// The caller's graph keeps its processes.
				EXPECT_EQ(graph.GetNodeCount(), 3 + ((bits & kFinalGlow) ? 1 : 0));
				return (text->fragmentText);
			}
	};
}

TEST_F(PostProcessesTest, EveryFinalCombinationIsAnArbProgramTheDriverTakes)
{
	for (uint32 bits = 0; bits < kFinalProgramCount; bits++)
	{
		std::vector<Type> order;
		std::string text = FinalText(bits, &order);
		EXPECT_EQ(text.rfind("!!", 0), 0U) << bits;
		EXPECT_NE(text.find("result.color.xyz"), std::string::npos) << bits;
		ASSERT_FALSE(order.empty());
		EXPECT_EQ(order.front(), (bits & kFinalDistortion) ? 'PDST' : 'FPOS') << bits;
		EXPECT_EQ(order.back(), 'PXFM') << bits;
		EXPECT_EQ(text.find("texture[1]") != std::string::npos, (bits & kFinalMotionBlur) != 0) << bits;
		EXPECT_EQ(text.find("texture[2]") != std::string::npos, (bits & kFinalDistortion) != 0) << bits;
		EXPECT_EQ(text.find("texture[3]") != std::string::npos, (bits & kFinalGlow) != 0) << bits;
		EXPECT_EQ(text.find("program.env[1]") != std::string::npos, (bits & kFinalColorMatrix) != 0) << bits;

		ShaderGraph graph;
		PostProcess::BuildFinalGraph(bits, &graph);
		FragmentProgram *program = ShaderAttribute::CompilePostProcessGraph(&graph);
		ASSERT_NE(program, nullptr) << bits;
		EXPECT_FALSE(program->Refused()) << bits << "\n" << text;
		program->Release();
	}
}

TEST_F(PostProcessesTest, SignaturesTellTheVariantsApart)
{
	std::vector<uint32> plain, again, depthAware, matrix;
	FinalText(kFinalMotionBlur, nullptr, &plain);
	FinalText(kFinalMotionBlur, nullptr, &again);
	FinalText(kFinalMotionBlur | kFinalMovingRegion, nullptr, &depthAware);
	FinalText(kFinalColorMatrix | kFinalMotionBlur, nullptr, &matrix);
	EXPECT_EQ(plain, again);
	EXPECT_NE(plain, depthAware);
	EXPECT_NE(plain, matrix);

	// The compiler makes a new program each time, even for a signature it has made before.
	ShaderGraph first, second;
	PostProcess::BuildFinalGraph(0, &first);
	PostProcess::BuildFinalGraph(0, &second);
	FragmentProgram *a = ShaderAttribute::CompilePostProcessGraph(&first);
	FragmentProgram *b = ShaderAttribute::CompilePostProcessGraph(&second);
	ASSERT_TRUE((a) && (b));
	EXPECT_NE(a, b);
	EXPECT_EQ(a->GetKey(), b->GetKey());
	a->Release();
	b->Release();
}

TEST_F(PostProcessesTest, GlowExtractionUsesNoRegisters)
{
	ShaderGraph graph;
	graph.AddNode(new PostGlowExtractProcess);
	auto text = std::make_unique<ShaderText>();
	ASSERT_EQ(ShaderCompiler::GeneratePostText(&graph, text.get()), kShaderCompileOkay);
	std::string program = text->fragmentText;
	EXPECT_FALSE(std::regex_search(program, std::regex("\\br[0-9]+\\b"))) << program;
	EXPECT_NE(program.find("TEMP temp, tmp1, tmp2;"), std::string::npos) << program;
	EXPECT_NE(program.find("MUL\t\tresult.color.xyz, temp, 0.25;"), std::string::npos);

	FragmentProgram *compiled = ShaderAttribute::CompilePostProcessGraph(&graph);
	ASSERT_NE(compiled, nullptr);
	EXPECT_FALSE(compiled->Refused());
	compiled->Release();
}

TEST_F(PostProcessesTest, AnUnconnectedColourLeavesNoProgram)
{
	ShaderGraph graph;
	graph.AddNode(new PostTransformProcess);
	EXPECT_EQ(ShaderAttribute::CompilePostProcessGraph(&graph), nullptr);
	EXPECT_EQ(graph.GetNodeCount(), 1);
}
