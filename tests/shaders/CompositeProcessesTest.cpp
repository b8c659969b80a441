/*
 * Builds small shader graphs around the lighting, microfacet, parallax, horizon and fire processes
 * and checks the fragment text, process data and packed bytes they produce. Most text checks go
 * through LightText, which hangs a graph on a light output, generates it and returns the fragment
 * program for substring searches. The capability flag and the render options steer what is
 * generated, so a test sets them before it generates. Other tests call GenerateProcessData,
 * GenerateArbCode or Unpack directly on a process with a hand-made state, which leaves the rest of
 * the compiler out of the result.
 */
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
	// Tests here change the render options of the shared graphics manager, so the fixture saves
	// them before each test and puts them back afterwards; otherwise one test's options would leak
	// into the next.
	class CompositeProcessesTest : public ShaderFixture
	{
		protected:

			uint32 savedOptions = 0;

			void SetUp(void) override
			{
				// The base set-up has to run first, because the next line already dereferences
				// TheGraphicsMgr.
				ShaderFixture::SetUp();
				savedOptions = TheGraphicsMgr->GetRenderOptionFlags();
			}

			void TearDown(void) override
			{
				// The pointer is tested because tear-down also runs after a failed set-up. The
				// options go back before the base tear-down, while the manager is still there to
				// take them.
				if (TheGraphicsMgr)
				{
					TheGraphicsMgr->SetRenderOptionFlags(savedOptions);
				}

				ShaderFixture::TearDown();
			}

			// Switches the capability that selects between two instruction forms: the microfacet
			// cases below expect DIV when it is on and RCP when it is off. Call it before
			// generating, since the text is fixed by then.
			static void SetRow45(bool usable)
			{
				Capabilities().extensionFlags[kExtensionFragmentProgram2] = usable;
			}

			// The fragment text of a graph whose result goes into the light output.
			std::string LightText(ShaderType type, const std::function<int (GraphBuilder&)>& build, ShaderText *text)
			{
				// The callback adds the output node first, then lets the caller build its nodes in
				// the same graph and routes the returned node index into port 0. The result check
				// is not fatal, so the text is returned even after a failure and shows up in the
				// caller's messages.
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
				// Only the first processCount entries are valid, so the scan stops there.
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

// In tangent space the unperturbed normal is (0, 0, 1), so its dot product with the light
// direction (x, y, z) is just z. That is why an unconnected diffuse term needs only a saturated
// move of ldir.z.
TEST_F(CompositeProcessesTest, LightingTermsWorkInTangentSpaceWithoutANormal)
{
	SetRow45(false);
	ShaderText text;
	std::string code = LightText(kShaderPointLight, [](GraphBuilder& g) {return (g.Add('DIFF'));}, &text);
	EXPECT_NE(code.find("MOV_SAT\t"), std::string::npos) << code;
	EXPECT_NE(code.find("ldir.z;"), std::string::npos) << code;
	EXPECT_TRUE(Emitted(text, 'LDIR'));

	// With a normal connected the shortcut no longer holds: the term needs a real saturated dot
	// product with the half vector, and the result is then raised to the power 16.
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
	// Nothing is linked to the specular node here. Port 0 may stay open, so the missing power on
	// port 1 is what stops the compile.
	EXPECT_EQ(Generate(kShaderPointLight, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		int output = g.Add('LITE');
		g.Link(g.Add('SPEC'), output, 0);
	}, &text), kShaderCompileUnconnectedInput);
}

TEST_F(CompositeProcessesTest, MicrofacetSamplesTheLookupOfItsSlopes)
{
	// Each case pairs a slope vector and the capability flag with the texture target and the
	// division instruction that must appear in the text.
	struct Case
	{
		Vector2D	slope;
		bool		row45;
		const char	*sample;
		const char	*divide;
	};

	// Equal slopes such as (0.3, 0.3) need only a 2D lookup, while differing ones such as (0.2,
	// 0.4) need a 3D one. The third case repeats the first with the capability off, so only the
	// division may change.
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
	// The graph gets a replica with the settings copied over, so the local process stays outside
	// the graph and can still be queried and changed afterwards.
	std::unique_ptr<ShaderData> data(Compile(kShaderInfiniteLight, kShaderVariantNoFog, [&](GraphBuilder& g)
	{
		int microfacet = g.Add(process.Replicate());
		g.Get(microfacet)->CopySettings(&process);
		int output = g.Add('LITE');
		g.Link(microfacet, output, 0);
	}));

	// The loop above also generated for slopes (0.2, 0.4), so a count of one also means that no
	// record of that pair is left in the cache.
	EXPECT_EQ(MicrofacetRecord::GetCache(false)->GetElementCount(), 1);
	ASSERT_GE(data->GetParameterCallbackCount(), 1);
	// At t = 0.5 the factor 1 / (1 - t) is 2, so a threshold above one half means a factor above
	// 2.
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
	// The parallax result feeds both the texture map and port 0 of the horizon process, and the
	// map's colour enters port 1. The same graph is generated twice, so any difference in the text
	// comes from the render options.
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

	// With both options off, neither process may leave a trace: no env[12] parameter, no cube map
	// sample and no view direction.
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
	// Slots 0 and 1 hold the two horizon maps and slot 2 the direction cube map. All three are
	// filled even when just one map is named, so slot 1 then repeats slot 0.
	horizon.GenerateProcessData(state, &data);
	ASSERT_EQ(data.textureCount, 3);
	EXPECT_EQ(data.textureReference[0].textureObject, data.textureReference[1].textureObject);
	EXPECT_EQ(data.textureReference[2].textureObject, TheGraphicsMgr->GetLookupTextures()->GetDirectionTexture()->GetTextureObject());
	EXPECT_EQ(data.textureReference[2].textureTarget, kProcessTextureCube);

	horizon.SetSecondTextureName("Tex/cube");
	// Assigning a fresh ProcessData first keeps counts and references of the earlier call out of
	// this one; the assignment yields data itself, whose address is passed on.
	horizon.GenerateProcessData(state, &(data = ProcessData{}));
	EXPECT_NE(data.textureReference[0].textureObject, data.textureReference[1].textureObject);
}

TEST_F(CompositeProcessesTest, FireSetsItsValuesUnlessTheVerticesBringThem)
{
	FireProcess fire;
	const float values[7] = {0.5F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F};
	fire.SetFireParameters(values);

	// Without the flag the process must register one callback to supply its parameters; with it
	// the vertices carry them and no callback is wanted. The three interpolants are needed either
	// way.
	for (uint32 flags : {0U, (uint32) kRenderableFireVertices})
	{
		renderable->SetRenderableFlags(flags);
		// The shader data is created anew in each round, so a callback registered in the first
		// cannot be counted in the second.
		ShaderData data(renderable->GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 1));
		ShaderCompileState state{kShaderAmbient, kShaderVariantNoFog, true, renderable.get(), renderable->GetFirstRenderSegment(), &data};
		ProcessData processData;
		fire.GenerateProcessData(state, &processData);
		EXPECT_EQ(processData.interpolantCount, 3);
		EXPECT_EQ(data.GetParameterCallbackCount(), (flags) ? 0 : 1);
	}
}

// The microfacet process packs its colour and slopes raw after the base list, the horizon process its texture
// name, flags and second name; both read back from either byte order, and data cut anywhere is refused without
// touching the process it was read into.
TEST_F(CompositeProcessesTest, MicrofacetAndHorizonPackTheirValuesAndReadBackWholeOrNotAtAll)
{
	const ColorRGBA color(0.9F, 0.7F, 0.5F, 1.0F);
	// The write order is part of the format: red, green, blue, alpha, then slope x and slope y.
	auto microfacetData = [&color](PackedStream& s)
	{
		s.Float(color.red).Float(color.green).Float(color.blue).Float(color.alpha).Float(0.2F).Float(0.4F);
	};

	auto horizonData = [](PackedStream& s)
	{
		s.Text("Tex/brick").Word(kHorizonExcludeInfiniteLight).Text("Tex/cube");
	};

	GraphLayout layout;
	layout.processes = {{'MCFT', 0.0F, 0, 0, "", microfacetData}, {'HRZN', 0.0F, 0, 0, "", horizonData}};

	ShaderGraph built;
	BuildGraph(layout, &built);
	// The casts are unchecked and rely on the nodes standing in the order of the layout,
	// microfacet first.
	MicrofacetProcess *microfacet = static_cast<MicrofacetProcess *>(built.GetFirstNode());
	HorizonProcess *horizon = static_cast<HorizonProcess *>(microfacet->Next());
	microfacet->SetMicrofacetValues(color, Vector2D(0.2F, 0.4F));
	horizon->SetTextureName("Tex/brick");
	horizon->SetHorizonFlags(kHorizonExcludeInfiniteLight);
	horizon->SetSecondTextureName("Tex/cube");

	// Packing runs twice: a packer without a buffer measures the size, then a second one writes
	// into a buffer of exactly that size. Both passes must therefore see the same graph.
	Packer measure;
	ShaderAttribute::PackGraph(&built, measure, 0);
	std::vector<uint8> bytes(measure.GetSize());
	Packer packer(bytes.data(), (uint32) bytes.size());
	ShaderAttribute::PackGraph(&built, packer, 0);
	EXPECT_EQ(bytes, GraphStream(layout, false, false).bytes);

	for (bool foreign : {false, true})
	{
		ShaderGraph graph;
		PackedStream stream = GraphStream(layout, foreign, false);
		Unpacker data = stream.Read();
		// This has to be fatal, because the nodes are dereferenced right after it.
		ASSERT_EQ(ShaderAttribute::UnpackGraph(&graph, data, 0), kEngineOkay) << foreign;
		const MicrofacetProcess *readMicrofacet = static_cast<const MicrofacetProcess *>(graph.GetFirstNode());
		const HorizonProcess *readHorizon = static_cast<const HorizonProcess *>(readMicrofacet->Next());
		ASSERT_EQ(readMicrofacet->GetProcessType(), (Type) 'MCFT');
		ASSERT_EQ(readHorizon->GetProcessType(), (Type) 'HRZN');
		EXPECT_EQ(readMicrofacet->GetMicrofacetColor(), color);
		EXPECT_EQ(readMicrofacet->GetMicrofacetSlope(), Vector2D(0.2F, 0.4F));
		// The threshold is not among the six packed floats, so unpacking has to derive it from the
		// slopes.
		EXPECT_EQ(readMicrofacet->GetMicrofacetThreshold(), MicrofacetAttribute::CalculateThreshold(Vector2D(0.2F, 0.4F)));
		EXPECT_STREQ(readHorizon->GetTextureName(), "Tex/brick");
		EXPECT_EQ(readHorizon->GetHorizonFlags(), (uint32) kHorizonExcludeInfiniteLight);
		EXPECT_STREQ(readHorizon->GetSecondTextureName(), "Tex/cube");

		// Cut anywhere, the graph is refused and holds nothing.
		for (uint32 size = 0; size < stream.Size(); size++)
		{
			ShaderGraph cutGraph;
			Unpacker cut = stream.Read(size);
			EXPECT_NE(ShaderAttribute::UnpackGraph(&cutGraph, cut, 0), kEngineOkay) << size;
			EXPECT_EQ(cutGraph.GetNodeCount(), 0) << size;
		}
	}

	// Each process's own data, cut anywhere, or with a name longer than a process holds, leaves its values as
	// they were.
	PackedStream microfacetStream(true);
	microfacetData(microfacetStream.Terminator());
	PackedStream horizonStream(true);
	horizonData(horizonStream.Terminator());
	// The name is 4 + 92 = 96 characters long, or 97 bytes with its terminating zero.
	std::string longName = "Tex/" + std::string(92, 'b');
	PackedStream longStream(true);
	longStream.Terminator().Text("Tex/brick").Word(0).Text(longName.c_str());

	// The starting values differ from those in the streams, so even a partly applied read would
	// show. The same objects serve every cut length and must survive all of them.
	MicrofacetProcess keptMicrofacet;
	keptMicrofacet.SetMicrofacetValues(ColorRGBA(0.1F, 0.2F, 0.3F, 1.0F), Vector2D(0.3F, 0.3F));
	HorizonProcess keptHorizon;
	keptHorizon.SetTextureName("Tex/rect");
	keptHorizon.SetHorizonFlags(kHorizonExcludePointLight);
	for (uint32 size = 0; size < microfacetStream.Size(); size++)
	{
		Unpacker cut = microfacetStream.Read(size);
		keptMicrofacet.Unpack(cut, 0);
		EXPECT_NE(cut.GetResult(), kEngineOkay) << size;
		EXPECT_EQ(keptMicrofacet.GetMicrofacetColor(), ColorRGBA(0.1F, 0.2F, 0.3F, 1.0F)) << size;
		EXPECT_EQ(keptMicrofacet.GetMicrofacetSlope(), Vector2D(0.3F, 0.3F)) << size;
	}

	for (const PackedStream *stream : {&horizonStream, &longStream})
	{
		// The long stream is also read at its full length, where it must still fail because of the
		// name. The first name and the flags are valid by then, so they may not be stored until
		// the second name has been accepted. The plain horizon stream would succeed when whole, so
		// its loop stops one byte short.
		uint32 limit = (stream == &longStream) ? stream->Size() + 1 : stream->Size();
		for (uint32 size = 0; size < limit; size++)
		{
			Unpacker cut = stream->Read(size);
			keptHorizon.Unpack(cut, 0);
			EXPECT_NE(cut.GetResult(), kEngineOkay) << size;
			EXPECT_STREQ(keptHorizon.GetTextureName(), "Tex/rect") << size;
			EXPECT_EQ(keptHorizon.GetHorizonFlags(), (uint32) kHorizonExcludePointLight) << size;
			EXPECT_STREQ(keptHorizon.GetSecondTextureName(), "") << size;
		}
	}
}
