/*
 * Checks the interface objects that settings create for themselves: first the titles, limits and
 * picker data handed over at construction, then the rows built from them, and last the scrolling
 * of the configuration grid. Tables of cases pair a function that makes a setting with the values
 * expected from it. For rows the path is setting to widgets and back: BuildInterface makes the
 * widgets, SetDeterminantValue loads the value, ExtractCurrentSetting writes it back. A row in the
 * mixed state must write nothing.
 */
#include "interface/InterfaceFixture.h"
#include "interface/SettingInterface.h"
#include "interface/Configuration.h"
#include "interface/Dialogs.h"
#include "interface/EditableText.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "core/ResourceMgr.h"

#include <fstream>

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Kz;

namespace
{
	// Its address is what the text case compares, to see that the filter is passed on unchanged.
	bool DigitFilter(uint32 code)
	{
		return ((code >= '0') && (code <= '9'));
	}

	// Picker interfaces keep a pointer to the descriptor, and the test compares that address, so
	// it must outlive the settings that use it.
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
		// The caller owns the new setting. Lambdas without captures convert to these plain
		// function pointers.
		Setting			*(*make)(const char *title);
		// Compares the data of one kind; what all kinds share is checked by the test loop.
		void			(*check)(const Setting *setting);
	};

	// The limits within a row differ from each other, so swapped arguments would show. Text
	// appears twice because a setting made from a number picks its own length and filter.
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
				// These fractions are exact in binary, so plain equality is enough.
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
				// Neither value was passed in: a text setting made from a float allows 15
				// characters and filters keys for a number.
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
					// Item titles are null until SetItemTitle gives them.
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
				// The interface puts a slash in front of the subfolder it was given.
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
				// No subfolder gives an empty path, without the slash.
				EXPECT_STREQ(i->GetSubfolderPath(), "");
				EXPECT_EQ(i->GetPickerFlags(), 0U);
			}}
	};
}

TEST(SettingInterfaceTest, EveryKindHandsItsTitleAndLimitsToItsInterface)
{
	for (const InterfaceCase& c : kInterfaceCases)
	{
		// Names the kind in failure messages, since all rows run through the same lines.
		SCOPED_TRACE(Text::TypeToString(c.type));
		std::unique_ptr<Setting> setting(c.make("Row title"));
		// Guards the table itself: the type in the row must be that of the setting it makes.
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
		// Changing the string after construction would show in the title if only the pointer had
		// been kept.
		title = "Changed";
		EXPECT_STREQ(setting->GetSettingInterface()->GetTitle(), "Changing");

		// Of 300 characters the first 255 remain.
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

	// The limit counts the slash: of the 200-character folder 94 characters remain, 95 in all.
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
		// Single and multiple resources share this base class, so both must follow the same rule.
		EXPECT_EQ(std::string(static_cast<const PickerSettingInterface *>(resource.GetSettingInterface())->GetSubfolderPath()), c.path);
		EXPECT_EQ(std::string(static_cast<const PickerSettingInterface *>(list.GetSettingInterface())->GetSubfolderPath()), c.path);
	}
}

TEST(SettingInterfaceTest, TextBoxLengthStaysWithinWhatTheSettingHolds)
{
	// Each pair is the length asked for and the length expected, held between 0 and 255: -4
	// becomes 0 and 300 becomes 255.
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
	// The largest int32 must be refused like any other index past the end.
	menu.SetItemTitle(0x7FFFFFFF, "far");

	for (int32 a = 0; a < 3; a++)
	{
		// Compares addresses, not text: the menu stores the pointers, so the caller's strings must
		// live as long as it does.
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
	// The factory reads just the four bytes of the type here. Setting a title on the result must
	// do nothing, since there is no interface to store it.
	Unpacker data(&type, 4, kPackNativeOrder, 0);
	std::unique_ptr<Setting> bare(Setting::Construct(data));
	static_cast<MenuSetting *>(bare.get())->SetItemTitle(0, "lost");
	EXPECT_EQ(bare->GetSettingInterface(), nullptr);
}

TEST(SettingInterfaceTest, InterfaceAndItemTitlesComeFromTheMainHeapAndGoWithTheSetting)
{
	// Every setting below is deleted before the next reading, so a block left behind by any kind
	// would raise the count.
	int64 before = MemoryMgr::mainHeap.GetBytesInUse();
	for (const InterfaceCase& c : kInterfaceCases)
	{
		delete c.make("Title");
	}

	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), before);

	MenuSetting *menu = new MenuSetting('MODE', 0, "Title", 1000);
	// A lower bound, because the heap may add its own overhead. The titles alone take 1000
	// pointers, 8000 bytes where a pointer has 8.
	EXPECT_GE(MemoryMgr::mainHeap.GetBytesInUse() - before, int64(sizeof(MenuSetting) + sizeof(MenuSettingInterface) + 1000 * sizeof(const char *)));
	menu->SetItemTitle(999, "last");
	delete menu;
	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), before);

	// A replica has no interface, so deleting it leaves the original's alone.
	IntegerSetting original('CONT', 3, "Title", 0, 10, 1);
	Setting *replica = original.Replicate();
	EXPECT_EQ(replica->GetSettingInterface(), nullptr);
	delete replica;
	// Deleting the replica must leave this interface in place and still pointing at its own
	// setting.
	ASSERT_TRUE(original.GetSettingInterface());
	EXPECT_EQ(original.GetSettingInterface()->GetSetting(), &original);
	EXPECT_EQ(static_cast<const IntegerSettingInterface *>(original.GetSettingInterface())->GetMaxValue(), 10);
}

namespace
{
	// Rows built on their own, in a configuration element's columns, without a display.
	class SettingRowTest : public KzTest::InterfaceFixture
	{
		protected:

			ConfigurationElement	*configuration = nullptr;
			Element					*row = nullptr;

			void SetUp(void) override
			{
				Start(false);
				configuration = new ConfigurationElement(100.0F, 200.0F, 4);
				row = new Element(0);
				// TearDown deletes just the configuration, so the row is left to the tree it is
				// put in here.
				configuration->GetRowGroup()->AppendSubnode(row);
			}

			void TearDown(void) override
			{
				delete configuration;
				KzTest::InterfaceFixture::TearDown();
			}

			// Builds the widgets of a setting into the shared row and loads its value, in that
			// order, because loading needs the widgets. The cast is unchecked: the caller must
			// name the class the setting really made or one of its bases. The interface belongs to
			// the setting and ends with it.
			template <class type> type *Build(Setting *setting)
			{
				type *settingInterface = static_cast<type *>(setting->GetSettingInterface());
				settingInterface->BuildInterface(row, configuration);
				settingInterface->SetDeterminantValue();
				return (settingInterface);
			}
	};

	struct SliderCase
	{
		const char		*label;
		Setting			*(*make)(void);
		// The highest slider position, which is the number of steps between the limits. From 0 to
		// 100 in steps of 5 that is 20; for powers of two from 16 to 2048 it is 11 - 4 = 7.
		int32			sliderMax;
		int32			loaded;			// the slider's position for the setting's value
		const char		*typed;			// into the number box, or null
		// Where the slider goes for the typed number. It is held to the range and to whole steps:
		// 203 ends at 20, and 0.6 in steps of 0.25 at 2.
		int32			typedPosition;
		float			extracted;		// the value written back
	};

	// Whatever is not a float setting is cast to the integer base without a check, so other kinds
	// must not be passed.
	float SettingNumber(const Setting *setting)
	{
		if (setting->GetSettingType() == 'FLOT')
		{
			return (static_cast<const FloatSetting *>(setting)->GetFloatValue());
		}

		return ((float) static_cast<const IntegerValueSetting *>(setting)->GetIntegerValue());
	}

	// A step of 0 must not be divided by: integers then move by 1, floats in 100 parts of their
	// range, so 1.0 of 2.0 loads at 50. A power of two is rounded down: 100 becomes 64, which is
	// position 6 - 4 = 2. A minimum of 0 counts from 1, so 8 loads at 3 and 300 gives 256 at 8.
	const SliderCase kSliderCases[] =
	{
		{"integer steps of 5", []() -> Setting * { return (new IntegerSetting('CONT', 10, "t", 0, 100, 5)); }, 20, 2, "203", 20, 100.0F},
		{"integer step 0", []() -> Setting * { return (new IntegerSetting('CONT', 7, "t", 0, 10, 0)); }, 10, 7, "4", 4, 4.0F},
		{"integer below its minimum", []() -> Setting * { return (new IntegerSetting('CONT', -50, "t", 0, 10, 1)); }, 10, 0, nullptr, 0, 0.0F},
		{"power of two", []() -> Setting * { return (new PowerTwoSetting('SIZE', 100, "t", 16, 2048)); }, 7, 2, nullptr, 0, 64.0F},
		{"power of two from 0", []() -> Setting * { return (new PowerTwoSetting('SIZE', 8, "t", 0, 1024)); }, 10, 3, "300", 8, 256.0F},
		{"float between steps", []() -> Setting * { return (new FloatSetting('SPED', 0.5F, "t", 0.0F, 1.0F, 0.25F)); }, 4, 2, "0.6", 2, 0.5F},
		{"float step 0", []() -> Setting * { return (new FloatSetting('SPED', 1.0F, "t", 0.0F, 2.0F, 0.0F)); }, 100, 50, "3", 100, 2.0F}
	};
}

TEST_F(SettingRowTest, SliderRowsKeepToTheirStepsAndNeverDivideByZero)
{
	for (const SliderCase& c : kSliderCases)
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<Setting> setting(c.make());
		// Integer, power-of-two and float rows share this base class, so one loop can drive them
		// all.
		SliderSettingInterface *i = Build<SliderSettingInterface>(setting.get());
		EXPECT_EQ(i->GetSlider()->GetMaxValue(), c.sliderMax);
		EXPECT_EQ(i->GetSlider()->GetValue(), c.loaded);

		// The box keeps what was typed; the value written back comes from the slider.
		if (c.typed)
		{
			// Setting the text and firing the trigger stands for a finished entry by the user.
			i->GetNumberBox()->SetText(c.typed);
			i->GetNumberBox()->TriggerElement();
			EXPECT_STREQ(i->GetNumberBox()->GetText(), c.typed);
			EXPECT_EQ(i->GetSlider()->GetValue(), c.typedPosition);
		}

		// The value is written even where nothing was typed, so a setting of -50 with a minimum of
		// 0 comes back as 0.
		EXPECT_TRUE(i->ExtractCurrentSetting());
		EXPECT_FLOAT_EQ(SettingNumber(setting.get()), c.extracted);

		// Mixed: nothing is written.
		i->SetIndeterminantValue();
		EXPECT_FALSE(i->DeterminantValue());
		EXPECT_FALSE(i->ExtractCurrentSetting());
	}
}

TEST_F(SettingRowTest, MixedRowsExtractNothingAndHeadingsNeverLoadOrExtract)
{
	BooleanSetting flag('FLAG', true, "Flag");
	BooleanSettingInterface *boolean = Build<BooleanSettingInterface>(&flag);
	boolean->SetIndeterminantValue();
	// A check box shows the mixed state as -1.
	EXPECT_EQ(boolean->GetCheckBox()->GetValue(), -1);
	EXPECT_FALSE(boolean->ExtractCurrentSetting());

	// A definite check box does not make a hatched colour definite.
	CheckColorSetting lamp('LAMP', false, ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F), "Lamp", "Lamp colour");
	CheckColorSettingInterface *checkColor = Build<CheckColorSettingInterface>(&lamp);
	checkColor->SetIndeterminantValue();
	ASSERT_NE(checkColor->GetHatch(), nullptr);
	// The hatch hangs below the colour box, which turns white in the mixed state instead of
	// keeping the lamp's colour.
	EXPECT_EQ(checkColor->GetHatch()->GetSuperNode(), checkColor->GetColorBox());
	EXPECT_EQ(checkColor->GetColorBox()->GetColor(), ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	checkColor->GetCheckBox()->SetValue(1);
	EXPECT_FALSE(checkColor->ExtractCurrentSetting());
	EXPECT_FALSE(lamp.GetCheckValue());
	// Loading the setting again removes the hatch, and the row can write once more.
	checkColor->SetDeterminantValue();
	EXPECT_EQ(checkColor->GetHatch(), nullptr);
	EXPECT_TRUE(checkColor->ExtractCurrentSetting());

	// A hatch repeats every 8 pixels over its widget and takes no input.
	TextSetting text('NAME', "Bus", "Name", 31);
	TextSettingInterface *textRow = Build<TextSettingInterface>(&text);
	textRow->SetIndeterminantValue();
	ImageElement *hatch = textRow->GetHatch();
	ASSERT_TRUE(hatch);
	EXPECT_NE(hatch->GetElementState() & kElementDisabled, 0U);
	// Entries 4 and 5 hold the far corner of the image. A coordinate of 1 covers 8 pixels, so a
	// height of 13 gives 1.625 repeats.
	EXPECT_FLOAT_EQ(hatch->GetImageTexcoords()[4], textRow->GetTextBox()->GetElementWidth() / 8.0F);
	EXPECT_FLOAT_EQ(hatch->GetImageTexcoords()[5], 13.0F / 8.0F);
	EXPECT_FALSE(textRow->ExtractCurrentSetting());
	EXPECT_STREQ(text.GetText(), "Bus");

	MenuSetting menu('MODE', 1, "Mode", 2);
	menu.SetItemTitle(0, "Day");
	menu.SetItemTitle(1, "Night");
	MenuSettingInterface *menuRow = Build<MenuSettingInterface>(&menu);
	EXPECT_EQ(menuRow->GetPopupMenu()->GetSelection(), 1);
	menuRow->SetIndeterminantValue();
	EXPECT_FALSE(menuRow->ExtractCurrentSetting());

	HeadingSetting heading('HEAD', "Heading");
	SettingInterface *headingRow = Build<SettingInterface>(&heading);
	// Build has already called SetDeterminantValue, yet a heading has no value and stays
	// indeterminate.
	EXPECT_FALSE(headingRow->DeterminantValue());
	EXPECT_FALSE(headingRow->ExtractCurrentSetting());
	EXPECT_EQ(headingRow->GetValueNameBox(), nullptr);
}

TEST_F(SettingRowTest, AChosenResourceJoinsTheListOfAMultiResourceRow)
{
	// Pickers remember where the last one of their type completed for as long as the program runs, so the
	// row picks a type of its own, which no other test's picker has left elsewhere.
	const ResourceDescriptor skyType("sky");
	std::filesystem::create_directories("Data/Pack/sky");
	// The temporary stream closes at the end of this statement, so the file is complete before the
	// picker lists the folder.
	std::ofstream("Data/Pack/sky/dawn.sky") << "x";

	MultiResourceSetting skies('SKYS', "Skies", "Sky", &skyType, "Pack/sky");
	ASSERT_TRUE(skies.SetValue("sky/night"));
	MultiResourceSettingInterface *i = Build<MultiResourceSettingInterface>(&skies);
	EXPECT_STREQ(i->GetNameBox()->GetText(), "sky/night");

	// Without a window the picker goes straight to the interface manager.
	i->GetPickerButton()->TriggerElement();
	FilePicker *picker = i->GetFilePicker();
	ASSERT_TRUE(picker);
	// The picker opens in the row's subfolder, below the data folder, with its one file selected.
	EXPECT_STREQ(picker->GetCurrentPath(), "Data/Pack/sky");
	EXPECT_STREQ(picker->GetListBox()->GetSelectionText(), "dawn.sky");
	// Confirming closes the picker, so the local pointer must not be used afterwards. The chosen
	// file loses "Data/Pack/" and its extension and is added after a semicolon.
	picker->GetOkayButton()->TriggerElement();
	EXPECT_EQ(i->GetFilePicker(), nullptr);
	EXPECT_STREQ(i->GetNameBox()->GetText(), "sky/night;sky/dawn");
	EXPECT_TRUE(i->ExtractCurrentSetting());
	EXPECT_EQ(skies.GetResourceCount(), 2);

	// A typed name that would leave the data folder is not written.
	i->GetNameBox()->SetText("../secret");
	// A refused name leaves the earlier list in the setting as it was.
	EXPECT_FALSE(i->ExtractCurrentSetting());
	EXPECT_STREQ(skies.GetResourceList(), "sky/night;sky/dawn");
}

TEST_F(SettingRowTest, TheGridScrollsOnlyWhenItsRowsDoNotFit)
{
	// A configurable object with as many check boxes as a test asks for.
	class Many : public Configurable
	{
		public:

			int32 count;

			explicit Many(int32 n) : count(n)
			{
			}

			int32 GetSettingCount(void) const override
			{
				return (count);
			}

			Setting *GetSetting(int32 index) const override
			{
				// Each call makes a new setting. Adding the index changes the last character of
				// the identifier, giving B000 to B009 for the ten rows used here.
				return (new BooleanSetting('B000' + index, false, "Flag"));
			}
	};

	Many few(3);
	configuration->BuildConfiguration(&few);
	// The limit is rows minus the four that show: 3 - 4 = -1. The wheel must then leave the value
	// at 0 and not follow the limit below it.
	EXPECT_EQ(configuration->GetScrollBar()->GetMaxValue(), -1);
	configuration->HandleMouseEvent(kEventMouseWheel, kPartConfiguration, Point3D(0.0F, -2.0F, 0.0F));
	EXPECT_EQ(configuration->GetScrollBar()->GetValue(), 0);

	// The first configuration is released before the next one is built in the same element.
	configuration->ReleaseConfiguration();
	Many many(10);
	configuration->BuildConfiguration(&many);
	EXPECT_EQ(configuration->GetScrollBar()->GetMaxValue(), 6);
	configuration->HandleMouseEvent(kEventMouseWheel, kPartConfiguration, Point3D(0.0F, -2.0F, 0.0F));
	// A wheel distance of -2 moves down two rows; the later -20 would reach 22 and stops at 10 - 4
	// = 6.
	EXPECT_EQ(configuration->GetScrollBar()->GetValue(), 2);
	configuration->HandleMouseEvent(kEventMouseWheel, kPartConfiguration, Point3D(0.0F, -20.0F, 0.0F));
	EXPECT_EQ(configuration->GetScrollBar()->GetValue(), 6);

	// Rows 6 to 9 are shown, the first at the top of the grid.
	int32 index = 0;
	for (const Element *r = configuration->GetRowGroup()->GetFirstSubnode(); r; r = r->Next(), index++)
	{
		bool shown = ((r->GetElementState() & kElementHidden) == 0);
		EXPECT_EQ(shown, index >= 6) << index;
	}

	// Row 9 is the fourth one shown, so three rows of 18 pixels lie above it, below a margin of 2:
	// y = 56.
	EXPECT_EQ(configuration->GetRowGroup()->GetLastSubnode()->GetElementPosition().y, 2.0F + 18.0F * 3.0F);
}
