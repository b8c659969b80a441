/*
 * Lets a test assemble a shader graph in a few calls, and supplies a process that emits invalid
 * code for failure cases. Each process passes through Add, which gives it to the graph and returns
 * its index; Link and Get take those indices, so both ends of a route must be added before they
 * are linked.
 */
#pragma once

#include "shaders/BasicProcesses.h"
#include "shaders/Process.h"

#include <vector>

namespace KzTest
{
	// A process whose code no driver reads, in either language.
	class BrokenProcess final : public Kz::Process
	{
		public:

			BrokenProcess() : Process('TBRK')
			{
			}

			Kz::Process *Replicate(void) const override
			{
				// The copy constructor carries over the base class state too.
				return (new BrokenProcess(*this));
			}

			void GenerateProcessData(const Kz::ShaderCompileState&, Kz::ProcessData *data) const override
			{
				data->lateRegisterFlag = true;
				data->resultComponentCount = 4;
			}

			Kz::int32 GenerateArbCode(const Kz::ShaderCompileState&, const char **code) const override
			{
				// Fills one entry of the code array, matching the returned 1.
				code[0] = "BOGUS\t\t#;\n";
				return (1);
			}

			Kz::int32 GenerateGlslCode(const Kz::ShaderCompileState&, const char **code) const override
			{
				code[0] = "# = bogus();\n";
				return (1);
			}
	};

	// Builds a shader graph by hand: processes are added in order and known by their index.
	class GraphBuilder
	{
		private:

			Kz::ShaderGraph					*graph;
			// Plain pointers that the builder never deletes; an index is usable only while its
			// process exists.
			std::vector<Kz::Process *>		processes;

		public:

			explicit GraphBuilder(Kz::ShaderGraph *shaderGraph) : graph(shaderGraph)
			{
			}

			int Add(Kz::Process *process)
			{
				graph->AddNode(process);
				processes.push_back(process);
				// The first process gets 0, the third 2; nothing is removed from the list, so
				// earlier indices keep their meaning.
				return ((int) processes.size() - 1);
			}

			// A process of the type as the engine builds it.
			int Add(Kz::Type type)
			{
				return (Add(Kz::Process::New(type)));
			}

			int Color(float r, float g, float b, float a = 1.0F, Kz::int32 slot = -1)
			{
				Kz::ColorProcess *color = new Kz::ColorProcess;
				color->SetColorValue(Kz::ColorRGBA(r, g, b, a));
				color->SetParameterSlot(slot);
				return (Add(color));
			}

			int Scalar(float value, Kz::int32 slot = -1)
			{
				Kz::ScalarProcess *scalar = new Kz::ScalarProcess;
				scalar->SetScalarValue(value);
				scalar->SetParameterSlot(slot);
				return (Add(scalar));
			}

			Kz::Route *Link(int start, int finish, Kz::int32 port, Kz::uint32 swizzle = 'xyzw', bool negate = false)
			{
				// Indices aren't range-checked, so pass only values that Add returned.
				Kz::Route *route = new Kz::Route(processes[start], processes[finish], port);
				route->SetRouteSwizzle(swizzle);
				route->SetRouteNegation(negate);
				return (route);
			}

			template <class processType = Kz::Process> processType *Get(int index) const
			{
				// The cast is unchecked: processType must match what was added at this index.
				return (static_cast<processType *>(processes[index]));
			}
	};
}
