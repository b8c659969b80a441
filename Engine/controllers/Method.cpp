/*
 * Implements the nodes and edges of a script graph and the table that builds nodes by type. For
 * one run, ProcessInputValues copies script values into the method's settings, Execute does the
 * work, SetOutputValue records the result in the state word and in a named script value, and the
 * completion callback hands control back. Saving writes tagged chunks closed by a terminator, and
 * loading passes them one by one to UnpackChunk, so fields without a chunk keep their constructor
 * values. Method::New and Method::Construct find classes through registrations, so
 * RegisterStandardMethods has to run before either can build the engine's types.
 */
#include "controllers/Method.h"
#include "controllers/ControllerMessages.h"
#include "controllers/Expression.h"
#include "controllers/MethodEffects.h"
#include "controllers/MethodFlow.h"
#include "controllers/ScriptController.h"
#include "core/StringTable.h"
#include "devices/MessageMgr.h"
#include "interface/InterfaceMgr.h"
#include "world/Node.h"
#include "world/NodeTree.h"

using namespace Kz;

namespace
{
	const char *MethodName(Type type)
	{
		return (InterfaceMgr::GetEngineString(StringID('MTHD', type)));
	}

	// Shader parameter names sit one level deeper in the string table, under 'SHDR', so their
	// registrations are named apart from the loop in RegisterStandardMethods.
	const char *ShaderMethodName(Type type)
	{
		return (InterfaceMgr::GetEngineString(StringID('MTHD', 'SHDR', type)));
	}

	// Stores a result in the state's value of the name, when there is one that takes it.
	template <typename type> void StoreOutput(ScriptState *state, const char *name, const type& result)
	{
		Value *value = state->GetValue(name);
		if ((value) && (value->SetValue(result)))
		{
			// Reached only after SetValue has accepted the result; a missing name or a refused
			// type changes nothing and reports no change.
			state->ValueChanged(value);
		}
	}
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, which is how Replicate and the registrations can report exhausted memory.
void *Method::operator new(machine_size size) noexcept
{
	return (Memory<ScriptState>::heap.Allocate(size, 0));
}

Method::Method(Type type)
{
	completionProc = nullptr;
	completionCookie = nullptr;
	methodType = type;
	methodState = 0;
	targetSelector = kMethodTargetNone;
	// Shares its storage with cloneMethod, so GetCloneMethod has no meaning until SetCloneMethod
	// has been called, and setting either one overwrites the other.
	graphIndex = -1;
	editorPosition.Set(0.0F, 0.0F);
}

// The bases are default-constructed instead of copied, so the new method starts outside every
// graph and state list.
Method::Method(const Method& method) : GraphNode<Method, Fiber>(), ListElement<Method>(), Packable(), Configurable(), HeapMemory()
{
	completionProc = nullptr;
	completionCookie = nullptr;
	methodType = method.methodType;
	methodState = 0;
	targetSelector = method.targetSelector;
	outputValueName = method.outputValueName;
	graphIndex = -1;
	editorPosition = method.editorPosition;
	// The settings are replicated because each method owns its list; sharing them would leave two
	// owners for one setting.
	ReplicateSettings(&method.inputValueList, &inputValueList);
}

Method::~Method()
{
}

// The qualified calls reach each base's own version; an unqualified Detach would call this
// override again without end.
void Method::Detach(void)
{
	GraphNode<Method, Fiber>::Detach();
	ListElement<Method>::Detach();
}

Method *Method::Replicate(void) const
{
	// Yields a plain Method whatever the object's real class, so a subclass that does not override
	// this loses its own Execute and fields in the copy.
	return (new Method(*this));
}

// A setting whose named value is missing, or cannot be converted, keeps its last content and is
// not applied again. Only settings that took a value reach SetSetting, which lets a subclass
// update the matching field.
void Method::ProcessInputValues(ScriptState *state)
{
	for (Setting *setting = inputValueList.First(); setting; setting = setting->Next())
	{
		const Value *value = state->GetValue(setting->GetValueName());
		if ((value) && (Value::AssignSetting(setting, value)))
		{
			SetSetting(setting);
		}
	}
}

void Method::Preprocess(void)
{
}

void Method::Execute(ScriptState *)
{
	CallCompletionProc();
}

void Method::Resume(ScriptState *state)
{
	// The call is virtual, so a subclass starts its own work over from the beginning; one that has
	// to continue from saved progress needs its own Resume.
	Execute(state);
}

// The state is not looked at for kMethodTargetNone; every other selector needs a valid one.
Node *Method::GetTargetNode(const ScriptState *state) const
{
	switch (targetSelector)
	{
		case kMethodTargetNone:
			return (nullptr);

		case kMethodTargetScript:
			return (state->GetScriptNode());

		case kMethodTargetTrigger:
			return (state->GetTriggerNode());

		case kMethodTargetInitiator:
			return (state->GetInitiatorNode());
	}

	// Selectors above 3 fall out of the switch and serve as connector keys: 2 returns the trigger,
	// while 'LAMP' returns whatever node the script node's 'LAMP' connector leads to. Without a
	// script node there is no connector to ask, so the result is null.
	const Node *node = state->GetScriptNode();
	return ((node) ? node->GetConnectedNode(targetSelector) : nullptr);
}

void Method::ReplicateSettings(const List<Setting> *source, List<Setting> *destination)
{
	// Copies are appended in source order, behind anything the destination already holds.
	for (const Setting *setting = source->First(); setting; setting = setting->Next())
	{
		Setting *copy = setting->Replicate();
		if (copy)
		{
			destination->Append(copy);
		}
	}
}

bool Method::UnpackSettingChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags, List<Setting> *list)
{
	Setting *setting = Setting::Construct(data);
	if (!setting)
	{
		// Nothing has been consumed at this point, so the caller can still skip the whole chunk by
		// its size.
		return (false);
	}

	// Taken before the type is skipped, because chunkSize counts those 4 bytes too. With a
	// chunkSize of 20, the end lies 20 bytes from here: 4 for the type and 16 for the setting's
	// data.
	const uint8 *chunkEnd = static_cast<const uint8 *>(data.GetCursor()) + chunk->chunkSize;
	data.Skip(4);
	setting->Unpack(data, unpackFlags);
	if (data.GetResult() != kEngineOkay)
	{
		// The setting is in no list yet, so it has to be deleted here. Returning true marks the
		// chunk as recognized, while the error stays in the unpacker's result for the caller to
		// find.
		delete setting;
		return (true);
	}

	list->Append(setting);
	// Moves to the chunk's end even if the setting read less than was stored, so the next chunk
	// header is read from the right place.
	data.SetCursor(chunkEnd);
	return (true);
}

void Method::SendControllerMessage(const Node *node, uint32 type)
{
	const Controller *controller = (node) ? node->GetController() : nullptr;
	if (controller)
	{
		// ConstructMessage may give null for a type it does not build; SendJournaledMessage
		// accepts that.
		SendJournaledMessage(controller->ConstructMessage(type));
	}
}

void Method::SendJournaledMessage(ControllerMessage *message)
{
	if (!message)
	{
		return;
	}

	if (!TheMessageMgr)
	{
		// The caller has already handed the message over, so nobody else would free it.
		delete message;
		return;
	}

	TheMessageMgr->SendMessageJournal(message);
}

// Bit 0 also marks a running method, so a state of 1 drops to 0 on a false result and stays 1 on a
// true one. The bit is set even when no output value is named, which lets fibers branch on it.
void Method::SetOutputValue(ScriptState *state, bool result)
{
	SetResult(result);
	StoreOutput(state, outputValueName, result);
}

void Method::SetOutputValue(ScriptState *state, int32 result)
{
	// Any nonzero number counts as true, negative ones included: -3 sets the bit, 0 clears it.
	SetResult(result != 0);
	StoreOutput(state, outputValueName, result);
}

void Method::SetOutputValue(ScriptState *state, float result)
{
	// Compared exactly, without a tolerance: 0.0001 is true, and both zeros are false.
	SetResult(result != 0.0F);
	StoreOutput(state, outputValueName, result);
}

void Method::SetOutputValue(ScriptState *state, const char *result)
{
	// Only null and the empty string are false; the text "0" is true.
	SetResult((result) && (result[0] != 0));
	StoreOutput(state, outputValueName, result);
}

void Method::SetOutputValue(ScriptState *state, const ColorRGBA& result)
{
	// Alpha counts as well, so opaque black (0, 0, 0, 1) is true and only four zeros give false.
	SetResult((result.red != 0.0F) || (result.green != 0.0F) || (result.blue != 0.0F) || (result.alpha != 0.0F));
	StoreOutput(state, outputValueName, result);
}

void Method::SetOutputValue(ScriptState *state, const Vector3D& result)
{
	SetResult((result.x != 0.0F) || (result.y != 0.0F) || (result.z != 0.0F));
	StoreOutput(state, outputValueName, result);
}

void Method::SetOutputValue(ScriptState *state, const Value *result)
{
	// The result must not be null. Its truth is read before the assignment below.
	SetResult(result->GetBooleanValue());
	Value *value = state->GetValue(outputValueName);
	// When the output name leads to the very value passed in, there is nothing to copy and no
	// change is reported.
	if ((value) && (value != result) && (Value::AssignValue(value, result)))
	{
		state->ValueChanged(value);
	}
}

void Method::PackType(Packer& data) const
{
	data << methodType;
}

void Method::Pack(Packer& data, uint32 packFlags) const
{
	data << ChunkHeader{'STAT', 4} << methodState;

	// Target and output name are left out when they hold their defaults, which a newly built
	// method already has on loading.
	if (targetSelector != kMethodTargetNone)
	{
		data << ChunkHeader{'TARG', 4} << targetSelector;
	}

	if (outputValueName[0] != 0)
	{
		data << ChunkHeader{'OVAL', Packer::GetStringSize(outputValueName)};
		data.WriteString(outputValueName);
	}

	// Writes one 'IVAL' chunk per setting; reading appends them one at a time, which keeps their
	// order.
	PackTypedChunks(data, 'IVAL', inputValueList.First(), packFlags);

	if (packFlags & kPackEditor)
	{
		data << ChunkHeader{'POSI', 8} << editorPosition.x << editorPosition.y;
	}

	data << TerminatorChunk;
}

void Method::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Method::UnpackChunk, data, unpackFlags);
}

// Returning false tells the chunk loop that the type is unknown here, so it passes over the chunk.
bool Method::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'STAT':

			ReadWhole(data, &methodState);
			return (true);

		case 'TARG':

			ReadWhole(data, &targetSelector);
			return (true);

		case 'OVAL':

			ReadCutString(data, &outputValueName);
			return (true);

		case 'IVAL':

			return (UnpackSettingChunk(chunk, data, unpackFlags, &inputValueList));

		case 'POSI':
		{
			// Read into locals so that a chunk that ends early leaves the old position whole
			// instead of changing x alone.
			float x = editorPosition.x;
			float y = editorPosition.y;
			data >> x >> y;
			if (data.GetResult() == kEngineOkay)
			{
				editorPosition.Set(x, y);
			}

			return (true);
		}

		// Older files: the index of the method that leads into this one, then the state.
		case 'DATA':
		{
			int32 link = -1;
			uint32 state = 0;
			data >> link >> state;
			// Index and state are taken together or not at all; after a failed read a new method
			// keeps -1 and 0.
			if (data.GetResult() == kEngineOkay)
			{
				graphIndex = link;
				methodState = state;
			}

			return (true);
		}
	}

	return (false);
}

Method *Method::New(Type type)
{
	// Wraps the type's own 4 bytes, in native order because they come from memory and not from a
	// file, so that New follows the same path as loading.
	Unpacker data(&type, 4, kPackNativeOrder, 0);
	return (Construct(data, 0));
}

Method *Method::Construct(Unpacker& data, uint32 unpackFlags)
{
	return (Registrable<Method, MethodRegistration>::Construct(data, unpackFlags));
}

void Method::RegisterStandardMethods(void)
{
	// Made on the first call and destroyed at exit, which takes them out of the registration map.
	static MethodReg<Method> nullRegistration(0, nullptr, MethodRegistration::kMethodNoTarget, 'BASC');
	// Names are passed as null because these statics are built only once, while the display names
	// are set again below on every call.
	static MethodReg<SectionMethod> sectionRegistration(kMethodSection, nullptr, MethodRegistration::kMethodNoTarget, 'BASC');
	static MethodReg<ExpressionMethod> expressionRegistration(kMethodExpression, nullptr, MethodRegistration::kMethodNoTarget | MethodRegistration::kMethodOutputValue, 'BASC');
	static MethodReg<FunctionMethod> functionRegistration(kMethodFunction, nullptr, 0, 'BASC');
	static MethodReg<SettingMethod> settingRegistration(kMethodSetting, nullptr, 0, 'BASC');
	static MethodReg<ActivateMethod> activateRegistration(kMethodActivate, nullptr, 0, 'BASC');
	static MethodReg<GetVariableMethod> variableRegistration(kMethodGetVariable, nullptr, MethodRegistration::kMethodTargetOutput | MethodRegistration::kMethodOutputValue, 'BASC');
	static MethodReg<DelayMethod> delayRegistration(kMethodDelay, nullptr, MethodRegistration::kMethodNoTarget, 'BASC');
	static MethodReg<WakeControllerMethod> wakeRegistration(kMethodWakeController, nullptr, 0, 'STND');
	static MethodReg<SleepControllerMethod> sleepRegistration(kMethodSleepController, nullptr, 0, 'STND');
	static MethodReg<GetWakeStateMethod> wakeStateRegistration(kMethodGetWakeState, nullptr, MethodRegistration::kMethodTargetOutput, 'STND');
	static MethodReg<EnableNodeMethod> enableRegistration(kMethodEnableNode, nullptr, 0, 'STND');
	static MethodReg<DisableNodeMethod> disableRegistration(kMethodDisableNode, nullptr, 0, 'STND');
	static MethodReg<GetEnableStateMethod> enableStateRegistration(kMethodGetEnableState, nullptr, MethodRegistration::kMethodTargetOutput, 'STND');
	static MethodReg<DeleteNodeMethod> deleteRegistration(kMethodDeleteNode, nullptr, 0, 'STND');
	static MethodReg<EnableInteractivityMethod> enableInteractivityRegistration(kMethodEnableInteractivity, nullptr, 0, 'STND');
	static MethodReg<DisableInteractivityMethod> disableInteractivityRegistration(kMethodDisableInteractivity, nullptr, 0, 'STND');
	static MethodReg<GetInteractivityStateMethod> interactivityStateRegistration(kMethodGetInteractivityState, nullptr, MethodRegistration::kMethodTargetOutput, 'STND');
	static MethodReg<RandomIntegerMethod> randomIntegerRegistration(kMethodRandomInteger, nullptr, MethodRegistration::kMethodNoTarget | MethodRegistration::kMethodOutputValue, 'STND');
	static MethodReg<RandomFloatMethod> randomFloatRegistration(kMethodRandomFloat, nullptr, MethodRegistration::kMethodNoTarget | MethodRegistration::kMethodOutputValue, 'STND');
	static MethodReg<GetStringLengthMethod> stringLengthRegistration(kMethodGetStringLength, nullptr, MethodRegistration::kMethodNoTarget | MethodRegistration::kMethodOutputValue, 'STND');
	static MethodReg<PlaySoundMethod> soundRegistration(kMethodPlaySound, nullptr, MethodRegistration::kMethodNoTarget, 'STND');
	static MethodReg<ShowGeometryMethod> showRegistration(kMethodShowGeometry, nullptr, 0, 'STND');
	static MethodReg<HideGeometryMethod> hideRegistration(kMethodHideGeometry, nullptr, 0, 'STND');
	static MethodReg<GetVisibilityStateMethod> visibilityRegistration(kMethodGetVisibilityState, nullptr, MethodRegistration::kMethodTargetOutput, 'STND');
	static MethodReg<PlaySourceMethod> playSourceRegistration(kMethodPlaySource, nullptr, 0, 'STND');
	static MethodReg<StopSourceMethod> stopSourceRegistration(kMethodStopSource, nullptr, 0, 'STND');
	static MethodReg<SetMaterialColorMethod> materialRegistration(kMethodSetMaterialColor, nullptr, 0, 'STND');
	static MethodReg<SetShaderScalarParameterMethod> scalarRegistration(kMethodSetShaderScalarParameter, nullptr, 0, 'STND');
	static MethodReg<SetShaderVectorParameterMethod> vectorRegistration(kMethodSetShaderVectorParameter, nullptr, 0, 'STND');
	static MethodReg<SetShaderColorParameterMethod> colorRegistration(kMethodSetShaderColorParameter, nullptr, 0, 'STND');

	// Named on every start, from the interface's table as it is now.
	MethodRegistration *named[] =
	{
		&expressionRegistration, &functionRegistration, &settingRegistration, &activateRegistration, &variableRegistration,
		&delayRegistration, &wakeRegistration, &sleepRegistration, &wakeStateRegistration, &enableRegistration,
		&disableRegistration, &enableStateRegistration, &deleteRegistration, &enableInteractivityRegistration,
		&disableInteractivityRegistration, &interactivityStateRegistration, &randomIntegerRegistration,
		&randomFloatRegistration, &stringLengthRegistration, &soundRegistration, &showRegistration, &hideRegistration,
		&visibilityRegistration, &playSourceRegistration, &stopSourceRegistration, &materialRegistration
	};

	// The type doubles as the key of the string, so a new method type needs a registration above,
	// an entry in this list and a string in the interface's table.
	for (MethodRegistration *registration : named)
	{
		registration->SetDisplayName(MethodName(registration->GetType()));
	}

	// The plain method has type 0, so its string is kept under 'NULL' instead of under its type.
	nullRegistration.SetDisplayName(MethodName('NULL'));
	scalarRegistration.SetDisplayName(ShaderMethodName(kMethodSetShaderScalarParameter));
	vectorRegistration.SetDisplayName(ShaderMethodName(kMethodSetShaderVectorParameter));
	colorRegistration.SetDisplayName(ShaderMethodName(kMethodSetShaderColorParameter));
}

void *Fiber::operator new(machine_size size) noexcept
{
	return (Memory<ScriptState>::heap.Allocate(size, 0));
}

Fiber::Fiber(Method *start, Method *finish, uint32 flags) : GraphEdge<Method, Fiber>(start, finish)
{
	fiberFlags = flags;
	fiberState = 0;
}

Fiber::Fiber(const Fiber& fiber, Method *start, Method *finish) : GraphEdge<Method, Fiber>(start, finish), Packable(), HeapMemory()
{
	fiberFlags = fiber.fiberFlags;
	// The fired marks belong to one run, so a copied graph starts with none of its fibers fired.
	fiberState = 0;
}

Fiber::~Fiber()
{
}

// The two ends are not written; whoever packs the graph has to record them, since the constructor
// needs both methods before Unpack can run.
void Fiber::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'FLAG', 4} << fiberFlags;
	data << ChunkHeader{'STAT', 4} << fiberState;
	data << TerminatorChunk;
}

void Fiber::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Fiber::UnpackChunk, data, unpackFlags);
}

bool Fiber::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':

			ReadWhole(data, &fiberFlags);
			return (true);

		case 'STAT':

			ReadWhole(data, &fiberState);
			return (true);
	}

	return (false);
}

// A null name is allowed and leaves the display name empty until SetDisplayName is called with a
// text.
MethodRegistration::MethodRegistration(Type type, const char *name, uint32 flags, Type group) : Registration(type)
{
	methodFlags = flags;
	methodGroup = group;
	SetDisplayName(name);
}

MethodRegistration::~MethodRegistration()
{
}

void MethodRegistration::SetDisplayName(const char *name)
{
	displayName = (name) ? name : "";
}
