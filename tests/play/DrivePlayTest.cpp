#include "PlayFixture.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "vehicles/DrivenVehicle.h"
#include "vehicles/PlayerCharacter.h"

#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cmath>

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	// A free tour driven as a player drives it: from the depot's hall out into the city, and to its edge.
	class DrivePlayTest : public PlayFixture
	{
		protected:

			void TearDown(void) override
			{
				PlayFixture::TearDown();
				frameTime = 20;
				held[0] = held[1] = held[2] = false;
			}

			static float Distance(const Node *figure, const Node *target)
			{
				Vector3D d = target->GetWorldPosition() - figure->GetWorldPosition();
				return (std::sqrt(d.x * d.x + d.y * d.y));
			}

			// The player's figure led to within a step of the target by the mouse and W, as a hand would.
			void WalkTo(const GamePlayer *player, const Node *target)
			{
				ASSERT_NE(target, nullptr);
				const PlayerController *figure = static_cast<const PlayerController *>(player->GetCharacterController());
				ASSERT_NE(figure, nullptr);
				const Node *node = figure->GetTargetNode();
				for (int step = 0; (step < 200) && (Distance(node, target) > 0.7F); step++)
				{
					// A move of the mouse to the right turns the figure right, 0.005 radians a pixel.
					Vector3D d = target->GetWorldPosition() - node->GetWorldPosition();
					float turn = std::remainder(std::atan2(d.y, d.x) - figure->GetAzimuth(), 6.2831853F);
					int pixels = (int) (-turn / 0.005F);
					if (pixels != 0)
					{
						Look(pixels, 0);
						Frame(5);
						continue;
					}

					HoldKey(SDLK_w, std::fmin(Distance(node, target) * 0.2F, 0.5F));
					Frame(10);
				}

				ASSERT_LE(Distance(node, target), 0.7F);
			}

			// The bus drives along its body's -x; the way it faces, seen from above.
			static float Heading(const Node *bus)
			{
				const Vector3D& axis = bus->GetWorldTransform()[0];
				return (std::atan2(-axis.y, -axis.x));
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
			static void DriveToward(const DrivenVehicleController *bus, float heading, float speed)
			{
				float error = std::remainder(heading - Heading(bus->GetTargetNode()), 6.2831853F);
				SetKey(SDLK_LEFT, error > 0.03F);
				SetKey(SDLK_RIGHT, error < -0.03F);
				SetKey(SDLK_UP, bus->GetSpeed() < speed);
				Frame();
			}

			// Keys held by DriveToward, pressed or let go only when that changes.
			static inline bool held[3] = {false, false, false};

			static void SetKey(SDL_Keycode key, bool down)
			{
				bool& state = held[(key == SDLK_LEFT) ? 0 : ((key == SDLK_RIGHT) ? 1 : 2)];
				if (state != down)
				{
					KeyEvent(key, down);
					state = down;
				}
			}

			static void LetGo(void)
			{
				for (SDL_Keycode key : {SDLK_LEFT, SDLK_RIGHT, SDLK_UP})
				{
					SetKey(key, false);
				}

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
	GamePlayer *player = nullptr;
	ASSERT_TRUE(RunUntil([&player] { player = GamePlayer::GetLocal(); return ((player) && (player->GetVehicleController())); }, 30.0F)) << log.Errors();
	const DrivenVehicleController *bus = static_cast<const DrivenVehicleController *>(player->GetVehicleController());
	const Node *body = bus->GetTargetNode();

	ASSERT_NO_FATAL_FAILURE(WalkTo(player, Node::FindSubnodeByName(body, "driverEntry")));
	ASSERT_TRUE(RunUntil([bus] { return (bus->GetSpeed() == 0.0F); }, 10.0F)) << bus->GetSpeed();
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([player] { return (player->GetCameraMode() == kCameraModeCockpit); }, 5.0F)) << player->GetCameraMode();

	Key(SDLK_m);
	ASSERT_TRUE(RunUntil([bus] { return ((bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 5.0F));
	Key(SDLK_PAGEDOWN);
	ASSERT_TRUE(RunUntil([bus] { return (bus->GetLeverPosition() == DrivenVehicleController::kLeverDrive); }, 1.0F)) << bus->GetLeverPosition();

	// The parking brake lets go once the motor has filled the air reservoir.
	for (int a = 0; (a < 40) && (bus->GetHandBrakeEngaged()); a++)
	{
		Key(SDLK_b);
		Wait(0.5F);
	}

	ASSERT_FALSE(bus->GetHandBrakeEngaged());

	// Out of the hall straight ahead, until its tail has passed the open east side.
	const Zone *hall = GameWorld::Get()->GetHallZone();
	ASSERT_NE(hall, nullptr);
	float hallSide = (hall->GetWorldTransform() * Point3D(static_cast<const BoxZoneObject *>(hall->GetObject())->GetBoxSize().x, 0.0F, 0.0F)).x;
	float startX = body->GetWorldPosition().x;
	ASSERT_LT(Rear(body).x, hallSide);
	const float east = 0.0F;
	EXPECT_TRUE(RunUntil([bus, body, east, hallSide] { DriveToward(bus, east, 5.0F); return (Rear(body).x > hallSide + 1.0F); }, 20.0F)) << "the bus's tail at " << Rear(body).x;
	EXPECT_GT(body->GetWorldPosition().x, startX + 12.0F);
	EXPECT_GT(bus->GetSpeed(), 0.0F) << "forward";
	WriteScreenshot(Grab(), "drive-out-of-hall");

	// South across the yard and the street until the bus stands against the edge.
	const float south = -K::pi * 0.5F;
	float lowest = Front(body).y;
	int standing = 0;
	RunUntil([&] { DriveToward(bus, south, 7.0F); lowest = std::fmin(lowest, Front(body).y); standing = (std::fabs(bus->GetSpeed()) < 0.2F) ? standing + 1 : 0; return ((standing > 50) && (Front(body).y < -30.0F)); }, 30.0F);
	WriteScreenshot(Grab(), "drive-at-the-edge");
	EXPECT_LT(Front(body).y, -44.0F) << "the bus reached the edge";
	EXPECT_GT(lowest, -47.5F) << "the front passed the wall";

	// Still pushing, it stays where it stands and on its wheels.
	Wait(2.0F);
	EXPECT_GT(Front(body).y, -47.5F);
	EXPECT_GT(body->GetWorldTransform()[2].z, 0.95F) << "the bus tips";
	LetGo();
	EXPECT_EQ(log.Errors(), "");
}
