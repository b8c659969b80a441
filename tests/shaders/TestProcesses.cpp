/*
 * Moves a shader graph between three forms: a layout of plain data, a live graph of processes and
 * routes, and packed bytes. BuildGraph and DescribeGraph go from layout to graph and back, while
 * GraphStream lays out the bytes without the engine's graph writer, so that tests can hold the two
 * against each other. Routes name their ends by position in the process list, so the order of
 * processes has to survive these conversions. Layouts are compared and printed through the same
 * text.
 */
#include "TestProcesses.h"

#include <cstring>
#include <map>
#include <sstream>

using namespace Kz;

namespace KzTest
{
	static std::string TypeText(Type type)
	{
		// The highest byte comes first, so 'TMIX' reads back as TMIX. Route swizzles are
		// four-character codes as well and use the same function.
		std::string text;
		for (int32 shift = 24; shift >= 0; shift -= 8)
		{
			text += (char) ((type >> shift) & 0xFF);
		}

		return (text);
	}

	bool GraphLayout::operator ==(const GraphLayout& other) const
	{
		// Equality is only as fine as the text: floats are compared to the six digits a stream
		// prints by default, and classData is not compared at all.
		return (ToString(*this) == ToString(other));
	}

	std::string ToString(const GraphLayout& layout)
	{
		std::ostringstream text;
		for (const ProcessLayout& p : layout.processes)
		{
			text << TypeText(p.type) << "(" << p.value << " @" << p.x << "," << p.y << " '" << p.comment << "') ";
		}

		for (const RouteLayout& r : layout.routes)
		{
			text << r.start << "->" << r.finish << ":" << r.port << (r.negate ? "-" : "") << TypeText(r.swizzle) << " ";
		}

		return (text.str());
	}

	GraphLayout ExampleGraph(void)
	{
		GraphLayout layout;
		// The section sits at index 1, ahead of processes that routes refer to, so dropping it
		// forces the indices to shift.
		layout.processes = {{'TVAL', 0.5F, 10, 20, "base"}, {'SECT', 0.0F, -5, 7, "notes"}, {'TVAL', 2.0F, 30, 40, ""}, {'TMIX', 0.0F, 50, 60, ""}, {'TOUT', 0.0F, 70, 80, "final"}};
		layout.routes = {{0, 3, 0, true, 'xxxx'}, {2, 3, 1, false, 'xyzw'}, {3, 4, 0, false, 'wzyx'}};
		return (layout);
	}

	GraphLayout WithoutEditingData(const GraphLayout& layout)
	{
		GraphLayout result;
		std::map<uint32, uint32> newIndex;
		for (uint32 a = 0; a < layout.processes.size(); a++)
		{
			const ProcessLayout& p = layout.processes[a];
			if (p.type != 'SECT')
			{
				// Records where a kept process lands. In ExampleGraph the indices 0, 2, 3 and 4
				// become 0, 1, 2 and 3, so the route 2 -> 3 turns into 1 -> 2.
				newIndex[a] = (uint32) result.processes.size();
				result.processes.push_back({p.type, p.value, 0, 0, "", p.classData});
			}
		}

		for (const RouteLayout& r : layout.routes)
		{
			// A route that starts or ends at a section has no new index, and at() throws for it.
			result.routes.push_back({newIndex.at(r.start), newIndex.at(r.finish), r.port, r.negate, r.swizzle});
		}

		return (result);
	}

	void BuildGraph(const GraphLayout& layout, ShaderGraph *graph)
	{
		std::vector<Process *> made;
		for (const ProcessLayout& p : layout.processes)
		{
			// New takes only a type, so a value process is constructed directly to receive its
			// value. classData is not applied here; callers set such data on the finished graph.
			Process *process = (p.type == 'TVAL') ? new ValueProcess(p.value) : Process::New(p.type);
			process->SetProcessPosition(p.x, p.y);
			process->SetProcessComment(p.comment.c_str());
			graph->AddNode(process);
			made.push_back(process);
		}

		for (const RouteLayout& r : layout.routes)
		{
			Route *route = new Route(made[r.start], made[r.finish], r.port);
			route->SetRouteNegation(r.negate);
			route->SetRouteSwizzle(r.swizzle);
		}
	}

	GraphLayout DescribeGraph(const ShaderGraph *graph)
	{
		GraphLayout layout;
		std::map<const Process *, uint32> index;
		// Indices are complete before the second loop reads routes, because a route may start at a
		// process further down the list.
		for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
		{
			index[process] = (uint32) layout.processes.size();
			float value = (process->GetProcessType() == 'TVAL') ? static_cast<const ValueProcess *>(process)->GetValue() : 0.0F;
			const int32 *position = process->GetProcessPosition();
			layout.processes.push_back({process->GetProcessType(), value, position[0], position[1], process->GetProcessComment()});
		}

		for (const Process *process = graph->GetFirstNode(); process; process = process->Next())
		{
			for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
			{
				layout.routes.push_back({index.at(route->GetStartNode()), index.at(process), route->GetRoutePort(), route->GetRouteNegation(), route->GetRouteSwizzle()});
			}
		}

		return (layout);
	}

	PackedStream GraphStream(const GraphLayout& layout, bool foreign, bool editor)
	{
		PackedStream stream(foreign);
		uint32 processCount = 0;
		for (const ProcessLayout& p : layout.processes)
		{
			processCount += ((editor) || (p.type != 'SECT'));
		}

		// The count leaves out the sections skipped below, but routes keep the layout's indices. A
		// layout with sections must pass through WithoutEditingData before it is written in the
		// plain form.
		stream.Word(processCount).Word((uint32) layout.routes.size());

		for (const ProcessLayout& p : layout.processes)
		{
			if ((!editor) && (p.type == 'SECT'))
			{
				continue;
			}

			// Built on its own because its size has to be written ahead of it.
			PackedStream record(foreign);
			record.Word(p.type);
			if (editor)
			{
				record.Chunk('POSI', 8).Word((uint32) p.x).Word((uint32) p.y);
				if (!p.comment.empty())
				{
					record.Chunk('CMNT', Packer::GetStringSize(p.comment.c_str())).Text(p.comment.c_str());
				}
			}

			// Ends the base list; class data follows as a separate part with its own ending.
			record.Terminator();
			if (p.type == 'TVAL')
			{
				record.Chunk('VALU', 4).Float(p.value).Terminator();
			}
			else if (p.classData)
			{
				p.classData(record);
			}
			else if (p.type == 'SECT')
			{
				record.Chunk('SIZE', 8).Float(0.0F).Float(0.0F);
				record.Chunk('COLR', 16).Float(0.96875F).Float(0.96875F).Float(0.96875F).Float(1.0F).Terminator();
			}

			stream.Word(record.Size());
			stream.bytes.insert(stream.bytes.end(), record.bytes.begin(), record.bytes.end());
		}

		for (const RouteLayout& r : layout.routes)
		{
			// 44 is the size of the rest of the route: three chunks of an 8-byte header and 4
			// bytes of data make 36, and the terminator adds 8.
			stream.Word(r.start).Word(r.finish).Word(44);
			stream.Chunk('PORT', 4).Word((uint32) r.port).Chunk('NEGA', 4).Word(r.negate).Chunk('SWIZ', 4).Word(r.swizzle).Terminator();
		}

		return (stream);
	}
}
