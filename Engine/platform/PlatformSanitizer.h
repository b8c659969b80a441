#pragma once

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		// Sanitizer builds read the stacks of outside libraries at exit (leaks of the GL driver and of the desktop
		// bus library, the driver's own threads). A library unloaded before then leaves frames that no suppression
		// can name, so these builds keep every such library loaded until exit; other builds do nothing.
		void KeepOutsideLibrariesLoaded(void);
	}
}
