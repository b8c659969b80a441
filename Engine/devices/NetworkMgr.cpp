#include "devices/NetworkMgr.h"
#include "core/Thread.h"
#include "core/TimeMgr.h"

#include <string.h>

KZ_DEFINE_MANAGER(NetworkMgr, TheNetworkMgr)

using namespace Kz;

namespace
{
	constexpr int32 kDefaultMaxConnections = 8;
	constexpr uint32 kDefaultProtocolIdentifier = 1;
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

	// A sequence within the window on either side of the last one delivered belongs to the connection: a new
	// datagram or the resend of one whose acknowledgement was lost. Bytes made up by a stranger hardly ever
	// come this close.
	bool NearSequence(uint32 sequence, uint32 last)
	{
		return ((InsideWindow(sequence, last)) || (InsideWindow(last, sequence)));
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
	memset(packetData, 0, sizeof(packetData));
}

void NetworkPacket::Build(const NetworkAddress& address, uint32 header, const void *payload, uint32 size)
{
	packetAddress = address;
	packetHeader = header;
	packetFlags = 0;
	packetLength = size + kDatagramHeaderSize;
	WriteNetworkWord(packetData, header);
	if (size != 0)
	{
		memcpy(packetData + kDatagramHeaderSize, payload, size);
		NetworkMgr::ScramblePayload(packetData, packetLength);
	}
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
	peerHeard = false;
	acceptPending = false;
	joinPending = false;
	acceptTime = 0;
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

		// Until the peer accepts, the sequences are not agreed, so data would arrive numbered wrongly.
		NetworkConnection *connection = FindConnection(address);
		if ((!connection) || (connection->connectionState == kConnectionConnecting))
		{
			return (kNetworkNoConnection);
		}

		MutexLock sendLock(&connectionSendMutex);
		NetworkPacket *packet = connection->freeList.First();
		if (!packet)
		{
			return (kNetworkBufferFull);
		}

		uint32 header = kUnorderedHeader;
		if (kind == kPacketReliable)
		{
			connection->lastReliableSent = NextSequence(connection->lastReliableSent);
			header = connection->lastReliableSent;
		}
		else if (kind == kPacketUnreliable)
		{
			connection->lastUnreliableSent = NextSequence(connection->lastUnreliableSent);
			header = connection->lastUnreliableSent;
		}

		// Scrambled once here, so that every resend carries the same bytes.
		packet->Build(address, header, data, size);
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

EngineResult NetworkMgr::SendControlPacket(const NetworkAddress& address, uint32 type, const uint32 *value)
{
	uint8 bytes[4];
	if (value)
	{
		WriteNetworkWord(bytes, *value);
	}

	return (QueueManagerPacket(address, type, bytes, (value) ? 4 : 0));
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

		packet->Build(address, header, payload, size);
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
			int32 outcome = ClassifyDatagram(packet, scratch, now, &acknowledged);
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

int32 NetworkMgr::ClassifyDatagram(NetworkPacket *packet, bool scratch, int32 now, bool *acknowledged)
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

	bool payload = (length > kDatagramHeaderSize);
	uint32 kind = header >> 29;
	if (kind == kPacketAcknowledge)
	{
		if (payload)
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

			return (((payload) && (header == kConnectionlessHeader)) ? kDatagramAccepted : kDatagramBad);

		case kPacketReliable:
		case kPacketUnreliable:
		case kPacketUnordered:
			break;

		default:
			return (kDatagramBad);
	}

	if ((!payload) || ((kind == kPacketUnordered) && (header != kUnorderedHeader)))
	{
		return (kDatagramBad);
	}

	NetworkConnection *connection = FindConnection(address);
	if ((!connection) || (connection->connectionState != kConnectionConnected))
	{
		return (kDatagramDropped);
	}

	// Only what passes the connection's checks keeps its peer heard: a stranger's bytes sent from the peer's
	// address, or a repeated connect request, must not hold the place.
	if (kind == kPacketReliable)
	{
		return (ClassifyReliable(connection, packet, acknowledged));
	}

	if (kind == kPacketUnreliable)
	{
		if (NearSequence(header, connection->lastUnreliableDelivered))
		{
			connection->Hear();
		}

		if (!SequenceNewer(header, connection->lastUnreliableDelivered))
		{
			return (kDatagramDropped);
		}

		return ((InsideWindow(header, connection->lastUnreliableDelivered)) ? kDatagramAccepted : kDatagramBad);
	}

	connection->Hear();
	return (kDatagramAccepted);
}

void NetworkMgr::ReceiveAccept(const NetworkPacket *packet, int32 now)
{
	// The accept takes effect as it arrives, not at the next NetworkTask: the peer may send data right behind
	// it, and a connection still connecting would drop that data, which then waits for a resend. The event is
	// raised on the main thread when NetworkTask reaches the accept in the received list.
	if ((packet->packetHeader != kControlAccept) || (packet->packetLength != kDatagramHeaderSize + 4))
	{
		return;
	}

	NetworkConnection *connection = FindConnection(packet->packetAddress);
	if ((!connection) || (connection->connectionState != kConnectionConnecting))
	{
		return;
	}

	ResetSequences(connection, ReadNetworkWord(packet->packetData + kDatagramHeaderSize));
	connection->connectionState = kConnectionConnected;
	connection->heardTime = now;
	connection->heardFlag = false;
	connection->acceptPending = true;
}

int32 NetworkMgr::ClassifyReliable(NetworkConnection *connection, NetworkPacket *packet, bool *acknowledged)
{
	uint32 header = packet->packetHeader;
	uint32 last = connection->lastReliableDelivered;
	bool newer = SequenceNewer(header, last);
	bool inside = InsideWindow(header, last);
	if (NearSequence(header, last))
	{
		connection->Hear();
	}

	// A datagram ahead of a gap waits in a receive buffer until the gap is filled. If such datagrams took every
	// buffer, the one that fills the gap could never be read and the peer would time out; so an early one may
	// not take the last free buffer. Left unacknowledged, it is sent again.
	if ((newer) && (inside) && (header != NextSequence(last)) && (!packet->Next()))
	{
		return (kDatagramDropped);
	}

	NetworkPacket *acknowledgement = freeSendList.First();
	if (acknowledgement)
	{
		acknowledgement->Build(packet->packetAddress, kAcknowledgeBits | (header & kSequenceMask), nullptr, 0);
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
	if (!connection)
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

EngineResult NetworkMgr::ReceivePacket(NetworkAddress *from, uint32 *size, void *buffer)
{
	MutexLock connectionLock(&connectionMutex);
	MutexLock receiveLock(&receiveMutex);

	NetworkPacket *packet = receivedList.First();
	while (packet)
	{
		NetworkPacket *next = packet->Next();
		uint32 kind = packet->GetPacketKind();
		if (kind == kPacketControl)
		{
			packet = next;
			continue;
		}

		bool deliver = true;
		if ((kind == kPacketReliable) || (kind == kPacketUnreliable))
		{
			NetworkConnection *connection = FindConnection(packet->packetAddress);
			uint32 header = packet->packetHeader;
			if (!connection)
			{
				deliver = false;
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
			else if (SequenceNewer(header, connection->lastUnreliableDelivered))
			{
				connection->lastUnreliableDelivered = header;
			}
			else
			{
				deliver = false;
			}
		}

		if (deliver)
		{
			*from = packet->packetAddress;
			*size = packet->packetLength - kDatagramHeaderSize;
			memcpy(buffer, packet->packetData + kDatagramHeaderSize, *size);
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
	if (HandleControlPackets())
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

			address = packet->packetAddress;
			type = packet->packetHeader;
			uint32 length = packet->packetLength;
			if (type == kControlDisconnect)
			{
				valid = (length == kDatagramHeaderSize);
			}
			else if ((type <= kControlRefuse) && (length == kDatagramHeaderSize + 4))
			{
				value = ReadNetworkWord(packet->packetData + kDatagramHeaderSize);
				valid = true;
			}

			freeReceiveList.Append(packet);
			if (!valid)
			{
				badDatagramCount++;
				continue;
			}
		}

		HandleControlPacket(address, type, value);
		if (localAddress == 0)
		{
			return (false);
		}
	}
}

void NetworkMgr::HandleControlPacket(const NetworkAddress& address, uint32 type, uint32 value)
{
	if (type == kControlDisconnect)
	{
		HandleDisconnect(address);
		return;
	}

	if (type == kControlConnect)
	{
		HandleConnect(address, value);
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
		if ((connection->acceptPending) && (connection->connectionState == kConnectionConnected))
		{
			connection->acceptPending = false;
			RaiseEvent(kNetworkConnectAccepted, address, 0);
		}

		return;
	}

	if (connection->connectionState == kConnectionConnecting)
	{
		DeleteConnection(connection, kNetworkConnectFailed, value);
	}
}

void NetworkMgr::HandleDisconnect(const NetworkAddress& address)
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

	// A connection that is closing itself takes the peer's disconnect as the answer to its own.
	if (connection->connectionState == kConnectionDisconnecting)
	{
		DeleteConnection(connection, -1, 0);
		return;
	}

	FlushAddress(address);
	SendControlPacket(address, kControlDisconnect);
	DeleteConnection(connection, kNetworkPeerClosed, 0);
}

void NetworkMgr::HandleConnect(const NetworkAddress& address, uint32 value)
{
	if (value != protocolIdentifier)
	{
		uint32 reason = kRefuseProtocol;
		SendControlPacket(address, kControlRefuse, &reason);
		return;
	}

	// A peer that has not been heard on the connection accepted here lost our accept and asks again: it gets
	// the same answer, before the capacity test, so that a peer that took the last place is not refused as
	// full; nothing of the connection starts over, its join time included. Any other request from an address
	// that has a connection is refused, since that place is taken already.
	uint32 reason = (maxConnections <= 0) ? kRefuseNoConnections : kRefuseFull;
	NetworkConnection *connection = FindConnection(address);
	if (connection)
	{
		if ((connection->joinPending) && (!connection->peerHeard))
		{
			uint32 sequence = connection->initialSequence;
			SendControlPacket(address, kControlAccept, &sequence);
		}
		else
		{
			SendControlPacket(address, kControlRefuse, &reason);
		}

		return;
	}

	if (connectionMap.GetElementCount() >= maxConnections)
	{
		SendControlPacket(address, kControlRefuse, &reason);
		return;
	}

	connection = new NetworkConnection(address, kConnectionConnected);
	if (!connection)
	{
		reason = kRefuseFull;
		SendControlPacket(address, kControlRefuse, &reason);
		return;
	}

	// From the system's random source, not the game's generator: a guessable initial sequence would let a
	// third party forge datagrams of the connection.
	uint32 sequence = Platform::UnpredictableWord() & kSequenceMask;
	ResetSequences(connection, sequence);
	connection->heardTime = networkTime.load();
	connection->joinPending = true;
	connection->acceptTime = connection->heardTime;
	connectionMap.Insert(connection);
	ForgetAnswered(address);

	SendControlPacket(address, kControlAccept, &sequence);
	RaiseEvent(kNetworkPeerConnected, address, 0);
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
		switch (outcome)
		{
			case kConnectionSendConnect:
				SendControlPacket(address, kControlConnect, &protocolIdentifier);
				break;

			case kConnectionSendDisconnect:
				SendControlPacket(address, kControlDisconnect);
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

		// A peer that talks at the transport level but never joins the game must not hold its place either.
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

void NetworkMgr::ConfirmJoin(const NetworkAddress& address)
{
	MutexLock connectionLock(&connectionMutex);
	NetworkConnection *connection = FindConnection(address);
	if (connection)
	{
		connection->joinPending = false;
	}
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
