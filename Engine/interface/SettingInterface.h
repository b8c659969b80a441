#pragma once

#include "interface/Setting.h"
#include "world/Link.h"

namespace Kz
{
	class CheckBoxElement;
	class ColorBoxElement;
	class ColorPicker;
	class ConfigurationElement;
	class EditableTextElement;
	class Element;
	class FilePicker;
	class ImageElement;
	class InterfaceButtonElement;
	class PopupMenuElement;
	class SettingInterface;
	class SliderElement;

	// Called when the user changes the value in one of a row's widgets.
	typedef void SettingTriggerProc(SettingInterface *settingInterface, void *cookie);

	// What edits one setting in a row of a configuration panel: the row's title and the limits the row's
	// widgets apply. Made by a setting's public constructor from the main heap and owned by that setting,
	// so it lives exactly as long as the setting. BuildInterface makes the row's widgets, which belong to the
	// row; the interface only points at them, and is not used after the rows are released.
	//
	// A row shows either one definite value, which SetDeterminantValue loads from the setting, or the mixed
	// state of objects that disagree (SetIndeterminantValue). ExtractCurrentSetting writes a definite value
	// back and says whether there was one.
	class SettingInterface : public MainMemory
	{
		public:

			enum : int32
			{
				kMaxSettingTitleLength = 255
			};

		private:

			SettingTriggerProc					*triggerProc;
			void								*triggerCookie;
			Setting								*interfaceSetting;
			String<kMaxSettingTitleLength>		settingTitle;
			EditableTextElement					*valueNameBox;

			static void ValueNameProc(Element *element, void *cookie);

		protected:

			// The title is copied, cut to 255 characters; null gives an empty title.
			SettingInterface(Setting *setting, const char *title);

			// Calls the trigger procedure, when one is set, with this interface.
			void CallTriggerProc(void);

			// A box of the row's look: no visible border, "font/Gui".
			static EditableTextElement *NewRowTextBox(Element *row, float x, float width, int32 maxLength, uint32 flags, KeyFilterProc *filter);

			// Lays the striped mixed-value image over the widget as its last subelement; removing deletes it.
			static ImageElement *AddHatch(Element *widget);
			static void RemoveHatch(ImageElement **hatch);

		public:

			virtual ~SettingInterface() = default;

			// The row's title, and the value-name box when the configuration element shows that column; each
			// kind's build adds its widgets first.
			virtual void BuildInterface(Element *row, const ConfigurationElement *configuration);

			virtual bool DeterminantValue(void) const;
			virtual void SetDeterminantValue(void);
			virtual void SetIndeterminantValue(void);

			// The base copies the value name from its box and returns false.
			virtual bool ExtractCurrentSetting(void);

			EditableTextElement *GetValueNameBox(void) const
			{
				return (valueNameBox);
			}

			SettingInterface(const SettingInterface&) = delete;
			SettingInterface& operator =(const SettingInterface&) = delete;

			Setting *GetSetting(void) const
			{
				return (interfaceSetting);
			}

			const char *GetTitle(void) const
			{
				return (settingTitle);
			}

			SettingTriggerProc *GetTriggerProc(void) const
			{
				return (triggerProc);
			}

			void *GetTriggerCookie(void) const
			{
				return (triggerCookie);
			}

			void SetTriggerProc(SettingTriggerProc *proc, void *cookie)
			{
				triggerProc = proc;
				triggerCookie = cookie;
			}
	};

	class HeadingSettingInterface final : public SettingInterface
	{
		public:

			HeadingSettingInterface(Setting *setting, const char *title);

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
	};

	class BooleanSettingInterface final : public SettingInterface
	{
		private:

			CheckBoxElement		*checkBox;

			static void CheckBoxProc(Element *element, void *cookie);

		public:

			BooleanSettingInterface(Setting *setting, const char *title);

			CheckBoxElement *GetCheckBox(void) const
			{
				return (checkBox);
			}

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
			bool DeterminantValue(void) const override;
			void SetDeterminantValue(void) override;
			void SetIndeterminantValue(void) override;
			bool ExtractCurrentSetting(void) override;
	};

	// A slider and a number box: what the integer, power-of-two and float rows share. The number box keeps
	// what was typed, but the value written back always comes from the slider.
	class SliderSettingInterface : public SettingInterface
	{
		private:

			SliderElement			*slider;
			EditableTextElement		*numberBox;

			static void SliderProc(Element *element, void *cookie);
			static void NumberBoxProc(Element *element, void *cookie);

		protected:

			SliderSettingInterface(Setting *setting, const char *title);

			// The slider's range, the position of a value, the value of a position, and the box's text of a
			// value; each kind keeps these free of divisions by zero.
			virtual int32 GetSliderMax(void) const = 0;
			virtual int32 GetSliderPosition(const char *text) const = 0;
			virtual void GetSliderText(int32 position, char *text) const = 0;
			virtual KeyFilterProc *GetNumberKeyFilter(void) const = 0;

			// The setting's value as the number box shows it.
			virtual void GetSettingText(char *text) const = 0;
			virtual int32 GetSettingPosition(void) const = 0;
			virtual void SetSettingPosition(int32 position) = 0;

		public:

			enum : int32
			{
				kMaxNumberTextLength = 15
			};

			SliderElement *GetSlider(void) const
			{
				return (slider);
			}

			EditableTextElement *GetNumberBox(void) const
			{
				return (numberBox);
			}

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
			bool DeterminantValue(void) const override;
			void SetDeterminantValue(void) override;
			void SetIndeterminantValue(void) override;
			bool ExtractCurrentSetting(void) override;
	};

	// The value moves in steps of stepValue above minValue; a step below 1 moves by 1.
	class IntegerSettingInterface final : public SliderSettingInterface
	{
		private:

			int32		minValue;
			int32		maxValue;
			int32		stepValue;

			int32 GetStep(void) const
			{
				return ((stepValue > 0) ? stepValue : 1);
			}

		protected:

			int32 GetSliderMax(void) const override;
			int32 GetSliderPosition(const char *text) const override;
			void GetSliderText(int32 position, char *text) const override;
			KeyFilterProc *GetNumberKeyFilter(void) const override;
			void GetSettingText(char *text) const override;
			int32 GetSettingPosition(void) const override;
			void SetSettingPosition(int32 position) override;

		public:

			IntegerSettingInterface(Setting *setting, const char *title, int32 minimum, int32 maximum, int32 step);

			int32 GetMinValue(void) const
			{
				return (minValue);
			}

			int32 GetMaxValue(void) const
			{
				return (maxValue);
			}

			int32 GetStepValue(void) const
			{
				return (stepValue);
			}
	};

	// The value is minValue times a power of two; a minimum below 1 counts as 1.
	class PowerTwoSettingInterface final : public SliderSettingInterface
	{
		private:

			int32		minValue;
			int32		maxValue;

			int32 GetBase(void) const
			{
				return ((minValue > 0) ? minValue : 1);
			}

		protected:

			int32 GetSliderMax(void) const override;
			int32 GetSliderPosition(const char *text) const override;
			void GetSliderText(int32 position, char *text) const override;
			KeyFilterProc *GetNumberKeyFilter(void) const override;
			void GetSettingText(char *text) const override;
			int32 GetSettingPosition(void) const override;
			void SetSettingPosition(int32 position) override;

		public:

			PowerTwoSettingInterface(Setting *setting, const char *title, int32 minimum, int32 maximum);

			int32 GetMinValue(void) const
			{
				return (minValue);
			}

			int32 GetMaxValue(void) const
			{
				return (maxValue);
			}
	};

	// A step that is not above 0 moves by a hundredth of the range (by 1 for an empty range).
	class FloatSettingInterface final : public SliderSettingInterface
	{
		private:

			float		minValue;
			float		maxValue;
			float		stepValue;

			float GetStep(void) const;
			int32 GetPosition(float value) const;

		protected:

			int32 GetSliderMax(void) const override;
			int32 GetSliderPosition(const char *text) const override;
			void GetSliderText(int32 position, char *text) const override;
			KeyFilterProc *GetNumberKeyFilter(void) const override;
			void GetSettingText(char *text) const override;
			int32 GetSettingPosition(void) const override;
			void SetSettingPosition(int32 position) override;

		public:

			FloatSettingInterface(Setting *setting, const char *title, float minimum, float maximum, float step);

			float GetMinValue(void) const
			{
				return (minValue);
			}

			float GetMaxValue(void) const
			{
				return (maxValue);
			}

			float GetStepValue(void) const
			{
				return (stepValue);
			}
	};

	class TextSettingInterface final : public SettingInterface
	{
		private:

			int32					maxTextLength;
			KeyFilterProc			*keyFilterProc;
			EditableTextElement		*textBox;
			ImageElement			*hatchImage;

			static void TextBoxProc(Element *element, void *cookie);

		public:

			// The maximum length is kept within what a text setting holds, so the box never takes text that
			// the setting would cut. A null key filter accepts every character.
			TextSettingInterface(Setting *setting, const char *title, int32 maxLength, KeyFilterProc *keyFilter);

			int32 GetMaxTextLength(void) const
			{
				return (maxTextLength);
			}

			KeyFilterProc *GetKeyFilterProc(void) const
			{
				return (keyFilterProc);
			}

			EditableTextElement *GetTextBox(void) const
			{
				return (textBox);
			}

			ImageElement *GetHatch(void) const
			{
				return (hatchImage);
			}

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
			bool DeterminantValue(void) const override;
			void SetDeterminantValue(void) override;
			void SetIndeterminantValue(void) override;
			bool ExtractCurrentSetting(void) override;
	};

	// The item titles are borrowed, not copied: they come from string tables that outlive the setting. The
	// pointer array lies in the same block as the interface, behind it.
	class MenuSettingInterface final : public SettingInterface
	{
		private:

			int32				itemCount;
			const char			**itemTitle;
			PopupMenuElement	*popupMenu;

			static void PopupProc(Element *element, void *cookie);

			MenuSettingInterface(Setting *setting, const char *title, int32 count);

			static void *operator new(machine_size size, int32 count) noexcept;

		public:

			// Every title starts null. A negative count gives a menu without items; null when out of memory.
			static MenuSettingInterface *New(Setting *setting, const char *title, int32 count);

			int32 GetItemCount(void) const
			{
				return (itemCount);
			}

			// Null for an index outside the menu and for an item whose title was never set.
			const char *GetItemTitle(int32 index) const;

			// An index outside the menu is ignored.
			void SetItemTitle(int32 index, const char *title);

			PopupMenuElement *GetPopupMenu(void) const
			{
				return (popupMenu);
			}

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
			bool DeterminantValue(void) const override;
			void SetDeterminantValue(void) override;
			void SetIndeterminantValue(void) override;
			bool ExtractCurrentSetting(void) override;
	};

	// What the colour rows share: a colour box whose click opens the colour picker. The mixed state lays
	// a hatch over the box; a colour chosen in the picker removes it.
	class ColorBoxSettingInterface : public SettingInterface
	{
		private:

			String<kMaxSettingTitleLength>		pickerTitle;
			uint32								pickerFlags;
			ColorBoxElement						*colorBox;
			ImageElement						*hatchImage;
			Link								pickerLink;

			static void ColorBoxProc(Element *element, void *cookie);
			static void PickerComplete(ColorPicker *picker, void *cookie);

		protected:

			ColorBoxSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags);

			void BuildColorBox(Element *row, float x);
			void LoadColor(const ColorRGBA& color);
			void ShowMixedColor(void);

			bool Hatched(void) const
			{
				return (hatchImage != nullptr);
			}

			// What a kind does when the picker completes, before the trigger: the check colour row ticks.
			virtual void PickerChosen(void);

		public:

			// An open picker is forgotten: its completion would reach an interface that is gone.
			~ColorBoxSettingInterface() override;

			const char *GetPickerTitle(void) const
			{
				return (pickerTitle);
			}

			uint32 GetPickerFlags(void) const
			{
				return (pickerFlags);
			}

			ColorBoxElement *GetColorBox(void) const
			{
				return (colorBox);
			}

			ImageElement *GetHatch(void) const
			{
				return (hatchImage);
			}

			ColorPicker *GetColorPicker(void) const;
	};

	class ColorSettingInterface final : public ColorBoxSettingInterface
	{
		public:

			ColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags);

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
			bool DeterminantValue(void) const override;
			void SetDeterminantValue(void) override;
			void SetIndeterminantValue(void) override;
			bool ExtractCurrentSetting(void) override;
	};

	class CheckColorSettingInterface final : public ColorBoxSettingInterface
	{
		private:

			CheckBoxElement		*checkBox;

			static void CheckBoxProc(Element *element, void *cookie);

		protected:

			void PickerChosen(void) override;

		public:

			CheckColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags);

			CheckBoxElement *GetCheckBox(void) const
			{
				return (checkBox);
			}

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
			bool DeterminantValue(void) const override;
			void SetDeterminantValue(void) override;
			void SetIndeterminantValue(void) override;
			bool ExtractCurrentSetting(void) override;
	};

	// What the resource rows share: the picker that chooses a resource of one type, opened in a subfolder.
	class PickerSettingInterface : public SettingInterface
	{
		public:

			enum : int32
			{
				kMaxSubfolderPathLength = 95
			};

			enum : uint32
			{
				kPickerFileName		= 1 << 0,		// the chosen name is the picker's file name, not its resource name
				kPickerImport		= 1 << 1		// the picker browses the plug-ins' import catalog
			};

		private:

			String<kMaxSubfolderPathLength>		subfolderPath;
			uint32								pickerFlags;
			String<kMaxSettingTitleLength>		pickerTitle;
			const ResourceDescriptor			*resourceDescriptor;
			InterfaceButtonElement				*pickerButton;
			EditableTextElement					*nameBox;
			ImageElement						*hatchImage;
			Link								pickerLink;

			static void PickerButtonProc(Element *element, void *cookie);
			static void NameBoxProc(Element *element, void *cookie);
			static void PickerComplete(FilePicker *picker, void *cookie);

		protected:

			// The path is "/" and the subfolder, cut to 95 characters in all; empty without a subfolder.
			PickerSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags);

			// The name box takes this many characters.
			virtual int32 GetMaxNameLength(void) const = 0;

			// What the kind does with a chosen name: the resource row replaces the box's text, the
			// multi-resource row appends to it.
			virtual void AddChosenName(const char *name) = 0;

			// The setting's value as the box shows it, and the box's text written back.
			virtual const char *GetSettingText(void) const = 0;
			virtual bool SetSettingText(const char *text) = 0;

		public:

			// An open picker is forgotten: its completion would reach an interface that is gone.
			~PickerSettingInterface() override;

			InterfaceButtonElement *GetPickerButton(void) const
			{
				return (pickerButton);
			}

			EditableTextElement *GetNameBox(void) const
			{
				return (nameBox);
			}

			ImageElement *GetHatch(void) const
			{
				return (hatchImage);
			}

			FilePicker *GetFilePicker(void) const;

			void BuildInterface(Element *row, const ConfigurationElement *configuration) override;
			bool DeterminantValue(void) const override;
			void SetDeterminantValue(void) override;
			void SetIndeterminantValue(void) override;
			bool ExtractCurrentSetting(void) override;

			const char *GetSubfolderPath(void) const
			{
				return (subfolderPath);
			}

			uint32 GetPickerFlags(void) const
			{
				return (pickerFlags);
			}

			const char *GetPickerTitle(void) const
			{
				return (pickerTitle);
			}

			const ResourceDescriptor *GetResourceDescriptor(void) const
			{
				return (resourceDescriptor);
			}
	};

	class ResourceSettingInterface final : public PickerSettingInterface
	{
		protected:

			int32 GetMaxNameLength(void) const override;
			void AddChosenName(const char *name) override;
			const char *GetSettingText(void) const override;
			bool SetSettingText(const char *text) override;

		public:

			ResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags);
	};

	class MultiResourceSettingInterface final : public PickerSettingInterface
	{
		protected:

			int32 GetMaxNameLength(void) const override;
			void AddChosenName(const char *name) override;
			const char *GetSettingText(void) const override;
			bool SetSettingText(const char *text) override;

		public:

			MultiResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags);
	};
}
