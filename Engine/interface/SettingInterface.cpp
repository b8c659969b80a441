/*
 * Builds the rows that show settings for editing and carries values between each setting and its
 * widgets. BuildInterface makes the widgets, then SetDeterminantValue loads the setting's value or
 * SetIndeterminantValue shows a mixed one. User edits run static trigger procs, which bring the
 * row's other widgets up to date and then call the client's trigger proc. The setting itself
 * changes only in ExtractCurrentSetting, whose result tells whether a value was written. A mixed
 * value is held in the widgets, as -1 or as a hatch image laid over the box, so widget pointers
 * are null until the row is built and are tested before use.
 */
#include "interface/SettingInterface.h"
#include "interface/ColorPicker.h"
#include "interface/Configuration.h"
#include "interface/Dialogs.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/Menus.h"
#include "interface/PluginMgr.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "core/HeapRequests.h"
#include "graphics/Texture.h"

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
	valueNameBox = nullptr;
}

HeadingSettingInterface::HeadingSettingInterface(Setting *setting, const char *title) : SettingInterface(setting, title)
{
}

BooleanSettingInterface::BooleanSettingInterface(Setting *setting, const char *title) : SettingInterface(setting, title)
{
	checkBox = nullptr;
}

SliderSettingInterface::SliderSettingInterface(Setting *setting, const char *title) : SettingInterface(setting, title)
{
	slider = nullptr;
	numberBox = nullptr;
}

IntegerSettingInterface::IntegerSettingInterface(Setting *setting, const char *title, int32 minimum, int32 maximum, int32 step) : SliderSettingInterface(setting, title)
{
	minValue = minimum;
	maxValue = maximum;
	stepValue = step;
}

PowerTwoSettingInterface::PowerTwoSettingInterface(Setting *setting, const char *title, int32 minimum, int32 maximum) : SliderSettingInterface(setting, title)
{
	minValue = minimum;
	maxValue = maximum;
}

FloatSettingInterface::FloatSettingInterface(Setting *setting, const char *title, float minimum, float maximum, float step) : SliderSettingInterface(setting, title)
{
	minValue = minimum;
	maxValue = maximum;
	stepValue = step;
}

TextSettingInterface::TextSettingInterface(Setting *setting, const char *title, int32 maxLength, KeyFilterProc *keyFilter) : SettingInterface(setting, title)
{
	// The limit is forced into 0 to kMaxTextLength, so a negative length gives a box of length 0
	// and an oversized one cannot exceed what the setting declares as its maximum.
	maxTextLength = (maxLength < 0) ? 0 : ((maxLength > TextSetting::kMaxTextLength) ? TextSetting::kMaxTextLength : maxLength);
	keyFilterProc = keyFilter;
	textBox = nullptr;
	hatchImage = nullptr;
}

MenuSettingInterface::MenuSettingInterface(Setting *setting, const char *title, int32 count) : SettingInterface(setting, title)
{
	itemCount = count;
	popupMenu = nullptr;
	// The title array lies directly behind the object in the same allocation, which is why
	// operator new takes the item count. A class derived from this one with fields of its own
	// would have them overlap the array.
	itemTitle = reinterpret_cast<const char **>(this + 1);
	for (int32 a = 0; a < count; a++)
	{
		itemTitle[a] = nullptr;
	}
}

// Adds room for the title pointers to the object's size: with 5 items and 8-byte pointers, 40
// extra bytes. Because it is noexcept, a null result makes the new expression yield null without
// running the constructor.
void *MenuSettingInterface::operator new(machine_size size, int32 count) noexcept
{
	return (MemoryMgr::mainHeap.Allocate(size + machine_size(count) * sizeof(const char *), 0));
}

MenuSettingInterface *MenuSettingInterface::New(Setting *setting, const char *title, int32 count)
{
	// A negative count would turn into a huge unsigned size in operator new, so it becomes an
	// empty menu here, before the allocation.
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
		// Only the pointer is kept, so the text must live as long as this object or until the
		// title is replaced. An index out of range is ignored.
		itemTitle[index] = title;
	}
}

ColorBoxSettingInterface::ColorBoxSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags) : SettingInterface(setting, title), pickerTitle(TitleText(picker))
{
	pickerFlags = flags;
	colorBox = nullptr;
	hatchImage = nullptr;
}

ColorSettingInterface::ColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags) : ColorBoxSettingInterface(setting, title, picker, flags)
{
}

CheckColorSettingInterface::CheckColorSettingInterface(Setting *setting, const char *title, const char *picker, uint32 flags) : ColorBoxSettingInterface(setting, title, picker, flags)
{
	checkBox = nullptr;
}

PickerSettingInterface::PickerSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags) : SettingInterface(setting, title), pickerTitle(TitleText(picker))
{
	// An empty subfolder is no subfolder: a lone "/" would name the catalog's root the long way.
	if ((subfolder) && (subfolder[0] != 0))
	{
		// The path gets a leading slash, so a subfolder of "rock" is kept as "/rock".
		subfolderPath = "/";
		subfolderPath += subfolder;
	}

	pickerFlags = flags;
	resourceDescriptor = descriptor;
	pickerButton = nullptr;
	nameBox = nullptr;
	hatchImage = nullptr;
}

ResourceSettingInterface::ResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags) : PickerSettingInterface(setting, title, picker, descriptor, subfolder, flags)
{
}

MultiResourceSettingInterface::MultiResourceSettingInterface(Setting *setting, const char *title, const char *picker, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags) : PickerSettingInterface(setting, title, picker, descriptor, subfolder, flags)
{
}

namespace
{
	constexpr float kRowTextBoxHeight = 13.0F;
	constexpr int32 kHatchSize = 8;

	// Diagonal stripes three texels wide: opaque grey where (x + y) mod 8 is 5, 6 or 7, clear elsewhere.
	struct HatchTexture
	{
		TextureHeader		header;
		uint8				image[kHatchSize * kHatchSize * 2];

		HatchTexture() : header()
		{
			header.textureType = '2D2D';
			header.colorSemantic = 'DIFF';
			header.alphaSemantic = 'OPAC';
			header.imageFormat = 'LMAL';
			header.textureWidth = kHatchSize;
			header.textureHeight = kHatchSize;
			header.textureDepth = 1;
			header.wrapMode[0] = header.wrapMode[1] = header.wrapMode[2] = 'REPT';
			header.mipmapCount = 1;

			for (int32 y = 0; y < kHatchSize; y++)
			{
				for (int32 x = 0; x < kHatchSize; x++)
				{
					// Each row shifts the stripe one texel to the left: row 0 covers x = 5, 6, 7
					// and row 1 covers x = 4, 5, 6. As the sum wraps at the texture's own size,
					// the stripes join up where the texture repeats.
					bool stripe = ((x + y) % kHatchSize >= 5);
					uint8 *texel = &image[(y * kHatchSize + x) * 2];
					// Two bytes a texel: the shade first, then the opacity. Clear texels hold full
					// white in the shade byte.
					texel[0] = (stripe) ? 192 : 255;
					texel[1] = (stripe) ? 255 : 0;
				}
			}
		}
	};

	const HatchTexture& GetHatchTexture(void)
	{
		// Built on the first call and kept until the program ends, so one header and image serve
		// all hatches.
		static const HatchTexture hatchTexture;
		return (hatchTexture);
	}

	Font *GetRowFont(void)
	{
		// The caller owns the reference it gets here and gives it back through ReleaseFont, which
		// accepts null when there is no font.
		return (Font::Get("font/Gui"));
	}

	void ReleaseFont(Font *font)
	{
		if (font)
		{
			font->Release();
		}
	}

	// The position of the highest set bit, and -1 for 0.
	int32 FloorLog2(int64 q)
	{
		int32 bit = -1;
		// Counts the shifts until nothing is left: 10 goes 5, 2, 1, 0, four shifts from -1, giving
		// 3. Negative input skips the loop and gives -1 like 0. The limit of 62 is the highest bit
		// a positive int64 can have.
		while ((q > 0) && (bit < 62))
		{
			q >>= 1;
			bit++;
		}

		return (bit);
	}

	// Takes 64 bits so that callers can pass an unchecked quotient, and narrows it only once it is
	// known to lie between 0 and maxPosition.
	int32 ClampPosition(int64 position, int32 maxPosition)
	{
		return ((position < 0) ? 0 : ((position > maxPosition) ? maxPosition : (int32) position));
	}

	// The minimum is applied last, so it wins if the range is given the wrong way round: 5 with a
	// minimum of 10 and a maximum of 3 gives 10.
	int64 ClampValue(int64 value, int32 minValue, int32 maxValue)
	{
		if (value > maxValue)
		{
			value = maxValue;
		}

		return ((value < minValue) ? minValue : value);
	}

	// The buffer must hold kMaxNumberTextLength characters and a terminator, as the callers'
	// arrays of kMaxNumberTextLength + 1 do.
	void IntegerText(int64 value, char *text)
	{
		Text::Integer64ToString(value, text, SliderSettingInterface::kMaxNumberTextLength);
	}
}

void SettingInterface::CallTriggerProc(void)
{
	if (triggerProc)
	{
		(*triggerProc)(this, triggerCookie);
	}
}

// Returns null when the box could not be made, in which case the row is left as it was. Otherwise
// the box already belongs to the row, and the caller has only its position in the tree to think
// of, not its deletion.
EditableTextElement *SettingInterface::NewRowTextBox(Element *row, float x, float width, int32 maxLength, uint32 flags, KeyFilterProc *filter)
{
	Font *font = GetRowFont();
	EditableTextElement *box = new EditableTextElement(width, kRowTextBoxHeight, maxLength, font);
	// The local reference is dropped before the null test, so the early return does not leak it.
	ReleaseFont(font);
	if (!box)
	{
		return (nullptr);
	}

	box->SetElementPosition(Point3D(x, 0.0F, 0.0F));
	box->SetEditableTextFlags(flags);
	box->SetKeyFilter(filter);
	box->SetBorderColor(K::transparent);
	row->AppendSubnode(box);
	return (box);
}

// Lays the stripes over the whole widget as its subnode. Callers keep the returned pointer, since
// its presence is what marks the row as mixed.
ImageElement *SettingInterface::AddHatch(Element *widget)
{
	const HatchTexture& texture = GetHatchTexture();
	float w = widget->GetElementWidth();
	float h = widget->GetElementHeight();
	ImageElement *hatch = new ImageElement(w, h, &texture.header, texture.image);
	if (!hatch)
	{
		return (nullptr);
	}

	// The stripes repeat every 8 pixels whatever the widget's size.
	float *texcoord = hatch->GetImageTexcoords();
	// The eight floats are four coordinate pairs. For a colour box 24 wide and 11 high the factors
	// are 3 and 1.375, so a coordinate of 1 becomes 3 across and 1.375 down, and the repeat wrap
	// mode fills the rest.
	for (int32 a = 0; a < 8; a += 2)
	{
		texcoord[a] *= w / (float) kHatchSize;
		texcoord[a + 1] *= h / (float) kHatchSize;
	}

	hatch->Disable();
	widget->AppendSubnode(hatch);
	return (hatch);
}

void SettingInterface::RemoveHatch(ImageElement **hatch)
{
	// Deleting null does nothing, so a row without a hatch can pass through here too. The pointer
	// must be cleared afterwards because DeterminantValue and ExtractCurrentSetting read it as the
	// mixed flag.
	delete *hatch;
	*hatch = nullptr;
}

// Runs on edits of the value name column. A name that is not empty loads the setting's stored
// value into the row's widgets through the virtual SetDeterminantValue, which also ends a mixed
// state. An emptied name leaves the widgets alone.
void SettingInterface::ValueNameProc(Element *element, void *cookie)
{
	if (static_cast<EditableTextElement *>(element)->GetText()[0] != 0)
	{
		static_cast<SettingInterface *>(cookie)->SetDeterminantValue();
	}
}

// The part common to all rows: the title and, if the configuration asks for it, the value name
// box. The overrides make their own widgets and then call this one.
void SettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	float titleWidth = configuration->GetTitleWidth();
	float valueWidth = configuration->GetValueWidth();

	Font *font = GetRowFont();
	TextElement *title = new TextElement(settingTitle, font);
	ReleaseFont(font);

	// A long title stops at its column.
	if (title)
	{
		title->SetTextFlags(kTextClipped);
		// The text starts at 4 and is 6 narrower than its column, so a column of 100 gives a title
		// from 4 to 98. Fmax keeps a very narrow column from producing a negative width.
		title->SetElementSize(Fmax(titleWidth - 6.0F, 0.0F), 0.0F);
		title->SetElementPosition(Point3D(4.0F, 0.0F, 0.0F));
		row->AppendSubnode(title);
	}

	valueNameBox = nullptr;
	// Headings carry no value that could be bound to a name, so they get no box even when the
	// column is shown.
	if ((configuration->GetConfigurationFlags() & kConfigurationValueNames) && (interfaceSetting->GetSettingType() != 'HEAD'))
	{
		valueNameBox = NewRowTextBox(row, titleWidth + valueWidth + 3.0F, 138.0F, Setting::kMaxValueNameLength, kEditableOverflow, &EditableTextElement::IdentifierKeyFilter);
		if (valueNameBox)
		{
			valueNameBox->SetTriggerProc(&ValueNameProc, this);

			// The name the setting is bound to now, so that a commit that leaves the column alone keeps it.
			valueNameBox->SetText(interfaceSetting->GetValueName());
		}
	}
}

// The defaults suit a row without a value, such as a heading: it is never determinate, and loading
// a value or a mixed state does nothing.
bool SettingInterface::DeterminantValue(void) const
{
	return (false);
}

void SettingInterface::SetDeterminantValue(void)
{
}

void SettingInterface::SetIndeterminantValue(void)
{
}

// Writes back only the value name. The overrides call this first, before they test for a mixed
// value, so an edited name is stored even when the value itself is not and the result is false.
bool SettingInterface::ExtractCurrentSetting(void)
{
	if (valueNameBox)
	{
		interfaceSetting->SetValueName(valueNameBox->GetText());
	}

	return (false);
}

// Puts a shaded band behind the title. The band is appended before the base class adds the title,
// so that the title follows it in the row.
void HeadingSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	float width = configuration->GetTitleWidth() + configuration->GetValueWidth();
	if (configuration->GetConfigurationFlags() & kConfigurationValueNames)
	{
		// The width of the value name column: its box starts 3 past the value column and is 138
		// wide, which leaves 3 at the right.
		width += 144.0F;
	}

	const ColorRGBA& window = InterfaceMgr::GetColor(kInterfaceColorWindow);
	// Both colours are the window colour mixed with white, a quarter white at the top and three
	// quarters at the bottom. A component of 0.4 becomes 0.55 and 0.85, and one within 0 to 1
	// stays there.
	ColorRGBA top(window.red * 0.75F + 0.25F, window.green * 0.75F + 0.25F, window.blue * 0.75F + 0.25F, 1.0F);
	ColorRGBA bottom(window.red * 0.25F + 0.75F, window.green * 0.25F + 0.75F, window.blue * 0.25F + 0.75F, 1.0F);

	QuadElement *band = new QuadElement(width, 17.0F);
	if (band)
	{
		// Vertices 0 and 3 share one colour and 1 and 2 the other, so the shade changes only along
		// the height.
		band->SetVertexColor(0, top);
		band->SetVertexColor(3, top);
		band->SetVertexColor(1, bottom);
		band->SetVertexColor(2, bottom);
		band->SetElementPosition(Point3D(0.0F, -2.0F, 0.0F));
		row->AppendSubnode(band);
	}

	SettingInterface::BuildInterface(row, configuration);
}

// The cookie is the object that BuildInterface gave to SetTriggerProc. The box already holds its
// new value, so only the client needs to be told.
void BooleanSettingInterface::CheckBoxProc(Element *, void *cookie)
{
	static_cast<BooleanSettingInterface *>(cookie)->CallTriggerProc();
}

void BooleanSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	checkBox = new CheckBoxElement(nullptr, nullptr);
	if (checkBox)
	{
		checkBox->SetElementPosition(Point3D(configuration->GetTitleWidth() + 23.0F, 0.0F, 0.0F));
		checkBox->SetTriggerProc(&CheckBoxProc, this);
		row->AppendSubnode(checkBox);
	}

	SettingInterface::BuildInterface(row, configuration);
}

bool BooleanSettingInterface::DeterminantValue(void) const
{
	// A check box value of -1 is the mixed state; 0 and 1 are real values.
	return ((checkBox) && (checkBox->GetValue() != -1));
}

void BooleanSettingInterface::SetDeterminantValue(void)
{
	if (checkBox)
	{
		checkBox->SetValue(static_cast<const BooleanSetting *>(GetSetting())->GetBooleanValue());
	}
}

void BooleanSettingInterface::SetIndeterminantValue(void)
{
	if (checkBox)
	{
		checkBox->SetValue(-1);
	}
}

bool BooleanSettingInterface::ExtractCurrentSetting(void)
{
	SettingInterface::ExtractCurrentSetting();
	// A check box that could not be made counts as mixed, so the setting keeps its value.
	int32 value = (checkBox) ? checkBox->GetValue() : -1;
	if (value == -1)
	{
		return (false);
	}

	static_cast<BooleanSetting *>(GetSetting())->SetBooleanValue(value != 0);
	return (true);
}

// Keeps the number box in step with the slider: the new position becomes text through the
// subclass's GetSliderText, and the client is called only after both widgets agree.
void SliderSettingInterface::SliderProc(Element *element, void *cookie)
{
	SliderSettingInterface *settingInterface = static_cast<SliderSettingInterface *>(cookie);
	char text[kMaxNumberTextLength + 1];
	settingInterface->GetSliderText(static_cast<SliderElement *>(element)->GetValue(), text);
	if (settingInterface->numberBox)
	{
		settingInterface->numberBox->SetText(text);
	}

	settingInterface->CallTriggerProc();
}

// The other direction: typed text becomes a slider position. The text is left as typed, so with a
// range of 0 to 100 in steps of 10, an integer row given 37 puts the slider at 3, which stands for
// 30.
void SliderSettingInterface::NumberBoxProc(Element *element, void *cookie)
{
	SliderSettingInterface *settingInterface = static_cast<SliderSettingInterface *>(cookie);
	if (settingInterface->slider)
	{
		settingInterface->slider->SetValue(settingInterface->GetSliderPosition(static_cast<EditableTextElement *>(element)->GetText()));
	}

	settingInterface->CallTriggerProc();
}

// The slider ends 60 before the right edge of the value column and the number box runs from 54 to
// 3 before it, leaving a gap of 6 between them.
void SliderSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	float titleWidth = configuration->GetTitleWidth();
	float valueWidth = configuration->GetValueWidth();

	// GetSliderMax is virtual and depends on limits the subclass constructors store, so it can be
	// asked here but not in this class's constructor.
	slider = new SliderElement(valueWidth - 65.0F, GetSliderMax());
	if (slider)
	{
		slider->SetElementPosition(Point3D(titleWidth + 5.0F, 4.0F, 0.0F));
		slider->SetTriggerProc(&SliderProc, this);
		row->AppendSubnode(slider);
	}

	numberBox = NewRowTextBox(row, titleWidth + valueWidth - 54.0F, 51.0F, 8, kEditableSelectAll, GetNumberKeyFilter());
	if (numberBox)
	{
		numberBox->SetTriggerProc(&NumberBoxProc, this);
	}

	SettingInterface::BuildInterface(row, configuration);
}

bool SliderSettingInterface::DeterminantValue(void) const
{
	return ((slider) && (slider->GetValue() != -1));
}

// The text comes from the setting and not from the slider position, so a value between two steps
// is shown exactly while the slider stands at a step near it.
void SliderSettingInterface::SetDeterminantValue(void)
{
	char text[kMaxNumberTextLength + 1];
	GetSettingText(text);
	if (slider)
	{
		slider->SetValue(GetSettingPosition());
	}

	if (numberBox)
	{
		numberBox->SetText(text);
	}
}

void SliderSettingInterface::SetIndeterminantValue(void)
{
	// The slider's -1 is the mixed flag that DeterminantValue and ExtractCurrentSetting test;
	// emptying the number box only keeps it from showing a stale number.
	if (slider)
	{
		slider->SetValue(-1);
	}

	if (numberBox)
	{
		numberBox->SetText(nullptr);
	}
}

bool SliderSettingInterface::ExtractCurrentSetting(void)
{
	SettingInterface::ExtractCurrentSetting();

	// The value written back always comes from the slider.
	int32 position = (slider) ? slider->GetValue() : -1;
	if (position == -1)
	{
		return (false);
	}

	SetSettingPosition(position);
	return (true);
}

int32 IntegerSettingInterface::GetSliderMax(void) const
{
	// The difference is taken in 64 bits because the span of two int32 limits can exceed an int32.
	// The quotient is cut, so 0 to 100 in steps of 7 gives 14 and the last position stands for 98,
	// not 100.
	return (ClampPosition(((int64) maxValue - minValue) / GetStep(), 0x7FFFFFFF));
}

int32 IntegerSettingInterface::GetSliderPosition(const char *text) const
{
	// Clamping first lets any typed number be used. With a range of 5 to 50 in steps of 10, 37
	// gives 32 / 10 = 3, which stands for 35, and 999 is taken as 50 and gives position 4, or 45.
	int64 value = ClampValue(Text::StringToInteger64(text), minValue, maxValue);
	return (ClampPosition((value - minValue) / GetStep(), GetSliderMax()));
}

void IntegerSettingInterface::GetSliderText(int32 position, char *text) const
{
	IntegerText((int64) position * GetStep() + minValue, text);
}

KeyFilterProc *IntegerSettingInterface::GetNumberKeyFilter(void) const
{
	return (&EditableTextElement::SignedNumberKeyFilter);
}

void IntegerSettingInterface::GetSettingText(char *text) const
{
	IntegerText(static_cast<const IntegerSetting *>(GetSetting())->GetIntegerValue(), text);
}

int32 IntegerSettingInterface::GetSettingPosition(void) const
{
	// A stored value may lie outside the range. Held in 64 bits, its distance from the minimum
	// cannot overflow, and ClampPosition brings it to the nearer end of the slider.
	int64 value = static_cast<const IntegerSetting *>(GetSetting())->GetIntegerValue();
	return (ClampPosition((value - minValue) / GetStep(), GetSliderMax()));
}

void IntegerSettingInterface::SetSettingPosition(int32 position)
{
	// The inverse of GetSettingPosition for values that lie on a step. The product is formed in 64
	// bits and narrowed last; a position up to GetSliderMax gives a value no higher than the
	// maximum.
	static_cast<IntegerSetting *>(GetSetting())->SetIntegerValue((int32) ((int64) position * GetStep() + minValue));
}

int32 PowerTwoSettingInterface::GetSliderMax(void) const
{
	// Each position doubles the base. With a base of 16 and a maximum of 1024 the ratio is 64, so
	// positions 0 to 6 stand for 16 to 1024. A maximum below the base gives -1 from FloorLog2,
	// which becomes 0.
	return (ClampPosition(FloorLog2(maxValue / GetBase()), 30));
}

int32 PowerTwoSettingInterface::GetSliderPosition(const char *text) const
{
	int64 value = ClampValue(Text::StringToInteger64(text), minValue, maxValue);
	// Rounds down to a power of two times the base: with a base of 16, 100 gives 100 / 16 = 6,
	// whose highest bit is 2, so the slider stands for 64.
	return (ClampPosition(FloorLog2(value / GetBase()), GetSliderMax()));
}

void PowerTwoSettingInterface::GetSliderText(int32 position, char *text) const
{
	// Widened before the shift, so that the doubling happens in 64 bits.
	IntegerText((int64) GetBase() << position, text);
}

KeyFilterProc *PowerTwoSettingInterface::GetNumberKeyFilter(void) const
{
	return (&EditableTextElement::NumberKeyFilter);
}

void PowerTwoSettingInterface::GetSettingText(char *text) const
{
	IntegerText(static_cast<const PowerTwoSetting *>(GetSetting())->GetIntegerValue(), text);
}

int32 PowerTwoSettingInterface::GetSettingPosition(void) const
{
	int64 value = static_cast<const PowerTwoSetting *>(GetSetting())->GetIntegerValue();
	return (ClampPosition(FloorLog2(value / GetBase()), GetSliderMax()));
}

void PowerTwoSettingInterface::SetSettingPosition(int32 position)
{
	static_cast<PowerTwoSetting *>(GetSetting())->SetIntegerValue((int32) ((int64) GetBase() << position));
}

// A step that is not positive means a hundredth of the range: 0 to 2 gives 0.02 and so 100 steps.
// An empty or reversed range gives 1, so that the divisions by this result never divide by zero.
float FloatSettingInterface::GetStep(void) const
{
	if (stepValue > 0.0F)
	{
		return (stepValue);
	}

	return ((maxValue > minValue) ? (maxValue - minValue) * 0.01F : 1.0F);
}

// Rounds to the nearest step, unlike the integer row, which rounds down. With a minimum of 0 and
// steps of 0.25, 0.6 gives 2.4 + 0.5, cut to 2, and 0.7 gives 2.8 + 0.5, cut to 3.
int32 FloatSettingInterface::GetPosition(float value) const
{
	// Limited in floats first: a value far out of range, or not a number, must not overflow the conversion.
	float position = (value - minValue) / GetStep() + 0.5F;
	// Written as a negated test because comparisons with a NaN are false: it lands here and gives
	// 0, where a test for position <= 0 would let it through.
	if (!(position > 0.0F))
	{
		return (0);
	}

	return (ClampPosition((int64) Fmin(position, 2.0e9F), GetSliderMax()));
}

int32 FloatSettingInterface::GetSliderMax(void) const
{
	// The added half absorbs rounding in the division: a quotient of 9.9999 that should be 10
	// still gives 10 positions above the first.
	float position = (maxValue - minValue) / GetStep() + 0.5F;
	return ((position > 0.0F) ? (int32) Fmin(position, 2.0e9F) : 0);
}

int32 FloatSettingInterface::GetSliderPosition(const char *text) const
{
	float value = Text::StringToFloat(text);
	value = Fmax(Fmin(value, maxValue), minValue);
	return (GetPosition(value));
}

void FloatSettingInterface::GetSliderText(int32 position, char *text) const
{
	Text::FloatToString(GetStep() * (float) position + minValue, text, kMaxNumberTextLength);
}

KeyFilterProc *FloatSettingInterface::GetNumberKeyFilter(void) const
{
	return (&EditableTextElement::FloatNumberKeyFilter);
}

void FloatSettingInterface::GetSettingText(char *text) const
{
	Text::FloatToString(static_cast<const FloatSetting *>(GetSetting())->GetFloatValue(), text, kMaxNumberTextLength);
}

int32 FloatSettingInterface::GetSettingPosition(void) const
{
	return (GetPosition(static_cast<const FloatSetting *>(GetSetting())->GetFloatValue()));
}

void FloatSettingInterface::SetSettingPosition(int32 position)
{
	static_cast<FloatSetting *>(GetSetting())->SetFloatValue(GetStep() * (float) position + minValue);
}

// Any edit gives the row a definite value. The hatch goes before the client is called, so a client
// that asks DeterminantValue gets true.
void TextSettingInterface::TextBoxProc(Element *, void *cookie)
{
	TextSettingInterface *settingInterface = static_cast<TextSettingInterface *>(cookie);
	RemoveHatch(&settingInterface->hatchImage);
	settingInterface->CallTriggerProc();
}

void TextSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	hatchImage = nullptr;
	textBox = NewRowTextBox(row, configuration->GetTitleWidth() + 3.0F, configuration->GetValueWidth() - 6.0F, maxTextLength, kEditableOverflow, keyFilterProc);
	if (textBox)
	{
		textBox->SetTriggerProc(&TextBoxProc, this);
	}

	SettingInterface::BuildInterface(row, configuration);
}

bool TextSettingInterface::DeterminantValue(void) const
{
	// The hatch is the flag and not an empty text, because an empty text is a value that the
	// setting can have.
	return ((textBox) && (!hatchImage));
}

void TextSettingInterface::SetDeterminantValue(void)
{
	RemoveHatch(&hatchImage);
	if (textBox)
	{
		textBox->SetText(static_cast<const TextSetting *>(GetSetting())->GetText());
	}
}

void TextSettingInterface::SetIndeterminantValue(void)
{
	// The test for an existing hatch keeps a second call from overwriting the pointer to the first
	// one, which RemoveHatch could then no longer delete.
	if ((textBox) && (!hatchImage))
	{
		hatchImage = AddHatch(textBox);
		textBox->SetText(nullptr);
	}
}

bool TextSettingInterface::ExtractCurrentSetting(void)
{
	SettingInterface::ExtractCurrentSetting();
	if ((!textBox) || (hatchImage))
	{
		return (false);
	}

	static_cast<TextSetting *>(GetSetting())->SetText(textBox->GetText());
	return (true);
}

void MenuSettingInterface::PopupProc(Element *, void *cookie)
{
	static_cast<MenuSettingInterface *>(cookie)->CallTriggerProc();
}

// Makes the popup as wide as its widest title. Titles must have been set with SetItemTitle by now,
// because later changes do not reach the menu items made here.
void MenuSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	Font *font = GetRowFont();
	float width = 0.0F;
	for (int32 a = 0; a < itemCount; a++)
	{
		if ((font) && (itemTitle[a]))
		{
			width = Fmax(width, font->GetTextWidth(itemTitle[a]));
		}
	}

	popupMenu = new PopupMenuElement(width, 13.0F, 13.0F, font);
	ReleaseFont(font);
	if (popupMenu)
	{
		popupMenu->SetElementPosition(Point3D(configuration->GetTitleWidth() + 5.0F, 0.0F, 0.0F));
		popupMenu->SetElementState(popupMenu->GetElementState() | kElementAlternate);
		for (int32 a = 0; a < itemCount; a++)
		{
			// An empty text would make the item a separator, which cannot be chosen. Items after one the heap
			// did not give are left out too, so that every item keeps its index.
			const char *title = itemTitle[a];
			MenuItem *item = new MenuItem(((title) && (title[0] != 0)) ? title : " ");
			if (!item)
			{
				break;
			}

			popupMenu->GetMenu()->Append(item);
		}

		popupMenu->SetTriggerProc(&PopupProc, this);
		row->AppendSubnode(popupMenu);
	}

	SettingInterface::BuildInterface(row, configuration);
}

bool MenuSettingInterface::DeterminantValue(void) const
{
	// A new popup has no item chosen (-2), which is not the mixed state.
	return ((popupMenu) && (popupMenu->GetSelection() != -1));
}

void MenuSettingInterface::SetDeterminantValue(void)
{
	if (popupMenu)
	{
		popupMenu->SetSelection(static_cast<const MenuSetting *>(GetSetting())->GetMenuSelection());
	}
}

void MenuSettingInterface::SetIndeterminantValue(void)
{
	if (popupMenu)
	{
		popupMenu->SetSelection(-1);
	}
}

bool MenuSettingInterface::ExtractCurrentSetting(void)
{
	SettingInterface::ExtractCurrentSetting();
	int32 selection = (popupMenu) ? popupMenu->GetSelection() : -1;
	// Covers both -1, the mixed state, and -2, no item chosen. The second counts as determinate in
	// DeterminantValue, yet there is no selection to write, so the setting is left alone.
	if (selection < 0)
	{
		return (false);
	}

	static_cast<MenuSetting *>(GetSetting())->SetMenuSelection(selection);
	return (true);
}

// An open picker holds this object as its completion cookie. The proc is cleared before Close so
// that the picker cannot call back into an object that is being destroyed.
ColorBoxSettingInterface::~ColorBoxSettingInterface()
{
	ColorPicker *picker = GetColorPicker();
	if (picker)
	{
		picker->SetCompletionProc(nullptr);
		picker->Close();
	}
}

ColorPicker *ColorBoxSettingInterface::GetColorPicker(void) const
{
	return (static_cast<ColorPicker *>(static_cast<Element *>(pickerLink.GetTarget())));
}

// Shared by both colour rows, which differ in where the box stands. The box starts white and
// without a hatch until a value is loaded.
void ColorBoxSettingInterface::BuildColorBox(Element *row, float x)
{
	hatchImage = nullptr;
	colorBox = new ColorBoxElement(24.0F, 11.0F, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	if (colorBox)
	{
		colorBox->SetElementPosition(Point3D(x, 1.0F, 0.0F));
		colorBox->SetTriggerProc(&ColorBoxProc, this);
		row->AppendSubnode(colorBox);
	}
}

void ColorBoxSettingInterface::LoadColor(const ColorRGBA& color)
{
	RemoveHatch(&hatchImage);
	if (colorBox)
	{
		colorBox->SetColor(color);
	}
}

// White lies under the stripes, so no single colour shows through as if it were the value. A hatch
// already in place is kept and not doubled.
void ColorBoxSettingInterface::ShowMixedColor(void)
{
	if (!colorBox)
	{
		return;
	}

	if (!hatchImage)
	{
		hatchImage = AddHatch(colorBox);
	}

	colorBox->SetColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
}

// A hook that PickerComplete calls before it sets the colour. It does nothing here; the row with a
// check box uses it to switch the check on.
void ColorBoxSettingInterface::PickerChosen(void)
{
}

void ColorBoxSettingInterface::ColorBoxProc(Element *element, void *cookie)
{
	ColorBoxSettingInterface *settingInterface = static_cast<ColorBoxSettingInterface *>(cookie);

	// One picker a row: a second click brings the open one forward.
	ColorPicker *picker = settingInterface->GetColorPicker();
	if (picker)
	{
		if (TheInterfaceMgr)
		{
			TheInterfaceMgr->SetActiveWindow(picker);
		}

		return;
	}

	// A picker the heap could not give every part is not opened; the box keeps its colour.
	uint64 failed = GetThreadFailedRequestCount();
	picker = new ColorPicker(settingInterface->pickerTitle, static_cast<ColorBoxElement *>(element)->GetColor(), settingInterface->pickerFlags);
	// A picker that exists may still lack some of its parts. The failure count taken just before
	// construction reveals that, since it rises if a request on this thread fails in between.
	if ((!picker) || (GetThreadFailedRequestCount() != failed))
	{
		delete picker;
		return;
	}

	picker->SetCompletionProc(&PickerComplete, settingInterface);
	// The link is set only once the picker is known to be complete. It is what later clicks and
	// the destructor use to find the open picker.
	settingInterface->pickerLink.SetTarget(picker);

	Window *window = element->GetOwningWindow();
	if (window)
	{
		window->AddSubwindow(picker);
	}
	else if (TheInterfaceMgr)
	{
		TheInterfaceMgr->AddElement(picker);
	}
}

// The client is called last, when the hatch is gone and the colour is in the box, so it sees the
// row in its final state.
void ColorBoxSettingInterface::PickerComplete(ColorPicker *picker, void *cookie)
{
	ColorBoxSettingInterface *settingInterface = static_cast<ColorBoxSettingInterface *>(cookie);
	RemoveHatch(&settingInterface->hatchImage);
	settingInterface->PickerChosen();
	if (settingInterface->colorBox)
	{
		settingInterface->colorBox->SetColor(picker->GetColor());
	}

	settingInterface->CallTriggerProc();
}

void ColorSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	BuildColorBox(row, configuration->GetTitleWidth() + 5.0F);
	SettingInterface::BuildInterface(row, configuration);
}

bool ColorSettingInterface::DeterminantValue(void) const
{
	return ((GetColorBox()) && (!Hatched()));
}

void ColorSettingInterface::SetDeterminantValue(void)
{
	LoadColor(static_cast<const ColorSetting *>(GetSetting())->GetColor());
}

void ColorSettingInterface::SetIndeterminantValue(void)
{
	ShowMixedColor();
}

bool ColorSettingInterface::ExtractCurrentSetting(void)
{
	SettingInterface::ExtractCurrentSetting();
	if ((!GetColorBox()) || (Hatched()))
	{
		return (false);
	}

	static_cast<ColorSetting *>(GetSetting())->SetColor(GetColorBox()->GetColor());
	return (true);
}

void CheckColorSettingInterface::CheckBoxProc(Element *, void *cookie)
{
	static_cast<CheckColorSettingInterface *>(cookie)->CallTriggerProc();
}

// Choosing a colour also switches the check on, even from the mixed state. With the hatch already
// removed by PickerComplete, both parts of the row then have a definite value.
void CheckColorSettingInterface::PickerChosen(void)
{
	if (checkBox)
	{
		checkBox->SetValue(1);
	}
}

void CheckColorSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	float titleWidth = configuration->GetTitleWidth();
	checkBox = new CheckBoxElement(nullptr, nullptr);
	if (checkBox)
	{
		checkBox->SetElementPosition(Point3D(titleWidth + 23.0F, 0.0F, 0.0F));
		checkBox->SetTriggerProc(&CheckBoxProc, this);
		row->AppendSubnode(checkBox);
	}

	BuildColorBox(row, titleWidth + 32.0F);
	SettingInterface::BuildInterface(row, configuration);
}

bool CheckColorSettingInterface::DeterminantValue(void) const
{
	return ((checkBox) && (checkBox->GetValue() != -1));
}

void CheckColorSettingInterface::SetDeterminantValue(void)
{
	const CheckColorSetting *setting = static_cast<const CheckColorSetting *>(GetSetting());
	if (checkBox)
	{
		checkBox->SetValue(setting->GetCheckValue());
	}

	LoadColor(setting->GetColor());
}

void CheckColorSettingInterface::SetIndeterminantValue(void)
{
	if (checkBox)
	{
		checkBox->SetValue(-1);
	}

	ShowMixedColor();
}

bool CheckColorSettingInterface::ExtractCurrentSetting(void)
{
	SettingInterface::ExtractCurrentSetting();
	int32 check = (checkBox) ? checkBox->GetValue() : -1;
	// The check and the colour are written together or not at all: if either is still mixed, or
	// its widget is missing, the setting keeps both old values.
	if ((check == -1) || (!GetColorBox()) || (Hatched()))
	{
		return (false);
	}

	CheckColorSetting *setting = static_cast<CheckColorSetting *>(GetSetting());
	setting->SetCheckValue(check != 0);
	setting->SetColor(GetColorBox()->GetColor());
	return (true);
}

// As in the colour row, the open picker's proc is cleared before Close because its cookie is this
// object.
PickerSettingInterface::~PickerSettingInterface()
{
	FilePicker *picker = GetFilePicker();
	if (picker)
	{
		picker->SetCompletionProc(nullptr);
		picker->Close();
	}
}

FilePicker *PickerSettingInterface::GetFilePicker(void) const
{
	return (static_cast<FilePicker *>(static_cast<Element *>(pickerLink.GetTarget())));
}

// Opens the picker for this row, or activates the one already open, so that a row has one at a
// time. The choice comes back later through PickerComplete.
void PickerSettingInterface::PickerButtonProc(Element *element, void *cookie)
{
	PickerSettingInterface *settingInterface = static_cast<PickerSettingInterface *>(cookie);
	element->SetElementState(0);

	FilePicker *picker = settingInterface->GetFilePicker();
	if (picker)
	{
		if (TheInterfaceMgr)
		{
			TheInterfaceMgr->SetActiveWindow(picker);
		}

		return;
	}

	ResourceCatalog *catalog = nullptr;
	if (settingInterface->pickerFlags & kPickerImport)
	{
		catalog = (ThePluginMgr) ? ThePluginMgr->GetImportCatalog() : nullptr;
	}
	else if (TheResourceMgr)
	{
		// The folder catalog lists the packs' folders below "Data/", whose first component the resource
		// name leaves out.
		catalog = TheResourceMgr->GetFolderCatalog();
	}

	const ResourceDescriptor *descriptor = settingInterface->resourceDescriptor;
	// Without a descriptor the type is 0, which selects the plain file picker below.
	Type type = (descriptor) ? descriptor->GetType() : 0;
	const char *title = settingInterface->pickerTitle;
	const char *subfolder = settingInterface->subfolderPath;
	// A picker the heap could not give every part is not opened; the box keeps its name.
	uint64 failed = GetThreadFailedRequestCount();
	if (type == 'tex')
	{
		picker = new TexturePicker(type, title, catalog, descriptor, subfolder);
	}
	else
	{
		picker = new FilePicker(type, title, catalog, descriptor, subfolder);
	}

	if ((!picker) || (GetThreadFailedRequestCount() != failed))
	{
		delete picker;
		return;
	}

	picker->SetCompletionProc(&PickerComplete, settingInterface);
	settingInterface->pickerLink.SetTarget(picker);

	Window *window = element->GetOwningWindow();
	if (window)
	{
		window->AddSubwindow(picker);
	}
	else if (TheInterfaceMgr)
	{
		TheInterfaceMgr->AddElement(picker);
	}
}

void PickerSettingInterface::NameBoxProc(Element *, void *cookie)
{
	PickerSettingInterface *settingInterface = static_cast<PickerSettingInterface *>(cookie);
	RemoveHatch(&settingInterface->hatchImage);
	settingInterface->CallTriggerProc();
}

// Without a name box there is nowhere to put the choice, so nothing changes and the client is not
// called. kPickerFileName decides whether the file name or the resource name is passed to
// AddChosenName.
void PickerSettingInterface::PickerComplete(FilePicker *picker, void *cookie)
{
	PickerSettingInterface *settingInterface = static_cast<PickerSettingInterface *>(cookie);
	if (!settingInterface->nameBox)
	{
		return;
	}

	RemoveHatch(&settingInterface->hatchImage);
	if (settingInterface->pickerFlags & kPickerFileName)
	{
		settingInterface->AddChosenName(picker->GetFileName());
	}
	else
	{
		settingInterface->AddChosenName(picker->GetResourceName());
	}

	settingInterface->CallTriggerProc();
}

// The name box spans 3 to valueWidth - 19 in the value column and the button starts at valueWidth
// - 18, so they stand side by side with a gap of 1.
void PickerSettingInterface::BuildInterface(Element *row, const ConfigurationElement *configuration)
{
	float titleWidth = configuration->GetTitleWidth();
	float valueWidth = configuration->GetValueWidth();
	hatchImage = nullptr;

	pickerButton = new InterfaceButtonElement(19.0F, 19.0F, Point2D(0.5625F, 0.5F), Point2D(0.125F, 0.125F));
	if (pickerButton)
	{
		pickerButton->SetElementPosition(Point3D(titleWidth + valueWidth - 18.0F, -2.0F, 0.0F));
		pickerButton->SetButtonColor(InterfaceMgr::GetColor(kInterfaceColorButton));
		pickerButton->SetTriggerProc(&PickerButtonProc, this);
		row->AppendSubnode(pickerButton);
	}

	nameBox = NewRowTextBox(row, titleWidth + 3.0F, valueWidth - 22.0F, GetMaxNameLength(), kEditableSelectAll | kEditableOverflow, nullptr);
	if (nameBox)
	{
		nameBox->SetTriggerProc(&NameBoxProc, this);
	}

	SettingInterface::BuildInterface(row, configuration);
}

bool PickerSettingInterface::DeterminantValue(void) const
{
	return ((nameBox) && (!hatchImage));
}

void PickerSettingInterface::SetDeterminantValue(void)
{
	RemoveHatch(&hatchImage);
	if (nameBox)
	{
		nameBox->SetText(GetSettingText());
	}
}

void PickerSettingInterface::SetIndeterminantValue(void)
{
	// The text is cleared together with adding the hatch, so a name chosen next for a list row
	// starts a new list and is not added to an old one.
	if ((nameBox) && (!hatchImage))
	{
		hatchImage = AddHatch(nameBox);
		nameBox->SetText(nullptr);
	}
}

// False can mean a mixed value, a missing box or a name that the setting refused; in the last case
// the result is simply that of SetSettingText.
bool PickerSettingInterface::ExtractCurrentSetting(void)
{
	SettingInterface::ExtractCurrentSetting();
	if ((!nameBox) || (hatchImage))
	{
		return (false);
	}

	// A typed name that could leave the data folder is not written.
	return (SetSettingText(nameBox->GetText()));
}

int32 ResourceSettingInterface::GetMaxNameLength(void) const
{
	return (ResourceSetting::kMaxResourceNameLength);
}

// Replaces the old name, as the setting holds a single resource. PickerComplete has already
// checked that the name box exists.
void ResourceSettingInterface::AddChosenName(const char *name)
{
	GetNameBox()->SetText(name);
}

const char *ResourceSettingInterface::GetSettingText(void) const
{
	return (static_cast<const ResourceSetting *>(GetSetting())->GetResourceName());
}

bool ResourceSettingInterface::SetSettingText(const char *text)
{
	return (static_cast<ResourceSetting *>(GetSetting())->SetValue(text));
}

int32 MultiResourceSettingInterface::GetMaxNameLength(void) const
{
	// The limit is for the whole list with its separators, not for a single name.
	return (4095);
}

// Adds to the list: "a" in the box and "b" chosen gives "a;b", while an empty box gets the name
// without a separator. Repeats are not filtered, so choosing "a" again gives "a;b;a".
void MultiResourceSettingInterface::AddChosenName(const char *name)
{
	EditableTextElement *box = GetNameBox();
	// The text is copied into a string of its own, as the box's text is replaced at the end.
	String<0> list(box->GetText());
	if (list.Length() != 0)
	{
		list += ";";
	}

	list += name;
	box->SetText(list);
}

const char *MultiResourceSettingInterface::GetSettingText(void) const
{
	return (static_cast<const MultiResourceSetting *>(GetSetting())->GetResourceList());
}

bool MultiResourceSettingInterface::SetSettingText(const char *text)
{
	return (static_cast<MultiResourceSetting *>(GetSetting())->SetValue(text));
}
