#include "shaders/ShaderCompiler.h"
#include "shaders/OutputProcesses.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/TextureProcesses.h"
#include "core/Engine.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "graphics/Renderable.h"

using namespace Kz;

uint32 ShaderCompiler::signatureBuffer[kMaxSignatureWordCount];
int32 ShaderCompiler::refusedProgramCount = 0;

namespace
{
	// Room kept for the words of one process: its type, two per port and its own words.
	constexpr uint32 kMaxProcessSignatureWords = 32;

	// Marks programs made as GLSL while GLSL is forced, so that they never stand in for ARB programs.
	constexpr uint32 kForcedGlslWord = 'GLSL';

	// Drawn where a generated program was refused: plainly wrong, never a stale program.
	const uint32 kFallbackFragmentKey[2] = {1, 'FBCK'};
	const char kFallbackFragmentText[] = "!!ARBfp1.0\nMOV\t\tresult.color, {1.0, 0.0, 1.0, 1.0};\nEND";

	bool forceGlsl = false;

	// No program results, though nothing is wrong with the graph's connections.
	constexpr uint32 kShaderCompileNoProgram = 0x100;

	// Hands every route that leaves process to target, keeping their ports, negations and swizzles.
	void MoveOutgoingRoutes(Process *process, Process *target)
	{
		while (Route *route = process->GetFirstOutgoingEdge())
		{
			new Route(*route, target, route->GetFinishNode());
			delete route;
		}
	}

	void DeleteIncomingRoutes(Process *process)
	{
		while (Route *route = process->GetFirstIncomingEdge())
		{
			delete route;
		}
	}

	int32 CountOutgoingRoutes(const Process *process)
	{
		int32 count = 0;
		for (const Route *route = process->GetFirstOutgoingEdge(); route; route = route->GetNextOutgoingEdge())
		{
			count++;
		}

		return (count);
	}

	int32 CountIncomingRoutes(const Process *process)
	{
		int32 count = 0;
		for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
		{
			count++;
		}

		return (count);
	}

	// A new entry goes after every entry of greater or equal depth.
	void InsertByDepth(List<Process> *list, Process *process)
	{
		int32 depth = process->GetProcessDepth();
		for (Process *entry = list->First(); entry; entry = entry->GetNextWorkProcess())
		{
			if (entry->GetProcessDepth() < depth)
			{
				list->InsertBefore(process, entry);
				return;
			}
		}

		list->Append(process);
	}

	Process *AddProcess(ShaderGraph *graph, Process *process)
	{
		if (process)
		{
			graph->AddNode(process);
		}

		return (process);
	}

	// The sum of two values into a new additive output; null when either is missing or memory ran out.
	Process *AddSum(ShaderGraph *graph, Process *a, Process *b)
	{
		if ((!a) || (!b))
		{
			return (nullptr);
		}

		Process *sum = AddProcess(graph, new AdditiveOutputProcess);
		if (sum)
		{
			new Route(a, sum, 0);
			new Route(b, sum, 1);
		}

		return (sum);
	}

	uint32 GetShaderFlags(const RenderSegment *segment)
	{
		if (!segment)
		{
			return (0);
		}

		const MaterialObject *material = segment->GetMaterialObject();
		return (segment->GetSegmentFlags() | ((material) ? material->GetMaterialFlags() : 0));
	}

	// A short table of processes by type, for the derived processes the compiler keeps one of.
	struct DerivedTable
	{
		enum
		{
			kMaxDerivedCount = 16
		};

		int32		count = 0;
		Type		type[kMaxDerivedCount];
		Process		*process[kMaxDerivedCount];

		Process *Find(Type processType) const
		{
			for (int32 a = 0; a < count; a++)
			{
				if (type[a] == processType)
				{
					return (process[a]);
				}
			}

			return (nullptr);
		}

		void Record(Type processType, Process *derived)
		{
			if (count < kMaxDerivedCount)
			{
				type[count] = processType;
				process[count++] = derived;
			}
		}
	};
}

ShaderCompiler::ShaderCompiler(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData)
{
	compileState = ShaderCompileState{type, variant, !forceGlsl, renderable, segment, shaderData, &shaderAllocation};
	shaderAllocation = ShaderAllocation{};
	shaderAllocation.highestRegister = -1;
	emissionCount = 0;
	positionCode = 'MODL';
	signatureBuffer[0] = 0;
}

ShaderCompiler::~ShaderCompiler()
{
	// The lists own what is on them: the emitted processes, or after a failure the outputs found so far.
}

void ShaderCompiler::ReportRefusedProgram(const char *what, const char *text)
{
	String<0> message("Shader compiler: the driver refused a generated ");
	message += what;
	Engine::Report(message, kReportLog | kReportError);
	Engine::Report(Render::GetProgramError(), kReportLog | kReportError | kReportPlainText);
	Engine::LogSource(text);
	refusedProgramCount++;
}

void ShaderCompiler::ReportTooLong(const char *what)
{
	String<0> message("Shader compiler: a generated ");
	message += what;
	message += " does not fit the program text";
	Engine::Report(message, kReportLog | kReportError);
	refusedProgramCount++;
}

void ShaderCompiler::SetForceGlsl(bool force)
{
	forceGlsl = force;
}

bool ShaderCompiler::GetForceGlsl(void)
{
	return (forceGlsl);
}

uint32 ShaderCompiler::CheckPorts(const ShaderGraph *graph) const
{
	for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		int32 portCount = process->GetPortCount();
		for (int32 port = 0; port < portCount; port++)
		{
			if (((process->GetPortFlags(port) & kProcessPortOptional) == 0) && (!process->FindIncomingRoute(port)))
			{
				return (kShaderCompileUnconnectedInput);
			}
		}
	}

	return (kShaderCompileOkay);
}

// The fog factor and the final process that combines the result with it.
Process *ShaderCompiler::AddFog(ShaderGraph *graph, Process *result, Process *final)
{
	Process *fog = (compileState.shaderVariant == kShaderVariantConstantFog) ? static_cast<Process *>(new ConstantFogProcess) : static_cast<Process *>(new LinearFogProcess);
	if ((!AddProcess(graph, fog)) || (!AddProcess(graph, final)))
	{
		delete fog;
		delete final;
		return (nullptr);
	}

	new Route(result, final, 0);
	new Route(fog, final, 1);
	return (final);
}

uint32 ShaderCompiler::AddAmbientOutputs(ShaderGraph *graph)
{
	uint32 shaderFlags = GetShaderFlags(compileState.renderSegment);
	uint32 outputMask = (TheGraphicsMgr) ? TheGraphicsMgr->GetShaderOutputMask() : 0;

	Process *ambient = nullptr;
	Process *alpha = nullptr;
	Process *alphaTest = nullptr;
	Process *glow = nullptr;
	Array<Process *> additive;

	for (Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		if (process->GetBaseProcessType() != kProcessBaseOutput)
		{
			continue;
		}

		bool connected = (process->GetFirstIncomingEdge() != nullptr);
		switch (process->GetProcessType())
		{
			case 'AMBT':
			{
				// The normal input is only there for editing.
				ambient = process;
				delete process->FindIncomingRoute(1);
				break;
			}

			case 'ALFA':

				alpha = (connected) ? process : alpha;
				break;

			case 'ATST':

				alphaTest = ((connected) && (shaderFlags & kShaderFlagAlphaTest)) ? process : alphaTest;
				break;

			case 'GLOW':

				glow = ((connected) && ((shaderFlags & (kShaderFlagAlphaTest | kShaderFlagGlow)) == kShaderFlagGlow)) ? process : glow;
				break;

			case 'REFL':
			case 'REFR':
			case 'EMIS':
			case 'ENVR':
			{
				if (!process->FindIncomingRoute(0))
				{
					break;
				}

				// A view drawn into the reflection or refraction image may leave those terms out.
				Type type = process->GetProcessType();
				if (((type == 'REFL') && (outputMask & 0x2)) || ((type == 'REFR') && (outputMask & 0x4)))
				{
					DeleteIncomingRoutes(process);
					break;
				}

				int32 count = additive.GetElementCount();
				if (additive.SetElementCount(count + 1))
				{
					additive[count] = process;
				}

				break;
			}
		}
	}

	Process *alphaOutput = (glow) ? glow : ((alpha) ? alpha : alphaTest);
	if (alphaOutput)
	{
		outputList.Append(alphaOutput);
	}

	// An ambient graph without its ambient output has no colour to write.
	if (!ambient)
	{
		return (kShaderCompileNoProgram);
	}

	Process *result = ambient;
	Process **e = additive;
	switch (additive.GetElementCount())
	{
		case 0:
			break;
		case 1:
			result = AddSum(graph, ambient, e[0]);
			break;
		case 2:
			result = AddSum(graph, ambient, AddSum(graph, e[0], e[1]));
			break;
		case 3:
			result = AddSum(graph, AddSum(graph, e[0], e[1]), AddSum(graph, e[2], ambient));
			break;
		default:
		{
			// Terms beyond four are added one at a time.
			result = AddSum(graph, ambient, AddSum(graph, AddSum(graph, e[0], e[1]), AddSum(graph, e[2], e[3])));
			for (int32 a = 4; (result) && (a < additive.GetElementCount()); a++)
			{
				result = AddSum(graph, result, e[a]);
			}

			break;
		}
	}

	if ((result) && (compileState.shaderVariant != kShaderVariantNoFog))
	{
		const Renderable *renderable = compileState.renderable;
		Process *final = nullptr;
		if ((renderable) && (renderable->GetRenderableFlags() & kRenderableAlphaFinal))
		{
			final = new FinalProcess('ALPF');
		}
		else if ((renderable) && (((renderable->GetAmbientBlendState() >> 4) & 15) == 1))
		{
			// The ambient pass adds its colour: the fog fades it to black.
			final = new FinalProcess('LITF');
		}
		else
		{
			final = new FinalProcess('AMBF');
		}

		result = AddFog(graph, result, final);
	}

	if (!result)
	{
		return (kShaderCompileNoProgram);
	}

	outputList.Append(result);
	return (kShaderCompileOkay);
}

uint32 ShaderCompiler::AddLightOutputs(ShaderGraph *graph)
{
	uint32 shaderFlags = GetShaderFlags(compileState.renderSegment);

	Process *light = nullptr;
	Process *bloom = nullptr;
	for (Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		if (process->GetBaseProcessType() != kProcessBaseOutput)
		{
			continue;
		}

		Type type = process->GetProcessType();
		if (type == 'LITE')
		{
			light = process;
		}
		else if (((type == 'BLOM') || (type == 'ATST')) && (process->GetFirstIncomingEdge()))
		{
			// Bloom where the material blooms; alpha test only without bloom, whose mask takes the alpha.
			bool kept = (type == 'BLOM') ? ((shaderFlags & kShaderFlagBloom) != 0) : ((shaderFlags & (kShaderFlagAlphaTest | kShaderFlagBloom)) == kShaderFlagAlphaTest);
			if (!kept)
			{
				DeleteIncomingRoutes(process);
				continue;
			}

			outputList.Append(process);
			bloom = (type == 'BLOM') ? process : bloom;
		}
	}

	if (!light)
	{
		return (kShaderCompileNoProgram);
	}

	Process *result = light;
	if (compileState.shaderVariant != kShaderVariantNoFog)
	{
		result = AddFog(graph, light, new FinalProcess('LITF'));
		if (!result)
		{
			return (kShaderCompileNoProgram);
		}
	}

	// The bloom mask reads a temporary that the light output's code declares, so it must come later.
	if (bloom)
	{
		new Route(light, bloom, 4);
	}

	outputList.Append(result);
	return (kShaderCompileOkay);
}

uint32 ShaderCompiler::AddOtherOutputs(ShaderGraph *graph)
{
	for (Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		Type type = process->GetProcessType();
		if (((type == 'ATST') && (process->GetFirstIncomingEdge())) || (type == 'VELO'))
		{
			outputList.Append(process);
		}
	}

	return (kShaderCompileOkay);
}

// Texture maps that sample one texture at one coordinate source are one texture read.
void ShaderCompiler::MergeTextureMaps(ShaderGraph *graph)
{
	Array<Process *> kept;
	for (Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		const Route *route = process->FindIncomingRoute(0);
		if ((process->GetBaseProcessType() != kProcessBaseTextureMap) || (!route))
		{
			continue;
		}

		const TextureMapProcess *textureMap = static_cast<const TextureMapProcess *>(process);
		const Process *source = route->GetStartNode();

		Process *same = nullptr;
		int32 keptCount = kept.GetElementCount();
		for (int32 a = 0; a < keptCount; a++)
		{
			const TextureMapProcess *other = static_cast<const TextureMapProcess *>(kept[a]);
			if ((other->GetProcessType() == process->GetProcessType()) && (other->FindIncomingRoute(0)->GetStartNode() == source) && (other->GetTexture() == textureMap->GetTexture()))
			{
				same = kept[a];
				break;
			}
		}

		if (same)
		{
			MoveOutgoingRoutes(process, same);
		}
		else if (kept.SetElementCount(keptCount + 1))
		{
			kept[keptCount] = process;
		}
	}
}

// Whatever reaches no output goes, and what only fed it goes after it.
void ShaderCompiler::PruneProcesses(ShaderGraph *graph)
{
	bool removed = true;
	while (removed)
	{
		removed = false;
		Process *process = graph->GetFirstNode();
		while (process)
		{
			Process *next = process->Next();
			if ((!process->GetFirstOutgoingEdge()) && (process->GetWorkList() != &outputList))
			{
				delete process;
				removed = true;
			}

			process = next;
		}
	}
}

// Keeps one derived process of each type and joins the processes that need one to it by a route into port 4,
// a port no process reads, so that it is emitted first.
void ShaderCompiler::AddRequiredProcesses(ShaderGraph *graph)
{
	DerivedTable derived;
	Process *process = graph->GetFirstNode();
	while (process)
	{
		if (process->GetBaseProcessType() == kProcessBaseDerived)
		{
			Type type = process->GetProcessType();
			Process *recorded = derived.Find(type);
			if ((recorded) && (recorded != process))
			{
				Process *next = process->Next();
				MoveOutgoingRoutes(process, recorded);
				delete process;
				process = next;
				continue;
			}

			derived.Record(type, process);
		}

		Type required[kMaxRequiredProcessCount];
		int32 count = process->GetRequiredProcesses(compileState, required);
		for (int32 a = 0; a < count; a++)
		{
			Process *source = derived.Find(required[a]);
			if (!source)
			{
				source = AddProcess(graph, Process::New(required[a]));
				if (!source)
				{
					continue;
				}

				derived.Record(required[a], source);
			}

			new Route(source, process, 4);
		}

		process = process->Next();
	}
}

// Orders the processes by depth, starting from the outputs: a process is taken once all its consumers are,
// and the sources are kept sorted deepest first. False when some process could not be taken: the graph has a
// cycle.
bool ShaderCompiler::SortProcesses(const ShaderGraph *graph)
{
	int32 processCount = 0;
	for (Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		process->SetRemainingEdgeCount((uint16) CountOutgoingRoutes(process));
		processCount++;
	}

	Array<Process *> queue;
	if (!queue.SetElementCount(processCount))
	{
		return (false);
	}

	int32 queueCount = 0;
	for (Process *process = outputList.First(); process; process = process->GetNextWorkProcess())
	{
		if (process->GetRemainingEdgeCount() == 0)
		{
			queue[queueCount++] = process;
		}
	}

	List<Process> *readyList = &emissionList;
	int32 taken = 0;
	while (taken < queueCount)
	{
		Process *process = queue[taken++];

		int32 depth = -1;
		for (const Route *route = process->GetFirstOutgoingEdge(); route; route = route->GetNextOutgoingEdge())
		{
			int32 finishDepth = route->GetFinishNode()->GetProcessDepth();
			depth = (finishDepth > depth) ? finishDepth : depth;
		}

		process->SetProcessDepth((uint16) (depth + 1));
		process->SetRemainingEdgeCount((uint16) CountIncomingRoutes(process));

		for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
		{
			Process *start = route->GetStartNode();
			uint16 remaining = start->GetRemainingEdgeCount() - 1;
			start->SetRemainingEdgeCount(remaining);
			if ((remaining == 0) && (queueCount < processCount))
			{
				queue[queueCount++] = start;
			}
		}

		// The sources wait in the emission list until they are emitted, deepest first.
		if (!process->GetFirstIncomingEdge())
		{
			InsertByDepth(readyList, process);
		}
	}

	return (taken == processCount);
}

// Emits the ready processes one by one; a process becomes ready when all its inputs are emitted. The signature
// follows the emission order.
bool ShaderCompiler::EmitProcesses(void)
{
	BorrowedList<Process> readyList;
	while (Process *source = emissionList.First())
	{
		readyList.Append(source);
	}

	uint32 *signature = signatureBuffer;
	signature[0] = 0;
	while (Process *process = readyList.First())
	{
		emissionList.Append(process);
		process->SetEmissionIndex(emissionCount++);
		compileState.arbFlag &= process->ArbCompatible(compileState);

		if (signature[0] + 1 + kMaxProcessSignatureWords > kMaxSignatureWordCount)
		{
			readyList.RemoveAll();
			return (false);
		}

		signature[0] += (uint32) process->GenerateSignature(compileState, &signature[signature[0] + 1]);

		for (const Route *route = process->GetFirstOutgoingEdge(); route; route = route->GetNextOutgoingEdge())
		{
			Process *finish = route->GetFinishNode();
			uint16 remaining = finish->GetRemainingEdgeCount() - 1;
			finish->SetRemainingEdgeCount(remaining);
			if (remaining == 0)
			{
				InsertByDepth(&readyList, finish);
			}
		}
	}

	return (true);
}

uint32 ShaderCompiler::Prepare(ShaderGraph *graph)
{
	uint32 result = CheckPorts(graph);
	if (result != kShaderCompileOkay)
	{
		return (result);
	}

	int32 type = compileState.shaderType;
	if (type <= kShaderVolumeAmbient)
	{
		result = AddAmbientOutputs(graph);
	}
	else if (type <= kShaderSpotLight)
	{
		result = AddLightOutputs(graph);
	}
	else
	{
		// The velocity pass writes its own output whatever the graph holds.
		if (type == kShaderVelocity)
		{
			graph->AddNode(new VelocityOutputProcess);
		}

		result = AddOtherOutputs(graph);
	}

	if (result != kShaderCompileOkay)
	{
		return (result);
	}

	MergeTextureMaps(graph);
	PruneProcesses(graph);
	AddRequiredProcesses(graph);

	// A cycle leaves processes that can never be ordered: such a graph cannot be compiled, like one with an
	// input missing.
	if (!SortProcesses(graph))
	{
		return (kShaderCompileUnconnectedInput);
	}

	if (!EmitProcesses())
	{
		ReportTooLong("signature");
		return (kShaderCompileNoProgram);
	}

	uint32 *signature = signatureBuffer;
	const Renderable *renderable = compileState.renderable;
	if ((renderable) && (renderable->GetRenderType() == kRenderPoints))
	{
		signature[++signature[0]] = 1;
	}

	if (forceGlsl)
	{
		signature[++signature[0]] = kForcedGlslWord;
	}

	return (Allocate());
}

uint32 ShaderCompiler::PreparePost(ShaderGraph *graph)
{
	uint32 result = CheckPorts(graph);
	if (result != kShaderCompileOkay)
	{
		return (result);
	}

	for (Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		if (!process->GetFirstOutgoingEdge())
		{
			outputList.Append(process);
		}
	}

	if (!SortProcesses(graph))
	{
		return (kShaderCompileUnconnectedInput);
	}

	if (!EmitProcesses())
	{
		ReportTooLong("signature");
		return (kShaderCompileNoProgram);
	}

	return (Allocate());
}

FragmentProgram *ShaderCompiler::CompilePost(ShaderGraph *graph)
{
	FragmentProgram *program = nullptr;
	{
		ShaderCompiler compiler(static_cast<ShaderType>(-1), kShaderVariantNoFog, nullptr, nullptr, nullptr);
		compiler.compileState.arbFlag = true;

		if (compiler.PreparePost(graph) == kShaderCompileOkay)
		{
			int32 length = compiler.WriteFragmentText();
			if (length < 0)
			{
				ReportTooLong("post-processing program");
			}
			else
			{
				program = FragmentProgram::New(signatureBuffer, length, compiler.compileState.arbFlag);
				if ((program) && (program->Refused()))
				{
					ReportRefusedProgram("post-processing program", Render::programText);
					program->Release();
					program = nullptr;
				}
				else if ((program) && (!compiler.compileState.arbFlag))
				{
					compiler.SetUpGlslProgram(program);
				}
			}
		}

		// The caller owns the processes: the working lists only borrow them.
		compiler.outputList.RemoveAll();
		compiler.emissionList.RemoveAll();
	}

	return (program);
}

uint32 ShaderCompiler::GeneratePostText(ShaderGraph *graph, ShaderText *text)
{
	ShaderCompiler compiler(static_cast<ShaderType>(-1), kShaderVariantNoFog, nullptr, nullptr, nullptr);
	compiler.compileState.arbFlag = true;
	text->fragmentText[0] = 0;
	text->vertexText[0] = 0;
	text->signature[0] = 0;
	text->processCount = 0;

	uint32 result = compiler.PreparePost(graph);
	if (result == kShaderCompileOkay)
	{
		text->arbFlag = compiler.compileState.arbFlag;
		MemoryMgr::CopyMemory(signatureBuffer, text->signature, (signatureBuffer[0] + 1) * sizeof(uint32));
		for (const Process *process = compiler.emissionList.First(); (process) && (text->processCount < ShaderText::kMaxProcessCount); process = process->GetNextWorkProcess())
		{
			text->processType[text->processCount++] = process->GetProcessType();
		}

		int32 length = compiler.WriteFragmentText();
		if (length >= 0)
		{
			MemoryMgr::CopyMemory(Render::programText, text->fragmentText, length + 1);
		}
	}

	compiler.outputList.RemoveAll();
	compiler.emissionList.RemoveAll();
	return (result);
}

FragmentProgram *ShaderCompiler::GetFragmentProgram(void)
{
	FragmentProgram *program = FragmentProgram::Find(signatureBuffer);
	if (!program)
	{
		int32 length = WriteFragmentText();
		if (length < 0)
		{
			ReportTooLong("fragment program");
		}
		else
		{
			program = FragmentProgram::New(signatureBuffer, length, compileState.arbFlag);
			if ((program) && (program->Refused()))
			{
				// Reported once: the refused program stays in the cache under its signature.
				ReportRefusedProgram("fragment program", Render::programText);
			}
			else if ((program) && (!compileState.arbFlag))
			{
				SetUpGlslProgram(program);
			}
		}
	}

	if ((!program) || (!program->Refused()))
	{
		return (program);
	}

	program->Release();
	program = FragmentProgram::Find(kFallbackFragmentKey);
	if (!program)
	{
		int32 length = Text::CopyText(kFallbackFragmentText, Render::programText);
		program = FragmentProgram::New(kFallbackFragmentKey, length, true);
	}

	if ((program) && (program->Refused()))
	{
		program->Release();
		return (nullptr);
	}

	return (program);
}

uint32 ShaderCompiler::Compile(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData, ShaderGraph *graph)
{
	// Without a shader data there is nowhere to put a program.
	if (!shaderData)
	{
		return (kShaderCompileOkay);
	}

	ShaderCompiler compiler(type, variant, renderable, segment, shaderData);
	uint32 result = compiler.Prepare(graph);
	if (result == kShaderCompileNoProgram)
	{
		return (kShaderCompileOkay);
	}

	if (result != kShaderCompileOkay)
	{
		return (result);
	}

	FragmentProgram *fragmentProgram = compiler.GetFragmentProgram();
	if (!fragmentProgram)
	{
		return (kShaderCompileOkay);
	}

	uint32 vertexFlags = 0;
	VertexProgram *vertexProgram = compiler.GetVertexProgram(&vertexFlags);
	shaderData->SetFragmentProgram(variant, fragmentProgram);
	shaderData->SetVertexProgram(variant, vertexProgram);
	compiler.AddParameterCallbacks(vertexFlags);

	// Programs whose parameters would not all be loaded are not drawn with.
	if (!shaderData->ParameterCallbacksComplete())
	{
		Engine::Report("Shader compiler: a program needs more parameter callbacks than a shader data holds", kReportLog | kReportError);
		shaderData->SetFragmentProgram(variant, nullptr);
		shaderData->SetVertexProgram(variant, nullptr);
	}

	return (kShaderCompileOkay);
}

uint32 ShaderCompiler::GenerateText(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData, ShaderGraph *graph, ShaderText *text)
{
	ShaderCompiler compiler(type, variant, renderable, segment, shaderData);
	text->fragmentText[0] = 0;
	text->vertexText[0] = 0;
	text->signature[0] = 0;
	text->processCount = 0;

	uint32 result = compiler.Prepare(graph);
	if (result != kShaderCompileOkay)
	{
		return (result);
	}

	text->arbFlag = compiler.compileState.arbFlag;
	MemoryMgr::CopyMemory(signatureBuffer, text->signature, (signatureBuffer[0] + 1) * sizeof(uint32));
	text->processCount = 0;
	for (const Process *process = compiler.emissionList.First(); (process) && (text->processCount < ShaderText::kMaxProcessCount); process = process->GetNextWorkProcess())
	{
		text->processType[text->processCount++] = process->GetProcessType();
	}

	int32 length = compiler.WriteFragmentText();
	if (length >= 0)
	{
		MemoryMgr::CopyMemory(Render::programText, text->fragmentText, length + 1);
	}

	if (renderable)
	{
		const VertexSnippet *snippets[kMaxSignatureWordCount];
		int32 snippetCount = 0;
		compiler.BuildVertexKey(snippets, &snippetCount);
		length = WriteVertexText(&compiler.shaderAllocation, snippets, snippetCount);
		if (length >= 0)
		{
			MemoryMgr::CopyMemory(Render::programText, text->vertexText, length + 1);
		}
	}

	return (kShaderCompileOkay);
}
