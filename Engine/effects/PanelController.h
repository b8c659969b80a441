#pragma once

#include "controllers/Function.h"
#include "controllers/ScriptController.h"
#include "effects/PanelItems.h"

namespace Kz
{
	class Cursor;
	class PanelEffect;

	enum : Type
	{
		kControllerPanel	= 'PANL'
	};

	enum : uint32
	{
		kPanelPointerOn		= 1 << 0,
		kPanelItemEngaged	= 1 << 1
	};

	// The controller of an in-world panel: owns its items, animates them while the panel is drawn, keeps its
	// pointer and turns interaction on the panel into events on the item under the pointer.
	class PanelController final : public ScriptController
	{
		private:

			float				itemWidth;
			float				itemHeight;
			int32				animationHold;
			uint32				panelFlags;
			Cursor				*panelCursor;
			char				cursorName[kMaxPanelItemNameLength + 1];
			PanelItem			*engagedItem;
			List<PanelItem>		itemList;

			// An editable item's, while it takes the keys; not owned.
			KeyboardEventInterceptor	*keyboardInterceptor;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void SetCursorTexture(const char *name);

			// The topmost enabled, shown item strictly containing the panel point; its item point is returned.
			PanelItem *HitTest(const Point3D& panelPoint, Point3D *itemPoint) const;

		public:

			PanelController();
			PanelController(const PanelController& controller);
			~PanelController() override;

			PanelController& operator =(const PanelController&) = delete;

			PanelEffect *GetPanelEffect(void) const;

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

			int32 GetAnimationHold(void) const
			{
				return (animationHold);
			}

			void SetAnimationHold(int32 hold)
			{
				animationHold = hold;
			}

			uint32 GetPanelFlags(void) const
			{
				return (panelFlags);
			}

			Cursor *GetCursor(void) const
			{
				return (panelCursor);
			}

			PanelItem *GetFirstPanelItem(void) const
			{
				return (itemList.First());
			}

			// The controller owns the item from now on; it is appended, so drawn over the earlier ones.
			void AddPanelItem(PanelItem *item);

			// The first item whose key is the key, or null.
			PanelItem *FindPanelItem(uint32 key) const;

			KeyboardEventInterceptor *GetKeyboardEventInterceptor(void) const
			{
				return (keyboardInterceptor);
			}

			// Takes the installed interceptor out of the engine's list and puts the new one (null for none) at
			// its end, where it receives the keys that the interface does not take.
			void SetKeyboardEventInterceptor(KeyboardEventInterceptor *interceptor);

			// The panel keeps animating for at least the time plus its hold.
			void ExtendAnimationTime(float time);

			Controller *Replicate(void) const override;
			void SendInitialStateMessages(Player *player) const override;
			void Preprocess(void) override;
			void Move(void) override;
			void HandleInteractionEvent(InteractionEventType type, const Point3D *point, Node *initiator) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void GetLinkObjects(List<Object> *linkList) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// Only a panel effect node.
			static bool ValidNode(const Node *node);

			// Registers the controller type and its script functions, once.
			static void RegisterPanelController(void);
	};

	// A script function acting on the panel's items whose key is the item key, or on every item for key 0.
	class PanelItemFunction : public Function
	{
		private:

			uint32		itemKey;

		protected:

			explicit PanelItemFunction(Type type);

			// The completion, as every function ends.
			void Complete(void)
			{
				CallCompletionProc();
			}

			static bool Matches(const PanelItem *item, uint32 key)
			{
				return ((key == 0) || (item->GetItemKey() == key));
			}

		public:

			uint32 GetItemKey(void) const
			{
				return (itemKey);
			}

			void SetItemKey(uint32 key)
			{
				itemKey = key;
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			bool OverridesFunction(const Function *function) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Enable, disable, show, hide and activate: no fields of their own.
	class PanelFlagFunction final : public PanelItemFunction
	{
		public:

			explicit PanelFlagFunction(Type type);

			Function *Replicate(void) const override;
			bool OverridesFunction(const Function *function) const override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
	};

	class MutatorFlagsFunction final : public PanelItemFunction
	{
		private:

			uint32		mutatorKey;
			uint32		mutatorFlags;

		public:

			MutatorFlagsFunction();

			void SetMutatorKey(uint32 key)
			{
				mutatorKey = key;
			}

			void SetMutatorFlags(uint32 flags)
			{
				mutatorFlags = flags;
			}

			Function *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			bool OverridesFunction(const Function *function) const override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The get functions give the first matching item's colour, texture name or text as the method's output.
	class PanelGetFunction final : public PanelItemFunction
	{
		public:

			explicit PanelGetFunction(Type type);

			Function *Replicate(void) const override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
	};

	class SetColorFunction final : public PanelItemFunction
	{
		private:

			ColorRGBA	functionColor;

		public:

			SetColorFunction();

			void SetColor(const ColorRGBA& color)
			{
				functionColor = color;
			}

			Function *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class SetImageFunction final : public PanelItemFunction
	{
		private:

			char		textureName[kMaxPanelItemNameLength + 1];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			SetImageFunction();

			void SetTextureName(const char *name);

			Function *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	class SetTextFunction final : public PanelItemFunction
	{
		public:

			enum : int32
			{
				kMaxFunctionTextLength = 63
			};

		private:

			Type		textMode;
			int32		maxLength;
			char		functionText[kMaxFunctionTextLength + 1];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			SetTextFunction();

			void SetTextMode(Type mode, int32 length)
			{
				textMode = mode;
				maxLength = length;
			}

			void SetText(const char *text);

			// The item's text changed by the mode: replaced, appended to or prepended to, then cut.
			void ChangeText(char (&text)[kMaxPanelItemTextLength + 1]) const;

			Function *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			bool OverridesFunction(const Function *function) const override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Points the matching camera items at the camera of another connector key; they connect on their next move.
	class CameraKeyFunction final : public PanelItemFunction
	{
		private:

			uint32		cameraKey;

		public:

			CameraKeyFunction();

			void SetCameraKey(uint32 key)
			{
				cameraKey = key;
			}

			Function *Replicate(void) const override;
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
			void Execute(Controller *controller, FunctionMethod *method, ScriptState *state) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};
}
