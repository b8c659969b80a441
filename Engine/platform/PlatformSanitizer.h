#pragma once

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		// Sanitizer builds read the stacks and data of outside libraries at exit (leaks of the GL driver, of the
		// X and desktop bus libraries that SDL loads, the driver's own threads). A library unloaded before then
		// leaves frames that no suppression can name and roots that no scan finds, so these builds keep every
		// library loaded from outside the program's folder until exit; other builds do nothing. Called after
		// such libraries are loaded and before SDL lets them go.
		void KeepOutsideLibrariesLoaded(void);
	}
}
