#pragma once

#include "core/StringTable.h"
#include "story/GameWindows.h"

namespace Kz
{
	class FrustumViewportElement;
	class MainMenuWindow;
	class MenuWorldInterface;
	class OptionsWindow;
	class World;
	struct GameStartInfo;

	extern MenuWorldInterface *TheMenuWorldInterface;
	extern MainMenuWindow *TheMainMenuWindow;
	extern OptionsWindow *TheOptionsWindow;

	// What the menus ask of the game application, the running game's flow and the cockpit display, which
	// live with their own owners. Each owner fills in its entries while it exists; a null entry is skipped,
	// so that the menus still work on their own: nothing is paused, hidden or handed over.
	struct MenuHooks
	{
		// Pause or resume the game behind the menu: the world's pause flag, the game clock and the sounds.
		void	(*pauseGame)(void) = nullptr;
		void	(*resumeGame)(void) = nullptr;

		// The cockpit display leaves while the menu lies over the game and comes back with the game.
		void	(*hideCockpitDisplay)(void) = nullptr;
		void	(*restoreCockpitDisplay)(void) = nullptr;

		// Marks the local player of the menu world so that the game's task leaves its vehicle, bus stop,
		// radio and payment alone.
		void	(*holdLocalPlayer)(void) = nullptr;

		// Hands the new-game dialog's choice to the application as its start settings.
		void	(*setStartSettings)(const GameStartInfo *info) = nullptr;

		// 0 free tour, 1 mission, 2 story.
		void	(*setGameMode)(int32 mode) = nullptr;

		// The mouse-look movement gathered while a dialog had the input is dropped.
		void	(*clearMouseLook)(void) = nullptr;
	};

	extern MenuHooks TheMenuHooks;

	// Fills the entries nobody filled in with the game's own: the application's pause, resume, start settings
	// and game mode, the cockpit display and the game player; and lets a world load by command close the menu
	// background. RemoveMenuHooks takes back only what InstallMenuHooks put there.
	void InstallMenuHooks(void);
	void RemoveMenuHooks(void);

	// The engine variables the menus read and write. A variable that does not exist reads as the absent
	// value; writing one makes it.
	namespace MenuVariables
	{
		int32 GetInteger(const char *name, int32 absent);
		float GetFloat(const char *name, float absent);
		void SetInteger(const char *name, int32 value);
		void SetFloat(const char *name, float value);

		// Saves every variable to the script the engine runs at start.
		void Write(void);
	}

	class CheckBoxElement;
	class PopupMenuElement;
	class SliderElement;

	// The controls of the game's dialogs, made in their look and appended to the window at the point.
	namespace MenuControls
	{
		// A text in the named font.
		TextElement *AddText(Window *window, const char *text, const char *fontName, const ColorRGBA& color, float x, float y);

		// In white "font/Heading".
		CheckBoxElement *AddCheckBox(Window *window, const char *text, float x, float y);

		// Its items are the texts; the font is "font/Heading".
		PopupMenuElement *AddPopup(Window *window, float width, float height, float itemHeight, const char *const *items, int32 count, float x, float y);

		SliderElement *AddSlider(Window *window, float width, int32 maxValue, int32 value, float x, float y);

		// 1 for a ticked box, 0 otherwise.
		int32 CheckValue(const CheckBoxElement *box);

		// Shows the number in white "font/Heading".
		void SetNumber(TextElement *text, int32 value);

		// For the dialogs' constructors, which step around the controls a used-up heap did not give (the
		// dialog is thrown away then): a null control is passed over, and a null slider reads as 0.
		void SetCheck(CheckBoxElement *box, bool checked);
		void SetPopupSelection(PopupMenuElement *popup, int32 selection);
		int32 GetSliderValue(const SliderElement *slider);
	}

	// Brings the open window to the front, or has the application add the one made when none is open.
	// False when the window could not be made whole (the heap was used up); nothing is opened then.
	bool OpenMenuWindow(Window *open, GameWindow *(*make)(void));

	// A text of the game's string table; "<missing>" without the application.
	const char *GetMenuString(const StringID& identifier);

	// The menu background. Without a running game it loads the menu world and shows it through the world's
	// camera with a clock on its side panel; over a running game it tints and pauses the game instead. The
	// side panel slides in from the right edge, the main menu opens on it once the screen has faded in, and
	// when the menu leaves the panel slides out and the background deletes itself, handing over to the
	// loading screen when a game is to start.
	class MenuWorldInterface : public GameInterface
	{
		public:

			enum : int32
			{
				kStateSlidingIn,
				kStateShown,
				kStateSlidingOut,
				kStateFinished
			};

			enum : int32
			{
				kPanelWidth = 200
			};

		private:

			// Loaded by this interface; null over a running game, or when the menu world could not be loaded.
			World					*menuWorld;

			FrustumViewportElement	*viewport;
			QuadElement				*sidePanel;
			TextElement				*clockText;

			int32					state;
			bool					mainMenuOpened;
			bool					startGame;

			Sound					*hoverSound;
			Sound					*clickSound;

			explicit MenuWorldInterface(bool overRunningGame);

			void LoadMenuWorld(float width, float height);
			static Sound *LoadSound(const char *name);

			// 1 faded in, 2 faded out, 0 while a fade runs; a world without a fade counts as faded in.
			static int32 GetFadeState(void);

		public:

			~MenuWorldInterface() override;

			// Makes the background unless there is one. Over a running game it needs a loaded world to lie
			// over; without one nothing happens.
			static void Create(bool overRunningGame);

			World *GetMenuWorld(void) const
			{
				return (menuWorld);
			}

			FrustumViewportElement *GetViewport(void) const
			{
				return (viewport);
			}

			QuadElement *GetSidePanel(void) const
			{
				return (sidePanel);
			}

			// Null over a running game.
			TextElement *GetClockText(void) const
			{
				return (clockText);
			}

			int32 GetState(void) const
			{
				return (state);
			}

			bool GetStartGame(void) const
			{
				return (startGame);
			}

			Sound *GetHoverSound(void) const
			{
				return (hoverSound);
			}

			Sound *GetClickSound(void) const
			{
				return (clickSound);
			}

			// Whether no game runs behind the menus.
			static bool MenuWorldShown(void);

			// Slides the panel out; when it is gone the background deletes itself, after the menu world has
			// faded out and the loading screen was made when a game is to start.
			void StartLeaving(bool start);

			// After a display change: the panel stays at the right edge, the clock at its bottom.
			void UpdateLayout(void);

			void InterfaceTask(void) override;
	};

	// The main menu on the side panel: back to the game, a new game, the options, the end of the game and
	// the end of the program.
	class MainMenuWindow : public GameWindow
	{
		private:

			MenuButtonElement		*backButton;
			MenuButtonElement		*newGameButton;
			MenuButtonElement		*optionsButton;
			MenuButtonElement		*endGameButton;
			MenuButtonElement		*quitButton;

			MainMenuWindow();

			MenuButtonElement *AddMenuButton(const StringID& identifier, float y);

		public:

			~MainMenuWindow() override;

			static void Open(void);

			// For dialogs that return to the main menu when they finish.
			template <class T> static void ReopenProc(T *, void *)
			{
				Open();
			}

			// Null for the buttons the menu leaves out.
			MenuButtonElement *GetBackButton(void) const
			{
				return (backButton);
			}

			MenuButtonElement *GetNewGameButton(void) const
			{
				return (newGameButton);
			}

			MenuButtonElement *GetOptionsButton(void) const
			{
				return (optionsButton);
			}

			MenuButtonElement *GetEndGameButton(void) const
			{
				return (endGameButton);
			}

			MenuButtonElement *GetQuitButton(void) const
			{
				return (quitButton);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// The options menu: the graphics, sound, controls and game settings dialogs, and the way back to the main
	// menu. Each dialog brings the options menu back when it finishes.
	class OptionsWindow : public GameWindow
	{
		private:

			MenuButtonElement		*graphicsButton;
			MenuButtonElement		*soundButton;
			MenuButtonElement		*controlsButton;
			MenuButtonElement		*gameButton;
			MenuButtonElement		*returnButton;

			OptionsWindow();

		public:

			~OptionsWindow() override;

			static void Open(void);

			template <class T> static void ReopenProc(T *, void *)
			{
				Open();
			}

			MenuButtonElement *GetGraphicsButton(void) const
			{
				return (graphicsButton);
			}

			MenuButtonElement *GetSoundButton(void) const
			{
				return (soundButton);
			}

			MenuButtonElement *GetControlsButton(void) const
			{
				return (controlsButton);
			}

			MenuButtonElement *GetGameButton(void) const
			{
				return (gameButton);
			}

			MenuButtonElement *GetReturnButton(void) const
			{
				return (returnButton);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};
}
