#include "devices/NetworkMgr.h"
#include "core/Thread.h"
#include "core/TimeMgr.h"

#include <string.h>

KZ_DEFINE_MANAGER(NetworkMgr, TheNetworkMgr)

using namespace Kz;

namespace
{
	constexpr int32 kDefaultMaxConnections = 8;

	// 2: every datagram of a connection carries its token, unordered datagrams their own sequence, and a connect
	// request is padded to the length of its accept.
	constexpr uint32 kDefaultProtocolIdentifier = 2;
	constexpr int32 kDefaultRetryInterval = 300;
	constexpr int32 kDefaultMaxAttempts = 15;

	// A peer that sends nothing for this long is gone: it has quit without a word, or it never was a real
	// player (a bare connect request takes a place and would hold it for ever). Live peers keep themselves
	// heard well within it.
	constexpr int32 kDefaultIdleTimeout = 5000;

	// A flood of datagrams must not hold the locks for ever; the socket stays readable, so the rest is read
	// on the next pass.
	constexpr int32 kMaxDatagramsPerPass = 256;

	enum
	{
		kDatagramAccepted,
		kDatagramDropped,
		kDatagramBad
	};

	enum
	{
		kConnectionKeep,
		kConnectionSendConnect,
		kConnectionSendDisconnect,
		kConnectionTimedOut,
		kConnectionFailed,
		kConnectionDropped
	};

	constexpr uint32 kReliableBits = (uint32) kPacketReliable << 29;
	constexpr uint32 kUnreliableBits = (uint32) kPacketUnreliable << 29;
	constexpr uint32 kAcknowledgeBits = (uint32) kPacketAcknowledge << 29;

	// A token handed out in an accept opens a connection only while its epoch is this one or the last:
	// 2^14 ms each, so 16 to 33 s.
	constexpr int32 kTokenEpochShift = 14;
	constexpr uint32 kTokenEpochMask = 0x3FFFF;

	// The connect request is padded to the length of the accept it asks for, so that an answer to a request
	// with a forged sender is no larger than the request.
	constexpr uint32 kConnectPadding = 8;

	uint32 ReadNetworkWord(const uint8 *data)
	{
		return (((uint32) data[0] << 24) | ((uint32) data[1] << 16) | ((uint32) data[2] << 8) | (uint32) data[3]);
	}

	void WriteNetworkWord(uint8 *data, uint32 value)
	{
		data[0] = (uint8) (value >> 24);
		data[1] = (uint8) (value >> 16);
		data[2] = (uint8) (value >> 8);
		data[3] = (uint8) value;
	}

	// The counter's successor; the kind bits stay, the sequence wraps within 29 bits.
	uint32 NextSequence(uint32 counter)
	{
		return ((counter & kPacketKindMask) | ((counter + 1) & kSequenceMask));
	}

	// Moves the packets of one address from one list to the end of the other, in their order.
	void MovePackets(List<NetworkPacket> *from, List<NetworkPacket> *to, const NetworkAddress& address)
	{
		NetworkPacket *packet = from->First();
		while (packet)
		{
			NetworkPacket *next = packet->Next();
			if (packet->packetAddress == address)
			{
				to->Append(packet);
			}

			packet = next;
		}
	}

	int32 CountFlaggedPackets(const List<NetworkPacket>& list, uint32 mask)
	{
		int32 count = 0;
		for (const NetworkPacket *packet = list.First(); packet; packet = packet->Next())
		{
			count += ((packet->packetFlags & mask) == mask);
		}

		return (count);
	}

	bool InsideWindow(uint32 sequence, uint32 last)
	{
		return (((sequence - last) & kSequenceMask) < kReceiveWindow);
	}

	uint64 ReadToken(const uint8 *data)
	{
		return (((uint64) ReadNetworkWord(data) << 32) | ReadNetworkWord(data + 4));
	}

	void WriteToken(uint8 *data, uint64 token)
	{
		WriteNetworkWord(data, (uint32) (token >> 32));
		WriteNetworkWord(data + 4, (uint32) token);
	}

	uint32 TokenEpoch(int32 time)
	{
		return (((uint32) time >> kTokenEpochShift) & kTokenEpochMask);
	}

	uint64 RotateLeft(uint64 x, int32 count)
	{
		return ((x << count) | (x >> (64 - count)));
	}

	void SipRound(uint64 *v)
	{
		v[0] += v[1];
		v[1] = RotateLeft(v[1], 13) ^ v[0];
		v[0] = RotateLeft(v[0], 32);
		v[2] += v[3];
		v[3] = RotateLeft(v[3], 16) ^ v[2];
		v[0] += v[3];
		v[3] = RotateLeft(v[3], 21) ^ v[0];
		v[2] += v[1];
		v[1] = RotateLeft(v[1], 17) ^ v[2];
		v[2] = RotateLeft(v[2], 32);
	}

	// SipHash-2-4: a keyed hash that nobody without the key can compute, used to make tokens that the host
	// recognises later without keeping anything for them.
	uint64 KeyedHash(const uint64 *key, const uint8 *data, uint32 length)
	{
		uint64 v[4] = {key[0] ^ 0x736F6D6570736575ULL, key[1] ^ 0x646F72616E646F6DULL, key[0] ^ 0x6C7967656E657261ULL, key[1] ^ 0x7465646279746573ULL};
		uint32 position = 0;
		for (; position + 8 <= length; position += 8)
		{
			uint64 m = 0;
			for (int32 i = 7; i >= 0; i--)
			{
				m = (m << 8) | data[position + i];
			}

			v[3] ^= m;
			SipRound(v);
			SipRound(v);
			v[0] ^= m;
		}

		uint64 last = (uint64) length << 56;
		for (uint32 i = 0; position + i < length; i++)
		{
			last |= (uint64) data[position + i] << (8 * i);
		}

		v[3] ^= last;
		SipRound(v);
		SipRound(v);
		v[0] ^= last;
		v[2] ^= 0xFF;
		for (int32 i = 0; i < 4; i++)
		{
			SipRound(v);
		}

		return (v[0] ^ v[1] ^ v[2] ^ v[3]);
	}

	// The scrambler's key word and rotation, mixed from the header so that every datagram has its own.
	const uint32 kScrambleRotation[4] = {1, 3, 5, 7};

	void DeriveScrambleKey(uint32 header, uint32 *key, uint32 *rotation)
	{
		uint32 k = header * 0x9E3779B1U;
		k ^= k >> 16;
		k *= 0x85EBCA6BU;
		k ^= k >> 13;
		k *= 0xC2B2AE35U;
		k ^= k >> 16;
		*key = k;
		*rotation = kScrambleRotation[(header * 0x27D4EB2FU + 0x165667B1U) >> 30];
	}

}

NetworkPacket::NetworkPacket()
{
	packetAddress = NetworkAddress{0, 0};
	packetHeader = 0;
	packetFlags = 0;
	packetLength = 0;
	sendTime = 0;
	resendInterval = 0;
	sendCount = 0;
	admitFlag = false;
	memset(packetData, 0, sizeof(packetData));
}

void NetworkPacket::Build(const NetworkAddress& address, uint32 header, const uint64 *token, const void *payload, uint32 size)
{
	packetAddress = address;
	packetHeader = header;
	packetFlags = 0;
	admitFlag = false;
	uint32 offset = kDatagramHeaderSize;
	WriteNetworkWord(packetData, header);
	if (token)
	{
		WriteToken(packetData + offset, *token);
		offset += kConnectionTokenSize;
	}

	if (size != 0)
	{
		memcpy(packetData + offset, payload, size);
	}

	packetLength = offset + size;
	if (packetLength > kDatagramHeaderSize)
	{
		NetworkMgr::ScramblePayload(packetData, packetLength);
	}
}

uint64 NetworkPacket::GetToken(void) const
{
	return (ReadToken(packetData + kDatagramHeaderSize));
}

NetworkConnection::NetworkConnection(const NetworkAddress& address, int32 state)
{
	connectionAddress = address;
	connectionState = state;
	connectionPing = -1;
	requestTime = 0;
	requestCount = 0;
	heardTime = 0;
	heardFlag = false;
	outgoingFlag = false;
	acceptPending = false;
	joinPending = false;
	acceptTime = 0;
	connectionToken = 0;
	tokenFlag = false;
	NetworkMgr::ResetSequences(this, 0);

	for (NetworkPacket& packet : packetBuffer)
	{
		freeList.Append(&packet);
	}
}

NetworkConnection::~NetworkConnection()
{
}

DomainNameResolver::DomainNameResolver()
{
	completionProc = nullptr;
	completionCookie = nullptr;
	resolveStatus = kNetworkResolveIdle;
	lookupHandle = kNoLookupHandle;
	memset(&hostEntry, 0, sizeof(hostEntry));
}

DomainNameResolver::~DomainNameResolver()
{
	if (lookupHandle != kNoLookupHandle)
	{
		Platform::CancelHostLookup(lookupHandle);
	}
}

const char *DomainNameResolver::GetName(void) const
{
	return ((resolveStatus == kEngineOkay) ? hostEntry.name : "");
}

NetworkAddress DomainNameResolver::GetAddress(void) const
{
	return (NetworkAddress{(resolveStatus == kEngineOkay) ? hostEntry.address : 0, 0});
}

NetworkMgr::NetworkMgr()
{
	localAddress = 0;
	localPort = 0;
	networkThread = nullptr;
	maxConnections = kDefaultMaxConnections;
	badDatagramCount = 0;
	protocolIdentifier = kDefaultProtocolIdentifier;
	bindAddress = 0;
	bindPort = 0;
	queryPort = 0;
	broadcastAddress = 0xFFFFFFFF;
	retryInterval = kDefaultRetryInterval;
	maxAttempts = kDefaultMaxAttempts;
	idleTimeout = kDefaultIdleTimeout;
	joinTimeout = 0;
	eventProc = nullptr;
	eventCookie = nullptr;
	sendFilterProc = nullptr;
	sendFilterCookie = nullptr;
	networkTime = 0;
	tokenKey[0] = 0;
	tokenKey[1] = 0;
	ClearAnswered();

	ReturnManagerBuffers();
}

NetworkMgr::~NetworkMgr()
{
	Terminate();
}

EngineResult NetworkMgr::Construct(void)
{
	maxConnections = kDefaultMaxConnections;
	badDatagramCount = 0;
	protocolIdentifier = kDefaultProtocolIdentifier;
	bindPort = 0;
	queryPort = 0;
	retryInterval = kDefaultRetryInterval;
	maxAttempts = kDefaultMaxAttempts;
	idleTimeout = kDefaultIdleTimeout;
	joinTimeout = 0;
	ReturnManagerBuffers();
	return (kEngineOkay);
}

void NetworkMgr::Destruct(void)
{
	Terminate();
}

void NetworkMgr::ReturnManagerBuffers(void)
{
	{
		MutexLock receiveLock(&receiveMutex);
		for (NetworkPacket& packet : receiveBuffer)
		{
			freeReceiveList.Append(&packet);
		}
	}

	MutexLock controlLock(&controlSendMutex);
	for (NetworkPacket& packet : sendBuffer)
	{
		freeSendList.Append(&packet);
	}
}

int32 NetworkMgr::UpdateNetworkTime(void)
{
	if (TheTimeMgr)
	{
		networkTime.store(TheTimeMgr->GetSystemTime());
	}

	return (networkTime.load());
}

void NetworkMgr::ResetSequences(NetworkConnection *connection, uint32 sequence)
{
	uint32 previous = (sequence - 1) & kSequenceMask;
	connection->initialSequence = sequence & kSequenceMask;
	connection->lastReliableDelivered = kReliableBits | previous;
	connection->lastReliableSent = kReliableBits | previous;
	connection->lastUnreliableDelivered = kUnreliableBits | previous;
	connection->lastUnreliableSent = kUnreliableBits | previous;
	connection->lastUnorderedSent = kUnorderedBits | previous;

	// Nothing before the first sequence is ever taken.
	connection->lastUnorderedReceived = kUnorderedBits | previous;
	connection->unorderedReceivedMask = ~(uint64) 0;
}

void NetworkMgr::ScramblePayload(uint8 *datagram, uint32 length)
{
	uint32 key = 0;
	uint32 rotation = 0;
	DeriveScrambleKey(ReadNetworkWord(datagram), &key, &rotation);
	for (uint32 i = kDatagramHeaderSize; i < length; i++)
	{
		uint32 b = datagram[i];
		b = ((b << rotation) | (b >> (8 - rotation))) & 0xFF;
		datagram[i] = (uint8) (b ^ (key >> (24 - 8 * (i & 3))));
	}
}

void NetworkMgr::UnscramblePayload(uint8 *datagram, uint32 length)
{
	uint32 key = 0;
	uint32 rotation = 0;
	DeriveScrambleKey(ReadNetworkWord(datagram), &key, &rotation);
	for (uint32 i = kDatagramHeaderSize; i < length; i++)
	{
		uint32 b = (datagram[i] ^ (key >> (24 - 8 * (i & 3)))) & 0xFF;
		datagram[i] = (uint8) ((b >> rotation) | (b << (8 - rotation)));
	}
}

EngineResult NetworkMgr::Initialize(void)
{
	if (localAddress != 0)
	{
		return (kEngineOkay);
	}

	if (!networkSocket.Open(bindAddress, bindPort))
	{
		return (kNetworkInitFailed);
	}

	localAddress = networkSocket.GetLocalAddress();
	localPort = networkSocket.GetLocalPort();
	broadcastAddress = networkSocket.GetBroadcastAddress();
	UpdateNetworkTime();

	// Tokens from an earlier opening open nothing now.
	for (uint64& word : tokenKey)
	{
		word = ((uint64) Platform::UnpredictableWord() << 32) | Platform::UnpredictableWord();
	}

	// The thread's function returns only after Quit, so a thread that is already finished never started.
	networkThread = new Thread(&NetworkThread, this);
	if (networkThread->Finished())
	{
		delete networkThread;
		networkThread = nullptr;
		networkSocket.Close();
		localAddress = 0;
		localPort = 0;
		return (kNetworkInitFailed);
	}

	return (kEngineOkay);
}

void NetworkMgr::Terminate(void)
{
	if (localAddress != 0)
	{
		resolverList.Purge();
		NetworkTask();

		networkSocket.Quit();
		delete networkThread;
		networkThread = nullptr;
		networkSocket.Close();
		localAddress = 0;
		localPort = 0;
	}

	resolverList.Purge();
	{
		MutexLock connectionLock(&connectionMutex);
		connectionMap.Purge();
		ClearAnswered();
	}

	ReturnManagerBuffers();
}

void NetworkMgr::NetworkThread(const Thread *, void *cookie)
{
	NetworkMgr *manager = static_cast<NetworkMgr *>(cookie);
	for (;;)
	{
		uint32 events = manager->networkSocket.Wait(-1);
		if (events & Platform::kSocketQuit)
		{
			return;
		}

		if (events & Platform::kSocketReadable)
		{
			manager->ReceiveDatagrams();
		}

		if (events & Platform::kSocketWritable)
		{
			manager->SendPendingPackets();
		}
	}
}

Platform::SocketResult NetworkMgr::SendDatagram(const NetworkPacket *packet)
{
	const NetworkAddress& address = packet->packetAddress;
	int32 action = (sendFilterProc) ? (*sendFilterProc)(address, packet->packetData, packet->packetLength, sendFilterCookie) : kFilterSend;
	if (action == kFilterLose)
	{
		return (Platform::kSocketOkay);
	}

	if (action == kFilterBlock)
	{
		networkSocket.RequestWritable();
		return (Platform::kSocketWouldBlock);
	}

	return (networkSocket.Send(address.address, address.port, packet->packetData, packet->packetLength));
}

void NetworkMgr::Connect(const NetworkAddress& address)
{
	MutexLock connectionLock(&connectionMutex);
	if (FindConnection(address))
	{
		return;
	}

	NetworkConnection *connection = new NetworkConnection(address, kConnectionConnecting);
	if (!connection)
	{
		return;
	}

	connection->outgoingFlag = true;

	// Dated one interval back, so that the first request goes out at the next NetworkTask.
	connection->requestTime = AddTime(UpdateNetworkTime(), -retryInterval);
	connectionMap.Insert(connection);
	ForgetAnswered(address);
}

void NetworkMgr::Disconnect(const NetworkAddress& address)
{
	MutexLock connectionLock(&connectionMutex);
	NetworkConnection *connection = FindConnection(address);
	if (!connection)
	{
		return;
	}

	connection->connectionState = kConnectionDisconnecting;
	connection->requestCount = 0;
	connection->requestTime = AddTime(UpdateNetworkTime(), -retryInterval);
}

EngineResult NetworkMgr::QueueDataPacket(const NetworkAddress& address, uint32 kind, uint32 size, const void *data, uint32 flags)
{
	if ((size == 0) || (size > kMaxPayloadSize))
	{
		return (kNetworkPacketTooLarge);
	}

	{
		MutexLock connectionLock(&connectionMutex);

		// Until the peer accepts, the sequences and the token are not agreed, so data would be dropped.
		NetworkConnection *connection = FindConnection(address);
		if ((!connection) || (!connection->tokenFlag))
		{
			return (kNetworkNoConnection);
		}

		MutexLock sendLock(&connectionSendMutex);
		NetworkPacket *packet = connection->freeList.First();
		if (!packet)
		{
			return (kNetworkBufferFull);
		}

		uint32 *counter = &connection->lastUnorderedSent;
		if (kind == kPacketReliable)
		{
			counter = &connection->lastReliableSent;
		}
		else if (kind == kPacketUnreliable)
		{
			counter = &connection->lastUnreliableSent;
		}

		*counter = NextSequence(*counter);

		// Scrambled once here, so that every resend carries the same bytes.
		packet->Build(address, *counter, &connection->connectionToken, data, size);
		packet->packetFlags = (kind == kPacketReliable) ? flags : 0;
		packet->sendTime = 0;
		packet->resendInterval = retryInterval;
		packet->sendCount = 0;
		connection->outgoingList.Append(packet);
	}

	SendPendingPackets();
	return (kEngineOkay);
}

EngineResult NetworkMgr::SendReliablePacket(const NetworkAddress& address, uint32 size, const void *data, uint32 flags)
{
	return (QueueDataPacket(address, kPacketReliable, size, data, flags));
}

EngineResult NetworkMgr::SendUnreliablePacket(const NetworkAddress& address, uint32 size, const void *data)
{
	return (QueueDataPacket(address, kPacketUnreliable, size, data, 0));
}

EngineResult NetworkMgr::SendUnorderedPacket(const NetworkAddress& address, uint32 size, const void *data)
{
	return (QueueDataPacket(address, kPacketUnordered, size, data, 0));
}

EngineResult NetworkMgr::SendConnectionlessPacket(const NetworkAddress& address, uint32 size, const void *data)
{
	if ((size == 0) || (size > kMaxPayloadSize))
	{
		return (kNetworkPacketTooLarge);
	}

	return (QueueManagerPacket(address, kConnectionlessHeader, data, size));
}

EngineResult NetworkMgr::SendControlPacket(const NetworkAddress& address, uint32 type, const uint32 *value, const uint64 *token)
{
	uint8 bytes[4 + kConnectionTokenSize + kConnectPadding];
	uint32 size = 0;
	if (value)
	{
		WriteNetworkWord(bytes, *value);
		size = 4;
	}

	if (token)
	{
		WriteToken(bytes + size, *token);
		size += kConnectionTokenSize;
	}
	else if (type == kControlConnect)
	{
		memset(bytes + size, 0, kConnectPadding);
		size += kConnectPadding;
	}

	return (QueueManagerPacket(address, type, bytes, size));
}

EngineResult NetworkMgr::QueueManagerPacket(const NetworkAddress& address, uint32 header, const void *payload, uint32 size)
{
	{
		MutexLock controlLock(&controlSendMutex);
		NetworkPacket *packet = freeSendList.First();
		if (!packet)
		{
			return (kNetworkBufferFull);
		}

		packet->Build(address, header, nullptr, payload, size);
		controlSendList.Append(packet);
	}

	SendPendingPackets();
	return (kEngineOkay);
}

void NetworkMgr::SendPendingPackets(void)
{
	{
		MutexLock controlLock(&controlSendMutex);
		while (NetworkPacket *packet = controlSendList.First())
		{
			Platform::SocketResult result = SendDatagram(packet);
			if (result == Platform::kSocketWouldBlock)
			{
				// A later datagram acknowledges again; everything else waits for room.
				if (packet->GetPacketKind() == kPacketAcknowledge)
				{
					freeSendList.Append(packet);
				}

				break;
			}

			// A datagram the socket refuses for good (an address it cannot reach) is lost as on the wire;
			// kept, it would hold up the queue for ever.
			freeSendList.Append(packet);
		}
	}

	MutexLock connectionLock(&connectionMutex);
	MutexLock sendLock(&connectionSendMutex);
	MutexLock acknowledgeLock(&acknowledgeMutex);
	int32 now = networkTime.load();
	for (NetworkConnection *connection = connectionMap.First(); connection; connection = connection->Next())
	{
		if (!SendConnectionPackets(connection, now))
		{
			break;
		}
	}
}

bool NetworkMgr::SendConnectionPackets(NetworkConnection *connection, int32 now)
{
	while (NetworkPacket *packet = connection->outgoingList.First())
	{
		bool reliable = (packet->GetPacketKind() == kPacketReliable);
		Platform::SocketResult result = SendDatagram(packet);
		if (result == Platform::kSocketWouldBlock)
		{
			if (!reliable)
			{
				connection->freeList.Append(packet);
			}

			return (false);
		}

		// A reliable datagram the socket refused for good counts as lost: it is resent, and times out as one
		// that the peer never acknowledged, instead of blocking every connection's queue.
		if (reliable)
		{
			packet->sendTime = now;
			connection->awaitingList.Append(packet);
		}
		else
		{
			connection->freeList.Append(packet);
		}
	}

	return (true);
}

void NetworkMgr::ReceiveDatagrams(void)
{
	bool acknowledged = false;
	{
		MutexLock connectionLock(&connectionMutex);
		MutexLock receiveLock(&receiveMutex);
		MutexLock controlLock(&controlSendMutex);
		MutexLock sendLock(&connectionSendMutex);
		MutexLock acknowledgeLock(&acknowledgeMutex);

		int32 now = networkTime.load();
		NetworkPacket scratchPacket;
		for (int32 count = 0; count < kMaxDatagramsPerPass; count++)
		{
			NetworkPacket *packet = freeReceiveList.First();
			bool scratch = (!packet);
			if (scratch)
			{
				packet = &scratchPacket;
			}

			uint32 address = 0;
			uint16 port = 0;
			uint32 length = 0;
			Platform::SocketResult result = networkSocket.Receive(packet->packetData, kMaxDatagramSize, &address, &port, &length);
			if (result == Platform::kSocketTooLarge)
			{
				continue;
			}

			if (result != Platform::kSocketOkay)
			{
				break;
			}

			packet->packetAddress = NetworkAddress{address, port};
			packet->packetLength = length;
			packet->admitFlag = false;
			int32 outcome = ClassifyDatagram(packet, scratch, (!scratch) && (!packet->Next()), now, &acknowledged);
			if (outcome == kDatagramAccepted)
			{
				receivedList.Append(packet);
			}
			else if (outcome == kDatagramBad)
			{
				badDatagramCount++;
			}
		}
	}

	if (acknowledged)
	{
		SendPendingPackets();
	}
}

int32 NetworkMgr::ClassifyDatagram(NetworkPacket *packet, bool scratch, bool lastBuffer, int32 now, bool *acknowledged)
{
	uint32 length = packet->packetLength;
	if (length < kDatagramHeaderSize)
	{
		return (kDatagramBad);
	}

	uint32 header = ReadNetworkWord(packet->packetData);
	packet->packetHeader = header;
	packet->packetFlags = 0;
	UnscramblePayload(packet->packetData, length);

	uint32 kind = header >> 29;
	if (kind == kPacketAcknowledge)
	{
		if (length != kConnectionHeaderSize)
		{
			return (kDatagramBad);
		}

		ReceiveAcknowledgement(packet, now);
		return (kDatagramDropped);
	}

	if (scratch)
	{
		return ((kind <= kPacketConnectionless) ? kDatagramDropped : kDatagramBad);
	}

	const NetworkAddress& address = packet->packetAddress;
	switch (kind)
	{
		case kPacketControl:
			ReceiveAccept(packet, now);
			return (kDatagramAccepted);

		case kPacketConnectionless:
			if ((address.address == localAddress) && (address.port == localPort))
			{
				return (kDatagramDropped);
			}

			return (((length > kDatagramHeaderSize) && (header == kConnectionlessHeader)) ? kDatagramAccepted : kDatagramBad);

		case kPacketReliable:
		case kPacketUnreliable:
		case kPacketUnordered:
			break;

		default:
			return (kDatagramBad);
	}

	// The token, then at least one byte.
	if (length <= kConnectionHeaderSize)
	{
		return (kDatagramBad);
	}

	NetworkConnection *connection = FindConnection(address);
	if (!connection)
	{
		// Data with a token this machine handed out opens a connection; NetworkTask makes it, so that the
		// peer is announced before any of its data is delivered. A bare connect request makes nothing. Such
		// data may not take the last free buffer, which is kept for the datagram that fills a gap.
		if ((maxConnections > 0) && (!lastBuffer) && (TokenValid(address, packet->GetToken(), now)))
		{
			packet->admitFlag = true;
			return (kDatagramAccepted);
		}

		return (kDatagramDropped);
	}

	return (ClassifyConnectionDatagram(connection, packet, lastBuffer, acknowledged));
}

int32 NetworkMgr::ClassifyConnectionDatagram(NetworkConnection *connection, NetworkPacket *packet, bool lastBuffer, bool *acknowledged)
{
	// What lacks the connection's token is not the peer's, whatever address it came from, and it does not
	// keep the peer heard either.
	if ((!connection->tokenFlag) || (connection->connectionState != kConnectionConnected) || (packet->GetToken() != connection->connectionToken))
	{
		return (kDatagramDropped);
	}

	connection->Hear();
	uint32 header = packet->packetHeader;
	uint32 kind = header >> 29;
	if (kind == kPacketReliable)
	{
		return (ClassifyReliable(connection, packet, lastBuffer, acknowledged));
	}

	if (kind == kPacketUnordered)
	{
		return (ClassifyUnordered(connection, header));
	}

	if (!SequenceNewer(header, connection->lastUnreliableDelivered))
	{
		return (kDatagramDropped);
	}

	return ((InsideWindow(header, connection->lastUnreliableDelivered)) ? kDatagramAccepted : kDatagramBad);
}

int32 NetworkMgr::ClassifyUnordered(NetworkConnection *connection, uint32 header)
{
	// Unordered datagrams are delivered as they arrive, so each sequence is taken once: a newer one moves the
	// window on, an older one within it is taken when its bit is clear, and anything older is dropped.
	uint32 last = connection->lastUnorderedReceived;
	if (SequenceNewer(header, last))
	{
		if (!InsideWindow(header, last))
		{
			return (kDatagramBad);
		}

		uint32 shift = (header - last) & kSequenceMask;
		connection->unorderedReceivedMask = (shift < kReplayWindow) ? (connection->unorderedReceivedMask << shift) | 1 : 1;
		connection->lastUnorderedReceived = header;
		return (kDatagramAccepted);
	}

	uint32 age = (last - header) & kSequenceMask;
	uint64 bit = (uint64) 1 << age;
	if ((age >= kReplayWindow) || (connection->unorderedReceivedMask & bit))
	{
		return (kDatagramDropped);
	}

	connection->unorderedReceivedMask |= bit;
	return (kDatagramAccepted);
}

void NetworkMgr::ReceiveAccept(const NetworkPacket *packet, int32 now)
{
	// The accept takes effect as it arrives, not at the next NetworkTask: the peer may send data right behind
	// it, and a connection still connecting would drop that data, which then waits for a resend. The event is
	// raised on the main thread when NetworkTask reaches the accept in the received list.
	if ((packet->packetHeader != kControlAccept) || (packet->packetLength != kDatagramHeaderSize + 4 + kConnectionTokenSize))
	{
		return;
	}

	NetworkConnection *connection = FindConnection(packet->packetAddress);
	if ((!connection) || (connection->connectionState != kConnectionConnecting))
	{
		return;
	}

	ResetSequences(connection, ReadNetworkWord(packet->packetData + kDatagramHeaderSize));
	connection->connectionToken = ReadToken(packet->packetData + kDatagramHeaderSize + 4);
	connection->tokenFlag = true;
	connection->connectionState = kConnectionConnected;
	connection->heardTime = now;
	connection->heardFlag = false;
	connection->acceptPending = true;
}

int32 NetworkMgr::ClassifyReliable(NetworkConnection *connection, NetworkPacket *packet, bool lastBuffer, bool *acknowledged)
{
	uint32 header = packet->packetHeader;
	uint32 last = connection->lastReliableDelivered;
	bool newer = SequenceNewer(header, last);
	bool inside = InsideWindow(header, last);

	// A datagram ahead of a gap waits in a receive buffer until the gap is filled. If such datagrams took every
	// buffer, the one that fills the gap could never be read and the peer would time out; so an early one may
	// not take the last free buffer. Left unacknowledged, it is sent again.
	if ((newer) && (inside) && (header != NextSequence(last)) && (lastBuffer))
	{
		return (kDatagramDropped);
	}

	NetworkPacket *acknowledgement = freeSendList.First();
	if (acknowledgement)
	{
		acknowledgement->Build(packet->packetAddress, kAcknowledgeBits | (header & kSequenceMask), &connection->connectionToken, nullptr, 0);
		controlSendList.Append(acknowledgement);
		*acknowledged = true;
	}

	if (!newer)
	{
		return (kDatagramDropped);
	}

	return ((inside) ? kDatagramAccepted : kDatagramBad);
}

void NetworkMgr::ReceiveAcknowledgement(const NetworkPacket *packet, int32 now)
{
	NetworkConnection *connection = FindConnection(packet->packetAddress);
	if ((!connection) || (!connection->tokenFlag) || (packet->GetToken() != connection->connectionToken))
	{
		return;
	}

	uint32 sequence = packet->packetHeader & kSequenceMask;
	for (NetworkPacket *awaiting = connection->awaitingList.First(); awaiting; awaiting = awaiting->Next())
	{
		if ((awaiting->packetHeader & kSequenceMask) == sequence)
		{
			connection->connectionPing = TimeDifference(now, awaiting->sendTime);
			connection->freeList.Append(awaiting);
			connection->Hear();
			return;
		}
	}
}

uint32 NetworkMgr::MakeTokenCheck(const NetworkAddress& address, uint32 nonce, uint32 epoch) const
{
	uint8 data[14];
	WriteNetworkWord(data, nonce);
	WriteNetworkWord(data + 4, address.address);
	data[8] = (uint8) (address.port >> 8);
	data[9] = (uint8) address.port;
	WriteNetworkWord(data + 10, epoch);
	return ((uint32) KeyedHash(tokenKey, data, sizeof(data)));
}

bool NetworkMgr::TokenValid(const NetworkAddress& address, uint64 token, int32 now) const
{
	// A token is a random word and the keyed hash of that word with the address it was handed to and the epoch
	// it was handed out in, so the host needs to keep nothing for an accept.
	uint32 nonce = (uint32) (token >> 32);
	uint32 check = (uint32) token;
	uint32 epoch = TokenEpoch(now);
	return ((check == MakeTokenCheck(address, nonce, epoch)) || (check == MakeTokenCheck(address, nonce, (epoch - 1) & kTokenEpochMask)));
}

EngineResult NetworkMgr::ReceivePacket(NetworkAddress *from, uint32 *size, void *buffer, bool *connectionless)
{
	MutexLock connectionLock(&connectionMutex);
	MutexLock receiveLock(&receiveMutex);

	NetworkPacket *packet = receivedList.First();
	while (packet)
	{
		NetworkPacket *next = packet->Next();
		uint32 kind = packet->GetPacketKind();

		// Control datagrams are left for NetworkTask, whatever their sender, and so is the data of a peer that
		// NetworkTask has not announced yet: its own connection's or a new one's.
		if ((kind == kPacketControl) || (packet->admitFlag))
		{
			packet = next;
			continue;
		}

		bool deliver = true;
		if (kind != kPacketConnectionless)
		{
			NetworkConnection *connection = FindConnection(packet->packetAddress);
			uint32 header = packet->packetHeader;
			if (!connection)
			{
				deliver = false;
			}
			else if (connection->acceptPending)
			{
				packet = next;
				continue;
			}
			else if (kind == kPacketReliable)
			{
				uint32 expected = NextSequence(connection->lastReliableDelivered);
				if (header == expected)
				{
					connection->lastReliableDelivered = expected;
				}
				else if (SequenceNewer(header, connection->lastReliableDelivered))
				{
					// It waits for the datagrams before it.
					packet = next;
					continue;
				}
				else
				{
					deliver = false;
				}
			}
			else if (kind == kPacketUnreliable)
			{
				if (SequenceNewer(header, connection->lastUnreliableDelivered))
				{
					connection->lastUnreliableDelivered = header;
				}
				else
				{
					deliver = false;
				}
			}
		}

		if (deliver)
		{
			uint32 offset = (kind == kPacketConnectionless) ? kDatagramHeaderSize : kConnectionHeaderSize;
			*from = packet->packetAddress;
			*size = packet->packetLength - offset;
			memcpy(buffer, packet->packetData + offset, *size);
			if (connectionless)
			{
				*connectionless = (kind == kPacketConnectionless);
			}

			freeReceiveList.Append(packet);
			return (kEngineOkay);
		}

		freeReceiveList.Append(packet);
		packet = next;
	}

	return (kNetworkNoPacket);
}

void NetworkMgr::NetworkTask(void)
{
	if (localAddress == 0)
	{
		return;
	}

	int32 now = UpdateNetworkTime();

	DomainNameResolver *resolver = resolverList.First();
	while (resolver)
	{
		DomainNameResolver *next = resolver->Next();
		if (resolver->resolveStatus != kNetworkResolvePending)
		{
			// Out of the list before the callback, which may end the manager and purge the list.
			resolverList.Remove(resolver);
			if (resolver->completionProc)
			{
				(*resolver->completionProc)(resolver, resolver->completionCookie);
			}

			delete resolver;
			if (localAddress == 0)
			{
				return;
			}
		}

		resolver = next;
	}

	MutexLock connectionLock(&connectionMutex);
	if ((HandleControlPackets()) && (AdmitPeers(now)))
	{
		UpdateConnections(now);
	}
}

bool NetworkMgr::HandleControlPackets(void)
{
	// One datagram at a time, taken out of the received list first: handling it may flush other datagrams of
	// its sender, and an event callback may run anything.
	for (;;)
	{
		NetworkAddress address;
		uint32 type = 0;
		uint32 value = 0;
		uint64 token = 0;
		bool tokenFound = false;
		bool padded = false;
		bool valid = false;
		{
			MutexLock receiveLock(&receiveMutex);
			NetworkPacket *packet = receivedList.First();
			while ((packet) && (packet->GetPacketKind() != kPacketControl))
			{
				packet = packet->Next();
			}

			if (!packet)
			{
				return (true);
			}

			// A disconnect is bare or carries the token; a connect carries the protocol identifier, padded or
			// not (a request of an earlier protocol is told so); an accept its sequence and token; a refuse its
			// reason, and the token when it refuses a connection already accepted.
			address = packet->packetAddress;
			type = packet->packetHeader;
			uint32 length = packet->packetLength - kDatagramHeaderSize;
			const uint8 *data = packet->packetData + kDatagramHeaderSize;
			uint32 tokenOffset = 0;
			if (type == kControlDisconnect)
			{
				valid = ((length == 0) || (length == kConnectionTokenSize));
			}
			else if (type == kControlConnect)
			{
				valid = ((length == 4) || (length == 4 + kConnectPadding));
				padded = (length == 4 + kConnectPadding);
			}
			else if (type == kControlAccept)
			{
				valid = (length == 4 + kConnectionTokenSize);
				tokenOffset = 4;
			}
			else if (type == kControlRefuse)
			{
				valid = ((length == 4) || (length == 4 + kConnectionTokenSize));
				tokenOffset = 4;
			}

			if ((valid) && (type != kControlDisconnect))
			{
				value = ReadNetworkWord(data);
			}

			if ((valid) && (type != kControlConnect) && (length == tokenOffset + kConnectionTokenSize))
			{
				token = ReadToken(data + tokenOffset);
				tokenFound = true;
			}

			freeReceiveList.Append(packet);
			if (!valid)
			{
				badDatagramCount++;
				continue;
			}
		}

		if (type == kControlConnect)
		{
			HandleConnect(address, value, padded);
		}
		else
		{
			HandleControlPacket(address, type, value, (tokenFound) ? &token : nullptr);
		}

		if (localAddress == 0)
		{
			return (false);
		}
	}
}

void NetworkMgr::HandleControlPacket(const NetworkAddress& address, uint32 type, uint32 value, const uint64 *token)
{
	if (type == kControlDisconnect)
	{
		HandleDisconnect(address, token);
		return;
	}

	NetworkConnection *connection = FindConnection(address);
	if (!connection)
	{
		return;
	}

	// The network thread put the accept into effect as it arrived; a repeated one, or one for a connection
	// that is closing by now, raises nothing.
	if (type == kControlAccept)
	{
		bool pending = connection->acceptPending;
		connection->acceptPending = false;
		if ((pending) && (connection->connectionState == kConnectionConnected))
		{
			RaiseEvent(kNetworkConnectAccepted, address, 0);
		}

		return;
	}

	HandleRefuse(connection, value, token);
}

void NetworkMgr::HandleRefuse(NetworkConnection *connection, uint32 reason, const uint64 *token)
{
	// Before the accept anyone could have sent the refusal, as anyone could have sent the accept; after it, only
	// the host that gave the token refuses, when it finds every place taken as the peer comes to join.
	if (!connection->outgoingFlag)
	{
		return;
	}

	if (connection->connectionState == kConnectionConnecting)
	{
		DeleteConnection(connection, kNetworkConnectFailed, reason);
	}
	else if ((connection->connectionState == kConnectionConnected) && (connection->tokenFlag) && (token) && (*token == connection->connectionToken))
	{
		DeleteConnection(connection, kNetworkConnectFailed, reason);
	}
}

void NetworkMgr::HandleDisconnect(const NetworkAddress& address, const uint64 *token)
{
	NetworkConnection *connection = FindConnection(address);
	if (!connection)
	{
		if (AnswerOnce(address))
		{
			SendControlPacket(address, kControlDisconnect);
		}

		return;
	}

	// A connection that is closing itself takes the peer's disconnect as the answer to its own, whoever sent it.
	if (connection->connectionState == kConnectionDisconnecting)
	{
		DeleteConnection(connection, -1, 0);
		return;
	}

	// A connection with a token is closed only by a disconnect that carries it: one sent from the peer's
	// address by anybody else changes nothing.
	if ((connection->tokenFlag) && ((!token) || (*token != connection->connectionToken)))
	{
		return;
	}

	const uint64 reply = connection->connectionToken;
	FlushAddress(address);
	SendControlPacket(address, kControlDisconnect, nullptr, (connection->tokenFlag) ? &reply : nullptr);
	DeleteConnection(connection, kNetworkPeerClosed, 0);
}

void NetworkMgr::HandleConnect(const NetworkAddress& address, uint32 value, bool padded)
{
	if (value != protocolIdentifier)
	{
		uint32 reason = kRefuseProtocol;
		SendControlPacket(address, kControlRefuse, &reason);
		return;
	}

	// An unpadded request would make the answer larger than the question.
	if (!padded)
	{
		MutexLock receiveLock(&receiveMutex);
		badDatagramCount++;
		return;
	}

	// The accept keeps nothing here: its token opens the connection when the peer's first data brings it back,
	// so requests that nobody follows up, however many and from however many ports, take neither a place nor
	// memory. A repeated request gets a fresh token; the peer keeps the first it receives. An address that
	// has a connection already is refused, since that place is taken.
	uint32 reason = (maxConnections <= 0) ? kRefuseNoConnections : kRefuseFull;
	if ((maxConnections <= 0) || (FindConnection(address)) || (CountJoined() >= maxConnections))
	{
		SendControlPacket(address, kControlRefuse, &reason);
		return;
	}

	// The random word comes from the system's source, not the game's generator: a guessable token or initial
	// sequence would let a third party forge datagrams of the connection.
	uint32 nonce = Platform::UnpredictableWord();
	uint64 token = ((uint64) nonce << 32) | MakeTokenCheck(address, nonce, TokenEpoch(networkTime.load()));
	uint32 sequence = nonce & kSequenceMask;
	SendControlPacket(address, kControlAccept, &sequence, &token);
}

int32 NetworkMgr::CountJoined(void) const
{
	int32 count = 0;
	for (const NetworkConnection *connection = connectionMap.First(); connection; connection = connection->Next())
	{
		count += ((connection->connectionState == kConnectionConnected) && (!connection->joinPending));
	}

	return (count);
}

bool NetworkMgr::AdmitPeers(int32 now)
{
	// Data that arrived with a valid token from a peer without a connection: the first of a peer makes its
	// connection, and then every datagram of the peer that waits is classified as it would have been on arrival.
	for (;;)
	{
		NetworkAddress address;
		uint64 token = 0;
		{
			MutexLock receiveLock(&receiveMutex);
			NetworkPacket *packet = receivedList.First();
			while ((packet) && (!packet->admitFlag))
			{
				packet = packet->Next();
			}

			if (!packet)
			{
				return (true);
			}

			address = packet->packetAddress;
			token = packet->GetToken();
		}

		bool created = false;
		NetworkConnection *connection = FindConnection(address);
		if (!connection)
		{
			// Every place is taken: the peer hears so under its token, and its data goes.
			if (CountJoined() >= maxConnections)
			{
				uint32 reason = kRefuseFull;
				DropAdmitted(address);
				SendControlPacket(address, kControlRefuse, &reason, &token);
				continue;
			}

			if (!MakeRoomForPending(address))
			{
				return (false);
			}

			connection = new NetworkConnection(address, kConnectionConnected);
			if (!connection)
			{
				DropAdmitted(address);
				continue;
			}

			ResetSequences(connection, (uint32) (token >> 32));
			connection->connectionToken = token;
			connection->tokenFlag = true;
			connection->joinPending = true;
			connection->heardTime = now;
			connection->acceptTime = now;
			connectionMap.Insert(connection);
			ForgetAnswered(address);
			created = true;
		}

		bool acknowledged = false;
		{
			MutexLock receiveLock(&receiveMutex);
			MutexLock controlLock(&controlSendMutex);
			MutexLock sendLock(&connectionSendMutex);
			MutexLock acknowledgeLock(&acknowledgeMutex);
			NetworkPacket *packet = receivedList.First();
			while (packet)
			{
				NetworkPacket *next = packet->Next();
				if ((packet->admitFlag) && (packet->packetAddress == address))
				{
					packet->admitFlag = false;
					int32 outcome = ClassifyConnectionDatagram(connection, packet, false, &acknowledged);
					if (outcome != kDatagramAccepted)
					{
						badDatagramCount += (outcome == kDatagramBad);
						freeReceiveList.Append(packet);
					}
				}

				packet = next;
			}
		}

		if (acknowledged)
		{
			SendPendingPackets();
		}

		if (created)
		{
			RaiseEvent(kNetworkPeerConnected, address, 0);
			if (localAddress == 0)
			{
				return (false);
			}
		}
	}
}

void NetworkMgr::DropAdmitted(const NetworkAddress& address)
{
	MutexLock receiveLock(&receiveMutex);
	NetworkPacket *packet = receivedList.First();
	while (packet)
	{
		NetworkPacket *next = packet->Next();
		if ((packet->admitFlag) && (packet->packetAddress == address))
		{
			freeReceiveList.Append(packet);
		}

		packet = next;
	}
}

bool NetworkMgr::MakeRoomForPending(const NetworkAddress& address)
{
	// Peers that have not joined wait in a table of their own: a few from one address, a few more in all,
	// and the oldest gives way. False when an event callback closed the manager.
	for (;;)
	{
		NetworkConnection *oldest = nullptr;
		NetworkConnection *oldestHere = nullptr;
		int32 count = 0;
		int32 countHere = 0;
		for (NetworkConnection *connection = connectionMap.First(); connection; connection = connection->Next())
		{
			if (!connection->Pending())
			{
				continue;
			}

			count++;
			if ((!oldest) || (TimeDifference(connection->acceptTime, oldest->acceptTime) < 0))
			{
				oldest = connection;
			}

			if (connection->connectionAddress.address == address.address)
			{
				countHere++;
				if ((!oldestHere) || (TimeDifference(connection->acceptTime, oldestHere->acceptTime) < 0))
				{
					oldestHere = connection;
				}
			}
		}

		NetworkConnection *victim = (countHere >= kMaxPendingPerAddress) ? oldestHere : ((count >= kMaxPendingConnections) ? oldest : nullptr);
		if (!victim)
		{
			return (true);
		}

		DeleteConnection(victim, kNetworkPeerTimedOut, 0);
		if (localAddress == 0)
		{
			return (false);
		}
	}
}

void NetworkMgr::UpdateConnections(int32 now)
{
	bool requeued = false;
	NetworkConnection *connection = connectionMap.First();
	while (connection)
	{
		NetworkConnection *next = connection->Next();
		int32 outcome = kConnectionKeep;
		{
			MutexLock sendLock(&connectionSendMutex);
			MutexLock acknowledgeLock(&acknowledgeMutex);
			outcome = UpdateConnection(connection, now, &requeued);
		}

		// Control datagrams and events wait until the two later locks are free: the control-send lock comes
		// before them, and a callback may send.
		const NetworkAddress address = connection->connectionAddress;
		const uint64 token = connection->connectionToken;
		switch (outcome)
		{
			case kConnectionSendConnect:
				SendControlPacket(address, kControlConnect, &protocolIdentifier);
				break;

			case kConnectionSendDisconnect:
				SendControlPacket(address, kControlDisconnect, nullptr, (connection->tokenFlag) ? &token : nullptr);
				break;

			case kConnectionTimedOut:
				DeleteConnection(connection, kNetworkPeerTimedOut, 0);
				break;

			case kConnectionFailed:
				DeleteConnection(connection, kNetworkConnectFailed, 0);
				break;

			case kConnectionDropped:
				DeleteConnection(connection, -1, 0);
				break;

			default:
				break;
		}

		if (localAddress == 0)
		{
			return;
		}

		connection = next;
	}

	if (requeued)
	{
		SendPendingPackets();
	}
}

int32 NetworkMgr::UpdateConnection(NetworkConnection *connection, int32 now, bool *requeued)
{
	if (connection->connectionState == kConnectionConnected)
	{
		NetworkPacket *packet = connection->awaitingList.First();
		while (packet)
		{
			NetworkPacket *next = packet->Next();
			if (TimeDifference(now, packet->sendTime) >= packet->resendInterval)
			{
				if (++packet->sendCount >= maxAttempts)
				{
					connection->freeList.Append(packet);
					return (kConnectionTimedOut);
				}

				packet->resendInterval += packet->resendInterval / 4;
				connection->outgoingList.Append(packet);
				*requeued = true;
			}

			packet = next;
		}

		// A peer that talks at the transport level but never joins the game must not wait for ever either.
		if ((connection->joinPending) && (joinTimeout > 0) && (TimeDifference(now, connection->acceptTime) >= joinTimeout))
		{
			return (kConnectionTimedOut);
		}

		if (connection->heardFlag)
		{
			connection->heardFlag = false;
			connection->heardTime = now;
		}
		else if ((idleTimeout > 0) && (TimeDifference(now, connection->heardTime) >= idleTimeout))
		{
			return (kConnectionTimedOut);
		}

		return (kConnectionKeep);
	}

	if (TimeDifference(now, connection->requestTime) < retryInterval)
	{
		return (kConnectionKeep);
	}

	connection->requestCount++;
	connection->requestTime = now;
	bool connecting = (connection->connectionState == kConnectionConnecting);
	if (connection->requestCount < maxAttempts)
	{
		return ((connecting) ? kConnectionSendConnect : kConnectionSendDisconnect);
	}

	return ((connecting) ? kConnectionFailed : kConnectionDropped);
}

bool NetworkMgr::ConfirmJoin(const NetworkAddress& address)
{
	MutexLock connectionLock(&connectionMutex);
	NetworkConnection *connection = FindConnection(address);
	if (!connection)
	{
		return (false);
	}

	if (!connection->joinPending)
	{
		return (true);
	}

	// Several peers may have come to join for the last place at once.
	if (CountJoined() >= maxConnections)
	{
		uint32 reason = kRefuseFull;
		const uint64 token = connection->connectionToken;
		DeleteConnection(connection, -1, 0);
		SendControlPacket(address, kControlRefuse, &reason, &token);
		return (false);
	}

	connection->joinPending = false;
	return (true);
}

void NetworkMgr::DeleteConnection(NetworkConnection *connection, int32 event, uint32 value)
{
	// Deleted before the event, so that a callback that ends the manager finds nothing left to delete.
	const NetworkAddress address = connection->connectionAddress;
	FlushAddress(address);
	delete connection;

	if (event >= 0)
	{
		RaiseEvent(event, address, value);
	}
}

void NetworkMgr::FlushAddress(const NetworkAddress& address)
{
	{
		MutexLock receiveLock(&receiveMutex);
		MovePackets(&receivedList, &freeReceiveList, address);
	}

	MutexLock controlLock(&controlSendMutex);
	MovePackets(&controlSendList, &freeSendList, address);
}

bool NetworkMgr::AnswerOnce(const NetworkAddress& address)
{
	for (const NetworkAddress& answered : answeredAddress)
	{
		if (answered == address)
		{
			return (false);
		}
	}

	constexpr int32 kAnsweredCount = sizeof(answeredAddress) / sizeof(answeredAddress[0]);
	answeredAddress[answeredIndex] = address;
	answeredIndex = (answeredIndex + 1) % kAnsweredCount;
	return (true);
}

void NetworkMgr::ClearAnswered(void)
{
	for (NetworkAddress& answered : answeredAddress)
	{
		answered = NetworkAddress{0, 0};
	}

	answeredIndex = 0;
}

void NetworkMgr::ForgetAnswered(const NetworkAddress& address)
{
	for (NetworkAddress& answered : answeredAddress)
	{
		if (answered == address)
		{
			answered = NetworkAddress{0, 0};
		}
	}
}

void NetworkMgr::RaiseEvent(int32 event, const NetworkAddress& address, uint32 value)
{
	if (eventProc)
	{
		(*eventProc)(event, address, value, eventCookie);
	}
}

int32 NetworkMgr::GetPing(const NetworkAddress& address)
{
	MutexLock connectionLock(&connectionMutex);
	const NetworkConnection *connection = FindConnection(address);
	return ((connection) ? connection->connectionPing : -1);
}

int32 NetworkMgr::GetPacketCount(const NetworkAddress& address, uint32 mask)
{
	MutexLock connectionLock(&connectionMutex);
	const NetworkConnection *connection = FindConnection(address);
	if (!connection)
	{
		return (0);
	}

	int32 count = 0;
	{
		MutexLock sendLock(&connectionSendMutex);
		count = CountFlaggedPackets(connection->outgoingList, mask);
	}

	MutexLock acknowledgeLock(&acknowledgeMutex);
	return (count + CountFlaggedPackets(connection->awaitingList, mask));
}

int32 NetworkMgr::GetConnectionCount(void)
{
	MutexLock connectionLock(&connectionMutex);
	return (connectionMap.GetElementCount());
}

void NetworkMgr::GetPacketStatus(int32 *receivedCount, int32 *freeReceiveCount, int32 *controlCount, int32 *freeSendCount, int32 *badCount)
{
	{
		MutexLock receiveLock(&receiveMutex);
		*receivedCount = receivedList.GetElementCount();
		*freeReceiveCount = freeReceiveList.GetElementCount();
		*badCount = badDatagramCount;
	}

	MutexLock controlLock(&controlSendMutex);
	*controlCount = controlSendList.GetElementCount();
	*freeSendCount = freeSendList.GetElementCount();
}

DomainNameResolver *NetworkMgr::ResolveAddress(const char *name)
{
	DomainNameResolver *resolver = new DomainNameResolver;
	if (!resolver)
	{
		return (nullptr);
	}

	uintptr handle = Platform::StartHostLookup(name);
	if (handle == 0)
	{
		delete resolver;
		return (nullptr);
	}

	resolver->lookupHandle = handle;
	resolver->resolveStatus = kNetworkResolvePending;
	resolverList.Append(resolver);
	return (resolver);
}

void NetworkMgr::HandleResolveMessage(uint32 status, uintptr handle)
{
	if (handle == DomainNameResolver::kNoLookupHandle)
	{
		return;
	}

	for (DomainNameResolver *resolver = resolverList.First(); resolver; resolver = resolver->Next())
	{
		if (resolver->lookupHandle == handle)
		{
			bool found = Platform::FinishHostLookup(handle, &resolver->hostEntry);
			resolver->resolveStatus = ((status == 0) && (found)) ? kEngineOkay : kNetworkResolveNotFound;
			resolver->lookupHandle = DomainNameResolver::kNoLookupHandle;
			return;
		}
	}
}
