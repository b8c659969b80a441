/*
 * Checks how interpolants and direction vectors are named in generated code and what each
 * direction process asks of the compiler. The first test supplies a hand-made allocation and
 * compares ARB and GLSL names. The second walks a table of direction processes through
 * GetRequiredProcesses, GenerateProcessData and GenerateResultName, then checks the component
 * counts by type code.
 */
#include "TestProcesses.h"
#include "graphics/GraphicsMgr.h"
#include "shaders/InterpolantProcesses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Kz;

TEST(InterpolantProcessesTest, InterpolantsAreNamedWhereTheyWerePlaced)
{
	// Texture coordinates 0 in z and w of set 2; the normal in set 5.
	ShaderAllocation allocation = {};
	allocation.interpolantCount = 2;
	// The last four numbers are the components the value was placed in, with the final one
	// repeated to fill the unused places.
	allocation.interpolantEntry[0] = InterpolantEntry{'TEX0', 2, {2, false, false, {2, 3, 3, 3}}};
	allocation.interpolantEntry[1] = InterpolantEntry{'NRML', 5, {3, false, false, {0, 1, 2, 2}}};

	struct NameCase
	{
		Type				type;
		bool				arb;
		OperandDescriptor	operand;
		const char			*expect;
	};

	// The operand's swizzle indexes the placed components: {0, 1, 1, 1} through {2, 3, 3, 3} gives
	// 2, 3, 3, 3, written zwww for ARB, while GLSL keeps only the two components in use, zw. A
	// full xyz in order needs no suffix in ARB. The tangent has no entry in the allocation, so its
	// name is empty and its length 0.
	const NameCase cases[] =
	{
		{'TEX0', true, {2, false, false, {0, 1, 1, 1}}, "fragment.texcoord[2].zwww"},
		{'TEX0', false, {2, false, false, {0, 1, 1, 1}}, "gl_TexCoord[2].zw"},
		{'TEX0', false, {1, true, false, {1, 1, 1, 1}}, "-gl_TexCoord[2].w"},
		{'NRML', true, {3, false, true, {0, 1, 2, 2}}, "|fragment.texcoord[5]|"},
		{'NRML', false, {3, false, false, {2, 1, 0, 0}}, "gl_TexCoord[5].zyx"},
		{'TANG', true, {3, false, false, {0, 1, 2, 2}}, ""}
	};

	for (const NameCase& c : cases)
	{
		ShaderCompileState state{kShaderAmbient, kShaderVariantNoFog, c.arb, nullptr, nullptr, nullptr, &allocation};
		std::unique_ptr<Process> process(new InterpolantProcess(c.type));
		char name[kMaxProcessResultNameSize];
		ProcessData data;
		EXPECT_EQ(process->GenerateResultName(state, &data, &c.operand, name), (int32) strlen(c.expect));
		EXPECT_STREQ(name, c.expect);
	}

	// Without an operand the interpolant's own place is named.
	ShaderCompileState state{kShaderAmbient, kShaderVariantNoFog, false, nullptr, nullptr, nullptr, &allocation};
	char name[kMaxProcessResultNameSize];
	Process::WriteInterpolantName(state, 'TEX0', nullptr, name);
	EXPECT_STREQ(name, "gl_TexCoord[2].zw");
}

TEST(InterpolantProcessesTest, DirectionsNameTheirTemporariesAndNeedTheirParts)
{
	KzTest::RegisterTestProcesses();
	ShaderCompileState state{kShaderPointLight, kShaderVariantNoFog, true, nullptr, nullptr, nullptr};

	// A zero type means that nothing is required or interpolated, and a null temporary means that
	// the name is not checked.
	struct DirectionCase
	{
		Type			type;
		const char		*temporary;
		Type			required[2];
		Type			interpolant;
		int32			resultCount;
	};

	// The half vectors HDIR and OHDR are built from two other directions and interpolate nothing
	// themselves. THDR requires one direction and interpolates the other.
	const DirectionCase cases[] =
	{
		{'LDIR', "ldir", {0, 0}, 'LDIR', 3}, {'VDIR', "vdir", {0, 0}, 'VDIR', 3}, {'HDIR', "hdir", {'LDIR', 'VDIR'}, 0, 3},
		{'OLDR', "oldr", {0, 0}, 'OLDR', 3}, {'OVDR', "ovdr", {0, 0}, 'OVDR', 3}, {'OHDR', "ohdr", {'OLDR', 'OVDR'}, 0, 3},
		{'THDR', nullptr, {'TLDR', 0}, 'TVDR', 0}, {'TLDR', nullptr, {0, 0}, 'TLDR', 0}
	};

	for (const DirectionCase& c : cases)
	{
		std::unique_ptr<Process> process(Process::New(c.type));
		ASSERT_NE(process, nullptr);
		EXPECT_EQ(process->GetBaseProcessType(), (Type) kProcessBaseDerived);

		// Cleared first, so that entries the process does not fill compare equal to the zeros in
		// the table.
		Type required[kMaxRequiredProcessCount] = {};
		int32 count = process->GetRequiredProcesses(state, required);
		// Each comparison counts as 0 or 1, giving 2 for HDIR, 1 for THDR and 0 for LDIR.
		EXPECT_EQ(count, (c.required[0] != 0) + (c.required[1] != 0)) << c.type;
		EXPECT_EQ(required[0], c.required[0]) << c.type;
		EXPECT_EQ(required[1], c.required[1]) << c.type;

		ProcessData data;
		process->GenerateProcessData(state, &data);
		EXPECT_EQ(data.resultComponentCount, c.resultCount) << c.type;
		EXPECT_EQ(data.interpolantType[0], c.interpolant) << c.type;
		EXPECT_FALSE((data.lateRegisterFlag) || (data.earlyRegisterFlag)) << c.type;

		if (c.temporary)
		{
			char name[kMaxProcessResultNameSize];
			// One component, negated and absolute, all from z: the swizzle goes inside the bars
			// and the sign outside, as in -|ldir.z|.
			OperandDescriptor operand{1, true, true, {2, 2, 2, 2}};
			process->GenerateResultName(state, &data, &operand, name);
			EXPECT_EQ(std::string(name), std::string("-|") + c.temporary + ".z|");
		}
	}

	// The component counts of the interpolant codes; codes that are none count nothing.
	const std::pair<Type, int32> counts[] = {{'WBTN', 3}, {'FDTP', 1}, {'SHD3', 2}, {'RTEX', 4}, {'VEL2', 4}, {'ZZZZ', 0}};
	for (const auto& count : counts)
	{
		EXPECT_EQ(GetInterpolantComponentCount(count.first), count.second) << count.first;
	}
}
