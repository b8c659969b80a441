/*
 * Drives scripts step by step and checks which methods ran, how many runs are alive and what a
 * saved run holds. A test builds a graph with ScriptBuilder, attaches it to a fresh controller and
 * calls Activate, which runs the root methods at once; the methods their fibers lead to run in
 * later calls to Move. RecordMethod writes into a static log that Take empties, so a check sees
 * only what ran since the previous Take. Methods told to wait hold their run open until the test
 * calls Complete, and the effect shows at the next Move.
 */
#include "ScriptKinds.h"

#include "support/PackedStream.h"

#include <random>

using namespace Kz;
using KzTest::RecordMethod;
using KzTest::ReportLog;
using KzTest::ScriptBuilder;

namespace
{
	// Scripts on a node outside any world, moved by hand.
	class ScriptControllerTest : public KzTest::ScriptWorldTest
	{
		protected:

			Node							root;
			ScriptController				*controller = nullptr;

			// Each call adds another node and controller under root and makes controller point to
			// the newest, so Move steps only the script attached last.
			ScriptController *Attach(ScriptObject *script, uint32 flags = 0)
			{
				controller = AddScript(&root, script, flags);
				return (controller);
			}

			// The clock stands still during these steps. Time passes only through Frame, so a
			// script with a delay needs that as well.
			void Move(int count = 1)
			{
				for (int a = 0; a < count; a++)
				{
					controller->Move();
				}
			}

			// The cast is unchecked: the name must belong to an IntegerValue.
			const IntegerValue *StateValue(const ScriptState *state, const char *name) const
			{
				return (static_cast<const IntegerValue *>(state->GetValue(name)));
			}
	};
}

TEST_F(ScriptControllerTest, ActivationsStartRunsAsTheFlagsAllow)
{
	ScriptBuilder b;
	// The method waits, so a run that was started stays alive and can be counted after the
	// activations.
	b.Record("w", true, true);

	// One row: three activations in a row on one controller with these flags, then the number of
	// runs alive. With both flags and initiators 1, 1, 2, the second activation is refused because
	// node 1 already has a run, and node 2 gets its own, giving 2. No initiator counts as one too,
	// so 0, 0, 0 gives 1. Without the reentrant flag the first run blocks the others, whoever
	// starts them.
	struct Case
	{
		uint32		flags;
		int			initiators[3];
		int			expectedStates;
	};

	// Initiators 1 and 2 are two nodes, 0 is none.
	const Case kCases[] =
	{
		{0, {1, 2, 0}, 1},
		{ScriptController::kScriptReentrant, {1, 1, 0}, 3},
		{ScriptController::kScriptReentrant | ScriptController::kScriptUnique, {1, 1, 2}, 2},
		{ScriptController::kScriptReentrant | ScriptController::kScriptUnique, {0, 0, 0}, 1},
		{ScriptController::kScriptUnique, {1, 2, 0}, 1}
	};

	// Index 0 stands for no initiator in the table, so element 0 is free to serve as the trigger
	// node further down.
	Node initiator[3];
	for (const Case& c : kCases)
	{
		ScriptController *scripted = Attach(b.script.get(), c.flags);
		for (int i : c.initiators)
		{
			scripted->Activate(nullptr, (i != 0) ? &initiator[i] : nullptr);
		}

		EXPECT_EQ(StateCount(scripted), c.expectedStates) << c.flags;
		// Ends the waiting runs of this row, so the next one starts from nothing.
		delete scripted->GetTargetNode();
	}

	// Only the machine that serves the game runs scripts; an interaction starts one like a trigger does.
	Attach(b.script.get(), ScriptController::kScriptReentrant);
	TheMessageMgr->SetServer(false);
	controller->Activate(nullptr, nullptr);
	EXPECT_EQ(StateCount(controller), 0);
	// The server role has to be back before the interactions, or they would start nothing for the
	// wrong reason.
	TheMessageMgr->SetServer(true);
	// Engaging is not enough to start a run; only the activate event below does.
	controller->HandleInteractionEvent(kInteractionEventEngage, nullptr, &initiator[1]);
	EXPECT_EQ(StateCount(controller), 0);
	controller->HandleInteractionEvent(kInteractionEventActivate, nullptr, &initiator[1]);
	ASSERT_EQ(StateCount(controller), 1);
	EXPECT_EQ(controller->GetFirstRunningState()->GetTriggerNode(), nullptr);
	EXPECT_EQ(controller->GetFirstRunningState()->GetInitiatorNode(), &initiator[1]);

	// A run keeps no link to an initiator that is deleted meanwhile.
	Node *passing = new Node;
	controller->Activate(&initiator[0], passing);
	delete passing;
	// The new run stands behind the one from the interaction, hence Next. Its trigger node still
	// exists and stays linked.
	EXPECT_EQ(controller->GetFirstRunningState()->Next()->GetInitiatorNode(), nullptr);
	EXPECT_EQ(controller->GetFirstRunningState()->Next()->GetTriggerNode(), &initiator[0]);
	// Ten runs were started: 1 + 3 + 2 + 1 + 1 from the table, one by the interaction and one by
	// the passing node. Refused activations left no entry.
	EXPECT_EQ(RecordMethod::Take(), "w w w w w w w w w w");
}

TEST_F(ScriptControllerTest, NotTakenBranchIsPassedOverToItsEndInOneMove)
{
	ScriptBuilder b;
	// A's result is false, so its true fiber to B is not taken and its false fiber to D is.
	RecordMethod *a = b.Record("A", false);
	RecordMethod *c = b.Record("C");
	RecordMethod *d = b.Record("D");
	b.Link(a, b.Record("B"), Fiber::kFiberTrue);
	// Finds B through A's only fiber so far, so this must stand before the link from A to D.
	b.Link(a->GetFirstOutgoingEdge()->GetFinishNode(), c);
	b.Link(a, d, Fiber::kFiberFalse);

	Attach(b.script.get());
	controller->Activate(nullptr, nullptr);
	EXPECT_EQ(RecordMethod::Take(), "A");

	Move();
	// B and C are passed over within the same Move that runs D; otherwise the run would still be
	// alive here.
	EXPECT_EQ(RecordMethod::Take(), "D");
	EXPECT_EQ(StateCount(controller), 0);
}

TEST_F(ScriptControllerTest, LoopFiberRunsOneIterationEachFrame)
{
	ScriptBuilder b;
	RecordMethod *r = b.Record("R");
	RecordMethod *a = b.Record("A");
	RecordMethod *m = b.Record("B");
	b.Link(r, a);
	b.Link(a, m);
	// A also has this fiber coming in, yet its first run does not wait for it: a loop fiber only
	// starts its target again.
	b.Link(m, a, Fiber::kFiberLoop);

	Attach(b.script.get());
	controller->Activate(nullptr, nullptr);
	EXPECT_EQ(RecordMethod::Take(), "R");
	for (int frame = 0; frame < 3; frame++)
	{
		Move();
		EXPECT_EQ(RecordMethod::Take(), "A B") << frame;
	}

	EXPECT_EQ(StateCount(controller), 1);
}

TEST_F(ScriptControllerTest, MethodWaitsForEveryFiberAndRunsWhenOneWasTaken)
{
	ScriptBuilder b;
	RecordMethod *a = b.Record("A", true, true);
	RecordMethod *m = b.Record("B", false, true);
	RecordMethod *c = b.Record("C");
	b.Link(a, c);
	// B's result is false, so this fiber is never taken, while the plain one from A is taken
	// whatever the result.
	b.Link(m, c, Fiber::kFiberTrue);

	Attach(b.script.get());
	controller->Activate(nullptr, nullptr);
	EXPECT_EQ(RecordMethod::Take(), "A B");

	ASSERT_TRUE(RecordMethod::Complete("A"));
	Move(2);
	EXPECT_EQ(RecordMethod::Take(), "");

	// B's fiber fires without being taken: C still runs, since A's was.
	ASSERT_TRUE(RecordMethod::Complete("B"));
	Move();
	EXPECT_EQ(RecordMethod::Take(), "C");
	EXPECT_EQ(StateCount(controller), 0);
}

TEST_F(ScriptControllerTest, FiberIntoARunningMethodIsIgnored)
{
	ScriptBuilder b;
	RecordMethod *r = b.Record("R");
	RecordMethod *w = b.Record("W", true, true);
	RecordMethod *s = b.Record("S", true, true);
	b.Link(r, w);
	b.Link(r, s);
	b.Link(s, w, Fiber::kFiberLoop);

	Attach(b.script.get());
	controller->Activate(nullptr, nullptr);
	Move();
	EXPECT_EQ(RecordMethod::Take(), "R W S");

	ASSERT_TRUE(RecordMethod::Complete("S"));
	// Two moves, since a loop fiber starts its target a frame later: a second W would show up by
	// then.
	Move(2);
	EXPECT_EQ(RecordMethod::Take(), "");
	ASSERT_TRUE(RecordMethod::Complete("W"));
	Move();
	EXPECT_EQ(StateCount(controller), 0);
	// W was not started again after it completed either, so the ignored fiber was dropped and not
	// kept for later.
	EXPECT_TRUE(RecordMethod::waiting.empty());
}

TEST_F(ScriptControllerTest, ContinuousRunRestartsKeepingItsValuesWhileObjectValuesAreShared)
{
	ScriptBuilder b;
	b.AddValue(new IntegerValue, "count");
	b.AddValue(new IntegerValue, "total", Value::kScopeObject);
	ExpressionMethod *count = b.Add(new ExpressionMethod("count + 1"));
	count->SetOutputValueName("count");
	ExpressionMethod *total = b.Add(new ExpressionMethod("total + 1"));
	total->SetOutputValueName("total");
	b.Link(count, total);

	Attach(b.script.get(), ScriptController::kScriptContinue | ScriptController::kScriptReentrant);
	controller->Activate(nullptr, nullptr);
	controller->Activate(nullptr, nullptr);
	// Activation sets a run's count to 1. Each Move then adds 1 to total, ends the pass and
	// restarts it, which raises count again: after three moves count is 4, and total is 3 from
	// each of the two runs.
	Move(3);

	// Each run has its own count, which the restarts keep; both add to the one total.
	ASSERT_EQ(StateCount(controller), 2);
	for (const ScriptState *state = controller->GetFirstRunningState(); state; state = state->Next())
	{
		EXPECT_EQ(StateValue(state, "count")->GetValue(), 4);
	}

	EXPECT_EQ(static_cast<IntegerValue *>(b.script->GetValue("total"))->GetValue(), 6);
	// The runs count in their own copies, so the value in the script object keeps its initial 0.
	EXPECT_EQ(static_cast<IntegerValue *>(b.script->GetValue("count"))->GetValue(), 0);
	EXPECT_TRUE(b.script->GetModifiedFlag());
}

TEST_F(ScriptControllerTest, EmptyScriptEndsAtOnceUnlessContinuous)
{
	ScriptBuilder b;
	Attach(b.script.get());
	controller->Activate(nullptr, nullptr);
	// Even without methods the activation leaves a run, which is removed by the next Move.
	ASSERT_EQ(StateCount(controller), 1);
	Move();
	EXPECT_EQ(StateCount(controller), 0);

	controller->SetScriptFlags(ScriptController::kScriptContinue);
	controller->Activate(nullptr, nullptr);
	Move(3);
	EXPECT_EQ(StateCount(controller), 1);
}

TEST_F(ScriptControllerTest, CycleThatNeverWaitsIsStoppedAndReported)
{
	// R's loop fiber starts B in the next frame; from there B and A start each other at once, for ever.
	ScriptBuilder b;
	RecordMethod *r = b.Record("R");
	RecordMethod *m = b.Record("B");
	RecordMethod *a = b.Record("A");
	// R is needed as a way in: B and A alone would form a ring without a root method to start
	// from.
	b.Link(r, m, Fiber::kFiberLoop);
	b.Link(m, a);
	b.Link(a, m);

	ReportLog reports;
	Attach(b.script.get(), ScriptController::kScriptContinue);
	controller->Activate(nullptr, nullptr);
	Move(2);
	// The continue flag does not restart a run that was stopped this way.
	EXPECT_EQ(StateCount(controller), 0);
	EXPECT_EQ(reports.Count("Script stopped"), 1);
	// R and a few rounds of B and A fit in this bound, so the stop must come early.
	EXPECT_LE(RecordMethod::log.size(), 8U);
}

TEST_F(ScriptControllerTest, ScriptsStartingEachOtherAtOnceStopAtTheirNestingLimit)
{
	ScriptBuilder b;
	ActivateMethod *activate = b.Add(new ActivateMethod);
	// The script activates its own controller, so each run starts the next from inside its own
	// activation. The reentrant flag lets them coexist.
	activate->SetTargetSelector(kMethodTargetScript);

	ReportLog reports;
	Attach(b.script.get(), ScriptController::kScriptReentrant);
	controller->Activate(nullptr, nullptr);
	// Sixteen runs nest; the seventeenth is refused, and as nothing runs below it there is just
	// one report.
	EXPECT_EQ(StateCount(controller), 16);
	EXPECT_EQ(reports.Count("Script not started"), 1);

	Move();
	EXPECT_EQ(StateCount(controller), 0);
}

TEST_F(ScriptControllerTest, SettingsShowAndStoreTheFlags)
{
	ScriptBuilder b;
	Attach(b.script.get(), ScriptController::kScriptContinue);
	ASSERT_EQ(controller->GetSettingCount(), 4);
	const Type kIdentifier[4] = {'INIT', 'CONT', 'RENT', 'UNIQ'};
	for (int32 a = 0; a < 4; a++)
	{
		// The caller owns the setting it gets.
		std::unique_ptr<Setting> setting(controller->GetSetting(a));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingIdentifier(), kIdentifier[a]);
		// Only index 1, the continue flag, was set when the script was attached.
		EXPECT_EQ(static_cast<BooleanSetting *>(setting.get())->GetBooleanValue(), a == 1);
	}

	EXPECT_EQ(controller->GetSetting(4), nullptr);
	controller->SetSetting(&*std::unique_ptr<Setting>(new BooleanSetting('UNIQ', true, "")));
	controller->SetSetting(&*std::unique_ptr<Setting>(new BooleanSetting('CONT', false, "")));
	// An identifier the controller does not know changes nothing.
	controller->SetSetting(&*std::unique_ptr<Setting>(new BooleanSetting('XXXX', true, "")));
	EXPECT_EQ(controller->GetScriptFlags(), ScriptController::kScriptUnique);

	// A copy of the controller runs the same script with the same flags, but none of its runs.
	controller->Activate(nullptr, nullptr);
	std::unique_ptr<Controller> copy(controller->Replicate());
	const ScriptController *scriptCopy = static_cast<const ScriptController *>(copy.get());
	EXPECT_EQ(scriptCopy->GetScriptObject(), b.script.get());
	EXPECT_EQ(scriptCopy->GetScriptFlags(), ScriptController::kScriptUnique);
	EXPECT_EQ(StateCount(scriptCopy), 0);
	// The builder, both controllers and the one run hold a reference each.
	EXPECT_EQ(b.script->GetReferenceCount(), 4);
}

TEST_F(ScriptControllerTest, RunningStatesPackWithTheirListsAndResumeWhereTheyWere)
{
	// A waits and B finishes at once; C needs both and stays pending.
	ScriptBuilder b;
	DelayMethod *a = b.Add(new DelayMethod(100));
	ExpressionMethod *m = b.Add(new ExpressionMethod("count + 1"));
	m->SetOutputValueName("count");
	ExpressionMethod *c = b.Add(new ExpressionMethod("count * 10"));
	c->SetOutputValueName("result");
	b.Link(a, c);
	b.Link(m, c);
	b.AddValue(new IntegerValue(5), "count");
	IntegerValue *result = b.AddValue(new IntegerValue(0), "result", Value::kScopeObject);

	Attach(b.script.get(), ScriptController::kScriptReentrant);
	controller->Activate(nullptr, nullptr);
	// This step fires B's fiber, which moves C to the pending list before the state is packed.
	Move();

	std::vector<uint8> bytes = KzTest::PackBytes(static_cast<Controller *>(controller));
	// Reads the first size bytes into a controller, past the leading type word. A smaller size
	// gives a cut-off stream.
	auto read = [&bytes](uint32 size, ScriptController *into) -> EngineResult
	{
		Unpacker data(bytes.data(), size, kPackNativeOrder, 21);
		data.Skip(4);
		into->Unpack(data, 0);
		return (data.GetResult());
	};

	ScriptController *copy = new ScriptController;
	ASSERT_EQ(read((uint32) bytes.size(), copy), kEngineOkay);
	EXPECT_EQ(copy->GetScriptFlags(), ScriptController::kScriptReentrant);
	// Runs that were read wait in a saved list, apart from the running ones, until they resume.
	ScriptState *state = copy->GetFirstSavedState();
	ASSERT_TRUE(state);
	EXPECT_EQ(state->GetMethodGraph()->GetNodeCount(), 3);
	ASSERT_EQ(state->GetExecutingList()->GetElementCount(), 1);
	EXPECT_EQ(state->GetExecutingList()->First()->GetMethodType(), (Type) kMethodDelay);
	ASSERT_EQ(state->GetPendingList()->GetElementCount(), 1);
	EXPECT_EQ(state->GetFinishedList()->GetElementCount(), 0);
	EXPECT_EQ(static_cast<IntegerValue *>(state->GetValue("count"))->GetValue(), 6);
	const Fiber *fiber = state->GetPendingList()->First()->GetFirstIncomingEdge();
	// The incoming fibers keep the order of linking: A's has not fired, B's has.
	EXPECT_EQ(fiber->GetFiberState(), 0U);
	EXPECT_EQ(fiber->GetNextIncomingEdge()->GetFiberState(), (uint32) Fiber::kFiberFired);

	// Outside a tree the object links are not resolved: given by hand, the data packs the same again, and a
	// state saved again before it resumed is kept.
	copy->SetScriptObject(b.script.get());
	state->SetScriptObject(b.script.get());
	EXPECT_EQ(KzTest::PackBytes(static_cast<Controller *>(copy)), bytes);

	// Resumed at the next time task, the delay waits its time again and the run goes on where it was.
	Node *node = new Node;
	node->SetController(copy);
	root.AppendSubnode(node);
	copy->Preprocess();
	for (int frame = 0; frame < 8; frame++)
	{
		Frame(16);
		copy->Move();
		// The first frame resumes the run. The delay of 100 ms then needs seven more frames of 16
		// ms, as six give only 96, so C runs at index 7 and stores 6 * 10. Only the copy is moved
		// here, so the value comes from its run and not from the original's.
		EXPECT_EQ(result->GetValue(), (frame < 7) ? 0 : 60) << frame;
	}

	EXPECT_FALSE(copy->GetFirstSavedState());
	EXPECT_FALSE(copy->GetFirstRunningState());

	// Every prefix is refused; damage never gets past the checks.
	for (uint32 size = 4; size < bytes.size(); size++)
	{
		ScriptController partial;
		EXPECT_NE(read(size, &partial), kEngineOkay) << size;
	}

	// The fixed seed repeats the same damage in each test run.
	std::mt19937 random(122);
	for (int round = 0; round < 2000; round++)
	{
		std::vector<uint8> damaged = bytes;
		damaged[random() % damaged.size()] = (uint8) random();
		Unpacker data(damaged.data(), (uint32) damaged.size(), kPackNativeOrder, 21);
		data.Skip(4);
		ScriptController partial;
		// The result is not checked, as a changed byte can still leave readable data. What counts
		// is that reading returns and the partly filled controller can be destroyed.
		partial.Unpack(data, 0);
	}
}
