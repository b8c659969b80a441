#include "interface/InterfaceMgr.h"
#include "core/StringTable.h"

KZ_DEFINE_MANAGER(InterfaceMgr, TheInterfaceMgr)

using namespace Kz;

namespace
{
	// What a table that cannot be had answers.
	const char kMissingEngineString[] = "<missing>";
}

InterfaceMgr::InterfaceMgr()
{
	stringTable = nullptr;
}

InterfaceMgr::~InterfaceMgr()
{
}

EngineResult InterfaceMgr::Construct(void)
{
	// A table that fails to load still answers, with "<missing>", so the interface can come up without it.
	stringTable = new StringTable("Kz/engine");
	return (kEngineOkay);
}

void InterfaceMgr::Destruct(void)
{
	delete stringTable;
	stringTable = nullptr;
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

const char *InterfaceMgr::GetEngineString(const StringID& identifier)
{
	if ((!TheInterfaceMgr) || (!TheInterfaceMgr->stringTable))
	{
		return (kMissingEngineString);
	}

	return (TheInterfaceMgr->stringTable->GetString(identifier));
}
