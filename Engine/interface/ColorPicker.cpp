/*
 * Builds and runs a modal-style colour dialog whose state is a current colour, a full-brightness
 * copy of it that holds the hue, and the slider positions as bytes. An edit to a channel goes into
 * the current colour, then the full-brightness colour and brightness slider are derived from the
 * sliders, and last the gradients are redrawn from both colours. A brightness edit runs the other
 * way: it rebuilds red, green and blue from the full-brightness colour and leaves that colour
 * alone. Sliders must therefore hold their new values before the derived values are computed.
 */
#include "interface/ColorPicker.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "core/HeapRequests.h"
#include "core/StringTable.h"

using namespace Kz;

namespace
{
	constexpr float kInverse255 = 0.003921569F;
	constexpr float kSliderWidth = 263.0F;

	// Indexed by channel, so the order must match the channel enumeration in the header.
	const Type kChannelLabel[ColorPicker::kChannelCount] = {'RED ', 'GREN', 'BLUE', 'ALPH', 'BRIT'};

	float Clamp01(float x)
	{
		return ((x < 0.0F) ? 0.0F : ((x > 1.0F) ? 1.0F : x));
	}

	// Truncates rather than rounds: 0.5 gives 127, and 0.999 gives 254. The float colour can thus
	// be finer than the byte that its slider shows.
	int32 ToByte(float x)
	{
		return ((int32) (Clamp01(x) * 255.0F));
	}

	// A left-to-right gradient on a quad.
	void SetGradient(QuadElement *quad, const ColorRGBA& left, const ColorRGBA& right)
	{
		quad->SetVertexColor(0, left);
		quad->SetVertexColor(1, left);
		quad->SetVertexColor(2, right);
		quad->SetVertexColor(3, right);
	}

	// The constructor steps around a part the heap could not give; whoever opens the picker then drops it.
	template <class type> type *Place(Window *window, type *element, float x, float y)
	{
		// A null element is passed through, so the caller's member becomes null and nothing is
		// appended.
		if (element)
		{
			element->SetElementPosition(Point3D(x, y, 0.0F));
			window->AppendSubnode(element);
		}

		return (element);
	}

	// With centered set, x is the middle of the text instead of its start: the swatch labels use
	// 37, the middle of a 50-wide swatch that starts at 12.
	TextElement *AddLabel(Window *window, const char *text, Font *font, float x, float y, bool centered)
	{
		TextElement *label = new TextElement(text, font);
		if (!label)
		{
			return (nullptr);
		}

		label->SetElementPosition(Point3D(x, y, 0.0F));
		if (centered)
		{
			label->SetTextAlignment(kTextAlignCenter);
		}

		window->AppendSubnode(label);
		return (label);
	}

	const char *PickerString(Type code)
	{
		return (InterfaceMgr::GetEngineString(StringID('CPCK', code)));
	}
}

// Rows are 56 units apart, which is also the height that the alpha row adds to the window (276 to
// 332). The channel loop relies on the enumeration order: red, green and blue come before
// brightness, whose starting value is their largest.
ColorPicker::ColorPicker(const char *title, const ColorRGBA& color, uint32 flags) :
		Window(416.0F, (flags & kColorPickerAlpha) ? 332.0F : 276.0F, title, kWindowTitleBar | kWindowCenter)
{
	currentColor.Set(Clamp01(color.red), Clamp01(color.green), Clamp01(color.blue), Clamp01(color.alpha));
	// Alpha is forced to 1 here, so both swatches start opaque whatever alpha the caller passed.
	originalColor.Set(currentColor.red, currentColor.green, currentColor.blue, 1.0F);
	fullBrightnessColor.Set(0.0F, 0.0F, 0.0F, 1.0F);

	float w = GetElementWidth();
	float h = GetElementHeight();

	Font *headingFont = Font::Get("font/Heading");
	// Taken before the first element is allocated; the comparison near the end then detects a
	// failed request among the parts.
	uint64 failed = GetThreadFailedRequestCount();
	okayButton = Place(this, new PushButtonElement(InterfaceMgr::GetEngineString(StringID('BTTN', 'OKAY')), headingFont), w - 70.0F, h - 28.0F);
	if (okayButton)
	{
		okayButton->SetElementState(okayButton->GetElementState() | kElementDefault);
	}

	cancelButton = Place(this, new PushButtonElement(InterfaceMgr::GetEngineString(StringID('BTTN', 'CANC')), headingFont), w - 140.0F, h - 28.0F);
	if (headingFont)
	{
		headingFont->Release();
	}

	Font *font = Font::Get("font/Gui");
	AddLabel(this, PickerString('ORIG'), font, 37.0F, 10.0F, true);
	initialSwatch = Place(this, new ColorBoxElement(50.0F, 40.0F, originalColor), 12.0F, 28.0F);

	AddLabel(this, PickerString('NEW '), font, 37.0F, 88.0F, true);
	newSwatch = Place(this, new ColorBoxElement(50.0F, 40.0F, originalColor), 12.0F, 106.0F);
	if (newSwatch)
	{
		// The new colour is display only; HandleElementTrigger acts on the initial swatch alone.
		newSwatch->Disable();
	}

	bool alpha = ((flags & kColorPickerAlpha) != 0);
	int32 largest = 0;
	for (int32 channel = 0; channel < kChannelCount; channel++)
	{
		// Cleared before the alpha test below can skip the row, because other methods test these
		// pointers for null to learn whether alpha is edited.
		slider[channel] = nullptr;
		gradient[channel] = nullptr;
		if (channel <= kChannelAlpha)
		{
			numberBox[channel] = nullptr;
		}

		if ((channel == kChannelAlpha) && (!alpha))
		{
			continue;
		}

		float y0 = 10.0F + 56.0F * (float) channel;
		if ((channel == kChannelBrightness) && (!alpha))
		{
			// Brightness moves up into the unused alpha row: 10 + 56 * 3 = 178 instead of 234.
			y0 = 178.0F;
		}

		AddLabel(this, PickerString(kChannelLabel[channel]), font, 92.0F, y0, false);

		// GetChannel has no case for brightness and would return alpha, hence the separate source.
		// Bytes 51, 102 and 204 start the brightness slider at 204.
		int32 value = (channel == kChannelBrightness) ? largest : ToByte(GetChannel(channel));
		if (channel < kChannelAlpha)
		{
			largest = (value > largest) ? value : largest;
		}

		slider[channel] = Place(this, new SliderElement(kSliderWidth, 255), 92.0F, y0 + 23.0F);
		if (slider[channel])
		{
			slider[channel]->SetValue(value);
			slider[channel]->SetTriggerProc(&SliderProc, this);
		}

		// One unit larger than the gradient on each side, this black quad forms its border.
		Place(this, new QuadElement(265.0F, 10.0F, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)), 91.0F, y0 + 36.0F);
		gradient[channel] = Place(this, new QuadElement(kSliderWidth, 8.0F), 92.0F, y0 + 37.0F);

		if (channel <= kChannelAlpha)
		{
			EditableTextElement *box = Place(this, new EditableTextElement(25.0F, 13.0F, 3, font), 368.0F, y0 + 18.0F);
			if (box)
			{
				box->SetEditableTextFlags(kEditableSelectAll);
				box->SetKeyFilter(&EditableTextElement::NumberKeyFilter);
				box->SetText(String<15>(value));
			}

			numberBox[channel] = box;
		}
	}

	if (font)
	{
		font->Release();
	}

	if (gradient[kChannelAlpha])
	{
		// Alpha's gradient does not depend on the colour, so it is set once and UpdateGradients
		// leaves it out.
		SetGradient(gradient[kChannelAlpha], ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F), ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	}

	// A picker that lacks a part is thrown away by its opener, so it is not filled in.
	if (GetThreadFailedRequestCount() != failed)
	{
		// The update methods below use sliders, gradients and the new swatch without null tests,
		// so they must not run on an incomplete picker.
		return;
	}

	SetFocusElement(numberBox[kChannelRed]);
	UpdateDerivedValues();
	UpdateGradients();
}

float ColorPicker::GetChannel(int32 channel) const
{
	switch (channel)
	{
		case kChannelRed: return (currentColor.red);
		case kChannelGreen: return (currentColor.green);
		case kChannelBlue: return (currentColor.blue);
		default: return (currentColor.alpha);
	}
}

void ColorPicker::SetChannel(int32 channel, float value)
{
	switch (channel)
	{
		case kChannelRed: currentColor.red = value; break;
		case kChannelGreen: currentColor.green = value; break;
		case kChannelBlue: currentColor.blue = value; break;
		default: currentColor.alpha = value; break;
	}
}

void ColorPicker::ShowChannelValue(int32 channel, int32 value)
{
	if (slider[channel])
	{
		slider[channel]->SetValue(value);
	}

	if ((channel <= kChannelAlpha) && (numberBox[channel]))
	{
		numberBox[channel]->SetText(String<15>(value));
	}
}

// Takes the largest byte from the sliders but scales the float colour. For 0.2, 0.4, 0.8 the
// sliders hold 51, 102, 204, so the scale is 1.25 and the full-brightness colour 0.25, 0.5, 1.0.
void ColorPicker::UpdateDerivedValues(void)
{
	int32 d = 0;
	for (int32 channel = kChannelRed; channel <= kChannelBlue; channel++)
	{
		int32 value = slider[channel]->GetValue();
		d = (value > d) ? value : d;
	}

	// Black has no hue: the brightness slider then makes greys.
	if (d != 0)
	{
		float scale = 255.0F / (float) d;
		fullBrightnessColor.Set(currentColor.red * scale, currentColor.green * scale, currentColor.blue * scale, 1.0F);
	}
	else
	{
		fullBrightnessColor.Set(0.0F, 0.0F, 0.0F, 1.0F);
	}

	slider[kChannelBrightness]->SetValue(d);
}

void ColorPicker::UpdateGradients(void)
{
	float r = currentColor.red;
	float g = currentColor.green;
	float b = currentColor.blue;
	newSwatch->SetColor(ColorRGBA(r, g, b, 1.0F));

	SetGradient(gradient[kChannelRed], ColorRGBA(0.0F, g, b, 1.0F), ColorRGBA(1.0F, g, b, 1.0F));
	SetGradient(gradient[kChannelGreen], ColorRGBA(r, 0.0F, b, 1.0F), ColorRGBA(r, 1.0F, b, 1.0F));
	SetGradient(gradient[kChannelBlue], ColorRGBA(r, g, 0.0F, 1.0F), ColorRGBA(r, g, 1.0F, 1.0F));

	const ColorRGBA& full = fullBrightnessColor;
	// Truncated slider bytes can push the largest component a little above 1: 0.5 shows as 127,
	// and 0.5 * 255 / 127 is about 1.004. Dividing by it brings the gradient's end back to 1.
	// Black has no component to divide by and ends in white.
	float largest = Fmax(Fmax(full.red, full.green), full.blue);
	ColorRGBA bright = (largest > 1.0F / 256.0F) ? ColorRGBA(full.red / largest, full.green / largest, full.blue / largest, 1.0F) : ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F);
	SetGradient(gradient[kChannelBrightness], ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F), bright);
}

// The largest component becomes f and the others keep their ratio to it: full brightness 0.25,
// 0.5, 1.0 with f = 0.5 gives 0.125, 0.25, 0.5. Black gives f in all three.
void ColorPicker::ChangeBrightness(float f)
{
	// Scaled from the full-brightness colour, so that the hue survives a brightness of 0.
	float r = fullBrightnessColor.red;
	float g = fullBrightnessColor.green;
	float b = fullBrightnessColor.blue;
	float red, green, blue;
	if ((r >= g) && (r >= b))
	{
		red = f;
		green = (r > 0.0F) ? g * f / r : f;
		blue = (r > 0.0F) ? b * f / r : f;
	}
	else if (g >= b)
	{
		green = f;
		red = (g > 0.0F) ? r * f / g : f;
		blue = (g > 0.0F) ? b * f / g : f;
	}
	else
	{
		blue = f;
		red = (b > 0.0F) ? r * f / b : f;
		green = (b > 0.0F) ? g * f / b : f;
	}

	currentColor.red = red;
	currentColor.green = green;
	currentColor.blue = blue;
	for (int32 channel = kChannelRed; channel <= kChannelBlue; channel++)
	{
		ShowChannelValue(channel, ToByte(GetChannel(channel)));
	}

	// UpdateDerivedValues is deliberately absent: at brightness 0 it would see black sliders and
	// overwrite the stored hue.
	UpdateGradients();
}

// Shared by all the sliders, with the picker as cookie. Brightness returns early, since it has no
// number box and must not reach UpdateDerivedValues.
void ColorPicker::SliderProc(Element *element, void *cookie)
{
	ColorPicker *picker = static_cast<ColorPicker *>(cookie);
	int32 value = static_cast<SliderElement *>(element)->GetValue();
	float f = (float) value * kInverse255;

	if (element == picker->slider[kChannelBrightness])
	{
		picker->ChangeBrightness(f);
		return;
	}

	for (int32 channel = kChannelRed; channel <= kChannelAlpha; channel++)
	{
		if (element == picker->slider[channel])
		{
			picker->SetChannel(channel, f);
			picker->numberBox[channel]->SetText(String<15>(value));
			picker->UpdateDerivedValues();
			picker->UpdateGradients();
			return;
		}
	}
}

// Enter and Escape are taken before the window sees them. Every key press is reported as handled,
// even one that changes nothing here.
bool ColorPicker::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if (eventType != kEventKeyDown)
	{
		return (Window::HandleKeyboardEvent(eventType, key, modifiers));
	}

	if (key == kKeyCodeEnter)
	{
		okayButton->TriggerElement();
		return (true);
	}

	if (key == kKeyCodeEscape)
	{
		cancelButton->TriggerElement();
		return (true);
	}

	// The window goes first so that the focused box already holds the edited text when it is read
	// below.
	Window::HandleKeyboardEvent(eventType, key, modifiers);
	if ((key == kKeyCodeBackspace) || (key == kKeyCodeDelete) || ((key >= '0') && (key <= '9')))
	{
		Element *focus = GetFocusElement();
		for (int32 channel = kChannelRed; channel <= kChannelAlpha; channel++)
		{
			EditableTextElement *box = numberBox[channel];
			if ((box) && (focus == box))
			{
				int32 value = Text::StringToInteger(box->GetText());
				// Three digits allow up to 999, so larger entries are cut to 255 in the box as
				// well.
				if (value > 255)
				{
					value = 255;
					box->SetText("255");
				}

				// An unchanged byte leaves the float alone: a channel of 0.5 shown as 127 is not
				// replaced by 127 / 255, about 0.498.
				if (value != slider[channel]->GetValue())
				{
					SetChannel(channel, (float) value * kInverse255);
					slider[channel]->SetValue(value);
					UpdateGradients();
				}

				UpdateDerivedValues();
				UpdateGradients();
				break;
			}
		}
	}

	return (true);
}

void ColorPicker::HandleElementTrigger(Element *element)
{
	if (element == okayButton)
	{
		// Must precede Close, because the completion procedure reads the colour from this picker.
		// Cancel closes without calling it.
		CallCompletionProc();
		Close();
	}
	else if (element == cancelButton)
	{
		Close();
	}
	else if (element == initialSwatch)
	{
		currentColor.Set(originalColor.red, originalColor.green, originalColor.blue, 1.0F);
		for (int32 channel = kChannelRed; channel <= kChannelAlpha; channel++)
		{
			// Skips alpha when it is not edited. The sliders are set before UpdateDerivedValues,
			// which reads them.
			if (slider[channel])
			{
				ShowChannelValue(channel, ToByte(GetChannel(channel)));
			}
		}

		UpdateDerivedValues();
		UpdateGradients();
	}
}
