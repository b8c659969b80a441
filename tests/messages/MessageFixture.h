#pragma once

// Machines of a game in one process: each has its own transport, message manager and application, and the
// globals point at the one being driven.
#include "core/Application.h"
#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "devices/MessageMgr.h"
#include "devices/NetworkMgr.h"
#include "support/RawPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KzTest
{
	using namespace Kz;

	constexpr uint32 kLoopback = 0x7F000001;
	constexpr uint32 kTestMessage = kMessageBaseCount + 3;
	constexpr int32 kNoSender = -100;

	inline uint64 fakeMilliseconds = 0;

	inline uint64 FakeCounter(void)
	{
		return (fakeMilliseconds);
	}

	// An application message carrying a run of bytes behind its length; its data is one byte longer than the run.
	class TestMessage : public Message
	{
		public:

			std::string		blob;

			explicit TestMessage(uint32 size = 0, uint32 flags = 0) : Message(kTestMessage, flags), blob(size, 'x') {}

			void Compress(Compressor& data) const override
			{
				data << (uint8) blob.size();
				for (char c : blob)
				{
					data << (uint8) c;
				}
			}

			bool Decompress(Decompressor& data) override
			{
				uint8 size = 0;
				data >> size;
				blob.assign(size, 0);
				for (char& c : blob)
				{
					uint8 byte = 0;
					data >> byte;
					c = (char) byte;
				}

				return (!data.Failed());
			}
	};

	struct Event
	{
		std::string		kind;
		int32			value;		// the event, or a player key
		std::string		text;

		bool operator ==(const Event& other) const
		{
			return ((kind == other.kind) && (value == other.value) && (text == other.text));
		}
	};

	inline std::ostream& operator <<(std::ostream& stream, const Event& event)
	{
		return (stream << event.kind << " " << event.value << " '" << event.text << "'");
	}

	class RecordingApplication : public Application
	{
		public:

			std::vector<Event>		events;
			std::vector<Event>		received;		// test messages: sender key and blob size
			std::vector<uint32>		clientRequests;	// controller message types taken from clients
			std::vector<std::string>	published;		// files peers may download

			bool AcceptClientRequest(const ControllerMessage *message, const Player *) const override
			{
				return (std::find(clientRequests.begin(), clientRequests.end(), message->GetControllerMessageType()) != clientRequests.end());
			}

			bool PublishesFile(const char *name, const Player *) const override
			{
				return (std::find(published.begin(), published.end(), name) != published.end());
			}

			void HandleConnectionEvent(ConnectionEvent event, const NetworkAddress&, const void *data) override
			{
				events.push_back(Event{"connection", event, (data) ? std::to_string(*static_cast<const uint32 *>(data)) : ""});
			}

			void HandlePlayerEvent(PlayerEvent event, Player *player, const void *data) override
			{
				std::string text = (data) ? static_cast<const char *>(data) : "";
				events.push_back(Event{"player" + std::to_string(event), player->GetPlayerKey(), text});
			}

			void HandleGameEvent(GameEvent event, const void *) override
			{
				events.push_back(Event{"game", event, ""});
			}

			Message *ConstructMessage(uint32 type, Decompressor&) const override
			{
				return ((type == kTestMessage) ? new TestMessage : nullptr);
			}

			void ReceiveMessage(Player *sender, const NetworkAddress&, const Message *message) override
			{
				if (message->GetMessageType() == kTestMessage)
				{
					int32 key = (sender) ? sender->GetPlayerKey() : kNoSender;
					received.push_back(Event{"test", key, std::to_string(static_cast<const TestMessage *>(message)->blob.size())});
				}
			}

			int32 Count(const std::string& kind) const
			{
				int32 count = 0;
				for (const Event& event : events)
				{
					count += (event.kind == kind);
				}

				return (count);
			}

			const Event *Find(const std::string& kind) const
			{
				for (const Event& event : events)
				{
					if (event.kind == kind)
					{
						return (&event);
					}
				}

				return (nullptr);
			}
	};

	// Controller messages as a world would make and take them.
	struct ControllerLog
	{
		std::vector<std::pair<uint32, int32>>	received;
		std::vector<uint32>						flags;

		static ControllerMessage *Construct(uint32 type, int32 index, Decompressor&, void *)
		{
			return (new ControllerMessage(type, index));
		}

		static void Receive(ControllerMessage *message, void *cookie)
		{
			ControllerLog *log = static_cast<ControllerLog *>(cookie);
			log->received.emplace_back(message->GetControllerMessageType(), message->GetControllerIndex());
			log->flags.push_back(message->GetMessageFlags());
		}

		void Install(MessageMgr *manager)
		{
			manager->controllerMessageConstructor = &Construct;
			manager->controllerMessageReceiver = &Receive;
			manager->controllerMessageCookie = this;
		}
	};

	// One machine: a transport, a message manager and an application. Every global of the three points at
	// the machine being driven, so several machines share the process.
	struct Side
	{
		std::unique_ptr<RecordingApplication>	app;
		std::unique_ptr<NetworkMgr>				network;
		std::unique_ptr<MessageMgr>				messages;
		ControllerLog							controllers;

		Side()
		{
			app = std::make_unique<RecordingApplication>();
			network = std::make_unique<NetworkMgr>();
			messages = std::make_unique<MessageMgr>();
			Activate();
			network->Construct();
			network->SetBindAddress(kLoopback);
			messages->Construct();
			controllers.Install(messages.get());
		}

		~Side()
		{
			Activate();
			messages->Destruct();
			network->Destruct();
			messages.reset();
			network.reset();
			app.reset();
			TheMessageMgr = nullptr;
			TheNetworkMgr = nullptr;
		}

		void Activate(void)
		{
			TheNetworkMgr = network.get();
			TheMessageMgr = messages.get();
			TheApplication = app.get();
		}

		NetworkAddress Address(void) const
		{
			return (NetworkAddress{network->GetLocalAddress(), network->GetLocalPort()});
		}

		void Frame(void)
		{
			Activate();
			messages->ReceiveTask();
			messages->SendTask();
		}

		Player *Local(void) const
		{
			return (messages->GetLocalPlayer());
		}
	};

	// A bare transport driven by hand: it sends packets built byte by byte and reads what arrives.
	struct Peer
	{
		std::unique_ptr<NetworkMgr>		network;
		std::vector<int32>				events;

		explicit Peer(int32 maxConnections = 0)
		{
			network = std::make_unique<NetworkMgr>();
			network->Construct();
			network->SetBindAddress(kLoopback);
			network->SetMaxConnections(maxConnections);
			network->SetEventProc([](int32 event, const NetworkAddress&, uint32, void *cookie)
			{
				static_cast<Peer *>(cookie)->events.push_back(event);
			}, this);
			EXPECT_EQ(network->Initialize(), kEngineOkay);
		}

		~Peer()
		{
			network->Terminate();
		}

		NetworkAddress Address(void) const
		{
			return (NetworkAddress{network->GetLocalAddress(), network->GetLocalPort()});
		}

		bool Connected(void) const
		{
			return (std::find(events.begin(), events.end(), (int32) kNetworkConnectAccepted) != events.end());
		}

		void Send(const NetworkAddress& to, const std::string& payload)
		{
			EXPECT_EQ(network->SendReliablePacket(to, (uint32) payload.size(), payload.data()), kEngineOkay);
		}
	};

	// A payload of the given messages, with the count byte given or taken from the list.
	inline std::string Pack(const std::vector<const Message *>& messages, int32 count = -1)
	{
		std::string payload(1, (char) ((count < 0) ? messages.size() : count));
		for (const Message *message : messages)
		{
			uint8 buffer[kMaxMessagePayloadSize];
			Compressor compressor(buffer, sizeof(buffer));
			message->Compress(compressor);
			payload += (char) message->GetMessageType();
			payload.append((const char *) buffer, compressor.GetSize());
		}

		return (payload);
	}

	inline std::string Compress(const Message& message)
	{
		uint8 buffer[kMaxMessagePayloadSize];
		Compressor compressor(buffer, sizeof(buffer));
		message.Compress(compressor);
		return (std::string((const char *) buffer, compressor.GetSize()));
	}

	typedef std::unique_ptr<Message> MessagePointer;

	// The messages of a received payload; an engine message manager builds them, controller messages as a plain
	// world would.
	inline std::vector<MessagePointer> Unpack(const std::string& payload)
	{
		MessageMgr decoder;
		ControllerLog controllers;
		controllers.Install(&decoder);
		std::vector<MessagePointer> list;
		uint32 position = 1;
		for (int32 a = 0; a < (uint8) payload[0]; a++)
		{
			uint32 type = (uint8) payload[position++];
			Decompressor data(payload.data() + position, (uint32) payload.size() - position);
			MessagePointer message(decoder.ConstructEngineMessage(type, data));
			EXPECT_TRUE((message) && (message->Decompress(data)));
			position += data.GetPosition();
			list.push_back(std::move(message));
		}

		return (list);
	}

	class MessageTest : public testing::Test
	{
		protected:

			void SetUp() override
			{
				fakeMilliseconds = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&FakeCounter, 1000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
			}

			void TearDown() override
			{
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			static void Advance(int32 milliseconds)
			{
				fakeMilliseconds += milliseconds;
				TheTimeMgr->TimeTask();
			}

			// Runs the machines' frames and the peers' transports until the condition holds; the network threads
			// deliver meanwhile. The time of the last Advance passes in the first frame of each machine only: the
			// frames after it take none, as the transports' clocks show, so that countdowns such as the keep-alive
			// do not run at a frame's pace while a condition is awaited.
			static bool Pump(const std::vector<Side *>& sides, const std::vector<Peer *>& peers, const std::function<bool (void)>& condition)
			{
				for (int32 i = 0; i < 5000; i++)
				{
					for (Side *side : sides)
					{
						side->Frame();
					}

					TheTimeMgr->TimeTask();

					for (Peer *peer : peers)
					{
						peer->network->NetworkTask();
					}

					if (condition())
					{
						return (true);
					}

					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}

				return (false);
			}

			// The next payload that reaches the peer.
			static bool Receive(const std::vector<Side *>& sides, Peer *peer, std::string *payload)
			{
				uint8 buffer[kMaxPayloadSize];
				uint32 size = 0;
				NetworkAddress from;
				bool received = Pump(sides, {peer}, [&] { return (peer->network->ReceivePacket(&from, &size, buffer) == kEngineOkay); });
				payload->assign((const char *) buffer, (received) ? size : 0);
				return (received);
			}

			// Connects the client to a bare server, which then has the client's info message behind it.
			static void ConnectToServer(Side *client, Peer *server)
			{
				client->Activate();
				ASSERT_EQ(client->messages->Connect(server->Address()), kEngineOkay);
				ASSERT_TRUE(Pump({client}, {server}, [&] { return (client->messages->GetPlayer(kPlayerServer) != nullptr); }));

				std::string payload;
				ASSERT_TRUE(Receive({client}, server, &payload));
				ASSERT_EQ(Unpack(payload)[0]->GetMessageType(), kMessageClientInfo);
			}

			static bool HasMessage(const std::string& payload, uint32 type)
			{
				for (const MessagePointer& message : Unpack(payload))
				{
					if (message->GetMessageType() == type)
					{
						return (true);
					}
				}

				return (false);
			}

			// Connects a bare peer to the host and joins as a client does, with its info message; the host's
			// welcome is read up to its synchronize message.
			static void JoinHost(Side *host, Peer *peer)
			{
				peer->network->Connect(host->Address());
				ASSERT_TRUE(Pump({host}, {peer}, [&] { return (peer->Connected()); }));
				ClientInfoMessage info("Peer");
				peer->Send(host->Address(), Pack({&info}));
				std::string payload;
				do
				{
					ASSERT_TRUE(Receive({host}, peer, &payload));
				} while (!HasMessage(payload, kMessageSynchronize));
			}

			// Joins a client made of raw datagrams to the host; true once the host's welcome has come.
			static bool JoinRawClient(Side *host, RawClient *client, const char *name = "Raw")
			{
				client->Connect(host->Address(), host->network->GetProtocolIdentifier());
				if (!Pump({host}, {}, [&] { client->Poll(); return (client->accepted); }))
				{
					return (false);
				}

				ClientInfoMessage info(name);
				client->SendData(kPacketReliable, Pack({&info}));
				return (AwaitRaw({host}, client, kMessageSynchronize));
			}

			// Runs the machines until the raw client has received a message of the type.
			static bool AwaitRaw(const std::vector<Side *>& sides, RawClient *client, uint32 type)
			{
				size_t seen = 0;
				return (Pump(sides, {}, [&]
				{
					client->Poll();
					for (; seen < client->received.size(); seen++)
					{
						if (HasMessage(client->received[seen], type))
						{
							return (true);
						}
					}

					return (false);
				}));
			}

			// Whether a client's attempt to connect or to leave has run its course: it has no connection, or it
			// has joined. The transport's threads may lag far behind a clock that the test advances.
			static bool Settled(Side *side)
			{
				if (side->messages->Server())
				{
					return (true);
				}

				return ((side->network->GetConnectionCount() == 0) || ((side->messages->Synchronized()) && (side->messages->GetPlayer(kPlayerServer))));
			}

			// Advances the clock a step at a time, each step's frames run until every client has settled and the
			// machines have nothing unacknowledged between them, until the condition holds or the time is over;
			// the time taken.
			static int32 RunSteps(const std::vector<Side *>& sides, int32 step, int32 limit, const std::function<bool (void)>& done, const std::function<void (int32)>& each = nullptr)
			{
				int32 time = 0;
				for (; (time < limit) && (!done()); time += step)
				{
					if (each)
					{
						each(time);
					}

					Advance(step);
					int32 frames = 0;
					Pump(sides, {}, [&]
					{
						if (++frames < 3)
						{
							return (false);
						}

						for (Side *side : sides)
						{
							if (!Settled(side))
							{
								return (false);
							}

							for (Side *other : sides)
							{
								if ((other != side) && (side->network->GetPacketCount(other->Address(), 0) != 0))
								{
									return (false);
								}
							}
						}

						return (true);
					});
				}

				return (time);
			}
	};
}
