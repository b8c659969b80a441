#include "core/JobMgr.h"
#include "core/Engine.h"
#include "platform/PlatformSystem.h"

#include <new>

KZ_DEFINE_MANAGER(JobMgr, TheJobMgr)

using namespace Kz;

namespace
{
	// A job that will never run is reported finished, with its cancel bit, so that no one waits for it.
	constexpr uint32 kJobDropped = kJobFinished | kJobCancel;
}

Job::Job(ExecuteProc *proc, void *cookie) : jobFlags(0), jobQueued(false)
{
	executeProc = proc;
	executeCookie = cookie;
}

Job::~Job()
{
	// The queue and the running list belong to the workers as much as to the owner: leave them under the lock.
	JobMgr *manager = JobMgr::GetManagerObject();
	MutexLock lock(&manager->jobMutex);
	while (GetJobFlags() & kJobRunning)
	{
		Cancel();
		manager->jobMutex.Unlock();
		Platform::YieldThread();
		manager->jobMutex.Lock();
	}

	ListElement<Job>::Detach();
	jobQueued.store(false, std::memory_order_release);
}

ExtendedJob::ExtendedJob(ExecuteProc *execProc, void *execCookie, CompletionProc *compProc, void *compCookie) : Job(execProc, execCookie)
{
	completionProc = compProc;
	completionCookie = compCookie;
}

JobMgr::Worker::Worker()
{
	workerThread = new Thread(&WorkerThread, this, 0, &workerSignal);
}

JobMgr::Worker::~Worker()
{
	Stop();
}

void JobMgr::Worker::Stop(void)
{
	// The thread's destructor sets the worker's event and waits until the worker loop has returned.
	delete workerThread;
	workerThread = nullptr;
}

JobMgr::JobMgr() : quitFlag(false)
{
	workerCount = 0;
}

JobMgr::~JobMgr()
{
	StopWorkers();

	// Jobs belong to their owners; these lists only borrow them.
	jobQueue.RemoveAll();
	runningJobList.RemoveAll();
}

EngineResult JobMgr::Construct(void)
{
	StartWorkers((TheEngine) ? TheEngine->GetProcessorCount() : Platform::GetProcessorCount());
	return (kEngineOkay);
}

void JobMgr::Destruct(void)
{
	StopWorkers();
}

int32 JobMgr::CalculateWorkerCount(int32 processorCount)
{
	if (processorCount < 1)
	{
		return (1);
	}

	return ((processorCount > kMaxWorkerCount) ? kMaxWorkerCount : processorCount);
}

void JobMgr::StartWorkers(int32 processorCount)
{
	StopWorkers();
	quitFlag.store(false, std::memory_order_release);

	// Workers are not pinned to processors: the system's scheduler places them better than a fixed preference.
	int32 count = CalculateWorkerCount(processorCount);
	for (int32 i = 0; i < count; i++)
	{
		Worker *worker = new (GetWorker(i)) Worker;
		MutexLock lock(&jobMutex);
		idleWorkerList.Append(worker);
	}

	workerCount = count;
}

void JobMgr::StopWorkers(void)
{
	if (workerCount == 0)
	{
		return;
	}

	{
		MutexLock lock(&jobMutex);
		quitFlag.store(true, std::memory_order_release);
		for (Job *job = jobQueue.First(); job; job = jobQueue.First())
		{
			DropJob(job);
		}
	}

	for (int32 i = workerCount - 1; i >= 0; i--)
	{
		GetWorker(i)->Stop();
	}

	// Every worker thread has returned; nothing else touches the idle list now.
	idleWorkerList.RemoveAll();
	for (int32 i = workerCount - 1; i >= 0; i--)
	{
		GetWorker(i)->~Worker();
	}

	workerCount = 0;
}

void JobMgr::WorkerThread(const Thread *, void *cookie)
{
	Worker *worker = static_cast<Worker *>(cookie);
	JobMgr *manager = GetManagerObject();
	for (;;)
	{
		worker->workerSignal.Wait(-1);
		if (manager->quitFlag.load(std::memory_order_acquire))
		{
			return;
		}

		manager->RunQueuedJobs(worker);
	}
}

void JobMgr::RunQueuedJobs(Worker *worker)
{
	MutexLock lock(&jobMutex);
	for (Job *job = jobQueue.First(); job; job = jobQueue.First())
	{
		// A cancel requested while the job waited in the queue stays, so that its function sees it. The job is
		// marked running before it is marked out of the queue, so that FinishJob never sees it as neither.
		job->jobFlags.fetch_or(kJobRunning, std::memory_order_acq_rel);
		runningJobList.Append(job);
		job->jobQueued.store(false, std::memory_order_release);

		jobMutex.Unlock();
		(*job->executeProc)(job, job->executeCookie);
		jobMutex.Lock();

		runningJobList.Remove(job);
		uint32 flags = job->jobFlags.load(std::memory_order_relaxed);
		while (!job->jobFlags.compare_exchange_weak(flags, (flags & ~kJobRunning) | kJobFinished, std::memory_order_acq_rel))
		{
		}
	}

	idleWorkerList.Append(worker);
}

void JobMgr::SubmitJob(Job *job)
{
	MutexLock lock(&jobMutex);
	while (job->GetJobFlags() & kJobRunning)
	{
		jobMutex.Unlock();
		FinishJob(job);
		jobMutex.Lock();
	}

	if ((workerCount == 0) || (quitFlag.load(std::memory_order_acquire)))
	{
		job->jobFlags.store(kJobDropped, std::memory_order_release);
		return;
	}

	job->jobFlags.store(0, std::memory_order_release);
	job->jobQueued.store(true, std::memory_order_release);
	jobQueue.Append(job);

	Worker *worker = idleWorkerList.First();
	if (worker)
	{
		idleWorkerList.Remove(worker);
		worker->workerSignal.Trigger(0);
	}
}

void JobMgr::CancelJob(Job *job)
{
	MutexLock lock(&jobMutex);
	if (jobQueue.Member(job))
	{
		DropJob(job);
	}
	else if (job->GetJobFlags() & kJobRunning)
	{
		job->Cancel();
	}
}

void JobMgr::DropJob(Job *job)
{
	jobQueue.Remove(job);
	job->jobFlags.store(kJobDropped, std::memory_order_release);
	job->jobQueued.store(false, std::memory_order_release);
}

void JobMgr::FinishJob(Job *job)
{
	// The queued mark is read before the flags: a job that a worker took from the queue meanwhile is already
	// marked running, and stays running until the same write that marks it finished.
	for (;;)
	{
		bool queued = job->jobQueued.load(std::memory_order_acquire);
		uint32 flags = job->GetJobFlags();
		if ((flags & kJobFinished) || (((flags & kJobRunning) == 0) && (!queued)))
		{
			return;
		}

		Platform::YieldThread();
	}
}
