/*
 * Turns bound keys and pad input into game requests. An action finds the local player and the
 * player link, checks the camera mode or the walking figure where that matters, then sends a
 * message through the link or changes the local view directly. Without a walking figure, movement
 * goes to the spectator camera instead. Walking, driving and toggle actions share small lookup
 * tables that map four-character action codes to command or message numbers. The action set owns
 * the action objects, apart from the look actions, and hands them to the input manager in a fixed
 * order.
 */
#include "application/GameActions.h"
#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "application/GameProperties.h"
#include "application/GameWorld.h"

#include "core/DisplayMgr.h"
#include "core/File.h"
#include "core/FileMgr.h"
#include "devices/MessageMgr.h"
#include "graphics/GraphicsMgr.h"
#include "story/CockpitDisplay.h"
#include "story/SubtitleInterface.h"
#include "vehicles/VehicleController.h"

using namespace Kz;

namespace
{
	// Counts the screenshots of one run of the module; the first is number 1.
	int32 screenshotCounter = 0;

	// The direction bits of a pad's eight directions, clockwise from forward.
	const uint32 kPadDirectionBits[8] = {1, 9, 8, 10, 2, 6, 4, 5};

	// Pairs an action code with a number. The number is a vehicle command in the two tables below
	// and a message type in the request table of ToggleAction::Begin.
	struct VehicleCommand
	{
		Type	type;
		int32	command;
	};

	// What works from the seat. The numbers share one range with the lift table, 1 to 11 and 18 to
	// 20 here and 12 to 17 there, so a number names one command whichever table it came from.
	const VehicleCommand kDrivingCommands[] =
	{
		{'motr', 1}, {'hand', 2}, {'forw', 3}, {'back', 4}, {'accl', 5}, {'brak', 6}, {'stlf', 7}, {'strh', 8},
		{'wipr', 9}, {'knee', 10}, {'lift', 11}, {'tgdu', 18}, {'tgdd', 19}, {'horn', 20}
	};

	// What works on foot. GetBeginCommand picks this table or the driving one by camera mode, so a
	// code listed here gives no command from the seat.
	const VehicleCommand kLiftCommands[] =
	{
		{'lfex', 12}, {'lfre', 13}, {'lfup', 14}, {'lfdn', 15}, {'lfeu', 16}, {'lfrd', 17}
	};

	// Linear search that takes the table's length from its type, so a table can grow without a
	// count to update. The answer 0 means the code is not listed, so no entry may use 0 as its
	// number.
	template <int32 count> int32 FindCommand(const VehicleCommand (&table)[count], Type type)
	{
		for (const VehicleCommand& entry : table)
		{
			if (entry.type == type)
			{
				return (entry.command);
			}
		}

		return (0);
	}

	// Null when there is no message manager, so callers test only the player and need not test the
	// manager themselves.
	Player *GetLocalPlayer(void)
	{
		return ((TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr);
	}

	// The application answers with a neutral link while none is installed, so callers use the
	// result without a null test. The application itself must exist by then.
	GamePlayerLink *GetPlayerLink(void)
	{
		return (TheGameApplication->GetPlayerLink());
	}

	StoryChapterLink *GetChapterLink(void)
	{
		return (TheGameApplication->GetChapterLink());
	}

	bool Multiplayer(void)
	{
		return ((TheMessageMgr) && (TheMessageMgr->Multiplayer()));
	}

	// How near the walking figure stands to the lift's control to work the rear door there.
	constexpr float kLiftControlReach = 2.0F;

	// Whether the walking figure stands within that reach of the vehicle's lift control, across the ground.
	bool NearLiftControl(const Player *player, const VehicleController *vehicle)
	{
		// Measured from the figure, in either walking view: the camera over the shoulder stands metres behind it,
		// and even through the eyes a player at the panel stood more than the camera's metre from it.
		const Node *model = vehicle->GetTargetNode();
		// The name must match the node in the vehicle's model. A vehicle without a model or
		// without that node counts as out of reach.
		const Node *liftControl = (model) ? Node::FindSubnodeByName(model, "liftControl") : nullptr;
		const Node *figure = GetPlayerLink()->GetCharacterNode(player);
		if ((!liftControl) || (!figure))
		{
			return (false);
		}

		const Point3D& place = figure->GetWorldPosition();
		const Point3D& control = liftControl->GetWorldPosition();
		float dx = place.x - control.x;
		float dy = place.y - control.y;
		// Compares squares, which saves the root, and leaves height out. With a reach of 2,
		// offsets of 1 and 1.5 give 3.25, within 4, while 1.5 and 1.5 give 4.5 and are too far.
		return (dx * dx + dy * dy <= kLiftControlReach * kLiftControlReach);
	}

	// A line of the game's table on the message panel; an entry missing from the table shows nothing.
	void ShowGameText(const StringID& identifier)
	{
		const char *text = TheGameApplication->GetStringTable().GetString(identifier);
		// CompareText is true for equal texts, and "<missing>" is what the string table gives for
		// an entry it lacks.
		if ((TheSubtitleInterface) && (text) && (!Text::CompareText(text, "<missing>")))
		{
			TheSubtitleInterface->AddText(text);
		}
	}
}

// One bit serves both uses, because the character's messages and the spectator's flags take the
// same values: 1 forward, 2 back, 4 left, 8 right, 16 jump.
WalkAction::WalkAction(Type type, uint32 bit) : Action(type)
{
	messageBit = bit;
	spectatorBit = bit;
}

// Diagonals are two bits together: direction 1 gives 9, forward 1 plus right 8, and direction 3
// gives 10, right 8 plus back 2. The range test keeps a centred or odd value from reading outside
// the table.
uint32 WalkAction::GetPadDirectionBits(int32 value)
{
	return (((value >= 0) && (value < 8)) ? kPadDirectionBits[value] : 0);
}

// The result tells Begin, End and Move who takes the input: true means the message was sent for
// the figure, false means they should try the spectator camera.
bool WalkAction::SendMovement(uint32 type, uint32 bits) const
{
	Player *player = GetLocalPlayer();
	GamePlayerLink *link = GetPlayerLink();
	if ((!player) || (!link->GetCharacterNode(player)))
	{
		return (false);
	}

	// Each movement message carries the figure's current angles along with the direction bits.
	float azimuth = 0.0F;
	float altitude = 0.0F;
	link->GetCharacterAngles(player, &azimuth, &altitude);
	link->SendMovement(type, bits, azimuth, altitude);
	return (true);
}

SpectatorCamera *WalkAction::GetSpectatorCamera(void)
{
	GameWorld *world = GameWorld::Get();
	return ((world) ? world->GetSpectatorCamera() : nullptr);
}

// The camera is looked up only after SendMovement has failed, since the right side of the
// condition is not evaluated otherwise. Adding just this bit leaves other held directions in
// place.
void WalkAction::Begin(void)
{
	SpectatorCamera *camera = nullptr;
	if ((!SendMovement(kGameMessageMovementBegin, messageBit)) && ((camera = GetSpectatorCamera()) != nullptr))
	{
		camera->SetMovementFlags(camera->GetMovementFlags() | spectatorBit);
	}
}

void WalkAction::End(void)
{
	SpectatorCamera *camera = nullptr;
	if ((!SendMovement(kGameMessageMovementEnd, messageBit)) && ((camera = GetSpectatorCamera()) != nullptr))
	{
		// Clears this action's bit alone, so letting go of forward while left is held leaves left
		// set.
		camera->SetMovementFlags(camera->GetMovementFlags() & ~spectatorBit);
	}
}

// A pad reports one direction as a whole, so the new bits replace the old ones instead of adding
// to them.
void WalkAction::Move(int32 value)
{
	uint32 bits = GetPadDirectionBits(value);
	SpectatorCamera *camera = nullptr;
	if ((!SendMovement(kGameMessageMovementChange, bits)) && ((camera = GetSpectatorCamera()) != nullptr))
	{
		// Only the four direction bits are replaced and the jump bit stays. Flags 17, jump and
		// forward, with pad direction 2 become 16, then 24, jump and right. A centred pad clears
		// all four.
		camera->SetMovementFlags((camera->GetMovementFlags() & ~15U) | bits);
	}
}

InteractAction::InteractAction() : Action('iact')
{
}

void InteractAction::Begin(void)
{
	Player *player = GetLocalPlayer();
	GamePlayerLink *link = GetPlayerLink();
	Node *character = (player) ? link->GetCharacterNode(player) : nullptr;
	if (!character)
	{
		return;
	}

	Point3D point(0.0F, 0.0F, 0.0F);
	// Also fills in the point that is sent with the message.
	Node *node = link->GetInteractionNode(player, &point);
	if (node)
	{
		link->SendInteraction(kGameMessageInteractionBegin, point);

		// A script started by the node asks who used it.
		CaptionProperty *caption = static_cast<CaptionProperty *>(node->GetProperty('capt'));
		if (caption)
		{
			caption->SetActivatorNode(character);

			// Taking the lift's panel changes nothing to be seen: the player is told it is taken and what works it.
			const char *name = node->GetNodeName();
			if ((name) && (Text::CompareText(name, "liftInteraction")))
			{
				ShowGameText(StringID('GAME', 'LIFT', 'PANL'));
			}
		}
	}

	// Runs whether or not a node was found, so a running chapter hears of the key even when the
	// figure is engaged with nothing.
	StoryChapterLink *chapter = GetChapterLink();
	if (chapter->ChapterRunning())
	{
		chapter->HandleInteraction();
	}
}

// Looks the node up again instead of remembering the one from Begin, so the end message carries
// the point of this moment and is not sent when no node is found any more.
void InteractAction::End(void)
{
	Player *player = GetLocalPlayer();
	GamePlayerLink *link = GetPlayerLink();
	if ((!player) || (!link->GetCharacterNode(player)))
	{
		return;
	}

	Point3D point(0.0F, 0.0F, 0.0F);
	if (link->GetInteractionNode(player, &point))
	{
		link->SendInteraction(kGameMessageInteractionEnd, point);
	}
}

AnswerAction::AnswerAction(Type type) : Action(type)
{
}

void AnswerAction::Begin(void)
{
	StoryChapterLink *chapter = GetChapterLink();
	// An answer counts only while a running chapter waits for one; at other times the keys do
	// nothing.
	if ((GetLocalPlayer()) && (chapter->ChapterRunning()) && (chapter->WaitsForAnswer()))
	{
		// The chapter takes 1 for yes and 2 for no.
		chapter->SetAnswer((GetActionType() == 'iyes') ? 1 : 2);
	}
}

ToggleAction::ToggleAction(Type type) : Action(type)
{
}

// Shared by the four door keys. The checks run in order: a vehicle, the player's place, then the
// motor. A request that fails one is dropped without a message to the player.
void ToggleAction::RequestDoor(Player *player, bool rear, bool open) const
{
	GamePlayerLink *link = GetPlayerLink();
	VehicleController *vehicle = link->GetVehicle(player);
	if (!vehicle)
	{
		return;
	}

	// Walking, only the rear door can be worked, from beside the lift.
	bool walking = (link->GetCameraMode(player) == kCameraModeWalking);
	if ((walking) && ((!rear) || (!NearLiftControl(player, vehicle))))
	{
		return;
	}

	// Applies from the seat and on foot alike: no door request is sent while the motor is off.
	if ((vehicle->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) == 0)
	{
		return;
	}

	// The first number is the door, 0 front and 1 rear. The second is 0 to open and 1 to close,
	// the reverse of the flag given to the chapter below.
	link->SendDoorRequest((rear) ? 1 : 0, (open) ? 0 : 1, false);

	StoryChapterLink *chapter = GetChapterLink();
	// Only the first scene, index 0, is told of the rear door, and it is told when the request is
	// sent.
	if ((rear) && (chapter->ChapterRunning()) && (chapter->GetSceneIndex() == 0))
	{
		chapter->SetRearDoorFlag((open) ? 1 : 0);
	}
}

void ToggleAction::Begin(void)
{
	Type type = GetActionType();

	// These two need no player.
	if (type == 'time')
	{
		if (TheDisplayInterface)
		{
			uint32 clock = DisplayInterface::kPartClock;
			// Passes the opposite of the present state: a clock whose bit is clear is shown, one
			// whose bit is set is hidden.
			TheDisplayInterface->SetPartVisible(clock, (TheDisplayInterface->GetVisibleFlags() & clock) == 0);
		}

		return;
	}

	if (type == 'camr')
	{
		GameWorld *world = GameWorld::Get();
		if ((!Multiplayer()) && (world))
		{
			world->ToggleWalkingCamera();
		}

		return;
	}

	Player *player = GetLocalPlayer();
	if (!player)
	{
		return;
	}

	GamePlayerLink *link = GetPlayerLink();
	// Read once for the whole switch. The 'togv' case changes the mode, so it asks the link again
	// where it needs the new one.
	int32 cameraMode = link->GetCameraMode(player);
	bool walking = (cameraMode == kCameraModeWalking);

	switch (type)
	{
		case 'trun':

			if (link->GetCharacterNode(player))
			{
				link->SetCharacterRunning(player, true);
			}

			break;

		case 'togv':
		{
			VehicleController *vehicle = link->GetVehicle(player);
			if (!vehicle)
			{
				break;
			}

			// Nobody gets into or out of a moving vehicle; the player is told why F did nothing.
			if (vehicle->GetSpeed() != 0.0F)
			{
				if ((TheDisplayInterface) && (TheGameApplication))
				{
					TheDisplayInterface->ShowInfoText(TheGameApplication->GetStringTable().GetString(StringID('GAME', (walking) ? 'ENTR' : 'EXIT', 'MOVE')));
				}

				break;
			}

			if (walking)
			{
				link->SetCameraMode(player, kCameraModeCockpit);
				break;
			}

			// Where no figure can stand beside the vehicle, the driver stays in the seat.
			link->SetCameraMode(player, kCameraModeWalking);
			// Asks again because the link may refuse the change. The hand brake below is touched
			// only once the driver is really out.
			if (link->GetCameraMode(player) != kCameraModeWalking)
			{
				break;
			}

			// A bus left with its hand brake on keeps it at most fully applied; one left without it rolls free.
			if (vehicle->GetHandBrakeEngaged())
			{
				if (vehicle->GetCurrentHandBrake() > 1.0F)
				{
					vehicle->SetCurrentHandBrake(1.0F);
				}
			}
			else
			{
				vehicle->SetCurrentHandBrake(0.0F);
			}

			break;
		}

		case 'ofdr':

			RequestDoor(player, false, true);
			break;

		case 'obdr':

			RequestDoor(player, true, true);
			break;

		case 'cfdr':

			RequestDoor(player, false, false);
			break;

		case 'cbdr':

			RequestDoor(player, true, false);
			break;

		case 'lblk':
		case 'rblk':
		case 'warn':
		case 'lamp':
		case 'blnd':
		case 'lcoc':
		case 'idor':
		case 'sigl':
		case 'acmo':
		{
			// Reuses the command pair with message types as numbers, cast back to unsigned when
			// sent. A code added to the case labels above needs an entry here too, or FindCommand
			// would give 0 as the message type.
			static const VehicleCommand kRequests[] =
			{
				{'lblk', kGameMessageLeftBlinker}, {'rblk', kGameMessageRightBlinker}, {'warn', kGameMessageHazardLights},
				{'lamp', kGameMessageLights}, {'blnd', kGameMessageHighBeam}, {'lcoc', kGameMessageCockpitLight},
				{'idor', kGameMessageBusLights}, {'sigl', kGameMessageBeacon}, {'acmo', kGameMessageEndPayment}
			};

			if (!walking)
			{
				link->SendRequest((uint32) FindCommand(kRequests, type));
			}

			break;
		}

		case 'mobl':

			// Has no test for walking, unlike the radio: the phone can be answered on foot as
			// well.
			link->SendRequest(kGameMessageAnswerPhone);
			break;

		// The radio is the vehicle's: a driver who got out when it called is told where to answer it, since the
		// call shows on the screen wherever the player is.
		case 'rtan':

			if (!walking)
			{
				link->SendRequest(kGameMessageAnswerRadio);
			}
			else if ((link->RadioCalling(player)) && (TheSubtitleInterface) && (TheGameApplication))
			{
				TheSubtitleInterface->AddText(TheGameApplication->GetStringTable().GetString(StringID('GAME', 'RDIO', 'WALK')));
			}

			break;

		case 'ansf':

			link->SendRequest(kGameMessageGreetFriendly);
			break;

		case 'ansn':

			link->SendRequest(kGameMessageGreetNeutral);
			break;

		case 'ansu':

			link->SendRequest(kGameMessageGreetUnfriendly);
			break;

		case 'ckcm':
		case 'oucm':
		case 'cscm':

			if (!walking)
			{
				link->SetCameraMode(player, (type == 'ckcm') ? kCameraModeCockpit : ((type == 'oucm') ? kCameraModeChase : kCameraModeChassis));
			}

			break;

		case 'lmir':
		case 'rmir':

			// Does nothing while a mirror is already shown, so a second mirror key cannot toggle
			// the view away while the first is held. End does the return.
			if ((!walking) && (cameraMode != kCameraModeMirror))
			{
				link->ToggleMirrorCamera(player, type == 'lmir');
			}

			break;

		case 'cent':
		{
			GameWorld *world = GameWorld::Get();
			if (world)
			{
				world->RecenterCamera();
			}

			break;
		}

		case 'tips':

			link->ShowStoryTip();
			break;

		case 'save':
		case 'load':

			// Both keys use the same save name, so each quick save and quick load refers to one
			// game, and neither works in a multiplayer game.
			if (!Multiplayer())
			{
				if (type == 'save')
				{
					link->SaveGame("QuickSave");
				}
				else
				{
					link->RestoreGame("QuickSave");
				}
			}

			break;
	}
}

// Only the held keys act on release: the two mirrors and running. For the other codes the press
// was the whole action.
void ToggleAction::End(void)
{
	Type type = GetActionType();
	Player *player = GetLocalPlayer();
	if (!player)
	{
		return;
	}

	GamePlayerLink *link = GetPlayerLink();
	if ((type == 'lmir') || (type == 'rmir'))
	{
		// Letting go of the mirror key returns to the view before it.
		if (link->GetCameraMode(player) == kCameraModeMirror)
		{
			link->ToggleMirrorCamera(player, type == 'lmir');
		}
	}
	else if (type == 'trun')
	{
		if (link->GetCharacterNode(player))
		{
			link->SetCharacterRunning(player, false);
		}
	}
}

VehicleControlAction::VehicleControlAction(Type type) : Action(type)
{
}

// For example 'lfup' gives 14 on foot and 0 from the seat, while 'accl' gives 5 from the seat and
// 0 on foot.
int32 VehicleControlAction::GetBeginCommand(Type type, int32 cameraMode)
{
	return ((cameraMode == kCameraModeWalking) ? FindCommand(kLiftCommands, type) : FindCommand(kDrivingCommands, type));
}

// Of the driving commands only 5 to 8 carry a value; 'horn', though in the same table, gives 0
// here.
int32 VehicleControlAction::GetAnalogCommand(Type type, int32 cameraMode)
{
	if ((cameraMode == kCameraModeWalking) || ((type != 'accl') && (type != 'brak') && (type != 'stlf') && (type != 'strh')))
	{
		return (0);
	}

	return (FindCommand(kDrivingCommands, type));
}

void VehicleControlAction::Begin(void)
{
	Player *player = GetLocalPlayer();
	GamePlayerLink *link = GetPlayerLink();
	if ((player) && (link->GetVehicle(player)))
	{
		int32 cameraMode = link->GetCameraMode(player);
		int32 command = GetBeginCommand(GetActionType(), cameraMode);
		// Command 0 alone does not tell why a key failed, so the lift table is searched as well to
		// pick out a lift key pressed from the seat.
		if ((command == 0) && (cameraMode != kCameraModeWalking) && (FindCommand(kLiftCommands, GetActionType()) != 0))
		{
			// A lift key does nothing from the seat: the player is told where it works.
			ShowGameText(StringID('GAME', 'LIFT', 'SEAT'));
		}

		// Sent for command 0 too. The value is 0 because a press carries no amount; Update sends
		// amounts.
		link->SendVehicleControl(kGameMessageVehicleBegin, command, 0.0F);
	}
}

void VehicleControlAction::End(void)
{
	Player *player = GetLocalPlayer();
	GamePlayerLink *link = GetPlayerLink();
	if ((player) && (link->GetVehicle(player)))
	{
		int32 cameraMode = link->GetCameraMode(player);
		// On foot only the press of a lift key is sent, with no end or value messages.
		if (cameraMode != kCameraModeWalking)
		{
			link->SendVehicleControl(kGameMessageVehicleEnd, GetAnalogCommand(GetActionType(), cameraMode), 0.0F);
		}
	}
}

// Passes the input's value on unscaled, under the same command number that Begin uses for the key.
void VehicleControlAction::Update(float value)
{
	Player *player = GetLocalPlayer();
	GamePlayerLink *link = GetPlayerLink();
	if ((player) && (link->GetVehicle(player)))
	{
		int32 cameraMode = link->GetCameraMode(player);
		if (cameraMode != kCameraModeWalking)
		{
			link->SendVehicleControl(kGameMessageVehicleValue, GetAnalogCommand(GetActionType(), cameraMode), value);
		}
	}
}

ScreenshotAction::ScreenshotAction() : Action('shot')
{
}

// Number 7 becomes "Screenshots/screenshot0007.tga"; 12345 already has five digits and gets no
// zeros. The longest positive number makes 36 characters, well within the 63.
String<63> ScreenshotAction::GetScreenshotName(int32 number)
{
	String<63> name("Screenshots/screenshot");
	String<15> digits(number);
	for (int32 length = digits.Length(); length < 4; length++)
	{
		name += "0";
	}

	name += digits;
	name += ".tga";
	return (name);
}

// The counter is raised before it is used, so this is also the number of the latest screenshot.
int32 ScreenshotAction::GetScreenshotCount(void)
{
	return (screenshotCounter);
}

void ScreenshotAction::Begin(void)
{
	// The number is used up even when the file cannot be written.
	String<63> name = GetScreenshotName(++screenshotCounter);
	if ((!TheGraphicsMgr) || (!TheDisplayMgr))
	{
		return;
	}

	// Comes before the open, since the file cannot be created in a folder that does not exist.
	FileMgr::CreateDirectoryPath(name);
	File file;
	if (file.Open(name, kFileCreate) == kEngineOkay)
	{
		TheGraphicsMgr->WriteScreenshot(&file, TheDisplayMgr->GetDisplayWidth(), TheDisplayMgr->GetDisplayHeight());
	}
}

GameActionSet::GameActionSet() :
		walkAction{{'frwd', 1}, {'bkwd', 2}, {'left', 4}, {'rght', 8}, {'jump', 16}},
		answerAction{AnswerAction('iyes'), AnswerAction('inon')},
		playerToggleAction{ToggleAction('trun'), ToggleAction('camr')},
		vehicleAction
		{
			VehicleControlAction('motr'), VehicleControlAction('forw'), VehicleControlAction('back'), VehicleControlAction('accl'),
			VehicleControlAction('brak'), VehicleControlAction('stlf'), VehicleControlAction('strh'), VehicleControlAction('hand'),
			VehicleControlAction('wipr'), VehicleControlAction('knee'), VehicleControlAction('lift'), VehicleControlAction('lfex'),
			VehicleControlAction('lfre'), VehicleControlAction('lfup'), VehicleControlAction('lfdn'), VehicleControlAction('lfeu'),
			VehicleControlAction('lfrd'), VehicleControlAction('tgdu'), VehicleControlAction('tgdd'), VehicleControlAction('horn')
		},
		vehicleToggleAction
		{
			ToggleAction('togv'), ToggleAction('ofdr'), ToggleAction('cfdr'), ToggleAction('obdr'), ToggleAction('cbdr'),
			ToggleAction('lblk'), ToggleAction('rblk'), ToggleAction('warn'), ToggleAction('lamp'), ToggleAction('blnd'),
			ToggleAction('lcoc'), ToggleAction('idor'), ToggleAction('sigl'), ToggleAction('ckcm'), ToggleAction('oucm'),
			ToggleAction('cscm'), ToggleAction('lmir'), ToggleAction('rmir'), ToggleAction('cent'), ToggleAction('mobl'),
			ToggleAction('rtan'), ToggleAction('acmo'), ToggleAction('time'), ToggleAction('tips')
		},
		greetAction{ToggleAction('ansf'), ToggleAction('ansn'), ToggleAction('ansu')},
		saveAction{ToggleAction('save'), ToggleAction('load')}
{
	// The table holds pointers into this object's own arrays, which is why the set must not be
	// copied. The groups add up to 5 + 1 + 2 + 2 + 20 + 24 + 3 + 1 = 58, exactly kActionCount.
	// Adding an action means raising its array's size and that count together, or the table is
	// overrun.
	int32 count = 0;
	for (WalkAction& action : walkAction)
	{
		actionTable[count++] = &action;
	}

	actionTable[count++] = &interactAction;
	for (AnswerAction& action : answerAction)
	{
		actionTable[count++] = &action;
	}

	for (ToggleAction& action : playerToggleAction)
	{
		actionTable[count++] = &action;
	}

	for (VehicleControlAction& action : vehicleAction)
	{
		actionTable[count++] = &action;
	}

	for (ToggleAction& action : vehicleToggleAction)
	{
		actionTable[count++] = &action;
	}

	for (ToggleAction& action : greetAction)
	{
		actionTable[count++] = &action;
	}

	actionTable[count++] = &screenshotAction;
}

void GameActionSet::RegisterActions(void)
{
	for (Action *action : actionTable)
	{
		TheInputMgr->AddAction(action);
	}

	// The save actions are not in the table, so GetAction cannot reach them and they are added
	// here separately, after the rest.
	for (ToggleAction& action : saveAction)
	{
		TheInputMgr->AddAction(&action);
	}
}

LookAction::LookAction(Type type, int32 axis) : Action(type)
{
	lookAxis = axis;
}

// An axis reports alone, but the rate is set as a pair, so the other axis is read back and kept.
// With a stored pair of 0.5 and 0, a vertical value of -0.2 gives 0.5 and -0.2.
void LookAction::Update(float value)
{
	if (!TheGameApplication)
	{
		return;
	}

	float horizontal = TheGameApplication->GetHorizontalLookRate();
	float vertical = TheGameApplication->GetVerticalLookRate();
	if (lookAxis == kLookHorizontal)
	{
		horizontal = value;
	}
	else
	{
		vertical = value;
	}

	TheGameApplication->SetLookRate(horizontal, vertical);
}
