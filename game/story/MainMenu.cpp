/*
 * Builds the main menu's background, the main menu and the options list, with helpers for menu
 * controls and stored variables. A background either loads its own menu world or lies over the
 * running game, which it pauses; its task slides a side panel in, opens the main menu once, and
 * later slides the panel out and deletes the background. Windows replace one another by opening
 * the next one, checking its global pointer, and only then deleting themselves. Calls into the
 * rest of the game go through hook tables, so InstallMenuHooks has to run before a background is
 * created for pausing and resuming to happen.
 */
#include "story/MainMenu.h"
#include "story/CockpitDisplay.h"
#include "story/IntroWindow.h"
#include "story/KeyBindingWindow.h"
#include "story/NewGameWindow.h"
#include "story/SettingsWindows.h"

#include "application/DaylightMgr.h"
#include "application/GameFlow.h"
#include "application/GameLinks.h"
#include "application/GamePlayer.h"
#include "application/GameApplication.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"
#include "application/WeatherMgr.h"
#include "vehicles/TrafficMgr.h"

#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "core/Variables.h"
#include "devices/AudioCaptureMgr.h"
#include "devices/InputMgr.h"
#include "devices/MessageMgr.h"
#include "devices/SoundMgr.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/Menus.h"
#include "interface/ValueElements.h"
#include "interface/Viewport.h"
#include "interface/Widgets.h"
#include "world/Camera.h"
#include "world/WorldMgr.h"

using namespace Kz;

namespace Kz
{
	// Each pointer is set at the start of its object's constructor and cleared in the destructor,
	// so non-null means the object exists. Open and Create rely on this to avoid a second
	// instance.
	MenuWorldInterface *TheMenuWorldInterface = nullptr;
	MainMenuWindow *TheMainMenuWindow = nullptr;
	OptionsWindow *TheOptionsWindow = nullptr;

	// Filled by InstallMenuHooks and emptied by RemoveMenuHooks; CallHook passes over an entry
	// that is null.
	MenuHooks TheMenuHooks;
}

namespace
{
	constexpr uint32 kMenuWindowFlags = kWindowPlain | kWindowNoBackground | kWindowCenter;
	constexpr float kMenuWidth = 200.0F;
	constexpr float kMenuHeight = 300.0F;
	// Used for the menu world's fade in and its fade out alike.
	constexpr float kFadeSeconds = 2.0F;

	// The sound flag word's update request: the sound manager applies the group's volume at its next task.
	constexpr uint32 kSoundUpdateVolume = 1;

	const ColorRGBA kClockColor(1.0F, 0.75F, 0.0F, 1.0F);

	// Glyph height plus line gap, or 0 without a font, in which case the clock is placed just 5
	// units above the bottom edge.
	float ClockLineHeight(const TextElement *text)
	{
		const Font *font = text->GetFont();
		return ((font) ? font->GetGlyphHeight() + font->GetLineGap() : 0.0F);
	}

	void CallHook(void (*hook)(void))
	{
		if (hook)
		{
			(*hook)();
		}
	}

	// The world the world manager holds; every world loaded while the game runs is a game world.
	GameWorld *GetCurrentGameWorld(void)
	{
		World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
		return (static_cast<GameWorld *>(world));
	}

	// Passing the unit rows (1,0,0), (0,1,0) and (0,0,1) puts the plain colours back. Without a
	// world nothing happens.
	void SetWorldColorRows(const ColorRGBA& red, const ColorRGBA& green, const ColorRGBA& blue)
	{
		World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
		if (world)
		{
			world->SetFinalColorTransform(red, green, blue, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
		}
	}

	// The menus' windows sit on the side panel at the right edge, centred vertically.
	void PlaceOnSidePanel(Window *window)
	{
		float width = (float) InterfaceMgr::GetDisplayWidth();
		float height = (float) InterfaceMgr::GetDisplayHeight();
		// The cast drops the fraction so that the window starts on a whole pixel: a height of 721
		// gives (721 - 300) * 0.5 = 210.5, placed at 210.
		window->SetElementPosition(Point3D(width - kMenuWidth, (float) (int32) ((height - kMenuHeight) * 0.5F), 0.0F));
	}

	MenuButtonElement *NewMenuButton(Window *window, const char *text, float y)
	{
		Font *font = Font::Get("font/Sword");
		MenuButtonElement *button = new MenuButtonElement(text, font);
		if (font)
		{
			// The reference from Font::Get is needed only until the button has been built with the
			// font.
			font->Release();
		}

		if (!button)
		{
			// Callers store the null as it is; a window with a missing button is meant to be
			// turned down by KeepBuiltScreen in OpenMenuWindow.
			return (nullptr);
		}

		button->SetTextAlignment(kTextAlignCenter);
		// Half the window width, so that centred text lies around x = 100 of the 200 wide window.
		button->SetElementPosition(Point3D(kMenuWidth * 0.5F, y, 0.0F));
		window->AppendSubnode(button);
		return (button);
	}
}

namespace
{
	void PauseRunningGame(void)
	{
		TheGameApplication->PauseGame();
	}

	void ResumeRunningGame(void)
	{
		TheGameApplication->ResumeGame();
	}

	void HideCockpit(void)
	{
		if (TheDisplayInterface)
		{
			TheDisplayInterface->Hide();
		}
	}

	void RestoreCockpit(void)
	{
		if (TheDisplayInterface)
		{
			TheDisplayInterface->RestoreDisplay();
		}
	}

	// The game's player constructor makes every player a game player.
	void HoldMenuPlayer(void)
	{
		GamePlayer *player = (TheMessageMgr) ? static_cast<GamePlayer *>(TheMessageMgr->GetLocalPlayer()) : nullptr;
		if (player)
		{
			// The flag is added to those already set, so the player's other flags survive.
			player->SetPlayerFlags(player->GetPlayerFlags() | GamePlayer::kPlayerMenuBackground);
		}
	}

	void TakeStartSettings(const GameStartInfo *info)
	{
		TheGameApplication->SetStartSettings(*info);
	}

	void SetApplicationGameMode(int32 mode)
	{
		TheGameApplication->SetGameMode(mode);
	}

	// The intro goes too: when its time is up it opens the menu background, whose menu world would take the
	// place of the world just loaded.
	void DeleteMenuBackground(void)
	{
		delete TheIntroWindow;
		// The destructor also deletes the main menu window, and it leaves a world that has
		// replaced the menu world loaded.
		delete TheMenuWorldInterface;
	}

	void ClearMouseLook(void)
	{
		TheGameApplication->ResetLookInput();
	}

	// What the application asks of the menu background: whether it is open, and its layout after a display change.
	class MenuDisplayLink final : public GameDisplayLink
	{
		public:

			bool MainMenuOpen(void) const override
			{
				return (TheMenuWorldInterface != nullptr);
			}

			void UpdateMenuLayout(void) override
			{
				if (TheMenuWorldInterface)
				{
					TheMenuWorldInterface->UpdateLayout();
				}
			}
	};

	// The application keeps only the address, so the link has to be a static object; install and
	// remove recognise it by that address.
	MenuDisplayLink menuDisplayLink;

	// Fills an empty entry only, so a hook that someone else has set beforehand stays in force and
	// a repeated install changes nothing.
	template <class T> void InstallHook(T *&entry, T *hook)
	{
		if (!entry)
		{
			entry = hook;
		}
	}

	// The counterpart of InstallHook: an entry that holds another function is left alone, so
	// removal can't undo someone else's hook.
	template <class T> void RemoveHook(T *&entry, T *hook)
	{
		if (entry == hook)
		{
			entry = nullptr;
		}
	}
}

void Kz::InstallMenuHooks(void)
{
	InstallHook(TheMenuHooks.pauseGame, &PauseRunningGame);
	InstallHook(TheMenuHooks.resumeGame, &ResumeRunningGame);
	InstallHook(TheMenuHooks.hideCockpitDisplay, &HideCockpit);
	InstallHook(TheMenuHooks.restoreCockpitDisplay, &RestoreCockpit);
	InstallHook(TheMenuHooks.holdLocalPlayer, &HoldMenuPlayer);
	InstallHook(TheMenuHooks.setStartSettings, &TakeStartSettings);
	InstallHook(TheMenuHooks.setGameMode, &SetApplicationGameMode);
	InstallHook(TheMenuHooks.clearMouseLook, &ClearMouseLook);
	InstallHook(TheGamePieceHooks.deleteMenuBackground, &DeleteMenuBackground);
	InstallHook(TheGameScreenHooks.createMenuBackground, &MenuWorldInterface::Create);
	// Unlike the hooks, the display link takes the place of any other link that is set.
	if (TheGameApplication->GetDisplayLink() != &menuDisplayLink)
	{
		TheGameApplication->SetDisplayLink(&menuDisplayLink);
	}
}

void Kz::RemoveMenuHooks(void)
{
	RemoveHook(TheMenuHooks.pauseGame, &PauseRunningGame);
	RemoveHook(TheMenuHooks.resumeGame, &ResumeRunningGame);
	RemoveHook(TheMenuHooks.hideCockpitDisplay, &HideCockpit);
	RemoveHook(TheMenuHooks.restoreCockpitDisplay, &RestoreCockpit);
	RemoveHook(TheMenuHooks.holdLocalPlayer, &HoldMenuPlayer);
	RemoveHook(TheMenuHooks.setStartSettings, &TakeStartSettings);
	RemoveHook(TheMenuHooks.setGameMode, &SetApplicationGameMode);
	RemoveHook(TheMenuHooks.clearMouseLook, &ClearMouseLook);
	RemoveHook(TheGamePieceHooks.deleteMenuBackground, &DeleteMenuBackground);
	RemoveHook(TheGameScreenHooks.createMenuBackground, &MenuWorldInterface::Create);
	if (TheGameApplication->GetDisplayLink() == &menuDisplayLink)
	{
		TheGameApplication->SetDisplayLink(nullptr);
	}
}

// The absent value is returned only when the variable or the engine doesn't exist; a variable that
// exists is converted from its text, whatever that text is.
int32 MenuVariables::GetInteger(const char *name, int32 absent)
{
	const Variable *variable = (TheEngine) ? TheEngine->GetVariable(name) : nullptr;
	return ((variable) ? Text::StringToInteger(variable->GetValue()) : absent);
}

float MenuVariables::GetFloat(const char *name, float absent)
{
	const Variable *variable = (TheEngine) ? TheEngine->GetVariable(name) : nullptr;
	return ((variable) ? Text::StringToFloat(variable->GetValue()) : absent);
}

void MenuVariables::SetInteger(const char *name, int32 value)
{
	// The "0" is only the initial text for InitVariable; the real value is set right after it.
	// Storing the variables in the script is left to Write.
	Variable *variable = (TheEngine) ? TheEngine->InitVariable(name, "0") : nullptr;
	if (variable)
	{
		variable->SetIntegerValue(value);
	}
}

void MenuVariables::SetFloat(const char *name, float value)
{
	Variable *variable = (TheEngine) ? TheEngine->InitVariable(name, "0") : nullptr;
	if (variable)
	{
		variable->SetFloatValue(value);
	}
}

void MenuVariables::Write(void)
{
	if (TheEngine)
	{
		TheEngine->WriteVariables(kVariablesScriptName);
	}
}

// The position is relative to the window, which takes the element as a subnode. The result is null
// if the element couldn't be made, and the setters below accept that.
TextElement *MenuControls::AddText(Window *window, const char *text, const char *fontName, const ColorRGBA& color, float x, float y)
{
	Font *font = Font::Get(fontName);
	TextElement *element = new TextElement(text, font);
	if (font)
	{
		font->Release();
	}

	if (!element)
	{
		return (nullptr);
	}

	element->SetTextColor(color);
	element->SetElementPosition(Point3D(x, y, 0.0F));
	window->AppendSubnode(element);
	return (element);
}

CheckBoxElement *MenuControls::AddCheckBox(Window *window, const char *text, float x, float y)
{
	Font *font = Font::Get("font/Heading");
	CheckBoxElement *box = new CheckBoxElement(text, font);
	if (font)
	{
		font->Release();
	}

	if (!box)
	{
		return (nullptr);
	}

	box->SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	box->SetElementPosition(Point3D(x, y, 0.0F));
	window->AppendSubnode(box);
	return (box);
}

PopupMenuElement *MenuControls::AddPopup(Window *window, float width, float height, float itemHeight, const char *const *items, int32 count, float x, float y)
{
	Font *font = Font::Get("font/Heading");
	PopupMenuElement *popup = new PopupMenuElement(width, height, itemHeight, font);
	if (font)
	{
		font->Release();
	}

	if (!popup)
	{
		return (nullptr);
	}

	for (int32 a = 0; a < count; a++)
	{
		// Items go in by array order, so the array needs at least count entries; a count of 0
		// leaves the added list empty.
		MenuItem *item = new MenuItem(items[a]);
		if (item)
		{
			popup->GetMenu()->Append(item);
		}
	}

	popup->SetElementPosition(Point3D(x, y, 0.0F));
	window->AppendSubnode(popup);
	return (popup);
}

SliderElement *MenuControls::AddSlider(Window *window, float width, int32 maxValue, int32 value, float x, float y)
{
	SliderElement *slider = new SliderElement(width, maxValue);
	if (!slider)
	{
		return (nullptr);
	}

	slider->SetValue(value);
	slider->SetElementPosition(Point3D(x, y, 0.0F));
	window->AppendSubnode(slider);
	return (slider);
}

// Any nonzero box value becomes 1, so callers store just 0 or 1. The box must not be null here,
// unlike in the setters below.
int32 MenuControls::CheckValue(const CheckBoxElement *box)
{
	return ((box->GetValue() != 0) ? 1 : 0);
}

void MenuControls::SetNumber(TextElement *text, int32 value)
{
	if (!text)
	{
		return;
	}

	char number[16];
	// The limit of 15 leaves room for the terminator in the 16 characters; the longest value,
	// -2147483648, needs 11.
	Text::IntegerToString(value, number, 15);
	text->SetText(number);
}

void MenuControls::SetCheck(CheckBoxElement *box, bool checked)
{
	if (box)
	{
		box->SetValue((checked) ? 1 : 0);
	}
}

void MenuControls::SetPopupSelection(PopupMenuElement *popup, int32 selection)
{
	if (popup)
	{
		popup->SetSelection(selection);
	}
}

// A missing slider reads as 0, which the caller can't tell from a slider that stands at 0.
int32 MenuControls::GetSliderValue(const SliderElement *slider)
{
	return ((slider) ? slider->GetValue() : 0);
}

// Returns true when the window is open afterwards, whether it was already there or has just been
// made. A window that is already open is only brought to the front as the active one.
bool Kz::OpenMenuWindow(Window *open, GameWindow *(*make)(void))
{
	if (open)
	{
		TheInterfaceMgr->SetActiveWindow(open);
		return (true);
	}

	// The count is taken before the construction, so that KeepBuiltScreen can tell whether an
	// allocation failed while the window was being built.
	uint64 failed = GetThreadFailedRequestCount();
	GameWindow *window = (*make)();
	if (!KeepBuiltScreen(window, failed))
	{
		return (false);
	}

	// The application receives the window only once it has been accepted, so a rejected one is
	// never added.
	TheGameApplication->AddWindow(window);
	return (true);
}

// Without an application the visible placeholder is returned, so the result can still be used as a
// button's text.
const char *Kz::GetMenuString(const StringID& identifier)
{
	return ((TheGameApplication) ? TheGameApplication->GetStringTable().GetString(identifier) : "<missing>");
}

// With overRunningGame false the background loads the menu world and shows a clock. With true it
// keeps the current world, changes its colours, pauses the game and hides the cockpit display.
MenuWorldInterface::MenuWorldInterface(bool overRunningGame)
{
	TheMenuWorldInterface = this;

	float width = (float) InterfaceMgr::GetDisplayWidth();
	float height = (float) InterfaceMgr::GetDisplayHeight();

	// These are cleared before LoadMenuWorld, which may return early and leave them as they are;
	// the destructor chooses what to undo by menuWorld.
	menuWorld = nullptr;
	viewport = nullptr;
	clockText = nullptr;
	hoverSound = nullptr;
	clickSound = nullptr;
	state = kStateSlidingIn;
	mainMenuOpened = false;
	startGame = false;
	if (!overRunningGame)
	{
		LoadMenuWorld(width, height);
	}

	// Just beyond the right edge; the task slides it in.
	// Without memory for a part the construction still runs to its end, so that the destructor, which
	// Create calls for such a background, undoes exactly what was done.
	sidePanel = new QuadElement(kPanelWidth, height);
	if (sidePanel)
	{
		sidePanel->SetVertexColor(0, ColorRGBA(0.25F, 0.25F, 0.25F, 0.25F));
		sidePanel->SetVertexColor(1, ColorRGBA(0.5F, 0.5F, 0.5F, 0.5F));
		sidePanel->SetVertexColor(2, ColorRGBA(0.5F, 0.5F, 0.5F, 0.5F));
		sidePanel->SetVertexColor(3, ColorRGBA(0.25F, 0.25F, 0.25F, 0.25F));
		sidePanel->SetElementPosition(Point3D(width, 0.0F, 0.0F));
		AppendSubnode(sidePanel);
	}

	if (!overRunningGame)
	{
		Font *font = Font::Get("font/Verdana");
		clockText = new TextElement("", font);
		if (font)
		{
			font->Release();
		}

		if ((clockText) && (!sidePanel))
		{
			// Without the panel the text has no parent to hold it. Clearing the pointer makes the
			// later code, which tests it, skip the clock.
			delete clockText;
			clockText = nullptr;
		}

		if (clockText)
		{
			clockText->SetTextAlignment(kTextAlignCenter);
			clockText->SetTextColor(kClockColor);
			// Relative to the panel: with a display height of 720 and a line height of 18 the text
			// starts at 720 - 18 - 5 = 697. UpdateLayout repeats this formula, so change both
			// together.
			clockText->SetElementPosition(Point3D(kPanelWidth * 0.5F, height - ClockLineHeight(clockText) - 5.0F, 0.0F));
			// Hidden until the panel has arrived and InterfaceTask opens the main menu.
			clockText->Hide();
			sidePanel->AppendSubnode(clockText);
		}
	}
	else
	{
		// The paused game shows in shades of its red behind the menu.
		const ColorRGBA row(1.0F, 0.0F, 0.0F, 1.0F);
		SetWorldColorRows(row, row, row);
		CallHook(TheMenuHooks.pauseGame);
		CallHook(TheMenuHooks.hideCockpitDisplay);
	}

	hoverSound = LoadSound("sound/interface/hover");
	clickSound = LoadSound("sound/interface/click");
	// The hooks only borrow the sounds; this object holds the references and withdraws the
	// pointers before releasing them.
	TheGameScreenHooks.hoverSound = hoverSound;
	TheGameScreenHooks.clickSound = clickSound;

	if (TheInterfaceMgr)
	{
		// The pointer starts in the middle of the display, at (640, 360) for 1280 by 720.
		TheInterfaceMgr->SetMousePosition(Point{(int32) (width * 0.5F), (int32) (height * 0.5F)});
	}

}

MenuWorldInterface::~MenuWorldInterface()
{
	// The menu goes first, while the background it belongs to is still whole. If no menu is open
	// the pointer is null and nothing happens.
	delete TheMainMenuWindow;

	// A menu world means that LoadMenuWorld began a game and created the managers, so these are
	// ended and released here, and the world is unloaded last.
	if (menuWorld)
	{
		if (TheAudioCaptureMgr)
		{
			TheAudioCaptureMgr->StopAudioCapture();
		}

		if (TheMessageMgr)
		{
			TheMessageMgr->EndGame();
		}

		WeatherMgr::Release();
		DaylightMgr::Release();
		TrafficMgr::Release();

		// Another world may have replaced the menu world meanwhile; that one is not ours to unload.
		if ((TheWorldMgr) && (TheWorldMgr->GetWorld() == menuWorld))
		{
			TheWorldMgr->UnloadWorld();
		}
	}
	else if ((TheMessageMgr) && (TheMessageMgr->GetLocalPlayer()))
	{
		// Undoes the pause and the hidden cockpit. The world's colours are not restored here: the
		// back button and the failure path of Create do that themselves.
		CallHook(TheMenuHooks.resumeGame);
		CallHook(TheMenuHooks.restoreCockpitDisplay);
	}

	// Cleared only if it is still our sound, so a sound that another owner has put there stays.
	// This has to come before the release, or the hook would keep a pointer to a released sound.
	if (TheGameScreenHooks.hoverSound == hoverSound)
	{
		TheGameScreenHooks.hoverSound = nullptr;
	}

	if (TheGameScreenHooks.clickSound == clickSound)
	{
		TheGameScreenHooks.clickSound = nullptr;
	}

	if (hoverSound)
	{
		hoverSound->Release();
	}

	if (clickSound)
	{
		clickSound->Release();
	}

	// Cleared last, so MainMenuOpen still reports true while the teardown runs.
	TheMenuWorldInterface = nullptr;
}

// On a failed load menuWorld stays null, so the destructor won't end a game or unload a world that
// was never set up here.
void MenuWorldInterface::LoadMenuWorld(float width, float height)
{
	if ((!TheWorldMgr) || (TheWorldMgr->LoadWorld("world/menu") != kEngineOkay))
	{
		return;
	}

	menuWorld = TheWorldMgr->GetWorld();

	Node *root = menuWorld->GetRootNode();
	// Walks the node tree from the root to the first camera of any type; camera ends up null if
	// there is none. Whether it is a frustum camera is tested further down.
	Node *camera = root;
	while ((camera) && (camera->GetNodeType() != kNodeCamera))
	{
		camera = root->GetNextNode(camera);
	}

	viewport = new FrustumViewportElement(width, height, 2.0F);
	if (!viewport)
	{
		return;
	}

	// The callback adds nothing to the render list, so the viewport contributes no renderables
	// through it.
	viewport->renderProc = [](List<Renderable> *, ViewportElement *, void *) {};
	viewport->renderCookie = this;
	PrependSubnode(viewport);

	// A menu world without a frustum camera is still shown, through the world's own view.
	if ((camera) && (static_cast<Camera *>(camera)->GetCameraType() == kCameraFrustum))
	{
		float altitude = 0.0F;
		float unused = 0.0F;
		float azimuth = 0.0F;
		// The middle angle is dropped, so a tilt of the camera about that axis isn't carried over.
		// Note that the angles come out altitude first, while SetCameraTransform takes the azimuth
		// first.
		camera->GetNodeTransform().GetEulerAngles(&altitude, &unused, &azimuth);
		viewport->SetCameraTransform(azimuth, altitude, camera->GetNodePosition());
		menuWorld->SetCamera(static_cast<FrustumCamera *>(camera));
	}

	// InterfaceTask holds the panel back until this fade has finished.
	static_cast<GameWorld *>(menuWorld)->StartScreenFade(ScreenFade::kFadeIn, kFadeSeconds);

	if (TheGameTimer)
	{
		// The timer starts from the system's time and is flagged as running; the clock on the
		// panel shows its current time.
		TheGameTimer->Initialize(GameTimer::GetSystemTime());
		TheGameTimer->SetTimerFlags(TheGameTimer->GetTimerFlags() | GameTimer::kTimerResetPending | GameTimer::kTimerRunning);
	}

	// Each manager is tested after its Create, since the pointer may be null. The destructor
	// releases all three.
	DaylightMgr::Create();
	if (TheDaylightMgr)
	{
		TheDaylightMgr->Initialize();
	}

	WeatherMgr::Create();
	if (TheWeatherMgr)
	{
		TheWeatherMgr->SetWeatherMode(0);
	}

	TrafficMgr::Create();
	if (TheTrafficMgr)
	{
		TheTrafficMgr->Initialize(static_cast<GameWorld *>(menuWorld));
	}

	if (TheMessageMgr)
	{
		// Paired with EndGame in the destructor.
		TheMessageMgr->BeginSinglePlayerGame();
	}

	// The hook looks up the local player, so it has to come after the game has begun.
	CallHook(TheMenuHooks.holdLocalPlayer);

	if (TheInputMgr)
	{
		TheInputMgr->SetInputMode(kInputInactive);
	}
}

// The caller owns one reference to the result and must release it. Null means that the sound
// couldn't be made or loaded, and the menu then does without it.
Sound *MenuWorldInterface::LoadSound(const char *name)
{
	Sound *sound = new Sound;
	if (!sound)
	{
		return (nullptr);
	}

	if (sound->Load(name) != kEngineOkay)
	{
		sound->Release();
		return (nullptr);
	}

	sound->SetSoundFlags(sound->GetSoundFlags() | kSoundPersistent);
	if (TheSoundMgr)
	{
		sound->SetSoundGroup(TheSoundMgr->GetSoundGroupMap()->Find(Type('efct')));
	}

	// Requested after the group is set, because the update applies that group's volume.
	sound->SetUpdateFlags(sound->GetUpdateFlags() | kSoundUpdateVolume);
	return (sound);
}

void MenuWorldInterface::Create(bool overRunningGame)
{
	// Only one background exists at a time; a second request is ignored, whichever kind it asks
	// for.
	if (TheMenuWorldInterface)
	{
		return;
	}

	// Before any game (the intro, the loading screen) there is nothing to lie over.
	if ((overRunningGame) && ((!TheWorldMgr) || (!TheWorldMgr->GetWorld())))
	{
		return;
	}

	uint64 failed = GetThreadFailedRequestCount();
	MenuWorldInterface *screen = new MenuWorldInterface(overRunningGame);
	if (!KeepBuiltScreen(screen, failed))
	{
		// The game goes on in its own colours, as after the back button.
		if (overRunningGame)
		{
			// The constructor has already changed the world's colours, and the destructor doesn't
			// put them back.
			const ColorRGBA identity[3] = {{1.0F, 0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 1.0F}};
			SetWorldColorRows(identity[0], identity[1], identity[2]);
		}

		return;
	}

	TheGameApplication->AddInterface(screen);
}

bool MenuWorldInterface::MenuWorldShown(void)
{
	// False for a background over a running game, which has no world of its own; the main menu
	// picks its buttons by this.
	return ((TheMenuWorldInterface) && (TheMenuWorldInterface->menuWorld));
}

// Without a world the answer is kFadeIn, as if the fade were over, so the panel doesn't wait for a
// fade that can't happen.
int32 MenuWorldInterface::GetFadeState(void)
{
	const GameWorld *world = GetCurrentGameWorld();
	return ((world) ? world->GetScreenFade()->GetFadeResult() : ScreenFade::kFadeIn);
}

// Only starts the departure: InterfaceTask moves the panel out over the following calls and then
// deletes the background. With start true it also waits for the dark screen and creates the
// loading interface.
void MenuWorldInterface::StartLeaving(bool start)
{
	startGame = start;
	state = kStateSlidingOut;
	if (clockText)
	{
		clockText->Hide();
	}
}

// Puts the panel at its final place at the new right edge, even while it is still sliding in; the
// next task then finds it fully visible and goes on to kStateShown.
void MenuWorldInterface::UpdateLayout(void)
{
	float width = (float) InterfaceMgr::GetDisplayWidth();
	float height = (float) InterfaceMgr::GetDisplayHeight();

	sidePanel->SetElementSize(kPanelWidth, height);
	sidePanel->SetElementPosition(Point3D(width - kPanelWidth, 0.0F, 0.0F));
	sidePanel->Invalidate();

	if (clockText)
	{
		clockText->SetElementPosition(Point3D(kPanelWidth * 0.5F, height - ClockLineHeight(clockText) - 5.0F, 0.0F));
		clockText->Invalidate();
	}
}

// Runs the background through its states: sliding in, shown, sliding out, finished. The last one
// deletes the object.
void MenuWorldInterface::InterfaceTask(void)
{
	float width = (float) InterfaceMgr::GetDisplayWidth();
	float dt = (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;
	Point3D position = sidePanel->GetElementPosition();

	switch (state)
	{
		case kStateSlidingIn:

			// The panel waits at the edge until the screen has faded in.
			if (GetFadeState() == ScreenFade::kFadeIn)
			{
				// The panel moves one pixel for each unit of delta time, so its speed doesn't
				// depend on the frame rate.
				position.x -= dt;
				if (width - position.x >= kPanelWidth)
				{
					// Takes back any overshoot. On a 1280 wide display with a 200 wide panel, a
					// step from 1085 to 1069 shows 211 pixels, so the panel is set to 1080.
					position.x = width - kPanelWidth;
					state = kStateShown;
				}

				sidePanel->SetElementPosition(position);
				sidePanel->Invalidate();
			}

			break;

		case kStateShown:

			if ((!mainMenuOpened) && (GetFadeState() == ScreenFade::kFadeIn))
			{
				MainMenuWindow::Open();
				if (clockText)
				{
					clockText->Show();
				}

				// Set once and never cleared, so the task doesn't open the menu again when the
				// player moves on to another window.
				mainMenuOpened = true;
			}

			if ((clockText) && (TheGameTimer) && (TheGameApplication))
			{
				// The twelve hour setting is read at every call, so a change to it shows at once.
				clockText->SetText(TheGameTimer->GetCurrentTime().GetString(true, TheGameApplication->GetTwelveHourClock() != 0, false));
			}

			break;

		case kStateSlidingOut:

			position.x += dt;
			if (width - position.x <= 0.0F)
			{
				position.x = width;
				GameWorld *world = GetCurrentGameWorld();
				// Only the menu's own world is faded out; a paused game behind the menu stays
				// visible.
				if ((world) && (world == menuWorld))
				{
					world->StartScreenFade(ScreenFade::kFadeOut, kFadeSeconds);
				}

				state = kStateFinished;
			}

			sidePanel->SetElementPosition(position);
			sidePanel->Invalidate();
			break;

		default:

			// With startGame false the background goes at once, and its destructor resumes a
			// paused game.
			if (startGame)
			{
				// The menu world leaves dark; without a world there is nothing to wait for.
				if ((GetCurrentGameWorld()) && (GetFadeState() != ScreenFade::kFadeOut))
				{
					break;
				}

				// Created before the background is deleted, so that the loading screen takes over
				// without a gap.
				LoadingInterface::Create();
			}

			delete this;
			// The object no longer exists here, so no member may be used after the delete.
			return;
	}
}

MainMenuWindow::MainMenuWindow() : GameWindow(kMenuWidth, kMenuHeight, kMenuWindowFlags)
{
	TheMainMenuWindow = this;
	PlaceOnSidePanel(this);

	// No menu world is taken to mean that the menu lies over a game.
	bool gameRunning = !MenuWorldInterface::MenuWorldShown();

	// Back and end game exist only over a game, new game only without one. The missing buttons
	// stay null, so HandleElementTrigger never matches them with a real element.
	backButton = (gameRunning) ? AddMenuButton(StringID('MAIN', 'SNGL', 'BACK'), 0.0F) : nullptr;
	newGameButton = (!gameRunning) ? AddMenuButton(StringID('MAIN', 'SNGL', 'DEMO'), 20.0F) : nullptr;
	optionsButton = AddMenuButton(StringID('MAIN', 'SETT'), 50.0F);
	endGameButton = (gameRunning) ? AddMenuButton(StringID('MAIN', 'EXIT'), 220.0F) : nullptr;
	quitButton = AddMenuButton(StringID('MAIN', 'QUIT'), 250.0F);
}

MainMenuWindow::~MainMenuWindow()
{
	TheMainMenuWindow = nullptr;
}

MenuButtonElement *MainMenuWindow::AddMenuButton(const StringID& identifier, float y)
{
	return (NewMenuButton(this, GetMenuString(identifier), y));
}

void MainMenuWindow::Open(void)
{
	// The explicit cast gives the lambda the return type GameWindow *, without which it wouldn't
	// convert to the function pointer that OpenMenuWindow takes.
	OpenMenuWindow(TheMainMenuWindow, [] { return (static_cast<GameWindow *>(new MainMenuWindow)); });
}

bool MainMenuWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if ((eventType == kEventKeyDown) && (key == kKeyCodeEscape))
	{
		// Without a game behind the menu there is nowhere to go back to.
		if (backButton)
		{
			// Escape takes the same path as a click on the button. The trigger may delete this
			// window, so nothing but the return follows it.
			backButton->TriggerElement();
		}

		return (true);
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

void MainMenuWindow::HandleElementTrigger(Element *element)
{
	if (element == backButton)
	{
		const ColorRGBA identity[3] = {{1.0F, 0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 1.0F}};
		// The colours return at once, while the game itself resumes only when the panel has slid
		// out and the background is deleted.
		SetWorldColorRows(identity[0], identity[1], identity[2]);
		if (TheMenuWorldInterface)
		{
			TheMenuWorldInterface->StartLeaving(false);
		}

		delete this;
	}
	else if (element == newGameButton)
	{
		// Without memory for the dialog the menu stays, so that the player is never left without one.
		NewGameWindow::Open();
		if (TheNewGameWindow)
		{
			// Set before this menu goes, so the dialog already knows what to run on completion
			// when it is the only window left.
			TheNewGameWindow->SetCompletionProc(&ReopenProc<NewGameWindow>);
			delete this;
		}
	}
	else if (element == optionsButton)
	{
		OptionsWindow::Open();
		if (TheOptionsWindow)
		{
			// No completion procedure is needed, because the return button of the options opens
			// the main menu itself.
			delete this;
		}
	}
	else if (element == endGameButton)
	{
		// The background takes this menu with it, resumes the game and brings the cockpit display back,
		// so that the game ends from its running state.
		if (TheMenuWorldInterface)
		{
			// The background's destructor deletes this window as well, so the code below uses
			// globals and static functions only.
			delete TheMenuWorldInterface;
		}
		else
		{
			delete this;
		}

		if (TheGameScreenHooks.endGame)
		{
			(*TheGameScreenHooks.endGame)();
		}

		// Has to follow the delete above, since Create does nothing while a background exists. The
		// new one loads the menu world and opens a fresh menu once its panel is in place.
		MenuWorldInterface::Create(false);
	}
	else if (element == quitButton)
	{
		// Without memory for the outro the menu stays, so that the player is never left without one.
		IntroWindow::Open(true);
		if (TheIntroWindow)
		{
			delete this;
		}
	}
}

OptionsWindow::OptionsWindow() : GameWindow(kMenuWidth, kMenuHeight, kMenuWindowFlags)
{
	TheOptionsWindow = this;
	PlaceOnSidePanel(this);

	graphicsButton = NewMenuButton(this, GetMenuString(StringID('MAIN', 'SETT', 'GRAF')), 50.0F);
	soundButton = NewMenuButton(this, GetMenuString(StringID('MAIN', 'SETT', 'SOND')), 80.0F);
	controlsButton = NewMenuButton(this, GetMenuString(StringID('MAIN', 'SETT', 'CTRL')), 110.0F);

	// Traffic and its density have no other place in the menus.
	gameButton = NewMenuButton(this, GetMenuString(StringID('PSET')), 140.0F);

	// At the same height as the quit button of the main menu, so the last button stays in place
	// when the windows change.
	returnButton = NewMenuButton(this, GetMenuString(StringID('BTTN', 'RTRN')), 250.0F);
}

OptionsWindow::~OptionsWindow()
{
	TheOptionsWindow = nullptr;
}

void OptionsWindow::Open(void)
{
	OpenMenuWindow(TheOptionsWindow, [] { return (static_cast<GameWindow *>(new OptionsWindow)); });
}

bool OptionsWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if ((eventType == kEventKeyDown) && (key == kKeyCodeEscape))
	{
		// Goes through HandleElementTrigger like a click, which may delete this window, so no
		// member is used afterwards.
		returnButton->TriggerElement();
		return (true);
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

// Each branch opens the next window and returns early if its global pointer is still null; falling
// out of the chain means a successor is open and this window can go.
void OptionsWindow::HandleElementTrigger(Element *element)
{
	// Without memory for the next window this one stays, so that the player is never left without a menu.
	if (element == graphicsButton)
	{
		GraphicsSettingsWindow::Open();
		if (!TheGraphicsSettingsWindow)
		{
			return;
		}

		TheGraphicsSettingsWindow->SetCompletionProc(&ReopenProc<GraphicsSettingsWindow>);
	}
	else if (element == soundButton)
	{
		SoundSettingsWindow::Open();
		if (!TheSoundSettingsWindow)
		{
			return;
		}

		TheSoundSettingsWindow->SetCompletionProc(&ReopenProc<SoundSettingsWindow>);
	}
	else if (element == controlsButton)
	{
		ControlSettingsWindow::Open();
		if (!TheControlSettingsWindow)
		{
			return;
		}

		// On completion the dialog runs this procedure, since the options window that opened it no
		// longer exists by then.
		TheControlSettingsWindow->SetCompletionProc(&ReopenProc<ControlSettingsWindow>);
	}
	else if (element == gameButton)
	{
		GameSettingsWindow::Open();
		if (!TheGameSettingsWindow)
		{
			return;
		}

		TheGameSettingsWindow->SetCompletionProc(&ReopenProc<GameSettingsWindow>);
	}
	else if (element == returnButton)
	{
		MainMenuWindow::Open();
		if (!TheMainMenuWindow)
		{
			return;
		}
	}
	else
	{
		// An element that is none of the buttons must not reach the delete below, or the player
		// would lose the menu.
		return;
	}

	delete this;
}
