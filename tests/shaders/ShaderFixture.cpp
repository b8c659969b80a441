/*
 * Prepares the surroundings in which shader tests run, and turns graphs filled in by a callback
 * into program text or compiled programs. SetUp starts the data folder and graphics, writes small
 * textures and builds the lit quad; Generate and Compile draw that quad unless given another
 * renderable. Generate yields text, while Compile leaves its result in the segment's slot.
 * Capabilities changed by a test are put back in TearDown.
 */
#include "ShaderFixture.h"
#include "texture/TextureFile.h"
#include "shaders/ShaderAttribute.h"

#include <fstream>

using namespace Kz;
using namespace KzTest;

namespace
{
	void WriteTexture(const char *name, Type type)
	{
		TextureContent content;
		content.header = MakeHeader(type, 'RGBA', 4, 4, 1);
		// An array texture gets depth 2 and a chain count of 1, a cube gets depth 1 and a chain
		// count of 6.
		content.header.textureDepth = (type == 'AR2D') ? 2 : 1;
		AddChain(content, 4, (type == 'CUBE') ? 6 : 1);
		Bytes data = TextureFileBuilder().Build({content}, false);
		std::ofstream stream(std::string("Data/Test/") + name + ".tex", std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	}
}

void KzTest::ShaderFixture::SetUp(void)
{
	ASSERT_NO_FATAL_FAILURE(StartData("shadercompiler", {"Tex", "Kz"}));
	ASSERT_NO_FATAL_FAILURE(StartGraphics());
	RegisterTestProcesses();

	WriteTexture("Tex/brick", '2D2D');
	WriteTexture("Tex/cube", 'CUBE');
	WriteTexture("Tex/array", 'AR2D');
	WriteTexture("Kz/missing", '2D2D');

	environment.ambientColor[0] = &ambientColor;
	environment.ambientColor[1] = &otherColor;
	renderable.reset(new FullRenderable);
	renderable->SetAmbientEnvironment(&environment);
	savedCapabilities = *TheGraphicsMgr->GetCapabilities();
}

void KzTest::ShaderFixture::TearDown(void)
{
	ShaderCompiler::SetForceGlsl(false);
	renderable.reset();
	// The manager is null if SetUp stopped before graphics started, since a fatal failure there
	// returns early.
	if (TheGraphicsMgr)
	{
		Capabilities() = savedCapabilities;
	}

	DataFolderTest::TearDown();
}

uint32 KzTest::ShaderFixture::Generate(ShaderType type, ShaderVariant variant, const std::function<void (GraphBuilder&)>& build, ShaderText *text, const Renderable *drawn)
{
	drawn = (drawn) ? drawn : renderable.get();
	ShaderGraph graph;
	GraphBuilder builder(&graph);
	build(builder);

	ShaderData shaderData(renderable->GetFirstRenderSegment()->GetShaderDataSlot(kShaderTypeCount - 1, 1));
	return (ShaderCompiler::GenerateText(type, variant, drawn, drawn->GetFirstRenderSegment(), &shaderData, &graph, text));
}

ShaderData *KzTest::ShaderFixture::Compile(ShaderType type, ShaderVariant variant, const std::function<void (GraphBuilder&)>& build, uint32 *result, Renderable *drawn)
{
	drawn = (drawn) ? drawn : renderable.get();
	RenderSegment *segment = drawn->GetFirstRenderSegment();
	// Deleting null does nothing, so the first compile of a type needs no special case.
	delete segment->GetShaderData(type, 0);
	ShaderData *shaderData = new ShaderData(segment->GetShaderDataSlot(type, 0));

	ShaderGraph graph;
	GraphBuilder builder(&graph);
	build(builder);

	ShaderAttribute attribute;
	uint32 code = attribute.CompileShader(type, variant, drawn, segment, shaderData, &graph);
	if (result)
	{
		*result = code;
	}

	return (shaderData);
}
