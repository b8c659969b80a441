/*
 * Generates the code and render parameters for the outputs of a shader graph: ambient and direct
 * light, alpha, emission, warped and environment reflections, fog and velocity. A process
 * describes its operands, interpolants and textures in the data step and hands out an ARB or GLSL
 * snippet in the code step. Where a mode picks the snippet, each step works it out again from the
 * compile state, so the steps agree only while they ask the same function. Snippets read numbered
 * program parameters, and callbacks registered in the data step fill many of these for the
 * renderable.
 */
#include "shaders/OutputProcesses.h"
#include "core/ResourceMgr.h"
#include "core/StringTable.h"
#include "graphics/ChunkReaders.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Renderable.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"
#include "world/Node.h"
#include "world/Portal.h"
#include "world/Space.h"

#include <cstring>

using namespace Kz;

namespace
{
	// Divides both positions by w, takes VEL2 minus VEL1 and scales it by program.env[15].
	// Dividing by the larger of 1 and the longest axis limits the length but keeps the direction,
	// and the last step maps -1 to 1 onto 0 to 1. A scaled motion of (3, -1.5) becomes (1, -0.5)
	// and is stored as (1.0, 0.25). Blue holds half of VEL2.w, and alpha holds 16 times its larger
	// screen derivative.
	const char kVelocityNvArb[] =
		"DIV\t\ttmp1.xy, $VEL1, $VEL1.w;\nDIV\t\ttmp2.xy, $VEL2, $VEL2.w;\nSUB\t\ttemp.xy, tmp2, tmp1;\n"
		"MUL\t\ttemp.xy, temp, program.env[15];\nMAX\t\ttemp.z, |temp.x|, |temp.y|;\nMAX\t\ttemp.z, temp.z, 1.0;\n"
		"DIV\t\ttemp.xy, temp, temp.z;\nMAD\t\tresult.color.xy, temp, 0.5, 0.5;\nMUL\t\tresult.color.z, $VEL2.w, 0.5;\n"
		"DDX\t\ttemp.x, $VEL2.w;\nDDY\t\ttemp.y, $VEL2.w;\nMAX\t\ttemp.x, |temp.x|, |temp.y|;\n"
		"MUL\t\tresult.color.w, temp.x, 16.0;\n";

	// The same arithmetic with RCP and MUL in place of DIV. The encoding of the four channels must
	// stay equal in this form, the DIV form and the GLSL form, since whatever reads the result
	// cannot tell which one wrote it.
	const char kVelocityArb[] =
		"RCP\t\ttmp1.w, $VEL1.w;\nRCP\t\ttmp2.w, $VEL2.w;\nMUL\t\ttmp1.xy, $VEL1, tmp1.w;\n"
		"MUL\t\ttmp2.xy, $VEL2, tmp2.w;\nSUB\t\ttemp.xy, tmp2, tmp1;\nMUL\t\ttemp.xy, temp, program.env[15];\n"
		"MAX\t\ttemp.z, |temp.x|, |temp.y|;\nMAX\t\ttemp.z, temp.z, 1.0;\nRCP\t\ttemp.z, temp.z;\n"
		"MUL\t\ttemp.xy, temp, temp.z;\nMAD\t\tresult.color.xy, temp, 0.5, 0.5;\nMUL\t\tresult.color.z, $VEL2.w, 0.5;\n"
		"DDX\t\ttemp.x, $VEL2.w;\nDDY\t\ttemp.y, $VEL2.w;\nMAX\t\ttemp.x, |temp.x|, |temp.y|;\n"
		"MUL\t\tresult.color.w, temp.x, 16.0;\n";

	const char kVelocityGlsl[] =
		"tmp1.xy = $VEL1.xy / $VEL1.w;\ntmp2.xy = $VEL2.xy / $VEL2.w;\n"
		"temp.xy = (tmp2.xy - tmp1.xy) * program.velocity_scale.xy;\n"
		"temp.xy /= max(max(abs(temp.x), abs(temp.y)), 1.0);\ngl_FragColor.xy = temp.xy * 0.5 + 0.5;\n"
		"gl_FragColor.z = $VEL2.w * 0.5;\ngl_FragColor.w = max(abs(ddx($VEL2.w)), abs(ddy($VEL2.w))) * 16.0;\n";

	// Red and green of 0.5 mean no motion, because the full form stores a motion m as m * 0.5 +
	// 0.5. Depth is still written, and a slope of 0 goes to alpha.
	const char kVelocityDepthArb[] =
		"MUL\t\tresult.color.z, $VEL2.w, 0.5;\nMOV\t\tresult.color.xyw, {0.5, 0.5, 0.0, 0.0};\n";

	const char kVelocityDepthGlsl[] =
		"gl_FragColor.z = $VEL2.w * 0.5;\ngl_FragColor.xyw = float3(0.5, 0.5, 0.0);\n";

	// No motion, and depth and slope are 0 as well, so nothing here depends on an interpolant.
	const char kVelocityStillArb[] =
		"MOV\t\tresult.color, {0.5, 0.5, 0.0, 0.0};\n";

	const char kVelocityStillGlsl[] =
		"gl_FragColor = float4(0.5, 0.5, 0.0, 0.0);\n";


	// Renumbering the extension list stops the build here, before a changed index can reach the
	// extension tests.
	static_assert(kExtensionFragmentProgramShadow == 3);
	static_assert(kExtensionFragmentProgram2 == 45);

	// The snippets spell these numbers out, so a change needs both places: kFragmentLightColor is
	// program.env[8] in the ARB text, kFragmentAmbientDelta is program.env[9],
	// kFragmentReflectionParams is program.env[14], and kAmbientTextureUnit is texture[12], with
	// texture[13] right after it. kVertexAmbientSpace is the first of three rows, so 13 and 14 are
	// taken too.
	enum
	{
		kFragmentLightColor			= 8,
		kFragmentAmbientDelta		= 9,
		kFragmentReflectionParams	= 14,
		kVertexAmbientSpace			= 12,
		kVertexAmbientGradient		= 40,
		kVertexFogPlane				= 41,
		kVertexAmbientScale			= 52,
		kVertexReflectionOffset		= 57,
		kVertexRefractionOffset		= 58,
		kAmbientTextureUnit			= 12
	};

	const char kAmbientArb[] = "MUL\t\t#, %0, program.env[8];\n";
	const char kAmbientGlsl[] = "# = %0 * program.light_color.xyz;\n";
	// The clamped gradient scales the difference of the two ambient colors and adds the first. At
	// 0.25 the light is three quarters of the first color and one quarter of the second.
	const char kGradientArb[] = "MOV_SAT\ttemp.x, $AMGD;\nMAD\t\ttemp.xyz, program.env[9], temp.x, program.env[8];\nMUL\t\t#, %0, temp;\n";
	const char kGradientGlsl[] = "# = %0 * (program.ambient_delta.xyz * saturate($AMGD) + program.light_color.xyz);\n";
	// The first volume map supplies the light for the positive axes of $AMBT and the second that
	// for the negative ones. Multiplying |v| by v and clamping keeps the squares of the positive
	// components, and -v gives those of the negative ones. The direction (0.6, -0.8, 0) weighs the
	// first map by (0.36, 0, 0) and the second by (0, 0.64, 0); for a unit vector the weights add
	// up to 1.
	const char kSpaceHalfArb[] = "TEX\t\ttmp1.xyz, $APOS, texture[12], 3D;\nTEX\t\ttmp2.xyz, $APOS, texture[13], 3D;\nMUL_SAT\ttemp.xyz, |$AMBT|, $AMBT;\nDP3\t\ttmp1.w, temp, tmp1;\nMUL_SAT\ttemp.xyz, |$AMBT|, -$AMBT;\nDP3\t\ttmp2.w, temp, tmp2;\nADD\t\ttmp1.w, tmp1.w, tmp2.w;\nMUL\t\ttmp1.xyz, tmp1.w, program.env[8];\nMUL\t\t#, %0, tmp1;\n";
	// Without bars on operands, the absolute value is kept in tmp2. The second MUL_SAT must read
	// it before the second TEX overwrites tmp2 with the other map, so these instructions cannot be
	// regrouped by map as in the form above.
	const char kSpaceArb[] = "ABS\t\ttmp2.xyz, $AMBT;\nMUL_SAT\ttemp.xyz, tmp2, $AMBT;\nTEX\t\ttmp1.xyz, $APOS, texture[12], 3D;\nDP3\t\ttmp1.w, temp, tmp1;\nMUL_SAT\ttemp.xyz, tmp2, -$AMBT;\nTEX\t\ttmp2.xyz, $APOS, texture[13], 3D;\nDP3\t\ttmp2.w, temp, tmp2;\nADD\t\ttmp1.w, tmp1.w, tmp2.w;\nMUL\t\ttmp1.xyz, tmp1.w, program.env[8];\nMUL\t\t#, %0, tmp1;\n";
	const char kSpaceGlsl[] = "tmp1.xyz = tex3D(ambientTexture1, $APOS).xyz;\ntmp2.xyz = tex3D(ambientTexture2, $APOS).xyz;\ntmp1.w = dot(tmp1.xyz, saturate(abs($AMBT) * $AMBT));\ntmp2.w = dot(tmp2.xyz, saturate(abs($AMBT) * -$AMBT));\n# = %0 * (tmp1.w + tmp2.w) * program.light_color.xyz;\n";
	const char kCopyArb[] = "MOV\t\t#, %0;\n";
	const char kCopyGlsl[] = "# = %0;\n";

	const char kAlphaArb[] = "MOV\t\tresult.color.w, %0;\n";
	const char kAlphaGlsl[] = "gl_FragColor.w = %0;\n";
	// The temporary lshd is declared by the light snippet, so that snippet has to come earlier in
	// the program than this one.
	const char kBloomShadowArb[] = "MUL\t\tresult.color.w, %0, lshd.w;\n";
	const char kBloomShadowGlsl[] = "gl_FragColor.w = %0 * lshd.w;\n";
	// KIL drops the fragment when its operand is negative: an input of 0.4 gives -0.1 and is
	// discarded, while exactly 0.5 gives 0 and stays. The GLSL form draws the line at the same
	// place.
	const char kKillArb[] = "SUB\t\ttemp.x, %0, 0.5;\nKIL\t\ttemp.x;\n";
	const char kKillGlsl[] = "if (%0 < 0.5) discard;\n";

	// Raises 1 - vdir.z to the fifth power by squaring twice and multiplying once more, then
	// scales and offsets it with program.env[14], which makes the reflection grow toward grazing
	// angles. The warp offset is held within 8 pixels either way and added to the fragment
	// position, because a RECT texture is addressed in pixels and not from 0 to 1.
	const char kReflectionArb[] = "SUB\t\ttemp.z, 1.0, vdir.z;\nMUL\t\ttemp.w, temp.z, temp.z;\nMUL\t\ttemp.w, temp.w, temp.w;\nMUL\t\ttemp.w, temp.w, temp.z;\nMAD\t\ttemp.w, temp.w, program.env[14].y, program.env[14].x;\nMUL\t\ttemp.xyz, %0, temp.w;\nMUL\t\ttmp1.xy, $WARP, $WARP.z;\nMIN\t\ttmp1.xy, tmp1, 8.0;\nMAX\t\ttmp1.xy, tmp1, -8.0;\nADD\t\ttmp1.xy, tmp1, fragment.position;\nTEX\t\ttmp1.xyz, tmp1, %IMG0, RECT;\nMUL\t\t#, temp, tmp1;\n";
	// Appending -1 to the normal and reading $RGHT as xyzz gives dot(right, normal) - right.z.
	// That is the shift against the flat normal (0, 0, 1), for which it is 0, so an even surface
	// does not displace the image. $DOWN does the same for the other axis, and $RGHT.w scales the
	// result.
	const char kReflectionNormalArb[] = "SWZ\t\ttemp, %1, x, y, z, -1;\nDP4\t\ttmp1.x, $RGHT.xyzz, temp;\nDP4\t\ttmp1.y, $DOWN.xyzz, temp;\nDP3\t\ttemp.z, %1, vdir;\nSUB\t\ttemp.z, 1.0, temp.z;\nMUL\t\ttemp.w, temp.z, temp.z;\nMUL\t\ttemp.w, temp.w, temp.w;\nMUL\t\ttemp.w, temp.w, temp.z;\nMAD\t\ttemp.w, temp.w, program.env[14].y, program.env[14].x;\nMUL\t\ttemp.xyz, %0, temp.w;\nMAD\t\ttmp1.xy, tmp1, $RGHT.w, fragment.position;\nTEX\t\ttmp1.xyz, tmp1, %IMG0, RECT;\nMUL\t\t#, temp, tmp1;\n";
	const char kReflectionGlsl[] = "temp.z = 1.0 - vdir.z;\ntemp.w = temp.z * temp.z;\ntemp.w = temp.w * temp.w * temp.z * program.reflection_params.y + program.reflection_params.x;\ntemp.xyz = %0 * temp.w;\ntmp1.xy = max(min($WARP.xy * $WARP.z, 8.0), -8.0) + gl_FragCoord.xy;\n# = texRECT(%IMG0, tmp1.xy).xyz * temp.xyz;\n";
	const char kReflectionNormalGlsl[] = "temp = float4(%1, -1);\ntmp1.xy = float2(dot($RGHT.xyzz, temp), dot($DOWN.xyzz, temp));\ntemp.z = 1.0 - dot(%1, vdir);\ntemp.w = temp.z * temp.z;\ntemp.w = temp.w * temp.w * temp.z * program.reflection_params.y + program.reflection_params.x;\ntemp.xyz = %0 * temp.w;\ntmp1.xy = tmp1.xy * $RGHT.w + gl_FragCoord.xy;\n# = texRECT(%IMG0, tmp1.xy).xyz * temp.xyz;\n";

	// Uses the same offset as the reflection, but scaled by $WARP.w instead of $WARP.z, so one
	// interpolant can carry both scales. No angle term applies here: the image is only tinted by
	// input 0.
	const char kRefractionArb[] = "MUL\t\ttemp.xy, $WARP, $WARP.w;\nMIN\t\ttemp.xy, temp, 8.0;\nMAX\t\ttemp.xy, temp, -8.0;\nADD\t\ttemp.xy, temp, fragment.position;\nTEX\t\ttemp.xyz, temp, %IMG0, RECT;\nMUL\t\t#, temp, %0;\n";
	// $DOWN.w scales the shift here, while the reflection uses $RGHT.w, so a shader with both
	// outputs keeps two separate offsets.
	const char kRefractionNormalArb[] = "SWZ\t\ttemp, %1, x, y, z, -1;\nDP4\t\ttmp1.x, $RGHT.xyzz, temp;\nDP4\t\ttmp1.y, $DOWN.xyzz, temp;\nMAD\t\ttemp.xy, tmp1, $DOWN.w, fragment.position;\nTEX\t\ttemp.xyz, temp, %IMG0, RECT;\nMUL\t\t#, temp, %0;\n";
	const char kRefractionGlsl[] = "temp.xy = max(min($WARP.xy * $WARP.w, 8.0), -8.0) + gl_FragCoord.xy;\n# = texRECT(%IMG0, temp.xy).xyz * %0;\n";
	const char kRefractionNormalGlsl[] = "temp = float4(%1, -1);\ntmp1.xy = float2(dot($RGHT.xyzz, temp), dot($DOWN.xyzz, temp));\ntemp.xy = tmp1.xy * $DOWN.w + gl_FragCoord.xy;\n# = texRECT(%IMG0, temp.xy).xyz * %0;\n";

	// Negating x and y mirrors the view direction about the flat normal (0, 0, 1). The three $MTX
	// rows then turn the result into the space of the cube map. The length of $VDIR does not
	// matter, because a cube map is looked up by direction alone.
	const char kEnvironmentArb[] = "MUL\t\ttemp.xyz, $VDIR, {-1.0, -1.0, 1.0, 1.0};\nDP3\t\ttmp1.x, $MTX1, temp;\nDP3\t\ttmp1.y, $MTX2, temp;\nDP3\t\ttmp1.z, $MTX3, temp;\nTEX\t\ttemp, tmp1, %IMG0, CUBE;\nMUL\t\t#, temp, %0;\n";
	// Mirrors the view direction about the connected normal as 2 (N . V) N - V. With N = (0, 0, 1)
	// this gives (-x, -y, z), the same as the form without a normal.
	const char kEnvironmentNormalArb[] = "DP3\t\ttemp.x, %1, $VDIR;\nMUL\t\ttemp.x, temp.x, 2.0;\nMAD\t\ttemp.xyz, %1, temp.x, -$VDIR;\nDP3\t\ttmp1.x, $MTX1, temp;\nDP3\t\ttmp1.y, $MTX2, temp;\nDP3\t\ttmp1.z, $MTX3, temp;\nTEX\t\ttemp.xyz, tmp1, %IMG0, CUBE;\nMUL\t\t#, temp, %0;\n";
	const char kEnvironmentGlsl[] = "temp.xyz = $VDIR * float3(-1.0, -1.0, 1.0);\ntmp1.xyz = float3(dot($MTX1, temp.xyz), dot($MTX2, temp.xyz), dot($MTX3, temp.xyz));\n# = texCUBE(%IMG0, tmp1.xyz).xyz * %0;\n";
	const char kEnvironmentNormalGlsl[] = "temp.xyz = %1 * (dot(%1, $VDIR) * 2.0) - $VDIR;\ntmp1.xyz = float3(dot($MTX1, temp.xyz), dot($MTX2, temp.xyz), dot($MTX3, temp.xyz));\n# = texCUBE(%IMG0, tmp1.xyz).xyz * %0;\n";

	// Light outputs by mode: 3 infinite, 4 depth-shadowed infinite, 5 point, 6 cube-projected point, 7 spot.
	const char *const kLightArb[5] =
	{
		"MUL\t\t#, %0, program.env[8];\n",
		"TEMP\t\tlshd;\nMOV\t\ttemp.z, $SHDZ;\nMOV\t\ttemp.xy, $SHD1;\nTEX\t\tlshd.x, temp, texture[13], SHADOW2D;\nMOV\t\ttemp.xy, $SHD2;\nTEX\t\tlshd.y, temp, texture[13], SHADOW2D;\nMOV\t\ttemp.xy, $SHD3;\nTEX\t\tlshd.z, temp, texture[13], SHADOW2D;\nMOV\t\ttemp.xy, $SHD4;\nTEX\t\tlshd.w, temp, texture[13], SHADOW2D;\nDP4\t\tlshd.w, lshd, 0.25;\nMUL\t\ttemp.xyz, %0, program.env[8];\nMUL\t\t#, temp, lshd.w;\n",
		"TEX\t\ttemp.x, $ATTN, texture[14], 3D;\nMUL\t\ttemp.xyz, temp.x, program.env[8];\nMUL\t\t#, %0, temp;\n",
		"TEMP\t\tlshd;\nTEX\t\tlshd, $PROJ, texture[13], CUBE;\nMUL\t\tlshd.xyz, lshd, program.env[8];\nTEX\t\ttemp.x, $ATTN, texture[14], 3D;\nMUL\t\ttemp.xyz, lshd, temp.x;\nMUL\t\t#, %0, temp;\n",
		"TEMP\t\tlshd;\nTXP\t\tlshd, $PROJ, texture[13], 2D;\nMUL\t\tlshd.xyz, lshd, program.env[8];\nTEX\t\ttemp.x, $ATTN, texture[15], 3D;\nMUL\t\ttemp.xyz, lshd, temp.x;\nMUL\t\t#, %0, temp;\n"
	};

	// Both light tables are indexed by the mode minus kShaderInfiniteLight, so their entries must
	// keep the order of the shader types. The depth-shadowed entry averages four shadow tests:
	// three lit samples of four leave 0.75 in lshd.w. The cube and spot entries keep the alpha of
	// the projected texture there, and the bloom snippet reads lshd.w in all three cases.
	const char *const kLightGlsl[5] =
	{
		"# = %0 * program.light_color.xyz;\n",
		"float4\t\tlshd;\ntemp.z = $SHDZ;\ntemp.xy = $SHD1;\nlshd.x = shadow2D(shadowTexture, temp.xyz).x;\ntemp.xy = $SHD2;\nlshd.y = shadow2D(shadowTexture, temp.xyz).x;\ntemp.xy = $SHD3;\nlshd.z = shadow2D(shadowTexture, temp.xyz).x;\ntemp.xy = $SHD4;\nlshd.w = shadow2D(shadowTexture, temp.xyz).x;\nlshd.w = dot(lshd, vec4(0.25, 0.25, 0.25, 0.25));\n# = %0 * program.light_color.xyz * lshd.w;\n",
		"# = %0 * (program.light_color.xyz * tex3D(pointTexture, $ATTN).x);\n",
		"float4 lshd = texCUBE(projectionCUBE, $PROJ.xyz);\nlshd.xyz *= program.light_color.xyz;\n# = %0 * (lshd.xyz * tex3D(pointTexture, $ATTN).x);\n",
		"float4 lshd = tex2Dproj(projection2D, $PROJ.xyw);\nlshd.xyz *= program.light_color.xyz;\n# = %0 * (lshd.xyz * tex3D(spotTexture, $ATTN).x);\n"
	};

	const char kAddArb[] = "ADD\t\t#, %0, %1;\n";
	const char kAddGlsl[] = "# = %0 + %1;\n";

	// Subtracts $FDTP / |$FDTV| from the fog parameter, clamps that to 0 to 1 and multiplies it by
	// the length of $VDIR. The length comes from d * (1 / sqrt(d)): for d = 25 that is 25 * 0.2 =
	// 5. With a parameter of 0, $FDTP = -2, $FDTV = 4 and a length of 4, the product is 0.5 * 4 =
	// 2 and the result 2^-2 = 0.25.
	const char kConstantFogArb[] = "ABS\t\ttemp.x, $FDTV;\nRCP\t\ttemp.x, temp.x;\nMAD_SAT\ttemp.x, $FDTP, -temp.x, program.env[11].x;\nDP3\t\ttemp.y, $VDIR, $VDIR;\nRSQ\t\ttemp.w, temp.y;\nMUL\t\ttemp.y, temp.y, temp.w;\nMUL\t\ttemp.x, temp.x, temp.y;\nEX2_SAT\t#, -temp.x;\n";
	const char kConstantFogHalfArb[] = "RCP\t\ttemp.x, |$FDTV|;\nMAD_SAT\ttemp.x, $FDTP, -temp.x, program.env[11].x;\nDP3\t\ttemp.y, $VDIR, $VDIR;\nRSQ\t\ttemp.w, temp.y;\nMUL\t\ttemp.y, temp.y, temp.w;\nMUL\t\ttemp.x, temp.x, temp.y;\nEX2_SAT\t#, -temp.x;\n";
	const char kConstantFogGlsl[] = "temp.x = saturate(program.fog_params.x - $FDTP / abs($FDTV));\n# = saturate(exp2(-temp.x * length($VDIR)));\n";
	// Only a negative $FDTP adds its square over |$FDTV|, since the MIN turns a positive one into
	// 0. With $FDTP = -2, $FDTV = 4, $FOGK = 0 and a view length of 2, the exponent is -(4 / 4) *
	// 2 = -2 and the result 0.25.
	const char kLinearFogArb[] = "MIN\t\ttemp.w, $FDTP, 0.0;\nABS\t\ttemp.y, $FDTV;\nRCP\t\ttemp.y, temp.y;\nMUL\t\ttemp.x, temp.w, temp.y;\nMAD\t\ttemp.x, -temp.x, temp.w, $FOGK;\nDP3\t\ttemp.y, $VDIR, $VDIR;\nRSQ\t\ttemp.w, temp.y;\nMUL\t\ttemp.y, temp.y, temp.w;\nMUL\t\ttemp.x, temp.x, temp.y;\nEX2_SAT\t#, temp.x;\n";
	const char kLinearFogHalfArb[] = "MIN\t\ttemp.w, $FDTP, 0.0;\nDIV\t\ttemp.x, temp.w, |$FDTV|;\nMAD\t\ttemp.x, -temp.x, temp.w, $FOGK;\nDP3\t\ttemp.y, $VDIR, $VDIR;\nRSQ\t\ttemp.w, temp.y;\nMUL\t\ttemp.y, temp.y, temp.w;\nMUL\t\ttemp.x, temp.x, temp.y;\nEX2_SAT\t#, temp.x;\n";
	const char kLinearFogGlsl[] = "temp.w = min($FDTP, 0.0);\ntemp.x = $FOGK - temp.w * temp.w / abs($FDTV);\n# = saturate(exp2(temp.x * length($VDIR)));\n";

	// The text is found under 'PROC', the process type and the setting identifier, so a new
	// setting needs a string at that path.
	const char *ProcessString(Type group, Type key)
	{
		return (InterfaceMgr::GetEngineString(StringID('PROC', group, key)));
	}

	// Picks the ARB forms that put bars around an operand or use DIV, neither of which the basic
	// forms rely on.
	bool HalfPrecision(void)
	{
		return ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2)));
	}

	// Stores a pointer to text that lives as long as the program, so nothing is copied or freed.
	// The return value is the number of snippets; a process that writes no code returns 0 instead.
	int32 SingleCode(const char *text, const char **code)
	{
		code[0] = text;
		return (1);
	}

	// A missing color counts as black, so the callbacks can run for an environment that has none.
	ColorRGBA GetAmbientColor(const AmbientEnvironment *environment, int32 index)
	{
		const ColorRGBA *color = environment->ambientColor[index];
		return ((color) ? *color : ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	}

	void SetFragmentColor(int32 index, const ColorRGBA& color)
	{
		Render::SetFragmentProgramParameter(index, color.red, color.green, color.blue, color.alpha);
	}

	// A world plane in the object space of the renderable, when it has a transform.
	Vector4D ObjectPlane(const Renderable *renderable, const Vector4D& plane)
	{
		// The dot product of a plane with M * x equals that of plane * M with x, so the world
		// transform itself is enough and no inverse is needed.
		const Transformable *transformable = renderable->GetTransformable();
		return ((transformable) ? plane * transformable->GetWorldTransform() : plane);
	}

	const AmbientSpaceObject *GetAmbientSpace(const AmbientEnvironment *environment)
	{
		const Object *object = environment->ambientSpaceObject;
		// The object type must be checked before the cast, because only a space object has a space
		// type to ask for.
		if ((!object) || (object->GetObjectType() != kObjectSpace) || (static_cast<const SpaceObject *>(object)->GetSpaceType() != kSpaceAmbient))
		{
			return (nullptr);
		}

		return (static_cast<const AmbientSpaceObject *>(object));
	}

	const Texture *GetAmbientSpaceTexture(const AmbientEnvironment *environment, int32 index)
	{
		const AmbientSpaceObject *space = GetAmbientSpace(environment);
		return ((space) ? space->GetAmbientTexture(index) : nullptr);
	}

	void AmbientColorProc(const Renderable *renderable, const void *)
	{
		SetFragmentColor(kFragmentLightColor, GetAmbientColor(renderable->GetAmbientEnvironment(), 0));
	}

	// The gradient runs from the first transition portal's plane, where it is 0, to 1 at the second portal.
	void AmbientGradientProc(const Renderable *renderable, const void *)
	{
		const AmbientEnvironment *environment = renderable->GetAmbientEnvironment();
		const Portal *first = environment->transitionPortal[0];
		const Portal *second = environment->transitionPortal[1];

		// The plane stays zero when a portal is missing or both stand at the same place. The
		// gradient is then 0 everywhere, and only the first color shows.
		Vector4D plane(0.0F, 0.0F, 0.0F, 0.0F);
		if ((first) && (second))
		{
			float distance = Magnitude(second->GetWorldPosition() - first->GetWorldPosition());
			if (distance > 0.0F)
			{
				// Dividing the plane by the distance turns units into a fraction: with portals 8
				// units apart, a point 2 units in front of the first plane gets 2 / 8 = 0.25.
				plane = first->GetWorldPlane() / distance;
			}
		}

		Vector4D objectPlane = ObjectPlane(renderable, plane);
		Render::SetVertexProgramParameter(kVertexAmbientGradient, &objectPlane.x);

		ColorRGBA colorA = GetAmbientColor(environment, 0);
		// Without a second color the difference becomes zero, and the gradient has no visible
		// effect.
		ColorRGBA colorB = (environment->ambientColor[1]) ? *environment->ambientColor[1] : colorA;
		SetFragmentColor(kFragmentLightColor, colorA);
		SetFragmentColor(kFragmentAmbientDelta, colorB - colorA);
	}

	// The ambient space's volume maps sample at the position in the box, 0 to 1 along each side.
	void AmbientSpaceProc(const Renderable *renderable, const void *)
	{
		const AmbientEnvironment *environment = renderable->GetAmbientEnvironment();
		const AmbientSpaceObject *space = GetAmbientSpace(environment);
		if (space)
		{
			for (int32 a = 0; a < 2; a++)
			{
				const Texture *texture = space->GetAmbientTexture(a);
				if (texture)
				{
					// The snippets name texture[12] and texture[13] outright, so the maps must be
					// bound to exactly these units. A missing map leaves its unit as it was.
					Render::BindTexture(kAmbientTextureUnit + a, texture->GetTextureObject());
				}
			}

			// Built from right to left: the world transform takes an object position into the
			// world, and the inverse of the space's transform takes it on into the space. Without
			// a space transform, world positions are used as they are.
			Transform4D transform = (environment->ambientSpaceTransform) ? Inverse(*environment->ambientSpaceTransform) : Transform4D(K::identity_4D);
			const Transformable *transformable = renderable->GetTransformable();
			if (transformable)
			{
				transform = transform * transformable->GetWorldTransform();
			}

			// The last row of such a transform is always (0, 0, 0, 1), so three rows are enough.
			for (int32 row = 0; row < 3; row++)
			{
				Render::SetVertexProgramParameter(kVertexAmbientSpace + row, transform(row, 0), transform(row, 1), transform(row, 2), transform(row, 3));
			}

			const Vector3D& size = space->GetBoxSize();
			// One over each side turns a position in the box into a texture coordinate: 1 unit
			// along a side of 4 gives 0.25. A side of zero gives 0 instead of a division by zero.
			Render::SetVertexProgramParameter(kVertexAmbientScale, (size.x != 0.0F) ? 1.0F / size.x : 0.0F, (size.y != 0.0F) ? 1.0F / size.y : 0.0F, (size.z != 0.0F) ? 1.0F / size.z : 0.0F, 0.0F);
		}

		// Stands outside the test for the space, so the light color does not keep the value of a
		// previous renderable.
		SetFragmentColor(kFragmentLightColor, GetAmbientColor(environment, 0));
	}

	void ReflectionProc(const Renderable *, const void *cookie)
	{
		// The cookie points to the two values of a reflection process: the reflectivity, then the
		// offset scale. A reflectivity of 0.2 sets the parameters to 0.2 and 0.8, which gives 0.2
		// when the surface is seen straight on and 1 at its edge.
		const float *value = static_cast<const float *>(cookie);
		Render::SetVertexProgramParameter(kVertexReflectionOffset, WarpOutputProcess::GetWarpScale() * value[1], 0.0F, 0.0F, 0.0F);
		Render::SetFragmentProgramParameter(kFragmentReflectionParams, value[0], 1.0F - value[0], 0.0F, 0.0F);
	}

	void RefractionProc(const Renderable *, const void *cookie)
	{
		// A refraction process has a single value, so its offset scale stands at index 0 and not
		// at 1 as for the reflection.
		const float *value = static_cast<const float *>(cookie);
		Render::SetVertexProgramParameter(kVertexRefractionOffset, WarpOutputProcess::GetWarpScale() * value[0], 0.0F, 0.0F, 0.0F);
	}

	// Without shader data there is nothing to attach a callback to, and the data step still fills
	// in the rest. The cookie is passed as a bare pointer, so what it points to must live as long
	// as the callback can run.
	void AddCallback(const ShaderCompileState& state, ParameterProc *proc, const void *cookie)
	{
		if (state.shaderData)
		{
			state.shaderData->AddParameterCallback(proc, cookie);
		}
	}

	const char *const kColorPortName[2] = {"RGB", "N"};
	const char *const kSumPortName[2] = {"A", "B"};
}

// The mask has one bit per port: 2 makes only port 1 optional, 3 makes both optional and 0 makes
// every port required. Only the pointer to the names is kept, so the array must be static and have
// at least as many entries as there are ports.
ColorOutputProcess::ColorOutputProcess(Type type, int32 count, uint32 optional, const char *const *names) : OutputProcess(type)
{
	portCount = count;
	optionalPorts = optional;
	portName = names;
}

ColorOutputProcess::~ColorOutputProcess()
{
}

int32 ColorOutputProcess::GetPortCount(void) const
{
	return (portCount);
}

uint32 ColorOutputProcess::GetPortFlags(int32 port) const
{
	// The range test comes first, so the shift is not done with a negative or oversized port.
	return (((port >= 0) && (port < portCount) && (optionalPorts & (1 << port))) ? kProcessPortOptional : 0);
}

const char *ColorOutputProcess::GetPortName(int32 port) const
{
	return (((port >= 0) && (port < portCount)) ? portName[port] : nullptr);
}

int32 ColorOutputProcess::GenerateColorOutputName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name)
{
	return (GenerateOperandName(state, (state.arbFlag) ? "result.color" : "gl_FragColor", operand, name));
}

int32 ColorOutputProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const
{
	// A result that another process reads goes where the base class puts it. Without a consumer
	// this is the end of the graph, and the snippet's # becomes the color output itself.
	if (HasConsumers())
	{
		return (Process::GenerateResultName(state, data, operand, name));
	}

	return (GenerateColorOutputName(state, operand, name));
}

AmbientOutputProcess::AmbientOutputProcess() : ColorOutputProcess('AMBT', 2, 2, kColorPortName)
{
}

AmbientOutputProcess::~AmbientOutputProcess()
{
}

Process *AmbientOutputProcess::Replicate(void) const
{
	return (new AmbientOutputProcess(*this));
}

// Returns -1 when there is no ambient light to apply, and otherwise the value that picks the
// snippet. Manager mode 1 turns ambient light off for every shader type. The plain ambient type
// also needs a renderable whose environment has a first color, while the gradient and volume types
// pass without that check.
int32 AmbientOutputProcess::GetAmbientMode(const ShaderCompileState& state)
{
	if ((TheGraphicsMgr) && (TheGraphicsMgr->GetAmbientLightMode() == 1))
	{
		return (-1);
	}

	int32 type = state.shaderType;
	if (type == kShaderAmbient)
	{
		const AmbientEnvironment *environment = (state.renderable) ? state.renderable->GetAmbientEnvironment() : nullptr;
		return (((environment) && (environment->ambientColor[0])) ? 0 : -1);
	}

	return (((type == kShaderGradientAmbient) || (type == kShaderVolumeAmbient)) ? type : 0);
}

int32 AmbientOutputProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	// The mode depends on the environment and on the graphics manager, not on the graph alone.
	// Adding it keeps two compiles apart that would otherwise look the same but need different
	// snippets; no ambient light enters as 0xFFFFFFFF.
	signature[count++] = (uint32) GetAmbientMode(state);
	return (count);
}

void AmbientOutputProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 3;

	int32 mode = GetAmbientMode(state);
	if (mode < 0)
	{
		// Without ambient light and with a consumer, the process writes no code and its result is
		// input 0 under the same name. At the end of the graph, a copy still has to bring the
		// input to the color output.
		data->inPlacePortLimit = (HasConsumers()) ? 1 : 0;
		return;
	}

	// Only a result that another process reads needs a register.
	data->lateRegisterFlag = HasConsumers();
	if (mode == kShaderAmbient)
	{
		AddCallback(state, &AmbientColorProc, nullptr);
	}
	else if (mode == kShaderGradientAmbient)
	{
		data->interpolantCount = 1;
		data->interpolantType[0] = 'AMGD';
		AddCallback(state, &AmbientGradientProc, nullptr);
	}
	else
	{
		// The volume textures take units like any texture, though the code samples the units the callback
		// binds them to.
		const AmbientEnvironment *environment = (state.renderable) ? state.renderable->GetAmbientEnvironment() : nullptr;
		// The volume snippets use tmp1 and tmp2 besides temp; the plain and gradient snippets
		// manage with temp alone.
		data->scratchCount = 2;
		data->interpolantCount = 2;
		data->interpolantType[0] = 'APOS';
		data->interpolantType[1] = 'AMBT';
		data->textureCount = 2;
		for (int32 a = 0; a < 2; a++)
		{
			// A missing map is still counted and passed as null, so the number of textures does
			// not depend on the environment.
			const Texture *texture = (environment) ? GetAmbientSpaceTexture(environment, a) : nullptr;
			data->textureReference[a] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, kProcessTexture3D};
		}

		AddCallback(state, &AmbientSpaceProc, nullptr);
	}
}

int32 AmbientOutputProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const
{
	// Without ambient light the result is the input itself.
	if ((HasConsumers()) && (GetAmbientMode(state) < 0))
	{
		// Without a descriptor from the consumer, ask for three components in their natural order.
		OperandDescriptor input = (operand) ? *operand : OperandDescriptor{3, false, false, {0, 1, 2, 3}};
		return (GenerateInputName(state, 0, input, name));
	}

	return (ColorOutputProcess::GenerateResultName(state, data, operand, name));
}

int32 AmbientOutputProcess::GenerateArbCode(const ShaderCompileState& state, const char **code) const
{
	switch (GetAmbientMode(state))
	{
		case kShaderAmbient:
			return (SingleCode(kAmbientArb, code));

		case kShaderGradientAmbient:
			return (SingleCode(kGradientArb, code));

		case kShaderVolumeAmbient:
			return (SingleCode((HalfPrecision()) ? kSpaceHalfArb : kSpaceArb, code));
	}

	// This is reached for mode -1. With a consumer there is nothing to write, as the result name
	// already leads to the input; returning a copy here would write to that input.
	return ((HasConsumers()) ? 0 : SingleCode(kCopyArb, code));
}

int32 AmbientOutputProcess::GenerateGlslCode(const ShaderCompileState& state, const char **code) const
{
	switch (GetAmbientMode(state))
	{
		case kShaderAmbient:
			return (SingleCode(kAmbientGlsl, code));

		case kShaderGradientAmbient:
			return (SingleCode(kGradientGlsl, code));

		case kShaderVolumeAmbient:
			return (SingleCode(kSpaceGlsl, code));
	}

	return ((HasConsumers()) ? 0 : SingleCode(kCopyGlsl, code));
}

AmbientAlphaOutputProcess::AmbientAlphaOutputProcess() : OutputProcess('ALFA')
{
}

// Lets the derived outputs take over the single alpha port under a type of their own.
AmbientAlphaOutputProcess::AmbientAlphaOutputProcess(Type type) : OutputProcess(type)
{
}

AmbientAlphaOutputProcess::~AmbientAlphaOutputProcess()
{
}

Process *AmbientAlphaOutputProcess::Replicate(void) const
{
	return (new AmbientAlphaOutputProcess(*this));
}

int32 AmbientAlphaOutputProcess::GetPortCount(void) const
{
	return (1);
}

uint32 AmbientAlphaOutputProcess::GetPortFlags(int32) const
{
	return (kProcessPortOptional);
}

const char *AmbientAlphaOutputProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "A" : nullptr);
}

void AmbientAlphaOutputProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// No result count is set: the snippets write the alpha of the color output by name and leave
	// nothing for another process to read.
	data->inputComponentCount[0] = 1;
}

int32 AmbientAlphaOutputProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kAlphaArb, code));
}

int32 AmbientAlphaOutputProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kAlphaGlsl, code));
}

GlowOutputProcess::GlowOutputProcess() : AmbientAlphaOutputProcess('GLOW')
{
}

GlowOutputProcess::~GlowOutputProcess()
{
}

Process *GlowOutputProcess::Replicate(void) const
{
	return (new GlowOutputProcess(*this));
}

void GlowOutputProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	// The base call sets the input count, which this override would otherwise leave out.
	AmbientAlphaOutputProcess::GenerateProcessData(state, data);

	// The glow mask goes to the destination alpha on top of what the ambient blending does.
	if ((state.shaderData) && (state.renderable))
	{
		state.shaderData->SetBlendState(state.renderable->GetAmbientBlendState() + 256);
	}
}

EmissionOutputProcess::EmissionOutputProcess() : ColorOutputProcess('EMIS', 1, 1, kColorPortName)
{
}

EmissionOutputProcess::~EmissionOutputProcess()
{
}

Process *EmissionOutputProcess::Replicate(void) const
{
	return (new EmissionOutputProcess(*this));
}

void EmissionOutputProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// The emission color is passed through unchanged, so the result can stay where input 0 already
	// is.
	data->inPlacePortLimit = 1;
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
}

int32 EmissionOutputProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *, const OperandDescriptor *operand, char *name) const
{
	// Answers with the name of input 0 whether or not the process has consumers, unlike the other
	// color outputs, which switch to the color output at the end of the graph.
	OperandDescriptor input = (operand) ? *operand : OperandDescriptor{3, false, false, {0, 1, 2, 3}};
	return (GenerateInputName(state, 0, input, name));
}

// The count says how many of the two values Pack and Unpack handle. The mask of 3 makes both the
// color and the normal optional, and the values are read through a pointer that starts at the
// process's own array.
WarpOutputProcess::WarpOutputProcess(Type type, int32 count) : ColorOutputProcess(type, 2, 3, kColorPortName)
{
	valueCount = count;
	warpValue[0] = 0.0F;
	warpValue[1] = 0.0F;
	valuePointer = warpValue;
}

WarpOutputProcess::WarpOutputProcess(const WarpOutputProcess& outputProcess) : ColorOutputProcess(outputProcess)
{
	valueCount = outputProcess.valueCount;
	warpValue[0] = outputProcess.warpValue[0];
	warpValue[1] = outputProcess.warpValue[1];
	// A copy must point at its own array. Taking over the pointer would tie it to the source, and
	// it would dangle once the source is deleted.
	valuePointer = warpValue;
}

WarpOutputProcess::~WarpOutputProcess()
{
}

// Shares the values instead of copying them: a later change in the given process reaches this
// one's callback without another compile. That process must therefore outlive this one's use of
// the pointer, and it must be a warp output as well, since the cast is not checked.
void WarpOutputProcess::CopySettings(const Process *process)
{
	valuePointer = static_cast<const WarpOutputProcess *>(process)->valuePointer;
}

float WarpOutputProcess::GetWarpScale(void)
{
	if (!TheGraphicsMgr)
	{
		return (0.0F);
	}

	const Rect& viewport = TheGraphicsMgr->GetViewportRect();
	// Gives the number of pixels that one unit covers at unit distance. A projection entry of 1.5
	// and a viewport 1280 wide give 1.5 * 1280 * 0.5 = 960, so an offset scale of 0.01 shifts the
	// image by 9.6 pixels there.
	return (TheGraphicsMgr->GetSavedProjectionMatrix()(0, 0) * (float) (viewport.right - viewport.left) * 0.5F);
}

// Shared data step of reflection and refraction; the caller supplies the image and the callback.
// The scratch register is the tmp1 of the snippets.
void WarpOutputProcess::GenerateWarpData(const ShaderCompileState& state, ProcessData *data, const Render::TextureObject *image, ParameterProc *proc) const
{
	data->lateRegisterFlag = true;
	data->scratchCount = 1;
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 3;
	data->textureCount = 1;
	data->textureReference[0] = ProcessTexture{image, kProcessTextureRectangle};

	// The same test picks the snippet later, so the interpolants named here must be those that the
	// snippet reads: $RGHT and $DOWN with a normal, $WARP without one.
	if (NormalConnected())
	{
		data->interpolantCount = 2;
		data->interpolantType[0] = 'RGHT';
		data->interpolantType[1] = 'DOWN';
	}
	else
	{
		data->interpolantCount = 1;
		data->interpolantType[0] = 'WARP';
	}

	// Passing the pointer and not the numbers lets the callback read the current values each time
	// it runs.
	AddCallback(state, proc, valuePointer);
}

void WarpOutputProcess::Pack(Packer& data, uint32 packFlags) const
{
	Process::Pack(data, packFlags);
	// Writes through the pointer, so shared values are saved and not the process's own array. The
	// count itself is not stored: a reflection writes two floats and a refraction one, and
	// changing that breaks data already saved.
	for (int32 a = 0; a < valueCount; a++)
	{
		data << valuePointer[a];
	}
}

void WarpOutputProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Process::Unpack(data, unpackFlags);

	// The values are read into locals first, so a failed read leaves the process with the values
	// it had.
	float value[2] = {0.0F, 0.0F};
	for (int32 a = 0; a < valueCount; a++)
	{
		data >> value[a];
	}

	if (data.GetResult() == kEngineOkay)
	{
		warpValue[0] = value[0];
		warpValue[1] = value[1];
	}
}

ReflectionOutputProcess::ReflectionOutputProcess() : WarpOutputProcess('REFL', 2)
{
}

ReflectionOutputProcess::~ReflectionOutputProcess()
{
}

Process *ReflectionOutputProcess::Replicate(void) const
{
	return (new ReflectionOutputProcess(*this));
}

int32 ReflectionOutputProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	// Both reflection snippets read vdir without computing it, so the process that writes this
	// temporary has to be in the program. The refraction snippets do not use it.
	type[0] = 'VDIR';
	return (1);
}

void ReflectionOutputProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	// Without a graphics manager the image is null, and the rest of the data is still complete.
	GenerateWarpData(state, data, (TheGraphicsMgr) ? TheGraphicsMgr->GetReflectionTexture() : nullptr, &ReflectionProc);
}

int32 ReflectionOutputProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kReflectionNormalArb : kReflectionArb, code));
}

int32 ReflectionOutputProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kReflectionNormalGlsl : kReflectionGlsl, code));
}

int32 ReflectionOutputProcess::GetSettingCount(void) const
{
	return (Process::GetSettingCount() + 2);
}

Setting *ReflectionOutputProcess::GetSetting(int32 index) const
{
	// The settings of the base class come first, and the two of this class follow at base and base
	// + 1. GetSettingCount must grow with each setting added here.
	int32 base = Process::GetSettingCount();
	if (index == base)
	{
		// Shown as a whole percentage. Adding 0.5 before the cast rounds to the nearest number, so
		// a stored value a hair below 0.29 does not appear as 28.
		return (new IntegerSetting('NINC', (int32) (GetReflectivity() * 100.0F + 0.5F), ProcessString('REFL', 'NINC'), 0, 100, 1));
	}

	if (index == base + 1)
	{
		return (new TextSetting('RFLO', GetOffsetScale(), ProcessString('REFL', 'RFLO')));
	}

	return (Process::GetSetting(index));
}

void ReflectionOutputProcess::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	// Identifier and type are both checked before the cast, because an identifier alone does not
	// prove which setting class was passed.
	if ((identifier == 'NINC') && (settingType == 'INT '))
	{
		// Turns the percentage back into a fraction: 25 becomes 0.25.
		SetWarpValue(0, (float) static_cast<const IntegerSetting *>(setting)->GetIntegerValue() * 0.01F);
	}
	else if ((identifier == 'RFLO') && (settingType == 'TEXT'))
	{
		SetWarpValue(1, Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()));
	}
	else
	{
		Process::SetSetting(setting);
	}
}

RefractionOutputProcess::RefractionOutputProcess() : WarpOutputProcess('REFR', 1)
{
}

RefractionOutputProcess::~RefractionOutputProcess()
{
}

Process *RefractionOutputProcess::Replicate(void) const
{
	return (new RefractionOutputProcess(*this));
}

void RefractionOutputProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	GenerateWarpData(state, data, (TheGraphicsMgr) ? TheGraphicsMgr->GetRefractionTexture() : nullptr, &RefractionProc);
}

int32 RefractionOutputProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kRefractionNormalArb : kRefractionArb, code));
}

int32 RefractionOutputProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((NormalConnected()) ? kRefractionNormalGlsl : kRefractionGlsl, code));
}

int32 RefractionOutputProcess::GetSettingCount(void) const
{
	return (Process::GetSettingCount() + 1);
}

Setting *RefractionOutputProcess::GetSetting(int32 index) const
{
	// The one setting of this class follows those of the base class, so its index equals their
	// count.
	if (index == Process::GetSettingCount())
	{
		return (new TextSetting('RFRO', GetOffsetScale(), ProcessString('REFR', 'RFRO')));
	}

	return (Process::GetSetting(index));
}

void RefractionOutputProcess::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == 'RFRO') && (setting->GetSettingType() == 'TEXT'))
	{
		SetWarpValue(0, Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()));
		return;
	}

	Process::SetSetting(setting);
}

EnvironmentOutputProcess::EnvironmentOutputProcess() : ColorOutputProcess('ENVR', 2, 3, kColorPortName)
{
}

EnvironmentOutputProcess::~EnvironmentOutputProcess()
{
}

Process *EnvironmentOutputProcess::Replicate(void) const
{
	return (new EnvironmentOutputProcess(*this));
}

// Asks for $VDIR and the three rows that turn a direction into cube map space. As the snippets
// work on $VDIR itself, no process for a normalised direction is needed.
void EnvironmentOutputProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	data->lateRegisterFlag = true;
	data->scratchCount = 1;
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 3;
	data->interpolantCount = 4;
	data->interpolantType[0] = 'VDIR';
	data->interpolantType[1] = 'MTX1';
	data->interpolantType[2] = 'MTX2';
	data->interpolantType[3] = 'MTX3';

	// A texture set on the process wins over that of the renderable's surroundings. The
	// environment holds a pointer to a texture pointer, so the outer one has to be tested before
	// it is followed.
	const Texture *texture = textureReference.GetTexture();
	if ((!texture) && (state.renderable))
	{
		Texture *const *environmentTexture = state.renderable->GetAmbientEnvironment()->environmentTexture;
		texture = (environmentTexture) ? *environmentTexture : nullptr;
	}

	data->textureCount = 1;
	data->textureReference[0] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, kProcessTextureCube};
}

int32 EnvironmentOutputProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((FindIncomingRoute(1)) ? kEnvironmentNormalArb : kEnvironmentArb, code));
}

int32 EnvironmentOutputProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((FindIncomingRoute(1)) ? kEnvironmentNormalGlsl : kEnvironmentGlsl, code));
}

void EnvironmentOutputProcess::Pack(Packer& data, uint32 packFlags) const
{
	Process::Pack(data, packFlags);
	// The texture reference follows the base data, and Unpack must read the two in the same order.
	textureReference.Pack(data);
}

void EnvironmentOutputProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Process::Unpack(data, unpackFlags);
	textureReference.Unpack(data);
}

int32 EnvironmentOutputProcess::GetSettingCount(void) const
{
	return (Process::GetSettingCount() + 1);
}

Setting *EnvironmentOutputProcess::GetSetting(int32 index) const
{
	if (index == Process::GetSettingCount())
	{
		return (new ResourceSetting('TNAM', textureReference.GetName(), ProcessString('ENVR', 'TNAM'), ProcessString('ENVR', 'PICK'), &Resource<TextureResource>::descriptor));
	}

	return (Process::GetSetting(index));
}

void EnvironmentOutputProcess::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == 'TNAM') && (setting->GetSettingType() == 'RSRC'))
	{
		SetTextureName(static_cast<const ResourceSetting *>(setting)->GetResourceName());
		return;
	}

	Process::SetSetting(setting);
}

LightOutputProcess::LightOutputProcess() : ColorOutputProcess('LITE', 1, 0, kColorPortName)
{
}

LightOutputProcess::~LightOutputProcess()
{
}

Process *LightOutputProcess::Replicate(void) const
{
	return (new LightOutputProcess(*this));
}

int32 LightOutputProcess::GetLightMode(const ShaderCompileState& state)
{
	int32 mode = state.shaderType;
	// A renderable can ask for cube lights to be treated as point lights. They then lose the
	// projected texture, together with its interpolant and the lshd temporary.
	if ((mode == kShaderCubeLight) && (state.renderable) && (state.renderable->GetRenderableFlags() & kRenderableCubeLightAsPoint))
	{
		return (kShaderPointLight);
	}

	// Any shader type outside the light range is treated as an infinite light, which keeps the
	// index into the snippet tables between 0 and 4.
	return (((mode >= kShaderInfiniteLight) && (mode <= kShaderSpotLight)) ? mode : kShaderInfiniteLight);
}

bool LightOutputProcess::ArbCompatible(const ShaderCompileState& state) const
{
	// Only the depth-shadowed snippet samples a SHADOW2D target, which ARB programs have through
	// this extension alone. The other modes pass without asking the driver.
	return ((GetLightMode(state) != kShaderDepthLight) || ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgramShadow))));
}

int32 LightOutputProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	// The shader type alone is not enough, since a flag of the renderable can turn a cube light
	// into a point light.
	signature[count++] = (uint32) GetLightMode(state);
	return (count);
}

void LightOutputProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	// The bloom output's dependency route into port 4 needs no register.
	const Route *route = GetFirstOutgoingEdge();
	// GenerateResultName makes the same test on the first outgoing route to choose between a
	// register and the color output. If the two differed, the code could write to a register that
	// was not set aside.
	data->lateRegisterFlag = ((route) && (route->GetRoutePort() != 4));
	data->resultComponentCount = 3;
	data->inputComponentCount[0] = 3;

	// An infinite light needs no interpolant and so has no case. The shadow, projection and
	// attenuation maps are not listed as textures, because the snippets name their units directly.
	switch (GetLightMode(state))
	{
		case kShaderDepthLight:

			data->interpolantCount = 5;
			data->interpolantType[0] = 'SHD1';
			data->interpolantType[1] = 'SHD2';
			data->interpolantType[2] = 'SHD3';
			data->interpolantType[3] = 'SHD4';
			data->interpolantType[4] = 'SHDZ';
			break;

		case kShaderPointLight:

			data->interpolantCount = 1;
			data->interpolantType[0] = 'ATTN';
			break;

		case kShaderCubeLight:
		case kShaderSpotLight:

			data->interpolantCount = 2;
			data->interpolantType[0] = 'PROJ';
			data->interpolantType[1] = 'ATTN';
			break;
	}
}

int32 LightOutputProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const
{
	const Route *route = GetFirstOutgoingEdge();
	if ((route) && (route->GetRoutePort() != 4))
	{
		// Taken when the first consumer really reads the light, such as a fog stage; a route into
		// port 4 only fixes the order of the two processes.
		return (Process::GenerateResultName(state, data, operand, name));
	}

	return (GenerateColorOutputName(state, operand, name));
}

int32 LightOutputProcess::GenerateArbCode(const ShaderCompileState& state, const char **code) const
{
	// The spot light gives index 4, the last entry.
	return (SingleCode(kLightArb[GetLightMode(state) - kShaderInfiniteLight], code));
}

int32 LightOutputProcess::GenerateGlslCode(const ShaderCompileState& state, const char **code) const
{
	return (SingleCode(kLightGlsl[GetLightMode(state) - kShaderInfiniteLight], code));
}

BloomOutputProcess::BloomOutputProcess() : AmbientAlphaOutputProcess('BLOM')
{
}

BloomOutputProcess::~BloomOutputProcess()
{
}

Process *BloomOutputProcess::Replicate(void) const
{
	return (new BloomOutputProcess(*this));
}

int32 BloomOutputProcess::GenerateArbCode(const ShaderCompileState& state, const char **code) const
{
	int32 mode = LightOutputProcess::GetLightMode(state);
	// The infinite and point snippets do not declare lshd, so bloom may not read it there and
	// writes its input alone. GetLightMode has already turned a cube light treated as a point
	// light into the point mode, which makes this test cover that case too.
	return (SingleCode(((mode == kShaderInfiniteLight) || (mode == kShaderPointLight)) ? kAlphaArb : kBloomShadowArb, code));
}

int32 BloomOutputProcess::GenerateGlslCode(const ShaderCompileState& state, const char **code) const
{
	int32 mode = LightOutputProcess::GetLightMode(state);
	return (SingleCode(((mode == kShaderInfiniteLight) || (mode == kShaderPointLight)) ? kAlphaGlsl : kBloomShadowGlsl, code));
}

AlphaTestOutputProcess::AlphaTestOutputProcess() : AmbientAlphaOutputProcess('ATST')
{
}

AlphaTestOutputProcess::~AlphaTestOutputProcess()
{
}

Process *AlphaTestOutputProcess::Replicate(void) const
{
	return (new AlphaTestOutputProcess(*this));
}

int32 AlphaTestOutputProcess::GenerateArbCode(const ShaderCompileState& state, const char **code) const
{
	// Shader types up to the spot light leave the value in the output alpha. Those after it
	// discard the fragment in the program itself and write no alpha here.
	return (SingleCode((state.shaderType > kShaderSpotLight) ? kKillArb : kAlphaArb, code));
}

int32 AlphaTestOutputProcess::GenerateGlslCode(const ShaderCompileState& state, const char **code) const
{
	return (SingleCode((state.shaderType > kShaderSpotLight) ? kKillGlsl : kAlphaGlsl, code));
}

AdditiveOutputProcess::AdditiveOutputProcess() : ColorOutputProcess('ADDO', 2, 0, kSumPortName)
{
}

AdditiveOutputProcess::~AdditiveOutputProcess()
{
}

Process *AdditiveOutputProcess::Replicate(void) const
{
	return (new AdditiveOutputProcess(*this));
}

void AdditiveOutputProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// The wider input sets the size of both operands and of the result: a color of 3 plus a scalar
	// gives 3. An unconnected port counts as 1.
	int32 count = 1;
	for (int32 port = 0; port < 2; port++)
	{
		const Route *route = FindIncomingRoute(port);
		int32 delivered = (route) ? route->GetComponentCount() : 1;
		count = (delivered > count) ? delivered : count;
	}

	data->lateRegisterFlag = HasConsumers();
	data->resultComponentCount = count;
	data->inputComponentCount[0] = count;
	data->inputComponentCount[1] = count;
}

int32 AdditiveOutputProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kAddArb, code));
}

int32 AdditiveOutputProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kAddGlsl, code));
}

FogProcess::FogProcess(Type type) : Process(type)
{
}

FogProcess::~FogProcess()
{
}

// Moves the fog plane into the object space of the renderable before it goes to the vertex
// program. It uses the graphics manager without a test, so it may run only while one exists.
void FogProcess::FogPlaneProc(const Renderable *renderable, const void *)
{
	Vector4D plane = ObjectPlane(renderable, TheGraphicsMgr->GetFogPlane());
	Render::SetVertexProgramParameter(kVertexFogPlane, &plane.x);
}

void FogProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	data->lateRegisterFlag = true;
	data->resultComponentCount = 1;
	// The part common to both fogs: the view direction and the two values the snippets divide,
	// $FDTP and $FDTV.
	data->interpolantCount = 3;
	data->interpolantType[0] = 'VDIR';
	data->interpolantType[1] = 'FDTP';
	data->interpolantType[2] = 'FDTV';

	if (state.shaderData)
	{
		state.shaderData->SetVariantProc(&FogPlaneProc);
	}
}

ConstantFogProcess::ConstantFogProcess() : FogProcess('CFOG')
{
}

ConstantFogProcess::~ConstantFogProcess()
{
}

Process *ConstantFogProcess::Replicate(void) const
{
	return (new ConstantFogProcess(*this));
}

int32 ConstantFogProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((HalfPrecision()) ? kConstantFogHalfArb : kConstantFogArb, code));
}

int32 ConstantFogProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kConstantFogGlsl, code));
}

LinearFogProcess::LinearFogProcess() : FogProcess('LFOG')
{
}

LinearFogProcess::~LinearFogProcess()
{
}

Process *LinearFogProcess::Replicate(void) const
{
	return (new LinearFogProcess(*this));
}

void LinearFogProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	// The base call must come first: it sets the interpolant count to 3, which is then raised to 4
	// to make room for $FOGK.
	FogProcess::GenerateProcessData(state, data);
	data->interpolantCount = 4;
	data->interpolantType[3] = 'FOGK';
}

int32 LinearFogProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode((HalfPrecision()) ? kLinearFogHalfArb : kLinearFogArb, code));
}

int32 LinearFogProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(kLinearFogGlsl, code));
}

FinalProcess::FinalProcess(Type type) : Process(type)
{
	// The type decides how input 1, the fog factor, is applied. 'LITF' scales the light toward
	// black, while the other types blend toward the fog color in program.env[10]. A factor of 1
	// leaves the color as it is. 'ALPF' also stores what the fog covers: a factor of 0.25 gives a
	// quarter of the color, three quarters of the fog color and an alpha of 0.75.
	switch (type)
	{
		case 'LITF':

			arbCode = "MUL\t\tresult.color.xyz, %0, %1;\n";
			glslCode = "gl_FragColor.xyz = %0 * %1;\n";
			break;

		case 'ALPF':

			arbCode = "LRP\t\tresult.color.xyz, %1, %0, program.env[10];\nSUB\t\tresult.color.w, 1.0, %1;\n";
			glslCode = "gl_FragColor.xyz = lerp(program.fog_color.xyz, %0, %1);\ngl_FragColor.w = 1.0 - %1;\n";
			break;

		default:

			arbCode = "LRP\t\tresult.color.xyz, %1, %0, program.env[10];\n";
			glslCode = "gl_FragColor.xyz = lerp(program.fog_color.xyz, %0, %1);\n";
			break;
	}
}

FinalProcess::~FinalProcess()
{
}

Process *FinalProcess::Replicate(void) const
{
	return (new FinalProcess(*this));
}

void FinalProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// Input 0 is the color and input 1 the single factor. No result count is needed, since the
	// snippets write to the color output by name.
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 1;
}

int32 FinalProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(arbCode, code));
}

int32 FinalProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	return (SingleCode(glslCode, code));
}

VelocityOutputProcess::VelocityOutputProcess() : OutputProcess('VELO')
{
}

VelocityOutputProcess::~VelocityOutputProcess()
{
}

Process *VelocityOutputProcess::Replicate(void) const
{
	return (new VelocityOutputProcess(*this));
}

// State 1 writes motion and depth, 2 a constant for no motion, and 3 depth without motion. As the
// code reads the flags, kDrawMotionBlur takes a renderable out of state 1, and so does the
// distortion-only mode of the manager. With neither set, or without a renderable outside that
// mode, the state is 1; the alternate flag then separates 2 from 3.
int32 VelocityOutputProcess::GetVelocityState(const ShaderCompileState& state)
{
	uint32 drawFlags = (state.renderable) ? state.renderable->GetDrawFlags() : 0;
	bool distortionOnly = ((TheGraphicsMgr) && (TheGraphicsMgr->GetVelocityModeFlags() & kVelocityDistortionOnly));
	if (((drawFlags & kDrawMotionBlur) == 0) && (!distortionOnly))
	{
		return (1);
	}

	return ((drawFlags & kDrawMotionBlurAlternate) ? 2 : 3);
}

// The depth slope takes derivatives, which ARB assembly has only with NV fragment program 2.
bool VelocityOutputProcess::ArbCompatible(const ShaderCompileState& state) const
{
	// States 2 and 3 take no derivatives, so they are accepted without asking for the extension.
	return ((GetVelocityState(state) != 1) || ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2))));
}

int32 VelocityOutputProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	// The state comes from draw flags and the manager's mode, so two renderables with the same
	// graph can need different programs.
	signature[count++] = (uint32) GetVelocityState(state);
	return (count);
}

void VelocityOutputProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// The two scratch registers are tmp1 and tmp2, which hold the positions after the division by
	// w.
	data->scratchCount = 2;
	data->interpolantCount = 2;
	data->interpolantType[0] = 'VEL1';
	data->interpolantType[1] = 'VEL2';
}

int32 VelocityOutputProcess::GenerateArbCode(const ShaderCompileState& state, const char **code) const
{
	// The numbers are those of GetVelocityState, and the default case stands for 3. The GLSL step
	// below maps them in the same way, so a new state has to be added to both.
	switch (GetVelocityState(state))
	{
		case 1:
			code[0] = ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2))) ? kVelocityNvArb : kVelocityArb;
			break;
		case 2:
			code[0] = kVelocityStillArb;
			break;
		default:
			code[0] = kVelocityDepthArb;
			break;
	}

	return (1);
}

int32 VelocityOutputProcess::GenerateGlslCode(const ShaderCompileState& state, const char **code) const
{
	int32 velocityState = GetVelocityState(state);
	code[0] = (velocityState == 1) ? kVelocityGlsl : ((velocityState == 2) ? kVelocityStillGlsl : kVelocityDepthGlsl);
	return (1);
}
