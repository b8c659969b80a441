/*
 * Runs the job manager with real worker threads and checks the order, flags and lifetime of jobs.
 * The fixture creates the manager before a test and deletes it afterwards; the test submits jobs
 * that report back through a cookie, an object on the test's own stack. Atomics in that object let
 * the test wait for a known state, such as a worker inside a job, before its next step. Cookies
 * are declared before the jobs that use them, so they are destroyed later.
 */
#include "core/JobMgr.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Kz;

namespace
{
	typedef std::chrono::steady_clock Clock;

	// Waits for a condition that another thread makes true; false after five seconds.
	template <class Condition> bool WaitFor(Condition condition)
	{
		// The steady clock ignores changes to the system time. The condition is tested before the
		// clock, so one that already holds returns without waiting.
		Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
		while (!condition())
		{
			if (Clock::now() > limit)
			{
				return (false);
			}

			std::this_thread::yield();
		}

		return (true);
	}

	// A job whose function runs until released, so a test can hold a worker busy.
	struct Gate
	{
		std::atomic<bool>		entered{false};
		std::atomic<bool>		released{false};
		// Written after the loop, so it is final only once the job has finished; true if the job
		// was cancelled by then.
		std::atomic<bool>		sawCancel{false};
		std::atomic<int32>		runs{0};

		static void Hold(Job *job, void *cookie)
		{
			Gate *gate = static_cast<Gate *>(cookie);
			gate->runs++;
			gate->entered.store(true);
			// Either signal ends the loop. A test that never releases the gate has to cancel or
			// destroy the job, or the worker would stay here.
			while ((!gate->released.load()) && (!job->Cancelled()))
			{
				std::this_thread::yield();
			}

			gate->sawCancel.store(job->Cancelled());
		}
	};

	class JobTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_EQ(Manager<JobMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				// ShutDownRunsNoQueuedJob has already deleted the manager by this point, so the
				// call has to cope with a second deletion.
				Manager<JobMgr>::Delete();
			}

			// Leaves a single worker, busy with the blocker until the gate is released.
			void HoldSingleWorker(Gate *gate, Job *blocker)
			{
				TheJobMgr->StartWorkers(1);
				TheJobMgr->SubmitJob(blocker);
				// Until the function is entered, the blocker may still be queued itself. A failed
				// ASSERT returns only from this helper, so callers wrap it in
				// ASSERT_NO_FATAL_FAILURE.
				ASSERT_TRUE(WaitFor([gate] { return (gate->entered.load()); }));
			}
	};

	void CountRun(Job *, void *cookie)
	{
		++*static_cast<std::atomic<int32> *>(cookie);
	}
}

TEST(JobMgrTest, OneWorkerPerProcessorFromOneToEight)
{
	struct CountCase { int32 processors; int32 workers; };
	const CountCase cases[] = {{-3, 1}, {0, 1}, {1, 1}, {4, 4}, {8, 8}, {9, 8}, {16, 8}, {64, 8}};
	for (const CountCase& c : cases)
	{
		EXPECT_EQ(JobMgr::CalculateWorkerCount(c.processors), c.workers) << c.processors;
	}
}

TEST_F(JobTest, SixteenProcessorsRunEightJobsAtOnce)
{
	TheJobMgr->StartWorkers(16);
	ASSERT_EQ(TheJobMgr->GetWorkerCount(), 8);

	// Each job waits until all eight are running: only eight workers can get them there.
	struct Meeting
	{
		std::atomic<int32>		arrived{0};
		std::atomic<int32>		met{0};
	} meeting;

	auto meet = [](Job *, void *cookie)
	{
		Meeting *meeting = static_cast<Meeting *>(cookie);
		meeting->arrived++;
		// With seven workers, the first seven jobs would wait for an eighth that no worker can
		// take, time out, and leave met below 8.
		if (WaitFor([meeting] { return (meeting->arrived.load() == 8); }))
		{
			meeting->met++;
		}
	};

	std::vector<std::unique_ptr<Job>> jobs;
	for (int32 i = 0; i < 8; i++)
	{
		jobs.emplace_back(new Job(meet, &meeting));
		TheJobMgr->SubmitJob(jobs.back().get());
	}

	for (auto& job : jobs)
	{
		JobMgr::FinishJob(job.get());
		EXPECT_EQ(job->GetJobFlags(), (uint32) kJobFinished);
	}

	EXPECT_EQ(meeting.met.load(), 8);
}

TEST_F(JobTest, OneWorkerRunsJobsInSubmissionOrder)
{
	TheJobMgr->StartWorkers(1);
	ASSERT_EQ(TheJobMgr->GetWorkerCount(), 1);

	struct Order
	{
		std::mutex				mutex;
		std::string				text;
		std::atomic<int32>		running{0};
		std::atomic<bool>		overlapped{false};
	} order;

	struct Step
	{
		Order		*order;
		char		name;
	};

	auto record = [](Job *, void *cookie)
	{
		Step *step = static_cast<Step *>(cookie);
		// fetch_add returns the count before the addition: 0 when this step is alone, 1 when
		// another has not yet reached the decrement.
		if (step->order->running.fetch_add(1) != 0)
		{
			step->order->overlapped.store(true);
		}

		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		{
			std::lock_guard<std::mutex> guard(step->order->mutex);
			step->order->text += step->name;
		}

		step->order->running--;
	};

	Step steps[3] = {{&order, 'A'}, {&order, 'B'}, {&order, 'C'}};
	Job a(record, &steps[0]), b(record, &steps[1]), c(record, &steps[2]);
	TheJobMgr->SubmitJob(&a);
	TheJobMgr->SubmitJob(&b);
	TheJobMgr->SubmitJob(&c);
	// Waiting for the last job first shows that the order comes from submission, not from the
	// waits. By then a and b have finished too.
	JobMgr::FinishJob(&c);
	JobMgr::FinishJob(&a);
	JobMgr::FinishJob(&b);

	std::lock_guard<std::mutex> guard(order.mutex);
	EXPECT_EQ(order.text, "ABC");
	EXPECT_FALSE(order.overlapped.load());
}

TEST_F(JobTest, FinishReturnsAtOnceForJobsThatAreNotWaiting)
{
	std::atomic<int32> runs(0);
	Job never(&CountRun, &runs);
	JobMgr::FinishJob(&never);
	EXPECT_EQ(never.GetJobFlags(), 0U);

	Job job(&CountRun, &runs);
	TheJobMgr->SubmitJob(&job);
	JobMgr::FinishJob(&job);
	JobMgr::FinishJob(&job);
	EXPECT_EQ(runs.load(), 1);

	// A finished job may be submitted again.
	TheJobMgr->SubmitJob(&job);
	JobMgr::FinishJob(&job);
	EXPECT_EQ(runs.load(), 2);
	EXPECT_EQ(job.GetJobFlags(), (uint32) kJobFinished);
}

TEST_F(JobTest, SubmittingARunningJobWaitsForItFirst)
{
	Gate gate;
	Job job(&Gate::Hold, &gate);
	TheJobMgr->SubmitJob(&job);
	ASSERT_TRUE(WaitFor([&] { return (gate.entered.load()); }));

	std::atomic<bool> resubmitted(false);
	std::thread other([&]
	{
		TheJobMgr->SubmitJob(&job);
		resubmitted.store(true);
	});

	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(resubmitted.load());
	gate.released.store(true);
	// Joining first ensures that the second submission was made; FinishJob could otherwise return
	// after the first run alone. The second run finds the gate open and ends at once.
	other.join();
	JobMgr::FinishJob(&job);
	EXPECT_EQ(gate.runs.load(), 2);
}

TEST_F(JobTest, DestroyingARunningJobCancelsAndWaits)
{
	Gate gate;
	Job *job = new Job(&Gate::Hold, &gate);
	TheJobMgr->SubmitJob(job);
	ASSERT_TRUE(WaitFor([&] { return (gate.entered.load()); }));

	// The gate is never released, so only the destructor's cancellation can end the loop. It
	// returns after the function has, which makes sawCancel final when read.
	delete job;
	EXPECT_TRUE(gate.sawCancel.load());
}

TEST_F(JobTest, QueuedJobsLeaveTheQueueWithoutRunning)
{
	Gate gate;
	Job blocker(&Gate::Hold, &gate);
	ASSERT_NO_FATAL_FAILURE(HoldSingleWorker(&gate, &blocker));

	std::atomic<int32> runs(0);
	Job *destroyed = new Job(&CountRun, &runs);
	Job cancelled(&CountRun, &runs);
	Job kept(&CountRun, &runs);
	TheJobMgr->SubmitJob(destroyed);
	TheJobMgr->SubmitJob(&cancelled);
	TheJobMgr->SubmitJob(&kept);

	// Both jobs are still queued behind the blocker. Deleting and cancelling take effect while the
	// only worker is busy, before the gate opens.
	delete destroyed;
	TheJobMgr->CancelJob(&cancelled);
	EXPECT_EQ(cancelled.GetJobFlags(), (uint32) (kJobFinished | kJobCancel));
	JobMgr::FinishJob(&cancelled);

	gate.released.store(true);
	// kept was submitted last, so the single worker would have run the other two before it. The
	// count of 1 is therefore its own run.
	JobMgr::FinishJob(&kept);
	EXPECT_EQ(runs.load(), 1);

	// Cancelling a running job only asks its function to stop.
	gate.released.store(false);
	// The blocker has returned, since kept ran after it on the same worker. Both signals are reset
	// before it is submitted again: an open gate would end the run at once, and an old entered
	// would end the wait below too early.
	gate.entered.store(false);
	TheJobMgr->SubmitJob(&blocker);
	ASSERT_TRUE(WaitFor([&] { return (gate.entered.load()); }));
	TheJobMgr->CancelJob(&blocker);
	JobMgr::FinishJob(&blocker);
	EXPECT_TRUE(gate.sawCancel.load());
	EXPECT_EQ(blocker.GetJobFlags(), (uint32) (kJobFinished | kJobCancel));
}

TEST_F(JobTest, ShutDownRunsNoQueuedJob)
{
	Gate gate;
	Job blocker(&Gate::Hold, &gate);
	ASSERT_NO_FATAL_FAILURE(HoldSingleWorker(&gate, &blocker));

	std::atomic<int32> runs(0);
	Job queued(&CountRun, &runs);
	TheJobMgr->SubmitJob(&queued);

	// Deletion runs on its own thread because the gate must stay closed until the queued job is
	// marked finished. Opened earlier, it could let the worker reach that job.
	std::thread shutDown([]
	{
		Manager<JobMgr>::Delete();
	});

	ASSERT_TRUE(WaitFor([&] { return (queued.Finished()); }));
	gate.released.store(true);
	shutDown.join();

	EXPECT_EQ(runs.load(), 0);
	EXPECT_EQ(queued.GetJobFlags(), (uint32) (kJobFinished | kJobCancel));
	EXPECT_TRUE(blocker.Finished());

	// With no workers left, a submitted job is dropped rather than left waiting for ever.
	Job late(&CountRun, &runs);
	JobMgr::GetManagerObject()->SubmitJob(&late);
	JobMgr::FinishJob(&late);
	EXPECT_EQ(runs.load(), 0);
}

TEST_F(JobTest, ExtendedJobsCompleteThroughTheirOwner)
{
	struct Owner
	{
		List<ExtendedJob>		jobList;
		std::atomic<int32>		executed{0};
		std::vector<int32>		completed;

		~Owner()
		{
			// The jobs are locals of the test; this list only borrows them.
			jobList.RemoveAll();
		}
	} owner;

	auto execute = [](Job *, void *cookie)
	{
		static_cast<Owner *>(cookie)->executed++;
	};

	// Runs on the thread that calls Complete, here the test's own, so completed needs no lock,
	// while executed is raised by workers and is atomic.
	auto complete = [](ExtendedJob *job, void *cookie)
	{
		Owner *owner = static_cast<Owner *>(job->GetJobCookie());
		owner->completed.push_back(*static_cast<int32 *>(cookie));
	};

	int32 ids[3] = {1, 2, 3};
	ExtendedJob first(execute, &owner, complete, &ids[0]);
	ExtendedJob second(execute, &owner);
	ExtendedJob third(execute, &owner, complete, &ids[2]);
	for (ExtendedJob *job : {&first, &second, &third})
	{
		owner.jobList.Append(job);
		TheJobMgr->SubmitJob(job);
	}

	// Being queued does not take a job out of its owner's list.
	EXPECT_EQ(owner.jobList.GetElementCount(), 3);
	while (ExtendedJob *job = owner.jobList.First())
	{
		owner.jobList.Remove(job);
		JobMgr::FinishJob(job);
		job->Complete();
	}

	EXPECT_EQ(owner.executed.load(), 3);
	EXPECT_EQ(owner.completed, (std::vector<int32>{1, 3}));
}

TEST_F(JobTest, ManyThreadsSubmitCancelAndDestroyJobs)
{
	constexpr int32 kThreadCount = 4;
	constexpr int32 kJobsPerThread = 2000;

	struct Tally
	{
		std::atomic<int32>		runs{0};
		std::atomic<int32>		finished{0};
	} tally;

	auto work = [](Job *job, void *cookie)
	{
		Tally *tally = static_cast<Tally *>(cookie);
		tally->runs++;
		for (int32 spin = 0; (spin < 200) && (!job->Cancelled()); spin++)
		{
			std::this_thread::yield();
		}
	};

	auto client = [&](int32 seed)
	{
		std::vector<std::unique_ptr<Job>> jobs;
		uint32 random = (uint32) seed * 2654435761U + 1;
		for (int32 i = 0; i < kJobsPerThread; i++)
		{
			jobs.emplace_back(new Job(work, &tally));
			TheJobMgr->SubmitJob(jobs.back().get());

			// One number picks the target, the action and whether to destroy a job. For 0x05001800
			// the top byte is 5, and 5 % 4 = 1 calls Cancel on the target; bits 8 to 10 are 0, so
			// a job is destroyed as well.
			random = random * 1664525U + 1013904223U;
			Job *target = jobs[(random >> 8) % jobs.size()].get();
			switch ((random >> 24) % 4)
			{
				case 0:
					TheJobMgr->CancelJob(target);
					break;

				case 1:
					target->Cancel();
					break;

				case 2:
					JobMgr::FinishJob(target);
					tally.finished++;
					break;

				default:
					TheJobMgr->SubmitJob(target);
					break;
			}

			if ((random & 0x700) == 0)
			{
				// Destroyed while queued, running or finished.
				jobs.erase(jobs.begin() + (random >> 12) % jobs.size());
			}
		}

		for (auto& job : jobs)
		{
			JobMgr::FinishJob(job.get());
			EXPECT_TRUE(job->Finished());
		}
	};

	std::vector<std::thread> clients;
	for (int32 i = 0; i < kThreadCount; i++)
	{
		clients.emplace_back(client, i + 1);
	}

	for (std::thread& thread : clients)
	{
		thread.join();
	}

	// The exact count depends on timing: jobs cancelled or destroyed in the queue do not run, and
	// resubmitted ones may run again.
	EXPECT_GT(tally.runs.load(), 0);
	EXPECT_GT(tally.finished.load(), 0);
}
