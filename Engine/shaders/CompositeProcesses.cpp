/*
 * Supplies shader-graph processes for lighting, normals, vectors and texture effects as program
 * text plus a declaration of what that text needs. For each process the required processes, the
 * process data, the result name and the ARB or GLSL text have to agree, so methods that depend on
 * a connected port, a slope or a render option repeat the same test. Values that change between
 * draws are not written into the text: a parameter callback gets a pointer and loads program
 * parameters from it. A compiled clone is pointed back at the process or attribute it came from
 * through CopySettings, so that storage must outlive the compiled shader.
 */
#include "shaders/CompositeProcesses.h"
#include "core/StringTable.h"
#include "graphics/Attribute.h"
#include "graphics/ChunkReaders.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Renderable.h"
#include "interface/InterfaceMgr.h"
#include "world/Node.h"

using namespace Kz;

namespace
{
	// The ARB texts below spell the first two as program.env[12] and program.env[13], so a changed
	// number must be changed in the texts as well. The fire velocity takes two parameters in a
	// row, 48 and 49.
	enum
	{
		kFragmentParallaxScale			= 12,
		kFragmentMicrofacetThreshold	= 13,
		kVertexFireIntensity			= 44,
		kVertexFireVelocity				= 48,
		kVertexDepthPlane				= 56
	};

	// In these texts # is the result, %0 and %1 are the inputs by port, %IMG and %TRG are a
	// texture and its target by index, and $ precedes an interpolant. Without a normal the surface
	// direction is (0, 0, 1), and the dot product shrinks to ldir.z: a light direction of (0.6, 0,
	// 0.8) gives 0.8.
	const char kDiffuseNormalArb[] = "DP3_SAT\t#, %0, ldir;\n";
	const char kDiffuseArb[] = "MOV_SAT\t#, ldir.z;\n";
	const char kDiffuseNormalGlsl[] = "# = saturate(dot(%0, ldir.xyz));\n";
	const char kDiffuseGlsl[] = "# = saturate(ldir.z);\n";

	// The base is clamped to 0 to 1 before the power is taken, because a power of a negative base
	// is undefined. Input 1 is the exponent. The unconnected forms use hdir.z, the dot product
	// with (0, 0, 1).
	const char kSpecularNormalArb[] = "DP3_SAT\ttemp.x, %0, hdir;\nPOW\t\t#, temp.x, %1;\n";
	const char kSpecularArb[] = "MOV_SAT\ttemp.z, hdir.z;\nPOW\t\t#, temp.z, %1;\n";
	const char kSpecularNormalGlsl[] = "# = pow(saturate(dot(%0, hdir)), %1);\n";
	const char kSpecularGlsl[] = "# = pow(saturate(hdir.z), %1);\n";

	// By [3D][normal][divide].
	const char *const kMicrofacetArb[2][2][2] =
	{
		{
			{
				"MAD\t\ttemp.x, hdir.z, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nTEX\t\ttemp.xyz, temp, %IMG0, 2D;\nRCP\t\ttemp.w, vdir.z;\nMUL\t\t#, temp, temp.w;\n",
				"MAD\t\ttemp.x, hdir.z, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nTEX\t\ttemp.xyz, temp, %IMG0, 2D;\nDIV\t\t#, temp, vdir.z;\n"
			},
			{
				"DP3\t\ttemp.x, %0, hdir;\nMAD\t\ttemp.x, temp.x, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nTEX\t\ttemp.xyz, temp, %IMG0, 2D;\nDP3\t\ttemp.w, %0, vdir;\nRCP\t\ttemp.w, temp.w;\nMUL\t\t#, temp, temp.w;\n",
				"DP3\t\ttemp.x, %0, hdir;\nMAD\t\ttemp.x, temp.x, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nTEX\t\ttemp.xyz, temp, %IMG0, 2D;\nDP3\t\ttemp.w, %0, vdir;\nDIV\t\t#, temp, temp.w;\n"
			}
		},
		{
			{
				"MAD\t\ttemp.x, hdir.z, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nMUL\t\ttemp.w, hdir.x, hdir.x;\nMAD\t\ttemp.z, hdir.y, hdir.y, temp.w;\nRCP\t\ttemp.z, temp.z;\nMUL\t\ttemp.z, temp.w, temp.z;\nTEX\t\ttemp.xyz, temp, %IMG0, 3D;\nRCP\t\ttemp.w, vdir.z;\nMUL\t\t#, temp, temp.w;\n",
				"MAD\t\ttemp.x, hdir.z, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nMUL\t\ttemp.w, hdir.x, hdir.x;\nMAD\t\ttemp.z, hdir.y, hdir.y, temp.w;\nDIV\t\ttemp.z, temp.w, temp.z;\nTEX\t\ttemp.xyz, temp, %IMG0, 3D;\nDIV\t\t#, temp, vdir.z;\n"
			},
			{
				"DP3\t\ttemp.x, %0, hdir;\nMAD\t\ttemp.x, temp.x, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nMUL\t\ttemp.w, hdir.x, hdir.x;\nMAD\t\ttemp.z, hdir.y, hdir.y, temp.w;\nRCP\t\ttemp.z, temp.z;\nMUL\t\ttemp.z, temp.w, temp.z;\nTEX\t\ttemp.xyz, temp, %IMG0, 3D;\nDP3\t\ttemp.w, %0, vdir;\nRCP\t\ttemp.w, temp.w;\nMUL\t\t#, temp, temp.w;\n",
				"DP3\t\ttemp.x, %0, hdir;\nMAD\t\ttemp.x, temp.x, program.env[13].x, program.env[13].y;\nDP3\t\ttemp.y, ldir, hdir;\nMUL\t\ttemp.w, hdir.x, hdir.x;\nMAD\t\ttemp.z, hdir.y, hdir.y, temp.w;\nDIV\t\ttemp.z, temp.w, temp.z;\nTEX\t\ttemp.xyz, temp, %IMG0, 3D;\nDP3\t\ttemp.w, %0, vdir;\nDIV\t\t#, temp, temp.w;\n"
			}
		}
	};

	// By [3D][normal].
	const char *const kMicrofacetGlsl[2][2] =
	{
		{
			"temp.x = hdir.z * program.microfacet_threshold.x + program.microfacet_threshold.y;\ntemp.y = dot(ldir, hdir);\n# = tex2D(%IMG0, temp.xy).xyz / vdir.z;\n",
			"temp.x = dot(%0, hdir) * program.microfacet_threshold.x + program.microfacet_threshold.y;\ntemp.y = dot(ldir, hdir);\n# = tex2D(%IMG0, temp.xy).xyz / dot(%0, vdir);\n"
		},
		{
			"temp.x = hdir.z * program.microfacet_threshold.x + program.microfacet_threshold.y;\ntemp.y = dot(ldir, hdir);\ntemp.w = hdir.x * hdir.x;\ntemp.z = temp.w / (temp.w + hdir.y * hdir.y);\n# = tex3D(%IMG0, temp.xyz).xyz / vdir.z;\n",
			"temp.x = dot(%0, hdir) * program.microfacet_threshold.x + program.microfacet_threshold.y;\ntemp.y = dot(ldir, hdir);\ntemp.w = hdir.x * hdir.x;\ntemp.z = temp.w / (temp.w + hdir.y * hdir.y);\n# = tex3D(%IMG0, temp.xyz).xyz / dot(%0, vdir);\n"
		}
	};

	// Each normal is divided by its z to give slopes, the slopes are added, and the sum is
	// normalized with z set to 1. (0.6, 0, 0.8) with the flat normal (0, 0, 1) gives (0.75, 0, 1),
	// which has length 1.25 and returns to (0.6, 0, 0.8). Both inputs need a z other than zero.
	const char kCombineHalfArb[] = "DIV\t\ttemp.xy, %0, %0.z;\nDIV\t\ttmp1.xy, %1, %1.z;\nADDH\t\ttmp1.xy, temp, tmp1;\nMOVH\t\ttmp1.z, 1.0;\nNRMH\t\t#, tmp1;\n";
	// The same sum without DIV and NRMH: reciprocals stand in for the divisions, and the length
	// comes from DP3 and RSQ.
	const char kCombineArb[] = "RCP\t\ttemp.w, %0.z;\nRCP\t\ttmp1.w, %1.z;\nMUL\t\ttemp.xy, %0, temp.w;\nMAD\t\ttmp1.xy, %1, tmp1.w, temp;\nMOV\t\ttmp1.z, 1.0;\nDP3\t\ttemp.x, tmp1, tmp1;\nRSQ\t\ttemp.x, temp.x;\nMUL\t\t#, tmp1, temp.x;\n";
	const char kCombineGlsl[] = "temp.xy = %0.xy / %0.z + %1.xy / %1.z;\ntemp.z = 1.0;\n# = normalize(temp.xyz);\n";

	// Computes 2(N.V)N - V, which keeps the length of V only if N has unit length. With N left at
	// (0, 0, 1) this is a sign change of x and y: (0.6, 0, 0.8) becomes (-0.6, 0, 0.8).
	const char kReflectNormalArb[] = "DP3\t\ttemp.x, %0, %1;\nMUL\t\ttemp.x, temp.x, 2.0;\nMAD\t\t#, %1, temp.x, -%0;\n";
	const char kReflectArb[] = "MUL\t\t#, %0, {-1.0, -1.0, 1.0, 1.0};\n";
	const char kReflectNormalGlsl[] = "# = %1 * (dot(%0, %1) * 2.0) - %0;\n";
	const char kReflectGlsl[] = "# = %0 * float3(-1.0, -1.0, 1.0);\n";

	// Each interpolant is one row of the matrix, so three dot products make the transformed
	// vector. The ARB form writes # while %0 is still to be read, the GLSL form builds the whole
	// vector first.
	const char kWorldTransformArb[] = "DP3\t\t#.x, $MTX1, %0;\nDP3\t\t#.y, $MTX2, %0;\nDP3\t\t#.z, $MTX3, %0;\n";
	const char kWorldTransformGlsl[] = "# = float3(dot($MTX1, %0), dot($MTX2, %0), dot($MTX3, %0));\n";

	// The sample expands from 0 to 1 into -1 to 1; xyz serves as a normal and w as the height. The
	// divisor is held at 0.5 or more, so a grazing view at most doubles the shift. A w of 0.75
	// expands to 0.5; with a parameter of 0.02 and a dot product of 0.2 the shift is 0.01 / 0.5 =
	// 0.02 times vdir.xy.
	const char kParallaxHalfArb[] = "TEX\t\ttemp, %0, %IMG0, %TRG0;\nMAD\t\ttemp, temp, 2.0, -1.0;\nMUL\t\ttmp1.xy, temp.w, program.env[12];\nDP3\t\ttemp.z, temp, vdir;\nMAX\t\ttemp.z, temp.z, 0.5;\nDIV\t\ttmp1.xy, tmp1, temp.z;\nMAD\t\t#, tmp1, vdir, %0;\n";
	const char kParallaxArb[] = "TEX\t\ttemp, %0, %IMG0, %TRG0;\nMAD\t\ttemp, temp, 2.0, -1.0;\nMUL\t\ttmp1.xy, temp.w, program.env[12];\nDP3\t\ttemp.z, temp, vdir;\nMAX\t\ttemp.z, temp.z, 0.5;\nRCP\t\ttemp.z, temp.z;\nMUL\t\ttmp1.xy, tmp1, temp.z;\nMAD\t\t#, tmp1, vdir, %0;\n";
	const char kParallaxGlsl[] = "temp = %TRG0(%IMG0, %0) * 2.0 - 1.0;\ntmp1.xy = program.parallax_scale.xy * temp.w;\n# = %0 + vdir.xy * (tmp1.xy / max(dot(temp.xyz, vdir), 0.5));\n";

	// The cube map turns the light direction into four signed weights. Their positive parts weigh
	// the first texture and their negative parts the second, which gives a horizon height h. The
	// colour is scaled by 8(ldir.z - h) + 1, clamped: with h at 0.5, a light z of 0.5 gives full
	// light, 0.4375 half, and 0.375 none.
	const char kHorizonArb[] = "TEX\t\ttemp, ldir, %IMG2, CUBE;\nMAD\t\ttemp, temp, 2.0, -1.0;\nMOV_SAT\ttmp1, temp;\nMOV_SAT\ttmp2, -temp;\nTEX\t\ttmp3, %0, %IMG0, %TRG0;\nTEX\t\ttmp4, %0, %IMG1, %TRG1;\nDP4\t\ttemp.x, tmp1, tmp3;\nDP4\t\ttemp.y, tmp2, tmp4;\nMOV\t\ttemp.z, ldir.z;\nMOV\t\ttemp.w, 1.0;\nDP4_SAT\ttemp.x, temp, {-8.0, -8.0, 8.0, 1.0};\nMUL\t\t#, %1, temp.x;\n";
	const char kHorizonGlsl[] = "temp = texCUBE(%IMG2, ldir.xyz) * 2.0 - 1.0;\ntmp1 = saturate(temp);\ntmp2 = saturate(-temp);\ntmp3 = %TRG0(%IMG0, %0);\ntmp4 = %TRG1(%IMG1, %0);\ntemp = float4(dot(tmp1, tmp3), dot(tmp2, tmp4), ldir.z, 1.0);\n# = %1 * saturate(dot(temp, float4(-8.0, -8.0, 8.0, 1.0)));\n";

	// Three noise samples are expanded to -1 to 1 and added; the -3.0 in the first step is the
	// bias of all three. Samples of 0.5 run through -2, -1 and 0, which leaves $FIRE.xy unmoved.
	// $FIRE.z scales the displacement.
	const char kFireArb[] = "TEX\t\ttmp1.xy, $FIR1, %IMG0, %TRG0;\nMAD\t\ttemp.xy, tmp1, 2.0, -3.0;\nTEX\t\ttmp2.xy, $FIR1.zwzw, %IMG0, %TRG0;\nMAD\t\ttemp.xy, tmp2, 2.0, temp;\nTEX\t\ttmp3.xy, $FIR2, %IMG0, %TRG0;\nMAD\t\ttemp.xy, tmp3, 2.0, temp;\nMAD\t\t#, temp, $FIRE.z, $FIRE;\n";
	const char kFireGlsl[] = "temp.xy = %TRG0(%IMG0, $FIR1.xy).xy * 2.0 - 3.0;\ntemp.xy += %TRG0(%IMG0, $FIR1.zw).xy * 2.0;\ntemp.xy += %TRG0(%IMG0, $FIR2).xy * 2.0;\n# = $FIRE.xy + temp.xy * $FIRE.z;\n";

	// The sample is expanded to -1 to 1 and its xy divided by $DDEP, so a larger $DDEP weakens the
	// offset: 0.75 becomes 0.5, and at a $DDEP of 4 it becomes 0.125.
	const char kDistortionHalfArb[] = "TEX\t\ttemp, %0, %IMG0, %TRG0;\nMAD\t\ttemp, temp, 2.0, -1.0;\nDIV\t\ttemp.xy, temp, $DDEP;\nMOV\t\t#.xy, temp;\nMOV\t\t#.zw, -temp.xxyx;\n";
	const char kDistortionArb[] = "TEX\t\ttemp, %0, %IMG0, %TRG0;\nMAD\t\ttemp, temp, 2.0, -1.0;\nRCP\t\ttemp.w, $DDEP;\nMUL\t\ttemp.xy, temp, temp.w;\nMOV\t\t#.xy, temp;\nMOV\t\t#.zw, -temp.wzyx;\n";
	const char kDistortionGlsl[] = "temp = %TRG0(%IMG0, %0) * 2.0 - 1.0;\ntemp.xy /= $DDEP;\n#.xy = temp.xy;\n#.zw = -temp.xy;\n";

	const char kFireTextureName[] = "Kz/noise";

	// Selects the ARB texts that use DIV, ADDH, MOVH and NRMH. Without a graphics manager the
	// answer is false, which leaves the plain ARB texts. The result also serves as a 0 or 1 table
	// index.
	bool HalfPrecision(void)
	{
		return ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2)));
	}

	// An option counts as off while there is no graphics manager, so the processes then fall back
	// to passing their input through.
	bool RenderOption(uint32 option)
	{
		return ((TheGraphicsMgr) && (TheGraphicsMgr->GetRenderOptionFlags() & option));
	}

	// Hands over a pointer, not a copy, so the text must be a constant that outlives the call. The
	// return value is the number of entries written to code.
	int32 SingleCode(const char *text, const char **code)
	{
		code[0] = text;
		return (1);
	}

	// Process data can be generated without shader data to attach to; the callback is then left
	// out. The cookie is read when the callback runs, so it must point at storage that is still
	// alive at draw time.
	void AddCallback(const ShaderCompileState& state, ParameterProc *proc, const void *cookie)
	{
		if (state.shaderData)
		{
			state.shaderData->AddParameterCallback(proc, cookie);
		}
	}

	const char *ProcessString(Type group, Type key)
	{
		return (InterfaceMgr::GetEngineString(StringID('PROC', group, key)));
	}

	// A process that hands an input through names that input wherever its result is read.
	int32 PassThroughName(const Process *process, const ShaderCompileState& state, int32 port, const OperandDescriptor *operand, char *name)
	{
		// A null operand asks for the whole value, which is described here as four components in
		// their natural order.
		OperandDescriptor full = {4, false, false, {0, 1, 2, 3}};
		return (process->GenerateInputName(state, port, (operand) ? *operand : full, name));
	}

	const char *const kNormalPortName[2] = {"N", "p"};
}

// Only the normal may stay unconnected, since the texts have a form for that case. Any further
// port, such as the exponent of the specular process, has to be fed.
uint32 LightingProcess::GetPortFlags(int32 port) const
{
	return ((port == 0) ? kProcessPortOptional : 0);
}

DiffuseProcess::DiffuseProcess() : LightingProcess('DIFF')
{
}

DiffuseProcess::~DiffuseProcess()
{
}

Process *DiffuseProcess::Replicate(void) const
{
	return (new DiffuseProcess(*this));
}

int32 DiffuseProcess::GetPortCount(void) const
{
	return (1);
}

const char *DiffuseProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "N" : nullptr);
}

// The text reads ldir, which the process named here has to provide. The return value tells how
// many entries of type were filled.
int32 DiffuseProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	type[0] = 'LDIR';
	return (1);
}

// A late register lets the result take over the register of an input. That works here because # is
// first written by the last instruction, which has read the inputs by then.
void DiffuseProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->lateRegisterFlag = true;
	data->resultComponentCount = 1;
	data->inputComponentCount[0] = 3;
}

int32 DiffuseProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kDiffuseNormalArb : kDiffuseArb, code));
}

int32 DiffuseProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kDiffuseNormalGlsl : kDiffuseGlsl, code));
}

SpecularProcess::SpecularProcess() : LightingProcess('SPEC')
{
}

SpecularProcess::~SpecularProcess()
{
}

Process *SpecularProcess::Replicate(void) const
{
	return (new SpecularProcess(*this));
}

int32 SpecularProcess::GetPortCount(void) const
{
	return (2);
}

const char *SpecularProcess::GetPortName(int32 port) const
{
	return (((port >= 0) && (port < 2)) ? kNormalPortName[port] : nullptr);
}

int32 SpecularProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	type[0] = 'HDIR';
	return (1);
}

// The exponent is a single number, as POW takes scalar operands; the normal is read as three
// components although the result is one.
void SpecularProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->lateRegisterFlag = true;
	data->resultComponentCount = 1;
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 1;
}

int32 SpecularProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kSpecularNormalArb : kSpecularArb, code));
}

int32 SpecularProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kSpecularNormalGlsl : kSpecularGlsl, code));
}

// With no source set, the process serves its own texture and threshold. The equal default slopes
// select the 2D lookup.
MicrofacetProcess::MicrofacetProcess() : LightingProcess('MCFT'), microfacetColor(1.0F, 1.0F, 1.0F, 1.0F), microfacetSlope(0.5F, 0.5F)
{
	sourceProcess = nullptr;
	sourceAttribute = nullptr;
	microfacetThreshold = MicrofacetAttribute::CalculateThreshold(microfacetSlope);
}

// The clone starts without a source and with an empty link of its own; CopySettings is what ties
// it to its origin. Until that call it would build its texture from its own copied values.
MicrofacetProcess::MicrofacetProcess(const MicrofacetProcess& microfacetProcess) : LightingProcess(microfacetProcess), microfacetColor(microfacetProcess.microfacetColor), microfacetSlope(microfacetProcess.microfacetSlope)
{
	microfacetThreshold = microfacetProcess.microfacetThreshold;
	sourceProcess = nullptr;
	sourceAttribute = nullptr;
}

MicrofacetProcess::~MicrofacetProcess()
{
}

Process *MicrofacetProcess::Replicate(void) const
{
	return (new MicrofacetProcess(*this));
}

// The threshold and the lookup texture both follow from the values, so every change of colour or
// slope has to pass through here; otherwise the threshold would no longer fit the texture.
void MicrofacetProcess::ValuesChanged(void)
{
	microfacetThreshold = MicrofacetAttribute::CalculateThreshold(microfacetSlope);
	microfacetLink.ReleaseForNewValues();
}

void MicrofacetProcess::SetMicrofacetValues(const ColorRGBA& color, const Vector2D& slope)
{
	microfacetColor = color;
	microfacetSlope = slope;
	ValuesChanged();
}

// From here on the texture and the live threshold come from the attribute, so the own link is
// released. The copied colour and slope are still needed: they go into the signature, and the
// slope decides between the 2D and 3D code. The attribute must not be null and must outlive its
// use here.
void MicrofacetProcess::SetMicrofacetAttribute(MicrofacetAttribute *attribute)
{
	microfacetColor = attribute->GetAttributeColor();
	microfacetSlope = attribute->GetMicrofacetSlope();
	microfacetThreshold = attribute->GetMicrofacetThreshold();
	microfacetLink.Release();
	sourceAttribute = attribute;
	sourceProcess = nullptr;
}

// The argument must be a MicrofacetProcess, as the cast is unchecked. Chains are flattened: if B
// was cloned from A and C from B, C takes A from B's source and does not depend on B. The colour
// and slope are not copied here; the copy constructor has done that.
void MicrofacetProcess::CopySettings(const Process *process)
{
	const MicrofacetProcess *source = static_cast<const MicrofacetProcess *>(process);
	sourceAttribute = source->sourceAttribute;
	sourceProcess = (source->sourceProcess) ? source->sourceProcess : source;
	if (sourceAttribute)
	{
		// An attribute takes precedence, so at most one of the two sources is set.
		sourceProcess = nullptr;
	}
}

Texture *MicrofacetProcess::GetLookupTexture(void) const
{
	// The texture must outlive the compilation, so a clone asks the process or attribute it came from.
	if (sourceAttribute)
	{
		return (sourceAttribute->GetMicrofacetTexture());
	}

	const MicrofacetProcess *process = (sourceProcess) ? sourceProcess : this;
	// The link and the three values come from the same process, so the texture matches the values
	// of its owner. The cast is needed because the lookup acts on the link of a const process.
	return (const_cast<MicrofacetLink&>(process->microfacetLink).GetTexture(process->microfacetColor, process->microfacetSlope, process->microfacetThreshold));
}

// Follows the same order of sources as GetLookupTexture, so threshold and texture belong together.
// It returns the address, not the value, and a later slope change on the origin reaches the next
// draw.
const float *MicrofacetProcess::GetThresholdPointer(void) const
{
	if (sourceAttribute)
	{
		return (sourceAttribute->GetMicrofacetThresholdPointer());
	}

	return (&((sourceProcess) ? sourceProcess : this)->microfacetThreshold);
}

// Maps dot products from threshold to 1 onto texture coordinates 0 to 1, as x * k + (1 - k). A
// threshold of 0.75 gives k = 4 and an offset of -3, so 0.75 lands on 0 and 1 on 1. At 1 or above
// the division is avoided and the coordinate stays unchanged.
void MicrofacetProcess::ThresholdProc(const Renderable *, const void *cookie)
{
	float threshold = *static_cast<const float *>(cookie);
	float k = (threshold < 1.0F) ? 1.0F / (1.0F - threshold) : 1.0F;
	Render::SetFragmentProgramParameter(kFragmentMicrofacetThreshold, k, 1.0F - k, 0.0F, 0.0F);
}

int32 MicrofacetProcess::GetPortCount(void) const
{
	return (1);
}

const char *MicrofacetProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "N" : nullptr);
}

// Colour and slopes shape the lookup texture, so processes that differ in them must not share a
// signature.
int32 MicrofacetProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	const float value[5] = {microfacetColor.red, microfacetColor.green, microfacetColor.blue, microfacetSlope.x, microfacetSlope.y};
	for (float v : value)
	{
		uint32 word;
		// The bits are copied rather than the number converted: as integers 0.25 and 0.5 would
		// both become 0. The five words follow those of the base class, so the buffer needs room
		// for them.
		MemoryMgr::CopyMemory(&v, &word, 4);
		signature[count++] = word;
	}

	return (count);
}

int32 MicrofacetProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	type[0] = 'HDIR';
	return (1);
}

void MicrofacetProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	const Texture *texture = GetLookupTexture();
	// This comparison has to stay the same as in the two code generators, because the microfacet
	// texts name the 2D or 3D target themselves.
	bool anisotropic = (microfacetSlope.x != microfacetSlope.y);

	data->lateRegisterFlag = true;
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
	data->textureCount = 1;
	// A missing lookup texture still takes up the entry, with a null object, so that %IMG0 keeps
	// its place.
	data->textureReference[0] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, (anisotropic) ? kProcessTexture3D : kProcessTexture2D};
	AddCallback(state, &ThresholdProc, GetThresholdPointer());
}

int32 MicrofacetProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	// The comparisons index the table as 0 or 1. Coordinate x is the remapped N.H, y is L.H, and
	// differing slopes add z = hx² / (hx² + hy²), which is 1 for a half vector leaning along x and
	// 0.5 midway between the axes. The sample is then divided by N.V, or by vdir.z without a
	// normal.
	return (SingleCode(kMicrofacetArb[microfacetSlope.x != microfacetSlope.y][NormalConnected()][HalfPrecision()], code));
}

int32 MicrofacetProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kMicrofacetGlsl[microfacetSlope.x != microfacetSlope.y][NormalConnected()], code));
}

// Unpack reads in this order, the base data first; a change to one needs the same change to the
// other.
void MicrofacetProcess::Pack(Packer& data, uint32 packFlags) const
{
	Process::Pack(data, packFlags);
	data << microfacetColor << microfacetSlope.x << microfacetSlope.y;
}

void MicrofacetProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Process::Unpack(data, unpackFlags);

	// The threshold is not stored: it follows from the slopes.
	ColorRGBA color;
	// The values are read into locals and applied together, so a failed read leaves colour, slopes
	// and threshold as they were.
	Vector2D slope;
	data >> color >> slope.x >> slope.y;
	if (data.GetResult() == kEngineOkay)
	{
		SetMicrofacetValues(color, slope);
	}
}

int32 MicrofacetProcess::GetSettingCount(void) const
{
	return (Process::GetSettingCount() + 3);
}

// The own settings follow those of the base class, so the offsets 0 to 2 here must match the 3
// added in GetSettingCount. The slopes are offered from 0.01 to 0.5, which keeps the editor from
// setting zero.
Setting *MicrofacetProcess::GetSetting(int32 index) const
{
	int32 base = Process::GetSettingCount();
	if (index == base)
	{
		return (new ColorSetting('COLR', microfacetColor, ProcessString('MCFT', 'COLR'), ProcessString('MCFT', 'PICK')));
	}

	if (index == base + 1)
	{
		return (new FloatSetting('SLPX', microfacetSlope.x, ProcessString('MCFT', 'SLPX'), 0.01F, 0.5F, 0.01F));
	}

	if (index == base + 2)
	{
		return (new FloatSetting('SLPY', microfacetSlope.y, ProcessString('MCFT', 'SLPY'), 0.01F, 0.5F, 0.01F));
	}

	return (Process::GetSetting(index));
}

// Both identifier and type are checked before the cast, and anything unknown goes to the base
// class. The changes go through SetMicrofacetValues, which renews the threshold and drops the old
// lookup texture.
void MicrofacetProcess::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'COLR') && (settingType == 'COLR'))
	{
		SetMicrofacetValues(static_cast<const ColorSetting *>(setting)->GetColor(), microfacetSlope);
	}
	else if (((identifier == 'SLPX') || (identifier == 'SLPY')) && (settingType == 'FLOT'))
	{
		// Starting from the current slope keeps the other axis, since each setting carries one
		// number.
		Vector2D slope = microfacetSlope;
		float value = static_cast<const FloatSetting *>(setting)->GetFloatValue();
		((identifier == 'SLPX') ? slope.x : slope.y) = value;
		SetMicrofacetValues(microfacetColor, slope);
	}
	else
	{
		Process::SetSetting(setting);
	}
}

CombineNormalsProcess::CombineNormalsProcess() : Process('CNRM')
{
}

CombineNormalsProcess::~CombineNormalsProcess()
{
}

Process *CombineNormalsProcess::Replicate(void) const
{
	return (new CombineNormalsProcess(*this));
}

int32 CombineNormalsProcess::GetPortCount(void) const
{
	return (2);
}

const char *CombineNormalsProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "N1" : ((port == 1) ? "N2" : nullptr));
}

void CombineNormalsProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	data->lateRegisterFlag = true;
	// The ARB forms use tmp1 beside temp, while the GLSL form manages with temp alone. Here
	// scratchCount covers the tmp names and leaves out temp.
	data->scratchCount = (state.arbFlag) ? 1 : 0;
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 3;
}

int32 CombineNormalsProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((HalfPrecision()) ? kCombineHalfArb : kCombineArb, code));
}

int32 CombineNormalsProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kCombineGlsl, code));
}

ReflectVectorProcess::ReflectVectorProcess() : Process('RVEC')
{
}

ReflectVectorProcess::~ReflectVectorProcess()
{
}

Process *ReflectVectorProcess::Replicate(void) const
{
	return (new ReflectVectorProcess(*this));
}

int32 ReflectVectorProcess::GetPortCount(void) const
{
	return (2);
}

// The normal may be left open, and the code generators then pick the text for (0, 0, 1). V has no
// such form and is required.
uint32 ReflectVectorProcess::GetPortFlags(int32 port) const
{
	return ((port == 1) ? kProcessPortOptional : 0);
}

const char *ReflectVectorProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "V" : ((port == 1) ? "N" : nullptr));
}

void ReflectVectorProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->lateRegisterFlag = true;
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 3;
}

int32 ReflectVectorProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	// The route itself is tested, as this class does not derive from LightingProcess. The GLSL
	// generator makes the same choice.
	return (SingleCode((FindIncomingRoute(1)) ? kReflectNormalArb : kReflectArb, code));
}

int32 ReflectVectorProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((FindIncomingRoute(1)) ? kReflectNormalGlsl : kReflectGlsl, code));
}

WorldTransformProcess::WorldTransformProcess() : Process('WXFM')
{
}

WorldTransformProcess::~WorldTransformProcess()
{
}

Process *WorldTransformProcess::Replicate(void) const
{
	return (new WorldTransformProcess(*this));
}

int32 WorldTransformProcess::GetPortCount(void) const
{
	return (1);
}

const char *WorldTransformProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "V" : nullptr);
}

void WorldTransformProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	// The assembly writes one component at a time while it still reads V, so the result never shares V's
	// register there.
	data->earlyRegisterFlag = state.arbFlag;
	data->lateRegisterFlag = !state.arbFlag;
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
	// The three $MTX names in the text refer to these interpolants, so a row used there must be
	// declared here.
	data->interpolantCount = 3;
	data->interpolantType[0] = 'MTX1';
	data->interpolantType[1] = 'MTX2';
	data->interpolantType[2] = 'MTX3';
}

int32 WorldTransformProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kWorldTransformArb, code));
}

int32 WorldTransformProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kWorldTransformGlsl, code));
}

ParallaxProcess::ParallaxProcess() : TextureMapProcess('PLAX')
{
}

ParallaxProcess::ParallaxProcess(const ParallaxProcess& parallaxProcess) : TextureMapProcess(parallaxProcess)
{
}

ParallaxProcess::~ParallaxProcess()
{
}

Process *ParallaxProcess::Replicate(void) const
{
	return (new ParallaxProcess(*this));
}

// The answer is a global render option and is asked anew by each generator. It must not change in
// the middle of a compilation, or the declared data and the text would no longer fit together.
bool ParallaxProcess::ParallaxOn(void)
{
	return (RenderOption(kRenderOptionParallaxMapping));
}

// The cookie is a pair of scales that belongs to the texture. Half of each is used, times the
// shader scale of the renderable, or times 1 without one: a scale of 0.04 without a renderable is
// loaded as 0.02.
void ParallaxProcess::ParallaxScaleProc(const Renderable *renderable, const void *cookie)
{
	const float *scale = static_cast<const float *>(cookie);
	float s = 0.5F * ((renderable) ? renderable->GetShaderScale() : 1.0F);
	Render::SetFragmentProgramParameter(kFragmentParallaxScale, s * scale[0], s * scale[1], 0.0F, 0.0F);
}

int32 ParallaxProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	// With the effect off no code reads vdir, so the view direction is not requested.
	if (!ParallaxOn())
	{
		return (0);
	}

	type[0] = 'VDIR';
	return (1);
}

void ParallaxProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	data->resultComponentCount = 2;
	data->inputComponentCount[0] = 2;
	if (!ParallaxOn())
	{
		// With the effect off the texture coordinate passes through, and port 0 alone may lend its
		// register to the result. Returning here also leaves out the texture, the scratch register
		// and the callback.
		data->inPlacePortLimit = 1;
		return;
	}

	const Texture *texture = GetTexture();
	data->lateRegisterFlag = true;
	data->scratchCount = 1;
	data->textureCount = 1;
	data->textureReference[0] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, GetTextureTarget(texture)};
	// The scale is stored in the texture, so without a texture there is nothing for the callback
	// to read.
	if (texture)
	{
		AddCallback(state, &ParallaxScaleProc, texture->GetParallaxScale());
	}
}

// With the effect off this process emits no code and no register is ever written under its name;
// readers get the name of the input in its place.
int32 ParallaxProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const
{
	if (!ParallaxOn())
	{
		return (PassThroughName(this, state, 0, operand, name));
	}

	return (Process::GenerateResultName(state, data, operand, name));
}

int32 ParallaxProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	if (!ParallaxOn())
	{
		// Zero means no text was written, and code[0] is left untouched.
		return (0);
	}

	return (SingleCode((HalfPrecision()) ? kParallaxHalfArb : kParallaxArb, code));
}

int32 ParallaxProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return ((ParallaxOn()) ? SingleCode(kParallaxGlsl, code) : 0);
}

// With no exclusion bit set, horizon shadowing applies to both kinds of light once the render
// option is on.
HorizonProcess::HorizonProcess() : TextureMapProcess('HRZN')
{
	horizonFlags = 0;
}

HorizonProcess::HorizonProcess(const HorizonProcess& horizonProcess) : TextureMapProcess(horizonProcess), secondTexture(horizonProcess.secondTexture)
{
	horizonFlags = horizonProcess.horizonFlags;
}

HorizonProcess::~HorizonProcess()
{
}

Process *HorizonProcess::Replicate(void) const
{
	return (new HorizonProcess(*this));
}

bool HorizonProcess::HorizonOn(const ShaderCompileState& state) const
{
	if (!RenderOption(kRenderOptionHorizonMapping))
	{
		return (false);
	}

	// Depth lights are grouped with infinite lights. Every other shader type is governed by the
	// point light bit, so setting just that bit turns the shadowing off for them and leaves
	// infinite and depth lights shadowed.
	bool infinite = ((state.shaderType == kShaderInfiniteLight) || (state.shaderType == kShaderDepthLight));
	return ((horizonFlags & ((infinite) ? kHorizonExcludeInfiniteLight : kHorizonExcludePointLight)) == 0);
}

int32 HorizonProcess::GetPortCount(void) const
{
	return (2);
}

const char *HorizonProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "TEXC" : ((port == 1) ? "RGB" : nullptr));
}

int32 HorizonProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	// Whether the shadowing is on changes the code, and the flags decide it per light kind.
	int32 count = TextureMapProcess::GenerateSignature(state, signature);
	signature[count++] = HorizonOn(state);
	return (count);
}

int32 HorizonProcess::GetRequiredProcesses(const ShaderCompileState& state, Type *type) const
{
	// The passed-through colour does not depend on the light, so ldir is requested only for the
	// shadowing text.
	if (!HorizonOn(state))
	{
		return (0);
	}

	type[0] = 'LDIR';
	return (1);
}

void HorizonProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 2;
	data->inputComponentCount[1] = 3;
	if (!HorizonOn(state))
	{
		// The colour passes through: its register becomes the result's, so that it lives as long as
		// the consumers of this process read it.
		data->inPlacePortFirst = 1;
		data->inPlacePortLimit = 2;
		return;
	}

	const Texture *first = GetTexture();
	// Without a second texture the first is sampled for both halves, so %IMG1 still has a texture
	// behind it.
	const Texture *second = (secondTexture.GetTexture()) ? secondTexture.GetTexture() : first;
	const Texture *direction = (TheGraphicsMgr) ? TheGraphicsMgr->GetLookupTextures()->GetDirectionTexture() : nullptr;

	data->lateRegisterFlag = true;
	// Both texts use tmp1 to tmp4 besides temp.
	data->scratchCount = 4;
	data->textureCount = 3;
	// The order is fixed by the text: 0 and 1 are the horizon textures read at the coordinate of
	// port 0, and 2 is the cube map read with the light direction.
	data->textureReference[0] = ProcessTexture{(first) ? first->GetTextureObject() : nullptr, GetTextureTarget(first)};
	data->textureReference[1] = ProcessTexture{(second) ? second->GetTextureObject() : nullptr, GetTextureTarget(second)};
	data->textureReference[2] = ProcessTexture{(direction) ? direction->GetTextureObject() : nullptr, kProcessTextureCube};
}

int32 HorizonProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const
{
	if (!HorizonOn(state))
	{
		// The colour is on port 1, the port declared in place by GenerateProcessData; naming
		// another port would make consumers read the wrong value.
		return (PassThroughName(this, state, 1, operand, name));
	}

	return (Process::GenerateResultName(state, data, operand, name));
}

int32 HorizonProcess::GenerateArbCode(const ShaderCompileState& state, const char **code) const
{
	return ((HorizonOn(state)) ? SingleCode(kHorizonArb, code) : 0);
}

int32 HorizonProcess::GenerateGlslCode(const ShaderCompileState& state, const char **code) const
{
	return ((HorizonOn(state)) ? SingleCode(kHorizonGlsl, code) : 0);
}

void HorizonProcess::Pack(Packer& data, uint32 packFlags) const
{
	TextureMapProcess::Pack(data, packFlags);
	data << horizonFlags;
	secondTexture.Pack(data);
}

void HorizonProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// The names and the flags are taken together once all of them were read: data cut short changes nothing.
	Process::Unpack(data, unpackFlags);
	String<kMaxProcessTextureNameLength> name;
	String<kMaxProcessTextureNameLength> secondName;
	uint32 flags = 0;
	// The first name is the one TextureMapProcess::Pack wrote. The Unpack of that class is
	// bypassed to delay the assignment, so a change to what it stores has to be repeated here.
	data >> name >> flags >> secondName;
	if (data.GetResult() == kEngineOkay)
	{
		SetTextureName(name);
		horizonFlags = flags;
		secondTexture.SetName(secondName);
	}
}

int32 HorizonProcess::GetSettingCount(void) const
{
	return (TextureMapProcess::GetSettingCount() + 3);
}

// As with the count, the three own settings come after those of TextureMapProcess. The two
// booleans are shown as exclusions, so true means that the light kind gets no shadowing.
Setting *HorizonProcess::GetSetting(int32 index) const
{
	int32 base = TextureMapProcess::GetSettingCount();
	if (index == base)
	{
		return (new ResourceSetting('TNM2', secondTexture.GetName(), ProcessString('HRZN', 'TNM2'), ProcessString('HRZN', 'PICK'), &Resource<TextureResource>::descriptor));
	}

	if (index == base + 1)
	{
		return (new BooleanSetting('XINF', (horizonFlags & kHorizonExcludeInfiniteLight) != 0, ProcessString('HRZN', 'XINF')));
	}

	if (index == base + 2)
	{
		return (new BooleanSetting('XPNT', (horizonFlags & kHorizonExcludePointLight) != 0, ProcessString('HRZN', 'XPNT')));
	}

	return (TextureMapProcess::GetSetting(index));
}

void HorizonProcess::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'TNM2') && (settingType == 'RSRC'))
	{
		secondTexture.SetName(static_cast<const ResourceSetting *>(setting)->GetResourceName());
	}
	else if (((identifier == 'XINF') || (identifier == 'XPNT')) && (settingType == 'BOOL'))
	{
		uint32 bit = (identifier == 'XINF') ? kHorizonExcludeInfiniteLight : kHorizonExcludePointLight;
		// Sets or clears the one bit and keeps the other, since the two exclusions are
		// independent.
		horizonFlags = (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? horizonFlags | bit : horizonFlags & ~bit;
	}
	else
	{
		TextureMapProcess::SetSetting(setting);
	}
}

// The default is an intensity of 0.25 with the six velocity values at zero.
FireProcess::FireProcess() : TextureMapProcess('FIRE')
{
	fireParameter[0] = 0.25F;
	for (int32 a = 1; a < 7; a++)
	{
		fireParameter[a] = 0.0F;
	}

	parameterPointer = fireParameter;
	SetTextureName(kFireTextureName);
}

FireProcess::FireProcess(const FireProcess& fireProcess) : TextureMapProcess(fireProcess)
{
	for (int32 a = 0; a < 7; a++)
	{
		fireParameter[a] = fireProcess.fireParameter[a];
	}

	// The pointer has to lead to the clone's own array: a plain member copy would carry over the
	// pointer of the source. CopySettings redirects it on purpose when a clone is to follow its
	// origin.
	parameterPointer = fireParameter;
}

FireProcess::~FireProcess()
{
}

Process *FireProcess::Replicate(void) const
{
	return (new FireProcess(*this));
}

// Reads exactly seven floats. They are written in place, so clones that hold a pointer to this
// array see the new values at their next draw.
void FireProcess::SetFireParameters(const float *parameter)
{
	for (int32 a = 0; a < 7; a++)
	{
		fireParameter[a] = parameter[a];
	}
}

// No coordinate is fed in, because the text samples the noise at the interpolants $FIR1 and $FIR2.
int32 FireProcess::GetPortCount(void) const
{
	return (0);
}

// The pointer is copied, not the address of the source's array, so a clone of a clone still reads
// the first origin. The argument must be a FireProcess.
void FireProcess::CopySettings(const Process *process)
{
	parameterPointer = static_cast<const FireProcess *>(process)->parameterPointer;
}

// The layout of the seven values is set here: 0 is the intensity, 1 to 4 fill the first velocity
// parameter, and 5 and 6 the first half of the second.
void FireProcess::FireProc(const Renderable *, const void *cookie)
{
	const float *value = static_cast<const float *>(cookie);
	Render::SetVertexProgramParameter(kVertexFireVelocity, value[1], value[2], value[3], value[4]);
	Render::SetVertexProgramParameter(kVertexFireVelocity + 1, value[5], value[6], 0.0F, 0.0F);
	Render::SetVertexProgramParameter(kVertexFireIntensity, value[0], 0.0F, 0.0F, 0.0F);
}

void FireProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	const Texture *texture = GetTexture();
	data->lateRegisterFlag = true;
	// The ARB text keeps each noise sample in a tmp register of its own, while GLSL adds them up
	// in temp.
	data->scratchCount = (state.arbFlag) ? 3 : 0;
	data->resultComponentCount = 2;
	data->interpolantCount = 3;
	data->interpolantType[0] = 'FIRE';
	data->interpolantType[1] = 'FIR1';
	data->interpolantType[2] = 'FIR2';
	data->textureCount = 1;
	data->textureReference[0] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, GetTextureTarget(texture)};

	// Fire that brings its values with the vertices needs none from the program environment.
	if (!((state.renderable) && (state.renderable->GetRenderableFlags() & kRenderableFireVertices)))
	{
		// Uses the pointer rather than the own array, so a compiled clone follows later changes to
		// its origin.
		AddCallback(state, &FireProc, parameterPointer);
	}
}

int32 FireProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kFireArb, code));
}

int32 FireProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kFireGlsl, code));
}

void FireProcess::Pack(Packer& data, uint32 packFlags) const
{
	TextureMapProcess::Pack(data, packFlags);
	for (int32 a = 0; a < 7; a++)
	{
		data << fireParameter[a];
	}
}

void FireProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	TextureMapProcess::Unpack(data, unpackFlags);
	// All seven values are read before any is stored, so data cut short leaves the current
	// parameters in place. The base class has handled its own data before this check.
	float parameter[7];
	for (int32 a = 0; a < 7; a++)
	{
		data >> parameter[a];
	}

	if (data.GetResult() == kEngineOkay)
	{
		SetFireParameters(parameter);
	}
}

DistortionProcess::DistortionProcess() : TextureMapProcess('DSTN')
{
}

DistortionProcess::DistortionProcess(const DistortionProcess& distortionProcess) : TextureMapProcess(distortionProcess)
{
}

DistortionProcess::~DistortionProcess()
{
}

Process *DistortionProcess::Replicate(void) const
{
	return (new DistortionProcess(*this));
}

// Runs for each draw that uses the callback, since the result depends on the object's transform.
// The graphics manager must exist by then. Without a transformable the plane is loaded as it is.
void DistortionProcess::DepthPlaneProc(const Renderable *renderable, const void *)
{
	Vector4D plane = TheGraphicsMgr->GetForwardPlane();
	const Transformable *transformable = (renderable) ? renderable->GetTransformable() : nullptr;
	if (transformable)
	{
		// The plane as a row vector times the world transform: the same plane in object space.
		const Transform4D& m = transformable->GetWorldTransform();
		Vector4D p = plane;
		// The plane applied to M times a point equals the plane times M applied to the point, so
		// no inverse is needed. For the plane (0, 0, 1, -2) and an object moved by 5 along z, w
		// becomes 5 - 2 = 3, the plane's value at the object's origin.
		plane.Set(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0), p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1),
			p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2), p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + p.w);
	}

	Render::SetVertexProgramParameter(kVertexDepthPlane, plane.x, plane.y, plane.z, plane.w);
}

void DistortionProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	const Texture *texture = GetTexture();
	data->lateRegisterFlag = true;
	// Four components are declared because the text writes the offset to xy and a negated one to
	// zw. Both writes come after the last read of the input, so the late register holds here too.
	data->resultComponentCount = 4;
	data->inputComponentCount[0] = 2;
	data->interpolantCount = 1;
	data->interpolantType[0] = 'DDEP';
	data->textureCount = 1;
	data->textureReference[0] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, GetTextureTarget(texture)};
	// The callback takes its plane from the graphics manager and the renderable, so it needs no
	// cookie and a clone has nothing to redirect.
	AddCallback(state, &DepthPlaneProc, nullptr);
}

int32 DistortionProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((HalfPrecision()) ? kDistortionHalfArb : kDistortionArb, code));
}

int32 DistortionProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kDistortionGlsl, code));
}
