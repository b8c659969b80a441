/*
 * Completes asynchronous file operations once per frame and wraps the platform's folder calls.
 * File::StartAsync adds files to pendingFileList, and FileTask takes out the finished ones and
 * runs their callbacks. The path functions build a FileName first, so an overlong path fails
 * before the platform is called. For listings, a FileListBuilder carries the list and filter
 * through the platform's single cookie to AddFileReference.
 */
#include "core/FileMgr.h"

#include <cstring>

KZ_DEFINE_MANAGER(FileMgr, TheFileMgr)

using namespace Kz;

namespace
{
	struct FileListBuilder
	{
		List<FileReference>		*list;
		FileFilterProc			*filter;
		void					*cookie;
	};

	void AddFileReference(const char *name, bool folder, void *cookie)
	{
		const FileListBuilder *builder = static_cast<const FileListBuilder *>(cookie);

		// A longer name would have to be cut, and the cut name is not this entry.
		if (std::strlen(name) > FileReference::kMaxNameLength)
		{
			return;
		}

		// Hidden means a leading '.' here, so a folder named ".cache" gets both flags, 1 | 2 = 3.
		uint32 flags = ((folder) ? kFileReferenceFolder : 0) | ((name[0] == '.') ? kFileReferenceHidden : 0);
		if ((*builder->filter)(name, flags, builder->cookie))
		{
			FileReference *reference = new FileReference(name, flags);
			if (reference)
			{
				builder->list->Append(reference);
			}
		}
	}
}

FileReference::FileReference(const char *name, uint32 flags)
{
	std::strncpy(referenceName, name, kMaxNameLength);
	// strncpy writes no terminator when the name fills all 127 characters.
	referenceName[kMaxNameLength] = 0;
	referenceFlags = flags;
}

FileMgr::FileMgr()
{
}

FileMgr::~FileMgr()
{
}

EngineResult FileMgr::Construct(void)
{
	return (kEngineOkay);
}

void FileMgr::Destruct(void)
{
	// Each deleted file goes through File::Close, so this waits for transfers still running, and
	// their callbacks never run.
	pendingFileList.Purge();
}

void FileMgr::FileTask(void)
{
	// Finished files move to a list of their own before any callback runs: a callback may delete, close or
	// restart any file, and a file that leaves this list before its turn gets no callback.
	List<File> completedList;
	File *file = pendingFileList.First();
	while (file)
	{
		// Read before Append relinks the file, after which Next would walk completedList instead.
		File *next = file->Next();
		if (file->AsyncFinished())
		{
			file->FinishAsync();
			completedList.Append(file);
		}

		file = next;
	}

	// Starts again from the first file each time, because a callback may have deleted whichever
	// file came next.
	for (file = completedList.First(); file; file = completedList.First())
	{
		// Removed before the callback, which may delete the file or start a new operation on it;
		// the file is not touched afterwards.
		completedList.Remove(file);
		if (file->completionProc)
		{
			(*file->completionProc)(file, file->completionCookie);
		}
	}
}

EngineResult FileMgr::DeleteFile(const char *name)
{
	FileName fileName(name);
	if ((!fileName.Valid()) || (!Platform::DeleteFile(fileName)))
	{
		return (kFileDeleteFailed);
	}

	return (kEngineOkay);
}

EngineResult FileMgr::RenameFile(const char *oldName, const char *newName)
{
	FileName oldFileName(oldName);
	FileName newFileName(newName);
	if ((!oldFileName.Valid()) || (!newFileName.Valid()) || (!Platform::RenameFile(oldFileName, newFileName)))
	{
		return (kFileCreateFailed);
	}

	return (kEngineOkay);
}

EngineResult FileMgr::CreateDirectory(const char *name)
{
	FileName fileName(name);
	if ((!fileName.Valid()) || (!Platform::CreateDirectory(fileName)))
	{
		return (kFileCreateFailed);
	}

	return (kEngineOkay);
}

EngineResult FileMgr::CreateDirectoryPath(const char *path)
{
	FileName fileName(path);
	if (!fileName.Valid())
	{
		return (kFileCreateFailed);
	}

	char folder[FileName::kMaxFileNameLength + 1];
	std::strcpy(folder, fileName);

	// Index 0 is skipped: a leading '/' ends no folder name.
	for (int32 i = 1; folder[i] != 0; i++)
	{
		if (folder[i] == '/')
		{
			// Cutting the string here names one folder: "a/b/c.txt" yields "a", then "a/b".
			folder[i] = 0;
			bool created = Platform::CreateDirectory(folder);
			// Without the '/' back in place, the next, longer prefix would still end here.
			folder[i] = '/';
			if (!created)
			{
				return (kFileCreateFailed);
			}
		}
	}

	return (kEngineOkay);
}

void FileMgr::BuildFileList(const char *path, List<FileReference> *list, FileFilterProc *filter, void *cookie)
{
	FileName fileName(path);
	if (!fileName.Valid())
	{
		return;
	}

	FileListBuilder builder = {list, (filter) ? filter : &DefaultFilter, cookie};
	Platform::ListDirectory(fileName, &AddFileReference, &builder);
}

bool FileMgr::DefaultFilter(const char *name, uint32 flags, void *)
{
	return (((flags & kFileReferenceHidden) == 0) && (name[0] != '.'));
}

bool FileMgr::DirectoryFilter(const char *name, uint32 flags, void *)
{
	// The '.' test also turns away the entries "." and "..", so a caller that descends into listed
	// folders does not loop.
	return (((flags & kFileReferenceFolder) != 0) && (name[0] != '.'));
}
