#include "core/JobMgr.h"

KZ_DEFINE_MANAGER(JobMgr, TheJobMgr)

using namespace Kz;

JobMgr::JobMgr()
{
}

JobMgr::~JobMgr()
{
}

EngineResult JobMgr::Construct(void)
{
	return (kEngineOkay);
}

void JobMgr::Destruct(void)
{
}

