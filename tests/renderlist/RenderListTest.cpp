#include "renderlist/RenderFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Material.h"
#include "graphics/VertexBuffer.h"
#include "shaders/ShaderAttribute.h"
#include "world/Node.h"
#include "world/Space.h"

#include <gtest/gtest.h>
#include <new>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Renderables that only carry sort data.
	struct SortItem : Renderable
	{
		Point3D		position;
		std::string	name;

		explicit SortItem(const char *itemName) : Renderable(kRenderTriangles, 0), name(itemName)
		{
		}

		void Place(float depth)
		{
			position.Set(depth, 7.0F, -3.0F);
			SetSortPosition(&position);
		}
	};

	std::string ListNames(const List<Renderable> *list)
	{
		std::string names;
		for (const Renderable *r = list->First(); r; r = r->Next())
		{
			names += static_cast<const SortItem *>(r)->name + " ";
		}

		return (names);
	}

	// Counts the blend and client-state calls that the call counter does not see.
	struct StateCallCounter
	{
		static inline int blendCalls = 0;
		static inline int attribArrayCalls = 0;
		static inline decltype(gl::glBlendFuncSeparate) realBlend = nullptr;
		static inline decltype(gl::glEnableVertexAttribArrayARB) realEnable = nullptr;

		static void Blend(GLenum a, GLenum b, GLenum c, GLenum d)
		{
			blendCalls++;
			realBlend(a, b, c, d);
		}

		static void Enable(GLuint index)
		{
			attribArrayCalls++;
			realEnable(index);
		}

		StateCallCounter()
		{
			blendCalls = 0;
			attribArrayCalls = 0;
			realBlend = gl::glBlendFuncSeparate;
			realEnable = gl::glEnableVertexAttribArrayARB;
			gl::glBlendFuncSeparate = &Blend;
			gl::glEnableVertexAttribArrayARB = &Enable;
		}

		~StateCallCounter()
		{
			gl::glBlendFuncSeparate = realBlend;
			gl::glEnableVertexAttribArrayARB = realEnable;
		}
	};

	struct VisibilityRecord
	{
		int				callCount = 0;
		float			area = 0.0F;
		Renderable		*extraRenderable = nullptr;
	};

	void RecordVisibility(OcclusionQuery *query, List<Renderable> *renderList, void *cookie)
	{
		VisibilityRecord *record = static_cast<VisibilityRecord *>(cookie);
		record->callCount++;
		record->area = query->GetVisibleArea();
		if (record->extraRenderable)
		{
			renderList->Append(record->extraRenderable);
		}
	}

	struct VariantRecord
	{
		static inline std::vector<const Renderable *> calls;

		static void Record(const Renderable *renderable, const void *)
		{
			calls.push_back(renderable);
		}
	};

	// A material whose hand-made graph is empty, so that a fetch compiles nothing for its segments whatever
	// processes are registered: a world manager registers the standard ones for the rest of the program.
	struct EmptyGraphMaterial
	{
		MaterialObject		*material;

		EmptyGraphMaterial() : material(new MaterialObject)
		{
			material->AddAttribute(new ShaderAttribute);
		}

		~EmptyGraphMaterial()
		{
			material->Release();
		}
	};

	class RenderListTest : public RenderFixture
	{
		protected:

			BorrowedList<Renderable>	renderList;

			void TearDown(void) override
			{
				renderList.RemoveAll();
				RenderFixture::TearDown();
			}

			void Draw(void)
			{
				TheGraphicsMgr->DrawRenderList(&renderList);
			}
	};
}

TEST_F(RenderListTest, SortsFarToNearAlongTheViewAxis)
{
	// The camera looks along world +x, so the depth of a sort position is its x.
	Transform4D cameraTransform;
	cameraTransform.Set(0.0F, 0.0F, 1.0F, 5.0F, 0.0F, 1.0F, 0.0F, 0.0F, -1.0F, 0.0F, 0.0F, 0.0F);
	TheGraphicsMgr->SetCamera(&frustumCamera, &cameraTransform);

	SortItem a("a"), b("b"), c("c"), d("d"), e("e"), f("f"), g("g"), h("h"), unsorted("u");
	a.Place(1.0F);
	b.Place(9.0F);
	c.Place(4.0F);
	d.Place(4.0004F);		// within the resolution of c: the list order stays
	e.Place(-3.0F);
	f.SetSortLink(&c);		// tied: just before c
	g.SetSortLink(&unsorted);	// tied to one that will be there, unsorted
	h.SetSortLink(&h);		// tied to itself: last
	SortItem absent("x");
	SortItem lost("l");
	lost.SetSortLink(&absent);	// tied to one not in the list: last

	for (SortItem *item : {&a, &h, &d, &f, &b, &unsorted, &lost, &c, &e, &g})
	{
		renderList.Append(item);
	}

	TheGraphicsMgr->SortRenderList(&renderList);
	EXPECT_EQ(ListNames(&renderList), "g u b d f c a e h l ");

	// Sorting again changes nothing.
	TheGraphicsMgr->SortRenderList(&renderList);
	EXPECT_EQ(ListNames(&renderList), "g u b d f c a e h l ");
}

TEST_F(RenderListTest, SortSurvivesDepthsThatDoNotCompare)
{
	SortItem a("a"), b("b"), c("c"), d("d");
	a.Place(0.0F);
	b.Place(K::infinity);
	c.Place(K::minus_infinity);
	d.Place(2.0F);

	// The default camera looks along -x of nothing in particular: identity, so depth is z = -3 for all
	// unless the positions differ in z.
	a.position.z = 0.0F;
	b.position.z = K::infinity;
	c.position.z = K::minus_infinity;
	d.position.z = 2.0F;

	for (SortItem *item : {&a, &b, &c, &d})
	{
		renderList.Append(item);
	}

	TheGraphicsMgr->SetCamera(&frustumCamera, nullptr);
	TheGraphicsMgr->SortRenderList(&renderList);
	EXPECT_EQ(renderList.GetElementCount(), 4);
	EXPECT_EQ(static_cast<SortItem *>(renderList.First())->name, "b");
}

TEST_F(RenderListTest, DrawsEachRenderableWithItsProgramsAndParameters)
{
	QuadRenderable red(100.0F, 100.0F, 200.0F, 200.0F);
	red.SetColor(1.0F, 0.0F, 0.0F);
	MakeColorShaderData(&red);

	// A GLSL fragment program behind the assembly vertex program.
	QuadRenderable green(300.0F, 100.0F, 400.0F, 200.0F);
	green.SetColor(0.0F, 1.0F, 0.0F);
	MakeShaderData(&green, green.GetFirstRenderSegment(), kShaderAmbient, GetVertexProgram({'MODL', 'PCOL'}),
		GetFragmentProgram('GLSL', "#version 120\nvoid main()\n{\n\tgl_FragColor = gl_Color;\n}\n", false));

	renderList.Append(&red);
	renderList.Append(&green);
	Draw();

	EXPECT_EQ(ReadPixel(150, 150), kRed);
	EXPECT_EQ(ReadPixel(350, 150), kGreen);
	EXPECT_EQ(ReadPixel(250, 150), kBlack);
	EXPECT_EQ(ReadPixel(100, 100), kRed);
	EXPECT_EQ(ReadPixel(199, 199), kRed);
	EXPECT_EQ(ReadPixel(200, 150), kBlack);
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderCommands), 2);
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles), 2);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(RenderListTest, ShaderDataComesFromTheAmbientTypeAndTheRenderableSlot)
{
	EmptyGraphMaterial empty;
	QuadRenderable quad(100.0F, 100.0F, 200.0F, 200.0F);
	quad.GetFirstRenderSegment()->SetMaterialObjectPointer(&empty.material);
	AmbientEnvironment environment = {};
	environment.ambientMode = kShaderGradientAmbient;
	quad.SetAmbientEnvironment(&environment);
	renderList.Append(&quad);

	// Each shader data writes its own constant colour: the plain ambient type green, the gradient type
	// red in slot 0 and blue in slot 1.
	auto makeConstant = [&](uint32 code, const char *color, int32 type, int32 slot)
	{
		std::string text = std::string("!!ARBfp1.0\nMOV\t\tresult.color, ") + color + ";\nEND";
		quad.SetShaderDataSlot(slot);
		return (MakeShaderData(&quad, quad.GetFirstRenderSegment(), type, GetVertexProgram({'MODL'}), GetFragmentProgram(code, text.c_str())));
	};

	makeConstant('GRN0', "{0.0, 1.0, 0.0, 1.0}", kShaderAmbient, 0);
	ShaderData *red = makeConstant('RED0', "{1.0, 0.0, 0.0, 1.0}", kShaderGradientAmbient, 0);
	makeConstant('BLU0', "{0.0, 0.0, 1.0, 1.0}", kShaderGradientAmbient, 1);

	Draw();
	EXPECT_EQ(ReadPixel(150, 150), kBlue);

	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	quad.SetShaderDataSlot(0);
	Draw();
	EXPECT_EQ(ReadPixel(150, 150), kRed);

	// A segment whose shader data has no program for the variant, or has none at all, draws nothing.
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	red->SetVertexProgram(0, nullptr);
	Draw();
	EXPECT_EQ(ReadPixel(150, 150), kBlack);

	quad.InvalidateShaderData();
	Draw();
	EXPECT_EQ(ReadPixel(150, 150), kBlack);
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderCommands), 2);
}

TEST_F(RenderListTest, IndexedTrianglesDrawTheSegmentRangeFromBuffers)
{
	// Two quads side by side as four triangles; the segment draws triangles 2 and 3, the right quad.
	const float positions[8][3] =
	{
		{100.0F, 100.0F, -2.0F}, {200.0F, 100.0F, -2.0F}, {200.0F, 200.0F, -2.0F}, {100.0F, 200.0F, -2.0F},
		{300.0F, 100.0F, -2.0F}, {400.0F, 100.0F, -2.0F}, {400.0F, 200.0F, -2.0F}, {300.0F, 200.0F, -2.0F}
	};

	const uint16 indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};

	for (bool buffered : {false, true})
	{
		VertexBuffer vertexBuffer(kVertexBufferAttribute);
		VertexBuffer indexBuffer(kVertexBufferIndex);

		QuadRenderable renderable(0.0F, 0.0F, 0.0F, 0.0F, -2.0F, kRenderIndexedTriangles);
		renderable.SetColor(0.0F, 0.0F, 1.0F);
		renderable.SetVertexArray(kArrayPosition, positions, 3);
		renderable.SetVertexCount(8);
		renderable.SetIndexArray(indices, 0);
		renderable.GetFirstRenderSegment()->SetPrimitiveRange(2, 2);
		if (buffered)
		{
			vertexBuffer.Initialize(sizeof(positions), 12);
			ASSERT_TRUE(vertexBuffer.UpdateBuffer(0, sizeof(positions), positions));
			indexBuffer.Initialize(sizeof(indices), 2);
			ASSERT_TRUE(indexBuffer.UpdateBuffer(0, sizeof(indices), indices));
			renderable.SetVertexBuffer(0, &vertexBuffer);
			renderable.SetIndexBuffer(&indexBuffer);
		}

		ShaderData *data = MakeColorShaderData(&renderable);
		EXPECT_EQ(data->GetArrayBinding(kAttributePosition)->vertexBuffer, (buffered) ? &vertexBuffer : nullptr);
		EXPECT_EQ(data->GetIndexBuffer(), (buffered) ? &indexBuffer : nullptr);

		TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
		TheGraphicsMgr->BeginFrame();
		renderList.Append(&renderable);
		Draw();
		renderList.RemoveAll();

		EXPECT_EQ(ReadPixel(150, 150), kBlack) << buffered;
		EXPECT_EQ(ReadPixel(350, 150), kBlue) << buffered;
		EXPECT_EQ(ReadPixel(399, 199), kBlue) << buffered;
		EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles), 2);
		EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
	}
}

TEST_F(RenderListTest, AReplacedVertexBufferAtTheSameAddressIsPointedAtAgain)
{
	const float left[4][3] = {{100.0F, 100.0F, -2.0F}, {200.0F, 100.0F, -2.0F}, {200.0F, 200.0F, -2.0F}, {100.0F, 200.0F, -2.0F}};
	const float right[4][3] = {{300.0F, 100.0F, -2.0F}, {400.0F, 100.0F, -2.0F}, {400.0F, 200.0F, -2.0F}, {300.0F, 200.0F, -2.0F}};

	alignas(VertexBuffer) unsigned char storage[sizeof(VertexBuffer)];
	QuadRenderable quad(0.0F, 0.0F, 0.0F, 0.0F);
	quad.SetColor(1.0F, 0.0F, 0.0F);
	renderList.Append(&quad);

	for (const float (*positions)[3] : {left, right})
	{
		VertexBuffer *buffer = new(storage) VertexBuffer(kVertexBufferAttribute);
		buffer->Initialize(sizeof(left), 12);
		ASSERT_TRUE(buffer->UpdateBuffer(0, sizeof(left), positions));
		quad.SetVertexBuffer(0, buffer);
		MakeColorShaderData(&quad);

		TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
		Draw();
		EXPECT_EQ(ReadPixel(150, 150), (positions == left) ? kRed : kBlack);
		EXPECT_EQ(ReadPixel(350, 150), (positions == left) ? kBlack : kRed);

		quad.InvalidateShaderData();
		buffer->~VertexBuffer();
	}
}

TEST_F(RenderListTest, StateAlreadySetIsNotSetAgain)
{
	VertexProgram *vertexProgram = GetVertexProgram({'MODL', 'PCOL'});
	FragmentProgram *fragmentProgram = GetVertexColorProgram();

	QuadRenderable quads[3] = {{0.0F, 0.0F, 50.0F, 50.0F}, {60.0F, 0.0F, 110.0F, 50.0F}, {120.0F, 0.0F, 170.0F, 50.0F}};
	for (QuadRenderable& quad : quads)
	{
		vertexProgram->AddReference();
		fragmentProgram->AddReference();
		ShaderData *data = MakeShaderData(&quad, quad.GetFirstRenderSegment(), kShaderAmbient, vertexProgram, fragmentProgram);
		data->SetBlendState(kBlendAdditive);
		data->SetShaderFlags(kShaderFlagTwoSided);
		renderList.Append(&quad);
	}

	vertexProgram->Release();
	fragmentProgram->Release();

	// Making the programs bound them already.
	StateCallCounter stateCalls;
	Draw();
	EXPECT_EQ(stateCalls.blendCalls, 1);
	EXPECT_EQ(TheGraphicsMgr->GetBlendState(), (uint32) kBlendAdditive);
	EXPECT_EQ(TheGraphicsMgr->GetShaderFlagState(), (uint32) kShaderFlagTwoSided);
	EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);

	// The same list again: only the per-renderable matrices and colours go to GL.
	ResetGLCallCounts();
	Draw();
	EXPECT_EQ(glCalls.bindProgram, 0);
	EXPECT_EQ(glCalls.bindBuffer, 0);
	EXPECT_EQ(stateCalls.blendCalls, 1);

	// Tangent arrays on every renderable are turned on once.
	const float tangents[12] = {0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F};
	for (QuadRenderable& quad : quads)
	{
		quad.SetVertexArray(kArrayTangent, tangents, 3);
		quad.GetFirstRenderSegment()->GetShaderData(kShaderAmbient, 0)->SetVertexArray(kArrayTangent, &quad, kAttributeGeneric);
	}

	Draw();
	Draw();
	EXPECT_EQ(stateCalls.attribArrayCalls, 1);

	// A renderable with another vertex program binds it and its fragment program, which may not
	// have changed.
	QuadRenderable other(200.0F, 0.0F, 250.0F, 50.0F);
	fragmentProgram->AddReference();
	MakeShaderData(&other, other.GetFirstRenderSegment(), kShaderAmbient, GetVertexProgram({'IMDL', 'PCOL'}), fragmentProgram);
	renderList.Append(&other);
	ResetGLCallCounts();
	Draw();
	EXPECT_EQ(glCalls.bindProgram, 4);
	EXPECT_EQ(stateCalls.blendCalls, 2);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(RenderListTest, OcclusionQueriesReportTheVisibleAreaOfWhatPassed)
{
	// The area scale is set by a perspective camera; the orthographic one keeps it.
	TheGraphicsMgr->SetCamera(&frustumCamera, nullptr);
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);

	VisibilityRecord seenRecord;
	VisibilityRecord hiddenRecord;
	OcclusionQuery seenQuery(&RecordVisibility, &seenRecord);
	OcclusionQuery hiddenQuery(&RecordVisibility, &hiddenRecord);
	ASSERT_TRUE(seenQuery.Create());
	ASSERT_TRUE(hiddenQuery.Create());

	// The second quad lies behind the first and passes no sample; the first one's owner asks for a green
	// quad to be drawn when it is seen.
	QuadRenderable front(100.0F, 100.0F, 200.0F, 200.0F, -2.0F);
	QuadRenderable behind(100.0F, 100.0F, 200.0F, 200.0F, -3.0F);
	QuadRenderable flare(300.0F, 100.0F, 350.0F, 150.0F);
	flare.SetColor(0.0F, 1.0F, 0.0F);
	MakeColorShaderData(&flare);
	seenRecord.extraRenderable = &flare;

	for (QuadRenderable *quad : {&front, &behind})
	{
		quad->SetOcclusionQuery((quad == &front) ? &seenQuery : &hiddenQuery);
		MakeColorShaderData(quad)->AddParameterCallback(&OcclusionQueryCallback, nullptr);
		renderList.Append(quad);
	}

	Draw();
	const List<OcclusionQuery> *pending = TheGraphicsMgr->GetPendingQueryList();
	EXPECT_EQ(pending->GetElementCount(), 2);
	EXPECT_TRUE(pending->Member(&seenQuery));
	EXPECT_EQ(ReadPixel(325, 125), kBlack);

	TheGraphicsMgr->ProcessOcclusionQueries();
	EXPECT_TRUE(pending->Empty());
	EXPECT_TRUE(OcclusionQuery::GetQueryList()->Member(&seenQuery));
	EXPECT_TRUE(OcclusionQuery::GetQueryList()->Member(&hiddenQuery));
	EXPECT_EQ(seenRecord.callCount, 1);
	EXPECT_FLOAT_EQ(seenRecord.area, 10000.0F / (640.0F * 480.0F));
	EXPECT_EQ(hiddenRecord.callCount, 0);
	EXPECT_EQ(ReadPixel(325, 125), kGreen);
	EXPECT_FALSE(flare.GetOwningList());

	// Queries drawn but never read go back to the idle list when the manager shuts down, without GL names.
	Draw();
	EXPECT_EQ(pending->GetElementCount(), 2);
	Manager<GraphicsMgr>::Delete();
	EXPECT_TRUE(OcclusionQuery::GetQueryList()->Member(&seenQuery));
	EXPECT_TRUE(OcclusionQuery::GetQueryList()->Member(&hiddenQuery));
	EXPECT_FALSE(seenQuery.Created());
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
}

TEST_F(RenderListTest, MultisampledAreasAreDividedByTheSampleCount)
{
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(640, 480, 4, TheDisplayMgr->GetDisplayFlags()), kEngineOkay);
	ASSERT_TRUE(TheGraphicsMgr->MultisampleTargetPresent());
	TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
	TheGraphicsMgr->SetCamera(&frustumCamera, nullptr);
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);

	VisibilityRecord record;
	OcclusionQuery query(&RecordVisibility, &record);
	ASSERT_TRUE(query.Create());
	QuadRenderable quad(100.0F, 100.0F, 200.0F, 200.0F);
	quad.SetOcclusionQuery(&query);
	MakeColorShaderData(&quad)->AddParameterCallback(&OcclusionQueryCallback, nullptr);
	renderList.Append(&quad);

	Draw();
	TheGraphicsMgr->ProcessOcclusionQueries();
	EXPECT_EQ(record.callCount, 1);
	EXPECT_FLOAT_EQ(record.area, 10000.0F / (640.0F * 480.0F));
	TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
}

TEST_F(RenderListTest, WireframeOverlayDrawsTheEdgesInTheirColour)
{
	// Edges through pixel centres: columns and rows 100 and 200.
	QuadRenderable quad(100.5F, 100.5F, 200.5F, 200.5F);
	quad.SetColor(0.0F, 0.0F, 1.0F);
	MakeColorShaderData(&quad);
	MakeColorShaderData(&quad, kShaderShadowCaster);
	renderList.Append(&quad);

	// Through the diagnostic flag, in white over the drawn quad.
	TheGraphicsMgr->SetDiagnosticFlags(kDiagnosticWireframe);
	Draw();
	TheGraphicsMgr->SetDiagnosticFlags(0);
	EXPECT_EQ(ReadPixel(150, 150), kBlue);
	EXPECT_EQ(ReadPixel(100, 150), kWhite);
	EXPECT_EQ(ReadPixel(200, 150), kWhite);
	EXPECT_EQ(ReadPixel(150, 200), kWhite);
	EXPECT_EQ(TheGraphicsMgr->GetRenderState() & kRenderStateWireframe, (uint32) kRenderStateWireframe);

	// On its own, in the renderable's wireframe colour.
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	const ColorRGBA red(1.0F, 0.0F, 0.0F, 1.0F);
	quad.SetWireframeColor(&red);
	TheGraphicsMgr->DrawWireframe(1, &renderList);
	EXPECT_EQ(ReadPixel(100, 150), kRed);
	EXPECT_EQ(ReadPixel(150, 150), kBlack);

	// The next draw fills polygons again.
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	Draw();
	EXPECT_EQ(ReadPixel(150, 150), kBlue);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(RenderListTest, VectorOverlayDrawsShortLinesAlongTheArray)
{
	// A hundred pixels to the unit, so that the 1/16 long vectors cover six pixels.
	orthoCamera.SetOrthoRect(0.0F, 6.4F, 0.0F, 4.8F);
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);

	QuadRenderable quad(1.005F, 1.005F, 3.005F, 3.005F);
	const float normals[12] = {5.0F, 0.0F, 0.0F, 0.0F, 3.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, -1.0F, 0.0F};
	quad.SetVertexArray(kArrayNormal, normals, 3);
	renderList.Append(&quad);

	TheGraphicsMgr->DrawVectors(kArrayNormal, &renderList);
	EXPECT_EQ(ReadPixel(104, 100), kWhite);		// to the right of the first corner
	EXPECT_EQ(ReadPixel(110, 100), kBlack);
	EXPECT_EQ(ReadPixel(300, 104), kWhite);		// up from the second; the third vector is 0
	EXPECT_EQ(ReadPixel(100, 296), kWhite);		// down from the fourth
	EXPECT_EQ(CountPixels(kWhite), 18);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);

	// Positions of four floats a vertex put the lines at the same corners.
	float wide[16];
	for (int32 a = 0; a < 4; a++)
	{
		memcpy(wide + a * 4, quad.positions + a * 3, 3 * sizeof(float));
		wide[a * 4 + 3] = 1.0F;
	}

	quad.SetVertexArray(kArrayPosition, wide, 4);
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	TheGraphicsMgr->DrawVectors(kArrayNormal, &renderList);
	EXPECT_EQ(ReadPixel(104, 100), kWhite);
	EXPECT_EQ(ReadPixel(300, 104), kWhite);
	EXPECT_EQ(ReadPixel(100, 296), kWhite);
	EXPECT_EQ(CountPixels(kWhite), 18);
}

TEST_F(RenderListTest, FoggedPassesDrawTheirVariantExceptForFoglessRenderables)
{
	FogSpaceObject fogSpace;
	TheGraphicsMgr->SetFogSpace(&fogSpace, nullptr);
	ShaderVariant variant = TheGraphicsMgr->GetShaderVariant();
	ASSERT_NE(variant, kShaderVariantNoFog);

	// Variant 0 draws red, the fogged variant blue.
	EmptyGraphMaterial empty;
	QuadRenderable fogged(100.0F, 100.0F, 200.0F, 200.0F);
	fogged.GetFirstRenderSegment()->SetMaterialObjectPointer(&empty.material);
	QuadRenderable fogless(300.0F, 100.0F, 400.0F, 200.0F);
	fogless.SetDrawFlags(kDrawCameraRelative | kDrawFogless);
	for (QuadRenderable *quad : {&fogged, &fogless})
	{
		ShaderData *data = MakeShaderData(quad, quad->GetFirstRenderSegment(), kShaderAmbient, GetVertexProgram({'MODL'}),
			GetFragmentProgram('RED0', "!!ARBfp1.0\nMOV\t\tresult.color, {1.0, 0.0, 0.0, 1.0};\nEND"));
		data->SetVertexProgram(variant, GetVertexProgram({'MODL'}));
		data->SetFragmentProgram(variant, GetFragmentProgram('BLU0', "!!ARBfp1.0\nMOV\t\tresult.color, {0.0, 0.0, 1.0, 1.0};\nEND"));
		data->SetVariantMask(1 | (1 << variant));
		data->SetVariantProc(&VariantRecord::Record);
		renderList.Append(quad);
	}

	VariantRecord::calls.clear();
	Draw();
	EXPECT_EQ(ReadPixel(150, 150), kBlue);
	EXPECT_EQ(ReadPixel(350, 150), kRed);
	ASSERT_EQ(VariantRecord::calls.size(), 1U);
	EXPECT_EQ(VariantRecord::calls[0], &fogged);

	// A shader data that lacks the variant is fetched again; with no graph to compile it draws nothing in that
	// pass, and the segment counts as skipped.
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr, ~0U, false);
	fogged.GetFirstRenderSegment()->GetShaderData(kShaderAmbient, 0)->SetVariantMask(1);
	int32 skipped = TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments);
	Draw();
	EXPECT_EQ(ReadPixel(150, 150), kBlack);
	EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments), skipped + 1);
}

TEST_F(RenderListTest, BlendStateAndAlphaTestFollowTheShaderData)
{
	// Red, then green added over it, then blue behind an alpha test it fails.
	QuadRenderable red(100.0F, 100.0F, 200.0F, 200.0F, -3.0F);
	QuadRenderable green(150.0F, 100.0F, 250.0F, 200.0F, -2.0F);
	QuadRenderable blue(100.0F, 150.0F, 250.0F, 250.0F, -1.5F);
	red.SetColor(1.0F, 0.0F, 0.0F);
	green.SetColor(0.0F, 1.0F, 0.0F);
	blue.SetColor(0.0F, 0.0F, 1.0F, 0.4F);
	MakeColorShaderData(&red);
	MakeColorShaderData(&green)->SetBlendState(kBlendAdditive);
	MakeColorShaderData(&blue)->SetShaderFlags(kShaderFlagAlphaTest);
	blue.GetFirstRenderSegment()->SetAlphaTestReference(0.5F);

	renderList.Append(&red);
	renderList.Append(&green);
	renderList.Append(&blue);
	Draw();
	EXPECT_EQ(ReadPixel(125, 125), kRed);
	EXPECT_EQ(ReadPixel(175, 125), kRed | kGreen);
	EXPECT_EQ(ReadPixel(225, 125), kGreen);
	EXPECT_EQ(ReadPixel(225, 225), kBlack);

	// With a reference below its alpha the blue quad passes.
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	blue.GetFirstRenderSegment()->SetAlphaTestReference(0.3F);
	Draw();
	EXPECT_EQ(ReadPixel(225, 225), kBlue);

	// Reverse subtraction in the equation bits takes red, drawn last, away from the green beneath it.
	TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
	red.GetFirstRenderSegment()->GetShaderData(kShaderAmbient, 0)->SetBlendState(0x21111);
	renderList.Remove(&red);
	renderList.Append(&red);
	Draw();
	EXPECT_EQ(ReadPixel(175, 125), kGreen);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);
}

TEST_F(RenderListTest, EachRenderTypeCountsItsTriangles)
{
	struct TypeCase
	{
		RenderType	type;
		int32		vertexCount;
		int32		triangles;
	};

	const TypeCase kTypeCases[] =
	{
		{kRenderPoints, 6, 0}, {kRenderLines, 6, 0}, {kRenderLineStrip, 6, 0}, {kRenderLineLoop, 6, 0},
		{kRenderTriangles, 6, 2}, {kRenderTriangleFan, 6, 4}, {kRenderTriangleStrip, 6, 4},
		{kRenderQuads, 8, 2}, {kRenderQuadStrip, 8, 3}
	};

	float positions[8][3];
	for (int32 a = 0; a < 8; a++)
	{
		positions[a][0] = 10.0F * (float) a;
		positions[a][1] = 10.0F * (float) (a & 1);
		positions[a][2] = -2.0F;
	}

	for (const TypeCase& c : kTypeCases)
	{
		QuadRenderable renderable(0.0F, 0.0F, 0.0F, 0.0F, -2.0F, c.type);
		renderable.SetVertexArray(kArrayPosition, positions, 3);
		renderable.SetVertexCount(c.vertexCount);
		MakeColorShaderData(&renderable);

		TheGraphicsMgr->BeginFrame();
		renderList.Append(&renderable);
		Draw();
		renderList.RemoveAll();
		EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles), c.triangles) << c.type;
		EXPECT_EQ(TheGraphicsMgr->GetRenderStatistic(kStatisticRenderCommands), 1) << c.type;
		EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR) << c.type;
	}
}

TEST_F(RenderListTest, DepthOffsetScalesTheProjectionDepthForOneRenderable)
{
	TheGraphicsMgr->SetCamera(&frustumCamera, nullptr);
	const Matrix4D saved = TheGraphicsMgr->GetSavedProjectionMatrix();
	float k = TheGraphicsMgr->GetDepthOffsetConstant();

	// The offset point lies 5 ahead of the camera, which looks along +z.
	const Point3D point(0.0F, 0.0F, 5.0F);
	QuadRenderable offset(-1.0F, -1.0F, 1.0F, 1.0F, -5.0F);
	offset.SetRenderState(kRenderStateDepthTest | kRenderStateDepthOffset);
	offset.SetDepthOffset(0.25F, &point);
	MakeColorShaderData(&offset);
	renderList.Append(&offset);

	Draw();
	float z = -5.0F;
	float epsilon = k * 0.25F / (z * (z + 0.25F));
	EXPECT_FLOAT_EQ(TheGraphicsMgr->GetCurrentProjectionMatrix()(2, 2), saved(2, 2) * (1.0F + epsilon));
	EXPECT_EQ(TheGraphicsMgr->GetCurrentProjectionMatrix()(2, 3), saved(2, 3));

	// A tiny delta is raised to the smallest offset that still moves a depth, keeping its sign.
	offset.SetDepthOffset(1.0e-9F, &point);
	Draw();
	float smallest = (k < 0.0F) ? -4.8e-7F : 4.8e-7F;
	EXPECT_FLOAT_EQ(TheGraphicsMgr->GetCurrentProjectionMatrix()(2, 2), saved(2, 2) * (1.0F + smallest));

	// The next renderable without the bit draws with the saved projection again.
	QuadRenderable plain(-1.0F, -1.0F, 1.0F, 1.0F, -5.0F);
	MakeColorShaderData(&plain);
	renderList.Append(&plain);
	Draw();
	EXPECT_EQ(TheGraphicsMgr->GetCurrentProjectionMatrix()(2, 2), saved(2, 2));
}
