#pragma once

#include <atomic>

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		enum SocketResult
		{
			kSocketOkay,
			kSocketWouldBlock,		// the send buffer is full; Wait reports kSocketWritable when it has room
			kSocketEmpty,			// nothing left to receive
			kSocketTooLarge,		// a datagram longer than the buffer was read and discarded
			kSocketFailed
		};

		enum
		{
			kSocketReadable		= 1 << 0,
			kSocketWritable		= 1 << 1,
			kSocketQuit			= 1 << 2
		};

		// A non-blocking UDP socket with broadcast enabled, and a wake-up channel that lets other threads end or
		// redirect the one thread that waits on it. Addresses and ports are in host order. Send may be called from
		// any thread; Receive and Wait belong to the waiting thread.
		class Socket
		{
			private:

				int32					socketDescriptor;
				int32					wakeDescriptor;
				std::atomic<bool>		quitFlag;
				std::atomic<bool>		writeWaitFlag;

				uint32					localAddress;
				uint16					localPort;
				uint32					broadcastAddress;

				void Wake(void);


			public:

				Socket();
				~Socket();

				Socket(const Socket&) = delete;
				Socket& operator =(const Socket&) = delete;

				bool IsOpen(void) const
				{
					return (socketDescriptor >= 0);
				}

				uint32 GetLocalAddress(void) const
				{
					return (localAddress);
				}

				uint16 GetLocalPort(void) const
				{
					return (localPort);
				}

				// The broadcast address of the bound interface, or 255.255.255.255 when it has none.
				uint32 GetBroadcastAddress(void) const
				{
					return (broadcastAddress);
				}

				// Binds to the address and port (0: any free one). Address 0 binds to every address, and the socket
				// then reports this machine's first IPv4 interface that is up and not loopback (else 127.0.0.1) as
				// its address, with that interface's broadcast address. False, leaving the socket closed, when any
				// step fails.
				bool Open(uint32 address, uint16 port);
				void Close(void);

				// kSocketWouldBlock also asks the waiting thread to watch for room (RequestWritable).
				SocketResult Send(uint32 address, uint16 port, const void *data, uint32 size);

				// Makes the waiting thread's Wait report kSocketWritable once the socket has room; it polls for room
				// only on request, since an idle socket always has some.
				void RequestWritable(void);

				// Reads one datagram of at most size bytes into the buffer.
				SocketResult Receive(void *buffer, uint32 size, uint32 *address, uint16 *port, uint32 *length);

				// Waits until the socket can be read, can be written after a send returned kSocketWouldBlock, or
				// Quit was called; returns the kSocket flags, 0 when the time ran out (negative: no limit).
				uint32 Wait(int32 milliseconds);

				// Makes the waiting thread's Wait return kSocketQuit, now or at its next call.
				void Quit(void);
		};

		// A word from the system's random source, for values that a peer must not guess (initial sequences).
		uint32 UnpredictableWord(void);

		// One host found by name: its official name and its first IPv4 address in host order.
		struct HostEntry
		{
			char		name[256];
			uint32		address;
		};

		// Looks a name up, blocking; false when the name is unknown. Runs on a lookup thread of its own.
		typedef bool HostLookupProc(const char *name, HostEntry *entry);

		// Replaces the system's look-up (null restores it); tests install one that never touches the network.
		void SetHostLookupProc(HostLookupProc *proc);

		// Starts a look-up on a thread of its own and returns its handle (never 0), or 0 when it cannot start (a
		// name longer than 255 characters, or no thread). When it ends, PostResolveEvent(status, handle) tells the
		// main thread: status 0 found, 1 not found. A cancelled look-up posts nothing.
		uintptr StartHostLookup(const char *name);

		// Takes the result of a finished look-up and forgets the look-up; false when it found nothing, is
		// unknown or has not finished (an unfinished one is kept).
		bool FinishHostLookup(uintptr handle, HostEntry *entry);
		void CancelHostLookup(uintptr handle);
	}
}
