#pragma once

#include "story/GameWindows.h"

namespace Kz
{
	class ImageElement;
	class IntroWindow;
	class LoadingInterface;
	class StartFailedWindow;

	extern LoadingInterface *TheLoadingInterface;
	extern IntroWindow *TheIntroWindow;
	extern StartFailedWindow *TheStartFailedWindow;

	// The loading picture over the whole display. It lets the picture be drawn once before it starts the
	// game, because starting blocks until the world is loaded; the frame after that it deletes itself. When
	// the game does not start, it brings the menu world back and, once the main menu is there, tells the
	// player in a dialog.
	class LoadingInterface : public GameInterface
	{
		public:

			enum : int32
			{
				kStepStartFailed = 3
			};

		private:

			ImageElement		*picture;

			// 0 when created, 1 after the first frame, 2 once the game was started, kStepStartFailed while it
			// waits for the main menu after a start that failed.
			int32				step;

			LoadingInterface();

			void HandleStartFailure(EngineResult result);

		public:

			~LoadingInterface() override;

			// Makes the loading screen unless there is one.
			static void Create(void);

			int32 GetStep(void) const
			{
				return (step);
			}

			ImageElement *GetPicture(void) const
			{
				return (picture);
			}

			void InterfaceTask(void) override;
	};

	// The picture that frames the game over the whole display: the intro at program start, which gives way
	// to the menu background after ten seconds of game time, and the outro when the player quits, which
	// stays until its Exit button ends the program.
	class IntroWindow : public GameWindow
	{
		public:

			enum : int32
			{
				kIntroTime = 10000
			};

		private:

			ImageElement			*picture;
			MenuButtonElement		*exitButton;
			bool					outro;

			// Milliseconds of the intro left.
			int32					remainingTime;

			explicit IntroWindow(bool outroMode);

		public:

			~IntroWindow() override;

			// Opens the intro or the outro; a window that is open already is brought to the front instead.
			static void Open(bool outroMode);

			bool GetOutro(void) const
			{
				return (outro);
			}

			int32 GetRemainingTime(void) const
			{
				return (remainingTime);
			}

			ImageElement *GetPicture(void) const
			{
				return (picture);
			}

			// Null in the intro.
			MenuButtonElement *GetExitButton(void) const
			{
				return (exitButton);
			}

			void InterfaceTask(void) override;
			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// Tells the player that a new game could not be started; it lies over the main menu, and closing it, with
	// its button, Enter or Escape, leaves the player there.
	class StartFailedWindow : public GameWindow
	{
		private:

			MenuButtonElement		*okayButton;

			StartFailedWindow();

		public:

			~StartFailedWindow() override;

			static void Open(void);

			MenuButtonElement *GetOkayButton(void) const
			{
				return (okayButton);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};
}
