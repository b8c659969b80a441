#include "platform/PlatformSocket.h"
#include "platform/PlatformWindow.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <time.h>

using namespace Kz;

namespace
{
	constexpr uint32 kLoopbackAddress = 0x7F000001;
	constexpr uint32 kAllOnesAddress = 0xFFFFFFFF;

	sockaddr_in MakeSocketAddress(uint32 address, uint16 port)
	{
		sockaddr_in socketAddress = {};
		socketAddress.sin_family = AF_INET;
		socketAddress.sin_addr.s_addr = htonl(address);
		socketAddress.sin_port = htons(port);
		return (socketAddress);
	}

	// Finds the interface that has the address, or with address 0 the first that is up and not loopback. Gives
	// its address and its broadcast address, which an interface without one (loopback) takes from its net
	// mask, as the loopback net 127.255.255.255; false when there is none.
	bool FindInterface(uint32 address, uint32 *found, uint32 *broadcast)
	{
		ifaddrs *list = nullptr;
		if (getifaddrs(&list) != 0)
		{
			return (false);
		}

		bool result = false;
		for (const ifaddrs *entry = list; entry; entry = entry->ifa_next)
		{
			if ((!entry->ifa_addr) || (entry->ifa_addr->sa_family != AF_INET) || ((entry->ifa_flags & IFF_UP) == 0))
			{
				continue;
			}

			uint32 interfaceAddress = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr);
			bool match = (address != 0) ? (interfaceAddress == address) : ((entry->ifa_flags & IFF_LOOPBACK) == 0);
			if (!match)
			{
				continue;
			}

			*found = interfaceAddress;
			*broadcast = kAllOnesAddress;
			if ((entry->ifa_flags & IFF_BROADCAST) && (entry->ifa_broadaddr) && (entry->ifa_broadaddr->sa_family == AF_INET))
			{
				*broadcast = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_broadaddr)->sin_addr.s_addr);
			}
			else if ((entry->ifa_netmask) && (entry->ifa_netmask->sa_family == AF_INET))
			{
				uint32 mask = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr);
				*broadcast = interfaceAddress | ~mask;
			}

			result = true;
			break;
		}

		freeifaddrs(list);
		return (result);
	}
}

Platform::Socket::Socket() : quitFlag(false), writeWaitFlag(false)
{
	socketDescriptor = -1;
	wakeDescriptor = -1;
	localAddress = 0;
	localPort = 0;
	broadcastAddress = kAllOnesAddress;
}

Platform::Socket::~Socket()
{
	Close();
}

bool Platform::Socket::Open(uint32 address, uint16 port)
{
	Close();

	// The address reported as this machine's is the interface's; without a given address the socket is bound
	// to every address, since one bound to a single interface receives neither the broadcasts sent to that
	// interface's net nor datagrams sent to 127.0.0.1, so no query could find a host.
	uint32 interfaceAddress = address;
	uint32 broadcast = kAllOnesAddress;
	if ((!FindInterface(address, &interfaceAddress, &broadcast)) && ((address != 0) || (!FindInterface(kLoopbackAddress, &interfaceAddress, &broadcast))))
	{
		interfaceAddress = (address != 0) ? address : kLoopbackAddress;
		broadcast = kAllOnesAddress;
	}

	uint32 bindAddress = (address != 0) ? address : INADDR_ANY;

	int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (descriptor < 0)
	{
		return (false);
	}

	int enable = 1;
	sockaddr_in socketAddress = MakeSocketAddress(bindAddress, port);
	socklen_t addressSize = sizeof(socketAddress);
	if ((setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable)) != 0)
		|| (bind(descriptor, reinterpret_cast<const sockaddr *>(&socketAddress), sizeof(socketAddress)) != 0)
		|| (getsockname(descriptor, reinterpret_cast<sockaddr *>(&socketAddress), &addressSize) != 0))
	{
		close(descriptor);
		return (false);
	}

	int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (wake < 0)
	{
		close(descriptor);
		return (false);
	}

	socketDescriptor = descriptor;
	wakeDescriptor = wake;
	quitFlag.store(false);
	writeWaitFlag.store(false);
	localAddress = interfaceAddress;
	localPort = ntohs(socketAddress.sin_port);
	broadcastAddress = broadcast;
	return (true);
}

void Platform::Socket::Close(void)
{
	if (socketDescriptor >= 0)
	{
		close(socketDescriptor);
		socketDescriptor = -1;
	}

	if (wakeDescriptor >= 0)
	{
		close(wakeDescriptor);
		wakeDescriptor = -1;
	}

	localAddress = 0;
	localPort = 0;
	broadcastAddress = kAllOnesAddress;
}

void Platform::Socket::Wake(void)
{
	uint64 one = 1;
	ssize_t written = write(wakeDescriptor, &one, sizeof(one));
	(void) written;		// a full counter already wakes the waiter
}

void Platform::Socket::RequestWritable(void)
{
	writeWaitFlag.store(true);
	Wake();
}

Platform::SocketResult Platform::Socket::Send(uint32 address, uint16 port, const void *data, uint32 size)
{
	sockaddr_in socketAddress = MakeSocketAddress(address, port);
	for (;;)
	{
		ssize_t sent = sendto(socketDescriptor, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&socketAddress), sizeof(socketAddress));
		if (sent >= 0)
		{
			return (((uint32) sent == size) ? kSocketOkay : kSocketFailed);
		}

		if (errno == EINTR)
		{
			continue;
		}

		if ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == ENOBUFS))
		{
			RequestWritable();
			return (kSocketWouldBlock);
		}

		return (kSocketFailed);
	}
}

Platform::SocketResult Platform::Socket::Receive(void *buffer, uint32 size, uint32 *address, uint16 *port, uint32 *length)
{
	for (;;)
	{
		sockaddr_in socketAddress = {};
		socklen_t addressSize = sizeof(socketAddress);

		// MSG_TRUNC gives the datagram's real length, so that an over-long one is told apart from one that fits.
		ssize_t received = recvfrom(socketDescriptor, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr *>(&socketAddress), &addressSize);
		if (received < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}

			return (((errno == EAGAIN) || (errno == EWOULDBLOCK)) ? kSocketEmpty : kSocketFailed);
		}

		*address = ntohl(socketAddress.sin_addr.s_addr);
		*port = ntohs(socketAddress.sin_port);
		*length = (uint32) received;
		return (((uint32) received > size) ? kSocketTooLarge : kSocketOkay);
	}
}

uint32 Platform::Socket::Wait(int32 milliseconds)
{
	for (;;)
	{
		pollfd descriptors[2] = {};
		descriptors[0].fd = wakeDescriptor;
		descriptors[0].events = POLLIN;
		descriptors[1].fd = socketDescriptor;
		descriptors[1].events = (short) (POLLIN | ((writeWaitFlag.load()) ? POLLOUT : 0));

		int count = poll(descriptors, 2, (milliseconds < 0) ? -1 : milliseconds);
		if (count < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}

			// A failing poll would fail again at once; ending the wait keeps the thread from spinning.
			return (kSocketQuit);
		}

		if (count == 0)
		{
			return (0);
		}

		if (descriptors[0].revents & POLLIN)
		{
			uint64 value = 0;
			ssize_t readSize = read(wakeDescriptor, &value, sizeof(value));
			(void) readSize;
			if (quitFlag.load())
			{
				return (kSocketQuit);
			}
		}

		uint32 events = 0;
		if (descriptors[1].revents & (POLLIN | POLLERR))
		{
			events |= kSocketReadable;
		}

		if (descriptors[1].revents & POLLOUT)
		{
			writeWaitFlag.store(false);
			events |= kSocketWritable;
		}

		// A wake-up alone only changes what is polled for.
		if (events != 0)
		{
			return (events);
		}
	}
}

void Platform::Socket::Quit(void)
{
	quitFlag.store(true);
	if (wakeDescriptor >= 0)
	{
		Wake();
	}
}

uint32 Platform::UnpredictableWord(void)
{
	uint32 word = 0;
	if (getrandom(&word, sizeof(word), GRND_NONBLOCK) == (ssize_t) sizeof(word))
	{
		return (word);
	}

	// Without the system's pool (early boot), the clock's low bits are still unknown to a remote peer.
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	word = (uint32) ts.tv_nsec ^ ((uint32) ts.tv_sec * 0x9E3779B1U);
	return (word * 0x85EBCA6BU ^ (word >> 13));
}

namespace
{
	// A look-up in progress or finished and not yet collected. The record outlives a cancelled look-up until its
	// thread ends, so that the thread never writes into freed memory.
	struct HostLookupRecord
	{
		HostLookupRecord		*nextRecord;
		uintptr					lookupHandle;
		char					lookupName[256];
		Platform::HostEntry		hostEntry;
		bool					foundFlag;
		bool					doneFlag;
		bool					cancelFlag;
	};

	std::mutex lookupMutex;
	HostLookupRecord *firstLookupRecord = nullptr;
	uintptr nextLookupHandle = 1;
	std::atomic<Platform::HostLookupProc *> hostLookupProc(nullptr);

	bool SystemHostLookup(const char *name, Platform::HostEntry *entry)
	{
		addrinfo hints = {};
		hints.ai_family = AF_INET;
		hints.ai_socktype = SOCK_DGRAM;
		hints.ai_flags = AI_CANONNAME;

		addrinfo *result = nullptr;
		if ((getaddrinfo(name, nullptr, &hints, &result) != 0) || (!result))
		{
			return (false);
		}

		const char *official = (result->ai_canonname) ? result->ai_canonname : name;
		size_t length = strnlen(official, sizeof(entry->name) - 1);
		memcpy(entry->name, official, length);
		entry->name[length] = 0;
		entry->address = ntohl(reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr.s_addr);
		freeaddrinfo(result);
		return (true);
	}

	// Takes the record out of the list; the caller holds the lock.
	HostLookupRecord *UnlinkLookupRecord(uintptr handle)
	{
		for (HostLookupRecord **link = &firstLookupRecord; *link; link = &(*link)->nextRecord)
		{
			HostLookupRecord *record = *link;
			if (record->lookupHandle == handle)
			{
				*link = record->nextRecord;
				return (record);
			}
		}

		return (nullptr);
	}

	HostLookupRecord *FindLookupRecord(uintptr handle)
	{
		for (HostLookupRecord *record = firstLookupRecord; record; record = record->nextRecord)
		{
			if (record->lookupHandle == handle)
			{
				return (record);
			}
		}

		return (nullptr);
	}

	void *RunHostLookup(void *data)
	{
		HostLookupRecord *record = static_cast<HostLookupRecord *>(data);

		Platform::HostEntry entry = {};
		Platform::HostLookupProc *proc = hostLookupProc.load();
		bool found = (proc) ? (*proc)(record->lookupName, &entry) : SystemHostLookup(record->lookupName, &entry);
		entry.name[sizeof(entry.name) - 1] = 0;

		uintptr handle = record->lookupHandle;
		bool post = false;
		{
			std::lock_guard<std::mutex> guard(lookupMutex);
			if (record->cancelFlag)
			{
				UnlinkLookupRecord(handle);
				delete record;
			}
			else
			{
				record->hostEntry = entry;
				record->foundFlag = found;
				record->doneFlag = true;
				post = true;
			}
		}

		if (post)
		{
			Platform::PostResolveEvent((found) ? 0 : 1, handle);
		}

		return (nullptr);
	}
}

void Platform::SetHostLookupProc(HostLookupProc *proc)
{
	hostLookupProc.store(proc);
}

uintptr Platform::StartHostLookup(const char *name)
{
	size_t length = strlen(name);
	if (length >= sizeof(HostLookupRecord::lookupName))
	{
		return (0);
	}

	HostLookupRecord *record = new HostLookupRecord{};
	memcpy(record->lookupName, name, length + 1);

	std::lock_guard<std::mutex> guard(lookupMutex);
	record->lookupHandle = nextLookupHandle++;

	pthread_attr_t attributes;
	if (pthread_attr_init(&attributes) != 0)
	{
		delete record;
		return (0);
	}

	// Nobody waits for a look-up thread: a cancelled one finishes on its own and frees its record.
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	pthread_t thread;
	record->nextRecord = firstLookupRecord;
	firstLookupRecord = record;
	int error = pthread_create(&thread, &attributes, &RunHostLookup, record);
	pthread_attr_destroy(&attributes);
	if (error != 0)
	{
		UnlinkLookupRecord(record->lookupHandle);
		delete record;
		return (0);
	}

	return (record->lookupHandle);
}

bool Platform::FinishHostLookup(uintptr handle, HostEntry *entry)
{
	std::lock_guard<std::mutex> guard(lookupMutex);
	HostLookupRecord *record = FindLookupRecord(handle);
	if ((!record) || (!record->doneFlag))
	{
		return (false);
	}

	UnlinkLookupRecord(handle);
	bool found = record->foundFlag;
	if (found)
	{
		*entry = record->hostEntry;
	}

	delete record;
	return (found);
}

void Platform::CancelHostLookup(uintptr handle)
{
	std::lock_guard<std::mutex> guard(lookupMutex);
	HostLookupRecord *record = FindLookupRecord(handle);
	if (!record)
	{
		return;
	}

	if (record->doneFlag)
	{
		UnlinkLookupRecord(handle);
		delete record;
		return;
	}

	record->cancelFlag = true;
}
