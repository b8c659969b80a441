#include "core/Bounding.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/Variables.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "graphics/Renderable.h"
#include "platform/PlatformWindow.h"
#include "shaders/ShaderAttribute.h"
#include "support/ShaderGraphBuilder.h"
#include "world/Camera.h"
#include "world/Node.h"

#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

using namespace Kz;

// The cost of each post-processing stage in a 1280 by 720 frame of 48 coloured squares that cover the screen.
// The plain frame draws them and runs the final program alone: each other stage's figure less the plain one is
// what that stage costs. Glow; motion blur with the velocity pass drawing every square, still, and with half of
// them moving and marking their tiles; distortion with its depth-only velocity pass and a distorting band; and
// all of them. Run under a display (xvfb-run with SDL_VIDEODRIVER=x11, or SDL_VIDEODRIVER=offscreen).
namespace
{
	enum
	{
		kStagePlain,
		kStageGlow,
		kStageMotionBlur,
		kStageMovingBlur,
		kStageDistortion,
		kStageAll
	};

	constexpr int32 kGridColumns = 8;
	constexpr int32 kGridRows = 6;

	class Display
	{
		public:

			bool	started;

			Display()
			{
				started = (Manager<Engine>::New() == kEngineOkay) && (Platform::InitializeVideo())
					&& (Platform::CreateMainWindow("Kz Engine", 1280, 720)) && (Manager<DisplayMgr>::New() == kEngineOkay);
				if (started)
				{
					Process::RegisterStandardProcesses();
				}
			}

			~Display()
			{
				Manager<DisplayMgr>::Delete();
				Platform::DestroyMainWindow();
				Platform::TerminateVideo();
				Manager<Engine>::Delete();
			}
	};

	bool StartDisplay(void)
	{
		static Display display;
		return (display.started);
	}

	void SetVariable(const char *name, bool on)
	{
		const char *value = (on) ? "1" : "0";
		TheEngine->InitVariable(name, value)->SetValue(value);
	}

	// A material whose ambient graph writes the colour, alpha included.
	MaterialObject *NewColorMaterial(const ColorRGBA& c)
	{
		MaterialObject *material = new MaterialObject;
		ShaderAttribute *shader = new ShaderAttribute;
		KzTest::GraphBuilder graph(shader->GetAmbientGraph());
		int color = graph.Color(c.red, c.green, c.blue, c.alpha);
		graph.Link(color, graph.Add('AMBT'), 0);
		graph.Link(color, graph.Add('ALFA'), 0, 'aaaa');
		material->AddAttribute(shader);
		return (material);
	}

	// A rectangle in the z = 0 plane of its own transformable, facing the camera at the origin.
	class Square : public Renderable
	{
		public:

			float				positions[12];
			Transformable		transformable;
			Transform4D			previousTransform;
			AlignedBox			box;
			MaterialObject		*material;

			Square(float halfWidth, float halfHeight, const Point3D& position, const ColorRGBA& color) : Renderable(kRenderQuads, kRenderStateDepthTest)
			{
				const float p[12] = {-halfWidth, halfHeight, 0.0F, halfWidth, halfHeight, 0.0F, halfWidth, -halfHeight, 0.0F, -halfWidth, -halfHeight, 0.0F};
				memcpy(positions, p, sizeof(positions));
				SetVertexArray(kArrayPosition, positions, 3);
				SetVertexCount(4);

				Transform4D transform(K::identity_4D);
				transform.SetTranslation(position);
				transformable.SetWorldTransform(transform);
				previousTransform = transform;
				box.Set(Point3D(-halfWidth, -halfHeight, 0.0F), Point3D(halfWidth, halfHeight, 0.0F));
				SetTransformable(&transformable);
				SetPreviousTransform(&previousTransform);
				SetMotionBox(&box);

				material = NewColorMaterial(color);
				GetFirstRenderSegment()->SetMaterialObjectPointer(&material);
			}

			~Square()
			{
				material->Release();
			}
	};

	// The squares at depth 5, where the view is 5 by 2.8125 units, and the distorting band over the middle.
	struct Scene
	{
		std::vector<Square *>		squares;
		Square						*band;
		BorrowedList<Renderable>	squareList;
		BorrowedList<Renderable>	bandList;

		Scene()
		{
			float width = 5.0F / (float) kGridColumns;
			float height = 2.8125F / (float) kGridRows;
			for (int32 row = 0; row < kGridRows; row++)
			{
				for (int32 column = 0; column < kGridColumns; column++)
				{
					Point3D center(((float) column + 0.5F) * width - 2.5F, ((float) row + 0.5F) * height - 1.40625F, 5.0F);
					ColorRGBA color((float) column / (float) kGridColumns, (float) row / (float) kGridRows, 0.5F, 1.0F);
					Square *square = new Square(width * 0.5F, height * 0.5F, center, color);
					squares.push_back(square);
					squareList.Append(square);
				}
			}

			band = new Square(2.5F, 0.46875F, Point3D(0.0F, 0.0F, 4.0F), ColorRGBA(0.25F, 0.0F, 0.0F, 0.0F));
			band->SetAmbientBlendState(kBlendAdditive);
			bandList.Append(band);
		}

		~Scene()
		{
			squareList.RemoveAll();
			bandList.RemoveAll();
			for (Square *square : squares)
			{
				delete square;
			}

			delete band;
		}

		// Every other square moved a twentieth of a unit along x since the previous frame and marks its tiles.
		void SetMoving(bool moving)
		{
			for (size_t a = 0; a < squares.size(); a++)
			{
				Square *square = squares[a];
				bool moves = ((moving) && ((a & 1) != 0));
				square->previousTransform = square->transformable.GetWorldTransform();
				if (moves)
				{
					square->previousTransform.SetTranslation(square->previousTransform.GetTranslation() - Vector3D(0.05F, 0.0F, 0.0F));
				}

				square->SetDrawFlags((moves) ? kDrawVelocityTiles : 0);
			}
		}
	};

	void DrawFrame(Scene& scene, const FrustumCameraObject& camera, const Transform4D& cameraTransform, bool glow, bool blur, bool distortion)
	{
		TheGraphicsMgr->BeginFrame();
		TheGraphicsMgr->SetRenderTarget(kRenderTargetPrimary);
		TheGraphicsMgr->SetCamera(&camera, &cameraTransform);
		TheGraphicsMgr->DrawRenderList(&scene.squareList);

		if (glow)
		{
			// As the draw loop marks a frame that drew a glowing segment.
			TheGraphicsMgr->SetShaderFlagState(kShaderFlagGlow, 0.0F);
			TheGraphicsMgr->SetShaderFlagState(0, 0.0F);
		}

		if ((blur || distortion) && (TheGraphicsMgr->BeginVelocityRendering(cameraTransform, kVelocityClearColor, 1.0F, 1.0F)))
		{
			TheGraphicsMgr->DrawVelocityRenderList(&scene.squareList);
			TheGraphicsMgr->EndVelocityRendering();
		}

		if ((distortion) && (TheGraphicsMgr->BeginDistortionRendering()))
		{
			TheGraphicsMgr->DrawDistortionRenderList(&scene.bandList);
			TheGraphicsMgr->EndDistortionRendering();
		}

		TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
		TheGraphicsMgr->EndFrame();
	}

	void PostFrame(benchmark::State& state)
	{
		int32 stage = (int32) state.range(0);
		if ((!StartDisplay()) || (TheDisplayMgr->SetDisplayMode(1280, 720, 1, 0) != kEngineOkay))
		{
			state.SkipWithError("no display");
			return;
		}

		bool glow = ((stage == kStageGlow) || (stage == kStageAll));
		bool blur = ((stage == kStageMotionBlur) || (stage == kStageMovingBlur) || (stage == kStageAll));
		bool distortion = ((stage == kStageDistortion) || (stage == kStageAll));
		SetVariable("postGlowEffects", glow);
		SetVariable("postMotionBlur", blur);
		SetVariable("postDistortion", distortion);

		FrustumCameraObject camera(2.0F, 0.5625F);
		camera.SetViewRect(0, 0, 1280, 720);
		camera.SetNearDepth(0.1F);
		camera.SetFarDepth(100.0F);
		camera.SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
		camera.SetClearColor(ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F));
		const Transform4D cameraTransform(K::identity_4D);

		Scene scene;
		scene.SetMoving((stage == kStageMovingBlur) || (stage == kStageAll));

		// The first frame makes the programs.
		DrawFrame(scene, camera, cameraTransform, glow, blur, distortion);
		for (auto _ : state)
		{
			DrawFrame(scene, camera, cameraTransform, glow, blur, distortion);
		}

		glFinish();
		if (TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments) != 0)
		{
			state.SkipWithError("a square had no programs");
		}

		SetVariable("postGlowEffects", false);
		SetVariable("postMotionBlur", false);
		SetVariable("postDistortion", false);
	}
}

BENCHMARK(PostFrame)->DenseRange(kStagePlain, kStageAll)->Unit(benchmark::kMicrosecond);
