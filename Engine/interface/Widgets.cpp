/*
 * Implements the quads, images, outlines and clickable buttons of the interface. Constructors hand
 * member vertex arrays to a renderable once, and Build later rewrites those arrays in place from
 * the element's size, state and colours. Mouse events run through one of two press trackers:
 * TrackButtonPress for buttons that spring back, TrackSelectingPress for those that stay selected.
 * Both keep the pressed look in the kElementSelected state bit, which Build or Render reads to
 * choose the look. A release inside the active box triggers the element, after its own state has
 * been brought up to date.
 */
#include "interface/Widgets.h"
#include "interface/Font.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"
#include "graphics/Texture.h"

#include <cstring>

using namespace Kz;
using namespace Kz::InterfaceGeometry;

namespace
{
	// Also the grey of the default highlight colours below: white times 0.625 gives 0.625 in each
	// channel.
	constexpr float kDarkenFactor = 0.625F;

	// Swatch, 1-pixel border, then the 2-pixel ring between 2 and 4 pixels outside.
	const uint16 kColorBoxIndex[54] =
	{
		0, 1, 2, 0, 2, 3,
		8, 9, 4, 4, 9, 5, 9, 10, 5, 5, 10, 6, 10, 11, 6, 6, 11, 7, 11, 8, 7, 7, 8, 4,
		16, 17, 12, 12, 17, 13, 17, 18, 13, 13, 18, 14, 18, 19, 14, 14, 19, 15, 19, 16, 15, 15, 16, 12
	};

	bool Disabled(const Element *element)
	{
		return ((element->GetElementState() & kElementDisabled) != 0);
	}

	bool Pressed(const Element *element)
	{
		return ((element->GetElementState() & kElementSelected) != 0);
	}

	// A button's colour: darkened while pressed, half transparent while disabled.
	ColorRGBA GetButtonLook(const Element *element, const ColorRGBA& color)
	{
		// The two states combine: a button both pressed and disabled is dark and half transparent.
		float alpha = (Disabled(element)) ? 0.5F : 1.0F;
		return ((Pressed(element)) ? DarkenColor(color, alpha) : ColorRGBA(color.GetColorRGB(), alpha));
	}

	void SetPressed(Element *element, bool pressed)
	{
		uint32 state = element->GetElementState();
		element->SetElementState((pressed) ? state | kElementSelected : state & ~kElementSelected);
	}

	// The look of a selecting button (image, icon): it stays selected after a release inside.
	void TrackSelectingPress(Element *element, EventType eventType, const Point3D& position, const Box2D& activeBox, uint32 *pressState)
	{
		// The position is relative to the element, as the boxes passed in are. A move is taken to
		// belong to a press that began here, since no earlier button-down is checked for.
		bool inside = activeBox.Contains(position.x, position.y);
		switch (eventType)
		{
			// The state is saved before the press changes it. Moves overwrite the selected bit, so
			// this copy is the sole record of whether the element was selected before; the caller
			// must keep it between events.
			case kEventMouseLeftDown:
				*pressState = element->GetElementState();
				SetPressed(element, true);
				break;

			case kEventMouseMove:
				SetPressed(element, inside);
				break;

			case kEventMouseLeftUp:
				if (inside)
				{
					SetPressed(element, true);
					element->TriggerElement();
				}
				else
				{
					// Released outside, the press is cancelled: a button that was selected before
					// stays selected, one that was not goes back to unselected, and nothing is
					// triggered.
					SetPressed(element, (*pressState & kElementSelected) != 0);
				}

				break;

			default:
				break;
		}
	}
}

// The alpha of the source colour is ignored; the caller gives the one it wants.
ColorRGBA Kz::DarkenColor(const ColorRGBA& color, float alpha)
{
	return (ColorRGBA(color.red * kDarkenFactor, color.green * kDarkenFactor, color.blue * kDarkenFactor, alpha));
}

// Returns true for one event, a release inside the box, and leaves the triggering to the caller.
// The pressed look follows the pointer in and out while the button is held, and it is cleared
// before the return, so a trigger procedure finds the button already up.
bool Kz::TrackButtonPress(Element *element, EventType eventType, const Point3D& position, const Box2D& activeBox)
{
	bool inside = activeBox.Contains(position.x, position.y);
	switch (eventType)
	{
		case kEventMouseLeftDown:
			SetPressed(element, true);
			break;

		case kEventMouseMove:
			SetPressed(element, inside);
			break;

		case kEventMouseLeftUp:
			SetPressed(element, false);
			return (inside);

		default:
			break;
	}

	return (false);
}

QuadElement::QuadElement() : RenderableElement(kElementQuad, kRenderQuads)
{
	Construct(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
}

QuadElement::QuadElement(float width, float height) : RenderableElement(kElementQuad, kRenderQuads, width, height)
{
	Construct(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
}

QuadElement::QuadElement(float width, float height, const ColorRGBA& color) : RenderableElement(kElementQuad, kRenderQuads, width, height)
{
	Construct(color);
}

QuadElement::QuadElement(Type type, float width, float height) : RenderableElement(type, kRenderQuads, width, height)
{
	Construct(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
}

// Shared by all the constructors. It registers the position and colour arrays once; Build and the
// colour setters then write into the same memory, so the arrays must live as long as the
// renderable.
void QuadElement::Construct(const ColorRGBA& color)
{
	quadOffset.Set(0.0F, 0.0F, 0.0F);
	SetColors(quadColor, 4, color);

	Renderable *renderable = GetRenderable();
	renderable->SetVertexArray(kArrayPosition, quadPosition, 3);
	renderable->SetVertexArray(kArrayColor, quadColor, 4);
}

void QuadElement::SetQuadOffset(const Vector3D& offset)
{
	quadOffset = offset;
	// The offset enters the vertices in Build, so the quad has to be rebuilt, whereas the colour
	// setters below write the vertex colours directly.
	SetBuildFlag();
}

void QuadElement::SetQuadColor(const ColorRGBA& color)
{
	// This replaces the alpha too, so a SetQuadAlpha meant to last must come after it.
	SetColors(quadColor, 4, color);
}

void QuadElement::SetQuadAlpha(float alpha)
{
	for (ColorRGBA& color : quadColor)
	{
		color.alpha = alpha;
	}
}

void QuadElement::Build(void)
{
	float x = quadOffset.x;
	float y = quadOffset.y;
	SetBox(quadPosition, x, y, x + GetElementWidth(), y + GetElementHeight());
	GetRenderable()->SetVertexCount(4);
	RenderableElement::Build();
}

ImageElement::ImageElement() : QuadElement(kElementImage, 0.0F, 0.0F)
{
	Initialize();
}

ImageElement::ImageElement(float width, float height) : QuadElement(kElementImage, width, height)
{
	Initialize();
}

ImageElement::ImageElement(float width, float height, const char *name) : QuadElement(kElementImage, width, height), textureAttribute(name)
{
	Initialize();
}

ImageElement::ImageElement(float width, float height, Texture *texture) : QuadElement(kElementImage, width, height), textureAttribute(texture)
{
	Initialize();
}

ImageElement::ImageElement(float width, float height, const TextureHeader *header, const void *image) :
		QuadElement(kElementImage, width, height),
		textureAttribute(header, const_cast<void *>(image))
{
	Initialize();
}

ImageElement::ImageElement(Type type, float width, float height, const char *name) : QuadElement(type, width, height), textureAttribute(name)
{
	Initialize();
}

ImageElement::ImageElement(Type type, float width, float height, Texture *texture) : QuadElement(type, width, height), textureAttribute(texture)
{
	Initialize();
}

// The plain two-component coordinates are registered first because UpdateTexcoords returns early
// when there is no texture, and the renderable would otherwise have no texture coordinates.
void ImageElement::Initialize(void)
{
	static const float kDefaultTexcoord[8] = {0.0F, 0.0F, 0.0F, 1.0F, 1.0F, 1.0F, 1.0F, 0.0F};
	memcpy(imageTexcoord, kDefaultTexcoord, sizeof(kDefaultTexcoord));
	GetRenderable()->SetVertexArray(kArrayTexcoord0, imageTexcoord, 2);

	attributeList.Append(&textureAttribute);
	PrepareRenderable(GetRenderable(), this, &attributeList, false);
	UpdateTexcoords();
}

// Chooses texture coordinates to suit the texture's type and registers the array again, since the
// number of components per vertex changes with it. With no texture the earlier coordinates stay in
// force. The array must have room for 12 floats, four vertices of three.
void ImageElement::UpdateTexcoords(void)
{
	const Texture *texture = textureAttribute.GetTexture();
	if (!texture)
	{
		return;
	}

	static const float kVolumeTexcoord[12] = {0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 1.0F, 1.0F, 0.0F, 1.0F, 0.0F, 0.0F};
	static const float kCubeTexcoord[12] = {1.0F, 1.0F, 1.0F, 1.0F, 1.0F, -1.0F, 1.0F, -1.0F, -1.0F, 1.0F, -1.0F, 1.0F};
	static const float kPlainTexcoord[8] = {0.0F, 0.0F, 0.0F, 1.0F, 1.0F, 1.0F, 1.0F, 0.0F};

	int32 componentCount = 2;
	switch (texture->GetTextureType())
	{
		case '3D3D':
		// The third coordinate is 0 at all four corners, which selects the first layer of an array
		// texture.
		case 'AR2D':
			memcpy(imageTexcoord, kVolumeTexcoord, sizeof(kVolumeTexcoord));
			componentCount = 3;
			break;

		// These are direction vectors, not positions in an image. x is 1 at each corner while y
		// and z run between 1 and -1, so the quad shows the cube's positive x face.
		case 'CUBE':
			memcpy(imageTexcoord, kCubeTexcoord, sizeof(kCubeTexcoord));
			componentCount = 3;
			break;

		// Rectangle textures are addressed in texels rather than from 0 to 1: a 256 by 128 texture
		// has its far corner at (256, 128).
		case 'RECT':
		{
			float w = (float) texture->GetTextureWidth();
			float h = (float) texture->GetTextureHeight();
			const float texel[8] = {0.0F, 0.0F, 0.0F, h, w, h, w, 0.0F};
			memcpy(imageTexcoord, texel, sizeof(texel));
			break;
		}

		default:
			memcpy(imageTexcoord, kPlainTexcoord, sizeof(kPlainTexcoord));
			break;
	}

	GetRenderable()->SetVertexArray(kArrayTexcoord0, imageTexcoord, componentCount);
}

void ImageElement::SetTexture(const char *name)
{
	// The attribute must hold the new texture before UpdateTexcoords runs, because the type and
	// size are read back from it. The other two overloads keep the same order.
	textureAttribute.SetTexture(name);
	GetRenderable()->InvalidateShaderData();
	UpdateTexcoords();
}

void ImageElement::SetTexture(Texture *texture)
{
	textureAttribute.SetTexture(texture);
	GetRenderable()->InvalidateShaderData();
	UpdateTexcoords();
}

void ImageElement::SetTexture(const TextureHeader *header, const void *image)
{
	textureAttribute.SetTexture(header, const_cast<void *>(image));
	GetRenderable()->InvalidateShaderData();
	UpdateTexcoords();
}

OutlineElement::OutlineElement(float width, float height, float thickness) :
		RenderableElement(kElementOutline, kRenderIndexedTriangles, width, height),
		colorAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F))
{
	outlineThickness = thickness;
	attributeList.Append(&colorAttribute);

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, &attributeList, false);
	renderable->SetVertexArray(kArrayPosition, outlinePosition, 3);
	renderable->SetIndexArray(kFrameIndex);
	// The frame has four sides of two triangles each, between the inner and the outer box.
	SetTriangleCount(renderable, 8);
}

OutlineElement::~OutlineElement()
{
}

void OutlineElement::SetOutlineThickness(float thickness)
{
	outlineThickness = thickness;
	SetBuildFlag();
}

void OutlineElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	float t = outlineThickness;
	// The inner box is the element itself and the thickness grows outwards: 100 by 50 with a
	// thickness of 2 covers -2 to 102 across and -2 to 52 down.
	SetBox(&outlinePosition[0], 0.0F, 0.0F, w, h);
	SetBox(&outlinePosition[4], -t, -t, w + t, h + t);
	GetRenderable()->SetVertexCount(8);
	RenderableElement::Build();
}

PushButtonElement::PushButtonElement(const char *text, Font *font) :
		TextElement(kElementPushButton, text, font),
		colorAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)),
		buttonRenderable(kRenderQuads, 0)
{
	SetElementSize(64.0F, 24.0F);
	// The title colour is read here once, while the button colour is read again in each Build.
	SetTextColor(InterfaceMgr::GetColor(kInterfaceColorButtonTitle));
	SetTextAlignment(kTextAlignCenter);

	attributeList.Append(&colorAttribute);
	PrepareRenderable(&buttonRenderable, this, &attributeList, true);
	buttonRenderable.SetVertexArray(kArrayPosition, buttonPosition, 3);
	buttonRenderable.SetVertexArray(kArrayTexcoord0, buttonTexcoord, 2);
}

PushButtonElement::~PushButtonElement()
{
}

// The element's origin is that of its text, so the button is centred vertically on the glyph
// height. With glyphs 16 high and a height of 24 the box runs from -4 to 20; with no font it runs
// from -12 to 12.
bool PushButtonElement::CalculatePickBox(Box2D *box) const
{
	float h = GetElementHeight();
	float top = ((GetFont()) ? GetFont()->GetGlyphHeight() - h : -h) * 0.5F;
	box->Set(0.0F, top, GetElementWidth(), top + h);
	return (true);
}

Type PushButtonElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void PushButtonElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	Box2D box;
	CalculatePickBox(&box);
	if (TrackButtonPress(this, eventType, position, box))
	{
		TriggerElement();
	}
}

void PushButtonElement::Render(List<Renderable> *renderList)
{
	// The button goes on the list ahead of the text so that the text lies over it.
	renderList->Append(&buttonRenderable);
	TextElement::Render(renderList);
}

void PushButtonElement::Build(void)
{
	bool disabled = Disabled(this);
	// The alpha is set first so that the text built next uses it.
	SetTextAlpha((disabled) ? 0.625F : 1.0F);
	TextElement::Build();

	float w = GetElementWidth();
	float h = GetElementHeight();
	float glyphHeight = (GetFont()) ? GetFont()->GetGlyphHeight() : 0.0F;
	float top = (glyphHeight - h) * 0.5F;
	// The image reaches 2 pixels below the pick box and 1 pixel past it on either side.
	float bottom = top + h + 2.0F;
	float c = h * 0.5F;
	float d = w - h * 0.5F;
	// The button is drawn as two end caps and a middle. A cap is h / 2 + 1 pixels wide and shows
	// 0.0625 of the texture, so h + 2 pixels match 0.125, and the middle keeps that scale. At 64
	// by 24 it is 40 pixels wide and m is 40 / 26 * 0.125, about 0.192. The limit of 0.375 ends
	// the middle at 0.4375, where the right cap begins; wider buttons stretch the middle instead.
	float m = Fmin((w - h) / (h + 2.0F) * 0.125F, 0.375F);

	SetQuad(&buttonPosition[0], -1.0F, top, c, bottom);
	SetQuad(&buttonPosition[4], c, top, d, bottom);
	SetQuad(&buttonPosition[8], d, top, w + 1.0F, bottom);
	SetQuadTexcoords(&buttonTexcoord[0], 0.0F, 0.0625F, 0.3125F, 0.4375F);
	SetQuadTexcoords(&buttonTexcoord[4], 0.0625F, 0.0625F + m, 0.3125F, 0.4375F);
	SetQuadTexcoords(&buttonTexcoord[8], 0.4375F, 0.5F, 0.3125F, 0.4375F);
	buttonRenderable.SetVertexCount(12);

	// Just the default button takes the interface's button colour; the others use white.
	bool tinted = ((GetElementState() & kElementDefault) != 0);
	colorAttribute.SetAttributeColor(GetButtonLook(this, (tinted) ? InterfaceMgr::GetColor(kInterfaceColorButton) : ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
}

ToggleButtonElement::ToggleButtonElement(Type type, const char *text, Font *font) :
		TextElement(type, text, font),
		colorAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)),
		boxRenderable(kRenderQuads, 0)
{
	toggleValue = 0;
	attributeList.Append(&colorAttribute);
	PrepareRenderable(&boxRenderable, this, &attributeList, true);
	boxRenderable.SetVertexArray(kArrayPosition, boxPosition, 3);
	boxRenderable.SetVertexArray(kArrayTexcoord0, boxTexcoord, 2);
}

ToggleButtonElement::~ToggleButtonElement()
{
}

void ToggleButtonElement::SetValue(int32 value)
{
	toggleValue = value;
	// The value selects the part of the texture shown, which is looked up in Build. Setting it
	// from code does not trigger the element.
	SetBuildFlag();
}

// The box sits beside the text, outside the element's origin: to the right when the text is
// right-aligned, otherwise to the left. The pick box joins the two, so a click on the text toggles
// as well, and its width follows the formatted text, not the element's size.
bool ToggleButtonElement::CalculatePickBox(Box2D *box) const
{
	float width = GetFormattedTextWidth();
	if (GetTextAlignment() == kTextAlignRight)
	{
		box->Set(-width, 0.0F, 18.0F, 13.0F);
	}
	else
	{
		box->Set(-18.0F, 0.0F, width, 13.0F);
	}

	return (true);
}

Type ToggleButtonElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void ToggleButtonElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	Box2D box;
	CalculatePickBox(&box);
	if (TrackButtonPress(this, eventType, position, box))
	{
		// The value changes before the trigger, so the owner reads the new one.
		Toggle();
		SetBuildFlag();
		TriggerElement();
	}
}

void ToggleButtonElement::Render(List<Renderable> *renderList)
{
	renderList->Append(&boxRenderable);
	TextElement::Render(renderList);
}

void ToggleButtonElement::Build(void)
{
	bool disabled = Disabled(this);
	SetTextAlpha((disabled) ? 0.625F : 1.0F);
	TextElement::Build();

	float x = (GetTextAlignment() == kTextAlignRight) ? 6.0F : -19.0F;
	// Centres the 16-pixel box on half the baseline, but no higher than -1: a baseline of 20 gives
	// 2, while 12 would give -2 and is held at -1.
	float y = (GetFont()) ? Fmax(GetFont()->GetBaseline() * 0.5F - 8.0F, -1.0F) : -1.0F;
	SetQuad(boxPosition, x, y, x + 16.0F, y + 16.0F);

	float s[2];
	float t[2];
	bool tinted;
	// The subclass supplies the texture range and says whether its present value calls for the
	// button colour.
	GetBoxLook(s, t, &tinted);
	SetQuadTexcoords(boxTexcoord, s[0], s[1], t[0], t[1]);
	boxRenderable.SetVertexCount(4);

	colorAttribute.SetAttributeColor(GetButtonLook(this, (tinted) ? InterfaceMgr::GetColor(kInterfaceColorButton) : ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
}

CheckBoxElement::CheckBoxElement(const char *text, Font *font) : ToggleButtonElement(kElementCheckBox, text, font)
{
}

void CheckBoxElement::GetBoxLook(float *s, float *t, bool *tinted) const
{
	int32 value = GetValue();
	// There are three looks: 0 is off, -1 has a mark of its own, and any other value shows as on.
	float left = (value == 0) ? 0.0F : ((value == -1) ? 0.5625F : 0.1875F);
	s[0] = left;
	s[1] = left + 0.125F;
	t[0] = 0.6875F;
	t[1] = 0.8125F;
	*tinted = (value != 0);
}

void CheckBoxElement::Toggle(void)
{
	int32 value = GetValue();
	// 0 becomes 1 and 1 becomes 0. A value of -1 counts as 0 here and so becomes 1; a click never
	// brings back the -1 look from these values.
	SetValue(1 - ((value > 0) ? value : 0));
}

RadioButtonElement::RadioButtonElement(const char *text, Font *font) : ToggleButtonElement(kElementRadioButton, text, font)
{
	SetElementState(GetElementState() | kElementRadioGroup);
}

void RadioButtonElement::GetBoxLook(float *s, float *t, bool *tinted) const
{
	bool on = (GetValue() != 0);
	s[0] = (on) ? 0.75F : 0.0F;
	s[1] = s[0] + 0.125F;
	t[0] = 0.875F;
	t[1] = 1.0F;
	*tinted = on;
}

// Turns this button on and the other radio buttons under the same super node off. Clicking a
// button that is already on leaves it on. The others are changed through SetValue, so they are not
// triggered; calling SetValue from code does not clear them either.
void RadioButtonElement::Toggle(void)
{
	SetValue(1);

	Element *super = GetSuperNode();
	if (!super)
	{
		return;
	}

	for (Element *element = super->GetFirstSubnode(); element; element = element->Next())
	{
		// The type test is what permits the cast below. Siblings without the group flag keep their
		// value.
		if ((element != this) && (element->GetElementType() == kElementRadioButton) && (element->GetElementState() & kElementRadioGroup))
		{
			static_cast<RadioButtonElement *>(element)->SetValue(0);
		}
	}
}

InterfaceButtonElement::InterfaceButtonElement(float width, float height, const Point2D& position, const Point2D& size) :
		RenderableElement(kElementInterfaceButton, kRenderQuads, width, height),
		texturePosition(position),
		textureSize(size),
		buttonColor(1.0F, 1.0F, 1.0F, 1.0F),
		hiliteColor(0.625F, 0.625F, 0.625F, 1.0F),
		colorAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F))
{
	attributeList.Append(&colorAttribute);

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, &attributeList, true);
	renderable->SetVertexArray(kArrayPosition, buttonPosition, 3);
	renderable->SetVertexArray(kArrayTexcoord0, buttonTexcoord, 2);
}

InterfaceButtonElement::~InterfaceButtonElement()
{
}

void InterfaceButtonElement::SetButtonColor(const ColorRGBA& color)
{
	buttonColor = color;
	// The highlight is derived again with each new button colour, so a highlight of one's own must
	// be set after this call. IconButtonElement follows the same rule.
	hiliteColor = DarkenColor(color, 1.0F);
	SetBuildFlag();
}

void InterfaceButtonElement::SetHiliteColor(const ColorRGBA& color)
{
	hiliteColor = color;
	SetBuildFlag();
}

Type InterfaceButtonElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void InterfaceButtonElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (TrackButtonPress(this, eventType, position, Box2D(0.0F, 0.0F, GetElementWidth(), GetElementHeight())))
	{
		TriggerElement();
	}
}

void InterfaceButtonElement::Build(void)
{
	// The alternate look lies 0.1875 to the left in the texture: a position of 0.5 is read from
	// 0.3125.
	float s = texturePosition.x - ((GetElementState() & kElementAlternate) ? 0.1875F : 0.0F);
	float t = texturePosition.y;
	SetQuad(buttonPosition, 0.0F, 0.0F, GetElementWidth(), GetElementHeight());
	SetQuadTexcoords(buttonTexcoord, s, s + textureSize.x, t, t + textureSize.y);
	GetRenderable()->SetVertexCount(4);

	const ColorRGBA& color = (Pressed(this)) ? hiliteColor : buttonColor;
	// The alpha of the stored colours is dropped; it depends solely on whether the button is
	// disabled.
	colorAttribute.SetAttributeColor(ColorRGBA(color.GetColorRGB(), (Disabled(this)) ? 0.5F : 1.0F));
	RenderableElement::Build();
}

// The frame takes the interface's highlight colour at construction and does not read it again.
ImageButtonElement::ImageButtonElement(float width, float height, const char *name) :
		ImageElement(kElementImageButton, width, height, name),
		colorAttribute(InterfaceMgr::GetColor(kInterfaceColorHilite)),
		frameRenderable(kRenderIndexedTriangles, 0)
{
	Initialize();
}

ImageButtonElement::ImageButtonElement(float width, float height, Texture *texture) :
		ImageElement(kElementImageButton, width, height, texture),
		colorAttribute(InterfaceMgr::GetColor(kInterfaceColorHilite)),
		frameRenderable(kRenderIndexedTriangles, 0)
{
	Initialize();
}

ImageButtonElement::~ImageButtonElement()
{
}

void ImageButtonElement::Initialize(void)
{
	pressState = 0;
	attributeList.Append(&colorAttribute);
	PrepareRenderable(&frameRenderable, this, &attributeList, false);

	// Made once from the size at construction.
	float w = GetElementWidth();
	float h = GetElementHeight();
	// The frame is 2 pixels thick and leaves a gap of 2 pixels around the image.
	SetBox(&framePosition[0], -2.0F, -2.0F, w + 2.0F, h + 2.0F);
	SetBox(&framePosition[4], -4.0F, -4.0F, w + 4.0F, h + 4.0F);
	frameRenderable.SetVertexArray(kArrayPosition, framePosition, 3);
	frameRenderable.SetIndexArray(kFrameIndex);
	frameRenderable.SetVertexCount(8);
	SetTriangleCount(&frameRenderable, 8);
}

Type ImageButtonElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void ImageButtonElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	TrackSelectingPress(this, eventType, position, Box2D(0.0F, 0.0F, GetElementWidth(), GetElementHeight()), &pressState);
}

void ImageButtonElement::Render(List<Renderable> *renderList)
{
	// The state bit stands for both a press in progress and a lasting selection, so the frame
	// shows for either.
	if (Pressed(this))
	{
		renderList->Append(&frameRenderable);
	}

	ImageElement::Render(renderList);
}

IconButtonElement::IconButtonElement(float width, float height, const char *name) :
		ImageElement(kElementIconButton, width, height, name),
		buttonColor(1.0F, 1.0F, 1.0F, 1.0F),
		hiliteColor(0.625F, 0.625F, 0.625F, 1.0F),
		colorAttribute(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)),
		backgroundRenderable(kRenderQuads, 0)
{
	pressState = 0;
	attributeList.Append(&colorAttribute);
	PrepareRenderable(&backgroundRenderable, this, &attributeList, true);
	backgroundRenderable.SetVertexArray(kArrayPosition, backgroundPosition, 3);
	backgroundRenderable.SetVertexArray(kArrayTexcoord0, backgroundTexcoord, 2);
}

IconButtonElement::~IconButtonElement()
{
}

void IconButtonElement::SetButtonColor(const ColorRGBA& color)
{
	buttonColor = color;
	hiliteColor = DarkenColor(color, 1.0F);
	SetBuildFlag();
}

void IconButtonElement::SetHiliteColor(const ColorRGBA& color)
{
	hiliteColor = color;
	SetBuildFlag();
}

void IconButtonElement::SetSelection(bool selected)
{
	// Changes the look without triggering the element.
	SetPressed(this, selected);
}

bool IconButtonElement::CalculatePickBox(Box2D *box) const
{
	box->Set(-3.0F, -3.0F, GetElementWidth() + 3.0F, GetElementHeight() + 3.0F);
	return (true);
}

Type IconButtonElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void IconButtonElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	Box2D box;
	// Tracking uses the pick box itself, so a press that starts on the 3-pixel margin also counts
	// when released there.
	CalculatePickBox(&box);
	TrackSelectingPress(this, eventType, position, box, &pressState);
}

void IconButtonElement::Render(List<Renderable> *renderList)
{
	renderList->Append(&backgroundRenderable);
	ImageElement::Render(renderList);
}

void IconButtonElement::Build(void)
{
	float alpha = (Disabled(this)) ? 0.5F : 1.0F;
	// Each Build sets the image's alpha again, so an alpha given through SetQuadAlpha lasts until
	// the next one.
	SetQuadAlpha(alpha);
	ImageElement::Build();

	float w = GetElementWidth();
	float h = GetElementHeight();
	// The background is larger than the pick box: 5 pixels out at the sides, 3 above and 7 below.
	SetQuad(backgroundPosition, -5.0F, -3.0F, w + 5.0F, h + 7.0F);
	SetQuadTexcoords(backgroundTexcoord, 0.0F, 0.125F, 0.6875F, 0.8125F);
	backgroundRenderable.SetVertexCount(4);

	const ColorRGBA& color = (Pressed(this)) ? hiliteColor : buttonColor;
	colorAttribute.SetAttributeColor(ColorRGBA(color.GetColorRGB(), alpha));
}

ColorBoxElement::ColorBoxElement(float width, float height, const ColorRGBA& color) : RenderableElement(kElementColorBox, kRenderIndexedTriangles, width, height)
{
	// The first four vertices belong to the swatch and are left to SetColor; the other 16, for the
	// border and the ring, stay black.
	SetColors(&boxVertexColor[4], 16, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	SetColor(color);

	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, nullptr, false);
	renderable->SetVertexArray(kArrayPosition, boxPosition, 3);
	renderable->SetVertexArray(kArrayColor, boxVertexColor, 4);
	renderable->SetIndexArray(kColorBoxIndex);
}

void ColorBoxElement::SetColor(const ColorRGBA& color)
{
	boxColor = color;
	// The swatch is drawn opaque, while boxColor keeps the alpha it was given.
	SetColors(boxVertexColor, 4, ColorRGBA(color.GetColorRGB(), 1.0F));
}

Type ColorBoxElement::TestPickPoint(const Point3D&) const
{
	return (kPartButton);
}

void ColorBoxElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (TrackButtonPress(this, eventType, position, Box2D(0.0F, 0.0F, GetElementWidth(), GetElementHeight())))
	{
		TriggerElement();
	}
}

void ColorBoxElement::Build(void)
{
	float w = GetElementWidth();
	float h = GetElementHeight();
	SetBox(&boxPosition[0], 0.0F, 0.0F, w, h);
	// The border's inner edge repeats the swatch's corners, because the same points need black
	// here and the chosen colour there.
	SetBox(&boxPosition[4], 0.0F, 0.0F, w, h);
	SetBox(&boxPosition[8], -1.0F, -1.0F, w + 1.0F, h + 1.0F);
	SetBox(&boxPosition[12], -2.0F, -2.0F, w + 2.0F, h + 2.0F);
	SetBox(&boxPosition[16], -4.0F, -4.0F, w + 4.0F, h + 4.0F);

	Renderable *renderable = GetRenderable();
	renderable->SetVertexCount(20);
	// The index array lists 2 triangles for the swatch, 8 for the border and 8 for the ring, in
	// that order. Stopping at 10 leaves out the ring, which thus appears while the box is pressed.
	SetTriangleCount(renderable, (Pressed(this)) ? 18 : 10);
	RenderableElement::Build();
}
