/*
 * Gives nodes and saved players extra data that can be stored, edited and copied. Packing writes
 * the base property first, then either one bare value or a list of chunks closed by a terminator;
 * unpacking reads in the same order and hands the chunks one by one to the class's UnpackChunk.
 * For editing, GetSetting turns a current value into a setting, and SetSetting takes a changed
 * setting back by its identifier and type. ValidNode decides by node type where a property may be
 * attached. Titles come from the application's string table and are null while there is no
 * application.
 */
#include "application/GameProperties.h"
#include "application/GameApplication.h"

#include "controllers/Controller.h"
#include "interface/EditableText.h"
#include "world/Marker.h"

using namespace Kz;

namespace
{
	// Floats are edited as text of at most 7 characters.
	constexpr int32 kFloatTextLength = 7;

	// Numbers are written into a setting's text with at most 15 characters.
	constexpr int32 kNumberTextLength = 15;

	// Four characters let a typed bound go up to 9999.
	constexpr int32 kInfoTextLength = 4;
	// Two characters let a typed voice number go up to 99.
	constexpr int32 kVoiceTextLength = 2;

	// Null while no application object exists, so settings can still be built then, only without
	// titles.
	const StringTable *GameStringTable(void)
	{
		return ((TheGameApplication) ? &TheGameApplication->GetStringTable() : nullptr);
	}

	const char *GameString(const StringID& identifier)
	{
		const StringTable *table = GameStringTable();
		return ((table) ? table->GetString(identifier) : nullptr);
	}

	// The text is first formatted with room for 15 characters plus the terminator; the limit of 7
	// is handed to the setting and applies to editing.
	TextSetting *NewFloatTextSetting(Type key, float value, const char *title)
	{
		char text[kNumberTextLength + 1];
		Text::FloatToString(value, text, kNumberTextLength);
		return (new TextSetting(key, text, title, kFloatTextLength, &EditableTextElement::FloatNumberKeyFilter));
	}

	// The caller picks the length limit and the key filter, since these differ by value: two
	// characters and digits for a voice, four characters and a null filter for the info bounds.
	TextSetting *NewIntegerTextSetting(Type key, int32 value, const char *title, int32 maxLength, KeyFilterProc *filter)
	{
		char text[kNumberTextLength + 1];
		Text::IntegerToString(value, text, kNumberTextLength);
		return (new TextSetting(key, text, title, maxLength, filter));
	}

	// The edited text of a text setting with the identifier, or null for any other setting.
	const char *GetSettingText(const Setting *setting, Type key)
	{
		// The identifier tells which value is meant, and the type test is what makes the cast
		// below valid. Both must match before the setting is treated as text.
		if ((setting->GetSettingIdentifier() != key) || (setting->GetSettingType() != 'TEXT'))
		{
			return (nullptr);
		}

		return (static_cast<const TextSetting *>(setting)->GetText());
	}

	// A packed text of any length; a field shorter than the text keeps its first characters.
	template <int32 len> void ReadCutString(Unpacker& data, String<len>& text)
	{
		// The whole text is read into a string without a fixed length first, so reading ends
		// behind the packed text even when the target field is shorter.
		String<0> packed;
		data.ReadString(packed);
		// After a failed read the field keeps the value it had.
		if (data.GetResult() == kEngineOkay)
		{
			text = packed;
		}
	}

	// The header's size has to equal what WriteString puts out, because a reader that doesn't know
	// the chunk relies on that size to get past it.
	void PackString(Packer& data, Type chunkType, const char *text)
	{
		data << ChunkHeader{chunkType, Packer::GetStringSize(text)};
		data.WriteString(text);
	}

	bool IsGeometry(const Node *node)
	{
		return (node->GetNodeType() == 'GEOM');
	}

	bool IsMarker(const Node *node)
	{
		return (node->GetNodeType() == 'MARK');
	}
}

// An empty state, ready to be filled by Unpack: no controller, position at the origin and zero
// values.
PlayerStateProperty::PlayerStateProperty() : Property('play'), playerPosition(0.0F, 0.0F, 0.0F)
{
	playerController = nullptr;
	controllerOwned = false;
	for (int32 a = 0; a < kPlayerValueCount; a++)
	{
		playerValue[a] = 0;
	}
}

// The controller is only borrowed here, for packing. It stays the caller's, is not deleted with
// the property, and must live as long as the property may still pack it.
PlayerStateProperty::PlayerStateProperty(const Point3D& position, const int32 (& values)[kPlayerValueCount], Controller *controller) : Property('play'), playerPosition(position)
{
	playerController = controller;
	controllerOwned = false;
	for (int32 a = 0; a < kPlayerValueCount; a++)
	{
		playerValue[a] = values[a];
	}
}

PlayerStateProperty::~PlayerStateProperty()
{
	// Adopting null deletes a controller that was unpacked but not taken; a borrowed one is left
	// alone.
	AdoptController(nullptr);
}

// Takes ownership of the controller and deletes the one owned before. The controller already owned
// must not be passed in again, as it would be deleted first and then kept.
void PlayerStateProperty::AdoptController(Controller *controller)
{
	if (controllerOwned)
	{
		delete playerController;
	}

	playerController = controller;
	controllerOwned = (controller != nullptr);
}

// Hands the controller over and forgets it, so that the destructor no longer deletes it. An
// unpacked controller belongs to the caller from here on, and a second call returns null.
Controller *PlayerStateProperty::TakePlayerController(void)
{
	Controller *controller = playerController;
	playerController = nullptr;
	controllerOwned = false;
	return (controller);
}

void PlayerStateProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	// Without a controller the chunk is left out, and a fresh property that reads the data keeps
	// its null pointer.
	if (playerController)
	{
		// The size counts the type code as well as the controller's own data, since both are
		// written into this chunk.
		data << ChunkHeader{'ctrl', playerController->GetPackTypeSize() + playerController->GetPackSize(packFlags)};
		playerController->PackType(data);
		playerController->Pack(data, packFlags);
	}

	data << ChunkHeader{'posi', 12} << playerPosition;
	// The three values are spread over two chunks: indices 0 and 1 share this one with 8 bytes,
	// index 2 has the next with 4. UnpackChunk must split them the same way.
	data << ChunkHeader{'scor', 8} << playerValue[0] << playerValue[1];
	data << ChunkHeader{'hlth', 4} << playerValue[2];
	data << TerminatorChunk;
}

void PlayerStateProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	// Chunks are recognised by their code, so their order doesn't matter and a missing one leaves
	// its member as it was.
	UnpackChunkList(this, &PlayerStateProperty::UnpackChunk, data, unpackFlags);
}

bool PlayerStateProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'ctrl':
		{
			// A controller type that nothing builds is skipped like any unknown chunk.
			Controller *controller = Registrable<Controller, ControllerRegistration>::Construct(data, unpackFlags);
			if (!controller)
			{
				return (false);
			}

			// Construct has only looked at the type code to choose the class. The four bytes
			// written by PackType are still ahead and must be passed before the controller reads
			// its own data.
			data.Skip(4);
			controller->Unpack(data, unpackFlags);
			// Adopted rather than just stored, so the property deletes the controller if nobody
			// takes it. A second controller chunk would replace and delete the first.
			AdoptController(controller);
			return (true);
		}

		case 'posi':
			ReadWhole(data, static_cast<Vector3D *>(&playerPosition));
			return (true);

		case 'scor':
			ReadWhole(data, &playerValue[0]);
			ReadWhole(data, &playerValue[1]);
			return (true);

		case 'hlth':
			ReadWhole(data, &playerValue[2]);
			return (true);
	}

	return (false);
}

// No node accepts this property: it carries a player's state and describes nothing in the world.
bool PlayerStateProperty::ValidNode(const Node *)
{
	return (false);
}

JumpProperty::JumpProperty() : Property('jump')
{
	jumpHeight = 1.0F;
}

Property *JumpProperty::Replicate(void) const
{
	return (new JumpProperty(*this));
}

// The height is written bare, without a chunk header or terminator. Another field added here would
// change the layout, and data stored earlier would no longer match what Unpack reads.
void JumpProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);
	data << jumpHeight;
}

void JumpProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	ReadWhole(data, &jumpHeight);
}

int32 JumpProperty::GetSettingCount(void) const
{
	return (1);
}

Setting *JumpProperty::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	return (NewFloatTextSetting('HITE', jumpHeight, GameString(StringID('PROP', 'jump', 'HITE'))));
}

// A setting with another identifier or type gives null text and leaves the height unchanged.
void JumpProperty::SetSetting(const Setting *setting)
{
	const char *text = GetSettingText(setting, 'HITE');
	if (text)
	{
		jumpHeight = Text::StringToFloat(text);
	}
}

bool JumpProperty::ValidNode(const Node *node)
{
	return (IsGeometry(node));
}

// Holds no value of its own. Being attached to a geometry is all it says, so it needs no packing
// or settings here.
WetProperty::WetProperty() : Property('wet ')
{
}

Property *WetProperty::Replicate(void) const
{
	return (new WetProperty(*this));
}

bool WetProperty::ValidNode(const Node *node)
{
	return (IsGeometry(node));
}

WalkSoundProperty::WalkSoundProperty() : Property('wlks')
{
	surfaceType = 0;
}

Property *WalkSoundProperty::Replicate(void) const
{
	return (new WalkSoundProperty(*this));
}

// Like the jump height, the surface number goes out bare, so Unpack has to read exactly this one
// value after the base data.
void WalkSoundProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);
	data << surfaceType;
}

void WalkSoundProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	ReadWhole(data, &surfaceType);
}

int32 WalkSoundProperty::GetSettingCount(void) const
{
	return (1);
}

Setting *WalkSoundProperty::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	return (NewSurfaceMenu(GameStringTable(), surfaceType));
}

void WalkSoundProperty::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == 'TYPE') && (setting->GetSettingType() == 'MENU'))
	{
		// The menu position is stored directly as the surface number, counted from 0.
		surfaceType = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
	}
}

// Makes the four-digit code under which a surface's name is found in the string table. Codes count
// from 1: index 0 gives '0001' and index 11 gives '0012'. Indices from 0 to 9998 get distinct
// codes; at 9999 the number needs five digits and the first is lost.
Type WalkSoundProperty::GetSurfaceCode(int32 index)
{
	char digits[5];
	int32 number = index + 1;
	// Digits are filled in from the right. For 12 the loop writes 2, then 1, then two leading
	// zeros.
	for (int32 a = 3; a >= 0; a--)
	{
		digits[a] = (char) ('0' + number % 10);
		number /= 10;
	}

	digits[4] = 0;
	return (Text::StringToType(digits));
}

// The number of surfaces is itself a text in the string table, so surfaces can be added there
// without changing code, up to kMaxSurfaceCount. Without a table the menu has neither title nor
// items but still carries the selection.
MenuSetting *WalkSoundProperty::NewSurfaceMenu(const StringTable *table, int32 selection)
{
	const char *title = nullptr;
	int32 count = 0;
	if (table)
	{
		title = table->GetString(StringID('PROP', 'wlks', 'TYPE'));
		count = Text::StringToInteger(table->GetString(StringID('PROP', 'wlks', 'COUN')));
		count = (count < kMaxSurfaceCount) ? count : kMaxSurfaceCount;
	}

	// A negative count becomes 0. Without a table the count is 0 too, which keeps the loop below
	// from using the null table.
	count = (count > 0) ? count : 0;
	MenuSetting *menu = new MenuSetting('TYPE', selection, title, count);
	for (int32 a = 0; a < count; a++)
	{
		menu->SetItemTitle(a, table->GetString(StringID('PROP', 'wlks', GetSurfaceCode(a))));
	}

	return (menu);
}

bool WalkSoundProperty::ValidNode(const Node *node)
{
	return (IsGeometry(node));
}

HumanProperty::HumanProperty() : Property('humn')
{
	humanType = 0;
	voiceID = 1;
}

Property *HumanProperty::Replicate(void) const
{
	return (new HumanProperty(*this));
}

// The name chunk is written even when the name is empty, so reading it back also clears a name
// that was set before.
void HumanProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	data << ChunkHeader{'type', 4} << humanType;
	PackString(data, 'name', humanName);
	data << ChunkHeader{'vcid', 4} << voiceID;
	data << TerminatorChunk;
}

void HumanProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &HumanProperty::UnpackChunk, data, unpackFlags);
}

bool HumanProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'type':
			ReadWhole(data, &humanType);
			return (true);

		case 'name':
			ReadCutString(data, humanName);
			return (true);

		case 'vcid':
			ReadWhole(data, &voiceID);
			return (true);
	}

	return (false);
}

int32 HumanProperty::GetSettingCount(void) const
{
	// Three values and the heading, which takes an index of its own.
	return (4);
}

Setting *HumanProperty::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new HeadingSetting('GNRL', GameString(StringID('PROP', 'humn', 'GNRL'))));

		case 1:
		{
			// Menu positions are the stored values: 0 is the male entry and 1 the female one.
			// Reordering the items would change the meaning of stored data.
			MenuSetting *menu = new MenuSetting('TYPE', humanType, GameString(StringID('PROP', 'humn', 'GNRL', 'TYPE')), 2);
			menu->SetItemTitle(0, GameString(StringID('PROP', 'humn', 'GNRL', 'TYPE', 'MALE')));
			menu->SetItemTitle(1, GameString(StringID('PROP', 'humn', 'GNRL', 'TYPE', 'FEML')));
			return (menu);
		}

		case 2:
			return (new TextSetting('NAME', humanName, GameString(StringID('PROP', 'humn', 'GNRL', 'NAME')), kMaxHumanNameLength));

		case 3:
			return (NewIntegerTextSetting('VCID', voiceID, GameString(StringID('PROP', 'humn', 'GNRL', 'VCID')), kVoiceTextLength, &EditableTextElement::NumberKeyFilter));
	}

	return (nullptr);
}

// One setting comes in per call and changes at most one member. The heading matches none of the
// branches and is ignored.
void HumanProperty::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == 'TYPE') && (setting->GetSettingType() == 'MENU'))
	{
		humanType = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
	}
	else if (const char *name = GetSettingText(setting, 'NAME'))
	{
		humanName = name;
	}
	else if (const char *voice = GetSettingText(setting, 'VCID'))
	{
		voiceID = Text::StringToInteger(voice);
	}
}

bool HumanProperty::ValidNode(const Node *node)
{
	return (IsGeometry(node));
}

InfoProperty::InfoProperty() : Property('info')
{
	minValue = 0;
	maxValue = 0;
}

Property *InfoProperty::Replicate(void) const
{
	return (new InfoProperty(*this));
}

void InfoProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	data << ChunkHeader{'minv', 4} << minValue;
	data << ChunkHeader{'maxv', 4} << maxValue;
	data << TerminatorChunk;
}

// A bound whose chunk is missing keeps its value, which is 0 in a new property.
void InfoProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &InfoProperty::UnpackChunk, data, unpackFlags);
}

bool InfoProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'minv':
			ReadWhole(data, &minValue);
			return (true);

		case 'maxv':
			ReadWhole(data, &maxValue);
			return (true);
	}

	return (false);
}

int32 InfoProperty::GetSettingCount(void) const
{
	return (2);
}

Setting *InfoProperty::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (NewIntegerTextSetting('MINV', minValue, GameString(StringID('PROP', 'info', 'MINV')), kInfoTextLength, nullptr));

		case 1:
			return (NewIntegerTextSetting('MAXV', maxValue, GameString(StringID('PROP', 'info', 'MAXV')), kInfoTextLength, nullptr));
	}

	return (nullptr);
}

// A setting has one identifier, so at most one bound changes per call; the other has to come in a
// setting of its own.
void InfoProperty::SetSetting(const Setting *setting)
{
	if (const char *minText = GetSettingText(setting, 'MINV'))
	{
		minValue = Text::StringToInteger(minText);
	}
	else if (const char *maxText = GetSettingText(setting, 'MAXV'))
	{
		maxValue = Text::StringToInteger(maxText);
	}
}

bool InfoProperty::ValidNode(const Node *node)
{
	return (IsMarker(node));
}

namespace
{
	// The car's figures in packing order: their setting codes and their chunk codes.
	const Type kCarSettingKeys[CarProperty::kCarValueCount] = {'LENG', 'MASS', 'MAXS', 'ACCL'};
	// Both tables and carValue share one index, so a new figure needs an entry at the same place
	// in each and a higher kCarValueCount. Stored data is matched by these codes; changing one
	// makes the figure unknown in data packed before.
	const Type kCarChunkTypes[CarProperty::kCarValueCount] = {'leng', 'mass', 'maxs', 'accl'};
}

CarProperty::CarProperty() : Property('carp')
{
	for (int32 a = 0; a < kCarValueCount; a++)
	{
		carValue[a] = 0.0F;
	}
}

Property *CarProperty::Replicate(void) const
{
	return (new CarProperty(*this));
}

void CarProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	for (int32 a = 0; a < kCarValueCount; a++)
	{
		// Every figure gets its own 4-byte chunk, so UnpackChunk can find it by code whatever the
		// order.
		data << ChunkHeader{kCarChunkTypes[a], 4} << carValue[a];
	}

	data << TerminatorChunk;
}

void CarProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &CarProperty::UnpackChunk, data, unpackFlags);
}

// Looks the code up in the table instead of naming the cases; the position found is also the
// figure's index in carValue.
bool CarProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	for (int32 a = 0; a < kCarValueCount; a++)
	{
		if (chunk->chunkType == kCarChunkTypes[a])
		{
			ReadWhole(data, &carValue[a]);
			return (true);
		}
	}

	return (false);
}

int32 CarProperty::GetSettingCount(void) const
{
	return (kCarValueCount);
}

Setting *CarProperty::GetSetting(int32 index) const
{
	if ((index < 0) || (index >= kCarValueCount))
	{
		return (nullptr);
	}

	// The same key identifies the setting and ends the string identifier of its title, so a new
	// figure also needs a text under that key.
	Type key = kCarSettingKeys[index];
	return (NewFloatTextSetting(key, carValue[index], GameString(StringID('PROP', 'carp', key))));
}

void CarProperty::SetSetting(const Setting *setting)
{
	for (int32 a = 0; a < kCarValueCount; a++)
	{
		const char *text = GetSettingText(setting, kCarSettingKeys[a]);
		if (text)
		{
			carValue[a] = Text::StringToFloat(text);
			// The keys differ, so nothing further can match once one figure has been set.
			return;
		}
	}
}

bool CarProperty::ValidNode(const Node *node)
{
	return (IsGeometry(node));
}

// The radius stays 0 until it is edited or unpacked, so code that divides by it has to allow for
// that.
TireProperty::TireProperty() : Property('tire')
{
	tireRadius = 0.0F;
}

Property *TireProperty::Replicate(void) const
{
	return (new TireProperty(*this));
}

void TireProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	data << ChunkHeader{'radi', 4} << tireRadius;
	data << TerminatorChunk;
}

void TireProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &TireProperty::UnpackChunk, data, unpackFlags);
}

bool TireProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != 'radi')
	{
		return (false);
	}

	ReadWhole(data, &tireRadius);
	return (true);
}

int32 TireProperty::GetSettingCount(void) const
{
	return (1);
}

Setting *TireProperty::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	return (NewFloatTextSetting('RADI', tireRadius, GameString(StringID('PROP', 'tire', 'RADI'))));
}

void TireProperty::SetSetting(const Setting *setting)
{
	const char *text = GetSettingText(setting, 'RADI');
	if (text)
	{
		tireRadius = Text::StringToFloat(text);
	}
}

bool TireProperty::ValidNode(const Node *node)
{
	return (IsGeometry(node));
}

// Another property without data: it marks a node by its presence alone.
TrafficProperty::TrafficProperty() : Property('traf')
{
}

Property *TrafficProperty::Replicate(void) const
{
	return (new TrafficProperty(*this));
}

bool TrafficProperty::ValidNode(const Node *node)
{
	// The node type is tested first because the cast to Marker is valid only for a marker; &&
	// stops before the cast for other nodes. Of the markers, only locators qualify.
	return ((IsMarker(node)) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerLocator));
}

// A new caption is opaque green. The two node pointers start out null and are neither packed nor
// copied.
CaptionProperty::CaptionProperty() : Property('capt'), captionColor(0.0F, 1.0F, 0.0F, 1.0F)
{
	activatorNode = nullptr;
	captionNode = nullptr;
}

// Written out so that only the text and the colour are copied. The node pointers belong to the
// original's place in the world, and a copy starts without them. A member added to the class must
// be added here as well if copies should keep it.
CaptionProperty::CaptionProperty(const CaptionProperty& property) : Property(property), captionText(property.captionText), captionColor(property.captionColor)
{
	activatorNode = nullptr;
	captionNode = nullptr;
}

Property *CaptionProperty::Replicate(void) const
{
	return (new CaptionProperty(*this));
}

void CaptionProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	// An empty caption writes no name chunk. Reading such data leaves the text as it was, which is
	// empty in a new property.
	if (captionText[0] != 0)
	{
		PackString(data, 'name', captionText);
	}

	// Four floats, red, green, blue and alpha, make up the 16 bytes.
	data << ChunkHeader{'colr', 16} << captionColor;
	data << TerminatorChunk;
}

void CaptionProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	UnpackChunkList(this, &CaptionProperty::UnpackChunk, data, unpackFlags);
}

bool CaptionProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'name':
			ReadCutString(data, captionText);
			return (true);

		case 'colr':
			ReadWhole(data, &captionColor);
			return (true);
	}

	return (false);
}

int32 CaptionProperty::GetSettingCount(void) const
{
	return (2);
}

Setting *CaptionProperty::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new TextSetting('NAME', captionText, GameString(StringID('PROP', 'capt', 'NAME')), kMaxCaptionLength));

		case 1:
		{
			// One text serves for both title arguments of the colour setting.
			const char *title = GameString(StringID('PROP', 'capt', 'COLR'));
			return (new ColorSetting('COLR', captionColor, title, title, 0));
		}
	}

	return (nullptr);
}

void CaptionProperty::SetSetting(const Setting *setting)
{
	if (const char *text = GetSettingText(setting, 'NAME'))
	{
		// Here 'COLR' is both the identifier and the setting type. The second test is still
		// needed, as it is what makes the cast to ColorSetting valid.
		captionText = text;
	}
	else if ((setting->GetSettingIdentifier() == 'COLR') && (setting->GetSettingType() == 'COLR'))
	{
		captionColor = static_cast<const ColorSetting *>(setting)->GetColor();
	}
}
