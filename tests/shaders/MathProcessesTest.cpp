/*
 * Checks how math processes settle their input and result component counts. For each table row it
 * links sources with preset counts to one math node, calls GenerateProcessData on that node alone
 * and compares the counts, so no shader is compiled.
 */
#include "TestProcesses.h"
#include "graphics/GraphicsMgr.h"
#include "shaders/MathProcesses.h"
#include "support/ShaderGraphBuilder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Sources of a given component count feed a math process through routes with a swizzle.
	struct MathCase
	{
		Type					type;
		std::vector<int32>		delivered;		// the sources' result counts
		uint32					swizzle0;		// of the route into port 0
		int32					result;
		std::vector<int32>		inputs;
	};

	// Componentwise operations take the largest delivered count for all ports: in the third row
	// xxxx cuts four components to one, so the other source's 3 decides. Dot products, cross
	// products and scalar functions have fixed counts whatever is delivered, so DP4 asks for 4
	// even from sources of 2.
	const MathCase kMathCases[] =
	{
		{'DIV ', {3, 4}, 'xyzw', 3, {3, 1}},		// a colour by a scalar
		{'ADD ', {3, 4}, 'xyzw', 4, {4, 4}},		// the larger count wins
		{'ADD ', {4, 3}, 'xxxx', 3, {3, 3}},		// a repeated component delivers one
		{'DP3 ', {4, 4}, 'xyzw', 1, {3, 3}},
		{'DP4 ', {2, 2}, 'xyzw', 1, {4, 4}},
		{'XPD ', {4, 4}, 'xyzw', 3, {3, 3}},
		{'POW ', {4, 4}, 'xyzw', 1, {1, 1}},
		{'NRM ', {4}, 'xyzw', 3, {3}},
		{'RCP ', {4}, 'xyzw', 1, {1}},
		{'FRC ', {2}, 'xyzw', 2, {2}},
		{'MAD ', {2, 3, 4}, 'xyzw', 4, {4, 4, 4}},
		{'LRP ', {3, 3, 1}, 'xyzw', 3, {3, 3, 3}}
	};

	typedef PlainProcess<'TSRC', 0> SourceProcess;
}

TEST(MathProcessesTest, ComponentCountsFollowTheDeliveredInputs)
{
	RegisterTestProcesses();
	const ShaderCompileState state{kShaderAmbient, kShaderVariantNoFog, true, nullptr, nullptr, nullptr};

	for (const MathCase& c : kMathCases)
	{
		ShaderGraph graph;
		GraphBuilder g(&graph);
		int math = g.Add(c.type);

		// Sized up front because the sources are given pointers to its elements, which growth
		// would invalidate.
		std::vector<ProcessData> sourceData(c.delivered.size());
		for (size_t port = 0; port < c.delivered.size(); port++)
		{
			int source = g.Add(new SourceProcess);
			// The count is set by hand, standing in for what the source's own GenerateProcessData
			// would report.
			sourceData[port].resultComponentCount = c.delivered[port];
			g.Get(source)->SetProcessData(&sourceData[port]);
			g.Link(source, math, (int32) port, (port == 0) ? c.swizzle0 : 'xyzw');
		}

		ProcessData data;
		g.Get(math)->GenerateProcessData(state, &data);
		EXPECT_TRUE(data.lateRegisterFlag) << c.type;
		EXPECT_EQ(data.resultComponentCount, c.result) << c.type;
		for (size_t port = 0; port < c.inputs.size(); port++)
		{
			EXPECT_EQ(data.inputComponentCount[port], c.inputs[port]) << c.type << " port " << port;
		}
	}
}
