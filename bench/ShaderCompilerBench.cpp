#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "platform/PlatformWindow.h"
#include "shaders/BasicProcesses.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/ShaderCompiler.h"
#include "world/Camera.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Kz;

// The shader compiler: the time to compile one graph when its programs are new to the caches (the driver's
// work included), when the caches have them already, and to write the texts alone; and the cost of the draw
// loop per segment once every segment has its programs.
// Run under a display (xvfb-run with SDL_VIDEODRIVER=x11, or SDL_VIDEODRIVER=offscreen).
namespace
{
	bool StartDisplay(void)
	{
		static bool started = (Manager<Engine>::New() == kEngineOkay) && (Platform::InitializeVideo()) && (Platform::CreateMainWindow("Kz Engine", 640, 480))
			&& (Manager<DisplayMgr>::New() == kEngineOkay);
		if (started)
		{
			Process::RegisterStandardProcesses();
		}

		return (started);
	}

	Process *AddProcess(ShaderGraph *graph, Type type)
	{
		Process *process = Process::New(type);
		graph->AddNode(process);
		return (process);
	}

	Process *AddColor(ShaderGraph *graph, float red, float green, float blue)
	{
		ColorProcess *color = new ColorProcess;
		color->SetColorValue(ColorRGBA(red, green, blue, 1.0F));
		graph->AddNode(color);
		return (color);
	}

	// The graphs by size: a constant colour; the vertex colour through a chain of ten operations.
	void BuildGraph(ShaderGraph *graph, int32 size)
	{
		Process *output = AddProcess(graph, 'AMBT');
		if (size == 0)
		{
			new Route(AddColor(graph, 1.0F, 0.5F, 0.25F), output, 0);
			return;
		}

		Process *value = AddProcess(graph, 'VCOL');
		const Type kChain[] = {'MUL ', 'ADD ', 'SAT ', 'MUL ', 'MAX ', 'MIN ', 'NRM ', 'MUL ', 'ADD ', 'SAT '};
		for (Type type : kChain)
		{
			Process *next = AddProcess(graph, type);
			new Route(value, next, 0);
			if (next->GetPortCount() > 1)
			{
				new Route(AddColor(graph, 0.5F, 0.25F, 0.75F), next, 1);
			}

			value = next;
		}

		new Route(value, output, 0);
		new Route(value, AddProcess(graph, 'ALFA'), 0);
	}

	// A quad of one pixel's size with a vertex colour.
	class BenchQuad : public Renderable
	{
		public:

			float		positions[12];
			float		colors[16];

			explicit BenchQuad(float x) : Renderable(kRenderQuads, kRenderStateDepthTest)
			{
				const float p[12] = {x, 0.0F, -2.0F, x + 1.0F, 0.0F, -2.0F, x + 1.0F, 1.0F, -2.0F, x, 1.0F, -2.0F};
				for (int a = 0; a < 12; a++)
				{
					positions[a] = p[a];
				}

				for (int a = 0; a < 16; a++)
				{
					colors[a] = 1.0F;
				}

				SetVertexArray(kArrayPosition, positions, 3);
				SetVertexArray(kArrayColor, colors, 4);
				SetVertexCount(4);
				SetDrawFlags(kDrawCameraRelative);
			}
	};

	struct BenchMaterial
	{
		MaterialObject		*material;
		ShaderAttribute		*shader;

		explicit BenchMaterial(int32 size)
		{
			material = new MaterialObject;
			shader = new ShaderAttribute;
			material->AddAttribute(shader);
			BuildGraph(shader->GetAmbientGraph(), size);
		}

		~BenchMaterial()
		{
			material->Release();
		}
	};

	enum CompileMode
	{
		kCompileCold,		// the caches purged after each compilation: the driver compiles every time
		kCompileCached,		// the caches keep the programs: the compilation finds them by signature
		kCompileText		// the compiler's own work alone: reduced, ordered, allocated and written
	};

	void Compile(benchmark::State& state, CompileMode mode)
	{
		if (!StartDisplay())
		{
			state.SkipWithError("no display");
			return;
		}

		ShaderCompiler::SetForceGlsl(state.range(1) != 0);
		BenchMaterial bench((int32) state.range(0));
		BenchQuad quad(0.0F);
		RenderSegment *segment = quad.GetFirstRenderSegment();
		std::unique_ptr<ShaderText> text(new ShaderText);

		for (auto _ : state)
		{
			ShaderData *shaderData = new ShaderData(segment->GetShaderDataSlot(kShaderAmbient, 0));
			if (mode == kCompileText)
			{
				ShaderGraph graph;
				ShaderAttribute::CloneShader(bench.shader->GetAmbientGraph(), &graph, true);
				ShaderCompiler::GenerateText(kShaderAmbient, kShaderVariantNoFog, &quad, segment, shaderData, &graph, text.get());
			}
			else
			{
				bench.shader->CompileShader(kShaderAmbient, kShaderVariantNoFog, &quad, segment, shaderData);
			}

			state.PauseTiming();
			delete shaderData;
			if (mode == kCompileCold)
			{
				FragmentProgram::PurgeUnused();
				VertexProgram::PurgeUnused();
			}

			state.ResumeTiming();
		}

		ShaderCompiler::SetForceGlsl(false);
	}

	void CompileCold(benchmark::State& state)
	{
		Compile(state, kCompileCold);
	}

	void CompileCached(benchmark::State& state)
	{
		Compile(state, kCompileCached);
	}

	void GenerateText(benchmark::State& state)
	{
		Compile(state, kCompileText);
	}

	// Every segment already has its programs: the cost is the draw loop's caches and calls.
	void DrawSegments(benchmark::State& state)
	{
		if (!StartDisplay())
		{
			state.SkipWithError("no display");
			return;
		}

		int32 count = (int32) state.range(0);
		BenchMaterial bench(1);
		std::vector<std::unique_ptr<BenchQuad>> quads;
		BorrowedList<Renderable> renderList;
		for (int32 a = 0; a < count; a++)
		{
			quads.emplace_back(new BenchQuad((float) (a % 600)));
			quads.back()->GetFirstRenderSegment()->SetMaterialObjectPointer(&bench.material);
			renderList.Append(quads.back().get());
		}

		OrthoCameraObject camera;
		camera.SetViewRect(0, 0, 640, 480);
		camera.SetOrthoRect(0.0F, 640.0F, 0.0F, 480.0F);
		camera.SetNearDepth(1.0F);
		camera.SetFarDepth(11.0F);
		TheGraphicsMgr->SetCamera(&camera, nullptr);
		TheGraphicsMgr->DrawRenderList(&renderList);
		glFinish();

		for (auto _ : state)
		{
			TheGraphicsMgr->DrawRenderList(&renderList);
		}

		glFinish();
		renderList.RemoveAll();
		state.SetItemsProcessed(state.iterations() * count);
		state.counters["skipped"] = (double) TheGraphicsMgr->GetRenderStatistic(kStatisticSkippedSegments);
	}
}

BENCHMARK(CompileCold)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(CompileCached)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(GenerateText)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawSegments)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
