/*
 * Moves bytes between memory and one open file, at once or on a thread. Synchronous transfers pass
 * CheckTransfer, then TransferAt, and advance filePosition only when the full size moved.
 * StartAsync stores the operation in the async fields, enters the file in the manager's pending
 * list and starts a thread, which sets asyncResult and raises finishedFlag. FileMgr::FileTask
 * later sees the flag and ends the thread; until then a non-null asyncThread refuses further
 * transfers at the file's position.
 */
#include "core/File.h"
#include "core/FileMgr.h"
#include "core/Thread.h"

#include <cstring>

using namespace Kz;

FileName::FileName(const char *path)
{
	validName = false;
	fileName[0] = 0;

	int32 length = 0;
	for (const char *c = path; *c != 0; c++)
	{
		if ((*c == '/') && (length > 0) && (fileName[length - 1] == '/'))
		{
			continue;
		}

		// Only kept characters count: 127 fit, with the terminator at index 127, and a 128th
		// empties the name.
		if (length == kMaxFileNameLength)
		{
			fileName[0] = 0;
			return;
		}

		fileName[length++] = *c;
	}

	fileName[length] = 0;
	validName = true;
}

File::File() : finishedFlag(true)
{
	completionProc = nullptr;
	completionCookie = nullptr;
	fileHandle = Platform::kInvalidFileHandle;
	asyncThread = nullptr;
	openFlag = false;
	asyncResult = kEngineOkay;
	filePosition = 0;
	asyncStart = 0;
	asyncLength = 0;
	asyncBuffer = nullptr;
	asyncWrite = false;
}

File::~File()
{
	Close();
}

EngineResult File::Open(const char *name, FileOpenMode mode)
{
	if (openFlag)
	{
		return (kFileOpenFailed);
	}

	FileName fileName(name);
	if (!fileName.Valid())
	{
		return (kFileOpenFailed);
	}

	fileHandle = Platform::OpenFile(fileName, mode);
	if (fileHandle == Platform::kInvalidFileHandle)
	{
		return (kFileOpenFailed);
	}

	openFlag = true;
	filePosition = 0;
	asyncThread = nullptr;
	finishedFlag.store(true, std::memory_order_relaxed);
	return (kEngineOkay);
}

void File::Close(void)
{
	if (!openFlag)
	{
		return;
	}

	openFlag = false;
	filePosition = 0;

	// Deleting the thread waits for it; leaving the pending list means no completion runs on a closed file.
	delete asyncThread;
	asyncThread = nullptr;
	ListElement<File>::Detach();

	// The handle closes only after the thread is gone, since TransferAt may still be using it
	// there.
	Platform::CloseFile(fileHandle);
	fileHandle = Platform::kInvalidFileHandle;
}

EngineResult File::CheckTransfer(uint32 size) const
{
	if (!openFlag)
	{
		return (kFileNotOpen);
	}

	if (asyncThread)
	{
		return (kFileAsyncPending);
	}

	// Positions are 32 bits; a transfer past 4 GB would wrap the position onto the file's start.
	if (size > 0xFFFFFFFFU - filePosition)
	{
		// At position 0xFFFFFFF0 there is room for 15 bytes, so a size of 16 ends here.
		return (kFileReadWriteFailed);
	}

	return (kEngineOkay);
}

uint32 File::TransferAt(uint32 position, void *buffer, uint32 size, bool write) const
{
	return ((write) ? Platform::WriteFile(fileHandle, position, buffer, size) : Platform::ReadFile(fileHandle, position, buffer, size));
}

EngineResult File::Transfer(void *buffer, uint32 size, bool write)
{
	EngineResult result = CheckTransfer(size);
	if (result != kEngineOkay)
	{
		return (result);
	}

	// A short count fails the whole transfer and leaves the position alone, though some bytes may
	// already have moved.
	if (TransferAt(filePosition, buffer, size, write) != size)
	{
		return (kFileReadWriteFailed);
	}

	filePosition += size;
	return (kEngineOkay);
}

EngineResult File::Read(void *buffer, uint32 size)
{
	return (Transfer(buffer, size, false));
}

// Skips CheckTransfer, so a pending asynchronous operation does not refuse this read.
EngineResult File::ReadAt(uint32 position, void *buffer, uint32 size) const
{
	if (!openFlag)
	{
		return (kFileNotOpen);
	}

	if ((size > 0xFFFFFFFFU - position) || (TransferAt(position, buffer, size, false) != size))
	{
		return (kFileReadWriteFailed);
	}

	return (kEngineOkay);
}

EngineResult File::Write(const void *buffer, uint32 size)
{
	return (Transfer(const_cast<void *>(buffer), size, true));
}

EngineResult File::StartAsync(void *buffer, uint32 size, bool write)
{
	EngineResult result = CheckTransfer(size);
	if (result != kEngineOkay)
	{
		return (result);
	}

	// Without the file manager nothing would ever complete the operation.
	if (!TheFileMgr)
	{
		return (kFileReadWriteFailed);
	}

	// The thread reads these fields without a lock, so they are set before it starts. finishedFlag
	// is lowered before that too, or it could overwrite a fast thread's true.
	asyncStart = filePosition;
	asyncLength = size;
	asyncBuffer = buffer;
	asyncWrite = write;
	asyncResult = kFileReadWriteFailed;
	filePosition += size;
	finishedFlag.store(false, std::memory_order_relaxed);

	TheFileMgr->pendingFileList.Append(this);
	asyncThread = new Thread(&AsyncThread, this);
	return (kEngineOkay);
}

EngineResult File::ReadAsync(void *buffer, uint32 size)
{
	return (StartAsync(buffer, size, false));
}

EngineResult File::WriteAsync(const void *buffer, uint32 size)
{
	return (StartAsync(const_cast<void *>(buffer), size, true));
}

void File::AsyncThread(const Thread *, void *cookie)
{
	File *file = static_cast<File *>(cookie);
	uint32 count = file->TransferAt(file->asyncStart, file->asyncBuffer, file->asyncLength, file->asyncWrite);
	file->asyncResult = (count == file->asyncLength) ? kEngineOkay : kFileReadWriteFailed;
	// Release pairs with the acquire in AsyncFinished: once the main thread reads true, it also
	// sees asyncResult and the bytes read into the buffer.
	file->finishedFlag.store(true, std::memory_order_release);
}

bool File::AsyncFinished(void) const
{
	// A thread that the system refused never ran, and counts as finished with the failure preset above.
	return ((finishedFlag.load(std::memory_order_acquire)) || (asyncThread->Finished()));
}

// Clearing the pointer ends the pending state, so the file accepts transfers again before its
// callback runs.
void File::FinishAsync(void)
{
	delete asyncThread;
	asyncThread = nullptr;
}

uint32 File::GetSize(void) const
{
	if (!openFlag)
	{
		return (0);
	}

	uint64 size = Platform::GetFileSize(fileHandle);
	// Without the limit, a file of exactly 4 GB would report its low 32 bits, which are 0.
	return ((size > 0xFFFFFFFFU) ? 0xFFFFFFFFU : (uint32) size);
}

uint32 File::SetPosition(int32 offset, FilePositioningMode mode)
{
	if (!openFlag)
	{
		return (0);
	}

	switch (mode)
	{
		case kFilePositionStart:
			filePosition = (uint32) offset;
			break;

		case kFilePositionCurrent:
			filePosition += (uint32) offset;
			break;

		case kFilePositionEnd:
			filePosition = GetSize() - (uint32) offset;
			break;
	}

	return (filePosition);
}

EngineResult File::WritePad(uint32 alignment)
{
	static const char zero[32] = {};

	if (!openFlag)
	{
		return (kFileNotOpen);
	}

	// At position 20 with alignment 16 the pad is (16 - 4) % 16 = 12; at position 32 the outer
	// remainder turns 16 into 0. Alignments 0 and 1 need no pad, and 0 must not reach the
	// division.
	uint32 pad = (alignment > 1) ? (alignment - filePosition % alignment) % alignment : 0;
	while (pad > 0)
	{
		uint32 size = (pad < sizeof(zero)) ? pad : (uint32) sizeof(zero);
		EngineResult result = Write(zero, size);
		if (result != kEngineOkay)
		{
			return (result);
		}

		pad -= size;
	}

	return (kEngineOkay);
}

File& File::operator <<(const char *text)
{
	uint32 length = (uint32) std::strlen(text);
	if (length != 0)
	{
		// A failed write does not move the position, so the next text in the chain starts at the
		// same place.
		Write(text, length);
	}

	return (*this);
}
