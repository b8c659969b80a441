#pragma once

#include "graphics/Attribute.h"
#include "shaders/Process.h"

namespace Kz
{
	class FragmentProgram;
	class MaterialObject;
}

namespace Kz
{
	enum : EngineResult
	{
		// A packed graph breaks its own structure: a route into a port its finish process does not have or that
		// another route already feeds, a record read past its size.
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

			// Fills the variant's programs and the parameter callbacks of the shader data from graph, or when it
			// is null from a copy of this attribute's ambient graph (shader types 0 to 2, 8, 9) or light graph
			// (3 to 7). The graph is consumed; a caller that passed one deletes what is left of it. Returns 0, or
			// 1 for an input left unconnected (or a cycle), 2 when temporary registers run out, 3 interpolants,
			// 4 texture units. A program the driver refuses leaves the fallback program in the slot.
			uint32 CompileShader(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment, ShaderData *shaderData, ShaderGraph *graph = nullptr) const;

			// The full-screen program of a graph of post-processing processes, made anew each call; the caller
			// owns the graph and the one reference returned. Null when no program could be made.
			static FragmentProgram *CompilePostProcessGraph(ShaderGraph *graph);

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
			// returns why: the unpacker's error for data cut short, else one of the codes above. Processes of types
			// that cannot be built here (unregistered or unknown), and section processes without kPackEditor, are
			// skipped with their routes; so are routes whose indices name no process.
			static EngineResult UnpackGraph(ShaderGraph *graph, Unpacker& data, uint32 unpackFlags);

			// Builders of the graphs of materials without hand-made ones. Each appends processes and routes to an
			// empty graph: the material's attributes are read first, then the segment's list. The renderable may
			// be null; with one, constants read the attributes' values, so edits reach compiled programs.
			static void BuildAmbientShaderGraph(const Renderable *renderable, const RenderSegment *segment, const MaterialObject *material, const List<Attribute> *attributeList, ShaderGraph *graph);
			static void BuildLightShaderGraph(const Renderable *renderable, const RenderSegment *segment, const MaterialObject *material, const List<Attribute> *attributeList, ShaderGraph *graph);

			// For renderables that ask for the basic ambient graph: a colour, a texture or distortion map and fire.
			static void BuildBasicAmbientShaderGraph(const MaterialObject *material, const List<Attribute> *attributeList, const Renderable *renderable, ShaderGraph *graph);

			// The alpha of the colour sources for the shadow-map and velocity passes; nothing unless the material
			// tests alpha.
			static void BuildAlphaTestShaderGraph(const List<Attribute> *attributeList, const Renderable *renderable, const MaterialObject *material, ShaderGraph *graph);
	};
}
