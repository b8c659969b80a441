/*
 * Plays the settings dialogs through mouse clicks and key presses, then checks that what they
 * saved is in force after the program is started again. The tests that restart share one path:
 * open the main menu, change something in a dialog, wait for OK to take effect, call
 * RestartProgram, and look up variables, devices and windows anew. The lever test skips the
 * dialogs and loads the city from the main menu to try the keys in the bus. The dialogs are
 * reached through global window pointers that are null while a dialog is closed, so each wait
 * tests such a pointer before it is used.
 */
#include "GamePlay.h"

#include "story/KeyBindingWindow.h"
#include "story/NewGameWindow.h"
#include "story/SettingsWindows.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "devices/SoundMgr.h"
#include "interface/EditableText.h"
#include "interface/Menus.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "vehicles/DrivenVehicle.h"
#include "vehicles/PlayerCharacter.h"
#include "world/WorldMgr.h"

#include <cmath>
#include <fstream>
#include <string>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// Sets no command line of its own, so these tests begin at the main menu rather than in a
	// loaded world.
	class PlaySettingsTest : public GamePlayFixture
	{
		protected:

			// A failed ASSERT leaves only this helper, not the test that called it; callers
			// therefore wrap the call in ASSERT_NO_FATAL_FAILURE to stop there too.
			void OpenMainMenu(void)
			{
				ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << "the main menu opens\n" << InterfaceTexts();
			}

			// Text shown to wait for, then clicked.
			void ClickWhenShown(const char *text, float seconds = 5.0F)
			{
				ASSERT_TRUE(RunUntil([text] { return (FindText(text) != nullptr); }, seconds)) << "no shown text \"" << text << "\"\n" << InterfaceTexts();
				ClickText(text);
			}

			// Null when there is no keyboard or it has no control of that name. Callers that use
			// the result directly rely on the name being right.
			static InputControl *KeyboardControl(const char *name)
			{
				InputDevice *keyboard = TheInputMgr->FindDevice('KYBD');
				return ((keyboard) ? keyboard->FindControl(name) : nullptr);
			}

			// Walks the rows of the open controls dialog, so the window must exist. Null means
			// that no row carries the action.
			static const BindingRow *BindingRowOf(Type action)
			{
				for (const BindingRow *row = TheControlSettingsWindow->GetRowList()->First(); row; row = row->Next())
				{
					if (row->action->GetActionType() == action)
					{
						return (row);
					}
				}

				return (nullptr);
			}
	};
}

// Checks the saved settings at two levels: the stored variable or binding, and the sound group or
// dialog that takes its value from it.
TEST_F(PlaySettingsTest, AVolumeAndAKeyBindingSurviveARestart)
{
	ASSERT_NO_FATAL_FAILURE(OpenMainMenu());
	ASSERT_NO_FATAL_FAILURE(ClickWhenShown("Options"));

	// The music slider's track clicked at three tenths of its length.
	ASSERT_NO_FATAL_FAILURE(ClickWhenShown("Sound"));
	ASSERT_TRUE(RunUntil([] { return (TheSoundSettingsWindow != nullptr); }, 2.0F));
	const SliderElement *music = TheSoundSettingsWindow->GetVolumeSlider(2);
	ASSERT_EQ(music->GetValue(), 80);
	// The slider's track is taken to begin and end 4 units inside the element. For a width of 208
	// the click falls at 4 + 200 * 0.3 = 64, three tenths along the track, which gives the value
	// 30.
	Click(music, 4.0F + (music->GetElementWidth() - 8.0F) * 0.3F, 2.0F);
	ASSERT_EQ(music->GetValue(), 30);
	ClickText("OK");
	// The window pointer turns null once the dialog has closed. Only then is the menu beneath
	// clicked again, and the slider pointer is not used after this.
	ASSERT_TRUE(RunUntil([] { return (TheSoundSettingsWindow == nullptr); }, 2.0F));

	// Jumping moves from Space to G: the field clicked waits for a key, and the key pressed is shown.
	ASSERT_NO_FATAL_FAILURE(ClickWhenShown("Controls"));
	ASSERT_TRUE(RunUntil([] { return (TheControlSettingsWindow != nullptr); }, 2.0F));
	const BindingRow *jump = BindingRowOf('jump');
	ASSERT_NE(jump, nullptr);
	ASSERT_STREQ(jump->firstBinding->GetText(), "Space");
	Click(jump->firstBinding, 0.0F, 6.0F);
	// Tested before the key is sent, so a click that missed the field fails here and not later as
	// a wrong key name.
	ASSERT_TRUE(TheControlSettingsWindow->GetCaptureActive());
	Key(SDLK_g);
	ASSERT_TRUE(RunUntil([jump] { return (std::string(jump->firstBinding->GetText()) == "G"); }, 1.0F)) << jump->firstBinding->GetText();
	ClickText("OK");
	ASSERT_TRUE(RunUntil([] { return (TheControlSettingsWindow == nullptr); }, 2.0F));
	EXPECT_EQ(log.Errors(), "");

	RestartProgram();
	ASSERT_NO_FATAL_FAILURE(OpenMainMenu());
	const Variable *volume = TheEngine->GetVariable("volumeMusic");
	ASSERT_NE(volume, nullptr);
	EXPECT_STREQ(volume->GetValue(), "30");
	// The variable holds a percentage and the sound group a fraction: 30 becomes 0.3. This shows
	// that the saved value is applied at the start, not merely stored.
	EXPECT_FLOAT_EQ(TheGameApplication->GetSoundGroup('musi')->GetVolume(), 0.3F);

	const Action *jumpAction = TheInputMgr->FindAction('jump');
	ASSERT_NE(jumpAction, nullptr);
	EXPECT_EQ(KeyboardControl("G")->GetControlAction(), jumpAction);
	// The action has moved, not been doubled: the old key must be left with no action at all.
	EXPECT_EQ(KeyboardControl("Space")->GetControlAction(), nullptr);
	EXPECT_EQ(KeyboardControl("PageUp")->GetControlAction(), TheInputMgr->FindAction('forw')) << "the other bindings are kept";

	// The dialog shows what was saved.
	ClickText("Options");
	ASSERT_NO_FATAL_FAILURE(ClickWhenShown("Sound"));
	ASSERT_TRUE(RunUntil([] { return (TheSoundSettingsWindow != nullptr); }, 2.0F));
	EXPECT_EQ(TheSoundSettingsWindow->GetVolumeSlider(2)->GetValue(), 30);
	EXPECT_EQ(log.Errors(), "");
}

TEST_F(PlaySettingsTest, TheNewGameStartTimeAndWeatherSurviveARestart)
{
	ASSERT_NO_FATAL_FAILURE(OpenMainMenu());
	ASSERT_NO_FATAL_FAILURE(ClickWhenShown("New Game"));
	ASSERT_TRUE(RunUntil([] { return (TheNewGameWindow != nullptr); }, 2.0F));
	NewGameWindow *dialog = TheNewGameWindow;
	ASSERT_STREQ(dialog->GetHourField()->GetText(), "07");
	ASSERT_EQ(dialog->GetWeatherPopup()->GetSelection(), 0);

	// Two hours later, and fog picked from the weather menu held open by the button.
	Click(dialog->GetHourUpButton());
	Click(dialog->GetHourUpButton());
	EXPECT_STREQ(dialog->GetHourField()->GetText(), "09");
	const PopupMenuElement *weather = dialog->GetWeatherPopup();
	Point3D popup = weather->GetWorldTransform() * Point3D(weather->GetElementWidth() * 0.5F, weather->GetElementHeight() * 0.5F, 0.0F);
	MouseMove((int) popup.x, (int) popup.y);
	// The button stays down for half a second so that the menu is open before the pointer moves.
	// Letting go 36 pixels below the press must land on the entry with index 2, so the distance
	// depends on the height of the menu's entries.
	MouseButton((int) popup.x, (int) popup.y, true);
	Wait(0.5F);
	MouseMove((int) popup.x, (int) popup.y + 36);
	MouseButton((int) popup.x, (int) popup.y + 36, false);
	ASSERT_EQ(weather->GetSelection(), 2);

	ClickText("OK");
	// The next window's text shows that OK has been acted on before the program is restarted.
	ASSERT_TRUE(RunUntil([] { return (FindText("Before You Start") != nullptr); }, 5.0F));

	RestartProgram();
	ASSERT_NO_FATAL_FAILURE(OpenMainMenu());
	// The variable holds the plain number, while the dialog's field pads it to two digits: "9"
	// here, "09" there.
	EXPECT_STREQ(TheEngine->GetVariable("startHour")->GetValue(), "9");
	EXPECT_STREQ(TheEngine->GetVariable("weatherMode")->GetValue(), "2");
	ClickText("New Game");
	ASSERT_TRUE(RunUntil([] { return (TheNewGameWindow != nullptr); }, 2.0F));
	EXPECT_STREQ(TheNewGameWindow->GetHourField()->GetText(), "09");
	// The minutes were never touched; they must come back as 30 beside the changed hour.
	EXPECT_STREQ(TheNewGameWindow->GetMinuteField()->GetText(), "30");
	EXPECT_EQ(TheNewGameWindow->GetWeatherPopup()->GetSelection(), 2);
	EXPECT_EQ(log.Errors(), "");
}

TEST_F(PlaySettingsTest, PageUpAndPageDownMoveTheDriveLeverInTheBus)
{
	ASSERT_NO_FATAL_FAILURE(OpenMainMenu());

	// A free tour is started by the engine's command, as typed at the console; it begins beside the bus.
	TheEngine->ExecuteCommand("load world/m42World");
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 10.0F)) << log.Errors();

	// The driver walks to the bus's door, turned by the mouse and walking by W, and gets in with F once the
	// bus stands still.
	ASSERT_NO_FATAL_FAILURE(GetIn());
	const DrivenVehicleController *bus = static_cast<const DrivenVehicleController *>(Bus());
	ASSERT_EQ(bus->GetLeverPosition(), DrivenVehicleController::kLeverNeutral);

	// The lever's order is reverse, neutral, drive. From neutral one PageUp reaches reverse; two
	// PageDown presses then go through neutral to drive, so a lost press would leave the lever in
	// neutral.
	Key(SDLK_PAGEUP);
	EXPECT_TRUE(RunUntil([bus] { return (bus->GetLeverPosition() == DrivenVehicleController::kLeverReverse); }, 1.0F)) << bus->GetLeverPosition();
	Key(SDLK_PAGEDOWN);
	Key(SDLK_PAGEDOWN);
	EXPECT_TRUE(RunUntil([bus] { return (bus->GetLeverPosition() == DrivenVehicleController::kLeverDrive); }, 1.0F)) << bus->GetLeverPosition();
	EXPECT_EQ(log.Errors(), "");
}

// The controls dialog saved on a machine without a pad keeps the shipped pad bindings in the written script, and
// a later start with a pad attached looks around with its right stick.
TEST_F(PlaySettingsTest, SavingTheControlsWithoutAPadKeepsThePadsBindings)
{
	ASSERT_EQ(TheInputMgr->FindDevice("Xbox 360 Controller"), nullptr) << "no pad at the first start";
	ASSERT_NO_FATAL_FAILURE(OpenMainMenu());
	ASSERT_NO_FATAL_FAILURE(ClickWhenShown("Options"));
	ASSERT_NO_FATAL_FAILURE(ClickWhenShown("Controls"));
	ASSERT_TRUE(RunUntil([] { return (TheControlSettingsWindow != nullptr); }, 2.0F));
	ClickText("OK");
	ASSERT_TRUE(RunUntil([] { return (TheControlSettingsWindow == nullptr); }, 2.0F));

	std::ifstream file(workFolder + "/Data/input.cfg");
	// A file that could not be opened gives an empty script, which the search for the device line
	// then reports.
	std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	size_t pad = script.find("$device = \"Xbox 360 Controller\";");
	ASSERT_NE(pad, std::string::npos) << script;
	// The search starts at the pad's device line, so the same binding written earlier, under
	// another device, would not count.
	EXPECT_NE(script.find("bind \"Right Thumb X Axis\" %lokh;", pad), std::string::npos) << script;
	EXPECT_NE(script.find("bind \"Right Thumb Y Axis\" %lokv;", pad), std::string::npos) << script;
	EXPECT_NE(script.find("bind \"W\" %frwd;"), std::string::npos) << "the keys are written too\n" << script;
	EXPECT_EQ(log.Errors(), "");

	// The next start has a pad: its right stick turns the walking figure in the tutorial.
	ASSERT_NO_FATAL_FAILURE(AttachPad());
	RestartProgram();
	ASSERT_NE(TheInputMgr->FindDevice("Xbox 360 Controller"), nullptr);
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	ASSERT_TRUE(RunUntil([] { return (Figure() != nullptr); }, 20.0F)) << "the tutorial begins on foot";
	Wait(1.0F);
	float before = Figure()->GetAzimuth();
	ASSERT_NO_FATAL_FAILURE(PadAxis(SDL_CONTROLLER_AXIS_RIGHTX, 24000));
	Frame(5);
	ASSERT_NO_FATAL_FAILURE(PadAxis(SDL_CONTROLLER_AXIS_RIGHTX, 0));
	Frame(3);
	// The remainder brings the difference into the range from -pi to pi, so passing the azimuth's
	// wrap does not spoil the sign: from 0.1 to 6.2 counts as about -0.18, a small turn to the
	// right, and not as 6.1.
	EXPECT_LT(std::remainder(Figure()->GetAzimuth() - before, 2.0F * K::pi), -0.05F) << "right on the stick turns right";
	EXPECT_EQ(log.Errors(), "");
}
