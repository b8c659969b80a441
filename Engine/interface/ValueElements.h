#pragma once

#include "interface/Element.h"

namespace Kz
{
	enum : Type
	{
		kElementScrollBar		= 'SCRB',
		kElementSlider			= 'SLID',
		kElementProgressBar		= 'PRGB'
	};

	// Part codes of the scroll bar and the slider.
	enum : Type
	{
		kPartUpButton			= 'UPBT',
		kPartDownButton			= 'DNBT',
		kPartPageUp				= 'UPPG',
		kPartPageDown			= 'DNPG',
		kPartIndicator			= 'INDC',
		kPartSliderTrack		= 'SLID'
	};

	// A vertical scroll bar 16 pixels wide: arrow buttons at both ends, page areas above and below a draggable
	// indicator, and a timed repeat while an arrow or page area is held. Every change the user makes
	// triggers it. With a maximum of 0 it has no indicator and ignores the mouse.
	class ScrollBarElement : public RenderableElement
	{
		private:

			enum
			{
				kLookIndicator,
				kLookUpButton,
				kLookDownButton,
				kLookPageUp,
				kLookPageDown,
				kLookCount
			};

			int32			scrollValue;
			int32			maxScrollValue;
			uint16			partLook[kLookCount];
			int32			nextRepeatTime;
			float			dragOffset;

			Point3D			barPosition[20];
			ColorRGBA		barColor[20];
			Point2D			barTexcoord[20];

			static int32 GetLookIndex(Type part);

			float GetIndicatorTop(void) const;
			void SetLook(Type part);
			void ClearLooks(void);
			void Step(Type part);

		public:

			// Read by the arrows and by the page areas; the owner writes them.
			int32			lineStep;
			int32			pageStep;

			ScrollBarElement(float height, int32 maxValue);

			int32 GetValue(void) const
			{
				return (scrollValue);
			}

			int32 GetMaxValue(void) const
			{
				return (maxScrollValue);
			}

			bool PartPressed(Type part) const
			{
				int32 index = GetLookIndex(part);
				return ((index >= 0) && (partLook[index] != 0));
			}

			// Stored as given.
			void SetValue(int32 value);

			// Clamps the value into 0 to the new maximum.
			void SetMaxValue(int32 maxValue);

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void TrackTask(Type part, const Point3D& position) override;
			void Build(void) override;
	};

	// A horizontal slider whose indicator is dragged or jumps to a click on its track. A value of -1 shows
	// no indicator. Every change the user makes triggers it.
	class SliderElement : public RenderableElement
	{
		private:

			int32			sliderValue;
			int32			maxSliderValue;
			float			dragOffset;

			Point3D			sliderPosition[16];
			ColorRGBA		sliderColor[16];
			Point2D			sliderTexcoord[16];

			float GetIndicatorCenter(void) const;
			int32 GetPositionValue(float x) const;
			void ChangeValue(int32 value);

		public:

			SliderElement(float width, int32 maxValue);

			int32 GetValue(void) const
			{
				return (sliderValue);
			}

			int32 GetMaxValue(void) const
			{
				return (maxSliderValue);
			}

			// -1 is kept; anything else is clamped into 0 to the maximum.
			void SetValue(int32 value);

			// Lowers the value to at most the new maximum.
			void SetMaxValue(int32 maxValue);

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};

	// A bar filled in the progress colour to value / maximum of its width; not pickable.
	class ProgressBarElement : public RenderableElement
	{
		private:

			int32			progressValue;
			int32			maxProgressValue;

			Point3D			barPosition[8];
			ColorRGBA		barColor[8];
			Point2D			barTexcoord[8];

		public:

			ProgressBarElement(float width, float height, int32 maxValue);

			int32 GetValue(void) const
			{
				return (progressValue);
			}

			int32 GetMaxValue(void) const
			{
				return (maxProgressValue);
			}

			void SetValue(int32 value);
			void SetMaxValue(int32 maxValue);

			// The value is lowered to at most the maximum.
			void SetProgress(int32 value, int32 maxValue);

			void SetProgressColor(const ColorRGBA& color);
			void SetBackgroundColor(const ColorRGBA& color);

			void Build(void) override;
	};
}
