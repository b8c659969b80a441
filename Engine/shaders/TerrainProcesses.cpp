/*
 * Builds the fragment program text, as ARB assembly and as GLSL, for terrain that is textured by
 * projection along the three axes and blended between two materials. The coordinate process leaves
 * its results in named program variables (trip, trc1 to trc4, and tlod for palettes), and the
 * texture and normal processes read them by name, so they require 'TERA' and have no ports. The
 * lighting processes weight three sampled normals by trip, or fall back to the interpolated
 * normal. The coordinate process and each sampler decide separately between array and palette
 * text, and they must agree because trc1 to trc4 hold different things in the two cases.
 */
#include "shaders/TerrainProcesses.h"
#include "core/StringTable.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Renderable.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	// The program text of the terrain processes.
	const char kTerrainWeightsArb[] = "TEMP\t\ttrip;\nMUL\t\ttrip.xyz, $NRML, $NRML;\nMUL\t\ttrip.xyz, trip, trip;\nMUL\t\ttrip.xyz, trip, trip;\nDP3\t\ttrip.w, trip, 1.0;\nRCP\t\ttrip.w, trip.w;\nMUL\t\ttrip.xyz, trip, trip.w;\nSLT\t\ttemp.xz, $NRML, 0.0;\nSGE\t\ttemp.y, $NRML, 0.0;\n";
	// Each projection weight is the eighth power of a normal component divided by the sum of all
	// three, so the dominant axis wins quickly: a normal of (0.6, 0, 0.8) gives about (0.09, 0,
	// 0.91). The signs left in temp are 1 for negative x and z but for non-negative y. That
	// reversal is deliberate input to the later chunks, which use temp to pick a face's tile and
	// to flip its horizontal coordinate, so temp must survive until they have run.
	const char kTerrainWeightsGlsl[] = "float3 trip = $NRML * $NRML;\ntrip = (trip * trip) * (trip * trip);\ntrip /= dot(trip, float3(1.0, 1.0, 1.0));\ntemp.xz = vec2($NRML.x < 0.0, $NRML.z < 0.0);\ntemp.y = float($NRML.y >= 0.0);\n";
	// Picks a tile number per axis for two materials, ending in trc1.xyz and trc3.xyz. An xy
	// parameter holds the tiles for +X, -X, +Y and -Y in that order, and a z parameter holds +Z
	// and -Z for two entries. Because temp.y is 1 for an upward y, it selects the third component,
	// not the fourth. Vertex color x and y act as switches: a value above 0 takes the second entry
	// of the pair. After this, trc2 and trc4 are free to be overwritten.
	const char kTerrainLayersArb[] = "TEMP\t\ttrc1, trc2, trc3, trc4;\nSGT\t\ttmp3.xy, fragment.color, 0.0;\nLRP\t\ttrc1.xy, temp, program.env[17].yzzz, program.env[17].xwww;\nLRP\t\ttrc1.z, temp.z, program.env[19].y, program.env[19].x;\nLRP\t\ttrc2.xy, temp, program.env[18].yzzz, program.env[18].xwww;\nLRP\t\ttrc2.z, temp.z, program.env[19].w, program.env[19].z;\nLRP\t\ttrc1.xyz, tmp3.x, trc2, trc1;\nLRP\t\ttrc3.xy, temp, program.env[20].yzzz, program.env[20].xwww;\nLRP\t\ttrc3.z, temp.z, program.env[22].y, program.env[22].x;\nLRP\t\ttrc4.xy, temp, program.env[21].yzzz, program.env[21].xwww;\nLRP\t\ttrc4.z, temp.z, program.env[22].w, program.env[22].z;\nLRP\t\ttrc3.xyz, tmp3.y, trc4, trc3;\n";
	const char kTerrainLayersGlsl[] = "float4\t\ttrc1, trc2, trc3, trc4;\ntmp3.xy = vec2(gl_Color.x > 0.0, gl_Color.y > 0.0);\ntrc1.xy = lerp(program.terrain_xy1.xw, program.terrain_xy1.yz, temp.xy);\ntrc1.z = lerp(program.terrain_z12.x, program.terrain_z12.y, temp.z);\ntrc2.xy = lerp(program.terrain_xy2.xw, program.terrain_xy2.yz, temp.xy);\ntrc2.z = lerp(program.terrain_z12.z, program.terrain_z12.w, temp.z);\ntrc1.xyz = lerp(trc1.xyz, trc2.xyz, tmp3.x);\ntrc3.xy = lerp(program.terrain_xy3.xw, program.terrain_xy3.yz, temp.xy);\ntrc3.z = lerp(program.terrain_z34.x, program.terrain_z34.y, temp.z);\ntrc4.xy = lerp(program.terrain_xy4.xw, program.terrain_xy4.yz, temp.xy);\ntrc4.z = lerp(program.terrain_z34.z, program.terrain_z34.w, temp.z);\ntrc3.xyz = lerp(trc3.xyz, trc4.xyz, tmp3.y);\n";
	// For array textures trc1 and trc3 stay as layer numbers, and the coordinates go to trc2.xy
	// for the X plane, trc2.zy for the Y plane and trc4.xy for the Z plane. The sign flips keep
	// images from being mirrored on opposite faces: +X uses (y, z) and -X uses (-y, z), while +Y
	// uses (-x, z) and -Y uses (x, z).
	const char kTerrainArrayCoordinatesArb[] = "LRP\t\ttrc2.xz, temp.xxyy, -$TERA.yyxx, $TERA.yyxx;\nMOV\t\ttrc2.y, $TERA.z;\nLRP\t\ttrc4.x, temp.z, -$TERA.x, $TERA.x;\nMOV\t\ttrc4.y, $TERA.y;\n";
	const char kTerrainArrayCoordinatesGlsl[] = "trc2.xz = lerp($TERA.yx, -$TERA.yx, temp.xy);\ntrc2.y = $TERA.z;\ntrc4.x = lerp($TERA.x, -$TERA.x, temp.z);\ntrc4.y = $TERA.y;\n";
	// Both directions are needed because a flipped face runs its horizontal coordinate backwards.
	// With a coordinate of 2.25, tmp2 holds 0.25 and tmp1 holds 0.75.
	const char kTerrainFractionsArb[] = "FRC\t\ttmp1.xyz, -$TERA;\nFRC\t\ttmp2.xyz, $TERA;\n";
	const char kTerrainFractionsGlsl[] = "tmp1.xyz = frac(-$TERA);\ntmp2.xyz = frac($TERA);\n";
	// Turns tile numbers into palette coordinates for 3 by 3 tiles. A tile image is 0.25 wide with
	// a 0.03125 border on each side, so tiles repeat every 0.3125. Tile 5 gives row floor(5 *
	// 0.33334) = 1 and column 5 - 3 = 2, so u runs from 0.65625 to 0.90625 and v from 0.34375 to
	// 0.59375. The factor is slightly above one third so that tile 3 gives 1.00002 and floors to
	// row 1 instead of rounding down to row 0.
	const char kTerrainTiles3Arb[] = "LRP\t\ttmp1.xyz, temp, tmp1.yxxx, tmp2.yxxx;\nMAD\t\ttmp1.xyz, tmp1, 0.25, 0.03125;\nMAD\t\ttmp2.xyz, tmp2.zzyy, 0.25, 0.03125;\nMUL\t\ttrc2.xyz, trc1, 0.33334;\nFLR\t\ttrc2, trc2.xyzx;\nMAD\t\ttrc1.xyz, trc2, -3.0, trc1;\nMAD\t\ttrc2.x, trc1.z, 0.3125, tmp1.z;\nMAD\t\ttrc1.xy, trc1.xyyy, 0.3125, tmp1.xyyy;\nMAD\t\ttrc1.zw, trc2.wwwy, 0.3125, tmp2.xxxy;\nMAD\t\ttrc2.y, trc2.z, 0.3125, tmp2.z;\nMUL\t\ttrc4.xyz, trc3, 0.33334;\nFLR\t\ttrc4, trc4.xyzx;\nMAD\t\ttrc3.xyz, trc4, -3.0, trc3;\nMAD\t\ttrc4.x, trc3.z, 0.3125, tmp1.z;\nMAD\t\ttrc3.xy, trc3.xyyy, 0.3125, tmp1.xyyy;\nMAD\t\ttrc3.zw, trc4.wwwy, 0.3125, tmp2.xxxy;\nMAD\t\ttrc4.y, trc4.z, 0.3125, tmp2.z;\n";
	// The row of the X plane is copied into trc2.w by the xyzx swizzle because trc2.x is
	// overwritten with the Z plane's u before that row is used. The results are trc1.xz, trc1.yw
	// and trc2.xy for the X, Y and Z planes of the first material, and the same parts of trc3 and
	// trc4 for the second.
	const char kTerrainTiles3Glsl[] = "tmp1.xyz = lerp(tmp2.yxx, tmp1.yxx, temp.xyz) * 0.25 + 0.03125;\ntmp2.xyz = tmp2.zzy * 0.25 + 0.03125;\ntrc2.xyz = trc1.xyz * 0.33334;\ntrc2 = floor(trc2.xyzx);\ntrc1.xyz = trc2.xyz * -3.0 + trc1.xyz;\ntrc2.x = trc1.z * 0.3125 + tmp1.z;\ntrc1.xy = trc1.xy * 0.3125 + tmp1.xy;\ntrc1.zw = trc2.wy * 0.3125 + tmp2.xy;\ntrc2.y = trc2.z * 0.3125 + tmp2.z;\ntrc4.xyz = trc3.xyz * 0.33334;\ntrc4 = floor(trc4.xyzx);\ntrc3.xyz = trc4.xyz * -3.0 + trc3.xyz;\ntrc4.x = trc3.z * 0.3125 + tmp1.z;\ntrc3.xy = trc3.xy * 0.3125 + tmp1.xy;\ntrc3.zw = trc4.wy * 0.3125 + tmp2.xy;\ntrc4.y = trc4.z * 0.3125 + tmp2.z;\n";
	// Six columns by three rows: u uses a 0.125 image, a 0.015625 border and a 0.15625 pitch,
	// while v keeps the 3-row sizes. The row is still the tile number divided by the column count,
	// so tile 8 is row 1, column 2.
	const char kTerrainTilesMixedArb[] = "LRP\t\ttmp1.xyz, temp, tmp1.yxxx, tmp2.yxxx;\nMAD\t\ttmp1.xyz, tmp1, 0.125, 0.015625;\nMAD\t\ttmp2.xyz, tmp2.zzyy, 0.25, 0.03125;\nMUL\t\ttrc2.xyz, trc1, 0.16667;\nFLR\t\ttrc2, trc2.xyzx;\nMAD\t\ttrc1.xyz, trc2, -6.0, trc1;\nMAD\t\ttrc2.x, trc1.z, 0.15625, tmp1.z;\nMAD\t\ttrc1.xy, trc1.xyyy, 0.15625, tmp1.xyyy;\nMAD\t\ttrc1.zw, trc2.wwwy, 0.3125, tmp2.xxxy;\nMAD\t\ttrc2.y, trc2.z, 0.3125, tmp2.z;\nMUL\t\ttrc4.xyz, trc3, 0.16667;\nFLR\t\ttrc4, trc4.xyzx;\nMAD\t\ttrc3.xyz, trc4, -6.0, trc3;\nMAD\t\ttrc4.x, trc3.z, 0.15625, tmp1.z;\nMAD\t\ttrc3.xy, trc3.xyyy, 0.15625, tmp1.xyyy;\nMAD\t\ttrc3.zw, trc4.wwwy, 0.3125, tmp2.xxxy;\nMAD\t\ttrc4.y, trc4.z, 0.3125, tmp2.z;\n";
	const char kTerrainTilesMixedGlsl[] = "tmp1.xyz = lerp(tmp2.yxx, tmp1.yxx, temp.xyz) * 0.125 + 0.015625;\ntmp2.xyz = tmp2.zzy * 0.25 + 0.03125;\ntrc2.xyz = trc1.xyz * 0.16667;\ntrc2 = floor(trc2.xyzx);\ntrc1.xyz = trc2.xyz * -6.0 + trc1.xyz;\ntrc2.x = trc1.z * 0.15625 + tmp1.z;\ntrc1.xy = trc1.xy * 0.15625 + tmp1.xy;\ntrc1.zw = trc2.wy * 0.3125 + tmp2.xy;\ntrc2.y = trc2.z * 0.3125 + tmp2.z;\ntrc4.xyz = trc3.xyz * 0.16667;\ntrc4 = floor(trc4.xyzx);\ntrc3.xyz = trc4.xyz * -6.0 + trc3.xyz;\ntrc4.x = trc3.z * 0.15625 + tmp1.z;\ntrc3.xy = trc3.xy * 0.15625 + tmp1.xy;\ntrc3.zw = trc4.wy * 0.3125 + tmp2.xy;\ntrc4.y = trc4.z * 0.3125 + tmp2.z;\n";
	// Six columns by six rows, with the small sizes in both directions. Tile 35 gives 35 * 0.16667
	// = 5.83, so row 5 and column 5.
	const char kTerrainTiles6Arb[] = "LRP\t\ttmp1.xyz, temp, tmp1.yxxx, tmp2.yxxx;\nMAD\t\ttmp1.xyz, tmp1, 0.125, 0.015625;\nMAD\t\ttmp2.xyz, tmp2.zzyy, 0.125, 0.015625;\nMUL\t\ttrc2.xyz, trc1, 0.16667;\nFLR\t\ttrc2, trc2.xyzx;\nMAD\t\ttrc1.xyz, trc2, -6.0, trc1;\nMAD\t\ttrc2.x, trc1.z, 0.15625, tmp1.z;\nMAD\t\ttrc1.xy, trc1.xyyy, 0.15625, tmp1.xyyy;\nMAD\t\ttrc1.zw, trc2.wwwy, 0.15625, tmp2.xxxy;\nMAD\t\ttrc2.y, trc2.z, 0.15625, tmp2.z;\nMUL\t\ttrc4.xyz, trc3, 0.16667;\nFLR\t\ttrc4, trc4.xyzx;\nMAD\t\ttrc3.xyz, trc4, -6.0, trc3;\nMAD\t\ttrc4.x, trc3.z, 0.15625, tmp1.z;\nMAD\t\ttrc3.xy, trc3.xyyy, 0.15625, tmp1.xyyy;\nMAD\t\ttrc3.zw, trc4.wwwy, 0.15625, tmp2.xxxy;\nMAD\t\ttrc4.y, trc4.z, 0.15625, tmp2.z;\n";
	const char kTerrainTiles6Glsl[] = "tmp1.xyz = lerp(tmp2.yxx, tmp1.yxx, temp.xyz) * 0.125 + 0.015625;\ntmp2.xyz = tmp2.zzy * 0.125 + 0.015625;\ntrc2.xyz = trc1.xyz * 0.16667;\ntrc2 = floor(trc2.xyzx);\ntrc1.xyz = trc2.xyz * -6.0 + trc1.xyz;\ntrc2.x = trc1.z * 0.15625 + tmp1.z;\ntrc1.xy = trc1.xy * 0.15625 + tmp1.xy;\ntrc1.zw = trc2.wy * 0.15625 + tmp2.xy;\ntrc2.y = trc2.z * 0.15625 + tmp2.z;\ntrc4.xyz = trc3.xyz * 0.16667;\ntrc4 = floor(trc4.xyzx);\ntrc3.xyz = trc4.xyz * -6.0 + trc3.xyz;\ntrc4.x = trc3.z * 0.15625 + tmp1.z;\ntrc3.xy = trc3.xy * 0.15625 + tmp1.xy;\ntrc3.zw = trc4.wy * 0.15625 + tmp2.xy;\ntrc4.y = trc4.z * 0.15625 + tmp2.z;\n";
	// Six lookups, three planes for each of two materials, with the layer number as the third
	// coordinate. Each material is summed with the trip weights first, and then color.z blends
	// from the first material to the second. The plane coordinates are shared by both materials;
	// only the layer differs.
	const char kTerrainTextureArrayArb[] = "MOV\t\ttemp.xy, trc2;\nMOV\t\ttemp.z, trc1.x;\nTEX\t\ttemp, temp, %IMG0, ARRAY2D;\nMOV\t\ttmp1.xy, trc2.zyyy;\nMOV\t\ttmp1.z, trc1.y;\nTEX\t\ttmp1, tmp1, %IMG0, ARRAY2D;\nMOV\t\ttmp2.xy, trc4;\nMOV\t\ttmp2.z, trc1.z;\nTEX\t\ttmp2, tmp2, %IMG0, ARRAY2D;\nMOV\t\ttmp3.xy, trc2;\nMOV\t\ttmp3.z, trc3.x;\nTEX\t\ttmp3, tmp3, %IMG0, ARRAY2D;\nMOV\t\ttmp4.xy, trc2.zyyy;\nMOV\t\ttmp4.z, trc3.y;\nTEX\t\ttmp4, tmp4, %IMG0, ARRAY2D;\nMOV\t\ttmp5.xy, trc4;\nMOV\t\ttmp5.z, trc3.z;\nTEX\t\ttmp5, tmp5, %IMG0, ARRAY2D;\nMUL\t\ttemp, temp, trip.x;\nMAD\t\ttemp, tmp1, trip.y, temp;\nMAD\t\ttemp, tmp2, trip.z, temp;\nMUL\t\ttmp3, tmp3, trip.x;\nMAD\t\ttmp3, tmp4, trip.y, tmp3;\nMAD\t\ttmp3, tmp5, trip.z, tmp3;\nLRP\t\t#, fragment.color.z, tmp3, temp;\n";
	const char kTerrainTextureArrayGlsl[] = "temp = texture2DArray(%IMG0, vec3(trc2.xy, trc1.x));\ntmp1 = texture2DArray(%IMG0, vec3(trc2.zy, trc1.y));\ntmp2 = texture2DArray(%IMG0, vec3(trc4.xy, trc1.z));\ntmp3 = texture2DArray(%IMG0, vec3(trc2.xy, trc3.x));\ntmp4 = texture2DArray(%IMG0, vec3(trc2.zy, trc3.y));\ntmp5 = texture2DArray(%IMG0, vec3(trc4.xy, trc3.z));\ntemp = temp * trip.x + tmp1 * trip.y + tmp2 * trip.z;\ntmp3 = tmp3 * trip.x + tmp4 * trip.y + tmp5 * trip.z;\n# = lerp(temp, tmp3, gl_Color.z);\n";
	// The level is given explicitly because the palette coordinates jump at every tile edge, where
	// automatic derivatives would choose a far too coarse level. The assembly loads the three
	// levels into the w components once; the later moves write just xy, so each level is still
	// there for the second material's lookup.
	const char kTerrainTexturePaletteArb[] = "MOV\t\ttmp3.w, tlod.x;\nMOV\t\ttmp4.w, tlod.y;\nMOV\t\ttmp5.w, tlod.z;\nMOV\t\ttmp3.xy, trc1.xzzz;\nTXL\t\ttemp, tmp3, %IMG0, 2D;\nMOV\t\ttmp4.xy, trc1.ywww;\nTXL\t\ttmp1, tmp4, %IMG0, 2D;\nMOV\t\ttmp5.xy, trc2;\nTXL\t\ttmp2, tmp5, %IMG0, 2D;\nMOV\t\ttmp3.xy, trc3.xzzz;\nTXL\t\ttmp3, tmp3, %IMG0, 2D;\nMOV\t\ttmp4.xy, trc3.ywww;\nTXL\t\ttmp4, tmp4, %IMG0, 2D;\nMOV\t\ttmp5.xy, trc4;\nTXL\t\ttmp5, tmp5, %IMG0, 2D;\nMUL\t\ttemp, temp, trip.x;\nMAD\t\ttemp, tmp1, trip.y, temp;\nMAD\t\ttemp, tmp2, trip.z, temp;\nMUL\t\ttmp3, tmp3, trip.x;\nMAD\t\ttmp3, tmp4, trip.y, tmp3;\nMAD\t\ttmp3, tmp5, trip.z, tmp3;\nLRP\t\t#, fragment.color.z, tmp3, temp;\n";
	const char kTerrainTexturePaletteGlsl[] = "temp = texture2DLod(%IMG0, trc1.xz, tlod.x);\ntmp1 = texture2DLod(%IMG0, trc1.yw, tlod.y);\ntmp2 = texture2DLod(%IMG0, trc2.xy, tlod.z);\ntmp3 = texture2DLod(%IMG0, trc3.xz, tlod.x);\ntmp4 = texture2DLod(%IMG0, trc3.yw, tlod.y);\ntmp5 = texture2DLod(%IMG0, trc4.xy, tlod.z);\ntemp = temp * trip.x + tmp1 * trip.y + tmp2 * trip.z;\ntmp3 = tmp3 * trip.x + tmp4 * trip.y + tmp5 * trip.z;\n# = lerp(temp, tmp3, gl_Color.z);\n";
	// Each normal process samples one plane for both materials, expands the texels from 0..1 to
	// -1..1, and blends by color.z. The blended vector is not normalized again here. The X plane
	// reads trc2.xy with layers trc1.x and trc3.x.
	const char kTerrainNormal1ArrayArb[] = "MOV\t\ttemp.xy, trc2;\nMOV\t\ttemp.z, trc1.x;\nTEX\t\ttemp, temp, %IMG0, ARRAY2D;\nMOV\t\ttmp1.xy, trc2;\nMOV\t\ttmp1.z, trc3.x;\nTEX\t\ttmp1, tmp1, %IMG0, ARRAY2D;\nMAD\t\ttemp, temp, 2.0, -1.0;\nMAD\t\ttmp1, tmp1, 2.0, -1.0;\nLRP\t\t#, fragment.color.z, tmp1, temp;\n";
	const char kTerrainNormal1ArrayGlsl[] = "temp = texture2DArray(%IMG0, vec3(trc2.xy, trc1.x)) * 2.0 - 1.0;\ntmp1 = texture2DArray(%IMG0, vec3(trc2.xy, trc3.x)) * 2.0 - 1.0;\n# = lerp(temp.xyz, tmp1.xyz, gl_Color.z);\n";
	// In the palette case the X plane's coordinates are trc1.xz and trc3.xz, as left by the tile
	// chunks, with level tlod.x.
	const char kTerrainNormal1PaletteArb[] = "MOV\t\ttmp1.w, tlod.x;\nMOV\t\ttmp1.xy, trc1.xzzz;\nTXL\t\ttemp, tmp1, %IMG0, 2D;\nMOV\t\ttmp1.xy, trc3.xzzz;\nTXL\t\ttmp1, tmp1, %IMG0, 2D;\nMAD\t\ttemp, temp, 2.0, -1.0;\nMAD\t\ttmp1, tmp1, 2.0, -1.0;\nLRP\t\t#, fragment.color.z, tmp1, temp;\n";
	const char kTerrainNormal1PaletteGlsl[] = "temp = texture2DLod(%IMG0, trc1.xz, tlod.x) * 2.0 - 1.0;\ntmp1 = texture2DLod(%IMG0, trc3.xz, tlod.x) * 2.0 - 1.0;\n# = lerp(temp.xyz, tmp1.xyz, gl_Color.z);\n";
	// The Y plane swaps in trc2.zy, whose z component carries the x coordinate with the flip
	// chosen by temp.y.
	const char kTerrainNormal2ArrayArb[] = "MOV\t\ttemp.xy, trc2.zyyy;\nMOV\t\ttemp.z, trc1.y;\nTEX\t\ttemp, temp, %IMG0, ARRAY2D;\nMOV\t\ttmp1.xy, trc2.zyyy;\nMOV\t\ttmp1.z, trc3.y;\nTEX\t\ttmp1, tmp1, %IMG0, ARRAY2D;\nMAD\t\ttemp, temp, 2.0, -1.0;\nMAD\t\ttmp1, tmp1, 2.0, -1.0;\nLRP\t\t#, fragment.color.z, tmp1, temp;\n";
	const char kTerrainNormal2ArrayGlsl[] = "temp = texture2DArray(%IMG0, vec3(trc2.zy, trc1.y)) * 2.0 - 1.0;\ntmp1 = texture2DArray(%IMG0, vec3(trc2.zy, trc3.y)) * 2.0 - 1.0;\n# = lerp(temp.xyz, tmp1.xyz, gl_Color.z);\n";
	const char kTerrainNormal2PaletteArb[] = "MOV\t\ttmp1.w, tlod.y;\nMOV\t\ttmp1.xy, trc1.ywww;\nTXL\t\ttemp, tmp1, %IMG0, 2D;\nMOV\t\ttmp1.xy, trc3.ywww;\nTXL\t\ttmp1, tmp1, %IMG0, 2D;\nMAD\t\ttemp.xyz, temp, 2.0, -1.0;\nMAD\t\ttmp1.xyz, tmp1, 2.0, -1.0;\nLRP\t\t#, fragment.color.z, tmp1, temp;\n";
	const char kTerrainNormal2PaletteGlsl[] = "temp = texture2DLod(%IMG0, trc1.yw, tlod.y) * 2.0 - 1.0;\ntmp1 = texture2DLod(%IMG0, trc3.yw, tlod.y) * 2.0 - 1.0;\n# = lerp(temp.xyz, tmp1.xyz, gl_Color.z);\n";
	const char kTerrainNormal3ArrayArb[] = "MOV\t\ttemp.xy, trc4;\nMOV\t\ttemp.z, trc1.z;\nTEX\t\ttemp, temp, %IMG0, ARRAY2D;\nMOV\t\ttmp1.xy, trc4;\nMOV\t\ttmp1.z, trc3.z;\nTEX\t\ttmp1, tmp1, %IMG0, ARRAY2D;\nMAD\t\ttemp, temp, 2.0, -1.0;\nMAD\t\ttmp1, tmp1, 2.0, -1.0;\nLRP\t\t#, fragment.color.z, tmp1, temp;\n";
	const char kTerrainNormal3ArrayGlsl[] = "temp = texture2DArray(%IMG0, vec3(trc4.xy, trc1.z)) * 2.0 - 1.0;\ntmp1 = texture2DArray(%IMG0, vec3(trc4.xy, trc3.z)) * 2.0 - 1.0;\n# = lerp(temp.xyz, tmp1.xyz, gl_Color.z);\n";
	// For palettes trc4 is the second material's Z-plane coordinate, whereas in the array text the
	// same name serves both materials.
	const char kTerrainNormal3PaletteArb[] = "MOV\t\ttmp1.w, tlod.z;\nMOV\t\ttmp1.xy, trc2;\nTXL\t\ttemp, tmp1, %IMG0, 2D;\nMOV\t\ttmp1.xy, trc4;\nTXL\t\ttmp1, tmp1, %IMG0, 2D;\nMAD\t\ttemp.xyz, temp, 2.0, -1.0;\nMAD\t\ttmp1.xyz, tmp1, 2.0, -1.0;\nLRP\t\t#, fragment.color.z, tmp1, temp;\n";
	const char kTerrainNormal3PaletteGlsl[] = "temp = texture2DLod(%IMG0, trc2.xy, tlod.z) * 2.0 - 1.0;\ntmp1 = texture2DLod(%IMG0, trc4.xy, tlod.z) * 2.0 - 1.0;\n# = lerp(temp.xyz, tmp1.xyz, gl_Color.z);\n";
	// Each plane's dot product is clamped before weighting, so a plane facing away from the light
	// adds nothing instead of darkening the others. The X and Y planes share tldr and the Z plane
	// uses tld2. The variable trip comes from the 'TERA' text, which arrives through the normal
	// processes on the three inputs, not through a request by the lighting process.
	const char kTerrainDiffuseBumpsArb[] = "DP3_SAT\ttemp.x, %0, tldr;\nDP3_SAT\ttemp.y, %1, tldr;\nDP3_SAT\ttemp.z, %2, tld2;\nDP3\t\t#, temp, trip;\n";
	const char kTerrainDiffuseBumpsGlsl[] = "temp.x = saturate(dot(%0, tldr));\ntemp.y = saturate(dot(%1, tldr));\ntemp.z = saturate(dot(%2, tld2));\n# = dot(temp.xyz, trip);\n";
	const char kTerrainDiffuseFlatArb[] = "DP3_SAT\t#, $NRML, oldr;\n";
	const char kTerrainDiffuseFlatGlsl[] = "# = saturate(dot($NRML, oldr));\n";
	// The exponent is applied once, after the weighted sum. Clamping first keeps the base of the
	// power from going negative, where the result is undefined. The exponent is input 3 in both
	// the bump and the flat form.
	const char kTerrainSpecularBumpsArb[] = "DP3_SAT\ttemp.x, %0, thdr;\nDP3_SAT\ttemp.y, %1, thdr;\nDP3_SAT\ttemp.z, %2, thd2;\nDP3\t\ttemp.w, temp, trip;\nPOW\t\t#, temp.w, %3;\n";
	const char kTerrainSpecularBumpsGlsl[] = "temp.x = saturate(dot(%0, thdr));\ntemp.y = saturate(dot(%1, thdr));\ntemp.z = saturate(dot(%2, thd2));\n# = pow(dot(temp.xyz, trip), %3);\n";
	const char kTerrainSpecularFlatArb[] = "DP3_SAT\ttemp.x, $NRML, ohdr;\nPOW\t\t#, temp.x, %3;\n";
	const char kTerrainSpecularFlatGlsl[] = "# = pow(saturate(dot($NRML, ohdr)), %3);\n";
	// Finds one mipmap level per plane from the larger screen derivative of the two coordinates
	// lying in that plane: y and z for X, x and z for Y, x and y for Z. It differentiates $TERA
	// itself because the fractions jump at tile edges. It overwrites temp, tmp1 and tmp2, so it
	// must come after the tile chunk that reads them.
	const char kTerrainLevelArb[] = "TEMP\t\ttlod;\nDDX\t\ttmp1.xyz, $TERA;\nDDY\t\ttmp2.xyz, $TERA;\nMAX\t\ttemp.xyz, |tmp1|, |tmp2|;\nMAX\t\ttemp.xyz, temp.yxxx, temp.zzyy;\nLG2\t\ttlod.x, temp.x;\nLG2\t\ttlod.y, temp.y;\nLG2\t\ttlod.z, temp.z;\n";
	const char kTerrainLevelGlsl[] = "temp.xyz = max(abs(ddx($TERA)), abs(ddy($TERA)));\ntemp.xyz = max(temp.yxx, temp.zzy);\nfloat3 tlod = float3(log2(temp.x), log2(temp.y), log2(temp.z));\n";

	// The first three names are the normal inputs, one per projection plane. The fourth belongs to
	// the specular process alone.
	const char *const kTerrainNormalPortName[4] = {"N1", "N2", "N3", "p"};

	// Uploads the renderable's six terrain texture parameters.
	void TerrainParameterProc(const Renderable *, const void *cookie)
	{
		// The cookie is the table pointer stored by TerrainCoordinateProcess::GenerateProcessData.
		// It is read each time the callback runs, so the table must stay alive as long as the
		// shader data can call this, and must hold at least kTerrainParameterCount vectors.
		const ConstVector4D *table = static_cast<const ConstVector4D *>(cookie);
		for (int32 a = 0; a < kTerrainParameterCount; a++)
		{
			Render::SetFragmentProgramParameter(kFragmentTerrainParameter + a, table[a]);
		}
	}

	// Reports false while there is no graphics manager, so the assembly path is refused rather
	// than dereferencing null.
	bool RowUsable(int32 row)
	{
		return ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(row)));
	}

	// A terrain sampler's texture is an array texture, read with the GPU program 4 assembly; any other kind is
	// a palette, read with the explicit-level lookups of the NV fragment program 2 option.
	bool ArraySampled(const TextureMapProcess *process)
	{
		return (TextureMapProcess::GetTextureTarget(process->GetTexture()) == kProcessTextureArray2D);
	}

	bool SamplerArbCompatible(const TextureMapProcess *process)
	{
		if (ArraySampled(process))
		{
			return ((TheGraphicsMgr) && (TheGraphicsMgr->FeatureAvailable(kFeatureGpuProgram4)));
		}

		return (RowUsable(kExtensionFragmentProgram2));
	}

	// Fills in what texture and normal samplers have in common. The scratch count covers tmp1
	// upwards and must match the highest one the chunk uses; temp is not counted.
	void GenerateSamplerData(const TextureMapProcess *process, int32 scratchCount, int32 resultCount, ProcessData *data)
	{
		const Texture *texture = process->GetTexture();
		data->lateRegisterFlag = true;
		data->scratchCount = scratchCount;
		data->resultComponentCount = resultCount;
		data->textureCount = 1;
		// With no texture assigned the slot is still declared, holding a null object, so the
		// texture count stays at 1 and %IMG0 keeps a matching entry.
		data->textureReference[0] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, TextureMapProcess::GetTextureTarget(texture)};
	}
}

TerrainCoordinateProcess::TerrainCoordinateProcess() : InterpolantProcess('TERA', kProcessBaseDerived)
{
}

TerrainCoordinateProcess::~TerrainCoordinateProcess()
{
}

Process *TerrainCoordinateProcess::Replicate(void) const
{
	return (new TerrainCoordinateProcess(*this));
}

// Follows the first outgoing route to find the sampler this process feeds. Other consumers are not
// examined, so samplers sharing one coordinate process need the same texture kind and palette
// layout. Returns null when there is no route or the consumer is not a texture map process.
const Texture *TerrainCoordinateProcess::GetServedTexture(void) const
{
	const Route *route = GetFirstOutgoingEdge();
	const Process *served = (route) ? route->GetFinishNode() : nullptr;
	if ((served) && (served->GetBaseProcessType() == kProcessBaseTextureMap))
	{
		return (static_cast<const TextureMapProcess *>(served)->GetTexture());
	}

	return (nullptr);
}

bool TerrainCoordinateProcess::ArrayServed(void) const
{
	return (TextureMapProcess::GetTextureTarget(GetServedTexture()) == kProcessTextureArray2D);
}

// Writes the palette's column count to value[0] and row count to value[1]. A missing or
// non-palette texture gives 1 and 1, which leads to the 3 by 3 text if the palette path is taken.
void TerrainCoordinateProcess::GetPaletteValues(int32 *value) const
{
	const Texture *texture = GetServedTexture();
	if ((texture) && (texture->GetTextureFlags() & kTexturePalette))
	{
		value[0] = texture->GetPaletteValue(0);
		value[1] = texture->GetPaletteValue(1);
	}
	else
	{
		value[0] = 1;
		value[1] = 1;
	}
}

bool TerrainCoordinateProcess::ArbCompatible(const ShaderCompileState&) const
{
	// The palette text relies on derivative instructions that plain ARB fragment programs lack.
	return (RowUsable(kExtensionFragmentProgram2));
}

int32 TerrainCoordinateProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	int32 value[2];
	GetPaletteValues(value);
	// The emitted text depends on the palette layout and the texture kind, so both go into the
	// signature after the base class's entries. Columns take the low 16 bits, rows start at bit
	// 16, and the top bit marks an array texture: a 6 by 3 palette gives 0x00030006. Rows must
	// stay below 0x8000 to leave that top bit alone.
	signature[count++] = ((uint32) value[0] & 0xFFFF) | ((uint32) value[1] << 16) | ((ArrayServed()) ? 0x80000000U : 0U);
	return (count);
}

void TerrainCoordinateProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	// Three scratch registers cover tmp1 to tmp3. The chunks declare trip, trc1 to trc4 and tlod
	// themselves, so those are not counted.
	data->scratchCount = 3;
	data->interpolantCount = 2;
	data->interpolantType[0] = 'TERA';
	data->interpolantType[1] = 'NRML';
	data->resultComponentCount = 3;

	const ConstVector4D *table = (state.renderable) ? state.renderable->GetRenderParameterTable() : nullptr;
	// Without shader data or a parameter table there is nothing to upload, and the rest of the
	// process data is still valid.
	if ((state.shaderData) && (table))
	{
		state.shaderData->AddParameterCallback(&TerrainParameterProc, table);
	}
}

// Chunk order matters: the weights set the signs in temp, the layers turn them into tile numbers,
// and the coordinate chunks use both. The caller's array needs room for five pointers, and they
// point to static text that must not be freed.
int32 TerrainCoordinateProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	code[0] = kTerrainWeightsArb;
	code[1] = kTerrainLayersArb;
	if (ArrayServed())
	{
		code[2] = kTerrainArrayCoordinatesArb;
		return (3);
	}

	int32 value[2];
	GetPaletteValues(value);
	code[2] = kTerrainFractionsArb;
	// Up to three columns selects the 3 by 3 text, more columns with exactly three rows the mixed
	// text, and everything else the 6 by 6 text. So (6, 3) is mixed and (6, 6) is 6 by 6.
	code[3] = (value[0] <= 3) ? kTerrainTiles3Arb : ((value[1] == 3) ? kTerrainTilesMixedArb : kTerrainTiles6Arb);
	code[4] = kTerrainLevelArb;
	return (5);
}

// Must make the same choices as GenerateArbCode, because the samplers expect identical contents in
// trc1 to trc4 from either language.
int32 TerrainCoordinateProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	code[0] = kTerrainWeightsGlsl;
	code[1] = kTerrainLayersGlsl;
	if (ArrayServed())
	{
		code[2] = kTerrainArrayCoordinatesGlsl;
		return (3);
	}

	int32 value[2];
	GetPaletteValues(value);
	code[2] = kTerrainFractionsGlsl;
	code[3] = (value[0] <= 3) ? kTerrainTiles3Glsl : ((value[1] == 3) ? kTerrainTilesMixedGlsl : kTerrainTiles6Glsl);
	code[4] = kTerrainLevelGlsl;
	return (5);
}

TerrainTextureProcess::TerrainTextureProcess() : TextureMapProcess('TTEX')
{
}

TerrainTextureProcess::~TerrainTextureProcess()
{
}

Process *TerrainTextureProcess::Replicate(void) const
{
	return (new TerrainTextureProcess(*this));
}

int32 TerrainTextureProcess::GetPortCount(void) const
{
	// No coordinate input is offered, since the lookup positions come from the variables written
	// by 'TERA'.
	return (0);
}

const char *TerrainTextureProcess::GetPortName(int32) const
{
	return (nullptr);
}

bool TerrainTextureProcess::ArbCompatible(const ShaderCompileState&) const
{
	return (SamplerArbCompatible(this));
}

int32 TerrainTextureProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	// This request is what brings trip, trc1 to trc4 and tlod into the program; the sampler text
	// does not declare them.
	type[0] = 'TERA';
	return (1);
}

void TerrainTextureProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// Five scratch registers for tmp1 to tmp5, which with temp hold the six samples, and a
	// four-component result.
	GenerateSamplerData(this, 5, 4, data);
}

int32 TerrainTextureProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	code[0] = (ArraySampled(this)) ? kTerrainTextureArrayArb : kTerrainTexturePaletteArb;
	return (1);
}

int32 TerrainTextureProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	code[0] = (ArraySampled(this)) ? kTerrainTextureArrayGlsl : kTerrainTexturePaletteGlsl;
	return (1);
}

TerrainNormalProcess::TerrainNormalProcess() : TextureMapProcess('TNRM')
{
	projectionPlane = 0;
}

// Lets another process type reuse this class for a different plane. The plane is used unchecked as
// an index into three-entry tables, so it must be 0, 1 or 2 for X, Y or Z.
TerrainNormalProcess::TerrainNormalProcess(Type type, int32 plane) : TextureMapProcess(type)
{
	projectionPlane = plane;
}

TerrainNormalProcess::~TerrainNormalProcess()
{
}

Process *TerrainNormalProcess::Replicate(void) const
{
	return (new TerrainNormalProcess(*this));
}

int32 TerrainNormalProcess::GetPortCount(void) const
{
	return (0);
}

const char *TerrainNormalProcess::GetPortName(int32) const
{
	return (nullptr);
}

bool TerrainNormalProcess::ArbCompatible(const ShaderCompileState&) const
{
	return (SamplerArbCompatible(this));
}

int32 TerrainNormalProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	type[0] = 'TERA';
	return (1);
}

void TerrainNormalProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// Only tmp1 is needed beside temp, one register for each material's sample, and the result is
	// a three-component normal.
	GenerateSamplerData(this, 1, 3, data);
}

int32 TerrainNormalProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	static const char *const kArray[3] = {kTerrainNormal1ArrayArb, kTerrainNormal2ArrayArb, kTerrainNormal3ArrayArb};
	static const char *const kPalette[3] = {kTerrainNormal1PaletteArb, kTerrainNormal2PaletteArb, kTerrainNormal3PaletteArb};
	code[0] = (ArraySampled(this)) ? kArray[projectionPlane] : kPalette[projectionPlane];
	return (1);
}

int32 TerrainNormalProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	static const char *const kArray[3] = {kTerrainNormal1ArrayGlsl, kTerrainNormal2ArrayGlsl, kTerrainNormal3ArrayGlsl};
	static const char *const kPalette[3] = {kTerrainNormal1PaletteGlsl, kTerrainNormal2PaletteGlsl, kTerrainNormal3PaletteGlsl};
	code[0] = (ArraySampled(this)) ? kArray[projectionPlane] : kPalette[projectionPlane];
	return (1);
}

TerrainLightingProcess::TerrainLightingProcess(Type type) : Process(type)
{
}

TerrainLightingProcess::~TerrainLightingProcess()
{
}

// Bump lighting needs the render option and all three normal inputs; one missing input drops the
// whole process to flat lighting. The required processes, process data and program text each call
// this, so the answer must not change during a compile, or the text would refer to directions that
// were never requested.
bool TerrainLightingProcess::TerrainBumps(void) const
{
	if ((!TheGraphicsMgr) || (!(TheGraphicsMgr->GetRenderOptionFlags() & kRenderOptionTerrainBumps)))
	{
		return (false);
	}

	return ((FindIncomingRoute(0)) && (FindIncomingRoute(1)) && (FindIncomingRoute(2)));
}

int32 TerrainLightingProcess::GetPortCount(void) const
{
	return ((GetProcessType() == 'TSPC') ? 4 : 3);
}

uint32 TerrainLightingProcess::GetPortFlags(int32 port) const
{
	// The three normals may be left unconnected because the flat form replaces them, but the
	// specular exponent on port 3 is mandatory.
	return ((port < 3) ? kProcessPortOptional : 0);
}

const char *TerrainLightingProcess::GetPortName(int32 port) const
{
	// The range check uses the port count of this type, so port 3 has a name for 'TSPC' and gives
	// null for the diffuse process.
	return (((port >= 0) && (port < GetPortCount())) ? kTerrainNormalPortName[port] : nullptr);
}

int32 TerrainLightingProcess::GetRequiredProcesses(const ShaderCompileState&, Type *type) const
{
	bool specular = (GetProcessType() == 'TSPC');
	if (TerrainBumps())
	{
		// The bump form uses the light or halfway direction matching tldr or thdr, and the flat
		// form below uses the one matching oldr or ohdr. This must follow the same test as the
		// code generators.
		type[0] = (specular) ? 'THDR' : 'TLDR';
	}
	else
	{
		type[0] = (specular) ? 'OHDR' : 'OLDR';
	}

	return (1);
}

void TerrainLightingProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	data->lateRegisterFlag = true;
	data->resultComponentCount = 1;
	data->inputComponentCount[0] = 3;
	data->inputComponentCount[1] = 3;
	data->inputComponentCount[2] = 3;
	if (GetProcessType() == 'TSPC')
	{
		data->inputComponentCount[3] = 1;
	}

	// Only the flat text mentions $NRML. The bump text gets its normals from the inputs, so it
	// asks for no interpolant of its own.
	if (!TerrainBumps())
	{
		data->interpolantCount = 1;
		data->interpolantType[0] = 'NRML';
	}
}

int32 TerrainLightingProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	bool bumps = TerrainBumps();
	if (GetProcessType() == 'TSPC')
	{
		code[0] = (bumps) ? kTerrainSpecularBumpsArb : kTerrainSpecularFlatArb;
	}
	else
	{
		code[0] = (bumps) ? kTerrainDiffuseBumpsArb : kTerrainDiffuseFlatArb;
	}

	return (1);
}

int32 TerrainLightingProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	bool bumps = TerrainBumps();
	if (GetProcessType() == 'TSPC')
	{
		code[0] = (bumps) ? kTerrainSpecularBumpsGlsl : kTerrainSpecularFlatGlsl;
	}
	else
	{
		code[0] = (bumps) ? kTerrainDiffuseBumpsGlsl : kTerrainDiffuseFlatGlsl;
	}

	return (1);
}

// The registrations are static locals, so they are built on the first call and last until the
// program ends. The types given here are the ones TerrainLightingProcess compares against to tell
// specular from diffuse.
void Kz::RegisterTerrainProcesses(void)
{
	// 'TERA' has no registration: only the compiler makes it, through Process::New.
	static ProcessReg<TerrainTextureProcess> textureRegistration('TTEX', nullptr, 'BASC');
	static ProcessReg<TerrainNormalProcess> normal1Registration('TNRM', nullptr, 'BASC');
	static ProcessReg<TerrainNormal2Process> normal2Registration('TNM2', nullptr, 'BASC');
	static ProcessReg<TerrainNormal3Process> normal3Registration('TNM3', nullptr, 'BASC');
	static ProcessReg<TerrainDiffuseProcess> diffuseRegistration('TDIF', nullptr, 'COMP', kProcessAvailableLight);
	static ProcessReg<TerrainSpecularProcess> specularRegistration('TSPC', nullptr, 'COMP', kProcessAvailableLight);

	ProcessRegistration *const registrations[] =
	{
		&textureRegistration, &normal1Registration, &normal2Registration, &normal3Registration, &diffuseRegistration, &specularRegistration
	};

	// The registrations start with null names, and each gets its display name here from the engine
	// string table, looked up under 'PROC' and the process type. A new registration must be added
	// to the array as well, or its name stays null.
	for (ProcessRegistration *registration : registrations)
	{
		registration->SetDisplayName(InterfaceMgr::GetEngineString(StringID('PROC', registration->GetType())));
	}
}
