/*
 * Runs a caller's function on a platform thread and wraps the events that threads wait on.
 * Destroying a thread triggers its signal's event 0 and then joins, so the function must return by
 * itself or on that event.
 */
#include "core/Thread.h"

using namespace Kz;

Signal::Signal(int32 count) : eventSet(count)
{
	signalCount = eventSet.GetEventCount();
}

Signal::~Signal()
{
}

void Signal::Trigger(int32 index)
{
	eventSet.Set(index);
}

int32 Signal::Wait(int32 milliseconds) const
{
	return (eventSet.Wait(milliseconds));
}

Thread::Thread(ThreadProc *proc, void *cookie, uint32 stackSize, Signal *signal) : threadFinished(false)
{
	// ThreadEntry may read these fields before StartThread returns, so they are set first.
	threadProc = proc;
	threadCookie = cookie;
	threadSignal = signal;
	threadPriority = kThreadPriorityNormal;
	threadHandle = 0;

	threadStarted = Platform::StartThread(&ThreadEntry, this, (stackSize != 0) ? stackSize : kDefaultStackSize, &threadHandle);
	if (!threadStarted)
	{
		// The function never runs; marking the thread finished keeps every waiter from waiting for it.
		threadFinished.store(true, std::memory_order_release);
	}
}

Thread::~Thread()
{
	if ((threadSignal) && (!Finished()))
	{
		threadSignal->Trigger(0);
	}

	if (threadStarted)
	{
		Platform::JoinThread(threadHandle);
	}
}

void Thread::ThreadEntry(void *cookie)
{
	Thread *thread = static_cast<Thread *>(cookie);
	(*thread->threadProc)(thread, thread->threadCookie);
	// Pairs with the acquire in Finished: a caller that sees true also sees what the function
	// wrote.
	thread->threadFinished.store(true, std::memory_order_release);
}

void Thread::SetThreadPriority(int32 priority)
{
	if ((priority >= kThreadPriorityLowest) && (priority <= kThreadPriorityCritical))
	{
		threadPriority = priority;
	}
}
