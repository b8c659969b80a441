#include "GamePlay.h"
#include "StoryRecorder.h"

#include "application/GamePlayer.h"
#include "application/GameProperties.h"
#include "application/GameTime.h"
#include "story/CockpitDisplay.h"
#include "story/MainMenu.h"
#include "story/SubtitleInterface.h"
#include "story/TutorialChapter.h"
#include "vehicles/BusLift.h"
#include "vehicles/Human.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/RigidBody.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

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
			uint64				startedTicks = fakeTime;

			~TutorialRunTest() override
			{
				double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
				std::printf("[ played ] %.0f s of game time in %.0f s\n", double(fakeTime - startedTicks) / 1000.0, seconds);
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

			// Low on air after many stops, the brake holds until the motor has filled the reservoir again: the player
			// tries B again after a moment.
			static void ReleaseHandBrake(void)
			{
				for (int a = 0; (a < 40) && (PlayerBus()->GetHandBrakeEngaged()); a++)
				{
					Key(SDLK_b);
					Wait(0.5F);
				}
			}

			// The lever moved a notch at a time with its key until it stands where wanted.
			static void MoveLever(int32 position, SDL_Keycode key)
			{
				for (int a = 0; (a < 3) && (PlayerBus()->GetLeverPosition() != position); a++)
				{
					Key(key);
					Wait(0.3F);
				}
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

			// The player looks at the tutor, his body at the height in the view's centre by whole mouse steps, until
			// his name shows, and talks to him with E. Who is seen is decided by the view, which only a drawn frame
			// sets.
			void LookAtTutor(float height = 1.6F)
			{
				ASSERT_TRUE(AimAt(Tutor()->GetPosition() + Vector3D(0.0F, 0.0F, height))) << Where();
				drawingWanted = true;
				bool shown = RunUntil([] { return (FindText(Tutor()->GetActorName()) != nullptr); }, 1.0F);
				if (!shown)
				{
					WriteScreenshot(Grab(), "tutorial-no-name");
				}

				drawingWanted = false;
				Point3D tutor = Tutor()->GetPosition();
				ASSERT_TRUE(shown) << "the tutor's name shows " << Where() << " tutor (" << tutor.x << " " << tutor.y << " " << tutor.z << ") subtitle \"" << TheGameApplication->GetSubtitleElement()->GetText() << "\"";
				Key(SDLK_e);
			}

			// The tutor's question on screen, with the keys that answer it, or an empty text.
			static std::string ShownQuestion(void)
			{
				const char *shown = TheGameApplication->GetSubtitleElement()->GetText();
				std::string question = (shown) ? shown : "";
				const std::string::size_type asked = question.find('?');
				bool named = ((asked != std::string::npos) && (question.find("Y: yes", asked) != std::string::npos) && (question.find("N: no", asked) != std::string::npos));
				return (((named) && (FindText(question.c_str()))) ? question : std::string());
			}

			// The player answers the question he reads: the tutor's line that asks it stays on screen until then.
			void Answer(SDL_Keycode key)
			{
				EXPECT_FALSE(ShownQuestion().empty()) << "the question at " << story.State() << " shows as \"" << TheGameApplication->GetSubtitleElement()->GetText() << "\"";
				Key(key);
			}

			// The tip of the state the tutorial waits in, shown by F4 and taken away by F4 again: on foot, the
			// scene's tip for a player on foot where it has one.
			void CheckTip(int32 state)
			{
				char digits[8];
				std::snprintf(digits, sizeof(digits), "%d", state);
				std::string tip = Tutorial()->GetString(StringID('TALK', Text::StringToType(digits), 'TIPP'));
				ASSERT_NE(tip, "<missing>") << "no tip for " << state;
				std::string walking = Tutorial()->GetString(StringID('TALK', Text::StringToType(digits), 'TIPW'));
				if ((LocalPlayer()->GetCameraMode() == kCameraModeWalking) && (walking != "<missing>"))
				{
					tip = walking;
				}

				Key(SDLK_F4);
				EXPECT_NE(FindText(tip.c_str()), nullptr) << "the tip of " << state << " shows\n" << InterfaceTexts();
				Key(SDLK_F4);
			}

			// F4 while the tutor's question stands on screen: the tip shows at the first press, and the question
			// comes back when the tip's time is up; pressed a second time, the key brings it back at once.
			void TipOverTheQuestion(void)
			{
				std::string question = ShownQuestion();
				ASSERT_FALSE(question.empty()) << "the question at " << story.State() << " shows as \"" << TheGameApplication->GetSubtitleElement()->GetText() << "\"";
				char digits[8];
				std::snprintf(digits, sizeof(digits), "%d", story.State());
				std::string tip = Tutorial()->GetString(StringID('TALK', Text::StringToType(digits), 'TIPP'));
				ASSERT_NE(tip, "<missing>");

				// Looking away from the tutor, whose name the question took the place of, leaves the question.
				bool wanted = drawingWanted;
				drawingWanted = true;
				for (int a = 0; a < 20; a++)
				{
					TurnStep(a < 10);
					Wait(0.1F);
				}

				drawingWanted = wanted;
				EXPECT_NE(FindText(question.c_str()), nullptr) << "the question stays as the player looks away\n" << InterfaceTexts();

				Key(SDLK_F4);
				EXPECT_NE(FindText(tip.c_str()), nullptr) << "the tip shows at the first press\n" << InterfaceTexts();
				EXPECT_EQ(FindText(question.c_str()), nullptr);
				WriteScreenshot(Grab(), "tutorial-tip-over-question");
				EXPECT_TRUE(RunUntil([question] { return (FindText(question.c_str()) != nullptr); }, 6.0F)) << "the question comes back\n" << InterfaceTexts();
				EXPECT_EQ(FindText(tip.c_str()), nullptr);
				WriteScreenshot(Grab(), "tutorial-question-after-tip");

				Key(SDLK_F4);
				EXPECT_NE(FindText(tip.c_str()), nullptr) << InterfaceTexts();
				Key(SDLK_F4);
				EXPECT_NE(FindText(question.c_str()), nullptr) << "the question comes back at the second press\n" << InterfaceTexts();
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
				ASSERT_NO_FATAL_FAILURE(CheckTip(awaiting));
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

				// The first tip shows unasked once the screen is light.
				std::string tip = Tutorial()->GetString(StringID('TALK', '1000', 'TIPP'));
				EXPECT_TRUE(RunUntil([&tip] { return (FindText(tip.c_str()) != nullptr); }, 4.0F)) << InterfaceTexts();
				ASSERT_NO_FATAL_FAILURE(TalkToTutor());
				ASSERT_TRUE(ReachState(1010, 2.0F));
				SkipDialogue();
				ASSERT_TRUE(ReachState(1030, 40.0F)) << story.StatesText();

				// He sits behind the driver's seat: the player looks in at him through the window by his seat.
				ASSERT_NO_FATAL_FAILURE(CheckTip(1030));
				Vector3D out = BusNode()->GetWorldTransform()[1];
				out.z = 0.0F;
				out = Normalize(out);
				Point3D window = Tutor()->GetPosition() + out * 2.8F;
				ASSERT_TRUE(WalkTo(window, 0.4F)) << Where();
				EyeView();
				ASSERT_NO_FATAL_FAILURE(LookAtTutor(1.1F));
				SkipDialogue();
				ASSERT_TRUE(ReachState(1040, 5.0F)) << story.StatesText();

				// Along the bus's side to its front door, and in with F.
				ASSERT_NO_FATAL_FAILURE(CheckTip(1040));
				ASSERT_NO_FATAL_FAILURE(GetIn());
				ASSERT_TRUE(ReachState(1050, 5.0F)) << story.StatesText();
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
				EXPECT_NE(Messages().find("Press 4 to close the rear door."), std::string::npos) << Messages();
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

			// Whether the place of the chapter is marked (its node enabled).
			static bool Marked(const char *name)
			{
				const ChapterNode *entry = Tutorial()->FindNode(name);
				const Node *node = (entry) ? entry->GetNode() : nullptr;
				return ((node) && (!(node->GetNodeFlags() & Node::kNodeDisabled)));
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

				ReleaseHandBrake();

				return (DriveThrough(keys, points, speed));
			}

			// Out of the hall and along the street to the first stop, where the tutor gets off by the front door and
			// the screen fades: he waits at his stand, state 1260.
			void FirstDrive(void)
			{
				// From the driver's seat in the hall the next stop's marker stands beyond the hall's open side.
				EXPECT_TRUE(Marked("nextStopInfo"));
				EXPECT_GE(YellowMarkerSeen("tutorial-way-first-stop"), 40U) << "the next stop's marker from the hall";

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
				// Jakob may still be talking as the bus stops: the player lets him finish, then opens the door.
				SkipDialogue();
				Key(SDLK_1);
				ASSERT_TRUE(ReachState(1256, 30.0F)) << Where() << " " << story.StatesText();
				drawingWanted = false;
				SkipDialogue();
				ASSERT_TRUE(ReachState(1260, 10.0F)) << story.StatesText();

				// The tutor's stand is marked, the stop left behind no more.
				EXPECT_TRUE(Marked("jakobStandInfo"));
				EXPECT_FALSE(Marked("nextStopInfo"));
			}

			// Along the street to the tutor's stand; out of the bus, up to him, and yes twice to his questions. A
			// player who refuses first says no, talks to him again and is asked again; one who finds it unclear
			// says no to whether all is clear, which the tutor goes over once more before he asks again.
			void AgreeToTheCourse(bool refuseFirst, bool unclearFirst)
			{
				DrivingKeys keys;
				drawingWanted = true;
				ASSERT_TRUE(Drive(keys, {{60.0F, -3.5F, 0.0F}}, 8.0F)) << Where();
				// On the way, with the view ahead again, the tutor's stand stands marked along the street.
				EXPECT_GE(YellowMarkerSeen("tutorial-way-stand"), 40U) << "the tutor's stand from " << Where();
				ASSERT_TRUE(DriveThrough(keys, {{136.0F, -3.5F, 0.0F}}, 8.0F)) << Where();
				ASSERT_TRUE(StopBus(keys)) << Where();
				drawingWanted = false;
				Key(SDLK_f);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F)) << Where();
				ASSERT_NO_FATAL_FAILURE(TalkToTutor());
				ASSERT_TRUE(ReachState(1270, 2.0F)) << story.StatesText();
				SkipDialogue();
				ASSERT_NO_FATAL_FAILURE(TipOverTheQuestion());
				if (refuseFirst)
				{
					// The lines after the no end by themselves; the player, still looking at him, reads his name
					// again and could talk to him at once.
					Answer(SDLK_n);
					ASSERT_TRUE(ReachState(1260, 2.0F)) << story.StatesText();
					ASSERT_TRUE(RunUntil([] { return (!DialogueRuns()); }, 60.0F));
					drawingWanted = true;
					EXPECT_TRUE(RunUntil([] { return (FindText(Tutor()->GetActorName()) != nullptr); }, 4.0F)) << "his name after his lines, read\n" << InterfaceTexts();
					WriteScreenshot(Grab(), "tutorial-name-after-lines");
					drawingWanted = false;
					// A few steps back, as a player thinks it over, and up to him again.
					Vector3D back = FigureNode()->GetWorldPosition() - Tutor()->GetPosition();
					back.z = 0.0F;
					ASSERT_TRUE(WalkTo(Tutor()->GetPosition() + Normalize(back) * 4.0F, 0.5F)) << Where();
					ASSERT_NO_FATAL_FAILURE(TalkToTutor());
					ASSERT_TRUE(ReachState(1270, 2.0F)) << story.StatesText();
					SkipDialogue();
				}

				Answer(SDLK_y);
				ASSERT_TRUE(ReachState(1272, 2.0F)) << story.StatesText();
				SkipDialogue();
				if (unclearFirst)
				{
					size_t asked = story.LineMark();
					Answer(SDLK_n);
					ASSERT_TRUE(RunUntil([this, asked] { return (story.LineMark() > asked); }, 3.0F)) << story.StatesText();
					SkipDialogue();
					EXPECT_EQ(story.State(), 1272);
				}

				Answer(SDLK_y);
				ASSERT_TRUE(ReachState(1280, 2.0F)) << story.StatesText();
				SkipDialogue();

				// Looking round from the stand, the player finds the course's start marked across the field.
				ASSERT_TRUE(RunUntil([] { return (Marked("parkourHoldInfo")); }, 2.0F));
				EXPECT_FALSE(Marked("jakobStandInfo"));
				ASSERT_TRUE(AimAt(Point3D(11.0F, -62.5F, 8.0F))) << Where();
				EXPECT_GE(YellowMarkerSeen("tutorial-way-course"), 40U) << "the course's start from the stand";
				// On foot, the tip sends the player back into the bus first.
				ASSERT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking);
				ASSERT_NO_FATAL_FAILURE(CheckTip(1280));
			}

			// Back in the bus, across the field from the stand toward the course's start, come at from its far end:
			// stopped near it, the bus is put on it lined up with the lane after a fade, and the panel says why.
			void ToTheCourse(void)
			{
				ASSERT_NO_FATAL_FAILURE(GetIn());
				DrivingKeys keys;
				drawingWanted = true;
				ASSERT_TRUE(Drive(keys, {{141.0F, -20.0F, 0.0F}, {125.0F, -30.0F, 0.0F}, {20.0F, -38.0F, 0.0F}}, 7.0F)) << Where();
				ASSERT_TRUE(StopBus(keys)) << Where();
				ASSERT_NO_FATAL_FAILURE(LinedUpAtTheStart());
			}

			// Put on the course's start after a fade: lined up in the lane, standing, and told so.
			void LinedUpAtTheStart(void)
			{
				ASSERT_TRUE(ReachState(1290, 8.0F)) << Where() << " " << story.StatesText();
				EXPECT_NE(Messages().find(Tutorial()->GetString(StringID('FTCH'))), std::string::npos) << Messages();
				const Point3D start = Tutorial()->FindNode("parkourStart")->GetNode()->GetWorldPosition();
				EXPECT_LT(Magnitude((BusNode()->GetWorldPosition() - start).GetVector2D()), 0.5F) << Where();
				EXPECT_LT(std::fabs(BusHeading()), 5.0F * K::radians) << Where();
			}

			// Between the two rows of cones to the course's end in time and without touching them.
			void ThroughTheCourse(void)
			{
				DrivingKeys keys;
				ASSERT_TRUE(Drive(keys, {{20.0F, -56.5F, 0.0F}}, 4.0F)) << Where();
				ASSERT_TRUE(ReachState(1300, 1.0F)) << story.StatesText();
				ASSERT_TRUE(DriveThrough(keys, {{104.0F, -56.5F, 0.0F}}, 8.0F)) << Where();
				ASSERT_TRUE(ReachState(1310, 5.0F)) << Where() << " " << story.StatesText() << " collisions " << Tutorial()->GetCollisionCount();
				ASSERT_TRUE(StopBus(keys)) << Where();
				drawingWanted = false;
				SkipDialogue();
			}

			// The cones of a group of the world (the course's "Parkour", the test street's "Roadworks"), each a body
			// of its own.
			static std::vector<const PhysicsObjectController *> Cones(const char *group = "Parkour")
			{
				std::vector<const PhysicsObjectController *> cones;
				const Node *root = TheWorldMgr->GetWorld()->GetRootNode();
				const Node *top = root;
				while ((top) && ((!top->GetNodeName()) || (std::strcmp(top->GetNodeName(), group) != 0)))
				{
					top = root->GetNextNode(top);
				}

				for (const Node *node = (top) ? top->GetFirstSubnode() : nullptr; node; node = top->GetNextNode(node))
				{
					const Controller *controller = node->GetController();
					const char *name = node->GetNodeName();
					if ((name) && (std::strstr(name, "Cone")) && (controller) && (controller->GetControllerType() == kControllerPhysicsObject))
					{
						cones.push_back(static_cast<const PhysicsObjectController *>(controller));
					}
				}

				return (cones);
			}

			// The cones away from their places: those the bus has knocked aside.
			static std::string KnockedCones(const char *group = "Parkour")
			{
				std::string names;
				for (const PhysicsObjectController *cone : Cones(group))
				{
					const Node *node = cone->GetTargetNode();
					if (Magnitude(node->GetWorldPosition() - cone->GetInitialTransform().GetTranslation()) > 0.25F)
					{
						names += std::string((names.empty()) ? "" : " ") + node->GetNodeName();
					}
				}

				return (names);
			}

			// How near the bus's hull has come to each cone's axis, from the call on, by name: the hull touches a
			// cone some 0.2 from its axis (the cone's radius at the hull's floor and the physics' margin).
			std::map<std::string, float>	coneGaps;
			bool							watchingCones = false;

			void WatchTheCones(void)
			{
				coneGaps.clear();
				if (watchingCones)
				{
					return;
				}

				watchingCones = true;
				std::vector<const PhysicsObjectController *> cones = Cones();
				const Node *box = FindBusMarker("chassisBounding");
				ASSERT_NE(box, nullptr);
				AddFrameObserver([this, cones, box](uint64)
				{
					for (const PhysicsObjectController *cone : cones)
					{
						// In the box's space, x along the bus (12), y across it (2.54).
						Point3D p = box->GetInverseWorldTransform() * cone->GetTargetNode()->GetWorldPosition();
						float along = std::fmax(std::fmax(-p.x, p.x - 12.0F), 0.0F);
						float across = std::fmax(std::fmax(-p.y, p.y - 2.54F), 0.0F);
						float gap = std::sqrt(along * along + across * across);
						auto entry = coneGaps.try_emplace(cone->GetTargetNode()->GetNodeName(), gap).first;
						entry->second = std::fmin(entry->second, gap);
					}
				});
			}

			std::string ConeGaps(void) const
			{
				std::string text;
				char gap[64];
				for (const auto& entry : coneGaps)
				{
					std::snprintf(gap, sizeof(gap), " %s %.2f", entry.first.c_str(), entry.second);
					text += gap;
				}

				return (text);
			}

			// The cones the hull has come within the distance of: touched ones, and none that it passed.
			std::string ReachedCones(float within = 0.3F) const
			{
				std::string names;
				for (const auto& entry : coneGaps)
				{
					if (entry.second < within)
					{
						names += ((names.empty()) ? "" : " ") + entry.first;
					}
				}

				return (names);
			}

			// The bus steered by the arrow keys so that its front's left corner (its node) follows the line y(x),
			// at about the speed, until that corner passes x.
			static bool DriveAlong(DrivingKeys& keys, const std::function<float (float)>& line, float x, float speed, const std::function<bool (void)>& done = nullptr)
			{
				for (int step = 0; step < 4000; step++)
				{
					Point3D here = BusNode()->GetWorldPosition();
					if ((here.x >= x) || ((done) && (done())))
					{
						return (true);
					}

					float ahead = here.x + 6.0F;
					keys.Steer(TurnAngle(BusHeading(), here, Point3D(ahead, line(ahead), 0.0F)));
					keys.Speed(std::fabs(Bus()->GetSpeed()), speed);
					Frame();
				}

				return (false);
			}

			// Along the course at a walk, the bus's right side grazing the left row's cones from the third to the
			// sixth, to the course's end: four touched cones send the player back.
			void IntoFourCones(void)
			{
				DrivingKeys keys;
				ASSERT_TRUE(Drive(keys, {{14.0F, -57.0F, 0.0F}}, 3.0F)) << Where();
				ASSERT_TRUE(ReachState(1300, 1.0F)) << story.StatesText();
				// Wide of the first two cones, then over to a line a little south of the one on which the bus's
				// side grazes the row: the keys steer no finer than a tenth of a metre, and the bus keeps a little
				// north of the line. Further south, the bus's corner would push the cones along before it.
				auto line = [](float x)
				{
					return (-57.0F - 0.4F * std::fmin(std::fmax((x - 34.0F) / 8.0F, 0.0F), 1.0F));
				};

				ASSERT_TRUE(DriveAlong(keys, line, 104.0F, 3.0F, [this] { return (story.State() != 1300); })) << Where();
				ASSERT_TRUE(ReachState(1284, 5.0F)) << Where() << " " << story.StatesText() << " collisions " << Tutorial()->GetCollisionCount() << " knocked " << KnockedCones();
				ASSERT_TRUE(StopBus(keys)) << Where();
			}

			// After a failed attempt the bus is put back on the start, lined up, whatever the player does meanwhile.
			void BackToTheCourse(void)
			{
				ASSERT_NO_FATAL_FAILURE(LinedUpAtTheStart());
				SkipDialogue();
			}

			// A picture from the chase view where the bus got stuck.
			std::string Stuck(const char *name)
			{
				KeyEvent(SDLK_F2, true);
				Frame();
				KeyEvent(SDLK_F2, false);
				WriteScreenshot(Grab(), name);
				Key(SDLK_F1);
				char text[64];
				std::snprintf(text, sizeof(text), " speed %.2f", Bus()->GetSpeed());
				return (Where() + text);
			}

			// A point in the frame of the bus model's markers and parts.
			static Point3D OnBus(float x, float y, float z = 0.0F)
			{
				return (FindBusMarker("lift")->GetSuperNode()->GetWorldTransform() * Point3D(x, y, z));
			}

			static bool TutorSeated(void)
			{
				const StoryCharacterController *character = Tutor()->GetCharacter();
				return ((character) && (character->GetHumanFlags() & kHumanSeated));
			}

			static const LiftController *Lift(void)
			{
				return (PlayerBus()->GetLiftController());
			}

			// Someone rides on the lift (a person in a wheelchair is seated wherever he is).
			static bool OnTheLift(void)
			{
				return (Lift()->GetLiftTarget()->GetFirstSubnode() != nullptr);
			}

			// The view from the eyes (V switches back from the view behind the walker).
			static void EyeView(void)
			{
				GameWorld *world = GameWorld::Get();
				if (world->GetCurrentCamera() == world->GetThirdPersonCamera())
				{
					Key(SDLK_v);
					Frame();
				}
			}

			// Out of the driver's seat with F.
			static bool GetOut(void)
			{
				Key(SDLK_f);
				return (RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F));
			}

			// Along the bus's right side, wide of the lift, to the driver's door and in with F.
			static void BackIn(void)
			{
				ASSERT_TRUE(WalkTo(OnBus(5.5F, -4.0F), 0.5F)) << Where();
				ASSERT_NO_FATAL_FAILURE(GetIn());
			}

			// Out of the bus and to the lift's panel just rearward of the rear door, from the front so as to stay out
			// of the lift's way, to where a person stands to work it; the panel is looked at and taken with E, and
			// works from then on.
			void AtTheLiftPanel(void)
			{
				if (LocalPlayer()->GetCameraMode() != kCameraModeWalking)
				{
					ASSERT_TRUE(GetOut()) << Where();
				}

				Node *panel = FindBusMarker("liftInteraction");
				ASSERT_NE(panel, nullptr);
				const CaptionProperty *caption = static_cast<const CaptionProperty *>(panel->GetProperty('capt'));
				ASSERT_NE(caption, nullptr);
				Point3D p;
				Vector3D axis[3];
				static_cast<Geometry *>(panel)->GetWorldBox(&p, axis);
				Vector3D out = OnBus(0.0F, -1.0F) - OnBus(0.0F, 0.0F);
				ASSERT_TRUE(WalkTo(OnBus(5.5F, -4.0F), 0.5F)) << Where();
				ASSERT_TRUE(WalkTo(OnBus(2.6F, -4.0F), 0.4F)) << Where();
				ASSERT_TRUE(WalkTo(p + out * 0.6F, 0.3F)) << Where();
				EyeView();
				ASSERT_TRUE(AimAt(p)) << Where();
				drawingWanted = true;

				// E, and where it does not reach the panel a step of the view up or down, or a step nearer.
				for (int a = 0; (a < 8) && (!caption->GetActivatorNode()); a++)
				{
					Key(SDLK_e);
					if (caption->GetActivatorNode())
					{
						break;
					}

					if (a % 3 == 2)
					{
						HoldKey(SDLK_w, kStepSeconds);
					}
					else
					{
						TiltStep(a % 3 == 0);
					}

					Wait(0.2F);
				}

				if (!caption->GetActivatorNode())
				{
					WriteScreenshot(Grab(), "tutorial-lift-panel");
				}

				drawingWanted = false;
				ASSERT_NE(caption->GetActivatorNode(), nullptr) << Where() << " panel (" << p.x << " " << p.y << " " << p.z << ")";

				// The rear door opened from beside the lift.
				if (!LocalPlayer()->GetBusDisplayState().rearDoorOpen)
				{
					Key(SDLK_3);
					ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F)) << Where();
				}
			}

			static std::string Messages(void)
			{
				const TextElement *text = (TheSubtitleInterface) ? TheSubtitleInterface->GetMessageText() : nullptr;
				return (((text) && (text->GetText())) ? std::string(text->GetText()) : std::string());
			}

			// A key of the lift's panel, once the lift stands still, and the movement until it ends.
			static bool MoveLift(SDL_Keycode key, int32 phase)
			{
				if (!RunUntil([] { return (Lift()->GetLiftReady()); }, 10.0F))
				{
					return (false);
				}

				Key(key);
				return (RunUntil([phase] { return ((Lift()->GetLiftReady()) && (Lift()->GetLiftPhase() == phase)); }, 15.0F));
			}

			// The bus driven along the street until the lift stands at the x of the point, and stopped.
			static bool StopWithTheLiftAt(DrivingKeys& keys, float x, float y)
			{
				Node *lift = FindBusMarker("lift");
				for (int step = 0; (step < 3000) && (lift->GetWorldPosition().x < x); step++)
				{
					Point3D here = BusNode()->GetWorldPosition();
					keys.Steer(TurnAngle(BusHeading(), here, Point3D(here.x + 20.0F, y, 0.0F)));
					keys.Speed(std::fabs(Bus()->GetSpeed()), (lift->GetWorldPosition().x < x - 10.0F) ? 5.0F : 1.5F);
					Frame();
				}

				return (StopBus(keys));
			}

			// At the first stop of the wheelchair lesson: the bus knelt (Q), the lift switched on (L), the lesson
			// offered (yes or no), and the rear door opened (3).
			void KneelAndSwitchTheLiftOn(bool lesson)
			{
				ASSERT_TRUE(ReachState(1323, 5.0F)) << Where() << " " << story.StatesText();
				SkipDialogue();
				Key(SDLK_q);
				ASSERT_TRUE(ReachState(1324, 5.0F)) << story.StatesText() << " kneel " << PlayerBus()->GetKneelAngle();
				SkipDialogue();
				Key(SDLK_l);
				ASSERT_TRUE(ReachState(1325, 5.0F)) << story.StatesText();
				SkipDialogue();
				Answer(lesson ? SDLK_y : SDLK_n);
				ASSERT_TRUE(ReachState(lesson ? 1326 : 1335, 5.0F)) << story.StatesText();
			}

			static std::string LiftLessonText(void)
			{
				const Action *awaited = Tutorial()->GetAwaitedAction();
				char text[160];
				std::snprintf(text, sizeof(text), " lift phase %d ready %d step %d awaited %08X dialogue %d", int(Lift()->GetLiftPhase()), int(Lift()->GetLiftReady()), int(Tutorial()->GetLiftStep()), (awaited) ? unsigned(awaited->GetActionType()) : 0U, int(DialogueRuns()));
				return (text);
			}

			// The lift lesson at the panel: each of the six movements once the tutor has named it; yes to a second
			// round, the six again, and no to a third.
			void LiftLesson(void)
			{
				static const struct { int32 state; SDL_Keycode key; int32 phase; } kSteps[6] =
				{
					{1326, SDLK_KP_6, LiftController::kPhaseExtended}, {1327, SDLK_KP_8, LiftController::kPhaseLowered},
					{1328, SDLK_KP_1, LiftController::kPhaseStowed}, {1329, SDLK_KP_9, LiftController::kPhaseLowered},
					{1330, SDLK_KP_2, LiftController::kPhaseExtended}, {1331, SDLK_KP_4, LiftController::kPhaseStowed}
				};

				for (int round = 0; round < 2; round++)
				{
					for (int a = 0; a < 6; a++)
					{
						const auto& step = kSteps[a];
						ASSERT_TRUE(ReachState(step.state, 10.0F)) << story.StatesText() << LiftLessonText();
						SkipDialogue();
						char key[16];
						std::snprintf(key, sizeof(key), "keypad %c", char('0' + step.key - SDLK_KP_1 + 1));
						if (round == 0)
						{
							// The tip says which key and where; a key the step holds back says which one it wants.
							std::string tip = Tutorial()->GetString(StringID('TALK', Text::StringToType(std::to_string(step.state).c_str()), 'TIPP'));
							EXPECT_NE(tip.find(key), std::string::npos) << step.state << ": " << tip;
							EXPECT_NE(tip.find("panel"), std::string::npos) << step.state << ": " << tip;
							ASSERT_NO_FATAL_FAILURE(CheckTip(step.state));
							ASSERT_TRUE(RunUntil([] { return (Lift()->GetLiftReady()); }, 10.0F));
							int32 phase = Lift()->GetLiftPhase();
							Key(kSteps[(a + 1) % 6].key);
							Wait(0.3F);
							EXPECT_NE(Messages().find(std::string("this step is ") + key), std::string::npos) << step.state << ": " << Messages();
							EXPECT_EQ(Lift()->GetLiftPhase(), phase) << step.state;
							EXPECT_EQ(story.State(), step.state);
						}

						ASSERT_TRUE(MoveLift(step.key, step.phase)) << "lift step of " << step.state << LiftLessonText();
					}

					ASSERT_TRUE(ReachState(1332, 5.0F)) << story.StatesText();
					SkipDialogue();
					if (round == 0)
					{
						Answer(SDLK_y);
						ASSERT_TRUE(ReachState(1326, 5.0F)) << story.StatesText();
					}
				}

				// No to a third round: with the door open and the lift on, the countdown starts at once.
				Answer(SDLK_n);
				ASSERT_TRUE(ReachState(1336, 5.0F)) << story.StatesText();
			}

			// With the countdown running: the lift out at the kerb, the tutor rolls onto it (and it does not fold in
			// under him), up to the floor, and into the bus.
			void TheTutorRollsAboard(void)
			{
				ASSERT_TRUE(ReachState(1336, 5.0F)) << story.StatesText();
				ASSERT_TRUE(MoveLift(SDLK_KP_6, LiftController::kPhaseExtended)) << Lift()->GetLiftPhase();
				ASSERT_TRUE(ReachState(1340, 2.0F)) << story.StatesText();
				ASSERT_TRUE(RunUntil([] { return (OnTheLift()); }, 30.0F)) << "the tutor on the lift at (" << Tutor()->GetPosition().x << " " << Tutor()->GetPosition().y << ")";
				Key(SDLK_KP_4);
				Wait(0.3F);
				EXPECT_NE(Messages().find("Someone is on the lift"), std::string::npos) << Messages();
				EXPECT_NE(Messages().find("Jakob is on the lift: raise it"), std::string::npos) << Messages();
				EXPECT_EQ(Lift()->GetLiftPhase(), LiftController::kPhaseExtended);
				ASSERT_TRUE(MoveLift(SDLK_KP_8, LiftController::kPhaseLowered)) << Lift()->GetLiftPhase();
				ASSERT_TRUE(ReachState(1350, 2.0F)) << story.StatesText();
				SkipDialogue();
				ASSERT_TRUE(ReachState(1360, 2.0F)) << story.StatesText();
				ASSERT_TRUE(RunUntil([] { return ((TutorSeated()) && (Lift()->GetLiftTarget()->GetFirstSubnode() == nullptr)); }, 30.0F)) << "the tutor in the bus at (" << Tutor()->GetPosition().x << " " << Tutor()->GetPosition().y << ")";
			}

			// At the second stop: the rear door opened, the lift out and up at the floor (keypad 9); the tutor rolls
			// onto it, down (keypad 2), and off.
			void TheTutorRollsOff(void)
			{
				ASSERT_TRUE(ReachState(1362, 2.0F)) << Where() << " " << story.StatesText();
				Key(SDLK_l);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().liftMode); }, 2.0F));
				Key(SDLK_3);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F));
				ASSERT_NO_FATAL_FAILURE(AtTheLiftPanel());
				ASSERT_TRUE(MoveLift(SDLK_KP_9, LiftController::kPhaseLowered)) << Lift()->GetLiftPhase();
				ASSERT_TRUE(ReachState(1365, 5.0F)) << story.StatesText();
				ASSERT_TRUE(RunUntil([] { return (OnTheLift()); }, 30.0F)) << "the tutor on the lift at (" << Tutor()->GetPosition().x << " " << Tutor()->GetPosition().y << ")";
				Frame();
				EXPECT_NE(Messages().find("Jakob is on the lift: lower it"), std::string::npos) << Messages();
				ASSERT_TRUE(MoveLift(SDLK_KP_2, LiftController::kPhaseExtended)) << Lift()->GetLiftPhase();
				ASSERT_TRUE(ReachState(1370, 5.0F)) << story.StatesText();
			}

			// The empty lift folded away (keypad 1 down and in from the floor, keypad 4 in from the kerb), back in,
			// the rear door closed (4).
			void StowTheLift(void)
			{
				ASSERT_TRUE(RunUntil([] { return (Lift()->GetLiftReady()); }, 10.0F));
				if (Lift()->GetLiftPhase() != LiftController::kPhaseStowed)
				{
					SDL_Keycode key = (Lift()->GetLiftPhase() == LiftController::kPhaseLowered) ? SDLK_KP_1 : SDLK_KP_4;
					ASSERT_TRUE(MoveLift(key, LiftController::kPhaseStowed)) << Lift()->GetLiftPhase();
				}

				ASSERT_NO_FATAL_FAILURE(BackIn());
				Key(SDLK_4);
				ASSERT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F));
				// The lift switched off: the pedal drives again once the motor has settled.
				Key(SDLK_l);
				ASSERT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().liftMode); }, 10.0F));
			}

			// From the field south of the streets round into the first street, and stopped with the lift beside the
			// wheelchair. Stopped short first, the lift out of the wheelchair's reach: the stop is not taken until
			// the bus stands with its rear door beside the tutor, and the panel says how far he is.
			void RoundIntoTheFirstStreetToTheWheelchair(DrivingKeys& keys, bool stopShort)
			{
				ASSERT_TRUE(DriveThrough(keys, {{70.0F, -27.5F, 0.0F}, {61.5F, -24.0F, 0.0F}, {58.0F, -15.5F, 0.0F}, {61.5F, -7.0F, 0.0F}, {70.0F, -3.5F, 0.0F}, {85.0F, -3.5F, 0.0F}}, 4.0F)) << Stuck("tutorial-loop");
				EXPECT_TRUE(Marked("wheelChairStartInfo"));
				EXPECT_FALSE(Marked("wheelChairRoundLeft") || Marked("wheelChairRoundRight"));
				if (stopShort)
				{
					ASSERT_TRUE(StopWithTheLiftAt(keys, 97.0F, -3.5F)) << Where();
					Wait(2.0F);
					EXPECT_EQ(story.State(), 1322) << story.StatesText();
					EXPECT_NE(Messages().find("Jakob is 1"), std::string::npos) << Messages();
					ReleaseHandBrake();
				}

				ASSERT_TRUE(StopWithTheLiftAt(keys, 111.0F, -3.5F)) << Where();
			}

			// Yes to the wheelchair lesson, and from the course's end round its east end, west and round into the
			// street, to the first stop of the lesson, stopped short of it once.
			void ToTheWheelchair(void)
			{
				ASSERT_TRUE(ReachState(1310, 2.0F)) << story.StatesText();
				Answer(SDLK_y);
				ASSERT_TRUE(ReachState(1320, 2.0F)) << story.StatesText();
				SkipDialogue();
				DrivingKeys keys;
				EXPECT_TRUE(Marked("wheelChairRoundLeft"));
				EXPECT_FALSE(Marked("wheelChairStartInfo"));
				ASSERT_TRUE(Drive(keys, {{120.0F, -56.0F, 0.0F}, {133.0F, -48.0F, 0.0F}, {135.0F, -36.0F, 0.0F}}, 7.0F)) << Where();

				// The turn's directions are told whole, longer than a node's caption keeps.
				std::string caption = Tutorial()->GetString(StringID('NODE', '0020', 'CAPT'));
				ASSERT_GT(caption.size(), 63U);
				EXPECT_NE(Messages().find(caption), std::string::npos) << Messages();
				ASSERT_TRUE(Drive(keys, {{125.0F, -28.0F, 0.0F}, {90.0F, -27.5F, 0.0F}}, 7.0F)) << Where();
				EXPECT_TRUE(Marked("wheelChairRoundRight"));
				EXPECT_FALSE(Marked("wheelChairRoundLeft") || Marked("wheelChairStartInfo"));
				ASSERT_NO_FATAL_FAILURE(RoundIntoTheFirstStreetToTheWheelchair(keys, true));
			}

			// Along the street, left into the next street north and right into the one after, to the second stop.
			// The markers stand one at a time: at the crossing to turn left at, then at the one to turn right at,
			// and at the stop once both are reached.
			void ToTheSecondStop(void)
			{
				DrivingKeys keys;
				EXPECT_TRUE(Marked("wheelChairTurnLeft"));
				EXPECT_FALSE(Marked("wheelChairTurnRight") || Marked("wheelChairEndInfo"));
				ASSERT_TRUE(Drive(keys, {{138.0F, -3.5F, 0.0F}, {146.0F, -2.0F, 0.0F}, {150.5F, 4.0F, 0.0F}, {151.5F, 12.0F, 0.0F}, {151.5F, 55.0F, 0.0F}}, 8.0F)) << Where();
				EXPECT_TRUE(Marked("wheelChairTurnRight"));
				EXPECT_FALSE(Marked("wheelChairTurnLeft") || Marked("wheelChairEndInfo"));
				ASSERT_TRUE(DriveThrough(keys, {{155.0F, 66.0F, 0.0F}, {163.0F, 70.5F, 0.0F}}, 4.0F)) << Where();
				EXPECT_TRUE(Marked("wheelChairEndInfo"));
				EXPECT_FALSE(Marked("wheelChairTurnLeft") || Marked("wheelChairTurnRight"));
				// Along the plate with the rear door by its column and the front well past the plate's near end.
				ASSERT_TRUE(StopWithTheLiftAt(keys, 194.0F, 70.5F)) << Where();
			}

			// From the second stop on east, right down the last street, across the field south of the streets and
			// round into the first street again, to the first stop.
			void BackToTheFirstStop(void)
			{
				DrivingKeys keys;
				ASSERT_TRUE(Drive(keys, {{205.0F, 70.5F, 0.0F}, {214.0F, 68.0F, 0.0F}, {218.5F, 60.0F, 0.0F}, {218.5F, 10.0F, 0.0F}, {218.0F, -10.0F, 0.0F}, {210.0F, -22.0F, 0.0F}, {195.0F, -25.0F, 0.0F}, {90.0F, -27.5F, 0.0F}}, 8.0F)) << Where();
				ASSERT_NO_FATAL_FAILURE(RoundIntoTheFirstStreetToTheWheelchair(keys, false));
			}

			// From the second stop east, north up the last street, west along the third and north up the first, to
			// the final test's start.
			// A marker stands at each turn in turn, and at the start after the last.
			void ToTheFinalTest(void)
			{
				DrivingKeys keys;
				EXPECT_TRUE(Marked("test3TurnLeft"));
				EXPECT_FALSE(Marked("test3StartInfo"));
				ASSERT_TRUE(Drive(keys, {{212.0F, 70.5F, 0.0F}, {221.0F, 73.0F, 0.0F}, {225.5F, 80.0F, 0.0F}, {225.5F, 130.0F, 0.0F}}, 9.0F)) << Where();
				EXPECT_TRUE(Marked("test3TurnLeftAgain"));
				EXPECT_FALSE(Marked("test3TurnLeft") || Marked("test3StartInfo"));
				ASSERT_TRUE(DriveThrough(keys, {{225.5F, 140.0F, 0.0F}, {223.0F, 148.0F, 0.0F}, {215.0F, 151.5F, 0.0F}, {14.0F, 151.5F, 0.0F}}, 9.0F)) << Where();
				EXPECT_TRUE(Marked("test3TurnRight"));
				EXPECT_FALSE(Marked("test3TurnLeftAgain") || Marked("test3StartInfo"));
				ASSERT_TRUE(DriveThrough(keys, {{6.0F, 154.0F, 0.0F}, {3.5F, 162.0F, 0.0F}, {3.5F, 200.0F, 0.0F}}, 9.0F)) << Where();
				EXPECT_TRUE(Marked("test3StartInfo"));
				EXPECT_FALSE(Marked("test3TurnRight"));
				ASSERT_TRUE(DriveThrough(keys, {{3.5F, 214.0F, 0.0F}}, 3.0F)) << Where();
				ASSERT_TRUE(StopBus(keys)) << Where();
			}

			// The line of the bus's front left corner along the test's street: in the middle of the lane, clear of
			// the roadworks' cones by the kerb; a careless driver hugs the kerb and runs into them.
			static constexpr float kLaneMiddle = 219.8F;
			static constexpr float kByTheKerb = 218.0F;

			// Along the test's street on the line with a stop and a departure at each x, and on into the test's end.
			static bool ServeTheTestStop(DrivingKeys& keys, std::initializer_list<float> stops, float y = kLaneMiddle)
			{
				for (float x : stops)
				{
					if ((!DriveThrough(keys, {{x, y, 0.0F}}, 6.0F)) || (!StopBus(keys)))
					{
						return (false);
					}

					Wait(1.0F);
					if (!Drive(keys, {{x + 8.0F, y, 0.0F}}, 6.0F))
					{
						return (false);
					}
				}

				return (DriveThrough(keys, {{136.0F, y, 0.0F}}, 6.0F));
			}

			// From the test's end round the block (south, west along the street below and north up the first
			// street) and through the test's start into its street again without stopping there: slowly through
			// the corners, and deep into each junction before turning, so that the bus's side clears the lamp posts
			// at the corner and along the kerb. The test begins again as the bus passes the start.
			void RoundTheBlock(DrivingKeys& keys)
			{
				for (const auto& leg : std::vector<std::pair<std::vector<Point3D>, float>>
				{
					{{{142.0F, 216.0F, 0.0F}, {144.5F, 208.0F, 0.0F}, {144.5F, 170.0F, 0.0F}}, 9.0F},
					{{{143.5F, 160.0F, 0.0F}, {138.0F, 151.0F, 0.0F}, {130.0F, 148.0F, 0.0F}, {116.0F, 149.5F, 0.0F}}, 3.0F},
					{{{24.0F, 150.5F, 0.0F}}, 9.0F},
					{{{10.0F, 151.0F, 0.0F}, {4.0F, 155.0F, 0.0F}, {2.0F, 162.0F, 0.0F}, {3.0F, 170.0F, 0.0F}}, 3.0F},
					{{{3.0F, 200.0F, 0.0F}}, 9.0F},
					{{{2.5F, 212.0F, 0.0F}, {4.5F, 218.5F, 0.0F}, {11.0F, 221.5F, 0.0F}, {20.0F, 222.0F, 0.0F}, {30.0F, 220.0F, 0.0F}}, 3.0F}
				})
				{
					ASSERT_TRUE(DriveThrough(keys, leg.first, leg.second)) << Stuck("tutorial-block");
				}

				ASSERT_TRUE(ReachState(1400, 2.0F)) << Where() << " " << story.StatesText();
			}

			// The final test, asked about over the radio: a no first, which he answers by asking again, then a yes;
			// from the test's start east along the middle of the street's lane, past the roadworks by the kerb,
			// with two stops and departures on the way the first time, which with the departure from the start are
			// one too many: the tutor sends the player back, who drives round the block and into the test's street
			// again. The second time with two stops, but hugging the kerb, so that the bus runs into the roadworks'
			// cones: the tutor sends the player back again, and the knocked cones stand again once the test begins
			// anew. The third time with two stops in the middle of the lane, which pass.
			void TheFinalTest(void)
			{
				ASSERT_TRUE(ReachState(1380, 3.0F)) << Where() << " " << story.StatesText();
				SkipDialogue();
				size_t asked = story.LineMark();
				Answer(SDLK_n);
				ASSERT_TRUE(RunUntil([this, asked] { return (story.LineMark() > asked); }, 3.0F)) << story.StatesText();
				SkipDialogue();
				EXPECT_EQ(story.SpokenCount("1380/J005", asked), 1) << story.LinesText(asked);
				EXPECT_EQ(story.State(), 1380);
				EXPECT_TRUE(Marked("test3StartInfo")) << "the bus stands at the test's start";
				Answer(SDLK_y);
				// Standing at the start, the bus is in the test at once.
				ASSERT_TRUE((ReachState(1390, 2.0F)) || (story.Passed(1390))) << story.StatesText();
				SkipDialogue();
				ASSERT_TRUE(ReachState(1400, 2.0F)) << Where() << " " << story.StatesText();
				EXPECT_TRUE(Marked("test3HoldInfo")) << "the test's stop";
				EXPECT_FALSE(Marked("test3StartInfo"));
				ASSERT_EQ(Cones("Roadworks").size(), 6U);
				DrivingKeys keys;
				// Slowly round the corner out of the start, wide of the lamp post on the corner's pavement.
				ASSERT_TRUE(Drive(keys, {{4.5F, 218.5F, 0.0F}, {11.0F, 221.5F, 0.0F}, {20.0F, 222.0F, 0.0F}, {30.0F, 220.0F, 0.0F}}, 3.0F)) << Where();
				ASSERT_TRUE(DriveThrough(keys, {{44.0F, kLaneMiddle, 0.0F}, {72.0F, kLaneMiddle, 0.0F}}, 6.0F)) << Where();
				ASSERT_TRUE(ReachState(1400, 2.0F)) << Where() << " " << story.StatesText();
				ASSERT_TRUE(ServeTheTestStop(keys, {80.0F, 95.0F})) << Where() << " speed " << Bus()->GetSpeed() << " hand brake " << PlayerBus()->GetHandBrakeEngaged() << " lever " << PlayerBus()->GetLeverPosition() << " " << story.StatesText();
				// The departure from the start, from each stop, and from any halt in the tight turn out of the start.
				ASSERT_TRUE(ReachState(1390, 1.0F)) << Where() << " " << story.StatesText() << " departures " << Tutorial()->GetDepartureCount();
				EXPECT_GE(Tutorial()->GetDepartureCount(), 3);
				EXPECT_EQ(Tutorial()->GetCollisionCount(), 0);
				EXPECT_EQ(KnockedCones("Roadworks"), "");

				// Along the kerb the bus's right side runs into the cones, which it knocks over and pushes along.
				ASSERT_NO_FATAL_FAILURE(RoundTheBlock(keys));
				size_t careless = story.LineMark();
				ASSERT_TRUE(DriveThrough(keys, {{44.0F, kByTheKerb, 0.0F}, {72.0F, kByTheKerb, 0.0F}}, 6.0F)) << Where();
				EXPECT_GT(Tutorial()->GetCollisionCount(), 0);
				EXPECT_NE(KnockedCones("Roadworks"), "");
				ASSERT_TRUE(ServeTheTestStop(keys, {90.0F, 110.0F}, kByTheKerb)) << Where() << " speed " << Bus()->GetSpeed() << " " << story.StatesText();
				ASSERT_TRUE(ReachState(1390, 3.0F)) << Where() << " " << story.StatesText() << " departures " << Tutorial()->GetDepartureCount();
				EXPECT_EQ(Tutorial()->GetDepartureCount(), 2);
				EXPECT_GT(Tutorial()->GetCollisionCount(), 0);
				// The tutor says why, on the subtitle line, and the test's start is marked for the next attempt.
				std::string why = Tutorial()->GetString(StringID('TALK', '1400', 'J002', 'SUBT'));
				ASSERT_TRUE(RunUntil([this, why] { return (story.Showed(why)); }, 5.0F)) << story.LinesText(careless);
				EXPECT_EQ(story.SpokenCount("1400/J002", careless), 1) << story.LinesText(careless);
				EXPECT_EQ(story.SpokenCount("1400/J001", careless), 0);
				EXPECT_TRUE(Marked("testRetryTurn1"));
				EXPECT_FALSE(Marked("test3StartInfo") || Marked("test3HoldInfo"));

				ASSERT_NO_FATAL_FAILURE(RoundTheBlock(keys));
				EXPECT_EQ(KnockedCones("Roadworks"), "") << "the cones stand again for the next attempt";
				EXPECT_EQ(Tutorial()->GetCollisionCount(), 0);
				ASSERT_TRUE(DriveThrough(keys, {{44.0F, kLaneMiddle, 0.0F}, {72.0F, kLaneMiddle, 0.0F}}, 6.0F)) << Where();
				ASSERT_TRUE(ServeTheTestStop(keys, {90.0F, 110.0F})) << Where() << " speed " << Bus()->GetSpeed() << " hand brake " << PlayerBus()->GetHandBrakeEngaged() << " lever " << PlayerBus()->GetLeverPosition() << " " << story.StatesText();
				ASSERT_TRUE(ReachState(1420, 3.0F)) << Where() << " " << story.StatesText() << " departures " << Tutorial()->GetDepartureCount() << " collisions " << Tutorial()->GetCollisionCount() << " knocked " << KnockedCones("Roadworks");
				EXPECT_EQ(Tutorial()->GetDepartureCount(), 2);
				EXPECT_EQ(KnockedCones("Roadworks"), "");
				// Right at the marked crossing and down the street to the tutor's stand.
				EXPECT_TRUE(Marked("testEndTurnRight"));
				EXPECT_FALSE(Marked("jakobStandInfo"));
				ASSERT_TRUE(DriveThrough(keys, {{142.0F, 216.0F, 0.0F}, {144.5F, 208.0F, 0.0F}, {144.5F, 0.0F, 0.0F}}, 9.0F)) << Where();
				ASSERT_TRUE(StopBus(keys)) << Where();
				EXPECT_TRUE(Marked("jakobStandInfo"));
				EXPECT_FALSE(Marked("testEndTurnRight"));
			}

			static bool MenuWorldShown(void)
			{
				const World *world = TheWorldMgr->GetWorld();
				return ((!StoryChapters::GetRunningChapter()) && (TheMainMenuWindow) && (MenuWorldInterface::MenuWorldShown()) && (world) && (Text::CompareText(world->GetWorldName(), "world/menu")));
			}

			// The wheelchair lesson from the tutor's question to the fade after its end, the first time without the
			// lift lesson and too slow (the player dawdles once the tutor is aboard), with the reminders while the
			// rear door is shut and while the lift is off; then again from the first stop, with the lift lesson,
			// in time.
			void TheWheelchairLesson(void)
			{
				ASSERT_NO_FATAL_FAILURE(ToTheWheelchair());
				ASSERT_TRUE(ReachState(1322, 1.0F) || story.Passed(1322)) << Where() << " " << story.StatesText();
				ASSERT_NO_FATAL_FAILURE(KneelAndSwitchTheLiftOn(false));

				size_t waiting = story.LineMark();
				Wait(21.0F);
				EXPECT_EQ(story.SpokenCount("1320/J002", waiting), 1);
				// The lift switched off, which ends once the motor has settled, and the rear door opened at the
				// lift's panel; back in, the lift on again.
				Key(SDLK_l);
				ASSERT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().liftMode); }, 10.0F));
				ASSERT_NO_FATAL_FAILURE(AtTheLiftPanel());
				waiting = story.LineMark();
				Wait(21.0F);
				EXPECT_EQ(story.SpokenCount("1320/J003", waiting), 1);
				EXPECT_EQ(story.State(), 1335);
				ASSERT_NO_FATAL_FAILURE(BackIn());
				Key(SDLK_l);
				ASSERT_TRUE(ReachState(1336, 3.0F)) << story.StatesText();
				ASSERT_NO_FATAL_FAILURE(AtTheLiftPanel());

				// Out at the lift's panel, the clock waits for the driver.
				int32 held = Tutorial()->GetCountdownTime();
				Wait(2.0F);
				EXPECT_EQ(Tutorial()->GetCountdownTime(), held);
				ASSERT_NO_FATAL_FAILURE(TheTutorRollsAboard());
				ASSERT_NO_FATAL_FAILURE(StowTheLift());
				ASSERT_TRUE(RunUntil([] { return (Tutorial()->GetCountdownTime() < 0); }, 240.0F)) << Tutorial()->GetCountdownTime();

				// The panel says the time is up, and says it again while the lesson goes on.
				const std::string timeUp = Tutorial()->GetString(StringID('TIME'));
				EXPECT_TRUE(RunUntil([&timeUp] { return (Messages().find(timeUp) != std::string::npos); }, 1.0F)) << Messages();
				ASSERT_TRUE(RunUntil([&timeUp] { return (Messages().find(timeUp) == std::string::npos); }, 15.0F)) << Messages();
				EXPECT_TRUE(RunUntil([&timeUp] { return (Messages().find(timeUp) != std::string::npos); }, 25.0F)) << Messages();

				StoryActor *tutor = Tutor();
				ASSERT_NO_FATAL_FAILURE(ToTheSecondStop());
				ASSERT_NO_FATAL_FAILURE(TheTutorRollsOff());
				// Out at the panel after the time has run out, the clock on screen stands at zero.
				EXPECT_EQ(TheGameTimer->GetCountdownTime().GetTimeValue(), 0);
				ASSERT_TRUE(ReachState(1321, 20.0F)) << story.StatesText();
				SkipDialogue();
				ASSERT_TRUE(ReachState(1320, 10.0F)) << story.StatesText();
				EXPECT_EQ(Tutor(), tutor);
				EXPECT_TRUE(Tutor()->InWheelchair());

				// From the second stop the way's first turn, out of the course, would lead off: the marker stands at
				// the tutor's stop at once, and the panel says why the lesson starts again.
				Wait(0.5F);
				EXPECT_TRUE(Marked("wheelChairStartInfo"));
				EXPECT_FALSE(Marked("wheelChairRoundLeft") || Marked("wheelChairRoundRight"));
				EXPECT_NE(Messages().find(Tutorial()->GetString(StringID('WCBK'))), std::string::npos) << Messages();

				ASSERT_NO_FATAL_FAILURE(StowTheLift());
				ASSERT_NO_FATAL_FAILURE(BackToTheFirstStop());
				ASSERT_NO_FATAL_FAILURE(KneelAndSwitchTheLiftOn(true));
				Key(SDLK_3);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F));
				ASSERT_NO_FATAL_FAILURE(AtTheLiftPanel());
				ASSERT_NO_FATAL_FAILURE(LiftLesson());
				ASSERT_NO_FATAL_FAILURE(TheTutorRollsAboard());
				ASSERT_NO_FATAL_FAILURE(StowTheLift());
				ASSERT_NO_FATAL_FAILURE(ToTheSecondStop());
				ASSERT_NO_FATAL_FAILURE(TheTutorRollsOff());
				ASSERT_TRUE(ReachState(1371, 20.0F)) << story.StatesText();
				SkipDialogue();
				ASSERT_TRUE(ReachState(1375, 10.0F)) << story.StatesText();
				EXPECT_FALSE(Tutor()->InWheelchair());
			}

			// The final test and the tutorial's end: the tutor talked to at his stand, the last lines, the fade,
			// and the menu world back.
			void TheEnd(void)
			{
				ASSERT_NO_FATAL_FAILURE(StowTheLift());
				ASSERT_NO_FATAL_FAILURE(ToTheFinalTest());
				ASSERT_NO_FATAL_FAILURE(TheFinalTest());
				// Out by the door, a few steps clear of the bus and over to the tutor at his stand beside the street.
				ASSERT_TRUE(GetOut()) << Where();
				Point3D front = BusNode()->GetWorldPosition();
				ASSERT_TRUE(WalkTo(Point3D(front.x - 4.0F, front.y, 0.0F), 0.6F)) << Where();
				ASSERT_NO_FATAL_FAILURE(TalkToTutor());
				ASSERT_TRUE(ReachState(1425, 2.0F)) << story.StatesText();
				SkipDialogue();
				ASSERT_TRUE(RunUntil([] { return (MenuWorldShown()); }, 30.0F)) << story.StatesText();
			}
	};
}

// The tutorial as a new player plays it, from the main menu to its end and back to the menu: the meeting, every
// control lesson, the first drive, the questions; the course (with the reminder while the bus stands at its start);
// the wheelchair lesson too slow and then in time with the lift lesson, gone through twice; the final test (a no
// first to the tutor's question), failed once by a departure too many, once by running into the roadworks' cones
// along the kerb, and passed the third time; the last talk with the tutor and the menu world.
TEST_F(TutorialRunTest, FromTheMenuToTheEndAndBackToTheMenu)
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

	// Not clear at first: the tutor goes over it again, the state held, and asks again.
	size_t states = story.StateMark() - 1;
	size_t lines = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(AgreeToTheCourse(false, true));
	EXPECT_TRUE(story.PassedExactly({1260, 1270, 1272, 1280}, states));
	EXPECT_TRUE(story.SpokeInOrder({"1270/J001", "1270/P01Y", "1270/J003", "1270/J004", "1270/J005", "1270/J006", "1270/P01N", "1270/J007", "1270/J004",
		"1270/J005", "1270/J006", "1270/P01Y", "1270/J008"}, lines));
	EXPECT_EQ(story.SpokenCount("1270/J006", lines), 2);

	// Stopped at the start, the tutor says so; standing on, he reminds the player after 20 s that the clock
	// runs once he moves, and does not ask him to stop there.
	size_t waiting = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(ToTheCourse());
	EXPECT_TRUE(RunUntil([this, waiting] { return (story.SpokenCount("1281/J001", waiting) == 1); }, 3.0F)) << story.LinesText(waiting);
	SkipDialogue();
	waiting = story.LineMark();
	Wait(17.0F);
	EXPECT_EQ(story.SpokenCount("1290/J002", waiting), 0);
	Wait(6.0F);
	EXPECT_EQ(story.SpokenCount("1290/J002", waiting), 1);
	EXPECT_EQ(story.SpokenCount("1280/J002", waiting), 0);

	lines = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(ThroughTheCourse());
	EXPECT_TRUE(story.PassedInOrder({1280, 1284, 1290, 1300, 1305, 1310}));
	EXPECT_TRUE(story.SpokeInOrder({"1290/J001", "1310/J001", "1310/J002", "1310/J003"}, lines));
	EXPECT_TRUE(Tutor()->InWheelchair());

	size_t wheelchair = story.StateMark();
	lines = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(TheWheelchairLesson());
	EXPECT_TRUE(story.PassedExactly({1320, 1322, 1323, 1324, 1325, 1335, 1336, 1340, 1350, 1360, 1362, 1364, 1365, 1368, 1370, 1321, 1320,
		1322, 1323, 1324, 1325, 1326, 1327, 1328, 1329, 1330, 1331, 1332, 1326, 1327, 1328, 1329, 1330, 1331, 1332, 1336, 1340, 1350, 1360, 1362, 1364,
		1365, 1368, 1370, 1371, 1375}, wheelchair));
	EXPECT_TRUE(story.SpokeInOrder({"1310/P01Y", "1310/J005", "1323/J001", "1323/J002", "1324/J001", "1325/J001", "1325/P01N", "1320/J002", "1320/J003",
		"1336/J001", "1350/J001", "1360/J001", "1323/J001", "1324/J001", "1325/J001", "1325/P01Y", "1325/J002", "1326/J001", "1327/J001", "1328/J001",
		"1329/J001", "1330/J001", "1331/J001", "1332/J001", "1332/P01Y", "1332/J002", "1326/J001", "1327/J001", "1328/J001", "1329/J001", "1330/J001",
		"1331/J001", "1332/J001", "1332/P01N", "1336/J001", "1350/J001", "1370/J001"}, lines));

	size_t end = story.StateMark();
	lines = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(TheEnd());
	EXPECT_TRUE(story.PassedExactly({1378, 1380, 1390, 1395, 1400, 1410, 1390, 1395, 1400, 1410, 1390, 1395, 1400, 1410, 1420, 1425, 1430}, end));
	EXPECT_TRUE(story.SpokeInOrder({"1380/J001", "1380/J002", "1380/J003", "1380/J004", "1380/J005", "1380/P01N", "1380/J001", "1380/J002",
		"1380/J003", "1380/J004", "1380/J005", "1380/P01Y", "1390/J001", "1400/J001", "1400/J002", "1410/J001",
		"1430/J001", "1430/P001", "1430/J002", "1430/P002", "1430/J003", "1430/P003", "1430/J004", "1430/J005"}, lines));
	EXPECT_EQ(story.SpokenCount("1400/J001", lines), 1);
	EXPECT_EQ(story.SpokenCount("1400/J002", lines), 1);
	EXPECT_EQ(story.chapterEnds, 1);
	EXPECT_EQ(log.Errors(), "");
}

// The tutorial up to the course, with a no to the tutor's first question (he asks again when talked to again),
// and the course failed by touching cones: the bus grazes four of them on its way, each knocked aside and counted
// once, and at the course's end the tutor sends the player back to its start; the cones stand again for the next
// attempt, which, driven cleanly, leads on to the wheelchair lesson's question as a good run does.
TEST_F(TutorialRunTest, FourTouchedConesSendThePlayerBackToTheCourse)
{
	ASSERT_NO_FATAL_FAILURE(MeetTheTutorAndGetIn());
	ASSERT_NO_FATAL_FAILURE(ControlLessons());
	ASSERT_NO_FATAL_FAILURE(FirstDrive());
	size_t states = story.StateMark() - 1;
	size_t lines = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(AgreeToTheCourse(true, false));
	EXPECT_TRUE(story.PassedExactly({1260, 1270, 1260, 1270, 1272, 1280}, states));
	EXPECT_TRUE(story.SpokeInOrder({"1270/J001", "1270/P01N", "1270/J002", "1270/J001", "1270/P01Y", "1270/J003"}, lines));
	ASSERT_NO_FATAL_FAILURE(ToTheCourse());

	drawingWanted = false;
	ASSERT_EQ(Cones().size(), 12U);
	ASSERT_NO_FATAL_FAILURE(WatchTheCones());

	// From the state the bus stands in at the start.
	states = story.StateMark() - 1;
	lines = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(IntoFourCones());
	EXPECT_TRUE(story.PassedExactly({1290, 1300, 1305, 1284}, states));
	EXPECT_TRUE(story.SpokeInOrder({"1290/J001", "1300/J002"}, lines));
	EXPECT_EQ(story.SpokenCount("1300/J001", lines), 0);
	EXPECT_EQ(ReachedCones(), "ConeL3 ConeL4 ConeL5 ConeL6") << ConeGaps();
	EXPECT_EQ(Tutorial()->GetCollisionCount(), 4);
	EXPECT_NE(KnockedCones(), "");
	EXPECT_FALSE(Tutor()->InWheelchair());

	states = story.StateMark() - 1;
	lines = story.LineMark();
	ASSERT_NO_FATAL_FAILURE(BackToTheCourse());
	ASSERT_NO_FATAL_FAILURE(WatchTheCones());

	// The failed attempt's clock is off the screen, not running down, while the bus stands on the start.
	Wait(3.0F);
	EXPECT_EQ(story.State(), 1290);
	EXPECT_EQ(TheGameTimer->GetCountdownTime().GetTimeValue(), 0);
	EXPECT_EQ(TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartCountdown, 0U);

	// Backing off the start starts the clock as driving off does: the hand brake let go, the lever back to R, a
	// touch of the pedal.
	ReleaseHandBrake();

	MoveLever(PlayerBusController::kLeverReverse, SDLK_PAGEUP);

	ASSERT_EQ(PlayerBus()->GetLeverPosition(), PlayerBusController::kLeverReverse);
	HoldKey(SDLK_UP, 1.5F);
	ASSERT_TRUE(ReachState(1300, 3.0F)) << Where() << " " << story.StatesText();
	HoldKey(SDLK_DOWN, 2.0F);
	MoveLever(PlayerBusController::kLeverDrive, SDLK_PAGEDOWN);

	ASSERT_NO_FATAL_FAILURE(ThroughTheCourse());
	EXPECT_TRUE(story.PassedExactly({1284, 1290, 1300, 1305, 1310}, states));
	EXPECT_TRUE(story.SpokeInOrder({"1290/J001", "1310/J001", "1310/J002", "1310/J003"}, lines));
	EXPECT_EQ(KnockedCones(), "");
	EXPECT_EQ(ReachedCones(), "") << ConeGaps();
	EXPECT_EQ(Tutorial()->GetCollisionCount(), 0);
	EXPECT_TRUE(Tutor()->InWheelchair());
	EXPECT_EQ(log.Errors(), "");
}

// The tutorial up to the course, whose start is reached in one way only: a bus that rolls over the start without
// stopping on it leaves the clock alone and is asked again to stop there; stopped just past it, it is put back
// on it lined up after a fade, told so, and told to go while it stands on; driving off starts the clock, after
// which nothing of the wait is said.
TEST_F(TutorialRunTest, TheCourseStartsOnlyFromAStopOnItsStart)
{
	ASSERT_NO_FATAL_FAILURE(MeetTheTutorAndGetIn());
	ASSERT_NO_FATAL_FAILURE(ControlLessons());
	ASSERT_NO_FATAL_FAILURE(FirstDrive());
	ASSERT_NO_FATAL_FAILURE(AgreeToTheCourse(false, false));

	// Round the training ground's west end as to the start, and on over it at a walk to the first cones.
	ASSERT_NO_FATAL_FAILURE(GetIn());
	size_t states = story.StateMark() - 1;
	size_t lines = story.LineMark();
	DrivingKeys keys;
	drawingWanted = true;
	ASSERT_TRUE(Drive(keys, {{141.0F, -20.0F, 0.0F}, {125.0F, -30.0F, 0.0F}, {0.0F, -30.0F, 0.0F}, {-12.0F, -40.0F, 0.0F}, {-10.0F, -55.0F, 0.0F}, {0.0F, -57.0F, 0.0F}}, 7.0F)) << Where();
	ASSERT_TRUE(DriveThrough(keys, {{26.0F, -57.0F, 0.0F}}, 3.0F)) << Where();
	EXPECT_TRUE(story.PassedExactly({1280, 1281, 1280}, states));
	EXPECT_FALSE(Tutorial()->GetCountdownRunning());
	EXPECT_EQ(story.SpokenCount("1280/J002", lines), 1) << story.LinesText(lines);
	lines = story.LineMark();
	ASSERT_TRUE(StopBus(keys)) << Where();
	ASSERT_NO_FATAL_FAILURE(LinedUpAtTheStart());
	EXPECT_TRUE(story.PassedExactly({1280, 1281, 1280, 1284, 1290}, states));
	EXPECT_FALSE(Tutorial()->GetCountdownRunning());
	ASSERT_TRUE(RunUntil([this, lines] { return (story.SpokenCount("1281/J001", lines) == 1); }, 3.0F)) << story.LinesText(lines);
	SkipDialogue();

	// In D, on the foot brake; standing on, he tells the player to go, and the bus drives off as he does.
	MoveLever(PlayerBusController::kLeverDrive, SDLK_PAGEDOWN);

	ASSERT_EQ(PlayerBus()->GetLeverPosition(), PlayerBusController::kLeverDrive);
	DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
	ReleaseHandBrake();

	ASSERT_TRUE(RunUntil([] { return (DialogueRuns()); }, 25.0F)) << story.LinesText(lines);
	EXPECT_EQ(story.State(), 1290);
	EXPECT_EQ(story.lines.back().key, "1290/J002") << story.LinesText(lines);
	DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
	DrivingKeys::Set(SDLK_UP, keys.accelerate, true);
	ASSERT_TRUE(ReachState(1300, 2.0F)) << Where() << " " << story.StatesText();
	const uint64 clockStarted = story.stateTimes.back();
	EXPECT_TRUE(Tutorial()->GetCountdownRunning());
	ASSERT_TRUE(Drive(keys, {{20.0F, -57.0F, 0.0F}}, 3.0F)) << Where();
	Wait(3.0F);
	EXPECT_TRUE(story.SpokeInOrder({"1281/J001", "1290/J001"}, lines)) << story.LinesText(lines);
	for (size_t a = lines; a < story.lines.size(); a++)
	{
		const KzTest::RecordedLine& line = story.lines[a];
		bool waiting = ((line.key == "1280/J002") || (line.key == "1281/J001") || (line.key == "1290/J002"));
		EXPECT_FALSE((waiting) && (line.started) && (line.spokenFrom >= clockStarted)) << line.key << " spoken after the clock started\n" << story.LinesText(lines);
	}

	EXPECT_EQ(log.Errors(), "");
}

// The tutorial up to the course, stopped at its start; driven off, the bus leaves the lane between the cones for
// the field north of them: it has not driven the course, and the tutor sends the player back at once, the clock
// stopped, and the bus is put back on the start.
TEST_F(TutorialRunTest, LeavingTheLaneBetweenTheConesSendsThePlayerBack)
{
	ASSERT_NO_FATAL_FAILURE(MeetTheTutorAndGetIn());
	ASSERT_NO_FATAL_FAILURE(ControlLessons());
	ASSERT_NO_FATAL_FAILURE(FirstDrive());
	ASSERT_NO_FATAL_FAILURE(AgreeToTheCourse(false, false));
	ASSERT_NO_FATAL_FAILURE(ToTheCourse());
	SkipDialogue();

	size_t states = story.StateMark() - 1;
	size_t lines = story.LineMark();
	DrivingKeys keys;
	drawingWanted = true;
	ASSERT_TRUE(Drive(keys, {{14.0F, -57.0F, 0.0F}}, 3.0F)) << Where();
	ASSERT_TRUE(ReachState(1300, 1.0F)) << story.StatesText();
	for (int step = 0; (step < 4000) && (story.State() == 1300); step++)
	{
		Point3D here = BusNode()->GetWorldPosition();
		keys.Steer(TurnAngle(BusHeading(), here, Point3D(here.x + 6.0F, -47.0F, 0.0F)));
		keys.Speed(std::fabs(Bus()->GetSpeed()), 5.0F);
		Frame();
	}

	ASSERT_TRUE(StopBus(keys)) << Where();
	EXPECT_FALSE(Tutorial()->GetCountdownRunning());
	ASSERT_NO_FATAL_FAILURE(LinedUpAtTheStart());
	EXPECT_TRUE(story.PassedExactly({1290, 1300, 1306, 1284, 1290}, states)) << story.StatesText();
	drawingWanted = false;
	EXPECT_TRUE(story.SpokeInOrder({"1290/J001", "1300/J003"}, lines)) << story.LinesText(lines);
	EXPECT_FALSE(Tutor()->InWheelchair());
	EXPECT_EQ(log.Errors(), "");
}

// The wheelchair's stop come to along its street the other way, the bus stopped with the tutor beside it but on
// its left, away from the doors: the stop is not taken, and the panel says that he is on the wrong side and how
// to come instead.
TEST_F(TutorialRunTest, AtTheWheelchairsStopTheWrongWayRoundThePanelSaysToComeTheOtherWay)
{
	ASSERT_NO_FATAL_FAILURE(MeetTheTutorAndGetIn());
	ASSERT_NO_FATAL_FAILURE(ControlLessons());
	ASSERT_NO_FATAL_FAILURE(FirstDrive());
	ASSERT_NO_FATAL_FAILURE(AgreeToTheCourse(false, false));
	ASSERT_NO_FATAL_FAILURE(ToTheCourse());
	ASSERT_NO_FATAL_FAILURE(ThroughTheCourse());
	ASSERT_TRUE(ReachState(1310, 2.0F)) << story.StatesText();
	Answer(SDLK_y);
	ASSERT_TRUE(ReachState(1320, 2.0F)) << story.StatesText();
	SkipDialogue();

	// North up the street beyond the field's end, and left into the tutor's street, keeping to its far side.
	DrivingKeys keys;
	drawingWanted = true;
	ASSERT_TRUE(Drive(keys, {{120.0F, -56.0F, 0.0F}, {133.0F, -48.0F, 0.0F}, {146.0F, -30.0F, 0.0F}, {149.0F, -14.0F, 0.0F}, {142.0F, -5.0F, 0.0F}, {130.0F, -5.0F, 0.0F}}, 5.0F)) << Stuck("tutorial-wrong-way");
	Node *lift = FindBusMarker("lift");
	for (int step = 0; (step < 3000) && (lift->GetWorldPosition().x > 111.0F); step++)
	{
		Point3D here = BusNode()->GetWorldPosition();
		keys.Steer(TurnAngle(BusHeading(), here, Point3D(here.x - 20.0F, -5.0F, 0.0F)));
		keys.Speed(std::fabs(Bus()->GetSpeed()), 2.0F);
		Frame();
	}

	ASSERT_TRUE(StopBus(keys)) << Where();
	Wait(2.0F);
	drawingWanted = false;
	EXPECT_EQ(story.State(), 1322) << story.StatesText();
	EXPECT_NE(Messages().find("on the bus's left, away from its doors"), std::string::npos) << Messages() << " " << Where();
	EXPECT_EQ(log.Errors(), "");
}
