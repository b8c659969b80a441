#pragma once

#include "ControllerKinds.h"
#include "controllers/Expression.h"
#include "controllers/MethodEffects.h"
#include "controllers/MethodFlow.h"
#include "controllers/ScriptController.h"
#include "controllers/ScriptObject.h"
#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "support/ObjectPointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Script graphs built in code, a method that records its runs, the lines the engine reports, and a
// single-player game with a world and a clock the test moves by hand.
namespace KzTest
{
	constexpr Kz::Type kRecordMethodType = 'TREC';

	// The engine's reports while alive.
	class ReportLog
	{
		private:

			Kz::ReportHandler		handler{&Record, this};

			static void Record(const char *text, Kz::uint32 flags, void *cookie)
			{
				static_cast<ReportLog *>(cookie)->lines.push_back(std::string(text) + (((flags & Kz::kReportError) != 0) ? " [error]" : ""));
			}

		public:

			std::vector<std::string>	lines;

			ReportLog()
			{
				Kz::Engine::AddReportHandler(&handler);
			}

			// The number of lines holding the text.
			int Count(const char *text) const
			{
				return ((int) std::count_if(lines.begin(), lines.end(), [text](const std::string& line) { return (line.find(text) != std::string::npos); }));
			}
	};

	// Writes its label into the shared log when it runs. It completes at once with its result, or, when told to
	// wait, once the test completes it.
	class RecordMethod : public Kz::Method
	{
		public:

			static inline std::vector<std::string>		log;
			static inline std::vector<RecordMethod *>	waiting;

			std::string		label;
			bool			result;
			bool			wait;

			explicit RecordMethod(const char *name = "", bool value = true, bool waitFlag = false) : Method(kRecordMethodType)
			{
				label = name;
				result = value;
				wait = waitFlag;
			}

			RecordMethod(const RecordMethod& method) : Method(method)
			{
				label = method.label;
				result = method.result;
				wait = method.wait;
			}

			~RecordMethod() override
			{
				waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
			}

			Method *Replicate(void) const override
			{
				return (new RecordMethod(*this));
			}

			void Execute(Kz::ScriptState *state) override
			{
				log.push_back(label);
				SetOutputValue(state, result);
				if (wait)
				{
					waiting.push_back(this);
				}
				else
				{
					CallCompletionProc();
				}
			}

			// Completes the waiting copies of the label; false when none waits.
			static bool Complete(const std::string& name)
			{
				bool found = false;
				std::vector<RecordMethod *> copies = waiting;
				for (RecordMethod *method : copies)
				{
					if (method->label == name)
					{
						waiting.erase(std::remove(waiting.begin(), waiting.end(), method), waiting.end());
						method->CallCompletionProc();
						found = true;
					}
				}

				return (found);
			}

			// The log since the last call, as one text.
			static std::string Take(void)
			{
				std::string text;
				for (const std::string& entry : log)
				{
					text += (text.empty()) ? entry : " " + entry;
				}

				log.clear();
				return (text);
			}
	};

	typedef ObjectPointer<Kz::ScriptObject> ScriptPointer;

	// A script object that the test fills with methods and fibers.
	class ScriptBuilder
	{
		public:

			ScriptPointer	script{new Kz::ScriptObject};

			template <class type> type *Add(type *method)
			{
				script->GetMethodGraph()->AddNode(method);
				return (method);
			}

			RecordMethod *Record(const char *label, bool result = true, bool wait = false)
			{
				return (Add(new RecordMethod(label, result, wait)));
			}

			Kz::Fiber *Link(Kz::Method *start, Kz::Method *finish, Kz::uint32 flags = 0)
			{
				return (new Kz::Fiber(start, finish, flags));
			}

			template <class type> type *AddValue(type *value, const char *name, Kz::Type scope = Kz::Value::kScopeScript)
			{
				value->SetValueName(name);
				value->SetValueScope(scope);
				script->AddValue(value);
				return (value);
			}
	};

	inline Kz::uint64 scriptTestCounter = 0;

	inline Kz::uint64 ScriptTestCounter(void)
	{
		return (scriptTestCounter);
	}

	// A single-player game on a world built in code, with a clock in microseconds that Frame moves.
	class ScriptWorldTest : public testing::Test
	{
		protected:

			Kz::MethodReg<RecordMethod>		recordRegistration{kRecordMethodType, "Record", 0, 0};
			std::unique_ptr<CodeWorld>		worlds;
			Kz::World						*world = nullptr;

			void SetUp(void) override
			{
				RecordMethod::log.clear();
				scriptTestCounter = 1000000;
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(&ScriptTestCounter, 1000000);
				ASSERT_EQ(Kz::Manager<Kz::TimeMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::WorldMgr::New(), Kz::kEngineOkay);
				Kz::TheMessageMgr->BeginSinglePlayerGame();
				worlds = std::make_unique<CodeWorld>();
			}

			void TearDown(void) override
			{
				worlds.reset();
				Kz::WorldMgr::Delete();
				Kz::Manager<Kz::MessageMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			// The world of the root, loaded through the world manager.
			Kz::World *Install(Kz::Zone *root)
			{
				world = worlds->Install(root);
				return (world);
			}

			// A node under the super node with a script controller of the script and flags.
			static Kz::ScriptController *AddScript(Kz::Node *super, Kz::ScriptObject *script, Kz::uint32 flags = 0, Kz::Node *node = nullptr)
			{
				if (!node)
				{
					node = new Kz::Node;
				}

				Kz::ScriptController *controller = new Kz::ScriptController;
				controller->SetScriptObject(script);
				controller->SetScriptFlags(flags);
				node->SetController(controller);
				super->AppendSubnode(node);
				return (controller);
			}

			// One frame of the given milliseconds: the time task, then the world's motion.
			static void Frame(Kz::int32 ms = 16)
			{
				scriptTestCounter += Kz::uint64(ms) * 1000;
				Kz::TheTimeMgr->TimeTask();
				Kz::TheWorldMgr->WorldTask();
			}

			static int StateCount(const Kz::ScriptController *controller)
			{
				int count = 0;
				for (const Kz::ScriptState *state = controller->GetFirstRunningState(); state; state = state->Next())
				{
					count++;
				}

				return (count);
			}
	};
}
