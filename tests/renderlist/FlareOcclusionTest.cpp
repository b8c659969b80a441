#include "effects/QuadEffects.h"

#include "RenderFixture.h"

using namespace Kz;
using namespace KzTest;

namespace
{
	// A flare 10 m ahead of a perspective camera, its probe drawn with the flare's occlusion query, and a
	// wall that can stand between them.
	class FlareOcclusionTest : public RenderFixture
	{
		protected:

			std::unique_ptr<FrustumCamera>		camera;
			std::unique_ptr<FlareEffect>		flare;
			BorrowedList<Renderable>			lists[kEffectListCount];
			Point3D								wall[4];
			Renderable							wallRenderable{kRenderQuads, kRenderStateDepthTest};
			ConstVector4D						wallColor[1] = {{0.0F, 0.0F, 1.0F, 1.0F}};

			void SetUp(void) override
			{
				RenderFixture::SetUp();
				if (HasFatalFailure())
				{
					return;
				}

				camera.reset(new FrustumCamera(2.0F, 0.75F));
				CameraObject *object = camera->GetObject();
				object->SetViewRect(0, 0, 640, 480);
				object->SetNearDepth(0.1F);
				object->SetFarDepth(100.0F);
				object->SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
				object->SetClearColor(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
				camera->Update();

				flare.reset(new FlareEffect(1.0F, 0.2F, 0.5F, nullptr));
				flare->SetNodePosition(Point3D(0.0F, 0.0F, 10.0F));
				flare->Update();
				flare->Preprocess();
				ASSERT_TRUE(flare->GetOcclusionQuery()->Create());
				MakeColorShaderData(flare->GetProbeRenderable())->AddParameterCallback(&OcclusionQueryCallback, nullptr);

				// A wall across the view 5 m ahead, drawn with depth writes.
				wall[0].Set(-5.0F, -5.0F, 5.0F);
				wall[1].Set(5.0F, -5.0F, 5.0F);
				wall[2].Set(5.0F, 5.0F, 5.0F);
				wall[3].Set(-5.0F, 5.0F, 5.0F);
				wallRenderable.SetVertexArray(kArrayPosition, wall, 3);
				wallRenderable.SetVertexCount(4);
				wallRenderable.SetRenderParameterTable(wallColor);
				wallRenderable.GetFirstRenderSegment()->SetSegmentFlags(kShaderFlagTwoSided);
				MakeColorShaderData(&wallRenderable)->SetShaderFlags(kShaderFlagTwoSided);
			}

			void TearDown(void) override
			{
				for (BorrowedList<Renderable>& list : lists)
				{
					list.RemoveAll();
				}

				flare.reset();
				camera.reset();
				RenderFixture::TearDown();
			}

			// One frame: the wall when asked, the flare's probe, then the queries read back.
			void Frame(bool walled)
			{
				TheGraphicsMgr->SetCamera(camera->GetObject(), &camera->GetWorldTransform());
				if (walled)
				{
					BorrowedList<Renderable> wallList;
					wallList.Append(&wallRenderable);
					TheGraphicsMgr->DrawRenderList(&wallList);
				}

				flare->Render(camera.get(), lists);
				TheGraphicsMgr->DrawRenderList(&lists[kEffectListPreLight]);
				lists[kEffectListPreLight].RemoveAll();
				TheGraphicsMgr->ProcessOcclusionQueries();
			}
	};
}

TEST_F(FlareOcclusionTest, FlareHidesBehindAnOccluder)
{
	// Seen: the probe passes samples and the flare takes its brightness and is drawn.
	Frame(false);
	EXPECT_GT(flare->GetFlareColor().red, 0.0F);
	EXPECT_LE(flare->GetFlareColor().red, 1.0F);
	EXPECT_FALSE(flare->GetRenderable()->GetOwningList());

	EXPECT_GT(flare->GetOcclusionQuery()->GetVisibleArea(), 0.0F);

	// Behind the wall the probe passes nothing: the flare hears nothing and keeps the colour it had.
	flare->HandleVisibleArea(0.0F, &lists[kEffectListLate]);
	lists[kEffectListLate].RemoveAll();
	Frame(true);
	EXPECT_EQ(flare->GetFlareColor().red, 0.0F);
}
