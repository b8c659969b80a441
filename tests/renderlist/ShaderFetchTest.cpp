/*
 * Draws quads whose materials carry shader graphs built by hand, then checks the pixels read back
 * and the shader data left on each quad's render segment. A test builds a graph into a material,
 * points a segment at it, and either draws through the graphics manager or calls ShaderData::Fetch
 * directly. The fixture supplies the render list and an ambient environment that refers to a
 * colour the tests may change between draws. Quads must stay alive while the list holds them, and
 * materials while segments point to them.
 */
#include "renderlist/RenderFixture.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/ShaderCompiler.h"
#include "shaders/TextureProcesses.h"
#include "support/ShaderGraphBuilder.h"
#include "texture/TextureFile.h"

#include <gtest/gtest.h>
#include <functional>

using namespace Kz;
using namespace KzTest;

namespace
{
	// A quad with a colour and texture coordinates at each corner.
	class ShadedQuad : public QuadRenderable
	{
		public:

			float		colors[16];
			float		texcoords[8] = {0.0F, 0.0F, 1.0F, 0.0F, 1.0F, 1.0F, 0.0F, 1.0F};

			ShadedQuad(float left, float bottom, float right, float top, const ColorRGBA& color) : QuadRenderable(left, bottom, right, top)
			{
				// All four corners get the same colour, so interpolation leaves it constant over
				// the quad. Corner a owns colors[4a] to colors[4a + 3].
				for (int a = 0; a < 4; a++)
				{
					colors[a * 4] = color.red;
					colors[a * 4 + 1] = color.green;
					colors[a * 4 + 2] = color.blue;
					colors[a * 4 + 3] = color.alpha;
				}

				// The last argument counts components per vertex: 16 floats by 4 and 8 floats by 2
				// both give four corners.
				SetVertexArray(kArrayColor, colors, 4);
				SetVertexArray(kArrayTexcoord0, texcoords, 2);
			}
	};

	// A material whose first attribute holds the hand-made graphs.
	struct ShadedMaterial
	{
		// Segments are given the address of this pointer, not its value, so the struct itself must
		// outlive the quads that use it.
		MaterialObject		*material;
		ShaderAttribute		*shader;

		explicit ShadedMaterial(const std::function<void (GraphBuilder&)>& build)
		{
			material = new MaterialObject;
			shader = new ShaderAttribute;
			material->AddAttribute(shader);
			// Only the ambient graph is built here. A test that needs the light graph fills it
			// afterwards through the shader member.
			GraphBuilder builder(shader->GetAmbientGraph());
			build(builder);
		}

		~ShadedMaterial()
		{
			material->Release();
		}
	};

	class ShaderFetchTest : public RenderFixture
	{
		protected:

			BorrowedList<Renderable>	renderList;
			ColorRGBA					ambientColor = ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F);
			AmbientEnvironment			environment = {};

			void SetUp(void) override
			{
				RenderFixture::SetUp();
				Process::RegisterStandardProcesses();
				// The environment keeps a pointer, so assigning to ambientColor later changes what
				// the next draw uses without setting the environment again.
				environment.ambientColor[0] = &ambientColor;
			}

			void TearDown(void) override
			{
				// The setting belongs to the compiler, not to the fixture, and would otherwise
				// carry GLSL over into later tests.
				ShaderCompiler::SetForceGlsl(false);
				renderList.RemoveAll();
				RenderFixture::TearDown();
			}

			// A null material leaves the segment without one, which the test for missing programs
			// relies on.
			void Place(Renderable *renderable, MaterialObject *const *material)
			{
				renderable->SetAmbientEnvironment(&environment);
				renderable->GetFirstRenderSegment()->SetMaterialObjectPointer(material);
				renderList.Append(renderable);
			}

			// Each byte within 4 of the expected colour's: the texture samples lie half a pixel off its texel centres.
			static void ExpectColor(int32 x, int32 y, float r, float g, float b, const char *what)
			{
				uint32 pixel = ReadPixel(x, y);
				const float expect[3] = {r, g, b};
				for (int32 channel = 0; channel < 3; channel++)
				{
					// Red is the lowest byte, then green, then blue; alpha is not compared. An
					// expected 0.5 becomes 127.5, so bytes 124 to 131 pass.
					int32 value = (int32) ((pixel >> (channel * 8)) & 0xFF);
					EXPECT_NEAR(value, expect[channel] * 255.0F, 4.0F) << what << " at (" << x << ", " << y << ") channel " << channel;
				}
			}
	};
}

TEST_F(ShaderFetchTest, HandMadeGraphsDrawTheirColoursThroughTheDrawLoopInBothLanguages)
{
	// The vertex colour times a literal colour, lit by the ambient colour.
	ShadedMaterial tinted([](GraphBuilder& g)
	{
		int product = g.Add('MUL ');
		g.Link(g.Add('VCOL'), product, 0);
		g.Link(g.Color(1.0F, 0.5F, 0.25F), product, 1);
		g.Link(product, g.Add('AMBT'), 0);
	});

	// A two by two texture of red, green, blue and white, sampled at the texel centres.
	TextureHeader header = MakeHeader('2D2D', 'RGBA', 2, 2, 1);
	// Four texels of four bytes, row by row: red and green at the smaller y on screen, blue and
	// white above them.
	uint8 image[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
	Texture *texture = Texture::Get(&header, image);
	ASSERT_NE(texture, nullptr);

	ShadedMaterial textured([texture](GraphBuilder& g)
	{
		int map = g.Add('TEXM');
		g.Get<TextureMapProcess>(map)->SetTexture(texture);
		g.Link(g.Add('TEX0'), map, 0);
		g.Link(map, g.Add('AMBT'), 0);
	});

	// The draws come after this release, so the texture then lives on through the graph's map
	// process alone.
	texture->Release();

	for (bool glsl : {false, true})
	{
		ShaderCompiler::SetForceGlsl(glsl);
		const char *language = (glsl) ? "GLSL" : "ARB";

		// New quads in each round start without shader data, so programs made for the other
		// language cannot be reused.
		ShadedQuad first(100.0F, 100.0F, 200.0F, 200.0F, ColorRGBA(1.0F, 1.0F, 0.5F, 1.0F));
		ShadedQuad second(300.0F, 100.0F, 400.0F, 200.0F, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
		Place(&first, &tinted.material);
		Place(&second, &textured.material);
		ambientColor = ColorRGBA(0.5F, 1.0F, 1.0F, 1.0F);

		TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
		TheGraphicsMgr->DrawRenderList(&renderList);

		// Vertex colour times literal times ambient: red 1 x 1 x 0.5 = 0.5, green 1 x 0.5 x 1 =
		// 0.5, blue 0.5 x 0.25 x 1 = 0.125.
		ExpectColor(150, 150, 0.5F, 0.5F, 0.125F, language);
		// The quad is 100 pixels wide, so x = 325 is a quarter of the way across, the centre of
		// the first of two texels, and x = 375 that of the second.
		ExpectColor(325, 125, 0.5F, 0.0F, 0.0F, language);
		ExpectColor(375, 125, 0.0F, 1.0F, 0.0F, language);
		ExpectColor(325, 175, 0.0F, 0.0F, 1.0F, language);
		ExpectColor(375, 175, 0.5F, 1.0F, 1.0F, language);
		EXPECT_EQ(ReadPixel(250, 150), kBlack);

		// The programs were made in the language asked for, once, and kept by the segments.
		for (const ShadedQuad *quad : {&first, &second})
		{
			const ShaderData *data = quad->GetFirstRenderSegment()->GetShaderData(kShaderAmbient, 0);
			ASSERT_NE(data, nullptr);
			EXPECT_EQ(data->GetFragmentProgram(0)->GetProgramObject()->Assembly(), !glsl) << language;
		}

		// A changed ambient colour reaches the program without a new compilation.
		const ShaderData *data = first.GetFirstRenderSegment()->GetShaderData(kShaderAmbient, 0);
		const FragmentProgram *program = data->GetFragmentProgram(0);
		ambientColor = ColorRGBA(1.0F, 0.0F, 1.0F, 1.0F);
		TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
		TheGraphicsMgr->DrawRenderList(&renderList);
		// The product before lighting is (1, 0.5, 0.125); the new ambient colour removes the green
		// and keeps the rest.
		ExpectColor(150, 150, 1.0F, 0.0F, 0.125F, language);
		EXPECT_EQ(first.GetFirstRenderSegment()->GetShaderData(kShaderAmbient, 0), data);
		EXPECT_EQ(data->GetFragmentProgram(0), program);
		EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments), 0);
		// The quads end with this iteration, so the list must let go of them first.
		renderList.RemoveAll();
	}
}

TEST_F(ShaderFetchTest, ARefusedProgramDrawsTheFallbackAndAMissingOneIsCounted)
{
	ShadedMaterial broken([](GraphBuilder& g) { g.Link(g.Add(new BrokenProcess), g.Add('AMBT'), 0); });
	ShadedMaterial empty([](GraphBuilder&) {});

	QuadRenderable refused(100.0F, 100.0F, 200.0F, 200.0F);
	QuadRenderable missing(300.0F, 100.0F, 400.0F, 200.0F);
	QuadRenderable bare(500.0F, 100.0F, 600.0F, 200.0F);
	Place(&refused, &broken.material);
	Place(&missing, &empty.material);
	Place(&bare, nullptr);

	TheGraphicsMgr->DrawRenderList(&renderList);

	// The fallback is plainly wrong on purpose; a graph without an ambient output, and a segment without a
	// material, have no program and are counted.
	ExpectColor(150, 150, 1.0F, 0.0F, 1.0F, "refused");
	EXPECT_EQ(ReadPixel(350, 150), kBlack);
	EXPECT_EQ(ReadPixel(550, 150), kBlack);
	// The missing and bare quads make two. The refused one drew its fallback and is not counted.
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments), 2);

	// Their shader data keep the variant, so the next frame does not compile again.
	int32 refusedCount = ShaderCompiler::GetRefusedProgramCount();
	TheGraphicsMgr->DrawRenderList(&renderList);
	EXPECT_EQ(ShaderCompiler::GetRefusedProgramCount(), refusedCount);
	// The count runs on over both draws, two more each time.
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments), 4);
}

namespace
{
	void IgnoreVisibility(OcclusionQuery *, List<Renderable> *, void *)
	{
	}
}

TEST_F(ShaderFetchTest, FetchSetsTheBlendStateAndShaderFlagsOfEachPass)
{
	ShadedMaterial shaded([](GraphBuilder& g)
	{
		int color = g.Add('VCOL');
		g.Link(color, g.Add('AMBT'), 0);
		g.Link(color, g.Add('ATST'), 0, 'wwww');
	});

	// The infinite and point light cases compile from this graph, which the material's constructor
	// leaves empty.
	GraphBuilder light(shaded.shader->GetLightGraph());
	light.Link(light.Add('VCOL'), light.Add('LITE'), 0);

	struct FetchCase
	{
		ShaderType		type;
		ShaderVariant	variant;
		uint32			materialFlags;
		uint32			renderableFlags;
		// The ambient pass takes the quad's own 0x0B51 unless kRenderableBasicAmbient is set; the
		// light and shadow passes do not use it.
		uint32			blendState;
		// The same material flags give 0x3 in the ambient pass but 0x1 in the shadow pass.
		uint32			shaderFlags;
		// One bit for the variant compiled: 1 without fog, 2 for constant, 4 for linear. The
		// shadow caster asks for linear fog and still gets 1.
		uint32			variantMask;
	};

	const FetchCase cases[] =
	{
		{kShaderAmbient, kShaderVariantLinearFog, kMaterialAlphaTest | kMaterialTwoSided, 0, 0x0B51, 0x3, 4},
		{kShaderAmbient, kShaderVariantNoFog, 0, kRenderableBasicAmbient, 0x1051, 0x1, 1},
		{kShaderInfiniteLight, kShaderVariantNoFog, kMaterialBloom | 0x100, 0, 0x1111, 0x9, 1},
		{kShaderPointLight, kShaderVariantConstantFog, kMaterialGlow, 0, 0x1011, 0x5, 2},
		{kShaderShadowCaster, kShaderVariantLinearFog, kMaterialAlphaTest | kMaterialTwoSided, 0, 0x0001, 0x1, 1}
	};

	for (const FetchCase& c : cases)
	{
		// A new quad per case makes Fetch build its data from this case's flags instead of finding
		// an earlier result.
		QuadRenderable quad(100.0F, 100.0F, 200.0F, 200.0F);
		quad.SetAmbientBlendState(0x0B51);
		quad.SetRenderableFlags(c.renderableFlags);
		quad.GetFirstRenderSegment()->SetSegmentFlags(kShaderFlagTwoSided);
		shaded.material->SetMaterialFlags(c.materialFlags);
		quad.GetFirstRenderSegment()->SetMaterialObjectPointer(&shaded.material);

		ShaderData *data = ShaderData::Fetch(c.type, c.variant, &quad, quad.GetFirstRenderSegment());
		ASSERT_NE(data, nullptr);
		// Fetch also stores what it returns in the segment.
		EXPECT_EQ(quad.GetFirstRenderSegment()->GetShaderData(c.type, 0), data);
		EXPECT_EQ(data->GetBlendState(), c.blendState) << c.type;
		EXPECT_EQ(data->GetShaderFlags(), c.shaderFlags) << c.type;
		EXPECT_EQ(data->GetVariantMask(), c.variantMask) << c.type;

		// The shadow-map pass compiles without fog whatever the pass asked for.
		int32 variant = (c.type == kShaderShadowCaster) ? 0 : c.variant;
		EXPECT_NE(data->GetVertexProgram(variant), nullptr) << c.type;
	}
}

TEST_F(ShaderFetchTest, TheBasicAmbientPassStartsTheRenderablesOcclusionQuery)
{
	ShadedMaterial shaded([](GraphBuilder& g) { g.Link(g.Add('VCOL'), g.Add('AMBT'), 0); });
	OcclusionQuery query(&IgnoreVisibility, nullptr);

	// Both rounds share the query, so the one without the flag goes first, while nothing has
	// created it yet.
	for (uint32 flags : {0U, (uint32) kRenderableBasicAmbient})
	{
		QuadRenderable quad(100.0F, 100.0F, 200.0F, 200.0F);
		quad.SetRenderableFlags(flags);
		quad.SetOcclusionQuery(&query);
		quad.GetFirstRenderSegment()->SetMaterialObjectPointer(&shaded.material);

		const ShaderData *data = ShaderData::Fetch(kShaderAmbient, kShaderVariantNoFog, &quad, quad.GetFirstRenderSegment());
		bool started = false;
		// The callback may stand anywhere among the parameter callbacks, so all are searched for
		// its function.
		for (int32 a = 0; a < data->GetParameterCallbackCount(); a++)
		{
			started |= (data->GetParameterCallback(a)->parameterProc == &OcclusionQueryCallback);
		}

		EXPECT_EQ(started, flags != 0);
		EXPECT_EQ(query.Created(), flags != 0);
	}
}

TEST_F(ShaderFetchTest, TheWireframeOverlayFetchesTheCasterProgramsItLacks)
{
	ShadedMaterial shaded([](GraphBuilder& g) { g.Link(g.Color(0.0F, 0.0F, 1.0F), g.Add('AMBT'), 0); });

	// Edges through pixel centres: columns and rows 100 and 200.
	QuadRenderable quad(100.5F, 100.5F, 200.5F, 200.5F);
	Place(&quad, &shaded.material);

	TheGraphicsMgr->SetDiagnosticFlags(kDiagnosticWireframe);
	TheGraphicsMgr->DrawRenderList(&renderList);
	// Cleared straight after the draw, since the manager is shared and the flag would affect later
	// drawing.
	TheGraphicsMgr->SetDiagnosticFlags(0);

	// No shadow pass is run here, so this data can only come from drawing the overlay.
	EXPECT_NE(quad.GetFirstRenderSegment()->GetShaderData(kShaderShadowCaster, 0), nullptr);
	ExpectColor(150, 150, 0.0F, 0.0F, 1.0F, "fill");
	// The left edge at x = 100 and the edge at y = 200 show white lines, while the middle keeps
	// the blue fill.
	EXPECT_EQ(ReadPixel(100, 150), kWhite);
	EXPECT_EQ(ReadPixel(150, 200), kWhite);
}
