#pragma once

#include "graphics/Attribute.h"
#include "shaders/Process.h"

namespace Kz
{
	enum : EngineResult
	{
		// A packed graph holds a process type this program does not know.
		kProcessTypeUnknown		= MakeResult('SG', 1),

		// A packed graph breaks its own structure: a route to a process index beyond the count, a route into a
		// port its finish process does not have or that another route already feeds, a record read past its size.
		kProcessGraphInvalid	= MakeResult('SG', 2),

		// The routes of a packed graph form a cycle: no value could ever be computed.
		kProcessGraphCycle		= MakeResult('SG', 3)
	};

	// A material attribute that carries hand-made shader graphs: one for the ambient pass, one for the lights.
	class ShaderAttribute : public Attribute
	{
		private:

			ShaderGraph		ambientGraph;
			ShaderGraph		lightGraph;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			ShaderAttribute();

			// Clones both graphs, without the processes' run-time settings.
			ShaderAttribute(const ShaderAttribute& shaderAttribute);

			~ShaderAttribute() override;

			ShaderGraph *GetAmbientGraph(void)
			{
				return (&ambientGraph);
			}

			const ShaderGraph *GetAmbientGraph(void) const
			{
				return (&ambientGraph);
			}

			ShaderGraph *GetLightGraph(void)
			{
				return (&lightGraph);
			}

			const ShaderGraph *GetLightGraph(void) const
			{
				return (&lightGraph);
			}

			Attribute *Replicate(void) const override;

			// Gives the value to every constant of both graphs on the parameter slot. Programs compiled from the
			// graphs read it at their next draw.
			void SetParameterValue(int32 slot, const Vector4D& value);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Appends to target a replica of every source process, in source order, and a copy of every route
			// between the replicas. With copySettings, each replica also takes its source's run-time settings.
			// A process that cannot be allocated is left out with its routes.
			static void CloneShader(const ShaderGraph *source, ShaderGraph *target, bool copySettings);

			// The graph's packed form: counts, process records, then the routes grouped by finish process.
			// Without kPackEditor, section processes stay out and the indices count only the written processes.
			static void PackGraph(const ShaderGraph *graph, Packer& data, uint32 packFlags);

			// Reads a packed graph and appends its processes to graph, or on any failure appends nothing and
			// returns why: the unpacker's error for data cut short, else one of the codes above. Processes of the
			// types that are never read back, and section processes without kPackEditor, are skipped with their
			// routes.
			static EngineResult UnpackGraph(ShaderGraph *graph, Unpacker& data, uint32 unpackFlags);
	};
}
