#include "devices/SoundMgr.h"

KZ_DEFINE_MANAGER(SoundMgr, TheSoundMgr)

using namespace Kz;

SoundMgr::SoundMgr()
{
}

SoundMgr::~SoundMgr()
{
}

EngineResult SoundMgr::Construct(void)
{
	return (kEngineOkay);
}

void SoundMgr::Destruct(void)
{
}

void SoundMgr::SoundTask(void)
{
}
