#pragma once

#include "core/Heap.h"
#include "core/Packing.h"
#include "core/Text.h"
#include "interface/Setting.h"
#include "world/Object.h"
#include "world/Registration.h"

namespace Kz
{
	class Node;

	// A small typed piece of data attached to a node: its name, the world's clear colour, a scale. A node keeps at
	// most one property of each type in its map, and may share more through property objects.
	class Property : public MapElement<Property>, public Packable, public Configurable, public MainMemory
	{
		private:

			Type		propertyType;
			uint32		propertyFlags;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			Property(const Property& property);

		public:

			enum : uint32
			{
				// Not packed with its node or property object, and not asked for link objects.
				kPropertyNonpersistent	= 1,
				// The world's interaction search ignores a disabled interaction property.
				kPropertyDisabled		= 2
			};

			explicit Property(Type type);
			~Property() override;

			Property& operator =(const Property&) = delete;

			const Type& GetKey(void) const
			{
				return (propertyType);
			}

			Type GetPropertyType(void) const
			{
				return (propertyType);
			}

			uint32 GetPropertyFlags(void) const
			{
				return (propertyFlags);
			}

			void SetPropertyFlags(uint32 flags)
			{
				propertyFlags = flags;
			}

			// A copy for a copied node, or null: a type that does not override it is left out of the copy.
			virtual Property *Replicate(void) const;

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// The base node test, for types that any node may carry.
			static bool ValidNode(const Node *node);

			// A new default property of the type, as if it were read from packed data; null when nothing builds it.
			static Property *New(Type type);

			// A new default property of the type at the cursor, which stays there; null when nothing builds it.
			static Property *Construct(Unpacker& data, uint32 unpackFlags = 0);

			// Registers the engine's property types, once; the world manager calls it when it starts.
			static void RegisterStandardProperties(void);
	};

	// The registration of a property type: how to build a default property, its display name, and which nodes
	// may carry it.
	class PropertyRegistration : public Registration<Property, PropertyRegistration>
	{
		public:

			enum : int32
			{
				kMaxDisplayNameLength = 63
			};

		private:

			// A copy: records outlive the string tables their names come from.
			String<kMaxDisplayNameLength>		displayName;

		protected:

			// A type already registered leaves this record outside the map; the first stays in force.
			PropertyRegistration(Type type, const char *name);

		public:

			~PropertyRegistration() override;

			// Null when the type has no display name.
			const char *GetDisplayName(void) const
			{
				return ((displayName[0] != 0) ? static_cast<const char *>(displayName) : nullptr);
			}

			// The name is copied, cut to 63 characters; null or empty leaves the type without one.
			void SetDisplayName(const char *name);

			virtual Property *Construct(void) const = 0;

			// Whether the node may carry the type. A registration without a display name is offered for no node.
			virtual bool ValidNode(const Node *node) const = 0;
	};

	// The registration of a property class with a default constructor and a static ValidNode (node).
	template <class classType> class PropertyReg : public PropertyRegistration
	{
		public:

			PropertyReg(Type type, const char *name) : PropertyRegistration(type, name)
			{
			}

			Property *Construct(void) const override
			{
				return (new classType);
			}

			bool ValidNode(const Node *node) const override
			{
				return ((GetDisplayName()) && (classType::ValidNode(node)));
			}
	};

	// Properties shared by several nodes, consulted after a node's own. It is never copied: copies share it.
	class PropertyObject : public Object, public MainMemory
	{
		private:

			Map<Property>		propertyMap;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PropertyObject();
			~PropertyObject() override;

			Property *GetProperty(Type type) const
			{
				return (propertyMap.Find(type));
			}

			Property *GetFirstProperty(void) const
			{
				return (propertyMap.First());
			}

			// False, changing nothing, when the map has a property of that type already.
			bool AddProperty(Property *property)
			{
				return (propertyMap.Insert(property));
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The node's name.
	class NameProperty : public Property
	{
		private:

			String<0>		nodeName;

			NameProperty(const NameProperty& property);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			NameProperty();
			explicit NameProperty(const char *name);

			const char *GetNodeName(void) const
			{
				return (nodeName);
			}

			// Reads the chunk lists that follow the property type when they are in the form every writer stores:
			// the byte count read, or 0, with nothing read, for any other form or one that runs past size bytes.
			uint32 UnpackPlainForm(const void *data, uint32 size, bool foreign);

			void SetNodeName(const char *name)
			{
				nodeName = name;
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The colour the world clears the screen with; only the root zone carries it.
	class ClearProperty : public Property
	{
		private:

			ColorRGBA		clearColor;

			ClearProperty(const ClearProperty& property) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			ClearProperty();
			explicit ClearProperty(const ColorRGBA& color);

			const ColorRGBA& GetClearColor(void) const
			{
				return (clearColor);
			}

			void SetClearColor(const ColorRGBA& color)
			{
				clearColor = color;
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};

	// Marks a geometry or panel that the player can interact with.
	class InteractionProperty : public Property
	{
		private:

			InteractionProperty(const InteractionProperty& property) = default;

		public:

			InteractionProperty();

			Property *Replicate(void) const override;

			static bool ValidNode(const Node *node);
	};

	// How much sound a geometry lets through and reflects, each factor 0 to 1.
	class AcousticsProperty : public Property
	{
		private:

			float		directFactor;
			float		directHFFactor;
			float		reflectionFactor;
			float		reflectionHFFactor;

			AcousticsProperty(const AcousticsProperty& property) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			AcousticsProperty();
			AcousticsProperty(float direct, float directHF, float reflection, float reflectionHF);

			float GetDirectFactor(void) const
			{
				return (directFactor);
			}

			float GetDirectHFFactor(void) const
			{
				return (directHFFactor);
			}

			float GetReflectionFactor(void) const
			{
				return (reflectionFactor);
			}

			float GetReflectionHFFactor(void) const
			{
				return (reflectionHFFactor);
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Each factor as a percentage.
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};

	// What the range and scale properties share: one float, packed in one chunk and edited as text.
	class FloatProperty : public Property
	{
		private:

			float		propertyValue;
			Type		valueChunkType;
			Type		valueSettingKey;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			FloatProperty(Type type, Type chunkType, Type settingKey, float value);
			FloatProperty(const FloatProperty& property) = default;

			float GetFloatValue(void) const
			{
				return (propertyValue);
			}

			void SetFloatValue(float value)
			{
				propertyValue = value;
			}

		public:

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The distance up to which the node is drawn.
	class VisibleProperty : public FloatProperty
	{
		private:

			VisibleProperty(const VisibleProperty& property) = default;

		public:

			VisibleProperty();
			explicit VisibleProperty(float range);

			float GetVisibilityRange(void) const
			{
				return (GetFloatValue());
			}

			void SetVisibilityRange(float range)
			{
				SetFloatValue(range);
			}

			Property *Replicate(void) const override;

			static bool ValidNode(const Node *node);
	};

	// A uniform scale applied to the node's transform when its world transform is calculated.
	class ScaleProperty : public FloatProperty
	{
		private:

			ScaleProperty(const ScaleProperty& property) = default;

		public:

			ScaleProperty();
			explicit ScaleProperty(float factor);

			float GetScaleFactor(void) const
			{
				return (GetFloatValue());
			}

			void SetScaleFactor(float factor)
			{
				SetFloatValue(factor);
			}

			Property *Replicate(void) const override;

			static bool ValidNode(const Node *node);
	};
}
