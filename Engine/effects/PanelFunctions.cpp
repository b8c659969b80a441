/*
 * Defines the functions that scripts run on a panel controller, and registers them with it. Every
 * function holds an item key, kept in PanelItemFunction. Its Execute walks the controller's item
 * list, changes or reads the items that Matches accepts, and then calls Complete. The same fields
 * travel three ways: Compress and Decompress for messages, Pack and Unpack for stored data,
 * GetSetting and SetSetting for editing. In both stream forms a derived class calls the base
 * version first, so the key precedes its own fields, and reading must follow the order of writing.
 */
#include "effects/PanelController.h"
#include "core/StringTable.h"
#include "controllers/MethodFlow.h"
#include "devices/Compressor.h"
#include "graphics/Texture.h"
#include "interface/EditableText.h"
#include "interface/InterfaceMgr.h"

#include <cstring>
#include <type_traits>

using namespace Kz;

namespace
{
	// A message text cut to the buffer: the reader moves past the copied characters and the NUL.
	bool ReadCutText(Decompressor& data, char *text, int32 maxLength)
	{
		int32 length = 0;
		for (;;)
		{
			uint8 c = 0;
			data >> c;
			if (data.Failed())
			{
				// Even a failed read leaves a terminated string, holding what arrived before the
				// failure.
				text[length] = 0;
				return (false);
			}

			if (c == 0)
			{
				break;
			}

			// Characters past the limit are read and dropped, so the stream stays in step for the
			// next field. With maxLength 4, "abcdef" and its NUL use up seven bytes and text holds
			// "abcd". The buffer needs maxLength + 1 bytes.
			if (length < maxLength)
			{
				text[length++] = (char) c;
			}
		}

		text[length] = 0;
		return (true);
	}

	const char *FunctionTitle(Type kind, Type identifier)
	{
		return (InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', kind, identifier)));
	}

	// One level deeper than FunctionTitle, for the entries of a menu setting.
	const char *FunctionItemTitle(Type kind, Type identifier, Type item)
	{
		return (InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', kind, identifier, item)));
	}

	// A four-character code edited as text.
	Setting *CodeSetting(Type identifier, uint32 code, const char *title)
	{
		return (new TextSetting(identifier, Text::TypeToString(code), title, 4));
	}

	void TakeCode(const Setting *setting, uint32 *code)
	{
		// The check guards the downcast; a setting of another type leaves the code unchanged.
		if (setting->GetSettingType() == 'TEXT')
		{
			*code = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
		}
	}

	// Gives null both for a null controller and for one of another type. The Execute methods then
	// start with a null item, skip their loop and still reach Complete.
	PanelController *Panel(Controller *controller)
	{
		return (((controller) && (controller->GetControllerType() == kControllerPanel)) ? static_cast<PanelController *>(controller) : nullptr);
	}

	// Ties one function class to one type code, which also selects the display title from the
	// engine strings. The same class may be registered under several codes.
	template <class functionClass> class PanelFunctionReg : public FunctionRegistration
	{
		private:

			// Kept here because Construct has to pass it to classes that serve more than one code.
			Type	registeredType;

		public:

			PanelFunctionReg(ControllerRegistration *registration, Type type, uint32 flags) :
					FunctionRegistration(registration, type, InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', type)), flags),
					registeredType(type)
			{
			}

			Function *Construct(void) const override
			{
				// The choice is made at compile time: PanelFlagFunction and PanelGetFunction take
				// the code as a constructor argument, while classes such as SetColorFunction set
				// their own. A plain if would not compile, as one of the two branches is
				// ill-formed for each class.
				if constexpr (std::is_constructible_v<functionClass, Type>)
				{
					return (new functionClass(registeredType));
				}
				else
				{
					return (new functionClass);
				}
			}
	};

	// Shared by the functions that change the state of items, unlike the getters and the script
	// trigger.
	constexpr uint32 kRemoteJournal = FunctionRegistration::kFunctionRemote | FunctionRegistration::kFunctionJournal;

	// An output value function runs at once.
	constexpr uint32 kFunctionOutput = 1 << 2;
}

void PanelController::RegisterPanelController(void)
{
	static ControllerReg<PanelController> registration(kControllerPanel, nullptr);
	registration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL')));

	// The display name may be set again on a later call, but the function registrations must be
	// created once; without this guard a second call would add a second set to the same controller
	// registration.
	static bool registered = false;
	if (!registered)
	{
		registered = true;

		// Owned by the controller registration's function map.
		static const Type flagType[5] = {'ENAB', 'DSAB', 'SHOW', 'HIDE', 'ACTV'};
		for (Type type : flagType)
		{
			// ACTV goes without the remote and journal flags: it runs a script and sets no item
			// state itself.
			new PanelFunctionReg<PanelFlagFunction>(&registration, type, (type == 'ACTV') ? 0 : kRemoteJournal);
		}

		new PanelFunctionReg<MutatorFlagsFunction>(&registration, 'MFLG', kRemoteJournal);
		// The three getters share one class, which looks at its type code to decide what to read.
		new PanelFunctionReg<PanelGetFunction>(&registration, 'GCLR', kFunctionOutput);
		new PanelFunctionReg<SetColorFunction>(&registration, 'COLR', kRemoteJournal);
		new PanelFunctionReg<PanelGetFunction>(&registration, 'GIMG', kFunctionOutput);
		new PanelFunctionReg<SetImageFunction>(&registration, 'IMAG', kRemoteJournal);
		new PanelFunctionReg<PanelGetFunction>(&registration, 'GTXT', kFunctionOutput);
		new PanelFunctionReg<SetTextFunction>(&registration, 'TEXT', kRemoteJournal);
		new PanelFunctionReg<CameraKeyFunction>(&registration, 'CKEY', kRemoteJournal);
	}
}

PanelItemFunction::PanelItemFunction(Type type) : Function(type, kControllerPanel), itemKey(0)
{
}

void PanelItemFunction::Compress(Compressor& data) const
{
	Function::Compress(data);
	data << itemKey;
}

// The result of the base read is not used; the stream's state after the last read decides for
// both.
bool PanelItemFunction::Decompress(Decompressor& data)
{
	Function::Decompress(data);
	data >> itemKey;
	return (!data.Failed());
}

// Same code and same item key means that the newer function makes the older one pointless. The
// type comparison comes first because it is what permits the cast.
bool PanelItemFunction::OverridesFunction(const Function *function) const
{
	return ((function->GetFunctionType() == GetFunctionType()) && (static_cast<const PanelItemFunction *>(function)->itemKey == itemKey));
}

// The key is written bare, with no chunk header, so it has to be the first value Unpack reads.
void PanelItemFunction::Pack(Packer& data, uint32) const
{
	data << itemKey;
}

void PanelItemFunction::Unpack(Unpacker& data, uint32)
{
	data >> itemKey;
}

int32 PanelItemFunction::GetSettingCount(void) const
{
	return (1);
}

// Index 0 belongs to the item key in every function here. Derived classes number their own
// settings from 1 and send other indices to this method, which answers null for those it does not
// know.
Setting *PanelItemFunction::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (CodeSetting('IDNT', itemKey, FunctionTitle('FUNC', 'IDNT')));
	}

	return (nullptr);
}

// Last stop for settings that a derived class did not take; other identifiers are ignored.
void PanelItemFunction::SetSetting(const Setting *setting)
{
	if (setting->GetSettingIdentifier() == 'IDNT')
	{
		TakeCode(setting, &itemKey);
	}
}

// Enable, disable, show, hide, activate

PanelFlagFunction::PanelFlagFunction(Type type) : PanelItemFunction(type)
{
}

Function *PanelFlagFunction::Replicate(void) const
{
	return (new PanelFlagFunction(*this));
}

// Opposite functions cancel each other as well as equal ones. DSAB overrides an ENAB with the same
// item key, but SHOW does not override ENAB, since they touch different flags.
bool PanelFlagFunction::OverridesFunction(const Function *function) const
{
	Type self = GetFunctionType();
	Type other = function->GetFunctionType();
	bool pair = (((self == 'ENAB') || (self == 'DSAB')) && ((other == 'ENAB') || (other == 'DSAB'))) || (((self == 'SHOW') || (self == 'HIDE')) && ((other == 'SHOW') || (other == 'HIDE')));
	if (pair)
	{
		// The base test would refuse this case when the two codes differ, so the keys are compared
		// directly.
		return (static_cast<const PanelItemFunction *>(function)->GetItemKey() == GetItemKey());
	}

	return (PanelItemFunction::OverridesFunction(function));
}

void PanelFlagFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	Type type = GetFunctionType();
	// The loop does not stop at the first match: items that share a key change together.
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		if (!Matches(item, GetItemKey()))
		{
			continue;
		}

		uint32 flags = item->GetItemFlags();
		switch (type)
		{
			case 'ENAB':
				// Just the one bit changes; the other item flags go back as they were read.
				item->SetItemFlags(flags & ~kPanelItemDisabled);
				break;

			case 'DSAB':
				item->SetItemFlags(flags | kPanelItemDisabled);
				break;

			case 'SHOW':
				item->SetItemFlags(flags & ~kPanelItemHidden);
				// Changing the flag does not touch the element on screen; this call shows or hides
				// it to match.
				item->UpdateVisibility();
				break;

			case 'HIDE':
				item->SetItemFlags(flags | kPanelItemHidden);
				item->UpdateVisibility();
				break;

			case 'ACTV':
				// Items without a script are passed over. The script gets no initiator node, as no
				// interaction started it.
				if (item->GetScriptObject())
				{
					panel->ExecuteScript(item->GetScriptObject(), nullptr, nullptr);
				}

				break;
		}
	}

	// Also reached without a panel or a matching item, so the function still reports its end.
	Complete();
}

// Mutator flags

MutatorFlagsFunction::MutatorFlagsFunction() : PanelItemFunction('MFLG'), mutatorKey(0), mutatorFlags(0)
{
}

Function *MutatorFlagsFunction::Replicate(void) const
{
	return (new MutatorFlagsFunction(*this));
}

void MutatorFlagsFunction::Compress(Compressor& data) const
{
	PanelItemFunction::Compress(data);
	data << mutatorKey << mutatorFlags;
}

bool MutatorFlagsFunction::Decompress(Decompressor& data)
{
	PanelItemFunction::Decompress(data);
	data >> mutatorKey >> mutatorFlags;
	return (!data.Failed());
}

bool MutatorFlagsFunction::OverridesFunction(const Function *function) const
{
	// The base test proves that the types are equal, which makes the cast valid. Functions for
	// different mutators of one item do not override each other.
	return ((PanelItemFunction::OverridesFunction(function)) && (static_cast<const MutatorFlagsFunction *>(function)->mutatorKey == mutatorKey));
}

void MutatorFlagsFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		if (Matches(item, GetItemKey()))
		{
			for (Mutator *mutator = item->GetFirstMutator(); mutator; mutator = mutator->Next())
			{
				// A zero mutatorKey selects all mutators of the matching item.
				if ((mutatorKey == 0) || (mutator->GetMutatorKey() == mutatorKey))
				{
					// The whole flag word is handed over and not merged with the mutator's present
					// flags, so bits absent from mutatorFlags are not carried along.
					mutator->SetMutatorFlags(mutatorFlags);
				}
			}
		}
	}

	Complete();
}

void MutatorFlagsFunction::Pack(Packer& data, uint32 packFlags) const
{
	PanelItemFunction::Pack(data, packFlags);
	data << mutatorKey << mutatorFlags;
}

void MutatorFlagsFunction::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItemFunction::Unpack(data, unpackFlags);
	// These two values have no chunk headers, so their order and size are fixed by Pack.
	data >> mutatorKey >> mutatorFlags;
}

// Get colour, image, text

PanelGetFunction::PanelGetFunction(Type type) : PanelItemFunction(type)
{
}

Function *PanelGetFunction::Replicate(void) const
{
	return (new PanelGetFunction(*this));
}

// Takes the value from the first matching item that can supply it and then stops. If none can, no
// output value is set, yet the function completes.
void PanelGetFunction::Execute(Controller *controller, FunctionMethod *method, ScriptState *state)
{
	PanelController *panel = Panel(controller);
	Type type = GetFunctionType();
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		if (!Matches(item, GetItemKey()))
		{
			continue;
		}

		// Colour is a field of the base item, so the first match of whatever kind answers.
		if (type == 'GCLR')
		{
			// Without a method and its state there is nowhere to store the value, but the search
			// ends all the same.
			if ((method) && (state))
			{
				method->SetOutputValue(state, item->GetItemColor());
			}

			break;
		}

		// A matching item that is not an image is skipped, and a later item with the same key may
		// still answer.
		if ((type == 'GIMG') && (item->GetItemType() == kPanelItemImage))
		{
			if ((method) && (state))
			{
				method->SetOutputValue(state, static_cast<ImagePanelItem *>(item)->GetTextureName());
			}

			break;
		}

		// Null for items that hold no text, which lets the search go on. An empty string is not
		// null, so it counts as an answer.
		const char *text = (type == 'GTXT') ? GetPanelItemText(item) : nullptr;
		if (text)
		{
			if ((method) && (state))
			{
				method->SetOutputValue(state, text);
			}

			break;
		}
	}

	Complete();
}

// Set colour

SetColorFunction::SetColorFunction() : PanelItemFunction('COLR'), functionColor(1.0F, 1.0F, 1.0F, 1.0F)
{
}

Function *SetColorFunction::Replicate(void) const
{
	return (new SetColorFunction(*this));
}

void SetColorFunction::Compress(Compressor& data) const
{
	PanelItemFunction::Compress(data);
	data << functionColor.red << functionColor.green << functionColor.blue << functionColor.alpha;
}

bool SetColorFunction::Decompress(Decompressor& data)
{
	PanelItemFunction::Decompress(data);
	// Read one component at a time in the order red, green, blue, alpha, as Compress writes them.
	data >> functionColor.red >> functionColor.green >> functionColor.blue >> functionColor.alpha;
	return (!data.Failed());
}

void SetColorFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		if (Matches(item, GetItemKey()))
		{
			item->SetItemColor(functionColor);
			// SetItemColor changes the item; this carries the colour on to its element.
			item->UpdateAppearance();
		}
	}

	Complete();
}

void SetColorFunction::Pack(Packer& data, uint32 packFlags) const
{
	PanelItemFunction::Pack(data, packFlags);
	data << functionColor;
}

void SetColorFunction::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItemFunction::Unpack(data, unpackFlags);
	data >> functionColor;
}

// Set image

SetImageFunction::SetImageFunction() : PanelItemFunction('IMAG')
{
	textureName[0] = 0;
}

void SetImageFunction::SetTextureName(const char *name)
{
	// Null becomes an empty name, and a name beyond the limit is cut.
	Text::CopyText((name) ? name : "", textureName, kMaxPanelItemNameLength);
}

Function *SetImageFunction::Replicate(void) const
{
	return (new SetImageFunction(*this));
}

void SetImageFunction::Compress(Compressor& data) const
{
	PanelItemFunction::Compress(data);
	data.WriteText(textureName, kMaxPanelItemNameLength);
}

bool SetImageFunction::Decompress(Decompressor& data)
{
	PanelItemFunction::Decompress(data);
	return ((ReadCutText(data, textureName, kMaxPanelItemNameLength)) && (!data.Failed()));
}

void SetImageFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		// The type test must stand before the cast below, since items of other kinds can match the
		// same key.
		if ((Matches(item, GetItemKey())) && (item->GetItemType() == kPanelItemImage))
		{
			static_cast<ImagePanelItem *>(item)->SetTextureName(textureName);
			item->UpdateAppearance();
		}
	}

	Complete();
}

void SetImageFunction::Pack(Packer& data, uint32 packFlags) const
{
	PanelItemFunction::Pack(data, packFlags);
	// The name follows the bare key as a chunk, and the terminator tells the chunk reader where to
	// stop.
	data << ChunkHeader{'TNAM', Packer::GetStringSize(textureName)};
	data.WriteString(textureName);
	data << TerminatorChunk;
}

void SetImageFunction::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItemFunction::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SetImageFunction::UnpackChunk, data, unpackFlags);
}

bool SetImageFunction::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == 'TNAM')
	{
		ReadCutString(data, textureName, kMaxPanelItemNameLength);
		return (true);
	}

	// False tells the chunk reader that this chunk was not recognised and not read.
	return (false);
}

// Set text

SetTextFunction::SetTextFunction() : PanelItemFunction('TEXT'), textMode('REPL'), maxLength(0)
{
	functionText[0] = 0;
}

void SetTextFunction::SetText(const char *text)
{
	Text::CopyText((text) ? text : "", functionText, kMaxFunctionTextLength);
}

Function *SetTextFunction::Replicate(void) const
{
	return (new SetTextFunction(*this));
}

// Applies the mode to a text in place. With maxLength 10, a text "Score: " and a functionText
// "12345", APND gives "Score: 123" and PPND gives "12345Score".
void SetTextFunction::ChangeText(char (&text)[kMaxPanelItemTextLength + 1]) const
{
	// Zero means no limit of its own, so the buffer's capacity applies; a larger maxLength is
	// brought down to that capacity, which keeps text[limit] inside the array.
	int32 limit = (maxLength > 0) ? std::min(maxLength, (int32) kMaxPanelItemTextLength) : kMaxPanelItemTextLength;
	if (textMode == 'APND')
	{
		int32 length = Text::GetTextLength(text);
		Text::CopyText(functionText, &text[length], kMaxPanelItemTextLength - length);
		// Cuts a result that is too long. In a shorter one this lands behind the existing NUL and
		// changes nothing visible.
		text[limit] = 0;
	}
	else if (textMode == 'PPND')
	{
		// The new text goes in front, so the result is built aside; writing straight into text
		// would overwrite the part still to be copied.
		char result[kMaxPanelItemTextLength + 1];
		int32 length = Text::CopyText(functionText, result, kMaxPanelItemTextLength);
		Text::CopyText(text, &result[length], kMaxPanelItemTextLength - length);
		result[limit] = 0;
		Text::CopyText(result, text, kMaxPanelItemTextLength);
	}
	else
	{
		// A replacement is bounded by the buffer alone; maxLength plays no part in this mode.
		Text::CopyText(functionText, text, kMaxPanelItemTextLength);
	}
}

void SetTextFunction::Compress(Compressor& data) const
{
	PanelItemFunction::Compress(data);
	data << textMode << (uint16) maxLength;
	data.WriteText(functionText, kMaxFunctionTextLength);
}

bool SetTextFunction::Decompress(Decompressor& data)
{
	PanelItemFunction::Decompress(data);
	uint16 length = 0;
	data >> textMode >> length;
	// The 16 bits are read back as signed, so 65535 arrives as -1 and the message is refused
	// below.
	maxLength = (int16) length;
	if ((data.Failed()) || (maxLength < 0))
	{
		return (false);
	}

	return ((ReadCutText(data, functionText, kMaxFunctionTextLength)) && (!data.Failed()));
}

bool SetTextFunction::OverridesFunction(const Function *function) const
{
	// An append or prepend builds on the text that earlier functions left, so it overrides none of
	// them. Only a replacement makes them pointless.
	return ((textMode == 'REPL') && (PanelItemFunction::OverridesFunction(function)));
}

void SetTextFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		const char *itemText = (Matches(item, GetItemKey())) ? GetPanelItemText(item) : nullptr;
		if (itemText)
		{
			// ChangeText edits a full-size buffer in place, so the item's text is copied out,
			// changed and then set again, which also refreshes the element.
			char text[kMaxPanelItemTextLength + 1];
			Text::CopyText(itemText, text, kMaxPanelItemTextLength);
			ChangeText(text);
			SetPanelItemText(item, text);
		}
	}

	Complete();
}

void SetTextFunction::Pack(Packer& data, uint32 packFlags) const
{
	PanelItemFunction::Pack(data, packFlags);
	// Eight bytes: four for the mode and four for maxLength.
	data << ChunkHeader{'MODE', 8} << textMode << maxLength;
	data << ChunkHeader{'TEXT', Packer::GetStringSize(functionText)};
	data.WriteString(functionText);
	data << TerminatorChunk;
}

void SetTextFunction::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItemFunction::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SetTextFunction::UnpackChunk, data, unpackFlags);
}

bool SetTextFunction::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'MODE':
			data >> textMode >> maxLength;
			// A negative stored limit becomes 0, which means no limit.
			maxLength = std::max(maxLength, 0);
			return (true);

		case 'TEXT':
			ReadCutString(data, functionText, kMaxFunctionTextLength);
			return (true);
	}

	return (false);
}

// Settings

int32 MutatorFlagsFunction::GetSettingCount(void) const
{
	return (4);
}

Setting *MutatorFlagsFunction::GetSetting(int32 index) const
{
	switch (index)
	{
		case 1:
			return (CodeSetting('MUTR', mutatorKey, FunctionTitle('FUNC', 'MUTR')));
		case 2:
			return (new BooleanSetting('DSAB', (mutatorFlags & kMutatorDisabled) != 0, FunctionTitle('MFLG', 'DSAB')));
		case 3:
			return (new BooleanSetting('RVRS', (mutatorFlags & kMutatorReverse) != 0, FunctionTitle('MFLG', 'RVRS')));
	}

	// Index 0 is the inherited item key.
	return (PanelItemFunction::GetSetting(index));
}

void MutatorFlagsFunction::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	if (identifier == 'MUTR')
	{
		TakeCode(setting, &mutatorKey);
	}
	else if (((identifier == 'DSAB') || (identifier == 'RVRS')) && (setting->GetSettingType() == 'BOOL'))
	{
		// Both switches share this path; just the named bit is set or cleared and the other stays.
		uint32 bit = (identifier == 'DSAB') ? kMutatorDisabled : kMutatorReverse;
		mutatorFlags = (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? (mutatorFlags | bit) : (mutatorFlags & ~bit);
	}
	else
	{
		PanelItemFunction::SetSetting(setting);
	}
}

int32 SetColorFunction::GetSettingCount(void) const
{
	return (2);
}

Setting *SetColorFunction::GetSetting(int32 index) const
{
	if (index == 1)
	{
		return (new ColorSetting('COLR', functionColor, FunctionTitle('COLR', 'COLR'), FunctionTitle('COLR', 'CPIK'), 1));
	}

	return (PanelItemFunction::GetSetting(index));
}

void SetColorFunction::SetSetting(const Setting *setting)
{
	// The identifier is tested first, so a COLR setting of the wrong type is dropped here and not
	// passed to the base.
	if (setting->GetSettingIdentifier() != 'COLR')
	{
		PanelItemFunction::SetSetting(setting);
	}
	else if (setting->GetSettingType() == 'COLR')
	{
		functionColor = static_cast<const ColorSetting *>(setting)->GetColor();
	}
}

int32 SetImageFunction::GetSettingCount(void) const
{
	return (2);
}

Setting *SetImageFunction::GetSetting(int32 index) const
{
	if (index == 1)
	{
		return (new ResourceSetting('TNAM', textureName, FunctionTitle('IMAG', 'TNAM'), FunctionTitle('IMAG', 'TPCK'), &TextureResource::descriptor));
	}

	return (PanelItemFunction::GetSetting(index));
}

void SetImageFunction::SetSetting(const Setting *setting)
{
	if (setting->GetSettingIdentifier() != 'TNAM')
	{
		PanelItemFunction::SetSetting(setting);
	}
	else if (setting->GetSettingType() == 'RSRC')
	{
		SetTextureName(static_cast<const ResourceSetting *>(setting)->GetResourceName());
	}
}

int32 SetTextFunction::GetSettingCount(void) const
{
	return (4);
}

Setting *SetTextFunction::GetSetting(int32 index) const
{
	switch (index)
	{
		case 1:
			return (new TextSetting('TEXT', functionText, FunctionTitle('TEXT', 'TEXT'), kMaxFunctionTextLength));
		case 2:
		{
			// The positions 0, 1 and 2 must agree with the order of kModes in SetSetting. An
			// unknown mode shows as 0, replace.
			MenuSetting *menu = new MenuSetting('MODE', (textMode == 'APND') ? 1 : ((textMode == 'PPND') ? 2 : 0), FunctionTitle('TEXT', 'MODE'), 3);
			menu->SetItemTitle(0, FunctionItemTitle('TEXT', 'MODE', 'REPL'));
			menu->SetItemTitle(1, FunctionItemTitle('TEXT', 'MODE', 'APND'));
			menu->SetItemTitle(2, FunctionItemTitle('TEXT', 'MODE', 'PPND'));
			return (menu);
		}
		case 3:
			// Three characters and a digit filter keep the typed limit within 0 to 999.
			return (new TextSetting('LENG', String<15>(maxLength), FunctionTitle('TEXT', 'LENG'), 3, &EditableTextElement::NumberKeyFilter));
	}

	return (PanelItemFunction::GetSetting(index));
}

void SetTextFunction::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'TEXT':
			if (setting->GetSettingType() == 'TEXT')
			{
				SetText(static_cast<const TextSetting *>(setting)->GetText());
			}

			break;

		case 'MODE':
			if (setting->GetSettingType() == 'MENU')
			{
				static const Type kModes[3] = {'REPL', 'APND', 'PPND'};
				int32 selection = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
				// A selection outside the menu falls back to replace, and the array is not read
				// out of range.
				textMode = ((selection >= 0) && (selection < 3)) ? kModes[selection] : 'REPL';
			}

			break;

		case 'LENG':
			if (setting->GetSettingType() == 'TEXT')
			{
				// Clamped so that maxLength stays non-negative, which Decompress demands of a
				// received message.
				maxLength = std::max(Text::StringToInteger(static_cast<const TextSetting *>(setting)->GetText()), 0);
			}

			break;

		default:
			PanelItemFunction::SetSetting(setting);
			break;
	}
}

// Camera key

CameraKeyFunction::CameraKeyFunction() : PanelItemFunction('CKEY'), cameraKey(0)
{
}

Function *CameraKeyFunction::Replicate(void) const
{
	return (new CameraKeyFunction(*this));
}

void CameraKeyFunction::Compress(Compressor& data) const
{
	PanelItemFunction::Compress(data);
	data << cameraKey;
}

bool CameraKeyFunction::Decompress(Decompressor& data)
{
	PanelItemFunction::Decompress(data);
	data >> cameraKey;
	return (!data.Failed());
}

void CameraKeyFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		if ((Matches(item, GetItemKey())) && (item->GetItemType() == kPanelItemCamera))
		{
			// Storing the key is enough: the item looks the camera up again in its Move, so the
			// view switches then.
			static_cast<CameraPanelItem *>(item)->SetCameraKey(cameraKey);
		}
	}

	Complete();
}

void CameraKeyFunction::Pack(Packer& data, uint32 packFlags) const
{
	PanelItemFunction::Pack(data, packFlags);
	data << cameraKey;
}

void CameraKeyFunction::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PanelItemFunction::Unpack(data, unpackFlags);
	// Written bare behind the item key, so it is read without a chunk list.
	data >> cameraKey;
}

int32 CameraKeyFunction::GetSettingCount(void) const
{
	return (2);
}

Setting *CameraKeyFunction::GetSetting(int32 index) const
{
	if (index == 1)
	{
		return (CodeSetting('CKEY', cameraKey, FunctionTitle('CKEY', 'CKEY')));
	}

	return (PanelItemFunction::GetSetting(index));
}

void CameraKeyFunction::SetSetting(const Setting *setting)
{
	// CKEY is taken here; the item key and the rest go to the base.
	if (setting->GetSettingIdentifier() == 'CKEY')
	{
		TakeCode(setting, &cameraKey);
	}
	else
	{
		PanelItemFunction::SetSetting(setting);
	}
}
