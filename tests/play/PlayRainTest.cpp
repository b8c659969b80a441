#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "application/WeatherMgr.h"
#include "world/Source.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <filesystem>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	class PlayRainTest : public GamePlayFixture
	{
		protected:

			PlayRainTest()
			{
				commandLine = "load world/m42World";
			}

			static bool Playing(const Source *source)
			{
				return ((source) && ((source->GetSourceState() & kSourceStatePlaying) != 0));
			}

			static bool OutdoorRain(void)
			{
				return ((TheWeatherMgr) && (Playing(TheWeatherMgr->GetRainSource())));
			}

			static bool BusRain(void)
			{
				return ((TheWeatherMgr) && (Playing(TheWeatherMgr->GetRainBusSource())));
			}
	};
}

// Outdoors the rain is heard as it falls on the street; in the cockpit the rain on the bus's roof takes over
// within the fade, and the outdoor rain comes back with a view from outside. Fair weather silences both.
TEST_F(PlayRainTest, TheRainIsHeardOutdoorsOrInTheBusByWhereTheCameraIs)
{
	// A tour in fair weather, quick-saved at its start.
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	Wait(1.0F);
	Key(SDLK_F5);
	ASSERT_TRUE(std::filesystem::exists(workFolder + "/Save/QuickSave.sav")) << log.Errors();

	// The program started again with rain for its start settings, as the New Game dialog leaves them.
	RestartProgram("$weatherMode = 1; load world/m42World");
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	ASSERT_NE(TheWeatherMgr, nullptr);
	ASSERT_EQ(TheWeatherMgr->GetWeatherMode(), 1) << "rain was chosen";
	EXPECT_TRUE(RunUntil([] { return (OutdoorRain()); }, 3.0F)) << "on foot beside the bus";
	EXPECT_FALSE(BusRain());

	// To the driver's door and into the seat with F: the cockpit camera is inside the bus.
	ASSERT_NO_FATAL_FAILURE(GetIn());
	EXPECT_TRUE(RunUntil([] { return (BusRain()); }, 0.2F)) << "the bus's rain within the fade";
	EXPECT_TRUE(RunUntil([] { return (!OutdoorRain()); }, 0.4F)) << "the street's rain fades out";

	// The chase camera is outside again; the cockpit key brings the bus's rain back.
	Key(SDLK_F2);
	EXPECT_TRUE(RunUntil([] { return ((OutdoorRain()) && (!BusRain())); }, 0.5F)) << "chase view";
	Key(SDLK_F1);
	EXPECT_TRUE(RunUntil([] { return ((BusRain()) && (!OutdoorRain())); }, 0.5F)) << "cockpit view";

	// Nothing a player does changes the weather of a running game; loading the tour saved in fair weather
	// is the nearest to it.
	Key(SDLK_F9);
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 5.0F)) << log.Errors();
	EXPECT_EQ(TheWeatherMgr->GetWeatherMode(), 0);
	EXPECT_TRUE(RunUntil([] { return ((!BusRain()) && (!OutdoorRain())); }, 1.0F)) << "fair weather";
	Wait(2.0F);
	EXPECT_FALSE((BusRain()) || (OutdoorRain()));
	EXPECT_EQ(log.Errors(), "");
}
