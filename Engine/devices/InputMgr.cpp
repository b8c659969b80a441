#include "devices/InputMgr.h"

KZ_DEFINE_MANAGER(InputMgr, TheInputMgr)

using namespace Kz;

InputControl::InputControl(const char *name) : controlName(name)
{
	superNode = nullptr;
	controlAction = nullptr;
}

InputControl::~InputControl()
{
	subnodeList.Purge();
}

void InputControl::AppendSubnode(InputControl *control)
{
	control->superNode = this;
	subnodeList.Append(control);
}

InputControl *InputControl::GetNextNode(const InputControl *root) const
{
	InputControl *next = subnodeList.First();
	if (next)
	{
		return (next);
	}

	const InputControl *control = this;
	while ((control) && (control != root))
	{
		next = control->Next();
		if (next)
		{
			return (next);
		}

		control = control->superNode;
	}

	return (nullptr);
}

InputDevice::InputDevice(Type type, const char *name) : deviceName(name)
{
	deviceType = type;
}

InputDevice::~InputDevice()
{
}

InputMgr::InputMgr()
{
	inputMode = 0;
	frameInputMode = 0;
}

InputMgr::~InputMgr()
{
}

EngineResult InputMgr::Construct(void)
{
	inputMode = 0;
	frameInputMode = 0;
	return (kEngineOkay);
}

void InputMgr::Destruct(void)
{
	deviceList.Purge();
}

void InputMgr::SetInputMode(uint32 mode)
{
	if (mode != inputMode)
	{
		frameInputMode = inputMode;
		inputMode = mode;
	}
}

void InputMgr::InputTask(void)
{
	frameInputMode = inputMode;
}
