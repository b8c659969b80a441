#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Packing.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "interface/Setting.h"

namespace Kz
{
	// Key filters of the text settings of script values and methods.
	namespace ScriptKeyFilter
	{
		bool Identifier(uint32 code);
		bool Number(uint32 code);
		bool SignedNumber(uint32 code);
	}

	// What an edited setting of a script value or method holds, when it has the identifier and the kind: the text
	// of a text setting, the selection of a menu setting (-1 otherwise), the colour of a colour setting, the name
	// of a resource setting (null otherwise).
	namespace ScriptSetting
	{
		const char *GetText(const Setting *setting, Type identifier);
		int32 GetSelection(const Setting *setting, Type identifier);
		const ColorRGBA *GetColor(const Setting *setting, Type identifier);

		// False, leaving the value, when the setting is not a check box or integer of the identifier.
		bool GetBoolean(const Setting *setting, Type identifier, bool *value);
		bool GetInteger(const Setting *setting, Type identifier, int32 *value);

		const char *GetResourceName(const Setting *setting, Type identifier);

		// A text of seconds as whole milliseconds, truncated; negative times give 0.
		int32 TextToMilliseconds(const char *text);
	}

	// A packed string of any length, cut to the field it goes into; the field is kept when the read fails.
	template <int32 len> void ReadCutString(Unpacker& data, String<len> *text)
	{
		String<0> packed;
		data.ReadString(packed);
		if (data.GetResult() == kEngineOkay)
		{
			*text = static_cast<const char *>(packed);
		}
	}

	// A named, typed variable of a visual script. A script object or script state keeps its values in a map
	// ordered caselessly by name; a value leaves its map when destroyed. Values come from the script states' heap.
	class Value : public MapElement<Value>, public Packable, public Configurable, public HeapMemory
	{
		public:

			enum : int32
			{
				kMaxValueNameLength = 15
			};

			enum : Type
			{
				kScopeScript	= 'SCPT',		// each script state has its own copy
				kScopeObject	= 'OBJC'		// one value shared by every state of the script object
			};

		private:

			Type							valueType;
			// The kind the contents belong to. The type setting changes only the type code, and the editor then
			// replaces the value; until it does, the packed type still names the contents that follow it.
			Type							kindType;
			Type							valueScope;
			String<kMaxValueNameLength>		valueName;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// Renames the value, keeping its map ordered; refused when another value of the map has the name.
			void Rename(const char *name);

		protected:

			explicit Value(Type type);
			Value(const Value& value);

			// The contents, written after the chunk list.
			virtual void PackContents(Packer& data) const = 0;

			// Reads the contents and keeps them only when they were read whole.
			virtual void UnpackContents(Unpacker& data) = 0;

			// Sets the target through its SetValue overload for the type of these contents.
			virtual bool AssignTo(Value *target) const = 0;

			// The same for a setting; settings take no vectors.
			virtual bool AssignToSetting(Setting *target) const = 0;

		public:

			static void *operator new(machine_size size) noexcept;
			static void *operator new[](machine_size size) = delete;
			using HeapMemory::operator new;

			~Value() override = default;

			Value& operator =(const Value&) = delete;

			Type GetValueType(void) const
			{
				return (valueType);
			}

			// The kind of the contents; the type code differs from it only while the editor changes the type.
			Type GetKindType(void) const
			{
				return (kindType);
			}

			Type GetValueScope(void) const
			{
				return (valueScope);
			}

			void SetValueScope(Type scope)
			{
				valueScope = scope;
			}

			const char *GetValueName(void) const
			{
				return (valueName);
			}

			// Cut to 15 characters. The name is the value's key: rename a value only while it is in no map.
			void SetValueName(const char *name)
			{
				valueName = name;
			}

			TextKey GetKey(void) const
			{
				return (TextKey(valueName));
			}

			// Leaves the owning map, if any.
			void Detach(void);

			// A new value of the same kind with the same type code, scope, name and contents; null when memory ran out.
			virtual Value *Replicate(void) const = 0;
			virtual bool GetBooleanValue(void) const = 0;

			// Each returns true when the kind takes the type, and false, leaving the value unchanged, otherwise.
			virtual bool SetValue(const Vector3D& v);
			virtual bool SetValue(const ColorRGBA& c);
			virtual bool SetValue(const char *t);
			virtual bool SetValue(float f);
			virtual bool SetValue(int32 n);
			virtual bool SetValue(bool b);

			// A new value of the kind with default contents, scope 'SCPT' and no name; null for any other code.
			static Value *New(Type type);

			// A new default value of the kind whose code is at the cursor, which stays there; null for an unknown code.
			static Value *CreateValue(Unpacker& data);

			// Sets the target from the source's contents; false when the target does not take their type.
			static bool AssignValue(Value *target, const Value *source);

			// Reads a chunk holding a packed value (its type, then its data) into the map, unless the map holds a
			// value of the name already. A value of a kind nothing builds is refused, so that the chunk loop
			// skips it.
			static bool UnpackValueChunk(Unpacker& data, uint32 unpackFlags, Map<Value> *map);

			// Gives the setting the source's contents; false when the setting does not take their type.
			static bool AssignSetting(Setting *target, const Value *source);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;

			// A value cut short or malformed leaves the unpacker's error and the value as it was.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class BooleanValue final : public Value
	{
		private:

			bool		booleanValue;

			BooleanValue(const BooleanValue& value) = default;

			void PackContents(Packer& data) const override;
			void UnpackContents(Unpacker& data) override;
			bool AssignTo(Value *target) const override;
			bool AssignToSetting(Setting *target) const override;

		public:

			explicit BooleanValue(bool value = false);

			bool GetValue(void) const
			{
				return (booleanValue);
			}

			Value *Replicate(void) const override;
			bool GetBooleanValue(void) const override;

			using Value::SetValue;
			bool SetValue(const char *t) override;
			bool SetValue(float f) override;
			bool SetValue(int32 n) override;
			bool SetValue(bool b) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class IntegerValue final : public Value
	{
		private:

			int32		integerValue;

			IntegerValue(const IntegerValue& value) = default;

			void PackContents(Packer& data) const override;
			void UnpackContents(Unpacker& data) override;
			bool AssignTo(Value *target) const override;
			bool AssignToSetting(Setting *target) const override;

		public:

			explicit IntegerValue(int32 value = 0);

			int32 GetValue(void) const
			{
				return (integerValue);
			}

			Value *Replicate(void) const override;
			bool GetBooleanValue(void) const override;

			using Value::SetValue;
			bool SetValue(const char *t) override;
			// Truncated toward zero; a float beyond the integer range gives the nearest end, a NaN gives 0.
			bool SetValue(float f) override;
			bool SetValue(int32 n) override;
			bool SetValue(bool b) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class FloatValue final : public Value
	{
		private:

			float		floatValue;

			FloatValue(const FloatValue& value) = default;

			void PackContents(Packer& data) const override;
			void UnpackContents(Unpacker& data) override;
			bool AssignTo(Value *target) const override;
			bool AssignToSetting(Setting *target) const override;

		public:

			explicit FloatValue(float value = 0.0F);

			float GetValue(void) const
			{
				return (floatValue);
			}

			Value *Replicate(void) const override;
			// A NaN counts as true.
			bool GetBooleanValue(void) const override;

			using Value::SetValue;
			bool SetValue(const char *t) override;
			bool SetValue(float f) override;
			bool SetValue(int32 n) override;
			bool SetValue(bool b) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class StringValue final : public Value
	{
		public:

			enum : int32
			{
				kMaxStringValueLength = 255
			};

		private:

			String<kMaxStringValueLength>		stringValue;

			StringValue(const StringValue& value) = default;

			void PackContents(Packer& data) const override;
			void UnpackContents(Unpacker& data) override;
			bool AssignTo(Value *target) const override;
			bool AssignToSetting(Setting *target) const override;

		public:

			StringValue();

			const char *GetValue(void) const
			{
				return (stringValue);
			}

			Value *Replicate(void) const override;
			bool GetBooleanValue(void) const override;

			using Value::SetValue;
			// Cut to 255 characters; null gives the empty text.
			bool SetValue(const char *t) override;
			bool SetValue(float f) override;
			bool SetValue(int32 n) override;
			bool SetValue(bool b) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class ColorValue final : public Value
	{
		private:

			ColorRGBA		colorValue;

			ColorValue(const ColorValue& value) = default;

			void PackContents(Packer& data) const override;
			void UnpackContents(Unpacker& data) override;
			bool AssignTo(Value *target) const override;
			bool AssignToSetting(Setting *target) const override;

		public:

			ColorValue();

			const ColorRGBA& GetValue(void) const
			{
				return (colorValue);
			}

			Value *Replicate(void) const override;
			bool GetBooleanValue(void) const override;

			using Value::SetValue;
			bool SetValue(const ColorRGBA& c) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class VectorValue : public Value
	{
		private:

			Vector3D		vectorValue;

			void PackContents(Packer& data) const override;
			void UnpackContents(Unpacker& data) override;
			bool AssignTo(Value *target) const override;
			bool AssignToSetting(Setting *target) const override;

		protected:

			explicit VectorValue(Type type);
			VectorValue(const VectorValue& value) = default;

		public:

			VectorValue();

			const Vector3D& GetValue(void) const
			{
				return (vectorValue);
			}

			Value *Replicate(void) const override;
			bool GetBooleanValue(void) const override;

			using Value::SetValue;
			bool SetValue(const Vector3D& v) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// A position: it behaves as a vector and differs only in its type code.
	class PointValue final : public VectorValue
	{
		private:

			PointValue(const PointValue& value) = default;

		public:

			PointValue();

			Point3D GetPointValue(void) const
			{
				return (Point3D(GetValue()));
			}

			Value *Replicate(void) const override;
	};
}
