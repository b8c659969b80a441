#include "shaders/ShaderAttribute.h"
#include "shaders/BasicProcesses.h"
#include "shaders/ShaderCompiler.h"
#include "graphics/GraphicsMgr.h"
#include "world/NodeTree.h"

using namespace Kz;

namespace
{
	void AppendProcesses(ShaderGraph *source, ShaderGraph *target)
	{
		while (Process *process = source->GetFirstNode())
		{
			target->AddNode(process);
		}
	}

	bool PackedProcess(const Process *process, uint32 packFlags)
	{
		return ((process->GetProcessType() != kProcessSection) || (packFlags & kPackEditor));
	}

	// Removes sources repeatedly: whatever remains lies on a cycle or downstream of one. The emission index
	// holds each process's remaining incoming routes meanwhile. Without memory for the check, the graph is
	// taken as cyclic and refused.
	bool ContainsCycle(const ShaderGraph *graph, int32 processCount)
	{
		Array<Process *> ready(processCount);
		if (!ready.SetElementCount(processCount))
		{
			return (true);
		}

		int32 readyCount = 0;
		for (Process *process = graph->GetFirstNode(); process; process = process->Next())
		{
			int32 incomingCount = 0;
			for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
			{
				incomingCount++;
			}

			process->SetEmissionIndex(incomingCount);
			if (incomingCount == 0)
			{
				ready[readyCount++] = process;
			}
		}

		int32 removedCount = 0;
		while (removedCount < readyCount)
		{
			const Process *process = ready[removedCount++];
			for (const Route *route = process->GetFirstOutgoingEdge(); route; route = route->GetNextOutgoingEdge())
			{
				Process *finish = route->GetFinishNode();
				int32 remaining = finish->GetEmissionIndex() - 1;
				finish->SetEmissionIndex(remaining);
				if (remaining == 0)
				{
					ready[readyCount++] = finish;
				}
			}
		}

		return (removedCount < processCount);
	}

	EngineResult UnpackProcesses(ShaderGraph *graph, Array<Process *>& table, Unpacker& data, uint32 unpackFlags)
	{
		for (int32 index = 0; index < table.GetElementCount(); index++)
		{
			table[index] = nullptr;

			uint32 recordSize;
			data >> recordSize;
			if (data.GetResult() != kEngineOkay)
			{
				return (data.GetResult());
			}

			if (recordSize > data.GetRemainingSize())
			{
				data.Skip(recordSize);
				return (data.GetResult());
			}

			if (recordSize < 4)
			{
				return (kProcessGraphInvalid);
			}

			Type type = data.PeekType();
			if ((type == kProcessSection) && (!(unpackFlags & kPackEditor)))
			{
				data.Skip(recordSize);
				continue;
			}

			// A type this program cannot build (one the builders make directly, or one it does not know) is
			// left out with its data, and its routes with it; the rest of the graph still serves.
			Process *process = Process::Construct(data, unpackFlags);
			if (!process)
			{
				data.Skip(recordSize);
				continue;
			}

			graph->AddNode(process);
			table[index] = process;

			data.Skip(4);
			if (!UnpackRecord(process, recordSize - 4, data, unpackFlags))
			{
				return ((data.GetResult() != kEngineOkay) ? data.GetResult() : kProcessGraphInvalid);
			}
		}

		return (kEngineOkay);
	}

	EngineResult UnpackRoutes(const Array<Process *>& table, uint32 routeCount, Unpacker& data, uint32 unpackFlags)
	{
		uint32 processCount = (uint32) table.GetElementCount();
		for (uint32 a = 0; a < routeCount; a++)
		{
			uint32 startIndex, finishIndex, routeSize;
			data >> startIndex >> finishIndex >> routeSize;
			if (data.GetResult() != kEngineOkay)
			{
				return (data.GetResult());
			}

			if (routeSize > data.GetRemainingSize())
			{
				data.Skip(routeSize);
				return (data.GetResult());
			}

			// An index beyond the processes names none: the route is left out like one to a skipped process.
			Process *start = (startIndex < processCount) ? table[startIndex] : nullptr;
			Process *finish = (finishIndex < processCount) ? table[finishIndex] : nullptr;
			Route *route = ((start) && (finish)) ? new Route(start, finish, 4) : nullptr;
			if (!route)
			{
				data.Skip(routeSize);
				continue;
			}

			if (!UnpackRecord(route, routeSize, data, unpackFlags))
			{
				return ((data.GetResult() != kEngineOkay) ? data.GetResult() : kProcessGraphInvalid);
			}

			// The compiler reads one route per input port, and only ports the process has.
			int32 port = route->GetRoutePort();
			if ((port < 0) || (port >= finish->GetPortCount()) || (finish->FindIncomingRoute(port) != route))
			{
				return (kProcessGraphInvalid);
			}
		}

		return (kEngineOkay);
	}
}

ShaderAttribute::ShaderAttribute() : Attribute('SHDR')
{
}

ShaderAttribute::ShaderAttribute(const ShaderAttribute& shaderAttribute) : Attribute(shaderAttribute)
{
	CloneShader(&shaderAttribute.ambientGraph, &ambientGraph, false);
	CloneShader(&shaderAttribute.lightGraph, &lightGraph, false);
}

ShaderAttribute::~ShaderAttribute()
{
}

Attribute *ShaderAttribute::Replicate(void) const
{
	return (new ShaderAttribute(*this));
}

void ShaderAttribute::SetParameterValue(int32 slot, const Vector4D& value)
{
	ShaderGraph *graph[2] = {&ambientGraph, &lightGraph};
	for (ShaderGraph *shaderGraph : graph)
	{
		for (Process *process = shaderGraph->GetFirstNode(); process; process = process->Next())
		{
			if (process->GetBaseProcessType() == kProcessBaseConstant)
			{
				ConstantProcess *constant = static_cast<ConstantProcess *>(process);
				if (constant->GetParameterSlot() == slot)
				{
					constant->SetValue(value);
				}
			}
		}
	}
}

uint32 ShaderAttribute::CompileShader(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData, ShaderGraph *graph) const
{
	ShaderGraph copy;
	if (!graph)
	{
		// The copy reads the attribute's own constants, so that parameters change without a new program.
		bool light = ((type >= kShaderInfiniteLight) && (type <= kShaderSpotLight));
		CloneShader((light) ? &lightGraph : &ambientGraph, &copy, true);
		graph = &copy;
	}

	return (ShaderCompiler::Compile(type, variant, renderable, segment, shaderData, graph));
}

FragmentProgram *ShaderAttribute::CompilePostProcessGraph(ShaderGraph *graph)
{
	return (ShaderCompiler::CompilePost(graph));
}

void ShaderAttribute::Pack(Packer& data, uint32 packFlags) const
{
	const Type chunkType[2] = {'SHD0', 'SHD1'};
	const ShaderGraph *graph[2] = {&ambientGraph, &lightGraph};
	for (int32 a = 0; a < 2; a++)
	{
		Packer measure;
		PackGraph(graph[a], measure, packFlags);
		data << ChunkHeader{chunkType[a], measure.GetSize()};
		PackGraph(graph[a], data, packFlags);
	}

	data << TerminatorChunk;
}

void ShaderAttribute::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &ShaderAttribute::UnpackChunk, data, unpackFlags);
}

bool ShaderAttribute::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	ShaderGraph *graph = nullptr;
	if (chunk->chunkType == 'SHD0')
	{
		graph = &ambientGraph;
	}
	else if (chunk->chunkType == 'SHD1')
	{
		graph = &lightGraph;
	}
	else
	{
		return (false);
	}

	// A refused graph fails the whole read: the material is not built with part of its shading.
	ShaderGraph readGraph;
	if (UnpackGraph(&readGraph, data, unpackFlags) != kEngineOkay)
	{
		data.Invalidate();
		return (true);
	}

	graph->Purge();
	AppendProcesses(&readGraph, graph);
	return (true);
}

void ShaderAttribute::CloneShader(const ShaderGraph *source, ShaderGraph *target, bool copySettings)
{
	for (Process *process = source->GetFirstNode(); process; process = process->Next())
	{
		Process *clone = process->Replicate();
		process->SetCloneProcess(clone);
		if (clone)
		{
			if (copySettings)
			{
				clone->CopySettings(process);
			}

			target->AddNode(clone);
		}
	}

	// Routes go by finish process and in each one's incoming order, so every replica finds its inputs as the
	// source did.
	for (const Process *process = source->GetFirstNode(); process; process = process->Next())
	{
		Process *finish = process->GetCloneProcess();
		if (!finish)
		{
			continue;
		}

		for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
		{
			Process *start = route->GetStartNode()->GetCloneProcess();
			if (start)
			{
				new Route(*route, start, finish);
			}
		}
	}
}

void ShaderAttribute::PackGraph(const ShaderGraph *graph, Packer& data, uint32 packFlags)
{
	// The emission index holds each process's position among the written ones, -1 for one left out.
	int32 processCount = 0;
	for (Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		process->SetEmissionIndex((PackedProcess(process, packFlags)) ? processCount++ : -1);
	}

	uint32 routeCount = 0;
	for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
		{
			routeCount += ((process->GetEmissionIndex() >= 0) && (route->GetStartNode()->GetEmissionIndex() >= 0));
		}
	}

	data << (uint32) processCount << routeCount;

	for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		if (process->GetEmissionIndex() >= 0)
		{
			data << 4 + process->GetPackSize(packFlags);
			process->PackType(data);
			process->Pack(data, packFlags);
		}
	}

	for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
	{
		int32 finishIndex = process->GetEmissionIndex();
		if (finishIndex < 0)
		{
			continue;
		}

		for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
		{
			int32 startIndex = route->GetStartNode()->GetEmissionIndex();
			if (startIndex >= 0)
			{
				data << startIndex << finishIndex << route->GetPackSize(packFlags);
				route->Pack(data, packFlags);
			}
		}
	}
}

EngineResult ShaderAttribute::UnpackGraph(ShaderGraph *graph, Unpacker& data, uint32 unpackFlags)
{
	uint32 processCount, routeCount;
	data >> processCount >> routeCount;

	// Each process record takes at least its size and type words.
	if (!data.CheckArraySize((int32) processCount, 8))
	{
		return (data.GetResult());
	}

	Array<Process *> table;
	if (!table.SetElementCount((int32) processCount))
	{
		return (kPackDataTruncated);
	}

	// Built aside: the caller's graph takes the processes only once all of it has been read.
	ShaderGraph readGraph;
	EngineResult result = UnpackProcesses(&readGraph, table, data, unpackFlags);
	if (result == kEngineOkay)
	{
		result = UnpackRoutes(table, routeCount, data, unpackFlags);
	}

	if ((result == kEngineOkay) && (ContainsCycle(&readGraph, readGraph.GetNodeCount())))
	{
		result = kProcessGraphCycle;
	}

	if (result == kEngineOkay)
	{
		AppendProcesses(&readGraph, graph);
	}

	return (result);
}
