#pragma once

#include "graphics/ProgramCache.h"
#include "shaders/Process.h"

// Turns a process graph into the fragment program, vertex program and parameter callbacks of one shader data
// slot. The graph is completed with the outputs the shader type needs, reduced to what reaches them, ordered,
// signed and allocated; program text is written only when the program cache has no program of the signature.
// One compilation at a time: the signature and program text buffers are shared.
namespace Kz
{
	class ShaderAttribute;

	// Results of a compilation. Nothing else is reported: a program the driver refuses, or text that does not
	// fit, leaves the slot with the fallback program or none, and is counted and logged.
	enum : uint32
	{
		kShaderCompileOkay				= 0,
		kShaderCompileUnconnectedInput	= 1,
		kShaderCompileNoRegister		= 2,
		kShaderCompileNoInterpolant		= 3,
		kShaderCompileNoTextureUnit		= 4
	};

	enum : int32
	{
		kMaxSignatureWordCount	= 1024
	};

	// The texts one compilation produced and the processes it emitted, in order, for tools and tests that
	// show or compare them.
	struct ShaderText
	{
		enum
		{
			kMaxProcessCount = 256
		};

		char		fragmentText[Render::kProgramTextSize];
		char		vertexText[Render::kProgramTextSize];
		uint32		signature[kMaxSignatureWordCount];		// the count, then the words
		bool		arbFlag;
		int32		processCount;
		Type		processType[kMaxProcessCount];
	};

	class ShaderCompiler
	{
		private:

			ShaderCompileState		compileState;
			ShaderAllocation		shaderAllocation;

			// Processes from which everything that survives must be reachable, then the order of emission.
			List<Process>			outputList;
			List<Process>			emissionList;
			int32					emissionCount;

			Array<ProcessData>		processData;

			// The position transform of the vertex program, which alone makes the fallback vertex program.
			uint32					positionCode;

			// The signature, and after it the vertex program key: 1024 words with the count.
			static uint32			signatureBuffer[kMaxSignatureWordCount];

			static int32			refusedProgramCount;

			ShaderCompiler(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData);
			~ShaderCompiler();

			ShaderCompiler(const ShaderCompiler&) = delete;
			ShaderCompiler& operator =(const ShaderCompiler&) = delete;

			// The steps up to a finished allocation; after a nonzero result the compilation is over.
			uint32 Prepare(ShaderGraph *graph);

			// The same for a post-processing graph: every process without consumers is an output, and nothing
			// is added, merged or pruned.
			uint32 PreparePost(ShaderGraph *graph);

			uint32 CheckPorts(const ShaderGraph *graph) const;
			uint32 AddAmbientOutputs(ShaderGraph *graph);
			uint32 AddLightOutputs(ShaderGraph *graph);
			uint32 AddOtherOutputs(ShaderGraph *graph);
			Process *AddFog(ShaderGraph *graph, Process *result, Process *final);
			void MergeTextureMaps(ShaderGraph *graph);
			void PruneProcesses(ShaderGraph *graph);
			void AddRequiredProcesses(ShaderGraph *graph);
			bool SortProcesses(const ShaderGraph *graph);
			bool EmitProcesses(void);

			uint32 Allocate(void);
			int32 AllocateRegister(void);
			bool AllocateInterpolant(Type type);

			// Into the shared program text; -1 when it does not fit.
			int32 WriteFragmentText(void) const;

			// Builds the vertex program key in the signature buffer and the snippets that make its text; returns
			// the vertex program flags, the parameters the program reads (kParameterCameraPosition and so on).
			uint32 BuildVertexKey(const VertexSnippet **snippets, int32 *snippetCount);
			static int32 WriteVertexText(const ShaderAllocation *allocation, const VertexSnippet *const *snippets, int32 snippetCount);
			void AddParameterCallbacks(uint32 vertexFlags) const;

			VertexProgram *GetVertexProgram(uint32 *vertexFlags);

			// Logs a program the driver refused, with its numbered source, or one whose text ran out of room;
			// both count as refused.
			static void ReportRefusedProgram(const char *what, const char *text);
			static void ReportTooLong(const char *what);
			FragmentProgram *GetFragmentProgram(void);
			void SetUpGlslProgram(FragmentProgram *program) const;

		public:

			// What ShaderAttribute::CompileShader does; the graph is consumed.
			static uint32 Compile(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData, ShaderGraph *graph);

			// The fragment program of a post-processing graph, always made anew (never looked up in the cache),
			// with the caller's reference and the cache's; null when the graph cannot be compiled, its text does
			// not fit or the driver refuses it. The caller keeps the graph and its processes.
			static FragmentProgram *CompilePost(ShaderGraph *graph);

			// Its text, for tools and tests; the result of the compilation.
			static uint32 GeneratePostText(ShaderGraph *graph, ShaderText *text);

			// The same steps without the program caches and without GL: the texts of the programs the graph
			// would give, or the compilation's result when it fails. The graph is consumed; the shader data
			// receives what the allocation adds to it.
			static uint32 GenerateText(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData, ShaderGraph *graph, ShaderText *text);

			// Generated programs that the driver refused since start-up.
			static int32 GetRefusedProgramCount(void)
			{
				return (refusedProgramCount);
			}

			// Compiles every program as GLSL, even where ARB assembly would do; programs made so are kept apart
			// in the cache. For comparing drivers' paths.
			static void SetForceGlsl(bool force);
			static bool GetForceGlsl(void);
	};
}
