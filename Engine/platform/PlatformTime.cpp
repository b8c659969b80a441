#include "platform/PlatformTime.h"

#include <sched.h>

void Kz::Platform::SleepMilliseconds(int32 milliseconds)
{
	if (milliseconds <= 0)
	{
		sched_yield();
		return;
	}

	timespec request;
	request.tv_sec = milliseconds / 1000;
	request.tv_nsec = (long) (milliseconds % 1000) * 1000000L;
	while (nanosleep(&request, &request) != 0)
	{
	}
}
