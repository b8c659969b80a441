#include "TestProcesses.h"
#include "graphics/GraphicsMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Kz;

namespace
{
	class ProcessTest : public testing::Test
	{
		protected:

			ShaderGraph		graph;
			Process			*first;
			Process			*second;
			Process			*mix;

			void SetUp(void) override
			{
				KzTest::RegisterTestProcesses();
				first = new KzTest::ValueProcess(1.0F);
				second = new KzTest::ValueProcess(2.0F);
				mix = Process::New('TMIX');
				ASSERT_NE(mix, nullptr);
				graph.AddNode(first);
				graph.AddNode(second);
				graph.AddNode(mix);
			}

			static ShaderCompileState State(bool arb)
			{
				return (ShaderCompileState{kShaderAmbient, kShaderVariantNoFog, arb, nullptr, nullptr, nullptr});
			}
	};

	std::string SettingText(const Configurable *configurable, int32 index)
	{
		std::unique_ptr<Setting> setting(configurable->GetSetting(index));
		return (static_cast<const TextSetting *>(setting.get())->GetText());
	}

	void ApplyText(Configurable *configurable, Type identifier, const char *text)
	{
		TextSetting setting(identifier, "", "", 255);
		setting.SetText(text);
		configurable->SetSetting(&setting);
	}
}

TEST_F(ProcessTest, SignatureNamesSourcesAndOnlyModifiedRoutes)
{
	struct SignatureCase
	{
		uint32		swizzle;
		bool		negate;
		bool		modifierWord;
	};

	// Only xyzw without negation leaves the modifier word out; the port sits above the low 16 bits.
	const SignatureCase cases[] = {{'xyzw', false, false}, {'xxxx', false, true}, {'xyzw', true, true}, {'wzyx', false, true}};
	for (const SignatureCase& c : cases)
	{
		Route *plain = new Route(first, mix, 0);
		Route *modified = new Route(second, mix, 2);
		modified->SetRouteSwizzle(c.swizzle);
		modified->SetRouteNegation(c.negate);
		first->SetEmissionIndex(4);
		second->SetEmissionIndex(7);

		uint32 signature[16];
		int32 count = mix->GenerateSignature(State(true), signature);

		std::vector<uint32> expect = {'TMIX', 4, (2U << 24) | 7};
		if (c.modifierWord)
		{
			expect.push_back((2U << 16) | ((uint32) c.negate << 8) | modified->GetSwizzleBits());
		}

		EXPECT_EQ(std::vector<uint32>(signature, signature + count), expect);
		delete plain;
		delete modified;
	}

	Route route(first, mix, 0);
	route.SetRouteSwizzle('xyzw');
	EXPECT_EQ(route.GetSwizzleBits(), 0x1BU);
	route.SetRouteSwizzle('wzyx');
	EXPECT_EQ(route.GetSwizzleBits(), 0xE4U);
}

TEST_F(ProcessTest, RouteRewritesTheOperandItDelivers)
{
	ProcessData data;
	data.resultComponentCount = 3;
	first->SetProcessData(&data);

	Route route(first, mix, 0);
	EXPECT_EQ(route.GetComponentCount(), 3);

	// Components past the start's result clamp to its last one; a repeated letter delivers one component.
	route.SetRouteSwizzle('wzyx');
	OperandDescriptor operand = {4, false, false, {0, 1, 2, 3}};
	route.GenerateOperand(&operand);
	EXPECT_EQ(std::vector<int32>(operand.componentIndex, operand.componentIndex + 4), std::vector<int32>({2, 2, 1, 0}));

	route.SetRouteSwizzle('xxxx');
	EXPECT_EQ(route.GetComponentCount(), 1);

	struct NegateCase
	{
		bool	routeNegate;
		bool	operandNegate;
		bool	absolute;
		bool	expect;
	};

	const NegateCase cases[] = {{true, false, false, true}, {true, true, false, false}, {false, true, false, true}, {true, false, true, false}};
	for (const NegateCase& c : cases)
	{
		route.SetRouteNegation(c.routeNegate);
		OperandDescriptor negated = {1, c.operandNegate, c.absolute, {1, 1, 1, 1}};
		route.GenerateOperand(&negated);
		EXPECT_EQ(negated.negateFlag, c.expect) << c.routeNegate << c.operandNegate << c.absolute;
		EXPECT_EQ(negated.componentIndex[0], 0) << "route xxxx reads x";
	}
}

TEST_F(ProcessTest, ResultNamesFollowTheProgramLanguage)
{
	struct NameCase
	{
		bool				arb;
		OperandDescriptor	operand;
		const char			*expect;
	};

	const NameCase cases[] =
	{
		{true, {1, false, false, {2, 0, 0, 0}}, "r12.z"},
		{true, {2, false, false, {0, 1, 0, 0}}, "r12"},
		{false, {2, false, false, {0, 1, 0, 0}}, "r12.xy"},
		{true, {2, false, false, {1, 0, 0, 0}}, "r12.yxxx"},
		{false, {2, false, false, {1, 0, 0, 0}}, "r12.yx"},
		{true, {3, false, false, {0, 1, 2, 0}}, "r12"},
		{false, {3, false, false, {0, 1, 2, 0}}, "r12.xyz"},
		{true, {3, false, false, {2, 1, 0, 0}}, "r12.zyxx"},
		{false, {3, false, false, {2, 1, 0, 0}}, "r12.zyx"},
		{false, {4, false, false, {0, 1, 2, 3}}, "r12"},
		{true, {4, false, false, {3, 2, 1, 0}}, "r12.wzyx"},
		{false, {4, false, false, {1, 1, 1, 1}}, "r12.yyyy"},
		{false, {3, false, false, {0, 0, 0, 0}}, "r12.xxx"},
		{true, {3, false, false, {3, 3, 3, 0}}, "r12.w"},
		{true, {4, true, false, {0, 1, 2, 3}}, "-r12"},
		{false, {1, true, true, {0, 0, 0, 0}}, "-|r12.x|"}
	};

	ProcessData data;
	data.resultRegister = 12;
	for (const NameCase& c : cases)
	{
		char name[kMaxProcessResultNameSize];
		int32 length = first->GenerateResultName(State(c.arb), &data, &c.operand, name);
		EXPECT_STREQ(name, c.expect);
		EXPECT_EQ(length, (int32) strlen(c.expect));
	}

	char name[kMaxProcessResultNameSize];
	data.resultRegister = 3;
	EXPECT_EQ(first->GenerateResultName(State(true), &data, nullptr, name), 2);
	EXPECT_STREQ(name, "r3");
}

TEST_F(ProcessTest, SwizzleSettingTakesOnlySwizzleLetters)
{
	struct SwizzleCase
	{
		const char	*text;
		uint32		expect;
		const char	*shown;
	};

	// A refused text leaves the route's 'wzyx' in place.
	const SwizzleCase cases[] =
	{
		{"", 'xyzw', "xyzw"}, {"x", 'xxxx', "x"}, {"XY", 'xyyy', "xyyy"}, {"xyz", 'xyzz', "xyzz"},
		{"RgBa", 'rgba', "rgba"}, {"stpq", 'stpq', "stpq"}, {"xk", 'wzyx', "wzyx"}, {"xyzwx", 'wzyx', "wzyx"}, {"x1", 'wzyx', "wzyx"}
	};

	Route route(first, mix, 0);
	for (const SwizzleCase& c : cases)
	{
		route.SetRouteSwizzle('wzyx');
		ApplyText(&route, 'SWIZ', c.text);
		EXPECT_EQ(route.GetRouteSwizzle(), c.expect) << c.text;
		EXPECT_EQ(SettingText(&route, 1), c.shown) << c.text;
	}

	EXPECT_FALSE(route.SetRouteSwizzle('xy z'));
	EXPECT_TRUE(route.SetRouteSwizzle('XYZW'));
	EXPECT_EQ(route.GetRouteSwizzle(), (uint32) 'xyzw');

	BooleanSetting negate('NEGA', true, "");
	route.SetSetting(&negate);
	EXPECT_TRUE(route.GetRouteNegation());
	std::unique_ptr<Setting> shown(route.GetSetting(0));
	EXPECT_TRUE(static_cast<const BooleanSetting *>(shown.get())->GetBooleanValue());
	EXPECT_EQ(route.GetSetting(2), nullptr);
}

TEST_F(ProcessTest, CommentSettingKeepsAtMost255Characters)
{
	ApplyText(mix, 'CMNT', "mixes the two constants");
	EXPECT_STREQ(mix->GetProcessComment(), "mixes the two constants");
	EXPECT_EQ(SettingText(mix, 0), "mixes the two constants");
	EXPECT_EQ(mix->GetSettingCount(), 1);

	std::string longComment(300, 'c');
	mix->SetProcessComment(longComment.c_str());
	EXPECT_EQ(std::string(mix->GetProcessComment()), longComment.substr(0, 255));
	mix->SetProcessComment(nullptr);
	EXPECT_STREQ(mix->GetProcessComment(), "");
}

TEST_F(ProcessTest, RegistrationsBuildProcessesByType)
{
	std::unique_ptr<Process> value(Process::New('TVAL'));
	ASSERT_NE(value, nullptr);
	EXPECT_EQ(value->GetProcessType(), (Type) 'TVAL');
	EXPECT_EQ(value->GetBaseProcessType(), 0U);

	// Built by the compiler alone, or not at all.
	EXPECT_EQ(Process::New('FIRE'), nullptr);
	EXPECT_EQ(Process::New('ZZZZ'), nullptr);

	// A second registration of a type stays out of the map: the first remains in force.
	{
		ProcessReg<KzTest::MixProcess> duplicate('TVAL', "Other", 'MATH');
		std::unique_ptr<Process> again(Process::New('TVAL'));
		EXPECT_EQ(again->GetProcessType(), (Type) 'TVAL');
		EXPECT_EQ(again->GetPortCount(), 0);
	}

	const ProcessRegistration *registration = Registrable<Process, ProcessRegistration>::FindRegistration('TVAL');
	ASSERT_NE(registration, nullptr);
	EXPECT_STREQ(registration->GetDisplayName(), "Value");
	EXPECT_EQ(registration->GetProcessCategory(), (Type) 'BASC');
}

TEST_F(ProcessTest, AvailabilityDependsOnTheGraphKind)
{
	struct AvailabilityCase
	{
		ProcessAvailability		availability;
		bool					expect[3];		// graph kinds 0, 1, 2
	};

	const AvailabilityCase cases[] =
	{
		{kProcessAvailableAlways, {true, true, true}},
		{kProcessAvailableNever, {false, false, false}},
		{kProcessAvailableNotAmbient, {false, true, true}},
		{kProcessAvailableLight, {false, true, false}}
	};

	for (const AvailabilityCase& c : cases)
	{
		ProcessReg<KzTest::MixProcess> registration('AVLB', "", 0, c.availability);
		for (int32 kind = 0; kind < 3; kind++)
		{
			EXPECT_EQ(registration.Available(kind), c.expect[kind]) << c.availability << " kind " << kind;
		}
	}
}

TEST_F(ProcessTest, ProcessesTakeTheirRoutesWithThem)
{
	Process *output = Process::New('TOUT');
	graph.AddNode(output);
	Route *intoMix = new Route(first, mix, 1);
	new Route(second, mix, 0);
	new Route(mix, output, 0);

	EXPECT_EQ(mix->FindIncomingRoute(1), intoMix);
	EXPECT_EQ(mix->FindIncomingRoute(2), nullptr);

	// Detached, the process leaves the graph with its routes; deleted, it deletes them.
	mix->Detach();
	EXPECT_EQ(graph.GetNodeCount(), 3);
	EXPECT_NE(output->GetFirstIncomingEdge(), nullptr);

	Process *replica = mix->Replicate();
	EXPECT_EQ(replica->GetProcessType(), (Type) 'TMIX');
	EXPECT_EQ(replica->GetFirstIncomingEdge(), nullptr);
	delete replica;

	delete mix;
	EXPECT_EQ(first->GetFirstOutgoingEdge(), nullptr);
	EXPECT_EQ(second->GetFirstOutgoingEdge(), nullptr);
	EXPECT_EQ(output->GetFirstIncomingEdge(), nullptr);
}

TEST_F(ProcessTest, WorkingListIsApartFromTheGraph)
{
	List<Process> workList;
	workList.Append(mix);
	workList.Append(first);

	EXPECT_EQ(mix->GetWorkList(), &workList);
	EXPECT_EQ(mix->GetNextWorkProcess(), first);
	EXPECT_EQ(first->Next(), second) << "the graph order stays";
	EXPECT_EQ(graph.GetNodeCount(), 3);

	workList.RemoveAll();
	EXPECT_EQ(graph.GetNodeCount(), 3);
}
