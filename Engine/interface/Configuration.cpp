/*
 * Shows settings as a scrolling grid of editable rows and hands the edited values back. The build
 * calls fetch settings one at a time and pass them to AddSetting, which merges a repeated
 * identifier into the existing row or appends a setting and its row together, so the nth row under
 * rowGroup belongs to the nth entry of settingList. FinishBuild then fixes the scroll range, and
 * LayoutRows shows the rows that the scroll bar's value selects. The commit calls walk the same
 * list, so they belong between a build and ReleaseConfiguration.
 */
#include "interface/Configuration.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"
#include "interface/ValueElements.h"

#include <cmath>

using namespace Kz;
using namespace Kz::InterfaceGeometry;

namespace
{
	// The pitch of a row, including the one-unit line under it. LayoutRows and Build both work
	// from it, which keeps widgets and grid lines in step.
	constexpr float kRowHeight = 18.0F;
	constexpr float kValueNameColumnWidth = 144.0F;
}

ConfigurationElement::ConfigurationElement(float title, float value, int32 rows, uint32 flags) : RenderableElement(kElementConfiguration, kRenderQuads)
{
	configurationFlags = flags;
	titleWidth = title;
	valueWidth = value;

	// A grid shows at least one row.
	rowCount = MaxInt(rows, 1);

	// Four vertices for each quad Build writes: background, four frame sides, title line, rowCount
	// - 1 row lines and perhaps a value-name line. Five rows with names need 11 quads, and 5 * 4 +
	// 20 + 4 gives 44 vertices. A quad added in Build must be counted here too.
	gridVertexCount = rowCount * 4 + 20 + ((flags & kConfigurationValueNames) ? 4 : 0);
	machine_size positionSize = sizeof(Point3D) * (machine_size) gridVertexCount;
	// One block holds both arrays, positions first and colors behind them, so releasing
	// gridPosition frees the colors as well.
	uint8 *storage = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate(positionSize + sizeof(ColorRGBA) * (machine_size) gridVertexCount, kMemBlockArray));
	gridPosition = reinterpret_cast<Point3D *>(storage);
	gridColor = (storage) ? reinterpret_cast<ColorRGBA *>(storage + positionSize) : nullptr;

	float w = GetGridWidth();
	float h = kRowHeight * (float) rowCount - 1.0F;
	SetElementSize(w, h);

	// Parts the heap did not give are stepped around; whoever opens the element then drops it.
	scrollBar = new ScrollBarElement(h, 0);
	if (scrollBar)
	{
		scrollBar->SetElementPosition(Point3D(w, 0.0F, 0.0F));
		// A page keeps one row of the previous page in view; a grid of a single row still moves by
		// one.
		scrollBar->pageStep = MaxInt(rowCount - 1, 1);
		scrollBar->SetTriggerProc(&ScrollBarProc, this);
		AppendSubnode(scrollBar);
	}

	rowGroup = new Element(0);
	if (rowGroup)
	{
		AppendSubnode(rowGroup);
	}

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, false);
	if (storage)
	{
		renderable->SetVertexArray(kArrayPosition, gridPosition, 3);
		renderable->SetVertexArray(kArrayColor, gridColor, 4);
	}

	SetElementState(GetElementState() | kElementWheelTracking);
}

ConfigurationElement::~ConfigurationElement()
{
	Heap::Release(gridPosition, true);

	// The interfaces go with their settings; the rows and widgets go with the subelements after this.
	settingList.Purge();
}

float ConfigurationElement::GetGridWidth(void) const
{
	return (titleWidth + valueWidth + ((configurationFlags & kConfigurationValueNames) ? kValueNameColumnWidth : 0.0F));
}

void ConfigurationElement::ScrollBarProc(Element *, void *cookie)
{
	static_cast<ConfigurationElement *>(cookie)->LayoutRows();
}

// Takes ownership of the setting: it ends up in settingList or is deleted here, so the caller must
// not use it afterwards.
void ConfigurationElement::AddSetting(Setting *setting)
{
	Setting *existing = FindSetting(setting->GetSettingIdentifier());
	if (existing)
	{
		SettingInterface *existingInterface = existing->GetSettingInterface();
		// Each later value is compared with the first one only, and a match never clears the mixed
		// state. With values 1, 2 and 1, the second marks the row and the third leaves it marked.
		if ((existingInterface) && (!existing->CompareSetting(setting)))
		{
			existingInterface->SetIndeterminantValue();
		}

		delete setting;
		return;
	}

	// Only a setting with an interface and a row has widgets to show it; the rows stay in step with the list.
	SettingInterface *settingInterface = setting->GetSettingInterface();
	Element *row = ((settingInterface) && (rowGroup)) ? new Element(0) : nullptr;
	if (!row)
	{
		delete setting;
		return;
	}

	settingList.Append(setting);
	rowGroup->AppendSubnode(row);
	settingInterface->BuildInterface(row, this);
}

void ConfigurationElement::FinishBuild(void)
{
	int32 count = 0;
	for (Setting *setting = settingList.First(); setting; setting = setting->Next())
	{
		SettingInterface *settingInterface = setting->GetSettingInterface();
		// The interface needs no null test, because AddSetting admits only settings that have one.
		if (settingInterface->DeterminantValue())
		{
			settingInterface->SetDeterminantValue();
		}

		count++;
	}

	if (scrollBar)
	{
		// The maximum is the index of the top row when scrolled to the end. Twelve settings in
		// five rows give 7, which shows rows 7 to 11.
		scrollBar->SetMaxValue(count - rowCount);
		scrollBar->SetValue(0);
	}

	LayoutRows();
}

void ConfigurationElement::BuildConfiguration(const Configurable *configurable)
{
	int32 count = configurable->GetSettingCount();
	for (int32 index = 0; index < count; index++)
	{
		Setting *setting = configurable->GetSetting(index);
		if (setting)
		{
			AddSetting(setting);
		}
	}

	FinishBuild();
}

void ConfigurationElement::BuildCategoryConfiguration(const Configurable *configurable, Type category)
{
	int32 count = configurable->GetCategorySettingCount(category);
	for (int32 index = 0; index < count; index++)
	{
		Setting *setting = configurable->GetCategorySetting(category, index, configurationFlags);
		if (setting)
		{
			AddSetting(setting);
		}
	}

	FinishBuild();
}

void ConfigurationElement::CommitConfiguration(Configurable *configurable) const
{
	for (Setting *setting = settingList.First(); setting; setting = setting->Next())
	{
		// A setting whose interface yields no value is passed over, so the configurable keeps its
		// own value for it.
		if (setting->GetSettingInterface()->ExtractCurrentSetting())
		{
			configurable->SetSetting(setting);
		}
	}
}

void ConfigurationElement::CommitCategoryConfiguration(Configurable *configurable, Type category) const
{
	for (Setting *setting = settingList.First(); setting; setting = setting->Next())
	{
		if (setting->GetSettingInterface()->ExtractCurrentSetting())
		{
			configurable->SetCategorySetting(category, setting);
		}
	}
}

void ConfigurationElement::ReleaseConfiguration(void)
{
	if (rowGroup)
	{
		for (;;)
		{
			// Deleting a row takes it out of rowGroup, so asking for the last subnode again
			// reaches the next one until none is left.
			Element *row = rowGroup->GetLastSubnode();
			if (!row)
			{
				break;
			}

			delete row;
		}
	}

	settingList.Purge();
	if (scrollBar)
	{
		scrollBar->SetMaxValue(0);
		scrollBar->SetValue(0);
	}
}

Setting *ConfigurationElement::FindSetting(Type identifier) const
{
	for (Setting *setting = settingList.First(); setting; setting = setting->Next())
	{
		if (setting->GetSettingIdentifier() == identifier)
		{
			return (setting);
		}
	}

	return (nullptr);
}

void ConfigurationElement::SetTriggerProc(SettingTriggerProc *proc, void *cookie)
{
	for (Setting *setting = settingList.First(); setting; setting = setting->Next())
	{
		setting->GetSettingInterface()->SetTriggerProc(proc, cookie);
	}
}

// Shows rows first to first + rowCount - 1 and hides the others. With first at 3 and five rows,
// rows 3 to 7 are shown and row 4 sits at y = 2 + 18 = 20.
void ConfigurationElement::LayoutRows(void)
{
	if (!rowGroup)
	{
		return;
	}

	int32 first = (scrollBar) ? scrollBar->GetValue() : 0;
	int32 index = 0;
	for (Element *row = rowGroup->GetFirstSubnode(); row; row = row->Next(), index++)
	{
		if ((index >= first) && (index < first + rowCount))
		{
			row->Show();
			row->SetElementPosition(Point3D(0.0F, 2.0F + kRowHeight * (float) (index - first), 0.0F));
			row->Invalidate();
		}
		else
		{
			row->Hide();
		}
	}
}

bool ConfigurationElement::CalculatePickBox(Box2D *box) const
{
	box->Set(0.0F, 0.0F, titleWidth + valueWidth, kRowHeight * (float) rowCount);
	return (true);
}

void ConfigurationElement::Show(void)
{
	RenderableElement::Show();
	// Runs after the base class has shown the element, so the rows outside the visible range end
	// up hidden.
	LayoutRows();
}

Type ConfigurationElement::TestPickPoint(const Point3D&) const
{
	return (kPartConfiguration);
}

void ConfigurationElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	// A missing scroll bar counts as a maximum of 0, so the code after the test can use the
	// pointer.
	int32 maxValue = (scrollBar) ? scrollBar->GetMaxValue() : 0;
	if ((eventType != kEventMouseWheel) || (maxValue <= 0))
	{
		return;
	}

	int32 value = scrollBar->GetValue();
	// The wheel movement loses its fraction and is subtracted, then the result is held between 0
	// and maxValue. From 3, a movement of 1.0 gives 2 and one of -2.7 gives 5 if the maximum
	// allows it.
	int32 next = MaxInt(MinInt(value - (int32) std::trunc(position.y), maxValue), 0);
	if (next != value)
	{
		scrollBar->SetValue(next);
		LayoutRows();
	}
}

void ConfigurationElement::Build(void)
{
	if (!gridPosition)
	{
		return;
	}

	float t = titleWidth;
	float w = GetGridWidth();
	float h = kRowHeight * (float) rowCount - 1.0F;
	const ColorRGBA& window = InterfaceMgr::GetColor(kInterfaceColorWindow);
	// Halfway between the window color and white: a component of 0.2 becomes 0.6.
	ColorRGBA line(window.red * 0.5F + 0.5F, window.green * 0.5F + 0.5F, window.blue * 0.5F + 0.5F, 1.0F);

	SetBox(&gridPosition[0], 0.0F, 0.0F, w, h);
	SetColors(&gridColor[0], 4, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));

	// The black frame takes in the scroll bar.
	SetBox(&gridPosition[4], -1.0F, -1.0F, w + 17.0F, 0.0F);
	SetBox(&gridPosition[8], -1.0F, h, w + 17.0F, h + 1.0F);
	SetBox(&gridPosition[12], -1.0F, 0.0F, 0.0F, h);
	SetBox(&gridPosition[16], w + 16.0F, 0.0F, w + 17.0F, h);
	SetColors(&gridColor[4], 16, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));

	int32 vertex = 20;
	SetBox(&gridPosition[vertex], t, 0.0F, t + 1.0F, h);
	vertex += 4;
	if (configurationFlags & kConfigurationValueNames)
	{
		SetBox(&gridPosition[vertex], t + valueWidth, 0.0F, t + valueWidth + 1.0F, h);
		vertex += 4;
	}

	for (int32 k = 0; k < rowCount - 1; k++)
	{
		// The line takes the last unit of its row. Five rows have lines at 17, 35, 53 and 71; the
		// last row needs none, since the frame closes it at 89.
		float y = 17.0F + kRowHeight * (float) k;
		SetBox(&gridPosition[vertex], 0.0F, y, w, y + 1.0F);
		vertex += 4;
	}

	SetColors(&gridColor[20], vertex - 20, line);
	GetRenderable()->SetVertexCount(vertex);
	RenderableElement::Build();
}
