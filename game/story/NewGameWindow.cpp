/*
 * Runs the dialog that sets up a new game and the introduction shown before its first chapter. The
 * constructor loads the saved engine variables into the controls, the arrow buttons change the
 * time shown in the fields, and Confirm turns the controls back into a GameStartInfo, variables
 * and a game mode. For chapter 0 it then opens the introduction, whose next button makes the menu
 * background leave for the game and whose back button brings this dialog back. Each window's
 * constructor sets a global pointer and its destructor clears it, so that pointer tells whether
 * the window is open.
 */
#include "story/NewGameWindow.h"

#include "application/GameFlow.h"
#include "story/MainMenu.h"

#include "application/GameApplication.h"

#include "core/TimeMgr.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/Widgets.h"

using namespace Kz;

namespace Kz
{
	NewGameWindow *TheNewGameWindow = nullptr;
	TutorialIntroWindow *TheTutorialIntroWindow = nullptr;
}

namespace
{
	constexpr float kDialogWidth = 560.0F;
	constexpr float kDialogHeight = 468.0F;

	// The list box draws no focus frame with this state bit.
	constexpr uint32 kListBoxNoFocusFrame = 0x0100;

	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);

	const char *NewGameString(Type a)
	{
		return (GetMenuString(StringID('MAIN', 'SNGL', 'NGAM', a)));
	}

	const char *NewGameString(Type a, Type b)
	{
		return (GetMenuString(StringID('MAIN', 'SNGL', 'NGAM', a, b)));
	}

	int32 Clamp(int32 value, int32 limit)
	{
		// With a limit of 23, 27 becomes 23 and -4 becomes 0; the limit itself is allowed.
		return ((value < 0) ? 0 : ((value > limit) ? limit : value));
	}

	// The field must not be null. Missing or empty text counts as 0, and a number above the limit
	// is cut to it, so "75" with limit 59 gives 59.
	int32 FieldValue(const EditableTextElement *field, int32 limit)
	{
		const char *text = field->GetText();
		return (Clamp(((text) && (text[0] != 0)) ? Text::StringToInteger(text) : 0, limit));
	}

	// Completion proc of the introduction. The new dialog reads the variables Confirm has just
	// written, so the player's choices come back. It needs its own completion proc again, or
	// cancelling it would not lead to the main menu.
	void ReopenNewGame(TutorialIntroWindow *, void *)
	{
		NewGameWindow::Open();
		if (TheNewGameWindow)
		{
			// Open can fail for lack of memory, hence the null check before this call.
			TheNewGameWindow->SetCompletionProc(&MainMenuWindow::ReopenProc<NewGameWindow>);
		}
	}
}

NewGameWindow::NewGameWindow() : GameWindow(kDialogWidth, kDialogHeight, kGameDialogFlags)
{
	TheNewGameWindow = this;

	// The start settings as saved: the application reads the same variables for its own.
	// A hand-edited script may hold anything; the dialog offers only what a game can start with.
	int32 hour = Clamp(MenuVariables::GetInteger("startHour", 0), 23);
	int32 minute = Clamp(MenuVariables::GetInteger("startMinute", 0), 59);
	int32 weather = Clamp(MenuVariables::GetInteger("weatherMode", 0), 2);
	bool systemTime = ((MenuVariables::GetInteger("gameSettings", 0) & kGameSettingSystemTime) != 0);

	BuildDialogFrame(NewGameString('CAMP'));
	confirmButton = AddDialogButton(GetMenuString(StringID('BTTN', 'OKAY')), 490.0F);
	cancelButton = AddDialogButton(GetMenuString(StringID('BTTN', 'CANC')), 360.0F);

	AddLabel(NewGameString('CAMP', 'SELC'), 20.0F, 50.0F);
	// A part the heap cannot give is stepped around: the dialog is thrown away then, but is built to its end.
	PlaceScreenElement(this, new OutlineElement(188.0F, 204.0F, 2.0F), 18.0F, 78.0F);

	Font *font = Font::Get("font/Heading");
	campaignList = new ListBoxElement(200.0F, 200.0F, 10, 18.0F, font);
	if (campaignList)
	{
		campaignList->SetElementState(campaignList->GetElementState() | kListBoxNoFocusFrame);
		campaignList->AddListItem(new ListBoxItem(NewGameString('CAMP', 'TUTO')));
		// Selected from the start, so Confirm finds chapter 0 without a click in the list.
		campaignList->SetSelection(0);
		PlaceScreenElement(this, campaignList, 20.0F, 80.0F);
	}

	AddSectionHeading(NewGameString('SETT'), 288.0F, 32.0F, 264.0F);

	AddLabel(NewGameString('WEAT'), 292.0F, 80.0F);
	// The order matters: the item's index is stored as weatherMode, so 0 is 'SUNB', 1 is 'RAIN'
	// and 2 is 'FOGB'. The clamp to 2 above must follow the number of items.
	const char *weatherItems[3] = {NewGameString('WEAT', 'SUNB'), NewGameString('WEAT', 'RAIN'), NewGameString('WEAT', 'FOGB')};
	weatherPopup = MenuControls::AddPopup(this, 100.0F, 18.0F, 18.0F, weatherItems, 3, 380.0F, 80.0F);
	MenuControls::SetPopupSelection(weatherPopup, weather);

	AddLabel(NewGameString('TIME'), 292.0F, 150.0F);
	hourField = new EditableTextElement(20.0F, 20.0F, 2, font);
	minuteField = new EditableTextElement(20.0F, 20.0F, 2, font);
	// Our reference is given back only after the last control that takes this font has been made.
	if (font)
	{
		font->Release();
	}

	// The fields only show the numbers, which the arrows change.
	EditableTextElement *fields[2] = {hourField, minuteField};
	const float fieldX[2] = {372.0F, 435.0F};
	for (int32 a = 0; a < 2; a++)
	{
		if (!fields[a])
		{
			continue;
		}

		fields[a]->SetKeyFilter(&EditableTextElement::NumberKeyFilter);
		// The bit is added to the existing state so that the field's other flags survive.
		fields[a]->SetElementState(fields[a]->GetElementState() | kElementDisabled);
		fields[a]->SetElementPosition(Point3D(fieldX[a], 150.0F, 0.0F));
		AppendSubnode(fields[a]);
	}

	MenuControls::AddText(this, ":", "font/Sword", kWhite, 415.0F, 148.0F);
	hourUpButton = AddArrowButton(0.0F, 397.0F, 145.0F);
	hourDownButton = AddArrowButton(0.1875F, 397.0F, 160.0F);
	minuteUpButton = AddArrowButton(0.0F, 460.0F, 145.0F);
	minuteDownButton = AddArrowButton(0.1875F, 460.0F, 160.0F);

	systemTimeBox = MenuControls::AddCheckBox(this, NewGameString('SYST'), 310.0F, 220.0F);
	MenuControls::SetCheck(systemTimeBox, systemTime);
	// Has to follow the four AddArrowButton calls, because it reads the members they fill.
	EnableArrows(!systemTime);

	SetFieldNumber(hourField, hour);
	SetFieldNumber(minuteField, minute);
}

NewGameWindow::~NewGameWindow()
{
	TheNewGameWindow = nullptr;
}

void NewGameWindow::Open(void)
{
	OpenMenuWindow(TheNewGameWindow, [] { return (static_cast<GameWindow *>(new NewGameWindow)); });
}

// Up and down arrows differ only in s. The result may be null when the heap is used up, which
// EnableArrows allows for.
InterfaceButtonElement *NewGameWindow::AddArrowButton(float s, float x, float y)
{
	InterfaceButtonElement *button = new InterfaceButtonElement(16.0F, 16.0F, Point2D(s, 0.5F), Point2D(0.125F, 0.125F));
	PlaceScreenElement(this, button, x, y);
	return (button);
}

void NewGameWindow::EnableArrows(bool enable)
{
	InterfaceButtonElement *arrows[4] = {hourUpButton, hourDownButton, minuteUpButton, minuteDownButton};
	for (InterfaceButtonElement *arrow : arrows)
	{
		if (!arrow)
		{
			continue;
		}

		if (enable)
		{
			arrow->Enable();
		}
		else
		{
			arrow->Disable();
		}
	}
}

void NewGameWindow::SetFieldNumber(EditableTextElement *field, int32 value)
{
	if (!field)
	{
		return;
	}

	char text[16];
	text[0] = '0';
	value = (value > 0) ? value : 0;
	// Numbers up to 9 are written behind the '0' already in place, so 7 shows as "07"; from 10 on
	// the text starts at the first character and overwrites it. Negative values show as "00".
	Text::IntegerToString(value, (value <= 9) ? &text[1] : text, 14);
	field->SetText(text);
}

void NewGameWindow::StepField(EditableTextElement *field, int32 step, int32 limit)
{
	int32 value = FieldValue(field, limit) + step;
	// Wraps at both ends: hour 23 plus 1 gives 0, and 0 minus 1 gives 23. Minutes wrap from 59 to
	// 0 without touching the hour.
	value = (value > limit) ? 0 : ((value < 0) ? limit : value);
	SetFieldNumber(field, value);
}

bool NewGameWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	return (HandleDialogKeyboardEvent(eventType, key, modifiers, confirmButton, cancelButton));
}

void NewGameWindow::HandleElementTrigger(Element *element)
{
	if (element == hourUpButton)
	{
		StepField(hourField, 1, 23);
	}
	else if (element == hourDownButton)
	{
		StepField(hourField, -1, 23);
	}
	else if (element == minuteUpButton)
	{
		StepField(minuteField, 1, 59);
	}
	else if (element == minuteDownButton)
	{
		StepField(minuteField, -1, 59);
	}
	else if (element == systemTimeBox)
	{
		// The arrows work only while the box is unticked, since a ticked box makes Confirm ignore
		// the fields.
		EnableArrows(systemTimeBox->GetValue() == 0);
	}
	else if (element == cancelButton)
	{
		CallCompletionProc();
		Close();
	}
	else if (element == confirmButton)
	{
		Confirm();
	}
}

void NewGameWindow::Confirm(void)
{
	int32 chapter = campaignList->GetSelection();
	// A negative selection, meaning nothing is chosen, falls back to the first entry.
	chapter = (chapter >= 0) ? chapter : 0;
	int32 weather = weatherPopup->GetSelection();
	weather = (weather >= 0) ? weather : 0;

	// The whole value is read and only the system time bit changed, so the other game settings are
	// kept.
	int32 flags = MenuVariables::GetInteger("gameSettings", 0);
	int32 hour = 0;
	int32 minute = 0;
	bool systemTime = (systemTimeBox->GetValue() != 0);
	if (systemTime)
	{
		flags |= kGameSettingSystemTime;
		DateTime dateTime;
		// The clock is read on confirming, not when the box is ticked.
		TimeMgr::GetDateTime(&dateTime);
		hour = dateTime.hour;
		minute = dateTime.minute;
	}
	else
	{
		flags &= ~kGameSettingSystemTime;
		hour = FieldValue(hourField, 23);
		minute = FieldValue(minuteField, 59);
	}

	// The record lives on the stack and the hook gets only its address, which is valid until
	// Confirm returns.
	GameStartInfo record;
	record.route = 0;
	record.startTime.Set(hour, minute, 0, 0);
	record.startTime.ComputeTimeValue();
	record.weatherMode = weather;
	record.chapter = chapter;
	record.worldName = (chapter == 0) ? "world/m42Tutorial" : "world/m42World";
	record.gameDataName = (chapter == 0) ? "game/tutorial" : "game/world";

	// The application's flags follow the variable; the start time is saved only when it is not the clock's.
	MenuVariables::SetInteger("gameSettings", flags);
	if (TheMenuHooks.setStartSettings)
	{
		(*TheMenuHooks.setStartSettings)(&record);
	}

	MenuVariables::SetInteger("selectedRoute", record.route);
	MenuVariables::SetInteger("weatherMode", weather);
	if (!systemTime)
	{
		MenuVariables::SetInteger("startHour", hour);
		MenuVariables::SetInteger("startMinute", minute);
	}

	// Comes after the last SetInteger so that the script holds the complete choice, even if the
	// player then goes back from the introduction.
	MenuVariables::Write();

	if (TheMenuHooks.setGameMode)
	{
		(*TheMenuHooks.setGameMode)(2);
	}

	if (chapter == 0)
	{
		TutorialIntroWindow::Open();
		// The constructor sets this pointer, so null after Open means the window could not be
		// made.
		if (!TheTutorialIntroWindow)
		{
			// Without memory for the introduction the dialog stays open.
			return;
		}

		TheTutorialIntroWindow->SetCompletionProc(&ReopenNewGame);
	}
	else if (TheMenuWorldInterface)
	{
		TheMenuWorldInterface->StartLeaving(true);
	}

	// The completion proc is not called on this path, so the main menu does not reopen over the
	// departing menu.
	Close();
}

TutorialIntroWindow::TutorialIntroWindow() : GameWindow(kDialogWidth, kDialogHeight, kGameDialogFlags)
{
	TheTutorialIntroWindow = this;

	BuildDialogFrame(GetMenuString(StringID('MAIN', 'SNGL', 'TUTO')));
	nextButton = AddDialogButton(GetMenuString(StringID('BTTN', 'NEXT')), 460.0F);
	backButton = AddDialogButton(GetMenuString(StringID('BTTN', 'BACK')), 360.0F);

	// Adding n to a code ending in '0' changes its last character, so row 3 uses 'C003' and 'I003'
	// at y = 130. This holds for at most nine rows.
	for (int32 n = 1; n <= kRowCount; n++)
	{
		float y = 80.0F + 25.0F * (float) (n - 1);
		// The last character of the codes is the row's digit.
		MenuControls::AddText(this, GetMenuString(StringID('MAIN', 'SNGL', 'TUTO', Type('C000') + n)), "font/Sword", kWhite, 20.0F, y);
		TextElement *info = MenuControls::AddText(this, GetMenuString(StringID('MAIN', 'SNGL', 'TUTO', Type('I000') + n)), "font/Sword", kWhite, 200.0F, y);
		if (info)
		{
			info->SetTextScale(0.75F);
		}
	}
}

TutorialIntroWindow::~TutorialIntroWindow()
{
	TheTutorialIntroWindow = nullptr;
}

void TutorialIntroWindow::Open(void)
{
	OpenMenuWindow(TheTutorialIntroWindow, [] { return (static_cast<GameWindow *>(new TutorialIntroWindow)); });
}

bool TutorialIntroWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	return (HandleDialogKeyboardEvent(eventType, key, modifiers, nextButton, backButton));
}

void TutorialIntroWindow::HandleElementTrigger(Element *element)
{
	if (element == nextButton)
	{
		// Without a menu background there is nothing to slide out, and the window just closes.
		if (TheMenuWorldInterface)
		{
			TheMenuWorldInterface->StartLeaving(true);
		}

		Close();
	}
	else if (element == backButton)
	{
		CallCompletionProc();
		Close();
	}
}
