#include "GamePiecesFixture.h"
#include "StoryTriggerCheck.h"

#include "application/GameLinks.h"
#include "application/GamePlayer.h"
#include "story/MainMenu.h"
#include "story/SubtitleInterface.h"
#include "story/TutorialChapter.h"
#include "vehicles/BusLift.h"
#include "vehicles/Passenger.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/RigidBody.h"

#include "devices/InputMgr.h"
#include "newton/Newton.h"
#include "interface/TextElement.h"
#include "application/GameProperties.h"

#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// The tutorial as the story mode starts it: chapter 0 through the flow's hook on the shipped tutorial
	// district, with the real figure, bus and HUD; keys go through a bound button as a player's would.
	class TutorialTest : public KzTest::GamePiecesFixture
	{
		protected:

			TutorialChapter		*chapter = nullptr;
			GamePlayer			*player = nullptr;
			PlayerBusController	*bus = nullptr;
			ButtonControl		key {'KEYB', nullptr, "Key", 0x80};

			// The static collision the game's physics loads, or none when null.
			const char			*collisionName = nullptr;

			void SetUp(void) override
			{
				GamePiecesFixture::SetUp();
				if (HasFatalFailure())
				{
					return;
				}

				GameStartInfo info = application->GetStartSettings();
				info.chapter = 0;
				info.startTime = GameTime(12, 0, 0, 0);
				if (collisionName)
				{
					info.gameDataName = collisionName;
				}

				application->SetStartSettings(info);
				application->SetGameMode(kGameModeStory);
				ASSERT_EQ(application->StartGame("world/m42Tutorial"), kEngineOkay);

				chapter = static_cast<TutorialChapter *>(StoryChapters::GetRunningChapter());
				ASSERT_NE(chapter, nullptr);
				ASSERT_EQ(chapter->GetSceneIndex(), 0);
				player = GamePlayer::GetLocal();
				ASSERT_NE(player, nullptr);
				ASSERT_NE(player->GetVehicleController(), nullptr);
				ASSERT_EQ(player->GetVehicleController()->GetControllerType(), kControllerPlayerBus);
				bus = static_cast<PlayerBusController *>(player->GetVehicleController());
			}

			void TearDown(void) override
			{
				key.SetControlAction(nullptr);
				GamePiecesFixture::TearDown();
			}

			// A press and release of the action's key, a frame apart.
			void Press(Type code)
			{
				Action *action = TheInputMgr->FindAction(code);
				ASSERT_NE(action, nullptr);
				key.SetControlAction(action);
				key.HandleValue(0x80);
				GameFrame();
				key.HandleValue(0);
				GameFrame();
			}

			static bool Locked(Type code)
			{
				const Action *action = TheInputMgr->FindAction(code);
				return ((action) && (action->GetActionFlags() & kActionLocked));
			}

			std::string Subtitle(void) const
			{
				const TextElement *line = application->GetSubtitleElement();
				return (((line) && (line->GetText())) ? line->GetText() : "");
			}

			std::string Text(Type scene, Type speaker) const
			{
				return (chapter->GetString(StringID('TALK', scene, speaker, 'SUBT')));
			}

			// The line ends: a figure's voice reports its end, the radio's is cut off as the interact key does.
			void HearOut(const DialogueLine *line)
			{
				if ((line->speakerIndex != kPlayerSpeaker) && (chapter->GetTutor()->GetVoiceNode()))
				{
					chapter->SkipDialogueLine();
				}
				else
				{
					chapter->FinishSpokenLine(chapter->GetSpeakingFigure());
				}
			}

			// Frames until the dialogue has run out, every line heard to its end; the subtitles shown on the way.
			std::vector<std::string> Listen(int limit = 2000)
			{
				std::vector<std::string> heard;
				for (int a = 0; (a < limit) && (!chapter->GetDialogueQueue()->Empty()); a++)
				{
					GameFrame(50);
					if (chapter->GetDialogueQueue()->Empty())
					{
						break;
					}

					const DialogueLine *line = chapter->GetDialogueQueue()->First();
					if (line->lineState == kLineSpeaking)
					{
						heard.push_back(static_cast<const char *>(line->subtitleText));
						HearOut(line);
					}
				}

				EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
				GameFrame();
				return (heard);
			}

			// Frames until the state is reached.
			bool RunTo(int32 state, int limit = 3000)
			{
				for (int a = 0; (a < limit) && (chapter->GetStoryState() != state); a++)
				{
					GameFrame(50);
					const DialogueLine *line = chapter->GetDialogueQueue()->First();
					if ((line) && (line->lineState == kLineSpeaking))
					{
						HearOut(line);
					}
				}

				return (chapter->GetStoryState() == state);
			}

			// The bus's body moving at the speed, forward when positive, from this frame on.
			void Drive(float speed)
			{
				Vector3D v = bus->GetTargetNode()->GetWorldTransform()[0] * speed;
				float velocity[3] = {v.x, v.y, v.z};
				NewtonBodySetVelocity(bus->GetNewtonBody(), velocity);
				if (bus->GetSpeed() * speed < 0.0F)
				{
					velocity[0] = -v.x;
					velocity[1] = -v.y;
					velocity[2] = -v.z;
					NewtonBodySetVelocity(bus->GetNewtonBody(), velocity);
				}

				GameFrame();
			}

			void Board(void)
			{
				PlayerController *figure = static_cast<PlayerController *>(player->GetCharacterController());
				Node *entry = FindNamed(bus->GetTargetNode(), "driverEntry");
				ASSERT_NE(entry, nullptr);
				figure->PlaceAt(entry->GetWorldPosition(), figure->GetAzimuth(), 0.0F);
				GameFrame();
				Chapter::UnlockAction('togv');
				ASSERT_NO_FATAL_FAILURE(Press('togv'));
				ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
			}

			// In the driver's seat with the motor running, from the kneeling lesson: the bus kneels, the lift is
			// switched on and the player says yes to the lift lesson.
			void StartLiftLesson(void)
			{
				ASSERT_NO_FATAL_FAILURE(Board());
				Chapter::UnlockBusActions();
				ASSERT_NO_FATAL_FAILURE(Press('motr'));
				ASSERT_TRUE(bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning);

				chapter->SetStoryState(1323);
				chapter->AddTableLine(chapter->GetTutor(), '1323', 'J002');
				Listen();
				EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('knee'));
				ASSERT_NO_FATAL_FAILURE(Press('knee'));
				for (int a = 0; (a < 200) && (chapter->GetStoryState() != 1324); a++)
				{
					chapter->AwaitAction('knee');
					Press('knee');
					GameFrames(10);
				}

				ASSERT_EQ(chapter->GetStoryState(), 1324);
				EXPECT_EQ(Listen(), std::vector<std::string>({Text('1324', 'J001')}));
				EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('lift'));
				ASSERT_NO_FATAL_FAILURE(Press('lift'));
				EXPECT_EQ(chapter->GetStoryState(), 1325);
				Listen();
				StoryChapterLink *link = application->GetChapterLink();
				ASSERT_TRUE(link->WaitsForAnswer());
				link->SetAnswer(1);
				GameFrame();
				ASSERT_EQ(chapter->GetStoryState(), 1326);
			}
	};
}

// The tutorial opens at the tutor beside the bus: the bus's actions locked, walking free; talking to the tutor
// plays the meeting, he walks into the bus through the door he opens and sits down; the lessons then free one
// control at a time and go on only when the player uses it from the driver's seat.
TEST_F(TutorialTest, TheLessonsFollowThePlayersControls)
{
	EXPECT_STREQ(chapter->GetChapterTitle(), "Tutorial");
	EXPECT_EQ(chapter->GetStoryState(), 1000);
	EXPECT_TRUE(chapter->GetStoryFlags() & kStorySkipLines);
	EXPECT_TRUE(Locked('togv'));
	EXPECT_TRUE(Locked('motr'));
	EXPECT_TRUE(Locked('lift'));
	EXPECT_FALSE(Locked('frwd'));

	StoryActor *tutor = chapter->GetTutor();
	ASSERT_NE(tutor, nullptr);
	ASSERT_NE(tutor->GetCharacter(), nullptr);
	Point3D start = chapter->FindNode("jakobStart")->GetNode()->GetWorldPosition();
	EXPECT_NEAR(tutor->GetPosition().x, start.x, 0.01F);
	EXPECT_NEAR(tutor->GetPosition().y, start.y, 0.01F);
	EXPECT_FALSE(tutor->InWheelchair());
	GameFrames(5);

	// Talking to him: the meeting's five lines, his and the player's in turn.
	tutor->SetInteractionPending(1);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1010);
	std::vector<std::string> meeting = Listen();
	ASSERT_EQ(meeting.size(), 5U);
	EXPECT_EQ(meeting[0], Text('1010', 'J001'));
	EXPECT_EQ(meeting[1], Text('1010', 'P001'));
	EXPECT_EQ(meeting[4], Text('1010', 'J003'));
	EXPECT_EQ(meeting[0], "Hello! You must be the new driver. I'm Jakob, I'll show you the ropes today.");

	// He walks to the door, which opens, and takes his seat.
	ASSERT_TRUE(RunTo(1020));
	ASSERT_TRUE(RunTo(1030));
	EXPECT_EQ(tutor->GetVehiclePlace(), kActorSeated);
	tutor->SetInteractionPending(1);
	GameFrame();
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1030', 'J001')}));
	EXPECT_EQ(chapter->GetStoryState(), 1040);
	EXPECT_FALSE(Locked('togv'));
	EXPECT_TRUE(Locked('motr'));

	// F pressed away from the door leaves the player outside: the lesson waits for it again, and getting in at
	// the door goes on.
	ASSERT_NO_FATAL_FAILURE(Press('togv'));
	EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking);
	EXPECT_EQ(chapter->GetStoryState(), 1040);
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
	EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('togv'));
	ASSERT_NO_FATAL_FAILURE(Board());
	EXPECT_EQ(chapter->GetStoryState(), 1050);
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1050', 'J001')}));
	EXPECT_EQ(chapter->GetStoryState(), 1060);
	EXPECT_FALSE(Locked('motr'));

	// The engine lesson ignores a press made while walking.
	ASSERT_NO_FATAL_FAILURE(Press('togv'));
	ASSERT_EQ(player->GetCameraMode(), kCameraModeWalking);
	ASSERT_NO_FATAL_FAILURE(Press('motr'));
	EXPECT_EQ(chapter->GetStoryState(), 1060);
	EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('motr'));

	ASSERT_NO_FATAL_FAILURE(Board());
	ASSERT_NO_FATAL_FAILURE(Press('motr'));
	EXPECT_EQ(chapter->GetStoryState(), 1070);
	EXPECT_TRUE(bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning);
	EXPECT_TRUE(Locked('motr'));

	// The next lesson's key pressed while he still speaks: still locked, it does nothing yet and the panel says
	// it was noted; once he has finished it switches the blinker on and the lesson counts it.
	for (int a = 0; (a < 100) && (chapter->GetDialogueQueue()->First()->lineState != kLineSpeaking); a++)
	{
		GameFrame(50);
	}

	ASSERT_TRUE(Locked('lblk'));
	ASSERT_NO_FATAL_FAILURE(Press('lblk'));
	EXPECT_EQ(player->GetBusDisplayState().blinkerState, BusDisplayState::kBlinkerOff);
	EXPECT_EQ(chapter->GetStoryState(), 1070);
	ASSERT_NE(TheSubtitleInterface, nullptr);
	const char *noted = TheSubtitleInterface->GetMessageText()->GetText();
	EXPECT_NE(std::string((noted) ? noted : "").find(chapter->GetString(StringID('WAIT'))), std::string::npos) << noted;
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1070', 'J001'), Text('1070', 'J002'), Text('1090', 'J001'), Text('1090', 'J002')}));
	EXPECT_EQ(player->GetBusDisplayState().blinkerState, BusDisplayState::kBlinkerLeft);
	EXPECT_EQ(chapter->GetStoryState(), 1100);

	const struct { Type code; int32 state; int32 next; } lessons[] =
	{
		{'rblk', 1110, 1120}, {'warn', 1130, 1140}, {'knee', 1150, 1152}
	};

	for (const auto& lesson : lessons)
	{
		EXPECT_FALSE(Locked(lesson.code)) << lesson.state;
		ASSERT_NO_FATAL_FAILURE(Press(lesson.code));
		EXPECT_EQ(chapter->GetStoryState(), lesson.state);
		Listen();
		EXPECT_EQ(chapter->GetStoryState(), lesson.next);
	}

	EXPECT_FALSE(Locked('lamp'));
	EXPECT_TRUE(bus->GetVehicleFlags() & VehicleController::kVehicleKneeling);

	// The rear door: opened, it waits for closing; a close that leaves it open waits for opening again.
	ASSERT_NO_FATAL_FAILURE(Press('obdr'));
	EXPECT_EQ(chapter->GetRearDoorOpen(), 1);
	EXPECT_EQ(chapter->GetStoryState(), 1160);
	EXPECT_FALSE(Locked('cbdr'));
	chapter->SetRearDoorOpen(1);
	chapter->AwaitAction('cbdr');
	chapter->SetStoryState(1160);
	Chapter::LockAction('cbdr');
	ASSERT_NO_FATAL_FAILURE(Press('cbdr'));
	EXPECT_EQ(chapter->GetStoryState(), 1160);
	EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('obdr'));
	ASSERT_NO_FATAL_FAILURE(Press('obdr'));
	EXPECT_EQ(chapter->GetStoryState(), 1160);
	EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('cbdr'));
	ASSERT_NO_FATAL_FAILURE(Press('cbdr'));
	EXPECT_EQ(chapter->GetRearDoorOpen(), 0);
	EXPECT_EQ(chapter->GetStoryState(), 1170);
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1170', 'J001')}));

	ASSERT_NO_FATAL_FAILURE(Press('cfdr'));
	EXPECT_EQ(chapter->GetStoryState(), 1190);
	Listen();
	ASSERT_NO_FATAL_FAILURE(Press('forw'));
	EXPECT_EQ(chapter->GetStoryState(), 1210);
	Listen();
	EXPECT_EQ(chapter->GetStoryState(), 1220);

	// Pushed forward to R, the lever comes back one place a press: at N the lesson waits for the next press.
	ASSERT_LT(bus->GetLeverPosition(), PlayerBusController::kLeverDrive - 1);
	while (bus->GetLeverPosition() < PlayerBusController::kLeverDrive - 1)
	{
		ASSERT_NO_FATAL_FAILURE(Press('back'));
		EXPECT_EQ(chapter->GetStoryState(), 1220);
		EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('back'));
	}

	ASSERT_NO_FATAL_FAILURE(Press('back'));
	ASSERT_EQ(bus->GetLeverPosition(), PlayerBusController::kLeverDrive);
	EXPECT_EQ(chapter->GetStoryState(), 1230);
	EXPECT_EQ(Listen().size(), 4U);
	EXPECT_EQ(chapter->GetStoryState(), 1240);
	for (Type code : {'hand', 'accl', 'brak', 'stlf', 'strh'})
	{
		EXPECT_FALSE(Locked(code));
	}
}

// The final test counts departures: a standing bus that reaches half a unit of speed has departed; exactly two
// without a collision pass, more send the player round again. The last talk fades out and ends the game.
TEST_F(TutorialTest, TheFinalTestCountsDeparturesAndTheEndReturnsToTheMenu)
{
	ASSERT_NO_FATAL_FAILURE(Board());
	chapter->SetStoryState(1395);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1400);
	EXPECT_TRUE(Locked('oucm'));
	EXPECT_TRUE(Locked('cscm'));
	EXPECT_EQ(player->GetCameraMode(), kCameraModeCockpit);

	// Speeds straight on the bus's body: standing, creeping (neither a stop nor a departure), then driving off.
	auto drive = [&](float speed) { Drive(speed); };

	GameFrames(3);
	EXPECT_TRUE(chapter->GetBusStopped());
	drive(0.3F);
	EXPECT_EQ(chapter->GetDepartureCount(), 0);
	drive(3.0F);
	EXPECT_EQ(chapter->GetDepartureCount(), 1);
	EXPECT_FALSE(chapter->GetBusStopped());
	drive(3.0F);
	EXPECT_EQ(chapter->GetDepartureCount(), 1);

	// One departure is not yet the end of the route.
	chapter->SetStoryState(1410);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1400);

	// A stop and a second departure without a collision pass.
	for (int a = 0; (a < 200) && (!chapter->GetBusStopped()); a++)
	{
		drive(0.0F);
	}

	ASSERT_TRUE(chapter->GetBusStopped());
	drive(3.0F);
	ASSERT_EQ(chapter->GetDepartureCount(), 2);
	bus->ResetCollisionCount();
	chapter->SetStoryState(1410);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1420);
	EXPECT_FALSE(Locked('oucm'));
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1410', 'J001')}));

	// The last talk, the fade over two seconds, then the game ends and the menu's background comes.
	chapter->GetTutor()->SetInteractionPending(1);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1425);
	std::vector<std::string> last = Listen();
	ASSERT_EQ(last.size(), 8U);
	EXPECT_EQ(last.back(), Text('1430', 'J005'));
	EXPECT_EQ(chapter->GetStoryState(), 1430);
	for (int a = 0; (a < 200) && (StoryChapters::GetRunningChapter()); a++)
	{
		GameFrame(50);
	}

	EXPECT_EQ(StoryChapters::GetRunningChapter(), nullptr);
	EXPECT_EQ(application->GetStoryChapter(), nullptr);
	EXPECT_NE(TheMenuWorldInterface, nullptr);
	EXPECT_FALSE(Locked('togv'));
}

// The obstacle course: asked until the player says yes, started by driving off with a minute on the clock that
// runs on below zero until the course's end is judged; too slow sends the player back, in time the tutor comes
// back in a wheelchair for the next lesson and asks again.
TEST_F(TutorialTest, TheObstacleCourseIsTimedAndRepeatsWhenTooSlow)
{
	ASSERT_NO_FATAL_FAILURE(Board());
	StoryActor *tutor = chapter->GetTutor();
	StoryChapterLink *link = application->GetChapterLink();

	chapter->SetStoryState(1260);
	tutor->SetInteractionPending(1);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1270);
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1270', 'J001')}));
	EXPECT_EQ(Subtitle(), Text('1270', 'J001'));
	ASSERT_TRUE(link->WaitsForAnswer());

	// No: the player's line, his reply, and the talk starts over at the next interaction.
	link->SetAnswer(2);
	GameFrame();
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1270', 'P01N'), Text('1270', 'J002')}));
	EXPECT_EQ(chapter->GetStoryState(), 1260);
	tutor->SetInteractionPending(1);
	GameFrame();
	Listen();
	link->SetAnswer(1);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1272);
	EXPECT_EQ(Listen().size(), 5U);
	ASSERT_TRUE(link->WaitsForAnswer());
	link->SetAnswer(1);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1280);
	EXPECT_FALSE(chapter->FindNode("parkourHoldInfo")->GetNode()->GetNodeFlags() & Node::kNodeDisabled);
	Listen();

	// The world's trigger of the start, with the bus far from it: the tutor asks over the radio for the stop
	// there again. Stopped at the start, the clock waits.
	link->SetStoryState(1281);
	GameFrames(2);
	EXPECT_EQ(chapter->GetStoryState(), 1280);
	EXPECT_EQ(tutor->GetVoiceNode(), chapter->FindNode("transceiver"));
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1280', 'J002')}));
	link->SetStoryState(1290);
	GameFrames(2);
	EXPECT_EQ(chapter->GetStoryState(), 1290);
	EXPECT_FALSE(chapter->GetCountdownRunning());

	Drive(3.0F);
	EXPECT_EQ(chapter->GetStoryState(), 1300);
	EXPECT_TRUE(chapter->GetCountdownRunning());
	EXPECT_EQ(chapter->GetCollisionCount(), 0);
	EXPECT_LE(chapter->GetCountdownTime(), 60000);
	EXPECT_GT(chapter->GetCountdownTime(), 59000);

	// Past the minute the clock goes below zero; the course's end finds the player too slow.
	for (int a = 0; (a < 2000) && (chapter->GetCountdownTime() >= 0); a++)
	{
		GameFrame(100);
	}

	ASSERT_LT(chapter->GetCountdownTime(), 0);
	GameFrames(5, 100);
	EXPECT_LT(chapter->GetCountdownTime(), -400);
	link->SetStoryState(1305);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1284);
	EXPECT_FALSE(chapter->GetCountdownRunning());

	// The bus is put back on the start behind a fade, where it stands lined up: the clock waits for it to move.
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1300', 'J001'), Text('1281', 'J001')}));
	EXPECT_EQ(chapter->GetStoryState(), 1290);
	EXPECT_FALSE(chapter->GetCountdownRunning());

	// Again, and in time: the tutor comes back in a wheelchair at its place, and asks about the passenger.
	link->SetStoryState(1282);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1280);
	Listen();
	link->SetStoryState(1290);
	Drive(3.0F);
	ASSERT_EQ(chapter->GetStoryState(), 1300);
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1290', 'J001')}));
	link->SetStoryState(1305);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1305);
	ASSERT_TRUE(tutor->InWheelchair());
	Point3D place = chapter->FindNode("wheelChairStart")->GetNode()->GetWorldPosition();
	EXPECT_NEAR(tutor->GetPosition().x, place.x, 0.05F);
	EXPECT_NEAR(tutor->GetPosition().y, place.y, 0.05F);
	StoryCharacterController *character = tutor->GetCharacter();
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1310);
	EXPECT_EQ(tutor->GetCharacter(), character);
	EXPECT_EQ(chapter->GetCountdownTime(), 0);
	EXPECT_EQ(TheGameTimer->GetCountdownTime().GetTimeValue(), 0);
	std::vector<std::string> asked = Listen();
	EXPECT_EQ(asked, std::vector<std::string>({Text('1310', 'J001'), Text('1310', 'J002'), Text('1310', 'J003')}));

	// A no is asked again; a yes goes on to the stop where he waits, and a bus far from it is sent back there.
	link->SetAnswer(2);
	GameFrame();
	EXPECT_EQ(Listen().size(), 4U);
	EXPECT_EQ(chapter->GetStoryState(), 1310);
	link->SetAnswer(1);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1320);
	Listen();
	link->SetStoryState(1322);
	GameFrame();
	EXPECT_EQ(chapter->GetStoryState(), 1320);
}

namespace
{
	// The tutorial on the static collision a story start of it loads, which the data build wrote from the district.
	class TutorialCourseTest : public TutorialTest
	{
		protected:

			TutorialCourseTest()
			{
				collisionName = "game/tutorial";
			}

			// The bus put facing along the course (+x), or turned left of it by the angle, with its node, the front's
			// left corner, at the place; its right side lies 2.54 from it toward -y.
			void PlaceFacingTheCourse(float frontX, float leftY, float turnedLeft = 0.0F)
			{
				float c = std::cos(turnedLeft * K::radians);
				float s = std::sin(turnedLeft * K::radians);
				Node *spot = new Node;
				spot->SetNodeTransform(Transform4D(-c, s, 0.0F, frontX, -s, -c, 0.0F, leftY, 0.0F, 0.0F, 1.0F, 0.5F));
				TheWorldMgr->GetWorld()->GetRootNode()->AppendSubnode(spot);
				spot->Update();
				bus->PlaceAtNode(spot);
				GameFrames(30);
				delete spot;
			}
	};
}

// The course's cones on the shipped district are light bodies of their own, and a touch of one is one collision:
// the bus driven along the first row with its side grazing the cones knocks each aside and counts it once, and
// four send the player back to the course's start with the tutor's reminder when the course ends. Driven with
// the cones before its front, it pushes them along: still at most one collision for each cone, however far it
// is pushed and however many are pushed at once. Each attempt sets the cones up again.
TEST_F(TutorialCourseTest, EachTouchedConeCountsOnceAndFourSendThePlayerBack)
{
	ASSERT_NO_FATAL_FAILURE(Board());
	StoryChapterLink *link = application->GetChapterLink();
	Node *root = TheWorldMgr->GetWorld()->GetRootNode();
	std::vector<const PhysicsObjectController *> row;
	for (const char *name : {"ConeL1", "ConeL2", "ConeL3", "ConeL4", "ConeL5"})
	{
		const Node *cone = FindNamed(root, name);
		ASSERT_NE(cone, nullptr) << name;
		ASSERT_NE(cone->GetController(), nullptr) << name;
		ASSERT_EQ(cone->GetController()->GetControllerType(), kControllerPhysicsObject) << name;
		row.push_back(static_cast<const PhysicsObjectController *>(cone->GetController()));
	}

	auto away = [](const PhysicsObjectController *cone)
	{
		return (Magnitude(cone->GetTargetNode()->GetWorldPosition() - cone->GetInitialTransform().GetTranslation()));
	};

	const Point3D first = row[0]->GetTargetNode()->GetWorldPosition();
	const Point3D fifth = row[4]->GetTargetNode()->GetWorldPosition();

	// How far the bus's right side reaches past the row's line: 0.1 short of it, where the hull's side meets the
	// cone's flank; 0.3 past it, where the front's corner meets the cone; to the middle of the front.
	for (float reach : {-0.1F, 0.3F, 1.27F})
	{
		// Facing along the course, the front a few metres short of the first cone.
		PlaceFacingTheCourse(first.x - 4.0F, first.y + 2.54F - reach);

		chapter->SetStoryState(1280);
		link->SetStoryState(1290);
		Drive(3.0F);
		ASSERT_EQ(chapter->GetStoryState(), 1300);
		Listen();
		ASSERT_EQ(bus->GetCollisionCount(), 0);
		for (const PhysicsObjectController *cone : row)
		{
			ASSERT_LT(away(cone), 0.25F) << cone->GetTargetNode()->GetNodeName() << " stands in its place, reach " << reach;
		}

		// On until the front is well past the fourth cone and short of the fifth; what the message panel shows on
		// the way is kept.
		std::string panelSeen;
		auto readPanel = [&panelSeen]
		{
			const char *text = TheSubtitleInterface->GetMessageText()->GetText();
			panelSeen += (text) ? text : "";
			panelSeen += "\n";
		};

		for (int a = 0; (a < 2000) && (bus->GetTargetNode()->GetWorldPosition().x < fifth.x - 3.0F); a++)
		{
			Drive(3.0F);
			readPanel();
		}

		GameFrame();
		int32 knocked = 0;
		for (const PhysicsObjectController *cone : row)
		{
			knocked += (away(cone) > 0.25F);
		}

		EXPECT_EQ(chapter->GetCollisionCount(), bus->GetCollisionCount());
		if (reach < 0.0F)
		{
			EXPECT_EQ(knocked, 4);
			EXPECT_EQ(bus->GetCollisionCount(), 4);
			ASSERT_GE(chapter->GetCountdownTime(), 0);
			link->SetStoryState(1305);
			GameFrame();
			EXPECT_EQ(chapter->GetStoryState(), 1284);
			EXPECT_FALSE(chapter->GetCountdownRunning());
			EXPECT_FALSE(chapter->FindNode("parkourHoldInfo")->GetNode()->GetNodeFlags() & Node::kNodeDisabled);
			EXPECT_EQ(Listen(), std::vector<std::string>({Text('1300', 'J002')}));

			// The panel counted the knocks before the last, and says why the attempt ended.
			readPanel();
			EXPECT_NE(panelSeen.find("Cone knocked: 1 of 4"), std::string::npos) << panelSeen;
			EXPECT_NE(panelSeen.find("Cone knocked: 3 of 4"), std::string::npos) << panelSeen;
			EXPECT_EQ(panelSeen.find("Cone knocked: 4"), std::string::npos) << panelSeen;
			EXPECT_NE(panelSeen.find(Text('1300', 'J002')), std::string::npos) << panelSeen;
		}
		else
		{
			EXPECT_GE(knocked, 1) << "reach " << reach;
			EXPECT_GE(bus->GetCollisionCount(), 1) << "reach " << reach;
			EXPECT_LE(bus->GetCollisionCount(), knocked) << "reach " << reach;
		}
	}
}

// The course's clock waits for a bus that stands in its lane, facing along it. One that stops near the start
// from any side (beside the lane, turned from it, come at from the course's far end) is put on the start
// lined up behind a fade, and the panel says why; one in the lane is left where it stands.
TEST_F(TutorialCourseTest, ABusStoppedNearTheStartIsPutOnItLinedUp)
{
	ASSERT_NO_FATAL_FAILURE(Board());
	StoryChapterLink *link = application->GetChapterLink();
	const Point3D plate = chapter->FindNode("parkourHoldInfo")->GetNode()->GetWorldPosition();
	const Point3D start = chapter->FindNode("parkourStart")->GetNode()->GetWorldPosition();
	const std::string fetched = chapter->GetString(StringID('FTCH'));

	// The lane's middle runs 3.5 across the start marker; the bus's middle is 1.27 right of its node.
	struct StartCase { const char *what; float along; float across; float turned; bool onTrigger; bool moved; };
	const StartCase cases[] =
	{
		{"in the lane", 12.0F, 0.0F, 0.0F, true, false},
		{"a bus width beside the lane", 12.0F, -4.0F, 0.0F, true, true},
		{"turned left of the lane", 12.0F, 0.0F, 30.0F, true, true},
		{"facing away, come from the far end", 20.0F, 12.0F, 180.0F, false, true}
	};

	for (const StartCase& c : cases)
	{
		PlaceFacingTheCourse(plate.x + c.along, plate.y + 3.5F + 1.27F + c.across, c.turned);
		const Point3D placed = bus->GetTargetNode()->GetWorldPosition();

		chapter->SetStoryState(1280);
		if (c.onTrigger)
		{
			link->SetStoryState(1281);
		}

		std::string panelSeen;
		bool faded = false;
		for (int a = 0; (a < 200) && (chapter->GetStoryState() != 1290); a++)
		{
			GameFrame(50);
			const char *text = TheSubtitleInterface->GetMessageText()->GetText();
			panelSeen += (text) ? text : "";
			faded |= (chapter->GetStoryState() == 1284);
		}

		ASSERT_EQ(chapter->GetStoryState(), 1290) << c.what;
		EXPECT_EQ(faded, c.moved) << c.what;
		EXPECT_EQ(panelSeen.find(fetched) != std::string::npos, c.moved) << c.what << ": " << panelSeen;
		const Point3D now = bus->GetTargetNode()->GetWorldPosition();
		const Point3D expected = (c.moved) ? start : placed;
		EXPECT_LT(Magnitude((now - expected).GetVector2D()), 0.3F) << c.what;
		const Vector3D& x = bus->GetTargetNode()->GetWorldTransform()[0];
		if (c.moved)
		{
			EXPECT_LT(x.x, -0.99F) << c.what << ": facing along the lane";
		}
	}
}

// The lift lesson: kneeling and the lift switch lead to the question; a yes locks the lift's movements and frees
// the first alone, which, pressed while the lift cannot move, is awaited again; a no frees them all.
TEST_F(TutorialTest, TheLiftLessonIsAskedAfterKneelingAndTheLiftSwitch)
{
	ASSERT_NO_FATAL_FAILURE(StartLiftLesson());
	StoryChapterLink *link = application->GetChapterLink();
	for (Type code : TutorialChapter::kLiftActions)
	{
		EXPECT_TRUE(Locked(code));
	}

	EXPECT_EQ(Listen().size(), 3U);
	EXPECT_FALSE(Locked('lfex'));

	// The lift works with the rear door open, from its control beside the door.
	ASSERT_NO_FATAL_FAILURE(Press('obdr'));
	Node *control = FindNamed(bus->GetTargetNode(), "liftInteraction");
	ASSERT_NE(control, nullptr);
	static_cast<CaptionProperty *>(control->GetProperty('capt'))->SetActivatorNode(player->GetCharacterController()->GetTargetNode());
	chapter->AwaitAction('lfex');

	// Pressed while the lift cannot move, the movement is awaited again.
	Chapter::LockAction('lfex');
	ASSERT_NO_FATAL_FAILURE(Press('lfex'));
	EXPECT_EQ(chapter->GetLiftStep(), 0);
	EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('lfex'));
	Chapter::UnlockAction('lfex');
	EXPECT_EQ(chapter->GetAwaitedAction()->GetActionType(), Type('lfex'));

	// Asked again, a no leaves every lift movement free.
	chapter->SetStoryState(1325);
	chapter->SetQuestionPending(true);
	ASSERT_TRUE(link->WaitsForAnswer());
	link->SetAnswer(2);
	GameFrame();
	for (Type code : TutorialChapter::kLiftActions)
	{
		EXPECT_FALSE(Locked(code));
	}

	// With the rear door open and the lift switched on, the passenger's time starts at once.
	EXPECT_EQ(chapter->GetStoryState(), 1336);
	EXPECT_TRUE(chapter->GetCountdownRunning());
	EXPECT_GT(chapter->GetCountdownTime(), 200000);
	EXPECT_EQ(Listen(), std::vector<std::string>({Text('1325', 'P01N'), Text('1336', 'J001')}));
}

// The district's story triggers lead the lessons on only from the state each follows: the course's hold
// strip repeats the instruction while the player is told to hold or holds.
TEST_F(TutorialTest, TheDistrictsStoryTriggersLeadOnFromTheStateTheyFollow)
{
	static const KzTest::StoryTriggerCase triggers[] =
	{
		{"story1245", 1240, 1245}, {"story1251", 1250, 1251}, {"story1281", 1280, 1281}, {"story1282", 1280, 1282},
		{"story1282", 1281, 1282}, {"story1305", 1300, 1305},
		{"story1306North", 1300, 1306}, {"story1306South", 1300, 1306}, {"story1322", 1320, 1322}, {"story1362", 1360, 1362},
		{"story1378", 1375, 1378}, {"story1395", 1390, 1395}, {"story1410", 1400, 1410}
	};

	for (const KzTest::StoryTriggerCase& check : triggers)
	{
		ASSERT_NO_FATAL_FAILURE(KzTest::CheckStoryTrigger(chapter, bus->GetTargetNode(), check));
	}
}

// Said yes to, the lift lesson frees one movement at a time in its order, locking the one before; each
// movement the lift finishes brings the tutor's next line, and the sixth the question whether to repeat.
TEST_F(TutorialTest, TheLiftLessonLeadsThroughItsSixMovementsInTurn)
{
	ASSERT_NO_FATAL_FAILURE(StartLiftLesson());
	Listen();

	// The lift's panel works from outside, beside the open rear door.
	ASSERT_NO_FATAL_FAILURE(Press('obdr'));
	Chapter::UnlockAction('togv');
	ASSERT_NO_FATAL_FAILURE(Press('togv'));
	GameFrames(5);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeWalking);
	Node *control = FindNamed(bus->GetTargetNode(), "liftInteraction");
	ASSERT_NE(control, nullptr);
	static_cast<CaptionProperty *>(control->GetProperty('capt'))->SetActivatorNode(player->GetCharacterController()->GetTargetNode());

	static const int32 kStates[6] = {1327, 1328, 1329, 1330, 1331, 1332};
	static const Type kScenes[6] = {'1327', '1328', '1329', '1330', '1331', '1332'};
	for (int32 step = 0; step < 6; step++)
	{
		Type code = TutorialChapter::kLiftActions[step];
		SCOPED_TRACE(step);
		EXPECT_FALSE(Locked(code));
		if (step > 0)
		{
			EXPECT_TRUE(Locked(TutorialChapter::kLiftActions[step - 1]));
		}

		ASSERT_NO_FATAL_FAILURE(Press(code));
		EXPECT_EQ(chapter->GetLiftStep(), step + 1);
		ASSERT_TRUE(RunTo(kStates[step]));
		EXPECT_EQ(Listen(), std::vector<std::string>({Text(kScenes[step], 'J001')}));
	}

	EXPECT_EQ(chapter->GetLiftStep(), 0);
	EXPECT_TRUE(application->GetChapterLink()->WaitsForAnswer());
}
