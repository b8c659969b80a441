#pragma once

#include "shaders/ShaderAttribute.h"
#include "support/PackedStream.h"

#include <functional>
#include <string>
#include <vector>

// Process types of the tests, registered through the framework like the engine's own, and the graph that most
// tests build, pack and read back.
namespace KzTest
{
	using Kz::int32;
	using Kz::uint32;

	// A process with class data after the base list, and a run-time setting that only CopySettings hands on.
	class ValueProcess : public Kz::Process
	{
		private:

			float		processValue;
			int32		runtimeValue;

			bool UnpackChunk(const Kz::ChunkHeader *chunk, Kz::Unpacker& data, uint32)
			{
				if (chunk->chunkType != 'VALU')
				{
					return (false);
				}

				data >> processValue;
				return (true);
			}

		public:

			explicit ValueProcess(float value = 0.0F) : Process('TVAL')
			{
				processValue = value;
				runtimeValue = 0;
			}

			ValueProcess(const ValueProcess& process) : Process(process)
			{
				processValue = process.processValue;
				runtimeValue = 0;
			}

			float GetValue(void) const
			{
				return (processValue);
			}

			int32 GetRuntimeValue(void) const
			{
				return (runtimeValue);
			}

			void SetRuntimeValue(int32 value)
			{
				runtimeValue = value;
			}

			Kz::Process *Replicate(void) const override
			{
				return (new ValueProcess(*this));
			}

			void CopySettings(const Kz::Process *process) override
			{
				runtimeValue = static_cast<const ValueProcess *>(process)->runtimeValue;
			}

			void Pack(Kz::Packer& data, uint32 packFlags) const override
			{
				Process::Pack(data, packFlags);
				data << Kz::ChunkHeader{'VALU', 4} << processValue << Kz::TerminatorChunk;
			}

			void Unpack(Kz::Unpacker& data, uint32 unpackFlags) override
			{
				Process::Unpack(data, unpackFlags);
				UnpackChunkList(this, &ValueProcess::UnpackChunk, data, unpackFlags);
			}
	};

	// A process with base data only: portCount inputs, the last one optional when there are several.
	template <Kz::Type type, int32 portCount, Kz::Type baseType = 0> class PlainProcess : public Kz::Process
	{
		public:

			PlainProcess() : Process(type, baseType)
			{
			}

			Kz::Process *Replicate(void) const override
			{
				return (new PlainProcess(*this));
			}

			int32 GetPortCount(void) const override
			{
				return (portCount);
			}

			uint32 GetPortFlags(int32 port) const override
			{
				return (((portCount > 1) && (port == portCount - 1)) ? Kz::kProcessPortOptional : 0);
			}
	};

	typedef PlainProcess<'TMIX', 3> MixProcess;
	typedef PlainProcess<'TOUT', 1, Kz::kProcessBaseOutput> OutputProcess;

	// Made once for the whole program, as the engine registers its own types once; the engine's own types
	// (the section among them) come with them.
	inline void RegisterTestProcesses(void)
	{
		static Kz::ProcessReg<ValueProcess> valueRegistration('TVAL', "Value", 'BASC');
		static Kz::ProcessReg<MixProcess> mixRegistration('TMIX', "Mix", 'MATH');
		static Kz::ProcessReg<OutputProcess> outputRegistration('TOUT', "Output", 0, Kz::kProcessAvailableNever);
		Kz::Process::RegisterStandardProcesses();
	}

	// What a test graph is made of, and what reading one back must give.
	struct ProcessLayout
	{
		Kz::Type		type;
		float			value;			// 'TVAL' only
		int32			x, y;
		std::string		comment;

		// Writes the class data after the base list, for types other than 'TVAL'; without it a section
		// writes its defaults and other types nothing.
		std::function<void (PackedStream&)>		classData = {};
	};

	struct RouteLayout
	{
		uint32			start;
		uint32			finish;
		int32			port;
		bool			negate;
		uint32			swizzle;
	};

	struct GraphLayout
	{
		std::vector<ProcessLayout>	processes;
		std::vector<RouteLayout>		routes;		// grouped by finish, in process order, as a writer puts them

		bool operator ==(const GraphLayout& other) const;
	};

	// Two constants into a mix, the mix into an output, with a section note among them:
	// value(0) -> mix port 0 negated 'xxxx', value(2) -> mix port 1, mix -> output 'wzyx'.
	GraphLayout ExampleGraph(void);

	// The layout without what only the editing data keeps: sections, positions and comments; indices follow.
	GraphLayout WithoutEditingData(const GraphLayout& layout);

	// Builds the graph's processes and routes into graph.
	void BuildGraph(const GraphLayout& layout, Kz::ShaderGraph *graph);

	// What a graph holds, in the terms of a layout (indices are positions in the graph's list).
	GraphLayout DescribeGraph(const Kz::ShaderGraph *graph);

	// The packed graph laid out by hand in either byte order, as the editor (with positions and comments) or
	// the plain form writes it.
	PackedStream GraphStream(const GraphLayout& layout, bool foreign, bool editor);

	std::string ToString(const GraphLayout& layout);
}
