#include "interface/InterfaceMgr.h"

KZ_DEFINE_MANAGER(InterfaceMgr, TheInterfaceMgr)

using namespace Kz;

InterfaceMgr::InterfaceMgr()
{
}

InterfaceMgr::~InterfaceMgr()
{
}

EngineResult InterfaceMgr::Construct(void)
{
	return (kEngineOkay);
}

void InterfaceMgr::Destruct(void)
{
}

void InterfaceMgr::InterfaceTask(void)
{
}

void InterfaceMgr::RenderTask(void)
{
}

void InterfaceMgr::ReadSystemClipboard(void)
{
}

void InterfaceMgr::WriteSystemClipboard(void)
{
}
