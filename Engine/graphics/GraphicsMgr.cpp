#include "graphics/GraphicsMgr.h"

KZ_DEFINE_MANAGER(GraphicsMgr, TheGraphicsMgr)

using namespace Kz;

GraphicsMgr::GraphicsMgr()
{
}

GraphicsMgr::~GraphicsMgr()
{
}

EngineResult GraphicsMgr::Construct(void)
{
	return (kEngineOkay);
}

void GraphicsMgr::Destruct(void)
{
}

void GraphicsMgr::BeginFrame(void)
{
}

void GraphicsMgr::EndFrame(void)
{
}
