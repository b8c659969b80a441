/*
 * Starts and joins pthreads and implements a small set of events that threads use to signal each
 * other. StartThread hands the entry procedure and its cookie to RunThread in a heap block, since
 * its own stack frame may be gone before the new thread reads them. EventSet keeps its events as
 * bits guarded by one mutex.
 */
#include "platform/PlatformThread.h"

#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

using namespace Kz;

static_assert(sizeof(pthread_t) <= sizeof(Platform::ThreadHandle), "a thread handle must hold a pthread_t");

namespace
{
#if defined(KZ_SANITIZE) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr uint32 kMinimumStackSize = 0x40000;
#else
	constexpr uint32 kMinimumStackSize = 0x4000;
#endif

	struct ThreadStart
	{
		Platform::ThreadEntryProc	*proc;
		void						*cookie;
	};

	void *RunThread(void *data)
	{
		ThreadStart start = *static_cast<ThreadStart *>(data);
		// The new thread owns the block and frees it before the call, so nothing leaks however the
		// procedure ends.
		delete static_cast<ThreadStart *>(data);
		(*start.proc)(start.cookie);
		return (nullptr);
	}
}

Platform::EventSet::EventSet(int32 count)
{
	eventFlags = 0;
	// Clamped to 1 through kMaxEventCount: 0 gives one event and 9 gives four.
	eventCount = (count < 1) ? 1 : ((count > kMaxEventCount) ? kMaxEventCount : count);
}

void Platform::EventSet::Set(int32 index)
{
	if ((index < 0) || (index >= eventCount))
	{
		return;
	}

	{
		std::lock_guard<std::mutex> guard(eventMutex);
		eventFlags |= 1U << index;
	}

	eventCondition.notify_all();
}

int32 Platform::EventSet::Wait(int32 milliseconds)
{
	std::unique_lock<std::mutex> guard(eventMutex);
	if (milliseconds < 0)
	{
		// Testing the flags catches events set before the wait began and ignores spurious
		// wake-ups.
		eventCondition.wait(guard, [this] { return (eventFlags != 0); });
	}
	else if (!eventCondition.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return (eventFlags != 0); }))
	{
		return (-1);
	}

	// The flags are not zero here, as __builtin_ctz requires. Flags of binary 0110 return 1 and
	// leave 0100 for the next wait.
	int32 index = __builtin_ctz(eventFlags);
	eventFlags &= ~(1U << index);
	return (index);
}

bool Platform::StartThread(ThreadEntryProc *proc, void *cookie, uint32 stackSize, ThreadHandle *handle)
{
	pthread_attr_t attributes;
	if (pthread_attr_init(&attributes) != 0)
	{
		return (false);
	}

	// The system's own minimum may be larger than ours; pthread refuses a stack below it.
	size_t size = (stackSize < kMinimumStackSize) ? kMinimumStackSize : stackSize;
	long systemMinimum = sysconf(_SC_THREAD_STACK_MIN);
	if ((systemMinimum > 0) && (size < (size_t) systemMinimum))
	{
		size = (size_t) systemMinimum;
	}

	pthread_attr_setstacksize(&attributes, size);

	ThreadStart *start = new ThreadStart{proc, cookie};
	pthread_t thread;
	int error = pthread_create(&thread, &attributes, &RunThread, start);
	pthread_attr_destroy(&attributes);
	if (error != 0)
	{
		// No thread took the block over, so it is freed here.
		delete start;
		return (false);
	}

	*handle = (ThreadHandle) thread;
	return (true);
}

void Platform::JoinThread(ThreadHandle handle)
{
	pthread_join((pthread_t) handle, nullptr);
}

void Platform::YieldThread(void)
{
	sched_yield();
}
