#include "ChapterPlay.h"
#include "StoryRecorder.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "story/MainMenu.h"
#include "story/StoryChapters.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/VehicleController.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::ChapterPlay;
using KzTest::StoryRecorder;

namespace
{
	// Chapter 3 played by a player's hands from the program's command line (the story's chapters have no menu
	// entry): keys, the mouse and frames only; the story is read, never pushed on.
	class ChapterThreeRunTest : public ChapterPlay
	{
		protected:

			StoryRecorder		story;
			KzTest::CallLines	calls{false};

			ChapterThreeRunTest()
			{
				commandLine = "$startChapter = 3; load world/m42World";
			}

			~ChapterThreeRunTest() override
			{
				std::printf("[ played ] %.0f s of game time in %.0f s\n", double(fakeTime) / 1000.0, Seconds());
			}

			static const Chapter3 *Running(void)
			{
				const Chapter *chapter = StoryChapters::GetRunningChapter();
				return (((chapter) && (chapter->GetSceneIndex() == 3)) ? static_cast<const Chapter3 *>(chapter) : nullptr);
			}

			static int32 State(void)
			{
				const Chapter3 *chapter = Running();
				return ((chapter) ? chapter->GetStoryState() : -1);
			}

			static bool DialogueRuns(void)
			{
				const Chapter3 *chapter = Running();
				return ((chapter) && (!chapter->GetDialogueQueue()->Empty()));
			}

			static bool ReachState(int32 state, float seconds = 20.0F)
			{
				return (RunUntil([state] { return (State() == state); }, seconds));
			}

			// The lines being spoken cut short by E, as an impatient player does, until the dialogue is over.
			static void SkipDialogue(float seconds = 30.0F)
			{
				for (int a = 0; (a < 40) && (DialogueRuns()); a++)
				{
					RunUntil([] { return ((!DialogueRuns()) || (Running()->GetDialogueQueue()->First()->lineState == kLineSpeaking)); }, seconds);
					if (DialogueRuns())
					{
						Key(SDLK_e);
					}
				}

				Frame();
			}

			// The phone rings, and P answers it; then the conversation is heard to its end.
			static bool TakeCall(float seconds = 10.0F)
			{
				MobilePhone *phone = LocalPlayer()->GetMobilePhone();
				if (!Rings(phone, seconds))
				{
					return (false);
				}

				Key(SDLK_p);
				return (CallOver(phone));
			}

			static bool ReadyToDrive(void)
			{
				// A pedal held when the chapter locked the controls was never let go for the bus: a press of its own
				// lets it go.
				Key(SDLK_DOWN);
				return (ChapterPlay::ReadyToDrive());
			}

			// The bus counts a point as reached nearer than the shared default.
			static bool DriveAlong(DrivingKeys& keys, const std::vector<Point3D>& points, float speed, float seconds = 240.0F)
			{
				return (ChapterPlay::DriveAlong(keys, points, speed, seconds, 4.0F));
			}

			// Where the screen shows the player's own locker (the middle of its door) and the plate before it.
			static inline const Point3D kLocker = Point3D(-125.0F, 50.0F, 0.0F);
			static inline const Point3D kPlate = Point3D(-125.0F, 48.7F, 0.0F);

			// The locker's caption, which shows while the player looks at it.
			static std::string LockerCaption(void)
			{
				return (Running()->GetString(StringID('NODE', '0004', 'CAPT')));
			}

			static bool LockerLookedAt(float seconds = 1.0F)
			{
				const std::string caption = LockerCaption();
				return (RunUntil([&caption] { return (FindText(caption.c_str()) != nullptr); }, seconds));
			}

			// The body turned in whole steps until the point lies within a step and a half of straight ahead,
			// as a person turns to something; the view stays level, as walking leaves it.
			static void TurnRoughlyTo(const Point3D& point)
			{
				for (int a = 0; a < 80; a++)
				{
					float angle = TurnAngle(Figure()->GetAzimuth(), FigureNode()->GetWorldPosition(), point);
					if (std::fabs(angle) <= kTurnStep * 1.5F)
					{
						break;
					}

					TurnStep(angle > 0.0F);
					Frame();
				}
			}

			// Lena's talk after the first pause, each line cut short by E; then the player may walk.
			static void PastLenasTalk(void)
			{
				ASSERT_TRUE(RunUntil([] { return ((State() == 3020) && (DialogueRuns())); }, 20.0F)) << State();
				SkipDialogue();
				ASSERT_FALSE(DialogueRuns());
			}

			std::string Trace(void) const
			{
				const PlayerBusController *bus = static_cast<const PlayerBusController *>(Bus());
				const Action *accelerate = TheInputMgr->FindAction('accl');
				char text[512] = "";
				if (bus)
				{
					std::snprintf(text, sizeof(text), " speed %.2f flags %x lever %d hand brake %d (%.2f) brake %.2f accelerator %.2f torque %.2f drive %d door %d accelerator %s", bus->GetSpeed(), bus->GetVehicleFlags(), (int) bus->GetLeverPosition(), (int) bus->GetHandBrakeEngaged(),
							bus->GetCurrentHandBrake(), bus->GetBrakeForce(), bus->GetAcceleratorAmount(), bus->GetDriveTorque(), (int) bus->GetDriveDirection(),
							(int) LocalPlayer()->GetBusDisplayState().frontDoorOpen, ((accelerate) && (accelerate->GetActionFlags() & kActionLocked)) ? "locked" : "free");
				}

				const BusStop *last = TheGameApplication->GetBusStopList()->Last();
				const BusStop *current = LocalPlayer()->GetCurrentStop();
				if (last)
				{
					Point3D p = last->GetLocator()->GetWorldPosition();
					char more[160];
					std::snprintf(more, sizeof(more), " last stop %s (%.1f %.1f) current %s", (const char *) last->GetLocator()->GetNodeName(), p.x, p.y, (current) ? (const char *) current->GetLocator()->GetNodeName() : "none");
					std::strncat(text, more, sizeof(text) - std::strlen(text) - 1);
				}

				return (Where() + text + "\nstates " + story.StatesText() + "\nlines\n" + story.LinesText() + log.Errors());
			}
	};
}

// Chapter 3 from its start to the menu: Lena's talk in the depot, the locker opened with E and the roster read,
// the player's own call, the evening shift at the university with Jakob's call taken with P; Ines boards, rides
// to the garage, talks and gets off by the front door; at the route's last stop Jakob calls again, and the
// player leaves the bus, calls once more, and the screen fades to the menu world.
TEST_F(ChapterThreeRunTest, FromTheLockerThroughTheEveningShiftToTheMenu)
{
	ASSERT_TRUE(RunUntil([] { return ((Running()) && (BusNode()) && (FigureNode())); }, 30.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	frameTime = 40;

	// Lena talks at once after the first pause; E cuts each line short.
	ASSERT_NO_FATAL_FAILURE(PastLenasTalk()) << Trace();
	EXPECT_TRUE(story.SpokeInOrder({"3010/L001", "3010/P001", "3010/L002", "3010/P002", "3010/L003", "3010/L004", "3010/P003"}));

	// To the locker, the amber cabinet on its own by the hall's west wall, in the view from behind the figure
	// that the chapter starts with: onto the plate before it, where the story leads on, and the body turned
	// toward it; its caption shows while it is looked at, and E opens it.
	ASSERT_EQ(GameWorld::Get()->GetCurrentCamera(), GameWorld::Get()->GetThirdPersonCamera());
	ASSERT_TRUE(WalkTo(kPlate, 0.5F)) << Trace();
	ASSERT_TRUE(ReachState(3030, 2.0F)) << Trace();
	TurnRoughlyTo(kLocker);
	ASSERT_TRUE(LockerLookedAt()) << Trace();
	Key(SDLK_e);
	ASSERT_TRUE(ReachState(3035, 2.0F)) << Trace();

	// The roster, the player's thoughts and a call that nobody answers; then the evening at the university.
	ASSERT_TRUE(RunUntil([] { return ((State() == 3050) && (DialogueRuns())); }, 20.0F)) << Trace();
	SkipDialogue();
	ASSERT_TRUE(RunUntil([] { return ((State() == 3056) && (DialogueRuns())); }, 40.0F)) << Trace();
	SkipDialogue();
	ASSERT_TRUE(ReachState(3062, 20.0F)) << Trace();
	std::printf("%.0f s: at the university\n", Seconds());

	// Jakob calls; the player answers and then walks to the bus and takes the driver's seat.
	ASSERT_TRUE(TakeCall()) << Trace();
	ASSERT_TRUE(EnterVehicle()) << Trace();
	ASSERT_TRUE(ReachState(3064, 2.0F)) << Trace();

	// Ines boards by the open front door, pays, talks and sits down; then the bus may drive.
	ASSERT_TRUE(RunUntil([] { return ((State() == 3070) && (DialogueRuns())); }, 60.0F)) << Trace();
	SkipDialogue();
	ASSERT_TRUE(ReachState(3080, 30.0F)) << Trace();
	std::printf("%.0f s: Ines seated\n", Seconds());

	// West to the first crossing, south, east along the fifth street and north to the garage.
	ASSERT_TRUE(ReadyToDrive()) << Trace();
	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{14.0F, 440.0F, 0.0F}, {4.0F, 436.0F, 0.0F}, {-1.0F, 428.0F, 0.0F}, {-3.0F, 418.0F, 0.0F}}, 4.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{-3.0F, 385.0F, 0.0F}}, 8.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{-3.0F, 378.0F, 0.0F}, {1.0F, 370.0F, 0.0F}, {9.0F, 366.0F, 0.0F}, {20.0F, 366.0F, 0.0F}}, 4.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{350.0F, 366.0F, 0.0F}}, 9.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{362.0F, 366.0F, 0.0F}, {370.0F, 370.0F, 0.0F}, {373.5F, 378.0F, 0.0F}, {373.5F, 390.0F, 0.0F}}, 4.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{373.5F, 436.0F, 0.0F}}, 7.0F)) << Trace();
	ASSERT_TRUE(StopVehicle(keys)) << Trace();
	ASSERT_TRUE(ReachState(3092, 5.0F)) << Trace();
	std::printf("%.0f s: at the garage\n", Seconds());

	// She talks, steps to the door, and once it opens she gets off and walks into the garage.
	SkipDialogue();
	ASSERT_TRUE(RunUntil([] { return ((State() == 3094) && (DialogueRuns())); }, 30.0F)) << Trace();
	SkipDialogue();
	ASSERT_TRUE(ReachState(3096, 5.0F)) << Trace();
	Key(SDLK_1);
	ASSERT_TRUE(ReachState(3098, 5.0F)) << Trace();
	ASSERT_TRUE(RunUntil([] { return ((State() == 3100) && (!Running()->GetActorI())); }, 60.0F)) << Trace();

	// On to the route's last stop: north into the field, west along it, south down the fourth street and
	// west along the first to the stop, where Jakob calls again.
	ASSERT_TRUE(ReadyToDrive()) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{373.5F, 456.0F, 0.0F}, {371.0F, 466.0F, 0.0F}, {363.0F, 471.0F, 0.0F}, {352.0F, 472.0F, 0.0F}}, 4.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{312.0F, 472.0F, 0.0F}}, 8.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{302.0F, 470.0F, 0.0F}, {295.0F, 463.0F, 0.0F}, {292.5F, 452.0F, 0.0F}}, 4.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{292.5F, 22.0F, 0.0F}}, 9.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{296.0F, 12.0F, 0.0F}, {293.0F, 2.0F, 0.0F}, {286.0F, -3.0F, 0.0F}, {276.0F, -3.5F, 0.0F}}, 4.0F)) << Trace();
	ASSERT_TRUE(DriveAlong(keys, {{200.0F, -3.5F, 0.0F}}, 8.0F)) << Trace();
	// A stop comes alive as the camera comes near it, and the camera moves only in drawn frames.
	drawingWanted = true;
	ASSERT_TRUE(DriveAlong(keys, {{186.0F, -3.5F, 0.0F}}, 3.0F)) << Trace();
	ASSERT_TRUE(StopVehicle(keys)) << Trace();
	ASSERT_TRUE(ReachState(3105, 5.0F)) << Trace();
	drawingWanted = false;
	std::printf("%.0f s: at the last stop\n", Seconds());
	ASSERT_TRUE(TakeCall()) << Trace();
	ASSERT_TRUE(ReachState(3110, 2.0F)) << Trace();

	// Out of the bus and away from it; the last call of the player's own, and the screen fades to the menu.
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F)) << Trace();
	Point3D away = FigureNode()->GetWorldPosition() + (FigureNode()->GetWorldPosition() - BusNode()->GetWorldPosition()) * 2.0F;
	WalkTo(away, 0.5F);
	ASSERT_TRUE(ReachState(3120, 10.0F)) << Trace();
	ASSERT_TRUE(RunUntil([] { return ((State() == 3130) && (DialogueRuns())); }, 5.0F)) << Trace();
	SkipDialogue();
	ASSERT_TRUE(RunUntil([] { return ((State() == 3160) && (DialogueRuns())); }, 40.0F)) << Trace();
	SkipDialogue();
	ASSERT_TRUE(RunUntil([] { return (MenuWorldShown()); }, 30.0F)) << Trace();

	// States the script leaves in the frame it enters them (3052, 3066, 3140) are not seen.
	EXPECT_TRUE(story.PassedInOrder({3000, 3020, 3030, 3035, 3036, 3040, 3050, 3053, 3054, 3056, 3058, 3059, 3060, 3062, 3064, 3070, 3075, 3080,
		3090, 3092, 3094, 3096, 3098, 3100, 3105, 3110, 3120, 3130, 3142, 3150, 3160, 3170}));
	EXPECT_EQ(story.chapterEnds, 1);
	EXPECT_TRUE(story.SpokeInOrder({"3010/L001", "3010/P001", "3010/L002", "3010/P002", "3010/L003", "3010/L004", "3010/P003",
		"3040/P001", "3040/P002", "3040/P003", "3050/P001", "3050/P002", "3070/I001", "3070/P001", "3070/I002",
		"3090/P001", "3090/I001", "3090/P002", "3090/I002", "3090/P003", "3120/P001", "3120/P002", "3120/P003"}));
	EXPECT_EQ(calls.keys, (std::vector<std::string>{"3060/J001", "3060/P001", "3060/J002", "3060/P002", "3060/J003", "3060/P003", "3060/J004", "3060/P004", "3060/J005",
		"3100/J001", "3100/P001", "3100/J002", "3100/P002"}));
	EXPECT_EQ(calls.Unseen(), "");
	EXPECT_EQ(log.Errors(), "");
}

// The locker through the figure's own eyes (V), looked at as a stranger tries it: from beside it, from the row's
// end and from the plate before it; its caption shows at each, and E opens it and shows the roster.
TEST_F(ChapterThreeRunTest, TheLockerIsUsedWhereverItIsLookedAtThroughTheEyes)
{
	ASSERT_TRUE(RunUntil([] { return ((Running()) && (BusNode()) && (FigureNode())); }, 30.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	frameTime = 40;
	ASSERT_NO_FATAL_FAILURE(PastLenasTalk()) << Trace();
	Key(SDLK_v);
	ASSERT_EQ(GameWorld::Get()->GetCurrentCamera(), GameWorld::Get()->GetFirstPersonCamera());

	struct Approach { const char *what; Point3D stand; };
	const Approach approaches[] =
	{
		{"from its west side", Point3D(-126.6F, 50.1F, 0.0F)},
		{"from the end of the row", Point3D(-122.6F, 48.9F, 0.0F)},
		{"on the plate", kPlate}
	};

	for (const Approach& approach : approaches)
	{
		ASSERT_TRUE(WalkTo(approach.stand, 0.5F)) << approach.what << "\n" << Trace();
		TurnRoughlyTo(kLocker);
		EXPECT_TRUE(LockerLookedAt()) << approach.what << "\n" << Trace();
	}

	ASSERT_TRUE(ReachState(3030, 2.0F)) << Trace();
	Key(SDLK_e);
	ASSERT_TRUE(ReachState(3035, 2.0F)) << Trace();
	ASSERT_TRUE(ReachState(3036, 3.0F)) << Trace();
	EXPECT_EQ(log.Errors(), "");
}
