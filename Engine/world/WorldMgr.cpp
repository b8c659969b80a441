#include "world/WorldMgr.h"
#include "world/Property.h"

KZ_DEFINE_MANAGER(WorldMgr, TheWorldMgr)

using namespace Kz;

WorldMgr::WorldMgr()
{
}

WorldMgr::~WorldMgr()
{
}

EngineResult WorldMgr::Construct(void)
{
	Property::RegisterStandardProperties();
	return (kEngineOkay);
}

void WorldMgr::Destruct(void)
{
	UnloadWorld();
}

void WorldMgr::WorldTask(void)
{
}

void WorldMgr::RenderTask(void)
{
}

EngineResult WorldMgr::LoadWorld(const char *)
{
	// No world format can be read yet, so every load fails as a missing world does.
	return (kWorldLoadFailed);
}

void WorldMgr::UnloadWorld(void)
{
}
