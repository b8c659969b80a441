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
