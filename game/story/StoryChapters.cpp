/*
 * Runs the playable story chapters as state machines over numbered story states. Start places the
 * actors, driver and bus and registers callbacks; Update acts on the current state once per call.
 * Dialogue, walk, phone, radio and interaction callbacks check that same number before they queue
 * the next lines or move the state on. A callback that arrives in a state it does not list is
 * ignored, so the state has to be set to match whatever is still pending. Shared steps such as
 * boarding, radio calls, parking and route setup sit in the common base class. A chapter ends
 * through Finish, with EndStory registered as its completion callback.
 */
#include "story/StoryChapters.h"
#include "story/MainMenu.h"
#include "story/SubtitleInterface.h"

#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "application/GameCameras.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"
#include "story/CockpitDisplay.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/VehicleController.h"

#include "devices/MessageMgr.h"
#include "world/Marker.h"
#include "world/Zone.h"

using namespace Kz;

ScriptedChapter::ScriptedChapter(const char *tableName, const char *title, int32 chapterNumber) : Chapter(tableName, title, chapterNumber)
{
}

// Returns true only in the update in which the requested camera change was carried out. The
// callers then leave their Update at once, so no story state is handled in the same pass as the
// camera change. A delay of 0 leaves the delay time untouched.
bool ScriptedChapter::ToggleCameraOnce(float delay)
{
	if (!ToggleRequestedCamera(cameraToggleRequest))
	{
		return (false);
	}

	if (delay > 0.0F)
	{
		SetDelayTime(delay);
	}

	return (true);
}

// Static and blind to both arguments, so it can serve as completion callback for all the chapters
// here. Without an application it does nothing, not even open the menu.
void ScriptedChapter::EndStory(Chapter *, void *)
{
	// Ending the game deletes the chapter that is calling: nothing of it is touched afterwards.
	GameApplication *application = TheGameApplication;
	if (application)
	{
		application->PauseGame();
		application->EndGame();
		MenuWorldInterface::Create(false);
	}
}

// Queues a conversation in array order. The count must match the array, as nothing else bounds the
// loop. The actor speaks the lines that are not the player's, and playerMotion applies to the
// player's lines only.
void ScriptedChapter::AddLines(StoryActor *actor, Type scene, const Type *speakers, int32 count, int32 playerMotion)
{
	for (int32 a = 0; a < count; a++)
	{
		Type speaker = speakers[a];
		// The top byte of a four-character code is its first letter: 'P001' is 0x50303031, and
		// shifted right by 24 bits it leaves 0x50, which is 'P'. So the speaker code alone decides
		// who talks.
		if ((speaker >> 24) == 'P')
		{
			AddTableLine(nullptr, scene, speaker, 0.0F, false, playerMotion);
		}
		else
		{
			AddTableLine(actor, scene, speaker);
		}
	}
}

// Looks up two strings for one message: the one under scene and speaker, and its subtitle one
// level deeper under 'SUBT'. The flag tells the phone whether the player is the one talking.
// Without a phone the message is dropped. The messages are only queued here; the call starts when
// the phone is rung.
void ScriptedChapter::AddPhoneMessage(Type scene, Type speaker, float delay)
{
	MobilePhone *phone = Phone();
	if (phone)
	{
		phone->AddMessage(GetString(StringID('TALK', scene, speaker)), GetString(StringID('TALK', scene, speaker, 'SUBT')), (speaker >> 24) == 'P', delay);
	}
}

// Same lookup and player flag as AddPhoneMessage, but the message goes to the radio's queue.
void ScriptedChapter::AddRadioMessage(Type scene, Type speaker, float delay)
{
	Transceiver *radio = Radio();
	if (radio)
	{
		radio->AddMessage(GetString(StringID('TALK', scene, speaker)), GetString(StringID('TALK', scene, speaker, 'SUBT')), (speaker >> 24) == 'P', delay);
	}
}

void ScriptedChapter::EnableNamedNode(const char *name) const
{
	const ChapterNode *node = FindNode(name);
	if (node)
	{
		EnableNode(node);
	}
}

// Accepts a name that is not found and a node that is already disabled; in both cases nothing
// happens.
void ScriptedChapter::DisableNamedNode(const char *name) const
{
	const ChapterNode *node = FindNode(name);
	Node *target = (node) ? node->GetNode() : nullptr;
	if ((target) && (!(target->GetNodeFlags() & Node::kNodeDisabled)))
	{
		target->Disable();
	}
}

// Makes the named node a direct child of the hall zone without moving it in the world. Calling it
// again is harmless, because a node whose parent is already the hall is left alone.
void ScriptedChapter::MoveIntoHall(const char *name) const
{
	const GameWorld *world = GameWorld::Get();
	Zone *hall = (world) ? world->GetHallZone() : nullptr;
	const ChapterNode *chapterNode = FindNode(name);
	Node *node = (chapterNode) ? chapterNode->GetNode() : nullptr;
	if ((!hall) || (!node) || (node->GetSuperNode() == hall))
	{
		return;
	}

	// The new local transform has to undo the hall's own: hall * (inverse hall * node) gives the
	// node's old world transform again. It is worked out from the node's world transform while the
	// node still hangs under its old parent.
	Transform4D transform = hall->GetInverseWorldTransform() * node->GetWorldTransform();
	node->SetNodeTransform(transform);
	hall->AppendSubnode(node);
	node->Invalidate();
}

// Falls back to the world origin when the node is missing, so a caller cannot tell a missing node
// from one that stands at 0, 0, 0.
Point3D ScriptedChapter::NodePosition(const char *name) const
{
	const ChapterNode *node = FindNode(name);
	return (((node) && (node->GetNode())) ? node->GetNode()->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F));
}

void ScriptedChapter::OpenFrontDoor(void) const
{
	VehicleController *vehicle = GetPlayerVehicle();
	// The controller type is checked because the cast below is unchecked: a vehicle of another
	// type has no front door to set through this class.
	if ((vehicle) && (vehicle->GetControllerType() == 'pbus'))
	{
		static_cast<PlayerBusController *>(vehicle)->SetFrontDoor(true, true);
	}
}

// Turns the view to the door only if the orbit camera is the one in use; a player looking through
// another camera keeps that view.
void ScriptedChapter::LookAtDoor(void)
{
	GameWorld *world = GameWorld::Get();
	if ((world) && (world->GetCurrentCamera() == world->GetOrbitCamera()))
	{
		world->GetOrbitCamera()->SetOrbitState(OrbitCamera::kOrbitDoorLook);
	}
}

// Queues a walk and, if proc is given, has it called when the actor's last action is done, with
// this chapter as the cookie. For a path of several legs, pass proc with the final leg only, so
// that the state moves on once and at the end.
void ScriptedChapter::WalkTo(StoryActor *actor, const char *name, StoryAction::CompletionProc *proc)
{
	actor->MoveToNode(FindNode(name));
	if (proc)
	{
		actor->SetLastActionDoneProc(proc, this);
	}
}

// Turns an actor who has walked up to the seat into a passenger of the player's bus, in the named
// seat. The bus actions are released here because the chapters lock the bus controls before the
// actor walks in, and the info node for the next destination is switched on at the same moment.
void ScriptedChapter::SeatPassenger(StoryActor *actor, const char *seatName, const char *infoName)
{
	actor->Board(Vector3D(0.0F, 0.0F, 0.0F), GetPlayerVehicle(), seatName);
	if (StoryCharacterController *character = actor->GetCharacter())
	{
		character->SetMotionState(kHumanMotionSitDown);
	}

	UnlockBusActions();
	EnableNamedNode(infoName);
}

// The reverse of SeatPassenger: the actor leaves the vehicle, is put at the seat node, walks to
// the pay node and turns there. Leaving comes first, so that the position set next is that of a
// free figure.
void ScriptedChapter::StepToDoor(StoryActor *actor, StoryAction::CompletionProc *proc)
{
	actor->Leave();
	actor->SetPosition(NodePosition("bus_sit"));
	const ChapterNode *pay = FindNode("bus_pay");
	actor->MoveToNode(pay);
	const Node *node = (pay) ? pay->GetNode() : nullptr;
	if (node)
	{
		// Row 0 of the transform is the node's x axis, so the actor ends up facing against it. If
		// the node is missing, the turn is left out but the callback is still set.
		actor->TurnToward(-node->GetWorldTransform()[0]);
	}

	// Set after the walk and the turn have been requested, since it belongs to the last action.
	actor->SetLastActionDoneProc(proc, this);
}

// Sets up and rings a radio call. The caller's line is the sound and subtitle of the call itself
// and not a queued message, which is why the callers pass 'J001' or 'L001' separately and start
// their arrays at 'P001'. The messages are queued before the ring, each with a delay of 1.
void ScriptedChapter::RingRadioCall(Type scene, Type caller, const Type *speakers, int32 count)
{
	Transceiver *radio = Radio();
	if (radio)
	{
		radio->SetCallSoundName(GetString(StringID('TALK', scene, caller)));
		radio->SetCallSubtitle(GetString(StringID('TALK', scene, caller, 'SUBT')));
	}

	for (int32 a = 0; a < count; a++)
	{
		AddRadioMessage(scene, speakers[a], 1.0F);
	}

	if (radio)
	{
		radio->Ring(false);
	}
}

// Handles two states, parkState and parkState + 10, so both have to lead here from the chapter's
// switch. With 1160, the first call that finds the bus standing looks up the text under '1170' and
// 'DONE', starts the fade and sets 1170. Later calls take the other branch and finish the chapter
// once the screen is dark.
void ScriptedChapter::ParkAndFinish(int32 parkState)
{
	if (GetStoryState() == parkState)
	{
		if (VehicleStill())
		{
			// The fade alone does not tell a player that the drive succeeded.
			String<4> digits(parkState + 10);
			const char *done = GetString(StringID('TALK', Text::StringToType(digits), 'DONE'));
			// A null string and the text "<missing>" both count as no message; the fade and the
			// state change below happen regardless.
			if ((TheSubtitleInterface) && (done) && (!Text::CompareText(done, "<missing>")))
			{
				TheSubtitleInterface->AddText(done);
			}

			FadeOut(2.0F);
			SetStoryState(parkState + 10);
		}
	}
	else if (FadedOut())
	{
		Finish();
	}
}

// True only for a bus at a full stop closer than distance to the node; exactly at the distance is
// still false. A missing vehicle or node also gives false, so a waiting state simply keeps
// waiting.
bool ScriptedChapter::StoppedNear(const char *name, float distance) const
{
	const VehicleController *vehicle = GetPlayerVehicle();
	const ChapterNode *node = FindNode(name);
	if ((!vehicle) || (!node) || (!node->GetNode()) || (!VehicleStill()))
	{
		return (false);
	}

	return (Magnitude(vehicle->GetTargetNode()->GetWorldPosition() - node->GetNode()->GetWorldPosition()) < distance);
}

GamePlayer *ScriptedChapter::LocalPlayer(void)
{
	return (GamePlayer::GetLocal());
}

MobilePhone *ScriptedChapter::Phone(void)
{
	const GamePlayer *player = LocalPlayer();
	return ((player) ? player->GetMobilePhone() : nullptr);
}

Transceiver *ScriptedChapter::Radio(void)
{
	const GamePlayer *player = LocalPlayer();
	return ((player) ? player->GetTransceiver() : nullptr);
}

// Gives 0 when there is no local player, so the states that wait for mode 1 stay where they are.
int32 ScriptedChapter::CameraMode(void)
{
	const GamePlayer *player = LocalPlayer();
	return ((player) ? player->GetCameraMode() : 0);
}

// The speed is compared with exactly 0, so a bus that still creeps does not count as standing, and
// neither does a missing vehicle.
bool ScriptedChapter::VehicleStill(void) const
{
	const VehicleController *vehicle = GetPlayerVehicle();
	return ((vehicle) && (vehicle->GetSpeed() == 0.0F));
}

bool ScriptedChapter::FadingOut(void)
{
	const GameWorld *world = GameWorld::Get();
	return ((world) && (world->GetScreenFade()->GetFadeState() == ScreenFade::kFadeOut));
}

namespace
{
	// The places each chapter sends the player to, each marked while the story waits for the player there.
	const ChapterWay kChapter1Ways[] =
	{
		{"lenaInfo", {1070}},
		{"busCCInfo", {1030, 1040}},
		{"spareBusInfo", {1090}},
		{"depotParkInfo", {1150, 1160}}
	};

	// One place can cover several states: UNParkInfo is listed for 2050, in which the radio call
	// runs, and for 2060, in which ParkAndFinish waits for the bus to stand.
	const ChapterWay kChapter2Ways[] =
	{
		{"route16Info", {2030}},
		{"UNParkInfo", {2050, 2060}}
	};

	const ChapterWay kChapter3Ways[] =
	{
		{"spindInfo", {3020, 3030}},
		{"garageInfo", {3080, 3090}},
		{"lastStop3Info", {3100}}
	};

	const ChapterWay kChapter4Ways[] =
	{
		{"stop4Info", {4030}},
		{"subwayInfo", {4050, 4051}},
		{"lastStop4Info", {4070}}
	};

	const ChapterWay kChapter5Ways[] =
	{
		{"hofInfo", {5030}},
		{"hofCornerInfo", {5040}},
		{"hofBackInfo", {5080}}
	};
}

Chapter1::Chapter1() : ScriptedChapter("game/Chapter1", "Chapter 1", 1)
{
}

// Lena's spawn and both spawn nodes come before the driver and the bus are created. The phone and
// radio talks are filled here in advance, although Update rings them only in states 1000 and 1050.
void Chapter1::Start(void)
{
	actorL = AddActor("Lena", "model/characters/lena/");
	actorL->Spawn(FindNode("lenaStart"));
	actorL->SetInteractionProc(&GuideHook, this);
	SetDialogueDoneProc(&DialogueHook);

	SetDriverSpawnNode(FindNode("playerStart"));
	SetVehicleSpawnNode(FindNode("vehicleStart"));
	SpawnPlayerDriver();
	SpawnPlayerVehicle(2);

	SetCompletionProc(&EndStory);
	// The row count is derived from the array, here 4, so a row added to the table needs no change
	// at this call.
	SetWayTable(kChapter1Ways, sizeof(kChapter1Ways) / sizeof(kChapter1Ways[0]));

	static const Type phoneLines[] = {'J001', 'P001', 'J002', 'P002', 'J003'};
	for (Type speaker : phoneLines)
	{
		AddPhoneMessage('1010', speaker);
	}

	if (MobilePhone *phone = Phone())
	{
		phone->SetCompletionProc(&PhoneHook, this);
	}

	AddRadioMessage('1060', 'P001');
	AddRadioMessage('1060', 'P002', 2.0F);
	if (Transceiver *radio = Radio())
	{
		radio->SetCompletionProc(&RadioHook, this);
	}

	MoveIntoHall("depotParkInfo");
	MoveIntoHall("lenaInfo");
	MoveIntoHall("spareBusInfo");
	// Stays locked until DialogueHook ends the first talk with Lena in state 1020 and releases it
	// together with the step to 1030.
	LockAction('togv');

	SetStoryState(1000);
	FadeIn(2.0F);
	SetStoryFlags(GetStoryFlags() | kStorySkipLines);
}

// Carries out the steps that do not depend on a callback. States without a case here are waits,
// which end when a callback or a reached place changes the number.
void Chapter1::Update(void)
{
	Chapter::Update();
	if (ToggleCameraOnce(5.0F))
	{
		return;
	}

	switch (GetStoryState())
	{
		case 1000:

			if (MobilePhone *phone = Phone())
			{
				phone->Ring();
			}

			SetStoryState(1010);
			break;

		case 1030:

			if (CameraMode() == 1)
			{
				SetStoryState(1040);
			}

			break;

		case 1050:

			if (Transceiver *radio = Radio())
			{
				radio->Ring(true);
			}

			SetStoryState(1060);
			break;

		case 1100:

			// Both lines are given no actor, so they do not depend on Lena, who is deleted right
			// after. State 1105 then only waits for DialogueHook to report that they have been
			// spoken.
			AddTableLine(nullptr, '1100', 'P001', 0.0F, false, 0);
			AddTableLine(nullptr, '1100', 'P002', 0.0F, false, 0);
			DeleteActor(actorL);
			actorL = nullptr;
			SetStoryState(1105);
			break;

		case 1110:
		{
			// Player and answer must alternate, starting with the player: the loop takes odd
			// positions as answers and gives only those a pause.
			static const Type radioLines[] = {'P001', 'J001', 'P002', 'J002', 'P003', 'J003', 'P004', 'J004'};
			for (int32 a = 0; a < 8; a++)
			{
				// The player speaks at once; each answer comes after a pause, the first after 2 s.
				AddRadioMessage('1120', radioLines[a], (a & 1) ? ((a == 1) ? 2.0F : 1.0F) : 0.0F);
			}

			if (Transceiver *radio = Radio())
			{
				radio->Ring(true);
			}

			SetStoryState(1120);
			break;
		}

		case 1130:

			// Exactly 0 means that the wait is over. RadioHook sets 30000 before it enters this
			// state, and each update takes off the elapsed game time.
			if (radioDelay != 0)
			{
				radioDelay -= (int32) TheTimeMgr->GetFloatGameDeltaTime();
				// The clamp is needed because the last step overshoots: 10 minus 16 gives -6,
				// which is not 0 and would keep the countdown running below zero instead of
				// reaching the call.
				if (radioDelay < 1)
				{
					radioDelay = 0;
				}
			}
			else
			{
				static const Type radioLines[] = {'P001', 'J002', 'P002', 'J003', 'P003', 'J004', 'P004', 'J005'};
				RingRadioCall('1140', 'J001', radioLines, 8);
				SetStoryState(1140);
			}

			break;

		// 1170 belongs here as well, since ParkAndFinish moves from 1160 to 1170 and needs to be
		// called again to see the end of the fade.
		case 1160:
		case 1170:

			ParkAndFinish(1160);
			break;
	}
}

// Runs when the player interacts with Lena, and she has something to say in two states only. In
// 1020 the state is left as it is, because DialogueHook looks for 1020 when the lines are over. In
// 1070 it moves to 1080, which DialogueHook recognises in the same way.
void Chapter1::GuideHook(StoryActor *actor, void *cookie)
{
	Chapter1 *chapter = static_cast<Chapter1 *>(cookie);
	int32 state = chapter->GetStoryState();
	if (state == 1020)
	{
		static const Type lines[] = {'L001', 'P001', 'L002', 'P002'};
		chapter->AddLines(actor, '1020', lines, 4);
	}
	else if (state == 1070)
	{
		static const Type lines[] = {'L001', 'P001', 'L002', 'P002', 'L003', 'P003', 'L004', 'P004', 'L005'};
		chapter->AddLines(actor, '1080', lines, 9);
		chapter->DisableNamedNode("bus");
		chapter->SetStoryState(1080);
	}
}

// Called when the queued lines are done. The state tells which conversation has just ended, so
// each conversation needs a state that no other one is waiting in.
void Chapter1::DialogueHook(Chapter *chapter)
{
	Chapter1 *self = static_cast<Chapter1 *>(chapter);
	switch (self->GetStoryState())
	{
		case 1020:

			self->EnableNamedNode("busCCInfo");
			UnlockAction('togv');
			self->SetStoryState(1030);
			break;

		case 1060:

			self->SetStoryState(1070);
			break;

		case 1080:

			self->EnableNamedNode("busCCInfo");
			self->SetStoryState(1090);
			break;

		case 1105:

			self->SetStoryState(1110);
			break;
	}
}

void Chapter1::PhoneHook(MobilePhone *, void *cookie)
{
	Chapter1 *chapter = static_cast<Chapter1 *>(cookie);
	if (chapter->GetStoryState() == 1010)
	{
		chapter->SetStoryState(1020);
	}
}

// Called when a radio talk is over; the state tells which of the three it was.
void Chapter1::RadioHook(Transceiver *, void *cookie)
{
	Chapter1 *chapter = static_cast<Chapter1 *>(cookie);
	switch (chapter->GetStoryState())
	{
		case 1060:

			// This is an ordinary spoken line and not a radio message. The state stays at 1060,
			// and DialogueHook moves on to 1070 once the line has been heard.
			chapter->AddTableLine(nullptr, '1060', 'P003', 3.0F);
			break;

		case 1120:

			// The countdown is set before the state, so that state 1130 does not find a 0 and ring
			// at once.
			chapter->radioDelay = 30000;
			chapter->SetStoryState(1130);
			break;

		case 1140:

			chapter->EnableNamedNode("depotParkInfo");
			chapter->SetStoryState(1150);
			break;
	}
}


Chapter2::Chapter2() : ScriptedChapter("game/Chapter2", "Chapter 2", 2)
{
}

// Walking stays locked from here until DialogueHook has ended Jakob's talk, so the player is still
// at the start node when he arrives.
void Chapter2::Start(void)
{
	actorJ = AddActor("Jakob", "model/characters/jakob/");
	actorJ->Spawn(FindNode("jakobStart"));
	SetDialogueDoneProc(&DialogueHook);

	SetDriverSpawnNode(FindNode("playerStart"));
	SetVehicleSpawnNode(FindNode("vehicleStart"));
	SpawnPlayerDriver();
	SpawnPlayerVehicle(1);
	if (GetPlayerVehicle() && (GetPlayerVehicle()->GetControllerType() == 'pbus'))
	{
		static_cast<PlayerBusController *>(GetPlayerVehicle())->SetFrontDoor(true, true);
	}

	SetCompletionProc(&EndStory);
	SetWayTable(kChapter2Ways, sizeof(kChapter2Ways) / sizeof(kChapter2Ways[0]));
	if (Transceiver *radio = Radio())
	{
		radio->SetCompletionProc(&RadioHook, this);
	}

	LockWalkingActions();
	SetStoryState(2000);
	FadeIn(2.0F);
	SetStoryFlags(GetStoryFlags() | kStorySkipLines);
}

void Chapter2::Update(void)
{
	Chapter::Update();
	if (ToggleCameraOnce(0.0F))
	{
		return;
	}

	switch (GetStoryState())
	{
		case 2000:
		{
			const ChapterNode *start = FindNode("playerStart");
			const Node *node = (start) ? start->GetNode() : nullptr;
			if (node)
			{
				// One unit along the x axis of the player's start node, so that Jakob stops in
				// front of that spot and not on it. Arriving there is what starts the talk:
				// ArrivalHook queues it if the state is 2010.
				actorJ->MoveTo(node->GetWorldPosition() + node->GetWorldTransform()[0]);
				actorJ->SetLastActionDoneProc(&ArrivalHook, this);
			}

			SetStoryState(2010);
			break;
		}

		case 2020:

			if (CameraMode() == 1)
			{
				SetStoryState(2030);
			}

			break;

		case 2040:
		{
			// The call repeats every 10 s until it is answered.
			if (Transceiver *radio = Radio())
			{
				radio->SetRepeatInterval(10000);
				radio->SetRepeatCount(-1);
			}

			static const Type radioLines[] = {'P001', 'L002', 'P002', 'L003', 'P003', 'L004'};
			RingRadioCall('2040', 'L001', radioLines, 6);
			SetStoryState(2050);
			break;
		}

		case 2060:
		case 2070:

			ParkAndFinish(2060);
			break;
	}
}

void Chapter2::ArrivalHook(StoryAction *, void *cookie)
{
	Chapter2 *chapter = static_cast<Chapter2 *>(cookie);
	if (chapter->GetStoryState() == 2010)
	{
		static const Type lines[] = {'J001', 'P001', 'J002', 'P002', 'J003', 'P003', 'J004', 'P004', 'J005', 'P005', 'J006'};
		chapter->AddLines(chapter->actorJ, '2010', lines, 11);
	}
}

// Sends Jakob back to where he came from and turns him round to the player's start again; the
// three actions are queued in that order. Walking is released at the same time, without waiting
// for him to get there.
void Chapter2::DialogueHook(Chapter *chapter)
{
	Chapter2 *self = static_cast<Chapter2 *>(chapter);
	if (self->GetStoryState() == 2010)
	{
		ChapterNode *start = self->FindNode("jakobStart");
		StoryActor *jakob = self->actorJ;
		jakob->TurnToNode(start);
		jakob->MoveToNode(start);
		jakob->TurnToNode(self->FindNode("playerStart"));
		UnlockWalkingActions();
		self->SetStoryState(2020);
	}
}

// The end of the call only switches the parking place on. The state stays at 2050, for which the
// way table lists that place too.
void Chapter2::RadioHook(Transceiver *, void *cookie)
{
	Chapter2 *chapter = static_cast<Chapter2 *>(cookie);
	if (chapter->GetStoryState() == 2050)
	{
		chapter->EnableNamedNode("UNParkInfo");
	}
}


namespace
{
	// How long the line that tells why the story moved the bus stays (seconds, the screen's fade-in included,
	// while which no line shows), and how long it fades out (milliseconds).
	constexpr float kDepotLineTime = 5.0F;
	constexpr float kDepotLineFade = 500.0F;

	// The evening route 1 and the day route 0 as the story drives them.
	const int32 kEveningStops[16] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 15};
	// UseRoute passes a fixed count of 16 for either table, so both must keep exactly that many
	// entries.
	const int32 kDayStops[16] = {15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 34, 14};

	Node *FindNamedLocator(Type type, const char *name)
	{
		const GameWorld *world = GameWorld::Get();
		return ((world) ? world->FindLocator(type, name) : nullptr);
	}

	// Only hour 19 gets minutes: SetClock(19) sets 19:45, while SetClock(14) sets 14:00.
	void SetClock(int32 hour)
	{
		if (TheGameTimer)
		{
			TheGameTimer->Initialize(GameTime(hour, (hour == 19) ? 45 : 0, 0, 0));
		}
	}

	void ShowPhoneIcon(bool show)
	{
		if (TheDisplayInterface)
		{
			if (show)
			{
				TheDisplayInterface->ShowPhoneIcon();
			}
			else
			{
				TheDisplayInterface->HidePhoneIcon();
			}
		}
	}

	void RingPhone(MobilePhone *phone)
	{
		if (phone)
		{
			phone->Ring();
		}
	}
}

// Builds the list of stops and then tells the player the route. Route 1 takes the evening stops
// and any other number the day stops.
void ScriptedChapter::UseRoute(int32 route)
{
	if (TheGameApplication)
	{
		TheGameApplication->CreateBusStops(route, (route == 1) ? kEveningStops : kDayStops, 16);
	}

	if (GamePlayer *player = LocalPlayer())
	{
		player->SetRoute(route);
	}
}

// Compares the player's current stop with the end of the stop list by pointer, so it depends on
// the list that UseRoute built. No player or no current stop gives false.
bool ScriptedChapter::AtLastStop(void)
{
	const GamePlayer *player = LocalPlayer();
	const BusStop *stop = (player) ? player->GetCurrentStop() : nullptr;
	return ((stop) && (stop == TheGameApplication->GetBusStopList()->Last()));
}


Chapter3::Chapter3() : ScriptedChapter("game/Chapter3", "Chapter 3", 3)
{
}

// Ines is added but not spawned; she appears in state 3058, when the screen is dark. Walking is
// locked until the talk with Lena is over.
void Chapter3::Start(void)
{
	actorL = AddActor("Lena", "model/characters/lena/");
	actorL->Spawn(FindNode("lenaStart"));
	actorI = AddActor("Ines", "model/characters/ines/");
	SetDialogueDoneProc(&DialogueHook);

	SetDriverSpawnNode(FindNode("playerStart"));
	SetVehicleSpawnNode(FindNamedLocator('vehi', "UN_vehicle"));
	SpawnPlayerDriver();
	SpawnPlayerVehicle(1);
	OpenFrontDoor();

	SetCompletionProc(&EndStory);
	SetWayTable(kChapter3Ways, sizeof(kChapter3Ways) / sizeof(kChapter3Ways[0]));
	if (MobilePhone *phone = Phone())
	{
		phone->SetCompletionProc(&PhoneHook, this);
	}

	// The locker and its place stand in the hall, and only the hall's own nodes are drawn from inside it.
	MoveIntoHall("spind");
	MoveIntoHall("spindInfo");
	LockWalkingActions();
	SetStoryState(3000);
	FadeIn(2.0F);
	SetStoryFlags(GetStoryFlags() | kStorySkipLines);
}

void Chapter3::Update(void)
{
	Chapter::Update();
	if (ToggleCameraOnce(4.0F))
	{
		return;
	}

	// Goes in as the last argument of AddTableLine, the place where AddLines hands over
	// playerMotion. Lines spoken from a seat pass kHumanMotionSitDown there instead.
	constexpr int32 kQuiet = 0;
	switch (GetStoryState())
	{
		// The codes in quotes name a scene in the string table and need not equal the story state:
		// the lines of scene 3010 are played while the state is already 3020.
		case 3000:
		{
			static const Type lines[] = {'L001', 'P001', 'L002', 'P002', 'L003', 'L004', 'P003'};
			AddLines(actorL, '3010', lines, 7);
			SetStoryState(3020);
			break;
		}

		case 3030:

			// Using the locker starts a chain: the screen goes dark in 0.2 s, and the delay of 0.5
			// s is longer than that, so the picture of state 3035 comes up over a dark screen.
			// Walking is locked meanwhile.
			if (IsNodeUsed(FindNode("spind")))
			{
				LockWalkingActions();
				FadeOut(0.2F);
				SetDelayTime(0.5F);
				PlaySound("sound/effects/spindOpen");
				SetStoryState(3035);
			}

			break;

		case 3035:

			ShowPicture("texture/interface/story/dienstplan", 4500, 1.0F);
			SetDelayTime(5.0F);
			SetStoryState(3036);
			break;

		case 3036:

			ShowPicture(nullptr, 0, 1.0F);
			PlaySound("sound/effects/spindClose");
			FadeIn(1.0F);
			SetStoryState(3040);
			break;

		case 3040:

			// The lines wait until the fade-in is complete, so none of them is spoken over a dark
			// screen. The single line of scene 3050 is queued with them, and DialogueHook reacts
			// once all four are done.
			if (GetStoryFlags() & kStoryFadedIn)
			{
				AddTableLine(nullptr, '3040', 'P001', 2.0F, false, kQuiet);
				AddTableLine(nullptr, '3040', 'P002', 0.0F, false, kQuiet);
				AddTableLine(nullptr, '3040', 'P003', 0.0F, false, kQuiet);
				AddTableLine(nullptr, '3050', 'P001', 2.0F, false, kQuiet);
				SetStoryState(3050);
			}

			break;

		case 3052:

			SetDelayTime(5.0F);
			SetStoryState(3053);
			break;

		case 3053:

			PlaySound("sound/mobilephone/rufton");
			SetDelayTime(20.0F);
			SetStoryState(3054);
			break;

		case 3054:

			AddTableLine(nullptr, '3050', 'P002', 0.0F, false, kQuiet);
			ShowPhoneIcon(false);
			SetStoryState(3056);
			break;

		case 3058:

			// Everything that must not be seen changing happens behind the dark screen: Lena goes,
			// Ines comes, the player is moved, and the clock and route switch to the evening. The
			// fade-in follows in a later state, after a delay.
			if (FadedOut())
			{
				DeleteActor(actorL);
				actorL = nullptr;
				actorI->Spawn(FindNode("inesStart"));
				PlacePlayerCharacter(FindNamedLocator('play', "UN_player"));
				SetClock(19);
				UseRoute(1);
				SetDelayTime(2.0F);
				SetStoryState(3059);
			}

			break;

		case 3059:

			SetDelayTime(2.0F);
			FadeIn(1.0F);
			SetStoryState(3060);
			break;

		case 3060:
		{
			static const Type lines[] = {'J001', 'P001', 'J002', 'P002', 'J003', 'P003', 'J004', 'P004', 'J005'};
			for (Type speaker : lines)
			{
				AddPhoneMessage('3060', speaker);
			}

			RingPhone(Phone());
			SetStoryState(3062);
			break;
		}

		case 3062:

			// Once the player sits in the cockpit, the bus is locked for as long as Ines boards.
			// ActionHook and DialogueHook then take turns: entry 3064, payment and talk 3070, walk
			// to the seat 3075, and SeatPassenger releases the bus.
			if (CameraMode() == kCameraModeCockpit)
			{
				LockBusControls();
				WalkTo(actorI, "bus_entry", &ActionHook);
				SetStoryState(3064);
			}

			break;

		case 3066:

			LookAtDoor();
			WalkTo(actorI, "bus_pay", &ActionHook);
			SetStoryState(3070);
			break;

		case 3090:

			if (StoppedNear("garageInfo", 20.0F))
			{
				LockBusControls();
				AddTableLine(nullptr, '3090', 'P001');
				// Ines is still in her seat here, so her line keeps the sitting motion; the
				// default would not say so.
				AddTableLine(actorI, '3090', 'I001', 0.0F, false, kHumanMotionSitDown);
				AddTableLine(nullptr, '3090', 'P002');
				SetStoryState(3092);
			}

			break;

		case 3096:
		{
			// The cast is there only because the display state is read through a const pointer;
			// nothing but the door flag is looked at.
			const GamePlayer *player = LocalPlayer();
			if ((player) && (const_cast<GamePlayer *>(player)->GetBusDisplayState().frontDoorOpen))
			{
				actorI->TurnToNode(FindNode("bus_entry"));
				// No callback on the first leg. Only the end of the walk to garageEntry reaches
				// ActionHook, which then moves 3098 to 3100.
				WalkTo(actorI, "bus_entry");
				WalkTo(actorI, "garageEntry", &ActionHook);
				SetStoryState(3098);
			}

			break;
		}

		case 3100:

			// This state does two jobs, and actorI tells them apart. The first pass deletes Ines,
			// sets the pointer to null and releases the bus; later passes find null and watch for
			// the last stop. She is deleted from here and not from the callback of her own walk.
			if (actorI)
			{
				DeleteActor(actorI);
				actorI = nullptr;
				SetDelayTime(2.0F);
				UnlockBusActions();
			}
			else if (AtLastStop())
			{
				AddPhoneMessage('3100', 'J001');
				AddPhoneMessage('3100', 'P001');
				AddPhoneMessage('3100', 'J002');
				AddPhoneMessage('3100', 'P002');
				RingPhone(Phone());
				SetStoryState(3105);
			}

			break;

		case 3110:
		{
			const GamePlayer *player = LocalPlayer();
			const Controller *figure = GetPlayerCharacter();
			const VehicleController *vehicle = GetPlayerVehicle();
			// Walking mode alone is not enough, as the player can also walk about inside the bus.
			// The figure's position must lie outside the vehicle as well.
			if ((player) && (player->GetCameraMode() == kCameraModeWalking) && (figure) && (vehicle) && (!vehicle->ContainsPoint(figure->GetTargetNode()->GetWorldPosition(), Vector3D(0.0F, 0.0F, 0.0F))))
			{
				SetDelayTime(5.0F);
				SetStoryState(3120);
			}

			break;
		}

		case 3120:

			LockWalkingActions();
			AddTableLine(nullptr, '3120', 'P001', 0.0F, false, kQuiet);
			SetStoryState(3130);
			break;

		case 3140:

			SetDelayTime(5.0F);
			SetStoryState(3142);
			break;

		case 3142:

			PlaySound("sound/effects/hinterhof_handy");
			SetDelayTime(10.0F);
			SetStoryState(3150);
			break;

		case 3150:

			AddTableLine(nullptr, '3120', 'P002', 2.0F, false, kQuiet);
			AddTableLine(nullptr, '3120', 'P003', 0.0F, false, kQuiet);
			SetStoryState(3160);
			break;

		case 3170:

			if (FadedOut())
			{
				Finish();
			}

			break;
	}
}

// Called when Ines has finished a queued movement. It shares states with DialogueHook: in 3070 her
// arrival queues lines and leaves the state alone, and the end of those lines then sends her to
// the seat.
void Chapter3::ActionHook(StoryAction *, void *cookie)
{
	Chapter3 *chapter = static_cast<Chapter3 *>(cookie);
	switch (chapter->GetStoryState())
	{
		case 3064:

			chapter->SetStoryState(3066);
			break;

		case 3070:
		{
			static const Type lines[] = {'I001', 'P001', 'I002'};
			chapter->AddLines(chapter->actorI, '3070', lines, 3);
			break;
		}

		case 3075:

			chapter->SeatPassenger(chapter->actorI, "ines", "garageInfo");
			chapter->SetStoryState(3080);
			break;

		// StepToDoor was started by DialogueHook in this same state. Her arrival at the pay node
		// queues the farewell, and 3094 keeps the end of these lines apart from the end of the
		// earlier ones.
		case 3092:
		{
			static const Type lines[] = {'I002', 'P003'};
			chapter->AddLines(chapter->actorI, '3090', lines, 2);
			chapter->SetStoryState(3094);
			break;
		}

		case 3098:

			chapter->SetStoryState(3100);
			break;
	}
}

// Called when the queued lines are done, and moves the story to its next movement, sound or fade.
// State 3020 is left unchanged: the player is free to walk, and the locker place has just been
// switched on.
void Chapter3::DialogueHook(Chapter *chapter)
{
	Chapter3 *self = static_cast<Chapter3 *>(chapter);
	switch (self->GetStoryState())
	{
		case 3020:

			self->EnableNamedNode("spindInfo");
			UnlockWalkingActions();
			break;

		case 3050:

			ShowPhoneIcon(true);
			PlaySound("sound/mobilephone/wahltasten");
			self->SetStoryState(3052);
			break;

		case 3056:

			FadeOut(1.0F);
			self->SetStoryState(3058);
			break;

		case 3070:

			self->WalkTo(self->actorI, "bus_sit", &ActionHook);
			self->SetStoryState(3075);
			break;

		case 3092:

			self->StepToDoor(self->actorI, &ActionHook);
			break;

		case 3094:

			// The driving controls stay locked while she gets off, but the chapter waits for the front door:
			// its key is let go.
			UnlockAction('ofdr');
			self->SetStoryState(3096);
			break;

		case 3130:

			ShowPhoneIcon(true);
			PlaySound("sound/mobilephone/wahltasten");
			self->SetStoryState(3140);
			break;

		case 3160:

			ShowPhoneIcon(false);
			FadeOut(2.0F);
			self->SetStoryState(3170);
			break;
	}
}

// The chapter has two phone calls, and the state tells them apart. The end of the first only frees
// the player to walk, while the end of the second moves the story on.
void Chapter3::PhoneHook(MobilePhone *, void *cookie)
{
	Chapter3 *chapter = static_cast<Chapter3 *>(cookie);
	if (chapter->GetStoryState() == 3062)
	{
		UnlockWalkingActions();
	}
	else if (chapter->GetStoryState() == 3105)
	{
		chapter->SetStoryState(3110);
	}
}


Chapter4::Chapter4() : ScriptedChapter("game/Chapter4", "Chapter 4", 4)
{
}

// None of the three actors is spawned yet: Ines comes in state 4020, Jakob and Lena in 4080. The
// flag passengerDelivered starts as false and decides later which closing talk is played.
void Chapter4::Start(void)
{
	actorI = AddActor("Ines", "model/characters/ines/");
	actorJ = AddActor("Jakob", "model/characters/jakob/");
	actorL = AddActor("Lena", "model/characters/lena/");
	SetDialogueDoneProc(&DialogueHook);

	SetDriverSpawnNode(FindNode("playerStart"));
	SetVehicleSpawnNode(FindNamedLocator('vehi', "CL_vehicle"));
	UseRoute(0);
	SpawnPlayerDriver();
	SpawnPlayerVehicle(1);
	OpenFrontDoor();

	SetCompletionProc(&EndStory);
	SetWayTable(kChapter4Ways, sizeof(kChapter4Ways) / sizeof(kChapter4Ways[0]));
	if (MobilePhone *phone = Phone())
	{
		phone->SetCompletionProc(&PhoneHook, this);
	}

	LockWalkingActions();
	SetStoryState(4000);
	passengerDelivered = false;
	FadeIn(2.0F);
	SetStoryFlags(GetStoryFlags() | kStorySkipLines);
}

void Chapter4::Update(void)
{
	Chapter::Update();
	if (ToggleCameraOnce(0.0F))
	{
		return;
	}

	GamePlayer *player = LocalPlayer();
	switch (GetStoryState())
	{
		case 4000:

			SetStoryState(4010);
			SetDelayTime(3.0F);
			break;

		case 4010:
		{
			static const Type lines[] = {'P001', 'J001', 'P002', 'J002', 'P003', 'J003', 'P004', 'J004', 'P005', 'J005', 'P006', 'J006', 'P007'};
			for (Type speaker : lines)
			{
				AddPhoneMessage('4010', speaker);
			}

			RingPhone(Phone());
			SetStoryState(4020);
			break;
		}

		case 4020:

			if (CameraMode() == kCameraModeCockpit)
			{
				actorI->Spawn(FindNode("inesStart"));
				SetStoryState(4030);
			}

			break;

		case 4030:
		{
			const BusStop *stop = (player) ? player->GetCurrentStop() : nullptr;
			const List<BusStop> *list = TheGameApplication->GetBusStopList();
			// Index 3 is the fourth stop of the route, and the count is checked first so that a
			// shorter list is not read past its end. Ines gets on only when the bus stands there
			// with the front door open and nobody else is waiting.
			if ((stop) && (list->GetElementCount() > 3) && (stop == (*list)[3]) && (VehicleStill()))
			{
				if ((player->GetBusDisplayState().frontDoorOpen) && (player->GetWaitingCount() == 0))
				{
					LockBusControls();
					WalkTo(actorI, "bus_entry", &ActionHook);
					SetStoryState(4032);
				}
			}

			break;
		}

		case 4034:

			LookAtDoor();
			WalkTo(actorI, "bus_pay", &ActionHook);
			SetStoryState(4036);
			break;

		// The two states share their ending, but not its outcome. In 4070 Ines has been dropped
		// off. In 4050 the player has driven on to the last stop with her destination still open,
		// so passengerDelivered is false and the talk of scene 4100 follows.
		case 4050:
		case 4070:

			// The route is over where the bus stops at its last stop: passing by it (its trigger reaches across
			// the street) or crashing beside it is no stop.
			if ((AtLastStop()) && (VehicleStill()) && (player) && (player->GetPassengersAboard() == 0))
			{
				LockWalkingActions();
				FadeOut(1.0F);
				SetStoryState(4080);
				SetDelayTime(2.0F);
			}

			break;

		case 4051:

			if (StoppedNear("subwayInfo", 20.0F))
			{
				AddTableLine(nullptr, '4050', 'P001');
				AddTableLine(actorI, '4050', 'I001', 0.0F, false, kHumanMotionSitDown);
				AddTableLine(nullptr, '4050', 'P002');
				// Set as soon as the bus stops near the subway, before the farewell is spoken.
				// State 4080 reads it to choose scene 4110.
				passengerDelivered = true;
				SetStoryState(4052);
			}

			break;

		case 4056:

			if ((player) && (player->GetBusDisplayState().frontDoorOpen))
			{
				actorI->TurnToNode(FindNode("bus_entry"));
				WalkTo(actorI, "bus_entry");
				WalkTo(actorI, "subwayEntry", &ActionHook);
				SetStoryState(4058);
			}

			break;

		case 4060:

			// ActionHook only sets this state, so Ines is deleted in the next update and not
			// inside the callback of her own walk.
			DeleteActor(actorI);
			actorI = nullptr;
			SetStoryState(4070);
			break;

		// Rebuilds the scene for the finale while the screen is dark. The player is taken out of
		// the bus and given the walking camera before the bus is placed at the depot, and the
		// figure is placed after that. The fade-in comes last.
		case 4080:
		{
			actorJ->Spawn(FindNode("jakobStart"));
			actorJ->SetInteractionProc(&JakobHook, this);
			actorL->Spawn(FindNode("lenaStart"));
			if (player)
			{
				player->TakeOutOfVehicle();
			}

			if (GameWorld *world = GameWorld::Get())
			{
				world->ToggleWalkingCamera();
			}

			VehicleController *vehicle = GetPlayerVehicle();
			const ChapterNode *depot = FindNode("vehicleDepot");
			if ((vehicle) && (depot) && (depot->GetNode()))
			{
				vehicle->PlaceAtNode(depot->GetNode());
				if (TheMessageMgr)
				{
					TheMessageMgr->SendMessageAll(VehicleResetMessage(vehicle->GetControllerIndex(), 0), true);
				}
			}

			const ChapterNode *playerDepot = FindNode("playerDepot");
			if (playerDepot)
			{
				PlacePlayerCharacter(playerDepot->GetNode());
			}

			SetClock(14);
			SetDelayTime(5.0F);
			SetStoryState((passengerDelivered) ? 4110 : 4100);
			FadeIn(2.0F);

			// The story has moved the bus: the line says why, once the screen is light again.
			if (TheGameApplication)
			{
				TheGameApplication->ShowSubtitle(GetString(StringID('INFO', '4080')), kDepotLineTime, 0.0F, kDepotLineFade);
			}

			break;
		}

		case 4100:
		case 4110:
		{
			// Both endings use the same speaker codes, so only the scene code differs, and the
			// line array serves both. They join again in state 4120.
			Type scene = (GetStoryState() == 4100) ? '4100' : '4110';
			static const Type lines[] = {'L001', 'P001', 'L002', 'P002', 'L003'};
			AddLines(actorL, scene, lines, 5);
			SetStoryState(4120);
			break;
		}

		case 4140:

			if (FadedOut())
			{
				Finish();
			}

			break;
	}
}

void Chapter4::ActionHook(StoryAction *, void *cookie)
{
	Chapter4 *chapter = static_cast<Chapter4 *>(cookie);
	switch (chapter->GetStoryState())
	{
		case 4032:

			chapter->SetStoryState(4034);
			break;

		case 4036:
		{
			static const Type lines[] = {'I001', 'P001', 'I002', 'P002', 'I003', 'P003', 'I004', 'P004', 'I005'};
			chapter->AddLines(chapter->actorI, '4040', lines, 9);
			chapter->SetStoryState(4040);
			break;
		}

		case 4042:

			chapter->SeatPassenger(chapter->actorI, "ines", "subwayInfo");
			chapter->SetStoryState(4050);
			break;

		// Reached when StepToDoor, started by DialogueHook in the same state, has brought her to
		// the pay node.
		case 4052:

			chapter->AddTableLine(chapter->actorI, '4050', 'I002');
			chapter->AddTableLine(nullptr, '4050', 'P003');
			chapter->SetStoryState(4054);
			break;

		case 4058:

			chapter->SetStoryState(4060);
			break;
	}
}

void Chapter4::DialogueHook(Chapter *chapter)
{
	Chapter4 *self = static_cast<Chapter4 *>(chapter);
	switch (self->GetStoryState())
	{
		case 4040:

			self->WalkTo(self->actorI, "bus_sit", &ActionHook);
			self->SetStoryState(4042);
			break;

		case 4052:

			self->StepToDoor(self->actorI, &ActionHook);
			break;

		case 4054:

			self->SetStoryState(4056);
			break;

		// The state stays at 4120 after this talk. What ends it is JakobHook, when the player goes
		// up to Jakob.
		case 4120:

			UnlockWalkingActions();
			break;

		case 4130:

			FadeOut(2.0F);
			self->SetStoryState(4140);
			break;
	}
}

void Chapter4::PhoneHook(MobilePhone *, void *cookie)
{
	if (static_cast<Chapter4 *>(cookie)->GetStoryState() == 4020)
	{
		UnlockWalkingActions();
	}
}

// Jakob answers in state 4120 only. The change to 4130 keeps a second interaction from queueing
// the talk again.
void Chapter4::JakobHook(StoryActor *actor, void *cookie)
{
	Chapter4 *chapter = static_cast<Chapter4 *>(cookie);
	if (chapter->GetStoryState() == 4120)
	{
		static const Type lines[] = {'J001', 'P001', 'J002', 'P002', 'J003', 'P003', 'J004', 'P004', 'J005', 'P005', 'J006'};
		chapter->AddLines(actor, '4130', lines, 11);
		chapter->SetStoryState(4130);
	}
}


Chapter5::Chapter5() : ScriptedChapter("game/Chapter5", "Chapter 5", 5)
{
}

// Cuts to the first point and glides from there to the second in the given time. The position must
// be set first, or the glide would start from wherever the camera was.
void Chapter5::MoveCamera(const Point3D& from, const Point3D& to, float seconds)
{
	LookAtCamera *camera = GetLookAtCamera();
	if (camera)
	{
		camera->SetCameraPosition(from);
		camera->MoveCameraTo(to, seconds);
	}
}

// Hands control from a film scene to the player: the actor that stood in for the player vanishes,
// and the playable driver is spawned at the named node. The spawn node has to be set before the
// spawn, and the camera target can be set only after it, when the figure exists. States 5044 and
// 5084 do the reverse.
void Chapter5::StartPlay(const char *startName)
{
	actorP->Despawn();
	SetDriverSpawnNode(FindNode(startName));
	SpawnPlayerDriver();

	GameWorld *world = GameWorld::Get();
	const Controller *figure = GetPlayerCharacter();
	if (world)
	{
		world->SelectFirstPersonCamera();
		if (figure)
		{
			world->SetCameraTarget(figure->GetTargetNode());
		}

		world->ToggleWalkingCamera();
	}

	FadeIn(1.0F);
}

// Spawns the bus but no driver, since the chapter opens as a film scene in which actorP plays the
// player. StartPlay creates the real figure later.
void Chapter5::Start(void)
{
	actorP = AddActor("", "model/characters/player/");
	actorP->Spawn(FindNode("playerStart"));
	actorA = AddActor("", "model/characters/npcA/");
	actorA->Spawn(FindNode("npcAStart"));
	actorB = AddActor("", "model/characters/npcB/");
	actorB->Spawn(FindNode("npcBStart"));
	SetDialogueDoneProc(&DialogueHook);

	SetVehicleSpawnNode(FindNamedLocator('vehi', "CL_vehicle"));
	UseRoute(0);
	SpawnPlayerVehicle(1);
	OpenFrontDoor();

	SetCompletionProc(&EndStory);
	SetWayTable(kChapter5Ways, sizeof(kChapter5Ways) / sizeof(kChapter5Ways[0]));
	if (MobilePhone *phone = Phone())
	{
		phone->SetCompletionProc(&PhoneHook, this);
	}

	SetStoryState(5000);
	FadeIn(2.0F);
	SetStoryFlags(GetStoryFlags() | kStorySkipLines);

	Point3D camera = NodePosition("camCL1");
	StoryCharacterController *figure = actorP->GetCharacter();
	// The camera starts 5 units above its node, looking at actorP, and sinks to the node within 12
	// s.
	ShowLookAtCamera(camera + Vector3D(0.0F, 0.0F, 5.0F), (figure) ? figure->GetTargetNode() : nullptr);
	if (LookAtCamera *look = GetLookAtCamera())
	{
		look->MoveCameraTo(camera, 12.0F);
		look->SetHeightOffset(1.7F);
	}
}

void Chapter5::Update(void)
{
	Chapter::Update();

	constexpr int32 kQuiet = 0;
	switch (GetStoryState())
	{
		case 5000:

			// actorP already stands at this node; the walk serves to bring WalkHook into play,
			// which queues the first line.
			WalkTo(actorP, "playerStart", &WalkHook);
			SetStoryState(5005);
			break;

		case 5015:

			SetStoryState(5020);
			SetDelayTime(2.0F);
			break;

		case 5020:
		{
			Point3D camera = NodePosition("camCL2");
			MoveCamera(camera, camera - Vector3D(2.0F, 0.0F, 1.0F), 10.0F);
			// Skipping is switched off for this line alone. DialogueHook sets the flag again when
			// the line ends in 5022, and it does the same for the line of state 5050.
			SetStoryFlags(GetStoryFlags() & ~kStorySkipLines);
			AddTableLine(actorP, '5020', 'P001', 1.0F, false, kQuiet);
			SetStoryState(5022);
			break;
		}

		case 5024:
		case 5070:

			// Two scenes share this pause after their fade-out: 5024 goes on to 5026 and 5070 to
			// 5075, and each of those starts play at a different node.
			SetStoryState((GetStoryState() == 5024) ? 5026 : 5075);
			SetDelayTime(2.0F);
			break;

		case 5026:

			if (FadedOut())
			{
				StartPlay("test");
				EnableNamedNode("hofInfo");
				SetStoryState(5030);
			}

			break;

		case 5075:

			if (FadedOut())
			{
				StartPlay("hof3");
				SetStoryState(5080);
			}

			break;

		case 5035:

			// Despawned but not deleted: WalkHook still needs both actors in state 5102, where
			// they speak from other nodes.
			actorA->Despawn();
			actorB->Despawn();
			SetStoryState(5040);
			break;

		case 5042:
		case 5082:

			FadeOut(1.0F);
			// Works for both cases because the follow-up lies 2 higher each time: 5042 leads to
			// 5044 and 5082 to 5084.
			SetStoryState(GetStoryState() + 2);
			break;

		case 5044:

			if (FadedOut())
			{
				// The playable figure is removed before actorP is spawned, so that the player is
				// not seen twice. Any camera glide left from the last scene is stopped before the
				// view is set anew.
				RemovePlayerCharacter();
				actorP->Spawn(FindNode("hof1"));
				WalkTo(actorP, "hof2", &WalkHook);
				if (LookAtCamera *look = GetLookAtCamera())
				{
					look->SetMovingFlag(false);
				}

				StoryCharacterController *figure = actorP->GetCharacter();
				ShowLookAtCamera(NodePosition("camHof1"), (figure) ? figure->GetTargetNode() : nullptr);
				FadeIn(1.0F);
				SetStoryState(5045);
			}

			break;

		case 5046:
		{
			const ChapterNode *hof3 = FindNode("hof3");
			const Node *node = (hof3) ? hof3->GetNode() : nullptr;
			if (node)
			{
				// The glide ends 1.2 units above hof3 and 1.5 along its x axis, close to the spot
				// actorP is walking to.
				Point3D target = node->GetWorldPosition() + Vector3D(0.0F, 0.0F, 1.2F) + node->GetWorldTransform()[0] * 1.5F;
				MoveCamera(NodePosition("camHof2"), target, 10.0F);
			}

			WalkTo(actorP, "hof3", &WalkHook);
			SetStoryState(5047);
			break;
		}

		case 5048:

			SetStoryState(5049);
			SetDelayTime(2.0F);
			break;

		case 5049:
		{
			LookAtCamera *look = GetLookAtCamera();
			const ChapterNode *bus = FindNode("bus");
			if (look)
			{
				look->SetMovingFlag(false);
				look->SetTargetNode((bus) ? bus->GetNode() : nullptr);
				Point3D from = actorP->GetPosition() + Vector3D(0.0F, 0.0F, 1.7F);
				Point3D to = NodePosition("bus") + Vector3D(0.0F, 0.0F, 1.7F);
				// Both points lie 1.7 above their base, about eye height, and the camera goes half
				// of the way to the bus. From 0, 0, 1.7 towards 10, 0, 1.7 it would stop at 5, 0,
				// 1.7.
				MoveCamera(from, (from + to) * 0.5F, 0.5F);
			}

			SetStoryState(5050);
			SetDelayTime(1.0F);
			break;
		}

		case 5050:

			SetStoryFlags(GetStoryFlags() & ~kStorySkipLines);
			AddTableLine(actorP, '5050', 'P001', 1.0F, false, kQuiet);
			SetStoryState(5060);
			break;

		case 5084:

			if (FadedOut())
			{
				RemovePlayerCharacter();
				// From here on skipping stays off, as DialogueHook does not set the flag again in
				// the states that follow.
				SetStoryFlags(GetStoryFlags() & ~kStorySkipLines);
				actorP->Spawn(FindNode("hof4"));
				// WalkHook reacts to this walk only in state 5088, so the way to hof5 has to take
				// longer than the delay of 1 s and the step through 5086.
				WalkTo(actorP, "hof5", &WalkHook);
				StoryCharacterController *figure = actorP->GetCharacter();
				ShowLookAtCamera(NodePosition("camHof3"), (figure) ? figure->GetTargetNode() : nullptr);
				SetStoryState(5086);
				SetDelayTime(1.0F);
			}

			break;

		case 5086:

			FadeIn(1.0F);
			SetStoryState(5088);
			break;

		case 5112:

			SetStoryState(5114);
			SetDelayTime(5.0F);
			break;

		case 5114:

			// The ring is part of the scene. The story goes on through the delay below and does
			// not wait for the call to be taken.
			RingPhone(Phone());
			SetStoryState(5120);
			SetDelayTime(2.0F);
			break;

		case 5120:

			AddTableLine(actorP, '5120', 'P001', 1.0F, false, kQuiet);
			SetStoryState(5122);
			break;

		// Runs through in three stages. It first waits until the line queue is empty, then starts
		// the fade once, and finishes when the screen is dark. FadedOut is tested first, because a
		// completed fade no longer counts as fading and would otherwise be started again.
		case 0:

			// Whatever ended the chapter (its last line, or the console) leaves the screen to fade, once the line
			// being spoken is heard out.
			if (FadedOut())
			{
				Finish();
			}
			else if ((!FadingOut()) && (GetDialogueQueue()->Empty()))
			{
				FadeOut(2.0F);
			}

			break;
	}
}

// Called when actorP has finished a walk. In most states it just moves the number on, so that
// Update sets up the next shot; in the others it queues lines.
void Chapter5::WalkHook(StoryAction *, void *cookie)
{
	Chapter5 *chapter = static_cast<Chapter5 *>(cookie);
	switch (chapter->GetStoryState())
	{
		case 5005:

			chapter->AddTableLine(chapter->actorA, '5010', 'A001', 3.0F);
			chapter->SetStoryState(5010);
			break;

		case 5045:

			chapter->SetStoryState(5046);
			break;

		case 5047:

			chapter->SetStoryState(5048);
			break;

		case 5088:

			chapter->AddTableLine(chapter->actorP, '5100', 'P001', 1.0F, false, 0);
			chapter->SetStoryState(5100);
			break;

		case 5102:

			// The two actors have no figure in the scene any more, so their voices are tied to the
			// nodes npcA and npcB before their lines are queued.
			chapter->actorA->SetVoiceNode(chapter->FindNode("npcA"));
			chapter->actorB->SetVoiceNode(chapter->FindNode("npcB"));
			chapter->AddTableLine(chapter->actorA, '5110', 'A001');
			chapter->AddTableLine(chapter->actorB, '5110', 'B001');
			chapter->SetDelayTime(2.0F);
			chapter->SetStoryState(5110);
			break;
	}
}

void Chapter5::DialogueHook(Chapter *chapter)
{
	Chapter5 *self = static_cast<Chapter5 *>(chapter);
	switch (self->GetStoryState())
	{
		case 5010:

			self->SetStoryState(5015);
			break;

		case 5022:
		case 5060:

			FadeOut(1.0F);
			self->SetStoryFlags(self->GetStoryFlags() | kStorySkipLines);
			// The new state is chosen from the old one, so the test has to be made before the
			// state is overwritten.
			self->SetStoryState((self->GetStoryState() == 5022) ? 5024 : 5070);
			break;

		case 5100:
		{
			self->WalkTo(self->actorP, "hof6", &WalkHook);
			const ChapterNode *hof6 = self->FindNode("hof6");
			const Node *node = (hof6) ? hof6->GetNode() : nullptr;
			LookAtCamera *look = GetLookAtCamera();
			if ((node) && (look))
			{
				// Row 1 of the transform is the y axis of hof6: the camera drifts for 20 s to a
				// point 2 units along it and 2 units up, while actorP walks to the node.
				look->MoveCameraTo(node->GetWorldPosition() + Vector3D(0.0F, 0.0F, 2.0F) + node->GetWorldTransform()[1] * 2.0F, 20.0F);
			}

			self->SetStoryState(5102);
			break;
		}

		case 5110:

			self->SetStoryState(5112);
			break;

		case 5122:

			// The last line heard out ends the chapter, wherever the player has left the bus meanwhile.
			self->SetStoryState(0);
			break;
	}
}

// Empty on purpose of the flow here: the end of a phone call changes no state in this chapter.
void Chapter5::PhoneHook(MobilePhone *, void *)
{
}
