#pragma once

#include "controllers/Controller.h"
#include "controllers/ControllerMessages.h"
#include "devices/Compressor.h"
#include "devices/MessageMgr.h"
#include "support/WorldTrees.h"
#include "world/Node.h"
#include "world/Object.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A controller kind that records what the world and the messages do to it, a function it publishes, a node and an
// object that take settings, and a world built in code that the world manager installs as if it were loaded.
namespace KzTest
{
	constexpr Kz::Type kRecorderType = 'RCTL';
	constexpr Kz::Type kRecorderFunction = 'TFUN';

	class RecordingController : public Kz::Controller
	{
		public:

			int									moveCount = 0;
			int									sleepCount = 0;
			int									updateCount = 0;
			std::function<void (void)>			onMove;
			mutable std::vector<Kz::Player *>	statePlayers;
			std::vector<Kz::int32>				functionValues;

			RecordingController() : Controller(kRecorderType)
			{
			}

			RecordingController(const RecordingController& controller) : Controller(controller)
			{
			}

			Controller *Replicate(void) const override
			{
				return (new RecordingController(*this));
			}

			void Move(void) override
			{
				moveCount++;
				if (onMove)
				{
					onMove();
				}
			}

			void Sleep(void) override
			{
				sleepCount++;
				Controller::Sleep();
			}

			void Update(void) override
			{
				updateCount++;
				Controller::Update();
			}

			void SendInitialStateMessages(Kz::Player *player) const override
			{
				statePlayers.push_back(player);
			}

			// Only on test nodes.
			static bool ValidNode(const Kz::Node *node)
			{
				return (node->GetNodeType() == 'TNOD');
			}
	};

	// Carries a value; a newer call overrides an older one with the same value.
	class TestFunction : public Kz::Function
	{
		public:

			Kz::int32		value;

			explicit TestFunction(Kz::int32 v = 0) : Function(kRecorderFunction, kRecorderType)
			{
				value = v;
			}

			TestFunction(const TestFunction& function) = default;

			Function *Replicate(void) const override
			{
				return (new TestFunction(*this));
			}

			void Compress(Kz::Compressor& data) const override
			{
				Function::Compress(data);
				data << value;
			}

			bool Decompress(Kz::Decompressor& data) override
			{
				if (!Function::Decompress(data))
				{
					return (false);
				}

				data >> value;
				return (!data.Failed());
			}

			bool OverridesFunction(const Function *function) const override
			{
				return (static_cast<const TestFunction *>(function)->value == value);
			}

			void Execute(Kz::Controller *controller, Kz::FunctionMethod *method, Kz::ScriptState *state) override
			{
				static_cast<RecordingController *>(controller)->functionValues.push_back(value);
				Function::Execute(controller, method, state);
			}
	};

	// The recorder's registration with its function, for as long as it lives.
	struct RecorderRegistration
	{
		Kz::ControllerReg<RecordingController>		registration{kRecorderType, "Recorder"};

		RecorderRegistration()
		{
			new Kz::FunctionReg<TestFunction>(&registration, kRecorderFunction, "Test", Kz::FunctionRegistration::kFunctionRemote | Kz::FunctionRegistration::kFunctionJournal);
		}
	};

	// An object whose settings in category 'TEST' set its value.
	class SettingObject : public Kz::Object
	{
		public:

			Kz::Type		lastCategory = 0;
			Kz::Type		lastIdentifier = 0;
			Kz::int32		value = 0;

			SettingObject() : Object('SOBJ')
			{
			}

			void SetCategorySetting(Kz::Type category, const Kz::Setting *setting) override
			{
				lastCategory = category;
				lastIdentifier = setting->GetSettingIdentifier();
				if (setting->GetSettingType() == 'INT ')
				{
					value = static_cast<const Kz::IntegerSetting *>(setting)->GetIntegerValue();
				}
			}
	};

	// A plain node kind that counts how often its object's settings were processed.
	class SettingNode : public Kz::Node
	{
		public:

			int		processCount = 0;

			SettingNode() : Node('TNOD')
			{
			}

			void ProcessObjectSettings(void) override
			{
				processCount++;
			}
	};

	// While alive, the world manager's loads build their world from the next root given to Install.
	class CodeWorld
	{
		private:

			Kz::Zone		*pendingRoot = nullptr;

			static Kz::World *Construct(const char *, void *cookie)
			{
				CodeWorld *self = static_cast<CodeWorld *>(cookie);
				Kz::Zone *root = self->pendingRoot;
				self->pendingRoot = nullptr;
				return ((root) ? new Kz::World(root) : nullptr);
			}

		public:

			CodeWorld()
			{
				Kz::TheWorldMgr->SetWorldConstructor(&Construct, this);
			}

			~CodeWorld()
			{
				delete pendingRoot;
				if (Kz::TheWorldMgr)
				{
					Kz::TheWorldMgr->SetWorldConstructor(nullptr);
				}
			}

			// The world manager's world made from the root, which it then owns; null when it failed.
			Kz::World *Install(Kz::Zone *root)
			{
				pendingRoot = root;
				if (Kz::TheWorldMgr->LoadWorld("code") != Kz::kEngineOkay)
				{
					return (nullptr);
				}

				return (Kz::TheWorldMgr->GetWorld());
			}
	};

	// A node with a new recorder of the given stored index under the root.
	inline RecordingController *AddRecorder(Kz::Node *super, Kz::int32 index, Kz::Node *node = nullptr)
	{
		if (!node)
		{
			node = new Kz::Node('TNOD');
		}

		RecordingController *controller = new RecordingController;
		controller->SetControllerIndex(index);
		node->SetController(controller);
		super->AppendSubnode(node);
		return (controller);
	}

	inline std::string Compress(const Kz::Message& message)
	{
		Kz::uint8 buffer[Kz::kMaxMessagePayloadSize];
		Kz::Compressor compressor(buffer, sizeof(buffer));
		message.Compress(compressor);
		return (std::string(reinterpret_cast<const char *>(buffer), compressor.GetSize()));
	}

	// What the message manager does with bytes received for type 16: the header picks the class through the hook,
	// then the rest is read. Null when either step fails, as the receiver then drops the message.
	inline std::unique_ptr<Kz::ControllerMessage> Receive(const std::string& bytes)
	{
		Kz::Decompressor data(bytes.data(), (Kz::uint32) bytes.size());
		std::unique_ptr<Kz::Message> message(Kz::TheMessageMgr->ConstructEngineMessage(Kz::kMessageController, data));
		if ((!message) || (!message->Decompress(data)) || (data.Failed()) || (data.GetRemainingSize() != 0))
		{
			return (nullptr);
		}

		return (std::unique_ptr<Kz::ControllerMessage>(static_cast<Kz::ControllerMessage *>(message.release())));
	}
}
