/*
 * Runs graph scripts on behalf of a node. Each activation that the flags let through becomes a
 * state with its own copy of the script's graph, and Move advances the running states once a
 * frame. Inside a state, methods travel from the pending list to the executing list to the
 * finished list; following a finished method fires its outgoing fibers and puts the methods they
 * lead to back on the pending list. States read from a save are parked in a separate list until a
 * deferred event gives them their controller and resumes them. A nesting counter shared by all
 * controllers bounds scripts that start one another.
 */
#include "controllers/ScriptController.h"
#include "controllers/ScriptObject.h"
#include "core/Engine.h"
#include "core/StringTable.h"
#include "devices/MessageMgr.h"
#include "interface/InterfaceMgr.h"
#include "world/Node.h"

using namespace Kz;

namespace
{
	// Runs started from inside other runs (a script activating a script) nest no deeper than this.
	constexpr int32 kMaxScriptNesting = 16;

	// Shared by every controller, because a chain of activations can pass through several of them.
	// ExecuteScript raises it only around Start.
	int32 scriptNesting = 0;

	// Entry i names bit i of the script flags, so the order must match the flag enumeration: entry
	// 3, 'UNIQ', stands for 1 << 3, which is kScriptUnique.
	const Type kScriptFlagIdentifier[4] = {'INIT', 'CONT', 'RENT', 'UNIQ'};

	// Replaces the object a holder keeps a reference to.
	void HoldScriptObject(ScriptObject **holder, ScriptObject *object)
	{
		if (object != *holder)
		{
			if (object)
			{
				// The new object gains its reference before the old one loses its own; in the
				// other order, a release that took the old object down could take the new one with
				// it.
				object->AddReference();
			}

			if (*holder)
			{
				(*holder)->Release();
			}

			*holder = object;
		}
	}

	// Reads an object index and queues the fix-up that gives the holder (a state or a controller) its script
	// object once the tree's objects exist; an object of another kind is not taken.
	template <class holderType> void ReadScriptObjectLink(Unpacker& data, holderType *holder)
	{
		// Holder must be the exact type that the callback casts back to: the pointer travels as
		// void *, and ScriptState has several base classes, so a cast to another type could yield
		// a wrong address.
		int32 index = -1;
		data >> index;
		if (data.GetResult() == kEngineOkay)
		{
			data.AddObjectLink(index, [](Object *object, void *cookie)
			{
				if ((object) && (object->GetObjectType() == kObjectScript))
				{
					static_cast<holderType *>(cookie)->SetScriptObject(static_cast<ScriptObject *>(object));
				}
			}, holder);
		}
	}

	// Without a message manager the answer is false, so no script starts then either.
	bool Host(void)
	{
		return ((TheMessageMgr) && (TheMessageMgr->Server()));
	}

	// A line in the log about a script of the node; the node's name comes from outside, so the text is plain.
	void ReportScript(const char *text, const Node *node)
	{
		String<0> line(text);
		const char *name = (node) ? node->GetNodeName() : nullptr;
		if (name)
		{
			line += " (";
			line += name;
			line += ")";
		}

		Engine::Report(line, kReportError | kReportPlainText);
	}
}

ScriptState::ScriptState()
{
	scriptController = nullptr;
	scriptObject = nullptr;
	methodCount = 0;
	executionCount = 0;
	loopTaken = false;
}

ScriptState::~ScriptState()
{
	// The lists only borrow the methods, which die with the graph.
	pendingList.RemoveAll();
	executingList.RemoveAll();
	finishedList.RemoveAll();
	methodGraph.Purge();
	SetScriptObject(nullptr);
}

// Only script-scope values are copied; values of other scopes stay in the object, where GetValue
// finds them and all runs share them. Preprocessing waits until the graph and the values are
// complete. The state must be fresh, since methodCount counts up from the constructor's zero.
// After a false return the state is only partly filled and has to be deleted.
bool ScriptState::Initialize(ScriptObject *object)
{
	SetScriptObject(object);
	if (!ScriptObject::CloneScript(object->GetMethodGraph(), &methodGraph))
	{
		return (false);
	}

	for (const Value *value = object->GetValueMap()->First(); value; value = value->Next())
	{
		if (value->GetValueScope() == Value::kScopeScript)
		{
			Value *copy = value->Replicate();
			if (!copy)
			{
				return (false);
			}

			valueMap.Insert(copy);
		}
	}

	for (Method *method = methodGraph.GetFirstNode(); method; method = method->Next())
	{
		method->Preprocess();
		methodCount++;
	}

	return (true);
}

void ScriptState::SetScriptObject(ScriptObject *object)
{
	HoldScriptObject(&scriptObject, object);
}

Node *ScriptState::GetTriggerNode(void) const
{
	return (static_cast<Node *>(triggerLink.GetTarget()));
}

void ScriptState::SetTriggerNode(Node *node)
{
	triggerLink.SetTarget(node);
}

Node *ScriptState::GetInitiatorNode(void) const
{
	return (static_cast<Node *>(initiatorLink.GetTarget()));
}

void ScriptState::SetInitiatorNode(Node *node)
{
	initiatorLink.SetTarget(node);
}

Node *ScriptState::GetScriptNode(void) const
{
	return ((scriptController) ? scriptController->GetTargetNode() : nullptr);
}

Value *ScriptState::GetValue(const char *name) const
{
	if ((!name) || (name[0] == 0))
	{
		return (nullptr);
	}

	// The state's own copy hides an object value of the same name.
	Value *value = valueMap.Find(TextKey(name));
	if ((!value) && (scriptObject))
	{
		value = scriptObject->GetValue(name);
	}

	return (value);
}

void ScriptState::ValueChanged(const Value *value)
{
	// The owning map tells the two kinds of value apart: a change to the state's own copy leaves
	// the object unmarked, as Pack writes that copy with the state.
	if ((scriptObject) && (value->GetOwningMap() == scriptObject->GetValueMap()))
	{
		scriptObject->SetModifiedFlag(true);
	}
}

// Appending moves the method out of the executing list. This can happen inside Execute or Resume
// as well as in a later frame, so the methods after it are not entered here but when Run follows
// the finished list.
void ScriptState::MethodComplete(Method *method, void *cookie)
{
	static_cast<ScriptState *>(cookie)->finishedList.Append(method);
}

// Every call counts toward the limit that Run checks, passed-over methods included. Clearing the
// incoming fibers uses up the signals that led here, so the next entry needs new ones.
void ScriptState::ExecuteMethod(Method *method, bool passOver)
{
	executionCount++;
	for (Fiber *fiber = method->GetFirstIncomingEdge(); fiber; fiber = fiber->GetNextIncomingEdge())
	{
		fiber->SetFiberState(0);
	}

	if (passOver)
	{
		// A passed method never executes, but it still goes through the finished list, so that
		// FollowMethod can tell the methods behind it that this branch was not taken.
		method->SetMethodState(kMethodStatePassed);
		finishedList.Append(method);
		return;
	}

	// The callback and the list must be set before Execute. A method that completes inside Execute
	// is moved to the finished list at once, and appending it to the executing list afterwards
	// would leave it there for good.
	method->SetCompletionProc(&MethodComplete, this);
	executingList.Append(method);
	method->SetMethodState(kMethodStateRunning);
	method->ProcessInputValues(this);
	method->Execute(this);
}

// If every method has an incoming fiber, nothing starts, and the next Run returns kRunEnded.
void ScriptState::Start(void)
{
	// A root that completes at once lands in the finished list and is followed in the next run.
	for (Method *method = methodGraph.GetFirstNode(); method; method = method->Next())
	{
		if (!method->GetFirstIncomingEdge())
		{
			ExecuteMethod(method, false);
		}
	}
}

void ScriptState::ResumeMethods(void)
{
	// Moved aside first: a method resumed earlier may complete one that is still waiting to be resumed.
	BorrowedList<Method> resumeList;
	while (Method *method = executingList.First())
	{
		resumeList.Append(method);
	}

	while (Method *method = resumeList.First())
	{
		// Back in the executing list before Resume, for the same reason as in ExecuteMethod: it
		// may complete during the call.
		executingList.Append(method);
		method->SetCompletionProc(&MethodComplete, this);
		method->Resume(this);
	}
}

void ScriptState::AppendPending(Method *method)
{
	// A method that runs or waits to be followed is never entered again.
	List<Method> *list = method->GetStateList();
	if ((!list) || (list == &pendingList))
	{
		pendingList.Append(method);
	}
}

// Fires the fibers leaving a finished method and queues their finish methods. A fiber whose
// condition fails is still fired, but marked as not taken, so that a method joining several
// branches can tell a dead branch from one that has yet to report. With a false result, a
// kFiberTrue fiber gets fired and not taken, while a kFiberFalse fiber and one without a condition
// get plain fired.
void ScriptState::FollowMethod(Method *method)
{
	// Leaving the finished list is what lets the loop in Run come to an end.
	method->ListElement<Method>::Detach();
	if (method->GetMethodState() == kMethodStatePassed)
	{
		for (Fiber *fiber = method->GetFirstOutgoingEdge(); fiber; fiber = fiber->GetNextOutgoingEdge())
		{
			// A passed method has no result to test, so its ordinary fibers all count as not
			// taken. Loop fibers stay unfired, otherwise a dead branch would start its loop again.
			if (!(fiber->GetFiberFlags() & Fiber::kFiberLoop))
			{
				Method *finish = fiber->GetFinishNode();
				List<Method> *list = finish->GetStateList();
				if ((!list) || (list == &pendingList))
				{
					fiber->SetFiberState(Fiber::kFiberFired | Fiber::kFiberNotTaken);
					pendingList.Append(finish);
				}
			}
		}

		return;
	}

	bool result = ((method->GetMethodState() & kMethodStateResult) != 0);
	for (Fiber *fiber = method->GetFirstOutgoingEdge(); fiber; fiber = fiber->GetNextOutgoingEdge())
	{
		Method *finish = fiber->GetFinishNode();
		List<Method> *list = finish->GetStateList();
		if ((list) && (list != &pendingList))
		{
			// The finish method is running or waiting to be followed, so this signal is dropped
			// and the fiber's state stays as it was.
			continue;
		}

		uint32 flags = fiber->GetFiberFlags();
		bool taken = ((!(flags & (Fiber::kFiberTrue | Fiber::kFiberFalse))) || ((flags & Fiber::kFiberTrue) && (result)) || ((flags & Fiber::kFiberFalse) && (!result)));
		if (taken)
		{
			fiber->SetFiberState(Fiber::kFiberFired);
			pendingList.Append(finish);
			// Collected over the whole batch of finished methods; Run ends the frame if any of
			// them took a loop fiber.
			loopTaken |= ((flags & Fiber::kFiberLoop) != 0);
		}
		else if (!(flags & Fiber::kFiberLoop))
		{
			fiber->SetFiberState(Fiber::kFiberFired | Fiber::kFiberNotTaken);
			pendingList.Append(finish);
		}
	}
}

// Alternates between two steps until nothing more happens in this frame: enter the pending methods
// that are ready, then follow the finished ones. A method is ready once all its ordinary incoming
// fibers have fired, and it executes if at least one of them was taken. With two inputs, taken
// plus not taken executes it, two not taken pass it over, and one still unfired keeps it pending.
// A fired loop fiber executes it regardless of the others.
ScriptState::RunResult ScriptState::Run(void)
{
	// Every method runs at most once a frame unless a cycle of fibers without a loop fiber runs it again at once:
	// more executions than methods mean such a cycle, which would never let the frame end.
	int32 executionLimit = methodCount;
	executionCount = 0;

	for (;;)
	{
		Method *method = pendingList.First();
		while (method)
		{
			// Fetched first, because ExecuteMethod moves the method to another list.
			Method *next = method->GetNextStateMethod();

			bool ready = true;
			bool marked = false;
			bool loopFired = false;
			for (const Fiber *fiber = method->GetFirstIncomingEdge(); fiber; fiber = fiber->GetNextIncomingEdge())
			{
				uint32 flags = fiber->GetFiberFlags();
				uint32 state = fiber->GetFiberState();
				if (flags & Fiber::kFiberLoop)
				{
					if (state & Fiber::kFiberFired)
					{
						loopFired = true;
						break;
					}
				}
				else if (state == Fiber::kFiberFired)
				{
					// Equality is deliberate: a fiber that is fired but not taken carries a second
					// bit, so it counts toward ready without setting marked.
					marked = true;
				}
				else if (!(state & Fiber::kFiberFired))
				{
					ready = false;
				}
			}

			if (loopFired)
			{
				ExecuteMethod(method, false);
			}
			else if (ready)
			{
				ExecuteMethod(method, !marked);
			}

			if (executionCount > executionLimit)
			{
				// With three methods the fourth execution in one frame ends the run. The state is
				// left as it stands, and Move deletes it.
				return (kRunStopped);
			}

			// Should the next method have left the pending list meanwhile, the examination starts over.
			method = ((!next) || (next->GetStateList() == &pendingList)) ? next : pendingList.First();
		}

		if (finishedList.Empty())
		{
			// No method has completed since the last round, so whatever is still executing or
			// pending waits for a later frame.
			break;
		}

		loopTaken = false;
		while (Method *finished = finishedList.First())
		{
			FollowMethod(finished);
		}

		if (loopTaken)
		{
			// A taken loop fiber ends the frame's work. The loop's first method stays pending
			// until the next Run, so a loop goes round at most once a frame and stays within the
			// execution limit.
			break;
		}
	}

	// A method still pending keeps the state alive even when nothing is executing.
	return (((executingList.Empty()) && (pendingList.Empty())) ? kRunEnded : kRunContinue);
}

void ScriptState::PackType(Packer&) const
{
}

void ScriptState::Pack(Packer& data, uint32 packFlags) const
{
	if (scriptObject)
	{
		data << ChunkHeader{'OBJC', 4} << scriptObject->GetObjectIndex();
	}

	// The graph gives every written method its index; a method left out (a section) is in no list.
	auto countList = [](const List<Method> *list) -> uint32
	{
		uint32 count = 0;
		for (const Method *method = list->First(); method; method = method->GetNextStateMethod())
		{
			count += (method->GetGraphIndex() >= 0);
		}

		return (count);
	};

	auto packList = [&data](const List<Method> *list)
	{
		for (const Method *method = list->First(); method; method = method->GetNextStateMethod())
		{
			if (method->GetGraphIndex() >= 0)
			{
				data << method->GetGraphIndex();
			}
		}
	};

	Packer measure;
	// Measuring also assigns the graph indices that countList and packList rely on, so it has to
	// come before the counting.
	ScriptObject::PackGraph(measure, &methodGraph, packFlags);
	uint32 pendingCount = countList(&pendingList);
	uint32 executingCount = countList(&executingList);
	uint32 finishedCount = countList(&finishedList);

	// The 12 bytes are the three counts, and each listed method adds a 4-byte index. One pending
	// and two executing methods make the chunk 12 + 3 * 4 = 24 bytes larger than the graph alone.
	data << ChunkHeader{'SCPT', measure.GetSize() + 12 + (pendingCount + executingCount + finishedCount) * 4};
	ScriptObject::PackGraph(data, &methodGraph, packFlags);
	data << pendingCount << executingCount << finishedCount;
	packList(&pendingList);
	packList(&executingList);
	packList(&finishedList);

	const Node *trigger = GetTriggerNode();
	if (trigger)
	{
		data << ChunkHeader{'TRIG', 4} << trigger->GetNodeIndex();
	}

	// A node made at run time is not saved, so no link to it can be.
	const Node *initiator = GetInitiatorNode();
	if ((initiator) && (!(initiator->GetNodeFlags() & Node::kNodeNonpersistent)))
	{
		data << ChunkHeader{'ACTV', 4} << initiator->GetNodeIndex();
	}

	PackTypedChunks(data, 'VALU', valueMap.First(), packFlags);

	data << TerminatorChunk;
}

void ScriptState::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &ScriptState::UnpackChunk, data, unpackFlags);
}

void ScriptState::LinkTrigger(Node *node, void *cookie)
{
	static_cast<ScriptState *>(cookie)->SetTriggerNode(node);
}

void ScriptState::LinkInitiator(Node *node, void *cookie)
{
	static_cast<ScriptState *>(cookie)->SetInitiatorNode(node);
}

void ScriptState::UnpackMethodList(Unpacker& data, uint32 count, const Array<Method *>& table, List<Method> *list)
{
	for (uint32 a = 0; a < count; a++)
	{
		uint32 index = 0;
		data >> index;
		if (data.GetResult() != kEngineOkay)
		{
			return;
		}

		// Table entries are null for methods that were skipped on reading. A method already in a
		// list is left there, so one named twice keeps its first place.
		Method *method = (index < (uint32) table.GetElementCount()) ? table[(int32) index] : nullptr;
		if ((method) && (!method->GetStateList()))
		{
			list->Append(method);
		}
	}
}

// True means that the chunk type is known, even if its contents could not be used; false is left
// for unknown types and for what UnpackValueChunk reports.
bool ScriptState::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'OBJC':

			ReadScriptObjectLink(data, this);
			return (true);

		case 'SCPT':
		{
			// Maps packed indices to the methods just read; the three lists that follow the graph
			// refer to methods by these indices.
			Array<Method *> table;
			if (ScriptObject::UnpackGraph(data, &methodGraph, unpackFlags, &table) != kEngineOkay)
			{
				return (true);
			}

			uint32 count[3] = {0, 0, 0};
			data >> count[0] >> count[1] >> count[2];
			if ((!data.CheckArraySize((int32) count[0], 4)) || (!data.CheckArraySize((int32) count[1], 4)) || (!data.CheckArraySize((int32) count[2], 4)))
			{
				return (true);
			}

			// Run takes its limit from this count. Left at the constructor's zero, the first
			// execution after loading would already exceed it and stop the script.
			methodCount = methodGraph.GetNodeCount();
			// The lists must be read in the order in which Pack writes them.
			UnpackMethodList(data, count[0], table, &pendingList);
			UnpackMethodList(data, count[1], table, &executingList);
			UnpackMethodList(data, count[2], table, &finishedList);
			return (true);
		}

		case 'TRIG':
		case 'ACTV':
		{
			int32 index = -1;
			data >> index;
			if (data.GetResult() == kEngineOkay)
			{
				// The nodes may not exist yet, so the link is set later through the callback.
				data.AddNodeLink(index, (chunk->chunkType == 'TRIG') ? &LinkTrigger : &LinkInitiator, this);
			}

			return (true);
		}

		case 'VALU':

			return (Value::UnpackValueChunk(data, unpackFlags, &valueMap));
	}

	return (false);
}

void ScriptState::GetLinkObjects(List<Object> *linkList) const
{
	if (scriptObject)
	{
		linkList->Append(scriptObject);
	}
}

ScriptController::ScriptController() : ScriptController(kControllerScript)
{
}

ScriptController::ScriptController(Type type) : Controller(type), initialEvent(&HandleInitialEvent, this), resumeEvent(&HandleResumeEvent, this)
{
	scriptFlags = 0;
	scriptObject = nullptr;
}

// The events are bound to the copy and not taken from the source, since their handlers act on the
// controller given as the cookie.
ScriptController::ScriptController(const ScriptController& scriptController) : Controller(scriptController), initialEvent(&HandleInitialEvent, this), resumeEvent(&HandleResumeEvent, this)
{
	scriptFlags = scriptController.scriptFlags;
	scriptObject = nullptr;
	SetScriptObject(scriptController.scriptObject);
}

ScriptController::~ScriptController()
{
	runningList.Purge();
	savedList.Purge();
	SetScriptObject(nullptr);
}

void ScriptController::SetScriptObject(ScriptObject *object)
{
	HoldScriptObject(&scriptObject, object);
}

Controller *ScriptController::Replicate(void) const
{
	return (new ScriptController(*this));
}

bool ScriptController::ValidNode(const Node *)
{
	return (true);
}

// Refusals are tested before anything is allocated. Values and graph come from the object passed
// in, and the new state holds its own reference to it, so the controller may be given another
// script while this run goes on.
void ScriptController::ExecuteScript(ScriptObject *object, Node *trigger, Node *initiator)
{
	if (!object)
	{
		return;
	}

	if ((!(scriptFlags & kScriptReentrant)) && (!runningList.Empty()))
	{
		return;
	}

	// Matters only together with kScriptReentrant, because without that flag any running state has
	// already refused the call. Null initiators compare equal, so a second run without an
	// initiator is refused too.
	if (scriptFlags & kScriptUnique)
	{
		for (const ScriptState *state = runningList.First(); state; state = state->Next())
		{
			if (state->GetInitiatorNode() == initiator)
			{
				return;
			}
		}
	}

	// Scripts that start each other at once would otherwise recurse without end.
	if (scriptNesting >= kMaxScriptNesting)
	{
		ReportScript("Script not started: scripts start each other too deeply", GetTargetNode());
		return;
	}

	ScriptState *state = new ScriptState;
	if (!state)
	{
		return;
	}

	if (!state->Initialize(object))
	{
		// The state is in no list yet, so nothing else would delete it.
		delete state;
		return;
	}

	// Listed and fully set up before Start, since root methods execute inside that call: they may
	// ask for the script node, trigger or initiator, and an activation that comes back to this
	// controller must find the run in the list.
	runningList.Append(state);
	state->SetScriptController(this);
	state->SetTriggerNode(trigger);
	state->SetInitiatorNode(initiator);

	scriptNesting++;
	state->Start();
	scriptNesting--;
}

void ScriptController::HandleInitialEvent(DeferredEvent *event, void *cookie)
{
	event->Detach();

	ScriptController *controller = static_cast<ScriptController *>(cookie);
	if (controller->scriptObject)
	{
		// A game saved from now on stores the script as having run.
		controller->scriptFlags &= ~kScriptInitial;
		controller->ExecuteScript(controller->scriptObject, nullptr, nullptr);
	}
}

void ScriptController::HandleResumeEvent(DeferredEvent *event, void *cookie)
{
	event->Detach();

	ScriptController *controller = static_cast<ScriptController *>(cookie);
	// Appending to the running list takes the state off the saved list, which ends the loop. The
	// controller is set before the methods resume, because GetScriptNode depends on it.
	while (ScriptState *state = controller->savedList.First())
	{
		controller->runningList.Append(state);
		state->SetScriptController(controller);
		state->ResumeMethods();
	}
}

void ScriptController::Preprocess(void)
{
	Controller::Preprocess();

	const Node *node = GetTargetNode();
	if ((!node) || (node->GetManipulator()) || (!Host()) || (!TheTimeMgr))
	{
		return;
	}

	// The initial run takes precedence: while its flag is set, saved states are not resumed.
	// HandleInitialEvent clears the flag, so a game saved after that run takes the other branch
	// when loaded.
	if (scriptFlags & kScriptInitial)
	{
		if (scriptObject)
		{
			TheTimeMgr->deferredEventList.Append(&initialEvent);
		}
	}
	else if (!savedList.Empty())
	{
		TheTimeMgr->deferredEventList.Append(&resumeEvent);
	}
}

void ScriptController::Move(void)
{
	// States started during this pass began their run already and wait for the next frame.
	ScriptState *last = runningList.Last();
	ScriptState *state = runningList.First();
	while (state)
	{
		// Read before Run, as the state may be deleted below.
		ScriptState *next = (state != last) ? state->Next() : nullptr;

		ScriptState::RunResult result = state->Run();
		if (result == ScriptState::kRunStopped)
		{
			ReportScript("Script stopped: its methods ran in a cycle without waiting", GetTargetNode());
			delete state;
		}
		else if (result == ScriptState::kRunEnded)
		{
			if (scriptFlags & kScriptContinue)
			{
				// The same state starts over, so trigger, initiator and the value copies carry on
				// as the last run left them. The methods after its roots follow in the next frame.
				state->Start();
			}
			else
			{
				delete state;
			}
		}

		state = next;
	}
}

void ScriptController::Activate(Node *trigger, Node *initiator)
{
	if ((scriptObject) && (Host()))
	{
		ExecuteScript(scriptObject, trigger, initiator);
	}
}

void ScriptController::HandleInteractionEvent(InteractionEventType type, const Point3D *, Node *initiator)
{
	if (type == kInteractionEventActivate)
	{
		// An interaction supplies no trigger node, only the initiator.
		Activate(nullptr, initiator);
	}
}

void ScriptController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);

	data << ChunkHeader{'FLAG', 4} << scriptFlags;
	if (scriptObject)
	{
		data << ChunkHeader{'OBJC', 4} << scriptObject->GetObjectIndex();
	}

	// States read from a save and not resumed yet are written again, so that saving at once loses none.
	const List<ScriptState> *stateList[2] = {&runningList, &savedList};
	for (const List<ScriptState> *list : stateList)
	{
		for (const ScriptState *state = list->First(); state; state = state->Next())
		{
			// The size covers the state's own chunks and their terminator, so a state nests inside
			// the controller's chunk list.
			data << ChunkHeader{'EXEC', state->GetPackSize(packFlags)};
			state->Pack(data, packFlags);
		}
	}

	data << TerminatorChunk;
}

void ScriptController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ScriptController::UnpackChunk, data, unpackFlags);
}

bool ScriptController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':

			ReadWhole(data, &scriptFlags);
			return (true);

		case 'OBJC':

			ReadScriptObjectLink(data, this);
			return (true);

		case 'EXEC':
		{
			// The state has no controller yet and does not run from here; HandleResumeEvent
			// supplies one when it moves the state to the running list.
			ScriptState *state = new ScriptState;
			if (!state)
			{
				return (false);
			}

			state->Unpack(data, unpackFlags);
			savedList.Append(state);
			return (true);
		}
	}

	return (false);
}

void ScriptController::GetLinkObjects(List<Object> *linkList) const
{
	if (scriptObject)
	{
		linkList->Append(scriptObject);
	}

	// A state may hold another object than the controller, if the script was exchanged after the
	// state started, so each state adds its own.
	const List<ScriptState> *stateList[2] = {&runningList, &savedList};
	for (const List<ScriptState> *list : stateList)
	{
		for (const ScriptState *state = list->First(); state; state = state->Next())
		{
			state->GetLinkObjects(linkList);
		}
	}
}

int32 ScriptController::GetSettingCount(void) const
{
	// One setting for each entry of kScriptFlagIdentifier.
	return (4);
}

Setting *ScriptController::GetSetting(int32 index) const
{
	if ((index < 0) || (index > 3))
	{
		return (nullptr);
	}

	// The index is also the bit number: index 2 gives 'RENT' and tests 1 << 2, kScriptReentrant.
	Type identifier = kScriptFlagIdentifier[index];
	return (new BooleanSetting(identifier, (scriptFlags & (1U << index)) != 0, InterfaceMgr::GetEngineString(StringID('CTRL', kControllerScript, identifier))));
}

// A setting carries a single flag, found by its identifier, and the other bits stay as they are.
// Switching 'CONT' off with flags 7 clears bit 1 and leaves 5.
void ScriptController::SetSetting(const Setting *setting)
{
	for (int32 a = 0; a < 4; a++)
	{
		bool value = false;
		if (ScriptSetting::GetBoolean(setting, kScriptFlagIdentifier[a], &value))
		{
			scriptFlags = (value) ? scriptFlags | (1U << a) : scriptFlags & ~(1U << a);
			return;
		}
	}
}
