#pragma once

#include "core/Text.h"
#include "core/Vector.h"
#include "devices/MessageMgr.h"

namespace Kz
{
	// The game's messages; the engine's end at 16.
	enum : uint32
	{
		kGameMessagePairText			= 17,
		kGameMessageValueText			= 18,
		kGameMessageSpawn				= 19,
		kGameMessageBusStopValue		= 20,
		kGameMessageRecordList			= 21,
		kGameMessagePlayerOrientation	= 22,
		kGameMessageBeginMovement		= 23,
		kGameMessageEndMovement			= 24,
		kGameMessageChangeMovement		= 25,
		kGameMessageBeginInteraction	= 26,
		kGameMessageEndInteraction		= 27,
		kGameMessageBusArrived			= 29,
		kGameMessageBusDeparted			= 30,
		kGameMessageRequestDriver		= 31,
		kGameMessageVoiceReceiveOn		= 36,
		kGameMessageVoiceReceiveOff		= 37,
		kGameMessageBeginCommand		= 38,
		kGameMessageEndCommand			= 39,
		kGameMessageCommandValue		= 40,
		kGameMessageOpenDoor			= 41,
		kGameMessageCloseDoor			= 42,
		kGameMessageLeftBlinker			= 43,
		kGameMessageBusLights			= 49,
		kGameMessageBeacon				= 50,
		kGameMessageAnswerPhone			= 52,
		kGameMessageAnswerRadio			= 53,
		kGameMessageEndPayment			= 54,
		kGameMessageGreetFriendly		= 55,
		kGameMessageGreetNeutral		= 56,
		kGameMessageGreetUnfriendly		= 57
	};

	enum : uint32
	{
		// A spawned figure or vehicle is never saved and casts its shadow at any distance.
		kSpawnedNodeFlags			= 0x0101,

		// The controller flag of the local player's own character.
		kControllerLocalCharacter	= 8192
	};

	// What message 19 spawns.
	enum : int32
	{
		kSpawnDriver		= 0,
		kSpawnBus			= 1,
		kSpawnServiceCar	= 2
	};

	// Message 17: two ordered numbers and two texts.
	class PairTextMessage : public Message
	{
		private:

			uint16		firstValue;
			uint16		secondValue;
			String<63>	firstText;
			String<95>	secondText;

		public:

			PairTextMessage(uint32 first = 0, uint32 second = 0, const char *text1 = "", const char *text2 = "");

			uint32 GetFirstValue(void) const
			{
				return (firstValue);
			}

			uint32 GetSecondValue(void) const
			{
				return (secondValue);
			}

			const char *GetFirstText(void) const
			{
				return (firstText);
			}

			const char *GetSecondText(void) const
			{
				return (secondText);
			}

			void Compress(Compressor& data) const override;

			// The second number is never below the first.
			bool Decompress(Decompressor& data) override;
	};

	// Message 18: a number and a text.
	class ValueTextMessage : public Message
	{
		private:

			uint32		messageValue;
			String<95>	messageText;

		public:

			ValueTextMessage(uint32 value = 0, const char *text = "");

			uint32 GetValue(void) const
			{
				return (messageValue);
			}

			const char *GetText(void) const
			{
				return (messageText);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Message 21: up to eight records of two 16-bit numbers and a 32-bit number.
	class RecordListMessage : public Message
	{
		public:

			enum : int32
			{
				kMaxRecordCount = 8
			};

			struct Record
			{
				uint16		first;
				uint16		second;
				uint32		value;
			};

		private:

			int32		recordCount = 0;
			Record		record[kMaxRecordCount];

		public:

			RecordListMessage();

			int32 GetRecordCount(void) const
			{
				return (recordCount);
			}

			const Record& GetRecord(int32 index) const
			{
				return (record[index]);
			}

			// False once the list is full.
			bool AddRecord(uint32 first, uint32 second, uint32 value);

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Message 19: a character or vehicle made on every machine under the same controller index. The kind is
	// written first; the receiver reads it to choose the class, so Decompress reads only what follows.
	class SpawnMessage : public Message
	{
		private:

			int32		spawnKind;
			int32		controllerIndex;
			Point3D		spawnPosition;

		public:

			SpawnMessage(int32 kind, int32 index = 0, const Point3D& position = Point3D(0.0F, 0.0F, 0.0F));

			int32 GetSpawnKind(void) const
			{
				return (spawnKind);
			}

			int32 GetControllerIndex(void) const
			{
				return (controllerIndex);
			}

			const Point3D& GetSpawnPosition(void) const
			{
				return (spawnPosition);
			}

			// The key of the player whose character or vehicle this is.
			virtual int32 GetOwningPlayerKey(void) const = 0;

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Message 19 for a bus or a service car.
	class SpawnVehicleMessage : public SpawnMessage
	{
		public:

			enum : int32
			{
				kMaxTableNameLength = 95
			};

		private:

			Type							modelType;
			String<kMaxTableNameLength>		tableName;
			float							spawnAzimuth;
			int32							spawnValue;
			int32							playerKey;

		public:

			SpawnVehicleMessage(int32 kind = kSpawnBus);
			SpawnVehicleMessage(int32 kind, int32 index, const Point3D& position, float azimuth, Type type, const char *table, int32 key);

			Type GetModelType(void) const
			{
				return (modelType);
			}

			const char *GetTableName(void) const
			{
				return (tableName);
			}

			float GetAzimuth(void) const
			{
				return (spawnAzimuth);
			}

			int32 GetPlayerKey(void) const
			{
				return (playerKey);
			}

			int32 GetOwningPlayerKey(void) const override
			{
				return (playerKey);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Messages 20, 29 and 30: a stop of the application's bus-stop list, or a value.
	class BusStopMessage : public Message
	{
		private:

			uint32		stopIndex;

		public:

			BusStopMessage(uint32 type, uint32 index = 0);

			uint32 GetStopIndex(void) const
			{
				return (stopIndex);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Message 22, sent unreliably every frame.
	class PlayerOrientationMessage : public Message
	{
		private:

			float		azimuth;
			float		altitude;

		public:

			PlayerOrientationMessage(float az = 0.0F, float alt = 0.0F);

			float GetAzimuth(void) const
			{
				return (azimuth);
			}

			float GetAltitude(void) const
			{
				return (altitude);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Messages 23 to 25: a walk direction begins, ends or changes.
	class PlayerMovementMessage : public Message
	{
		private:

			uint32		movementBit;
			float		azimuth;
			float		altitude;

		public:

			PlayerMovementMessage(uint32 type, uint32 movement = 0, float az = 0.0F, float alt = 0.0F);

			uint32 GetMovement(void) const
			{
				return (movementBit);
			}

			float GetAzimuth(void) const
			{
				return (azimuth);
			}

			float GetAltitude(void) const
			{
				return (altitude);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Messages 26 and 27: an interaction begins or ends at the point.
	class PlayerInteractionMessage : public Message
	{
		private:

			Point3D		interactionPoint;

		public:

			PlayerInteractionMessage(uint32 type, const Point3D& point = Point3D(0.0F, 0.0F, 0.0F));

			const Point3D& GetInteractionPoint(void) const
			{
				return (interactionPoint);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Messages 31 to 37, 43 to 50 and 52 to 57: the type is the request.
	class PlayerRequestMessage : public Message
	{
		public:

			explicit PlayerRequestMessage(uint32 type) : Message(type)
			{
			}
	};

	// Messages 38 to 40: a driving command begins, ends or takes an analog value.
	class VehicleControlMessage : public Message
	{
		private:

			int32		controlCommand;
			float		controlValue;

		public:

			VehicleControlMessage(uint32 type, int32 command = 0, float value = 0.0F);

			int32 GetControlCommand(void) const
			{
				return (controlCommand);
			}

			float GetControlValue(void) const
			{
				return (controlValue);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Messages 41 and 42: open (action 0) or close (action 1) the front (door 0) or rear door (door 1).
	class DoorRequestMessage : public Message
	{
		private:

			int32		doorIndex;
			int32		doorAction;
			bool		atOnce;

		public:

			DoorRequestMessage(uint32 type, int32 door = 0, int32 action = 0, bool immediate = false);

			int32 GetDoor(void) const
			{
				return (doorIndex);
			}

			int32 GetAction(void) const
			{
				return (doorAction);
			}

			bool GetAtOnce(void) const
			{
				return (atOnce);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};
}
