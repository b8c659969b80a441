/*
 * Implements script methods for sections, controller functions, object settings, activation,
 * variables, delays, node and controller states, random numbers and string length. Execute usually
 * finds the target node or its controller, sends a message or writes an output value, and
 * completes at once. Two methods can finish later: a function run locally reports through
 * FunctionComplete, and a delay through its timer. Methods that find no usable target still
 * complete, so the script does not stall. Pack and Unpack must agree on the order of the data
 * after the base part, since several methods write plain values without chunk headers.
 */
#include "controllers/MethodFlow.h"
#include "controllers/Controller.h"
#include "controllers/ControllerMessages.h"
#include "controllers/ScriptController.h"
#include "controllers/ScriptObject.h"
#include "core/Random.h"
#include "core/StringTable.h"
#include "devices/MessageMgr.h"
#include "interface/InterfaceMgr.h"
#include "world/Node.h"
#include "world/Property.h"

using namespace Kz;

namespace
{
	const char *MethodString(Type method, Type identifier)
	{
		return (InterfaceMgr::GetEngineString(StringID('MTHD', method, identifier)));
	}

	// The controller of the node, or null for no node.
	Controller *GetController(const Node *node)
	{
		return ((node) ? node->GetController() : nullptr);
	}

	// A wake or sleep message to the target's controller, or, for a plain group node without one, to the
	// controllers of its direct subnodes.
	void SendWakeSleep(const Node *target, uint32 type)
	{
		if (!target)
		{
			return;
		}

		// A node with a controller gets just its own message, and its subnodes are not visited.
		// Without a controller, a node whose type is not 0 gets nothing.
		if (target->GetController())
		{
			Method::SendControllerMessage(target, type);
		}
		else if (target->GetNodeType() == 0)
		{
			for (const Node *subnode = target->GetFirstSubnode(); subnode; subnode = subnode->Next())
			{
				Method::SendControllerMessage(subnode, type);
			}
		}
	}
}

SectionMethod::SectionMethod() : Method(kMethodSection)
{
	// A new section has no area. The width and height come from SetSectionSize, which unpacking
	// also uses.
	sectionWidth = 0.0F;
	sectionHeight = 0.0F;
	sectionColor.Set(0.96875F, 0.96875F, 0.96875F, 1.0F);
}

SectionMethod::SectionMethod(const SectionMethod& sectionMethod) : Method(sectionMethod)
{
	sectionWidth = sectionMethod.sectionWidth;
	sectionHeight = sectionMethod.sectionHeight;
	sectionColor = sectionMethod.sectionColor;
	sectionComment = sectionMethod.sectionComment;
}

SectionMethod::~SectionMethod()
{
}

Method *SectionMethod::Replicate(void) const
{
	return (new SectionMethod(*this));
}

void SectionMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);

	data << ChunkHeader{'SIZE', 8} << sectionWidth << sectionHeight;
	data << ChunkHeader{'COLR', 16} << sectionColor;
	// An empty comment writes no chunk, so a reader meeting none keeps the comment it has, which
	// is empty in a new method.
	if (sectionComment[0] != 0)
	{
		data << ChunkHeader{'CMNT', Packer::GetStringSize(sectionComment)};
		data.WriteString(sectionComment);
	}

	data << TerminatorChunk;
}

void SectionMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SectionMethod::UnpackChunk, data, unpackFlags);
}

bool SectionMethod::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'SIZE':
		{
			// The size is applied only when both numbers were read, so a short chunk does not
			// change one side alone.
			float width = 0.0F;
			float height = 0.0F;
			data >> width >> height;
			if (data.GetResult() == kEngineOkay)
			{
				SetSectionSize(width, height);
			}

			return (true);
		}

		case 'COLR':

			ReadWhole(data, &sectionColor);
			return (true);

		case 'CMNT':
		{
			// Read into a separate string first, so a failed read leaves the present comment
			// alone.
			String<0> comment;
			data.ReadString(comment);
			if (data.GetResult() == kEngineOkay)
			{
				sectionComment = static_cast<const char *>(comment);
			}

			return (true);
		}
	}

	return (false);
}

int32 SectionMethod::GetSettingCount(void) const
{
	// Only the comment and the colour can be edited as settings. The size is packed but not
	// offered here.
	return (2);
}

Setting *SectionMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (new TextSetting('CMNT', sectionComment, MethodString(kMethodSection, 'CMNT'), TextSetting::kMaxTextLength));
	}

	if (index == 1)
	{
		return (new ColorSetting('COLR', sectionColor, MethodString(kMethodSection, 'COLR'), MethodString(kMethodSection, 'PICK'), 0));
	}

	return (nullptr);
}

void SectionMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'CMNT');
	if (text)
	{
		sectionComment = text;
		return;
	}

	const ColorRGBA *color = ScriptSetting::GetColor(setting, 'COLR');
	if (color)
	{
		sectionColor = *color;
	}
}

FunctionMethod::FunctionMethod() : Method(kMethodFunction)
{
	methodFunction = nullptr;
}

// Takes ownership: the destructor deletes the function, so the caller must not delete it or give
// it to a second method.
FunctionMethod::FunctionMethod(Function *function) : Method(kMethodFunction)
{
	methodFunction = function;
}

FunctionMethod::FunctionMethod(const FunctionMethod& functionMethod) : Method(functionMethod)
{
	// The function is replicated, not shared, because each method deletes its own. A method
	// without a function copies as one without.
	methodFunction = (functionMethod.methodFunction) ? functionMethod.methodFunction->Replicate() : nullptr;
}

FunctionMethod::~FunctionMethod()
{
	delete methodFunction;
}

void FunctionMethod::SetFunction(Function *function)
{
	// Setting the same function again must do nothing, or it would be deleted and then kept as a
	// dangling pointer.
	if (function != methodFunction)
	{
		delete methodFunction;
		methodFunction = function;
	}
}

Method *FunctionMethod::Replicate(void) const
{
	return (new FunctionMethod(*this));
}

// The cookie is the method that started the function, so the end of the function becomes the end
// of the method.
void FunctionMethod::FunctionComplete(Function *, void *cookie)
{
	static_cast<FunctionMethod *>(cookie)->CallCompletionProc();
}

// Returns the controller only if a function is present and was made for that controller type. A
// non-null result therefore also promises callers that methodFunction is not null, and Execute and
// Resume use it without a test of their own.
Controller *FunctionMethod::GetFunctionController(const ScriptState *state) const
{
	Controller *controller = GetController(GetTargetNode(state));
	if ((!controller) || (!methodFunction) || (controller->GetControllerType() != methodFunction->GetControllerType()))
	{
		return (nullptr);
	}

	return (controller);
}

// Passes script values on to the function before it runs. Each input setting names a value in the
// script state; if the value exists and can be assigned, the setting is filled from it and applied
// to the function. Otherwise the function keeps what it had.
void FunctionMethod::ProcessInputValues(ScriptState *state)
{
	if (!methodFunction)
	{
		return;
	}

	for (Setting *setting = GetFirstInputValue(); setting; setting = setting->Next())
	{
		// An input whose value is not in the state is skipped, which leaves the function's own
		// setting in force.
		const Value *value = state->GetValue(setting->GetValueName());
		if ((value) && (Value::AssignSetting(setting, value)))
		{
			methodFunction->SetSetting(setting);
		}
	}
}

void FunctionMethod::Execute(ScriptState *state)
{
	Controller *controller = GetFunctionController(state);
	// Two lookups lead to the flags: first the registration of the controller type, then the
	// function's registration within it. Each step passes null on, so the single test below covers
	// a missing target, a mismatched type and an unregistered function.
	const ControllerRegistration *registration = (controller) ? Registrable<Controller, ControllerRegistration>::FindRegistration(controller->GetControllerType()) : nullptr;
	const FunctionRegistration *functionRegistration = (registration) ? registration->FindFunctionRegistration(methodFunction->GetFunctionType()) : nullptr;
	if (!functionRegistration)
	{
		CallCompletionProc();
		return;
	}

	uint32 flags = functionRegistration->GetFunctionFlags();
	// A remote function is sent as a message in place of the direct call below. The journal flag
	// only decides whether that message is also journaled; without the remote flag it is not
	// looked at.
	if (flags & FunctionRegistration::kFunctionRemote)
	{
		int32 index = controller->GetControllerIndex();
		if (flags & FunctionRegistration::kFunctionJournal)
		{
			SendJournaledMessage(new FunctionMessage(index, methodFunction));
		}
		else if (TheMessageMgr)
		{
			TheMessageMgr->SendMessageAll(FunctionMessage(index, methodFunction), true);
		}

		// The method does not wait for a remote function: no completion procedure is set on it, so
		// the completion has to be reported here.
		CallCompletionProc();
		return;
	}

	// Set before Execute, because a function may finish inside that call and would otherwise have
	// nobody to tell.
	methodFunction->SetCompletionProc(&FunctionComplete, this);
	methodFunction->Execute(controller, this, state);
}

// Picks up a local function that was under way. The completion procedure is set again before the
// function resumes, and if the target no longer fits, the method completes instead of waiting.
void FunctionMethod::Resume(ScriptState *state)
{
	Controller *controller = GetFunctionController(state);
	if (!controller)
	{
		CallCompletionProc();
		return;
	}

	methodFunction->SetCompletionProc(&FunctionComplete, this);
	methodFunction->Resume(controller, this, state);
}

void FunctionMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);

	if (!methodFunction)
	{
		// A leading 0 or 1 tells Unpack whether a function follows, so a method without one still
		// reads back in step.
		data << (uint32) 0;
		return;
	}

	// The size comes before the two types and counts only the function's own data after them. This
	// lets a reader that cannot construct the function skip exactly that much.
	data << (uint32) 1 << methodFunction->GetPackSize(packFlags) << methodFunction->GetFunctionType() << methodFunction->GetControllerType();
	methodFunction->Pack(data, packFlags);
}

void FunctionMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);

	uint32 present = 0;
	data >> present;
	// Absent or unreadable, the method keeps the function it already has, which is none for a new
	// method.
	if ((data.GetResult() != kEngineOkay) || (present == 0))
	{
		return;
	}

	uint32 size = 0;
	Type functionType = 0;
	Type controllerType = 0;
	data >> size >> functionType >> controllerType;
	if (data.GetResult() != kEngineOkay)
	{
		return;
	}

	// A function of a controller type or function type this program does not know is passed over.
	const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(controllerType);
	Function *function = (registration) ? registration->ConstructFunction(functionType) : nullptr;
	if (!function)
	{
		// The types have already been read, so skipping the stored size lands on the first byte
		// after the function.
		data.Skip(size);
		return;
	}

	// The function is read in full before the method adopts it. On failure it is deleted here,
	// still unowned, and the data is marked invalid so that the error is not mistaken for a
	// function that was merely passed over.
	if (!UnpackRecord(function, size, data, unpackFlags))
	{
		delete function;
		data.Invalidate();
		return;
	}

	// Hands over ownership, and deletes a function the method may have held before.
	SetFunction(function);
}

SettingMethod::SettingMethod() : Method(kMethodSetting)
{
	settingCategory = 0;
}

SettingMethod::SettingMethod(const SettingMethod& settingMethod) : Method(settingMethod)
{
	settingCategory = settingMethod.settingCategory;
	// The settings are replicated into the copy's own list, so changing or destroying one method
	// leaves the other's settings intact.
	ReplicateSettings(&settingMethod.settingList, &settingList);
}

SettingMethod::~SettingMethod()
{
}

Method *SettingMethod::Replicate(void) const
{
	return (new SettingMethod(*this));
}

void SettingMethod::Execute(ScriptState *state)
{
	const Node *target = GetTargetNode(state);
	const Controller *controller = GetController(target);
	// A controller is found only for a node that exists, so testing it first also makes the use of
	// target valid.
	if ((controller) && (target->GetObject()))
	{
		int32 index = controller->GetControllerIndex();
		// One message is sent for each setting, stored ones first. If an input value carries the
		// same setting, its message follows and so has the last word.
		for (const Setting *setting = settingList.First(); setting; setting = setting->Next())
		{
			SendJournaledMessage(new SettingMessage(index, settingCategory, setting));
		}

		// The input values reach the object only through these messages.
		for (Setting *setting = GetFirstInputValue(); setting; setting = setting->Next())
		{
			const Value *value = state->GetValue(setting->GetValueName());
			// An input without a value in the state, or one that cannot be assigned, sends
			// nothing, and whatever a stored setting sent remains.
			if ((value) && (Value::AssignSetting(setting, value)))
			{
				SendJournaledMessage(new SettingMessage(index, settingCategory, setting));
			}
		}
	}

	CallCompletionProc();
}

void SettingMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);

	data << ChunkHeader{'CTGY', 4} << settingCategory;
	// Each setting becomes a 'SETT' chunk, which UnpackChunk returns to settingList one at a time.
	PackTypedChunks(data, 'SETT', settingList.First(), packFlags);

	data << TerminatorChunk;
}

void SettingMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SettingMethod::UnpackChunk, data, unpackFlags);
}

bool SettingMethod::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'CTGY':

			ReadWhole(data, &settingCategory);
			return (true);

		case 'SETT':

			return (UnpackSettingChunk(chunk, data, unpackFlags, &settingList));
	}

	return (false);
}

ActivateMethod::ActivateMethod() : Method(kMethodActivate)
{
}

Method *ActivateMethod::Replicate(void) const
{
	return (new ActivateMethod(*this));
}

void ActivateMethod::Execute(ScriptState *state)
{
	Controller *controller = GetController(GetTargetNode(state));
	if (controller)
	{
		// Called directly on the controller, not sent as a message. The trigger and initiator of
		// the running script are passed on, so a script started this way sees the same two nodes.
		controller->Activate(state->GetTriggerNode(), state->GetInitiatorNode());
	}

	CallCompletionProc();
}

GetVariableMethod::GetVariableMethod() : Method(kMethodGetVariable)
{
}

GetVariableMethod::GetVariableMethod(const char *name) : Method(kMethodGetVariable)
{
	variableName = name;
}

Method *GetVariableMethod::Replicate(void) const
{
	return (new GetVariableMethod(*this));
}

void GetVariableMethod::Execute(ScriptState *state)
{
	// Only a script controller itself, not a kind derived from it, holds variables for other scripts.
	const Controller *controller = GetController(GetTargetNode(state));
	// The exact type is compared before the cast to ScriptController.
	if ((controller) && (controller->GetControllerType() == kControllerScript))
	{
		const ScriptObject *object = static_cast<const ScriptController *>(controller)->GetScriptObject();
		const Value *value = (object) ? object->GetValue(variableName) : nullptr;
		// With no such variable the output is not written at all, so it keeps its earlier content
		// instead of being reset.
		if (value)
		{
			SetOutputValue(state, value);
		}
	}

	CallCompletionProc();
}

void GetVariableMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);
	// The name follows the base data directly, with no chunk header or terminator, so anything
	// added later must be read in the same place.
	data.WriteString(variableName);
}

void GetVariableMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	ReadCutString(data, &variableName);
}

int32 GetVariableMethod::GetSettingCount(void) const
{
	return (1);
}

Setting *GetVariableMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (new TextSetting('NAME', variableName, MethodString(kMethodGetVariable, 'NAME'), kMaxVariableNameLength, &ScriptKeyFilter::Identifier));
	}

	return (nullptr);
}

void GetVariableMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'NAME');
	if (text)
	{
		variableName = text;
	}
}

DelayMethod::DelayMethod() : Method(kMethodDelay), delayTimer(&TimerComplete, this)
{
	delayTime = 0;
}

DelayMethod::DelayMethod(int32 time) : Method(kMethodDelay), delayTimer(&TimerComplete, this)
{
	delayTime = time;
}

// The timer is built anew with this object as its cookie. A copied timer would report to the
// original method, and the copy starts outside the time manager's list even when the original is
// counting down.
DelayMethod::DelayMethod(const DelayMethod& delayMethod) : Method(delayMethod), delayTimer(&TimerComplete, this)
{
	delayTime = delayMethod.delayTime;
}

DelayMethod::~DelayMethod()
{
}

Method *DelayMethod::Replicate(void) const
{
	return (new DelayMethod(*this));
}

// Being in a list is what marks the timer as running. With a delay of 5000, an idle method gives
// 5000, one with 1800 left gives 1800, and a timer already past its end at -16 gives 0.
int32 DelayMethod::GetRemainingTime(void) const
{
	if (!delayTimer.GetOwningList())
	{
		return (delayTime);
	}

	int32 time = delayTimer.GetTime();
	return ((time > 0) ? time : 0);
}

void DelayMethod::TimerComplete(DeferredEvent *event, void *cookie)
{
	// Detached before the completion is reported, so the event is free to be queued again if that
	// leads to another run.
	event->Detach();
	static_cast<DelayMethod *>(cookie)->CallCompletionProc();
}

void DelayMethod::Execute(ScriptState *)
{
	// Without a time manager nothing would ever count the delay down.
	if (!TheTimeMgr)
	{
		CallCompletionProc();
		return;
	}

	// The full delay is loaded on each run, because the timer still holds the rest of the previous
	// countdown.
	delayTimer.SetTime(delayTime);
	TheTimeMgr->deferredEventList.Append(&delayTimer);
}

void DelayMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);
	// Saves what is left, not the configured delay. A delay of 5000 saved with 1800 left is read
	// back as 1800, while one that is not running keeps its full length.
	data << GetRemainingTime();
}

void DelayMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	ReadWhole(data, &delayTime);
}

int32 DelayMethod::GetSettingCount(void) const
{
	return (1);
}

Setting *DelayMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		// Milliseconds are shown as seconds, so 2500 appears as 2.5, and SetSetting converts back.
		// This shows the configured delay even while the timer runs.
		return (new TextSetting('TIME', (float) delayTime * 0.001F, MethodString(kMethodDelay, 'TIME')));
	}

	return (nullptr);
}

void DelayMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'TIME');
	if (text)
	{
		delayTime = ScriptSetting::TextToMilliseconds(text);
	}
}

WakeControllerMethod::WakeControllerMethod() : Method(kMethodWakeController)
{
}

Method *WakeControllerMethod::Replicate(void) const
{
	return (new WakeControllerMethod(*this));
}

void WakeControllerMethod::Execute(ScriptState *state)
{
	// For a plain group without a controller, this reaches the controllers one level down and no
	// deeper.
	SendWakeSleep(GetTargetNode(state), kControllerMessageWake);
	CallCompletionProc();
}

SleepControllerMethod::SleepControllerMethod() : Method(kMethodSleepController)
{
}

Method *SleepControllerMethod::Replicate(void) const
{
	return (new SleepControllerMethod(*this));
}

void SleepControllerMethod::Execute(ScriptState *state)
{
	SendWakeSleep(GetTargetNode(state), kControllerMessageSleep);
	CallCompletionProc();
}

GetWakeStateMethod::GetWakeStateMethod() : Method(kMethodGetWakeState)
{
}

Method *GetWakeStateMethod::Replicate(void) const
{
	return (new GetWakeStateMethod(*this));
}

void GetWakeStateMethod::Execute(ScriptState *state)
{
	const Controller *controller = GetController(GetTargetNode(state));
	// A target without a controller counts as not awake, so the output is false both for a
	// sleeping controller and for none.
	SetOutputValue(state, (controller) && (!(controller->GetControllerFlags() & Controller::kControllerAsleep)));
	CallCompletionProc();
}

EnableNodeMethod::EnableNodeMethod() : Method(kMethodEnableNode)
{
}

Method *EnableNodeMethod::Replicate(void) const
{
	return (new EnableNodeMethod(*this));
}

void EnableNodeMethod::Execute(ScriptState *state)
{
	// Only the target is named in the message, so the request does not depend on the state the
	// node is in now.
	SendControllerMessage(GetTargetNode(state), kControllerMessageEnableNode);
	CallCompletionProc();
}

DisableNodeMethod::DisableNodeMethod() : Method(kMethodDisableNode)
{
}

Method *DisableNodeMethod::Replicate(void) const
{
	return (new DisableNodeMethod(*this));
}

void DisableNodeMethod::Execute(ScriptState *state)
{
	SendControllerMessage(GetTargetNode(state), kControllerMessageDisableNode);
	CallCompletionProc();
}

GetEnableStateMethod::GetEnableStateMethod() : Method(kMethodGetEnableState)
{
}

Method *GetEnableStateMethod::Replicate(void) const
{
	return (new GetEnableStateMethod(*this));
}

void GetEnableStateMethod::Execute(ScriptState *state)
{
	const Node *target = GetTargetNode(state);
	// A missing target gives false, so a script cannot tell a disabled node from one that is not
	// there by this output alone.
	SetOutputValue(state, (target) && (!(target->GetNodeFlags() & Node::kNodeDisabled)));
	CallCompletionProc();
}

DeleteNodeMethod::DeleteNodeMethod() : Method(kMethodDeleteNode)
{
}

Method *DeleteNodeMethod::Replicate(void) const
{
	return (new DeleteNodeMethod(*this));
}

void DeleteNodeMethod::Execute(ScriptState *state)
{
	// A script never deletes the node that runs it or a node above it.
	const Node *target = GetTargetNode(state);
	const Node *scriptNode = state->GetScriptNode();
	// Deleting either would take away the script while it is still executing. If the state has no
	// script node, there is nothing to protect, and any existing target may be deleted.
	if ((target) && (target != scriptNode) && ((!scriptNode) || (!scriptNode->IsDescendantOf(target))))
	{
		SendControllerMessage(target, kControllerMessageDeleteNode);
	}

	// A refused deletion completes just like an accepted one, and the script receives no sign of
	// the difference.
	CallCompletionProc();
}

EnableInteractivityMethod::EnableInteractivityMethod() : Method(kMethodEnableInteractivity)
{
}

Method *EnableInteractivityMethod::Replicate(void) const
{
	return (new EnableInteractivityMethod(*this));
}

void EnableInteractivityMethod::Execute(ScriptState *state)
{
	SendControllerMessage(GetTargetNode(state), kControllerMessageEnableInteractivity);
	CallCompletionProc();
}

DisableInteractivityMethod::DisableInteractivityMethod() : Method(kMethodDisableInteractivity)
{
}

Method *DisableInteractivityMethod::Replicate(void) const
{
	return (new DisableInteractivityMethod(*this));
}

void DisableInteractivityMethod::Execute(ScriptState *state)
{
	SendControllerMessage(GetTargetNode(state), kControllerMessageDisableInteractivity);
	CallCompletionProc();
}

GetInteractivityStateMethod::GetInteractivityStateMethod() : Method(kMethodGetInteractivityState)
{
}

Method *GetInteractivityStateMethod::Replicate(void) const
{
	return (new GetInteractivityStateMethod(*this));
}

void GetInteractivityStateMethod::Execute(ScriptState *state)
{
	const Node *target = GetTargetNode(state);
	// Interactivity is held in the node's 'INTR' property. A node without that property gives
	// false, as does one whose property is disabled.
	const Property *property = (target) ? target->GetProperty('INTR') : nullptr;
	SetOutputValue(state, (property) && (!(property->GetPropertyFlags() & Property::kPropertyDisabled)));
	CallCompletionProc();
}

RandomIntegerMethod::RandomIntegerMethod() : Method(kMethodRandomInteger)
{
	minValue = 0;
	maxValue = 1;
}

Method *RandomIntegerMethod::Replicate(void) const
{
	return (new RandomIntegerMethod(*this));
}

// Both limits can be drawn: with 3 and 7 the range is 5, the draw runs from 0 to 4, and the output
// from 3 to 7. Equal limits give a range of 1 and so always that number.
void RandomIntegerMethod::Execute(ScriptState *state)
{
	// A stored minimum above the maximum gives an empty range, which draws 0.
	int64 range = (int64) maxValue - (int64) minValue + 1;
	// The width is worked out in 64 bits, since the whole int32 span of 4294967296 values would
	// overflow 32 bits. It is then capped at the largest int32 that can be passed on.
	uint32 draw = Math::Random((range < 0x7FFFFFFF) ? (int32) range : 0x7FFFFFFF);
	SetOutputValue(state, (int32) ((int64) minValue + (int64) draw));
	CallCompletionProc();
}

void RandomIntegerMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);
	// Two plain values without headers: the minimum must stay first, as Unpack tells them apart by
	// order alone.
	data << minValue << maxValue;
}

void RandomIntegerMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	ReadWhole(data, &minValue);
	ReadWhole(data, &maxValue);
}

int32 RandomIntegerMethod::GetSettingCount(void) const
{
	return (2);
}

Setting *RandomIntegerMethod::GetSetting(int32 index) const
{
	if ((index < 0) || (index > 1))
	{
		return (nullptr);
	}

	Type identifier = (index == 0) ? 'MINV' : 'MAXV';
	// Eleven characters hold the longest int32, "-2147483648", sign included.
	return (new TextSetting(identifier, String<11>((index == 0) ? minValue : maxValue), MethodString(kMethodRandomInteger, identifier), 11, &ScriptKeyFilter::SignedNumber));
}

void RandomIntegerMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'MINV');
	if (text)
	{
		// The minimum is stored without a look at the maximum, because the maximum's setting comes
		// after it and is checked then.
		minValue = Text::StringToInteger(text);
		return;
	}

	text = ScriptSetting::GetText(setting, 'MAXV');
	if (text)
	{
		int32 value = Text::StringToInteger(text);
		// Raised to the minimum held at this moment: with a minimum of 5, a typed 2 becomes 5.
		// This works on a full set of settings only if the minimum is applied first, the order in
		// which GetSetting lists them.
		maxValue = (value < minValue) ? minValue : value;
	}
}

RandomFloatMethod::RandomFloatMethod() : Method(kMethodRandomFloat)
{
	minValue = 0.0F;
	maxValue = 1.0F;
}

Method *RandomFloatMethod::Replicate(void) const
{
	return (new RandomFloatMethod(*this));
}

void RandomFloatMethod::Execute(ScriptState *state)
{
	// Draws within the width and shifts the result by the minimum: limits of 2 and 5 draw over a
	// width of 3 and add 2.
	SetOutputValue(state, minValue + Math::RandomFloat(maxValue - minValue));
	CallCompletionProc();
}

void RandomFloatMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);
	// The minimum goes first here as well, matching the two reads in Unpack.
	data << minValue << maxValue;
}

void RandomFloatMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	ReadWhole(data, &minValue);
	ReadWhole(data, &maxValue);
}

int32 RandomFloatMethod::GetSettingCount(void) const
{
	return (2);
}

Setting *RandomFloatMethod::GetSetting(int32 index) const
{
	if ((index < 0) || (index > 1))
	{
		return (nullptr);
	}

	Type identifier = (index == 0) ? 'MINV' : 'MAXV';
	// Unlike the integer method, the number goes to the text field directly, without a length
	// limit or key filter.
	return (new TextSetting(identifier, (index == 0) ? minValue : maxValue, MethodString(kMethodRandomFloat, identifier)));
}

void RandomFloatMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'MINV');
	if (text)
	{
		minValue = Text::StringToFloat(text);
		return;
	}

	text = ScriptSetting::GetText(setting, 'MAXV');
	if (text)
	{
		float value = Text::StringToFloat(text);
		// The same rule as for integers: a maximum below the current minimum is raised to it, so
		// the width used by Execute does not turn negative from this setting.
		maxValue = (value < minValue) ? minValue : value;
	}
}

GetStringLengthMethod::GetStringLengthMethod() : Method(kMethodGetStringLength)
{
}

Method *GetStringLengthMethod::Replicate(void) const
{
	return (new GetStringLengthMethod(*this));
}

void GetStringLengthMethod::Execute(ScriptState *state)
{
	// The length is cast to int32 so that the output is an integer value. An empty string gives 0.
	SetOutputValue(state, (int32) Text::GetTextLength(stringValue));
	CallCompletionProc();
}

void GetStringLengthMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);
	// The string is the only data after the base part and has no header, so Unpack has to read it
	// right after calling Method::Unpack.
	data.WriteString(stringValue);
}

void GetStringLengthMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	ReadCutString(data, &stringValue);
}

int32 GetStringLengthMethod::GetSettingCount(void) const
{
	return (1);
}

Setting *GetStringLengthMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		// The field's limit is the same constant for the editor as the class sets for its string,
		// so typed text fits the field it is stored in.
		return (new TextSetting('ISTR', stringValue, MethodString(kMethodGetStringLength, 'ISTR'), kMaxStringLength));
	}

	return (nullptr);
}

void GetStringLengthMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'ISTR');
	if (text)
	{
		stringValue = text;
	}
}
