#include "GameFlowFixture.h"
#include "InteractionRecorder.h"

#include "world/Marker.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <limits>
#include <memory>
#include <string>

using namespace Kz;

namespace
{
	typedef std::vector<uint8> Bytes;

	Bytes Pack(const Message& message)
	{
		uint8 buffer[kMaxMessageDataSize];
		Compressor compressor(buffer, sizeof(buffer));
		message.Compress(compressor);
		return (Bytes(buffer, buffer + compressor.GetSize()));
	}

	class GameMessagesTest : public KzTest::GameFlowFixture
	{
		protected:

			// The message the receiver builds from the bytes, or null; ok tells whether it decoded.
			std::unique_ptr<Message> Unpack(uint32 type, const Bytes& bytes, bool *ok) const
			{
				Decompressor decompressor(bytes.data(), (uint32) bytes.size());
				std::unique_ptr<Message> message(application->ConstructMessage(type, decompressor));
				*ok = (message) && (message->Decompress(decompressor)) && (!decompressor.Failed());
				return (message);
			}

			bool Decodes(uint32 type, const Bytes& bytes) const
			{
				bool ok = false;
				Unpack(type, bytes, &ok);
				return (ok);
			}

			// Single player: the local player is the server, and what is sent to it is handled at once.
			static void Send(const Message& message)
			{
				TheMessageMgr->SendMessage(kPlayerServer, message);
			}
	};

	struct TripCase
	{
		std::string					name;
		std::shared_ptr<Message>	message;
	};
}

// Every message a receiver builds comes back byte for byte as it was sent, under its own type.
TEST_F(GameMessagesTest, EveryBuiltTypeRoundTrips)
{
	InstallPieces();
	auto records = std::make_shared<RecordListMessage>();
	records->AddRecord(1, 2, 0xDEADBEEF);
	records->AddRecord(65535, 0, 7);

	std::vector<TripCase> cases =
	{
		{"pair text", std::make_shared<PairTextMessage>(3, 7, "alpha", "beta")},
		{"value text", std::make_shared<ValueTextMessage>(42, "some text")},
		{"records", records},
		{"driver spawn", std::make_shared<KzTest::TestDriverSpawnMessage>(12, Point3D(1.0F, -2.5F, 3.0F), 0.5F, -1)},
		{"stop value", std::make_shared<BusStopMessage>(kGameMessageBusStopValue, 5)},
		{"arrived", std::make_shared<BusStopMessage>(kGameMessageBusArrived, 3)},
		{"departed", std::make_shared<BusStopMessage>(kGameMessageBusDeparted, 3)},
		{"orientation", std::make_shared<PlayerOrientationMessage>(0.25F, -0.5F)},
		{"interaction", std::make_shared<PlayerInteractionMessage>(kGameMessageBeginInteraction, Point3D(1.0F, 2.0F, 3.0F))},
		{"interaction end", std::make_shared<PlayerInteractionMessage>(kGameMessageEndInteraction, Point3D(-1.0F, 0.0F, 9.0F))},
		{"begin command", std::make_shared<VehicleControlMessage>(kGameMessageBeginCommand, 20, 0.0F)},
		{"end command", std::make_shared<VehicleControlMessage>(kGameMessageEndCommand, 6, 0.0F)},
		{"open door", std::make_shared<DoorRequestMessage>(kGameMessageOpenDoor, 1, 0, true)},
		{"close door", std::make_shared<DoorRequestMessage>(kGameMessageCloseDoor, 0, 1, false)}
	};

	for (uint32 type = kGameMessageBeginMovement; type <= kGameMessageChangeMovement; type++)
	{
		cases.push_back({"movement " + std::to_string(type), std::make_shared<PlayerMovementMessage>(type, 4, 1.0F, 0.1F)});
	}

	for (uint32 type : {31U, 32U, 33U, 34U, 35U, 36U, 37U, 43U, 44U, 45U, 46U, 47U, 48U, 49U, 50U, 52U, 53U})
	{
		cases.push_back({"request " + std::to_string(type), std::make_shared<PlayerRequestMessage>(type)});
	}

	for (const TripCase& c : cases)
	{
		Bytes bytes = Pack(*c.message);
		bool ok = false;
		std::unique_ptr<Message> copy = Unpack(c.message->GetMessageType(), bytes, &ok);
		ASSERT_NE(copy, nullptr) << c.name;
		EXPECT_TRUE(ok) << c.name;
		EXPECT_EQ(copy->GetMessageType(), c.message->GetMessageType()) << c.name;
		EXPECT_EQ(Pack(*copy), bytes) << c.name;

		// Cut short, every message with data fails to decode.
		if (!bytes.empty())
		{
			EXPECT_FALSE(Decodes(c.message->GetMessageType(), Bytes(bytes.begin(), bytes.end() - 1))) << c.name;
		}
	}

	EXPECT_EQ(PlayerOrientationMessage().GetMessageFlags(), uint32(kMessageUnreliable));
	EXPECT_EQ(PlayerMovementMessage(kGameMessageBeginMovement).GetMessageFlags(), 0U);
}

// Types that only the sending machine acts on are not built from the network, nor is a vehicle's spawn.
TEST_F(GameMessagesTest, LocalOnlyTypesAreNotBuilt)
{
	InstallPieces();
	for (uint32 type : {28U, 40U, 51U, 54U, 55U, 56U, 57U, 58U, 255U})
	{
		bool ok = true;
		EXPECT_EQ(Unpack(type, Bytes(16, 0), &ok), nullptr) << type;
	}

	SpawnVehicleMessage bus(kSpawnBus, 3, Point3D(1.0F, 2.0F, 3.0F), 0.5F, 'pbus', "game/bus", -1);
	bool ok = true;
	EXPECT_EQ(Unpack(kGameMessageSpawn, Pack(bus), &ok), nullptr);

	// Without the player character there is no driver spawn to build either.
	TheGamePieceHooks.constructSpawnDriverMessage = nullptr;
	EXPECT_EQ(Unpack(kGameMessageSpawn, Pack(KzTest::TestDriverSpawnMessage()), &ok), nullptr);
	EXPECT_EQ(Unpack(kGameMessageSpawn, Bytes(), &ok), nullptr);
}

TEST_F(GameMessagesTest, InvalidCountsAndTextsFailToDecode)
{
	struct Case { const char *name; uint32 type; Bytes bytes; bool decodes; };
	const std::string longText(64, 'x');
	Bytes tooLong = {0, 1, 0, 2};
	tooLong.insert(tooLong.end(), longText.begin(), longText.end());
	tooLong.insert(tooLong.end(), {0, 0});

	const Case cases[] =
	{
		{"second below first", kGameMessagePairText, Pack(PairTextMessage(7, 3, "a", "b")), false},
		{"equal pair", kGameMessagePairText, Pack(PairTextMessage(3, 3, "a", "b")), true},
		{"first text too long", kGameMessagePairText, tooLong, false},
		{"nine records", kGameMessageRecordList, Bytes{0, 9, 0, 0, 0, 0, 0, 0, 0, 0}, false},
		{"no records", kGameMessageRecordList, Bytes{0, 0}, true},
		{"records cut short", kGameMessageRecordList, Bytes{0, 1, 0, 1, 0, 2}, false}
	};

	for (const Case& c : cases)
	{
		EXPECT_EQ(Decodes(c.type, c.bytes), c.decodes) << c.name;
	}

	RecordListMessage full;
	for (int a = 0; a < 8; a++)
	{
		EXPECT_TRUE(full.AddRecord(a, a, a));
	}

	EXPECT_FALSE(full.AddRecord(9, 9, 9));

	// Any byte but 0 opens at once.
	bool ok = false;
	std::unique_ptr<Message> door = Unpack(kGameMessageOpenDoor, Bytes{0, 0, 0, 1, 0, 0, 0, 0, 7}, &ok);
	ASSERT_TRUE(ok);
	EXPECT_TRUE(static_cast<DoorRequestMessage *>(door.get())->GetAtOnce());
	EXPECT_EQ(static_cast<DoorRequestMessage *>(door.get())->GetDoor(), 1);
}

// In single player each request reaches the player's figure, bus or devices within the same call.
TEST_F(GameMessagesTest, RequestsReachTheFigureTheBusAndTheDevices)
{
	InstallPieces();
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	KzTest::TestCharacter *character = pieces.character;
	KzTest::TestVehicle *vehicle = pieces.vehicle;
	ASSERT_NE(character, nullptr);
	ASSERT_NE(vehicle, nullptr);

	// The horn, held and let go, and an analog pedal.
	Send(VehicleControlMessage(kGameMessageBeginCommand, kVehicleCommandHorn));
	EXPECT_EQ(vehicle->begun, std::vector<int32>{kVehicleCommandHorn});
	Send(VehicleControlMessage(kGameMessageEndCommand, kVehicleCommandHorn));
	EXPECT_EQ(vehicle->ended, std::vector<int32>{kVehicleCommandHorn});
	Send(VehicleControlMessage(kGameMessageCommandValue, kVehicleCommandAccelerate, 0.5F));
	ASSERT_EQ(vehicle->values.size(), 1U);
	EXPECT_EQ(vehicle->values[0], 0.5F);

	// Blinkers, lights and beacon become the vehicle's controller messages 3 to 10.
	for (uint32 type = kGameMessageLeftBlinker; type <= kGameMessageBeacon; type++)
	{
		Send(PlayerRequestMessage(type));
	}

	EXPECT_EQ(vehicle->messages, (std::vector<uint32>{3, 4, 5, 6, 7, 8, 9, 10}));

	Send(PlayerOrientationMessage(0.75F, -0.25F));
	EXPECT_EQ(character->azimuth, 0.75F);
	EXPECT_EQ(character->altitude, -0.25F);
	for (uint32 type = kGameMessageBeginMovement; type <= kGameMessageChangeMovement; type++)
	{
		Send(PlayerMovementMessage(type, 8, 0.5F, 0.0F));
		EXPECT_EQ(character->lastChange, int32(type - kGameMessageBeginMovement));
		EXPECT_EQ(character->lastMovement, 8U);
	}

	// Interaction goes to the controller of the node the figure interacts with.
	std::unique_ptr<Node> target(new Node);
	KzTest::InteractionRecorder *recorder = new KzTest::InteractionRecorder;
	target->SetController(recorder);
	Send(PlayerInteractionMessage(kGameMessageBeginInteraction, Point3D(1.0F, 2.0F, 3.0F)));
	EXPECT_TRUE(recorder->events.empty());
	character->interactionNode = target.get();
	Send(PlayerInteractionMessage(kGameMessageBeginInteraction, Point3D(1.0F, 2.0F, 3.0F)));
	Send(PlayerInteractionMessage(kGameMessageEndInteraction, Point3D(4.0F, 5.0F, 6.0F)));
	EXPECT_EQ(recorder->events, (std::vector<InteractionEventType>{kInteractionEventActivate, kInteractionEventDeactivate}));
	EXPECT_EQ(recorder->point.x, 4.0F);
	EXPECT_EQ(recorder->initiator, character->GetTargetNode());
	character->interactionNode = nullptr;

	for (uint32 type : {52U, 53U, 54U, 53U})
	{
		Send(PlayerRequestMessage(type));
	}

	EXPECT_EQ(pieces.phone, 1);
	EXPECT_EQ(pieces.radio, 2);
	EXPECT_EQ(pieces.payment, 1);

	// A figure already there is not spawned again; without one the request spawns it.
	Send(PlayerRequestMessage(kGameMessageRequestDriver));
	EXPECT_EQ(pieces.character, character);
	LocalPlayer()->SetCharacterController(nullptr);
	Send(PlayerRequestMessage(kGameMessageRequestDriver));
	EXPECT_NE(pieces.character, character);
	EXPECT_EQ(LocalPlayer()->GetCharacterController(), pieces.character);
}

// The doors open always, close only while the lift is in, and only a bus has them; opening the front door from
// the cockpit turns the view to it.
TEST_F(GameMessagesTest, DoorRequestsRespectTheLift)
{
	InstallPieces();
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	pieces.doorCalls = 0;

	struct Case { uint32 type; int32 door; int32 action; int32 lift; bool bus; bool called; };
	const Case cases[] =
	{
		{kGameMessageOpenDoor, 0, 0, -1, true, true},
		{kGameMessageOpenDoor, 1, 0, 3, true, true},
		{kGameMessageOpenDoor, 1, 1, 3, true, false},
		{kGameMessageOpenDoor, 1, 1, 0, true, true},
		{kGameMessageCloseDoor, 0, 1, -1, true, true},
		{kGameMessageOpenDoor, 0, 0, -1, false, false},
		{kGameMessageOpenDoor, 5, 0, -1, true, false}
	};

	for (const Case& c : cases)
	{
		pieces.liftState = c.lift;
		pieces.bus = c.bus;
		int before = pieces.doorCalls;
		Send(DoorRequestMessage(c.type, c.door, c.action, false));
		EXPECT_EQ(pieces.doorCalls - before, c.called ? 1 : 0) << c.door << " " << c.action << " " << c.lift;
		if (c.called)
		{
			EXPECT_EQ(pieces.door, c.door);
			EXPECT_EQ(pieces.open, c.action == 0);
		}
	}

	pieces.bus = true;
	GamePlayer *player = LocalPlayer();
	Node *entry = Node::FindSubnodeByName(pieces.vehicle->GetTargetNode(), "driverEntry");
	Node *figure = pieces.character->GetTargetNode();
	Zone *zone = TheWorldMgr->GetWorld()->FindZone(entry->GetWorldPosition());
	figure->SetNodePosition(zone->GetInverseWorldTransform() * entry->GetWorldPosition());
	zone->AppendSubnode(figure);
	TheWorldMgr->GetWorld()->Update();
	player->SetCameraMode(kCameraModeCockpit);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	Send(DoorRequestMessage(kGameMessageOpenDoor, 0, 0, false));
	EXPECT_EQ(GameWorld::Get()->GetOrbitCamera()->GetOrbitState(), OrbitCamera::kOrbitDoorLook);
}

// The bus's arrival makes the stop the current one with its waiting count and the alighting count; leaving clears
// them. A stop index outside the route is ignored.
TEST_F(GameMessagesTest, ArrivalAndDepartureAtAStop)
{
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	InstallPieces();
	GamePlayer *player = LocalPlayer();
	const List<BusStop> *stops = application->GetBusStopList();
	ASSERT_EQ(stops->GetElementCount(), 16);

	static int calls;
	calls = 0;
	BusStop *last = stops->Last();
	last->SetStopCallback([](BusStop *, void *) { calls++; }, nullptr);
	last->SetStopFlags(BusStop::kStopFrontDoorOpen | BusStop::kStopRearDoorOpen | 1);

	Send(BusStopMessage(kGameMessageBusArrived, 99));
	EXPECT_EQ(player->GetCurrentStop(), nullptr);

	player->SetPassengersAboard(5);
	Send(BusStopMessage(kGameMessageBusArrived, 15));
	EXPECT_EQ(player->GetCurrentStop(), last);
	EXPECT_NE(player->GetStopFlags() & GamePlayer::kStopBusAtStop, 0U);
	EXPECT_EQ(player->GetAlightingCount(), 5);
	EXPECT_EQ(pieces.counter[1], 0);
	EXPECT_EQ(calls, 1);

	Send(BusStopMessage(kGameMessageBusDeparted, 15));
	EXPECT_EQ(player->GetCurrentStop(), nullptr);
	EXPECT_EQ(player->GetStopFlags() & GamePlayer::kStopBusAtStop, 0U);
	EXPECT_EQ(player->GetAlightingCount(), -1);
	EXPECT_EQ(last->GetStopFlags(), 1U);
	EXPECT_EQ(calls, 2);
}

// Voice reception makes one channel from every other player to the receiver, however often it is asked.
TEST_F(GameMessagesTest, VoiceReceptionMakesNoDuplicateChannels)
{
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	Player *local = TheMessageMgr->GetLocalPlayer();
	ASSERT_NE(TheMessageMgr->NewPlayer(1), nullptr);
	ASSERT_NE(TheMessageMgr->NewPlayer(2), nullptr);

	auto incoming = [local]()
	{
		int count = 0;
		for (const Channel *channel = local->GetFirstIncomingEdge(); channel; channel = channel->GetNextIncomingEdge())
		{
			count++;
		}

		return (count);
	};

	Send(PlayerRequestMessage(kGameMessageVoiceReceiveOn));
	EXPECT_EQ(incoming(), 2);
	Send(PlayerRequestMessage(kGameMessageVoiceReceiveOn));
	EXPECT_EQ(incoming(), 2);
	Send(PlayerRequestMessage(kGameMessageVoiceReceiveOff));
	EXPECT_EQ(incoming(), 0);
}

// Spawns are announced by the host only: the same message from a client's player changes nothing, and nothing
// spawns without a world or from a sender that is no game player.
TEST_F(GameMessagesTest, OnlyTheHostSpawns)
{
	InstallPieces();
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	Player *client = TheMessageMgr->NewPlayer(1);
	ASSERT_NE(client, nullptr);

	KzTest::TestCharacter *before = pieces.character;
	KzTest::TestDriverSpawnMessage spawn(TheWorldMgr->GetWorld()->NewControllerIndex(), Point3D(0.0F, 0.0F, 1.0F), 0.0F, 1);
	NetworkAddress address;
	application->ReceiveMessage(client, address, &spawn);
	application->ReceiveMessage(nullptr, address, &spawn);
	EXPECT_EQ(pieces.character, before);

	// From the host, the client's figure appears but is not the local player's.
	application->ReceiveMessage(TheMessageMgr->GetLocalPlayer(), address, &spawn);
	ASSERT_NE(pieces.character, before);
	EXPECT_EQ(LocalPlayer()->GetCharacterController(), before);
	EXPECT_EQ(pieces.character->GetControllerFlags() & kControllerLocalCharacter, 0U);

	// A request from no game player does nothing.
	PlayerRequestMessage request(kGameMessageRequestDriver);
	application->ReceiveMessage(nullptr, address, &request);
}

// A client's figure messages with angles or points that are no numbers, or with unknown movement bits, are
// refused by the host as they arrive; good ones from the same path still act.
TEST_F(GameMessagesTest, TheHostRefusesFigureMessagesWithBadValues)
{
	InstallPieces();
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	KzTest::TestCharacter *character = pieces.character;
	ASSERT_NE(character, nullptr);
	std::unique_ptr<Node> target(new Node);
	KzTest::InteractionRecorder *recorder = new KzTest::InteractionRecorder;
	target->SetController(recorder);
	character->interactionNode = target.get();

	NetworkAddress address;
	Player *sender = TheMessageMgr->GetLocalPlayer();
	auto receive = [&](const Message& sent)
	{
		bool ok = false;
		std::unique_ptr<Message> message = Unpack(sent.GetMessageType(), Pack(sent), &ok);
		ASSERT_TRUE(ok);
		application->ReceiveMessage(sender, address, message.get());
	};

	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	ASSERT_NO_FATAL_FAILURE(receive(PlayerOrientationMessage(0.5F, 0.25F)));
	ASSERT_NO_FATAL_FAILURE(receive(PlayerMovementMessage(kGameMessageBeginMovement, 1, 0.5F, 0.25F)));
	ASSERT_NO_FATAL_FAILURE(receive(PlayerInteractionMessage(kGameMessageBeginInteraction, Point3D(1.0F, 2.0F, 3.0F))));
	ASSERT_EQ(recorder->events.size(), 1U);

	ASSERT_NO_FATAL_FAILURE(receive(PlayerOrientationMessage(nan, 0.0F)));
	ASSERT_NO_FATAL_FAILURE(receive(PlayerOrientationMessage(0.0F, inf)));
	EXPECT_EQ(character->azimuth, 0.5F);
	EXPECT_EQ(character->altitude, 0.25F);

	struct MoveCase { uint32 type; uint32 bits; float azimuth; float altitude; };
	const MoveCase moves[] = {{kGameMessageBeginMovement, 32, 0.0F, 0.0F}, {kGameMessageChangeMovement, 0x80, 0.0F, 0.0F}, {kGameMessageEndMovement, 1, -inf, 0.0F}, {kGameMessageChangeMovement, 4, 0.0F, nan}};
	for (const MoveCase& c : moves)
	{
		character->lastChange = -1;
		ASSERT_NO_FATAL_FAILURE(receive(PlayerMovementMessage(c.type, c.bits, c.azimuth, c.altitude)));
		EXPECT_EQ(character->lastChange, -1) << c.type << " " << c.bits;
	}

	ASSERT_NO_FATAL_FAILURE(receive(PlayerInteractionMessage(kGameMessageEndInteraction, Point3D(nan, 0.0F, 0.0F))));
	ASSERT_NO_FATAL_FAILURE(receive(PlayerInteractionMessage(kGameMessageBeginInteraction, Point3D(0.0F, 0.0F, inf))));
	EXPECT_EQ(recorder->events.size(), 1U);

	// Every walk direction together with the jump is still a movement.
	ASSERT_NO_FATAL_FAILURE(receive(PlayerMovementMessage(kGameMessageChangeMovement, 31, 0.0F, 0.0F)));
	EXPECT_EQ(character->lastMovement, 31U);
	character->interactionNode = nullptr;
}

// A spawn point outside a finite root zone has no zone to go into: neither a figure nor a vehicle is placed,
// and nothing breaks; in an unbounded root zone the same point spawns.
TEST_F(GameMessagesTest, SpawnsOutsideAFiniteRootZoneAreDropped)
{
	InstallPieces();
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	Zone *root = TheWorldMgr->GetWorld()->GetRootNode();
	Object *infinite = root->GetObject();
	infinite->AddReference();
	BoxZoneObject *box = new BoxZoneObject(Vector3D(10.0F, 10.0F, 10.0F));
	root->SetObject(box);
	box->Release();

	NetworkAddress address;
	Player *host = TheMessageMgr->GetLocalPlayer();
	KzTest::TestCharacter *character = pieces.character;
	KzTest::TestDriverSpawnMessage outside(TheWorldMgr->GetWorld()->NewControllerIndex(), Point3D(500.0F, 0.0F, 1.0F), 0.0F, 1);
	application->ReceiveMessage(host, address, &outside);
	EXPECT_EQ(pieces.character, character);

	KzTest::TestVehicle *vehicle = pieces.vehicle;
	SpawnVehicleMessage bus(kSpawnBus, TheWorldMgr->GetWorld()->NewControllerIndex(), Point3D(-50.0F, 0.0F, 1.0F), 0.0F, 'pbus', "game/bus", -1);
	application->ReceiveMessage(host, address, &bus);
	EXPECT_EQ(pieces.vehicle, vehicle);

	// The same point in the unbounded root zone spawns the figure.
	root->SetObject(infinite);
	infinite->Release();
	KzTest::TestDriverSpawnMessage again(TheWorldMgr->GetWorld()->NewControllerIndex(), Point3D(500.0F, 0.0F, 1.0F), 0.0F, 1);
	application->ReceiveMessage(host, address, &again);
	EXPECT_NE(pieces.character, character);
}
