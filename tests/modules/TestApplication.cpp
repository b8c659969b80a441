/*
 * Exports a factory for an application whose run length comes from the environment, read once at
 * construction.
 */
#include "core/Application.h"
#include "core/Engine.h"

#include <stdlib.h>

using namespace Kz;

namespace
{
	// Runs a fixed number of frames, then quits through the engine.
	class TestApplication : public Application
	{
		private:

			int32	frameCount = 0;
			int32	frameLimit;

		public:

			TestApplication()
			{
				const char *frames = getenv("KZ_TEST_FRAMES");
				frameLimit = (frames) ? atoi(frames) : 5;
			}

			void ApplicationTask(void) override
			{
				// Counting precedes the test, so limit 5 quits in the fifth call; zero or
				// non-numeric text quits in the first.
				if (++frameCount >= frameLimit)
				{
					TheEngine->Quit();
				}
			}
	};
}

extern "C" KZ_EXPORT Application *ConstructApplication(void)
{
	return (new TestApplication);
}
