#include "PlayFixture.h"

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	class PlayStartTest : public PlayFixture
	{
	};
}

TEST_F(PlayStartTest, FromTheMainMenuIntoTheTutorial)
{
	// The intro gives way to the menu world and its main menu; its way leads into the tutorial.
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	Wait(2.0F);
	EXPECT_EQ(log.Errors(), "");
}
