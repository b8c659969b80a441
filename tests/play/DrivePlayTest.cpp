#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "vehicles/DrivenVehicle.h"

#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cmath>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// A free tour driven as a player drives it: from the depot's hall out into the city, and to its edge.
	class DrivePlayTest : public GamePlayFixture
	{
		protected:

			void TearDown(void) override
			{
				GamePlayFixture::TearDown();
				frameTime = 20;
			}

			// The body's hull runs 12 m back from its front left corner, the node's origin.
			static Point3D Rear(const Node *bus)
			{
				return (bus->GetWorldTransform() * Point3D(12.0F, 1.27F, 0.0F));
			}

			static Point3D Front(const Node *bus)
			{
				return (bus->GetWorldTransform() * Point3D(0.0F, 1.27F, 0.0F));
			}

			// One frame of a driver's hands: the wheel turned by Left and Right toward the heading, and Up held
			// while the bus is slower than the speed.
			static void DriveToward(DrivingKeys& keys, float heading, float speed)
			{
				keys.Steer(std::remainder(heading - BusHeading(), K::two_pi));
				keys.Speed(Bus()->GetSpeed(), speed);
				Frame();
			}
	};

	class ChaseViewPlayTest : public DrivePlayTest
	{
		protected:

			ChaseViewPlayTest()
			{
				commandLine = "load world/m42World";
			}
	};
}

// The free tour's bus stands in the hall facing its open side: started and put in D, it leaves the hall
// forward. Driven south across the depot's yard, it stops at the wall that closes the city's ground and
// stays upright there.
TEST_F(DrivePlayTest, TheBusLeavesTheHallForwardAndStopsUprightAtTheCitysEdge)
{
	// A free tour is started by the engine's command, as typed at the console; it begins beside the bus.
	ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << "the main menu opens\n" << InterfaceTexts();
	TheEngine->ExecuteCommand("load world/m42World");

	// Frames twice as long as usual: the drive is long, and the physics steps by the time that passes.
	frameTime = 40;
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	const DrivenVehicleController *bus = static_cast<const DrivenVehicleController *>(Bus());
	const Node *body = bus->GetTargetNode();
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());
	EXPECT_EQ(bus->GetLeverPosition(), DrivenVehicleController::kLeverDrive);

	// Out of the hall straight ahead, until its tail has passed the open east side.
	const Zone *hall = GameWorld::Get()->GetHallZone();
	ASSERT_NE(hall, nullptr);
	float hallSide = (hall->GetWorldTransform() * Point3D(static_cast<const BoxZoneObject *>(hall->GetObject())->GetBoxSize().x, 0.0F, 0.0F)).x;
	float startX = body->GetWorldPosition().x;
	ASSERT_LT(Rear(body).x, hallSide);
	DrivingKeys keys;
	const float east = 0.0F;
	EXPECT_TRUE(RunUntil([&keys, body, east, hallSide] { DriveToward(keys, east, 5.0F); return (Rear(body).x > hallSide + 1.0F); }, 20.0F)) << "the bus's tail at " << Rear(body).x;
	EXPECT_GT(body->GetWorldPosition().x, startX + 12.0F);
	EXPECT_GT(bus->GetSpeed(), 0.0F) << "forward";
	WriteScreenshot(Grab(), "drive-out-of-hall");

	// South across the yard and the street until the bus stands against the edge.
	const float south = -K::pi * 0.5F;
	float lowest = Front(body).y;
	int standing = 0;
	RunUntil([&] { DriveToward(keys, south, 7.0F); lowest = std::fmin(lowest, Front(body).y); standing = (std::fabs(bus->GetSpeed()) < 0.2F) ? standing + 1 : 0; return ((standing > 50) && (Front(body).y < -30.0F)); }, 30.0F);
	WriteScreenshot(Grab(), "drive-at-the-edge");
	EXPECT_LT(Front(body).y, -44.0F) << "the bus reached the edge";
	EXPECT_GT(lowest, -47.5F) << "the front passed the wall";

	// Still pushing, it stays where it stands and on its wheels.
	Wait(2.0F);
	EXPECT_GT(Front(body).y, -47.5F);
	EXPECT_GT(body->GetWorldTransform()[2].z, 0.95F) << "the bus tips";
	keys.Release();
	EXPECT_EQ(log.Errors(), "");
}

// The outside views follow the bus: with F2 the chase view stays behind it through the depot's turns, and with
// F3 the chassis view turns with it; the bus never leaves the picture.
TEST_F(ChaseViewPlayTest, TheOutsideViewsFollowTheBusThroughTheTurns)
{
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 10.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	Wait(2.0F);
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());

	// Only a drawn frame moves the camera.
	drawingWanted = true;
	Key(SDLK_F2);
	ASSERT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeChase);

	// How far the view's centre, seen from above, turns away from the bus's heading (degrees), and the angle
	// at which the bus's middle is seen off the view's centre.
	float worstHeading = 0.0F;
	float worstOffCentre = 0.0F;
	auto look = [&]
	{
		const Transform4D& camera = GameWorld::Get()->GetCameraTransform();
		float view = std::atan2(camera[2].y, camera[2].x);
		worstHeading = std::fmax(worstHeading, std::fabs(std::remainder(view - BusHeading(), K::two_pi)) * 180.0F / K::pi);
		Point3D middle = BusNode()->GetWorldTransform() * Point3D(6.0F, 1.27F, 1.5F);
		float right = 0.0F;
		float up = 0.0F;
		SeenAt(middle, &right, &up);
		worstOffCentre = std::fmax(worstOffCentre, std::fabs(right) * 180.0F / K::pi);
	};

	// Out of the hall and through the turns across the yard.
	DrivingKeys keys;
	std::vector<Point3D> yard = {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {0.0F, -20.0F, 0.0F}};
	int observer = AddFrameObserver([&look](uint64) { look(); });
	ASSERT_TRUE(DriveThrough(keys, yard, 8.0F)) << Where();
	RemoveFrameObserver(observer);
	std::printf("chase view: at most %.1f degrees off the bus's heading, the bus at most %.1f degrees off the view's centre\n", worstHeading, worstOffCentre);
	EXPECT_LT(worstHeading, 25.0F) << "the chase view follows the bus's heading";
	EXPECT_LT(worstOffCentre, 20.0F) << "the bus stays in the picture";
	WriteScreenshot(Grab(), "chase-view-after-turns");

	// The chassis view turns with the bus, rigidly.
	Key(SDLK_F3);
	ASSERT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeChassis);
	float first = 0.0F;
	bool measured = false;
	float worstChassis = 0.0F;
	observer = AddFrameObserver([&](uint64)
	{
		const Transform4D& camera = GameWorld::Get()->GetCameraTransform();
		float offset = std::remainder(std::atan2(camera[2].y, camera[2].x) - BusHeading(), K::two_pi);
		if (!measured)
		{
			first = offset;
			measured = true;
		}

		worstChassis = std::fmax(worstChassis, std::fabs(std::remainder(offset - first, K::two_pi)) * 180.0F / K::pi);
	});

	std::vector<Point3D> turn = {{50.0F, -20.0F, 0.0F}, {60.0F, -20.0F, 0.0F}, {68.5F, -16.5F, 0.0F}, {72.0F, -8.0F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, turn, 5.0F)) << Where();
	RemoveFrameObserver(observer);
	keys.Release();
	std::printf("chassis view: turns at most %.1f degrees against the bus\n", worstChassis);
	EXPECT_LT(worstChassis, 3.0F) << "the chassis view turns with the bus";
	drawingWanted = false;
	EXPECT_EQ(log.Errors(), "");
}
