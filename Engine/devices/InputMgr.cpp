#include "devices/InputMgr.h"

KZ_DEFINE_MANAGER(InputMgr, TheInputMgr)

using namespace Kz;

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
