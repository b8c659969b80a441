/*
 * Runs the graphics, sound, game and control settings dialogs through their real windows and
 * checks what they leave in the engine. Each test first sets variables or manager state, because a
 * dialog fills its elements from them when it opens. It then works the elements as a player would
 * and closes the dialog by OK, Cancel or a key. The results are read back from the engine
 * variables, the graphics, sound and input managers, and the saved scripts under Data. The key
 * binding tests also replace the game's actions with a table of their own, so row numbers, keys
 * and actions share one index.
 */
#include "MenuFixture.h"

#include "story/KeyBindingWindow.h"
#include "story/SettingsWindows.h"

#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"

#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::MenuFixture;

namespace
{
	// An action with nothing of its own but a type. The type is what a saved binding names: the
	// action 'tb01' appears in the script as %tb01.
	class TableAction : public Action
	{
		public:

			explicit TableAction(Type type) : Action(type)
			{
			}
	};

	// Holds the helpers for the dialog tests; the application and the simulated input come from
	// MenuFixture.
	class SettingsTest : public MenuFixture
	{
		protected:

			static float Number(const TextElement *text)
			{
				return (Text::StringToFloat(Text(text)));
			}

			// The value is set before the trigger, so the dialog's handler already reads the new
			// one. Number texts, volumes and brightness follow a slider through that trigger.
			static void MoveSlider(SliderElement *slider, int32 value)
			{
				slider->SetValue(value);
				slider->TriggerElement();
			}
	};

	// Twelve rebindable actions on the keys A to L, after the engine's own actions, which are not listed.
	class KeyBindingTest : public SettingsTest
	{
		protected:

			// Twelve rows against nine visible ones give the scroll range of 3 that the table test
			// expects. Another count changes the row positions, the hidden rows and the key moves
			// checked there.
			static constexpr int kActionCount = 12;

			// Owns the actions; the input manager and the keys hold only plain pointers to them.
			// Entries 0 to 11 match the rows and the keys A to L, and the permanent action comes
			// last, at back(). Growing the vector moves the unique_ptrs but not the actions, so
			// those plain pointers stay valid.
			std::vector<std::unique_ptr<TableAction>>	actions;
			InputDevice									*keyboard = nullptr;

			void SetUp(void) override
			{
				// A fatal failure in the base SetUp would otherwise only return from that
				// function, and the lines below would go on to use an input manager that may not
				// exist.
				ASSERT_NO_FATAL_FAILURE(SettingsTest::SetUp());
				keyboard = TheInputMgr->FindDevice(Type('KYBD'));
				ASSERT_NE(keyboard, nullptr);

				// The table's actions stand in for the game's own, which leave the list while the test runs.
				for (Action *action = TheInputMgr->actionList.First(); action;)
				{
					// The successor is read first, since Remove() takes the action out of the list
					// and its link can no longer be followed.
					Action *next = action->Next();
					// Permanent actions stay in the list, so the engine's own keys, such as
					// Escape, remain bound and can be tested as protected ones.
					if (!(action->GetActionFlags() & kActionPermanent))
					{
						TheInputMgr->actionList.Remove(action);
					}

					action = next;
				}
				for (int a = 0; a < kActionCount; a++)
				{
					// The index is added to the last character of the code: 1 gives 'tb01' and 9
					// gives 'tb09', but 10 and 11 give 'tb0:' and 'tb0;', the characters after '9'
					// in ASCII. A test that searches the script for a name is simplest with the
					// first ten.
					actions.push_back(std::make_unique<TableAction>(Type('tb00') + (Type) a));
					TheInputMgr->AddAction(actions.back().get());
					Key(a)->SetControlAction(actions.back().get());
				}

				// A permanent action of the game, kept through OK and never listed.
				actions.push_back(std::make_unique<TableAction>(Type('perm')));
				actions.back()->SetActionFlags(kActionPermanent);
				TheInputMgr->AddAction(actions.back().get());
				keyboard->FindControl("M")->SetControlAction(actions.back().get());
			}

			void TearDown(void) override
			{
				// The application goes first, while the actions that the input list and the keys
				// point to still exist. The pointer is then cleared so that the base TearDown does
				// not meet a deleted application.
				delete application;
				application = nullptr;
				actions.clear();
				SettingsTest::TearDown();
			}

			// Builds a one-letter control name from the index: 0 gives "A" and 11 gives "L". Index
			// 12 would be "M", which carries the permanent action.
			InputControl *Key(int index) const
			{
				char name[2] = {char('A' + index), 0};
				return (keyboard->FindControl(name));
			}

			// Walks the row list of the open dialog, so the window must exist. An index past the
			// last row gives null.
			static BindingRow *Row(int index)
			{
				BindingRow *row = TheControlSettingsWindow->GetRowList()->First();
				for (int a = 0; (row) && (a < index); a++)
				{
					row = row->Next();
				}

				return (row);
			}

			// Hands a control to the registered callback with its cookie, as if the device had
			// reported it fully pressed. The callback is set only while the dialog listens, so the
			// dialog must be open.
			static void Report(InputControl *control)
			{
				(*TheInputMgr->controlProc)(control, 1.0F, TheInputMgr->controlCookie);
			}

			// The cast is unchecked: it holds only while the focus is on a binding field, not on a
			// slider or button.
			static KeyBindingElement *Focus(void)
			{
				return (static_cast<KeyBindingElement *>(TheControlSettingsWindow->GetFocusElement()));
			}
	};
}

// Brightness is applied while the slider moves, so Cancel has to restore the value that was stored
// when the dialog opened.
TEST_F(SettingsTest, TheGraphicsDialogShowsTheBrightnessAtOnceAndCancelPutsItBack)
{
	// The application's start may have saved its clamped settings; the dialog alone must save nothing.
	std::filesystem::remove("Data/variables.cfg");
	TheGraphicsMgr->SetPostBrightness(1.2F);
	GraphicsSettingsWindow::Open();
	GraphicsSettingsWindow *dialog = TheGraphicsSettingsWindow;
	ASSERT_NE(dialog, nullptr);
	// A slider step is 0.02 above a brightness of 1.0: (1.2 - 1.0) / 0.02 = 10. The other way,
	// step 40 gives 1.0 + 40 * 0.02 = 1.8.
	EXPECT_EQ(dialog->GetBrightnessSlider()->GetValue(), 10);
	EXPECT_EQ(dialog->GetSavedBrightness(), 1.2F);
	EXPECT_EQ(dialog->GetFocusElement(), dialog->GetResolutionList());

	MoveSlider(dialog->GetBrightnessSlider(), 40);
	EXPECT_FLOAT_EQ(TheGraphicsMgr->GetPostBrightness(), 1.8F);

	Frame();
	KeyDown(kKeyCodeEscape);
	EXPECT_EQ(TheGraphicsSettingsWindow, nullptr);
	EXPECT_FLOAT_EQ(TheGraphicsMgr->GetPostBrightness(), 1.2F);
	EXPECT_FALSE(std::filesystem::exists("Data/variables.cfg")) << "Cancel saves nothing";
}

// Follows each value from its variable to the slider and back. The slider units are coarser than
// the variables, so a value can change by passing through the dialog.
TEST_F(SettingsTest, TheGraphicsDialogReadsAndWritesItsVariables)
{
	TheEngine->InitVariable("maxLightingDistance", "0")->SetValue("347");
	TheEngine->InitVariable("maxShadowDistance", "0")->SetValue("120");
	TheEngine->GetVariable("textureAnisotropy")->SetValue("4");
	GraphicsSettingsWindow::Open();
	GraphicsSettingsWindow *dialog = TheGraphicsSettingsWindow;
	ASSERT_NE(dialog, nullptr);

	// Distances are shown in steps of 5: 347 / 5 is 69.4 and shows as 69, and 120 / 5 is 24.
	EXPECT_EQ(dialog->GetLightingSlider()->GetValue(), 69);
	EXPECT_STREQ(Text(dialog->GetLightingNumber()), "69");
	EXPECT_EQ(dialog->GetShadowSlider()->GetValue(), 24);
	// The anisotropy slider counts from 0, so its value is one less than the number shown: 3
	// stands for 4, and 7 for 8.
	EXPECT_EQ(dialog->GetAnisotropySlider()->GetValue(), 3);
	EXPECT_STREQ(Text(dialog->GetAnisotropyNumber()), "4");

	// Only the sample counts the hardware draws are offered.
	int32 maxSamples = TheGraphicsMgr->GetLimits()->maxMultisampleSamples;
	// One entry is there in every case, and one more is added each for 2, 4 and 8 samples. A limit
	// of 4 gives 1 + 1 + 1 + 0 = 3 entries.
	int32 offered = 1 + (maxSamples > 1) + (maxSamples > 3) + (maxSamples > 7);
	EXPECT_EQ(dialog->GetSamplesPopup()->GetMenu()->GetElementCount(), offered);
	EXPECT_EQ(dialog->GetSamplesPopup()->GetSelection(), 0);

	// The current size is the selected mode when the display lists it.
	ListBoxElement *list = dialog->GetResolutionList();
	int32 listed = -1;
	int32 index = 0;
	for (const ListBoxItem *item = list->GetItemList()->First(); item; item = item->Next(), index++)
	{
		// Stays -1 when the display does not list this size, and the list is then expected to have
		// no selection. The test therefore holds on displays with different modes.
		listed = (std::string(item->GetText()) == "640 x 480") ? index : listed;
	}

	EXPECT_EQ(list->GetSelection(), listed);

	MoveSlider(dialog->GetAnisotropySlider(), 7);
	EXPECT_STREQ(Text(dialog->GetAnisotropyNumber()), "8");
	MoveSlider(dialog->GetShadowSlider(), 30);
	EXPECT_STREQ(Text(dialog->GetShadowNumber()), "30");
	dialog->GetTextureDetailPopup()->SetSelection(2);

	Trigger(dialog->GetOkButton());
	EXPECT_EQ(TheGraphicsSettingsWindow, nullptr);
	// OK writes the slider's value even though this slider was never moved, so 347 comes back as
	// 69 * 5 = 345. The distances are compared as numbers, which leaves the way they are written
	// open.
	EXPECT_EQ(Text::StringToFloat(Variable("maxLightingDistance").c_str()), 345.0F);
	EXPECT_EQ(Text::StringToFloat(Variable("maxShadowDistance").c_str()), 150.0F);
	EXPECT_EQ(Variable("textureAnisotropy"), "8");
	EXPECT_EQ(Variable("textureDetailLevel"), "2");
	EXPECT_EQ(TheGraphicsMgr->GetTextureAnisotropy(), 8);
	EXPECT_EQ(TheGraphicsMgr->GetTextureDetailLevel(), 2);
	EXPECT_NE(ReadScript("variables").find("$textureAnisotropy = \"8\";"), std::string::npos);
}

// Values typed into the configuration by hand must be limited to the slider's range rather than
// wrap or overflow.
TEST_F(SettingsTest, HandEditedValuesOutOfRangeShowAtTheEndsOfTheSliders)
{
	struct Case
	{
		float		brightness;
		const char	*distance;
		int32		brightnessValue;
		int32		distanceValue;
	};

	// 1e30 does not fit an int32, so the limit has to apply before the conversion to an integer.
	// The last case is merely too large: (3.0 - 1.0) / 0.02 = 100 is held at 50, and 9000 / 5 =
	// 1800 at 100.
	const Case cases[] = {{1.0e30F, "1e30", 50, 100}, {-1.0e30F, "-1e30", 0, 0}, {3.0F, "9000", 50, 100}};
	for (const Case& c : cases)
	{
		TheGraphicsMgr->SetPostBrightness(c.brightness);
		TheEngine->InitVariable("maxLightingDistance", "0")->SetValue(c.distance);
		GraphicsSettingsWindow::Open();
		GraphicsSettingsWindow *dialog = TheGraphicsSettingsWindow;
		ASSERT_NE(dialog, nullptr);
		EXPECT_EQ(dialog->GetBrightnessSlider()->GetValue(), c.brightnessValue) << c.distance;
		EXPECT_EQ(dialog->GetLightingSlider()->GetValue(), c.distanceValue) << c.distance;
		Trigger(dialog->GetCancelButton());
		EXPECT_EQ(TheGraphicsSettingsWindow, nullptr);
	}

	// Cancel put back the brightness each case started with, which was 3.0 for the last one, so
	// the test sets a normal value itself.
	TheGraphicsMgr->SetPostBrightness(1.0F);
}

// The diagnostic flags serve as a marker: they survive as long as the same graphics manager does,
// and read 0 once a new one has replaced it.
TEST_F(SettingsTest, ApplyRecreatesTheGraphicsManagerOnlyForAPostEffectChange)
{
	GraphicsSettingsWindow::Open();
	GraphicsSettingsWindow *dialog = TheGraphicsSettingsWindow;

	// A fresh graphics manager starts without diagnostic flags.
	TheGraphicsMgr->SetDiagnosticFlags(0x40);
	EXPECT_FALSE(dialog->Apply());
	EXPECT_EQ(TheGraphicsMgr->GetDiagnosticFlags(), 0x40U) << "nothing changed, nothing recreated";

	CheckBoxElement *glow = dialog->GetGlowBox();
	// Flips the box whatever it showed, so the test does not depend on the glow setting it starts
	// with.
	glow->SetValue(1 - glow->GetValue());
	// Apply() returns false here too, as it did without a change, so only the flags tell the two
	// cases apart.
	EXPECT_FALSE(dialog->Apply());
	EXPECT_EQ(TheGraphicsMgr->GetDiagnosticFlags(), 0U);
	EXPECT_EQ((TheGraphicsMgr->GetRenderOptionFlags() & kRenderOptionGlowEffects) != 0, glow->GetValue() != 0);
	EXPECT_EQ(TheDisplayMgr->GetDisplayWidth(), kWidth);

	// The apply button saves and leaves the dialog open.
	Trigger(dialog->GetApplyButton());
	EXPECT_EQ(TheGraphicsSettingsWindow, dialog);
	EXPECT_TRUE(std::filesystem::exists("Data/variables.cfg"));
}

// Volumes are written to their variables while the sliders move, so Cancel must write the old ones
// back. The reverb box takes effect with OK.
TEST_F(SettingsTest, SoundVolumesAreHeardAtOnceAndCancelRestoresThem)
{
	const char *const names[4] = {"volumeEnvironment", "volumeEffects", "volumeMusic", "volumeVoice"};
	// Four different values, so that a slider tied to the wrong variable is noticed.
	const char *const values[4] = {"100", "90", "80", "70"};
	for (int a = 0; a < 4; a++)
	{
		TheEngine->InitVariable(names[a], "0")->SetValue(values[a]);
	}

	SoundSettingsWindow::Open();
	SoundSettingsWindow *dialog = TheSoundSettingsWindow;
	ASSERT_NE(dialog, nullptr);
	for (int a = 0; a < 4; a++)
	{
		EXPECT_STREQ(SoundSettingsWindow::GetVolumeVariableName(a), names[a]);
		EXPECT_STREQ(Text(dialog->GetVolumeNumber(a)), values[a]);
		MoveSlider(dialog->GetVolumeSlider(a), 10 + a);
		EXPECT_EQ(Variable(names[a]), std::to_string(10 + a));
		EXPECT_EQ(std::string(Text(dialog->GetVolumeNumber(a))), std::to_string(10 + a));
	}

	EXPECT_EQ(dialog->GetReverbBox()->GetValue(), TheSoundMgr->GetReverbFlag() ? 1 : 0);
	Trigger(dialog->GetCancelButton());
	for (int a = 0; a < 4; a++)
	{
		EXPECT_EQ(Variable(names[a]), values[a]);
	}

	SoundSettingsWindow::Open();
	MoveSlider(TheSoundSettingsWindow->GetVolumeSlider(2), 55);
	// Set without a trigger: OK reads the box itself, while the volume above needs its trigger to
	// reach the variable.
	TheSoundSettingsWindow->GetReverbBox()->SetValue(0);
	Trigger(TheSoundSettingsWindow->GetOkButton());
	EXPECT_EQ(Variable("soundReverb"), "0");
	EXPECT_FALSE(TheSoundMgr->GetReverbFlag());
	std::string script = ReadScript("variables");
	EXPECT_NE(script.find("$volumeMusic = \"55\";"), std::string::npos);
	EXPECT_NE(script.find("$soundReverb = \"0\";"), std::string::npos);
}

TEST_F(SettingsTest, TheGameSettingsTurnTrafficAndItsDensity)
{
	// Bit 0 of gameSettings is the traffic switch and bit 1 the system time. The value 2 therefore
	// opens with traffic off and the density popup disabled, and switching traffic on must give 3.
	TheEngine->InitVariable("gameSettings", "0")->SetValue("2");
	TheEngine->InitVariable("trafficDensity", "0")->SetValue("9");
	GameSettingsWindow::Open();
	GameSettingsWindow *dialog = TheGameSettingsWindow;
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(dialog->GetTrafficBox()->GetValue(), 0);
	EXPECT_TRUE(dialog->GetDensityPopup()->GetElementState() & kElementDisabled);
	EXPECT_EQ(dialog->GetDensityPopup()->GetSelection(), 3) << "out of range shows as the nearest";

	dialog->GetTrafficBox()->SetValue(1);
	// SetValue() changes only the box; the trigger makes the dialog enable the density popup.
	Trigger(dialog->GetTrafficBox());
	EXPECT_FALSE(dialog->GetDensityPopup()->GetElementState() & kElementDisabled);
	dialog->GetDensityPopup()->SetSelection(1);

	Frame();
	KeyDown(kKeyCodeEnter);
	EXPECT_EQ(TheGameSettingsWindow, nullptr);
	EXPECT_EQ(Variable("gameSettings"), "3") << "the system-time bit stays";
	// The variable is the selection plus one, so entry 1 is saved as 2. The 9 set at the start
	// would be entry 8 and was shown as the last one, 3.
	EXPECT_EQ(Variable("trafficDensity"), "2");
	EXPECT_NE(ReadScript("variables").find("$trafficDensity = \"2\";"), std::string::npos);
}

TEST_F(KeyBindingTest, TheTableListsTheRebindableActionsAndScrollsToTheFocus)
{
	ControlSettingsWindow::Open();
	ControlSettingsWindow *dialog = TheControlSettingsWindow;
	ASSERT_NE(dialog, nullptr);
	ASSERT_EQ(dialog->GetRowCount(), kActionCount);
	// Nine of the twelve rows fit, which leaves 12 - 9 = 3 steps to scroll.
	EXPECT_EQ(dialog->GetScrollBar()->GetMaxValue(), 3);
	EXPECT_EQ(TheInputMgr->controlCookie, dialog);
	for (int a = 0; a < kActionCount; a++)
	{
		EXPECT_EQ(Row(a)->action, actions[a].get());
		EXPECT_EQ(Row(a)->firstBinding->GetControl(), Key(a));
		EXPECT_STREQ(Text(Row(a)->firstBinding), Key(a)->GetControlName());
		EXPECT_EQ(Row(a)->secondBinding->GetControl(), nullptr);
		// Rows keep their places inside the container, 23 apart; scrolling moves the container and
		// hides the rows outside the window.
		EXPECT_EQ(Row(a)->firstBinding->GetElementPosition().y, 9.0F + 23.0F * (float) a);
		EXPECT_EQ((Row(a)->label->GetElementState() & kElementHidden) != 0, a >= 9) << a;
	}

	EXPECT_EQ(Focus(), Row(0)->firstBinding);

	// Down to the eleventh row scrolls its top to 3 (6 limited to the maximum).
	Frame();
	for (int a = 0; a < 10; a++)
	{
		KeyDown(kKeyCodeDownArrow);
	}

	EXPECT_EQ(Focus(), Row(10)->firstBinding);
	EXPECT_EQ(dialog->GetScrollBar()->GetValue(), 3);
	// Three rows of 23 move the container up by 69 from its resting height of 76.
	EXPECT_EQ(dialog->GetRowContainer()->GetElementPosition().y, 76.0F - 69.0F);
	EXPECT_FALSE(Row(10)->firstBinding->GetElementState() & kElementHidden);
	EXPECT_TRUE(Row(0)->firstBinding->GetElementState() & kElementHidden);

	struct Move
	{
		int32	key;
		int		row;
		bool	first;
	};

	// Each move starts from the field the one before it reached. Tab goes through both fields of a
	// row and wraps from the last row to the first, while the arrows stop at the edges of the
	// table.
	const Move moves[] =
	{
		{kKeyCodeRightArrow, 10, false}, {kKeyCodeTab, 11, true}, {kKeyCodeDownArrow, 11, true}, {kKeyCodeTab, 11, false},
		{kKeyCodeTab, 0, true}, {kKeyCodeUpArrow, 0, true}, {kKeyCodeLeftArrow, 0, true}
	};

	for (const Move& move : moves)
	{
		KeyDown(move.key);
		EXPECT_EQ(Focus(), (move.first) ? Row(move.row)->firstBinding : Row(move.row)->secondBinding) << move.key << " to " << move.row;
	}

	// The wrap to row 0 also scrolled the table back to its top.
	EXPECT_EQ(dialog->GetScrollBar()->GetValue(), 0);
	EXPECT_FALSE(Row(0)->label->GetElementState() & kElementHidden);

	Trigger(dialog->GetCancelButton());
	// Closing must take the callback away, or later control reports would reach a window that is
	// gone.
	EXPECT_EQ(TheInputMgr->controlProc, nullptr);
	EXPECT_EQ(menuHooks.clearLookCount, 1);
}

// A capture changes only what the table shows. The keys keep their actions until OK, which is why
// they are checked next to the fields.
TEST_F(KeyBindingTest, ACaptureTakesTheControlFromOtherFieldsAndRefusesProtectedOnes)
{
	ControlSettingsWindow::Open();
	ControlSettingsWindow *dialog = TheControlSettingsWindow;
	Frame();

	// A click on the second row's first field focuses it and waits for a control, the pointer hidden.
	KeyBindingElement *field = Row(1)->firstBinding;
	Point3D point = ScreenPoint(field, 0.0F, 6.0F);
	Mouse(kEventMouseLeftDown, point.x, point.y);
	Mouse(kEventMouseLeftUp, point.x, point.y);
	EXPECT_EQ(Focus(), field);
	EXPECT_TRUE(dialog->GetCaptureActive());
	EXPECT_EQ(InputMgr::GetInputMode(), (uint32) kInputConfigMode);
	EXPECT_FALSE(TheInterfaceMgr->CursorShown());

	// The accent blinks while it waits.
	Frame();
	// Which half of the blink the first frame meets is left open; only the change after the longer
	// frame counts.
	bool lit = (field->GetCaptureState() & KeyBindingElement::kCaptureBlink) != 0;
	Frame(600);
	EXPECT_NE((field->GetCaptureState() & KeyBindingElement::kCaptureBlink) != 0, lit);

	Report(Key(0));
	EXPECT_FALSE(dialog->GetCaptureActive());
	EXPECT_EQ(InputMgr::GetInputMode(), (uint32) kInputInactive);
	EXPECT_EQ(field->GetControl(), Key(0));
	EXPECT_STREQ(Text(field), "A");
	EXPECT_EQ(Row(0)->firstBinding->GetControl(), nullptr) << "the table never shows a control twice";
	EXPECT_STREQ(Text(Row(0)->firstBinding), "");

	// Escape belongs to the engine: the capture ends and the field keeps what it showed.
	KeyDown(kKeyCodeEnter);
	EXPECT_TRUE(dialog->GetCaptureActive());
	Report(keyboard->FindControl("Escape"));
	EXPECT_FALSE(dialog->GetCaptureActive());
	EXPECT_EQ(field->GetControl(), Key(0));

	// Backspace empties the focused field; nothing is bound yet.
	KeyDown(kKeyCodeBackspace);
	EXPECT_EQ(field->GetControl(), nullptr);
	EXPECT_STREQ(Text(field), "");
	// Although the table now shows A and B on no row, both keys still run their old actions.
	EXPECT_EQ(Key(0)->GetControlAction(), actions[0].get());
	EXPECT_EQ(Key(1)->GetControlAction(), actions[1].get());

	Trigger(dialog->GetCancelButton());
	EXPECT_EQ(Key(0)->GetControlAction(), actions[0].get()) << "Cancel binds nothing";
	EXPECT_FALSE(std::filesystem::exists("Data/input.cfg"));
}

// OK rebuilds the bindings from the table: a control moves to the row that shows it, and an action
// whose fields are empty ends up without one.
TEST_F(KeyBindingTest, OkBindsWhatTheTableShowsAndSavesTheBindingsAndVariables)
{
	ControlSettingsWindow::Open();
	ControlSettingsWindow *dialog = TheControlSettingsWindow;

	// Row 1 takes A as its second control; row 0 loses it.
	Row(1)->secondBinding->BeginCapture();
	// A click would do both; here the field is put into capture and given the focus by hand, so
	// that the reported key lands in it.
	dialog->SetFocusElement(Row(1)->secondBinding);
	Report(Key(0));
	// Both sensitivity sliders count from 0 while the settings count from 1, so 49 is saved as 50
	// and 9 as 10.
	MoveSlider(dialog->GetMouseSlider(), 49);
	EXPECT_STREQ(Text(dialog->GetMouseNumber()), "50");
	MoveSlider(dialog->GetCameraSlider(), 9);
	EXPECT_STREQ(Text(dialog->GetCameraNumber()), "10");
	dialog->GetInvertYBox()->SetValue(1);

	Trigger(dialog->GetOkButton());
	EXPECT_EQ(TheControlSettingsWindow, nullptr);
	// A and B now share one action, since a row can hold two controls.
	EXPECT_EQ(Key(0)->GetControlAction(), actions[1].get());
	EXPECT_EQ(Key(1)->GetControlAction(), actions[1].get());
	EXPECT_EQ(TheInputMgr->GetActionControl(actions[0].get(), 1), nullptr);
	EXPECT_EQ(Key(11)->GetControlAction(), actions[11].get());
	EXPECT_EQ(keyboard->FindControl("M")->GetControlAction(), actions.back().get()) << "permanent actions keep their controls";
	EXPECT_NE(keyboard->FindControl("Escape")->GetControlAction(), nullptr);

	EXPECT_EQ(Variable("sensitivity"), "50");
	// The input manager must take the new sensitivity at once, not only when the variables are
	// next read.
	EXPECT_EQ(TheInputMgr->mouseSensitivity, 50);
	EXPECT_EQ(Variable("looksens"), "10");
	EXPECT_EQ(Variable("invertY"), "1");
	EXPECT_NE(ReadScript("variables").find("$looksens = \"10\";"), std::string::npos);
	std::string bindings = ReadScript("input");
	EXPECT_NE(bindings.find("bind \"A\" %tb01;"), std::string::npos) << bindings;
	// Action 0 lost its only key to row 1, so no line of the script may name it.
	EXPECT_EQ(bindings.find("%tb00"), std::string::npos);
}
