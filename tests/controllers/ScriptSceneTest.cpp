#include "ScriptKinds.h"

#include "../sound/WaveFiles.h"
#include "world/Connector.h"
#include "world/NodeTree.h"
#include "world/Trigger.h"

#include <cmath>
#include <filesystem>

using namespace Kz;
using KzTest::ReportLog;
using KzTest::ScriptBuilder;

namespace
{
	constexpr Type kDoorController = 'TDOR';

	// Moves its node up to a height and down again at 4 metres a second; a function call waits until the door
	// gets there.
	class DoorController : public Controller
	{
		public:

			float			targetHeight = 0.0F;
			Function		*waitingFunction = nullptr;

			DoorController() : Controller(kDoorController)
			{
			}

			DoorController(const DoorController& door) : Controller(door)
			{
			}

			Controller *Replicate(void) const override
			{
				return (new DoorController(*this));
			}

			static bool ValidNode(const Node *)
			{
				return (true);
			}

			// The height the door moves to is saved with it.
			void Pack(Packer& data, uint32 packFlags) const override
			{
				Controller::Pack(data, packFlags);
				data << targetHeight;
			}

			void Unpack(Unpacker& data, uint32 unpackFlags) override
			{
				Controller::Unpack(data, unpackFlags);
				ReadWhole(data, &targetHeight);
			}

			float GetHeight(void) const
			{
				return (GetTargetNode()->GetNodePosition().z);
			}

			void Move(void) override
			{
				Node *node = GetTargetNode();
				Point3D position = node->GetNodePosition();
				float step = 0.004F * TheTimeMgr->GetFloatGameDeltaTime();
				float distance = targetHeight - position.z;
				position.z = (fabsf(distance) <= step) ? targetHeight : position.z + ((distance > 0.0F) ? step : -step);
				node->SetNodePosition(position);
				node->Invalidate();

				if ((position.z == targetHeight) && (waitingFunction))
				{
					Function *function = waitingFunction;
					waitingFunction = nullptr;
					function->CallCompletionProc();
				}
			}
	};

	template <Type type, int height> class DoorFunction : public Function
	{
		public:

			DoorFunction() : Function(type, kDoorController)
			{
			}

			DoorFunction(const DoorFunction& function) = default;

			Function *Replicate(void) const override
			{
				return (new DoorFunction(*this));
			}

			void Execute(Controller *controller, FunctionMethod *, ScriptState *) override
			{
				DoorController *door = static_cast<DoorController *>(controller);
				door->targetHeight = (float) height;
				door->waitingFunction = this;
			}
	};

	typedef DoorFunction<'OPEN', 2> OpenFunction;
	typedef DoorFunction<'CLOS', 0> CloseFunction;

	// A game with sounds, messages and worlds on a clock the test moves; each frame runs the engine's tasks
	// in the frame loop's order and mixes a block.
	class ScriptSceneTest : public KzTest::SoundFileTest
	{
		protected:

			ControllerReg<DoorController>		doorRegistration{kDoorController, "Door"};

			void SetUp(void) override
			{
				KzTest::SoundFileTest::SetUp();
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				TheMessageMgr->BeginSinglePlayerGame();
				new FunctionReg<OpenFunction>(&doorRegistration, 'OPEN', "Open", 0);
				new FunctionReg<CloseFunction>(&doorRegistration, 'CLOS', "Close", 0);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
				Manager<MessageMgr>::Delete();
				KzTest::SoundFileTest::TearDown();
			}

			// Blocks in which the mixer played something.
			int		soundBlocks = 0;

			void Frame(int32 ms = 16)
			{
				KzTest::soundTestCounter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				TheWorldMgr->WorldTask();
				Mix();
				soundBlocks += (std::any_of(output.begin(), output.end(), [](int16 sample) { return (sample != 0); }));
				TheSoundMgr->SoundTask();
			}

			static Node *Find(const char *name)
			{
				Node *root = TheWorldMgr->GetWorld()->GetRootNode();
				for (Node *node = root; node; node = root->GetNextNode(node))
				{
					const char *nodeName = node->GetNodeName();
					if ((nodeName) && (Text::CompareText(nodeName, name)))
					{
						return (node);
					}
				}

				return (nullptr);
			}

			static Node *AddNamed(Node *super, Node *node, const char *name, Controller *controller = nullptr)
			{
				node->SetNodeName(name);
				if (controller)
				{
					node->SetController(controller);
				}

				super->AppendSubnode(node);
				return (node);
			}

			static ScriptController *Script(void)
			{
				return (static_cast<ScriptController *>(Find("script")->GetController()));
			}

			static float DoorHeight(void)
			{
				return (static_cast<DoorController *>(Find("door")->GetController())->GetHeight());
			}

			static int32 Cycles(void)
			{
				return (static_cast<IntegerValue *>(Script()->GetScriptObject()->GetValue("cycles"))->GetValue());
			}

			static const List<ControllerMessage> *DoorJournal(void)
			{
				return (Find("door")->GetController()->GetMessageJournal());
			}

			// Runs frames until the condition holds; the number of frames it took, or -1 after the limit.
			int Until(const std::function<bool (void)>& condition, int limit = 200)
			{
				for (int frame = 1; frame <= limit; frame++)
				{
					Frame();
					if (condition())
					{
						return (frame);
					}
				}

				return (-1);
			}
	};
}

TEST_F(ScriptSceneTest, TriggeredScriptOpensTheDoorPlaysWaitsAndLoopsAcrossASavedGame)
{
	WriteWave("sound/door", KzTest::PcmWave(1, 44100, std::vector<int16_t>(2000, 3000)));

	// The script: from its root, open the door, play its sound, tint it, set a shader parameter, count the
	// cycle, wait a second, close it, and by a loop fiber start over at the opening.
	ScriptBuilder b;
	b.AddValue(new IntegerValue(0), "cycles", Value::kScopeObject);
	Method *start = b.Add(new Method);
	FunctionMethod *open = b.Add(new FunctionMethod(new OpenFunction));
	PlaySoundMethod *sound = b.Add(new PlaySoundMethod("sound/door", false));
	SetMaterialColorMethod *tint = b.Add(new SetMaterialColorMethod('EMIS', ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F)));
	SetShaderScalarParameterMethod *glow = b.Add(new SetShaderScalarParameterMethod(3, 0.75F));
	ExpressionMethod *count = b.Add(new ExpressionMethod("cycles + 1"));
	count->SetOutputValueName("cycles");
	DelayMethod *wait = b.Add(new DelayMethod(1000));
	FunctionMethod *close = b.Add(new FunctionMethod(new CloseFunction));
	for (Method *method : {(Method *) open, (Method *) tint, (Method *) glow, (Method *) close})
	{
		method->SetTargetSelector('DOOR');
	}

	b.Link(start, open);
	b.Link(open, sound);
	b.Link(sound, tint);
	b.Link(tint, glow);
	b.Link(glow, count);
	b.Link(count, wait);
	b.Link(wait, close);
	b.Link(close, open, Fiber::kFiberLoop);

	// The world: a player, a trigger aimed at the script's node, the script, and the door it names.
	{
		InfiniteZone *root = KzTest::NewRootZone();
		Node *player = AddNamed(root, new Node, "player");
		player->SetNodePosition(Point3D(0.0F, 0.5F, 0.5F));
		Node *door = AddNamed(root, new Node, "door", new DoorController);
		ScriptController *controller = new ScriptController;
		controller->SetScriptObject(b.script.get());
		Node *scriptNode = AddNamed(root, new Node, "script", controller);
		scriptNode->AddConnector(new Connector('DOOR', Connector::kAnyType, door));
		BoxTrigger *trigger = new BoxTrigger(Vector3D(1.0F, 1.0F, 1.0F));
		trigger->SetNodePosition(Point3D(5.0F, 0.0F, 0.0F));
		trigger->SetTarget(scriptNode);
		AddNamed(root, trigger, "trigger");
		ASSERT_EQ(root->SaveTree("Data/Main/door.wld", kPackInitialize), kEngineOkay);
		delete root;
	}

	ASSERT_EQ(TheWorldMgr->LoadWorld("door"), kEngineOkay);
	for (int frame = 0; frame < 5; frame++)
	{
		Frame();
	}

	EXPECT_EQ(DoorHeight(), 0.0F);
	EXPECT_FALSE(Script()->GetFirstRunningState());

	// The player walks through the trigger.
	TheWorldMgr->GetWorld()->ActivateTriggers(Point3D(4.0F, 0.5F, 0.5F), Point3D(7.0F, 0.5F, 0.5F), 0.1F, Find("player"));
	ASSERT_TRUE(Script()->GetFirstRunningState());
	EXPECT_EQ(Script()->GetFirstRunningState()->GetInitiatorNode(), Find("player"));

	// Two metres at 4 metres a second: about 32 frames of 16 ms.
	int opening = Until([]() { return (DoorHeight() == 2.0F); });
	EXPECT_GE(opening, 30);
	EXPECT_LE(opening, 34);
	ASSERT_GT(Until([]() { return (Cycles() == 1); }, 10), 0);
	Frame();
	EXPECT_EQ(soundBlocks, 1);

	// The colour and the parameter reached the door's controller as journaled messages.
	std::vector<uint32> journal;
	for (const ControllerMessage *message = DoorJournal()->First(); message; message = message->ListElement<ControllerMessage>::Next())
	{
		journal.push_back(message->GetControllerMessageType());
	}

	EXPECT_EQ(journal, (std::vector<uint32>{kControllerMessageMaterialColor, kControllerMessageShaderParameter}));
	EXPECT_EQ(static_cast<const ShaderParameterMessage *>(DoorJournal()->Last())->GetParameterValue().w, 0.75F);

	// 400 ms into the second's wait the game is saved and restored over its world.
	for (int frame = 0; frame < 25; frame++)
	{
		Frame();
	}

	EXPECT_EQ(DoorHeight(), 2.0F);
	ASSERT_EQ(TheWorldMgr->SaveDeltaWorld("slot"), kEngineOkay);
	ASSERT_EQ(TheWorldMgr->RestoreDeltaWorld("slot"), kEngineOkay);
	ASSERT_TRUE(Script()->GetFirstSavedState());
	EXPECT_FALSE(Script()->GetFirstRunningState());
	EXPECT_EQ(Cycles(), 1);
	EXPECT_EQ(DoorHeight(), 2.0F);

	// The run resumes at the next time task and waits out the rest of the second, not a whole one.
	int waiting = Until([]() { return (DoorHeight() < 2.0F); });
	ASSERT_TRUE(Script()->GetFirstRunningState());
	EXPECT_EQ(Script()->GetFirstRunningState()->GetInitiatorNode(), Find("player"));
	EXPECT_GE(waiting, 36);
	EXPECT_LE(waiting, 41);

	// The door closes, and the loop opens it again and counts the second cycle.
	int closing = Until([]() { return (DoorHeight() == 0.0F); });
	EXPECT_GE(closing, 29);
	EXPECT_LE(closing, 34);
	EXPECT_GT(Until([]() { return (DoorHeight() > 0.0F); }, 3), 0);
	EXPECT_GT(Until([]() { return (Cycles() == 2); }, 40), 0);
	Frame();
	EXPECT_EQ(soundBlocks, 2);
	EXPECT_EQ(DoorJournal()->GetElementCount(), 2);
}

TEST_F(ScriptSceneTest, HostileScriptsAreStoppedOrRefusedWithALogLine)
{
	// One script starts B from R's loop fiber, and then B and A start each other without end; another
	// activates its own controller from its root, which would recurse without end.
	ScriptBuilder cycle;
	cycle.AddValue(new IntegerValue(0), "x");
	Method *r = cycle.Add(new ExpressionMethod("x + 1"));
	Method *m = cycle.Add(new ExpressionMethod("x + 1"));
	Method *a = cycle.Add(new ExpressionMethod("x + 1"));
	cycle.Link(r, m, Fiber::kFiberLoop);
	cycle.Link(m, a);
	cycle.Link(a, m);

	ScriptBuilder recursion;
	recursion.Add(new ActivateMethod)->SetTargetSelector(kMethodTargetScript);

	InfiniteZone *root = KzTest::NewRootZone();
	auto addScript = [&](ScriptObject *object, uint32 flags, const char *name)
	{
		ScriptController *controller = new ScriptController;
		controller->SetScriptObject(object);
		controller->SetScriptFlags(flags);
		AddNamed(root, new Node, name, controller);
	};

	addScript(cycle.script.get(), ScriptController::kScriptInitial, "cycle");
	addScript(recursion.script.get(), ScriptController::kScriptInitial | ScriptController::kScriptReentrant, "recursion");
	ASSERT_EQ(root->SaveTree("Data/Main/hostile.wld", kPackInitialize), kEngineOkay);
	delete root;

	ReportLog reports;
	ASSERT_EQ(TheWorldMgr->LoadWorld("hostile"), kEngineOkay);
	for (int frame = 0; frame < 10; frame++)
	{
		Frame();
	}

	EXPECT_EQ(reports.Count("Script stopped: its methods ran in a cycle without waiting (cycle) [error]"), 1);
	EXPECT_EQ(reports.Count("Script not started: scripts start each other too deeply (recursion) [error]"), 1);
	EXPECT_FALSE(static_cast<ScriptController *>(Find("cycle")->GetController())->GetFirstRunningState());
	EXPECT_EQ(static_cast<ScriptController *>(Find("cycle")->GetController())->GetScriptFlags(), 0U) << "the initial run is stored as done";
	EXPECT_FALSE(static_cast<ScriptController *>(Find("recursion")->GetController())->GetFirstRunningState());

	// A script whose method count is far beyond its data is refused with the world that holds it.
	KzTest::Bytes file;
	{
		std::ifstream stream("Data/Main/hostile.wld", std::ios::binary);
		file.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
	}

	bool patched = false;
	for (size_t at = 0; (at + 16 <= file.size()) && (!patched); at += 4)
	{
		uint32 word[4];
		memcpy(word, &file[at], 16);
		if ((word[0] == kObjectScript) && (word[2] == 3) && (word[3] == 3))
		{
			word[2] = 0x7FFFFFF0;
			memcpy(&file[at], word, 16);
			patched = true;
		}
	}

	ASSERT_TRUE(patched) << "the packed graph of three methods and three fibers";
	WriteFile("Data/Main/huge.wld", file);
	EXPECT_EQ(TheWorldMgr->LoadWorld("huge"), kWorldLoadFailed);
	EXPECT_EQ(reports.Count("Script refused: its method or fiber count exceeds its data [error]"), 1);
}
