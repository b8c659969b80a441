#pragma once

#include "shaders/Process.h"

// Processes that bring per-vertex values into a graph through interpolants, and the derived directions that
// normalise the light, view and halfway vectors once per program into named temporaries.
namespace Kz
{
	constexpr Type kProcessBaseInterpolant = 'TERP';

	// How many components an interpolant code carries; 0 for a code that is not one.
	int32 GetInterpolantComponentCount(Type type);

	// One interpolant, whose code is the process type. It needs no register and no code: its value is an
	// input of the program.
	class InterpolantProcess : public Process
	{
		protected:

			InterpolantProcess(Type type, Type baseType);
			InterpolantProcess(const InterpolantProcess& interpolantProcess) = default;

		public:

			explicit InterpolantProcess(Type type);
			~InterpolantProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
	};

	// A direction that the program normalises into a temporary of its own name ("ldir", "vdir", ...). The
	// compiler keeps one process of each kind and joins it to every process that reads the temporary.
	class DerivedDirectionProcess : public InterpolantProcess
	{
		private:

			const char		*temporaryName;

			// The ARB form with half-precision instructions, where the driver offers them, and without.
			const char		*halfArbCode;
			const char		*arbCode;
			const char		*glslCode;

		protected:

			DerivedDirectionProcess(Type type, const char *name, const char *halfArb, const char *arb, const char *glsl);
			DerivedDirectionProcess(const DerivedDirectionProcess& directionProcess) = default;

		public:

			~DerivedDirectionProcess() override;

			const char *GetTemporaryName(void) const
			{
				return (temporaryName);
			}

			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	class LightDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			LightDirectionProcess();
			~LightDirectionProcess() override;

			Process *Replicate(void) const override;
	};

	class ViewDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			ViewDirectionProcess();
			~ViewDirectionProcess() override;

			Process *Replicate(void) const override;
	};

	class ObjectLightDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			ObjectLightDirectionProcess();
			~ObjectLightDirectionProcess() override;

			Process *Replicate(void) const override;
	};

	class ObjectViewDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			ObjectViewDirectionProcess();
			~ObjectViewDirectionProcess() override;

			Process *Replicate(void) const override;
	};

	// The halfway directions add the normalised light and view directions, so they need those two.
	class HalfwayDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			HalfwayDirectionProcess();
			~HalfwayDirectionProcess() override;

			Process *Replicate(void) const override;
			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
	};

	class ObjectHalfwayDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			ObjectHalfwayDirectionProcess();
			~ObjectHalfwayDirectionProcess() override;

			Process *Replicate(void) const override;
			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
	};

	// The light direction of the two tangent frames of terrain ("tldr", "tld2"); its consumers read the
	// temporaries directly, so its result count stays 0.
	class TerrainLightDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			TerrainLightDirectionProcess();
			~TerrainLightDirectionProcess() override;

			Process *Replicate(void) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
	};

	// The halfway directions of terrain ("thdr", "thd2"), from the terrain view directions and "tldr".
	class TerrainHalfwayDirectionProcess final : public DerivedDirectionProcess
	{
		public:

			TerrainHalfwayDirectionProcess();
			~TerrainHalfwayDirectionProcess() override;

			Process *Replicate(void) const override;
			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
	};
}
