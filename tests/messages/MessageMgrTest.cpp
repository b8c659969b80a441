/*
 * Exercises the message layer by running one or more whole machines inside a single process:
 * messages are packed to bytes, rebuilt, queued, exchanged over loopback and checked through the
 * events each application records. Tests drive simulated time and frames themselves, and wait for
 * network effects with a condition instead of a fixed delay. A test with several machines calls
 * Activate on one before it starts a game or connects from there. Scripted peers and raw clients
 * stand in for full machines where a test needs malformed, repeated or incomplete traffic. To show
 * that something was ignored, several tests send a harmless message after it and wait for that one
 * to arrive. The last fixture adds a temporary working folder for file transfers.
 */
#include "MessageFixture.h"

#include <random>

using namespace Kz;
using namespace KzTest;


TEST_F(MessageTest, EngineMessagesRoundTripThroughTheirBytes)
{
	uint8 voice[kMaxVoiceDataSize];
	uint8 file[kFileDataChunkSize];
	for (int32 a = 0; a < kFileDataChunkSize; a++)
	{
		// The product wraps at 256, so byte 36 is 252 and byte 37 is 3. Neighbouring bytes always
		// differ, which makes a shifted or repeated byte visible in the comparison.
		file[a] = (uint8) (a * 7);
	}

	// Fourteen whole blocks of 16 values.
	for (int32 a = 0; a < kMaxVoiceDataSize; a++)
	{
		// A block is a count byte followed by that many values. Counts of 16 therefore sit at 0,
		// 17, 34 and so on up to 221, and 14 blocks take 14 x 17 = 238 bytes, the largest voice
		// data allowed.
		voice[a] = (a % 17 == 0) ? 16 : (uint8) a;
	}

	ChatMessage chat(std::string(kMaxChatTextLength, 'c').c_str());
	chat.SetPlayerKey(-1);

	PingMessage ping;
	ServerQueryMessage query(0x12345678);
	PlayerJoinedMessage joined(-1, std::string(kMaxPlayerNameLength, 'n').c_str());
	PlayerLeftMessage left(32767);
	PlayerTimedOutMessage timedOut(5);
	ClientInfoMessage info("Ann");
	KeyAssignmentMessage key(1234);
	SynchronizeMessage synchronize;
	VoiceChatMessage voiceChat(3, 0xCAFEBABE, kMaxVoiceBlockCount, kMaxVoiceDataSize, voice);
	NameMessage name(-1, "Neo");
	FileRequestMessage request(std::string(kMaxTransferNameLength, 'f').c_str());
	FileBeginMessage begin(1000000, "maps/a.sav");
	FileStatusMessage status(kTransferReadFailed);
	FileCancelMessage cancel;
	FileDataMessage data(kFileDataChunkSize, file);

	// The position in the table must equal the message type, since the loop uses the type as the
	// index and asserts the match. A new engine message needs an entry at its own number.
	// Controller messages end the range because they can't be built without the hook that a later
	// test installs.
	const Message *const table[] = {&ping, &query, &joined, &left, &timedOut, &info, &key, &synchronize, &chat, &voiceChat, &name, &request, &begin, &status, &cancel, &data};

	MessageMgr manager;
	for (uint32 type = 0; type < kMessageController; type++)
	{
		const Message *message = table[type];
		ASSERT_EQ(message->GetMessageType(), type);
		std::string bytes = Compress(*message);

		Decompressor decompressor(bytes.data(), (uint32) bytes.size());
		// The same decompressor goes to construction and then to Decompress, so whatever
		// construction reads counts towards the final position checked below.
		MessagePointer copy(manager.ConstructEngineMessage(type, decompressor));
		ASSERT_NE(copy, nullptr) << type;
		EXPECT_TRUE(copy->Decompress(decompressor)) << type;
		// A reader that stops early would pass the check above, but in a datagram shared by
		// several messages the next one would then start at the wrong byte.
		EXPECT_EQ(decompressor.GetPosition(), bytes.size()) << type;
		// Packing the rebuilt message again compares its fields through their bytes, with no need
		// for an accessor for each message type.
		EXPECT_EQ(Compress(*copy), bytes) << type;
	}

	// Big-endian values, and keys as 16 bits that come back with their sign.
	EXPECT_EQ(Compress(query), std::string("\x12\x34\x56\x78", 4));
	EXPECT_EQ(Compress(PlayerLeftMessage(-1)), std::string("\xFF\xFF", 2));
	// 241 is 0xF1 in one byte, and 300 = 1 x 256 + 44 becomes 01 2C in two bytes.
	EXPECT_EQ(Compress(ControllerMessage(241, 300)), std::string("\xF1\x01\x2C", 3));

	std::string bytes = Compress(joined);
	Decompressor decompressor(bytes.data(), (uint32) bytes.size());
	PlayerJoinedMessage copy;
	// A key of -1 travels as FF FF. Reading it back without the sign would give 65535, which the
	// next check would catch.
	ASSERT_TRUE(copy.Decompress(decompressor));
	EXPECT_EQ(copy.GetPlayerKey(), -1);
	EXPECT_EQ(std::string(copy.GetPlayerName()), std::string(kMaxPlayerNameLength, 'n'));
	EXPECT_EQ(voiceChat.GetMessageFlags(), uint32(kMessageUnreliable | kMessageUnordered));
	EXPECT_EQ(data.GetMessageFlags(), uint32(kMessageOwnPacket));
}

TEST_F(MessageTest, InvalidMessageDataFailsToDecompress)
{
	// The bytes hold only the body of a message; the type is kept apart because it is passed
	// directly to the construction call. The description is printed when a case fails.
	struct Case
	{
		uint32			type;
		std::string		bytes;
		const char		*what;
	};

	const std::string longName(kMaxPlayerNameLength + 1, 'n');
	// Voice bodies are laid out as key (2 bytes), sample position (4), block count (1), data size
	// (2) and then the blocks. In the last voice case, one block and two data bytes are announced,
	// but the block's count of 5 would need 1 + 5 = 6 bytes. Strings with embedded zero bytes are
	// given an explicit length, since the plain constructor would stop at the first zero.
	const Case cases[] =
	{
		{kMessageServerQuery, std::string("\x01\x02\x03", 3), "truncated u32"},
		{kMessagePlayerLeft, std::string("\x01", 1), "truncated key"},
		{kMessageClientInfo, "Ann", "name without its NUL"},
		{kMessageClientInfo, longName + '\0', "name over 63 characters"},
		{kMessageChat, std::string("\x00\x01", 2) + std::string(kMaxChatTextLength + 1, 'c') + '\0', "chat over 241 characters"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x01\x07", 10), "voice with 0 blocks"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x0F\x00\x01\x07", 10), "voice with 15 blocks"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x01\x00\x00", 9), "voice without data"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x01\x00\xEF", 9) + std::string(239, 'v'), "voice of 239 bytes"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x01\x00\x05\x01\x02", 11), "voice shorter than its length"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x01\x00\x02\x00\x05", 11), "a block of 0 values"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x01\x00\x12\x11", 10) + std::string(17, 'v'), "a block of 17 values"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x01\x00\x03\x01\x05\x06", 12), "blocks short of the length"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x02\x00\x02\x01\x05", 11), "a block missing"},
		{kMessageVoiceChat, std::string("\x00\x01\x00\x00\x00\x00\x01\x00\x02\x05\x01", 11), "a block past the length"},
		{kMessageFileBegin, std::string("\x00\x00\x01", 3), "truncated file size"},
		{kMessageFileStatus, std::string("\x00", 1), "a complete status from the sender"},
		{kMessageFileStatus, std::string("\x05", 1), "status 5 from the sender"},
		{kMessageFileData, std::string("\xF9", 1) + std::string(249, 'd'), "file data of 249 bytes"},
		{kMessageFileData, std::string("\x04\x01\x02", 3), "file data shorter than its length"}
	};

	MessageMgr manager;
	for (const Case& c : cases)
	{
		Decompressor decompressor(c.bytes.data(), (uint32) c.bytes.size());
		MessagePointer message(manager.ConstructEngineMessage(c.type, decompressor));
		ASSERT_NE(message, nullptr) << c.what;
		// Either sign of failure is accepted: Decompress may refuse the values itself, or the
		// decompressor may record that a read ran past the end. Code that unpacks messages has to
		// look at both.
		EXPECT_TRUE((!message->Decompress(decompressor)) || (decompressor.Failed())) << c.what;
	}
}

TEST_F(MessageTest, ControllerMessagesAreBuiltByTheHookFromTheirHeader)
{
	MessageMgr manager;
	// The header is the controller message type in one byte, 0xF3 = 243, followed by the
	// controller index in two, 01 2C = 300.
	const std::string header("\xF3\x01\x2C", 3);
	Decompressor first(header.data(), 3);
	// Until a hook is installed, a controller message can't be built at all and construction gives
	// null, so callers have to check the result.
	EXPECT_EQ(manager.ConstructEngineMessage(kMessageController, first), nullptr);

	ControllerLog log;
	log.Install(&manager);
	// Reading moves a decompressor forward, so each attempt gets a new one that starts at the
	// first byte of the header.
	Decompressor second(header.data(), 3);
	MessagePointer message(manager.ConstructEngineMessage(kMessageController, second));
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(static_cast<ControllerMessage *>(message.get())->GetControllerMessageType(), 243U);
	EXPECT_EQ(static_cast<ControllerMessage *>(message.get())->GetControllerIndex(), 300);

	// Two bytes hold the type but only half of the index. Construction itself must notice this and
	// return null, before any call to Decompress.
	Decompressor truncated(header.data(), 2);
	EXPECT_EQ(manager.ConstructEngineMessage(kMessageController, truncated), nullptr);

	// Application types go to the application, which knows only its own.
	RecordingApplication application;
	// An empty source is enough here, because the application picks the class from the type number
	// alone.
	Decompressor empty(nullptr, 0);
	MessagePointer test(manager.ConstructEngineMessage(kTestMessage, empty));
	EXPECT_NE(test, nullptr);
	EXPECT_EQ(manager.ConstructEngineMessage(kTestMessage + 1, empty), nullptr);
}

TEST_F(MessageTest, SinglePlayerDispatchesEverythingLocally)
{
	Side side;
	MessageMgr *messages = side.messages.get();
	messages->BeginSinglePlayerGame();
	ASSERT_NE(side.Local(), nullptr);
	EXPECT_EQ(side.Local()->GetPlayerKey(), kPlayerServer);
	EXPECT_STREQ(side.Local()->GetPlayerName(), "Player");
	EXPECT_TRUE((messages->Server()) && (!messages->Multiplayer()) && (messages->Synchronized()));

	// The number given to a test message is its size, and the application records it as text,
	// which tells the seven sends apart. The flag of SendMessageAll decides whether the local
	// player is included.
	messages->SendMessageAll(TestMessage(1), true);
	messages->SendMessage(kPlayerServer, TestMessage(2));
	messages->SendMessage(kPlayerSelf, TestMessage(3));
	messages->SendMessage(kPlayerAll, TestMessage(4));
	messages->SendMessage(kPlayerClients, TestMessage(5));
	messages->SendMessage(77, TestMessage(6));
	messages->SendMessageAll(TestMessage(7), false);

	// Four of the seven sends arrive. Number 5 is addressed to clients and there are none, 6 goes
	// to a key that no player has, and 7 leaves the local player out.
	const std::vector<Event> expect = {{"test", -1, "1"}, {"test", -1, "2"}, {"test", -1, "3"}, {"test", -1, "4"}};
	EXPECT_EQ(side.app->received, expect);
	// Local delivery calls the application directly; had the messages been queued as packets for
	// the local player, the count would not be 0.
	EXPECT_EQ(side.Local()->GetPacketCount(), 0);

	// Renaming goes through the server, which here is this machine.
	messages->SendMessage(kPlayerServer, NameMessage(kPlayerServer, "Neo"));
	EXPECT_STREQ(side.Local()->GetPlayerName(), "Neo");
	// The rename event carries the old name, while the player already has the new one, so an
	// application can report both.
	EXPECT_EQ(side.app->events.back(), (Event{"player5", -1, "Player"}));

	// A second chat within the interval is refused.
	EXPECT_TRUE(messages->SendChatMessage("hello"));
	EXPECT_FALSE(messages->SendChatMessage("again"));
	EXPECT_EQ(side.app->events.back(), (Event{"player4", -1, "hello"}));
	// After 999 ms the interval is one millisecond short, and the frame lets the manager see the
	// new time. The refused attempts must not restart the interval, since a single further
	// millisecond is then enough.
	Advance(999);
	side.Frame();
	EXPECT_FALSE(messages->SendChatMessage("again"));
	Advance(1);
	side.Frame();
	EXPECT_TRUE(messages->SendChatMessage("again"));

	// The journal keeps the message, which is also processed here at once.
	messages->SendMessageJournal(new ControllerMessage(250, 12));
	ASSERT_EQ(side.controllers.received.size(), 1U);
	EXPECT_EQ(side.controllers.received[0], std::make_pair(250U, 12));
	// The journal flag is visible to the controller that receives the message, so it has to be set
	// before the local processing.
	EXPECT_EQ(side.controllers.flags[0] & kMessageJournaled, uint32(kMessageJournaled));
	EXPECT_EQ(messages->GetJournal()->GetElementCount(), 1);

	// Ending the game empties the journal and removes the local player, so a pointer taken from
	// Local() before this call must not be used after it.
	messages->EndGame();
	EXPECT_EQ(messages->GetJournal()->GetElementCount(), 0);
	EXPECT_EQ(messages->GetPlayerCount(), 0);
	EXPECT_EQ(side.Local(), nullptr);
}

TEST_F(MessageTest, VariablesRenameAndLimitAndSnapshotsFollowTheirInterval)
{
	// The engine has to exist before the Side, as the test reaches the variables through
	// TheEngine. The inner block destroys the Side before the engine is deleted.
	Manager<Engine>::New();
	{
		Side side;
		MessageMgr *messages = side.messages.get();
		EXPECT_STREQ(TheEngine->GetVariable("gameName")->GetValue(), "Game");
		// A name set before the game starts is taken up by the local player when it is created.
		// Set during a game, as below, it renames the player at once and reports the old name.
		TheEngine->GetVariable("playerName")->SetValue("Zed");
		messages->BeginSinglePlayerGame();
		EXPECT_STREQ(side.Local()->GetPlayerName(), "Zed");

		TheEngine->GetVariable("playerName")->SetValue("Kay");
		EXPECT_STREQ(side.Local()->GetPlayerName(), "Kay");
		EXPECT_EQ(side.app->events.back(), (Event{"player5", -1, "Zed"}));

		// The limit is raised from 0 to 1, because the local player of a host takes a place too.
		TheEngine->GetVariable("maxPlayers")->SetValue("0");
		EXPECT_EQ(messages->GetMaxPlayers(), 1);
		TheEngine->GetVariable("maxPlayers")->SetValue("5");
		ASSERT_EQ(messages->BeginMultiplayerGame(true), kEngineOkay);
		// Five players need only four connections, as the host reaches its own player without one.
		EXPECT_EQ(side.network->GetMaxConnections(), 4);
		EXPECT_STREQ(side.Local()->GetPlayerName(), "Kay");

		struct CountingSender : public SnapshotSender
		{
			int32	count = 0;

			void SendSnapshot(void) override
			{
				count++;
			}
		} sender;

		messages->AddSnapshotSender(&sender);
		messages->SetSnapshotInterval(40);
		// The inverse is per millisecond: 1 / 40 = 0.025.
		EXPECT_FLOAT_EQ(messages->GetInverseSnapshotInterval(), 0.025F);
		// Changing the interval leaves the running countdown alone, so the first one still starts
		// at 50 and goes 30, 10, -10, which sends in frame 3. From 40 it goes 20, 0, -20: zero is
		// not yet below 0, so each later snapshot also takes three frames. Frame 10 only begins
		// the next countdown.
		for (int32 frame = 0; frame < 10; frame++)
		{
			Advance(20);
			side.Frame();
		}

		// The countdown starts at 50 and restarts at 40 each time it falls below 0: frames 3, 6 and 9.
		EXPECT_EQ(sender.count, 3);
	}

	Manager<Engine>::Delete();
}

TEST_F(MessageTest, RefusedAttemptReachesTheApplicationWithItsReason)
{
	Side host, client;
	host.Activate();
	// With a limit of one, the host itself fills the game and no place is left for a client.
	host.messages->SetMaxPlayers(1);
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);

	client.Activate();
	ASSERT_EQ(client.messages->Connect(host.Address()), kEngineOkay);
	// The text of the event is the reason for the refusal as a number. A host whose client places
	// are all taken gives 3 instead, as a later test shows.
	const Event refused = {"connection", kConnectionAttemptFailed, "2"};
	// The test for an empty list has to come first, since back() on an empty vector is undefined.
	ASSERT_TRUE(Pump({&host, &client}, {}, [&] { return ((!client.app->events.empty()) && (client.app->events.back() == refused)); }));
	EXPECT_EQ(host.messages->GetPlayerCount(), 1);
	EXPECT_EQ(client.messages->GetPlayer(kPlayerServer), nullptr);
}

TEST_F(MessageTest, MessagesShareDatagramsOnlyWhenTheyMay)
{
	Side side;
	MessageMgr *messages = side.messages.get();
	messages->BeginSinglePlayerGame();

	// These players have an address but no connection behind it. Their packets stay in the queue
	// until a frame is run, which lets the test look at how messages were grouped.
	auto remote = [&](int32 key)
	{
		Player *player = messages->NewPlayer(key);
		player->SetPlayerAddress(NetworkAddress{kLoopback, 9});
		return (player);
	};

	Player *many = remote(1);
	// A datagram holds at most 15 messages, so the sixteenth ping opens a second packet although
	// there is plenty of room in bytes. The first byte of the packet data holds the message count.
	for (int32 a = 0; a < 16; a++)
	{
		many->SendMessage(PingMessage());
	}

	ASSERT_EQ(many->GetPacketCount(), 2);
	EXPECT_EQ(many->GetFirstPacket()->messageCount, 15);
	EXPECT_EQ(many->GetFirstPacket()->packetData[0], 15);
	EXPECT_EQ(many->GetFirstPacket()->Next()->messageCount, 1);

	uint8 voice[4] = {1, 2, 3, 4};
	Player *mixed = remote(2);
	// Voice is unreliable and unordered while a ping is not, and a packet is sent in one way as a
	// whole. The two therefore can't share a packet, whatever their size.
	mixed->SendMessage(VoiceChatMessage(2, 0, 1, 4, voice));
	mixed->SendMessage(PingMessage());
	EXPECT_EQ(mixed->GetPacketCount(), 2);

	Player *files = remote(3);
	// File data demands a packet of its own in both directions: a second chunk doesn't join the
	// first, and the ping that follows doesn't join a chunk. Three messages give three packets.
	files->SendMessage(FileDataMessage(4, voice));
	files->SendMessage(FileDataMessage(4, voice));
	files->SendMessage(PingMessage());
	ASSERT_EQ(files->GetPacketCount(), 3);
	EXPECT_TRUE(files->GetFirstPacket()->fileDataFlag);

	// 2 + 250 bytes fill a datagram; one byte more is refused before it is queued.
	Player *large = remote(4);
	large->SendMessage(TestMessage(249));
	ASSERT_EQ(large->GetPacketCount(), 1);
	// The size is 1 byte for the message count, 1 for the type and 250 for the body, which is a
	// length byte and 249 bytes of data.
	EXPECT_EQ(large->GetFirstPacket()->packetSize, 252U);
	// This message would need 253 bytes and is dropped. The empty one after it finds the first
	// packet full and opens the second, so the count ends at 2 and not 3.
	large->SendMessage(TestMessage(250));
	large->SendMessage(TestMessage(0));
	EXPECT_EQ(large->GetPacketCount(), 2);

	// A host queues a message for every client, none for itself.
	messages->SendMessageClients(PingMessage(), many);
	EXPECT_EQ(many->GetPacketCount(), 2);
	EXPECT_EQ(mixed->GetPacketCount(), 2);
	EXPECT_EQ(side.Local()->GetPacketCount(), 0);

	// Without connections the transport refuses every packet, and they are discarded.
	side.Frame();
	for (Player *player : {many, mixed, files, large})
	{
		EXPECT_EQ(player->GetPacketCount(), 0);
	}
}

TEST_F(MessageTest, ClientsJoinChatRenameAndLeaveOverLoopback)
{
	Side host, ann, bob;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	host.Local()->SetPlayerName("Host");
	// Journaled before any client exists, this message must reach both clients later as part of
	// their welcome.
	host.messages->SendMessageJournal(new ControllerMessage(249, 7));

	std::vector<int32> stateSent;
	// A lambda without captures converts to a plain function pointer, so the list it fills has to
	// come in through the cookie.
	StateSender stateSender([](Player *player, void *cookie)
	{
		static_cast<std::vector<int32> *>(cookie)->push_back(player->GetPlayerKey());
	}, &stateSent);
	host.messages->AddStateSender(&stateSender);

	for (Side *client : {&ann, &bob})
	{
		client->Activate();
		ASSERT_EQ(client->messages->BeginMultiplayerGame(false), kEngineOkay);
		EXPECT_FALSE(client->messages->Synchronized());
		// A client starts with the provisional key 0; its real key, 1 or higher, comes from the
		// host while it joins.
		EXPECT_EQ(client->Local()->GetPlayerKey(), 0);
		// The name has to be set before connecting, because the host learns it from the info that
		// the client sends when it joins.
		client->Local()->SetPlayerName((client == &ann) ? "Ann" : "Bob");
		ASSERT_EQ(client->messages->Connect(host.Address()), kEngineOkay);
		// Waiting here for each client makes Ann join completely before Bob connects. The order of
		// the recorded state senders below depends on it.
		ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return (client->messages->Synchronized()); }));
	}

	// Bob's arrival reaches Ann on her own connection, in its own time.
	ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return (ann.messages->GetPlayerCount() == 3); }));
	// Keys are read only after both clients are synchronized, as before that they would still be
	// 0.
	int32 annKey = ann.Local()->GetPlayerKey();
	int32 bobKey = bob.Local()->GetPlayerKey();
	ASSERT_GE(annKey, 1);
	ASSERT_GE(bobKey, 1);
	EXPECT_STREQ(host.messages->GetPlayer(annKey)->GetPlayerName(), "Ann");
	EXPECT_STREQ(host.messages->GetPlayer(bobKey)->GetPlayerName(), "Bob");
	EXPECT_EQ(host.app->Count("connection"), 2);
	EXPECT_EQ(host.app->Count("player0"), 2);
	EXPECT_EQ(host.app->Count("player3"), 2);
	// The state sender runs on the host once for each client that joins, in the order in which
	// they joined.
	EXPECT_EQ(stateSent, (std::vector<int32>{annKey, bobKey}));

	// Every client knows every player by name, and received the journal before it was synchronized.
	for (Side *client : {&ann, &bob})
	{
		EXPECT_EQ(client->messages->GetPlayerCount(), 3);
		EXPECT_STREQ(client->messages->GetPlayer(kPlayerServer)->GetPlayerName(), "Host");
		EXPECT_STREQ(client->messages->GetPlayer((client == &ann) ? bobKey : annKey)->GetPlayerName(), (client == &ann) ? "Bob" : "Ann");
		EXPECT_EQ(client->controllers.received, (std::vector<std::pair<uint32, int32>>{{249, 7}}));
		EXPECT_EQ(client->app->Find("connection")->value, kConnectionServerAccepted);
		EXPECT_EQ(client->app->Count("game"), 1);
	}

	// Chat reaches everyone once, under the key of its speaker.
	ann.Activate();
	EXPECT_TRUE(ann.messages->SendChatMessage("hello"));
	ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return (bob.app->Count("player4") == 1); }));
	for (Side *side : {&host, &ann, &bob})
	{
		EXPECT_EQ(side->app->Count("player4"), 1);
		EXPECT_EQ(*side->app->Find("player4"), (Event{"player4", annKey, "hello"}));
	}

	// A client cannot speak, rename or remove for another player, nor hand out keys.
	ann.Activate();
	// Sending through the server's player object skips the checks and the interval of
	// SendChatMessage, so the host alone must refuse or correct what arrives.
	Player *server = ann.messages->GetPlayer(kPlayerServer);
	ChatMessage forged("forged");
	forged.SetPlayerKey(bobKey);
	server->SendMessage(forged);
	server->SendMessage(NameMessage(bobKey, "Mallory"));
	server->SendMessage(PlayerLeftMessage(bobKey));
	server->SendMessage(KeyAssignmentMessage(99));
	server->SendMessage(SynchronizeMessage());
	// The test message goes last on the same ordered connection. Once the host has it, the five
	// messages before it have been dealt with.
	server->SendMessage(TestMessage(1));
	// Bob's rename event needs a wait of its own, because the host relays it over a different
	// connection.
	ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return ((host.app->received.size() == 1) && (bob.app->Count("player5") == 1)); }));
	EXPECT_EQ(host.app->received[0], (Event{"test", annKey, "1"}));
	EXPECT_EQ(*host.app->Find("player5"), (Event{"player5", annKey, "Ann"}));
	EXPECT_EQ(*bob.app->Find("player5"), (Event{"player5", annKey, "Ann"}));
	// The host puts the sender's key in place of the one in the message. A rename aimed at Bob
	// therefore renames Ann, and Bob keeps his name.
	EXPECT_STREQ(host.messages->GetPlayer(annKey)->GetPlayerName(), "Mallory");
	EXPECT_STREQ(host.messages->GetPlayer(bobKey)->GetPlayerName(), "Bob");
	// Chat and rename are the last two events, in that order, so the chat is second from the end.
	// It was sent under Bob's key but is recorded under Ann's. The test message doesn't shift the
	// position, as it is kept in a separate list.
	EXPECT_EQ(host.app->events[host.app->events.size() - 2], (Event{"player4", annKey, "forged"}));
	EXPECT_EQ(host.messages->GetPlayerCount(), 3);
	// The host must not act on the synchronize message it was sent, which would show up as a game
	// event; clients record one when they join.
	EXPECT_EQ(host.app->Count("game"), 0);

	// The client that leaves is reported to the host and to the others.
	ann.Activate();
	ann.messages->Disconnect(ann.messages->GetPlayer(kPlayerServer));
	// The client drops all its players at once, without waiting for an answer from the host.
	EXPECT_EQ(ann.messages->GetPlayerCount(), 0);
	// Bob hears of the departure from the host, so once he has removed Ann the host has done so as
	// well, and the checks on the host need no wait.
	ASSERT_TRUE(Pump({&host, &ann, &bob}, {}, [&] { return (bob.messages->GetPlayer(annKey) == nullptr); }));
	EXPECT_EQ(host.messages->GetPlayer(annKey), nullptr);
	EXPECT_EQ(*host.app->Find("player1"), (Event{"player1", annKey, ""}));
	EXPECT_EQ(host.app->events.back(), (Event{"connection", kConnectionClientClosed, ""}));
	EXPECT_EQ(*bob.app->Find("player1"), (Event{"player1", annKey, ""}));
}

TEST_F(MessageTest, MalformedPacketsAreDroppedAndUnknownSendersIgnored)
{
	Side host;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);

	std::vector<std::string> reports;
	ReportHandler handler([](const char *text, uint32, void *cookie)
	{
		static_cast<std::vector<std::string> *>(cookie)->push_back(text);
	}, &reports);
	Engine::AddReportHandler(&handler);

	Peer peer;
	// JoinHost contains fatal assertions, and those only return from the function they stand in.
	// The macro ends this test too, instead of letting it go on with a peer that never joined.
	ASSERT_NO_FATAL_FAILURE(JoinHost(&host, &peer));

	uint8 voice[4] = {};
	VoiceChatMessage badVoice(5, 0, 1, 4, voice);
	TestMessage one(1), two(2), three(3);

	// Fifteen blocks make the voice message invalid, and the message after it is lost with it.
	std::string badVoiceBytes = Pack({&badVoice, &three});
	// The index steps over the message count (1), the type (1), the key (2) and the sample
	// position (4), and lands on the block count at byte 8.
	badVoiceBytes[1 + 1 + 2 + 4] = 15;

	// The second argument of Pack replaces the true message count, so 0, 16 and 3 contradict the
	// contents. The packet for one and two is 1 + 3 + 4 = 8 bytes long, and cutting it to 7
	// removes the last byte of the second message. The final packet is valid and shows that the
	// connection survives the seven bad ones.
	const std::string payloads[] =
	{
		std::string(1, '\0'),
		Pack({&one, &two}, 0),
		Pack({&one, &two}, 16),
		Pack({&one}) + std::string("\x63", 1),
		Pack({&one, &two}, 3),
		Pack({&one, &two}).substr(0, 7),
		badVoiceBytes,
		Pack({&three})
	};

	host.Activate();
	for (const std::string& payload : payloads)
	{
		peer.Send(host.Address(), payload);
	}

	ASSERT_TRUE(Pump({&host}, {&peer}, [&] { return ((!host.app->received.empty()) && (host.app->received.back().text == "3")); }));
	std::vector<std::string> sizes;
	for (const Event& event : host.app->received)
	{
		sizes.push_back(event.text);
	}

	// Packets with a count of 0 or 16 deliver nothing. The one with an extra byte still gives 1,
	// the one that claims three messages gives 1 and 2, the shortened one gives 1, and the last
	// gives 3. Messages ahead of the damage are kept.
	EXPECT_EQ(sizes, (std::vector<std::string>{"1", "1", "2", "1", "3"}));
	char address[32];
	std::string invalid = std::string("Invalid message: ") + MessageMgr::AddressToString(peer.Address(), true, address);
	// Only two of the seven bad packets lead to a report; the others pass silently.
	EXPECT_EQ(reports, (std::vector<std::string>{invalid, invalid}));
	// The handler writes to a list local to this test, and detaching it ends the recording before
	// the connectionless messages are sent.
	handler.Detach();

	// Connectionless messages from an address that no player has: a query is answered, the rest ignored.
	Peer stranger;
	ChatMessage chat("spoof");
	chat.SetPlayerKey(kPlayerServer);
	PlayerLeftMessage left(kPlayerServer);
	FileRequestMessage request("data/any.bin");
	std::string connectionless = Pack({&chat, &left, &request});
	stranger.network->SendConnectionlessPacket(host.Address(), (uint32) connectionless.size(), connectionless.data());
	// The query carries the protocol identifier, which is taken from the sender's own network
	// manager.
	ServerQueryMessage query(stranger.network->GetProtocolIdentifier());
	std::string queryBytes = Pack({&query});
	stranger.network->SendConnectionlessPacket(host.Address(), (uint32) queryBytes.size(), queryBytes.data());

	const Event queried = {"connection", kConnectionQueryReceived, ""};
	ASSERT_TRUE(Pump({&host}, {&peer, &stranger}, [&] { return (host.app->events.back() == queried); }));
	// Both forged messages name the host's own key. Neither may be believed: the chat must not
	// appear, and the leave message must not remove the host's local player.
	EXPECT_EQ(host.app->Count("player4"), 0);
	EXPECT_NE(host.Local(), nullptr);
}

TEST_F(MessageTest, ControllersTakeFromClientsOnlyTheRequestsTheGameDeclares)
{
	Side host, client;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	client.Activate();
	ASSERT_EQ(client.messages->Connect(host.Address()), kEngineOkay);
	ASSERT_TRUE(Pump({&host, &client}, {}, [&] { return (client.messages->Synchronized()); }));
	int32 clientKey = client.Local()->GetPlayerKey();

	// Each round sends two controller messages and a test message behind them, which shows they were processed.
	auto send = [&](size_t round)
	{
		client.Activate();
		client.messages->SendMessage(kPlayerServer, ControllerMessage(250, 7));
		client.messages->SendMessage(kPlayerServer, ControllerMessage(243, 9));
		client.messages->SendMessage(kPlayerServer, TestMessage(1));
		// The count of test messages grows by one a round, so waiting for it to equal the round
		// number needs no clearing of the list.
		return (Pump({&host, &client}, {}, [&] { return (host.app->received.size() == round); }));
	};

	ASSERT_TRUE(send(1));
	EXPECT_TRUE(host.controllers.received.empty());

	// Declaring 243 changes only the second round: the same two messages are sent, and 250 is
	// still dropped.
	host.app->clientRequests.push_back(243);
	ASSERT_TRUE(send(2));
	EXPECT_EQ(host.controllers.received, (std::vector<std::pair<uint32, int32>>{{243, 9}}));
	// The event's value is the key of the client that the message came from.
	EXPECT_EQ(host.app->received.back().value, clientKey);

	// The host's own controller messages still act on both machines.
	host.Activate();
	host.messages->SendMessageAll(ControllerMessage(250, 3), true);
	ASSERT_TRUE(Pump({&host, &client}, {}, [&] { return (client.controllers.received.size() == 1); }));
	EXPECT_EQ(host.controllers.received.back(), (std::pair<uint32, int32>{250, 3}));
}

TEST_F(MessageTest, SilentClientTimesOutAndIsRemoved)
{
	Side host;
	host.Activate();
	// A short retry interval with two attempts makes the connection fail within the 10 frames of
	// 10 ms that the loop allows.
	host.network->SetRetryInterval(10);
	host.network->SetMaxAttempts(2);
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);

	Peer peer;
	ASSERT_NO_FATAL_FAILURE(JoinHost(&host, &peer));
	Player *player = host.messages->FindPlayer(peer.Address());
	ASSERT_NE(player, nullptr);
	// The key is saved because the timeout removes the player, after which the pointer can't be
	// used. The checks that follow look the player up by key.
	int32 key = player->GetPlayerKey();

	// The peer goes quiet, so nothing it is sent is ever acknowledged.
	peer.network->Terminate();
	player->SendMessage(PingMessage());
	// The bound on the frames makes the test fail instead of hanging if the player is never
	// removed.
	for (int32 frame = 0; (frame < 10) && (host.messages->GetPlayer(key)); frame++)
	{
		Advance(10);
		host.Frame();
	}

	EXPECT_EQ(host.messages->GetPlayer(key), nullptr);
	EXPECT_EQ(*host.app->Find("player2"), (Event{"player2", key, ""}));
	EXPECT_EQ(host.app->events.back(), (Event{"connection", kConnectionClientTimedOut, ""}));
}

TEST_F(MessageTest, NewPlayersJoinBesideConnectFloods)
{
	// Bare connect requests, a client's first datagram, sent by strangers that never read the answer: as many
	// addresses as the host has places that send it again every 2 s or every 0.1 s, each on a beat of its own
	// and every other one with a random byte each half second besides; or a new port for every request, 60 a
	// second. A real client that comes two seconds into the flood joins, and keeps its place.
	struct FloodCase { const char *name; int32 interval; bool newPorts; };
	const FloodCase kCases[] = {
		{"every 2 s", 2000, false},
		{"every 0.1 s", 100, false},
		{"a new port for every request, 60 a second", 100, true}};

	const int32 kStep = 100;
	for (const FloodCase& c : kCases)
	{
		Side host, client;
		host.Activate();
		ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
		const NetworkAddress hostAddress = host.Address();
		const uint32 protocol = host.network->GetProtocolIdentifier();
		const int32 places = host.network->GetMaxConnections();
		std::vector<std::unique_ptr<RawPeer>> flooders;
		// One flooder for each client place is enough to fill the host if a bare request were
		// given a place. The loop makes none in the case with new ports.
		for (int32 a = 0; (a < places) && (!c.newPorts); a++)
		{
			flooders.push_back(std::make_unique<RawPeer>());
		}

		// Each port is used once, but its socket stays open until the case ends: the host answers every request,
		// and a port closed meanwhile could be taken by another test running beside this one, which would
		// receive the answer.
		std::vector<std::unique_ptr<RawPeer>> used;
		// A fixed seed gives the same junk bytes in every run, so a failure can be repeated.
		std::mt19937 random(7);
		int32 mostPlayers = 0;
		auto flood = [&](int32 time)
		{
			if (c.newPorts)
			{
				// Six requests in each step of 100 ms make the 60 a second.
				for (int32 i = 0; i < 6; i++)
				{
					used.push_back(std::make_unique<RawPeer>());
					used.back()->SendConnect(hostAddress, protocol);
				}
			}

			for (int32 a = 0; a < (int32) flooders.size(); a++)
			{
				// With an interval of 2000 the period is 20 steps and the index shifts the beat:
				// flooder 0 sends when the step number is 0 or 20, flooder 1 at 17, flooder 2 at
				// 14. With an interval of 100 the remainder of a division by 1 is always 0, so
				// every flooder sends in each step.
				if ((time / kStep + a * 3) % (c.interval / kStep) == 0)
				{
					flooders[(size_t) a]->SendConnect(hostAddress, protocol);
				}

				if ((a & 1) && (time % 500 == 0))
				{
					uint8 junk = (uint8) random();
					flooders[(size_t) a]->SendBytes(hostAddress, &junk, 1);
				}
			}

			// The highest count is sampled at every step, so a flooder that held a player only for
			// a moment and was gone by the end would still show.
			mostPlayers = std::max(mostPlayers, host.messages->GetPlayerCount());
		};

		// The condition is never true, so the full 2000 ms pass with only the flood going on.
		RunSteps({&host}, kStep, 2000, [] { return (false); }, flood);
		EXPECT_EQ(host.network->GetConnectionCount(), 0) << c.name;

		client.Activate();
		ASSERT_EQ(client.messages->Connect(hostAddress), kEngineOkay);
		int32 time = RunSteps({&host, &client}, kStep, 5000, [&] { return (client.messages->Synchronized()); }, flood);
		ASSERT_TRUE(client.messages->Synchronized()) << c.name << ": still out after " << time << " ms";
		// A single connection event means the client was accepted without a failure being reported
		// first.
		EXPECT_EQ(client.app->Count("connection"), 1) << c.name;
		int32 key = client.Local()->GetPlayerKey();

		RunSteps({&host, &client}, kStep, 4000, [] { return (false); }, flood);
		EXPECT_NE(host.messages->GetPlayer(key), nullptr) << c.name;
		EXPECT_NE(client.messages->GetPlayer(kPlayerServer), nullptr) << c.name;
		// Two players are the host and the real client. A third at any sampled moment would mean
		// that a bare connect request had been given a player.
		EXPECT_EQ(mostPlayers, 2) << c.name;
		EXPECT_EQ(host.network->GetConnectionCount(), 1) << c.name;
	}
}

TEST_F(MessageTest, AClientThatAFullHostRefusesAsksAgainForAFewSecondsBeforeItGivesUp)
{
	Side host, ann, bob, cid;
	host.Activate();
	// A limit of two leaves one place beside the host, which Ann takes first.
	host.messages->SetMaxPlayers(2);
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	ann.Activate();
	ASSERT_EQ(ann.messages->Connect(host.Address()), kEngineOkay);
	ASSERT_TRUE(Pump({&host, &ann}, {}, [&] { return (ann.messages->Synchronized()); }));

	// Bob finds the one place taken; it comes free a second later, and he joins without a failure reported.
	bob.Activate();
	ASSERT_EQ(bob.messages->Connect(host.Address()), kEngineOkay);
	// Bob is refused during this second and must keep asking by himself, as the test calls Connect
	// for him only once.
	RunSteps({&host, &ann, &bob}, 250, 1000, [] { return (false); });
	EXPECT_FALSE(bob.messages->Synchronized());
	ann.Activate();
	ann.messages->Disconnect(ann.messages->GetPlayer(kPlayerServer));
	RunSteps({&host, &ann, &bob}, 250, 3000, [&] { return (bob.messages->Synchronized()); });
	ASSERT_TRUE(bob.messages->Synchronized());
	EXPECT_EQ(bob.app->Count("connection"), 1);
	EXPECT_EQ(host.messages->GetPlayerCount(), 2);

	// While the host stays full, Cid is refused for a few seconds before he hears of it, once, with its reason.
	cid.Activate();
	ASSERT_EQ(cid.messages->Connect(host.Address()), kEngineOkay);
	// RunSteps returns the simulated time that has passed, in steps of 250 ms. The bounds below
	// therefore don't depend on how fast the test machine is.
	int32 time = RunSteps({&host, &bob, &cid}, 250, 10000, [&] { return (cid.app->Count("connection") != 0); });
	EXPECT_GE(time, 4000);
	EXPECT_LE(time, 6000);
	ASSERT_EQ(cid.app->Count("connection"), 1);
	EXPECT_EQ(*cid.app->Find("connection"), (Event{"connection", kConnectionAttemptFailed, "3"}));
	EXPECT_EQ(cid.messages->GetPlayer(kPlayerServer), nullptr);
	EXPECT_EQ(host.messages->GetPlayerCount(), 2);
}

TEST_F(MessageTest, AQuietGameKeepsItsPlayersAndAClientThatQuitsGivesItsPlaceBack)
{
	Side host, client;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	client.Activate();
	ASSERT_EQ(client.messages->Connect(host.Address()), kEngineOkay);
	ASSERT_TRUE(Pump({&host, &client}, {}, [&] { return (client.messages->Synchronized()); }));

	// Each frame's time passes only once everything sent so far has been acknowledged, so the players that
	// are live are heard however slowly the threads run.
	RunSteps({&host, &client}, 250, 30000, [] { return (false); });
	// Half a minute in 120 frames has passed with neither side sending a game message. The players
	// are only kept if the connection itself shows that the other side is alive.
	EXPECT_EQ(host.messages->GetPlayerCount(), 2);
	EXPECT_NE(client.messages->GetPlayer(kPlayerServer), nullptr);
	EXPECT_EQ(host.app->Count("player2"), 0);
	EXPECT_EQ(client.app->Count("connection"), 1);

	// A client that quits without a disconnect is dropped once its silence lasts.
	client.network->Terminate();
	// The ten seconds are an upper limit; the run ends as soon as only the host's own player is
	// left.
	RunSteps({&host}, 250, 10000, [&] { return (host.messages->GetPlayerCount() == 1); });
	EXPECT_EQ(host.messages->GetPlayerCount(), 1);
	EXPECT_EQ(host.network->GetConnectionCount(), 0);
	EXPECT_EQ(host.app->events.back(), (Event{"connection", kConnectionClientTimedOut, ""}));
}

TEST_F(MessageTest, WhatTheHostSendsANewPlayerBeforeItsNextFrameIsNotLost)
{
	Side host, client;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	client.Activate();
	ASSERT_EQ(client.messages->Connect(host.Address()), kEngineOkay);
	ASSERT_TRUE(Pump({&host, &client}, {}, [&] { return (client.messages->GetPlayer(kPlayerServer) != nullptr); }));

	// The host takes the client's info and at once has a message for the new player besides its welcome; the
	// client runs no frame until all of it has reached its machine.
	ASSERT_TRUE(Pump({&host}, {}, [&] { return (host.messages->FindPlayer(client.Address()) != nullptr); }));
	// The player is found by address, because the client itself doesn't know its key yet.
	int32 key = host.messages->FindPlayer(client.Address())->GetPlayerKey();
	host.messages->SendMessage(key, TestMessage(5));
	host.Frame();
	// Nothing left in the host's queue for this address means that everything sent has been
	// acknowledged. The client's machine has it all, while its message manager has not yet looked
	// at any of it.
	ASSERT_TRUE(Pump({&host}, {}, [&] { return (host.network->GetPacketCount(client.Address(), 0) == 0); }));

	// With no time passing, so without a single resend, the client joins and has the message.
	ASSERT_TRUE(Pump({&host, &client}, {}, [&] { return (client.messages->Synchronized()); }));
	// The message must be held until the client has joined and then be delivered once, with the
	// server as its sender.
	EXPECT_EQ(client.app->received, (std::vector<Event>{{"test", kPlayerServer, "5"}}));
	EXPECT_EQ(client.Local()->GetPlayerKey(), key);
}

TEST_F(MessageTest, NothingAPeerSendsBeforeItJoinsIsActedOnAndItWaitsOnlyBriefly)
{
	Side host;
	// The controller type is declared from the start, so the only ground for dropping the
	// stranger's message is that it hasn't joined.
	host.app->clientRequests.push_back(243);
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);

	// A stranger that connects and sends what a player may send, in every kind of datagram, but never its info.
	RawClient stranger;
	stranger.Connect(host.Address(), host.network->GetProtocolIdentifier());
	// Pump runs the listed machines but not a raw client, so the condition polls it on each pass
	// to let it read the host's answer.
	ASSERT_TRUE(Pump({&host}, {}, [&] { stranger.Poll(); return (stranger.accepted); }));
	TestMessage request(1);
	ControllerMessage declared(243, 9);
	ChatMessage chat("early");
	NameMessage name(0, "Early");
	// Each way of delivery is tried, as holding back only the reliable messages would leave two
	// other ways in.
	for (uint32 kind : {kPacketReliable, kPacketUnreliable, kPacketUnordered})
	{
		stranger.SendData(kind, Pack({&request, &declared, &chat, &name}));
	}

	ASSERT_TRUE(Pump({&host}, {}, [&] { return (host.messages->GetPlayerCount() == 2); }));
	int32 frames = 0;
	// The condition only counts passes. Ten more frames give the remaining datagrams time to be
	// processed before the checks that nothing happened.
	Pump({&host}, {}, [&] { return (++frames == 10); });
	EXPECT_TRUE(host.app->received.empty());
	EXPECT_TRUE(host.controllers.received.empty());
	EXPECT_EQ(host.app->Count("player4"), 0);
	EXPECT_EQ(host.app->Count("player5"), 0);
	// The whole list is compared, so any event besides the opened connection fails the test. The
	// host does count a player for the stranger by now, but doesn't announce it.
	EXPECT_EQ(host.app->events, (std::vector<Event>{{"connection", kConnectionClientOpened, ""}}));

	// It is dropped within the join time, reported as a connection that timed out, never as a player.
	int32 time = RunSteps({&host}, 250, 10000, [&] { stranger.Poll(); return (host.messages->GetPlayerCount() == 1); });
	EXPECT_LE(time, 3250);
	EXPECT_EQ(host.network->GetConnectionCount(), 0);
	EXPECT_EQ(host.app->events.back(), (Event{"connection", kConnectionClientTimedOut, ""}));
	// A player that had joined would also be reported as timed out, as the test with the silent
	// client shows.
	EXPECT_EQ(host.app->Count("player2"), 0);

	// A client that joins is heard from its info on.
	RawClient player;
	ASSERT_TRUE(JoinRawClient(&host, &player));
	player.SendData(kPacketReliable, Pack({&request, &declared}));
	ASSERT_TRUE(Pump({&host}, {}, [&] { return (host.app->received.size() == 1); }));
	EXPECT_EQ(host.controllers.received, (std::vector<std::pair<uint32, int32>>{{243, 9}}));
}

TEST_F(MessageTest, ForgedDisconnectsAndDatagramsSentAgainChangeNothing)
{
	Side host;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	RawClient client;
	ASSERT_TRUE(JoinRawClient(&host, &client));
	Player *player = host.messages->FindPlayer(client.address);
	ASSERT_NE(player, nullptr);
	const int32 key = player->GetPlayerKey();

	// From the player's own address and port, as anybody who can send from there could: each of its datagrams
	// again, 20 more times the unordered one (a door request, say), a connectionless datagram in its name, and
	// a bare disconnect. A reliable message behind them all shows when they have been dealt with.
	TestMessage one(1), two(2), three(3), four(4), five(5);
	// SendData returns the exact datagram it sent. Sending those bytes again repeats an old
	// datagram, whereas a second SendData call would make a new one.
	std::vector<uint8> unordered = client.SendData(kPacketUnordered, Pack({&one}));
	for (int32 i = 0; i < 20; i++)
	{
		client.Resend(unordered);
	}

	std::vector<uint8> reliable = client.SendData(kPacketReliable, Pack({&two}));
	std::vector<uint8> unreliable = client.SendData(kPacketUnreliable, Pack({&three}));
	for (int32 i = 0; i < 3; i++)
	{
		client.Resend(reliable);
		client.Resend(unreliable);
	}

	// A connectionless datagram is accepted from this address but isn't tied to the player: its
	// message arrives with kNoSender instead of the player's key.
	client.SendRaw(host.Address(), kConnectionlessHeader, Pack({&four}));
	// This disconnect lacks the token of the connection and must be ignored, even though its
	// address and port are the right ones.
	client.SendRaw(host.Address(), kControlDisconnect);
	client.SendData(kPacketReliable, Pack({&five}));
	ASSERT_TRUE(Pump({&host}, {}, [&] { client.Poll(); return ((!host.app->received.empty()) && (host.app->received.back().text == "5")); }));

	// Twenty-six repeated datagrams, 20 unordered and 3 each of the other two kinds, leave no
	// trace, so each number appears once.
	const std::vector<Event> expected = {{"test", key, "1"}, {"test", key, "2"}, {"test", key, "3"}, {"test", kNoSender, "4"}, {"test", key, "5"}};
	EXPECT_EQ(host.app->received, expected);
	// Comparing the pointer shows that the player was never removed and made anew under the same
	// key.
	EXPECT_EQ(host.messages->GetPlayer(key), player);
	EXPECT_EQ(host.network->GetConnectionCount(), 1);
	EXPECT_EQ(host.app->Count("player1"), 0);

	// Its own disconnect, which carries its token, ends it.
	client.SendRaw(host.Address(), kControlDisconnect, TokenBytes(client.token));
	ASSERT_TRUE(Pump({&host}, {}, [&] { return (host.messages->GetPlayer(key) == nullptr); }));
	EXPECT_EQ(host.app->events.back(), (Event{"connection", kConnectionClientClosed, ""}));
}

TEST_F(MessageTest, WhatGoesToEveryPlayerReachesOnlyThoseThatJoinedAndTheJournalOnce)
{
	Side host, ann;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	ann.Activate();
	ASSERT_EQ(ann.messages->Connect(host.Address()), kEngineOkay);
	ASSERT_TRUE(Pump({&host, &ann}, {}, [&] { return (ann.messages->Synchronized()); }));

	// A peer that has connected and sent something, but not joined yet.
	RawClient late;
	late.Connect(host.Address(), host.network->GetProtocolIdentifier());
	ASSERT_TRUE(Pump({&host}, {}, [&] { late.Poll(); return (late.accepted); }));
	PingMessage ping;
	// The ping makes the host create a player for the peer, which raises the count to 3, but only
	// the client's info makes that player join.
	late.SendData(kPacketReliable, Pack({&ping}));
	ASSERT_TRUE(Pump({&host}, {}, [&] { return (host.messages->GetPlayerCount() == 3); }));

	host.Activate();
	host.messages->SendMessageJournal(new ControllerMessage(249, 7));
	host.messages->SendMessageAll(TestMessage(4), true);
	host.messages->SendMessageClients(TestMessage(5));
	// Ann receives one controller message and both test messages. Her copies show that the host
	// has sent them, so an empty list at the late peer isn't just a matter of timing.
	ASSERT_TRUE(Pump({&host, &ann}, {}, [&] { late.Poll(); return ((ann.controllers.received.size() == 1) && (ann.app->received.size() == 2)); }));
	int32 frames = 0;
	Pump({&host, &ann}, {}, [&] { late.Poll(); return (++frames == 10); });
	EXPECT_TRUE(late.received.empty());

	// When it joins, its welcome brings the journal, once, and nothing sent before it joined.
	ClientInfoMessage info("Late");
	late.SendData(kPacketReliable, Pack({&info}));
	ASSERT_TRUE(AwaitRaw({&host, &ann}, &late, kMessageSynchronize));
	std::vector<uint32> types;
	for (const std::string& payload : late.received)
	{
		for (const MessagePointer& message : Unpack(payload))
		{
			types.push_back(message->GetMessageType());
		}
	}

	// The journal message was sent while the peer was waiting and again belongs to its welcome. A
	// count of 2 would mean that it had been queued at both moments.
	EXPECT_EQ(std::count(types.begin(), types.end(), (uint32) kMessageController), 1);
	EXPECT_EQ(std::count(types.begin(), types.end(), kTestMessage), 0);
}

TEST_F(MessageTest, ABroadcastQueryOnLoopbackFindsAHostBoundToEveryAddress)
{
	Side host, client;
	host.Activate();
	host.network->SetBindAddress(0);
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	// Bound to every address, the host must still report a real one of its own and not 0.
	EXPECT_NE(host.network->GetLocalAddress(), 0U);

	client.Activate();
	// The host's port is known only after its game has started, so the client takes it over here,
	// before its own start.
	client.network->SetQueryPort(host.network->GetLocalPort());
	ASSERT_EQ(client.messages->BeginMultiplayerGame(false), kEngineOkay);

	// A machine on loopback broadcasts to the loopback net, and so never past this machine.
	ASSERT_EQ(client.network->GetBroadcastAddress(), 0x7FFFFFFFU);
	// The address asserted above is 127.255.255.255. The fatal assertion ends the test before the
	// query could be broadcast on any other net.
	client.messages->BroadcastServerQuery();
	ASSERT_TRUE(Pump({&host, &client}, {}, [&] { return (host.app->Count("connection") != 0); }));
	EXPECT_EQ(host.app->events.back(), (Event{"connection", kConnectionQueryReceived, ""}));
}

TEST_F(MessageTest, HostForwardsVoiceAlongEnabledChannelsUnderTheSpeakersKey)
{
	Side host;
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);

	Peer speaker, listener;
	for (Peer *peer : {&speaker, &listener})
	{
		ASSERT_NO_FATAL_FAILURE(JoinHost(&host, peer));
	}

	Player *from = host.messages->FindPlayer(speaker.Address());
	Player *to = host.messages->FindPlayer(listener.Address());
	ASSERT_TRUE((from) && (to));
	// The test never deletes the channels itself; they go when a player at one of their ends is
	// deleted.
	Channel *channel = new Channel(from, to);
	// The second channel ends at the host's own player, and the last check uses it to see that
	// removing the speaker also unhooks the far end.
	new Channel(from, host.Local());

	uint8 voice[4] = {1, 7, 1, 9};
	// The speaker claims key 4321, which the host must replace with the real one. The data is two
	// blocks of one value each, 1 7 and 1 9, so 4 bytes in all.
	VoiceChatMessage phrase(4321, 77, 2, 4, voice);
	speaker.Send(host.Address(), Pack({&phrase}));

	std::string payload;
	ASSERT_TRUE(Receive({&host}, &listener, &payload));
	std::vector<MessagePointer> list = Unpack(payload);
	ASSERT_EQ(list[0]->GetMessageType(), kMessageVoiceChat);
	const VoiceChatMessage *forwarded = static_cast<VoiceChatMessage *>(list[0].get());
	EXPECT_EQ(forwarded->GetPlayerKey(), from->GetPlayerKey());
	EXPECT_EQ(forwarded->GetSamplePosition(), 77U);
	EXPECT_EQ(std::string((const char *) forwarded->GetVoiceData(), forwarded->GetDataSize()), "\x01\x07\x01\x09");

	// A disabled channel carries nothing; a test message behind the phrase shows that it was processed.
	channel->SetEnabled(false);
	TestMessage marker(1);
	speaker.Send(host.Address(), Pack({&phrase}));
	speaker.Send(host.Address(), Pack({&marker}));
	ASSERT_TRUE(Pump({&host}, {&speaker, &listener}, [&] { return (host.app->received.size() == 1); }));
	// One more frame gives the host the chance to send any voice it had wrongly queued, before the
	// listener is checked for packets.
	host.Frame();
	uint8 buffer[kMaxPayloadSize];
	uint32 size = 0;
	NetworkAddress sender;
	listener.network->NetworkTask();
	EXPECT_EQ(listener.network->ReceivePacket(&sender, &size, buffer), kNetworkNoPacket);

	// Deleting a player deletes its channels.
	host.Activate();
	host.messages->Disconnect(from);
	// The incoming edge of the host's player came from the deleted speaker, so none may be left.
	EXPECT_EQ(host.Local()->GetFirstIncomingEdge(), nullptr);
}

namespace
{
	// File names in transfers are relative to the working folder, which belongs to the whole
	// process. Each test gets its own temporary folder and returns to the previous one afterwards.
	class FileTransferTest : public MessageTest
	{
		protected:

			std::string		folder;
			std::string		previousFolder;

			void SetUp() override
			{
				MessageTest::SetUp();
				char buffer[1024];
				previousFolder = getcwd(buffer, sizeof(buffer));
				folder = KzTest::MakeTemporaryFolder("messages");
				// A fatal failure in SetUp keeps the test body from running, so no file is written
				// into the folder the program was started from.
				ASSERT_EQ(chdir(folder.c_str()), 0);
				mkdir("data", 0755);
			}

			void TearDown() override
			{
				// The process leaves the folder before it is deleted, as its working folder would
				// otherwise no longer exist.
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				std::string command = "rm -rf '" + folder + "'";
				EXPECT_EQ(system(command.c_str()), 0);
				MessageTest::TearDown();
			}

			static std::string ReadFile(const char *name)
			{
				std::ifstream file(name, std::ios::binary);
				std::stringstream text;
				text << file.rdbuf();
				// The marker separates a file that is missing from one that is empty: copying an
				// empty file sets an error on the string stream and not on the file, so the result
				// is an empty string.
				return ((file) ? text.str() : std::string("<missing>"));
			}

			static bool Exists(const char *name)
			{
				return (access(name, F_OK) == 0);
			}
	};

	// The object is passed as the cookie and must outlive the player it is registered with, since
	// a destroyed player still reports an aborted transfer.
	struct TransferLog
	{
		std::vector<int32>		outcomes;

		static void Record(Player *player, void *cookie)
		{
			static_cast<TransferLog *>(cookie)->outcomes.push_back(player->GetTransferStatus());
		}
	};
}

TEST_F(FileTransferTest, HostSendsARequestedFileInChunks)
{
	std::string content;
	for (int32 a = 0; a < 1100; a++)
	{
		content += (char) (a * 13);
	}

	std::ofstream("data/source.bin", std::ios::binary) << content;
	std::ofstream("data/secret.bin", std::ios::binary) << "not for peers";

	Side host;
	// A file must be published by the application to be offered. The second file exists in the
	// same folder but is left out on purpose for the refusals below.
	host.app->published.push_back("data/source.bin");
	host.Activate();
	ASSERT_EQ(host.messages->BeginMultiplayerGame(true), kEngineOkay);
	Peer peer;
	ASSERT_NO_FATAL_FAILURE(JoinHost(&host, &peer));

	FileRequestMessage request("data/source.bin");
	peer.Send(host.Address(), Pack({&request}));

	std::string payload;
	ASSERT_TRUE(Receive({&host}, &peer, &payload));
	std::vector<MessagePointer> begin = Unpack(payload);
	ASSERT_EQ(begin.size(), 1U);
	ASSERT_EQ(begin[0]->GetMessageType(), kMessageFileBegin);
	EXPECT_EQ(static_cast<FileBeginMessage *>(begin[0].get())->GetFileSize(), 1100U);
	EXPECT_STREQ(static_cast<FileBeginMessage *>(begin[0].get())->GetFileName(), "data/source.bin");

	// Each datagram carries one chunk of at most 248 bytes.
	std::string received;
	while (received.size() < content.size())
	{
		ASSERT_TRUE(Receive({&host}, &peer, &payload));
		std::vector<MessagePointer> chunk = Unpack(payload);
		ASSERT_EQ(chunk.size(), 1U);
		ASSERT_EQ(chunk[0]->GetMessageType(), kMessageFileData);
		const FileDataMessage *data = static_cast<FileDataMessage *>(chunk[0].get());
		// The 1100 bytes arrive as four chunks of 248, which make 992, and a last one of 108. Each
		// size follows from what is still to come.
		EXPECT_EQ(data->GetDataSize(), std::min<int32>(kFileDataChunkSize, (int32) (content.size() - received.size())));
		received.append((const char *) data->GetFileData(), data->GetDataSize());
	}

	EXPECT_EQ(received, content);
	Player *requester = host.messages->FindPlayer(peer.Address());
	ASSERT_NE(requester, nullptr);
	EXPECT_FALSE(requester->Sending());

	// Names that leave the program's folder, files the game does not offer, and missing files are refused
	// with status 2.
	host.app->published.push_back("data/missing.bin");
	// The names fail for different reasons: data/secret.bin exists but isn't published, while
	// data/missing.bin is published but can't be opened. The requester gets the same status for
	// all of them and can't tell which files exist.
	for (const char *name : {"../source.bin", "/etc/hostname", "data/secret.bin", "KzLog.html", "data/missing.bin"})
	{
		FileRequestMessage bad(name);
		peer.Send(host.Address(), Pack({&bad}));
		ASSERT_TRUE(Receive({&host}, &peer, &payload));
		std::vector<MessagePointer> answer = Unpack(payload);
		ASSERT_EQ(answer[0]->GetMessageType(), kMessageFileStatus) << name;
		EXPECT_EQ(static_cast<FileStatusMessage *>(answer[0].get())->GetTransferStatus(), kTransferOpenFailed);
	}
}

TEST_F(FileTransferTest, ClientWritesOnlyTheFileItAskedFor)
{
	Peer server(4);
	Side client;
	ASSERT_NO_FATAL_FAILURE(ConnectToServer(&client, &server));
	std::string payload;

	TransferLog log;
	Player *player = client.messages->GetPlayer(kPlayerServer);
	player->SetTransferProc(&TransferLog::Record, &log);

	// Returning only when the request has reached the server keeps the replies in order: an answer
	// sent earlier would meet a client that had not yet asked.
	auto request = [&](const char *name)
	{
		client.Activate();
		player->RequestFile(name);
		// A cancel of the previous transfer may still come first.
		for (;;)
		{
			std::string bytes;
			ASSERT_TRUE(Receive({&client}, &server, &bytes));
			if (Unpack(bytes)[0]->GetMessageType() == kMessageFileRequest)
			{
				break;
			}
		}
	};

	// The log is never cleared, so the count is the total number of transfers finished since the
	// start of the test.
	auto awaitOutcome = [&](size_t count)
	{
		return (Pump({&client}, {&server}, [&] { return (log.outcomes.size() == count); }));
	};

	// A complete file in three chunks.
	std::string content(600, 'q');
	request("data/copy.bin");
	FileBeginMessage begin(600, "data/copy.bin");
	// The chunks add up to 248 + 248 + 104 = 600, and reaching the announced size completes the
	// transfer; no closing message is sent.
	FileDataMessage a(248, content.data()), b(248, content.data()), c(104, content.data());
	server.Send(client.Address(), Pack({&begin}));
	for (const FileDataMessage *data : {&a, &b, &c})
	{
		server.Send(client.Address(), Pack({data}));
	}

	ASSERT_TRUE(awaitOutcome(1));
	EXPECT_EQ(log.outcomes.back(), kTransferComplete);
	EXPECT_EQ(ReadFile("data/copy.bin"), content);

	// The peer may not choose another name to write.
	request("data/second.bin");
	FileBeginMessage renamed(10, "data/evil.bin");
	server.Send(client.Address(), Pack({&renamed}));
	ASSERT_TRUE(awaitOutcome(2));
	EXPECT_EQ(log.outcomes.back(), kTransferWriteFailed);
	EXPECT_FALSE(Exists("data/evil.bin"));
	// Besides reporting the failure to its own caller, the client tells the server to stop
	// sending.
	ASSERT_TRUE(Receive({&client}, &server, &payload));
	EXPECT_EQ(Unpack(payload)[0]->GetMessageType(), kMessageFileCancel);

	// More data than announced ends the transfer and deletes the partial file.
	request("data/third.bin");
	FileBeginMessage small(100, "data/third.bin");
	server.Send(client.Address(), Pack({&small}));
	// The 248 bytes of this chunk exceed the 100 announced.
	server.Send(client.Address(), Pack({&a}));
	ASSERT_TRUE(awaitOutcome(3));
	EXPECT_EQ(log.outcomes.back(), kTransferWriteFailed);
	EXPECT_FALSE(Exists("data/third.bin"));

	// An empty file is complete at once.
	request("data/empty.bin");
	FileBeginMessage empty(0, "data/empty.bin");
	// No data message follows, so completion must come from the announced size of 0 alone.
	server.Send(client.Address(), Pack({&empty}));
	ASSERT_TRUE(awaitOutcome(4));
	EXPECT_EQ(log.outcomes.back(), kTransferComplete);
	EXPECT_EQ(ReadFile("data/empty.bin"), "");

	// The sender's failure reaches the requester as its status.
	request("data/fourth.bin");
	FileStatusMessage failed(kTransferOpenFailed);
	server.Send(client.Address(), Pack({&failed}));
	ASSERT_TRUE(awaitOutcome(5));
	EXPECT_EQ(log.outcomes.back(), kTransferOpenFailed);

	// A player destroyed during a reception aborts it and deletes the partial file.
	request("data/fifth.bin");
	FileBeginMessage partial(1000, "data/fifth.bin");
	server.Send(client.Address(), Pack({&partial}));
	server.Send(client.Address(), Pack({&a}));
	// Waiting for 248 bytes on disk ensures that the partial file really exists before the game
	// ends. Otherwise the check that it was deleted could pass without anything having been
	// written.
	ASSERT_TRUE(Pump({&client}, {&server}, [&] { return (ReadFile("data/fifth.bin").size() == 248); }));
	client.Activate();
	client.messages->EndGame();
	EXPECT_EQ(log.outcomes.back(), kTransferAborted);
	EXPECT_FALSE(Exists("data/fifth.bin"));
}

TEST(MessageMgrTest, AddressesConvertToAndFromText)
{
	char text[32];
	// The highest byte comes first: C0 A8 01 02 reads as 192.168.1.2. The flag decides whether the
	// port is added.
	EXPECT_STREQ(MessageMgr::AddressToString(NetworkAddress{0xC0A80102, 28327}, true, text), "192.168.1.2:28327");
	EXPECT_STREQ(MessageMgr::AddressToString(NetworkAddress{0, 0}, false, text), "0.0.0.0");

	struct Case
	{
		const char		*text;
		uint32			address;
		uint16			port;
	};

	const Case cases[] = {{"192.168.1.2:28327", 0xC0A80102, 28327}, {"127.0.0.1", 0x7F000001, 0}, {"", 0, 0}, {" 10 . 0.x0.9 : 8 0", 0x0A000009, 80}, {"1.2", 0x01020000, 0}};
	for (const Case& c : cases)
	{
		NetworkAddress address = MessageMgr::StringToAddress(c.text);
		EXPECT_EQ(address.address, c.address) << c.text;
		EXPECT_EQ(address.port, c.port) << c.text;
	}
}
