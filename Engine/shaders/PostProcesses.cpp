/*
 * Supplies the shader fragments for full-screen image passes, each in an ARB assembly and a GLSL
 * form. The PostProcess base answers the compiler's questions about ports, register sizes and
 * scratch use from four numbers its subclasses pass to the constructor, so a subclass adds little
 * more than its choice of text. BuildFinalGraph chains the processes: a pixel position feeds a
 * colour fetch or motion blur, glow may be added, and a colour transform writes the output.
 * PostGlowExtractProcess stays outside that chain and forms a pass with no inputs. In the texts, #
 * stands for the result and %0 for the value routed into port 0.
 */
#include "shaders/PostProcesses.h"
#include "shaders/BasicProcesses.h"
#include "graphics/GraphicsMgr.h"

using namespace Kz;

namespace
{
	// RECT targets are addressed in pixels rather than 0 to 1, so the position routed into %0 must
	// be a pixel position.
	const char kColorArb[] =
		"TEX\t\t#, %0, texture[0], RECT;\n";

	const char kColorGlsl[] =
		"# = texRECT(colorTexture, %0).xyz;\n";

	// The result is a position and not a colour: a scaled offset from texture 2 is added to the
	// fragment's own pixel position, and whichever process fetches the scene next reads there.
	const char kDistortionArb[] =
		"TEX\t\ttemp, fragment.position, texture[2], RECT;\nSUB\t\ttemp.xy, temp, temp.wzyx;\n"
		"MAD\t\t#, temp, program.env[16], fragment.position;\n";

	const char kDistortionGlsl[] =
		"temp = texRECT(distortionTexture, gl_FragCoord.xy);\n"
		"# = (temp.xy - temp.zw) * program.distortion_scale.xy + gl_FragCoord.xy;\n";

	// Nine taps along the motion vector: the centre, then pairs at 1.5, 3.5, 5.5 and 7.5 times the
	// velocity. The weights are 1/14 for the centre and 1/7, 1/8, 3/28 and 5/56 for each tap of a
	// pair, which add up to 1, so a still pixel keeps its colour. The xyyx layout holds the
	// forward position in xy and the backward one reversed in zw, so the wzyx swizzle brings the
	// backward one into xy, where TEX reads its coordinates.
	const char kMotionBlurArb[] =
		"TEMP\t\tvelo, posi, samp;\nMOV\t\tposi, %0.xyyx;\nTEX\t\ttemp.xyz, posi, texture[0], RECT;\n"
		"MUL\t\ttemp.xyz, temp, 0.07142857;\nTEX\t\tvelo.xy, posi, texture[1], RECT;\n"
		"MAD\t\tvelo, velo.xyyx, 2.0, -1.0;\nMAD\t\ttmp1, velo, {1.5, 1.5, -1.5, -1.5}, posi;\n"
		"TEX\t\tsamp.xyz, tmp1, texture[0], RECT;\nMAD\t\ttemp.xyz, samp, 0.14285714, temp;\n"
		"TEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\nMAD\t\ttemp.xyz, samp, 0.14285714, temp;\n"
		"MAD\t\ttmp1, velo, {3.5, 3.5, -3.5, -3.5}, posi;\nTEX\t\tsamp.xyz, tmp1, texture[0], RECT;\n"
		"MAD\t\ttemp.xyz, samp, 0.125, temp;\nTEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\n"
		"MAD\t\ttemp.xyz, samp, 0.125, temp;\nMAD\t\ttmp1, velo, {5.5, 5.5, -5.5, -5.5}, posi;\n"
		"TEX\t\tsamp.xyz, tmp1, texture[0], RECT;\nMAD\t\ttemp.xyz, samp, 0.1071429, temp;\n"
		"TEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\nMAD\t\ttemp.xyz, samp, 0.1071429, temp;\n"
		"MAD\t\ttmp1, velo, {7.5, 7.5, -7.5, -7.5}, posi;\nTEX\t\tsamp.xyz, tmp1, texture[0], RECT;\n"
		"MAD\t\ttemp.xyz, samp, 0.08928571, temp;\nTEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\n"
		"MAD\t\t#, samp, 0.08928571, temp;\n";

	// Velocity is stored biased, so times 2 minus 1 restores -1 to 1. A texel of (0.75, 0.5) gives
	// (0.5, 0): the first pair lies 0.75 pixels to either side in x and the last 3.75. No tap is
	// further than 7.5 pixels away on an axis. Weights must stay equal to those of the ARB text
	// and still add up to 1.
	const char kMotionBlurGlsl[] =
		"temp.xyz = texRECT(colorTexture, %0).xyz * 0.07142857;\n"
		"float4 velo = texRECT(velocityTexture, %0).xyxy * 2.0 - 1.0;\n"
		"tmp1 = velo * float4(1.5, 1.5, -1.5, -1.5) + %0.xyxy;\n"
		"temp.xyz += texRECT(colorTexture, tmp1.xy).xyz * 0.14285714;\n"
		"temp.xyz += texRECT(colorTexture, tmp1.zw).xyz * 0.14285714;\n"
		"tmp1 = velo * float4(3.5, 3.5, -3.5, -3.5) + %0.xyxy;\n"
		"temp.xyz += texRECT(colorTexture, tmp1.xy).xyz * 0.125;\n"
		"temp.xyz += texRECT(colorTexture, tmp1.zw).xyz * 0.125;\n"
		"tmp1 = velo * float4(5.5, 5.5, -5.5, -5.5) + %0.xyxy;\n"
		"temp.xyz += texRECT(colorTexture, tmp1.xy).xyz * 0.1071429;\n"
		"temp.xyz += texRECT(colorTexture, tmp1.zw).xyz * 0.1071429;\n"
		"tmp1 = velo * float4(7.5, 7.5, -7.5, -7.5) + %0.xyxy;\n"
		"temp.xyz += texRECT(colorTexture, tmp1.xy).xyz * 0.08928571;\n"
		"# = temp.xyz + texRECT(colorTexture, tmp1.zw).xyz * 0.08928571;\n";

	// The depth-aware blur for hardware with condition codes. SGEC sets the condition from the
	// depth comparison, and the (NE.z) mask lets the following ADD or MAD write temp only if the
	// tap passed. Since samp.w stays 1, the same instruction adds the tap's weight to temp.w. This
	// text uses the xyxy layout, so backward taps are read through zwww and not wzyx.
	const char kDepthBlurConditionArb[] =
		"TEMP\t\tvelo, dpth, samp;\nMOV\t\tsamp.w, 1.0;\nTEX\t\ttemp, %0, texture[0], RECT;\n"
		"MAD\t\ttemp, temp, {0.5, 0.5, 0.5, 0.0}, {0.0, 0.0, 0.0, 0.5};\nTEX\t\tvelo, %0, texture[1], RECT;\n"
		"MUL\t\tvelo.w, velo.w, 0.234375;\nMAX\t\tvelo.w, velo.w, 0.0078432;\nSUB\t\tdpth.w, velo.z, velo.w;\n"
		"MAD\t\tvelo, velo.xyxy, 2.0, -1.0;\nMAD\t\ttmp1, velo, {1.5, 1.5, -1.5, -1.5}, %0.xyxy;\n"
		"TEX\t\tsamp.xyz, tmp1, texture[0], RECT;\nTEX\t\tdpth.z, tmp1, texture[1], RECT;\n"
		"SGEC\t\tdpth.z, dpth.z, dpth.w;\nADD\t\ttemp (NE.z), samp, temp;\n"
		"TEX\t\tsamp.xyz, tmp1.zwww, texture[0], RECT;\nTEX\t\tdpth.z, tmp1.zwww, texture[1], RECT;\n"
		"SGEC\t\tdpth.z, dpth.z, dpth.w;\nADD\t\ttemp (NE.z), samp, temp;\n"
		"MAD\t\ttmp1, velo, {3.5, 3.5, -3.5, -3.5}, %0.xyxy;\nTEX\t\tsamp.xyz, tmp1, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1, texture[1], RECT;\nSGEC\t\tdpth.z, dpth.z, dpth.w;\n"
		"MAD\t\ttemp (NE.z), samp, 0.875, temp;\nTEX\t\tsamp.xyz, tmp1.zwww, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1.zwww, texture[1], RECT;\nSGEC\t\tdpth.z, dpth.z, dpth.w;\n"
		"MAD\t\ttemp (NE.z), samp, 0.875, temp;\nMAD\t\ttmp1, velo, {5.5, 5.5, -5.5, -5.5}, %0.xyxy;\n"
		"TEX\t\tsamp.xyz, tmp1, texture[0], RECT;\nTEX\t\tdpth.z, tmp1, texture[1], RECT;\n"
		"SGEC\t\tdpth.z, dpth.z, dpth.w;\nMAD\t\ttemp (NE.z), samp, 0.75, temp;\n"
		"TEX\t\tsamp.xyz, tmp1.zwww, texture[0], RECT;\nTEX\t\tdpth.z, tmp1.zwww, texture[1], RECT;\n"
		"SGEC\t\tdpth.z, dpth.z, dpth.w;\nMAD\t\ttemp (NE.z), samp, 0.75, temp;\n"
		"MAD\t\ttmp1, velo, {7.5, 7.5, -7.5, -7.5}, %0.xyxy;\nTEX\t\tsamp.xyz, tmp1, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1, texture[1], RECT;\nSGEC\t\tdpth.z, dpth.z, dpth.w;\n"
		"MAD\t\ttemp (NE.z), samp, 0.625, temp;\nTEX\t\tsamp.xyz, tmp1.zwww, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1.zwww, texture[1], RECT;\nSGEC\t\tdpth.z, dpth.z, dpth.w;\n"
		"MAD\t\ttemp (NE.z), samp, 0.625, temp;\nRCP\t\ttemp.w, temp.w;\nMUL\t\t#, temp, temp.w;\n";

	// The same blur without condition codes: SGE yields 1 or 0, which is multiplied into the tap's
	// weight, so a rejected tap adds nothing to either colour or weight. The depth limit in dpth.w
	// has to be computed before velo is expanded, because that MAD overwrites the depth and slope
	// held in velo.zw.
	const char kDepthBlurArb[] =
		"TEMP\t\tvelo, dpth, posi, samp;\nMOV\t\tposi, %0.xyyx;\nMOV\t\tsamp.w, 1.0;\n"
		"TEX\t\ttemp, posi, texture[0], RECT;\nMAD\t\ttemp, temp, {0.5, 0.5, 0.5, 0.0}, {0.0, 0.0, 0.0, 0.5};\n"
		"TEX\t\tvelo, posi, texture[1], RECT;\nMUL\t\tvelo.w, velo.w, 0.234375;\nMAX\t\tvelo.w, velo.w, 0.0078432;\n"
		"SUB\t\tdpth.w, velo.z, velo.w;\nMAD\t\tvelo, velo.xyyx, 2.0, -1.0;\n"
		"MAD\t\ttmp1, velo, {1.5, 1.5, -1.5, -1.5}, posi;\nTEX\t\tsamp.xyz, tmp1, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1, texture[1], RECT;\nSGE\t\tdpth.z, dpth.z, dpth.w;\nMAD\t\ttemp, samp, dpth.z, temp;\n"
		"TEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\nTEX\t\tdpth.z, tmp1.wzyx, texture[1], RECT;\n"
		"SGE\t\tdpth.z, dpth.z, dpth.w;\nMAD\t\ttemp, samp, dpth.z, temp;\n"
		"MAD\t\ttmp1, velo, {3.5, 3.5, -3.5, -3.5}, posi;\nTEX\t\tsamp.xyz, tmp1, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1, texture[1], RECT;\nSGE\t\tdpth.z, dpth.z, dpth.w;\nMUL\t\tdpth.z, dpth.z, 0.875;\n"
		"MAD\t\ttemp, samp, dpth.z, temp;\nTEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1.wzyx, texture[1], RECT;\nSGE\t\tdpth.z, dpth.z, dpth.w;\nMUL\t\tdpth.z, dpth.z, 0.875;\n"
		"MAD\t\ttemp, samp, dpth.z, temp;\nMAD\t\ttmp1, velo, {5.5, 5.5, -5.5, -5.5}, posi;\n"
		"TEX\t\tsamp.xyz, tmp1, texture[0], RECT;\nTEX\t\tdpth.z, tmp1, texture[1], RECT;\n"
		"SGE\t\tdpth.z, dpth.z, dpth.w;\nMUL\t\tdpth.z, dpth.z, 0.75;\nMAD\t\ttemp, samp, dpth.z, temp;\n"
		"TEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\nTEX\t\tdpth.z, tmp1.wzyx, texture[1], RECT;\n"
		"SGE\t\tdpth.z, dpth.z, dpth.w;\nMUL\t\tdpth.z, dpth.z, 0.75;\nMAD\t\ttemp, samp, dpth.z, temp;\n"
		"MAD\t\ttmp1, velo, {7.5, 7.5, -7.5, -7.5}, posi;\nTEX\t\tsamp.xyz, tmp1, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1, texture[1], RECT;\nSGE\t\tdpth.z, dpth.z, dpth.w;\nMUL\t\tdpth.z, dpth.z, 0.625;\n"
		"MAD\t\ttemp, samp, dpth.z, temp;\nTEX\t\tsamp.xyz, tmp1.wzyx, texture[0], RECT;\n"
		"TEX\t\tdpth.z, tmp1.wzyx, texture[1], RECT;\nSGE\t\tdpth.z, dpth.z, dpth.w;\nMUL\t\tdpth.z, dpth.z, 0.625;\n"
		"MAD\t\ttemp, samp, dpth.z, temp;\nRCP\t\ttemp.w, temp.w;\nMUL\t\t#, temp, temp.w;\n";

	// A tap counts only if its depth is not below the centre's depth minus a tolerance, the larger
	// of the scaled slope and 0.0078432. With depth 0.5 and slope 0.02, the slope term is
	// 0.0046875, so the floor applies and the limit is 0.4921568. The weights gather in temp.w,
	// which starts at 0.5, so the final division is never by zero. With every tap accepted the sum
	// is 7, the same proportions as the plain blur; with none accepted the centre colour comes
	// back unchanged.
	const char kDepthBlurGlsl[] =
		"float4\t\tsamp, dpth;\nsamp.w = 1.0;\n"
		"temp = texRECT(colorTexture, %0) * float4(0.5, 0.5, 0.5, 0.0) + float4(0.0, 0.0, 0.0, 0.5);\n"
		"float4 velo = texRECT(velocityTexture, %0);\ndpth.w = velo.z - max(velo.w * 0.234375, 0.0078432);\n"
		"velo = velo.xyxy * 2.0 - 1.0;\ntmp1 = velo * float4(1.5, 1.5, -1.5, -1.5) + %0.xyxy;\n"
		"samp.xyz = texRECT(colorTexture, tmp1.xy).xyz;\ndpth.z = texRECT(velocityTexture, tmp1.xy).z;\n"
		"if (dpth.z >= dpth.w) temp += samp;\nsamp.xyz = texRECT(colorTexture, tmp1.zw).xyz;\n"
		"dpth.z = texRECT(velocityTexture, tmp1.zw).z;\nif (dpth.z >= dpth.w) temp += samp;\n"
		"tmp1 = velo * float4(3.5, 3.5, -3.5, -3.5) + %0.xyxy;\nsamp.xyz = texRECT(colorTexture, tmp1.xy).xyz;\n"
		"dpth.z = texRECT(velocityTexture, tmp1.xy).z;\nif (dpth.z >= dpth.w) temp += samp * 0.875;\n"
		"samp.xyz = texRECT(colorTexture, tmp1.zw).xyz;\ndpth.z = texRECT(velocityTexture, tmp1.zw).z;\n"
		"if (dpth.z >= dpth.w) temp += samp * 0.875;\ntmp1 = velo * float4(5.5, 5.5, -5.5, -5.5) + %0.xyxy;\n"
		"samp.xyz = texRECT(colorTexture, tmp1.xy).xyz;\ndpth.z = texRECT(velocityTexture, tmp1.xy).z;\n"
		"if (dpth.z >= dpth.w) temp += samp * 0.75;\nsamp.xyz = texRECT(colorTexture, tmp1.zw).xyz;\n"
		"dpth.z = texRECT(velocityTexture, tmp1.zw).z;\nif (dpth.z >= dpth.w) temp += samp * 0.75;\n"
		"tmp1 = velo * float4(7.5, 7.5, -7.5, -7.5) + %0.xyxy;\nsamp.xyz = texRECT(colorTexture, tmp1.xy).xyz;\n"
		"dpth.z = texRECT(velocityTexture, tmp1.xy).z;\nif (dpth.z >= dpth.w) temp += samp * 0.625;\n"
		"samp.xyz = texRECT(colorTexture, tmp1.zw).xyz;\ndpth.z = texRECT(velocityTexture, tmp1.zw).z;\n"
		"if (dpth.z >= dpth.w) temp += samp * 0.625;\n# = temp.xyz / temp.w;\n";

	// A horizontal filter over five texels at 0, 2 and 4 pixels to each side. Each colour is
	// multiplied by its own alpha before it is summed, so texels with zero alpha contribute
	// nothing. The inner three weigh 1/4 and the outer two 1/8, which add up to 1. Only xyz is
	// written to the colour output.
	const char kGlowExtractArb[] =
		"TEMP\t\tcol1, col2;\nADD\t\ttmp1, fragment.texcoord.xyyx, {-2.0, 0.0, 0.0, 2.0};\n"
		"ADD\t\ttmp2, fragment.texcoord.xyyx, {-4.0, 0.0, 0.0, 4.0};\n"
		"TEX\t\tcol1, fragment.texcoord, texture[0], RECT;\nMUL\t\tcol1.xyz, col1, col1.w;\n"
		"TEX\t\ttemp, tmp1, texture[0], RECT;\nMAD\t\tcol1.xyz, temp, temp.w, col1;\n"
		"TEX\t\ttemp, tmp1.wzyx, texture[0], RECT;\nMAD\t\tcol1.xyz, temp, temp.w, col1;\n"
		"TEX\t\tcol2, tmp2, texture[0], RECT;\nMUL\t\tcol2.xyz, col2, col2.w;\n"
		"TEX\t\ttemp, tmp2.wzyx, texture[0], RECT;\nMAD\t\tcol2.xyz, temp, temp.w, col2;\n"
		"MAD\t\ttemp.xyz, col2, 0.5, col1;\nMUL\t\tresult.color.xyz, temp, 0.25;\n";

	// Here the two offsets sit in xy and zw in plain order, as GLSL can pick either half directly;
	// the ARB text mirrors the second half to reach it with wzyx. The sampled positions are the
	// same.
	const char kGlowExtractGlsl[] =
		"tmp1 = gl_TexCoord[0].xyxy + float4(-2.0, 0.0, 2.0, 0.0);\n"
		"tmp2 = gl_TexCoord[0].xyxy + float4(-4.0, 0.0, 4.0, 0.0);\n"
		"float4 col1 = texRECT(colorTexture, gl_TexCoord[0].xy);\ncol1.xyz *= col1.w;\n"
		"temp = texRECT(colorTexture, tmp1.xy);\ncol1.xyz += temp.xyz * temp.w;\n"
		"temp = texRECT(colorTexture, tmp1.zw);\ncol1.xyz += temp.xyz * temp.w;\n"
		"float4 col2 = texRECT(colorTexture, tmp2.xy);\ncol2.xyz *= col2.w;\ntemp = texRECT(colorTexture, tmp2.zw);\n"
		"col2.xyz += temp.xyz * temp.w;\ngl_FragColor.xyz = (col2.xyz * 0.5 + col1.xyz) * 0.25;\n";

	// The vertical counterpart of the extraction filter, with taps at 0, 1 and 2 pixels up and
	// down in texture 3 and the same 1/4 and 1/8 weights. Alpha is not applied again here. The
	// filtered glow is added to the incoming colour, so the sum can exceed 1 and the colour
	// transform after it receives the unclamped value if the register holds it.
	const char kGlowArb[] =
		"TEMP\t\tcol1, col2;\nADD\t\ttmp1, fragment.texcoord.xyyx, {0.0, -1.0, 1.0, 0.0};\n"
		"ADD\t\ttmp2, fragment.texcoord.xyyx, {0.0, -2.0, 2.0, 0.0};\n"
		"TEX\t\tcol1.xyz, fragment.texcoord, texture[3], RECT;\nTEX\t\ttemp.xyz, tmp1, texture[3], RECT;\n"
		"ADD\t\tcol1.xyz, col1, temp;\nTEX\t\ttemp.xyz, tmp1.wzyx, texture[3], RECT;\nADD\t\tcol1.xyz, col1, temp;\n"
		"TEX\t\tcol2.xyz, tmp2, texture[3], RECT;\nTEX\t\ttemp.xyz, tmp2.wzyx, texture[3], RECT;\n"
		"ADD\t\tcol2.xyz, col2, temp;\nMAD\t\ttemp.xyz, col2, 0.5, col1;\nMAD\t\t#, temp, 0.25, %0;\n";

	const char kGlowGlsl[] =
		"tmp1 = gl_TexCoord[0].xyxy + float4(0.0, -1.0, 0.0, 1.0);\n"
		"tmp2 = gl_TexCoord[0].xyxy + float4(0.0, -2.0, 0.0, 2.0);\n"
		"float3 col1 = texRECT(glowTexture, gl_TexCoord[0].xy).xyz;\ncol1 += texRECT(glowTexture, tmp1.xy).xyz;\n"
		"col1 += texRECT(glowTexture, tmp1.zw).xyz;\nfloat3 col2 = texRECT(glowTexture, tmp2.xy).xyz;\n"
		"col2 += texRECT(glowTexture, tmp2.zw).xyz;\n# = (col2 * 0.5 + col1) * 0.25 + %0;\n";

	// Constants 0 to 2 are matrix rows and constant 3 is an offset added afterwards. An input of
	// (1, 0, 0) gives the x components of the three rows plus the offset. The dot products go to
	// temp first, since each needs the whole input.
	const char kMatrixTransformArb[] =
		"DP3\t\ttemp.x, %0, program.env[0];\nDP3\t\ttemp.y, %0, program.env[1];\nDP3\t\ttemp.z, %0, program.env[2];\n"
		"ADD\t\tresult.color.xyz, temp, program.env[3];\n";

	const char kMatrixTransformGlsl[] =
		"temp.x = dot(%0, program.constant0.xyz);\ntemp.y = dot(%0, program.constant1.xyz);\n"
		"temp.z = dot(%0, program.constant2.xyz);\ngl_FragColor.xyz = temp.xyz + program.constant3.xyz;\n";

	// The cheaper form for a transform without mixing between channels. Constant 0 is a scale per
	// channel here, not the first row of a matrix, so the constants loaded must suit the variant
	// in use; constant 3 is the offset in both.
	const char kScaleTransformArb[] =
		"MAD\t\tresult.color.xyz, %0, program.env[0], program.env[3];\n";

	const char kScaleTransformGlsl[] =
		"gl_FragColor.xyz = %0 * program.constant0.xyz + program.constant3.xyz;\n";

	// Hands over a single piece of code and returns the number of pieces. Only the pointer is
	// stored, so the text must outlive the call, as the constant arrays above do.
	int32 Code(const char *text, const char **code)
	{
		code[0] = text;
		return (1);
	}

	bool ConditionCodesUsable(void)
	{
		// Without a graphics manager the answer is false, which selects the text that needs no
		// extension.
		return ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2)));
	}
}

PostProcess::PostProcess(Type type, int32 ports, int32 inputs, int32 result, int32 scratch) : Process(type)
{
	// The result count is 0 for a process that writes the colour output itself. The scratch count
	// covers tmp1 and tmp2 where a text uses them; temp is used freely by texts that declare no
	// scratch, so a new text using another tmp register must raise the count.
	portCount = ports;
	inputCount = inputs;
	resultCount = result;
	scratchCount = scratch;
}

PostProcess::~PostProcess()
{
}

int32 PostProcess::GetPortCount(void) const
{
	return (portCount);
}

const char *PostProcess::GetPortName(int32 port) const
{
	if ((port != 0) || (portCount == 0))
	{
		return (nullptr);
	}

	// The input size tells the two kinds of port apart: two components are a pixel position, three
	// a colour.
	return ((inputCount == 2) ? "P" : "RGB");
}

// Results go in a register taken after the inputs are read; the processes that write the colour output
// have no result.
void PostProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->lateRegisterFlag = (resultCount != 0);
	data->resultComponentCount = resultCount;
	data->scratchCount = scratchCount;
	// A process without ports leaves the input sizes untouched, as there is no input to describe.
	if (portCount != 0)
	{
		data->inputComponentCount[0] = inputCount;
	}
}

// Builds the chain from front to back, with source always naming the process whose colour comes
// next. Motion blur plus glow, for instance, gives position, PostMotionBlurProcess,
// PostGlowProcess, PostTransformProcess. The moving-region bit matters only together with the
// motion blur bit. The new processes are handed to the graph, and each is added before a route is
// made to or from it.
void PostProcess::BuildFinalGraph(uint32 bits, ShaderGraph *graph)
{
	// Both branches are cast to Process because the conditional operator finds no common type for
	// pointers to two sibling classes.
	Process *position = (bits & kFinalDistortion) ? static_cast<Process *>(new PostDistortionProcess) : static_cast<Process *>(new FragmentPositionProcess);
	Process *source = (bits & kFinalMotionBlur) ? static_cast<Process *>(new PostMotionBlurProcess((bits & kFinalMovingRegion) ? 1 : 0)) : static_cast<Process *>(new PostColorProcess);
	graph->AddNode(position);
	graph->AddNode(source);
	new Route(position, source, 0);

	if (bits & kFinalGlow)
	{
		Process *glow = new PostGlowProcess;
		graph->AddNode(glow);
		new Route(source, glow, 0);
		// From here on the transform takes its input from the glow process; without this step the
		// glow would be left out of the final colour.
		source = glow;
	}

	// The transform is added whatever the bits are, because it is the process that writes the
	// colour output; those before it only fill registers.
	Process *transform = new PostTransformProcess((bits & kFinalColorMatrix) ? 1 : 0);
	graph->AddNode(transform);
	new Route(source, transform, 0);
}

PostColorProcess::PostColorProcess() : PostProcess('PCOL', 1, 2, 4, 0)
{
}

PostColorProcess::~PostColorProcess()
{
}

Process *PostColorProcess::Replicate(void) const
{
	return (new PostColorProcess(*this));
}

int32 PostColorProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kColorArb, code));
}

int32 PostColorProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kColorGlsl, code));
}

PostDistortionProcess::PostDistortionProcess() : PostProcess('PDST', 0, 0, 2, 0)
{
}

PostDistortionProcess::~PostDistortionProcess()
{
}

Process *PostDistortionProcess::Replicate(void) const
{
	return (new PostDistortionProcess(*this));
}

int32 PostDistortionProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kDistortionArb, code));
}

int32 PostDistortionProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kDistortionGlsl, code));
}

PostMotionBlurProcess::PostMotionBlurProcess(uint8 flag) : PostProcess('PMBL', 1, 2, 3, 1)
{
	// Selects between the plain and the depth-aware blur for both languages.
	depthAwareFlag = flag;
}

PostMotionBlurProcess::~PostMotionBlurProcess()
{
}

Process *PostMotionBlurProcess::Replicate(void) const
{
	// The replica has to carry the flag, since the signature and the code both depend on it.
	return (new PostMotionBlurProcess(*this));
}

int32 PostMotionBlurProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	// The two blurs share a type and port layout, so the flag is appended to tell their signatures
	// apart. It goes after the base class's entries, and the returned count must include it.
	signature[count++] = depthAwareFlag;
	return (count);
}

int32 PostMotionBlurProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	if (!depthAwareFlag)
	{
		return (Code(kMotionBlurArb, code));
	}

	// The two depth-aware texts compute the same blur, so the choice depends only on what the
	// hardware accepts.
	return (Code((ConditionCodesUsable()) ? kDepthBlurConditionArb : kDepthBlurArb, code));
}

int32 PostMotionBlurProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (Code((depthAwareFlag) ? kDepthBlurGlsl : kMotionBlurGlsl, code));
}

// With no ports and no result, this process reads the texture coordinate directly and writes the
// colour output, so it needs no other process around it.
PostGlowExtractProcess::PostGlowExtractProcess() : PostProcess('PEXT', 0, 0, 0, 2)
{
}

PostGlowExtractProcess::~PostGlowExtractProcess()
{
}

Process *PostGlowExtractProcess::Replicate(void) const
{
	return (new PostGlowExtractProcess(*this));
}

int32 PostGlowExtractProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kGlowExtractArb, code));
}

int32 PostGlowExtractProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kGlowExtractGlsl, code));
}

PostGlowProcess::PostGlowProcess() : PostProcess('PGLW', 1, 3, 3, 2)
{
}

PostGlowProcess::~PostGlowProcess()
{
}

Process *PostGlowProcess::Replicate(void) const
{
	return (new PostGlowProcess(*this));
}

int32 PostGlowProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kGlowArb, code));
}

int32 PostGlowProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (Code(kGlowGlsl, code));
}

PostTransformProcess::PostTransformProcess(uint8 flag) : PostProcess('PXFM', 1, 3, 0, 0)
{
	// Nonzero selects the full matrix, zero the scale per channel.
	matrixFlag = flag;
}

PostTransformProcess::~PostTransformProcess()
{
}

Process *PostTransformProcess::Replicate(void) const
{
	return (new PostTransformProcess(*this));
}

int32 PostTransformProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	// Needed for the same reason as the blur's flag: the matrix and scale variants otherwise look
	// identical to the signature but produce different code.
	signature[count++] = matrixFlag;
	return (count);
}

int32 PostTransformProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (Code((matrixFlag) ? kMatrixTransformArb : kScaleTransformArb, code));
}

int32 PostTransformProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (Code((matrixFlag) ? kMatrixTransformGlsl : kScaleTransformGlsl, code));
}
