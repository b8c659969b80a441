/*
 * Implements the items a panel displays: images, text, editable text and camera views. Each
 * derived item owns one interface element, and UpdateAppearance, UpdateStructure and
 * UpdateVisibility copy the item's stored fields to it. The base Preprocess runs these updates,
 * after which the derived class appends its element to the given root. Stored data is a base chunk
 * list followed by the derived class's own list, each with its terminator, and settings are
 * layered the same way. SetText and SetTextureName change only the field, so UpdateAppearance has
 * to follow.
 */
#include "effects/PanelItems.h"
#include "core/StringTable.h"
#include "effects/PanelController.h"
#include "effects/PanelEffect.h"
#include "controllers/ScriptObject.h"
#include "core/ResourceTypes.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Texture.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "world/Camera.h"
#include "world/Portal.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	// Without a graphics manager to ask, the size that every driver of this engine can make.
	constexpr int32 kMaxCameraTextureSize = 2048;

	// A size in whole pixels, truncated, from 1 up to the limit; a size that is no number gives 1.
	int32 RenderPixels(float size, int32 limit)
	{
		// The negated test also catches NaN, because NaN >= 1 is false; written as size < 1 it
		// would let NaN through and return the limit. With a limit of 2048, 0.5 gives 1, 300.7
		// gives 300 and 5000 gives 2048.
		if (!(size >= 1.0F))
		{
			return (1);
		}

		return ((size < (float) limit) ? (int32) size : limit);
	}

	void CopyCut(char *text, const char *source, int32 maxLength)
	{
		// A null source gives an empty string. The buffer needs maxLength + 1 bytes.
		Text::CopyText((source) ? source : "", text, maxLength);
	}

	// The quad's four texture coordinate pairs, vertices 0 to 3, and a rebuild of the element.
	void SetQuadTexcoords(ImageElement *element, const float (&texcoord)[8])
	{
		// The coordinates are copied into the element's own storage first, because the vertex
		// array is set from there. The callers pass local arrays that are gone after the call.
		memcpy(element->GetImageTexcoords(), texcoord, sizeof(texcoord));
		element->GetRenderable()->SetVertexArray(kArrayTexcoord0, element->GetImageTexcoords(), 2);
		element->SetBuildFlag();
	}

	// The font of that name, when it loads; the element keeps its own reference.
	void ApplyFont(TextElement *element, const char *fontName)
	{
		// With an empty name, or a font that does not load, the element keeps the font it has.
		if (fontName[0] != 0)
		{
			Font *font = Font::Get(fontName);
			if (font)
			{
				element->SetFont(font);
				font->Release();
			}
		}
	}

	// The chunks the text kinds share: the text and font always, then scale and leading when not plain.
	void PackTextAndFont(Packer& data, const char *text, const char *font)
	{
		data << ChunkHeader{'STRG', Packer::GetStringSize(text)};
		data.WriteString(text);
		data << ChunkHeader{'FONT', Packer::GetStringSize(font)};
		data.WriteString(font);
	}

	void PackScaleAndLeading(Packer& data, float scale, float leading)
	{
		// Plain values are left out of the data. Loading then relies on the constructors, which
		// start scale at 1 and leading at 0, so those defaults must stay in step with these tests.
		if (scale != 1.0F)
		{
			data << ChunkHeader{'SCAL', 4} << scale;
		}

		if (leading != 0.0F)
		{
			data << ChunkHeader{'LEAD', 4} << leading;
		}
	}

	// True when the chunk was one of the shared ones and was read.
	bool UnpackTextChunk(const ChunkHeader *chunk, Unpacker& data, char *text, char *font, float *scale, float *leading)
	{
		// Text and font names are cut to the item's buffers, whose sizes differ, so each case
		// passes its own limit.
		switch (chunk->chunkType)
		{
			case 'STRG':
				ReadCutString(data, text, kMaxPanelItemTextLength);
				return (true);

			case 'FONT':
				ReadCutString(data, font, kMaxPanelItemNameLength);
				return (true);

			case 'SCAL':
				data >> *scale;
				return (true);

			case 'LEAD':
				data >> *leading;
				return (true);
		}

		return (false);
	}

	void ShowOrHide(Element *element, uint32 itemFlags)
	{
		// The hidden flag is the sole input; the disabled flag does not affect visibility here.
		if (itemFlags & kPanelItemHidden)
		{
			element->Hide();
		}
		else
		{
			element->Show();
		}
	}
}

void Kz::ReadCutString(Unpacker& data, char *text, int32 maxLength)
{
	// The whole string is read before it is cut, so the stream moves past all of it even when the
	// buffer holds less.
	String<0> whole;
	data.ReadString(whole);
	// After a failed read the text keeps its former content.
	if (data.GetResult() == kEngineOkay)
	{
		Text::CopyText(whole, text, maxLength);
	}
}

PanelItem::PanelItem(uint32 type, float width, float height) :
		itemType(type),
		itemKey(0),
		itemFlags(0),
		itemWidth(width),
		itemHeight(height),
		itemColor(1.0F, 1.0F, 1.0F, 1.0F),
		panelController(nullptr),
		editOverride(0),
		scriptObject(nullptr)
{
	itemTransform.SetIdentity();
}

// Copies what describes the item, but not its place: the copy starts outside lists, without a
// controller and without an edit override. The script object and the mutators are replicated, so
// the two items do not share them.
PanelItem::PanelItem(const PanelItem& item) :
		ListElement<PanelItem>(),
		Packable(),
		Configurable(),
		itemType(item.itemType),
		itemKey(item.itemKey),
		itemFlags(item.itemFlags),
		itemWidth(item.itemWidth),
		itemHeight(item.itemHeight),
		itemColor(item.itemColor),
		itemTransform(item.itemTransform),
		panelController(nullptr),
		editOverride(0),
		scriptObject(nullptr)
{
	if (item.scriptObject)
	{
		ScriptObject *copy = static_cast<ScriptObject *>(item.scriptObject->Replicate());
		SetScriptObject(copy);
		// SetScriptObject took a reference of its own, so the one from Replicate is given up here.
		// Otherwise the copy would outlive its item.
		copy->Release();
	}

	for (const Mutator *mutator = item.mutatorList.First(); mutator; mutator = mutator->Next())
	{
		// Replicated one by one in list order, which keeps the order in which Move runs them.
		AddMutator(mutator->Replicate());
	}
}

PanelItem::~PanelItem()
{
	if (scriptObject)
	{
		// Balances the reference taken in SetScriptObject.
		scriptObject->Release();
	}
}

void PanelItem::SetScriptObject(ScriptObject *object)
{
	// Setting the same object again changes nothing, including its reference count.
	if (object != scriptObject)
	{
		if (object)
		{
			// The new object is referenced before the old one is released, so releasing the old
			// one cannot destroy the new one if the two depend on each other.
			object->AddReference();
		}

		if (scriptObject)
		{
			scriptObject->Release();
		}

		scriptObject = object;
	}
}

void PanelItem::AddMutator(Mutator *mutator)
{
	if (mutator)
	{
		mutatorList.Append(mutator);
		// The back pointer lets the mutator reach the item it changes, so mutators should join
		// through this method and not by a direct append.
		mutator->panelItem = this;
	}
}

void PanelItem::Detach(void)
{
	// An item that is in no list is left alone, so a second call does no harm.
	if (GetOwningList())
	{
		GetOwningList()->Remove(this);
	}
}

void PanelItem::ExecuteScript(Node *initiator)
{
	// The controller runs the script, so an item that has not joined one does nothing.
	if ((scriptObject) && (panelController))
	{
		panelController->ExecuteScript(scriptObject, nullptr, initiator);
	}
}

// The updates are virtual, so they fill the derived item's element although this is the base
// method. They come before the mutators' Preprocess, which thus finds the element already set up.
void PanelItem::Preprocess(Element *)
{
	UpdateAppearance();
	UpdateStructure();
	UpdateVisibility();

	for (Mutator *mutator = mutatorList.First(); mutator; mutator = mutator->Next())
	{
		mutator->Preprocess();
	}
}

// The base item has no element, so this and the next two updates are empty hooks for the derived
// kinds.
void PanelItem::UpdateAppearance(void)
{
}

void PanelItem::UpdateStructure(void)
{
}

void PanelItem::UpdateVisibility(void)
{
}

void PanelItem::Move(void)
{
	Mutator *mutator = mutatorList.First();
	while (mutator)
	{
		// A mutator may remove itself.
		Mutator *next = mutator->Next();
		// Disabled and finished mutators stay in the list but are not moved.
		if (!(mutator->GetMutatorFlags() & (kMutatorDisabled | kMutatorFinished)))
		{
			mutator->Move();
		}

		mutator = next;
	}
}

void PanelItem::HandleInteractionEvent(InteractionEventType type, const Point3D&, Node *initiator)
{
	// Only activation runs the script; other events are ignored at this level.
	if (type == kInteractionEventActivate)
	{
		ExecuteScript(initiator);
	}
}

void PanelItem::PackType(Packer& data) const
{
	data << itemType;
}

void PanelItem::Pack(Packer& data, uint32 packFlags) const
{
	// A zero key is omitted, as the constructor already starts with zero.
	if (itemKey != 0)
	{
		data << ChunkHeader{'PKEY', 4} << itemKey;
	}

	data << ChunkHeader{'FLAG', 4} << itemFlags;
	data << ChunkHeader{'SIZE', 8} << itemWidth << itemHeight;
	data << ChunkHeader{'COLR', 16} << itemColor;
	// 64 bytes: a transform of sixteen four-byte floats.
	data << ChunkHeader{'XFRM', 64} << itemTransform;

	if (scriptObject)
	{
		// The script object is stored as an index and not in place; Unpack turns the index back
		// into a pointer through an object link.
		data << ChunkHeader{'SCPT', 4} << scriptObject->GetObjectIndex();
	}

	for (const Mutator *mutator = mutatorList.First(); mutator; mutator = mutator->Next())
	{
		// The chunk size covers the type code and the body, so both have to be written right after
		// the header.
		data << ChunkHeader{'MUTR', mutator->GetPackTypeSize() + mutator->GetPackSize(packFlags)};
		mutator->PackType(data);
		mutator->Pack(data, packFlags);
	}

	data << TerminatorChunk;
}

void PanelItem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &PanelItem::UnpackChunk, data, unpackFlags);
}

// Receives the object behind a stored index, with the item as cookie. The type is checked before
// the cast, and a null object or one of another type leaves the item without this script.
void PanelItem::LinkScriptObject(Object *object, void *cookie)
{
	if ((object) && (object->GetObjectType() == kObjectScript))
	{
		static_cast<PanelItem *>(cookie)->SetScriptObject(static_cast<ScriptObject *>(object));
	}
}

bool PanelItem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'PKEY':
			data >> itemKey;
			return (true);

		case 'FLAG':
			data >> itemFlags;
			return (true);

		case 'SIZE':
		{
			// Sizes become pixel counts and texture sizes; a size that is no number, or below 0, is damage.
			float width = 0.0F;
			float height = 0.0F;
			data >> width >> height;
			if ((!std::isfinite(width)) || (!std::isfinite(height)) || (width < 0.0F) || (height < 0.0F))
			{
				// The members keep their earlier sizes. True is returned because the chunk was
				// recognised; the invalidated stream carries the error.
				data.Invalidate();
				return (true);
			}

			itemWidth = width;
			itemHeight = height;
			return (true);
		}

		case 'COLR':
			data >> itemColor;
			return (true);

		case 'XFRM':
			data >> itemTransform;
			return (true);

		case 'SCPT':
		{
			int32 index = -1;
			data >> index;
			// The object may not exist yet at this point, so the link is only requested here and
			// LinkScriptObject completes it.
			data.AddObjectLink(index, &LinkScriptObject, this);
			return (true);
		}

		case 'MUTR':
		{
			// The registry picks the mutator class from the type code at the start of the chunk.
			// An unknown code gives null, and false reports the chunk as not read.
			Mutator *mutator = Registrable<Mutator, MutatorRegistration>::Construct(data, unpackFlags);
			if (!mutator)
			{
				return (false);
			}

			// Steps past the four-byte type code, so that Unpack starts at the mutator's own data.
			data.Skip(4);
			mutator->Unpack(data, unpackFlags);
			AddMutator(mutator);
			return (true);
		}
	}

	return (false);
}

// Makes an item from a bare type code by wrapping the code in a four-byte stream and using the
// same registry as loading does. The byte order is native because the value never left memory.
PanelItem *PanelItem::New(uint32 type)
{
	uint32 buffer = type;
	Unpacker data(&buffer, 4, kPackNativeOrder, 0);
	return (Registrable<PanelItem, PanelItemRegistration>::Construct(data, 0));
}

void PanelItem::RegisterStandardPanelItems(void)
{
	// The registrations are static, so they are made on the first call and last until the program
	// ends. Later calls merely set the display names again.
	static PanelItemReg<ImagePanelItem> imageRegistration(kPanelItemImage, nullptr, "WorldEditor/icon/ImageItem");
	static PanelItemReg<TextPanelItem> textRegistration(kPanelItemText, nullptr, "WorldEditor/icon/TextItem");
	static PanelItemReg<EditableTextPanelItem> editRegistration(kPanelItemEditText, nullptr, "WorldEditor/icon/EditableTextItem");
	static PanelItemReg<CameraPanelItem> cameraRegistration(kPanelItemCamera, nullptr, "WorldEditor/icon/CameraItem");

	imageRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('PITM', 'IMAG')));
	textRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('PITM', 'TEXT')));
	editRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('PITM', 'ETXT')));
	cameraRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('PITM', 'CAMR')));
}

// Image item

ImagePanelItem::ImagePanelItem() : PanelItem(kPanelItemImage), textureOffset(0.0F, 0.0F), textureScale(1.0F, 1.0F)
{
	textureName[0] = 0;
}

ImagePanelItem::ImagePanelItem(float width, float height, const char *name) : PanelItem(kPanelItemImage, width, height), textureOffset(0.0F, 0.0F), textureScale(1.0F, 1.0F)
{
	// The name is only stored here; the element gets its texture in UpdateAppearance.
	CopyCut(textureName, name, kMaxPanelItemNameLength);
}

ImagePanelItem::ImagePanelItem(const ImagePanelItem& item) : PanelItem(item), textureOffset(item.textureOffset), textureScale(item.textureScale)
{
	// The image element is not copied. The new item starts with a fresh one, which Preprocess
	// fills from these fields.
	CopyCut(textureName, item.textureName, kMaxPanelItemNameLength);
}

void ImagePanelItem::SetTextureName(const char *name)
{
	CopyCut(textureName, name, kMaxPanelItemNameLength);
}

void ImagePanelItem::SetTexcoords(const float (&texcoord)[8])
{
	SetQuadTexcoords(&imageElement, texcoord);
}

void ImagePanelItem::Detach(void)
{
	// The item is in two structures, the element tree and the panel's item list, and has to leave
	// both.
	imageElement.Detach();
	PanelItem::Detach();
}

PanelItem *ImagePanelItem::Replicate(void) const
{
	return (new ImagePanelItem(*this));
}

void ImagePanelItem::Preprocess(Element *root)
{
	// The base call sets up the element's colour, texture, size and visibility before the element
	// joins the tree.
	PanelItem::Preprocess(root);
	imageElement.GetRenderable()->SetRenderableFlags(0x20);
	root->AppendSubnode(&imageElement);
}

Element *ImagePanelItem::GetItemElement(void)
{
	return (&imageElement);
}

void ImagePanelItem::UpdateAppearance(void)
{
	imageElement.SetQuadColor(GetItemColor());
	// An empty name leaves the texture that the element already has.
	if (textureName[0] != 0)
	{
		imageElement.SetTexture(textureName);
	}

	float ox = textureOffset.x;
	float oy = textureOffset.y;
	// The offset counts from the top of the image, while v grows upwards, hence 1 - oy. With
	// offset (0.25, 0.5) and scale (0.5, 0.25) the corners are (0.25, 0.5), (0.25, 0.25), (0.75,
	// 0.25) and (0.75, 0.5). The defaults cover the whole image, from (0, 1) to (1, 0).
	const float texcoord[8] = {ox, 1.0F - oy, ox, 1.0F - oy - textureScale.y, ox + textureScale.x, 1.0F - oy - textureScale.y, ox + textureScale.x, 1.0F - oy};
	SetTexcoords(texcoord);
}

void ImagePanelItem::UpdateStructure(void)
{
	imageElement.SetElementTransform(GetItemTransform());
	imageElement.SetElementSize(GetItemWidth(), GetItemHeight());
	// A new transform or size takes effect on the element once it is invalidated.
	imageElement.Invalidate();
}

void ImagePanelItem::UpdateVisibility(void)
{
	// While an edit override is set, the element's visibility is left as it is, whatever the
	// hidden flag says.
	if (GetEditOverride() == 0)
	{
		ShowOrHide(&imageElement, GetItemFlags());
	}
}

void ImagePanelItem::Pack(Packer& data, uint32 packFlags) const
{
	PanelItem::Pack(data, packFlags);

	// Offset and scale are written only when they differ from the constructor's values, which
	// loading falls back on.
	if ((textureOffset.x != 0.0F) || (textureOffset.y != 0.0F))
	{
		data << ChunkHeader{'OFST', 8} << textureOffset.x << textureOffset.y;
	}

	if ((textureScale.x != 1.0F) || (textureScale.y != 1.0F))
	{
		data << ChunkHeader{'SCAL', 8} << textureScale.x << textureScale.y;
	}

	data << ChunkHeader{'TXTR', Packer::GetStringSize(textureName)};
	data.WriteString(textureName);
	data << TerminatorChunk;
}

void ImagePanelItem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItem::Unpack(data, unpackFlags);
	// The base has consumed its own list up to the terminator. This second list is separate, so a
	// tag used in one may be used again in the other.
	UnpackChunkList(this, &ImagePanelItem::UnpackChunk, data, unpackFlags);
}

bool ImagePanelItem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'OFST':
			data >> textureOffset.x >> textureOffset.y;
			return (true);

		case 'SCAL':
			data >> textureScale.x >> textureScale.y;
			return (true);

		case 'TXTR':
			ReadCutString(data, textureName, kMaxPanelItemNameLength);
			return (true);
	}

	return (false);
}

// Text item

TextPanelItem::TextPanelItem() : PanelItem(kPanelItemText), textFlags(2), textScale(1.0F), textLeading(0.0F), textAlignment(kTextAlignLeft), textElement("", nullptr)
{
	// The element was built with an empty text and no font; both arrive through UpdateAppearance.
	itemText[0] = 0;
	fontName[0] = 0;
}

TextPanelItem::TextPanelItem(float width, float height, const char *text, const char *font) : PanelItem(kPanelItemText, width, height), textFlags(2), textScale(1.0F), textLeading(0.0F), textAlignment(kTextAlignLeft), textElement("", nullptr)
{
	CopyCut(itemText, text, kMaxPanelItemTextLength);
	CopyCut(fontName, font, kMaxPanelItemNameLength);
}

TextPanelItem::TextPanelItem(const TextPanelItem& item) : PanelItem(item), textFlags(item.textFlags), textScale(item.textScale), textLeading(item.textLeading), textAlignment(item.textAlignment), textElement("", nullptr)
{
	// As with images, the fields are copied and the element is not, so the copy needs its own
	// Preprocess before it can be shown.
	CopyCut(itemText, item.itemText, kMaxPanelItemTextLength);
	CopyCut(fontName, item.fontName, kMaxPanelItemNameLength);
}

void TextPanelItem::SetText(const char *text)
{
	CopyCut(itemText, text, kMaxPanelItemTextLength);
}

void TextPanelItem::Detach(void)
{
	// Takes the element off the tree as well as the item off its list.
	textElement.Detach();
	PanelItem::Detach();
}

PanelItem *TextPanelItem::Replicate(void) const
{
	return (new TextPanelItem(*this));
}

void TextPanelItem::Preprocess(Element *root)
{
	PanelItem::Preprocess(root);
	textElement.SetTextFormatExclusionMask(0);
	textElement.GetRenderable()->SetRenderableFlags(0x20);
	root->AppendSubnode(&textElement);
}

Element *TextPanelItem::GetItemElement(void)
{
	return (&textElement);
}

void TextPanelItem::UpdateAppearance(void)
{
	// The item's text is the master copy; the element holds whatever it was given at the last
	// update.
	textElement.SetText(itemText);
	ApplyFont(&textElement, fontName);

	textElement.SetTextColor(GetItemColor());
	textElement.SetTextFlags(textFlags);
	textElement.SetTextScale(textScale);
	textElement.SetTextLeading(textLeading);
	textElement.SetTextAlignment((TextAlignment) textAlignment);
}

void TextPanelItem::UpdateStructure(void)
{
	textElement.SetElementTransform(GetItemTransform());
	// Only the width is taken from the item; the height passed on is 0.
	textElement.SetElementSize(GetItemWidth(), 0.0F);
	textElement.Invalidate();
}

void TextPanelItem::UpdateVisibility(void)
{
	if (GetEditOverride() == 0)
	{
		ShowOrHide(&textElement, GetItemFlags());
	}
}

void TextPanelItem::Pack(Packer& data, uint32 packFlags) const
{
	PanelItem::Pack(data, packFlags);

	PackTextAndFont(data, itemText, fontName);
	// The base list has a FLAG chunk too, for the item flags. The two do not clash because this
	// one comes after the base terminator.
	data << ChunkHeader{'FLAG', 4} << textFlags;
	data << ChunkHeader{'ALGN', 4} << textAlignment;
	PackScaleAndLeading(data, textScale, textLeading);
	data << TerminatorChunk;
}

void TextPanelItem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &TextPanelItem::UnpackChunk, data, unpackFlags);
}

bool TextPanelItem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	// The shared chunks are tried first; those that are this item's alone follow below.
	if (UnpackTextChunk(chunk, data, itemText, fontName, &textScale, &textLeading))
	{
		return (true);
	}

	switch (chunk->chunkType)
	{
		case 'FLAG':
			data >> textFlags;
			return (true);

		case 'ALGN':
			data >> textAlignment;
			// Only the three known alignments may reach the element, which receives this value
			// through a plain cast, so others become left.
			if ((textAlignment != kTextAlignCenter) && (textAlignment != kTextAlignRight))
			{
				textAlignment = kTextAlignLeft;
			}

			return (true);
	}

	return (false);
}

namespace
{
	const char *ItemTitle(Type a, Type b, Type c = 0)
	{
		// Leaving out the third code looks the title up one level higher, which serves the
		// settings themselves; with it, the title is that of a menu entry.
		return (InterfaceMgr::GetEngineString((c != 0) ? StringID('PITM', a, b, c) : StringID('PITM', a, b)));
	}

	float ParsedFloat(const Setting *setting, float value)
	{
		// A setting that is not text gives back the current value, so the field stays as it was.
		return ((setting->GetSettingType() == 'TEXT') ? Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()) : value);
	}

	bool SettingTrue(const Setting *setting)
	{
		// A setting of another type counts as false.
		return ((setting->GetSettingType() == 'BOOL') && (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()));
	}

	const char *ResourceName(const Setting *setting)
	{
		// Null means that the setting names no resource, and the callers then keep the old name.
		return ((setting->GetSettingType() == 'RSRC') ? static_cast<const ResourceSetting *>(setting)->GetResourceName() : nullptr);
	}

	// The heading and font of the text kinds' settings.
	Setting *NewTextHeading(void)
	{
		return (new HeadingSetting('TEXT', ItemTitle('TEXT', 'SETT')));
	}

	Setting *NewFontSetting(const char *fontName)
	{
		return (new ResourceSetting('FONT', fontName, ItemTitle('TEXT', 'FONT'), ItemTitle('TEXT', 'FONT'), &FontResource::descriptor));
	}

	// The font, scale and leading that the text kinds share: true when the setting was one of them.
	bool TakeTextSetting(const Setting *setting, char *fontName, float *scale, float *leading)
	{
		// The answer depends on the identifier alone: a FONT setting of the wrong type changes
		// nothing but still counts as taken, so the caller does not pass it on.
		switch (setting->GetSettingIdentifier())
		{
			case 'FONT':
				if (ResourceName(setting))
				{
					CopyCut(fontName, ResourceName(setting), kMaxPanelItemNameLength);
				}

				return (true);

			case 'TSCL':
				*scale = ParsedFloat(setting, *scale);
				return (true);

			case 'LEAD':
				*leading = ParsedFloat(setting, *leading);
				return (true);
		}

		return (false);
	}
}

int32 PanelItem::GetSettingCount(void) const
{
	// Indices 0 to 4 belong to the base. The derived kinds start their own at 5 and add these five
	// to their counts, so another base setting would shift them all.
	return (5);
}

Setting *PanelItem::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new HeadingSetting('PITM', InterfaceMgr::GetEngineString(StringID('PITM', 'SETT'))));
		case 1:
			return (new TextSetting('IDNT', Text::TypeToString(itemKey), InterfaceMgr::GetEngineString(StringID('PITM', 'IDNT')), 4));
		case 2:
			return (new ColorSetting('COLR', itemColor, InterfaceMgr::GetEngineString(StringID('PITM', 'COLR')), InterfaceMgr::GetEngineString(StringID('PITM', 'CPCK')), 1));
		case 3:
			return (new BooleanSetting('DSAB', (itemFlags & kPanelItemDisabled) != 0, InterfaceMgr::GetEngineString(StringID('PITM', 'DSAB'))));
		case 4:
			return (new BooleanSetting('HIDN', (itemFlags & kPanelItemHidden) != 0, InterfaceMgr::GetEngineString(StringID('PITM', 'HIDN'))));
	}

	return (nullptr);
}

// Writes the fields only; the element follows at the next update. The casts are each preceded by a
// type check.
void PanelItem::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'IDNT':
			if (setting->GetSettingType() == 'TEXT')
			{
				itemKey = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
			}

			break;

		case 'COLR':
			if (setting->GetSettingType() == 'COLR')
			{
				itemColor = static_cast<const ColorSetting *>(setting)->GetColor();
			}

			break;

		case 'DSAB':
			// One bit is set or cleared, and the other item flags are kept.
			itemFlags = (SettingTrue(setting)) ? (itemFlags | kPanelItemDisabled) : (itemFlags & ~kPanelItemDisabled);
			break;

		case 'HIDN':
			itemFlags = (SettingTrue(setting)) ? (itemFlags | kPanelItemHidden) : (itemFlags & ~kPanelItemHidden);
			break;
	}
}

int32 ImagePanelItem::GetSettingCount(void) const
{
	// Five base settings and six more, at indices 5 to 10.
	return (11);
}

Setting *ImagePanelItem::GetSetting(int32 index) const
{
	switch (index)
	{
		case 5:
			return (new HeadingSetting('IMAG', ItemTitle('IMAG', 'SETT')));
		case 6:
			return (new ResourceSetting('TXTR', textureName, ItemTitle('IMAG', 'TXTR'), ItemTitle('IMAG', 'TPCK'), &TextureResource::descriptor));
		case 7:
			return (new TextSetting('XSCL', textureScale.x, ItemTitle('IMAG', 'XSCL')));
		case 8:
			return (new TextSetting('YSCL', textureScale.y, ItemTitle('IMAG', 'YSCL')));
		case 9:
			return (new TextSetting('XOFF', textureOffset.x, ItemTitle('IMAG', 'XOFF')));
		case 10:
			return (new TextSetting('YOFF', textureOffset.y, ItemTitle('IMAG', 'YOFF')));
	}

	// Indices 0 to 4 end up here.
	return (PanelItem::GetSetting(index));
}

void ImagePanelItem::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'TXTR':
			// A setting without a resource name leaves the texture name alone.
			if (ResourceName(setting))
			{
				SetTextureName(ResourceName(setting));
			}

			break;

		case 'XSCL':
			textureScale.x = ParsedFloat(setting, textureScale.x);
			break;

		case 'YSCL':
			textureScale.y = ParsedFloat(setting, textureScale.y);
			break;

		case 'XOFF':
			textureOffset.x = ParsedFloat(setting, textureOffset.x);
			break;

		case 'YOFF':
			textureOffset.y = ParsedFloat(setting, textureOffset.y);
			break;

		default:
			PanelItem::SetSetting(setting);
			break;
	}
}

int32 TextPanelItem::GetSettingCount(void) const
{
	// Five base settings plus a heading, font, alignment, scale, leading and the SNGL switch.
	return (11);
}

Setting *TextPanelItem::GetSetting(int32 index) const
{
	switch (index)
	{
		case 5:
			return (NewTextHeading());
		case 6:
			return (NewFontSetting(fontName));
		case 7:
		{
			// The alignment value doubles as the menu position, here and in SetSetting, so the
			// constants for left, centre and right have to match the order of the entries below.
			int32 selection = ((textAlignment == kTextAlignCenter) || (textAlignment == kTextAlignRight)) ? textAlignment : 0;
			MenuSetting *menu = new MenuSetting('ALGN', selection, ItemTitle('TEXT', 'ALGN'), 3);
			menu->SetItemTitle(0, ItemTitle('TEXT', 'ALGN', 'LEFT'));
			menu->SetItemTitle(1, ItemTitle('TEXT', 'ALGN', 'CENT'));
			menu->SetItemTitle(2, ItemTitle('TEXT', 'ALGN', 'RGHT'));
			return (menu);
		}
		case 8:
			return (new TextSetting('TSCL', textScale, ItemTitle('TEXT', 'TSCL')));
		case 9:
			return (new TextSetting('LEAD', textLeading, ItemTitle('TEXT', 'LEAD')));
		case 10:
			// Shown as on when bit 2 of the text flags is clear; SetSetting writes 4 for on and 2
			// for off, which gives the same answer back.
			return (new BooleanSetting('SNGL', (textFlags & 2) == 0, ItemTitle('TEXT', 'SNGL')));
	}

	return (PanelItem::GetSetting(index));
}

void TextPanelItem::SetSetting(const Setting *setting)
{
	if (TakeTextSetting(setting, fontName, &textScale, &textLeading))
	{
		return;
	}

	switch (setting->GetSettingIdentifier())
	{
		case 'ALGN':
			if (setting->GetSettingType() == 'MENU')
			{
				int32 selection = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
				// A selection other than 1 or 2 becomes left.
				textAlignment = ((selection == 1) || (selection == 2)) ? selection : 0;
			}

			break;

		case 'SNGL':
			// Replaces the whole flag word and does not merge into it.
			textFlags = (SettingTrue(setting)) ? 4 : 2;
			break;

		default:
			PanelItem::SetSetting(setting);
			break;
	}
}

// Editable text item

EditableTextPanelItem::EditableTextPanelItem() :
		PanelItem(kPanelItemEditText),
		textScale(1.0F),
		textLeading(0.0F),
		textBox(0.0F, 0.0F, kMaxPanelItemTextLength, nullptr),
		keyboardInterceptor(&HandleInterceptedKey, this)
{
	itemText[0] = 0;
	fontName[0] = 0;
}

EditableTextPanelItem::EditableTextPanelItem(float width, float height, const char *text, const char *font) :
		PanelItem(kPanelItemEditText, width, height),
		textScale(1.0F),
		textLeading(0.0F),
		textBox(width, height, kMaxPanelItemTextLength, nullptr),
		keyboardInterceptor(&HandleInterceptedKey, this)
{
	// The text box gets its size at once, but this text reaches it through UpdateAppearance.
	CopyCut(itemText, text, kMaxPanelItemTextLength);
	CopyCut(fontName, font, kMaxPanelItemNameLength);
}

EditableTextPanelItem::EditableTextPanelItem(const EditableTextPanelItem& item) :
		PanelItem(item),
		textScale(item.textScale),
		textLeading(item.textLeading),
		textBox(item.GetItemWidth(), item.GetItemHeight(), kMaxPanelItemTextLength, nullptr),
		keyboardInterceptor(&HandleInterceptedKey, this)
{
	CopyCut(itemText, item.itemText, kMaxPanelItemTextLength);
	CopyCut(fontName, item.fontName, kMaxPanelItemNameLength);
}

EditableTextPanelItem::~EditableTextPanelItem()
{
	// The controller must not keep an interceptor that dies with the item.
	PanelController *controller = GetPanelController();
	// Another item may have installed its interceptor since, and that one must stay, so only our
	// own is removed.
	if ((controller) && (controller->GetKeyboardEventInterceptor() == &keyboardInterceptor))
	{
		controller->SetKeyboardEventInterceptor(nullptr);
	}
}

void EditableTextPanelItem::SetText(const char *text)
{
	CopyCut(itemText, text, kMaxPanelItemTextLength);
}

// Receives the keys while this item's interceptor is installed on the controller. It is static, so
// the item comes in as the cookie.
void EditableTextPanelItem::HandleInterceptedKey(EventType eventType, int32 key, int32, uint32 modifiers, void *cookie)
{
	EditableTextPanelItem *item = static_cast<EditableTextPanelItem *>(cookie);

	// Enter submits what was typed, once a press: its release runs nothing. It never reaches the box.
	if (key == kKeyCodeEnter)
	{
		if (eventType != kEventKeyUp)
		{
			item->ExecuteScript(nullptr);
		}

		return;
	}

	item->textBox.HandleKeyboardEvent(eventType, key, modifiers);
	// Copies the edited text back after each key. Without this, a script reading the item would
	// get the old text, and the next UpdateAppearance would undo the typing.
	CopyCut(item->itemText, item->textBox.GetText(), kMaxPanelItemTextLength);
}

void EditableTextPanelItem::Detach(void)
{
	textBox.Detach();
	PanelItem::Detach();
}

PanelItem *EditableTextPanelItem::Replicate(void) const
{
	return (new EditableTextPanelItem(*this));
}

void EditableTextPanelItem::Preprocess(Element *root)
{
	// Sets up the box from the stored fields; the fixed colours and the overflow flag below are
	// not part of those fields and are applied only here.
	PanelItem::Preprocess(root);
	textBox.SetTextFormatExclusionMask(0);
	textBox.SetEditableTextFlags(kEditableOverflow);
	textBox.SetBorderColor(ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	textBox.SetBackgroundColor(ColorRGBA(0.5F, 0.5F, 0.5F, 0.5F));
	textBox.GetRenderable()->SetRenderableFlags(0x20);
	root->AppendSubnode(&textBox);
}

Element *EditableTextPanelItem::GetItemElement(void)
{
	return (&textBox);
}

void EditableTextPanelItem::UpdateAppearance(void)
{
	// Overwrites what the box shows with the stored text, which is why the key handler keeps the
	// two equal.
	textBox.SetText(itemText);
	ApplyFont(&textBox, fontName);

	textBox.SetTextColor(GetItemColor());
	textBox.SetTextScale(textScale);
	textBox.SetTextLeading(textLeading);
}

void EditableTextPanelItem::UpdateStructure(void)
{
	textBox.SetElementTransform(GetItemTransform());
	// Unlike the plain text item, the box takes its height from the item as well.
	textBox.SetElementSize(GetItemWidth(), GetItemHeight());
	textBox.Invalidate();
}

void EditableTextPanelItem::UpdateVisibility(void)
{
	if (GetEditOverride() == 0)
	{
		ShowOrHide(&textBox, GetItemFlags());
	}
}

void EditableTextPanelItem::HandleInteractionEvent(InteractionEventType type, const Point3D& position, Node *)
{
	// Replaces the base behaviour: activation does not run the script here but starts typing, and
	// the Enter key runs the script. The interactions are passed on as mouse events, so the box
	// can place and drag its selection.
	switch (type)
	{
		case kInteractionEventActivate:
			if (GetPanelController())
			{
				// From now on the controller's keys go to this item, in place of an interceptor
				// that was set before.
				GetPanelController()->SetKeyboardEventInterceptor(&keyboardInterceptor);
			}

			textBox.HandleMouseEvent(kEventMouseLeftDown, kPartText, position);
			break;

		case kInteractionEventDeactivate:
			// Ends the mouse press in the box, but the interceptor stays, so typing goes on after
			// the release.
			textBox.HandleMouseEvent(kEventMouseLeftUp, kPartText, position);
			break;

		case kInteractionEventTrack:
			textBox.HandleMouseEvent(kEventMouseMove, kPartText, position);
			break;

		default:
			break;
	}
}

void EditableTextPanelItem::Pack(Packer& data, uint32 packFlags) const
{
	PanelItem::Pack(data, packFlags);

	PackTextAndFont(data, itemText, fontName);
	PackScaleAndLeading(data, textScale, textLeading);
	data << TerminatorChunk;
}

void EditableTextPanelItem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &EditableTextPanelItem::UnpackChunk, data, unpackFlags);
}

bool EditableTextPanelItem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	// This kind has no chunks beyond the shared ones.
	return (UnpackTextChunk(chunk, data, itemText, fontName, &textScale, &textLeading));
}

int32 EditableTextPanelItem::GetSettingCount(void) const
{
	// Five base settings plus heading, font, scale and leading.
	return (9);
}

Setting *EditableTextPanelItem::GetSetting(int32 index) const
{
	switch (index)
	{
		case 5:
			return (NewTextHeading());
		case 6:
			return (NewFontSetting(fontName));
		case 7:
			return (new TextSetting('TSCL', textScale, ItemTitle('TEXT', 'TSCL')));
		case 8:
			return (new TextSetting('LEAD', textLeading, ItemTitle('TEXT', 'LEAD')));
	}

	return (PanelItem::GetSetting(index));
}

void EditableTextPanelItem::SetSetting(const Setting *setting)
{
	// What the shared helper does not take belongs to the base item.
	if (!TakeTextSetting(setting, fontName, &textScale, &textLeading))
	{
		PanelItem::SetSetting(setting);
	}
}

// Camera item

CameraPanelItem::CameraPanelItem() : CameraPanelItem(0.0F, 0.0F)
{
}

CameraPanelItem::CameraPanelItem(float width, float height) : PanelItem(kPanelItemCamera, width, height), cameraKey(0), cameraBias(0.0F), portalLink()
{
	// The header stays empty until Preprocess describes the render texture in it.
	memset(&renderTextureHeader, 0, sizeof(renderTextureHeader));
}

CameraPanelItem::CameraPanelItem(const CameraPanelItem& item) : PanelItem(item), cameraKey(item.cameraKey), cameraBias(item.cameraBias), portalLink()
{
	// The copy starts without a portal: sharing the original's would draw into the original's
	// texture. Its own Preprocess makes a new one.
	memset(&renderTextureHeader, 0, sizeof(renderTextureHeader));
}

CameraPanelItem::~CameraPanelItem()
{
	// The portal outlives the item under the panel node: it must not call back into a dead item.
	CameraPortal *portal = GetCameraPortal();
	if (portal)
	{
		portal->SetSizeProc(nullptr, nullptr);
	}
}

// Null before Preprocess has made a portal, and in editing, where none is made, so callers have to
// test the result.
CameraPortal *CameraPanelItem::GetCameraPortal(void) const
{
	return (static_cast<CameraPortal *>(static_cast<Node *>(portalLink.GetTarget())));
}

Node *CameraPanelItem::GetPanelNode(void) const
{
	PanelController *controller = GetPanelController();
	// The panel effect is the node on which cameras are connected and to which the portal is
	// attached; without a controller there is none.
	return ((controller) ? controller->GetPanelEffect() : nullptr);
}

// True when the item itself is being edited or when its panel node has a manipulator. In that
// state a checker stands in for the camera's view.
bool CameraPanelItem::Editing(void) const
{
	if (GetEditOverride() != 0)
	{
		return (true);
	}

	const Node *node = GetPanelNode();
	return ((node) && (node->GetManipulator()));
}

void CameraPanelItem::SetCheckerTexcoords(void)
{
	// The checker repeats every 32 pixels.
	float u = GetItemWidth() / 32.0F;
	float v = GetItemHeight() / 32.0F;
	// An item of 128 by 64 gives u = 4 and v = 2, so the pattern shows four times across and twice
	// down.
	const float texcoord[8] = {0.0F, 0.0F, 0.0F, v, u, v, u, 0.0F};
	SetQuadTexcoords(&imageElement, texcoord);
}

// The portal's size callback, with the item as cookie. It fits the quad to the part of the texture
// that was rendered.
void CameraPanelItem::SetRenderedSize(int32 width, int32 height, void *cookie)
{
	// A rectangle texture is addressed in pixels.
	float w = (float) width;
	float h = (float) height;
	// A size of 256 by 128 gives (0, 128), (0, 0), (256, 0) and (256, 128), in pixels and not in
	// the 0 to 1 range of an image item.
	const float texcoord[8] = {0.0F, h, 0.0F, 0.0F, w, 0.0F, w, h};
	SetQuadTexcoords(&static_cast<CameraPanelItem *>(cookie)->imageElement, texcoord);
}

void CameraPanelItem::ConnectCamera(void)
{
	CameraPortal *portal = GetCameraPortal();
	if (!portal)
	{
		return;
	}

	// Only a perspective camera can render the portal's view.
	const Node *node = GetPanelNode();
	// The camera is looked up by key each time, so a changed key or connection is noticed without
	// further notice to this item.
	Node *connected = (node) ? node->GetConnectedNode(cameraKey) : nullptr;
	FrustumCamera *camera = nullptr;
	// The node type is checked before the first cast and the camera type before the second. If
	// either fails, camera stays null and the portal loses its target.
	if ((connected) && (connected->GetNodeType() == kNodeCamera) && (static_cast<Camera *>(connected)->GetCameraType() != kCameraOrtho))
	{
		camera = static_cast<FrustumCamera *>(connected);
	}

	// This runs on every Move, so the portal is touched only when the camera has really changed.
	if (portal->GetTargetCamera() != camera)
	{
		portal->SetTargetCamera(camera);
	}
}

void CameraPanelItem::Detach(void)
{
	imageElement.Detach();
	PanelItem::Detach();
}

PanelItem *CameraPanelItem::Replicate(void) const
{
	return (new CameraPanelItem(*this));
}

void CameraPanelItem::Preprocess(Element *root)
{
	// Must come first, as it gives the element the colour, size and visibility that the rest
	// builds on.
	PanelItem::Preprocess(root);
	imageElement.GetRenderable()->SetRenderableFlags(0x20);
	root->AppendSubnode(&imageElement);

	if (Editing())
	{
		imageElement.SetTexture("Kz/checker");
		SetCheckerTexcoords();
		// No portal is created in editing, so there is nothing to connect either.
		return;
	}

	PanelController *controller = GetPanelController();
	PanelEffect *effect = (controller) ? controller->GetPanelEffect() : nullptr;
	const PanelEffectObject *object = (effect) ? effect->GetPanelObject() : nullptr;
	// The portal is made once; a repeated Preprocess keeps the existing one. Without a panel
	// object its size is unknown, and nothing is made.
	if ((!GetCameraPortal()) && (object))
	{
		// The texture takes the item's size in whole pixels, bounded by what the driver can make: a file may
		// name any size.
		int32 limit = (TheGraphicsMgr) ? TheGraphicsMgr->GetLimits()->maxTextureSize : 0;
		limit = (limit > 0) ? limit : kMaxCameraTextureSize;
		int32 w = RenderPixels(GetItemWidth(), limit);
		int32 h = RenderPixels(GetItemHeight(), limit);

		memset(&renderTextureHeader, 0, sizeof(renderTextureHeader));
		// A rectangle texture with a single mipmap level, used as render target. Its pixel
		// addressing is what SetRenderedSize relies on.
		renderTextureHeader.textureType = 'RECT';
		renderTextureHeader.textureFlags = kTextureRenderTarget | kTextureAnisotropyOff;
		renderTextureHeader.imageFormat = 'RGBA';
		renderTextureHeader.textureWidth = w;
		renderTextureHeader.textureHeight = h;
		renderTextureHeader.textureDepth = 1;
		renderTextureHeader.wrapMode[0] = 'CLMP';
		renderTextureHeader.wrapMode[1] = 'CLMP';
		renderTextureHeader.wrapMode[2] = 'CLMP';
		renderTextureHeader.mipmapCount = 1;
		imageElement.SetTexture(&renderTextureHeader, nullptr);

		CameraPortal *portal = new CameraPortal(object->GetPanelSize(), w, h);
		// The bias is handed over when the portal is created; SetSetting does not pass a later
		// change on to it.
		static_cast<CameraPortalObject *>(portal->GetObject())->SetDetailBias(cameraBias);
		// Gives the portal a raw pointer to this item, which the destructor has to withdraw.
		portal->SetSizeProc(&SetRenderedSize, this);
		// The portal draws into the very texture that the quad shows, so the element's texture has
		// to be set before this line.
		portal->SetTargetTexture(imageElement.GetTexture());
		// Preprocess builds the portal afresh from the item's fields, so it is marked as not to be
		// stored with the panel.
		portal->SetNodeFlags(portal->GetNodeFlags() | Node::kNodeNonpersistent);
		effect->AppendSubnode(portal);
		// Remembered so that ConnectCamera, the destructor and a second Preprocess can find it.
		portalLink.SetTarget(portal);
	}

	ConnectCamera();
}

Element *CameraPanelItem::GetItemElement(void)
{
	return (&imageElement);
}

void CameraPanelItem::UpdateAppearance(void)
{
	// The texture is left alone here, since it comes from the portal or the checker and not from a
	// stored name.
	imageElement.SetQuadColor(GetItemColor());
}

void CameraPanelItem::UpdateStructure(void)
{
	imageElement.SetElementTransform(GetItemTransform());
	imageElement.SetElementSize(GetItemWidth(), GetItemHeight());
	imageElement.Invalidate();
	// The checker's repeat count depends on the item's size, so it is worked out again. A rendered
	// view gets its coordinates from the portal's callback.
	if (Editing())
	{
		SetCheckerTexcoords();
	}
}

void CameraPanelItem::UpdateVisibility(void)
{
	if (GetEditOverride() == 0)
	{
		ShowOrHide(&imageElement, GetItemFlags());
	}
}

void CameraPanelItem::Move(void)
{
	PanelItem::Move();
	// Mutators go first, then the camera is looked up again, which is how a key set by a script
	// takes effect.
	ConnectCamera();
}

void CameraPanelItem::Pack(Packer& data, uint32 packFlags) const
{
	PanelItem::Pack(data, packFlags);
	// Both chunks are always written, zero values included.
	data << ChunkHeader{'CKEY', 4} << cameraKey;
	data << ChunkHeader{'BIAS', 4} << cameraBias;
	data << TerminatorChunk;
}

void CameraPanelItem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &CameraPanelItem::UnpackChunk, data, unpackFlags);
}

bool CameraPanelItem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'CKEY':
			data >> cameraKey;
			return (true);

		case 'BIAS':
			data >> cameraBias;
			return (true);
	}

	return (false);
}

int32 CameraPanelItem::GetSettingCount(void) const
{
	// Five base settings plus heading, camera key and bias.
	return (8);
}

Setting *CameraPanelItem::GetSetting(int32 index) const
{
	switch (index)
	{
		case 5:
			return (new HeadingSetting('CAMR', ItemTitle('CAMR', 'SETT')));
		case 6:
			return (new TextSetting('CKEY', Text::TypeToString(cameraKey), ItemTitle('CAMR', 'CKEY'), 4));
		case 7:
			return (new TextSetting('BIAS', cameraBias, ItemTitle('CAMR', 'BIAS')));
	}

	return (PanelItem::GetSetting(index));
}

void CameraPanelItem::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'CKEY':
			if (setting->GetSettingType() == 'TEXT')
			{
				// Only the key changes; the next ConnectCamera looks for the matching camera.
				cameraKey = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
			}

			break;

		case 'BIAS':
			cameraBias = ParsedFloat(setting, cameraBias);
			break;

		default:
			PanelItem::SetSetting(setting);
			break;
	}
}

// Lets callers read text without knowing which of the two text kinds they hold. Null means a kind
// without text, which is different from an empty text.
const char *Kz::GetPanelItemText(const PanelItem *item)
{
	switch (item->GetItemType())
	{
		case kPanelItemText:
			return (static_cast<const TextPanelItem *>(item)->GetText());
		case kPanelItemEditText:
			return (static_cast<const EditableTextPanelItem *>(item)->GetText());
	}

	return (nullptr);
}

bool Kz::SetPanelItemText(PanelItem *item, const char *text)
{
	switch (item->GetItemType())
	{
		case kPanelItemText:
			static_cast<TextPanelItem *>(item)->SetText(text);
			break;
		case kPanelItemEditText:
			static_cast<EditableTextPanelItem *>(item)->SetText(text);
			break;
		default:
			// Nothing was changed, and there is no element to refresh.
			return (false);
	}

	// SetText merely stores the text; this puts it on the element.
	item->UpdateAppearance();
	return (true);
}
