/*
 * Carries changes for one controller as messages that can be written to a compressed stream and
 * rebuilt from it. Compress writes the base part first and then the payload, and Decompress must
 * read the same fields in the same order. Functions and settings are polymorphic, so their type
 * goes ahead of their data and the receiver builds the right object before filling it.
 * OverridesMessage decides whether a message takes the place of an older one; it does not compare
 * controller indices, so both must concern the same controller.
 */
#include "controllers/ControllerMessages.h"
#include "controllers/Controller.h"
#include "devices/Compressor.h"
#include "interface/Setting.h"
#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;

bool ControllerPairMessage::OverridesMessage(const ControllerMessage *message) const
{
	uint32 type = message->GetControllerMessageType();
	// The two types of a pair must be consecutive numbers with firstType the lower. With a
	// firstType of 10, types 10 and 11 match and 12 does not, so each half of a pair replaces the
	// other as well as itself.
	return ((type == firstType) || (type == firstType + 1));
}

ShaderParameterMessage::ShaderParameterMessage(int32 index) : ControllerMessage(kControllerMessageShaderParameter, index)
{
	parameterSlot = 0;
	parameterValue.Set(0.0F, 0.0F, 0.0F, 0.0F);
}

ShaderParameterMessage::ShaderParameterMessage(int32 index, int32 slot, const Vector4D& value) : ControllerMessage(kControllerMessageShaderParameter, index)
{
	parameterSlot = slot;
	parameterValue = value;
}

void ShaderParameterMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << parameterSlot << parameterValue.x << parameterValue.y << parameterValue.z << parameterValue.w;
}

bool ShaderParameterMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	data >> parameterSlot >> parameterValue.x >> parameterValue.y >> parameterValue.z >> parameterValue.w;
	// One check covers all five reads. After a false result the fields may be partly overwritten,
	// so the message should be dropped.
	return (!data.Failed());
}

bool ShaderParameterMessage::OverridesMessage(const ControllerMessage *message) const
{
	if (message->GetControllerMessageType() != kControllerMessageShaderParameter)
	{
		return (false);
	}

	// Slots are independent: a new value for slot 1 replaces an older one for slot 1 but leaves a
	// message for slot 0 in force.
	return (static_cast<const ShaderParameterMessage *>(message)->parameterSlot == parameterSlot);
}

MaterialColorMessage::MaterialColorMessage(int32 index) : ControllerMessage(kControllerMessageMaterialColor, index)
{
	attributeType = 0;
	materialColor.Set(0.0F, 0.0F, 0.0F, 0.0F);
}

MaterialColorMessage::MaterialColorMessage(int32 index, Type attribute, const ColorRGBA& color) : ControllerMessage(kControllerMessageMaterialColor, index)
{
	attributeType = attribute;
	materialColor = color;
}

void MaterialColorMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << attributeType << materialColor.red << materialColor.green << materialColor.blue << materialColor.alpha;
}

bool MaterialColorMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	data >> attributeType >> materialColor.red >> materialColor.green >> materialColor.blue >> materialColor.alpha;
	return (!data.Failed());
}

bool MaterialColorMessage::OverridesMessage(const ControllerMessage *message) const
{
	return (message->GetControllerMessageType() == kControllerMessageMaterialColor);
}

FunctionMessage::FunctionMessage(int32 index) : ControllerMessage(kControllerMessageFunction, index)
{
	messageFunction = nullptr;
}

FunctionMessage::FunctionMessage(int32 index, const Function *function) : ControllerMessage(kControllerMessageFunction, index)
{
	// The message owns this copy and deletes it in its destructor, while the caller keeps its own
	// function. The argument must not be null.
	messageFunction = function->Replicate();
}

FunctionMessage::~FunctionMessage()
{
	delete messageFunction;
}

void FunctionMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	if (messageFunction)
	{
		data << messageFunction->GetFunctionType();
		messageFunction->Compress(data);
	}
}

bool FunctionMessage::Decompress(Decompressor& data)
{
	// A message that already holds a function refuses to be filled again, since overwriting the
	// pointer would leak the first one.
	if ((!ControllerMessage::Decompress(data)) || (messageFunction))
	{
		return (false);
	}

	// Function types are looked up per controller type, so the receiver must find the addressed
	// controller in the current world first. A message that arrives before its controller exists
	// there is refused.
	const World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	const Controller *controller = (world) ? world->GetController(GetControllerIndex()) : nullptr;
	if (!controller)
	{
		return (false);
	}

	Type functionType = 0;
	data >> functionType;
	const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(controller->GetControllerType());
	if ((data.Failed()) || (!registration))
	{
		return (false);
	}

	// From here on the message owns the function, so if reading its data fails the destructor
	// still frees it.
	messageFunction = registration->ConstructFunction(functionType);
	if (!messageFunction)
	{
		return (false);
	}

	// The function's own data repeats its type; a message whose two types differ is damaged.
	return ((messageFunction->Decompress(data)) && (messageFunction->GetFunctionType() == functionType) && (!data.Failed()));
}

bool FunctionMessage::OverridesMessage(const ControllerMessage *message) const
{
	if (message->GetControllerMessageType() != kControllerMessageFunction)
	{
		return (false);
	}

	const Function *older = static_cast<const FunctionMessage *>(message)->messageFunction;
	// Whether one call makes another obsolete is left to the functions themselves; a message
	// without a function takes no part.
	return ((older) && (messageFunction) && (older->OverridesFunction(messageFunction)));
}

SettingMessage::SettingMessage(int32 index) : ControllerMessage(kControllerMessageSetting, index)
{
	settingCategory = 0;
	messageSetting = nullptr;
}

SettingMessage::SettingMessage(int32 index, Type category, const Setting *setting) : ControllerMessage(kControllerMessageSetting, index)
{
	settingCategory = category;
	messageSetting = setting->Replicate();
}

SettingMessage::~SettingMessage()
{
	delete messageSetting;
}

void SettingMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	if (messageSetting)
	{
		// The setting's type comes before the category because Decompress has to build the setting
		// from it first.
		data << messageSetting->GetSettingType() << settingCategory;
		messageSetting->Compress(data);
	}
}

bool SettingMessage::Decompress(Decompressor& data)
{
	if ((!ControllerMessage::Decompress(data)) || (messageSetting))
	{
		return (false);
	}

	Type settingType = 0;
	data >> settingType;
	// Checked before the factory is used, so that a type which could not be read is never used to
	// build a setting.
	if (data.Failed())
	{
		return (false);
	}

	// The setting factory reads packed data: the type is handed to it as such, in this machine's order.
	Unpacker typeData(&settingType, 4, kPackNativeOrder, 0);
	messageSetting = Setting::Construct(typeData);
	if (!messageSetting)
	{
		return (false);
	}

	data >> settingCategory;
	return ((!data.Failed()) && (messageSetting->Decompress(data)) && (!data.Failed()));
}

bool SettingMessage::OverridesMessage(const ControllerMessage *message) const
{
	if (message->GetControllerMessageType() != kControllerMessageSetting)
	{
		return (false);
	}

	const Setting *older = static_cast<const SettingMessage *>(message)->messageSetting;
	// Settings are matched by identifier and not by value, so a later value for the same setting
	// replaces the earlier one.
	return ((older) && (messageSetting) && (older->GetSettingIdentifier() == messageSetting->GetSettingIdentifier()));
}
