#include "ShaderFixture.h"
#include "graphics/ProgramCache.h"
#include "shaders/InterpolantProcesses.h"
#include "shaders/MathProcesses.h"
#include "shaders/OutputProcesses.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/TextureProcesses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace Kz;
using namespace KzTest;

namespace
{
	typedef std::function<void (GraphBuilder&)> GraphRecipe;

	std::string TypeName(Type type)
	{
		char text[5] = {(char) (type >> 24), (char) (type >> 16), (char) (type >> 8), (char) type, 0};
		return (text);
	}

	int TextureMap(GraphBuilder& g, Type type, const char *name, int coordinates)
	{
		int map = g.Add(type);
		g.Get<TextureMapProcess>(map)->SetTextureName(name);
		g.Link(coordinates, map, 0);
		return (map);
	}

	// Two inputs into a process of the type, its result into the next.
	int Binary(GraphBuilder& g, Type type, int a, int b)
	{
		int process = g.Add(type);
		g.Link(a, process, 0);
		g.Link(b, process, 1);
		return (process);
	}

	int Output(GraphBuilder& g, Type type, int input, uint32 swizzle = 'xyzw')
	{
		int output = g.Add(type);
		g.Link(input, output, 0, swizzle);
		return (output);
	}

	struct KindCase
	{
		std::string		name;
		ShaderType		type;
		ShaderVariant	variant;
		uint32			shaderFlags;
		uint32			renderableFlags;
		GraphRecipe		build;
		RenderType		renderType = kRenderQuads;
		uint32			ambientBlend = 1;
		bool			ambientLight = true;
	};

	// Every math type, each fed by the vertex colour, a vector and a scalar as its ports need.
	void AddMathCases(std::vector<KindCase> *cases)
	{
		const Type kTypes[] =
		{
			'INV ', 'RCP ', 'RSQ ', 'SQR ', 'NRM ', 'FLR ', 'RND ', 'FRC ', 'SAT ', 'SIN ', 'COS ', 'EX2 ', 'LG2 ',
			'ADD ', 'SUB ', 'AVG ', 'MUL ', 'DIV ', 'DP3 ', 'DP4 ', 'XPD ', 'MIN ', 'MAX ', 'SLT ', 'SGE ', 'POW ', 'MAD ', 'LRP '
		};

		for (Type type : kTypes)
		{
			cases->push_back({"math " + TypeName(type), kShaderAmbient, kShaderVariantNoFog, 0, 0, [type](GraphBuilder& g)
			{
				int inputs[3] = {g.Add('VCOL'), g.Add('VCTR'), g.Scalar(2.0F)};
				g.Get<VectorProcess>(inputs[1])->SetValue(Vector4D(0.5F, 0.25F, 0.75F, 1.0F));
				int process = g.Add(type);
				int portCount = g.Get(process)->GetPortCount();
				for (int port = 0; port < portCount; port++)
				{
					g.Link(inputs[port], process, port);
				}

				Output(g, 'AMBT', process);
			}});
		}

		// Literal colours and vectors read as one component by a scalar instruction.
		cases->push_back({"literals in scalar instructions", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
		{
			int vector = g.Add('VCTR');
			g.Get<VectorProcess>(vector)->SetValue(Vector4D(2.0F, 2.0F, 2.0F, 2.0F));
			Output(g, 'AMBT', Binary(g, 'POW ', Output(g, 'RCP ', g.Color(0.5F, 0.5F, 0.5F)), vector));
		}});

		// An absolute value feeding a product, and the fragment position's fraction.
		cases->push_back({"absolute value and fragment position", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
		{
			int color = g.Add('VCOL');
			int absolute = g.Add('ABS ');
			g.Link(color, absolute, 0, 'xyzw', true);
			int position = g.Add(new FragmentPositionProcess);
			int fraction = g.Add('FRC ');
			g.Link(position, fraction, 0, 'xyxy');
			Output(g, 'AMBT', Binary(g, 'MUL ', absolute, fraction));
		}});
	}

	std::vector<KindCase> MakeKindCases(void)
	{
		std::vector<KindCase> cases =
		{
			{"constant colour and alpha, a section dropped", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Color(1.0F, 0.5F, 0.25F));
				Output(g, 'ALFA', g.Scalar(0.5F));
				g.Add(new SectionProcess);
			}},
			{"parameter constants", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int vector = g.Add('VCTR');
				g.Get<ConstantProcess>(vector)->SetParameterSlot(1);
				Output(g, 'AMBT', Binary(g, 'MUL ', g.Color(1.0F, 0.5F, 0.25F, 1.0F, 0), vector));
				Output(g, 'ALFA', g.Scalar(0.5F, 2));
			}},
			{"texture maps, normal maps and merges", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				int texture = TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0'));
				int normal = TextureMap(g, 'NRMM', "Tex/brick", g.Add('TEX1'));
				int scalar = g.Scalar(0.5F);
				int merge2 = Binary(g, 'MRG2', scalar, color);
				int merge3 = g.Add('MRG3');
				int merge4 = g.Add('MRG4');
				for (int port = 0; port < 4; port++)
				{
					if (port < 3)
					{
						g.Link(color, merge3, port, 'zzzz');
					}

					g.Link((port & 1) ? scalar : texture, merge4, port);
				}

				int sum = Binary(g, 'ADD ', merge2, merge3);
				Output(g, 'AMBT', Binary(g, 'MUL ', Binary(g, 'MUL ', sum, merge4), normal));
			}},
			{"cube map at raw coordinates", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', TextureMap(g, 'TEXM', "Tex/cube", g.Add('RTEX')));
			}},
			{"object frame interpolants", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int sum = Binary(g, 'ADD ', g.Add('NRML'), g.Add('TANG'));
				sum = Binary(g, 'ADD ', sum, g.Add('BTNG'));
				sum = Binary(g, 'ADD ', sum, g.Add('WNRM'));
				sum = Binary(g, 'ADD ', sum, g.Add('WTAN'));
				Output(g, 'AMBT', Binary(g, 'ADD ', sum, g.Add('WBTN')));
			}},
			{"normalized frame from signed tangents", kShaderAmbient, kShaderVariantNoFog, 0, kRenderableNormalizeNormal, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', Binary(g, 'ADD ', g.Add('TANG'), g.Add('BTNG')));
			}},
			{"normalized frame with a generated tangent", kShaderAmbient, kShaderVariantNoFog, 0, kRenderableNormalizeNormal | kRenderableGenerateTangent, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Add('BTNG'));
			}},
			{"tangent-space directions", kShaderInfiniteLight, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int normal = g.Add('NRML');
				int specular = Binary(g, 'DP3 ', normal, g.Add('HDIR'));
				int diffuse = Binary(g, 'DP3 ', normal, g.Add('LDIR'));
				int view = Binary(g, 'DP3 ', normal, g.Add('VDIR'));
				int sum = Binary(g, 'ADD ', Binary(g, 'ADD ', specular, diffuse), view);
				Output(g, 'LITE', Binary(g, 'MUL ', sum, g.Color(1.0F, 0.5F, 0.25F)));
			}},
			{"object-space directions", kShaderPointLight, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int halfway = g.Add('OHDR');
				int sum = Binary(g, 'ADD ', Binary(g, 'DP3 ', halfway, g.Add('OLDR')), Binary(g, 'DP3 ', halfway, g.Add('OVDR')));
				Output(g, 'LITE', Binary(g, 'MUL ', sum, g.Add('VCOL')));
			}},
			{"terrain directions", kShaderInfiniteLight, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'LITE', Binary(g, 'ADD ', g.Add('THDR'), g.Add('VCOL')));
			}},
			{"four additive outputs", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int color = g.Color(0.25F, 0.5F, 0.75F);
				int normal = g.Add('NRML');
				Output(g, 'AMBT', color);
				Output(g, 'EMIS', g.Add('VCOL'));
				int environment = Output(g, 'ENVR', color);
				g.Get<EnvironmentOutputProcess>(environment)->SetTextureName("Tex/cube");
				g.Link(normal, environment, 1);
				Output(g, 'REFL', color);
				g.Link(normal, Output(g, 'REFR', color), 1);
				Output(g, 'ALFA', color, 'wwww');
			}},
			{"three additive outputs", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int color = g.Color(0.25F, 0.5F, 0.75F);
				Output(g, 'AMBT', color);
				g.Link(g.Add('NRML'), Output(g, 'REFL', color), 1);
				Output(g, 'REFR', color);
				int environment = Output(g, 'ENVR', color);
				g.Get<EnvironmentOutputProcess>(environment)->SetTextureName("Tex/cube");
			}},
			{"glow", kShaderAmbient, kShaderVariantNoFog, kShaderFlagGlow, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				Output(g, 'AMBT', color);
				Output(g, 'GLOW', color, 'wwww');
				Output(g, 'ALFA', color, 'wwww');
			}},
			{"alpha test in a colour pass", kShaderAmbient, kShaderVariantNoFog, kShaderFlagAlphaTest, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				Output(g, 'AMBT', color);
				Output(g, 'ATST', color, 'wwww');
			}},
			{"gradient ambient", kShaderGradientAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Add('VCOL'));
			}},
			{"volume ambient", kShaderVolumeAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Add('VCOL'));
			}},
			{"infinite light with bloom", kShaderInfiniteLight, kShaderVariantNoFog, kShaderFlagBloom, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				Output(g, 'LITE', color);
				Output(g, 'BLOM', color, 'xxxx');
			}},
			{"shadowed light with bloom", kShaderDepthLight, kShaderVariantNoFog, kShaderFlagBloom, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				Output(g, 'LITE', color);
				Output(g, 'BLOM', color, 'xxxx');
			}},
			{"point light with alpha test", kShaderPointLight, kShaderVariantNoFog, kShaderFlagAlphaTest, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				Output(g, 'LITE', color);
				Output(g, 'ATST', color, 'wwww');
			}},
			{"cube light", kShaderCubeLight, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'LITE', g.Add('VCOL'));
			}},
			{"spot light", kShaderSpotLight, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'LITE', g.Add('VCOL'));
			}},
			{"shadow-map caster", kShaderShadowCaster, kShaderVariantNoFog, kShaderFlagAlphaTest, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				Output(g, 'AMBT', color);
				Output(g, 'ATST', color, 'wwww');
			}},
			{"constant fog", kShaderAmbient, kShaderVariantConstantFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Add('VCOL'));
			}},
			{"linear fog on a blended surface", kShaderAmbient, kShaderVariantLinearFog, 0, kRenderableAlphaFinal, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Add('VCOL'));
			}},
			{"fog at infinity", kShaderAmbient, kShaderVariantLinearFog, 0, kRenderableInfinite, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Add('VCOL'));
			}},
			{"fogged light", kShaderInfiniteLight, kShaderVariantConstantFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'LITE', g.Add('VCOL'));
			}},
			{"point sprites", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0')));
			}, kRenderPoints}
		};

		// An additive ambient pass fades to black in fog; without ambient light the output is its input.
		KindCase additive = {"fog on an additive surface", kShaderAmbient, kShaderVariantConstantFog, 0, 0, [](GraphBuilder& g)
		{
			Output(g, 'AMBT', g.Add('VCOL'));
		}};

		additive.ambientBlend = 0x11;
		cases.push_back(additive);

		KindCase dark = {"no ambient light", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
		{
			int color = g.Add('VCOL');
			Output(g, 'AMBT', color);
			Output(g, 'EMIS', color);
		}};

		dark.ambientLight = false;
		cases.push_back(dark);

		AddMathCases(&cases);
		return (cases);
	}

	// Every kind the compiler can be handed or makes itself; the section is dropped by design.
	const Type kEveryKind[] =
	{
		'SCLR', 'VCTR', 'COLR', 'TEXM', 'NRMM', 'MRG2', 'MRG3', 'MRG4', 'VCOL', 'FPOS',
		'TEX0', 'TEX1', 'RTEX', 'NRML', 'TANG', 'BTNG', 'WNRM', 'WTAN', 'WBTN',
		'LDIR', 'VDIR', 'HDIR', 'OLDR', 'OVDR', 'OHDR', 'TLDR', 'THDR',
		'ABS ', 'INV ', 'RCP ', 'RSQ ', 'SQR ', 'NRM ', 'FLR ', 'RND ', 'FRC ', 'SAT ', 'SIN ', 'COS ', 'EX2 ', 'LG2 ',
		'ADD ', 'SUB ', 'AVG ', 'MUL ', 'DIV ', 'DP3 ', 'DP4 ', 'XPD ', 'MIN ', 'MAX ', 'SLT ', 'SGE ', 'POW ', 'MAD ', 'LRP ',
		'AMBT', 'ALFA', 'EMIS', 'REFL', 'REFR', 'ENVR', 'GLOW', 'LITE', 'BLOM', 'ATST', 'ADDO', 'CFOG', 'LFOG', 'AMBF', 'LITF', 'ALPF'
	};

	class ShaderCompilerTest : public ShaderFixture
	{
		protected:

			void Prepare(const KindCase& c)
			{
				renderable->SetRenderType(c.renderType);
				renderable->SetRenderableFlags(c.renderableFlags);
				renderable->SetAmbientBlendState(c.ambientBlend);
				renderable->SetAmbientEnvironment((c.ambientLight) ? &environment : &Renderable::nullAmbientEnvironment);
				renderable->GetFirstRenderSegment()->SetSegmentFlags(c.shaderFlags);
			}
	};
}

TEST_F(ShaderCompilerTest, EveryProcessKindCompilesOnTheDriverInBothLanguages)
{
	std::set<Type> emitted;
	for (const KindCase& c : MakeKindCases())
	{
		Prepare(c);

		ShaderText text;
		ASSERT_EQ(Generate(c.type, c.variant, c.build, &text), kShaderCompileOkay) << c.name;
		emitted.insert(text.processType, text.processType + text.processCount);

		for (bool glsl : {false, true})
		{
			ShaderCompiler::SetForceGlsl(glsl);
			ShaderText shown;
			Generate(c.type, c.variant, c.build, &shown);
			std::string context = c.name + ((glsl) ? " (GLSL)\n" : " (ARB)\n") + shown.fragmentText + "\n" + shown.vertexText;

			int32 refused = ShaderCompiler::GetRefusedProgramCount();
			uint32 result = ~0U;
			ShaderData *data = Compile(c.type, c.variant, c.build, &result);
			EXPECT_EQ(result, kShaderCompileOkay) << context;
			EXPECT_EQ(ShaderCompiler::GetRefusedProgramCount(), refused) << context << "\n" << Render::GetProgramError();

			FragmentProgram *fragmentProgram = data->GetFragmentProgram(c.variant);
			ASSERT_NE(fragmentProgram, nullptr) << context;
			ASSERT_NE(data->GetVertexProgram(c.variant), nullptr) << context;
			EXPECT_EQ(fragmentProgram->GetProgramObject()->Assembly(), !glsl) << context;
			delete data;
		}
	}

	for (Type type : kEveryKind)
	{
		EXPECT_EQ(emitted.count(type), 1U) << TypeName(type) << " never reached a program";
	}

	EXPECT_EQ(emitted.count(kProcessSection), 0U);
}
