#include "GamePlay.h"
#include "StoryRecorder.h"

#include "application/GamePlayer.h"
#include "story/TutorialChapter.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace Kz;
using KzTest::GamePlayFixture;
using KzTest::StoryRecorder;

namespace
{
	// The tutorial played through by a player's input only: keys, the mouse and frames. The story's progress is
	// read from the chapter and recorded, never pushed on by calling it.
	class TutorialRunTest : public GamePlayFixture
	{
		protected:

			StoryRecorder		story;
			std::chrono::steady_clock::time_point	started = std::chrono::steady_clock::now();

			~TutorialRunTest() override
			{
				double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
				std::printf("[ played ] %.0f s of game time in %.0f s\n", double(fakeTime) / 1000.0, seconds);
			}

			static TutorialChapter *Tutorial(void)
			{
				return (static_cast<TutorialChapter *>(StoryChapters::GetRunningChapter()));
			}

			static StoryActor *Tutor(void)
			{
				return (Tutorial()->GetTutor());
			}

			static PlayerBusController *PlayerBus(void)
			{
				return (static_cast<PlayerBusController *>(Bus()));
			}

			static bool DialogueRuns(void)
			{
				const TutorialChapter *chapter = Tutorial();
				return ((chapter) && (!chapter->GetDialogueQueue()->Empty()));
			}

			bool ReachState(int32 state, float seconds = 20.0F)
			{
				return (RunUntil([this, state] { return (story.State() == state); }, seconds));
			}

			// The lines being spoken cut short by E, as an impatient player does, until the dialogue is over.
			static void SkipDialogue(float seconds = 60.0F)
			{
				for (int a = 0; (a < 40) && (DialogueRuns()); a++)
				{
					RunUntil([] { return ((!DialogueRuns()) || (Tutorial()->GetDialogueQueue()->First()->lineState == kLineSpeaking)); }, seconds);
					if (DialogueRuns())
					{
						Key(SDLK_e);
					}
				}

				Frame();
			}

			// The view turned by the mouse toward the point at the height, as a player looks at someone.
			static void Face(const Point3D& target, float height = 1.6F)
			{
				for (int a = 0; a < 40; a++)
				{
					Point3D p = FigureNode()->GetWorldPosition();
					float turn = TurnAngle(Figure()->GetAzimuth(), p, target);
					float across = Across(p, target);
					float pitch = std::atan2(target.z + height - (p.z + 1.6F), across) - Figure()->GetAltitude();
					if ((std::fabs(turn) < 0.01F) && (std::fabs(pitch) < 0.01F))
					{
						return;
					}

					Look((int) std::lround(-turn / 0.005F), (int) std::lround(-pitch / 0.005F));
				}
			}

			// The player looks at the tutor until his name shows, and talks to him with E. Who is seen is decided
			// by the view, which only a drawn frame sets.
			void LookAtTutor(float height = 1.6F)
			{
				drawingWanted = true;
				Frame();
				Face(Tutor()->GetPosition(), height);
				Point3D tutor = Tutor()->GetPosition();

				// The view from behind the walker comes nearer as it looks down: a player looks down a bit more
				// until the name shows.
				bool shown = false;
				for (int a = 0; (a < 6) && (!shown); a++)
				{
					shown = RunUntil([] { return (FindText(Tutor()->GetActorName()) != nullptr); }, 0.5F);
					if (!shown)
					{
						Look(0, 30);
					}
				}

				if (shown)
				{
					Key(SDLK_e);
				}

				if (!shown)
				{
					WriteScreenshot(Grab(), "tutorial-no-name");
					const Transform4D& camera = GameWorld::Get()->GetCameraTransform();
					Vector3D offset = tutor - camera.GetTranslation();
					offset.z = 0.0F;
					std::printf("camera (%.2f %.2f %.2f) distance %.2f aside %.2f third %d\n", camera.GetTranslation().x, camera.GetTranslation().y, camera.GetTranslation().z, Magnitude(offset), Dot(offset, camera[0]), GameWorld::Get()->GetCurrentCamera() == GameWorld::Get()->GetThirdPersonCamera());
				}

				drawingWanted = false;
				ASSERT_TRUE(shown) << "the tutor's name shows " << Where() << " tutor (" << tutor.x << " " << tutor.y << " " << tutor.z << ") azimuth " << Figure()->GetAzimuth() << " altitude " << Figure()->GetAltitude() << " subtitle \"" << TheGameApplication->GetSubtitleElement()->GetText() << "\"";
			}

			// The driver walks up to the tutor, looks at him until his name shows, and talks to him with E.
			void TalkToTutor(float within = 1.6F)
			{
				ASSERT_TRUE(WalkTo(Tutor()->GetPosition(), within)) << Where();
				LookAtTutor();
			}

			// A lesson: the key pressed once its action is awaited, and the tutor's answer heard out.
			void Lesson(int32 awaiting, SDL_Keycode key, int32 next)
			{
				ASSERT_TRUE(ReachState(awaiting)) << "awaiting " << awaiting << ": " << story.StatesText();
				Key(key);
				ASSERT_TRUE(ReachState(next, 5.0F)) << "after the key for " << awaiting << ": " << story.StatesText();
				SkipDialogue();
			}

			// The meeting, the tutor's walk into the bus, and the player in the driver's seat: state 1040 passed.
			void MeetTheTutorAndGetIn(void)
			{
				ASSERT_NO_FATAL_FAILURE(StartTutorial());
				DrawOnlyWhenNeeded();
				ASSERT_TRUE(ReachState(1000));
				Wait(2.0F);
				ASSERT_NO_FATAL_FAILURE(TalkToTutor());
				ASSERT_TRUE(ReachState(1010, 2.0F));
				SkipDialogue();
				ASSERT_TRUE(ReachState(1030, 40.0F)) << story.StatesText();

				// He sits behind the driver's seat: the player looks at him from beside the bus, by the view from
				// behind the walker (V switches to it), in which a name shows from farther off.
				Node *entry = FindBusMarker("bus_entry");
				ASSERT_NE(entry, nullptr);
				ASSERT_TRUE(WalkTo(BusNode()->GetWorldTransform() * Point3D(4.2F, -3.5F, 0.0F), 0.4F)) << Where();
				ASSERT_TRUE(WalkTo(BusNode()->GetWorldTransform() * Point3D(4.2F, -1.7F, 0.0F), 0.3F)) << Where();
				GameWorld *world = GameWorld::Get();
				if (world->GetCurrentCamera() != world->GetThirdPersonCamera())
				{
					Key(SDLK_v);
				}

				ASSERT_NO_FATAL_FAILURE(LookAtTutor(1.0F));
				SkipDialogue();
				ASSERT_TRUE(ReachState(1040, 5.0F)) << story.StatesText();

				Node *driver = FindBusMarker("driverEntry");
				ASSERT_NE(driver, nullptr);
				// Around the front of the bus to its door.
				ASSERT_TRUE(WalkTo(BusNode()->GetWorldTransform() * Point3D(-1.6F, -1.7F, 0.0F), 0.4F)) << Where();
				ASSERT_TRUE(WalkTo(BusNode()->GetWorldTransform() * Point3D(-1.6F, 3.2F, 0.0F), 0.4F)) << Where();
				ASSERT_TRUE(WalkTo(driver->GetWorldPosition(), 0.3F)) << Where();
				Key(SDLK_f);
				ASSERT_TRUE(ReachState(1050, 5.0F)) << story.StatesText();
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 3.0F)) << Where();
				SkipDialogue();
			}

			// Every control of the bus, each in its lesson: state 1240 reached.
			void ControlLessons(void)
			{
				ASSERT_NO_FATAL_FAILURE(Lesson(1060, SDLK_m, 1070));
				ASSERT_NO_FATAL_FAILURE(Lesson(1080, SDLK_COMMA, 1090));
				ASSERT_NO_FATAL_FAILURE(Lesson(1100, SDLK_PERIOD, 1110));
				ASSERT_NO_FATAL_FAILURE(Lesson(1120, SDLK_x, 1130));
				ASSERT_NO_FATAL_FAILURE(Lesson(1140, SDLK_q, 1150));
				ASSERT_NO_FATAL_FAILURE(Lesson(1152, SDLK_3, 1160));
				ASSERT_NO_FATAL_FAILURE(Lesson(1160, SDLK_4, 1170));
				ASSERT_NO_FATAL_FAILURE(Lesson(1180, SDLK_2, 1190));
				ASSERT_NO_FATAL_FAILURE(Lesson(1200, SDLK_PAGEUP, 1210));

				// The lever goes back one notch a press: the lesson waits until it stands at D.
				ASSERT_TRUE(ReachState(1220)) << story.StatesText();
				for (int a = 0; (a < 4) && (story.State() == 1220); a++)
				{
					Key(SDLK_PAGEDOWN);
					Wait(0.3F);
				}

				ASSERT_TRUE(ReachState(1230, 2.0F)) << story.StatesText();
				EXPECT_EQ(PlayerBus()->GetLeverPosition(), PlayerBusController::kLeverDrive);
				SkipDialogue();
				ASSERT_TRUE(ReachState(1240, 5.0F)) << story.StatesText();
			}

			// The bus brought to a stand by the brake pedal; the hand brake holds it.
			static bool StopBus(DrivingKeys& keys)
			{
				keys.Release();
				DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
				bool stopped = RunUntil([] { return (Bus()->GetSpeed() == 0.0F); }, 15.0F);
				Key(SDLK_b);
				DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
				Frame();
				return (stopped);
			}

			// The hand brake let go and the bus driven through the world's points.
			static bool Drive(DrivingKeys& keys, const std::vector<Point3D>& points, float speed)
			{
				// A kneeling bus is raised before it drives.
				if (PlayerBus()->GetVehicleFlags() & VehicleController::kVehicleKneeling)
				{
					Key(SDLK_q);
					Wait(2.0F);
				}

				if (PlayerBus()->GetHandBrakeEngaged())
				{
					Key(SDLK_b);
				}

				return (DriveThrough(keys, points, speed));
			}

			// Out of the hall and along the street to the first stop, where the tutor gets off by the front door and
			// the screen fades: he waits at his stand, state 1260.
			void FirstDrive(void)
			{
				// The bus moves only in drawn frames.
				DrivingKeys keys;
				drawingWanted = true;
				bool driven = Drive(keys, {{-12.0F, 10.0F, 0.0F}, {-2.0F, -3.5F, 0.0F}, {12.0F, -3.5F, 0.0F}}, 6.0F);
				if (!driven)
				{
					KeyEvent(SDLK_F2, true);
					Frame();
					KeyEvent(SDLK_F2, false);
					WriteScreenshot(Grab(), "tutorial-drive");
				}

				ASSERT_TRUE(driven) << Where() << " flags " << std::hex << PlayerBus()->GetVehicleFlags() << std::dec << " lever " << PlayerBus()->GetLeverPosition() << " hand brake " << PlayerBus()->GetHandBrakeEngaged() << " speed " << Bus()->GetSpeed() << " doors " << LocalPlayer()->GetBusDisplayState().frontDoorOpen << LocalPlayer()->GetBusDisplayState().rearDoorOpen << " lift " << LocalPlayer()->GetBusDisplayState().liftMode << " kneel " << PlayerBus()->GetKneelAngle();
				ASSERT_TRUE(ReachState(1250, 10.0F)) << Where() << " " << story.StatesText();
				ASSERT_TRUE(DriveThrough(keys, {{30.0F, -3.5F, 0.0F}}, 5.0F)) << Where();
				ASSERT_TRUE(StopBus(keys)) << Where();
				ASSERT_TRUE(ReachState(1253, 2.0F)) << Where() << " " << story.StatesText();
				Key(SDLK_1);
				ASSERT_TRUE(ReachState(1256, 30.0F)) << Where() << " " << story.StatesText();
				drawingWanted = false;
				SkipDialogue();
				ASSERT_TRUE(ReachState(1260, 10.0F)) << story.StatesText();
			}

			// Along the street to the tutor's stand; out of the bus, up to him, and yes twice to his questions.
			void AgreeToTheCourse(void)
			{
				DrivingKeys keys;
				drawingWanted = true;
				ASSERT_TRUE(Drive(keys, {{60.0F, -3.5F, 0.0F}, {136.0F, -3.5F, 0.0F}}, 8.0F)) << Where();
				ASSERT_TRUE(StopBus(keys)) << Where();
				drawingWanted = false;
				Key(SDLK_f);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F)) << Where();
				ASSERT_NO_FATAL_FAILURE(TalkToTutor());
				ASSERT_TRUE(ReachState(1270, 2.0F)) << story.StatesText();
				SkipDialogue();
				Key(SDLK_y);
				ASSERT_TRUE(ReachState(1272, 2.0F)) << story.StatesText();
				SkipDialogue();
				Key(SDLK_y);
				ASSERT_TRUE(ReachState(1280, 2.0F)) << story.StatesText();
				SkipDialogue();
			}

			// Back in the bus, round the training ground's west end to the start of the course (not across its
			// north side, which sends the player back), where the bus stands still until the tutor's reminder.
			void ToTheCourse(void)
			{
				Node *driver = FindBusMarker("driverEntry");
				ASSERT_NE(driver, nullptr);
				ASSERT_TRUE(WalkTo(driver->GetWorldPosition(), 0.3F)) << Where();
				Key(SDLK_f);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 3.0F)) << Where();
				DrivingKeys keys;
				drawingWanted = true;
				ASSERT_TRUE(Drive(keys, {{141.0F, -20.0F, 0.0F}, {125.0F, -30.0F, 0.0F}, {0.0F, -30.0F, 0.0F}, {-12.0F, -40.0F, 0.0F}, {-10.0F, -55.0F, 0.0F}, {0.0F, -57.0F, 0.0F}}, 7.0F)) << Where();
				ASSERT_TRUE(DriveThrough(keys, {{8.0F, -57.0F, 0.0F}}, 3.0F)) << Where();
				ASSERT_TRUE(StopBus(keys)) << Where();
				ASSERT_TRUE(ReachState(1290, 3.0F)) << Where() << " " << story.StatesText();
			}

			// Between the two rows of cones to the course's end in time and without touching them.
			void ThroughTheCourse(void)
			{
				DrivingKeys keys;
				ASSERT_TRUE(Drive(keys, {{20.0F, -57.0F, 0.0F}}, 4.0F)) << Where();
				ASSERT_TRUE(ReachState(1300, 1.0F)) << story.StatesText();
				ASSERT_TRUE(DriveThrough(keys, {{104.0F, -57.0F, 0.0F}}, 8.0F)) << Where();
				ASSERT_TRUE(ReachState(1310, 5.0F)) << Where() << " " << story.StatesText() << " collisions " << Tutorial()->GetCollisionCount();
				ASSERT_TRUE(StopBus(keys)) << Where();
				drawingWanted = false;
				SkipDialogue();
			}
	};
}

// The tutorial as a new player plays it, from the main menu: the meeting, every control lesson, the first drive,
// the questions, and the course (with the reminder while the bus stands at its start) to the wheelchair lesson's
// question.
TEST_F(TutorialRunTest, FromTheMenuThroughTheLessonsAndTheCourse)
{
	ASSERT_NO_FATAL_FAILURE(MeetTheTutorAndGetIn());
	EXPECT_TRUE(story.PassedInOrder({1000, 1010, 1020, 1030, 1040, 1050}));
	EXPECT_TRUE(story.SpokeInOrder({"1010/J001", "1010/P001", "1010/J002", "1010/P002", "1010/J003", "1030/J001", "1050/J001"}));

	ASSERT_NO_FATAL_FAILURE(ControlLessons());
	EXPECT_TRUE(story.PassedInOrder({1060, 1070, 1080, 1090, 1100, 1110, 1120, 1130, 1140, 1150, 1152, 1160, 1170, 1180, 1190, 1200, 1210, 1220, 1230, 1240}));
	EXPECT_TRUE(story.SpokeInOrder({"1070/J001", "1070/J002", "1090/J001", "1090/J002", "1110/J001", "1130/J001", "1150/J001", "1150/J002",
		"1170/J001", "1190/J001", "1190/J002", "1210/J001", "1210/J002", "1230/J001", "1230/J002", "1230/J003", "1230/J004"}));

	ASSERT_NO_FATAL_FAILURE(FirstDrive());
	EXPECT_TRUE(story.PassedInOrder({1240, 1245, 1250, 1251, 1253, 1256, 1258, 1260}));
	EXPECT_TRUE(story.SpokeInOrder({"1250/J001", "1256/J001", "1256/P001", "1256/J002"}));

	ASSERT_NO_FATAL_FAILURE(AgreeToTheCourse());
	EXPECT_TRUE(story.PassedInOrder({1260, 1270, 1272, 1280}));
	EXPECT_TRUE(story.SpokeInOrder({"1270/J001", "1270/P01Y", "1270/J003", "1270/J004", "1270/J005", "1270/J006", "1270/P01Y", "1270/J008"}));

	// Standing at the start, the tutor reminds the player after 20 s that the clock runs once he moves.
	ASSERT_NO_FATAL_FAILURE(ToTheCourse());
	size_t waiting = story.LineMark();
	Wait(19.0F);
	EXPECT_EQ(story.SpokenCount("1280/J002", waiting), 0);
	Wait(3.0F);
	EXPECT_EQ(story.SpokenCount("1280/J002", waiting), 1);
	ASSERT_NO_FATAL_FAILURE(ThroughTheCourse());
	EXPECT_TRUE(story.PassedInOrder({1280, 1281, 1290, 1300, 1305, 1310}));
	EXPECT_TRUE(story.SpokeInOrder({"1290/J001", "1310/J001", "1310/J002", "1310/J003"}));
	EXPECT_TRUE(Tutor()->InWheelchair());
	EXPECT_EQ(log.Errors(), "");
}

