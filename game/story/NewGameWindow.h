#pragma once

#include "story/GameWindows.h"

namespace Kz
{
	class CheckBoxElement;
	class EditableTextElement;
	class InterfaceButtonElement;
	class ListBoxElement;
	class NewGameWindow;
	class PopupMenuElement;
	class TutorialIntroWindow;

	extern NewGameWindow *TheNewGameWindow;
	extern TutorialIntroWindow *TheTutorialIntroWindow;

	// The new-game dialog: what to play (the tutorial), the weather and the start time, or the computer's
	// clock. Confirming makes the choice the application's start settings, saves it and goes on to the
	// tutorial introduction.
	class NewGameWindow : public GameWindow, public CompletionNotifier<NewGameWindow>
	{
		public:

			// The application flag that takes the start time from the computer's clock.
			enum : int32
			{
				kGameSettingSystemTime = 2
			};

		private:

			MenuButtonElement			*confirmButton;
			MenuButtonElement			*cancelButton;
			ListBoxElement				*campaignList;
			PopupMenuElement			*weatherPopup;
			EditableTextElement			*hourField;
			EditableTextElement			*minuteField;
			CheckBoxElement				*systemTimeBox;
			InterfaceButtonElement		*hourUpButton;
			InterfaceButtonElement		*hourDownButton;
			InterfaceButtonElement		*minuteUpButton;
			InterfaceButtonElement		*minuteDownButton;

			NewGameWindow();

			InterfaceButtonElement *AddArrowButton(float s, float x, float y);
			void EnableArrows(bool enable);

			// The field's number moved by the step, wrapping within 0 to the limit.
			static void StepField(EditableTextElement *field, int32 step, int32 limit);

			void Confirm(void);

		public:

			~NewGameWindow() override;

			static void Open(void);

			// Two digits.
			static void SetFieldNumber(EditableTextElement *field, int32 value);

			MenuButtonElement *GetConfirmButton(void) const
			{
				return (confirmButton);
			}

			MenuButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			ListBoxElement *GetCampaignList(void) const
			{
				return (campaignList);
			}

			PopupMenuElement *GetWeatherPopup(void) const
			{
				return (weatherPopup);
			}

			EditableTextElement *GetHourField(void) const
			{
				return (hourField);
			}

			EditableTextElement *GetMinuteField(void) const
			{
				return (minuteField);
			}

			CheckBoxElement *GetSystemTimeBox(void) const
			{
				return (systemTimeBox);
			}

			InterfaceButtonElement *GetHourUpButton(void) const
			{
				return (hourUpButton);
			}

			InterfaceButtonElement *GetHourDownButton(void) const
			{
				return (hourDownButton);
			}

			InterfaceButtonElement *GetMinuteUpButton(void) const
			{
				return (minuteUpButton);
			}

			InterfaceButtonElement *GetMinuteDownButton(void) const
			{
				return (minuteDownButton);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// The controls of the tutorial, listed before it starts. Next lets the menu leave for the game; Back
	// returns to the new-game dialog.
	class TutorialIntroWindow : public GameWindow, public CompletionNotifier<TutorialIntroWindow>
	{
		public:

			enum : int32
			{
				kRowCount = 9
			};

		private:

			MenuButtonElement		*nextButton;
			MenuButtonElement		*backButton;

			TutorialIntroWindow();

		public:

			~TutorialIntroWindow() override;

			static void Open(void);

			MenuButtonElement *GetNextButton(void) const
			{
				return (nextButton);
			}

			MenuButtonElement *GetBackButton(void) const
			{
				return (backButton);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};
}
