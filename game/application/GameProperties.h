#pragma once

#include "core/Vector.h"
#include "world/Property.h"

namespace Kz
{
	class Controller;
	class MenuSetting;
	class StringTable;

	// What a saved game keeps of the local player: the walking character's controller, where the character stood
	// and the player's three saved values. The save puts one on the world's root just for the save; it is never
	// copied with a node.
	class PlayerStateProperty final : public Property
	{
		public:

			enum : int32
			{
				kPlayerValueCount = 3
			};

		private:

			Controller		*playerController;

			// Set for a controller read from packed data, which the property deletes unless someone takes it.
			bool			controllerOwned;

			Point3D			playerPosition;
			int32			playerValue[kPlayerValueCount];

			void AdoptController(Controller *controller);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PlayerStateProperty();

			// The controller is only borrowed: it stays its node's.
			PlayerStateProperty(const Point3D& position, const int32 (& values)[kPlayerValueCount], Controller *controller);

			~PlayerStateProperty() override;

			PlayerStateProperty(const PlayerStateProperty&) = delete;

			Controller *GetPlayerController(void) const
			{
				return (playerController);
			}

			// The controller, now the caller's; the property forgets it.
			Controller *TakePlayerController(void);

			const Point3D& GetPlayerPosition(void) const
			{
				return (playerPosition);
			}

			const int32 *GetPlayerValues(void) const
			{
				return (playerValue);
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Never offered in the editor.
			static bool ValidNode(const Node *node);
	};

	// A place from which the walking character jumps, and how high.
	class JumpProperty final : public Property
	{
		private:

			float		jumpHeight;

			JumpProperty(const JumpProperty& property) = default;

		public:

			JumpProperty();

			float GetJumpHeight(void) const
			{
				return (jumpHeight);
			}

			void SetJumpHeight(float height)
			{
				jumpHeight = height;
			}

			Property *Replicate(void) const override;

			// One raw float after the base chunks.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};

	// A surface that the weather makes wet and shiny in the rain.
	class WetProperty final : public Property
	{
		private:

			WetProperty(const WetProperty& property) = default;

		public:

			WetProperty();

			Property *Replicate(void) const override;

			static bool ValidNode(const Node *node);
	};

	// The kind of ground a geometry is, which picks the footstep sounds.
	class WalkSoundProperty final : public Property
	{
		public:

			enum : int32
			{
				// The surface codes are four decimal digits.
				kMaxSurfaceCount = 9999
			};

		private:

			int32		surfaceType;

			WalkSoundProperty(const WalkSoundProperty& property) = default;

		public:

			WalkSoundProperty();

			int32 GetSurfaceType(void) const
			{
				return (surfaceType);
			}

			void SetSurfaceType(int32 type)
			{
				surfaceType = type;
			}

			Property *Replicate(void) const override;

			// One raw 32-bit value after the base chunks.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// The string-table code of a surface index: "0001" for index 0 and so on.
			static Type GetSurfaceCode(int32 index);

			// The surface menu with the count and the item titles of the table, which must outlive the setting
			// (the items keep its texts). Without a table the menu has no items.
			static MenuSetting *NewSurfaceMenu(const StringTable *table, int32 selection);

			static bool ValidNode(const Node *node);
	};

	// A person of the city: gender, name and voice.
	class HumanProperty final : public Property
	{
		public:

			enum : int32
			{
				kMaxHumanNameLength = 31
			};

		private:

			int32							humanType;
			String<kMaxHumanNameLength>		humanName;
			int32							voiceID;

			HumanProperty(const HumanProperty& property) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			HumanProperty();

			// 0 male, 1 female.
			int32 GetHumanType(void) const
			{
				return (humanType);
			}

			void SetHumanType(int32 type)
			{
				humanType = type;
			}

			const char *GetHumanName(void) const
			{
				return (humanName);
			}

			// Cut to 31 characters.
			void SetHumanName(const char *name)
			{
				humanName = name;
			}

			int32 GetVoiceID(void) const
			{
				return (voiceID);
			}

			void SetVoiceID(int32 id)
			{
				voiceID = id;
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};

	// Two numbers a level designer keeps on a marker; nothing in the game reads them.
	class InfoProperty final : public Property
	{
		private:

			int32		minValue;
			int32		maxValue;

			InfoProperty(const InfoProperty& property) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			InfoProperty();

			int32 GetMinValue(void) const
			{
				return (minValue);
			}

			void SetMinValue(int32 value)
			{
				minValue = value;
			}

			int32 GetMaxValue(void) const
			{
				return (maxValue);
			}

			void SetMaxValue(int32 value)
			{
				maxValue = value;
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};

	// The driving figures of a traffic car model.
	class CarProperty final : public Property
	{
		public:

			enum : int32
			{
				kCarLength,
				kCarMass,
				kCarMaxSpeed,
				kCarAcceleration,
				kCarValueCount
			};

		private:

			// Metres, kilograms, metres per second, metres per second squared.
			float		carValue[kCarValueCount];

			CarProperty(const CarProperty& property) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			CarProperty();

			float GetCarValue(int32 index) const
			{
				return (carValue[index]);
			}

			void SetCarValue(int32 index, float value)
			{
				carValue[index] = value;
			}

			float GetCarLength(void) const
			{
				return (carValue[kCarLength]);
			}

			float GetCarMass(void) const
			{
				return (carValue[kCarMass]);
			}

			float GetMaxSpeed(void) const
			{
				return (carValue[kCarMaxSpeed]);
			}

			float GetCarAcceleration(void) const
			{
				return (carValue[kCarAcceleration]);
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};

	// The radius of a traffic car's tire.
	class TireProperty final : public Property
	{
		private:

			float		tireRadius;

			TireProperty(const TireProperty& property) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			TireProperty();

			float GetTireRadius(void) const
			{
				return (tireRadius);
			}

			void SetTireRadius(float radius)
			{
				tireRadius = radius;
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidNode(const Node *node);
	};

	// Marks a locator as a place of the traffic routes.
	class TrafficProperty final : public Property
	{
		private:

			TrafficProperty(const TrafficProperty& property) = default;

		public:

			TrafficProperty();

			Property *Replicate(void) const override;

			// Locator markers only.
			static bool ValidNode(const Node *node);
	};

	// The text shown while the player looks at the node, in its colour. Any node may carry one.
	class CaptionProperty final : public Property
	{
		public:

			enum : int32
			{
				kMaxCaptionLength = 63
			};

		private:

			String<kMaxCaptionLength>		captionText;
			ColorRGBA						captionColor;

			// Run-time records of the interaction code; never packed or copied.
			Node							*activatorNode;
			Node							*captionNode;

			CaptionProperty(const CaptionProperty& property);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			CaptionProperty();

			const char *GetCaptionText(void) const
			{
				return (captionText);
			}

			// Cut to 63 characters.
			void SetCaptionText(const char *text)
			{
				captionText = text;
			}

			const ColorRGBA& GetCaptionColor(void) const
			{
				return (captionColor);
			}

			void SetCaptionColor(const ColorRGBA& color)
			{
				captionColor = color;
			}

			// The character that used the node, set by the interact action; null until then.
			Node *GetActivatorNode(void) const
			{
				return (activatorNode);
			}

			void SetActivatorNode(Node *node)
			{
				activatorNode = node;
			}

			// The node whose caption is being shown, while it is.
			Node *GetCaptionNode(void) const
			{
				return (captionNode);
			}

			void SetCaptionNode(Node *node)
			{
				captionNode = node;
			}

			Property *Replicate(void) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};
}
