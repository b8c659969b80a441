#include "core/Application.h"

// Built without ConstructApplication, so loading it must fail cleanly.
extern "C" KZ_EXPORT int NotTheConstructor(void)
{
	return (0);
}
