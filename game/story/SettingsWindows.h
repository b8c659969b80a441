#pragma once

#include "story/GameWindows.h"

namespace Kz
{
	class CheckBoxElement;
	class GameSettingsWindow;
	class GraphicsSettingsWindow;
	class ListBoxElement;
	class PopupMenuElement;
	class SliderElement;
	class SoundSettingsWindow;

	extern GraphicsSettingsWindow *TheGraphicsSettingsWindow;
	extern SoundSettingsWindow *TheSoundSettingsWindow;
	extern GameSettingsWindow *TheGameSettingsWindow;

	// The display mode, multisampling, brightness, texture detail, anisotropic filtering, post effects and
	// the lighting and shadow distances. The brightness changes on screen while its slider moves; Cancel
	// puts it back. Apply and OK write the variables and save them.
	class GraphicsSettingsWindow : public GameWindow, public CompletionNotifier<GraphicsSettingsWindow>
	{
		private:

			MenuButtonElement		*okButton;
			MenuButtonElement		*cancelButton;
			MenuButtonElement		*applyButton;

			ListBoxElement			*resolutionList;
			CheckBoxElement			*fullScreenBox;
			CheckBoxElement			*syncBox;
			SliderElement			*brightnessSlider;
			PopupMenuElement		*samplesPopup;

			PopupMenuElement		*textureDetailPopup;
			SliderElement			*anisotropySlider;
			TextElement				*anisotropyNumber;
			CheckBoxElement			*glowBox;
			CheckBoxElement			*blurBox;
			SliderElement			*lightingSlider;
			TextElement				*lightingNumber;
			SliderElement			*shadowSlider;
			TextElement				*shadowNumber;

			float					savedBrightness;

			GraphicsSettingsWindow();

			void BuildDisplaySection(void);
			void BuildRenderingSection(void);

			// A slider 200 wide at x 296 with its number at x 504, showing the distance variable over 5.
			SliderElement *AddDistanceSlider(const char *variableName, float y, float numberY, TextElement **number);

			// The list's item of that size; -1 when none is.
			int32 FindModeItem(int32 width, int32 height) const;

		public:

			~GraphicsSettingsWindow() override;

			static void Open(void);

			// Writes the graphics variables and sets the display mode when it changed; true when it did.
			bool Apply(void);

			float GetSavedBrightness(void) const
			{
				return (savedBrightness);
			}

			MenuButtonElement *GetOkButton(void) const
			{
				return (okButton);
			}

			MenuButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			MenuButtonElement *GetApplyButton(void) const
			{
				return (applyButton);
			}

			ListBoxElement *GetResolutionList(void) const
			{
				return (resolutionList);
			}

			CheckBoxElement *GetFullScreenBox(void) const
			{
				return (fullScreenBox);
			}

			CheckBoxElement *GetSyncBox(void) const
			{
				return (syncBox);
			}

			SliderElement *GetBrightnessSlider(void) const
			{
				return (brightnessSlider);
			}

			PopupMenuElement *GetSamplesPopup(void) const
			{
				return (samplesPopup);
			}

			PopupMenuElement *GetTextureDetailPopup(void) const
			{
				return (textureDetailPopup);
			}

			SliderElement *GetAnisotropySlider(void) const
			{
				return (anisotropySlider);
			}

			TextElement *GetAnisotropyNumber(void) const
			{
				return (anisotropyNumber);
			}

			CheckBoxElement *GetGlowBox(void) const
			{
				return (glowBox);
			}

			CheckBoxElement *GetBlurBox(void) const
			{
				return (blurBox);
			}

			SliderElement *GetLightingSlider(void) const
			{
				return (lightingSlider);
			}

			TextElement *GetLightingNumber(void) const
			{
				return (lightingNumber);
			}

			SliderElement *GetShadowSlider(void) const
			{
				return (shadowSlider);
			}

			TextElement *GetShadowNumber(void) const
			{
				return (shadowNumber);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// The volumes of the four sound groups, heard at once while their sliders move, and the reverb. Cancel
	// puts the volumes back.
	class SoundSettingsWindow : public GameWindow, public CompletionNotifier<SoundSettingsWindow>
	{
		public:

			enum : int32
			{
				kVolumeCount = 4
			};

		private:

			MenuButtonElement		*okButton;
			MenuButtonElement		*cancelButton;
			SliderElement			*volumeSlider[kVolumeCount];
			TextElement				*volumeNumber[kVolumeCount];
			CheckBoxElement			*reverbBox;

			int32					savedVolumes[kVolumeCount];

			SoundSettingsWindow();

		public:

			~SoundSettingsWindow() override;

			static void Open(void);

			// The variable of each volume, in the dialog's order.
			static const char *GetVolumeVariableName(int32 index);

			MenuButtonElement *GetOkButton(void) const
			{
				return (okButton);
			}

			MenuButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			SliderElement *GetVolumeSlider(int32 index) const
			{
				return (volumeSlider[index]);
			}

			TextElement *GetVolumeNumber(int32 index) const
			{
				return (volumeNumber[index]);
			}

			CheckBoxElement *GetReverbBox(void) const
			{
				return (reverbBox);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// Traffic on or off and its density.
	class GameSettingsWindow : public GameWindow, public CompletionNotifier<GameSettingsWindow>
	{
		public:

			// The application flag that lets traffic drive.
			enum : int32
			{
				kGameSettingTraffic = 1
			};

		private:

			MenuButtonElement		*okButton;
			MenuButtonElement		*cancelButton;
			CheckBoxElement			*trafficBox;
			PopupMenuElement		*densityPopup;

			GameSettingsWindow();

		public:

			~GameSettingsWindow() override;

			static void Open(void);

			MenuButtonElement *GetOkButton(void) const
			{
				return (okButton);
			}

			MenuButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			CheckBoxElement *GetTrafficBox(void) const
			{
				return (trafficBox);
			}

			PopupMenuElement *GetDensityPopup(void) const
			{
				return (densityPopup);
			}

			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};
}
