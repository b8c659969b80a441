#pragma once

#include "controllers/Controller.h"
#include "core/Engine.h"
#include "effects/Mutators.h"
#include "graphics/Texture.h"
#include "interface/EditableText.h"
#include "interface/TextElement.h"
#include "interface/Widgets.h"
#include "world/Link.h"

namespace Kz
{
	class CameraPortal;
	class Element;
	class Node;
	class PanelController;
	class ScriptObject;

	enum : uint32
	{
		kPanelItemImage		= 'IMAG',
		kPanelItemText		= 'TEXT',
		kPanelItemEditText	= 'EDIT',
		kPanelItemCamera	= 'CAMR'
	};

	enum : uint32
	{
		kPanelItemDisabled	= 1 << 0,
		kPanelItemHidden	= 1 << 1
	};

	enum : int32
	{
		kMaxPanelItemTextLength		= 255,
		kMaxPanelItemNameLength		= 95
	};

	// A packed string cut to a buffer of maxLength + 1 bytes; the buffer is kept when the read fails.
	void ReadCutString(Unpacker& data, char *text, int32 maxLength);

	// One thing shown on an in-world panel, drawn through an interface element under the panel's root element.
	class PanelItem : public ListElement<PanelItem>, public Packable, public Configurable, public MainMemory
	{
		friend class PanelController;

		private:

			uint32				itemType;
			uint32				itemKey;
			uint32				itemFlags;
			float				itemWidth;
			float				itemHeight;
			ColorRGBA			itemColor;
			Transform4D			itemTransform;
			PanelController		*panelController;
			uint32				editOverride;
			ScriptObject		*scriptObject;
			List<Mutator>		mutatorList;

			static void LinkScriptObject(Object *object, void *cookie);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			PanelItem(uint32 type, float width = 0.0F, float height = 0.0F);

			// The copy has its own copy of the script object, replicas of the mutators and no controller.
			PanelItem(const PanelItem& item);

			// Runs the item's script on its panel controller with the interacting node as the initiator.
			void ExecuteScript(Node *initiator);

		public:

			~PanelItem() override;

			PanelItem& operator =(const PanelItem&) = delete;

			uint32 GetItemType(void) const
			{
				return (itemType);
			}

			uint32 GetItemKey(void) const
			{
				return (itemKey);
			}

			void SetItemKey(uint32 key)
			{
				itemKey = key;
			}

			uint32 GetItemFlags(void) const
			{
				return (itemFlags);
			}

			void SetItemFlags(uint32 flags)
			{
				itemFlags = flags;
			}

			float GetItemWidth(void) const
			{
				return (itemWidth);
			}

			float GetItemHeight(void) const
			{
				return (itemHeight);
			}

			void SetItemSize(float width, float height)
			{
				itemWidth = width;
				itemHeight = height;
			}

			const ColorRGBA& GetItemColor(void) const
			{
				return (itemColor);
			}

			void SetItemColor(const ColorRGBA& color)
			{
				itemColor = color;
			}

			const Transform4D& GetItemTransform(void) const
			{
				return (itemTransform);
			}

			void SetItemTransform(const Transform4D& transform)
			{
				itemTransform = transform;
			}

			PanelController *GetPanelController(void) const
			{
				return (panelController);
			}

			uint32 GetEditOverride(void) const
			{
				return (editOverride);
			}

			void SetEditOverride(uint32 value)
			{
				editOverride = value;
			}

			ScriptObject *GetScriptObject(void) const
			{
				return (scriptObject);
			}

			// Takes a reference on the new object and releases the old one.
			void SetScriptObject(ScriptObject *object);

			Mutator *GetFirstMutator(void) const
			{
				return (mutatorList.First());
			}

			// The item owns the mutator from now on.
			void AddMutator(Mutator *mutator);

			// Leaves the item list; the kinds first take their element out of the panel's tree.
			virtual void Detach(void);

			virtual PanelItem *Replicate(void) const = 0;

			virtual void Preprocess(Element *root);
			virtual Element *GetItemElement(void) = 0;

			virtual void UpdateAppearance(void);
			virtual void UpdateStructure(void);
			virtual void UpdateVisibility(void);

			// Moves the mutators that are neither disabled nor finished.
			virtual void Move(void);

			// An activation runs the item's script.
			virtual void HandleInteractionEvent(InteractionEventType type, const Point3D& position, Node *initiator);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// A default item of a registered type; null for a type nothing builds.
			static PanelItem *New(uint32 type);

			// Registers the engine's item kinds, once each.
			static void RegisterStandardPanelItems(void);
	};

	class PanelItemRegistration : public Registration<PanelItem, PanelItemRegistration>
	{
		private:

			const char		*displayName;
			const char		*iconName;

		protected:

			PanelItemRegistration(uint32 type, const char *name, const char *icon) : Registration(type), displayName(name), iconName(icon)
			{
			}

		public:

			virtual ~PanelItemRegistration() = default;

			const char *GetDisplayName(void) const
			{
				return (displayName);
			}

			void SetDisplayName(const char *name)
			{
				displayName = name;
			}

			const char *GetIconName(void) const
			{
				return (iconName);
			}

			virtual PanelItem *Construct(void) const = 0;
	};

	template <class classType> class PanelItemReg : public PanelItemRegistration
	{
		public:

			PanelItemReg(uint32 type, const char *name, const char *icon) : PanelItemRegistration(type, name, icon)
			{
			}

			PanelItem *Construct(void) const override
			{
				return (new classType);
			}
	};

	class ImagePanelItem final : public PanelItem
	{
		private:

			Vector2D		textureOffset;
			Vector2D		textureScale;
			char			textureName[kMaxPanelItemNameLength + 1];
			ImageElement	imageElement;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			ImagePanelItem();
			ImagePanelItem(float width, float height, const char *name);
			ImagePanelItem(const ImagePanelItem& item);

			const Vector2D& GetTextureOffset(void) const
			{
				return (textureOffset);
			}

			const Vector2D& GetTextureScale(void) const
			{
				return (textureScale);
			}

			void SetTextureOffset(const Vector2D& offset)
			{
				textureOffset = offset;
			}

			void SetTextureScale(const Vector2D& scale)
			{
				textureScale = scale;
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			// Cut to 95 characters.
			void SetTextureName(const char *name);

			ImageElement *GetImageElement(void)
			{
				return (&imageElement);
			}

			// The quad's four texture coordinate pairs, vertices 0 to 3, and a rebuild of the element.
			void SetTexcoords(const float (&texcoord)[8]);

			void Detach(void) override;
			PanelItem *Replicate(void) const override;
			void Preprocess(Element *root) override;
			Element *GetItemElement(void) override;
			void UpdateAppearance(void) override;
			void UpdateStructure(void) override;
			void UpdateVisibility(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class TextPanelItem final : public PanelItem
	{
		private:

			uint32			textFlags;
			float			textScale;
			float			textLeading;
			int32			textAlignment;
			char			itemText[kMaxPanelItemTextLength + 1];
			char			fontName[kMaxPanelItemNameLength + 1];
			TextElement		textElement;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			TextPanelItem();
			TextPanelItem(float width, float height, const char *text, const char *font);
			TextPanelItem(const TextPanelItem& item);

			const char *GetText(void) const
			{
				return (itemText);
			}

			// Cut to 255 characters.
			void SetText(const char *text);

			const char *GetFontName(void) const
			{
				return (fontName);
			}

			uint32 GetTextFlags(void) const
			{
				return (textFlags);
			}

			TextElement *GetTextElement(void)
			{
				return (&textElement);
			}

			void Detach(void) override;
			PanelItem *Replicate(void) const override;
			void Preprocess(Element *root) override;
			Element *GetItemElement(void) override;
			void UpdateAppearance(void) override;
			void UpdateStructure(void) override;
			void UpdateVisibility(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// A text box on a panel that takes typed keys once it was activated: the panel controller installs the
	// item's keyboard interceptor, and every key event copies the box's text back into the item.
	class EditableTextPanelItem final : public PanelItem
	{
		private:

			float						textScale;
			float						textLeading;
			char						itemText[kMaxPanelItemTextLength + 1];
			char						fontName[kMaxPanelItemNameLength + 1];
			EditableTextElement			textBox;
			KeyboardEventInterceptor	keyboardInterceptor;

			static void HandleInterceptedKey(EventType eventType, int32 key, int32 virtualKey, uint32 modifiers, void *cookie);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			EditableTextPanelItem();
			EditableTextPanelItem(float width, float height, const char *text, const char *font);
			EditableTextPanelItem(const EditableTextPanelItem& item);
			~EditableTextPanelItem() override;

			const char *GetText(void) const
			{
				return (itemText);
			}

			// Cut to 255 characters.
			void SetText(const char *text);

			const char *GetFontName(void) const
			{
				return (fontName);
			}

			EditableTextElement *GetTextBox(void)
			{
				return (&textBox);
			}

			KeyboardEventInterceptor *GetKeyboardInterceptor(void)
			{
				return (&keyboardInterceptor);
			}

			void Detach(void) override;
			PanelItem *Replicate(void) const override;
			void Preprocess(Element *root) override;
			Element *GetItemElement(void) override;
			void UpdateAppearance(void) override;
			void UpdateStructure(void) override;
			void UpdateVisibility(void) override;

			// An activation takes the keyboard and places the caret; tracking and the release select.
			void HandleInteractionEvent(InteractionEventType type, const Point3D& position, Node *initiator) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The live view of a camera connected to the panel node, rendered by a camera portal under the panel into a
	// rectangle texture that the item's image shows. While the world is edited it shows a checker instead.
	class CameraPanelItem final : public PanelItem
	{
		private:

			uint32			cameraKey;
			float			cameraBias;

			// The portal lives under the panel node; the link reads null once it is gone.
			Link			portalLink;

			// The render texture keeps a pointer to its header.
			TextureHeader	renderTextureHeader;
			ImageElement	imageElement;

			static void SetRenderedSize(int32 width, int32 height, void *cookie);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			Node *GetPanelNode(void) const;
			bool Editing(void) const;
			void SetCheckerTexcoords(void);
			void ConnectCamera(void);

		public:

			CameraPanelItem();
			CameraPanelItem(float width, float height);
			CameraPanelItem(const CameraPanelItem& item);
			~CameraPanelItem() override;

			uint32 GetCameraKey(void) const
			{
				return (cameraKey);
			}

			// The next move connects the camera of the new key.
			void SetCameraKey(uint32 key)
			{
				cameraKey = key;
			}

			float GetCameraBias(void) const
			{
				return (cameraBias);
			}

			// Null before the first preprocess outside editing, and in a copy.
			CameraPortal *GetCameraPortal(void) const;

			ImageElement *GetImageElement(void)
			{
				return (&imageElement);
			}

			void Detach(void) override;
			PanelItem *Replicate(void) const override;
			void Preprocess(Element *root) override;
			Element *GetItemElement(void) override;
			void UpdateAppearance(void) override;
			void UpdateStructure(void) override;
			void UpdateVisibility(void) override;
			void Move(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The text of a text or editable text item, or null for other kinds.
	const char *GetPanelItemText(const PanelItem *item);

	// Sets the text of a text or editable text item and shows it; other kinds are left alone.
	bool SetPanelItemText(PanelItem *item, const char *text);
}
