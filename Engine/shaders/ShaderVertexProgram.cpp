/*
 * Builds the ARB vertex program for the shader being compiled by joining snippets of assembly
 * text, and registers the callbacks that supply its parameters. GetVertexProgram has
 * BuildVertexKey turn the allocated interpolants, the renderable's flags and the shader type into
 * a list of snippets and a key of their codes, looks the key up, and has WriteVertexText join the
 * snippets only on a miss. The key stays in signatureBuffer and the text in Render::programText
 * until the program is created, so neither may be overwritten in between. The flags gathered with
 * the key have the form that AddParameterCallbacks takes.
 */
#include "shaders/ShaderCompiler.h"
#include "core/Engine.h"
#include "graphics/Material.h"
#include "graphics/Renderable.h"
#include "graphics/VertexTransform.h"

using namespace Kz;

namespace
{
	// The snippets that fill the interpolants, in the order a program emits them. '%' stands for the current
	// position source and '$' with a code for the interpolant's texture-coordinate set.
	enum
	{
		// The order is a dependency order, since a name has to be declared before it is read: COPL
		// declares ldir for OOPL, OTPL and CPLA, COVD declares vdir for the view, distance and
		// finite fog snippets, TLDI or TLDP declares the rtan that TVDR reuses, CAMD declares dist
		// for WARP and BWRP, and CSLA declares the matrix_light that SPPT reads. Each enumerator
		// also indexes kVertexSnippet, so both lists have to change together.
		kSnippetNRML, kSnippetTANG, kSnippetBTNG, kSnippetWNRM, kSnippetWTAN, kSnippetWBTN, kSnippetOTWM, kSnippetOOIL,
		kSnippetCOPL, kSnippetOOPL, kSnippetOTIL, kSnippetOTPL, kSnippetCOVD, kSnippetOOVD, kSnippetOTVD, kSnippetTVFD,
		kSnippetOAVF, kSnippetTLDI, kSnippetTLDP, kSnippetTVDR, kSnippetRTEX, kSnippetTERA, kSnippetFIRE, kSnippetFIRA,
		kSnippetCAMD, kSnippetWARP, kSnippetBWRP, kSnippetDDEP, kSnippetCPLA, kSnippetCSLA, kSnippetDPPT, kSnippetCPPT,
		kSnippetSPPT, kSnippetAMGD, kSnippetAMSV, kSnippetFCFF, kSnippetICFF, kSnippetFLFF, kSnippetILFF, kSnippetBLUR,
		kSnippetDBLR, kSnippetVBLR, kSnippetIBLR, kSnippetCount
	};

	// One snippet can fill several interpolants: OTWM writes MTX1, MTX2 and MTX3. The infinite fog
	// snippets place a vertex at the camera plus 128 times its position, so its view direction is
	// -128 times that position. TLDI and TLDP raise the squared lengths to at least 0.03125 before
	// RSQ: the normal (0, 0, 1) has x² + y² = 0, yet rtan.x comes out as about 5.66. WARP and BWRP
	// scale by 8d / (8d² + 4) for the distance d, which is 0.667 at d = 1 and goes to 0 both near
	// and far.
	const VertexSnippet kVertexSnippet[kSnippetCount] =
	{
		{'NRML', "MOV\t\t$NRML.xyz, nrml;\n"},
		{'TANG', "MOV\t\t$TANG.xyz, tang;\n"},
		{'BTNG', "MOV\t\t$BTNG.xyz, btng;\n"},
		{'WNRM', "DP3\t\t$WNRM.x, matrix_world[0], nrml;\nDP3\t\t$WNRM.y, matrix_world[1], nrml;\nDP3\t\t$WNRM.z, matrix_world[2], nrml;\n"},
		{'WTAN', "DP3\t\t$WTAN.x, matrix_world[0], tang;\nDP3\t\t$WTAN.y, matrix_world[1], tang;\nDP3\t\t$WTAN.z, matrix_world[2], tang;\n"},
		{'WBTN', "DP3\t\t$WBTN.x, matrix_world[0], btng;\nDP3\t\t$WBTN.y, matrix_world[1], btng;\nDP3\t\t$WBTN.z, matrix_world[2], btng;\n"},
		{'OTWM', "DP3\t\t$MTX1.x, matrix_world[0], tang;\nDP3\t\t$MTX1.y, matrix_world[0], btng;\nDP3\t\t$MTX1.z, matrix_world[0], nrml;\nDP3\t\t$MTX2.x, matrix_world[1], tang;\nDP3\t\t$MTX2.y, matrix_world[1], btng;\nDP3\t\t$MTX2.z, matrix_world[1], nrml;\nDP3\t\t$MTX3.x, matrix_world[2], tang;\nDP3\t\t$MTX3.y, matrix_world[2], btng;\nDP3\t\t$MTX3.z, matrix_world[2], nrml;\n"},
		{'OOIL', "MOV\t\t$OLDR.xyz, program.env[37];\n"},
		{'COPL', "TEMP\t\tldir;\nSUB\t\tldir.xyz, program.env[37], %;\n"},
		{'OOPL', "MOV\t\t$OLDR.xyz, ldir;\n"},
		{'OTIL', "DP3\t\t$LDIR.x, tang, program.env[37];\nDP3\t\t$LDIR.y, btng, program.env[37];\nDP3\t\t$LDIR.z, nrml, program.env[37];\n"},
		{'OTPL', "DP3\t\t$LDIR.x, tang, ldir;\nDP3\t\t$LDIR.y, btng, ldir;\nDP3\t\t$LDIR.z, nrml, ldir;\n"},
		{'COVD', "TEMP\t\tvdir;\nSUB\t\tvdir.xyz, program.env[32], %;\n"},
		{'OOVD', "MOV\t\t$OVDR.xyz, vdir;\n"},
		{'OTVD', "DP3\t\t$VDIR.x, tang, vdir;\nDP3\t\t$VDIR.y, btng, vdir;\nDP3\t\t$VDIR.z, nrml, vdir;\n"},
		{'TVFD', "MUL\t\ttemp.xyz, vdir, program.env[42].w;\nDP3\t\t$VDIR.x, tang, temp;\nDP3\t\t$VDIR.y, btng, temp;\nDP3\t\t$VDIR.z, nrml, temp;\n"},
		{'OAVF', "MUL\t\t$VDIR.xyz, vdir, program.env[42].w;\n"},
		{'TLDI', "TEMP\t\trtan, ltan;\nMUL\t\trtan.xyz, nrml, nrml;\nADD\t\trtan.xy, rtan.x, rtan.yzzz;\nMAX\t\trtan.xy, rtan, 0.03125;\nRSQ\t\trtan.x, rtan.x;\nRSQ\t\trtan.y, rtan.y;\nXPD\t\tltan.xyz, program.env[37], nrml;\nMUL\t\ttemp.xy, nrml.xzzz, program.env[37].yxxx;\nMAD\t\ttemp.xy, -nrml.yxxx, program.env[37].xzzz, temp;\nMUL\t\ttemp.zw, nrml.xxxz, ltan.yyyx;\nMAD\t\ttemp.zw, -nrml.yyyx, ltan.xxxz, temp.zzzw;\nMUL\t\t$TLDR.xy, temp.xzzz, rtan.x;\nMUL\t\t$TLD2, temp.ywyw, rtan.y;\nDP3\t\t$TLDR.z, nrml, program.env[37];\n"},
		{'TLDP', "TEMP\t\ttldp, rtan, ltan;\nMUL\t\trtan.xyz, nrml, nrml;\nADD\t\trtan.xy, rtan.x, rtan.yzzz;\nMAX\t\trtan.xy, rtan, 0.03125;\nRSQ\t\trtan.x, rtan.x;\nRSQ\t\trtan.y, rtan.y;\nSUB\t\ttldp.xyz, program.env[37], %;\nXPD\t\tltan.xyz, tldp, nrml;\nMUL\t\ttemp.xy, nrml.xzzz, tldp.yxxx;\nMAD\t\ttemp.xy, -nrml.yxxx, tldp.xzzz, temp;\nMUL\t\ttemp.zw, nrml.xxxz, ltan.yyyx;\nMAD\t\ttemp.zw, -nrml.yyyx, ltan.xxxz, temp.zzzw;\nMUL\t\t$TLDR.xy, temp.xzzz, rtan.x;\nMUL\t\t$TLD2, temp.ywyw, rtan.y;\nDP3\t\t$TLDR.z, nrml, tldp;\n"},
		{'TVDR', "TEMP\t\ttvdp, vtan;\nSUB\t\ttvdp.xyz, program.env[32], %;\nXPD\t\tvtan.xyz, tvdp, nrml;\nMUL\t\ttemp.xy, nrml.xzzz, tvdp.yxxx;\nMAD\t\ttemp.xy, -nrml.yxxx, tvdp.xzzz, temp;\nMUL\t\ttemp.zw, nrml.xxxz, vtan.yyyx;\nMAD\t\ttemp.zw, -nrml.yyyx, vtan.xxxz, temp.zzzw;\nMUL\t\t$TVDR.xy, temp.xzzz, rtan.x;\nMUL\t\t$TVD2, temp.ywyw, rtan.y;\nDP3\t\t$TVDR.z, nrml, tvdp;\n"},
		{'RTEX', "MOV\t\t$RTEX, vertex.texcoord;\n"},
		{'TERA', "MUL\t\t$TERA.xyz, vertex.position, program.env[46].x;\n"},
		{'FIRE', "MOV\t\t$FIRE.xy, vertex.texcoord;\nMUL\t\t$FIRE.z, vertex.texcoord.y, program.env[44].x;\nADD\t\ttemp.xy, vertex.texcoord, vertex.texcoord.zwzw;\nMAD\t\t$FIR1, program.env[48], program.env[43].x, temp.xyxy;\nMAD\t\t$FIR2, program.env[49].xyxy, program.env[43].x, temp.xyxy;\n"},
		{'FIRA', "MOV\t\t$FIRE.xy, vertex.texcoord;\nMUL\t\t$FIRE.z, vertex.texcoord.y, vertex.attrib[6].y;\nADD\t\ttemp.xy, vertex.texcoord, vertex.texcoord.zwzw;\nMAD\t\t$FIR1, vertex.texcoord[1], program.env[43].x, temp.xyxy;\nMAD\t\t$FIR2, vertex.attrib[6].zwzw, program.env[43].x, temp.xyxy;\n"},
		{'CAMD', "TEMP\t\tdist;\nDP3\t\tdist.w, vdir, vdir;\nRSQ\t\tdist.z, dist.w;\nMUL\t\tdist.w, dist.z, dist.w;\n"},
		{'WARP', "DP3\t\t$WARP.x, program.env[34], nrml;\nDP3\t\t$WARP.y, program.env[35], nrml;\nMUL\t\ttemp.x, dist.w, 8.0;\nMAD\t\ttemp.y, temp.x, dist.w, 4.0;\nRCP\t\ttemp.y, temp.y;\nMUL\t\ttemp.w, temp.x, temp.y;\nMUL\t\t$WARP.z, temp.w, program.env[57].x;\nMUL\t\t$WARP.w, temp.w, program.env[58].x;\n"},
		{'BWRP', "DP3\t\t$RGHT.x, program.env[34], tang;\nDP3\t\t$RGHT.y, program.env[34], btng;\nDP3\t\t$RGHT.z, program.env[34], nrml;\nDP3\t\t$DOWN.x, program.env[35], tang;\nDP3\t\t$DOWN.y, program.env[35], btng;\nDP3\t\t$DOWN.z, program.env[35], nrml;\nMUL\t\ttemp.x, dist.w, 8.0;\nMAD\t\ttemp.y, temp.x, dist.w, 4.0;\nRCP\t\ttemp.y, temp.y;\nMUL\t\ttemp.w, temp.x, temp.y;\nMUL\t\t$RGHT.w, temp.w, program.env[57].x;\nMUL\t\t$DOWN.w, temp.w, program.env[58].x;\n"},
		{'DDEP', "DP4\t\t$DDEP, %, program.env[56];\n"},
		{'CPLA', "MAD\t\t$ATTN.xyz, ldir, program.env[39].w, program.env[39].z;\n"},
		{'CSLA', "PARAM\t\tmatrix_light[] = {program.env[8..11]};\nDP4\t\ttemp.x, matrix_light[0], %;\nDP4\t\ttemp.y, matrix_light[1], %;\nDP4\t\ttemp.z, matrix_light[2], %;\nMAD\t\t$ATTN.xy, temp, program.env[39].w, program.env[39].z;\nMUL\t\t$ATTN.z, temp, program.env[38].w;\n"},
		{'DPPT', "PARAM\t\tmatrix_shadow[] = {program.env[16..19]};\nTEMP\t\tshad;\nDP4\t\tshad.x, matrix_shadow[0], %;\nDP4\t\tshad.y, matrix_shadow[1], %;\nDP4\t\t$SHDZ, matrix_shadow[2], %;\nADD\t\t$SHD1, program.env[50].xyxy, shad.xyxy;\nADD\t\t$SHD2, program.env[50].zwzw, shad.xyxy;\nADD\t\t$SHD3, program.env[51].xyxy, shad.xyxy;\nADD\t\t$SHD4, program.env[51].zwzw, shad.xyxy;\n"},
		{'CPPT', "PARAM\t\tmatrix_light[] = {program.env[8..11]};\nDP4\t\t$PROJ.x, matrix_light[0], %;\nDP4\t\t$PROJ.y, matrix_light[1], %;\nDP4\t\t$PROJ.z, matrix_light[2], %;\n"},
		{'SPPT', "PARAM\t\tmatrix_shadow[] = {program.env[16..19]};\nDP4\t\t$PROJ.x, matrix_shadow[0], %;\nDP4\t\t$PROJ.y, matrix_shadow[1], %;\nDP4\t\t$PROJ.w, matrix_light[2], %;\n"},
		{'AMGD', "DP4\t\t$AMGD, program.env[40], vertex.position;\n"},
		{'AMSV', "PARAM\t\tmatrix_space[] = {program.env[12..15]};\nDP3\t\t$AMBT.x, matrix_space[0], nrml;\nDP3\t\t$AMBT.y, matrix_space[1], nrml;\nDP3\t\t$AMBT.z, matrix_space[2], nrml;\nDP4\t\ttemp.x, matrix_space[0], %;\nDP4\t\ttemp.y, matrix_space[1], %;\nDP4\t\ttemp.z, matrix_space[2], %;\nMUL\t\t$APOS.xyz, temp, program.env[52];\n"},
		{'FCFF', "DP4\t\t$FDTP, program.env[41], %;\nDP3\t\t$FDTV, program.env[41], vdir;\n"},
		{'ICFF', "MAD\t\ttemp.xyz, %, 128.0, program.env[32];\nDPH\t\t$FDTP, temp, program.env[41];\nDP3\t\ttemp.w, program.env[41], %;\nMUL\t\t$FDTV, temp.w, -128.0;\n"},
		{'FLFF', "DP4\t\ttemp.z, program.env[41], %;\nMUL\t\t$FDTP, temp.z, program.env[42].z;\nDP3\t\t$FDTV, program.env[41], vdir;\nADD\t\ttemp.z, temp.z, program.env[42].x;\nMUL\t\t$FOGK, temp.z, program.env[42].y;\n"},
		{'ILFF', "TEMP\t\tpdir;\nMAD\t\ttemp.xyz, %, 128.0, program.env[32];\nDPH\t\ttemp.z, temp, program.env[41];\nMUL\t\t$FDTP, temp.z, program.env[42].z;\nDP3\t\ttemp.w, program.env[41], %;\nMUL\t\t$FDTV, temp.w, -128.0;\nADD\t\ttemp.z, temp.z, program.env[42].x;\nMUL\t\t$FOGK, temp.z, program.env[42].y;\n"},
		{'BLUR', "PARAM\t\tmatrix_velocity1[] = {program.env[24..27]};\nPARAM\t\tmatrix_velocity2[] = {program.env[28..31]};\nDP4\t\t$VEL1.x, matrix_velocity1[0], %;\nDP4\t\t$VEL1.y, matrix_velocity1[1], %;\nDP4\t\t$VEL1.w, matrix_velocity1[3], %;\nDP4\t\t$VEL2.x, matrix_velocity2[0], %;\nDP4\t\t$VEL2.y, matrix_velocity2[1], %;\nDP4\t\t$VEL2.w, matrix_velocity2[3], %;\n"},
		{'DBLR', "PARAM\t\tmatrix_velocity1[] = {program.env[24..27]};\nPARAM\t\tmatrix_velocity2[] = {program.env[28..31]};\nDP4\t\t$VEL1.x, matrix_velocity1[0], vertex.attrib[1];\nDP4\t\t$VEL1.y, matrix_velocity1[1], vertex.attrib[1];\nDP4\t\t$VEL1.w, matrix_velocity1[3], vertex.attrib[1];\nDP4\t\t$VEL2.x, matrix_velocity2[0], vertex.position;\nDP4\t\t$VEL2.y, matrix_velocity2[1], vertex.position;\nDP4\t\t$VEL2.w, matrix_velocity2[3], vertex.position;\n"},
		{'VBLR', "PARAM\t\tmatrix_velocity1[] = {program.env[24..27]};\nPARAM\t\tmatrix_velocity2[] = {program.env[28..31]};\nMAD\t\ttemp, -vertex.attrib[1], program.env[43].yyyw, vertex.position;\nDP4\t\t$VEL1.x, matrix_velocity1[0], temp;\nDP4\t\t$VEL1.y, matrix_velocity1[1], temp;\nDP4\t\t$VEL1.w, matrix_velocity1[3], temp;\nDP4\t\t$VEL2.x, matrix_velocity2[0], vertex.position;\nDP4\t\t$VEL2.y, matrix_velocity2[1], vertex.position;\nDP4\t\t$VEL2.w, matrix_velocity2[3], vertex.position;\n"},
		{'IBLR', "PARAM\t\tmatrix_velocity1[] = {program.env[24..27]};\nPARAM\t\tmatrix_velocity2[] = {program.env[28..31]};\nDP3\t\t$VEL1.x, matrix_velocity1[0], %;\nDP3\t\t$VEL1.y, matrix_velocity1[1], %;\nDP3\t\t$VEL1.w, matrix_velocity1[3], %;\nDP3\t\t$VEL2.x, matrix_velocity2[0], %;\nDP3\t\t$VEL2.y, matrix_velocity2[1], %;\nDP3\t\t$VEL2.w, matrix_velocity2[3], %;\n"}
	};

	// The normal and tangent frame at the start of a program. Some share a name with a table snippet or with
	// each other while their texts differ, so their codes are their own: programs are cached by codes.
	const VertexSnippet kNormalSnippet = {'PNRM', "TEMP\t\tnrml;\nMOV\t\tnrml, vertex.normal;\n"};
	// Declares all three frame vectors at once, for a normal and tangent that are taken as they
	// are; btng stays unset until kBitangentSnippet.
	const VertexSnippet kNormalTangentSnippet = {'NMTG', "TEMP\t\tnrml, tang, btng;\nMOV\t\tnrml, vertex.normal;\nMOV\t\ttang, vertex.attrib[6];\n"};
	// RSQ of the squared length gives 1 / length, which scales the normal to unit length. The
	// declaration covers tang and btng too, so no later snippet may declare them again; a program
	// that needs the normal alone leaves them unused.
	const VertexSnippet kNormalizedNormalSnippet = {'NMZN', "TEMP\t\tnrml, tang, btng;\nDP3\t\tnrml.w, vertex.normal, vertex.normal;\nRSQ\t\tnrml.w, nrml.w;\nMUL\t\tnrml.xyz, vertex.normal, nrml.w;\n"};
	const VertexSnippet kNormalizedTangentSnippet = {'NMZT', "DP3\t\ttang.w, vertex.attrib[6], vertex.attrib[6];\nRSQ\t\ttang.w, tang.w;\nMUL\t\ttang.xyz, vertex.attrib[6], tang.w;\n"};
	// Removes the part of the tangent that lies along the normal, then normalizes the rest. This
	// holds only for a unit normal, so it follows kNormalizedNormalSnippet. With the normal (0, 0,
	// 1) and the tangent (0.6, 0, 0.8) the dot product is 0.8, which leaves (0.6, 0, 0) and
	// finally (1, 0, 0).
	const VertexSnippet kOrthogonalTangentSnippet = {'ONMT', "DP3\t\ttemp.w, nrml, vertex.attrib[6];\nMAD\t\ttemp.xyz, nrml, -temp.w, vertex.attrib[6];\nDP3\t\ttang.w, temp, temp;\nRSQ\t\ttang.w, tang.w;\nMUL\t\ttang.xyz, temp, tang.w;\n"};
	// The swizzle and constant make (nz, 0, -nx), whose dot product with the normal is nx·nz -
	// nz·nx = 0, so the tangent is perpendicular without any texture mapping to guide it. The
	// normal (0, 0, 1) gives (1, 0, 0).
	const VertexSnippet kGeneratedTangentSnippet = {'NMGT', "TEMP\t\ttang, btng;\nMUL\t\ttemp, nrml.zzxx, {1.0, 0.0, -1.0, 0.0};\nDP3\t\ttang.w, temp, temp;\nRSQ\t\ttang.w, tang.w;\nMUL\t\ttang.xyz, temp, tang.w;\n"};

	// After the normalized normal, which has declared the tangent frame already.
	const VertexSnippet kDeclaredGeneratedTangentSnippet = {'NMGD', "MUL\t\ttemp, nrml.zzxx, {1.0, 0.0, -1.0, 0.0};\nDP3\t\ttang.w, temp, temp;\nRSQ\t\ttang.w, tang.w;\nMUL\t\ttang.xyz, temp, tang.w;\n"};

	// Reads both nrml and tang, so it has to follow the snippets that write them. The normal (0,
	// 0, 1) and tangent (1, 0, 0) give (0, 1, 0).
	const VertexSnippet kBitangentSnippet = {'PBTN', "XPD\t\tbtng.xyz, nrml, tang;\n"};
	// A w of -1 flips the bitangent, as mirrored texture mapping needs. Only tangent arrays with
	// four components carry that value.
	const VertexSnippet kBitangentSignSnippet = {'ABTN', "MUL\t\tbtng.xyz, btng, vertex.attrib[6].w;\n"};

	// The size in attrib[6].x is divided by the position's product with env[55], so a size of 2
	// and a product of 4 give 0.5.
	const VertexSnippet kPointSizeSnippet = {'PSIZ', "DP4\t\ttemp.x, %, program.env[55];\nRCP\t\ttemp.x, temp.x;\nMUL\t\tresult.pointsize, temp.x, vertex.attrib[6].x;\n"};
	// No position enters here, so points of an infinite renderable do not change size with where
	// they lie.
	const VertexSnippet kInfinitePointSizeSnippet = {'IPSZ', "MUL\t\tresult.pointsize, vertex.attrib[6].x, program.env[54].x;\n"};

	// The ARB assembler accepts a vertex program only if its text begins with this version string.
	// The header also declares temp once, as scratch space for the snippets: those in this file
	// write each component of it before reading it, and none may count on a value that an earlier
	// one left there.
	const char kVertexHeader[] = "!!ARBvp1.0\nPARAM\t\tmatrix_world[] = {program.env[4..7]};\nTEMP\t\ttemp;\n";

	// Indexed by interpolantSlot, which therefore has to stay below kInterpolantSlotCount.
	const char *const kResultTexcoordName[kInterpolantSlotCount] =
	{
		"result.texcoord", "result.texcoord[1]", "result.texcoord[2]", "result.texcoord[3]",
		"result.texcoord[4]", "result.texcoord[5]", "result.texcoord[6]", "result.texcoord[7]"
	};

	const char kLetter[4] = {'x', 'y', 'z', 'w'};

	// The key under construction and the snippets its codes stand for.
	struct VertexKey
	{
		// Word 0 counts the codes that follow, so key[key[0]] is the last one.
		uint32					*key;
		// Supplied by the caller, with room for one entry per snippet. Only pointers are stored,
		// so the snippets have to outlive the text's writing.
		const VertexSnippet		**snippets;
		int32					snippetCount;

		// Key and list grow in step, which makes the order of the codes in the key the order of
		// the text in the program.
		void Add(const VertexSnippet *snippet)
		{
			AppendSnippetCode(key, snippet->signature);
			snippets[snippetCount++] = snippet;
		}

		// The code that a ShaderData function appended last.
		void AddAppended(void)
		{
			// The function has put its code in the key already, so only the list grows here; going
			// through Add would enter the code twice.
			snippets[snippetCount++] = FindTransformSnippet(key[key[0]]);
		}
	};

	// A lower-case code leaves the transformed position in the temporary opos.
	bool TransformsPosition(uint32 code)
	{
		// The first character of a four-character code sits in the top byte, so 'PBTN' yields 'P'
		// and the position source stays as it is.
		uint32 first = code >> 24;
		return ((first >= 'a') && (first <= 'z'));
	}

	// Copies up to the terminator and advances the length past what was written. One byte is held
	// back for the zero that WriteVertexText adds at the end. On false the part that fitted is
	// already in the buffer, so the caller has to give up the whole program.
	bool AppendText(char *buffer, int32 *length, const char *text)
	{
		while (*text != 0)
		{
			if (*length >= Render::kProgramTextSize - 1)
			{
				return (false);
			}

			buffer[(*length)++] = *text++;
		}

		return (true);
	}
}

// Works in two stages. The loop over the interpolants mostly marks table snippets in a bit mask
// and notes whether a normal or a tangent frame is needed; then the marked ones are added in the
// order the text requires, between the frame and position before them and the color and point size
// after them. Vertex arrays are set on shaderData along the way, and the returned flags name the
// parameters that need callbacks. The renderable must not be null, which GetVertexProgram checks
// first.
uint32 ShaderCompiler::BuildVertexKey(const VertexSnippet **snippets, int32 *snippetCount)
{
	const Renderable *renderable = compileState.renderable;
	const RenderSegment *segment = compileState.renderSegment;
	ShaderData *shaderData = compileState.shaderData;
	int32 type = compileState.shaderType;
	int32 variant = compileState.shaderVariant;
	uint32 renderableFlags = renderable->GetRenderableFlags();
	bool pointSprites = (renderable->GetRenderType() == kRenderPoints);

	VertexKey vertexKey{signatureBuffer, snippets, 0};
	signatureBuffer[0] = 0;

	uint32 flags = 0;
	uint64 selected = 0;
	// A shell gets its normal even when no interpolant reads one.
	bool needNormal = ((renderableFlags & kRenderableShell) != 0);
	bool needFrame = false;
	bool vertexColor = shaderAllocation.vertexColorFlag;

	// Marking a bit twice changes nothing, so VDIR and WARP can both ask for COVD while vdir is
	// declared once; a second TEMP of the same name would be an error to the assembler. The cast
	// is needed because indices go up to 42, beyond a 32-bit shift.
	auto select = [&selected](int32 index) { selected |= (uint64) 1 << index; };

	for (int32 a = 0; a < shaderAllocation.interpolantCount; a++)
	{
		// MTX2, MTX3, TLD2, FIR1 and DOWN, among others, have no case of their own: the snippet
		// chosen for the leading code of their group writes them as well.
		switch (shaderAllocation.interpolantEntry[a].interpolantType)
		{
			case 'NRML': select(kSnippetNRML); needNormal = true; break;
			case 'TANG': select(kSnippetTANG); needFrame = true; break;
			case 'BTNG': select(kSnippetBTNG); needFrame = true; break;
			case 'WNRM': select(kSnippetWNRM); flags |= kParameterWorldTransform; needNormal = true; break;
			case 'WTAN': select(kSnippetWTAN); flags |= kParameterWorldTransform; needFrame = true; break;
			case 'WBTN': select(kSnippetWBTN); flags |= kParameterWorldTransform; needFrame = true; break;
			case 'MTX1': select(kSnippetOTWM); flags |= kParameterWorldTransform; needFrame = true; break;

			case 'OLDR':

				// Below kShaderPointLight, env[37] is used as the direction itself. From there on
				// it is a position, and COPL has to subtract the vertex from it first.
				if (type < kShaderPointLight)
				{
					select(kSnippetOOIL);
				}
				else
				{
					select(kSnippetCOPL);
					select(kSnippetOOPL);
				}

				break;

			case 'LDIR':

				select((type < kShaderPointLight) ? kSnippetOTIL : kSnippetOTPL);
				if (type >= kShaderPointLight)
				{
					// COPL may be marked after OTPL, because the table's order and not the order
					// of these calls decides which comes first in the text.
					select(kSnippetCOPL);
				}

				needFrame = true;
				break;

			case 'OVDR': select(kSnippetCOVD); select(kSnippetOOVD); flags |= kParameterCameraPosition; break;

			case 'VDIR':

				select(kSnippetCOVD);
				select(kSnippetOTVD);
				flags |= kParameterCameraPosition;
				// With fog the frame is not settled here; the block after the loop decides whether
				// the direction goes to tangent space at all.
				needFrame |= (variant == kShaderVariantNoFog);
				break;

			case 'TLDR': select((type < kShaderPointLight) ? kSnippetTLDI : kSnippetTLDP); needNormal = true; break;
			// TVDR reads nrml and rtan without asking for either, so it relies on a TLDR
			// interpolant in the same shader.
			case 'TVDR': select(kSnippetTVDR); flags |= kParameterCameraPosition; break;

			case 'RTEX':

				select(kSnippetRTEX);
				shaderData->SetVertexArray(kArrayTexcoord0, renderable, kAttributeTexcoord0);
				break;

			case 'TERA': select(kSnippetTERA); flags |= kParameterTexcoordTransform0; vertexColor = true; break;

			case 'FIRE':

				if (renderableFlags & kRenderableFireVertices)
				{
					// Reads from attrib[6] and the second coordinate set what FIRE takes from
					// env[44], env[48] and env[49], so these values can differ from vertex to
					// vertex.
					select(kSnippetFIRA);
					shaderData->SetVertexArray(kArrayTangent, renderable, kAttributeGeneric);
					shaderData->SetVertexArray(kArrayTexcoord0, renderable, kAttributeTexcoord0);
					shaderData->SetVertexArray(kArrayTexcoord1, renderable, kAttributeTexcoord1);
				}
				else
				{
					select(kSnippetFIRE);
					shaderData->SetVertexArray(kArrayTexcoord0, renderable, kAttributeTexcoord0);
				}

				break;

			case 'RGHT':

				// A chain of three: COVD makes the vector to the camera, CAMD its length in
				// dist.w, and BWRP scales the offsets by that length.
				select(kSnippetCOVD);
				select(kSnippetCAMD);
				select(kSnippetBWRP);
				flags |= kParameterCameraPosition | kParameterCameraAxes;
				needFrame = true;
				break;

			case 'WARP':

				select(kSnippetCOVD);
				select(kSnippetCAMD);
				select(kSnippetWARP);
				flags |= kParameterCameraPosition | kParameterCameraAxes;
				needNormal = true;
				break;

			case 'DDEP': select(kSnippetDDEP); break;

			case 'ATTN':

				if (type == kShaderSpotLight)
				{
					// CSLA works from the position in light space and so needs no ldir. It also
					// declares the matrix_light that SPPT reads, which means PROJ on a spot light
					// depends on ATTN being present.
					select(kSnippetCSLA);
				}
				else
				{
					select(kSnippetCOPL);
					select(kSnippetCPLA);
				}

				break;

			case 'SHD1': select(kSnippetDPPT); break;
			case 'PROJ': select((type == kShaderCubeLight) ? kSnippetCPPT : kSnippetSPPT); break;
			case 'AMGD': select(kSnippetAMGD); break;
			case 'AMBT': select(kSnippetAMSV); needNormal = true; break;

			case 'FDTP':

				// The finite forms read vdir but do not select COVD; they rely on the VDIR
				// interpolant that comes with a fog process.
				if (renderableFlags & kRenderableInfinite)
				{
					select((variant == kShaderVariantConstantFog) ? kSnippetICFF : kSnippetILFF);
				}
				else
				{
					select((variant == kShaderVariantConstantFog) ? kSnippetFCFF : kSnippetFLFF);
				}

				break;

			case 'VEL1':

				// The call sets the array and also tells whether the renderable has one. With it,
				// each vertex has its own earlier position: DBLR reads it directly, while VBLR
				// subtracts a velocity scaled by env[43].y from the current position. Without it
				// the same position goes through both matrices, and IBLR uses DP3 to leave the
				// translation out for infinite renderables.
				if (shaderData->SetVertexArray(kArrayPrevious, renderable, kAttributeVelocity))
				{
					select((renderableFlags & kRenderableVelocityBlur) ? kSnippetVBLR : kSnippetDBLR);
				}
				else
				{
					select((renderableFlags & kRenderableInfinite) ? kSnippetIBLR : kSnippetBLUR);
				}

				break;

			case 'TEX0':

				if (!pointSprites)
				{
					// Texture-coordinate snippets enter the key at once, ahead of the normal and
					// the position, so a '%' in their text still means vertex.position.
					flags |= ShaderData::AddTexcoordTransform(shaderData, renderable, segment, signatureBuffer);
					vertexKey.AddAppended();
				}

				break;

			case 'TEX1':

				flags |= ShaderData::AddDualTexcoordTransform(shaderData, renderable, segment, signatureBuffer);
				vertexKey.AddAppended();
				break;
		}
	}

	// A fog process always reads the view direction; without another reader it stays in object space.
	if ((variant != kShaderVariantNoFog) && (selected & ((uint64) 1 << kSnippetOTVD)))
	{
		// OTVD has to leave the mask because its replacement writes the same VDIR interpolant.
		// Both replacements scale vdir by env[42].w; only TVFD, chosen from a count of 2 upwards,
		// also turns it into tangent space and so needs the frame.
		selected &= ~((uint64) 1 << kSnippetOTVD);
		if (shaderAllocation.viewDirectionCount < 2)
		{
			select(kSnippetOAVF);
		}
		else
		{
			select(kSnippetTVFD);
			needFrame = true;
		}
	}

	if ((needNormal) || (needFrame))
	{
		// The normal is set for the frame as well, since the bitangent is always a cross product
		// with it.
		shaderData->SetVertexArray(kArrayNormal, renderable, kAttributeNormal);
		const VertexSnippet *normal = (renderableFlags & kRenderableNormalizeNormal) ? &kNormalizedNormalSnippet : &kNormalSnippet;

		// Without a tangent array the tangent is made from the normal, as for renderables that ask for it.
		if ((needFrame) && ((renderableFlags & kRenderableGenerateTangent) || (!renderable->GetVertexArray(kArrayTangent))))
		{
			vertexKey.Add(normal);
			// Either pairing declares tang and btng exactly once: PNRM declares nrml alone, NMZN
			// all three.
			vertexKey.Add((normal == &kNormalSnippet) ? &kGeneratedTangentSnippet : &kDeclaredGeneratedTangentSnippet);
			vertexKey.Add(&kBitangentSnippet);
		}
		else if (needFrame)
		{
			shaderData->SetVertexArray(kArrayTangent, renderable, kAttributeGeneric);
			bool normalize = ((renderableFlags & kRenderableNormalizeNormal) != 0);
			// A fourth component holds the bitangent's sign. When normalizing, such tangents are
			// also made orthogonal to the normal, while those with three components are only
			// scaled to unit length.
			bool signedTangent = (renderable->GetVertexComponentCount(kArrayTangent) == 4);
			if (normalize)
			{
				vertexKey.Add(&kNormalizedNormalSnippet);
				vertexKey.Add((signedTangent) ? &kOrthogonalTangentSnippet : &kNormalizedTangentSnippet);
			}
			else
			{
				vertexKey.Add(&kNormalTangentSnippet);
			}

			vertexKey.Add(&kBitangentSnippet);
			if (signedTangent)
			{
				vertexKey.Add(&kBitangentSignSnippet);
			}
		}
		else
		{
			vertexKey.Add(normal);
		}
	}

	// Comes after the frame, when nrml is ready, and before the table snippets, so that their '%'
	// becomes opos whenever the transform computes that temporary.
	flags |= ShaderData::AddPositionTransform(renderable, signatureBuffer, shaderData);
	vertexKey.AddAppended();
	// Has to be read now, while the position's code is still the last in the key. GetVertexProgram
	// builds its fallback from this code alone.
	positionCode = signatureBuffer[signatureBuffer[0]];

	// Walking the table instead of the interpolants puts each declaration ahead of the snippets
	// that read it.
	for (int32 index = 0; index < kSnippetCount; index++)
	{
		if (selected & ((uint64) 1 << index))
		{
			vertexKey.Add(&kVertexSnippet[index]);
		}
	}

	if (vertexColor)
	{
		shaderData->SetVertexArray(kArrayColor, renderable, kAttributeColor);
		vertexKey.Add(FindTransformSnippet('VCOL'));
	}

	if (pointSprites)
	{
		shaderData->SetVertexArray(kArrayTangent, renderable, kAttributeGeneric);
		vertexKey.Add((renderableFlags & kRenderableInfinite) ? &kInfinitePointSizeSnippet : &kPointSizeSnippet);
	}

	// Where each interpolant lives is part of the key: the snippets' texts depend on it.
	for (int32 a = 0; a < shaderAllocation.interpolantCount; a++)
	{
		const InterpolantEntry *entry = &shaderAllocation.interpolantEntry[a];
		AppendSnippetCode(signatureBuffer, entry->interpolantType);
		// Slot 3 starting at component 2 is stored as 3 | (2 << 8) = 515. These words stand for no
		// snippet, so from here on the key is longer than the snippet list.
		AppendSnippetCode(signatureBuffer, (uint32) entry->interpolantSlot | ((uint32) entry->interpolantOperand.componentIndex[0] << 8));
	}

	*snippetCount = vertexKey.snippetCount;
	return (flags);
}

// Expands the snippets into Render::programText in a single pass and returns the length without
// the terminating zero. A result of -1 means that the text did not fit, and the buffer then holds
// an unfinished program without a terminator.
int32 ShaderCompiler::WriteVertexText(const ShaderAllocation *allocation, const VertexSnippet *const *snippets, int32 snippetCount)
{
	char *text = Render::programText;
	int32 length = 0;
	bool fits = AppendText(text, &length, kVertexHeader);

	const char *position = "vertex.position";
	for (int32 a = 0; (fits) && (a < snippetCount); a++)
	{
		const char *s = snippets[a]->text;
		while ((fits) && (*s != 0))
		{
			char c = *s;
			if (c == '%')
			{
				fits = AppendText(text, &length, position);
				s++;
				continue;
			}

			// The tests stop at the end of the text, so a '$' with fewer than four characters
			// after it is copied like any other character.
			if ((c == '$') && (s[1] != 0) && (s[2] != 0) && (s[3] != 0) && (s[4] != 0))
			{
				Type type = ((uint32) (uint8) s[1] << 24) | ((uint32) (uint8) s[2] << 16) | ((uint32) (uint8) s[3] << 8) | (uint32) (uint8) s[4];
				s += 5;

				const InterpolantEntry *entry = allocation->FindInterpolant(type);
				if (entry)
				{
					fits = AppendText(text, &length, kResultTexcoordName[entry->interpolantSlot]);
					int32 size = entry->interpolantOperand.componentCount;
					// A mask written in the snippet is copied as it stands. Without one, an
					// interpolant narrower than four components gets its mask from the allocation:
					// with $SHDZ in slot 1 at component 2, the text becomes result.texcoord[1].z.
					if ((fits) && (*s != '.') && (size < 4))
					{
						char suffix[6] = {'.'};
						for (int32 k = 0; k < size; k++)
						{
							suffix[k + 1] = kLetter[entry->interpolantOperand.componentIndex[k] & 3];
						}

						suffix[size + 1] = 0;
						fits = AppendText(text, &length, suffix);
					}
				}

				continue;
			}

			char single[2] = {c, 0};
			fits = AppendText(text, &length, single);
			s++;
		}

		// Checked only after the snippet has been expanded, because the transform itself must
		// still read vertex.position.
		if (TransformsPosition(snippets[a]->signature))
		{
			position = "opos";
		}
	}

	if ((!fits) || (!AppendText(text, &length, "END")))
	{
		return (-1);
	}

	text[length] = 0;
	return (length);
}

// The caller gets either null or a program that was not refused. Null means no renderable, in
// which case vertexFlags is left untouched, a text that is too long, or no usable fallback. With
// the fallback, the flags still describe the full program.
VertexProgram *ShaderCompiler::GetVertexProgram(uint32 *vertexFlags)
{
	if (!compileState.renderable)
	{
		return (nullptr);
	}

	const VertexSnippet *snippets[kMaxSignatureWordCount];
	int32 snippetCount = 0;
	*vertexFlags = BuildVertexKey(snippets, &snippetCount);

	// A hit can be a program that was refused before; it then goes straight to the fallback
	// without a second report.
	VertexProgram *program = VertexProgram::Find(signatureBuffer);
	if (!program)
	{
		int32 length = WriteVertexText(&shaderAllocation, snippets, snippetCount);
		if (length < 0)
		{
			ReportTooLong("vertex program");
		}
		else
		{
			// Only the length is passed, as the text is the one that WriteVertexText left in
			// Render::programText.
			program = VertexProgram::New(signatureBuffer, length);
			if ((program) && (program->Refused()))
			{
				ReportRefusedProgram("vertex program", Render::programText);
			}
		}
	}

	if ((!program) || (!program->Refused()))
	{
		return (program);
	}

	// The position alone, so that the fallback fragment program shows where the geometry is.
	program->Release();
	// Laid out like signatureBuffer: a count of 1, then the code. With no interpolants in the key,
	// shaders that share a position transform share one fallback.
	const uint32 key[2] = {1, positionCode};
	const VertexSnippet *positionSnippet = FindTransformSnippet(positionCode);
	program = VertexProgram::Get(key, &positionSnippet);
	if ((program) && (program->Refused()))
	{
		program->Release();
		return (nullptr);
	}

	return (program);
}

// Turns the flags from the key's construction into callbacks on shaderData. Where the renderable
// has a transformable, the object forms are chosen; without one, the world matrix is still set, to
// the identity, because snippets such as WNRM read it either way.
void ShaderCompiler::AddParameterCallbacks(uint32 vertexFlags) const
{
	ShaderData *shaderData = compileState.shaderData;
	const Renderable *renderable = compileState.renderable;
	bool transformed = ((renderable) && (renderable->GetTransformable()));

	uint32 cameraFlags = vertexFlags & (kParameterCameraPosition | kParameterCameraAxes);
	// Position and axes together take one combined callback, so the exact combination is tested
	// before the single flags.
	if (cameraFlags == (kParameterCameraPosition | kParameterCameraAxes))
	{
		shaderData->AddParameterCallback((transformed) ? &ObjectCameraPositionAxesCallback : &CameraPositionAxesCallback, nullptr);
	}
	else if (cameraFlags == kParameterCameraPosition)
	{
		shaderData->AddParameterCallback((transformed) ? &ObjectCameraPositionCallback : &CameraPositionCallback, nullptr);
	}
	else if (cameraFlags == kParameterCameraAxes)
	{
		shaderData->AddParameterCallback((transformed) ? &ObjectCameraAxesCallback : &CameraAxesCallback, nullptr);
	}

	if (vertexFlags & kParameterCameraVector)
	{
		shaderData->AddParameterCallback((transformed) ? &ObjectCameraVectorCallback : &CameraVectorCallback, nullptr);
	}

	if (vertexFlags & kParameterWorldTransform)
	{
		shaderData->AddParameterCallback((transformed) ? &WorldTransformCallback : &IdentityTransformCallback, nullptr);
	}

	// The light's values by shader type: [type - infinite light][transformed].
	static ParameterProc *const kLightProc[5][2] =
	{
		{&InfiniteLightCallback, &ObjectInfiniteLightCallback},
		{&InfiniteShadowLightCallback, &ObjectInfiniteShadowLightCallback},
		{&PointLightCallback, &ObjectPointLightCallback},
		{&LightTransformCallback, &ObjectLightTransformCallback},
		{&SpotLightCallback, &ObjectSpotLightCallback}
	};

	int32 type = compileState.shaderType;
	// Types outside this range get no light callback. The range has to span the five rows exactly,
	// with kShaderSpotLight landing on row 4.
	if ((type >= kShaderInfiniteLight) && (type <= kShaderSpotLight))
	{
		shaderData->AddParameterCallback(kLightProc[type - kShaderInfiniteLight][(transformed) ? 1 : 0], nullptr);
	}

	const RenderSegment *segment = compileState.renderSegment;
	const MaterialObject *material = (segment) ? segment->GetMaterialObject() : nullptr;
	const uint32 texcoordFlags = kParameterTexcoordTransform0 | kParameterTexcoordTransform1 | kParameterTexcoordVelocity0 | kParameterTexcoordVelocity1;
	if ((material) && (vertexFlags & texcoordFlags))
	{
		// By set: [generated][transform and velocity, transform, velocity].
		static ParameterProc *const kTexcoordProc[2][2][3] =
		{
			{{&TexcoordTransformVelocityCallback, &TexcoordTransformCallback, &TexcoordVelocityCallback},
				{&GeneratedTexcoordTransformVelocityCallback, &GeneratedTexcoordTransformCallback, &GeneratedTexcoordVelocityCallback}},
			{{&Texcoord2TransformVelocityCallback, &Texcoord2TransformCallback, &Texcoord2VelocityCallback},
				{&GeneratedTexcoord2TransformVelocityCallback, &GeneratedTexcoord2TransformCallback, &GeneratedTexcoord2VelocityCallback}}
		};

		int32 generated = ((vertexFlags & kParameterTexcoordParameter) != 0);
		for (int32 set = 0; set < 2; set++)
		{
			// The second set's flags are reached by shifting the first set's by one, so each pair
			// has to be adjacent bits. A generated second set with velocity only reads
			// kTexcoordProc[1][1][2], the GeneratedTexcoord2VelocityCallback.
			bool transform = ((vertexFlags & (kParameterTexcoordTransform0 << set)) != 0);
			bool velocity = ((vertexFlags & (kParameterTexcoordVelocity0 << set)) != 0);
			if ((transform) || (velocity))
			{
				int32 form = ((transform) && (velocity)) ? 0 : ((transform) ? 1 : 2);
				shaderData->AddParameterCallback(kTexcoordProc[set][generated][form], material);
			}
		}
	}
	else if (vertexFlags & kParameterTexcoordParameter)
	{
		// Reached only without a material or when neither transform nor velocity is read;
		// otherwise the same flag picks the generated forms above.
		shaderData->AddParameterCallback(&TexcoordParameterCallback, nullptr);
	}

	if (vertexFlags & kParameterRenderParameter)
	{
		shaderData->AddParameterCallback(&RenderParameterCallback, nullptr);
	}
}
