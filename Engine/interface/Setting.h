#pragma once

#include "core/Heap.h"
#include "core/Packing.h"
#include "core/Text.h"
#include "core/Vector.h"

namespace Kz
{
	class Compressor;
	class Decompressor;
	class ResourceDescriptor;
	class Setting;
	class SettingInterface;

	// Accepts or refuses a character typed into a text box.
	typedef bool KeyFilterProc(uint32 code);

	// Accepts the digits 0 to 9 only: text boxes that take a count or a number without a sign.
	bool NumberKeyFilter(uint32 code);

	// What an object offers a configuration panel: settings made on request, each owned by whoever asked for it,
	// and handed back after editing. Settings are either loose (GetSetting) or grouped in categories named by
	// type codes. Often a secondary base, never deleted through.
	class Configurable
	{
		protected:

			Configurable() = default;
			~Configurable() = default;

		public:

			enum : uint32
			{
				// Set by panels that edit several objects at once and want only the settings that apply to all.
				kConfigureMultiple		= 0x01
			};

			virtual int32 GetSettingCount(void) const;
			// A new setting, or null to skip the index.
			virtual Setting *GetSetting(int32 index) const;
			// Applies an edited setting, recognised by its identifier.
			virtual void SetSetting(const Setting *setting);

			virtual int32 GetCategoryCount(void) const;
			// The category's type code; the display title goes to *title. 0 leaves the title untouched.
			virtual Type GetCategoryType(int32 index, const char **title) const;
			virtual int32 GetCategorySettingCount(Type category) const;
			// The flags are those of the asking configuration element.
			virtual Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const;
			virtual void SetCategorySetting(Type category, const Setting *setting);
	};

	// One row of a category's table of check boxes bound to flag bits; a row without an identifier is the
	// heading it names. Titles come from the engine strings (category, heading[, identifier]).
	struct FlagSettingRow
	{
		int32		index;
		Type		heading;
		Type		identifier;
		uint32		flag;

		// A heading, or a check box showing the given value.
		Setting *NewSetting(Type category, bool value) const;

		// The row at a setting index, or the check box (a row with a flag) of an identifier; null when none.
		static const FlagSettingRow *Find(const FlagSettingRow *table, int32 count, int32 index);
		static const FlagSettingRow *FindIdentifier(const FlagSettingRow *table, int32 count, Type identifier);

		template <int32 count> static const FlagSettingRow *Find(const FlagSettingRow (& table)[count], int32 index)
		{
			return (Find(table, count, index));
		}

		template <int32 count> static const FlagSettingRow *FindIdentifier(const FlagSettingRow (& table)[count], Type identifier)
		{
			return (FindIdentifier(table, count, identifier));
		}
	};

	// One typed, named parameter of an object, detached from it. Settings pack with the object that stores them
	// (type code, a chunk list, then the value) and travel in messages in a compressed, big-endian form without
	// the type code.
	//
	// The public constructors of the kinds take the title and editing limits of the setting's row in a panel and
	// hand them to a new interface, which the setting owns; the setting itself keeps only its value. Settings made
	// by the factory or by Replicate have no interface.
	class Setting : public ListElement<Setting>, public Packable, public MainMemory
	{
		public:

			enum : int32
			{
				kMaxValueNameLength = 15
			};

		private:

			Type					settingType;
			Type					settingIdentifier;
			String<kMaxValueNameLength>	valueName;
			SettingInterface		*settingInterface;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit Setting(Type type, Type identifier = 0);

			// Copies the type, identifier and value name, never the interface.
			Setting(const Setting& setting);

			// Takes ownership; called once, by a public constructor.
			void SetSettingInterface(SettingInterface *ownedInterface)
			{
				settingInterface = ownedInterface;
			}

		public:

			~Setting() override;

			Setting& operator =(const Setting&) = delete;

			Type GetSettingType(void) const
			{
				return (settingType);
			}

			Type GetSettingIdentifier(void) const
			{
				return (settingIdentifier);
			}

			// The name of the script value bound to the setting; empty when none.
			const char *GetValueName(void) const
			{
				return (valueName);
			}

			void SetValueName(const char *name)
			{
				valueName = name;
			}

			// Null for a setting made by the factory or by Replicate, and when memory ran out.
			SettingInterface *GetSettingInterface(void) const
			{
				return (settingInterface);
			}

			// A new setting of the same kind with the same identifier, value name and value.
			virtual Setting *Replicate(void) const = 0;

			// The identifier and the value. Decompress fails on a value cut short by the message's end or
			// longer than the setting holds, and on a value the setting may not take.
			virtual void Compress(Compressor& data) const;
			virtual bool Decompress(Decompressor& data);

			// Copies the value of another setting of the same kind; any other kind is ignored.
			virtual void CopySetting(const Setting *setting);

			// True when the other setting is of this kind and holds an equal value.
			virtual bool CompareSetting(const Setting *setting) const = 0;

			// A script value by its type: each returns false and leaves the setting unchanged when the kind does
			// not take values of that type.
			virtual bool SetValue(bool value);
			virtual bool SetValue(int32 value);
			virtual bool SetValue(float value);
			virtual bool SetValue(const char *value);
			virtual bool SetValue(const ColorRGBA& value);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A new empty setting of the kind at the cursor, which stays there, or null for a code that names no
			// kind. The caller moves past the 4-byte code and unpacks the setting.
			static Setting *Construct(Unpacker& data);
	};

	// A titled separator row; it has no value.
	class HeadingSetting : public Setting
	{
		friend class Setting;

		private:

			HeadingSetting();
			HeadingSetting(const HeadingSetting& setting) = default;

		public:

			HeadingSetting(Type identifier, const char *title);

			Setting *Replicate(void) const override;
			bool CompareSetting(const Setting *setting) const override;
	};

	class BooleanSetting : public Setting
	{
		friend class Setting;

		private:

			bool		booleanValue;

			BooleanSetting();
			BooleanSetting(const BooleanSetting& setting) = default;

		public:

			BooleanSetting(Type identifier, bool value, const char *title);

			bool GetBooleanValue(void) const
			{
				return (booleanValue);
			}

			void SetBooleanValue(bool value)
			{
				booleanValue = value;
			}

			Setting *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			using Setting::SetValue;
			bool SetValue(bool value) override;
			bool SetValue(int32 value) override;
			bool SetValue(float value) override;
			bool SetValue(const char *value) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// What the integer kinds share: 'INT ', 'POW2' (meant to hold a power of two) and 'MENU' (the selected item).
	class IntegerValueSetting : public Setting
	{
		private:

			int32		integerValue;

		protected:

			IntegerValueSetting(Type type, Type identifier, int32 value);
			IntegerValueSetting(const IntegerValueSetting& setting) = default;

		public:

			int32 GetIntegerValue(void) const
			{
				return (integerValue);
			}

			void SetIntegerValue(int32 value)
			{
				integerValue = value;
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			// 'INT ' and 'POW2' take any integer, with no range check; 'MENU' takes no script value.
			using Setting::SetValue;
			bool SetValue(bool value) override;
			bool SetValue(int32 value) override;
			bool SetValue(float value) override;
			bool SetValue(const char *value) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	class IntegerSetting : public IntegerValueSetting
	{
		friend class Setting;

		private:

			IntegerSetting();
			IntegerSetting(const IntegerSetting& setting) = default;

		public:

			IntegerSetting(Type identifier, int32 value, const char *title, int32 minValue, int32 maxValue, int32 stepValue);

			Setting *Replicate(void) const override;
	};

	class PowerTwoSetting : public IntegerValueSetting
	{
		friend class Setting;

		private:

			PowerTwoSetting();
			PowerTwoSetting(const PowerTwoSetting& setting) = default;

		public:

			PowerTwoSetting(Type identifier, int32 value, const char *title, int32 minValue, int32 maxValue);

			Setting *Replicate(void) const override;
	};

	class MenuSetting : public IntegerValueSetting
	{
		friend class Setting;

		private:

			MenuSetting();
			MenuSetting(const MenuSetting& setting) = default;

		public:

			MenuSetting(Type identifier, int32 selection, const char *title, int32 itemCount);

			// Stores the pointer, not a copy: the title must outlive the setting. An index outside the menu is
			// ignored, and so is a setting without an interface.
			void SetItemTitle(int32 index, const char *title);

			int32 GetMenuSelection(void) const
			{
				return (GetIntegerValue());
			}

			void SetMenuSelection(int32 selection)
			{
				SetIntegerValue(selection);
			}

			Setting *Replicate(void) const override;
	};

	class FloatSetting : public Setting
	{
		friend class Setting;

		private:

			float		floatValue;

			FloatSetting();
			FloatSetting(const FloatSetting& setting) = default;

		public:

			FloatSetting(Type identifier, float value, const char *title, float minValue, float maxValue, float stepValue);

			float GetFloatValue(void) const
			{
				return (floatValue);
			}

			void SetFloatValue(float value)
			{
				floatValue = value;
			}

			Setting *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			using Setting::SetValue;
			bool SetValue(bool value) override;
			bool SetValue(int32 value) override;
			bool SetValue(float value) override;
			bool SetValue(const char *value) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	class TextSetting : public Setting
	{
		friend class Setting;

		public:

			enum : int32
			{
				kMaxTextLength = 255,
				kMaxFloatTextLength = 15
			};

		private:

			String<kMaxTextLength>		textValue;

			TextSetting();
			TextSetting(const TextSetting& setting) = default;

		public:

			// The text is copied, cut to 255 characters; null gives an empty text. A null key filter accepts
			// every character.
			TextSetting(Type identifier, const char *text, const char *title, int32 maxLength, KeyFilterProc *keyFilter = nullptr);

			// The float as text, edited as a number of at most 15 characters.
			TextSetting(Type identifier, float value, const char *title);

			const char *GetText(void) const
			{
				return (textValue);
			}

			void SetText(const char *text)
			{
				textValue = text;
			}

			Setting *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			using Setting::SetValue;
			bool SetValue(bool value) override;
			bool SetValue(int32 value) override;
			bool SetValue(float value) override;
			bool SetValue(const char *value) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	class ColorSetting : public Setting
	{
		friend class Setting;

		private:

			ColorRGBA		colorValue;

		protected:

			ColorSetting(Type type, Type identifier, const ColorRGBA& color);
			ColorSetting(const ColorSetting& setting) = default;

		private:

			ColorSetting();

		public:

			ColorSetting(Type identifier, const ColorRGBA& color, const char *title, const char *pickerTitle, uint32 pickerFlags = 0);

			const ColorRGBA& GetColor(void) const
			{
				return (colorValue);
			}

			void SetColor(const ColorRGBA& color)
			{
				colorValue = color;
			}

			Setting *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			using Setting::SetValue;
			bool SetValue(const ColorRGBA& value) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A colour with a check box that says whether it is used.
	class CheckColorSetting : public ColorSetting
	{
		friend class Setting;

		private:

			bool		checkValue;

			CheckColorSetting();
			CheckColorSetting(const CheckColorSetting& setting) = default;

		public:

			CheckColorSetting(Type identifier, bool check, const ColorRGBA& color, const char *title, const char *pickerTitle, uint32 pickerFlags = 0);

			bool GetCheckValue(void) const
			{
				return (checkValue);
			}

			void SetCheckValue(bool check)
			{
				checkValue = check;
			}

			Setting *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The name of one resource. A name that arrives from outside (packed data, a message, a script value) must
	// pass the resource-name check, so that nothing loads a path it names.
	class ResourceSetting : public Setting
	{
		friend class Setting;

		public:

			enum : int32
			{
				kMaxResourceNameLength = 95
			};

		private:

			String<kMaxResourceNameLength>		resourceName;

			ResourceSetting();
			ResourceSetting(const ResourceSetting& setting) = default;

		public:

			// The name is copied, at most 95 characters; null gives an empty name.
			ResourceSetting(Type identifier, const char *name, const char *title, const char *pickerTitle, const ResourceDescriptor *type, const char *subfolder = nullptr, uint32 pickerFlags = 0);

			const char *GetResourceName(void) const
			{
				return (resourceName);
			}

			void SetResourceName(const char *name)
			{
				resourceName = name;
			}

			Setting *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			using Setting::SetValue;
			bool SetValue(const char *value) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// True for an empty name and for a name that may become a path.
			static bool ValidResourceName(const char *name, int32 length);
	};

	// Several resource names in one text, separated by ";".
	class MultiResourceSetting : public Setting
	{
		friend class Setting;

		public:

			enum : int32
			{
				// The compressed form carries at most this much of the list, so that it fits one message.
				kMaxCompressedListLength = 238
			};

		private:

			String<0>		resourceList;

			MultiResourceSetting();
			MultiResourceSetting(const MultiResourceSetting& setting);

			// Every name of the list is empty or valid.
			static bool ValidResourceList(const char *list);

		public:

			MultiResourceSetting(Type identifier, const char *title, const char *pickerTitle, const ResourceDescriptor *type, const char *subfolder = nullptr, uint32 pickerFlags = 0);

			const char *GetResourceList(void) const
			{
				return (resourceList);
			}

			void AddResourceName(const char *name);
			int32 GetResourceCount(void) const;

			// The index-th name without leading blanks into 96 bytes; empty past the end of the list, and for
			// a name too long to be a resource name.
			void GetResourceName(int32 index, char *name) const;

			Setting *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void CopySetting(const Setting *setting) override;
			bool CompareSetting(const Setting *setting) const override;

			using Setting::SetValue;
			bool SetValue(const char *value) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
