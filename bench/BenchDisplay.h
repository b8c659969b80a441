#pragma once

#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "platform/PlatformWindow.h"
#include "world/WorldMgr.h"

// The engine (for its variables and resources) and its window of the given size with a display manager, and
// so a graphics manager, and a world manager: started once by the first benchmark that asks, kept for the
// whole run and shut down at exit. Run under a display (xvfb-run with SDL_VIDEODRIVER=x11).
namespace KzBench
{
	class Display
	{
		public:

			bool	started;

			Display(Kz::int32 width, Kz::int32 height)
			{
				using namespace Kz;
				started = (Manager<Engine>::New() == kEngineOkay) && (Manager<ResourceMgr>::New() == kEngineOkay) && (Platform::InitializeVideo())
					&& (Platform::CreateMainWindow("Kz Engine", width, height)) && (Manager<DisplayMgr>::New() == kEngineOkay)
					&& (Manager<WorldMgr>::New() == kEngineOkay);
			}

			~Display()
			{
				using namespace Kz;
				Manager<WorldMgr>::Delete();
				Manager<DisplayMgr>::Delete();
				Platform::DestroyMainWindow();
				Platform::TerminateVideo();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}
	};

	inline bool StartDisplay(Kz::int32 width, Kz::int32 height)
	{
		static Display display(width, height);
		return (display.started);
	}
}
