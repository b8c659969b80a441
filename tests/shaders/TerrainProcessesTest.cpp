/*
 * Checks the code, data and signatures that terrain shader processes generate, first on small
 * graphs built by hand and then on whole programs given to the driver. The processes choose their
 * code by the texture that a name loads, so the fixture writes palette textures of several tile
 * counts to disk before a test body runs. Tests add and link processes through GraphBuilder, join
 * the generated snippets with Code and look for telling pieces of text. Render options belong to
 * the shared graphics manager, so the fixture saves them in SetUp and puts them back in TearDown.
 */
#include "ShaderFixture.h"
#include "texture/TextureFile.h"
#include "shaders/TerrainProcesses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	// A 2D texture of tiles across and down, or a plain one without the palette flag for (0, 0).
	void WritePalette(const char *name, int32 across, int32 down)
	{
		TextureContent content;
		content.header = MakeHeader('2D2D', 'RGBA', 4, 4, 1);
		if (across != 0)
		{
			content.header.textureFlags = kTexturePalette;
			// Tiles across come first, then tiles down: "Tex/pal63" stores {6, 3}, which the
			// signature test below expects back as 6 | (3 << 16).
			content.chunks.push_back({'PLTS', {(uint32) across, (uint32) down}});
		}

		AddChain(content, 4, 1);
		Bytes data = TextureFileBuilder().Build({content}, false);
		// The stream creates no folders, so the folder part of name must exist by now. It closes
		// when the function returns, so the file is complete before a process asks for it.
		std::ofstream stream(std::string("Data/Test/") + name + ".tex", std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	}

	ShaderCompileState State(bool arb)
	{
		return (ShaderCompileState{kShaderAmbient, kShaderVariantNoFog, arb, nullptr, nullptr, nullptr});
	}

	std::string Code(const Process *process, bool arb, int32 *count = nullptr)
	{
		// Snippets are joined in the order generated, so a search can also match text that runs
		// from one snippet into the next.
		const char *code[kMaxProcessSnippetCount];
		int32 n = (arb) ? process->GenerateArbCode(State(true), code) : process->GenerateGlslCode(State(false), code);
		std::string text;
		for (int32 a = 0; a < n; a++)
		{
			text += code[a];
		}

		if (count)
		{
			*count = n;
		}

		return (text);
	}

	int CountText(const std::string& text, const std::string& part)
	{
		int count = 0;
		// The search resumes one character after the start of a match, so overlapping matches
		// count too: "aa" is found twice in "aaa". An empty part would match at every position.
		for (size_t position = text.find(part); position != std::string::npos; position = text.find(part, position + 1))
		{
			count++;
		}

		return (count);
	}

	class TerrainProcessesTest : public ShaderFixture
	{
		protected:

			uint32 savedOptions = 0;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(ShaderFixture::SetUp());
				WritePalette("Tex/pal33", 3, 3);
				WritePalette("Tex/pal22", 2, 2);
				WritePalette("Tex/pal63", 6, 3);
				WritePalette("Tex/pal66", 6, 6);
				WritePalette("Tex/plain", 0, 0);
				savedOptions = TheGraphicsMgr->GetRenderOptionFlags();
			}

			void TearDown(void) override
			{
				// GoogleTest calls TearDown even after SetUp failed, so the manager may not be
				// there.
				if (TheGraphicsMgr)
				{
					TheGraphicsMgr->SetRenderOptionFlags(savedOptions);
				}

				ShaderFixture::TearDown();
			}

			static int Sampler(GraphBuilder& g, Type type, const char *texture)
			{
				int sampler = g.Add(type);
				g.Get<TextureMapProcess>(sampler)->SetTextureName(texture);
				return (sampler);
			}

			static int Output(GraphBuilder& g, Type type, int input)
			{
				int output = g.Add(type);
				g.Link(input, output, 0);
				return (output);
			}

			// The terrain texture times the bumped diffuse term of its three plane normals.
			static std::function<void (GraphBuilder&)> LitTerrain(const char *texture, int normalCount)
			{
				// Both values are captured by copy because the function runs after this call has
				// returned. Only the pointer to the name is copied, so the text must live on, as a
				// string literal does. normalCount may be at most 3, the size of the array of
				// types below.
				return ([texture, normalCount](GraphBuilder& g)
				{
					int color = Sampler(g, 'TTEX', texture);
					int diffuse = g.Add('TDIF');
					const Type normal[3] = {'TNRM', 'TNM2', 'TNM3'};
					for (int a = 0; a < normalCount; a++)
					{
						g.Link(Sampler(g, normal[a], texture), diffuse, a);
					}

					int product = g.Add('MUL ');
					g.Link(color, product, 0);
					// The diffuse term has a single result component, so its x is spread over the
					// four channels before the product.
					g.Link(diffuse, product, 1, 'xxxx');
					Output(g, 'LITE', product);
				});
			}
	};
}

TEST_F(TerrainProcessesTest, CoordinatesFollowTheTextureOfTheFirstSampler)
{
	struct PaletteCase
	{
		const char		*texture;
		// 3 for an array texture and 5 for the others; the checks below also use it to tell the
		// two kinds apart.
		int32			snippetCount;
		const char		*tileMark;		// a line only the expected tile block has
	};

	// The second factor of the last line follows the tiles across, 0.33334 up to 3 and 0.16667 for
	// 6. The first pair of factors is halved only for "Tex/pal66", so "Tex/pal63" proves that both
	// directions are looked at.
	const PaletteCase kCases[] =
	{
		{"Tex/array", 3, "MOV\t\ttrc2.y, $TERA.z;"},
		{"Tex/pal33", 5, "MAD\t\ttmp2.xyz, tmp2.zzyy, 0.25, 0.03125;\nMUL\t\ttrc2.xyz, trc1, 0.33334;"},
		{"Tex/pal22", 5, "MAD\t\ttmp2.xyz, tmp2.zzyy, 0.25, 0.03125;\nMUL\t\ttrc2.xyz, trc1, 0.33334;"},
		{"Tex/plain", 5, "MAD\t\ttmp2.xyz, tmp2.zzyy, 0.25, 0.03125;\nMUL\t\ttrc2.xyz, trc1, 0.33334;"},
		{"Tex/pal63", 5, "MAD\t\ttmp2.xyz, tmp2.zzyy, 0.25, 0.03125;\nMUL\t\ttrc2.xyz, trc1, 0.16667;"},
		{"Tex/pal66", 5, "MAD\t\ttmp2.xyz, tmp2.zzyy, 0.125, 0.015625;\nMUL\t\ttrc2.xyz, trc1, 0.16667;"}
	};

	// Holds one word per case in table order, so the indices used after the loop are rows of
	// kCases: 0 is the array, 1 is 3 by 3, 3 is plain and 4 is 6 by 3.
	std::vector<uint32> signatureWord;
	for (const PaletteCase& c : kCases)
	{
		ShaderGraph graph;
		GraphBuilder g(&graph);
		int coordinates = g.Add(Process::New('TERA'));
		int sampler = Sampler(g, 'TTEX', c.texture);
		g.Link(coordinates, sampler, 4);

		// A second sampler joined later does not change what the coordinates serve.
		int other = Sampler(g, 'TNRM', (c.snippetCount == 3) ? "Tex/pal66" : "Tex/array");
		// This link must come second. The other sampler holds a texture of the opposite kind, so
		// serving it by mistake would turn 3 snippets into 5, or 5 into 3.
		g.Link(coordinates, other, 4);

		const Process *process = g.Get(coordinates);
		int32 count = 0;
		std::string arb = Code(process, true, &count);
		EXPECT_EQ(count, c.snippetCount) << c.texture;
		EXPECT_NE(arb.find(c.tileMark), std::string::npos) << c.texture << "\n" << arb;
		EXPECT_EQ(CountText(arb, "TEMP\t\ttlod;"), (c.snippetCount == 5) ? 1 : 0) << c.texture;

		std::string glsl = Code(process, false, &count);
		EXPECT_EQ(count, c.snippetCount) << c.texture;
		EXPECT_EQ(CountText(glsl, "float3 tlod"), (c.snippetCount == 5) ? 1 : 0) << c.texture;

		// The sampler's own code follows its texture kind.
		std::string sample = Code(g.Get(sampler), true);
		// The sampler reads its texture six times in either form; only the instruction text
		// differs.
		EXPECT_EQ(CountText(sample, "ARRAY2D"), (c.snippetCount == 3) ? 6 : 0) << c.texture;
		EXPECT_EQ(CountText(sample, "TXL"), (c.snippetCount == 3) ? 0 : 6) << c.texture;

		uint32 signature[64];
		int32 words = process->GenerateSignature(State(true), signature);
		// Stops the test here on an empty signature, since the next line would index before the
		// start of the buffer.
		ASSERT_GT(words, 0);
		signatureWord.push_back(signature[words - 1]);
	}

	// Array against palette, and palette values, all differ; the plain texture counts as (1, 1).
	EXPECT_EQ(signatureWord[0], 0x80000000U | 1U | (1U << 16)) << "an array texture counts as (1, 1) too";
	// Tiles across fill the low 16 bits and tiles down the bits above: 3 by 3 gives 0x00030003 and
	// 6 by 3 gives 0x00030006. Bit 31 alone separates an array, 0x80010001, from a plain texture,
	// 0x00010001.
	EXPECT_EQ(signatureWord[1], 3U | (3U << 16));
	EXPECT_EQ(signatureWord[3], 1U | (1U << 16));
	EXPECT_EQ(signatureWord[4], 6U | (3U << 16));
	EXPECT_NE(signatureWord[0], signatureWord[3]);
}

TEST_F(TerrainProcessesTest, LightingUsesThePlaneNormalsOnlyWhenAllThreeAreConnectedAndBumpsAreOn)
{
	struct LightingCase
	{
		Type		type;
		int			normalCount;
		bool		bumps;
		Type		required;
		const char	*mark;
	};

	// The T types are expected only with three normals and bumps on. Taking away one normal or the
	// option is enough to fall back to the O types.
	const LightingCase kCases[] =
	{
		{'TDIF', 3, true, 'TLDR', "tld2"},
		{'TDIF', 2, true, 'OLDR', "oldr"},
		{'TDIF', 3, false, 'OLDR', "oldr"},
		{'TSPC', 3, true, 'THDR', "thd2"},
		{'TSPC', 0, true, 'OHDR', "ohdr"}
	};

	for (const LightingCase& c : kCases)
	{
		// Both choices start from the saved flags, so nothing carries over from the case before
		// and only the terrain bit varies.
		TheGraphicsMgr->SetRenderOptionFlags((c.bumps) ? (savedOptions | kRenderOptionTerrainBumps) : (savedOptions & ~kRenderOptionTerrainBumps));

		ShaderGraph graph;
		GraphBuilder g(&graph);
		int lighting = g.Add(c.type);
		for (int a = 0; a < c.normalCount; a++)
		{
			g.Link(Sampler(g, 'TNRM', "Tex/array"), lighting, a);
		}

		const Process *process = g.Get(lighting);
		Type required[8];
		// A fatal check, because required[0] has no value unless the process wrote one entry.
		ASSERT_EQ(process->GetRequiredProcesses(State(false), required), 1);
		EXPECT_EQ(required[0], c.required) << c.normalCount;

		ProcessData data = {};
		process->GenerateProcessData(State(false), &data);
		EXPECT_TRUE(data.lateRegisterFlag);
		EXPECT_EQ(data.resultComponentCount, 1);
		// The bumped forms take no interpolant of their own; the fallback forms take one.
		EXPECT_EQ(data.interpolantCount, ((c.required == 'TLDR') || (c.required == 'THDR')) ? 0 : 1);
		EXPECT_EQ(data.inputComponentCount[3], (c.type == 'TSPC') ? 1 : 0);

		std::string code = Code(process, false);
		EXPECT_NE(code.find(c.mark), std::string::npos) << code;
		bool bumps = (c.required == 'TLDR') || (c.required == 'THDR');
		EXPECT_EQ(code.find("trip") != std::string::npos, bumps) << code;
	}

	// The specular exponent is required, the normals are not.
	TheGraphicsMgr->SetRenderOptionFlags(savedOptions);
	// This process never joins a graph, so the test has to delete it.
	Process *specular = Process::New('TSPC');
	ASSERT_NE(specular, nullptr);
	EXPECT_EQ(specular->GetPortCount(), 4);
	EXPECT_STREQ(specular->GetPortName(3), "p");
	EXPECT_EQ(specular->GetPortFlags(3), 0U);
	EXPECT_NE(specular->GetPortFlags(0) & kProcessPortOptional, 0U);
	delete specular;
}

TEST_F(TerrainProcessesTest, TerrainProgramsCompileOnTheDriverWithOneSharedCoordinateProcess)
{
	// With the option off the lighting would take its fallback form, whose code does not mention
	// trip.
	TheGraphicsMgr->SetRenderOptionFlags(savedOptions | kRenderOptionTerrainBumps);

	// The normal processes bring the coordinates that the bumped diffuse term reads.
	static const ConstVector4D parameters[kTerrainParameterCount] = {};
	// The table is static so that the pointer stays good even if a fatal check leaves the test
	// before the reset at its end.
	renderable->SetRenderParameterTable(parameters);

	for (const char *texture : {"Tex/array", "Tex/pal63"})
	{
		ShaderText text;
		ASSERT_EQ(Generate(kShaderInfiniteLight, kShaderVariantNoFog, LitTerrain(texture, 3), &text), kShaderCompileOkay) << texture;
		std::string fragment = text.fragmentText;
		// The program may be assembly or GLSL, so both spellings are added up. A total of one
		// shows that the three normal samplers share one coordinate process; a second would
		// declare the name again.
		EXPECT_EQ(CountText(fragment, "TEMP\t\ttrip;") + CountText(fragment, "float3 trip"), 1) << fragment;
		EXPECT_EQ(CountText(fragment, "trc1, trc2, trc3, trc4;"), 1) << fragment;

		// Read before compiling, so that only refusals caused by this program show as a
		// difference.
		int32 refused = ShaderCompiler::GetRefusedProgramCount();
		uint32 result = ~0U;
		ShaderData *data = Compile(kShaderInfiniteLight, kShaderVariantNoFog, LitTerrain(texture, 3), &result);
		EXPECT_EQ(result, kShaderCompileOkay) << texture << "\n" << fragment;
		EXPECT_EQ(ShaderCompiler::GetRefusedProgramCount(), refused) << texture << "\n" << fragment << "\n" << Render::GetProgramError();
		ASSERT_NE(data->GetFragmentProgram(kShaderVariantNoFog), nullptr);

		// Without the NV option a palette program cannot be assembly.
		if (!TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2))
		{
			EXPECT_FALSE(data->GetFragmentProgram(kShaderVariantNoFog)->GetProgramObject()->Assembly());
		}
	}

	renderable->SetRenderParameterTable(nullptr);
}
