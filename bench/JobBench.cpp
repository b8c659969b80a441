/*
 * Measures how fast small jobs make the round trip to worker threads and back, once through the
 * engine's job manager and once through a hand-written queue. Both sides run the same arithmetic,
 * and the benchmark thread submits work and then waits for it. The latency runs have one job in
 * flight at a time, while the throughput runs submit a whole batch before waiting for any of it.
 */
#include "core/JobMgr.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Kz;

// The job manager against the plain alternative: a condition-variable queue feeding the same number of
// threads, each task signalling its completion through the same kind of flag that FinishJob polls.
namespace
{
	constexpr int32 kBatchSize = 1000;

	// A little arithmetic, so that a job is small but not empty.
	void SmallWork(std::atomic<uint32> *sink)
	{
		uint32 value = 0x12345678;
		for (int32 i = 0; i < 64; i++)
		{
			value = value * 1664525U + 1013904223U;
		}

		// Adding the result to a shared atomic keeps the loop from being optimised away. Relaxed
		// order is enough, as no other data depends on the sum.
		sink->fetch_add(value, std::memory_order_relaxed);
	}

	std::atomic<uint32> workSink;

	void RunSmallWork(Job *, void *)
	{
		SmallWork(&workSink);
	}

	class PlainQueue
	{
		public:

			struct Task
			{
				std::atomic<bool>	done{false};
			};

		private:

			std::mutex					queueMutex;
			std::condition_variable		queueCondition;
			std::deque<Task *>			queue;
			std::vector<std::thread>	threads;
			bool						quit = false;

			void Run(void)
			{
				std::unique_lock<std::mutex> lock(queueMutex);
				for (;;)
				{
					// The wait releases the mutex while asleep and holds it again on return, so
					// quit and the queue are read under the lock.
					queueCondition.wait(lock, [this] { return ((quit) || (!queue.empty())); });
					// Quit wins over queued tasks: those still waiting are dropped with their
					// flags unset, so finish every task before destroying the queue.
					if (quit)
					{
						return;
					}

					Task *task = queue.front();
					queue.pop_front();
					// Working outside the lock lets the other threads take tasks meanwhile.
					lock.unlock();
					SmallWork(&workSink);
					// The release store pairs with the acquire load in Finish. The worker doesn't
					// touch the task after it, so the owner may then reuse or free it.
					task->done.store(true, std::memory_order_release);
					lock.lock();
				}
			}

		public:

			explicit PlainQueue(int32 threadCount)
			{
				for (int32 i = 0; i < threadCount; i++)
				{
					// Threads start in the constructor body, when all members, including the later
					// declared quit, are initialised.
					threads.emplace_back(&PlainQueue::Run, this);
				}
			}

			~PlainQueue()
			{
				{
					std::lock_guard<std::mutex> lock(queueMutex);
					quit = true;
				}

				queueCondition.notify_all();
				for (std::thread& thread : threads)
				{
					thread.join();
				}
			}

			void Submit(Task *task)
			{
				// Cleared before the push: afterwards, it could erase the completion set by a
				// quick worker.
				task->done.store(false, std::memory_order_relaxed);
				{
					std::lock_guard<std::mutex> lock(queueMutex);
					queue.push_back(task);
				}

				queueCondition.notify_one();
			}

			static void Finish(const Task *task)
			{
				while (!task->done.load(std::memory_order_acquire))
				{
					std::this_thread::yield();
				}
			}
	};

	struct JobMgrScope
	{
		explicit JobMgrScope(int32 workerCount)
		{
			Manager<JobMgr>::New();
			TheJobMgr->StartWorkers(workerCount);
		}

		~JobMgrScope()
		{
			Manager<JobMgr>::Delete();
		}
	};
}

static void JobMgrLatency(benchmark::State& state)
{
	// Declared before the job, so the manager is deleted after the job is destroyed.
	JobMgrScope scope((int32) state.range(0));
	Job job(&RunSmallWork, nullptr);
	for (auto _ : state)
	{
		TheJobMgr->SubmitJob(&job);
		JobMgr::FinishJob(&job);
	}
}

static void PlainQueueLatency(benchmark::State& state)
{
	PlainQueue queue((int32) state.range(0));
	PlainQueue::Task task;
	for (auto _ : state)
	{
		queue.Submit(&task);
		PlainQueue::Finish(&task);
	}
}

static void JobMgrThroughput(benchmark::State& state)
{
	JobMgrScope scope((int32) state.range(0));
	std::vector<std::unique_ptr<Job>> jobs;
	for (int32 i = 0; i < kBatchSize; i++)
	{
		jobs.emplace_back(new Job(&RunSmallWork, nullptr));
	}

	for (auto _ : state)
	{
		for (auto& job : jobs)
		{
			TheJobMgr->SubmitJob(job.get());
		}

		for (auto& job : jobs)
		{
			JobMgr::FinishJob(job.get());
		}
	}

	state.SetItemsProcessed(state.iterations() * kBatchSize);
}

static void PlainQueueThroughput(benchmark::State& state)
{
	PlainQueue queue((int32) state.range(0));
	// Allocated one by one like the jobs, so that neither side gains from packing many flags in a cache line.
	std::vector<std::unique_ptr<PlainQueue::Task>> tasks;
	for (int32 i = 0; i < kBatchSize; i++)
	{
		tasks.emplace_back(new PlainQueue::Task);
	}

	for (auto _ : state)
	{
		for (auto& task : tasks)
		{
			queue.Submit(task.get());
		}

		for (auto& task : tasks)
		{
			PlainQueue::Finish(task.get());
		}
	}

	state.SetItemsProcessed(state.iterations() * kBatchSize);
}

// Wall time is measured because the work runs on other threads, which the calling thread's CPU
// time would miss.
BENCHMARK(JobMgrLatency)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(PlainQueueLatency)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(JobMgrThroughput)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(PlainQueueThroughput)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();
