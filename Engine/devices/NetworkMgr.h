#pragma once

#include <atomic>

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Manager.h"
#include "devices/MessageMgr.h"
#include "platform/PlatformSocket.h"
#include "platform/PlatformThread.h"

namespace Kz
{
	class Thread;

	enum : EngineResult
	{
		kNetworkInitFailed			= MakeResult('NW', 1),
		kNetworkNoConnection		= MakeResult('NW', 2),
		kNetworkPacketTooLarge		= MakeResult('NW', 3),
		kNetworkBufferFull			= MakeResult('NW', 4),
		kNetworkNoPacket			= MakeResult('NW', 5),
		kNetworkResolveIdle			= MakeResult('NW', 6),
		kNetworkResolvePending		= MakeResult('NW', 7),
		kNetworkResolveNotStarted	= MakeResult('NW', 8),
		kNetworkResolveNotFound		= MakeResult('NW', 9)
	};

	// The datagram kind, in the top three bits of the header.
	enum
	{
		kPacketControl,
		kPacketAcknowledge,
		kPacketReliable,
		kPacketUnreliable,
		kPacketUnordered,
		kPacketConnectionless
	};

	// The control type, in the header of a control datagram.
	// Every datagram of an accepted connection carries the connection's token after its header; a control
	// datagram carries it after its value, where it has one.
	enum
	{
		kControlDisconnect,			// the token, except from a peer that has no connection
		kControlConnect,			// value: the protocol identifier, then 8 bytes of padding
		kControlAccept,				// value: the initial sequence, then the token
		kControlRefuse				// value: a kRefuse reason, then the token when the connection was accepted
	};

	enum
	{
		kRefuseProtocol = 1,		// the protocol identifiers differ
		kRefuseNoConnections,		// this machine takes no connections
		kRefuseFull
	};

	enum
	{
		kNetworkPeerConnected,		// a connect request was accepted here
		kNetworkConnectAccepted,	// our connect request was accepted
		kNetworkPeerClosed,			// the peer sent a disconnect
		kNetworkConnectFailed,		// value: the refusal reason, or 0 when the requests ran out
		kNetworkPeerTimedOut		// a reliable datagram was sent the maximum number of times unacknowledged, the peer fell silent, it did not join in time, or newer peers that had not joined took its room
	};

	enum
	{
		kConnectionConnecting,
		kConnectionDisconnecting,
		kConnectionConnected
	};

	enum : uint32
	{
		kDatagramHeaderSize			= 4,
		kConnectionTokenSize		= 8,
		kConnectionHeaderSize		= kDatagramHeaderSize + kConnectionTokenSize,
		kMaxPayloadSize				= 252,
		kMaxDatagramSize			= kConnectionHeaderSize + kMaxPayloadSize,
		kSequenceMask				= 0x1FFFFFFF,
		kPacketKindMask				= 0xE0000000,
		kReceiveWindow				= 4096,
		kReplayWindow				= 64,			// unordered sequences behind the newest that are still told apart
		kUnorderedBits				= (uint32) kPacketUnordered << 29,
		kConnectionlessHeader		= (uint32) kPacketConnectionless << 29
	};

	constexpr int32 kNetworkReceiveBufferCount = 32;
	constexpr int32 kNetworkSendBufferCount = 48;
	constexpr int32 kConnectionBufferCount = 64;

	// Peers that have sent data with a valid token but have not joined yet hold no place; at most this many wait,
	// and this many from one address, the oldest giving way to a newer one.
	constexpr int32 kMaxPendingConnections = 16;
	constexpr int32 kMaxPendingPerAddress = 4;

	inline bool operator ==(const NetworkAddress& a, const NetworkAddress& b)
	{
		return ((a.address == b.address) && (a.port == b.port));
	}

	// Connections are ordered by address, then port.
	inline bool operator <(const NetworkAddress& a, const NetworkAddress& b)
	{
		return ((a.address < b.address) || ((a.address == b.address) && (a.port < b.port)));
	}

	// One datagram buffer. Every buffer is preallocated and moves between the lists of its owner.
	class NetworkPacket : public ListElement<NetworkPacket>
	{
		public:

			NetworkAddress		packetAddress;
			uint32				packetHeader;
			uint32				packetFlags;			// the sender's, counted by GetPacketCount
			uint32				packetLength;			// header included
			int32				sendTime;				// ms of absolute time, at the last send
			int32				resendInterval;			// ms
			int32				sendCount;
			bool				admitFlag;				// received: data of a peer that has no connection yet
			uint8				packetData[kMaxDatagramSize];

			NetworkPacket();

			// Fills the datagram: header, the token when given, then the payload (size at most kMaxPayloadSize);
			// all after the header scrambled; flags 0.
			void Build(const NetworkAddress& address, uint32 header, const uint64 *token, const void *payload, uint32 size);

			// The token that follows the header of a datagram that belongs to a connection.
			uint64 GetToken(void) const;

			uint32 GetPacketKind(void) const
			{
				return (packetHeader >> 29);
			}
	};

	// The state of one remote address and port.
	class NetworkConnection : public MapElement<NetworkConnection>, public MainMemory
	{
		friend class NetworkMgr;

		private:

			NetworkAddress					connectionAddress;
			int32							connectionState;
			int32							connectionPing;				// ms, -1 until the first acknowledgement

			int32							requestTime;
			int32							requestCount;

			// When the peer was last heard from; the network thread only raises the flag, and NetworkTask turns
			// it into a time, so that a stalled main thread never counts the stall as the peer's silence.
			int32							heardTime;
			bool							heardFlag;

			// Made by Connect: this machine asked for the connection.
			bool							outgoingFlag;

			// Network thread: the peer's accept has taken effect, and NetworkTask has yet to raise the event.
			bool							acceptPending;

			// A connection accepted here waits for the layer above to confirm that its peer joined; until then it
			// holds no place.
			bool							joinPending;
			int32							acceptTime;

			// The token the host handed out for the connection, a random word and its keyed hash, which every
			// datagram of the connection carries both ways; none while our connect has not been accepted.
			uint64							connectionToken;
			bool							tokenFlag;

			uint32							initialSequence;
			uint32							lastReliableDelivered;		// each counter keeps its kind bits
			uint32							lastReliableSent;
			uint32							lastUnreliableDelivered;
			uint32							lastUnreliableSent;
			uint32							lastUnorderedSent;

			// The newest unordered sequence taken, and a bit for each of the kReplayWindow sequences up to it
			// (bit n: the newest - n) that has been taken.
			uint32							lastUnorderedReceived;
			uint64							unorderedReceivedMask;

			BorrowedList<NetworkPacket>		outgoingList;
			BorrowedList<NetworkPacket>		freeList;
			BorrowedList<NetworkPacket>		awaitingList;

			NetworkPacket					packetBuffer[kConnectionBufferCount];

			// Network thread: a datagram of the peer passed the connection's checks.
			void Hear(void)
			{
				heardFlag = true;
			}

			bool Pending(void) const
			{
				return ((joinPending) && (connectionState == kConnectionConnected));
			}

		public:

			NetworkConnection(const NetworkAddress& address, int32 state);
			~NetworkConnection() override;

			const NetworkAddress& GetKey(void) const
			{
				return (connectionAddress);
			}

			const NetworkAddress& GetAddress(void) const
			{
				return (connectionAddress);
			}

			int32 GetConnectionState(void) const
			{
				return (connectionState);
			}

			uint32 GetInitialSequence(void) const
			{
				return (initialSequence);
			}
	};

	// An asynchronous host-name look-up. The network manager owns it once started; its completion callback
	// runs on the main thread from NetworkTask, after which the manager deletes it.
	class DomainNameResolver : public ListElement<DomainNameResolver>, public MainMemory
	{
		friend class NetworkMgr;

		public:

			typedef void CompletionProc(DomainNameResolver *resolver, void *cookie);

		private:

			CompletionProc			*completionProc;
			void					*completionCookie;
			EngineResult			resolveStatus;
			uintptr					lookupHandle;
			Platform::HostEntry		hostEntry;

		public:

			static constexpr uintptr kNoLookupHandle = ~(uintptr) 0;

			DomainNameResolver();
			~DomainNameResolver() override;

			EngineResult GetStatus(void) const
			{
				return (resolveStatus);
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			// The official name when the look-up succeeded, else empty text.
			const char *GetName(void) const;

			// The first address with port 0 when the look-up succeeded, else 0.0.0.0.
			NetworkAddress GetAddress(void) const;
	};

	// Reliable, sequenced and unordered delivery over one UDP socket. A network thread reads and writes the socket,
	// and puts an accept into effect as it arrives; the main thread runs NetworkTask once a frame, which acts on the
	// other control datagrams, resends, retries and time-outs and raises the events. Locks, always taken in this
	// order: connection, receive, control send, connection send, acknowledgement.
	class NetworkMgr : public Manager<NetworkMgr>
	{
		public:

			// Raised on the main thread from NetworkTask, with no lock held beyond the connection lock.
			typedef void EventProc(int32 event, const NetworkAddress& address, uint32 value, void *cookie);

			// A test hook run before every datagram goes to the socket, on the sending thread: kFilterLose loses
			// the datagram as the wire would (the sender counts it as sent), kFilterBlock answers as a full send
			// buffer does, and the socket reports room at once.
			enum
			{
				kFilterSend,
				kFilterLose,
				kFilterBlock
			};

			typedef int32 SendFilterProc(const NetworkAddress& address, const uint8 *datagram, uint32 length, void *cookie);

		private:

			uint32							localAddress;			// 0 while the socket is closed
			uint16							localPort;
			Platform::Socket				networkSocket;
			Thread							*networkThread;

			int32							maxConnections;
			int32							badDatagramCount;		// receive lock
			uint32							protocolIdentifier;
			uint32							bindAddress;			// 0: every address of this machine
			uint16							bindPort;				// 0: any
			uint16							queryPort;
			uint32							broadcastAddress;
			int32							retryInterval;
			int32							maxAttempts;
			int32							idleTimeout;			// ms; 0: never
			int32							joinTimeout;			// ms; 0: never

			EventProc						*eventProc;
			void							*eventCookie;
			SendFilterProc					*sendFilterProc;
			void							*sendFilterCookie;

			// The absolute time of the last NetworkTask; the network thread reads it, so it is kept apart from
			// the time manager, which only the main thread may touch.
			std::atomic<int32>				networkTime;

			Mutex							connectionMutex;
			Mutex							receiveMutex;
			Mutex							controlSendMutex;
			Mutex							connectionSendMutex;
			Mutex							acknowledgeMutex;

			Map<NetworkConnection>			connectionMap;
			List<DomainNameResolver>		resolverList;

			BorrowedList<NetworkPacket>		receivedList;
			BorrowedList<NetworkPacket>		freeReceiveList;
			BorrowedList<NetworkPacket>		controlSendList;
			BorrowedList<NetworkPacket>		freeSendList;

			// The key of the tokens this machine hands out, drawn anew each time the socket opens.
			uint64							tokenKey[2];

			// Addresses whose disconnect was answered while they had no connection here; each is answered once,
			// so that two machines that both lack the connection do not answer each other for ever.
			NetworkAddress					answeredAddress[8];
			int32							answeredIndex;

			NetworkPacket					receiveBuffer[kNetworkReceiveBufferCount];
			NetworkPacket					sendBuffer[kNetworkSendBufferCount];

			static void NetworkThread(const Thread *thread, void *cookie);

			int32 UpdateNetworkTime(void);
			Platform::SocketResult SendDatagram(const NetworkPacket *packet);

			void ReceiveDatagrams(void);
			void ReceiveAccept(const NetworkPacket *packet, int32 now);
			int32 ClassifyDatagram(NetworkPacket *packet, bool scratch, bool lastBuffer, int32 now, bool *acknowledged);
			int32 ClassifyConnectionDatagram(NetworkConnection *connection, NetworkPacket *packet, bool lastBuffer, bool *acknowledged);
			int32 ClassifyReliable(NetworkConnection *connection, NetworkPacket *packet, bool lastBuffer, bool *acknowledged);
			static int32 ClassifyUnordered(NetworkConnection *connection, uint32 header);
			void ReceiveAcknowledgement(const NetworkPacket *packet, int32 now);

			uint32 MakeTokenCheck(const NetworkAddress& address, uint32 nonce, uint32 epoch) const;
			bool TokenValid(const NetworkAddress& address, uint64 token, int32 now) const;

			void SendPendingPackets(void);
			bool SendConnectionPackets(NetworkConnection *connection, int32 now);
			EngineResult QueueManagerPacket(const NetworkAddress& address, uint32 header, const void *payload, uint32 size);
			EngineResult SendControlPacket(const NetworkAddress& address, uint32 type, const uint32 *value = nullptr, const uint64 *token = nullptr);
			EngineResult QueueDataPacket(const NetworkAddress& address, uint32 kind, uint32 size, const void *data, uint32 flags);
			void FlushAddress(const NetworkAddress& address);

			bool HandleControlPackets(void);
			void HandleControlPacket(const NetworkAddress& address, uint32 type, uint32 value, const uint64 *token);
			void HandleDisconnect(const NetworkAddress& address, const uint64 *token);
			void HandleConnect(const NetworkAddress& address, uint32 value, bool padded);
			void HandleRefuse(NetworkConnection *connection, uint32 reason, const uint64 *token);
			bool AdmitPeers(int32 now);
			bool MakeRoomForPending(const NetworkAddress& address);
			void DropAdmitted(const NetworkAddress& address);
			int32 CountJoined(void) const;
			void UpdateConnections(int32 now);
			int32 UpdateConnection(NetworkConnection *connection, int32 now, bool *requeued);
			void DeleteConnection(NetworkConnection *connection, int32 event, uint32 value);
			bool AnswerOnce(const NetworkAddress& address);
			void ForgetAnswered(const NetworkAddress& address);
			void ClearAnswered(void);

			void RaiseEvent(int32 event, const NetworkAddress& address, uint32 value);
			void ReturnManagerBuffers(void);

			NetworkConnection *FindConnection(const NetworkAddress& address) const
			{
				return (connectionMap.Find(address));
			}

		public:

			NetworkMgr();
			~NetworkMgr();

			EngineResult Construct(void);
			void Destruct(void);

			uint32 GetLocalAddress(void) const
			{
				return (localAddress);
			}

			uint16 GetLocalPort(void) const
			{
				return (localPort);
			}

			uint32 GetBroadcastAddress(void) const
			{
				return (broadcastAddress);
			}

			int32 GetMaxConnections(void) const
			{
				return (maxConnections);
			}

			void SetMaxConnections(int32 count)
			{
				maxConnections = count;
			}

			uint32 GetProtocolIdentifier(void) const
			{
				return (protocolIdentifier);
			}

			// The fields below take effect at the next Initialize.
			void SetProtocolIdentifier(uint32 identifier)
			{
				protocolIdentifier = identifier;
			}

			void SetBindAddress(uint32 address)
			{
				bindAddress = address;
			}

			void SetBindPort(uint16 port)
			{
				bindPort = port;
			}

			uint16 GetQueryPort(void) const
			{
				return (queryPort);
			}

			void SetQueryPort(uint16 port)
			{
				queryPort = port;
			}

			int32 GetRetryInterval(void) const
			{
				return (retryInterval);
			}

			void SetRetryInterval(int32 interval)
			{
				retryInterval = interval;
			}

			int32 GetMaxAttempts(void) const
			{
				return (maxAttempts);
			}

			void SetMaxAttempts(int32 attempts)
			{
				maxAttempts = attempts;
			}

			int32 GetIdleTimeout(void) const
			{
				return (idleTimeout);
			}

			// A connected peer that sends nothing at all for this long (ms) times out; 0 keeps a silent peer for
			// ever. Peers keep themselves heard by sending something more often than this.
			void SetIdleTimeout(int32 timeout)
			{
				idleTimeout = timeout;
			}

			// A peer whose data was taken here and that is not confirmed by ConfirmJoin within this time (ms)
			// times out; 0 waits for ever.
			void SetJoinTimeout(int32 timeout)
			{
				joinTimeout = timeout;
			}

			// The peer at the address has joined: it takes a place, and the join time no longer runs. When every
			// place is taken, the peer is refused as full instead and its connection ends without an event;
			// false then, and without a connection. Main thread.
			bool ConfirmJoin(const NetworkAddress& address);

			void SetEventProc(EventProc *proc, void *cookie)
			{
				eventProc = proc;
				eventCookie = cookie;
			}

			// Set before Initialize: the network thread reads the filter without a lock.
			void SetSendFilter(SendFilterProc *proc, void *cookie)
			{
				sendFilterProc = proc;
				sendFilterCookie = cookie;
			}

			EngineResult Initialize(void);
			void Terminate(void);

			// Connections are made and ended on the main thread.
			void Connect(const NetworkAddress& address);
			void Disconnect(const NetworkAddress& address);

			// Data for a connection whose connect has been accepted; size is 1 to kMaxPayloadSize, since the peer
			// counts a data datagram without payload as bad. Any thread.
			EngineResult SendReliablePacket(const NetworkAddress& address, uint32 size, const void *data, uint32 flags = 0);
			EngineResult SendUnreliablePacket(const NetworkAddress& address, uint32 size, const void *data);
			EngineResult SendUnorderedPacket(const NetworkAddress& address, uint32 size, const void *data);
			EngineResult SendConnectionlessPacket(const NetworkAddress& address, uint32 size, const void *data);

			// Copies the next deliverable payload into a buffer of at least kMaxPayloadSize bytes. A connectionless
			// payload comes from no connection, whatever address it names, and says so when asked.
			EngineResult ReceivePacket(NetworkAddress *from, uint32 *size, void *buffer, bool *connectionless = nullptr);

			void NetworkTask(void);

			int32 GetPing(const NetworkAddress& address);
			int32 GetPacketCount(const NetworkAddress& address, uint32 mask);
			int32 GetConnectionCount(void);
			void GetPacketStatus(int32 *receivedCount, int32 *freeReceiveCount, int32 *controlCount, int32 *freeSendCount, int32 *badCount);

			// Null when the look-up cannot start; the caller may then set the resolver's completion callback.
			DomainNameResolver *ResolveAddress(const char *name);

			// The result of an asynchronous host lookup, delivered on the main thread.
			void HandleResolveMessage(uint32 status, uintptr handle);

			// Whether sequence a comes after b, both with the same kind bits, within half the sequence space.
			static bool SequenceNewer(uint32 a, uint32 b)
			{
				return ((a != b) && (((a - b) & 0x10000000) == 0));
			}

			// Both take the header from the datagram's first four bytes and change bytes 4 to length - 1.
			static void ScramblePayload(uint8 *datagram, uint32 length);
			static void UnscramblePayload(uint8 *datagram, uint32 length);

			// Sets every sequence counter so that the first datagram of each kind carries the sequence.
			static void ResetSequences(NetworkConnection *connection, uint32 sequence);
	};

	KZ_DECLARE_MANAGER(NetworkMgr)

	KZ_EXPORT extern NetworkMgr *TheNetworkMgr;
}
