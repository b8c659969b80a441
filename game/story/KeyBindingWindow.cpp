/*
 * Lets the player edit key bindings, mouse and camera settings, and applies them only on
 * confirmation. Each row pairs an action with two KeyBindingElement fields; the row records live
 * in rowList, while the elements belong to the window's element tree. BeginCapture puts the input
 * manager into its configuration mode, the next control arrives through ControlProc, and the
 * focused field takes it in SetControl, which ends the capture and empties any other field holding
 * that control. Until Confirm runs, the fields hold only a proposal and no control's action has
 * changed.
 */
#include "story/KeyBindingWindow.h"
#include "story/MainMenu.h"

#include "application/GameApplication.h"

#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "devices/InputMgr.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/InterfaceMgr.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"

using namespace Kz;

namespace Kz
{
	ControlSettingsWindow *TheControlSettingsWindow = nullptr;
}

namespace
{
	// ControlProc and the window's keyboard handler compare with this type before they cast the
	// focus element to KeyBindingElement, so no other element class may use it.
	constexpr Type kElementKeyBinding = 'KBND';

	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);
	const ColorRGBA kFieldGrey(0.25F, 0.25F, 0.25F, 1.0F);

	// The accent fill runs from the accent corners (0, 1) to the grey ones (6, 7); the grey border lies
	// between the inner rectangle (4 to 7) and the outer one (8 to 11).
	const uint16 kFieldIndex[30] =
	{
		0, 1, 6, 0, 6, 7,
		4, 8, 5, 5, 8, 9, 5, 9, 6, 6, 9, 10, 6, 10, 7, 7, 10, 11, 7, 11, 4, 4, 11, 8
	};

	// Two triangles for the fill and two for each of the four border sides: 2 + 8 = 10, which
	// matches the 30 indices above.
	constexpr int32 kFieldTriangleCount = 10;

	constexpr float kFieldHalfWidth = 75.0F;
	// These are centres inside rowContainer. With the half width of 75 the fields span 238 to 388
	// and 400 to 550, and the borders add 1 on each side.
	constexpr float kFirstFieldX = 313.0F;
	constexpr float kSecondFieldX = 475.0F;

	// Writes the corners in the order left top, left bottom, right bottom, right top. kFieldIndex
	// is built on this order, so the two must change together.
	void SetRect(Point3D *position, float left, float top, float right, float bottom)
	{
		position[0].Set(left, top, 0.0F);
		position[1].Set(left, bottom, 0.0F);
		position[2].Set(right, bottom, 0.0F);
		position[3].Set(right, top, 0.0F);
	}

	const ColorRGBA& GetHiliteColor(void)
	{
		return (InterfaceMgr::GetColor(kInterfaceColorHilite));
	}

	// All three elements must exist; BuildRows drops a row that lacks one before it gets here.
	void ShowRow(BindingRow *row, bool show)
	{
		Element *elements[3] = {row->label, row->firstBinding, row->secondBinding};
		for (Element *element : elements)
		{
			if (show)
			{
				element->Show();
			}
			else
			{
				element->Hide();
			}
		}
	}

}

KeyBindingElement::KeyBindingElement(ControlSettingsWindow *window, BindingRow *row, InputControl *control, Font *font) :
		TextElement(kElementKeyBinding, (control) ? control->GetControlName() : "", font),
		fieldRenderable(kRenderIndexedTriangles, 0)
{
	settingsWindow = window;
	bindingRow = row;
	bindingControl = control;
	captureState = 0;
	blinkTimer = 0;

	SetTextAlignment(kTextAlignCenter);
	SetTextColor(kWhite);
	SetElementState(GetElementState() | kElementFocusable | kElementPassivePress);

	// The positions are not filled in yet; Build writes them and sets the vertex count.
	fieldRenderable.SetTransformable(this);
	fieldRenderable.SetAmbientBlendState(kElementBlendState);
	fieldRenderable.SetVertexArray(kArrayPosition, fieldPosition, 3);
	fieldRenderable.SetVertexArray(kArrayColor, fieldColor, 4);
	fieldRenderable.SetIndexArray(kFieldIndex);
	fieldRenderable.GetFirstRenderSegment()->SetPrimitiveRange(0, kFieldTriangleCount);

	// The inner and outer border corners keep this grey for good, since SetAccentColor writes only
	// vertices 0 to 3.
	for (int32 a = 4; a < kVertexCount; a++)
	{
		fieldColor[a] = kFieldGrey;
	}

	SetAccentColor(kWhite);
}

KeyBindingElement::~KeyBindingElement()
{
}

// The fill takes its left corners from vertices 0 and 1 and its right ones from the grey vertices
// 6 and 7, so the accent fades out from left to right.
void KeyBindingElement::SetAccentColor(const ColorRGBA& color)
{
	for (int32 a = 0; a < 4; a++)
	{
		fieldColor[a] = color;
	}
}

// Changes only what the field shows and proposes. The control keeps its action in the input
// manager until Confirm.
void KeyBindingElement::ClearControl(void)
{
	bindingControl = nullptr;
	SetText("");
}

void KeyBindingElement::SetControl(InputControl *control)
{
	if (!control)
	{
		ClearControl();
		return;
	}

	// Comes before the check below, so a control that is refused also ends the capture, and the
	// field keeps its previous binding.
	EndCapture();

	// The console, escape and mouse controls keep what the engine bound to them.
	const Action *action = control->GetControlAction();
	if ((action) && (action->GetActionFlags() & kActionNoBindingWrite))
	{
		return;
	}

	bindingControl = control;
	SetText(control->GetControlName());

	// A control may stand in one field only, because Confirm gives each control a single action.
	// If another row already holds the captured control, that field becomes empty.
	for (BindingRow *row = settingsWindow->rowList.First(); row; row = row->Next())
	{
		KeyBindingElement *fields[2] = {row->firstBinding, row->secondBinding};
		for (KeyBindingElement *field : fields)
		{
			if ((field != this) && (field->bindingControl == control))
			{
				field->ClearControl();
			}
		}
	}
}

void KeyBindingElement::BeginCapture(void)
{
	captureState = kCapturing;
	// Starting from 0 makes the first FocusTask with any elapsed time fall below zero, so the
	// blinking begins at once instead of after a full interval.
	blinkTimer = 0;
	// While this is set, the window's keyboard handler leaves Escape, Tab and the arrows alone, so
	// they do not close the dialog or move the focus in the middle of a capture.
	settingsWindow->captureActive = true;

	// Every device reports its next control to the dialog instead of driving an action.
	if (TheInputMgr)
	{
		TheInputMgr->SetInputMode(kInputConfigMode);
	}

	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->SetCursorShown(false);
	}
}

void KeyBindingElement::EndCapture(void)
{
	// SetControl calls this whether or not a capture runs; without the test it would change the
	// input mode and show the cursor for nothing.
	if (!(captureState & kCapturing))
	{
		return;
	}

	// Clears the capture bit and the blink bit together, so the next capture starts from a known
	// phase.
	captureState = 0;
	SetAccentColor(GetHiliteColor());
	settingsWindow->captureActive = false;

	if (TheInputMgr)
	{
		TheInputMgr->SetInputMode(kInputInactive);
	}

	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->SetCursorShown(true);
	}
}

bool KeyBindingElement::CalculatePickBox(Box2D *box) const
{
	// The box is as wide as the fill but ends at 16 instead of 14, so it reaches slightly past the
	// drawn field.
	box->Set(-kFieldHalfWidth, -2.0F, kFieldHalfWidth, 16.0F);
	return (true);
}

Type KeyBindingElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void KeyBindingElement::SetElementState(uint32 state)
{
	// The difference has to be taken before the base class stores the new state. Only a change of
	// the focus bit recolours the field, so other state changes do not disturb the blinking.
	uint32 changed = state ^ GetElementState();
	TextElement::SetElementState(state);

	if (changed & kElementFocus)
	{
		SetAccentColor((state & kElementFocus) ? GetHiliteColor() : kWhite);
	}
}

void KeyBindingElement::HandleMouseEvent(EventType eventType, Type, const Point3D&)
{
	if (eventType == kEventMouseLeftDown)
	{
		// The capture names no receiver: ControlProc delivers the control to whichever binding
		// field has the focus at that time.
		BeginCapture();
	}
}

bool KeyBindingElement::HandleKeyboardEvent(EventType eventType, int32 key, uint32)
{
	if (eventType != kEventKeyDown)
	{
		return (false);
	}

	if (key == kKeyCodeEnter)
	{
		BeginCapture();
	}
	else if ((key == kKeyCodeBackspace) || (key == kKeyCodeDelete))
	{
		// Takes the null path of SetControl, which empties the field and leaves the input mode
		// untouched.
		SetControl(nullptr);
	}

	return (true);
}

void KeyBindingElement::FocusTask(void)
{
	if (!(captureState & kCapturing))
	{
		return;
	}

	blinkTimer -= (TheTimeMgr) ? TheTimeMgr->GetSystemDeltaTime() : 0;
	if (blinkTimer < 0)
	{
		// Flips the blink bit alone, so the capture bit survives. The timer then restarts from the
		// full interval, and any overshoot is dropped.
		captureState ^= kCaptureBlink;
		blinkTimer = (TheInterfaceMgr) ? TheInterfaceMgr->GetCaretBlinkTime() : kInterfaceCaretBlinkTime;
		SetAccentColor((captureState & kCaptureBlink) ? GetHiliteColor() : kWhite);
	}
}

void KeyBindingElement::Render(List<Renderable> *renderList)
{
	// The field goes into the list ahead of the text, so that the control's name comes after the
	// fill.
	renderList->Append(&fieldRenderable);
	TextElement::Render(renderList);
}

void KeyBindingElement::Build(void)
{
	TextElement::Build();

	// The fill and the inner border edge share the same corners but need separate vertices,
	// because one set carries the accent colour and the other the grey. The outer rectangle is 1
	// larger on each side, from -76 to 76 and -3 to 15, which makes the border 1 wide.
	SetRect(&fieldPosition[0], -kFieldHalfWidth, -2.0F, kFieldHalfWidth, 14.0F);
	SetRect(&fieldPosition[4], -kFieldHalfWidth, -2.0F, kFieldHalfWidth, 14.0F);
	SetRect(&fieldPosition[8], -kFieldHalfWidth - 1.0F, -3.0F, kFieldHalfWidth + 1.0F, 15.0F);
	fieldRenderable.SetVertexCount(kVertexCount);
}

ControlSettingsWindow::ControlSettingsWindow() : GameWindow(620.0F, 468.0F, kGameDialogFlags), inputTable("game/Input")
{
	TheControlSettingsWindow = this;

	BuildDialogFrame(GetMenuString(StringID('CSET')));
	okButton = AddDialogButton(GetMenuString(StringID('BTTN', 'OKAY')), 550.0F);
	cancelButton = AddDialogButton(GetMenuString(StringID('BTTN', 'CANC')), 420.0F);

	// A part the heap cannot give is stepped around: the dialog is thrown away then, but is built to its end.
	PlaceScreenElement(this, new BorderElement(596.0F, 215.0F, 0), 12.0F, 76.0F);

	// All rows hang from this one element, so scrolling only has to move it and not each field.
	rowContainer = new Element('ROWS');
	PlaceScreenElement(this, rowContainer, 12.0F, 76.0F);

	// Must be 0 before BuildRows, which counts up from it and uses it as the index of the row
	// being made.
	rowCount = 0;
	BuildRows();

	// The scroll value is the index of the top row. With three rows more than fit, it runs from 0
	// to 3; when all rows fit, it stays at 0.
	int32 maxTop = (rowCount > kVisibleRowCount) ? rowCount - kVisibleRowCount : 0;
	scrollBar = new ScrollBarElement(215.0F, maxTop);
	if (scrollBar)
	{
		scrollBar->pageStep = 8;
	}

	PlaceScreenElement(this, scrollBar, 590.0F, 76.0F);

	BuildMouseAndCamera();

	BindingRow *first = rowList.First();
	if (first)
	{
		SetFocusElement(first->firstBinding);
	}

	captureActive = false;
	// Registered last, when the fields that ControlProc reaches through the focus have been built.
	if (TheInputMgr)
	{
		TheInputMgr->controlProc = &ControlProc;
		TheInputMgr->controlCookie = this;
	}
}

ControlSettingsWindow::~ControlSettingsWindow()
{
	// The cookie tells whether the registration is still this window's own; one made by somebody
	// else is left in place.
	if ((TheInputMgr) && (TheInputMgr->controlCookie == this))
	{
		TheInputMgr->controlProc = nullptr;
		TheInputMgr->controlCookie = nullptr;
	}

	if (TheInputMgr)
	{
		// Covers a dialog that is closed during a capture, which would otherwise leave the devices
		// in configuration mode.
		TheInputMgr->SetInputMode(kInputInactive);
	}

	if (TheMenuHooks.clearMouseLook)
	{
		(*TheMenuHooks.clearMouseLook)();
	}

	// The fields are the window's elements; only the records go here.
	rowList.Purge();
	TheControlSettingsWindow = nullptr;
}

void ControlSettingsWindow::BuildRows(void)
{
	// Leaves the dialog without rows; the constructor copes with an empty list and then sets no
	// focus.
	if ((!TheInputMgr) || (!rowContainer))
	{
		return;
	}

	Font *font = Font::Get("font/Gui");
	float y = 9.0F;
	for (Action *action = TheInputMgr->actionList.First(); action; action = action->Next())
	{
		// Permanent actions get no row, so the player is not offered a change to them.
		if (action->GetActionFlags() & kActionPermanent)
		{
			continue;
		}

		BindingRow *row = new BindingRow;
		if (!row)
		{
			break;
		}

		row->action = action;
		row->label = new TextElement(inputTable.GetString(StringID(action->GetActionType())), font);
		row->firstBinding = new KeyBindingElement(this, row, TheInputMgr->GetActionControl(action, 1), font);
		row->secondBinding = new KeyBindingElement(this, row, TheInputMgr->GetActionControl(action, 2), font);
		if ((!row->label) || (!row->firstBinding) || (!row->secondBinding))
		{
			// Rows are whole or absent; the rest of the dialog is thrown away anyway.
			delete row->label;
			delete row->firstBinding;
			delete row->secondBinding;
			delete row;
			break;
		}

		row->label->SetTextColor(kWhite);
		PlaceScreenElement(rowContainer, row->label, 20.0F, y);
		PlaceScreenElement(rowContainer, row->firstBinding, kFirstFieldX, y);
		PlaceScreenElement(rowContainer, row->secondBinding, kSecondFieldX, y);

		// rowCount is raised only further down, so here it is the index of this row. Rows past the
		// first page start hidden, which matches the scroll value 0.
		if (rowCount >= kVisibleRowCount)
		{
			ShowRow(row, false);
		}

		rowList.Append(row);
		rowCount++;
		// ShowRows shifts the container by multiples of the same spacing, so a scrolled row lands
		// exactly on a row position.
		y += (float) kRowSpacing;
	}

	if (font)
	{
		font->Release();
	}
}

void ControlSettingsWindow::BuildMouseAndCamera(void)
{
	// The sliders count from 0 to 99 while the settings run from 1 to 100: a sensitivity of 25
	// puts the slider at 24, and the number beside it shows 24 + 1 = 25. Confirm adds the 1 again.
	int32 sensitivity = (TheInputMgr) ? TheInputMgr->mouseSensitivity : 25;
	uint32 mouseFlags = (TheInputMgr) ? TheInputMgr->GetMouseFlags() : 0;
	AddLabel(GetMenuString(StringID('CSET', 'MSEN')), 22.0F, 308.0F);
	mouseSlider = MenuControls::AddSlider(this, 130.0F, 99, sensitivity - 1, 22.0F, 344.0F);
	mouseNumber = MenuControls::AddText(this, "", "font/Heading", kWhite, 160.0F, 340.0F);
	MenuControls::SetNumber(mouseNumber, MenuControls::GetSliderValue(mouseSlider) + 1);
	invertMouseBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('CSET', 'MINV')), 40.0F, 374.0F);
	MenuControls::SetCheck(invertMouseBox, (mouseFlags & kMouseInverted) != 0);
	smoothMouseBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('CSET', 'SMTH')), 40.0F, 402.0F);
	MenuControls::SetCheck(smoothMouseBox, (mouseFlags & kMouseSmooth) != 0);

	// The application takes its camera settings from these variables.
	int32 lookSensitivity = MenuVariables::GetInteger("looksens", 25);
	AddLabel(GetMenuString(StringID('CSET', 'CSEN')), 222.0F, 308.0F);
	cameraSlider = MenuControls::AddSlider(this, 130.0F, 99, lookSensitivity - 1, 222.0F, 344.0F);
	cameraNumber = MenuControls::AddText(this, "", "font/Heading", kWhite, 360.0F, 340.0F);
	// The number is read back from the slider and not taken from the variable, so the two agree
	// from the start.
	MenuControls::SetNumber(cameraNumber, MenuControls::GetSliderValue(cameraSlider) + 1);
	invertXBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('CSET', 'XINV')), 240.0F, 374.0F);
	MenuControls::SetCheck(invertXBox, MenuVariables::GetInteger("invertX", 0) != 0);
	invertYBox = MenuControls::AddCheckBox(this, GetMenuString(StringID('CSET', 'YINV')), 240.0F, 402.0F);
	MenuControls::SetCheck(invertYBox, MenuVariables::GetInteger("invertY", 0) != 0);
}

void ControlSettingsWindow::Open(void)
{
	OpenMenuWindow(TheControlSettingsWindow, [] { return (static_cast<GameWindow *>(new ControlSettingsWindow)); });
}

void ControlSettingsWindow::ControlProc(InputControl *control, float, void *cookie)
{
	ControlSettingsWindow *window = static_cast<ControlSettingsWindow *>(cookie);
	Element *focus = window->GetFocusElement();
	// A control that arrives while the focus is elsewhere, or nowhere, is dropped.
	if ((focus) && (focus->GetElementType() == kElementKeyBinding))
	{
		static_cast<KeyBindingElement *>(focus)->SetControl(control);
	}
}

BindingRow *ControlSettingsWindow::GetRow(int32 index) const
{
	BindingRow *row = rowList.First();
	for (int32 a = 0; (row) && (a < index); a++)
	{
		row = row->Next();
	}

	// A negative index skips the loop and would yield the first row, so it is turned into null
	// here. An index past the end has already run into null. FocusField relies on both.
	return ((index >= 0) ? row : nullptr);
}

int32 ControlSettingsWindow::GetRowIndex(const BindingRow *row) const
{
	int32 index = 0;
	for (const BindingRow *r = rowList.First(); r; r = r->Next())
	{
		if (r == row)
		{
			return (index);
		}

		index++;
	}

	return (-1);
}

void ControlSettingsWindow::ShowRows(void)
{
	int32 top = scrollBar->GetValue();
	// Moves the rows up by whole rows: with top at 2, row 2 takes the place row 0 had. The rows
	// above and below the page must then be hidden in the loop, since they still exist at their
	// shifted positions.
	rowContainer->SetElementPosition(Point3D(12.0F, 76.0F - (float) (kRowSpacing * top), 0.0F));
	rowContainer->Invalidate();

	int32 index = 0;
	for (BindingRow *row = rowList.First(); row; row = row->Next())
	{
		ShowRow(row, (index >= top) && (index < top + kVisibleRowCount));
		index++;
	}
}

void ControlSettingsWindow::KeepRowVisible(int32 index)
{
	int32 top = scrollBar->GetValue();
	if ((index >= top) && (index < top + kVisibleRowCount))
	{
		return;
	}

	// Leaves four rows above the target where possible: index 12 gives a top of 8, and index 2
	// gives 0. The result is also held to the scroll bar's maximum, so the last page stays full.
	top = (index - 4 > 0) ? index - 4 : 0;
	int32 maxTop = scrollBar->GetMaxValue();
	scrollBar->SetValue((top < maxTop) ? top : maxTop);
	ShowRows();
}

void ControlSettingsWindow::FocusField(int32 index, int32 column)
{
	BindingRow *row = GetRow(index);
	// An index outside the list changes nothing, which is what stops the Up and Down arrows at the
	// first and last row.
	if (row)
	{
		KeepRowVisible(index);
		SetFocusElement((column == 0) ? row->firstBinding : row->secondBinding);
	}
}

bool ControlSettingsWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if ((eventType != kEventKeyDown) || (captureActive))
	{
		return (Window::HandleKeyboardEvent(eventType, key, modifiers));
	}

	if (key == kKeyCodeEscape)
	{
		cancelButton->TriggerElement();
		return (true);
	}

	// The comparison takes the arrow keys as one range of codes from left to down. The switch
	// below names Tab, left, right and up, so its default case is the Down arrow.
	if ((key != kKeyCodeTab) && ((key < kKeyCodeLeftArrow) || (key > kKeyCodeDownArrow)))
	{
		return (Window::HandleKeyboardEvent(eventType, key, modifiers));
	}

	Element *focus = GetFocusElement();
	if ((!focus) || (focus->GetElementType() != kElementKeyBinding))
	{
		// Navigation keys are consumed even when no binding field has the focus, since there is no
		// row to start from.
		return (true);
	}

	const KeyBindingElement *field = static_cast<const KeyBindingElement *>(focus);
	int32 index = GetRowIndex(field->GetRow());
	int32 column = (field == field->GetRow()->firstBinding) ? 0 : 1;
	switch (key)
	{
		case kKeyCodeTab:

			if (column == 0)
			{
				FocusField(index, 1);
			}
			else
			{
				// Tab goes through a row's two fields and then to the next row. From the second
				// field of row 9 of 10 it wraps to the first field of row 0.
				FocusField((index + 1 < rowCount) ? index + 1 : 0, 0);
			}

			break;

		case kKeyCodeLeftArrow:

			FocusField(index, 0);
			break;

		case kKeyCodeRightArrow:

			FocusField(index, 1);
			break;

		case kKeyCodeUpArrow:

			FocusField(index - 1, column);
			break;

		default:

			FocusField(index + 1, column);
			break;
	}

	return (true);
}

void ControlSettingsWindow::Confirm(void)
{
	if (TheInputMgr)
	{
		// Everything is cleared first and then rebuilt from the rows, so a control the player
		// removed from a field does not keep its former action. Each row can give its action up to
		// two controls.
		TheInputMgr->ClearAllControlActions();
		for (BindingRow *row = rowList.First(); row; row = row->Next())
		{
			KeyBindingElement *fields[2] = {row->firstBinding, row->secondBinding};
			for (KeyBindingElement *field : fields)
			{
				if (field->GetControl())
				{
					field->GetControl()->SetControlAction(row->action);
				}
			}
		}
	}

	MenuVariables::SetInteger("sensitivity", mouseSlider->GetValue() + 1);
	MenuVariables::SetInteger("invertMouse", MenuControls::CheckValue(invertMouseBox));
	MenuVariables::SetInteger("smoothMouse", MenuControls::CheckValue(smoothMouseBox));
	MenuVariables::SetInteger("looksens", cameraSlider->GetValue() + 1);
	MenuVariables::SetInteger("invertX", MenuControls::CheckValue(invertXBox));
	MenuVariables::SetInteger("invertY", MenuControls::CheckValue(invertYBox));

	// Written once, after all six variables have been set, so the stored settings include every
	// change made here.
	MenuVariables::Write();
	if (TheEngine)
	{
		TheEngine->WriteBindings(kBindingsScriptName);
	}
}

void ControlSettingsWindow::HandleElementTrigger(Element *element)
{
	if (element == okButton)
	{
		// The settings are applied before the completion procedure runs, and Close comes last
		// because the window is still needed until then.
		Confirm();
		CallCompletionProc();
		Close();
	}
	else if (element == cancelButton)
	{
		// Nothing has to be undone: the fields and sliders were never applied, so leaving out
		// Confirm discards them.
		CallCompletionProc();
		Close();
	}
	else if (element == scrollBar)
	{
		ShowRows();
	}
	else if (element == mouseSlider)
	{
		MenuControls::SetNumber(mouseNumber, mouseSlider->GetValue() + 1);
	}
	else if (element == cameraSlider)
	{
		MenuControls::SetNumber(cameraNumber, cameraSlider->GetValue() + 1);
	}
}
