#pragma once

#include <atomic>

#include "core/Containers.h"
#include "platform/PlatformFile.h"

namespace Kz
{
	class Thread;

	enum : EngineResult
	{
		kFileOpenFailed			= MakeResult('FL', 1),
		kFileNotOpen			= MakeResult('FL', 2),
		kFileReadWriteFailed	= MakeResult('FL', 3),
		kFileCreateFailed		= MakeResult('FL', 4),
		kFileDeleteFailed		= MakeResult('FL', 5),
		kFileAsyncPending		= MakeResult('FL', 6)
	};

	enum FileOpenMode
	{
		kFileReadOnly,			// an existing file, read access
		kFileReadWrite,			// an existing file, read and write access
		kFileCreate				// created, or truncated when it exists; read and write access
	};

	enum FilePositioningMode
	{
		kFilePositionStart,		// the offset from the start
		kFilePositionCurrent,	// the offset added to the position
		kFilePositionEnd		// the offset back from the end
	};

	// The system path of an engine path: runs of '/' become one. A path longer than kMaxFileNameLength is not
	// shortened, which would name another file: the name is left empty and Valid returns false.
	class FileName
	{
		public:

			enum
			{
				kMaxFileNameLength = 127
			};

		private:

			char		fileName[kMaxFileNameLength + 1];
			bool		validName;

		public:

			explicit FileName(const char *path);

			bool Valid(void) const
			{
				return (validName);
			}

			operator const char *(void) const
			{
				return (fileName);
			}
	};

	// A handle on one file. Synchronous reads and writes start at the file's own position; an asynchronous
	// read or write runs on a thread of its own and is completed on the main thread by FileMgr::FileTask, which
	// then calls the completion callback. Only one operation is pending at a time.
	class File : public ListElement<File>
	{
		friend class FileMgr;

		public:

			typedef void CompletionProc(File *file, void *cookie);

		private:

			CompletionProc				*completionProc;
			void						*completionCookie;

			Platform::FileHandle		fileHandle;
			Thread						*asyncThread;
			bool						openFlag;
			std::atomic<bool>			finishedFlag;
			EngineResult				asyncResult;
			uint32						filePosition;

			uint32						asyncStart;
			uint32						asyncLength;
			void						*asyncBuffer;
			bool						asyncWrite;

			EngineResult CheckTransfer(uint32 size) const;
			uint32 TransferAt(uint32 position, void *buffer, uint32 size, bool write) const;
			EngineResult Transfer(void *buffer, uint32 size, bool write);
			EngineResult StartAsync(void *buffer, uint32 size, bool write);
			bool AsyncFinished(void) const;
			void FinishAsync(void);

			static void AsyncThread(const Thread *thread, void *cookie);

		public:

			File();
			virtual ~File();

			bool IsOpen(void) const
			{
				return (openFlag);
			}

			uint32 GetPosition(void) const
			{
				return (filePosition);
			}

			bool AsyncPending(void) const
			{
				return (asyncThread != nullptr);
			}

			// The result of the last asynchronous operation, valid once its completion has been called.
			EngineResult GetAsyncResult(void) const
			{
				return (asyncResult);
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie = nullptr)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			EngineResult Open(const char *name, FileOpenMode mode = kFileReadOnly);

			// Waits for a pending asynchronous operation, whose completion then never runs.
			void Close(void);

			EngineResult Read(void *buffer, uint32 size);
			EngineResult Write(const void *buffer, uint32 size);

			// Reads at a position without moving the file's own, so threads may share an open file (the
			// streaming thread reads a pack that the main thread also reads).
			EngineResult ReadAt(uint32 position, void *buffer, uint32 size) const;

			// The position advances at once; the buffer must stay valid until the completion has run.
			EngineResult ReadAsync(void *buffer, uint32 size);
			EngineResult WriteAsync(const void *buffer, uint32 size);

			uint32 GetSize(void) const;

			// Returns the new position; an unknown mode, or a closed file, leaves the position as it was.
			uint32 SetPosition(int32 offset, FilePositioningMode mode = kFilePositionStart);

			// Writes zero bytes up to the next multiple of the alignment.
			EngineResult WritePad(uint32 alignment);

			// Writes the text without its terminator; errors are not reported, so writes chain.
			File& operator <<(const char *text);
	};
}
