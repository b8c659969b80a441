#pragma once

#include "core/Vector.h"
#include "devices/MessageMgr.h"

namespace Kz
{
	class Function;
	class Setting;

	// The controller message types that every controller understands; the types below belong to the classes.
	enum : uint32
	{
		kControllerMessageShaderParameter		= 241,
		kControllerMessageMaterialColor			= 242,
		kControllerMessageStopSource			= 243,
		kControllerMessagePlaySource			= 244,
		kControllerMessageHideGeometry			= 245,
		kControllerMessageShowGeometry			= 246,
		kControllerMessageDisableInteractivity	= 247,
		kControllerMessageEnableInteractivity	= 248,
		kControllerMessageDeleteNode			= 249,
		kControllerMessageDisableNode			= 250,
		kControllerMessageEnableNode			= 251,
		kControllerMessageSleep					= 252,
		kControllerMessageWake					= 253,
		kControllerMessageFunction				= 254,
		kControllerMessageSetting				= 255
	};

	// A message of one of two types that set and clear the same state: a newer one of either type replaces an
	// older one of either.
	class ControllerPairMessage : public ControllerMessage
	{
		private:

			uint32		firstType;

		protected:

			ControllerPairMessage(uint32 type, int32 index, uint32 first) : ControllerMessage(type, index)
			{
				firstType = first;
			}

		public:

			bool OverridesMessage(const ControllerMessage *message) const override;
	};

	class ShaderParameterMessage : public ControllerMessage
	{
		private:

			int32		parameterSlot;
			Vector4D	parameterValue;

		public:

			explicit ShaderParameterMessage(int32 index);
			ShaderParameterMessage(int32 index, int32 slot, const Vector4D& value);

			int32 GetParameterSlot(void) const
			{
				return (parameterSlot);
			}

			const Vector4D& GetParameterValue(void) const
			{
				return (parameterValue);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;

			// Only an older message for the same slot is replaced.
			bool OverridesMessage(const ControllerMessage *message) const override;
	};

	class MaterialColorMessage : public ControllerMessage
	{
		private:

			Type		attributeType;
			ColorRGBA	materialColor;

		public:

			explicit MaterialColorMessage(int32 index);
			MaterialColorMessage(int32 index, Type attribute, const ColorRGBA& color);

			Type GetAttributeType(void) const
			{
				return (attributeType);
			}

			const ColorRGBA& GetMaterialColor(void) const
			{
				return (materialColor);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;

			// Any older material colour is replaced, whatever its attribute type.
			bool OverridesMessage(const ControllerMessage *message) const override;
	};

	// kControllerMessageStopSource or kControllerMessagePlaySource.
	class SourcePlayStopMessage : public ControllerPairMessage
	{
		public:

			SourcePlayStopMessage(uint32 type, int32 index) : ControllerPairMessage(type, index, kControllerMessageStopSource)
			{
			}
	};

	// kControllerMessageHideGeometry or kControllerMessageShowGeometry.
	class GeometryVisibilityMessage : public ControllerPairMessage
	{
		public:

			GeometryVisibilityMessage(uint32 type, int32 index) : ControllerPairMessage(type, index, kControllerMessageHideGeometry)
			{
			}
	};

	// kControllerMessageDisableInteractivity or kControllerMessageEnableInteractivity.
	class NodeInteractivityMessage : public ControllerPairMessage
	{
		public:

			NodeInteractivityMessage(uint32 type, int32 index) : ControllerPairMessage(type, index, kControllerMessageDisableInteractivity)
			{
			}
	};

	// kControllerMessageDisableNode or kControllerMessageEnableNode.
	class NodeEnableDisableMessage : public ControllerPairMessage
	{
		public:

			NodeEnableDisableMessage(uint32 type, int32 index) : ControllerPairMessage(type, index, kControllerMessageDisableNode)
			{
			}
	};

	// kControllerMessageSleep or kControllerMessageWake.
	class WakeSleepMessage : public ControllerPairMessage
	{
		public:

			WakeSleepMessage(uint32 type, int32 index) : ControllerPairMessage(type, index, kControllerMessageSleep)
			{
			}
	};

	// A call of a controller function on every machine. The message owns its copy of the function.
	class FunctionMessage : public ControllerMessage
	{
		private:

			Function		*messageFunction;

		public:

			// Without a function, for Decompress.
			explicit FunctionMessage(int32 index);

			// Copies the function; without memory for the copy the message carries none and does nothing anywhere.
			FunctionMessage(int32 index, const Function *function);

			~FunctionMessage() override;

			Function *GetFunction(void) const
			{
				return (messageFunction);
			}

			void Compress(Compressor& data) const override;

			// The function is built by the registration of the type of the addressed controller of the current
			// world; false when there is no such world, controller, registration or function, or its data is bad.
			bool Decompress(Decompressor& data) override;

			// Replaces an older call when the older function says the newer one overrides it.
			bool OverridesMessage(const ControllerMessage *message) const override;
	};

	// A changed setting of the addressed node's object. The message owns its copy of the setting.
	class SettingMessage : public ControllerMessage
	{
		private:

			Type			settingCategory;
			Setting			*messageSetting;

		public:

			// Without a setting, for Decompress.
			explicit SettingMessage(int32 index);

			// Copies the setting; without memory for the copy the message carries none and does nothing anywhere.
			SettingMessage(int32 index, Type category, const Setting *setting);

			~SettingMessage() override;

			Type GetSettingCategory(void) const
			{
				return (settingCategory);
			}

			const Setting *GetSetting(void) const
			{
				return (messageSetting);
			}

			void Compress(Compressor& data) const override;

			// False for a setting type that no setting class has, and for a value the setting refuses.
			bool Decompress(Decompressor& data) override;

			// Replaces an older setting message with the same identifier, whatever its category.
			bool OverridesMessage(const ControllerMessage *message) const override;
	};
}
