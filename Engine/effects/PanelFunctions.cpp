#include "effects/PanelController.h"
#include "core/StringTable.h"
#include "controllers/MethodFlow.h"
#include "devices/Compressor.h"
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
				text[length] = 0;
				return (false);
			}

			if (c == 0)
			{
				break;
			}

			if (length < maxLength)
			{
				text[length++] = (char) c;
			}
		}

		text[length] = 0;
		return (true);
	}

	PanelController *Panel(Controller *controller)
	{
		return (((controller) && (controller->GetControllerType() == kControllerPanel)) ? static_cast<PanelController *>(controller) : nullptr);
	}

	template <class functionClass> class PanelFunctionReg : public FunctionRegistration
	{
		private:

			Type	registeredType;

		public:

			PanelFunctionReg(ControllerRegistration *registration, Type type, uint32 flags) :
					FunctionRegistration(registration, type, InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', type)), flags),
					registeredType(type)
			{
			}

			Function *Construct(void) const override
			{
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

	constexpr uint32 kRemoteJournal = FunctionRegistration::kFunctionRemote | FunctionRegistration::kFunctionJournal;

	// An output value function runs at once.
	constexpr uint32 kFunctionOutput = 1 << 2;
}

void PanelController::RegisterPanelController(void)
{
	static ControllerReg<PanelController> registration(kControllerPanel, nullptr);
	registration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL')));

	static bool registered = false;
	if (!registered)
	{
		registered = true;

		// Owned by the controller registration's function map.
		static const Type flagType[5] = {'ENAB', 'DSAB', 'SHOW', 'HIDE', 'ACTV'};
		for (Type type : flagType)
		{
			new PanelFunctionReg<PanelFlagFunction>(&registration, type, (type == 'ACTV') ? 0 : kRemoteJournal);
		}

		new PanelFunctionReg<MutatorFlagsFunction>(&registration, 'MFLG', kRemoteJournal);
		new PanelFunctionReg<PanelGetFunction>(&registration, 'GCLR', kFunctionOutput);
		new PanelFunctionReg<SetColorFunction>(&registration, 'COLR', kRemoteJournal);
		new PanelFunctionReg<PanelGetFunction>(&registration, 'GIMG', kFunctionOutput);
		new PanelFunctionReg<SetImageFunction>(&registration, 'IMAG', kRemoteJournal);
		new PanelFunctionReg<PanelGetFunction>(&registration, 'GTXT', kFunctionOutput);
		new PanelFunctionReg<SetTextFunction>(&registration, 'TEXT', kRemoteJournal);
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

bool PanelItemFunction::Decompress(Decompressor& data)
{
	Function::Decompress(data);
	data >> itemKey;
	return (!data.Failed());
}

bool PanelItemFunction::OverridesFunction(const Function *function) const
{
	return ((function->GetFunctionType() == GetFunctionType()) && (static_cast<const PanelItemFunction *>(function)->itemKey == itemKey));
}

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

Setting *PanelItemFunction::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (new TextSetting('IDNT', Text::TypeToString(itemKey), InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', 'FUNC', 'IDNT')), 4));
	}

	return (nullptr);
}

void PanelItemFunction::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == 'IDNT') && (setting->GetSettingType() == 'TEXT'))
	{
		itemKey = Text::StringToType(static_cast<const TextSetting *>(setting)->GetText());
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

bool PanelFlagFunction::OverridesFunction(const Function *function) const
{
	Type self = GetFunctionType();
	Type other = function->GetFunctionType();
	bool pair = (((self == 'ENAB') || (self == 'DSAB')) && ((other == 'ENAB') || (other == 'DSAB'))) || (((self == 'SHOW') || (self == 'HIDE')) && ((other == 'SHOW') || (other == 'HIDE')));
	if (pair)
	{
		return (static_cast<const PanelItemFunction *>(function)->GetItemKey() == GetItemKey());
	}

	return (PanelItemFunction::OverridesFunction(function));
}

void PanelFlagFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	Type type = GetFunctionType();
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
				item->SetItemFlags(flags & ~kPanelItemDisabled);
				break;

			case 'DSAB':
				item->SetItemFlags(flags | kPanelItemDisabled);
				break;

			case 'SHOW':
				item->SetItemFlags(flags & ~kPanelItemHidden);
				item->UpdateVisibility();
				break;

			case 'HIDE':
				item->SetItemFlags(flags | kPanelItemHidden);
				item->UpdateVisibility();
				break;

			case 'ACTV':
				if (item->GetScriptObject())
				{
					panel->ExecuteScript(item->GetScriptObject(), nullptr, nullptr);
				}

				break;
		}
	}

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
				if ((mutatorKey == 0) || (mutator->GetMutatorKey() == mutatorKey))
				{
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

		if (type == 'GCLR')
		{
			if ((method) && (state))
			{
				method->SetOutputValue(state, item->GetItemColor());
			}

			break;
		}

		if ((type == 'GIMG') && (item->GetItemType() == kPanelItemImage))
		{
			if ((method) && (state))
			{
				method->SetOutputValue(state, static_cast<ImagePanelItem *>(item)->GetTextureName());
			}

			break;
		}

		if ((type == 'GTXT') && (item->GetItemType() == kPanelItemText))
		{
			if ((method) && (state))
			{
				method->SetOutputValue(state, static_cast<TextPanelItem *>(item)->GetText());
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

void SetTextFunction::ChangeText(char (&text)[kMaxPanelItemTextLength + 1]) const
{
	int32 limit = (maxLength > 0) ? std::min(maxLength, (int32) kMaxPanelItemTextLength) : kMaxPanelItemTextLength;
	if (textMode == 'APND')
	{
		int32 length = Text::GetTextLength(text);
		Text::CopyText(functionText, &text[length], kMaxPanelItemTextLength - length);
		text[limit] = 0;
	}
	else if (textMode == 'PPND')
	{
		char result[kMaxPanelItemTextLength + 1];
		int32 length = Text::CopyText(functionText, result, kMaxPanelItemTextLength);
		Text::CopyText(text, &result[length], kMaxPanelItemTextLength - length);
		result[limit] = 0;
		Text::CopyText(result, text, kMaxPanelItemTextLength);
	}
	else
	{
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
	maxLength = (int16) length;
	if ((data.Failed()) || (maxLength < 0))
	{
		return (false);
	}

	return ((ReadCutText(data, functionText, kMaxFunctionTextLength)) && (!data.Failed()));
}

bool SetTextFunction::OverridesFunction(const Function *function) const
{
	return ((textMode == 'REPL') && (PanelItemFunction::OverridesFunction(function)));
}

void SetTextFunction::Execute(Controller *controller, FunctionMethod *, ScriptState *)
{
	PanelController *panel = Panel(controller);
	for (PanelItem *item = (panel) ? panel->GetFirstPanelItem() : nullptr; item; item = item->Next())
	{
		if ((Matches(item, GetItemKey())) && (item->GetItemType() == kPanelItemText))
		{
			TextPanelItem *textItem = static_cast<TextPanelItem *>(item);
			char text[kMaxPanelItemTextLength + 1];
			Text::CopyText(textItem->GetText(), text, kMaxPanelItemTextLength);
			ChangeText(text);
			textItem->SetText(text);
			item->UpdateAppearance();
		}
	}

	Complete();
}

void SetTextFunction::Pack(Packer& data, uint32 packFlags) const
{
	PanelItemFunction::Pack(data, packFlags);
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
			maxLength = std::max(maxLength, 0);
			return (true);

		case 'TEXT':
			ReadCutString(data, functionText, kMaxFunctionTextLength);
			return (true);
	}

	return (false);
}
