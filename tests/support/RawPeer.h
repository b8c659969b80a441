#pragma once

// A UDP endpoint that the test drives byte by byte, as a stranger could: it writes datagrams of the transport's
// protocol by hand and reads what comes back, on a loopback socket of its own.
#include "devices/NetworkMgr.h"
#include "platform/PlatformSocket.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <string.h>
#include <vector>

namespace KzTest
{
	using namespace Kz;

	constexpr uint32 kRawLoopback = 0x7F000001;

	inline std::string NetworkWord(uint32 value)
	{
		return (std::string({(char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value}));
	}

	inline uint32 ReadNetworkWord(const std::string& bytes, size_t offset = 0)
	{
		const uint8 *p = (const uint8 *) bytes.data() + offset;
		return (((uint32) p[0] << 24) | ((uint32) p[1] << 16) | ((uint32) p[2] << 8) | p[3]);
	}

	inline std::string TokenBytes(uint64 token)
	{
		return (NetworkWord((uint32) (token >> 32)) + NetworkWord((uint32) token));
	}

	struct Datagram
	{
		NetworkAddress		from;
		uint32				header;
		uint64				token;			// of a datagram that belongs to a connection
		std::string			payload;		// what follows the header, or the token when there is one

		uint32 Kind(void) const
		{
			return (header >> 29);
		}
	};

	class RawPeer
	{
		public:

			Platform::Socket	socket;
			NetworkAddress		address;

			// The connection's token once the peer has one (the host's accept gave it, or the peer gave it in
			// its own accept); data datagrams and acknowledgements carry it.
			uint64				token = 0;
			bool				tokenSet = false;

			RawPeer()
			{
				EXPECT_TRUE(socket.Open(kRawLoopback, 0));
				address = NetworkAddress{kRawLoopback, socket.GetLocalPort()};
			}

			void SendBytes(const NetworkAddress& to, const uint8 *data, uint32 length)
			{
				ASSERT_EQ(socket.Send(to.address, to.port, data, length), Platform::kSocketOkay);
			}

			// The datagram's bytes as they go out: header, then the payload scrambled.
			static std::vector<uint8> Build(uint32 header, const std::string& payload)
			{
				std::vector<uint8> data(4 + payload.size());
				data[0] = (uint8) (header >> 24);
				data[1] = (uint8) (header >> 16);
				data[2] = (uint8) (header >> 8);
				data[3] = (uint8) header;
				memcpy(data.data() + 4, payload.data(), payload.size());
				NetworkMgr::ScramblePayload(data.data(), (uint32) data.size());
				return (data);
			}

			void SendRaw(const NetworkAddress& to, uint32 header, const std::string& payload = std::string())
			{
				std::vector<uint8> data = Build(header, payload);
				SendBytes(to, data.data(), (uint32) data.size());
			}

			// A data datagram or an acknowledgement carries the peer's token, when it has one.
			void Send(const NetworkAddress& to, uint32 header, const std::string& payload = std::string())
			{
				uint32 kind = header >> 29;
				bool carries = (tokenSet) && (kind >= kPacketAcknowledge) && (kind <= kPacketUnordered);
				SendRaw(to, header, (carries) ? TokenBytes(token) + payload : payload);
			}

			void SendControl(const NetworkAddress& to, uint32 type, uint32 value)
			{
				SendRaw(to, type, NetworkWord(value));
			}

			// A connect request as a client of this build writes it: the protocol identifier, padded so that the
			// request is as long as the accept it asks for.
			void SendConnect(const NetworkAddress& to, uint32 protocol)
			{
				SendRaw(to, kControlConnect, NetworkWord(protocol) + std::string(8, '\0'));
			}

			// The next datagram, waiting at most the time; false when none came.
			bool Receive(Datagram *datagram, int32 milliseconds = 2000)
			{
				uint8 data[kMaxDatagramSize];
				for (;;)
				{
					uint32 from = 0;
					uint16 port = 0;
					uint32 length = 0;
					Platform::SocketResult result = socket.Receive(data, sizeof(data), &from, &port, &length);
					if ((result == Platform::kSocketOkay) && (length >= 4))
					{
						NetworkMgr::UnscramblePayload(data, length);
						datagram->from = NetworkAddress{from, port};
						datagram->header = ((uint32) data[0] << 24) | ((uint32) data[1] << 16) | ((uint32) data[2] << 8) | data[3];
						datagram->payload.assign((const char *) data + 4, length - 4);
						datagram->token = 0;
						uint32 kind = datagram->header >> 29;
						if ((kind >= kPacketAcknowledge) && (kind <= kPacketUnordered) && (datagram->payload.size() >= 8))
						{
							datagram->token = ((uint64) ReadNetworkWord(datagram->payload) << 32) | ReadNetworkWord(datagram->payload, 4);
							datagram->payload.erase(0, 8);
						}

						return (true);
					}

					if ((result != Platform::kSocketEmpty) || (socket.Wait(milliseconds) == 0))
					{
						return (false);
					}
				}
			}

			// Every datagram already delivered to the socket.
			std::vector<Datagram> Drain(void)
			{
				std::vector<Datagram> list;
				Datagram datagram;
				while (Receive(&datagram, 0))
				{
					list.push_back(datagram);
				}

				return (list);
			}

			// Takes the initial sequence and the token of an accept; false for any other datagram.
			bool TakeAccept(const Datagram& datagram, uint32 *sequence)
			{
				if ((datagram.header != (uint32) kControlAccept) || (datagram.payload.size() != 12))
				{
					return (false);
				}

				*sequence = ReadNetworkWord(datagram.payload);
				token = ((uint64) ReadNetworkWord(datagram.payload, 4) << 32) | ReadNetworkWord(datagram.payload, 8);
				tokenSet = true;
				return (true);
			}

			// An accept from this peer, playing the host, with a token of its choosing.
			void SendAccept(const NetworkAddress& to, uint32 sequence, uint64 chosenToken)
			{
				token = chosenToken;
				tokenSet = true;
				SendRaw(to, kControlAccept, NetworkWord(sequence) + TokenBytes(token));
			}
	};

	// A client that joins a host by the protocol's bytes alone: its connect, the host's accept, its messages in
	// data datagrams of every kind, and acknowledgements of what the host sends it reliably.
	class RawClient : public RawPeer
	{
		public:

			NetworkAddress				host = {};
			bool						accepted = false;
			uint32						sequence = 0;
			uint32						reliableSent = 0;
			uint32						unreliableSent = 0;
			uint32						unorderedSent = 0;

			// The payloads of the host's data datagrams, each once, in arrival order.
			std::vector<std::string>	received;
			std::vector<Datagram>		controls;
			std::vector<uint32>			reliableSeen;

			void Connect(const NetworkAddress& to, uint32 protocol)
			{
				host = to;
				SendConnect(to, protocol);
			}

			// Reads what has arrived: takes the first accept, acknowledges reliable data and keeps payloads.
			void Poll(void)
			{
				for (const Datagram& d : Drain())
				{
					uint32 kind = d.Kind();
					if (kind == kPacketControl)
					{
						if ((!accepted) && (d.from == host) && (TakeAccept(d, &sequence)))
						{
							accepted = true;
							reliableSent = unreliableSent = unorderedSent = sequence;
						}

						controls.push_back(d);
						continue;
					}

					if (kind == kPacketReliable)
					{
						Send(host, ((uint32) kPacketAcknowledge << 29) | (d.header & kSequenceMask));
						if (std::find(reliableSeen.begin(), reliableSeen.end(), d.header) != reliableSeen.end())
						{
							continue;
						}

						reliableSeen.push_back(d.header);
					}

					if ((kind >= kPacketReliable) && (kind <= kPacketUnordered))
					{
						received.push_back(d.payload);
					}
				}
			}

			// Sends a payload in a data datagram of the kind with that kind's next sequence, and returns the bytes
			// that went out, so that the test may send them again.
			std::vector<uint8> SendData(uint32 kind, const std::string& payload)
			{
				uint32 *counter = (kind == kPacketReliable) ? &reliableSent : ((kind == kPacketUnreliable) ? &unreliableSent : &unorderedSent);
				uint32 header = ((uint32) kind << 29) | (*counter & kSequenceMask);
				*counter = (*counter + 1) & kSequenceMask;
				std::vector<uint8> data = Build(header, TokenBytes(token) + payload);
				SendBytes(host, data.data(), (uint32) data.size());
				return (data);
			}

			void Resend(const std::vector<uint8>& data)
			{
				SendBytes(host, data.data(), (uint32) data.size());
			}
	};
}
