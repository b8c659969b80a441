#include "core/FileMgr.h"

KZ_DEFINE_MANAGER(FileMgr, TheFileMgr)

using namespace Kz;

FileMgr::FileMgr()
{
}

FileMgr::~FileMgr()
{
}

EngineResult FileMgr::Construct(void)
{
	return (kEngineOkay);
}

void FileMgr::Destruct(void)
{
}

void FileMgr::FileTask(void)
{
}
