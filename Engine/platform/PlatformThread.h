#pragma once

#include <condition_variable>
#include <mutex>

#include "core/Types.h"

namespace Kz
{
	// A recursive lock. Its constructor is constexpr, so a Mutex in static storage (alone or as a member of a
	// manager object) is ready before any constructor has run, whatever the order of static initialisation.
	class Mutex
	{
		private:

			std::recursive_mutex	mutexObject;

		public:

			constexpr Mutex() = default;

			Mutex(const Mutex&) = delete;
			Mutex& operator =(const Mutex&) = delete;

			void Lock(void)
			{
				mutexObject.lock();
			}

			bool TryLock(void)
			{
				return (mutexObject.try_lock());
			}

			void Unlock(void)
			{
				mutexObject.unlock();
			}
	};

	// Holds a Mutex for the lifetime of the object, so that every path out of a scope releases it.
	class MutexLock
	{
		private:

			Mutex		*lockedMutex;

		public:

			explicit MutexLock(Mutex *mutex)
			{
				lockedMutex = mutex;
				mutex->Lock();
			}

			~MutexLock()
			{
				lockedMutex->Unlock();
			}

			MutexLock(const MutexLock&) = delete;
			MutexLock& operator =(const MutexLock&) = delete;
	};

	namespace Platform
	{
		typedef uint64 ThreadHandle;
		typedef void ThreadEntryProc(void *cookie);

		enum
		{
			kMaxEventCount = 4
		};

		// Up to four auto-reset events behind one lock: a set event stays set until one wait takes it.
		class EventSet
		{
			private:

				std::mutex					eventMutex;
				std::condition_variable		eventCondition;
				uint32						eventFlags;
				int32						eventCount;

			public:

				explicit EventSet(int32 count);

				EventSet(const EventSet&) = delete;
				EventSet& operator =(const EventSet&) = delete;

				int32 GetEventCount(void) const
				{
					return (eventCount);
				}

				// Sets one event; an index outside the set changes nothing.
				void Set(int32 index);

				// Takes the lowest set event, clearing it, and returns its index; -1 when none was set within the
				// time. A negative time waits without limit.
				int32 Wait(int32 milliseconds);
		};

		// Starts a thread that calls proc(cookie) on a stack of the given size. Builds with sanitizers get at
		// least 256 KB, which their instrumentation needs. False when the system refuses a thread.
		bool StartThread(ThreadEntryProc *proc, void *cookie, uint32 stackSize, ThreadHandle *handle);
		void JoinThread(ThreadHandle handle);

		// Gives up the rest of the calling thread's time slice.
		void YieldThread(void);
	}
}
