#pragma once

#include "core/HeapRequests.h"
#include "interface/TextElement.h"
#include "interface/Window.h"
#include "story/GameScreenLink.h"

namespace Kz
{
	class Font;
	class GameApplication;
	class MenuButtonElement;
	class QuadElement;
	class Sound;

	// What the game's screens ask of the game flow (starting and ending a game) and of the menu background
	// (opening it, and its hover and click sounds), which live with their own owners. Each owner fills in
	// its entries while it exists; a screen that finds an entry null goes on without it: no game starts or
	// ends, no menu background opens, and the menu buttons stay silent.
	struct GameScreenHooks
	{
		// Starts a game on the world of the application's start settings; returns once it is loaded.
		EngineResult	(*startGame)(void) = nullptr;

		void			(*endGame)(void) = nullptr;

		// Opens the menu background, over the running game or over the menu world.
		void			(*createMenuBackground)(bool overRunningGame) = nullptr;

		Sound			*hoverSound = nullptr;
		Sound			*clickSound = nullptr;
	};

	extern GameScreenHooks TheGameScreenHooks;

	// A text element in the named font; the element keeps its own reference. Null when the heap is used up.
	TextElement *MakeScreenText(const char *text, const char *fontName, const ColorRGBA& color);

	// Appends the element to the super element at the point. A null element (one that could not be made) is
	// passed over, and an element without a super element (that one could not be made) is deleted.
	void PlaceScreenElement(Element *super, Element *element, float x, float y);

	// A screen is built piece by piece and each piece may fail when the heap is used up, so its constructor
	// only steps around the parts it did not get. Whoever made it keeps it only when this is true: when any
	// request of this thread failed since the count was taken (GetThreadFailedRequestCount), the screen,
	// if any, is deleted here with a line in the log.
	bool KeepBuiltScreen(Element *screen, uint64 failedBefore);

	// Window flags of the game's screens.
	enum : uint32
	{
		// Dialogs: centred, no chrome drawn, the background plate kept.
		kGameDialogFlags		= kWindowTitleBar | kWindowPlain | kWindowCenter,

		// Full-screen pictures: no chrome, not centred.
		kGamePlainFlags			= kWindowPlain
	};

	// A full-screen interface of the game (cockpit display, subtitle panel, menu background, loading
	// screen). Each concrete class has at most one instance, kept in a global of its own that its
	// destructor clears; Create makes one only while that global is null.
	class GameInterface : public Interface
	{
		friend class GameApplication;

		private:

			GameScreenLink		screenLink;

		public:

			GameInterface();
			~GameInterface() override;
	};

	// A window of the game (menus, dialogs, the intro and outro picture), one instance per concrete class
	// as for GameInterface; Open activates the one that exists instead of building a second one.
	//
	// The game's dialogs share one look, which the helpers below build: the background plate in grey, an
	// orange title strip with the title, menu buttons on the bottom row and grey section headings.
	class GameWindow : public Window
	{
		friend class GameApplication;

		private:

			GameScreenLink		screenLink;

		public:

			GameWindow(float width, float height, uint32 flags);
			~GameWindow() override;

			// Colours the background plate and adds the title strip with the title text.
			void BuildDialogFrame(const char *title);

			// A left-aligned menu button on the bottom row, 30 pixels above the window's bottom edge.
			MenuButtonElement *AddDialogButton(const char *text, float x);

			// A quad 19 high in grey with its heading 4 pixels right of its left edge.
			void AddSectionHeading(const char *text, float x, float y, float width);

			// A white text in "font/Heading" at the point: the dialogs' labels.
			TextElement *AddLabel(const char *text, float x, float y);

			// For the dialogs' keyboard handlers: on a key down, Enter triggers the confirming button and
			// Escape the cancelling one; every other event goes to the window.
			bool HandleDialogKeyboardEvent(EventType eventType, int32 key, uint32 modifiers, Element *confirm, Element *cancel);
	};

	// The text button of every menu and dialog: orange, white while the pointer rests on it in the active
	// window, grey while pressed. It plays the menu background's hover sound when the pointer comes to rest
	// on it and its click sound when it is pressed. Its pick box runs from the anchor by the text alignment,
	// one font line high.
	class MenuButtonElement : public TextElement
	{
		private:

			ColorRGBA		normalColor;
			ColorRGBA		pressedColor;
			ColorRGBA		hoverColor;

			// The button that played the hover sound last; null once any button was drawn in its normal
			// colour, so that resting on a button plays the sound only once.
			static MenuButtonElement	*hoverSoundButton;

		public:

			// Takes a reference on the font, as every text element does.
			MenuButtonElement(const char *text, Font *font);
			~MenuButtonElement() override;

			const ColorRGBA& GetNormalColor(void) const
			{
				return (normalColor);
			}

			const ColorRGBA& GetPressedColor(void) const
			{
				return (pressedColor);
			}

			const ColorRGBA& GetHoverColor(void) const
			{
				return (hoverColor);
			}

			static MenuButtonElement *GetHoverSoundButton(void)
			{
				return (hoverSoundButton);
			}

			// The font's line: its glyph height plus its line gap; 0 without a font.
			float GetLineHeight(void) const;

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};
}
