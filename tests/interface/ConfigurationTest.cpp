#include "core/HeapRequests.h"
#include "interface/EngineDriver.h"
#include "interface/ColorPicker.h"
#include "interface/Configuration.h"
#include "interface/Dialogs.h"
#include "interface/EditableText.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/PluginMgr.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "graphics/Texture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

using namespace Kz;
using KzTest::EngineDriver;

namespace
{
	// An object with one setting of several kinds, which a commit writes back.
	class Bus : public Configurable
	{
		public:

			std::string		name;
			int32			seats;
			bool			lowFloor = true;
			ColorRGBA		color = ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F);
			std::string		skin = "bus/plain";
			std::string		valueName;

			Bus(const char *busName, int32 seatCount) : name(busName), seats(seatCount)
			{
			}

			int32 GetSettingCount(void) const override
			{
				return (6);
			}

			Setting *GetSetting(int32 index) const override
			{
				Setting *setting = nullptr;
				switch (index)
				{
					case 0: return (new HeadingSetting('HEAD', "Bus"));
					case 1: setting = new TextSetting('NAME', name.c_str(), "Name", 31); break;
					case 2: return (new IntegerSetting('SEAT', seats, "Seats", 0, 100, 1));
					case 3: return (new BooleanSetting('LOWF', lowFloor, "Low floor"));
					case 4: return (new ColorSetting('COLR', color, "Colour", "Bus colour"));
					default: return (new ResourceSetting('SKIN', skin.c_str(), "Skin", "Skin", &TextureResource::descriptor, "PickerTest", PickerSettingInterface::kPickerImport));
				}

				setting->SetValueName(valueName.c_str());
				return (setting);
			}

			void SetSetting(const Setting *setting) override
			{
				switch (setting->GetSettingIdentifier())
				{
					case 'NAME':
						name = static_cast<const TextSetting *>(setting)->GetText();
						valueName = setting->GetValueName();
						break;
					case 'SEAT': seats = static_cast<const IntegerSetting *>(setting)->GetIntegerValue(); break;
					case 'LOWF': lowFloor = static_cast<const BooleanSetting *>(setting)->GetBooleanValue(); break;
					case 'COLR': color = static_cast<const ColorSetting *>(setting)->GetColor(); break;
					case 'SKIN': skin = static_cast<const ResourceSetting *>(setting)->GetResourceName(); break;
					default: ADD_FAILURE() << "a heading was committed"; break;
				}
			}
	};

	template <class type> type *RowInterface(ConfigurationElement *configuration, Type identifier)
	{
		Setting *setting = configuration->FindSetting(identifier);
		return ((setting) ? static_cast<type *>(setting->GetSettingInterface()) : nullptr);
	}

	class ConfigurationTest : public EngineDriver
	{
		protected:

			Window					*window = nullptr;
			ConfigurationElement	*configuration = nullptr;
			int						triggerCount = 0;

			void SetUp(void) override
			{
				EngineDriver::SetUp();
				window = new Window(500.0F, 200.0F, "Buses", kWindowTitleBar | kWindowCenter);
				configuration = new ConfigurationElement(100.0F, 220.0F, 4, kConfigurationValueNames);
				configuration->SetElementPosition(Point3D(10.0F, 10.0F, 0.0F));
				window->AppendSubnode(configuration);
				TheInterfaceMgr->AddElement(window);
			}

			void Edit(Bus& a, Bus& b)
			{
				configuration->BuildConfiguration(&a);
				configuration->BuildConfiguration(&b);
				configuration->SetTriggerProc([](SettingInterface *, void *cookie) { (*static_cast<int *>(cookie))++; }, &triggerCount);
				Frame(2);
			}

			// Rows are shown from the scroll bar's value; this brings a row into view.
			void ScrollTo(int32 value)
			{
				configuration->GetScrollBar()->SetValue(value);
				configuration->GetScrollBar()->TriggerElement();
				Frame();
			}
	};
}

TEST_F(ConfigurationTest, MixedRowsShowMixedAndOneEditCommitsToBoth)
{
	Bus a("Bus 42", 40);
	Bus b("Tram 7", 60);
	Edit(a, b);

	// The scroll bar offers the rows that do not fit.
	EXPECT_EQ(configuration->GetScrollBar()->GetMaxValue(), 6 - 4);

	TextSettingInterface *name = RowInterface<TextSettingInterface>(configuration, 'NAME');
	IntegerSettingInterface *seats = RowInterface<IntegerSettingInterface>(configuration, 'SEAT');
	ASSERT_TRUE((name) && (seats));
	EXPECT_NE(name->GetHatch(), nullptr);
	EXPECT_STREQ(name->GetTextBox()->GetText(), "");
	EXPECT_EQ(seats->GetSlider()->GetValue(), -1);
	EXPECT_STREQ(seats->GetNumberBox()->GetText(), "");
	EXPECT_EQ(RowInterface<BooleanSettingInterface>(configuration, 'LOWF')->GetCheckBox()->GetValue(), 1);
	EXPECT_EQ(RowInterface<ColorSettingInterface>(configuration, 'COLR')->GetHatch(), nullptr);

	// The user clicks into the mixed name and types: the hatch goes and the row has one value.
	Click(ScreenPoint(name->GetTextBox(), 10.0F, 6.0F));
	Type("Coach");
	EXPECT_EQ(name->GetHatch(), nullptr);
	EXPECT_STREQ(name->GetTextBox()->GetText(), "Coach");
	EXPECT_GE(triggerCount, 5);

	// The low-floor box is unticked by a click.
	Click(ScreenPoint(RowInterface<BooleanSettingInterface>(configuration, 'LOWF')->GetCheckBox(), -10.0F, 6.0F));

	configuration->CommitConfiguration(&a);
	configuration->CommitConfiguration(&b);
	EXPECT_EQ(a.name, "Coach");
	EXPECT_EQ(b.name, "Coach");
	EXPECT_FALSE(a.lowFloor);
	EXPECT_FALSE(b.lowFloor);

	// The mixed seat counts were left alone, and the name column kept the (empty) value names.
	EXPECT_EQ(a.seats, 40);
	EXPECT_EQ(b.seats, 60);

	configuration->ReleaseConfiguration();
	EXPECT_EQ(configuration->GetSettingList()->First(), nullptr);
	EXPECT_EQ(configuration->GetRowGroup()->GetFirstSubnode(), nullptr);
}

TEST_F(ConfigurationTest, ValueNamesSurviveACommitThatLeavesThemAlone)
{
	Bus a("Bus 42", 40);
	a.valueName = "busName";
	Bus b("Bus 42", 40);
	b.valueName = "busName";
	Edit(a, b);

	TextSettingInterface *name = RowInterface<TextSettingInterface>(configuration, 'NAME');
	ASSERT_TRUE(name);
	ASSERT_TRUE(name->GetValueNameBox());
	EXPECT_STREQ(name->GetValueNameBox()->GetText(), "busName");
	configuration->CommitConfiguration(&a);
	EXPECT_EQ(a.valueName, "busName");
}

TEST_F(ConfigurationTest, TheColourPickerOfARowReturnsThePickedColour)
{
	Bus a("Bus 42", 40);
	Bus b("Tram 7", 60);
	b.color = ColorRGBA(0.0F, 0.0F, 1.0F, 1.0F);
	Edit(a, b);
	ScrollTo(2);

	ColorSettingInterface *row = RowInterface<ColorSettingInterface>(configuration, 'COLR');
	ASSERT_TRUE(row);
	EXPECT_NE(row->GetHatch(), nullptr);

	// A click on the swatch opens the picker over the window, with the swatch's colour. Without memory for
	// every part of it the click opens nothing.
	for (int64 limit = 0; !row->GetColorPicker(); limit++)
	{
		ASSERT_LT(limit, 10000);
		SetThreadRequestLimit(limit);
		Click(ScreenPoint(row->GetColorBox(), 12.0F, 5.0F));
		SetThreadRequestLimit(-1);
		if (!row->GetColorPicker())
		{
			ASSERT_EQ(TheInterfaceMgr->GetActiveWindow(), window) << limit;
		}
	}

	ColorPicker *picker = row->GetColorPicker();
	ASSERT_TRUE(picker);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), picker);
	EXPECT_EQ(picker->GetOwnerWindow(), window);

	// Typed into the focused red box, 300 becomes 255.
	for (int a = 0; a < 3; a++)
	{
		Key(SDLK_BACKSPACE);
	}

	Type("300");
	EXPECT_STREQ(picker->GetNumberBox(ColorPicker::kChannelRed)->GetText(), "255");
	EXPECT_EQ(picker->GetSlider(ColorPicker::kChannelRed)->GetValue(), 255);

	// The mixed swatch opened the picker on white; a click at the green track's start takes green away.
	SliderElement *green = picker->GetSlider(ColorPicker::kChannelGreen);
	Click(ScreenPoint(green, 1.0F, 2.0F));
	EXPECT_EQ(green->GetValue(), 0);
	EXPECT_STREQ(picker->GetNumberBox(ColorPicker::kChannelGreen)->GetText(), "0");
	ColorRGBA picked = picker->GetColor();
	EXPECT_EQ(picked, ColorRGBA(1.0F, 0.0F, 1.0F, 1.0F));

	Key(SDLK_RETURN);
	EXPECT_EQ(row->GetColorPicker(), nullptr);
	EXPECT_EQ(row->GetHatch(), nullptr);
	EXPECT_EQ(row->GetColorBox()->GetColor(), picked);

	configuration->CommitConfiguration(&a);
	configuration->CommitConfiguration(&b);
	EXPECT_EQ(a.color, picked);
	EXPECT_EQ(b.color, picked);

	// Escape cancels: the row keeps its colour.
	Click(ScreenPoint(row->GetColorBox(), 12.0F, 5.0F));
	ASSERT_TRUE(row->GetColorPicker());
	Key(SDLK_ESCAPE);
	EXPECT_EQ(row->GetColorPicker(), nullptr);
	EXPECT_EQ(row->GetColorBox()->GetColor(), picked);
}

TEST_F(ConfigurationTest, TheResourcePickerOfARowFillsItsBox)
{
	// The import catalog reads "Import/" below the working folder.
	std::string root = "Import/PickerTest";
	std::filesystem::create_directories(root + "/bus");
	std::ofstream(root + "/bus/red.tex") << "x";
	std::ofstream(root + "/bus/blue.tex") << "x";
	std::ofstream(root + "/bus/notes.txt") << "x";

	Bus a("Bus 42", 40);
	Bus b("Bus 43", 40);
	b.skin = "bus/other";
	Edit(a, b);
	ScrollTo(2);

	PickerSettingInterface *row = RowInterface<PickerSettingInterface>(configuration, 'SKIN');
	ASSERT_TRUE(row);
	EXPECT_NE(row->GetHatch(), nullptr);

	// Without memory for every part of the picker the click opens nothing.
	Window *active = TheInterfaceMgr->GetActiveWindow();
	for (int64 limit = 0; !row->GetFilePicker(); limit++)
	{
		ASSERT_LT(limit, 10000);
		SetThreadRequestLimit(limit);
		Click(ScreenPoint(row->GetPickerButton(), 9.0F, 9.0F));
		SetThreadRequestLimit(-1);
		if (!row->GetFilePicker())
		{
			ASSERT_EQ(TheInterfaceMgr->GetActiveWindow(), active) << limit;
		}
	}

	FilePicker *picker = row->GetFilePicker();
	ASSERT_TRUE(picker);
	EXPECT_STREQ(picker->GetCurrentPath(), "Import/PickerTest");

	// Into "bus" with a double click, then a texture: only textures are listed.
	ListBoxElement *list = picker->GetListBox();
	ASSERT_EQ(list->GetItemCount(), 1);
	Point3D folder = ScreenPoint(list, 40.0F, 6.0F);
	Click(folder);
	Click(folder);
	EXPECT_STREQ(picker->GetCurrentPath(), "Import/PickerTest/bus");
	ASSERT_EQ(list->GetItemCount(), 2);
	EXPECT_STREQ(list->GetSelectionText(), "blue.tex");
	Click(ScreenPoint(picker->GetOkayButton(), 30.0F, 5.0F));
	EXPECT_EQ(row->GetFilePicker(), nullptr);

	// The resource name drops the top folder and the extension.
	EXPECT_EQ(row->GetHatch(), nullptr);
	EXPECT_STREQ(row->GetNameBox()->GetText(), "bus/blue");
	configuration->CommitConfiguration(&a);
	EXPECT_EQ(a.skin, "bus/blue");

	// A second picker of the type starts where the first completed.
	Click(ScreenPoint(row->GetPickerButton(), 9.0F, 9.0F));
	ASSERT_TRUE(row->GetFilePicker());
	EXPECT_STREQ(row->GetFilePicker()->GetCurrentPath(), "Import/PickerTest/bus");
	Key(SDLK_ESCAPE);

	std::error_code code;
	std::filesystem::remove_all("Import/PickerTest", code);
}

namespace
{
	// One setting of every kind, so that each row's widgets are asked for.
	class Depot : public Configurable
	{
		public:

			int32		seats;
			std::string	name;

			Depot(int32 seatCount, const char *depotName) : seats(seatCount), name(depotName)
			{
			}

			int32 GetSettingCount(void) const override
			{
				return (11);
			}

			Setting *GetSetting(int32 index) const override
			{
				switch (index)
				{
					case 0: return (new HeadingSetting('HEAD', "Depot"));
					case 1: return (new BooleanSetting('OPEN', true, "Open"));
					case 2: return (new IntegerSetting('SEAT', seats, "Seats", 0, 100, 1));
					case 3: return (new PowerTwoSetting('SIZE', 64, "Size", 16, 2048));
					case 4: return (new FloatSetting('RATE', 0.5F, "Rate", 0.0F, 1.0F, 0.25F));
					case 5: return (new TextSetting('NAME', name.c_str(), "Name", 31));
					case 7: return (new ColorSetting('COLR', ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F), "Colour", "Colour"));
					case 8: return (new CheckColorSetting('LAMP', true, ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F), "Lamp", "Lamp"));
					case 9: return (new ResourceSetting('SKIN', "bus/plain", "Skin", "Skin", &TextureResource::descriptor));
					case 10: return (new MultiResourceSetting('LIST', "List", "List", &TextureResource::descriptor));
				}

				MenuSetting *menu = new MenuSetting('MODE', 1, "Mode", 3);
				if (menu)
				{
					menu->SetItemTitle(0, "Day");
					menu->SetItemTitle(1, "Night");
					menu->SetItemTitle(2, "Both");
				}

				return (menu);
			}

			void SetSetting(const Setting *setting) override
			{
				if (setting->GetSettingIdentifier() == 'SEAT')
				{
					seats = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
				}
			}
	};

	// The widgets a row of each kind is made of; null where the kind has no such widget.
	std::vector<const Element *> RowWidgets(const SettingInterface *settingInterface)
	{
		std::vector<const Element *> widgets;
		switch (settingInterface->GetSetting()->GetSettingType())
		{
			case 'BOOL': widgets = {static_cast<const BooleanSettingInterface *>(settingInterface)->GetCheckBox()}; break;
			case 'INT ':
			case 'POW2':
			case 'FLOT':
			{
				const SliderSettingInterface *slider = static_cast<const SliderSettingInterface *>(settingInterface);
				widgets = {slider->GetSlider(), slider->GetNumberBox()};
				break;
			}
			case 'TEXT': widgets = {static_cast<const TextSettingInterface *>(settingInterface)->GetTextBox()}; break;
			case 'MENU': widgets = {static_cast<const MenuSettingInterface *>(settingInterface)->GetPopupMenu()}; break;
			case 'COLR': widgets = {static_cast<const ColorSettingInterface *>(settingInterface)->GetColorBox()}; break;
			case 'CCLR':
			{
				const CheckColorSettingInterface *check = static_cast<const CheckColorSettingInterface *>(settingInterface);
				widgets = {check->GetCheckBox(), check->GetColorBox()};
				break;
			}
			case 'RSRC':
			case 'MULT':
			{
				const PickerSettingInterface *picker = static_cast<const PickerSettingInterface *>(settingInterface);
				widgets = {picker->GetPickerButton(), picker->GetNameBox()};
				break;
			}
		}

		if (settingInterface->GetSetting()->GetSettingType() != 'HEAD')
		{
			widgets.push_back(settingInterface->GetValueNameBox());
		}

		return (widgets);
	}
}

TEST_F(ConfigurationTest, AnElementWithoutMemoryForEveryPartIsDroppedByItsOpener)
{
	// Two depots that disagree on the seats and the name, so that their rows are merged into the mixed state.
	Depot a(40, "North");
	Depot b(60, "South");
	int32 triggers = 0;

	auto open = [&](void) -> ConfigurationElement *
	{
		ConfigurationElement *element = new ConfigurationElement(100.0F, 220.0F, 4, kConfigurationValueNames);
		if (element)
		{
			element->BuildConfiguration(&a);
			element->BuildConfiguration(&b);
		}

		return (element);
	};

	// What was made lays out, scrolls, answers its widgets as the user works them and commits.
	auto work = [&](ConfigurationElement *element)
	{
		element->SetTriggerProc([](SettingInterface *, void *cookie) { (*static_cast<int32 *>(cookie))++; }, &triggers);
		element->SetElementPosition(Point3D(10.0F, 10.0F, 0.0F));
		window->AppendSubnode(element);
		element->Show();
		Frame();
		element->HandleMouseEvent(kEventMouseWheel, kPartConfiguration, Point3D(0.0F, -2.0F, 0.0F));

		for (Setting *setting = element->GetSettingList()->First(); setting; setting = setting->Next())
		{
			for (const Element *widget : RowWidgets(setting->GetSettingInterface()))
			{
				if ((widget) && (widget->GetElementType() != kElementColorBox) && (widget->GetElementType() != kElementInterfaceButton))
				{
					const_cast<Element *>(widget)->TriggerElement();
				}
			}
		}

		Frame();
		Depot c(10, "East");
		element->CommitConfiguration(&c);
	};

	// The records of the fonts and the caches of the first frames are made by a first element, as in a
	// running program.
	ConfigurationElement *first = open();
	work(first);
	delete first;

	// The heap gives out at each point of the construction and the two builds in turn, until the element is
	// whole. An element that is not whole is dropped by its opener, as a plug-in does, and leaves nothing
	// behind.
	int64 limit = 0;
	for (;; limit++)
	{
		ASSERT_LT(limit, 10000);
		int64 bytes = MemoryMgr::mainHeap.GetBytesInUse();
		uint64 failed = GetThreadFailedRequestCount();
		SetThreadRequestLimit(limit);
		ConfigurationElement *element = open();
		SetThreadRequestLimit(-1);
		if (!element)
		{
			continue;
		}

		work(element);
		if (GetThreadFailedRequestCount() != failed)
		{
			delete element;
			ASSERT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), bytes) << limit;
			continue;
		}

		// The whole element has every row, every widget and every menu item.
		int32 rows = 0;
		for (Setting *setting = element->GetSettingList()->First(); setting; setting = setting->Next(), rows++)
		{
			SCOPED_TRACE(setting->GetSettingIdentifier());
			for (const Element *widget : RowWidgets(setting->GetSettingInterface()))
			{
				EXPECT_NE(widget, nullptr);
			}
		}

		EXPECT_EQ(rows, 11);
		EXPECT_EQ(element->GetRowGroup()->GetSubnodeCount(), 11);
		ASSERT_NE(element->GetScrollBar(), nullptr);
		EXPECT_EQ(element->GetScrollBar()->GetMaxValue(), 11 - 4);
		MenuSettingInterface *menu = RowInterface<MenuSettingInterface>(element, 'MODE');
		ASSERT_TRUE((menu) && (menu->GetPopupMenu()));
		EXPECT_EQ(menu->GetPopupMenu()->GetMenu()->GetElementCount(), 3);
		element->ReleaseConfiguration();
		delete element;
		break;
	}

	EXPECT_GT(limit, 50) << "every setting, its interface, its row and its widgets are asked for";
}
