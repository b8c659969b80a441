/*
 * Checks script methods and the fibers that join them, mostly by comparing packed bytes, states
 * and looked-up objects with literal expectations. The fixture registers the standard method types
 * before each test, since building a method by type depends on that registration. Packing tests
 * write a method to bytes, read it back through ReadMethod and compare both the fields and a
 * second packing. The value and target tests run methods against a local ScriptState, whose value
 * map carries named inputs and outputs and whose controller and nodes decide what a selector
 * resolves to.
 */
#include "ScriptKinds.h"

#include "support/PackedStream.h"
#include "world/Connector.h"
#include "world/NodeTree.h"

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	// Shows which node a selector names.
	class TargetProbe : public Method
	{
		public:

			using Method::GetTargetNode;
	};

	// Builds the method the stream's leading type asks for, then fills it from the chunks that
	// follow. Returns null, with nothing unpacked, when no type matches, so a caller has to expect
	// an empty pointer.
	std::unique_ptr<Method> ReadMethod(Unpacker& data, uint32 unpackFlags = 0)
	{
		std::unique_ptr<Method> method(Method::Construct(data, unpackFlags));
		if (method)
		{
			// Construct only looks at the type word and leaves it in the stream; without this skip
			// Unpack would take it for the first chunk header.
			data.Skip(4);
			method->Unpack(data, unpackFlags);
		}

		return (method);
	}

	class MethodTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				// Runs before each test in the same process, so the count of 31 below also relies
				// on repeated calls adding no second entry for a type.
				Method::RegisterStandardMethods();
			}
	};
}

TEST_F(MethodTest, EngineRegistersItsTypesOnceWithTheirFlagsAndGroups)
{
	struct RegistrationCase
	{
		Type		type;
		uint32		flags;
		Type		group;
	};

	const RegistrationCase kCases[] =
	{
		{0, 1, 'BASC'}, {'SECT', 1, 'BASC'}, {'EXPR', 5, 'BASC'}, {'FUNC', 0, 'BASC'}, {'SETT', 0, 'BASC'}, {'ACVT', 0, 'BASC'},
		{'GVAR', 6, 'BASC'}, {'DLAY', 1, 'BASC'}, {'WAKE', 0, 'STND'}, {'SLEP', 0, 'STND'}, {'GWAK', 2, 'STND'},
		{'ENAB', 0, 'STND'}, {'DSAB', 0, 'STND'}, {'GENA', 2, 'STND'}, {'DELT', 0, 'STND'}, {'EINT', 0, 'STND'},
		{'DINT', 0, 'STND'}, {'GINT', 2, 'STND'}, {'RNDI', 5, 'STND'}, {'RNDF', 5, 'STND'}, {'SLEN', 5, 'STND'},
		{'SOND', 1, 'STND'}, {'SGEO', 0, 'STND'}, {'HGEO', 0, 'STND'}, {'GVIS', 2, 'STND'}, {'PSRC', 0, 'STND'},
		{'SSRC', 0, 'STND'}, {'MATL', 0, 'STND'},
		{'SPRM', 0, 'STND'}, {'VPRM', 0, 'STND'}, {'CPRM', 0, 'STND'}
	};

	int count = 0;
	for (const MethodRegistration *r = Registrable<Method, MethodRegistration>::GetFirstRegistration(); r; r = r->Next())
	{
		count++;
	}

	// The table has 31 rows of distinct types, so this count together with the lookup of each row
	// shows that nothing outside the table is registered.
	EXPECT_EQ(count, 31);
	for (const RegistrationCase& c : kCases)
	{
		const MethodRegistration *registration = Registrable<Method, MethodRegistration>::FindRegistration(c.type);
		ASSERT_TRUE(registration) << Text::TypeToString(c.type);
		EXPECT_EQ(registration->GetMethodFlags(), c.flags) << Text::TypeToString(c.type);
		EXPECT_EQ(registration->GetMethodGroup(), c.group) << Text::TypeToString(c.type);

		// A method of the type, and its copy, are of the type; a section has no name to show.
		std::unique_ptr<Method> method(Method::New(c.type));
		ASSERT_TRUE(method) << Text::TypeToString(c.type);
		EXPECT_EQ(method->GetMethodType(), c.type);
		std::unique_ptr<Method> copy(method->Replicate());
		EXPECT_EQ(copy->GetMethodType(), c.type);
		EXPECT_EQ(registration->GetDisplayName()[0] == 0, c.type == 'SECT') << Text::TypeToString(c.type);
	}

	// The first registration of a type stays in force; an unknown type is left to the application's constructors.
	MethodReg<KzTest::RecordMethod> duplicate('DLAY', "Duplicate", 0, 0);
	const MethodRegistration *delayRegistration = Registrable<Method, MethodRegistration>::FindRegistration('DLAY');
	EXPECT_NE(delayRegistration, &duplicate);
	std::unique_ptr<Method> delay(Method::New('DLAY'));
	EXPECT_EQ(delay->GetSettingCount(), 1);
	// Null here shows that the later success comes from the appended constructor alone.
	EXPECT_EQ(Method::New('APPM'), nullptr);

	// Returning null declines a type. The lambda peeks at the type rather than reading it, so the
	// stream stays where it was.
	Constructor<Method> constructor([](Unpacker& data, uint32) -> Method *
	{
		return ((data.PeekType() == 'APPM') ? new KzTest::RecordMethod("application") : nullptr);
	});

	// The list is shared by the whole program and takes the address of a local, so the constructor
	// is removed right after the one New call and before the assertion that could leave the test
	// early.
	Constructable<Method>::constructorList.Append(&constructor);
	std::unique_ptr<Method> application(Method::New('APPM'));
	Constructable<Method>::constructorList.Remove(&constructor);
	ASSERT_TRUE(application);
	EXPECT_EQ(static_cast<KzTest::RecordMethod *>(application.get())->label, "application");
}

TEST_F(MethodTest, BaseChunksAreWrittenOnlyForWhatIsSet)
{
	Method plain;
	PackedStream bare;
	// A method with nothing set still writes its type, 0, and its state; target, output name,
	// inputs and editor position leave no chunk.
	bare.Word(0).Chunk('STAT', 4).Word(0).Terminator();
	EXPECT_EQ(KzTest::PackBytes(&plain), bare.bytes);

	Method full;
	full.SetMethodState(3);
	full.SetTargetSelector('DOOR');
	full.SetOutputValueName("result");
	TextSetting *input = new TextSetting('ISTR', "text", "", 255);
	input->SetValueName("name");
	full.AddInputValue(input);
	full.SetEditorPosition(Vector2D(12.0F, -3.5F));

	// The editor position travels only with kPackEditor: x comes back as 12 with the flag and as
	// the default 0 without it.
	for (uint32 flags : {0U, (uint32) kPackEditor})
	{
		std::vector<uint8> bytes = KzTest::PackBytes(&full, flags);
		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 21);
		std::unique_ptr<Method> copy = ReadMethod(data, flags);
		ASSERT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(data.GetRemainingSize(), 0U);
		EXPECT_EQ(copy->GetMethodState(), 3U);
		EXPECT_EQ(copy->GetTargetSelector(), (uint32) 'DOOR');
		EXPECT_STREQ(copy->GetOutputValueName(), "result");
		ASSERT_TRUE(copy->GetFirstInputValue());
		EXPECT_STREQ(copy->GetFirstInputValue()->GetValueName(), "name");
		EXPECT_STREQ(static_cast<const TextSetting *>(copy->GetFirstInputValue())->GetText(), "text");
		EXPECT_EQ(copy->GetEditorPosition().x, (flags) ? 12.0F : 0.0F);
		// Packing the copy again must give the same bytes, which also covers whatever the getters
		// above don't reach.
		EXPECT_EQ(KzTest::PackBytes(copy.get(), flags), bytes);
	}

	// The other byte order, a long output name cut to 15 characters, an input of an unknown setting kind
	// passed over, and the chunk of older files that names the method before this one.
	PackedStream s(true);
	// The first word of this chunk becomes the graph index, 4, and the second the state, 1.
	s.Word(0).Chunk('DATA', 8).Word(4).Word(1);
	s.Chunk('OVAL', 28).Text("abcdefghijklmnopqrst");
	s.Chunk('IVAL', 12).Word('XXXX').Word(0).Word(0);
	s.Chunk('TARG', 4).Word(2).Terminator();
	Unpacker data = s.Read(~0U, 21);
	std::unique_ptr<Method> old = ReadMethod(data);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(old->GetGraphIndex(), 4);
	EXPECT_EQ(old->GetMethodState(), 1U);
	EXPECT_STREQ(old->GetOutputValueName(), "abcdefghijklmno");
	EXPECT_EQ(old->GetFirstInputValue(), nullptr);
	EXPECT_EQ(old->GetTargetSelector(), 2U);

	// A copy takes the settings and inputs, but neither the state nor fibers.
	std::unique_ptr<Method> copy(full.Replicate());
	// The source has state 3, so 0 shows that the copy starts afresh.
	EXPECT_EQ(copy->GetMethodState(), 0U);
	EXPECT_STREQ(copy->GetOutputValueName(), "result");
	// Different pointers: the input is duplicated, not shared between the two methods.
	EXPECT_NE(copy->GetFirstInputValue(), full.GetFirstInputValue());
	EXPECT_EQ(copy->GetEditorPosition().x, 12.0F);
}

TEST_F(MethodTest, OutputSetsTheResultBitAndTheNamedValue)
{
	ScriptState state;
	StringValue *text = new StringValue;
	text->SetValueName("out");
	state.GetValueMap()->Insert(text);

	Method method;
	method.SetOutputValueName("out");

	// One call of a SetOutputValue overload, the result it must leave in the state, and the text
	// the named value must hold afterwards.
	struct OutputCase
	{
		const char					*label;
		std::function<void (void)>	set;
		bool						result;
		const char					*stored;
	};

	// The cases share one StringValue and depend on their order. The colour and vector calls set
	// the result but don't change the string, so both still expect the "abc" stored by the case
	// before them.
	const OutputCase kCases[] =
	{
		{"true", [&]() { method.SetOutputValue(&state, true); }, true, "1"},
		{"zero", [&]() { method.SetOutputValue(&state, (int32) 0); }, false, "0"},
		{"float", [&]() { method.SetOutputValue(&state, 0.5F); }, true, "0.5"},
		{"empty text", [&]() { method.SetOutputValue(&state, ""); }, false, ""},
		{"text", [&]() { method.SetOutputValue(&state, "abc"); }, true, "abc"},
		{"alpha only", [&]() { method.SetOutputValue(&state, ColorRGBA(0.0F, 0.0F, 0.0F, 0.5F)); }, true, "abc"},
		{"zero vector", [&]() { method.SetOutputValue(&state, Vector3D(0.0F, 0.0F, 0.0F)); }, false, "abc"},
		{"value", [&]() { IntegerValue seven(7); method.SetOutputValue(&state, &seven); }, true, "7"}
	};

	for (const OutputCase& c : kCases)
	{
		// Bit 4 stands in for unrelated state that must survive, while bit 1 follows the result: a
		// true result leaves 4 + 1 = 5, a false one 4, and the running flag is gone either way.
		method.SetMethodState(kMethodStateRunning | 4);
		c.set();
		EXPECT_EQ(method.GetMethodState(), (c.result) ? 5U : 4U) << c.label;
		EXPECT_STREQ(text->GetValue(), c.stored) << c.label;
	}

	// Without a value of the name only the result is set.
	method.SetOutputValueName("missing");
	method.SetOutputValue(&state, (int32) 3);
	EXPECT_EQ(method.GetMethodState(), 5U);
}

TEST_F(MethodTest, InputValuesOverrideSettingsThatTakeThem)
{
	ScriptState state;
	auto add = [&](Value *value, const char *name)
	{
		value->SetValueName(name);
		state.GetValueMap()->Insert(value);
	};

	StringValue *word = new StringValue;
	word->SetValue("hello");
	add(word, "word");
	add(new VectorValue, "vector");

	// The last input that takes its value wins; missing values and kinds the setting refuses change nothing.
	auto bind = [](GetStringLengthMethod *method, const char *name)
	{
		// The identifier 'ISTR' picks the method's setting to override; the value name picks the
		// entry of the state's map that supplies the new content.
		TextSetting *setting = new TextSetting('ISTR', "", "", 255);
		setting->SetValueName(name);
		method->AddInputValue(setting);
	};

	GetStringLengthMethod method;
	bind(&method, "word");
	bind(&method, "missing");
	bind(&method, "vector");
	// "word" supplies "hello"; "missing" is not in the map and the vector can't become text, so
	// the two later inputs leave "hello" in place.
	method.ProcessInputValues(&state);
	EXPECT_STREQ(method.GetString(), "hello");

	IntegerValue *length = new IntegerValue;
	add(length, "length");
	method.SetOutputValueName("length");
	// The result travels through the output name into the map: "hello" has 5 characters, so the
	// integer value becomes 5.
	method.Execute(&state);
	EXPECT_EQ(length->GetValue(), 5);
}

TEST_F(MethodTest, TargetSelectorNamesScriptTriggerInitiatorOrConnector)
{
	Node root;
	Node *own = new Node;
	Node *door = new Node;
	root.AppendSubnode(own);
	root.AppendSubnode(door);
	// The connector sits on the script's own node, which is where a selector such as 'DOOR' is
	// looked up.
	own->AddConnector(new Connector('DOOR', Connector::kAnyType, door));

	ScriptController *controller = new ScriptController;
	own->SetController(controller);

	ScriptState state;
	state.SetScriptController(controller);
	Node trigger;
	Node initiator;
	state.SetTriggerNode(&trigger);
	state.SetInitiatorNode(&initiator);

	// 'NONE' matches no connector on that node and so gives null rather than some default node.
	const std::pair<uint32, const Node *> kCases[] =
	{
		{kMethodTargetNone, nullptr}, {kMethodTargetScript, own}, {kMethodTargetTrigger, &trigger},
		{kMethodTargetInitiator, &initiator}, {'DOOR', door}, {'NONE', nullptr}
	};

	TargetProbe probe;
	for (const std::pair<uint32, const Node *>& c : kCases)
	{
		probe.SetTargetSelector(c.first);
		EXPECT_EQ(probe.GetTargetNode(&state), c.second) << c.first;
	}

	// A state that no controller runs has no node of its own.
	state.SetScriptController(nullptr);
	// The same selector found the door in the loop above, so null now comes from the missing
	// controller.
	probe.SetTargetSelector('DOOR');
	EXPECT_EQ(probe.GetTargetNode(&state), nullptr);
}

TEST_F(MethodTest, FiberPacksItsFlagsAndState)
{
	Method a;
	Method c;
	// Methods delete the fibers attached to them, so a fiber on the stack must be declared after
	// both of its methods; it is then destroyed, and detached, before they are.
	Fiber fiber(&a, &c, Fiber::kFiberLoop | Fiber::kFiberFalse);
	fiber.SetFiberState(Fiber::kFiberFired);

	PackedStream expected;
	// The loop and false flags combine to 5, and the fired state packs as 1.
	expected.Chunk('FLAG', 4).Word(5).Chunk('STAT', 4).Word(1).Terminator();
	EXPECT_EQ(KzTest::PackBytes(&fiber), expected.bytes);

	Method d;
	// Copying takes the flags but not the fired state, and links the new fiber to the methods
	// given here, not to those of the source.
	Fiber copy(fiber, &c, &d);
	EXPECT_EQ(copy.GetFiberFlags(), 5U);
	EXPECT_EQ(copy.GetFiberState(), 0U);
	EXPECT_EQ(c.GetFirstOutgoingEdge(), &copy);

	// Destroying a method takes its fibers with it.
	Method *start = new Method;
	// No pointer is kept because the methods own the fiber: deleting start destroys it and also
	// unlinks it from d, whose incoming list then holds only copy.
	new Fiber(start, &d);
	delete start;
	EXPECT_EQ(d.GetFirstIncomingEdge(), &copy);
	EXPECT_EQ(copy.GetNextIncomingEdge(), nullptr);
}
