/*
 * Gives the game's screens their common parts: element makers that cope with a used-up heap, the
 * dialog look and the text button. A screen is built straight through even when pieces come back
 * null; KeepBuiltScreen then decides from the thread's count of failed requests whether the result
 * stays or is deleted. Ownership passes to the super element as soon as PlaceScreenElement appends
 * a piece. A button picks its colour from its element state in Build and turns a tracked mouse
 * press into a trigger, after which neither the button nor its window may be touched.
 */
#include "story/GameWindows.h"

#include "core/Engine.h"
#include "devices/SoundMgr.h"
#include "interface/Font.h"
#include "interface/Widgets.h"

using namespace Kz;

namespace Kz
{
	GameScreenHooks TheGameScreenHooks;
}

MenuButtonElement *MenuButtonElement::hoverSoundButton = nullptr;

namespace
{
	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);

	// A sound that is still playing is not started over.
	void PlayMenuSound(Sound *sound)
	{
		if ((sound) && (sound->GetSoundState() != kSoundStatePlaying))
		{
			sound->Play();
		}
	}
}

TextElement *Kz::MakeScreenText(const char *text, const char *fontName, const ColorRGBA& color)
{
	Font *font = Font::Get(fontName);
	// The font is released only after the element has been made, so that it is held without a gap
	// while the element takes its own reference.
	TextElement *element = new TextElement(text, font);
	if (font)
	{
		font->Release();
	}

	if (element)
	{
		element->SetTextColor(color);
	}

	return (element);
}

bool Kz::KeepBuiltScreen(Element *screen, uint64 failedBefore)
{
	// The count catches what the pointer cannot: a screen that exists but lost one label. With 7
	// failures before and 8 now, a non-null screen is still deleted.
	if ((screen) && (GetThreadFailedRequestCount() == failedBefore))
	{
		return (true);
	}

	// Half a screen could leave the player without a way out of it.
	delete screen;
	Engine::Report("A screen could not be opened: out of memory", kReportLog | kReportError);
	return (false);
}

void Kz::PlaceScreenElement(Element *super, Element *element, float x, float y)
{
	if (!element)
	{
		return;
	}

	if (!super)
	{
		// Nothing would own it.
		delete element;
		return;
	}

	element->SetElementPosition(Point3D(x, y, 0.0F));
	super->AppendSubnode(element);
}

GameInterface::GameInterface() : Interface(kElementInterface), screenLink(this)
{
}

GameInterface::~GameInterface()
{
}

GameWindow::GameWindow(float width, float height, uint32 flags) : Window(width, height, nullptr, flags), screenLink(this)
{
}

GameWindow::~GameWindow()
{
}

void GameWindow::BuildDialogFrame(const char *title)
{
	QuadElement *plate = GetBackgroundElement();
	if (plate)
	{
		plate->SetQuadColor(ColorRGBA(0.3F, 0.3F, 0.3F, 0.75F));
	}

	QuadElement *strip = new QuadElement(GetElementWidth(), 20.0F);
	if (!strip)
	{
		return;
	}

	// The corners differ in opacity as well as in colour, from 0.5 at corner 0 down to 0.125 at
	// corner 2, so the strip fades across the window.
	strip->SetVertexColor(0, ColorRGBA(1.0F, 0.75F, 0.0F, 0.5F));
	strip->SetVertexColor(1, ColorRGBA(1.0F, 0.75F, 0.0F, 0.25F));
	strip->SetVertexColor(2, ColorRGBA(0.5F, 0.25F, 0.0F, 0.125F));
	strip->SetVertexColor(3, ColorRGBA(0.5F, 0.25F, 0.0F, 0.25F));
	PlaceScreenElement(this, strip, 0.0F, 0.0F);

	PlaceScreenElement(this, MakeScreenText(title, "font/Heading", kWhite), 2.0F, 2.0F);
}

MenuButtonElement *GameWindow::AddDialogButton(const char *text, float x)
{
	Font *font = Font::Get("font/Sword");
	MenuButtonElement *button = new MenuButtonElement(text, font);
	if (font)
	{
		font->Release();
	}

	// In a window 140 high the button lies at y = 110. The super element is this window and so
	// never null, which means the button is not deleted here and the returned pointer is either
	// null or owned by the window.
	PlaceScreenElement(this, button, x, GetElementHeight() - 30.0F);
	return (button);
}

void GameWindow::AddSectionHeading(const char *text, float x, float y, float width)
{
	const ColorRGBA dark(0.25F, 0.25F, 0.25F, 1.0F);
	const ColorRGBA light(0.5F, 0.5F, 0.5F, 1.0F);

	QuadElement *quad = new QuadElement(width, 19.0F);
	if (!quad)
	{
		return;
	}

	quad->SetVertexColor(0, dark);
	quad->SetVertexColor(1, dark);
	quad->SetVertexColor(2, light);
	quad->SetVertexColor(3, light);
	PlaceScreenElement(this, quad, x, y);

	PlaceScreenElement(this, MakeScreenText(text, "font/Heading", kWhite), x + 4.0F, y);
}

TextElement *GameWindow::AddLabel(const char *text, float x, float y)
{
	TextElement *label = MakeScreenText(text, "font/Heading", kWhite);
	PlaceScreenElement(this, label, x, y);
	return (label);
}

bool GameWindow::HandleDialogKeyboardEvent(EventType eventType, int32 key, uint32 modifiers, Element *confirm, Element *cancel)
{
	if (eventType == kEventKeyDown)
	{
		// Both roles may be given the same element. A null button leaves the key to the window
		// like any other key.
		Element *button = (key == kKeyCodeEnter) ? confirm : ((key == kKeyCodeEscape) ? cancel : nullptr);
		if (button)
		{
			// The trigger may close the dialog: nothing of it is touched afterwards.
			button->TriggerElement();
			return (true);
		}
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

MenuButtonElement::MenuButtonElement(const char *text, Font *font) :
		TextElement(text, font),
		normalColor(1.0F, 0.75F, 0.0F, 1.0F),
		pressedColor(0.5F, 0.5F, 0.5F, 1.0F),
		hoverColor(1.0F, 1.0F, 1.0F, 1.0F)
{
	SetTextColor(normalColor);
	// The flag is added to the state the base class set up; assigning it alone would drop the
	// other bits.
	SetElementState(GetElementState() | kElementHilite);
}

MenuButtonElement::~MenuButtonElement()
{
	// Only whether a button is remembered matters, but a dead one is never left behind.
	if (hoverSoundButton == this)
	{
		hoverSoundButton = nullptr;
	}
}

float MenuButtonElement::GetLineHeight(void) const
{
	const Font *font = GetFont();
	return ((font) ? font->GetGlyphHeight() + font->GetLineGap() : 0.0F);
}

bool MenuButtonElement::CalculatePickBox(Box2D *box) const
{
	// The box has to follow the alignment because the text grows from the anchor. For a text 80
	// wide it runs from 0 to 80 when left-aligned, -40 to 40 when centred and -80 to 0 when
	// right-aligned.
	float w = GetFormattedTextWidth();
	float left = 0.0F;
	switch (GetTextAlignment())
	{
		case kTextAlignCenter:
			left = -w * 0.5F;
			break;

		case kTextAlignRight:
			left = -w;
			break;

		default:
			break;
	}

	box->Set(left, 0.0F, left + w, GetLineHeight());
	return (true);
}

Type MenuButtonElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void MenuButtonElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (eventType == kEventMouseLeftDown)
	{
		PlayMenuSound(TheGameScreenHooks.clickSound);
	}

	// Events of all types go to the press tracking, not just the button down, and it is given the
	// same box that picking uses.
	Box2D box;
	CalculatePickBox(&box);
	if (TrackButtonPress(this, eventType, position, box))
	{
		// The trigger may delete the window and this button with it.
		TriggerElement();
	}
}

void MenuButtonElement::Build(void)
{
	uint32 state = GetElementState();
	// Pressed is tested before hover, so a button in both states is drawn grey. This branch leaves
	// hoverSoundButton alone: going from hover to pressed and back does not repeat the sound
	// unless some button was built in its normal colour in between.
	if (state & kElementSelected)
	{
		SetTextColor(pressedColor);
	}
	else if (state & kElementHover)
	{
		SetTextColor(hoverColor);
		if (!hoverSoundButton)
		{
			PlayMenuSound(TheGameScreenHooks.hoverSound);
			hoverSoundButton = this;
		}
	}
	else
	{
		SetTextColor(normalColor);
		hoverSoundButton = nullptr;
	}

	TextElement::Build();
}
