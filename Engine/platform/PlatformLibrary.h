#pragma once

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		// True for a module name that stays inside its folder: relative, no "..", not empty.
		bool ValidModuleName(const char *name);

		// Loads "<executable folder>/<subfolder><name>.so"; subfolder may be null.
		// Returns null when the name is refused or the library cannot be loaded.
		void *LoadModule(const char *subfolder, const char *name);
		void FreeModule(void *module);
		void *GetModuleSymbol(void *module, const char *symbol);

		// The loader's text for the most recent failure; empty when there is none.
		const char *GetModuleError(void);
	}
}
