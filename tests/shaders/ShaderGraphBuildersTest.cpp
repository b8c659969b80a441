/*
 * Checks how a material's attributes, its flags and the drawn geometry turn into shader graphs,
 * and that such graphs compile. The graph tests add attributes to the shared material, build a
 * graph and compare it as text: Outputs finds the processes without consumers and Describe writes
 * out what feeds them. The last two tests go on to the driver, hanging a material on the fixture's
 * render segment and fetching shader data from it. They have to unhook the material from the
 * segment before it is released.
 */
#include "ShaderFixture.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "interface/Setting.h"
#include "shaders/BasicProcesses.h"
#include "shaders/CompositeProcesses.h"
#include "shaders/ShaderAttribute.h"
#include "texture/TextureFile.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Unpacks the code from its highest byte down and drops the padding, so 'MUL ' becomes "MUL"
	// and 'COLR' stays whole.
	std::string TypeText(Type type)
	{
		std::string text = {(char) (type >> 24), (char) (type >> 16), (char) (type >> 8), (char) type};
		while ((!text.empty()) && (text.back() == ' '))
		{
			text.pop_back();
		}

		return (text);
	}

	// A process as an expression of its inputs by port: "MUL(COLR, DIFF)", swizzles after a dot.
	std::string Describe(const Process *process)
	{
		// Recursion ends at processes with nothing connected, so the graph must be free of cycles.
		// A process feeding two consumers is written out twice; CountType tells that apart from
		// two processes.
		std::string text = TypeText(process->GetProcessType());
		int32 portCount = process->GetPortCount();
		std::string inputs;
		for (int32 port = 0; port < portCount; port++)
		{
			const Route *route = process->FindIncomingRoute(port);
			if (!route)
			{
				// An open port leaves no trace, so the text does not show which port an input sits
				// on when an earlier one is open.
				continue;
			}

			inputs += (inputs.empty()) ? "" : ", ";
			inputs += Describe(route->GetStartNode());
			if (route->GetRouteSwizzle() != 'xyzw')
			{
				char swizzle[5];
				Route::SwizzleToText(route->GetRouteSwizzle(), swizzle);
				inputs += std::string(".") + swizzle;
			}
		}

		return ((inputs.empty()) ? text : text + "(" + inputs + ")");
	}

	// Every process without consumers, by type.
	std::map<std::string, std::string> Outputs(const ShaderGraph *graph)
	{
		std::map<std::string, std::string> outputs;
		for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
		{
			if (!process->GetFirstOutgoingEdge())
			{
				// Keyed by type, so of two outputs of one type only the later in the list
				// survives. A process left unconnected by mistake shows up here too, which is what
				// makes a check of the map's size useful.
				outputs[TypeText(process->GetProcessType())] = Describe(process);
			}
		}

		return (outputs);
	}

	int CountType(const ShaderGraph *graph, Type type)
	{
		int count = 0;
		for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
		{
			count += (process->GetProcessType() == type);
		}

		return (count);
	}

	void WriteTexture(const char *name, Type alphaSemantic)
	{
		TextureContent content;
		content.header = MakeHeader('2D2D', 'RGBA', 4, 4, 1);
		content.header.alphaSemantic = alphaSemantic;
		AddChain(content, 4, 1);
		Bytes data = TextureFileBuilder().Build({content}, false);
		std::ofstream stream(std::string("Data/Test/") + name + ".tex", std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	}

	class ShaderGraphBuildersTest : public ShaderFixture
	{
		protected:

			MaterialObject		*material = nullptr;

			void SetUp(void) override
			{
				ShaderFixture::SetUp();
				WriteTexture("Tex/emissive", 'EMIS');
				WriteTexture("Tex/parallax", 'PLAX');
				WriteTexture("Tex/glossy", 'GLOS');
				material = new MaterialObject;
			}

			void TearDown(void) override
			{
				// The material goes before the fixture's renderable does, so a segment must no
				// longer point at it by now.
				if (material)
				{
					material->Release();
				}

				ShaderFixture::TearDown();
			}

			std::map<std::string, std::string> Ambient(ShaderGraph *graph, const Renderable *drawn = nullptr)
			{
				ShaderAttribute::BuildAmbientShaderGraph(drawn, nullptr, material, nullptr, graph);
				return (Outputs(graph));
			}

			std::map<std::string, std::string> Light(ShaderGraph *graph, const Renderable *drawn = nullptr)
			{
				ShaderAttribute::BuildLightShaderGraph(drawn, nullptr, material, nullptr, graph);
				return (Outputs(graph));
			}
	};
}

TEST_F(ShaderGraphBuildersTest, ADiffuseColourAloneGivesTheSimplestGraphs)
{
	material->AddAttribute(new DiffuseAttribute(ColorRGBA(0.5F, 0.25F, 1.0F, 1.0F)));

	ShaderGraph ambient;
	auto outputs = Ambient(&ambient);
	EXPECT_EQ(outputs.size(), 2U);
	EXPECT_EQ(outputs["AMBT"], "AMBT(COLR)");
	EXPECT_EQ(outputs["ALFA"], "ALFA(COLR.a)");

	ShaderGraph light;
	outputs = Light(&light);
	EXPECT_EQ(outputs.size(), 1U);
	EXPECT_EQ(outputs["LITE"], "LITE(MUL(COLR, DIFF))");

	// For a renderable the constant reads the attribute's colour on slot 0, so edits need no new program.
	ShaderGraph linked;
	Ambient(&linked, renderable.get());
	const ColorProcess *color = static_cast<const ColorProcess *>(linked.GetFirstNode());
	ASSERT_EQ(color->GetProcessType(), (Type) 'COLR');
	EXPECT_EQ(color->GetParameterSlot(), 0);
	// Compares addresses, not colours: an equal copy would hold the right value yet miss later
	// edits of the attribute.
	EXPECT_EQ(color->GetValuePointer(), &static_cast<DiffuseAttribute *>(material->GetAttributeList()->First())->GetAttributeColor());
}

// A single normal map with the parallax semantic shifts its texture coordinates through PLAX. Once
// a second map joins, the first keeps its semantic, but both are read at plain TEX0 and merged by
// CNRM.
TEST_F(ShaderGraphBuildersTest, TwoNormalMapsNeverMakeParallax)
{
	material->AddAttribute(new NormalMapAttribute("Tex/parallax"));
	ShaderGraph one;
	auto outputs = Ambient(&one);
	EXPECT_EQ(CountType(&one, 'PLAX'), 1);
	EXPECT_EQ(outputs["AMBT"], "AMBT(COLR, NRMM(PLAX(TEX0)))");

	material->AddAttribute(new NormalMapAttribute("Tex/brick"));
	ShaderGraph two;
	outputs = Ambient(&two);
	EXPECT_EQ(CountType(&two, 'PLAX'), 0);
	EXPECT_EQ(outputs["AMBT"], "AMBT(COLR, CNRM(NRMM(TEX0), NRMM(TEX0)))");
}

TEST_F(ShaderGraphBuildersTest, MicrofacetReplacesSpecularAndWinsOverLaterOnes)
{
	material->AddAttribute(new DiffuseAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
	material->AddAttribute(new SpecularAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), 20.0F));

	ShaderGraph specular;
	EXPECT_EQ(Light(&specular)["LITE"], "LITE(ADD(MUL(COLR, DIFF), MUL(SPEC(SCLR), COLR)))");

	// The microfacet attribute lies between two specular ones, so the test covers both a specular
	// colour set before it and one set after. Neither leaves a trace in the graph.
	material->AddAttribute(new MicrofacetAttribute(ColorRGBA(0.9F, 0.8F, 0.7F, 1.0F), Vector2D(0.3F, 0.3F), 0.5F));
	material->AddAttribute(new SpecularAttribute(ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F), 8.0F));
	ShaderGraph microfacet;
	EXPECT_EQ(Light(&microfacet)["LITE"], "LITE(ADD(MUL(COLR, DIFF), MUL(MCFT, SCLR)))");
	EXPECT_EQ(CountType(&microfacet, 'SPEC'), 0);
	// The one COLR left is the diffuse constant; a second would be a specular colour that slipped
	// through.
	EXPECT_EQ(CountType(&microfacet, 'COLR'), 1);
}

TEST_F(ShaderGraphBuildersTest, TextureAlphaSemanticsFeedEmissionAndGloss)
{
	material->AddAttribute(new TextureMapAttribute("Tex/emissive"));
	ShaderGraph emissive;
	auto outputs = Ambient(&emissive);
	EXPECT_EQ(outputs["EMIS"], "EMIS(TEXM(TEX0).a)");
	EXPECT_EQ(outputs["AMBT"], "AMBT(TEXM(TEX0))");

	// Destroying the attribute also takes it out of the material's list, so the glossy map is then
	// the only texture.
	delete material->GetAttributeList()->First();
	material->AddAttribute(new TextureMapAttribute("Tex/glossy"));
	material->AddAttribute(new SpecularAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), 20.0F));
	ShaderGraph glossy;
	EXPECT_EQ(Light(&glossy)["LITE"], "LITE(ADD(MUL(TEXM(TEX0), DIFF), MUL(SPEC(SCLR), MUL(TEXM(TEX0).a, COLR))))");
}

// FullRenderable supplies a colour array, so vertex colour replaces the constant when no attribute
// gives one and multiplies a texture when there is one. Passing no renderable removes the array
// again.
TEST_F(ShaderGraphBuildersTest, VertexColoursStandInForTheDiffuseColour)
{
	ShaderGraph bare;
	EXPECT_EQ(Ambient(&bare, renderable.get())["AMBT"], "AMBT(VCOL)");

	material->AddAttribute(new TextureMapAttribute("Tex/brick"));
	ShaderGraph textured;
	EXPECT_EQ(Ambient(&textured, renderable.get())["AMBT"], "AMBT(MUL(TEXM(TEX0), VCOL))");

	// Without vertex colours and attributes the colour is the default constant.
	ShaderGraph plain;
	delete material->GetAttributeList()->First();
	EXPECT_EQ(Ambient(&plain)["AMBT"], "AMBT(COLR)");
}

TEST_F(ShaderGraphBuildersTest, ReferencesAreFollowedAndBlendModesCombineTwoMaps)
{
	TextureMapAttribute brick("Tex/brick");
	ReferenceAttribute reference(&brick);
	ReferenceAttribute chain(&reference);
	List<Attribute> segmentList;
	segmentList.Append(&chain);
	material->AddAttribute(new TextureMapAttribute("Tex/cube"));
	// With this mode the second map's alpha is the weight: LRP takes the first map, the second
	// map, then the second map's alpha on port 2.
	material->SetBlendMode('PRIA');

	ShaderGraph graph;
	ShaderAttribute::BuildAmbientShaderGraph(nullptr, nullptr, material, &segmentList, &graph);
	// The list holds a local object, so it lets go of it before either is destroyed.
	segmentList.RemoveAll();

	// The first map is the cube, read at raw coordinates; the second comes through two references.
	EXPECT_EQ(Outputs(&graph)["AMBT"], "AMBT(LRP(TEXM(TEX0), TEXM(RTEX), TEXM(RTEX).a))");
}

// Both alphas count: the tested value is the texture's alpha times the diffuse colour's alpha,
// here 0.5. Without the flag the builder adds no process at all, even though the material has an
// alpha below 1.
TEST_F(ShaderGraphBuildersTest, AlphaTestGraphNeedsTheMaterialFlag)
{
	material->AddAttribute(new DiffuseAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 0.5F)));
	material->AddAttribute(new TextureMapAttribute("Tex/brick"));

	ShaderGraph none;
	ShaderAttribute::BuildAlphaTestShaderGraph(nullptr, nullptr, material, &none);
	EXPECT_EQ(none.GetFirstNode(), nullptr);

	material->SetMaterialFlags(kMaterialAlphaTest);
	ShaderGraph tested;
	ShaderAttribute::BuildAlphaTestShaderGraph(nullptr, nullptr, material, &tested);
	EXPECT_EQ(Outputs(&tested)["ATST"], "ATST(MUL(TEXM(TEX0).a, COLR.a).a)");
}

TEST_F(ShaderGraphBuildersTest, BuiltGraphsCompileOnTheDriverForEveryPass)
{
	material->AddAttribute(new DiffuseAttribute(ColorRGBA(0.8F, 0.6F, 0.4F, 1.0F)));
	material->AddAttribute(new TextureMapAttribute("Tex/brick"));
	material->AddAttribute(new NormalMapAttribute("Tex/brick"));
	material->AddAttribute(new SpecularAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), 20.0F));
	material->AddAttribute(new EmissionAttribute(ColorRGBA(0.1F, 0.1F, 0.1F, 1.0F)));
	material->SetMaterialFlags(kMaterialAlphaTest);
	renderable->GetFirstRenderSegment()->SetMaterialObjectPointer(&material);

	for (int32 type = kShaderAmbient; type <= kShaderShadowCaster; type++)
	{
		if ((type == kShaderGradientAmbient) || (type == kShaderVolumeAmbient))
		{
			continue;
		}

		ShaderData *data = ShaderData::Fetch((ShaderType) type, kShaderVariantNoFog, renderable.get(), renderable->GetFirstRenderSegment());
		ASSERT_NE(data, nullptr) << type;
		EXPECT_NE(data->GetVertexProgram(kShaderVariantNoFog), nullptr) << type;
		EXPECT_NE(data->GetFragmentProgram(kShaderVariantNoFog), nullptr) << type;
	}

	// Cleared because TearDown releases the material while the renderable still exists.
	renderable->GetFirstRenderSegment()->SetMaterialObjectPointer(nullptr);
}

// The microfacet lookup texture is chosen when the light programs are compiled. A new colour of the attribute, or
// of a hand-made graph's process, drops the compiled data that samples the old texture, so the next draw compiles
// with the texture of the new colour rather than keep the old look (or a texture freed with its record).
TEST_F(ShaderGraphBuildersTest, NewMicrofacetColourCompilesTheLightProgramsAgain)
{
	MicrofacetAttribute *attribute = new MicrofacetAttribute(ColorRGBA(0.9F, 0.8F, 0.7F, 1.0F), Vector2D(0.3F, 0.3F), 1.0F);
	material->AddAttribute(new DiffuseAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
	material->AddAttribute(attribute);
	RenderSegment *segment = renderable->GetFirstRenderSegment();
	segment->SetMaterialObjectPointer(&material);

	// Finds the unit that samples a texture, or -1, so the checks below read "at least 0" as bound
	// and "below 0" as not bound.
	auto lookupUnit = [](const ShaderData *data, const Texture *texture)
	{
		for (int32 unit = 0; unit < data->GetTextureCount(); unit++)
		{
			if (data->GetTexture(unit) == texture->GetTextureObject())
			{
				return (unit);
			}
		}

		return (-1);
	};

	ShaderData *data = ShaderData::Fetch(kShaderPointLight, kShaderVariantNoFog, renderable.get(), segment);
	ASSERT_TRUE(data);
	ASSERT_TRUE(data->GetFragmentProgram(kShaderVariantNoFog));
	Texture *oldTexture = attribute->GetMicrofacetTexture();
	ASSERT_TRUE(oldTexture);
	EXPECT_GE(lookupUnit(data, oldTexture), 0);

	// Another attribute of the old values keeps the old texture alive: the data is dropped all the same.
	MicrofacetAttribute sameValues(ColorRGBA(0.9F, 0.8F, 0.7F, 1.0F), Vector2D(0.3F, 0.3F), 1.0F);
	// While this attribute shares the old texture, its address cannot be reused, so the pointer
	// comparisons further down are meaningful.
	EXPECT_EQ(sameValues.GetMicrofacetTexture(), oldTexture);
	attribute->SetAttributeColor(ColorRGBA(0.2F, 0.4F, 0.9F, 1.0F));
	EXPECT_EQ(segment->GetShaderData(kShaderPointLight, renderable->GetShaderDataSlot()), nullptr);

	// The pointer fetched earlier died with the dropped data; only the fresh one may be used.
	data = ShaderData::Fetch(kShaderPointLight, kShaderVariantNoFog, renderable.get(), segment);
	ASSERT_TRUE(data);
	Texture *newTexture = attribute->GetMicrofacetTexture();
	ASSERT_TRUE(newTexture);
	EXPECT_NE(newTexture, oldTexture);
	EXPECT_GE(lookupUnit(data, newTexture), 0);
	EXPECT_LT(lookupUnit(data, oldTexture), 0);

	// Data of other shader types, which never sampled the lookup, stays.
	ShaderData *ambient = ShaderData::Fetch(kShaderAmbient, kShaderVariantNoFog, renderable.get(), segment);
	ASSERT_TRUE(ambient);
	attribute->SetAttributeColor(ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F));
	EXPECT_EQ(segment->GetShaderData(kShaderPointLight, renderable->GetShaderDataSlot()), nullptr);
	EXPECT_EQ(segment->GetShaderData(kShaderAmbient, renderable->GetShaderDataSlot()), ambient);

	// A hand-made graph's microfacet process does the same when its colour setting changes.
	MaterialObject *handMade = new MaterialObject;
	ShaderAttribute *shader = new ShaderAttribute;
	handMade->AddAttribute(shader);
	GraphBuilder graph(shader->GetLightGraph());
	int microfacet = graph.Add('MCFT');
	graph.Link(microfacet, graph.Add('LITE'), 0);
	MicrofacetProcess *process = graph.Get<MicrofacetProcess>(microfacet);
	process->SetMicrofacetValues(ColorRGBA(0.3F, 0.6F, 0.9F, 1.0F), Vector2D(0.2F, 0.2F));
	segment->SetMaterialObjectPointer(&handMade);
	// The ambient data of the first material still sits in the segment; nothing compiled for it
	// may be reused with the new material.
	segment->InvalidateShaderData();

	// An attribute with the same colour and second value as the process yields the same shared
	// texture, which gives the test a handle on what the process samples.
	MicrofacetAttribute processValues(ColorRGBA(0.3F, 0.6F, 0.9F, 1.0F), Vector2D(0.2F, 0.2F), 1.0F);
	data = ShaderData::Fetch(kShaderPointLight, kShaderVariantNoFog, renderable.get(), segment);
	ASSERT_TRUE(data);
	Texture *processTexture = processValues.GetMicrofacetTexture();
	ASSERT_TRUE(processTexture);
	EXPECT_GE(lookupUnit(data, processTexture), 0);
	ColorSetting setting('COLR', ColorRGBA(0.9F, 0.6F, 0.3F, 1.0F), "", "");
	process->SetSetting(&setting);
	EXPECT_EQ(segment->GetShaderData(kShaderPointLight, renderable->GetShaderDataSlot()), nullptr);
	data = ShaderData::Fetch(kShaderPointLight, kShaderVariantNoFog, renderable.get(), segment);
	ASSERT_TRUE(data);
	// The graph samples nothing but the lookup. One texture that is not the old one therefore has
	// to be the texture of the new colour.
	EXPECT_EQ(data->GetTextureCount(), 1);
	EXPECT_LT(lookupUnit(data, processTexture), 0);

	// The compiled data and the pointer to the local variable go before the material they came
	// from is released.
	segment->InvalidateShaderData();
	segment->SetMaterialObjectPointer(nullptr);
	handMade->Release();
}
