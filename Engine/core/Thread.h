#pragma once

#include <atomic>

#include "platform/PlatformThread.h"

namespace Kz
{
	enum
	{
		kThreadPriorityLowest,
		kThreadPriorityNormal,
		kThreadPriorityHighest,
		kThreadPriorityCritical
	};

	// One to four auto-reset events that a thread waits on; any thread may set them.
	class Signal
	{
		private:

			int32								signalCount;
			mutable Platform::EventSet			eventSet;

		public:

			explicit Signal(int32 count = 1);
			~Signal();

			Signal(const Signal&) = delete;
			Signal& operator =(const Signal&) = delete;

			int32 GetSignalCount(void) const
			{
				return (signalCount);
			}

			// Sets event index (0 to count - 1); an event already set stays set once.
			void Trigger(int32 index = 0);

			// Waits until an event is set and returns its index, clearing that event; -1 when the time ran out.
			// A negative time waits without limit.
			int32 Wait(int32 milliseconds) const;
	};

	class Thread
	{
		public:

			typedef void ThreadProc(const Thread *thread, void *cookie);

			static constexpr uint32 kDefaultStackSize = 0x20000;

		private:

			ThreadProc				*threadProc;
			void					*threadCookie;
			Signal					*threadSignal;
			std::atomic<bool>		threadFinished;
			bool					threadStarted;
			int32					threadPriority;
			Platform::ThreadHandle	threadHandle;

			static void ThreadEntry(void *cookie);

		public:

			// Starts the thread at once; a stack size of 0 means kDefaultStackSize. When a signal is given, the
			// destructor sets its event 0 to ask the thread to end.
			Thread(ThreadProc *proc, void *cookie, uint32 stackSize = 0, Signal *signal = nullptr);

			// Asks the thread to end through its signal (when it has one and is still running), then waits for it.
			~Thread();

			Thread(const Thread&) = delete;
			Thread& operator =(const Thread&) = delete;

			void *GetThreadCookie(void) const
			{
				return (threadCookie);
			}

			// True once the thread's function has returned.
			bool Finished(void) const
			{
				return (threadFinished.load(std::memory_order_acquire));
			}

			int32 GetThreadPriority(void) const
			{
				return (threadPriority);
			}

			// Takes one of the kThreadPriority values; any other value changes nothing. The priority is kept but
			// the system's scheduling is left as it is: a real-time class, which a root process is granted, can
			// starve every other thread of a small machine.
			void SetThreadPriority(int32 priority);
	};
}
