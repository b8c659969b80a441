#include "platform/PlatformSystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

// Every test program starts here, so the test environment holds whether a test runs under ctest or by hand.
int main(int argc, char **argv)
{
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	setenv("SDL_VIDEODRIVER", "x11", 0);
	setenv("KZ_NO_MESSAGEBOX", "1", 0);
	setenv("LP_NUM_THREADS", "2", 0);

	std::string lockFolder = std::string(Kz::Platform::GetExecutableFolder()) + "../locks";
	setenv("KZ_LOCK_DIR", lockFolder.c_str(), 0);

	testing::InitGoogleTest(&argc, argv);
	return (RUN_ALL_TESTS());
}
