/*
 * Defines how the game's messages are written to and read from the network, and what a machine
 * does when one arrives. Each Decompress reads its fields in the order and widths its Compress
 * wrote them, so the two must change together. ConstructMessage makes the empty object for a
 * received type, and ReceiveMessage sends a message on to the spawn, player or vehicle handlers.
 * These act on the sender's character, vehicle and current bus stop, mostly through
 * TheGamePieceHooks, whose entries may be null and are tested before use. The spawn handlers join
 * a model and a controller, place them in a zone and tell the owner and the running chapter.
 */
#include "application/GameMessages.h"
#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"

#include "vehicles/PlayerCharacter.h"
#include "vehicles/VehicleController.h"

#include "devices/Compressor.h"
#include "world/Model.h"
#include "world/Portal.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr uint32 kMovementBits = kMovementDirectionMask | kMovementJump;

	// What a client sends for its figure is checked before the host's figure takes it: an angle or a point that
	// is not a number would spread through the figure's motion, and unknown movement bits mean nothing.
	bool PlayerMessageValid(const Message *message)
	{
		// Types without a case pass unchecked, so a new player message that carries floats needs a
		// case of its own.
		switch (message->GetMessageType())
		{
			case kGameMessagePlayerOrientation:
			{
				const PlayerOrientationMessage *m = static_cast<const PlayerOrientationMessage *>(message);
				return ((std::isfinite(m->GetAzimuth())) && (std::isfinite(m->GetAltitude())));
			}

			case kGameMessageBeginMovement:
			case kGameMessageEndMovement:
			case kGameMessageChangeMovement:
			{
				const PlayerMovementMessage *m = static_cast<const PlayerMovementMessage *>(message);
				// One unknown bit rejects the whole message; the bit is not masked off, so the
				// figure never takes part of a bad request.
				return (((m->GetMovement() & ~kMovementBits) == 0) && (std::isfinite(m->GetAzimuth())) && (std::isfinite(m->GetAltitude())));
			}

			case kGameMessageBeginInteraction:
			case kGameMessageEndInteraction:
			{
				const Point3D& p = static_cast<const PlayerInteractionMessage *>(message)->GetInteractionPoint();
				return ((std::isfinite(p.x)) && (std::isfinite(p.y)) && (std::isfinite(p.z)));
			}
		}

		return (true);
	}
}

// Both values keep just their low 16 bits: 65535 survives, while 65537 would be stored as 1.
PairTextMessage::PairTextMessage(uint32 first, uint32 second, const char *text1, const char *text2) : Message(kGameMessagePairText), firstValue(uint16(first)), secondValue(uint16(second)), firstText(text1), secondText(text2)
{
}

void PairTextMessage::Compress(Compressor& data) const
{
	data << firstValue << secondValue;
	// The length limits 63 and 95 must be the same here and in Decompress.
	data.WriteText(firstText, 63);
	data.WriteText(secondText, 95);
}

bool PairTextMessage::Decompress(Decompressor& data)
{
	data >> firstValue >> secondValue;
	data.ReadText(firstText, 63);
	data.ReadText(secondText, 95);
	// The values must be in ascending order: 5 and 5 is accepted, 5 and 4 makes the message
	// invalid.
	return ((!data.Failed()) && (secondValue >= firstValue));
}

ValueTextMessage::ValueTextMessage(uint32 value, const char *text) : Message(kGameMessageValueText), messageValue(value), messageText(text)
{
}

void ValueTextMessage::Compress(Compressor& data) const
{
	data << messageValue;
	data.WriteText(messageText, 95);
}

bool ValueTextMessage::Decompress(Decompressor& data)
{
	data >> messageValue;
	data.ReadText(messageText, 95);
	return (!data.Failed());
}

RecordListMessage::RecordListMessage() : Message(kGameMessageRecordList)
{
}

bool RecordListMessage::AddRecord(uint32 first, uint32 second, uint32 value)
{
	// A full list stays as it is and the caller gets false, so the remaining records need another
	// message.
	if (recordCount >= kMaxRecordCount)
	{
		return (false);
	}

	record[recordCount++] = {uint16(first), uint16(second), value};
	return (true);
}

void RecordListMessage::Compress(Compressor& data) const
{
	// The count goes first because the reader needs it to know how many records follow.
	data << uint16(recordCount);
	for (int32 a = 0; a < recordCount; a++)
	{
		data << record[a].first << record[a].second << record[a].value;
	}
}

bool RecordListMessage::Decompress(Decompressor& data)
{
	uint16 count = 0;
	data >> count;
	// The count comes from the network, so it is compared with the array's capacity before the
	// loop; a larger one would write past the end of the records.
	if ((data.Failed()) || (count > kMaxRecordCount))
	{
		return (false);
	}

	recordCount = count;
	for (int32 a = 0; a < recordCount; a++)
	{
		data >> record[a].first >> record[a].second >> record[a].value;
	}

	// If the data ends inside the loop, the count is already set and some records hold no received
	// values, so the contents must not be used after false.
	return (!data.Failed());
}

SpawnMessage::SpawnMessage(int32 kind, int32 index, const Point3D& position) : Message(kGameMessageSpawn), spawnKind(kind), controllerIndex(index), spawnPosition(position)
{
}

void SpawnMessage::Compress(Compressor& data) const
{
	// The kind takes one byte and the index 16 bits, so a controller index above 65535 would not
	// arrive intact.
	data << uint8(spawnKind) << uint16(controllerIndex);
	data << spawnPosition.x << spawnPosition.y << spawnPosition.z;
}

// Starts at the index and not at the kind, because ConstructMessage has already read the kind byte
// to choose the class. Reading it again here would shift the fields that follow.
bool SpawnMessage::Decompress(Decompressor& data)
{
	uint16 index = 0;
	data >> index;
	controllerIndex = index;
	data >> spawnPosition.x >> spawnPosition.y >> spawnPosition.z;
	return (!data.Failed());
}

SpawnVehicleMessage::SpawnVehicleMessage(int32 kind) : SpawnMessage(kind), modelType(0), spawnAzimuth(0.0F), spawnValue(2), playerKey(0)
{
}

SpawnVehicleMessage::SpawnVehicleMessage(int32 kind, int32 index, const Point3D& position, float azimuth, Type type, const char *table, int32 key) : SpawnMessage(kind, index, position), modelType(type), tableName(table), spawnAzimuth(azimuth), spawnValue(2), playerKey(key)
{
}

void SpawnVehicleMessage::Compress(Compressor& data) const
{
	// The base part is written first, and Decompress reads it first as well.
	SpawnMessage::Compress(data);
	data << uint32(modelType);
	data.WriteText(tableName, kMaxTableNameLength);
	data << spawnAzimuth << spawnValue << playerKey;
}

bool SpawnVehicleMessage::Decompress(Decompressor& data)
{
	// Without a complete base part the fields after it cannot be located, so reading ends here.
	if (!SpawnMessage::Decompress(data))
	{
		return (false);
	}

	uint32 type = 0;
	data >> type;
	modelType = type;
	data.ReadText(tableName, kMaxTableNameLength);
	data >> spawnAzimuth >> spawnValue >> playerKey;
	return (!data.Failed());
}

// One class serves arrival, departure and the stop value; the type passed in is what tells them
// apart.
BusStopMessage::BusStopMessage(uint32 type, uint32 index) : Message(type), stopIndex(index)
{
}

void BusStopMessage::Compress(Compressor& data) const
{
	data << stopIndex;
}

bool BusStopMessage::Decompress(Decompressor& data)
{
	// The index is not checked against the number of stops here; ReceiveBusStopMessage ignores one
	// that lies past the end of its list.
	data >> stopIndex;
	return (!data.Failed());
}

// Sent unreliably: each message carries both angles in full and not a difference, so a later one
// makes up for one that was lost.
PlayerOrientationMessage::PlayerOrientationMessage(float az, float alt) : Message(kGameMessagePlayerOrientation, kMessageUnreliable), azimuth(az), altitude(alt)
{
}

void PlayerOrientationMessage::Compress(Compressor& data) const
{
	data << azimuth << altitude;
}

bool PlayerOrientationMessage::Decompress(Decompressor& data)
{
	data >> azimuth >> altitude;
	return (!data.Failed());
}

PlayerMovementMessage::PlayerMovementMessage(uint32 type, uint32 movement, float az, float alt) : Message(type), movementBit(movement), azimuth(az), altitude(alt)
{
}

void PlayerMovementMessage::Compress(Compressor& data) const
{
	// The movement bits travel as one byte, so a bit from 0x100 up would be lost. Bits added to
	// the movement set must fit in the low eight, or this width has to grow on both sides.
	data << uint8(movementBit) << azimuth << altitude;
}

bool PlayerMovementMessage::Decompress(Decompressor& data)
{
	// Read through a byte because the stream takes its width from the variable's type; reading
	// straight into the wider field would consume too much.
	uint8 movement = 0;
	data >> movement >> azimuth >> altitude;
	movementBit = movement;
	return (!data.Failed());
}

PlayerInteractionMessage::PlayerInteractionMessage(uint32 type, const Point3D& point) : Message(type), interactionPoint(point)
{
}

void PlayerInteractionMessage::Compress(Compressor& data) const
{
	data << interactionPoint.x << interactionPoint.y << interactionPoint.z;
}

bool PlayerInteractionMessage::Decompress(Decompressor& data)
{
	data >> interactionPoint.x >> interactionPoint.y >> interactionPoint.z;
	return (!data.Failed());
}

VehicleControlMessage::VehicleControlMessage(uint32 type, int32 command, float value) : Message(type), controlCommand(command), controlValue(value)
{
}

void VehicleControlMessage::Compress(Compressor& data) const
{
	data << controlCommand << controlValue;
}

bool VehicleControlMessage::Decompress(Decompressor& data)
{
	data >> controlCommand >> controlValue;
	return (!data.Failed());
}

DoorRequestMessage::DoorRequestMessage(uint32 type, int32 door, int32 action, bool immediate) : Message(type), doorIndex(door), doorAction(action), atOnce(immediate)
{
}

void DoorRequestMessage::Compress(Compressor& data) const
{
	// The flag is sent as a byte of 0 or 1, and a nonzero byte reads back as true.
	data << doorIndex << doorAction << uint8(atOnce);
}

bool DoorRequestMessage::Decompress(Decompressor& data)
{
	uint8 immediate = 0;
	data >> doorIndex >> doorAction >> immediate;
	atOnce = (immediate != 0);
	return (!data.Failed());
}

// Returns a new message whose fields are still to be read, or null for a type that is not
// accepted. Nothing here keeps the object, so it belongs to the caller.
Message *GameApplication::ConstructMessage(uint32 type, Decompressor& data) const
{
	switch (type)
	{
		case kGameMessagePairText: return (new PairTextMessage);
		case kGameMessageValueText: return (new ValueTextMessage);
		case kGameMessageRecordList: return (new RecordListMessage);
		case kGameMessagePlayerOrientation: return (new PlayerOrientationMessage);

		case kGameMessageSpawn:
		{
			// Only characters spawn from the network: a vehicle is made where its request is handled.
			uint8 kind = 0;
			data >> kind;
			// A missing hook is handled like a wrong kind: without the owner of the driver code
			// there is no class that could read the rest of the message.
			if ((data.Failed()) || (kind != kSpawnDriver) || (!TheGamePieceHooks.constructSpawnDriverMessage))
			{
				return (nullptr);
			}

			return ((*TheGamePieceHooks.constructSpawnDriverMessage)());
		}

		case kGameMessageBusStopValue:
		case kGameMessageBusArrived:
		case kGameMessageBusDeparted:

			return (new BusStopMessage(type));

		case kGameMessageBeginMovement:
		case kGameMessageEndMovement:
		case kGameMessageChangeMovement:

			return (new PlayerMovementMessage(type));

		case kGameMessageBeginInteraction:
		case kGameMessageEndInteraction:

			return (new PlayerInteractionMessage(type));

		case kGameMessageBeginCommand:
		case kGameMessageEndCommand:

			return (new VehicleControlMessage(type));

		case kGameMessageOpenDoor:
		case kGameMessageCloseDoor:

			return (new DoorRequestMessage(type));
	}

	// These types carry no fields beyond the type itself. The ranges rely on the order of the
	// enumerators, so a type inserted inside one of them becomes a plain request without further
	// change.
	bool request = ((type >= kGameMessageRequestDriver) && (type <= kGameMessageVoiceReceiveOff)) || ((type >= kGameMessageLeftBlinker) && (type <= kGameMessageBeacon)) || (type == kGameMessageAnswerPhone) || (type == kGameMessageAnswerRadio);
	return ((request) ? new PlayerRequestMessage(type) : nullptr);
}

void GameApplication::ReceiveMessage(Player *sender, const NetworkAddress&, const Message *message)
{
	uint32 type = message->GetMessageType();
	if (type == kGameMessageSpawn)
	{
		// Spawns are the host's to announce; a client's own requests travel as the messages below.
		bool host = (sender) && ((sender == TheMessageMgr->GetLocalPlayer()) || (sender->GetPlayerKey() == kPlayerServer));
		// Without a loaded world the spawn is dropped and not kept for later; the two spawn
		// handlers use the world without testing it again.
		if ((!host) || (!TheWorldMgr) || (!TheWorldMgr->GetWorld()))
		{
			return;
		}

		const SpawnMessage *spawn = static_cast<const SpawnMessage *>(message);
		if (spawn->GetSpawnKind() == kSpawnDriver)
		{
			SpawnDriver(spawn);
		}
		else if ((spawn->GetSpawnKind() == kSpawnBus) || (spawn->GetSpawnKind() == kSpawnServiceCar))
		{
			// The cast is valid because the bus and service car kinds are carried by
			// SpawnVehicleMessage, so a plain SpawnMessage must not use them.
			SpawnVehicle(static_cast<const SpawnVehicleMessage *>(spawn));
		}

		// Spawns end here because they name their owner by player key, which need not be the
		// sender's.
		return;
	}

	GamePlayer *player = GamePlayer::Find(sender);
	if (!player)
	{
		return;
	}

	// Another split by enumerator order: types from kGameMessageBeginCommand up concern the
	// vehicle, and the two bus stop events are named on their own.
	if ((type >= kGameMessageBeginCommand) || (type == kGameMessageBusArrived) || (type == kGameMessageBusDeparted))
	{
		ReceiveVehicleMessage(player, message);
	}
	else
	{
		ReceivePlayerMessage(player, message);
	}
}

// The messages of the player's walking character and the player's own requests.
void GameApplication::ReceivePlayerMessage(GamePlayer *sender, const Message *message)
{
	// The check comes before the switch, so the cases below can use the angles, bits and points as
	// they are.
	if (!PlayerMessageValid(message))
	{
		return;
	}

	uint32 type = message->GetMessageType();
	// This is null until the player has a character. The movement cases then do nothing, while the
	// driver request depends on it being null.
	Controller *character = sender->GetCharacterController();
	switch (type)
	{
		case kGameMessagePlayerOrientation:
		{
			const PlayerOrientationMessage *m = static_cast<const PlayerOrientationMessage *>(message);
			if ((character) && (TheGamePieceHooks.setCharacterOrientation))
			{
				(*TheGamePieceHooks.setCharacterOrientation)(character, m->GetAzimuth(), m->GetAltitude());
			}

			break;
		}

		case kGameMessageBeginMovement:
		case kGameMessageEndMovement:
		case kGameMessageChangeMovement:
		{
			// The difference from kGameMessageBeginMovement gives the hook its change code, 0
			// begin, 1 end or 2 change, so the three types must stay consecutive in that order.
			const PlayerMovementMessage *m = static_cast<const PlayerMovementMessage *>(message);
			if ((character) && (TheGamePieceHooks.moveCharacter))
			{
				(*TheGamePieceHooks.moveCharacter)(character, int32(type - kGameMessageBeginMovement), m->GetMovement(), m->GetAzimuth(), m->GetAltitude());
			}

			break;
		}

		case kGameMessageBeginInteraction:
		case kGameMessageEndInteraction:
		{
			// The node is the one this machine's character is engaged with; the message supplies
			// just the point on it.
			Node *node = ((character) && (TheGamePieceHooks.getInteractionNode)) ? (*TheGamePieceHooks.getInteractionNode)(character) : nullptr;
			Controller *controller = (node) ? node->GetController() : nullptr;
			// A controller found here implies a character, since the node came from it, so the
			// character is used below without another test.
			if (controller)
			{
				InteractionEventType event = (type == kGameMessageBeginInteraction) ? kInteractionEventActivate : kInteractionEventDeactivate;
				controller->HandleInteractionEvent(event, &static_cast<const PlayerInteractionMessage *>(message)->GetInteractionPoint(), character->GetTargetNode());
			}

			break;
		}

		case kGameMessageRequestDriver:

			// A request from a player who already has a character is ignored, so repeating it does
			// not make a second figure.
			if (!character)
			{
				sender->SpawnDriver();
			}

			break;

		case kGameMessageVoiceReceiveOn:

			SetVoiceReceive(sender, true);
			break;

		case kGameMessageVoiceReceiveOff:

			SetVoiceReceive(sender, false);
			break;
	}
}

// Channels carry the voices of the other players to the receiver.
void GameApplication::SetVoiceReceive(Player *receiver, bool receive) const
{
	if (!receive)
	{
		// The first edge is fetched anew on each pass, which relies on a deleted channel leaving
		// the receiver's list; stepping on from the deleted one would read freed memory.
		while (Channel *channel = receiver->GetFirstIncomingEdge())
		{
			delete channel;
		}

		return;
	}

	for (Player *player = TheMessageMgr->GetFirstPlayer(); player; player = player->MapElement<Player>::Next())
	{
		if (player == receiver)
		{
			continue;
		}

		// Looks for an existing channel first, so that switching on twice makes no duplicates: a
		// receiver with a channel from player 2 but none from player 3 gets one new channel.
		bool connected = false;
		for (const Channel *channel = receiver->GetFirstIncomingEdge(); channel; channel = channel->GetNextIncomingEdge())
		{
			connected |= (channel->GetStartNode() == player);
		}

		if (!connected)
		{
			// The pointer is not stored, because the channel is found again through the receiver's
			// incoming edges when voice is switched off.
			new Channel(player, receiver);
		}
	}
}

// The messages of the player's bus ride: stops, driving, doors, lights, phone, radio, payment and greetings.
void GameApplication::ReceiveVehicleMessage(GamePlayer *sender, const Message *message)
{
	// Stops, devices and greetings come before the vehicle test, as they work on the player alone;
	// what follows that test needs a vehicle.
	uint32 type = message->GetMessageType();
	if ((type == kGameMessageBusArrived) || (type == kGameMessageBusDeparted))
	{
		ReceiveBusStopMessage(sender, static_cast<const BusStopMessage *>(message));
		return;
	}

	if ((type >= kGameMessageAnswerPhone) && (type <= kGameMessageEndPayment))
	{
		// The offset from kGameMessageAnswerPhone picks the entry: 0 phone, 1 radio, 2 end of
		// payment. The three types must stay consecutive and in the order of this array.
		void (*const hook[3])(GamePlayer *) = {TheGamePieceHooks.answerPhone, TheGamePieceHooks.answerRadio, TheGamePieceHooks.endPayment};
		if (hook[type - kGameMessageAnswerPhone])
		{
			(*hook[type - kGameMessageAnswerPhone])(sender);
		}

		return;
	}

	if ((type >= kGameMessageGreetFriendly) && (type <= kGameMessageGreetUnfriendly))
	{
		// Greeting kinds count from 1, so kGameMessageGreetFriendly becomes kind 1 and the type
		// after it kind 2.
		sender->GreetPassengers(int32(type - kGameMessageGreetFriendly) + 1);
		return;
	}

	VehicleController *vehicle = sender->GetVehicleController();
	if (!vehicle)
	{
		return;
	}

	if ((type >= kGameMessageBeginCommand) && (type <= kGameMessageCommandValue))
	{
		const VehicleControlMessage *m = static_cast<const VehicleControlMessage *>(message);
		if (type == kGameMessageBeginCommand)
		{
			vehicle->BeginCommand(m->GetControlCommand());
		}
		else if (type == kGameMessageEndCommand)
		{
			vehicle->EndCommand(m->GetControlCommand());
		}
		else
		{
			// Of the three command types, this is the one whose value is used; begin and end pass
			// on just the command.
			vehicle->SetCommandValue(m->GetControlCommand(), m->GetControlValue());
		}
	}
	else if ((type == kGameMessageOpenDoor) || (type == kGameMessageCloseDoor))
	{
		ReceiveDoorRequest(sender, static_cast<const DoorRequestMessage *>(message));
	}
	else if ((type >= kGameMessageLeftBlinker) && (type <= kGameMessageBeacon))
	{
		// The vehicle's light and blinker messages 3 to 10, on every machine.
		ControllerMessage lights(type - 40, vehicle->GetControllerIndex());
		// Type 43 becomes controller message 3 and type 50 becomes 10. The target is named by
		// controller index, so the vehicle needs the same index on each machine.
		TheMessageMgr->SendMessageAll(lights, true);
	}
}

void GameApplication::ReceiveBusStopMessage(GamePlayer *sender, const BusStopMessage *message)
{
	// The index is a position in the list, counted from 0: with five stops, 4 is the last and 5
	// runs off the end and is ignored. Sender and receiver must therefore hold the stops in the
	// same order.
	BusStop *stop = busStopList.First();
	for (uint32 a = 0; (stop) && (a < message->GetStopIndex()); a++)
	{
		stop = stop->Next();
	}

	if (!stop)
	{
		return;
	}

	if (message->GetMessageType() == kGameMessageBusArrived)
	{
		sender->SetStopFlags(sender->GetStopFlags() | GamePlayer::kStopBusAtStop);
		sender->SetCurrentStop(stop);
		sender->SetStoodAtStop(false);

		// A door opened before the bus came to the stop is open here too.
		const BusDisplayState& doors = sender->GetBusDisplayState();
		// Both door bits are cleared before the current state is put in, while the other flags
		// stay. With flags 0x13 and just the rear door open, clearing leaves 0x11 and the result
		// is 0x15.
		uint32 flags = stop->GetStopFlags() & ~(BusStop::kStopFrontDoorOpen | BusStop::kStopRearDoorOpen);
		flags |= (doors.frontDoorOpen) ? BusStop::kStopFrontDoorOpen : 0;
		flags |= (doors.rearDoorOpen) ? BusStop::kStopRearDoorOpen : 0;
		stop->SetStopFlags(flags);
		sender->SetWaitingCount(stop->GetWaitingCount());
		// The argument tells the player whether this is the last stop in the list.
		sender->ChooseAlightingCount(stop == busStopList.Last());
		if (TheGamePieceHooks.setHudCounter)
		{
			(*TheGamePieceHooks.setHudCounter)(1, sender->GetWaitingCount());
		}
	}
	else
	{
		// The route's way is judged by what the bus did here before the counts end with the stop.
		LeaveRouteStop(sender, int32(message->GetStopIndex()));
		sender->SetStopFlags(sender->GetStopFlags() & ~GamePlayer::kStopBusAtStop);
		// This clears the stop's record of the doors, not the doors themselves; the next arrival
		// copies their real state from the bus display again.
		stop->SetStopFlags(stop->GetStopFlags() & ~(BusStop::kStopFrontDoorOpen | BusStop::kStopRearDoorOpen));
		sender->SetCurrentStop(nullptr);
		sender->SetStoodAtStop(false);

		// Boarding and alighting are counted at a stop: away from it, nobody boards or gets off.
		sender->SetWaitingCount(0);
		// The player's count becomes -1, while the HUD below is given 0.
		sender->SetAlightingCount(-1);
		if (TheGamePieceHooks.setHudCounter)
		{
			(*TheGamePieceHooks.setHudCounter)(1, 0);
			(*TheGamePieceHooks.setHudCounter)(2, 0);
		}

		// Called after the flags and the player's counts are reset, so the stop already finds its
		// door flags cleared.
		stop->BusDeparted();
	}

	// Runs for arrival and departure alike once the state is settled. The callback receives just
	// the stop and its cookie, so it has to learn from elsewhere which of the two happened.
	stop->CallStopCallback();
}

void GameApplication::ReceiveDoorRequest(GamePlayer *sender, const DoorRequestMessage *message)
{
	// Only a bus has doors; other vehicles ignore the request.
	VehicleController *vehicle = sender->GetVehicleController();
	// The vehicle is not null here, because ReceiveVehicleMessage returns earlier without one. A
	// missing isBus hook counts as not being a bus.
	if ((!TheGamePieceHooks.isBus) || (!(*TheGamePieceHooks.isBus)(vehicle)) || (!TheGamePieceHooks.setBusDoor))
	{
		return;
	}

	int32 door = message->GetDoor();
	if ((door != 0) && (door != 1))
	{
		return;
	}

	// The action decides and not the message type: 0 opens, and another value closes.
	bool open = (message->GetAction() == 0);
	if (!open)
	{
		// A lift that is out keeps the doors open.
		int32 lift = (TheGamePieceHooks.getLiftState) ? (*TheGamePieceHooks.getLiftState)(vehicle) : -1;
		// A state of -1 (no lift) or 0 lets the door close; with 1, for example, the request is
		// dropped. Opening is not held back by the lift.
		if ((lift != -1) && (lift != 0))
		{
			return;
		}
	}

	(*TheGamePieceHooks.setBusDoor)(vehicle, door, open, message->GetAtOnce());

	GameWorld *world = GameWorld::Get();
	// The view turns to the door just when the front one opens in cockpit mode with the orbit
	// camera in use, so another active camera is left alone.
	if ((door == 0) && (open) && (sender->GetCameraMode() == kCameraModeCockpit) && (world) && (world->GetCurrentCamera() == world->GetOrbitCamera()))
	{
		world->GetOrbitCamera()->SetOrbitState(OrbitCamera::kOrbitDoorLook);
	}
}

void GameApplication::SpawnDriver(const SpawnMessage *message)
{
	World *world = TheWorldMgr->GetWorld();
	const Point3D& position = message->GetSpawnPosition();

	// Outside a finite root zone there is nowhere to put the figure.
	Zone *zone = world->FindZone(position);
	if (!zone)
	{
		return;
	}

	Controller *controller = (TheGamePieceHooks.newDriverController) ? (*TheGamePieceHooks.newDriverController)(message) : nullptr;
	if (!controller)
	{
		return;
	}

	Model *model = Model::Get('driv');
	if (!model)
	{
		// The controller has not been given to a model yet, so it must be deleted here or it would
		// leak.
		delete controller;
		return;
	}

	controller->SetControllerIndex(message->GetControllerIndex());
	model->SetController(controller);

	// A subnode's position is relative to its zone, so the world position is converted: in an
	// unrotated zone at (100, 0, 0), a spawn at (103, 2, 0) becomes (3, 2, 0).
	model->SetNodePosition(zone->GetInverseWorldTransform() * position);
	model->SetNodeFlags(model->GetNodeFlags() | kSpawnedNodeFlags);
	// The model joins the zone before Preprocess and Update, so both work on a node that already
	// has its parent and place.
	zone->AppendSubnode(model);
	model->Preprocess();
	model->Update();

	if ((TheMessageMgr->Synchronized()) && (TheGamePieceHooks.enterWorld))
	{
		(*TheGamePieceHooks.enterWorld)(controller, zone, position);
	}

	GamePlayer *owner = GamePlayer::Find(TheMessageMgr->GetPlayer(message->GetOwningPlayerKey()));
	GameWorld *gameWorld = GameWorld::Get();
	// Camera, model detail and the local flag are set just on the machine whose own player owns
	// the figure; elsewhere it is placed without them.
	if ((owner) && (owner == GamePlayer::GetLocal()))
	{
		owner->SetCharacterController(controller);
		if (gameWorld)
		{
			gameWorld->SetCameraTarget(model);
			gameWorld->UpdatePlayerModelDetail();
		}

		controller->SetControllerFlags(controller->GetControllerFlags() | kControllerLocalCharacter);
	}

	// The flat's doors open into the street only for a figure that starts inside.
	const char *zoneName = zone->GetNodeName();
	if ((zoneName) && (Text::CompareText(zoneName, "wohnung")))
	{
		Node *root = world->GetRootNode();
		// Searches the whole world and not just the zone, so each direct portal of that name is
		// enabled. Nodes may be unnamed, hence the null test before the comparison.
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			const char *name = node->GetNodeName();
			if ((node->GetNodeType() == kNodePortal) && (static_cast<Portal *>(node)->GetPortalType() == kPortalDirect) && (name) && (Text::CompareText(name, "wohnung")))
			{
				node->Enable();
			}
		}
	}

	// The chapter is told last, when the figure is placed and its owner is set.
	if (storyChapter)
	{
		storyChapter->SetPlayerCharacter(controller);
	}
}

void GameApplication::SpawnVehicle(const SpawnVehicleMessage *message)
{
	World *world = TheWorldMgr->GetWorld();
	const Point3D& position = message->GetSpawnPosition();
	Zone *zone = world->FindZone(position);
	if (!zone)
	{
		return;
	}

	Model *model = Model::Get(message->GetModelType());
	if (!model)
	{
		return;
	}

	VehicleController *vehicle = (TheGamePieceHooks.newVehicleController) ? (*TheGamePieceHooks.newVehicleController)(message->GetSpawnKind(), message->GetTableName()) : nullptr;
	if (!vehicle)
	{
		// Here the model is made first, so it is what has to be deleted when no controller comes;
		// SpawnDriver has the opposite order.
		delete model;
		return;
	}

	vehicle->SetControllerIndex(message->GetControllerIndex());
	model->SetController(vehicle);

	Transform4D transform;
	// The azimuth turns the vehicle about the Z axis, and the position is converted to the zone's
	// space as in SpawnDriver.
	transform.SetRotationAboutZ(message->GetAzimuth());
	transform.SetTranslation(zone->GetInverseWorldTransform() * position);
	model->SetNodeTransform(transform);
	zone->AppendSubnode(model);
	model->Preprocess();
	model->Update();

	GamePlayer *owner = GamePlayer::Find(TheMessageMgr->GetPlayer(message->GetPlayerKey()));
	// With an unknown player key the vehicle is still placed, but it belongs to nobody and does
	// not get the spawned flags.
	if (owner)
	{
		model->SetNodeFlags(model->GetNodeFlags() | kSpawnedNodeFlags);
		owner->SetVehicleController(vehicle);
	}

	// Runs once the vehicle has its node, place and owner, and before its door is opened or the
	// chapter hears of it.
	vehicle->InitializeVehicle();

	// In a free tour the bus starts with its front door already open: door 0, open, at once. In
	// the other modes the doors are left as they are.
	if ((message->GetSpawnKind() == kSpawnBus) && (gameMode == kGameModeFreeTour) && (TheGamePieceHooks.setBusDoor))
	{
		(*TheGamePieceHooks.setBusDoor)(vehicle, 0, true, true);
	}

	if (storyChapter)
	{
		storyChapter->SetPlayerVehicle(vehicle);
	}
}
