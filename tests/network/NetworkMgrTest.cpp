#include "core/Heap.h"
#include "core/TimeMgr.h"
#include "devices/NetworkMgr.h"
#include "platform/PlatformSocket.h"
#include "platform/PlatformWindow.h"
#include "support/RawPeer.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string.h>
#include <thread>
#include <vector>

using namespace Kz;
using KzTest::Datagram;
using KzTest::NetworkWord;
using KzTest::RawClient;
using KzTest::RawPeer;
using KzTest::ReadNetworkWord;
using KzTest::TokenBytes;

namespace
{
	constexpr uint32 kLoopback = 0x7F000001;
	constexpr uint32 kReliable = (uint32) kPacketReliable << 29;
	constexpr uint32 kUnreliable = (uint32) kPacketUnreliable << 29;
	constexpr uint32 kAcknowledge = (uint32) kPacketAcknowledge << 29;

	uint64 fakeMilliseconds = 0;

	uint64 FakeCounter(void)
	{
		return (fakeMilliseconds);
	}

	struct Event
	{
		int32			event;
		NetworkAddress	address;
		uint32			value;
	};

	struct EventLog
	{
		std::vector<Event>	events;

		static void Record(int32 event, const NetworkAddress& address, uint32 value, void *cookie)
		{
			static_cast<EventLog *>(cookie)->events.push_back(Event{event, address, value});
		}

		int32 Count(int32 event) const
		{
			int32 count = 0;
			for (const Event& e : events)
			{
				count += (e.event == event);
			}

			return (count);
		}

		const Event *Find(int32 event) const
		{
			for (const Event& e : events)
			{
				if (e.event == event)
				{
					return (&e);
				}
			}

			return (nullptr);
		}
	};

	// Loses chosen datagrams on the way out and keeps a copy of every reliable one.
	struct LossFilter
	{
		std::atomic<int32>				dropReliable{-1};		// the n-th reliable datagram (from 0) is lost once
		std::atomic<int32>				reliableCount{0};
		std::atomic<bool>				dropAll{false};
		std::vector<std::string>		reliableCopies;

		std::atomic<int32>				blockCount{0};			// so many datagrams meet a full send buffer
		std::atomic<int32>				filteredCount{0};		// every datagram offered, lost or not

		static int32 Filter(const NetworkAddress&, const uint8 *datagram, uint32 length, void *cookie)
		{
			LossFilter *filter = static_cast<LossFilter *>(cookie);
			filter->filteredCount++;
			if (filter->blockCount > 0)
			{
				filter->blockCount--;
				return (NetworkMgr::kFilterBlock);
			}

			if ((datagram[0] >> 5) == kPacketReliable)
			{
				filter->reliableCopies.emplace_back((const char *) datagram, length);
				if (filter->reliableCount++ == filter->dropReliable)
				{
					return (NetworkMgr::kFilterLose);
				}
			}

			return ((filter->dropAll) ? NetworkMgr::kFilterLose : NetworkMgr::kFilterSend);
		}
	};

	class NetworkTest : public testing::Test
	{
		protected:

			// Declared before the managers, so that they outlive every callback and send.
			EventLog									hostLog;
			EventLog									clientLog;
			EventLog									log;
			LossFilter									hostLoss;
			LossFilter									clientLoss;
			LossFilter									loss;

			std::vector<std::unique_ptr<NetworkMgr>>	managers;

			void SetUp() override
			{
				fakeMilliseconds = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&FakeCounter, 1000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
			}

			void TearDown() override
			{
				managers.clear();
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			// A manager on the loopback interface; settings are changed before it opens.
			NetworkMgr *MakeManager(EventLog *log, const std::function<void (NetworkMgr *)>& setup = nullptr)
			{
				managers.push_back(std::make_unique<NetworkMgr>());
				NetworkMgr *manager = managers.back().get();
				EXPECT_EQ(manager->Construct(), kEngineOkay);
				manager->SetBindAddress(kLoopback);
				manager->SetEventProc(&EventLog::Record, log);
				if (setup)
				{
					setup(manager);
				}

				EXPECT_EQ(manager->Initialize(), kEngineOkay);
				return (manager);
			}

			static NetworkAddress AddressOf(const NetworkMgr *manager)
			{
				return (NetworkAddress{manager->GetLocalAddress(), manager->GetLocalPort()});
			}

			static void Advance(int32 milliseconds)
			{
				fakeMilliseconds += milliseconds;
				TheTimeMgr->TimeTask();
			}

			// Runs every manager's task until the condition holds; the network thread works meanwhile.
			bool WaitUntil(const std::function<bool (void)>& condition)
			{
				for (int32 i = 0; i < 5000; i++)
				{
					for (auto& manager : managers)
					{
						manager->NetworkTask();
					}

					if (condition())
					{
						return (true);
					}

					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}

				return (false);
			}

			bool ReceiveText(NetworkMgr *manager, std::string *text, NetworkAddress *from = nullptr)
			{
				uint8 buffer[kMaxPayloadSize];
				uint32 size = 0;
				NetworkAddress sender = {};
				bool received = WaitUntil([&] { return (manager->ReceivePacket(&sender, &size, buffer) == kEngineOkay); });
				text->assign((const char *) buffer, (received) ? size : 0);
				if (from)
				{
					*from = sender;
				}

				return (received);
			}

			// Everything deliverable now, without waiting.
			static std::vector<std::string> ReceiveAll(NetworkMgr *manager)
			{
				std::vector<std::string> list;
				uint8 buffer[kMaxPayloadSize];
				uint32 size = 0;
				NetworkAddress sender = {};
				while (manager->ReceivePacket(&sender, &size, buffer) == kEngineOkay)
				{
					list.emplace_back((const char *) buffer, size);
				}

				return (list);
			}

			static int32 ReceivedCount(NetworkMgr *manager)
			{
				int32 received, freeReceive, control, freeSend, bad;
				manager->GetPacketStatus(&received, &freeReceive, &control, &freeSend, &bad);
				return (received);
			}

			static int32 BadCount(NetworkMgr *manager)
			{
				int32 received, freeReceive, control, freeSend, bad;
				manager->GetPacketStatus(&received, &freeReceive, &control, &freeSend, &bad);
				return (bad);
			}

			// Sends the raw peer's connect request to the manager and returns the initial sequence of its accept;
			// the peer takes the accept's token. The manager keeps nothing for it: the peer's first data, which
			// carries the token, makes the connection.
			uint32 ConnectRawPeer(NetworkMgr *manager, RawPeer *peer)
			{
				peer->SendConnect(AddressOf(manager), manager->GetProtocolIdentifier());
				Datagram accept;
				uint32 sequence = 0;
				EXPECT_TRUE(WaitUntil([&] { return (peer->Receive(&accept, 0)); }));
				EXPECT_TRUE(peer->TakeAccept(accept, &sequence)) << accept.header << " " << accept.payload.size();
				return (sequence);
			}

			// Makes the manager connect to the raw peer, which accepts with the given initial sequence and a token.
			void AcceptFromRawPeer(NetworkMgr *manager, RawPeer *peer, uint32 sequence, EventLog *log, uint64 token = 0x0123456789ABCDEFULL)
			{
				manager->Connect(peer->address);
				manager->NetworkTask();
				Datagram request;
				ASSERT_TRUE(peer->Receive(&request));
				ASSERT_EQ(request.header, (uint32) kControlConnect);
				peer->SendAccept(AddressOf(manager), sequence, token);
				ASSERT_TRUE(WaitUntil([&] { return (log->Count(kNetworkConnectAccepted) == 1); }));
			}

			// Runs the task through fourteen request intervals, checking each request as it goes out; the time
			// after the last request is the caller's. A connect request carries the protocol identifier and its
			// padding, a disconnect of an accepted connection its token.
			void ExpectRequests(NetworkMgr *manager, RawPeer *peer, uint32 type, int32 lastWait)
			{
				for (int32 i = 0; i < 14; i++)
				{
					manager->NetworkTask();
					Datagram request;
					ASSERT_TRUE(peer->Receive(&request)) << i;
					EXPECT_EQ(request.header, type);
					if (type == kControlConnect)
					{
						EXPECT_EQ(request.payload, NetworkWord(manager->GetProtocolIdentifier()) + std::string(8, '\0'));
					}
					else
					{
						EXPECT_EQ(request.payload, (peer->tokenSet) ? TokenBytes(peer->token) : std::string());
					}

					Advance((i < 13) ? 300 : lastWait);
				}
			}

			// Sends a marker after other datagrams and returns what was delivered until it came: once it is
			// delivered, everything sent before it was classified, and its control datagrams handled.
			std::vector<std::string> Marker(NetworkMgr *manager, RawPeer *peer)
			{
				peer->Send(AddressOf(manager), kConnectionlessHeader, "marker");
				std::vector<std::string> delivered;
				bool found = WaitUntil([&] {
					for (const std::string& text : ReceiveAll(manager))
					{
						if (text == "marker")
						{
							return (true);
						}

						delivered.push_back(text);
					}

					return (false);
				});

				EXPECT_TRUE(found);
				manager->NetworkTask();
				for (const std::string& text : ReceiveAll(manager))
				{
					delivered.push_back(text);
				}

				return (delivered);
			}
	};
}

TEST_F(NetworkTest, ScramblingRoundTripsAndLeavesHeaderOnlyDatagramsAlone)
{
	struct ScrambleCase { uint32 header; uint32 length; };
	const ScrambleCase kCases[] = {{kReliable | 5, 5}, {kUnreliable | 0x1FFFFFFF, kMaxDatagramSize}, {kConnectionlessHeader, 9}, {1, 8}, {kUnorderedBits | 7, 100}};
	for (const ScrambleCase& c : kCases)
	{
		uint8 plain[kMaxDatagramSize] = {(uint8) (c.header >> 24), (uint8) (c.header >> 16), (uint8) (c.header >> 8), (uint8) c.header};
		for (uint32 i = 4; i < c.length; i++)
		{
			plain[i] = (uint8) (i * 37);
		}

		uint8 data[kMaxDatagramSize];
		memcpy(data, plain, sizeof(data));
		NetworkMgr::ScramblePayload(data, c.length);
		EXPECT_EQ(memcmp(data, plain, 4), 0) << c.header;
		EXPECT_NE(memcmp(data + 4, plain + 4, c.length - 4), 0) << c.header;
		NetworkMgr::UnscramblePayload(data, c.length);
		EXPECT_EQ(memcmp(data, plain, c.length), 0) << c.header;
	}

	uint8 header[4] = {0x20, 0, 0, 9};
	NetworkMgr::ScramblePayload(header, 4);
	EXPECT_EQ(header[3], 9);
}

TEST_F(NetworkTest, SequencesCompareAcrossTheWrap)
{
	struct NewerCase { uint32 a; uint32 b; bool newer; };
	const NewerCase kCases[] = {
		{kReliable | 5, kReliable | 4, true}, {kReliable | 4, kReliable | 5, false}, {kReliable | 4, kReliable | 4, false},
		{kReliable | 0, kReliable | 0x1FFFFFFF, true}, {kReliable | 0x1FFFFFFF, kReliable | 0, false},
		{kReliable | 0x0FFFFFFF, kReliable | 0, true}, {kReliable | 0x10000000, kReliable | 0, false}};
	for (const NewerCase& c : kCases)
	{
		EXPECT_EQ(NetworkMgr::SequenceNewer(c.a, c.b), c.newer) << std::hex << c.a << " " << c.b;
	}
}

TEST_F(NetworkTest, ConnectIsAcceptedAndDataFlowsBothWays)
{
	NetworkMgr *host = MakeManager(&hostLog);
	NetworkMgr *client = MakeManager(&clientLog);
	NetworkAddress hostAddress = AddressOf(host);
	NetworkAddress clientAddress = AddressOf(client);

	client->Connect(hostAddress);
	EXPECT_EQ(client->SendReliablePacket(hostAddress, 3, "abc"), kNetworkNoConnection);
	ASSERT_TRUE(WaitUntil([&] { return (clientLog.Count(kNetworkConnectAccepted) == 1); }));
	EXPECT_TRUE(clientLog.Find(kNetworkConnectAccepted)->address == hostAddress);
	EXPECT_EQ(client->GetConnectionCount(), 1);
	EXPECT_EQ(client->GetPing(hostAddress), -1);

	// The host kept nothing for its accept: the client's first data makes the connection there.
	EXPECT_EQ(host->GetConnectionCount(), 0);
	EXPECT_TRUE(hostLog.events.empty());
	ASSERT_EQ(client->SendReliablePacket(hostAddress, 5, "hello"), kEngineOkay);
	std::string text;
	NetworkAddress from;
	ASSERT_TRUE(ReceiveText(host, &text, &from));
	EXPECT_EQ(text, "hello");
	EXPECT_TRUE(from == clientAddress);
	ASSERT_EQ(hostLog.Count(kNetworkPeerConnected), 1);
	EXPECT_TRUE(hostLog.Find(kNetworkPeerConnected)->address == clientAddress);
	EXPECT_EQ(host->GetConnectionCount(), 1);

	// Sending and receiving take every buffer from the preallocated ones.
	uint64 requests = MemoryMgr::GetRequestCount();
	ASSERT_EQ(client->SendReliablePacket(hostAddress, 4, "more"), kEngineOkay);
	ASSERT_TRUE(ReceiveText(host, &text, &from));
	EXPECT_EQ(text, "more");
	ASSERT_TRUE(WaitUntil([&] { return (client->GetPacketCount(hostAddress, 0) == 0); }));
	EXPECT_EQ(client->GetPing(hostAddress), 0);

	ASSERT_EQ(host->SendUnreliablePacket(clientAddress, 4, "tick"), kEngineOkay);
	ASSERT_EQ(host->SendUnorderedPacket(clientAddress, 4, "chat"), kEngineOkay);
	ASSERT_TRUE(ReceiveText(client, &text));
	EXPECT_EQ(text, "tick");
	ASSERT_TRUE(ReceiveText(client, &text));
	EXPECT_EQ(text, "chat");
	EXPECT_EQ(MemoryMgr::GetRequestCount(), requests);
	EXPECT_EQ(BadCount(host) + BadCount(client), 0);
}

TEST_F(NetworkTest, ConnectRequestsAreRefusedWithTheirReason)
{
	// Protocol 1 is the one before tokens, whose builds must be told that they cannot join.
	struct RefuseCase { const char *name; uint32 clientProtocol; int32 hostMaximum; bool fill; uint32 reason; };
	const RefuseCase kCases[] = {
		{"protocol", 1, 8, false, kRefuseProtocol},
		{"client", 2, 0, false, kRefuseNoConnections},
		{"full", 2, 1, true, kRefuseFull}};

	for (const RefuseCase& c : kCases)
	{
		hostLog.events.clear();
		clientLog.events.clear();
		NetworkMgr *host = MakeManager(&hostLog, [&c](NetworkMgr *m) { m->SetMaxConnections(c.hostMaximum); });
		NetworkMgr *client = MakeManager(&clientLog, [&c](NetworkMgr *m) { m->SetProtocolIdentifier(c.clientProtocol); });
		RawPeer other;
		if (c.fill)
		{
			// Only a peer that has joined takes the place.
			uint32 s = ConnectRawPeer(host, &other);
			other.Send(AddressOf(host), kReliable | s, "x");
			ASSERT_TRUE(WaitUntil([&] { return (host->GetConnectionCount() == 1); }));
			ASSERT_TRUE(host->ConfirmJoin(other.address));
		}

		int32 hostConnections = host->GetConnectionCount();
		client->Connect(AddressOf(host));
		ASSERT_TRUE(WaitUntil([&] { return (clientLog.Count(kNetworkConnectFailed) == 1); })) << c.name;
		EXPECT_EQ(clientLog.Find(kNetworkConnectFailed)->value, c.reason) << c.name;
		EXPECT_EQ(client->GetConnectionCount(), 0) << c.name;
		EXPECT_EQ(host->GetConnectionCount(), hostConnections) << c.name;
		EXPECT_EQ(hostLog.Count(kNetworkPeerConnected), (c.fill) ? 1 : 0) << c.name;
		managers.clear();
	}
}

TEST_F(NetworkTest, AConnectKeepsNothingAndOnlyDataWithItsTokenOpensAConnection)
{
	NetworkMgr *host = MakeManager(&hostLog, [](NetworkMgr *m) { m->SetMaxConnections(1); });
	NetworkAddress hostAddress = AddressOf(host);
	const uint32 protocol = host->GetProtocolIdentifier();

	// Requests from many ports, one of them twice: each is accepted with a token of its own, and nothing is kept.
	RawPeer peers[12];
	std::vector<uint64> tokens;
	std::vector<uint32> sequences;
	for (RawPeer& peer : peers)
	{
		sequences.push_back(ConnectRawPeer(host, &peer));
		tokens.push_back(peer.token);
	}

	uint32 s = ConnectRawPeer(host, &peers[0]);
	EXPECT_NE(peers[0].token, tokens[0]);
	std::sort(tokens.begin(), tokens.end());
	EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end());
	EXPECT_EQ(host->GetConnectionCount(), 0);
	EXPECT_TRUE(hostLog.events.empty());

	// Data with a made-up token, or with a token handed to another address, opens nothing.
	RawPeer stranger;
	stranger.token = peers[1].token ^ 1;
	stranger.tokenSet = true;
	stranger.Send(hostAddress, kReliable | sequences[1], "made up");
	stranger.token = peers[1].token;
	stranger.Send(hostAddress, kReliable | sequences[1], "borrowed");
	EXPECT_TRUE(Marker(host, &stranger).empty());
	EXPECT_EQ(host->GetConnectionCount(), 0);

	// The peer's first data brings back the token of the accept it took, and opens the connection.
	peers[0].Send(hostAddress, kReliable | s, "a");
	EXPECT_EQ(Marker(host, &peers[0]), std::vector<std::string>({"a"}));
	ASSERT_EQ(hostLog.Count(kNetworkPeerConnected), 1);
	EXPECT_TRUE(hostLog.Find(kNetworkPeerConnected)->address == peers[0].address);
	EXPECT_EQ(host->GetConnectionCount(), 1);

	// A request from an address that has its connection is refused, and the connection goes on. A request of
	// the protocol before tokens, unpadded, is told that the protocols differ.
	peers[0].SendConnect(hostAddress, protocol);
	peers[1].SendControl(hostAddress, kControlConnect, 1);
	EXPECT_TRUE(Marker(host, &peers[0]).empty());
	for (RawPeer *peer : {&peers[0], &peers[1]})
	{
		Datagram answer;
		ASSERT_TRUE(WaitUntil([&] { return ((peer->Receive(&answer, 0)) && (answer.Kind() == kPacketControl)); }));
		EXPECT_EQ(answer.header, (uint32) kControlRefuse);
		EXPECT_EQ(answer.payload, NetworkWord((peer == &peers[0]) ? kRefuseFull : kRefuseProtocol));
	}

	EXPECT_EQ(hostLog.Count(kNetworkPeerConnected), 1);
	peers[0].Send(hostAddress, kReliable | (s + 1), "b");
	EXPECT_EQ(Marker(host, &peers[0]), std::vector<std::string>({"b"}));
}

TEST_F(NetworkTest, WhatLacksTheTokenChangesNothingAndDoesNotKeepAPeerHeard)
{
	NetworkMgr *host = MakeManager(&log, [](NetworkMgr *m) { m->SetMaxConnections(3); });
	NetworkAddress hostAddress = AddressOf(host);
	RawPeer peer;
	uint32 s = ConnectRawPeer(host, &peer);
	peer.Send(hostAddress, kReliable | s, "first");
	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"first"}));
	peer.Drain();

	// From the peer's own address, as anybody who can send from it could: datagrams without the token or with
	// another, a disconnect among them.
	const uint64 other = peer.token ^ 0x8000000000000000ULL;
	struct ForgedCase { const char *name; uint32 header; std::string payload; };
	const ForgedCase kCases[] = {
		{"bare disconnect", kControlDisconnect, ""},
		{"disconnect with another token", kControlDisconnect, TokenBytes(other)},
		{"refuse", kControlRefuse, NetworkWord(kRefuseFull) + TokenBytes(peer.token)},
		{"reliable with another token", kReliable | (s + 1), TokenBytes(other) + "forged"},
		{"unordered with another token", kUnorderedBits | s, TokenBytes(other) + "forged"},
		{"unreliable with another token", kUnreliable | s, TokenBytes(other) + "forged"},
		{"acknowledgement with another token", kAcknowledge | s, TokenBytes(other)}};

	for (const ForgedCase& c : kCases)
	{
		peer.SendRaw(hostAddress, c.header, c.payload);
		EXPECT_TRUE(Marker(host, &peer).empty()) << c.name;
		EXPECT_EQ(host->GetConnectionCount(), 1) << c.name;
	}

	// None of it was acknowledged or answered, and none of it kept the peer heard: silent but for these, it
	// times out after the idle time. (The markers come from another peer: dropping this one flushes what it
	// sent.)
	EXPECT_TRUE(peer.Drain().empty());
	RawPeer witness;
	for (int32 time = 0; time < host->GetIdleTimeout(); time += 500)
	{
		Advance(500);
		peer.SendRaw(hostAddress, kControlDisconnect);
		peer.SendRaw(hostAddress, kReliable | (s + 1), TokenBytes(other) + "forged");
		Marker(host, &witness);
	}

	ASSERT_EQ(log.Count(kNetworkPeerTimedOut), 1);
	EXPECT_EQ(log.Count(kNetworkPeerClosed), 0);

	// With its token, the same disconnect closes the connection, and the answer carries the token.
	RawPeer second;
	uint32 t = ConnectRawPeer(host, &second);
	second.Send(hostAddress, kReliable | t, "x");
	EXPECT_EQ(Marker(host, &second), std::vector<std::string>({"x"}));
	second.Drain();
	second.SendRaw(hostAddress, kControlDisconnect, TokenBytes(second.token));
	ASSERT_TRUE(WaitUntil([&] { return (log.Count(kNetworkPeerClosed) == 1); }));
	EXPECT_EQ(host->GetConnectionCount(), 0);
	Datagram answer;
	ASSERT_TRUE(second.Receive(&answer));
	EXPECT_EQ(answer.header, (uint32) kControlDisconnect);
	EXPECT_EQ(answer.payload, TokenBytes(second.token));
}

TEST_F(NetworkTest, InitialSequencesDrawAllTwentyNineBits)
{
	// Sixteen random bits repeated would leave a forger 65536 guesses; four connections show whether the
	// top thirteen bits are drawn too.
	NetworkMgr *host = MakeManager(&hostLog, [](NetworkMgr *m) { m->SetMaxConnections(4); });
	RawPeer peers[4];
	bool repeated = true;
	uint32 high = 0;
	for (RawPeer& peer : peers)
	{
		uint32 sequence = ConnectRawPeer(host, &peer);
		EXPECT_EQ(sequence & ~kSequenceMask, 0U);
		repeated &= ((sequence >> 16) == (sequence & 0x1FFF));
		high |= sequence;
	}

	EXPECT_FALSE(repeated);
	EXPECT_NE(high >> 16, 0U);
}

TEST_F(NetworkTest, AnUnansweredConnectFailsAfterFourteenRequests)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer silent;
	client->Connect(silent.address);

	// One request every 300 ms from the first task on; the last one waits 299 ms here.
	ExpectRequests(client, &silent, kControlConnect, 299);
	client->NetworkTask();
	EXPECT_EQ(log.Count(kNetworkConnectFailed), 0);
	Advance(1);
	client->NetworkTask();
	ASSERT_EQ(log.Count(kNetworkConnectFailed), 1);
	EXPECT_EQ(log.Find(kNetworkConnectFailed)->value, 0U);
	EXPECT_EQ(client->GetConnectionCount(), 0);
	EXPECT_TRUE(silent.Drain().empty());
}

TEST_F(NetworkTest, ReliableDatagramsAreDeliveredInOrderOnceAndAcknowledged)
{
	NetworkMgr *host = MakeManager(&log);
	RawPeer peer;
	NetworkAddress hostAddress = AddressOf(host);
	uint32 s = ConnectRawPeer(host, &peer);

	peer.Send(hostAddress, kReliable | s, "a");
	peer.Send(hostAddress, kReliable | (s + 2), "c");
	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"a"}));

	peer.Send(hostAddress, kReliable | (s + 1), "b");
	peer.Send(hostAddress, kReliable | (s + 1), "b again");
	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"b", "c"}));

	// Far ahead of the window: acknowledged, counted as bad, never delivered.
	peer.Send(hostAddress, kReliable | (s + 2 + kReceiveWindow), "far");
	EXPECT_TRUE(Marker(host, &peer).empty());
	EXPECT_EQ(BadCount(host), 1);

	std::vector<uint32> acknowledged;
	ASSERT_TRUE(WaitUntil([&] {
		for (const Datagram& d : peer.Drain())
		{
			acknowledged.push_back(d.header);
		}

		return (acknowledged.size() >= 5);
	}));

	const std::vector<uint32> expected = {kAcknowledge | s, kAcknowledge | (s + 2), kAcknowledge | (s + 1), kAcknowledge | (s + 1), kAcknowledge | (s + 2 + kReceiveWindow)};
	EXPECT_EQ(acknowledged, expected);
}

TEST_F(NetworkTest, AnOlderUnreliableDatagramIsNeverDelivered)
{
	NetworkMgr *host = MakeManager(&log);
	RawPeer peer;
	NetworkAddress hostAddress = AddressOf(host);
	uint32 s = ConnectRawPeer(host, &peer);

	peer.Send(hostAddress, kUnreliable | (s + 5), "new");
	peer.Send(hostAddress, kUnreliable | (s + 3), "old");
	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"new"}));

	peer.Send(hostAddress, kUnreliable | (s + 4), "late");
	peer.Send(hostAddress, kUnreliable | (s + 6), "next");
	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"next"}));
	EXPECT_EQ(BadCount(host), 0);
	EXPECT_TRUE(peer.Drain().empty());
}

TEST_F(NetworkTest, SequenceCountersWrapWithoutLosingOrder)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer peer;
	NetworkAddress clientAddress = AddressOf(client);
	AcceptFromRawPeer(client, &peer, 0x1FFFFFFE, &log);

	for (const char *text : {"x", "y", "z"})
	{
		ASSERT_EQ(client->SendReliablePacket(peer.address, 1, text), kEngineOkay);
		ASSERT_EQ(client->SendUnreliablePacket(peer.address, 1, text), kEngineOkay);
	}

	std::vector<uint32> headers;
	Datagram d;
	while (peer.Receive(&d, 200))
	{
		headers.push_back(d.header);
	}

	const std::vector<uint32> expected = {kReliable | 0x1FFFFFFE, kUnreliable | 0x1FFFFFFE, kReliable | 0x1FFFFFFF, kUnreliable | 0x1FFFFFFF, kReliable, kUnreliable};
	EXPECT_EQ(headers, expected);

	// Arriving out of order across the wrap, they are still delivered in sequence order.
	peer.Send(clientAddress, kReliable | 0x1FFFFFFE, "1");
	peer.Send(clientAddress, kReliable | 0, "3");
	peer.Send(clientAddress, kReliable | 0x1FFFFFFF, "2");
	EXPECT_EQ(Marker(client, &peer), std::vector<std::string>({"1", "2", "3"}));
}

TEST_F(NetworkTest, DataRightBehindTheAcceptIsKeptThoughTheTaskHasNotRunSince)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer host;
	NetworkAddress clientAddress = AddressOf(client);
	client->Connect(host.address);
	client->NetworkTask();
	Datagram request;
	ASSERT_TRUE(host.Receive(&request));
	ASSERT_EQ(request.header, (uint32) kControlConnect);

	// The host sends data at once behind its accept, and the client's task does not run meanwhile: its
	// network thread alone sees both, and keeps and acknowledges the data instead of waiting for a resend.
	const uint32 s = 0x0ABCDEF0;
	host.SendAccept(clientAddress, s, 0x5A5A5A5A12345678ULL);
	host.Send(clientAddress, kReliable | s, "first");
	host.Send(clientAddress, kUnreliable | s, "tick");
	Datagram acknowledgement;
	ASSERT_TRUE(host.Receive(&acknowledgement));
	EXPECT_EQ(acknowledgement.header, kAcknowledge | s);
	EXPECT_EQ(acknowledgement.token, host.token);
	EXPECT_EQ(log.Count(kNetworkConnectAccepted), 0);

	// The task raises the event before it hands out the data.
	EXPECT_EQ(Marker(client, &host), std::vector<std::string>({"first", "tick"}));
	EXPECT_EQ(log.Count(kNetworkConnectAccepted), 1);

	// An accept sent again (our request was answered twice) neither starts the sequences over nor is raised.
	host.SendRaw(clientAddress, kControlAccept, NetworkWord(s + 100) + TokenBytes(0x1111));
	host.Send(clientAddress, kReliable | (s + 1), "second");
	EXPECT_EQ(Marker(client, &host), std::vector<std::string>({"second"}));
	EXPECT_EQ(log.Count(kNetworkConnectAccepted), 1);
	EXPECT_EQ(BadCount(client), 0);
}

TEST_F(NetworkTest, ALostReliableDatagramIsResentAndTheLaterOnesWaitForIt)
{
	loss.dropReliable = 0;
	NetworkMgr *host = MakeManager(&hostLog);
	NetworkMgr *client = MakeManager(&clientLog, [this](NetworkMgr *m) { m->SetSendFilter(&LossFilter::Filter, &loss); });
	NetworkAddress hostAddress = AddressOf(host);
	client->Connect(hostAddress);
	ASSERT_TRUE(WaitUntil([&] { return (clientLog.Count(kNetworkConnectAccepted) == 1); }));

	for (const char *text : {"1", "2", "3"})
	{
		ASSERT_EQ(client->SendReliablePacket(hostAddress, 1, text, 4), kEngineOkay);
	}

	ASSERT_TRUE(WaitUntil([&] { return (ReceivedCount(host) == 2); }));
	EXPECT_TRUE(ReceiveAll(host).empty());
	ASSERT_TRUE(WaitUntil([&] { return (client->GetPacketCount(hostAddress, 0) == 1); }));
	EXPECT_EQ(client->GetPacketCount(hostAddress, 4), 1);

	// The resend comes with the retry interval, carrying the very bytes of the first send.
	Advance(299);
	client->NetworkTask();
	EXPECT_EQ(loss.reliableCount, 3);
	Advance(1);
	client->NetworkTask();
	ASSERT_EQ(loss.reliableCount, 4);
	EXPECT_EQ(loss.reliableCopies[3], loss.reliableCopies[0]);

	ASSERT_TRUE(WaitUntil([&] { return (ReceivedCount(host) == 3); }));
	EXPECT_EQ(ReceiveAll(host), std::vector<std::string>({"1", "2", "3"}));
	ASSERT_TRUE(WaitUntil([&] { return (client->GetPacketCount(hostAddress, 0) == 0); }));
	EXPECT_EQ(client->GetPing(hostAddress), 0);
}

TEST_F(NetworkTest, ASilentPeerTimesOutAfterFifteenSendsOrOnceItsSilenceLastsTheIdleTime)
{
	NetworkMgr *host = MakeManager(&hostLog, [this](NetworkMgr *m) { m->SetSendFilter(&LossFilter::Filter, &hostLoss); });
	// Without the idle limit on the client, the fifteen sends decide alone.
	NetworkMgr *client = MakeManager(&clientLog, [this](NetworkMgr *m) { m->SetSendFilter(&LossFilter::Filter, &clientLoss); m->SetIdleTimeout(0); });
	NetworkAddress hostAddress = AddressOf(host);
	client->Connect(hostAddress);
	ASSERT_TRUE(WaitUntil([&] { return (clientLog.Count(kNetworkConnectAccepted) == 1); }));

	hostLoss.dropAll = true;
	const int32 hostSent = hostLoss.filteredCount;
	ASSERT_EQ(client->SendReliablePacket(hostAddress, 4, "data"), kEngineOkay);
	ASSERT_TRUE(WaitUntil([&] { return (hostLoss.filteredCount == hostSent + 1); }));

	const int32 kIntervals[15] = {300, 375, 468, 585, 731, 913, 1141, 1426, 1782, 2227, 2783, 3478, 4347, 5433, 6791};
	int32 total = 0;
	for (int32 i = 0; i < 15; i++)
	{
		Advance(kIntervals[i] - 1);
		client->NetworkTask();
		EXPECT_EQ(clientLoss.reliableCount, i + 1) << i;
		Advance(1);
		client->NetworkTask();
		total += kIntervals[i];
	}

	EXPECT_EQ(total, 32780);
	EXPECT_EQ(clientLoss.reliableCount, 15);
	ASSERT_EQ(clientLog.Count(kNetworkPeerTimedOut), 1);
	EXPECT_TRUE(clientLog.Find(kNetworkPeerTimedOut)->address == hostAddress);
	EXPECT_EQ(client->GetConnectionCount(), 0);

	// The host sent nothing reliable, but it heard the fifteen sends (it answered each, in vain), however late
	// it looks; from then on the client's silence drops it after the idle time.
	for (int32 wait = 0; (wait < 5000) && (hostLoss.filteredCount < hostSent + 15); wait++)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}

	ASSERT_EQ(hostLoss.filteredCount, hostSent + 15);
	Advance(100000);
	host->NetworkTask();
	EXPECT_EQ(host->GetConnectionCount(), 1);
	Advance(host->GetIdleTimeout() - 1);
	host->NetworkTask();
	EXPECT_EQ(host->GetConnectionCount(), 1);
	EXPECT_EQ(hostLog.Count(kNetworkPeerTimedOut), 0);
	Advance(1);
	host->NetworkTask();
	EXPECT_EQ(host->GetConnectionCount(), 0);
	ASSERT_EQ(hostLog.Count(kNetworkPeerTimedOut), 1);
	EXPECT_TRUE(hostLog.Find(kNetworkPeerTimedOut)->address == AddressOf(client));
}

TEST_F(NetworkTest, SendLimitsAndBufferExhaustionGiveTheirCodes)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer peer;
	AcceptFromRawPeer(client, &peer, 10, &log);

	std::string full(kMaxPayloadSize, 'f');
	EXPECT_EQ(client->SendUnorderedPacket(peer.address, kMaxPayloadSize, full.data()), kEngineOkay);
	Datagram d;
	ASSERT_TRUE(peer.Receive(&d));
	EXPECT_EQ(d.payload, full);

	std::string over(kMaxPayloadSize + 1, 'o');
	NetworkAddress stranger = {kLoopback, 9};
	EXPECT_EQ(client->SendReliablePacket(peer.address, kMaxPayloadSize + 1, over.data()), kNetworkPacketTooLarge);
	EXPECT_EQ(client->SendConnectionlessPacket(peer.address, kMaxPayloadSize + 1, over.data()), kNetworkPacketTooLarge);
	EXPECT_EQ(client->SendReliablePacket(peer.address, 0, over.data()), kNetworkPacketTooLarge);
	EXPECT_EQ(client->SendUnreliablePacket(stranger, 1, "x"), kNetworkNoConnection);
	EXPECT_EQ(client->GetPacketCount(stranger, 0), 0);
	EXPECT_EQ(client->GetPing(stranger), -1);

	// The peer acknowledges nothing, so each reliable datagram holds one of the connection's buffers.
	for (int32 i = 0; i < kConnectionBufferCount; i++)
	{
		ASSERT_EQ(client->SendReliablePacket(peer.address, 1, "r", (i & 1) ? 1 : 3), kEngineOkay) << i;
	}

	EXPECT_EQ(client->SendReliablePacket(peer.address, 1, "r"), kNetworkBufferFull);
	EXPECT_EQ(client->SendUnorderedPacket(peer.address, 1, "u"), kNetworkBufferFull);
	EXPECT_EQ(client->GetPacketCount(peer.address, 0), kConnectionBufferCount);
	EXPECT_EQ(client->GetPacketCount(peer.address, 1), kConnectionBufferCount);
	EXPECT_EQ(client->GetPacketCount(peer.address, 3), kConnectionBufferCount / 2);
}

TEST_F(NetworkTest, MalformedDatagramsAreCountedAndChangeNothing)
{
	NetworkMgr *host = MakeManager(&log);
	RawPeer peer;
	NetworkAddress hostAddress = AddressOf(host);
	uint32 s = ConnectRawPeer(host, &peer);
	peer.Send(hostAddress, kUnorderedBits | s, "open");
	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"open"}));

	auto bytes = [](uint32 header, uint32 length) {
		std::vector<uint8> data(length, 0);
		for (int32 i = 0; i < 4; i++)
		{
			data[i] = (uint8) (header >> (24 - 8 * i));
		}

		return (data);
	};

	const uint32 protocol = host->GetProtocolIdentifier();
	struct BadCase { const char *name; std::vector<uint8> bytes; int32 bad; };
	const BadCase kCases[] = {
		{"empty", {}, 1},
		{"short", {0x40, 0x00}, 1},
		{"reliable with its token but no payload", bytes(kReliable | s, 12), 1},
		{"unordered without a token", {0x80, 0, 0, 1, 'x'}, 1},
		{"kind 6", {0xC0, 0, 0, 1, 'x'}, 1},
		{"kind 7", {0xFF, 0xFF, 0xFF, 0xFF}, 1},
		{"control type 5", {0, 0, 0, 5}, 1},
		{"connect without its value", {0, 0, 0, 1}, 1},
		{"connect of this protocol without its padding", RawPeer::Build(kControlConnect, NetworkWord(protocol)), 1},
		{"disconnect with a value", {0, 0, 0, 0, 1, 2, 3, 4}, 1},
		{"accept too long", bytes(kControlAccept, 17), 1},
		{"refuse too short", {0, 0, 0, 3, 0, 1}, 1},
		{"acknowledgement without a token", {0x20, 0, 0, 1}, 1},
		{"acknowledgement with payload", bytes(kAcknowledge | s, 13), 1},
		{"connectionless with a sequence", {0xA0, 0, 0, 1, 'x'}, 1},
		{"connectionless without payload", {0xA0, 0, 0, 0}, 1},
		{"over-long", std::vector<uint8>(kMaxDatagramSize + 1, 0x80), 0}};

	for (const BadCase& c : kCases)
	{
		int32 before = BadCount(host);
		peer.SendBytes(hostAddress, c.bytes.data(), (uint32) c.bytes.size());
		EXPECT_TRUE(Marker(host, &peer).empty()) << c.name;
		EXPECT_EQ(BadCount(host) - before, c.bad) << c.name;
	}

	EXPECT_EQ(host->GetConnectionCount(), 1);
	EXPECT_EQ(log.events.size(), 1U);

	// The connection still works from the sequence it started with.
	peer.Send(hostAddress, kReliable | s, "intact");
	std::string text;
	ASSERT_TRUE(ReceiveText(host, &text));
	EXPECT_EQ(text, "intact");
}

TEST_F(NetworkTest, RandomDatagramsNeverBreakTheManager)
{
	NetworkMgr *host = MakeManager(&log, [](NetworkMgr *m) { m->SetMaxConnections(0); });
	RawPeer peer;
	NetworkAddress hostAddress = AddressOf(host);

	std::mt19937 random(1234);
	for (int32 round = 0; round < 20; round++)
	{
		for (int32 i = 0; i < 25; i++)
		{
			std::vector<uint8> bytes(random() % 300);
			for (uint8& b : bytes)
			{
				b = (uint8) random();
			}

			// Keep it away from the connectionless kind, which is delivered whatever it holds.
			if ((bytes.size() >= 4) && ((bytes[0] >> 5) == kPacketConnectionless))
			{
				bytes[0] ^= 0x20;
			}

			peer.SendBytes(hostAddress, bytes.data(), (uint32) bytes.size());
		}

		EXPECT_TRUE(Marker(host, &peer).empty());
	}

	int32 received, freeReceive, control, freeSend, bad;
	host->GetPacketStatus(&received, &freeReceive, &control, &freeSend, &bad);
	EXPECT_EQ(received, 0);
	EXPECT_EQ(freeReceive, kNetworkReceiveBufferCount);
	EXPECT_GT(bad, 0);
	EXPECT_EQ(host->GetConnectionCount(), 0);
	EXPECT_TRUE(log.events.empty());
}

TEST_F(NetworkTest, AcknowledgementsCountOnlyFromTheConnectionsOwnAddress)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer peer, impostor;
	AcceptFromRawPeer(client, &peer, 100, &log);
	NetworkAddress clientAddress = AddressOf(client);

	ASSERT_EQ(client->SendReliablePacket(peer.address, 1, "p"), kEngineOkay);
	Datagram d;
	ASSERT_TRUE(peer.Receive(&d));
	ASSERT_EQ(d.header, kReliable | 100);

	// Even with the connection's token, an acknowledgement from another address counts for nothing.
	Advance(120);
	client->NetworkTask();
	impostor.token = peer.token;
	impostor.tokenSet = true;
	impostor.Send(clientAddress, kAcknowledge | 100);
	EXPECT_TRUE(Marker(client, &peer).empty());
	EXPECT_EQ(client->GetPacketCount(peer.address, 0), 1);
	EXPECT_EQ(client->GetPing(peer.address), -1);

	peer.Send(clientAddress, kAcknowledge | 100);
	ASSERT_TRUE(WaitUntil([&] { return (client->GetPacketCount(peer.address, 0) == 0); }));
	EXPECT_EQ(client->GetPing(peer.address), 120);

	// Data from the impostor is never delivered as the peer's.
	impostor.Send(clientAddress, kReliable | 100, "forged");
	impostor.Send(clientAddress, kUnorderedBits | 100, "forged");
	EXPECT_TRUE(Marker(client, &peer).empty());
	EXPECT_TRUE(impostor.Drain().empty());
}

TEST_F(NetworkTest, EarlyDatagramsLeaveOneReceiveBufferForTheGap)
{
	NetworkMgr *host = MakeManager(&log);
	RawPeer peer;
	NetworkAddress hostAddress = AddressOf(host);
	uint32 s = ConnectRawPeer(host, &peer);

	for (uint32 i = 1; i <= 40; i++)
	{
		peer.Send(hostAddress, kReliable | (s + i), std::to_string(i));
	}

	EXPECT_TRUE(Marker(host, &peer).empty());
	EXPECT_EQ(ReceivedCount(host), kNetworkReceiveBufferCount - 1);
	ASSERT_TRUE(WaitUntil([&] {
		int32 received, freeReceive, control, freeSend, bad;
		host->GetPacketStatus(&received, &freeReceive, &control, &freeSend, &bad);
		return (control == 0);
	}));

	// Only the datagrams that were kept are acknowledged; the peer sends the rest again.
	std::vector<Datagram> acknowledged = peer.Drain();
	ASSERT_EQ((int32) acknowledged.size(), kNetworkReceiveBufferCount - 1);
	EXPECT_EQ(acknowledged.back().header, kAcknowledge | (s + kNetworkReceiveBufferCount - 1));

	std::vector<std::string> delivered;
	auto collect = [&](size_t count) {
		return (WaitUntil([&] {
			for (const std::string& text : ReceiveAll(host))
			{
				delivered.push_back(text);
			}

			return (delivered.size() >= count);
		}));
	};

	peer.Send(hostAddress, kReliable | s, "0");
	ASSERT_TRUE(collect(kNetworkReceiveBufferCount));
	for (uint32 i = kNetworkReceiveBufferCount; i <= 40; i++)
	{
		peer.Send(hostAddress, kReliable | (s + i), std::to_string(i));
	}

	ASSERT_TRUE(collect(41));
	for (uint32 i = 0; i <= 40; i++)
	{
		EXPECT_EQ(delivered[i], std::to_string(i));
	}
}

TEST_F(NetworkTest, DisconnectClosesBothSidesAndAStrangerIsAnsweredOnce)
{
	NetworkMgr *host = MakeManager(&hostLog);
	NetworkMgr *client = MakeManager(&clientLog);
	NetworkAddress hostAddress = AddressOf(host);
	client->Connect(hostAddress);
	ASSERT_TRUE(WaitUntil([&] { return (clientLog.Count(kNetworkConnectAccepted) == 1); }));
	ASSERT_EQ(client->SendReliablePacket(hostAddress, 1, "x"), kEngineOkay);
	ASSERT_TRUE(WaitUntil([&] { return (client->GetPacketCount(hostAddress, 0) == 0); }));

	client->Disconnect(hostAddress);
	ASSERT_TRUE(WaitUntil([&] { return ((hostLog.Count(kNetworkPeerClosed) == 1) && (client->GetConnectionCount() == 0)); }));
	EXPECT_TRUE(hostLog.Find(kNetworkPeerClosed)->address == AddressOf(client));
	EXPECT_EQ(host->GetConnectionCount(), 0);
	EXPECT_EQ(clientLog.Count(kNetworkPeerClosed), 0);

	// Two disconnects from an address without a connection: only the first is answered.
	RawPeer stranger;
	stranger.Send(hostAddress, kControlDisconnect);
	stranger.Send(hostAddress, kControlDisconnect);
	EXPECT_TRUE(Marker(host, &stranger).empty());
	std::vector<Datagram> answers = stranger.Drain();
	ASSERT_EQ(answers.size(), 1U);
	EXPECT_EQ(answers[0].header, (uint32) kControlDisconnect);
	EXPECT_EQ(hostLog.Count(kNetworkPeerClosed), 1);
}

TEST_F(NetworkTest, AnUnansweredDisconnectEndsSilently)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer peer;
	AcceptFromRawPeer(client, &peer, 1, &log);

	client->Disconnect(peer.address);
	ExpectRequests(client, &peer, kControlDisconnect, 300);
	client->NetworkTask();
	EXPECT_EQ(client->GetConnectionCount(), 0);
	EXPECT_EQ(log.events.size(), 1U);
	EXPECT_TRUE(peer.Drain().empty());
}

TEST_F(NetworkTest, ConnectionlessDatagramsNeedNoConnectionButOurOwnAreDropped)
{
	NetworkMgr *host = MakeManager(&log);
	RawPeer peer;
	NetworkAddress hostAddress = AddressOf(host);

	EXPECT_EQ(host->SendConnectionlessPacket(hostAddress, 4, "self"), kEngineOkay);
	peer.Send(hostAddress, kConnectionlessHeader, "query");
	std::string text;
	NetworkAddress from;
	ASSERT_TRUE(ReceiveText(host, &text, &from));
	EXPECT_EQ(text, "query");
	EXPECT_TRUE(from == peer.address);
	EXPECT_TRUE(ReceiveAll(host).empty());
	EXPECT_EQ(BadCount(host), 0);

	EXPECT_EQ(host->SendConnectionlessPacket(peer.address, 5, "reply"), kEngineOkay);
	Datagram d;
	ASSERT_TRUE(peer.Receive(&d));
	EXPECT_EQ(d.header, (uint32) kConnectionlessHeader);
	EXPECT_EQ(d.payload, "reply");
}

TEST_F(NetworkTest, TheEngineManagerOpensAndClosesItsSocket)
{
	ASSERT_EQ(Manager<NetworkMgr>::New(), kEngineOkay);
	EXPECT_EQ(TheNetworkMgr->GetMaxConnections(), 8);
	EXPECT_EQ(TheNetworkMgr->GetRetryInterval(), 300);
	EXPECT_EQ(TheNetworkMgr->GetMaxAttempts(), 15);
	EXPECT_EQ(TheNetworkMgr->GetLocalAddress(), 0U);

	TheNetworkMgr->SetBindAddress(kLoopback);
	ASSERT_EQ(TheNetworkMgr->Initialize(), kEngineOkay);
	EXPECT_EQ(TheNetworkMgr->GetLocalAddress(), kLoopback);
	EXPECT_NE(TheNetworkMgr->GetLocalPort(), 0);
	EXPECT_EQ(TheNetworkMgr->Initialize(), kEngineOkay);

	RawPeer peer;
	TheNetworkMgr->Connect(peer.address);
	EXPECT_EQ(TheNetworkMgr->GetConnectionCount(), 1);

	Manager<NetworkMgr>::Delete();
	NetworkMgr *object = Manager<NetworkMgr>::GetManagerObject();
	EXPECT_EQ(object->GetLocalAddress(), 0U);
	EXPECT_EQ(object->GetConnectionCount(), 0);

	// A port another socket holds cannot be bound.
	object->SetBindAddress(kLoopback);
	object->SetBindPort(peer.address.port);
	EXPECT_EQ(object->Initialize(), kNetworkInitFailed);
	object->SetBindPort(0);
	object->SetBindAddress(0);
}

namespace
{
	std::atomic<bool> lookupReleased{true};
	std::atomic<int32> lookupsEnded{0};

	// Knows one name; waits while a test holds the look-up back.
	bool FakeLookup(const char *name, Platform::HostEntry *entry)
	{
		while (!lookupReleased)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}

		bool found = (strcmp(name, "bus.depot") == 0);
		if (found)
		{
			strcpy(entry->name, "depot.example.net");
			entry->address = 0x0A000102;
		}

		lookupsEnded++;
		return (found);
	}

	struct Resolution
	{
		EngineResult	status;
		std::string		name;
		uint32			address;
	};

	void RecordResolution(DomainNameResolver *resolver, void *cookie)
	{
		static_cast<std::vector<Resolution> *>(cookie)->push_back(Resolution{resolver->GetStatus(), resolver->GetName(), resolver->GetAddress().address});
	}

	class ResolverTest : public NetworkTest
	{
		protected:

			void SetUp() override
			{
				NetworkTest::SetUp();
				ASSERT_TRUE(Platform::InitializeVideo());
				Platform::SetHostLookupProc(&FakeLookup);
				lookupReleased = true;
				lookupsEnded = 0;
			}

			void TearDown() override
			{
				Platform::SetHostLookupProc(nullptr);
				NetworkTest::TearDown();
				Platform::TerminateVideo();
			}

			// Hands the main-thread queue's look-up messages to the manager, as the engine's frame does.
			void PumpResolveMessages(NetworkMgr *manager)
			{
				Platform::WindowEvent event;
				while (Platform::PollWindowEvent(&event))
				{
					if (event.kind == Platform::kWindowEventResolve)
					{
						manager->HandleResolveMessage((uint32) event.value, event.handle);
					}
				}
			}
	};
}

TEST_F(ResolverTest, LookupsEndThroughTheMainThreadWithTheirResult)
{
	NetworkMgr *manager = MakeManager(&log);
	std::vector<Resolution> results;

	DomainNameResolver *found = manager->ResolveAddress("bus.depot");
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->GetStatus(), kNetworkResolvePending);
	EXPECT_STREQ(found->GetName(), "");
	found->SetCompletionProc(&RecordResolution, &results);
	ASSERT_TRUE(WaitUntil([&] { PumpResolveMessages(manager); return (results.size() == 1); }));

	DomainNameResolver *missing = manager->ResolveAddress("nowhere.invalid");
	ASSERT_NE(missing, nullptr);
	missing->SetCompletionProc(&RecordResolution, &results);
	ASSERT_TRUE(WaitUntil([&] { PumpResolveMessages(manager); return (results.size() == 2); }));

	EXPECT_EQ(results[0].status, kEngineOkay);
	EXPECT_EQ(results[0].name, "depot.example.net");
	EXPECT_EQ(results[0].address, 0x0A000102U);
	EXPECT_EQ(results[1].status, kNetworkResolveNotFound);
	EXPECT_EQ(results[1].name, "");
	EXPECT_EQ(results[1].address, 0U);

	EXPECT_EQ(manager->ResolveAddress(std::string(300, 'a').c_str()), nullptr);
}

TEST_F(ResolverTest, TerminatingCancelsAPendingLookup)
{
	NetworkMgr *manager = MakeManager(&log);
	std::vector<Resolution> results;

	lookupReleased = false;
	DomainNameResolver *resolver = manager->ResolveAddress("bus.depot");
	ASSERT_NE(resolver, nullptr);
	resolver->SetCompletionProc(&RecordResolution, &results);
	manager->Terminate();

	// The look-up thread ends on its own and leaves nothing for the manager, which is open again.
	lookupReleased = true;
	ASSERT_TRUE(WaitUntil([&] { return (lookupsEnded == 1); }));
	ASSERT_EQ(manager->Initialize(), kEngineOkay);
	for (int32 i = 0; i < 20; i++)
	{
		PumpResolveMessages(manager);
		manager->NetworkTask();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}

	EXPECT_TRUE(results.empty());
}

TEST_F(NetworkTest, AFullSendBufferKeepsReliableAndControlDatagramsOnly)
{
	NetworkMgr *client = MakeManager(&log, [this](NetworkMgr *m) { m->SetSendFilter(&LossFilter::Filter, &loss); });
	RawPeer peer;
	NetworkAddress clientAddress = AddressOf(client);
	AcceptFromRawPeer(client, &peer, 50, &log);

	// A datagram that meets a full buffer: unreliable is dropped, reliable and connectionless wait for room.
	loss.blockCount = 1;
	ASSERT_EQ(client->SendUnreliablePacket(peer.address, 1, "u"), kEngineOkay);
	loss.blockCount = 1;
	ASSERT_EQ(client->SendReliablePacket(peer.address, 1, "r"), kEngineOkay);
	Datagram d;
	ASSERT_TRUE(peer.Receive(&d));
	EXPECT_EQ(d.header, kReliable | 50);
	EXPECT_EQ(d.payload, "r");

	loss.blockCount = 1;
	ASSERT_EQ(client->SendConnectionlessPacket(peer.address, 1, "c"), kEngineOkay);
	ASSERT_TRUE(peer.Receive(&d));
	EXPECT_EQ(d.header, (uint32) kConnectionlessHeader);
	EXPECT_EQ(d.payload, "c");
	EXPECT_EQ(client->GetPacketCount(peer.address, 0), 1);

	// An acknowledgement that meets it is dropped: the peer's resend is acknowledged instead.
	loss.blockCount = 1;
	peer.Send(clientAddress, kReliable | 50, "data");
	EXPECT_EQ(Marker(client, &peer), std::vector<std::string>({"data"}));
	ASSERT_TRUE(WaitUntil([&] {
		int32 received, freeReceive, control, freeSend, bad;
		client->GetPacketStatus(&received, &freeReceive, &control, &freeSend, &bad);
		return ((control == 0) && (loss.blockCount == 0));
	}));

	EXPECT_TRUE(peer.Drain().empty());
	peer.Send(clientAddress, kReliable | 50, "data");
	ASSERT_TRUE(peer.Receive(&d));
	EXPECT_EQ(d.header, kAcknowledge | 50);
	EXPECT_TRUE(Marker(client, &peer).empty());
}

TEST_F(NetworkTest, ADatagramTheSocketRefusesHoldsUpNothing)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer peer;

	// Port 0 cannot be sent to: every connect request fails at the socket, and the attempt runs out as usual.
	NetworkAddress nowhere = {kLoopback, 0};
	client->Connect(nowhere);
	for (int32 i = 0; i < 15; i++)
	{
		client->NetworkTask();
		Advance(300);
	}

	ASSERT_EQ(log.Count(kNetworkConnectFailed), 1);
	EXPECT_EQ(log.Find(kNetworkConnectFailed)->value, 0U);

	int32 received, freeReceive, control, freeSend, bad;
	client->GetPacketStatus(&received, &freeReceive, &control, &freeSend, &bad);
	EXPECT_EQ(control, 0);
	EXPECT_EQ(freeSend, kNetworkSendBufferCount);
	EXPECT_EQ(client->SendConnectionlessPacket(peer.address, 2, "ok"), kEngineOkay);
	Datagram d;
	ASSERT_TRUE(peer.Receive(&d));
	EXPECT_EQ(d.payload, "ok");
}

namespace
{
	void TerminateOnEvent(int32, const NetworkAddress&, uint32, void *cookie)
	{
		static_cast<NetworkMgr *>(cookie)->Terminate();
	}
}

TEST_F(NetworkTest, AnEventCallbackMayCloseTheManager)
{
	NetworkMgr *host = MakeManager(&hostLog, [](NetworkMgr *m) { m->SetMaxConnections(0); });
	NetworkMgr *client = MakeManager(&clientLog);
	RawPeer silent;
	client->SetEventProc(&TerminateOnEvent, client);

	// The refusal's event closes the manager while another connection is still being made.
	client->Connect(silent.address);
	client->Connect(AddressOf(host));
	ASSERT_TRUE(WaitUntil([&] { return (client->GetLocalAddress() == 0); }));
	EXPECT_EQ(client->GetConnectionCount(), 0);
	EXPECT_EQ(host->GetConnectionCount(), 0);
}

TEST_F(NetworkTest, EachUnorderedDatagramIsDeliveredOnceWithinTheReplayWindow)
{
	NetworkMgr *host = MakeManager(&log);
	RawPeer peer;
	NetworkAddress hostAddress = AddressOf(host);
	uint32 s = ConnectRawPeer(host, &peer);

	// In any order, each once: a copy sent again later, however often, is dropped.
	const uint32 kOrder[] = {0, 2, 1, 1, 2, 0, 5, 3, 5};
	for (uint32 offset : kOrder)
	{
		peer.Send(hostAddress, kUnorderedBits | (s + offset), std::to_string(offset));
	}

	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"0", "2", "1", "5", "3"}));
	std::vector<uint8> copy = RawPeer::Build(kUnorderedBits | (s + 4), TokenBytes(peer.token) + "4");
	for (int32 i = 0; i < 21; i++)
	{
		peer.SendBytes(hostAddress, copy.data(), (uint32) copy.size());
	}

	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"4"}));

	// The window reaches back kReplayWindow sequences from the newest: one just inside is taken once, one
	// just outside is too old to tell from a copy and is dropped.
	const uint32 newest = s + 5 + kReplayWindow;
	peer.Send(hostAddress, kUnorderedBits | newest, "newest");
	peer.Send(hostAddress, kUnorderedBits | (newest - kReplayWindow + 1), "inside");
	peer.Send(hostAddress, kUnorderedBits | (newest - kReplayWindow + 1), "inside");
	peer.Send(hostAddress, kUnorderedBits | (newest - kReplayWindow), "outside");
	EXPECT_EQ(Marker(host, &peer), std::vector<std::string>({"newest", "inside"}));

	// Far ahead of the window is bad, as for the other kinds.
	peer.Send(hostAddress, kUnorderedBits | ((newest + kReceiveWindow) & kSequenceMask), "far");
	EXPECT_TRUE(Marker(host, &peer).empty());
	EXPECT_EQ(BadCount(host), 1);

	// The manager numbers its own unordered datagrams from the initial sequence on.
	ASSERT_EQ(host->SendUnorderedPacket(peer.address, 1, "u"), kEngineOkay);
	ASSERT_EQ(host->SendUnorderedPacket(peer.address, 1, "v"), kEngineOkay);
	std::vector<uint32> headers;
	ASSERT_TRUE(WaitUntil([&] {
		for (const Datagram& d : peer.Drain())
		{
			if (d.Kind() == kPacketUnordered)
			{
				EXPECT_EQ(d.token, peer.token);
				headers.push_back(d.header);
			}
		}

		return (headers.size() == 2);
	}));

	EXPECT_EQ(headers, (std::vector<uint32>{kUnorderedBits | s, kUnorderedBits | (s + 1)}));
}

TEST_F(NetworkTest, PeersThatHaveNotJoinedWaitInABoundedTableAndTakeNoPlace)
{
	NetworkMgr *host = MakeManager(&log, [](NetworkMgr *m) { m->SetMaxConnections(1); });
	NetworkAddress hostAddress = AddressOf(host);

	// More peers from one address than the table keeps for it: each opens its connection, and the oldest give
	// way to the newest, with a time-out each.
	const int32 kPeers = kMaxPendingPerAddress + 2;
	RawPeer peers[kPeers];
	uint32 sequences[kPeers];
	for (int32 i = 0; i < kPeers; i++)
	{
		sequences[i] = ConnectRawPeer(host, &peers[i]);
		Advance(10);
		peers[i].Send(hostAddress, kReliable | sequences[i], std::to_string(i));
		EXPECT_EQ(Marker(host, &peers[i]), std::vector<std::string>({std::to_string(i)})) << i;
	}

	EXPECT_EQ(log.Count(kNetworkPeerConnected), kPeers);
	ASSERT_EQ(log.Count(kNetworkPeerTimedOut), kPeers - kMaxPendingPerAddress);
	for (int32 i = 0; i < kPeers - kMaxPendingPerAddress; i++)
	{
		EXPECT_TRUE(log.events[(size_t) (2 * i + kMaxPendingPerAddress)].address == peers[i].address) << i;
	}

	EXPECT_EQ(host->GetConnectionCount(), kMaxPendingPerAddress);

	// None of them took the one place: a new request is still accepted. Once one joins, it takes the place,
	// and requests are refused as full.
	RawPeer late;
	uint32 t = ConnectRawPeer(host, &late);
	ASSERT_TRUE(host->ConfirmJoin(peers[kPeers - 1].address));
	EXPECT_TRUE(host->ConfirmJoin(peers[kPeers - 1].address));
	RawPeer refused;
	refused.SendConnect(hostAddress, host->GetProtocolIdentifier());
	Datagram answer;
	ASSERT_TRUE(WaitUntil([&] { return (refused.Receive(&answer, 0)); }));
	EXPECT_EQ(answer.header, (uint32) kControlRefuse);
	EXPECT_EQ(answer.payload, NetworkWord(kRefuseFull));

	// A peer that comes to join after that, with its token or already waiting, is refused under its token, and
	// its connection ends without an event.
	const size_t events = log.events.size();
	late.Send(hostAddress, kReliable | t, "late");
	EXPECT_TRUE(Marker(host, &late).empty());
	EXPECT_FALSE(host->ConfirmJoin(peers[kPeers - 2].address));
	EXPECT_EQ(log.events.size(), events);
	EXPECT_EQ(host->GetConnectionCount(), kMaxPendingPerAddress - 1);
	for (RawPeer *peer : {&late, &peers[kPeers - 2]})
	{
		ASSERT_TRUE(WaitUntil([&] { return ((peer->Receive(&answer, 0)) && (answer.Kind() == kPacketControl)); }));
		EXPECT_EQ(answer.header, (uint32) kControlRefuse);
		EXPECT_EQ(answer.payload, NetworkWord(kRefuseFull) + TokenBytes(peer->token));
	}
}

TEST_F(NetworkTest, AClientTakesARefusalAfterTheAcceptOnlyUnderItsToken)
{
	NetworkMgr *client = MakeManager(&log);
	RawPeer host;
	NetworkAddress clientAddress = AddressOf(client);
	AcceptFromRawPeer(client, &host, 30, &log);

	// From the host's address, without the token or with another: nothing. With it: the attempt failed.
	host.SendRaw(clientAddress, kControlRefuse, NetworkWord(kRefuseFull));
	host.SendRaw(clientAddress, kControlRefuse, NetworkWord(kRefuseFull) + TokenBytes(host.token + 1));
	host.SendRaw(clientAddress, kControlDisconnect);
	EXPECT_TRUE(Marker(client, &host).empty());
	EXPECT_EQ(client->GetConnectionCount(), 1);
	EXPECT_EQ(log.events.size(), 1U);

	host.SendRaw(clientAddress, kControlRefuse, NetworkWord(kRefuseFull) + TokenBytes(host.token));
	ASSERT_TRUE(WaitUntil([&] { return (log.Count(kNetworkConnectFailed) == 1); }));
	EXPECT_EQ(log.Find(kNetworkConnectFailed)->value, (uint32) kRefuseFull);
	EXPECT_EQ(client->GetConnectionCount(), 0);
}
