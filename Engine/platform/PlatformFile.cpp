#include "platform/PlatformFile.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Kz;

namespace
{
	struct DirectoryEntry
	{
		std::string		name;
		bool			folder;
	};

	bool EntryPrecedes(const DirectoryEntry& a, const DirectoryEntry& b)
	{
		int order = strcasecmp(a.name.c_str(), b.name.c_str());
		return ((order != 0) ? (order < 0) : (a.name < b.name));
	}

	bool ReadDirectory(const char *path, std::vector<DirectoryEntry> *entries)
	{
		DIR *directory = opendir(path);
		if (!directory)
		{
			return (false);
		}

		int folderHandle = dirfd(directory);
		for (dirent *entry = readdir(directory); entry; entry = readdir(directory))
		{
			bool folder = (entry->d_type == DT_DIR);
			if ((entry->d_type == DT_UNKNOWN) || (entry->d_type == DT_LNK))
			{
				struct stat status;
				folder = ((fstatat(folderHandle, entry->d_name, &status, 0) == 0) && (S_ISDIR(status.st_mode)));
			}

			entries->push_back({entry->d_name, folder});
		}

		closedir(directory);
		std::sort(entries->begin(), entries->end(), &EntryPrecedes);
		return (true);
	}

	// Finds the path that names an existing entry when each component is compared without regard to case.
	// Where several entries match, the first in listing order wins, so the choice is the same on every run.
	bool ResolvePathCaseless(const char *path, std::string *resolved)
	{
		std::string result = (path[0] == '/') ? "/" : "";
		const char *component = path;
		while (*component != 0)
		{
			while (*component == '/')
			{
				component++;
			}

			const char *end = strchr(component, '/');
			size_t length = (end) ? (size_t) (end - component) : strlen(component);
			if (length == 0)
			{
				break;
			}

			std::string name(component, length);
			std::string candidate = result + name;
			struct stat status;
			if ((name != ".") && (name != "..") && (lstat(candidate.c_str(), &status) != 0))
			{
				std::vector<DirectoryEntry> entries;
				if (!ReadDirectory((result.empty()) ? "." : result.c_str(), &entries))
				{
					return (false);
				}

				auto match = std::find_if(entries.begin(), entries.end(), [&name](const DirectoryEntry& entry)
				{
					return (strcasecmp(entry.name.c_str(), name.c_str()) == 0);
				});

				if (match == entries.end())
				{
					return (false);
				}

				candidate = result + match->name;
			}

			result = candidate;
			component += length;
			if (*component == '/')
			{
				result += '/';
			}
		}

		*resolved = result;
		return (true);
	}

	// Repeats a partial or interrupted transfer until size bytes have moved, the end is reached or an error
	// stops it; returns the bytes moved.
	template <class TransferProc> uint32 TransferAll(uint32 size, TransferProc transfer)
	{
		uint32 total = 0;
		while (total < size)
		{
			ssize_t count = transfer(total);
			if ((count < 0) && (errno == EINTR))
			{
				continue;
			}

			if (count <= 0)
			{
				break;
			}

			total += (uint32) count;
		}

		return (total);
	}

	int OpenDescriptor(const char *path, int32 access)
	{
		int flags = O_CLOEXEC;
		if (access == Platform::kFileAccessRead)
		{
			flags |= O_RDONLY;
		}
		else
		{
			// A link planted at the name of a file the program writes would let it overwrite any file
			// its user may.
			flags |= O_RDWR | O_NOFOLLOW;
			if (access == Platform::kFileAccessCreate)
			{
				flags |= O_CREAT;
			}
		}

		int file = open(path, flags, 0666);
		if ((file >= 0) || (errno != ENOENT) || (access == Platform::kFileAccessCreate))
		{
			return (file);
		}

		std::string resolved;
		if (!ResolvePathCaseless(path, &resolved))
		{
			return (-1);
		}

		return (open(resolved.c_str(), flags, 0666));
	}
}

Platform::FileHandle Platform::OpenFile(const char *path, int32 access)
{
	if ((access < kFileAccessRead) || (access > kFileAccessCreate))
	{
		return (kInvalidFileHandle);
	}

	int file = OpenDescriptor(path, access);
	if (file < 0)
	{
		return (kInvalidFileHandle);
	}

	struct stat status;
	if ((fstat(file, &status) != 0) || (!S_ISREG(status.st_mode)))
	{
		close(file);
		return (kInvalidFileHandle);
	}

	// The lock comes before truncation, so that creating a file that someone has open destroys nothing.
	int lock = ((access == kFileAccessRead) ? LOCK_SH : LOCK_EX) | LOCK_NB;
	if ((flock(file, lock) != 0) || ((access == kFileAccessCreate) && (ftruncate(file, 0) != 0)))
	{
		close(file);
		return (kInvalidFileHandle);
	}

	return (file);
}

void Platform::CloseFile(FileHandle file)
{
	if (file >= 0)
	{
		close(file);
	}
}

uint32 Platform::ReadFile(FileHandle file, uint64 offset, void *buffer, uint32 size)
{
	return (TransferAll(size, [=](uint32 done)
	{
		return (pread(file, static_cast<char *>(buffer) + done, size - done, (off_t) (offset + done)));
	}));
}

uint32 Platform::WriteFile(FileHandle file, uint64 offset, const void *buffer, uint32 size)
{
	return (TransferAll(size, [=](uint32 done)
	{
		return (pwrite(file, static_cast<const char *>(buffer) + done, size - done, (off_t) (offset + done)));
	}));
}

uint64 Platform::GetFileSize(FileHandle file)
{
	struct stat status;
	if (fstat(file, &status) != 0)
	{
		return (0);
	}

	return ((uint64) status.st_size);
}

bool Platform::DeleteFile(const char *path)
{
	return (unlink(path) == 0);
}

bool Platform::RenameFile(const char *oldPath, const char *newPath)
{
	return (rename(oldPath, newPath) == 0);
}

bool Platform::CreateDirectory(const char *path)
{
	if (mkdir(path, 0777) == 0)
	{
		return (true);
	}

	struct stat status;
	return ((errno == EEXIST) && (stat(path, &status) == 0) && (S_ISDIR(status.st_mode)));
}

bool Platform::ListDirectory(const char *path, DirectoryEntryProc *proc, void *cookie)
{
	std::vector<DirectoryEntry> entries;
	if (!ReadDirectory(path, &entries))
	{
		return (false);
	}

	for (const DirectoryEntry& entry : entries)
	{
		(*proc)(entry.name.c_str(), entry.folder, cookie);
	}

	return (true);
}
