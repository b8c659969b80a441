#include "ChapterPlay.h"
#include "StoryRecorder.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "story/MainMenu.h"
#include "story/StoryChapters.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/VehicleController.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::CallLines;
using KzTest::ChapterPlay;

namespace
{
	// The story's chapters played by a player's hands: started as the New Game dialog hands them over, driven,
	// walked and talked through by keys and the mouse to their end in the menu world.
	class ChapterPlayTest : public ChapterPlay
	{
		protected:

			static StoryChapter *Story(void)
			{
				return ((TheGameApplication) ? TheGameApplication->GetStoryChapter() : nullptr);
			}

			static int32 State(void)
			{
				const StoryChapter *chapter = Story();
				return ((chapter) ? chapter->GetStoryState() : -1);
			}

			static Chapter *Running(void)
			{
				return (static_cast<Chapter *>(Story()));
			}

			double Minutes(void) const
			{
				return (Seconds() / 60.0);
			}

			static bool SkipLines(float seconds = 60.0F)
			{
				return (SkipLinesOf(Running, seconds));
			}

			// The radio's call is heard or seen on the HUD, and Z answers it.
			static bool AnswerRadio(float seconds = 10.0F)
			{
				Transceiver *radio = LocalPlayer()->GetTransceiver();
				if (!Rings(radio, seconds))
				{
					return (false);
				}

				// An empty call is over by the time the key is let go.
				Key(SDLK_z);
				return (radio->GetDeviceState() != Conversation::kStateRinging);
			}

			static bool AnswerPhone(float seconds = 10.0F)
			{
				MobilePhone *phone = LocalPlayer()->GetMobilePhone();
				if (!Rings(phone, seconds))
				{
					return (false);
				}

				Key(SDLK_p);
				return (phone->GetDeviceState() != Conversation::kStateRinging);
			}

			// Frames are not drawn while the window is hidden: long drives need no pictures.
			static void Drawing(bool on)
			{
				SDL_Event event = {};
				event.type = SDL_WINDOWEVENT;
				event.window.windowID = WindowId();
				event.window.event = (on) ? SDL_WINDOWEVENT_SHOWN : SDL_WINDOWEVENT_HIDDEN;
				Push(event);

				// Hidden, the window loses the focus for a frame, and keys pressed meanwhile are lost.
				Frame(3);
			}

			// Frames until the chapter's story runs with the player's bus in the world.
			static void AwaitChapter(int32 index)
			{
				ASSERT_TRUE(RunUntil([] { return ((Story()) && (State() != 0) && (BusNode())); }, 60.0F)) << "chapter " << index << " starts";
			}
	};

	// A chapter started by the program's command line, as the README tells a player; the story is watched from
	// the program's start.
	template <int chapter> class CommandLineChapterTest : public ChapterPlayTest
	{
		protected:

			KzTest::StoryRecorder	story;

		public:

			CommandLineChapterTest()
			{
				commandLine = "$startChapter = " + std::to_string(chapter) + "; load world/m42World";
			}
	};

	using ChapterTwoPlayTest = CommandLineChapterTest<2>;

	// Chapter 5's cut scenes and the walks between them, as every run of it plays them.
	class ChapterFivePlayTest : public CommandLineChapterTest<5>
	{
		protected:

			// The opening cut scene, the walk into the yard and the cut scene at it, until the player walks again
			// at "hof3" (state 5080); the lines that may be cut short are.
			void ToTheSecondWalk(void)
			{
				ASSERT_NO_FATAL_FAILURE(AwaitChapter(5));
				frameTime = 40;
				ASSERT_TRUE(RunUntil([] { SkipLines(0.0F); return ((State() == 5030) && (FigureNode())); }, 90.0F)) << State() << "\n" << story.LinesText();
				std::fprintf(stderr, "%.1f min: walking, state %d\n", Minutes(), State());
				Wait(1.5F);

				// Into the yard: the passers-by leave; on to its middle, and the second cut scene begins.
				ASSERT_TRUE(WalkTo({191.0F, 251.0F, 0.0F}, 1.0F)) << Where();
				ASSERT_TRUE(RunUntil([] { return (State() == 5040); }, 2.0F)) << State() << " " << Where();
				WalkTo({186.0F, 244.0F, 0.0F}, 0.8F);
				ASSERT_TRUE(RunUntil([] { SkipLines(0.0F); return ((State() == 5080) && (FigureNode())); }, 120.0F)) << State();
				std::fprintf(stderr, "%.1f min: walking again, state %d\n", Minutes(), State());
				Wait(1.5F);
			}

			// To the yard's corner: the third cut scene, the voices, until the phone rings (state 5120).
			void ToThePhoneCall(void)
			{
				WalkTo({187.0F, 240.0F, 0.0F}, 0.8F);
				ASSERT_TRUE(RunUntil([] { return (State() == 5120); }, 120.0F)) << State() << "\n" << story.StatesText();
			}

			// P answers the phone; the last line plays out, the screen fades and the menu world comes back.
			void AnswerToTheMenu(void)
			{
				ASSERT_TRUE(AnswerPhone(5.0F));
				ASSERT_TRUE(RunUntil([this] { return (story.chapterEnds != 0); }, 90.0F)) << State() << "\n" << story.StatesText();
				ASSERT_TRUE(RunUntil([] { return (MenuWorldShown()); }, 30.0F)) << State() << "\n" << story.StatesText();
			}
	};
}

// Chapter 2: Jakob walks up to the player at the open bus and talks; the player takes the driver's seat, drives
// out past the depot's gate to the first crossing, where the radio calls until Z answers; Lena sends the bus
// to a parking place in the north, and there the screen fades and the menu comes back.
TEST_F(ChapterTwoPlayTest, ChapterTwoFromTheDepotToTheParkingPlace)
{
	CallLines calls;
	ASSERT_NO_FATAL_FAILURE(AwaitChapter(2));
	frameTime = 40;

	// Jakob comes over and talks; E cuts each line short.
	ASSERT_TRUE(RunUntil([] { return (State() == 2010) && (!Running()->GetDialogueQueue()->Empty()); }, 30.0F)) << "Jakob arrives " << State();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 2020); }, 5.0F));

	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(RunUntil([] { return (State() == 2030); }, 2.0F));
	ASSERT_TRUE(ReadyToDrive());
	DrawOnlyWhenNeeded();

	// Out of the hall and along the field south of the streets, where the place the route leads to stands marked
	// ahead, then north into the first crossing.
	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {0.0F, -25.0F, 0.0F}}, 8.0F)) << Where();
	EXPECT_FALSE(Running()->FindNode("route16Info")->GetNode()->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_GE(YellowMarkerSeen("chapter2-way-route16"), 40U) << "the marker ahead from " << Where();
	ASSERT_TRUE(DriveAlong(keys, {{115.0F, -25.0F, 0.0F}}, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{132.0F, -24.0F, 0.0F}, {142.0F, -18.0F, 0.0F}, {147.0F, -8.0F, 0.0F}, {148.0F, 4.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(RunUntil([] { return (State() == 2050); }, 3.0F)) << State() << " " << Where();
	std::fprintf(stderr, "%.1f min: at the crossing, state %d\n", Minutes(), State());

	// The radio calls; Z answers while the bus drives on, between the lanes, to the field north of the city.
	ASSERT_TRUE(AnswerRadio()) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{148.0F, 20.0F, 0.0F}, {148.0F, 450.0F, 0.0F}}, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{146.0F, 462.0F, 0.0F}, {138.0F, 470.0F, 0.0F}, {125.0F, 472.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{40.0F, 472.0F, 0.0F}}, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{26.0F, 470.0F, 0.0F}, {17.0F, 463.0F, 0.0F}, {14.0F, 455.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	std::fprintf(stderr, "%.1f min: in the north, state %d\n", Minutes(), State());
	ASSERT_TRUE(CallOver(LocalPlayer()->GetTransceiver()));

	// Into the parking place, where the bus stops.
	ASSERT_TRUE(ReadyToDrive());
	ASSERT_TRUE(DriveAlong(keys, {{14.0F, 438.0F, 0.0F}}, 3.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	ASSERT_TRUE(RunUntil([] { return (InterfaceTexts().find("Parked. Chapter 2 is complete.") != std::string::npos); }, 5.0F)) << InterfaceTexts();
	ASSERT_TRUE(RunUntil([] { return (MenuWorldShown()); }, 30.0F)) << State() << " " << Where();

	EXPECT_TRUE(story.PassedInOrder({2000, 2010, 2020, 2030, 2040, 2050, 2060, 2070}));
	EXPECT_EQ(story.chapterEnds, 1);
	EXPECT_TRUE(story.SpokeInOrder({"2010/J001", "2010/P001", "2010/J002", "2010/P002", "2010/J003", "2010/P003", "2010/J004", "2010/P004", "2010/J005", "2010/P005", "2010/J006"}));
	EXPECT_EQ(calls.keys, (std::vector<std::string>{"2040/P001", "2040/L002", "2040/P002", "2040/L003", "2040/P003", "2040/L004"}));
	EXPECT_EQ(calls.Unseen(), "");
	EXPECT_EQ(log.Errors(), "");
	std::fprintf(stderr, "chapter 2 played in %.1f min\n", Minutes());
}

// Chapter 5: the camera descends on the player's figure in the backyard and a passer-by speaks; the player walks
// into the yard, where the passers-by leave, and on to the bus behind it (a cut scene), then from there to the
// yard's corner (a cut scene with voices heard from two places); the phone rings and P answers it. The chapter's
// last line ends the story by itself, wherever the bus stands: the line is heard out, the screen fades and the
// menu comes back.
TEST_F(ChapterFivePlayTest, ChapterFiveInTheBackyard)
{
	CallLines calls;
	ASSERT_NO_FATAL_FAILURE(ToTheSecondWalk());
	ASSERT_NO_FATAL_FAILURE(ToThePhoneCall());
	ASSERT_NO_FATAL_FAILURE(AnswerToTheMenu());

	// States the script leaves in the frame it enters them (5000, 5015, 5024, 5046, 5048, 5070, 5112) are not seen.
	EXPECT_TRUE(story.PassedExactly({5005, 5010, 5020, 5022, 5026, 5030, 5035, 5040, 5042, 5044, 5045, 5047, 5049, 5050, 5060, 5075, 5080, 5082, 5084, 5086, 5088, 5100, 5102, 5110, 5114, 5120, 5122, 0}));
	EXPECT_EQ(story.chapterEnds, 1);
	EXPECT_TRUE(story.SpokeInOrder({"5010/A001", "5020/P001", "5050/P001", "5100/P001", "5110/A001", "5110/B001", "5120/P001"}));
	EXPECT_EQ(log.Errors(), "");
	std::fprintf(stderr, "chapter 5 played in %.1f min\n", Minutes());
}

// Chapter 5 with the bus taken out: while the player walks in the backyard, he runs out of it along the street and
// across the field into the depot's hall, takes the bus and drives it round to the street beside the yard, where he
// leaves it. Back in the yard the chapter goes on as before, and its last line ends it with the bus far from its
// place in the depot.
TEST_F(ChapterFivePlayTest, ChapterFiveEndsWithItsBusDrivenAwayFromTheDepot)
{
	ASSERT_NO_FATAL_FAILURE(ToTheSecondWalk());
	const Point3D depot = BusNode()->GetWorldPosition();
	DrawOnlyWhenNeeded();

	// Running, Left Shift held: west in the yard clear of its corner, down onto the street, along its edge out of
	// the city, across the field and in at the hall's open side, south of the bays' gates.
	KeyEvent(SDLK_LSHIFT, true);
	for (const Point3D& point : {Point3D(176.0F, 244.0F, 0.0F), Point3D(176.0F, 231.0F, 0.0F), Point3D(176.0F, 227.5F, 0.0F), Point3D(-12.0F, 227.5F, 0.0F), Point3D(-56.0F, 4.0F, 0.0F), Point3D(-70.0F, 4.0F, 0.0F)})
	{
		ASSERT_TRUE(WalkTo(point, 1.0F)) << Where();
	}

	KeyEvent(SDLK_LSHIFT, false);
	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(ReadyToDrive());

	// Out of the hall, along the field south of the streets and north up the street west of the yard's block, to
	// stop with the door beside the yard.
	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {115.0F, -25.0F, 0.0F}}, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{132.0F, -24.0F, 0.0F}, {142.0F, -18.0F, 0.0F}, {150.0F, -8.0F, 0.0F}, {152.0F, 4.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{152.0F, 200.0F, 0.0F}}, 8.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{152.0F, 244.0F, 0.0F}}, 3.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys)) << Where();
	const Point3D parked = BusNode()->GetWorldPosition();
	std::fprintf(stderr, "%.1f min: the bus parked %.0f m from its place in the depot, state %d\n", Minutes(), Across(parked, depot), State());
	EXPECT_GT(Across(parked, depot), 100.0F);
	EXPECT_EQ(State(), 5080);

	// Out by the front door and into the yard: the chapter goes on, the bus stays where it was left.
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F)) << Where();
	ASSERT_NO_FATAL_FAILURE(ToThePhoneCall());
	ASSERT_NE(BusNode(), nullptr);
	EXPECT_LT(Across(BusNode()->GetWorldPosition(), parked), 1.0F);
	ASSERT_NO_FATAL_FAILURE(AnswerToTheMenu());

	EXPECT_TRUE(story.PassedInOrder({5080, 5082, 5084, 5100, 5110, 5120, 5122, 0}));
	EXPECT_EQ(story.chapterEnds, 1);
	EXPECT_TRUE(story.SpokeInOrder({"5100/P001", "5110/A001", "5110/B001", "5120/P001"}));
	EXPECT_EQ(log.Errors(), "");
	std::fprintf(stderr, "chapter 5 with the bus driven off played in %.1f min\n", Minutes());
}
