#pragma once

#include "controllers/Controller.h"
#include "controllers/Method.h"
#include "core/TimeMgr.h"
#include "world/Link.h"

namespace Kz
{
	class ScriptController;
	class ScriptObject;

	enum : Type
	{
		kControllerScript		= 'SCPT'
	};

	// One run of a script: a private copy of the script's graph, its own copies of the script-scope values, the
	// trigger and initiator it was started with, and which methods wait, run and have finished. It belongs to the
	// running or saved list of its controller.
	class ScriptState : public ListElement<ScriptState>, public Packable, public Memory<ScriptState>
	{
		public:

			// What one frame's run of a state came to.
			enum RunResult
			{
				kRunContinue,		// methods still wait or run
				kRunEnded,			// nothing waits or runs any more
				kRunStopped			// methods kept running in a cycle without waiting, and the run was cut off
			};

		private:

			ScriptController	*scriptController;
			ScriptObject		*scriptObject;

			Link				triggerLink;
			Link				initiatorLink;

			// Borrowed: the methods belong to the graph.
			BorrowedList<Method>	pendingList;
			BorrowedList<Method>	executingList;
			BorrowedList<Method>	finishedList;

			MethodGraph			methodGraph;
			Map<Value>			valueMap;

			// The graph's size, kept so that a frame's run never walks the graph; and the methods executed or
			// passed over during one frame's run.
			int32				methodCount;
			int32				executionCount;
			bool				loopTaken;

			static void MethodComplete(Method *method, void *cookie);
			static void LinkTrigger(Node *node, void *cookie);
			static void LinkInitiator(Node *node, void *cookie);

			void FollowMethod(Method *method);
			void AppendPending(Method *method);

			// The methods of one list by their packed indices, appended to the list; indices naming no method are
			// ignored.
			void UnpackMethodList(Unpacker& data, uint32 count, const Array<Method *>& table, List<Method> *list);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// An empty state, to be unpacked.
			ScriptState();
			~ScriptState() override;

			ScriptState(const ScriptState&) = delete;
			ScriptState& operator =(const ScriptState&) = delete;

			// Makes the state a run of the script: takes a reference, copies the graph and the script-scope values
			// and preprocesses the methods. False when memory ran out.
			bool Initialize(ScriptObject *object);

			ScriptController *GetScriptController(void) const
			{
				return (scriptController);
			}

			void SetScriptController(ScriptController *controller)
			{
				scriptController = controller;
			}

			ScriptObject *GetScriptObject(void) const
			{
				return (scriptObject);
			}

			// Adds a reference to the new object and releases the old one.
			void SetScriptObject(ScriptObject *object);

			// The links let go of a node that is deleted while the state runs.
			Node *GetTriggerNode(void) const;
			void SetTriggerNode(Node *node);
			Node *GetInitiatorNode(void) const;
			void SetInitiatorNode(Node *node);

			// The script's own node: the target node of the controller that runs the state, or null.
			Node *GetScriptNode(void) const;

			MethodGraph *GetMethodGraph(void)
			{
				return (&methodGraph);
			}

			const List<Method> *GetPendingList(void) const
			{
				return (&pendingList);
			}

			const List<Method> *GetExecutingList(void) const
			{
				return (&executingList);
			}

			const List<Method> *GetFinishedList(void) const
			{
				return (&finishedList);
			}

			Map<Value> *GetValueMap(void)
			{
				return (&valueMap);
			}

			// The state's own value of the name (caseless), else the script object's, else null; null for an
			// empty name.
			Value *GetValue(const char *name) const;

			// Called after a method changed a value: a changed object value marks the object, so that a saved game
			// keeps it.
			void ValueChanged(const Value *value);

			// Executes the method, or passes it over when passOver is set; the fibers into it are reset first.
			void ExecuteMethod(Method *method, bool passOver);

			// Executes every method without incoming fibers, in graph order.
			void Start(void);

			// Gives every method of the executing list its completion callback again and resumes it.
			void ResumeMethods(void);

			// Runs the state for one frame.
			RunResult Run(void);

			// States pack inside their controller's chunks, without a type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void GetLinkObjects(List<Object> *linkList) const override;
	};

	// The controller that runs a script object when its node is activated by a trigger or an interaction, or
	// once when the world starts. Scripts run only on the machine that serves the game; their effects reach the
	// other machines as controller messages.
	class ScriptController : public Controller
	{
		public:

			enum : uint32
			{
				kScriptInitial		= 1 << 0,		// run once when the world starts
				kScriptContinue		= 1 << 1,		// a run that ends starts again
				kScriptReentrant	= 1 << 2,		// a new activation starts a new run while others run
				kScriptUnique		= 1 << 3		// no second run for the same initiator
			};

		private:

			uint32					scriptFlags;
			ScriptObject			*scriptObject;

			List<ScriptState>		runningList;
			List<ScriptState>		savedList;

			DeferredEvent			initialEvent;
			DeferredEvent			resumeEvent;

			static void HandleInitialEvent(DeferredEvent *event, void *cookie);
			static void HandleResumeEvent(DeferredEvent *event, void *cookie);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// For derived controller types (the panel controller).
			explicit ScriptController(Type type);

			// The flags and the same script object; no states.
			ScriptController(const ScriptController& scriptController);

		public:

			ScriptController();
			~ScriptController() override;

			ScriptController& operator =(const ScriptController&) = delete;

			uint32 GetScriptFlags(void) const
			{
				return (scriptFlags);
			}

			void SetScriptFlags(uint32 flags)
			{
				scriptFlags = flags;
			}

			ScriptObject *GetScriptObject(void) const
			{
				return (scriptObject);
			}

			// Adds a reference to the new object and releases the old one. Running states keep the object they
			// were started with.
			void SetScriptObject(ScriptObject *object);

			ScriptState *GetFirstRunningState(void) const
			{
				return (runningList.First());
			}

			ScriptState *GetFirstSavedState(void) const
			{
				return (savedList.First());
			}

			// Starts a run of the script with the trigger and initiator, unless the flags refuse a second run. A run
			// started from inside another run beyond a fixed depth is refused and reported.
			void ExecuteScript(ScriptObject *object, Node *trigger, Node *initiator);

			Controller *Replicate(void) const override;

			// Posts the initial run or the resumption of saved runs for the next time task; only on the machine
			// that serves the game, and not while the world is edited.
			void Preprocess(void) override;

			// Runs every state for this frame, in start order.
			void Move(void) override;

			// Starts the script on the machine that serves the game.
			void Activate(Node *trigger, Node *initiator) override;
			void HandleInteractionEvent(InteractionEventType type, const Point3D *point, Node *initiator) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void GetLinkObjects(List<Object> *linkList) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};
}
