/*
 * Loads shared libraries by a checked name from below the executable's folder, looks up their
 * symbols, and keeps the text of the latest load failure for the caller.
 */
#include "platform/PlatformLibrary.h"
#include "platform/PlatformSystem.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

using namespace Kz;

namespace
{
	char moduleError[512];
}

bool Platform::ValidModuleName(const char *name)
{
	if ((!name) || (name[0] == 0) || (name[0] == '/'))
	{
		return (false);
	}

	const char *component = name;
	for (;;)
	{
		const char *end = strchr(component, '/');
		size_t length = (end) ? (size_t) (end - component) : strlen(component);
		// Compares whole path components: "a/../b" is refused, while "a..b" passes.
		if ((length == 2) && (component[0] == '.') && (component[1] == '.'))
		{
			return (false);
		}

		if (!end)
		{
			break;
		}

		component = end + 1;
	}

	return (true);
}

void *Platform::LoadModule(const char *subfolder, const char *name)
{
	// Cleared on every attempt, so after a successful load the text is empty.
	moduleError[0] = 0;
	if (!ValidModuleName(name))
	{
		snprintf(moduleError, sizeof(moduleError), "refused module name");
		return (nullptr);
	}

	char path[4096];
	// The parts are joined without separators, so a subfolder must bring its own trailing slash.
	int length = snprintf(path, sizeof(path), "%s%s%s.so", GetExecutableFolder(), (subfolder) ? subfolder : "", name);
	if ((length < 0) || (length >= (int) sizeof(path)))
	{
		snprintf(moduleError, sizeof(moduleError), "module path too long");
		return (nullptr);
	}

	// RTLD_NOW makes a missing engine symbol a load failure instead of a crash later.
	void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!module)
	{
		const char *error = dlerror();
		snprintf(moduleError, sizeof(moduleError), "%s", (error) ? error : "");
	}

	return (module);
}

void Platform::FreeModule(void *module)
{
	if (module)
	{
		dlclose(module);
	}
}

void *Platform::GetModuleSymbol(void *module, const char *symbol)
{
	// A failed lookup does not touch moduleError, which only LoadModule writes.
	return (dlsym(module, symbol));
}

const char *Platform::GetModuleError(void)
{
	return (moduleError);
}
