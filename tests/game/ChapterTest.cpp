#include "StoryFixture.h"
#include "StoryTriggerCheck.h"

#include "application/GameLinks.h"
#include "application/GameCameras.h"
#include "application/GamePlayer.h"
#include "application/GameProperties.h"
#include "application/GameTime.h"
#include "story/CockpitDisplay.h"
#include "application/GameWorld.h"
#include "story/StoryChapters.h"
#include "story/SubtitleInterface.h"
#include "vehicles/BusStops.h"
#include "vehicles/DrivenVehicle.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/VehicleController.h"

#include "devices/MessageMgr.h"
#include "newton/Newton.h"
#include "world/Marker.h"
#include "interface/TextElement.h"

#include <functional>
#include <string>

using namespace Kz;

namespace
{
	// The shipped city with a local player and the story's own chapters made through the flow's hook.
	class ChapterTest : public KzTest::StoryFixture
	{
		protected:

			template <class type> type *StartChapter(int32 index)
			{
				StartStory(index);
				type *chapter = dynamic_cast<type *>(static_cast<Chapter *>(application->GetStoryChapter()));
				EXPECT_NE(chapter, nullptr);
				return (chapter);
			}

			// Frames until the condition holds, at most the count; whether it came.
			bool StepUntil(const std::function<bool (void)>& condition, int count = 3000, int32 ms = 20)
			{
				for (int a = 0; a < count; a++)
				{
					if (condition())
					{
						return (true);
					}

					Step(ms);
				}

				return (condition());
			}

			// Lets the queued lines speak, each cut short by the speaker's figure; the subtitles shown.
			std::vector<std::string> SpeakAll(Chapter *chapter)
			{
				std::vector<std::string> subtitles;
				for (int a = 0; (a < 200) && (!chapter->GetDialogueQueue()->Empty()); a++)
				{
					Step();
					const DialogueLine *line = chapter->GetDialogueQueue()->First();
					if ((line) && (line->lineState == kLineSpeaking))
					{
						subtitles.push_back(line->subtitleText.operator const char *());
						TheGameApplication->GetChapterLink()->FinishSpokenLine(chapter->GetSpeakingFigure());
					}
				}

				Step();
				return (subtitles);
			}

			// The voices of a call play for as long as their sounds last: the test ends the conversation.
			template <class type> static void CallOver(type *device)
			{
				ASSERT_NE(device->GetCompletionProc(), nullptr);
				(*device->GetCompletionProc())(device, device->GetCompletionCookie());
			}

			// The figure stands at the bus's driver entry and takes the driver's seat.
			void EnterCockpit(Chapter *chapter)
			{
				Node *entry = Node::FindSubnodeByName(chapter->GetPlayerVehicle()->GetTargetNode(), "driverEntry");
				ASSERT_NE(entry, nullptr);
				chapter->PlacePlayerCharacter(entry);
				Step();
				GamePlayer::GetLocal()->SetCameraMode(kCameraModeCockpit);
				ASSERT_EQ(GamePlayer::GetLocal()->GetCameraMode(), kCameraModeCockpit);
			}

			static bool Disabled(const Chapter *chapter, const char *name)
			{
				return ((chapter->FindNode(name)->GetNode()->GetNodeFlags() & Node::kNodeDisabled) != 0);
			}

			static void ExpectAt(const StoryActor *actor, const Chapter *chapter, const char *marker)
			{
				Point3D position = chapter->FindNode(marker)->GetNode()->GetWorldPosition();
				EXPECT_NEAR(actor->GetPosition().x, position.x, 0.01F) << marker;
				EXPECT_NEAR(actor->GetPosition().y, position.y, 0.01F) << marker;
			}
	};
}

// Chapter 1 from its start to its end: the phone after the first delay, Lena's two talks, the radio
// conversations, the depot call after 30 s of frame time, the fade and the return to the menu.
TEST_F(ChapterTest, ChapterOneRunsItsScenesToTheDepot)
{
	Chapter1 *chapter = StartChapter<Chapter1>(1);
	ASSERT_NE(chapter, nullptr);
	StoryActor *lena = chapter->GetActorL();
	ASSERT_NE(lena->GetCharacter(), nullptr);
	ExpectAt(lena, chapter, "lenaStart");
	EXPECT_STREQ(lena->GetModelFolder(), "model/characters/lena/");
	ASSERT_NE(chapter->GetPlayerVehicle(), nullptr);
	EXPECT_NE(chapter->GetPlayerCharacter(), nullptr);
	EXPECT_EQ(chapter->GetStoryState(), 1000);
	EXPECT_TRUE(Locked('togv'));
	EXPECT_TRUE(chapter->GetStoryFlags() & kStorySkipLines);
	MobilePhone *phone = GamePlayer::GetLocal()->GetMobilePhone();
	Transceiver *radio = GamePlayer::GetLocal()->GetTransceiver();
	EXPECT_EQ(phone->GetLineList()->GetElementCount(), 5);
	EXPECT_EQ(radio->GetLineList()->GetElementCount(), 2);
	EXPECT_STREQ(phone->GetLineList()->First()->subtitle, "Good morning, it's Jakob. Are you awake?");

	// The park plate keeps its place in the world as a part of the hall.
	const GameWorld *world = GameWorld::Get();
	if (world->GetHallZone())
	{
		EXPECT_EQ(chapter->FindNode("depotParkInfo")->GetNode()->GetSuperNode(), world->GetHallZone());
	}

	// The first update toggles the camera and waits 5 s; the phone rings in the frame after.
	Step();
	EXPECT_FALSE(chapter->GetCameraToggleRequest());
	EXPECT_FLOAT_EQ(chapter->GetDelayTime(), 5.0F);
	Steps(20, 250);

	EXPECT_EQ(chapter->GetStoryState(), 1000);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 1010);

	// The phone conversation leads to Lena.
	phone->Answer();
	EXPECT_EQ(phone->GetDeviceState(), (uint32) Conversation::kStateTalking);
	CallOver(phone);
	EXPECT_EQ(chapter->GetStoryState(), 1020);

	// Lena talks when addressed; the vehicles open once the talk is over.
	lena->SetInteractionPending(1);
	Step();
	std::vector<std::string> lines = SpeakAll(chapter);
	ASSERT_EQ(lines.size(), 4U);
	EXPECT_EQ(lines[0], "There you are! I'm Lena, I run the depot.");
	EXPECT_EQ(lines[1], "Jakob said you needed a hand.");
	EXPECT_EQ(chapter->GetStoryState(), 1030);
	EXPECT_FALSE(Locked('togv'));
	EXPECT_FALSE(Disabled(chapter, "busCCInfo"));

	// Addressing her in other states plays nothing.
	StepUntil([&]() { return (lena->GetActorState() == kActorIdle); });
	lena->SetInteractionPending(1);
	Step();
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());

	ASSERT_NO_FATAL_FAILURE(EnterCockpit(chapter));
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 1040);

	// The world's scripts lead on; the silent call and the reply come over the radio.
	chapter->SetStoryState(1050);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 1060);
	EXPECT_TRUE(radio->GetSilentFlag());

	chapter->SetStoryState(1070);
	StepUntil([&]() { return (lena->GetActorState() == kActorIdle); });
	lena->SetInteractionPending(1);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 1080);
	EXPECT_TRUE(Disabled(chapter, "bus"));
	lines = SpeakAll(chapter);
	ASSERT_EQ(lines.size(), 9U);
	EXPECT_EQ(lines[0], "There you are. What does it look like?");
	EXPECT_EQ(chapter->GetStoryState(), 1090);

	// The player comments and Lena goes.
	chapter->SetStoryState(1100);
	Step();
	EXPECT_EQ(chapter->GetActorL(), nullptr);
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 0);
	EXPECT_EQ(chapter->GetDialogueQueue()->GetElementCount(), 2);
	SpeakAll(chapter);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 1120);

	// The radio conversation over, the depot calls after 30,000 ms of frames.
	CallOver(radio);
	EXPECT_EQ(chapter->GetStoryState(), 1130);
	EXPECT_EQ(chapter->GetRadioDelay(), 30000);
	Steps(119, 250);

	EXPECT_EQ(chapter->GetStoryState(), 1130);
	Step(250);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 1140);
	EXPECT_FALSE(radio->GetSilentFlag());
	EXPECT_STREQ(radio->GetCallSubtitle(), chapter->GetString(StringID('TALK', '1140', 'J001', 'SUBT')));
	CallOver(radio);
	EXPECT_EQ(chapter->GetStoryState(), 1150);
	EXPECT_FALSE(Disabled(chapter, "depotParkInfo"));

	// Parked: the screen fades out, the chapter finishes and the game ends.
	chapter->SetStoryState(1160);
	ASSERT_TRUE(StepUntil([&]() { return (application->GetStoryChapter() == nullptr); }, 400));
}

// Chapter 2: Jakob walks to the player and talks, walks back; the radio call repeats until answered and
// reveals the parking place; the stopped bus ends the chapter.
TEST_F(ChapterTest, ChapterTwoMeetsJakobAndTakesTheRadioCall)
{
	Chapter2 *chapter = StartChapter<Chapter2>(2);
	ASSERT_NE(chapter, nullptr);
	StoryActor *jakob = chapter->GetActorJ();
	ASSERT_NE(jakob->GetCharacter(), nullptr);
	ExpectAt(jakob, chapter, "jakobStart");
	EXPECT_TRUE(Locked('frwd'));
	ASSERT_NE(chapter->GetPlayerVehicle(), nullptr);
	EXPECT_EQ(chapter->GetPlayerVehicle()->GetControllerType(), 'pbus');

	// The first update only toggles the camera; Jakob sets off in the next.
	Step();
	EXPECT_EQ(jakob->GetActionQueue()->GetElementCount(), 0);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 2010);
	EXPECT_EQ(jakob->GetActionQueue()->GetElementCount(), 1);
	Step();
	EXPECT_EQ(jakob->GetActorState(), kActorMoving);
	ASSERT_TRUE(StepUntil([&]() { return (!chapter->GetDialogueQueue()->Empty()); }, 3000));
	std::vector<std::string> lines = SpeakAll(chapter);
	EXPECT_EQ(lines.size(), 11U);
	EXPECT_EQ(lines[0], chapter->GetString(StringID('TALK', '2010', 'J001', 'SUBT')));
	EXPECT_EQ(chapter->GetStoryState(), 2020);
	EXPECT_FALSE(Locked('frwd'));
	EXPECT_EQ(jakob->GetActionQueue()->GetElementCount(), 3);
	ASSERT_TRUE(StepUntil([&]() { return (jakob->GetActionQueue()->Empty()); }, 3000));

	ASSERT_NO_FATAL_FAILURE(EnterCockpit(chapter));
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 2030);

	// On the way, the place where the depot calls is marked, and only that.
	EXPECT_FALSE(Disabled(chapter, "route16Info"));
	EXPECT_TRUE(Disabled(chapter, "UNParkInfo"));

	chapter->SetStoryState(2040);
	Step();
	Transceiver *radio = GamePlayer::GetLocal()->GetTransceiver();
	EXPECT_EQ(chapter->GetStoryState(), 2050);
	EXPECT_EQ(radio->GetRepeatCount(), -1);
	EXPECT_STREQ(radio->GetCallSubtitle(), chapter->GetString(StringID('TALK', '2040', 'L001', 'SUBT')));
	EXPECT_EQ(radio->GetLineList()->GetElementCount(), 6);
	CallOver(radio);
	EXPECT_FALSE(Disabled(chapter, "UNParkInfo"));
	Step();
	EXPECT_TRUE(Disabled(chapter, "route16Info")) << "the place passed is marked no more";

	// The bus brought onto the parking place: its caption is told once on the message panel, leaving the subtitle
	// line to the dialogue and to what the player looks at; the marker goes once the chapter ends its wait.
	auto subtitle = []() { const char *text = TheGameApplication->GetSubtitleElement()->GetText(); return (std::string((text) ? text : "")); };
	auto told = []() { const char *text = (TheSubtitleInterface) ? TheSubtitleInterface->GetMessageText()->GetText() : nullptr; return (std::string((text) ? text : "")); };
	ASSERT_NE(TheSubtitleInterface, nullptr);
	// The call was ended by the test, not by its last line, whose subtitle goes as the line would end.
	TheGameApplication->ShowSubtitle(nullptr, -1.0F, 0.0F, 0.0F);
	Step();
	EXPECT_EQ(told().find("Park here"), std::string::npos);
	chapter->GetPlayerVehicle()->PlaceAtNode(chapter->FindNode("UNParkInfo")->GetNode());
	ASSERT_TRUE(StepUntil([&]() { return (told().find("Park here") != std::string::npos); }, 50)) << told();
	EXPECT_EQ(told().find("Park here"), told().rfind("Park here")) << "told once";
	EXPECT_EQ(subtitle(), "");
	if (chapter->GetStoryState() == 2050)
	{
		chapter->SetStoryState(2060);
	}

	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 2070); }, 400)) << chapter->GetStoryState();
	Step();
	EXPECT_TRUE(Disabled(chapter, "UNParkInfo"));
	EXPECT_EQ(subtitle(), "");
	ASSERT_TRUE(StepUntil([&]() { return (application->GetStoryChapter() == nullptr); }, 400));
}

// Chapter 3: Lena's talk after the first delay, the locker with the roster, the evening shift on route 1 with
// Ines at her marker, her boarding at the bus, and the last stop's call.
TEST_F(ChapterTest, ChapterThreeOpensTheLockerAndTakesInesToTheGarage)
{
	Chapter3 *chapter = StartChapter<Chapter3>(3);
	ASSERT_NE(chapter, nullptr);
	StoryActor *lena = chapter->GetActorL();
	StoryActor *ines = chapter->GetActorI();
	ExpectAt(lena, chapter, "lenaStart");
	EXPECT_EQ(ines->GetCharacter(), nullptr);
	EXPECT_TRUE(Locked('frwd'));
	const GameWorld *world = GameWorld::Get();
	if (world->GetHallZone())
	{
		// Drawn from inside the hall, keeping their places.
		for (const char *name : {"spind", "spindInfo"})
		{
			EXPECT_EQ(chapter->FindNode(name)->GetNode()->GetSuperNode(), world->GetHallZone()) << name;
		}
	}

	// The camera toggle holds the chapter 4 s; then Lena speaks.
	Step();
	EXPECT_FLOAT_EQ(chapter->GetDelayTime(), 4.0F);
	Steps(17, 250);

	EXPECT_EQ(chapter->GetStoryState(), 3020);
	std::vector<std::string> lines = SpeakAll(chapter);
	ASSERT_EQ(lines.size(), 7U);
	EXPECT_EQ(lines[0], "Good evening. You're on the late shift today.");
	EXPECT_EQ(lines[6], "I'll have a look right away.");
	EXPECT_FALSE(Disabled(chapter, "spindInfo"));
	EXPECT_FALSE(Locked('frwd'));

	// The world's scripts lead on; the locker waits until it is used, then the roster fills the screen.
	chapter->SetStoryState(3030);
	Steps(3);
	EXPECT_EQ(chapter->GetStoryState(), 3030);
	Node *locker = chapter->FindNode("spind")->GetNode();
	static_cast<CaptionProperty *>(locker->GetProperty('capt'))->SetActivatorNode(locker);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 3035);
	EXPECT_TRUE(Locked('frwd'));
	StepUntil([&]() { return (chapter->GetStoryState() == 3036); });
	ASSERT_NE(TheDisplayInterface, nullptr);
	EXPECT_NE(TheDisplayInterface->GetScreenImage(), nullptr);
	EXPECT_EQ(TheDisplayInterface->GetScreenImageTime(), 4500);
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 3050); }, 600));
	EXPECT_EQ(chapter->GetDialogueQueue()->GetElementCount(), 4);

	// After the fade: Lena gone, Ines at her marker, 19:45 on route 1's sixteen stops.
	Chapter::FadeOut(0.1F);
	chapter->SetStoryState(3058);
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 3059); }, 200));
	EXPECT_EQ(chapter->GetActorL(), nullptr);
	ASSERT_NE(ines->GetCharacter(), nullptr);
	ExpectAt(ines, chapter, "inesStart");
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetHour(), 19);
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetMinute(), 45);
	EXPECT_EQ(GamePlayer::GetLocal()->GetRoute(), 1);
	EXPECT_LE(application->GetBusStopList()->GetElementCount(), 16);
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 3062); }, 400));
	EXPECT_EQ(GamePlayer::GetLocal()->GetMobilePhone()->GetLineList()->GetElementCount(), 9);

	// In the driver's seat: the bus is held while Ines walks to the entry.
	ASSERT_NO_FATAL_FAILURE(EnterCockpit(chapter));
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 3064);
	EXPECT_TRUE(Locked('accl'));
	EXPECT_EQ(ines->GetActionQueue()->GetElementCount(), 1);

	// At the garage: the passenger leaves and is deleted; the call comes only at the last stop.
	chapter->SetStoryState(3100);
	Step();
	EXPECT_EQ(chapter->GetActorI(), nullptr);
	EXPECT_FALSE(Locked('accl'));
	StepUntil([&]() { return (chapter->GetDelayTime() == 0.0F); }, 200);
	Steps(3);
	EXPECT_EQ(chapter->GetStoryState(), 3100);

	chapter->SetStoryState(3170);
	Chapter::FadeOut(0.1F);
	ASSERT_TRUE(StepUntil([&]() { return (application->GetStoryChapter() == nullptr); }, 400));
}

// Chapter 4: the phone call after 3 s, Ines at her marker once the player drives, her boarding only at the
// fourth stop of route 0, and the depot at 14:00 with the talk that depends on whether she got off at the
// subway.
TEST_F(ChapterTest, ChapterFourDrivesRouteZeroToTheDepot)
{
	Chapter4 *chapter = StartChapter<Chapter4>(4);
	ASSERT_NE(chapter, nullptr);
	EXPECT_EQ(chapter->GetActorList()->GetElementCount(), 3);
	EXPECT_EQ(chapter->GetActorI()->GetCharacter(), nullptr);
	EXPECT_EQ(GamePlayer::GetLocal()->GetRoute(), 0);
	EXPECT_TRUE(Locked('frwd'));

	Step();
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 4010);
	EXPECT_FLOAT_EQ(chapter->GetDelayTime(), 3.0F);
	Steps(13, 250);
	EXPECT_EQ(chapter->GetStoryState(), 4020);
	MobilePhone *phone = GamePlayer::GetLocal()->GetMobilePhone();
	EXPECT_EQ(phone->GetLineList()->GetElementCount(), 13);
	phone->Answer();
	CallOver(phone);
	EXPECT_FALSE(Locked('frwd'));

	ASSERT_NO_FATAL_FAILURE(EnterCockpit(chapter));
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 4030);
	ExpectAt(chapter->GetActorI(), chapter, "inesStart");

	// She boards at the fourth stop, so she waits there: a walk across the city would end at a house.
	const BusStop *fourth = (*application->GetBusStopList())[3];
	ASSERT_NE(fourth, nullptr);
	EXPECT_LT(Magnitude(chapter->GetActorI()->GetPosition() - fourth->GetLocator()->GetWorldPosition()), 12.0F);

	// Not at the fourth stop: she keeps waiting.
	GamePlayer::GetLocal()->SetCurrentStop(nullptr);
	Steps(3);
	EXPECT_EQ(chapter->GetStoryState(), 4030);

	// At the last stop with the bus empty and no stop at the subway. Passing it (its trigger reaches across the
	// street) is no stop; standing at it, the screen fades, the story puts the bus back in the depot, parked,
	// and a line says so once the screen is light again; then Lena's first talk.
	chapter->SetStoryState(4050);
	GamePlayer::GetLocal()->SetCurrentStop(application->GetBusStopList()->Last());
	GamePlayer::GetLocal()->SetPassengersAboard(0);
	VehicleController *bus = chapter->GetPlayerVehicle();
	Vector3D ahead = bus->GetTargetNode()->GetWorldTransform()[0] * -5.0F;
	const float moving[3] = {ahead.x, ahead.y, ahead.z};
	NewtonBodySetVelocity(bus->GetNewtonBody(), moving);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 4050) << "the bus only passes the last stop";
	const float still[3] = {0.0F, 0.0F, 0.0F};
	NewtonBodySetVelocity(bus->GetNewtonBody(), still);
	Step();
	ASSERT_EQ(chapter->GetStoryState(), 4080);
	EXPECT_EQ(GameWorld::Get()->GetScreenFade()->GetFadeState(), ScreenFade::kFadeOut);
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 4100); }, 400));
	Step();
	Point3D depot = chapter->FindNode("vehicleDepot")->GetNode()->GetWorldPosition();
	Point3D parked = bus->GetTargetNode()->GetWorldPosition();
	EXPECT_LT(Magnitude(Vector3D(parked.x - depot.x, parked.y - depot.y, 0.0F)), 0.1F) << "the bus in the depot";
	EXPECT_EQ(bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U) << "parked";
	EXPECT_EQ(GameWorld::Get()->GetScreenFade()->GetFadeState(), ScreenFade::kFadeIn);
	EXPECT_STREQ(application->GetSubtitleElement()->GetText(), chapter->GetString(StringID('INFO', '4080')));
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetHour(), 14);
	ExpectAt(chapter->GetActorJ(), chapter, "jakobStart");
	ExpectAt(chapter->GetActorL(), chapter, "lenaStart");
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 4120); }, 400));
	std::vector<std::string> lines = SpeakAll(chapter);
	ASSERT_EQ(lines.size(), 5U);
	EXPECT_EQ(lines[0], chapter->GetString(StringID('TALK', '4100', 'L001', 'SUBT')));
	EXPECT_FALSE(Locked('frwd'));

	// Jakob has the last word; then the screen fades and the chapter ends.
	StoryActor *jakob = chapter->GetActorJ();
	jakob->SetInteractionPending(1);
	Step();
	EXPECT_EQ(chapter->GetStoryState(), 4130);
	lines = SpeakAll(chapter);
	EXPECT_EQ(lines.size(), 11U);
	ASSERT_TRUE(StepUntil([&]() { return (application->GetStoryChapter() == nullptr); }, 400));
}

// Chapter 5: the cut scene's figures at their markers under the moving look-at camera; the passer-by speaks
// once the player's figure arrived; lines cannot be skipped while the figure comments; the phone rings with
// no messages; the chapter ends only from state 0 with the screen dark.
TEST_F(ChapterTest, ChapterFiveFilmsTheBackyard)
{
	Chapter5 *chapter = StartChapter<Chapter5>(5);
	ASSERT_NE(chapter, nullptr);
	ExpectAt(chapter->GetActorP(), chapter, "playerStart");
	ExpectAt(chapter->GetActorA(), chapter, "npcAStart");
	ExpectAt(chapter->GetActorB(), chapter, "npcBStart");
	EXPECT_STREQ(chapter->GetActorA()->GetModelFolder(), "model/characters/npcA/");
	EXPECT_EQ(chapter->GetPlayerCharacter(), nullptr);
	ASSERT_NE(chapter->GetPlayerVehicle(), nullptr);
	LookAtCamera *camera = Chapter::GetLookAtCamera();
	ASSERT_NE(camera, nullptr);
	EXPECT_TRUE(camera->GetMovingFlag());
	EXPECT_FLOAT_EQ(camera->GetHeightOffset(), 1.7F);

	Step();
	EXPECT_EQ(chapter->GetStoryState(), 5005);
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 5010); }, 3000));
	std::vector<std::string> lines = SpeakAll(chapter);
	ASSERT_EQ(lines.size(), 1U);
	EXPECT_EQ(lines[0], chapter->GetString(StringID('TALK', '5010', 'A001', 'SUBT')));
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 5022); }, 400));
	EXPECT_FALSE(chapter->GetStoryFlags() & kStorySkipLines);
	lines = SpeakAll(chapter);
	EXPECT_EQ(lines.size(), 1U);
	EXPECT_GE(chapter->GetStoryState(), 5024);
	EXPECT_TRUE(chapter->GetStoryFlags() & kStorySkipLines);

	// The screen dark, the player walks from "test" with the information plate shown.
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 5030); }, 400));
	EXPECT_EQ(chapter->GetActorP()->GetCharacter(), nullptr);
	EXPECT_NE(chapter->GetPlayerCharacter(), nullptr);
	EXPECT_FALSE(Disabled(chapter, "hofInfo"));

	chapter->SetStoryState(5035);
	Step();
	EXPECT_EQ(chapter->GetActorA()->GetCharacter(), nullptr);
	EXPECT_EQ(chapter->GetActorB()->GetCharacter(), nullptr);

	// The phone rings with nothing queued.
	chapter->SetStoryState(5114);
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 5120); }, 400));
	EXPECT_TRUE(GamePlayer::GetLocal()->GetMobilePhone()->GetLineList()->Empty());
	EXPECT_EQ(GamePlayer::GetLocal()->GetMobilePhone()->GetDeviceState(), (uint32) Conversation::kStateRinging);

	// Dark at state 5122 the chapter itself stays (its bus waits away from the depot, whose trigger would end
	// it); only state 0 finishes it.
	const Node *away = Node::FindSubnodeByName(TheWorldMgr->GetWorld()->GetRootNode(), "Spawn2");
	ASSERT_NE(away, nullptr);
	chapter->GetPlayerVehicle()->PlaceAtNode(away);
	Steps(3);
	chapter->SetStoryState(5122);
	Chapter::FadeOut(0.1F);
	Steps(150);
	EXPECT_NE(application->GetStoryChapter(), nullptr);
	chapter->SetStoryState(0);
	ASSERT_TRUE(StepUntil([&]() { return (application->GetStoryChapter() == nullptr); }, 5));
}

// After the last line nobody walks, but the chapter's bus stands in the depot, where the world's trigger takes
// the chapter to state 0; the line is heard out before the screen fades and the chapter ends.
TEST_F(ChapterTest, ChapterFiveEndsWhenItsLastLineIsHeardOutWhereverTheBusIs)
{
	Chapter5 *chapter = StartChapter<Chapter5>(5);
	ASSERT_NE(chapter, nullptr);
	const ScreenFade *fade = GameWorld::Get()->GetScreenFade();
	ASSERT_TRUE(StepUntil([&]() { return (fade->GetFadeState() == ScreenFade::kFadeNone); }, 200));

	// The bus has been driven off from its place in the depot.
	const Node *away = Node::FindSubnodeByName(TheWorldMgr->GetWorld()->GetRootNode(), "Spawn2");
	ASSERT_NE(away, nullptr);
	chapter->GetPlayerVehicle()->PlaceAtNode(away);
	chapter->SetStoryState(5120);
	ASSERT_TRUE(StepUntil([&]() { return (chapter->GetStoryState() == 5122); }, 10)) << chapter->GetStoryState();
	ASSERT_FALSE(chapter->GetDialogueQueue()->Empty());

	// The line sounds on while the screen stays lit; once it is over the chapter ends.
	Steps(20);
	EXPECT_EQ(chapter->GetStoryState(), 5122);
	EXPECT_EQ(fade->GetFadeState(), (int32) ScreenFade::kFadeNone);
	std::vector<std::string> lines = SpeakAll(chapter);
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back(), chapter->GetString(StringID('TALK', '5120', 'P001', 'SUBT')));
	EXPECT_EQ(chapter->GetStoryState(), 0);
	ASSERT_TRUE(StepUntil([&]() { return (application->GetStoryChapter() == nullptr); }, 400));
}

// The city's story triggers move each chapter on only from the state they follow, whoever drives in.
TEST_F(ChapterTest, TheCitysStoryTriggersMoveEachChapterOnFromTheStateTheyFollow)
{
	static const KzTest::StoryTriggerCase triggers[5][4] =
	{
		{{"story1050", 1040, 1050}, {"story1100", 1090, 1100}, {"story1160", 1150, 1160}},
		{{"story2040", 2030, 2040}, {"story2060", 2050, 2060}},
		{{"story3030", 3020, 3030}, {"story3090", 3080, 3090}},
		{{"story4051", 4050, 4051}},
		{{"story5035", 5030, 5035}, {"story5042", 5040, 5042}, {"story5082", 5080, 5082}}
	};

	ScriptedChapter *chapter = nullptr;
	for (int32 index = 1; index <= 5; index++)
	{
		SCOPED_TRACE(index);
		chapter = StartChapter<ScriptedChapter>(index);
		ASSERT_NE(chapter, nullptr);
		ASSERT_NE(chapter->GetPlayerVehicle(), nullptr);

		// Triggers fire on entry: the bus starts inside the depot's, so it waits at a spawn point far from all.
		const Node *away = Node::FindSubnodeByName(TheWorldMgr->GetWorld()->GetRootNode(), "Spawn2");
		ASSERT_NE(away, nullptr);
		chapter->GetPlayerVehicle()->PlaceAtNode(away);
		Steps(3);
		for (const KzTest::StoryTriggerCase& check : triggers[index - 1])
		{
			if (check.trigger)
			{
				ASSERT_NO_FATAL_FAILURE(KzTest::CheckStoryTrigger(chapter, chapter->GetPlayerVehicle()->GetTargetNode(), check));
			}
		}
	}

	EXPECT_EQ(chapter->GetStoryState(), 5082);
}

// The car comes to the depot's parking place from the spare bus's place beside it, and may wait within the
// parking place's reach before the depot's call is over: the place takes it then without the car having to leave
// and come back. A car that stopped at the spare bus's place is not within that reach.
TEST_F(ChapterTest, TheDepotsParkingPlaceTakesTheCarAlreadyWithinItsReach)
{
	Chapter1 *chapter = StartChapter<Chapter1>(1);
	ASSERT_NE(chapter, nullptr);
	Node *car = chapter->GetPlayerVehicle()->GetTargetNode();
	const Node *away = Node::FindSubnodeByName(TheWorldMgr->GetWorld()->GetRootNode(), "Spawn2");
	ASSERT_NE(away, nullptr);
	chapter->GetPlayerVehicle()->PlaceAtNode(away);
	Steps(3);

	World *world = TheWorldMgr->GetWorld();
	Node *node = Node::FindSubnodeByName(world->GetRootNode(), "story1160");
	Node *spare = Node::FindSubnodeByName(world->GetRootNode(), "story1100");
	ASSERT_NE(node, nullptr);
	ASSERT_NE(spare, nullptr);
	const Vector3D& size = static_cast<const BoxTriggerObject *>(static_cast<Trigger *>(node)->GetObject())->GetBoxSize();
	Point3D inside = node->GetWorldTransform() * Point3D(size.x * 0.5F, size.y * 0.5F, 1.0F);

	// Both places are upright boxes: their reaches are the boxes grown by the vehicle's radius.
	const Vector3D& spareSize = static_cast<const BoxTriggerObject *>(static_cast<Trigger *>(spare)->GetObject())->GetBoxSize();
	const Point3D low[2] = {node->GetWorldPosition(), spare->GetWorldPosition()};
	const Point3D high[2] = {low[0] + size, low[1] + spareSize};
	const float reach = DrivenVehicleController::kTriggerRadius;
	bool apart = false;
	for (int32 axis = 0; axis < 2; axis++)
	{
		apart |= ((low[0][axis] - reach >= high[1][axis] + reach) || (low[1][axis] - reach >= high[0][axis] + reach));
	}

	EXPECT_TRUE(apart) << "the spare bus's place lies within the parking place's reach";

	// The car sweeps the place every frame it stands there; only the world moves in between.
	auto standThere = [&](int frames)
	{
		for (int a = 0; a < frames; a++)
		{
			world->ActivateTriggers(inside, inside + Vector3D(0.01F, 0.0F, 0.0F), 0.5F, car);
			TheWorldMgr->WorldTask();
		}
	};

	chapter->SetStoryState(1140);
	standThere(6);
	EXPECT_EQ(chapter->GetStoryState(), 1140);
	chapter->SetStoryState(1150);
	standThere(12);
	EXPECT_EQ(chapter->GetStoryState(), 1160);
}
