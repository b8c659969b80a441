/*
 * Implements three value controls, a scroll bar, a slider and a progress bar, each drawn as
 * textured quads from vertex arrays the element holds. Setters and mouse handling change an
 * integer value and mark the element, and Build turns the value and size into positions and
 * texture coordinates. Mouse input arrives with a part code of the kind the hit test returns, and
 * the handler steps or drags the value accordingly. Changes made through the mouse also call
 * TriggerElement, which the setters do not. The scroll bar's press, move and tracking code share
 * one repeat time, so a held part steps at a single rate.
 */
#include "interface/ValueElements.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"
#include "interface/Widgets.h"
#include "core/TimeMgr.h"

#include <cmath>

using namespace Kz;
using namespace Kz::InterfaceGeometry;

namespace
{
	// The repeat of a held arrow or page area: the second step 150 ms after the press, then every 50 ms.
	constexpr int32 kRepeatDelay = 100;
	constexpr int32 kRepeatInterval = 50;

	int32 GetInterfaceTime(void)
	{
		// Without a time manager the clock stands at 0, so a held part gets its first step but no
		// repeats.
		return ((TheTimeMgr) ? TheTimeMgr->GetSystemTime() : 0);
	}

	// A texel per pixel of the 512-texel-high interface texture, never below its middle row.
	float GetPageTexcoord(float y)
	{
		// y = 128 gives 0.75; from y = 255 on the result stays at 0.501953125, so a longer bar
		// stretches the texture.
		return (Fmax(1.0F - y / 512.0F, 0.501953125F));
	}

	int32 Clamp(int32 value, int32 maxValue)
	{
		return ((value < 0) ? 0 : ((value > maxValue) ? maxValue : value));
	}
}

ScrollBarElement::ScrollBarElement(float height, int32 maxValue) : RenderableElement(kElementScrollBar, kRenderQuads, 0.0F, height)
{
	scrollValue = 0;
	maxScrollValue = maxValue;
	lineStep = 1;
	pageStep = 1;
	ClearLooks();
	nextRepeatTime = 0;
	dragOffset = 0.0F;

	Renderable *renderable = GetRenderable();
	// The arrays are handed over once, here; Build later rewrites their contents and sets only the
	// vertex count.
	PrepareRenderable(renderable, this, nullptr, true);
	renderable->SetVertexArray(kArrayPosition, barPosition, 3);
	renderable->SetVertexArray(kArrayColor, barColor, 4);
	renderable->SetVertexArray(kArrayTexcoord0, barTexcoord, 2);
}

int32 ScrollBarElement::GetLookIndex(Type part)
{
	switch (part)
	{
		case kPartIndicator: return (kLookIndicator);
		case kPartUpButton: return (kLookUpButton);
		case kPartDownButton: return (kLookDownButton);
		case kPartPageUp: return (kLookPageUp);
		case kPartPageDown: return (kLookPageDown);
	}

	return (-1);
}

// Moves over whole pixels from 17 at value 0 to height - 31 at the maximum. With height 148,
// maximum 10 and value 5 it is 100 * 5 / 10 + 17 = 67.
float ScrollBarElement::GetIndicatorTop(void) const
{
	// Only called with a positive maximum.
	return (std::trunc((GetElementHeight() - 48.0F) * (float) scrollValue / (float) maxScrollValue) + 17.0F);
}

void ScrollBarElement::SetLook(Type part)
{
	int32 index = GetLookIndex(part);
	if ((index >= 0) && (partLook[index] == 0))
	{
		partLook[index] = kElementSelected;
		SetBuildFlag();
	}
}

// Marks the element only when a look was really set, so repeated calls while the pointer is off
// the held part cause no rebuilds.
void ScrollBarElement::ClearLooks(void)
{
	for (uint16& look : partLook)
	{
		if (look != 0)
		{
			look = 0;
			SetBuildFlag();
		}
	}
}

// Moves the value by a line or a page and stops at the ends: with a maximum of 10, a page step of
// 4 takes 8 to 10. At an end nothing changes, so there is no rebuild and no trigger. The indicator
// and unknown parts are ignored.
void ScrollBarElement::Step(Type part)
{
	int32 value = scrollValue;
	switch (part)
	{
		case kPartUpButton: value = MaxInt(value - lineStep, 0); break;
		case kPartPageUp: value = MaxInt(value - pageStep, 0); break;
		case kPartDownButton: value = MinInt(value + lineStep, maxScrollValue); break;
		case kPartPageDown: value = MinInt(value + pageStep, maxScrollValue); break;
		default: return;
	}

	if (value != scrollValue)
	{
		scrollValue = value;
		SetBuildFlag();
		TriggerElement();
	}
}

// The value is stored as given; the caller keeps it between 0 and the maximum, because
// GetIndicatorTop scales it straight to a position.
void ScrollBarElement::SetValue(int32 value)
{
	if (value != scrollValue)
	{
		scrollValue = value;
		SetBuildFlag();
	}
}

void ScrollBarElement::SetMaxValue(int32 maxValue)
{
	if (maxValue != maxScrollValue)
	{
		maxScrollValue = maxValue;
		// The lower limit is applied last, so even a negative maximum leaves the value at 0.
		scrollValue = MaxInt(MinInt(scrollValue, maxValue), 0);
		SetBuildFlag();
	}
}

bool ScrollBarElement::CalculatePickBox(Box2D *box) const
{
	box->Set(0.0F, 0.0F, 15.0F, GetElementHeight());
	return (true);
}

Type ScrollBarElement::TestPickPoint(const Point3D& position) const
{
	// With nothing to scroll no part can be hit. This also keeps GetIndicatorTop below from
	// dividing by 0.
	if (maxScrollValue <= 0)
	{
		return (0);
	}

	float y = position.y;
	if (y <= 15.0F)
	{
		return (kPartUpButton);
	}

	if (y >= GetElementHeight() - 15.0F)
	{
		return (kPartDownButton);
	}

	float top = GetIndicatorTop();
	if (y < top)
	{
		return (kPartPageUp);
	}

	return ((y > top + 15.0F) ? kPartPageDown : kPartIndicator);
}

void ScrollBarElement::HandleMouseEvent(EventType eventType, Type part, const Point3D& position)
{
	if (eventType == kEventMouseLeftDown)
	{
		SetLook(part);
		if (part == kPartIndicator)
		{
			// Remembers where the indicator was grabbed, so that it keeps its place under the
			// pointer instead of jumping to it.
			dragOffset = position.y - GetIndicatorTop();
		}
		else
		{
			// The repeat time lies one interval before the moment a step is due: set to 100 ms
			// after the press, it lets the next step through when 50 ms more have passed.
			nextRepeatTime = AddTime(GetInterfaceTime(), kRepeatDelay);
			Step(part);
		}
	}
	else if (eventType == kEventMouseMove)
	{
		if (part == kPartIndicator)
		{
			// The maximum can drop to 0 during a drag, and then there is no position to compute.
			if (maxScrollValue <= 0)
			{
				return;
			}

			// A bar too short for its arrows has no track: the indicator goes to either end.
			float span = GetElementHeight() - 47.0F;
			float offset = position.y - dragOffset - 16.0F;
			// Adding 0.5 before truncating rounds to the nearest value. With height 148 and
			// maximum 10, an indicator at 67 gives offset 51, and 51 * 10 / 101 + 0.5 = 5.55
			// becomes 5, the value it was drawn for. Positions beyond the track are clamped next.
			int32 value = (span > 0.0F) ? (int32) std::trunc(offset * (float) maxScrollValue / span + 0.5F) : ((offset > 0.0F) ? maxScrollValue : 0);
			value = Clamp(value, maxScrollValue);
			if (value != scrollValue)
			{
				scrollValue = value;
				SetBuildFlag();
				TriggerElement();
			}
		}
		else if ((position.x >= 0.0F) && (position.x <= 15.0F) && (position.y >= 0.0F) && (position.y <= GetElementHeight()) && (TestPickPoint(position) == part))
		{
			SetLook(part);
			int32 now = GetInterfaceTime();
			if (TimeDifference(now, nextRepeatTime) >= kRepeatInterval)
			{
				// Advances from the scheduled time, not from now, so late calls do not slow the
				// average rate. Moving the time on also stops TrackTask from taking the same step
				// again.
				nextRepeatTime = AddTime(nextRepeatTime, kRepeatInterval);
				Step(part);
			}
		}
		else
		{
			ClearLooks();
		}
	}
	else if (eventType == kEventMouseLeftUp)
	{
		ClearLooks();
	}
	else
	{
		SetLook(part);
	}
}

void ScrollBarElement::TrackTask(Type part, const Point3D& position)
{
	if (TimeDifference(GetInterfaceTime(), nextRepeatTime) < kRepeatInterval)
	{
		return;
	}

	// The time moves on even when the pointer has left the part, so the missed steps are not made
	// up in a burst when it returns.
	nextRepeatTime = AddTime(nextRepeatTime, kRepeatInterval);
	if ((TestPickPoint(position) == part) && (part != kPartIndicator) && (PartPressed(part)))
	{
		Step(part);
	}
}

// Vertices 0 to 7 are the two page areas, 8 to 15 the arrows and 16 to 19 the indicator. The
// indicator comes last so that a count of 16 leaves it out when there is nothing to scroll.
void ScrollBarElement::Build(void)
{
	float h = GetElementHeight();
	const ColorRGBA white(1.0F, 1.0F, 1.0F, 1.0F);
	const ColorRGBA& button = InterfaceMgr::GetColor(kInterfaceColorButton);
	float th = GetPageTexcoord(h);

	int32 vertexCount = 16;
	if (maxScrollValue > 0)
	{
		// The page areas meet at the indicator's centre, where its quad hides the seam, and share
		// the texture coordinate there, so each can darken separately while the texture runs on.
		float c = GetIndicatorTop() + 8.0F;
		float tc = GetPageTexcoord(c);

		SetBox(&barPosition[0], 0.0F, 0.0F, 16.0F, c);
		barTexcoord[0].Set(0.96875F, 1.0F);
		barTexcoord[1].Set(0.96875F, tc);
		barTexcoord[2].Set(1.0F, tc);
		barTexcoord[3].Set(1.0F, 1.0F);
		float up = (partLook[kLookPageUp]) ? 0.625F : 1.0F;
		SetColors(&barColor[0], 4, ColorRGBA(up, up, up, 1.0F));

		SetBox(&barPosition[4], 0.0F, c, 16.0F, h);
		barTexcoord[4].Set(0.96875F, tc);
		barTexcoord[5].Set(0.96875F, th);
		barTexcoord[6].Set(1.0F, th);
		barTexcoord[7].Set(1.0F, tc);
		float down = (partLook[kLookPageDown]) ? 0.625F : 1.0F;
		SetColors(&barColor[4], 4, ColorRGBA(down, down, down, 1.0F));

		SetBox(&barPosition[16], -1.0F, c - 9.0F, 17.0F, c + 9.0F);
		barTexcoord[16].Set(0.0F, 0.8125F);
		barTexcoord[17].Set(0.0F, 0.6875F);
		barTexcoord[18].Set(0.125F, 0.6875F);
		barTexcoord[19].Set(0.125F, 0.8125F);
		SetColors(&barColor[16], 4, (partLook[kLookIndicator]) ? button : white);
		vertexCount = 20;
	}
	else
	{
		// Collapses the first quad to zero height and lets the second cover the whole bar, which
		// keeps the arrows at the same vertices in both cases.
		for (int32 a = 0; a < 4; a++)
		{
			barPosition[a].Set((a < 2) ? 0.0F : 16.0F, 0.0F, 0.0F);
			barTexcoord[a].Set((a < 2) ? 0.96875F : 1.0F, 1.0F);
		}

		SetBox(&barPosition[4], 0.0F, 0.0F, 16.0F, h);
		barTexcoord[4].Set(0.96875F, 1.0F);
		barTexcoord[5].Set(0.96875F, th);
		barTexcoord[6].Set(1.0F, th);
		barTexcoord[7].Set(1.0F, 1.0F);
		SetColors(&barColor[0], 8, white);
	}

	SetBox(&barPosition[8], -1.0F, 0.0F, 17.0F, 18.0F);
	barTexcoord[8].Set(0.0F, 0.625F);
	barTexcoord[9].Set(0.0F, 0.5F);
	barTexcoord[10].Set(0.125F, 0.5F);
	barTexcoord[11].Set(0.125F, 0.625F);
	SetColors(&barColor[8], 4, (partLook[kLookUpButton]) ? button : white);

	SetBox(&barPosition[12], -1.0F, h - 16.0F, 17.0F, h + 2.0F);
	barTexcoord[12].Set(0.1875F, 0.625F);
	barTexcoord[13].Set(0.1875F, 0.5F);
	barTexcoord[14].Set(0.3125F, 0.5F);
	barTexcoord[15].Set(0.3125F, 0.625F);
	SetColors(&barColor[12], 4, (partLook[kLookDownButton]) ? button : white);

	GetRenderable()->SetVertexCount(vertexCount);
	RenderableElement::Build();
}

SliderElement::SliderElement(float width, int32 maxValue) : RenderableElement(kElementSlider, kRenderQuads, width, 0.0F)
{
	sliderValue = 0;
	maxSliderValue = maxValue;
	dragOffset = 0.0F;

	// The 12 track vertices stay white and are coloured only here; Build colours just the
	// indicator's four.
	SetColors(sliderColor, 12, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, true);
	renderable->SetVertexArray(kArrayPosition, sliderPosition, 3);
	renderable->SetVertexArray(kArrayColor, sliderColor, 4);
	renderable->SetVertexArray(kArrayTexcoord0, sliderTexcoord, 2);
}

float SliderElement::GetIndicatorCenter(void) const
{
	// A maximum of 0 leaves a single position at the left end.
	if (maxSliderValue <= 0)
	{
		return (4.0F);
	}

	return ((GetElementWidth() - 8.0F) * (float) sliderValue / (float) maxSliderValue + 4.0F);
}

// The inverse of GetIndicatorCenter, rounded to the nearest value. With width 108 and maximum 10,
// x = 54 gives 50 * 10 / 100 + 0.5 = 5.5, so 5, and x = 59 gives 6. A slider no wider than 8
// pixels has no span and yields one of the two ends.
int32 SliderElement::GetPositionValue(float x) const
{
	float span = GetElementWidth() - 8.0F;
	int32 value = (span > 0.0F) ? (int32) std::trunc((x - 4.0F) * (float) maxSliderValue / span + 0.5F) : ((x > 4.0F) ? maxSliderValue : 0);
	return (Clamp(value, maxSliderValue));
}

void SliderElement::ChangeValue(int32 value)
{
	if (value != sliderValue)
	{
		sliderValue = value;
		SetBuildFlag();
		TriggerElement();
	}
}

void SliderElement::SetValue(int32 value)
{
	if (value != sliderValue)
	{
		// -1 means no value: the indicator is neither drawn nor hit. Other negative values become
		// 0.
		sliderValue = (value == -1) ? -1 : Clamp(value, maxSliderValue);
		SetBuildFlag();
	}
}

void SliderElement::SetMaxValue(int32 maxValue)
{
	if (maxValue != maxSliderValue)
	{
		maxSliderValue = maxValue;
		// Only the upper limit is applied, so a value of -1 survives the change.
		sliderValue = MinInt(sliderValue, maxValue);
		SetBuildFlag();
	}
}

bool SliderElement::CalculatePickBox(Box2D *box) const
{
	box->Set(0.0F, -6.0F, GetElementWidth(), 11.0F);
	return (true);
}

Type SliderElement::TestPickPoint(const Point3D& position) const
{
	if (sliderValue != -1)
	{
		// The indicator is tested before the track it overlaps, and by x alone; the pick box sets
		// the vertical limits.
		float center = GetIndicatorCenter();
		if ((position.x >= center - 8.0F) && (position.x <= center + 8.0F))
		{
			return (kPartIndicator);
		}
	}

	return (((position.y >= -1.0F) && (position.y <= 6.0F)) ? kPartSliderTrack : 0);
}

void SliderElement::HandleMouseEvent(EventType eventType, Type part, const Point3D& position)
{
	switch (eventType)
	{
		case kEventMouseLeftDown:
			if (part == kPartIndicator)
			{
				dragOffset = position.x - GetIndicatorCenter();
				SetElementState(GetElementState() | kElementSelected);
			}
			else
			{
				// A press on the track moves the value there at once, even from -1. Later moves
				// with the track part do nothing, so this does not start a drag.
				ChangeValue(GetPositionValue(position.x));
			}

			break;

		case kEventMouseMove:
			if (part == kPartIndicator)
			{
				ChangeValue(GetPositionValue(position.x - dragOffset));
			}

			break;

		case kEventMouseLeftUp:
			SetElementState(GetElementState() & ~kElementSelected);
			break;

		default:
			break;
	}
}

void SliderElement::Build(void)
{
	float w = GetElementWidth();
	// The track texture runs at 1/48 per pixel, matching the 3-pixel end pieces, which span
	// 0.0625. A width of 16 gives 12 / 48 = 0.25; from width 22 on the middle piece stays at 0.375
	// and is stretched.
	float m = Fmin((w - 4.0F) / 48.0F, 0.375F);
	SetQuad(&sliderPosition[0], -1.0F, -1.0F, 2.0F, 5.0F);
	SetQuad(&sliderPosition[4], 2.0F, -1.0F, w - 2.0F, 5.0F);
	SetQuad(&sliderPosition[8], w - 2.0F, -1.0F, w + 1.0F, 5.0F);
	SetQuadTexcoords(&sliderTexcoord[0], 0.0F, 0.0625F, 0.125F, 0.25F);
	SetQuadTexcoords(&sliderTexcoord[4], 0.0625F, 0.0625F + m, 0.125F, 0.25F);
	SetQuadTexcoords(&sliderTexcoord[8], 0.4375F, 0.5F, 0.125F, 0.25F);

	int32 vertexCount = 12;
	if (sliderValue != -1)
	{
		float center = GetIndicatorCenter();
		SetQuad(&sliderPosition[12], center - 8.0F, -5.0F, center + 8.0F, 11.0F);
		SetQuadTexcoords(&sliderTexcoord[12], 0.0F, 0.125F, 0.875F, 1.0F);

		const ColorRGBA& button = InterfaceMgr::GetColor(kInterfaceColorButton);
		SetColors(&sliderColor[12], 4, (GetElementState() & kElementSelected) ? DarkenColor(button, 1.0F) : button);
		vertexCount = 16;
	}

	GetRenderable()->SetVertexCount(vertexCount);
	RenderableElement::Build();
}

ProgressBarElement::ProgressBarElement(float width, float height, int32 maxValue) : RenderableElement(kElementProgressBar, kRenderQuads, width, height)
{
	progressValue = 0;
	maxProgressValue = maxValue;

	SetColors(&barColor[0], 4, InterfaceMgr::GetColor(kInterfaceColorHilite));
	SetColors(&barColor[4], 4, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, true);
	renderable->SetVertexArray(kArrayPosition, barPosition, 3);
	renderable->SetVertexArray(kArrayColor, barColor, 4);
	renderable->SetVertexArray(kArrayTexcoord0, barTexcoord, 2);
}

// The value is not limited here; the caller keeps it between 0 and the maximum, because Build
// turns it directly into a width.
void ProgressBarElement::SetValue(int32 value)
{
	if (value != progressValue)
	{
		progressValue = value;
		SetBuildFlag();
	}
}

void ProgressBarElement::SetMaxValue(int32 maxValue)
{
	if (maxValue != maxProgressValue)
	{
		maxProgressValue = maxValue;
		progressValue = MinInt(progressValue, maxValue);
		SetBuildFlag();
	}
}

// Takes both numbers together, so the value is limited by the new maximum and not the old one: 120
// of 100 is stored as 100.
void ProgressBarElement::SetProgress(int32 value, int32 maxValue)
{
	if ((value != progressValue) || (maxValue != maxProgressValue))
	{
		maxProgressValue = maxValue;
		progressValue = MinInt(value, maxValue);
		SetBuildFlag();
	}
}

void ProgressBarElement::SetProgressColor(const ColorRGBA& color)
{
	// Vertices 0 to 3 are the finished part and 4 to 7 the rest. Build does not touch the colours,
	// so they last until the next call.
	SetColors(&barColor[0], 4, color);
}

void ProgressBarElement::SetBackgroundColor(const ColorRGBA& color)
{
	SetColors(&barColor[4], 4, color);
}

void ProgressBarElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();

	// Nothing is done of a task whose size is 0.
	float e = (maxProgressValue > 0) ? (float) progressValue * w / (float) maxProgressValue : 0.0F;
	// The two boxes share the edge e and so always fill the width together: 25 of 100 at width 200
	// puts it at 50.
	SetBox(&barPosition[0], 0.0F, 0.0F, e, h);
	SetBox(&barPosition[4], e, 0.0F, w, h);
	for (int32 a = 0; a < 8; a++)
	{
		// All vertices use the same horizontal coordinate, so the texture varies only from top to
		// bottom. The exact comparison works because the top edges were set to the literal 0.
		barTexcoord[a].Set(0.25F, (barPosition[a].y == 0.0F) ? 0.4296875F : 0.328125F);
	}

	GetRenderable()->SetVertexCount(8);
	RenderableElement::Build();
}
