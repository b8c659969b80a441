#include "interface/SettingInterface.h"

using namespace Kz;

namespace
{
	// Titles may be missing from a string table; a missing one shows as an empty title.
	const char *TitleText(const char *title)
	{
		return ((title) ? title : "");
	}
}

SettingInterface::SettingInterface(Setting *setting, const char *title) : settingTitle(TitleText(title))
{
	triggerProc = nullptr;
	triggerCookie = nullptr;
	interfaceSetting = setting;
}

HeadingSettingInterface::HeadingSettingInterface(Setting *setting, const char *title) : SettingInterface(setting, title)
{
}

BooleanSettingInterface::BooleanSettingInterface(Setting *setting, const char *title) : SettingInterface(setting, title)
{
}

IntegerSettingInterface::IntegerSettingInterface(Setting *setting, const char *title, int32 minimum, int32 maximum, int32 step) : SettingInterface(setting, title)
{
	minValue = minimum;
	maxValue = maximum;
	stepValue = step;
}

PowerTwoSettingInterface::PowerTwoSettingInterface(Setting *setting, const char *title, int32 minimum, int32 maximum) : SettingInterface(setting, title)
{
	minValue = minimum;
	maxValue = maximum;
}

FloatSettingInterface::FloatSettingInterface(Setting *setting, const char *title, float minimum, float maximum, float step) : SettingInterface(setting, title)
{
	minValue = minimum;
	maxValue = maximum;
	stepValue = step;
}

TextSettingInterface::TextSettingInterface(Setting *setting, const char *title, int32 maxLength, KeyFilterProc *keyFilter) : SettingInterface(setting, title)
{
	maxTextLength = (maxLength < 0) ? 0 : ((maxLength > TextSetting::kMaxTextLength) ? TextSetting::kMaxTextLength : maxLength);
	keyFilterProc = keyFilter;
}

MenuSettingInterface::MenuSettingInterface(Setting *setting, const char *title, int32 count) : SettingInterface(setting, title)
{
	itemCount = count;
	itemTitle = reinterpret_cast<const char **>(this + 1);
	for (int32 a = 0; a < count; a++)
	{
		itemTitle[a] = nullptr;
	}
}

void *MenuSettingInterface::operator new(machine_size size, int32 count) noexcept
{
	return (MemoryMgr::mainHeap.Allocate(size + machine_size(count) * sizeof(const char *), 0));
}

MenuSettingInterface *MenuSettingInterface::New(Setting *setting, const char *title, int32 count)
{
	if (count < 0)
	{
		count = 0;
	}

	return (new(count) MenuSettingInterface(setting, title, count));
}

const char *MenuSettingInterface::GetItemTitle(int32 index) const
{
	if ((index < 0) || (index >= itemCount))
	{
		return (nullptr);
	}

	return (itemTitle[index]);
}

void MenuSettingInterface::SetItemTitle(int32 index, const char *title)
{
	if ((index >= 0) && (index < itemCount))
	{
		itemTitle[index] = title;
	}
}

ColorSettingInterface::ColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags) : SettingInterface(setting, title), pickerTitle(TitleText(picker))
{
	pickerFlags = flags;
}

CheckColorSettingInterface::CheckColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags) : SettingInterface(setting, title), pickerTitle(TitleText(picker))
{
	pickerFlags = flags;
}

PickerSettingInterface::PickerSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags) : SettingInterface(setting, title), pickerTitle(TitleText(picker))
{
	// An empty subfolder is no subfolder: a lone "/" would name the catalog's root the long way.
	if ((subfolder) && (subfolder[0] != 0))
	{
		subfolderPath = "/";
		subfolderPath += subfolder;
	}

	pickerFlags = flags;
	resourceDescriptor = descriptor;
}

ResourceSettingInterface::ResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags) : PickerSettingInterface(setting, title, picker, descriptor, subfolder, flags)
{
}

MultiResourceSettingInterface::MultiResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags) : PickerSettingInterface(setting, title, picker, descriptor, subfolder, flags)
{
}
