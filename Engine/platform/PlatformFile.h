#pragma once

#include "core/Types.h"

namespace Kz
{
	namespace Platform
	{
		typedef int32 FileHandle;

		constexpr FileHandle kInvalidFileHandle = -1;

		enum
		{
			kFileAccessRead,			// an existing file, read only
			kFileAccessReadWrite,		// an existing file, read and write
			kFileAccessCreate			// created or truncated, read and write
		};

		// Opens a regular file. Readers share it with readers; a writer has it alone, and a conflict in either
		// direction fails at once. Opening an existing file retries the path without regard to case when the
		// exact path is not found. Returns kInvalidFileHandle on failure.
		FileHandle OpenFile(const char *path, int32 access);
		void CloseFile(FileHandle file);

		// Transfer at an absolute offset, independent of any file position; each returns the bytes moved.
		uint32 ReadFile(FileHandle file, uint64 offset, void *buffer, uint32 size);
		uint32 WriteFile(FileHandle file, uint64 offset, const void *buffer, uint32 size);
		uint64 GetFileSize(FileHandle file);

		bool DeleteFile(const char *path);

		// Gives the file the new path, replacing a file already there in one step.
		bool RenameFile(const char *oldPath, const char *newPath);

		// True also when the folder already exists.
		bool CreateDirectory(const char *path);

		// Whether the path, with every link in it followed, is the root folder or lies inside it (an empty root
		// is the working folder). A path that does not exist is judged by its longest part that does; one with
		// no such part counts as inside, since no link in it leads anywhere.
		bool PathInsideFolder(const char *path, const char *root);

		typedef void DirectoryEntryProc(const char *name, bool folder, void *cookie);

		// Calls proc for every entry of the folder, "." and ".." included, sorted by name without regard to
		// case. False, with no call made, when the folder cannot be read.
		bool ListDirectory(const char *path, DirectoryEntryProc *proc, void *cookie);
	}
}
