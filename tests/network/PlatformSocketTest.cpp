/*
 * Checks Platform::Socket with real datagrams over loopback, so the tests need no outside network.
 * Sockets open on port 0 and the sender asks GetLocalPort where to send, which avoids clashes over
 * fixed ports. Wait reports what is ready, and 0 when nothing is.
 */
#include "platform/PlatformSocket.h"

#include <gtest/gtest.h>
#include <string.h>
#include <thread>

using namespace Kz;

namespace
{
	constexpr uint32 kLoopback = 0x7F000001;
}

TEST(PlatformSocketTest, DatagramsCarryTheSenderAndOverLongOnesAreToldApart)
{
	Platform::Socket a;
	Platform::Socket b;
	ASSERT_TRUE(a.Open(kLoopback, 0));
	ASSERT_TRUE(b.Open(kLoopback, 0));
	EXPECT_EQ(a.GetLocalAddress(), kLoopback);
	EXPECT_NE(a.GetLocalPort(), 0);

	uint8 big[300];
	memset(big, 7, sizeof(big));
	ASSERT_EQ(a.Send(kLoopback, b.GetLocalPort(), big, sizeof(big)), Platform::kSocketOkay);
	ASSERT_EQ(a.Send(kLoopback, b.GetLocalPort(), "ping", 4), Platform::kSocketOkay);

	ASSERT_EQ(b.Wait(2000), (uint32) Platform::kSocketReadable);
	uint8 buffer[256];
	uint32 address = 0;
	uint16 port = 0;
	uint32 length = 0;
	// The length is the datagram's full 300 bytes, not the 256 that fit. The call also consumes
	// it, so the next one gets "ping".
	EXPECT_EQ(b.Receive(buffer, sizeof(buffer), &address, &port, &length), Platform::kSocketTooLarge);
	EXPECT_EQ(length, 300U);

	ASSERT_EQ(b.Receive(buffer, sizeof(buffer), &address, &port, &length), Platform::kSocketOkay);
	EXPECT_EQ(length, 4U);
	EXPECT_EQ(memcmp(buffer, "ping", 4), 0);
	EXPECT_EQ(address, kLoopback);
	EXPECT_EQ(port, a.GetLocalPort());

	EXPECT_EQ(b.Receive(buffer, sizeof(buffer), &address, &port, &length), Platform::kSocketEmpty);
	EXPECT_EQ(b.Wait(0), 0U);
}

TEST(PlatformSocketTest, QuitEndsAWaitFromAnotherThread)
{
	Platform::Socket socket;
	ASSERT_TRUE(socket.Open(kLoopback, 0));

	uint32 events = 0;
	std::thread waiter([&socket, &events] { events = socket.Wait(-1); });
	// Quit may run before the thread reaches Wait, so the request must stay pending until then.
	socket.Quit();
	waiter.join();
	EXPECT_EQ(events, (uint32) Platform::kSocketQuit);

	// Opening again starts without the old request.
	ASSERT_TRUE(socket.Open(kLoopback, 0));
	EXPECT_EQ(socket.Wait(0), 0U);

	// Room is reported only when asked for, and then once.
	socket.RequestWritable();
	EXPECT_EQ(socket.Wait(2000), (uint32) Platform::kSocketWritable);
	EXPECT_EQ(socket.Wait(0), 0U);
}

TEST(PlatformSocketTest, AnAddressNoInterfaceHasCannotBeBound)
{
	Platform::Socket socket;
	EXPECT_FALSE(socket.Open(0xC0000201, 0));
	EXPECT_FALSE(socket.IsOpen());
	EXPECT_EQ(socket.GetLocalAddress(), 0U);
}
