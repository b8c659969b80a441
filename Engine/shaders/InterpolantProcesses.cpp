/*
 * Supplies fragment program text for interpolated values and for unit directions worked out from
 * them. A plain InterpolantProcess declares one interpolant and gives that interpolant as its
 * result, while the derived directions emit code that normalises into a named temporary. Halfway
 * directions read the temporaries of the light and view processes, so they name those as required
 * and the text of those must come first. The terrain processes carry two frames at once and give a
 * raw interpolant as their result operand. Temporary names are shared between the code texts, so
 * renaming one means changing every text that reads it.
 */
#include "shaders/InterpolantProcesses.h"
#include "graphics/GraphicsMgr.h"

using namespace Kz;

namespace
{
	struct InterpolantSize
	{
		Type		type;
		int32		componentCount;
	};

	// TLD2 and TVD2 have two components because the terrain code takes their z from TLDR and TVDR.
	// The halfway types HDIR, OHDR and THDR are left out, as no interpolant carries them.
	const InterpolantSize kInterpolantSize[] =
	{
		{'SHDZ', 1}, {'DDEP', 1}, {'FDTP', 1}, {'FDTV', 1}, {'FOGK', 1}, {'AMGD', 1},
		{'TEX0', 2}, {'TEX1', 2}, {'TLD2', 2}, {'TVD2', 2}, {'FIR2', 2}, {'SHD1', 2}, {'SHD2', 2}, {'SHD3', 2}, {'SHD4', 2},
		{'NRML', 3}, {'TANG', 3}, {'BTNG', 3}, {'WNRM', 3}, {'WTAN', 3}, {'WBTN', 3}, {'LDIR', 3}, {'VDIR', 3}, {'OLDR', 3},
		{'OVDR', 3}, {'TLDR', 3}, {'TVDR', 3}, {'TERA', 3}, {'FIRE', 3}, {'MTX1', 3}, {'MTX2', 3}, {'MTX3', 3}, {'ATTN', 3},
		{'AMBT', 3}, {'APOS', 3},
		{'RTEX', 4}, {'FIR1', 4}, {'PROJ', 4}, {'RGHT', 4}, {'DOWN', 4}, {'WARP', 4}, {'VEL1', 4}, {'VEL2', 4}
	};

	// NRMH normalises in a single half-precision instruction, which needs the second NVIDIA
	// fragment program extension; DerivedDirectionProcess::GenerateArbCode makes that choice.
	const char kLightDirectionHalfArb[] = "TEMP\t\tldir;\nNRMH\t\tldir.xyz, $LDIR;\n";
	// DP3 reads only xyz, so w is free to hold the squared length and then its reciprocal root. An
	// input of (0, 3, 4) gives w = 25, then 0.2, and a result of (0, 0.6, 0.8).
	const char kLightDirectionArb[] = "TEMP\t\tldir;\nDP3\t\tldir.w, $LDIR, $LDIR;\nRSQ\t\tldir.w, ldir.w;\nMUL\t\tldir.xyz, $LDIR, ldir.w;\n";
	const char kLightDirectionGlsl[] = "half3 ldir = normalize($LDIR);\n";

	const char kViewDirectionHalfArb[] = "TEMP\t\tvdir;\nNRMH\t\tvdir.xyz, $VDIR;\n";
	const char kViewDirectionArb[] = "TEMP\t\tvdir;\nDP3\t\tvdir.w, $VDIR, $VDIR;\nRSQ\t\tvdir.w, vdir.w;\nMUL\t\tvdir.xyz, $VDIR, vdir.w;\n";
	const char kViewDirectionGlsl[] = "half3 vdir = normalize($VDIR);\n";

	const char kHalfwayDirectionHalfArb[] = "TEMP\t\thdir;\nADDH\t\thdir.xyz, ldir, vdir;\nNRMH\t\thdir.xyz, hdir;\n";
	// Relies on ldir and vdir being declared and of unit length already, so that both weigh
	// equally in the sum. With (0, 0, 1) and (1, 0, 0) the sum is (1, 0, 1), w becomes 2 and then
	// about 0.707, and the result is (0.707, 0, 0.707). Exactly opposite directions sum to zero
	// and leave no direction to normalise.
	const char kHalfwayDirectionArb[] = "TEMP\t\thdir;\nADD\t\thdir.xyz, ldir, vdir;\nDP3\t\thdir.w, hdir, hdir;\nRSQ\t\thdir.w, hdir.w;\nMUL\t\thdir.xyz, hdir, hdir.w;\n";
	const char kHalfwayDirectionGlsl[] = "half3 hdir = normalize(ldir + vdir);\n";

	const char kObjectLightDirectionHalfArb[] = "TEMP\t\toldr;\nNRMH\t\toldr.xyz, $OLDR;\n";
	// Uses a temporary of its own, so this code and the LDIR code can stand in the same program.
	const char kObjectLightDirectionArb[] = "TEMP\t\toldr;\nDP3\t\toldr.w, $OLDR, $OLDR;\nRSQ\t\toldr.w, oldr.w;\nMUL\t\toldr.xyz, $OLDR, oldr.w;\n";
	const char kObjectLightDirectionGlsl[] = "half3 oldr = normalize($OLDR);\n";

	const char kObjectViewDirectionHalfArb[] = "TEMP\t\tovdr;\nNRMH\t\tovdr.xyz, $OVDR;\n";
	const char kObjectViewDirectionArb[] = "TEMP\t\tovdr;\nDP3\t\tovdr.w, $OVDR, $OVDR;\nRSQ\t\tovdr.w, ovdr.w;\nMUL\t\tovdr.xyz, $OVDR, ovdr.w;\n";
	const char kObjectViewDirectionGlsl[] = "half3 ovdr = normalize($OVDR);\n";

	const char kObjectHalfwayDirectionHalfArb[] = "TEMP\t\tohdr;\nADDH\t\tohdr.xyz, oldr, ovdr;\nNRMH\t\tohdr.xyz, ohdr;\n";
	const char kObjectHalfwayDirectionArb[] = "TEMP\t\tohdr;\nADD\t\tohdr.xyz, oldr, ovdr;\nDP3\t\tohdr.w, ohdr, ohdr;\nRSQ\t\tohdr.w, ohdr.w;\nMUL\t\tohdr.xyz, ohdr, ohdr.w;\n";
	const char kObjectHalfwayDirectionGlsl[] = "half3 ohdr = normalize(oldr + ovdr);\n";

	// The second terrain frame shares z with the first.
	const char kTerrainLightDirectionHalfArb[] = "TEMP\t\ttldr, tld2;\nNRMH\t\ttldr.xyz, $TLDR;\nMOV\t\ttld2.xy, $TLD2;\nMOV\t\ttld2.z, $TLDR.z;\nNRMH\t\ttld2.xyz, tld2;\n";
	// The shared z comes from the raw $TLDR, not from the normalised tldr, since it has to be on
	// the same scale as the raw $TLD2. With $TLDR = (3, 0, 4) and $TLD2 = (0, 3), tld2 starts as
	// (0, 3, 4) and ends as (0, 0.6, 0.8); a z of 0.8 taken from tldr would tilt it wrongly.
	const char kTerrainLightDirectionArb[] = "TEMP\t\ttldr, tld2;\nDP3\t\ttldr.w, $TLDR, $TLDR;\nRSQ\t\ttldr.w, tldr.w;\nMUL\t\ttldr.xyz, $TLDR, tldr.w;\nMOV\t\ttld2.xy, $TLD2;\nMOV\t\ttld2.z, $TLDR.z;\nDP3\t\ttld2.w, tld2, tld2;\nRSQ\t\ttld2.w, tld2.w;\nMUL\t\ttld2.xyz, tld2, tld2.w;\n";
	const char kTerrainLightDirectionGlsl[] = "half3 tldr = normalize($TLDR);\nhalf3 tld2 = normalize(float3($TLD2.x, $TLD2.y, $TLDR.z));\n";

	const char kTerrainHalfwayDirectionHalfArb[] = "TEMP\t\tthdr, thd2;\nNRMH\t\tthdr.xyz, $TVDR;\nADDH\t\tthdr.xyz, tldr, thdr;\nNRMH\t\tthdr.xyz, thdr;\nMOV\t\tthd2.xy, $TVD2;\nMOV\t\tthd2.z, $TVDR.z;\nNRMH\t\tthd2.xyz, thd2;\nADDH\t\tthd2.xyz, tld2, thd2;\nNRMH\t\tthd2.xyz, thd2;\n";
	// The view direction is normalised here too, and MAD scales it and adds the light direction in
	// one step. With $TVDR = (0, 0, 2) and tldr = (0.6, 0, 0.8), w goes from 4 to 0.5, the sum is
	// (0.6, 0, 1.8), and the result is about (0.316, 0, 0.949). The second frame repeats this with
	// tld2, so both light temporaries must exist beforehand.
	const char kTerrainHalfwayDirectionArb[] = "TEMP\t\tthdr, thd2;\nDP3\t\tthdr.w, $TVDR, $TVDR;\nRSQ\t\tthdr.w, thdr.w;\nMAD\t\tthdr.xyz, $TVDR, thdr.w, tldr;\nDP3\t\tthdr.w, thdr, thdr;\nRSQ\t\tthdr.w, thdr.w;\nMUL\t\tthdr.xyz, thdr, thdr.w;\nMOV\t\tthd2.xy, $TVD2;\nMOV\t\tthd2.z, $TVDR.z;\nDP3\t\tthd2.w, thd2, thd2;\nRSQ\t\tthd2.w, thd2.w;\nMAD\t\tthd2.xyz, thd2, thd2.w, tld2;\nDP3\t\tthd2.w, thd2, thd2;\nRSQ\t\tthd2.w, thd2.w;\nMUL\t\tthd2.xyz, thd2, thd2.w;\n";
	const char kTerrainHalfwayDirectionGlsl[] = "half3 thdr = normalize(tldr + normalize($TVDR));\nhalf3 thd2 = normalize(tld2 + normalize(float3($TVD2.x, $TVD2.y, $TVDR.z)));\n";

	// Hands out the text as the only code fragment and returns the fragment count. The pointer is
	// passed on without a copy, so the text must outlive its use, as the constants above do.
	int32 SingleCode(const char *text, const char **code)
	{
		code[0] = text;
		return (1);
	}
}

// Searches the table in order and returns 0 for a type that isn't listed, so a new interpolant
// needs an entry there.
int32 Kz::GetInterpolantComponentCount(Type type)
{
	for (const InterpolantSize& size : kInterpolantSize)
	{
		if (size.type == type)
		{
			return (size.componentCount);
		}
	}

	return (0);
}

InterpolantProcess::InterpolantProcess(Type type) : Process(type, kProcessBaseInterpolant)
{
}

// Lets a derived class register under another base type than kProcessBaseInterpolant.
InterpolantProcess::InterpolantProcess(Type type, Type baseType) : Process(type, baseType)
{
}

InterpolantProcess::~InterpolantProcess()
{
}

// Derived classes have to override this, because the copy made here is a plain InterpolantProcess
// without their code texts.
Process *InterpolantProcess::Replicate(void) const
{
	return (new InterpolantProcess(*this));
}

// The process type doubles as the interpolant type. LDIR, VDIR, OLDR and OVDR inherit this and so
// get one interpolant of three components; a type that is no interpolant must override it.
void InterpolantProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	Type type = GetProcessType();
	data->interpolantCount = 1;
	data->interpolantType[0] = type;
	data->resultComponentCount = GetInterpolantComponentCount(type);
}

int32 InterpolantProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *, const OperandDescriptor *operand, char *name) const
{
	return (WriteInterpolantName(state, GetProcessType(), operand, name));
}

// The name must match the temporary that all three texts declare, since GenerateResultName hands
// it to later code.
DerivedDirectionProcess::DerivedDirectionProcess(Type type, const char *name, const char *halfArb, const char *arb, const char *glsl) : InterpolantProcess(type, kProcessBaseDerived)
{
	temporaryName = name;
	halfArbCode = halfArb;
	arbCode = arb;
	glslCode = glsl;
}

DerivedDirectionProcess::~DerivedDirectionProcess()
{
}

int32 DerivedDirectionProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	// The manager is tested first because it may be null; the plain ARB text is then used.
	bool half = ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2)));
	return (SingleCode((half) ? halfArbCode : arbCode, code));
}

int32 DerivedDirectionProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(glslCode, code));
}

// Gives the normalised temporary, where the base class would give the raw interpolant.
int32 DerivedDirectionProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *, const OperandDescriptor *operand, char *name) const
{
	return (GenerateOperandName(state, temporaryName, operand, name));
}

LightDirectionProcess::LightDirectionProcess() : DerivedDirectionProcess('LDIR', "ldir", kLightDirectionHalfArb, kLightDirectionArb, kLightDirectionGlsl)
{
}

LightDirectionProcess::~LightDirectionProcess()
{
}

Process *LightDirectionProcess::Replicate(void) const
{
	return (new LightDirectionProcess(*this));
}

ViewDirectionProcess::ViewDirectionProcess() : DerivedDirectionProcess('VDIR', "vdir", kViewDirectionHalfArb, kViewDirectionArb, kViewDirectionGlsl)
{
}

ViewDirectionProcess::~ViewDirectionProcess()
{
}

Process *ViewDirectionProcess::Replicate(void) const
{
	return (new ViewDirectionProcess(*this));
}

ObjectLightDirectionProcess::ObjectLightDirectionProcess() : DerivedDirectionProcess('OLDR', "oldr", kObjectLightDirectionHalfArb, kObjectLightDirectionArb, kObjectLightDirectionGlsl)
{
}

ObjectLightDirectionProcess::~ObjectLightDirectionProcess()
{
}

Process *ObjectLightDirectionProcess::Replicate(void) const
{
	return (new ObjectLightDirectionProcess(*this));
}

ObjectViewDirectionProcess::ObjectViewDirectionProcess() : DerivedDirectionProcess('OVDR', "ovdr", kObjectViewDirectionHalfArb, kObjectViewDirectionArb, kObjectViewDirectionGlsl)
{
}

ObjectViewDirectionProcess::~ObjectViewDirectionProcess()
{
}

Process *ObjectViewDirectionProcess::Replicate(void) const
{
	return (new ObjectViewDirectionProcess(*this));
}

HalfwayDirectionProcess::HalfwayDirectionProcess() : DerivedDirectionProcess('HDIR', "hdir", kHalfwayDirectionHalfArb, kHalfwayDirectionArb, kHalfwayDirectionGlsl)
{
}

HalfwayDirectionProcess::~HalfwayDirectionProcess()
{
}

Process *HalfwayDirectionProcess::Replicate(void) const
{
	return (new HalfwayDirectionProcess(*this));
}

// The halfway text reads ldir and vdir, which the code of these two processes declares. The array
// needs room for two entries.
int32 HalfwayDirectionProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	type[0] = 'LDIR';
	type[1] = 'VDIR';
	return (2);
}

// Replaces the inherited version, which would list HDIR as an interpolant and find a component
// count of 0 for it. The interpolants themselves are declared by the two required processes.
void HalfwayDirectionProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->resultComponentCount = 3;
}

ObjectHalfwayDirectionProcess::ObjectHalfwayDirectionProcess() : DerivedDirectionProcess('OHDR', "ohdr", kObjectHalfwayDirectionHalfArb, kObjectHalfwayDirectionArb, kObjectHalfwayDirectionGlsl)
{
}

ObjectHalfwayDirectionProcess::~ObjectHalfwayDirectionProcess()
{
}

Process *ObjectHalfwayDirectionProcess::Replicate(void) const
{
	return (new ObjectHalfwayDirectionProcess(*this));
}

// These two supply the oldr and ovdr temporaries that the code adds.
int32 ObjectHalfwayDirectionProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	type[0] = 'OLDR';
	type[1] = 'OVDR';
	return (2);
}

// Sets the count directly, as OHDR has no table entry, and declares no interpolant of its own.
void ObjectHalfwayDirectionProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->resultComponentCount = 3;
}

TerrainLightDirectionProcess::TerrainLightDirectionProcess() : DerivedDirectionProcess('TLDR', "tldr", kTerrainLightDirectionHalfArb, kTerrainLightDirectionArb, kTerrainLightDirectionGlsl)
{
}

TerrainLightDirectionProcess::~TerrainLightDirectionProcess()
{
}

Process *TerrainLightDirectionProcess::Replicate(void) const
{
	return (new TerrainLightDirectionProcess(*this));
}

// Both types are listed because the code refers to $TLDR and $TLD2.
void TerrainLightDirectionProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->interpolantCount = 2;
	data->interpolantType[0] = 'TLDR';
	data->interpolantType[1] = 'TLD2';
}

// The operand is the raw first-frame interpolant, not the normalised tldr. Code that wants the
// unit vectors names tldr and tld2 itself, as the terrain halfway text does.
int32 TerrainLightDirectionProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *, const OperandDescriptor *operand, char *name) const
{
	return (WriteInterpolantName(state, 'TLDR', operand, name));
}

TerrainHalfwayDirectionProcess::TerrainHalfwayDirectionProcess() : DerivedDirectionProcess('THDR', "thdr", kTerrainHalfwayDirectionHalfArb, kTerrainHalfwayDirectionArb, kTerrainHalfwayDirectionGlsl)
{
}

TerrainHalfwayDirectionProcess::~TerrainHalfwayDirectionProcess()
{
}

Process *TerrainHalfwayDirectionProcess::Replicate(void) const
{
	return (new TerrainHalfwayDirectionProcess(*this));
}

// One requirement is enough, since the TLDR code declares both tldr and tld2. The view direction
// needs none because this process normalises it itself.
int32 TerrainHalfwayDirectionProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	type[0] = 'TLDR';
	return (1);
}

// Declares the view interpolants for both frames, as no required process does so.
void TerrainHalfwayDirectionProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->interpolantCount = 2;
	data->interpolantType[0] = 'TVDR';
	data->interpolantType[1] = 'TVD2';
}

// Its own name is no interpolant: the first terrain view direction stands for it.
int32 TerrainHalfwayDirectionProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *, const OperandDescriptor *operand, char *name) const
{
	return (WriteInterpolantName(state, 'TVDR', operand, name));
}

