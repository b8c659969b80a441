#include "interface/SettingInterface.h"
#include "interface/EditableText.h"
#include "core/ResourceMgr.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Kz;

namespace
{
	bool DigitFilter(uint32 code)
	{
		return ((code >= '0') && (code <= '9'));
	}

	const ResourceDescriptor kTextureType("tex");
	const ColorRGBA kColor(0.25F, 0.5F, 0.75F, 1.0F);

	// The interface of a setting as its kind's class; fails the test when the setting made another class.
	template <class type> const type *InterfaceOf(const Setting *setting)
	{
		const type *result = dynamic_cast<const type *>(setting->GetSettingInterface());
		EXPECT_TRUE(result);
		return (result);
	}

	struct InterfaceCase
	{
		Type			type;
		Setting			*(*make)(const char *title);
		void			(*check)(const Setting *setting);
	};

	const InterfaceCase kInterfaceCases[] =
	{
		{'HEAD', [](const char *t) -> Setting * { return (new HeadingSetting('HDNG', t)); },
			[](const Setting *s) { InterfaceOf<HeadingSettingInterface>(s); }},

		{'BOOL', [](const char *t) -> Setting * { return (new BooleanSetting('FLAG', true, t)); },
			[](const Setting *s) { InterfaceOf<BooleanSettingInterface>(s); }},

		{'INT ', [](const char *t) -> Setting * { return (new IntegerSetting('CONT', 10, t, -5, 50, 5)); },
			[](const Setting *s)
			{
				const IntegerSettingInterface *i = InterfaceOf<IntegerSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_EQ(i->GetMinValue(), -5);
				EXPECT_EQ(i->GetMaxValue(), 50);
				EXPECT_EQ(i->GetStepValue(), 5);
			}},

		{'POW2', [](const char *t) -> Setting * { return (new PowerTwoSetting('SIZE', 64, t, 16, 2048)); },
			[](const Setting *s)
			{
				const PowerTwoSettingInterface *i = InterfaceOf<PowerTwoSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_EQ(i->GetMinValue(), 16);
				EXPECT_EQ(i->GetMaxValue(), 2048);
			}},

		{'FLOT', [](const char *t) -> Setting * { return (new FloatSetting('SPED', 1.0F, t, -2.5F, 7.5F, 0.25F)); },
			[](const Setting *s)
			{
				const FloatSettingInterface *i = InterfaceOf<FloatSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_EQ(i->GetMinValue(), -2.5F);
				EXPECT_EQ(i->GetMaxValue(), 7.5F);
				EXPECT_EQ(i->GetStepValue(), 0.25F);
			}},

		{'TEXT', [](const char *t) -> Setting * { return (new TextSetting('LABL', "12", t, 31, &DigitFilter)); },
			[](const Setting *s)
			{
				const TextSettingInterface *i = InterfaceOf<TextSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_EQ(i->GetMaxTextLength(), 31);
				EXPECT_EQ(i->GetKeyFilterProc(), &DigitFilter);
			}},

		{'TEXT', [](const char *t) -> Setting * { return (new TextSetting('FACT', 2.5F, t)); },
			[](const Setting *s)
			{
				const TextSettingInterface *i = InterfaceOf<TextSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_EQ(i->GetMaxTextLength(), 15);
				EXPECT_EQ(i->GetKeyFilterProc(), &EditableTextElement::FloatNumberKeyFilter);
			}},

		{'MENU', [](const char *t) -> Setting * { return (new MenuSetting('MODE', 1, t, 3)); },
			[](const Setting *s)
			{
				const MenuSettingInterface *i = InterfaceOf<MenuSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_EQ(i->GetItemCount(), 3);
				for (int32 a = 0; a < 3; a++)
				{
					EXPECT_EQ(i->GetItemTitle(a), nullptr) << a;
				}
			}},

		{'COLR', [](const char *t) -> Setting * { return (new ColorSetting('TINT', kColor, t, "Tint picker", 1)); },
			[](const Setting *s)
			{
				const ColorSettingInterface *i = InterfaceOf<ColorSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_STREQ(i->GetPickerTitle(), "Tint picker");
				EXPECT_EQ(i->GetPickerFlags(), 1U);
			}},

		{'CCLR', [](const char *t) -> Setting * { return (new CheckColorSetting('FOGC', true, kColor, t, "Fog picker", 2)); },
			[](const Setting *s)
			{
				const CheckColorSettingInterface *i = InterfaceOf<CheckColorSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_STREQ(i->GetPickerTitle(), "Fog picker");
				EXPECT_EQ(i->GetPickerFlags(), 2U);
			}},

		{'RSRC', [](const char *t) -> Setting * { return (new ResourceSetting('TXTR', "texture/road/asphalt", t, "Texture picker", &kTextureType, "texture/road", 3)); },
			[](const Setting *s)
			{
				const ResourceSettingInterface *i = InterfaceOf<ResourceSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_STREQ(i->GetPickerTitle(), "Texture picker");
				EXPECT_EQ(i->GetResourceDescriptor(), &kTextureType);
				EXPECT_STREQ(i->GetSubfolderPath(), "/texture/road");
				EXPECT_EQ(i->GetPickerFlags(), 3U);
			}},

		{'MULT', [](const char *t) -> Setting * { return (new MultiResourceSetting('SNDS', t, "Sound picker", nullptr, nullptr, 0)); },
			[](const Setting *s)
			{
				const MultiResourceSettingInterface *i = InterfaceOf<MultiResourceSettingInterface>(s);
				ASSERT_TRUE(i);
				EXPECT_STREQ(i->GetPickerTitle(), "Sound picker");
				EXPECT_EQ(i->GetResourceDescriptor(), nullptr);
				EXPECT_STREQ(i->GetSubfolderPath(), "");
				EXPECT_EQ(i->GetPickerFlags(), 0U);
			}}
	};
}

TEST(SettingInterfaceTest, EveryKindHandsItsTitleAndLimitsToItsInterface)
{
	for (const InterfaceCase& c : kInterfaceCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::unique_ptr<Setting> setting(c.make("Row title"));
		ASSERT_EQ(setting->GetSettingType(), c.type);

		const SettingInterface *settingInterface = setting->GetSettingInterface();
		ASSERT_TRUE(settingInterface);
		EXPECT_EQ(settingInterface->GetSetting(), setting.get());
		EXPECT_STREQ(settingInterface->GetTitle(), "Row title");
		EXPECT_EQ(settingInterface->GetTriggerProc(), nullptr);
		c.check(setting.get());
	}
}

TEST(SettingInterfaceTest, TitlesAreCopiedAndCutTo255Characters)
{
	std::string longTitle(300, 'w');
	std::string cut = longTitle.substr(0, 255);

	for (const InterfaceCase& c : kInterfaceCases)
	{
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::string title = "Changing";
		std::unique_ptr<Setting> setting(c.make(title.c_str()));
		title = "Changed";
		EXPECT_STREQ(setting->GetSettingInterface()->GetTitle(), "Changing");

		std::unique_ptr<Setting> longer(c.make(longTitle.c_str()));
		EXPECT_EQ(std::string(longer->GetSettingInterface()->GetTitle()), cut);

		// A title missing from a string table shows as an empty row title.
		std::unique_ptr<Setting> missing(c.make(nullptr));
		EXPECT_STREQ(missing->GetSettingInterface()->GetTitle(), "");
	}

	// Picker titles follow the same rule.
	ColorSetting color('TINT', kColor, "Title", longTitle.c_str());
	EXPECT_EQ(std::string(static_cast<const ColorSettingInterface *>(color.GetSettingInterface())->GetPickerTitle()), cut);

	ResourceSetting resource('TXTR', nullptr, "Title", nullptr, nullptr);
	EXPECT_STREQ(static_cast<const ResourceSettingInterface *>(resource.GetSettingInterface())->GetPickerTitle(), "");
}

TEST(SettingInterfaceTest, SubfolderPathIsASlashAndTheSubfolderWithin95Characters)
{
	std::string longFolder(200, 'f');
	struct FolderCase
	{
		const char		*subfolder;
		std::string		path;
	};

	const FolderCase kFolderCases[] =
	{
		{nullptr, ""},
		{"", ""},
		{"x", "/x"},
		{"sound/city", "/sound/city"},
		{longFolder.c_str(), "/" + longFolder.substr(0, 94)}
	};

	for (const FolderCase& c : kFolderCases)
	{
		SCOPED_TRACE((c.subfolder) ? c.subfolder : "null");
		ResourceSetting resource('TXTR', "", "Title", "Picker", nullptr, c.subfolder);
		MultiResourceSetting list('SNDS', "Title", "Picker", nullptr, c.subfolder);
		EXPECT_EQ(std::string(static_cast<const PickerSettingInterface *>(resource.GetSettingInterface())->GetSubfolderPath()), c.path);
		EXPECT_EQ(std::string(static_cast<const PickerSettingInterface *>(list.GetSettingInterface())->GetSubfolderPath()), c.path);
	}
}

TEST(SettingInterfaceTest, TextBoxLengthStaysWithinWhatTheSettingHolds)
{
	const int32 kLengths[][2] = {{-4, 0}, {0, 0}, {127, 127}, {255, 255}, {300, 255}};
	for (const auto& c : kLengths)
	{
		TextSetting setting('NAME', "", "Title", c[0]);
		const TextSettingInterface *i = static_cast<const TextSettingInterface *>(setting.GetSettingInterface());
		EXPECT_EQ(i->GetMaxTextLength(), c[1]) << c[0];
		EXPECT_EQ(i->GetKeyFilterProc(), nullptr);
	}
}

TEST(SettingInterfaceTest, MenuItemTitlesAreBorrowedAndOutOfRangeIndicesIgnored)
{
	const char *const kTitles[3] = {"RGBA", "Intensity", "Depth"};
	MenuSetting menu('FORM', 0, "Format", 3);
	const MenuSettingInterface *i = static_cast<const MenuSettingInterface *>(menu.GetSettingInterface());

	for (int32 a = 0; a < 3; a++)
	{
		menu.SetItemTitle(a, kTitles[a]);
	}

	menu.SetItemTitle(-1, "before");
	menu.SetItemTitle(3, "after");
	menu.SetItemTitle(0x7FFFFFFF, "far");

	for (int32 a = 0; a < 3; a++)
	{
		EXPECT_EQ(i->GetItemTitle(a), kTitles[a]) << a;
	}

	EXPECT_EQ(i->GetItemTitle(-1), nullptr);
	EXPECT_EQ(i->GetItemTitle(3), nullptr);

	// A negative count gives a menu without items, which takes no title.
	MenuSetting empty('FORM', 0, "Format", -2);
	const MenuSettingInterface *none = static_cast<const MenuSettingInterface *>(empty.GetSettingInterface());
	EXPECT_EQ(none->GetItemCount(), 0);
	empty.SetItemTitle(0, "only");
	EXPECT_EQ(none->GetItemTitle(0), nullptr);

	// Settings made by the factory have no interface to hold titles.
	Type type = 'MENU';
	Unpacker data(&type, 4, kPackNativeOrder, 0);
	std::unique_ptr<Setting> bare(Setting::Construct(data));
	static_cast<MenuSetting *>(bare.get())->SetItemTitle(0, "lost");
	EXPECT_EQ(bare->GetSettingInterface(), nullptr);
}

TEST(SettingInterfaceTest, InterfaceAndItemTitlesComeFromTheMainHeapAndGoWithTheSetting)
{
	int64 before = MemoryMgr::mainHeap.GetBytesInUse();
	for (const InterfaceCase& c : kInterfaceCases)
	{
		delete c.make("Title");
	}

	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), before);

	MenuSetting *menu = new MenuSetting('MODE', 0, "Title", 1000);
	EXPECT_GE(MemoryMgr::mainHeap.GetBytesInUse() - before, int64(sizeof(MenuSetting) + sizeof(MenuSettingInterface) + 1000 * sizeof(const char *)));
	menu->SetItemTitle(999, "last");
	delete menu;
	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), before);

	// A replica has no interface, so deleting it leaves the original's alone.
	IntegerSetting original('CONT', 3, "Title", 0, 10, 1);
	Setting *replica = original.Replicate();
	EXPECT_EQ(replica->GetSettingInterface(), nullptr);
	delete replica;
	ASSERT_TRUE(original.GetSettingInterface());
	EXPECT_EQ(original.GetSettingInterface()->GetSetting(), &original);
	EXPECT_EQ(static_cast<const IntegerSettingInterface *>(original.GetSettingInterface())->GetMaxValue(), 10);
}
