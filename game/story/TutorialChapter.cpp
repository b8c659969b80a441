#include "story/TutorialChapter.h"
#include "story/CockpitDisplay.h"
#include "story/MainMenu.h"
#include "story/SubtitleInterface.h"

#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"
#include "vehicles/BusLift.h"
#include "vehicles/Human.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/PlayerBus.h"

#include "core/TimeMgr.h"
#include "devices/InputMgr.h"

#include <cmath>

using namespace Kz;

namespace
{
	const char kTutorName[] = "Jakob";
	const char kTutorFolder[] = "model/characters/jakob/";
	const char kTutorStart[] = "jakobStart";
	const char kTutorStand[] = "jakobStand";

	constexpr int32 kReminderInterval = 20000;
	constexpr int32 kCourseTime = 60000;
	constexpr int32 kTimeUpReminder = 20000;
	constexpr int32 kWheelchairTime = 210000;
	constexpr int32 kMaxCourseCollisions = 4;
	constexpr float kStartStopRange = 30.0F;
	constexpr float kEndStopRange = 20.0F;

	// How near the lift, stowed at the rear door, comes to the wheelchair for its passenger to roll onto it.
	constexpr float kLiftReach = 10.0F;

	// How near the bus's front door the figure stands for E there to address the tutor sitting inside.
	constexpr float kDoorTalkReach = 2.5F;

	// The course's start: a bus further than this from its marker has left it (the world's trigger of the start
	// lies within it), and one standing on it this long has stopped there.
	constexpr float kCourseStartRange = 20.0F;
	constexpr int32 kCourseStartStand = 1000;

	// A bus that stops this near the start, from any side, is put on it lined up: turning a twelve-metre bus
	// round into a lane of cones is not the lesson.
	constexpr float kCourseFetchRange = 35.0F;

	// The middle line of the lane between the cones in the start marker's frame, how far the bus's middle may lie
	// from it and still be between the rows (7 apart; beyond them the bus has left the course), and the least
	// cosine of the bus's heading to the lane.
	constexpr float kCourseStartMiddle = 3.5F;
	constexpr float kCourseStartAcross = 3.25F;
	constexpr float kCourseStartAlong = 0.94F;

	// Seconds the first tip shows unasked: it is long, and read while the player looks round the hall.
	constexpr float kOpeningTipTime = 12.0F;

	// Milliseconds of game time the story waits in one state before its tip shows unasked.
	constexpr int32 kIdleTipTime = 25000;

	// The speed from which a bus that stood still has departed.
	constexpr float kDepartureSpeed = 0.5F;

	// The lessons whose key is freed when the tutor has finished the lines of the state, and the state next.
	struct FreedLesson
	{
		int32		state;
		Type		action;
		int32		next;
	};

	const FreedLesson kFreedAfterLines[] =
	{
		{1030, 'togv', 1040}, {1050, 'motr', 1060}, {1070, 'lblk', 1080}, {1090, 'rblk', 1100}, {1110, 'warn', 1120},
		{1150, 'obdr', 1152}, {1170, 'cfdr', 1180}, {1190, 'forw', 1200}, {1210, 'back', 1220}
	};

	// The places the tutorial sends the player to, each marked while the story waits for the player there.
	// The way from the course's end to the wheelchair lesson's first stop loops round onto the street, and from
	// there to the second stop it turns left and then right.
	const char *const kWheelChairStartTurns[] = {"wheelChairRoundLeft", "wheelChairRoundRight", nullptr};
	const char *const kWheelChairTurns[] = {"wheelChairTurnLeft", "wheelChairTurnRight", nullptr};

	// From there to the final test's start: left, left again and right at the street's end.
	const char *const kFinalTestTurns[] = {"test3TurnLeft", "test3TurnLeftAgain", "test3TurnRight", nullptr};

	// From the final test's end back to its start, to try again: right, right again, and right at the street's end.
	const char *const kRetryTurns[] = {"testRetryTurn1", "testRetryTurn2", "testRetryTurn3", nullptr};

	// From the final test's end back to the tutor's stand: right, and down to the street's end.
	const char *const kReturnTurns[] = {"testEndTurnRight", nullptr};

	const ChapterWay kTutorialWays[] =
	{
		{"nextStopInfo", {1240, 1245, 1250, 1251}},
		{"jakobStandInfo", {1260}},
		{"jakobStandInfo", {1420}, kReturnTurns},
		{"parkourHoldInfo", {1280, 1281, 1282, 1284}},
		{"parkourEndInfo", {1290, 1300}},
		{"wheelChairStartInfo", {1320, 1321, 1322}, kWheelChairStartTurns},
		{"wheelChairEndInfo", {1350, 1360, 1362}, kWheelChairTurns},
		{"test3StartInfo", {1375, 1378, 1380}, kFinalTestTurns},
		{"test3StartInfo", {1390}, kRetryTurns},
		{"test3HoldInfo", {1395, 1400}}
	};

	Vector3D UnitX(const Node *node)
	{
		Vector3D axis = node->GetWorldTransform()[0];
		float length = Magnitude(axis);
		return ((length > 0.0F) ? axis / length : Vector3D(1.0F, 0.0F, 0.0F));
	}

	GamePlayer *LocalPlayer(void)
	{
		return (GamePlayer::GetLocal());
	}

	void SetClockCountdown(int32 ms)
	{
		if (TheGameTimer)
		{
			TheGameTimer->GetCountdownTime() = ms;
		}
	}

	void HideCountdown(void)
	{
		if (TheDisplayInterface)
		{
			TheDisplayInterface->HideCountdown();
		}
	}
}

constexpr Type TutorialChapter::kLiftActions[6];

TutorialChapter::TutorialChapter() : Chapter("game/Tutorial", "Tutorial", 0)
{
}

TutorialChapter::~TutorialChapter()
{
	UnlockBusActions();
}

PlayerBusController *TutorialChapter::GetBus(void) const
{
	// The bus's node may go before the chapter does.
	return ((GetPlayerVehicle()) ? bus : nullptr);
}

Node *TutorialChapter::GetLiftTarget(void) const
{
	const PlayerBusController *playerBus = GetBus();
	const LiftController *lift = (playerBus) ? playerBus->GetLiftController() : nullptr;
	return ((lift) ? lift->GetLiftTarget() : nullptr);
}

int32 TutorialChapter::GetLiftState(void) const
{
	// 0 stowed, 1 moving, 2 out at the ground, 3 out at the height of the bus floor: the lift's own phases.
	const PlayerBusController *playerBus = GetBus();
	const LiftController *lift = (playerBus) ? playerBus->GetLiftController() : nullptr;
	if (!lift)
	{
		return (0);
	}

	return (lift->GetLiftPhase());
}

bool TutorialChapter::LiftMovementFinished(void) const
{
	const PlayerBusController *playerBus = GetBus();
	const LiftController *lift = (playerBus) ? playerBus->GetLiftController() : nullptr;
	return ((lift) && (lift->GetLiftReady()));
}

bool TutorialChapter::InBus(void) const
{
	const GamePlayer *player = LocalPlayer();
	return ((player) && (player->GetCameraMode() != kCameraModeWalking));
}

float TutorialChapter::GetBusSpeed(void) const
{
	const PlayerBusController *playerBus = GetBus();
	return ((playerBus) ? playerBus->GetSpeed() : 0.0F);
}

float TutorialChapter::DistanceToNode(const char *name) const
{
	const PlayerBusController *playerBus = GetBus();
	const ChapterNode *chapterNode = FindNode(name);
	const Node *node = (chapterNode) ? chapterNode->GetNode() : nullptr;
	if ((!playerBus) || (!node))
	{
		return (0.0F);
	}

	return (Magnitude(playerBus->GetTargetNode()->GetWorldPosition() - node->GetWorldPosition()));
}

float TutorialChapter::DistanceToStop(const char *name) const
{
	// From the nearest of the bus's front, middle and rear to the stop's plate: a bus coming up to the plate or
	// standing along it is at the stop, however far its front has gone past the plate's near end, where the
	// node lies.
	const PlayerBusController *playerBus = GetBus();
	Transform4D box;
	Vector3D size;
	float nearest = ((playerBus) && (playerBus->GetBodyBox(&box, &size))) ? DistanceToPlace(name, playerBus->GetTargetNode()->GetWorldPosition()) : -1.0F;
	if (nearest < 0.0F)
	{
		return (DistanceToNode(name));
	}

	for (float along : {0.0F, 0.5F, 1.0F})
	{
		nearest = std::fmin(nearest, DistanceToPlace(name, box * Point3D(size.x * along, size.y * 0.5F, 0.0F)));
	}

	return (nearest);
}

bool TutorialChapter::LiftBesideTutor(void)
{
	// A bus near the stop may still stand across the street or with its front at the wheelchair: the lift has
	// to be where its passenger can roll onto it. Said once per stop on the message panel.
	const Node *target = GetLiftTarget();
	if ((!target) || (!tutor->InWheelchair()))
	{
		return (true);
	}

	// The lift comes out on the door side: the wheelchair has to be outside that side, not beyond the bus.
	Vector3D d = target->GetWorldPosition() - tutor->GetPosition();
	float distance = std::sqrt(d.x * d.x + d.y * d.y);
	Vector3D inward = UnitX(target);
	if ((distance <= kLiftReach) && (d.x * inward.x + d.y * inward.y > 0.0F))
	{
		return (true);
	}

	if (!liftFarTold)
	{
		// Near enough but on the far side: the bus faces the wrong way, or has him across it.
		String<0> number;
		number += static_cast<int32>(distance + 0.5F);
		TellOnPanel(GameApplication::FillWord(GetString(StringID((distance <= kLiftReach) ? 'LFSD' : 'LFAR')), number));
		liftFarTold = true;
	}

	return (false);
}

bool TutorialChapter::CourseStartLinedUp(void) const
{
	// The body's middle between the rows of cones ahead and heading along the start marker's x axis, which runs
	// down the lane: standing beside the plate or across it, the bus would leave the lane at once.
	const PlayerBusController *playerBus = GetBus();
	const ChapterNode *chapterNode = FindNode("parkourHoldInfo");
	const Node *node = (chapterNode) ? chapterNode->GetNode() : nullptr;
	Transform4D box;
	Vector3D size;
	if ((!playerBus) || (!node) || (!playerBus->GetBodyBox(&box, &size)))
	{
		return (false);
	}

	Point3D middle = node->GetInverseWorldTransform() * (box * Point3D(size.x * 0.5F, size.y * 0.5F, 0.0F));

	// The bus's node has its front along -x (its body box may be turned about).
	Vector3D ahead = -playerBus->GetTargetNode()->GetWorldTransform()[0];
	Vector3D lane = node->GetWorldTransform()[0];
	float along = Dot(ahead, lane) / (Magnitude(ahead) * Magnitude(lane));
	return ((along >= kCourseStartAlong) && (std::fabs(middle.y - kCourseStartMiddle) <= kCourseStartAcross));
}

void TutorialChapter::FetchToCourseStart(void)
{
	startStandTime = 0;
	FadeOut(1.0F);
	SetStoryState(1284);
}

void TutorialChapter::PlaceAtCourseStart(void)
{
	// The cones stand again, and the line says why the bus has moved once the screen is light.
	PlayerBusController *playerBus = GetBus();
	const ChapterNode *start = FindNode("parkourStart");
	if ((playerBus) && (start) && (start->GetNode()))
	{
		// Set down with its wheels straight, whatever was steered on the way there.
		playerBus->PlaceAtNode(start->GetNode());
		playerBus->SetSteeringInput(0.0F);
	}

	if (ThePhysicsMgr)
	{
		ThePhysicsMgr->ResetPhysicsObjects();
	}

	// The bus stands on the start, lined up: the clock waits for it to move, as after a stop there.
	TellOnPanel(GetString(StringID('FTCH')));
	WithdrawTableLine('1280', 'J002');
	Line('1281', 'J001', 1.0F);
	SetStoryState(1290);
	reminderTime = 0;
	FadeIn(1.0F);
}

void TutorialChapter::TellOnPanel(const char *text) const
{
	if ((TheSubtitleInterface) && (text) && (!Text::CompareText(text, "<missing>")))
	{
		TheSubtitleInterface->AddText(text);
	}
}

void TutorialChapter::EnableNamedNode(const char *name) const
{
	const ChapterNode *node = FindNode(name);
	if (node)
	{
		EnableNode(node);
	}
}

void TutorialChapter::Line(Type scene, Type speaker, float delay, bool keep)
{
	AddTableLine(tutor, scene, speaker, delay, keep);
}

void TutorialChapter::PlayerLine(Type scene, Type speaker, float delay)
{
	AddTableLine(nullptr, scene, speaker, delay);
}

void TutorialChapter::Free(Type code)
{
	UnlockAction(code);
	if (earlyAction == code)
	{
		TakeEarlyPress();
	}
	else
	{
		AwaitAction(code);
	}
}

Type TutorialChapter::UpcomingLessonAction(void) const
{
	// The key the lesson waits for already, or the one the end of the tutor's lines frees.
	const Action *awaited = GetAwaitedAction();
	if (awaited)
	{
		return (awaited->GetActionType());
	}

	int32 state = GetStoryState();
	for (const FreedLesson& entry : kFreedAfterLines)
	{
		if (entry.state == state)
		{
			return (entry.action);
		}
	}

	if ((state == 1130) || (state == 1323))
	{
		return ('knee');
	}

	if (state == 1324)
	{
		return ('lift');
	}

	return (((state >= 1326) && (state <= 1331)) ? kLiftActions[state - 1326] : 0);
}

void TutorialChapter::NoteEarlyPress(void)
{
	if (!(GetStoryFlags() & kStoryDialogue))
	{
		return;
	}

	Type code = UpcomingLessonAction();
	const Action *action = ((code != 0) && (code != earlyAction) && (TheInputMgr)) ? TheInputMgr->FindAction(code) : nullptr;
	if ((!action) || (action->GetPressCount() <= 0))
	{
		return;
	}

	earlyAction = code;
	earlyReplay = ((action->GetActionFlags() & kActionLocked) != 0);

	// The player is told that the key was not lost.
	TellOnPanel(GetString(StringID('WAIT')));
}

void TutorialChapter::OfferTipWhenIdle(void)
{
	// A player who has not done what the story waits for in a while is shown the tip once, unasked, as the
	// first one is: strangers missed a short line or a panel message and did not know F4 would tell them.
	int32 state = GetStoryState();
	if (state != idleState)
	{
		idleState = state;
		idleTime = 0;
		idleTipShown = false;
		return;
	}

	if ((idleTipShown) || (GetStoryFlags() & kStoryDialogue) || (GetQuestionPending()) || (!TheGameApplication))
	{
		return;
	}

	idleTime += (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	if (idleTime >= kIdleTipTime)
	{
		idleTipShown = TheGameApplication->OfferStoryTipUnasked(kOpeningTipTime);
	}
}

void TutorialChapter::TalkAtTheDoor(void)
{
	// Seated just inside the open front door, the tutor is hard to pick out through the doorway with the eyes
	// view: E at the door addresses him as looking at him does, and F there (still held back) says so.
	uint32 held = 0;
	const Type keys[2] = {'iact', 'togv'};
	for (int32 a = 0; a < 2; a++)
	{
		const Action *action = (TheInputMgr) ? TheInputMgr->FindAction(keys[a]) : nullptr;
		held |= ((action) && (action->GetPressCount() > 0)) ? 1U << a : 0U;
	}

	uint32 pressed = held & ~doorKeysHeld;
	doorKeysHeld = held;
	if ((pressed == 0) || (GetStoryState() != 1030) || (InBus()) || (tutor->GetActorState() == kActorAddressed))
	{
		return;
	}

	const Controller *figure = GetPlayerCharacter();
	const ChapterNode *entry = FindNode("bus_entry");
	const Node *door = (entry) ? entry->GetNode() : nullptr;
	if ((!figure) || (!figure->GetTargetNode()) || (!door))
	{
		return;
	}

	Vector3D d = figure->GetTargetNode()->GetWorldPosition() - door->GetWorldPosition();
	if (d.x * d.x + d.y * d.y > kDoorTalkReach * kDoorTalkReach)
	{
		return;
	}

	if (pressed & 1)
	{
		tutor->SetInteractionPending(1);
	}
	else
	{
		TellOnPanel(GetString(StringID('TKFS')));
	}
}

void TutorialChapter::TellLockedLiftKeys(void)
{
	// A lift key the lesson holds back does nothing at all: the player is told what the lesson wants instead.
	Type pressed = 0;
	uint32 held = 0;
	for (int32 a = 0; a < 6; a++)
	{
		const Action *action = (TheInputMgr) ? TheInputMgr->FindAction(kLiftActions[a]) : nullptr;
		if ((!action) || (action->GetPressCount() <= 0))
		{
			continue;
		}

		held |= 1U << a;
		if ((!(liftKeysHeld & (1U << a))) && (action->GetActionFlags() & kActionLocked) && (kLiftActions[a] != earlyAction))
		{
			pressed = kLiftActions[a];
		}
	}

	liftKeysHeld = held;
	if ((pressed == 0) || (!TheSubtitleInterface))
	{
		return;
	}

	String<4> digits(GetStoryState());
	const char *text = GetString(StringID('TALK', Text::StringToType(digits), 'LOCK'));
	if (Text::CompareText(text, "<missing>"))
	{
		text = GetString(StringID('LFLK'));
	}

	if (!Text::CompareText(text, "<missing>"))
	{
		TheSubtitleInterface->AddText(text);
	}
}

void TutorialChapter::TakeEarlyPress(void)
{
	Type code = earlyAction;
	earlyAction = 0;
	ClearAwaitedAction();

	// A key pressed while its action was locked did nothing yet: it does now what it would have done.
	Action *action = (TheInputMgr) ? TheInputMgr->FindAction(code) : nullptr;
	if ((earlyReplay) && (action))
	{
		action->Begin();
		action->End();
	}

	ActionPressed(code);
}

void TutorialChapter::Ask(void)
{
	SetQuestionPending(true);
}

void TutorialChapter::Remind(Type scene, Type speaker)
{
	reminderTime += (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	if (reminderTime > kReminderInterval)
	{
		Line(scene, speaker, 1.0F);
		reminderTime = 0;
	}
}

void TutorialChapter::SetCountdown(int32 ms)
{
	countdownTime = ms;
	SetClockCountdown(ms);
}

void TutorialChapter::ResetCollisions(void)
{
	PlayerBusController *playerBus = GetBus();
	if (playerBus)
	{
		playerBus->ResetCollisionCount();
	}
}

void TutorialChapter::SendBackToCourseStart(Type scene, Type speaker, float delay)
{
	// Why the attempt ended stays on the panel after Jakob has said it. The clock on screen goes with the
	// attempt: left up, it would run down while the bus stands on the start waiting for the next one.
	countdownRunning = false;
	SetCountdown(0);
	HideCountdown();
	Line(scene, speaker, delay);
	TellOnPanel(GetString(StringID('TALK', scene, speaker, 'SUBT')));
	EnableNamedNode("parkourHoldInfo");
	FetchToCourseStart();
}

void TutorialChapter::QueueDone(void)
{
	tutor->SetLastActionDoneProc(&HandleActionDone, this);
}

void TutorialChapter::SetRearDoorOpen(int32 open)
{
	rearDoorOpen = open;
}

void TutorialChapter::Start(void)
{
	tutor = AddActor(kTutorName, kTutorFolder);
	tutor->Spawn(FindNode(kTutorStart));
	tutor->SetInteractionProc(&HandleInteraction, this);

	SetDialogueDoneProc(&HandleDialogueDone);
	SetActionProc(&HandleAction);
	SetAnswerProc(&HandleAnswer);

	SetDriverSpawnNode(FindNode("playerStart"));
	SetVehicleSpawnNode(FindNode("vehicleStart"));
	SpawnPlayerDriver();
	SpawnPlayerVehicle(1);

	VehicleController *vehicle = GetPlayerVehicle();
	bus = ((vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus)) ? static_cast<PlayerBusController *>(vehicle) : nullptr;

	SetCompletionProc(&HandleCompletion);
	SetWayTable(kTutorialWays, sizeof(kTutorialWays) / sizeof(kTutorialWays[0]));

	FadeIn(2.0F);
	SetStoryFlags(GetStoryFlags() | kStorySkipLines);
	SetStoryState(1000);
	reminderTime = 0;
	countdownTime = 0;
	countdownRunning = false;
	liftStep = 0;
	departureCount = 0;
	collisionCount = 0;
	busStopped = false;
	cameraToggleRequest = true;
	rearDoorOpen = 0;
	startStandTime = 0;
	openingTipShown = false;
	liftFarTold = false;
	idleState = 0;
	idleTime = 0;
	idleTipShown = false;

	LockBusActions();
}

void TutorialChapter::Update(void)
{
	NoteEarlyPress();
	TellLockedLiftKeys();
	TalkAtTheDoor();
	OfferTipWhenIdle();
	Chapter::Update();

	// A key pressed during the lines of a lesson whose key was free already counts as the lines end.
	if ((earlyAction != 0) && (!(GetStoryFlags() & kStoryDialogue)))
	{
		const Action *awaited = GetAwaitedAction();
		if ((awaited) && (awaited->GetActionType() == earlyAction))
		{
			TakeEarlyPress();
		}

		earlyAction = 0;
	}

	ToggleRequestedCamera(cameraToggleRequest);
	if (GetBusSpeed() != 0.0F)
	{
		liftFarTold = false;
	}

	StepState();

	if (liftStep != 0)
	{
		WatchLift();
	}

	const PlayerBusController *playerBus = GetBus();
	if ((playerBus) && (playerBus->GetLastHitBody()))
	{
		// Each knock on the course is counted aloud on the panel, against the number that ends the attempt.
		int32 count = playerBus->GetCollisionCount();
		if ((count > collisionCount) && (GetStoryState() == 1300) && (count < kMaxCourseCollisions))
		{
			String<0> number;
			number += count;
			TellOnPanel(GameApplication::FillWord(GetString(StringID('KNCK')), number));
		}

		collisionCount = count;
	}

	if (countdownRunning)
	{
		bool inTime = (countdownTime >= 0);
		int32 state = GetStoryState();
		if ((state >= 1336) && (state <= 1370) && (!InBus()) && (GetBusSpeed() == 0.0F))
		{
			// The wheelchair lesson's clock waits while the driver is out at the lift's panel: that work on foot
			// would take a new driver most of the lesson's minutes. The clock on screen waits too, at zero once
			// the time has run out (it shows no time below zero).
			SetClockCountdown((countdownTime > 0) ? countdownTime : 0);
		}
		else
		{
			countdownTime -= (TheGameTimer) ? TheGameTimer->GetLastStep() : 0;
		}

		// The clock runs on below zero until the task's end is checked; a player is told that it ran out, and
		// again every little while, since a clock standing at zero says nothing of what follows.
		if (countdownTime < 0)
		{
			timeUpTime = (inTime) ? kTimeUpReminder : timeUpTime + ((TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0);
			if (timeUpTime >= kTimeUpReminder)
			{
				TellOnPanel(GetString(StringID('TIME')));
				timeUpTime = 0;
			}
		}
	}
}

void TutorialChapter::StepState(void)
{
	int32 state = GetStoryState();
	switch (state)
	{
		case 1000:

			if ((!openingTipShown) && (GetStoryFlags() & kStoryFadedIn) && (TheGameApplication))
			{
				openingTipShown = TheGameApplication->OfferStoryTipUnasked(kOpeningTipTime);
			}

			break;

		case 1155:

			// Jakob says nothing here: what comes next is told on the panel, where the open door is noticed.
			TellOnPanel(GetString(StringID('TALK', '1155', 'TIPP')));
			SetStoryState(1160);
			Free('cbdr');
			break;

		case 1222:

			AwaitAction('back');
			SetStoryState(1220);
			break;

		case 1245:

			Line('1250', 'J001');
			SetStoryState(1250);
			break;

		case 1251:

			if (GetBusSpeed() == 0.0F)
			{
				Free('ofdr');
				SetStoryState(1253);
			}

			break;

		case 1258:

			if (GetStoryFlags() & kStoryFadedOut)
			{
				UnlockAction('motr');
				const ChapterNode *stand = FindNode(kTutorStand);
				if ((stand) && (stand->GetNode()))
				{
					tutor->SetPosition(stand->GetNode()->GetWorldPosition());
				}

				tutor->TurnTo(tutor->GetAzimuth() + K::pi);
				SetStoryState(1260);
				FadeIn(1.0F);
			}

			break;

		case 1280:

			// Stopped near the start, from whichever side: Jakob has the bus lined up on it.
			reminderTime = 0;
			if ((!InBus()) || (GetBusSpeed() != 0.0F) || (DistanceToNode("parkourHoldInfo") > kCourseFetchRange))
			{
				startStandTime = 0;
			}
			else
			{
				startStandTime += (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
				if (startStandTime >= kCourseStartStand)
				{
					FetchToCourseStart();
				}
			}

			break;

		case 1281:

			tutor->SetVoiceNode(FindNode("transceiver"));
			if (DistanceToNode("parkourHoldInfo") > kCourseStartRange)
			{
				// Rolled over the start without stopping on it: the clock waits, and Jakob asks again.
				Line('1280', 'J002', 1.0F);
				SetStoryState(1280);
			}
			else if (GetBusSpeed() != 0.0F)
			{
				startStandTime = 0;
				Remind('1280', 'J002');
			}
			else
			{
				startStandTime += (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
				if ((startStandTime >= kCourseStartStand) && (!CourseStartLinedUp()))
				{
					// Not with the driver out of it: the bus is lined up once he is back in the seat.
					if (InBus())
					{
						FetchToCourseStart();
					}
				}
				else if (startStandTime >= kCourseStartStand)
				{
					// Stopped: what asked for the stop no longer holds.
					WithdrawTableLine('1280', 'J002');
					Line('1281', 'J001');
					SetStoryState(1290);
					reminderTime = 0;
				}
			}

			break;

		case 1284:

			if (GetStoryFlags() & kStoryFadedOut)
			{
				PlaceAtCourseStart();
			}

			break;

		case 1282:

			Line('1280', 'J001');
			SetStoryState(1280);
			EnableNamedNode("parkourHoldInfo");
			break;

		case 1290:

			// Backing away from the start is driving off too, or the course could be run without the clock.
			if (GetBusSpeed() != 0.0F)
			{
				// The lines of the wait at the start are over once the clock runs.
				WithdrawTableLine('1280', 'J002');
				WithdrawTableLine('1281', 'J001');
				WithdrawTableLine('1290', 'J002');
				Line('1290', 'J001', 1.0F);
				SetCountdown(kCourseTime);
				ShowCountdown();
				countdownRunning = true;
				ResetCollisions();
				if (ThePhysicsMgr)
				{
					ThePhysicsMgr->ResetPhysicsObjects();
				}

				collisionCount = 0;
				SetStoryState(1300);
			}
			else
			{
				// Standing on the start, the player is told to go, not to stop.
				Remind('1290', 'J002');
			}

			break;

		case 1305:

			countdownRunning = false;
			if (countdownTime < 0)
			{
				SendBackToCourseStart('1300', 'J001', 1.0F);
			}
			else if (collisionCount >= kMaxCourseCollisions)
			{
				SendBackToCourseStart('1300', 'J002', 0.0F);
			}
			else if (!tutor->InWheelchair())
			{
				// The tutor plays the wheelchair passenger of the next lesson; the next frame goes on.
				tutor->Despawn();
				tutor->Spawn(FindNode("wheelChairStart"), true);
			}
			else
			{
				Line('1310', 'J001', 1.0F);
				Line('1310', 'J002');
				Line('1310', 'J003', 0.0F, true);
				SetCountdown(0);
				HideCountdown();
				Ask();
				SetStoryState(1310);
			}

			break;

		case 1306:

			// The world's places beside the course's lane: a bus outside the cones has not driven the course.
			SendBackToCourseStart('1300', 'J003', 0.0F);
			break;

		case 1322:

			if (DistanceToStop("wheelChairStartInfo") > kStartStopRange)
			{
				Line('1320', 'J001', 1.0F);
				EnableNamedNode("wheelChairStartInfo");
				SetStoryState(1320);
			}
			else if ((GetBusSpeed() == 0.0F) && (LiftBesideTutor()))
			{
				Line('1323', 'J001', 1.0F);
				Line('1323', 'J002');
				SetStoryState(1323);
			}

			break;

		case 1335:
		{
			const GamePlayer *player = LocalPlayer();
			if ((player) && (const_cast<GamePlayer *>(player)->GetBusDisplayState().rearDoorOpen))
			{
				if ((countdownTime == 0) && (const_cast<GamePlayer *>(player)->GetBusDisplayState().liftMode))
				{
					if (!LiftBesideTutor())
					{
						break;
					}

					SetCountdown(kWheelchairTime);
					ShowCountdown();
					Line('1336', 'J001', 1.0F);
					countdownRunning = true;
					SetStoryState(1336);
				}
				else
				{
					Remind('1320', 'J003');
				}
			}
			else
			{
				Remind('1320', 'J002');
			}

			break;
		}

		case 1336:
		{
			Node *target = GetLiftTarget();
			if ((target) && (GetLiftState() == 2))
			{
				Point3D point = target->GetWorldPosition();
				tutor->MoveTo(point - UnitX(target) * 2.0F);
				tutor->MoveTo(point);
				QueueDone();
				SetStoryState(1340);
			}

			break;
		}

		case 1340:
		{
			const StoryCharacterController *character = tutor->GetCharacter();
			if ((character) && (character->GetHumanFlags() & kHumanSeated) && (GetLiftState() == 3))
			{
				tutor->SetVoiceNode(nullptr);
				Line('1350', 'J001', 1.0F);
				EnableNamedNode("wheelChairEndInfo");
				SetStoryState(1350);
			}

			break;
		}

		case 1362:

			if (DistanceToStop("wheelChairEndInfo") > kEndStopRange)
			{
				Line('1320', 'J001', 1.0F);
				EnableNamedNode("wheelChairEndInfo");
				SetStoryState(1360);
			}
			else if (GetLiftState() == 3)
			{
				tutor->Leave();
				SetStoryState(1364);
			}

			break;

		case 1364:
		{
			Node *target = GetLiftTarget();
			if (target)
			{
				Point3D point = target->GetWorldPosition();
				tutor->MoveTo(point + UnitX(target));
				tutor->MoveTo(point);
				QueueDone();
			}

			SetStoryState(1365);
			break;
		}

		case 1365:

			if (GetLiftState() == 2)
			{
				tutor->Leave();
				SetStoryState(1368);
			}

			break;

		case 1368:
		{
			Node *target = GetLiftTarget();
			if (target)
			{
				Point3D point = target->GetWorldPosition();
				Vector3D d = point - (point - UnitX(target) * 2.0F);
				tutor->MoveTo(point - UnitX(target) * 2.0F);
				tutor->TurnTo(std::atan2(d.y, d.x));
				QueueDone();
			}

			SetStoryState(1370);
			break;
		}

		case 1321:

			if (GetStoryFlags() & kStoryFadedOut)
			{
				const ChapterNode *start = FindNode("wheelChairStart");
				if ((start) && (start->GetNode()))
				{
					tutor->SetPosition(start->GetNode()->GetWorldPosition());
					tutor->SetAzimuth(start->GetNode()->GetWorldTransform()[0]);
				}

				// The bus stays where the lesson ended, far along the way: the marker stands at Jakob's stop at once,
				// not at the first turn out of the course, which leads the wrong way from there.
				PassTurns();
				TellOnPanel(GetString(StringID('WCBK')));
				EnableNamedNode("wheelChairStartInfo");
				SetStoryState(1320);
				FadeIn(1.0F);
			}

			break;

		case 1371:

			if (GetStoryFlags() & kStoryFadedOut)
			{
				if (tutor->InWheelchair())
				{
					const ChapterNode *stand = FindNode(kTutorStand);
					tutor->Despawn();
					tutor->Spawn(stand);
					if ((stand) && (stand->GetNode()))
					{
						tutor->SetPosition(stand->GetNode()->GetWorldPosition());
					}
				}

				EnableNamedNode("test3HoldInfo");
				tutor->SetVoiceNode(FindNode("transceiver"));
				SetStoryState(1375);
				FadeIn(1.0F);
			}

			break;

		case 1378:

			if (GetBusSpeed() == 0.0F)
			{
				tutor->SetVoiceNode(FindNode("transceiver"));
				Line('1380', 'J001', 1.0F);
				Line('1380', 'J002');
				Line('1380', 'J003');
				Line('1380', 'J004');
				Line('1380', 'J005', 0.0F, true);
				SetStoryState(1380);
				Ask();
			}

			break;

		case 1395:
		{
			departureCount = 0;
			collisionCount = 0;
			busStopped = false;
			ResetCollisions();
			// The cones of the roadworks along the test's street stand again for each attempt, as the course's do.
			if (ThePhysicsMgr)
			{
				ThePhysicsMgr->ResetPhysicsObjects();
			}

			LockAction('oucm');
			LockAction('cscm');
			GamePlayer *player = LocalPlayer();
			if ((player) && (player->GetCameraMode() != kCameraModeCockpit))
			{
				player->SetCameraMode(kCameraModeCockpit);
			}

			SetStoryState(1400);
			break;
		}

		case 1400:
		{
			float speed = GetBusSpeed();
			if (speed == 0.0F)
			{
				busStopped = true;
			}
			else if ((busStopped) && (std::fabs(speed) >= kDepartureSpeed))
			{
				departureCount++;
				busStopped = false;
			}

			break;
		}

		case 1410:

			if (departureCount <= 1)
			{
				SetStoryState(1400);
				break;
			}

			if (departureCount == 2)
			{
				if (collisionCount > 0)
				{
					Line('1400', 'J002', 1.0F);
					SetStoryState(1390);
				}
				else
				{
					Line('1410', 'J001', 1.0F);
					SetStoryState(1420);
				}
			}
			else
			{
				Line('1400', 'J001', 1.0F);
				SetStoryState(1390);
			}

			UnlockAction('oucm');
			UnlockAction('cscm');
			break;

		case 1430:

			if (GetStoryFlags() & kStoryFadedOut)
			{
				Finish();
			}

			break;
	}
}

void TutorialChapter::WatchLift(void)
{
	if (!LiftMovementFinished())
	{
		return;
	}

	// Each finished movement of the lesson leads to the next; the step keeps its value otherwise.
	static const struct { int32 step; int32 state; Type scene; } kLesson[] =
	{
		{1, 1326, '1327'}, {2, 1327, '1328'}, {3, 1328, '1329'}, {4, 1329, '1330'}, {5, 1330, '1331'}
	};

	int32 state = GetStoryState();
	for (const auto& entry : kLesson)
	{
		if ((liftStep == entry.step) && (state == entry.state))
		{
			Line(entry.scene, 'J001', 1.0F);
			SetStoryState(state + 1);
			return;
		}
	}

	if ((liftStep == 6) && (state == 1331))
	{
		Line('1332', 'J001', 1.0F, true);
		Ask();
		SetStoryState(1332);
		liftStep = 0;
	}
}

void TutorialChapter::HandleInteraction(StoryActor *, void *cookie)
{
	static_cast<TutorialChapter *>(cookie)->Interact();
}

void TutorialChapter::HandleDialogueDone(Chapter *chapter)
{
	static_cast<TutorialChapter *>(chapter)->DialogueDone();
}

void TutorialChapter::HandleAction(Chapter *chapter, Type code)
{
	static_cast<TutorialChapter *>(chapter)->ActionPressed(code);
}

void TutorialChapter::HandleAnswer(Chapter *chapter)
{
	static_cast<TutorialChapter *>(chapter)->Answer(chapter->GetAnswer() == 1);
}

void TutorialChapter::HandleActionDone(StoryAction *, void *cookie)
{
	static_cast<TutorialChapter *>(cookie)->ActionDone();
}

void TutorialChapter::HandleCompletion(Chapter *, void *)
{
	// Ending the game deletes this chapter.
	if (TheGameApplication)
	{
		TheGameApplication->EndGame();
	}

	MenuWorldInterface::Create(false);
}

void TutorialChapter::Interact(void)
{
	switch (GetStoryState())
	{
		case 1000:

			Line('1010', 'J001');
			PlayerLine('1010', 'P001', 0.0F);
			Line('1010', 'J002');
			PlayerLine('1010', 'P002', 0.0F);
			Line('1010', 'J003');
			SetStoryState(1010);
			break;

		case 1030:

			Line('1030', 'J001');
			break;

		case 1260:

			Line('1270', 'J001', 0.0F, true);
			SetStoryState(1270);
			Ask();
			break;

		case 1420:

			tutor->SetVoiceNode(nullptr);
			Line('1430', 'J001');
			PlayerLine('1430', 'P001', 0.0F);
			Line('1430', 'J002');
			PlayerLine('1430', 'P002', 0.0F);
			Line('1430', 'J003');
			PlayerLine('1430', 'P003', 0.0F);
			Line('1430', 'J004');
			Line('1430', 'J005');
			SetStoryState(1425);
			break;
	}
}

void TutorialChapter::DialogueDone(void)
{
	int32 state = GetStoryState();
	for (const FreedLesson& entry : kFreedAfterLines)
	{
		if (entry.state == state)
		{
			// The next state first: a key pressed while the tutor spoke is taken in it.
			SetStoryState(entry.next);
			Free(entry.action);
			return;
		}
	}

	// The lift lesson frees one movement at a time, locking the one before.
	if ((state >= 1326) && (state <= 1331))
	{
		int32 index = state - 1326;
		if (index > 0)
		{
			LockAction(kLiftActions[index - 1]);
		}

		Free(kLiftActions[index]);
		return;
	}

	switch (state)
	{
		case 1010:
		{
			ChapterNode *entry = FindNode("bus_entry");
			ChapterNode *pay = FindNode("bus_pay");
			tutor->TurnToNode(entry);
			tutor->MoveToNode(entry);
			tutor->TurnToNode(pay);
			tutor->Wait(1.0F);
			QueueDone();
			tutor->Wait(3.0F);
			tutor->MoveToNode(pay);
			tutor->MoveToNode(FindNode("bus_sit"));
			tutor->TurnToNode(pay);
			QueueDone();
			break;
		}

		case 1130:

			UnlockAction('lamp');
			SetStoryState(1140);
			Free('knee');
			break;

		case 1230:

			UnlockAction('hand');
			UnlockAction('accl');
			UnlockAction('brak');
			UnlockAction('stlf');
			UnlockAction('strh');
			SetStoryState(1240);
			break;

		case 1256:

			FadeOut(1.0F);
			SetStoryState(1258);
			break;

		case 1320:

			EnableNamedNode("wheelChairStartInfo");
			break;

		case 1323:

			Free('knee');
			break;

		case 1324:

			Free('lift');
			break;

		case 1350:
		{
			Node *target = GetLiftTarget();
			ChapterNode *seat = FindNode("bus_wheelChair");
			tutor->Leave();
			if (target)
			{
				tutor->MoveTo(target->GetWorldPosition() + UnitX(target));
			}

			tutor->MoveToNode(seat);
			if ((seat) && (seat->GetNode()))
			{
				tutor->TurnToward(seat->GetNode()->GetWorldTransform()[0]);
			}

			QueueDone();
			SetStoryState(1360);
			break;
		}

		case 1321:
		case 1371:

			FadeOut(1.0F);
			SetDelayTime(2.0F);
			break;

		case 1425:

			SetStoryState(1430);
			FadeOut(2.0F);
			break;
	}
}

void TutorialChapter::ActionPressed(Type code)
{
	static const struct { Type action; int32 state; Type scene; bool inBus; bool second; } kLesson[] =
	{
		{'togv', 1050, '1050', true, false}, {'motr', 1070, '1070', true, true}, {'lblk', 1090, '1090', true, true},
		{'rblk', 1110, '1110', true, false}, {'warn', 1130, '1130', true, false}, {'cfdr', 1190, '1190', true, true},
		{'forw', 1210, '1210', true, true}
	};

	// Getting in counts only when F put the player in the driver's seat: pressed away from the door, it did
	// not, and the lesson waits for it again as the others wait for their key pressed on foot.
	bool inBus = InBus();
	for (const auto& entry : kLesson)
	{
		if (entry.action != code)
		{
			continue;
		}

		if ((entry.inBus) && (!inBus))
		{
			AwaitAction(code);
			return;
		}

		SetStoryState(entry.state);
		Line(entry.scene, 'J001', 2.0F);
		if (entry.second)
		{
			Line(entry.scene, 'J002');
		}

		if (code == 'motr')
		{
			LockAction('motr');
		}

		return;
	}

	// The lift lesson: a movement counts once the lift has started it.
	for (int32 a = 0; a < 6; a++)
	{
		if (kLiftActions[a] == code)
		{
			if (GetLiftState() == 1)
			{
				liftStep = a + 1;
			}
			else
			{
				AwaitAction(code);
			}

			return;
		}
	}

	switch (code)
	{
		case 'knee':

			if (!inBus)
			{
				AwaitAction(code);
			}
			else if (GetStoryState() == 1140)
			{
				SetStoryState(1150);
				Line('1150', 'J001', 2.0F);
				Line('1150', 'J002');
			}
			else
			{
				const PlayerBusController *playerBus = GetBus();
				if ((playerBus) && (playerBus->GetVehicleFlags() & VehicleController::kVehicleKneeling))
				{
					SetStoryState(1324);
					Line('1324', 'J001', 2.0F);
				}
				else
				{
					AwaitAction(code);
				}
			}

			break;

		case 'obdr':

			if (rearDoorOpen)
			{
				SetStoryState(1155);
			}
			else
			{
				AwaitAction(code);
			}

			break;

		case 'cbdr':

			if (rearDoorOpen)
			{
				// The door stayed open: it has to be opened and closed again.
				AwaitAction('obdr');
			}
			else
			{
				SetStoryState(1170);
				Line('1170', 'J001', 2.0F);
			}

			break;

		case 'back':

			if (!inBus)
			{
				AwaitAction(code);
			}
			else
			{
				const PlayerBusController *playerBus = GetBus();
				if ((playerBus) && (playerBus->GetLeverPosition() == PlayerBusController::kLeverDrive))
				{
					SetStoryState(1230);
					Line('1230', 'J001', 2.0F);
					Line('1230', 'J002');
					Line('1230', 'J003');
					Line('1230', 'J004');
				}
				else
				{
					SetStoryState(1222);
				}
			}

			break;

		case 'ofdr':

			if (!inBus)
			{
				AwaitAction(code);
			}
			else
			{
				ChapterNode *entry = FindNode("bus_entry");
				ChapterNode *pay = FindNode("bus_pay");
				tutor->Leave();
				tutor->MoveToNode(pay);
				tutor->TurnToNode(entry);
				tutor->MoveToNode(entry);
				tutor->TurnToNode(pay);
				QueueDone();
			}

			break;

		case 'lift':

			if (!inBus)
			{
				AwaitAction(code);
			}
			else
			{
				SetStoryState(1325);
				Line('1325', 'J001', 2.0F, true);
				Ask();
			}

			break;
	}
}

void TutorialChapter::Answer(bool yes)
{
	int32 state = GetStoryState();
	switch (state)
	{
		case 1270:

			if (yes)
			{
				PlayerLine('1270', 'P01Y');
				Line('1270', 'J003');
				Line('1270', 'J004');
				Line('1270', 'J005');
				Line('1270', 'J006', 0.0F, true);
				SetStoryState(1272);
				Ask();
			}
			else
			{
				PlayerLine('1270', 'P01N');
				Line('1270', 'J002');
				SetStoryState(1260);
			}

			break;

		case 1272:

			if (yes)
			{
				PlayerLine('1270', 'P01Y');
				Line('1270', 'J008');
				SetStoryState(1280);
				EnableNamedNode("parkourHoldInfo");
			}
			else
			{
				PlayerLine('1270', 'P01N');
				Line('1270', 'J007');
				Line('1270', 'J004');
				Line('1270', 'J005');
				Line('1270', 'J006', 0.0F, true);
				Ask();
			}

			break;

		case 1310:

			if (yes)
			{
				PlayerLine('1310', 'P01Y');
				Line('1310', 'J005');
				SetStoryState(1320);
			}
			else
			{
				PlayerLine('1310', 'P01N');
				Line('1310', 'J004');
				Line('1310', 'J002');
				Line('1310', 'J003', 0.0F, true);
				Ask();
			}

			break;

		case 1325:
		case 1332:
		{
			Type scene = (state == 1325) ? '1325' : '1332';
			if (yes)
			{
				PlayerLine(scene, 'P01Y');
				Line(scene, 'J002');
				Line('1326', 'J001', 1.0F);
				SetStoryState(1326);
				for (Type code : kLiftActions)
				{
					LockAction(code);
				}
			}
			else
			{
				PlayerLine(scene, 'P01N', 0.0F);
				SetStoryState(1335);
				for (Type code : kLiftActions)
				{
					UnlockAction(code);
				}
			}

			break;
		}

		case 1380:

			if (yes)
			{
				PlayerLine('1380', 'P01Y');
				Line('1390', 'J001');
				departureCount = 0;
				collisionCount = 0;
				busStopped = false;
				ResetCollisions();
				SetStoryState(1390);
			}
			else
			{
				PlayerLine('1380', 'P01N');
				Line('1380', 'J001');
				Line('1380', 'J002');
				Line('1380', 'J003');
				Line('1380', 'J004');
				Line('1380', 'J005', 0.0F, true);
				Ask();
			}

			break;
	}
}

void TutorialChapter::ActionDone(void)
{
	switch (GetStoryState())
	{
		case 1010:
		{
			PlayerBusController *playerBus = GetBus();
			if (playerBus)
			{
				playerBus->SetFrontDoor(true, false);
			}

			SetStoryState(1020);
			break;
		}

		case 1020:

			tutor->Board(Vector3D(0.0F, 0.0F, 0.0F), GetBus(), "bus_sit");
			SetStoryState(1030);
			break;

		case 1253:

			Line('1256', 'J001');
			PlayerLine('1256', 'P001', 0.0F);
			Line('1256', 'J002');
			SetStoryState(1256);
			break;

		case 1340:
		{
			const PlayerBusController *playerBus = GetBus();
			tutor->Board(Vector3D(0.0F, 0.0F, 0.0F), (playerBus) ? playerBus->GetLiftController() : nullptr, nullptr);
			TellOnPanel(GetString(StringID('ONLF')));
			break;
		}

		case 1360:

			tutor->Board(Vector3D(0.0F, 0.0F, 0.0F), GetBus(), "bus_wheelChair");
			break;

		case 1365:
		{
			const PlayerBusController *playerBus = GetBus();
			Node *target = GetLiftTarget();
			Vector3D out = (target) ? -UnitX(target) : Vector3D(-1.0F, 0.0F, 0.0F);
			tutor->Board(out, (playerBus) ? playerBus->GetLiftController() : nullptr, nullptr);
			TellOnPanel(GetString(StringID('OFLF')));
			break;
		}

		case 1370:

			if (countdownTime < 0)
			{
				Line('1360', 'J001');
				SetStoryState(1321);
			}
			else
			{
				Line('1370', 'J001');
				SetStoryState(1371);
			}

			countdownTime = 0;
			SetClockCountdown(0);
			HideCountdown();
			countdownRunning = false;
			break;
	}
}
