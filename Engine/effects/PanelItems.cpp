#include "effects/PanelItems.h"
#include "core/StringTable.h"
#include "effects/PanelController.h"
#include "controllers/ScriptObject.h"
#include "core/ResourceTypes.h"
#include "graphics/Texture.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"

#include <cstring>

using namespace Kz;

namespace
{
	void CopyCut(char *text, const char *source, int32 maxLength)
	{
		Text::CopyText((source) ? source : "", text, maxLength);
	}
}

void Kz::ReadCutString(Unpacker& data, char *text, int32 maxLength)
{
	String<0> whole;
	data.ReadString(whole);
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
		copy->Release();
	}

	for (const Mutator *mutator = item.mutatorList.First(); mutator; mutator = mutator->Next())
	{
		AddMutator(mutator->Replicate());
	}
}

PanelItem::~PanelItem()
{
	if (scriptObject)
	{
		scriptObject->Release();
	}
}

void PanelItem::SetScriptObject(ScriptObject *object)
{
	if (object != scriptObject)
	{
		if (object)
		{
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
		mutator->panelItem = this;
	}
}

void PanelItem::Detach(void)
{
	if (GetOwningList())
	{
		GetOwningList()->Remove(this);
	}
}

void PanelItem::ExecuteScript(Node *initiator)
{
	if ((scriptObject) && (panelController))
	{
		panelController->ExecuteScript(scriptObject, nullptr, initiator);
	}
}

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
		if (!(mutator->GetMutatorFlags() & (kMutatorDisabled | kMutatorFinished)))
		{
			mutator->Move();
		}

		mutator = next;
	}
}

void PanelItem::HandleInteractionEvent(InteractionEventType type, const Point3D&, Node *initiator)
{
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
	if (itemKey != 0)
	{
		data << ChunkHeader{'PKEY', 4} << itemKey;
	}

	data << ChunkHeader{'FLAG', 4} << itemFlags;
	data << ChunkHeader{'SIZE', 8} << itemWidth << itemHeight;
	data << ChunkHeader{'COLR', 16} << itemColor;
	data << ChunkHeader{'XFRM', 64} << itemTransform;

	if (scriptObject)
	{
		data << ChunkHeader{'SCPT', 4} << scriptObject->GetObjectIndex();
	}

	for (const Mutator *mutator = mutatorList.First(); mutator; mutator = mutator->Next())
	{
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
			data >> itemWidth >> itemHeight;
			return (true);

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
			data.AddObjectLink(index, &LinkScriptObject, this);
			return (true);
		}

		case 'MUTR':
		{
			Mutator *mutator = Registrable<Mutator, MutatorRegistration>::Construct(data, unpackFlags);
			if (!mutator)
			{
				return (false);
			}

			data.Skip(4);
			mutator->Unpack(data, unpackFlags);
			AddMutator(mutator);
			return (true);
		}
	}

	return (false);
}

PanelItem *PanelItem::New(uint32 type)
{
	uint32 buffer = type;
	Unpacker data(&buffer, 4, kPackNativeOrder, 0);
	return (Registrable<PanelItem, PanelItemRegistration>::Construct(data, 0));
}

void PanelItem::RegisterStandardPanelItems(void)
{
	static PanelItemReg<ImagePanelItem> imageRegistration(kPanelItemImage, nullptr, "WorldEditor/icon/ImageItem");
	static PanelItemReg<TextPanelItem> textRegistration(kPanelItemText, nullptr, "WorldEditor/icon/TextItem");

	imageRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('PITM', 'IMAG')));
	textRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('PITM', 'TEXT')));
}

// Image item

ImagePanelItem::ImagePanelItem() : PanelItem(kPanelItemImage), textureOffset(0.0F, 0.0F), textureScale(1.0F, 1.0F)
{
	textureName[0] = 0;
}

ImagePanelItem::ImagePanelItem(float width, float height, const char *name) : PanelItem(kPanelItemImage, width, height), textureOffset(0.0F, 0.0F), textureScale(1.0F, 1.0F)
{
	CopyCut(textureName, name, kMaxPanelItemNameLength);
}

ImagePanelItem::ImagePanelItem(const ImagePanelItem& item) : PanelItem(item), textureOffset(item.textureOffset), textureScale(item.textureScale)
{
	CopyCut(textureName, item.textureName, kMaxPanelItemNameLength);
}

void ImagePanelItem::SetTextureName(const char *name)
{
	CopyCut(textureName, name, kMaxPanelItemNameLength);
}

void ImagePanelItem::SetTexcoords(const float (&texcoord)[8])
{
	memcpy(imageElement.GetImageTexcoords(), texcoord, sizeof(texcoord));
	imageElement.GetRenderable()->SetVertexArray(kArrayTexcoord0, imageElement.GetImageTexcoords(), 2);
	imageElement.SetBuildFlag();
}

void ImagePanelItem::Detach(void)
{
	imageElement.Detach();
	PanelItem::Detach();
}

PanelItem *ImagePanelItem::Replicate(void) const
{
	return (new ImagePanelItem(*this));
}

void ImagePanelItem::Preprocess(Element *root)
{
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
	if (textureName[0] != 0)
	{
		imageElement.SetTexture(textureName);
	}

	float ox = textureOffset.x;
	float oy = textureOffset.y;
	const float texcoord[8] = {ox, 1.0F - oy, ox, 1.0F - oy - textureScale.y, ox + textureScale.x, 1.0F - oy - textureScale.y, ox + textureScale.x, 1.0F - oy};
	SetTexcoords(texcoord);
}

void ImagePanelItem::UpdateStructure(void)
{
	imageElement.SetElementTransform(GetItemTransform());
	imageElement.SetElementSize(GetItemWidth(), GetItemHeight());
	imageElement.Invalidate();
}

void ImagePanelItem::UpdateVisibility(void)
{
	if (GetEditOverride() == 0)
	{
		if (GetItemFlags() & kPanelItemHidden)
		{
			imageElement.Hide();
		}
		else
		{
			imageElement.Show();
		}
	}
}

void ImagePanelItem::Pack(Packer& data, uint32 packFlags) const
{
	PanelItem::Pack(data, packFlags);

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
	CopyCut(itemText, item.itemText, kMaxPanelItemTextLength);
	CopyCut(fontName, item.fontName, kMaxPanelItemNameLength);
}

void TextPanelItem::SetText(const char *text)
{
	CopyCut(itemText, text, kMaxPanelItemTextLength);
}

void TextPanelItem::Detach(void)
{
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
	textElement.SetText(itemText);
	if (fontName[0] != 0)
	{
		Font *font = Font::Get(fontName);
		if (font)
		{
			textElement.SetFont(font);
			font->Release();
		}
	}

	textElement.SetTextColor(GetItemColor());
	textElement.SetTextFlags(textFlags);
	textElement.SetTextScale(textScale);
	textElement.SetTextLeading(textLeading);
	textElement.SetTextAlignment((TextAlignment) textAlignment);
}

void TextPanelItem::UpdateStructure(void)
{
	textElement.SetElementTransform(GetItemTransform());
	textElement.SetElementSize(GetItemWidth(), 0.0F);
	textElement.Invalidate();
}

void TextPanelItem::UpdateVisibility(void)
{
	if (GetEditOverride() == 0)
	{
		if (GetItemFlags() & kPanelItemHidden)
		{
			textElement.Hide();
		}
		else
		{
			textElement.Show();
		}
	}
}

void TextPanelItem::Pack(Packer& data, uint32 packFlags) const
{
	PanelItem::Pack(data, packFlags);

	data << ChunkHeader{'STRG', Packer::GetStringSize(itemText)};
	data.WriteString(itemText);
	data << ChunkHeader{'FONT', Packer::GetStringSize(fontName)};
	data.WriteString(fontName);
	data << ChunkHeader{'FLAG', 4} << textFlags;
	data << ChunkHeader{'ALGN', 4} << textAlignment;
	if (textScale != 1.0F)
	{
		data << ChunkHeader{'SCAL', 4} << textScale;
	}

	if (textLeading != 0.0F)
	{
		data << ChunkHeader{'LEAD', 4} << textLeading;
	}

	data << TerminatorChunk;
}

void TextPanelItem::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItem::Unpack(data, unpackFlags);
	UnpackChunkList(this, &TextPanelItem::UnpackChunk, data, unpackFlags);
}

bool TextPanelItem::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'STRG':
			ReadCutString(data, itemText, kMaxPanelItemTextLength);
			return (true);

		case 'FONT':
			ReadCutString(data, fontName, kMaxPanelItemNameLength);
			return (true);

		case 'FLAG':
			data >> textFlags;
			return (true);

		case 'ALGN':
			data >> textAlignment;
			if ((textAlignment != kTextAlignCenter) && (textAlignment != kTextAlignRight))
			{
				textAlignment = kTextAlignLeft;
			}

			return (true);

		case 'SCAL':
			data >> textScale;
			return (true);

		case 'LEAD':
			data >> textLeading;
			return (true);
	}

	return (false);
}

namespace
{
	const char *ItemTitle(Type a, Type b, Type c = 0)
	{
		return (InterfaceMgr::GetEngineString((c != 0) ? StringID('PITM', a, b, c) : StringID('PITM', a, b)));
	}

	float ParsedFloat(const Setting *setting, float value)
	{
		return ((setting->GetSettingType() == 'TEXT') ? Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()) : value);
	}

	bool SettingTrue(const Setting *setting)
	{
		return ((setting->GetSettingType() == 'BOOL') && (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()));
	}

	const char *ResourceName(const Setting *setting)
	{
		return ((setting->GetSettingType() == 'RSRC') ? static_cast<const ResourceSetting *>(setting)->GetResourceName() : nullptr);
	}
}

int32 PanelItem::GetSettingCount(void) const
{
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
			itemFlags = (SettingTrue(setting)) ? (itemFlags | kPanelItemDisabled) : (itemFlags & ~kPanelItemDisabled);
			break;

		case 'HIDN':
			itemFlags = (SettingTrue(setting)) ? (itemFlags | kPanelItemHidden) : (itemFlags & ~kPanelItemHidden);
			break;
	}
}

int32 ImagePanelItem::GetSettingCount(void) const
{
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

	return (PanelItem::GetSetting(index));
}

void ImagePanelItem::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'TXTR':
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
	return (11);
}

Setting *TextPanelItem::GetSetting(int32 index) const
{
	switch (index)
	{
		case 5:
			return (new HeadingSetting('TEXT', ItemTitle('TEXT', 'SETT')));
		case 6:
			return (new ResourceSetting('FONT', fontName, ItemTitle('TEXT', 'FONT'), ItemTitle('TEXT', 'FONT'), &FontResource::descriptor));
		case 7:
		{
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
			return (new BooleanSetting('SNGL', (textFlags & 2) == 0, ItemTitle('TEXT', 'SNGL')));
	}

	return (PanelItem::GetSetting(index));
}

void TextPanelItem::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'FONT':
			if (ResourceName(setting))
			{
				CopyCut(fontName, ResourceName(setting), kMaxPanelItemNameLength);
			}

			break;

		case 'ALGN':
			if (setting->GetSettingType() == 'MENU')
			{
				int32 selection = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
				textAlignment = ((selection == 1) || (selection == 2)) ? selection : 0;
			}

			break;

		case 'TSCL':
			textScale = ParsedFloat(setting, textScale);
			break;

		case 'LEAD':
			textLeading = ParsedFloat(setting, textLeading);
			break;

		case 'SNGL':
			textFlags = (SettingTrue(setting)) ? 4 : 2;
			break;

		default:
			PanelItem::SetSetting(setting);
			break;
	}
}
