/*
 * Builds the shader code of the math processes from one table, so that a class for an operation
 * needs little more than its type. The constructor finds the table row once; the data step then
 * sizes the operands from the row and the connected routes, and the code steps hand out its ARB or
 * GLSL text. The absolute value leaves this path where the driver allows bars around an operand:
 * its data, name and code steps then all ask the same test, and they must agree, or a consumer
 * would read a register that no code has written.
 */
#include "shaders/MathProcesses.h"
#include "graphics/GraphicsMgr.h"

using namespace Kz;

namespace
{
	// RowUsable tests for this value first, so -1 is not passed on as an extension index.
	constexpr int32 kNoRow = -1;

	// In the snippets %0 to %2 stand for the inputs and # for the result. A count of 0 leaves the
	// size to the connected routes: 'DP3 ' fixes a result of 1 and inputs of 3, while 'ADD ' fixes
	// nothing. 'DIV ' takes its size from port 0 alone and reads one component of the divisor,
	// because RCP works on a scalar.
	const MathOperation kMathOperation[] =
	{
		{'ABS ', "ABS\t\t#, %0;\n", nullptr, kNoRow, "# = abs(%0);\n", 0, {0, 0, 0}, false},
		{'INV ', "SUB\t\t#, 1.0, %0;\n", nullptr, kNoRow, "# = 1.0 - %0;\n", 0, {0, 0, 0}, false},
		{'RCP ', "RCP\t\t#, %0;\n", nullptr, kNoRow, "# = 1.0 / %0;\n", 1, {1, 0, 0}, false},
		{'RSQ ', "RSQ\t\t#, %0;\n", nullptr, kNoRow, "# = rsqrt(%0);\n", 1, {1, 0, 0}, false},
		{'SQR ', "RSQ\t\ttemp.x, %0;\nMUL\t\t#, %0, temp.x;\n", nullptr, kNoRow, "# = sqrt(%0);\n", 1, {1, 0, 0}, false},
		{'NRM ', "DP3\t\ttemp.x, %0, %0;\nRSQ\t\ttemp.x, temp.x;\nMUL\t\t#, %0, temp.x;\n", "NRMH\t\t#, %0;\n", kExtensionFragmentProgram2, "# = normalize(%0);\n", 3, {3, 0, 0}, false},
		{'FLR ', "FLR\t\t#, %0;\n", nullptr, kNoRow, "# = floor(%0);\n", 0, {0, 0, 0}, false},
		{'RND ', "ADD\t\t#, %0, 0.5;\nFLR\t\t#, ##;\n", "ROUND\t\t#, %0;\n", kExtensionGpuProgram4, "# = floor(%0 + 0.5);\n", 0, {0, 0, 0}, false},
		{'FRC ', "FRC\t\t#, %0;\n", nullptr, kNoRow, "# = frac(%0);\n", 0, {0, 0, 0}, false},
		{'SAT ', "MOV_SAT\t#, %0;\n", nullptr, kNoRow, "# = saturate(%0);\n", 0, {0, 0, 0}, false},
		{'SIN ', "SIN\t\t#, %0;\n", nullptr, kNoRow, "# = sin(%0);\n", 1, {1, 0, 0}, false},
		{'COS ', "COS\t\t#, %0;\n", nullptr, kNoRow, "# = cos(%0);\n", 1, {1, 0, 0}, false},
		{'EX2 ', "EX2\t\t#, %0;\n", nullptr, kNoRow, "# = exp2(%0);\n", 1, {1, 0, 0}, false},
		{'LG2 ', "LG2\t\t#, %0;\n", nullptr, kNoRow, "# = log2(%0);\n", 1, {1, 0, 0}, false},

		{'ADD ', "ADD\t\t#, %0, %1;\n", nullptr, kNoRow, "# = %0 + %1;\n", 0, {0, 0, 0}, false},
		{'SUB ', "SUB\t\t#, %0, %1;\n", nullptr, kNoRow, "# = %0 - %1;\n", 0, {0, 0, 0}, false},
		{'AVG ', "ADD\t\ttemp, %0, %1;\nMUL\t\t#, temp, 0.5;\n", nullptr, kNoRow, "# = (%0 + %1) * 0.5;\n", 0, {0, 0, 0}, false},
		{'MUL ', "MUL\t\t#, %0, %1;\n", nullptr, kNoRow, "# = %0 * %1;\n", 0, {0, 0, 0}, false},
		{'DIV ', "RCP\t\ttemp.x, %1;\nMUL\t\t#, %0, temp.x;\n", "DIV\t\t#, %0, %1;\n", kExtensionFragmentProgram2, "# = %0 / %1;\n", 0, {0, 1, 0}, true},
		{'DP3 ', "DP3\t\t#, %0, %1;\n", nullptr, kNoRow, "# = dot(%0, %1);\n", 1, {3, 3, 0}, false},
		{'DP4 ', "DP4\t\t#, %0, %1;\n", nullptr, kNoRow, "# = dot(%0, %1);\n", 1, {4, 4, 0}, false},
		{'XPD ', "XPD\t\t#, %0, %1;\n", nullptr, kNoRow, "# = cross(%0, %1);\n", 3, {3, 3, 0}, false},
		{'MIN ', "MIN\t\t#, %0, %1;\n", nullptr, kNoRow, "# = min(%0, %1);\n", 0, {0, 0, 0}, false},
		{'MAX ', "MAX\t\t#, %0, %1;\n", nullptr, kNoRow, "# = max(%0, %1);\n", 0, {0, 0, 0}, false},
		{'SLT ', "SLT\t\t#, %0, %1;\n", nullptr, kNoRow, "# = less(%0, %1);\n", 0, {0, 0, 0}, false},
		{'SGE ', "SGE\t\t#, %0, %1;\n", nullptr, kNoRow, "# = greaterEqual(%0, %1);\n", 0, {0, 0, 0}, false},
		{'POW ', "POW\t\t#, %0, %1;\n", nullptr, kNoRow, "# = pow(%0, %1);\n", 1, {1, 1, 0}, false},

		// The ARB interpolation takes its factor first.
		{'MAD ', "MAD\t\t#, %0, %1, %2;\n", nullptr, kNoRow, "# = %0 * %1 + %2;\n", 0, {0, 0, 0}, false},
		{'LRP ', "LRP\t\t#, %2, %1, %0;\n", nullptr, kNoRow, "# = lerp(%0, %1, %2);\n", 0, {0, 0, 0}, false}
	};

	// Indexed by the input count minus one, then by port, so a two-input process reads the middle
	// row.
	const char *const kPortName[3][3] =
	{
		{"A", nullptr, nullptr}, {"A", "B", nullptr}, {"A", "B", "C"}
	};

	// Without a graphics manager each extension counts as missing, and the plain ARB forms are
	// used.
	bool RowUsable(int32 row)
	{
		return ((row != kNoRow) && (TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(row)));
	}

	// What the route into the port delivers; an unconnected port counts one component.
	int32 DeliveredCount(const Process *process, int32 port)
	{
		const Route *route = process->FindIncomingRoute(port);
		return ((route) ? route->GetComponentCount() : 1);
	}
}

// The result points into the static table, so copies of a process can share it and nobody frees
// it.
const MathOperation *MathProcess::FindMathOperation(Type type)
{
	for (const MathOperation& operation : kMathOperation)
	{
		if (operation.processType == type)
		{
			return (&operation);
		}
	}

	return (nullptr);
}

MathProcess::MathProcess(Type type, int32 inputCount) : Process(type)
{
	// The data and code steps use this pointer without a test, so a type given to a math class
	// must have a row in the table.
	mathOperation = FindMathOperation(type);
	mathInputCount = inputCount;
}

MathProcess::~MathProcess()
{
}

int32 MathProcess::GetPortCount(void) const
{
	return (mathInputCount);
}

const char *MathProcess::GetPortName(int32 port) const
{
	if ((port < 0) || (port >= mathInputCount))
	{
		return (nullptr);
	}

	// The interpolation factor has a name of its own.
	return (((port == 2) && (GetProcessType() == 'LRP ')) ? "t" : kPortName[mathInputCount - 1][port]);
}

void MathProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// With 3 components in port 0 and 1 in port 1, 'MUL ' gets a count of 3 for its result and
	// both inputs. With 3 and 4, 'DIV ' stays at 3, since its row skips the loop over the other
	// ports.
	int32 count = DeliveredCount(this, 0);
	if (!mathOperation->firstInputRule)
	{
		for (int32 port = 1; port < mathInputCount; port++)
		{
			int32 delivered = DeliveredCount(this, port);
			count = (delivered > count) ? delivered : count;
		}
	}

	data->lateRegisterFlag = true;
	data->resultComponentCount = (mathOperation->resultCount != 0) ? mathOperation->resultCount : count;
	for (int32 port = 0; port < mathInputCount; port++)
	{
		int32 fixed = mathOperation->inputCount[port];
		data->inputComponentCount[port] = (fixed != 0) ? fixed : count;
	}
}

int32 MathProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	// Where the driver has the extension, 'NRM ' becomes a single NRMH in place of the DP3, RSQ
	// and MUL that go through temp.x.
	code[0] = ((mathOperation->arbExtendedCode) && (RowUsable(mathOperation->extendedRow))) ? mathOperation->arbExtendedCode : mathOperation->arbCode;
	return (1);
}

int32 MathProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	code[0] = mathOperation->glslCode;
	return (1);
}

AbsProcess::AbsProcess() : OneInputProcess('ABS ')
{
}

AbsProcess::~AbsProcess()
{
}

Process *AbsProcess::Replicate(void) const
{
	return (new AbsProcess(*this));
}

bool AbsProcess::OperandModifier(const ShaderCompileState& state)
{
	return ((state.arbFlag) && (RowUsable(kExtensionFragmentProgram2)));
}

void AbsProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	MathProcess::GenerateProcessData(state, data);
	if (OperandModifier(state))
	{
		// The result is only another name for input 0, so it needs no register of its own.
		data->lateRegisterFlag = false;
		data->inPlacePortLimit = 1;
	}
}

int32 AbsProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const
{
	if ((!OperandModifier(state)) || (!operand))
	{
		return (Process::GenerateResultName(state, data, operand, name));
	}

	// The copy keeps the rest of what the consumer asked for and adds only the bars.
	OperandDescriptor absolute = *operand;
	absolute.absoluteFlag = true;
	return (GenerateInputName(state, 0, absolute, name));
}

int32 AbsProcess::GenerateArbCode(const ShaderCompileState& state, const char **code) const
{
	if (OperandModifier(state))
	{
		return (0);
	}

	return (MathProcess::GenerateArbCode(state, code));
}
