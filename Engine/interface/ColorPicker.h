#pragma once

#include "interface/Window.h"

namespace Kz
{
	class ColorBoxElement;
	class EditableTextElement;
	class PushButtonElement;
	class QuadElement;
	class SliderElement;

	// Bits of a colour picker's flags.
	enum : uint32
	{
		kColorPickerAlpha		= 1 << 0		// alpha is edited too
	};

	// The standard colour dialog: sliders and number boxes for red, green, blue and optionally alpha, a
	// brightness slider that keeps the hue, and the initial colour beside the new one. OK calls the
	// completion procedure, after which the opener reads GetColor; OK and Cancel then delete the picker.
	class ColorPicker : public Window, public CompletionNotifier<ColorPicker>
	{
		public:

			enum
			{
				kChannelRed,
				kChannelGreen,
				kChannelBlue,
				kChannelAlpha,
				kChannelBrightness,
				kChannelCount
			};

		private:

			ColorRGBA				originalColor;
			ColorRGBA				fullBrightnessColor;
			ColorRGBA				currentColor;

			PushButtonElement		*okayButton;
			PushButtonElement		*cancelButton;
			ColorBoxElement			*initialSwatch;
			ColorBoxElement			*newSwatch;

			// The alpha entries are null without kColorPickerAlpha; brightness has no number box.
			SliderElement			*slider[kChannelCount];
			QuadElement				*gradient[kChannelCount];
			EditableTextElement		*numberBox[kChannelAlpha + 1];

			static void SliderProc(Element *element, void *cookie);

			float GetChannel(int32 channel) const;
			void SetChannel(int32 channel, float value);

			// The slider and number box of a channel show value (0 to 255).
			void ShowChannelValue(int32 channel, int32 value);

			void UpdateDerivedValues(void);
			void UpdateGradients(void);
			void ChangeBrightness(float f);

		public:

			ColorPicker(const char *title, const ColorRGBA& color, uint32 flags = 0);

			const ColorRGBA& GetColor(void) const
			{
				return (currentColor);
			}

			SliderElement *GetSlider(int32 channel) const
			{
				return (slider[channel]);
			}

			EditableTextElement *GetNumberBox(int32 channel) const
			{
				return ((channel <= kChannelAlpha) ? numberBox[channel] : nullptr);
			}

			ColorBoxElement *GetInitialSwatch(void) const
			{
				return (initialSwatch);
			}

			ColorBoxElement *GetNewSwatch(void) const
			{
				return (newSwatch);
			}

			PushButtonElement *GetOkayButton(void) const
			{
				return (okayButton);
			}

			PushButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};
}
