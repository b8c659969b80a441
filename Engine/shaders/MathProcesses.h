#pragma once

#include "shaders/Process.h"

// Processes that apply one instruction-level operation to one, two or three inputs. The three bases fix the
// ports and the default component rule; each type is its own class that only names its operation.
namespace Kz
{
	// What one math type writes: its snippets and the component counts that differ from its base's rule.
	struct MathOperation
	{
		Type			processType;
		const char		*arbCode;
		const char		*arbExtendedCode;		// with the extension that extendedRow names; null when none
		int32			extendedRow;
		const char		*glslCode;

		// Fixed counts of the result and of inputs 0 to 2; 0 keeps the base's rule for that count.
		int32			resultCount;
		int32			inputCount[3];

		// The count of every operand follows the count delivered into port 0 alone.
		bool			firstInputRule;
	};

	class MathProcess : public Process
	{
		private:

			const MathOperation		*mathOperation;
			int32					mathInputCount;

		protected:

			MathProcess(Type type, int32 inputCount);
			MathProcess(const MathProcess& mathProcess) = default;

			const MathOperation *GetMathOperation(void) const
			{
				return (mathOperation);
			}

		public:

			~MathProcess() override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			// The operation of a math type, or null.
			static const MathOperation *FindMathOperation(Type type);
	};

	class OneInputProcess : public MathProcess
	{
		protected:

			explicit OneInputProcess(Type type) : MathProcess(type, 1)
			{
			}

			OneInputProcess(const OneInputProcess& process) = default;
	};

	class TwoInputProcess : public MathProcess
	{
		protected:

			explicit TwoInputProcess(Type type) : MathProcess(type, 2)
			{
			}

			TwoInputProcess(const TwoInputProcess& process) = default;
	};

	class ThreeInputProcess : public MathProcess
	{
		protected:

			explicit ThreeInputProcess(Type type) : MathProcess(type, 3)
			{
			}

			ThreeInputProcess(const ThreeInputProcess& process) = default;
	};

	template <Type type, class baseType> class MathTypeProcess final : public baseType
	{
		public:

			MathTypeProcess() : baseType(type)
			{
			}

			Process *Replicate(void) const override
			{
				return (new MathTypeProcess(*this));
			}
	};

	// With ARB assembly and the NV fragment program 2 extension, an absolute value is an operand modifier: the
	// process writes no code and names its input between bars.
	class AbsProcess final : public OneInputProcess
	{
		private:

			static bool OperandModifier(const ShaderCompileState& state);

		public:

			AbsProcess();
			~AbsProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
	};

	typedef MathTypeProcess<'INV ', OneInputProcess> InvertProcess;
	typedef MathTypeProcess<'RCP ', OneInputProcess> ReciprocalProcess;
	typedef MathTypeProcess<'RSQ ', OneInputProcess> ReciprocalSquareRootProcess;
	typedef MathTypeProcess<'SQR ', OneInputProcess> SquareRootProcess;
	typedef MathTypeProcess<'NRM ', OneInputProcess> NormalizeProcess;
	typedef MathTypeProcess<'FLR ', OneInputProcess> FloorProcess;
	typedef MathTypeProcess<'RND ', OneInputProcess> RoundProcess;
	typedef MathTypeProcess<'FRC ', OneInputProcess> FractionProcess;
	typedef MathTypeProcess<'SAT ', OneInputProcess> SaturateProcess;
	typedef MathTypeProcess<'SIN ', OneInputProcess> SineProcess;
	typedef MathTypeProcess<'COS ', OneInputProcess> CosineProcess;
	typedef MathTypeProcess<'EX2 ', OneInputProcess> Exp2Process;
	typedef MathTypeProcess<'LG2 ', OneInputProcess> Log2Process;

	typedef MathTypeProcess<'ADD ', TwoInputProcess> AddProcess;
	typedef MathTypeProcess<'SUB ', TwoInputProcess> SubtractProcess;
	typedef MathTypeProcess<'AVG ', TwoInputProcess> AverageProcess;
	typedef MathTypeProcess<'MUL ', TwoInputProcess> MultiplyProcess;
	typedef MathTypeProcess<'DIV ', TwoInputProcess> DivideProcess;
	typedef MathTypeProcess<'DP3 ', TwoInputProcess> Dot3Process;
	typedef MathTypeProcess<'DP4 ', TwoInputProcess> Dot4Process;
	typedef MathTypeProcess<'XPD ', TwoInputProcess> CrossProcess;
	typedef MathTypeProcess<'MIN ', TwoInputProcess> MinimumProcess;
	typedef MathTypeProcess<'MAX ', TwoInputProcess> MaximumProcess;
	typedef MathTypeProcess<'SLT ', TwoInputProcess> SetLessThanProcess;
	typedef MathTypeProcess<'SGE ', TwoInputProcess> SetGreaterEqualProcess;
	typedef MathTypeProcess<'POW ', TwoInputProcess> PowerProcess;

	typedef MathTypeProcess<'MAD ', ThreeInputProcess> MultiplyAddProcess;
	typedef MathTypeProcess<'LRP ', ThreeInputProcess> LerpProcess;
}
