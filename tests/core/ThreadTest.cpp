/*
 * Tests signals, threads and mutexes with real threads. Results come back through atomics, which
 * are read once the thread has been joined or its object deleted, except where a test watches a
 * running thread on purpose. The time limits are loose, so that a busy machine does not upset
 * them.
 */
#include "core/Thread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>

using namespace Kz;

namespace
{
	typedef std::chrono::steady_clock Clock;

	int64 MillisecondsSince(Clock::time_point start)
	{
		return (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
	}

	// Ready without a constructor call, so other static objects may take it during their construction.
	constinit Mutex staticMutex;
}

TEST(SignalTest, EventsAreAutoResetAndTakenLowestFirst)
{
	Signal signal(3);
	EXPECT_EQ(signal.GetSignalCount(), 3);

	// A wait of 0 only polls. The one-second limit merely has to tell a poll from a real wait.
	Clock::time_point start = Clock::now();
	EXPECT_EQ(signal.Wait(0), -1);
	EXPECT_LT(MillisecondsSince(start), 1000);

	// Event 2 is set before event 1, yet 1 is handed out first: the index decides, not the age.
	// Each successful wait clears its event, so the third poll finds nothing.
	signal.Trigger(2);
	signal.Trigger(1);
	signal.Trigger(1);		// already set: still one wake-up
	signal.Trigger(3);		// outside the set: ignored
	signal.Trigger(-1);
	EXPECT_EQ(signal.Wait(0), 1);
	EXPECT_EQ(signal.Wait(0), 2);
	EXPECT_EQ(signal.Wait(0), -1);

	// The limit is 25 and not 30 to leave room for timer rounding.
	start = Clock::now();
	EXPECT_EQ(signal.Wait(30), -1);
	EXPECT_GE(MillisecondsSince(start), 25);

	struct CountCase { int32 requested; int32 expect; };
	// Counts are held within 1 to 4, so 0 and -2 give 1, and 5 gives 4.
	const CountCase cases[] = {{0, 1}, {1, 1}, {4, 4}, {5, 4}, {-2, 1}};
	for (const CountCase& c : cases)
	{
		EXPECT_EQ(Signal(c.requested).GetSignalCount(), c.expect) << c.requested;
	}
}

TEST(SignalTest, WakesAThreadWaitingWithoutLimit)
{
	Signal signal(2);
	// -2 is neither an event index nor the -1 of an empty wait, so it means that Wait has not
	// returned.
	std::atomic<int32> woken(-2);
	std::thread waiter([&]
	{
		woken.store(signal.Wait(-1));
	});

	std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(woken.load(), -2);
	signal.Trigger(1);
	waiter.join();
	EXPECT_EQ(woken.load(), 1);
}

TEST(ThreadTest, RunsItsFunctionWithItselfAndTheCookie)
{
	struct Record
	{
		std::atomic<const Thread *>		thread{nullptr};
		std::atomic<bool>				done{false};
	} record;

	// The function is still asleep when the delete below begins, so done can be true afterwards
	// only if the destructor waited.
	Thread *thread = new Thread([](const Thread *self, void *cookie)
	{
		Record *record = static_cast<Record *>(cookie);
		record->thread.store(self);
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		record->done.store(true);
	}, &record);

	EXPECT_EQ(thread->GetThreadCookie(), &record);

	// Without a signal, the destructor simply waits for the function to return.
	const Thread *address = thread;
	delete thread;
	EXPECT_TRUE(record.done.load());
	EXPECT_EQ(record.thread.load(), address);
}

TEST(ThreadTest, DestructorEndsTheThreadThroughItsSignal)
{
	// Event 1 is work; event 0 asks the thread to end.
	struct Worker
	{
		Signal					signal{2};
		std::atomic<int32>		work{0};
	} worker;

	// The last argument gives the thread object the signal through which its destructor sets event
	// 0.
	Thread *thread = new Thread([](const Thread *, void *cookie)
	{
		Worker *worker = static_cast<Worker *>(cookie);
		while (worker->signal.Wait(-1) != 0)
		{
			worker->work++;
		}
	}, &worker, 0, &worker.signal);

	// The work must be counted before the delete. With both events set, the thread would take 0
	// first and leave event 1 untouched.
	worker.signal.Trigger(1);
	while (worker.work.load() == 0)
	{
		std::this_thread::yield();
	}

	EXPECT_FALSE(thread->Finished());
	delete thread;
	EXPECT_EQ(worker.work.load(), 1);
	EXPECT_EQ(worker.signal.Wait(0), -1);
}

TEST(ThreadTest, StackSizeIsAtLeastTheRequest)
{
	struct StackCase { uint32 requested; uint32 atLeast; };
	const StackCase cases[] = {{0, Thread::kDefaultStackSize}, {0x80000, 0x80000}, {1, 1}};
	for (const StackCase& c : cases)
	{
		std::atomic<size_t> size(0);
		// The destructor waits for the function, so size is final when it is read below.
		delete new Thread([](const Thread *, void *cookie)
		{
			pthread_attr_t attributes;
			size_t stackSize = 0;
			if (pthread_getattr_np(pthread_self(), &attributes) == 0)
			{
				pthread_attr_getstacksize(&attributes, &stackSize);
				pthread_attr_destroy(&attributes);
			}

			static_cast<std::atomic<size_t> *>(cookie)->store(stackSize);
		}, &size, c.requested);

		EXPECT_GE(size.load(), (size_t) c.atLeast) << c.requested;
#if defined(KZ_SANITIZE) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		// Instrumented code needs more stack, so even a request of 1 must give 256 KB.
		EXPECT_GE(size.load(), (size_t) 0x40000) << c.requested;
#endif
	}
}

TEST(ThreadTest, PriorityTakesOnlyKnownValues)
{
	Thread thread([](const Thread *, void *) {}, nullptr);
	EXPECT_EQ(thread.GetThreadPriority(), kThreadPriorityNormal);

	struct PriorityCase { int32 priority; int32 expect; };
	const PriorityCase cases[] =
	{
		{kThreadPriorityCritical, kThreadPriorityCritical},
		{4, kThreadPriorityCritical},
		{kThreadPriorityLowest, kThreadPriorityLowest},
		{-1, kThreadPriorityLowest},
		{kThreadPriorityHighest, kThreadPriorityHighest}
	};

	for (const PriorityCase& c : cases)
	{
		thread.SetThreadPriority(c.priority);
		EXPECT_EQ(thread.GetThreadPriority(), c.expect) << c.priority;
	}
}

TEST(MutexTest, IsRecursiveAndExcludesOtherThreads)
{
	staticMutex.Lock();
	{
		MutexLock inner(&staticMutex);
		EXPECT_TRUE(staticMutex.TryLock());
		staticMutex.Unlock();

		std::atomic<bool> taken(true);
		// Another thread is needed, because a TryLock by the owner succeeds.
		std::thread other([&]
		{
			taken.store(staticMutex.TryLock());
		});

		other.join();
		EXPECT_FALSE(taken.load());
	}

	staticMutex.Unlock();

	std::atomic<bool> taken(false);
	std::thread other([&]
	{
		taken.store(staticMutex.TryLock());
		// Only the thread that took the mutex may release it.
		if (taken.load())
		{
			staticMutex.Unlock();
		}
	});

	other.join();
	EXPECT_TRUE(taken.load());
}
