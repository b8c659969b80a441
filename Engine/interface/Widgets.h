#pragma once

#include "interface/TextElement.h"

namespace Kz
{
	struct TextureHeader;

	// Type codes of the buttons and simple elements.
	enum : Type
	{
		kElementPushButton			= 'PSHB',
		kElementCheckBox			= 'CHKB',
		kElementRadioButton			= 'RADB',
		kElementInterfaceButton		= 'INTB',
		kElementImageButton			= 'IMGB',
		kElementIconButton			= 'ICNB',
		kElementColorBox			= 'CLRB',
		kElementOutline				= 'OUTL',
		kElementQuad				= 'QUAD',
		kElementImage				= 'IMAG'
	};

	// The part code of every button-like element.
	constexpr Type kPartButton = 'BTTN';

	// The colour a widget shows while held down: red, green and blue times 0.625.
	ColorRGBA DarkenColor(const ColorRGBA& color, float alpha);

	// What a button does with a press, the moves while it is held and the release, in its own coordinates:
	// the pressed look follows the pointer in and out of its active rectangle, and a release inside triggers.
	// Returns true for a release inside, after the look was cleared.
	bool TrackButtonPress(Element *element, EventType eventType, const Point3D& position, const Box2D& activeBox);

	// A filled rectangle in vertex colours, white unless given one; no texture, not pickable.
	class QuadElement : public RenderableElement
	{
		private:

			Vector3D		quadOffset;
			Point3D			quadPosition[4];
			ColorRGBA		quadColor[4];

			void Construct(const ColorRGBA& color);

		protected:

			QuadElement(Type type, float width, float height);

		public:

			QuadElement();
			QuadElement(float width, float height);
			QuadElement(float width, float height, const ColorRGBA& color);

			const ColorRGBA& GetQuadColor(void) const
			{
				return (quadColor[0]);
			}

			const Vector3D& GetQuadOffset(void) const
			{
				return (quadOffset);
			}

			// Moves the rectangle inside the element.
			void SetQuadOffset(const Vector3D& offset);

			// All four vertex colours; the geometry stays.
			void SetQuadColor(const ColorRGBA& color);

			// One corner's colour, for gradients: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right.
			void SetVertexColor(int32 index, const ColorRGBA& color)
			{
				quadColor[index & 3] = color;
			}
			void SetQuadAlpha(float alpha);

			void Build(void) override;
	};

	// A textured rectangle, modulated by the quad's vertex colours. Its texture coordinates follow the
	// texture's kind: texels for a rectangle texture, three components for volume, array and cube textures.
	class ImageElement : public QuadElement
	{
		private:

			float					imageTexcoord[12];		// 2 or 3 components a vertex, packed
			BorrowedList<Attribute>	attributeList;
			TextureMapAttribute		textureAttribute;

			void Initialize(void);
			void UpdateTexcoords(void);

		protected:

			ImageElement(Type type, float width, float height, const char *name);
			ImageElement(Type type, float width, float height, Texture *texture);

		public:

			ImageElement();
			ImageElement(float width, float height);
			ImageElement(float width, float height, const char *name);
			ImageElement(float width, float height, Texture *texture);
			ImageElement(float width, float height, const TextureHeader *header, const void *image);

			Texture *GetTexture(void) const
			{
				return (textureAttribute.GetTexture());
			}

			const float *GetImageTexcoords(void) const
			{
				return (imageTexcoord);
			}

			// For owners that turn or crop the image; a new texture sets them again.
			float *GetImageTexcoords(void)
			{
				return (imageTexcoord);
			}

			// Each replaces the texture, drops the shaders built for the old one and recomputes the
			// coordinates; without a texture the old coordinates stay.
			void SetTexture(const char *name);
			void SetTexture(Texture *texture);
			void SetTexture(const TextureHeader *header, const void *image);
	};

	// A frame of the given thickness just outside the rectangle, black at first; not pickable.
	class OutlineElement : public RenderableElement
	{
		private:

			float					outlineThickness;
			Point3D					outlinePosition[8];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;

		public:

			OutlineElement(float width, float height, float thickness);
			~OutlineElement() override;

			float GetOutlineThickness(void) const
			{
				return (outlineThickness);
			}

			void SetOutlineThickness(float thickness);

			// Black unless an owner draws its frame in a colour of its own.
			void SetOutlineColor(const ColorRGBA& color)
			{
				colorAttribute.SetAttributeColor(color);
			}

			void Build(void) override;
	};

	// A text button in three quads of the interface texture, 64 by 24, its title centred; it centres itself
	// on the text line. State bit kElementDefault tints it with "buttonColor".
	class PushButtonElement : public TextElement
	{
		private:

			Point3D					buttonPosition[12];
			Point2D					buttonTexcoord[12];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;
			Renderable				buttonRenderable;

		public:

			PushButtonElement(const char *text, Font *font);
			~PushButtonElement() override;

			const Renderable *GetButtonRenderable(void) const
			{
				return (&buttonRenderable);
			}

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};

	// The box of a check box or radio button beside its label: left of it, or right of a right-aligned one.
	class ToggleButtonElement : public TextElement
	{
		private:

			int32					toggleValue;
			Point3D					boxPosition[4];
			Point2D					boxTexcoord[4];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;
			Renderable				boxRenderable;

		protected:

			ToggleButtonElement(Type type, const char *text, Font *font);

			// The box's texture rectangle (s from, s to, t from) and whether it is tinted, for the value.
			virtual void GetBoxLook(float *s, float *t, bool *tinted) const = 0;

			// What a release inside does to the value.
			virtual void Toggle(void) = 0;

		public:

			~ToggleButtonElement() override;

			int32 GetValue(void) const
			{
				return (toggleValue);
			}

			void SetValue(int32 value);

			const Renderable *GetBoxRenderable(void) const
			{
				return (&boxRenderable);
			}

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};

	// Value 0 off, 1 on, -1 mixed; a click turns off to on, on to off and mixed to on.
	class CheckBoxElement : public ToggleButtonElement
	{
		protected:

			void GetBoxLook(float *s, float *t, bool *tinted) const override;
			void Toggle(void) override;

		public:

			CheckBoxElement(const char *text, Font *font);
	};

	// A click turns it on and its radio siblings (subelements of the same super element) off.
	class RadioButtonElement : public ToggleButtonElement
	{
		protected:

			void GetBoxLook(float *s, float *t, bool *tinted) const override;
			void Toggle(void) override;

		public:

			RadioButtonElement(const char *text, Font *font);
	};

	// A button that shows one rectangle of the interface texture; state bit kElementAlternate shows the
	// rectangle 0.1875 to its left.
	class InterfaceButtonElement : public RenderableElement
	{
		private:

			Point2D					texturePosition;
			Point2D					textureSize;
			ColorRGBA				buttonColor;
			ColorRGBA				hiliteColor;
			Point3D					buttonPosition[4];
			Point2D					buttonTexcoord[4];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;

		public:

			InterfaceButtonElement(float width, float height, const Point2D& position, const Point2D& size);
			~InterfaceButtonElement() override;

			const ColorRGBA& GetButtonColor(void) const
			{
				return (buttonColor);
			}

			const ColorRGBA& GetHiliteColor(void) const
			{
				return (hiliteColor);
			}

			const ColorRGBA& GetDrawnColor(void) const
			{
				return (colorAttribute.GetAttributeColor());
			}

			// The hilite colour becomes the button colour darkened.
			void SetButtonColor(const ColorRGBA& color);
			void SetHiliteColor(const ColorRGBA& color);

			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};

	// A clickable image that stays selected after a click, shown by a "hiliteColor" ring 2 pixels outside it.
	class ImageButtonElement : public ImageElement
	{
		private:

			uint32					pressState;
			Point3D					framePosition[8];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;
			Renderable				frameRenderable;

			void Initialize(void);

		public:

			ImageButtonElement(float width, float height, const char *name);
			ImageButtonElement(float width, float height, Texture *texture);
			~ImageButtonElement() override;

			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Render(List<Renderable> *renderList) override;
	};

	// An icon on a button background; it stays selected after a click until SetSelection(false).
	class IconButtonElement : public ImageElement
	{
		private:

			ColorRGBA				buttonColor;
			ColorRGBA				hiliteColor;
			uint32					pressState;
			Point3D					backgroundPosition[4];
			Point2D					backgroundTexcoord[4];
			BorrowedList<Attribute>	attributeList;
			DiffuseAttribute		colorAttribute;
			Renderable				backgroundRenderable;

		public:

			IconButtonElement(float width, float height, const char *name);
			~IconButtonElement() override;

			void SetButtonColor(const ColorRGBA& color);
			void SetHiliteColor(const ColorRGBA& color);
			void SetSelection(bool selected);

			bool CalculatePickBox(Box2D *box) const override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};

	// A colour swatch with a black border, and a wider ring while selected (state bit kElementSelected).
	class ColorBoxElement : public RenderableElement
	{
		private:

			ColorRGBA		boxColor;
			Point3D			boxPosition[20];
			ColorRGBA		boxVertexColor[20];

		public:

			ColorBoxElement(float width, float height, const ColorRGBA& color);

			const ColorRGBA& GetColor(void) const
			{
				return (boxColor);
			}

			void SetColor(const ColorRGBA& color);

			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};
}
