#include "core/ResourceMgr.h"

KZ_DEFINE_MANAGER(ResourceMgr, TheResourceMgr)

using namespace Kz;

ResourceMgr::ResourceMgr()
{
}

ResourceMgr::~ResourceMgr()
{
}

EngineResult ResourceMgr::Construct(void)
{
	return (kEngineOkay);
}

void ResourceMgr::Destruct(void)
{
}

