/*
 * Holds a script as a graph of methods joined by fibers, together with its named values, and
 * copies, writes and reads that graph. Packed graphs refer to methods by their position among
 * those written, so packing first numbers the methods, and reading rebuilds a table in which
 * skipped methods keep an empty place. Script states use the same cloning and packing routines for
 * their private graphs. Data of an older version has no fiber records; there the connections are
 * derived from an index stored with each method.
 */
#include "controllers/ScriptObject.h"
#include "core/Engine.h"
#include "world/NodeTree.h"

using namespace Kz;

namespace
{
	// Section methods are written only for the editor. Counting, numbering and fiber selection all
	// have to agree on this test.
	bool PackedMethod(const Method *method, uint32 packFlags)
	{
		return ((method->GetMethodType() != kMethodSection) || (packFlags & kPackEditor));
	}

	void AppendMethods(MethodGraph *source, MethodGraph *target)
	{
		// AddNode takes the method out of the source graph, so the first node changes each time
		// until none is left.
		while (Method *method = source->GetFirstNode())
		{
			target->AddNode(method);
		}
	}

	// Reads the method records into the graph and the table; a record nothing builds, and a section method
	// outside editor loading, is skipped by its size.
	EngineResult UnpackMethods(Unpacker& data, MethodGraph *graph, Array<Method *>& table, uint32 unpackFlags, bool sections)
	{
		for (int32 index = 0; index < table.GetElementCount(); index++)
		{
			// A skipped record keeps its null entry, so the indices of later methods still match
			// those in the fiber records and state lists.
			table[index] = nullptr;

			uint32 recordSize = 0;
			data >> recordSize;
			// A record holds at least its 4-byte type, and one that claims more than the remaining
			// data would carry Skip past the end.
			if ((data.GetResult() == kEngineOkay) && ((recordSize < 4) || (recordSize > data.GetRemainingSize())))
			{
				data.Invalidate();
			}

			if (data.GetResult() != kEngineOkay)
			{
				return (data.GetResult());
			}

			if ((data.PeekType() == kMethodSection) && (!sections))
			{
				data.Skip(recordSize);
				continue;
			}

			Method *method = Method::Construct(data, unpackFlags);
			if (!method)
			{
				data.Skip(recordSize);
				continue;
			}

			graph->AddNode(method);
			table[index] = method;

			// The type word is still unread at this point and belongs to the record: of a size of
			// 20, 4 bytes are the type and 16 are left for the method itself.
			data.Skip(4);
			if (!UnpackRecord(method, recordSize - 4, data, unpackFlags))
			{
				data.Invalidate();
				return (data.GetResult());
			}
		}

		return (kEngineOkay);
	}

	// Must run after UnpackMethods has filled the table. A record is three words (start index,
	// finish index, size) followed by the fiber's own data.
	EngineResult UnpackFibers(Unpacker& data, const Array<Method *>& table, uint32 fiberCount, uint32 unpackFlags)
	{
		uint32 methodCount = (uint32) table.GetElementCount();
		for (uint32 a = 0; a < fiberCount; a++)
		{
			uint32 startIndex = 0;
			uint32 finishIndex = 0;
			uint32 fiberSize = 0;
			data >> startIndex >> finishIndex >> fiberSize;
			if ((data.GetResult() == kEngineOkay) && (fiberSize > data.GetRemainingSize()))
			{
				data.Invalidate();
			}

			if (data.GetResult() != kEngineOkay)
			{
				return (data.GetResult());
			}

			// A fiber to or from a method that was skipped is skipped with it.
			Method *start = (startIndex < methodCount) ? table[startIndex] : nullptr;
			Method *finish = (finishIndex < methodCount) ? table[finishIndex] : nullptr;
			Fiber *fiber = ((start) && (finish)) ? new Fiber(start, finish) : nullptr;
			if (!fiber)
			{
				// The three words are already read, so only the fiber's own data is left to step
				// over.
				data.Skip(fiberSize);
				continue;
			}

			if (!UnpackRecord(fiber, fiberSize, data, unpackFlags))
			{
				data.Invalidate();
				return (data.GetResult());
			}
		}

		return (kEngineOkay);
	}

	// Each method of the old form names the one method before it; a method whose predecessor is missing goes,
	// and so, in index order, do the methods after it.
	void LinkOldGraph(Array<Method *>& table)
	{
		int32 count = table.GetElementCount();
		for (int32 index = 0; index < count; index++)
		{
			Method *method = table[index];
			// An index of -1 marks a method without a predecessor, which stays in the graph as a
			// root.
			if ((!method) || (method->GetGraphIndex() == -1))
			{
				continue;
			}

			int32 link = method->GetGraphIndex();
			Method *start = ((link >= 0) && (link < count)) ? table[link] : nullptr;
			// The new fiber attaches itself to both methods, so its pointer need not be kept.
			if ((start) && (new Fiber(start, method)))
			{
				continue;
			}

			delete method;
			// The cleared entry is what makes later methods that name this one fail the same
			// lookup.
			table[index] = nullptr;
		}
	}
}

ScriptObject::ScriptObject() : Object(kObjectScript)
{
}

ScriptObject::ScriptObject(const ScriptObject& scriptObject) : Object(kObjectScript), MainMemory()
{
	CloneScript(&scriptObject.methodGraph, &methodGraph);
	// Values of every scope are copied here, unlike in ScriptState::Initialize, which takes only
	// those of script scope.
	for (const Value *value = scriptObject.valueMap.First(); value; value = value->Next())
	{
		Value *copy = value->Replicate();
		if (copy)
		{
			valueMap.Insert(copy);
		}
	}
}

ScriptObject::~ScriptObject()
{
}

Value *ScriptObject::GetValue(const char *name) const
{
	return (((name) && (name[0] != 0)) ? valueMap.Find(TextKey(name)) : nullptr);
}

Object *ScriptObject::Replicate(void) const
{
	return (nullptr);
}

// Works in two passes, because a fiber can be copied only when the methods at both its ends have
// copies. False means that something could not be copied; the destination then holds what did
// succeed, and it is up to the caller to discard it.
bool ScriptObject::CloneScript(const MethodGraph *source, MethodGraph *destination)
{
	bool complete = true;
	for (Method *method = source->GetFirstNode(); method; method = method->Next())
	{
		Method *copy = method->Replicate();
		// Each source method remembers its copy for the second pass. A failed copy is stored as
		// null, which also replaces a link left by an earlier clone.
		method->SetCloneMethod(copy);
		if (copy)
		{
			destination->AddNode(copy);
		}
		else
		{
			complete = false;
		}
	}

	// Fibers go by finish method and in each one's incoming order, so every copy sees its inputs as the source did.
	for (const Method *method = source->GetFirstNode(); method; method = method->Next())
	{
		Method *finish = method->GetCloneMethod();
		for (const Fiber *fiber = method->GetFirstIncomingEdge(); fiber; fiber = fiber->GetNextIncomingEdge())
		{
			Method *start = fiber->GetStartNode()->GetCloneMethod();
			if ((!finish) || (!start) || (!new Fiber(*fiber, start, finish)))
			{
				complete = false;
			}
		}
	}

	return (complete);
}

// Writes both counts, then the method records, then the fiber records. The indices set here stay
// on the methods afterwards, and ScriptState::Pack uses them for its lists.
void ScriptObject::PackGraph(Packer& data, const MethodGraph *graph, uint32 packFlags)
{
	// The graph link holds each method's position among the written ones, -1 for one left out.
	int32 methodCount = 0;
	uint32 fiberCount = 0;
	for (Method *method = graph->GetFirstNode(); method; method = method->Next())
	{
		bool packed = PackedMethod(method, packFlags);
		// With a section in the middle of three methods and no editor flag, the indices become 0,
		// -1 and 1.
		method->SetGraphIndex((packed) ? methodCount++ : -1);
		if (packed)
		{
			for (const Fiber *fiber = method->GetFirstIncomingEdge(); fiber; fiber = fiber->GetNextIncomingEdge())
			{
				// A fiber is counted only if both its ends are written, the same condition under
				// which the last loop writes it.
				fiberCount += PackedMethod(fiber->GetStartNode(), packFlags);
			}
		}
	}

	data << (uint32) methodCount << fiberCount;

	for (const Method *method = graph->GetFirstNode(); method; method = method->Next())
	{
		if (method->GetGraphIndex() >= 0)
		{
			// The size includes the type word, so that a reader can step over a method it cannot
			// build.
			data << method->GetPackTypeSize() + method->GetPackSize(packFlags);
			method->PackType(data);
			method->Pack(data, packFlags);
		}
	}

	for (const Method *method = graph->GetFirstNode(); method; method = method->Next())
	{
		int32 finishIndex = method->GetGraphIndex();
		if (finishIndex < 0)
		{
			continue;
		}

		for (const Fiber *fiber = method->GetFirstIncomingEdge(); fiber; fiber = fiber->GetNextIncomingEdge())
		{
			int32 startIndex = fiber->GetStartNode()->GetGraphIndex();
			if (startIndex >= 0)
			{
				data << startIndex << finishIndex << fiber->GetPackSize(packFlags);
				fiber->Pack(data, packFlags);
			}
		}
	}
}

// Adds the packed graph to the given one, or leaves that graph untouched if reading fails. A table
// passed by the caller receives the methods by packed index, with null for skipped ones.
EngineResult ScriptObject::UnpackGraph(Unpacker& data, MethodGraph *graph, uint32 unpackFlags, Array<Method *> *table)
{
	bool oldForm = (data.GetVersion() < kScriptGraphVersion);
	uint32 methodCount = 0;
	uint32 fiberCount = 0;
	data >> methodCount;
	if (!oldForm)
	{
		// The old form stores no fiber count; it stays zero and passes the size check below.
		data >> fiberCount;
	}

	// Each method record takes at least its size and type words, each fiber record its three words.
	if ((!data.CheckArraySize((int32) methodCount, 8)) || (!data.CheckArraySize((int32) fiberCount, 12)))
	{
		Engine::Report("Script refused: its method or fiber count exceeds its data", kReportError);
		return (data.GetResult());
	}

	Array<Method *> localTable;
	Array<Method *>& methodTable = (table) ? *table : localTable;
	if (!methodTable.SetElementCount((int32) methodCount))
	{
		data.Invalidate();
		return (data.GetResult());
	}

	// Built aside: the caller's graph takes the methods only once all of the graph has been read.
	MethodGraph readGraph;
	// Old graphs keep their section methods outside the editor too: a missing entry would make
	// LinkOldGraph delete the methods that follow it.
	EngineResult result = UnpackMethods(data, &readGraph, methodTable, unpackFlags, (oldForm) || (unpackFlags & kPackEditor));
	if (result == kEngineOkay)
	{
		if (oldForm)
		{
			LinkOldGraph(methodTable);
		}
		else
		{
			result = UnpackFibers(data, methodTable, fiberCount, unpackFlags);
		}
	}

	if (result != kEngineOkay)
	{
		// Saves and world files come from outside: say why a script went missing.
		Engine::Report("Script refused: its packed graph is damaged", kReportError);
		// Emptied so that the caller is not left with pointers into the refused graph.
		methodTable.SetElementCount(0);
		return (result);
	}

	AppendMethods(&readGraph, graph);
	return (kEngineOkay);
}

void ScriptObject::Pack(Packer& data, uint32 packFlags) const
{
	// The chunk header comes before the graph and needs its size, so the graph is packed once just
	// to be measured.
	Packer measure;
	PackGraph(measure, &methodGraph, packFlags);
	data << ChunkHeader{'SCPT', measure.GetSize()};
	PackGraph(data, &methodGraph, packFlags);

	PackTypedChunks(data, 'VALU', valueMap.First(), packFlags);

	data << TerminatorChunk;
}

void ScriptObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	if (data.GetVersion() < kScriptGraphVersion)
	{
		// Old data is a bare graph without chunks or values, so the chunk reader must not see it.
		UnpackGraph(data, &methodGraph, unpackFlags);
		return;
	}

	UnpackChunkList(this, &ScriptObject::UnpackChunk, data, unpackFlags);
}

bool ScriptObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'SCPT':

			UnpackGraph(data, &methodGraph, unpackFlags);
			return (true);

		case 'VALU':

			return (Value::UnpackValueChunk(data, unpackFlags, &valueMap));
	}

	return (false);
}
