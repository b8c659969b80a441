/*
 * Exports an application constructor that can be found but returns null.
 */
#include "core/Application.h"

extern "C" KZ_EXPORT Kz::Application *ConstructApplication(void)
{
	return (nullptr);
}
