/*
 * Puts scroll bars, sliders and progress bars through sizes, ranges and values at the edge of what
 * they can show. Each element is a local of its test and gets its mouse events directly from
 * Press, so no event passes through the interface's own dispatch. Two tests sweep presses across
 * elements with no range or no room, and check that values stay within 0 and the maximum and that
 * vertices stay finite. The other two pin exact values, trigger counts and clamping on elements of
 * ordinary size.
 */
#include "interface/InterfaceFixture.h"
#include "interface/ValueElements.h"

#include <cmath>

using namespace Kz;

namespace
{
	class ValueElementsTest : public KzTest::InterfaceFixture
	{
		protected:

			void SetUp(void) override
			{
				Start(false);
			}

			// Renders the element first, then reads the arrays of its renderable. An element with
			// no vertices fails too, so an empty result can't pass as finite.
			static bool VerticesFinite(RenderableElement *element)
			{
				BorrowedList<Renderable> list;
				element->RenderTree(&list);
				const Renderable *renderable = element->GetRenderable();
				const Point3D *position = static_cast<const Point3D *>(renderable->GetVertexArray(kArrayPosition));
				const Point2D *texcoord = static_cast<const Point2D *>(renderable->GetVertexArray(kArrayTexcoord0));
				for (int32 a = 0; a < renderable->GetVertexCount(); a++)
				{
					if ((!std::isfinite(position[a].x)) || (!std::isfinite(position[a].y)) || (!std::isfinite(texcoord[a].x)) || (!std::isfinite(texcoord[a].y)))
					{
						return (false);
					}
				}

				return (renderable->GetVertexCount() > 0);
			}

			static void Press(Element *element, const Point3D& from, const Point3D& to)
			{
				// The part is picked once, at the press, and goes with all three events, so a drag
				// stays with that part even when it ends far outside the element.
				Type part = element->TestPickPoint(from);
				element->HandleMouseEvent(kEventMouseLeftDown, part, from);
				element->HandleMouseEvent(kEventMouseMove, part, to);
				element->HandleMouseEvent(kEventMouseLeftUp, part, to);
			}

			static void CountTrigger(Element *, void *cookie)
			{
				(*static_cast<int *>(cookie))++;
			}
	};
}

TEST_F(ValueElementsTest, ScrollBarsOfNoRangeOrTooShortForTheirArrowsDrawAndWork)
{
	struct BarCase
	{
		float		height;
		int32		maxValue;
		// The indicator accounts for the difference of four: 16 without it, 20 with it, however
		// short the bar.
		int32		vertexCount;
	};

	// A maximum of 0 has no indicator; 47 pixels leave the drag no track at all; 30 and 10 are shorter than
	// the two arrows.
	const BarCase kBarCases[] = {{100.0F, 0, 16}, {47.0F, 10, 20}, {30.0F, 10, 20}, {10.0F, 10, 20}};
	for (const BarCase& c : kBarCases)
	{
		ScrollBarElement bar(c.height, c.maxValue);
		bar.SetValue(c.maxValue / 2);
		EXPECT_TRUE(VerticesFinite(&bar)) << c.height;
		EXPECT_EQ(bar.GetRenderable()->GetVertexCount(), c.vertexCount) << c.height;

		// The value carries over from one press to the next, so the limits are tested from many
		// starting values. The sweep begins above the bar, at -2.
		for (float y = -2.0F; y <= c.height + 2.0F; y += 3.0F)
		{
			Press(&bar, Point3D(8.0F, y, 0.0F), Point3D(8.0F, y + 40.0F, 0.0F));
			Press(&bar, Point3D(8.0F, y, 0.0F), Point3D(8.0F, y - 40.0F, 0.0F));
			EXPECT_GE(bar.GetValue(), 0) << c.height << " " << y;
			EXPECT_LE(bar.GetValue(), c.maxValue) << c.height << " " << y;
		}

		EXPECT_TRUE(VerticesFinite(&bar)) << c.height;
		if (c.maxValue == 0)
		{
			EXPECT_EQ(bar.TestPickPoint(Point3D(8.0F, 50.0F, 0.0F)), 0U);
		}
	}
}

TEST_F(ValueElementsTest, SlidersOfNoRangeOrNoTrackDrawAndWork)
{
	struct SliderCase
	{
		float		width;
		int32		maxValue;
		int32		value;
	};

	// Two cases start at -1, no value. Their first press, at x = -5, must already leave a value of
	// at least 0.
	const SliderCase kSliderCases[] = {{100.0F, 0, 0}, {8.0F, 10, 5}, {4.0F, 10, -1}, {0.0F, 0, -1}};
	for (const SliderCase& c : kSliderCases)
	{
		SliderElement slider(c.width, c.maxValue);
		slider.SetValue(c.value);
		EXPECT_TRUE(VerticesFinite(&slider)) << c.width;

		for (float x = -5.0F; x <= c.width + 5.0F; x += 2.0F)
		{
			Press(&slider, Point3D(x, 2.0F, 0.0F), Point3D(x + 30.0F, 2.0F, 0.0F));
			EXPECT_GE(slider.GetValue(), 0) << c.width << " " << x;
			EXPECT_LE(slider.GetValue(), c.maxValue) << c.width << " " << x;
		}

		EXPECT_TRUE(VerticesFinite(&slider)) << c.width;
	}

	// With a maximum of 0, a fill taken as value over maximum would be 0 / 0, which is not finite.
	ProgressBarElement empty(50.0F, 4.0F, 0);
	EXPECT_TRUE(VerticesFinite(&empty));
}

TEST_F(ValueElementsTest, ScrollBarIndicatorDragsToItsEndsAndTriggersOnlyOnChange)
{
	ScrollBarElement bar(100.0F, 20);
	int triggers = 0;
	bar.SetTriggerProc(&CountTrigger, &triggers);

	// The indicator starts at the top, at 17; dragged far down it reaches the maximum exactly.
	Press(&bar, Point3D(8.0F, 20.0F, 0.0F), Point3D(8.0F, 400.0F, 0.0F));
	EXPECT_EQ(bar.GetValue(), 20);
	EXPECT_EQ(triggers, 1);
	// A bar of 47 has no track, so one of 100 has 53. At the maximum the indicator starts at 17 +
	// 53 = 70, and a press at 75 lands on it.
	Press(&bar, Point3D(8.0F, 75.0F, 0.0F), Point3D(8.0F, -300.0F, 0.0F));
	EXPECT_EQ(bar.GetValue(), 0);
	EXPECT_EQ(triggers, 2);

	// A drag that ends where it started changes nothing and tells nobody.
	Press(&bar, Point3D(8.0F, 20.0F, 0.0F), Point3D(8.0F, 20.0F, 0.0F));
	EXPECT_EQ(triggers, 2);

	// The page areas step by the page step; a smaller maximum lowers the value, never below 0.
	bar.pageStep = 7;
	// At value 0 the indicator is at the top, so 80 lies in the page area below it: 0 + 7 = 7.
	Press(&bar, Point3D(8.0F, 80.0F, 0.0F), Point3D(8.0F, 80.0F, 0.0F));
	EXPECT_EQ(bar.GetValue(), 7);
	bar.SetMaxValue(5);
	EXPECT_EQ(bar.GetValue(), 5);
	bar.SetMaxValue(-3);
	EXPECT_EQ(bar.GetValue(), 0);
}

TEST_F(ValueElementsTest, ValuesOutsideTheRangeAreClampedOrFillTheBar)
{
	SliderElement slider(100.0F, 10);
	// Pairs of the value set and the value expected. -1 is kept as it is, while -5 is clamped to
	// 0.
	const int32 kSliderValues[][2] = {{-1, -1}, {-5, 0}, {15, 10}, {4, 4}};
	for (const auto& c : kSliderValues)
	{
		slider.SetValue(c[0]);
		EXPECT_EQ(slider.GetValue(), c[1]) << c[0];
	}

	// No indicator at -1: a click on the track sets a value.
	slider.SetValue(-1);
	EXPECT_EQ(slider.TestPickPoint(Point3D(4.0F, 2.0F, 0.0F)), kPartSliderTrack);
	Press(&slider, Point3D(50.0F, 2.0F, 0.0F), Point3D(50.0F, 2.0F, 0.0F));
	EXPECT_EQ(slider.GetValue(), 5);

	ProgressBarElement progress(80.0F, 6.0F, 10);
	progress.SetProgress(25, 10);
	EXPECT_EQ(progress.GetValue(), 10);
	BorrowedList<Renderable> list;
	progress.RenderTree(&list);
	const Point3D *position = static_cast<const Point3D *>(progress.GetRenderable()->GetVertexArray(kArrayPosition));
	// Vertices 2 and 4 must lie at the full width. An unclamped 25 of 10 would put the end of the
	// fill at 200.
	EXPECT_EQ(position[2].x, 80.0F);
	EXPECT_EQ(position[4].x, 80.0F);
}
