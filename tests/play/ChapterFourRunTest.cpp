#include "ChapterPlay.h"
#include "StoryRecorder.h"

#include "application/GamePlayer.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"
#include "story/MainMenu.h"
#include "story/StoryChapters.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/VehicleController.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::ChapterPlay;
using KzTest::StoryRecorder;

namespace
{
	// Chapter 4 played to its end by a player's input only: keys, the mouse and frames. The story is read to
	// steer and to check, never moved on by calling it.
	class ChapterFourRunTest : public ChapterPlay
	{
		protected:

			std::unique_ptr<StoryRecorder>			story = std::make_unique<StoryRecorder>();

			// The story's chapters have no menu entry: the start settings' chapter comes from the command line.
			ChapterFourRunTest()
			{
				commandLine = "$startChapter = 4; load world/m42World";
			}

			~ChapterFourRunTest() override
			{
				std::printf("[ played ] chapter 4: %.0f s of game time in %.0f s\n", double(fakeTime) / 1000.0, Seconds());
			}

			void TearDown(void) override
			{
				ChapterPlay::TearDown();
				frameTime = 20;
			}

			static Chapter4 *Story(void)
			{
				Chapter *chapter = StoryChapters::GetRunningChapter();
				return (((chapter) && (chapter->GetSceneIndex() == 4)) ? static_cast<Chapter4 *>(chapter) : nullptr);
			}

			static int32 State(void)
			{
				const Chapter4 *chapter = Story();
				return ((chapter) ? chapter->GetStoryState() : -1);
			}

			bool ReachState(int32 state, float seconds = 20.0F)
			{
				return (RunUntil([state] { return (State() == state); }, seconds));
			}

			// Where an actor is and what it does, for failure messages.
			static std::string ActorText(const StoryActor *actor)
			{
				if (!actor)
				{
					return ("(none)");
				}

				char text[160];
				Point3D p = actor->GetPosition();
				const StoryAction *action = actor->GetActionQueue()->First();
				const StoryCharacterController *character = actor->GetCharacter();
				std::snprintf(text, sizeof(text), "%s at (%.2f %.2f %.2f) state %d, %d actions, the first %08X in state %d; motion %u, %.2f to go", actor->GetActorName(), p.x, p.y, p.z, actor->GetActorState(), actor->GetActionQueue()->GetElementCount(), (action) ? action->GetActionType() : 0, (action) ? action->GetActionState() : -1, (character) ? character->GetMotionState() : 0, (character) ? character->GetRemainingDistance() : -1.0F);
				return (text);
			}

			static bool SkipLines(float seconds = 60.0F)
			{
				return (SkipLinesOf(Story, seconds));
			}

			// A start whose fourth stop has nobody waiting, where the chapter's passenger boards: the waiting people
			// are drawn at random as the game starts (each of its three places is taken one time in two), and a
			// player who finds some there starts again, which is quicker than a round to let them board first. One
			// start in eight finds it empty; a start takes under a second, so the bound is far from being reached.
			void StartWithFourthStopEmpty(void)
			{
				for (int attempt = 0; attempt < 200; attempt++)
				{
					if (attempt != 0)
					{
						StopProgram();
						story = std::make_unique<StoryRecorder>();
						ASSERT_NO_FATAL_FAILURE(StartProgram(commandLine.c_str()));
					}

					ASSERT_TRUE(RunUntil([] { return ((TourRunning()) && (Story())); }, 20.0F)) << log.Errors();
					const List<BusStop> *stops = TheGameApplication->GetBusStopList();
					ASSERT_EQ(stops->GetElementCount(), 16);
					const PassengerBusStop *fourth = static_cast<const PassengerBusStop *>((*stops)[3]);
					if (fourth->GetWaitingCount() == 0)
					{
						std::printf("chapter 4: the fourth stop empty after %d starts\n", attempt + 1);
						return;
					}
				}

				FAIL() << "nobody waits at the fourth stop in one of 200 starts";
			}

			// The bus counts a point as reached nearer than the shared default.
			static bool DriveAlong(DrivingKeys& keys, const std::vector<Point3D>& points, float speed, float seconds = 240.0F)
			{
				return (ChapterPlay::DriveAlong(keys, points, speed, seconds, 4.0F));
			}

			// A quarter turn from one lane into the crossing one: the points of the arc of the radius about the
			// centre, from the angle to the angle (degrees, counterclockwise from +x).
			static std::vector<Point3D> Arc(float cx, float cy, float radius, float from, float to)
			{
				std::vector<Point3D> points;
				for (int a = 1; a <= 4; a++)
				{
					float angle = (from + (to - from) * float(a) / 4.0F) * K::radians;
					points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle), 0.0F);
				}

				return (points);
			}

			// Along the lane (a point of it and its direction) until the front door is beside the stop's waiting
			// places, then braked to rest with the hand brake set. A stop serves the bus only once it is near the
			// camera, whose place only a drawn frame takes: the frames are drawn on the last stretch.
			void DriveToStop(DrivingKeys& keys, const PassengerBusStop *stop, const Point3D& lane, const Vector3D& direction, const std::function<bool (void)>& over = nullptr)
			{
				Node *door = FindBusMarker("bus_entry");
				ASSERT_NE(door, nullptr);
				Point3D waiting = stop->GetLocator()->GetWorldPosition();
				auto left = [door, waiting, direction]
				{
					Vector3D d = waiting - door->GetWorldPosition();
					return (d.x * direction.x + d.y * direction.y);
				};

				bool reached = RunUntil([&]
				{
					if ((left() < 1.0F) || ((over) && (over())))
					{
						return (true);
					}

					drawingWanted = (left() < 30.0F);

					Point3D here = BusNode()->GetWorldPosition();
					float ahead = (here.x - lane.x) * direction.x + (here.y - lane.y) * direction.y + 15.0F;
					keys.Steer(TurnAngle(BusHeading(), here, lane + direction * ahead));
					keys.Speed(std::fabs(Bus()->GetSpeed()), (left() > 30.0F) ? 8.0F : ((left() > 10.0F) ? 4.0F : 2.0F));
					return (false);
				}, 120.0F);

				if (!reached)
				{
					Key(SDLK_F2);
					WriteScreenshot(Grab(), "chapter4-stop");
				}

				ASSERT_TRUE(reached) << Where() << " state " << State();
				if ((over) && (over()))
				{
					keys.Release();
					drawingWanted = false;
					return;
				}

				ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, stop));
				drawingWanted = false;
			}

			// Along the lane (a point of its middle and its direction) with the body in its middle until the bus's
			// node is the distance along it: the node is the body's front left corner. A push off the lane (by a
			// car at a crossing) is steered back.
			static bool FollowLane(DrivingKeys& keys, const Point3D& lane, const Vector3D& direction, float until, float speed)
			{
				const Point3D line = lane + Vector3D(-direction.y, direction.x, 0.0F) * 1.27F;
				return (RunUntil([&]
				{
					Point3D here = BusNode()->GetWorldPosition();
					float along = (here.x - line.x) * direction.x + (here.y - line.y) * direction.y;
					if (along > until)
					{
						return (true);
					}

					keys.Steer(TurnAngle(BusHeading(), here, line + direction * (along + 15.0F)));
					keys.Speed(std::fabs(Bus()->GetSpeed()), (until - along > 25.0F) ? speed : 3.0F);
					return (false);
				}, 180.0F));
			}

			// Braked to rest with the hand brake set.
			static void StopHere(DrivingKeys& keys)
			{
				keys.Release();
				DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
				ASSERT_TRUE(RunUntil([] { return (Bus()->GetSpeed() == 0.0F); }, 15.0F)) << Where();
				Key(SDLK_b);
				DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
				Wait(0.5F);
			}

			// Off again: the front door shut, the hand brake let go once the air holds.
			static void DriveOn(void)
			{
				Key(SDLK_2);
				ASSERT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 3.0F)) << "the door shuts";
				for (int a = 0; (a < 40) && (Bus()->GetHandBrakeEngaged()); a++)
				{
					Key(SDLK_b);
					Wait(0.5F);
				}

				ASSERT_FALSE(Bus()->GetHandBrakeEngaged());
			}

			// The player walks up to the actor, looks at it until its name shows and talks to it with E. Who is
			// seen is decided by the view, which only a drawn frame sets.
			void TalkTo(const StoryActor *actor)
			{
				ASSERT_TRUE(WalkTo(actor->GetPosition(), 1.6F)) << Where();
				ASSERT_TRUE(Face(actor->GetPosition(), 1.6F)) << Where();
				drawingWanted = true;
				bool shown = RunUntil([actor] { return (FindText(actor->GetActorName()) != nullptr); }, 1.0F);
				if (shown)
				{
					Key(SDLK_e);
				}

				drawingWanted = false;
				ASSERT_TRUE(shown) << actor->GetActorName() << "'s name shows " << Where();
			}
	};
}

// Chapter 4 from the command line: Jakob phones and P answers; the player walks to the bus, gets in and drives
// route 0's way to its fourth stop, where Ines boards, pays while talking (E cuts each line short) and sits
// down; on to the subway, where she talks and gets off by the front door; then to the route's last stop, where
// the screen fades to the depot at two o'clock. Lena speaks, the player walks to Jakob and talks to him, the
// screen fades and the menu world is back.
TEST_F(ChapterFourRunTest, FromThePhoneCallAlongRouteZeroToTheDepot)
{
	ASSERT_NO_FATAL_FAILURE(StartWithFourthStopEmpty());
	DrawOnlyWhenNeeded();
	frameTime = 40;
	const List<BusStop> *stops = TheGameApplication->GetBusStopList();
	PassengerBusStop *fourth = static_cast<PassengerBusStop *>((*stops)[3]);
	PassengerBusStop *last = static_cast<PassengerBusStop *>(stops->Last());
	EXPECT_STREQ(fourth->GetLocator()->GetNodeName(), "BS_3");
	EXPECT_STREQ(last->GetLocator()->GetNodeName(), "BS_14");

	// The phone rings after the chapter's first pause; the call is heard out.
	KzTest::CallLines call(false);
	MobilePhone *phone = LocalPlayer()->GetMobilePhone();
	ASSERT_TRUE(Rings(phone, 10.0F)) << State();
	EXPECT_EQ(State(), 4020);
	Key(SDLK_p);
	ASSERT_TRUE(CallOver(phone)) << "the call ends";
	EXPECT_EQ(call.keys, (std::vector<std::string>{"4010/P001", "4010/J001", "4010/P002", "4010/J002", "4010/P003", "4010/J003", "4010/P004", "4010/J004", "4010/P005", "4010/J005", "4010/P006", "4010/J006", "4010/P007"}));
	EXPECT_EQ(call.Unseen(), "");

	// Into the driver's seat: Ines appears at her stop.
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_TRUE(ReachState(4030, 2.0F)) << story->StatesText();
	ASSERT_NE(Story()->GetActorI()->GetCharacter(), nullptr);
	if (!(Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning))
	{
		Key(SDLK_m);
	}

	ASSERT_TRUE(RunUntil([] { return ((Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 5.0F));
	Key(SDLK_PAGEDOWN);
	ASSERT_TRUE(RunUntil([] { return (Bus()->GetDriveDirection() == 1); }, 1.0F));
	ASSERT_NO_FATAL_FAILURE(DriveOn());

	// Out of the hall, north across the field west of the streets and into the eastbound lane of the third
	// street, to the fourth stop.
	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{-75.0F, 18.0F, 0.0F}, {-50.0F, 20.0F, 0.0F}, {-27.5F, 40.0F, 0.0F}, {-27.5F, 120.0F, 0.0F}}, 8.0F)) << Where();
	std::vector<Point3D> east = Arc(-17.5F, 134.5F, 10.0F, 180.0F, 90.0F);
	east.emplace_back(0.0F, 144.5F, 0.0F);
	ASSERT_TRUE(DriveAlong(keys, east, 4.0F)) << Where();
	ASSERT_NO_FATAL_FAILURE(DriveToStop(keys, fourth, Point3D(0.0F, 144.5F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F)));
	EXPECT_EQ(LocalPlayer()->GetWaitingCount(), 0);
	std::printf("chapter 4: at the fourth stop after %.0f s\n", Seconds());

	// The door opens; she comes in, pays while she talks, and sits down.
	Key(SDLK_1);
	ASSERT_TRUE(ReachState(4032, 2.0F)) << story->StatesText();
	ASSERT_TRUE(RunUntil([] { return (State() == 4040); }, 30.0F)) << story->StatesText() << " Ines at " << Story()->GetActorI()->GetPosition().x << " " << Story()->GetActorI()->GetPosition().y;
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 4050); }, 30.0F)) << story->StatesText();

	// East along the street and north at the last crossing; west into the subway's street, where the bus
	// stops with its door to the station.
	ASSERT_NO_FATAL_FAILURE(DriveOn());
	ASSERT_TRUE(FollowLane(keys, Point3D(0.0F, 144.5F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F), 340.0F, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, Arc(363.5F, 154.5F, 10.0F, -90.0F, 0.0F), 4.0F)) << Where();
	ASSERT_TRUE(FollowLane(keys, Point3D(373.5F, 154.5F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), 45.0F, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, Arc(363.5F, 215.5F, 10.0F, 0.0F, 90.0F), 4.0F)) << Where();
	// The body in the middle of the lane keeps the station's entrance beside the kerb clear of it.
	ASSERT_TRUE(FollowLane(keys, Point3D(363.5F, 225.5F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), 71.0F, 8.0F)) << Where();
	ASSERT_NO_FATAL_FAILURE(StopHere(keys));
	ASSERT_TRUE(ReachState(4052, 3.0F)) << story->StatesText() << " " << Where();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 4054); }, 30.0F)) << story->StatesText();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(ReachState(4056, 2.0F)) << story->StatesText();
	Key(SDLK_1);
	bool off = RunUntil([] { return (State() == 4070); }, 40.0F);
	if (!off)
	{
		Key(SDLK_F2);
		WriteScreenshot(Grab(), "chapter4-subway");
	}

	ASSERT_TRUE(off) << story->StatesText() << " " << Where() << "\n" << ActorText(Story()->GetActorI());
	EXPECT_EQ(Story()->GetActorI(), nullptr);
	EXPECT_TRUE(Story()->GetPassengerDelivered());

	// West to the city's edge, north along it and east into the last street, to the route's last stop.
	ASSERT_NO_FATAL_FAILURE(DriveOn());
	ASSERT_TRUE(FollowLane(keys, Point3D(290.0F, 225.5F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), 274.5F, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, Arc(15.5F, 237.5F, 13.27F, -90.0F, -180.0F), 4.0F)) << Where();
	ASSERT_TRUE(FollowLane(keys, Point3D(3.5F, 237.5F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), 191.0F, 8.0F)) << Where();
	// Point by point through this corner: cut short, the bus's side runs up the kerb by the last stop.
	ASSERT_TRUE(ChapterPlay::DriveAlong(keys, Arc(15.5F, 428.5F, 13.27F, 180.0F, 90.0F), 4.0F, 240.0F, 2.0F)) << Where();
	// The story leaves the street as soon as the bus is at the stop.
	ASSERT_NO_FATAL_FAILURE(DriveToStop(keys, last, Point3D(13.5F, 440.5F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F), [] { return (State() >= 4080); }));
	std::printf("chapter 4: at the last stop after %.0f s\n", Seconds());

	// The depot at two: Lena talks, then the player walks to Jakob and talks to him.
	ASSERT_TRUE(RunUntil([] { return (State() == 4110); }, 10.0F)) << story->StatesText();
	ASSERT_TRUE(RunUntil([] { return (State() == 4120); }, 10.0F)) << story->StatesText();
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking);
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetHour(), 14);
	ASSERT_TRUE(SkipLines());
	Wait(1.0F);
	ASSERT_NO_FATAL_FAILURE(TalkTo(Story()->GetActorJ()));
	ASSERT_TRUE(ReachState(4130, 2.0F)) << story->StatesText();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(ReachState(4140, 2.0F)) << story->StatesText();
	ASSERT_TRUE(RunUntil([] { return (MenuWorldShown()); }, 30.0F)) << story->StatesText();

	// 4034 and 4060 are left in the frame they are entered.
	EXPECT_TRUE(story->PassedExactly({4000, 4010, 4020, 4030, 4032, 4036, 4040, 4042, 4050, 4051, 4052, 4054, 4056, 4058, 4070, 4080, 4110, 4120, 4130, 4140}));
	EXPECT_FALSE(story->Passed(4100));
	EXPECT_EQ(story->chapterEnds, 1);
	EXPECT_TRUE(story->SpokeInOrder({"4040/I001", "4040/P001", "4040/I002", "4040/P002", "4040/I003", "4040/P003", "4040/I004", "4040/P004", "4040/I005"}));
	EXPECT_TRUE(story->SpokeInOrder({"4050/P001", "4050/I001", "4050/P002", "4050/I002", "4050/P003"}));
	EXPECT_TRUE(story->SpokeInOrder({"4110/L001", "4110/P001", "4110/L002", "4110/P002", "4110/L003"}));
	EXPECT_TRUE(story->SpokeInOrder({"4130/J001", "4130/P001", "4130/J002", "4130/P002", "4130/J003", "4130/P003", "4130/J004", "4130/P004", "4130/J005", "4130/P005", "4130/J006"}));
	EXPECT_EQ(log.Errors(), "");
}
