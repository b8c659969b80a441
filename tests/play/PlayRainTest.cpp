#include "PlayFixture.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "application/WeatherMgr.h"
#include "controllers/Controller.h"
#include "devices/InputMgr.h"
#include "story/StoryChapter.h"
#include "support/WorldTrees.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/VehicleController.h"
#include "world/Source.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <cmath>

using namespace Kz;
using KzTest::FindNamedNode;
using KzTest::PlayFixture;

namespace
{
	class PlayRainTest : public PlayFixture
	{
		protected:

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

			static PlayerController *Figure(void)
			{
				Controller *controller = GamePlayer::GetLocal()->GetCharacterController();
				return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
			}

			static Point3D DriversDoor(void)
			{
				const Node *entry = FindNamedNode(GamePlayer::GetLocal()->GetVehicleController()->GetTargetNode(), "driverEntry");
				return ((entry) ? entry->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F));
			}

			static float DistanceToDoor(void)
			{
				Vector3D d = DriversDoor() - Figure()->GetTargetNode()->GetWorldPosition();
				return (std::sqrt(d.x * d.x + d.y * d.y));
			}

			// Turns the figure toward the bus's driver's door with the mouse and walks there with W.
			void WalkToDriversDoor(void)
			{
				ASSERT_NE(Figure(), nullptr);
				Vector3D d = DriversDoor() - Figure()->GetTargetNode()->GetWorldPosition();
				float heading = std::atan2(d.y, d.x);

				// How far a pixel of mouse movement turns the figure, then the rest of the turn.
				float before = Figure()->GetAzimuth();
				Look(40, 0);
				Frame(3);
				float perPixel = std::remainder(Figure()->GetAzimuth() - before, 2.0F * K::pi) / 40.0F;
				ASSERT_NE(perPixel, 0.0F) << "the mouse turns the figure";
				float turn = std::remainder(heading - Figure()->GetAzimuth(), 2.0F * K::pi);
				Look((int) std::lround(turn / perPixel), 0);
				Frame(3);
				KeyEvent(SDLK_w, true);
				bool there = RunUntil([] { return (DistanceToDoor() < 0.6F); }, 8.0F);
				KeyEvent(SDLK_w, false);
				Frame(10);
				ASSERT_TRUE(there) << "walked to " << DistanceToDoor() << " m of the door";
			}

			// The tutorial as a player starts it with rain chosen in the New Game dialog.
			void StartTutorialInRain(void)
			{
				ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << InterfaceTexts();
				ClickText("New Game");
				ASSERT_TRUE(RunUntil([] { return (FindText("Tutorial: Learning to Drive") != nullptr); }, 5.0F));
				// The weather field opens its list over itself, the chosen item under the pointer; rain is the next
				// item down (18 pixels a line).
				const TextElement *weather = FindText("Sunny");
				ASSERT_NE(weather, nullptr) << InterfaceTexts();
				Point3D p = weather->GetWorldTransform() * Point3D(weather->GetElementWidth() * 0.5F, weather->GetElementHeight() * 0.5F, 0.0F);
				Click((int) p.x, (int) p.y);
				Frame(5);
				Click((int) p.x, (int) p.y + 18);
				ASSERT_TRUE(RunUntil([] { return (FindText("Rain") != nullptr); }, 1.0F)) << "rain chosen\n" << InterfaceTexts();
				ClickText("OK");
				ASSERT_TRUE(RunUntil([] { return (FindText("Before You Start") != nullptr); }, 5.0F));
				ClickText("Next");
				ASSERT_TRUE(RunUntil([] { return ((TheGameApplication->GetStoryChapter()) && (TheWorldMgr->GetWorld())); }, 60.0F));
				const StoryChapter *chapter = TheGameApplication->GetStoryChapter();
				ASSERT_TRUE(RunUntil([chapter] { return (chapter->GetStoryState() != 0); }, 20.0F));
				Wait(2.0F);
			}
	};
}

// Outdoors the rain is heard as it falls on the street; in the cockpit the rain on the bus's roof takes over
// within the fade, and the outdoor rain comes back with a view from outside. Fair weather silences both.
TEST_F(PlayRainTest, TheRainIsHeardOutdoorsOrInTheBusByWhereTheCameraIs)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorialInRain());
	ASSERT_NE(TheWeatherMgr, nullptr);
	ASSERT_EQ(TheWeatherMgr->GetWeatherMode(), 1) << "rain was chosen";
	ASSERT_NE(GamePlayer::GetLocal()->GetVehicleController(), nullptr);

	EXPECT_TRUE(RunUntil([] { return (OutdoorRain()); }, 3.0F)) << "on foot beside the bus";
	EXPECT_FALSE(BusRain());

	// To the driver's door and into the seat: the cockpit camera is inside the bus. The tutorial keeps the
	// way in (F) locked until late in its lessons; the seat is taken as the tutorial itself seats the player.
	ASSERT_NO_FATAL_FAILURE(WalkToDriversDoor());
	GamePlayer::GetLocal()->SetCameraMode(kCameraModeCockpit);
	EXPECT_TRUE(RunUntil([] { return (BusRain()); }, 0.2F)) << "the bus's rain within the fade";
	EXPECT_TRUE(RunUntil([] { return (!OutdoorRain()); }, 0.4F)) << "the street's rain fades out";

	// The chase camera is outside again; the cockpit key brings the bus's rain back.
	Key(SDLK_F2);
	EXPECT_TRUE(RunUntil([] { return ((OutdoorRain()) && (!BusRain())); }, 0.5F)) << "chase view";
	Key(SDLK_F1);
	EXPECT_TRUE(RunUntil([] { return ((BusRain()) && (!OutdoorRain())); }, 0.5F)) << "cockpit view";

	// Nothing in play changes the weather back; the weather manager's own switch stands in for it.
	TheWeatherMgr->SetWeatherMode(0);
	EXPECT_TRUE(RunUntil([] { return ((!BusRain()) && (!OutdoorRain())); }, 1.0F)) << "fair weather";
	EXPECT_EQ(log.Errors(), "");
}
