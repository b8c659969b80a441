#include "application/GameApplication.h"

using namespace Kz;

// The module's one export: the engine calls it once, right after loading the module.
extern "C" KZ_EXPORT Application *ConstructApplication(void)
{
	return (GameApplication::New());
}
