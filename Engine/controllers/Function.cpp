/*
 * Holds a function's type codes and completion callback, and supplies the defaults that subclasses
 * build on: the base call ends at once, only its function type is compressed, and it makes no
 * older call obsolete.
 */
#include "controllers/Function.h"
#include "controllers/Controller.h"
#include "devices/Compressor.h"

using namespace Kz;

Function::Function(Type function, Type controller)
{
	completionProc = nullptr;
	completionCookie = nullptr;
	functionType = function;
	controllerType = controller;
}

Function::Function(const Function& function) : Packable(), Configurable(), MainMemory()
{
	completionProc = nullptr;
	completionCookie = nullptr;
	functionType = function.functionType;
	controllerType = function.controllerType;
}

Function::~Function()
{
}

void Function::CallCompletionProc(void)
{
	if (completionProc)
	{
		(*completionProc)(this, completionCookie);
	}
}

void Function::Compress(Compressor& data) const
{
	data << functionType;
}

bool Function::Decompress(Decompressor& data)
{
	data >> functionType;
	return (!data.Failed());
}

bool Function::OverridesFunction(const Function *) const
{
	return (false);
}

void Function::Execute(Controller *, FunctionMethod *, ScriptState *)
{
	// A subclass whose work ends later must not run this version at the start, or the caller would
	// hear of the end too early.
	CallCompletionProc();
}

void Function::Resume(Controller *controller, FunctionMethod *method, ScriptState *state)
{
	Execute(controller, method, state);
}

void Function::Pack(Packer&, uint32) const
{
}

void Function::Unpack(Unpacker&, uint32)
{
}

FunctionRegistration::FunctionRegistration(ControllerRegistration *registration, Type type, const char *name, uint32 flags)
{
	functionType = type;
	functionFlags = flags;
	// A null name is stored as an empty string, which GetDisplayName turns back into null.
	displayName = (name) ? name : "";
	// Comes last because GetKey returns functionType, which must be set before the map looks at
	// it.
	registration->AddFunctionRegistration(this);
}

FunctionRegistration::~FunctionRegistration()
{
}
