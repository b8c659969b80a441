#include "devices/NetworkMgr.h"

KZ_DEFINE_MANAGER(NetworkMgr, TheNetworkMgr)

using namespace Kz;

NetworkMgr::NetworkMgr()
{
}

NetworkMgr::~NetworkMgr()
{
}

EngineResult NetworkMgr::Construct(void)
{
	return (kEngineOkay);
}

void NetworkMgr::Destruct(void)
{
}

void NetworkMgr::HandleResolveMessage(uint32, uintptr)
{
}
