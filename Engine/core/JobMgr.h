#pragma once

#include <atomic>

#include "core/Containers.h"
#include "core/Manager.h"
#include "core/Thread.h"

namespace Kz
{
	enum
	{
		kJobRunning			= 1 << 0,
		kJobFinished		= 1 << 1,
		kJobCancel			= 1 << 2
	};

	// A unit of work run by one of the job manager's workers. The job lives in the manager's queue, then in its
	// running list; its owner must not touch what the function works on until JobMgr::FinishJob returns.
	class Job : public ListElement<Job>
	{
		friend class JobMgr;

		public:

			typedef void ExecuteProc(Job *job, void *cookie);

		private:

			ExecuteProc				*executeProc;
			void					*executeCookie;
			std::atomic<uint32>		jobFlags;

			// Whether the job is in the queue, kept beside the list so that FinishJob can poll without the lock.
			std::atomic<bool>		jobQueued;

		public:

			Job(ExecuteProc *proc, void *cookie);

			// A running job is asked to cancel and waited for; a queued one is taken out of the queue.
			~Job();

			uint32 GetJobFlags(void) const
			{
				return (jobFlags.load(std::memory_order_acquire));
			}

			void *GetJobCookie(void) const
			{
				return (executeCookie);
			}

			// For the job's own function: true once the owner has asked the job to stop early.
			bool Cancelled(void) const
			{
				return ((GetJobFlags() & kJobCancel) != 0);
			}

			bool Finished(void) const
			{
				return ((GetJobFlags() & kJobFinished) != 0);
			}

			// Asks a running job's function to stop early; the function decides whether it does.
			void Cancel(void)
			{
				jobFlags.fetch_or(kJobCancel, std::memory_order_acq_rel);
			}
	};

	// A job that its owner also keeps in a list of its own, with a completion that the owner (not the job
	// manager) calls on its own thread after JobMgr::FinishJob.
	class ExtendedJob : public Job, public ListElement<ExtendedJob>
	{
		public:

			typedef void CompletionProc(ExtendedJob *job, void *cookie);

		private:

			CompletionProc		*completionProc;
			void				*completionCookie;

		public:

			ExtendedJob(ExecuteProc *execProc, void *execCookie, CompletionProc *compProc = nullptr, void *compCookie = nullptr);

			using ListElement<ExtendedJob>::Previous;
			using ListElement<ExtendedJob>::Next;

			CompletionProc *GetCompletionProc(void) const
			{
				return (completionProc);
			}

			void *GetCompletionCookie(void) const
			{
				return (completionCookie);
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie = nullptr)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			// Calls the completion callback, when there is one, with the job and its cookie.
			void Complete(void)
			{
				if (completionProc)
				{
					(*completionProc)(this, completionCookie);
				}
			}
	};

	// The pool of worker threads, one per processor and at most kMaxWorkerCount, that run submitted jobs in the
	// order they were submitted.
	class JobMgr : public Manager<JobMgr>
	{
		friend class Job;

		public:

			enum
			{
				kMaxWorkerCount = 8
			};

		private:

			class Worker : public ListElement<Worker>
			{
				public:

					Signal		workerSignal;
					Thread		*workerThread;

					Worker();
					~Worker();

					void Stop(void);
			};

			std::atomic<bool>		quitFlag;
			Mutex					jobMutex;
			List<Worker>			idleWorkerList;
			List<Job>				jobQueue;
			List<Job>				runningJobList;
			int32					workerCount;
			alignas(Worker) char	workerStorage[kMaxWorkerCount][sizeof(Worker)];

			Worker *GetWorker(int32 index)
			{
				return (reinterpret_cast<Worker *>(workerStorage[index]));
			}

			static void WorkerThread(const Thread *thread, void *cookie);
			void RunQueuedJobs(Worker *worker);
			void DropJob(Job *job);

		public:

			JobMgr();
			~JobMgr();

			EngineResult Construct(void);
			void Destruct(void);

			// The number of workers for a machine with the given processor count: at least 1, at most kMaxWorkerCount.
			static int32 CalculateWorkerCount(int32 processorCount);

			// Construct starts one worker per processor of the engine's machine; StartWorkers and StopWorkers let a
			// caller choose the count. Stopping runs no job that is still queued.
			void StartWorkers(int32 processorCount);
			void StopWorkers(void);

			int32 GetWorkerCount(void) const
			{
				return (workerCount);
			}

			// Queues the job at the end of the queue and wakes an idle worker. A job that is still running is first
			// waited for; a finished job may be submitted again.
			void SubmitJob(Job *job);

			// Takes a queued job out of the queue, marking it finished and cancelled without running it, or asks
			// a running job to cancel. Either way FinishJob then returns once the job is no longer running.
			void CancelJob(Job *job);

			// Waits until the job has finished. Returns at once for a job that is neither queued nor running, such
			// as one that was never submitted.
			static void FinishJob(Job *job);
	};

	KZ_DECLARE_MANAGER(JobMgr)

	KZ_EXPORT extern JobMgr *TheJobMgr;
}
