/*
 * Fires the game's input actions by hand and checks what reaches the rest of the game. Tests look
 * an action up by its four-letter type, call Begin, End, Move or Update, and read the outcome from
 * playerLink and chapterLink, whose fields also set camera mode, vehicle or chapter state
 * beforehand. Entries in playerLink.log are compared as whole lists, so order counts. Characters
 * and buses hang under the level's root node, so a level is loaded before either is added. One
 * test runs from the shipped key bindings through SDL key events to the action.
 */
#include "application/GameActions.h"
#include "application/GameProperties.h"
#include "GameLinkFixture.h"

#include "vehicles/VehicleController.h"
#include "world/Node.h"

#include "core/ResourceTypes.h"
#include "interface/PluginMgr.h"
#include "platform/PlatformWindow.h"
#include "support/ReportedErrors.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::ReportedErrors;

namespace
{
	using Log = std::vector<std::string>;

	class GameActionsTest : public KzTest::GameLinkFixture
	{
		protected:

			// A type that isn't registered is recorded as a failure but doesn't stop the test, and
			// null comes back. Many callers call straight through the result, so the type they
			// pass must be registered.
			static Action *Find(Type type)
			{
				Action *action = TheInputMgr->FindAction(type);
				EXPECT_NE(action, nullptr);
				return (action);
			}

			// A node of the level standing in for the walking character.
			Node *AddCharacter(void)
			{
				Node *node = new Node;
				world->GetRootNode()->AppendSubnode(node);
				playerLink.character = node;
				return (node);
			}

			// A bus whose lift control stands at the offset from the walking character, who stands at the level's
			// origin, its motor running or not.
			VehicleController *AddBus(const Vector3D& liftOffset, bool motorRunning)
			{
				Node *bus = new Node;
				Node *liftControl = new Node;
				liftControl->SetNodeName("liftControl");
				bus->AppendSubnode(liftControl);
				liftControl->SetNodePosition(Point3D(0.0F, 0.0F, 0.0F) + liftOffset);

				VehicleController *vehicle = new VehicleController('pbus');
				vehicle->SetVehicleFlags((motorRunning) ? VehicleController::kVehicleMotorRunning : 0);
				bus->SetController(vehicle);
				world->GetRootNode()->AppendSubnode(bus);
				world->GetRootNode()->Update();
				// A second call points the link at the new bus and leaves the earlier one in the
				// level.
				playerLink.vehicle = vehicle;
				return (vehicle);
			}
	};
}

TEST_F(GameActionsTest, EveryActionIsOfferedInTableOrder)
{
	const Type expected[] =
	{
		'frwd', 'bkwd', 'left', 'rght', 'jump', 'iact', 'iyes', 'inon', 'trun', 'camr',
		'motr', 'forw', 'back', 'accl', 'brak', 'stlf', 'strh', 'hand', 'wipr', 'knee', 'lift', 'lfex', 'lfre', 'lfup',
		'lfdn', 'lfeu', 'lfrd', 'tgdu', 'tgdd', 'horn',
		'togv', 'ofdr', 'cfdr', 'obdr', 'cbdr', 'lblk', 'rblk', 'warn', 'lamp', 'blnd', 'lcoc', 'idor', 'sigl', 'ckcm',
		'oucm', 'cscm', 'lmir', 'rmir', 'cent', 'mobl', 'rtan', 'acmo', 'time', 'tips', 'ansf', 'ansn', 'ansu', 'shot', 'save', 'load'
	};

	// The engine's own actions come first.
	GameActionSet *actions = application->GetActionSet();
	// The game's actions are told apart by address, not by type, so an engine action can't pass
	// for one of them by sharing its type.
	std::set<const Action *> game;
	for (int32 a = 0; a < GameActionSet::kActionCount; a++)
	{
		game.insert(actions->GetAction(a));
	}

	game.insert(actions->GetSaveAction(0));
	game.insert(actions->GetSaveAction(1));

	std::vector<Type> registered;
	for (const Action *action = TheInputMgr->actionList.First(); action; action = action->Next())
	{
		// The pad's look axes follow the table's actions.
		if ((action->GetActionType() == 'lokh') || (action->GetActionType() == 'lokv'))
		{
			continue;
		}

		if (game.count(action) != 0)
		{
			registered.push_back(action->GetActionType());
		}
		else
		{
			// Once one game action has been collected, no engine action may follow, which is how
			// the engine-first order is checked.
			EXPECT_TRUE(registered.empty()) << "an engine action after the game's";
		}
	}

	EXPECT_EQ(registered, std::vector<Type>(std::begin(expected), std::end(expected)));
}

// Quick save and quick load name the quick save, and only outside a multiplayer game.
TEST_F(GameActionsTest, QuickSaveAndLoadTakeTheQuickSaveOutsideMultiplayer)
{
	Find('save')->Begin();
	Find('load')->Begin();
	EXPECT_EQ(playerLink.log, (Log{"save QuickSave", "restore QuickSave"}));

	playerLink.log.clear();
	TheMessageMgr->SetMultiplayer(true);
	Find('save')->Begin();
	Find('load')->Begin();
	TheMessageMgr->SetMultiplayer(false);
	EXPECT_TRUE(playerLink.log.empty());
}

// The even values carry one bit each (1, 8, 2 and 4 for 0, 2, 4 and 6), and an odd value joins its
// two neighbours: 1 gives 1 | 8 = 9, 3 gives 8 | 2 = 10, and 7 wraps round to 4 | 1 = 5. Values
// outside 0 to 7 give no bits.
TEST_F(GameActionsTest, PadDirectionsGiveTheirDirectionBits)
{
	const uint32 bits[] = {1, 9, 8, 10, 2, 6, 4, 5};
	for (int32 value = 0; value < 8; value++)
	{
		EXPECT_EQ(WalkAction::GetPadDirectionBits(value), bits[value]) << value;
	}

	EXPECT_EQ(WalkAction::GetPadDirectionBits(-1), 0U);
	EXPECT_EQ(WalkAction::GetPadDirectionBits(8), 0U);
}

TEST_F(GameActionsTest, WalkingSendsMovementAndTheSpectatorFliesWithoutACharacter)
{
	GameWorld *level = LoadLevel();
	SpectatorCamera *spectator = level->GetSpectatorCamera();
	spectator->SetMovementFlags(0);

	Find('frwd')->Begin();
	Find('left')->Begin();
	EXPECT_EQ(spectator->GetMovementFlags(), 5U);
	Find('frwd')->End();
	EXPECT_EQ(spectator->GetMovementFlags(), 4U);
	// Move replaces the flags, where Begin adds a bit and End removes one: pad value 3 stands for
	// 10, and the held 4 is gone instead of making 14.
	Find('frwd')->Move(3);
	EXPECT_EQ(spectator->GetMovementFlags(), 10U);
	EXPECT_TRUE(playerLink.log.empty());

	AddCharacter();
	Find('frwd')->Begin();
	Find('left')->Begin();
	Find('left')->End();
	Find('frwd')->Move(3);
	// The entries start with 23 for a begin, 24 for an end and 25 for a pad move, followed by the
	// direction bits. The spectator keeps its earlier 10.
	EXPECT_EQ(playerLink.log, (Log{"23 1 0", "23 4 0", "24 4 0", "25 10 0"}));
	EXPECT_EQ(spectator->GetMovementFlags(), 10U);
}

TEST_F(GameActionsTest, VehicleControlsCountByCameraMode)
{
	// The last two fields are the command numbers expected for a press and for an analog value, 0
	// where the control doesn't count in that mode. 'accl' has 5 for both in the cockpit, while
	// 'motr' has a number for the press alone.
	struct Case { Type type; int32 mode; int32 begin; int32 analog; };
	const Case cases[] =
	{
		{'accl', kCameraModeWalking, 0, 0}, {'lfex', kCameraModeWalking, 12, 0}, {'lfrd', kCameraModeWalking, 17, 0},
		{'horn', kCameraModeWalking, 0, 0}, {'horn', kCameraModeCockpit, 20, 0}, {'lfup', kCameraModeChase, 0, 0},
		{'accl', kCameraModeCockpit, 5, 5}, {'strh', kCameraModeChassis, 8, 8}, {'motr', kCameraModeCockpit, 1, 0},
		{'tgdd', kCameraModeMirror, 19, 0}
	};

	for (const Case& c : cases)
	{
		EXPECT_EQ(VehicleControlAction::GetBeginCommand(c.type, c.mode), c.begin) << c.mode;
		EXPECT_EQ(VehicleControlAction::GetAnalogCommand(c.type, c.mode), c.analog) << c.mode;
	}

	LoadLevel();
	Find('accl')->Begin();
	EXPECT_TRUE(playerLink.log.empty()) << "no vehicle";

	AddBus(Vector3D(10.0F, 0.0F, 0.0F), true);
	Find('accl')->Begin();
	Find('accl')->End();
	Find('lfup')->Begin();
	playerLink.cameraMode = kCameraModeCockpit;
	Find('accl')->Update(0.5F);
	Find('horn')->Begin();
	Find('horn')->End();
	// On foot, pressing 'accl' still sends 38, but with command 0, and its release sends nothing;
	// 'lfup' sends command 14. In the cockpit the analog 0.5 goes out as 50, and releasing the
	// horn sends 39.
	EXPECT_EQ(playerLink.log, (Log{"38 0 0", "38 14 0", "40 5 50", "38 20 0", "39 0 0"}));
}

TEST_F(GameActionsTest, RearDoorOpensFromBesideTheLiftOnlyWithTheMotorRunning)
{
	LoadLevel();
	AddCharacter();
	chapterLink.running = true;

	// The lift control is 1.9 away in x and 5 in z; the door opens below, so the z difference
	// doesn't count.
	AddBus(Vector3D(1.9F, 0.0F, 5.0F), false);
	Find('obdr')->Begin();
	EXPECT_TRUE(playerLink.log.empty()) << "motor off";

	playerLink.vehicle->SetVehicleFlags(VehicleController::kVehicleMotorRunning);
	Find('obdr')->Begin();
	Find('ofdr')->Begin();
	EXPECT_EQ(playerLink.log, (Log{"41 1 0"})) << "walking, only the rear door";
	EXPECT_EQ(chapterLink.rearDoorFlag, 1);

	// Each axis is under the 1.9 accepted before, but together they make about 2.12, so the limit
	// applies to the distance in the plane and not to each axis.
	AddBus(Vector3D(1.5F, 1.5F, 0.0F), true);
	playerLink.log.clear();
	Find('cbdr')->Begin();
	EXPECT_TRUE(playerLink.log.empty()) << "too far";

	playerLink.cameraMode = kCameraModeCockpit;
	Find('cbdr')->Begin();
	Find('cfdr')->Begin();
	// After 41 comes 1 for the rear door or 0 for the front, then 1 for closing or 0 for opening.
	// From the cockpit the distance that stopped 'cbdr' on foot no longer matters.
	EXPECT_EQ(playerLink.log, (Log{"41 1 1", "41 0 1"}));
	EXPECT_EQ(chapterLink.rearDoorFlag, 0);
}

TEST_F(GameActionsTest, MirrorIsShownWhileItsKeyIsHeld)
{
	Find('rmir')->Begin();
	EXPECT_EQ(playerLink.log, Log{}) << "walking";

	playerLink.cameraMode = kCameraModeChase;
	Find('rmir')->Begin();
	EXPECT_EQ(playerLink.cameraMode, kCameraModeMirror);
	// Pressing the left mirror while the right one shows leaves no entry, and releasing 'rmir'
	// afterwards still brings back the chase camera that was set before its press.
	Find('lmir')->Begin();
	Find('rmir')->End();
	EXPECT_EQ(playerLink.cameraMode, kCameraModeChase);
	Find('rmir')->End();
	EXPECT_EQ(playerLink.log, (Log{"mirror right", "mirror right"}));
}

TEST_F(GameActionsTest, TogglesSendTheirRequestsOutsideWalking)
{
	const Type requests[] = {'lblk', 'rblk', 'warn', 'lamp', 'blnd', 'lcoc', 'idor', 'sigl', 'rtan', 'acmo', 'ckcm', 'oucm', 'cscm'};
	for (Type type : requests)
	{
		Find(type)->Begin();
	}

	EXPECT_TRUE(playerLink.log.empty());

	// The phone and the greetings work on foot too.
	const Type anywhere[] = {'mobl', 'ansf', 'ansn', 'ansu'};
	for (Type type : anywhere)
	{
		Find(type)->Begin();
	}

	EXPECT_EQ(playerLink.log, (Log{"52 0 0", "55 0 0", "56 0 0", "57 0 0"}));
	playerLink.log.clear();

	playerLink.cameraMode = kCameraModeChase;
	for (Type type : requests)
	{
		Find(type)->Begin();
	}

	Find('tips')->Begin();
	Find('time')->Begin();
	// The first ten types give 43 to 50, 53 and 54 in the order pressed, and 'ckcm', 'oucm' and
	// 'cscm' ask for modes 1, 2 and 3. 'time' leaves no entry after the tip.
	EXPECT_EQ(playerLink.log, (Log{"43 0 0", "44 0 0", "45 0 0", "46 0 0", "47 0 0", "48 0 0", "49 0 0", "50 0 0", "53 0 0", "54 0 0", "mode 1", "mode 2", "mode 3", "tip"}));

	// Running needs a character; letting go stops it.
	Find('trun')->Begin();
	EXPECT_FALSE(playerLink.running);
	LoadLevel();
	AddCharacter();
	Find('trun')->Begin();
	EXPECT_TRUE(playerLink.running);
	Find('trun')->End();
	EXPECT_FALSE(playerLink.running);
}

TEST_F(GameActionsTest, InteractingNamesTheActivatorAndTellsTheChapter)
{
	LoadLevel();
	Find('iact')->Begin();
	EXPECT_TRUE(playerLink.log.empty()) << "no character";

	Node *character = AddCharacter();
	Node *sign = new Node;
	CaptionProperty *caption = new CaptionProperty;
	sign->AddProperty(caption);
	world->GetRootNode()->AppendSubnode(sign);

	chapterLink.running = true;
	Find('iact')->Begin();
	EXPECT_EQ(chapterLink.interactionCount, 1);
	EXPECT_TRUE(playerLink.log.empty()) << "engaged with nothing";

	// The release sends 27 but isn't counted, so two presses with a character leave the chapter's
	// count at 2.
	playerLink.interactionNode = sign;
	Find('iact')->Begin();
	Find('iact')->End();
	EXPECT_EQ(playerLink.log, (Log{"26 0 0", "27 0 0"}));
	EXPECT_EQ(caption->GetActivatorNode(), character);
	EXPECT_EQ(chapterLink.interactionCount, 2);
}

// The chapter receives 1 for 'iyes' and 2 for 'inon'; 0 means that no answer has arrived, as when
// the chapter isn't waiting for one.
TEST_F(GameActionsTest, AnswersReachOnlyAChapterThatAsks)
{
	chapterLink.running = true;
	Find('iyes')->Begin();
	EXPECT_EQ(chapterLink.answer, 0);

	chapterLink.waitsForAnswer = true;
	Find('inon')->Begin();
	EXPECT_EQ(chapterLink.answer, 2);
	Find('iyes')->Begin();
	EXPECT_EQ(chapterLink.answer, 1);
}

// The number is padded to at least four digits and isn't cut: 999 becomes 0999, while 10000 keeps
// its five digits.
TEST_F(GameActionsTest, ScreenshotsAreNumberedFromOne)
{
	struct Case { int32 number; const char *name; };
	const Case cases[] =
	{
		{1, "Screenshots/screenshot0001.tga"}, {999, "Screenshots/screenshot0999.tga"},
		{1000, "Screenshots/screenshot1000.tga"}, {10000, "Screenshots/screenshot10000.tga"}
	};

	for (const Case& c : cases)
	{
		EXPECT_STREQ(ScreenshotAction::GetScreenshotName(c.number), c.name);
	}

	// Without a display nothing is written, and the number is used up all the same.
	int32 count = ScreenshotAction::GetScreenshotCount();
	Find('shot')->Begin();
	EXPECT_EQ(ScreenshotAction::GetScreenshotCount(), count + 1);
	EXPECT_FALSE(std::filesystem::exists("Screenshots"));
}

namespace
{
	struct ShippedBinding
	{
		std::string		control;
		Type			action;
	};

	// Every bind line of the shipped "input" script as the pack holds it; a bind line of another form fails.
	std::vector<ShippedBinding> ReadShippedBindings(void)
	{
		std::vector<ShippedBinding> bindings;
		ConfigResource *script = ConfigResource::Get("input", 0, TheResourceMgr->GetDefaultCatalog());
		EXPECT_NE(script, nullptr);
		if (!script)
		{
			return (bindings);
		}

		// The stream keeps its own copy of the text, so the resource can be released before the
		// lines are read.
		std::istringstream lines(script->GetText());
		script->Release();

		// Lines after "$device = ..." bind another device's controls (a pad, absent here) until "undef $device".
		const std::regex bindLine("^bind \"([^\"]+)\" %([a-z]{4});\\s*$");
		bool otherDevice = false;
		std::string line;
		while (std::getline(lines, line))
		{
			std::smatch match;
			if (line.compare(0, 7, "$device") == 0)
			{
				// A device line that doesn't name the keyboard starts a section to skip; one that
				// does name it ends such a section.
				otherDevice = (line.find("\"Keyboard\"") == std::string::npos);
			}
			else if (line.compare(0, 13, "undef $device") == 0)
			{
				otherDevice = false;
			}
			else if (std::regex_match(line, match, bindLine))
			{
				if (!otherDevice)
				{
					bindings.push_back({match[1].str(), Text::StringToType(match[2].str().c_str())});
				}
			}
			else
			{
				EXPECT_NE(line.compare(0, 4, "bind"), 0) << line;
			}
		}

		return (bindings);
	}

	void PushKey(SDL_Scancode scancode, bool down)
	{
		SDL_Event event = {};
		event.type = (down) ? SDL_KEYDOWN : SDL_KEYUP;
		event.key.state = (down) ? SDL_PRESSED : SDL_RELEASED;
		event.key.keysym.scancode = scancode;
		event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
		SDL_PushEvent(&event);
	}

	// The window's events, which fill the keyboard's ring, then the input manager's read of it.
	void InputFrame(void)
	{
		Platform::WindowEvent event;
		// The body is empty because polling is the work: it runs until no event is left, so the
		// read below sees each pushed key.
		while (Platform::PollWindowEvent(&event))
		{
		}

		TheInputMgr->InputTask();
	}
}

TEST_F(GameActionsTest, EveryShippedBindingReachesItsActionFromItsKey)
{
	// The "bind" command comes with the plug-in manager, as at the program's start.
	ASSERT_EQ(Manager<PluginMgr>::New(), kEngineOkay);
	ReportedErrors errors;

	ASSERT_TRUE(TheEngine->ExecuteFile("input"));
	EXPECT_EQ(errors.lines, std::vector<std::string>());

	std::vector<ShippedBinding> bindings = ReadShippedBindings();
	// Guards the loop below, which would pass without checking anything if no line of the script
	// matched the pattern.
	ASSERT_GE(bindings.size(), 50U);
	InputDevice *keyboard = TheInputMgr->FindDevice('KYBD');
	ASSERT_NE(keyboard, nullptr);
	TheInputMgr->SetInputMode(kInputKeyboardActive);
	for (const ShippedBinding& binding : bindings)
	{
		const char *name = binding.control.c_str();
		Action *action = TheInputMgr->FindAction(binding.action);
		ASSERT_NE(action, nullptr) << name;
		const InputControl *control = keyboard->FindControl(name);
		ASSERT_NE(control, nullptr) << name;
		EXPECT_EQ(control->GetControlAction(), action) << name;

		// The key held down holds the action, and letting go lets it go.
		SDL_Scancode scancode = SDL_GetScancodeFromName(name);
		ASSERT_NE(scancode, SDL_SCANCODE_UNKNOWN) << name;
		PushKey(scancode, true);
		InputFrame();
		// Each key is released before the next one is pressed, so the count is 1 even when several
		// keys share an action.
		EXPECT_EQ(action->GetPressCount(), 1) << name;
		PushKey(scancode, false);
		InputFrame();
		EXPECT_EQ(action->GetPressCount(), 0) << name;
	}

	// A name the keyboard lacks binds nothing and is reported.
	TheEngine->ExecuteText("bind \"Page Up\" %back");
	EXPECT_EQ(errors.lines, std::vector<std::string>({"No such control: Page Up"}));
	// The failed line must leave the existing binding alone: the control is called "PageUp"
	// without a space, and it still leads to 'forw', not 'back'.
	EXPECT_EQ(keyboard->FindControl("PageUp")->GetControlAction(), TheInputMgr->FindAction('forw'));

	TheInputMgr->SetInputMode(kInputInactive);
	Manager<PluginMgr>::Delete();
}

// The right stick's axes become the application's look input, each axis on its own, and the menu clears them.
TEST_F(GameActionsTest, LookAxesSetTheLookInput)
{
	Action *horizontal = Find('lokh');
	Action *vertical = Find('lokv');
	ASSERT_NE(horizontal, nullptr);
	ASSERT_NE(vertical, nullptr);

	horizontal->Update(0.75F);
	EXPECT_FLOAT_EQ(application->GetHorizontalLookRate(), 0.75F);
	EXPECT_FLOAT_EQ(application->GetVerticalLookRate(), 0.0F);
	vertical->Update(-1.0F);
	EXPECT_FLOAT_EQ(application->GetHorizontalLookRate(), 0.75F);
	EXPECT_FLOAT_EQ(application->GetVerticalLookRate(), -1.0F);

	application->ResetLookInput();
	EXPECT_FLOAT_EQ(application->GetHorizontalLookRate(), 0.0F);
	EXPECT_FLOAT_EQ(application->GetVerticalLookRate(), 0.0F);
}
