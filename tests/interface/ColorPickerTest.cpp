/*
 * Works a colour picker the way a user would, by sliders, swatches and buttons, and checks that
 * its parts agree on the colour. A test moves a slider and triggers it, then reads the other
 * sliders, the number boxes, the swatches and the resulting colour. Sliders hold whole numbers up
 * to 255, while the colour itself has float components up to 1. A picker goes to the interface
 * manager once it is made and leaves through Close or through its own buttons.
 */
#include "interface/InterfaceFixture.h"
#include "interface/ColorPicker.h"
#include "interface/EditableText.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"

using namespace Kz;

namespace
{
	class ColorPickerTest : public KzTest::InterfaceFixture
	{
		protected:

			void SetUp(void) override
			{
				Start(true);
			}

			// What a user's drag leaves: the slider's value, and its trigger.
			static void Slide(ColorPicker *picker, int32 channel, int32 value)
			{
				picker->GetSlider(channel)->SetValue(value);
				picker->GetSlider(channel)->TriggerElement();
			}

			static int32 Value(const ColorPicker *picker, int32 channel)
			{
				return (picker->GetSlider(channel)->GetValue());
			}
	};
}

TEST_F(ColorPickerTest, BrightnessKeepsTheHueAndMakesGreysFromBlack)
{
	ColorPicker *picker = new ColorPicker("Colour", ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	TheInterfaceMgr->AddElement(picker);

	// From black the brightness slider makes greys.
	Slide(picker, ColorPicker::kChannelBrightness, 100);
	// Black has no hue to scale, so red, green and blue all take the brightness itself. The loop
	// relies on the three channels having consecutive numbers.
	for (int32 channel = ColorPicker::kChannelRed; channel <= ColorPicker::kChannelBlue; channel++)
	{
		EXPECT_EQ(Value(picker, channel), 100) << channel;
		EXPECT_STREQ(picker->GetNumberBox(channel)->GetText(), "100") << channel;
	}

	Slide(picker, ColorPicker::kChannelRed, 255);
	Slide(picker, ColorPicker::kChannelGreen, 128);
	Slide(picker, ColorPicker::kChannelBlue, 0);
	// Brightness follows the largest of the three colour channels, here red.
	EXPECT_EQ(Value(picker, ColorPicker::kChannelBrightness), 255);

	// The channels are scaled by 128 / 255: red gives 128, green gives 128 * 128 / 255 = 64.25,
	// shown as 64, and blue stays 0.
	Slide(picker, ColorPicker::kChannelBrightness, 128);
	EXPECT_EQ(Value(picker, ColorPicker::kChannelRed), 128);
	EXPECT_EQ(Value(picker, ColorPicker::kChannelGreen), 64);
	EXPECT_EQ(Value(picker, ColorPicker::kChannelBlue), 0);

	// Down to nothing and back: the hue survives.
	Slide(picker, ColorPicker::kChannelBrightness, 0);
	EXPECT_EQ(Value(picker, ColorPicker::kChannelRed), 0);
	// With all three channels at 0 the sliders no longer hold the proportions, so the picker has
	// to remember them. Otherwise this would give greys, as it did from the initial black.
	Slide(picker, ColorPicker::kChannelBrightness, 255);
	EXPECT_EQ(Value(picker, ColorPicker::kChannelRed), 255);
	EXPECT_EQ(Value(picker, ColorPicker::kChannelGreen), 128);
	EXPECT_NEAR(picker->GetColor().green, 128.0F / 255.0F, 1.0e-5F);
	EXPECT_EQ(picker->GetNewSwatch()->GetColor(), ColorRGBA(picker->GetColor().GetColorRGB(), 1.0F));
	picker->Close();
}

TEST_F(ColorPickerTest, TheInitialSwatchRestoresTheColourWithFullAlpha)
{
	ColorPicker *picker = new ColorPicker("Colour", ColorRGBA(0.2F, 0.4F, 0.6F, 0.5F), kColorPickerAlpha);
	TheInterfaceMgr->AddElement(picker);
	EXPECT_EQ(picker->GetElementHeight(), 332.0F);
	// 0.5 * 255 = 127.5 is cut to 127 and not rounded up.
	EXPECT_EQ(Value(picker, ColorPicker::kChannelAlpha), 127);
	EXPECT_EQ(picker->GetNumberBox(ColorPicker::kChannelRed), picker->GetFocusElement());

	Slide(picker, ColorPicker::kChannelRed, 10);
	Slide(picker, ColorPicker::kChannelAlpha, 20);
	picker->GetInitialSwatch()->TriggerElement();
	// Red returns to 0.2 * 255 = 51, but alpha goes to 255 and not to the 127 the picker started
	// with.
	EXPECT_EQ(Value(picker, ColorPicker::kChannelRed), 51);
	EXPECT_EQ(Value(picker, ColorPicker::kChannelAlpha), 255);
	EXPECT_STREQ(picker->GetNumberBox(ColorPicker::kChannelAlpha)->GetText(), "255");
	EXPECT_EQ(picker->GetColor().alpha, 1.0F);
	picker->Close();

	// Without alpha the window is shorter and has no alpha row.
	picker = new ColorPicker("Colour", ColorRGBA(0.2F, 0.4F, 0.6F, 0.5F));
	TheInterfaceMgr->AddElement(picker);
	EXPECT_EQ(picker->GetElementHeight(), 276.0F);
	// Without the alpha flag these getters return null for the channel, so a caller has to check
	// before using the result.
	EXPECT_EQ(picker->GetSlider(ColorPicker::kChannelAlpha), nullptr);
	EXPECT_EQ(picker->GetNumberBox(ColorPicker::kChannelAlpha), nullptr);
	EXPECT_EQ(picker->GetSlider(ColorPicker::kChannelBrightness)->GetElementPosition().y, 178.0F + 23.0F);
	picker->Close();
}

TEST_F(ColorPickerTest, OnlyOkayCallsTheCompletionProcedure)
{
	for (bool okay : {false, true})
	{
		int calls = 0;
		ColorPicker *picker = new ColorPicker("Colour", ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
		// The lambda captures nothing and reaches the counter through the cookie, so the counter
		// has to live until the button has been triggered.
		picker->SetCompletionProc([](ColorPicker *, void *cookie) { (*static_cast<int *>(cookie))++; }, &calls);
		TheInterfaceMgr->AddElement(picker);
		(okay ? picker->GetOkayButton() : picker->GetCancelButton())->TriggerElement();
		EXPECT_EQ(calls, okay ? 1 : 0);
		// Either button takes the window out of the list, which is why no Close follows here.
		EXPECT_EQ(TheInterfaceMgr->GetWindowList()->First(), nullptr);
	}
}
