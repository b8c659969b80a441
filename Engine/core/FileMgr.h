#pragma once

#include "core/File.h"
#include "core/Heap.h"
#include "core/Manager.h"

namespace Kz
{
	enum
	{
		kFileReferenceFolder	= 1 << 0,
		kFileReferenceHidden	= 1 << 1
	};

	// One entry of a folder listing.
	class FileReference : public ListElement<FileReference>, public MainMemory
	{
		public:

			enum
			{
				kMaxNameLength = 127
			};

		private:

			char		referenceName[kMaxNameLength + 1];
			uint32		referenceFlags;

		public:

			// The name must fit kMaxNameLength characters.
			FileReference(const char *name, uint32 flags);

			const char *GetName(void) const
			{
				return (referenceName);
			}

			uint32 GetFlags(void) const
			{
				return (referenceFlags);
			}
	};

	// Decides whether a folder entry is listed; flags are kFileReference values.
	typedef bool FileFilterProc(const char *name, uint32 flags, void *cookie);

	// Keeps the files with a pending asynchronous operation and completes them on the main thread; offers the
	// folder operations. Every path is an engine path (see FileName).
	class FileMgr : public Manager<FileMgr>
	{
		friend class File;

		private:

			// Touched only on the main thread.
			List<File>		pendingFileList;

		public:

			FileMgr();
			~FileMgr();

			EngineResult Construct(void);

			// Deletes every file whose operation is still pending.
			void Destruct(void);

			// Completes the asynchronous file operations that have finished: their threads are ended, the files
			// leave the pending list and their completion callbacks run. Called once per frame.
			void FileTask(void);

			static EngineResult DeleteFile(const char *name);

			// Replaces a file of the new name, if there is one, in one step: a writer that renames a finished
			// temporary file never leaves a half-written file under the real name.
			static EngineResult RenameFile(const char *oldName, const char *newName);

			// Succeeds also when the folder exists.
			static EngineResult CreateDirectory(const char *name);

			// Creates every folder named by the path up to its last '/'; what follows that '/' is not created.
			static EngineResult CreateDirectoryPath(const char *path);

			// Appends a reference for each entry of the folder that the filter (DefaultFilter when null) accepts,
			// in order of name without regard to case. The list is left as it was when the folder cannot be read.
			static void BuildFileList(const char *path, List<FileReference> *list, FileFilterProc *filter = nullptr, void *cookie = nullptr);

			// Accepts every entry that is not hidden and whose name does not begin with '.'.
			static bool DefaultFilter(const char *name, uint32 flags, void *cookie);

			// Accepts only folders whose names do not begin with '.'.
			static bool DirectoryFilter(const char *name, uint32 flags, void *cookie);
	};

	KZ_DECLARE_MANAGER(FileMgr)

	KZ_EXPORT extern FileMgr *TheFileMgr;
}
