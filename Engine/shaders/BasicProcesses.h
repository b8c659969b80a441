#pragma once

#include "core/Vector.h"
#include "shaders/Process.h"

// The simplest processes of the catalogue: the editor's section box, constants, the interpolated vertex colour,
// the fragment position, component merges, and the base of the output processes.
namespace Kz
{
	enum : int32
	{
		// Fragment-program parameters a constant can be bound to; -1 makes it a literal of the program.
		kConstantParameterNone		= -1,
		kConstantParameterCount		= 8
	};

	// A note box of the graph editor. It has no ports and no code, so the compiler always drops it.
	class SectionProcess final : public Process
	{
		private:

			float			sectionWidth;
			float			sectionHeight;
			ColorRGBA		sectionColor;

			bool UnpackSectionChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			SectionProcess();
			SectionProcess(const SectionProcess& sectionProcess);
			~SectionProcess() override;

			float GetSectionWidth(void) const
			{
				return (sectionWidth);
			}

			float GetSectionHeight(void) const
			{
				return (sectionHeight);
			}

			void SetSectionSize(float width, float height)
			{
				sectionWidth = width;
				sectionHeight = height;
			}

			const ColorRGBA& GetSectionColor(void) const
			{
				return (sectionColor);
			}

			void SetSectionColor(const ColorRGBA& color)
			{
				sectionColor = color;
			}

			Process *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// A value that is either written into the program as a literal or, on a parameter slot, read from a
	// fragment-program parameter that a callback fills at draw time. The callback reads the value through a
	// pointer, so that a compiled clone keeps reading the constant it was cloned from.
	class ConstantProcess : public Process
	{
		private:

			int32			parameterSlot;
			const void		*valuePointer;
			int32			valueCount;

			// The value count floats from the storage read.
			void ReadValue(float *value) const;

		protected:

			// The value is count floats at value, which lives as long as the process.
			ConstantProcess(Type type, const void *value, int32 count);
			ConstantProcess(const ConstantProcess& constantProcess, const void *value);

			// Writes the value as a list: ARB four numbers in braces, GLSL a vector of the operand's size, with
			// the component at index n of the operand in position n.
			int32 GenerateLiteral(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const;

			// Writes one component of the value as a plain number.
			int32 GenerateLiteralNumber(int32 component, const OperandDescriptor *operand, char *name) const;

			// The number for ARB assembly: a vector of one number, selected.
			int32 GenerateArbNumber(int32 component, const OperandDescriptor *operand, char *name) const;

			// The number for GLSL: alone for one component, else a vector of the operand's size made of it.
			int32 GenerateGlslNumber(int32 component, const OperandDescriptor *operand, char *name) const;

			// The name of a constant without a parameter slot; the list form unless the kind writes less.
			virtual int32 GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const;

		public:

			~ConstantProcess() override;

			// -1 for a literal, else the fragment-program parameter 0-7.
			int32 GetParameterSlot(void) const
			{
				return (parameterSlot);
			}

			// A slot outside -1 to 7 is taken as -1.
			void SetParameterSlot(int32 slot);

			// The storage the parameter callback reads.
			const void *GetValuePointer(void) const
			{
				return (valuePointer);
			}

			virtual void SetValue(const Vector4D& value) = 0;

			void CopySettings(const Process *process) override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const final;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class ScalarProcess final : public ConstantProcess
	{
		private:

			float		scalarValue;

		public:

			ScalarProcess();
			ScalarProcess(const ScalarProcess& scalarProcess);
			~ScalarProcess() override;

			float GetScalarValue(void) const
			{
				return (scalarValue);
			}

			void SetScalarValue(float value)
			{
				scalarValue = value;
			}

			// Keeps x.
			void SetValue(const Vector4D& value) override;

			Process *Replicate(void) const override;

			int32 GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class VectorProcess final : public ConstantProcess
	{
		private:

			Vector4D	vectorValue;

		public:

			VectorProcess();
			VectorProcess(const VectorProcess& vectorProcess);
			~VectorProcess() override;

			const Vector4D& GetVectorValue(void) const
			{
				return (vectorValue);
			}

			void SetValue(const Vector4D& value) override;

			Process *Replicate(void) const override;

			int32 GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class ColorProcess final : public ConstantProcess
	{
		private:

			ColorRGBA	colorValue;

		public:

			ColorProcess();
			ColorProcess(const ColorProcess& colorProcess);
			~ColorProcess() override;

			const ColorRGBA& GetColorValue(void) const
			{
				return (colorValue);
			}

			void SetColorValue(const ColorRGBA& color)
			{
				colorValue = color;
			}

			void SetValue(const Vector4D& value) override;

			Process *Replicate(void) const override;

			int32 GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// A value the program receives in an input register of its own: it needs no register and no code.
	class InputValueProcess : public Process
	{
		private:

			const char		*arbName;
			const char		*glslName;

		protected:

			InputValueProcess(Type type, const char *arb, const char *glsl);
			InputValueProcess(const InputValueProcess& inputProcess) = default;

		public:

			~InputValueProcess() override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
	};

	// The interpolated vertex colour.
	class VertexColorProcess final : public InputValueProcess
	{
		public:

			VertexColorProcess();
			~VertexColorProcess() override;

			Process *Replicate(void) const override;
	};

	// The window position of the fragment; built by the post-processing builder alone.
	class FragmentPositionProcess final : public InputValueProcess
	{
		public:

			FragmentPositionProcess();
			~FragmentPositionProcess() override;

			Process *Replicate(void) const override;
	};

	// Builds a value of 2, 3 or 4 components from one component of each input: input n gives component n.
	class MergeProcess : public Process
	{
		private:

			int32		mergeCount;

		protected:

			MergeProcess(Type type, int32 count);
			MergeProcess(const MergeProcess& mergeProcess) = default;

		public:

			~MergeProcess() override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	class Merge2Process final : public MergeProcess
	{
		public:

			Merge2Process();
			~Merge2Process() override;

			Process *Replicate(void) const override;
	};

	class Merge3Process final : public MergeProcess
	{
		public:

			Merge3Process();
			~Merge3Process() override;

			Process *Replicate(void) const override;
	};

	class Merge4Process final : public MergeProcess
	{
		public:

			Merge4Process();
			~Merge4Process() override;

			Process *Replicate(void) const override;
	};

	// The family of processes whose result leaves the graph; the compiler finds them by their base type.
	class OutputProcess : public Process
	{
		protected:

			explicit OutputProcess(Type type);
			OutputProcess(const OutputProcess& outputProcess) = default;

		public:

			~OutputProcess() override;
	};
}
