#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "vehicles/VehicleController.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// Getting out of the bus and back in, as a player does it: by the keys, wherever the bus stands.
	class ExitPlayTest : public GamePlayFixture
	{
		protected:

			// Where the figure stood when it got out.
			Point3D		leftAt;

			ExitPlayTest()
			{
				commandLine = "load world/m42World";
			}

			void TearDown(void) override
			{
				GamePlayFixture::TearDown();
				frameTime = 20;
			}

			// A point of the bus's right side, where its doors are, from its front (0) to its rear (12); the
			// distance out from the side.
			static Point3D DoorSide(float along, float out = 0.0F)
			{
				return (BusNode()->GetWorldTransform() * Point3D(along, 2.54F + out, 0.0F));
			}

			// The street under the bus: its node, the body's front left lower corner, stands 0.3 above it.
			static float StreetHeight(void)
			{
				return (BusNode()->GetWorldPosition().z - 0.3F);
			}

			// Steered toward the point, on against whatever stops it, until the bus stands (or is where the
			// condition wants it); then braked, the parking brake set.
			static void PushToward(DrivingKeys& keys, const Point3D& point, float speed, bool (*there)(void) = nullptr)
			{
				int standing = 0;
				RunUntil([&]
				{
					Point3D here = BusNode()->GetWorldPosition();
					keys.Steer(TurnAngle(BusHeading(), here, point));
					keys.Speed(std::fabs(Bus()->GetSpeed()), speed);
					Frame();
					standing = (std::fabs(Bus()->GetSpeed()) < 0.2F) ? standing + 1 : 0;
					return ((standing > 25) || ((there) && ((*there)())));
				}, 40.0F);

				keys.Release();
				DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
				RunUntil([] { return (Bus()->GetSpeed() == 0.0F); }, 10.0F);
				Key(SDLK_b);
				DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
				Wait(0.5F);
			}

			// What the figure's body stands in, if anything.
			static const Node *SolidAroundFigure(void)
			{
				KzTest::Body body;
				body.feet = FigureNode()->GetWorldPosition();
				return (KzTest::FindSolidAround(TheWorldMgr->GetWorld()->GetRootNode(), body, kCollisionCharacter));
			}

			// F: the driver gets out and stands on the ground beside the bus, in nothing, and stays there; then walks
			// away from the bus.
			void GetOutAndWalk(const char *picture)
			{
				float street = StreetHeight();
				Key(SDLK_f);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 1.0F)) << Where();
				Wait(2.0F);
				Point3D feet = FigureNode()->GetWorldPosition();
				leftAt = feet;
				EXPECT_NEAR(feet.z, street, 0.35F) << "the figure stands on the ground " << Where();
				const Node *solid = SolidAroundFigure();
				EXPECT_EQ(solid, nullptr) << "the figure stands in " << ((solid) ? solid->GetNodeName() : "") << " " << Where();
				drawingWanted = true;
				WriteScreenshot(Grab(), picture);

				// The view over the figure's shoulder, whose back is to the bus, stays outside it.
				Key(SDLK_v);
				Frame(3);
				WriteScreenshot(Grab(), (std::string(picture) + "-shoulder").c_str());
				Key(SDLK_v);
				drawingWanted = false;

				// Out from the bus's side where it stands, and on a few steps.
				Point3D local = BusNode()->GetInverseWorldTransform() * feet;
				Point3D away = BusNode()->GetWorldTransform() * Point3D(local.x, (local.y > 1.27F) ? local.y + 3.0F : local.y - 3.0F, local.z);
				WalkTo(away, 0.5F);
				Point3D walked = FigureNode()->GetWorldPosition();
				EXPECT_GT(Across(walked, feet), 1.5F) << "the figure walks " << Where();
				EXPECT_NEAR(walked.z, street, 0.35F) << "on the ground " << Where();
			}

			// From where the figure walked to, F does nothing; back beside the bus where it got out, F takes it to
			// the seat. The motor still runs and the lever stands in D: the parking brake off, it drives on.
			void BackIn(void)
			{
				Key(SDLK_f);
				EXPECT_FALSE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 1.0F)) << "too far from the bus " << Where();
				ASSERT_TRUE(WalkTo(leftAt, 0.5F)) << Where();
				Key(SDLK_f);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 1.0F)) << "back in from where the driver got out " << Where();
				Key(SDLK_b);
				ASSERT_TRUE(RunUntil([] { return (!Bus()->GetHandBrakeEngaged()); }, 1.0F));
			}
	};
}

// The bus driven with its door side against the front of the city's museum and against the wall at the city's
// edge: F takes the driver out each time onto the ground beside the bus, from where the figure walks; F beside
// the bus takes it back to the seat.
TEST_F(ExitPlayTest, OutOfTheBusAgainstAHouseAndTheEdge)
{
	frameTime = 40;
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	DrawOnlyWhenNeeded();

	// Wherever the figure walks, no view of it is ever inside the bus (only drawn frames move the views).
	int insideViews = 0;
	int watch = AddFrameObserver([&insideViews](uint64)
	{
		const World *world = TheWorldMgr->GetWorld();
		bool walking = ((LocalPlayer()) && (LocalPlayer()->GetCameraMode() == kCameraModeWalking));
		if ((walking) && (world) && (world->GetCamera()) && (Bus()) && (Bus()->ContainsPoint(world->GetCamera()->GetWorldPosition(), Vector3D(0.2F, 0.2F, 0.2F))))
		{
			insideViews++;
		}
	});

	// Into the open front doorway, as far as the figure goes, looking in; turned about there, the view over its
	// shoulder.
	drawingWanted = true;
	ASSERT_TRUE(WalkTo(DoorSide(0.8F, 1.0F), 0.3F)) << Where();
	ASSERT_TRUE(AimAt(DoorSide(0.8F, -1.5F) + Vector3D(0.0F, 0.0F, 1.6F)));
	HoldKey(SDLK_w, 1.0F);
	WriteScreenshot(Grab(), "in-the-doorway");
	ASSERT_TRUE(AimAt(DoorSide(0.8F, 6.0F) + Vector3D(0.0F, 0.0F, 1.6F)));
	Key(SDLK_v);
	Frame(3);
	WriteScreenshot(Grab(), "in-the-doorway-shoulder");
	Key(SDLK_v);
	drawingWanted = false;
	EXPECT_EQ(insideViews, 0) << "frames with the view inside the bus at its door";

	// Up to the front door, two steps short of it, and F at once.
	ASSERT_TRUE(WalkTo(DoorSide(0.8F, 1.6F), 0.3F)) << Where();
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 1.0F)) << "in from in front of the door " << Where();
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());

	// Out of the hall, east along the field south of the streets and north across the first street onto the
	// block of the museum, then west along its front, steered into it.
	DrivingKeys keys;
	ASSERT_TRUE(DriveThrough(keys, {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {200.0F, -25.0F, 0.0F}, {216.0F, -10.0F, 0.0F}, {218.0F, 6.0F, 0.0F}, {212.0F, 16.0F, 0.0F}, {202.0F, 18.5F, 0.0F}}, 6.0F)) << Where();
	ASSERT_NO_FATAL_FAILURE(PushToward(keys, {160.0F, 21.0F, 0.0F}, 3.0F, [] { return (DoorSide(1.0F).y > 21.0F); }));
	std::printf("at the museum: %s, door side %.2f to %.2f\n", Where().c_str(), DoorSide(1.0F).y, DoorSide(11.0F).y);
	EXPECT_GT(DoorSide(1.0F).y, 20.9F) << "the door stands at the museum's front (21.4)";
	ASSERT_NO_FATAL_FAILURE(GetOutAndWalk("exit-at-a-house"));
	ASSERT_NO_FATAL_FAILURE(BackIn());

	// Off the block, back south across the street and the field, round and east along the wall, steered into it.
	ASSERT_TRUE(DriveThrough(keys, {{150.0F, 8.0F, 0.0F}, {140.0F, -15.0F, 0.0F}, {60.0F, -16.0F, 0.0F}, {-10.0F, -14.0F, 0.0F}, {-40.0F, -14.0F, 0.0F}, {-52.0F, -24.0F, 0.0F}, {-48.0F, -36.0F, 0.0F}, {-35.0F, -41.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_NO_FATAL_FAILURE(PushToward(keys, {60.0F, -50.0F, 0.0F}, 4.0F));
	std::printf("at the wall: %s, door side %.2f to %.2f\n", Where().c_str(), DoorSide(1.0F).y, DoorSide(11.0F).y);
	EXPECT_LT(DoorSide(1.0F).y, -46.5F) << "the door stands at the wall";
	ASSERT_NO_FATAL_FAILURE(GetOutAndWalk("exit-at-the-edge"));
	ASSERT_NO_FATAL_FAILURE(BackIn());
	RemoveFrameObserver(watch);
	EXPECT_EQ(insideViews, 0) << "frames with the view inside the bus";
	EXPECT_EQ(log.Errors(), "");
}
