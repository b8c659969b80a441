/*
 * Builds and runs the dialogs for graphics, sound and traffic settings. Their constructors fill
 * the controls from the managers or the saved variables, and Open hands a window's global pointer
 * on together with a function that makes the window. Events from the controls arrive in
 * HandleElementTrigger, which previews a change, writes variables or closes the dialog. Settings
 * that change while a slider moves are remembered at construction so that Cancel can put them
 * back. OK stores the choices, saves the variables, calls the completion procedure and closes, in
 * that order; the graphics dialog stores its choices through Apply, which can also change the
 * display mode or restart the graphics manager.
 */
#include "story/SettingsWindows.h"
#include "story/MainMenu.h"

#include "application/GameApplication.h"

#include "core/DisplayMgr.h"
#include "devices/SoundMgr.h"
#include "graphics/GraphicsMgr.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/InterfaceMgr.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;

namespace Kz
{
	// These are set first thing in the constructors and cleared in the destructors, so a pointer
	// that is not null means that its dialog exists.
	GraphicsSettingsWindow *TheGraphicsSettingsWindow = nullptr;
	SoundSettingsWindow *TheSoundSettingsWindow = nullptr;
	GameSettingsWindow *TheGameSettingsWindow = nullptr;
}

namespace
{
	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);

	// The render options whose change needs a new graphics manager: glow, motion blur and distortion.
	constexpr uint32 kPostEffectOptions = 0x70;

	// A distance variable that does not exist sets no limit, which the slider's furthest step stands for.
	constexpr float kUnlimitedDistance = 500.0F;

	// Hand-edited variables may hold any number; converting one beyond the integers is undefined, so the
	// value is clamped first (a NaN takes the low end).
	int32 ClampToInteger(float value, int32 low, int32 high)
	{
		// The test is negated because a comparison with a NaN is false, which sends a NaN down
		// this path too. With limits 0 and 50, 15.7 gives 15, -3 gives 0 and 80 gives 50.
		if (!(value > (float) low))
		{
			return (low);
		}

		return ((value < (float) high) ? (int32) value : high);
	}

	// The order is shared with kVolumeLabel and with the window's slider, number and saved-value
	// arrays, so one index picks the same volume in all of them.
	const char *const kVolumeVariable[SoundSettingsWindow::kVolumeCount] =
	{
		"volumeEnvironment", "volumeEffects", "volumeMusic", "volumeVoice"
	};

	const Type kVolumeLabel[SoundSettingsWindow::kVolumeCount] = {'AVOL', 'EVOL', 'MVOL', 'VVOL'};

	// The controls may be missing: a dialog built on a used-up heap is thrown away, but is built to its end.
	float LabelWidth(const TextElement *label)
	{
		return ((label) ? label->GetFormattedTextWidth() : 0.0F);
	}

	// The text starts empty and gets its digits from SetNumber, the call that the trigger handlers
	// also use when a slider moves.
	TextElement *AddNumber(Window *window, int32 value, float x, float y)
	{
		TextElement *number = MenuControls::AddText(window, "", "font/Heading", kWhite, x, y);
		MenuControls::SetNumber(number, value);
		return (number);
	}


	// Walks the current device's mode list from its start, so a call costs as many steps as the
	// index. Null comes back for a negative index, an index past the end, or when there is no
	// display manager or device; callers use that both to end their loops and to mean that nothing
	// is selected.
	const DisplayMode *GetModeAt(int32 index)
	{
		const DisplayDevice *device = (TheDisplayMgr) ? TheDisplayMgr->GetCurrentDevice() : nullptr;
		const DisplayMode *mode = (device) ? device->GetModeList()->First() : nullptr;
		for (int32 a = 0; (mode) && (a < index); a++)
		{
			mode = mode->Next();
		}

		return ((index >= 0) ? mode : nullptr);
	}
}

GraphicsSettingsWindow::GraphicsSettingsWindow() : GameWindow(560.0F, 468.0F, kGameDialogFlags)
{
	TheGraphicsSettingsWindow = this;

	BuildDialogFrame(GetMenuString(StringID('GSET')));
	okButton = AddDialogButton(GetMenuString(StringID('BTTN', 'OKAY')), 490.0F);
	cancelButton = AddDialogButton(GetMenuString(StringID('BTTN', 'CANC')), 360.0F);
	applyButton = AddDialogButton(GetMenuString(StringID('BTTN', 'APLY')), 60.0F);

	BuildDisplaySection();
	BuildRenderingSection();

	// Taken before the slider can change anything, because moving it alters the brightness in the
	// graphics manager directly. Cancel restores this value.
	savedBrightness = (TheGraphicsMgr) ? TheGraphicsMgr->GetPostBrightness() : 1.0F;
}

GraphicsSettingsWindow::~GraphicsSettingsWindow()
{
	TheGraphicsSettingsWindow = nullptr;
}

void GraphicsSettingsWindow::BuildDisplaySection(void)
{
	AddSectionHeading(GetMenuString(StringID('GSET', 'DISP')), 8.0F, 32.0F, 268.0F);
	AddLabel(GetMenuString(StringID('GSET', 'RESO')), 16.0F, 64.0F);

	PlaceScreenElement(this, new BorderElement(138.0F, 157.0F, 1), 16.0F, 89.0F);

	Font *font = Font::Get("font/Heading");
	resolutionList = new ListBoxElement(138.0F, 155.0F, 11, 14.0F, font);
	// The reference from Get is given up once the list box has been built with the font; without
	// this it would never be returned.
	if (font)
	{
		font->Release();
	}

	PlaceScreenElement(this, resolutionList, 16.0F, 90.0F);
	// One item is added for each mode, in the order of GetModeAt, because Apply uses the selected
	// item's index as a mode index. Sorting or filtering the items here would make Apply choose
	// the wrong mode. The loop ends at the first null mode, or at once if the list could not be
	// made.
	for (int32 a = 0; const DisplayMode *mode = (resolutionList) ? GetModeAt(a) : nullptr; a++)
	{
		char number[16];
		String<63> text;
		Text::IntegerToString(mode->GetWidth(), number, 15);
		text += number;
		text += " x ";
		Text::IntegerToString(mode->GetHeight(), number, 15);
		text += number;
		resolutionList->AddListItem(new ListBoxItem(text));
	}

	int32 displayWidth = (TheDisplayMgr) ? TheDisplayMgr->GetDisplayWidth() : 0;
	int32 displayHeight = (TheDisplayMgr) ? TheDisplayMgr->GetDisplayHeight() : 0;
	uint32 displayFlags = (TheDisplayMgr) ? TheDisplayMgr->GetDisplayFlags() : 0;
	if (resolutionList)
	{
		// The item is looked up by width and height; a current size that is not in the list gives
		// -1, which stands for no selection.
		resolutionList->SetSelection(FindModeItem(displayWidth, displayHeight));
		SetFocusElement(resolutionList);
	}

	fullScreenBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('GSET', 'FULL')), 34.0F, 270.0F);
	MenuControls::SetCheck(fullScreenBox, (displayFlags & kDisplayFullscreen) != 0);
	syncBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('GSET', 'SYNC')), 34.0F, 290.0F);
	MenuControls::SetCheck(syncBox, (displayFlags & kDisplaySync) != 0);

	AddLabel(GetMenuString(StringID('GSET', 'BRIT')), 16.0F, 316.0F);
	float brightness = (TheGraphicsMgr) ? TheGraphicsMgr->GetPostBrightness() : 1.0F;
	// Brightness 1.0 to 2.0 maps to steps 0 to 50, one step being 0.02. Adding 0.5 rounds to the
	// nearest step, as the conversion cuts off the fraction: 1.3 gives about 15.5 and so step 15,
	// which Apply turns back into 1.3.
	brightnessSlider = MenuControls::AddSlider(this, 160.0F, 50, ClampToInteger((brightness - 1.0F) * 50.0F + 0.5F, 0, 50), 16.0F, 342.0F);

	// Only the sample counts the hardware can draw are offered.
	TextElement *label = AddLabel(GetMenuString(StringID('GSET', 'SAMP')), 16.0F, 368.0F);
	int32 maxSamples = (TheGraphicsMgr) ? TheGraphicsMgr->GetLimits()->maxMultisampleSamples : 1;
	const char *items[4] = {GetMenuString(StringID('GSET', 'SAMP', 'OFF ')), GetMenuString(StringID('GSET', 'SAMP', '2   ')),
			GetMenuString(StringID('GSET', 'SAMP', '4   ')), GetMenuString(StringID('GSET', 'SAMP', '8   '))};
	// Each comparison adds one entry when it holds. A limit of 4 samples gives 1 + 1 + 1 + 0 = 3
	// entries: off, 2 and 4.
	int32 itemCount = 1 + (maxSamples > 1) + (maxSamples > 3) + (maxSamples > 7);
	samplesPopup = MenuControls::AddPopup(this, 130.0F, 20.0F, 14.0F, items, itemCount, LabelWidth(label) + 34.0F, 368.0F);

	int32 samples = (TheDisplayMgr) ? TheDisplayMgr->GetDisplaySamples() : 1;
	// Entry n stands for 1 << n samples, the mapping that Apply reverses. A count other than 2, 4
	// or 8 shows as off.
	MenuControls::SetPopupSelection(samplesPopup, (samples == 2) ? 1 : ((samples == 4) ? 2 : ((samples == 8) ? 3 : 0)));
}

void GraphicsSettingsWindow::BuildRenderingSection(void)
{
	AddSectionHeading(GetMenuString(StringID('GSET', 'REND')), 288.0F, 32.0F, 264.0F);

	TextElement *label = AddLabel(GetMenuString(StringID('GSET', 'REND', 'TDET')), 296.0F, 64.0F);
	const char *detailItems[3] = {GetMenuString(StringID('GSET', 'REND', 'TDET', 'HIGH')), GetMenuString(StringID('GSET', 'REND', 'TDET', 'MEDI')),
			GetMenuString(StringID('GSET', 'REND', 'TDET', 'LOW '))};
	textureDetailPopup = MenuControls::AddPopup(this, 80.0F, 20.0F, 14.0F, detailItems, 3, LabelWidth(label) + 314.0F, 64.0F);
	// The entry's index is itself the detail level, with 0 the highest, so the order of the items
	// above must stay as it is.
	MenuControls::SetPopupSelection(textureDetailPopup, (TheGraphicsMgr) ? TheGraphicsMgr->GetTextureDetailLevel() : 0);

	AddLabel(GetMenuString(StringID('GSET', 'REND', 'ANIS')), 296.0F, 100.0F);
	int32 anisotropy = (TheGraphicsMgr) ? TheGraphicsMgr->GetTextureAnisotropy() : 1;
	// The slider counts from 0 while anisotropy counts from 1, so steps 0 to 15 stand for 1 to 16.
	// The same shift by one is made for the number, in Apply and in the trigger handler.
	anisotropySlider = MenuControls::AddSlider(this, 200.0F, 15, anisotropy - 1, 296.0F, 126.0F);
	// The number is read back from the slider, not taken from the manager's value, so that the two
	// agree from the start.
	anisotropyNumber = AddNumber(this, MenuControls::GetSliderValue(anisotropySlider) + 1, 504.0F, 121.0F);

	AddSectionHeading(GetMenuString(StringID('GSET', 'POST')), 288.0F, 174.0F, 264.0F);
	uint32 options = (TheGraphicsMgr) ? TheGraphicsMgr->GetRenderOptionFlags() : 0;
	glowBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('GSET', 'POST', 'GLOW')), 314.0F, 210.0F);
	MenuControls::SetCheck(glowBox, (options & kRenderOptionGlowEffects) != 0);
	blurBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('GSET', 'POST', 'BLUR')), 314.0F, 235.0F);
	MenuControls::SetCheck(blurBox, (options & kRenderOptionMotionBlur) != 0);

	AddSectionHeading(GetMenuString(StringID('GSET', 'DETL')), 288.0F, 296.0F, 264.0F);
	AddLabel(GetMenuString(StringID('GSET', 'DETL', 'LIGH')), 296.0F, 328.0F);
	lightingSlider = AddDistanceSlider("maxLightingDistance", 352.0F, 347.0F, &lightingNumber);
	AddLabel(GetMenuString(StringID('GSET', 'DETL', 'SHAD')), 296.0F, 372.0F);
	shadowSlider = AddDistanceSlider("maxShadowDistance", 396.0F, 389.0F, &shadowNumber);
}

SliderElement *GraphicsSettingsWindow::AddDistanceSlider(const char *variableName, float y, float numberY, TextElement **number)
{
	// One step is 5 units of distance, and the division drops the remainder: 303 gives step 60,
	// which Apply writes back as 300. A variable that is missing gives 500 and so step 100, the
	// end of the slider.
	int32 value = ClampToInteger(MenuVariables::GetFloat(variableName, kUnlimitedDistance), 0, (int32) kUnlimitedDistance) / 5;
	// The number beside the slider shows the step from 0 to 100, not the distance; the handler for
	// slider moves does the same.
	SliderElement *slider = MenuControls::AddSlider(this, 200.0F, 100, value, 296.0F, y);
	*number = AddNumber(this, MenuControls::GetSliderValue(slider), 504.0F, numberY);
	return (slider);
}

int32 GraphicsSettingsWindow::FindModeItem(int32 width, int32 height) const
{
	// The first mode of that size wins when the list holds several.
	for (int32 a = 0; const DisplayMode *mode = GetModeAt(a); a++)
	{
		if ((mode->GetWidth() == width) && (mode->GetHeight() == height))
		{
			return (a);
		}
	}

	return (-1);
}

void GraphicsSettingsWindow::Open(void)
{
	OpenMenuWindow(TheGraphicsSettingsWindow, [] { return (static_cast<GameWindow *>(new GraphicsSettingsWindow)); });
}

// Works in two stages: first the variables that need no mode change, then the display mode. False
// does not mean that nothing was written, as it also covers a change to the first group alone and
// a refused mode. Callers therefore save the variables whatever comes back. The controls are used
// without null checks, so the window must have been built completely.
bool GraphicsSettingsWindow::Apply(void)
{
	if ((!TheGraphicsMgr) || (!TheDisplayMgr))
	{
		return (false);
	}

	// Read before the variables below are written, since the later comparison looks for option
	// bits that differ after those writes.
	uint32 oldOptions = TheGraphicsMgr->GetRenderOptionFlags();

	int32 detail = textureDetailPopup->GetSelection();
	// With nothing selected the popup gives a negative index, which is stored as level 0.
	MenuVariables::SetInteger("textureDetailLevel", (detail >= 0) ? detail : 0);
	MenuVariables::SetInteger("textureAnisotropy", anisotropySlider->GetValue() + 1);
	MenuVariables::SetFloat("postBrightness", 1.0F + 0.02F * (float) brightnessSlider->GetValue());
	MenuVariables::SetInteger("postGlowEffects", MenuControls::CheckValue(glowBox));
	MenuVariables::SetInteger("postMotionBlur", MenuControls::CheckValue(blurBox));

	float lighting = (float) lightingSlider->GetValue() * 5.0F;
	float shadow = (float) shadowSlider->GetValue() * 5.0F;
	MenuVariables::SetFloat("maxLightingDistance", lighting);
	MenuVariables::SetFloat("maxShadowDistance", shadow);

	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	// A world that is already loaded is given the new distances directly, besides the variables
	// that keep them.
	if (world)
	{
		world->SetMaxLightingDistance(lighting);
		world->SetMaxShadowDistance(shadow);
	}

	int32 width = TheDisplayMgr->GetDisplayWidth();
	int32 height = TheDisplayMgr->GetDisplayHeight();
	// With no selection the index is negative and the mode null, so the current size stays and the
	// other display settings can still change.
	const DisplayMode *mode = GetModeAt(resolutionList->GetSelection());
	if (mode)
	{
		width = mode->GetWidth();
		height = mode->GetHeight();
	}

	int32 samplesSelection = samplesPopup->GetSelection();
	// Entries 1, 2 and 3 give 2, 4 and 8 samples; entry 0 or no selection gives 1.
	int32 samples = (samplesSelection >= 1) && (samplesSelection <= 3) ? (1 << samplesSelection) : 1;
	uint32 flags = (fullScreenBox->GetValue() ? kDisplayFullscreen : 0) | (syncBox->GetValue() ? kDisplaySync : 0);

	// Kept both to see whether a mode change is needed at all and to return to this mode if the
	// new one is refused.
	int32 oldWidth = TheDisplayMgr->GetDisplayWidth();
	int32 oldHeight = TheDisplayMgr->GetDisplayHeight();
	int32 oldSamples = TheDisplayMgr->GetDisplaySamples();
	uint32 oldFlags = TheDisplayMgr->GetDisplayFlags();
	if ((width == oldWidth) && (height == oldHeight) && (samples == oldSamples) && (flags == oldFlags))
	{
		// The post effects choose the render targets, which the graphics manager makes when it starts.
		if ((TheGraphicsMgr->GetRenderOptionFlags() ^ oldOptions) & kPostEffectOptions)
		{
			// The manager must be gone before its successor is made. Pointers taken from the old
			// one are dead after this, so the global has to be read afresh.
			Manager<GraphicsMgr>::Delete();
			Manager<GraphicsMgr>::New();
		}

		return (false);
	}

	// A mode the display refuses leaves the one that worked, and nothing of the refused one is saved.
	if (TheDisplayMgr->SetDisplayMode(width, height, samples, flags) != kEngineOkay)
	{
		TheDisplayMgr->SetDisplayMode(oldWidth, oldHeight, oldSamples, oldFlags);
		// The list goes back to the size actually in use, so that it does not go on showing the
		// refused mode.
		resolutionList->SetSelection(FindModeItem(TheDisplayMgr->GetDisplayWidth(), TheDisplayMgr->GetDisplayHeight()));
		return (false);
	}

	// The display may settle on another size than the one asked for; the selection then follows
	// the real size.
	if ((TheDisplayMgr->GetDisplayWidth() != width) || (TheDisplayMgr->GetDisplayHeight() != height))
	{
		resolutionList->SetSelection(FindModeItem(TheDisplayMgr->GetDisplayWidth(), TheDisplayMgr->GetDisplayHeight()));
	}

	// The display variables are written only here, after the mode was accepted, unlike the other
	// graphics variables above.
	MenuVariables::SetInteger("displayWidth", width);
	MenuVariables::SetInteger("displayHeight", height);
	MenuVariables::SetInteger("displaySamples", samples);
	MenuVariables::SetInteger("displayFull", (flags & kDisplayFullscreen) ? 1 : 0);
	MenuVariables::SetInteger("displaySync", (flags & kDisplaySync) ? 1 : 0);
	return (true);
}

bool GraphicsSettingsWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	return (HandleDialogKeyboardEvent(eventType, key, modifiers, okButton, cancelButton));
}

// Sliders give immediate feedback, while the check boxes and popups have no branch here and are
// read when Apply runs.
void GraphicsSettingsWindow::HandleElementTrigger(Element *element)
{
	if (element == brightnessSlider)
	{
		if (TheGraphicsMgr)
		{
			// Changes only the manager, not the variable, so that Cancel has nothing but this
			// value to undo. The formula matches the one in Apply.
			TheGraphicsMgr->SetPostBrightness(1.0F + 0.02F * (float) brightnessSlider->GetValue());
		}
	}
	else if (element == anisotropySlider)
	{
		MenuControls::SetNumber(anisotropyNumber, anisotropySlider->GetValue() + 1);
	}
	else if (element == lightingSlider)
	{
		MenuControls::SetNumber(lightingNumber, lightingSlider->GetValue());
	}
	else if (element == shadowSlider)
	{
		MenuControls::SetNumber(shadowNumber, shadowSlider->GetValue());
	}
	else if (element == resolutionList)
	{
		// A single click only moves the selection. A double click goes through the Apply button,
		// so it takes the same path, including the save.
		if ((TheInterfaceMgr) && (TheInterfaceMgr->GetDoubleClick()))
		{
			applyButton->TriggerElement();
		}
	}
	else if (element == applyButton)
	{
		// The result is ignored because settings may have been written even when the display mode
		// did not change.
		Apply();
		MenuVariables::Write();
	}
	else if (element == okButton)
	{
		Apply();
		MenuVariables::Write();
		// Close comes last because the window should not be used after it; the completion
		// procedure needs it still open.
		CallCompletionProc();
		Close();
	}
	else if (element == cancelButton)
	{
		if (TheGraphicsMgr)
		{
			TheGraphicsMgr->SetPostBrightness(savedBrightness);
		}

		CallCompletionProc();
		Close();
	}
}

SoundSettingsWindow::SoundSettingsWindow() : GameWindow(560.0F, 468.0F, kGameDialogFlags)
{
	TheSoundSettingsWindow = this;

	BuildDialogFrame(GetMenuString(StringID('ASET')));
	okButton = AddDialogButton(GetMenuString(StringID('BTTN', 'OKAY')), 490.0F);
	cancelButton = AddDialogButton(GetMenuString(StringID('BTTN', 'CANC')), 360.0F);

	AddSectionHeading(GetMenuString(StringID('ASET', 'VOLU')), 8.0F, 32.0F, 250.0F);
	for (int32 a = 0; a < kVolumeCount; a++)
	{
		float y = 80.0F + 50.0F * (float) a;
		// A volume without a variable starts at 100. The value is kept as it was read, so Cancel
		// restores exactly that, whatever the slider can show.
		savedVolumes[a] = MenuVariables::GetInteger(kVolumeVariable[a], 100);
		AddLabel(GetMenuString(StringID('ASET', 'VOLU', kVolumeLabel[a])), 20.0F, y);
		// The groups are 50 apart: the first label is at 80 with its slider at 112, the last label
		// at 230 with its slider at 262.
		volumeSlider[a] = MenuControls::AddSlider(this, 208.0F, 100, savedVolumes[a], 20.0F, y + 32.0F);
		volumeNumber[a] = AddNumber(this, MenuControls::GetSliderValue(volumeSlider[a]), 236.0F, y + 27.0F);
	}

	AddSectionHeading(GetMenuString(StringID('ASET', 'EFFC')), 300.0F, 32.0F, 250.0F);
	reverbBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('ASET', 'EFFC', 'RVRB')), 330.0F, 80.0F);
	MenuControls::SetCheck(reverbBox, (TheSoundMgr) && (TheSoundMgr->GetReverbFlag()));
}

SoundSettingsWindow::~SoundSettingsWindow()
{
	TheSoundSettingsWindow = nullptr;
}

void SoundSettingsWindow::Open(void)
{
	OpenMenuWindow(TheSoundSettingsWindow, [] { return (static_cast<GameWindow *>(new SoundSettingsWindow)); });
}

const char *SoundSettingsWindow::GetVolumeVariableName(int32 index)
{
	// The index is not checked and must be from 0 to kVolumeCount - 1.
	return (kVolumeVariable[index]);
}

bool SoundSettingsWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	return (HandleDialogKeyboardEvent(eventType, key, modifiers, okButton, cancelButton));
}

void SoundSettingsWindow::HandleElementTrigger(Element *element)
{
	for (int32 a = 0; a < kVolumeCount; a++)
	{
		if (element == volumeSlider[a])
		{
			MenuControls::SetNumber(volumeNumber[a], volumeSlider[a]->GetValue());
			// The variable is set while the slider moves but not saved to the file; that waits for
			// OK.
			MenuVariables::SetInteger(kVolumeVariable[a], volumeSlider[a]->GetValue());
			return;
		}
	}

	if (element == okButton)
	{
		// Unlike the volumes, reverb is stored only on OK, which is why Cancel has no reverb to
		// restore.
		MenuVariables::SetInteger("soundReverb", MenuControls::CheckValue(reverbBox));
		MenuVariables::Write();
		CallCompletionProc();
		Close();
	}
	else if (element == cancelButton)
	{
		// Every volume is put back, moved or not. No save is needed, since the slider moves were
		// not saved either.
		for (int32 a = 0; a < kVolumeCount; a++)
		{
			MenuVariables::SetInteger(kVolumeVariable[a], savedVolumes[a]);
		}

		CallCompletionProc();
		Close();
	}
}

GameSettingsWindow::GameSettingsWindow() : GameWindow(560.0F, 448.0F, kGameDialogFlags)
{
	TheGameSettingsWindow = this;

	BuildDialogFrame(GetMenuString(StringID('PSET')));
	okButton = AddDialogButton(GetMenuString(StringID('BTTN', 'OKAY')), 490.0F);
	cancelButton = AddDialogButton(GetMenuString(StringID('BTTN', 'CANC')), 360.0F);

	// The traffic flag is one bit of a variable that can hold others, so it is masked out here.
	bool traffic = ((MenuVariables::GetInteger("gameSettings", 0) & kGameSettingTraffic) != 0);
	trafficBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('PSET', 'TRAF')), 55.0F, 50.0F);
	MenuControls::SetCheck(trafficBox, traffic);

	AddLabel(GetMenuString(StringID('PSET', 'TDNS')), 40.0F, 80.0F);
	const char *items[4] = {GetMenuString(StringID('PSET', 'TDNS', 'LOWW')), GetMenuString(StringID('PSET', 'TDNS', 'MEDI')),
			GetMenuString(StringID('PSET', 'TDNS', 'HIGH')), GetMenuString(StringID('PSET', 'TDNS', 'VHIG'))};
	densityPopup = MenuControls::AddPopup(this, 100.0F, 20.0F, 14.0F, items, 4, 160.0F, 80.0F);

	// A density out of its range shows as the nearest one.
	int32 density = MenuVariables::GetInteger("trafficDensity", 1);
	// The variable counts from 1 to 4 and the popup from 0 to 3. A density of 3 selects entry 2, 0
	// selects entry 0 and 9 selects entry 3.
	MenuControls::SetPopupSelection(densityPopup, ((density < 1) ? 1 : ((density > 4) ? 4 : density)) - 1);
	// Density has no meaning without traffic, so the popup starts in the state that the trigger
	// handler would give it.
	if ((densityPopup) && (!traffic))
	{
		densityPopup->Disable();
	}
}

GameSettingsWindow::~GameSettingsWindow()
{
	TheGameSettingsWindow = nullptr;
}

void GameSettingsWindow::Open(void)
{
	OpenMenuWindow(TheGameSettingsWindow, [] { return (static_cast<GameWindow *>(new GameSettingsWindow)); });
}

bool GameSettingsWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	return (HandleDialogKeyboardEvent(eventType, key, modifiers, okButton, cancelButton));
}

void GameSettingsWindow::HandleElementTrigger(Element *element)
{
	if (element == trafficBox)
	{
		if (trafficBox->GetValue() != 0)
		{
			densityPopup->Enable();
		}
		else
		{
			densityPopup->Disable();
		}
	}
	else if (element == okButton)
	{
		// The application takes its flags and density from the two variables.
		int32 flags = MenuVariables::GetInteger("gameSettings", 0) & ~kGameSettingTraffic;
		// The old traffic bit was cleared above, so the box alone decides it and the other bits
		// survive: flags of 3 with the box off become 2.
		flags |= MenuControls::CheckValue(trafficBox) * kGameSettingTraffic;
		int32 selection = densityPopup->GetSelection();
		MenuVariables::SetInteger("gameSettings", flags);
		// The density is stored even while its popup is disabled, so it is there again when
		// traffic is turned back on. No selection counts as the first entry, density 1.
		MenuVariables::SetInteger("trafficDensity", ((selection >= 0) ? selection : 0) + 1);
		MenuVariables::Write();
		CallCompletionProc();
		Close();
	}
	else if (element == cancelButton)
	{
		CallCompletionProc();
		Close();
	}
}
