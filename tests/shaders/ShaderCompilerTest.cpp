/*
 * Builds small shader graphs process by process and checks what the compiler makes of them: result
 * codes, generated texts, signatures, cached programs and bound callbacks. A test wraps its graph
 * in a recipe and hands it to Generate, which fills a ShaderText, or to Compile, which returns
 * shader data holding programs. Both work against the fixture's renderable unless another is
 * passed. Renderable settings, segment flags, capability rows and the GLSL switch are shared state
 * that shapes the output, so a test sets them before it generates. The anonymous namespaces hold
 * the graph helpers and the case tables that the tests loop over.
 */
#include "ShaderFixture.h"
#include "core/Variables.h"
#include "graphics/DisplayFixture.h"
#include "graphics/Material.h"
#include "graphics/VertexTransform.h"
#include "world/Node.h"
#include "graphics/ProgramCache.h"
#include "shaders/InterpolantProcesses.h"
#include "shaders/MathProcesses.h"
#include "shaders/OutputProcesses.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/TextureProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Kept as a function rather than a finished graph because one case is built several times: the
	// driver test below runs the same recipe through Generate and Compile for each language.
	typedef std::function<void (GraphBuilder&)> GraphRecipe;

	// Unpacks a four-character code from its top byte down, so 'MUL ' gives "MUL " with the
	// padding space kept. The fifth element is the terminating zero.
	std::string TypeName(Type type)
	{
		char text[5] = {(char) (type >> 24), (char) (type >> 16), (char) (type >> 8), (char) type, 0};
		return (text);
	}

	// Takes the index of the process that supplies the coordinates and returns the map's own
	// index, so calls can be nested inside Binary or Output. It serves both 'TEXM' and 'NRMM'.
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
		// Port order matters for types that do not commute: a is the left operand, so 'DIV ' with
		// the vertex colour and 2.0 divides the colour by two.
		int process = g.Add(type);
		g.Link(a, process, 0);
		g.Link(b, process, 1);
		return (process);
	}

	// Links one input to port 0 of a new process of whatever type is given, so it also builds
	// unary steps such as 'RCP ' or 'SAT '. Further ports stay open, and callers link port 1
	// afterwards where they need it. Alpha outputs pass a swizzle such as 'wwww' to take a single
	// component.
	int Output(GraphBuilder& g, Type type, int input, uint32 swizzle = 'xyzw')
	{
		int output = g.Add(type);
		g.Link(input, output, 0, swizzle);
		return (output);
	}

	// One graph together with the state it is compiled under. The members after the recipe have
	// defaults, so a table entry can stop at the recipe and a special case can change one member
	// later.
	struct KindCase
	{
		std::string		name;
		ShaderType		type;
		ShaderVariant	variant;
		// These go to the render segment, while renderableFlags go to the renderable as a whole;
		// Prepare keeps the two apart.
		uint32			shaderFlags;
		uint32			renderableFlags;
		GraphRecipe		build;
		RenderType		renderType = kRenderQuads;
		uint32			ambientBlend = 1;
		// False swaps the fixture's environment for the renderable's shared null environment.
		bool			ambientLight = true;
		// Reverses the expectation for the unforced pass: the program must not be assembly there
		// either.
		bool			glslOnly = false;		// a process the assembly here cannot write
	};

	// Every math type, each fed by the vertex colour, a vector and a scalar as its ports need.
	void AddMathCases(std::vector<KindCase> *cases)
	{
		// Three-letter names need the trailing space, since the code is all four characters. 'ABS
		// ' is not in this list and has a case of its own further down.
		const Type kTypes[] =
		{
			'INV ', 'RCP ', 'RSQ ', 'SQR ', 'NRM ', 'FLR ', 'RND ', 'FRC ', 'SAT ', 'SIN ', 'COS ', 'EX2 ', 'LG2 ',
			'ADD ', 'SUB ', 'AVG ', 'MUL ', 'DIV ', 'DP3 ', 'DP4 ', 'XPD ', 'MIN ', 'MAX ', 'SLT ', 'SGE ', 'POW ', 'MAD ', 'LRP '
		};

		for (Type type : kTypes)
		{
			// The type is captured by value because the recipe runs long after this loop variable
			// is gone.
			cases->push_back({"math " + TypeName(type), kShaderAmbient, kShaderVariantNoFog, 0, 0, [type](GraphBuilder& g)
			{
				// Port n is fed by input n: a one-port type reads just the colour, a two-port type
				// adds the vector and a three-port type also takes the scalar. Inputs left over
				// reach no output and are pruned. A type with more than three ports would read
				// past this array.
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
			// The colour goes through the reciprocal into port 0 of the power and the vector
			// becomes its exponent, so both literals end up as operands of scalar instructions.
			Output(g, 'AMBT', Binary(g, 'POW ', Output(g, 'RCP ', g.Color(0.5F, 0.5F, 0.5F)), vector));
		}});

		// An absolute value feeding a product, and the fragment position's fraction.
		cases->push_back({"absolute value and fragment position", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
		{
			int color = g.Add('VCOL');
			int absolute = g.Add('ABS ');
			g.Link(color, absolute, 0, 'xyzw', true);
			// Handed over as an object instead of a type code. No recipe names 'FPOS', although
			// kEveryKind expects it to be emitted.
			int position = g.Add(new FragmentPositionProcess);
			int fraction = g.Add('FRC ');
			// The swizzle repeats x and y, so the product below has four components to read from a
			// two-component position.
			g.Link(position, fraction, 0, 'xyxy');
			Output(g, 'AMBT', Binary(g, 'MUL ', absolute, fraction));
		}});
	}

	// Returns the whole table by value. The recipes hold no references to locals, so they can run
	// after this function has returned. Together the cases have to emit each kind in kEveryKind,
	// which means a new process kind needs an entry there and a graph here.
	std::vector<KindCase> MakeKindCases(void)
	{
		// Shared by the infinite and the shadowed light; each case stores its own copy.
		auto lightAndBloom = [](GraphBuilder& g)
		{
			int color = g.Add('VCOL');
			Output(g, 'LITE', color);
			Output(g, 'BLOM', color, 'xxxx');
		};

		std::vector<KindCase> cases =
		{
			{"constant colour and alpha, a section dropped", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Color(1.0F, 0.5F, 0.25F));
				Output(g, 'ALFA', g.Scalar(0.5F));
				// Linked to nothing. The driver test ends by checking that no section was ever
				// emitted.
				g.Add(new SectionProcess);
			}},
			{"parameter constants", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int vector = g.Add('VCTR');
				// The three constants use different slots: 1 for this vector, 0 for the colour and
				// 2 for the scalar, so none of them shares a parameter with another.
				g.Get<ConstantProcess>(vector)->SetParameterSlot(1);
				Output(g, 'AMBT', Binary(g, 'MUL ', g.Color(1.0F, 0.5F, 0.25F, 1.0F, 0), vector));
				Output(g, 'ALFA', g.Scalar(0.5F, 2));
			}},
			{"texture maps, normal maps and merges", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				int color = g.Add('VCOL');
				// One texture name is used by a colour map and a normal map at two coordinate
				// sets, so the graph holds two map kinds over the same file.
				int texture = TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0'));
				int normal = TextureMap(g, 'NRMM', "Tex/brick", g.Add('TEX1'));
				int scalar = g.Scalar(0.5F);
				int merge2 = Binary(g, 'MRG2', scalar, color);
				int merge3 = g.Add('MRG3');
				int merge4 = g.Add('MRG4');
				// One loop fills both merges. The three-port merge takes the colour's z in ports 0
				// to 2; the four-port merge takes the texture in ports 0 and 2 and the scalar in
				// ports 1 and 3.
				for (int port = 0; port < 4; port++)
				{
					if (port < 3)
					{
						g.Link(color, merge3, port, 'zzzz');
					}

					g.Link((port & 1) ? scalar : texture, merge4, port);
				}

				int sum = Binary(g, 'ADD ', merge2, merge3);
				// Everything is multiplied into one output on purpose of reach: a map or merge
				// that led nowhere would be pruned and never come to the driver.
				Output(g, 'AMBT', Binary(g, 'MUL ', Binary(g, 'MUL ', sum, merge4), normal));
			}},
			{"cube map at raw coordinates", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', TextureMap(g, 'TEXM', "Tex/cube", g.Add('RTEX')));
			}},
			{"object frame interpolants", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				// The running sum draws all six frame vectors into one output. These six fit the
				// coordinate sets by themselves; the test for running out adds an environment
				// output to the same six.
				int sum = Binary(g, 'ADD ', g.Add('NRML'), g.Add('TANG'));
				sum = Binary(g, 'ADD ', sum, g.Add('BTNG'));
				sum = Binary(g, 'ADD ', sum, g.Add('WNRM'));
				sum = Binary(g, 'ADD ', sum, g.Add('WTAN'));
				Output(g, 'AMBT', Binary(g, 'ADD ', sum, g.Add('WBTN')));
			}},
			{"normalized frame from signed tangents", kShaderAmbient, kShaderVariantNoFog, 0, kRenderableNormalizeNormal, [](GraphBuilder& g)
			{
				// The graph is plain here; the renderable's flag is what matters, since it changes
				// the prologue of the vertex program that supplies these vectors.
				Output(g, 'AMBT', Binary(g, 'ADD ', g.Add('TANG'), g.Add('BTNG')));
			}},
			{"normalized frame with a generated tangent", kShaderAmbient, kShaderVariantNoFog, 0, kRenderableNormalizeNormal | kRenderableGenerateTangent, [](GraphBuilder& g)
			{
				Output(g, 'AMBT', g.Add('BTNG'));
			}},
			{"tangent-space directions", kShaderInfiniteLight, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				// One normal process feeds all three dot products, so a single interpolant serves
				// the halfway, light and view directions.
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
				// No recipe adds 'TLDR', yet kEveryKind requires it, so it has to come from the
				// compiler itself when it works out the terrain halfway direction.
				Output(g, 'LITE', Binary(g, 'ADD ', g.Add('THDR'), g.Add('VCOL')));
			}},
			{"four additive outputs", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
			{
				// Beside ambient come emission, environment, reflection and refraction.
				// Environment and refraction have a normal linked to port 1 while reflection
				// leaves it open. The next case turns this round, so each of the three is compiled
				// both with and without its normal.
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
				// Glow and alpha are both present, but with the glow flag set the compiler keeps
				// glow and drops alpha, as ShaderFlagsChooseTheAlphaOutput checks.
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
			{"infinite light with bloom", kShaderInfiniteLight, kShaderVariantNoFog, kShaderFlagBloom, 0, lightAndBloom},
			{"shadowed light with bloom", kShaderDepthLight, kShaderVariantNoFog, kShaderFlagBloom, 0, lightAndBloom},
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
				// The same graph as on an ordinary surface, but with kRenderPoints as the render
				// type. The coordinates then come from the sprite and not from a vertex array.
				Output(g, 'AMBT', TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0')));
			}, kRenderPoints}
		};

		// An additive ambient pass fades to black in fog; without ambient light the output is its input.
		KindCase additive = {"fog on an additive surface", kShaderAmbient, kShaderVariantConstantFog, 0, 0, [](GraphBuilder& g)
		{
			Output(g, 'AMBT', g.Add('VCOL'));
		}};

		// Set by name because the render type comes before it in the struct and would otherwise
		// have to be spelled out.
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

		// Array textures need NVIDIA's assembly; elsewhere the program is GLSL.
		KindCase array = {"array texture", kShaderAmbient, kShaderVariantNoFog, 0, 0, [](GraphBuilder& g)
		{
			// The normal serves as coordinates because an array texture needs a third component to
			// choose its layer.
			Output(g, 'AMBT', TextureMap(g, 'TEXM', "Tex/array", g.Add('NRML')));
		}};

		array.glslOnly = true;
		cases.push_back(array);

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

	// Adds one step to the shared fixture: moving a KindCase onto the fixture's renderable and its
	// first segment.
	class ShaderCompilerTest : public ShaderFixture
	{
		protected:

			// Writes each setting anew, defaults included, because the renderable is shared by all
			// cases of a test and would otherwise carry flags from one case into the next. It must
			// run before Generate or Compile.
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

// Each case is generated once to collect the kinds it emits, then compiled in assembly and in
// GLSL. The collected kinds are compared with kEveryKind after the loop, so coverage is judged
// over all cases together.
TEST_F(ShaderCompilerTest, EveryProcessKindCompilesOnTheDriverInBothLanguages)
{
	std::set<Type> emitted;
	for (const KindCase& c : MakeKindCases())
	{
		Prepare(c);

		ShaderText text;
		ASSERT_EQ(Generate(c.type, c.variant, c.build, &text), kShaderCompileOkay) << c.name;
		// The kinds are an array with a count, so the pair of pointers inserts just the filled
		// part; the set drops repeats.
		emitted.insert(text.processType, text.processType + text.processCount);

		for (bool glsl : {false, true})
		{
			ShaderCompiler::SetForceGlsl(glsl);
			ShaderText shown;
			// Generated again after the language switch, so that a failure message shows the
			// source in the language being tested.
			Generate(c.type, c.variant, c.build, &shown);
			std::string context = c.name + ((glsl) ? " (GLSL)\n" : " (ARB)\n") + shown.fragmentText + "\n" + shown.vertexText;

			// The result code alone cannot show a refusal, because a refused program is replaced
			// by the fallback and still reports kShaderCompileOkay. An unchanged count is what
			// proves that the driver took the program.
			int32 refused = ShaderCompiler::GetRefusedProgramCount();
			// Starts with all bits set, so a Compile that never wrote its result could not pass
			// for success.
			uint32 result = ~0U;
			ShaderData *data = Compile(c.type, c.variant, c.build, &result);
			EXPECT_EQ(result, kShaderCompileOkay) << context;
			EXPECT_EQ(ShaderCompiler::GetRefusedProgramCount(), refused) << context << "\n" << Render::GetProgramError();

			FragmentProgram *fragmentProgram = data->GetFragmentProgram(c.variant);
			ASSERT_NE(fragmentProgram, nullptr) << context;
			ASSERT_NE(data->GetVertexProgram(c.variant), nullptr) << context;
			// Assembly is expected in one situation: GLSL is not forced and the case can be
			// written in assembly. The array texture therefore expects false in both passes.
			EXPECT_EQ(fragmentProgram->GetProgramObject()->Assembly(), (!glsl) && (!c.glslOnly)) << context;
			// Gives up this pass's hold on its programs before the other language is compiled for
			// the same segment.
			delete data;
		}
	}

	for (Type type : kEveryKind)
	{
		EXPECT_EQ(emitted.count(type), 1U) << TypeName(type) << " never reached a program";
	}

	// The first case did put a section into its graph, so this zero shows that it was dropped and
	// not merely absent.
	EXPECT_EQ(emitted.count(kProcessSection), 0U);
}

namespace
{
	// A graph whose exact texts are stored on disk. All of them are ambient shaders, so the case
	// carries a variant but no shader type.
	struct GoldenCase
	{
		// Also the stem of the file name: "constant" is stored as constant.arb.txt and
		// constant.glsl.txt.
		const char		*name;
		ShaderVariant	variant;
		GraphRecipe		build;
	};

	// A file that cannot be opened gives an empty string, so a missing golden text appears as a
	// failed comparison. Binary mode keeps line ends as they are on disk.
	std::string ReadFile(const std::string& path)
	{
		std::ifstream stream(path, std::ios::binary);
		std::stringstream text;
		text << stream.rdbuf();
		return (text.str());
	}
}

// The texts of a few small graphs as they are generated today, without the extensions that change them; a
// change in generation shows as a difference. KZ_UPDATE_GOLDEN=1 writes the files anew.
TEST_F(ShaderCompilerTest, SmallGraphsGenerateTheirGoldenTexts)
{
	for (int32 row : {kExtensionFragmentProgram2, kExtensionGpuProgram4, kExtensionGpuShader4})
	{
		// These rows change the instructions that are written. Clearing them makes the texts the
		// same whatever the driver offers.
		Capabilities().extensionFlags[row] = 0;
	}

	// Used under three variants, so the three pairs of files differ by what fog adds.
	auto constantColor = [](GraphBuilder& g)
	{
		int color = g.Color(1.0F, 0.5F, 0.25F);
		Output(g, 'AMBT', color);
		// Takes the fourth component by its colour letter, where other recipes write 'wwww'.
		Output(g, 'ALFA', color, 'aaaa');
	};

	const GoldenCase cases[] =
	{
		{"constant", kShaderVariantNoFog, constantColor},
		{"constant-fog", kShaderVariantConstantFog, constantColor},
		{"constant-linear-fog", kShaderVariantLinearFog, constantColor},
		{"texture-times-color", kShaderVariantNoFog, [](GraphBuilder& g)
		{
			Output(g, 'AMBT', Binary(g, 'MUL ', TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0')), g.Add('VCOL')));
		}},
		{"math-chain", kShaderVariantNoFog, [](GraphBuilder& g)
		{
			int color = g.Add('VCOL');
			// Scales the colour by a half and adds a quarter, so a component of 1.0 becomes 0.75
			// before it is saturated and normalised.
			int sum = Binary(g, 'ADD ', Binary(g, 'MUL ', color, g.Color(0.5F, 0.5F, 0.5F)), g.Scalar(0.25F));
			Output(g, 'AMBT', Output(g, 'NRM ', Output(g, 'SAT ', sum)));
			int vector = g.Add('VCTR');
			g.Get<ConstantProcess>(vector)->SetParameterSlot(0);
			// Adds a parameter constant and a dot product for alpha, so this small graph mixes
			// literals, a parameter and a scalar result.
			Output(g, 'ALFA', Binary(g, 'DP4 ', color, vector));
		}}
	};

	// Only the presence of the variable counts; setting it to 0 also rewrites the files.
	bool update = (getenv("KZ_UPDATE_GOLDEN") != nullptr);
	for (const GoldenCase& c : cases)
	{
		for (bool glsl : {false, true})
		{
			ShaderCompiler::SetForceGlsl(glsl);
			ShaderText text;
			ASSERT_EQ(Generate(kShaderAmbient, c.variant, c.build, &text), kShaderCompileOkay) << c.name;

			// Both programs go into one file with a dashed line between them, so a change in
			// either shows in the same comparison.
			std::string generated = std::string(text.fragmentText) + "\n----\n" + text.vertexText + "\n";
			std::string path = std::string(KZ_GOLDEN_FOLDER) + "/" + c.name + ((glsl) ? ".glsl.txt" : ".arb.txt");
			if (update)
			{
				// The temporary stream closes at the end of this statement, so the text is on disk
				// before the comparison below reads it back.
				std::ofstream(path, std::ios::binary) << generated;
			}

			EXPECT_EQ(generated, ReadFile(path)) << path;
		}
	}
}

namespace
{
	// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
	// "aaa". No match gives zero.
	int CountText(const std::string& text, const std::string& part)
	{
		int count = 0;
		for (size_t position = text.find(part); position != std::string::npos; position = text.find(part, position + 1))
		{
			count++;
		}

		return (count);
	}

	// Reduces the emitted processes to their kinds, losing order and repeats; a test that cares
	// about how often something occurs counts in the text instead.
	std::set<Type> Emitted(const ShaderText& text)
	{
		return (std::set<Type>(text.processType, text.processType + text.processCount));
	}
}

// Expects one result code for two different faults in a graph, an open required port and a cycle,
// and then shows that an open optional port is no fault.
TEST_F(ShaderCompilerTest, MissingInputsAndCyclesAreRefusedBeforeAnythingIsWritten)
{
	// A required port left open fails even where the process would have been pruned.
	ShaderText text;
	EXPECT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		Output(g, 'AMBT', g.Add('VCOL'));
		// Port 1 is never linked, and nothing reads this product either.
		int lonely = g.Add('MUL ');
		g.Link(g.Add('VCOL'), lonely, 0);
	}, &text), kShaderCompileUnconnectedInput);

	EXPECT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		// The two sums feed each other while all four of their ports are linked, so the refusal
		// can come only from the cycle and not from a gap.
		int a = g.Add('ADD ');
		int b = g.Add('ADD ');
		int color = g.Add('VCOL');
		g.Link(color, a, 0);
		g.Link(b, a, 1);
		g.Link(color, b, 0);
		g.Link(a, b, 1);
		Output(g, 'AMBT', a);
	}, &text), kShaderCompileUnconnectedInput);

	// Optional ports may stay open.
	EXPECT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		Output(g, 'AMBT', g.Add('VCOL'));
		// Has no input at all and the graph still compiles.
		g.Add('ALFA');
	}, &text), kShaderCompileOkay);
}

TEST_F(ShaderCompilerTest, OnlyWhatReachesAnOutputIsEmittedAndSigned)
{
	ShaderText text;
	ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		int color = g.Add('VCOL');
		Output(g, 'AMBT', color);
		// Reads a live colour, but nothing reads its result. The subtraction and its scalar must
		// therefore vanish from the text and the signature alike.
		Binary(g, 'SUB ', color, g.Scalar(0.75F));
	}, &text), kShaderCompileOkay);

	EXPECT_EQ(Emitted(text), std::set<Type>({'VCOL', 'AMBT'}));
	EXPECT_EQ(CountText(text.fragmentText, "SUB"), 0);
	const uint32 *signature = text.signature;
	// Word 0 holds the number of words after it, hence the one added to the end of the range. Here
	// it is 4, for five words in all, with the two surviving kinds directly behind it and no trace
	// of the subtraction.
	EXPECT_EQ(std::vector<uint32>(signature, signature + signature[0] + 1), std::vector<uint32>({4, 'VCOL', 'AMBT', 0 << 24 | 0, 0}));
}

// Both graphs hold two separate map processes on one coordinate process. With equal texture names
// they collapse into one read; with different names both reads stay.
TEST_F(ShaderCompilerTest, SameTextureAtSameCoordinatesIsReadOnce)
{
	struct MergeCase
	{
		const char		*second;
		int				reads;
	};

	const MergeCase cases[] = {{"Tex/brick", 1}, {"Tex/cube", 2}};
	for (const MergeCase& c : cases)
	{
		ShaderText text;
		ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [&c](GraphBuilder& g)
		{
			int coordinates = g.Add('TEX0');
			int first = TextureMap(g, 'TEXM', "Tex/brick", coordinates);
			Output(g, 'AMBT', Binary(g, 'MUL ', first, TextureMap(g, 'TEXM', c.second, coordinates)));
		}, &text), kShaderCompileOkay);

		// The tabs tie the match to the instruction itself, so other uses of the letters are not
		// counted.
		EXPECT_EQ(CountText(text.fragmentText, "TEX\t\t"), c.reads) << c.second;
	}
}

// The graph offers glow and alpha test each time and plain alpha in some cases, and exactly one of
// the three may survive.
TEST_F(ShaderCompilerTest, ShaderFlagsChooseTheAlphaOutput)
{
	struct AlphaCase
	{
		uint32		flags;
		bool		withAlpha;
		Type		kept;
	};

	// With both flags set, plain alpha wins if it is there and alpha test if it is not. With the
	// glow flag alone glow wins over alpha, and without flags alpha is kept.
	const AlphaCase cases[] =
	{
		{kShaderFlagAlphaTest | kShaderFlagGlow, true, 'ALFA'}, {kShaderFlagAlphaTest | kShaderFlagGlow, false, 'ATST'},
		{kShaderFlagGlow, true, 'GLOW'}, {0, true, 'ALFA'}
	};

	for (const AlphaCase& c : cases)
	{
		renderable->GetFirstRenderSegment()->SetSegmentFlags(c.flags);
		ShaderText text;
		ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [&c](GraphBuilder& g)
		{
			int color = g.Add('VCOL');
			Output(g, 'AMBT', color);
			Output(g, 'GLOW', color, 'wwww');
			Output(g, 'ATST', color, 'wwww');
			if (c.withAlpha)
			{
				Output(g, 'ALFA', color, 'wwww');
			}
		}, &text), kShaderCompileOkay);

		std::set<Type> emitted = Emitted(text);
		// All three kinds are checked, so a second alpha output that slipped through fails as
		// surely as a missing one.
		for (Type alpha : {'ALFA', 'ATST', 'GLOW'})
		{
			EXPECT_EQ(emitted.count(alpha), (alpha == c.kept) ? 1U : 0U) << c.flags << " " << TypeName(alpha);
		}
	}
}

TEST_F(ShaderCompilerTest, DerivedDirectionsAreAddedOnceEach)
{
	ShaderText text;
	ASSERT_EQ(Generate(kShaderInfiniteLight, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		// The graph asks for the halfway direction once and the view direction twice, and never
		// for the light direction. The halfway direction needs the other two, so the compiler must
		// add the light direction itself and reuse the view direction.
		int normal = g.Add('NRML');
		int sum = Binary(g, 'ADD ', Binary(g, 'DP3 ', normal, g.Add('HDIR')), Binary(g, 'DP3 ', normal, g.Add('VDIR')));
		Output(g, 'LITE', Binary(g, 'ADD ', sum, Binary(g, 'DP3 ', normal, g.Add('VDIR'))));
	}, &text), kShaderCompileOkay);

	// A declaration found twice would mean a direction was computed twice; one found nowhere would
	// mean a derived direction was not added.
	for (const char *declaration : {"TEMP\t\tldir;", "TEMP\t\tvdir;", "TEMP\t\thdir;"})
	{
		EXPECT_EQ(CountText(text.fragmentText, declaration), 1) << declaration;
	}

	// The halfway direction is computed after the directions it adds.
	std::string fragment = text.fragmentText;
	EXPECT_LT(fragment.find("TEMP\t\tvdir;"), fragment.find("TEMP\t\thdir;"));
	EXPECT_LT(fragment.find("TEMP\t\tldir;"), fragment.find("TEMP\t\thdir;"));
}

// One recipe is generated for the fixture's renderable and for a point renderable. The graphs are
// equal but the vertex programs differ, so the signatures must differ too or the cache would mix
// them up.
TEST_F(ShaderCompilerTest, PointSpritesSignApart)
{
	auto recipe = [](GraphBuilder& g) { Output(g, 'AMBT', TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0'))); };

	ShaderText text;
	ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, recipe, &text), kShaderCompileOkay);
	const uint32 *signature = text.signature;
	// Copied out because the pointer refers to the text object, which the second Generate fills
	// again.
	std::vector<uint32> triangles(signature, signature + signature[0] + 1);

	FullRenderable points(kRenderPoints);
	points.SetAmbientEnvironment(&environment);
	ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, recipe, &text, &points), kShaderCompileOkay);
	std::vector<uint32> sprites(signature, signature + signature[0] + 1);

	// The sprite signature is one word longer and ends in 1. The comparison below leaves out word
	// 0, since the counts differ, and that last word; everything between must match.
	ASSERT_EQ(sprites.size(), triangles.size() + 1);
	EXPECT_EQ(sprites.back(), 1U);
	EXPECT_EQ(std::vector<uint32>(sprites.begin() + 1, sprites.end() - 1), std::vector<uint32>(triangles.begin() + 1, triangles.end()));

	// Sprite coordinates fill set 0, with no transform of their own.
	EXPECT_EQ(CountText(text.vertexText, "vertex.texcoord"), 0);
	EXPECT_EQ(CountText(text.vertexText, "result.pointsize"), 1);
}

// Each graph is well formed but asks for more than there is, and each shortage has its own result
// code.
TEST_F(ShaderCompilerTest, RunningOutOfRegistersInterpolantsOrUnitsFails)
{
	ShaderText text;

	// Sixteen results live at once, then a merge that needs a register before it frees any.
	EXPECT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		int color = g.Add('VCOL');
		int top = g.Add('MRG4');
		for (int group = 0; group < 4; group++)
		{
			int merge = g.Add('MRG4');
			for (int port = 0; port < 4; port++)
			{
				// The colour differs in each of the sixteen products, red by port and green by
				// group: port 2 of group 3 uses 0.2 and 0.3. No two products are alike, so they
				// cannot share a result.
				g.Link(Binary(g, 'MUL ', color, g.Color(0.1F * (float) port, 0.1F * (float) group, 0.0F)), merge, port);
			}

			g.Link(merge, top, group);
		}

		Output(g, 'AMBT', top);
	}, &text), kShaderCompileNoRegister);

	// Ten three-component interpolants for eight sets.
	EXPECT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		// These six vectors fit by themselves, as the object frame case shows. The environment
		// output below brings the remaining four and so exceeds the eight sets.
		int sum = g.Add('NRML');
		for (Type type : {'TANG', 'BTNG', 'WNRM', 'WTAN', 'WBTN'})
		{
			sum = Binary(g, 'ADD ', sum, g.Add(type));
		}

		int environment = Output(g, 'ENVR', sum);
		g.Get<EnvironmentOutputProcess>(environment)->SetTextureName("Tex/cube");
		Output(g, 'AMBT', sum);
	}, &text), kShaderCompileNoInterpolant);
}

TEST_F(ShaderCompilerTest, ElevenTexturesRunOutOfUnitsAndOneTextureTakesOneUnit)
{
	// Makes eleven separate texture files from one. Without options copy_file throws if the target
	// exists, so the data folder has to start without these copies.
	for (int a = 0; a < 11; a++)
	{
		std::string name = "Tex/brick" + std::to_string(a);
		std::filesystem::copy_file("Data/Test/Tex/brick.tex", "Data/Test/" + name + ".tex");
	}

	// The unit count is checked for the failing case as well: the eleventh texture finds no unit,
	// while the ten before it keep theirs.
	struct UnitCase
	{
		int				textureCount;
		uint32			result;
		int32			units;
	};

	const UnitCase cases[] = {{10, kShaderCompileOkay, 10}, {11, kShaderCompileNoTextureUnit, 10}, {1, kShaderCompileOkay, 1}};
	for (const UnitCase& c : cases)
	{
		// Each texture read at two coordinate sets, so that the reads stay apart.
		ShaderGraph graph;
		// The graph is built by hand and passed straight to GenerateText, because the shader data
		// is needed afterwards to ask how many textures it took.
		GraphBuilder g(&graph);
		int sum = g.Add('VCOL');
		int coordinates[2] = {g.Add('TEX0'), g.Add('TEX1')};
		for (int a = 0; a < c.textureCount; a++)
		{
			std::string name = "Tex/brick" + std::to_string(a);
			for (int set = 0; set < 2; set++)
			{
				// Ten textures at two coordinate sets make twenty reads yet take ten units, since
				// a unit belongs to the texture and not to the read.
				sum = Binary(g, 'ADD ', sum, TextureMap(g, 'TEXM', name.c_str(), coordinates[set]));
			}
		}

		Output(g, 'AMBT', sum);
		// A new object for each case, so the count below covers the textures of this case alone.
		ShaderData shaderData(renderable->GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 0));
		ShaderText text;
		EXPECT_EQ(ShaderCompiler::GenerateText(kShaderAmbient, kShaderVariantNoFog, renderable.get(), renderable->GetFirstRenderSegment(), &shaderData, &graph, &text), c.result) << c.textureCount;
		EXPECT_EQ(shaderData.GetTextureCount(), c.units) << c.textureCount;
	}
}

// The forms for NVIDIA's assembly extensions, which the driver here lacks: checked as text.
TEST_F(ShaderCompilerTest, ExtensionFormsAreWrittenWhereTheRowsAreUsable)
{
	// The rows are the extensions switched on for a case. The parts listed as present and absent
	// are searched for in the fragment text only.
	struct FormCase
	{
		const char						*name;
		std::vector<int32>				rows;
		ShaderType						type;
		ShaderVariant					variant;
		GraphRecipe						build;
		std::vector<std::string>		present;
		std::vector<std::string>		absent;
	};

	// Returns a recipe that passes the vertex colour through one process of the given type. The
	// type is captured by value because the recipe outlives the call.
	auto unary = [](Type type) { return [type](GraphBuilder& g) { Output(g, 'AMBT', Output(g, type, g.Add('VCOL'))); }; };

	// The expected texts show a short form where the extension is usable and, for rounding, the
	// long form without it. The long form adds a half and takes the floor, so 2.4 becomes 2.9 and
	// then 2, while 2.6 becomes 3.1 and then 3.
	const FormCase cases[] =
	{
		{"program 4 header and rounding", {kExtensionGpuProgram4}, kShaderAmbient, kShaderVariantNoFog, unary('RND '), {"!!NVfp4.0\n", "ROUND\t\tr0, fragment.color;"}, {"FLR"}},
		{"rounding without", {}, kShaderAmbient, kShaderVariantNoFog, unary('RND '), {"!!ARBfp1.0\n", "ADD\t\tr0, fragment.color, 0.5;\nFLR\t\tr0, r0;"}, {"ROUND"}},
		{"half-precision normalisation", {kExtensionFragmentProgram2}, kShaderAmbient, kShaderVariantNoFog, unary('NRM '), {"OPTION NV_fragment_program2;\n", "NRMH\t\tr0.xyz, fragment.color;"}, {"RSQ"}},
		{"absolute value as a modifier", {kExtensionFragmentProgram2}, kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
		{
			// The colour is read once through the absolute value and once directly. The modifier
			// must therefore sit on one operand only, with no instruction of its own.
			int color = g.Add('VCOL');
			Output(g, 'AMBT', Binary(g, 'MUL ', Output(g, 'ABS ', color), color));
		}, {"MUL\t\tr0, |fragment.color|, fragment.color;"}, {"ABS"}},
		{"division", {kExtensionFragmentProgram2}, kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
		{
			Output(g, 'AMBT', Binary(g, 'DIV ', g.Add('VCOL'), g.Scalar(2.0F)));
		}, {"DIV\t\tr0, fragment.color, {2.0}.x;"}, {"RCP"}},
		{"view direction and fog", {kExtensionFragmentProgram2}, kShaderInfiniteLight, kShaderVariantConstantFog, [](GraphBuilder& g)
		{
			Output(g, 'LITE', Binary(g, 'DP3 ', g.Add('NRML'), g.Add('VDIR')));
		}, {"NRMH\t\tvdir.xyz, fragment.texcoord", "RCP\t\ttemp.x, |fragment.texcoord"}, {"ABS"}},
		{"ambient volume", {kExtensionFragmentProgram2}, kShaderVolumeAmbient, kShaderVariantNoFog, unary('SAT '), {"MUL_SAT\ttemp.xyz, |fragment.texcoord"}, {"ABS"}}
	};

	for (const FormCase& c : cases)
	{
		// Both rows are cleared before a case sets its own, or the extension of an earlier case
		// would still be on.
		for (int32 row : {kExtensionFragmentProgram2, kExtensionGpuProgram4})
		{
			Capabilities().extensionFlags[row] = 0;
		}

		for (int32 row : c.rows)
		{
			Capabilities().extensionFlags[row] = 1;
		}

		ShaderText text;
		ASSERT_EQ(Generate(c.type, c.variant, c.build, &text), kShaderCompileOkay) << c.name;
		for (const std::string& part : c.present)
		{
			EXPECT_NE(std::string(text.fragmentText).find(part), std::string::npos) << c.name << ": " << part << "\n" << text.fragmentText;
		}

		for (const std::string& part : c.absent)
		{
			EXPECT_EQ(std::string(text.fragmentText).find(part), std::string::npos) << c.name << ": " << part << "\n" << text.fragmentText;
		}
	}

	// The GLSL header names the shader 4 extension only where it is there.
	ShaderCompiler::SetForceGlsl(true);
	// The value is both the flag and the expected number of header lines: none at 0, one at 1.
	for (uint8 usable : {0, 1})
	{
		Capabilities().extensionFlags[kExtensionGpuShader4] = usable;
		ShaderText text;
		ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, unary('SAT '), &text), kShaderCompileOkay);
		EXPECT_EQ(CountText(text.fragmentText, "#extension GL_EXT_gpu_shader4 : require\n"), usable);
	}
}

// Follows one program through its life: absent at first, shared by two shader data, kept while
// either holds it and gone once both are deleted and the cache is purged.
TEST_F(ShaderCompilerTest, AGraphCompiledTwiceIsFoundInTheCacheAndPurgedWhenUnused)
{
	auto recipe = [](GraphBuilder& g) { Output(g, 'AMBT', Binary(g, 'MUL ', g.Add('VCOL'), g.Color(0.25F, 0.5F, 0.75F))); };

	ShaderText text;
	ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, recipe, &text), kShaderCompileOkay);
	// This copy serves as the key for the lookups. Generate writes text without creating a
	// program, so the first lookup must find nothing.
	std::vector<uint32> signature(text.signature, text.signature + text.signature[0] + 1);
	ASSERT_EQ(FragmentProgram::Find(signature.data()), nullptr);

	// A second renderable, so that the same graph is compiled into shader data of its own.
	FullRenderable other;
	other.SetAmbientEnvironment(&environment);
	ShaderData *first = Compile(kShaderAmbient, kShaderVariantNoFog, recipe);
	ShaderData *second = Compile(kShaderAmbient, kShaderVariantNoFog, recipe, nullptr, &other);

	// One program, held by the cache and both shader data.
	FragmentProgram *fragmentProgram = first->GetFragmentProgram(0);
	ASSERT_NE(fragmentProgram, nullptr);
	EXPECT_EQ(second->GetFragmentProgram(0), fragmentProgram);
	EXPECT_EQ(second->GetVertexProgram(0), first->GetVertexProgram(0));
	EXPECT_EQ(fragmentProgram->GetReferenceCount(), 3);

	// Another literal is another program.
	FullRenderable third;
	third.SetAmbientEnvironment(&environment);
	// The same graph with red and blue exchanged, which shows that literal values are part of a
	// program's identity.
	ShaderData *thirdData = Compile(kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
	{
		Output(g, 'AMBT', Binary(g, 'MUL ', g.Add('VCOL'), g.Color(0.75F, 0.5F, 0.25F)));
	}, nullptr, &third);
	EXPECT_NE(thirdData->GetFragmentProgram(0), fragmentProgram);

	// Held programs survive a purge; unused ones do not.
	FragmentProgram::PurgeUnused();
	VertexProgram::PurgeUnused();
	FragmentProgram *found = FragmentProgram::Find(signature.data());
	EXPECT_EQ(found, fragmentProgram);
	// A successful Find adds a reference, which has to be given back; otherwise the program would
	// count as held and survive the last purge.
	found->Release();

	delete first;
	// Of the two shader data on the shared program only the second is left now, and that must be
	// enough to keep it through the purge.
	delete thirdData;
	FragmentProgram::PurgeUnused();
	EXPECT_EQ(FragmentProgram::Find(signature.data()), fragmentProgram) << "still held by the second";
	// Returns the reference taken by the Find inside the check above.
	fragmentProgram->Release();

	// Nothing but the cache holds the program after this, so the purge may remove it. The last
	// Find returns null and leaves nothing to release.
	delete second;
	FragmentProgram::PurgeUnused();
	EXPECT_EQ(FragmentProgram::Find(signature.data()), nullptr);
}

// The broken process yields text that the driver rejects. Compile must still succeed with a usable
// program, and the refusal must be remembered.
TEST_F(ShaderCompilerTest, ARefusedProgramIsLoggedOnceAndReplacedByTheFallback)
{
	auto recipe = [](GraphBuilder& g) { Output(g, 'AMBT', g.Add(new BrokenProcess)); };

	for (bool glsl : {false, true})
	{
		ShaderCompiler::SetForceGlsl(glsl);
		// Created anew for each language, so the log searched below holds the reports of this pass
		// alone.
		ReportRecord record;
		int32 refused = ShaderCompiler::GetRefusedProgramCount();

		// The first attempt meets the refusal. The second compiles the same graph after the first
		// shader data is gone, and may neither count nor log it again.
		for (int attempt = 0; attempt < 2; attempt++)
		{
			uint32 result = ~0U;
			ShaderData *data = Compile(kShaderAmbient, kShaderVariantNoFog, recipe, &result);
			EXPECT_EQ(result, kShaderCompileOkay);

			// The fallback, an assembly program of its own key; never the refused one.
			FragmentProgram *program = data->GetFragmentProgram(0);
			ASSERT_NE(program, nullptr);
			EXPECT_FALSE(program->Refused());
			// Word 1 is where a signature has its first process kind; the fallback carries its own
			// code there, so it cannot be taken for a generated program. The cast is needed
			// because the character constant is a signed int.
			EXPECT_EQ(program->GetKey().keyWords[1], (uint32) 'FBCK');
			EXPECT_NE(data->GetVertexProgram(0), nullptr);
			delete data;
		}

		// Two attempts, but one refusal.
		EXPECT_EQ(ShaderCompiler::GetRefusedProgramCount(), refused + 1) << glsl;
		std::string log = record.Joined();
		EXPECT_EQ(CountText(log, "the driver refused a generated fragment program"), 1) << log;
		EXPECT_NE(log.find((glsl) ? "bogus" : "BOGUS"), std::string::npos) << "the numbered source is in the log";
	}
}

// The packing is not exposed directly, so it is read from the text: the set number and swizzle of
// each operand show where an interpolant was placed.
TEST_F(ShaderCompilerTest, InterpolantsPackIntoTheCoordinateSets)
{
	struct PackCase
	{
		const char						*name;
		ShaderType						type;
		ShaderVariant					variant;
		GraphRecipe						build;
		std::vector<std::string>		present;
	};

	auto light = [](GraphBuilder& g) { Output(g, 'LITE', g.Add('VCOL')); };
	const PackCase cases[] =
	{
		// Two-component sets pair up, xy then zw; a third and fourth take the next set; the depth follows.
		{"shadow map positions", kShaderDepthLight, kShaderVariantNoFog, light,
			{"MOV\t\ttemp.xy, fragment.texcoord;", "MOV\t\ttemp.xy, fragment.texcoord.zwww;", "MOV\t\ttemp.xy, fragment.texcoord[1];",
			"MOV\t\ttemp.xy, fragment.texcoord[1].zwww;", "MOV\t\ttemp.z, fragment.texcoord[2].x;"}},

		// A three-component set leaves w to a one-component interpolant.
		{"fog distances", kShaderInfiniteLight, kShaderVariantLinearFog, light,
			{"MIN\t\ttemp.w, fragment.texcoord.w, 0.0;", "DP3\t\ttemp.y, fragment.texcoord, fragment.texcoord;", "fragment.texcoord[1].y;"}},

		// A two-component one never joins it: the normal, placed first, leaves the coordinates the next set.
		{"normal then coordinates", kShaderAmbient, kShaderVariantNoFog, [](GraphBuilder& g)
		{
			// A statement of its own, so the normal enters the graph before the coordinates. As
			// nested arguments of one call the two could be added in either order.
			int normal = Binary(g, 'ADD ', Output(g, 'NRM ', g.Add('NRML')), g.Add('VCOL'));
			Output(g, 'AMBT', Binary(g, 'MUL ', normal, TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0'))));
		}, {"DP3\t\ttemp.x, fragment.texcoord, fragment.texcoord;", ", fragment.texcoord[1], texture[0], 2D;"}}
	};

	for (const PackCase& c : cases)
	{
		ShaderText text;
		ASSERT_EQ(Generate(c.type, c.variant, c.build, &text), kShaderCompileOkay) << c.name;
		for (const std::string& part : c.present)
		{
			EXPECT_NE(std::string(text.fragmentText).find(part), std::string::npos) << c.name << ": " << part << "\n" << text.fragmentText;
		}
	}
}

// Covers the vertex side in two parts: first the callbacks and array bindings for a renderable
// with and without a transformable, then the text of the prologue for different tangents and
// flags.
TEST_F(ShaderCompilerTest, TheVertexProgramAndCallbacksFollowTheInterpolantsAndTheRenderable)
{
	Transformable transformable;
	MaterialObject *material = new MaterialObject;
	material->SetTexcoordScale(0, Vector2D(2.0F, 2.0F));
	// The segment is given the address of this variable and not the material itself, so the
	// variable has to live as long as the segment is used here.
	MaterialObject *materialPointer = material;
	renderable->GetFirstRenderSegment()->SetMaterialObjectPointer(&materialPointer);

	auto recipe = [](GraphBuilder& g)
	{
		// Each input calls for one callback: the view direction for the camera position, the world
		// normal for the world transform and the coordinates for the texture transform.
		int view = g.Add('VDIR');
		int world = g.Add('WNRM');
		Output(g, 'AMBT', Binary(g, 'MUL ', Binary(g, 'ADD ', view, world), TextureMap(g, 'TEXM', "Tex/brick", g.Add('TEX0'))));
	};

	struct CallbackCase
	{
		const Transformable				*transformable;
		std::vector<ParameterProc *>	callbacks;
	};

	// Without a transformable the camera position is used as it is and the transform is the
	// identity. With one, the camera moves into object space and the real world transform is
	// bound.
	const CallbackCase cases[] =
	{
		{nullptr, {&CameraPositionCallback, &IdentityTransformCallback, &TexcoordTransformCallback}},
		{&transformable, {&ObjectCameraPositionCallback, &WorldTransformCallback, &TexcoordTransformCallback}}
	};

	for (const CallbackCase& c : cases)
	{
		// Must come before Compile, which chooses the callbacks by it.
		renderable->SetTransformable(c.transformable);
		ShaderData *data = Compile(kShaderAmbient, kShaderVariantNoFog, recipe);
		ASSERT_NE(data->GetVertexProgram(0), nullptr);

		std::vector<ParameterProc *> callbacks;
		for (int32 a = 0; a < data->GetParameterCallbackCount(); a++)
		{
			const ParameterCallback *callback = data->GetParameterCallback(a);
			callbacks.push_back(callback->parameterProc);
			if (callback->parameterProc == &TexcoordTransformCallback)
			{
				EXPECT_EQ(callback->parameterCookie, material);
			}
		}

		// The ambient colour's callback comes first, from the allocation.
		ASSERT_FALSE(callbacks.empty());
		callbacks.erase(callbacks.begin());
		// Vectors are compared, so the order in which the callbacks were added counts as well as
		// their identity.
		EXPECT_EQ(callbacks, c.callbacks) << (c.transformable != nullptr);

		// Coordinates, normal and tangent arrays are bound; the frame is the tangent array's.
		EXPECT_TRUE(data->GetArrayBinding(kAttributeTexcoord0)->ArrayPresent());
		EXPECT_TRUE(data->GetArrayBinding(kAttributeNormal)->ArrayPresent());
		EXPECT_TRUE(data->GetArrayBinding(kAttributeGeneric)->ArrayPresent());
		delete data;
	}

	// The prologue by the tangents the renderable has and the normalisation it asks for.
	struct PrologueCase
	{
		uint32							flags;
		int32							tangentComponents;
		std::vector<std::string>		present;
		std::vector<std::string>		absent;
	};

	// A tangent with four components has its w multiplied into the bitangent, so a w of -1 turns
	// it round; with three there is no such factor. Normalising with four components also takes a
	// multiple of the normal off the tangent. A generated tangent must not read the tangent array
	// at all.
	const PrologueCase prologues[] =
	{
		{0, 4, {"MOV\t\ttang, vertex.attrib[6];", "XPD\t\tbtng.xyz, nrml, tang;", "MUL\t\tbtng.xyz, btng, vertex.attrib[6].w;"}, {"RSQ\t\tnrml.w"}},
		{0, 3, {"MOV\t\ttang, vertex.attrib[6];"}, {"vertex.attrib[6].w"}},
		{kRenderableNormalizeNormal, 4, {"RSQ\t\tnrml.w, nrml.w;", "MAD\t\ttemp.xyz, nrml, -temp.w, vertex.attrib[6];"}, {}},
		{kRenderableNormalizeNormal, 3, {"MUL\t\ttang.xyz, vertex.attrib[6], tang.w;"}, {"-temp.w"}},
		{kRenderableGenerateTangent, 4, {"TEMP\t\tnrml;\n", "TEMP\t\ttang, btng;", "nrml.zzxx"}, {"vertex.attrib[6]"}}
	};

	// Undoes what the last callback case left on the renderable, so the prologues are generated
	// without a transform.
	renderable->SetTransformable(nullptr);
	for (const PrologueCase& c : prologues)
	{
		renderable->SetRenderableFlags(c.flags);
		// The array data stays the same and only its declared component count changes, which is
		// what the prologue is chosen by.
		renderable->SetVertexArray(kArrayTangent, renderable->tangent, c.tangentComponents);
		ShaderText text;
		ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, recipe, &text), kShaderCompileOkay);
		for (const std::string& part : c.present)
		{
			EXPECT_NE(std::string(text.vertexText).find(part), std::string::npos) << c.flags << ": " << part << "\n" << text.vertexText;
		}

		for (const std::string& part : c.absent)
		{
			EXPECT_EQ(std::string(text.vertexText).find(part), std::string::npos) << c.flags << ": " << part << "\n" << text.vertexText;
		}
	}

	// Gives up the test's own reference, after the last Generate that works on a segment with this
	// material.
	material->Release();
}

TEST_F(ShaderCompilerTest, ProgramsThatNeedMoreCallbacksThanFitAreNotUsed)
{
	// Eight scalar and eight vector parameters, the ambient colour, the camera and the world transform.
	auto recipe = [](GraphBuilder& g)
	{
		// These two inputs bring in the callbacks for the camera position and the world transform.
		int sum = Binary(g, 'ADD ', g.Add('VDIR'), g.Add('WNRM'));
		for (int32 slot = 0; slot < kConstantParameterCount; slot++)
		{
			int vector = g.Add('VCTR');
			g.Get<ConstantProcess>(vector)->SetParameterSlot(slot);
			// Each slot is used by a scalar and by a vector, which are separate parameters. Eight
			// slots therefore give sixteen callbacks, and with the other three the graph needs
			// nineteen.
			sum = Binary(g, 'ADD ', Binary(g, 'ADD ', sum, g.Scalar(1.0F, slot)), vector);
		}

		Output(g, 'AMBT', sum);
	};

	ShaderData *data = Compile(kShaderAmbient, kShaderVariantNoFog, recipe);
	// Shader data is still returned, but it is marked incomplete and offers neither program, so
	// nothing can be drawn with parameters that are never updated.
	EXPECT_FALSE(data->ParameterCallbacksComplete());
	EXPECT_EQ(data->GetFragmentProgram(0), nullptr);
	EXPECT_EQ(data->GetVertexProgram(0), nullptr);
}

// The signature does not record the option, so a program made under the old value would still be
// found afterwards. Changing the option therefore has to empty both the cache and the segment's
// shader data.
TEST_F(ShaderCompilerTest, ChangingAnOptionThatShapesProgramsDropsTheCachedOnes)
{
	auto recipe = [](GraphBuilder& g) { Output(g, 'AMBT', TextureMap(g, 'NRMM', "Tex/brick", g.Add('TEX0'))); };

	ShaderText text;
	ASSERT_EQ(Generate(kShaderAmbient, kShaderVariantNoFog, recipe, &text), kShaderCompileOkay);
	std::vector<uint32> signature(text.signature, text.signature + text.signature[0] + 1);
	// The returned data is left with the segment, because removing it is the job of the option
	// change below.
	Compile(kShaderAmbient, kShaderVariantNoFog, recipe);

	FragmentProgram *program = FragmentProgram::Find(signature.data());
	ASSERT_NE(program, nullptr);
	// Returned at once, so that no reference of the test's own keeps the program alive through the
	// change.
	program->Release();

	// The option changes the normal map's code but not its signature.
	const char *normalize = ((TheGraphicsMgr->GetRenderOptionFlags() & kRenderOptionNormalizeBumps) != 0) ? "0" : "1";
	// The value is the opposite of the current setting, so this is a real change whatever the
	// option was before.
	TheEngine->GetVariable("renderNormalizeBumps")->SetValue(normalize);
	EXPECT_EQ(renderable->GetFirstRenderSegment()->GetShaderData(kShaderAmbient, 0), nullptr);
	EXPECT_EQ(FragmentProgram::Find(signature.data()), nullptr);
}
