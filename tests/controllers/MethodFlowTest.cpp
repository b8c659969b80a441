/*
 * Checks the script methods that switch nodes, query state, delay, draw random numbers, and call
 * functions or send settings on other nodes, together with their packing and settings. Most tests
 * build a small script, activate it on controller 0 and look at the target node, the recorder's
 * journal or an output value. Activation runs methods as far as they complete at once, and
 * script->Move() then follows links and removes finished states. Methods that wait go on only
 * after Frame has moved the game time or after the test has completed a LaterFunction by hand. The
 * packing and settings tests use methods without running them.
 */
#include "ScriptKinds.h"

#include "core/Random.h"
#include "support/PackedStream.h"
#include "world/Connector.h"
#include "world/NodeTree.h"

using namespace Kz;
using KzTest::AddRecorder;
using KzTest::RecordingController;
using KzTest::ScriptBuilder;

namespace
{
	constexpr Type kLaterFunction = 'LATR';

	// A local function of the recorder that finishes when the test says so; an integer setting 'VALU' sets
	// the value it records.
	class LaterFunction : public Function
	{
		public:

			// The instance executed last, which a test completes through CallCompletionProc. It is
			// static because a run executes a copy that the test has no other pointer to.
			static inline LaterFunction		*running = nullptr;

			int32		value = 0;

			LaterFunction() : Function(kLaterFunction, KzTest::kRecorderType)
			{
			}

			LaterFunction(const LaterFunction& function) = default;

			~LaterFunction() override
			{
				// Only the executed instance clears the pointer. Deleting the original function
				// must not hide a copy that is still running.
				if (running == this)
				{
					running = nullptr;
				}
			}

			Function *Replicate(void) const override
			{
				return (new LaterFunction(*this));
			}

			void SetSetting(const Setting *setting) override
			{
				// Takes the value from a 'VALU' setting. The input values of a function method
				// arrive here too, before Execute.
				ScriptSetting::GetInteger(setting, 'VALU', &value);
			}

			void Execute(Controller *controller, FunctionMethod *, ScriptState *) override
			{
				// The cast relies on the function type being registered for recorders. The
				// completion callback is not called here, so the calling method keeps waiting.
				static_cast<RecordingController *>(controller)->functionValues.push_back(value);
				running = this;
			}

			void Pack(Packer& data, uint32) const override
			{
				data << value;
			}

			void Unpack(Unpacker& data, uint32) override
			{
				// Reads exactly what Pack writes. The packing test depends on the two staying in
				// step.
				ReadWhole(data, &value);
			}
	};

	// A world of nodes for the methods to act on; the script node's connectors name them:
	//   root -- parent (recorder 1) -- script node (script controller 0)
	//        -- group (plain, no controller) -- child (recorder 2) -- grandchild (recorder 3)
	//                                         -- child (recorder 4)
	//        -- target (recorder 5, 'INTR', an object that takes settings)
	//        -- other (script controller 6 with an object value "secret")
	//        -- marker (a kind of its own, no controller) -- child (recorder 7)
	class MethodFlowTest : public KzTest::ScriptWorldTest
	{
		protected:

			// Declared before the function registration, which is attached to it and must not
			// outlive it.
			KzTest::RecorderRegistration	recorder;
			FunctionReg<LaterFunction>		*laterRegistration = nullptr;

			Node							*parent = nullptr;
			Node							*group = nullptr;
			KzTest::SettingNode				*target = nullptr;
			KzTest::SettingObject			*settingObject = nullptr;
			ScriptController				*script = nullptr;
			// Indexed by controller index. Entries 0 and 6 stay null because those are script
			// controllers.
			RecordingController				*recorders[8] = {};
			// A member and not a local of SetUp, so that the script it builds is there for as long
			// as controller 6 uses it.
			ScriptBuilder					otherScript;
			// Taken from the state that Run started last, and null if no state was left. It is
			// valid only while that state exists.
			BooleanValue					*flag = nullptr;

			void SetUp(void) override
			{
				KzTest::ScriptWorldTest::SetUp();
				// Registered before any function method is made or run, so that the recorder type
				// publishes this function.
				laterRegistration = new FunctionReg<LaterFunction>(&recorder.registration, kLaterFunction, "Later", 0);

				InfiniteZone *root = KzTest::NewRootZone();
				parent = new Node('TNOD');
				recorders[1] = AddRecorder(root, 1, parent);
				Node *scriptNode = new Node;
				// The script sits below parent, which makes 'PRNT' a node above the script's own.
				script = AddScript(parent, nullptr, ScriptController::kScriptReentrant, scriptNode);
				script->SetControllerIndex(0);

				// A plain node without a type or controller. Messages for such a node go to its
				// direct subnodes, unlike those for the marker below.
				group = new Node;
				root->AppendSubnode(group);
				recorders[2] = AddRecorder(group, 2);
				recorders[3] = AddRecorder(recorders[2]->GetTargetNode(), 3);
				recorders[4] = AddRecorder(group, 4);

				target = new KzTest::SettingNode;
				target->AddProperty(new InteractionProperty);
				settingObject = new KzTest::SettingObject;
				target->SetObject(settingObject);
				// Gives up the reference from construction. The node keeps its own, so
				// settingObject stays usable until the target is deleted.
				settingObject->Release();
				recorders[5] = AddRecorder(root, 5, target);

				// Object scope makes the value readable from outside the script, which GetVariable
				// depends on.
				otherScript.AddValue(new IntegerValue(42), "secret", Value::kScopeObject);
				Node *other = new Node;
				AddScript(root, otherScript.script.get(), 0, other)->SetControllerIndex(6);

				Node *marker = new Node('XNOD');
				root->AppendSubnode(marker);
				recorders[7] = AddRecorder(marker, 7);

				// The keys double as the selectors given to Run. 'NONE' is left out on purpose, to
				// stand for a missing target.
				const std::pair<Type, Node *> kConnectors[] =
				{
					{'PRNT', parent}, {'GRUP', group}, {'TARG', target}, {'OTHR', other}, {'MARK', marker}, {'ROOT', root}
				};

				for (const std::pair<Type, Node *>& c : kConnectors)
				{
					scriptNode->AddConnector(new Connector(c.first, Connector::kAnyType, c.second));
				}

				ASSERT_TRUE(Install(root));
			}

			void TearDown(void) override
			{
				// The world goes first, since its nodes and running scripts may still hold
				// functions of the registered type.
				KzTest::ScriptWorldTest::TearDown();
				delete laterRegistration;
			}

			// Runs a script of the one method on the target (a connector key of the script node, or a selector),
			// with a boolean output value "flag".
			ScriptState *Run(Method *method, uint32 selector)
			{
				ScriptBuilder b;
				method->SetTargetSelector(selector);
				method->SetOutputValueName("flag");
				b.Add(method);
				// This pointer is only provisional. The run fills its own copy of the value, which
				// replaces it below.
				flag = b.AddValue(new BooleanValue(false), "flag");
				script->SetScriptObject(b.script.get());
				script->Activate(nullptr, nullptr);
				ScriptState *state = script->GetFirstRunningState();
				// The script is reentrant and finished states stay until a Move, so several may be
				// listed. The newest is the last.
				while ((state) && (state->Next()))
				{
					state = state->Next();
				}

				flag = (state) ? static_cast<BooleanValue *>(state->GetValue("flag")) : nullptr;
				return (state);
			}

			bool Asleep(int index) const
			{
				return ((recorders[index]->GetControllerFlags() & Controller::kControllerAsleep) != 0);
			}

			bool Disabled(const Node *node) const
			{
				return ((node->GetNodeFlags() & Node::kNodeDisabled) != 0);
			}

			bool InteractionDisabled(void) const
			{
				// The flag is on the target's interaction property and not on the node. A deleted
				// target must not be asked.
				return ((target->GetProperty('INTR')->GetPropertyFlags() & Property::kPropertyDisabled) != 0);
			}
	};
}

TEST_F(MethodFlowTest, NodeSwitchesReachTheirTargetsAsJournaledMessages)
{
	Run(new SleepControllerMethod, 'GRUP');
	EXPECT_TRUE(Asleep(2));
	EXPECT_TRUE(Asleep(4));
	// The grandchild hangs below recorder 2 and not directly below the group, so the message stops
	// one level above it.
	EXPECT_FALSE(Asleep(3)) << "only direct subnodes of a group";
	EXPECT_EQ(recorders[2]->GetMessageJournal()->First()->GetControllerMessageType(), (uint32) kControllerMessageSleep);

	Run(new WakeControllerMethod, 'GRUP');
	EXPECT_FALSE(Asleep(2));
	EXPECT_FALSE(Asleep(4));
	// Putting to sleep and waking leave one entry between them, not two, so the journal does not
	// grow with each switch.
	EXPECT_EQ(recorders[2]->GetMessageJournal()->GetElementCount(), 1);

	Run(new SleepControllerMethod, 'MARK');
	// The child below the marker stays awake, because only a plain group passes the message on.
	EXPECT_FALSE(Asleep(7)) << "a node of another kind without a controller";
	Run(new SleepControllerMethod, 'TARG');
	EXPECT_TRUE(Asleep(5));
	Run(new WakeControllerMethod, 'TARG');
	EXPECT_FALSE(Asleep(5));

	Run(new DisableNodeMethod, 'PRNT');
	EXPECT_TRUE(Disabled(parent));
	// Disabling reaches down the tree, so the script's own node is disabled along with its parent.
	EXPECT_TRUE(Disabled(script->GetTargetNode()));
	// This still works with the script's node disabled, because Run activates the script by hand.
	Run(new EnableNodeMethod, 'PRNT');
	EXPECT_FALSE(Disabled(script->GetTargetNode()));

	Run(new DisableInteractivityMethod, 'TARG');
	EXPECT_TRUE(InteractionDisabled());
	Run(new EnableInteractivityMethod, 'TARG');
	EXPECT_FALSE(InteractionDisabled());

	// A script never deletes its own node or a node above it; a node without a controller cannot be deleted.
	Run(new DeleteNodeMethod, 'PRNT');
	// Targets the script's own node. If the deletion went through, the script would destroy itself
	// while running.
	Run(new DeleteNodeMethod, kMethodTargetScript);
	Run(new DeleteNodeMethod, 'GRUP');
	EXPECT_EQ(world->GetController(1), recorders[1]);
	EXPECT_EQ(world->GetController(0), script);
	EXPECT_TRUE(group->GetSuperNode());
	Run(new DeleteNodeMethod, 'TARG');
	// The node is gone as soon as Run returns, so target, settingObject and recorders[5] must not
	// be used any more.
	EXPECT_EQ(world->GetController(5), nullptr);
	// Connectors to a deleted node are cleared and do not dangle.
	EXPECT_EQ(script->GetTargetNode()->GetConnectedNode('TARG'), nullptr);
}

TEST_F(MethodFlowTest, StateQueriesGiveTheirResults)
{
	struct QueryCase
	{
		const char					*label;
		// A factory and not a ready method, because Run hands the method over to a script. Each is
		// made just before its run.
		std::function<Method *()>	make;
		uint32						selector;
		bool						result;
	};

	// A target that is missing, or lacks the controller or property asked about, gives false and
	// not an error.
	const QueryCase kCases[] =
	{
		{"awake", []() { return (new GetWakeStateMethod); }, 'TARG', true},
		{"no controller", []() { return (new GetWakeStateMethod); }, 'GRUP', false},
		{"enabled", []() { return (new GetEnableStateMethod); }, 'TARG', true},
		{"missing target", []() { return (new GetEnableStateMethod); }, 'NONE', false},
		{"interactive", []() { return (new GetInteractivityStateMethod); }, 'TARG', true},
		{"no property", []() { return (new GetInteractivityStateMethod); }, 'PRNT', false}
	};

	for (const QueryCase& c : kCases)
	{
		Run(c.make(), c.selector);
		ASSERT_TRUE(flag) << c.label;
		EXPECT_EQ(flag->GetValue(), c.result) << c.label;
	}

	// The three states are set directly and not through methods, so the queries are tested on
	// their own.
	recorders[5]->Sleep();
	target->SetNodeFlags(Node::kNodeDisabled);
	target->GetProperty('INTR')->SetPropertyFlags(Property::kPropertyDisabled);
	for (Method *method : {(Method *) new GetWakeStateMethod, (Method *) new GetEnableStateMethod, (Method *) new GetInteractivityStateMethod})
	{
		ScriptState *state = Run(method, 'TARG');
		EXPECT_FALSE(flag->GetValue());
		// The negative answer arrives in the output value, while the method's own state stays 0.
		EXPECT_EQ(state->GetMethodGraph()->GetFirstNode()->GetMethodState(), 0U);
	}
}

TEST_F(MethodFlowTest, GetVariableReadsAnObjectValueOfAnotherScript)
{
	IntegerValue *number = nullptr;
	// Runs the method with an output value that starts at -1, so a result of -1 means that nothing
	// was written.
	auto read = [&](const char *name, uint32 selector) -> int32
	{
		ScriptBuilder b;
		GetVariableMethod *method = b.Add(new GetVariableMethod(name));
		method->SetTargetSelector(selector);
		method->SetOutputValueName("number");
		b.AddValue(new IntegerValue(-1), "number");
		script->SetScriptObject(b.script.get());
		script->Activate(nullptr, nullptr);
		// The first state is the right one here, because the Move below removes it before the next
		// call.
		number = static_cast<IntegerValue *>(script->GetFirstRunningState()->GetValue("number"));
		// Copied before the Move, which ends the state and its values with it.
		int32 value = number->GetValue();
		script->Move();
		return (value);
	};

	EXPECT_EQ(read("secret", 'OTHR'), 42);
	// The name is matched without regard to case.
	EXPECT_EQ(read("SECRET", 'OTHR'), 42);
	EXPECT_EQ(read("missing", 'OTHR'), -1);
	// The target's controller is a recorder and not a script, so it has no values to read.
	EXPECT_EQ(read("secret", 'TARG'), -1);
}

TEST_F(MethodFlowTest, DelayCompletesAfterItsGameTime)
{
	ScriptBuilder b;
	DelayMethod *zero = b.Add(new DelayMethod(0));
	// Each delay leads to a recording method, whose text shows when the delay has completed.
	b.Link(zero, b.Record("after zero"));
	DelayMethod *later = b.Add(new DelayMethod(100));
	b.Link(later, b.Record("after 100"));

	script->SetScriptObject(b.script.get());
	script->Activate(nullptr, nullptr);
	script->Move();
	EXPECT_EQ(KzTest::RecordMethod::Take(), "") << "a delay of 0 waits for the time task";

	Frame(16);
	EXPECT_EQ(KzTest::RecordMethod::Take(), "after zero");
	// With the first frame these make six frames, 96 ms in all, which is just short of the 100 ms
	// delay.
	for (int frame = 0; frame < 5; frame++)
	{
		Frame(16);
	}

	EXPECT_EQ(KzTest::RecordMethod::Take(), "");
	// The seventh frame brings the time to 112 ms, the first total past 100.
	Frame(16);
	EXPECT_EQ(KzTest::RecordMethod::Take(), "after 100");
	EXPECT_EQ(StateCount(script), 0);

	// The setting shows and takes seconds; a negative time is none.
	const std::pair<const char *, int32> kTimes[] = {{"1.5", 1500}, {"-2", 0}, {"0.0004", 0}, {"1e12", 2147483520}};
	// A time of 0.0004 seconds is 0.4 ms and drops to 0. The huge one stops at 2147483520, the
	// largest float below 2 to the power of 31, because the next one up would not fit the integer.
	for (const std::pair<const char *, int32>& t : kTimes)
	{
		zero->SetSetting(&*std::unique_ptr<Setting>(new TextSetting('TIME', t.first, "", 15)));
		EXPECT_EQ(zero->GetDelayTime(), t.second) << t.first;
	}

	std::unique_ptr<Setting> shown(later->GetSetting(0));
	// The stored 100 ms are shown as seconds.
	EXPECT_STREQ(static_cast<TextSetting *>(shown.get())->GetText(), "0.1");
}

TEST_F(MethodFlowTest, RandomNumbersStayInTheirRangeAndStringLengthCounts)
{
	RandomIntegerMethod integer;
	auto set = [](Method *method, Type identifier, const char *text)
	{
		method->SetSetting(&*std::unique_ptr<Setting>(new TextSetting(identifier, text, "", 11)));
	};

	set(&integer, 'MINV', "3");
	set(&integer, 'MAXV', "1");
	// The minimum of 3 was set first, so a maximum of 1 would leave an empty range.
	EXPECT_EQ(integer.GetMaxValue(), 3) << "the maximum is raised to the minimum";

	RandomFloatMethod number;
	set(&number, 'MINV', "-1.5");
	set(&number, 'MAXV', "2.5");

	// Execute is called directly here, so a bare state with two named values is enough. The
	// methods find them by output name.
	ScriptState state;
	IntegerValue *drawn = new IntegerValue;
	drawn->SetValueName("i");
	state.GetValueMap()->Insert(drawn);
	FloatValue *drawnFloat = new FloatValue;
	drawnFloat->SetValueName("f");
	state.GetValueMap()->Insert(drawnFloat);
	integer.SetOutputValueName("i");
	number.SetOutputValueName("f");

	// The whole 32-bit range holds 2 to the power of 32 numbers, one more than an unsigned 32-bit
	// count can express. Any result is valid, so the draws are only run and not compared.
	RandomIntegerMethod wide;
	set(&wide, 'MINV', "-2147483648");
	set(&wide, 'MAXV', "2147483647");
	wide.SetOutputValueName("i");
	for (int a = 0; a < 200; a++)
	{
		integer.Execute(&state);
		// Minimum and maximum are both 3, so there is only one number to draw.
		EXPECT_EQ(drawn->GetValue(), 3);
		number.Execute(&state);
		EXPECT_GE(drawnFloat->GetValue(), -1.5F);
		// The maximum itself is excluded for floats, while the integer range above includes it.
		EXPECT_LT(drawnFloat->GetValue(), 2.5F);
		// Writes to the same value as the first method, so it has to come after that one's check.
		wide.Execute(&state);
	}

	GetStringLengthMethod length;
	length.SetSetting(&*std::unique_ptr<Setting>(new TextSetting('ISTR', "seven!!", "", 255)));
	length.SetOutputValueName("i");
	length.Execute(&state);
	EXPECT_EQ(drawn->GetValue(), 7);
}

TEST_F(MethodFlowTest, SettingMethodSendsItsSettingsThenItsTakenInputs)
{
	ScriptBuilder b;
	SettingMethod *method = b.Add(new SettingMethod);
	method->SetTargetSelector('TARG');
	method->SetSettingCategory('TEST');
	method->AddSetting(new IntegerSetting('AAAA', 1, "", 0, 10, 1));
	method->AddSetting(new IntegerSetting('BBBB', 2, "", 0, 10, 1));
	// An input is a setting that takes its value from the script value of the same name, here 77,
	// just before it is sent.
	IntegerSetting *input = new IntegerSetting('CCCC', 0, "", 0, 100, 1);
	input->SetValueName("amount");
	method->AddInputValue(input);
	IntegerSetting *unbound = new IntegerSetting('DDDD', 0, "", 0, 100, 1);
	// No script value has this name, so the input is left out and not sent with its own 0.
	unbound->SetValueName("missing");
	method->AddInputValue(unbound);
	b.AddValue(new IntegerValue(77), "amount");

	script->SetScriptObject(b.script.get());
	script->Activate(nullptr, nullptr);

	std::vector<Type> sent;
	// The qualified call picks the list that the journal links its messages in.
	for (const ControllerMessage *message = recorders[5]->GetMessageJournal()->First(); message; message = message->ListElement<ControllerMessage>::Next())
	{
		sent.push_back(static_cast<const SettingMessage *>(message)->GetSetting()->GetSettingIdentifier());
	}

	// Each setting travels in a message of its own, with the fixed settings first and then the
	// inputs in the order they were added.
	EXPECT_EQ(sent, (std::vector<Type>{'AAAA', 'BBBB', 'CCCC'}));
	EXPECT_EQ(settingObject->lastCategory, (Type) 'TEST');
	// The last setting to arrive was 'CCCC', so the object ends with the 77 taken from the script
	// value.
	EXPECT_EQ(settingObject->value, 77);
	EXPECT_EQ(target->processCount, 3);

	// Without an object on the target nothing is sent.
	method->SetTargetSelector('PRNT');
	script->Activate(nullptr, nullptr);
	// The parent does have a recorder, so it is the missing object that keeps the message from
	// being sent.
	EXPECT_EQ(recorders[1]->GetMessageJournal()->GetElementCount(), 0);
}

TEST_F(MethodFlowTest, FunctionMethodCallsLocallyOrSendsToEveryMachine)
{
	// The recorder's test function is remote and journaled: it runs through a message and completes at once.
	ScriptBuilder b;
	FunctionMethod *remote = b.Add(new FunctionMethod(new KzTest::TestFunction(5)));
	remote->SetTargetSelector('TARG');
	b.Link(remote, b.Record("remote done"));

	// The pointer is kept to show at the end that the original function was left untouched.
	LaterFunction *later = new LaterFunction;
	FunctionMethod *local = b.Add(new FunctionMethod(later));
	local->SetTargetSelector('TARG');
	IntegerSetting *input = new IntegerSetting('VALU', 0, "", 0, 100, 1);
	input->SetValueName("amount");
	// Binds the function's 'VALU' setting to the script value "amount", so the run should record 9
	// and not 0.
	local->AddInputValue(input);
	b.Link(local, b.Record("local done"));
	b.AddValue(new IntegerValue(9), "amount");

	// Another controller type, and a function the target's type does not publish, do nothing.
	FunctionMethod *wrongType = b.Add(new FunctionMethod(new KzTest::TestFunction(6)));
	wrongType->SetTargetSelector('OTHR');
	b.Link(wrongType, b.Record("wrong type done"));

	script->SetScriptObject(b.script.get());
	script->Activate(nullptr, nullptr);
	// The 6 is missing because the third method met a script controller instead of a recorder.
	EXPECT_EQ(recorders[5]->functionValues, (std::vector<int32>{5, 9}));
	// Two functions ran on this recorder, but the local one was called directly and left no
	// message.
	EXPECT_EQ(recorders[5]->GetMessageJournal()->GetElementCount(), 1);

	script->Move();
	// The method on the wrong controller type still completes, so a script does not hang there.
	// Only the local function is outstanding.
	EXPECT_EQ(KzTest::RecordMethod::Take(), "remote done wrong type done");
	ASSERT_TRUE(LaterFunction::running);
	// Stands in for a function that ends later. The method's link is followed at the next Move.
	LaterFunction::running->CallCompletionProc();
	script->Move();
	EXPECT_EQ(KzTest::RecordMethod::Take(), "local done");
	EXPECT_EQ(StateCount(script), 0);
	EXPECT_EQ(later->value, 0) << "the inputs reach the run's copy of the function";
}

TEST_F(MethodFlowTest, EveryMethodPacksAndReadsBackItsFields)
{
	std::vector<Method *> methods;
	// Returns the plain Method pointer, so callers that set further fields cast it back to the
	// type they just made.
	auto add = [&](Method *method) { methods.push_back(method); return (method); };

	SectionMethod *section = static_cast<SectionMethod *>(add(new SectionMethod));
	section->SetSectionSize(3.0F, 4.0F);
	section->SetSectionComment("a comment of some length");
	add(new FunctionMethod(new LaterFunction));
	add(new FunctionMethod);
	SettingMethod *setting = static_cast<SettingMethod *>(add(new SettingMethod));
	setting->SetSettingCategory('TEST');
	setting->AddSetting(new TextSetting('TEXT', "abc", "", 20));
	add(new GetVariableMethod("secret"));
	add(new DelayMethod(1234));
	RandomIntegerMethod *integer = static_cast<RandomIntegerMethod *>(add(new RandomIntegerMethod));
	integer->SetSetting(&*std::unique_ptr<Setting>(new TextSetting('MINV', "-5", "", 11)));
	add(new RandomFloatMethod);
	GetStringLengthMethod *length = static_cast<GetStringLengthMethod *>(add(new GetStringLengthMethod));
	length->SetSetting(&*std::unique_ptr<Setting>(new TextSetting('ISTR', "length", "", 255)));
	PlaySoundMethod *sound = static_cast<PlaySoundMethod *>(add(new PlaySoundMethod("sound/door", true)));
	sound->SetLoopCount(-1);
	sound->SetFadeTime(250);
	add(new SetMaterialColorMethod('EMIS', ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F)));
	add(new SetShaderScalarParameterMethod(2, 0.5F));
	add(new SetShaderVectorParameterMethod(7, Vector4D(1.0F, 2.0F, 3.0F, 4.0F)));
	add(new SetShaderColorParameterMethod(3, ColorRGBA(0.5F, 0.6F, 0.7F, 0.8F)));
	// These types are made through the factory, which checks that it knows them.
	for (Type type : {kMethodActivate, kMethodWakeController, kMethodDeleteNode, kMethodShowGeometry, kMethodGetVisibilityState})
	{
		add(Method::New(type));
	}

	for (Method *method : methods)
	{
		// Editor data may hold more than game data, so both forms are packed and read back.
		for (uint32 flags : {0U, (uint32) kPackEditor})
		{
			std::vector<uint8> bytes = KzTest::PackBytes(method, flags);
			Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 21);
			std::unique_ptr<Method> copy(Method::Construct(data));
			ASSERT_TRUE(copy);
			// Construct reads the type without moving on, so the four bytes are skipped before the
			// fields are read.
			data.Skip(4);
			copy->Unpack(data, flags);
			EXPECT_EQ(data.GetResult(), kEngineOkay) << Text::TypeToString(method->GetMethodType());
			EXPECT_EQ(data.GetRemainingSize(), 0U) << Text::TypeToString(method->GetMethodType());
			// Comparing the packed bytes covers every packed field without naming it.
			EXPECT_EQ(KzTest::PackBytes(copy.get(), flags), bytes) << Text::TypeToString(method->GetMethodType());

			// A copy packs the same, and every prefix of the data is refused.
			std::unique_ptr<Method> replica(method->Replicate());
			EXPECT_EQ(KzTest::PackBytes(replica.get(), flags), bytes) << Text::TypeToString(method->GetMethodType());
			// Starts at 4 because Construct needs the whole type word. Each shorter length from
			// there must end in an error and not in a method that looks complete.
			for (size_t size = 4; size < bytes.size(); size++)
			{
				Unpacker cut(bytes.data(), (uint32) size, kPackNativeOrder, 21);
				std::unique_ptr<Method> partial(Method::Construct(cut));
				cut.Skip(4);
				partial->Unpack(cut, flags);
				EXPECT_NE(cut.GetResult(), kEngineOkay) << Text::TypeToString(method->GetMethodType()) << " " << size;
			}
		}

		delete method;
	}

	// A function of a controller type this program does not know is passed over by its size.
	KzTest::PackedStream s;
	s.Word(kMethodFunction).Chunk('STAT', 4).Word(0).Terminator();
	s.Word(1).Word(8).Word('XFUN').Word('XCTL').Word(1).Word(2);
	Unpacker data = s.Read(~0U, 21);
	std::unique_ptr<Method> unknown(Method::Construct(data));
	data.Skip(4);
	unknown->Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	// The unknown function has to be skipped exactly, or whatever follows it in a stream would be
	// read from the wrong place.
	EXPECT_EQ(data.GetRemainingSize(), 0U);
	EXPECT_EQ(static_cast<FunctionMethod *>(unknown.get())->GetFunction(), nullptr);
}

TEST_F(MethodFlowTest, FlowMethodSettingsShowAndStoreTheirFields)
{
	struct SettingCase
	{
		const char						*label;
		Method							*method;
		int32							count;
		// For methods with a single setting the second entry stays unused, as the loop stops at
		// count.
		Type							identifiers[2];
	};

	SectionMethod section;
	GetVariableMethod variable("abc");
	RandomIntegerMethod integer;
	RandomFloatMethod number;
	GetStringLengthMethod length;
	const SettingCase kCases[] =
	{
		{"section", &section, 2, {'CMNT', 'COLR'}}, {"variable", &variable, 1, {'NAME'}}, {"integer", &integer, 2, {'MINV', 'MAXV'}},
		{"float", &number, 2, {'MINV', 'MAXV'}}, {"length", &length, 1, {'ISTR'}}
	};

	for (const SettingCase& c : kCases)
	{
		ASSERT_EQ(c.method->GetSettingCount(), c.count) << c.label;
		for (int32 a = 0; a < c.count; a++)
		{
			std::unique_ptr<Setting> setting(c.method->GetSetting(a));
			ASSERT_TRUE(setting) << c.label;
			EXPECT_EQ(setting->GetSettingIdentifier(), c.identifiers[a]) << c.label;

			// Applying what is shown changes nothing.
			std::vector<uint8> before = KzTest::PackBytes(c.method);
			c.method->SetSetting(setting.get());
			EXPECT_EQ(KzTest::PackBytes(c.method), before) << c.label;
		}

		// The index just past the last setting gives null and not an error.
		EXPECT_EQ(c.method->GetSetting(c.count), nullptr) << c.label;
	}

	section.SetSetting(&*std::unique_ptr<Setting>(new ColorSetting('COLR', ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F), "", "")));
	EXPECT_EQ(section.GetSectionColor().green, 0.0F);
	variable.SetSetting(&*std::unique_ptr<Setting>(new TextSetting('NAME', "other", "", 15)));
	EXPECT_STREQ(variable.GetVariableName(), "other");
	std::unique_ptr<Setting> minimum(integer.GetSetting(0));
	// No minimum was set on this method, so the text shows the default.
	EXPECT_STREQ(static_cast<TextSetting *>(minimum.get())->GetText(), "0");
}
