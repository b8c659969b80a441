/*
 * Checks the basic shader processes: the constants, the editor's section, the input values and the
 * merges. Small helpers build a process, run one of its generators with an ambient, fogless
 * compile state and hand back the result name, signature or code snippets as plain values to
 * compare with literal text and words. Later tests put the processes into graphs, where they are
 * cloned for compiling, given new parameter values, edited through settings, and packed and read
 * back in both byte orders. A parameter slot runs through nearly all of this: -1 makes a constant
 * a literal written into the program, and 0 to 7 make it a parameter read at draw time.
 */
#include "TestProcesses.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Renderable.h"
#include "interface/SettingInterface.h"
#include "shaders/BasicProcesses.h"
#include "shaders/TextureProcesses.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::GraphLayout;
using KzTest::PackedStream;

namespace
{
	// Process::New, Replicate and the factory helpers below return heap objects. Holding them here
	// frees them even when a failed ASSERT leaves the test early.
	typedef std::unique_ptr<Process> ProcessPointer;
	typedef std::unique_ptr<Setting> SettingPointer;

	// gtest builds a new fixture for each test, so the registration in SetUp is repeated within
	// one run and has to tolerate being done again.
	class BasicProcessesTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				KzTest::RegisterTestProcesses();
			}
	};

	// The stage and fog variant stay fixed, so tests vary only the target language and whether
	// there is a ShaderData to collect parameter callbacks. The braces below fill the fields by
	// position and must follow the order of ShaderCompileState.
	ShaderCompileState State(bool arb, ShaderData *shaderData = nullptr)
	{
		return (ShaderCompileState{kShaderAmbient, kShaderVariantNoFog, arb, nullptr, nullptr, shaderData});
	}

	// Names the process's result as an operand of another process would read it. The ProcessData
	// is left as constructed, with no GenerateProcessData call before it, so the names checked
	// here can't depend on register assignment.
	std::string ResultName(const Process *process, bool arb, const OperandDescriptor& operand)
	{
		ProcessData data;
		char name[kMaxProcessResultNameSize];
		int32 length = process->GenerateResultName(State(arb), &data, &operand, name);
		// The returned length leaves out the terminator. Checking it here covers each name the
		// tests ask for.
		EXPECT_EQ(length, (int32) strlen(name));
		return (name);
	}

	// Signatures are taken with the ARB state throughout. The longest one expected in these tests
	// is a literal vector's six words: type, slot and four values, well inside the sixteen.
	std::vector<uint32> Signature(const Process *process)
	{
		uint32 words[16];
		int32 count = process->GenerateSignature(State(true), words);
		return (std::vector<uint32>(words, words + count));
	}

	// Signatures hold a float by its bit pattern, so 0.5F is expected as 0x3F000000. Copying the
	// bytes avoids reading a float through an integer pointer, which the language leaves
	// undefined.
	uint32 Bits(float value)
	{
		uint32 bits;
		memcpy(&bits, &value, 4);
		return (bits);
	}

	// Slot -1 gives a literal, 0 to 7 a parameter. The caller takes the new process, and either
	// wraps it in a ProcessPointer or adds it to a graph.
	ScalarProcess *Scalar(float value, int32 slot)
	{
		ScalarProcess *process = new ScalarProcess;
		process->SetScalarValue(value);
		process->SetParameterSlot(slot);
		return (process);
	}

	VectorProcess *Vector(const Vector4D& value, int32 slot)
	{
		VectorProcess *process = new VectorProcess;
		process->SetValue(value);
		process->SetParameterSlot(slot);
		return (process);
	}

	ColorProcess *Color(const ColorRGBA& color, int32 slot)
	{
		ColorProcess *process = new ColorProcess;
		process->SetColorValue(color);
		process->SetParameterSlot(slot);
		return (process);
	}

	// The generator fills an array of string pointers and returns how many it set; entries past
	// that count are uninitialised and are not read. The arb flag picks both the generator and the
	// matching state, so the two can't disagree.
	std::vector<std::string> Snippets(const Process *process, bool arb)
	{
		const char *code[kMaxProcessSnippetCount];
		int32 count = (arb) ? process->GenerateArbCode(State(true), code) : process->GenerateGlslCode(State(false), code);
		return (std::vector<std::string>(code, code + count));
	}

	// gtest's ASSERT macros need a function returning void, so the kind is checked with EXPECT
	// before the cast. The pointer returned is borrowed and lasts only as long as the setting
	// passed in.
	template <class settingType> const settingType *As(const SettingPointer& setting, Type settingKind)
	{
		EXPECT_EQ(setting->GetSettingType(), settingKind);
		return (static_cast<const settingType *>(setting.get()));
	}
}

TEST_F(BasicProcessesTest, StandardTypesAreRegisteredByFamily)
{
	struct RegistrationCase
	{
		Type		type;
		Type		category;
		Type		baseType;
		int32		portCount;
	};

	// A base type of 0 is expected of the processes that are neither constants nor texture maps,
	// and a category of 0 of the section alone. The port count of a merge equals the number in its
	// type.
	const RegistrationCase cases[] =
	{
		{'SECT', 0, 0, 0},
		{'SCLR', 'BASC', kProcessBaseConstant, 0}, {'VCTR', 'BASC', kProcessBaseConstant, 0}, {'COLR', 'BASC', kProcessBaseConstant, 0},
		{'TEXM', 'BASC', kProcessBaseTextureMap, 1}, {'NRMM', 'BASC', kProcessBaseTextureMap, 1},
		{'MRG2', 'BASC', 0, 2}, {'MRG3', 'BASC', 0, 3}, {'MRG4', 'BASC', 0, 4},
		{'VCOL', 'TERP', 0, 0}
	};

	for (const RegistrationCase& c : cases)
	{
		const ProcessRegistration *registration = Registrable<Process, ProcessRegistration>::FindRegistration(c.type);
		// This has to stop the test, because the next lines read through the pointer.
		ASSERT_NE(registration, nullptr) << c.type;
		EXPECT_EQ(registration->GetProcessCategory(), c.category) << c.type;
		EXPECT_TRUE(registration->Available(0)) << c.type;
		EXPECT_TRUE(registration->Available(1)) << c.type;

		ProcessPointer process(Process::New(c.type));
		ASSERT_NE(process, nullptr) << c.type;
		EXPECT_EQ(process->GetProcessType(), c.type);
		EXPECT_EQ(process->GetBaseProcessType(), c.baseType) << c.type;
		EXPECT_EQ(process->GetPortCount(), c.portCount) << c.type;
		for (int32 port = 0; port < c.portCount; port++)
		{
			EXPECT_EQ(process->GetPortFlags(port), 0U) << "every input is required";
		}
	}

	// The section is the one type without a display name; the others are named from the interface's table.
	typedef Registrable<Process, ProcessRegistration> ProcessRegistrable;
	// The typedef keeps the comma between the template arguments out of the macro call, where the
	// preprocessor would take it as separating two macro arguments.
	EXPECT_STREQ(ProcessRegistrable::FindRegistration('SECT')->GetDisplayName(), "");
	EXPECT_STRNE(ProcessRegistrable::FindRegistration('SCLR')->GetDisplayName(), "");

	// The fragment position is built by the post-processing builder alone, never by type.
	EXPECT_EQ(Process::New('FPOS'), nullptr);

	// Registering again makes no second record and keeps the first in force.
	Process::RegisterStandardProcesses();
	// If the second registration had replaced or broken the first, creating by type would fail
	// here or give a process of another family.
	ProcessPointer scalar(Process::New('SCLR'));
	EXPECT_EQ(scalar->GetBaseProcessType(), (Type) kProcessBaseConstant);
}

TEST_F(BasicProcessesTest, ConstantsAreNamedAsLiteralsOrParameters)
{
	struct NameCase
	{
		const char			*label;
		ProcessPointer		process;
		bool				arb;
		// Filled below as the component count, the negate flag, the absolute flag and four
		// component indices, 0 for x up to 3 for w.
		OperandDescriptor	operand;
		const char			*expect;
	};

	// The components all differ, so a name that picks or orders them wrongly can't match by
	// chance.
	const Vector4D vector(1.0F, 2.0F, 3.0F, 4.0F);
	const ColorRGBA color(0.25F, 0.5F, 0.75F, 1.0F);

	// Literals fold the operand's modifiers into the number, absolute value first: -2.0 becomes
	// 2.0, then -2.0 again. Parameters keep them as operators around the name, since the value
	// isn't known yet. ARB names carry either one component or a four-letter swizzle, while GLSL
	// names carry exactly the components asked for, so indices {1, 0, 0, 0} with a count of 2 give
	// .yxxx in one and .yx in the other.
	NameCase cases[] =
	{
		{"scalar ARB", ProcessPointer(Scalar(0.5F, -1)), true, {1, false, false, {0, 0, 0, 0}}, "{0.5}.x"},
		{"scalar ARB negated", ProcessPointer(Scalar(0.5F, -1)), true, {1, true, false, {0, 0, 0, 0}}, "{-0.5}.x"},
		{"scalar ARB absolute then negated", ProcessPointer(Scalar(-2.0F, -1)), true, {4, true, true, {0, 1, 2, 3}}, "{-2.0}.x"},
		{"scalar GLSL", ProcessPointer(Scalar(0.5F, -1)), false, {1, false, false, {0, 0, 0, 0}}, "0.5"},
		{"scalar GLSL as a vector", ProcessPointer(Scalar(0.5F, -1)), false, {3, false, false, {0, 0, 0, 0}}, "float3(0.5)"},
		{"scalar GLSL absolute", ProcessPointer(Scalar(-0.5F, -1)), false, {1, false, true, {0, 0, 0, 0}}, "0.5"},
		{"vector one component ARB", ProcessPointer(Vector(vector, -1)), true, {4, false, false, {2, 2, 2, 2}}, "{3.0}.x"},
		{"vector one component GLSL", ProcessPointer(Vector(vector, -1)), false, {1, false, false, {2, 2, 2, 2}}, "3.0"},
		{"vector one component repeated GLSL", ProcessPointer(Vector(vector, -1)), false, {4, false, false, {2, 2, 2, 2}}, "float4(3.0)"},
		{"vector two components GLSL", ProcessPointer(Vector(vector, -1)), false, {2, false, false, {0, 1, 2, 3}}, "float2(1.0, 2.0)"},
		{"vector two components ARB", ProcessPointer(Vector(vector, -1)), true, {2, false, false, {0, 1, 2, 3}}, "{1.0, 2.0, 3.0, 4.0}"},
		{"vector reversed ARB negated", ProcessPointer(Vector(vector, -1)), true, {4, true, false, {3, 2, 1, 0}}, "{-4.0, -3.0, -2.0, -1.0}"},
		{"colour one component ARB", ProcessPointer(Color(color, -1)), true, {1, false, false, {1, 1, 1, 1}}, "{0.5, 0.5, 0.5, 0.5}.x"},
		{"colour one component GLSL", ProcessPointer(Color(color, -1)), false, {1, false, false, {1, 1, 1, 1}}, "0.5"},
		{"colour three components GLSL", ProcessPointer(Color(color, -1)), false, {3, false, false, {0, 1, 2, 3}}, "float3(0.25, 0.5, 0.75)"},
		{"colour repeated GLSL", ProcessPointer(Color(color, -1)), false, {2, false, false, {3, 3, 3, 3}}, "float2(1.0, 1.0)"},
		{"parameter ARB absolute negated", ProcessPointer(Scalar(0.5F, 2)), true, {1, true, true, {0, 0, 0, 0}}, "-|program.env[2].x|"},
		{"parameter GLSL whole", ProcessPointer(Color(color, 2)), false, {4, false, false, {0, 1, 2, 3}}, "program.constant2"},
		{"parameter ARB swizzled", ProcessPointer(Vector(vector, 7)), true, {2, false, false, {1, 0, 0, 0}}, "program.env[7].yxxx"},
		{"parameter GLSL swizzled", ProcessPointer(Vector(vector, 0)), false, {2, true, false, {1, 0, 0, 0}}, "-program.constant0.yx"}
	};

	for (const NameCase& c : cases)
	{
		EXPECT_EQ(ResultName(c.process.get(), c.arb, c.operand), c.expect) << c.label;
	}

	// Four numbers of the longest form fit a result name.
	ProcessPointer longest(Vector(Vector4D(-1.2345678e-20F, -1.2345678e-20F, -1.2345678e-20F, -3.0e20F), -1));
	std::string name = ResultName(longest.get(), false, {4, false, false, {3, 2, 1, 0}});
	// The comparison is strict because the terminator needs a place in the buffer too. The seven
	// characters checked next show that the name took the four-component constructor form.
	EXPECT_LT(name.size(), (size_t) kMaxProcessResultNameSize);
	EXPECT_EQ(name.substr(0, 7), "float4(");
}

TEST_F(BasicProcessesTest, LiteralValuesSignTheirProgramAndParametersDoNot)
{
	ProcessPointer half(Scalar(0.5F, -1));
	ProcessPointer quarter(Scalar(0.25F, -1));
	// A literal's value is part of the program text, so its bits belong in the signature, after
	// the type and the slot -1 as 0xFFFFFFFF. Otherwise 0.5 and 0.25 would be taken for the same
	// program.
	EXPECT_EQ(Signature(half.get()), std::vector<uint32>({'SCLR', 0xFFFFFFFF, Bits(0.5F)}));
	EXPECT_NE(Signature(half.get()), Signature(quarter.get()));

	// On the same slot both constants now sign as the type and 3, although their values still
	// differ: the program text names only the parameter, so one program serves both.
	static_cast<ScalarProcess *>(half.get())->SetParameterSlot(3);
	static_cast<ScalarProcess *>(quarter.get())->SetParameterSlot(3);
	EXPECT_EQ(Signature(half.get()), std::vector<uint32>({'SCLR', 3}));
	EXPECT_EQ(Signature(half.get()), Signature(quarter.get()));

	ProcessPointer vector(Vector(Vector4D(1.0F, 2.0F, 3.0F, 4.0F), -1));
	EXPECT_EQ(Signature(vector.get()), std::vector<uint32>({'VCTR', 0xFFFFFFFF, Bits(1.0F), Bits(2.0F), Bits(3.0F), Bits(4.0F)}));
	ProcessPointer color(Color(ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F), 5));
	EXPECT_EQ(Signature(color.get()), std::vector<uint32>({'COLR', 5}));
}

TEST_F(BasicProcessesTest, ParameterConstantsAddOneCallbackPerSlotAndKind)
{
	// Declared before the shader data, which is given its address, so that it is destroyed after
	// it.
	ShaderData *slot = nullptr;
	std::unique_ptr<ShaderData> shaderData(new ShaderData(&slot));

	ProcessPointer first(Scalar(0.5F, 2));
	ProcessPointer second(Scalar(0.75F, 2));
	ProcessPointer vector(Vector(Vector4D(1.0F, 2.0F, 3.0F, 4.0F), 2));
	ProcessPointer color(Color(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), 2));
	ProcessPointer literal(Scalar(1.0F, -1));
	ProcessPointer other(Scalar(1.0F, 3));

	struct DataCase
	{
		const Process	*process;
		int32			resultCount;
		int32			callbackCount;
	};

	// The callback counts are running totals, so the order of the rows matters. The second scalar
	// on slot 2 finds the first one's callback and the total stays 1. The vector adds its own, and
	// the colour on that slot shares it, leaving 2. The literal adds none, and the scalar on slot
	// 3 makes 3.
	const DataCase cases[] =
	{
		{first.get(), 1, 1}, {second.get(), 1, 1}, {vector.get(), 4, 2}, {color.get(), 4, 2}, {literal.get(), 1, 2}, {other.get(), 1, 3}
	};

	for (const DataCase& c : cases)
	{
		ProcessData data;
		c.process->GenerateProcessData(State(true, shaderData.get()), &data);
		EXPECT_EQ(data.resultComponentCount, c.resultCount) << c.process->GetProcessType();
		EXPECT_FALSE(data.lateRegisterFlag || data.earlyRegisterFlag) << "a constant never takes a register";
		EXPECT_EQ(shaderData->GetParameterCallbackCount(), c.callbackCount) << c.process->GetProcessType();
	}

	// The first constant on a slot supplies the value; the vector callback reads the vector's storage.
	EXPECT_EQ(shaderData->GetParameterCallback(0)->parameterCookie, static_cast<const ConstantProcess *>(first.get())->GetValuePointer());
	EXPECT_EQ(shaderData->GetParameterCallback(1)->parameterCookie, static_cast<const ConstantProcess *>(vector.get())->GetValuePointer());
	// Callbacks 0 and 2 both come from scalars, on slots 2 and 3, so it is the slot that makes
	// their procedures differ.
	EXPECT_NE(shaderData->GetParameterCallback(0)->parameterProc, shaderData->GetParameterCallback(2)->parameterProc);

	// Without shader data (as when only the text is wanted) nothing is added anywhere.
	ProcessData data;
	// The component count must still be filled in, since it doesn't depend on there being anywhere
	// to put a callback.
	first->GenerateProcessData(State(true), &data);
	EXPECT_EQ(data.resultComponentCount, 1);
}

TEST_F(BasicProcessesTest, ParameterValuesReachCompiledClones)
{
	ShaderAttribute attribute;
	ScalarProcess *ambientScalar = Scalar(0.5F, 1);
	VectorProcess *otherSlot = Vector(Vector4D(1.0F, 2.0F, 3.0F, 4.0F), 2);
	ScalarProcess *literal = Scalar(9.0F, -1);
	// On the same slot as the scalar but in the light graph, to show that one SetParameterValue
	// call reaches both graphs of the attribute.
	ColorProcess *lightColor = Color(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F), 1);
	attribute.GetAmbientGraph()->AddNode(ambientScalar);
	attribute.GetAmbientGraph()->AddNode(otherSlot);
	attribute.GetAmbientGraph()->AddNode(literal);
	// Added last, so the literal sits one before the end. Its clone is found from that position
	// further down.
	attribute.GetAmbientGraph()->AddNode(new KzTest::ValueProcess(3.0F));
	attribute.GetLightGraph()->AddNode(lightColor);

	// The compiler's copy reads the attribute's constants; a replica has values of its own.
	ShaderGraph compiled;
	ShaderAttribute::CloneShader(attribute.GetAmbientGraph(), &compiled, true);
	const ConstantProcess *clone = static_cast<const ConstantProcess *>(compiled.GetFirstNode());
	// Equal pointers mean that the clone holds no value of its own. The original therefore has to
	// outlive the compiled graph's use of it.
	EXPECT_EQ(clone->GetValuePointer(), ambientScalar->GetValuePointer());
	std::unique_ptr<ShaderAttribute> replica(static_cast<ShaderAttribute *>(attribute.Replicate()));
	const ConstantProcess *replicaScalar = static_cast<const ConstantProcess *>(replica->GetAmbientGraph()->GetFirstNode());
	EXPECT_NE(replicaScalar->GetValuePointer(), ambientScalar->GetValuePointer());

	// Each constant on slot 1 takes what it can hold: the scalar just the first component, 5.0,
	// and the colour all four. The vector on slot 2, the literal and the separate replica must
	// keep their values.
	attribute.SetParameterValue(1, Vector4D(5.0F, 6.0F, 7.0F, 8.0F));
	EXPECT_EQ(ambientScalar->GetScalarValue(), 5.0F);
	EXPECT_EQ(lightColor->GetColorValue(), ColorRGBA(5.0F, 6.0F, 7.0F, 8.0F));
	EXPECT_EQ(otherSlot->GetVectorValue(), Vector4D(1.0F, 2.0F, 3.0F, 4.0F));
	EXPECT_EQ(literal->GetScalarValue(), 9.0F);
	EXPECT_EQ(static_cast<const ScalarProcess *>(replicaScalar)->GetScalarValue(), 0.5F);

	float read;
	// The value pointer leads to the scalar's single float, so four bytes are read. They are the
	// original's storage, which is why the change arrives without cloning again.
	memcpy(&read, clone->GetValuePointer(), 4);
	EXPECT_EQ(read, 5.0F) << "the compiled clone sees the new value";

	// A compiled literal is named with the value it reads.
	ScalarProcess *literalClone = static_cast<ScalarProcess *>(compiled.GetLastNode()->Previous());
	// This changes the original after the clone was made. The clone's name must follow with 4.0
	// and not keep the 9.0 it was cloned with.
	literal->SetScalarValue(4.0F);
	EXPECT_EQ(ResultName(literalClone, true, {1, false, false, {0, 0, 0, 0}}), "{4.0}.x");
}

TEST_F(BasicProcessesTest, SettingsEditEachConstant)
{
	ProcessPointer scalar(Scalar(0.5F, 4));
	// The three settings are the comment, the slot menu and the value, in that order.
	ASSERT_EQ(scalar->GetSettingCount(), 3);
	SettingPointer slot(scalar->GetSetting(1));
	const MenuSetting *menu = As<MenuSetting>(slot, 'MENU');
	// A literal of several characters has type int in C++, so the cast lets both sides be compared
	// as a Type.
	EXPECT_EQ(menu->GetSettingIdentifier(), (Type) 'SLOT');
	// Menu item 0 stands for a literal, which moves each slot up by one: slot 4 is item 5, and
	// eight slots make nine items.
	EXPECT_EQ(menu->GetMenuSelection(), 5);
	const MenuSettingInterface *menuInterface = static_cast<const MenuSettingInterface *>(menu->GetSettingInterface());
	ASSERT_NE(menuInterface, nullptr);
	EXPECT_EQ(menuInterface->GetItemCount(), 9);
	for (int32 item = 0; item < 9; item++)
	{
		EXPECT_NE(menuInterface->GetItemTitle(item), nullptr) << item;
	}

	SettingPointer value(scalar->GetSetting(2));
	EXPECT_EQ(value->GetSettingIdentifier(), (Type) 'VALU');
	EXPECT_STREQ(As<TextSetting>(value, 'TEXT')->GetText(), "0.5");
	// An index just past the last setting gives null.
	EXPECT_EQ(scalar->GetSetting(3), nullptr);

	// Applying: item n is slot n - 1, and a selection outside the menu makes a literal.
	struct SlotCase
	{
		int32	selection;
		int32	expect;
	};

	// Selection 8 is the last slot, 7. Selection 9 would be slot 8 and -3 would be slot -4, both
	// outside the slots, so they fall back to -1.
	const SlotCase slotCases[] = {{0, -1}, {1, 0}, {8, 7}, {9, -1}, {-3, -1}};
	for (const SlotCase& c : slotCases)
	{
		MenuSetting applied('SLOT', c.selection, "", 9);
		scalar->SetSetting(&applied);
		EXPECT_EQ(static_cast<ScalarProcess *>(scalar.get())->GetParameterSlot(), c.expect) << c.selection;
	}

	TextSetting text('VALU', "-2.25", "", 15);
	scalar->SetSetting(&text);
	EXPECT_EQ(static_cast<ScalarProcess *>(scalar.get())->GetScalarValue(), -2.25F);

	// The vector's four components, in order.
	ProcessPointer vector(Vector(Vector4D(1.0F, 2.0F, 3.0F, 4.0F), -1));
	// The comment and the slot come first here too, so the four components start at index 2.
	ASSERT_EQ(vector->GetSettingCount(), 6);
	const Type identifiers[4] = {'XXXX', 'YYYY', 'ZZZZ', 'WWWW'};
	const char *const texts[4] = {"1.0", "2.0", "3.0", "4.0"};
	// Each component is read before it is changed, after the ones before it already were. Reading
	// "2.0" for y once x is 8 shows that applying one component leaves the others alone.
	for (int32 a = 0; a < 4; a++)
	{
		SettingPointer component(vector->GetSetting(2 + a));
		EXPECT_EQ(component->GetSettingIdentifier(), identifiers[a]);
		EXPECT_STREQ(As<TextSetting>(component, 'TEXT')->GetText(), texts[a]);

		TextSetting applied(identifiers[a], "", "", 15);
		// z alone gets a different text, so a value stored in the wrong component shows. The bare
		// "8" also checks that a number without a decimal point is accepted.
		applied.SetText((a == 2) ? "-0.5" : "8");
		vector->SetSetting(&applied);
	}

	EXPECT_EQ(static_cast<VectorProcess *>(vector.get())->GetVectorValue(), Vector4D(8.0F, 8.0F, -0.5F, 8.0F));

	// The colour constant's picker edits alpha (flags 1); the section's does not.
	ProcessPointer color(Color(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F), -1));
	ASSERT_EQ(color->GetSettingCount(), 3);
	SettingPointer colorSetting(color->GetSetting(2));
	EXPECT_EQ(colorSetting->GetSettingIdentifier(), (Type) 'COLR');
	EXPECT_EQ(static_cast<const ColorSettingInterface *>(colorSetting->GetSettingInterface())->GetPickerFlags(), 1U);
	// The colour constant and the section use the same setting identifier, so this one object is
	// applied to both.
	ColorSetting appliedColor('COLR', ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F), "", "");
	color->SetSetting(&appliedColor);
	EXPECT_EQ(static_cast<ColorProcess *>(color.get())->GetColorValue(), ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F));

	SectionProcess section;
	// A section has no slot, so its colour follows the comment directly.
	ASSERT_EQ(section.GetSettingCount(), 2);
	SettingPointer sectionColor(section.GetSetting(1));
	// 0.96875 is 31/32, which a float holds exactly.
	EXPECT_EQ(As<ColorSetting>(sectionColor, 'COLR')->GetColor(), ColorRGBA(0.96875F, 0.96875F, 0.96875F, 1.0F));
	EXPECT_EQ(static_cast<const ColorSettingInterface *>(sectionColor->GetSettingInterface())->GetPickerFlags(), 0U);
	section.SetSetting(&appliedColor);
	EXPECT_EQ(section.GetSectionColor(), ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F));

	// The comment stays the first setting of every kind.
	TextSetting comment('CMNT', "note", "", 255);
	color->SetSetting(&comment);
	EXPECT_STREQ(color->GetProcessComment(), "note");
}

TEST_F(BasicProcessesTest, InputValuesAreNamedByTheProgram)
{
	// Both are built directly, because the fragment position can't be created by type.
	VertexColorProcess color;
	FragmentPositionProcess position;

	ProcessData data;
	color.GenerateProcessData(State(true), &data);
	EXPECT_EQ(data.resultComponentCount, 4);
	EXPECT_FALSE(data.lateRegisterFlag || data.earlyRegisterFlag) << "the value is an input register";
	// An input value needs no code of its own: the processes that read it use its built-in name as
	// the operand, as the names below show.
	EXPECT_TRUE(Snippets(&color, true).empty());
	EXPECT_TRUE(Snippets(&position, false).empty());

	// All four components in order need no suffix. Asking for fewer adds one, and the sign or
	// absolute bars go around the finished name, suffix included.
	EXPECT_EQ(ResultName(&color, true, {4, false, false, {0, 1, 2, 3}}), "fragment.color");
	EXPECT_EQ(ResultName(&color, false, {3, true, false, {0, 1, 2, 3}}), "-gl_Color.xyz");
	EXPECT_EQ(ResultName(&position, true, {1, false, true, {3, 3, 3, 3}}), "|fragment.position.w|");
	EXPECT_EQ(ResultName(&position, false, {2, false, false, {0, 1, 2, 3}}), "gl_FragCoord.xy");
}

TEST_F(BasicProcessesTest, MergesTakeOneComponentOfEachInput)
{
	struct MergeCase
	{
		Type			type;
		const char		*arb;
		const char		*glsl;
	};

	// In the templates # is the result and %n the input at port n. Port n supplies component n of
	// the result and is read at that same component, so port 1 appears as %1.y and not %1.x.
	const MergeCase cases[] =
	{
		{'MRG2', "MOV\t\t#.x, %0.x;\nMOV\t\t#.y, %1.y;\n", "#.x = %0.x;\n#.y = %1.y;\n"},
		{'MRG3', "MOV\t\t#.x, %0.x;\nMOV\t\t#.y, %1.y;\nMOV\t\t#.z, %2.z;\n", "#.x = %0.x;\n#.y = %1.y;\n#.z = %2.z;\n"},
		{'MRG4', "MOV\t\t#.x, %0.x;\nMOV\t\t#.y, %1.y;\nMOV\t\t#.z, %2.z;\nMOV\t\t#.w, %3.w;\n", "#.x = %0.x;\n#.y = %1.y;\n#.z = %2.z;\n#.w = %3.w;\n"}
	};

	const char *const names[4] = {"x", "y", "z", "w"};
	for (const MergeCase& c : cases)
	{
		ProcessPointer merge(Process::New(c.type));
		int32 count = merge->GetPortCount();
		for (int32 port = 0; port < count; port++)
		{
			EXPECT_STREQ(merge->GetPortName(port), names[port]);
		}

		// The port count is the first index out of range, and it has no name.
		EXPECT_EQ(merge->GetPortName(count), nullptr);

		// An early register: the result is written while the inputs are still read.
		ProcessData data;
		merge->GenerateProcessData(State(true), &data);
		EXPECT_TRUE(data.earlyRegisterFlag) << c.type;
		EXPECT_FALSE(data.lateRegisterFlag);
		EXPECT_EQ(data.inPlacePortLimit, 0);
		EXPECT_EQ(data.resultComponentCount, count);
		// The loop goes on to the fourth port for the smaller merges too, where unused ports must
		// stay at 0: MRG2 expects 1, 1, 0, 0.
		for (int32 port = 0; port < 4; port++)
		{
			EXPECT_EQ(data.inputComponentCount[port], (port < count) ? 1 : 0);
		}

		// All the assignments come in one snippet, not one snippet for each line.
		EXPECT_EQ(Snippets(merge.get(), true), std::vector<std::string>({c.arb}));
		EXPECT_EQ(Snippets(merge.get(), false), std::vector<std::string>({c.glsl}));
	}
}

TEST_F(BasicProcessesTest, ProcessesReadBackFromAGraphInBothByteOrders)
{
	GraphLayout layout;
	// Each lambda writes the bytes that follow the part common to all processes. A constant is its
	// slot word and then its floats, with 0xFFFFFFFF for a literal. A section is a list of chunks
	// with their sizes in bytes, 8 for two floats and 16 for four, closed by a terminator.
	layout.processes =
	{
		{'SECT', 0.0F, 1, 2, "box", [](PackedStream& s) { s.Chunk('SIZE', 8).Float(100.0F).Float(50.0F).Chunk('COLR', 16).Float(0.5F).Float(0.25F).Float(0.125F).Float(1.0F).Terminator(); }},
		{'SCLR', 0.0F, 3, 4, "", [](PackedStream& s) { s.Word(3).Float(0.5F); }},
		{'VCTR', 0.0F, 5, 6, "", [](PackedStream& s) { s.Word(0xFFFFFFFF).Float(1.0F).Float(2.0F).Float(3.0F).Float(4.0F); }},
		{'COLR', 0.0F, 7, 8, "", [](PackedStream& s) { s.Word(7).Float(0.1F).Float(0.2F).Float(0.3F).Float(0.4F); }},
		{'VCOL', 0.0F, 9, 10, ""},
		{'MRG4', 0.0F, 11, 12, "merge"}
	};

	// Processes 1 to 4, the three constants and the vertex colour, feed ports 0 to 3 of process 5,
	// the merge. The section at index 0 takes no part in any route.
	layout.routes = {{1, 5, 0, false, 'xyzw'}, {2, 5, 1, true, 'zzzz'}, {3, 5, 2, false, 'xyzw'}, {4, 5, 3, false, 'wzyx'}};

	// What the processes write is the hand-made layout.
	ShaderGraph built;
	KzTest::BuildGraph(layout, &built);
	// The values set from here on repeat by hand what the lambdas above write as bytes. A change
	// to one side needs the same change on the other, or the byte comparison fails.
	SectionProcess *section = static_cast<SectionProcess *>(built.GetFirstNode());
	section->SetSectionSize(100.0F, 50.0F);
	section->SetSectionColor(ColorRGBA(0.5F, 0.25F, 0.125F, 1.0F));
	static_cast<ScalarProcess *>(section->Next())->SetValue(Vector4D(0.5F, 0.0F, 0.0F, 0.0F));
	static_cast<ScalarProcess *>(section->Next())->SetParameterSlot(3);
	// No slot is set on the vector: it starts as a literal, which is what the 0xFFFFFFFF in the
	// layout expects.
	static_cast<VectorProcess *>(section->Next()->Next())->SetValue(Vector4D(1.0F, 2.0F, 3.0F, 4.0F));
	ColorProcess *builtColor = static_cast<ColorProcess *>(section->Next()->Next()->Next());
	builtColor->SetColorValue(ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F));
	builtColor->SetParameterSlot(7);

	// A packer without a buffer only measures. The same graph is then packed again, with the same
	// flags, into a buffer of exactly that size.
	Packer measure;
	ShaderAttribute::PackGraph(&built, measure, kPackEditor);
	std::vector<uint8> bytes(measure.GetSize());
	Packer packer(bytes.data(), (uint32) bytes.size());
	ShaderAttribute::PackGraph(&built, packer, kPackEditor);
	EXPECT_EQ(bytes, KzTest::GraphStream(layout, false, true).bytes);

	for (bool foreign : {false, true})
	{
		ShaderGraph graph;
		// The last argument goes together with the unpacking flags: true with kPackEditor here,
		// false with 0 in the next test.
		PackedStream stream = KzTest::GraphStream(layout, foreign, true);
		Unpacker data = stream.Read();
		ASSERT_EQ(ShaderAttribute::UnpackGraph(&graph, data, kPackEditor), kEngineOkay) << foreign;
		// Nothing may be left over. A process that read too little would shift everything read
		// after it.
		EXPECT_EQ(data.GetRemainingSize(), 0U);
		EXPECT_EQ(KzTest::ToString(KzTest::DescribeGraph(&graph)), KzTest::ToString(layout));

		const SectionProcess *readSection = static_cast<const SectionProcess *>(graph.GetFirstNode());
		EXPECT_EQ(readSection->GetSectionWidth(), 100.0F);
		EXPECT_EQ(readSection->GetSectionHeight(), 50.0F);
		EXPECT_EQ(readSection->GetSectionColor(), ColorRGBA(0.5F, 0.25F, 0.125F, 1.0F));

		const ScalarProcess *scalar = static_cast<const ScalarProcess *>(readSection->Next());
		EXPECT_EQ(scalar->GetParameterSlot(), 3);
		EXPECT_EQ(scalar->GetScalarValue(), 0.5F);

		const VectorProcess *vector = static_cast<const VectorProcess *>(scalar->Next());
		EXPECT_EQ(vector->GetParameterSlot(), -1);
		EXPECT_EQ(vector->GetVectorValue(), Vector4D(1.0F, 2.0F, 3.0F, 4.0F));

		const ColorProcess *color = static_cast<const ColorProcess *>(vector->Next());
		EXPECT_EQ(color->GetParameterSlot(), 7);
		// 0.1F and its neighbours are not exact decimals, but the same bits are written and read
		// back, so exact equality holds.
		EXPECT_EQ(color->GetColorValue(), ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F));
	}
}

TEST_F(BasicProcessesTest, PackedConstantsOutsideTheSlotsBecomeLiterals)
{
	// These values bracket the valid range from both sides: 8 is one past the last slot,
	// 0x7FFFFFFF the largest signed value, 0xFFFFFFFE is -2 and 0x80000000 the smallest signed
	// value. A check of only the upper or only the lower bound would let some through.
	for (uint32 slot : {8U, 0x7FFFFFFFU, 0xFFFFFFFEU, 0x80000000U})
	{
		GraphLayout layout;
		layout.processes = {{'SCLR', 0.0F, 0, 0, "", [slot](PackedStream& s) { s.Word(slot).Float(2.0F); }}};
		ShaderGraph graph;
		PackedStream stream = KzTest::GraphStream(layout, true, false);
		Unpacker data = stream.Read();
		ASSERT_EQ(ShaderAttribute::UnpackGraph(&graph, data, 0), kEngineOkay);
		const ScalarProcess *scalar = static_cast<const ScalarProcess *>(graph.GetFirstNode());
		EXPECT_EQ(scalar->GetParameterSlot(), -1) << slot;
		// The value after a rejected slot is still read and kept, so only the link to a parameter
		// is lost.
		EXPECT_EQ(scalar->GetScalarValue(), 2.0F);
	}

	// A constant cut short fails the graph.
	GraphLayout cut;
	// A vector needs four floats after its slot word, and this stream ends after two.
	cut.processes = {{'VCTR', 0.0F, 0, 0, "", [](PackedStream& s) { s.Word(1).Float(2.0F).Float(3.0F); }}};
	ShaderGraph graph;
	PackedStream stream = KzTest::GraphStream(cut, false, false);
	Unpacker data = stream.Read();
	EXPECT_NE(ShaderAttribute::UnpackGraph(&graph, data, 0), kEngineOkay);
	// The failed read leaves no half-read process behind in the graph.
	EXPECT_EQ(graph.GetNodeCount(), 0);
}

TEST_F(BasicProcessesTest, SectionsCarryOnlyEditingData)
{
	SectionProcess section;
	section.SetSectionSize(3.0F, 4.0F);
	section.SetSectionColor(ColorRGBA(0.0F, 1.0F, 0.0F, 0.5F));
	EXPECT_EQ(section.GetPortCount(), 0);
	EXPECT_TRUE(Snippets(&section, true).empty());

	// The replica must carry the size and colour as well, though they have no effect on generated
	// code.
	ProcessPointer replica(section.Replicate());
	const SectionProcess *copy = static_cast<const SectionProcess *>(replica.get());
	EXPECT_EQ(copy->GetSectionWidth(), 3.0F);
	EXPECT_EQ(copy->GetSectionHeight(), 4.0F);
	EXPECT_EQ(copy->GetSectionColor(), ColorRGBA(0.0F, 1.0F, 0.0F, 0.5F));

	// Chunks come in any order, and unknown ones are skipped.
	PackedStream stream;
	// The first terminator, right after the type, closes an empty list, and the section's own
	// chunks follow. The colour comes before the size, and the unknown chunk in front can be
	// passed over by its stated size of 4 bytes.
	stream.Word('SECT').Terminator().Chunk('XTRA', 4).Word(1).Chunk('COLR', 16).Float(1.0F).Float(0.0F).Float(0.0F).Float(1.0F).Chunk('SIZE', 8).Float(7.0F).Float(8.0F).Terminator();
	Unpacker data = stream.Read();
	std::unique_ptr<Process> read = KzTest::ConstructAndUnpack<Process>(data);
	ASSERT_NE(read, nullptr);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	const SectionProcess *readSection = static_cast<const SectionProcess *>(read.get());
	// The size was the last chunk, so reading 7.0 shows that the unknown chunk was skipped by the
	// right amount and that the order of chunks didn't matter.
	EXPECT_EQ(readSection->GetSectionWidth(), 7.0F);
	EXPECT_EQ(readSection->GetSectionColor(), ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));
}
