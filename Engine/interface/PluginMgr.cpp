#include "interface/PluginMgr.h"

KZ_DEFINE_MANAGER(PluginMgr, ThePluginMgr)

using namespace Kz;

PluginMgr::PluginMgr()
{
}

PluginMgr::~PluginMgr()
{
}

EngineResult PluginMgr::Construct(void)
{
	return (kEngineOkay);
}

void PluginMgr::Destruct(void)
{
	UnloadPlugins();
}

void PluginMgr::PluginTask(void)
{
}

void PluginMgr::UnloadPlugins(void)
{
}
