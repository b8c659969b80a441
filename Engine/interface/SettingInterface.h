#pragma once

#include "interface/Setting.h"

namespace Kz
{
	class SettingInterface;

	// Called when the user changes the value in one of a row's widgets.
	typedef void SettingTriggerProc(SettingInterface *settingInterface, void *cookie);

	// What edits one setting in a row of a configuration panel: the row's title and the limits the row's
	// widgets apply. Made by a setting's public constructor from the main heap and owned by that setting,
	// so it lives exactly as long as the setting.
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

		protected:

			// The title is copied, cut to 255 characters; null gives an empty title.
			SettingInterface(Setting *setting, const char *title);

		public:

			virtual ~SettingInterface() = default;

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
	};

	class BooleanSettingInterface final : public SettingInterface
	{
		public:

			BooleanSettingInterface(Setting *setting, const char *title);
	};

	// The value moves in steps of stepValue above minValue.
	class IntegerSettingInterface final : public SettingInterface
	{
		private:

			int32		minValue;
			int32		maxValue;
			int32		stepValue;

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

	// The value is minValue times a power of two.
	class PowerTwoSettingInterface final : public SettingInterface
	{
		private:

			int32		minValue;
			int32		maxValue;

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

	class FloatSettingInterface final : public SettingInterface
	{
		private:

			float		minValue;
			float		maxValue;
			float		stepValue;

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

			int32				maxTextLength;
			KeyFilterProc		*keyFilterProc;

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
	};

	// The item titles are borrowed, not copied: they come from string tables that outlive the setting. The
	// pointer array lies in the same block as the interface, behind it.
	class MenuSettingInterface final : public SettingInterface
	{
		private:

			int32			itemCount;
			const char		**itemTitle;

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
	};

	// The flags go to the colour picker that a click on the colour box opens.
	class ColorSettingInterface final : public SettingInterface
	{
		private:

			String<kMaxSettingTitleLength>		pickerTitle;
			uint32								pickerFlags;

		public:

			ColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags);

			const char *GetPickerTitle(void) const
			{
				return (pickerTitle);
			}

			uint32 GetPickerFlags(void) const
			{
				return (pickerFlags);
			}
	};

	class CheckColorSettingInterface final : public SettingInterface
	{
		private:

			String<kMaxSettingTitleLength>		pickerTitle;
			uint32								pickerFlags;

		public:

			CheckColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags);

			const char *GetPickerTitle(void) const
			{
				return (pickerTitle);
			}

			uint32 GetPickerFlags(void) const
			{
				return (pickerFlags);
			}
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

		protected:

			// The path is "/" and the subfolder, cut to 95 characters in all; empty without a subfolder.
			PickerSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags);

		public:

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
		public:

			ResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags);
	};

	class MultiResourceSettingInterface final : public PickerSettingInterface
	{
		public:

			MultiResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags);
	};
}
